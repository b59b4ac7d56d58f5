// The dust cloud: ten camera-facing puffs that spread, rise and fade over the effect's
// duration (the animation state's second time), sized by its second number.
#ifndef WMODEL_DUSTCLOUD_H
#define WMODEL_DUSTCLOUD_H

#include "XRCustomModel.h"

class CXR_Model_DustCloud : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_iTexture;

	CXR_Model_DustCloud() : m_iTexture(0) {}
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;
};

#endif
