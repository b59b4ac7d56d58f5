// The disc effect: a flat ring, fan or square in the placement's xy plane, rotating,
// with radii that grow along a chosen curve, inner and outer colours, a texture
// mapping chosen by key, and fading in and out.
#ifndef WMODEL_DISC2_H
#define WMODEL_DISC2_H

#include "MRTC_Str.h"
#include "ModelVBBuilder.h"
#include "WModel_DynLight.h"
#include "XRCustomModel.h"

enum
{
	DISC_RT_NONE = 0,
	DISC_RT_LINEAR = 1,
	DISC_RT_EXPLODE = 2,
	DISC_RT_SLOWSTART = 3,
	DISC_GT_RING = 0,
	DISC_GT_FAN = 1,
	DISC_GT_QUAD = 2,
	DISC_TXT_RECT = 0,
	DISC_TXT_MIRROR = 1,
	DISC_TXT_CIRCULAR = 2,
};

class CXR_Model_Disc2 : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	CModelVBBuilder m_VBBuilder;
	CModelSurfaceRender m_SurfaceRender;
	CStr m_Params;
	int32 m_iSurface;
	fp32 m_PriorityOffset; // the "SU" number x 0.01, + 0.5 after the keys
	uint32 m_Flags;        // "FL", no effect
	CEffectTiming m_Timing; // "TS", "TO", "DU", "FI", "FO"
	CVec4Dfp32 m_ColorOuter, m_ColorInner;
	fp32 m_RadiusOuterStart, m_RadiusOuterEnd, m_RadiusInnerStart, m_RadiusInnerEnd;
	fp32 m_RadiusTimeStart, m_RadiusTimeEnd;
	int32 m_RadiusCurve;
	int32 m_nSides;
	CVec3Dfp32 m_LocalOffset; // "LO", no effect
	int32 m_AlignType;        // "AT", no effect
	fp32 m_RotOffset, m_RotSpeed, m_RotNoise, m_RotNoiseFreq;
	int32 m_Geometry;
	int32 m_TexMapping;
	CVec2Dfp32 m_TexScale, m_TexScroll, m_TexCentre;

	// The frame.
	fp32 m_Time, m_EndTime2, m_Fade;
	CVec4Dfp32 m_AnimColor;
	CMat4Dfp32 m_Placement;

	CXR_Model_Disc2();
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void OnEvalKey(const CRegistry* _pReg) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;
	void SetDefaults();

	// Sine and cosine of an angle in turns from the engine's 256-entry sine table.
	static void SinCosTurns(fp32 _Turns, fp32& _Sin, fp32& _Cos);
};

#endif
