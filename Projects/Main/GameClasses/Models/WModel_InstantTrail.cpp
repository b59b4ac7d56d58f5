// The instant trail model.
#include "WModel_InstantTrail.h"

#include "MRTC_CallGraph.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"

#include <cmath>

namespace
{
// Draws one straight beam behind the object from its current matrix, with no stored history.
// OnCreate sets the key defaults before the creation text is parsed, OnEvalKey stores the values,
// and Render combines them with the anim time and length into a chain of points. The key fields
// belong to the model rather than to one object, and Render itself writes the segment count and
// the texture repeat length back into them.
const char* g_lInstantTrailFlags[] = {"ALIGNFADE", "FADEEDGES", nullptr};

// x limited to 0..1; not-a-number gives 0.
fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }
} // namespace

CXR_Model_InstantTrail::CXR_Model_InstantTrail()
	: m_Time(0.0f), m_nPoints(0), m_pVB(nullptr), m_Pos(0, 0, 0), m_Dir(0, 0, 0), m_Length(0.0f), m_Fade(0.0f),
	  m_iSurface(0), m_Width(20.0f), m_TexRepLen(0.0f), m_nSegments(1), m_SegLen(0.0f), m_FadeInTime(0.0f),
	  m_FadeOutTime(0.0f), m_Duration(0.0f), m_Flags(0)
{
}

void CXR_Model_InstantTrail::OnCreate(const char* _pParam)
{
	m_iSurface = GetSurfaceID("");
	// The defaults are set again here, so keys from an earlier creation do not carry over.
	m_Width = 20.0f;
	m_TexRepLen = 0.0f;
	m_nSegments = 1;
	m_SegLen = 0.0f;
	m_FadeInTime = m_FadeOutTime = m_Duration = 0.0f;
	m_Flags = 0;
	ParseKeys(_pParam);
}

void CXR_Model_InstantTrail::OnEvalKey(const CRegistry* _pReg)
{
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	const fp32 f = fp32(Value.Val_fp8());
	if (Name == "SURFACE")
		m_iSurface = GetSurfaceID(Value.Str());
	else if (Name == "WIDTH")
		m_Width = f;
	else if (Name == "TEXREPLEN")
		m_TexRepLen = f;
	else if (Name == "SEGMENTS")
	{
		// "SEGMENTS" and "SEGLEN" each cancel the other, so whichever comes later in the text
		// wins.
		m_nSegments = Value.Val_int();
		m_SegLen = 0.0f;
	}
	else if (Name == "SEGLEN")
	{
		m_SegLen = fp32(Value.Val_int());
		m_nSegments = 0;
	}
	else if (Name == "FADEINTIME")
		m_FadeInTime = f;
	else if (Name == "FADEOUTTIME")
		m_FadeOutTime = f;
	else if (Name == "DURATION")
		m_Duration = f;
	else if (Name == "FLAGS")
		m_Flags = uint32(Value.TranslateFlags(g_lInstantTrailFlags));
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

void CXR_Model_InstantTrail::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	if (!_pAnimState)
	{
		_Box.m_Min = _Box.m_Max = CVec3Dfp32(0, 0, 0);
		return;
	}
	// The id holds tenths, so 500 is a length of 50. With width 20 the box then runs from -70 to
	// 20 in x, reaching to the negative side because the beam follows the minus x axis.
	const fp32 L = fp32(_pAnimState->m_Anim1) * 0.1f;
	const fp32 W = m_Width;
	_Box.m_Min = CVec3Dfp32(-W - L, -W, -W);
	_Box.m_Max = CVec3Dfp32(W, W, W);
}

void CXR_Model_InstantTrail::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_InstantTrail::Render", "XR_ENGINE");
	m_nPoints = 0;
	if (!_pAnimState)
		return;
	const fp32 t = _pAnimState->m_AnimTime0;
	m_Time = t;
	const fp32 FadeIn = (m_FadeInTime == 0.0f) ? 1.0f : Clamp01(t / m_FadeInTime);
	// Fading out needs a duration to count back from, and the test for 0 guards the division. With
	// duration 2 and fade-out time 0.5, time 1.75 gives 0.5.
	const fp32 FadeOut = (m_Duration > 0.0f && m_FadeOutTime != 0.0f) ? Clamp01((m_Duration - t) / m_FadeOutTime) : 1.0f;
	// The smaller fade wins, so overlapping fades are not multiplied.
	m_Fade = (FadeIn < FadeOut) ? FadeIn : FadeOut;
	if (!(m_Fade > 0.0f))
		return;

	m_Pos = _WMat.GetRow(3);
	m_Dir = -_WMat.GetRow(0);
	const fp32 L = fp32(_pAnimState->m_Anim1) * 0.1f;
	m_Length = L;
	// A trail of no length has nothing to draw, and must not fix the texture repeat of
	// every later object at 0.
	if (L == 0.0f)
		return;

	if (m_SegLen > 0.0f)
	{
		const fp32 n = L / m_SegLen;
		// The quotient is limited before the conversion because a float outside the int32 range
		// has no defined result. Length 50 with segment length 12 gives 4 segments.
		m_nSegments = (n >= 2147483520.0f) ? 0x7fffff00 : ((n <= -2147483520.0f) ? -0x7fffff00 : int32(n));
	}
	// The first length drawn is kept for later calls. If that was 50, a later trail of 100 maps
	// its texture at two repeats per length.
	if (m_TexRepLen == 0.0f)
		m_TexRepLen = L;
	// Must follow the segment length step, which would overwrite it. Four segments make five
	// points, leaving three at full fade between the two dark ends.
	if ((m_Flags & INSTANTTRAIL_FADEEDGES) && m_nSegments < 4)
		m_nSegments = 4;

	// One point more than segments, as many as the beam builder takes.
	const int64 nWanted = int64(m_nSegments) + 1;
	// The sum is 64-bit so that adding 1 cannot overflow. A negative segment count ends in fewer
	// than one point and is dropped below.
	const int N = (nWanted > MAXPOINTS) ? MAXPOINTS : int(nWanted);
	if (N < 1)
		return;

	m_pVB = AllocVB();
	if (!m_pVB)
		return;
	m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_iSurface);

	const fp32 a = m_Fade;
	const bool bFadeEdges = (m_Flags & INSTANTTRAIL_FADEEDGES) != 0;
	for (int i = 0; i < N; i++)
	{
		const fp32 r = fp32(i) / fp32(N);
		CXR_BeamStrip& P = m_lPoints[i];
		// Point 0 lies at the far end, L behind the object, and later points come closer, so the
		// texture offset grows towards the object.
		P.m_Pos = m_Pos + m_Dir * (L * (1.0f - r));
		const fp32 Alpha = (bFadeEdges && (i == 0 || i == N - 1)) ? 0.0f : a;
		P.m_Color = CPixel32(0x00FFFFFFu | (uint32(int32(Alpha * 255.0f)) << 24));
		P.m_Width = m_Width;
		P.m_TextureYOfs = r * L / m_TexRepLen;
		// Only the first point opens a chain, which joins all points into one beam.
		P.m_Flags = (i == 0) ? CXR_BEAMFLAGS_BEGINCHAIN : 0;
	}
	m_nPoints = N;

	CMat4Dfp32 Unit;
	// The points are already in world space, so the model matrix is unit.
	Unit.Unit();
	if (CXR_Util::Render_Beams(m_pVBM, m_pVB, Unit, _VMat, m_lPoints, N, int(m_Flags & INSTANTTRAIL_ALIGNFADE)))
		m_SurfaceRender.Render(m_pVB, m_pVBM, m_pEngine);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_InstantTrail, CReferenceCount);
