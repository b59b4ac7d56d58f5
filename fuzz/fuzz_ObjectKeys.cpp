// Arbitrary entity keys for each class of the engine's system objects (models, world
// spawn and sky, lights, fog volumes, flares, debug markers, the game object and its
// settings, triggers, sounds, the relay and markers, portals, mirrors and level of
// detail): the first byte picks the class, the rest is registry text of the entity's
// keys. The entity is spawned on a fresh world of a world server, refreshed for three
// ticks, carried to a new world client through client update frames and drawn into a
// recording engine. Any fault must be a CCException.
#include "FuzzWorldData.h"

#include "Misc/MRegistry.h"
#include "Shared/Ulv/Classes/GameWorld/WObjects/ObjectTransfer.h"
#include "TestEngine.h"
#include "XRFogState.h"

#include <vector>

namespace
{
const char* const g_lpObjectKeysClasses[] = {"Model", "AnimModel", "Static", "Null", "WorldSpawn", "WorldSky", "Light",
	"Light2", "DynamicLight2", "FogVolume", "Flare", "CoordinateSystem", "Line", "Game", "Game_Settings", "Trigger",
	"Trigger_Teleport", "Trigger_TransitZone", "Trigger_ChangeWorld", "Trigger_MapExit", "Trigger_CheckPoint", "Sound", "System",
	"Info_Player_Start", "Info_Intermission", "Info_Teleport_Destination", "Func_UserPortal", "Func_Portal", "Func_Mirror",
	"Func_LOD"};

CWorld_ServerCore* ObjectKeysServer()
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
	CWorld_ServerCore* pServer = ObjectKeysServer();
	if (!pServer)
		return 0;
	const size_t nClasses = sizeof(g_lpObjectKeysClasses) / sizeof(g_lpObjectKeysClasses[0]);
	const char* pClass = g_lpObjectKeysClasses[_pData[0] % nClasses];
	try
	{
		if (!pServer->GetMapData())
			pServer->World_Init("Fuzz", 0);
		pServer->Registry_GetGame()->SetKeyi("XR_MODE", 0);
		spCRegistry spKeys = new CRegistry_Dynamic;
		std::vector<char> lText(_pData + 1, _pData + _Size);
		lText.push_back(0);
		spKeys->XRG_Parse(lText.data(), lText.data(), int(_Size - 1), CStr());
		if (CRegistry* pName = spKeys->FindChild("CLASSNAME"))
			pName->SetThisKey(pClass);
		else
			spKeys->AddKey("CLASSNAME", pClass);
		pServer->World_SpawnObject(spKeys, nullptr);
		for (int i = 0; i < 3; i++)
			pServer->Simulate();

		TPtr<CWorld_ClientCore> spClient = new CWorld_ClientCore;
		spClient->Create(CWorld_Client::MODE_PRIMARY, pServer->Registry_GetGame(), nullptr, pServer->GetMapData(), nullptr, 0);
		spClient->World_InitClientExecuteObjects();
		spClient->World_Init(pServer->Object_GetNumObjects(), 0, CStr());
		NObjectTransfer::CSentStates Sent;
		NObjectTransfer::SendObjects(pServer, spClient, Sent);
		NTestSupport::CTestEngine Engine;
		NTestSupport::CTestViewContext View;
		CXR_FogState Fog;
		Engine.m_pVC = &View;
		Engine.m_pFogState = &Fog;
		NObjectTransfer::RenderObjects(spClient, &Engine);
	}
	catch (CCException&)
	{
	}
	// Every run starts from an empty world.
	if (pServer->GetMapData())
		pServer->World_Close();
	return 0;
}
