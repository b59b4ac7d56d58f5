/*
 * Encodes typed values into a message's byte array, decodes them again, and moves whole messages
 * to and from files and packs. The adders test the room for a complete value before writing at
 * m_MsgSize and advancing it. Reading keeps no state in the message: the caller owns the position
 * and must call the getters in the order of the adds, because no field records its type. A pack
 * stores messages in the same type, size, data form as a file and hands them out through one
 * internal copy.
 */
#include "WNetMsg.h"

#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <cmath>
#include <cstring>

namespace
{
// Truncation toward zero. A float outside the int range (or NaN) would make the
// conversion undefined: such values are clamped (NaN gives 0) before the narrow store
// wraps them as the code always has; callers keep vectors within the code's range.
int32 Trunc(fp32 _v)
{
	if (!(_v == _v))
		return 0;
	// The largest fp32 below 2^31; the next one up no longer fits an int32.
	if (_v >= 2147483520.0f)
		return 2147483647;
	if (_v <= -2147483648.0f)
		return int32(-2147483647 - 1);
	return int32(_v);
}
} // namespace

CNetMsg::CNetMsg(const CNetMsg& _Other) : m_MsgType(_Other.m_MsgType), m_MsgSize(_Other.m_MsgSize)
{
	memcpy(m_Data, _Other.m_Data, m_MsgSize);
}

CNetMsg& CNetMsg::operator=(const CNetMsg& _Other)
{
	m_MsgType = _Other.m_MsgType;
	m_MsgSize = _Other.m_MsgSize;
	// memmove, unlike memcpy, allows source and target to be the same, so assigning a message to
	// itself works.
	memmove(m_Data, _Other.m_Data, m_MsgSize);
	return *this;
}

bool CNetMsg::AddInt8(int _v)
{
	if (!Fits(1))
		return false;
	// Keeps the low byte only: -1 is stored as 255, and GetInt8 returns 255.
	m_Data[m_MsgSize++] = uint8(_v);
	return true;
}

bool CNetMsg::AddInt16(int _v)
{
	if (!Fits(2))
		return false;
	MRTC_StoreLE16(m_Data + m_MsgSize, uint32(_v));
	m_MsgSize += 2;
	return true;
}

bool CNetMsg::AddInt32(int32 _v)
{
	if (!Fits(4))
		return false;
	MRTC_StoreLE32(m_Data + m_MsgSize, uint32(_v));
	m_MsgSize += 4;
	return true;
}

bool CNetMsg::Addfp32(fp32 _v)
{
	// The float's bit pattern travels as an integer and so gets the same byte order as AddInt32.
	uint32 Bits;
	memcpy(&Bits, &_v, 4);
	return AddInt32(int32(Bits));
}

bool CNetMsg::AddStr(const char* _pStr)
{
	const size_t Len = _pStr ? strlen(_pStr) : 0;
	// The length byte counts toward the room, so an empty message takes at most 247 characters.
	if (Len > 255 || !Fits(int(Len) + 1))
	{
		// The reader then finds an empty string where the text would have been.
		if (Fits(1))
			m_Data[m_MsgSize++] = 0;
		return false;
	}
	m_Data[m_MsgSize++] = uint8(Len);
	// A null text has no characters to copy (and memcpy takes no null source).
	if (Len)
		memcpy(m_Data + m_MsgSize, _pStr, Len);
	m_MsgSize += uint8(Len);
	return true;
}

bool CNetMsg::AddStr(const CStr& _Str)
{
	if (_Str.IsUnicode())
		ThrowError_static("CNetMsg::AddStr", "String not ANSI.");
	return AddStr(_Str.Str() ? _Str.Str() : "");
}

bool CNetMsg::AddData(const void* _pData, int _Size)
{
	if (_Size < 0 || !Fits(_Size))
		return false;
	if (_Size)
		memcpy(m_Data + m_MsgSize, _pData, size_t(_Size));
	// The sum cannot wrap the byte, since Fits has limited it to 248.
	m_MsgSize += uint8(_Size);
	return true;
}

bool CNetMsg::AddVecInt8(const CVec3Dfp32& _v)
{
	if (!Fits(3))
		return false;
	// -3.7 is cut to -3 and stored as 253, which GetVecInt8 turns back into -3 through its int8
	// cast.
	for (int i = 0; i < 3; i++)
		m_Data[m_MsgSize++] = uint8(Trunc(_v[i]));
	return true;
}

bool CNetMsg::AddVecInt16(const CVec3Dfp32& _v)
{
	if (!Fits(6))
		return false;
	for (int i = 0; i < 3; i++)
	{
		MRTC_StoreLE16(m_Data + m_MsgSize, uint32(Trunc(_v[i])));
		m_MsgSize += 2;
	}
	return true;
}

bool CNetMsg::AddVecLenDir8(const CVec3Dfp32& _v)
{
	if (!Fits(4))
		return false;
	// For (3, 4, 0) the length is 5 and the bytes are 5, 76, 101, 0. GetVecLenDir8 gives back
	// about (2.99, 3.98, 0).
	int32 L = Trunc(std::sqrt(_v[0] * _v[0] + _v[1] * _v[1] + _v[2] * _v[2]));
	// Keeps the division below defined for a zero vector, which is stored as length 1 with a zero
	// direction.
	if (L < 1)
		L = 1;
	m_Data[m_MsgSize++] = uint8(L);
	for (int i = 0; i < 3; i++)
		m_Data[m_MsgSize++] = uint8(Trunc(_v[i] * 127.0f / fp32(L)));
	return true;
}

bool CNetMsg::AddVecLenDir16(const CVec3Dfp32& _v)
{
	if (!Fits(8))
		return false;
	int32 L = Trunc(std::sqrt(_v[0] * _v[0] + _v[1] * _v[1] + _v[2] * _v[2]));
	if (L < 1)
		L = 1;
	MRTC_StoreLE16(m_Data + m_MsgSize, uint32(L));
	m_MsgSize += 2;
	for (int i = 0; i < 3; i++)
	{
		MRTC_StoreLE16(m_Data + m_MsgSize, uint32(Trunc(_v[i] * 32767.0f / fp32(L))));
		m_MsgSize += 2;
	}
	return true;
}

void CNetMsg::CheckRead(int _Pos, int _n) const
{
	if (_Pos < 0 || _n < 0 || _Pos + _n > int(m_MsgSize))
		ThrowError_static("CNetMsg::Get", "Read past the end of a net message.");
}

int CNetMsg::GetInt8(int& _Pos) const
{
	CheckRead(_Pos, 1);
	return m_Data[_Pos++];
}

int CNetMsg::GetInt16(int& _Pos) const
{
	CheckRead(_Pos, 2);
	// The int16 cast restores the sign: the bytes FF FF read as -1.
	const int v = int16(MRTC_LoadLE16(m_Data + _Pos));
	_Pos += 2;
	return v;
}

int32 CNetMsg::GetInt32(int& _Pos) const
{
	CheckRead(_Pos, 4);
	const int32 v = int32(MRTC_LoadLE32(m_Data + _Pos));
	_Pos += 4;
	return v;
}

fp32 CNetMsg::Getfp32(int& _Pos) const
{
	const uint32 Bits = uint32(GetInt32(_Pos));
	fp32 v;
	memcpy(&v, &Bits, 4);
	return v;
}

CStr CNetMsg::GetStr(int& _Pos) const
{
	// Room for the longest length byte, 255 characters, plus the terminator.
	char Buffer[256];
	GetStr(_Pos, Buffer);
	return CStr(Buffer);
}

void CNetMsg::GetStr(int& _Pos, char* _pBuffer) const
{
	CheckRead(_Pos, 1);
	const int n = m_Data[_Pos];
	// The length byte is checked first, then the characters it announces; _Pos moves only after
	// both checks.
	CheckRead(_Pos + 1, n);
	memcpy(_pBuffer, m_Data + _Pos + 1, size_t(n));
	_pBuffer[n] = 0;
	_Pos += n + 1;
}

bool CNetMsg::GetData(int& _Pos, void* _pData, int _Size) const
{
	if (_Pos < 0 || _Size < 0 || _Pos + _Size > int(m_MsgSize))
		return false;
	if (_Size)
		memcpy(_pData, m_Data + _Pos, size_t(_Size));
	_Pos += _Size;
	return true;
}

CVec3Dfp32 CNetMsg::GetVecInt8(int& _Pos) const
{
	CheckRead(_Pos, 3);
	CVec3Dfp32 v;
	for (int i = 0; i < 3; i++)
		v[i] = fp32(int8(m_Data[_Pos++]));
	return v;
}

CVec3Dfp32 CNetMsg::GetVecInt16(int& _Pos) const
{
	CheckRead(_Pos, 6);
	CVec3Dfp32 v;
	for (int i = 0; i < 3; i++)
	{
		v[i] = fp32(int16(MRTC_LoadLE16(m_Data + _Pos)));
		_Pos += 2;
	}
	return v;
}

CVec3Dfp32 CNetMsg::GetVecLenDir8(int& _Pos) const
{
	CheckRead(_Pos, 4);
	const fp32 L = fp32(m_Data[_Pos++]);
	CVec3Dfp32 v;
	for (int i = 0; i < 3; i++)
		v[i] = fp32(int8(m_Data[_Pos++])) * L * (1.0f / 127.0f);
	return v;
}

CVec3Dfp32 CNetMsg::GetVecLenDir16(int& _Pos) const
{
	CheckRead(_Pos, 8);
	const fp32 L = fp32(int16(MRTC_LoadLE16(m_Data + _Pos)));
	_Pos += 2;
	CVec3Dfp32 v;
	for (int i = 0; i < 3; i++)
	{
		v[i] = fp32(int16(MRTC_LoadLE16(m_Data + _Pos))) * L * (1.0f / 32767.0f);
		_Pos += 2;
	}
	return v;
}

void CNetMsg::Write(CCFile* _pFile) const
{
	_pFile->Write(&m_MsgType, 1);
	_pFile->Write(&m_MsgSize, 1);
	if (m_MsgSize)
		_pFile->Write(m_Data, m_MsgSize);
}

void CNetMsg::Read(CCFile* _pFile)
{
	uint8 Header[2];
	_pFile->Read(Header, 2);
	// Tested before the data is read, because the local buffer holds MAX_DATA bytes.
	if (Header[1] > MAX_DATA)
		ThrowError_static("CNetMsg::Read", CStr("Invalid message size: %d", int(Header[1])).Str());
	uint8 Data[MAX_DATA];
	if (Header[1])
		_pFile->Read(Data, Header[1]);
	// Nothing changes until the whole message has been read.
	m_MsgType = Header[0];
	m_MsgSize = Header[1];
	memcpy(m_Data, Data, m_MsgSize);
}

bool CNetMsgPack::AddMsg(const CNetMsg& _Msg)
{
	// The two header bytes count as well: a full message of 248 data bytes takes the whole pack.
	if (m_Len + _Msg.m_MsgSize + 2 > MAX_DATA)
		return false;
	m_Data[m_Len] = _Msg.m_MsgType;
	m_Data[m_Len + 1] = _Msg.m_MsgSize;
	memcpy(m_Data + m_Len + 2, _Msg.m_Data, _Msg.m_MsgSize);
	m_Len += _Msg.m_MsgSize + 2;
	return true;
}

const CNetMsg* CNetMsgPack::GetMsg()
{
	// The fields are public, so the read position and length are tested before the header bytes
	// are touched. A refused message leaves m_iRead where it is, and the next call answers null
	// again.
	if (m_iRead < 0 || m_iRead + 2 > m_Len || m_Len > MAX_DATA)
		return nullptr;
	const int Size = m_Data[m_iRead + 1];
	if (Size > CNetMsg::MAX_DATA || m_iRead + 2 + Size > m_Len)
		return nullptr;
	m_Msg.m_MsgType = m_Data[m_iRead];
	m_Msg.m_MsgSize = uint8(Size);
	memcpy(m_Msg.m_Data, m_Data + m_iRead + 2, size_t(Size));
	m_iRead += Size + 2;
	return &m_Msg;
}
