// The dynamic light model.
#include "WModel_DynLight.h"

#include "MRTC_CallGraph.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XREngine.h"

#include <cmath>

namespace
{
// 0 for a value that is not a number, so every colour converts to a byte.
fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }
} // namespace

// ---------------------------------------------------------------------------------
// CEffectTiming
// ---------------------------------------------------------------------------------
void CEffectTiming::SetDefaults()
{
	// A scale of 1 with 0 for the rest makes effect time equal animation time, with no fades.
	m_TimeScale = 1.0f;
	m_TimeOffset = m_Duration = m_FadeIn = m_FadeOut = 0.0f;
}

bool CEffectTiming::EvalKey(const CStr& _Name, fp32 _Value)
{
	fp32* pDest = (_Name == "TS") ? &m_TimeScale : (_Name == "TO") ? &m_TimeOffset : (_Name == "DU") ? &m_Duration
		: (_Name == "FI") ? &m_FadeIn : (_Name == "FO") ? &m_FadeOut : nullptr;
	// Any other key leaves nullptr, and the false result tells the caller to try its own keys.
	if (pDest)
		*pDest = _Value;
	return pDest != nullptr;
}

fp32 CEffectTiming::GetFade(fp32 _t, fp32 _EndTime) const
{
	const fp32 E = _EndTime;
	// The earlier of two ends, where 0 means none: DU 5 with an end time of 3 gives 3, and with 0
	// it gives 5.
	const fp32 End = (m_Duration == 0.0f) ? E : ((E == 0.0f || m_Duration < E) ? m_Duration : E);
	// A fade time of 0 yields 1 here, which also avoids dividing by zero.
	const fp32 fi = (m_FadeIn == 0.0f) ? 1.0f : Clamp01(_t / m_FadeIn);
	// With End = 3 and FO = 2 the factor at time 2 is 0.5.
	const fp32 fo = (End > 0.0f && m_FadeOut != 0.0f) ? Clamp01((End - _t) / m_FadeOut) : 1.0f;
	return std::min(fi, fo);
}

CVec4Dfp32 CEffectTiming::AnimColor(const CXR_AnimStateRec* _pAnimState)
{
	// The top byte is alpha, then red, green and blue: 0x80FF0000 becomes (1, 0, 0, 0.502).
	const uint32 K = uint32(_pAnimState->m_Data[0]);
	return CVec4Dfp32(fp32((K >> 16) & 255), fp32((K >> 8) & 255), fp32(K & 255), fp32(K >> 24)) * (1.0f / 255.0f);
}

// ---------------------------------------------------------------------------------
// CXR_Model_DynLight
// ---------------------------------------------------------------------------------
CXR_Model_DynLight::CXR_Model_DynLight() { SetDefaults(); }

void CXR_Model_DynLight::SetDefaults()
{
	m_Timing.SetDefaults();
	m_LightOffset = m_PosFlicker = CVec3Dfp32(0, 0, 0);
	m_PosFlickerSpeed = 0.0f;
	// Still on the 0..255 scale; OnCreate brings the colours to 0..1 after the keys are read.
	m_Color0 = m_Color1 = CVec4Dfp32(255, 255, 255, 255);
	m_ColorFlickerSpeed = 0.0f;
	// With both ranges at 0 OnPreRender adds no light, so the creation text has to set R0 or R1.
	m_Range0 = m_Range1 = 0.0f;
	m_RangeFlickerSpeed = 0.0f;
}

void CXR_Model_DynLight::OnCreate(const char* _pParam)
{
	MRTC_ProfileScope Scope("CXR_Model_DynLight::OnCreate", "XR_ENGINE");
	m_Params = _pParam;
	// The reset comes first so that a second call does not scale already scaled values; the
	// scaling comes last so that it covers parsed values and defaults alike.
	SetDefaults();
	ParseKeys(_pParam);
	m_Color0 = m_Color0 * (1.0f / 255.0f);
	m_Color1 = m_Color1 * (1.0f / 255.0f);
	m_ColorFlickerSpeed *= 0.1f;
	m_RangeFlickerSpeed *= 0.1f;
}

void CXR_Model_DynLight::OnEvalKey(const CRegistry* _pReg)
{
	MRTC_ProfileScope Scope("CXR_Model_DynLight::OnEvalKey", "XR_ENGINE");
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	const fp32 f = fp32(Value.Val_fp8());
	if (m_Timing.EvalKey(Name, f))
		return;
	if (Name == "LO")
		m_LightOffset.ParseString(Value);
	else if (Name == "PF")
		m_PosFlicker.ParseColor(Value, false);
	else if (Name == "PFS")
		m_PosFlickerSpeed = f;
	else if (Name == "C0")
		m_Color0.ParseColor(Value, false);
	else if (Name == "C1")
		m_Color1.ParseColor(Value, false);
	else if (Name == "CFS")
		m_ColorFlickerSpeed = f;
	else if (Name == "R0")
		m_Range0 = f;
	else if (Name == "R1")
		m_Range1 = f;
	else if (Name == "RFS")
		m_RangeFlickerSpeed = f;
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

void CXR_Model_DynLight::OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat)
{
	MRTC_ProfileScope Scope("CXR_Model_DynLight::OnPreRender", "XR_ENGINE");
	if (!_pAnimState || !m_pEngine)
		return;
	const fp32 t = m_Timing.EffectTime(_pAnimState->m_AnimTime0);
	m_Time = t;
	m_EndTime2 = _pAnimState->m_AnimTime1;
	m_AnimColor = CEffectTiming::AnimColor(_pAnimState);
	m_Fade = m_Timing.GetFade(t, m_EndTime2);
	// Written as a negated test so that a fade that is not a number also leaves here.
	if (!(m_Fade > 0.001f) || !std::isfinite(t))
		return;
	m_Seed = _pAnimState->m_Anim0;
	m_Placement = _WMat;
	// The seed restarts from the animation state in each frame, so the calls below return the same
	// phases again and the time alone moves the noise. Without that the light would jump from
	// frame to frame.
	auto Rand = [&]() { return MFloat_GetRand(m_Seed++); };
	auto ns = [&](fp32 _x) { return m_Noise.GetRand(_x); };

	const fp32 px = ns(Rand() + t * m_PosFlickerSpeed);
	const fp32 py = ns(Rand() + t * m_PosFlickerSpeed);
	const fp32 pz = ns(Rand() + t * m_PosFlickerSpeed);
	// Noise in 0..1 is centred on zero: a PF of 10 in x moves the light between -5 and 5.
	const CVec3Dfp32 Offset((px - 0.5f) * m_PosFlicker.x, (py - 0.5f) * m_PosFlicker.y, (pz - 0.5f) * m_PosFlicker.z);

	const fp32 CFS = m_ColorFlickerSpeed;
	const fp32 k1 = ns(Rand() + CFS * t * 0.15f), k2 = ns(Rand() + CFS * t * 0.4f), k3 = ns(Rand() + CFS * t);
	// The weights add up to 1 and the slowest noise counts half: 0.8, 0.4 and 0.4 give 0.4 + 0.1 +
	// 0.1 = 0.6.
	const fp32 Mix = k1 * 0.5f + k2 * 0.25f + k3 * 0.25f;
	const CVec4Dfp32 c = m_Color0 + (m_Color1 - m_Color0) * Mix;
	const fp32 a = c.w * m_Fade;
	const CVec4Dfp32& A = m_AnimColor;
	// Both alphas and the fade dim the colour: 0.5 from the state, 0.8 from the keys and a fade of
	// 0.5 leave a factor of 0.2.
	const CVec3Dfp32 Color(A.x * A.w * c.x * a, A.y * A.w * c.y * a, A.z * A.w * c.z * a);
	if (Color.x <= 0.001f && Color.y <= 0.001f && Color.z <= 0.001f && a <= 0.001f)
		return;

	const fp32 RFS = m_RangeFlickerSpeed;
	const fp32 m1 = ns(Rand() + RFS * t * 0.15f), m2 = ns(Rand() + RFS * t * 0.4f), m3 = ns(Rand() + RFS * t);
	// The same mix as for the colour: 0.6 between ranges 100 and 200 gives 160.
	const fp32 Range = m_Range0 + (m1 * 0.5f + m2 * 0.25f + m3 * 0.25f) * (m_Range1 - m_Range0);
	if (!(Range > 0.001f))
		return;
	// Flicker and offset are added in model space, so they turn with the placement.
	CVec3Dfp32 Pos;
	(Offset + m_LightOffset).MultiplyMatrix(_WMat, Pos);
	if (!std::isfinite(Pos.x) || !std::isfinite(Pos.y) || !std::isfinite(Pos.z) || !std::isfinite(Range))
		return;
	m_pEngine->Render_AddLight(Pos, Color, Range, 0, 0, 0);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_DynLight, CReferenceCount);
