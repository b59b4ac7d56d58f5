// Debris of an explosion or impact: pieces fly out, fall, bounce off the world and
// come to rest. Their paths are simulated once, at creation, into CDebrisTrails (one
// trail per piece, sampled at fixed steps in the local space of the placement the
// debris was created with); rendering only interpolates. The trails reach a model
// through the animation state's data slot (m_pspClientData), which the owner of the
// effect fills with CXR_Model_Debris::CreateTrails of the same model.
#ifndef WMODEL_DEBRIS_H
#define WMODEL_DEBRIS_H

#include "MRTC_Str.h"
#include "XRCustomModel.h"
#include "XRUtil.h"

class CWorld_PhysState;
class CXW_Surface;
class CXW_SurfaceKeyFrame;

enum
{
	DEBRIS_MAXSTEPS = 80,
	ROCKETDEBRIS_MAXPIECES = 128,
};

class CDebrisTrails : public CReferenceCount
{
public:
	// One piece's path: sample k belongs to time k x step.
	class CTrail
	{
	public:
		CVec3Dfp32 m_lPos[DEBRIS_MAXSTEPS];
		CVec3Dfp32 m_lVel[DEBRIS_MAXSTEPS];
		CVec3Dfp32 m_lAngles[DEBRIS_MAXSTEPS]; // turns about x, y, z
		int32 m_nSamples;
	};

	fp32 m_InvStep;
	TList_Vector<CTrail> m_lTrails;

	CDebrisTrails();

	// Simulates _nPieces pieces from seed _Seed for _Duration seconds in steps of
	// _Step (at most 80 steps): start speed _Speed along _Dir plus a random spread of
	// +-_Spread per axis, gravity, and bounces off the world of _pPhysState (null: no
	// world) up to _MaxBounces. _Placement is the local space of the trails.
	void Create(int _Seed, int _nPieces, fp32 _Duration, fp32 _Speed, fp32 _Spread, fp32 _Step, int _MaxBounces,
		const CVec3Dfp32& _Dir, const CMat4Dfp32& _Placement, CWorld_PhysState* _pPhysState);

	// The position of trail _iTrail at _Time, blended between the two samples around
	// it; the last sample from then on, the first for times below 0 (and for a time
	// that is not a number). _pAngles (may be null) gets the angles likewise. A trail
	// index outside the list gives (0, 0, 0).
	CVec3Dfp32 GetPosition(int _iTrail, fp32 _Time, CVec3Dfp32* _pAngles = nullptr) const;
};

typedef TPtr<CDebrisTrails> spCDebrisTrails;

// What the owner of surface debris hands its chunks through the animation state's
// m_pContext: the surface the chunks are drawn with and up to four chunk models (null
// or -1 for none). Not owned by the model.
class CSurfaceDebrisChunks
{
public:
	CXW_Surface* m_pSurface;
	CXR_Model* m_lpModels[4];
};

class CXR_Model_Debris : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_nPieces;
	fp32 m_Spread;
	fp32 m_Duration;
	fp32 m_Speed;
	fp32 m_Step;
	bool m_bUseSpeedX;
	int32 m_MaxBounces;

	CXR_Model_Debris();
	// The debris values of a model kind (step 0.05 s and 10 bounces for every kind).
	void SetDebrisValues(int _nPieces, fp32 _Spread, fp32 _Duration, fp32 _Speed, bool _bUseSpeedX, fp32 _BoundRadius);
	// A new reference to trails simulated with this model's values; empty when the
	// allocation fails.
	spCDebrisTrails CreateTrails(int _Seed, const CMat4Dfp32& _Placement, CWorld_PhysState* _pPhysState);
	// The trails behind the animation state's data slot, or null.
	static CDebrisTrails* GetTrails(const CXR_AnimStateRec* _pAnimState);
};

class CXR_Model_DebrisTest : public CXR_Model_Debris
{
	MRTC_DECLARE;

public:
	// A debug star at every piece.
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
};

class CXR_Model_RocketDebris : public CXR_Model_Debris
{
	MRTC_DECLARE;

public:
	TPtr<CXW_SurfaceKeyFrame> m_spKeyFrame;
	int32 m_iTrailSurface;
	int32 m_iParticleSurface; // not drawn
	int32 m_iSmokeTexture;

	CXR_Model_RocketDebris();
	using CXR_Model_Custom::Create;
	void Create(const char* _pParam) override;
	// A fading smoke strip behind every piece.
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;
};

class CXR_Model_SurfaceDebris : public CXR_Model_Debris, public CXR_ViewClipInterface
{
	MRTC_DECLARE;

public:
	int32 m_iSparkSurface;
	CXR_BeamStrip m_lSparks[40]; // the frame's spark points, 4 per spark
	int32 m_nSparks;

	using CXR_Model_Custom::Create;
	void Create(const char* _pParam) override;
	// A burst of sparks, then up to four chunk models along the trails.
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;

	// The chunks see everything: the notifications do nothing, the queries answer true
	// with the model's render info.
	void View_Init_2(int, CXR_Engine*, CRenderContext*, const CVec3Dfp32*, int, const CMat4Dfp32&, const CMat4Dfp32&) override {}
	void View_Init(int, CXR_Engine*, CRenderContext*, CXR_ViewClipInterface*, const CMat4Dfp32&, const CMat4Dfp32&) override {}
	void View_SetCurrent(int, CXR_SceneGraphInstance*) override {}
	bool View_GetClip_Sphere(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo) override;
	bool View_GetClip_Box(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo) override;
	bool View_GetClip_Sphere_SceneGraph(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo, int) override;
	bool View_GetClip_Box_SceneGraph(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo, int) override;
};

#endif
