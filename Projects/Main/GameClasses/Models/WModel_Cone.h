// The cone effect: a tube or cone of rings stacked along an axis between a base ring
// and a top ring. Radius, opening angle, base and top heights, rotation, colours and
// texture coordinates each move over the effect's life, wobble in time and are
// displaced per ring or per point by noise that scrolls along the surface. Every
// parameter sits in a CConeParams block read from the creation text; a derived flags
// word computed once at creation gates each optional step of the frame.
#ifndef WMODEL_CONE_H
#define WMODEL_CONE_H

#include "ModelVBBuilder.h"
#include "ParamsBase.h"
#include "MRTC_Str.h"
#include "XRCustomModel.h"

// The derived flags word of the cone parameters.
enum
{
	CONE_FADE = 0x1,
	CONE_ALWAYS4 = 0x4,
	CONE_CLAMPCOLOR = 0x10,
	CONE_POINTWEIGHTS = 0x20,
	CONE_ROT_LERP = 0x40,
	CONE_ROT_TIMENOISE = 0x80,
	CONE_ROT_RINGNOISE = 0x100,
	CONE_RAD_LERP = 0x200,
	CONE_RAD_TIMENOISE = 0x400,
	CONE_RAD_POINTNOISE = 0x800,
	CONE_RAD_RINGNOISE = 0x1000,
	CONE_ANGLE_USE = 0x2000,
	CONE_ANGLE_LERP = 0x4000,
	CONE_ANGLE_TIMENOISE = 0x8000,
	CONE_ANGLE_POINTNOISE = 0x10000,
	CONE_BASE_LERP = 0x20000,
	CONE_BASE_TIMENOISE = 0x40000,
	CONE_BASE_POINTNOISE = 0x80000,
	CONE_TOP_ADDBASE = 0x100000,
	CONE_TOP_LERP = 0x200000,
	CONE_TOP_TIMENOISE = 0x400000,
	CONE_TOP_POINTNOISE = 0x800000,
	CONE_TEX_OFFSET = 0x1000000,
	CONE_TEX_SCROLL = 0x2000000,
	CONE_TEX_POINTNOISE = 0x4000000,
	CONE_TEX_RINGNOISE = 0x8000000,
	CONE_RINGCOLORS = 0x10000000,
	CONE_COLOR_ALONG = 0x20000000,
	CONE_COLOR_BASELERP = 0x40000000,
	CONE_COLOR_TOPLERP = 0x80000000u,
};

// User flag bits of "FL".
enum
{
	CONE_USER_TOPADDBASE = 0x8,
	CONE_USER_MIRRORU = 0x10,
	CONE_USER_MIRRORV = 0x20,
};

class CConeParams : public CParamsBase
{
public:
	uint32 m_UserFlags;   // "FL"
	uint32 m_Flags;       // derived by Finalize
	int16 m_iSurface;     // "SU"
	fp32 m_TimeOffset;    // "TO"
	fp32 m_TimeScale;     // "TS"
	fp32 m_Duration;      // "DU", 0 = none
	fp32 m_FadeIn;        // "FI"
	fp32 m_FadeOut;       // "FO"
	CVec3Dfp32 m_Axis;    // "LA"
	CVec3Dfp32 m_Offset;  // "LO"
	uint8 m_nSlices;      // "SI", at most 63 after Finalize
	uint8 m_nSegments;    // "SE", at most 63 after Finalize
	fp32 m_lRadius[10];   // "RA0".."RA9"
	fp32 m_lBase[7];      // "B0".."B6"
	fp32 m_lTop[7];       // "H0".."H6"
	fp32 m_lAngle[7];     // "A0".."A6"
	fp32 m_lRot[7];       // "RO0".."RO6"
	CVec4Dfp32 m_lBaseColor[2]; // "CB0", "CB1"
	CVec4Dfp32 m_lTopColor[2];  // "CT0", "CT1"
	CVec2Dfp32 m_lTex[9];       // "T0".."T8"
	CVec3Dfp32 m_lMisc[2];      // "M0", "M1": kept, no effect

	CConeParams();
	void SetDefaults(CXR_Model_Custom* _pModel) override;
	bool EvalKey(const CStr& _Name, const CStr& _Value, CXR_Model_Custom* _pModel) override;
	void Finalize(CXR_Model_Custom* _pModel) override;
};

class CXR_Model_Cone : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	CStr m_Params;
	CConeParams m_Cone;
	CModelVBBuilder m_VBBuilder;      // the frame's buffer; valid until the manager's next Begin
	CModelSurfaceRender m_SurfaceRender;

	// Query 12: the fade-out time x 65535, truncated (0 to 65535 for any key value);
	// others 0.
	int GetParam(int _Param) override;
	void OnEvalKey(const CRegistry* _pReg) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	// Keeps the text, then defaults, keys and Finalize of the parameter block.
	void OnCreate(const char* _pParam) override;
};

#endif
