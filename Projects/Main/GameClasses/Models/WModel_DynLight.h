// The dynamic light: draws nothing, and before each frame adds one flickering light at
// the model's placement. Position, colour and range flicker smoothly between given
// limits on the model's own noise table, and the light fades in and out with the
// effect's time.
#ifndef WMODEL_DYNLIGHT_H
#define WMODEL_DYNLIGHT_H

#include "SinRandTable.h"
#include "MRTC_Str.h"
#include "XRCustomModel.h"

class CXR_Model_DynLight : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	CSinRandTable m_Noise;
	CStr m_Params;
	fp32 m_TimeScale, m_TimeOffset, m_Duration, m_FadeIn, m_FadeOut;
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
