// Reads arbitrary bytes as what a connected client sends a world server: a flags byte
// (bit 0: the client is taken into the game first, bit 1: a remote-console password is
// set; no console exists, so no command runs), then
// packs, each a length byte and that many bytes, put into the client's out queue and
// read by the server's Net_Refresh (every message through Net_GetMsg and
// Net_OnMessage). A bad pack or message must end that one connection through a
// CCException caught inside Net_Refresh; nothing may escape it or crash.
#include "Server/WServer_Core.h"
#include "Client/WClientClass.h"

#include "Misc/MRegistry.h"
#include "TestSystem.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size < 1 || _Size > (1 << 16))
		return 0;
	const uint8 Flags = _pData[0];
	spCRegistry spGameReg = new CRegistry_Dynamic;
	spGameReg->SetKey("CLIENTCLASS", "CWorld_ClientCore");
	TPtr<CWorld_ServerCore> spServer = new CWorld_ServerCore;
	TPtr<CWorld_ClientCore> spClient = new CWorld_ClientCore;
	try
	{
		spServer->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, spGameReg, nullptr);
		spServer->World_InitObjects(64);
		spServer->m_WorldName = "Fuzz";
		if (Flags & 2)
			spServer->Registry_GetServer()->SetKey("RCON_PASSWORD", "pw");
		spClient->Create(CWorld_Client::MODE_PRIMARY | CWorld_Client::MODE_LOCAL, spGameReg, nullptr, nullptr, nullptr, 0);
		spClient->Local_InitQueues();
		if (spServer->Client_ConnectLocal(spClient) != 0)
			__builtin_trap();
		if (Flags & 1)
			for (int i = 0; i < 20 && spServer->Client_GetState(0) != 3; i++)
			{
				spServer->Net_Refresh();
				spClient->Refresh();
				if (spClient->GetState() == CWorld_Client::STATE_PRECACHE)
				{
					spClient->Net_PutMsg(CNetMsg(CWorld_ClientCore::WNET_PRECACHEDONE));
					spClient->Net_FlushMessages();
				}
			}
	}
	catch (CCException&)
	{
		__builtin_trap(); // the server and its client must come up
	}

	size_t Pos = 1;
	while (Pos < _Size && spServer->Client_Exists(0))
	{
		const size_t Len = _pData[Pos];
		if (Pos + 1 + Len > _Size)
			break;
		CNetMsgPack Pack;
		const size_t n = std::min(Len, size_t(CNetMsgPack::MAX_DATA));
		memcpy(Pack.m_Data, _pData + Pos + 1, n);
		Pack.m_Len = int32(n);
		Pos += 1 + Len;
		if (!spClient->m_spLocalOutQueue->Put(Pack))
			break;
		try
		{
			spServer->Net_Refresh();
		}
		catch (CCException&)
		{
			__builtin_trap(); // a client's bytes never escape the refresh
		}
	}
	spClient = nullptr;
	spServer = nullptr;
	return 0;
}
