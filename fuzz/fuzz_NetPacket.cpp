// Feeds datagrams to a connected client core and to its server core on the
// in-process loopback network, from sources the input chooses, then reads whatever the
// cores deliver. The input is a list of datagrams, each a route byte, a length byte
// and that many bytes. The route's low two bits pick the socket: the client's
// connection, the server's listen device, or the server's connection of that client;
// the next three bits pick the source: the socket's peer, a stranger port on the same
// host, a stranger host, the server's listen port, or an address read from the next
// six bytes of the input (four address bytes and a port, high byte first).
// Any fault must be a CCException; nothing may crash, hang or overrun.
#include "Network/MNetwork_Core.h"
#include "Network/MNetwork_Loopback.h"
#include "TestSystem.h"

#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"

#include <cstring>

namespace
{
void Run(const uint8_t* _pData, size_t _Size)
{
	MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	Info.m_FrozenTime = 1000.0;
	Info.m_FrozenTimeSwitch = 1.0f;

	TPtr<CNet_LoopbackHub> spHub = new CNet_LoopbackHub;
	TPtr<CNetworkCore> spServer = new CNetworkCore;
	TPtr<CNetworkCore> spClient = new CNetworkCore;
	auto Factory = [spHub]() { return spHub->CreateDevice(); };
	spServer->m_DeviceFactory = Factory;
	spClient->m_DeviceFactory = Factory;
	spServer->Create(true, 4);
	spClient->Create(true, 4);
	spServer->Server_AddListenDevice(1, CStr("28000"), 0);
	const uint8 lInfo[] = {1, 2, 3};
	spServer->Server_SetConnectionInfo(CStr("Fuzz"), lInfo, 3);
	int hServerCon = -1;
	spClient->m_WaitHook = [&]() {
		Info.m_FrozenTime += 0.01;
		spServer->Refresh();
		if (spServer->Server_Connection_Avail())
			hServerCon = spServer->Server_Connection_Accept();
	};
	int hCon = spClient->Client_Create(1, 1);
	if (!spClient->Client_OpenConnection(hCon, CNet_LoopbackHub::GetPortAddress(28000)) || hServerCon < 0)
		__builtin_trap(); // the clean handshake must work
	spClient->Client_QueryConnection(hCon, 28000);

	CNetworkDevice_Loopback* pClientDev = static_cast<CNetworkDevice_Loopback*>(spClient->m_lspConnections[hCon]->m_spDevice.Get());
	const CNet_Address ClientAddr = pClientDev->GetOwnAddress();
	const CNet_Address ServerConAddr = spClient->m_lspConnections[hCon]->m_PeerAddress;
	const CNet_Address ListenAddr = CNet_LoopbackHub::GetPortAddress(28000);
	uint8 lBuffer[256];
	size_t Pos = 0;
	int nDatagrams = 0;
	while (Pos + 2 <= _Size && nDatagrams++ < 512)
	{
		const int Route = _pData[Pos];
		const int Wanted = _pData[Pos + 1];
		Pos += 2;
		int Len = std::min<int>(Wanted, int(_Size - Pos));

		// The socket, and the address its legitimate traffic comes from.
		CNet_Address To = ClientAddr, Peer = ServerConAddr;
		if ((Route & 3) == 1)
			To = ListenAddr, Peer = ClientAddr;
		else if ((Route & 3) == 2)
			To = ServerConAddr, Peer = ClientAddr;
		CNet_Address From = Peer;
		switch ((Route >> 2) & 7)
		{
		case 2: From = CNet_LoopbackHub::GetPortAddress(1000 + (Route >> 5)); break;
		case 3: From = CNet_Address::FromIPv4(10, 0, 0, uint8(Route >> 5), Peer.GetPort()); break;
		case 4: From = ListenAddr; break;
		case 5:
			if (Len >= 6)
			{
				const uint8* p = _pData + Pos;
				From = CNet_Address::FromIPv4(p[0], p[1], p[2], p[3], (p[4] << 8) | p[5]);
				Pos += 6;
				Len -= 6;
			}
			break;
		default: break; // the peer
		}
		spHub->Inject(From, To, _pData + Pos, Len);
		Pos += size_t(Len);
		Info.m_FrozenTime += 0.3;
		spServer->Refresh();
		spClient->Refresh();
		// Both ends of the connection read what came and send one packet.
		const std::pair<CNetworkCore*, int> lEnds[] = {{spClient, hCon}, {spServer, hServerCon}};
		for (const auto& End : lEnds)
			if (End.first->GetConnectionStatus(End.second) & NET_CONNECTION_CONNECTED)
			{
				while (End.first->ReceivePacket(End.second, lBuffer) > 0)
				{
				}
				while (End.first->ReceiveUnreliable(End.second, lBuffer) > 0)
				{
				}
				uint8 Byte = 1;
				End.first->SendPacket(End.second, &Byte, 1);
			}
		// Nothing anyone sends moves an established connection to another peer.
		const CNet_Connection* pCon = spClient->m_lspConnections[hCon];
		if (!pCon->m_PeerAddress.IsEqual(ServerConAddr) || pCon->m_RemoteIndex != hServerCon)
			__builtin_trap();
		const CNet_Connection* pServerCon = spServer->m_lspConnections[hServerCon];
		if ((pServerCon->m_Flags & NET_CONNECTION_ALLOCATED) && !pServerCon->m_PeerAddress.IsEqual(ClientAddr))
			__builtin_trap();
		if (spServer->Server_Connection_Avail())
			(nDatagrams & 1) ? (void)spServer->Server_Connection_Accept() : spServer->Server_Connection_Refuse();
		CNet_Address Listed;
		int Len2 = 0;
		while (spClient->Client_ServerInfoAvail(hCon))
			spClient->Client_GetServerInfo(hCon, Listed, (char*)lBuffer, Len2);
		if (Len2 < 0 || Len2 > 236)
			__builtin_trap();
	}
	spClient->m_WaitHook = [&]() { Info.m_FrozenTime += 0.01; spServer->Refresh(); };
	spClient->Client_Destroy(hCon);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	try
	{
		Run(_pData, _Size);
	}
	catch (CCException&)
	{
	}
	return 0;
}
