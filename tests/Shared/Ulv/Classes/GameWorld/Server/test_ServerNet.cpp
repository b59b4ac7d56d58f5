// The server's client slots and Net_Refresh: the connection sequence over local
// queues, over the in-process loopback network and over UDP on 127.0.0.1, resources
// and full frames that take several refreshes, the wait of a second client, dropped
// connections, the slot limit, pause state and the transport's refusals.
#include "ServerNetSupport.h"

#include "Misc/MRegistry.h"
#include "Network/MNetwork_Loopback.h"

#include <chrono>
#include <deque>
#include <map>
#include <thread>

using namespace NServerTest;

namespace
{
// A network whose connections report the status the test sets and record what the
// server asks of them; connections wait to be accepted while m_nPending > 0.
class CStatusNetwork : public CNetwork
{
public:
	std::map<int, int> m_Status;
	int m_nPending = 0;
	int m_NextHandle = 0;
	int m_nRefused = 0;
	int m_nReceives = 0;
	std::vector<int> m_lDestroyed;
	std::vector<std::pair<int, int>> m_lRates;
	std::vector<std::vector<uint8>> m_lSent;
	// Packets waiting to be received, by handle; a packet's size is its length.
	std::map<int, std::deque<std::vector<uint8>>> m_Inbox;
	bool m_bAcceptFails = false; // Accept answers -1 and the connection stays waiting
	bool m_bSendThrows = false;  // SendPacket throws as a dead connection's does
	bool m_bDestroyThrows = false; // Client_Destroy throws after noting the handle

	void Create(bool, int) override {}
	bool Server_AddListenDevice(int, CStr, int) override { return true; }
	bool Server_AddListenDevice(spCNetworkDevice, int) override { return true; }
	void Server_SetConnectionInfo(CStr, const void*, int) override {}
	int Server_ClearInfo() override { return 0; }
	bool Server_Connection_Avail() override { return m_nPending > 0; }
	int Server_Connection_Peek(void*, int) override { return 0; }
	int Server_Connection_Accept() override
	{
		if (m_bAcceptFails)
			return -1;
		m_nPending--;
		m_Status[m_NextHandle] = NET_CONNECTION_OPEN | NET_CONNECTION_CONNECTED;
		return m_NextHandle++;
	}
	void Server_Connection_Refuse() override
	{
		m_nPending--;
		m_nRefused++;
	}
	int Client_Create(int, int) override { return -1; }
	void Client_Destroy(int _hCon) override
	{
		m_lDestroyed.push_back(_hCon);
		if (m_bDestroyThrows)
			ThrowError("Client_Destroy", "Connection gone.");
	}
	CNet_Address Client_GetAddress(int, CStr) override { return CNet_Address(); }
	bool Client_QueryConnection(int, int) override { return false; }
	bool Client_ServerInfoAvail(int) override { return false; }
	const char* Client_GetServerInfo(int, CNet_Address&, char*, int&) override { return nullptr; }
	CNet_ServerInfo* Client_OpenConnection(int, const CNet_Address&) override { return nullptr; }
	int GetConnectionStatus(int _hCon) override { return m_Status.count(_hCon) ? m_Status[_hCon] : 0; }
	fp32 GetPing(int) override { return 0.025f; }
	bool SendPacket(int, const void* _pData, int _Size) override
	{
		if (m_bSendThrows)
			ThrowError("SendPacket", "Not connected.");
		m_lSent.emplace_back(static_cast<const uint8*>(_pData), static_cast<const uint8*>(_pData) + _Size);
		return true;
	}
	int ReceivePacket(int _hCon, void* _pBuffer) override
	{
		m_nReceives++;
		std::deque<std::vector<uint8>>& lWaiting = m_Inbox[_hCon];
		if (lWaiting.empty())
			return 0;
		const std::vector<uint8> Packet = lWaiting.front();
		lWaiting.pop_front();
		if (!Packet.empty())
			memcpy(_pBuffer, Packet.data(), Packet.size());
		return int(Packet.size());
	}
	bool SendUnreliable(int, const void*, int) override { return true; }
	int ReceiveUnreliable(int, void*) override { return 0; }
	void SetConnectionRate(int _hCon, int _Rate) override { m_lRates.emplace_back(_hCon, _Rate); }
	bool FlushSendQueue(int) override { return true; }
	void Refresh() override {}
	void CloseConnection(int) override {}
};

class ServerConnect : public ServerNet
{
public:
	CWServer_ClientInfo* Info(int _i) { return N()->Client_GetInfo(_i); }
	// Enters _n more model resources into the server's map data.
	void AddResources(int _n)
	{
		for (int i = 0; i < _n; i++)
			ASSERT_GT(N()->GetMapData()->GetResourceIndex_Model(CStr("Models\\Crate%.3d", i).Str()), 0);
	}
	// The message types of the client's messages, those of one type counted once.
	static int Count(const CPrecacheClient& _Client, int _Type)
	{
		return int(std::count(_Client.m_lTypes.begin(), _Client.m_lTypes.end(), _Type));
	}
	// The first fragments of the game frames a client received: their object counts.
	static std::vector<int> FrameCounts(const CPrecacheClient& _Client)
	{
		std::vector<int> l;
		for (const std::vector<uint8>& Raw : _Client.m_lRaw)
			if (Raw[0] == CWorld_ClientCore::WNET_DELTAFRAME && Raw.size() >= 6 && Raw[1] == 0)
				l.push_back(Raw[4] | (Raw[5] << 8));
		return l;
	}
};
} // namespace

TEST_F(ServerConnect, LocalClientGoesThroughTheSequenceInOrder)
{
	m_spWData->SetNamePrefix("Pre");
	AddResources(3);
	const int nResources = N()->GetMapData()->GetNumResources();
	TPtr<CPrecacheClient> spClient = NewLocalClient();
	const int iClient = N()->Client_ConnectLocal(spClient);
	ASSERT_EQ(iClient, 0);
	EXPECT_EQ(TakeNotes(), (std::vector<std::string> {"16 0 0"}));
	EXPECT_EQ(N()->Client_GetState(0), 0);
	EXPECT_EQ(Info(0)->m_UpdateMask, 0x01u);

	std::vector<int> lStates {spClient->GetState()};
	for (int i = 0; i < 40 && spClient->GetState() != CWorld_Client::STATE_INGAME; i++)
	{
		Pump({spClient}, 1);
		if (lStates.back() != spClient->GetState())
			lStates.push_back(spClient->GetState());
	}
	EXPECT_EQ(lStates, (std::vector<int> {0, 1, 2, 3}));
	EXPECT_EQ(spClient->Sequence(), (std::vector<int> {16, 20, 3, 28, 21}));
	EXPECT_EQ(Count(*spClient, 20), nResources);
	EXPECT_EQ(N()->Client_GetState(0), 3);
	EXPECT_EQ(N()->Client_GetSubState(0), 4);
	// The client's variables (its first "PlayerInfo"), then the entry into the game.
	EXPECT_EQ(TakeNotes(), (std::vector<std::string> {"20 0 0", "18 0 0"}));

	// "World": heap size, resource count, the prefixed name without folder and
	// extension and its zero byte.
	const std::vector<uint8> World {16, 64, 0, uint8(nResources), uint8(nResources >> 8), 'P', 'r', 'e', 'L', 'e', 'v',
		'e', 'l', '0', '1', 0};
	EXPECT_EQ(spClient->m_lRaw.front(), World);
	// "ResourceID": i16 index, i8 class, str name, in index order.
	int iExpect = 0;
	for (const std::vector<uint8>& Raw : spClient->m_lRaw)
	{
		if (Raw[0] != 20)
			continue;
		const CStr Name = N()->GetMapData()->GetResourceName(iExpect);
		std::vector<uint8> Expect {20, uint8(iExpect), uint8(iExpect >> 8), uint8(N()->GetMapData()->GetResourceClass(iExpect)),
			uint8(Name.Len())};
		Expect.insert(Expect.end(), Name.Str(), Name.Str() + Name.Len());
		EXPECT_EQ(Raw, Expect) << iExpect;
		iExpect++;
	}
	// The client holds the game object the full frame carried.
	EXPECT_NE(spClient->ClientObject_Get(N()->Object_FindTarget("__GAMECONTROL__")), nullptr);
}

TEST_F(ServerConnect, ManyResourcesTakeSeveralRefreshes)
{
	AddResources(500);
	const int nResources = N()->GetMapData()->GetNumResources();
	TPtr<CPrecacheClient> spClient = NewLocalClient();
	N()->Client_ConnectLocal(spClient);
	// The client's queue fills in one refresh: the step stops where the packs did.
	N()->Net_Refresh();
	const int nFirst = Info(0)->m_iNextResource;
	EXPECT_GT(nFirst, 0);
	EXPECT_LT(nFirst, nResources);
	EXPECT_EQ(Info(0)->m_ConnectStep, 0);
	ASSERT_TRUE(PumpInGame({spClient}));
	std::vector<int> liRc;
	for (const std::vector<uint8>& Raw : spClient->m_lRaw)
		if (Raw[0] == 20)
			liRc.push_back(Raw[1] | (Raw[2] << 8));
	ASSERT_EQ(int(liRc.size()), nResources);
	for (int i = 0; i < nResources; i++)
		EXPECT_EQ(liRc[size_t(i)], i);
}

TEST_F(ServerConnect, AFullFrameThatDoesNotFitIsFollowedByOneOfTheRest)
{
	m_spNet = NewNetServer(512);
	std::vector<int> liObj;
	for (int i = 0; i < 400; i++)
		liObj.push_back(NetProbe(fp32(i)));
	TPtr<CPrecacheClient> spClient = NewLocalClient();
	N()->Client_ConnectLocal(spClient);
	std::vector<int> lSteps;
	for (int i = 0; i < 200 && spClient->GetState() != CWorld_Client::STATE_INGAME; i++)
	{
		Pump({spClient}, 1);
		if (N()->Client_GetInfo(0) && (lSteps.empty() || lSteps.back() != N()->Client_GetSubState(0)))
			lSteps.push_back(N()->Client_GetSubState(0));
	}
	ASSERT_EQ(spClient->GetState(), CWorld_Client::STATE_INGAME);
	const std::vector<int> lCounts = FrameCounts(*spClient);
	ASSERT_GE(lCounts.size(), 2u);
	int nTotal = 0;
	for (int n : lCounts)
		nTotal += n;
	// Every object once: the later frames carry only what the mirror lacked.
	EXPECT_EQ(nTotal, 401);
	EXPECT_EQ(lSteps.front(), 1);
	EXPECT_EQ(std::count(lSteps.begin(), lSteps.end(), 1), 1); // step 1 until one full frame was complete
	for (int iObj : liObj)
		EXPECT_NE(spClient->ClientObject_Get(iObj), nullptr) << iObj;
	// Precache came only after the last full frame.
	const auto itPrecache = std::find(spClient->m_lTypes.begin(), spClient->m_lTypes.end(), 28);
	EXPECT_EQ(std::find(itPrecache, spClient->m_lTypes.end(), 3), spClient->m_lTypes.end());
}

TEST_F(ServerConnect, ASecondClientWaitsForTheFirstOrForItsSlotToBeFree)
{
	TPtr<CPrecacheClient> spFirst = NewLocalClient(), spSecond = NewLocalClient(1);
	spFirst->m_bAnswerPrecache = false;
	N()->Client_ConnectLocal(spFirst);
	N()->Client_ConnectLocal(spSecond);
	Pump({spFirst, spSecond}, 30);
	// The second answered its precache, but slot 0 is at step 3.
	EXPECT_EQ(N()->Client_GetSubState(0), 3);
	EXPECT_EQ(N()->Client_GetSubState(1), 3);
	EXPECT_EQ(spSecond->GetState(), CWorld_Client::STATE_PRECACHE);
	Send(0, CNetMsg(CWorld_ClientCore::WNET_PRECACHEDONE));
	EXPECT_TRUE(PumpInGame({spFirst, spSecond}, 20));

	// A free slot 0 holds no one back.
	m_spNet = NewNetServer();
	TPtr<CPrecacheClient> spA = NewLocalClient(), spB = NewLocalClient(1);
	spA->m_bAnswerPrecache = false;
	N()->Client_ConnectLocal(spA);
	N()->Client_ConnectLocal(spB);
	Pump({spA, spB}, 30);
	EXPECT_EQ(N()->Client_GetSubState(1), 3);
	N()->Client_Disconnect(0, 0);
	EXPECT_TRUE(PumpInGame({spB}, 20));
}

TEST_F(ServerConnect, ConnectionsNotOpenOrClosedAreDroppedBeforeTheirMessages)
{
	TPtr<CStatusNetwork> spNet = new CStatusNetwork;
	N()->Net_SetNetwork(spNet);
	const struct
	{
		int m_Status;
		const char* m_pNote;
	} lCases[] = {{0x20, "17 0 1"}, {0x81, "17 0 2"}, {0x80, "17 0 2"}};
	for (const auto& Case : lCases)
	{
		spNet->m_nPending = 1;
		N()->Net_CheckPendingConnections();
		ASSERT_NE(N()->Client_GetInfo(0), nullptr);
		const int hCon = N()->Client_GetInfo(0)->m_hConnection;
		TakeNotes();
		spNet->m_Status[hCon] = Case.m_Status;
		spNet->m_nReceives = 0;
		N()->Net_Refresh();
		EXPECT_EQ(spNet->m_nReceives, 0) << Case.m_Status;
		EXPECT_EQ(N()->Client_GetInfo(0), nullptr);
		EXPECT_EQ(TakeNotes(), (std::vector<std::string> {Case.m_pNote}));
		EXPECT_EQ(spNet->m_lDestroyed.back(), hCon);
	}
}

TEST_F(ServerConnect, TheSeventeenthConnectionIsRefused)
{
	TPtr<CStatusNetwork> spNet = new CStatusNetwork;
	N()->Net_SetNetwork(spNet);
	spNet->m_nPending = 17;
	N()->Net_Refresh();
	int nUsed = 0;
	for (int i = 0; i < N()->Client_GetCount(); i++)
		nUsed += N()->Client_Exists(i) ? 1 : 0;
	EXPECT_EQ(nUsed, 16);
	EXPECT_EQ(spNet->m_nRefused, 1);
	EXPECT_EQ(N()->Client_ConnectLocal(NewLocalClient()), -1);
	// Connections gain no cheats.
	EXPECT_EQ(N()->Registry_GetServer()->GetValuei("CHEATS", 0), 0);
	// With 0x10 nothing is accepted at all.
	m_spNet = NewNetServer();
	N()->m_ServerFlags |= CWorld_ServerCore::SERVER_FLAGS_NONET;
	N()->Net_SetNetwork(spNet);
	spNet->m_nPending = 1;
	N()->Net_Refresh();
	EXPECT_EQ(N()->Client_GetCount(), 0);
}

TEST_F(ServerConnect, PutMsgToMinusOneSendsNothingAndRefusedPacksStay)
{
	TPtr<CPrecacheClient> spClient = NewLocalClient();
	N()->Client_ConnectLocal(spClient);
	CNetMsg Msg(CWorld_ClientCore::WNET_STATUSBARINFO);
	Msg.AddInt8(1);
	EXPECT_TRUE(N()->Net_PutMsg(-1, Msg));
	EXPECT_EQ(Info(0)->m_OutPack.m_Len, 0);
	// A message that does not fit sends the pack first and starts the next one.
	CNetMsg Big(CWorld_ClientCore::WNET_STATUSBARINFO);
	for (int i = 0; i < 200; i++)
		Big.AddInt8(i);
	ASSERT_TRUE(N()->Net_PutMsg(0, Big));
	EXPECT_TRUE(N()->Net_PutMsg(0, Big));
	EXPECT_EQ(Info(0)->m_OutPack.m_Len, 202);
	spClient->Refresh();
	ASSERT_TRUE(N()->Net_FlushMessages(0));
	// A full local queue refuses the pack; it stays for the next flush.
	ASSERT_TRUE(N()->Net_PutMsg(0, Msg));
	for (int i = 0; i < 64 && N()->Net_FlushMessages(0); i++)
		ASSERT_TRUE(N()->Net_PutMsg(0, Msg));
	EXPECT_FALSE(N()->Net_FlushMessages(0));
	EXPECT_GT(Info(0)->m_OutPack.m_Len, 0);
	spClient->Refresh();
	EXPECT_TRUE(N()->Net_FlushMessages(0));
	EXPECT_EQ(Info(0)->m_OutPack.m_Len, 0);
}

TEST_F(ServerConnect, PauseReachesEachMirrorOnce)
{
	TPtr<CPrecacheClient> spClient = NewLocalClient();
	N()->Client_ConnectLocal(spClient);
	ASSERT_TRUE(PumpInGame({spClient}));
	spClient->m_lRaw.clear();
	N()->Simulate_SetPaused(true);
	Pump({spClient}, 4);
	N()->Simulate_SetPaused(false);
	Pump({spClient}, 4);
	std::vector<std::vector<uint8>> lPauses;
	for (const std::vector<uint8>& Raw : spClient->m_lRaw)
		if (Raw[0] == 29)
			lPauses.push_back(Raw);
	EXPECT_EQ(lPauses, (std::vector<std::vector<uint8>> {{29, 1}, {29, 0}}));
}

TEST_F(ServerConnect, DownloadIsNotThereAndBadPacksEndOnlyTheirConnection)
{
	TPtr<CPrecacheClient> spBad = NewLocalClient(), spGood = NewLocalClient(1);
	N()->Client_ConnectLocal(spBad);
	N()->Client_ConnectLocal(spGood);
	ASSERT_TRUE(PumpInGame({spBad, spGood}));
	// A pack whose message claims more bytes than it has.
	CNetMsgPack Bad;
	Bad.m_Data[0] = 2;
	Bad.m_Data[1] = 200;
	Bad.m_Len = 4;
	ASSERT_TRUE(spBad->m_spLocalOutQueue->Put(Bad));
	EXPECT_NO_THROW(N()->Net_Refresh());
	EXPECT_FALSE(N()->Client_Exists(0));
	EXPECT_TRUE(N()->Client_Exists(1));
	EXPECT_TRUE(m_Log.HasPart("(CWorld_ServerCore::Net_Refresh) Client 0 dropped: "));

	N()->Client_SetUpdateFlags(1, 0x20);
	std::string Message;
	NTestSupport::FunctionOf([&] { N()->Net_Refresh(); }, &Message);
	EXPECT_EQ(Message, "Shouldn't be here. Download not operational.");
}

TEST_F(ServerConnect, OverTheLoopbackNetwork)
{
	TPtr<CNet_LoopbackHub> spHub = new CNet_LoopbackHub;
	TPtr<CNetworkCore> spServerNet = new CNetworkCore, spClientNet = new CNetworkCore;
	auto Factory = [spHub]() { return spHub->CreateDevice(); };
	spServerNet->m_DeviceFactory = Factory;
	spClientNet->m_DeviceFactory = Factory;
	spServerNet->Create(true, 16);
	spClientNet->Create(true, 16);
	ASSERT_TRUE(spServerNet->Server_AddListenDevice(1, CStr("28000"), 0));
	N()->Net_SetNetwork(spServerNet);
	spClientNet->m_WaitHook = [&]() {
		m_Clock.Advance(0.01);
		spServerNet->Refresh();
		N()->Net_CheckPendingConnections();
	};
	const int hCon = spClientNet->Client_Create(1, 0);
	ASSERT_NE(spClientNet->Client_OpenConnection(hCon, CNet_LoopbackHub::GetPortAddress(28000)), nullptr);
	TPtr<CPrecacheClient> spClient = new CPrecacheClient;
	spClient->Create(CWorld_Client::MODE_PRIMARY, m_spReg, m_spWData, nullptr, nullptr, 0);
	spClient->Net_SetConnection(spClientNet, hCon);
	for (int i = 0; i < 400 && spClient->GetState() != CWorld_Client::STATE_INGAME; i++)
	{
		m_Clock.Advance(0.02);
		spServerNet->Refresh();
		N()->Net_Refresh();
		spClientNet->Refresh();
		spClient->Refresh();
	}
	EXPECT_EQ(spClient->GetState(), CWorld_Client::STATE_INGAME);
	EXPECT_EQ(spClient->Sequence(), (std::vector<int> {16, 20, 3, 28, 21}));
	EXPECT_EQ(N()->Client_GetState(0), 3);
	EXPECT_GT(N()->Client_GetPing(0), -1);
	// The client closes its connection on the clock the hook moves.
	spClient = nullptr;
	spClientNet->m_WaitHook = nullptr;
}

TEST_F(ServerConnect, OverUDPOnTheLocalHost)
{
	// Two game sides in one process on 127.0.0.1, on ports the system picks.
	TPtr<CNetworkCore> spServerNet = new CNetworkCore, spClientNet = new CNetworkCore;
	spServerNet->Create(true, 16);
	spClientNet->Create(true, 16);
	TPtr<CNetworkDevice_Socket_UDP> spListen = new CNetworkDevice_Socket_UDP;
	spListen->Create(0, 0);
	const int Port = spListen->GetBoundPort();
	ASSERT_GT(Port, 0);
	ASSERT_TRUE(spServerNet->Server_AddListenDevice(spCNetworkDevice(spListen.Get()), 0));
	N()->Net_SetNetwork(spServerNet);
	auto Turn = [&]() {
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
		m_Clock.Advance(0.01);
		spServerNet->Refresh();
	};
	spClientNet->m_WaitHook = [&]() {
		Turn();
		N()->Net_CheckPendingConnections();
	};
	const int hCon = spClientNet->Client_Create(1, 0);
	ASSERT_GE(hCon, 0);
	ASSERT_NE(spClientNet->Client_OpenConnection(hCon, CNet_Address::FromIPv4(127, 0, 0, 1, Port)), nullptr);
	TPtr<CPrecacheClient> spClient = new CPrecacheClient;
	spClient->Create(CWorld_Client::MODE_PRIMARY, m_spReg, m_spWData, nullptr, nullptr, 0);
	spClient->Net_SetConnection(spClientNet, hCon);
	for (int i = 0; i < 2000 && spClient->GetState() != CWorld_Client::STATE_INGAME; i++)
	{
		Turn();
		N()->Net_Refresh();
		spClientNet->Refresh();
		spClient->Refresh();
	}
	EXPECT_EQ(spClient->GetState(), CWorld_Client::STATE_INGAME);
	EXPECT_EQ(N()->Client_GetState(0), 3);
	spClient = nullptr;
	spClientNet->m_WaitHook = nullptr;
}

TEST_F(ServerConnect, OnlyThePlayerOfAClientInThisProcessIsLocal)
{
	TPtr<CPrecacheClient> spClient = NewLocalClient();
	ASSERT_EQ(N()->Client_ConnectLocal(spClient), 0);
	TPtr<CStatusNetwork> spNet = new CStatusNetwork;
	N()->Net_SetNetwork(spNet);
	spNet->m_nPending = 1;
	N()->Net_CheckPendingConnections();
	ASSERT_NE(N()->Client_GetInfo(1), nullptr);
	const int iLocal = N()->Client_GetPlayer(0);
	const int iRemote = N()->Client_GetPlayer(1);
	ASSERT_GE(iLocal, 0);
	ASSERT_GE(iRemote, 0);
	EXPECT_TRUE(N()->Player_IsLocal(iLocal));
	EXPECT_FALSE(N()->Player_IsLocal(iRemote));
	EXPECT_FALSE(N()->Player_IsLocal(-1));
	EXPECT_FALSE(N()->Player_IsLocal(1000));
	// A player whose client left is no longer local.
	N()->Client_Disconnect(0, 0);
	EXPECT_FALSE(N()->Player_IsLocal(iLocal));
}

namespace
{
// The bytes of a pack holding the messages, as a client's packet carries them.
std::vector<uint8> PackOf(const std::vector<CNetMsg>& _lMsgs)
{
	CNetMsgPack Pack;
	for (const CNetMsg& Msg : _lMsgs)
		EXPECT_TRUE(Pack.AddMsg(Msg));
	return std::vector<uint8>(Pack.m_Data, Pack.m_Data + Pack.m_Len);
}

CNetMsg SayMsg(const char* _pText)
{
	CNetMsg Msg(CWorld_ClientCore::WNET_SAY);
	Msg.AddInt16(0);
	Msg.AddStr(_pText);
	return Msg;
}
} // namespace

// What a networked client's packets do: a good one reaches the game object, an empty
// one holds no message, and one whose message overruns it or that is longer than a
// pack drops that client alone, with its connection.
TEST_F(ServerConnect, NetworkedClientPacketsAreReadAndBadOnesDropOnlyTheirClient)
{
	TPtr<CStatusNetwork> spNet = new CStatusNetwork;
	N()->Net_SetNetwork(spNet);
	const std::vector<uint8> Say = PackOf({SayMsg("hello")});
	std::vector<uint8> Overrun = {uint8(CWorld_ClientCore::WNET_SAY), 200, 0, 0};
	std::vector<uint8> TooLong(NET_PACKET_MAXSIZE, 0);
	std::vector<uint8> SayThenCut = Say;
	SayThenCut.push_back(uint8(CWorld_ClientCore::WNET_SAY)); // a second message cut after its type
	const struct
	{
		const char* m_pName;
		std::vector<uint8> m_Packet;
		bool m_bDropped;
		const char* m_pLog;
		bool m_bSaid;
	} lCases[] = {
		{"say", Say, false, nullptr, true},
		{"empty", {}, false, nullptr, false},
		{"overrun", Overrun, true, "Client 0 dropped: Invalid message in pack.", false},
		{"too long", TooLong, true, "Client 0 dropped: Invalid pack length. (254)", false},
		{"cut second message", SayThenCut, true, "Client 0 dropped: Invalid message in pack.", true},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		m_spNet = NewNetServer();
		N()->Net_SetNetwork(spNet);
		spNet->m_nPending = 1;
		N()->Net_CheckPendingConnections();
		ASSERT_NE(N()->Client_GetInfo(0), nullptr);
		const int hCon = N()->Client_GetInfo(0)->m_hConnection;
		spNet->m_Inbox[hCon].push_back(Case.m_Packet);
		spNet->m_Inbox[hCon].push_back(PackOf({SayMsg("after")}));
		TakeNotes();
		m_Log.Clear();
		const size_t nDestroyed = spNet->m_lDestroyed.size();
		EXPECT_NO_THROW(N()->Net_Refresh());
		std::vector<std::string> lNotes = TakeNotes();
		// An empty packet ends this refresh's reading; what follows it is read next.
		N()->Net_Refresh();
		for (const std::string& Note : TakeNotes())
			lNotes.push_back(Note);
		const bool bSaid = std::any_of(lNotes.begin(), lNotes.end(), [](const std::string& _s) { return _s.find(":hello") != std::string::npos; });
		const bool bAfter = std::any_of(lNotes.begin(), lNotes.end(), [](const std::string& _s) { return _s.find(":after") != std::string::npos; });
		EXPECT_EQ(bSaid, Case.m_bSaid);
		EXPECT_EQ(N()->Client_GetInfo(0) == nullptr, Case.m_bDropped);
		// A dropped client's later packets are not read; a kept one's are.
		EXPECT_EQ(bAfter, !Case.m_bDropped);
		if (Case.m_bDropped)
		{
			EXPECT_TRUE(m_Log.HasPart(std::string("(CWorld_ServerCore::Net_Refresh) ") + Case.m_pLog));
			ASSERT_EQ(spNet->m_lDestroyed.size(), nDestroyed + 1);
			EXPECT_EQ(spNet->m_lDestroyed.back(), hCon);
		}
		else
			EXPECT_EQ(spNet->m_lDestroyed.size(), nDestroyed);
		spNet->m_Inbox.clear();
	}
}

// Connects that fail: an accept without a handle ends the round with the connection
// still waiting; a client class that cannot be made, or a game object failing on the
// new client, closes that connection once and leaves no slot holding its handle.
TEST_F(ServerConnect, AFailedAcceptOrConnectLeavesNoSlotBehind)
{
	TPtr<CStatusNetwork> spNet = new CStatusNetwork;
	N()->Net_SetNetwork(spNet);
	spNet->m_bAcceptFails = true;
	spNet->m_nPending = 1;
	EXPECT_NO_THROW(N()->Net_Refresh());
	EXPECT_EQ(N()->Client_GetCount(), 0);
	EXPECT_EQ(spNet->m_nPending, 1);
	spNet->m_bAcceptFails = false;

	const struct
	{
		const char* m_pName;
		const char* m_pClass;
		int m_ThrowOn;
		const char* m_pLog;
	} lCases[] = {
		{"no client class", "CNoSuchClientClass", -1, "\t-Failed: "},
		{"game object fails", "CWorld_ClientCore", 0x10, "\t-Failed: "},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		m_spNet = NewNetServer();
		N()->Net_SetNetwork(spNet);
		N()->m_ClientClassName = Case.m_pClass;
		CWObject_NetGameProbe::ms_ThrowOn = Case.m_ThrowOn;
		spNet->m_lDestroyed.clear();
		spNet->m_nPending = 1;
		m_Log.Clear();
		EXPECT_NO_THROW(N()->Net_Refresh());
		CWObject_NetGameProbe::ms_ThrowOn = -1;
		EXPECT_TRUE(m_Log.HasPart(Case.m_pLog));
		const int hCon = spNet->m_NextHandle - 1;
		EXPECT_EQ(spNet->m_lDestroyed, (std::vector<int> {hCon}));
		for (int i = 0; i < N()->Client_GetCount(); i++)
			EXPECT_EQ(N()->Client_GetInfo(i), nullptr) << i;
		// Later refreshes do not close the handle again (the network may have given it
		// to another connection by then).
		N()->Net_Refresh();
		EXPECT_EQ(spNet->m_lDestroyed, (std::vector<int> {hCon}));
	}
}

// A send that throws drops the client at the flush; a game object that fails on the
// leave notice still has the slot, its player and its connection freed.
TEST_F(ServerConnect, ThrowingSendsAndLeaveNoticesStillFreeTheSlot)
{
	TPtr<CStatusNetwork> spNet = new CStatusNetwork;
	N()->Net_SetNetwork(spNet);
	const struct
	{
		const char* m_pName;
		bool m_bSendThrows;
		int m_Status;
		int m_ThrowOn;
		const char* m_pLog;
		bool m_bDestroyThrows = false;
	} lCases[] = {
		{"send throws", true, NET_CONNECTION_OPEN | NET_CONNECTION_CONNECTED, -1, "Client 0 dropped: Not connected."},
		{"leave notice throws", false, NET_CONNECTION_TIMEDOUT, 0x11, "Disconnecting client 0 failed: The game object failed."},
		{"closing the connection throws", false, NET_CONNECTION_TIMEDOUT, -1, "Connection gone.", true},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		m_spNet = NewNetServer();
		N()->Net_SetNetwork(spNet);
		spNet->m_nPending = 1;
		N()->Net_CheckPendingConnections();
		ASSERT_NE(N()->Client_GetInfo(0), nullptr);
		const int hCon = N()->Client_GetInfo(0)->m_hConnection;
		const int iPlayer = N()->Client_GetInfo(0)->m_iPlayer;
		ASSERT_GE(iPlayer, 0);
		spNet->m_lDestroyed.clear();
		spNet->m_Status[hCon] = Case.m_Status;
		spNet->m_bSendThrows = Case.m_bSendThrows;
		spNet->m_bDestroyThrows = Case.m_bDestroyThrows;
		CWObject_NetGameProbe::ms_ThrowOn = Case.m_ThrowOn;
		m_Log.Clear();
		EXPECT_NO_THROW(N()->Net_Refresh());
		CWObject_NetGameProbe::ms_ThrowOn = -1;
		spNet->m_bSendThrows = false;
		spNet->m_bDestroyThrows = false;
		EXPECT_TRUE(m_Log.HasPart(Case.m_pLog));
		if (Case.m_bDestroyThrows)
		{
			EXPECT_TRUE(m_Log.HasPart(CStr("(CWorld_ServerCore::Client_Disconnect) Closing connection %d: ", hCon).Str()));
		}
		EXPECT_EQ(N()->Client_GetInfo(0), nullptr);
		EXPECT_EQ(spNet->m_lDestroyed, (std::vector<int> {hCon}));
		CPlayer* pPlayer = N()->Player_Get(iPlayer);
		EXPECT_TRUE(!pPlayer || pPlayer->m_Flags == 0);
		// The freed slot takes the next connection.
		spNet->m_nPending = 1;
		N()->Net_CheckPendingConnections();
		EXPECT_NE(N()->Client_GetInfo(0), nullptr);
	}
}

// With the show-messages flag each client message but Controls is logged with the
// type's name from the client's name table ("Unknown" for the unnamed ones), and the
// connection sequence logs its steps.
TEST_F(ServerConnect, ShowMessagesLogsTheMessagesAndTheSequence)
{
	TPtr<CStatusNetwork> spNet = new CStatusNetwork;
	N()->Net_SetNetwork(spNet);
	N()->m_bShowMsg = true;
	spNet->m_nPending = 1;
	N()->Net_CheckPendingConnections();
	ASSERT_NE(N()->Client_GetInfo(0), nullptr);
	const struct
	{
		CNetMsg m_Msg;
		const char* m_pName;
	} lCases[] = {
		{CNetMsg(CWorld_ClientCore::WNET_FILEREQUEST), "FileRequest"},
		{SayMsg("hi"), "Unknown"},
		{CNetMsg(CWorld_ClientCore::WNET_PRECACHEDONE), "Unknown"},
		{CNetMsg(99), "Unknown"},
	};
	for (const auto& Case : lCases)
	{
		m_Log.Clear();
		Send(0, Case.m_Msg);
		const std::string Line = std::string("Client 0 (hCon 0, Status 33), Msg ") + Case.m_pName + ", MsgSize " +
								 std::to_string(Case.m_Msg.m_MsgSize);
		EXPECT_TRUE(m_Log.HasPart(Line)) << Line;
	}
	m_Log.Clear();
	Send(0, CNetMsg(CWorld_ClientCore::WNET_CONTROLS));
	EXPECT_FALSE(m_Log.HasPart("Msg Controls"));

	m_Log.Clear();
	N()->Net_Refresh();
	EXPECT_TRUE(m_Log.HasPart("(CWorld_ServerCore::Net_Refresh) World, Client 0."));
	EXPECT_TRUE(m_Log.HasPart("(CWorld_ServerCore::Net_Refresh) Client 0, connect state 0"));
	N()->m_bShowMsg = false;
	m_Log.Clear();
	N()->Client_SetUpdateFlags(0, 0x01);
	N()->Net_Refresh();
	EXPECT_FALSE(m_Log.HasPart("World, Client 0."));
}

// A command text: nothing to send or no client is success; one longer than a
// message is refused before anything is queued.
TEST_F(ServerConnect, CommandsLongerThanAMessageAreRefused)
{
	TPtr<CPrecacheClient> spClient = NewLocalClient();
	ASSERT_EQ(N()->Client_ConnectLocal(spClient), 0);
	EXPECT_TRUE(N()->Net_SendCommand(0, ""));
	EXPECT_TRUE(N()->Net_SendCommand(5, "echo(\"x\")"));
	N()->Client_GetInfo(0)->m_OutPack.Clear();
	EXPECT_FALSE(N()->Net_SendCommand(0, CStr(std::string(CNetMsg::MAX_DATA + 1, 'a').c_str())));
	EXPECT_EQ(N()->Client_GetInfo(0)->m_OutPack.m_Len, 0);
	EXPECT_FALSE(N()->Net_SendCommandAll(CStr(std::string(CNetMsg::MAX_DATA + 1, 'a').c_str())));
	EXPECT_TRUE(N()->Net_SendCommand(0, CStr(std::string(CNetMsg::MAX_DATA, 'a').c_str())));
}

// A networked client's rate goes to its connection, clamped, and the client is told.
TEST_F(ServerConnect, ANetworkedClientsRateReachesItsConnection)
{
	TPtr<CStatusNetwork> spNet = new CStatusNetwork;
	N()->Net_SetNetwork(spNet);
	spNet->m_nPending = 1;
	N()->Net_CheckPendingConnections();
	ASSERT_NE(N()->Client_GetInfo(0), nullptr);
	const int hCon = N()->Client_GetInfo(0)->m_hConnection;
	const struct
	{
		const char* m_pValue;
		int m_Rate;
	} lCases[] = {{"1e12", 999999}, {"5", 500}, {"25000", 25000}};
	for (const auto& Case : lCases)
	{
		spNet->m_lRates.clear();
		N()->Client_GetInfo(0)->m_OutPack.Clear();
		Send(0, Str2(CWorld_ClientCore::WNET_CLIENTVAR, "RATE", Case.m_pValue, 0));
		EXPECT_EQ(spNet->m_lRates, (std::vector<std::pair<int, int>> {{hCon, Case.m_Rate}})) << Case.m_pValue;
		const CNetMsgPack& Pack = N()->Client_GetInfo(0)->m_OutPack;
		const std::string Sent(reinterpret_cast<const char*>(Pack.m_Data), size_t(Pack.m_Len));
		EXPECT_NE(Sent.find("Network rate changed to " + std::to_string(Case.m_Rate)), std::string::npos);
	}
}

// A local client's pack of a length no pack has drops that client before anything is
// copied; a world name longer than the "World" message drops the client it goes to.
TEST_F(ServerConnect, ImpossiblePackLengthsAndWorldNamesDropTheClient)
{
	const struct
	{
		const char* m_pName;
		int m_Len;
		const char* m_pLog;
	} lCases[] = {
		{"one past a pack", CNetMsgPack::MAX_DATA + 1, "Client 0 dropped: Invalid pack length. (251)"},
		{"negative", -1, "Client 0 dropped: Invalid pack length. (-1)"},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		m_spNet = NewNetServer();
		TPtr<CPrecacheClient> spClient = NewLocalClient();
		ASSERT_EQ(N()->Client_ConnectLocal(spClient), 0);
		ASSERT_TRUE(PumpInGame({spClient}));
		CNetMsgPack Bad;
		Bad.m_Len = Case.m_Len;
		ASSERT_TRUE(spClient->m_spLocalOutQueue->Put(Bad));
		m_Log.Clear();
		EXPECT_NO_THROW(N()->Net_Refresh());
		EXPECT_FALSE(N()->Client_Exists(0));
		EXPECT_TRUE(m_Log.HasPart(std::string("(CWorld_ServerCore::Net_Refresh) ") + Case.m_pLog));
	}

	m_spNet = NewNetServer();
	N()->m_WorldName = CStr(("Maps\\" + std::string(300, 'w')).c_str());
	TPtr<CPrecacheClient> spClient = NewLocalClient();
	ASSERT_EQ(N()->Client_ConnectLocal(spClient), 0);
	m_Log.Clear();
	EXPECT_NO_THROW(N()->Net_Refresh());
	EXPECT_FALSE(N()->Client_Exists(0));
	EXPECT_TRUE(m_Log.HasPart("Client 0 dropped: World name too long. (300)"));
}
