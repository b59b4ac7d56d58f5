// CXR_Model_Explosion: a whole explosion drawn from three surfaces: forty fire
// billboards that turn to smoke as they age and drift out, eight to ten pieces of
// debris on ballistic arcs each trailing ten sparks, and a flash flare at the centre.
// No creation keys: the anim state gives the time, the duration (second time), the
// size (second animation id x 0.5) and the seed (first animation id). Every random
// value comes from the engine's random table at indices counted from the seed, so an
// explosion looks the same in every frame and on every machine. A duration that is
// not above 0, and a time past the duration, draw nothing.
#ifndef WMODEL_EXPLOSION_H
#define WMODEL_EXPLOSION_H

#include "MMisc.h"
#include "ModelVBBuilder.h"
#include "XRCustomModel.h"

class CXR_Model_Explosion : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	enum
	{
		MAXTRAILS = 10,
		TRAILPOINTS = 10,
		NUMFIREBALLS = 40,
		NUMSPARKPASSES = 10,
	};

	// The debris trails of one frame: points (x, y, z, time from the start).
	class CExplosionDebris : public CReferenceCount
	{
	public:
		fp32 m_lTrails[MAXTRAILS][TRAILPOINTS][4];
		int32 m_lnPoints[MAXTRAILS];
		int32 m_nTrails;

		CExplosionDebris();
		// Throws the trails from the centre; the draws continue the model's random
		// index. The model's duration must be above 0.
		void Create(CXR_Model_Explosion* _pModel, const CVec3Dfp32& _Centre);
		// The trail's position at _Time, interpolated between its points; false before
		// its start, after its last point or for a trail that does not exist.
		bool GetPosition(int _iTrail, fp32 _Time, CVec3Dfp32& _Pos) const;
	};

	int32 m_FireSurface, m_SmokeSurface, m_FlashSurface;
	fp32 m_WarpedTime, m_Duration, m_WarpedPhase;
	fp32 m_Size;
	fp32 m_lE[9]; // the frame's envelopes E0..E8
	CVec3Dfp32 m_Centre;
	CVec3Dfp32 m_CameraRight, m_CameraUp;
	int32 m_Seed, m_iRand;
	CModelVBBuilder m_FireBuilder, m_SmokeBuilder;
	CXR_VertexBuffer* m_pFlashVB;
	CModelSurfaceRender m_FireRender, m_SmokeRender, m_FlashRender;
	CExplosionDebris* m_pDebris; // borrowed, this frame's
	// The key-frame colours of fire and smoke this frame (0xAARRGGBB).
	uint32 m_FireColor, m_SmokeColor;
	int32 m_nSparks; // sparks drawn this frame

	CXR_Model_Explosion();
	// The three surfaces "ExplosionFire", "ExplosionSmoke", "ExplosionFlash".
	void OnCreate(const char* _pParam) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;

	// The next draw of the random sequence.
	fp32 Draw() { return MFloat_GetRand(m_iRand++); }
	// The nine envelopes at the warped phase and time.
	void EvalEnvelopes();
	// The fire and smoke quads of one billboard at phase _p (0..1).
	void AddQuads(const CVec3Dfp32& _Pos, fp32 _Rotation, fp32 _Size, int _Alpha, fp32 _p);

private:
	void AddFireball();
	void AddSparks();
};

#endif
