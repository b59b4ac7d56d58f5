// CXR_BSP_Model fragment merging ("Optimizing BSP-result..."): the detail pass splits
// faces freely inside each structure leaf to find convex detail leaves, but the faces
// that are written should only be cut where the structure tree cuts them. Inside every
// structure portal leaf the fragments that stem from one face are therefore rebuilt as
// one convex face, the hull of their points, stored in the output face list at the
// index the face had when it entered the leaf.
#include "XWBSPModel.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

namespace
{
// Points closer than this are one point, and a pair of points this close gives no edge.
constexpr fp64 g_PointEpsilon = 0.001;
// The tolerance of the winding cut (the solids' own, in single precision as they use it).
const fp64 g_CutEpsilon = fp64(0.00001f);
// A merged hull may reach this far outside the box of its points before it is refused.
constexpr fp64 g_HullBoxSlack = 0.01;
// The smallest room of a merge's point list.
constexpr int g_MinMergeRoom = 512;

// Keeps the part of the winding on or behind the plane, exactly as the solids' back
// cut does (the same tolerance, crossing points and vertex order), for windings of any
// size. _Scratch is reused between calls.
void CutBack(std::vector<CVec3Dfp64>& _Winding, std::vector<CVec3Dfp64>& _Scratch, std::vector<fp64>& _lDist,
	std::vector<int8>& _lSide, const CPlane3Dfp64& _Plane)
{
	const int n = int(_Winding.size());
	if (n == 0)
		return;
	_lDist.resize(size_t(n));
	_lSide.resize(size_t(n));
	int nAway = 0;
	for (int i = 0; i < n; i++)
	{
		const fp64 s = _Plane.Distance(_Winding[i]);
		_lDist[i] = s;
		_lSide[i] = int8((s < -g_CutEpsilon) ? -1 : ((s > g_CutEpsilon) ? 1 : 0));
		nAway += (_lSide[i] == 1);
	}
	if (nAway == 0)
		return;
	if (nAway == n)
	{
		_Winding.clear();
		return;
	}
	_Scratch.clear();
	for (int i = 0; i < n; i++)
	{
		const int j = (i + 1 == n) ? 0 : i + 1;
		if (_lSide[i] != 1)
			_Scratch.push_back(_Winding[i]);
		if (_lSide[i] && _lSide[i] == -_lSide[j])
		{
			const CVec3Dfp64 e = _Winding[j] - _Winding[i];
			const fp64 g = _Plane.n.Dot(e);
			_Scratch.push_back((g == 0.0) ? _Winding[i] : _Winding[i] + e * (-_lDist[i] / g));
		}
	}
	_Winding.swap(_Scratch);
}
// Marks (1) each point that may end an edge of the convex polygon: all but those lying
// deeper than the point epsilon inside the polygon of the points extreme in eight
// directions of the plane. That polygon lies inside the hull, so a point deeper than
// the epsilon inside it is deeper than the epsilon inside the hull, and no line
// through it has every point within the epsilon on one side. The margin covers the
// rounding of the projection into the plane.
void MarkHullCandidates(const CPlane3Dfp64& _Plane, const CVec3Dfp64* _pPoints, int _nPoints,
	std::vector<uint8>& _lCandidate)
{
	_lCandidate.assign(size_t(_nPoints), 1);
	if (_nPoints < 8)
		return;
	const CVec3Dfp64& n = _Plane.n;
	CVec3Dfp64 u, v;
	n.CrossProduct((std::fabs(n.x) > 0.5) ? CVec3Dfp64(0, 1, 0) : CVec3Dfp64(1, 0, 0), u);
	if (u.Length() == 0.0)
		return;
	u.Normalize();
	n.CrossProduct(u, v);
	// The projected points: on the stack for the usual small groups.
	fp64 lXYBuffer[2 * 128];
	std::vector<fp64> lXYHeap;
	fp64* lX = lXYBuffer;
	if (_nPoints > 128)
	{
		lXYHeap.resize(2 * size_t(_nPoints));
		lX = lXYHeap.data();
	}
	fp64* lY = lX + _nPoints;
	fp64 Reach = 0.0;
	for (int i = 0; i < _nPoints; i++)
	{
		lX[i] = u.Dot(_pPoints[i]);
		lY[i] = v.Dot(_pPoints[i]);
		Reach = std::max(Reach, std::fabs(lX[i]) + std::fabs(lY[i]));
	}
	if (!(Reach < 1e12))
		return;
	// The extreme point in each of eight directions, in the order of their angles,
	// which is the order around the hull.
	static const fp64 lDir[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
	int liExtreme[8];
	for (int d = 0; d < 8; d++)
	{
		int iBest = 0;
		fp64 Best = lDir[d][0] * lX[0] + lDir[d][1] * lY[0];
		for (int i = 1; i < _nPoints; i++)
		{
			const fp64 t = lDir[d][0] * lX[i] + lDir[d][1] * lY[i];
			if (t > Best)
			{
				Best = t;
				iBest = i;
			}
		}
		liExtreme[d] = iBest;
	}
	int liCorner[8];
	int nCorners = 0;
	for (int d = 0; d < 8; d++)
		if (nCorners == 0 || liCorner[nCorners - 1] != liExtreme[d])
			liCorner[nCorners++] = liExtreme[d];
	while (nCorners > 1 && liCorner[nCorners - 1] == liCorner[0])
		nCorners--;
	if (nCorners < 3)
		return;
	// Inward unit normals and offsets of the polygon's edges (counter-clockwise).
	fp64 lNX[8], lNY[8], lOff[8];
	int nEdges = 0;
	for (int k = 0; k < nCorners; k++)
	{
		const int a = liCorner[k], b = liCorner[(k + 1) % nCorners];
		const fp64 ex = lX[b] - lX[a], ey = lY[b] - lY[a];
		const fp64 Len = std::sqrt(ex * ex + ey * ey);
		if (!(Len > 0.0))
			return;
		lNX[nEdges] = -ey / Len;
		lNY[nEdges] = ex / Len;
		lOff[nEdges] = -(lNX[nEdges] * lX[a] + lNY[nEdges] * lY[a]);
		nEdges++;
	}
	const fp64 Depth = g_PointEpsilon + 1e-6 + Reach * 1e-9;
	for (int i = 0; i < _nPoints; i++)
	{
		bool bDeep = true;
		for (int k = 0; k < nEdges && bDeep; k++)
			bDeep = lNX[k] * lX[i] + lNY[k] * lY[i] + lOff[k] > Depth;
		if (bDeep)
			_lCandidate[i] = 0;
	}
}
} // namespace

// ---------------------------------------------------------------------------------
// CreateConvexPolygon
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::CreateConvexPolygon(const CPlane3Dfp64& _Plane, CVec3Dfp64* _pPoints, int _nPoints, int _MaxPoints)
{
	const CSolid_Winding Base = CSolid::CreateBaseWinding(_Plane);
	std::vector<CVec3Dfp64> lWinding(Base.GetBasePtr(), Base.GetBasePtr() + Base.Len());
	std::vector<CVec3Dfp64> lScratch;
	std::vector<fp64> lDist;
	std::vector<int8> lSide;
	lScratch.reserve(size_t(_nPoints) + 8);
	lWinding.reserve(size_t(_nPoints) + 8);

	// Every pair of points with all points on one side of the line through it (and some
	// off it) is an edge of the hull: the winding keeps the side of the points. Only
	// points within the epsilon of the hull's boundary can be ends of such a pair, so
	// the pairs of the others are passed over (the same cuts in the same order).
	std::vector<uint8> lCandidate;
	MarkHullCandidates(_Plane, _pPoints, _nPoints, lCandidate);
	for (int i = 0; i < _nPoints; i++)
		for (int j = i + 1; j < _nPoints; j++)
		{
			if (!(lCandidate[i] & lCandidate[j]))
				continue;
			const CVec3Dfp64& a = _pPoints[i];
			const CVec3Dfp64& b = _pPoints[j];
			if (a.Distance(b) < g_PointEpsilon)
				continue;
			CPlane3Dfp64 Edge;
			Edge.Create(a, b, b + _Plane.n);
			const int Mask = Edge.GetPointsSideMask(_pPoints, _nPoints, g_PointEpsilon);
			if (!(Mask & 1) && (Mask & 2))
				CutBack(lWinding, lScratch, lDist, lSide, Edge);
			else if (!(Mask & 2) && (Mask & 1))
				CutBack(lWinding, lScratch, lDist, lSide, -Edge);
		}

	const int nWinding = int(lWinding.size());
	if (nWinding > _MaxPoints)
	{
		for (const CVec3Dfp64& v : lWinding)
			LogToSystemLog(CStr("(%.3f,%.3f,%.3f)", v.x, v.y, v.z));
		ThrowError_static("CreateConvexPolygon", "Too many vertices.");
	}
	std::copy(lWinding.begin(), lWinding.end(), _pPoints);
	return nWinding;
}

// ---------------------------------------------------------------------------------
// MergeFaceFragments
// ---------------------------------------------------------------------------------
CBSP_FaceZdk CXR_BSP_Model::MergeFaceFragments(const int* _piFaces, int _nFaces, bool* _pbMerged)
{
	if (_pbMerged)
		*_pbMerged = true;
	if (_nFaces <= 0)
		ThrowError("MergeFaceFragments", "No fragments to merge.");
	const CBSP_FaceZdk First = m_lFaces[_piFaces[0]];

	// The fragments' points in order, each once.
	TList_Vector<CVec3Dfp64> lPoints;
	lPoints.SetGrow(512);
	const fp64 Big = std::numeric_limits<fp64>::max();
	CVec3Dfp64 BoxMin(Big, Big, Big), BoxMax(-Big, -Big, -Big);
	for (int f = 0; f < _nFaces; f++)
	{
		const CBSP_FaceZdk& Face = m_lFaces[_piFaces[f]];
		for (int v = 0; v < int(Face.m_nVertices); v++)
		{
			const CVec3Dfp64 p = m_lVertices[int(m_liVertices[int(Face.m_iiVertices) + v])];
			bool bKnown = false;
			for (int k = 0; k < lPoints.Len() && !bKnown; k++)
				bKnown = lPoints[k].Distance(p) <= g_PointEpsilon;
			if (bKnown)
				continue;
			lPoints.Add(p);
			for (int a = 0; a < 3; a++)
			{
				BoxMin.k[a] = std::min(BoxMin.k[a], p.k[a]);
				BoxMax.k[a] = std::max(BoxMax.k[a], p.k[a]);
			}
		}
	}

	CBSP_FaceZdk Result = First;
	const int nPoints = lPoints.Len();
	if (nPoints <= 2)
	{
		Result.SetVertices(0, 0);
		return Result;
	}

	const int Room = std::max(nPoints, g_MinMergeRoom);
	lPoints.SetLen(Room);
	const int nPoly = CreateConvexPolygon(m_lPlanes[First.m_iPlane], lPoints.GetBasePtr(), nPoints, Room);

	// A hull of the points has no more corners than points and stays inside their box;
	// one that breaks either (points too close to a line for the edge tolerance) would
	// write a wrong face, so the fragments are kept as they are.
	bool bTrusted = nPoly <= nPoints;
	for (int i = 0; i < nPoly && bTrusted; i++)
		for (int a = 0; a < 3; a++)
			if (lPoints[i].k[a] < BoxMin.k[a] - g_HullBoxSlack || lPoints[i].k[a] > BoxMax.k[a] + g_HullBoxSlack)
				bTrusted = false;
	if (!bTrusted)
	{
		ConsoleWriteL("FUCKED UP CONVEX POLYGON IN THE BSP");
		LogToSystemLog(CStr("WARNING: (MergeFaceFragments) The %d fragments of face %d give a hull of %d vertices from %d points; "
							"they are kept unmerged.",
			_nFaces, First.iOriginal, nPoly, nPoints));
		if (_pbMerged)
			*_pbMerged = false;
		return First;
	}

	Result.SetVertices(m_liVertices.Len(), nPoly);
	for (int i = 0; i < nPoly; i++)
		m_liVertices.Add(uint32(m_lVertices.Add(lPoints[i])));
	return Result;
}

// ---------------------------------------------------------------------------------
// OptimizeResult_r
// ---------------------------------------------------------------------------------
namespace
{
// The output record at _iIndex, the list grown to hold it.
CBSP_FaceZdk& OutFace(TList_Vector<CBSP_FaceZdk>& _lOutFaces, int _iIndex)
{
	if (_iIndex >= _lOutFaces.Len())
		_lOutFaces.SetLen(_iIndex + 1);
	return _lOutFaces[_iIndex];
}
} // namespace

void CXR_BSP_Model::OptimizeResult_r(int _iNode, TList_Vector<CBSP_FaceZdk>& _lOutFaces)
{
	if (_iNode == 0)
		return;
	const CBSP_NodeZdk Node = m_lNodes[_iNode];
	if (!Node.IsStructurePortalLeaf())
	{
		if (Node.IsNode())
		{
			OptimizeResult_r(Node.m_iFront, _lOutFaces);
			OptimizeResult_r(Node.m_iBack, _lOutFaces);
		}
		return;
	}

	// The faces of every leaf below the structure leaf, grouped by the face they stem
	// from in the order the groups are first met. A group's first entry is taken as it
	// is; later entries join it when they have more than 2 vertices. Each source face
	// is written once.
	TList_Vector<int32> liFaces;
	liFaces.SetGrow(2048);
	GetSubtreeFaces_r(_iNode, liFaces, -1);
	std::vector<std::vector<int>> llGroups;
	std::unordered_map<int32, size_t> lGroupOf;
	for (int k = 0; k < liFaces.Len(); k++)
	{
		const int iFace = liFaces[k];
		const CBSP_FaceZdk& Face = m_lFaces[iFace];
		if (Face.iOriginal < 0)
			continue;
		auto It = lGroupOf.find(Face.iOriginal);
		if (It == lGroupOf.end())
		{
			lGroupOf.emplace(Face.iOriginal, llGroups.size());
			llGroups.push_back({iFace});
		}
		else if (Face.m_nVertices > 2)
			llGroups[It->second].push_back(iFace);
	}

	for (const std::vector<int>& liGroup : llGroups)
	{
		const int iOriginal = m_lFaces[liGroup[0]].iOriginal;
		bool bMerged = true;
		const CBSP_FaceZdk Merged = MergeFaceFragments(liGroup.data(), int(liGroup.size()), &bMerged);
		OutFace(_lOutFaces, iOriginal) = Merged;
		if (bMerged)
			continue;
		// Unmerged: every further fragment becomes an output face of its own, and the
		// leaves that name it are remapped to it.
		for (size_t g = 1; g < liGroup.size(); g++)
		{
			const int iNew = _lOutFaces.Add(m_lFaces[liGroup[g]]);
			m_lFaces[liGroup[g]].iOriginal = iNew;
			_lOutFaces[iNew].iOriginal = iNew;
		}
	}
}
