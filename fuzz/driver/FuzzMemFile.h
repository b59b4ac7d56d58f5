// In-memory file for fuzz targets: reads come from the input bytes and raise past
// their end, writes collect in m_Written. With _bKnowsSize false it offers no
// RemainingBytes, like a stream of unknown length.
#ifndef FUZZMEMFILE_H
#define FUZZMEMFILE_H

#include "MRTC_Exception.h"

#include <cstring>
#include <vector>

template <bool _bKnowsSize>
class TMemFile
{
public:
	const uint8* m_pData;
	size_t m_Size;
	size_t m_Pos = 0;
	std::vector<uint8> m_Written;

	TMemFile(const uint8* _pData, size_t _Size) : m_pData(_pData), m_Size(_Size) {}
	void Read(void* _pDst, mint _Bytes)
	{
		if (_Bytes < 0 || size_t(_Bytes) > m_Size - m_Pos)
			ThrowError_static("TMemFile::Read", "Read past end of data.");
		memcpy(_pDst, m_pData + m_Pos, size_t(_Bytes));
		m_Pos += size_t(_Bytes);
	}
	void Write(const void* _pSrc, mint _Bytes)
	{
		const uint8* p = (const uint8*)_pSrc;
		m_Written.insert(m_Written.end(), p, p + _Bytes);
	}
	uint64 RemainingBytes() const
		requires _bKnowsSize
	{
		return m_Size - m_Pos;
	}
};

#endif
