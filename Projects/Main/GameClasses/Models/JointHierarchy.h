// The compact joint hierarchy of skeleton effects: the skeleton flattened once into
// joints (slot, parent, children in consecutive slots, bone direction and length, the
// bits of the leaves below each joint), and every frame one world matrix and bone
// direction per joint from the evaluated bone matrices.
//
// Slots, parent slots and node indices are bytes; a hierarchy holds at most 128
// joints (255 is the root's parent). The owner provides the storage of the joint and
// transform arrays, one element per skeleton node.
#ifndef JOINTHIERARCHY_H
#define JOINTHIERARCHY_H

#include "MMath.h"

class CXR_Skeleton;
class CXR_SkeletonInstance;

enum
{
	JOINTHIERARCHY_MAXJOINTS = 128,
	JOINTHIERARCHY_NOPARENT = 255,
	JOINTHIERARCHY_MAXLEAVES = 32,
};

class CJoint
{
public:
	uint8 m_iParent;      // parent slot, 255 for the root
	uint8 m_iFirstChild;  // the children occupy consecutive slots from here
	uint8 m_nChildren;
	CVec3Dfp32 m_Pos;     // the skeleton node's position
	CVec3Dfp32 m_Dir;     // unit vector to the parent; zero for the root
	fp32 m_Length;        // distance to the parent
	fp32 m_ScaledLength;  // length x the pair factor of the owner's table
	int32 m_LeafMask;     // a leaf's own bit; an inner joint the union of its leaves'
	uint8 m_iNode;        // skeleton node index

	CJoint();

	int GetParent() const { return m_iParent; }
	int GetNumChildren() const { return m_nChildren; }
	int GetChild(int _i) const { return m_iFirstChild + _i; }
	int GetNode() const { return m_iNode; }
	const CVec3Dfp32& GetPosition() const { return m_Pos; }
	const CVec3Dfp32& GetDirection() const { return m_Dir; }
};

class CJointHierarchy
{
public:
	CXR_Skeleton* m_pSkeleton;    // not owned
	CJoint* m_pJoints;            // m_nJoints records, owned by the caller
	uint8 m_nJoints;
	const CVec2Dfp32* m_pPairs;   // optional (a, b) pairs by joint slot; may be null
	int32 m_nPairs;

	CJointHierarchy();

	// The tree of the skeleton's nodes in _pJoints, which holds _MaxJoints records:
	// false, with nothing written and no message, without a skeleton or storage, for a
	// skeleton without nodes or with more nodes than the storage holds; otherwise
	// Build. The pair table stays as the caller set it.
	bool Init(CXR_Skeleton* _pSkeleton, CJoint* _pJoints, int _MaxJoints);
	// The whole hierarchy from the skeleton's root: the joint count becomes the
	// skeleton's node count and BuildJoint(0, 0, -1, 1, 1) runs. A skeleton without
	// nodes or of more than 128 nodes is refused with a console error line (false);
	// _pJoints must hold the skeleton's node count of records.
	bool Build(CXR_Skeleton* _pSkeleton, CJoint* _pJoints);
	// One joint and its subtree: node _iNode into slot _iSlot under _iParent (-1 for
	// the root), children from _iNextSlot on (advanced), leaves taking _LeafBit
	// (doubled per leaf; after the 32nd leaf every further leaf gets 0 and the console
	// line "ERROR: Too many leaf joints in skeleton hierarchy (Max is 32)!"). Returns
	// the subtree's leaf mask. A slot outside the joint array is not written (0). An
	// out-of-range node or child index raises the list's range error.
	int32 BuildJoint(int _iNode, int _iSlot, int _iParent, int& _iNextSlot, uint32& _LeafBit);

	CJoint* GetJoint(int _iSlot) { return (_iSlot >= 0 && _iSlot < m_nJoints) ? &m_pJoints[_iSlot] : nullptr; }
};

class CJointTransform
{
public:
	const CJoint* m_pJoint;
	CMat4Dfp32 m_Mat;   // the joint's world matrix
	CVec3Dfp32 m_Dir;   // unit vector from this translation to the parent's; zero for the root
	fp32 m_Length;      // distance between the two translations

	CJointTransform();
};

class CJointHierarchyTransform
{
public:
	CXR_SkeletonInstance* m_pSkeletonInst; // bone matrices by node; not owned
	CJointHierarchy* m_pHierarchy;
	CJointTransform* m_pTransforms;        // one per joint slot, owned by the caller

	CJointHierarchyTransform();
	virtual ~CJointHierarchyTransform() {}

	// Keeps the tree and the skeleton instance and builds every joint's transform into
	// _pTransforms (one per joint). False, keeping nothing, without a tree, an
	// instance or storage, or when the tree's joint count differs from the instance's
	// bone-matrix count (a pose of another skeleton).
	bool Init(CJointHierarchy* _pHierarchy, CXR_SkeletonInstance* _pSkeletonInst, CJointTransform* _pTransforms);

	// BuildJoint(0), then OnBuilt.
	void Build();
	// The transform of one slot and of its subtree; parents are built before their
	// children. A bone index outside the instance's matrices uses the identity.
	void BuildJoint(int _iSlot);
	// Called after every frame's build; nothing in the base.
	virtual void OnBuilt() {}

	CJointTransform* GetTransform(int _iSlot)
	{
		return (m_pHierarchy && _iSlot >= 0 && _iSlot < m_pHierarchy->m_nJoints) ? &m_pTransforms[_iSlot] : nullptr;
	}
};

#endif
