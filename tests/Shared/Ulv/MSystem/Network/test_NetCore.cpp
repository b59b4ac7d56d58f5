// The network core's operations: creation, slots, handles, argument errors, the
// re-entry guard, the ping, the close, and the server's pending-request handling.
#include "test_NetSupport.h"

#include "TestSupport.h"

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
