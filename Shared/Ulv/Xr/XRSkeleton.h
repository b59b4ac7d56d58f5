// Skeletons and their evaluation: the node hierarchy of an animated model (pivots,
// parent and child links, the animation tracks that drive each node, attach points),
// the per-object instance that holds the evaluated matrices, and the layer record that
// EvalAnim blends.
//
// Conventions: points are rows multiplied on the left of a matrix, the translation is
// the fourth row, a chain of A then B is A B; a node transforms a point as
// p' = ((p - c) Rot + c + Move) Parent with c its pivot.
//
// Read is safe on untrusted data files: the node tree is checked (every node reached
// once from node 0, links in range, parent chains ending at node 0, tracks within the
// fixed capacities) before the skeleton is replaced. Evaluation runs for one caller at
// a time (a process-wide scratch array) and allocates nothing once an instance is sized.
#ifndef XRSKELETON_H
#define XRSKELETON_H

#include "XRAnim.h"

class CDataFile;

enum
{
	XR_SKELETON_MAXROTATIONS = 128,
	XR_SKELETON_MAXMOVEMENTS = 32,
};

// Blend flags of a layer.
enum
{
	CXR_ANIMLAYER_WORLDSPACE = 1,          // keep the layer's orientation in model space
	CXR_ANIMLAYER_WORLDSPACE_CHILDREN = 2, // flag 1 for all descendants of the base node
	CXR_ANIMLAYER_FOLLOWHEADING = 4,       // as 1, but an eased turn about Z follows the parent
	CXR_ANIMLAYER_FOLLOWHEADING_CHILDREN = 8,
	CXR_ANIMLAYER_BLENDMOVEMENTS = 16,     // a layer with a base node also blends every movement
};

// Evaluation flags of EvalAnim and EvalTracks.
enum
{
	CXR_SKELETON_BASEFROMTRACK0 = 1, // the base matrix is the animation's track 0
	CXR_SKELETON_RESETTRACK0 = 2,    // track 0 of every layer is identity (also when flags are 0)
	CXR_SKELETON_APPLYTRACK0 = 4,    // the animation's track 0 is applied on top of the base
};

// One node; stored as a 34-byte record (version 0x0100).
class CXR_SkeletonNode
{
public:
	CVec3Dfp32 m_LocalCenter;
	uint16 m_Flags;
	int16 m_iiNodeChildren; // first child's position in the node-index list
	int16 m_nChildren;
	int16 m_iNodeParent;    // the root's parent is 0
	fp32 m_ParamA;
	fp32 m_ParamB;
	int16 m_iRotTrack;
	int16 m_iMoveTrack;

	CXR_SkeletonNode();
	// "Unsupported node version. (%.4x)" under "CXR_Skeleton::Read". A node of
	// rotation track 1 gets movement track 1.
	void Read(CDataFile* _pDFile);
	void Write(CDataFile* _pDFile) const;
};

// A position fixed to a node; stored as an 18-byte record (version 0x0100).
class CXR_SkeletonAttachPoint
{
public:
	uint16 m_iNode;
	uint16 m_Flags;
	CVec3Dfp32 m_LocalPos;

	CXR_SkeletonAttachPoint();
	// "Invalid attachpoint version: %.4x" under "CXR_SkeletonAttachPoint::Read".
	void Read(CDataFile* _pDFile);
	void Write(CDataFile* _pDFile) const;
};

// One animation layer: a sequence evaluated at a time, blended by a weight into the
// whole skeleton (base node 0) or into the subtree of a base node.
class CXR_AnimLayer
{
public:
	TPtr<CXR_Anim_SequenceData> m_spSequence; // may be null: the identity pose
	int16 m_iBlendBaseNode;
	uint16 m_BlendFlags;
	fp32 m_Blend;
	fp32 m_Param0; // fade-in factor; read by the callers of the evaluation only
	fp32 m_Param1; // fade-out factor
	fp32 m_Time;
	fp32 m_TimeScale;    // the layer's time scale (1.0); for root motion over a span
	fp32 m_UnloopedTime; // the animation time before looping; for events

	CXR_AnimLayer();
	CXR_AnimLayer(CXR_Anim_SequenceData* _pSeq, fp32 _Time, fp32 _Blend = 1.0f, int _iBaseNode = 0, int _Flags = 0);

	// Refills the record: references _pSeq (releasing the sequence held before), stores
	// the six values and sets both fade factors to 1.0; the unlooped time becomes _Time.
	void Create(CXR_Anim_SequenceData* _pSeq, fp32 _Time, fp32 _TimeScale, fp32 _Blend, int _iBaseNode, int _Flags);
};

class CXR_Skeleton;

// The evaluated state of one object.
class CXR_SkeletonInstance : public CReferenceCount
{
	MRTC_DECLARE;

public:
	CXR_Skeleton* m_pSkeleton;               // last evaluated with (not owned)
	TList_Vector<CMat4Dfp32> m_lBoneLocalPos; // local node matrices
	CMat4Dfp32* m_pBoneTransform;            // final (model-space) node matrices
	int32 m_nBoneTransform;
	TList_Vector<CQuatfp32> m_lBoneRot;      // rotation tracks
	TList_Vector<CVec3Dfp32> m_lBoneMove;    // movement tracks

	CXR_SkeletonInstance();
	~CXR_SkeletonInstance();

	// Resizes both matrix arrays to _nNodes identity matrices when the count changes.
	// "Out of memory." under "Create".
	virtual void Create(int _nNodes);
	virtual void CreateTracks(int _nRot, int _nMove);
};

typedef TPtr<CXR_SkeletonInstance> spCXR_SkeletonInstance;

class CXR_Skeleton : public CReferenceCount
{
	MRTC_DECLARE;

public:
	TList_Vector<int16> m_liNodes; // the concatenated child lists
	TList_Vector<CXR_SkeletonNode> m_lNodes;
	TList_Vector<CXR_SkeletonAttachPoint> m_lAttachPoints;
	int32 m_nUsedRotations;
	int32 m_nUsedMovements;

	CXR_Skeleton();

	// Derives the track counts from the nodes: "Too many rotation-slots used." above
	// 128 rotation tracks, "Too many movement-slots used." above 32 movement tracks.
	virtual void Init();
	virtual void InitNode_r(int _iNode, CXR_SkeletonInstance* _pInst, const CMat4Dfp32* _pRotMats,
		const CVec3Dfp32* _pMoves, int _nRotMats, int _nMoves);
	virtual void EvalPosition_r(int _iNode, const CMat4Dfp32& _Parent, CXR_SkeletonInstance* _pInst);
	virtual void EvalNode_r(int _iNode, const CMat4Dfp32& _Parent, CXR_SkeletonInstance* _pInst);
	virtual void BlendTracks_r(int _iNode, fp32 _Blend, const CQuatfp32* _pSrcRot, CQuatfp32* _pDstRot,
		const CVec3Dfp32* _pSrcMove, CVec3Dfp32* _pDstMove, uint8* _pRotDone, uint8* _pMoveDone, int _Flags);
	// The single-sequence form of older callers: "Obsolete function.".
	virtual void EvalTracks(CXR_Anim_SequenceData* _pSeq, fp32 _Time, CXR_SkeletonInstance* _pInst);
	// Evaluates the layers and blends them into the instance's track arrays.
	virtual void EvalTracks(const CXR_AnimLayer* _pLayers, int _nLayers, CXR_SkeletonInstance* _pInst, int _Flags);
	virtual void EvalAnim(CXR_Anim_SequenceData* _pSeq, fp32 _Time, CXR_SkeletonInstance* _pInst, CMat4Dfp32& _Base);
	// Full evaluation into the instance's final matrices; _Base is read and written
	// (see the evaluation flags). A skeleton without rotation track 1 moves _Base by
	// the identity.
	virtual void EvalAnim(const CXR_AnimLayer* _pLayers, int _nLayers, CXR_SkeletonInstance* _pInst, CMat4Dfp32& _Base,
		int _Flags);
	// Null outside 0 .. count-1.
	virtual CXR_SkeletonAttachPoint* GetAttachPoint(int _iAttach);
	// "NODES", "NODEINDICES" and the optional "ATTACHPOINTS" of the current level;
	// "No NODES entry.", "No NODEINDICES entry.", "Corrupt skeleton." under "Read".
	virtual void Read(CDataFile* _pDFile);
	virtual void Write(CDataFile* _pDFile);

	// The model-space rotation of a node relative to the root: _Q times the tracks of
	// the node and its parents below the root.
	void EvalNodeQuat(int _iNode, const CQuatfp32* _pRot, CQuatfp32& _Q);

protected:
	// One entry of the depth-first walks (the trees are walked without recursion).
	struct CWalk
	{
		int16 m_iNode;
		int16 m_iParent; // -1: the walk's start, whose parent matrix is given
		int32 m_Flags;
	};
	TList_Vector<CWalk> m_lWalk;

	CWalk* WalkStack();
	// Pushes the children of a node in reverse order, so they pop in list order.
	int PushChildren(CWalk* _pStack, int _nStack, int _iNode, int _Flags);
	// Depth-first from _iNode in child-list order, at most one visit per node:
	// _Visit(entry, child flags&) returns whether to go on into the node's children.
	template <class FVisit>
	void Walk(int _iNode, int _Flags, FVisit _Visit);
	// Raises "Corrupt skeleton." unless the nodes form one tree from node 0.
	static void CheckNodes(const TList_Vector<CXR_SkeletonNode>& _lNodes, const TList_Vector<int16>& _liNodes,
		const char* _pFileName);
};

typedef TPtr<CXR_Skeleton> spCXR_Skeleton;

#endif
