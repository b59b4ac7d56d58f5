// The wire format and the transport rules, run between a server and a client core on
// the loopback hub and the fake clock.
#include "test_NetSupport.h"

#include "TestSupport.h"

using namespace NNetTest;

namespace
{
// The datagrams of one type recorded by the hub, in order.
std::vector<std::vector<uint8>> SentOfType(CNet_LoopbackHub* _pHub, int _Type)
{
	std::vector<std::vector<uint8>> l;
	// A datagram carries its size in byte 0 and its type in byte 1, so one shorter than two bytes
	// has no type to compare and is passed over.
	for (const CNet_Datagram& D : _pHub->m_lSent)
		if (D.m_lData.size() >= 2 && D.m_lData[1] == _Type)
			l.push_back(D.m_lData);
	return l;
}
} // namespace

TEST(NetPacket, RecordsAndDescriptions)
{
	// A packet built without arguments is just the two-byte header, size 2 and type 0.
	CNet_Packet Null;
	EXPECT_EQ(Null.GetSize(), 2);
	EXPECT_EQ(Null.GetType(), 0);
	CNet_Packet Data(NET_PACKET_DATA, 9, 1, 7);
	EXPECT_STREQ(Data.GetDesc().Str(), "Data, 9, 1, 7");
	EXPECT_STREQ(CNet_Packet(NET_PACKET_DATAUNRELIABLE, 5).GetDesc().Str(), "DataUnreliable, 5, 0, 0");
	EXPECT_STREQ(CNet_Packet(12, 4).GetDesc().Str(), "Unknown type");
	// A requested size above the limit is cut to 254, which is 4 header bytes (size, type, index,
	// sequence) plus at most 250 bytes of payload.
	EXPECT_EQ(CNet_Packet(NET_PACKET_DATA, 999).GetSize(), 254);
	// The record is as large as the biggest packet on the wire, so a padding byte or an extra
	// field would show up here.
	EXPECT_EQ(sizeof(CNet_Packet), 254u);
}

TEST(NetPacket, GoldenHandshakeBytes)
{
	CNetPair Pair;
	const uint8 lInfo[] = {0xA1, 0xB2};
	Pair.m_spServer->Server_SetConnectionInfo(CStr("Srv"), lInfo, 2);
	int hCon = Pair.Connect();
	ASSERT_EQ(hCon, 1);
	// Both ends report 0x29 once the handshake is complete. A client whose attempt is refused or
	// goes unanswered reports 0x09 in the tests below.
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(hCon), 0x29);
	EXPECT_EQ(Pair.m_spServer->GetConnectionStatus(Pair.m_hServerCon), 0x29);

	std::vector<uint8> Request(32, 0);
	Request[0] = 32;
	Request[1] = 3;
	Request[2] = 1; // the client's own index
	auto lRequests = SentOfType(Pair.m_spHub, NET_PACKET_OPENCONNECTION);
	ASSERT_EQ(lRequests.size(), 1u);
	EXPECT_EQ(lRequests[0], Request);

	// The name field is the 16 bytes from 4 to 19, padded with zeros, and the server's information
	// starts at byte 20. Two bytes of information therefore give a size of 20 + 2 = 22.
	std::vector<uint8> Reply(22, 0);
	Reply[0] = 22;
	Reply[1] = 4;
	Reply[2] = 0; // the server's index
	Reply[4] = 'S';
	Reply[5] = 'r';
	Reply[6] = 'v';
	Reply[20] = 0xA1;
	Reply[21] = 0xB2;
	auto lReplies = SentOfType(Pair.m_spHub, NET_PACKET_OPENCONNECTIONREPLY);
	ASSERT_EQ(lReplies.size(), 1u);
	EXPECT_EQ(lReplies[0], Reply);
	// The reply came from the new connection socket, which is now the client's peer.
	EXPECT_EQ(Pair.m_spClient->m_lspConnections[hCon]->m_PeerAddress.IsEqual(Pair.ServerDevice(0)->GetOwnAddress()), 1);

	// A data packet, its confirm, an unreliable packet, a keep-alive.
	Pair.m_spHub->m_lSent.clear();
	const uint8 lPayload[] = {7, 8, 9};
	ASSERT_TRUE(Pair.m_spClient->SendPacket(hCon, lPayload, 3));
	Pair.Pump();
	uint8 lBuffer[250];
	ASSERT_EQ(Pair.m_spServer->ReceivePacket(0, lBuffer), 3);
	ASSERT_TRUE(Pair.m_spServer->SendUnreliable(0, lPayload, 1));
	// A keep-alive is due only after more than 10 s without sending, so 10.5 s is enough to bring
	// out exactly one.
	Pair.m_Clock.Advance(10.5);
	Pair.m_spClient->Refresh();
	ASSERT_EQ(Pair.m_spHub->m_lSent.size(), 4u);
	// Size 7 is 4 header bytes plus 3 of payload. Byte 2 names the receiver's slot, not the
	// sender's: 0 on the way to the server here, 1 in the packets going back to the client.
	EXPECT_EQ(Pair.m_spHub->m_lSent[0].m_lData, Packet({7, 5, 0, 0, 7, 8, 9}));
	EXPECT_EQ(Pair.m_spHub->m_lSent[1].m_lData, Packet({4, 6, 1, 0}));
	EXPECT_EQ(Pair.m_spHub->m_lSent[2].m_lData, Packet({5, 11, 1, 0, 7}));
	EXPECT_EQ(Pair.m_spHub->m_lSent[3].m_lData, Packet({2, 10}));
}

TEST(NetPacket, RefusalBytesAndClientFlags)
{
	CNetPair Pair;
	// With automatic acceptance the fixture would take the connection before the hook below could
	// refuse it.
	Pair.m_bAutoAccept = false;
	int hCon = Pair.m_spClient->Client_Create(1, 0);
	// The server refuses at its next turn.
	Pair.m_spClient->m_WaitHook = [&]() {
		// Client_OpenConnection waits inside the call, so the hook has to move the fake clock and
		// give the server its turn; otherwise the request would sit unanswered until the client
		// gave up.
		Pair.m_Clock.Advance(0.01);
		Pair.m_spServer->Refresh();
		Pair.m_spServer->Server_Connection_Refuse();
	};
	EXPECT_EQ(Pair.m_spClient->Client_OpenConnection(hCon, Pair.ServerAddress()), nullptr);
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(hCon), 0x09);
	auto lReplies = SentOfType(Pair.m_spHub, NET_PACKET_OPENCONNECTIONREPLY);
	ASSERT_EQ(lReplies.size(), 1u);
	// A refusal has the reply type but index 255 in place of a slot number, and its text starts at
	// byte 4. The 19 characters end at byte 22, and the rest of the 32 bytes stays zero.
	std::vector<uint8> Refusal(32, 0);
	Refusal[0] = 32;
	Refusal[1] = 4;
	Refusal[2] = 255;
	memcpy(&Refusal[4], "Connection refused.", 19);
	EXPECT_EQ(lReplies[0], Refusal);
}

TEST(NetPacket, HandshakeGivesUpAfterTwoSeconds)
{
	CNetPair Pair;
	// The server gets no turns while the client waits, so the request is never answered and only
	// the client's own time limit can end the call.
	Pair.m_bPumpServer = false;
	int hCon = Pair.m_spClient->Client_Create(1, 0);
	fp64 Start = Pair.m_Clock.Now();
	EXPECT_EQ(Pair.m_spClient->Client_OpenConnection(hCon, Pair.ServerAddress()), nullptr);
	EXPECT_NEAR(Pair.m_Clock.Now() - Start, 2.0, 0.02);
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(hCon), 0x09);
	// A request at once and then each time more than 0.5 s passed: 0, 0.51, 1.02, 1.53.
	EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_OPENCONNECTION), 4);
}

TEST(NetReliable, InOrderUnderLossDuplicatesAndReordering)
{
	struct CCase
	{
		const char* m_pName;
		std::function<int(int)> m_Fate; // by the count of data packets seen
	};
	const CCase lCases[] = {
		{"clean", [](int) { return int(CNet_LoopbackHub::LOOPBACK_DELIVER); }},
		// About a third lost, in a fixed pseudo-random pattern (a periodic one can lock
		// step with the window's retransmissions and lose the same packet forever).
		{"lose a third", [](int n) { return (uint32(n) * 2654435761u >> 16) % 3 == 0 ? int(CNet_LoopbackHub::LOOPBACK_DROP) : int(CNet_LoopbackHub::LOOPBACK_DELIVER); }},
		{"duplicate all", [](int) { return int(CNet_LoopbackHub::LOOPBACK_DUPLICATE); }},
		{"hold back odd ones", [](int n) { return n % 2 ? int(CNet_LoopbackHub::LOOPBACK_DELAY) : int(CNet_LoopbackHub::LOOPBACK_DELIVER); }},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CNetPair Pair;
		int hCon = Pair.Connect();
		int nData = 0;
		// Confirms go through the same fate as data and advance the same counter, so a pattern may
		// hit either direction. Other types, such as resend requests, are delivered untouched.
		Pair.m_spHub->m_Filter = [&](const CNet_Datagram& D) {
			if (D.m_lData.size() >= 2 && (D.m_lData[1] == NET_PACKET_DATA || D.m_lData[1] == NET_PACKET_DATACONFIRM))
				return Case.m_Fate(nData++);
			return int(CNet_LoopbackHub::LOOPBACK_DELIVER);
		};
		const int nPackets = 60;
		int nSent = 0;
		std::vector<int> lGot;
		// The limit on turns makes a stalled stream fail at the count check after the loop instead
		// of running forever.
		for (int Turn = 0; Turn < 2000 && int(lGot.size()) < nPackets; Turn++)
		{
			// Sends continue until the window refuses one. nSent moves only on success, so the
			// refused packet is built again with the same number in the next turn.
			while (nSent < nPackets)
			{
				// Byte 0 is the packet's number, unique because 60 packets fit in a byte. The
				// length runs 1, 2, 3, 1 and so on, which lets the receiver check sizes as well as
				// order.
				uint8 lPayload[3] = {uint8(nSent), uint8(nSent * 7), uint8(1 + nSent % 200)};
				if (!Pair.m_spClient->SendPacket(hCon, lPayload, 1 + nSent % 3))
					break;
				nSent++;
			}
			// Packets held back are let go after this turn's sends, so they arrive behind packets
			// that were sent later.
			Pair.m_spHub->ReleaseDelayed(true);
			Pair.Pump(1, 0.05);
			uint8 lBuffer[250];
			int n;
			while ((n = Pair.m_spServer->ReceivePacket(0, lBuffer)) > 0)
			{
				// The count read so far is the number the next packet must carry, so a lost,
				// doubled or swapped packet fails at once.
				int i = int(lGot.size());
				EXPECT_EQ(n, 1 + i % 3);
				EXPECT_EQ(lBuffer[0], uint8(i));
				lGot.push_back(lBuffer[0]);
			}
		}
		ASSERT_EQ(int(lGot.size()), nPackets);
	}
}

TEST(NetReliable, WindowHoldsFifteenPackets)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	uint8 Byte = 1;
	// Nothing is pumped between the sends, so no confirm can come back and free a place. The
	// sixteenth packet is refused, and the flush reports false because packets are still
	// unconfirmed.
	for (int i = 0; i < 15; i++)
		EXPECT_TRUE(Pair.m_spClient->SendPacket(hCon, &Byte, 1)) << i;
	EXPECT_FALSE(Pair.m_spClient->SendPacket(hCon, &Byte, 1));
	EXPECT_FALSE(Pair.m_spClient->FlushSendQueue(hCon));
}

TEST(NetReliable, ConfirmOfNewestConfirmsAll)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	uint8 Byte = 1;
	// These take sequences 0 to 4, so a confirm of 5 names a packet that was never sent.
	for (int i = 0; i < 5; i++)
		ASSERT_TRUE(Pair.m_spClient->SendPacket(hCon, &Byte, 1));
	// Confirms of a sequence outside the window, or with a wrong index or size, are
	// ignored.
	Pair.InjectToClient(hCon, Packet({4, 6, hCon, 5}));
	Pair.InjectToClient(hCon, Packet({4, 6, 0, 4}));
	Pair.InjectToClient(hCon, Packet({5, 6, hCon, 4, 0}));
	Pair.m_spClient->Refresh();
	EXPECT_FALSE(Pair.m_spClient->FlushSendQueue(hCon));
	// A confirm covers its own sequence and the ones before it, so this single packet releases 0
	// to 4 and moves the tail to 5.
	Pair.InjectToClient(hCon, Packet({4, 6, hCon, 4}));
	Pair.m_spClient->Refresh();
	EXPECT_TRUE(Pair.m_spClient->FlushSendQueue(hCon));
	EXPECT_EQ(Pair.m_spClient->m_lspConnections[hCon]->m_SendTail, 5u);
}

TEST(NetReliable, OldDataIsConfirmedAgainAndDuplicatesShareASlot)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	Pair.m_spHub->m_lSent.clear();
	// Expected is 0: 255 is one behind (128 behind is the limit), 5 and 127 are ahead.
	Pair.InjectToClient(hCon, Packet({5, 5, hCon, 255, 1}));
	// Sequences are bytes that wrap, so distance from the expected 0 is read as signed: 255 is -1
	// and 128 is -128, both old, while 127 is +127 and still ahead.
	Pair.InjectToClient(hCon, Packet({5, 5, hCon, 128, 1}));
	Pair.InjectToClient(hCon, Packet({5, 5, hCon, 5, 1}));
	Pair.InjectToClient(hCon, Packet({5, 5, hCon, 5, 1}));
	Pair.InjectToClient(hCon, Packet({5, 5, hCon, 127, 1}));
	Pair.m_spClient->Refresh();
	auto lConfirms = SentOfType(Pair.m_spHub, NET_PACKET_DATACONFIRM);
	// Only the two old packets are confirmed, since their earlier confirm may have been lost. The
	// ones ahead cannot be confirmed while 0 is missing, because that would confirm 0 as well.
	ASSERT_EQ(lConfirms.size(), 2u);
	EXPECT_EQ(lConfirms[0], Packet({4, 6, 0, 255}));
	int nStored = 0;
	for (const CNet_Packet& Slot : Pair.m_spClient->m_lspConnections[hCon]->m_lRecvSlots)
		nStored += (Slot.GetType() == NET_PACKET_DATA);
	// The second copy of 5 lands in the slot of the first, which leaves one slot for 5 and one for
	// 127.
	EXPECT_EQ(nStored, 2);

	// Reading with 0 missing frees every slot and asks for a resend from 0.
	uint8 lBuffer[250];
	EXPECT_EQ(Pair.m_spClient->ReceivePacket(hCon, lBuffer), 0);
	nStored = 0;
	for (const CNet_Packet& Slot : Pair.m_spClient->m_lspConnections[hCon]->m_lRecvSlots)
		nStored += (Slot.GetType() == NET_PACKET_DATA);
	EXPECT_EQ(nStored, 0);
	auto lResends = SentOfType(Pair.m_spHub, NET_PACKET_DATARESEND);
	ASSERT_EQ(lResends.size(), 1u);
	EXPECT_EQ(lResends[0], Packet({4, 7, 0, 0}));
}

TEST(NetReliable, ResendRequestRewindsTheSender)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	// The hub still records what it drops, so the test can count sends while the server stays
	// unaware of them and confirms nothing.
	Pair.m_spHub->m_Filter = [](const CNet_Datagram&) { return int(CNet_LoopbackHub::LOOPBACK_DROP); };
	uint8 Byte = 1;
	for (int i = 0; i < 4; i++)
		ASSERT_TRUE(Pair.m_spClient->SendPacket(hCon, &Byte, 1));
	Pair.m_spHub->m_lSent.clear();
	Pair.InjectToClient(hCon, Packet({4, 7, hCon, 2})); // resend from 2: 0 and 1 count as confirmed
	Pair.m_spClient->Refresh();
	auto lData = SentOfType(Pair.m_spHub, NET_PACKET_DATA);
	// Of the sequences 0 to 3, only 2 and 3 go out again. Byte 3 of each datagram is its sequence.
	ASSERT_EQ(lData.size(), 2u);
	EXPECT_EQ(lData[0][3], 2);
	EXPECT_EQ(lData[1][3], 3);
	EXPECT_TRUE(Pair.m_spClient->GetConnectionStatus(hCon) & NET_CONNECTION_RESENDREQUESTED);
}

TEST(NetReliable, UnconfirmedWindowIsResentAfterHalfASecond)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	Pair.m_spHub->m_Filter = [](const CNet_Datagram&) { return int(CNet_LoopbackHub::LOOPBACK_DROP); };
	Pair.m_spHub->m_lSent.clear();
	uint8 Byte = 1;
	for (int i = 0; i < 3; i++)
		ASSERT_TRUE(Pair.m_spClient->SendPacket(hCon, &Byte, 1));
	EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_DATA), 3);
	// The limit is tested from both sides: 0.49 s after sending nothing is repeated, and at 0.50 s
	// the whole window goes out again.
	Pair.m_Clock.Advance(0.49);
	Pair.m_spClient->Refresh();
	EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_DATA), 3);
	Pair.m_Clock.Advance(0.01);
	Pair.m_spClient->Refresh();
	auto lData = SentOfType(Pair.m_spHub, NET_PACKET_DATA);
	// Three first sends and three repeats. Entries 3 to 5 are the second round, again from
	// sequence 0 to 2.
	ASSERT_EQ(lData.size(), 6u);
	EXPECT_EQ(lData[3][3], 0);
	EXPECT_EQ(lData[5][3], 2);
}

TEST(NetReliable, SendsThatWouldBlockStayQueued)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	Pair.m_spHub->m_bBlockSends = true;
	uint8 Byte = 1;
	// The send succeeds although the socket takes nothing, because the packet already has its
	// place in the window; a later refresh puts it on the wire.
	ASSERT_TRUE(Pair.m_spClient->SendPacket(hCon, &Byte, 1));
	Pair.m_spHub->m_bBlockSends = false;
	Pair.Pump(2);
	uint8 lBuffer[250];
	EXPECT_EQ(Pair.m_spServer->ReceivePacket(0, lBuffer), 1);
}

TEST(NetKeepAlive, IdleSendsKeepAliveAndSilenceTimesOut)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	Pair.m_spHub->m_lSent.clear();
	Pair.m_Clock.Advance(10.0);
	Pair.m_spClient->Refresh();
	EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_KEEPALIVE), 0);
	Pair.m_Clock.Advance(0.01);
	Pair.m_spClient->Refresh();
	EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_KEEPALIVE), 1);

	// The server has not been refreshed; nothing arrived at the client for 20 s.
	Pair.m_Clock.Advance(9.95);
	Pair.m_spClient->Refresh();
	EXPECT_FALSE(Pair.m_spClient->GetConnectionStatus(hCon) & NET_CONNECTION_TIMEDOUT);
	Pair.m_Clock.Advance(0.1);
	Pair.m_spClient->Refresh();
	// Timing out only adds a flag to the status. The connection stays open, and the next packet to
	// arrive clears the flag.
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(hCon), 0x29 | NET_CONNECTION_TIMEDOUT);
	Pair.m_spServer->Refresh(); // its keep-alive travels
	Pair.m_spClient->Refresh();
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(hCon), 0x29);
}

TEST(NetRate, BudgetAdmitsAndRefusesReliableSends)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	Pair.m_spClient->SetConnectionRate(hCon, 500);
	CNet_Connection* pCon = Pair.m_spClient->m_lspConnections[hCon];
	// Cleared so that bytes charged during the handshake do not distort the sums below.
	pCon->m_RateCount = 0;
	uint8 lPayload[250] = {};
	EXPECT_TRUE(Pair.m_spClient->SendPacket(hCon, lPayload, 250));
	EXPECT_EQ(pCon->m_RateCount, 254);
	// The first packet cost 250 + 4 = 254, and a second would bring the count to 508, over the
	// rate of 500.
	EXPECT_FALSE(Pair.m_spClient->SendPacket(hCon, lPayload, 250));
	// Unreliable packets are never refused by the budget, but they are charged.
	EXPECT_TRUE(Pair.m_spClient->SendUnreliable(hCon, lPayload, 10));
	// The charge includes the header: 254 + 10 + 4 = 268.
	EXPECT_EQ(pCon->m_RateCount, 268);
	// Without time passing, another full packet would reach 268 + 254 = 522 and be refused. Half a
	// second returns enough of the budget for it.
	Pair.m_Clock.Advance(0.5);
	EXPECT_TRUE(Pair.m_spClient->SendPacket(hCon, lPayload, 250));
}

TEST(NetRate, EnvironmentRateIsClamped)
{
	struct CCase
	{
		const char* m_pValue;
		int m_Rate;
	};
	// Without the key the default applies. Values outside 500 to 1000000 are pulled to the nearer
	// end, and a fraction is cut off.
	const CCase lCases[] = {{nullptr, 30000}, {"100", 500}, {"2500000", 1000000}, {"12345.9", 12345}};
	for (const CCase& Case : lCases)
	{
		// Each case gets a fresh system, so a key from one does not reach the next. The key must
		// be set before the connection is built, since that is when the rate is read.
		CNetSystemScope System;
		if (Case.m_pValue)
			System.m_pSystem->m_spEnv->AddKey("NET_RATE", CStr(Case.m_pValue));
		CNet_Connection Con(0.0);
		EXPECT_EQ(Con.m_Rate, Case.m_Rate) << (Case.m_pValue ? Case.m_pValue : "default");
	}
}

TEST(NetListen, PendingQueueRefusesTheNinth)
{
	CNetPair Pair;
	std::vector<uint8> Request(32, 0);
	Request[0] = 32;
	Request[1] = 3;
	// Nine hosts, so that no host's share of the queue is what fills it.
	auto Requester = [](int i) { return CNet_Address::FromIPv4(10, 0, 0, uint8(1 + i), 1000 + i); };
	for (int i = 0; i < 9; i++)
		Pair.m_spHub->Inject(Requester(i), Pair.ServerAddress(), Request.data(), 32);
	// A repeated request from a waiting address is not queued twice.
	Pair.m_spHub->Inject(Requester(0), Pair.ServerAddress(), Request.data(), 32);
	// Wrong sizes are ignored.
	Pair.m_spHub->Inject(CNet_LoopbackHub::GetPortAddress(2000), Pair.ServerAddress(), Request.data(), 31);
	Pair.m_spServer->Refresh();
	CNet_Listen* pListen = Pair.m_spServer->m_lspListen[0];
	// The queue keeps the order of arrival, ports 1000 to 1007. The ninth host, port 1008, gets
	// the only refusal; the repeated request and the short one get no answer.
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(pListen->m_lPendingAddress[i].GetPort(), 1000 + i);
	auto lRefusals = SentOfType(Pair.m_spHub, NET_PACKET_OPENCONNECTIONREPLY);
	ASSERT_EQ(lRefusals.size(), 1u);
	EXPECT_EQ(Pair.m_spHub->m_lSent[0].m_To.GetPort(), 1008);
	EXPECT_STREQ((const char*)&lRefusals[0][4], "Connect queue full. (Retry)");
}

TEST(NetListen, RepeatedRequestOfAConnectedClientIsAnsweredAgain)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	CNet_Address ClientAddr = Pair.ClientDevice(hCon)->GetOwnAddress();
	Pair.m_spHub->m_lSent.clear();
	// This repeats the client's own handshake request from the same address, as happens when the
	// first reply is lost.
	std::vector<uint8> Request(32, 0);
	Request[0] = 32;
	Request[1] = 3;
	Request[2] = uint8(hCon);
	Pair.m_spHub->Inject(ClientAddr, Pair.ServerAddress(), Request.data(), 32);
	Pair.m_spServer->Refresh();
	auto lReplies = SentOfType(Pair.m_spHub, NET_PACKET_OPENCONNECTIONREPLY);
	ASSERT_EQ(lReplies.size(), 1u);
	// The answer names the slot the client already has, and no second connection is left waiting
	// for acceptance.
	EXPECT_EQ(lReplies[0][2], Pair.m_hServerCon);
	EXPECT_FALSE(Pair.m_spServer->Server_Connection_Avail());
	// The reply came through the connection's own socket.
	EXPECT_EQ(Pair.m_spHub->m_lSent[0].m_From.IsEqual(Pair.ServerDevice(Pair.m_hServerCon)->GetOwnAddress()), 1);
}

TEST(NetListen, QueryIsAnsweredOnlyWithInformation)
{
	CNetPair Pair;
	int hQuery = Pair.m_spClient->Client_Create(1, 1);
	ASSERT_TRUE(Pair.m_spClient->Client_QueryConnection(hQuery, SERVER_PORT));
	Pair.Pump(2);
	EXPECT_FALSE(Pair.m_spClient->Client_ServerInfoAvail(hQuery));
	EXPECT_EQ(Pair.m_spHub->CountSent(NET_PACKET_CONNECTIONINFO), 0);

	const uint8 lInfo[] = {1, 2, 3};
	Pair.m_spServer->Server_SetConnectionInfo(CStr("A server name of 20c"), lInfo, 3);
	ASSERT_TRUE(Pair.m_spClient->Client_QueryConnection(hQuery, SERVER_PORT));
	// A query is a bare two-byte header. It is checked before the pump, while it is still the last
	// datagram sent.
	EXPECT_EQ(Pair.m_spHub->m_lSent.back().m_lData, Packet({2, 1}));
	Pair.Pump(2);
	ASSERT_TRUE(Pair.m_spClient->Client_ServerInfoAvail(hQuery));
	CNet_Address From;
	char lData[236];
	int Len = 0;
	const char* pName = Pair.m_spClient->Client_GetServerInfo(hQuery, From, lData, Len);
	// The 20-character name is cut to 15, which leaves room for a terminating zero in its 16-byte
	// field.
	EXPECT_STREQ(pName, "A server name o");
	EXPECT_EQ(Len, 3);
	EXPECT_EQ(lData[2], 3);
	EXPECT_EQ(From.GetPort(), SERVER_PORT);
	// Reading the information uses it up, so a second read without a new answer raises an error.
	EXPECT_FALSE(Pair.m_spClient->Client_ServerInfoAvail(hQuery));
	EXPECT_EQ(NTestSupport::MessageOf([&] { Pair.m_spClient->Client_GetServerInfo(hQuery, From, lData, Len); }), "No serverinfo available.");
	// The 4 header bytes and 16 name bytes leave 254 - 20 = 234 for information, so 235 is one too
	// many.
	EXPECT_EQ(NTestSupport::MessageOf([&] { Pair.m_spServer->Server_SetConnectionInfo(CStr("x"), lData, 235); }),
		"Connection information too long. (235)");
}

TEST(NetUnreliable, RingKeepsTheNewestFifteen)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	for (int i = 0; i < 17; i++)
	{
		uint8 Byte = uint8(i);
		ASSERT_TRUE(Pair.m_spServer->SendUnreliable(Pair.m_hServerCon, &Byte, 1));
	}
	// All 17 packets arrive in one refresh before the first read, so numbers 0 and 1 are pushed
	// out and 2 to 16 remain.
	Pair.m_spClient->Refresh();
	uint8 lBuffer[250];
	std::vector<int> lGot;
	int n;
	while ((n = Pair.m_spClient->ReceiveUnreliable(hCon, lBuffer)) > 0)
	{
		EXPECT_EQ(n, 1);
		lGot.push_back(lBuffer[0]);
	}
	ASSERT_EQ(lGot.size(), 15u);
	EXPECT_EQ(lGot.front(), 2);
	EXPECT_EQ(lGot.back(), 16);
}

TEST(NetMalformed, EveryTruncationOfEveryPacketIsHarmless)
{
	CNetPair Pair;
	int hCon = Pair.Connect();
	const std::vector<std::vector<uint8>> lValid = {
		Packet({6, 5, hCon, 3, 1, 2}), Packet({4, 6, hCon, 0}), Packet({4, 7, hCon, 0}), Packet({5, 11, hCon, 0, 9}),
		Packet({2, 10}), Packet({4, 9, hCon, 0}), Packet({22, 2, 0, 0, 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2})};
	for (const std::vector<uint8>& Full : lValid)
		for (size_t Len = 0; Len < Full.size(); Len++)
		{
			std::vector<uint8> Cut(Full.begin(), Full.begin() + Len);
			Pair.InjectToClient(hCon, Cut);
			Pair.m_spClient->Refresh();
		}
	// A size byte larger than the datagram and one of 254 on a short datagram.
	Pair.InjectToClient(hCon, Packet({254, 5, hCon, 0, 1}));
	Pair.InjectToClient(hCon, Packet({200, 11, hCon, 0, 1}));
	Pair.m_spClient->Refresh();
	uint8 lBuffer[250];
	EXPECT_EQ(Pair.m_spClient->ReceiveUnreliable(hCon, lBuffer), 0);
	// The resend flag is masked out because it may be set without harm to the connection; the rest
	// must match an ordinary established one.
	EXPECT_EQ(Pair.m_spClient->GetConnectionStatus(hCon) & ~NET_CONNECTION_RESENDREQUESTED, 0x29);
	// The connection still works.
	uint8 Byte = 42;
	// This is the server's first reliable packet, sequence 0. Its arrival shows that no cut packet
	// was taken for data and moved the expected sequence.
	ASSERT_TRUE(Pair.m_spServer->SendPacket(Pair.m_hServerCon, &Byte, 1));
	Pair.Pump(2);
	EXPECT_EQ(Pair.m_spClient->ReceivePacket(hCon, lBuffer), 1);
	EXPECT_EQ(lBuffer[0], 42);
}
