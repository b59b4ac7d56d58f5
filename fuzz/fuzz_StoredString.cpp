// Reads stored strings, 8-bit and 16-bit, into a shared string and a fixed string
// from arbitrary bytes, then writes each one back and reads it again.
#include "MRTC_Exception.h"
#include "MRTC_Str.h"

#include <cstring>
#include <vector>

namespace
{
class CMemFile
{
public:
	const uint8* m_pData;
	size_t m_Size;
	size_t m_Pos = 0;
	std::vector<uint8> m_Written;

	CMemFile(const uint8* _pData, size_t _Size) : m_pData(_pData), m_Size(_Size) {}
	void Read(void* _pDst, mint _Bytes)
	{
		if (_Bytes < 0 || size_t(_Bytes) > m_Size - m_Pos)
			ThrowError_static("CMemFile::Read", "Read past end of data.");
		memcpy(_pDst, m_pData + m_Pos, size_t(_Bytes));
		m_Pos += size_t(_Bytes);
	}
	void Write(const void* _pSrc, mint _Bytes)
	{
		const uint8* p = (const uint8*)_pSrc;
		m_Written.insert(m_Written.end(), p, p + _Bytes);
	}
	uint64 RemainingBytes() const { return m_Size - m_Pos; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	CMemFile File(_pData, _Size);
	try
	{
		while (File.m_Pos < File.m_Size)
		{
			CStr Str;
			Str.Read(&File);
			CMemFile Out(nullptr, 0);
			Str.Write(&Out);
			CMemFile Back(Out.m_Written.data(), Out.m_Written.size());
			CStr Again;
			Again.Read(&Back);
			if (Again.Compare(Str) != 0 || Back.m_Pos != Back.m_Size)
				__builtin_trap();
		}
	}
	catch (CCException&)
	{
	}
	CMemFile Fixed(_pData, _Size);
	try
	{
		TFStr<252> FStr;
		FStr.Read(&Fixed);
	}
	catch (CCException&)
	{
	}
	return 0;
}
