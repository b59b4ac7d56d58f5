// The portal graph of the world model's structure tree: CPortal, the node lists the
// portals are linked into, and Portal_Build with its steps (root portals, the cut down
// the tree, removal of the portals of void leaves, step heights for navigation, and the
// match of the map's user portals). All geometry is double precision.
#include "XWBSPModel.h"
#include "XWXMP.h"

#include "MMath_Clip.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cmath>

namespace
{
// Serves as a distance to a plane and, in IsCoplanar, also as the allowed deviation of a dot
// product from 1.
constexpr fp64 g_PortalPlaneEpsilon = 0.001; // a point on a plane
constexpr fp64 g_StepFaceEpsilon = 0.01;     // a portal lying on a face of its leaf's solid

// Turning a plane round swaps its front and back. CutFace keeps the part in front, so passing it a
// negated plane keeps the part behind.
CPlane3Dfp64 Negated(const CPlane3Dfp64& _Plane)
{
	return CPlane3Dfp64(-_Plane.n, -_Plane.d);
}

// Only logs; CreateFromPlane goes on with the winding it has, so one bad plane can log several
// cases.
void LogPrecisionProblem(int _Case)
{
	LogToSystemLog(CStr("WARNING: Precision problem in CPortal::CreateFromPlane, Case %d. May be caused by unsnapped geometry.", _Case));
}
} // namespace

// ---------------------------------------------------------------------------------
// CPortal
// ---------------------------------------------------------------------------------
CPortal::CPortal()
	: m_iPlane(0), m_iNodeFront(0), m_iNodeBack(0), m_iXWPortal(-1), m_UserPortalID(0), m_Flags(0),
	  m_pPrevFront(nullptr), m_pPrevBack(nullptr)
{
}

// The axis u is chosen so that it can't be parallel to n: y is taken only when |n.x| > |n.y|, z
// only when |n.y| > |n.z|, and x when z is the largest component or ties for it. The cross product
// therefore has a usable length for any unit normal. For n = (0, 0, 1) u is the x axis, A points
// along -y and B along +x.
void CPortal::CreateFromPlane(int _iPlane, const CPlane3Dfp64& _Plane)
{
	m_iPlane = _iPlane;
	m_iNodeFront = 0;
	m_iNodeBack = 0;

	const CVec3Dfp64& n = _Plane.n;
	CVec3Dfp64 u(1, 0, 0);
	if (std::fabs(n.x) > std::fabs(n.y))
		u = CVec3Dfp64(0, 1, 0);
	else if (std::fabs(n.y) > std::fabs(n.z))
		u = CVec3Dfp64(0, 0, 1);

	CVec3Dfp64 A, B;
	u.CrossProduct(n, A);
	A.Normalize();
	A *= 1000000.0;
	n.CrossProduct(A, B);
	B.Normalize();
	B *= 1000000.0;
	// The point of the plane nearest the origin, provided n has unit length: n . O + d = -d + d =
	// 0. For n = (0, 0, 1) and d = -64 it is (0, 0, 64).
	const CVec3Dfp64 O = n * -_Plane.d;

	m_lVertices.SetLen(4);
	m_lVertices[0] = O + A;
	m_lVertices[1] = O + B;
	m_lVertices[2] = O - A;
	m_lVertices[3] = O - B;

	// Self-checks: a plane that is not of unit length, or not finite, does not hold the
	// square it was asked for.
	if (!(std::fabs(_Plane.Distance(O)) <= 0.001))
		LogPrecisionProblem(1);
	// One normal's length above the plane, so about 1 for a unit normal. The comparisons are
	// written negated so that a NaN, which fails every comparison, is reported too.
	const fp64 dAbove = _Plane.Distance(O + n);
	if (!(dAbove > 0.0))
	{
		LogPrecisionProblem(2);
		LogPrecisionProblem(3);
	}
	if (!(dAbove > 0.01))
		LogPrecisionProblem(4);
	for (int i = 0; i < 4; i++)
		if (!(std::fabs(_Plane.Distance(m_lVertices[i])) <= 0.001))
			LogPrecisionProblem(5);
}

// Winding and nodes are reversed together, so a portal with front 5 and back 8 becomes one with
// front 8 and back 5. As m_iPlane stays, the winding of a reversed copy faces against the plane it
// names.
spCPortal CPortal::Duplicate(bool _bReverse) const
{
	spCPortal spPortal = new CPortal; // null when memory is exhausted
	if (!spPortal)
		ThrowMemError("Duplicate");
	const int nV = m_lVertices.Len();
	spPortal->m_lVertices.SetLen(nV);
	for (int i = 0; i < nV; i++)
		spPortal->m_lVertices[i] = m_lVertices[_bReverse ? nV - 1 - i : i];
	spPortal->m_iPlane = m_iPlane;
	spPortal->m_iNodeFront = _bReverse ? m_iNodeBack : m_iNodeFront;
	spPortal->m_iNodeBack = _bReverse ? m_iNodeFront : m_iNodeBack;
	return spPortal;
}

// Both pieces start as full copies and each loses the side it must not keep. They still name the
// original's nodes but are in no list; Portal_AddToNodes gives them their new nodes.
void CPortal::Cut(const CPlane3Dfp64& _Plane, spCPortal& _spFront, spCPortal& _spBack) const
{
	_spFront = Duplicate(false);
	_spBack = Duplicate(false);
	CutFace(_spFront->m_lVertices, _Plane);
	CutFace(_spBack->m_lVertices, Negated(_Plane));
	if (_spFront->m_lVertices.Len() < 3)
		_spFront = nullptr;
	if (_spBack->m_lVertices.Len() < 3)
		_spBack = nullptr;
}

// Works in place and may leave fewer than 3 vertices. Unlike Cut it doesn't signal that, so the
// caller has to check the length.
void CPortal::CutByPlane(const CPlane3Dfp64& _Plane, bool _bKeepFront)
{
	CutFace(m_lVertices, _bKeepFront ? _Plane : Negated(_Plane));
}

// A portal sits in two lists, and _iNode decides which of its two links is followed. The pointer
// returned is not counted: a caller that unlinks portals during the walk must hold the next one in
// a spCPortal and fetch it before the nodes change.
CPortal* CPortal::GetNext(int _iNode) const
{
	if (_iNode == m_iNodeFront)
		return m_spNextFront;
	if (_iNode == m_iNodeBack)
		return m_spNextBack;
	ThrowError("GetNext", CStr("Portal is not facing node. (%d, iF %d, iB %d)", _iNode, m_iNodeFront, m_iNodeBack).Str());
}

// Every point has distance 0 to the zero plane, so a caller must check for three vertices before
// it trusts a distance; IsCoplanar does so first.
CPlane3Dfp64 CPortal::GetWindingPlane() const
{
	CPlane3Dfp64 Plane(CVec3Dfp64(0, 0, 0), 0);
	if (m_lVertices.Len() >= 3)
		Plane.Create(m_lVertices[0], m_lVertices[1], m_lVertices[2]);
	return Plane;
}

// One vertex of the other portal fixes the offset and the normals fix the direction. The inner
// absolute value lets opposed normals pass (a dot product of -1 gives 1 - 1 = 0). A tolerance of
// 0.001 on the cosine allows about 2.5 degrees between the planes.
bool CPortal::IsCoplanar(const CPortal& _Other) const
{
	if (m_lVertices.Len() < 3 || _Other.m_lVertices.Len() < 3)
		return false;
	const CPlane3Dfp64 P = GetWindingPlane();
	if (!(std::fabs(P.Distance(_Other.m_lVertices[0])) < g_PortalPlaneEpsilon))
		return false;
	const CPlane3Dfp64 Q = _Other.GetWindingPlane();
	return std::fabs(std::fabs(P.n.Dot(Q.n)) - 1.0) < g_PortalPlaneEpsilon;
}

// Dropping a head alone would release its portal, which would release the next one, and so on, one
// nested call per portal. Cutting each link before its portal is let go keeps the depth constant
// for lists of any length.
void Portal_ReleaseHeads(CPortalHeads& _lHeads)
{
	const int nHeads = _lHeads.Len();
	for (int i = 0; i < nHeads; i++)
	{
		// Walk the list cutting each link behind us; a portal that is also in another
		// list keeps its link there until that list is cut.
		spCPortal spPortal = _lHeads[i];
		_lHeads[i] = nullptr;
		while (spPortal)
		{
			// Stays null when the portal names node i on neither side, which ends the walk.
			spCPortal spNext;
			if (spPortal->m_iNodeFront == i && i != 0)
			{
				spNext = spPortal->m_spNextFront;
				spPortal->m_spNextFront = nullptr;
				spPortal->m_pPrevFront = nullptr;
			}
			else if (spPortal->m_iNodeBack == i && i != 0)
			{
				spNext = spPortal->m_spNextBack;
				spPortal->m_spNextBack = nullptr;
				spPortal->m_pPrevBack = nullptr;
			}
			spPortal = spNext;
		}
	}
	_lHeads.Clear();
}

// ---------------------------------------------------------------------------------
// Linking
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Portal_AddToNodes(int _iFront, int _iBack, CPortal* _pPortal)
{
	// These checks come before any link is touched, so a refused portal leaves the lists as they
	// were. Node 0 is accepted on either side, or on both, and simply gets no link.
	if (_pPortal->IsLinked())
		ThrowError("Portal_AddToNodes", "Portal already linked!");
	const int nHeads = m_lspPortalsA.Len();
	if (_iFront < 0 || _iFront >= nHeads || _iBack < 0 || _iBack >= nHeads)
		ThrowError("Portal_AddToNodes",
			CStr("Node out of range. (iF %d, iB %d, %d node lists)", _iFront, _iBack, nHeads).Str());
	if (_iFront == _iBack && _iFront != 0)
		ThrowError("Portal_AddToNodes", CStr("A portal cannot face node %d on both sides.", _iFront).Str());

	// The links are set first, the nodes last, as the old head is told apart by its own
	// nodes.
	auto Link = [&](int _iNode, spCPortal& _spNext, const char* _pFault) {
		// The portal becomes the new head. _spNext takes its reference to the old head before the
		// head entry is overwritten, as that entry may hold the only other one.
		CPortal* pHead = m_lspPortalsA[_iNode];
		_spNext = pHead;
		m_lspPortalsA[_iNode] = _pPortal;
		if (!pHead)
			return;
		if (pHead->m_iNodeFront == _iNode)
			pHead->m_pPrevFront = _pPortal;
		else if (pHead->m_iNodeBack == _iNode)
			pHead->m_pPrevBack = _pPortal;
		else
			ThrowError("Portal_AddToNode", _pFault);
	};
	if (_iFront)
		Link(_iFront, _pPortal->m_spNextFront, "Fucked up linking. (1)");
	if (_iBack)
		Link(_iBack, _pPortal->m_spNextBack, "Fucked up linking. (2)");
	_pPortal->m_iNodeFront = _iFront;
	_pPortal->m_iNodeBack = _iBack;
}

void CXR_BSP_Model::Portal_RemoveFromNodes(CPortal* _pPortal)
{
	// The list's reference is held until the portal is fully unlinked.
	spCPortal spKeep = _pPortal;

	// Takes the portal out of the list of _iNode, where its links are _spNext / _pPrev.
	// A neighbour's link for the list is told by the neighbour's own node fields.
	auto Unlink = [&](int _iNode, spCPortal& _spNext, CPortal*& _pPrev, const char* _pPrevFault, const char* _pNextFault,
					  const char* _pHeadFault) {
		// With A, B, C in the list and B taken out, r is A and s is C: A's next link becomes C and
		// C's previous link becomes A. Without an r the portal must be the head, and s, which may
		// be null, takes its place.
		CPortal* r = _pPrev;
		spCPortal s = _spNext;
		if (r)
		{
			// The neighbour may have _iNode on its front or its back, so its link is found by node
			// and target together. Both must agree, or the list is broken and the removal is
			// refused.
			spCPortal* pLink = nullptr;
			if (r->m_iNodeFront == _iNode && r->m_spNextFront == _pPortal)
				pLink = &r->m_spNextFront;
			else if (r->m_iNodeBack == _iNode && r->m_spNextBack == _pPortal)
				pLink = &r->m_spNextBack;
			if (!pLink)
				ThrowError("Portal_RemoveFromNodes", _pPrevFault);
			*pLink = s;
		}
		else if (_iNode)
		{
			// Node 0 has no list, so a portal's outside is passed over by the test above.
			if (_iNode >= m_lspPortalsA.Len() || m_lspPortalsA[_iNode] != _pPortal)
				ThrowError("Portal_RemoveFromNodes", _pHeadFault);
			m_lspPortalsA[_iNode] = s;
		}
		if (s)
		{
			if (s->m_iNodeFront == _iNode && s->m_pPrevFront == _pPortal)
				s->m_pPrevFront = r;
			else if (s->m_iNodeBack == _iNode && s->m_pPrevBack == _pPortal)
				s->m_pPrevBack = r;
			else
				ThrowError("Portal_RemoveFromNodes", r ? _pNextFault : _pHeadFault);
		}
	};
	// The two lists are independent: each call uses only the links that belong to its own node.
	Unlink(_pPortal->m_iNodeFront, _pPortal->m_spNextFront, _pPortal->m_pPrevFront, "Fucked up linking. (2a)",
		"Fucked up linking. (2b)", "Fucked up linking. (1b)");
	Unlink(_pPortal->m_iNodeBack, _pPortal->m_spNextBack, _pPortal->m_pPrevBack, "Fucked up linking. (4a)",
		"Fucked up linking. (4b)", "Fucked up linking. (3b)");

	// Cleared only once both lists are mended, as Unlink reads these fields. Afterwards IsLinked
	// is false and Portal_AddToNodes accepts the portal again.
	_pPortal->m_spNextFront = nullptr;
	_pPortal->m_spNextBack = nullptr;
	_pPortal->m_pPrevFront = nullptr;
	_pPortal->m_pPrevBack = nullptr;
	_pPortal->m_iNodeFront = 0;
	_pPortal->m_iNodeBack = 0;
}

// Changes only the node numbers within the portals. The head stays at entry _iOld of _lHeads, so
// placing the list under _iNew is left to the caller.
void CXR_BSP_Model::Portal_RenumberNode(int _iOld, int _iNew, CPortalHeads& _lHeads)
{
	if (_iOld <= 0 || _iOld >= _lHeads.Len())
		return;
	CPortal* p = _lHeads[_iOld];
	while (p)
	{
		// Must be read before the number changes: afterwards the portal no longer faces _iOld and
		// GetNext would throw.
		CPortal* pNext = p->GetNext(_iOld);
		if (p->m_iNodeFront == _iOld)
			p->m_iNodeFront = _iNew;
		if (p->m_iNodeBack == _iOld)
			p->m_iNodeBack = _iNew;
		p = pNext;
	}
}

// ---------------------------------------------------------------------------------
// Portal_Build
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Portal_Build(int, uint32 _MediumMask)
{
	// The portal builder works on the structure tree's node list; the portal records
	// name nodes, planes and faces by index.
	LogToSystemLog("Portal_Build...");
	// The tree's root is node 1, as node 0 stands for the outside, so a tree needs at least two
	// entries.
	if (m_lNodes.Len() < 2)
		ThrowError("Portal_Build", CStr("The model has no tree to build portals in. (%d nodes)", m_lNodes.Len()).Str());
	// Drops the graph of an earlier build. The lists are then sized before any portal is made,
	// because Portal_AddToNodes checks nodes against their length.
	Portal_ReleaseHeads(m_lspPortalsA);
	m_lspPortalsA.SetLen(m_lNodes.Len());

	// The graph: the model's box around the root, cut down the tree.
	Portal_CreateRootPortals(1);
	// Afterwards portals are found only in the lists of leaves; Portal_DeleteVoidPortals throws if
	// an inner node still has one.
	Portal_CutNodePortals(1);

	// Only portals between two leaves that can be seen through stay.
	LogToSystemLog("Portal_DeleteVoidPortals...");
	Portal_DeleteVoidPortals(1, _MediumMask);

	if (_MediumMask & XW_MEDIUM_NAVIGATION)
		Portal_CalcStepHeights(1);

	// The count goes to the log only; the matching below doesn't depend on it.
	int nUserPortalFaces = 0;
	const int nFaces = m_lFaces.Len();
	for (int i = 0; i < nFaces; i++)
		if (m_lFaces[i].m_Flags & XW_BSPFACE_USERPORTAL)
			nUserPortalFaces++;
	LogToSystemLog(CStr("Portal_Build (nUserPortalFaces %d)", nUserPortalFaces));
	Portal_MatchUserPortalFaces(1);
}

void CXR_BSP_Model::Portal_CreateRootPortals(int _iRoot)
{
	// The box spans the model's vertices and is widened by 32 units on every side, so that no
	// vertex lies on it. A model without vertices gets the box from -32 to 32.
	CVec3Dfp64 Min(0, 0, 0), Max(0, 0, 0);
	const int nV = m_lVertices.Len();
	if (nV)
	{
		Min = Max = m_lVertices[0];
		for (int i = 1; i < nV; i++)
			for (int k = 0; k < 3; k++)
			{
				Min.k[k] = std::min(Min.k[k], m_lVertices[i].k[k]);
				Max.k[k] = std::max(Max.k[k], m_lVertices[i].k[k]);
			}
	}
	for (int k = 0; k < 3; k++)
	{
		Min.k[k] -= 32.0;
		Max.k[k] += 32.0;
	}

	// x-min, y-min, z-min, x-max, y-max, z-max, each pointing out of the box.
	spCPortal lspRoot[6];
	CPlane3Dfp64 lPlanes[6];
	for (int Side = 0; Side < 2; Side++)
		for (int k = 0; k < 3; k++)
		{
			// With Min.x = -96 the first side has n = (-1, 0, 0) and d = -96, so x = 0 lies at
			// distance -96, behind the plane. The inside is thus behind all six planes, which is
			// why the root is the back node and the outside (0) the front.
			CVec3Dfp64 n(0, 0, 0), p(0, 0, 0);
			n.k[k] = Side ? 1.0 : -1.0;
			p.k[k] = Side ? Max.k[k] : Min.k[k];
			CPlane3Dfp64 Plane(n, -n.Dot(p));
			// The plane joins the model's list because a portal names its plane by index, and
			// Portal_CutNodePortals looks it up there.
			const int iPlane = m_lPlanes.Add(Plane);
			spCPortal spPortal = new CPortal;
			if (!spPortal)
				ThrowMemError("Portal_CreateRootPortals");
			spPortal->CreateFromPlane(iPlane, Plane);
			Portal_AddToNodes(0, _iRoot, spPortal);
			lspRoot[Side * 3 + k] = spPortal;
			lPlanes[Side * 3 + k] = Plane;
		}

	// Each huge square is trimmed to its side of the box by keeping what lies behind the other
	// five planes. The portals are already linked; only their windings change here.
	for (int i = 0; i < 6; i++)
		for (int j = 0; j < 6; j++)
			if (j != i)
				CutFace(lspRoot[i]->m_lVertices, Negated(lPlanes[j]));
	for (int i = 0; i < 6; i++)
		if (lspRoot[i]->m_lVertices.Len() == 0)
			ThrowError("Portal_CreateRootPortals", "Internal error.");
}

// Hands the portals that bound this node's cell down to its children and adds the one that
// separates them. Leaves end the recursion, so a portal is split until it has a leaf, or the
// outside, on both sides.
void CXR_BSP_Model::Portal_CutNodePortals(int _iNode)
{
	if (_iNode < 0 || _iNode >= m_lNodes.Len() || _iNode >= m_lspPortalsA.Len())
		ThrowError("Portal_CutNodePortals", CStr("Node out of range. (%d, %d nodes)", _iNode, m_lNodes.Len()).Str());
	{
		CBSP_NodeZdk& Node = m_lNodes[_iNode];
		if (Node.IsLeaf())
		{
			Node.m_Flags |= XW_BSPNODE_PORTALLEAF;
			return;
		}
		// Node 0 has no portal list, so it can't be divided.
		if (_iNode == 0)
			ThrowError("Portal_CutNodePortals", "Internal error. (2)");
	}
	const CBSP_NodeZdk Node = m_lNodes[_iNode];
	const CPlane3Dfp64 NodePlane = m_lPlanes[Node.m_iPlane];
	const int iFront = Node.m_iFront, iBack = Node.m_iBack;

	spCPortal spNodePortal = new CPortal;
	if (!spNodePortal)
		ThrowMemError("Portal_CutNodePortals");
	// Starts as a square far larger than the model; the portals of the cell then trim it to the
	// cross-section of the cell.
	spNodePortal->CreateFromPlane(Node.m_iPlane, NodePlane);

	// Every portal of the node's cell bounds the node portal and is split between the
	// children.
	spCPortal spPortal = m_lspPortalsA[_iNode];
	while (spPortal)
	{
		// Fetched first, as the removal below clears the links. The pieces go to the children and
		// to the node across, never to this node's list, so the walk isn't disturbed.
		spCPortal spNext = spPortal->GetNext(_iNode);
		const bool bKeepFront = (spPortal->m_iNodeFront == _iNode);
		if (!bKeepFront && spPortal->m_iNodeBack != _iNode)
			ThrowError("Portal_CutNodePortals", "Internal error.");
		// The cell lies on the side of the portal's plane that this node is on, so that side of
		// the node portal is kept.
		spNodePortal->CutByPlane(m_lPlanes[spPortal->m_iPlane], bKeepFront);

		// Has to be read before the removal, which sets both nodes to 0.
		const int iOther = bKeepFront ? spPortal->m_iNodeBack : spPortal->m_iNodeFront;
		Portal_RemoveFromNodes(spPortal);
		spCPortal spFront, spBack;
		// The pieces keep the winding, so the child takes the same side this node had. If this
		// node 4 is in front and 9 behind, children 5 and 6 give the pairs (5, 9) and (6, 9); with
		// 4 behind they give (9, 5) and (9, 6).
		spPortal->Cut(NodePlane, spFront, spBack);
		if (spFront)
		{
			if (bKeepFront)
				Portal_AddToNodes(iFront, iOther, spFront);
			else
				Portal_AddToNodes(iOther, iFront, spFront);
		}
		if (spBack)
		{
			if (bKeepFront)
				Portal_AddToNodes(iBack, iOther, spBack);
			else
				Portal_AddToNodes(iOther, iBack, spBack);
		}
		spPortal = spNext;
	}

	// A node portal that the cell's portals clipped below a polygon separates nothing
	// (the plane does not reach into the cell) and is not linked.
	if (spNodePortal->m_lVertices.Len() >= 3)
		Portal_AddToNodes(iFront, iBack, spNodePortal);
	// Both lists must be complete by now, the node portal included, since it bounds either child.
	// Cutting the front child also replaces portals in the back child's list where the two meet,
	// so the back child's walk starts from the split pieces.
	Portal_CutNodePortals(iFront);
	Portal_CutNodePortals(iBack);
}

// A portal survives only if the mediums on both sides share a bit with _MediumMask. A void leaf
// drops its whole list; another leaf drops just the portals that lead to void, so the order of the
// leaves doesn't matter.
void CXR_BSP_Model::Portal_DeleteVoidPortals(int _iNode, uint32 _MediumMask)
{
	const char* pFunc = "Portal_DeleteVoidPortals";
	if (_iNode < 0 || _iNode >= m_lspPortalsA.Len() || _iNode >= m_lNodes.Len())
		return;
	const CBSP_NodeZdk Node = m_lNodes[_iNode];
	if (Node.IsNode())
	{
		if (_iNode == 0)
			throw CCException(this, pFunc, MRTC_LOCATION, "Internal error. (1)", _iNode);
		if (m_lspPortalsA[_iNode])
			ThrowError(pFunc, "Internal error. (2)");
		Portal_DeleteVoidPortals(Node.m_iFront, _MediumMask);
		Portal_DeleteVoidPortals(Node.m_iBack, _MediumMask);
		return;
	}

	const int nMediums = m_lMediums.Len();
	if (Node.m_iMedium < 0 || Node.m_iMedium >= nMediums)
		ThrowError(pFunc, CStr("Invalid medium index %d, Num mediums %d", Node.m_iMedium, nMediums).Str());
	// Flags 0x4 against a mask of 0x3 give 0, so that leaf is void. A mask of 0 makes every leaf
	// void and removes all portals.
	const bool bVoid = (uint32(m_lMediums[Node.m_iMedium].m_MediumFlags) & _MediumMask) == 0;

	const int nLists = m_lspPortalsA.Len();
	// A counted pointer, because removal takes away the references of both lists while the portal
	// is still in use here.
	spCPortal spPortal = m_lspPortalsA[_iNode];
	while (spPortal)
	{
		const int iF = spPortal->m_iNodeFront, iB = spPortal->m_iNodeBack;
		// A portal naming a node outside the lists would reach the visibility sets and
		// the portal records with a bad index. The nodes are checked before the walk
		// steps on through them.
		if (iF < 0 || iF >= nLists || iF >= m_lNodes.Len())
			ThrowError(pFunc, CStr("(Portal_DelVoid) iNodeFront out of range %d, %d", _iNode, iF).Str());
		if (iB < 0 || iB >= nLists || iB >= m_lNodes.Len())
			ThrowError(pFunc, CStr("(Portal_DelVoid) iNodeBack out of range %d, %d", _iNode, iB).Str());
		if (iF != _iNode && iB != _iNode)
			ThrowError(pFunc, "Internal error.");
		// Node 0 is checked like the others, so the outside must be a leaf with a valid medium as
		// well.
		if (m_lNodes[iF].IsNode())
			ThrowError(pFunc, "Portal front-node is not a leaf.");
		if (m_lNodes[iB].IsNode())
			ThrowError(pFunc, "Portal back-node is not a leaf.");
		spCPortal spNext = spPortal->GetNext(_iNode);

		if (bVoid)
			Portal_RemoveFromNodes(spPortal);
		else
		{
			const bool bOtherIsBack = (iF == _iNode);
			const CBSP_NodeZdk& Other = m_lNodes[bOtherIsBack ? iB : iF];
			if (Other.m_iMedium < 0 || Other.m_iMedium >= nMediums)
			{
				if (bOtherIsBack)
					ThrowError(pFunc, CStr("Invalid medium index %d, case 1, Num mediums %d, Front %d, Back %d",
										  Other.m_iMedium, nMediums, _iNode, Node.m_nFaces)
										  .Str());
				ThrowError(pFunc, CStr("Invalid medium index %d, case 2, Num mediums %d, Node %d, Front %d, Back %d",
									  Other.m_iMedium, nMediums, _iNode, Node.m_nFaces, Node.m_iMedium)
									  .Str());
			}
			if ((uint32(m_lMediums[Other.m_iMedium].m_MediumFlags) & _MediumMask) == 0)
				Portal_RemoveFromNodes(spPortal);
		}
		spPortal = spNext;
	}
}

// ---------------------------------------------------------------------------------
// Step heights
// ---------------------------------------------------------------------------------
fp64 CXR_BSP_Model::Portal_GetStepHeight(const CSolid& _Solid, const CPortal& _Portal)
{
	// The largest float, returned when there is no winding or no floor. It is above every class
	// limit, so Portal_CalcStepHeights files it under class 7.
	const fp64 NoFloor = 3.4028235e38;
	const int nV = _Portal.m_lVertices.Len();
	if (!nV)
		return NoFloor;
	// The lowest edge, by the truncated height of its midpoint; the first one wins.
	int iLowest = 0;
	int LowestZ = 0;
	// Edge i runs from the vertex before i to i, so edge 0 starts at the last vertex. Because of
	// the truncation, midpoints at 16.9 and 16.2 count as equal and the earlier edge is taken.
	for (int i = 0; i < nV; i++)
	{
		const CVec3Dfp64& a = _Portal.m_lVertices[(i + nV - 1) % nV];
		const CVec3Dfp64& b = _Portal.m_lVertices[i];
		const fp64 Mid = (a.z + b.z) * 0.5;
		// Heights of real maps stay far inside the int range; clamp for safety.
		const int z = int(std::max(-2.0e9, std::min(2.0e9, Mid)));
		if (i == 0 || z < LowestZ)
		{
			iLowest = i;
			LowestZ = z;
		}
	}
	const CVec3Dfp64& a = _Portal.m_lVertices[(iLowest + nV - 1) % nV];
	const CVec3Dfp64& b = _Portal.m_lVertices[iLowest];

	fp64 Height = NoFloor;
	const int nPlanes = _Solid.m_lspPlanes.Len();
	for (int j = 0; j < nPlanes; j++)
	{
		const CPlane3Dfp64& P = _Solid.m_lspPlanes[j]->m_Plane;
		CVec3Dfp64 n = P.n;
		n.Normalize();
		// The solid's planes point outwards, so a floor points down; -0.7 admits slopes up to
		// about 45 degrees. Only this copy of the normal is brought to unit length.
		if (!(n.z < -0.7))
			continue;
		// The mean distance of the edge's ends, measured along the floor's normal and positive
		// inside the solid. An edge at z = 24 over a floor at z = 0 gives 24. The nearest floor
		// plane wins, each taken as unbounded.
		const fp64 h = -(P.Distance(a) + P.Distance(b)) * 0.5;
		Height = std::min(Height, h);
	}
	return Height;
}

// Works leaf by leaf. A portal between two leaves is visited from each of them and gets one class
// per side.
void CXR_BSP_Model::Portal_CalcStepHeights(int _iNode)
{
	if (_iNode <= 0 || _iNode >= m_lNodes.Len())
		return;
	const CBSP_NodeZdk Node = m_lNodes[_iNode];
	if (Node.IsLeaf())
	{
		if (_iNode >= m_lspPortalsA.Len() || !m_lspPortalsA[_iNode])
			return;
		TPtr<CSolid> spSolid = CreateLeafSolid(_iNode);

		// The solid's faces that a portal lies on are not floors the portal stands on.
		for (CPortal* p = m_lspPortalsA[_iNode]; p; p = p->GetNext(_iNode))
		{
			const int nV = p->m_lVertices.Len();
			const fp64 Area = CalcPolygonArea(p->m_lVertices.GetBasePtr(), nV);
			// Planes and faces are matched by index, so only indices found in both lists are used.
			// The count is taken anew for each portal, as the last one may have deleted a pair.
			const int nFaces = std::min(spSolid->m_lspFaces.Len(), spSolid->m_lspPlanes.Len());
			for (int j = 0; j < nFaces; j++)
			{
				const CPlane3Dfp64& P = spSolid->m_lspPlanes[j]->m_Plane;
				bool bOnPlane = true;
				for (int v = 0; v < nV && bOnPlane; v++)
					bOnPlane = std::fabs(P.Distance(p->m_lVertices[v])) <= g_StepFaceEpsilon;
				if (!bOnPlane)
					continue;
				const CSolid_Face& Face = *spSolid->m_lspFaces[j];
				const fp64 FaceArea =
					CalcPolygonArea(spSolid->m_lVerticesD.GetBasePtr(), Face.m_liVertices.GetBasePtr(), Face.m_liVertices.Len());
				// Equal area on the same plane is taken to mean that the portal fills the face. A
				// 32 x 64 opening (2048) in a 64 x 64 face (4096) leaves the face in place as a
				// floor.
				if (std::fabs(FaceArea - Area) < 1.0)
				{
					// Both entries go together, or later indices would pair a plane with the wrong
					// face.
					spSolid->m_lspPlanes.Del(j);
					spSolid->m_lspFaces.Del(j);
					break;
				}
			}
		}

		// Exclusive upper limits of classes 0 to 6: a height of 24 is class 1, exactly 12 is class
		// 1 too, and 193 or more is class 7.
		static const fp64 s_lClassLimits[7] = {12, 25, 49, 65, 97, 129, 193};
		// A second walk, since the faces filled by all portals of the leaf must be gone before any
		// height is measured.
		for (CPortal* p = m_lspPortalsA[_iNode]; p; p = p->GetNext(_iNode))
		{
			const fp64 h = Portal_GetStepHeight(*spSolid, *p);
			uint32 Class = 7;
			for (int c = 0; c < 7; c++)
				if (h < s_lClassLimits[c])
				{
					Class = uint32(c);
					break;
				}
			// Three bits per side, merged with OR so that the other leaf's class is kept. Front
			// class 1 and back class 3 give 0x04 | 0x60 = 0x64. This relies on the bits being 0
			// beforehand, as they are in a new portal.
			p->m_Flags |= (p->m_iNodeFront == _iNode) ? (Class << 2) : (Class << 5);
		}
		return;
	}
	Portal_CalcStepHeights(Node.m_iFront);
	Portal_CalcStepHeights(Node.m_iBack);
}

// ---------------------------------------------------------------------------------
// User portals
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Portal_MatchUserPortalFaces(int _iNode)
{
	const char* pFunc = "Portal_MatchUserPortalFaces";
	if (_iNode <= 0 || _iNode >= m_lNodes.Len())
		return;
	const CBSP_NodeZdk Node = m_lNodes[_iNode];
	if (Node.IsNode())
	{
		Portal_MatchUserPortalFaces(Node.m_iFront);
		Portal_MatchUserPortalFaces(Node.m_iBack);
		return;
	}
	if (!Node.IsPortalLeaf())
		return;

	// Each user-portal face looks for a portal on its plane whose other leaf holds the partner
	// face. A portal is reached from both leaves, and both faces yield the same id.
	for (int f = 0; f < Node.m_nFaces; f++)
	{
		const CBSP_FaceZdk& Face = m_lFaces[int(m_liFaces[Node.m_iiFaces + f])];
		if (!(Face.m_Flags & XW_BSPFACE_USERPORTAL))
			continue;
		// The low 15 bits are the id and bit 0x8000 tells the two faces of a pair apart: 0x0005
		// matches 0x8005.
		const uint32 w = Face.m_iMapping;
		LogToSystemLog(CStr("Trying to match %d", int(w & 0x7FFF)));

		bool bFound = false;
		CPortal* p = (_iNode < m_lspPortalsA.Len()) ? m_lspPortalsA[_iNode].Get() : nullptr;
		for (; p && !bFound; p = p->GetNext(_iNode))
		{
			// Only the plane is compared, with every vertex of the face within tolerance; the
			// partner face in the leaf across then decides.
			const CPlane3Dfp64& P = m_lPlanes[p->m_iPlane];
			bool bOnPlane = true;
			for (int v = 0; v < int(Face.m_nVertices) && bOnPlane; v++)
				bOnPlane = std::fabs(P.Distance(m_lVertices[int(m_liVertices[int(Face.m_iiVertices) + v])])) <= g_PortalPlaneEpsilon;
			if (!bOnPlane)
				continue;
			if (p->m_iNodeFront != _iNode && p->m_iNodeBack != _iNode)
				ThrowError(pFunc, "Internal error. (Leaf)");
			const int iOther = p->GetOtherNode(_iNode);
			const CBSP_NodeZdk& Other = m_lNodes[iOther];
			if (!Other.IsPortalLeaf())
				ThrowError(pFunc, "Internal error. (Not a portal-leaf.)");
			for (int g = 0; g < Other.m_nFaces; g++)
			{
				const CBSP_FaceZdk& Partner = m_lFaces[int(m_liFaces[Other.m_iiFaces + g])];
				if ((Partner.m_Flags & XW_BSPFACE_USERPORTAL) && Partner.m_iMapping == (w ^ 0x8000))
				{
					p->m_UserPortalID = w & 0x7FFF;
					p->m_Flags = uint32(Face.m_UserPortalFlags);
					LogToSystemLog(CStr("Found portal for %d, %.8x", int(p->m_UserPortalID), p->m_Flags));
					bFound = true;
					break;
				}
			}
		}
		// A face without a match is only logged; the build goes on and no portal receives its id
		// from this face.
		if (!bFound)
			LogToSystemLog("WARNING: Can't match userportal face.");
	}
}
