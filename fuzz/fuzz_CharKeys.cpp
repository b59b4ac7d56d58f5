// Arbitrary entity keys of a character: the input is registry text of the entity's
// keys (any names, any values; the class is always "Character"). The character is
// spawned on a fresh world of a world server, through the server's own key
// evaluation, and the world runs three ticks. Every fault must be a CCException, and a
// key whose evaluation throws must leave the character uncreated.
#include "FuzzWorldData.h"

#include "Misc/MRegistry.h"
#include "Server/WServer_Core.h"
#include "WObj_Char.h"

#include <vector>

namespace
{
CWorld_ServerCore* CharKeysServer()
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
	if (_Size > (1 << 14))
		return 0;
	CWorld_ServerCore* pServer = CharKeysServer();
	if (!pServer)
		return 0;
	try
	{
		if (!pServer->GetMapData())
			pServer->World_Init("Fuzz", 0);
		spCRegistry spKeys = new CRegistry_Dynamic;
		std::vector<char> lText(_pData, _pData + _Size);
		lText.push_back(0);
		spKeys->XRG_Parse(lText.data(), lText.data(), int(_Size), CStr());
		if (CRegistry* pName = spKeys->FindChild("CLASSNAME"))
			pName->SetThisKey("Character");
		else
			spKeys->AddKey("CLASSNAME", "Character");
		const int iObj = pServer->World_SpawnObject(spKeys, nullptr);
		// What was made is a character, or nothing.
		if (iObj > 0 && pServer->Object_Get(iObj) && !dynamic_cast<CWObject_Character*>(pServer->Object_Get(iObj)))
			__builtin_trap();
		for (int i = 0; i < 3; i++)
			pServer->Simulate();
	}
	catch (CCException&)
	{
	}
	if (pServer->GetMapData())
		pServer->World_Close();
	return 0;
}
