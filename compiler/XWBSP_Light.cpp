// The node-mark walks of the BSP model: clearing and setting the visit mark along the
// paths a set of points reaches, linking the marked branching nodes, finding the node
// that splits a set of points, and the box-against-planes test; the segment tests and
// the box-medium query of the lighting tracer, and the BSP model as a tracer object.
//
// The walks run on the node flags or on a mark list of the caller's own (one word per
// node, the same mark bits), so a worker thread can mark the shared tree without
// writing it.
#include "XWBSPModel.h"
#include "XWBSP_Light.h"
#include "XWBSP_LightSegment.h"
#include "XWBSP_LightTree.h"

#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "XRCollisionInfo.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

// ---------------------------------------------------------------------------------
// Segment tests
// ---------------------------------------------------------------------------------
namespace
{
using namespace NXWLightSegment;

const char* const g_pLineWalkName = "CXR_BSP_Model::Light_IntersectLine_r";
const char* const g_pVisWalkName = "CXR_BSP_Model::Light_TraceVis_r";

[[noreturn]] void CorruptTree(const char* _pWalk, const char* _pWhat, int _Index)
{
	ThrowError_static(_pWalk, CStr("Corrupt tree: %s %d is out of range.", _pWhat, _Index).Str());
}

// The split nodes from the walk's start down to the part being walked. A damaged tree
// may lead a node's walk back to the node itself, which would walk for ever: a node met
// again on its own path raises instead. Paths are as short as the tree is deep, so a
// search along it costs little beside the plane tests.
class CTreePath
{
public:
	explicit CTreePath(const char* _pWalk) : m_pWalk(_pWalk) {}

	void Enter(int _iNode)
	{
		if (std::find(m_liNodes.begin(), m_liNodes.end(), _iNode) != m_liNodes.end())
			ThrowError_static(m_pWalk, CStr("Corrupt tree: node %d lies below itself.", _iNode).Str());
		m_liNodes.push_back(_iNode);
	}
	int Len() const { return int(m_liNodes.size()); }
	void Truncate(int _Len) { m_liNodes.resize(size_t(_Len)); }

	// The path as it was when the scope began, again when it ends.
	class CScope
	{
	public:
		explicit CScope(CTreePath& _Path) : m_Path(_Path), m_Len(_Path.Len()) {}
		~CScope() { m_Path.Truncate(m_Len); }

	private:
		CTreePath& m_Path;
		int m_Len;
	};

private:
	const char* m_pWalk;
	std::vector<int> m_liNodes;
};

// One walk of Light_IntersectLine_r: the model's arrays and the whole segment, which
// the hit times are measured along. A value of each test, so tests may run at once.
class CLineWalk
{
public:
	const CBSP_NodeZdk* m_pNodes;
	int m_nNodes;
	const CPlane3Dfp64* m_pPlanes;
	int m_nPlanes;
	const CXR_MediumDesc* m_pMediums;
	int m_nMediums;
	const CBSP_FaceZdk* m_pFaces;
	int m_nFaces;
	const uint32* m_piFaces;
	int m_niFaces;
	const uint32* m_piVertices;
	int m_niVertices;
	const CVec3Dfp64* m_pVertices;
	int m_nVertices;
	const TPtr<CXW_Surface>* m_pspSurfaces;
	int m_nSurfaces;
	CVec3Dfp64 m_Start;
	CVec3Dfp64 m_End;
	fp64 m_InvLength;
	int m_MediumMask;
	CCollisionInfo* m_pInfo;
	mutable CTreePath m_Path; // WalkFree is const: the path is the walk's scratch

	CLineWalk(CXR_BSP_Model& _Model, const CVec3Dfp64& _Start, const CVec3Dfp64& _End, int _MediumMask, CCollisionInfo* _pInfo)
		: m_pNodes(_Model.m_lNodes.GetBasePtr()), m_nNodes(_Model.m_lNodes.Len()), m_pPlanes(_Model.m_lPlanes.GetBasePtr()),
		  m_nPlanes(_Model.m_lPlanes.Len()), m_pMediums(_Model.m_lMediums.GetBasePtr()), m_nMediums(_Model.m_lMediums.Len()),
		  m_pFaces(_Model.m_lFaces.GetBasePtr()), m_nFaces(_Model.m_lFaces.Len()), m_piFaces(_Model.m_liFaces.GetBasePtr()),
		  m_niFaces(_Model.m_liFaces.Len()), m_piVertices(_Model.m_liVertices.GetBasePtr()),
		  m_niVertices(_Model.m_liVertices.Len()), m_pVertices(_Model.m_lVertices.GetBasePtr()),
		  m_nVertices(_Model.m_lVertices.Len()), m_pspSurfaces(_Model.m_lspSurfaces.GetBasePtr()),
		  m_nSurfaces(_Model.m_lspSurfaces.Len()), m_Start(_Start), m_End(_End), m_MediumMask(_MediumMask), m_pInfo(_pInfo),
		  m_Path(g_pLineWalkName)
	{
		// Hit times are measured only into a record.
		const fp64 Length = _pInfo ? (_End - _Start).Length() : 0.0;
		m_InvLength = (Length > 0.0) ? 1.0 / Length : 0.0;
	}

	fp64 TimeOf(const CVec3Dfp64& _p) const { return (_p - m_Start).Length() * m_InvLength; }

	[[noreturn]] static void Corrupt(const char* _pWhat, int _Index) { CorruptTree(g_pLineWalkName, _pWhat, _Index); }

	int MediumFlags(int _iMedium) const
	{
		if (_iMedium < 0 || _iMedium >= m_nMediums)
			Corrupt("medium", _iMedium);
		return m_pMediums[_iMedium].m_MediumFlags;
	}

	// The split node _iNode (in range), entered on the walk's path: its plane.
	const CPlane3Dfp64& EnterNode(int _iNode) const
	{
		m_Path.Enter(_iNode);
		const int iPlane = m_pNodes[_iNode].m_iPlane;
		if (iPlane >= m_nPlanes)
			Corrupt("plane", iPlane);
		return m_pPlanes[iPlane];
	}

	// Entry _k of the leaf's face run: the face, its plane in range.
	const CBSP_FaceZdk& LeafFace(const uint32* _piFaces, int _k) const
	{
		const int iFace = int(_piFaces[_k]);
		if (iFace < 0 || iFace >= m_nFaces)
			Corrupt("face", iFace);
		const CBSP_FaceZdk& Face = m_pFaces[iFace];
		if (Face.m_iPlane >= m_nPlanes)
			Corrupt("face plane", Face.m_iPlane);
		return Face;
	}

	// The face's vertex indices, the run and every index in range.
	const uint32* FaceVertices(const CBSP_FaceZdk& _Face) const
	{
		const int iiVertices = int(_Face.m_iiVertices), nv = int(_Face.m_nVertices);
		if (int64(iiVertices) + nv > m_niVertices)
			Corrupt("face vertex run at", iiVertices);
		const uint32* piV = m_piVertices + iiVertices;
		for (int v = 0; v < nv; v++)
			if (piV[v] >= uint32(m_nVertices))
				Corrupt("face vertex run at", iiVertices);
		return piV;
	}

	// The leaf's face run in range.
	const uint32* LeafFaces(const CBSP_NodeZdk& _Leaf) const
	{
		const int iiFaces = _Leaf.m_iiFaces, nFaces = _Leaf.m_nFaces;
		if (nFaces < 0 || iiFaces < 0 || int64(iiFaces) + nFaces > m_niFaces)
			Corrupt("leaf face run at", iiFaces);
		return m_piFaces + iiFaces;
	}

	// The part starts in solid space.
	int Solid(const CVec3Dfp64& _p0)
	{
		if (m_pInfo)
		{
			const fp32 Time = fp32(TimeOf(_p0));
			if (!m_pInfo->m_bIsValid || Time < m_pInfo->m_Time)
			{
				m_pInfo->m_Pos.Assign(_p0);
				m_pInfo->m_Time = Time;
				m_pInfo->m_Distance = 0.0f;
				m_pInfo->m_bIsValid = 1;
			}
		}
		return 0;
	}

	int Leaf(const CBSP_NodeZdk& _Leaf, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1)
	{
		const uint32* piFaces = LeafFaces(_Leaf);
		const int nFaces = _Leaf.m_nFaces;
		const CVec3Dfp64 Dir = _p1 - _p0;
		bool bHit = false;
		for (int k = 0; k < nFaces; k++)
		{
			const CBSP_FaceZdk& Face = LeafFace(piFaces, k);
			const CPlane3Dfp64& Plane = m_pPlanes[Face.m_iPlane];
			const fp32 d0 = fp32(Plane.Distance(_p0));
			const fp32 d1 = fp32(Plane.Distance(_p1));
			// One-sided: only a crossing from the front to the back counts.
			if (!(d0 >= 0.001f && d1 <= -0.001f))
				continue;
			if (!(MediumFlags(Face.m_iMedium) & m_MediumMask))
				continue;
			const int nv = int(Face.m_nVertices);
			if (nv == 0)
				continue;
			const uint32* piV = FaceVertices(Face);
			const CVec3Dfp64* pa = &m_pVertices[piV[nv - 1]];
			bool bInside = true;
			for (int v = 0; v < nv && bInside; v++)
			{
				const CVec3Dfp64& b = m_pVertices[piV[v]];
				CVec3Dfp64 c;
				(b - *pa).CrossProduct(b - _p0, c);
				if (c.Dot(Dir) > 0.001)
					bInside = false;
				pa = &b;
			}
			if (!bInside)
				continue;
			if (!m_pInfo)
				return 0;
			bHit = true;
			const fp32 t = -d0 / (d1 - d0);
			const CVec3Dfp64 Hit = _p0 + Dir * fp64(t);
			const fp32 Time = fp32(TimeOf(Hit));
			if (!m_pInfo->m_bIsValid || Time < m_pInfo->m_Time)
			{
				m_pInfo->m_Pos.Assign(Hit);
				m_pInfo->m_Time = Time;
				m_pInfo->m_Distance = fp32(Plane.Distance(m_End));
				m_pInfo->m_Plane.n.Assign(Plane.n);
				m_pInfo->m_Plane.d = fp32(Plane.d);
				m_pInfo->m_pSurface = (Face.m_iSurface < m_nSurfaces) ? (CXW_Surface*)m_pspSurfaces[Face.m_iSurface] : nullptr;
				m_pInfo->m_bIsValid = 1;
			}
		}
		return bHit ? 0 : 1;
	}

	// The faces of a leaf without a record: 1 when the part leaves through none of them.
	// The tests of Leaf in the same order; both ends' plane distances at once.
	int LeafFree(const CBSP_NodeZdk& _Leaf, const CSegmentPair& _Part) const
	{
		const uint32* piFaces = LeafFaces(_Leaf);
		const int nFaces = _Leaf.m_nFaces;
		for (int k = 0; k < nFaces; k++)
		{
			const CBSP_FaceZdk& Face = LeafFace(piFaces, k);
			// One-sided: only a crossing from the front (d0 >= 0.001) to the back
			// (d1 <= -0.001) counts.
			if (!_Part.CrossesToBack(m_pPlanes[Face.m_iPlane]))
				continue;
			if (!(MediumFlags(Face.m_iMedium) & m_MediumMask))
				continue;
			const int nv = int(Face.m_nVertices);
			if (nv == 0)
				continue;
			const CVec3Dfp64 p0 = _Part.Start(), p1 = _Part.End();
			const CVec3Dfp64 Dir = p1 - p0;
			const uint32* piV = FaceVertices(Face);
			const CVec3Dfp64* pa = &m_pVertices[piV[nv - 1]];
			bool bInside = true;
			for (int v = 0; v < nv && bInside; v++)
			{
				const CVec3Dfp64& b = m_pVertices[piV[v]];
				CVec3Dfp64 c;
				(b - *pa).CrossProduct(b - p0, c);
				if (c.Dot(Dir) > 0.001)
					bInside = false;
				pa = &b;
			}
			if (bInside)
				return 0;
		}
		return 1;
	}

	// The walk without a record. Every part of the segment must be free, so the first
	// blocked part answers for the whole. The parts are taken in the order of Walk (the
	// near part before the far one, the back side before the front), so a corrupt tree
	// raises exactly where Walk would; the far parts wait on a stack of the walk's own,
	// each with the length of the path above it.
	int WalkFree(int _iNode, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1) const
	{
		struct CPending
		{
			CSegmentPair m_Part;
			int m_iNode;
			int m_PathLen;
		};
		enum
		{
			STACKSIZE = 64
		};
		CPending lStack[STACKSIZE];
		int nStack = 0;
		const CTreePath::CScope Scope(m_Path);
		CSegmentPair Part(_p0, _p1);
		for (;;)
		{
			// Down the tree from _iNode with the part to a leaf.
			for (;;)
			{
				if (_iNode == 0)
					return 0;
				if (_iNode < 0 || _iNode >= m_nNodes)
					Corrupt("node", _iNode);
				const CBSP_NodeZdk& Node = m_pNodes[_iNode];
				if (Node.IsLeaf())
				{
					if (!(MediumFlags(Node.m_iMedium) & XW_MEDIUM_VIS) || !LeafFree(Node, Part))
						return 0;
					break;
				}
				fp32 d0, d1;
				const int Sides = Part.Sides(EnterNode(_iNode), d0, d1);
				if (Sides == (SIDE_FRONT | SIDE_BACK))
				{
					if ((Node.m_iFront == 0 && Node.m_iBack == 0) || d1 - d0 == 0.0f)
						return 0;
					const fp32 t = -d0 / (d1 - d0);
					const bool bStartBehind = (d0 < -0.01f);
					const int iNear = bStartBehind ? Node.m_iBack : Node.m_iFront;
					const int iFar = bStartBehind ? Node.m_iFront : Node.m_iBack;
					// The two parts overlap by 1% of t, so a hit on the plane is not lost.
					CSegmentPair Near, Far;
					Part.Split(1.01 * fp64(t), 0.99 * fp64(t), Near, Far);
					if (nStack == STACKSIZE)
					{
						if (!WalkFree(iNear, Near.Start(), Near.End()))
							return 0;
						_iNode = iFar;
						Part = Far;
						continue;
					}
					lStack[nStack] = CPending{Far, iFar, m_Path.Len()};
					nStack++;
					_iNode = iNear;
					Part = Near;
					continue;
				}
				if (Sides == SIDE_ON)
				{
					// In the plane: free only when both sides pass, the back side first.
					if (nStack == STACKSIZE)
					{
						if (!WalkFree(Node.m_iBack, Part.Start(), Part.End()))
							return 0;
						_iNode = Node.m_iFront;
						continue;
					}
					lStack[nStack] = CPending{Part, Node.m_iFront, m_Path.Len()};
					nStack++;
					_iNode = Node.m_iBack;
					continue;
				}
				// Both ends on one side (or one on the plane): that child.
				const int iFront = Node.m_iFront, iBack = Node.m_iBack;
				_iNode = (Sides & SIDE_FRONT) ? iFront : iBack;
			}
			if (nStack == 0)
				return 1;
			nStack--;
			_iNode = lStack[nStack].m_iNode;
			Part = lStack[nStack].m_Part;
			m_Path.Truncate(lStack[nStack].m_PathLen);
		}
	}

	// True when the recorded hit is no later than the point: nothing beyond it can
	// improve the record.
	bool RecordBefore(const CVec3Dfp64& _p) const
	{
		return m_pInfo && m_pInfo->m_bIsValid && m_pInfo->m_Time <= fp32(TimeOf(_p));
	}

	int Walk(int _iNode, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1)
	{
		const CTreePath::CScope Scope(m_Path);
		for (;;)
		{
			if (_iNode == 0)
				return Solid(_p0);
			if (_iNode < 0 || _iNode >= m_nNodes)
				Corrupt("node", _iNode);
			const CBSP_NodeZdk& Node = m_pNodes[_iNode];
			if (Node.IsLeaf())
			{
				if (!(MediumFlags(Node.m_iMedium) & XW_MEDIUM_VIS))
					return Solid(_p0);
				return Leaf(Node, _p0, _p1);
			}
			const CPlane3Dfp64& Plane = EnterNode(_iNode);
			const fp32 d0 = fp32(Plane.Distance(_p0));
			const fp32 d1 = fp32(Plane.Distance(_p1));
			const int s0 = NodeSide(d0), s1 = NodeSide(d1);
			if (s0 == SIDE_ON && s1 == SIDE_ON)
			{
				// In the plane: free only when both sides pass.
				const int rBack = Walk(Node.m_iBack, _p0, _p1);
				if (!rBack && !m_pInfo)
					return 0;
				const int rFront = Walk(Node.m_iFront, _p0, _p1);
				return (rBack && rFront) ? 1 : 0;
			}
			if ((s0 | s1) == (SIDE_FRONT | SIDE_BACK))
			{
				if ((Node.m_iFront == 0 && Node.m_iBack == 0) || d1 - d0 == 0.0f)
					return 0;
				const fp32 t = -d0 / (d1 - d0);
				const CVec3Dfp64 Dir = _p1 - _p0;
				const int iNear = (s0 != SIDE_BACK) ? Node.m_iFront : Node.m_iBack;
				const int iFar = (s0 != SIDE_BACK) ? Node.m_iBack : Node.m_iFront;
				// The two parts overlap by 1% of t, so a hit on the plane is not lost.
				const CVec3Dfp64 NearEnd = _p0 + Dir * (1.01 * fp64(t));
				const CVec3Dfp64 FarStart = _p0 + Dir * (0.99 * fp64(t));
				const int rNear = Walk(iNear, _p0, NearEnd);
				if (!rNear && (!m_pInfo || RecordBefore(FarStart)))
					return 0;
				const int rFar = Walk(iFar, FarStart, _p1);
				return (rNear && rFar) ? 1 : 0;
			}
			_iNode = (s0 == SIDE_FRONT || s1 == SIDE_FRONT) ? Node.m_iFront : Node.m_iBack;
		}
	}
};

// One walk of Light_TraceVis_r.
class CVisWalk
{
public:
	CXR_BSP_Model& m_Model;
	uint32& m_TraceFlags;
	CTreePath m_Path;

	CVisWalk(CXR_BSP_Model& _Model, uint32& _TraceFlags) : m_Model(_Model), m_TraceFlags(_TraceFlags), m_Path(g_pVisWalkName) {}

	int Walk(int _iNode, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1)
	{
		const CTreePath::CScope Scope(m_Path);
		for (;;)
		{
			if (_iNode == 0)
			{
				m_TraceFlags |= XW_MEDIUM_SOLID;
				return 0;
			}
			const CBSP_NodeZdk& Node = m_Model.m_lNodes[_iNode];
			if (Node.IsLeaf())
			{
				const int Flags = m_Model.m_lMediums[Node.m_iMedium].m_MediumFlags;
				m_TraceFlags |= uint32(Flags);
				return (Flags & XW_MEDIUM_VIS) ? 1 : 0;
			}
			m_Path.Enter(_iNode);
			const CPlane3Dfp64& Plane = m_Model.m_lPlanes[Node.m_iPlane];
			const fp32 d0 = fp32(Plane.Distance(_p0));
			const fp32 d1 = fp32(Plane.Distance(_p1));
			const int s0 = NodeSide(d0), s1 = NodeSide(d1);
			if (s0 == SIDE_ON && s1 == SIDE_ON)
				return (Walk(Node.m_iFront, _p0, _p1) || Walk(Node.m_iBack, _p0, _p1)) ? 1 : 0;
			if ((s0 | s1) == (SIDE_FRONT | SIDE_BACK))
			{
				if ((Node.m_iFront == 0 && Node.m_iBack == 0) || d1 - d0 == 0.0f)
					return 0;
				const fp32 t = -d0 / (d1 - d0);
				const CVec3Dfp64 Mid = _p0 + (_p1 - _p0) * fp64(t);
				const int iNear = (s0 != SIDE_BACK) ? Node.m_iFront : Node.m_iBack;
				const int iFar = (s0 != SIDE_BACK) ? Node.m_iBack : Node.m_iFront;
				if (!Walk(iNear, _p0, Mid))
					return 0;
				return Walk(iFar, Mid, _p1);
			}
			_iNode = (s0 == SIDE_FRONT || s1 == SIDE_FRONT) ? Node.m_iFront : Node.m_iBack;
		}
	}
};
} // namespace

int CXR_BSP_Model::Light_IntersectLine_r(int _iNode, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask,
	CCollisionInfo* _pInfo)
{
	return Light_IntersectLine_r(_iNode, _p0, _p1, _MediumMask, _pInfo, _p0, _p1);
}

int CXR_BSP_Model::Light_IntersectLine_r(int _iNode, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask,
	CCollisionInfo* _pInfo, const CVec3Dfp64& _SegStart, const CVec3Dfp64& _SegEnd)
{
	if (m_lNodes.Len() < 2)
		return 1;
	CLineWalk Walk(*this, _SegStart, _SegEnd, _MediumMask, _pInfo);
	return _pInfo ? Walk.Walk(_iNode, _p0, _p1) : Walk.WalkFree(_iNode, _p0, _p1);
}

int CXR_BSP_Model::Light_TraceVis_r(int _iNode, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1)
{
	return Light_TraceVis_r(_iNode, _p0, _p1, m_TraceFlags);
}

int CXR_BSP_Model::Light_TraceVis_r(int _iNode, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, uint32& _TraceFlags)
{
	if (m_lNodes.Len() < 2)
		return 1;
	CVisWalk Walk(*this, _TraceFlags);
	return Walk.Walk(_iNode, _p0, _p1);
}

int CXR_BSP_Model::GetMediumInBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium)
{
	if (m_lNodes.Len() < 2)
		return 0;
	CXR_MediumDesc Scratch;
	if (!_pMedium)
	{
		Scratch.SetAir();
		_pMedium = &Scratch;
	}
	return GetCombinedMedium_r(1, _pCorners[0], _pCorners[1], *_pMedium);
}

// ---------------------------------------------------------------------------------
// The BSP model as a tracer object
// ---------------------------------------------------------------------------------
CZdk_TracerObject_BSPModel::CZdk_TracerObject_BSPModel(TPtr<CXR_BSP_Model> _spModel)
	: m_spModel(_spModel), m_bActive(1), m_nSplineBrushes(0), m_bEmpty(false), m_bHasSky(false)
{
	if (!m_spModel)
		ThrowError("CZdk_TracerObject_BSPModel", "No BSP model was given.");
	CXR_BSP_Model& Model = *m_spModel;
	const int nBrushes = Model.m_lspSplineBrushes.Len();
	if (nBrushes > 65536)
		ThrowError("CZdk_TracerObject_BSPModel",
			CStr("The model has %d spline brushes; a tracer object takes at most 65536.", nBrushes).Str());
	m_liSplineBrushes.SetLen(nBrushes);
	for (int i = 0; i < nBrushes; i++)
		m_liSplineBrushes[i] = uint16(i);
	m_nSplineBrushes = nBrushes;

	for (int i = 0; i < Model.m_lspSurfaces.Len(); i++)
		if (Model.m_lspSurfaces[i] && (Model.m_lspSurfaces[i]->m_Flags & XW_SURFFLAGS_SKY))
			m_bHasSky = true;
	m_BoundRadius = Model.GetMaxVertexDistance();
	const int nVertices = Model.m_lVertices.Len();
	// A model without vertices (the empty model 0 of a map read with load flag 0x20) is
	// an empty object: a point box at its origin, nothing blocks, no medium.
	m_bEmpty = (nVertices == 0);
	if (m_bEmpty)
		m_LocalBox.m_Min = m_LocalBox.m_Max = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	else
	{
		CVec3Dfp64 Min = Model.m_lVertices[0], Max = Model.m_lVertices[0];
		for (int v = 1; v < nVertices; v++)
			for (int i = 0; i < 3; i++)
			{
				const fp64 c = Model.m_lVertices[v].k[i];
				if (c < Min.k[i])
					Min.k[i] = c;
				if (c > Max.k[i])
					Max.k[i] = c;
			}
		for (int i = 0; i < 3; i++)
		{
			m_LocalBox.m_Min.k[i] = fp32(Min.k[i] - 8.0);
			m_LocalBox.m_Max.k[i] = fp32(Max.k[i] + 8.0);
		}
	}
	m_WorldBox = m_LocalBox;
	m_bFreeOutsideBox = true;
	if (!m_bEmpty && Model.m_lNodes.Len() >= 2)
		m_spTree = std::make_shared<const CZdk_BSPLightTree>(Model);
	const CBox3Dfp32& B = m_LocalBox;
	LogToSystemLog(CStr("CZdk_TracerObject_BSPModel, bound = (%.2f, %.2f, %.2f)-(%.2f, %.2f, %.2f)", B.m_Min.x, B.m_Min.y,
		B.m_Min.z, B.m_Max.x, B.m_Max.y, B.m_Max.z));
	const CBox3Dfp64& W = Model.m_BoundBox;
	LogToSystemLog(CStr("CZdk_TracerObject_BSPModel, world-bound = (%.2f, %.2f, %.2f)-(%.2f, %.2f, %.2f)", W.m_Min.x,
		W.m_Min.y, W.m_Min.z, W.m_Max.x, W.m_Max.y, W.m_Max.z));
}

CZdk_TracerObject_BSPModel::CZdk_TracerObject_BSPModel(const CZdk_TracerObject_BSPModel& _Other)
	: CZdk_TracerObject(), m_spModel(_Other.m_spModel), m_bActive(1), m_nSplineBrushes(_Other.m_nSplineBrushes),
	  m_bEmpty(_Other.m_bEmpty), m_bHasSky(_Other.m_bHasSky), m_spTree(_Other.m_spTree)
{
	_Other.CopyBaseTo(*this);
	// A list of the view's own: the bound fills it on the view's thread.
	m_liSplineBrushes.SetLen(_Other.m_liSplineBrushes.Len());
	for (int i = 0; i < m_liSplineBrushes.Len(); i++)
		m_liSplineBrushes[i] = _Other.m_liSplineBrushes[i];
}

CZdk_TracerObject_BSPModel::~CZdk_TracerObject_BSPModel()
{
}

TPtr<CZdk_TracerObject> CZdk_TracerObject_BSPModel::CreateView()
{
	return TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(*this));
}

void CZdk_TracerObject_BSPModel::OnBoundBegin(CZdk_Tracer* _pTracer, const CBox3Dfp32&)
{
	CXR_BSP_Model& Model = *m_spModel;
	if (!Model.m_lPortals.Len() || !_pTracer)
		return;
	m_nSplineBrushes = 0;
	for (int i = 0; i < Model.m_lspSplineBrushes.Len(); i++)
		if (_pTracer->BoxCastsShadow(Model.m_lspSplineBrushes[i]->m_BoundBox))
			m_liSplineBrushes[m_nSplineBrushes++] = uint16(i);
}

void CZdk_TracerObject_BSPModel::OnBoundEnd()
{
	m_bActive = 1;
}

namespace
{
bool IsSkyHit(const CCollisionInfo& _Info)
{
	return _Info.m_bIsValid && _Info.m_pSurface && (_Info.m_pSurface->m_Flags & XW_SURFFLAGS_SKY);
}
} // namespace

int CZdk_TracerObject_BSPModel::TraceTree(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask,
	CCollisionInfo* _pInfo)
{
	if (!m_spTree)
		return 1;
	if (_pInfo)
		return m_spTree->Intersect(*m_spModel, _p0, _p1, _MediumMask, *_pInfo);
	if (!m_spHints)
		m_spHints.reset(new CZdk_BSPLightHints);
	return m_spTree->Free(_p0, _p1, _MediumMask, m_spHints.get());
}

int CZdk_TracerObject_BSPModel::TraceLine_Bounded(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask,
	CCollisionInfo* _pInfo)
{
	if (m_bEmpty)
		return 1;
	CVec3Dfp32 p0, p1;
	p0.Assign(_p0);
	p1.Assign(_p1);
	if (!Zdk_SegmentTouchesBox(m_LocalBox, p0, p1))
		return 1;
	CXR_BSP_Model& Model = *m_spModel;
	int r = TraceTree(_p0, _p1, _MediumMask, _pInfo);
	if (!r)
	{
		if (!_pInfo)
			return 0;
		// A ray that first meets the sky counts as free.
		if (IsSkyHit(*_pInfo))
			r = 1;
	}
	for (int i = 0; i < Model.m_lspSplineBrushes.Len(); i++)
		if (Model.m_lspSplineBrushes[i]->Phys_IntersectLine(p0, p1, _MediumMask, _pInfo))
		{
			if (!_pInfo)
				return 0;
			r = 0;
		}
	return r;
}

int CZdk_TracerObject_BSPModel::TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32*)
{
	if (m_bEmpty)
		return 1;
	CVec3Dfp32 p0, p1;
	p0.Assign(_p0);
	p1.Assign(_p1);
	if (!Zdk_SegmentTouchesBox(m_LocalBox, p0, p1))
		return 1;
	CXR_BSP_Model& Model = *m_spModel;
	if (!m_bHasSky)
	{
		// Without sky surfaces the nearest hit changes no answer: the first one blocks.
		if (!TraceTree(_p0, _p1, XW_MEDIUM_SOLID, nullptr))
			return 0;
		for (int i = 0; i < Model.m_lspSplineBrushes.Len(); i++)
			if (Model.m_lspSplineBrushes[i]->Phys_IntersectLine(p0, p1, XW_MEDIUM_SOLID, nullptr))
				return 0;
		return 1;
	}
	CCollisionInfo Info;
	int r = TraceTree(_p0, _p1, XW_MEDIUM_SOLID, &Info);
	if (!r)
	{
		if (!IsSkyHit(Info))
			return 0;
		r = 1;
	}
	for (int i = 0; i < Model.m_lspSplineBrushes.Len(); i++)
		if (Model.m_lspSplineBrushes[i]->Phys_IntersectLine(p0, p1, XW_MEDIUM_SOLID, &Info))
			return 0;
	return r;
}

int CZdk_TracerObject_BSPModel::GetMediumInBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium)
{
	if (m_bEmpty)
		return 0;
	return m_spModel->GetMediumInBox(_pCorners, _pMedium);
}
