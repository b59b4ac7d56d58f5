// Reads arbitrary bytes as an animation file through the format probe, then evaluates
// every sequence it got at a few times and walks its events the way characters do
// (again from the returned time until nothing is left). Any fault must be a
// CCException.
#include "driver/FuzzRamFile.h"
#include "MRTC_Exception.h"
#include "XRAnim.h"

#include <cmath>

namespace
{
void Exercise(CXR_Anim_SequenceData* _pSeq)
{
	CQuatfp32 lRot[130];
	CVec3Dfp32 lMove[34];
	const fp32 D = _pSeq->GetDuration();
	const fp32 lTimes[] = {-1.0f, 0.0f, 0.3f * D, 0.5f * D, D, 2.0f * D + 1.0f, std::nanf("")};
	for (fp32 t : lTimes)
	{
		try
		{
			_pSeq->Eval(t, lRot, 130, lMove, 34);
			_pSeq->GetLoopedTime(t);
		}
		catch (CCException&)
		{
		}
	}
	try
	{
		fp32 t = 0.0f;
		// Times only move forward on well-ordered frames; the bound guards the harness.
		for (int i = 0; i < 1000 && _pSeq->GetEvents(t, -1.0f, 0x3f); i++)
		{
		}
		int iFrame = 0;
		t = 0.0f;
		for (int i = 0; i < 1000 && _pSeq->GetEventsAndFrame(iFrame, t, -1.0f, 0x3f); i++)
		{
		}
	}
	catch (CCException&)
	{
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	const char* pName = "RAM:fuzz_xsa";
	WriteRamFile(pName, _pData, _Size);
	try
	{
		TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
		TPtr<CXR_Anim_Base> spGot = spSet->ReadAnyFile(pName, 0);
		if (spGot)
			for (int i = 0; i < spGot->m_lspSequences.Len(); i++)
				Exercise(spGot->GetSequence(i));
	}
	catch (CCException&)
	{
	}
	RemoveRamFile(CStr(pName));
	return 0;
}
