// A ".vav" template file of arbitrary bytes through the particle-template model's full
// load and ten frames: nothing may crash, hang, exhaust memory or leave a bound
// non-finite.
#include "fuzz_VavTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (NFuzzVavTemplate::Run(_pData, _Size) < 0)
		__builtin_trap();
	return 0;
}
