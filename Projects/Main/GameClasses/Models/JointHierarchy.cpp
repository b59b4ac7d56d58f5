// The joint hierarchy of skeleton effects and its per-frame transforms.
#include "JointHierarchy.h"

#include "Misc/MConsole_Write.h"
#include "XRSkeleton.h"

namespace
{
// The unit vector along _d and its length; a zero vector has no direction.
void DirectionLength(const CVec3Dfp32& _d, CVec3Dfp32& _Dir, fp32& _Length)
{
	// A length that is not a number fails the test below as well, so both results are then zero
	// instead of spreading through the joint data.
	_Length = _d.Length();
	if (_Length > 0.0f)
		_Dir = _d * (1.0f / _Length);
	else
	{
		_Dir = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		_Length = 0.0f;
	}
}
} // namespace

CJoint::CJoint()
	: m_iParent(JOINTHIERARCHY_NOPARENT), m_iFirstChild(0), m_nChildren(0), m_Pos(0.0f, 0.0f, 0.0f),
	  m_Dir(0.0f, 0.0f, 0.0f), m_Length(0.0f), m_ScaledLength(0.0f), m_LeafMask(0), m_iNode(0)
{
}

CJointHierarchy::CJointHierarchy() : m_pSkeleton(nullptr), m_pJoints(nullptr), m_nJoints(0), m_pPairs(nullptr), m_nPairs(0)
{
}

bool CJointHierarchy::Build(CXR_Skeleton* _pSkeleton, CJoint* _pJoints)
{
	m_pSkeleton = _pSkeleton;
	m_pJoints = _pJoints;
	// Cleared before any check, so a failed build leaves a hierarchy without joints, which
	// GetJoint and CJointHierarchyTransform::Init then refuse.
	m_nJoints = 0;
	if (!_pSkeleton || !_pJoints)
		return false;
	const int nNodes = _pSkeleton->m_lNodes.Len();
	if (nNodes < 1 || nNodes > JOINTHIERARCHY_MAXJOINTS)
	{
		ConsoleWrite(CStr("\xA7" "cf00ERROR: (CJointHierarchy::Build) Skeleton of %d nodes, a joint hierarchy holds 1 to %d.",
			nNodes, int(JOINTHIERARCHY_MAXJOINTS)));
		return false;
	}
	m_nJoints = uint8(nNodes);
	// Slot 0 belongs to the root, so the first block of children starts at slot 1.
	int iNextSlot = 1;
	uint32 LeafBit = 1;
	BuildJoint(0, 0, -1, iNextSlot, LeafBit);
	return true;
}

bool CJointHierarchy::Init(CXR_Skeleton* _pSkeleton, CJoint* _pJoints, int _MaxJoints)
{
	if (!_pSkeleton || !_pJoints)
		return false;
	const int nNodes = _pSkeleton->m_lNodes.Len();
	if (nNodes < 1 || nNodes > _MaxJoints || nNodes > JOINTHIERARCHY_MAXJOINTS)
		return false;
	return Build(_pSkeleton, _pJoints);
}

int32 CJointHierarchy::BuildJoint(int _iNode, int _iSlot, int _iParent, int& _iNextSlot, uint32& _LeafBit)
{
	// A joint with children claims new slots on every visit, so even a child list that loops back
	// runs out of slots and ends here.
	if (_iSlot < 0 || _iSlot >= m_nJoints || _iParent >= m_nJoints)
		return 0;
	CJoint& J = m_pJoints[_iSlot];
	const CXR_SkeletonNode& N = m_pSkeleton->m_lNodes[_iNode];
	J.m_iNode = uint8(_iNode);
	J.m_Pos = N.m_LocalCenter;

	if (_iParent < 0)
	{
		J.m_iParent = JOINTHIERARCHY_NOPARENT;
		J.m_Dir = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		J.m_Length = 0.0f;
		J.m_ScaledLength = 0.0f;
	}
	else
	{
		J.m_iParent = uint8(_iParent);
		// The parent's position is already stored, because a joint fills its own record before it
		// descends to its children.
		DirectionLength(m_pJoints[_iParent].m_Pos - J.m_Pos, J.m_Dir, J.m_Length);
		if (m_pPairs && _iSlot < m_nPairs && _iParent < m_nPairs)
		{
			const fp32 r1 = m_pPairs[_iSlot].x * m_pPairs[_iSlot].y;
			const fp32 r2 = m_pPairs[_iParent].x * m_pPairs[_iParent].y;
			const fp32 Pi = fp32(MMATH_PI);
			// The factor is the mean of both products times pi, then pulled halfway towards 1.
			// With both pairs (1, 0.5) the products are 0.5, v is 1.571 and then 1.285, so a bone
			// of length 2 gets 2.57. A zero product at the joint itself keeps the plain length.
			fp32 v = (r1 * Pi + r2 * Pi) * 0.5f;
			if (v > 0.0f)
				v = (v - 1.0f) * 0.5f + 1.0f;
			J.m_ScaledLength = (r1 == 0.0f) ? J.m_Length : J.m_Length * v;
		}
	}

	const int nChildren = (N.m_nChildren > 0) ? N.m_nChildren : 0;
	J.m_nChildren = uint8(nChildren);
	J.m_iFirstChild = uint8(_iNextSlot);
	const int iFirstChild = _iNextSlot;
	// The whole block of children is reserved before the recursion, which keeps siblings
	// consecutive while their own children go behind them. A root with two children gives them
	// slots 1 and 2, and the first grandchild lands in slot 3.
	_iNextSlot += nChildren;

	if (nChildren == 0)
	{
		// Shifting the 32nd leaf's bit leaves 0, which marks that the bits are used up.
		if (_LeafBit == 0)
		{
			ConsoleWrite("ERROR: Too many leaf joints in skeleton hierarchy (Max is 32)!");
			J.m_LeafMask = 0;
			return 0;
		}
		// The 32nd leaf takes the sign bit, so a mask can be negative; test it against zero, not
		// for being greater than zero.
		J.m_LeafMask = int32(_LeafBit);
		_LeafBit <<= 1;
		return J.m_LeafMask;
	}

	int32 Mask = 0;
	for (int k = 0; k < nChildren; k++)
	{
		const int iChildNode = m_pSkeleton->m_liNodes[N.m_iiNodeChildren + k];
		Mask |= BuildJoint(iChildNode, iFirstChild + k, _iSlot, _iNextSlot, _LeafBit);
	}
	J.m_LeafMask = Mask;
	return Mask;
}

CJointTransform::CJointTransform() : m_pJoint(nullptr), m_Dir(0.0f, 0.0f, 0.0f), m_Length(0.0f)
{
	m_Mat.Unit();
}

CJointHierarchyTransform::CJointHierarchyTransform() : m_pSkeletonInst(nullptr), m_pHierarchy(nullptr), m_pTransforms(nullptr)
{
}

bool CJointHierarchyTransform::Init(CJointHierarchy* _pHierarchy, CXR_SkeletonInstance* _pSkeletonInst,
	CJointTransform* _pTransforms)
{
	if (!_pHierarchy || !_pSkeletonInst || !_pTransforms || _pHierarchy->m_nJoints == 0 ||
		int(_pHierarchy->m_nJoints) != _pSkeletonInst->m_nBoneTransform)
		return false;
	m_pHierarchy = _pHierarchy;
	m_pSkeletonInst = _pSkeletonInst;
	m_pTransforms = _pTransforms;
	Build();
	return true;
}

void CJointHierarchyTransform::Build()
{
	if (!m_pHierarchy || !m_pTransforms || m_pHierarchy->m_nJoints == 0)
		return;
	BuildJoint(0);
	OnBuilt();
}

void CJointHierarchyTransform::BuildJoint(int _iSlot)
{
	CJointTransform* pT = GetTransform(_iSlot);
	if (!pT)
		return;
	CJointTransform& T = *pT;
	const CJoint& J = m_pHierarchy->m_pJoints[_iSlot];
	T.m_pJoint = &J;

	// The joint's frame: x along the bone, the rest orthonormal around it.
	CMat4Dfp32 L;
	L.Unit();
	if (J.m_Dir.x != 0.0f || J.m_Dir.y != 0.0f || J.m_Dir.z != 0.0f)
	{
		L.SetRow(0, J.m_Dir);
		L.SetRow(1, CVec3Dfp32(1.0f, 0.0f, 0.0f));
		L.RecreateMatrix(0, 1);
	}
	L.SetRow(3, J.m_Pos);
	const CXR_SkeletonInstance* pInst = m_pSkeletonInst;
	// A node without a bone matrix keeps the frame built from the skeleton's own positions.
	if (pInst && pInst->m_pBoneTransform && J.m_iNode < pInst->m_nBoneTransform)
		L.Multiply(pInst->m_pBoneTransform[J.m_iNode], T.m_Mat);
	else
		T.m_Mat = L;

	if (J.m_iParent != JOINTHIERARCHY_NOPARENT && J.m_iParent < m_pHierarchy->m_nJoints)
		DirectionLength(m_pTransforms[J.m_iParent].m_Mat.GetRow(3) - T.m_Mat.GetRow(3), T.m_Dir, T.m_Length);
	else
	{
		T.m_Dir = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		T.m_Length = 0.0f;
	}
	// Children always lie in later slots; a record that says otherwise is not followed,
	// so the walk ends.
	for (int k = 0; k < J.m_nChildren; k++)
		if (J.m_iFirstChild + k > _iSlot)
			BuildJoint(J.m_iFirstChild + k);
}
