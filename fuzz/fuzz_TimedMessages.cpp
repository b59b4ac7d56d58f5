// Arbitrary timed messages, sounds, jumps and hand-driven limits of a scripted mover
// and of a message queue: bit 0 of the first byte picks the class, the next bits pick
// the impulses sent to it, the rest is registry text of the entity's keys. The entity
// is spawned on a fresh world of a world server, started, refreshed through its
// timeline, stopped, carried to a new world client through client update frames and
// drawn into a recording engine. Any fault must be a CCException.
#include "FuzzWorldData.h"

#include "Misc/MRegistry.h"
#include "Shared/Ulv/Classes/GameWorld/WObjects/ObjectTransfer.h"
#include "TestEngine.h"
#include "WObjects/WObj_Attach.h"
#include "XRFogState.h"

#include <vector>

namespace
{
CWorld_ServerCore* TimedMessagesServer()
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
	CWorld_ServerCore* pServer = TimedMessagesServer();
	if (!pServer)
		return 0;
	const uint8 Mode = _pData[0];
	const char* pClass = (Mode & 1) ? "Message_Queue" : "Attach";
	// The first impulse starts the mover (or a queue's pass), the second is one of the
	// stop, reverse and hand-driven impulses.
	const int FirstImpulse = (Mode & 2) ? 1 : 0x7fff;
	const int SecondImpulse = int((Mode >> 2) & 7) - 3;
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
		int iObj = pServer->World_SpawnObject(spKeys, nullptr);
		pServer->World_DoOnSpawnWorld();
		if (iObj > 0)
		{
			pServer->Message_SendToObject(CWObject_Message(OBJMSG_IMPULSE, FirstImpulse), iObj);
			for (int i = 0; i < 12; i++)
				pServer->Simulate();
			pServer->Message_SendToObject(CWObject_Message(OBJMSG_IMPULSE, SecondImpulse), iObj);
			for (int i = 0; i < 4; i++)
				pServer->Simulate();
		}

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
