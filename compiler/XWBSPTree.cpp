// CXR_BSP_Model tree queries and checks: portal-leaf counts, the tree check, flags and
// face collections over subtrees, point and medium queries, and plane and face tests.
// Node 0 is solid space and ends every walk.
#include "XWBSPModel.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Raster/MRenderContext.h"

#include <cmath>

namespace
{
constexpr fp64 g_PlaneEpsilon = 0.001;
} // namespace

// ---------------------------------------------------------------------------------
// Counting and checking
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::GetNumPortalLeaves(int _iNode)
{
	if (_iNode == 0)
		return 0;
	const CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsPortalLeaf())
		return 1;
	if (Node.IsLeaf())
	{
		LogToSystemLog(CStr("(GetNumPortalLeaves) Reach leaf with no portal-leaf ancector. (Node %d)", _iNode));
		return 0;
	}
	return GetNumPortalLeaves(Node.m_iFront) + GetNumPortalLeaves(Node.m_iBack);
}

int CXR_BSP_Model::GetPortalLeavesDepthSum(int _iNode, int _Depth)
{
	if (_iNode == 0)
		return 0;
	const CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsPortalLeaf())
		return _Depth;
	if (Node.IsLeaf())
	{
		LogToSystemLog(CStr("(GetPortalLeavesDepthSum) Reach leaf with no portal-leaf ancector. (Node %d)", _iNode));
		return 0;
	}
	return GetPortalLeavesDepthSum(Node.m_iFront, _Depth + 1) + GetPortalLeavesDepthSum(Node.m_iBack, _Depth + 1);
}

int CXR_BSP_Model::GetTreeDepth_r(int _iNode)
{
	const CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsLeaf())
		return 0;
	int Front = GetTreeDepth_r(Node.m_iFront), Back = GetTreeDepth_r(Node.m_iBack);
	return 1 + (Front > Back ? Front : Back);
}

void CXR_BSP_Model::CheckTree(int _iNode, int _BranchState)
{
	if (_iNode == 0)
		return;
	m_lNodes[_iNode].m_Flags |= XW_BSPNODE_ONBRANCH;
	const CBSP_NodeZdk Node = m_lNodes[_iNode];

	if (Node.IsPortalLeaf())
	{
		if (Node.m_Flags & XW_BSPNODE_NAVIGATION)
		{
			if (_BranchState & 2)
				LogToSystemLog(CStr("(CheckTree) More than one navigation-leaf in branch. (iNode %d)", _iNode));
			_BranchState |= 2;
		}
		if (Node.m_Flags & XW_BSPNODE_STRUCTURE)
		{
			if (_BranchState & 1)
				LogToSystemLog(CStr("(CheckTree) More than one structure-leaf in branch. (iNode %d)", _iNode));
			_BranchState |= 1;
		}
	}

	if (Node.IsLeaf())
	{
		if (!(_BranchState & 1))
		{
			LogToSystemLog(CStr("(CheckTree) No structure-leaf in branch. (iNode %d)", _iNode));
			LogToSystemLog(CStr("(CheckTree) No navigation-leaf in branch. (iNode %d)", _iNode));
		}
	}
	else
	{
		// A child that links back to a node on the branch is reported and not entered
		// again, so a looping tree is checked in finite time.
		bool bFrontLoops = Node.m_iFront != 0 && (m_lNodes[Node.m_iFront].m_Flags & XW_BSPNODE_ONBRANCH);
		bool bBackLoops = Node.m_iBack != 0 && (m_lNodes[Node.m_iBack].m_Flags & XW_BSPNODE_ONBRANCH);
		if (bFrontLoops)
			LogToSystemLog(CStr("(CheckTree) Node %d front-links to ancestor node %d", _iNode, Node.m_iFront));
		if (bBackLoops)
			LogToSystemLog(CStr("(CheckTree) Node %d Back-links to ancestor node %d", _iNode, Node.m_iBack));
		if (!bFrontLoops)
			CheckTree(Node.m_iFront, _BranchState);
		if (!bBackLoops)
			CheckTree(Node.m_iBack, _BranchState);
	}
	m_lNodes[_iNode].m_Flags &= ~uint16(XW_BSPNODE_ONBRANCH);
}

// ---------------------------------------------------------------------------------
// Flags and collections
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::SetNodeFlags_r(int _iNode, int _Flags)
{
	if (_iNode == 0)
		return;
	CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsLeaf())
		return;
	Node.m_Flags |= uint16(_Flags);
	int iFront = Node.m_iFront, iBack = Node.m_iBack;
	SetNodeFlags_r(iFront, _Flags);
	SetNodeFlags_r(iBack, _Flags);
}

void CXR_BSP_Model::SetLeafFlags_r(int _iNode, int _Flags)
{
	if (_iNode == 0)
		return;
	CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsLeaf())
	{
		Node.m_Flags |= uint16(_Flags);
		return;
	}
	int iFront = Node.m_iFront, iBack = Node.m_iBack;
	SetLeafFlags_r(iFront, _Flags);
	SetLeafFlags_r(iBack, _Flags);
}

void CXR_BSP_Model::MarkSubtree_r(int _iNode, TList_Vector<uint8>& _lMarks)
{
	if (_iNode == 0)
		return;
	_lMarks[_iNode] = 1;
	const CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsLeaf())
		return;
	int iFront = Node.m_iFront, iBack = Node.m_iBack;
	MarkSubtree_r(iFront, _lMarks);
	MarkSubtree_r(iBack, _lMarks);
}

void CXR_BSP_Model::GetSubtreeFaces_r(int _iNode, TList_Vector<int32>& _liFaces, int _FlagMask)
{
	if (_iNode == 0)
		return;
	const CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsNode())
	{
		int iFront = Node.m_iFront, iBack = Node.m_iBack;
		GetSubtreeFaces_r(iFront, _liFaces, _FlagMask);
		GetSubtreeFaces_r(iBack, _liFaces, _FlagMask);
		return;
	}
	for (int k = 0; k < Node.m_nFaces; k++)
	{
		int iFace = int(m_liFaces[Node.m_iiFaces + k]);
		if (m_lFaces[iFace].m_Flags & _FlagMask)
			_liFaces.Add(iFace);
	}
}

void CXR_BSP_Model::RemapFaceIndices_r(int _iNode, TList_Vector<CBSP_FaceZdk>& _lSourceFaces)
{
	if (_iNode == 0)
		return;
	CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsNode())
	{
		int iFront = Node.m_iFront, iBack = Node.m_iBack;
		RemapFaceIndices_r(iFront, _lSourceFaces);
		RemapFaceIndices_r(iBack, _lSourceFaces);
		return;
	}
	const int ii = Node.m_iiFaces;
	int nKept = 0;
	for (int k = 0; k < Node.m_nFaces; k++)
	{
		int iOriginal = m_lFaces[int(m_liFaces[ii + k])].iOriginal;
		if (iOriginal < 0)
			continue;
		bool bSeen = false;
		for (int j = 0; j < nKept && !bSeen; j++)
			bSeen = int(m_liFaces[ii + j]) == iOriginal;
		if (bSeen)
			continue;
		m_liFaces[ii + nKept++] = uint32(iOriginal);
		_lSourceFaces[iOriginal].m_nLeafRefs++;
	}
	Node.m_nFaces = nKept;
}

void CXR_BSP_Model::OptimizeNullLeaves_r(int _iNode)
{
	CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsLeaf() || Node.m_iFront != 0 || Node.m_iBack != 0 || Node.m_iParent == 0)
		return;
	const int iParent = Node.m_iParent;
	LogToSystemLog(CStr("RemovingNode %d (Parent %d)", _iNode, iParent));
	CBSP_NodeZdk& Parent = m_lNodes[iParent];
	if (Parent.m_iFront == _iNode)
		Parent.m_iFront = 0;
	else if (Parent.m_iBack == _iNode)
		Parent.m_iBack = 0;
	else
		ThrowError("OptimizeNullLeaves_r", CStr("Internal error. %d, %d", _iNode, iParent).Str());
	Node.m_iParent = 0;
}

// ---------------------------------------------------------------------------------
// Point and medium queries
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::GetLeaf(const CVec3Dfp64& _p)
{
	int iNode = 1;
	while (true)
	{
		const CBSP_NodeZdk& Node = m_lNodes[iNode];
		if (Node.IsLeaf())
			return iNode;
		iNode = (m_lPlanes[Node.m_iPlane].Distance(_p) < 0.0) ? Node.m_iBack : Node.m_iFront;
	}
}

int CXR_BSP_Model::GetLeaf(const CVec3Dfp32& _p)
{
	return GetLeaf(CVec3Dfp64(_p.x, _p.y, _p.z));
}

int CXR_BSP_Model::GetMedium(const CVec3Dfp64& _p)
{
	const CBSP_NodeZdk& Leaf = m_lNodes[GetLeaf(_p)];
	if (Leaf.m_iMedium < 0 || Leaf.m_iMedium >= m_lMediums.Len())
		ThrowError("GetMedium", "Invalid medium-index in leaf.");
	return m_lMediums[Leaf.m_iMedium].m_MediumFlags;
}

int CXR_BSP_Model::GetCombinedMedium_r(int _iNode, const CVec3Dfp64& _BoxMin, const CVec3Dfp64& _BoxMax, CXR_MediumDesc& _Medium)
{
	const CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsLeaf())
	{
		// Node 0, solid space, is a leaf as well: its medium is the solid one.
		const CXR_MediumDesc& Leaf = m_lMediums[Node.m_iMedium];
		int Rank = Leaf.Compare(_Medium);
		if (Rank > 0)
			_Medium = Leaf;
		else if (Rank == 0)
		{
			_Medium.m_MediumFlags |= Leaf.m_MediumFlags;
			_Medium.m_User1 |= Leaf.m_User1;
		}
		return Leaf.m_MediumFlags;
	}
	const int iFront = Node.m_iFront, iBack = Node.m_iBack;
	int Side = m_lPlanes[Node.m_iPlane].GetBoxPlaneSideMask(CBox3Dfp64(_BoxMin, _BoxMax));
	int Flags = 0;
	if (Side & 1)
		Flags |= GetCombinedMedium_r(iFront, _BoxMin, _BoxMax, _Medium);
	if (Side & 2)
		Flags |= GetCombinedMedium_r(iBack, _BoxMin, _BoxMax, _Medium);
	return Flags;
}

// ---------------------------------------------------------------------------------
// Plane and face tests
// ---------------------------------------------------------------------------------
bool CXR_BSP_Model::PlanesEqual(int _iPlane1, int _iPlane2)
{
	const CPlane3Dfp64& A = m_lPlanes[_iPlane1];
	const CPlane3Dfp64& B = m_lPlanes[_iPlane2];
	return A.AlmostEqual(B, g_PlaneEpsilon) || A.AlmostEqual(-B, g_PlaneEpsilon);
}

bool CXR_BSP_Model::IsAxialPlane(int _iPlane)
{
	const CVec3Dfp64& n = m_lPlanes[_iPlane].n;
	return int(n.x == 0.0) + int(n.y == 0.0) + int(n.z == 0.0) == 2;
}

bool CXR_BSP_Model::FaceInPlane(int _iFace, int _iPlane)
{
	const CBSP_FaceZdk& Face = m_lFaces[_iFace];
	if (Face.m_iPlane == _iPlane)
		return true;
	const CPlane3Dfp64& P = m_lPlanes[_iPlane];
	for (int v = 0; v < int(Face.m_nVertices); v++)
		if (std::fabs(P.Distance(m_lVertices[int(m_liVertices[int(Face.m_iiVertices) + v])])) > g_PlaneEpsilon)
			return false;
	return true;
}

bool CXR_BSP_Model::IsConvexGroup(const int* _piFaces, int _nFaces)
{
	for (int i = 0; i < _nFaces; i++)
	{
		const CPlane3Dfp64& P = m_lPlanes[m_lFaces[_piFaces[i]].m_iPlane];
		for (int j = 0; j < _nFaces; j++)
		{
			if (_piFaces[j] == _piFaces[i])
				continue;
			const CBSP_FaceZdk& Face = m_lFaces[_piFaces[j]];
			if (Face.m_nVertices == 0)
				return false;
			bool bFront = false;
			for (int v = 0; v < int(Face.m_nVertices); v++)
			{
				fp64 d = P.Distance(m_lVertices[int(m_liVertices[int(Face.m_iiVertices) + v])]);
				if (d < -g_PlaneEpsilon)
					return false;
				if (d > g_PlaneEpsilon)
					bFront = true;
			}
			if (!bFront)
				return false;
		}
	}
	return true;
}

// ---------------------------------------------------------------------------------
// Debug drawing
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::DebugRenderFace(int _iFace, CRenderContext* _pRC)
{
	const CBSP_FaceZdk& Face = m_lFaces[_iFace];
	const int nV = Face.m_nVertices;
	auto Point = [&](int _k) {
		const CVec3Dfp64& p = m_lVertices[int(m_liVertices[int(Face.m_iiVertices) + _k])];
		return CVec3Dfp32(fp32(p.x), fp32(p.y), fp32(p.z));
	};
	const CPixel32 White(0xFFFFFFFF);
	for (int k = 1; k < nV - 1; k++)
	{
		CVec3Dfp32 p0 = Point(0), pk = Point(k), pk1 = Point(k + 1);
		_pRC->Render_Wire(p0, pk, White);
		_pRC->Render_Wire(pk, pk1, White);
		_pRC->Render_Wire(pk1, p0, White);
	}
}

void CXR_BSP_Model::DebugRenderTree_r(int _iNode, CRenderContext* _pRC)
{
	if (_iNode == 0)
		return;
	const CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsNode())
	{
		int iFront = Node.m_iFront, iBack = Node.m_iBack;
		DebugRenderTree_r(iFront, _pRC);
		DebugRenderTree_r(iBack, _pRC);
		return;
	}
	for (int k = 0; k < Node.m_nFaces; k++)
		DebugRenderFace(int(m_liFaces[Node.m_iiFaces + k]), _pRC);
}
