// CSplineBrush: face sample planes and average planes, face and brush bounds, and the
// per-face bound trees over a 2^a x 2^b grid of parameter cells that line and box
// queries walk before they evaluate any curve.
#include "CSplineBrush.h"
#include "CSplineBrush_FaceEval.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// The corners are inverted, min above max, so the first Expand moves both onto that point, and
// later points can only widen the box.
const CBox3Dfp32 s_EmptyBox(CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX), CVec3Dfp32(-FLT_MAX, -FLT_MAX, -FLT_MAX));

// Bound level of one direction from its longer side: 0 for a straight pair of sides.
int BoundLevel(bool _bStraight, fp32 _Len)
{
	if (_bStraight)
		return 0;
	// The limits are strict and tested from the longest down, so a length of 100 gives level 2
	// (four cells) while exactly 64 still gives level 1 (two cells).
	if (_Len > 192.0f)
		return 3;
	if (_Len > 64.0f)
		return 2;
	if (_Len > 16.0f)
		return 1;
	return 0;
}
} // namespace

void CSplineBrush::UpdateBoundBox()
{
	MRTC_ProfileScope Scope("UpdateBoundBox");

	// 1. Box of the control vertices.
	m_VertexBound = s_EmptyBox;
	for (int v = 0; v < m_lVertices.Len(); v++)
		m_VertexBound.Expand(m_lVertices[v]);

	// 2. Samples per side of a curved side: 3 to 5 by the brush's size. An empty or
	// non-finite box takes the most.
	const fp64 Diag = CVec3Dfp64(fp64(m_VertexBound.m_Max.x) - m_VertexBound.m_Min.x,
		fp64(m_VertexBound.m_Max.y) - m_VertexBound.m_Min.y, fp64(m_VertexBound.m_Max.z) - m_VertexBound.m_Min.z)
							  .Length();
	// A diagonal of 300 gives trunc(1.17) + 3 = 4 samples, and 512 or more gives 5. A NaN fails
	// both comparisons and also ends at 5, so the cast to int only sees values below 2.
	const int nCurved = (Diag >= 0.0 && Diag < 512.0) ? int(std::trunc(Diag / 256.0)) + 3 : 5;
	// Plane indices of the faces are 16 bits: every plane of the most faces a brush may
	// hold fits, and a brush built with more is refused here.
	static_assert(int(SPLINEBRUSH_MAXFACES) * int(SPLINEBRUSH_MAXFACEPLANES) <= 0x10000,
		"the face records' plane indices hold every plane of the largest brush");
	const int nFaces = m_lFaces.Len();
	if (nFaces > SPLINEBRUSH_MAXFACES)
		ThrowError("UpdateBoundBox", CStr("Too many faces. (%d > %d)", nFaces, int(SPLINEBRUSH_MAXFACES)).Str());
	// The list is sized for the worst case before the loop, so pPlanes stays valid while planes
	// are written through it. Step 4 trims the unused tail.
	m_lFacePlanes.SetLen(nFaces * SPLINEBRUSH_MAXFACEPLANES);
	CPlane3Dfp32* pPlanes = m_lFacePlanes.GetBasePtr();

	// 3. Sample planes, average plane and axes of every face.
	int iPlane = 0;
	for (int f = 0; f < nFaces; f++)
	{
		CSplineBrush_Face& Face = m_lFaces[f];
		const CSplineBrush_FaceEval Eval(*this, f);
		Face.m_iFirstPlane = uint16(iPlane);
		Face.m_nPlanes = 0;
		// Two samples are enough along a straight direction, since only its ends are needed. A
		// face straight both ways takes 4 samples, a fully curved one at most 25.
		const int nS = Face_IsSStraight(f) ? 2 : nCurved;
		const int nT = Face_IsTStraight(f) ? 2 : nCurved;
		CVec3Dfp32 SumN(0, 0, 0), SumP(0, 0, 0);
		for (int i = 0; i < nS; i++)
			for (int j = 0; j < nT; j++)
			{
				// Samples run from 0 to 1 with both ends included: three of them land on 0, 0.5
				// and 1.
				const fp32 s = fp32(i) / fp32(std::max(1, nS - 1));
				const fp32 t = fp32(j) / fp32(std::max(1, nT - 1));
				CVec3Dfp32 N, P;
				Eval.EvalNormal(s, t, N, true);
				Eval.Eval(s, t, P);
				// The sums are taken before the duplicate test, so every sample weighs equally in
				// the average plane even when its own plane is dropped.
				SumN += N;
				SumP += P;
				const fp32 d = -N.Dot(P);
				bool bSame = false;
				// Only planes of the same face are compared, because each face needs its own
				// contiguous run starting at m_iFirstPlane.
				for (int k = Face.m_iFirstPlane; k < iPlane; k++)
				{
					const CPlane3Dfp32& Q = pPlanes[k];
					// Q.n * -Q.d is the point of plane Q nearest the origin. The planes count as
					// equal when that point lies within 0.001 of the new plane and the normals'
					// dot product is within 0.001 of 1, so opposite normals never merge.
					if (std::fabs(N.Dot(Q.n * -Q.d) + d) < 0.001f && std::fabs(N.Dot(Q.n) - 1.0f) < 0.001f)
					{
						bSame = true;
						break;
					}
				}
				if (bSame)
					continue;
				pPlanes[iPlane++] = CPlane3Dfp32(N, d);
				Face.m_nPlanes++;
			}
		CVec3Dfp32 AvgN = SumN;
		CSplineBrush_FaceEval::NormalizeOrZero(AvgN);
		const CVec3Dfp32 AvgP = SumP * (1.0f / fp32(nS * nT));
		// The average plane is stored right after the face's sample planes but is not counted in
		// m_nPlanes, so loops over the sample planes do not reach it.
		Face.m_iAvgPlane = uint16(iPlane);
		pPlanes[iPlane++] = CPlane3Dfp32(AvgN, -AvgN.Dot(AvgP));

		CVec3Dfp32 A;
		// The helper axis is switched by the normal's z so that the cross product does not vanish:
		// a normal of (1, 0, 0) has z = 0 and is crossed with the z axis, since crossing it with x
		// would give zero.
		if (std::fabs(AvgN.z) < 0.01f)
			CVec3Dfp32(0, 0, 1).CrossProduct(AvgN, A);
		else
			CVec3Dfp32(1, 0, 0).CrossProduct(AvgN, A);
		CSplineBrush_FaceEval::NormalizeOrZero(A);
		CVec3Dfp32 V;
		A.CrossProduct(AvgN, V);
		CSplineBrush_FaceEval::NormalizeOrZero(V);
		Face.m_AvgAxisU = A;
		Face.m_AvgAxisV = V;
	}

	// 4. Only the planes used are kept.
	m_lFacePlanes.SetLen(iPlane);

	// 5. Face bounds from 9 x 9 samples; the brush box is their union.
	CBox3Dfp32 Box = s_EmptyBox;
	for (int f = 0; f < nFaces; f++)
	{
		CSplineBrush_Face& Face = m_lFaces[f];
		// Nine samples at steps of 0.125 cover 0 to 1 in both directions.
		Face_GetRegionBound(f, 9, 9, 0.0f, 0.0f, 0.125f, 0.125f, Face.m_Bound.m_Min, Face.m_Bound.m_Max);
		Box.Expand(Face.m_Bound.m_Min);
		Box.Expand(Face.m_Bound.m_Max);
	}

	// 6. The box grows by up to one unit toward every side some face normal points to.
	CVec3Dfp32 nMin(0, 0, 0), nMax(0, 0, 0);
	// The base pointer is fetched again because the SetLen in step 4 may have moved the list.
	pPlanes = m_lFacePlanes.GetBasePtr();
	for (int k = 0; k < iPlane; k++)
		for (int i = 0; i < 3; i++)
		{
			// Both extremes start at zero, so the box can grow but never shrink. If the only x
			// components are 0.6 and 1, the max side moves out by 1 and the min side stays put.
			nMin.k[i] = std::min(nMin.k[i], pPlanes[k].n.k[i]);
			nMax.k[i] = std::max(nMax.k[i], pPlanes[k].n.k[i]);
		}
	m_BoundBox = CBox3Dfp32(Box.m_Min + nMin, Box.m_Max + nMax);

	// 7. Bound sphere.
	m_BoundBox.GetCenter(m_BoundPos);
	// Half the box diagonal reaches the corners from the centre, so the sphere encloses the grown
	// box.
	m_BoundRadius = (m_BoundBox.m_Max - m_BoundBox.m_Min).Length() * 0.5f;
}

// Chooses how finely each face's parameter square is split for its bound tree. BuildBoundNodes
// reads the levels stored here, so it has to run after this.
void CSplineBrush::UpdatePhysTess()
{
	MRTC_ProfileScope Scope("UpdatePhysTess");
	const int nEdges = m_lEdges.Len();
	// The lengths go into a fixed array on the stack, so the count must be checked before the
	// array is filled.
	if (nEdges > SPLINEBRUSH_MAXEDGES)
		ThrowError("UpdatePhysTess", "Too many edges.");
	fp32 lLen[SPLINEBRUSH_MAXEDGES];
	// Edge lengths are measured once up front, as faces that share an edge would otherwise measure
	// it again.
	for (int e = 0; e < nEdges; e++)
		lLen[e] = m_lEdges[e].GetLength(20);
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		CSplineBrush_Face& Face = m_lFaces[f];
		const CSplineBrush_FaceEval Eval(*this, f);
		fp32 l[4];
		// The mask strips the other bits an entry may carry, leaving the edge index.
		for (int k = 0; k < 4; k++)
			l[k] = lLen[Eval.m_Entry[k] & SPLINEBRUSH_EDGE_INDEXMASK];
		// Sides 0 and 2 run along s, sides 1 and 3 along t. The longer of each pair decides, so
		// the grid suits the wider end of a tapering face.
		const int a = BoundLevel(Face_IsSStraight(f), std::max(l[0], l[2]));
		const int b = BoundLevel(Face_IsTStraight(f), std::max(l[1], l[3]));
		// The s level sits in the low four bits and the t level in the high four: levels 3 and 1
		// are stored as 19 and mean 8 x 2 cells.
		Face.m_BoundLevels = uint8(a | (b << 4));
	}
}

void CSplineBrush::BuildBoundNodes()
{
	MRTC_ProfileScope Scope("BuildBoundNodes");
	m_lBoundNodes.Clear();
	int nNodes = 0;
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		const CSplineBrush_Face& Face = m_lFaces[f];
		// A binary tree with 2^(a+b) leaves has 2^(a+b+1) - 1 nodes. Levels 2 and 1 give 8 leaves
		// and 15 nodes.
		nNodes += (1 << ((Face.m_BoundLevels & 15) + (Face.m_BoundLevels >> 4) + 1)) - 1;
	}
	m_lBoundNodes.SetGrow(std::max(16, nNodes));
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		const int a = m_lFaces[f].m_BoundLevels & 15;
		const int b = m_lFaces[f].m_BoundLevels >> 4;
		const int ns = 1 << a, nt = 1 << b;
		const int iRoot = BuildBoundNode(f, 0, 0, ns, nt, 1.0f / fp32(ns), 1.0f / fp32(nt));
		m_lFaces[f].m_iBoundNode = iRoot;
	}
}

// Adds the node for a block of cells, then its two halves, and returns the node's index. Both
// counts must be powers of two so that halving ends at single cells. _ds and _dt are the size of
// one cell and stay the same at every depth.
int CSplineBrush::BuildBoundNode(int _iFace, int _s0, int _t0, int _ns, int _nt, fp32 _ds, fp32 _dt)
{
	CSB_BoundNode Node;
	Node.m_CellRange[0] = uint8(_s0);
	Node.m_CellRange[1] = uint8(_t0);
	// The upper ends of the range are exclusive: a leaf at cell 3 stores 3 and 4.
	Node.m_CellRange[2] = uint8(_s0 + _ns);
	Node.m_CellRange[3] = uint8(_t0 + _nt);
	// One sample more than the cell count in each direction puts samples on both borders, so
	// neighbouring blocks sample their common border.
	Face_GetRegionBound(_iFace, _ns + 1, _nt + 1, fp32(_s0) * _ds, fp32(_t0) * _dt, _ds, _dt, Node.m_Bound.m_Min,
		Node.m_Bound.m_Max);
	// A negative first child marks a leaf, and the queries test only that.
	Node.m_iChild[0] = Node.m_iChild[1] = -1;
	const int k = m_lBoundNodes.Add(Node);
	if (_ns == 1 && _nt == 1)
		return k;
	int c0, c1;
	// The longer side is halved and a tie halves t, so 4 x 2 goes to 2 x 2, then 2 x 1, then 1 x
	// 1. The side being halved is at least 2 here, because a single cell has already returned.
	if (_nt < _ns)
	{
		c0 = BuildBoundNode(_iFace, _s0, _t0, _ns / 2, _nt, _ds, _dt);
		c1 = BuildBoundNode(_iFace, _s0 + _ns / 2, _t0, _ns / 2, _nt, _ds, _dt);
	}
	else
	{
		c0 = BuildBoundNode(_iFace, _s0, _t0, _ns, _nt / 2, _ds, _dt);
		c1 = BuildBoundNode(_iFace, _s0, _t0 + _nt / 2, _ns, _nt / 2, _ds, _dt);
	}
	// The node is looked up by index again because the recursive calls add to the list and may
	// move it.
	m_lBoundNodes[k].m_iChild[0] = int16(c0);
	m_lBoundNodes[k].m_iChild[1] = int16(c1);
	return k;
}

// Collects the leaf cells whose bounds overlap the box and returns their count. _piCells is not
// range checked: it must have room for every leaf of the face, up to 64 with the levels
// UpdatePhysTess sets.
int CSplineBrush::EnumBoundNodes_r(int _iNode, const CBox3Dfp32& _Box, uint32* _piCells) const
{
	const CSB_BoundNode& Node = m_lBoundNodes[_iNode];
	if (!Node.m_Bound.IsOverlapping(_Box))
		return 0;
	if (Node.m_iChild[0] < 0)
	{
		// The t cell goes in the high 16 bits and the s cell in the low ones, so s = 3, t = 1
		// becomes 0x10003.
		_piCells[0] = (uint32(Node.m_CellRange[1]) << 16) | Node.m_CellRange[0];
		return 1;
	}
	const int n = EnumBoundNodes_r(Node.m_iChild[0], _Box, _piCells);
	// The second half writes just behind the n cells of the first, which keeps the output free of
	// gaps.
	return n + EnumBoundNodes_r(Node.m_iChild[1], _Box, _piCells + n);
}

int CSplineBrush::EnumBoundNodes_r(int _iNode, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, uint32* _piCells) const
{
	const CSB_BoundNode& Node = m_lBoundNodes[_iNode];
	// Same walk as the box query, with the line test deciding which subtrees are skipped.
	if (!Node.m_Bound.IntersectLine(_p0, _p1))
		return 0;
	if (Node.m_iChild[0] < 0)
	{
		_piCells[0] = (uint32(Node.m_CellRange[1]) << 16) | Node.m_CellRange[0];
		return 1;
	}
	const int n = EnumBoundNodes_r(Node.m_iChild[0], _p0, _p1, _piCells);
	return n + EnumBoundNodes_r(Node.m_iChild[1], _p0, _p1, _piCells + n);
}

int CSplineBrush::EnumBoundNodes(int _iFace, const CBox3Dfp32& _Box, uint32* _piCells) const
{
	const int iRoot = m_lFaces[_iFace].m_iBoundNode;
	// A negative root means the face has no tree, and it must not be used as an index.
	if (iRoot < 0)
		ThrowError("EnumBoundNodes", "No bounding calculated for face.");
	return EnumBoundNodes_r(iRoot, _Box, _piCells);
}

int CSplineBrush::EnumBoundNodes(int _iFace, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, uint32* _piCells) const
{
	const int iRoot = m_lFaces[_iFace].m_iBoundNode;
	if (iRoot < 0)
		ThrowError("EnumBoundNodes", "No bounding calculated for face.");
	return EnumBoundNodes_r(iRoot, _p0, _p1, _piCells);
}

// True as soon as the point lies strictly in front of one sample plane. A point on or behind all
// of them gives false, as does a face without planes. The average plane is not consulted.
bool CSplineBrush::Face_PointInFront(int _iFace, const CVec3Dfp32& _p) const
{
	const CSplineBrush_Face& Face = m_lFaces[_iFace];
	for (int k = 0; k < Face.m_nPlanes; k++)
	{
		const CPlane3Dfp32& P = m_lFacePlanes[Face.m_iFirstPlane + k];
		if (P.n.Dot(_p) + P.d > 0.0f)
			return true;
	}
	return false;
}
