// The layered glimmer model.
#include "WModel_Glimmer2.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "XRAnimState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// The box of the first three id words: per axis the low signed half the minimum and
// the high one the maximum.
void IdBox(const CXR_AnimStateRec* _pAnimState, CVec3Dfp32& _Min, CVec3Dfp32& _Max)
{
	if (!_pAnimState)
	{
		_Min = CVec3Dfp32(-16.0f, -16.0f, -16.0f);
		_Max = CVec3Dfp32(16.0f, 16.0f, 16.0f);
		return;
	}
	for (int k = 0; k < 3; k++)
	{
		const uint32 w = uint32(_pAnimState->m_Data[k]);
		// The cast through int16 restores the sign of each half. The word 0x0010FFF0 gives a
		// minimum of -16 and a maximum of 16.
		_Min.k[k] = fp32(int16(uint16(w & 0xFFFF)));
		_Max.k[k] = fp32(int16(uint16(w >> 16)));
	}
}

// A 16-bit phase: the integer part of T x multiplier, wrapped (huge or non-finite
// times do not reach an undefined conversion).
uint32 Phase(fp32 _T, fp64 _Multiplier)
{
	const fp64 x = fp64(_T) * _Multiplier;
	if (!std::isfinite(x))
		return 0;
	// The remainder is taken before the conversion so the value fits, and the mask wraps a
	// negative remainder, -1 becoming 65535. Time 10 with multiplier 9830.4 gives 98304, which
	// wraps to 32768, half a period.
	return uint32(int64(std::fmod(x, 65536.0))) & 0xFFFF;
}

// The engine's 256-entry sine table at a 16-bit phase: entry = bits 8-15, blended to
// the next by the low byte.
fp32 TableSine(const fp32* _pSine, uint32 _Phase)
{
	// Phase 0x4080 reads entry 64 and blends half way to entry 65. The mask on the next index
	// joins entry 255 to entry 0.
	const int e = int((_Phase >> 8) & 255);
	const fp32 f = fp32(_Phase & 255) / 256.0f;
	return _pSine[e] + (_pSine[(e + 1) & 255] - _pSine[e]) * f;
}
} // namespace

CXR_Model_Glimmer2::CXR_Model_Glimmer2()
	: m_nSpriteKey(MAXSPRITES), m_SurfaceID(-1), m_nSprites(0), m_nLayers(0), m_ParticleFlags(0), m_BaseSize(0)
{
	memset(m_lSprites, 0, sizeof(m_lSprites));
	m_lLayerWeights[0] = m_lLayerWeights[1] = m_lLayerWeights[2] = 0.0f;
}

void CXR_Model_Glimmer2::OnCreate(const char* _pParam)
{
	m_nSpriteKey = MAXSPRITES;
	m_SurfaceID = -1;
	std::string Rest = _pParam ? _pParam : "";
	while (!Rest.empty())
	{
		// Cuts off one item per pass. "SU=A:MP=30" yields "SU=A" and then "MP=30"; unknown keys
		// are passed over, and a repeated key takes its last value.
		const size_t Colon = Rest.find(':');
		const std::string Item = Rest.substr(0, Colon);
		Rest = (Colon == std::string::npos) ? std::string() : Rest.substr(Colon + 1);
		const size_t Eq = Item.find('=');
		const std::string Key = Item.substr(0, Eq);
		const std::string Value = (Eq == std::string::npos) ? std::string() : Item.substr(Eq + 1);
		if (Key == "SU")
			m_SurfaceID = GetSurfaceID(Value.c_str());
		else if (Key == "MP")
		{
			// Decimal, "0x" hexadecimal or leading-0 octal; out of range counts as none.
			const long n = std::strtol(Value.c_str(), nullptr, 0);
			// Limited while still a long, so narrowing to 32 bits cannot change the value. Both -1
			// and 0 lead to no sprites in RenderVB.
			m_nSpriteKey = int32(std::min(std::max(n, -1L), long(MAXSPRITES)));
		}
	}
	// -1 marks a surface not yet set, so the default is looked up only after the whole text has
	// been read.
	if (m_SurfaceID == -1)
		m_SurfaceID = GetSurfaceID("Glimmer2");
}

void CXR_Model_Glimmer2::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	IdBox(_pAnimState, _Box.m_Min, _Box.m_Max);
}

fp32 CXR_Model_Glimmer2::GetBound_Sphere(const CXR_AnimStateRec* _pAnimState)
{
	// 16 x the square root of 3, the distance to a corner of the box that IdBox gives without an
	// anim state.
	if (!_pAnimState)
		return 27.712812f;
	CVec3Dfp32 Min, Max;
	IdBox(_pAnimState, Min, Max);
	fp32 r = 0.0f;
	for (int k = 0; k < 3; k++)
		r = std::max(r, std::max(std::fabs(Min.k[k]), std::fabs(Max.k[k])));
	return r;
}

// Distance picks the number of layers and the particle type, the second time sets seven phases,
// and each layer then emits its sprites. The phases step on from sprite to sprite and are not
// restarted between layers, so a change to the sprites per layer also moves those of the later
// layers.
bool CXR_Model_Glimmer2::RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Glimmer2::RenderVB", "XR_ENGINE");
	m_nSprites = 0;
	m_nLayers = 0;
	CMat4Dfp32 MV;
	_WMat.Multiply(_VMat, MV);
	const fp32 d2 = MV.GetRow(3).LengthSqr();
	// The scaled distance decides the layers, while the particle type below goes by the unscaled
	// squared distance, where 22500 is 150 squared.
	const fp32 Dist = ScaleTime(m_pEngine, std::sqrt(d2));
	if (!(Dist <= 1000.0f) || !_pAnimState)
		return false;
	// The two slopes meet at distance 200. Distance 0 gives 2.99, so three layers with the last at
	// weight 0.99; 100 gives 1.99, two layers; 600 gives 0.49, one faint layer; 1000 gives -0.01,
	// none.
	fp32 Levels = 2.99f - ((Dist < 200.0f) ? Dist * 0.01f : (Dist - 200.0f) * 0.00125f + 2.0f);
	m_ParticleFlags = CXR_PARTICLETYPE_ANGLE | ((d2 > 22500.0f) ? CXR_PARTICLETYPE_TRIANGLE : 2);

	CVec3Dfp32 Min, Max, c, h;
	IdBox(_pAnimState, Min, Max);
	fp32 lSorted[3];
	for (int k = 0; k < 3; k++)
	{
		c.k[k] = (Min.k[k] + Max.k[k]) * 0.5f;
		// The least half extent of 2 keeps a flat box from pressing its sprites into a plane.
		h.k[k] = std::max(Max.k[k] - c.k[k], 2.0f);
		lSorted[k] = h.k[k];
	}
	std::sort(lSorted, lSorted + 3);
	// A quarter of the geometric mean of the two larger half extents, so one thin axis does not
	// shrink the sprites. Half extents of 16 give 4, capped to 1.75; half extents of 2 give 0.5.
	fp32 s0 = std::min(std::sqrt(lSorted[1] * lSorted[2]) * 0.25f, 1.75f);
	m_BaseSize = s0;

	const fp32 T = _pAnimState->m_AnimTime1;
	static const fp64 s_lMultipliers[7] = {9830.4, 12451.84, 13995.868, 9673.1133, 13998.489, 7602.1758, 112459.77};
	static const uint32 s_lSteps[7] = {12137, 15172, 27191, 11172, 9191, 22472, 45472};
	uint32 lPhase[7];
	for (int i = 0; i < 7; i++)
		lPhase[i] = Phase(T, s_lMultipliers[i]);
	fp32* pSine = nullptr;
	MFloat_GetSineTable(pSine);

	static const uint32 s_lLayerColors[3] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
	fp32 a1 = 0.15f, a2 = 0.35f, Spread = 0.5f;
	const int nPerLayer = (m_nSpriteKey > 0) ? m_nSpriteKey / 3 : 0;
	while (Levels > 0.0f && m_nLayers < 3)
	{
		// The last layer takes the fraction left in Levels as its weight, so layers fade in with
		// distance instead of popping.
		const fp32 w = std::min(Levels, 1.0f);
		m_lLayerWeights[m_nLayers] = w;
		const uint32 RGB = s_lLayerColors[m_nLayers];
		for (int j = 0; j < nPerLayer && m_nSprites < MAXSPRITES; j++)
		{
			fp32 s[7];
			for (int i = 0; i < 7; i++)
				s[i] = TableSine(pSine, lPhase[i]);
			const fp32 g = (s[6] + 1.0f) * 0.5f;
			// The a2 part is a steady glow, and the fourth power turns the a1 part into short
			// flashes. At full weight the first layer runs from about 89 to 128, the second from
			// about 15 to 191 and the third from 0 to 255.
			const int Alpha = std::min(std::max(int(std::lround(g * g * g * g * 255.0f * w * a1 + 255.0f * w * a2)), 0), 255);
			CXR_Particle2& P = m_lSprites[m_nSprites++];
			P.m_Color = CPixel32(RGB + (uint32(Alpha) << 24));
			// Two sines add up to at most 2, so the first layer's Spread of 0.5 just fills the
			// box. Later layers use 0.7 and 0.98 and reach beyond it.
			P.m_Pos = c + CVec3Dfp32((s[0] + s[1]) * h.x, (s[2] + s[3]) * h.y, (s[4] + s[5]) * h.z) * Spread;
			P.m_Angle = 0.125f;
			// The sine that drives the flashes also drives the size, so a sprite is largest when
			// brightest: 6 to 14 times s0.
			P.m_Size = (s[6] * 4.0f + 10.0f) * s0;
			for (int i = 0; i < 7; i++)
				lPhase[i] = (lPhase[i] + s_lSteps[i]) & 0xFFFF;
		}
		s0 *= 0.5f;
		Spread *= 1.4f;
		a1 = std::min(a1 + 0.45f, 1.0f);
		a2 = std::max(a2 - 0.2f, 0.0f);
		Levels -= 1.0f;
		m_nLayers++;
	}
	if (CXR_Util::Render_Particles(m_pVBM, _pVB, MV, m_lSprites, m_nSprites, nullptr, m_ParticleFlags, nullptr))
		Render_Surface(m_SurfaceID, _pVB, _pAnimState->m_AnimTime0, 0x300);
	return false;
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Glimmer2, CReferenceCount);
