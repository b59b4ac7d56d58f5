#include "WClient_Transfer.h"

#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------
// CNetTransferBufferBase
// ---------------------------------------------------------------------------------
bool CNetTransferBufferBase::GetPacket(CNetTransferPos& _Pos, CNetMsg& _Msg, int _MsgType) const
{
	const int32 p = _Pos.m_Pos;
	if (p < 0 || p >= m_Size)
		return false;
	if (m_Size > MAX_TOTAL || m_Size > m_lData.Len())
		ThrowError_static("CNetTransferBufferBase::GetPacket",
			CStr("Buffer too large to send. (Size %d, Max %d, Capacity %d)", m_Size, int(MAX_TOTAL), m_lData.Len()).Str());

	// The first piece's share is taken before its size field takes two bytes of it;
	// only a buffer of one or two bytes, whose share would vanish, goes whole.
	int c = std::min<int32>(m_Size - p, MAX_PIECE);
	_Msg.m_MsgType = uint8(_MsgType);
	_Msg.m_MsgSize = 0;
	_Msg.AddInt8(p & 0xFF);
	if (p == 0)
	{
		_Msg.AddInt16(m_Size);
		c -= 2;
		if (c <= 0)
			c = m_Size;
	}
	_Msg.AddData(m_lData.GetBasePtr() + p, c);
	_Pos.m_LastSize = c;
	return true;
}

bool CNetTransferBufferBase::NextPacket(CNetTransferPos& _Pos) const
{
	_Pos.m_Pos += _Pos.m_LastSize;
	_Pos.m_LastSize = 0;
	return _Pos.m_Pos >= m_Size;
}

bool CNetTransferBufferBase::AddPacket(CNetTransferPos& _Pos, const CNetMsg& _Msg, int _MinTotal)
{
	const char* pFunction = "CNetTransferBufferBase::AddPacket";
	const int32 p = _Pos.m_Pos;
	const int MsgSize = _Msg.m_MsgSize;
	const auto Invalid = [&]() {
		const int Check = MsgSize ? int(_Msg.m_Data[0]) : -1;
		ThrowError_static(pFunction, CStr("Invalid CNetTransferBufferBase packet (Pos %d, Max %d, MsgSize %d, Check %d)",
			p, m_lData.Len(), MsgSize, Check).Str());
	};

	// The check byte names the position the sender had; a lost or repeated piece shows
	// here. A piece must carry bytes, and the first one its size field.
	if (p < 0 || MsgSize < 1 || _Msg.m_Data[0] != (p & 0xFF))
		Invalid();
	if ((p == 0) ? MsgSize < 3 : MsgSize < 2)
		Invalid();

	// The piece's bytes: everything after the check byte, and at position 0 after the
	// size field too.
	const uint8* pSource = _Msg.m_Data + 1;
	int c = MsgSize - 1;
	if (p == 0)
	{
		pSource += 2;
		c -= 2;
	}
	const bool bGrow = m_lData.Len() < p + c;
	if (bGrow && !CanGrow())
		ThrowError_static(pFunction,
			CStr("CNetTransferBufferBase overflow. (Pos %d, Max %d, MsgSize %d)", p, m_lData.Len(), c).Str());

	int32 Total = m_Size;
	if (p == 0)
	{
		Total = int32(MRTC_LoadLE16(_Msg.m_Data + 1));
		if (Total < _MinTotal || (!CanGrow() && Total > m_lData.Len()))
			Invalid();
	}
	if (p + c > Total)
		Invalid();

	if (bGrow)
		m_lData.SetLen(std::max(2 * m_lData.Len(), p + 2 * c));
	if (c > 0)
		memcpy(m_lData.GetBasePtr() + p, pSource, size_t(c));
	m_Size = Total;
	_Pos.m_Pos = p + c;
	return _Pos.m_Pos == m_Size;
}

// ---------------------------------------------------------------------------------
// CWObjectUpdateBuffer
// ---------------------------------------------------------------------------------
MRTC_IMPLEMENT_UNREGISTERED(CWObjectUpdateBuffer, CReferenceCount);

CWObjectUpdateBuffer::CWObjectUpdateBuffer()
	: m_nObjectUpdates(0), m_nClientSimTicks(0), m_LastCmdID(0), m_MilliSeconds(0), m_GameTick(0)
{
	m_lData.SetLen(MAX_SIZE);
	SetGrow(false);
	Clear();
}

void CWObjectUpdateBuffer::Clear()
{
	m_Size = HEADER_SIZE;
	m_TransferPos.Clear();
	m_nObjectUpdates = 0;
	m_nClientSimTicks = 0;
	m_LastCmdID = 0;
	m_MilliSeconds = 0;
	m_GameTick = 0;
}

bool CWObjectUpdateBuffer::AddData(const void* _pData, int _Size)
{
	if (_Size < 0 || _Size > GetFreeSize() || m_nObjectUpdates == 0xFFFF || (_Size && !_pData))
		return false;
	if (_Size)
		memcpy(GetWritePtr(), _pData, size_t(_Size));
	m_Size += _Size;
	m_nObjectUpdates++;
	return true;
}

bool CWObjectUpdateBuffer::CommitData(int _Size)
{
	if (_Size < 0 || _Size > GetFreeSize())
		return false;
	m_Size += _Size;
	return true;
}

void CWObjectUpdateBuffer::WriteHeader()
{
	uint8* pHeader = m_lData.GetBasePtr();
	MRTC_StoreLE16(pHeader + 0, m_nObjectUpdates);
	pHeader[2] = m_nClientSimTicks;
	MRTC_StoreLE16(pHeader + 3, m_LastCmdID);
	MRTC_StoreLE16(pHeader + 5, uint16(m_MilliSeconds));
	MRTC_StoreLE32(pHeader + 7, m_GameTick);
}

void CWObjectUpdateBuffer::ReadHeader()
{
	const uint8* pHeader = m_lData.GetBasePtr();
	m_nObjectUpdates = uint16(MRTC_LoadLE16(pHeader + 0));
	m_nClientSimTicks = pHeader[2];
	m_LastCmdID = uint16(MRTC_LoadLE16(pHeader + 3));
	m_MilliSeconds = int16(MRTC_LoadLE16(pHeader + 5));
	m_GameTick = MRTC_LoadLE32(pHeader + 7);
}

bool CWObjectUpdateBuffer::GetPacket(CNetMsg& _Msg, int _MsgType)
{
	if (m_TransferPos.m_Pos == 0)
		WriteHeader();
	return CNetTransferBufferBase::GetPacket(m_TransferPos, _Msg, _MsgType);
}

bool CWObjectUpdateBuffer::NextPacket() { return CNetTransferBufferBase::NextPacket(m_TransferPos); }

bool CWObjectUpdateBuffer::AddPacket(const CNetMsg& _Msg)
{
	const int32 Before = m_TransferPos.m_Pos;
	const bool bComplete = CNetTransferBufferBase::AddPacket(m_TransferPos, _Msg, HEADER_SIZE);
	// The first piece of a frame of 11 or 12 bytes carries only part of the header:
	// the fields are read when the piece that completes them is in.
	if (Before < HEADER_SIZE && m_TransferPos.m_Pos >= HEADER_SIZE)
		ReadHeader();
	return bComplete;
}
