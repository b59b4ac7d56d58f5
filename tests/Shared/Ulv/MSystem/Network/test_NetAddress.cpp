// The endpoint value, the address text rules, the error texts and the UDP socket
// device over 127.0.0.1.
#include "Network/MNetwork.h"
#include "Network/MNetwork_Loopback.h"

#include "MRTC_ObjectManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using NTestSupport::MessageOf;

TEST(NetAddress, ParseAndPrint)
{
	struct CCase
	{
		const char* m_pText;
		const char* m_pPrinted; // null: the parse throws m_pError
		const char* m_pError;
	};
	const CCase lCases[] = {
		{"192.168.1.5:28000", "192.168.1.5:28000", nullptr},
		{"10.0.0.7:28000", "10.0.0.7:28000", nullptr},
		{"127.0.0.1", "127.0.0.1:0", nullptr},
		{"127.0.0.1:", "127.0.0.1:0", nullptr},
		{"127.0.0.1:65535", "127.0.0.1:65535", nullptr},
		{":28000", nullptr, "Invalid address."},
		{"", nullptr, "Invalid address."},
		{"127.0.0.1:70000", nullptr, "Invalid port. (70000)"},
		{"127.0.0.1:-1", nullptr, "Invalid port. (-1)"},
		{"255.255.255.255:28000", nullptr, "Invalid address."},
		{"1.2.3.x:5", nullptr, "Invalid address."},
	};
	CNetworkDevice_Socket_UDP Device;
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText);
		if (Case.m_pPrinted)
		{
			CNet_Address Addr = Device.GetAddress(CStr(Case.m_pText));
			EXPECT_EQ(Addr.m_Kind, 1);
			EXPECT_EQ(Addr.m_Addr.sin_family, AF_INET);
			EXPECT_STREQ(Addr.GetString().Str(), Case.m_pPrinted);
		}
		else
			EXPECT_EQ(MessageOf([&] { Device.GetAddress(CStr(Case.m_pText)); }), Case.m_pError);
	}
}

TEST(NetAddress, PortAndAddressAreInNetworkOrder)
{
	CNetworkDevice_Socket_UDP Device;
	CNet_Address Addr = Device.GetAddress(CStr("192.168.1.5:28000"));
	const uint8* pPort = (const uint8*)&Addr.m_Addr.sin_port;
	EXPECT_EQ(pPort[0], 28000 >> 8);
	EXPECT_EQ(pPort[1], 28000 & 255);
	const uint8* p = Addr.GetAddrSocketIn();
	EXPECT_EQ(p[0], 192);
	EXPECT_EQ(p[3], 5);
	EXPECT_EQ(Addr.GetPort(), 28000);
}

TEST(NetAddress, EmptyAndEquality)
{
	CNet_Address Empty;
	EXPECT_EQ(Empty.m_Kind, 0);
	EXPECT_STREQ(Empty.GetString().Str(), "Invalid address");

	CNet_Address a = CNet_Address::FromIPv4(127, 0, 0, 1, 5000);
	CNet_Address b = a;
	EXPECT_EQ(a.IsEqual(b), 1);
	b.m_Addr.sin_zero[3] = 1; // same address and port, different trailing bytes
	EXPECT_EQ(a.IsEqual(b), 0);
	CNet_Address c = CNet_Address::FromIPv4(127, 0, 0, 1, 5001);
	EXPECT_EQ(a.IsEqual(c), 0);
	CNet_Address d = a;
	d.m_Kind = 0;
	EXPECT_EQ(a.IsEqual(d), 0);
	a.Clear();
	EXPECT_EQ(a.IsEqual(Empty), 1);

	// The same host ignores the port but nothing else.
	CNet_Address e = CNet_Address::FromIPv4(127, 0, 0, 1, 5000);
	EXPECT_TRUE(e.IsSameHost(c));
	EXPECT_FALSE(e.IsSameHost(CNet_Address::FromIPv4(127, 0, 0, 2, 5000)));
	EXPECT_FALSE(e.IsSameHost(Empty));
	EXPECT_FALSE(Empty.IsSameHost(Empty));

	// Only an address with a port and a real host can be sent to.
	EXPECT_TRUE(e.IsReachable());
	EXPECT_FALSE(Empty.IsReachable());
	EXPECT_FALSE(CNet_Address::FromIPv4(127, 0, 0, 1, 0).IsReachable());
	EXPECT_FALSE(CNet_Address::FromIPv4(0, 0, 0, 0, 5000).IsReachable());
	EXPECT_FALSE(CNet_Address::FromIPv4(255, 255, 255, 255, 5000).IsReachable());
}

TEST(NetAddress, ErrorTexts)
{
	EXPECT_STREQ(Net_GetErrorText(10048).Str(), "Address already in use.");
	EXPECT_STREQ(Net_GetErrorText(10042).Str(), "Bad protocal option.");
	EXPECT_STREQ(Net_GetErrorText(10054).Str(), "Connection reseted by peer.");
	EXPECT_STREQ(Net_GetErrorText(11004).Str(), "Valid name, no data record of requested type.");
	EXPECT_STREQ(Net_GetErrorText(12345).Str(), "Unknown error code: 00003039");
}

TEST(NetUDP, CreatedByClassName)
{
	TPtr<CReferenceCount> spObj(MRTC_GetObjectManager()->CreateObject("CNetworkDevice_Socket_UDP"));
	ASSERT_TRUE(spObj);
	EXPECT_NE(dynamic_cast<CNetworkDevice_Socket_UDP*>(spObj.Get()), nullptr);
	EXPECT_DOUBLE_EQ(static_cast<CNetworkDevice_Socket_UDP*>(spObj.Get())->GetResendTime(), 0.5);
}

TEST(NetUDP, RoundTripOverLocalhost)
{
	TPtr<CNetworkDevice_Socket_UDP> spA = new CNetworkDevice_Socket_UDP;
	TPtr<CNetworkDevice_Socket_UDP> spB = new CNetworkDevice_Socket_UDP;
	spA->Create(0, 0);
	spB->Create(0, 0);
	ASSERT_GE(spA->m_Socket, 0);
	ASSERT_GE(spB->m_Socket, 0);
	ASSERT_GT(spB->GetBoundPort(), 0);

	CNet_Address Local = spA->GetLocalAddress();
	EXPECT_STREQ(Local.GetString().Str(), "0.0.0.0:0");

	CNet_Address To = CNet_Address::FromIPv4(127, 0, 0, 1, spB->GetBoundPort());
	const uint8 lData[] = {6, 5, 0, 9, 0xAB, 0xCD};
	uint8 lBuffer[254];
	CNet_Address From;
	EXPECT_EQ(spB->RecvPacket(From, lBuffer, sizeof(lBuffer)), NET_RECV_NONE); // nothing waiting
	ASSERT_TRUE(spA->SendPacket(To, lData, sizeof(lData)));
	// The datagram crosses the loopback interface asynchronously; poll without sleeping
	// beyond a bound of attempts.
	int n = NET_RECV_NONE;
	for (int i = 0; i < 2000000 && n == NET_RECV_NONE; i++)
		n = spB->RecvPacket(From, lBuffer, sizeof(lBuffer));
	ASSERT_EQ(n, int(sizeof(lData)));
	EXPECT_EQ(memcmp(lBuffer, lData, sizeof(lData)), 0);
	EXPECT_EQ(From.m_Kind, 1);
	EXPECT_EQ(From.GetPort(), spA->GetBoundPort());
	EXPECT_EQ(From.GetAddrSocketIn()[0], 127);
}

// An empty datagram is a datagram: it reads as 0 bytes, and the one behind it is read
// next; nothing waiting reads as NET_RECV_NONE. Over a UDP socket and the loopback hub.
TEST(NetDevice, EmptyDatagramIsToldFromNothingWaiting)
{
	TPtr<CNet_LoopbackHub> spHub = new CNet_LoopbackHub;
	struct CCase
	{
		const char* m_pName;
		std::function<spCNetworkDevice()> m_Create;
		std::function<CNet_Address(CNetworkDevice*)> m_Address;
	};
	const CCase lCases[] = {
		{"udp", [] { return spCNetworkDevice(new CNetworkDevice_Socket_UDP); },
			[](CNetworkDevice* _p) { return CNet_Address::FromIPv4(127, 0, 0, 1, static_cast<CNetworkDevice_Socket_UDP*>(_p)->GetBoundPort()); }},
		{"loopback", [&] { return spHub->CreateDevice(); },
			[](CNetworkDevice* _p) { return static_cast<CNetworkDevice_Loopback*>(_p)->GetOwnAddress(); }},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		spCNetworkDevice spA = Case.m_Create();
		spCNetworkDevice spB = Case.m_Create();
		spA->Create(0, 0);
		spB->Create(0, 0);
		CNet_Address To = Case.m_Address(spB);
		uint8 lBuffer[254];
		CNet_Address From;
		EXPECT_EQ(spB->RecvPacket(From, lBuffer, sizeof(lBuffer)), NET_RECV_NONE);
		const uint8 lData[] = {2, 10};
		ASSERT_TRUE(spA->SendPacket(To, lData, 0));
		ASSERT_TRUE(spA->SendPacket(To, lData, 2));
		int n = NET_RECV_NONE;
		for (int i = 0; i < 2000000 && n == NET_RECV_NONE; i++)
			n = spB->RecvPacket(From, lBuffer, sizeof(lBuffer));
		EXPECT_EQ(n, 0);
		EXPECT_EQ(From.GetPort(), Case.m_Address(spA).GetPort());
		n = NET_RECV_NONE;
		for (int i = 0; i < 2000000 && n == NET_RECV_NONE; i++)
			n = spB->RecvPacket(From, lBuffer, sizeof(lBuffer));
		EXPECT_EQ(n, 2);
		EXPECT_EQ(lBuffer[1], 10);
		EXPECT_EQ(spB->RecvPacket(From, lBuffer, sizeof(lBuffer)), NET_RECV_NONE);
	}
}

TEST(NetUDP, BroadcastNeedsTheFlag)
{
	CNetworkDevice_Socket_UDP Device;
	Device.Create(0, 0);
	EXPECT_EQ(MessageOf([&] { Device.GetBroadcastAddress(28000); }), "Device is not broadcast enabled.");
	CNetworkDevice_Socket_UDP Broadcaster;
	Broadcaster.Create(0, 1);
	EXPECT_STREQ(Broadcaster.GetBroadcastAddress(28000).GetString().Str(), "255.255.255.255:28000");
}

TEST(NetUDP, PortInUseLeavesDeviceClosed)
{
	TPtr<CNetworkDevice_Socket_UDP> spFirst = new CNetworkDevice_Socket_UDP;
	spFirst->Create(0, 0);
	int Port = spFirst->GetBoundPort();
	ASSERT_GT(Port, 0);
	TPtr<CNetworkDevice_Socket_UDP> spSecond = new CNetworkDevice_Socket_UDP;
	EXPECT_EQ(MessageOf([&] { spSecond->Create(Port, 0); }), "");
	EXPECT_LT(spSecond->m_Socket, 0);
	CNet_Address From;
	uint8 lBuffer[8];
	EXPECT_EQ(MessageOf([&] { spSecond->RecvPacket(From, lBuffer, 8); }), "Socket error: Socket operation on non-socket.");
}

TEST(NetUDP, StartupCountFollowsTheDevices)
{
	int Base = CNetworkDevice_Socket_UDP::GetStartupCount();
	{
		TPtr<CNetworkDevice_Socket_UDP> spA = new CNetworkDevice_Socket_UDP;
		TPtr<CNetworkDevice_Socket_UDP> spB = new CNetworkDevice_Socket_UDP;
		spA->Create(0, 0);
		spB->Create(0, 0);
		EXPECT_EQ(CNetworkDevice_Socket_UDP::GetStartupCount(), Base + 2);
		spA = nullptr;
		EXPECT_EQ(CNetworkDevice_Socket_UDP::GetStartupCount(), Base + 1);
		spB->CleanUp();
		spB->CleanUp(); // a second close changes nothing
		EXPECT_EQ(CNetworkDevice_Socket_UDP::GetStartupCount(), Base);
	}
	EXPECT_EQ(CNetworkDevice_Socket_UDP::GetStartupCount(), Base);
}

TEST(NetLoopback, DeliversDropsDuplicatesAndReorders)
{
	TPtr<CNet_LoopbackHub> spHub = new CNet_LoopbackHub;
	spCNetworkDevice spA = spHub->CreateDevice();
	spCNetworkDevice spB = spHub->CreateDevice();
	spA->Create(0, 0);
	spB->Create(5000, 0);
	CNet_Address To = CNet_LoopbackHub::GetPortAddress(5000);
	uint8 Buffer[8];
	CNet_Address From;

	int Fate = CNet_LoopbackHub::LOOPBACK_DELIVER;
	spHub->m_Filter = [&](const CNet_Datagram&) { return Fate; };
	for (int f : {0, 1, 2, 3, 3})
	{
		Fate = f;
		uint8 Byte = uint8(f + 10 * (Fate == 3 ? spHub->GetDelayedCount() : 0));
		spA->SendPacket(To, &Byte, 1);
	}
	spHub->ReleaseDelayed(true);
	std::vector<int> lGot;
	while (spB->RecvPacket(From, Buffer, 8) == 1)
		lGot.push_back(Buffer[0]);
	EXPECT_EQ(lGot, (std::vector<int>{0, 2, 2, 13, 3}));
	EXPECT_EQ(From.GetPort(), static_cast<CNetworkDevice_Loopback*>(spA.Get())->m_Port);
	EXPECT_EQ(spHub->m_lSent.size(), 5u);

	// A second device on a taken port stays closed.
	spCNetworkDevice spC = spHub->CreateDevice();
	spC->Create(5000, 0);
	EXPECT_EQ(MessageOf([&] { spC->SendPacket(To, Buffer, 1); }), "Socket error: Socket operation on non-socket.");
}

// Send failures the socket reports come back as the error's text, each under
// "SendPacket": a broadcast from a device without the flag, a datagram larger than UDP
// carries, and a closed device.
TEST(NetUDP, SendErrorsAreReportedWithTheirTexts)
{
	TPtr<CNetworkDevice_Socket_UDP> spPeer = new CNetworkDevice_Socket_UDP;
	spPeer->Create(0, 0);
	const CNet_Address Peer = CNet_Address::FromIPv4(127, 0, 0, 1, spPeer->GetBoundPort());
	std::vector<uint8> lHuge(70000, 7);
	const struct
	{
		const char* m_pName;
		CNet_Address m_To;
		int m_Length;
		bool m_bClosed;
		const char* m_pMessage;
	} lCases[] = {
		{"broadcast without the flag", CNet_Address::FromIPv4(255, 255, 255, 255, 28000), 8, false, "Socket error: Permission denied."},
		{"too long", Peer, int(lHuge.size()), false, "Socket error: Invalid message size."},
		{"closed", Peer, 8, true, "Socket error: Socket operation on non-socket."},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CNetworkDevice_Socket_UDP Device;
		Device.Create(0, 0);
		if (Case.m_bClosed)
			Device.CleanUp();
		std::string Message;
		EXPECT_EQ(NTestSupport::FunctionOf([&] { Device.SendPacket(Case.m_To, lHuge.data(), Case.m_Length); }, &Message), "class CNetworkDevice_Socket_UDP::SendPacket");
		EXPECT_EQ(Message, Case.m_pMessage);
		EXPECT_EQ(errno, 0);
	}
	// The failures leave a working device working.
	CNetworkDevice_Socket_UDP Device;
	Device.Create(0, 0);
	EXPECT_NE(MessageOf([&] { Device.SendPacket(Peer, lHuge.data(), int(lHuge.size())); }), "");
	EXPECT_TRUE(Device.SendPacket(Peer, lHuge.data(), 8));
}

// A datagram longer than the read buffer is cut to the buffer: the read gives the
// buffer's size and writes nothing beyond it.
TEST(NetUDP, ALongDatagramIsCutToTheBuffer)
{
	TPtr<CNetworkDevice_Socket_UDP> spA = new CNetworkDevice_Socket_UDP, spB = new CNetworkDevice_Socket_UDP;
	spA->Create(0, 0);
	spB->Create(0, 0);
	std::vector<uint8> lData(300);
	for (size_t i = 0; i < lData.size(); i++)
		lData[i] = uint8(i);
	ASSERT_TRUE(spA->SendPacket(CNet_Address::FromIPv4(127, 0, 0, 1, spB->GetBoundPort()), lData.data(), int(lData.size())));
	uint8 lBuffer[NET_PACKET_MAXSIZE + 4];
	memset(lBuffer, 0xEE, sizeof(lBuffer));
	CNet_Address From;
	int n = NET_RECV_NONE;
	for (int i = 0; i < 2000000 && n == NET_RECV_NONE; i++)
		n = spB->RecvPacket(From, lBuffer, NET_PACKET_MAXSIZE);
	ASSERT_EQ(n, int(NET_PACKET_MAXSIZE));
	EXPECT_EQ(memcmp(lBuffer, lData.data(), NET_PACKET_MAXSIZE), 0);
	for (int i = NET_PACKET_MAXSIZE; i < NET_PACKET_MAXSIZE + 4; i++)
		EXPECT_EQ(lBuffer[i], 0xEE) << i;
	// The rest of the datagram is gone, not read as another one.
	EXPECT_EQ(spB->RecvPacket(From, lBuffer, NET_PACKET_MAXSIZE), NET_RECV_NONE);
}

// A host given by name is looked up (the hosts file answers "localhost"), and the
// console is told; the port is kept.
TEST(NetUDP, AHostNameIsLookedUp)
{
	CNetworkDevice_Socket_UDP Device;
	const CNet_Address Addr = Device.GetAddress("localhost:28001");
	EXPECT_EQ(Addr.m_Kind, 1);
	EXPECT_STREQ(Addr.GetString().Str(), "127.0.0.1:28001");
	std::string Message;
	EXPECT_EQ(NTestSupport::FunctionOf([&] { Device.GetAddress(":28001"); }, &Message), "class CNetworkDevice_Socket_UDP::GetAddress");
	EXPECT_EQ(Message, "Invalid address.");
}

// A socket that cannot be had (no file descriptor left) fails the open with the
// error's text, and the device gives its start-up back.
TEST(NetUDP, NoSocketLeftFailsTheOpen)
{
	const int Base = CNetworkDevice_Socket_UDP::GetStartupCount();
	const int Free = open("/dev/null", O_RDONLY);
	ASSERT_GE(Free, 0);
	close(Free);
	rlimit Old;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Old), 0);
	rlimit Tight = Old;
	Tight.rlim_cur = rlim_t(Free);
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Tight), 0);
	CNetworkDevice_Socket_UDP Device;
	std::string Message;
	const std::string Function = NTestSupport::FunctionOf([&] { Device.Create(0, 0); }, &Message);
	setrlimit(RLIMIT_NOFILE, &Old);
	EXPECT_EQ(Function, "class CNetworkDevice_Socket_UDP::Create");
	EXPECT_EQ(Message, "Socket error: Too many files open.");
	EXPECT_LT(Device.m_Socket, 0);
	EXPECT_EQ(CNetworkDevice_Socket_UDP::GetStartupCount(), Base);
	EXPECT_EQ(errno, 0);
}

// The socket layer numbers its errors as Winsock does.
namespace NNetSocket
{
int MapErrno(int _Errno);
}

// Each failure the POSIX socket calls report carries the text of the same condition,
// so the messages read the same on every platform; a code with no Winsock counterpart
// is printed as an unknown code.
TEST(NetUDP, SocketErrorsCarryTheTextOfTheirCondition)
{
	const struct
	{
		int m_Errno;
		const char* m_pText;
	} lCases[] = {
		{EINTR, "Interrupted function call."},
		{EACCES, "Permission denied."},
		{EPERM, "Permission denied."},
		{EFAULT, "Bad address."},
		{EINVAL, "Invalid argument."},
		{EMFILE, "Too many files open."},
		{ENFILE, "Too many files open."},
		{EAGAIN, "Resource temporarily unavailable."},
		{EINPROGRESS, "Operation in progress."},
		{EALREADY, "Operation already in progress."},
		{ENOTSOCK, "Socket operation on non-socket."},
		{EBADF, "Socket operation on non-socket."},
		{EDESTADDRREQ, "Destination address required."},
		{EMSGSIZE, "Invalid message size."},
		{EPROTOTYPE, "Invalid protocol type for socket."},
		{ENOPROTOOPT, "Bad protocal option."},
		{EPROTONOSUPPORT, "Protocol not supported."},
		{EOPNOTSUPP, "Operation not supported."},
		{EPFNOSUPPORT, "Protocol family not supported."},
		{EAFNOSUPPORT, "Address family not supported by protocol family."},
		{EADDRINUSE, "Address already in use."},
		{EADDRNOTAVAIL, "Cannot assign requested address."},
		{ENETDOWN, "Network is down."},
		{ENETUNREACH, "Network unreachable."},
		{ENETRESET, "Network dropped connection on reset."},
		{ECONNRESET, "Connection reseted by peer."},
		{ENOBUFS, "No buffer space available."},
		{ENOMEM, "No buffer space available."},
		{EISCONN, "Socket is already connected."},
		{ENOTCONN, "Socket not connected."},
		{ESHUTDOWN, "Cannot send after shutdown."},
		{EPIPE, "Cannot send after shutdown."},
		{ECONNREFUSED, "Connection refused."},
		{EHOSTDOWN, "Host is down."},
		{EHOSTUNREACH, "Host unreachable."},
		{ENOENT, "Unknown error code: 00000002"},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText);
		EXPECT_STREQ(Net_GetErrorText(NNetSocket::MapErrno(Case.m_Errno)).Str(), Case.m_pText) << Case.m_Errno;
	}
}

// A host name nobody knows fails the look-up with the look-up's error text, under
// "GetAddress"; blanks before the port are skipped.
TEST(NetUDP, AnUnknownHostFailsTheLookUp)
{
	CNetworkDevice_Socket_UDP Device;
	std::string Message;
	EXPECT_EQ(NTestSupport::FunctionOf([&] { Device.GetAddress("no-such-host.invalid:28000"); }, &Message), "class CNetworkDevice_Socket_UDP::GetAddress");
	// Which of the "not found" answers comes back depends on the resolver at hand.
	EXPECT_TRUE(Message == "Socket error: Host not found." || Message == "Socket error: Non-authoritative host not found." ||
				Message == "Socket error: This is a non-recoverable error." ||
				Message == "Socket error: Valid name, no data record of requested type.")
		<< Message;
	EXPECT_STREQ(Device.GetAddress("10.0.0.7: \t28000").GetString().Str(), "10.0.0.7:28000");
}

// A close whose shutdown fails reports it under "CleanUp (shutdown)" after the socket
// has been closed and the start-up given back; the destructor swallows the same report.
TEST(NetUDP, FailedShutdownIsReportedAfterTheClose)
{
	const int Base = CNetworkDevice_Socket_UDP::GetStartupCount();
	const int NullFd = open("/dev/null", O_RDONLY);
	ASSERT_GE(NullFd, 0);
	for (bool bDestroy : {false, true})
	{
		SCOPED_TRACE(bDestroy);
		TPtr<CNetworkDevice_Socket_UDP> spDevice = new CNetworkDevice_Socket_UDP;
		spDevice->Create(0, 0);
		const int Fd = spDevice->m_Socket;
		ASSERT_GE(Fd, 0);
		ASSERT_EQ(dup2(NullFd, Fd), Fd); // the descriptor is no longer a socket
		if (bDestroy)
			EXPECT_NO_THROW(spDevice = nullptr);
		else
		{
			std::string Message;
			EXPECT_EQ(NTestSupport::FunctionOf([&] { spDevice->CleanUp(); }, &Message), "class CNetworkDevice_Socket_UDP::CleanUp (shutdown)");
			EXPECT_EQ(Message, "Socket error: Socket operation on non-socket.");
			EXPECT_LT(spDevice->m_Socket, 0);
			EXPECT_EQ(MessageOf([&] { spDevice->CleanUp(); }), ""); // a second close changes nothing
		}
		EXPECT_EQ(fcntl(Fd, F_GETFD), -1); // closed all the same
		errno = 0;
		EXPECT_EQ(CNetworkDevice_Socket_UDP::GetStartupCount(), Base);
	}
	close(NullFd);
}

// A read that the socket refuses for a reason other than nothing waiting (here a
// buffer it cannot write to) fails under "RecvPacket" with the error's text.
TEST(NetUDP, ReadIntoABadBufferIsReported)
{
	TPtr<CNetworkDevice_Socket_UDP> spA = new CNetworkDevice_Socket_UDP, spB = new CNetworkDevice_Socket_UDP;
	spA->Create(0, 0);
	spB->Create(0, 0);
	const uint8 lData[8] = {8, 5};
	ASSERT_TRUE(spA->SendPacket(CNet_Address::FromIPv4(127, 0, 0, 1, spB->GetBoundPort()), lData, 8));
	CNet_Address From;
	std::string Message, Function;
	for (int i = 0; i < 2000000 && Message.empty(); i++)
		Function = NTestSupport::FunctionOf([&] { spB->RecvPacket(From, reinterpret_cast<void*>(uintptr_t(8)), 8); }, &Message);
	EXPECT_EQ(Function, "class CNetworkDevice_Socket_UDP::RecvPacket");
	EXPECT_EQ(Message, "Socket error: Bad address.");
	EXPECT_EQ(errno, 0);
}
