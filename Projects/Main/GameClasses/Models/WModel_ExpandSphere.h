// The expanding sphere: a textured UV sphere that grows from a start radius to an end
// radius over a fixed duration and fades out as it grows (a shock front, a magic
// bubble, an energy burst). Creation keys set its tessellation, radii, rotation with
// noise, scale, texture mapping with scrolling noise, colour with noise, pole and edge
// fades and shading. The mesh is rebuilt from the anim time every frame.
#ifndef WMODEL_EXPANDSPHERE_H
#define WMODEL_EXPANDSPHERE_H

#include "ModelVBBuilder.h"
#include "MRTC_Str.h"
#include "XRCustomModel.h"

// "FLG" bits, shared with the noise sphere.
enum
{
	SPHEREFLAGS_CLAMPCOLORS = 0x1,
	SPHEREFLAGS_BENDNORMALS = 0x2,
	SPHEREFLAGS_FADEPOLES = 0x4,
	SPHEREFLAGS_POSTSCALE = 0x8,
	SPHEREFLAGS_SHADE = 0x10,
	SPHEREFLAGS_FLATSHADE = 0x20,
	SPHEREFLAGS_WORLDROT = 0x40,
	SPHEREFLAGS_CULLSORT = 0x80,
	SPHEREFLAGS_FADEEDGES = 0x100,
};

class CXR_Model_ExpandSphere : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	fp32 m_Time, m_EndTime;
	int32 m_iRand, m_Seed;
	CModelVBBuilder m_VBBuilder;
	CModelSurfaceRender m_SurfaceRender;
	CStr m_Params;
	int32 m_iSurface;
	fp32 m_PriorityOffset;
	fp32 m_Fade;

	// Keys.
	int32 m_nSegments;      // "SEG", at least 2
	int32 m_nSides;         // "SID", at least 1
	fp32 m_Duration;        // "DU"
	fp32 m_Radius0, m_Radius1; // "RA0", "RA1"
	CVec3Dfp32 m_RotSpeed;  // "RO0" x 0.1
	CVec3Dfp32 m_RotNoise;  // "RO1" x 0.1
	fp32 m_RotNoiseFreq;    // "RO2" x 0.1
	CVec3Dfp32 m_RotOffset; // "RO3"
	CVec3Dfp32 m_Scale;     // "SCL"
	CVec2Dfp32 m_TexOffset, m_TexScale, m_TexNoise, m_TexNoiseFreq; // "TX0".."TX3" (TX2, TX3 x 0.1)
	fp32 m_lColor[4], m_lColorNoise[4]; // "CO0", "CO1": red, green, blue, alpha on 0..255
	fp32 m_ColorNoiseSpread;            // "CO2"
	fp32 m_ColorNoiseFreq;              // "CO3" x 0.1
	uint32 m_Flags;                     // "FLG"
	fp32 m_PoleThreshold;               // "PTH"

	// The frame.
	CVec3Dfp32 m_ViewDir;
	CVec3Dfp32 m_Pos;
	CMat4Dfp32 m_Mat;
	CMat4Dfp32 m_NormalMat;
	bool m_bTransform;
	bool m_bSizeWarned;

	CXR_Model_ExpandSphere();
	// 0 past the duration, else the radius at the anim state's time.
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// The cube around that radius (the larger end radius without an anim state), grown
	// by the largest scale, so the view test sees the whole grown sphere.
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void OnEvalKey(const CRegistry* _pReg) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;

	void SetDefaults();
	void AddSphereVertex(const CVec3Dfp32& _Dir, fp32 _u, fp32 _v);
};

#endif
