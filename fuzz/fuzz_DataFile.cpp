// Opens arbitrary bytes as a data file (by name through the RAM volume, both versions,
// and as a version-2 tree over a memory handle) and walks every node it can reach,
// reading each entry's data. Any fault must be a CCException.
#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Exception.h"

namespace
{
void Walk(CDataFile& _DF)
{
	// Depth-first over the whole tree; the step bound only guards the harness itself.
	for (int Step = 0; Step < 200000; Step++)
	{
		const char* pName = _DF.GetNext();
		if (!*pName)
		{
			if (!_DF.GetParent())
				return;
			continue;
		}
		TList_Vector<uint8> lData = _DF.ReadEntry();
		if (lData.Len() != _DF.GetEntrySize())
			__builtin_trap();
		if (_DF.HasSubDir())
		{
			_DF.PushPosition();
			_DF.PopPosition();
			_DF.GetSubDir();
		}
	}
	__builtin_trap(); // a checked tree is finite
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	try
	{
		CCFile File;
		File.Open("RAM:fuzz_datafile", FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		if (_Size)
			File.Write(_pData, mint(_Size));
		File.Close();
		CDataFile DF;
		DF.Open("RAM:fuzz_datafile");
		Walk(DF);
		DF.Close();
	}
	catch (CCException&)
	{
	}
	try
	{
		TPtr<CCFile> spFile(new CCFile);
		spFile->Open((void*)_pData, int(_Size), int(_Size));
		CDataFile DF;
		DF.Open(spFile, 0);
		Walk(DF);
	}
	catch (CCException&)
	{
	}
	return 0;
}
