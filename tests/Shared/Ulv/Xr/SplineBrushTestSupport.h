// Spline brushes for the tests: quads from corners and side bulges, strips of faces
// that share edges, and the invariants every updated brush must keep.
#ifndef SPLINEBRUSHTESTSUPPORT_H
#define SPLINEBRUSHTESTSUPPORT_H

#include "CSplineBrush.h"

#include <gtest/gtest.h>

#include <cmath>

namespace NSplineTest
{
inline CVec3Dfp32 V(fp32 _x, fp32 _y, fp32 _z) { return CVec3Dfp32(_x, _y, _z); }

// One face on four corners C0 (s, t = 0, 0), C1 (1, 0), C2 (1, 1), C3 (0, 1); side k
// is an edge from corner k to corner k + 1 moved by bulge k, stored in the walking
// direction (no reversed bits).
inline TPtr<CSplineBrush> MakeQuad(const CVec3Dfp32 (&_C)[4], const CVec3Dfp32 (&_Bulge)[4])
{
	TPtr<CSplineBrush> spB(new CSplineBrush);
	for (int i = 0; i < 4; i++)
		spB->m_lVertices.Add(_C[i]);
	for (int i = 0; i < 4; i++)
		spB->AddEdge(i, (i + 1) & 3, _Bulge[i]);
	spB->AddFace(0, 1, 2, 3);
	return spB;
}

inline TPtr<CSplineBrush> MakeQuad(const CVec3Dfp32 (&_C)[4])
{
	const CVec3Dfp32 lZero[4] = {V(0, 0, 0), V(0, 0, 0), V(0, 0, 0), V(0, 0, 0)};
	return MakeQuad(_C, lZero);
}

// The unit square of the plane z = 0.
inline TPtr<CSplineBrush> MakeUnitSquare()
{
	const CVec3Dfp32 lC[4] = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)};
	return MakeQuad(lC);
}

// A w x h quad in z = 0 whose two s sides bulge by _Bulge along z (a cylinder strip).
inline TPtr<CSplineBrush> MakeBentQuad(fp32 _w, fp32 _h, fp32 _Bulge)
{
	const CVec3Dfp32 lC[4] = {V(0, 0, 0), V(_w, 0, 0), V(_w, _h, 0), V(0, _h, 0)};
	const CVec3Dfp32 lB[4] = {V(0, 0, _Bulge), V(0, 0, 0), V(0, 0, _Bulge), V(0, 0, 0)};
	return MakeQuad(lC, lB);
}

// A w x h quad whose four sides all bulge by _Bulge along z.
inline TPtr<CSplineBrush> MakeDome(fp32 _w, fp32 _h, fp32 _Bulge)
{
	const CVec3Dfp32 lC[4] = {V(0, 0, 0), V(_w, 0, 0), V(_w, _h, 0), V(0, _h, 0)};
	const CVec3Dfp32 lB[4] = {V(0, 0, _Bulge), V(0, 0, _Bulge), V(0, 0, _Bulge), V(0, 0, _Bulge)};
	return MakeQuad(lC, lB);
}

// Two faces side by side along x, both curved, sharing the edge x = _w. Face 0 walks
// it as its side 1, face 1 as its side 3 (reversed entry), so both see the edge with
// the same parameter direction.
inline TPtr<CSplineBrush> MakeStrip(fp32 _w, fp32 _h, fp32 _Bulge)
{
	TPtr<CSplineBrush> spB(new CSplineBrush);
	const CVec3Dfp32 lV[6] = {V(0, 0, 0), V(_w, 0, 0), V(2 * _w, 0, 0), V(2 * _w, _h, 0), V(_w, _h, 0), V(0, _h, 0)};
	for (const CVec3Dfp32& v : lV)
		spB->m_lVertices.Add(v);
	const CVec3Dfp32 Up(0, 0, _Bulge), Side(_Bulge * 0.5f, 0, _Bulge);
	const int e01 = spB->AddEdge(0, 1, Up);
	const int e14 = spB->AddEdge(1, 4, Side); // shared
	const int e45 = spB->AddEdge(4, 5, Up);
	const int e50 = spB->AddEdge(5, 0, V(0, 0, 0));
	const int e12 = spB->AddEdge(1, 2, Up);
	const int e23 = spB->AddEdge(2, 3, V(0, 0, 0));
	const int e34 = spB->AddEdge(3, 4, Up);
	spB->AddFace(e01, e14, e45, e50);
	spB->AddFace(e12, e23, e34, uint32(e14) | SPLINEBRUSH_EDGE_REVERSED);
	return spB;
}

// Checks what every updated brush keeps: each face's entries name edges whose face
// slots name the face; every corner of the face's finest cell grid lies in the face
// bound and in every bound node on the way from the root to that cell's leaf.
inline void ExpectBrushInvariants(const CSplineBrush& _B)
{
	for (int f = 0; f < _B.m_lFaces.Len(); f++)
	{
		const CSplineBrush_Face& Face = _B.m_lFaces[f];
		for (int k = 0; k < Face.m_nEdges; k++)
		{
			const CSplineBrush_Edge& E = _B.m_lEdges[int(_B.m_liEdges[int(Face.m_iEdges) + k] & SPLINEBRUSH_EDGE_INDEXMASK)];
			EXPECT_TRUE(E.m_iFaces[0] == f || E.m_iFaces[1] == f) << "face " << f << " side " << k;
		}
		ASSERT_GE(Face.m_iBoundNode, 0);
		const int a = Face.m_BoundLevels & 15, b = Face.m_BoundLevels >> 4;
		const int ns = 1 << a, nt = 1 << b;
		auto Inside = [](const CBox3Dfp32& _Box, const CVec3Dfp32& _p)
		{
			for (int i = 0; i < 3; i++)
				if (!(_p.k[i] >= _Box.m_Min.k[i] && _p.k[i] <= _Box.m_Max.k[i]))
					return false;
			return true;
		};
		for (int ci = 0; ci < ns; ci++)
			for (int cj = 0; cj < nt; cj++)
			{
				// The leaf of cell (ci, cj) and the nodes above it.
				int iNode = Face.m_iBoundNode;
				while (true)
				{
					const CSB_BoundNode& Node = _B.m_lBoundNodes[iNode];
					for (int di = 0; di < 2; di++)
						for (int dj = 0; dj < 2; dj++)
						{
							const fp32 s = fp32(ci + di) / fp32(ns), t = fp32(cj + dj) / fp32(nt);
							const CVec3Dfp32 p = _B.Face_EvalXYZ(f, s, t);
							EXPECT_TRUE(Inside(Face.m_Bound, p)) << "face " << f << " at " << s << ", " << t;
							EXPECT_TRUE(Inside(Node.m_Bound, p)) << "node " << iNode << " at " << s << ", " << t;
						}
					if (Node.m_iChild[0] < 0)
					{
						EXPECT_EQ(Node.m_CellRange[0], ci);
						EXPECT_EQ(Node.m_CellRange[1], cj);
						break;
					}
					const CSB_BoundNode& C0 = _B.m_lBoundNodes[Node.m_iChild[0]];
					const bool bFirst = ci >= C0.m_CellRange[0] && ci < C0.m_CellRange[2] && cj >= C0.m_CellRange[1] &&
										cj < C0.m_CellRange[3];
					iNode = Node.m_iChild[bFirst ? 0 : 1];
				}
			}
	}
}
} // namespace NSplineTest

#endif
