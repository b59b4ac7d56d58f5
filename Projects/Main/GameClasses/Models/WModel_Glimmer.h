// CXR_Model_Glimmer: twenty soft sprites shimmering around the object, each sprite's
// position, size and alpha a multi-octave sine noise of the anim time seeded by the
// object's first animation id; the second animation id is the cloud's size (80 when
// 0). The working values are the shared model's, rewritten by every frame (main
// thread only).
#ifndef WMODEL_GLIMMER_H
#define WMODEL_GLIMMER_H

#include "XRCustomModel.h"
#include "XRUtil.h"

class CXR_Model_Glimmer : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	enum
	{
		NUMSPRITES = 20,
		NUMOCTAVES = 8,
	};
	int32 m_SurfaceID;
	fp32 m_Time;
	fp32 m_Fade;
	fp32 m_Size;
	int32 m_nOctaves;
	int32 m_iRand;
	fp32 m_FreqJitter;
	fp32 m_PosFreq, m_SizeFreq, m_RotFreq, m_AlphaFreq;
	fp32 m_SpriteSizeScale;
	fp32 m_PosAmp, m_SizeAmp;
	fp32 m_RotScale;
	fp32 m_AlphaAmp;
	uint32 m_Color;
	int32 m_AlphaMax;
	// The frame's sprites.
	CXR_Particle2 m_lSprites[NUMSPRITES];
	int32 m_nSprites;

	CXR_Model_Glimmer();
	// The surface named by the whole creation text, "Glimmer1" without one; fade time
	// 1 s.
	void OnCreate(const char* _pParam) override;
	// Draws through the particle builder and the surface; answers false, so the base
	// queues nothing of its own.
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;

	// The noise in 0..1 at the working time, advancing the random index by 16: eight
	// sine octaves of weights _pWeights (0.5 when every weight is 0).
	fp32 Noise(const fp32* _pWeights, fp32 _Frequency, fp32 _Offset);
};

#endif
