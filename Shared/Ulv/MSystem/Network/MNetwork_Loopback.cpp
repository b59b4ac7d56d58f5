// The in-process datagram network.
#include "Network/MNetwork_Loopback.h"

#include "MRTC_Exception.h"

#include <arpa/inet.h>
#include <cstring>

namespace
{
bool IsLoopbackHost(const CNet_Address& _Addr)
{
	const uint8* p = _Addr.GetAddrSocketIn();
	return _Addr.m_Kind == CNet_Address::KIND_IPV4 && p[0] == 127 && p[1] == 0 && p[2] == 0 && p[3] == 1;
}

bool IsBroadcastHost(const CNet_Address& _Addr)
{
	const uint8* p = _Addr.GetAddrSocketIn();
	return _Addr.m_Kind == CNet_Address::KIND_IPV4 && p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
}
} // namespace

// ---------------------------------------------------------------------------------
// CNet_LoopbackHub
// ---------------------------------------------------------------------------------
CNet_LoopbackHub::CNet_LoopbackHub() : m_bBlockSends(false), m_NextPort(FIRST_PORT)
{
}

CNet_LoopbackHub::~CNet_LoopbackHub()
{
}

TPtr<CNetworkDevice> CNet_LoopbackHub::CreateDevice()
{
	return TPtr<CNetworkDevice>(new CNetworkDevice_Loopback(this));
}

CNet_Address CNet_LoopbackHub::GetPortAddress(int _Port)
{
	return CNet_Address::FromIPv4(127, 0, 0, 1, _Port);
}

// Returns the port now held, or 0 when none could be taken. The map keeps a bare pointer, so the
// device must call Detach before it dies.
int CNet_LoopbackHub::Attach(CNetworkDevice_Loopback* _pDevice, int _Port)
{
	if (_Port == 0)
	{
		// m_NextPort moves on with each try, so a port just freed is not handed out again at once.
		// With 40000 and 40001 taken and m_NextPort at 40000, the third pass settles on 40002. The
		// bound ends the search when every port is taken.
		for (int i = 0; i < 65535 && (_Port == 0 || m_lDevices.count(_Port)); i++)
		{
			_Port = m_NextPort++;
			if (m_NextPort > 65535)
				m_NextPort = FIRST_PORT;
		}
	}
	// Also catches a search that ran out, since _Port then still names a taken port.
	if (_Port <= 0 || _Port > 65535 || m_lDevices.count(_Port))
		return 0;
	m_lDevices[_Port] = _pDevice;
	return _Port;
}

void CNet_LoopbackHub::Detach(CNetworkDevice_Loopback* _pDevice)
{
	auto It = m_lDevices.find(_pDevice->m_Port);
	// The pointer is compared too, so a device cannot remove another device's entry.
	if (It != m_lDevices.end() && It->second == _pDevice)
		m_lDevices.erase(It);
}

// Losses here are silent: Send still answers true, as a UDP sender learns nothing of a lost
// datagram.
void CNet_LoopbackHub::Deliver(const CNet_Datagram& _Datagram)
{
	if (!IsLoopbackHost(_Datagram.m_To) && !IsBroadcastHost(_Datagram.m_To))
		return; // another host: the datagram leaves and is never seen again
	// From here only the port counts, so a broadcast reaches the one device on that port, which
	// may be the sender itself.
	auto It = m_lDevices.find(_Datagram.m_To.GetPort());
	if (It == m_lDevices.end())
		return;
	CNetworkDevice_Loopback* pDevice = It->second;
	if (int(pDevice->m_lQueue.size()) >= QUEUE_LIMIT)
		return;
	pDevice->m_lQueue.push_back(_Datagram);
}

bool CNet_LoopbackHub::Send(CNetworkDevice_Loopback* _pFrom, const CNet_Address& _To, const void* _pData, int _Length)
{
	// Tested before anything is recorded, so a refused send leaves no trace in m_lSent and never
	// reaches the filter.
	if (m_bBlockSends)
		return false;
	CNet_Datagram Datagram;
	Datagram.m_From = _pFrom->GetOwnAddress();
	Datagram.m_To = _To;
	Datagram.m_lData.assign((const uint8*)_pData, (const uint8*)_pData + _Length);
	m_lSent.push_back(Datagram);

	// A filter result outside the enum falls to the default case and is delivered.
	int Fate = m_Filter ? m_Filter(Datagram) : LOOPBACK_DELIVER;
	switch (Fate)
	{
	case LOOPBACK_DROP: break;
	case LOOPBACK_DUPLICATE:
		Deliver(Datagram);
		Deliver(Datagram);
		break;
	case LOOPBACK_DELAY: m_lDelayed.push_back(Datagram); break;
	default: Deliver(Datagram); break;
	}
	return true;
}

void CNet_LoopbackHub::ReleaseDelayed(bool _bReverse)
{
	std::vector<CNet_Datagram> lHeld;
	// Emptying m_lDelayed first leaves the hub holding nothing. Deliver skips the filter, so a
	// released datagram cannot be held twice, and the port is looked up now: a device closed since
	// the send gets nothing.
	lHeld.swap(m_lDelayed);
	if (_bReverse)
		for (auto It = lHeld.rbegin(); It != lHeld.rend(); ++It)
			Deliver(*It);
	else
		for (const CNet_Datagram& Datagram : lHeld)
			Deliver(Datagram);
}

bool CNet_LoopbackHub::Inject(const CNet_Address& _From, const CNet_Address& _To, const void* _pData, int _Length)
{
	// Only the port of _To is matched, not its host, and QUEUE_LIMIT is not applied.
	auto It = m_lDevices.find(_To.GetPort());
	if (It == m_lDevices.end() || _Length < 0)
		return false;
	CNet_Datagram Datagram;
	Datagram.m_From = _From;
	Datagram.m_To = _To;
	if (_Length)
		Datagram.m_lData.assign((const uint8*)_pData, (const uint8*)_pData + _Length);
	It->second->m_lQueue.push_back(Datagram);
	return true;
}

int CNet_LoopbackHub::CountSent(int _Type) const
{
	int n = 0;
	// The type is the second byte, so datagrams shorter than two bytes are not counted.
	for (const CNet_Datagram& Datagram : m_lSent)
		if (Datagram.m_lData.size() >= 2 && Datagram.m_lData[1] == _Type)
			n++;
	return n;
}

// ---------------------------------------------------------------------------------
// CNetworkDevice_Loopback
// ---------------------------------------------------------------------------------
CNetworkDevice_Loopback::CNetworkDevice_Loopback(CNet_LoopbackHub* _pHub) : m_spHub(_pHub), m_Port(0), m_Flags(0)
{
}

CNetworkDevice_Loopback::~CNetworkDevice_Loopback()
{
	if (m_Port)
		m_spHub->Detach(this);
}

void CNetworkDevice_Loopback::Create(int _Port, int _Flags)
{
	// Set before the open check: calling Create on an open device changes its flags but keeps its
	// port.
	m_Flags = _Flags;
	if (m_Port)
		return;
	m_Port = m_spHub->Attach(this, _Port);
	if (!m_Port)
	{
		try
		{
			ThrowError("- (bind)", "Socket error: Address already in use.");
		}
		catch (CCException&)
		{
			// Logged by the exception; the device stays closed.
		}
	}
}

CNet_Address CNetworkDevice_Loopback::GetAddress(CStr _Address)
{
	// The same text rules as the socket device, which needs no socket to parse.
	CNetworkDevice_Socket_UDP Parser;
	return Parser.GetAddress(_Address);
}

CNet_Address CNetworkDevice_Loopback::GetLocalAddress()
{
	CNet_Address Addr;
	Addr.m_Kind = CNet_Address::KIND_IPV4;
	Addr.m_Addr.sin_family = AF_INET;
	return Addr;
}

CNet_Address CNetworkDevice_Loopback::GetBroadcastAddress(int _Port)
{
	if (!(m_Flags & 1))
		ThrowError("GetBroadcastAddress", "Device is not broadcast enabled.");
	return CNet_Address::FromIPv4(255, 255, 255, 255, _Port);
}

bool CNetworkDevice_Loopback::SendPacket(const CNet_Address& _To, const void* _pData, int _Length)
{
	// Bad calls throw; a false result is left to mean that the hub is blocking sends.
	if (!m_Port)
		ThrowError("SendPacket", "Socket error: Socket operation on non-socket.");
	if (_To.m_Kind != CNet_Address::KIND_IPV4 || _To.GetPort() == 0)
		ThrowError("SendPacket", "Socket error: Invalid argument.");
	if (IsBroadcastHost(_To) && !(m_Flags & 1))
		ThrowError("SendPacket", "Socket error: Permission denied.");
	if (_Length < 0 || _Length > 65507)
		ThrowError("SendPacket", "Socket error: Invalid message size.");
	return m_spHub->Send(this, _To, _pData, _Length);
}

int CNetworkDevice_Loopback::RecvPacket(CNet_Address& _From, void* _pBuffer, int _Size)
{
	if (!m_Port)
		ThrowError("RecvPacket", "Socket error: Socket operation on non-socket.");
	if (m_lQueue.empty())
		return NET_RECV_NONE;
	// Copied before the pop, which destroys the queued element. Whatever does not fit the buffer
	// is lost with it.
	CNet_Datagram Datagram = m_lQueue.front();
	m_lQueue.pop_front();
	int n = int(Datagram.m_lData.size());
	if (n > _Size)
		n = _Size; // a longer datagram is cut, as a datagram socket cuts it
	if (n > 0)
		memcpy(_pBuffer, Datagram.m_lData.data(), size_t(n));
	// An empty datagram returns 0 and still sets _From; NET_RECV_NONE leaves _From untouched.
	_From = Datagram.m_From;
	return n;
}

TPtr<CNetworkDevice> CNetworkDevice_Loopback::CreateConnectionDevice()
{
	TPtr<CNetworkDevice> spDevice = m_spHub->CreateDevice();
	// Port 0 takes a free port and flags 0 leave broadcast off. If no port is free, the caller
	// gets a closed device, not null.
	spDevice->Create(0, 0);
	return spDevice;
}
