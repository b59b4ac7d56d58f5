// CXR_Model_ParticlesOpt: the key-driven particle model that keeps no particle
// state. Particles are born in fixed time cells; a particle is named by its cell and
// its index in the cell, and everything about it (lifetime, direction, speed, size,
// colour) is drawn again each frame from the engine's random table at an index
// derived from that name, so the same object at the same time always draws the same
// picture. Only the emitter's path is remembered, in a per-object CModelHistory, so
// that particles in flight stay where the emitter was at their birth.
//
// Creation text: "KEY=value,KEY=value,..." with the keys of the table in the source
// (long and short names). Creation text comes from resource and map data: a value
// that would hang or overflow a frame (a time cell of 0 or less, a time scale of 0, a
// particle limit outside 0..16383) is refused with one console warning and the
// default or the limit is kept.
//
// One model serves every object; a frame's scratch lives in the model, so one model
// renders one object at a time (main thread only).
#ifndef WMODEL_PARTICLESOPT_H
#define WMODEL_PARTICLESOPT_H

#include "ModelVBBuilder.h"
#include "ParticleCurve.h"
#include "MRTC_Str.h"
#include "XRCustomModel.h"

class CModelHistory;

// The FLAGS bits.
enum
{
	PARTICLESOPT_FADESTILL = 1 << 0,
	PARTICLESOPT_SLOWDOWN = 1 << 1,
	PARTICLESOPT_NOHISTORY = 1 << 2,
	PARTICLESOPT_QUADS = 1 << 3,
	PARTICLESOPT_PRIMCENTER = 1 << 4,
	PARTICLESOPT_WORLDROT = 1 << 5,
	PARTICLESOPT_HFLAGS = 1 << 6,
	PARTICLESOPT_SPLINE = 1 << 7,
	PARTICLESOPT_ALIGN = 1 << 8,
	PARTICLESOPT_CTIME = 1 << 9,
	PARTICLESOPT_EARLY = 1 << 10,
	PARTICLESOPT_IHFLAGS = 1 << 11,
	PARTICLESOPT_NOLOD = 1 << 12,
	PARTICLESOPT_LOCALAXX = 1 << 13,
	PARTICLESOPT_STOPMOTION = 1 << 14,
	PARTICLESOPT_NOCLAMPCOLORS = 1 << 15,
	PARTICLESOPT_SHOWOVERFLOW = 1 << 16,
	PARTICLESOPT_CHANNELEDCOLORNOISE = 1 << 17,
	PARTICLESOPT_ETS = 1 << 18,
	PARTICLESOPT_ASQ = 1 << 19,
};

// The DISTRIBUTION shapes.
enum
{
	PARTICLESOPT_DIST_POINT = 0,
	PARTICLESOPT_DIST_CUBE = 1,
	PARTICLESOPT_DIST_SPHERE = 2,
	PARTICLESOPT_DIST_TUBE = 3,
	PARTICLESOPT_DIST_CYLINDER = 4,
	PARTICLESOPT_DIST_PYRAMID = 5,
	PARTICLESOPT_DIST_TETRAID = 6,
};

enum
{
	PARTICLESOPT_MAXPARTICLES_LIMIT = 16383, // 4 vertices per particle plus 4 stay below 65536
	PARTICLESOPT_MAXCANDIDATES = 65536,      // cells x particles per cell looked at per frame
};

class CXR_Model_ParticlesOpt : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	// One particle as the geometry takes it.
	class CParticle
	{
	public:
		CVec3Dfp32 m_Pos;  // world space
		fp32 m_Rotation;   // radians
		fp32 m_Size;       // full width
		uint32 m_Color;    // 0xAARRGGBB
	};

	// ----- frame scratch -----
	fp32 m_lLODFade[5];
	uint32 m_LODDropMask;
	fp32 m_Time;
	fp32 m_EndTime;
	int32 m_iRand;
	int32 m_Seed;
	fp32 m_NoisePhaseSpread;
	CModelHistory* m_pHistory; // this frame's, borrowed
	CVec3Dfp32 m_BoxMin, m_BoxMax; // world space
	uint8 m_bBoxValid;
	CVec3Dfp32 m_CameraFwd, m_CameraRight, m_CameraUp, m_CameraPos;
	int32 m_nCells;
	int32 m_iCurrentCell;
	CModelVBBuilder m_VB;
	CModelSurfaceRender m_SurfRender;

	// ----- keys and derived values -----
	int32 m_SurfaceID;
	fp32 m_PriorityOffset;
	CStr m_CreationText;
	uint32 m_Flags;
	fp32 m_TimeScale, m_TimeOffset;
	uint8 m_bOverflow;
	int32 m_nParticles;
	int32 m_MaxParticles;
	fp32 m_Duration, m_DurationNoise, m_Offset, m_OffsetNoise, m_Velocity, m_VelocityNoise;
	fp32 m_StopMotionTime, m_StopMotionTimeInv;
	fp32 m_SlowdownPower, m_SlowdownS, m_SlowdownS1, m_SlowdownS1Inv;
	CVec3Dfp32 m_LocalOffset, m_Acceleration, m_AccelerationNoise;
	fp32 m_SpreadA, m_SpreadB, m_OffsetA, m_OffsetB, m_OffsetChangeA, m_OffsetChangeB;
	fp32 m_lColor[4], m_lColorNoise[4]; // red, green, blue, alpha on 0..255
	fp32 m_FadeInTime, m_FadeInTimeInv, m_FadeStillThreshold, m_FrameFade, m_FadeInSpan, m_FadeOutSpan;
	fp32 m_LengthScale;
	CParticleCurve m_Move, m_Rot, m_Size, m_Alpha;
	fp32 m_MaxLifetime;
	fp32 m_EmissionProbability, m_EmissionProbabilityChange, m_TimeCellDuration;
	int32 m_ParticlesPerTimeCell;
	fp32 m_TimeCellSpread, m_EmissionStop;
	fp32 m_HistoryStep;
	int32 m_Distribution;
	CVec3Dfp32 m_DistributionSize, m_DistributionRotation;
	uint8 m_bHollowDistribution;
	CMat4Dfp32 m_EmitterMatrix;
	uint8 m_bHasOffset, m_bHasVelocity, m_bHasAcceleration;

	// Every curve 0 (mode 1); OnCreate sets the defaults.
	CXR_Model_ParticlesOpt();

	// 1 for query 10 (the model keeps its own effect time) unless "ctime"; 0 otherwise.
	int GetParam(int _Param) override;
	// The history's stored box when valid, else a cube that holds every particle the
	// keys allow.
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// A new CModelHistory (step = lifetime / 15, the time scale, linear), none under
	// "nohistory".
	TPtr<CXR_ModelInstance> CreateModelInstance() override;
	void OnEvalKey(const CRegistry* _pReg) override;
	// "worldrot" drops the rotation, time := (time + TIMEOFFSET) x TIMESCALE, then the
	// emitter spin of DISTRIBUTIONROTATION x time about z, y and x.
	void AdjustTransform(CMat4Dfp32& _WMat, fp32& _Time) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;

	// ----- generation -----
	void GenerateParticles();
	void GenerateParticle(fp32 _Age, int32 _ID, fp32 _Fade);
	void GetDistributedPoint(CVec3Dfp32& _Point);
	void RenderParticle(const CParticle& _P, const CVec3Dfp32& _X, const CVec3Dfp32& _Y);
	void RenderAlignedParticle(const CParticle& _P, const CVec3Dfp32& _V);
	static void AnglesToDirection(fp32 _Azimuth, fp32 _Elevation, CVec3Dfp32& _Dir);

	// The shape index of a DISTRIBUTION value: a name of the list (any case) or a
	// number; -1 for a name not in the list.
	static int ParseDistribution(const CStr& _Value);
	// The FLAGS word of a list of long names, short names and numbers.
	static uint32 ParseFlags(const CStr& _Value);

private:
	fp32 Draw();
	void CountParticle();
	// The history of the anim state's model instance, or got or made in the owner's
	// slot; null (and "nohistory" for good) when none can be had.
	CModelHistory* GetHistory(const CXR_AnimStateRec* _pAnimState);
	void ApplyDistributionRotation(CMat4Dfp32& _Mat, fp32 _Time) const;
	void Warn(const char* _pKey, const CStr& _Value, const char* _pKept);
};

#endif
