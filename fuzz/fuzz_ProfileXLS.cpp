// Profile exports (".XLS") from arbitrary bytes: PrintProfileXLS reads a RAM file of
// tab-separated name and count lines and logs its table. It must finish or raise
// CCException.
#include "MRTC_Exception.h"
#include "ZDK_Reports.h"
#include "driver/FuzzRamFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 16)
		return 0;
	WriteRamFile("RAM:fuzz_profile.xls", _pData, _Size);
	try
	{
		PrintProfileXLS(CStr("RAM:fuzz_profile.xls"));
	}
	catch (CCException&)
	{
	}
	RemoveRamFile(CStr("RAM:fuzz_profile.xls"));
	return 0;
}
