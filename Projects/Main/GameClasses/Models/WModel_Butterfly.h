// The butterfly: six vertices whose two wings flap over time, sized by the animation
// state's first number.
#ifndef WMODEL_BUTTERFLY_H
#define WMODEL_BUTTERFLY_H

#include "XRCustomModel.h"

class CXR_Model_Butterfly : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_iSurface;
	uint32 m_LightColor;
	int32 m_nVertices;
	int32 m_nIndices;
	CVec3Dfp32* m_pV;
	CVec2Dfp32* m_pTV;
	CPixel32* m_pCol;
	uint16* m_piPrim;

	CXR_Model_Butterfly();
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	// The surface named by the text, "Butterfly05" without one.
	void OnCreate(const char* _pParam) override;
};

#endif
