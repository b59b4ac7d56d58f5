// The line reader from arbitrary bytes: a RAM file read line by line, once opened as
// text (the byte-order-mark probe picks 8-bit or 16-bit lines) and once as binary.
// Every line must come back whole or the reader must raise CCException (an odd byte
// at the end of 16-bit text is a short read).
#include "MFile.h"
#include "MRTC_Exception.h"
#include "driver/FuzzRamFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 18)
		return 0;
	WriteRamFile("RAM:fuzz_readln.txt", _pData, _Size);
	for (int Mode : {int(FILEMODE_READ), FILEMODE_READ | FILEMODE_BINARY})
	{
		try
		{
			CCFile File;
			File.Open(CStr("RAM:fuzz_readln.txt"), Mode);
			size_t nLines = 0;
			while (!File.EndOfFile())
			{
				CStr Line = File.Readln();
				// Each line takes at least one byte of the file.
				if (++nLines > _Size)
					abort();
				(void)Line.Len();
			}
			File.Close();
		}
		catch (CCException&)
		{
		}
	}
	RemoveRamFile(CStr("RAM:fuzz_readln.txt"));
	return 0;
}
