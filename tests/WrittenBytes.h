// The bytes a stored form writes through the file handle, for the tests and fuzz
// targets that compare them with golden bytes or with what was read, and the
// little-endian byte builders of hand-made inputs and golden records.
#ifndef WRITTENBYTES_H
#define WRITTENBYTES_H

#include "MFile.h"
#include "MRTC_ByteOrder.h"

#include <bit>
#include <vector>

namespace NTestSupport
{
// The bytes of one of the engine's byte lists, and a byte list holding given bytes.
inline std::vector<uint8> BytesOf(const TList_Vector<uint8>& _l)
{
	return std::vector<uint8>(_l.GetBasePtr(), _l.GetBasePtr() + _l.Len());
}
inline TList_Vector<uint8> ListOf(const std::vector<uint8>& _lBytes)
{
	TList_Vector<uint8> l;
	for (uint8 b : _lBytes)
		l.Add(b);
	return l;
}

// Opens a file handle over memory, lets _Write(CCFile*) write, and returns the bytes.
template <class F>
std::vector<uint8> WrittenBytes(F _Write)
{
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	_Write(&File);
	File.Close();
	return BytesOf(lBytes);
}

// Appends a little-endian field to _l.
inline void Put16(std::vector<uint8>& _l, uint32 _v)
{
	_l.resize(_l.size() + 2);
	MRTC_StoreLE16(_l.data() + _l.size() - 2, uint16(_v));
}
inline void Put32(std::vector<uint8>& _l, uint32 _v)
{
	_l.resize(_l.size() + 4);
	MRTC_StoreLE32(_l.data() + _l.size() - 4, _v);
}
inline void PutF32(std::vector<uint8>& _l, fp32 _v) { Put32(_l, std::bit_cast<uint32>(_v)); }

// The same as a chain: CByteBuilder().U32(1).U16(2).m_Bytes.
class CByteBuilder
{
public:
	std::vector<uint8> m_Bytes;
	CByteBuilder& U8(uint32 _v)
	{
		m_Bytes.push_back(uint8(_v));
		return *this;
	}
	CByteBuilder& U16(uint32 _v)
	{
		Put16(m_Bytes, _v);
		return *this;
	}
	CByteBuilder& U32(uint32 _v)
	{
		Put32(m_Bytes, _v);
		return *this;
	}
	CByteBuilder& F32(fp32 _v)
	{
		PutF32(m_Bytes, _v);
		return *this;
	}
	CByteBuilder& Raw(const std::vector<uint8>& _lBytes)
	{
		m_Bytes.insert(m_Bytes.end(), _lBytes.begin(), _lBytes.end());
		return *this;
	}
};
} // namespace NTestSupport

#endif
