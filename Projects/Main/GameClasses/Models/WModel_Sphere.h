// The noise sphere: a latitude/longitude mesh whose radius, texture coordinates and
// colour are modulated per vertex by a smooth noise of the vertex direction and of
// time, optionally spun and scaled, faded towards the poles, the silhouette, and in and
// out over time (shields, energy balls, bubbles). No per-object state: the only
// per-object input is the anim state's seed; the mesh is rebuilt every render.
#ifndef WMODEL_SPHERE_H
#define WMODEL_SPHERE_H

#include "ModelVBBuilder.h"
#include "MRTC_Str.h"
#include "WModel_ExpandSphere.h"
#include "XRCustomModel.h"

class CWireContainer;

class CXR_Model_Sphere : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	// The frame.
	fp32 m_Time, m_EndTime;
	int32 m_iRand;
	CModelVBBuilder m_VBBuilder;
	CModelSurfaceRender m_SurfaceRender;
	CWireContainer* m_pWireContainer;

	int32 m_iSurface;
	CStr m_Params;
	fp32 m_Fade;
	CVec3Dfp32 m_CameraForward;

	// Keys.
	int32 m_nSegments, m_nSides;       // "SEG" (at least 2), "SID" (at least 1)
	fp32 m_lRadius[4];                 // "RA0".."RA3"
	CVec3Dfp32 m_LocalOffset;          // "LOF"
	CVec3Dfp32 m_WorldOffset;          // "WOF"
	CVec3Dfp32 m_RotBase;              // "RO3", turns
	CVec3Dfp32 m_RotSpeed;             // "RO0" x 0.1
	CVec3Dfp32 m_RotNoise;             // "RO1" x 0.1
	fp32 m_RotNoiseRate;               // "RO2" x 0.1
	CVec3Dfp32 m_Scale;                // "SCL"
	CVec3Dfp32 m_PlacementOffset;      // the frame's translation of W + "WOF"
	CMat4Dfp32 m_Mat;                  // the frame's rotation and scale
	CMat4Dfp32 m_NormalMat;
	CVec2Dfp32 m_TexOffset, m_TexScale, m_TexNoise, m_TexNoiseRate; // "TX0".."TX3" (TX2, TX3 x 0.1)
	fp32 m_lColor[4], m_lColorNoise[4]; // "CO0", "CO1" on 0..255
	fp32 m_ColorNoiseFreq;              // "CO2"
	fp32 m_ColorNoiseRate;              // "CO3" x 0.1
	fp32 m_PoleThreshold;               // "PTH"
	uint32 m_Flags;                     // "FLG", SPHEREFLAGS_*
	bool m_bShapeMatrix;
	bool m_bSizeWarned;

	CXR_Model_Sphere();
	void OnEvalKey(const CRegistry* _pReg) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;

	void SetDefaults();
	void AddSphereVertex(const CVec3Dfp32& _Dir, fp32 _u, fp32 _v, int32 _iRand);
};

#endif
