// The node-mark walks of the BSP model: clearing and setting the visit mark along the
// paths a set of points reaches, linking the marked branching nodes, finding the node
// that splits a set of points, and the box-against-planes test.
//
// The walks run on the node flags or on a mark list of the caller's own (one word per
// node, the same mark bits), so a worker thread can mark the shared tree without
// writing it.
#include "XWBSPModel.h"

#include "MRTC_Misc.h"
#include "MRTC_System.h"

namespace
{
// The marks in the node records.
struct CFlagMarks
{
	CBSP_NodeZdk* m_pNodes;
	bool Is(int _iNode) const { return (m_pNodes[_iNode].m_Flags & XW_BSPNODE_VISITMARK) != 0; }
	void Set(int _iNode) { m_pNodes[_iNode].m_Flags |= XW_BSPNODE_VISITMARK; }
	void Clear(int _iNode) { m_pNodes[_iNode].m_Flags &= uint16(~XW_BSPNODE_VISITMARK); }
};

// The marks in a list of the caller's.
struct CListMarks
{
	uint16* m_pMarks;
	bool Is(int _iNode) const { return (m_pMarks[_iNode] & XW_BSPNODE_VISITMARK) != 0; }
	void Set(int _iNode) { m_pMarks[_iNode] |= XW_BSPNODE_VISITMARK; }
	void Clear(int _iNode) { m_pMarks[_iNode] &= uint16(~XW_BSPNODE_VISITMARK); }
};

struct CConstListMarks
{
	const uint16* m_pMarks;
	bool Is(int _iNode) const { return (m_pMarks[_iNode] & XW_BSPNODE_VISITMARK) != 0; }
};

template <class TMarks>
void ClearMarks_r(CBSP_NodeZdk* _pNodes, int _iNode, TMarks& _Marks)
{
	while (_iNode && _Marks.Is(_iNode))
	{
		_Marks.Clear(_iNode);
		const CBSP_NodeZdk& Node = _pNodes[_iNode];
		if (Node.IsLeaf())
			return;
		ClearMarks_r(_pNodes, Node.m_iFront, _Marks);
		_iNode = Node.m_iBack;
	}
}

// Which sides of the plane the points reach: bit 0 front (>= 0), bit 1 back (< 0).
int PointSides(const CPlane3Dfp64& _Plane, const CVec3Dfp64* _pPoints, int _nPoints)
{
	int Sides = 0;
	for (int i = 0; i < _nPoints && Sides != 3; i++)
		Sides |= (_Plane.Distance(_pPoints[i]) >= 0.0) ? 1 : 2;
	return Sides;
}

template <class TMarks>
void MarkNodes_r(CBSP_NodeZdk* _pNodes, const CPlane3Dfp64* _pPlanes, int _iNode, const CVec3Dfp64* _pPoints,
	int _nPoints, TMarks& _Marks)
{
	while (_iNode)
	{
		_Marks.Set(_iNode);
		const CBSP_NodeZdk& Node = _pNodes[_iNode];
		if (Node.IsLeaf())
			return;
		int Sides = PointSides(_pPlanes[Node.m_iPlane], _pPoints, _nPoints);
		if (Sides & 1)
			MarkNodes_r(_pNodes, _pPlanes, Node.m_iFront, _pPoints, _nPoints, _Marks);
		if (!(Sides & 2))
			return;
		_iNode = Node.m_iBack;
	}
}

void SetLink(CBSP_NodeZdk* _pNodes, int _iParent, int _Side, int _iNode)
{
	if (_Side == 1)
		_pNodes[_iParent].m_iiFaces = _iNode;
	else
		_pNodes[_iParent].m_iiFaces2 = _iNode;
}

template <class TMarks>
void LinkMarked_r(CBSP_NodeZdk* _pNodes, int _iNode, int _iParent, int _Side, const TMarks& _Marks)
{
	while (_iNode)
	{
		const CBSP_NodeZdk& Node = _pNodes[_iNode];
		if (Node.IsLeaf())
		{
			SetLink(_pNodes, _iParent, _Side, _iNode);
			return;
		}
		const int iFront = Node.m_iFront, iBack = Node.m_iBack;
		const bool bFrontIn = !iFront || _Marks.Is(iFront);
		const bool bBackIn = !iBack || _Marks.Is(iBack);
		if (bFrontIn && bBackIn)
		{
			// A branching point: it takes the parent's link and parents both subtrees.
			SetLink(_pNodes, _iParent, _Side, _iNode);
			LinkMarked_r(_pNodes, iFront, _iNode, 1, _Marks);
			_iParent = _iNode;
			_Side = 2;
			_iNode = iBack;
		}
		else if (iFront && _Marks.Is(iFront))
			_iNode = iFront;
		else if (iBack && _Marks.Is(iBack))
			_iNode = iBack;
		else
			return;
	}
}
} // namespace

void CXR_BSP_Model::ClearNodeMarks_r(int _iNode)
{
	CBSP_NodeZdk* pNodes = GetNodeCache();
	CFlagMarks Marks = {pNodes};
	if (_iNode > 0 && _iNode < m_lNodes.Len())
		ClearMarks_r(pNodes, _iNode, Marks);
}

void CXR_BSP_Model::ClearNodeMarks_r(int _iNode, uint16* _pMarks)
{
	CListMarks Marks = {_pMarks};
	if (_iNode > 0 && _iNode < m_lNodes.Len())
		ClearMarks_r(GetNodeCache(), _iNode, Marks);
}

void CXR_BSP_Model::Light_MarkNodes_r(int _iNode, const CVec3Dfp64* _pPoints, int _nPoints)
{
	CFlagMarks Marks = {GetNodeCache()};
	if (_iNode > 0 && _iNode < m_lNodes.Len())
		MarkNodes_r(GetNodeCache(), GetPlaneCache(), _iNode, _pPoints, _nPoints, Marks);
}

void CXR_BSP_Model::Light_MarkNodes_r(int _iNode, const CVec3Dfp64* _pPoints, int _nPoints, uint16* _pMarks)
{
	CListMarks Marks = {_pMarks};
	if (_iNode > 0 && _iNode < m_lNodes.Len())
		MarkNodes_r(GetNodeCache(), GetPlaneCache(), _iNode, _pPoints, _nPoints, Marks);
}

void CXR_BSP_Model::Light_LinkMarkedNodes_r(int _iNode, int _iParent, int _Side)
{
	CFlagMarks Marks = {GetNodeCache()};
	if (_iNode > 0 && _iNode < m_lNodes.Len())
		LinkMarked_r(GetNodeCache(), _iNode, _iParent, _Side, Marks);
}

void CXR_BSP_Model::Light_LinkMarkedNodes_r(int _iNode, int _iParent, int _Side, const uint16* _pMarks)
{
	CConstListMarks Marks = {_pMarks};
	if (_iNode > 0 && _iNode < m_lNodes.Len())
		LinkMarked_r(GetNodeCache(), _iNode, _iParent, _Side, Marks);
}

int CXR_BSP_Model::Light_FindSplitNode(const CVec3Dfp64* _pPoints, int _nPoints)
{
	if (m_lNodes.Len() < 2)
		return 0;
	const CBSP_NodeZdk* pNodes = GetNodeCache();
	const CPlane3Dfp64* pPlanes = GetPlaneCache();
	int iNode = 1;
	while (iNode && pNodes[iNode].IsNode())
	{
		const CBSP_NodeZdk& Node = pNodes[iNode];
		int Sides = PointSides(pPlanes[Node.m_iPlane], _pPoints, _nPoints);
		if (Sides == 3)
			return iNode;
		iNode = (Sides & 1) ? Node.m_iFront : Node.m_iBack;
	}
	return iNode;
}

bool Light_BoxOutsidePlanes(const CBox3Dfp64& _Box, const CPlane3Dfp64* _pPlanes, int _nPlanes)
{
	CVec3Dfp64 lCorners[8];
	_Box.GetVertices(lCorners);
	for (int p = 0; p < _nPlanes; p++)
	{
		int c = 0;
		while (c < 8 && _pPlanes[p].Distance(lCorners[c]) >= 0.0)
			c++;
		if (c == 8)
			return false;
	}
	return true;
}

void CXR_BSP_Model::Light_Finish(int32)
{
	// The timed section holds no work: the figure is the cost of two clock reads.
	const int64 Start = MRTC_SystemInfo::OS_Clock();
	const int64 End = MRTC_SystemInfo::OS_Clock();
	const fp64 Frequency = fp64(MRTC_GetSystemInfo().m_CPUFrequency64);
	const fp64 Ms = (Frequency > 0.0) ? fp64(End - Start) / Frequency * 1000.0 : 0.0;
	LogToSystemLog(CStr("%s %0.2f ms", "Total: ", Ms));
}
