// Direct rendering of spline brushes: culling, the wire display, face buffers and
// their primitive streams, the render list and the balancing of opposite edges.
#include "CSplineBrush.h"
#include "DirectRenderTestSupport.h"
#include "SplineBrushTestSupport.h"
#include "SurfaceTestSupport.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace NSplineTest;
using namespace NTestSupport;

namespace
{
class CSplineRenderTest : public CDirectRenderTest
{
protected:
	void Render(CSplineBrush& _B, fp32 _z, int _Flags, CPixel32 _Color = 0xFFFFFFFF)
	{
		_B.Render(&m_RC, m_spVBM, At(_z), m_Unit, _Color, _Flags, 0, &m_List);
	}
};

// Two separate unit squares side by side (faces 0 and 1, edges 0-3 and 4-7).
TPtr<CSplineBrush> MakeTwoSquares()
{
	TPtr<CSplineBrush> spB(new CSplineBrush);
	for (int f = 0; f < 2; f++)
	{
		const int b = spB->m_lVertices.Len();
		const fp32 x = fp32(2 * f);
		spB->m_lVertices.Add(V(x, 0, 0));
		spB->m_lVertices.Add(V(x + 1, 0, 0));
		spB->m_lVertices.Add(V(x + 1, 1, 0));
		spB->m_lVertices.Add(V(x, 1, 0));
		int e[4];
		for (int i = 0; i < 4; i++)
			e[i] = spB->AddEdge(b + i, b + ((i + 1) & 3), V(0, 0, 0));
		spB->AddFace(e[0], e[1], e[2], e[3]);
	}
	return spB;
}
} // namespace

TEST_F(CSplineRenderTest, OutOfViewDrawsNothingAndKeepsTheTessellation)
{
	TPtr<CSplineBrush> spB = MakeDome(16, 16, 8);
	spB->Update();
	const std::vector<fp32> lBefore(spB->m_lEdgeTess.GetBasePtr(), spB->m_lEdgeTess.GetBasePtr() + spB->m_lEdgeTess.Len());
	Render(*spB, -500.0f, SPLINEBRUSH_RENDER_LIT); // behind the eye
	EXPECT_EQ(m_List.GetNumEntries(), 0);
	EXPECT_EQ(std::vector<fp32>(spB->m_lEdgeTess.GetBasePtr(), spB->m_lEdgeTess.GetBasePtr() + spB->m_lEdgeTess.Len()),
		lBefore);
	EXPECT_EQ(spB->RenderEdges(&m_RC, At(-500.0f), m_Unit, 0xFFFFFFFF), 0);
	EXPECT_EQ(m_RC.Count("Render_WireStrip"), 0);
	// In view, the near dome is refined for the eye.
	Render(*spB, 20.0f, SPLINEBRUSH_RENDER_LIT);
	EXPECT_EQ(m_List.GetNumEntries(), 1);
	EXPECT_GT(spB->m_lEdgeTess[0], lBefore[0]);
}

TEST_F(CSplineRenderTest, WireDisplayDrawsTheParameterGrid)
{
	// Four straight edges: a 2 x 2 grid, two segments along t and two along s, in
	// camera space.
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	spB->Update();
	Render(*spB, 50.0f, SPLINEBRUSH_RENDER_WIRE, 0xFF102030);
	std::vector<CRCCall> lWires = m_RC.Calls("Render_IndexedWires");
	ASSERT_EQ(lWires.size(), 2u);
	EXPECT_EQ(lWires[0].m_lIndices, (std::vector<uint16>{0, 1, 2, 3}));
	EXPECT_EQ(lWires[1].m_lIndices, (std::vector<uint16>{0, 2, 1, 3}));
	ASSERT_EQ(lWires[0].m_lV.size(), 4u);
	EXPECT_EQ(lWires[0].m_lV[3].k[0], 1.0f);
	EXPECT_EQ(lWires[0].m_lV[3].k[1], 1.0f);
	EXPECT_EQ(lWires[0].m_lV[3].k[2], 50.0f);
	EXPECT_EQ(lWires[0].m_Color, 0xFF102030u);
	EXPECT_EQ(m_List.GetNumEntries(), 0);

	// Sample counts come from overrides; grids are indexed whole whatever their size,
	// and grids beyond 1024 points or strips beyond 250 indices are not drawn.
	struct CCase
	{
		int m_OverrideS, m_OverrideT;
		int m_nWireCalls;
		size_t m_nAlongT, m_nAlongS;
	};
	const CCase lCases[] = {
		{30, 30, 2, 31 * 30 * 2, 30 * 31 * 2},
		{3, 7, 2, 4 * 7 * 2, 3 * 8 * 2},
		{40, 40, 0, 0, 0},   // 41 x 41 points
		{1, 125, 0, 0, 0},   // 2 nT = 252
		{1, 124, 2, 2 * 124 * 2, 1 * 125 * 2},
	};
	for (const CCase& c : lCases)
	{
		m_RC.ClearCalls();
		for (int k = 0; k < 4; k++)
			spB->m_lEdges[k].m_TessOverride = int16((k & 1) ? c.m_OverrideT : c.m_OverrideS);
		Render(*spB, 50.0f, SPLINEBRUSH_RENDER_WIRE);
		lWires = m_RC.Calls("Render_IndexedWires");
		ASSERT_EQ(int(lWires.size()), c.m_nWireCalls) << c.m_OverrideS << " x " << c.m_OverrideT;
		if (!c.m_nWireCalls)
			continue;
		EXPECT_EQ(lWires[0].m_lIndices.size(), c.m_nAlongT);
		EXPECT_EQ(lWires[1].m_lIndices.size(), c.m_nAlongS);
		const int nV = (c.m_OverrideS + 1) * (c.m_OverrideT + 1);
		for (const CRCCall& w : lWires)
			for (uint16 i : w.m_lIndices)
				ASSERT_LT(int(i), nV);
	}
}

TEST_F(CSplineRenderTest, FaceBufferHoldsTheGridAsRowStrips)
{
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	spB->Update();
	Render(*spB, 100.0f, SPLINEBRUSH_RENDER_LIT | SPLINEBRUSH_RENDER_CULL);
	ASSERT_EQ(m_List.GetNumEntries(), 1);
	const CXR_VBSurfaceList::CEntry& E = m_List.GetEntry(0);
	EXPECT_EQ(E.m_pSurface, nullptr);
	const CXR_VertexBuffer& VB = *E.m_pVB;
	ASSERT_EQ(VB.m_nV, 4);
	ASSERT_EQ(VB.m_PrimType, CRC_PRIMTYPE_PRIMSTREAM);
	// One strip of 2 x 2: header 2 x 512 + 515, count 4, rows m + 1 and m
	// interleaved, the end word.
	ASSERT_EQ(VB.m_nPrim, 7);
	EXPECT_EQ(std::vector<uint16>(VB.m_piPrim, VB.m_piPrim + 7), (std::vector<uint16>{1539, 4, 2, 0, 3, 1, 256}));
	EXPECT_EQ(VB.m_pV[3].k[2], 100.0f); // camera space
	EXPECT_EQ(VB.m_pAttrib->m_Flags & 0x810, 0x810u);
	EXPECT_EQ(VB.m_pTV[0], nullptr);
	EXPECT_EQ(VB.m_Priority, 0.0f);
	// Lit: white x white, each of red, green and blue times 0.4 (L . +z) + 0.6.
	ASSERT_NE(VB.m_pCol, nullptr);
	const fp32 f = 0.4f * (1.0f / std::sqrt(0.16f + 0.36f + 1.0f)) + 0.6f;
	const int c = int(254.0f * f);
	EXPECT_EQ(uint32(VB.m_pCol[0]), uint32(CPixel32(c, c, c, 254)));

	// Without flag 0 the culling attribute is off.
	m_List.Clear();
	Render(*spB, 100.0f, 0);
	ASSERT_EQ(m_List.GetNumEntries(), 1);
	EXPECT_EQ(m_List.GetEntry(0).m_pVB->m_pAttrib->m_Flags & 0x810, 0x10u);
	EXPECT_EQ(m_List.GetEntry(0).m_pVB->m_pCol, nullptr);
}

TEST_F(CSplineRenderTest, TooWideFaceIsSkippedAlone)
{
	TPtr<CSplineBrush> spB = MakeTwoSquares();
	spB->m_lEdges[1].m_TessOverride = 125; // face 0: nT = 126, 2 nT = 252
	spB->Update();
	Render(*spB, 100.0f, 0);
	ASSERT_EQ(m_List.GetNumEntries(), 1);
	EXPECT_EQ(m_List.GetEntry(0).m_pVB->m_pNextVB, nullptr);
	EXPECT_EQ(m_List.GetEntry(0).m_pVB->m_pV[0].k[0], 2.0f); // face 1's first corner
}

TEST_F(CSplineRenderTest, RenderListGroupsOpaqueBuffersBySurface)
{
	TPtr<CSplineBrush> spB = MakeTwoSquares();
	spB->Update();
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	for (int f = 0; f < 2; f++)
	{
		CSplineBrush_Face& Face = spB->m_lFaces[f];
		Face.m_pSurface = spSurf;
		Face.m_Mapping[0] = Face.m_Mapping[3] = 1.0f; // u = s, v = t
		Face.m_LMMapping[0] = 0.5f;
		Face.m_LMMapping[1] = 0.25f;
	}
	Render(*spB, 100.0f, SPLINEBRUSH_RENDER_TEXTURED);
	// One entry, face 1's buffer first, chained to face 0's.
	ASSERT_EQ(m_List.GetNumEntries(), 1);
	const CXR_VBSurfaceList::CEntry& E = m_List.GetEntry(0);
	EXPECT_EQ(E.m_pSurface, spSurf.Get());
	ASSERT_NE(E.m_pVB->m_pNextVB, nullptr);
	EXPECT_EQ(E.m_pVB->m_pV[0].k[0], 2.0f);
	EXPECT_EQ(E.m_pVB->m_pNextVB->m_pV[0].k[0], 0.0f);
	EXPECT_EQ(E.m_pVB->m_pNextVB->m_pNextVB, nullptr);
	// Parameter mapping of the square, (s, t) at the corners, times the scales.
	ASSERT_NE(E.m_pVB->m_pTV[0], nullptr);
	EXPECT_EQ(E.m_pVB->m_nTVComp[0], 2);
	EXPECT_EQ(E.m_pVB->m_pTV[0][2 * 3], 0.5f);
	EXPECT_EQ(E.m_pVB->m_pTV[0][2 * 3 + 1], 0.25f);

	// Translucent buffers get entries of their own and a priority falling with the
	// squared distance from the eye over the back plane's.
	m_List.Clear();
	Render(*spB, 100.0f, SPLINEBRUSH_RENDER_TEXTURED, 0x80FFFFFF);
	ASSERT_EQ(m_List.GetNumEntries(), 2);
	const fp32 d2 = spB->m_BoundPos.DistanceSqr(CVec3Dfp32(0, 0, -100));
	for (int i = 0; i < 2; i++)
	{
		EXPECT_EQ(m_List.GetEntry(i).m_pVB->m_pNextVB, nullptr);
		EXPECT_FLOAT_EQ(m_List.GetEntry(i).m_pVB->m_Priority, 9.0f - d2 / (2048.0f * 2048.0f));
	}
	// An opaque buffer of the same surface never joins a translucent entry.
	Render(*spB, 100.0f, SPLINEBRUSH_RENDER_TEXTURED);
	EXPECT_EQ(m_List.GetNumEntries(), 3);

	// A surface without sequences is queued without a key frame; one with sequences
	// has its first sequence evaluated at the animation time.
	EXPECT_EQ(m_List.GetLastFrame(), nullptr);
	spSurf->m_lspSequences.Add(MakeSurfaceSequence({1.0f, 1.0f}));
	m_List.Clear();
	spB->Render(&m_RC, m_spVBM, At(100.0f), m_Unit, 0xFFFFFFFF, SPLINEBRUSH_RENDER_TEXTURED, 1, &m_List);
	ASSERT_NE(m_List.GetLastFrame(), nullptr);
	EXPECT_EQ(m_List.GetLastFrame(), spSurf->m_lspSequences[0]->m_lspKeys[1].Get());
}

TEST_F(CSplineRenderTest, HiddenSurfaceFacesAreNotDrawn)
{
	TPtr<CSplineBrush> spB = MakeTwoSquares();
	spB->Update();
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	spSurf->m_Flags = 0x01000000;
	spB->m_lFaces[0].m_pSurface = spSurf;
	Render(*spB, 100.0f, 0);
	ASSERT_EQ(m_List.GetNumEntries(), 1);
	EXPECT_EQ(m_List.GetEntry(0).m_pVB->m_pNextVB, nullptr);
	Render(*spB, 100.0f, SPLINEBRUSH_RENDER_WIRE);
	EXPECT_EQ(m_RC.Count("Render_IndexedWires"), 2);
}

TEST_F(CSplineRenderTest, EdgesAreDrawnAtTheirTessellation)
{
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	spB->Update(); // far from the eye below: UpdateEdgeTess keeps these
	struct CCase
	{
		fp32 m_Tess;
		std::vector<fp32> m_lU; // sample parameters, empty: not drawn
	};
	const CCase lCases[] = {
		{1.0f, {0, 1}},
		{2.5f, {0, 0.4f, 0.8f, 1}},
		{3.0f, {0, 1.0f / 3, 2.0f / 3, 1}},
		{126.0f, std::vector<fp32>(127, 0.0f)},
		{128.0f, {}}, // 128 segments, 129 points
	};
	for (const CCase& c : lCases)
	{
		m_RC.ClearCalls();
		spB->m_lEdgeTess[0] = c.m_Tess;
		EXPECT_EQ(spB->RenderEdges(&m_RC, At(200.0f), m_Unit, 0xFF00FF00), 1);
		std::vector<CRCCall> lStrips = m_RC.Calls("Render_WireStrip");
		ASSERT_EQ(lStrips.size(), c.m_lU.empty() ? 3u : 4u) << c.m_Tess;
		if (c.m_lU.empty())
			continue;
		const CRCCall& s = lStrips[0];
		ASSERT_EQ(s.m_lV.size(), c.m_lU.size());
		if (c.m_Tess < 100.0f)
		{
			for (size_t i = 0; i < c.m_lU.size(); i++)
				EXPECT_NEAR(s.m_lV[i].k[0], c.m_lU[i], 1e-6) << c.m_Tess << " point " << i;
		}
		EXPECT_EQ(s.m_Color, 0xFF00FF00u);
	}
}

TEST_F(CSplineRenderTest, OppositeEdgesAreBalanced)
{
	// A distant eye leaves the per-edge values alone, so only the balancing acts.
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	spB->Update();
	const CVec3Dfp32 Far(0, 0, 100000);
	struct CCase
	{
		fp32 m_In[4];
		int m_Override; // on edge 2
		fp32 m_Out[4];
	};
	const CCase lCases[] = {
		{{10, 1, 4, 1}, 0, {10, 1, 7, 1}},
		{{4, 1, 10, 1}, 0, {7, 1, 10, 1}},
		{{1, 10, 1, 4}, 0, {1, 10, 1, 7}},
		{{10, 1, 4, 1}, 4, {10, 1, 4, 1}}, // an override is kept
		{{10, 1, 8, 1}, 0, {10, 1, 8, 1}},
	};
	for (const CCase& c : lCases)
	{
		spB->m_lEdges[2].m_TessOverride = int16(c.m_Override);
		for (int k = 0; k < 4; k++)
			spB->m_lEdgeTess[k] = c.m_In[k];
		EXPECT_TRUE(spB->UpdateFaceTess(Far));
		for (int k = 0; k < 4; k++)
			EXPECT_FLOAT_EQ(spB->m_lEdgeTess[k], c.m_Out[k]) << "edge " << k;
	}
}

TEST_F(CSplineRenderTest, BalancingGivesUpAfterTwentyTwoPasses)
{
	// A chain of faces listed against the direction in which a raise travels, so
	// every pass moves it one face on: n faces need n changing passes.
	auto Chain = [](int _nFaces) {
		TPtr<CSplineBrush> spB(new CSplineBrush);
		spB->m_lVertices.Add(V(0, 0, 0));
		spB->m_lVertices.Add(V(1, 0, 0));
		const int iSide = spB->AddEdge(0, 1, V(0, 0, 0));
		std::vector<int> liX;
		for (int i = 0; i <= _nFaces; i++)
			liX.push_back(spB->AddEdge(0, 1, V(0, 0, 0)));
		for (int j = 0; j < _nFaces; j++)
			spB->AddFace(liX[_nFaces - j - 1], iSide, liX[_nFaces - j], iSide);
		spB->InitMinTessDistance();
		spB->m_BoundRadius = 1.0f;
		spB->m_lEdgeTess.SetLen(spB->m_lEdges.Len());
		for (int e = 0; e < spB->m_lEdges.Len(); e++)
			spB->m_lEdgeTess[e] = 1.0f;
		spB->m_lEdgeTess[liX[0]] = 1000000.0f;
		return std::make_pair(spB, liX);
	};
	const CVec3Dfp32 Far(0, 0, 100000);
	{
		auto [spB, liX] = Chain(21);
		spB->UpdateFaceTess(Far);
		EXPECT_EQ(m_Env.Written("That a lot of loops."), 0);
		fp32 Expected = 1000000.0f;
		for (int i = 0; i < 21; i++)
			Expected *= 0.7f;
		EXPECT_FLOAT_EQ(spB->m_lEdgeTess[liX[21]], Expected);
	}
	{
		auto [spB, liX] = Chain(24);
		spB->UpdateFaceTess(Far);
		EXPECT_EQ(m_Env.Written("That a lot of loops."), 1);
		EXPECT_GT(spB->m_lEdgeTess[liX[22]], 1.0f);
		EXPECT_EQ(spB->m_lEdgeTess[liX[23]], 1.0f);
	}
}
