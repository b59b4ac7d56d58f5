// The endpoint value, the abstract device's registration and the UDP socket device.
//
// The sockets are POSIX UDP sockets behind the small NNetSocket layer below; its
// errors are reported with the Winsock numbering, so the texts the engine prints stay
// attached to the same conditions on every platform.
#include "Network/MNetwork.h"
#include "Misc/MConsole_Write.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

// Turns host text into IPv4 endpoints and moves datagrams through one non-blocking UDP socket per
// device. Create opens, binds and configures the socket; SendPacket and RecvPacket then work on it
// until CleanUp, which the destructor also runs. The NNetSocket functions return failures as
// numbers, and the device methods either treat a number as "nothing now" or throw it as text.
// Devices share one start-up count, raised by Create and lowered by CleanUp, with a flag in each
// device keeping the two in step.
MRTC_IMPLEMENT_UNREGISTERED(CNetworkDevice, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CNetworkDevice_Socket_UDP, CReferenceCount);

// ---------------------------------------------------------------------------------
// CNet_Address
// ---------------------------------------------------------------------------------
void CNet_Address::Clear()
{
	m_Kind = KIND_EMPTY;
	// The whole structure is zeroed, padding included, because IsEqual compares it byte by byte.
	memset(&m_Addr, 0, sizeof(m_Addr));
}

// The four numbers go in by position, first dotted number first, which is the order IsLoopback and
// GetString read them back. The port is cut to 16 bits without a check, so 65537 would become 1.
CNet_Address CNet_Address::FromIPv4(uint8 _a, uint8 _b, uint8 _c, uint8 _d, int _Port)
{
	CNet_Address Addr;
	Addr.m_Kind = KIND_IPV4;
	Addr.m_Addr.sin_family = AF_INET;
	Addr.m_Addr.sin_port = htons(uint16(_Port));
	uint8* p = Addr.GetAddrSocketIn();
	p[0] = _a;
	p[1] = _b;
	p[2] = _c;
	p[3] = _d;
	return Addr;
}

// Host, port and the unused bytes of the socket structure all take part in the comparison. Code
// that fills an address must therefore leave the unused bytes zero, or two equal endpoints compare
// as different.
int CNet_Address::IsEqual(const CNet_Address& _Other) const
{
	return (m_Kind == _Other.m_Kind && memcmp(&m_Addr, &_Other.m_Addr, sizeof(m_Addr)) == 0) ? 1 : 0;
}

// The port is ignored, so two sockets on one machine match. Two empty addresses do not match here,
// although two cleared ones are equal under IsEqual.
bool CNet_Address::IsSameHost(const CNet_Address& _Other) const
{
	return m_Kind == KIND_IPV4 && _Other.m_Kind == KIND_IPV4 && m_Addr.sin_addr.s_addr == _Other.m_Addr.sin_addr.s_addr;
}

bool CNet_Address::IsReachable() const
{
	return m_Kind == KIND_IPV4 && m_Addr.sin_port != 0 && m_Addr.sin_addr.s_addr != htonl(INADDR_ANY) &&
		m_Addr.sin_addr.s_addr != htonl(INADDR_BROADCAST);
}

// The whole 127.x.x.x block counts as loopback, not just 127.0.0.1.
bool CNet_Address::IsLoopback() const
{
	return m_Kind == KIND_IPV4 && GetAddrSocketIn()[0] == 127;
}

CStr CNet_Address::GetString() const
{
	if (m_Kind != KIND_IPV4)
		return CStr("Invalid address");
	const uint8* p = GetAddrSocketIn();
	return CStr("%d.%d.%d.%d:%d", p[0], p[1], p[2], p[3], int(ntohs(m_Addr.sin_port)));
}

int CNet_Address::GetPort() const
{
	// 0 stands both for an address that is not IPv4 and for an IPv4 address whose port was never
	// set.
	return (m_Kind == KIND_IPV4) ? int(ntohs(m_Addr.sin_port)) : 0;
}

// ---------------------------------------------------------------------------------
// Error texts
// ---------------------------------------------------------------------------------
CStr Net_GetErrorText(int _Code)
{
	struct CErrorText
	{
		int m_Code;
		const char* m_pText;
	};
	static const CErrorText s_lTexts[] = {
		{10004, "Interrupted function call."},
		{10013, "Permission denied."},
		{10014, "Bad address."},
		{10022, "Invalid argument."},
		{10024, "Too many files open."},
		{10035, "Resource temporarily unavailable."},
		{10036, "Operation in progress."},
		{10037, "Operation already in progress."},
		{10038, "Socket operation on non-socket."},
		{10039, "Destination address required."},
		{10040, "Invalid message size."},
		{10041, "Invalid protocol type for socket."},
		{10042, "Bad protocal option."},
		{10043, "Protocol not supported."},
		{10045, "Operation not supported."},
		{10046, "Protocol family not supported."},
		{10047, "Address family not supported by protocol family."},
		{10048, "Address already in use."},
		{10049, "Cannot assign requested address."},
		{10050, "Network is down."},
		{10051, "Network unreachable."},
		{10052, "Network dropped connection on reset."},
		{10054, "Connection reseted by peer."},
		{10055, "No buffer space available."},
		{10056, "Socket is already connected."},
		{10057, "Socket not connected."},
		{10058, "Cannot send after shutdown."},
		{10061, "Connection refused."},
		{10064, "Host is down."},
		{10065, "Host unreachable."},
		{10067, "Too many protocols."},
		{10091, "Network subsystem is unavailable."},
		{10092, "WINSOCK.DLL version out of range."},
		{10093, "Successful WSAStartup not yet performed."},
		{10101, "Graceful shutdown in progress."},
		{11001, "Host not found."},
		{11002, "Non-authoritative host not found."},
		{11003, "This is a non-recoverable error."},
		{11004, "Valid name, no data record of requested type."},
	};
	for (const CErrorText& Entry : s_lTexts)
		if (Entry.m_Code == _Code)
			return CStr(Entry.m_pText);
	// MapErrno passes unmapped errno values through, so they end up here and print in hexadecimal:
	// 92 gives "0000005c".
	return CStr("Unknown error code: %.8x", _Code);
}

// ---------------------------------------------------------------------------------
// NNetSocket: the narrow socket layer. Every call returns the Winsock-numbered error
// of the failure (0 on success); errno is cleared once it has been read.
// ---------------------------------------------------------------------------------
namespace NNetSocket
{
enum
{
	// These codes have names because the device does not treat them as failures: SendPacket tests
	// the first, RecvPacket tests all three.
	ERR_WOULDBLOCK = 10035,
	ERR_CONNRESET = 10054,
	ERR_CONNREFUSED = 10061,
};

// Several errno values share one number, for example EACCES and EPERM both give 10013, so the
// mapping cannot be reversed. On Linux EWOULDBLOCK equals EAGAIN, so a separate case for it would
// not compile.
int MapErrno(int _Errno)
{
	switch (_Errno)
	{
	case EINTR: return 10004;
	case EACCES: return 10013;
	case EPERM: return 10013;
	case EFAULT: return 10014;
	case EINVAL: return 10022;
	case EMFILE: return 10024;
	case ENFILE: return 10024;
	case EAGAIN: return ERR_WOULDBLOCK;
	case EINPROGRESS: return 10036;
	case EALREADY: return 10037;
	case ENOTSOCK: return 10038;
	case EBADF: return 10038;
	case EDESTADDRREQ: return 10039;
	case EMSGSIZE: return 10040;
	case EPROTOTYPE: return 10041;
	case ENOPROTOOPT: return 10042;
	case EPROTONOSUPPORT: return 10043;
	case EOPNOTSUPP: return 10045;
	case EPFNOSUPPORT: return 10046;
	case EAFNOSUPPORT: return 10047;
	case EADDRINUSE: return 10048;
	case EADDRNOTAVAIL: return 10049;
	case ENETDOWN: return 10050;
	case ENETUNREACH: return 10051;
	case ENETRESET: return 10052;
	case ECONNRESET: return ERR_CONNRESET;
	case ENOBUFS: return 10055;
	case ENOMEM: return 10055;
	case EISCONN: return 10056;
	case ENOTCONN: return 10057;
	case ESHUTDOWN: return 10058;
	case EPIPE: return 10058;
	case ECONNREFUSED: return ERR_CONNREFUSED;
	case EHOSTDOWN: return 10064;
	case EHOSTUNREACH: return 10065;
	default: return _Errno;
	}
}

// Must run directly after the failing call, since another library call may overwrite errno.
// Reading also clears it, so a second call in a row returns 0, which callers take as success.
int LastError()
{
	int Code = MapErrno(errno);
	errno = 0;
	return Code;
}

int Open(int& _Socket)
{
	_Socket = socket(AF_INET, SOCK_DGRAM, 0);
	return (_Socket < 0) ? LastError() : 0;
}

// Listens on every local interface. Port 0 lets the system choose a free port, which BoundPort can
// then report.
int Bind(int _Socket, int _Port)
{
	sockaddr_in Addr;
	memset(&Addr, 0, sizeof(Addr));
	Addr.sin_family = AF_INET;
	Addr.sin_port = htons(uint16(_Port));
	Addr.sin_addr.s_addr = htonl(INADDR_ANY);
	return (bind(_Socket, (sockaddr*)&Addr, sizeof(Addr)) != 0) ? LastError() : 0;
}

int SetOption(int _Socket, int _Option, int _Value)
{
	return (setsockopt(_Socket, SOL_SOCKET, _Option, &_Value, sizeof(_Value)) != 0) ? LastError() : 0;
}

int SetNonBlocking(int _Socket)
{
	// The current flags are read first and O_NONBLOCK is added to them; writing O_NONBLOCK alone
	// would drop other status flags already set.
	int Flags = fcntl(_Socket, F_GETFL, 0);
	if (Flags < 0 || fcntl(_Socket, F_SETFL, Flags | O_NONBLOCK) != 0)
		return LastError();
	return 0;
}

// _nSent receives the bytes taken (0 on failure).
int SendTo(int _Socket, const void* _pData, int _Length, const sockaddr_in& _To, int& _nSent)
{
	// MSG_NOSIGNAL makes a broken socket come back as an error code instead of raising SIGPIPE,
	// whose default action ends the process.
	ssize_t n = sendto(_Socket, _pData, size_t(_Length), MSG_NOSIGNAL, (const sockaddr*)&_To, sizeof(_To));
	_nSent = (n < 0) ? 0 : int(n);
	return (n < 0) ? LastError() : 0;
}

// _nRead receives the bytes read (0 on failure); datagrams longer than _Size are cut.
int RecvFrom(int _Socket, void* _pBuffer, int _Size, sockaddr_in& _From, int& _nRead)
{
	// The length goes in as the room available and comes out as the size written, so it has to be
	// set before every call.
	socklen_t Len = sizeof(_From);
	// Zeroing first keeps bytes that the system does not write from upsetting the bytewise
	// comparison in CNet_Address::IsEqual.
	memset(&_From, 0, sizeof(_From));
	ssize_t n = recvfrom(_Socket, _pBuffer, size_t(_Size), 0, (sockaddr*)&_From, &Len);
	_nRead = (n < 0) ? 0 : int(n);
	return (n < 0) ? LastError() : 0;
}

int Shutdown(int _Socket)
{
	// A datagram socket that was never connected answers ENOTCONN; that is not a fault
	// of the close.
	if (shutdown(_Socket, SHUT_RDWR) != 0 && errno != ENOTCONN)
		return LastError();
	// Wipes a tolerated ENOTCONN so that a later errno read cannot mistake it for a new failure.
	errno = 0;
	return 0;
}

int Close(int _Socket)
{
	return (close(_Socket) != 0) ? LastError() : 0;
}

// Returns the port in host byte order, or 0 when the system cannot tell. The error itself is
// dropped and errno cleared.
int BoundPort(int _Socket)
{
	sockaddr_in Addr;
	socklen_t Len = sizeof(Addr);
	if (getsockname(_Socket, (sockaddr*)&Addr, &Len) != 0)
	{
		errno = 0;
		return 0;
	}
	return ntohs(Addr.sin_port);
}

// Resolves a host name to its first IPv4 address; the Winsock-numbered look-up error.
int LookUp(const char* _pHost, uint8 _Addr[4], int& _AddrLen, bool& _bAny)
{
	addrinfo Hints;
	memset(&Hints, 0, sizeof(Hints));
	Hints.ai_family = AF_INET;
	// Without a socket type, getaddrinfo may list the same address once for each type it knows.
	Hints.ai_socktype = SOCK_DGRAM;
	addrinfo* pResult = nullptr;
	int Err = getaddrinfo(_pHost, nullptr, &Hints, &pResult);
	if (Err != 0)
	{
		// getaddrinfo reports its own EAI codes rather than errno, so MapErrno does not apply. On
		// this path no list exists to free and the output parameters keep the caller's values.
		switch (Err)
		{
		case EAI_NONAME: return 11001;
		case EAI_AGAIN: return 11002;
		case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
		case EAI_NODATA: return 11004;
#endif
		default: return 11003;
		}
	}
	_bAny = false;
	_AddrLen = 0;
	if (pResult && pResult->ai_addr)
	{
		// Found and length are reported separately, so that GetAddress can tell "no address at
		// all" from "address of the wrong size".
		_bAny = true;
		if (pResult->ai_addr->sa_family == AF_INET)
		{
			_AddrLen = 4;
			memcpy(_Addr, &((const sockaddr_in*)pResult->ai_addr)->sin_addr, 4);
		}
		else
			_AddrLen = int(pResult->ai_addrlen);
	}
	freeaddrinfo(pResult);
	return 0;
}
} // namespace NNetSocket

// ---------------------------------------------------------------------------------
// CNetworkDevice_Socket_UDP
// ---------------------------------------------------------------------------------
namespace
{
// Devices holding the socket layer's start-up; only changed on the main thread.
int g_NetStartupCount = 0;

CStr SocketErrorText(int _Code)
{
	return CStr("Socket error: ") + Net_GetErrorText(_Code);
}
} // namespace

// -1 marks a closed device because 0 is a valid descriptor; the other methods therefore test for a
// negative value.
CNetworkDevice_Socket_UDP::CNetworkDevice_Socket_UDP() : m_Socket(-1), m_Port(0), m_Flags(0), m_bStarted(false)
{
}

// CleanUp throws when shutdown or close fails, and an exception leaving a destructor would end the
// program.
CNetworkDevice_Socket_UDP::~CNetworkDevice_Socket_UDP()
{
	try
	{
		CleanUp();
	}
	catch (CCException&)
	{
		// Already logged by the exception itself.
	}
}

int CNetworkDevice_Socket_UDP::GetStartupCount()
{
	return g_NetStartupCount;
}

// The two kinds of failure end differently. If the socket cannot be opened, the exception reaches
// the caller; if binding or an option fails, the exception is caught here and Create returns
// normally with the device closed. A normal return is thus no proof of an open socket:
// GetBoundPort then gives 0 and SendPacket throws.
void CNetworkDevice_Socket_UDP::Create(int _Port, int _Flags)
{
	m_Flags = _Flags;
	// The POSIX socket layer needs no start-up; the count still follows the devices so
	// that the last close is the one that ends it.
	if (!m_bStarted)
	{
		// The flag lets one device add at most one to the shared count, however often Create runs
		// before CleanUp.
		m_bStarted = true;
		g_NetStartupCount++;
	}

	// A local variable takes the new descriptor, so a failed open never writes its -1 into
	// m_Socket.
	int Socket = -1;
	int Err = NNetSocket::Open(Socket);
	if (Err)
	{
		CleanUp();
		ThrowError("Create", SocketErrorText(Err).Str());
	}
	m_Socket = Socket;
	m_Port = _Port;

	try
	{
		// The throws in this block serve as jumps to the catch below, which closes the
		// half-configured socket.
		if ((Err = NNetSocket::Bind(m_Socket, _Port)) != 0)
			ThrowError("- (bind)", SocketErrorText(Err).Str());
		if ((Err = NNetSocket::SetOption(m_Socket, SO_RCVBUF, 4096)) != 0)
			ThrowError("- (setsockopt, RCVBUF)", SocketErrorText(Err).Str());
		if ((Err = NNetSocket::SetOption(m_Socket, SO_SNDBUF, 4096)) != 0)
			ThrowError("- (setsockopt, SNDBUF)", SocketErrorText(Err).Str());
		// The system refuses to send to the broadcast address unless this option is set, so the
		// endpoint from GetBroadcastAddress depends on it.
		if ((m_Flags & FLAGS_BROADCAST) && (Err = NNetSocket::SetOption(m_Socket, SO_BROADCAST, 1)) != 0)
			ThrowError("- (setsockopt, BROADCAST)", SocketErrorText(Err).Str());
		// RecvPacket relies on this to answer NET_RECV_NONE at once; on a blocking socket it would
		// wait for a datagram.
		if ((Err = NNetSocket::SetNonBlocking(m_Socket)) != 0)
			ThrowError("- (ioctlsocket, FIONBIO)", SocketErrorText(Err).Str());
	}
	catch (CCException&)
	{
		// The exception has logged itself; the device stays closed.
		try
		{
			// Closing may fail and throw as well; the inner catch keeps that second exception from
			// leaving Create.
			CleanUp();
		}
		catch (CCException&)
		{
		}
	}
}

CNet_Address CNetworkDevice_Socket_UDP::GetAddress(CStr _Address)
{
	CStr Rest = _Address;
	CStr Host = Rest.GetStrSep(":");
	if (Host.Len() == 0)
		ThrowError("GetAddress", "Invalid address.");

	// The port text must be a plain decimal number; anything else reads as 0, as the
	// engine's integer conversion does.
	int64 Port = 0;
	{
		// Reading stops at the first character that is not a digit: "80x" gives 80, and an empty
		// text gives 0.
		const char* p = Rest.Str();
		while (*p == ' ' || *p == '\t')
			p++;
		bool bNeg = false;
		if (*p == '-' || *p == '+')
			bNeg = (*p++ == '-');
		// The bound stops the loop before the 64-bit value can overflow. It can reach at most
		// 21474836479, which the range check then rejects.
		while (*p >= '0' && *p <= '9' && Port <= 0x7fffffff)
			Port = Port * 10 + (*p++ - '0');
		if (bNeg)
			Port = -Port;
	}
	// Port 0 passes, even though IsReachable will call such an address unreachable. The value is
	// clamped for the message so that it fits the int being printed.
	if (Port < 0 || Port > 65535)
		ThrowError("GetAddress", CStr("Invalid port. (%d)", int(Port < -0x7fffffff ? -0x7fffffff : (Port > 0x7fffffff ? 0x7fffffff : Port))).Str());

	CNet_Address Addr;
	Addr.m_Kind = CNet_Address::KIND_IPV4;
	Addr.m_Addr.sin_family = AF_INET;
	Addr.m_Addr.sin_port = htons(uint16(Port));

	const char* pHost = Host.Str();
	// The first character decides the route. A name that starts with a digit, such as "1host", is
	// never looked up and fails as an invalid address.
	if (pHost[0] >= '0' && pHost[0] <= '9')
	{
		in_addr_t IP = inet_addr(pHost);
		// inet_addr answers INADDR_NONE for a bad text, so the dotted broadcast
		// address reads as invalid too.
		if (IP == INADDR_NONE)
			ThrowError("GetAddress", "Invalid address.");
		// inet_addr already answers in network byte order, so no htonl is applied.
		Addr.m_Addr.sin_addr.s_addr = IP;
		return Addr;
	}

	uint8 lIP[4] = {0, 0, 0, 0};
	int AddrLen = 0;
	bool bAny = false;
	int Err = NNetSocket::LookUp(pHost, lIP, AddrLen, bAny);
	if (Err)
		ThrowError("GetAddress", SocketErrorText(Err).Str());
	if (!bAny)
		ThrowError("GetAddress", "No addresses returned in HOSTENT.");
	if (AddrLen != 4)
		ThrowError("GetAddress", CStr("Invalid address size. (%d)", AddrLen).Str());
	ConsoleWrite(CStr("Host addresses for ") + Host);
	memcpy(Addr.GetAddrSocketIn(), lIP, 4);
	return Addr;
}

// Sets just the kind and the family; the machine is not asked for its address, and the bound port
// is available from GetBoundPort instead.
CNet_Address CNetworkDevice_Socket_UDP::GetLocalAddress()
{
	CNet_Address Addr;
	Addr.m_Kind = CNet_Address::KIND_IPV4;
	Addr.m_Addr.sin_family = AF_INET;
	return Addr;
}

CNet_Address CNetworkDevice_Socket_UDP::GetBroadcastAddress(int _Port)
{
	// Tests the flag given to Create rather than the socket, so the call works even while the
	// device is closed.
	if (!(m_Flags & FLAGS_BROADCAST))
		ThrowError("GetBroadcastAddress", "Device is not broadcast enabled.");
	return CNet_Address::FromIPv4(255, 255, 255, 255, _Port);
}

// False means the datagram did not go out in full, usually because the send buffer is full, and
// the caller may try again later. Other errors throw, and a closed device reports 10038 without a
// system call.
bool CNetworkDevice_Socket_UDP::SendPacket(const CNet_Address& _To, const void* _pData, int _Length)
{
	if (m_Socket < 0)
		ThrowError("SendPacket", SocketErrorText(10038).Str());
	int nSent = 0;
	int Err = NNetSocket::SendTo(m_Socket, _pData, _Length, _To.m_Addr, nSent);
	if (Err == NNetSocket::ERR_WOULDBLOCK)
		return false;
	if (Err)
		ThrowError("SendPacket", SocketErrorText(Err).Str());
	return nSent == _Length;
}

// Returns the byte count, and 0 is a real result, so callers must compare with NET_RECV_NONE to
// detect "nothing there". _From is written only when a datagram arrived, because the sender is
// collected in a local first.
int CNetworkDevice_Socket_UDP::RecvPacket(CNet_Address& _From, void* _pBuffer, int _Size)
{
	if (m_Socket < 0)
		ThrowError("RecvPacket", SocketErrorText(10038).Str());
	int nRead = 0;
	CNet_Address From;
	int Err = NNetSocket::RecvFrom(m_Socket, _pBuffer, _Size, From.m_Addr, nRead);
	// A refused earlier datagram shows up as a reset (Winsock) or a refusal (POSIX);
	// neither is a fault of this read, and neither is a datagram.
	if (Err == NNetSocket::ERR_WOULDBLOCK || Err == NNetSocket::ERR_CONNRESET || Err == NNetSocket::ERR_CONNREFUSED)
		return NET_RECV_NONE;
	if (Err)
		ThrowError("RecvPacket", SocketErrorText(Err).Str());
	// RecvFrom fills the raw socket structure alone; without the kind, the sender would not count
	// as an IPv4 address.
	From.m_Kind = CNet_Address::KIND_IPV4;
	_From = From;
	return nRead; // 0 for an empty datagram
}

// The new device gets a port chosen by the system and no flags, so GetBroadcastAddress throws on
// it. The smart pointer holds it before Create runs, so an exception from Create does not leak it.
TPtr<CNetworkDevice> CNetworkDevice_Socket_UDP::CreateConnectionDevice()
{
	TPtr<CNetworkDevice> spDevice = new CNetworkDevice_Socket_UDP;
	spDevice->Create(0, 0);
	return spDevice;
}

// Asks the system rather than returning m_Port, which stays 0 when the system picked the port.
int CNetworkDevice_Socket_UDP::GetBoundPort() const
{
	return (m_Socket < 0) ? 0 : NNetSocket::BoundPort(m_Socket);
}

// Releases everything first and reports afterwards, so the device is closed and uncounted even
// when this throws. Calling it on a closed device does nothing.
void CNetworkDevice_Socket_UDP::CleanUp()
{
	int Err = 0, ErrClose = 0;
	if (m_Socket >= 0)
	{
		int Socket = m_Socket;
		// Cleared before the system calls, so a second CleanUp, for example from the destructor
		// after a throw, cannot close a descriptor number that may by then belong to something
		// else.
		m_Socket = -1;
		Err = NNetSocket::Shutdown(Socket);
		ErrClose = NNetSocket::Close(Socket);
	}
	// The start-up count is given back even when the close failed, so a failing
	// socket never keeps the layer started.
	if (m_bStarted)
	{
		m_bStarted = false;
		if (g_NetStartupCount > 0)
			g_NetStartupCount--;
	}
	// When both steps failed, the shutdown error is the one thrown and the close error is dropped.
	if (Err)
		ThrowError("CleanUp (shutdown)", SocketErrorText(Err).Str());
	if (ErrClose)
		ThrowError("CleanUp (closesocket)", SocketErrorText(ErrClose).Str());
}
