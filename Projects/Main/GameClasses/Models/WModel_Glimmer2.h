// CXR_Model_Glimmer2: up to ninety soft sprites in up to three layers filling a box
// that the object packs into its first three id words (each the low and high signed
// 16-bit halves of one axis, x, y, z); fewer layers with camera distance, none
// beyond 1000. The sprites ride sums of table sines driven by the second time.
// Creation text: ":"-separated items "SU=surface" and "MP=count" (at most 90).
#ifndef WMODEL_GLIMMER2_H
#define WMODEL_GLIMMER2_H

#include "XRCustomModel.h"
#include "XRUtil.h"

class CXR_Model_Glimmer2 : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	enum
	{
		MAXSPRITES = 90,
	};
	int32 m_nSpriteKey; // "MP"
	int32 m_SurfaceID;  // -1 until set
	// The frame's sprites and layers.
	CXR_Particle2 m_lSprites[MAXSPRITES];
	int32 m_nSprites;
	int32 m_nLayers;
	fp32 m_lLayerWeights[3];
	int32 m_ParticleFlags;
	fp32 m_BaseSize; // s0 of the first layer

	CXR_Model_Glimmer2();
	void OnCreate(const char* _pParam) override;
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;
};

#endif
