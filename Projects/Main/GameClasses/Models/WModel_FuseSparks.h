// CXR_Model_FuseSparks: only the spark spray and light of a fuse, at the object's own
// position, from time 0 to its end time (the second time).
#ifndef WMODEL_FUSESPARKS_H
#define WMODEL_FUSESPARKS_H

#include "ModelVBBuilder.h"
#include "WModel_Fuse.h"

class CXR_Model_FuseSparks : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_SparksSurface;
	fp32 m_Time, m_EndTime, m_Phase;
	int32 m_Seed, m_iRand;
	CMat4Dfp32 m_Matrix;
	CXR_VertexBuffer* m_pSparksVB;
	CModelSurfaceRender m_SparksRender;
	CXR_BeamStrip m_lSparks[FUSE_NUMSTREAKS * FUSE_STREAKPOINTS];
	bool m_bSparks;

	CXR_Model_FuseSparks();
	// Surface "FuseSparks".
	void OnCreate(const char* _pParam) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat) override;
};

#endif
