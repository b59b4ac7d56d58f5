// The performance graph: scrolling, stacking, clamping, invisible samples, growth of
// the series, both drawing forms and their limits.
#include "Raster/MPerfGraph.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "TestRenderContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NTestSupport;

namespace
{
// The graph with its series reachable, to take one away.
class CTestPerfGraph : public CPerfGraph
{
public:
	// Empties the slot but leaves it in the array, so the next Plot reaches a series that is
	// counted yet missing.
	void DropSeries(int _i) { m_lspGraphs[_i] = nullptr; }
};

// One quad as drawn: left x, top and bottom y, colour.
struct CQuad
{
	fp32 m_x, m_yTop, m_yBottom;
	uint32 m_Color;
	// Compares floats exactly, so the tests choose ranges and sizes whose results have no
	// rounding, such as 1 / 4 of a height of 100.
	bool operator==(const CQuad& _o) const
	{
		return m_x == _o.m_x && m_yTop == _o.m_yTop && m_yBottom == _o.m_yBottom && m_Color == _o.m_Color;
	}
};

// Lets gtest print a quad when a comparison fails. std::hex stays set on a stream, so std::dec has
// to restore it for whatever is printed next.
std::ostream& operator<<(std::ostream& _s, const CQuad& _q)
{
	return _s << "{" << _q.m_x << ", " << _q.m_yTop << ".." << _q.m_yBottom << ", " << std::hex << _q.m_Color << std::dec << "}";
}

// Runs BuildQuads into plain arrays and reduces each group of four vertices to one CQuad, checking
// corner layout and indices on the way. The colour is taken from the first corner alone.
std::vector<CQuad> Quads(const CPerfGraph& _Graph, const CVec2Dfp32& _Pos = CVec2Dfp32(0, 0))
{
	// Room for 1024 quads, the limit passed below: 4 vertices and 6 indices each. The three sizes
	// and that limit must change together.
	std::vector<CVec3Dfp32> lV(4096);
	std::vector<CPixel32> lCol(4096);
	std::vector<uint16> liPrim(6144);
	const int n = _Graph.BuildQuads(_Pos, lV.data(), lCol.data(), liPrim.data(), 1024);
	std::vector<CQuad> l;
	for (int q = 0; q < n; q++)
	{
		const CVec3Dfp32* p = &lV[4 * q];
		// Corners: top left, bottom left, bottom right, top right; triangles 0 1 3, 3 1 2.
		EXPECT_EQ(p[0].k[0], p[1].k[0]);
		EXPECT_EQ(p[1].k[1], p[2].k[1]);
		EXPECT_EQ(p[0].k[1], p[3].k[1]);
		// Indices count from the start of the whole array, not from the quad: quad 1 must give 4 5
		// 7 7 5 6.
		const uint16 iV = uint16(4 * q);
		EXPECT_EQ(std::vector<uint16>(&liPrim[6 * q], &liPrim[6 * q] + 6),
			(std::vector<uint16>{iV, uint16(iV + 1), uint16(iV + 3), uint16(iV + 3), uint16(iV + 1), uint16(iV + 2)}));
		l.push_back({p[0].k[0], p[0].k[1], p[1].k[1], uint32(lCol[4 * q])});
	}
	return l;
}

TPtr<CTestPerfGraph> NewGraph(int _nSamples, double _Min, double _Max, float _Width, float _Height, int _nGraphs)
{
	TPtr<CTestPerfGraph> spGraph = new CTestPerfGraph;
	spGraph->Create(_nSamples, _Min, _Max, _Width, _Height, _nGraphs);
	return spGraph;
}

TEST(PerfGraph, IsCreatedByClassName)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CPerfGraph");
	// The cast gives null both for a missing object and for one of another class, so this one
	// check covers both.
	EXPECT_NE(dynamic_cast<CPerfGraph*>(spObj.Get()), nullptr);
}

TEST(PerfGraph, SixtyFourSamplesShowSixtyThreeColumnsAndScroll)
{
	TPtr<CTestPerfGraph> spGraph = NewGraph(64, 0.0, 100.0, 64.0f, 100.0f, 1);
	// Each column is 64 / 64 = 1 unit wide and each value step 100 / 100 = 1 unit high. With the
	// position (10, 20) the bottom is y 120, so value 62 in column 62 spans 58 to 120 at x 72.
	for (int i = 0; i < 63; i++)
		spGraph->Plot(fp32(i), 0xFF00FF00);
	std::vector<CQuad> l = Quads(*spGraph, CVec2Dfp32(10, 20));
	ASSERT_EQ(l.size(), 63u);
	EXPECT_EQ(l[0], (CQuad{10, 120, 120, 0xFF00FF00})); // value 0: no height
	EXPECT_EQ(l[62], (CQuad{72, 58, 120, 0xFF00FF00}));
	// The 64th sample fills the last slot, yet 63 columns are still shown: value 0 drops out and
	// the others move one column left.
	spGraph->Plot(63, 0xFF00FF00);
	l = Quads(*spGraph, CVec2Dfp32(10, 20));
	ASSERT_EQ(l.size(), 63u);
	EXPECT_EQ(l[0], (CQuad{10, 119, 120, 0xFF00FF00})); // the oldest is now value 1
	EXPECT_EQ(l[62], (CQuad{72, 57, 120, 0xFF00FF00}));
}

TEST(PerfGraph, SeriesStackFromTheBottomAndAreClampedToTheRange)
{
	TPtr<CTestPerfGraph> spGraph = NewGraph(8, 0.0, 4.0, 8.0f, 100.0f, 2);
	// The range 4 over a height of 100 gives 25 units per step. Value 1 covers 75 to 100, and
	// value 2 stands on top of it from 25 to 75.
	spGraph->Plot2(1, 2, 0xFF0000FF, 0xFFFF0000);
	EXPECT_EQ(Quads(*spGraph), (std::vector<CQuad>{{0, 75, 100, 0xFF0000FF}, {0, 25, 75, 0xFFFF0000}}));

	spGraph = NewGraph(8, 0.0, 4.0, 8.0f, 100.0f, 1);
	// 9 is cut to 4 and fills the full height; -3 is raised to 0 and still yields a quad, one
	// without height.
	spGraph->Plot(9, 0xFF000001);
	spGraph->Plot(-3, 0xFF000002);
	EXPECT_EQ(Quads(*spGraph), (std::vector<CQuad>{{0, 0, 100, 0xFF000001}, {1, 100, 100, 0xFF000002}}));
}

TEST(PerfGraph, InvisibleSamplesDrawNothingAndKeepTheBase)
{
	// One value for two series: the second gets an invisible sample.
	TPtr<CTestPerfGraph> spGraph = NewGraph(8, 0.0, 4.0, 8.0f, 100.0f, 2);
	// The second series gets a sample of colour 0, so both series advance by one column together.
	spGraph->Plot(1, 0xFF0000FF);
	EXPECT_EQ(Quads(*spGraph), (std::vector<CQuad>{{0, 75, 100, 0xFF0000FF}}));
	ASSERT_NE(spGraph->GetGraph(1)->GetOldest(), nullptr);
	EXPECT_EQ(uint32(spGraph->GetGraph(1)->GetOldest()->m_Color), 0u);

	// An alpha-0 lower sample: the upper series starts at the bottom.
	spGraph = NewGraph(8, 0.0, 4.0, 8.0f, 100.0f, 2);
	// The lower colour is white with alpha 0, so it is alpha that hides a sample. Its value 1 must
	// not lift the upper bar, which spans 50 to 100 instead of 25 to 75.
	spGraph->Plot2(1, 2, 0x00FFFFFF, 0xFFFF0000);
	EXPECT_EQ(Quads(*spGraph), (std::vector<CQuad>{{0, 50, 100, 0xFFFF0000}}));
}

TEST(PerfGraph, MoreValuesThanSeriesAddSeriesAndAMissingSeriesIsAnError)
{
	TPtr<CTestPerfGraph> spGraph = NewGraph(4, 0.0, 4.0, 4.0f, 100.0f, 1);
	spGraph->Plot3(1, 1, 1, 0xFF000001, 0xFF000002, 0xFF000003);
	EXPECT_EQ(spGraph->GetNumGraphs(), 3);
	EXPECT_EQ(Quads(*spGraph).size(), 3u);

	spGraph->DropSeries(1);
	std::pair<std::string, std::string> r = RaisedAt([&]() { spGraph->Plot(1, 0xFF000001); });
	EXPECT_EQ(r.first, "Graph not allocated.");
	EXPECT_EQ(r.second, "Plotn");

	// Never created: nothing happens.
	TPtr<CTestPerfGraph> spEmpty = new CTestPerfGraph;
	spEmpty->Plot(1, 0xFF000001);
	EXPECT_EQ(spEmpty->GetNumGraphs(), 0);
}

// Members are destroyed in reverse order, so the manager goes before the context it was begun on,
// and the environment goes last.
class CPerfGraphRenderTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM = new CXR_VBManager;
	CMat4Dfp32 m_Matrix;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_RC.BeginScene(&m_VP);
		m_spVBM->Create(1 << 20, 1024);
		m_spVBM->Begin(&m_RC);
		m_Matrix.Unit();
		// A recognisable depth offset, looked for later in the transform of the vertex buffer.
		m_Matrix.k[3][2] = 2;
	}
	// Two full series of _nSamples slots.
	TPtr<CTestPerfGraph> FullGraph(int _nSamples)
	{
		// Both values are visible and within the range, so each shown column gives two quads, and
		// n slots give 2 * (n - 1) quads.
		TPtr<CTestPerfGraph> spGraph = NewGraph(_nSamples, 0.0, 4.0, 100.0f, 100.0f, 2);
		for (int i = 0; i < _nSamples; i++)
			spGraph->Plot2(1, 1, 0xFF0000FF, 0xFFFF0000);
		return spGraph;
	}
};

TEST_F(CPerfGraphRenderTest, RenderContextFormDrawsUpToItsFixedArrays)
{
	// 128 slots show 127 columns: 254 quads, 508 triangles and 1016 vertices, which still fit.
	FullGraph(128)->Render(&m_RC, CVec2Dfp32(0, 0), m_Matrix);
	std::vector<CRCCall> l = m_RC.Calls("Render_IndexedTriangles");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Int0, 2 * 2 * 127);
	EXPECT_EQ(l[0].m_lV.size(), 4u * 2 * 127);
	EXPECT_EQ(l[0].m_lCol[0], 0xFF0000FFu);

	m_RC.ClearCalls();
	// One slot more makes 256 quads with 1024 vertices. This form then draws nothing at all rather
	// than a part of the graph.
	TPtr<CTestPerfGraph> spLarge = FullGraph(129);
	spLarge->Render(&m_RC, CVec2Dfp32(0, 0), m_Matrix);
	EXPECT_EQ(m_RC.Count("Render_IndexedTriangles"), 0);

	// The manager form takes the same graph whole, as its arrays come from the manager's heap.
	CXR_VertexBuffer* pVB = spLarge->Render(m_spVBM, CVec2Dfp32(0, 0), m_Matrix);
	ASSERT_NE(pVB, nullptr);
	EXPECT_EQ(pVB->m_PrimType, CRC_PRIMTYPE_TRIANGLELIST);
	EXPECT_EQ(pVB->m_nPrim, 2 * 2 * 128);
	EXPECT_EQ(pVB->m_nV, 4 * 2 * 128);
	ASSERT_NE(pVB->m_pTransform[0], nullptr);
	EXPECT_EQ(pVB->m_pTransform[0]->k[3][2], 2.0f);
	EXPECT_EQ(pVB->m_pAttrib->m_Flags & CRC_FLAGS_ZCOMPARE, 0u);
	EXPECT_EQ(pVB->m_pAttrib->m_RasterMode, CRC_RASTERMODE_ALPHABLEND);
	EXPECT_TRUE(pVB->IsValid());

	// Drawn as a record of the frame.
	m_spVBM->AddVB(pVB);
	// Cleared after AddVB, so the single call counted below can come only from Flush.
	m_RC.ClearCalls();
	m_spVBM->Flush(&m_RC, 0, 0);
	l = m_RC.Calls("Render_IndexedTriangles");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Int0, 2 * 2 * 128);
}

TEST_F(CPerfGraphRenderTest, ManagerFormAnswersNullWithoutBarsOrRoom)
{
	TPtr<CTestPerfGraph> spGraph = NewGraph(8, 0.0, 4.0, 8.0f, 100.0f, 1);
	EXPECT_EQ(spGraph->Render(m_spVBM, CVec2Dfp32(0, 0), m_Matrix), nullptr); // no samples
	spGraph->Plot(1, 0xFF0000FF);
	// Sets the manager up again with a heap too small for even one bar. OutOfMemory tells this
	// null from the one for an empty graph.
	m_spVBM->Create(256, 1024);
	EXPECT_EQ(spGraph->Render(m_spVBM, CVec2Dfp32(0, 0), m_Matrix), nullptr);
	EXPECT_TRUE(m_spVBM->OutOfMemory());
	TPtr<CTestPerfGraph> spNone = new CTestPerfGraph;
	EXPECT_EQ(spNone->Render(m_spVBM, CVec2Dfp32(0, 0), m_Matrix), nullptr);
}
} // namespace
