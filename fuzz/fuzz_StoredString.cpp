// Reads stored strings, 8-bit and 16-bit, into a shared string and a fixed string
// from arbitrary bytes, then writes each one back and reads it again.
#include "MRTC_Exception.h"
#include "MRTC_Str.h"
#include "driver/FuzzMemFile.h"

#include <cstring>
#include <vector>

namespace
{
typedef TMemFile<true> CMemFile;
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
