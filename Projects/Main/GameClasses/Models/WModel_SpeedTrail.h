// The speed trail: a camera-facing streak of 40 points laid through the places a
// moving object occupied during the last few seconds. The places come from a position
// history (a CModelHistory) that the model keeps as the object's model instance and
// feeds with the owner's world matrix at every render.
#ifndef WMODEL_SPEEDTRAIL_H
#define WMODEL_SPEEDTRAIL_H

#include "ModelVBBuilder.h"
#include "XRCustomModel.h"
#include "XRUtil.h"

class CModelHistory;

// "FLAGS" bits.
enum
{
	SPEEDTRAIL_ALIGNFADE = 0x1, // handed to the beam builder: fade where the beam runs along the view
	SPEEDTRAIL_TAILFADE = 0x2,  // alpha falls linearly from head to tail
	SPEEDTRAIL_SPEEDFADE = 0x4, // points where the object moved slowly fade
	SPEEDTRAIL_TEXFIT = 0x8,    // the texture stretches once over the beam
	SPEEDTRAIL_TEXLOCK = 0x10,  // accepted, no effect
};

class CXR_Model_SpeedTrail : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	enum
	{
		MAXPOINTS = 256, // the point array's capacity
		NUMTRAILPOINTS = 40,
	};

	// The frame.
	CXR_BeamStrip m_lPoints[MAXPOINTS];
	int32 m_nPoints;
	int32 m_MaxPoints;
	CXR_VertexBuffer* m_pVB;
	CModelSurfaceRender m_SurfaceRender;
	fp32 m_Time, m_EndTime;
	fp32 m_Fade;

	// Keys.
	fp32 m_FadeInTime;
	fp32 m_FadeOutTime;
	int32 m_iSurface;
	fp32 m_Duration;   // seconds of history the trail covers
	fp32 m_Width;
	fp32 m_TexScale;   // "TEXYSCALE"
	uint32 m_Flags;
	uint32 m_Color;    // 0x00RRGGBB; each point sets its own alpha

	fp32 m_HistoryStep; // duration / 15
	CModelHistory* m_pHistory; // of the last render or bound query; not owned
	CBox3Dfp32 m_WorldBox;      // of the frame's points
	bool m_bWorldBoxValid;

	CXR_Model_SpeedTrail();
	// The box the object's history keeps from its last render (the anim state's model
	// instance), else the cube of half size width.
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// A new history sampled every history step.
	TPtr<CXR_ModelInstance> CreateModelInstance() override;
	void OnEvalKey(const CRegistry* _pReg) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;
};

#endif
