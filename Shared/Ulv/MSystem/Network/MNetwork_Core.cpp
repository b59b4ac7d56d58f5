// The network core's operations: creation, listen devices and pending requests of a
// server, client slots with the query and the handshake, the per-connection sends and
// receives, the refresh and the close.
#include "Network/MNetwork_Core.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "MMisc.h"

#include <algorithm>
#include <cstring>

MRTC_IMPLEMENT_UNREGISTERED(CNetwork, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CNetworkCore, CReferenceCount);

namespace
{
// The re-entry guard of the operations that may run a refresh: an operation entered
// while the counter is set does nothing; otherwise the counter is set for its
// duration and cleared on every exit, exceptions included.
class CNetBusyGuard
{
	int32& m_rBusy;

public:
	bool m_bEntered;
	CNetBusyGuard(int32& _rBusy) : m_rBusy(_rBusy), m_bEntered(_rBusy == 0)
	{
		if (m_bEntered)
			m_rBusy = 1;
	}
	~CNetBusyGuard()
	{
		if (m_bEntered)
			m_rBusy = 0;
	}
	CNetBusyGuard(const CNetBusyGuard&) = delete;
	CNetBusyGuard& operator=(const CNetBusyGuard&) = delete;
};

spCNetworkDevice CreateUDPDevice()
{
	CReferenceCount* pObj = MRTC_CreateObjectOfType("CNetworkDevice_Socket_UDP", typeid(CNetworkDevice_Socket_UDP));
	return spCNetworkDevice(static_cast<CNetworkDevice*>(static_cast<CNetworkDevice_Socket_UDP*>(pObj)));
}
} // namespace

CNetworkCore::CNetworkCore()
	: m_nConnections(0), m_Busy(0), m_bCreateFlag(false), m_Now(0.0), m_bLog(false), m_ReplyRate(DEFAULT_REPLYRATE),
	  m_ReplyBytes(DEFAULT_REPLYBYTES), m_HostPending(DEFAULT_HOSTPENDING), m_HostConnections(-1), m_pSystem(nullptr),
	  m_DeviceFactory(&CreateUDPDevice)
{
}

CNetworkCore::~CNetworkCore()
{
	if (m_pSystem)
	{
		// The system may be gone already; only a registered one still holds us.
		ISystemServices* pSystem = MSystem_GetServices();
		if (pSystem == m_pSystem)
			pSystem->System_Remove(this);
		else
			LogToSystemLog("(CNetworkCore::~CNetworkCore) No system.");
	}
	m_lspListen.Clear();
	m_lspConnections.Clear();
}

void CNetworkCore::Log(const CStr& _Line)
{
	LogToSystemLog(_Line);
}

void CNetworkCore::Wait()
{
	if (m_WaitHook)
		m_WaitHook();
	else
		MRTC_SystemInfo::OS_Sleep(1);
}

CNet_Connection* CNetworkCore::GetConnection(int _hCon)
{
	return m_lspConnections[_hCon];
}

CNet_Connection* CNetworkCore::GetConnected(int _hCon, const char* _pFunc)
{
	CNet_Connection* pCon = GetConnection(_hCon);
	if (!pCon || !(pCon->m_Flags & NET_CONNECTION_CONNECTED))
		ThrowError(_pFunc, "Not connected.");
	return pCon;
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
void CNetworkCore::Create(bool _bFlag, int _nConnections)
{
	// Connection indices travel in one byte and 255 means none.
	if (_nConnections < 0 || _nConnections > 255)
		ThrowError("Create", CStr("Invalid connection count. (%d)", _nConnections).Str());
	ISystemServices* pSystem = MSystem_GetServices();
	if (!pSystem)
		ThrowError("Create", "No system.");

	m_bCreateFlag = _bFlag;
	m_Now = MRTC_GetTime();
	m_lspConnections.Clear();
	for (int i = 0; i < _nConnections; i++)
		m_lspConnections.Add(spCNet_Connection(new CNet_Connection(m_Now)));
	m_nConnections = _nConnections;

	if (m_pSystem != pSystem)
	{
		pSystem->System_Add(this);
		m_pSystem = pSystem;
	}
	CRegistry* pEnv = pSystem->GetEnvironment();
	m_bLog = pEnv ? (pEnv->GetValuei("NET_LOG", 0) != 0) : false;
	int ReplyRate = pEnv ? pEnv->GetValuei("NET_REPLYRATE", DEFAULT_REPLYRATE) : int(DEFAULT_REPLYRATE);
	m_ReplyRate = std::max(0, std::min(ReplyRate, 1000));
	int ReplyBytes = pEnv ? pEnv->GetValuei("NET_REPLYBYTES", DEFAULT_REPLYBYTES) : int(DEFAULT_REPLYBYTES);
	m_ReplyBytes = std::max(0, std::min(ReplyBytes, 1000000));
	int HostPending = pEnv ? pEnv->GetValuei("NET_HOSTPENDING", DEFAULT_HOSTPENDING) : int(DEFAULT_HOSTPENDING);
	m_HostPending = std::max(1, std::min(HostPending, int(CNet_Listen::QUEUE)));
	int HostConnections = pEnv ? pEnv->GetValuei("NET_HOSTCONNECTIONS", -1) : -1;
	m_HostConnections = (HostConnections < 0) ? -1 : std::min(HostConnections, 255);
}

// ---------------------------------------------------------------------------------
// Server
// ---------------------------------------------------------------------------------
bool CNetworkCore::Server_AddListenDevice(int _DeviceID, CStr _Settings, int _Value)
{
	if (_DeviceID != DEVICE_UDP)
		ThrowError("Server_AddListenDevice", "Invalid device ID.");
	int Port = (_Settings.Len() == 0) ? int(DEFAULT_PORT) : _Settings.Val_int();
	Log(CStr("(CNetworkCore::Server_AddListenDevice) UDP Port: %d", Port));
	spCNetworkDevice spDevice = m_DeviceFactory ? m_DeviceFactory() : spCNetworkDevice();
	if (!spDevice)
		return false;
	spDevice->Create(Port, 0);
	return Server_AddListenDevice(spDevice, _Value);
}

bool CNetworkCore::Server_AddListenDevice(spCNetworkDevice _spDevice, int)
{
	if (!_spDevice)
		return false;
	m_lspListen.Add(spCNet_Listen(new CNet_Listen(_spDevice)));
	return true;
}

void CNetworkCore::Server_SetConnectionInfo(CStr _Name, const void* _pData, int _Length)
{
	MRTC_ProfileScope Scope("CNetworkCore::Server_SetConnectionInfo", "NETWORKCORE");
	if (_pData && (_Length < 0 || _Length > NET_PACKET_MAXINFO))
		ThrowError("Server_SetConnectionInfo", CStr("Connection information too long. (%d)", _Length).Str());
	m_ServerName = _Name.Ansi();
	m_lInfoData.Clear();
	if (_pData && _Length > 0)
	{
		m_lInfoData.SetLen(_Length);
		memcpy(m_lInfoData.GetBasePtr(), _pData, size_t(_Length));
	}
}

int CNetworkCore::Server_ClearInfo()
{
	m_ServerName = CStr();
	m_lInfoData.Clear();
	return 0;
}

bool CNetworkCore::Server_Connection_Avail()
{
	return m_lspListen.Len() > 0 && m_lspListen[0]->FirstPending() >= 0;
}

int CNetworkCore::Server_Connection_Peek(void*, int)
{
	return 0;
}

int CNetworkCore::Server_Connection_Accept()
{
	CNetBusyGuard Guard(m_Busy);
	if (!Guard.m_bEntered)
		return -1;
	m_Now = MRTC_GetTime();

	for (int iListen = 0; iListen < m_lspListen.Len(); iListen++)
	{
		CNet_Listen* pListen = m_lspListen[iListen];
		int iPending = pListen->FirstPending();
		if (iPending < 0)
			continue;
		CNet_Address Requester = pListen->m_lPendingAddress[iPending];
		CNet_Packet Request = pListen->m_lPendingPackets[iPending];
		pListen->m_lPendingAddress[iPending].Clear();
		Log("(CNetworkCore::Server_Connection_Accept) Processing connection...");

		// A host that came to hold its share of slots since it asked (the share was
		// lowered, or it holds slots this core opened) is refused, and the next
		// request of the same device is looked at.
		const int Limit = HostConnectionLimit(Requester);
		if (Limit > 0 && HostConnectionCount(Requester) >= Limit)
		{
			CNet_Packet Refusal = MakeRefusal("Connection refused.");
			pListen->m_spDevice->SendPacket(Requester, Refusal.m_Data, Refusal.GetSize());
			iListen--;
			continue;
		}

		int hCon = -1;
		for (int i = 0; i < m_lspConnections.Len() && hCon < 0; i++)
			if (!m_lspConnections[i] || !(m_lspConnections[i]->m_Flags & NET_CONNECTION_ALLOCATED))
				hCon = i;
		if (hCon < 0)
			continue; // no slot: the request is dropped unanswered

		spCNet_Connection spCon = new CNet_Connection(m_Now);
		spCon->m_spDevice = pListen->m_spDevice->CreateConnectionDevice();
		spCon->m_PeerAddress = Requester;
		spCon->m_LastSender = Requester;
		spCon->m_RemoteIndex = uint8(Request.GetIndex());
		spCon->m_Flags = NET_CONNECTION_ALLOCATED | NET_CONNECTION_OPEN | NET_CONNECTION_CONNECTED;
		spCon->Reset(m_Now);
		spCon->m_LastSendTime = m_Now;
		m_lspConnections[hCon] = spCon;

		CNet_Packet Reply = MakeAcceptReply(hCon);
		Connection_Send(spCon, Reply);
		spCon->m_LastRecvTime = m_Now;
		return hCon;
	}
	return -1;
}

void CNetworkCore::Server_Connection_Refuse()
{
	CNetBusyGuard Guard(m_Busy);
	if (!Guard.m_bEntered)
		return;
	for (int iListen = 0; iListen < m_lspListen.Len(); iListen++)
	{
		CNet_Listen* pListen = m_lspListen[iListen];
		int iPending = pListen->FirstPending();
		if (iPending < 0)
			continue;
		CNet_Address Requester = pListen->m_lPendingAddress[iPending];
		pListen->m_lPendingAddress[iPending].Clear();
		CNet_Packet Refusal = MakeRefusal("Connection refused.");
		pListen->m_spDevice->SendPacket(Requester, Refusal.m_Data, Refusal.GetSize());
		return;
	}
}

// ---------------------------------------------------------------------------------
// Client
// ---------------------------------------------------------------------------------
int CNetworkCore::Client_Create(int _DeviceID, int _DeviceFlags)
{
	if (_DeviceID != DEVICE_UDP)
		ThrowError("Client_Create", "Invalid device ID.");
	m_Now = MRTC_GetTime();
	int hCon = -1;
	for (int i = 0; i < m_lspConnections.Len() && hCon < 0; i++)
		if (!m_lspConnections[i] || !(m_lspConnections[i]->m_Flags & NET_CONNECTION_ALLOCATED))
			hCon = i;
	if (hCon < 0)
		return -1;

	spCNetworkDevice spDevice;
	try
	{
		spDevice = m_DeviceFactory ? m_DeviceFactory() : spCNetworkDevice();
	}
	catch (CCException&)
	{
		spDevice = nullptr;
	}
	if (!spDevice)
	{
		ConsoleWriteL("\xA7" "cf80WARNING: (Client_Create) Unable to create UDP device.");
		return -1;
	}

	spCNet_Connection spCon = new CNet_Connection(m_Now);
	try
	{
		spDevice->Create(0, _DeviceFlags);
		spCon->m_spDevice = spDevice;
		spCon->m_PeerAddress = spDevice->GetLocalAddress();
		spCon->m_LastSender = spCon->m_PeerAddress;
		spCon->m_Flags = NET_CONNECTION_ALLOCATED | NET_CONNECTION_OPEN;
	}
	catch (CCException&)
	{
		return -1; // the record and its device go with spCon
	}
	m_lspConnections[hCon] = spCon;
	return hCon;
}

void CNetworkCore::Client_Destroy(int _hCon)
{
	GetConnection(_hCon); // range check
	CloseConnection(_hCon);
	m_lspConnections[_hCon] = spCNet_Connection(new CNet_Connection(MRTC_GetTime()));
}

CNet_Address CNetworkCore::Client_GetAddress(int _hCon, CStr _Address)
{
	CNet_Connection* pCon = GetConnection(_hCon);
	if (!pCon || !(pCon->m_Flags & NET_CONNECTION_ALLOCATED))
		ThrowError("Client_GetAddress", "Invalid client.");
	if (!pCon->m_spDevice)
		ThrowError("Client_GetAddress", "Non-active client.");
	return pCon->m_spDevice->GetAddress(_Address);
}

bool CNetworkCore::Client_QueryConnection(int _hCon, int _Port)
{
	CNet_Connection* pCon = GetConnection(_hCon);
	if (!pCon || !(pCon->m_Flags & NET_CONNECTION_ALLOCATED))
		ThrowError("Client_QueryConnection", "Invalid client.");
	if (!pCon->m_spDevice)
		ThrowError("Client_QueryConnection", "Non-active client.");
	pCon->ClearServerInfo();
	CNet_Address Broadcast = pCon->m_spDevice->GetBroadcastAddress(_Port);
	if (m_bLog)
		Log(CStr("(CNetworkCore) Broadcasting Query to ") + Broadcast.GetString());
	CNet_Packet Query(NET_PACKET_QUERY, 2);
	return pCon->m_spDevice->SendPacket(Broadcast, Query.m_Data, Query.GetSize());
}

bool CNetworkCore::Client_ServerInfoAvail(int _hCon)
{
	MRTC_ProfileScope Scope("CNetworkCore::Client_ServerInfoAvail");
	CNet_Connection* pCon = GetConnection(_hCon);
	if (!pCon)
		return false;
	for (int i = 0; i < pCon->m_lServerInfo.Len(); i++)
		if (!pCon->m_lServerInfo[i].m_Address.IsEmpty())
			return true;
	return false;
}

const char* CNetworkCore::Client_GetServerInfo(int _hCon, CNet_Address& _Address, char* _pData, int& _Length)
{
	MRTC_ProfileScope Scope("CNetworkCore::Client_GetServerInfo");
	CNet_Connection* pCon = GetConnection(_hCon);
	for (int i = 0; pCon && i < pCon->m_lServerInfo.Len(); i++)
	{
		CNet_ServerInfo& Info = pCon->m_lServerInfo[i];
		if (Info.m_Address.IsEmpty())
			continue;
		_Address = Info.m_Address;
		_Length = Info.m_DataLen;
		if (_pData && Info.m_DataLen > 0)
			memcpy(_pData, Info.m_Data, size_t(Info.m_DataLen));
		// Freeing the entry empties only its address, so the name stays readable until
		// the entry is filled again.
		Info.m_Address.Clear();
		return Info.m_Name;
	}
	ThrowError("Client_GetServerInfo", "No serverinfo available.");
}

CNet_ServerInfo* CNetworkCore::Client_OpenConnection(int _hCon, const CNet_Address& _Server)
{
	Refresh();
	CNetBusyGuard Guard(m_Busy);
	if (!Guard.m_bEntered)
		return nullptr;

	for (int i = 0; i < m_lspConnections.Len(); i++)
	{
		CNet_Connection* pOther = m_lspConnections[i];
		if (pOther && (pOther->m_Flags & NET_CONNECTION_OPEN) && pOther->m_PeerAddress.IsEqual(_Server))
			ThrowError("Client_OpenConnection", "Connection already exists.");
	}
	spCNet_Connection spCon = GetConnection(_hCon);
	if (!spCon || !(spCon->m_Flags & NET_CONNECTION_ALLOCATED))
		ThrowError("Client_OpenConnection", "Invalid client.");
	if (!spCon->m_spDevice)
		ThrowError("Client_OpenConnection", "Non-active client.");

	CNet_Packet Request(NET_PACKET_OPENCONNECTION, NET_PACKET_REQUESTSIZE, _hCon, 0);
	spCon->m_ConnectAddress = _Server;
	spCon->m_Flags |= NET_CONNECTION_CONNECTING;
	const fp64 Start = MRTC_GetTime();
	bool bSent = false;
	fp64 LastRequest = Start;
	for (;;)
	{
		m_Now = MRTC_GetTime();
		if (m_Now - Start >= 2.0)
			break;
		if (!bSent || m_Now - LastRequest > 0.5)
		{
			Log(CStr("(CNetworkCore::Client_OpenConnection) Sending to: ") + _Server.GetString());
			spCon->m_spDevice->SendPacket(_Server, Request.m_Data, Request.GetSize());
			LastRequest = m_Now;
			bSent = true;
		}
		m_Busy = 0;
		Refresh();
		m_Busy = 1;
		if (spCon->m_Flags & NET_CONNECTION_CONNECTED)
			return &spCon->m_lServerInfo[0];
		if (!(spCon->m_Flags & NET_CONNECTION_CONNECTING))
			return nullptr;
		Wait();
	}
	spCon->m_Flags &= ~NET_CONNECTION_CONNECTING;
	return nullptr;
}

// ---------------------------------------------------------------------------------
// Connections
// ---------------------------------------------------------------------------------
int CNetworkCore::GetConnectionStatus(int _hCon)
{
	CNet_Connection* pCon = GetConnection(_hCon);
	return pCon ? int(pCon->m_Flags) : 0;
}

fp32 CNetworkCore::GetPing(int _hCon)
{
	CNet_Connection* pCon = GetConnection(_hCon);
	if (!pCon)
		return 0.0f;
	fp32 Sum = 0.0f;
	for (int i = 0; i < CNet_Connection::PING_SAMPLES; i++)
		Sum += pCon->m_lPing[i];
	return Sum * 0.1f;
}

bool CNetworkCore::SendPacket(int _hCon, const void* _pData, int _Size)
{
	CNetBusyGuard Guard(m_Busy);
	if (!Guard.m_bEntered)
		return false;
	CNet_Connection* pCon = GetConnected(_hCon, "SendPacket");
	m_Now = MRTC_GetTime();
	if (!pCon->RateAllows(_Size, m_Now))
		return false;
	if (_Size < 1 || _Size > NET_PACKET_MAXPAYLOAD || !_pData)
		ThrowError("SendPacket", "Invalid packet size.");
	if (pCon->WindowFull())
	{
		Connection_Flush(pCon);
		return false;
	}
	CNet_Packet& Packet = pCon->m_lSendWindow[pCon->m_SendHead];
	Packet = CNet_Packet(NET_PACKET_DATA, _Size + NET_PACKET_HEADERSIZE, pCon->m_RemoteIndex, pCon->m_NextSendSeq);
	memcpy(Packet.GetPayload(), _pData, size_t(_Size));
	pCon->m_NextSendSeq++;
	pCon->m_SendHead = (pCon->m_SendHead + 1) % CNet_Connection::WINDOW;
	Connection_Flush(pCon);
	return true;
}

int CNetworkCore::ReceivePacket(int _hCon, void* _pBuffer)
{
	CNetBusyGuard Guard(m_Busy);
	if (!Guard.m_bEntered)
		return 0;
	CNet_Connection* pCon = GetConnected(_hCon, "ReceivePacket");
	m_Now = MRTC_GetTime();

	bool bAnyData = false;
	for (int i = 0; i < CNet_Connection::WINDOW; i++)
	{
		CNet_Packet& Slot = pCon->m_lRecvSlots[i];
		if (Slot.GetType() != NET_PACKET_DATA)
			continue;
		bAnyData = true;
		if (Slot.GetSequence() != pCon->m_ExpectedSeq)
			continue;
		CNet_Packet Confirm(NET_PACKET_DATACONFIRM, 4, pCon->m_RemoteIndex, Slot.GetSequence());
		if (Connection_Send(pCon, Confirm))
			pCon->Charge(4, m_Now);
		pCon->m_ExpectedSeq++;
		// Stored data packets are longer than the header (checked on arrival).
		int Len = Slot.GetSize() - NET_PACKET_HEADERSIZE;
		memcpy(_pBuffer, Slot.GetPayload(), size_t(Len));
		Slot = CNet_Packet();
		return Len;
	}
	if (bAnyData)
	{
		ConsoleWrite("(CNetworkCore::ReceivePacket) Nuke queue.");
		for (int i = 0; i < CNet_Connection::WINDOW; i++)
			pCon->m_lRecvSlots[i] = CNet_Packet();
		CNet_Packet Resend(NET_PACKET_DATARESEND, 4, pCon->m_RemoteIndex, pCon->m_ExpectedSeq);
		if (Connection_Send(pCon, Resend))
			pCon->Charge(4, m_Now);
	}
	return 0;
}

bool CNetworkCore::SendUnreliable(int _hCon, const void* _pData, int _Size)
{
	CNetBusyGuard Guard(m_Busy);
	if (!Guard.m_bEntered)
		return false;
	CNet_Connection* pCon = GetConnected(_hCon, "SendUnreliable");
	if (_Size < 1 || _Size > NET_PACKET_MAXPAYLOAD || !_pData)
		ThrowError("SendUnreliable", "Invalid packet size.");
	m_Now = MRTC_GetTime();
	CNet_Packet Packet(NET_PACKET_DATAUNRELIABLE, _Size + NET_PACKET_HEADERSIZE, pCon->m_RemoteIndex, 0);
	memcpy(Packet.GetPayload(), _pData, size_t(_Size));
	if (!Connection_Send(pCon, Packet))
		return false;
	pCon->Charge(Packet.GetSize(), m_Now);
	return true;
}

int CNetworkCore::ReceiveUnreliable(int _hCon, void* _pBuffer)
{
	CNetBusyGuard Guard(m_Busy);
	if (!Guard.m_bEntered)
		return 0;
	CNet_Connection* pCon = GetConnected(_hCon, "ReceiveUnreliable");
	if (pCon->m_UnreliableRead == pCon->m_UnreliableWrite)
		return 0;
	CNet_Packet& Packet = pCon->m_lUnreliable[pCon->m_UnreliableRead];
	pCon->m_UnreliableRead = uint8((pCon->m_UnreliableRead + 1) % CNet_Connection::WINDOW);
	int Len = Packet.GetSize() - NET_PACKET_HEADERSIZE;
	if (Len <= 0)
		return 0;
	memcpy(_pBuffer, Packet.GetPayload(), size_t(Len));
	return Len;
}

void CNetworkCore::SetConnectionRate(int _hCon, int _Rate)
{
	CNet_Connection* pCon = GetConnected(_hCon, "SetConnectionRate");
	pCon->m_Rate = std::max(500, std::min(_Rate, 100000));
}

bool CNetworkCore::FlushSendQueue(int _hCon)
{
	CNet_Connection* pCon = GetConnection(_hCon);
	if (!pCon || !(pCon->m_Flags & NET_CONNECTION_OPEN))
		return true;
	m_Now = MRTC_GetTime();
	return Connection_Flush(pCon);
}

void CNetworkCore::Refresh()
{
	CNetBusyGuard Guard(m_Busy);
	if (!Guard.m_bEntered)
		return;
	MRTC_ProfileScope Scope("CNetworkCore::Refresh", "NETWORKCORE");
	m_Now = MRTC_GetTime();
	for (int i = 0; i < m_lspListen.Len(); i++)
		Listen_ReceivePackets(m_lspListen[i]);
	for (int i = 0; i < m_lspConnections.Len(); i++)
	{
		spCNet_Connection spCon = m_lspConnections[i];
		if (!spCon)
			continue;
		if (spCon->m_Flags & NET_CONNECTION_OPEN)
			Connection_ReceivePackets(i);
		FlushSendQueue(i);
		if (spCon->m_Flags & NET_CONNECTION_CONNECTED)
		{
			if (m_Now - spCon->m_LastRecvTime > 20.0)
				spCon->m_Flags |= NET_CONNECTION_TIMEDOUT;
			else
				spCon->m_Flags &= ~NET_CONNECTION_TIMEDOUT;
		}
	}
}

void CNetworkCore::CloseConnection(int _hCon)
{
	Log(CStr("(CNetworkCore::CloseConnection) hCon %d", _hCon));
	CNetBusyGuard Guard(m_Busy);
	if (!Guard.m_bEntered)
		return;
	spCNet_Connection spCon = GetConnection(_hCon);
	if (!spCon)
		return;

	// Only an open, established connection has a peer to flush to and say goodbye to.
	const bool bTalk = (spCon->m_Flags & NET_CONNECTION_OPEN) && (spCon->m_Flags & NET_CONNECTION_CONNECTED) &&
		!(spCon->m_Flags & NET_CONNECTION_TIMEDOUT);
	if (bTalk)
	{
		const fp64 Start = MRTC_GetTime();
		for (;;)
		{
			m_Now = MRTC_GetTime();
			if (Connection_Flush(spCon))
				break;
			if (m_Now - Start >= 1.0)
			{
				Log(CStr("(CNetworkCore::CloseConnection) hCon %d, Flush timeout.", _hCon));
				break;
			}
			m_Busy = 0;
			Refresh();
			m_Busy = 1;
			Wait();
		}
		Log(CStr("(CNetworkCore::CloseConnection) hCon %d, Flush done.", _hCon));

		spCon->m_Flags |= NET_CONNECTION_DISCONNECTING;
		CNet_Packet Disconnect(NET_PACKET_DISCONNECT, 4, spCon->m_RemoteIndex, 0);
		const fp64 DisconnectStart = MRTC_GetTime();
		fp64 LastSent = DisconnectStart;
		bool bSent = false;
		for (;;)
		{
			m_Now = MRTC_GetTime();
			if (!(spCon->m_Flags & NET_CONNECTION_OPEN))
				break;
			if (m_Now - DisconnectStart >= 1.0)
			{
				Log(CStr("(CNetworkCore::CloseConnection) hCon %d, Disconnect timeout.", _hCon));
				break;
			}
			if (!bSent || m_Now - LastSent > 0.5)
			{
				Connection_Send(spCon, Disconnect);
				LastSent = m_Now;
				bSent = true;
			}
			m_Busy = 0;
			Refresh();
			m_Busy = 1;
			if (!(spCon->m_Flags & NET_CONNECTION_OPEN))
				break;
			Wait();
		}
	}
	spCon->m_Flags &= ~NET_CONNECTION_OPEN;
	Log(CStr("(CNetworkCore::CloseConnection) hCon %d, Done.", _hCon));
}

void CNetworkCore::OnRefresh(int)
{
	MRTC_ProfileScope Scope("CNetworkCore::OnRefresh");
	Refresh();
}

void CNetworkCore::OnBusy(int)
{
	Refresh();
}

void CNetworkCore::SpoofPacket(CNetworkDevice* _pDevice, const CNet_Address& _To)
{
	int Len = int(MRTC_Rand() * 255 / 32767);
	if (Len && _pDevice)
	{
		uint8 lData[256];
		for (int i = 0; i < Len; i++)
			lData[i] = uint8(MRTC_Rand() * 255 / 32767);
		_pDevice->SendPacket(_To, lData, Len);
	}
	Log(CStr("Spoof packet to %s, %d bytes", _To.GetString().Str(), Len));
}
