// The test bolt: twenty wavy energy strands crawl from random start points towards
// the model's position, each a strip of ten beam points whose lateral wobble comes
// from a two-octave fractal noise. The creation text is a surface name.
#ifndef WMODEL_MALVOTEST_H
#define WMODEL_MALVOTEST_H

#include "XRCustomModel.h"
#include "XRUtil.h"

class CXR_Model_MalvoTest : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	enum
	{
		NUMSTRANDS = 20,
		NUMPOINTS = 10,
		MAXBEAMS = 200,
	};
	int32 m_iSurface;
	// The frame.
	fp32 m_Time, m_Duration;
	int32 m_Seed, m_BaseSeed;
	CVec3Dfp32 m_Target, m_Source;
	fp32 m_lOctaves1[8], m_lOctaves2[8];
	CXR_BeamStrip m_lBeams[MAXBEAMS]; // the frame's beam points
	int32 m_nBeams, m_nSprites;

	CXR_Model_MalvoTest();
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;
};

#endif
