// A particle-effect system built from arbitrary template values and envelope texts,
// run a few frames: nothing may crash, hang or leave a particle or a space non-finite.
#include "fuzz_VavSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (NFuzzVavSystem::Run(_pData, _Size) < 0)
		__builtin_trap();
	return 0;
}
