// Walks over the BSP node tree. Every walk checks node and plane indices against the
// arrays and ends its branch at a bad one, so a damaged tree cannot send it outside.
#include "WBSPTree.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "MRTC_Str.h"

namespace
{
// Queries that follow one path from the root share Descend and differ only in the visitor they
// pass, while region walks recurse into both children and leave XW_NODE_ENABLED on the nodes they
// reach. That mark is the state the walks share: a region is marked first, then counted or linked
// into bound nodes, and then cleared from the top with DisableTree. CheckTree_r borrows the same
// bit to know the nodes of its current path, so it needs a tree without marks at the start. The
// flood fills leave the tree's child links alone and move from structure leaf to structure leaf
// through portals.
const fp32 TREE_EPSILON = 0.001f;
}

// The visitor decides both where to stop and which child comes next. _bNodeAtEnd sets what a path
// without a stop reports: the portal-leaf searches need -1, since 0 is a usable portal-leaf index,
// while the node searches give 0 for no node.
template <class TVisit>
int CBSP_Tree::Descend(TVisit _Visit, bool _bNodeAtEnd) const
{
	// _Visit (node index, node, next out) answers true with the result in next, or
	// false with the child to go on with. A path is at most as long as the node list;
	// the bound stops a looping tree.
	int i = 1;
	for (int nLeft = m_nNodes; ValidNode(i) && nLeft > 0; nLeft--)
	{
		int Next = 0;
		if (_Visit(i, m_pNodes[i], Next))
			return Next;
		i = Next;
	}
	if (!_bNodeAtEnd)
		return -1;
	// A child link of 0 or outside the list gives 0 here. A valid index means the step bound ran
	// out, and the node reached by then is the answer.
	return ValidNode(i) ? i : 0;
}

int CBSP_Tree::GetLeaf(const CVec3Dfp32& _p) const
{
	return Descend(
		[&](int _i, const CBSP_Node& _N, int& _Next) {
			const CPlane3Dfp32* pP = PlaneOf(_N);
			// A node whose plane index is outside the list cannot choose a side, so it ends the
			// path just as a leaf does.
			if (_N.IsLeaf() || !pP)
				return (_Next = _i), true;
			_Next = (pP->Distance(_p) < 0.0f) ? _N.m_iNodeBack : _N.m_iNodeFront;
			return false;
		},
		true);
}

int CBSP_Tree::FindPortalLeaf(const CVec3Dfp32& _p, bool _bStructure) const
{
	return Descend(
		[&](int _i, const CBSP_Node& _N, int& _Next) {
			// The flags are tested before IsLeaf because a flagged node can still have a plane and
			// children. The search stops at the first flagged node from the root, not at the
			// bottom of the tree.
			if (_bStructure ? IsStructureLeaf(_N) : (_N.m_Flags & XW_NODE_LEAF) != 0)
				return (_Next = _bStructure ? int(_N.m_iPortalLeaf) : _i), true;
			const CPlane3Dfp32* pP = PlaneOf(_N);
			if (_N.IsLeaf() || !pP)
				return (_Next = -1), true;
			_Next = (pP->Distance(_p) < 0.0f) ? _N.m_iNodeBack : _N.m_iNodeFront;
			return false;
		},
		false);
}

int CBSP_Tree::GetPortalLeaf(const CVec3Dfp32& _p) const
{
	return FindPortalLeaf(_p, false);
}

int CBSP_Tree::GetStructurePortalLeaf(const CVec3Dfp32& _p) const
{
	return FindPortalLeaf(_p, true);
}

int CBSP_Tree::GetFirstSplitNode_Sphere(const CVec3Dfp32& _Centre, fp32 _Radius) const
{
	return Descend(
		[&](int _i, const CBSP_Node& _N, int& _Next) {
			const CPlane3Dfp32* pP = PlaneOf(_N);
			if (_N.IsLeaf() || !pP)
				return (_Next = _i), true;
			const fp32 d = pP->Distance(_Centre);
			// Both comparisons are strict, so a sphere that only touches the plane does not
			// straddle it: with radius 10, a distance of 9 stops here, 10 goes on to the front and
			// -10 to the back.
			if (d > -_Radius && d < _Radius)
				return (_Next = _i), true;
			_Next = (d > 0.0f) ? _N.m_iNodeFront : _N.m_iNodeBack;
			return false;
		},
		true);
}

int CBSP_Tree::PolySides(const CPlane3Dfp32& _Plane, const CVec3Dfp32* _pV, int _nV) const
{
	int Sides = 0;
	// The loop ends once both bits are set, as more points cannot change the answer. Points within
	// 0.001 of the plane set no bit, so a polygon lying in the plane gives 0.
	for (int v = 0; v < _nV && Sides != 3; v++)
	{
		const fp32 d = _Plane.Distance(_pV[v]);
		if (d > TREE_EPSILON)
			Sides |= 1;
		else if (d < -TREE_EPSILON)
			Sides |= 2;
	}
	return Sides;
}

int CBSP_Tree::FirstSplitPoly(const CVec3Dfp32* _pV, int _nV, bool _bStructure) const
{
	return Descend(
		[&](int _i, const CBSP_Node& _N, int& _Next) {
			const CPlane3Dfp32* pP = PlaneOf(_N);
			// The structure form stops at a structure leaf even when that node has children, so
			// its answer never lies below one.
			if (_N.IsLeaf() || !pP || (_bStructure && IsStructureLeaf(_N)))
				return (_Next = _i), true;
			const int Sides = PolySides(*pP, _pV, _nV);
			if (Sides == 3)
				return (_Next = _i), true;
			// Only 0, 1 or 2 is left here. A set with points in front goes to the front; one
			// behind, wholly in the plane or empty goes to the back.
			_Next = (Sides & 1) ? _N.m_iNodeFront : _N.m_iNodeBack;
			return false;
		},
		true);
}

int CBSP_Tree::GetFirstSplitNode_Polyhedron(const CVec3Dfp32* _pV, int _nV) const
{
	return FirstSplitPoly(_pV, _nV, false);
}

int CBSP_Tree::Structure_GetFirstSplitNode_Polyhedron(const CVec3Dfp32* _pV, int _nV) const
{
	return FirstSplitPoly(_pV, _nV, true);
}

void CBSP_Tree::EnableTreeFromNode(int _iNode)
{
	EnableTreeFlagFromNode(_iNode, XW_NODE_ENABLED);
}

// Climbs the parent links until the root's parent of 0 ends the walk. A node that already has the
// mark stops it early, on the rule that its ancestors were marked with it. When _Flags holds
// several bits, one of them being set is enough to stop.
void CBSP_Tree::EnableTreeFlagFromNode(int _iNode, int _Flags)
{
	for (int nLeft = m_nNodes; ValidNode(_iNode) && nLeft > 0; nLeft--)
	{
		CBSP_Node& N = m_pNodes[_iNode];
		if (N.m_Flags & _Flags)
			return;
		N.m_Flags |= uint16(_Flags);
		_iNode = N.m_iNodeParent;
	}
}

void CBSP_Tree::DisableTree(int _iNode)
{
	DisableTreeFlag(_iNode, XW_NODE_ENABLED);
}

void CBSP_Tree::DisableTreeFlag(int _iNode, int _Flags)
{
	// Clearing the mark before descending makes the walk end on any loop.
	if (!ValidNode(_iNode))
		return;
	CBSP_Node& N = m_pNodes[_iNode];
	// An unmarked node hides its whole subtree, so this clears only marks joined to _iNode by an
	// unbroken chain of marked nodes. The marking walks build such chains downwards from their
	// start node.
	if (!(N.m_Flags & _Flags))
		return;
	N.m_Flags &= uint16(~_Flags);
	if (N.IsNode())
	{
		DisableTreeFlag(N.m_iNodeFront, _Flags);
		DisableTreeFlag(N.m_iNodeBack, _Flags);
	}
}

void CBSP_Tree::EnableTreeFromNode_Sphere(int _iNode, const CVec3Dfp32& _Centre, fp32 _Radius)
{
	EnableSphere(_iNode, _Centre, _Radius, m_nNodes);
}

// The node is marked before its plane is tested, so every marked node below _iNode has a marked
// parent. The ancestors of _iNode are not touched; EnableTreeFromNode marks those.
void CBSP_Tree::EnableSphere(int _iNode, const CVec3Dfp32& _Centre, fp32 _Radius, int _DepthLeft)
{
	// A path is never longer than the node list; the bound stops a looping tree.
	if (!ValidNode(_iNode) || _DepthLeft <= 0)
		return;
	CBSP_Node& N = m_pNodes[_iNode];
	N.m_Flags |= XW_NODE_ENABLED;
	const CPlane3Dfp32* pP = PlaneOf(N);
	if (N.IsLeaf() || !pP)
		return;
	const fp32 d = pP->Distance(_Centre);
	// The two tests are independent and a straddling sphere passes both: with radius 5, a distance
	// of 3 enters both children, while 5 enters only the front and -5 only the back.
	if (d > -_Radius)
		EnableSphere(N.m_iNodeFront, _Centre, _Radius, _DepthLeft - 1);
	if (d < _Radius)
		EnableSphere(N.m_iNodeBack, _Centre, _Radius, _DepthLeft - 1);
}

void CBSP_Tree::EnablePoly(int _iNode, const CVec3Dfp32* _pV, int _nV, bool _bStructure, int _DepthLeft)
{
	if (!ValidNode(_iNode) || _DepthLeft <= 0)
		return;
	CBSP_Node& N = m_pNodes[_iNode];
	N.m_Flags |= XW_NODE_ENABLED;
	const CPlane3Dfp32* pP = PlaneOf(N);
	if (N.IsLeaf() || !pP || (_bStructure && IsStructureLeaf(N)))
		return;
	// Each side that holds a point is entered, so a straddling set goes down both. Points within
	// the tolerance of the plane open neither side by themselves.
	const int Sides = PolySides(*pP, _pV, _nV);
	if (Sides & 1)
		EnablePoly(N.m_iNodeFront, _pV, _nV, _bStructure, _DepthLeft - 1);
	if (Sides & 2)
		EnablePoly(N.m_iNodeBack, _pV, _nV, _bStructure, _DepthLeft - 1);
}

void CBSP_Tree::EnableTreeFromNode_Polyhedron(int _iNode, const CVec3Dfp32* _pV, int _nV)
{
	EnablePoly(_iNode, _pV, _nV, false, m_nNodes);
}

void CBSP_Tree::Structure_EnableTreeFromNode_Polyhedron(int _iNode, const CVec3Dfp32* _pV, int _nV)
{
	EnablePoly(_iNode, _pV, _nV, true, m_nNodes);
}

// _Found collects the leaf kinds met on the way down, 1 for structure and 2 for navigation. It is
// passed by value, so what one branch finds does not count for its sibling. A bad index, a wrong
// parent link or a loop makes the result false; findings about leaf kinds are only logged.
bool CBSP_Tree::CheckTree_r(int _iNode, int _iParent, int _Found)
{
	// A link of 0 is an empty branch and passes without asking for any leaf kinds.
	if (_iNode == 0)
		return true;
	if (!ValidNode(_iNode))
	{
		LogToSystemLog(CStr("(CheckTree) Node %d out of range. (%d nodes)", _iNode, m_nNodes));
		return false;
	}
	CBSP_Node& N = m_pNodes[_iNode];
	N.m_Flags |= XW_NODE_ENABLED;
	if (N.m_iNodeParent != _iParent)
	{
		LogToSystemLog(CStr("(CheckTree) Node %d, parent-node missmatch, parent %d", _iNode, int(N.m_iNodeParent)));
		if (_iParent)
		{
			const CBSP_Node& P = m_pNodes[_iParent];
			LogToSystemLog(CStr("(CheckTree) Parent node %d, children %d, %d", _iParent, int(P.m_iNodeFront),
								int(P.m_iNodeBack)));
		}
		return false;
	}
	if (N.m_Flags & XW_NODE_LEAF)
	{
		if (N.m_Flags & XW_NODE_NAVIGATION)
		{
			if (_Found & 2)
				LogToSystemLog(CStr("(CheckTree) More than one navigation-leaf in branch. (iNode %d)", _iNode));
			_Found |= 2;
		}
		if (N.m_Flags & XW_NODE_STRUCTURE)
		{
			if (_Found & 1)
				LogToSystemLog(CStr("(CheckTree) More than one structure-leaf in branch. (iNode %d)", _iNode));
			_Found |= 1;
		}
	}
	if (N.IsNode())
	{
		bool bOk = true;
		const int iFront = N.m_iNodeFront, iBack = N.m_iNodeBack;
		// Only nodes on the current path carry the mark, so a marked child is an ancestor or the
		// node itself.
		const bool bFrontLoop = ValidNode(iFront) && (m_pNodes[iFront].m_Flags & XW_NODE_ENABLED);
		const bool bBackLoop = ValidNode(iBack) && (m_pNodes[iBack].m_Flags & XW_NODE_ENABLED);
		if (bFrontLoop)
		{
			LogToSystemLog(CStr("(CheckTree) Node %d front-links to ancestor node %d", _iNode, iFront));
			bOk = false;
		}
		if (bBackLoop)
		{
			LogToSystemLog(CStr("(CheckTree) Node %d Back-links to ancestor node %d", _iNode, iBack));
			bOk = false;
		}
		// A link to an ancestor is not followed: the walk would never end.
		const bool bFront = bFrontLoop || CheckTree_r(iFront, _iNode, _Found);
		// The back child is walked even after the front has failed, so one run logs the findings
		// of both sides.
		const bool bBack = bBackLoop || CheckTree_r(iBack, _iNode, _Found);
		// The mark is removed on the way up, so it stands only for the path from the root to the
		// node being checked.
		N.m_Flags &= uint16(~XW_NODE_ENABLED);
		return bOk && bFront && bBack;
	}
	if (!(_Found & 1))
		LogToSystemLog(CStr("(CheckTree) No structure-leaf in branch. (iNode %d)", _iNode));
	if (!(_Found & 2))
		LogToSystemLog(CStr("(CheckTree) No navigation-leaf in branch. (iNode %d)", _iNode));
	N.m_Flags &= uint16(~XW_NODE_ENABLED);
	return true;
}

int CBSP_Tree::CountFaces_r(int _iNode) const
{
	return CountLeaves(_iNode, false, m_nNodes);
}

int CBSP_Tree::CountEnabledLeaves_r(int _iNode) const
{
	return CountLeaves(_iNode, true, m_nNodes);
}

int CBSP_Tree::CountLeaves(int _iNode, bool _bEnabled, int _DepthLeft) const
{
	if (!ValidNode(_iNode) || _DepthLeft <= 0)
		return 0;
	const CBSP_Node& N = m_pNodes[_iNode];
	// An unmarked node cuts off its subtree, so a marked leaf below it is not counted.
	if (_bEnabled && !(N.m_Flags & XW_NODE_ENABLED))
		return 0;
	if (N.IsLeaf())
		return _bEnabled ? 1 : N.m_nFaces;
	return CountLeaves(N.m_iNodeFront, _bEnabled, _DepthLeft - 1) + CountLeaves(N.m_iNodeBack, _bEnabled, _DepthLeft - 1);
}

void CBSP_Tree::SetBoundLink(int _iParent, int _Side, int _iNode)
{
	// The top call passes parent 0, which has no link to write, so the start node itself is
	// recorded nowhere.
	if (!ValidNode(_iParent))
		return;
	if (_Side == 1)
		m_pNodes[_iParent].m_iBoundNodeFront = uint16(_iNode);
	else if (_Side == 2)
		m_pNodes[_iParent].m_iBoundNodeBack = uint16(_iNode);
}

void CBSP_Tree::InitBound(int _iNode, int _iParent, int _Side, bool _bStructure, int _DepthLeft)
{
	if (_DepthLeft <= 0)
		return;
	// Node 0 ends a branch with a link of 0 (node 0's record reads as a leaf); an index
	// past the list is stored as 0 too.
	if (!ValidNode(_iNode))
	{
		SetBoundLink(_iParent, _Side, 0);
		return;
	}
	const CBSP_Node& N = m_pNodes[_iNode];
	// The structure form also ends at a plain leaf: its child words hold a face count
	// and a medium, not nodes.
	if (N.IsLeaf() || (_bStructure && IsStructureLeaf(N)))
	{
		SetBoundLink(_iParent, _Side, _iNode);
		return;
	}
	const int f = N.m_iNodeFront, b = N.m_iNodeBack;
	// A link of 0 passes, so a node with one marked child and one empty side is kept, and its
	// empty side gets a bound link of 0.
	auto Passes = [&](int _i) { return _i == 0 || (ValidNode(_i) && (m_pNodes[_i].m_Flags & XW_NODE_ENABLED)); };
	// When one child does not pass, the node is left out by handing its own parent and side on to
	// the other child. If node 1 keeps both children 2 and 3, and node 2 has an unmarked child 4
	// and a marked leaf 5, the front bound link of node 1 becomes 5.
	if (!Passes(f))
	{
		if (b == 0 && _bStructure)
			return;
		InitBound(b, _iParent, _Side, _bStructure, _DepthLeft - 1);
	}
	else if (!Passes(b))
		InitBound(f, _iParent, _Side, _bStructure, _DepthLeft - 1);
	else
	{
		SetBoundLink(_iParent, _Side, _iNode);
		InitBound(f, _iNode, 1, _bStructure, _DepthLeft - 1);
		InitBound(b, _iNode, 2, _bStructure, _DepthLeft - 1);
	}
}

void CBSP_Tree::InitBoundNodesFromEnabledNodes(int _iNode, int _iParent, int _Side)
{
	InitBound(_iNode, _iParent, _Side, false, m_nNodes);
}

void CBSP_Tree::Structure_InitBoundNodesFromEnabledNodes(int _iNode, int _iParent, int _Side)
{
	InitBound(_iNode, _iParent, _Side, true, m_nNodes);
}

void CBSP_Tree::FloodFill(int _iNode, int _Flags, int _MediumMask, bool _bEnable, const char* _pName)
{
	if (!ValidNode(_iNode))
		return;
	CBSP_Node& N = m_pNodes[_iNode];
	// The mark is set before the portals are followed, so every node is entered once.
	if (_bEnable ? (N.m_Flags & _Flags) != 0 : (N.m_Flags & _Flags) == 0)
		return;
	if (!IsStructureLeaf(N))
	{
		ConsoleWrite(CStr("(CXR_Model_BSP::%s) Node %d was not a structure-leaf.", _pName, _iNode));
		return;
	}
	const int iPL = N.m_iPortalLeaf;
	// The constructor leaves the portal lists empty, so they must be set before a flood fill; with
	// a count of 0 even portal leaf 0 raises this error.
	if (iPL >= m_nPortalLeaves)
		ThrowError_static(_pName, CStr("Portal leaf out of range. %d/%d", iPL, m_nPortalLeaves).Str());
	const CBSP_PortalLeaf& PL = m_pPortalLeaves[iPL];
	// The medium limits only the enabling fill, and it applies to the start leaf too. The
	// disabling fill passes a mask of 0 and is limited by the marks alone, so it follows marked
	// leaves whatever their medium.
	if (_bEnable && !(PL.m_ContainsMedium & uint32(_MediumMask)))
		return;
	if (_bEnable)
		N.m_Flags |= uint16(_Flags);
	else
		N.m_Flags &= uint16(~_Flags);
	for (int p = 0; p < PL.m_nPortals; p++)
	{
		const int ii = PL.m_iiPortals + p;
		if (ii >= m_nPortalIndices)
			ThrowError_static(_pName, CStr("Portal index out of range. %d/%d", ii, m_nPortalIndices).Str());
		const int iPortal = m_piPortals[ii];
		if (iPortal >= m_nPortals)
			ThrowError_static(_pName, CStr("Portal out of range. %d/%d", iPortal, m_nPortals).Str());
		const CBSP_Portal& P = m_pPortals[iPortal];
		// A portal names the nodes on both of its sides in no fixed order relative to this leaf,
		// so the side that is not this node is the neighbour.
		const int iOther = (P.m_iNodeFront == _iNode) ? P.m_iNodeBack : P.m_iNodeFront;
		FloodFill(iOther, _Flags, _MediumMask, _bEnable, _pName);
	}
}

void CBSP_Tree::EnableWithPortalFloodFill(int _iNode, int _Flags, int _MediumMask)
{
	FloodFill(_iNode, _Flags, _MediumMask, true, "EnableWithPortalFloodFill");
}

void CBSP_Tree::DisableWithPortalFloodFill(int _iNode, int _Flags)
{
	FloodFill(_iNode, _Flags, 0, false, "DisableWithPortalFloodFill");
}
