// CXR_Model_Particles2: the key-driven particle model that works in batches. Like
// CXR_Model_ParticlesOpt it keeps no particle state between frames (every living
// particle is derived again from its id and the time), but it collects up to 64
// particles at a time in one structure-of-arrays workspace shared by every object of
// the class, and runs each stage (life test, history culling, velocity, direction,
// shape, motion, placement, size, rotation, colour, vertices) over the whole batch
// before the next. Every batch becomes one vertex buffer; the buffers of a frame are
// chained and drawn with one surface. The emitter's path is kept in a per-object
// CModelHistory2, so particles in flight stay where the emitter was at their birth.
//
// Creation text: "KEY=value,..." with the short keys of the table in the source. A
// value that would hang or overflow a frame (TC of 0 or less, TS of 0, MP outside
// 0..16383) is refused with one console warning and the default or limit is kept.
//
// The workspace and the per-frame fields are process-wide scratch: rendering is on
// one thread and one object is rendered at a time.
#ifndef WMODEL_PARTICLES2_H
#define WMODEL_PARTICLES2_H

#include "ModelVBBuilder.h"
#include "ParticleCurve.h"
#include "SinRandTable.h"
#include "MRTC_Str.h"
#include "XRCustomModel.h"

class CModelData;
class CModelHistory2;
class CWireContainer;

// The FL bits.
enum
{
	PARTICLES2_FADESTILL = 1 << 0,
	PARTICLES2_SLOWDOWN = 1 << 1,
	PARTICLES2_NOHISTORY = 1 << 2,
	PARTICLES2_QUADS = 1 << 3,
	PARTICLES2_PRIMCENTER = 1 << 4,
	PARTICLES2_WORLDROT = 1 << 5,
	PARTICLES2_HFLAGS = 1 << 6,
	PARTICLES2_SPLINE = 1 << 7,
	PARTICLES2_ALIGN = 1 << 8,
	PARTICLES2_CTIME = 1 << 9,
	PARTICLES2_EARLY = 1 << 10,
	PARTICLES2_IHFLAGS = 1 << 11,
	PARTICLES2_NOLOD = 1 << 12,
	PARTICLES2_LOCALAXX = 1 << 13,
	PARTICLES2_STOPMOTION = 1 << 14,
	PARTICLES2_NOCLAMPCOLORS = 1 << 15,
	PARTICLES2_SHOWOVERFLOW = 1 << 16,
	PARTICLES2_NOCHANNELEDCOLORNOISE = 1 << 17,
	PARTICLES2_ETS = 1 << 18,
	PARTICLES2_ASQ = 1 << 19,
	PARTICLES2_AE = 1 << 20,
};

enum
{
	PARTICLES2_BATCH = 64,
	PARTICLES2_GUARDWORDS = 16,
	PARTICLES2_GUARDVALUE = int32(0xFDFDFDFDu),
	PARTICLES2_MAXPARTICLES_LIMIT = 16383,
	PARTICLES2_MAXCANDIDATES = 65536, // steps x particles per step looked at per frame
};

// The batch workspace: entry i of every array belongs to particle i of the batch.
class CParticles2BlitArea
{
public:
	alignas(16) CMat4Dfp32 m_EmitterMatrix;
	alignas(16) int32 m_lID[PARTICLES2_BATCH];
	alignas(16) int32 m_lSeed[PARTICLES2_BATCH];
	alignas(16) fp32 m_lBirth[PARTICLES2_BATCH];
	alignas(16) fp32 m_lAge[PARTICLES2_BATCH];
	alignas(16) fp32 m_lLife[PARTICLES2_BATCH]; // lifetime, then the normalised age
	alignas(16) fp32 m_lDistance[PARTICLES2_BATCH];
	alignas(16) CVec4Dfp32 m_lPosition[PARTICLES2_BATCH];
	alignas(16) CVec4Dfp32 m_lDirection[PARTICLES2_BATCH]; // then the colour on 0..255
	alignas(16) CVec4Dfp32 m_lVelocity[PARTICLES2_BATCH];  // first the speed in x
	alignas(16) fp32 m_lRotation[PARTICLES2_BATCH];        // turns
	alignas(16) fp32 m_lSize[PARTICLES2_BATCH];
	alignas(16) fp32 m_lAlpha[PARTICLES2_BATCH];  // alpha factor
	alignas(16) uint32 m_lColor[PARTICLES2_BATCH]; // packed colour (from the alpha factor)
	alignas(16) fp32 m_lTemp[PARTICLES2_BATCH];
	alignas(16) int32 m_lGuard[PARTICLES2_GUARDWORDS];
};

class CXR_Model_Particles2 : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	// The workspace of the class: made zero-filled (guard words set) by the first
	// OnCreate and never freed; null before.
	static CParticles2BlitArea* ms_pBlitArea;
	// Makes the workspace when it does not exist yet.
	static void CreateBlitArea();

	// ----- frame fields -----
	fp32 m_lLODFade[5];
	uint32 m_LODDropMask;
	fp32 m_Time;
	fp32 m_EndTime;
	CSinRandTable m_EmissionNoise; // the emission-probability test's own noise
	fp32 m_NoisePhaseSpread;
	CModelHistory2* m_pHistory; // this frame's, borrowed
	CVec3Dfp32 m_CameraFwd, m_CameraRight, m_CameraUp, m_CameraPos;
	int32 m_nSteps, m_iCurrentStep;
	CModelSurfaceRender m_SurfRender;
	CXR_VertexBuffer* m_pVBChain; // the newest buffer of the frame; each links the one before
	CWireContainer* m_pWires;

	// ----- keys and derived values -----
	int32 m_SurfaceID;
	fp32 m_PriorityOffset;
	CStr m_CreationText;
	uint32 m_Flags;
	fp32 m_TimeScale, m_TimeOffset;
	uint8 m_bOverflow;
	int32 m_nDrawn;
	int32 m_MaxParticles;
	fp32 m_Duration, m_DurationNoise, m_Offset, m_OffsetNoise, m_Velocity, m_VelocityNoise;
	fp32 m_StopMotionTime, m_StopMotionTimeInv;
	fp32 m_SlowdownPower, m_SlowdownS, m_SlowdownS1, m_SlowdownS1Inv;
	CVec3Dfp32 m_LocalOffset, m_Acceleration, m_AccelerationNoise;
	fp32 m_SpreadA, m_SpreadB, m_OffsetA, m_OffsetB, m_OffsetChangeA, m_OffsetChangeB;
	fp32 m_lColor[4], m_lColorNoise[4]; // red, green, blue, alpha on 0..255
	fp32 m_FadeInTime, m_FadeInTimeInv, m_FadeStill, m_FrameFade, m_FadeInSpan, m_FadeOutSpan, m_LengthScale;
	CParticleCurve m_Move, m_Rot, m_Size, m_Alpha;
	fp32 m_MaxLifetime;
	fp32 m_EmissionProbability, m_EmissionProbabilityChange, m_StepLength;
	int32 m_ParticlesPerStep;
	fp32 m_StepSpread, m_EmissionStop, m_HistoryStep;
	int32 m_Distribution;
	CVec3Dfp32 m_DistributionSize, m_DistributionRotation;
	uint8 m_bHollow;
	uint8 m_bHasAngles, m_bHasOffset, m_bHasVelocity, m_bHasAcceleration, m_bScaledDistribution, m_bHasLocalOffset,
		m_bHasColorNoise;
	int32 m_nBatch;

	CXR_Model_Particles2();

	// Query 10 (the model keeps its own effect time): 1 unless "ctime"; others 0.
	int GetParam(int _Param) override;
	// The history's box grown by every motion term the keys allow, moved by LO.
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// A CModelData under "nohistory", else a CModelHistory2 (history step, TS).
	TPtr<CXR_ModelInstance> CreateModelInstance() override;
	void OnEvalKey(const CRegistry* _pReg) override;
	// "worldrot" drops the rotation, time := (time + TO) x TS, then the emitter spin DR.
	void AdjustTransform(CMat4Dfp32& _WMat, fp32& _Time) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;

	// The FL word of a list of long names, short names and numbers.
	static uint32 ParseFlags(const CStr& _Value);
	// The shape index of a DI value (a name of the list in any case, or a number).
	static int ParseDistribution(const CStr& _Value);
	// (cos e cos a, cos e sin a, sin e) for angles in turns, from the sine table.
	static CVec3Dfp32 AnglesToDirection(fp32 _Azimuth, fp32 _Elevation);

	CModelHistory2* GetHistory(const CXR_AnimStateRec* _pAnimState) const;
	CModelHistory2* CreateHistory(const CXR_AnimStateRec* _pAnimState);

	// ----- emission and batches -----
	bool Emit();
	bool AddParticle(int32 _ID, fp32 _Birth, fp32 _Age, int32 _Seed);
	void RemoveParticle(int _i);
	void RemoveParticleFull(int _i);
	// Reports every damaged guard word; rendering goes on.
	static void CheckGuard();
	bool FlushBatch();

	// ----- stages -----
	void Generate_LifeTest();
	void Generate_HistoryCulling();
	void Generate_Velocity(uint32& _Done);
	void Generate_Direction();
	void Generate_Distribution(uint32& _Done);
	void GetDistributedPoint(CVec3Dfp32& _Point, int32& _Seed) const;
	void Generate_Motion(uint32& _Done);
	void Generate_Placement(uint32& _Done);
	void Generate_SizeControl();
	void Generate_Rotation();
	void Generate_Colors();
	bool Generate_Render();

	// Bound terms.
	void GrowBoxAcceleration(CBox3Dfp32& _Box, const CModelData* _pInstance) const;
	void GrowBoxAngledOffset(CBox3Dfp32& _Box, fp32 _r) const;

private:
	void MakeTriangle(CXR_VertexBuffer* _pVB, int _i, const CVec3Dfp32& _X, const CVec3Dfp32& _Y);
	void MakeQuad(CXR_VertexBuffer* _pVB, int _i, const CVec3Dfp32& _X, const CVec3Dfp32& _Y);
	void MakeParticle(CXR_VertexBuffer* _pVB, int _i, CVec3Dfp32 _X, CVec3Dfp32 _Y, bool _bRotated);
	void ApplySpin(CMat4Dfp32& _Mat, fp32 _Time) const;
	void Warn(const char* _pKey, const CStr& _Value, const char* _pKept);
};

#endif
