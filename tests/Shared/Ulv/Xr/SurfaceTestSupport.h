// Fixtures of the surface tests.
#ifndef SURFACETESTSUPPORT_H
#define SURFACETESTSUPPORT_H

#include "XRSurf.h"

#include <vector>

// A sequence of key frames with the given durations and repeat range, its times
// updated; key frame k has friction k, so the friction of a blend shows which key
// frames it mixed and how much.
inline spCXW_SurfaceSequence MakeSurfaceSequence(const std::vector<fp32>& _lDurations, int _iRepSt = 0, int _iRepEnd = 0)
{
	spCXW_SurfaceSequence spSeq = new CXW_SurfaceSequence;
	spSeq->SetNumKeyFrames(int(_lDurations.size()));
	for (size_t k = 0; k < _lDurations.size(); k++)
	{
		spSeq->m_lspKeys[int(k)]->SetDuration(_lDurations[k]);
		spSeq->m_lspKeys[int(k)]->m_Friction = fp32(k);
	}
	spSeq->m_iRepSt = _iRepSt;
	spSeq->m_iRepEnd = _iRepEnd;
	spSeq->UpdateTimes();
	return spSeq;
}

// A surface that names its reference texture size itself (0 x 0: no texture).
class CSizedSurface : public CXW_Surface
{
public:
	CVec3Dfp32 m_Size = CVec3Dfp32(0, 0, 0);
	CVec3Dfp32 GetTextureMappingReferenceDimensions() override { return m_Size; }
};

#endif
