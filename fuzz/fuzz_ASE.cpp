// Parses arbitrary bytes as an ASE scene, through the file reader (by name over the
// RAM volume) and directly from a block of exactly the input's length, and dumps the
// tree. Any fault must be a CCException.
#include "MASE.h"
#include "MFile.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	try
	{
		CCFile File;
		File.Open("RAM:fuzz_ase", FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		if (_Size)
			File.Write(_pData, mint(_Size));
		File.Close();
		TPtr<CParamNode> spRoot = new CParamNode;
		spRoot->ReadASE("RAM:fuzz_ase");
		spRoot->LogDump(0);
	}
	catch (CCException&)
	{
	}
	try
	{
		std::unique_ptr<char[]> spCopy(new char[_Size ? _Size : 1]);
		if (_Size)
			memcpy(spCopy.get(), _pData, _Size);
		CParamNode Root;
		int32 Consumed = Root.ASE_Parse(spCopy.get(), int32(_Size));
		if (Consumed < 0 || size_t(Consumed) > _Size)
			__builtin_trap();
	}
	catch (CCException&)
	{
	}
	return 0;
}
