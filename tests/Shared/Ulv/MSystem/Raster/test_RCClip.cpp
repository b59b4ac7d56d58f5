// The core's software path through the recording back end: plane masks, rejection,
// culling, the polygon clipper and its limits, primitive streams, the conversions to
// wires and triangle lists, and the vertex counts.
#include "Raster/MRC_Core.h"
#include "MRTC_Exception.h"
#include "LogCapture.h"
#include "TestRenderContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using namespace NTestSupport;

namespace
{
// Runs the core's software clipping and index conversions on a render context that records the
// draws reaching it, so a test can compare vertex lists, counts and colours without a device. A
// clipped draw runs in a fixed order: push clipping and add planes, set the geometry arrays, build
// the vertex masks, then call the core's draw, which hands the polygons that survive to the
// recorder. The clip buffer, the attribute block and the counters belong to the one context and
// carry over between draws within a test. SetUp builds a new context for each test, so nothing
// carries over between tests.
class CRCClipTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	TPtr<CWireRecordingRC> m_spRC;
	// BeginScene gets this by address, so it is a member and lasts as long as the fixture instead
	// of ending with SetUp.
	CRC_Viewport m_VP;

	void SetUp() override
	{
		m_spRC = new CWireRecordingRC;
		m_spRC->Create(nullptr, nullptr);
		m_spRC->BeginScene(&m_VP);
		// Drops whatever Create and BeginScene recorded, so a test's call counts start at zero.
		m_spRC->ClearCalls();
	}
	// Lets go of the context while the environment and the viewport, which are members too, still
	// exist.
	void TearDown() override { m_spRC = nullptr; }
	CWireRecordingRC& RC() { return *m_spRC; }

	// Clipping on with the plane x >= _x inside (outside where n . p + d < 0).
	void ClipAtX(fp32 _x)
	{
		RC().Clip_Push();
		// The signed value of a point is p.x - _x. With _x = 0 a vertex at x = -1 gives -1 and is
		// outside; with _x = -100 a vertex at x = 0 gives +100, which is how tests switch clipping
		// on without cutting anything.
		RC().Clip_AddPlane(CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -_x), nullptr, true);
	}
	// The core's clipped triangle list: masks for the geometry, then the draw.
	void DrawClipped(std::vector<uint16> _lIndices)
	{
		const CRC_VertexBuffer& G = RC().GetGeometry();
		// The masks must cover each vertex that the indices can name, so the count is worked out
		// from the list before they are built.
		const int nV = RC().Geometry_GetVertexCount(_lIndices.data(), int(_lIndices.size()));
		// Zero means that no single plane has all vertices outside. A plane bit rejects the whole
		// draw, and so does -1, the answer for no vertices. The call names CRC_Core explicitly to
		// bypass virtual dispatch and run the core's own code.
		if (RC().Clip_InitVertexMasks(nV, G.m_pV, nullptr) == 0)
			RC().CRC_Core::Render_IndexedTriangles(_lIndices.data(), int(_lIndices.size() / 3));
	}
	// One record per polygon that came out of the clipper, in drawing order; m_Int0 is its vertex
	// count.
	std::vector<CRCCall> Polygons() const { return m_spRC->Calls("Internal_RenderPolygon"); }
};

// Compares each component with an absolute tolerance, because cut positions come out of float
// interpolation.
void ExpectNear(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	EXPECT_NEAR(_a.x, _b.x, 1e-5f);
	EXPECT_NEAR(_a.y, _b.y, 1e-5f);
	EXPECT_NEAR(_a.z, _b.z, 1e-5f);
}

// Splits a flat wire index list into edges: {0, 1, 0, 2} becomes (0, 1), (0, 2). An odd index at
// the end is dropped. Edge order and direction are kept, so comparisons check both.
std::vector<std::pair<int, int>> Pairs(const std::vector<uint16>& _l)
{
	std::vector<std::pair<int, int>> l;
	for (size_t i = 0; i + 1 < _l.size(); i += 2)
		l.emplace_back(_l[i], _l[i + 1]);
	return l;
}
} // namespace

// ---------------------------------------------------------------------------------
// Clipping
// ---------------------------------------------------------------------------------
TEST_F(CRCClipTest, ATriangleWithOneVertexOutsideBecomesTheQuadFromCThroughBothCutsToB)
{
	ClipAtX(0.0f);
	// Called a, b and c below. Only a is outside, and x runs from -1 to 1 on both of its edges, so
	// each cut falls at the midpoint: (0, 0.5, 0) on a-b and (0, -0.5, 0) on c-a.
	const CVec3Dfp32 lV[3] = {CVec3Dfp32(-1, 0, 0), CVec3Dfp32(1, 1, 0), CVec3Dfp32(1, -1, 0)};
	const CPixel32 lCol[3] = {0xffff0000, 0xff0000ff, 0xff0000ff};
	RC().Geometry_VertexArray(lV, 3, 1);
	RC().Geometry_ColorArray(lCol);
	DrawClipped({0, 1, 2});

	std::vector<CRCCall> l = Polygons();
	ASSERT_EQ(l.size(), 1u);
	// One vertex goes and two cuts come in: 3 - 1 + 2 = 4.
	ASSERT_EQ(l[0].m_Int0, 4);
	ExpectNear(l[0].m_lV[0], lV[2]);
	ExpectNear(l[0].m_lV[1], CVec3Dfp32(0, -0.5f, 0)); // on c-a
	ExpectNear(l[0].m_lV[2], CVec3Dfp32(0, 0.5f, 0));  // on a-b
	ExpectNear(l[0].m_lV[3], lV[1]);
	// Colours travel as floats and are cut with the positions.
	ASSERT_EQ(l[0].m_lColF.size(), 4u);
	// Vertex 1 lies halfway between blue c and red a, so red (x) and blue (z) are both 0.5. Vertex
	// 0 is c itself and stays fully blue.
	EXPECT_NEAR(l[0].m_lColF[1].x, 0.5f, 1e-4f);
	EXPECT_NEAR(l[0].m_lColF[1].z, 0.5f, 1e-4f);
	EXPECT_NEAR(l[0].m_lColF[0].z, 1.0f, 1e-4f);
	EXPECT_FALSE(l[0].m_bNormals);
	// One polygon went to the clipper, it counted as one triangle, and three vertices were given
	// masks.
	EXPECT_EQ(RC().GetCounter(CRC_COUNTER_CLIPPOLYGONS), 1u);
	EXPECT_EQ(RC().GetCounter(CRC_COUNTER_CLIPTRIANGLES), 1u);
	EXPECT_EQ(RC().GetCounter(CRC_COUNTER_CLIPVERTICES), 3u);
}

TEST_F(CRCClipTest, EveryComponentIsCutWithThePosition)
{
	// The triangle of the test above with specular colours, fog values and coordinates
	// on two units: both cuts lie halfway along their edges, so each component of a cut
	// vertex is the mean of its edge's ends.
	ClipAtX(0.0f);
	const CVec3Dfp32 lV[3] = {CVec3Dfp32(-1, 0, 0), CVec3Dfp32(1, 1, 0), CVec3Dfp32(1, -1, 0)};
	const CVec3Dfp32 lN[3] = {CVec3Dfp32(0, 0, 1), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)};
	const CPixel32 lSpec[3] = {0xff000000, 0xff000000, 0xffffffff};
	const fp32 lFog[3] = {1.0f, 0.0f, 0.0f};
	const CVec2Dfp32 lTV[3] = {CVec2Dfp32(0, 0), CVec2Dfp32(1, 1), CVec2Dfp32(1, 0)};
	RC().Geometry_VertexArray(lV, 3, 1);
	RC().Geometry_NormalArray(lN);
	RC().Geometry_SpecularArray(lSpec);
	RC().Geometry_FogArray(lFog);
	RC().Geometry_TVertexArray(lTV, 0);
	RC().Geometry_TVertexArray(lTV, 1);
	DrawClipped({0, 1, 2});

	std::vector<CRCCall> l = Polygons();
	ASSERT_EQ(l.size(), 1u);
	ASSERT_EQ(l[0].m_Int0, 4);
	EXPECT_FALSE(l[0].m_bNormals) << "normals are no component of the core's own draws";
	// Output order: c, the cut on c-a, the cut on a-b, b.
	ASSERT_EQ(l[0].m_lTV0.size(), 4u);
	// Halfway between c = (1, 0) and a = (0, 0). The w of 1 was added when the two-component
	// coordinate was widened, and it survives the interpolation.
	EXPECT_NEAR(l[0].m_lTV0[1].x, 0.5f, 1e-5f);
	EXPECT_NEAR(l[0].m_lTV0[1].y, 0.0f, 1e-5f);
	EXPECT_EQ(l[0].m_lTV0[1].w, 1.0f);
	// The buffer still holds the output of the last cut, so components can be read here directly.
	// The slots follow the output order: 0 is c, 1 and 2 are the cuts, 3 is b.
	CRC_ClipBuffer& B = RC().Clip_GetBuffer();
	// Only c is white, so the cut on c-a gets 0.5 while the cut on a-b lies between two blacks and
	// stays 0. Alpha is 1 at all three vertices and so at the cuts.
	EXPECT_NEAR(B.m_lSpec[1].x, 0.5f, 1e-5f);
	EXPECT_NEAR(B.m_lSpec[1].w, 1.0f, 1e-5f);
	EXPECT_NEAR(B.m_lSpec[2].x, 0.0f, 1e-5f);
	EXPECT_NEAR(B.m_lFog[1], 0.5f, 1e-5f);
	EXPECT_NEAR(B.m_lFog[2], 0.5f, 1e-5f);
	EXPECT_NEAR(B.m_lTV[1][2].x, 0.5f, 1e-5f);
	EXPECT_NEAR(B.m_lTV[1][2].y, 0.5f, 1e-5f);
	EXPECT_EQ(B.m_lFog[3], 0.0f) << "uncut vertices keep theirs";

	// Normals are cut when the caller names them.
	for (int i = 0; i < 3; i++)
	{
		// The draw above overwrote the first slots with its quad, so the input triangle is put
		// back before cutting again. CutFace takes its input from the buffer and leaves its result
		// there.
		B.m_lV[i] = lV[i];
		B.m_lN[i] = lN[i];
	}
	const CPlane3Dfp32 P(CVec3Dfp32(1, 0, 0), 0.0f);
	// Bit 0 stands for the first plane in the array. A direct caller has to set the mask itself,
	// since CutFace passes over planes whose bit is clear.
	RC().Clip_SetORMask(1);
	ASSERT_EQ(RC().Clip_CutFace(3, &P, 1, CRC_CLIPCOMP_POS | CRC_CLIPCOMP_NORMAL, 0), 4);
	ExpectNear(B.m_lN[0], lN[2]);
	// The plain mean of (0, 1, 0) and (0, 0, 1): cut normals are interpolated but not brought back
	// to unit length.
	ExpectNear(B.m_lN[1], CVec3Dfp32(0, 0.5f, 0.5f));
	ExpectNear(B.m_lN[2], CVec3Dfp32(0.5f, 0, 0.5f));
	ExpectNear(B.m_lN[3], lN[1]);
}

TEST_F(CRCClipTest, VertexMasksByIndexListAndForNoVertices)
{
	// x >= 0 inside: vertices 0 and 2 are outside.
	ClipAtX(0.0f);
	const CVec3Dfp32 lV[4] = {CVec3Dfp32(-1, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(-2, 0, 0), CVec3Dfp32(3, 0, 0)};
	const uint16 lBothOut[2] = {0, 2}, lOneOut[2] = {3, 0};
	// With an index list the count is the number of indices, not of vertices. Vertices 0 and 2 are
	// both outside plane 0, so the AND of their masks is 1.
	EXPECT_EQ(RC().Clip_InitVertexMasks(2, lV, lBothOut), 1);
	EXPECT_EQ(RC().Clip_GetORMask(), 1u);
	// Vertex 3 is inside, which clears the AND. The OR keeps bit 0 because vertex 0 still lies
	// outside, so the plane has to be cut against.
	EXPECT_EQ(RC().Clip_InitVertexMasks(2, lV, lOneOut), 0);
	EXPECT_EQ(RC().Clip_GetORMask(), 1u);
	// The counter adds up over mask runs: two indices in each of the two calls.
	EXPECT_EQ(RC().GetCounter(CRC_COUNTER_CLIPVERTICES), 4u);
	// With no vertices the result is -1, not 0, so a caller that draws only on 0 skips the draw.
	// The OR mask is reset as well and does not keep the last run's value.
	EXPECT_EQ(RC().Clip_InitVertexMasks(0, lV, nullptr), -1);
	EXPECT_EQ(RC().Clip_GetORMask(), 0u);

	// The facing test alone works without clipping too, and says it expects it on.
	RC().Clip_Pop();
	CLogCapture Log;
	EXPECT_TRUE(RC().Clip_IsVisible(CVec3Dfp32(0, 0, 5), CVec3Dfp32(1, 0, 5), CVec3Dfp32(0, 1, 5)) ||
		!RC().Clip_IsVisible(CVec3Dfp32(0, 0, 5), CVec3Dfp32(0, 1, 5), CVec3Dfp32(1, 0, 5)));
	EXPECT_TRUE(Log.m_spLog->HasPart("Can only be used when clip is enabled."));
	// Draws without positions or with too short entries give nothing.
	RC().Clip_Push();
	RC().Geometry_Clear();
	uint16 lIndices[3] = {0, 1, 2};
	RC().CRC_Core::Render_IndexedTriangles(lIndices, 1);
	// A stream entry starts with the primitive type in the low byte and the entry's length in
	// words, header included, in the high byte; then come a count and the indices. This fan has
	// length 4 and two indices, one too few for a triangle.
	uint16 lStream[] = {uint16(CRC_RIP_TRIFAN | (4 << 8)), 2, 0, 1};
	RC().CRC_Core::Render_IndexedPrimitives(lStream, 4);
	// With positions back in place, the fan's length is now the only reason for the stream to draw
	// nothing.
	RC().Geometry_VertexArray(lV, 4, 1);
	ASSERT_EQ(RC().Clip_InitVertexMasks(4, lV, nullptr), 0);
	RC().CRC_Core::Render_IndexedPrimitives(lStream, 4);
	EXPECT_TRUE(Polygons().empty());
}

TEST_F(CRCClipTest, AVertexWithinTheToleranceStaysAndMakesNoCut)
{
	ClipAtX(0.0f);
	// The first vertex is 0.005 beyond the plane, near enough to count as lying on it, so it is
	// kept where it is and its edges get no cut.
	const CVec3Dfp32 lV[3] = {CVec3Dfp32(-0.005f, 0, 0), CVec3Dfp32(1, 1, 0), CVec3Dfp32(1, -1, 0)};
	RC().Geometry_VertexArray(lV, 3, 1);
	DrawClipped({0, 1, 2});
	std::vector<CRCCall> l = Polygons();
	ASSERT_EQ(l.size(), 1u);
	ASSERT_EQ(l[0].m_Int0, 3);
	// The output starts with the last vertex, as the edge walk does.
	ExpectNear(l[0].m_lV[0], lV[2]);
	ExpectNear(l[0].m_lV[1], lV[0]);
	ExpectNear(l[0].m_lV[2], lV[1]);
}

TEST_F(CRCClipTest, PrimitivesOutsideOnePlaneAreRejectedBeforeAnyCopy)
{
	ClipAtX(0.0f);
	RC().Clip_AddPlane(CPlane3Dfp32(CVec3Dfp32(0, 1, 0), 0.0f), nullptr, true);
	RC().Clip_AddPlane(CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0.0f), nullptr, true); // z >= 0: bit 2
	// The first triangle has z = -1 and fails only the third plane; the second is inside all
	// three.
	const CVec3Dfp32 lV[6] = {CVec3Dfp32(1, 1, -1), CVec3Dfp32(2, 1, -1), CVec3Dfp32(1, 2, -1),
		CVec3Dfp32(1, 1, 1), CVec3Dfp32(2, 1, 1), CVec3Dfp32(1, 2, 1)};
	RC().Geometry_VertexArray(lV, 6, 1);
	DrawClipped({0, 1, 2, 3, 4, 5});
	// The AND over all six vertices is 0, so the draw goes ahead and each triangle is tested on
	// its own. The first is dropped there and never counts as a polygon.
	EXPECT_EQ(RC().GetCounter(CRC_COUNTER_CLIPPOLYGONS), 1u);
	ASSERT_EQ(Polygons().size(), 1u);
	ExpectNear(Polygons()[0].m_lV[0], lV[3]);

	// All vertices outside one plane: the masks' AND says so and nothing is drawn.
	RC().ClearCalls();
	// Only the first three vertices get masks here, and all of them carry bit 2, which is 1 << 2 =
	// 4.
	EXPECT_EQ(RC().Clip_InitVertexMasks(3, lV, nullptr), 4);
}

TEST_F(CRCClipTest, CullingDropsANegativeFacingValueOnAPlainViewAndKeepsItOnAMirroredOne)
{
	// The plane is far enough away that nothing is cut or rejected, which leaves culling alone to
	// decide.
	ClipAtX(-100.0f);
	// The facing value is a . ((b - a) x (c - a)). In order 0, 1, 2 the cross product is (0, 0,
	// 1), and its dot product with (0, 0, 5) is +5. Swapping two indices turns it into -5.
	const CVec3Dfp32 lV[3] = {CVec3Dfp32(0, 0, 5), CVec3Dfp32(1, 0, 5), CVec3Dfp32(0, 1, 5)};
	RC().Geometry_VertexArray(lV, 3, 1);
	RC().Attrib_Enable(CRC_FLAGS_CULL);
	RC().Attrib_Update();
	DrawClipped({0, 1, 2}); // facing value +5: kept
	DrawClipped({0, 2, 1}); // -5: culled
	EXPECT_EQ(Polygons().size(), 1u);
	EXPECT_TRUE(RC().Clip_IsVisible(lV[0], lV[1], lV[2]));
	EXPECT_FALSE(RC().Clip_IsVisible(lV[0], lV[2], lV[1]));

	// CRC_FLAGS_CULLINVERT keeps the other side.
	RC().ClearCalls();
	RC().Attrib_Enable(CRC_FLAGS_CULLINVERT);
	RC().Attrib_Update();
	DrawClipped({0, 2, 1});
	EXPECT_EQ(Polygons().size(), 1u);
	RC().Attrib_Disable(CRC_FLAGS_CULLINVERT);
	RC().Attrib_Update();

	// A mirroring model transform turns the test around.
	RC().ClearCalls();
	CMat4Dfp32 Mirror;
	Mirror.Unit();
	// Negating one axis makes the determinant negative, which reverses the winding on screen.
	// Culling then has to keep the triangle with -5 and drop the one with +5. The x values stay
	// between -1 and 1, far inside the plane.
	Mirror.k[0][0] = -1.0f;
	RC().Matrix_Set(Mirror);
	RC().Matrix_Update();
	DrawClipped({0, 2, 1});
	EXPECT_TRUE(RC().IsMirrored());
	EXPECT_EQ(Polygons().size(), 1u);
	DrawClipped({0, 1, 2});
	// The calls were not cleared since the draw before, so a count still at 1 means this triangle
	// was culled.
	EXPECT_EQ(Polygons().size(), 1u);
}

TEST_F(CRCClipTest, PositionsAloneAndWithColoursGiveTheSamePolygonsAndCounts)
{
	// Inside, cut, outside, back-facing and out-of-range triangles, drawn once with
	// positions alone and once with a colour array (the general path).
	ClipAtX(0.0f);
	RC().Attrib_Enable(CRC_FLAGS_CULL);
	RC().Attrib_Update();
	const CVec3Dfp32 lV[9] = {CVec3Dfp32(1, 0, 5), CVec3Dfp32(2, 0, 5), CVec3Dfp32(1, 1, 5), CVec3Dfp32(-1, 0, 5),
		CVec3Dfp32(1, 0, 5), CVec3Dfp32(1, 1, 5), CVec3Dfp32(-1, 0, 5), CVec3Dfp32(-2, 0, 5), CVec3Dfp32(-1, 1, 5)};
	std::vector<CPixel32> lCol(9, CPixel32(0xffffffff));
	// In threes: 0-2 is inside, 3-5 has one vertex outside and is cut, 6-8 is wholly outside, 0,
	// 2, 1 faces away, and the last names vertex 9 of an array that ends at 8.
	const std::vector<uint16> lIndices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 2, 1, 0, 1, 9};
	std::vector<std::vector<CVec3Dfp32>> lResults[2];
	uint32 lPolygons[2];
	for (int Pass = 0; Pass < 2; Pass++)
	{
		RC().ClearCalls();
		RC().Geometry_VertexArray(lV, 9, 1);
		RC().Geometry_ColorArray(Pass ? lCol.data() : nullptr);
		// ClearCalls empties the recorded calls but leaves the counters running, so each pass
		// measures the difference.
		const uint32 nBefore = RC().GetCounter(CRC_COUNTER_CLIPPOLYGONS);
		// Masks are made for exactly nine vertices, which puts index 9 beyond the count and gets
		// its triangle skipped.
		const int nMask = RC().Clip_InitVertexMasks(9, lV, nullptr);
		ASSERT_EQ(nMask, 0);
		RC().CRC_Core::Render_IndexedTriangles(const_cast<uint16*>(lIndices.data()), int(lIndices.size() / 3));
		lPolygons[Pass] = RC().GetCounter(CRC_COUNTER_CLIPPOLYGONS) - nBefore;
		for (const CRCCall& c : Polygons())
		{
			// With colours there is one entry per output vertex, cuts included; without an array
			// the record has none.
			EXPECT_EQ(c.m_lColF.size(), Pass ? size_t(c.m_Int0) : 0u);
			lResults[Pass].push_back(std::vector<CVec3Dfp32>(c.m_lV.begin(), c.m_lV.begin() + c.m_Int0));
		}
	}
	ASSERT_EQ(lResults[0].size(), 2u); // the inside triangle and the cut one
	EXPECT_EQ(lPolygons[0], 2u);
	EXPECT_EQ(lPolygons[1], lPolygons[0]);
	ASSERT_EQ(lResults[1].size(), lResults[0].size());
	for (size_t i = 0; i < lResults[0].size(); i++)
	{
		ASSERT_EQ(lResults[1][i].size(), lResults[0][i].size());
		for (size_t k = 0; k < lResults[0][i].size(); k++)
			ExpectNear(lResults[1][i][k], lResults[0][i][k]);
	}
}

TEST_F(CRCClipTest, TooManyVerticesIsRaisedBeforeTheBuffersOverflow)
{
	// A spike beyond the plane on a polygon of 1 + n vertices on the unit circle: the
	// cut replaces the spike by two vertices, giving n + 2.
	auto Cut = [&](int _nCircle) {
		CRC_ClipBuffer& B = RC().Clip_GetBuffer();
		B.m_lV[0] = CVec3Dfp32(5, 0, 0);
		for (int i = 0; i < _nCircle; i++)
		{
			// The angles run from -2.9 to 2.9, so the circle points stay in order with a gap at
			// the left. The spike in slot 0 joins the last point to the first.
			const fp32 a = -2.9f + 5.8f * fp32(i) / fp32(_nCircle - 1);
			B.m_lV[1 + i] = CVec3Dfp32(cosf(a), sinf(a), 0);
		}
		// The value is 2 - x: the spike gives 2 - 5 = -3 and is outside, while the circle points
		// give at least 1. Just the two edges at the spike are cut.
		const CPlane3Dfp32 P(CVec3Dfp32(-1, 0, 0), 2.0f); // x <= 2 inside
		RC().Clip_SetORMask(1);
		return RC().Clip_CutFace(1 + _nCircle, &P, 1, CRC_CLIPCOMP_POS, 0);
	};
	// 30 vertices go in, one is removed and two are added, giving 31, which is still accepted.
	EXPECT_EQ(Cut(29), 31);
	// 31 in would give 32 out, and that already raises. The next case fills slots 0 to 31 before
	// the cut and is refused too.
	EXPECT_EQ(RaisedAt([&] { Cut(30); }), std::make_pair(std::string("Too many vertices."), std::string("CutFace")));
	EXPECT_EQ(RaisedAt([&] { Cut(31); }), std::make_pair(std::string("Too many vertices."), std::string("CutFace")));
}

TEST_F(CRCClipTest, InvertedCutsAndPolygonsWhollyOutside)
{
	CRC_ClipBuffer& B = RC().Clip_GetBuffer();
	B.m_lV[0] = CVec3Dfp32(-1, 0, 0);
	B.m_lV[1] = CVec3Dfp32(-1, 1, 0);
	B.m_lV[2] = CVec3Dfp32(-2, 0, 0);
	const CPlane3Dfp32 P(CVec3Dfp32(1, 0, 0), 0.0f);
	RC().Clip_SetORMask(1);
	EXPECT_EQ(RC().Clip_CutFace(3, &P, 1, CRC_CLIPCOMP_POS, 0), 0);
	// A last argument of 1 keeps the side that is normally cut away, so the triangle that just
	// gave 0 comes back with all three vertices.
	EXPECT_EQ(RC().Clip_CutFace(3, &P, 1, CRC_CLIPCOMP_POS, 1), 3);
	// A plane the OR mask does not name is not visited.
	RC().Clip_SetORMask(0);
	// The triangle is outside the plane and yet returns whole, so a stale or empty OR mask
	// silently turns cutting off.
	EXPECT_EQ(RC().Clip_CutFace(3, &P, 1, CRC_CLIPCOMP_POS, 0), 3);
}

TEST_F(CRCClipTest, MoveToClipBufferWidensCoordinatesAndScalesColours)
{
	const CVec3Dfp32 lV[2] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 2, 3)};
	const CVec2Dfp32 lTV[2] = {CVec2Dfp32(0, 0), CVec2Dfp32(0.25f, 0.75f)};
	const CPixel32 lCol[2] = {0, 0x80ff0000};
	const fp32 lFog[2] = {0.0f, 0.5f};
	RC().Geometry_VertexArray(lV, 2, 1);
	RC().Geometry_TVertexArray(lTV, 0);
	RC().Geometry_ColorArray(lCol);
	RC().Geometry_FogArray(lFog);
	// Copies source vertex 1 into buffer slot 5. The two numbers differ so that mixing them up
	// would show.
	RC().Geometry_MoveToClipBuffer(1, 5);
	const CRC_ClipBuffer& B = RC().Clip_GetBuffer();
	ExpectNear(B.m_lV[5], lV[1]);
	EXPECT_EQ(B.m_lTV[0][5].x, 0.25f);
	EXPECT_EQ(B.m_lTV[0][5].y, 0.75f);
	// Two-component coordinates are filled up with z = 0 and w = 1.
	EXPECT_EQ(B.m_lTV[0][5].z, 0.0f);
	EXPECT_EQ(B.m_lTV[0][5].w, 1.0f);
	// Channels are divided by 255: red 0xff becomes x = 1, alpha 0x80 becomes w = 128 / 255.
	EXPECT_NEAR(B.m_lCol[5].x, 1.0f, 1e-6f);
	EXPECT_NEAR(B.m_lCol[5].w, 128.0f / 255.0f, 1e-6f);
	EXPECT_EQ(B.m_lFog[5], 0.5f);
	// Slot 32 is past the end and has to raise before anything is written.
	EXPECT_NE(RaisedAt([&] { RC().Geometry_MoveToClipBuffer(0, 32); }).first, "");
	// The mask names just the arrays that were set: positions, colours, fog and coordinates on
	// unit 0.
	EXPECT_EQ(RC().Geometry_GetComponentMask(RC().GetGeometry()), CRC_CLIPCOMP_POS | CRC_CLIPCOMP_COL | CRC_CLIPCOMP_TV0 | CRC_CLIPCOMP_FOG);
}

TEST_F(CRCClipTest, IndicesBeyondTheVertexCountSkipThePrimitive)
{
	ClipAtX(-100.0f);
	const CVec3Dfp32 lV[3] = {CVec3Dfp32(0, 0, 5), CVec3Dfp32(1, 0, 5), CVec3Dfp32(0, 1, 5)};
	RC().Geometry_VertexArray(lV, 3, 1);
	// Index 7 exceeds the three vertices, so the first triangle is skipped. The second must still
	// be drawn.
	uint16 lIndices[6] = {0, 1, 7, 0, 1, 2};
	ASSERT_EQ(RC().Clip_InitVertexMasks(3, lV, nullptr), 0);
	RC().CRC_Core::Render_IndexedTriangles(lIndices, 2);
	EXPECT_EQ(Polygons().size(), 1u);
	// The quad with index 9000 is skipped and the walk goes on. The fan has three indices but a
	// length of 6, so its last word is padding: the length, not the count, says where an entry
	// ends.
	uint16 lStream[] = {uint16(CRC_RIP_QUADS | (6 << 8)), 1, 0, 1, 2, 9000, uint16(CRC_RIP_TRIFAN | (6 << 8)), 3, 0, 1, 2, 0};
	RC().CRC_Core::Render_IndexedPrimitives(lStream, 12);
	// The calls were not cleared: one triangle from the list above plus one from the fan.
	EXPECT_EQ(Polygons().size(), 2u);
}

TEST_F(CRCClipTest, StreamsDrawEveryTypeTheClipperKnowsAndRefuseTheOthers)
{
	ClipAtX(-100.0f);
	const CVec3Dfp32 lV[4] = {CVec3Dfp32(0, 0, 5), CVec3Dfp32(1, 0, 5), CVec3Dfp32(0, 1, 5), CVec3Dfp32(1, 1, 5)};
	RC().Geometry_VertexArray(lV, 4, 1);
	ASSERT_EQ(RC().Clip_InitVertexMasks(4, lV, nullptr), 0);
	// For triangles and quads the count is a number of primitives, for strips and fans a number of
	// indices. The polygons are therefore 1 + 1 + 2 + 1 = 5.
	uint16 lStream[] = {uint16(CRC_RIP_TRIANGLES | (5 << 8)), 1, 0, 1, 2, uint16(CRC_RIP_QUADS | (6 << 8)), 1, 0, 1, 3,
		2, uint16(CRC_RIP_TRISTRIP | (6 << 8)), 4, 0, 1, 2, 3, uint16(CRC_RIP_TRIFAN | (5 << 8)), 3, 0, 1, 2};
	RC().CRC_Core::Render_IndexedPrimitives(lStream, int(sizeof(lStream) / 2));
	std::vector<CRCCall> l = Polygons();
	ASSERT_EQ(l.size(), 5u);
	EXPECT_EQ(l[1].m_Int0, 4);
	// The strip's second triangle is (3, 2, 1); unclipped polygons keep their order.
	ExpectNear(l[3].m_lV[0], lV[3]);
	ExpectNear(l[3].m_lV[1], lV[2]);
	// The triangle list gives 1, the strip 2 and the fan 1; the quad is a polygon but not counted
	// as a triangle.
	EXPECT_EQ(RC().GetCounter(CRC_COUNTER_CLIPTRIANGLES), 4u);

	uint16 lRun[] = {uint16(CRC_RIP_INDEXRUN5 | (5 << 8)), 3, 0, 1, 2};
	EXPECT_EQ(RaisedAt([&] { RC().CRC_Core::Render_IndexedPrimitives(lRun, 5); }),
		std::make_pair(std::string("Clipping not supported for primtive 5"), std::string("Render_IndexedPrimitives")));
	// Without clipping nothing is drawn.
	RC().Clip_Pop();
	RC().ClearCalls();
	RC().CRC_Core::Render_IndexedPrimitives(lStream, int(sizeof(lStream) / 2));
	EXPECT_TRUE(Polygons().empty());
}

// ---------------------------------------------------------------------------------
// Wires and triangle lists
// ---------------------------------------------------------------------------------
TEST_F(CRCClipTest, FansStripsAndTrianglesBecomeTheirEdges)
{
	uint16 lFan[4] = {0, 1, 2, 3};
	// The first triangle gives three edges and each further index i adds (v[0], v[i]) and (v[i-1],
	// v[i]), so shared edges are drawn once. That makes 2n - 3 edges, five for n = 4.
	RC().Internal_IndexedTriFan2Wires(lFan, 4);
	std::vector<CRCCall> l = RC().Calls("Render_IndexedWires");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(Pairs(l[0].m_lIndices), (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 2}, {0, 3}, {2, 3}}));

	RC().ClearCalls();
	const CPixel32 lCol[4] = {1, 2, 3, 4};
	// Colours, a current colour and a texture are set so that there is something to override
	// during the draw and to restore after it.
	RC().Geometry_ColorArray(lCol);
	RC().Geometry_Color(0x12345678);
	RC().Attrib_TextureID(0, 5);
	RC().Internal_IndexedTriStrip2Wires(lFan, 4);
	l = RC().Calls("Render_IndexedWires");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(Pairs(l[0].m_lIndices), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {0, 2}, {2, 3}, {1, 3}}));
	// Drawn white and untextured; the geometry and the block are restored.
	EXPECT_EQ(l[0].m_Color, 0xffffffffu);
	EXPECT_TRUE(l[0].m_lCol.empty());
	EXPECT_EQ(l[0].m_Attrib.m_TextureID[0], 0);
	// The pointer itself must be the caller's array again, not a copy of it.
	EXPECT_EQ(RC().GetGeometry().m_pCol, lCol);
	EXPECT_EQ(RC().GetGeometry().m_Color, 0x12345678u);
	EXPECT_EQ(RC().GetAttrib().m_TextureID[0], 5);
}

TEST_F(CRCClipTest, LongListsAndStripsAreDrawnInPiecesOfTheWireBuffers)
{
	// Triangle lists flush once 1024 or more indices wait: 172 triangles give 1026 + 6.
	std::vector<uint16> lTri(3 * 172);
	for (size_t i = 0; i < lTri.size(); i++)
		lTri[i] = uint16(i);
	RC().Internal_IndexedTriangles2Wires(lTri.data(), 172);
	std::vector<CRCCall> l = RC().Calls("Render_IndexedWires");
	ASSERT_EQ(l.size(), 2u);
	// A triangle adds 6 indices. After 170 there are 1020, still below 1024; the next brings 1026
	// and triggers the flush, and the last triangle goes out alone.
	EXPECT_EQ(l[0].m_Int0, 1026);
	EXPECT_EQ(l[1].m_Int0, 6);

	// A strip of 1025 indices fits one buffer; 3000 indices go out in pieces, every
	// pair kept.
	for (int n : {1025, 3000})
	{
		RC().ClearCalls();
		std::vector<uint16> lStrip(n);
		for (int i = 0; i < n; i++)
			lStrip[i] = uint16(i);
		RC().Internal_IndexedTriStrip2Wires(lStrip.data(), n);
		RC().Internal_IndexedTriFan2Wires(lStrip.data(), n);
		l = RC().Calls("Render_IndexedWires");
		std::vector<uint16> lStripAll, lFanAll;
		size_t i = 0;
		// Strip and fan calls sit in one recording. Pieces are collected until the strip's 2n - 3
		// edges, or 4n - 6 indices, are reached, and the rest belongs to the fan. For n = 1025
		// that is 4094 indices each.
		for (; i < l.size() && lStripAll.size() < size_t(4 * n - 6); i++)
			lStripAll.insert(lStripAll.end(), l[i].m_lIndices.begin(), l[i].m_lIndices.end());
		for (; i < l.size(); i++)
			lFanAll.insert(lFanAll.end(), l[i].m_lIndices.begin(), l[i].m_lIndices.end());
		EXPECT_EQ(l.size(), n == 1025 ? 2u : 6u) << n;
		ASSERT_EQ(lStripAll.size(), size_t(4 * n - 6)) << n;
		ASSERT_EQ(lFanAll.size(), size_t(4 * n - 6)) << n;
		// The indices equal their positions, so the final pair shows whether the tail survived the
		// splitting. A strip ends on (v[n-3], v[n-1]), a fan on (v[n-2], v[n-1]).
		EXPECT_EQ(lStripAll[4 * n - 8], n - 3);
		EXPECT_EQ(lStripAll[4 * n - 7], n - 1);
		EXPECT_EQ(lFanAll[4 * n - 8], n - 2);
		EXPECT_EQ(lFanAll[4 * n - 7], n - 1);
	}
}

TEST_F(CRCClipTest, StreamsBecomeWiresEntryByEntry)
{
	uint16 lStream[] = {uint16(CRC_RIP_TRIANGLES | (5 << 8)), 1, 0, 1, 2, uint16(CRC_RIP_QUADS | (6 << 8)), 1, 0, 1, 2, 3,
		uint16(CRC_RIP_TRIFAN | (5 << 8)), 3, 4, 5, 6};
	RC().Internal_IndexedPrimitives2Wires(lStream, int(sizeof(lStream) / 2));
	std::vector<CRCCall> l = RC().Calls("Render_IndexedWires");
	// The triangle entry and the fan entry each make a call. The quad entry between them adds
	// none, and the walk goes on past it.
	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(Pairs(l[0].m_lIndices), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 0}}));
	EXPECT_EQ(Pairs(l[1].m_lIndices), (std::vector<std::pair<int, int>>{{4, 5}, {4, 6}, {5, 6}}));
	EXPECT_EQ(l[1].m_Color, 0xffffffffu);
	RC().ClearCalls();
	RC().Internal_IndexedPrimitives2Wires(lStream, 0);
	EXPECT_TRUE(RC().m_lCalls.empty());
}

TEST_F(CRCClipTest, StripEntriesBecomeWiresAndShortOnesNothing)
{
	// A strip of 4 indices v: (v[0], v[1]), then for each further index i the pairs
	// (v[i-1], v[i]) and (v[i-2], v[i]).
	uint16 lStream[] = {uint16(CRC_RIP_TRISTRIP | (6 << 8)), 4, 5, 6, 7, 8, uint16(CRC_RIP_TRISTRIP | (3 << 8)), 1, 9,
		uint16(CRC_RIP_TRIFAN | (3 << 8)), 1, 9};
	RC().Internal_IndexedPrimitives2Wires(lStream, int(sizeof(lStream) / 2));
	std::vector<CRCCall> l = RC().Calls("Render_IndexedWires");
	ASSERT_EQ(l.size(), 1u) << "entries of one index draw nothing";
	EXPECT_EQ(Pairs(l[0].m_lIndices), (std::vector<std::pair<int, int>>{{5, 6}, {6, 7}, {5, 7}, {7, 8}, {6, 8}}));
	RC().ClearCalls();
	uint16 lOne[1] = {3};
	RC().Internal_IndexedTriStrip2Wires(lOne, 1);
	RC().Internal_IndexedTriFan2Wires(lOne, 1);
	EXPECT_TRUE(RC().m_lCalls.empty());
}

TEST_F(CRCClipTest, QuadsOutsideOrFacingAwayAndTouchingTrianglesDrawNothing)
{
	ClipAtX(0.0f);
	// Quad 0-3 wholly outside; quad 4-7 inside but facing away from the eye at the
	// origin; quad 8-11 inside and facing it.
	const CVec3Dfp32 lV[12] = {CVec3Dfp32(-2, 0, 5), CVec3Dfp32(-1, 0, 5), CVec3Dfp32(-1, 1, 5), CVec3Dfp32(-2, 1, 5),
		CVec3Dfp32(1, 0, 5), CVec3Dfp32(1, 1, 5), CVec3Dfp32(2, 1, 5), CVec3Dfp32(2, 0, 5),
		CVec3Dfp32(1, 0, 5), CVec3Dfp32(2, 0, 5), CVec3Dfp32(2, 1, 5), CVec3Dfp32(1, 1, 5)};
	RC().Geometry_VertexArray(lV, 12, 1);
	RC().Attrib_Enable(CRC_FLAGS_CULL);
	RC().Attrib_Update();
	ASSERT_EQ(RC().Clip_InitVertexMasks(12, lV, nullptr), 0);
	uint16 lStream[] = {uint16(CRC_RIP_QUADS | (14 << 8)), 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
	RC().CRC_Core::Render_IndexedPrimitives(lStream, int(sizeof(lStream) / 2));
	ASSERT_EQ(Polygons().size(), 1u);
	ExpectNear(Polygons()[0].m_lV[0], lV[8]);

	// A triangle that reaches the plane only within the tolerance leaves one vertex:
	// no polygon.
	RC().ClearCalls();
	RC().Attrib_Disable(CRC_FLAGS_CULL);
	// The first vertex is inside by 0.005, which counts as on the plane, so its edges to the two
	// outside vertices yield no cuts.
	const CVec3Dfp32 lTouch[3] = {CVec3Dfp32(0.005f, 0, 5), CVec3Dfp32(-1, 1, 5), CVec3Dfp32(-1, -1, 5)};
	RC().Geometry_VertexArray(lTouch, 3, 1);
	DrawClipped({0, 1, 2});
	EXPECT_TRUE(Polygons().empty());
	// The counter runs on across ClearCalls: quad 8-11 and this triangle. The rejected quad and
	// the culled one never got that far.
	EXPECT_EQ(RC().GetCounter(CRC_COUNTER_CLIPPOLYGONS), 2u) << "both were handed to the clipper";
}

TEST(RCClipFailures, AWireDrawThatThrowsGivesBackTheColoursAndAttributes)
{
	// A back end whose wire draw fails.
	class CFailingWiresRC : public CRecordingRC
	{
	public:
		void Render_IndexedWires(uint16*, int) override { ThrowError_static("Render_IndexedWires", "Device lost."); }
	};
	// Declared before the context so that it is destroyed after it.
	CRenderEnv Env;
	TPtr<CFailingWiresRC> spRC = new CFailingWiresRC;
	spRC->Create(nullptr, nullptr);
	CRC_Viewport VP;
	spRC->BeginScene(&VP);
	const CVec3Dfp32 lV[4] = {};
	const CPixel32 lCol[4] = {};
	spRC->Geometry_VertexArray(lV, 4, 1);
	spRC->Geometry_ColorArray(lCol);
	spRC->Geometry_Color(CPixel32(0x80402010u));
	spRC->Attrib_TextureID(0, 7);
	uint16 lIndices[4] = {0, 1, 2, 3};
	uint16 lStream[] = {uint16(CRC_RIP_TRIFAN | (6 << 8)), 4, 0, 1, 2, 3};
	// The three conversions that change colours and attributes around a wire draw: list, strip and
	// stream. The stream holds a fan.
	const std::function<void()> lDraws[] = {
		[&] { spRC->Internal_IndexedTriangles2Wires(lIndices, 1); },
		[&] { spRC->Internal_IndexedTriStrip2Wires(lIndices, 4); },
		[&] { spRC->Internal_IndexedPrimitives2Wires(lStream, 6); },
	};
	for (const auto& Draw : lDraws)
	{
		EXPECT_EQ(MessageOf(Draw), "Device lost.");
		// The conversions draw in white without a texture, so the caller's array, colour and
		// texture must be back even though the draw threw.
		EXPECT_EQ(spRC->GetGeometry().m_pCol, lCol);
		EXPECT_EQ(uint32(spRC->GetGeometry().m_Color), 0x80402010u);
		EXPECT_EQ(spRC->GetAttrib().m_TextureID[0], 7);
		// An underflow here proves that the conversion's own push was undone as the exception
		// passed. With an entry left behind, this pop would succeed.
		EXPECT_EQ(MessageOf([&] { spRC->Attrib_Pop(); }), "Attribute stack underflow.");
	}
}

TEST_F(CRCClipTest, WireStripsAndLoopsGoThroughRenderWire)
{
	const CVec3Dfp32 lV[3] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(2, 0, 0)};
	const uint32 lIndices[3] = {2, 0, 1};
	// A null index list takes the vertices in order. The closing line comes first: 2-0, then 0-1
	// and 1-2.
	RC().CRC_Core::Render_WireLoop(lV, nullptr, 3, 0xff00ff00);
	std::vector<CRCCall> l = RC().Calls("Render_Wire");
	ASSERT_EQ(l.size(), 3u);
	ExpectNear(l[0].m_lV[0], lV[2]);
	ExpectNear(l[0].m_lV[1], lV[0]);
	ExpectNear(l[2].m_lV[0], lV[1]);
	EXPECT_EQ(l[0].m_Color, 0xff00ff00u);
	RC().ClearCalls();
	// A strip has no closing line, so three indices give two lines. Through {2, 0, 1} they are 2-0
	// and 0-1.
	RC().CRC_Core::Render_WireStrip(lV, lIndices, 3, 0xff00ff00);
	l = RC().Calls("Render_Wire");
	ASSERT_EQ(l.size(), 2u);
	ExpectNear(l[0].m_lV[0], lV[2]);
	ExpectNear(l[1].m_lV[1], lV[1]);
	RC().ClearCalls();
	// An empty loop has no last vertex to start its closing line from, so it must draw nothing.
	RC().CRC_Core::Render_WireLoop(lV, nullptr, 0, 0);
	EXPECT_EQ(RC().Count("Render_Wire"), 0);
}

TEST_F(CRCClipTest, VertexCountsAndTriangleListsFromStreams)
{
	const uint16 lIndices[3] = {4, 9, 2};
	// Without a vertex array the count is the highest index plus one: 9 + 1. An empty list gives
	// 1, because the maximum starts at 0.
	EXPECT_EQ(RC().Geometry_GetVertexCount(lIndices, 3), 10);
	EXPECT_EQ(RC().Geometry_GetVertexCount(lIndices, 0), 1);
	const uint16 lStream[] = {uint16(CRC_RIP_QUADS | (6 << 8)), 1, 0, 1, 2, 30, uint16(CRC_RIP_TRISTRIP | (6 << 8)), 4, 0,
		1, 2, 3};
	// The highest index over both entries is 30. Unlike the plain list, an empty stream gives 0.
	EXPECT_EQ(RC().Geometry_GetVertexCount_Primitives(lStream, 12), 31);
	EXPECT_EQ(RC().Geometry_GetVertexCount_Primitives(lStream, 0), 0);
	const CVec3Dfp32 lV[5] = {};
	RC().Geometry_VertexArray(lV, 5, 0);
	// The array set above supplies the count of 5, although the indices reach 9.
	EXPECT_EQ(RC().Geometry_GetVertexCount(lIndices, 3), 5);

	uint16 lOut[16];
	CRCPrimStreamIterator It(lStream + 6, 6);
	// n is the room in lOut on entry and the number of indices written on return, so it must be
	// set again before each call.
	int n = 16;
	EXPECT_TRUE(RC().Geometry_BuildTriangleListFromPrimitives(It, lOut, n));
	// The strip's second triangle comes out as (3, 2, 1), which keeps the winding of the first.
	EXPECT_EQ(std::vector<uint16>(lOut, lOut + n), (std::vector<uint16>{0, 1, 2, 3, 2, 1}));
	// The fan becomes (0, 1, 2) and (0, 2, 3). The strip after it has only two indices and adds
	// nothing.
	const uint16 lFan[] = {uint16(CRC_RIP_TRIFAN | (6 << 8)), 4, 0, 1, 2, 3, uint16(CRC_RIP_TRISTRIP | (4 << 8)), 2, 7, 8};
	CRCPrimStreamIterator ItFan(lFan, 10);
	n = 16;
	EXPECT_TRUE(RC().Geometry_BuildTriangleListFromPrimitives(ItFan, lOut, n));
	EXPECT_EQ(std::vector<uint16>(lOut, lOut + n), (std::vector<uint16>{0, 1, 2, 0, 2, 3}));

	// An entry that does not fit stops the walk on it, so the caller can flush: 84
	// triangles (the longest list one entry holds) with room for one index less.
	std::vector<uint16> lList = {uint16(CRC_RIP_TRIANGLES | (254 << 8)), 84};
	for (int i = 0; i < 252; i++)
		lList.push_back(uint16(i));
	std::vector<uint16> lBigOut(252);
	CRCPrimStreamIterator ItBig(lList.data(), int(lList.size()));
	n = 251;
	EXPECT_FALSE(RC().Geometry_BuildTriangleListFromPrimitives(ItBig, lBigOut.data(), n));
	// An entry is converted whole or not at all, so nothing was written although 251 places were
	// free.
	EXPECT_EQ(n, 0);
	EXPECT_TRUE(ItBig.IsValid());
	n = 252;
	// The iterator still stands on the same entry, so a second call with enough room converts it
	// completely.
	EXPECT_TRUE(RC().Geometry_BuildTriangleListFromPrimitives(ItBig, lBigOut.data(), n));
	EXPECT_EQ(n, 252);
	EXPECT_EQ(lBigOut[251], 251);

	const uint16 lQuad[] = {uint16(CRC_RIP_QUADS | (6 << 8)), 1, 0, 1, 2, 3};
	CRCPrimStreamIterator ItQuad(lQuad, 6);
	n = 16;
	EXPECT_EQ(RaisedAt([&] { RC().Geometry_BuildTriangleListFromPrimitives(ItQuad, lOut, n); }),
		std::make_pair(std::string("Unsupported primitive: 2"), std::string("Geometry_BuildTriangleListFromPrimitives")));
}
