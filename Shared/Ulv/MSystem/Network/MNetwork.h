// The network transport's lower half: the endpoint value (CNet_Address), the abstract
// datagram device (CNetworkDevice), the UDP socket device created by class name
// (CNetworkDevice_Socket_UDP) and the packet record of the wire format (CNet_Packet).
//
// Addresses hold an IPv4 socket address in the platform's own record, so the port and
// address are kept in network byte order exactly as the sockets take them.
#ifndef MNETWORK_H
#define MNETWORK_H

#include "Mrtc.h"
#include "MRTC_Str.h"

#include <netinet/in.h>
#include <sys/socket.h>

// ---------------------------------------------------------------------------------
// CNet_Address: an endpoint; kind 0 = empty, 1 = IPv4 socket address.
// ---------------------------------------------------------------------------------
class CNet_Address
{
public:
	enum
	{
		KIND_EMPTY = 0,
		KIND_IPV4 = 1,
	};

	int32 m_Kind;
	sockaddr_in m_Addr; // family, port and address in network order, 8 zero bytes

	// Kind 0 and every byte of the socket address zero.
	CNet_Address() { Clear(); }
	void Clear();

	// An IPv4 address from four address bytes in text order and a port in host order.
	static CNet_Address FromIPv4(uint8 _a, uint8 _b, uint8 _c, uint8 _d, int _Port);

	// 1 when the kinds match and the whole socket-address records match byte for byte.
	int IsEqual(const CNet_Address& _Other) const;
	// True when both are IPv4 addresses of the same host (the port may differ).
	bool IsSameHost(const CNet_Address& _Other) const;
	// True for an IPv4 address a datagram can be sent to: a port, and a host other than
	// 0.0.0.0 and 255.255.255.255. A forged source may be neither.
	bool IsReachable() const;
	// True for an IPv4 address of the local machine's loopback network (127.0.0.0/8).
	bool IsLoopback() const;
	bool IsEmpty() const { return m_Kind == KIND_EMPTY; }
	// "%d.%d.%d.%d:%d" for kind 1 (port in host order), "Invalid address" otherwise.
	CStr GetString() const;
	// The port in host order (0 for an empty address).
	int GetPort() const;

	sockaddr* SockAddr() { return (sockaddr*)&m_Addr; }
	const sockaddr* SockAddr() const { return (const sockaddr*)&m_Addr; }
	sockaddr_in* SockAddrIn() { return &m_Addr; }
	const sockaddr_in* SockAddrIn() const { return &m_Addr; }
	// The four address bytes (network order).
	uint8* GetAddrSocketIn() { return (uint8*)&m_Addr.sin_addr; }
	const uint8* GetAddrSocketIn() const { return (const uint8*)&m_Addr.sin_addr; }
};

// What RecvPacket answers when no datagram is waiting (an empty datagram reads as 0).
enum
{
	NET_RECV_NONE = -1,
};

// ---------------------------------------------------------------------------------
// CNetworkDevice: the abstract datagram device. One owner uses a device from one
// thread. Failures are CCExceptions; would-block is a normal result.
// ---------------------------------------------------------------------------------
class CNetworkDevice : public CReferenceCount
{
	MRTC_DECLARE;

public:
	// Opens the device on the port (0: any free port); flags bit 0 enables broadcast.
	virtual void Create(int _Port, int _Flags) = 0;
	// Parses "host:port"; raises CCException ("Invalid address.", "Invalid port. (%d)"
	// and the look-up errors). Safe on any text.
	virtual CNet_Address GetAddress(CStr _Address) = 0;
	// The blank local address (kind 1, 0.0.0.0, port 0).
	virtual CNet_Address GetLocalAddress() = 0;
	// The broadcast address on the port; raises "Device is not broadcast enabled."
	// for a device opened without broadcast.
	virtual CNet_Address GetBroadcastAddress(int _Port) = 0;
	// Sends _Length bytes (not owned) as one datagram; true when all bytes were taken,
	// false when the device would block.
	virtual bool SendPacket(const CNet_Address& _To, const void* _pData, int _Length) = 0;
	// Reads one datagram of at most _Size bytes into _pBuffer (at least _Size bytes)
	// and its sender into _From; the byte count (0 for an empty datagram), or
	// NET_RECV_NONE when nothing is waiting. Any sender can reach this: the caller
	// checks who sent what.
	virtual int RecvPacket(CNet_Address& _From, void* _pBuffer, int _Size) = 0;
	// A new device of the same kind opened on any free port with flags 0; the caller
	// holds the only reference.
	virtual TPtr<CNetworkDevice> CreateConnectionDevice() = 0;
	// Seconds after which unconfirmed reliable packets are sent again.
	virtual fp64 GetResendTime() { return 0.5; }
};

typedef TPtr<CNetworkDevice> spCNetworkDevice;

// ---------------------------------------------------------------------------------
// CNetworkDevice_Socket_UDP: one non-blocking UDP socket.
// ---------------------------------------------------------------------------------
class CNetworkDevice_Socket_UDP : public CNetworkDevice
{
	MRTC_DECLARE;

public:
	enum
	{
		FLAGS_BROADCAST = 1,
	};

	int m_Socket;	  // -1 when no socket is open
	int m_Port;		  // the port given to Create
	int m_Flags;	  // bit 0: broadcast enabled
	bool m_bStarted;  // this device holds one count of the socket layer's start-up

	CNetworkDevice_Socket_UDP();
	// Closes the socket; errors of the close are caught and only logged.
	~CNetworkDevice_Socket_UDP();

	// Opens the socket; failures before the socket exists raise "Socket error: ...",
	// failures of binding and options leave the device closed and are only logged.
	void Create(int _Port, int _Flags) override;
	CNet_Address GetAddress(CStr _Address) override;
	CNet_Address GetLocalAddress() override;
	CNet_Address GetBroadcastAddress(int _Port) override;
	bool SendPacket(const CNet_Address& _To, const void* _pData, int _Length) override;
	int RecvPacket(CNet_Address& _From, void* _pBuffer, int _Size) override;
	TPtr<CNetworkDevice> CreateConnectionDevice() override;

	// The port the socket is bound to in host order (0 when closed); the system
	// picks it when Create was given port 0.
	int GetBoundPort() const;
	// Closes the socket and gives back the start-up count; a second call does nothing.
	void CleanUp();

	// The number of devices currently holding the socket layer's start-up.
	static int GetStartupCount();
};

// The fixed English text of a socket error code (the Winsock numbering); any other
// code gives "Unknown error code: %.8x".
CStr Net_GetErrorText(int _Code);

// ---------------------------------------------------------------------------------
// Packet types, sizes and connection flags of the wire format.
// ---------------------------------------------------------------------------------
enum
{
	NET_PACKET_NULL = 0,
	NET_PACKET_QUERY = 1,
	NET_PACKET_CONNECTIONINFO = 2,
	NET_PACKET_OPENCONNECTION = 3,
	NET_PACKET_OPENCONNECTIONREPLY = 4,
	NET_PACKET_DATA = 5,
	NET_PACKET_DATACONFIRM = 6,
	NET_PACKET_DATARESEND = 7,
	NET_PACKET_DISCONNECT = 8,
	NET_PACKET_DISCONNECTREPLY = 9,
	NET_PACKET_KEEPALIVE = 10,
	NET_PACKET_DATAUNRELIABLE = 11,
};

enum
{
	NET_PACKET_MAXSIZE = 254,	 // header included
	NET_PACKET_HEADERSIZE = 4,
	NET_PACKET_MAXPAYLOAD = 250,
	NET_PACKET_NAMELEN = 16,	 // server name field, bytes 4-19
	NET_PACKET_INFOOFFSET = 20,	 // connection information data starts here
	NET_PACKET_MAXINFO = 234,	 // information data that fits after the name
	NET_PACKET_REQUESTSIZE = 32, // open-connection request and refusal
	NET_INDEX_NONE = 255,
};

enum
{
	NET_CONNECTION_OPEN = 0x01,
	NET_CONNECTION_RESENDREQUESTED = 0x04,
	NET_CONNECTION_ALLOCATED = 0x08,
	NET_CONNECTION_CONNECTING = 0x10,
	NET_CONNECTION_CONNECTED = 0x20,
	NET_CONNECTION_DISCONNECTING = 0x40,
	NET_CONNECTION_TIMEDOUT = 0x80,
};

// ---------------------------------------------------------------------------------
// CNet_Packet: one packet of at most 254 bytes; byte 0 is the size, byte 1 the type,
// byte 2 the connection index, byte 3 the sequence, then the payload. Only the first
// size bytes travel.
// ---------------------------------------------------------------------------------
class CNet_Packet
{
public:
	uint8 m_Data[NET_PACKET_MAXSIZE];

	// Size 2, type 0, every other byte 0.
	CNet_Packet();
	// The given type and size (clamped to 2 .. 254), other bytes 0.
	CNet_Packet(int _Type, int _Size);
	CNet_Packet(int _Type, int _Size, int _iConnection, int _Sequence);

	int GetSize() const { return m_Data[0]; }
	int GetType() const { return m_Data[1]; }
	int GetIndex() const { return m_Data[2]; }
	int GetSequence() const { return m_Data[3]; }
	uint8* GetPayload() { return m_Data + NET_PACKET_HEADERSIZE; }
	const uint8* GetPayload() const { return m_Data + NET_PACKET_HEADERSIZE; }

	// Zero-terminated text of at most _MaxLen characters at _Offset (bytes beyond the
	// packet are never read).
	CStr GetText(int _Offset, int _MaxLen) const;
	// Writes at most _MaxLen characters of _pText at _Offset and zero-fills the field
	// of _MaxLen + 1 bytes.
	void SetText(int _Offset, int _MaxLen, const char* _pText);

	// The type name followed by ", %d, %d, %d" with bytes 0, 2 and 3, or "Unknown type".
	CStr GetDesc() const;
};

#endif
