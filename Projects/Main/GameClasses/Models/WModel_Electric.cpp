// The electric bolt model.
#include "WModel_Electric.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Str.h"
#include "XRAnimState.h"
#include "XRUtil.h"

#include <cmath>

namespace
{
// Weights for FractalNoise, one per octave. An entry above 1 overdrives the sine, which is then
// cut off at -1 and 1; a 0 silences the octave.
const fp32 g_lRadiusOctaves[8] = {8, 6, 0, 0, 1, 1, 1, 1};
const fp32 g_lAngleOctaves[8] = {4, 4, 1, 0.5f, 0.1f, 0, 0, 0};
const fp32 g_lWidthOctaves[8] = {4, 4, 0, 4, 0, 0, 0, 0};

// 0 for a value that is not a number, so every colour converts to a byte.
fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }
} // namespace

fp32 CXR_Model_Electric::FractalNoise(const fp32* _pTable, fp32 _x, int32& _Seed)
{
	fp32 Total = 0.0f, Sum = 0.0f, q = 1.0f, e = 0.5f;
	for (int i = 0; i < 8; i++)
	{
		// The values are drawn even for a silent octave, so a call moves the seed by 16 whatever
		// the table holds.
		const fp32 rb = MFloat_GetRand(_Seed + 1), r2 = MFloat_GetRand(_Seed);
		_Seed += 2;
		// The phase in double precision: a time of any size keeps a finite sine.
		const fp64 Phase = 2.0 * M_PI * (fp64(_x) + fp64(r2) + fp64(_x) * fp64(rb) * 0.5) / fp64(q);
		fp32 v = std::isfinite(Phase) ? fp32(std::sin(Phase)) * _pTable[i] : 0.0f;
		v = (v < -1.0f) ? -1.0f : ((v > 1.0f) ? 1.0f : v);
		Total += v * e;
		// A clipped octave can add no more than 1 times e, so it is counted as 1. For
		// g_lWidthOctaves the sum is 0.5 + 0.25 + 0.0625 = 0.8125.
		Sum += e * std::min(_pTable[i], 1.0f);
		q *= 0.5f;
		e *= 0.5f;
	}
	// An all-zero table gives the middle value, which Subdivide turns into no shift: 2 * 0.5 - 1 =
	// 0.
	return (Sum == 0.0f) ? 0.5f : (Total / Sum + 1.0f) * 0.5f;
}

CXR_Model_Electric::CXR_Model_Electric()
	: m_iSurface(0), m_Amplitude(100.0f), m_FreqFactor(1.0f), m_nPoints(0), m_Room(0)
{
}

void CXR_Model_Electric::OnCreate(const char* _pParam)
{
	CStr Text(_pParam);
	if (!_pParam || !_pParam[0])
	{
		m_iSurface = GetSurfaceID("Electric1");
		m_Amplitude = 100.0f;
		m_FreqFactor = 1.0f;
		return;
	}
	const CStr Surface = Text.GetStrSep(",");
	m_iSurface = GetSurfaceID(Surface.Str());
	m_Amplitude = fp32(Text.GetFloatSep(","));
	m_FreqFactor = fp32(Text.GetFloatSep(","));
	if (m_Amplitude == 0.0f || !std::isfinite(m_Amplitude))
		m_Amplitude = 100.0f;
	// A 0 counts as left out, so the text cannot freeze the bolt with it.
	if (m_FreqFactor == 0.0f || !std::isfinite(m_FreqFactor))
		m_FreqFactor = 1.0f;
}

void CXR_Model_Electric::AddPoint(fp32 _v, fp32 _r, fp32 _Theta, fp32 _w, fp32 _AlphaFactor)
{
	if (m_Room <= 0)
		return;
	m_Room--;
	CXR_BeamStrip& P = m_lPoints[m_nPoints++];
	// _Theta is in turns, _v and _r are in bolt lengths: length 100, _v 0.5, _r 0.05 and _Theta
	// 0.25 give (-50, 5, 0).
	const fp32 a = fp32(2.0 * M_PI) * _Theta;
	// Along -x, the offset in the y-z plane.
	P.m_Pos = CVec3Dfp32(-_v, _r * std::sin(a), _r * std::cos(a)) * m_Length;
	// RenderVB passes a factor of 0 for both end points, so the bolt runs out to transparent
	// there.
	const fp32 Alpha = fp32(m_Alpha) * _AlphaFactor;
	P.m_Color = CPixel32(m_RGB | (uint32((Alpha > 0.0f) ? int(Alpha) : 0) << 24));
	// The sine term goes from 0.4 at the ends to 1 in the middle; the noise term is 0.6 at _w = 0
	// and 1 at _w = 1.
	P.m_Width = (std::sin(fp32(M_PI) * _v) * 0.6f + 0.4f) * (_w * (_w + 1.0f) * 0.2f + 0.6f) * m_Width;
	P.m_TextureYOfs = 0.5f * _w * _w * 4.0f;
	P.m_Flags = 0;
}

void CXR_Model_Electric::Subdivide(const fp32* _pA, const fp32* _pB, fp32 _ar, fp32 _aTheta, fp32 _aw, int _Depth)
{
	if (_Depth > 5)
		return;
	const fp32 b = m_Time;
	// The four values are those of AddPoint in order: place along the bolt, radius, angle, width
	// noise.
	fp32 M[4];
	M[0] = (_pA[0] + _pB[0]) * 0.5f;
	M[1] = (_pA[1] + _pB[1]) * 0.5f + (2.0f * FractalNoise(g_lRadiusOctaves, 0.75f * m_FreqFactor * b, m_Seed) - 1.0f) * _ar;
	M[2] = (_pA[2] + _pB[2]) * 0.5f + (2.0f * FractalNoise(g_lAngleOctaves, 0.1f * m_FreqFactor * b, m_Seed) - 1.0f) * _aTheta;
	M[3] = (_pA[3] + _pB[3]) * 0.5f + (2.0f * FractalNoise(g_lWidthOctaves, 0.5f * m_FreqFactor * b, m_Seed) - 1.0f) * _aw;
	// The left half starts from S and the right half from S + 1, and the seed leaves as S + 2, so
	// what follows does not depend on how many values the halves drew.
	const int32 S = m_Seed;
	if (m_Room <= 0)
		AddPoint(M[0], M[1], M[2], M[3], 1.0f);
	else
	{
		// Left half, midpoint, right half: this order stores the points in sequence along the
		// bolt, as the beam needs. The shifts halve with each level, so deeper points add finer
		// bends.
		Subdivide(_pA, M, _ar * 0.5f, _aTheta * 0.5f, _aw * 0.5f, _Depth + 1);
		AddPoint(M[0], M[1], M[2], M[3], 1.0f);
		m_Seed = S + 1;
		Subdivide(M, _pB, _ar * 0.5f, _aTheta * 0.5f, _aw * 0.5f, _Depth + 1);
	}
	m_Seed = S + 2;
}

bool CXR_Model_Electric::RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Electric::RenderVB", "XR_ENGINE");
	if (!_pVB || !_pAnimState)
		return false;
	const fp32 t = _pAnimState->m_AnimTime0, E = _pAnimState->m_AnimTime1;
	if (!std::isfinite(t))
		return false;
	m_Time = t;
	const fp32 k = fp32(_pAnimState->m_Anim1);
	m_Length = 0.1f * k;
	m_BoundRadius = m_Length;
	m_Amplitude = m_Length;
	m_Width = 0.005f * k + 40.0f;
	uint32 Col = uint32(_pAnimState->m_Data[0]);
	if (Col == 0)
		Col = 0xFFFFFFFFu;
	// At t = 0.125 the fade-in is 0.5. An end time of 0 means no fade-out.
	const fp32 fi = Clamp01(4.0f * t), fo = (E > 0.0f) ? Clamp01(4.0f * (E - t)) : 1.0f;
	m_RGB = Col & 0xFFFFFF;
	m_Alpha = int32(fp32(Col >> 24) * std::min(fi, fo));

	m_nPoints = 0;
	m_Room = MAXPOINTS;
	// Restarting the seed in each frame keeps the bolt's shape; the time then bends it smoothly.
	m_Seed = _pAnimState->m_Anim0;
	const fp32 fa = 0.1f * m_FreqFactor * t;
	const fp32 w = FractalNoise(g_lAngleOctaves, fa, m_Seed) * 0.5f - 0.25f;
	const fp32 ThetaS = FractalNoise(g_lAngleOctaves, fa, m_Seed) * 0.5f + w - 0.25f;
	const fp32 ThetaE = w + FractalNoise(g_lAngleOctaves, fa, m_Seed) * 0.5f - 0.25f;
	// Both ends lie on the axis with radius 0, so their angles show only through the midpoints
	// interpolated from them.
	const fp32 A[4] = {0.0f, 0.0f, ThetaS, 0.0f}, B[4] = {1.0f, 0.0f, ThetaE, 0.0f};
	AddPoint(0.0f, 0.0f, ThetaS, 0.0f, 0.0f);
	Subdivide(A, B, 0.05f, 0.3f, 0.5f, 1);
	AddPoint(1.0f, 0.0f, ThetaE, 0.0f, 0.0f);
	if (m_nPoints && CXR_Util::Render_Beams(m_pVBM, _pVB, _WMat, _VMat, m_lPoints, m_nPoints, 0))
		Render_Surface(m_iSurface, _pVB, t, 768);
	return false;
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Electric, CReferenceCount);
