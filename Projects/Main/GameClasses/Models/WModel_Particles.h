// CXR_Model_Particles: the game's data-driven particle model. Its whole behaviour
// comes from short creation keys (lifetime, emission cells, offset, speed, direction
// spread, emission shape, movement, acceleration, size, rotation, colour, alpha curve)
// and a flag word. Like its siblings it stores no particles: every frame it derives
// every particle that can be alive from the effect time, the particle's emission cell,
// its number in the cell and the frame's seed, so a particle is at the same place in
// every frame that draws it. Only the emitter's path is remembered, in the object's
// CModelHistory2, so particles in flight stay where the emitter was at their birth.
//
// Particles are worked on in batches of up to 64 in one structure-of-arrays workspace
// (BlitArea) shared by every object of the class, one stage at a time over the whole
// batch; the frame's values live in one shared CParticleBatchContext. Every batch
// becomes one vertex buffer, linked in front of the frame's chain; the chain is drawn
// with one surface, in world space (its matrix is the view matrix).
//
// Creation text: "KEY=value,KEY=value,..." with the short key names of the table in
// WModel_Particles.cpp only. Creation text is outside data: a value that would hang or
// overflow a frame (TC of 0 or less, TS of 0, MP outside 0..16383) or a number that is
// not finite is refused with one console warning and the default, the limit or the
// value before is kept.
//
// The workspace and the context are process-wide scratch: particle models render on
// one thread, one object at a time.
#ifndef WMODEL_PARTICLES_H
#define WMODEL_PARTICLES_H

#include "ModelVBBuilder.h"
#include "ParticleCurve.h"
#include "MRTC_Str.h"
#include "XRCustomModel.h"

class CModelData;
class CModelHistory2;
class CWireContainer;

// The FL bits (long name / short name).
enum
{
	PARTICLES_FADESTILL = 1 << 0,              // "fadestill" / "fs"
	PARTICLES_SLOWDOWN = 1 << 1,               // "slowdown" / "sd"
	PARTICLES_NOHISTORY = 1 << 2,              // "nohistory" / "nh"
	PARTICLES_QUADS = 1 << 3,                  // "quads" / "qd"
	PARTICLES_PRIMCENTER = 1 << 4,             // "primcenter" / "pc"
	PARTICLES_WORLDROT = 1 << 5,               // "worldrot" / "wr"
	PARTICLES_HFLAGS = 1 << 6,                 // "hflags" / "hf"
	PARTICLES_SPLINE = 1 << 7,                 // "spline" / "sp" (no effect here)
	PARTICLES_ALIGN = 1 << 8,                  // "align" / "al"
	PARTICLES_CTIME = 1 << 9,                  // "ctime" / "ct"
	PARTICLES_ERL = 1 << 10,                   // "erl" / "fe"
	PARTICLES_IHFLAGS = 1 << 11,               // "ihflags" / "ihf"
	PARTICLES_NOLOD = 1 << 12,                 // "nolod" / "nl"
	PARTICLES_LOCALAXX = 1 << 13,              // "localaxx" / "la"
	PARTICLES_STOPMOTION = 1 << 14,            // "stopmotion" / "sm"
	PARTICLES_NOCLAMPCOLORS = 1 << 15,         // "noclampcolors" / "ncc"
	PARTICLES_SHOWOVERFLOW = 1 << 16,          // "showoverflow" / "sof"
	PARTICLES_NOCHANNELEDCOLORNOISE = 1 << 17, // "nochanneledcolornoise" / "nccn"
	PARTICLES_ETS = 1 << 18,                   // "ets"
	PARTICLES_ASQ = 1 << 19,                   // "asq"
	PARTICLES_AE = 1 << 20,                    // "ae"
	PARTICLES_SMO = 1 << 21,                   // "smo"
};

// The has-bits: which optional stages the keys ask for.
enum
{
	PARTICLES_HAS_ANGLES = 1 << 0,       // a direction spread, offset or drift
	PARTICLES_HAS_OFFSET = 1 << 1,       // OF or OFN
	PARTICLES_HAS_VELOCITY = 1 << 2,     // VE or VEN
	PARTICLES_HAS_ACCELERATION = 1 << 3, // AX or AXN
	PARTICLES_HAS_SHAPESCALE = 1 << 4,   // DIS (x 10) is not (1, 1, 1)
	PARTICLES_HAS_LOCALOFFSET = 1 << 5,  // LO
	PARTICLES_HAS_COLORNOISE = 1 << 6,   // CON
	PARTICLES_HAS_ACTIVE = 1 << 7,       // the effect has not ended
};

// The emission shapes of DI.
enum
{
	PARTICLES_SHAPE_POINT = 0,
	PARTICLES_SHAPE_CUBE = 1,
	PARTICLES_SHAPE_SPHERE = 2,
	PARTICLES_SHAPE_TUBE = 3,
	PARTICLES_SHAPE_CYLINDER = 4,
	PARTICLES_SHAPE_PYRAMID = 5,
	PARTICLES_SHAPE_TETRAID = 6,
};

enum
{
	PARTICLES_BATCH = 64,
	PARTICLES_GUARDWORDS = 16,
	PARTICLES_GUARDVALUE = int32(0xFDFDFDFDu),
	PARTICLES_MAXPARTICLES_LIMIT = 16383, // 4 vertices per particle stay below 65536
	PARTICLES_MAXCANDIDATES = 65536,      // cells x particles per cell looked at per frame
};

// The batch workspace: entry i of every array belongs to batch slot i.
class BlitArea
{
public:
	alignas(16) int32 m_liParticle[PARTICLES_BATCH]; // the global particle number j
	alignas(16) int32 m_lSeed[PARTICLES_BATCH];      // the particle's next random-table index
	alignas(16) fp32 m_lEmissionTime[PARTICLES_BATCH];
	alignas(16) fp32 m_lAge[PARTICLES_BATCH];
	alignas(16) fp32 m_lLife[PARTICLES_BATCH];     // the lifetime, its reciprocal, then the life fraction
	alignas(16) fp32 m_lDistance[PARTICLES_BATCH]; // offset plus travel along the direction
	alignas(16) CVec4Dfp32 m_lPosition[PARTICLES_BATCH];
	alignas(16) CVec4Dfp32 m_lDirection[PARTICLES_BATCH]; // after the colour stage: the colour (0..255)
	alignas(16) CVec4Dfp32 m_lVelocity[PARTICLES_BATCH];  // x holds the speed until the alignment stage
	alignas(16) fp32 m_lAngle[PARTICLES_BATCH];            // radians
	alignas(16) fp32 m_lSize[PARTICLES_BATCH];
	union alignas(16)
	{
		fp32 m_lAlpha[PARTICLES_BATCH];  // the alpha factor
		uint32 m_lColor[PARTICLES_BATCH]; // after the colour stage: the packed colour
	};
	alignas(16) fp32 m_lSpeed[PARTICLES_BATCH]; // drawn from VE and VEN
	alignas(16) CMat4Dfp32 m_EmitterMatrix;      // this frame's world matrix of the object
	alignas(16) int32 m_lGuard[PARTICLES_GUARDWORDS];
};

// The values of the frame being drawn, shared by every object of the class.
class CParticleBatchContext
{
public:
	fp32 m_Time;             // effect time
	fp32 m_Duration;         // the anim state's second time (0 or less: none)
	fp32 m_DurationRecp;     // 0 without a duration
	fp32 m_Fade;             // the effect fade
	fp32 m_lLODFactor[5];    // per particle LOD class
	uint32 m_LODDropMask;    // bit k: class k is not emitted
	CVec3Dfp32 m_CameraFwd, m_CameraRight, m_CameraUp, m_CameraPos;
	fp32 m_ViewportScale;
	int32 m_Total;           // particles finished in earlier batches of the frame
	int32 m_Count;           // particles in the current batch (0..64)
	int32 m_nCells, m_iCurrentCell;
	CModelSurfaceRender m_SurfaceRender;
	CXR_VertexBuffer* m_pChain; // the newest buffer of the frame; each links the one before
	CWireContainer* m_pWires;
	CModelHistory2* m_pHistory; // this frame's, borrowed
	uint8 m_bOverflow;          // MP was reached this frame

	CParticleBatchContext();
};

class CXR_Model_Particles : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	// The process-wide workspace (16-byte aligned, zero-filled with the guard words set)
	// and context: made by the first OnCreate, null before. The workspace is released
	// only at process exit (DestroyWorkspace).
	static BlitArea* ms_pBlitArea;
	static CParticleBatchContext* ms_pContext;
	static void CreateWorkspace();
	static void DestroyWorkspace();

	// ----- keys and derived values, in the order of the model's record -----
	int32 m_SeedBase;         // this frame's seed (the first animation id, sign-extended)
	fp32 m_NoisePhaseSpread;  // 100.0: random time range before noise lookups
	int32 m_MaxParticles;     // MP
	int32 m_SurfaceID;        // SU
	fp32 m_SurfacePriority;   // the number after the SU surface name
	uint32 m_Flags;           // FL; Render adds "nohistory" and "quads" for good
	fp32 m_EffectFadeInSpan, m_EffectFadeOutSpan; // both 2 x FI
	fp32 m_TimeScale, m_TimeOffset, m_Duration, m_DurationNoise, m_Offset, m_OffsetNoise, m_Velocity, m_VelocityNoise;
	fp32 m_StopMotionTime, m_StopMotionTimeRecp;
	fp32 m_Slowdown, m_SlowdownS, m_SlowdownS1, m_SlowdownS1Recp; // SD, s = 1 / SD, s + 1, 1 / (s + 1)
	CVec3Dfp32 m_LocalOffset, m_Acceleration, m_AccelerationNoise;
	fp32 m_SpreadA, m_SpreadB, m_OffsetA, m_OffsetB, m_DriftA, m_DriftB; // turns, turns per second
	fp32 m_lColor[4], m_lColorNoise[4]; // red, green, blue, alpha on 0..255
	fp32 m_FadeIn, m_FadeInRecp, m_FadeStill;
	fp32 m_LengthScale;          // LS x 0.01
	fp32 m_EmitterVelocityFactor; // 0.5 - LS
	CParticleCurve m_Move, m_Rot, m_Size, m_Alpha;
	fp32 m_MaxLifetime;          // DU + DUN / 2
	fp32 m_EmissionProbability, m_EmissionProbabilityChange, m_CellLength;
	int32 m_ParticlesPerCell;
	fp32 m_CellSpread, m_EmissionStop;
	fp32 m_HistoryStep;          // maximum lifetime / 15
	CVec3Dfp32 m_ShapeSize;      // DIS x 10
	CVec3Dfp32 m_Spin;           // DR x 0.1, turns per second
	uint8 m_Shape;               // DI (255 for an unknown name)
	uint8 m_bHollow;             // HO
	uint8 m_HasBits;             // PARTICLES_HAS_*

	CXR_Model_Particles();

	// Query 10: 1 unless "ctime"; query 11: 1 while the effect is active; others 0.
	int GetParam(int _Param) override;
	// A box around everything the effect can draw, in the object's space.
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// A CModelData under "nohistory", else a CModelHistory2 (history step, TS).
	TPtr<CXR_ModelInstance> CreateModelInstance() override;
	void OnEvalKey(const CRegistry* _pReg) override;
	// "worldrot" drops the rotation, time := (time + TO) x TS, then the spin DR.
	void AdjustTransform(CMat4Dfp32& _WMat, fp32& _Time) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	void OnCreate(const char* _pParam) override;

	void SetDefaults();
	void PrepareParams();

	// The FL word of a list of long names, short names and numbers.
	static uint32 ParseFlags(const CStr& _Value);
	// The DI value as a byte: a number, a name of the list in any case, 255 for another
	// name.
	static uint8 ParseShape(const CStr& _Value);
	// The float-to-integer conversion of cells and shape faces: x - 0.5 (x + 0.5 below
	// 0) rounded to nearest with ties to even.
	static int32 ConvertToInt(fp32 _x);
	// Sine and cosine at a sine-table position (65536 per turn), interpolated between
	// the 256 entries of the engine's table.
	static void TableSinCos(fp32 _Position, fp32& _Sin, fp32& _Cos);
	// (cos a cos b, sin a cos b, sin b) for angles in turns, from the sine table.
	static CVec3Dfp32 AnglesToDirection(fp32 _a, fp32 _b);

	// The anim state's instance as a CModelHistory2; null for none or another class.
	CModelHistory2* GetHistory(const CXR_AnimStateRec* _pAnimState) const;
	// The CModelHistory2 of the anim state's slot, made when the slot is empty; null
	// without a slot or when it holds another class.
	CModelHistory2* CreateHistory(const CXR_AnimStateRec* _pAnimState);
	// The same for a plain CModelData.
	CModelData* CreateModelData(const CXR_AnimStateRec* _pAnimState);

	// ----- emission and batches -----
	bool GenerateParticles();
	bool GenerateParticle(int32 _iParticle, fp32 _EmissionTime, fp32 _Age, int32 _Seed);
	bool GenerateParallelParticles();
	// Which arrays a removal copies (the later ones are not filled yet).
	enum
	{
		REMOVE_SETUP = 0, // index, seed, emission time, age
		REMOVE_LIFE = 1,  // and life
		REMOVE_ALPHA = 2, // and alpha
		REMOVE_ALL = 3,   // every array
	};
	// Moves the last particle into the slot; the count drops by one.
	void RemoveParticle(int _iSlot, int _Level);
	// Reports every damaged guard word ("BlitArea Damaged!!!"); work goes on.
	static void CheckGuard();

	// ----- stages (the state word holds BATCH_* bits) -----
	enum
	{
		BATCH_DISTANCE = 1 << 0,
		BATCH_POSITION = 1 << 1,
		BATCH_VELOCITY = 1 << 2,
	};
	void Generate_StandardSetup();
	void Generate_HistoryCulling();
	void Generate_Velocity(uint32& _State);
	void Generate_Distribution_Point();
	void Generate_Distribution(uint32& _State);
	void GetDistributedPoint(CVec3Dfp32& _Point, int32& _Seed) const;
	void Generate_LocalOffset(uint32& _State);
	void Generate_Movement(uint32& _State);
	void Generate_EmitterFrame(uint32& _State);
	void Generate_SizeControl();
	void Generate_FillRateLOD(uint32 _State);
	void Generate_Rotation();
	void Generate_Colors();
	bool Generate_Render(uint32 _State);
	void RenderQuadParticleArrayWH(CXR_VertexBuffer* _pVB, const CVec3Dfp32& _Right, const CVec3Dfp32& _Up);
	void RenderParticleArrayWH(CXR_VertexBuffer* _pVB, const CVec3Dfp32& _Right, const CVec3Dfp32& _Up);

	// ----- bound -----
	void GrowBoxAcceleration(CBox3Dfp32& _Box, const CModelData* _pInstance) const;
	void GrowBoxAngledOffset(CBox3Dfp32& _Box, fp32 _d) const;

private:
	// Camera-facing quads or triangles of the whole batch.
	void RenderFacingArray(CXR_VertexBuffer* _pVB, const CVec3Dfp32& _Right, const CVec3Dfp32& _Up, bool _bQuads);
	// One particle's corners from its half axes, rotated by its angle when rotation is on.
	void WriteParticle(CXR_VertexBuffer* _pVB, int _i, const CVec3Dfp32& _Right, const CVec3Dfp32& _Up);
	void ApplyTimeAndMatrixRules(CMat4Dfp32& _Mat, fp32 _Time) const;
	void Warn(const CStr& _Key, const CStr& _Value, const char* _pKept);
};

#endif
