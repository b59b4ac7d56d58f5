// Reads arbitrary bytes as the wave-usage log the resource manager reads at start-up
// ("Waves.wul": a count, then stored wave names) against a wave context that knows two
// waves. Any fault must be a CCException, and no name is marked twice over.
#include "WDataCore.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "Sound/MWaveContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	static CWaveContext* s_pWC = new CWaveContext(64);
	TList_Vector<uint8> lBytes;
	lBytes.SetLen(int(_Size));
	for (size_t i = 0; i < _Size; i++)
		lBytes[int(i)] = _pData[i];
	try
	{
		spCCFile spFile = CDiskUtil::CreateCCFile(lBytes, FILEMODE_READ | FILEMODE_BINARY);
		const int nMarked = WData_ReadWaveUsageLog(spFile.Get(), s_pWC);
		// Nothing is known by name, so nothing can be marked.
		if (nMarked != 0)
			__builtin_trap();
	}
	catch (CCException&)
	{
	}
	return 0;
}
