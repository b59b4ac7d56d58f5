// Feeds arbitrary bytes to the keyframed position history as a path block: LoadPath,
// then every sequence evaluated at a few times by each interpolation, looping or not,
// and through the matrix cache. Any fault must be a CCException, and a refused block
// loads nothing.
#include "WObj_PosHistory.h"
#include "MRTC_Exception.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	// A copy of exactly the given bytes, so a read past them is caught.
	std::vector<uint8> lBytes(_pData, _pData + _Size);
	CWO_PosHistory History;
	CMat4Dfp32 Base;
	Base.Unit();
	Base.k[3][0] = 1.0f;
	try
	{
		History.LoadPath(lBytes.data(), int(lBytes.size()), Base);
	}
	catch (CCException&)
	{
		if (History.GetNumSequences() != 0 || History.m_bBaseTransform)
			__builtin_trap();
		return 0;
	}
	const int nSeq = History.GetNumSequences();
	const fp32 lTimes[] = {-1.0f, 0.0f, 0.4f, 1.0f, 2.5f, 1000.0f};
	CMat4Dfp32 M;
	for (int s = 0; s < nSeq && s < 64; s++)
	{
		const fp32 D = History.GetDuration(s);
		for (fp32 t : lTimes)
			for (int Interp = 0; Interp < 3; Interp++)
				for (bool bLoop : {false, true})
					History.GetMatrix(s, t, bLoop, Interp, M);
		History.GetMatrix(s, D * 0.5f, true, CWO_PosHistory::INTERPOLATE_SPLINE, M);
		History.IsStillAt(s, 0.5f, 0.01f);
		History.GetKeyPosition(s, History.GetNumKeyframes(s));
		History.GetKeyRotation(s, -1);
	}
	History.GenerateCache(8.0f);
	for (int s = 0; s < nSeq && s < 64; s++)
		for (fp32 t : lTimes)
			History.GetCachedMatrix(s, t, M);
	return 0;
}
