// Two procedural models whose frames prepare a buffer but submit no geometry:
// CXR_Model_Sprite2, a surface-textured quad with fade-in and fade-out whose four
// vertices are never written, and CXR_Model_VolumeFire, a fire volume with only its
// surface ("FireBall01") chosen. They keep the keys, fields and render steps of the
// effects they stand for.
#ifndef WMODEL_SPRITE2_H
#define WMODEL_SPRITE2_H

#include "ModelVBBuilder.h"
#include "MRTC_Str.h"
#include "SinRandTable.h"
#include "XRCustomModel.h"

class CWireContainer;

class CXR_Model_Sprite2 : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	CStr m_Params;
	CSinRandTable m_NoiseTable; // not read by the render path
	fp32 m_Time, m_Time2;
	int32 m_lSeed[2];           // the first animation id, twice
	CModelVBBuilder m_VBBuilder;
	CModelSurfaceRender m_SurfaceRender;
	CWireContainer* m_pWireContainer; // found at the last render; not used further
	int32 m_iSurface;
	fp32 m_PriorityOffset;      // 0.5 + "SU" number x 0.01
	int32 m_Flags;              // "FLG": numbers only; nothing reads it
	fp32 m_Fade;
	CVec3Dfp32 m_CameraVector;  // third row of the inverse view matrix

	CXR_Model_Sprite2();
	void OnEvalKey(const CRegistry* _pReg) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;
};

class CXR_Model_VolumeFire : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_iSurface;

	CXR_Model_VolumeFire() : m_iSurface(0) {}
	void OnCreate(const char* _pParam) override;
	// Forms the model-to-view matrix and answers false: nothing is submitted.
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;
};

#endif
