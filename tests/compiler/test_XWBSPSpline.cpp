// The spline-brush passes of the BSP build on hand-made brushes and trees: removal of
// faces that cannot be seen, the tessellation pass on strips and patches of quads
// (against a depth-first walk written out here from the pass's description), the
// turned faces' texture mapping, the brushes' leaves and the face surfaces.
#include "XWBSPFixture.h"

#include "LogCapture.h"
#include "MRTC_Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

using NBSPTest::Plane;

namespace
{
typedef CVec3Dfp32 V3;

const V3 g_lFlat[4] = {V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0)};

// One four-sided face over the corners in walk order (side k runs from corner k to
// corner k + 1). Edge k gets the bulge; with bit k of _ReverseMask its curve runs from
// corner k + 1 to corner k (entry bit 15), with bit k of _FlipMask the entry has bit
// 16. Returns the face.
int AddQuad(CSplineBrush& _Brush, const V3 _lCorners[4], const V3 _lBulges[4], int _ReverseMask = 0, int _FlipMask = 0)
{
	int iV[4];
	for (int k = 0; k < 4; k++)
		iV[k] = _Brush.m_lVertices.Add(_lCorners[k]);
	uint32 lEntries[4];
	for (int k = 0; k < 4; k++)
	{
		const bool bReversed = (_ReverseMask >> k) & 1;
		const int a = iV[k], b = iV[(k + 1) & 3];
		const int e = bReversed ? _Brush.AddEdge(b, a, _lBulges[k]) : _Brush.AddEdge(a, b, _lBulges[k]);
		lEntries[k] = uint32(e) | (bReversed ? uint32(SPLINEBRUSH_EDGE_REVERSED) : 0u) |
					  (((_FlipMask >> k) & 1) ? uint32(SPLINEBRUSH_EDGE_TESSFLIP) : 0u);
	}
	return _Brush.AddFace(lEntries[0], lEntries[1], lEntries[2], lEntries[3]);
}

TPtr<CSplineBrush> QuadBrush(const V3 _lCorners[4], const V3 _lBulges[4] = nullptr, int _ReverseMask = 0, int _FlipMask = 0)
{
	TPtr<CSplineBrush> spBrush = new CSplineBrush;
	AddQuad(*spBrush, _lCorners, _lBulges ? _lBulges : g_lFlat, _ReverseMask, _FlipMask);
	spBrush->Update();
	return spBrush;
}

// Surfaces 0 ("plain") and 1 ("gone", with the delete flag).
void AddSurfaces(CXR_BSP_Model& _Model)
{
	spCXW_Surface spPlain = new CXW_Surface;
	spPlain->m_Name = "plain";
	spCXW_Surface spGone = new CXW_Surface;
	spGone->m_Name = "gone";
	spGone->m_Flags |= XW_SURFFLAGS_DELETE;
	_Model.m_lspSurfaces.Add(spPlain);
	_Model.m_lspSurfaces.Add(spGone);
}

// Node 1 splits at z = 0: open leaf 2 above, solid below.
void FloorTree(CXR_BSP_Model& _Model)
{
	_Model.m_lNodes.Clear();
	_Model.m_lNodes.Add(CBSP_NodeZdk());
	CBSP_NodeZdk Root;
	Root.SetPlane(_Model.AddPlane(Plane(0, 0, 1, 0)));
	Root.m_iFront = 2;
	Root.m_iBack = 0;
	_Model.m_lNodes.Add(Root);
	CBSP_NodeZdk Leaf;
	Leaf.m_iParent = 1;
	_Model.m_lNodes.Add(Leaf);
}

// A square in the plane z = _z, wound counter-clockwise seen from above (its plane's
// normal up) or clockwise (down).
void Square(V3 _lCorners[4], fp32 _x0, fp32 _y0, fp32 _Size, fp32 _z, bool _bUp)
{
	const V3 l[4] = {V3(_x0, _y0, _z), V3(_x0 + _Size, _y0, _z), V3(_x0 + _Size, _y0 + _Size, _z), V3(_x0, _y0 + _Size, _z)};
	for (int k = 0; k < 4; k++)
		_lCorners[k] = _bUp ? l[k] : l[3 - k];
}

// ---------------------------------------------------------------------------------
// Patches of quads: one brush per quad on a grid of shared corners, with random edge
// orientations, entry flips, start corners and bends. The same seed gives the same
// model.
// ---------------------------------------------------------------------------------
void MakePatch(CXR_BSP_Model& _Model, int _nx, int _ny, uint32 _Seed)
{
	std::mt19937 Rand(_Seed);
	auto Uniform = [&](fp32 a, fp32 b) { return a + (b - a) * fp32(Rand() % 10000) / 10000.0f; };
	std::vector<V3> lP((_nx + 1) * (_ny + 1)), lBh((_nx + 1) * (_ny + 1)), lBv((_nx + 1) * (_ny + 1));
	auto At = [&](int i, int j) { return size_t(j * (_nx + 1) + i); };
	for (int j = 0; j <= _ny; j++)
		for (int i = 0; i <= _nx; i++)
		{
			lP[At(i, j)] = V3(i * 16.0f + Uniform(-5, 5), j * 16.0f + Uniform(-5, 5), Uniform(-3, 3));
			lBh[At(i, j)] = (Rand() % 3) ? V3(0, 0, Uniform(-12, 12)) : V3(0, 0, 0);
			lBv[At(i, j)] = (Rand() % 3) ? V3(0, 0, Uniform(-12, 12)) : V3(0, 0, 0);
		}
	for (int j = 0; j < _ny; j++)
		for (int i = 0; i < _nx; i++)
		{
			V3 lCorners[4] = {lP[At(i, j)], lP[At(i + 1, j)], lP[At(i + 1, j + 1)], lP[At(i, j + 1)]};
			V3 lBulges[4] = {lBh[At(i, j)], lBv[At(i + 1, j)], lBh[At(i, j + 1)], lBv[At(i, j)]};
			const int r = int(Rand() % 4);
			V3 lC[4], lB[4];
			for (int k = 0; k < 4; k++)
			{
				lC[k] = lCorners[(k + r) & 3];
				lB[k] = lBulges[(k + r) & 3];
			}
			TPtr<CSplineBrush> spBrush = QuadBrush(lC, lB, int(Rand() % 16), int(Rand() % 16));
			_Model.m_lspSplineBrushes.Add(spBrush);
		}
}

// The direction in which an entry has its edge tessellated, as a sign in space: +1
// when that runs from the lexicographically smaller end to the larger. Two coinciding
// entries agree when their signs are equal (edges 0 and 1 count forward, 2 and 3
// backward, each flip of bit 15 or 16 reverses).
int TessSign(const CSplineBrush& _Brush, int _iFace, int _k)
{
	const uint32 Entry = _Brush.m_liEdges[int(_Brush.m_lFaces[_iFace].m_iEdges) + _k];
	const CSplineBrush_Edge& Edge = _Brush.Face_GetEdge(_iFace, _k);
	const V3 a = Edge.m_Coeff[0];
	const V3 b = Edge.m_Coeff[0] + Edge.m_Coeff[1] + Edge.m_Coeff[2] + Edge.m_Coeff[3];
	int Sign = 1;
	for (int c = 0; c < 3; c++)
		if (std::fabs(a.k[c] - b.k[c]) > 0.001f)
		{
			Sign = a.k[c] < b.k[c] ? 1 : -1;
			break;
		}
	if (Entry & SPLINEBRUSH_EDGE_REVERSED)
		Sign = -Sign;
	if (Entry & SPLINEBRUSH_EDGE_TESSFLIP)
		Sign = -Sign;
	return _k < 2 ? Sign : -Sign;
}

// The floor of the tessellation pass: coinciding edges agree in direction and carry
// equal length and curvature; opposite edges of a face hold at least 0.7 of each other.
void ExpectSynchronised(CXR_BSP_Model& _Model, int& _nShared)
{
	_nShared = 0;
	const int nBrushes = _Model.m_lspSplineBrushes.Len();
	for (int b1 = 0; b1 < nBrushes; b1++)
	{
		const CSplineBrush& B1 = *_Model.m_lspSplineBrushes[b1];
		for (int f1 = 0; f1 < B1.m_lFaces.Len(); f1++)
		{
			for (int k1 = 0; k1 < 4; k1++)
			{
				const CSplineBrush_Edge& E1 = B1.Face_GetEdge(f1, k1);
				const CSplineBrush_Edge& O1 = B1.Face_GetEdge(f1, k1 ^ 2);
				EXPECT_GE(E1.m_Length, 0.7f * O1.m_Length - 1e-3f) << b1;
				EXPECT_GE(E1.m_Bend, 0.7f * O1.m_Bend - 1e-3f) << b1;
				for (int b2 = b1 + 1; b2 < nBrushes; b2++)
				{
					const CSplineBrush& B2 = *_Model.m_lspSplineBrushes[b2];
					for (int f2 = 0; f2 < B2.m_lFaces.Len(); f2++)
						for (int k2 = 0; k2 < 4; k2++)
						{
							const CSplineBrush_Edge& E2 = B2.Face_GetEdge(f2, k2);
							if (!CXR_BSP_Model::Spline_EdgesCoincide(E1, E2))
								continue;
							_nShared++;
							EXPECT_EQ(TessSign(B1, f1, k1), TessSign(B2, f2, k2)) << b1 << "/" << k1 << " " << b2 << "/" << k2;
							EXPECT_EQ(E1.m_Length, E2.m_Length) << b1 << " " << b2;
							EXPECT_EQ(E1.m_Bend, E2.m_Bend) << b1 << " " << b2;
						}
				}
			}
		}
	}
}

// ---------------------------------------------------------------------------------
// The pass's edge steps as the depth-first walk its description gives, recursing.
// ---------------------------------------------------------------------------------
class CRecursiveSync
{
	CXR_BSP_Model& m_Model;

	CSplineBrush& Brush(int _i) { return *m_Model.m_lspSplineBrushes[_i]; }

public:
	explicit CRecursiveSync(CXR_BSP_Model& _Model) : m_Model(_Model) {}

	void SyncFaceDirection(int _b, int _f, int _Dir)
	{
		CSplineBrush& B = Brush(_b);
		B.m_lFaces[_f].m_Flags |= _Dir ? 0x40 : 0x20;
		uint32 e = B.m_liEdges[int(B.m_lFaces[_f].m_iEdges) + _Dir];
		SyncEdge(_b, int(e & 0x7fff), int(((e >> 15) & 1) ^ ((e >> 16) & 1)));
		e = B.m_liEdges[int(B.m_lFaces[_f].m_iEdges) + _Dir + 2];
		SyncEdge(_b, int(e & 0x7fff), int((((e >> 15) & 1) ^ 1) ^ ((e >> 16) & 1)));
	}
	void SyncEdge(int _b, int _e, int _Flag)
	{
		const CSplineBrush_Edge Edge = Brush(_b).m_lEdges[_e];
		const TList_Vector<int32>& l = m_Model.m_llSplineWork[_b];
		for (int n = 0; n < l.Len(); n++)
		{
			CSplineBrush& O = Brush(l[n]);
			for (int g = 0; g < O.m_lFaces.Len(); g++)
			{
				static const int lOrder[4] = {0, 2, 1, 3};
				int k = -1, s = 0;
				for (int j = 0; j < 4 && !s; j++)
					s = CXR_BSP_Model::Spline_EdgesCoincide(Edge, O.Face_GetEdge(g, k = lOrder[j]));
				if (!s)
					continue;
				const uint32 Entry = O.m_liEdges[int(O.m_lFaces[g].m_iEdges) + k];
				if (_Flag)
					s = -s;
				if (Entry & 0x8000)
					s = -s;
				if (Entry & 0x10000)
					s = -s;
				const int Pair = k & 1;
				const uint16 Mark = Pair ? 0x40 : 0x20;
				if ((s < 0 && k < 2) || (s > 0 && k >= 2))
				{
					O.m_liEdges[int(O.m_lFaces[g].m_iEdges) + Pair] ^= 0x10000;
					O.m_liEdges[int(O.m_lFaces[g].m_iEdges) + Pair + 2] ^= 0x10000;
					O.m_lFaces[g].m_Flags &= uint16(~Mark);
				}
				if (O.m_lFaces[g].m_Flags & Mark)
					continue;
				O.m_lFaces[g].m_Flags |= Mark;
				SyncFaceDirection(l[n], g, Pair);
			}
		}
	}
	void SyncEdges()
	{
		for (int j = 0; j < m_Model.m_lspSplineBrushes.Len(); j++)
			for (int f = 0; f < Brush(j).m_lFaces.Len(); f++)
				for (int Dir = 0; Dir < 2; Dir++)
					if (!(Brush(j).m_lFaces[f].m_Flags & (Dir ? 0x40 : 0x20)))
						SyncFaceDirection(j, f, Dir);
	}

	void SyncEdgeTess(int _b, int _e, fp32 _Len, fp32 _Curv, fp32 _f1, fp32 _f2)
	{
		const CSplineBrush_Edge Edge = Brush(_b).m_lEdges[_e];
		const TList_Vector<int32>& l = m_Model.m_llSplineWork[_b];
		for (int n = 0; n < l.Len(); n++)
		{
			CSplineBrush& O = Brush(l[n]);
			for (int g = 0; g < O.m_lFaces.Len(); g++)
				for (int Pair = 0; Pair < 2; Pair++)
				{
					bool bLarger = false;
					int k = Pair;
					if (!CXR_BSP_Model::Spline_EdgesCoincide(Edge, O.Face_GetEdge(g, k)))
					{
						k = Pair + 2;
						if (!CXR_BSP_Model::Spline_EdgesCoincide(Edge, O.Face_GetEdge(g, k)))
							continue;
					}
					const int iHit = int(O.m_liEdges[int(O.m_lFaces[g].m_iEdges) + k] & 0x7fff);
					CSplineBrush_Edge& Hit = O.m_lEdges[iHit];
					if (_Len >= Hit.m_Length)
						Hit.m_Length = _Len;
					else
						bLarger = true, _Len = Hit.m_Length;
					if (_Curv >= Hit.m_Bend)
						Hit.m_Bend = _Curv;
					else
						bLarger = true, _Curv = Hit.m_Bend;
					const int iOpp = int(O.m_liEdges[int(O.m_lFaces[g].m_iEdges) + (k ^ 2)] & 0x7fff);
					RaiseOppositeEdge(l[n], iOpp, Hit.m_Length, Hit.m_Bend, _f1, _f2);
					if (bLarger)
						SyncEdgeTess(l[n], iHit, O.m_lEdges[iHit].m_Length, O.m_lEdges[iHit].m_Bend, _f1, _f2);
				}
		}
	}
	void RaiseOppositeEdge(int _b, int _e, fp32 _Len, fp32 _Curv, fp32 _f1, fp32 _f2)
	{
		CSplineBrush_Edge& E = Brush(_b).m_lEdges[_e];
		bool bChanged = false;
		if (_f1 * _Len > E.m_Length + 0.00001f)
			E.m_Length = _f1 * _Len, bChanged = true;
		if (_f2 * _Curv > E.m_Bend + 0.00001f)
			E.m_Bend = _f2 * _Curv, bChanged = true;
		if (bChanged)
			SyncEdgeTess(_b, _e, E.m_Length, E.m_Bend, _f1, _f2);
	}
	void SyncTesselation()
	{
		for (int b = 0; b < m_Model.m_lspSplineBrushes.Len(); b++)
			for (int e = 0; e < Brush(b).m_lEdges.Len(); e++)
				SyncEdgeTess(b, e, 0.7f * Brush(b).m_lEdges[e].m_Length, 0.7f * Brush(b).m_lEdges[e].m_Bend, 0.7f, 0.7f);
	}
};
} // namespace

// ---------------------------------------------------------------------------------
TEST(XWBSPSpline, EdgesCoincideAtAQuarterForEndsAndAHalfForTangents)
{
	CSplineBrush_Edge Base;
	Base.SetQuadratic(V3(0, 0, 0), V3(10, 0, 0), V3(0, 4, 0));
	const V3 A1 = Base.m_Coeff[1];
	struct CCase
	{
		V3 m_Shift;        // added to both ends
		V3 m_TangentShift; // added to the start tangent (A1), the end one stays
		bool m_bReverse;
		int m_Result;
	};
	const CCase lCases[] = {
		{V3(0, 0, 0), V3(0, 0, 0), false, 1},
		{V3(0.24f, -0.24f, 0.24f), V3(0, 0, 0), false, 1},
		{V3(0.26f, 0, 0), V3(0, 0, 0), false, 0},
		{V3(0, 0, 0), V3(0.26f, 0, 0), false, 1}, // moves the start tangent by 0.26 and the end one by 0.26
		{V3(0, 0, 0), V3(0.4f, 0, 0), false, 1},  // 0.4 on the start tangent, 0.4 on the end one
		{V3(0, 0, 0), V3(0, 0.6f, 0), false, 0},
		{V3(0, 0, 0), V3(0, 0, 0), true, -1},
		{V3(0, 0.2f, 0), V3(0, 0, 0), true, -1},
		{V3(0, 0.3f, 0), V3(0, 0, 0), true, 0},
		{V3(0, 0, 0), V3(0, 0, 0.6f), true, 0},
	};
	for (const CCase& Case : lCases)
	{
		CSplineBrush_Edge Other = Base;
		if (Case.m_bReverse)
		{
			// The same curve from the other end: P(1 - u).
			CVec3Dfp32 P0 = Base.m_Coeff[0] + Base.m_Coeff[1] + Base.m_Coeff[2] + Base.m_Coeff[3];
			CVec3Dfp32 T0 = -(Base.m_Coeff[1] + Base.m_Coeff[2] * 2.0f + Base.m_Coeff[3] * 3.0f);
			Other.m_Coeff[0] = P0;
			Other.m_Coeff[1] = T0;
			Other.m_Coeff[2] = Base.m_Coeff[2] + Base.m_Coeff[3] * 3.0f;
			Other.m_Coeff[3] = -Base.m_Coeff[3];
		}
		Other.m_Coeff[0] += Case.m_Shift;
		// Shifting A1 by d and A2 by -d moves the start tangent by d and the end tangent
		// by -d while the end point stays.
		Other.m_Coeff[1] += Case.m_TangentShift;
		Other.m_Coeff[2] -= Case.m_TangentShift;
		EXPECT_EQ(CXR_BSP_Model::Spline_EdgesCoincide(Base, Other), Case.m_Result)
			<< Case.m_Shift.x << " " << Case.m_Shift.y << " " << Case.m_TangentShift.x << " " << Case.m_TangentShift.y << " "
			<< Case.m_bReverse;
	}
	(void)A1;
}

TEST(XWBSPSpline, RemovalDropsTouchingFacesFacesInsideStructureAndDeletedSurfaces)
{
	NTestSupport::CLogCapture Log;
	CXR_BSP_Model Model;
	AddSurfaces(Model);
	FloorTree(Model);
	const V3 lBulge[4] = {V3(0, 0, 6), V3(0, 0, 0), V3(0, 0, 6), V3(0, 0, 0)};
	V3 c[4];

	// Brush 0: a face down on the floor (removed), one up on the floor (kept), one
	// floating above (kept), one below the floor (removed) and a curved one on the floor
	// (kept).
	TPtr<CSplineBrush> spMixed = new CSplineBrush;
	Square(c, 0, 0, 8, 0, false);
	AddQuad(*spMixed, c, g_lFlat);
	Square(c, 20, 0, 8, 0, true);
	AddQuad(*spMixed, c, g_lFlat);
	Square(c, 40, 0, 8, 5, false);
	AddQuad(*spMixed, c, g_lFlat);
	Square(c, 60, 0, 8, -5, true);
	AddQuad(*spMixed, c, g_lFlat);
	Square(c, 80, 0, 8, 0, false);
	AddQuad(*spMixed, c, lBulge);
	spMixed->Update();
	Model.m_lspSplineBrushes.Add(spMixed);

	// Brushes 1 and 2 meet face to face above the floor: both touching faces go, and
	// brush 2 is left without faces; brush 1 keeps its second face.
	TPtr<CSplineBrush> spA = new CSplineBrush;
	Square(c, 0, 40, 8, 10, true);
	AddQuad(*spA, c, g_lFlat);
	Square(c, 0, 60, 8, 10, true);
	AddQuad(*spA, c, g_lFlat);
	spA->Update();
	Model.m_lspSplineBrushes.Add(spA);
	Square(c, 0, 40, 8, 10, false);
	// Start the second face at another corner: the match holds for any rotation.
	const V3 lTurned[4] = {c[2], c[3], c[0], c[1]};
	Model.m_lspSplineBrushes.Add(QuadBrush(lTurned));

	// Brush 3: a face in the open whose surface says "delete", and a plain one.
	TPtr<CSplineBrush> spDel = new CSplineBrush;
	Square(c, 0, 80, 8, 10, true);
	int iGone = AddQuad(*spDel, c, g_lFlat);
	spDel->m_lFaces[iGone].m_iSurface = 1;
	Square(c, 20, 80, 8, 10, true);
	AddQuad(*spDel, c, g_lFlat);
	spDel->m_lSurfaceNames.Add(CStr("gone"));
	spDel->m_lSurfaceNames.Add(CStr("plain"));
	spDel->Update();
	Model.m_lspSplineBrushes.Add(spDel);

	Model.Spline_RemoveInsideFaces();
	EXPECT_EQ(Log.Lines(), std::vector<std::string>({"Spline_RemoveInsideFaces...", "   Deleting 5 spline-faces."}));

	ASSERT_EQ(Model.m_lspSplineBrushes.Len(), 3);
	CSplineBrush& Mixed = *Model.m_lspSplineBrushes[0];
	ASSERT_EQ(Mixed.m_lFaces.Len(), 3);
	// The kept faces in order: up on the floor (x 20), floating (x 40), curved (x 80).
	EXPECT_NEAR(Mixed.Face_GetCorner(0, 0).x, 20.0f, 1e-4f);
	EXPECT_NEAR(Mixed.Face_GetCorner(1, 0).x, 40.0f, 1e-4f);
	EXPECT_NEAR(Mixed.Face_GetCorner(2, 3).x, 80.0f, 1e-4f);
	// Clean-up dropped the edges and vertices of the deleted faces.
	EXPECT_EQ(Mixed.m_lEdges.Len(), 12);
	EXPECT_EQ(Mixed.m_lVertices.Len(), 12);

	CSplineBrush& A = *Model.m_lspSplineBrushes[1];
	ASSERT_EQ(A.m_lFaces.Len(), 1);
	EXPECT_NEAR(A.Face_GetCorner(0, 0).y, 60.0f, 1e-4f);
	CSplineBrush& Del = *Model.m_lspSplineBrushes[2];
	ASSERT_EQ(Del.m_lFaces.Len(), 1);
	EXPECT_EQ(Del.m_lFaces[0].m_iSurface, 0u);
	ASSERT_EQ(Del.m_lSurfaceNames.Len(), 1) << "the names stay one per face";
	EXPECT_STREQ(Del.m_lSurfaceNames[0].Str(), "plain");
}

TEST(XWBSPSpline, TheTessellationPassSynchronisesAStripOfQuads)
{
	NTestSupport::CLogCapture Log;
	CXR_BSP_Model Model;
	MakePatch(Model, 12, 1, 7);
	Model.Spline_Sync();
	EXPECT_EQ(Log.Lines(), std::vector<std::string>({"Spline_GetSplineConnectivity", "Spline_OptimizeTesselationDirection",
								  "Spline_SyncEdges", "Spline_SyncTesselation"}));
	int nShared = 0;
	ExpectSynchronised(Model, nShared);
	EXPECT_EQ(nShared, 11);
	EXPECT_EQ(Model.m_llSplineWork.Len(), 0) << "the neighbour lists live only during the pass";
	for (int b = 0; b < Model.m_lspSplineBrushes.Len(); b++)
		EXPECT_EQ(Model.m_lspSplineBrushes[b]->m_lFaces[0].m_Flags & 0x60, 0x60) << b;
}

TEST(XWBSPSpline, WorkListsGiveTheDepthFirstWalksResultOnPatches)
{
	for (uint32 Seed : {1u, 2u, 3u})
	{
		SCOPED_TRACE(Seed);
		CXR_BSP_Model Model, Reference;
		MakePatch(Model, 6, 5, Seed);
		MakePatch(Reference, 6, 5, Seed);
		for (CXR_BSP_Model* p : {&Model, &Reference})
		{
			p->Spline_GetSplineConnectivity();
			p->Spline_OptimizeTesselationDirection();
		}
		std::vector<uint32> lEntriesBefore;
		std::vector<std::pair<fp32, fp32>> lLengthsBefore;
		for (int b = 0; b < Model.m_lspSplineBrushes.Len(); b++)
		{
			const CSplineBrush& B = *Model.m_lspSplineBrushes[b];
			for (int i = 0; i < B.m_liEdges.Len(); i++)
				lEntriesBefore.push_back(B.m_liEdges[i]);
			for (int e = 0; e < B.m_lEdges.Len(); e++)
				lLengthsBefore.push_back({B.m_lEdges[e].m_Length, B.m_lEdges[e].m_Bend});
		}
		Model.Spline_SyncEdges();
		Model.Spline_SyncTesselation();
		CRecursiveSync Recursive(Reference);
		Recursive.SyncEdges();
		Recursive.SyncTesselation();

		for (int b = 0; b < Model.m_lspSplineBrushes.Len(); b++)
		{
			const CSplineBrush& B = *Model.m_lspSplineBrushes[b];
			const CSplineBrush& R = *Reference.m_lspSplineBrushes[b];
			for (int i = 0; i < B.m_liEdges.Len(); i++)
				EXPECT_EQ(B.m_liEdges[i], R.m_liEdges[i]) << b << " " << i;
			for (int e = 0; e < B.m_lEdges.Len(); e++)
			{
				EXPECT_EQ(B.m_lEdges[e].m_Length, R.m_lEdges[e].m_Length) << b << " " << e;
				EXPECT_EQ(B.m_lEdges[e].m_Bend, R.m_lEdges[e].m_Bend) << b << " " << e;
			}
			EXPECT_EQ(B.m_lFaces[0].m_Flags, R.m_lFaces[0].m_Flags) << b;
		}
		// The patch is no trivial case: entries were flipped and edges raised.
		int nFlipped = 0, nRaised = 0;
		size_t iEntry = 0, iEdge = 0;
		for (int b = 0; b < Model.m_lspSplineBrushes.Len(); b++)
		{
			const CSplineBrush& B = *Model.m_lspSplineBrushes[b];
			for (int i = 0; i < B.m_liEdges.Len(); i++)
				nFlipped += (B.m_liEdges[i] != lEntriesBefore[iEntry++]) ? 1 : 0;
			for (int e = 0; e < B.m_lEdges.Len(); e++)
			{
				const std::pair<fp32, fp32>& Old = lLengthsBefore[iEdge++];
				nRaised += (B.m_lEdges[e].m_Length > Old.first || B.m_lEdges[e].m_Bend > Old.second) ? 1 : 0;
			}
		}
		EXPECT_GT(nFlipped, 10);
		EXPECT_GT(nRaised, 10);
		Model.Spline_Sync();
		int nShared = 0;
		ExpectSynchronised(Model, nShared);
		EXPECT_EQ(nShared, 6 * 4 + 5 * 5);
	}
}

TEST(XWBSPSpline, ALongStripOfThousandsOfQuadsNeedsNoDeepStack)
{
	CXR_BSP_Model Model;
	MakePatch(Model, 3000, 1, 11);
	Model.Spline_Sync();
	// Spot checks along the strip: neighbours agree.
	for (int b = 0; b + 1 < Model.m_lspSplineBrushes.Len(); b += 97)
	{
		const CSplineBrush& B1 = *Model.m_lspSplineBrushes[b];
		const CSplineBrush& B2 = *Model.m_lspSplineBrushes[b + 1];
		int nFound = 0;
		for (int k1 = 0; k1 < 4; k1++)
			for (int k2 = 0; k2 < 4; k2++)
				if (CXR_BSP_Model::Spline_EdgesCoincide(B1.Face_GetEdge(0, k1), B2.Face_GetEdge(0, k2)))
				{
					nFound++;
					EXPECT_EQ(TessSign(B1, 0, k1), TessSign(B2, 0, k2)) << b;
					EXPECT_EQ(B1.Face_GetEdge(0, k1).m_Length, B2.Face_GetEdge(0, k2).m_Length) << b;
				}
		EXPECT_EQ(nFound, 1) << b;
	}
}

TEST(XWBSPSpline, AFaceWhoseSecondPairNeedsFewerSegmentsIsTurnedAndKeepsItsTexture)
{
	// Edges 0 and 2 long and bent, 1 and 3 short and straight.
	const V3 lCorners[4] = {V3(0, 0, 0), V3(64, 0, 0), V3(64, 8, 0), V3(0, 8, 0)};
	const V3 lBulges[4] = {V3(0, 0, 80), V3(0, 0, 0), V3(0, 0, -80), V3(0, 0, 0)};
	for (int Type : {int(SPLINEBRUSH_MAPPING_PARAMETER), int(SPLINEBRUSH_MAPPING_PLANAR)})
	{
		SCOPED_TRACE(Type);
		CXR_BSP_Model Model;
		TPtr<CSplineBrush> spBrush = QuadBrush(lCorners, lBulges, 0b0100, 0b0010);
		CSplineBrush_Face& Face = spBrush->m_lFaces[0];
		Face.SetMappingTypeBits(Type);
		const fp32 lMapping[8] = {0.1f, 0.2f, 0.3f, -0.4f, 0.5f, 0.6f, 0.05f, -0.07f};
		for (int i = 0; i < 8; i++)
			Face.m_Mapping[i] = lMapping[i];
		ASSERT_LT(spBrush->Face_GetEdge(0, 1).GetTessFar() + spBrush->Face_GetEdge(0, 3).GetTessFar(),
			spBrush->Face_GetEdge(0, 0).GetTessFar() + spBrush->Face_GetEdge(0, 2).GetTessFar());
		std::vector<uint32> lOld;
		for (int k = 0; k < 4; k++)
			lOld.push_back(spBrush->m_liEdges[k]);
		CSplineBrush Before(*spBrush);
		Model.m_lspSplineBrushes.Add(spBrush);

		Model.Spline_OptimizeTesselationDirection();
		for (int k = 0; k < 4; k++)
			EXPECT_EQ(spBrush->m_liEdges[k], lOld[(k + 1) & 3]) << k;
		for (int i = 0; i < 4; i++)
			for (int j = 0; j < 4; j++)
			{
				const fp32 s = 0.1f + 0.25f * fp32(i), t = 0.1f + 0.25f * fp32(j);
				const V3 pNew = spBrush->Face_EvalXYZ(0, s, t);
				const V3 pOld = Before.Face_EvalXYZ(0, 1.0f - t, s);
				EXPECT_NEAR(pNew.Distance(pOld), 0.0f, 1e-3f) << s << " " << t;
				const CVec2Dfp32 TNew = spBrush->m_lFaces[0].CalcTVertex(s, t, pNew);
				const CVec2Dfp32 TOld = Before.m_lFaces[0].CalcTVertex(1.0f - t, s, pOld);
				EXPECT_NEAR(TNew.k[0], TOld.k[0], 1e-5f) << s << " " << t;
				EXPECT_NEAR(TNew.k[1], TOld.k[1], 1e-5f) << s << " " << t;
			}

		// Turned once, the face is not turned again.
		Model.Spline_OptimizeTesselationDirection();
		EXPECT_EQ(spBrush->m_liEdges[0], lOld[1]);
	}
}

TEST(XWBSPSpline, FindLeavesGivesEachBrushItsLeafAndWarnsForNone)
{
	CXR_BSP_Model Model;
	// Node 1 splits at x = 0: leaf 2 in front, leaf 3 behind.
	NBSPTest::MakeSplitTree(Model, Plane(1, 0, 0, 0), {}, {});
	V3 c[4];
	Square(c, 5, 0, 4, 0, true);
	Model.m_lspSplineBrushes.Add(QuadBrush(c));
	Square(c, -9, 0, 4, 0, true);
	Model.m_lspSplineBrushes.Add(QuadBrush(c));
	Square(c, -2, 0, 4, 0, true); // across the plane: the front leaf first
	Model.m_lspSplineBrushes.Add(QuadBrush(c));
	{
		NTestSupport::CLogCapture Log;
		Model.Spline_FindLeaves();
		EXPECT_TRUE(Log.Lines().empty());
	}
	ASSERT_EQ(Model.m_liSplineWork.Len(), 3);
	EXPECT_EQ(Model.m_liSplineWork[0], 2);
	EXPECT_EQ(Model.m_liSplineWork[1], 3);
	EXPECT_EQ(Model.m_liSplineWork[2], 2);

	// A front subtree that holds no leaf leaves the search to the back one.
	CBSP_NodeZdk Dead;
	Dead.SetPlane(Model.AddPlane(Plane(0, 1, 0, 0)));
	Dead.m_iFront = Dead.m_iBack = 0;
	Dead.m_iParent = 1;
	Model.m_lNodes[1].m_iFront = Model.m_lNodes.Add(Dead);
	{
		NTestSupport::CLogCapture Log;
		Model.Spline_FindLeaves();
		EXPECT_TRUE(Log.Lines().empty());
	}
	for (int b = 0; b < 3; b++)
		EXPECT_EQ(Model.m_liSplineWork[b], 3) << b;

	// A node with one child goes on into it; a tree of no leaves finds none.
	Model.m_lNodes[1].m_iFront = 0;
	Model.Spline_FindLeaves();
	EXPECT_EQ(Model.m_liSplineWork[0], 3);
	Model.m_lNodes[1].m_iBack = 0;
	NTestSupport::CLogCapture Log;
	Model.Spline_FindLeaves();
	EXPECT_EQ(Log.Count("WARNING: Did not find a leaf for splinebrush."), 3);
	for (int b = 0; b < 3; b++)
		EXPECT_EQ(Model.m_liSplineWork[b], 0);
}

TEST(XWBSPSpline, SetFaceSurfacesPointsEachFaceAtItsSurfaceAndRefusesABadIndex)
{
	CXR_BSP_Model Model;
	AddSurfaces(Model);
	V3 c[4];
	TPtr<CSplineBrush> spBrush = new CSplineBrush;
	Square(c, 0, 0, 4, 0, true);
	AddQuad(*spBrush, c, g_lFlat);
	Square(c, 10, 0, 4, 0, true);
	AddQuad(*spBrush, c, g_lFlat);
	spBrush->m_lFaces[1].m_iSurface = 1;
	spBrush->Update();
	Model.m_lspSplineBrushes.Add(spBrush);
	Model.Spline_SetFaceSurfaces();
	EXPECT_EQ(spBrush->m_lFaces[0].m_pSurface, Model.m_lspSurfaces[0].Get());
	EXPECT_EQ(spBrush->m_lFaces[1].m_pSurface, Model.m_lspSurfaces[1].Get());

	spBrush->m_lFaces[1].m_iSurface = 2;
	EXPECT_THROW(Model.Spline_SetFaceSurfaces(), CCException);
}

// The single-edge entry points give the depth-first walk's result: synchronising the
// direction from one edge (either flag), and raising one edge, which carries the new
// length and curvature on across the patch; a raise too small to count changes nothing.
TEST(XWBSPSpline, SingleEdgeStepsGiveTheDepthFirstWalksResult)
{
	struct CCase
	{
		const char* m_pName;
		int m_Flag;      // -1: a raise
		fp32 m_Factor;   // the raise's length and curvature, times the edge's own
		bool m_bChanges; // the raise changes something
	};
	const CCase lCases[] = {
		{"sync, flag 0", 0, 0, true},
		{"sync, flag 1", 1, 0, true},
		{"raise to three times", -1, 3.0f, true},
		{"raise by less than the threshold", -1, 1.0000001f, false},
	};
	for (const CCase& C : lCases)
	{
		SCOPED_TRACE(C.m_pName);
		CXR_BSP_Model Model, Reference;
		MakePatch(Model, 5, 4, 2);
		MakePatch(Reference, 5, 4, 2);
		for (CXR_BSP_Model* p : {&Model, &Reference})
		{
			p->Spline_GetSplineConnectivity();
			p->Spline_OptimizeTesselationDirection();
		}
		const int b = 7, e = 1;
		std::vector<uint32> lEntriesBefore;
		std::vector<fp32> lLengthsBefore;
		for (int i = 0; i < Model.m_lspSplineBrushes.Len(); i++)
		{
			const CSplineBrush& B = *Model.m_lspSplineBrushes[i];
			for (int j = 0; j < B.m_liEdges.Len(); j++)
				lEntriesBefore.push_back(B.m_liEdges[j]);
			for (int j = 0; j < B.m_lEdges.Len(); j++)
				lLengthsBefore.push_back(B.m_lEdges[j].m_Length);
		}
		CRecursiveSync Recursive(Reference);
		if (C.m_Flag >= 0)
		{
			Model.Spline_SyncEdge(b, e, C.m_Flag);
			Recursive.SyncEdge(b, e, C.m_Flag);
		}
		else
		{
			const CSplineBrush_Edge& E = Model.m_lspSplineBrushes[b]->m_lEdges[e];
			const fp32 Len = C.m_Factor * E.m_Length, Curv = C.m_Factor * E.m_Bend;
			Model.Spline_RaiseOppositeEdge(b, e, Len, Curv, 1.0f, 1.0f);
			Recursive.RaiseOppositeEdge(b, e, Len, Curv, 1.0f, 1.0f);
		}
		int nChanged = 0;
		size_t iEntry = 0, iEdge = 0;
		for (int i = 0; i < Model.m_lspSplineBrushes.Len(); i++)
		{
			const CSplineBrush& B = *Model.m_lspSplineBrushes[i];
			const CSplineBrush& R = *Reference.m_lspSplineBrushes[i];
			for (int j = 0; j < B.m_liEdges.Len(); j++)
			{
				EXPECT_EQ(B.m_liEdges[j], R.m_liEdges[j]) << i << " " << j;
				nChanged += (B.m_liEdges[j] != lEntriesBefore[iEntry++]) ? 1 : 0;
			}
			for (int j = 0; j < B.m_lEdges.Len(); j++)
			{
				EXPECT_EQ(B.m_lEdges[j].m_Length, R.m_lEdges[j].m_Length) << i << " " << j;
				EXPECT_EQ(B.m_lEdges[j].m_Bend, R.m_lEdges[j].m_Bend) << i << " " << j;
				nChanged += (B.m_lEdges[j].m_Length != lLengthsBefore[iEdge++]) ? 1 : 0;
			}
			EXPECT_EQ(B.m_lFaces[0].m_Flags, R.m_lFaces[0].m_Flags) << i;
		}
		if (C.m_Flag < 0)
		{
			EXPECT_EQ(nChanged > 1, C.m_bChanges) << nChanged;
		}
	}
}

// A polygon that crosses a node's plane is cut there and each piece follows its own
// side: a piece of more than a quarter unit in the open leaf counts, a sliver does not,
// and the part in solid never does. A polygon on the plane takes the side its own
// plane faces away from. More corners than a cut can hold are refused.
TEST(XWBSPSpline, PolygonsCrossingANodeAreCutAndEachPieceFollowsItsSide)
{
	CXR_BSP_Model Model;
	FloorTree(Model);
	const CPlane3Dfp32 Facing(V3(0, -1, 0), 0.0f);
	struct CCase
	{
		const char* m_pName;
		std::vector<V3> m_lPoints;
		CPlane3Dfp32 m_Plane;
		int m_Result;
	};
	const CCase lCases[] = {
		{"upright, 2 of 10 above", {V3(0, 0, -8), V3(8, 0, -8), V3(8, 0, 2), V3(0, 0, 2)}, Facing, 1},
		{"upright sliver above", {V3(0, 0, -8), V3(0.2f, 0, -8), V3(0.2f, 0, 0.3f), V3(0, 0, 0.3f)}, Facing, 0},
		{"wholly below", {V3(0, 0, -8), V3(8, 0, -8), V3(8, 0, -1), V3(0, 0, -1)}, Facing, 0},
		{"within 0.1 of the plane, lying below", {V3(0, 0, -8), V3(8, 0, -8), V3(8, 0, 0.05f), V3(0, 0, 0.05f)}, Facing, 0},
		{"on the plane, facing down", {V3(0, 0, 0), V3(8, 0, 0), V3(8, 8, 0), V3(0, 8, 0)}, CPlane3Dfp32(V3(0, 0, -1), 0.0f), 1},
		{"on the plane, facing up", {V3(0, 0, 0), V3(8, 0, 0), V3(8, 8, 0), V3(0, 8, 0)}, CPlane3Dfp32(V3(0, 0, 1), 0.0f), 0},
	};
	for (const CCase& C : lCases)
		EXPECT_EQ(Model.Spline_PolygonInOpenLeaf(1, C.m_lPoints.data(), int(C.m_lPoints.size()), C.m_Plane), C.m_Result) << C.m_pName;
	EXPECT_EQ(Model.Spline_PolygonInOpenLeaf(0, lCases[0].m_lPoints.data(), 4, Facing), 0);

	// 32 corners of an upright circle through the plane.
	std::vector<V3> lCircle;
	for (int i = 0; i < 32; i++)
		lCircle.push_back(V3(8.0f * std::cos(fp32(i) * 0.19635f), 0, 8.0f * std::sin(fp32(i) * 0.19635f)));
	EXPECT_EQ(NTestSupport::MessageOf([&] { Model.Spline_PolygonInOpenLeaf(1, lCircle.data(), 32, Facing); }), "Too many vertices. (32 > 31)");
	EXPECT_EQ(Model.Spline_PolygonInOpenLeaf(1, lCircle.data(), 31, Facing), 1);
}
