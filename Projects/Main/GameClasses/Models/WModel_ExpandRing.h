// The expanding ring: a particle effect without particle state. Time is cut into
// cells; every cell owns a fixed number of slots, each a seed, and whether a slot
// emits, when, and everything about its particle follows from that seed and the
// particle's age. Particles start on a ring around the emitter and move out along a
// random direction; the emitter's placement at each emission time comes from a model
// history, so particles stay behind a moving emitter.
#ifndef WMODEL_EXPANDRING_H
#define WMODEL_EXPANDRING_H

#include "ModelVBBuilder.h"
#include "MRTC_Str.h"
#include "XRCustomModel.h"

class CModelHistory;

// "FLAGS" bits.
enum
{
	EXPANDRING_FADESTILL = 0x1,
	EXPANDRING_SLOWDOWN = 0x2,
	EXPANDRING_NOHISTORY = 0x4,
	EXPANDRING_QUADS = 0x8,
	EXPANDRING_APPLYDURATION = 0x10,
};

// Limits that keep the frame finite on any creation text: the 16-bit vertex count
// holds the particles of one frame, and a cell is never shorter than a millisecond.
enum
{
	EXPANDRING_MAXPARTICLES = 21844,      // 3 x MP + 3 <= 65535
	EXPANDRING_MAXPARTICLES_QUADS = 16382, // 4 x MP + 4 <= 65535
	EXPANDRING_MAXSLOTVISITS = 1 << 20,   // cells x slots visited in one frame
};

// Low and high at birth, low and high at death, noise frequency, random time spread.
class CExpandRingGroup
{
public:
	fp32 m_lG[5];
	fp32 m_Spread;
	// lo + (hi - lo) x noise(tau x g4) at life fraction _f.
	fp32 Eval(fp32 _f, fp32 _Tau) const;
	// The vector form: one random draw per component from the running seed.
	CVec3Dfp32 EvalVec(fp32 _f, fp32 _Tau, int32& _Seed) const;
	void SetAll(fp32 _v) { m_lG[0] = m_lG[1] = m_lG[2] = m_lG[3] = _v; }
};

class CXR_Model_ExpandRing : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	CModelVBBuilder m_VBBuilder;
	CModelSurfaceRender m_SurfaceRender;
	CStr m_Params;

	// Keys.
	int32 m_iSurface;
	fp32 m_SurfaceNumber; // "SU" number x 0.01, then + 0.5; no effect
	int32 m_MaxParticles;
	fp32 m_Duration, m_DurationNoise;
	fp32 m_Offset, m_OffsetNoise;
	fp32 m_Velocity, m_VelocityNoise;
	fp32 m_SlowdownPower;
	CVec3Dfp32 m_Accel, m_AccelNoise;
	fp32 m_SpreadA, m_SpreadB, m_OffsetA, m_OffsetB, m_OffsetChangeA, m_OffsetChangeB;
	CExpandRingGroup m_Move, m_Rot, m_Size, m_Alpha;
	fp32 m_FadeInTime;
	fp32 m_FadeStillThreshold;
	uint32 m_Color;
	fp32 m_EmissionProbability;
	fp32 m_TimeCellDuration;
	int32 m_ParticlesPerCell;
	fp32 m_TimeCellSpread;
	fp32 m_EmissionStop;
	uint32 m_ParticleFlags;
	fp32 m_RingTime;         // RI0
	fp32 m_RingRadius0, m_RingRadius1; // RI1, RI2
	CVec3Dfp32 m_RingRotSpeed, m_RingRotOffset; // RI3, RI4
	fp32 m_RingSizeFactor;   // RI5
	int32 m_Setting;

	// Derived by finalisation.
	uint32 m_RGB;
	int32 m_Alpha8;
	fp32 m_SlowdownExp, m_SlowdownExpInv, m_FadeInTimeInv;
	fp32 m_MaxLife;
	fp32 m_HistoryStep;

	// The frame.
	fp32 m_Time, m_EndTime;
	int32 m_SeedBase, m_Seed;
	int32 m_nCells, m_iCell;
	CVec3Dfp32 m_CameraRight, m_CameraUp;
	CMat4Dfp32 m_RotMat;
	bool m_bRotate;
	CMat4Dfp32 m_Placement;
	CModelHistory* m_pHistory; // the frame's history; not owned
	fp32 m_Fade;
	int32 m_nDrawn;

	CXR_Model_ExpandRing();
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	TPtr<CXR_ModelInstance> CreateModelInstance() override;
	void OnEvalKey(const CRegistry* _pReg) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;

	// Every key value but MOVE, ROT and SZ4 back to its default.
	void SetDefaults();
	void Finalize();
	// The slot's particle of age _Age emitted at _EmitTime, from the running seed.
	void RenderParticle(fp32 _Age, fp32 _EmitTime, int32 _Seed);
};

#endif
