// Effect models from arbitrary creation text, rendered a few frames at arbitrary
// times and animation words: every frame runs clean and draws finite vertices.
#include "fuzz_EffectModels.h"

#include "MRTC_Exception.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	try
	{
		if (NFuzzEffectModels::RunOne(_pData, _Size) < 0)
			abort(); // a vertex that is not finite
	}
	catch (CCException&)
	{
	}
	return 0;
}
