// The dynamic light: draws nothing, and before each frame adds one flickering light at
// the model's placement. Position, colour and range flicker smoothly between given
// limits on the model's own noise table, and the light fades in and out with the
// effect's time.
#ifndef WMODEL_DYNLIGHT_H
#define WMODEL_DYNLIGHT_H

#include "SinRandTable.h"
#include "MRTC_Str.h"
#include "XRCustomModel.h"

class CXR_AnimStateRec;

// The timing keys the disc and the dynamic light share ("TS", "TO", "DU", "FI", "FO")
// and their fade: effect time (TO + anim time) x TS; the effect ends at DU, or at the
// animation state's end time when that comes first (0 = none); a fade-in over FI from
// time 0 and a fade-out over FO before the end.
class CEffectTiming
{
public:
	fp32 m_TimeScale, m_TimeOffset, m_Duration, m_FadeIn, m_FadeOut;

	CEffectTiming() { SetDefaults(); }
	void SetDefaults();
	// True when the key was one of the five.
	bool EvalKey(const CStr& _Name, fp32 _Value);
	fp32 EffectTime(fp32 _AnimTime) const { return (m_TimeOffset + _AnimTime) * m_TimeScale; }
	// The fade at effect time _t for the end time _EndTime, in 0..1.
	fp32 GetFade(fp32 _t, fp32 _EndTime) const;
	// The animation state's colour word as (red, green, blue, alpha) in 0..1.
	static CVec4Dfp32 AnimColor(const CXR_AnimStateRec* _pAnimState);
};

class CXR_Model_DynLight : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	CSinRandTable m_Noise;
	CStr m_Params;
	CEffectTiming m_Timing;
	CVec3Dfp32 m_LightOffset;
	CVec3Dfp32 m_PosFlicker;
	fp32 m_PosFlickerSpeed;
	CVec4Dfp32 m_Color0, m_Color1;
	fp32 m_ColorFlickerSpeed;
	fp32 m_Range0, m_Range1;
	fp32 m_RangeFlickerSpeed;

	// The frame.
	fp32 m_Time, m_EndTime2, m_Fade;
	CVec4Dfp32 m_AnimColor;
	int32 m_Seed;
	CMat4Dfp32 m_Placement;

	CXR_Model_DynLight();
	void SetDefaults();
	void OnEvalKey(const CRegistry* _pReg) override;
	void OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat) override;
	void OnCreate(const char* _pParam) override;
};

#endif
