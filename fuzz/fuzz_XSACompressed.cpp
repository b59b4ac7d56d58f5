// Reads arbitrary bytes as a compressed animation set, then evaluates every sequence
// at sampled times (all tracks, and more tracks than it has) and walks its events the
// way characters do. Every fault must be a CCException raised by the reader: a set
// that was read evaluates without one.
#include "driver/FuzzRamFile.h"
#include "MRTC_Exception.h"
#include "XRAnimCompressed.h"

#include <cmath>

namespace
{
void Exercise(CXR_Anim_SequenceData* _pSeq)
{
	CQuatfp32 lRot[260];
	CVec3Dfp32 lMove[260];
	const fp32 D = _pSeq->GetDuration();
	const fp32 lTimes[] = {-1.0f, 0.0f, 0.01f, 0.3f * D, 0.5f * D, 0.99f * D, D, 2.0f * D + 1.0f, std::nanf(""),
		std::numeric_limits<fp32>::infinity()};
	for (fp32 t : lTimes)
	{
		_pSeq->Eval(t, lRot, 260, lMove, 260);
		_pSeq->Eval(t, lRot, 1, lMove, 0);
		CVec3Dfp32 Move;
		CQuatfp32 Rot;
		_pSeq->EvalTrack0(t, Move, Rot);
		_pSeq->GetLoopedTime(t);
	}
	CVec3Dfp32 Move;
	CQuatfp32 Rot;
	_pSeq->GetTotalDelta(Move, Rot);
	fp32 t = 0.0f;
	// Times only move forward on well-ordered keys; the bound guards the harness.
	for (int i = 0; i < 1000 && _pSeq->GetEvents(t, -1.0f, 0x3f); i++)
	{
	}
	t = 0.5f * D;
	_pSeq->GetEvents(t, D, 0x01);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	const char* pName = "RAM:fuzz_xsacompressed";
	WriteRamFile(pName, _pData, _Size);
	TPtr<CXR_Anim_Compressed> spSet = new CXR_Anim_Compressed;
	bool bRead = false;
	try
	{
		spSet->Read(pName, 0);
		bRead = true;
	}
	catch (CCException&)
	{
	}
	// Evaluation of a set that was read raises nothing: no catch here.
	if (bRead)
		for (int i = 0; i < spSet->m_lspSequences.Len(); i++)
			Exercise(spSet->GetSequence(i));
	RemoveRamFile(CStr(pName));
	return 0;
}
