// Reads arbitrary bytes as a world server's object files: the first byte picks the
// reader, the rest is the file. 0: a compiled world's entity keys (World_LoadObjects of
// "WORLDS\Fuzz.XW", then spawned); 1: a save's object list (World_SpawnObjectsFromXSV);
// 2: a save's SaveInfo.XSI (World_Load of the save "Fuzz" without a world name);
// 3: a save's player list (World_LoadPlayers). Any fault must be a CCException.
#include "FuzzWorldData.h"

#include "Misc/MRegistry.h"
#include "WClass.h"
#include "WServer_Core.h"

#include <cstring>

// An object class the records can name: its state is the base object's.
class CWObject_FuzzThing : public CWObject
{
	MRTC_DECLARE_WOBJECT;
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_FuzzThing, CWObject);

namespace
{
CWorld_ServerCore* FuzzServer()
{
	static TPtr<CWorld_ServerCore> s_spServer;
	if (!s_spServer)
	{
		CWorldDataCore* pWData = Fuzz_WorldData();
		if (!pWData)
			return nullptr;
		spCRegistry spGame = new CRegistry_Dynamic;
		TPtr<CWorld_ServerCore> spServer = new CWorld_ServerCore;
		spServer->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, spGame, pWData);
		s_spServer = spServer;
	}
	return s_spServer;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size < 1 || _Size > (1 << 16))
		return 0;
	CWorld_ServerCore* pServer = FuzzServer();
	if (!pServer)
		return 0;
	try
	{
		if (!pServer->GetMapData())
			pServer->World_Init("Fuzz", 0);
		switch (_pData[0] & 3)
		{
		case 0:
			if (Fuzz_WriteDataFile("WORLDS/Fuzz.XW", _pData + 1, _Size - 1))
				pServer->World_SpawnObjectsFromWorld("Fuzz", 0, nullptr, false);
			break;
		case 1:
			if (Fuzz_WriteDataFile("Fuzz.XSV", _pData + 1, _Size - 1))
				pServer->World_SpawnObjectsFromXSV((Fuzz_DataFolder() + "Fuzz.XSV").c_str(), nullptr);
			break;
		case 2:
			if (Fuzz_WriteDataFile("Save/Fuzz/SaveInfo.XSI", _pData + 1, _Size - 1))
				pServer->World_Load("Fuzz", CStr(), false, nullptr);
			break;
		default:
			if (Fuzz_WriteDataFile("Fuzz.XSV", _pData + 1, _Size - 1))
				pServer->World_LoadPlayers((Fuzz_DataFolder() + "Fuzz.XSV").c_str());
			break;
		}
	}
	catch (CCException&)
	{
	}
	// A world that keeps growing would fill its heap: every run starts empty.
	if (pServer->GetMapData())
		pServer->World_Close();
	return 0;
}
