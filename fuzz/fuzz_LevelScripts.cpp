// Arbitrary entity keys of the objects that sequence a level: the object script's
// "ACTION" keys, the cutscene's "CLIP" lines, the camera position's keys, the emitters',
// the coordinator's, the character checker's, the teleport controller's, the point of
// interest's and the prefab's. The first byte picks the class (modulo their count); the
// rest is registry text of the entity's keys (any names, any values), spawned on a
// fresh world of a world server through its own key evaluation. Then every object gets
// impulses 0..5 and the world runs five ticks. Every fault must be a CCException.
#include "FuzzWorldData.h"

#include "Misc/MRegistry.h"
#include "Server/WServer_Core.h"
#include "WObjects/WObj_System.h"

#include <cstring>
#include <vector>

namespace
{
const char* const g_lpClasses[] = {"ObjAnim", "Cutscene", "CameraPos", "Emitter", "Emitter_Suspendable",
	"EmitterCoordinator", "CharacterChecker", "TeleportController", "PointOfInterest", "Prefab"};

CWorld_ServerCore* LevelServer()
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
	if (_Size < 1 || _Size > (1 << 14))
		return 0;
	CWorld_ServerCore* pServer = LevelServer();
	if (!pServer)
		return 0;
	const char* pClass = g_lpClasses[_pData[0] % (sizeof(g_lpClasses) / sizeof(g_lpClasses[0]))];
	try
	{
		if (!pServer->GetMapData())
			pServer->World_Init("Fuzz", 0);
		spCRegistry spKeys = new CRegistry_Dynamic;
		std::vector<char> lText(_pData + 1, _pData + _Size);
		lText.push_back(0);
		spKeys->XRG_Parse(lText.data(), lText.data(), int(_Size - 1), CStr());
		if (CRegistry* pName = spKeys->FindChild("CLASSNAME"))
			pName->SetThisKey(pClass);
		else
			spKeys->AddKey("CLASSNAME", pClass);
		const int iObj = pServer->World_SpawnObject(spKeys, nullptr);
		if (iObj > 0 && pServer->Object_Get(iObj))
			pServer->Object_Get(iObj)->OnSpawnWorld();
		for (int n = 0; n <= 5; n++)
			if (iObj > 0 && pServer->Object_Get(iObj))
				pServer->Message_SendToObject(CWObject_Message(OBJMSG_IMPULSE, n), iObj);
		for (int i = 0; i < 5; i++)
			pServer->Simulate();
	}
	catch (CCException&)
	{
	}
	if (pServer->GetMapData())
		pServer->World_Close();
	return 0;
}
