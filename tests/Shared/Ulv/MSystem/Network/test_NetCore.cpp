// The network core's operations: creation, slots, handles, argument errors, the
// re-entry guard, the ping, the close, and the server's pending-request handling.
#include "test_NetSupport.h"

#include "TestSupport.h"

#include "ConsoleScope.h"
#include "MMisc.h"
#include "MRTC_Exception.h"

#include <cstdio>
#include <functional>

using namespace NNetTest;
using NTestSupport::MessageOf;

TEST(NetCore, CreateJoinsTheSystem)
{
	{
		TPtr<CNetworkCore> spCore = new CNetworkCore;
		EXPECT_EQ(MessageOf([&] { spCore->Create(true, 4); }), "No system.");
	}
	CNetSystemScope System;
	TPtr<CReferenceCount> spObj(MRTC_GetObjectManager()->CreateObject("CNetworkCore"));
	CNetworkCore* pCore = dynamic_cast<CNetworkCore*>(spObj.Get());
	ASSERT_NE(pCore, nullptr);
	pCore->Create(true, 16);
	EXPECT_EQ(pCore->m_lspConnections.Len(), 16);
	ASSERT_EQ(System.m_pSystem->m_lpSubSystems.size(), 1u);
	EXPECT_EQ(System.m_pSystem->m_lpSubSystems[0], static_cast<CSubSystem*>(pCore));
	EXPECT_EQ(MessageOf([&] { pCore->Client_Create(2, 0); }), "Invalid device ID.");
	EXPECT_EQ(MessageOf([&] { pCore->Server_AddListenDevice(0, CStr(""), 0); }), "Invalid device ID.");
	EXPECT_EQ(MessageOf([&] { pCore->GetConnectionStatus(16); }) != "", true); // range check
	spObj = nullptr;
	EXPECT_TRUE(System.m_pSystem->m_lpSubSystems.empty());
}

TEST(NetCore, SlotsAreHandedOutAndReused)
{
	CNetPair Pair;
	// Slot 0 is taken by the fixture; 15 more fit.
	for (int i = 1; i < 16; i++)
		EXPECT_EQ(Pair.m_spClient->Client_Create(1, 0), i);
	EXPECT_EQ(Pair.m_spClient->Client_Create(1, 0), -1);
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(7), 0x09);
	Pair.m_spClient->Client_Destroy(7);
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(7), 0);
	EXPECT_EQ(Pair.m_spClient->Client_Create(1, 0), 7);
}

TEST(NetCore, DeviceThatCannotBeMadeGivesNoSlot)
{
	CNetPair Pair;
	Pair.m_spClient->m_DeviceFactory = []() { return spCNetworkDevice(); };
	EXPECT_EQ(Pair.m_spClient->Client_Create(1, 0), -1);
	Pair.m_spServer->m_DeviceFactory = []() { return spCNetworkDevice(); };
	EXPECT_FALSE(Pair.m_spServer->Server_AddListenDevice(1, CStr(""), 0));
}

TEST(NetCore, ArgumentsAndConnectionState)
{
	CNetPair Pair;
	uint8 lData[251] = {};
	EXPECT_EQ(MessageOf([&] { Pair.m_spClient->SendPacket(0, lData, 1); }), "Not connected.");
	EXPECT_EQ(MessageOf([&] { Pair.m_spClient->ReceivePacket(0, lData); }), "Not connected.");
	EXPECT_EQ(MessageOf([&] { Pair.m_spClient->SendUnreliable(0, lData, 1); }), "Not connected.");
	EXPECT_EQ(MessageOf([&] { Pair.m_spClient->ReceiveUnreliable(0, lData); }), "Not connected.");
	EXPECT_EQ(MessageOf([&] { Pair.m_spClient->SetConnectionRate(0, 1000); }), "Not connected.");
	EXPECT_EQ(MessageOf([&] { Pair.m_spClient->Client_GetAddress(5, CStr("1.2.3.4:5")); }), "Invalid client.");
	EXPECT_STREQ(Pair.m_spClient->Client_GetAddress(0, CStr("1.2.3.4:5")).GetString().Str(), "1.2.3.4:5");
	EXPECT_EQ(MessageOf([&] { Pair.m_spClient->Client_QueryConnection(0, SERVER_PORT); }), "Device is not broadcast enabled.");

	int hCon = Pair.Connect();
	for (int Size : {0, 251, -1})
		EXPECT_EQ(MessageOf([&] { Pair.m_spClient->SendPacket(hCon, lData, Size); }), "Invalid packet size.") << Size;
	EXPECT_EQ(MessageOf([&] { Pair.m_spClient->SendUnreliable(hCon, lData, 251); }), "Invalid packet size.");
	EXPECT_TRUE(Pair.m_spClient->SendPacket(hCon, lData, 250));

	Pair.m_spClient->SetConnectionRate(hCon, 200000);
	EXPECT_EQ(Pair.m_spClient->m_lspConnections[hCon]->m_Rate, 100000);
	Pair.m_spClient->SetConnectionRate(hCon, 100);
	EXPECT_EQ(Pair.m_spClient->m_lspConnections[hCon]->m_Rate, 500);

	// A second open to the address the connection already talks to.
	CNet_Address Peer = Pair.m_spClient->m_lspConnections[hCon]->m_PeerAddress;
	int hOther = Pair.m_spClient->Client_Create(1, 0);
	EXPECT_EQ(MessageOf([&] { Pair.m_spClient->Client_OpenConnection(hOther, Peer); }), "Connection already exists.");
}

TEST(NetCore, GuardedOperationsDoNothingWhileBusy)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	uint8 lData[250] = {};
	ASSERT_TRUE(Pair.m_spServer->SendPacket(Pair.m_hServerCon, lData, 4));
	Pair.m_spClient->m_Busy = 1;
	EXPECT_FALSE(Pair.m_spClient->SendPacket(hCon, lData, 4));
	EXPECT_FALSE(Pair.m_spClient->SendUnreliable(hCon, lData, 4));
	EXPECT_EQ(Pair.m_spClient->ReceivePacket(hCon, lData), 0);
	EXPECT_EQ(Pair.m_spClient->ReceiveUnreliable(hCon, lData), 0);
	EXPECT_EQ(Pair.m_spClient->Client_OpenConnection(2, Pair.ServerAddress()), nullptr);
	EXPECT_EQ(Pair.m_spClient->Server_Connection_Accept(), -1);
	Pair.m_spClient->Refresh(); // does not read the waiting packet
	Pair.m_spClient->CloseConnection(hCon);
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(hCon), 0x29);
	EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_DATAUNRELIABLE), 0);
	Pair.m_spClient->m_Busy = 0;
	Pair.m_spClient->Refresh();
	EXPECT_EQ(Pair.m_spClient->ReceivePacket(hCon, lData), 4);
}

TEST(NetCore, PingIsTheMeanOfTenSamples)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	EXPECT_FLOAT_EQ(Pair.m_spClient->GetPing(hCon), 0.0f);
	uint8 Byte = 1;
	ASSERT_TRUE(Pair.m_spClient->SendPacket(hCon, &Byte, 1));
	Pair.m_Clock.Advance(0.1);
	Pair.m_spServer->Refresh();
	uint8 lBuffer[250];
	ASSERT_EQ(Pair.m_spServer->ReceivePacket(Pair.m_hServerCon, lBuffer), 1);
	Pair.m_Clock.Advance(0.1);
	Pair.m_spClient->Refresh();
	EXPECT_NEAR(Pair.m_spClient->GetPing(hCon), 0.02f, 1e-5);
}

TEST(NetCore, CloseWaitsForTheReplyOrOneSecond)
{
	{
		CNetPair Pair;
		CNetLogScope Log;
		int hCon = Pair.Connect();
		fp64 Start = Pair.m_Clock.Now();
		Pair.m_spClient->CloseConnection(hCon);
		EXPECT_LT(Pair.m_Clock.Now() - Start, 0.1);
		EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(hCon), 0x68); // disconnecting stays, open is gone
		EXPECT_EQ(Pair.m_spServer->GetConnectionStatus(Pair.m_hServerCon), 0x28);
		EXPECT_TRUE(Log.HasPart("(CNetworkCore::CloseConnection) hCon 1, Done."));
		EXPECT_FALSE(Log.HasPart("Disconnect timeout."));
		auto lDisconnects = Pair.m_spHub->CountSent(NET_PACKET_DISCONNECT);
		EXPECT_EQ(lDisconnects, 1);
		EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_DISCONNECTREPLY), 1);
	}
	{
		CNetPair Pair;
		CNetLogScope Log;
		int hCon = Pair.Connect();
		Pair.m_bPumpServer = false;
		fp64 Start = Pair.m_Clock.Now();
		Pair.m_spClient->CloseConnection(hCon);
		EXPECT_NEAR(Pair.m_Clock.Now() - Start, 1.0, 0.02);
		EXPECT_TRUE(Log.HasPart("(CNetworkCore::CloseConnection) hCon 1, Disconnect timeout."));
		EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(hCon) & NET_CONNECTION_OPEN, 0);
		// Sent at once and again after more than 0.5 s.
		EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_DISCONNECT), 2);
	}
}

TEST(NetCore, AcceptScansListenDevicesAndNeedsAFreeSlot)
{
	CNetPair Pair(1);
	spCNetworkDevice spSecond = Pair.m_spHub->CreateDevice();
	spSecond->Create(28001, 0);
	ASSERT_TRUE(Pair.m_spServer->Server_AddListenDevice(spSecond, 0));
	std::vector<uint8> Request(32, 0);
	Request[0] = 32;
	Request[1] = 3;
	Request[2] = 9;
	Pair.m_spHub->Inject(CNet_LoopbackHub::GetPortAddress(1000), CNet_LoopbackHub::GetPortAddress(28001), Request.data(), 32);
	Pair.m_spServer->Refresh();
	EXPECT_FALSE(Pair.m_spServer->Server_Connection_Avail()); // only the first device is looked at
	int hCon = Pair.m_spServer->Server_Connection_Accept();
	EXPECT_EQ(hCon, 0);
	EXPECT_EQ(Pair.m_spServer->m_lspConnections[0]->m_RemoteIndex, 9);
	EXPECT_EQ(Pair.m_spServer->GetConnectionStatus(0), 0x29);

	// No slot left: one request is consumed unanswered.
	Pair.m_spHub->m_lSent.clear();
	Pair.m_spHub->Inject(CNet_LoopbackHub::GetPortAddress(1001), Pair.ServerAddress(), Request.data(), 32);
	Pair.m_spServer->Refresh();
	EXPECT_TRUE(Pair.m_spServer->Server_Connection_Avail());
	EXPECT_EQ(Pair.m_spServer->Server_Connection_Accept(), -1);
	EXPECT_FALSE(Pair.m_spServer->Server_Connection_Avail());
	EXPECT_TRUE(Pair.m_spHub->m_lSent.empty());
}

// Connection indices travel in one byte, 255 meaning none, so at most 255 slots.
TEST(NetCore, CreateTakesAtMost255Slots)
{
	CNetSystemScope System;
	for (int n : {-1, 256, 1000})
	{
		TPtr<CNetworkCore> spCore = new CNetworkCore;
		EXPECT_EQ(MessageOf([&] { spCore->Create(true, n); }), CStr("Invalid connection count. (%d)", n).Str()) << n;
		EXPECT_TRUE(System.m_pSystem->m_lpSubSystems.empty());
	}
	for (int n : {0, 255})
	{
		TPtr<CNetworkCore> spCore = new CNetworkCore;
		spCore->Create(true, n);
		EXPECT_EQ(spCore->m_lspConnections.Len(), n);
	}
}

// A core outliving the system object leaves nothing to leave: its destruction only
// logs, it does not throw out of the destructor.
TEST(NetCore, DestroyedAfterTheSystemOnlyLogs)
{
	CNetLogScope Log;
	TPtr<CNetworkCore> spCore = new CNetworkCore;
	{
		CNetSystemScope System;
		spCore->Create(true, 2);
		ASSERT_EQ(System.m_pSystem->m_lpSubSystems.size(), 1u);
	}
	EXPECT_NO_THROW(spCore = nullptr);
	EXPECT_TRUE(Log.Has("(CNetworkCore::~CNetworkCore) No system."));
}

// The client operations on a slot need it allocated ("Invalid client.") and holding a
// device ("Non-active client."); the plain queries answer an empty slot with nothing.
TEST(NetCore, ClientOperationsNeedAnActiveSlot)
{
	CNetPair Pair;
	CNetworkCore* pCore = Pair.m_spClient;
	const int hBroadcast = pCore->Client_Create(1, 1);
	ASSERT_EQ(hBroadcast, 1);
	const struct
	{
		const char* m_pName;
		std::function<void(int)> m_Call;
	} lOps[] = {
		{"GetAddress", [&](int h) { pCore->Client_GetAddress(h, CStr("1.2.3.4:5")); }},
		{"QueryConnection", [&](int h) { pCore->Client_QueryConnection(h, SERVER_PORT); }},
		{"OpenConnection", [&](int h) { pCore->Client_OpenConnection(h, Pair.ServerAddress()); }},
	};
	for (const auto& Op : lOps)
	{
		SCOPED_TRACE(Op.m_pName);
		EXPECT_EQ(MessageOf([&] { Op.m_Call(5); }), "Invalid client.");
		spCNetworkDevice spDevice = pCore->m_lspConnections[hBroadcast]->m_spDevice;
		pCore->m_lspConnections[hBroadcast]->m_spDevice = nullptr;
		EXPECT_EQ(MessageOf([&] { Op.m_Call(hBroadcast); }), "Non-active client.");
		pCore->m_lspConnections[hBroadcast]->m_spDevice = spDevice;
	}
	EXPECT_EQ(pCore->GetConnectionStatus(5), 0);
	EXPECT_FLOAT_EQ(pCore->GetPing(5), 0.0f);
	EXPECT_FALSE(pCore->Client_ServerInfoAvail(5));
	EXPECT_TRUE(pCore->FlushSendQueue(5));
	EXPECT_FALSE(Pair.m_spServer->Server_AddListenDevice(spCNetworkDevice(), 0));
	EXPECT_EQ(Pair.m_spServer->m_lspListen.Len(), 1);
	EXPECT_EQ(Pair.m_spServer->Server_Connection_Peek(nullptr, 0), 0);
}

// "NET_LOG" decides whether the broadcast query is logged.
TEST(NetCore, QueryIsLoggedUnderNetLog)
{
	for (int bLog : {0, 1})
	{
		SCOPED_TRACE(bLog);
		CNetSystemScope System;
		System.m_pSystem->m_spEnv->SetKeyi("NET_LOG", bLog);
		TPtr<CNet_LoopbackHub> spHub = new CNet_LoopbackHub;
		TPtr<CNetworkCore> spCore = new CNetworkCore;
		spCore->m_DeviceFactory = [spHub]() { return spHub->CreateDevice(); };
		spCore->Create(true, 2);
		const int hCon = spCore->Client_Create(1, 1);
		CNetLogScope Log;
		EXPECT_TRUE(spCore->Client_QueryConnection(hCon, SERVER_PORT));
		EXPECT_EQ(Log.Has("(CNetworkCore) Broadcasting Query to 255.255.255.255:28000"), bLog != 0);
		ASSERT_EQ(spHub->m_lSent.size(), 1u);
		EXPECT_EQ(spHub->m_lSent[0].m_lData, Packet({2, NET_PACKET_QUERY}));
	}
}

// An unreliable packet the device refuses is not sent: false, and nothing is charged
// to the connection's budget.
TEST(NetCore, RefusedUnreliablePacketIsFalseAndUncharged)
{
	CNetPair Pair;
	const int hCon = Pair.Connect();
	CNet_Connection* pCon = Pair.m_spClient->m_lspConnections[hCon];
	uint8 lData[10] = {1, 2, 3};
	pCon->m_RateCount = 0;
	Pair.m_spHub->m_bBlockSends = true;
	EXPECT_FALSE(Pair.m_spClient->SendUnreliable(hCon, lData, 10));
	EXPECT_EQ(pCon->m_RateCount, 0);
	Pair.m_spHub->m_bBlockSends = false;
	EXPECT_TRUE(Pair.m_spClient->SendUnreliable(hCon, lData, 10));
	EXPECT_EQ(pCon->m_RateCount, 14);
}

// Without a wait hook the core sleeps between its checks; an open nobody answers gives
// up once 2 seconds have passed and is no longer connecting.
TEST(NetCore, UnansweredOpenGivesUpAfterTwoSeconds)
{
	CNetPair Pair;
	Pair.m_spClient->m_WaitHook = nullptr;
	const int hCon = Pair.m_spClient->Client_Create(1, 0);
	int nRequests = 0;
	Pair.m_spHub->m_Filter = [&](const CNet_Datagram& _D) {
		if (_D.m_lData.size() > 1 && _D.m_lData[1] == NET_PACKET_OPENCONNECTION)
		{
			nRequests++;
			Pair.m_Clock.Advance(2.5); // the clock moves on while the request is out
		}
		return int(CNet_LoopbackHub::LOOPBACK_DROP);
	};
	EXPECT_EQ(Pair.m_spClient->Client_OpenConnection(hCon, Pair.ServerAddress()), nullptr);
	EXPECT_EQ(nRequests, 1);
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(hCon), 0x09);
}

// The diagnostic spoof sends one datagram of random length (0 .. 255) and random
// bytes, none when the length drawn is 0, and logs what it sent.
TEST(NetCore, SpoofPacketSendsRandomBytesAndLogs)
{
	CNetPair Pair;
	spCNetworkDevice spDevice = Pair.m_spHub->CreateDevice();
	spDevice->Create(0, 0);
	const CNet_Address To = CNet_LoopbackHub::GetPortAddress(5000);
	bool bSawSent = false;
	const uint32 OldRandState = MRTC_GetRandState();
	for (uint32 Seed = 1; Seed <= 20; Seed++)
	{
		SCOPED_TRACE(Seed);
		MRTC_SRand(Seed * 0x9E3779B9u);
		Pair.m_spHub->m_lSent.clear();
		CNetLogScope Log;
		Pair.m_spServer->SpoofPacket(spDevice, To);
		std::vector<std::string> lLines = Log.Lines("Spoof packet to 127.0.0.1:5000, ");
		ASSERT_EQ(lLines.size(), 1u);
		int Len = -1;
		ASSERT_EQ(sscanf(lLines[0].c_str(), "Spoof packet to 127.0.0.1:5000, %d bytes", &Len), 1);
		EXPECT_GE(Len, 0);
		EXPECT_LE(Len, 255);
		if (Len == 0)
			EXPECT_TRUE(Pair.m_spHub->m_lSent.empty());
		else
		{
			ASSERT_EQ(Pair.m_spHub->m_lSent.size(), 1u);
			EXPECT_EQ(int(Pair.m_spHub->m_lSent[0].m_lData.size()), Len);
			EXPECT_TRUE(Pair.m_spHub->m_lSent[0].m_To.IsEqual(To));
			bSawSent = true;
		}
	}
	EXPECT_TRUE(bSawSent);
	// Without a device only the line is written.
	CNetLogScope Log;
	Pair.m_spHub->m_lSent.clear();
	Pair.m_spServer->SpoofPacket(nullptr, To);
	EXPECT_EQ(Log.Lines("Spoof packet to 127.0.0.1:5000, ").size(), 1u);
	EXPECT_TRUE(Pair.m_spHub->m_lSent.empty());
	MRTC_SRand(OldRandState); // later tests go on with the sequence they would have had
}

// A refusal takes one pending request per call, scanning past listen devices with
// none; while the core is busy it takes nothing.
TEST(NetCore, RefuseTakesOneRequestPerCall)
{
	CNetPair Pair;
	spCNetworkDevice spSecond = Pair.m_spHub->CreateDevice();
	spSecond->Create(28001, 0);
	ASSERT_TRUE(Pair.m_spServer->Server_AddListenDevice(spSecond, 0));
	std::vector<uint8> Request(32, 0);
	Request[0] = 32;
	Request[1] = NET_PACKET_OPENCONNECTION;
	for (int Port : {1000, 1001})
		Pair.m_spHub->Inject(CNet_LoopbackHub::GetPortAddress(Port), CNet_LoopbackHub::GetPortAddress(28001), Request.data(), 32);
	Pair.m_spServer->Refresh();
	Pair.m_spHub->m_lSent.clear();

	Pair.m_spServer->m_Busy = 1;
	Pair.m_spServer->Server_Connection_Refuse();
	Pair.m_spServer->m_Busy = 0;
	EXPECT_TRUE(Pair.m_spHub->m_lSent.empty());

	for (int Port : {1000, 1001})
	{
		SCOPED_TRACE(Port);
		Pair.m_spHub->m_lSent.clear();
		Pair.m_spServer->Server_Connection_Refuse();
		ASSERT_EQ(Pair.m_spHub->m_lSent.size(), 1u);
		const CNet_Datagram& Sent = Pair.m_spHub->m_lSent[0];
		EXPECT_EQ(Sent.m_To.GetPort(), Port);
		EXPECT_EQ(Sent.m_From.GetPort(), 28001);
		ASSERT_EQ(Sent.m_lData.size(), 32u);
		EXPECT_EQ(Sent.m_lData[1], NET_PACKET_OPENCONNECTIONREPLY);
		EXPECT_EQ(Sent.m_lData[2], 255);
		EXPECT_STREQ((const char*)&Sent.m_lData[4], "Connection refused.");
	}
	Pair.m_spHub->m_lSent.clear();
	Pair.m_spServer->Server_Connection_Refuse(); // nothing left
	EXPECT_TRUE(Pair.m_spHub->m_lSent.empty());
	EXPECT_EQ(Pair.m_spServer->Server_Connection_Accept(), -1);
}

// A client slot needs a device that can be made and opened: a factory that fails
// warns on the console, a device whose open fails is released; either way -1, and the
// slot stays free for the next request.
TEST(NetCore, ClientSlotNeedsADeviceThatOpens)
{
	CNetPair Pair;
	NTestSupport::CConsoleScope Console;
	auto Factory = Pair.m_spClient->m_DeviceFactory;
	Pair.m_spClient->m_DeviceFactory = []() -> spCNetworkDevice { ThrowError_static("Factory", "no device"); };
	EXPECT_EQ(Pair.m_spClient->Client_Create(1, 0), -1);
	EXPECT_TRUE(Console.Has("\xA7" "cf80WARNING: (Client_Create) Unable to create UDP device.")) << Console.m_lLines.size();
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(1), 0);

	// A device whose open fails (as when no socket can be had).
	class CRefusingDevice : public CNetworkDevice_Socket_UDP
	{
	public:
		void Create(int, int) override { ThrowError("Create", "Socket error: Too many files open."); }
	};
	TPtr<CRefusingDevice> spDevice = new CRefusingDevice;
	Pair.m_spClient->m_DeviceFactory = [&spDevice]() { return spCNetworkDevice(spDevice.Get()); };
	EXPECT_EQ(Pair.m_spClient->Client_Create(1, 0), -1);
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(1), 0);
	EXPECT_EQ(spDevice->MRTC_ReferenceCount(), 1); // only this test still holds it
	spDevice = nullptr;

	Pair.m_spClient->m_DeviceFactory = Factory;
	EXPECT_EQ(Pair.m_spClient->Client_Create(1, 0), 1);
}

// A peer that says goodbye while the close is still flushing ends the connection
// there: it gets its reply, and no disconnect of our own follows.
TEST(NetCore, CloseAfterThePeerLeftSendsNoDisconnect)
{
	CNetPair Pair;
	CNetLogScope Log;
	const int hCon = Pair.Connect();
	Pair.m_bPumpServer = false; // nothing gets confirmed
	uint8 Byte = 1;
	ASSERT_TRUE(Pair.m_spClient->SendPacket(hCon, &Byte, 1));
	Pair.InjectToClient(hCon, Packet({4, NET_PACKET_DISCONNECT, hCon, 0}));
	Pair.m_spHub->m_lSent.clear();
	const fp64 Start = Pair.m_Clock.Now();
	Pair.m_spClient->CloseConnection(hCon);
	EXPECT_NEAR(Pair.m_Clock.Now() - Start, 1.0, 0.02); // the flush waits for its confirm
	EXPECT_TRUE(Log.Has(CStr("(CNetworkCore::CloseConnection) hCon %d, Flush timeout.", hCon).Str()));
	EXPECT_FALSE(Log.HasPart("Disconnect timeout."));
	EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_DISCONNECTREPLY), 1);
	EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_DISCONNECT), 0);
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(hCon) & NET_CONNECTION_OPEN, 0);
	EXPECT_TRUE(Log.Has(CStr("(CNetworkCore::CloseConnection) hCon %d, Done.", hCon).Str()));
}
