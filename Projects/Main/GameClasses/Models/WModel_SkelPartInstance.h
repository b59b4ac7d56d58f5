// The per-object state of the skeleton particles: the joint tree of the owner's
// skeleton with bone lengths and weights, this frame's joint transforms, the joint
// groups that emit, and a fixed pool of particles packed into 16 bytes each. Every
// frame the model updates it: particles are born on bones picked by weight, ride with
// their bone, detach after the attach duration and then live relative to a reference
// point that follows the model, lagging behind its motion by the detach drag.
//
// The pool holds at most 256 particles (the render batch and the context's scratch
// lists are 256 long, and the list entries are 10 bits), and the tree at most 63
// joints (joint index 63 of a record stands for "detached").
#ifndef WMODEL_SKELPARTINSTANCE_H
#define WMODEL_SKELPARTINSTANCE_H

#include "JointHierarchy.h"
#include "ModelVBBuilder.h"
#include "SinRandTable.h"
#include "XRModel.h"

#include <memory>

class CSkeletonParticlesParams;
class CSkeletonParticlesInstance;
class CWireContainer;
class CXR_Skeleton;
class CXR_SkeletonInstance;

enum
{
	SKELPART_MAXJOINTS = 63,    // joint index 63 means detached
	SKELPART_MAXGROUPS = 32,
	SKELPART_MAXPARTICLES = 256,
	SKELPART_BATCH = 256,
	SKELPART_DETACHED = 63,
	SKELPART_NOENTRY = 1023,
	SKELPART_NUMSECTIONS = 37,  // rows of the joint cross-section table
};

// The three index lists kept inside the particle records.
enum
{
	SKELPART_LIST_FREE = 0,
	SKELPART_LIST_ATTACHED = 1,
	SKELPART_LIST_DETACHED = 2,
};

// One particle in five words. Positions: unsigned 16 bits, value (stored - 32767) /
// 256; velocities: unsigned 10 bits, value (stored - 511) / 64; the remaining life:
// 12 bits in 1/256 s. Word A: z, velocity x (bits 16-25), joint (26-31); word B:
// velocity y, velocity z (10-19), life (20-31); word C: the three list entries.
class CSkelPartParticle
{
public:
	uint16 m_PosX;
	uint16 m_PosY;
	uint32 m_A;
	uint32 m_B;
	uint32 m_C;

	CVec3Dfp32 GetPos() const;
	// Each component stored as truncate(256 v + 32767.5), limited to 0..65535.
	void SetPos(const CVec3Dfp32& _Pos);
	// Each component moved by 256 d rounded to the nearest whole step (so a move
	// below half a 1/256 unit is lost either way), limited to 0..65535.
	void MovePos(const CVec3Dfp32& _d);
	CVec3Dfp32 GetVelocity() const;
	// Each component stored as truncate(64 v + 511.5), limited to 0..1023.
	void SetVelocity(const CVec3Dfp32& _Velocity);
	fp32 GetLife() const { return fp32(m_B >> 20) * (1.0f / 256.0f); }
	// truncate(256 s), limited to 0..4095 (at most 15.996 s).
	void SetLife(fp32 _Seconds);
	int GetJoint() const { return int(m_A >> 26); }
	void SetJoint(int _iJoint) { m_A = (m_A & 0x03FFFFFFu) | (uint32(_iJoint & 63) << 26); }
	int GetEntry(int _iList) const { return int((m_C >> (10 * _iList)) & 1023); }
	void SetEntry(int _iList, int _Value)
	{
		const uint32 Shift = uint32(10 * _iList);
		m_C = (m_C & ~(1023u << Shift)) | (uint32(_Value & 1023) << Shift);
	}
};

// A group of joints that emits: the depths it spans below the root and the one leaf
// bit of its limb; the weights of its joints deeper than the lowest depth, and the
// joint at the lowest depth (255 until found).
class CSkelPartGroup
{
public:
	uint8 m_LoDepth;
	uint8 m_HiDepth;
	uint32 m_Mask;
	fp32 m_WeightSum;
	uint8 m_iFirstJoint;
};

// The work record of one skeleton-particle render, shared by every such model:
// rebuilt by the model's Init and read by the instance's update and batches within
// the same render. Main thread only, one render at a time.
class CSkelPartRenderContext
{
public:
	fp32 m_Time;
	fp32 m_EndTime;
	fp32 m_ModelFade;
	CVec4Dfp32 m_ModelColor;
	CVec3Dfp32 m_lWorld[4];  // rows x, y, z, translation of the world matrix
	CVec3Dfp32 m_CamFwd;     // the camera placement: rows 2, 0, 1 and 3 of the view's inverse
	CVec3Dfp32 m_CamRight;
	CVec3Dfp32 m_CamUp;
	CVec3Dfp32 m_CamPos;
	CSkeletonParticlesInstance* m_pInstance;

	// Scratch of one batch. Sizes, angles and packed colours share one array, as the
	// stage order allows; the detached-record list of an update uses m_liTemp.
	int32 m_lSeeds[SKELPART_BATCH];
	fp32 m_lAge[SKELPART_BATCH];      // seconds
	fp32 m_lT[SKELPART_BATCH];        // normalised age
	CVec3Dfp32 m_lPos[SKELPART_BATCH];
	CVec3Dfp32 m_lAxis1[SKELPART_BATCH];
	CVec3Dfp32 m_lAxis2[SKELPART_BATCH];
	CVec3Dfp32 m_lVelocity[SKELPART_BATCH];
	fp32 m_lLength[SKELPART_BATCH];
	CVec4Dfp32 m_lColor[SKELPART_BATCH];
	CVec3Dfp32 m_lTempV[SKELPART_BATCH];
	union
	{
		fp32 m_lSize[SKELPART_BATCH];
		fp32 m_lAngle[SKELPART_BATCH];
		uint32 m_lPacked[SKELPART_BATCH];
	};
	fp32 m_lTemp0[SKELPART_BATCH];
	fp32 m_lTemp1[SKELPART_BATCH];
	union
	{
		fp32 m_lTemp2[SKELPART_BATCH];
		int32 m_liTemp[SKELPART_BATCH];
	};
	uint8 m_lbLive[SKELPART_BATCH]; // the record is attached or detached (not free)

	CModelVBBuilder m_VBBuilder;
	CModelSurfaceRender m_SurfaceRender;
	// The debug-line container found by this render's Init; null outside a render, so
	// nothing keeps a container that may be gone by the next one.
	CWireContainer* m_pWires;
	bool m_bWiresKnown; // the previous render found a container
	// The debug graph's own noise table, so the table other effects sample is never
	// rebuilt.
	CSinRandTable2 m_DebugNoise;

	CSkelPartRenderContext();
	static CSkelPartRenderContext& Get();
};

class CSkeletonParticlesInstance : public CXR_ModelInstance
{
public:
	CJointHierarchy m_Tree;
	CJointHierarchyTransform m_Transforms;
	CJoint m_lJoints[SKELPART_MAXJOINTS];
	CJointTransform m_lJointTransforms[SKELPART_MAXJOINTS];
	CSkelPartGroup m_lGroups[SKELPART_MAXGROUPS];
	uint8 m_nGroups;
	fp32 m_TotalGroupWeight;
	int16 m_Capacity;
	std::unique_ptr<CSkelPartParticle[]> m_lParticles;
	int16 m_nFree;
	int16 m_nAttached;
	int16 m_nDetached;
	fp32 m_LastUpdate;
	fp32 m_NextSpawn;
	fp32 m_CycleStart;
	CVec3Dfp32 m_RefPos;
	bool m_bRefPos; // the reference point has been set by an update
	CVec3Dfp32 m_MotionDir;
	const CSkeletonParticlesParams* m_pParams;
	CSkelPartRenderContext* m_pContext; // set at every render; the shared context when null

	CSkeletonParticlesInstance();
	CSkeletonParticlesInstance(const CSkeletonParticlesInstance&) = delete;
	CSkeletonParticlesInstance& operator=(const CSkeletonParticlesInstance&) = delete;

	// CXR_ModelInstance: creation and refresh do nothing; the instance may be shared.
	void Create(CXR_Model* _pModel, void* _pOwner, void* _pWorld) override;
	void OnRefresh(void* _pOwner, void* _pWorld, int _Tick, const CMat4Dfp32* _pMatrix, int _RefreshFlag,
		int _UserValue) override;
	bool NeedRefresh(CXR_Model* _pModel, void* _pOwner, void* _pWorld) override;
	bool OnNoRefresh(CXR_Model* _pModel, void* _pOwner, void* _pWorld) override;
	bool IsShareable() override;
	TPtr<CXR_ModelInstance> Duplicate() const override;
	// From another skeleton-particle instance (others are ignored): tree, transforms,
	// groups, pool (a copy of its own), counts, clocks, reference point, parameters;
	// not the cycle start, the motion direction or the render context.
	void CopyFrom(const CXR_ModelInstance& _Other) override;

	// The joint tree, the groups and the pool. False, leaving the instance without a
	// skeleton (so the next render tries again), without parameters or a skeleton, for
	// a skeleton without nodes or of more than 63 nodes.
	bool Initialize(const CSkeletonParticlesParams* _pParams, CXR_Skeleton* _pSkeleton);
	// This frame's joint transforms; false without a tree or when the pose has another
	// number of bones than the tree has joints.
	bool BuildJointHierarchyTransform(CXR_SkeletonInstance* _pSkeletonInst);
	// One frame: spawning, ageing, detaching, drag and motion at time _Time with the
	// detached particles' reference point at _RefPos. The first update after
	// Initialize starts the reference point at _RefPos, so the particles it spawns
	// detached are stored relative to where the model is, not to the origin.
	void Update(fp32 _Time, const CVec3Dfp32& _RefPos);
	// The quads of records _Start.._Start + min(_Count, 256) - 1 into the context's
	// builder (which must have room for them).
	void RenderBatch(int _Start, int _Count);

	// Building blocks, public for the model and the tests.
	bool BuildJointHierarchy(CXR_Skeleton* _pSkeleton);
	void BuildGroups(const char* _pText);
	void SpawnParticle(fp32 _SpawnTime);
	void UpdateAttached(fp32 _dt);
	void UpdateDetached(const CVec3Dfp32& _Offset, fp32 _dt);
	// The world position of a record as the batches compute it: attached records
	// through their bone, detached ones from the reference point, free ones at it.
	CVec3Dfp32 GetWorldPos(int _iRecord) const;
	// The matrix an attached particle of joint _iJoint is stored in: the transform of
	// the joint's parent, or of the joint itself for the root.
	const CMat4Dfp32& GetAttachFrame(int _iJoint) const;
	// The list entries.
	int ListEntry(int _iList, int _i) const { return m_lParticles[_i].GetEntry(_iList); }
	bool HasSkeleton() const { return m_Tree.m_pSkeleton != nullptr; }

	CSkelPartRenderContext& Context() const { return m_pContext ? *m_pContext : CSkelPartRenderContext::Get(); }

private:
	void AddWeights(int _iJoint, int _Depth);
	void ListAppend(int _iList, int16& _nCount, int _iRecord);
	void ListRemove(int _iList, int16& _nCount, int _i);
};

// The joint cross-section table: (a, b) radii by joint index, 37 rows.
extern const CVec2Dfp32 g_lSkelPartSections[SKELPART_NUMSECTIONS];

// The pool size of the parameters: truncate(spawn rate x particle duration) in 32
// bits, limited to 0..256; *_pbCut tells whether the limit cut it.
int SkelPart_Capacity(const CSkeletonParticlesParams& _Params, bool* _pbCut = nullptr);

#endif
