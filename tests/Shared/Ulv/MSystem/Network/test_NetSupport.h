// Shared fixtures of the network tests: the stand-in system object (TestSystem.h),
// a fake clock on the runtime's frozen time, a capture of the system log, and a
// server and a client core joined by an in-process loopback hub.
#ifndef TEST_NETSUPPORT_H
#define TEST_NETSUPPORT_H

#include "Network/MNetwork_Core.h"
#include "Network/MNetwork_Loopback.h"
#include "FrozenClock.h"
#include "LogCapture.h"
#include "TestSystem.h"

#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace NNetTest
{
// The shared stand-in system object and its scope.
using CNetTestSystem = NTestSupport::CTestSystem;
using CNetSystemScope = NTestSupport::CSystemScope;

// The runtime clock frozen at a start time for a scope; Advance moves it.
using CNetFakeClock = NTestSupport::CFrozenClock;

// Collects the lines written to "SYSTEM.LOG" for a scope.
using CNetLogScope = NTestSupport::CLogCapture;

enum
{
	SERVER_PORT = 28000,
	WAIT_STEP_MS = 10,
};

// A server core listening on loopback port 28000 and a client core on the same hub,
// both on the fake clock. While the client waits (handshake, close), each turn
// advances the clock by 10 ms and pumps the server, accepting requests when asked.
class CNetPair
{
public:
	CNetSystemScope m_System;
	CNetFakeClock m_Clock;
	TPtr<CNet_LoopbackHub> m_spHub;
	TPtr<CNetworkCore> m_spServer;
	TPtr<CNetworkCore> m_spClient;
	CNetworkDevice_Loopback* m_pListen = nullptr;
	bool m_bAutoAccept = true;
	bool m_bPumpServer = true;
	int m_hServerCon = -1;

	CNetPair(int _nConnections = 16)
	{
		m_spHub = new CNet_LoopbackHub;
		m_spServer = new CNetworkCore;
		m_spClient = new CNetworkCore;
		TPtr<CNet_LoopbackHub> spHub = m_spHub;
		auto Factory = [spHub]() { return spHub->CreateDevice(); };
		m_spServer->m_DeviceFactory = Factory;
		m_spClient->m_DeviceFactory = Factory;
		m_spServer->Create(true, _nConnections);
		m_spClient->Create(true, _nConnections);
		m_spServer->Server_AddListenDevice(1, CStr("28000"), 0);
		m_pListen = static_cast<CNetworkDevice_Loopback*>(m_spServer->m_lspListen[0]->m_spDevice.Get());
		// Slot 0 of the client stays an idle client, so the two sides' indices of a
		// connection differ and index mix-ups show.
		m_spClient->Client_Create(1, 0);
		m_spClient->m_WaitHook = [this]() { Step(); };
		m_spServer->m_WaitHook = [this]() {
			m_Clock.Advance(0.001 * int(WAIT_STEP_MS));
			m_spClient->Refresh();
		};
	}
	~CNetPair()
	{
		m_spClient->m_WaitHook = nullptr;
		m_spServer->m_WaitHook = nullptr;
	}

	// One turn of the server side: advance the clock, refresh, accept when asked.
	void Step()
	{
		m_Clock.Advance(0.001 * int(WAIT_STEP_MS));
		if (!m_bPumpServer)
			return;
		m_spServer->Refresh();
		if (m_bAutoAccept && m_spServer->Server_Connection_Avail())
		{
			int hCon = m_spServer->Server_Connection_Accept();
			if (hCon >= 0)
				m_hServerCon = hCon;
		}
	}

	// The client connection's device and its address.
	CNetworkDevice_Loopback* ClientDevice(int _hCon)
	{
		return static_cast<CNetworkDevice_Loopback*>(m_spClient->m_lspConnections[_hCon]->m_spDevice.Get());
	}
	CNetworkDevice_Loopback* ServerDevice(int _hCon)
	{
		return static_cast<CNetworkDevice_Loopback*>(m_spServer->m_lspConnections[_hCon]->m_spDevice.Get());
	}
	// Puts a raw datagram into the client connection's socket, as sent by the server's
	// connection socket.
	void InjectToClient(int _hCon, const std::vector<uint8>& _lData)
	{
		m_spHub->Inject(ServerDevice(m_hServerCon)->GetOwnAddress(), ClientDevice(_hCon)->GetOwnAddress(), _lData.data(), int(_lData.size()));
	}

	CNet_Address ServerAddress() const { return CNet_LoopbackHub::GetPortAddress(SERVER_PORT); }

	// Creates a client slot and connects it; the client handle (the server's handle is
	// m_hServerCon).
	int Connect()
	{
		int hCon = m_spClient->Client_Create(1, 0);
		EXPECT_GE(hCon, 0);
		CNet_ServerInfo* pInfo = m_spClient->Client_OpenConnection(hCon, ServerAddress());
		EXPECT_NE(pInfo, nullptr);
		return hCon;
	}

	// Refreshes both sides n times, advancing the clock by _Step each time.
	void Pump(int _n = 1, fp64 _Step = 0.01)
	{
		for (int i = 0; i < _n; i++)
		{
			m_Clock.Advance(_Step);
			m_spServer->Refresh();
			m_spClient->Refresh();
		}
	}
};

// A datagram written out byte by byte.
inline std::vector<uint8> Packet(std::initializer_list<int> _lBytes)
{
	std::vector<uint8> l;
	for (int b : _lBytes)
		l.push_back(uint8(b));
	return l;
}

inline std::vector<uint8> Bytes(const CNet_Packet& _Packet)
{
	return std::vector<uint8>(_Packet.m_Data, _Packet.m_Data + _Packet.GetSize());
}
} // namespace NNetTest

#endif
