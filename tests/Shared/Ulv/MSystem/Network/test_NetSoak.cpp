// A long run of one server with 32 clients on the loopback hub and the fake clock, the
// hub losing, duplicating and reordering datagrams: every reliable payload of every
// stream arrives once and in order, and every object goes at the end (the test
// build's leak check sees the rest).
#include "test_NetSupport.h"

#include <memory>

using namespace NNetTest;

namespace
{
enum
{
	CLIENTS = 32,
	PAYLOADS = 200, // per stream, each way
	SEND_EVERY = 4, // steps between two sends of a stream
	STEP_MS = 50,
	MAX_STEPS = 4000, // 200 simulated seconds
};

// One direction of one connection: the payloads written and those read so far. Each
// payload holds the stream, its number and a tail whose length follows the number.
class CStream
{
public:
	int m_iStream = 0;
	int m_nSent = 0;
	int m_nGot = 0;
	int m_nBad = 0;

	int Make(uint8* _pData) const
	{
		int Len = 5 + (m_nSent * 7) % 60;
		_pData[0] = uint8(m_iStream);
		_pData[1] = uint8(m_nSent);
		_pData[2] = uint8(m_nSent >> 8);
		for (int i = 3; i < Len; i++)
			_pData[i] = uint8(m_nSent + i);
		return Len;
	}
	void Check(const uint8* _pData, int _Len)
	{
		CStream Expected = *this;
		Expected.m_nSent = m_nGot;
		uint8 lWant[250];
		int WantLen = Expected.Make(lWant);
		if (_Len != WantLen || memcmp(_pData, lWant, size_t(_Len)) != 0)
			m_nBad++;
		m_nGot++;
	}
	void Send(CNetworkCore* _pCore, int _hCon)
	{
		if (m_nSent >= PAYLOADS)
			return;
		uint8 lData[250];
		int Len = Make(lData);
		if (_pCore->SendPacket(_hCon, lData, Len))
			m_nSent++;
	}
	void Receive(CNetworkCore* _pCore, int _hCon)
	{
		uint8 lBuffer[250];
		int n;
		while ((n = _pCore->ReceivePacket(_hCon, lBuffer)) > 0)
			Check(lBuffer, n);
	}
};
} // namespace

TEST(NetSoak, ThirtyTwoClientsUnderLossDuplicationAndReordering)
{
	CNetSystemScope System;
	CNetFakeClock Clock;
	TPtr<CNet_LoopbackHub> spHub = new CNet_LoopbackHub;
	auto Factory = [spHub]() { return spHub->CreateDevice(); };
	TPtr<CNetworkCore> spServer = new CNetworkCore;
	spServer->m_DeviceFactory = Factory;
	spServer->Create(true, CLIENTS);
	ASSERT_TRUE(spServer->Server_AddListenDevice(1, CStr("28000"), 0));

	// Each client is a core of its own with one slot; while one connects, the server
	// runs and accepts.
	std::vector<TPtr<CNetworkCore>> lspClients;
	std::vector<int> lServerCon;
	auto ServerTurn = [&]() {
		Clock.Advance(0.01);
		spServer->Refresh();
		if (spServer->Server_Connection_Avail())
			lServerCon.push_back(spServer->Server_Connection_Accept());
	};
	for (int i = 0; i < CLIENTS; i++)
	{
		TPtr<CNetworkCore> spClient = new CNetworkCore;
		spClient->m_DeviceFactory = Factory;
		spClient->Create(true, 1);
		spClient->m_WaitHook = ServerTurn;
		ASSERT_EQ(spClient->Client_Create(1, 0), 0);
		ASSERT_NE(spClient->Client_OpenConnection(0, CNet_LoopbackHub::GetPortAddress(28000)), nullptr) << i;
		ASSERT_EQ(int(lServerCon.size()), i + 1);
		lspClients.push_back(spClient);
	}

	// From here on a tenth of the datagrams is lost, a twentieth arrives twice and a
	// tenth is held back to arrive after later ones, in a fixed pseudo-random pattern.
	uint32 Seed = 12345;
	int nLost = 0, nDoubled = 0, nHeld = 0;
	spHub->m_Filter = [&](const CNet_Datagram&) {
		Seed = Seed * 1103515245u + 12345u;
		int r = int((Seed >> 16) % 100);
		if (r < 10)
			return nLost++, int(CNet_LoopbackHub::LOOPBACK_DROP);
		if (r < 15)
			return nDoubled++, int(CNet_LoopbackHub::LOOPBACK_DUPLICATE);
		if (r < 25)
			return nHeld++, int(CNet_LoopbackHub::LOOPBACK_DELAY);
		return int(CNet_LoopbackHub::LOOPBACK_DELIVER);
	};

	std::vector<CStream> lUp(CLIENTS), lDown(CLIENTS);
	for (int i = 0; i < CLIENTS; i++)
	{
		lUp[i].m_iStream = i;
		lDown[i].m_iStream = 100 + i;
	}
	auto AllDone = [&]() {
		for (int i = 0; i < CLIENTS; i++)
			if (lUp[i].m_nGot < PAYLOADS || lDown[i].m_nGot < PAYLOADS)
				return false;
		return true;
	};
	const fp64 Start = Clock.Now();
	int Step = 0;
	for (; Step < MAX_STEPS && !AllDone(); Step++)
	{
		// The streams take turns, so the run spans many seconds at a game's pace.
		for (int i = 0; i < CLIENTS; i++)
			if ((Step + i) % SEND_EVERY == 0)
			{
				lUp[i].Send(lspClients[i], 0);
				lDown[i].Send(spServer, lServerCon[i]);
			}
		spHub->ReleaseDelayed(Step % 2 == 0);
		spHub->m_lSent.clear(); // the record of every datagram is not needed here
		Clock.Advance(0.001 * int(STEP_MS));
		spServer->Refresh();
		for (int i = 0; i < CLIENTS; i++)
		{
			lspClients[i]->Refresh();
			lUp[i].Receive(spServer, lServerCon[i]);
			lDown[i].Receive(lspClients[i], 0);
		}
	}
	const fp64 Simulated = Clock.Now() - Start;
	EXPECT_TRUE(AllDone()) << "after " << Simulated << " simulated seconds";
	EXPECT_GT(Simulated, 40.0); // long enough for keep-alive and silence rules to matter
	EXPECT_GT(nLost, 100);
	EXPECT_GT(nDoubled, 50);
	EXPECT_GT(nHeld, 100);
	for (int i = 0; i < CLIENTS; i++)
	{
		SCOPED_TRACE(i);
		EXPECT_EQ(lUp[i].m_nGot, PAYLOADS);
		EXPECT_EQ(lDown[i].m_nGot, PAYLOADS);
		EXPECT_EQ(lUp[i].m_nBad, 0);
		EXPECT_EQ(lDown[i].m_nBad, 0);
		// Still established on both sides, never timed out, nothing from strangers.
		EXPECT_EQ(lspClients[i]->GetConnectionStatus(0) & ~NET_CONNECTION_RESENDREQUESTED, 0x29);
		EXPECT_EQ(spServer->GetConnectionStatus(lServerCon[i]) & ~NET_CONNECTION_RESENDREQUESTED, 0x29);
		EXPECT_EQ(lspClients[i]->m_lspConnections[0]->m_nStrangerDrops, 0u);
	}

	// Every client says goodbye over a clean line; the server's side closes with it.
	spHub->m_Filter = nullptr;
	spHub->ReleaseDelayed();
	for (int i = 0; i < CLIENTS; i++)
	{
		lspClients[i]->Client_Destroy(0);
		lspClients[i]->m_WaitHook = nullptr;
		EXPECT_EQ(spServer->GetConnectionStatus(lServerCon[i]) & NET_CONNECTION_OPEN, 0) << i;
		spServer->Client_Destroy(lServerCon[i]);
	}
	lspClients.clear();
}
