// Effect models of Models/ created from arbitrary creation text and rendered with
// arbitrary anim-state numbers on the effect bench (see fuzz_EffectModel.h).
#include "fuzz_EffectModel.h"

#include "MRTC_Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	try
	{
		NFuzzEffectModel::Run(_pData, _Size);
	}
	catch (CCException&)
	{
	}
	return 0;
}
