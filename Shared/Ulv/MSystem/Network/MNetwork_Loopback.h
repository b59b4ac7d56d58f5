// An in-process datagram network: devices attached to one hub exchange datagrams in
// memory as 127.0.0.1:<port>, so the transport runs without sockets and on a fake
// clock. The hub can drop, duplicate, hold back (to reorder) or refuse datagrams on
// command, records what was sent and lets a caller inject raw datagrams.
#ifndef MNETWORK_LOOPBACK_H
#define MNETWORK_LOOPBACK_H

#include "Network/MNetwork.h"

#include <deque>
#include <functional>
#include <map>
#include <vector>

class CNetworkDevice_Loopback;

// One datagram in flight.
class CNet_Datagram
{
public:
	CNet_Address m_From;
	CNet_Address m_To;
	std::vector<uint8> m_lData;
};

// ---------------------------------------------------------------------------------
// CNet_LoopbackHub: the shared medium; devices keep it alive.
// ---------------------------------------------------------------------------------
class CNet_LoopbackHub : public CReferenceCount
{
public:
	enum
	{
		LOOPBACK_DELIVER = 0,
		LOOPBACK_DROP = 1,
		LOOPBACK_DUPLICATE = 2, // delivered twice
		LOOPBACK_DELAY = 3,		// held until ReleaseDelayed
		FIRST_PORT = 40000,
		QUEUE_LIMIT = 64, // datagrams waiting per device; more are lost as UDP loses them
	};

	// Decides the fate of each datagram sent (not of injected ones); null: deliver.
	std::function<int(const CNet_Datagram&)> m_Filter;
	// Every datagram sent through a device, in order (also dropped ones).
	std::vector<CNet_Datagram> m_lSent;
	// While set, every send would block (SendPacket answers false).
	bool m_bBlockSends;

	CNet_LoopbackHub();
	~CNet_LoopbackHub();

	// A new unopened device on this hub (open it with Create).
	TPtr<CNetworkDevice> CreateDevice();
	// The address of the device on the port: 127.0.0.1:port.
	static CNet_Address GetPortAddress(int _Port);

	// Delivers the held datagrams, in the order held or, with _bReverse, newest first.
	void ReleaseDelayed(bool _bReverse = false);
	int GetDelayedCount() const { return int(m_lDelayed.size()); }
	// Puts a datagram straight into the queue of the device at _To (no filter, no
	// record); false when no open device has that port.
	bool Inject(const CNet_Address& _From, const CNet_Address& _To, const void* _pData, int _Length);
	// The number of datagrams recorded as sent with the given type byte.
	int CountSent(int _Type) const;

	// Used by the devices.
	int Attach(CNetworkDevice_Loopback* _pDevice, int _Port); // the port, 0 when taken
	void Detach(CNetworkDevice_Loopback* _pDevice);
	bool Send(CNetworkDevice_Loopback* _pFrom, const CNet_Address& _To, const void* _pData, int _Length);

private:
	std::map<int, CNetworkDevice_Loopback*> m_lDevices; // by port; not owned
	std::vector<CNet_Datagram> m_lDelayed;
	int m_NextPort;
	void Deliver(const CNet_Datagram& _Datagram);
};

// ---------------------------------------------------------------------------------
// CNetworkDevice_Loopback: a device of the hub; the same contract as the UDP device.
// ---------------------------------------------------------------------------------
class CNetworkDevice_Loopback : public CNetworkDevice
{
public:
	TPtr<CNet_LoopbackHub> m_spHub;
	int m_Port;	 // 0 while closed
	int m_Flags; // bit 0: broadcast enabled
	std::deque<CNet_Datagram> m_lQueue;

	// Takes a reference to the hub (not null).
	CNetworkDevice_Loopback(CNet_LoopbackHub* _pHub);
	~CNetworkDevice_Loopback();

	// Port 0 picks a free port; a port in use leaves the device closed (the error is
	// logged, nothing is thrown), as a failed bind does.
	void Create(int _Port, int _Flags) override;
	CNet_Address GetAddress(CStr _Address) override;
	CNet_Address GetLocalAddress() override;
	CNet_Address GetBroadcastAddress(int _Port) override;
	bool SendPacket(const CNet_Address& _To, const void* _pData, int _Length) override;
	int RecvPacket(CNet_Address& _From, void* _pBuffer, int _Size) override;
	TPtr<CNetworkDevice> CreateConnectionDevice() override;

	// The device's own address (127.0.0.1:port).
	CNet_Address GetOwnAddress() const { return CNet_LoopbackHub::GetPortAddress(m_Port); }
};

#endif
