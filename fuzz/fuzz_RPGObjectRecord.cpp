// Reads arbitrary bytes as a saved RPG object (CRPG_Object::CreateObject_3) on a world
// server whose "RPGTEMPLATES" hold a small template set: an item class, a template
// with two children, a template that names itself, one without a class and one whose
// class is missing. Any fault must be a CCException. A record that reads is written
// again, and that record must read back to the same bytes.
#include "FuzzWorldData.h"

#include "MFile.h"
#include "Misc/MRegistry.h"
#include "WServer_Core.h"
#include "Wrpg/WRPGCore.h"

#include <cstring>
#include <vector>

// An RPG class the templates can name.
class CRPG_Object_FuzzItem : public CRPG_Object
{
	MRTC_DECLARE;
};
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_FuzzItem, CRPG_Object);

namespace
{
const char g_Templates[] = R"(
*Item
{
	*RPGCLASS "FuzzItem"
}
*Bag
{
	*RPGCLASS "FuzzItem"
	*RPG_CHILD "Item"
	*RPG_CHILD2 "Item"
	{
		*EXTRA "1"
	}
}
*Self
{
	*RPGCLASS "FuzzItem"
	*RPG_CHILD "Self"
}
*Classless
{
	*NOTHING "0"
}
*Orphan
{
	*RPGCLASS "Nowhere"
}
)";

CWorld_ServerCore* FuzzServer()
{
	static TPtr<CWorld_ServerCore> s_spServer;
	if (!s_spServer)
	{
		CWorldDataCore* pWData = Fuzz_WorldData();
		if (!pWData)
			return nullptr;
		spCRegistry spGame = new CRegistry_Dynamic;
		spCRegistry spTemplates = new CRegistry_Dynamic;
		spTemplates->XRG_Parse(g_Templates, g_Templates, int(sizeof(g_Templates) - 1), CStr());
		spTemplates->RenameThisKey("RPGTEMPLATES");
		spGame->CreateDir("SERVER")->AddReg(spTemplates);
		TPtr<CWorld_ServerCore> spServer = new CWorld_ServerCore;
		spServer->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, spGame, pWData);
		s_spServer = spServer;
	}
	return s_spServer;
}

std::vector<uint8_t> Written(CRPG_Object* _pObj)
{
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	CRPG_Object::WriteRecord(&File, _pObj);
	File.Close();
	return std::vector<uint8_t>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

spCRPG_Object Read(const uint8_t* _pData, size_t _Size, CWorld_Server* _pServer)
{
	std::vector<uint8_t> Copy(_pData, _pData + _Size);
	Copy.reserve(Copy.size() + 1);
	CCFile File;
	File.Open(Copy.data(), int(_Size), int(_Size));
	return CRPG_Object::CreateObject_3(&File, _pServer);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 16))
		return 0;
	CWorld_ServerCore* pServer = FuzzServer();
	if (!pServer)
		return 0;
	spCRPG_Object spObj;
	try
	{
		spObj = Read(_pData, _Size, pServer);
	}
	catch (CCException&)
	{
		return 0;
	}
	// What the reader accepted, written again, reads back to the same record.
	const std::vector<uint8_t> Once = Written(spObj);
	spCRPG_Object spAgain = Read(Once.data(), Once.size(), pServer);
	if (Written(spAgain) != Once)
		__builtin_trap();
	return 0;
}
