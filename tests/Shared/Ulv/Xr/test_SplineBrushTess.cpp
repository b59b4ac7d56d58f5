// Spline brushes: tessellation estimates and tessellators, face planes, bounds and
// bound trees.
#include "SplineBrushTestSupport.h"

#include "ConsoleScope.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "Raster/MXR_VBManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace NSplineTest;
using NTestSupport::RaisedOf;

namespace
{
CSplineBrush_Edge EdgeOf(fp32 _Length, fp32 _Bend, int _Override = 0)
{
	CSplineBrush_Edge E;
	E.m_Length = _Length;
	E.m_Bend = _Bend;
	E.m_TessOverride = int16(_Override);
	return E;
}

bool SameBits(const CVec3Dfp32& _a, const CVec3Dfp32& _b) { return std::memcmp(&_a, &_b, sizeof(_a)) == 0; }

// The vertices of one face's adaptive grid.
struct CGrid
{
	std::vector<CVec3Dfp32> m_lV;
	int m_nS = 0, m_nT = 0;
	const CVec3Dfp32& At(int _i, int _j) const { return m_lV[_i * m_nT + _j]; }
};

CGrid TesselateFace(const CSplineBrush& _B, int _iFace)
{
	CGrid G;
	G.m_lV.resize(256);
	std::vector<CVec2Dfp32> lST(256);
	EXPECT_TRUE(_B.Tesselate(_iFace, 256, G.m_lV.data(), lST.data(), 256, G.m_nS, G.m_nT));
	return G;
}
} // namespace

// ---------------------------------------------------------------------------------
// Estimates
// ---------------------------------------------------------------------------------
TEST(SplineBrushTess, FarAndNearEstimates)
{
	// Far: D = max(5, 12 - 1.5 L / 128), d = bend / D, e = d + (bend / 90 - d) sqrt(0.7),
	// clamped to [1, 8]; near: clamp(bend / D - 1, 0, 15) + 1.
	struct CCase
	{
		fp32 Length, Bend, Far, Near;
	} lCases[] = {
		{0, 0, 1.0f, 1.0f},
		{5000, 0, 1.0f, 1.0f},
		{0, 30, 1.0f, 2.5f},
		{0, 900, 8.0f, 16.0f},
		{100, 60, 1.462861f, 5.541126f},
		{300, 40, 1.141923f, 4.714549f},
		{40, 150, 3.519181f, 13.008130f},
		{100, 200, 4.876202f, 16.0f},
		{500, 100, 3.589612f, 16.0f},
		{1000, 50, 2.098211f, 10.0f},
		{800, 20, 1.0f, 4.0f},
	};
	for (const CCase& c : lCases)
	{
		const CSplineBrush_Edge E = EdgeOf(c.Length, c.Bend);
		EXPECT_NEAR(E.GetTessFar(), c.Far, 2e-5f) << c.Length << ", " << c.Bend;
		EXPECT_NEAR(E.GetTessNear(), c.Near, 2e-5f) << c.Length << ", " << c.Bend;
		EXPECT_NEAR(E.GetTessLevel(0.5f), (c.Far + c.Near) * 0.5f, 4e-5f);
	}
	const CSplineBrush_Edge Fixed = EdgeOf(100, 500, 3);
	EXPECT_EQ(Fixed.GetTessFar(), 3.0f);
	EXPECT_EQ(Fixed.GetTessNear(), 3.0f);
	EXPECT_EQ(Fixed.GetTessLevel(0.7f), 3.0f);
	// Not-a-number statistics stay within the ranges.
	const CSplineBrush_Edge Bad = EdgeOf(std::nanf(""), std::nanf(""));
	EXPECT_EQ(Bad.GetTessFar(), 8.0f);
	EXPECT_EQ(Bad.GetTessNear(), 16.0f);
}

TEST(SplineBrushTess, EyeEstimateAndEdgeTessUpdate)
{
	TPtr<CSplineBrush> spB = MakeBentQuad(256, 64, 1024);
	spB->Update();
	const CSplineBrush_Edge& E = spB->m_lEdges[0];
	ASSERT_GT(E.m_Bend, 100.0f);
	// Close to the edge: the near estimate with D' = max(5, 12 - L / 128).
	const fp32 D = std::max(5.0f, 12.0f - E.m_Length * 0.0078125f);
	const fp32 Near = std::min(std::max(E.m_Bend / D - 1.0f, 0.0f), 15.0f) + 1.0f;
	EXPECT_NEAR(spB->GetEdgeTessForEye(0, V(128, 0, 10)), Near, 1e-4f);
	// Far away it tends to bend / 90.
	const fp32 Far = spB->GetEdgeTessForEye(0, V(128, -1.0e6f, 0));
	EXPECT_NEAR(Far, std::min(std::max(E.m_Bend / 90.0f - 1.0f, 0.0f), 15.0f) + 1.0f, 0.05f);
	spB->m_lEdges[1].m_TessOverride = 3;
	EXPECT_EQ(spB->GetEdgeTessForEye(1, V(0, 0, 0)), 3.0f);
	spB->m_lEdges[1].m_TessOverride = 0;

	EXPECT_NEAR(spB->m_MinTessDistance, 32.0f + 256.0f * 1.5f * 3.3333333f, 1e-3f);
	// Far beyond the brush: nothing changes.
	spB->m_lEdgeTess[0] = 123.0f;
	EXPECT_TRUE(spB->UpdateEdgeTess(V(0, 0, 1.0e5f)));
	EXPECT_EQ(spB->m_lEdgeTess[0], 123.0f);
	// Close but no face visible: no edge is refined.
	EXPECT_TRUE(spB->UpdateEdgeTess(V(128, 0, 10)));
	EXPECT_EQ(spB->m_lEdgeTess[0], 123.0f);
	EXPECT_EQ(spB->m_lEdgeTessMin.Len(), 4);
	spB->MarkAllFaces();
	EXPECT_FALSE(spB->UpdateEdgeTess(V(128, 0, 10)));
	EXPECT_NEAR(spB->m_lEdgeTess[0], Near, 1e-4f);
	EXPECT_EQ(spB->m_lEdgeTess[1], spB->m_lEdgeTessMin[1]); // a straight side keeps its far estimate

	// The global level: far at 0, near at 1, never below far.
	spB->SetTessLevel(0.0f);
	EXPECT_EQ(spB->m_lEdgeTess[0], E.GetTessFar());
	spB->SetTessLevel(1.0f);
	EXPECT_NEAR(spB->m_lEdgeTess[0], E.GetTessNear(), 1e-5f);
	spB->SetTessLevel(-1.0f);
	EXPECT_EQ(spB->m_lEdgeTess[0], spB->m_lEdgeTessMin[0]);
	spB->m_lEdges[0].m_TessOverride = 5;
	spB->SetTessLevel(0.5f);
	EXPECT_EQ(spB->m_lEdgeTess[0], 5.0f);
	spB->ResetEdgeTess();
	EXPECT_EQ(spB->m_lEdgeTess[0], 5.0f);
}

// ---------------------------------------------------------------------------------
// Tesselate
// ---------------------------------------------------------------------------------
TEST(SplineBrushTess, GridOfTheUnitSquare)
{
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	spB->Update();
	for (int e = 0; e < 4; e++)
		EXPECT_EQ(spB->m_lEdgeTess[e], 1.0f);
	CVec3Dfp32 lV[4];
	CVec2Dfp32 lST[4];
	int nS = -1, nT = -1;
	EXPECT_EQ(spB->Tesselate(0, 4, lV, lST, 4, nS, nT), lV);
	EXPECT_EQ(nS, 2);
	EXPECT_EQ(nT, 2);
	const CVec3Dfp32 lCorner[4] = {V(0, 0, 0), V(0, 1, 0), V(1, 0, 0), V(1, 1, 0)}; // i nT + j
	for (int i = 0; i < 4; i++)
	{
		EXPECT_TRUE(SameBits(lV[i], lCorner[i])) << i;
		EXPECT_EQ(lST[i].x, lCorner[i].x);
		EXPECT_EQ(lST[i].y, lCorner[i].y);
	}
	int nV, nI, gS, gT;
	spB->GetTessSize(0, nV, nI, gS, gT);
	EXPECT_EQ(nV, 4);
	EXPECT_EQ(nI, 6);
}

TEST(SplineBrushTess, SidesSampleAtTheirOwnSteps)
{
	TPtr<CSplineBrush> spB = MakeDome(30, 30, 6);
	spB->Update();
	spB->m_lEdgeTess[0] = 3.0f;
	spB->m_lEdgeTess[2] = 2.2f;
	spB->m_lEdgeTess[1] = spB->m_lEdgeTess[3] = 1.0f;
	CVec3Dfp32 lV[16];
	CVec2Dfp32 lST[16];
	int nS, nT;
	ASSERT_TRUE(spB->Tesselate(0, 16, lV, lST, 16, nS, nT));
	ASSERT_EQ(nS, 4);
	ASSERT_EQ(nT, 2);
	const fp32 lS0[4] = {0, 1.0f / 3, 2.0f / 3, 1};
	const fp32 lS2[4] = {0, 0.45454547f, 0.90909094f, 1};
	for (int i = 0; i < 4; i++)
	{
		EXPECT_NEAR(lST[i * nT + 0].x, lS0[i], 1e-6f) << i;
		EXPECT_EQ(lST[i * nT + 0].y, 0.0f);
		EXPECT_NEAR(lST[i * nT + 1].x, lS2[i], 1e-6f) << i;
		EXPECT_EQ(lST[i * nT + 1].y, 1.0f);
		// A boundary vertex lies on the face surface.
		const CVec3Dfp32 P = spB->Face_EvalXYZ(0, lST[i * nT + 1].x, 1.0f);
		EXPECT_NEAR(lV[i * nT + 1].x, P.x, 1e-4f);
		EXPECT_NEAR(lV[i * nT + 1].z, P.z, 1e-4f);
	}

	// Bit 16 on entry 0 with 2.5 on both s sides: sampled from the far end.
	spB->m_liEdges[0] |= SPLINEBRUSH_EDGE_TESSFLIP;
	spB->m_lEdgeTess[0] = spB->m_lEdgeTess[2] = 2.5f;
	ASSERT_TRUE(spB->Tesselate(0, 16, lV, lST, 16, nS, nT));
	ASSERT_EQ(nS, 4);
	const fp32 lFlipped[4] = {0, 0.2f, 0.6f, 1};
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR(lST[i * nT].x, lFlipped[i], 1e-6f) << i;
	spB->m_liEdges[0] &= ~uint32(SPLINEBRUSH_EDGE_TESSFLIP);
	ASSERT_TRUE(spB->Tesselate(0, 16, lV, lST, 16, nS, nT));
	const fp32 lPlain[4] = {0, 0.4f, 0.8f, 1};
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR(lST[i * nT].x, lPlain[i], 1e-6f) << i;
}

TEST(SplineBrushTess, InteriorVerticesAreOnTheSurface)
{
	TPtr<CSplineBrush> spB = MakeDome(100, 60, 30);
	spB->Update();
	spB->SetTessLevel(1.0f);
	std::vector<CVec3Dfp32> lV(SPLINEBRUSH_TESS_CAPACITY);
	std::vector<CVec2Dfp32> lST(SPLINEBRUSH_TESS_CAPACITY);
	int nS, nT;
	ASSERT_TRUE(spB->Tesselate(0, int(lV.size()), lV.data(), lST.data(), int(lST.size()), nS, nT));
	ASSERT_GT(nS, 2);
	ASSERT_GT(nT, 2);
	for (int i = 1; i < nS - 1; i++)
		for (int j = 1; j < nT - 1; j++)
		{
			const CVec2Dfp32 st = lST[i * nT + j];
			EXPECT_GT(st.x, 0.0f);
			EXPECT_LT(st.x, 1.0f);
			const CVec3Dfp32 P = spB->Face_EvalXYZ(0, st.x, st.y);
			EXPECT_TRUE(SameBits(lV[i * nT + j], P));
		}
	int nV, nI, gS, gT;
	spB->GetTessSize(0, nV, nI, gS, gT);
	EXPECT_EQ(gS, nS);
	EXPECT_EQ(gT, nT);
	EXPECT_EQ(nV, nS * nT);
	EXPECT_EQ(nI, (nS - 1) * (nT + 1) * 2);
}

TEST(SplineBrushTess, FacesSharingAnEdgeGiveTheSameBoundary)
{
	TPtr<CSplineBrush> spB = MakeStrip(120, 90, 40);
	spB->Update();
	for (fp32 Tess : {1.0f, 2.3f, 3.0f, 4.7f, 7.5f})
	{
		spB->m_lEdgeTess[1] = Tess; // the shared edge
		const CGrid G0 = TesselateFace(*spB, 0), G1 = TesselateFace(*spB, 1);
		ASSERT_EQ(G0.m_nT, G1.m_nT);
		for (int j = 0; j < G0.m_nT; j++)
			EXPECT_TRUE(SameBits(G0.At(G0.m_nS - 1, j), G1.At(0, j))) << "tess " << Tess << " sample " << j;
	}
	// Face 1 turned a quarter: the shared edge is its side 0, walked against face 0's t,
	// and bit 16 on its entry 0 makes it sample the edge from the far end.
	TPtr<CSplineBrush> spC(new CSplineBrush);
	const CVec3Dfp32 lV[6] = {V(0, 0, 0), V(50, 0, 0), V(100, 0, 0), V(100, 50, 0), V(50, 50, 0), V(0, 50, 0)};
	for (const CVec3Dfp32& v : lV)
		spC->m_lVertices.Add(v);
	const int eShared = spC->AddEdge(4, 1, V(10, 0, 20)); // from (50, 50) down to (50, 0)
	const int e01 = spC->AddEdge(0, 1, V(0, 0, 10));
	const int e45 = spC->AddEdge(4, 5, V(0, 0, 10));
	const int e50 = spC->AddEdge(5, 0, V(0, 0, 0));
	const int e34 = spC->AddEdge(3, 4, V(0, 0, 10));
	const int e23 = spC->AddEdge(2, 3, V(0, 0, 0));
	const int e12 = spC->AddEdge(1, 2, V(0, 0, 10));
	// Face 0: the shared edge is side 1 (t from 0 at (50, 0) to 1 at (50, 50)), reversed.
	spC->AddFace(e01, uint32(eShared) | SPLINEBRUSH_EDGE_REVERSED, e45, e50);
	// Face 1, s along y: side 0 from (50, 50) to (50, 0) is the shared edge itself.
	spC->AddFace(uint32(eShared) | SPLINEBRUSH_EDGE_TESSFLIP, e12, e23, e34);
	spC->Update();
	ExpectBrushInvariants(*spC);
	for (fp32 Tess : {2.0f, 2.5f, 3.3f, 6.1f})
	{
		spC->m_lEdgeTess[eShared] = Tess;
		const CGrid G0 = TesselateFace(*spC, 0), G1 = TesselateFace(*spC, 1);
		ASSERT_EQ(G0.m_nT, G1.m_nS);
		// Face 0's side 1 at t = j is face 1's side 0 at s = 1 - t: index nS - 1 - j.
		for (int j = 0; j < G0.m_nT; j++)
			EXPECT_TRUE(SameBits(G0.At(G0.m_nS - 1, j), G1.At(G1.m_nS - 1 - j, 0))) << "tess " << Tess << " sample " << j;
	}
}

TEST(SplineBrushTess, CapacityAndArgumentFailures)
{
	TPtr<CSplineBrush> spB = MakeDome(40, 40, 8);
	spB->Update();
	for (int e = 0; e < 4; e++)
		spB->m_lEdgeTess[e] = 3.0f; // a 4 x 4 grid
	std::vector<CVec3Dfp32> lV(16);
	std::vector<CVec2Dfp32> lST(16);
	int nS = 9, nT = 9;
	{
		NTestSupport::CConsoleScope Con;
		EXPECT_EQ(spB->Tesselate(0, 15, lV.data(), lST.data(), 16, nS, nT), nullptr);
		EXPECT_EQ(nS, 0);
		EXPECT_EQ(nT, 0);
		ASSERT_FALSE(Con.m_lLines.empty());
		EXPECT_EQ(Con.m_lLines.back(), "(CSplineBrush::Tesselate) Vertex buffer too small 4x4 = 16 > 15");
		EXPECT_EQ(spB->Tesselate(0, 16, lV.data(), lST.data(), 15, nS, nT), nullptr);
		EXPECT_EQ(Con.m_lLines.back(), "(CSplineBrush::Tesselate) Vertex buffer too small 4x4 = 16 > 15");
	}
	EXPECT_EQ(RaisedOf([&] { spB->Tesselate(0, 16, lV.data(), nullptr, 16, nS, nT); }),
		std::make_pair(std::string("pSTArray == NULL"), std::string("class CSplineBrush::Tesselate")));
	EXPECT_EQ(RaisedOf([&] { spB->Tesselate(0, 16, nullptr, lST.data(), 16, nS, nT); }),
		std::make_pair(std::string("No vertex array or VB-manager."), std::string("class CSplineBrush::Tesselate")));

	// An override of 100 on one side: 101 x 2 vertices fit the renderers' arrays.
	spB->m_lEdges[0].m_TessOverride = 100;
	spB->CreateFaceMeshes();
	spB->m_lEdgeTess[1] = spB->m_lEdgeTess[3] = 1.0f;
	std::vector<CVec3Dfp32> lBigV(20000);
	std::vector<CVec2Dfp32> lSmallST(SPLINEBRUSH_TESS_CAPACITY);
	EXPECT_TRUE(spB->Tesselate(0, 20000, lBigV.data(), lSmallST.data(), SPLINEBRUSH_TESS_CAPACITY, nS, nT));
	EXPECT_EQ(nS, 101);
	EXPECT_EQ(nT, 2);
	int nV, nI;
	spB->GetTessSize(0, nV, nI);
	EXPECT_EQ(nV, 202);
	// On both directions it asks for 101 x 101 = 10,201 pairs: refused whole with the
	// (s, t) array of the renderers' size (the sanitizer sees any write past it), and
	// sized as nothing by GetTessSize.
	spB->m_lEdges[1].m_TessOverride = 100;
	spB->CreateFaceMeshes();
	spB->GetTessSize(0, nV, nI);
	EXPECT_EQ(nV, 0);
	EXPECT_EQ(nI, 0);
	{
		NTestSupport::CConsoleScope Con;
		EXPECT_EQ(spB->Tesselate(0, 20000, lBigV.data(), lSmallST.data(), SPLINEBRUSH_TESS_CAPACITY, nS, nT), nullptr);
		EXPECT_EQ(nS, 0);
		EXPECT_EQ(nT, 0);
		ASSERT_FALSE(Con.m_lLines.empty());
		EXPECT_EQ(Con.m_lLines.back(), "(CSplineBrush::Tesselate) Vertex buffer too small 101x101 = 10201 > 1024");
	}
}

TEST(SplineBrushTess, VerticesFromTheFrameHeap)
{
	TPtr<CSplineBrush> spB = MakeDome(40, 40, 8);
	spB->Update();
	for (int e = 0; e < 4; e++)
		spB->m_lEdgeTess[e] = 3.0f; // a 4 x 4 grid: 192 bytes of vertices
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_VBManager");
	TPtr<CXR_VBManager> spVBM = dynamic_cast<CXR_VBManager*>(spObj.Get());
	ASSERT_TRUE(spVBM);
	spVBM->Create(1024, 16);
	spVBM->Begin(nullptr);
	std::vector<CVec3Dfp32> lV(16);
	std::vector<CVec2Dfp32> lST(16);
	int nS = 0, nT = 0;
	ASSERT_TRUE(spB->Tesselate(0, 16, lV.data(), lST.data(), 16, nS, nT));
	CVec3Dfp32* pHeapV = spB->Tesselate(0, 0, nullptr, lST.data(), 16, nS, nT, spVBM);
	ASSERT_NE(pHeapV, nullptr);
	EXPECT_EQ(nS * nT, 16);
	EXPECT_EQ(spVBM->GetAvail(), 1024 - 192);
	for (int i = 0; i < 16; i++)
		EXPECT_TRUE(SameBits(pHeapV[i], lV[i])) << i;
	// A given array wins over the heap.
	EXPECT_EQ(spB->Tesselate(0, 16, lV.data(), lST.data(), 16, nS, nT, spVBM), lV.data());
	EXPECT_EQ(spVBM->GetAvail(), 1024 - 192);
	// An exhausted heap gives nothing.
	spVBM->Create(100, 16);
	spVBM->Begin(nullptr);
	nS = nT = 7;
	EXPECT_EQ(spB->Tesselate(0, 0, nullptr, lST.data(), 16, nS, nT, spVBM), nullptr);
	EXPECT_EQ(nS, 0);
	EXPECT_EQ(nT, 0);
	EXPECT_TRUE(spVBM->OutOfMemory());
}

TEST(SplineBrushTess, TessSizeAgreesWithTesselate)
{
	std::mt19937 Rng(144);
	std::uniform_real_distribution<fp32> Tess(1.0f, 16.0f);
	TPtr<CSplineBrush> spB = MakeDome(200, 100, 30);
	spB->Update();
	std::vector<CVec3Dfp32> lV(SPLINEBRUSH_TESS_CAPACITY);
	std::vector<CVec2Dfp32> lST(SPLINEBRUSH_TESS_CAPACITY);
	for (int i = 0; i < 50; i++)
	{
		for (int e = 0; e < 4; e++)
			spB->m_lEdgeTess[e] = Tess(Rng);
		int nV, nI, gS, gT, nS, nT;
		spB->GetTessSize(0, nV, nI, gS, gT);
		spB->Tesselate(0, int(lV.size()), lV.data(), lST.data(), int(lST.size()), nS, nT);
		EXPECT_EQ(nS, gS);
		EXPECT_EQ(nT, gT);
		EXPECT_EQ(nV, nS * nT);
	}
}

TEST(SplineBrushTess, UniformGridsWithinABudget)
{
	// Curved both ways, 990 units a side: a 10-unit step asks for 100 x 100 vertices.
	TPtr<CSplineBrush> spB = MakeDome(990, 990, 100);
	spB->Update();
	std::vector<CVec3Dfp32> lV(512);
	std::vector<CVec2Dfp32> lST(512);
	int nS = 0, nT = 0;
	spB->Tesselate_3(10, 10, 0, lV.data(), lST.data(), 1024, nS, nT);
	EXPECT_EQ(nS, 22);
	EXPECT_EQ(nT, 23);
	EXPECT_EQ(lST[0].x, 0.0f);
	EXPECT_NEAR(lST[nS * nT - 1].x, 1.0f, 1e-5f);
	EXPECT_NEAR(lST[nS * nT - 1].y, 1.0f, 1e-5f);
	// Steps of 330 fit: 4 x 4 vertices at thirds.
	spB->Tesselate_3(330, 330, 0, lV.data(), lST.data(), 1024, nS, nT);
	EXPECT_EQ(nS, 4);
	EXPECT_EQ(nT, 4);
	EXPECT_NEAR(lST[1 * nT + 2].x, 1.0f / 3, 1e-5f);
	EXPECT_NEAR(lST[1 * nT + 2].y, 2.0f / 3, 1e-5f);
	EXPECT_TRUE(SameBits(spB->Face_EvalXYZ(0, lST[5].x, lST[5].y), lV[5]));
	// Random steps never pass 512 vertices.
	std::mt19937 Rng(3);
	std::uniform_real_distribution<fp32> Step(0.5f, 400.0f);
	for (int i = 0; i < 100; i++)
	{
		spB->Tesselate_3(Step(Rng), Step(Rng), 0, lV.data(), lST.data(), 1024, nS, nT);
		EXPECT_LE(nS * nT, 512);
		EXPECT_GE(nS, 2);
	}
	// A flat face is one cell whatever the step.
	TPtr<CSplineBrush> spF = MakeUnitSquare();
	spF->Tesselate_3(0.01f, 0.01f, 0, lV.data(), lST.data(), 1024, nS, nT);
	EXPECT_EQ(nS, 2);
	EXPECT_EQ(nT, 2);
	// A face of another edge count is skipped.
	spF->m_lFaces[0].m_nEdges = 3;
	nS = nT = 77;
	spF->Tesselate_3(0.01f, 0.01f, 0, lV.data(), lST.data(), 1024, nS, nT);
	EXPECT_EQ(nS, 77);

	// Tesselate_2: steps clamp at 1.
	spF->m_lFaces[0].m_nEdges = 4;
	CVec3Dfp32 lG[6];
	spF->Tesselate_2(0, 3, 2, 0.6f, 1.0f, lG, nullptr);
	EXPECT_NEAR(lG[2].x, 0.6f, 1e-6f);
	EXPECT_NEAR(lG[4].x, 1.0f, 1e-6f);
	EXPECT_NEAR(lG[5].y, 1.0f, 1e-6f);
}

// ---------------------------------------------------------------------------------
// Face planes, bounds and bound trees
// ---------------------------------------------------------------------------------
TEST(SplineBrushBound, FlatFaceHasOnePlaneAndGrowsUpward)
{
	const CVec3Dfp32 lC[4] = {V(0, 0, 5), V(100, 0, 5), V(100, 50, 5), V(0, 50, 5)};
	TPtr<CSplineBrush> spB = MakeQuad(lC);
	spB->Update();
	const CSplineBrush_Face& Face = spB->m_lFaces[0];
	EXPECT_EQ(Face.m_nPlanes, 1);
	EXPECT_EQ(Face.m_iFirstPlane, 0);
	EXPECT_EQ(Face.m_iAvgPlane, 1);
	ASSERT_EQ(spB->m_lFacePlanes.Len(), 2);
	for (int k = 0; k < 2; k++)
	{
		EXPECT_NEAR(spB->m_lFacePlanes[k].n.z, 1.0f, 1e-6f);
		EXPECT_NEAR(spB->m_lFacePlanes[k].d, -5.0f, 1e-5f);
	}
	EXPECT_EQ(Face.m_BoundLevels, 0);
	EXPECT_NEAR(Face.m_AvgAxisU.Length(), 1.0f, 1e-5f);
	EXPECT_NEAR(Face.m_AvgAxisU.Dot(V(0, 0, 1)), 0.0f, 1e-5f);
	EXPECT_NEAR(Face.m_AvgAxisV.Dot(Face.m_AvgAxisU), 0.0f, 1e-5f);
	// One unit up, none down or sideways.
	EXPECT_EQ(spB->m_BoundBox.m_Min.z, 5.0f);
	EXPECT_EQ(spB->m_BoundBox.m_Max.z, 6.0f);
	EXPECT_EQ(spB->m_BoundBox.m_Min.x, 0.0f);
	EXPECT_EQ(spB->m_BoundBox.m_Max.x, 100.0f);
	EXPECT_EQ(spB->m_BoundBox.m_Max.y, 50.0f);
	EXPECT_NEAR(spB->m_BoundPos.z, 5.5f, 1e-6f);
	EXPECT_NEAR(spB->m_BoundRadius, 0.5f * std::sqrt(100.0f * 100 + 50 * 50 + 1), 1e-3f);
	EXPECT_TRUE(spB->Face_PointInFront(0, V(10, 10, 5.5f)));
	EXPECT_FALSE(spB->Face_PointInFront(0, V(10, 10, 4.5f)));
	ExpectBrushInvariants(*spB);
}

TEST(SplineBrushBound, SampleCountFollowsTheVertexBound)
{
	// A cylinder strip: its planes along t coincide, so it keeps n planes, n the sample
	// count of its curved sides.
	struct CCase
	{
		fp32 w, h;
		int n;
	} lCases[] = {{180, 240, 4}, {600, 800, 5}, {60, 80, 3}};
	for (const CCase& c : lCases)
	{
		TPtr<CSplineBrush> spB = MakeBentQuad(c.w, c.h, c.w * 0.25f);
		spB->Update();
		EXPECT_EQ(spB->m_lFaces[0].m_nPlanes, c.n) << c.w;
		EXPECT_EQ(spB->m_lFaces[0].m_iAvgPlane, c.n);
		ExpectBrushInvariants(*spB);
	}
}

TEST(SplineBrushBound, LevelsFromSideLengths)
{
	struct CCase
	{
		fp32 Len;
		int Level;
	} lCases[] = {{10, 0}, {20, 1}, {100, 2}, {300, 3}};
	for (const CCase& c : lCases)
	{
		// Curved s sides of the length, straight t sides of 300.
		TPtr<CSplineBrush> spB = MakeBentQuad(c.Len, 300, 0.5f);
		spB->Update();
		EXPECT_EQ(spB->m_lFaces[0].m_BoundLevels, c.Level) << c.Len;
		EXPECT_EQ(spB->m_lBoundNodes.Len(), (1 << (c.Level + 1)) - 1);
		ExpectBrushInvariants(*spB);
	}
}

TEST(SplineBrushBound, TreeOfAFullyCurvedFace)
{
	TPtr<CSplineBrush> spB = MakeDome(300, 300, 80);
	spB->Update();
	const CSplineBrush_Face& Face = spB->m_lFaces[0];
	EXPECT_EQ(Face.m_BoundLevels, 0x33);
	EXPECT_EQ(Face.m_iBoundNode, 0);
	ASSERT_EQ(spB->m_lBoundNodes.Len(), 127);
	int nLeaves = 0;
	for (int i = 0; i < spB->m_lBoundNodes.Len(); i++)
	{
		const CSB_BoundNode& N = spB->m_lBoundNodes[i];
		if (N.m_iChild[0] < 0)
		{
			nLeaves++;
			EXPECT_EQ(N.m_CellRange[2] - N.m_CellRange[0], 1);
			EXPECT_EQ(N.m_CellRange[3] - N.m_CellRange[1], 1);
		}
		else
		{
			EXPECT_GT(N.m_iChild[0], i); // parents before children
			EXPECT_GT(N.m_iChild[1], N.m_iChild[0]);
		}
	}
	EXPECT_EQ(nLeaves, 64);
	// The root splits along t first (nt < ns is false for a square grid).
	EXPECT_EQ(spB->m_lBoundNodes[1].m_CellRange[3], 4);
	ExpectBrushInvariants(*spB);

	uint32 lCells[SPLINEBRUSH_MAXCELLS];
	// A segment through the whole face touches at most every cell.
	int n = spB->EnumBoundNodes(0, V(-10, -10, 10), V(310, 310, 10), lCells);
	EXPECT_GT(n, 0);
	EXPECT_LE(n, 64);
	// A box around the whole face names every cell, each once, in tree order.
	n = spB->EnumBoundNodes(0, spB->m_BoundBox, lCells);
	ASSERT_EQ(n, 64);
	std::vector<bool> lSeen(1 << 19, false);
	for (int i = 0; i < n; i++)
	{
		EXPECT_LT(lCells[i] & 0xffff, 8u);
		EXPECT_LT(lCells[i] >> 16, 8u);
		EXPECT_FALSE(lSeen[lCells[i] & 0x7ffff]);
		lSeen[lCells[i] & 0x7ffff] = true;
	}
	EXPECT_EQ(lCells[0], 0u);
	EXPECT_EQ(lCells[1], 1u);       // cell (1, 0), then
	EXPECT_EQ(lCells[2], 0x10000u); // cell (0, 1): a 2 x 1 range splits along s
	// A small box at the corner (0, 0) names the corner cell.
	n = spB->EnumBoundNodes(0, CBox3Dfp32(V(-1, -1, -1), V(1, 1, 1)), lCells);
	ASSERT_GE(n, 1);
	EXPECT_EQ(lCells[0], 0u);
	// A segment far above the face touches nothing.
	EXPECT_EQ(spB->EnumBoundNodes(0, V(0, 0, 500), V(300, 300, 500), lCells), 0);
}

TEST(SplineBrushBound, FailuresOfTreesAndEdgeCounts)
{
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	uint32 lCells[SPLINEBRUSH_MAXCELLS];
	EXPECT_EQ(RaisedOf([&] { spB->EnumBoundNodes(0, V(0, 0, 0), V(1, 1, 1), lCells); }),
		std::make_pair(std::string("No bounding calculated for face."), std::string("class CSplineBrush::EnumBoundNodes")));
	EXPECT_EQ(RaisedOf([&] { spB->EnumBoundNodes(0, CBox3Dfp32(V(0, 0, 0), V(1, 1, 1)), lCells); }).first,
		"No bounding calculated for face.");

	for (int i = 0; i < 252; i++)
		spB->AddEdge(0, 2, V(0, 0, 0));
	EXPECT_EQ(spB->m_lEdges.Len(), 256);
	spB->Update();
	spB->AddEdge(1, 3, V(0, 0, 0));
	EXPECT_EQ(RaisedOf([&] { spB->Update(); }),
		std::make_pair(std::string("Too many edges."), std::string("class CSplineBrush::UpdatePhysTess")));
}
