// The family's bursts: sparkles and the two explosions. They play once over 36 or 40
// ticks of the time base and draw nothing after.
#include "WModel_ParticleSystem.h"

#include "MRTC_CallGraph.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"

#include <algorithm>
#include <cmath>

namespace
{
// Computes three one-shot particle bursts from the time base, a seed and the shared random tables.
// Each Render first leaves once its time limit is passed, then takes an attribute block per raster
// mode, fills a local array and hands it to DrawPoints or DrawSized; it stops as soon as an
// attribute block or buffer cannot be had. A particle's random numbers depend on its table index
// and not on time, so it follows one smooth path from frame to frame. Explosion2b only changes the
// numbers that Explosion2's Render reads.
const fp32 g_Pi = 3.14159265358979f;

// Zero, negative and NaN input all give 0. The cap comes before the conversion because a float too
// large for int has no defined result. Values above 255 can still come out, so callers rely on the
// colour formulas or their own limit.
int TruncAlpha(fp32 _x)
{
	if (!(_x > 0.0f))
		return 0;
	return (_x > 65535.0f) ? 65535 : int(_x);
}

// A square root that gives 0 below 0 (a negative time base).
fp32 SqrtPos(fp32 _x) { return (_x > 0.0f) ? std::sqrt(_x) : 0.0f; }
} // namespace

// ---------------------------------------------------------------------------------
void CXR_Model_Particles_Sparkles::Render(CRenderContext*, CXR_WorldLightState*, CXR_VBManager* _pVBM,
	const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32&, const CMat4Dfp32& _M, int)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles_Sparkles::Render", "XR_ENGINE");
	const fp32 T = TimeBase(_pAnimState, 20.0f);
	const int s0 = _pAnimState ? int(_pAnimState->m_Anim0) : 0;
	// Written as a negated test so that a NaN time also draws nothing. The last wave (k = 3) ends
	// at T = 35, before this limit.
	if (!(T <= 36.0f))
		return;
	const fp32 z = _M.k[3][2];
	// Fewer waves with distance: a view depth of 300 gives 1, 200 gives 2, 150 gives 3 and 100
	// gives 4.
	const int nWaves = (z > 256.0f) ? 1 : ((z > 192.0f) ? 2 : ((z > 128.0f) ? 3 : 4));
	const CVec3Dfp32 Up = WorldUp(_WMat);
	// 4 waves of at most 4 particles, then 2 x 4 waves of 6.
	CXR_Particle2 lParticles[48];

	// Pass 1: dark smoke puffs, blended.
	CRC_Attributes* pA = PassAttrib(_pVBM, CRC_RASTERMODE_ALPHABLEND);
	if (!pA)
		return;
	int n = 0;
	for (int k = 0; k < nWaves; k++)
	{
		const fp32 Tk = T - 8.0f - fp32(k);
		const fp32 L = 1.3333334f * Tk;
		// L runs from 0 to 32 while Tk runs from 0 to 24, so puff wave k shows from tick 8 + k to
		// 32 + k.
		if (!(L >= 0.0f && L < 32.0f))
			continue;
		// Rises fast and falls slowly. The two lines cross at L = 6.375, where 0.3 x 204 gives 61
		// before fog; the outer max catches the last moments, where 255 - 8 L is below 0.
		const int Alpha = FogFade(TruncAlpha(std::max(0.3f * std::min(32.0f * L, 255.0f - 8.0f * L), 0.0f)));
		const fp32 Size = (L * 0.125f + 8.0f) * 2.0f;
		const int nPuffs = (z < 32.0f) ? 1 : 4;
		// The index is worked out from k rather than carried on, so skipping a wave or drawing
		// fewer puffs does not change the random numbers of the others.
		int i = 5 * s0 + 317 + 23 * k;
		for (int j = 0; j < nPuffs; j++, i += 4)
		{
			const fp32 dd = (0.03f * R(i + 3) + 0.06f) * Tk;
			// Drift along the world's up axis, quadratic plus linear. With R = 1 and Tk = 24 it is
			// 2.16 squared + 0.48, about 5.1 units.
			const fp32 d = dd * dd + 0.02f * Tk;
			CXR_Particle2& P = lParticles[n++];
			// Each wave covers its own 16 units of model x: wave 0 spans -8 to 8, wave 1 spans 8
			// to 24.
			P.m_Pos = CVec3Dfp32(16.0f * R(i + 2) + 16.0f * fp32(k) - 8.0f + d * Up.x, 2.0f * R(i + 1) - 1.0f + d * Up.y,
				(2.0f * R(i) - 1.0f) * (0.005f * T + 1.0f) + d * Up.z);
			P.m_Angle = 0.0f;
			P.m_Size = Size;
			P.m_Color = uint32(Alpha) << 24;
		}
	}
	// Before tick 8 this batch is empty. DrawSized still returns true if it got a buffer, so the
	// sparks below are reached.
	if (!DrawSized(_pVBM, pA, _M, lParticles, n, CXR_PARTICLETYPE_TRIANGLE))
		return;

	// Pass 2: hot sparks in two sizes, added.
	pA = PassAttrib(_pVBM, CRC_RASTERMODE_ALPHAADD);
	if (!pA)
		return;
	n = 0;
	for (int p = 0; p < 2; p++)
		for (int k = 0; k < nWaves; k++)
		{
			const fp32 Tk = T - fp32(k);
			// The second size ages twice as fast: small sparks (1.5) last 32 ticks, large ones
			// (7.5) last 16.
			const fp32 L = fp32(p + 1) * Tk;
			if (!(L >= 0.0f && L < 32.0f))
				continue;
			const fp32 Heat = std::max(255.0f - 8.0f * L, 0.0f);
			const int Alpha = FogFade(TruncAlpha(Heat));
			const fp32 Size = fp32(4 * p + 1) * 1.5f;
			int i = 7 * s0 + 57 * p + 27 * k;
			for (int j = 0; j < 6; j++, i += 5)
			{
				const fp32 dd = (0.02f * R(i + 3) + 0.04f) * Tk;
				const fp32 d = dd * dd + 0.02f * Tk;
				CXR_Particle2& P = lParticles[n++];
				P.m_Pos = CVec3Dfp32(16.0f * R(i + 2) + 16.0f * fp32(k) - 8.0f + d * Up.x, 2.0f * R(i + 1) - 1.0f + d * Up.y,
					(2.0f * R(i) - 1.0f) * (0.005f * T + 1.0f) + d * Up.z);
				P.m_Angle = 0.0f;
				P.m_Size = Size;
				P.m_Color = HotColor(TruncAlpha(Heat * R(i + 4)), Alpha);
			}
		}
	DrawSized(_pVBM, pA, _M, lParticles, n, CXR_PARTICLETYPE_TRIANGLE);
}

// ---------------------------------------------------------------------------------
void CXR_Model_Particles_Explosion::Render(CRenderContext*, CXR_WorldLightState*, CXR_VBManager* _pVBM,
	const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32&, const CMat4Dfp32& _M, int)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles_Explosion::Render", "XR_ENGINE");
	const fp32 T = TimeBase(_pAnimState, 20.0f);
	int s = _pAnimState ? int(_pAnimState->m_Anim0) : 0;
	const int Size2 = _pAnimState ? int(uint16(_pAnimState->m_Anim1)) : 0;
	// The low byte of the second animation id is the scale less one and bit 0x8000 turns the smoke
	// off: 0x8003 gives a = 4 without smoke.
	const fp32 a = fp32((Size2 & 0xFF) + 1);
	const bool bSmoke = !(Size2 & 0x8000);
	if (!(T <= 40.0f))
		return;
	const CVec3Dfp32 Up = WorldUp(_WMat);
	CXR_Particle3 lParticles[20];

	if (bSmoke)
	{
		CRC_Attributes* pA = PassAttrib(_pVBM, CRC_RASTERMODE_ALPHABLEND);
		if (!pA)
			return;
		const fp32 q = SqrtPos(0.025f * T);
		const fp32 Size = 0.4f * T * a + 8.0f;
		// Zero at T = 0 and again at T = 40 (6.375 x 40 = 255), with the peak near T = 11.4.
		const int Alpha = FogFade(TruncAlpha(std::max(0.3f * std::min(255.0f - 6.375f * T, 16.0f * T), 0.0f)));
		for (int i = 1; i <= 2; i++)
		{
			// Side of the cube the puffs fill, growing with the square root of time: at T = 10 and
			// a = 1, q is 0.5 and the second cloud is 18 wide.
			const fp32 E = fp32(i) * q * a * 16.0f + 2.0f;
			// s runs on through both clouds and into the sparks, so with smoke off the sparks
			// start 160 table entries earlier and scatter differently.
			for (int j = 0; j < 20; j++, s += 4)
			{
				const fp32 dd = (0.03f * R(s + 3) + 0.06f) * T;
				const fp32 d = dd * dd + 0.02f * T;
				lParticles[j].m_Pos = CVec3Dfp32((R(s) - 0.5f) * E + d * Up.x, (R(s + 1) - 0.5f) * E + d * Up.y,
					(R(s + 2) - 0.5f) * E + d * Up.z);
				lParticles[j].m_Color = uint32(Alpha) << 24;
			}
			if (!DrawPoints(_pVBM, pA, _M, lParticles, 20, Size, CXR_PARTICLETYPE_TRIANGLE))
				return;
		}
	}

	CRC_Attributes* pA = PassAttrib(_pVBM, CRC_RASTERMODE_ALPHAADD);
	if (!pA)
		return;
	for (int i = 0; i < 2; i++)
	{
		const fp32 Ti = T - fp32(i);
		const fp32 A = SqrtPos(0.025f * T) * fp32(i + 1) * a * 40.0f + 8.0f;
		// The second batch runs one tick behind, so at T = 0 its Ti is -1 and the value is 261;
		// HotColor limits it to 255.
		const int Alpha = FogFade(TruncAlpha(std::max(255.0f - 6.375f * Ti, 0.0f)));
		const fp32 Heat = std::max(255.0f - 8.0f * Ti, 0.0f);
		for (int j = 0; j < 20; j++, s += 6)
		{
			const fp32 v = 0.1f * R(s + 4) + 0.1f * Ti;
			// The fall v * v is along model z, whereas the smoke drifts along Up.
			lParticles[j].m_Pos = CVec3Dfp32((R(s) - 0.5f) * A, (R(s + 1) - 0.5f) * A, (R(s + 2) - 0.5f) * A - v * v);
			lParticles[j].m_Color = HotColor(TruncAlpha(Heat * R(s + 5)), Alpha);
		}
		if (!DrawPoints(_pVBM, pA, _M, lParticles, 20, (i == 0) ? 32.0f * a : 10.0f * a, CXR_PARTICLETYPE_TRIANGLE))
			return;
	}
}

// ---------------------------------------------------------------------------------
CXR_Model_Particles_Explosion2::CXR_Model_Particles_Explosion2()
	: m_FlameSpread(12.0f), m_SmokeSpread(6.0f), m_SizeScale(1.0f), m_Duration(40.0f)
{
}

// The base constructor has already set the defaults; these replace them, and the inherited Render
// does the rest.
CXR_Model_Particles_Explosion2b::CXR_Model_Particles_Explosion2b()
{
	m_FlameSpread = 36.0f;
	m_SmokeSpread = 12.0f;
	m_SizeScale = 3.0f;
	m_Duration = 25.0f;
}

void CXR_Model_Particles_Explosion2::Render(CRenderContext*, CXR_WorldLightState*, CXR_VBManager* _pVBM,
	const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32&, const CMat4Dfp32& _M, int)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles_Explosion2::Render", "XR_ENGINE");
	const fp32 T = TimeBase(_pAnimState, 20.0f);
	int s = _pAnimState ? int(_pAnimState->m_Anim0) : 0;
	if (!(T <= 40.0f))
		return;
	const CVec3Dfp32 Up = WorldUp(_WMat);
	// m_Duration is a divisor here and below, so it must not be 0. With a duration of 25, g passes
	// 1 before the 40-tick stop and the alpha formulas then give 0.
	const fp32 g = T / m_Duration;
	CRC_Attributes* pA = PassAttrib(_pVBM, CRC_RASTERMODE_ALPHAADD);
	if (!pA)
		return;
	CXR_Particle3 lParticles[20];

	// The glow cloud.
	const int GlowAlpha = FogFade(TruncAlpha(std::max(0.4f * std::min(255.0f - 255.0f * g, 255.0f), 0.0f)));
	const fp32 GlowSize = (4.0f * g + 8.0f) * m_SizeScale;
	for (int i = 0; i < 3; i++)
	{
		// At g = 1 and the default spread of 6 the three clouds are 8, 14 and 20 wide.
		const fp32 m = SqrtPos(g) * m_SmokeSpread * fp32(i + 1) + 2.0f;
		for (int j = 0; j < 20; j++, s += 4)
		{
			const fp32 dd = (0.03f * R(s + 3) + 0.06f) * T;
			const fp32 d = dd * dd + 0.02f * T;
			lParticles[j].m_Pos = CVec3Dfp32((R(s) - 0.5f) * m + d * Up.x, (R(s + 1) - 0.5f) * m + d * Up.y,
				(R(s + 2) - 0.5f) * m + d * Up.z);
			lParticles[j].m_Color = 0x8080FFu | (uint32(GlowAlpha) << 24);
		}
		if (!DrawPoints(_pVBM, pA, _M, lParticles, 20, GlowSize, CXR_PARTICLETYPE_QUAD))
			return;
	}

	// The flame ring.
	static const fp32 s_lSizes[8] = {8.0f, 6.0f, 4.0f, 3.0f, 3.0f, 3.0f, 2.0f, 2.0f};
	for (int i = 0; i < 8; i++)
	{
		const fp32 Ti = T - fp32(i);
		const fp32 w = SqrtPos(g) * (0.1f * fp32(i) + 1.0f) * m_FlameSpread + 2.0f;
		// This colour is packed by hand, so alpha must be limited here: batch 7 at T = 0 gives 299
		// with a duration of 40, which would overflow its byte.
		const uint32 Alpha = uint32(FogFade(std::min(TruncAlpha(std::max(255.0f - 255.0f * Ti / m_Duration, 0.0f)), 255)));
		const fp32 Heat = std::max(255.0f - 8.0f * Ti, 0.0f);
		for (int j = 0; j < 20; j++, s += 2)
		{
			const fp32 Angle = 2.0f * g_Pi * R(s);
			lParticles[j].m_Pos = CVec3Dfp32(w * std::sin(Angle), w * std::cos(Angle), 0.0f);
			const uint32 G = uint32(std::min(TruncAlpha(Heat * R(s + 1)), 255));
			// Blue takes the full heat, red and green a quarter each: G = 200 gives 50, 50, 200.
			lParticles[j].m_Color = (Alpha << 24) | ((G >> 2) << 16) | ((G >> 2) << 8) | G;
		}
		if (!DrawPoints(_pVBM, pA, _M, lParticles, 20, s_lSizes[i] * m_SizeScale, CXR_PARTICLETYPE_QUAD))
			return;
	}
}

MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Particles_Sparkles, CReferenceCount, 0x100);
MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Particles_Explosion, CReferenceCount, 0x100);
MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Particles_Explosion2, CReferenceCount, 0x100);
MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Particles_Explosion2b, CXR_Model_Particles_Explosion2, 0x100);
