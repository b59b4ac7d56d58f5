// Effect-creation values (the text after "=" in a model resource's creation keys)
// read as every kind of the parameter blocks' key reader, and as four-number vectors,
// from arbitrary bytes.
#include "fuzz_EffectParams.h"

#include "MRTC_Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	try
	{
		NFuzzEffectParams::ReadAll(_pData, _Size);
	}
	catch (CCException&)
	{
	}
	return 0;
}
