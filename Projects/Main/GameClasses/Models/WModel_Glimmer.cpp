// The glimmer model.
#include "WModel_Glimmer.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "XRAnimState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Builds up to twenty particles per call from sine noise and draws them with one surface. RenderVB
// sets the working values, then restarts the random index for each sprite and calls Noise for
// alpha, size, a time offset, the three axes and the angle. Noise reads m_Time, m_FreqJitter and
// m_iRand from the model, so these must be set before it runs, and the order of the calls decides
// which randoms each channel gets.
const fp32 g_Pi = 3.14159265358979f;
// Octave weights of the channels (the entries not listed are 0).
const fp32 g_lPosWeights[8] = {1.0f, 0.5f, 0.25f, 0, 0, 0, 0, 0};
const fp32 g_lSizeWeights[8] = {1.0f, 1.0f, 0, 0, 0, 0, 0, 0};
const fp32 g_lAlphaWeights[8] = {2.0f, 1.0f, 0, 0, 0, 0, 0, 0};
const fp32 g_lRotWeights[8] = {0, 0, 0, 0, 0, 0, 0, 0};
} // namespace

CXR_Model_Glimmer::CXR_Model_Glimmer()
	: m_SurfaceID(0), m_Time(0), m_Fade(0), m_Size(80.0f), m_nOctaves(NUMOCTAVES), m_iRand(0), m_FreqJitter(0.5f),
	  m_PosFreq(0.1f), m_SizeFreq(0.1f), m_RotFreq(0.1f), m_AlphaFreq(0.5f), m_SpriteSizeScale(48.0f), m_PosAmp(0.2f),
	  m_SizeAmp(0.2f), m_RotScale(1.0f), m_AlphaAmp(1.0f), m_Color(0xFFFFFF), m_AlphaMax(255), m_nSprites(0)
{
	memset(m_lSprites, 0, sizeof(m_lSprites));
}

void CXR_Model_Glimmer::OnCreate(const char* _pParam)
{
	m_SurfaceID = GetSurfaceID((_pParam && *_pParam) ? _pParam : "Glimmer1");
	m_FadeTime = 1.0f;
	m_FadeTimeInv = 1.0f;
}

fp32 CXR_Model_Glimmer::Noise(const fp32* _pWeights, fp32 _Frequency, fp32 _Offset)
{
	const fp32 c = (_Offset + m_Time) * _Frequency;
	fp32 Total = 0.0f, Sum = 0.0f;
	fp32 h = 0.5f, Octave = 1.0f;
	for (int i = 0; i < NUMOCTAVES; i++, h *= 0.5f, Octave *= 2.0f)
	{
		// Both randoms, a phase shift and a frequency jitter, are drawn even for an octave of
		// weight 0. The index therefore moves on equally for every channel, whatever its weights.
		const fp32 r0 = MFloat_GetRand(m_iRand), r1 = MFloat_GetRand(m_iRand + 1);
		m_iRand += 2;
		// A weight above 1 overdrives the sine and the clamp flattens its peaks. Sum counts such a
		// weight as 1, the most the clamped term can reach, so Total / Sum stays in -1..1. For the
		// alpha weights 2 and 1, Sum is 0.5 + 0.25 = 0.75.
		const fp32 g =
			std::min(std::max(std::sin(2.0f * g_Pi * Octave * (c + r0 + c * r1 * m_FreqJitter)) * _pWeights[i], -1.0f),
				1.0f);
		Total += g * h;
		Sum += h * std::min(_pWeights[i], 1.0f);
	}
	// Avoids 0 / 0 when no octave has weight. The rotation weights are all 0, so every sprite gets
	// the angle 0.5 x m_RotScale.
	if (Sum == 0.0f)
		return 0.5f;
	return (Total / Sum + 1.0f) * 0.5f;
}

bool CXR_Model_Glimmer::RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Glimmer::RenderVB", "XR_ENGINE");
	m_nSprites = 0;
	if (!_pAnimState)
		return false;
	CMat4Dfp32 MV;
	_WMat.Multiply(_VMat, MV);
	m_Time = _pAnimState->m_AnimTime0;
	m_Fade = GetFade(_pAnimState, 1.0f);
	m_Size = _pAnimState->m_Anim1 ? fp32(_pAnimState->m_Anim1) : 80.0f;
	m_nOctaves = NUMOCTAVES;
	m_FreqJitter = 0.5f;
	m_PosFreq = m_SizeFreq = m_RotFreq = 0.1f;
	m_AlphaFreq = 0.5f;
	m_SpriteSizeScale = 0.6f * m_Size;
	m_PosAmp = m_SizeAmp = 0.2f;
	m_RotScale = 1.0f;
	m_AlphaAmp = 1.0f;
	m_Color = 0xFFFFFF;
	m_AlphaMax = 255;
	m_BoundRadius = m_Size * 0.5f;

	for (int i = 0; i < NUMSPRITES; i++)
	{
		// Seeding per sprite keeps a sprite skipped below from shifting the draws of those after
		// it.
		m_iRand = int32(_pAnimState->m_Anim0) + i;
		const fp32 Alpha = (Noise(g_lAlphaWeights, m_AlphaFreq, 0.0f) * m_AlphaAmp + 1.0f - m_AlphaAmp) * m_Fade;
		if (!(Alpha > 0.0f))
			continue;
		// The noise moves the size only between 0.8 and 1 of the scale, while alpha shrinks it as
		// the sprite fades. With scale 48, noise 0.5 and alpha 0.5 it is 0.9 x 48 x 0.5 = 21.6.
		const fp32 Size = (Noise(g_lSizeWeights, m_SizeFreq, 0.0f) * 0.2f + 0.8f) * m_SpriteSizeScale * Alpha;
		if (!(Size > 0.0f))
			continue;
		const fp32 Offset = (Noise(g_lPosWeights, m_PosFreq, 0.0f) - 0.5f) * 0.2f * 2.0f;
		CVec3Dfp32 p;
		for (int k = 0; k < 3; k++)
			p.k[k] = (Noise(g_lPosWeights, m_PosFreq, Offset) - 0.5f) * 2.0f;
		const fp32 Len = p.Length();
		const CVec3Dfp32 u = (Len > 0.0f) ? p * (1.0f / Len) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
		CXR_Particle2& S = m_lSprites[m_nSprites++];
		// Each axis becomes its square over the length with its sign kept, which draws small
		// components towards the centre. For size 80, p = (0.6, 0, 0.8) has length 1 and gives x =
		// 0.36 x 40 = 14.4 and z = 0.64 x 40 = 25.6, before the lift of 20 below.
		for (int k = 0; k < 3; k++)
			S.m_Pos.k[k] = std::fabs(p.k[k]) * u.k[k] * m_Size * 0.5f;
		S.m_Pos.z += m_Size * 0.25f;
		S.m_Angle = Noise(g_lRotWeights, m_RotFreq, 0.0f) * m_RotScale;
		S.m_Size = Size;
		const fp32 a = std::min(Alpha, 1.0f) * fp32(m_AlphaMax);
		S.m_Color = CPixel32(m_Color | (uint32(int(a)) << 24));
	}
	if (m_nSprites > 0 &&
		CXR_Util::Render_Particles(m_pVBM, _pVB, MV, m_lSprites, m_nSprites, nullptr, CXR_PARTICLETYPE_ANGLE | 2, nullptr))
		Render_Surface(m_SurfaceID, _pVB, _pAnimState->m_AnimTime0, 0x300);
	return false;
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Glimmer, CReferenceCount);
