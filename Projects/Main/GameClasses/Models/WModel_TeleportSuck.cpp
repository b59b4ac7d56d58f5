// The teleport streamer model.
#include "WModel_TeleportSuck.h"

#include "MRTC_CallGraph.h"
#include "XRAnimState.h"

#include <cmath>

namespace
{
// Only the first two octaves carry weight, so the weight sum in Noise is 0.5 + 0.25 = 0.75. The
// silent octaves still use up seeds.
const fp32 g_lNoiseAmplitudes[CXR_Model_TeleportSuck::NUMOCTAVES] = {1, 1, 0, 0, 0, 0, 0, 0};

// The negated test sends a NaN to _Lo.
fp32 Clamp(fp32 _x, fp32 _Lo, fp32 _Hi) { return !(_x > _Lo) ? _Lo : ((_x > _Hi) ? _Hi : _x); }

CVec3Dfp32 SafeNormal(const CVec3Dfp32& _v)
{
	const fp32 l = _v.Length();
	return (l > 0.0f) ? _v * (1.0f / l) : CVec3Dfp32(0, 0, 0);
}

CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	return CVec3Dfp32(_a.y * _b.z - _a.z * _b.y, _a.z * _b.x - _a.x * _b.z, _a.x * _b.y - _a.y * _b.x);
}
} // namespace

CXR_Model_TeleportSuck::CXR_Model_TeleportSuck()
	: m_iSurface(0), m_Time(0), m_DelaySpread(0), m_TravelTime(0), m_Duration(0), m_iSeed(0), m_BaseSeed(0),
	  m_nOctaves(NUMOCTAVES), m_NoisePhaseSpeed(0), m_NoiseMix(0.5f), m_Bulge(15.0f), m_Unused(4.0f), m_Width(3.0f),
	  m_Color(0xFFFFFF), m_Alpha(255), m_Origin(0, 0, 0), m_Target(0, 0, 0), m_nStreamers(NUMSTREAMERS),
	  m_nStreamerPoints(NUMSTREAMERPOINTS), m_Reach(0), m_PointSpacing(0), m_nPoints(0), m_MaxPoints(MAXPOINTS)
{
	m_lFrequency[0] = m_lFrequency[1] = 0.0f;
}

void CXR_Model_TeleportSuck::OnCreate(const char* _pParam)
{
	m_iSurface = GetSurfaceID((_pParam && _pParam[0]) ? _pParam : "Electric1");
}

// Each call moves m_iSeed on by two per octave, 16 in all, even where the amplitude is 0, so two
// calls in a row draw from different seeds. With sines of 1 and -1 in the two weighted octaves,
// Total is 0.5 - 0.25 = 0.25, and 0.25 / 0.75 maps to about 0.67.
fp32 CXR_Model_TeleportSuck::Noise(const fp32* _pAmplitudes, fp32 _Frequency, fp32 _t)
{
	// The phase in double precision, so any finite time gives a finite sine.
	const fp64 c = (fp64(_t) + fp64(m_Time)) * fp64(_Frequency);
	fp64 Total = 0.0, Sum = 0.0, Weight = 0.5, Octave = 1.0;
	for (int k = 0; k < m_nOctaves; k++)
	{
		const fp32 a = MFloat_GetRand(m_iSeed + 1), b = MFloat_GetRand(m_iSeed);
		m_iSeed += 2;
		const fp64 Phase = (c + b + c * a * m_NoisePhaseSpeed) * Octave * 2.0 * M_PI;
		fp64 g = std::isfinite(Phase) ? std::sin(Phase) * _pAmplitudes[k] : 0.0;
		g = (g < -1.0) ? -1.0 : ((g > 1.0) ? 1.0 : g);
		Sum += Weight * std::min(fp64(_pAmplitudes[k]), 1.0);
		Total += Weight * g;
		Weight *= 0.5;
		Octave *= 2.0;
	}
	return (Sum == 0.0) ? 0.5f : fp32((Total / Sum + 1.0) * 0.5);
}

void CXR_Model_TeleportSuck::AddStreamer(int _iStreamer)
{
	// Reseeding from the base each frame gives a streamer the same delay and start direction
	// throughout the effect; a seed carried on from the previous streamer or frame would make it
	// jump.
	m_iSeed = m_BaseSeed + _iStreamer;
	const fp32 r = MFloat_GetRand(m_iSeed++);
	const int32 q = m_iSeed;
	m_iSeed += 3;
	const CVec3Dfp32 Start = m_Origin +
		SafeNormal(CVec3Dfp32(2.0f * (MFloat_GetRand(q) - 0.5f), 2.0f * (MFloat_GetRand(q + 1) - 0.5f),
			2.0f * (MFloat_GetRand(q + 2) - 0.5f))) * 20.0f;
	const CVec3Dfp32 D = m_Target - Start;
	// When D runs along the y axis both cross products vanish, and the streamer becomes a straight
	// line.
	const CVec3Dfp32 Side = SafeNormal(Cross(D, CVec3Dfp32(0, 1, 0)));
	const CVec3Dfp32 Lift = SafeNormal(Cross(D, Side));
	const fp32 A = m_Time - r * m_DelaySpread;

	for (int j = 0; j < m_nStreamerPoints; j++)
	{
		const fp32 tj = A - fp32(j) * m_PointSpacing;
		// The slowest point just arrives in time: with a delay draw of 1, point 9 lags 0.4 + 9 x
		// 0.015 = 0.535 durations and travels for 0.465, landing at 1.0.
		const fp32 p = Clamp(tj / (m_PointSpacing + m_TravelTime), 0.0f, 1.0f);
		const fp32 e = 1.0f - fp32(j) / 9.0f;
		// The first channel always draws from seed 0, the second from the streamer's
		// running seed.
		const int32 Saved = m_iSeed;
		m_iSeed = 0;
		const fp32 u1 = Noise(g_lNoiseAmplitudes, m_lFrequency[0], tj);
		const fp32 u2 = Noise(g_lNoiseAmplitudes, m_lFrequency[0], tj);
		m_iSeed = Saved;
		const fp32 g1 = Noise(g_lNoiseAmplitudes, m_lFrequency[1], tj);
		const fp32 g2 = Noise(g_lNoiseAmplitudes, m_lFrequency[1], tj);
		const fp32 m1 = m_NoiseMix * g2 + (1.0f - m_NoiseMix) * u2;
		const fp32 m2 = m_NoiseMix * g1 + (1.0f - m_NoiseMix) * u1;
		// Squaring makes the points start slowly and speed up: at p = 0.5 a point has covered a
		// quarter of the way. The sine below is zero at both ends, so points still waiting or
		// already arrived have no width, alpha or bend.
		const fp32 s = p * p;
		const fp32 b = std::sin(s * fp32(M_PI));
		if (m_nPoints >= m_MaxPoints)
			continue;
		CXR_BeamStrip& P = m_lPoints[m_nPoints++];
		P.m_Pos = m_Target * s + Start * (1.0f - s) + (Side * m1 + Lift * m2) * (b * m_Bulge);
		P.m_Width = e * b * m_Width;
		const fp32 Alpha = fp32(m_Alpha) * b * e;
		P.m_Color = CPixel32(m_Color | (uint32(Clamp(Alpha, 0.0f, 255.0f)) << 24));
		P.m_TextureYOfs = 0.0f;
		// All streamers share one array; the flag on each first point keeps it from being joined
		// to the previous streamer's tail.
		P.m_Flags = (j == 0) ? CXR_BEAMFLAGS_BEGINCHAIN : 0;
	}
}

void CXR_Model_TeleportSuck::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_TeleportSuck::Render", "XR_ENGINE");
	m_nPoints = 0;
	if (!_pAnimState)
		return;
	m_Time = _pAnimState->m_AnimTime0;
	m_Duration = _pAnimState->m_AnimTime1;
	// The timing and the noise frequencies divide by the duration.
	if (!(m_Duration > 0.0f) || !std::isfinite(m_Duration) || !std::isfinite(m_Time))
		return;
	m_BaseSeed = m_iSeed = _pAnimState->m_Anim0;
	m_nStreamers = NUMSTREAMERS;
	m_nStreamerPoints = NUMSTREAMERPOINTS;
	m_MaxPoints = MAXPOINTS;
	m_nOctaves = NUMOCTAVES;
	m_TravelTime = 0.45f * m_Duration;
	m_DelaySpread = 0.4f * m_Duration;
	m_Reach = 0.15f * m_Duration;
	m_PointSpacing = m_Reach / fp32(NUMSTREAMERPOINTS);
	m_NoiseMix = 0.5f;
	m_Bulge = 15.0f;
	m_Width = 3.0f;
	m_Color = 0xFFFFFF;
	m_Alpha = 255;
	m_NoisePhaseSpeed = 0.0f;
	// Noise adds tj and m_Time, which both advance with the clock, so over one duration this
	// channel's first octave runs through one full cycle and the other channel's through two.
	m_lFrequency[0] = 0.5f / m_Duration;
	m_lFrequency[1] = 1.0f / m_Duration;

	// The origin: 100 units from the object in a random upper direction, raised by 30.
	const int32 s = m_iSeed;
	m_iSeed += 3;
	CVec3Dfp32 d(2.0f * (MFloat_GetRand(s) - 0.5f), 2.0f * (MFloat_GetRand(s + 1) - 0.5f), MFloat_GetRand(s + 2));
	d = SafeNormal(d) * 100.0f;
	d.z += 30.0f;
	m_Origin = _WMat.GetRow(3) + d;
	m_Target = _WMat.GetRow(3) + CVec3Dfp32(0, 0, 10.0f);
	// The distance is greatest when the random direction points straight up: 130 - 10 = 120 units,
	// giving a radius of 180.
	m_BoundRadius = 1.5f * (m_Target - m_Origin).Length();

	for (int i = 0; i < m_nStreamers; i++)
		AddStreamer(i);

	// The first buffer stays idle: the model makes no particles.
	CXR_VertexBuffer* pIdle = AllocVB();
	CXR_VertexBuffer* pVB = pIdle ? AllocVB() : nullptr;
	if (!pVB || !m_nPoints)
		return;
	CMat4Dfp32 Unit;
	Unit.Unit();
	// The points are already in world space, hence the unit matrix in place of _WMat.
	if (CXR_Util::Render_Beams(m_pVBM, pVB, Unit, _VMat, m_lPoints, m_nPoints, 0))
		Render_Surface(m_iSurface, pVB, m_Time, 768);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_TeleportSuck, CReferenceCount);
