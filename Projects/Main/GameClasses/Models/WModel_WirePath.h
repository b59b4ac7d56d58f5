// The wire path: a tube along a keyframed path (a burning fuse), from the path's end
// back to the point reached at the current time, so it shortens as time passes. The
// path is the engine-path history (a CWO_PosHistory) in the showing object's data
// slot; the tube is built ring by ring from the path's matrix cache.
//
// Creation text, comma-separated: surface name ("FuseWire"), radius (1), segments per
// keyframe (4), sides (3), u divisor (1), v divisor (1); a missing or 0 field takes
// the default.
#ifndef WMODEL_WIREPATH_H
#define WMODEL_WIREPATH_H

#include "ModelVBBuilder.h"
#include "XRCustomModel.h"

class CWO_PosHistory;
class CWireContainer;

class CXR_Model_WirePath : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	fp32 m_Time;
	fp32 m_Duration; // of the path's first sequence
	fp32 m_Progress; // time / duration
	int32 m_iSurface;
	fp32 m_Radius;
	fp32 m_UScale, m_VScale;
	int32 m_nSides;
	int32 m_nSegmentsPerKey;
	int32 m_lSeed[2];
	CWO_PosHistory* m_pPath; // found at each render; not owned
	int32 m_nRings;          // keyframes x segments per keyframe
	fp32 m_RingsAdded;
	CMat4Dfp32 m_PrevRing;
	CModelVBBuilder m_VBBuilder;
	CModelSurfaceRender m_SurfaceRender;
	CWireContainer* m_pWireContainer;
	bool m_bSizeWarned; // the too-large warning was written

	CXR_Model_WirePath();
	void OnCreate(const char* _pParam) override;
	// 1 for parameter 8: the model reads its owner's engine path from the data slot.
	int GetParam(int _Param) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;

	// The frame's path, timing and buffer; false when the tube cannot be drawn: no path
	// or not a valid engine path, a duration not above 0, fewer than two rings, a time
	// outside the path, a tube past the 16-bit vertex count (warned once), no buffer.
	bool Init(const CXR_AnimStateRec* _pAnimState);
	// The rings from the path's end back to the current time; true for two or more.
	bool Build();
	// One ring at the matrix's position, joined to the ring before.
	void AddRing(const CMat4Dfp32& _Mat);
};

#endif
