// The shock wave: prepares a surface, a noise table and its timing, and shows only
// the wave's radius curve as a graph in the debug wire container; it draws no geometry
// of its own. The anim state's second time is the duration (100 s when not above 0).
#ifndef WMODEL_SHOCKWAVE_H
#define WMODEL_SHOCKWAVE_H

#include "ModelCurve.h"
#include "XRCustomModel.h"

class CWireContainer;

class CXR_Model_ShockWave : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	enum
	{
		NUMTRACKS = 7,
		NUMRADIUSKEYS = 6,
		NOISETABLESIZE = 1024,
	};
	int32 m_iSurface;
	fp32 m_Time, m_Duration, m_TimeFraction;
	int32 m_lSeed[2];
	fp32 m_lNoise[NOISETABLESIZE];
	fp32 m_Scale;  // 1 once rendered
	fp32 m_Radius; // 300 once rendered
	CModelCurve m_lTracks[NUMTRACKS];
	CModelCurveKey m_lRadiusKeys[NUMRADIUSKEYS]; // the first track's keys
	CWireContainer* m_pWireContainer; // found by the last render, or null

	CXR_Model_ShockWave();
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	// The surface named by the whole creation text ("ShockWave4" without one) and the
	// noise table.
	void OnCreate(const char* _pParam) override;
};

#endif
