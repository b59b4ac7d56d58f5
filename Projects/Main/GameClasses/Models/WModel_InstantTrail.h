// The instant trail: a straight textured beam behind an object, drawn at once from
// the object's placement without any history: from the object's position back along
// its negative x axis for a length the object passes in its anim state (the second
// animation id, in tenths of a unit). A tracer behind a projectile, a streak behind a
// fast object.
#ifndef WMODEL_INSTANTTRAIL_H
#define WMODEL_INSTANTTRAIL_H

#include "ModelVBBuilder.h"
#include "XRCustomModel.h"
#include "XRUtil.h"

// "FLAGS" bits.
enum
{
	INSTANTTRAIL_ALIGNFADE = 0x1, // the beam fades where it runs along the view direction
	INSTANTTRAIL_FADEEDGES = 0x2, // alpha 0 at both ends, at least 4 segments
};

class CXR_Model_InstantTrail : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	enum
	{
		// The beam builder takes at most 255 points.
		MAXPOINTS = 255,
	};

	// The frame.
	fp32 m_Time;
	CXR_BeamStrip m_lPoints[MAXPOINTS];
	int32 m_nPoints;
	CXR_VertexBuffer* m_pVB;
	CModelSurfaceRender m_SurfaceRender;
	CVec3Dfp32 m_Pos; // the model matrix's translation
	CVec3Dfp32 m_Dir; // minus the model matrix's x axis
	fp32 m_Length;    // second animation id x 0.1
	fp32 m_Fade;

	// Keys.
	int32 m_iSurface;
	fp32 m_Width;
	fp32 m_TexRepLen;   // 0: the first drawn length, written back
	int32 m_nSegments;  // cleared by "SEGLEN"
	fp32 m_SegLen;      // cleared by "SEGMENTS"; above 0 sets the segments every frame
	fp32 m_FadeInTime;
	fp32 m_FadeOutTime;
	fp32 m_Duration;
	uint32 m_Flags;

	CXR_Model_InstantTrail();
	// With an anim state (-WIDTH - L, -WIDTH, -WIDTH) to (WIDTH, WIDTH, WIDTH); without
	// one an all-zero box.
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void OnEvalKey(const CRegistry* _pReg) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	// Surface of the empty name and the key defaults, then the creation keys.
	void OnCreate(const char* _pParam) override;
};

#endif
