// The network interface (CNetwork) and its implementation (CNetworkCore): listen
// devices of a server and a fixed set of connection slots over the reliable-UDP
// transport, pumped by Refresh. Connections are named by their slot index (hCon).
//
// Everything runs on the caller's thread; a busy counter keeps the refreshes that a
// handshake or a close performs from re-entering the operation that runs them.
#ifndef MNETWORK_CORE_H
#define MNETWORK_CORE_H

#include "Network/MNetwork.h"
#include "Misc/MSubSystem.h"
#include "MDA_Vector.h"

#include <functional>

// ---------------------------------------------------------------------------------
// CNet_ServerInfo: one server's answer; free while its address is empty.
// ---------------------------------------------------------------------------------
class CNet_ServerInfo
{
public:
	enum
	{
		NAME_SIZE = 16,
		DATA_SIZE = 236,
	};

	CNet_Address m_Address;
	char m_Name[NAME_SIZE];	 // zero-terminated
	uint8 m_Data[DATA_SIZE]; // connection information data
	int32 m_DataLen;

	CNet_ServerInfo();
	void Clear();
	// Fills the entry from a connection-info packet or an accepting reply (size checked
	// by the caller to be at least 20): name from bytes 4-19, size - 20 bytes of data.
	void Set(const CNet_Address& _From, const CNet_Packet& _Packet);
};

// ---------------------------------------------------------------------------------
// CNet_Connection: one connection slot.
// ---------------------------------------------------------------------------------
class CNet_Connection : public CReferenceCount
{
public:
	enum
	{
		WINDOW = 16,
		PING_SAMPLES = 10,
		SERVERINFO_COUNT = 16,
	};

	uint32 m_Flags;
	CNet_Address m_PeerAddress;
	spCNetworkDevice m_spDevice;
	CNet_Address m_LastSender; // the source of the latest datagram taken from the socket
	fp64 m_LastRecvTime;
	fp64 m_LastSendTime;

	uint32 m_SendHead;
	uint32 m_SendCursor;
	uint32 m_SendTail;
	uint8 m_NextSendSeq;
	uint8 m_TailSeq;
	uint8 m_UnreliableWrite;
	uint8 m_UnreliableRead;
	uint8 m_ExpectedSeq;
	uint8 m_RemoteIndex;

	CNet_Packet m_lSendWindow[WINDOW];
	fp64 m_lSendTimes[WINDOW];
	CNet_Packet m_lRecvSlots[WINDOW];
	CNet_Packet m_lUnreliable[WINDOW];
	fp32 m_lPing[PING_SAMPLES];
	int32 m_iPing;

	int32 m_Rate;
	int32 m_RateCount;
	fp64 m_RateTime;

	TList_Vector<CNet_ServerInfo> m_lServerInfo;

	// The server the latest open-connection request went to (empty before any); its
	// reply must come from that host.
	CNet_Address m_ConnectAddress;
	// Datagrams read from the socket and dropped because they did not come from the
	// peer (or, before there is one, were nothing this slot waits for).
	uint32 m_nStrangerDrops;

	// Flags 0, empty addresses, no device, remote index 255, then a reset at _Now.
	CNet_Connection(fp64 _Now);

	// Window indices and sequences 0, windows, rings and samples cleared, the rate from
	// "NET_RATE" (default 30000, clamped to 500 .. 1000000), the bucket empty at _Now.
	// The remote index is kept.
	void Reset(fp64 _Now);

	// The rate bucket: drains rate x elapsed (elapsed clamped to 0 .. 1 s) and adds
	// _nBytes; the bucket time becomes _Now.
	void Charge(int _nBytes, fp64 _Now);
	// True when a reliable payload of _nBytes fits the budget after a drain at _Now.
	bool RateAllows(int _nBytes, fp64 _Now);

	// True when advancing the head would reach the tail (15 packets in the window).
	bool WindowFull() const { return ((m_SendHead + 1) % WINDOW) == m_SendTail; }

	// Empties the server list and makes 16 free entries.
	void ClearServerInfo();
};

typedef TPtr<CNet_Connection> spCNet_Connection;

// ---------------------------------------------------------------------------------
// CNet_ReplyLimit: how much a listen device may answer, so that forged sources cannot
// turn the server into a reflector. Each host has a bucket of _Rate replies that
// refills at _Rate per second; at most HOSTS hosts are tracked, and a host that finds
// no entry takes a free one, else one whose bucket is full, else the one least
// recently refilled, so no set of hosts can hold the table against a new one. All
// hosts together share one bucket of reply bytes that refills at the byte rate, which
// bounds what every stranger together draws out, however many addresses they use.
// ---------------------------------------------------------------------------------
class CNet_ReplyLimit
{
public:
	enum
	{
		HOSTS = 32,
	};

	class CEntry
	{
	public:
		CNet_Address m_Host; // empty: free
		fp64 m_Time;		 // of the latest refill
		fp64 m_Tokens;		 // replies still allowed
	};
	CEntry m_lEntries[HOSTS];
	bool m_bBytesStarted; // the byte bucket starts full at its first use
	fp64 m_BytesTime;	  // of the latest refill of the byte bucket
	fp64 m_Bytes;		  // reply bytes still allowed, all hosts together

	CNet_ReplyLimit();
	// True (and one reply taken from the host's bucket) when a reply to the host of
	// _To may be sent at _Now with _Rate replies a second (0: none).
	bool Allow(const CNet_Address& _To, fp64 _Now, int _Rate);
	// The same, and the reply's _nBytes also fit the shared byte bucket of _ByteRate
	// bytes a second (0: none), which holds at most a second's worth (and never less
	// than one largest packet); the bytes are taken only when the reply may go.
	bool Allow(const CNet_Address& _To, fp64 _Now, int _Rate, int _nBytes, int _ByteRate);
};

// ---------------------------------------------------------------------------------
// CNet_Listen: one listen device with its queue of pending connection requests.
// ---------------------------------------------------------------------------------
class CNet_Listen : public CReferenceCount
{
public:
	enum
	{
		QUEUE = 8,
	};

	CStr m_Password; // empty: requests are not checked
	spCNetworkDevice m_spDevice;
	CNet_Address m_LastSender;
	CNet_Packet m_lPendingPackets[QUEUE];
	CNet_Address m_lPendingAddress[QUEUE]; // a slot is free while its address is empty
	CNet_ReplyLimit m_ReplyLimit;		   // replies of this device (and re-sent accepts) per host

	// Takes a reference to the device (not null).
	CNet_Listen(CNetworkDevice* _pDevice);
	// The first slot holding a request, -1 when none.
	int FirstPending() const;
};

typedef TPtr<CNet_Listen> spCNet_Listen;

// ---------------------------------------------------------------------------------
// CNetwork: the engine's network interface.
// ---------------------------------------------------------------------------------
class CNetwork : public CReferenceCount, public CSubSystem
{
	MRTC_DECLARE;

public:
	virtual void Create(bool _bFlag, int _nConnections) = 0;
	virtual bool Server_AddListenDevice(int _DeviceID, CStr _Settings, int _Value) = 0;
	virtual bool Server_AddListenDevice(spCNetworkDevice _spDevice, int _Value) = 0;
	virtual void Server_SetConnectionInfo(CStr _Name, const void* _pData, int _Length) = 0;
	virtual int Server_ClearInfo() = 0;
	virtual bool Server_Connection_Avail() = 0;
	virtual int Server_Connection_Peek(void* _pData, int _Size) = 0;
	virtual int Server_Connection_Accept() = 0;
	virtual void Server_Connection_Refuse() = 0;
	virtual int Client_Create(int _DeviceID, int _DeviceFlags) = 0;
	virtual void Client_Destroy(int _hCon) = 0;
	virtual CNet_Address Client_GetAddress(int _hCon, CStr _Address) = 0;
	virtual bool Client_QueryConnection(int _hCon, int _Port) = 0;
	virtual bool Client_ServerInfoAvail(int _hCon) = 0;
	virtual const char* Client_GetServerInfo(int _hCon, CNet_Address& _Address, char* _pData, int& _Length) = 0;
	virtual CNet_ServerInfo* Client_OpenConnection(int _hCon, const CNet_Address& _Server) = 0;
	virtual int GetConnectionStatus(int _hCon) = 0;
	virtual fp32 GetPing(int _hCon) = 0;
	virtual bool SendPacket(int _hCon, const void* _pData, int _Size) = 0;
	virtual int ReceivePacket(int _hCon, void* _pBuffer) = 0;
	virtual bool SendUnreliable(int _hCon, const void* _pData, int _Size) = 0;
	virtual int ReceiveUnreliable(int _hCon, void* _pBuffer) = 0;
	virtual void SetConnectionRate(int _hCon, int _Rate) = 0;
	virtual bool FlushSendQueue(int _hCon) = 0;
	virtual void Refresh() = 0;
	virtual void CloseConnection(int _hCon) = 0;
};

// ---------------------------------------------------------------------------------
// CNetworkCore
// ---------------------------------------------------------------------------------
class CNetworkCore : public CNetwork
{
	MRTC_DECLARE;

public:
	enum
	{
		DEVICE_UDP = 1,
		DEFAULT_PORT = 28000,
		DEFAULT_REPLYRATE = 4,		 // replies of a listen device to one host per second
		DEFAULT_REPLYBYTES = 4096,	 // reply bytes of a listen device per second, all hosts
		DEFAULT_HOSTPENDING = 2,	 // pending requests of one host address
		DEFAULT_HOSTCONNECTIONS = 4, // connection slots of one host address off the local machine
	};

	TList_Vector<spCNet_Listen> m_lspListen;
	TList_Vector<spCNet_Connection> m_lspConnections;
	int m_nConnections;
	TList_Vector<uint8> m_lInfoData; // connection information data (at most 234 bytes)
	CStr m_ServerName;
	int32 m_Busy;
	bool m_bCreateFlag;
	fp64 m_Now;
	bool m_bLog;
	// Replies a listen device sends to one host per second (connection information,
	// refusals, re-sent accepting replies): "NET_REPLYRATE", default 4, 0 .. 1000.
	int m_ReplyRate;
	// Reply bytes a listen device sends per second, all hosts together (the same
	// replies): "NET_REPLYBYTES", default 4096, 0 .. 1000000 (0 answers nobody).
	int m_ReplyBytes;
	// Pending requests one host address may have waiting, whatever source ports it
	// uses, over every listen device: "NET_HOSTPENDING", default 2, 1 .. 8.
	int m_HostPending;
	// Connection slots one host address may hold, pending requests included:
	// "NET_HOSTCONNECTIONS", 0 = unbounded, 1 .. 255; without it (or negative, kept
	// as -1) unbounded for hosts of the local machine (127.0.0.0/8, which only the
	// machine itself can send from, so local tests and split-screen hosts keep
	// working) and 4 for every other host.
	int m_HostConnections;
	ISystemServices* m_pSystem; // the system this core joined; not owned

	// Creates the device for Server_AddListenDevice and Client_Create (unopened); null
	// when it cannot. Default: "CNetworkDevice_Socket_UDP" by class name. Tests put an
	// in-process device here.
	std::function<spCNetworkDevice()> m_DeviceFactory;
	// Called on every turn of the waits of the handshake and the close (which run on
	// the clock); default: sleeps 1 ms. Tests advance a fake clock here.
	std::function<void()> m_WaitHook;

	CNetworkCore();
	// Leaves the system's subsystem list ("No system." when it is gone; caught and
	// logged here, since a destructor must not throw) and releases everything.
	~CNetworkCore();

	void Create(bool _bFlag, int _nConnections) override;
	bool Server_AddListenDevice(int _DeviceID, CStr _Settings, int _Value) override;
	bool Server_AddListenDevice(spCNetworkDevice _spDevice, int _Value) override;
	// _pData (not owned, may be null) of at most 234 bytes is copied; longer data
	// raises "Connection information too long. (%d)".
	void Server_SetConnectionInfo(CStr _Name, const void* _pData, int _Length) override;
	int Server_ClearInfo() override;
	bool Server_Connection_Avail() override;
	int Server_Connection_Peek(void* _pData, int _Size) override;
	int Server_Connection_Accept() override;
	void Server_Connection_Refuse() override;
	int Client_Create(int _DeviceID, int _DeviceFlags) override;
	void Client_Destroy(int _hCon) override;
	CNet_Address Client_GetAddress(int _hCon, CStr _Address) override;
	bool Client_QueryConnection(int _hCon, int _Port) override;
	bool Client_ServerInfoAvail(int _hCon) override;
	// _pData must hold 236 bytes; the returned name lives until the entry is reused.
	const char* Client_GetServerInfo(int _hCon, CNet_Address& _Address, char* _pData, int& _Length) override;
	CNet_ServerInfo* Client_OpenConnection(int _hCon, const CNet_Address& _Server) override;
	int GetConnectionStatus(int _hCon) override;
	fp32 GetPing(int _hCon) override;
	bool SendPacket(int _hCon, const void* _pData, int _Size) override;
	// _pBuffer must hold 250 bytes.
	int ReceivePacket(int _hCon, void* _pBuffer) override;
	bool SendUnreliable(int _hCon, const void* _pData, int _Size) override;
	// _pBuffer must hold 250 bytes.
	int ReceiveUnreliable(int _hCon, void* _pBuffer) override;
	void SetConnectionRate(int _hCon, int _Rate) override;
	bool FlushSendQueue(int _hCon) override;
	void Refresh() override;
	void CloseConnection(int _hCon) override;

	void OnRefresh(int _Context) override;
	void OnBusy(int _Context) override;

	// Diagnostic: sends one datagram of random length (0 .. 255, nothing for 0) and
	// random bytes to the address through the device.
	void SpoofPacket(CNetworkDevice* _pDevice, const CNet_Address& _To);

	// The protocol steps (see MNetwork_Protocol.cpp).
	void Connection_ReceivePackets(int _hCon);
	bool Connection_Flush(CNet_Connection* _pCon);
	void Connection_HandlePacket(int _hCon, CNet_Connection* _pCon, const CNet_Packet& _Packet);
	// Whether a datagram from _From is the connection's business: on an established
	// connection only its peer's are, whatever they claim to be; before that only a
	// reply from the host the request went to and answers to a query.
	static bool Connection_IsFromPeer(const CNet_Connection* _pCon, const CNet_Address& _From, const CNet_Packet& _Packet);
	void Listen_ReceivePackets(CNet_Listen* _pListen);
	// _Length is the datagram's length (the packet's size byte may be smaller).
	void Listen_HandlePacket(CNet_Listen* _pListen, const CNet_Packet& _Packet, int _Length);
	// Sends a reply of the listen device to _To unless the host has had its share of
	// replies this second or the device its share of reply bytes; false when it was
	// not sent.
	bool Listen_Reply(CNet_Listen* _pListen, CNetworkDevice* _pDevice, const CNet_Address& _To, const CNet_Packet& _Packet);
	// Sends a packet through the connection's device to its peer; false when the
	// device would block or the connection has no device.
	bool Connection_Send(CNet_Connection* _pCon, const CNet_Packet& _Packet);
	// Requests of _Host's address waiting on every listen device, and slots whose
	// peer is on that address (allocated ones: a closed connection holds its slot
	// until it is destroyed).
	int HostPendingCount(const CNet_Address& _Host) const;
	int HostConnectionCount(const CNet_Address& _Host) const;
	// The slots _Host's address may hold (see m_HostConnections); 0 = unbounded.
	int HostConnectionLimit(const CNet_Address& _Host) const;
	// An accepting reply for slot _hCon (name and information data).
	CNet_Packet MakeAcceptReply(int _hCon) const;
	// A refusal (size 32, byte 2 = 255) with the reason.
	static CNet_Packet MakeRefusal(const char* _pReason);

protected:
	// The slot's record, range-checked; null for a slot without a record.
	CNet_Connection* GetConnection(int _hCon);
	// The slot's record when connected, else "Not connected." from _pFunc.
	CNet_Connection* GetConnected(int _hCon, const char* _pFunc);
	void Log(const CStr& _Line);
	void Wait();
};

// Reads one datagram (at most 254 bytes) from the device into the packet: the
// datagram's length (2 .. 254) for a packet whose size byte is 2 .. that length, 0
// when nothing is waiting, -1 for a datagram that breaks that rule, an empty one
// included (to be ignored). Bytes past the size are zeroed. Safe on any datagram.
int Net_ReadPacket(CNetworkDevice* _pDevice, CNet_Address& _From, CNet_Packet& _Packet);

#endif
