// The blood spurt: a cone of 40 short, falling, fading streaks of blood drawn as beam
// strips, timed by the animation state (time, duration in the second time, size in
// the first number, colour in the colour word).
#ifndef WMODEL_BLOOD_H
#define WMODEL_BLOOD_H

#include "ModelVBBuilder.h"
#include "XRCustomModel.h"
#include "XRUtil.h"

class CXR_Model_BloodSpurt : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_iSurface;
	fp32 m_Time;
	fp32 m_Duration;
	fp32 m_Progress;
	fp32 m_Size;
	uint32 m_FullColor;
	uint32 m_RGB;
	int32 m_Alpha;
	uint32 m_LightColor;
	int32 m_Cleared;
	int32 m_Seed;
	CModelVBBuilder m_VBBuilder; // not used by the spurt
	CModelSurfaceRender m_SurfaceRender;
	CXR_VertexBuffer* m_pVB;
	CXR_BeamStrip m_lPoints[200]; // the frame's beam points, 5 per streak

	CXR_Model_BloodSpurt();
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;

	// The light at the placement's position: the render's world lights near it and the
	// light volume, intensity 1.7; white without world lights.
	static uint32 LightAtPosition(CXR_Model_Custom* _pModel, const CMat4Dfp32& _WMat);

private:
	bool Prepare(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat);
};

#endif
