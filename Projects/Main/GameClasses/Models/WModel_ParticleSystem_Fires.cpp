// The family's fires and columns: torch fire, fire wall, small fire, inferno flare,
// teleporter and blood puff. Each particle is a closed formula of the time base T, a
// running table index and the view depth's detail level.
#include "WModel_ParticleSystem.h"

#include "MRTC_CallGraph.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"

#include <algorithm>
#include <cmath>

namespace
{
// Computes six looping or steady particle effects, all drawn with additive blending. The three
// fires and the teleporter first turn the view depth into a particle count, so nearer objects get
// more and mostly finer batches. Each Render then takes one attribute block, walks the shared
// random tables with a running index, and turns time and table entries into positions and colours.
// Nothing is kept between frames, and a failed attribute block or buffer ends the drawing for that
// frame.
const fp32 g_Pi = 3.14159265358979f;

// The three flame positions of a fire by mode: 1 along model x, 2 along model y,
// anything else upright.
CVec3Dfp32 FirePos(int _Mode, fp32 _X, fp32 _Y, fp32 _Side, fp32 _Up)
{
	// Only these two modes use _Side, so the mirror bit, which callers put into the sign of _Side,
	// has no effect on an upright fire.
	if (_Mode == 1)
		return CVec3Dfp32(_Side, _Y, _X);
	if (_Mode == 2)
		return CVec3Dfp32(_X, _Side, _Y);
	return CVec3Dfp32(_X, _Y, _Up);
}

// The nearest integer of a phase that may be far beyond 32 bits (the cycle counter's
// time base); only its low bits are used.
int64 RoundPhase(fp64 _x)
{
	// llround has no defined result outside the 64-bit range, so such phases become 0; 9.0e18 lies
	// just below that limit of about 9.22e18.
	if (!std::isfinite(_x) || std::fabs(_x) > 9.0e18)
		return 0;
	return int64(std::llround(_x));
}

// The engine's table sine and cosine of an angle of any size: the table reads only
// the angle's low 16 bits of 65536 steps a turn, so the angle is taken modulo a turn
// first (a huge or non-finite angle would not fit the table's integer).
void TableSinCos(fp32 _Radians, fp32& _Sin, fp32& _Cos)
{
	const fp64 r = std::isfinite(_Radians) ? std::fmod(fp64(_Radians), 6.283185307179586) : 0.0;
	CXR_Util::SinCos(fp32(r), _Sin, _Cos);
}

// NaN and negative values give 0, and the cap keeps the conversion to int defined. The result may
// exceed 255, which FireColor limits.
int TruncAlpha(fp32 _x)
{
	if (!(_x > 0.0f))
		return 0;
	return (_x > 65535.0f) ? 65535 : int(_x);
}
} // namespace

// ---------------------------------------------------------------------------------
void CXR_Model_Particles_FireWall::Render(CRenderContext*, CXR_WorldLightState*, CXR_VBManager* _pVBM,
	const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32&, const CMat4Dfp32&, const CMat4Dfp32& _M, int)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles_FireWall::Render", "XR_ENGINE");
	const fp32 T = TimeBase(_pAnimState, 10.0f);
	const fp32 z = _M.k[3][2];
	// Must stay at 120 or below, in steps of 20, because each 20 particles use one entry of
	// s_lSizes[6]. A depth of 100 gives 40 + 20 + 20 = 80, that is four batches.
	int nParticles = (z < 512.0f) ? 40 : 20;
	for (fp32 Limit : {256.0f, 128.0f, 96.0f, 64.0f})
		nParticles += (z < Limit) ? 20 : 0;
	CRC_Attributes* pA = PassAttrib(_pVBM, CRC_RASTERMODE_ALPHAADD);
	if (!pA)
		return;
	static const fp32 s_lSizes[6] = {16.0f, 12.0f, 6.0f, 0.5f, 0.4f, 0.25f};
	const int Mode = CXR_Model_ParticleSystem::Mode(_pAnimState);
	const fp32 Side = Mirror(_pAnimState) ? -0.8f : 0.8f;
	CXR_Particle3 lParticles[20];
	// Each particle takes eight entries in a fixed order, so a change of detail adds or drops
	// later batches and leaves the earlier ones as they were.
	int e = 80;
	for (int b = 0; b * 20 < nParticles; b++)
	{
		const int n = std::min(20, nParticles - b * 20);
		const fp32 P = T * 0.1f + fp32(6 * b);
		for (int i = 0; i < n; i++, e += 8)
		{
			const fp32 H = R(e) * 40.0f + 60.0f;
			// Life phase from 0 to 1, shifted per particle by the table. T advances by 10 per unit
			// of animation time, so one life lasts one unit.
			const fp32 h = std::fmod(P + R(e + 1), 1.0f);
			// Turns the phase into an accelerating climb from 0 to 1: h = 0.5 gives m = 0.375. The
			// remainder v dims the particle and narrows its sway.
			const fp32 m = h * (h + 1.0f) * 0.5f;
			const fp32 v = 1.0f - m;
			// Sway radius: zero at the start through the sine and zero at the end through v, so
			// the path begins and closes on its own axis.
			const fp32 w = std::sin(2.0f * g_Pi * m / (m + 1.0f) * (R(e + 2) + 1.0f)) * 8.0f * v;
			const fp32 a = R(e + 3) * 6.0f + T / 27.0f + 0.01f * m * m;
			// The two table terms spread the flames over 24 units either side in one direction; F
			// spreads them over 8 either side in the other.
			const fp32 U = w * std::sin(a) + 32.0f * R(e + 4) - 16.0f + 16.0f * R(e + 5) - 8.0f;
			const fp32 F = w * std::cos(a) + 16.0f * R(e + 6) - 8.0f;
			lParticles[i].m_Pos = FirePos(Mode, U, F, Side * m * H, m * H - 8.0f);
			lParticles[i].m_Color = FireColor(B(e + 7), TruncAlpha(255.0f * std::max(v, 0.0f)));
		}
		if (!DrawPoints(_pVBM, pA, _M, lParticles, n, s_lSizes[b] * 4.0f, CXR_PARTICLETYPE_QUAD))
			return;
	}
}

// ---------------------------------------------------------------------------------
void CXR_Model_Particles_SmallFire::Render(CRenderContext*, CXR_WorldLightState*, CXR_VBManager* _pVBM,
	const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32&, const CMat4Dfp32&, const CMat4Dfp32& _M, int)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles_SmallFire::Render", "XR_ENGINE");
	const fp32 T = TimeBase(_pAnimState, 10.0f);
	const fp32 z = _M.k[3][2];
	// At most 80, to match the four sizes: a depth of 50 gives 40 + 20 = 60, so three batches.
	int nParticles = (z < 96.0f) ? 40 : 20;
	for (fp32 Limit : {64.0f, 48.0f})
		nParticles += (z < Limit) ? 20 : 0;
	CRC_Attributes* pA = PassAttrib(_pVBM, CRC_RASTERMODE_ALPHAADD);
	if (!pA)
		return;
	static const fp32 s_lSizes[4] = {3.0f, 1.5f, 1.0f, 0.5f};
	const int Mode = CXR_Model_ParticleSystem::Mode(_pAnimState);
	const fp32 Side = Mirror(_pAnimState) ? -6.0f : 6.0f;
	CXR_Particle3 lParticles[20];
	int e = 80;
	for (int b = 0; b * 20 < nParticles; b++)
	{
		const int n = std::min(20, nParticles - b * 20);
		const fp32 P = T * 0.1f + fp32(6 * b);
		for (int i = 0; i < n; i++, e += 4)
		{
			const fp32 h = std::fmod(P + R(e), 1.0f);
			const fp32 m = h * (h + 1.0f) / 2.0f;
			const fp32 v = 1.0f - m;
			const fp32 w = std::sin(2.0f * g_Pi * m / (m + 1.0f) * (R(e + 1) + 1.0f)) * v;
			const fp32 a = R(e + 2) * 6.0f + T / 27.0f + 0.01f * m * m;
			const fp32 X = w * std::sin(a), Y = w * std::cos(a);
			// The same climb as the fire wall without the base spread: the sway stays within 1
			// unit and the height within 6.
			lParticles[i].m_Pos = FirePos(Mode, X, Y, Side * m, 6.0f * m);
			lParticles[i].m_Color = FireColor(B(e + 3), FogFade(TruncAlpha(255.0f * std::max(v, 0.0f))));
		}
		if (!DrawPoints(_pVBM, pA, _M, lParticles, n, s_lSizes[b], CXR_PARTICLETYPE_TRIANGLE))
			return;
	}
}

// ---------------------------------------------------------------------------------
void CXR_Model_Particles_TorchFire::Render(CRenderContext*, CXR_WorldLightState*, CXR_VBManager* _pVBM,
	const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32&, const CMat4Dfp32&, const CMat4Dfp32& _M, int)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles_TorchFire::Render", "XR_ENGINE");
	const fp32 T = TimeBase(_pAnimState, 10.0f);
	const fp32 z = _M.k[3][2];
	// At most 120, which is both the size of lParticles and six groups of 20 for s_lSizes.
	int nParticles = (z < 256.0f) ? 40 : 20;
	for (fp32 Limit : {128.0f, 96.0f, 64.0f, 48.0f})
		nParticles += (z < Limit) ? 20 : 0;
	CRC_Attributes* pA = PassAttrib(_pVBM, CRC_RASTERMODE_ALPHAADD);
	if (!pA)
		return;
	static const fp32 s_lSizes[6] = {14.0f, 8.0f, 5.0f, 2.0f, 1.5f, 1.0f};
	const int Mode = CXR_Model_ParticleSystem::Mode(_pAnimState);
	const fp32 Side = Mirror(_pAnimState) ? -0.8f : 0.8f;
	CXR_Particle2 lParticles[120];
	int e = 80;
	for (int i = 0; i < nParticles; i++, e += 4)
	{
		const int b = i / 20;
		// Kept in double because the clock's time base can be so large that a float would lose the
		// fraction the phase needs.
		const fp64 P = (fp64(T) + fp64(6 * b)) * 256.0;
		// Phase in 1/256 ticks, wrapped to 16 ticks. The table byte times 16 spreads the particles
		// over the whole cycle, and the mask also brings negative phases into 0..4095. With T = 3,
		// b = 0 and a byte of 100: 768 + 1600 = 2368, so q = 9.25.
		const int k = int((RoundPhase(P) + 16 * int64(B(e))) & 4095);
		const fp32 q = fp32(k) / 256.0f;
		// Accelerating height: q = 9.25 gives about 15.3. It would reach 40 at q = 16, but the
		// alpha below is 0 from v = 32 on, at q of about 14.1, so the jump back to the bottom is
		// not seen.
		const fp32 v = q * (q / 8.0f + 0.5f);
		const fp32 w = 2.0f * v / (v + 2.0f) * (R(e + 1) + 1.0f);
		fp32 Sin, Cos;
		TableSinCos(w, Sin, Cos);
		// The sway narrows as the particle nears height 32.
		const fp32 L = Sin * (32.0f - v) * 0.09375f;
		const fp32 a = R(e + 2) * 6.0f + T / 27.0f + 0.01f * v * v;
		fp32 SinA, CosA;
		TableSinCos(a, SinA, CosA);
		CXR_Particle2& Pt = lParticles[i];
		Pt.m_Pos = FirePos(Mode, L * SinA, L * CosA, Side * v, v);
		Pt.m_Angle = 0.0f;
		Pt.m_Size = s_lSizes[b] * 1.5f;
		// At v = 0 the value is 256, which FogFade brings to 255 when there is no fog.
		Pt.m_Color = FireColor(B(e + 3), FogFade(TruncAlpha(8.0f * std::max(32.0f - v, 0.0f))));
	}
	// CXR_Particle2 carries a size per particle, so the size groups can share one batch here.
	DrawSized(_pVBM, pA, _M, lParticles, nParticles, CXR_PARTICLETYPE_TRIANGLE);
}

// ---------------------------------------------------------------------------------
void CXR_Model_Particles_InfernoFlare::Render(CRenderContext*, CXR_WorldLightState*, CXR_VBManager* _pVBM,
	const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32&, const CMat4Dfp32&, const CMat4Dfp32& _M, int)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles_InfernoFlare::Render", "XR_ENGINE");
	const fp32 T = TimeBase(_pAnimState, 20.0f);
	int s = _pAnimState ? int(uint16(_pAnimState->m_Anim0)) : 0;
	CRC_Attributes* pA = PassAttrib(_pVBM, CRC_RASTERMODE_ALPHAADD);
	if (!pA)
		return;
	static const fp32 s_lSizes[8] = {8.0f, 6.0f, 4.0f, 3.0f, 3.0f, 3.0f, 2.0f, 2.0f};
	// The alpha is the same sum as FogFade(255): 254 without fog. Full fog does not get here, as
	// OnRender has already returned.
	const uint32 Color = 0x3F3FFFu | (uint32((255 * (255 - int(m_FogColor >> 24))) >> 8) << 24);
	CXR_Particle3 lParticles[20];
	for (int b = 0; b < 8; b++)
	{
		// Eight flat rings with radii from 8 to 12.2.
		const fp32 g = 8.0f + 0.6f * fp32(b);
		for (int i = 0; i < 20; i++, s++)
		{
			// The table fixes each particle's place on the ring and the time term turns all rings
			// together, 0.01 radian a tick.
			const fp32 a = 0.01f * T + 2.0f * g_Pi * R(s);
			lParticles[i].m_Pos = CVec3Dfp32(g * std::sin(a), g * std::cos(a), 0.0f);
			lParticles[i].m_Color = Color;
		}
		if (!DrawPoints(_pVBM, pA, _M, lParticles, 20, s_lSizes[b], CXR_PARTICLETYPE_QUAD))
			return;
	}
}

// ---------------------------------------------------------------------------------
void CXR_Model_Particles_Teleporter::Render(CRenderContext*, CXR_WorldLightState*, CXR_VBManager* _pVBM,
	const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32&, const CMat4Dfp32&, const CMat4Dfp32& _M, int)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles_Teleporter::Render", "XR_ENGINE");
	const fp32 T = TimeBase(_pAnimState, 10.0f);
	const bool bFlip = _pAnimState && _pAnimState->m_Anim0 == 1;
	const fp32 z = _M.k[3][2];
	// From 1 to 8, the length of the three tables below. A depth of 130 passes the first four
	// limits and gives 5 levels.
	int nLevels = 1;
	for (fp32 Limit : {356.0f, 250.0f, 160.0f, 140.0f, 128.0f, 112.0f, 96.0f})
		nLevels += (z < Limit) ? 1 : 0;
	CRC_Attributes* pA = PassAttrib(_pVBM, CRC_RASTERMODE_ALPHAADD);
	if (!pA)
		return;
	static const fp32 s_lRadius[8] = {2.0f, 13.0f, 4.0f, 8.0f, 11.0f, 10.0f, 9.0f, 16.0f};
	static const fp32 s_lSpeed[8] = {1.5f, 0.1f, 0.5f, 0.4f, 0.2f, 0.2f, 0.4f, 0.3f};
	static const fp32 s_lSizes[8] = {16.0f, 6.0f, 10.0f, 8.0f, 4.0f, 4.0f, 1.5f, 1.0f};
	const fp32 Height = bFlip ? -0.8f : 0.8f;
	CXR_Particle3 lParticles[40];
	int e = 80;
	for (int b = 0; b < nLevels; b++)
	{
		const fp32 P = T + fp32(6 * b);
		for (int i = 0; i < 40; i++, e += 4)
		{
			// Position along the column, from -64 to 64, repeating every 128 ticks. A negative
			// time can put u below -64, where the alpha comes out as 0.
			const fp32 u = std::fmod(128.0f * R(e) + P, 128.0f) - 64.0f;
			const fp32 q = u / 64.0f;
			// The cosine closes the column to a point at both ends and makes it widest in the
			// middle.
			const fp32 D = std::cos(q * g_Pi * 0.5f) * (R(e + 1) + 1.0f) * s_lRadius[b];
			const fp32 a = s_lSpeed[b] * R(e + 2) + T / 27.0f + 0.005f * u * u;
			const fp32 Top = (u < 0.0f) ? -64.0f : 64.0f;
			// Top carries the sign that squaring q loses, so height runs from -51.2 to 51.2,
			// slowest in the middle: u = 32 gives 64 x 0.25 x 0.8 = 12.8. A negative Height
			// reverses the travel.
			lParticles[i].m_Pos = CVec3Dfp32(D * std::sin(a), D * std::cos(a), Top * q * q * Height);
			// Fades over 48 units at each end and holds 192 between u = -16 and 16: u = -40 gives
			// 96. This hides the wrap from the top end to the bottom.
			const int Alpha = std::min(std::max(TruncAlpha(std::min((u + 64.0f) * 4.0f, (64.0f - u) * 4.0f)), 0), 192);
			lParticles[i].m_Color = 0x8080FFu | (uint32(FogFade(Alpha)) << 24);
		}
		if (!DrawPoints(_pVBM, pA, _M, lParticles, 40, s_lSizes[b], CXR_PARTICLETYPE_QUAD))
			return;
	}
}

// ---------------------------------------------------------------------------------
void CXR_Model_Particles_Blood::Render(CRenderContext*, CXR_WorldLightState*, CXR_VBManager* _pVBM,
	const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32&, const CMat4Dfp32&, const CMat4Dfp32& _M, int)
{
	MRTC_ProfileScope Scope("CXR_Model_Particles_Blood::Render", "XR_ENGINE");
	// Unlike the other effects here, this one has no fallback to the clock and needs the anim
	// state.
	if (!_pAnimState)
		return;
	int s = int(uint16(_pAnimState->m_Anim0)) & 0xFF;
	// Edge of the cube the five particles fill, equal to the animation time plus 3: at time 2 they
	// lie within 2.5 of the centre on each axis.
	const fp32 f = 0.05f * (20.0f * _pAnimState->m_AnimTime0) + 3.0f;
	CRC_Attributes* pA = PassAttrib(_pVBM, CRC_RASTERMODE_ALPHAADD);
	if (!pA)
		return;
	CXR_Particle3 lParticles[5];
	for (int i = 0; i < 5; i++, s += 3)
	{
		lParticles[i].m_Pos = CVec3Dfp32(R(s) - 0.5f, R(s + 1) - 0.5f, R(s + 2) - 0.5f) * f;
		// Constant colour and alpha: the puff widens but does not fade, and this method sets no
		// end time.
		lParticles[i].m_Color = 0xFF600000u;
	}
	DrawPoints(_pVBM, pA, _M, lParticles, 5, 3.0f, CXR_PARTICLETYPE_QUAD);
}

MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Particles_TorchFire, CReferenceCount, 0x100);
MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Particles_FireWall, CReferenceCount, 0x100);
MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Particles_SmallFire, CReferenceCount, 0x100);
MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Particles_InfernoFlare, CReferenceCount, 0x100);
MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Particles_Teleporter, CReferenceCount, 0x100);
MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Particles_Blood, CReferenceCount, 0x100);
