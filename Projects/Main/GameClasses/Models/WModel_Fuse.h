// CXR_Model_Fuse: a burning fuse along the keyframed path of its object (the engine
// path's CWO_PosHistory, which the host hands over in the anim state's model-instance
// holder because the model answers 1 to parameter 8). The anim time runs from 0 at
// the path's start to its duration at the end; the part of the path still ahead of
// the burning point is drawn as a thin three-sided tube, with a spray of spark
// streaks and a flickering light at the burning point. A path of duration 0 or
// without keyframes draws nothing.
#ifndef WMODEL_FUSE_H
#define WMODEL_FUSE_H

#include "ModelVBBuilder.h"
#include "XRCustomModel.h"
#include "XRUtil.h"

class CWireContainer;
class CWO_PosHistory;

enum
{
	FUSE_NUMSTREAKS = 20,
	FUSE_STREAKPOINTS = 5,
};

// The twenty spark streaks of a fuse or of the spark model from _Origin: each repeats
// every _Period seconds at its own offset, _Speed units a second long at most, drawn
// back from its tip in steps of _Back units. _Seed is advanced by three a streak.
void Fuse_BuildSparks(CXR_BeamStrip* _pPoints, const CVec3Dfp32& _Origin, fp32 _Time, int32& _Seed, fp32 _Period,
	fp32 _Speed, fp32 _Back);

class CXR_Model_Fuse : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_WireSurface, m_SparksSurface;
	fp32 m_Time, m_Duration, m_Phase;
	int32 m_Seed, m_iRand;
	CWO_PosHistory* m_pPath; // borrowed for the frame
	fp32 m_RingCount;
	CMat4Dfp32 m_LastRing;
	int32 m_nSamples; // N
	CModelVBBuilder m_WireBuilder;
	CXR_VertexBuffer* m_pSparksVB;
	CModelSurfaceRender m_WireRender, m_SparksRender;
	CWireContainer* m_pWire; // borrowed, null without a debug wire container
	// The frame's streaks.
	CXR_BeamStrip m_lSparks[FUSE_NUMSTREAKS * FUSE_STREAKPOINTS];
	bool m_bSparks;

	CXR_Model_Fuse();
	// Surfaces "FuseWire" and "FuseSparks".
	void OnCreate(const char* _pParam) override;
	// 1 for parameters 8 (the path history is wanted) and 10 (own effect time).
	int GetParam(int _Param) override;
	// The whole path's box in the space of the burning point.
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	// The flickering light at the burning point.
	void OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat) override;

	// The path history in the anim state's holder with at least one sequence, its cache
	// built (6 samples a keyframe); null without one.
	static CWO_PosHistory* GetPath(const CXR_AnimStateRec* _pAnimState);

private:
	void AddRing(const CMat4Dfp32& _Mat);
};

#endif
