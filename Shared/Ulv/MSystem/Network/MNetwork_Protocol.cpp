// The transport protocol: the packet record, the connection, listen and server-info
// records, the rate bucket, the flush of the send window and the handling of every
// datagram read from a connection or a listen device.
//
// Every datagram is checked before use: its sender against the connection's peer, its
// size byte against the datagram's length, then size, type, connection index and
// sequence against what the connection has. A listen device answers any address, so
// what one host can draw from it is bounded: replies per second, and waiting requests.
#include "Network/MNetwork_Core.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------
// CNet_Packet
// ---------------------------------------------------------------------------------
CNet_Packet::CNet_Packet()
{
	memset(m_Data, 0, sizeof(m_Data));
	m_Data[0] = 2;
}

CNet_Packet::CNet_Packet(int _Type, int _Size)
{
	memset(m_Data, 0, sizeof(m_Data));
	m_Data[0] = uint8(std::max(2, std::min(_Size, int(NET_PACKET_MAXSIZE))));
	m_Data[1] = uint8(_Type);
}

CNet_Packet::CNet_Packet(int _Type, int _Size, int _iConnection, int _Sequence) : CNet_Packet(_Type, _Size)
{
	m_Data[2] = uint8(_iConnection);
	m_Data[3] = uint8(_Sequence);
}

CStr CNet_Packet::GetText(int _Offset, int _MaxLen) const
{
	char Buffer[NET_PACKET_MAXSIZE + 1];
	int n = 0;
	while (n < _MaxLen && _Offset + n < NET_PACKET_MAXSIZE && m_Data[_Offset + n])
	{
		Buffer[n] = char(m_Data[_Offset + n]);
		n++;
	}
	Buffer[n] = 0;
	return CStr(Buffer);
}

void CNet_Packet::SetText(int _Offset, int _MaxLen, const char* _pText)
{
	memset(m_Data + _Offset, 0, size_t(_MaxLen + 1));
	for (int i = 0; i < _MaxLen && _pText && _pText[i]; i++)
		m_Data[_Offset + i] = uint8(_pText[i]);
}

CStr CNet_Packet::GetDesc() const
{
	static const char* s_lpNames[] = {"Null", "Query", "ConnectionInfo", "OpenConnection", "OpenConnectionReply", "Data",
		"DataConfirm", "DataResend", "Disconnect", "DisconnectReply", "KeepAlive", "DataUnreliable"};
	int Type = GetType();
	if (Type >= int(sizeof(s_lpNames) / sizeof(s_lpNames[0])))
		return CStr("Unknown type");
	return CStr(s_lpNames[Type]) + CStr(", %d, %d, %d", GetSize(), GetIndex(), GetSequence());
}

int Net_ReadPacket(CNetworkDevice* _pDevice, CNet_Address& _From, CNet_Packet& _Packet)
{
	int n = _pDevice->RecvPacket(_From, _Packet.m_Data, NET_PACKET_MAXSIZE);
	if (n < 0)
		return 0;
	n = std::min(n, int(NET_PACKET_MAXSIZE));
	memset(_Packet.m_Data + n, 0, size_t(NET_PACKET_MAXSIZE - n));
	// An empty datagram is read and ignored like any other malformed one, so the
	// datagrams behind it are still read in this refresh.
	if (n < 2 || _Packet.GetSize() < 2 || _Packet.GetSize() > n)
		return -1;
	// Bytes past the size byte are not part of the packet.
	memset(_Packet.m_Data + _Packet.GetSize(), 0, size_t(NET_PACKET_MAXSIZE - _Packet.GetSize()));
	return n;
}

// ---------------------------------------------------------------------------------
// CNet_ServerInfo
// ---------------------------------------------------------------------------------
CNet_ServerInfo::CNet_ServerInfo()
{
	Clear();
}

void CNet_ServerInfo::Clear()
{
	m_Address.Clear();
	memset(m_Name, 0, sizeof(m_Name));
	memset(m_Data, 0, sizeof(m_Data));
	m_DataLen = 0;
}

void CNet_ServerInfo::Set(const CNet_Address& _From, const CNet_Packet& _Packet)
{
	m_Address = _From;
	memset(m_Name, 0, sizeof(m_Name));
	for (int i = 0; i < NAME_SIZE - 1 && _Packet.m_Data[4 + i]; i++)
		m_Name[i] = char(_Packet.m_Data[4 + i]);
	int Len = _Packet.GetSize() - NET_PACKET_INFOOFFSET;
	m_DataLen = std::max(0, std::min(Len, int(DATA_SIZE)));
	memset(m_Data, 0, sizeof(m_Data));
	if (m_DataLen)
		memcpy(m_Data, _Packet.m_Data + NET_PACKET_INFOOFFSET, size_t(m_DataLen));
}

// ---------------------------------------------------------------------------------
// CNet_Connection
// ---------------------------------------------------------------------------------
CNet_Connection::CNet_Connection(fp64 _Now)
	: m_Flags(0), m_LastRecvTime(_Now), m_LastSendTime(_Now), m_RemoteIndex(NET_INDEX_NONE), m_nStrangerDrops(0)
{
	Reset(_Now);
}

void CNet_Connection::Reset(fp64 _Now)
{
	m_SendHead = m_SendCursor = m_SendTail = 0;
	m_NextSendSeq = m_TailSeq = 0;
	m_UnreliableWrite = m_UnreliableRead = 0;
	m_ExpectedSeq = 0;
	for (int i = 0; i < WINDOW; i++)
	{
		m_lSendWindow[i] = CNet_Packet();
		m_lSendTimes[i] = 0.0;
		m_lRecvSlots[i] = CNet_Packet();
		m_lUnreliable[i] = CNet_Packet();
	}
	for (int i = 0; i < PING_SAMPLES; i++)
		m_lPing[i] = 0.0f;
	m_iPing = 0;

	fp32 Rate = 30000.0f;
	ISystemServices* pSystem = MSystem_GetServices();
	CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
	if (pEnv)
		Rate = pEnv->GetValuef("NET_RATE", 30000.0f);
	if (!(Rate >= 500.0f)) // also catches a value that is not a number
		Rate = 500.0f;
	if (Rate > 1000000.0f)
		Rate = 1000000.0f;
	m_Rate = int32(Rate);
	m_RateCount = 0;
	m_RateTime = _Now;
}

void CNet_Connection::Charge(int _nBytes, fp64 _Now)
{
	fp64 d = _Now - m_RateTime;
	d = (d < 0.0) ? 0.0 : ((d > 1.0) ? 1.0 : d);
	fp64 Count = fp64(m_RateCount) + fp64(_nBytes) - fp64(m_Rate) * d;
	m_RateCount = (Count > 0.0) ? int32(Count) : 0;
	m_RateTime = _Now;
}

bool CNet_Connection::RateAllows(int _nBytes, fp64 _Now)
{
	Charge(0, _Now);
	return (m_Rate - m_RateCount) >= _nBytes;
}

void CNet_Connection::ClearServerInfo()
{
	m_lServerInfo.Clear();
	m_lServerInfo.SetLen(SERVERINFO_COUNT);
	for (int i = 0; i < SERVERINFO_COUNT; i++)
		m_lServerInfo[i].Clear();
}

// ---------------------------------------------------------------------------------
// CNet_ReplyLimit
// ---------------------------------------------------------------------------------
CNet_ReplyLimit::CNet_ReplyLimit() : m_bBytesStarted(false), m_BytesTime(0.0), m_Bytes(0.0)
{
	for (CEntry& Entry : m_lEntries)
	{
		Entry.m_Time = 0.0;
		Entry.m_Tokens = 0.0;
	}
}

bool CNet_ReplyLimit::Allow(const CNet_Address& _To, fp64 _Now, int _Rate)
{
	if (_Rate <= 0)
		return false;
	const fp64 Rate = fp64(_Rate);
	// The entry a new host takes: a free one, else one whose bucket is full (the host
	// has been quiet), else the one refilled least recently.
	CEntry* pTake = nullptr;
	bool bTakeIdle = false;
	for (CEntry& Entry : m_lEntries)
	{
		// Refill; a clock that went back refills nothing.
		fp64 Elapsed = std::max(0.0, _Now - Entry.m_Time);
		fp64 Tokens = std::min(Rate, Entry.m_Tokens + Rate * Elapsed);
		if (!Entry.m_Host.IsEmpty() && Entry.m_Host.IsSameHost(_To))
		{
			Entry.m_Time = _Now;
			Entry.m_Tokens = Tokens;
			if (Tokens < 1.0)
				return false;
			Entry.m_Tokens -= 1.0;
			return true;
		}
		const bool bIdle = Entry.m_Host.IsEmpty() || Tokens >= Rate;
		if (bTakeIdle)
			continue;
		if (bIdle || !pTake || Entry.m_Time < pTake->m_Time)
		{
			pTake = &Entry;
			bTakeIdle = bIdle;
		}
	}
	// A host taken over starts afresh when it asks again; what many hosts draw
	// together is bounded by the byte bucket, not by this table.
	pTake->m_Host = _To;
	pTake->m_Time = _Now;
	pTake->m_Tokens = Rate - 1.0;
	return true;
}

bool CNet_ReplyLimit::Allow(const CNet_Address& _To, fp64 _Now, int _Rate, int _nBytes, int _ByteRate)
{
	if (_ByteRate <= 0)
		return false;
	const fp64 ByteRate = fp64(_ByteRate);
	const fp64 Capacity = std::max(ByteRate, fp64(NET_PACKET_MAXSIZE));
	if (!m_bBytesStarted)
	{
		m_bBytesStarted = true;
		m_Bytes = Capacity;
	}
	else
		m_Bytes = std::min(Capacity, m_Bytes + ByteRate * std::max(0.0, _Now - m_BytesTime));
	m_BytesTime = _Now;
	if (m_Bytes < fp64(_nBytes))
		return false;
	if (!Allow(_To, _Now, _Rate))
		return false;
	m_Bytes -= fp64(_nBytes);
	return true;
}

// ---------------------------------------------------------------------------------
// CNet_Listen
// ---------------------------------------------------------------------------------
CNet_Listen::CNet_Listen(CNetworkDevice* _pDevice) : m_spDevice(_pDevice)
{
	m_LastSender = _pDevice->GetLocalAddress();
}

int CNet_Listen::FirstPending() const
{
	for (int i = 0; i < QUEUE; i++)
		if (!m_lPendingAddress[i].IsEmpty())
			return i;
	return -1;
}

// ---------------------------------------------------------------------------------
// CNetworkCore: protocol steps
// ---------------------------------------------------------------------------------
bool CNetworkCore::Connection_Send(CNet_Connection* _pCon, const CNet_Packet& _Packet)
{
	if (!_pCon->m_spDevice)
		return false;
	return _pCon->m_spDevice->SendPacket(_pCon->m_PeerAddress, _Packet.m_Data, _Packet.GetSize());
}

CNet_Packet CNetworkCore::MakeAcceptReply(int _hCon) const
{
	int Len = std::min(m_lInfoData.Len(), int(NET_PACKET_MAXINFO));
	CNet_Packet Reply(NET_PACKET_OPENCONNECTIONREPLY, NET_PACKET_INFOOFFSET + Len, _hCon, 0);
	Reply.SetText(4, 15, m_ServerName.Str());
	if (Len)
		memcpy(Reply.m_Data + NET_PACKET_INFOOFFSET, m_lInfoData.GetBasePtr(), size_t(Len));
	return Reply;
}

CNet_Packet CNetworkCore::MakeRefusal(const char* _pReason)
{
	CNet_Packet Refusal(NET_PACKET_OPENCONNECTIONREPLY, NET_PACKET_REQUESTSIZE, NET_INDEX_NONE, 0);
	Refusal.SetText(4, 27, _pReason);
	return Refusal;
}

bool CNetworkCore::Connection_Flush(CNet_Connection* _pCon)
{
	// Only an established connection has a peer to send to.
	if (!(_pCon->m_Flags & NET_CONNECTION_CONNECTED))
		return _pCon->m_SendHead == _pCon->m_SendTail;

	if (_pCon->m_SendHead == _pCon->m_SendTail)
	{
		if (m_Now - _pCon->m_LastSendTime > 10.0)
		{
			_pCon->m_LastSendTime = m_Now;
			CNet_Packet KeepAlive(NET_PACKET_KEEPALIVE, 2, _pCon->m_RemoteIndex, 0);
			if (Connection_Send(_pCon, KeepAlive))
				_pCon->Charge(2, m_Now);
		}
		ConsoleWrite("(CNetworkCore) Keep-alive...");
		return true;
	}

	fp64 ResendTime = _pCon->m_spDevice ? _pCon->m_spDevice->GetResendTime() : 0.5;
	if (_pCon->m_SendCursor != _pCon->m_SendTail && m_Now - _pCon->m_LastSendTime >= ResendTime)
		_pCon->m_SendCursor = _pCon->m_SendTail;

	while (_pCon->m_SendCursor != _pCon->m_SendHead)
	{
		CNet_Packet& Packet = _pCon->m_lSendWindow[_pCon->m_SendCursor];
		if (m_bLog)
			Log(CStr("(CNetworkCore) Flush send packet ") + Packet.GetDesc() + "  (" + _pCon->m_PeerAddress.GetString() + ")");
		_pCon->m_LastSendTime = m_Now;
		if (!Connection_Send(_pCon, Packet))
			break;
		_pCon->Charge(Packet.GetSize(), m_Now);
		_pCon->m_lSendTimes[_pCon->m_SendCursor] = m_Now;
		_pCon->m_SendCursor = (_pCon->m_SendCursor + 1) % CNet_Connection::WINDOW;
	}
	return _pCon->m_SendHead == _pCon->m_SendTail;
}

void CNetworkCore::Connection_ReceivePackets(int _hCon)
{
	CNet_Connection* pCon = m_lspConnections[_hCon];
	if (!pCon || !pCon->m_spDevice)
		return;
	// Hold the record: a handler may not free it, but the read loop must not depend
	// on that.
	spCNet_Connection spHold = pCon;
	while (pCon->m_Flags & NET_CONNECTION_OPEN)
	{
		CNet_Packet Packet;
		CNet_Address From;
		int Result = Net_ReadPacket(pCon->m_spDevice, From, Packet);
		if (Result == 0)
			break;
		m_Now = MRTC_GetTime();
		// Anyone can send to the socket: a stranger's datagram changes nothing, not even
		// the silence time-out.
		if (!Connection_IsFromPeer(pCon, From, Packet))
		{
			pCon->m_nStrangerDrops++;
			if (m_bLog)
				Log(CStr("(CNetworkCore::Connection_ReceivePackets) hCon %d, dropped a packet from a stranger  (", _hCon) + From.GetString() + ")");
			continue;
		}
		pCon->m_LastRecvTime = m_Now;
		pCon->m_LastSender = From;
		if (Result < 0)
			continue; // size byte and datagram disagree: ignored
		if (m_bLog)
			Log(CStr("(CNetworkCore) Recv packet ") + Packet.GetDesc() + "  (" + From.GetString() + ")");
		Connection_HandlePacket(_hCon, pCon, Packet);
	}
}

bool CNetworkCore::Connection_IsFromPeer(const CNet_Connection* _pCon, const CNet_Address& _From, const CNet_Packet& _Packet)
{
	if (_pCon->m_Flags & NET_CONNECTION_CONNECTED)
		return _From.IsEqual(_pCon->m_PeerAddress) != 0;
	switch (_Packet.GetType())
	{
	// The server answers from the new connection's own socket, so only the host is
	// known in advance; the source becomes the peer, so it must be one to send to.
	case NET_PACKET_OPENCONNECTIONREPLY:
		return !(_pCon->m_Flags & NET_CONNECTION_CONNECTING) || (_From.IsSameHost(_pCon->m_ConnectAddress) && _From.IsReachable());
	// Answers to a broadcast query come from whoever answers, but a server listed is
	// one to connect to.
	case NET_PACKET_CONNECTIONINFO: return _From.IsReachable();
	default: return false;
	}
}

void CNetworkCore::Connection_HandlePacket(int _hCon, CNet_Connection* _pCon, const CNet_Packet& _Packet)
{
	const int Size = _Packet.GetSize();
	const bool bMine = (_Packet.GetIndex() == _hCon);
	const bool bDisconnecting = (_pCon->m_Flags & NET_CONNECTION_DISCONNECTING) != 0;
	const int W = CNet_Connection::WINDOW;

	switch (_Packet.GetType())
	{
	case NET_PACKET_DATA:
	{
		if (bDisconnecting)
			return;
		if (!(Size > 4 && bMine) || !(_pCon->m_Flags & NET_CONNECTION_CONNECTED))
		{
			Log(CStr("(CNetworkCore::Connection_ReceivePackets) hCon %d, NET_PACKET_DATA ignored.", _hCon));
			return;
		}
		uint8 d = uint8(_Packet.GetSequence() - _pCon->m_ExpectedSeq);
		if (d > 127)
		{
			// Already delivered: confirm again what was delivered last.
			CNet_Packet Confirm(NET_PACKET_DATACONFIRM, 4, _pCon->m_RemoteIndex, uint8(_pCon->m_ExpectedSeq - 1));
			Connection_Send(_pCon, Confirm);
			return;
		}
		int iSlot = -1;
		for (int i = 0; i < W && iSlot < 0; i++)
			if (_pCon->m_lRecvSlots[i].GetType() == NET_PACKET_DATA && _pCon->m_lRecvSlots[i].GetSequence() == _Packet.GetSequence())
				iSlot = i;
		for (int i = 0; i < W && iSlot < 0; i++)
			if (_pCon->m_lRecvSlots[i].GetType() != NET_PACKET_DATA)
				iSlot = i;
		if (iSlot >= 0)
			_pCon->m_lRecvSlots[iSlot] = _Packet;
		return;
	}

	case NET_PACKET_DATACONFIRM:
	{
		if (Size != 4 || !bMine)
		{
			Log(CStr("(CNetworkCore::Connection_ReceivePackets) hCon %d, NET_PACKET_DATACONFIRM ignored.", _hCon));
			return;
		}
		uint8 k = uint8(_Packet.GetSequence() - _pCon->m_TailSeq);
		uint8 w = uint8(_pCon->m_NextSendSeq - _pCon->m_TailSeq);
		if (k >= w)
			return;
		// k < w <= 15 keeps the confirmed slot inside the window.
		uint32 iSlot = (_pCon->m_SendTail + k) % W;
		fp64 Trip = m_Now - _pCon->m_lSendTimes[iSlot];
		Trip = (Trip < 0.0) ? 0.0 : ((Trip > 1.0) ? 1.0 : Trip);
		_pCon->m_lPing[_pCon->m_iPing] = fp32(Trip);
		_pCon->m_iPing = (_pCon->m_iPing + 1) % CNet_Connection::PING_SAMPLES;
		_pCon->m_TailSeq = uint8(_pCon->m_TailSeq + k + 1);
		_pCon->m_SendTail = (iSlot + 1) % W;
		uint32 CursorOfs = (_pCon->m_SendCursor - _pCon->m_SendTail + W) % W;
		uint32 HeadOfs = (_pCon->m_SendHead - _pCon->m_SendTail + W) % W;
		if (CursorOfs > HeadOfs)
			_pCon->m_SendCursor = _pCon->m_SendTail;
		return;
	}

	case NET_PACKET_DATARESEND:
	{
		if (Size != 4 || !bMine)
			return;
		uint8 k = uint8(_Packet.GetSequence() - _pCon->m_TailSeq);
		uint8 w = uint8(_pCon->m_NextSendSeq - _pCon->m_TailSeq);
		if (k < w)
		{
			_pCon->m_SendTail = (_pCon->m_SendTail + k) % W;
			_pCon->m_SendCursor = _pCon->m_SendTail;
			_pCon->m_TailSeq = uint8(_Packet.GetSequence());
			_pCon->m_Flags |= NET_CONNECTION_RESENDREQUESTED;
			ConsoleWrite("(CNetworkCore::Connection_ReceivePackets) NET_PACKET_DATARESEND.");
		}
		else
			ConsoleWrite("(CNetworkCore::Connection_ReceivePackets) NET_PACKET_DATARESEND (ignore)");
		return;
	}

	case NET_PACKET_DATAUNRELIABLE:
	{
		if (bDisconnecting)
			return;
		if (!(Size > 4 && bMine) || !(_pCon->m_Flags & NET_CONNECTION_CONNECTED))
		{
			Log(CStr("(CNetworkCore::Connection_ReceivePackets) hCon %d, NET_PACKET_DATAUNRELIABLE ignored.", _hCon));
			return;
		}
		_pCon->m_lUnreliable[_pCon->m_UnreliableWrite] = _Packet;
		_pCon->m_UnreliableWrite = uint8((_pCon->m_UnreliableWrite + 1) % W);
		if (_pCon->m_UnreliableWrite == _pCon->m_UnreliableRead)
			_pCon->m_UnreliableRead = uint8((_pCon->m_UnreliableRead + 1) % W);
		return;
	}

	case NET_PACKET_KEEPALIVE: ConsoleWrite("(CNetworkCore) Kept-alive."); return;

	case NET_PACKET_DISCONNECT:
	{
		if (Size != 4 || !bMine)
		{
			Log(CStr("(CNetworkCore::Connection_ReceivePackets) hCon %d, NET_PACKET_DISCONNECT ignored.", _hCon));
			return;
		}
		Log(CStr("(CNetworkCore::Connection_ReceivePackets) hCon %d, NET_PACKET_DISCONNECT", _hCon));
		CNet_Packet Reply(NET_PACKET_DISCONNECTREPLY, 4, _pCon->m_RemoteIndex, 0);
		if (!Connection_Send(_pCon, Reply))
		{
			Connection_Flush(_pCon);
			Connection_Send(_pCon, Reply);
		}
		_pCon->m_Flags &= ~NET_CONNECTION_OPEN;
		return;
	}

	case NET_PACKET_DISCONNECTREPLY:
	{
		if (bDisconnecting && Size == 4 && bMine)
		{
			Log(CStr("(CNetworkCore::Connection_ReceivePackets) hCon %d, NET_PACKET_DISCONNECTREPLY", _hCon));
			_pCon->m_Flags &= ~NET_CONNECTION_OPEN;
		}
		else
			Log(CStr("(CNetworkCore::Connection_ReceivePackets) hCon %d, NET_PACKET_DISCONNECTREPLY ignored.", _hCon));
		return;
	}

	case NET_PACKET_OPENCONNECTIONREPLY:
	{
		if (bDisconnecting)
			return;
		if (!(_pCon->m_Flags & NET_CONNECTION_CONNECTING))
		{
			Log(CStr("(CNetworkCore::Connection_ReceivePackets) hCon %d, NET_PACKET_OPENCONNECTIONREPLY ignored, not connecting.", _hCon));
			return;
		}
		Log("(CNetworkCore) Received NET_PACKET_OPENCONNECTIONREPLY ");
		if (_Packet.GetIndex() == NET_INDEX_NONE)
		{
			Log(CStr("(CNetworkCore) Failure msg: ") + _Packet.GetText(4, 27));
			_pCon->m_Flags &= ~NET_CONNECTION_CONNECTING;
			return;
		}
		_pCon->m_Flags = (_pCon->m_Flags & ~NET_CONNECTION_CONNECTING) | NET_CONNECTION_CONNECTED;
		_pCon->m_PeerAddress = _pCon->m_LastSender;
		_pCon->m_RemoteIndex = uint8(_Packet.GetIndex());
		_pCon->Reset(m_Now);
		_pCon->m_LastSendTime = m_Now;
		_pCon->ClearServerInfo();
		_pCon->m_lServerInfo[0].Set(_pCon->m_LastSender, _Packet);
		if (m_bLog)
			Log(CStr("(CNetworkCore) Connected to ") + _pCon->m_PeerAddress.GetString());
		return;
	}

	case NET_PACKET_CONNECTIONINFO:
	{
		ConsoleWrite("Connection info.");
		if (bDisconnecting || Size < NET_PACKET_INFOOFFSET)
			return;
		if (_pCon->m_lServerInfo.Len() == 0)
			return; // no query was made on this connection
		int iEntry = -1;
		for (int i = 0; i < _pCon->m_lServerInfo.Len() && iEntry < 0; i++)
			if (_pCon->m_lServerInfo[i].m_Address.IsEqual(_pCon->m_LastSender))
				iEntry = i;
		for (int i = 0; i < _pCon->m_lServerInfo.Len() && iEntry < 0; i++)
			if (_pCon->m_lServerInfo[i].m_Address.IsEmpty())
				iEntry = i;
		if (iEntry >= 0)
			_pCon->m_lServerInfo[iEntry].Set(_pCon->m_LastSender, _Packet);
		return;
	}

	default: return; // open-connection requests, queries, null and unknown types
	}
}

void CNetworkCore::Listen_ReceivePackets(CNet_Listen* _pListen)
{
	spCNet_Listen spHold = _pListen;
	for (;;)
	{
		CNet_Packet Packet;
		CNet_Address From;
		int Result = Net_ReadPacket(_pListen->m_spDevice, From, Packet);
		if (Result == 0)
			break;
		m_Now = MRTC_GetTime();
		// A source that cannot be answered is forged: no reply could reach it, and a
		// connection to it could send nothing.
		if (!From.IsReachable())
			continue;
		_pListen->m_LastSender = From;
		if (Result < 0)
			continue;
		if (m_bLog)
			Log(CStr("(CNetworkCore) Listen recv packet ") + Packet.GetDesc() + "  (" + From.GetString() + ")");
		Listen_HandlePacket(_pListen, Packet, Result);
	}
}

int CNetworkCore::HostPendingCount(const CNet_Address& _Host) const
{
	int n = 0;
	for (int iListen = 0; iListen < m_lspListen.Len(); iListen++)
		for (const CNet_Address& Pending : m_lspListen[iListen]->m_lPendingAddress)
			n += Pending.IsSameHost(_Host) ? 1 : 0;
	return n;
}

int CNetworkCore::HostConnectionCount(const CNet_Address& _Host) const
{
	int n = 0;
	for (int i = 0; i < m_lspConnections.Len(); i++)
	{
		const CNet_Connection* pCon = m_lspConnections[i];
		if (pCon && (pCon->m_Flags & NET_CONNECTION_ALLOCATED) && pCon->m_PeerAddress.IsSameHost(_Host))
			n++;
	}
	return n;
}

int CNetworkCore::HostConnectionLimit(const CNet_Address& _Host) const
{
	if (m_HostConnections >= 0)
		return m_HostConnections;
	return _Host.IsLoopback() ? 0 : int(DEFAULT_HOSTCONNECTIONS);
}

bool CNetworkCore::Listen_Reply(CNet_Listen* _pListen, CNetworkDevice* _pDevice, const CNet_Address& _To, const CNet_Packet& _Packet)
{
	if (!_pListen->m_ReplyLimit.Allow(_To, m_Now, m_ReplyRate, _Packet.GetSize(), m_ReplyBytes))
	{
		if (m_bLog)
			Log(CStr("(CNetworkCore) Listen reply not sent, over the reply limit  (") + _To.GetString() + ")");
		return false;
	}
	return _pDevice->SendPacket(_To, _Packet.m_Data, _Packet.GetSize());
}

void CNetworkCore::Listen_HandlePacket(CNet_Listen* _pListen, const CNet_Packet& _Packet, int _Length)
{
	const CNet_Address& From = _pListen->m_LastSender;
	// A query is exactly its two bytes; the answer is larger, so every answer is
	// counted against the asking host.
	if (_Packet.GetType() == NET_PACKET_QUERY && _Packet.GetSize() == 2 && _Length == 2)
	{
		if (m_lInfoData.Len() == 0)
			return;
		CNet_Packet Info = MakeAcceptReply(0);
		Info.m_Data[1] = NET_PACKET_CONNECTIONINFO;
		Listen_Reply(_pListen, _pListen->m_spDevice, From, Info);
		return;
	}

	if (_Packet.GetType() != NET_PACKET_OPENCONNECTION || _Packet.GetSize() != NET_PACKET_REQUESTSIZE)
		return;

	// A client whose accepting reply was lost asks again: answer from its connection.
	for (int i = 0; i < m_lspConnections.Len(); i++)
	{
		CNet_Connection* pCon = m_lspConnections[i];
		if (pCon && (pCon->m_Flags & NET_CONNECTION_ALLOCATED) && pCon->m_PeerAddress.IsEqual(From))
		{
			if (pCon->m_spDevice)
				Listen_Reply(_pListen, pCon->m_spDevice, From, MakeAcceptReply(i));
			return;
		}
	}

	for (int i = 0; i < CNet_Listen::QUEUE; i++)
		if (_pListen->m_lPendingAddress[i].IsEqual(From))
			return;

	// One host address gets a share of the queue and of the slots, whatever source
	// ports it sends from, so it cannot crowd out other hosts. Its waiting requests
	// count against its slots, since each one becomes a slot when accepted.
	const int nPending = HostPendingCount(From);
	if (nPending >= m_HostPending)
	{
		Listen_Reply(_pListen, _pListen->m_spDevice, From, MakeRefusal("Connect queue full. (Retry)"));
		return;
	}
	const int Limit = HostConnectionLimit(From);
	if (Limit > 0 && HostConnectionCount(From) + nPending >= Limit)
	{
		Listen_Reply(_pListen, _pListen->m_spDevice, From, MakeRefusal("Connection refused."));
		return;
	}

	if (_pListen->m_Password.Len())
	{
		CNet_Packet Copy = _Packet;
		CStr Password = Copy.GetText(4, 7).UpperCase();
		if (Password != _pListen->m_Password)
		{
			Listen_Reply(_pListen, _pListen->m_spDevice, From, MakeRefusal("Invalid password."));
			return;
		}
	}

	for (int i = 0; i < CNet_Listen::QUEUE; i++)
	{
		if (_pListen->m_lPendingAddress[i].IsEmpty())
		{
			_pListen->m_lPendingAddress[i] = From;
			_pListen->m_lPendingPackets[i] = _Packet;
			LogToSystemLog(CStr("(CNetworkCore) Adding pending connection to queue pos %d.", i) + From.GetString());
			return;
		}
	}
	Listen_Reply(_pListen, _pListen->m_spDevice, From, MakeRefusal("Connect queue full. (Retry)"));
}
