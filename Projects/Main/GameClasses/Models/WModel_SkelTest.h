// The skeleton test model: a test bed for effects bound to a character's skeleton. It
// reads a small parameter block, runs the effect clock, fade and colour of the
// skeleton-bound effects and prepares a joint-group table and a vertex buffer sized
// for its joints, but adds no geometry, so it never draws anything. It exists so a
// custom-model resource may name it; its keys are accepted and its linger time is
// answered like that of the other effect models.
#ifndef WMODEL_SKELTEST_H
#define WMODEL_SKELTEST_H

#include "ModelVBBuilder.h"
#include "ParamsBase.h"
#include "MRTC_Str.h"
#include "XRCustomModel.h"

class CWireContainer;

// One group of joints: the depths it spans in the joint tree and the limb mask.
class CSkelJointGroup
{
public:
	uint8 m_LoDepth;
	uint8 m_HiDepth;
	uint32 m_Mask;
};

// One token of a joint-group text, "lo-hi#mask", "lo#mask", "lo-hi" or "lo": each part
// trimmed and read as an integer (decimal, "0x" hexadecimal, a leading 0 octal; what
// does not read is 0). Empty parts give lo 0, hi 255 and a mask of all 32 bits.
void SkelJoint_ParseToken(const char* _pToken, int& _Lo, int& _Hi, uint32& _Mask);

class CSkelTestParams : public CParamsBase
{
public:
	uint32 m_UserFlags;  // "FL": "ioc", "wlc", "cc"; kept, no effect
	uint32 m_Flags;      // derived by Finalize
	int16 m_iSurface;    // "SU"
	fp32 m_TimeOffset;   // "TO"
	fp32 m_TimeScale;    // "TS"
	fp32 m_Duration;     // "DU", 0 = none
	fp32 m_FadeIn;       // "FI", 0 = none
	fp32 m_FadeOut;      // "FO", 0 = none
	char m_JointGroups[252]; // no key: always the fixed default

	CSkelTestParams();
	void SetDefaults(CXR_Model_Custom* _pModel) override;
	bool EvalKey(const CStr& _Name, const CStr& _Value, CXR_Model_Custom* _pModel) override;
	void Finalize(CXR_Model_Custom* _pModel) override;
};

// The render context of the test model, shared by its renders.
class CSkelTestContext
{
public:
	enum
	{
		MAXGROUPS = 32,
	};
	fp32 m_Time;
	fp32 m_EndTime;
	fp32 m_Age;     // normalised by the duration; 0 without one
	fp32 m_Fade;
	CVec4Dfp32 m_Color;
	CVec3Dfp32 m_lRows[4]; // the world matrix
	CSkelJointGroup m_lGroups[MAXGROUPS];
	int m_nGroups;
	int m_nJoints; // nothing sets it
	CModelVBBuilder m_VBBuilder;
	CModelSurfaceRender m_SurfaceRender;
	CWireContainer* m_pWires;

	CSkelTestContext();
	static CSkelTestContext& Get();
	// One entry per token of the text, in order, up to the table's size: lowest depth
	// lo + 1, highest depth hi, the mask; no merging.
	void BuildGroups(const char* _pText);
};

class CXR_Model_SkelTest : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	CStr m_Params;
	CSkelTestParams m_Test;

	// Query 12: the fade-out time x 65535, truncated; others 0.
	int GetParam(int _Param) override;
	void OnEvalKey(const CRegistry* _pReg) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	// Keeps the text, then defaults, keys and Finalize of the parameter block (once:
	// a render keeps the keys).
	void OnCreate(const char* _pParam) override;
	// The clock, fade, colour, joint groups and buffer of one render; false at the
	// first step that fails.
	bool Init(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat);
};

#endif
