// Who can make the transport do what: a connection listens only to its peer, a
// listen device bounds what one host can draw from it, and an empty datagram does not
// hide the ones behind it. Over the loopback hub and over UDP sockets on 127.0.0.1.
#include "test_NetSupport.h"

#include <arpa/inet.h>
#include <poll.h>

#include <map>
#include <memory>
#include <string>

using namespace NNetTest;

namespace
{
// A connected client connection and two ways to reach its socket: from its peer (the
// server's connection socket) and from a stranger.
class CForgeBench
{
public:
	virtual ~CForgeBench() {}
	virtual CNetworkCore* Client() = 0;
	virtual int Con() = 0;
	virtual CNetFakeClock& Clock() = 0;
	virtual void FromPeer(const std::vector<uint8>& _lData) = 0;
	virtual void FromStranger(const std::vector<uint8>& _lData) = 0;
	// Refreshes the client until _Done holds (datagrams over sockets may take a few
	// reads to arrive); whether it came to hold.
	bool RefreshUntil(const std::function<bool()>& _Done)
	{
		for (int i = 0; i < 100000; i++)
		{
			Client()->Refresh();
			if (_Done())
				return true;
		}
		return false;
	}
	uint32 Drops() { return Client()->m_lspConnections[Con()]->m_nStrangerDrops; }
};

class CLoopbackBench : public CForgeBench
{
public:
	CNetPair m_Pair;
	int m_hCon;
	CNet_Address m_Stranger;
	CLoopbackBench(const CNet_Address& _Stranger) : m_Stranger(_Stranger) { m_hCon = m_Pair.Connect(); }
	CNetworkCore* Client() override { return m_Pair.m_spClient; }
	int Con() override { return m_hCon; }
	CNetFakeClock& Clock() override { return m_Pair.m_Clock; }
	void FromPeer(const std::vector<uint8>& _lData) override { m_Pair.InjectToClient(m_hCon, _lData); }
	void FromStranger(const std::vector<uint8>& _lData) override
	{
		m_Pair.m_spHub->Inject(m_Stranger, m_Pair.ClientDevice(m_hCon)->GetOwnAddress(), _lData.data(), int(_lData.size()));
	}
};

// A server and a client core on real UDP sockets, the server listening on a port the
// system picks, both on the fake clock.
class CUDPPair
{
public:
	CNetSystemScope m_System;
	CNetFakeClock m_Clock;
	TPtr<CNetworkCore> m_spServer = new CNetworkCore;
	TPtr<CNetworkCore> m_spClient = new CNetworkCore;
	int m_hServerCon = -1;
	int m_hCon = -1;

	CUDPPair()
	{
		m_spServer->Create(true, 4);
		m_spClient->Create(true, 4);
		EXPECT_TRUE(m_spServer->Server_AddListenDevice(1, CStr("0"), 0));
		m_spClient->m_WaitHook = [this]() {
			m_Clock.Advance(0.001);
			m_spServer->Refresh();
			if (m_spServer->Server_Connection_Avail())
				m_hServerCon = m_spServer->Server_Connection_Accept();
		};
		m_hCon = m_spClient->Client_Create(1, 0);
		EXPECT_NE(m_spClient->Client_OpenConnection(m_hCon, ListenAddress()), nullptr);
		m_spClient->m_WaitHook = nullptr;
		EXPECT_GE(m_hServerCon, 0);
	}
	static int PortOf(CNetworkDevice* _pDevice) { return static_cast<CNetworkDevice_Socket_UDP*>(_pDevice)->GetBoundPort(); }
	CNet_Address ListenAddress() { return CNet_Address::FromIPv4(127, 0, 0, 1, PortOf(m_spServer->m_lspListen[0]->m_spDevice)); }
	CNet_Address ClientAddress() { return CNet_Address::FromIPv4(127, 0, 0, 1, PortOf(m_spClient->m_lspConnections[m_hCon]->m_spDevice)); }
	CNetworkDevice* ServerConDevice() { return m_spServer->m_lspConnections[m_hServerCon]->m_spDevice; }
};

class CUDPBench : public CForgeBench
{
public:
	CUDPPair m_Pair;
	TPtr<CNetworkDevice_Socket_UDP> m_spStranger = new CNetworkDevice_Socket_UDP;
	CUDPBench() { m_spStranger->Create(0, 0); }
	CNetworkCore* Client() override { return m_Pair.m_spClient; }
	int Con() override { return m_Pair.m_hCon; }
	CNetFakeClock& Clock() override { return m_Pair.m_Clock; }
	void FromPeer(const std::vector<uint8>& _lData) override
	{
		ASSERT_TRUE(m_Pair.ServerConDevice()->SendPacket(m_Pair.ClientAddress(), _lData.data(), int(_lData.size())));
	}
	void FromStranger(const std::vector<uint8>& _lData) override
	{
		ASSERT_TRUE(m_spStranger->SendPacket(m_Pair.ClientAddress(), _lData.data(), int(_lData.size())));
	}
};

// One forged packet: what to set up on the client connection first, the packet, and
// whether it has taken effect.
struct CForgeCase
{
	const char* m_pName;
	std::function<void(CForgeBench&)> m_Prepare;
	std::function<std::vector<uint8>(int)> m_Packet; // by the client's handle
	std::function<bool(CForgeBench&)> m_Effect;
};

void QueueThreeUnconfirmed(CForgeBench& _Bench)
{
	// The server is never refreshed here, so nothing is confirmed.
	uint8 Byte = 1;
	for (int i = 0; i < 3; i++)
		ASSERT_TRUE(_Bench.Client()->SendPacket(_Bench.Con(), &Byte, 1));
}

const std::vector<CForgeCase>& ForgeCases()
{
	static const std::vector<CForgeCase> s_lCases = {
		{"Data", [](CForgeBench&) {}, [](int h) { return Packet({5, 5, h, 0, 42}); },
			[](CForgeBench& b) {
				uint8 lBuffer[250];
				return b.Client()->ReceivePacket(b.Con(), lBuffer) == 1 && lBuffer[0] == 42;
			}},
		{"DataUnreliable", [](CForgeBench&) {}, [](int h) { return Packet({5, 11, h, 0, 43}); },
			[](CForgeBench& b) {
				uint8 lBuffer[250];
				return b.Client()->ReceiveUnreliable(b.Con(), lBuffer) == 1 && lBuffer[0] == 43;
			}},
		{"Disconnect", [](CForgeBench&) {}, [](int h) { return Packet({4, 8, h, 0}); },
			[](CForgeBench& b) { return b.Client()->GetConnectionStatus(b.Con()) == 0x28; }},
		{"DataConfirm", QueueThreeUnconfirmed, [](int h) { return Packet({4, 6, h, 2}); },
			[](CForgeBench& b) { return b.Client()->m_lspConnections[b.Con()]->m_SendTail == 3u; }},
		{"DataResend", QueueThreeUnconfirmed, [](int h) { return Packet({4, 7, h, 1}); },
			[](CForgeBench& b) { return (b.Client()->GetConnectionStatus(b.Con()) & NET_CONNECTION_RESENDREQUESTED) != 0; }},
		// A stranger cannot keep a silent connection alive either.
		{"KeepAlive",
			[](CForgeBench& b) {
				b.Clock().Advance(20.5);
				b.Client()->Refresh();
				ASSERT_TRUE(b.Client()->GetConnectionStatus(b.Con()) & NET_CONNECTION_TIMEDOUT);
			},
			[](int) { return Packet({2, 10}); },
			[](CForgeBench& b) { return !(b.Client()->GetConnectionStatus(b.Con()) & NET_CONNECTION_TIMEDOUT); }},
		{"ConnectionInfo", [](CForgeBench& b) { b.Client()->m_lspConnections[b.Con()]->ClearServerInfo(); },
			[](int) { return Packet({21, 2, 0, 0, 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}); },
			[](CForgeBench& b) { return b.Client()->Client_ServerInfoAvail(b.Con()); }},
	};
	return s_lCases;
}

// Each forged packet from a stranger is read, counted and changes nothing; the same
// packet from the peer then does what it always did.
void RunForgeCases(const std::function<std::unique_ptr<CForgeBench>()>& _NewBench)
{
	for (const CForgeCase& Case : ForgeCases())
	{
		SCOPED_TRACE(Case.m_pName);
		std::unique_ptr<CForgeBench> spBench = _NewBench();
		CForgeBench& Bench = *spBench;
		Case.m_Prepare(Bench);
		const uint32 Status = uint32(Bench.Client()->GetConnectionStatus(Bench.Con()));
		const fp64 LastRecv = Bench.Client()->m_lspConnections[Bench.Con()]->m_LastRecvTime;

		Bench.FromStranger(Case.m_Packet(Bench.Con()));
		ASSERT_TRUE(Bench.RefreshUntil([&] { return Bench.Drops() == 1; }));
		EXPECT_FALSE(Case.m_Effect(Bench));
		Bench.Client()->Refresh();
		EXPECT_FALSE(Case.m_Effect(Bench));
		EXPECT_EQ(uint32(Bench.Client()->GetConnectionStatus(Bench.Con())), Status);
		EXPECT_EQ(Bench.Client()->m_lspConnections[Bench.Con()]->m_LastRecvTime, LastRecv);

		Bench.FromPeer(Case.m_Packet(Bench.Con()));
		EXPECT_TRUE(Bench.RefreshUntil([&] { return Case.m_Effect(Bench); }));
		EXPECT_EQ(Bench.Drops(), 1u);
	}
}
} // namespace

TEST(NetStrangers, ConnectionIgnoresEveryoneButItsPeerOverLoopback)
{
	// Another port on the peer's host, the server's own listen port, another host.
	const CNet_Address lStrangers[] = {CNet_LoopbackHub::GetPortAddress(1234), CNet_LoopbackHub::GetPortAddress(SERVER_PORT),
		CNet_Address::FromIPv4(10, 0, 0, 7, 40000)};
	for (const CNet_Address& Stranger : lStrangers)
	{
		SCOPED_TRACE(Stranger.GetString().Str());
		RunForgeCases([&] { return std::unique_ptr<CForgeBench>(new CLoopbackBench(Stranger)); });
	}
}

TEST(NetStrangers, ConnectionIgnoresEveryoneButItsPeerOverUDP)
{
	RunForgeCases([] { return std::unique_ptr<CForgeBench>(new CUDPBench); });
}

TEST(NetStrangers, DropsAreLoggedWithNetLog)
{
	for (bool bLog : {false, true})
	{
		CLoopbackBench Bench(CNet_LoopbackHub::GetPortAddress(1234));
		CNetLogScope Log;
		Bench.Client()->m_bLog = bLog;
		Bench.FromStranger(Packet({4, 8, Bench.Con(), 0}));
		Bench.Client()->Refresh();
		EXPECT_EQ(Bench.Drops(), 1u);
		EXPECT_EQ(Log.HasPart("(CNetworkCore::Connection_ReceivePackets) hCon 1, dropped a packet from a stranger  (127.0.0.1:1234)"), bLog);
		EXPECT_FALSE(Log.HasPart("NET_PACKET_DISCONNECT"));
	}
}

TEST(NetStrangers, HandshakeReplyMustComeFromTheServersHost)
{
	CNetPair Pair;
	Pair.m_bAutoAccept = false;
	int hCon = Pair.m_spClient->Client_Create(1, 0);
	// While the client waits, a stranger host answers first, accepting and refusing;
	// then the server accepts.
	std::vector<uint8> Accept(20, 0);
	Accept[0] = 20;
	Accept[1] = 4;
	Accept[2] = 3;
	std::vector<uint8> Refuse(32, 0);
	Refuse[0] = 32;
	Refuse[1] = 4;
	Refuse[2] = 255;
	int nTurns = 0;
	Pair.m_spClient->m_WaitHook = [&]() {
		Pair.m_Clock.Advance(0.01);
		CNet_Address Client = Pair.ClientDevice(hCon)->GetOwnAddress();
		if (nTurns++ == 0)
		{
			CNet_Address Stranger = CNet_Address::FromIPv4(10, 0, 0, 7, SERVER_PORT);
			Pair.m_spHub->Inject(Stranger, Client, Accept.data(), int(Accept.size()));
			Pair.m_spHub->Inject(Stranger, Client, Refuse.data(), int(Refuse.size()));
			// The server's host, but no port to talk back to.
			Pair.m_spHub->Inject(CNet_LoopbackHub::GetPortAddress(0), Client, Accept.data(), int(Accept.size()));
			return;
		}
		Pair.m_spServer->Refresh();
		if (Pair.m_spServer->Server_Connection_Avail())
			Pair.m_hServerCon = Pair.m_spServer->Server_Connection_Accept();
	};
	ASSERT_NE(Pair.m_spClient->Client_OpenConnection(hCon, Pair.ServerAddress()), nullptr);
	CNet_Connection* pCon = Pair.m_spClient->m_lspConnections[hCon];
	EXPECT_EQ(pCon->m_nStrangerDrops, 3u);
	EXPECT_EQ(pCon->m_RemoteIndex, Pair.m_hServerCon);
	EXPECT_EQ(pCon->m_PeerAddress.IsEqual(Pair.ServerDevice(Pair.m_hServerCon)->GetOwnAddress()), 1);
}

TEST(NetStrangers, IdleSlotTakesOnlyQueryAnswers)
{
	// The fixture's slot 0 is allocated and open but neither connecting nor connected.
	CNetPair Pair;
	CNet_Address Slot = Pair.ClientDevice(0)->GetOwnAddress();
	CNet_Address Stranger = CNet_LoopbackHub::GetPortAddress(1234);
	for (const std::vector<uint8>& Forged : {Packet({4, 8, 0, 0}), Packet({4, 7, 0, 0}), Packet({2, 10}), Packet({20, 4, 3, 0})})
		Pair.m_spHub->Inject(Stranger, Slot, Forged.data(), int(Forged.size()));
	Pair.m_spClient->Refresh();
	EXPECT_EQ(Pair.m_spClient->m_lspConnections[0]->m_nStrangerDrops, 3u); // the reply is ignored as not connecting
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(0), 0x09);
	EXPECT_TRUE(Pair.m_spHub->m_lSent.empty());
}

// One source sends 100 queries and 100 open-connection requests; what it draws back is
// a few replies a second and one queue slot, and once the game accepts it, one
// connection.
TEST(NetStrangers, OneSourceCostsLittle)
{
	CNetPair Pair;
	std::vector<uint8> lInfo(200, 7);
	Pair.m_spServer->Server_SetConnectionInfo(CStr("Server"), lInfo.data(), int(lInfo.size()));
	const int ReplySize = 20 + 200;
	const CNet_Address Source = CNet_Address::FromIPv4(10, 0, 0, 7, 5000);
	auto BytesBack = [&](int _Type) {
		int n = 0;
		for (const CNet_Datagram& D : Pair.m_spHub->m_lSent)
			if (D.m_To.IsSameHost(Source) && D.m_lData[1] == _Type)
				n += int(D.m_lData.size());
		return n;
	};
	auto Send100 = [&](const std::vector<uint8>& _lData, bool _bVaryPort) {
		for (int i = 0; i < 100; i++)
		{
			CNet_Address From = Source;
			if (_bVaryPort)
				From.m_Addr.sin_port = htons(uint16(6000 + i));
			Pair.m_spHub->Inject(From, Pair.ServerAddress(), _lData.data(), int(_lData.size()));
		}
		Pair.m_spServer->Refresh();
	};
	const std::vector<uint8> Query = Packet({2, 1});
	std::vector<uint8> Request(32, 0);
	Request[0] = 32;
	Request[1] = 3;

	// 200 bytes of queries from one address, then 100 more from as many ports of its
	// host: four answers in all, the burst of one second.
	Send100(Query, false);
	EXPECT_EQ(BytesBack(NET_PACKET_CONNECTIONINFO), 4 * ReplySize);
	Send100(Query, true);
	EXPECT_EQ(BytesBack(NET_PACKET_CONNECTIONINFO), 4 * ReplySize);
	// A second later the host may ask again, at the same pace.
	Pair.m_Clock.Advance(1.0);
	Send100(Query, true);
	EXPECT_EQ(BytesBack(NET_PACKET_CONNECTIONINFO), 8 * ReplySize);

	// 100 requests take one queue slot and draw no answer until the game decides.
	Send100(Request, false);
	CNet_Listen* pListen = Pair.m_spServer->m_lspListen[0];
	int nPending = 0;
	for (const CNet_Address& Addr : pListen->m_lPendingAddress)
		nPending += !Addr.IsEmpty();
	EXPECT_EQ(nPending, 1);
	EXPECT_EQ(BytesBack(NET_PACKET_OPENCONNECTIONREPLY), 0);
	// Accepted, it holds one slot; its repeated requests draw the accepting reply
	// again, but no more often than the host's share.
	ASSERT_EQ(Pair.m_spServer->Server_Connection_Accept(), 0);
	EXPECT_FALSE(Pair.m_spServer->Server_Connection_Avail());
	Pair.m_Clock.Advance(1.0);
	Send100(Request, false);
	int nAllocated = 0;
	for (int i = 0; i < Pair.m_spServer->m_lspConnections.Len(); i++)
		nAllocated += (Pair.m_spServer->GetConnectionStatus(i) & NET_CONNECTION_ALLOCATED) != 0;
	EXPECT_EQ(nAllocated, 1);
	EXPECT_FALSE(Pair.m_spServer->Server_Connection_Avail());
	EXPECT_EQ(BytesBack(NET_PACKET_OPENCONNECTIONREPLY), (1 + 4) * ReplySize);
}

TEST(NetStrangers, OnlyWellFormedQueriesAreAnswered)
{
	CNetPair Pair;
	Pair.m_spServer->Server_SetConnectionInfo(CStr("Server"), "abc", 3);
	Pair.m_spServer->m_ReplyRate = 1000;
	const std::vector<std::vector<uint8>> lBad = {Packet({2, 1, 0}), Packet({3, 1, 0}), Packet({2, 1, 0, 0, 0, 0}), Packet({1, 1}),
		Packet({2}), Packet({})};
	for (const std::vector<uint8>& Bad : lBad)
		Pair.m_spHub->Inject(CNet_LoopbackHub::GetPortAddress(1234), Pair.ServerAddress(), Bad.data(), int(Bad.size()));
	Pair.m_spServer->Refresh();
	EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_CONNECTIONINFO), 0);
	const std::vector<uint8> Good = Packet({2, 1});
	Pair.m_spHub->Inject(CNet_LoopbackHub::GetPortAddress(1234), Pair.ServerAddress(), Good.data(), 2);
	Pair.m_spServer->Refresh();
	EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_CONNECTIONINFO), 1);
}

TEST(NetStrangers, SourcesThatCannotBeAnsweredAreIgnored)
{
	// A reply to any of these would fail in the socket, out of the server's refresh.
	CNetPair Pair;
	Pair.m_spServer->Server_SetConnectionInfo(CStr("Server"), "abc", 3);
	std::vector<uint8> Request(32, 0);
	Request[0] = 32;
	Request[1] = 3;
	for (const CNet_Address& Source : {CNet_LoopbackHub::GetPortAddress(0), CNet_Address::FromIPv4(0, 0, 0, 0, 5000),
			 CNet_Address::FromIPv4(255, 255, 255, 255, 5000), CNet_Address()})
	{
		Pair.m_spHub->Inject(Source, Pair.ServerAddress(), "\x02\x01", 2);
		Pair.m_spHub->Inject(Source, Pair.ServerAddress(), Request.data(), 32);
	}
	Pair.m_spServer->Refresh();
	EXPECT_TRUE(Pair.m_spHub->m_lSent.empty());
	EXPECT_FALSE(Pair.m_spServer->Server_Connection_Avail());
	// A query server list takes no such answer either.
	int hQuery = Pair.m_spClient->Client_Create(1, 1);
	Pair.m_spClient->m_lspConnections[hQuery]->ClearServerInfo();
	const std::vector<uint8> Info = Packet({20, 2, 0, 0, 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
	Pair.m_spHub->Inject(CNet_LoopbackHub::GetPortAddress(0), Pair.ClientDevice(hQuery)->GetOwnAddress(), Info.data(), 20);
	Pair.m_spClient->Refresh();
	EXPECT_FALSE(Pair.m_spClient->Client_ServerInfoAvail(hQuery));
}

TEST(NetStrangers, ReplyLimitTracksABoundedSetOfHosts)
{
	// The rate is per host and per second; at most 32 hosts are tracked at a time, and
	// a host that finds the table full takes over the entry refilled least recently,
	// so hosts that keep asking cannot hold the table against a new one.
	CNet_ReplyLimit Limit;
	auto Host = [](int i) { return CNet_Address::FromIPv4(10, 0, uint8(i >> 8), uint8(i), 5000); };
	for (int i = 0; i < CNet_ReplyLimit::HOSTS; i++)
	{
		const fp64 t = 100.0 + 0.001 * i;
		EXPECT_TRUE(Limit.Allow(Host(i), t, 2)) << i;
		EXPECT_TRUE(Limit.Allow(Host(i), t, 2)) << i;
		EXPECT_FALSE(Limit.Allow(Host(i), t, 2)) << i;
	}
	EXPECT_TRUE(Limit.Allow(Host(100), 100.1, 2));	// takes host 0's entry
	EXPECT_FALSE(Limit.Allow(Host(1), 100.1, 2));	// host 1 kept its entry and its empty bucket
	EXPECT_TRUE(Limit.Allow(Host(0), 100.1, 2));	// host 0 starts afresh, in host 2's entry
	EXPECT_FALSE(Limit.Allow(Host(3), 100.1, 2));
	EXPECT_TRUE(Limit.Allow(Host(5), 100.6, 2));	// half a second refills one
	EXPECT_FALSE(Limit.Allow(Host(5), 100.6, 2));
	EXPECT_FALSE(Limit.Allow(Host(5), 90.0, 2));	// a clock that went back refills nothing
	EXPECT_TRUE(Limit.Allow(Host(200), 101.0, 2)); // a second on, quiet entries are free
	EXPECT_FALSE(Limit.Allow(Host(1), 101.0, 0));	// a rate of 0 answers nobody
}

TEST(NetStrangers, ReplyBytesAreBoundedOverAllHosts)
{
	CNet_ReplyLimit Limit;
	auto Host = [](int i) { return CNet_Address::FromIPv4(10, 1, uint8(i >> 8), uint8(i), 5000); };
	// 1000 bytes a second, a second's worth at most: four replies of 250 bytes from four
	// hosts, then none from a fifth until a quarter of a second has refilled 250.
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(Limit.Allow(Host(i), 10.0, 4, 250, 1000)) << i;
	EXPECT_FALSE(Limit.Allow(Host(4), 10.0, 4, 250, 1000));
	EXPECT_FALSE(Limit.Allow(Host(4), 10.2, 4, 250, 1000));
	EXPECT_TRUE(Limit.Allow(Host(4), 10.25, 4, 250, 1000));
	// A reply the byte bucket refused took nothing from the host's bucket: host 5 may
	// have one reply a second and gets it once the bytes are there.
	EXPECT_FALSE(Limit.Allow(Host(5), 10.25, 1, 250, 1000));
	EXPECT_TRUE(Limit.Allow(Host(5), 10.5, 1, 250, 1000));
	// A long quiet time refills no more than a second's worth.
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(Limit.Allow(Host(10 + i), 100.0, 4, 250, 1000)) << i;
	EXPECT_FALSE(Limit.Allow(Host(14), 100.0, 4, 250, 1000));

	// A rate below one packet still lets the largest packet through now and then; a
	// rate of 0 answers nobody.
	CNet_ReplyLimit Slow;
	EXPECT_TRUE(Slow.Allow(Host(0), 10.0, 4, 254, 100));
	EXPECT_FALSE(Slow.Allow(Host(1), 11.0, 4, 254, 100));
	EXPECT_TRUE(Slow.Allow(Host(1), 12.6, 4, 254, 100));
	CNet_ReplyLimit None;
	EXPECT_FALSE(None.Allow(Host(0), 10.0, 4, 2, 0));
}

TEST(NetStrangers, ReplyRateComesFromTheEnvironment)
{
	struct CCase
	{
		const char* m_pValue;
		int m_Rate;
	};
	const CCase lCases[] = {{nullptr, 4}, {"10", 10}, {"0", 0}, {"-3", 0}, {"5000", 1000}};
	for (const CCase& Case : lCases)
	{
		CNetSystemScope System;
		if (Case.m_pValue)
			System.m_pSystem->m_spEnv->AddKey("NET_REPLYRATE", CStr(Case.m_pValue));
		TPtr<CNetworkCore> spCore = new CNetworkCore;
		spCore->Create(true, 1);
		EXPECT_EQ(spCore->m_ReplyRate, Case.m_Rate) << (Case.m_pValue ? Case.m_pValue : "default");
	}
}

TEST(NetStrangers, BoundsComeFromTheEnvironment)
{
	struct CCase
	{
		const char* m_pKey;
		const char* m_pValue;
		int m_Want;
	};
	const CCase lCases[] = {
		{"NET_REPLYBYTES", nullptr, 4096},
		{"NET_REPLYBYTES", "20000", 20000},
		{"NET_REPLYBYTES", "0", 0},
		{"NET_REPLYBYTES", "-5", 0},
		{"NET_REPLYBYTES", "5000000", 1000000},
		{"NET_HOSTPENDING", nullptr, 2},
		{"NET_HOSTPENDING", "5", 5},
		{"NET_HOSTPENDING", "0", 1},
		{"NET_HOSTPENDING", "9", 8},
		{"NET_HOSTCONNECTIONS", nullptr, -1},
		{"NET_HOSTCONNECTIONS", "3", 3},
		{"NET_HOSTCONNECTIONS", "0", 0},
		{"NET_HOSTCONNECTIONS", "-2", -1},
		{"NET_HOSTCONNECTIONS", "300", 255},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(std::string(Case.m_pKey) + " " + (Case.m_pValue ? Case.m_pValue : "default"));
		CNetSystemScope System;
		if (Case.m_pValue)
			System.m_pSystem->m_spEnv->AddKey(Case.m_pKey, CStr(Case.m_pValue));
		TPtr<CNetworkCore> spCore = new CNetworkCore;
		spCore->Create(true, 1);
		const std::string Key = Case.m_pKey;
		const int Got = (Key == "NET_REPLYBYTES") ? spCore->m_ReplyBytes : (Key == "NET_HOSTPENDING") ? spCore->m_HostPending : spCore->m_HostConnections;
		EXPECT_EQ(Got, Case.m_Want);
	}
	// Without the key, hosts of the local machine hold any number of slots, others 4.
	CNetSystemScope System;
	TPtr<CNetworkCore> spCore = new CNetworkCore;
	spCore->Create(true, 1);
	EXPECT_EQ(spCore->HostConnectionLimit(CNet_Address::FromIPv4(127, 0, 0, 1, 5000)), 0);
	EXPECT_EQ(spCore->HostConnectionLimit(CNet_Address::FromIPv4(127, 3, 2, 1, 5000)), 0);
	EXPECT_EQ(spCore->HostConnectionLimit(CNet_Address::FromIPv4(10, 0, 0, 7, 5000)), 4);
	EXPECT_EQ(spCore->HostConnectionLimit(CNet_Address::FromIPv4(128, 0, 0, 1, 5000)), 4);
	spCore->m_HostConnections = 2;
	EXPECT_EQ(spCore->HostConnectionLimit(CNet_Address::FromIPv4(127, 0, 0, 1, 5000)), 2);
}

// One host sends requests from nine source ports a second, and the game accepts
// whatever waits; a second host asks once. The first host never has more than its
// share waiting, ends up holding its share of slots, and the second host connects.
TEST(NetStrangers, OneHostGetsItsShareOfTheQueueAndTheSlots)
{
	struct CCase
	{
		uint8 m_lHost[4];
		int m_HostPending;	   // -1: default
		int m_HostConnections; // -1: default
		int m_WantPending;	   // waiting after the first nine requests
		int m_WantSlots;	   // held after six rounds
	};
	const CCase lCases[] = {
		{{10, 0, 0, 7}, -1, -1, 2, 4},
		{{127, 0, 0, 1}, -1, -1, 2, 9},
		{{127, 0, 0, 1}, -1, 2, 2, 2},
		{{10, 0, 0, 7}, -1, 0, 2, 9},
		{{10, 0, 0, 7}, -1, 1, 1, 1},
		{{10, 0, 0, 7}, 1, -1, 1, 4},
		{{10, 0, 0, 7}, 8, 3, 3, 3},
	};
	for (const CCase& Case : lCases)
	{
		const CNet_Address Host = CNet_Address::FromIPv4(Case.m_lHost[0], Case.m_lHost[1], Case.m_lHost[2], Case.m_lHost[3], 6000);
		SCOPED_TRACE(std::string(Host.GetString().Str()) + " pending " + std::to_string(Case.m_HostPending) + " slots " +
			std::to_string(Case.m_HostConnections));
		CNetPair Pair;
		CNetworkCore* pServer = Pair.m_spServer;
		if (Case.m_HostPending >= 0)
			pServer->m_HostPending = Case.m_HostPending;
		if (Case.m_HostConnections >= 0)
			pServer->m_HostConnections = Case.m_HostConnections;
		std::vector<uint8> Request(32, 0);
		Request[0] = 32;
		Request[1] = 3;
		auto HostSlots = [&]() { return pServer->HostConnectionCount(Host); };
		const CNet_Address Other = CNet_Address::FromIPv4(10, 0, 0, 8, 7000);
		for (int Round = 0; Round < 6; Round++)
		{
			Pair.m_Clock.Advance(1.0);
			Pair.m_spHub->m_lSent.clear();
			for (int Port = 0; Port < 9; Port++)
			{
				CNet_Address From = Host;
				From.m_Addr.sin_port = htons(uint16(6000 + Port));
				Pair.m_spHub->Inject(From, Pair.ServerAddress(), Request.data(), 32);
			}
			if (Round == 0)
				Pair.m_spHub->Inject(Other, Pair.ServerAddress(), Request.data(), 32);
			pServer->Refresh();
			const int nPending = pServer->HostPendingCount(Host);
			EXPECT_LE(nPending, pServer->m_HostPending) << Round;
			if (Round == 0)
			{
				EXPECT_EQ(nPending, Case.m_WantPending);
				EXPECT_EQ(pServer->HostPendingCount(Other), 1); // its request took a queue slot
			}
			// Everything sent back to the host is a repeated accept or a refusal of what
			// was over its share.
			for (const CNet_Datagram& D : Pair.m_spHub->m_lSent)
				if (D.m_To.IsSameHost(Host) && D.m_lData[2] == NET_INDEX_NONE)
				{
					const std::string Reason = (const char*)&D.m_lData[4];
					EXPECT_TRUE(Reason == "Connect queue full. (Retry)" || Reason == "Connection refused.") << Reason;
				}
			while (pServer->Server_Connection_Accept() >= 0)
			{
			}
			EXPECT_LE(HostSlots(), Case.m_WantSlots) << Round;
		}
		EXPECT_EQ(HostSlots(), Case.m_WantSlots);
		EXPECT_EQ(pServer->HostConnectionCount(Other), 1);
		// A genuine client of the local machine still connects (unless the machine is
		// the host that holds its share).
		if (!Host.IsLoopback() || Case.m_WantSlots == 9)
		{
			Pair.Connect();
			EXPECT_EQ(pServer->GetConnectionStatus(Pair.m_hServerCon), 0x29);
		}
	}
}

TEST(NetStrangers, AcceptRefusesAHostThatHoldsItsShare)
{
	// Two requests of one host wait; the share is lowered to one slot before the game
	// accepts: the first is accepted, the second refused, and the next host's request
	// is accepted in the same call.
	CNetPair Pair;
	CNetworkCore* pServer = Pair.m_spServer;
	std::vector<uint8> Request(32, 0);
	Request[0] = 32;
	Request[1] = 3;
	const CNet_Address lFrom[] = {CNet_Address::FromIPv4(10, 0, 0, 7, 6000), CNet_Address::FromIPv4(10, 0, 0, 7, 6001),
		CNet_Address::FromIPv4(10, 0, 0, 8, 6000)};
	for (const CNet_Address& From : lFrom)
		Pair.m_spHub->Inject(From, Pair.ServerAddress(), Request.data(), 32);
	pServer->Refresh();
	pServer->m_HostConnections = 1;
	Pair.m_spHub->m_lSent.clear();
	const int hFirst = pServer->Server_Connection_Accept();
	ASSERT_GE(hFirst, 0);
	EXPECT_EQ(pServer->m_lspConnections[hFirst]->m_PeerAddress.IsEqual(lFrom[0]), 1);
	const int hThird = pServer->Server_Connection_Accept();
	ASSERT_GE(hThird, 0);
	EXPECT_EQ(pServer->m_lspConnections[hThird]->m_PeerAddress.IsEqual(lFrom[2]), 1);
	EXPECT_EQ(pServer->Server_Connection_Accept(), -1);
	int nRefused = 0;
	for (const CNet_Datagram& D : Pair.m_spHub->m_lSent)
		if (D.m_To.IsEqual(lFrom[1]))
		{
			nRefused++;
			EXPECT_EQ(D.m_lData[2], NET_INDEX_NONE);
			EXPECT_STREQ((const char*)&D.m_lData[4], "Connection refused.");
		}
	EXPECT_EQ(nRefused, 1);
	EXPECT_EQ(pServer->HostConnectionCount(lFrom[0]), 1);
}

namespace
{
// Rounds of datagrams from a set of hosts: per round, a query from each host (and an
// open-connection request, when asked), then one refresh of the server. Counts the
// bytes the server sends back, per host and in all.
class CQueryFlood
{
public:
	CNetPair m_Pair;
	std::map<uint32, int> m_lBytesTo; // by host address (network order)
	int m_nBytesOut = 0;

	CQueryFlood(int _InfoLen)
	{
		std::vector<uint8> lInfo(size_t(_InfoLen), 7);
		m_Pair.m_spServer->Server_SetConnectionInfo(CStr("Server"), lInfo.data(), _InfoLen);
	}
	void Round(const std::vector<CNet_Address>& _lHosts, fp64 _Step, bool _bRequest = false)
	{
		m_Pair.m_Clock.Advance(_Step);
		std::vector<uint8> Request(32, 0);
		Request[0] = 32;
		Request[1] = 3;
		for (const CNet_Address& Host : _lHosts)
		{
			m_Pair.m_spHub->Inject(Host, m_Pair.ServerAddress(), "\x02\x01", 2);
			if (_bRequest)
				m_Pair.m_spHub->Inject(Host, m_Pair.ServerAddress(), Request.data(), 32);
		}
		m_Pair.m_spServer->Refresh();
		for (const CNet_Datagram& D : m_Pair.m_spHub->m_lSent)
		{
			m_lBytesTo[D.m_To.m_Addr.sin_addr.s_addr] += int(D.m_lData.size());
			m_nBytesOut += int(D.m_lData.size());
		}
		m_Pair.m_spHub->m_lSent.clear();
	}
	int BytesTo(const CNet_Address& _Host) { return m_lBytesTo[_Host.m_Addr.sin_addr.s_addr]; }
};

CNet_Address FloodHost(int i)
{
	return CNet_Address::FromIPv4(10, 2, uint8(i >> 8), uint8(i), 5000);
}
} // namespace

TEST(NetStrangers, HostsThatKeepAskingCannotHoldTheReplyLimit)
{
	// 32 hosts ask 4.3 times a second, more than their share, so their buckets never
	// fill; a 33rd host that joins them is answered at its own pace: 30 of 30.
	CQueryFlood Flood(3);
	const int ReplySize = 20 + 3;
	std::vector<CNet_Address> lHosts;
	for (int i = 0; i < 32; i++)
		lHosts.push_back(FloodHost(i));
	for (int i = 0; i < 10; i++)
		Flood.Round(lHosts, 0.23);
	const CNet_Address Late = FloodHost(32);
	lHosts.push_back(Late);
	for (int i = 0; i < 30; i++)
		Flood.Round(lHosts, 0.23);
	EXPECT_EQ(Flood.BytesTo(Late), 30 * ReplySize);
	// The others still get their share of four a second.
	for (int i = 0; i < 32; i++)
		EXPECT_GE(Flood.BytesTo(FloodHost(i)), int(4 * 0.23 * 40) * ReplySize) << i;
}

TEST(NetStrangers, FloodFromManyAddressesIsBoundedInTotal)
{
	// 1,000 addresses each send a query and an open-connection request once a second
	// for ten seconds; whatever they draw together stays within the listen device's
	// bytes a second (and the one second's worth it may start with).
	CQueryFlood Flood(200);
	const int Seconds = 10;
	for (int t = 0; t < Seconds * 10; t++)
	{
		std::vector<CNet_Address> lHosts;
		for (int i = 0; i < 100; i++)
			lHosts.push_back(FloodHost((t % 10) * 100 + i));
		Flood.Round(lHosts, 0.1, true);
	}
	const int Bound = CNetworkCore::DEFAULT_REPLYBYTES * (Seconds + 1);
	const int Received = Seconds * 1000 * (2 + 32);
	EXPECT_LE(Flood.m_nBytesOut, Bound);
	// It keeps answering up to the bound, and sends less than it receives.
	EXPECT_GE(Flood.m_nBytesOut, CNetworkCore::DEFAULT_REPLYBYTES * (Seconds - 1));
	EXPECT_LT(Flood.m_nBytesOut, Received);
}

// An empty datagram is read and skipped; what waits behind it is handled in the same
// refresh, on a connection and on a listen device.
TEST(NetStrangers, EmptyDatagramDoesNotHideTheNextOverLoopback)
{
	CNetPair Pair;
	Pair.m_spServer->Server_SetConnectionInfo(CStr("Server"), "abc", 3);
	int hCon = Pair.Connect();
	Pair.InjectToClient(hCon, {});
	Pair.InjectToClient(hCon, Packet({5, 5, hCon, 0, 42}));
	CNet_Address Asker = CNet_LoopbackHub::GetPortAddress(1234);
	Pair.m_spHub->Inject(Asker, Pair.ServerAddress(), nullptr, 0);
	Pair.m_spHub->Inject(Asker, Pair.ServerAddress(), "\x02\x01", 2);
	Pair.m_spClient->Refresh();
	Pair.m_spServer->Refresh();
	uint8 lBuffer[250];
	EXPECT_EQ(Pair.m_spClient->ReceivePacket(hCon, lBuffer), 1);
	EXPECT_EQ(lBuffer[0], 42);
	EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_CONNECTIONINFO), 1);
}

TEST(NetStrangers, EmptyDatagramDoesNotHideTheNextOverUDP)
{
	CUDPPair Pair;
	Pair.m_spServer->Server_SetConnectionInfo(CStr("Server"), "abc", 3);
	CNetworkDevice* pServerCon = Pair.ServerConDevice();
	ASSERT_TRUE(pServerCon->SendPacket(Pair.ClientAddress(), "", 0));
	const std::vector<uint8> Data = Packet({5, 5, Pair.m_hCon, 0, 42});
	ASSERT_TRUE(pServerCon->SendPacket(Pair.ClientAddress(), Data.data(), 5));
	TPtr<CNetworkDevice_Socket_UDP> spAsker = new CNetworkDevice_Socket_UDP;
	spAsker->Create(0, 0);
	ASSERT_TRUE(spAsker->SendPacket(Pair.ListenAddress(), "", 0));
	ASSERT_TRUE(spAsker->SendPacket(Pair.ListenAddress(), "\x02\x01", 2));

	// Wait until the first datagram of each socket is there; local datagrams of one
	// sender arrive in order, the second right behind it.
	auto WaitReadable = [](CNetworkDevice* _pDevice) {
		pollfd Poll = {static_cast<CNetworkDevice_Socket_UDP*>(_pDevice)->m_Socket, POLLIN, 0};
		for (int i = 0; i < 2000000; i++)
			if (poll(&Poll, 1, 0) == 1)
				return true;
		return false;
	};
	ASSERT_TRUE(WaitReadable(Pair.m_spClient->m_lspConnections[Pair.m_hCon]->m_spDevice));
	ASSERT_TRUE(WaitReadable(Pair.m_spServer->m_lspListen[0]->m_spDevice));
	Pair.m_spClient->Refresh();
	Pair.m_spServer->Refresh();
	uint8 lBuffer[250];
	EXPECT_EQ(Pair.m_spClient->ReceivePacket(Pair.m_hCon, lBuffer), 1);
	EXPECT_EQ(lBuffer[0], 42);
	CNet_Address From;
	int n = NET_RECV_NONE;
	for (int i = 0; i < 2000000 && n == NET_RECV_NONE; i++)
		n = spAsker->RecvPacket(From, lBuffer, sizeof(lBuffer));
	EXPECT_EQ(n, 23);
	EXPECT_EQ(lBuffer[1], NET_PACKET_CONNECTIONINFO);
}
