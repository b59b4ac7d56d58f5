// The geometry builders: particle corners, colour-only and no-primitive modes, the
// count limits, the wire markers, surfaces of revolution, environment-map coordinates
// and colour scaling.
#include "XRUtil.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "TestRenderContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

using namespace NTestSupport;

namespace
{
// A render context whose occlusion queries and depth reads answer what the test
// scripts, recording what they were asked.
class CFlareRC : public CRecordingRC
{
public:
	// The arguments of one occlusion query as the caller passed them, so a test can check the
	// rectangle, depth and key chosen for a flare.
	struct CQuery
	{
		int m_ID;
		CRct m_Rect;
		fp32 m_Depth;
	};
	struct CRead
	{
		int m_x, m_y, m_w, m_h;
	};
	std::vector<int> m_lVisible; // answers of the queries, in order (0 when run out)
	std::vector<CQuery> m_lQueries;
	std::vector<fp32> m_lDepth; // the depth values every read returns (0 when run out)
	// While set, ReadDepthPixels still records the request but returns false and leaves the
	// caller's buffer unwritten.
	bool m_bReadFails = false;
	std::vector<CRead> m_lReads;

	int OcclusionQuery_Rect(int _QueryID, CRct _Rect, fp32 _Depth) override
	{
		m_lQueries.push_back({_QueryID, _Rect, _Depth});
		// The answer is picked by how many queries are recorded, so clearing m_lQueries also
		// starts the scripted answers again from the first.
		const size_t i = m_lQueries.size() - 1;
		return i < m_lVisible.size() ? m_lVisible[i] : 0;
	}
	bool ReadDepthPixels(int _x, int _y, int _Width, int _Height, fp32* _pDepth) override
	{
		m_lReads.push_back({_x, _y, _Width, _Height});
		if (m_bReadFails)
			return false;
		// Values are handed out row by row from the start of m_lDepth, and a second read gets the
		// same values again. Pixels past the end of the list read 0.
		for (int i = 0; i < _Width * _Height; i++)
			_pDepth[i] = size_t(i) < m_lDepth.size() ? m_lDepth[size_t(i)] : 0.0f;
		return true;
	}
};

// A manager begun on a render context of type TRC.
template <class TRC>
class CUtilFixture : public ::testing::Test
{
protected:
	// Declared first, so it is constructed before the context and manager below and destroyed
	// after them. Its m_lConsole holds the messages that the debug-view test counts.
	CRenderEnv m_Env;
	TRC m_RC;
	// BeginScene receives a pointer to this viewport, so it is a member that lasts as long as the
	// context. A derived fixture that needs another view must set it before calling this SetUp.
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CMat4Dfp32 m_Unit;
	CXR_VertexBuffer m_VB;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_RC.BeginScene(&m_VP);
		// The manager is created by class name and then cast. An unregistered or unrelated class
		// gives null, and the fatal assertion below then keeps the test body from running.
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_VBManager");
		m_spVBM = dynamic_cast<CXR_VBManager*>(spObj.Get());
		ASSERT_TRUE(m_spVBM);
		m_spVBM->Create(1 << 18, 256);
		// Create must come before Begin, and the context must already be in a scene here: the
		// builders take their memory from this begun manager.
		m_spVBM->Begin(&m_RC);
		m_Unit.Unit();
	}
	CXR_VBManager* VBM() { return m_spVBM.Get(); }
};

class CXRUtilTest : public CUtilFixture<CRecordingRC>
{
};

// _n band points _Step apart along x at depth 10, width 2 (defined with the band tests).
std::vector<CXR_BeamStrip> Line(int _n, fp32 _Step, uint32 _Color);

// Compares all three coordinates, z included. The tolerance of 1e-3 lets a test write 0.707 for
// the sine of 45 degrees.
void ExpectXY(const CVec3Dfp32& _v, fp32 _x, fp32 _y, fp32 _z)
{
	EXPECT_NEAR(_v.x, _x, 1e-3f);
	EXPECT_NEAR(_v.y, _y, 1e-3f);
	EXPECT_NEAR(_v.z, _z, 1e-3f);
}
} // namespace

TEST_F(CXRUtilTest, ParticleCountsOutsideOneTo512TouchNothing)
{
	CXR_Particle2 P = {CVec3Dfp32(0, 0, 10), 0, 2, CPixel32(0xFFFFFFFF)};
	std::vector<CXR_Particle2> lP(513, P);
	for (int n : {0, 513})
	{
		// The allocation statistics are compared as text before and after the calls, so a builder
		// that allocates first and rejects the count later would fail here.
		CStr Before;
		VBM()->GetAllocStats(Before);
		EXPECT_FALSE(CXR_Util::Render_Particles(VBM(), &m_VB, m_Unit, lP.data(), n));
		CXR_Particle3 Q = {CVec3Dfp32(0, 0, 10), CPixel32(0xFFFFFFFF)};
		// For n = 513 there is still only one point behind the pointer, so the count has to be
		// refused before any particle is read.
		EXPECT_FALSE(CXR_Util::Render_PointParticles(VBM(), &m_VB, m_Unit, &Q, n, 2));
		CStr After;
		VBM()->GetAllocStats(After);
		EXPECT_STREQ(Before.Str(), After.Str()) << n;
	}
}

TEST_F(CXRUtilTest, QuadParticleCorners)
{
	// Angle 0 and size 2: the corners lie half the size from the centre, at -1 and 1.
	CXR_Particle2 P = {CVec3Dfp32(0, 0, 10), 0, 2, CPixel32(0xFF112233)};
	ASSERT_TRUE(CXR_Util::Render_Particles(VBM(), &m_VB, m_Unit, &P, 1));
	ASSERT_EQ(m_VB.m_nV, 4);
	ExpectXY(m_VB.m_pV[0], -1, -1, 10);
	ExpectXY(m_VB.m_pV[1], 1, -1, 10);
	ExpectXY(m_VB.m_pV[2], 1, 1, 10);
	ExpectXY(m_VB.m_pV[3], -1, 1, 10);
	EXPECT_EQ(m_VB.m_nPrim, 2);
	// Comparing pointers rather than contents shows that the record refers to the shared quad
	// tables and holds no copy of its own.
	EXPECT_EQ(m_VB.m_piPrim, CXR_Util::QuadIndices());
	EXPECT_EQ(m_VB.m_pTV[0], CXR_Util::QuadTexCoords());
	EXPECT_EQ(uint32(m_VB.m_pCol[3]), 0xFF112233u);
	// Two triangles, 0-1-3 and 3-1-2, that share the diagonal from corner 1 to corner 3.
	const uint16 lFirst[6] = {0, 1, 3, 3, 1, 2};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(m_VB.m_piPrim[i], lFirst[i]);

	CXR_VertexBuffer Rot;
	// At angle 0 the rotated form gives the same square but starts one corner further round, at
	// (1, -1), so texture coordinates land on other corners than in the plain form.
	ASSERT_TRUE(CXR_Util::Render_Particles(VBM(), &Rot, m_Unit, &P, 1, nullptr, CXR_PARTICLETYPE_ANGLE));
	ExpectXY(Rot.m_pV[0], 1, -1, 10);
	ExpectXY(Rot.m_pV[1], 1, 1, 10);
	ExpectXY(Rot.m_pV[2], -1, 1, 10);
	ExpectXY(Rot.m_pV[3], -1, -1, 10);

	CXR_VertexBuffer Pt;
	CXR_Particle3 Q = {CVec3Dfp32(0, 0, 10), CPixel32(0xFFFFFFFF)};
	// A point's corners lie a quarter of its size from the centre: size 2 gives 0.5, where
	// Render_Particles gives 1.
	ASSERT_TRUE(CXR_Util::Render_PointParticles(VBM(), &Pt, m_Unit, &Q, 1, 2));
	ExpectXY(Pt.m_pV[0], -0.5f, -0.5f, 10);
	ExpectXY(Pt.m_pV[2], 0.5f, 0.5f, 10);

	CXR_VertexBuffer Tri;
	// One triangle that covers the whole quad: its legs are 4 long, twice the quad's side, and its
	// long edge x + y = 2 passes through the quad's corner (1, 1).
	ASSERT_TRUE(CXR_Util::Render_Particles(VBM(), &Tri, m_Unit, &P, 1, nullptr, CXR_PARTICLETYPE_TRIANGLE));
	EXPECT_EQ(Tri.m_nV, 3);
	EXPECT_EQ(Tri.m_nPrim, 1);
	ExpectXY(Tri.m_pV[0], -1, -1, 10);
	ExpectXY(Tri.m_pV[1], 3, -1, 10);
	ExpectXY(Tri.m_pV[2], -1, 3, 10);
}

// An orientation matrix gives the corner axes: its second and third rows turned by the
// view matrix's 3x3 part. Here the view turns a quarter about z and moves 10 along z,
// so the rows (4, 0, 0) and (0, 4, 0) become A = (0, 4, 0) and B = (-4, 0, 0).
TEST_F(CXRUtilTest, OrientedParticlesTakeTheirAxesFromTheMatrix)
{
	// Vectors are rows multiplied from the left, so k[3] holds the translation and the rows k[0]
	// and k[1] are the images of the x and y axes.
	CMat4Dfp32 View = m_Unit;
	View.k[0][0] = 0;
	View.k[0][1] = 1;
	View.k[1][0] = -1;
	View.k[1][1] = 0;
	View.k[3][2] = 10;
	// Only the second and third rows are changed. The axes have length 4, so that a matrix length
	// that was ignored or normalised would show in the corners.
	CMat4Dfp32 Axes = m_Unit;
	Axes.k[1][0] = 4;
	Axes.k[1][1] = 0;
	Axes.k[2][1] = 4;
	Axes.k[2][2] = 0;
	struct SCase
	{
		const char* m_pName;
		fp32 m_Angle; // turns; the size is not used
		int m_Flags;
		std::vector<CVec3Dfp32> m_lCorners;
	};
	// The quad corners are (X - Y) / 4, (X + Y) / 4, (-X + Y) / 4 and (-X - Y) / 4 from the
	// centre. In the first case X = (-4, 0, 0) and Y = (0, 4, 0), so corner 0 is (-1, -1). The
	// triangle uses eighths: (X - Y) / 8, (X + 3Y) / 8 and (-3X - Y) / 8.
	const SCase lCases[] = {
		// Angle 0.125: X = B and Y = A.
		{"quad", 0.125f, 0, {CVec3Dfp32(-1, -1, 10), CVec3Dfp32(-1, 1, 10), CVec3Dfp32(1, 1, 10), CVec3Dfp32(1, -1, 10)}},
		// A quarter turn further: X = A and Y = -B.
		{"quad turned", 0.375f, 0,
			{CVec3Dfp32(-1, 1, 10), CVec3Dfp32(1, 1, 10), CVec3Dfp32(1, -1, 10), CVec3Dfp32(-1, -1, 10)}},
		{"triangle", 0.125f, CXR_PARTICLETYPE_TRIANGLE,
			{CVec3Dfp32(-0.5f, -0.5f, 10), CVec3Dfp32(-0.5f, 1.5f, 10), CVec3Dfp32(1.5f, -0.5f, 10)}},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		// The particle sits at the origin, so the z of 10 in the expected corners comes from the
		// view's translation. A size of 100 would throw the corners far off if it were used.
		CXR_Particle2 P = {CVec3Dfp32(0, 0, 0), Case.m_Angle, 100.0f, CPixel32(0xFF445566)};
		CXR_VertexBuffer VB;
		ASSERT_TRUE(CXR_Util::Render_Particles(VBM(), &VB, View, &P, 1, &Axes, Case.m_Flags));
		ASSERT_EQ(VB.m_nV, int(Case.m_lCorners.size()));
		for (size_t i = 0; i < Case.m_lCorners.size(); i++)
			ExpectXY(VB.m_pV[i], Case.m_lCorners[i].x, Case.m_lCorners[i].y, Case.m_lCorners[i].z);
		// The last vertex is checked because its index differs between the forms, 2 for a triangle
		// and 3 for a quad.
		EXPECT_EQ(uint32(VB.m_pCol[VB.m_nV - 1]), 0xFF445566u);
	}

	// Points of size 2 (q = 0.5): p + q(-A + B), p + q(A + B), p + q(A - B), p + q(-A - B).
	// The orientation form builds quads even when triangles are asked for.
	const std::vector<CVec3Dfp32> lPointCorners = {
		CVec3Dfp32(-2, -2, 10), CVec3Dfp32(-2, 2, 10), CVec3Dfp32(2, 2, 10), CVec3Dfp32(2, -2, 10)};
	for (int Flags : {0, int(CXR_PARTICLETYPE_TRIANGLE)})
	{
		SCOPED_TRACE(Flags);
		CXR_Particle3 Q = {CVec3Dfp32(0, 0, 0), CPixel32(0xFFFFFFFF)};
		CXR_VertexBuffer VB;
		// For corner 0, 0.5 * (-A + B) = 0.5 * (-4, -4, 0) = (-2, -2, 0), which the view then
		// moves to z = 10.
		ASSERT_TRUE(CXR_Util::Render_PointParticles(VBM(), &VB, View, &Q, 1, 2, &Axes, Flags));
		ASSERT_EQ(VB.m_nV, 4);
		EXPECT_EQ(VB.m_nPrim, 2);
		EXPECT_EQ(VB.m_piPrim, CXR_Util::QuadIndices());
		for (size_t i = 0; i < 4; i++)
			ExpectXY(VB.m_pV[i], lPointCorners[i].x, lPointCorners[i].y, lPointCorners[i].z);
	}
}

// Sines from the table depend only on the angle's place in its turn, however many
// turns it holds: a particle turning with the game clock keeps turning after hours.
TEST(XRUtil, SinesOfAnyAngleComeFromItsPlaceInTheTurn)
{
	const fp32 Turn = fp32(2.0 * MMATH_PI);
	// {radians, sine, cosine}
	const std::tuple<fp32, fp32, fp32> lCases[] = {
		{0.0f, 0.0f, 1.0f},
		{Turn * 0.25f, 1.0f, 0.0f},
		{-Turn * 0.25f, -1.0f, 0.0f},
		{Turn * 0.5f, 0.0f, -1.0f},
		{Turn * 40000.25f, 1.0f, 0.0f},
		{-Turn * 40000.25f, -1.0f, 0.0f},
		{Turn * 1.0e6f, 0.0f, 1.0f},
		// Not an angle: taken as 0.
		{std::numeric_limits<fp32>::quiet_NaN(), 0.0f, 1.0f},
		{std::numeric_limits<fp32>::infinity(), 0.0f, 1.0f},
	};
	for (const auto& [Radians, Sin, Cos] : lCases)
	{
		// 7 is no sine or cosine, so an output that SinCos leaves unwritten fails the checks.
		fp32 s = 7.0f, c = 7.0f;
		CXR_Util::SinCos(Radians, s, c);
		// The wide tolerance leaves room for table steps and for the angle's own rounding:
		// 40000.25 turns are about 251329 radians, where neighbouring floats are already 1/64
		// apart.
		EXPECT_NEAR(s, Sin, 0.1f) << Radians;
		EXPECT_NEAR(c, Cos, 0.1f) << Radians;
	}
	// Beyond the float's precision of a turn the place is arbitrary, but a table entry.
	for (fp32 Radians : {1.0e12f, -3.0e30f, std::numeric_limits<fp32>::max()})
	{
		fp32 s = 7.0f, c = 7.0f;
		CXR_Util::SinCos(Radians, s, c);
		EXPECT_LE(M_Fabs(s), 1.0f) << Radians;
		EXPECT_LE(M_Fabs(c), 1.0f) << Radians;
	}

	// A rotated particle 100000 turns on is turned as one that is not.
	CRenderEnv Env;
	CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	CRC_Viewport VP;
	TPtr<CXR_VBManager> spVBM = NewBegunVBM(RC, VP, 1 << 16, 16);
	CMat4Dfp32 Unit;
	Unit.Unit();
	CXR_Particle2 P = {CVec3Dfp32(0, 0, 10), 0.375f, 2, CPixel32(0xFFFFFFFF)};
	CXR_VertexBuffer Near, Far;
	ASSERT_TRUE(CXR_Util::Render_Particles(spVBM, &Near, Unit, &P, 1, nullptr, CXR_PARTICLETYPE_ANGLE));
	// A particle's angle is in turns, not radians. At this size floats are 1/128 apart and 0.375
	// is 48/128, so the fraction is held exactly and any difference comes from the builder.
	P.m_Angle = 100000.375f;
	ASSERT_TRUE(CXR_Util::Render_Particles(spVBM, &Far, Unit, &P, 1, nullptr, CXR_PARTICLETYPE_ANGLE));
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR((Far.m_pV[i] - Near.m_pV[i]).Length(), 0.0f, 0.1f) << i;
	RC.EndScene();
}

TEST(XRUtil, BeamAndStripTablesHoldTheirQuadsAndSegments)
{
	// No builder runs in this test, so the tables are filled here before their pointers are read.
	CXR_Util::InitTables();
	const fp32* pBeamTV = CXR_Util::BeamQuadTexCoords();
	const uint16* piBeam = CXR_Util::BeamQuadIndices();
	const fp32* pStripTV = CXR_Util::StripTexCoords();
	const uint16* piStrip = CXR_Util::StripIndices();
	const fp32 lBeamTV[8] = {1, 1, 1, 0, 0, 0, 0, 1};
	// The first two quads show the stride, and 255 checks the far end, where the beam indices
	// reach 4 * 255 + 3 = 1023 and the strip indices 2 * 255 + 3 = 513.
	for (int i : {0, 1, 255})
	{
		SCOPED_TRACE(i);
		for (int k = 0; k < 8; k++)
			EXPECT_EQ(pBeamTV[8 * i + k], lBeamTV[k]) << k;
		// Beam quads own four vertices each, while a strip segment shares two with the next one.
		// For i = 1 the beam uses vertices 4 to 7 and the strip 2 to 5.
		const int lBeam[6] = {4 * i, 4 * i + 1, 4 * i + 2, 4 * i, 4 * i + 2, 4 * i + 3};
		const int lStrip[6] = {2 * i, 2 * i + 1, 2 * i + 2, 2 * i + 1, 2 * i + 2, 2 * i + 3};
		for (int k = 0; k < 6; k++)
		{
			EXPECT_EQ(piBeam[6 * i + k], lBeam[k]) << k;
			EXPECT_EQ(piStrip[6 * i + k], lStrip[k]) << k;
		}
	}
	// Segment j (1 to 256) has the coordinates (1, j) and (0, j).
	for (int j : {1, 2, 256})
	{
		SCOPED_TRACE(j);
		// Segments count from 1 and take four floats each, so segment 256 is read from floats 1020
		// to 1023.
		const fp32* p = pStripTV + 4 * (j - 1);
		EXPECT_EQ(p[0], 1.0f);
		EXPECT_EQ(p[1], fp32(j));
		EXPECT_EQ(p[2], 0.0f);
		EXPECT_EQ(p[3], fp32(j));
	}
}

// Every builder on a manager whose heap runs out at any point of its allocations
// answers false or null, and succeeds once the heap is large enough.
TEST_F(CXRUtilTest, BuildersOnAFullManagerFail)
{
	CXR_Particle2 P = {CVec3Dfp32(0, 0, 10), 0, 2, CPixel32(0xFFFFFFFF)};
	CXR_Particle3 Q = {CVec3Dfp32(0, 0, 10), CPixel32(0xFFFFFFFF)};
	CBox3Dfp32 Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	CVec3Dfp32 lProfile[3] = {CVec3Dfp32(1, 0, 0), CVec3Dfp32(1, 0, 1), CVec3Dfp32(1, 0, 2)};
	CPixel32 lColors[3] = {1, 2, 3};
	CXR_Beam Beam = {CVec3Dfp32(0, 0, 10), CVec3Dfp32(4, 0, 0), 1.0f, CPixel32(1), CPixel32(2)};
	// The inputs are all ones the builders accept, so that a failure below can come from the heap
	// alone. A transparent line or a ribbon of two rows, for instance, would be refused at any
	// heap size.
	const std::vector<CXR_BeamStrip> lLine = Line(4, 1, 0xFFFFFFFF);
	std::vector<CXR_Ribbon> lRows(3);
	for (int j = 0; j < 3; j++)
		lRows[j] = {CVec3Dfp32(0, fp32(j), 0), CVec3Dfp32(8, fp32(j), 0), CPixel32(1), CPixel32(2), fp32(j)};
	std::vector<CVec3Dfp32> lV = {CVec3Dfp32(0, 0, 10), CVec3Dfp32(1, 0, 10), CVec3Dfp32(0, 1, 10)};
	std::vector<fp32> lTV = {0, 0, 1, 0, 0, 1};
	std::vector<uint16> lTri = {0, 1, 2};
	// The source record only points at the vectors above, which have to stay alive and unresized
	// while the debug builders read it.
	CXR_VertexBuffer Src;
	Src.m_nV = 3;
	Src.m_pV = lV.data();
	Src.m_pTV[0] = lTV.data();
	Src.m_nTVComp[0] = 2;
	Src.Render_IndexedTriangles(lTri.data(), 1);
	const CMat4Dfp32& U = m_Unit;

	using FBuild = std::function<bool(CXR_VBManager*, CXR_VertexBuffer*)>;
	// Each entry reduces a builder to a yes or no. The Render functions fill the record they are
	// given and return a bool; the Create functions return their own record, so their wrappers
	// ignore the second argument and test for null.
	const std::pair<const char*, FBuild> lBuilders[] = {
		{"particles", [&](CXR_VBManager* _p, CXR_VertexBuffer* _pVB) { return CXR_Util::Render_Particles(_p, _pVB, U, &P, 1); }},
		{"points", [&](CXR_VBManager* _p, CXR_VertexBuffer* _pVB) { return CXR_Util::Render_PointParticles(_p, _pVB, U, &Q, 1, 2); }},
		{"box", [&](CXR_VBManager* _p, CXR_VertexBuffer*) { return CXR_Util::CreateBoxVB(_p, U, Box, 0) != nullptr; }},
		{"sphere", [&](CXR_VBManager* _p, CXR_VertexBuffer*) { return CXR_Util::CreateSphereVB(_p, U, 1, 0) != nullptr; }},
		{"star", [&](CXR_VBManager* _p, CXR_VertexBuffer*) { return CXR_Util::CreateStarVB(_p, U, 1, 0) != nullptr; }},
		{"revolved", [&](CXR_VBManager* _p, CXR_VertexBuffer*) { return CXR_Util::CreateRevolvedVB(_p, U, lProfile, 3, 4, 0) != nullptr; }},
		{"revolved coloured",
			[&](CXR_VBManager* _p, CXR_VertexBuffer*) {
				return CXR_Util::CreateRevolvedColouredVB(_p, U, lProfile, lColors, 3, 4, 0) != nullptr;
			}},
		{"beam quads", [&](CXR_VBManager* _p, CXR_VertexBuffer* _pVB) { return CXR_Util::Render_BeamQuads(_p, _pVB, U, U, &Beam, 1); }},
		{"beam strip",
			[&](CXR_VBManager* _p, CXR_VertexBuffer* _pVB) { return CXR_Util::Render_BeamStrip(_p, _pVB, U, U, lLine.data(), 4); }},
		{"beams", [&](CXR_VBManager* _p, CXR_VertexBuffer* _pVB) { return CXR_Util::Render_Beams(_p, _pVB, U, U, lLine.data(), 4); }},
		{"ribbon",
			[&](CXR_VBManager* _p, CXR_VertexBuffer* _pVB) { return CXR_Util::Render_Ribbon(_p, _pVB, U, U, lRows.data(), 3, 0); }},
		{"debug dots", [&](CXR_VBManager* _p, CXR_VertexBuffer*) { return CXR_Util::CreateDebugVB(_p, &Src, 0x1, 0) != nullptr; }},
		{"debug coordinates", [&](CXR_VBManager* _p, CXR_VertexBuffer*) { return CXR_Util::CreateDebugVB(_p, &Src, 0x8, 0) != nullptr; }},
		{"debug wires", [&](CXR_VBManager* _p, CXR_VertexBuffer*) { return CXR_Util::CreateDebugVB(_p, &Src, 0x2, 0) != nullptr; }},
	};
	for (const auto& [pName, Build] : lBuilders)
	{
		SCOPED_TRACE(pName);
		// Stays -1 until a build succeeds, which also ends the loop. The final check therefore
		// asks for two things: an empty heap fails, and some heap up to 65536 is enough.
		int FirstFit = -1;
		// Small steps make the heap run out after a different number of allocations, so the
		// failure path behind each one gets its turn.
		for (int Heap = 0; Heap <= 65536 && FirstFit < 0; Heap += 8)
		{
			// A new manager for each size, so that nothing allocated by the previous attempt takes
			// part in this one.
			TPtr<CXR_VBManager> spVBM = new CXR_VBManager;
			spVBM->Create(Heap, 16);
			spVBM->Begin(&m_RC);
			CXR_VertexBuffer VB;
			if (Build(spVBM, &VB))
				FirstFit = Heap;
		}
		EXPECT_GT(FirstFit, 0);
	}
}

TEST_F(CXRUtilTest, ColourOnlyAndNoPrimitiveModes)
{
	CXR_Particle2 P = {CVec3Dfp32(0, 0, 10), 0, 2, CPixel32(0xFF112233)};
	// Both flags leave the vertices, indices and vertex count as they were in the empty record and
	// supply the colours alone. A new record per pass keeps one flag's result from hiding the
	// other's.
	for (int Flags : {int(CXR_PARTICLETYPE_COLORONLY), int(CXR_PARTICLETYPE_NOPRIMITIVES)})
	{
		CXR_VertexBuffer VB;
		ASSERT_TRUE(CXR_Util::Render_Particles(VBM(), &VB, m_Unit, &P, 1, nullptr, Flags));
		EXPECT_TRUE(VB.m_pCol);
		EXPECT_EQ(VB.m_pV, nullptr) << Flags;
		EXPECT_EQ(VB.m_piPrim, nullptr);
		EXPECT_EQ(VB.m_nV, 0);
	}
}

TEST_F(CXRUtilTest, WireMarkers)
{
	CBox3Dfp32 Box;
	Box.m_Min = CVec3Dfp32(0, 0, 0);
	Box.m_Max = CVec3Dfp32(1, 2, 3);
	CXR_VertexBuffer* pBox = CXR_Util::CreateBoxVB(VBM(), m_Unit, Box, CPixel32(0xFF00FF00));
	ASSERT_TRUE(pBox);
	EXPECT_EQ(pBox->m_nV, 8);
	ExpectXY(pBox->m_pV[0], 1, 2, 3);
	ExpectXY(pBox->m_pV[5], 0, 2, 0);
	// For a wire list m_nPrim counts indices, not lines: 12 edges with two ends each give 24.
	EXPECT_EQ(pBox->m_nPrim, 24);
	EXPECT_EQ(pBox->m_PrimType, CRC_PRIMTYPE_WIRELIST);
	EXPECT_EQ(pBox->m_pAttrib->m_RasterMode, 0);
	EXPECT_EQ(uint32(pBox->m_Color), 0xFF00FF00u);

	CXR_VertexBuffer* pStar = CXR_Util::CreateStarVB(VBM(), m_Unit, 1, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pStar);
	EXPECT_EQ(pStar->m_nV, 18);
	ExpectXY(pStar->m_pV[6], 0.707f, 0.707f, 0);
	// 18 indices are 9 lines, and with 18 vertices each line can have its own two ends.
	EXPECT_EQ(pStar->m_nPrim, 18);

	CMat4Dfp32 Move = m_Unit;
	Move.k[3][0] = 10;
	CXR_VertexBuffer* pSphere = CXR_Util::CreateSphereVB(VBM(), Move, 2, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pSphere);
	// Three circles of 16 steps, stored step by step: vertex 3 * step + circle. The last vertex is
	// 3 * 15 + 2 = 47, and its line closes on vertex 2, the same circle at step 0.
	EXPECT_EQ(pSphere->m_nV, 48);
	EXPECT_EQ(pSphere->m_nPrim, 96);
	// Radius 2 along z, moved by 10 along x by the matrix.
	ExpectXY(pSphere->m_pV[0], 10, 0, 2);
	EXPECT_EQ(pSphere->m_piPrim[94], 47);
	EXPECT_EQ(pSphere->m_piPrim[95], 2) << "step 15 joins back to step 0";
}

TEST_F(CXRUtilTest, RevolvedShapes)
{
	// A cylinder profile: six points at distance 1 from the z axis, at heights 0 to 5. The builder
	// turns it about z and stores it column by column, so point p of column c is vertex 6 * c + p.
	CVec3Dfp32 lP[6];
	for (int i = 0; i < 6; i++)
		lP[i] = CVec3Dfp32(1, 0, fp32(i));
	CXR_VertexBuffer* pVB = CXR_Util::CreateRevolvedVB(VBM(), m_Unit, lP, 6, 8, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pVB);
	// 8 columns and the seam, 6 points each: 9 * 6 = 54.
	EXPECT_EQ(pVB->m_nV, 54);
	// Here m_nPrim counts triangles: 8 columns * 5 segments * 2 = 80, with 240 indices.
	EXPECT_EQ(pVB->m_nPrim * 3, 240);
	ExpectXY(pVB->m_pV[2 * 6], 0, 1, 0); // column 2: a quarter turn
	ExpectXY(pVB->m_pV[8 * 6 + 5], 1, 0, 5); // the seam repeats column 0
	// The seam has the position of column 0 but u = 1 instead of 0, which is why it needs vertices
	// of its own: sharing them would run the whole texture backwards across the last column.
	EXPECT_FLOAT_EQ(pVB->m_pTV[0][2 * (8 * 6 + 5)], 1.0f);
	EXPECT_FLOAT_EQ(pVB->m_pTV[0][2 * 5 + 1], 1.0f);

	// A fractional segment count is rounded up to whole columns.
	CXR_VertexBuffer* pHalf = CXR_Util::CreateRevolvedVB(VBM(), m_Unit, lP, 6, 7.5f, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pHalf);
	EXPECT_EQ(pHalf->m_nV, (8 + 1) * 6) << "8 columns and the seam";

	CPixel32 lC[6] = {1, 2, 3, 4, 5, 6};
	CXR_VertexBuffer* pCol = CXR_Util::CreateRevolvedColouredVB(VBM(), m_Unit, lP, lC, 6, 8, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pCol);
	// Colours belong to the profile points and repeat in every column: column 3, point 4 takes
	// lC[4], which is 5.
	EXPECT_EQ(uint32(pCol->m_pCol[6 * 3 + 4]), 5u);

	// The disc mapping: vertices moved by the matrix, coordinates from the turned point
	// seen along the axis (radius 2: u = x' / 4 + 0.5); the seam repeats column 0.
	const CVec3Dfp32 lDisc[2] = {CVec3Dfp32(1, 0, 0), CVec3Dfp32(2, 0, 1)};
	CMat4Dfp32 Move = m_Unit;
	Move.k[3][0] = 10;
	CXR_VertexBuffer* pDisc = CXR_Util::CreateRevolvedVB(VBM(), Move, lDisc, 2, 4, CPixel32(0xFFFFFFFF), 1, 2.0f);
	ASSERT_TRUE(pDisc);
	ASSERT_EQ(pDisc->m_nV, 10);
	// The texture coordinates come from the point before the matrix moves it. Here that is (0, 1),
	// giving u = 0 / 4 + 0.5 = 0.5 and v = 1 / 4 + 0.5 = 0.75, while the moved x of 10 would give
	// u = 3.
	ExpectXY(pDisc->m_pV[2], 10, 1, 0); // column 1: a quarter turn
	EXPECT_NEAR(pDisc->m_pTV[0][2 * 2], 0.5f, 1e-4f);
	EXPECT_NEAR(pDisc->m_pTV[0][2 * 2 + 1], 0.75f, 1e-4f);
	ExpectXY(pDisc->m_pV[9], 12, 0, 1);
	EXPECT_NEAR(pDisc->m_pTV[0][2 * 9], 1.0f, 1e-4f);
	EXPECT_NEAR(pDisc->m_pTV[0][2 * 9 + 1], 0.5f, 1e-4f);

	EXPECT_EQ(CXR_Util::CreateRevolvedVB(VBM(), m_Unit, lP, 1, 8, CPixel32(0)), nullptr) << "one point has no segment";
	EXPECT_EQ(CXR_Util::CreateRevolvedVB(VBM(), m_Unit, lP, 6, 0, CPixel32(0)), nullptr);
	// Segment counts that give more vertices than 16-bit indices reach, or none.
	for (fp32 Segments : {1e10f, -3.0f, std::numeric_limits<fp32>::infinity(), std::numeric_limits<fp32>::quiet_NaN(), 65536.0f})
		EXPECT_EQ(CXR_Util::CreateRevolvedVB(VBM(), m_Unit, lP, 6, Segments, CPixel32(0)), nullptr) << Segments;
	// A whole count of 256 is 256 columns and the seam.
	CXR_VertexBuffer* p256 = CXR_Util::CreateRevolvedVB(VBM(), m_Unit, lP, 2, 256.0f, CPixel32(0));
	ASSERT_TRUE(p256);
	EXPECT_EQ(p256->m_nV, 257 * 2);
	// Two points make 6 indices a column: 10922 columns are the most 16 bits count.
	TPtr<CXR_VBManager> spLarge = new CXR_VBManager;
	// More heap than the fixture's manager has, so that the largest allowed shape fits and the
	// count is what decides.
	spLarge->Create(1 << 21, 16);
	spLarge->Begin(&m_RC);
	// 10922 * 6 = 65532 still fits in 16 bits, but 10923 * 6 = 65538 does not.
	EXPECT_NE(CXR_Util::CreateRevolvedVB(spLarge, m_Unit, lP, 2, 10922.0f, CPixel32(0)), nullptr);
	EXPECT_EQ(CXR_Util::CreateRevolvedVB(spLarge, m_Unit, lP, 2, 10923.0f, CPixel32(0)), nullptr);
}

TEST(XRUtil, EnvMapCoordsOfAMirroredVectorStraightUp)
{
	// Eye (0, 0, 1) over the origin, normal across: R = D = (0, 0, 1).
	CVec3Dfp32 V(0, 0, 0), N(1, 0, 0);
	// Both entries start at 7, outside the expected results, to show which of them was written.
	CVec2Dfp32 TV[2] = {CVec2Dfp32(7, 7), CVec2Dfp32(7, 7)};
	// The index list names vertex 1 alone, so the vertex, normal and result arrays are all
	// addressed through it and entry 0 must stay as it was.
	const uint16 iV = 1;
	CVec3Dfp32 lV[2] = {V, V}, lN[2] = {N, N};
	CXR_Util::CalcEnvMapCoords(CVec3Dfp32(0, 0, 1), 1, &iV, lN, lV, TV);
	EXPECT_NEAR(TV[1].x, 0.5f, 1e-3f);
	EXPECT_NEAR(TV[1].y, 0.0f, 1e-3f);
	EXPECT_EQ(TV[0].x, 7) << "only the listed vertex";
}

TEST(XRUtil, ColourTimesAFactorIsCapped)
{
	// Each channel is multiplied and held to 0 to 255: 200 * 2 = 400 becomes 255 and 50 * 2 is
	// 100. Alpha is scaled too, so the negative factor below gives 0 for the whole colour.
	const CPixel32 c = CPixel32(200, 100, 50, 255) * 2.0f;
	EXPECT_EQ(c.GetR(), 255);
	EXPECT_EQ(c.GetG(), 200);
	EXPECT_EQ(c.GetB(), 100);
	EXPECT_EQ(c.GetA(), 255);
	EXPECT_EQ(uint32(CPixel32(200, 100, 50, 255) * -1.0f), 0u);
}

TEST(XRUtil, TranslateTexCoordsMovesTheFirstTwoComponents)
{
	// Two vertices with three components each. The step between vertices has to come from
	// m_nTVComp, or the shift would land on the third component, the 9.
	fp32 lTV[6] = {0, 0, 9, 1, 1, 9};
	CXR_VertexBuffer VB;
	VB.m_nV = 2;
	VB.m_pTV[1] = lTV;
	VB.m_nTVComp[1] = 3;
	// The last argument picks coordinate set 1, and the change is made in place in the caller's
	// array.
	CXR_Util::TranslateTexCoords(&VB, CVec2Dfp32(0.5f, 2), 1);
	EXPECT_FLOAT_EQ(lTV[3], 1.5f);
	EXPECT_FLOAT_EQ(lTV[4], 3);
	EXPECT_FLOAT_EQ(lTV[5], 9);
}

// ---------------------------------------------------------------------------------
// Bands
// ---------------------------------------------------------------------------------
namespace
{
std::vector<CXR_BeamStrip> Line(int _n, fp32 _Step, uint32 _Color)
{
	std::vector<CXR_BeamStrip> l(_n);
	// The line starts straight ahead of an eye at the origin and runs to the side, so no segment
	// points at the eye, where a facing band has no defined side direction.
	for (int i = 0; i < _n; i++)
		l[i] = {CVec3Dfp32(fp32(i) * _Step, 0, 10), CPixel32(_Color), 2.0f, 0.0f, 0};
	return l;
}
} // namespace

TEST_F(CXRUtilTest, BeamStripGapsAndShortSegments)
{
	std::vector<CXR_BeamStrip> lClear = Line(4, 1, 0x00FFFFFF);
	EXPECT_FALSE(CXR_Util::Render_BeamStrip(VBM(), &m_VB, m_Unit, m_Unit, lClear.data(), 4)) << "all transparent";
	std::vector<CXR_BeamStrip> lShort = Line(2, 0.2f, 0xFFFFFFFF);
	EXPECT_FALSE(CXR_Util::Render_BeamStrip(VBM(), &m_VB, m_Unit, m_Unit, lShort.data(), 2)) << "0.04 apart squared";
	EXPECT_FALSE(CXR_Util::Render_BeamStrip(VBM(), &m_VB, m_Unit, m_Unit, lShort.data(), 1)) << "a single point";

	std::vector<CXR_BeamStrip> l = Line(4, 1, 0xFFFFFFFF);
	// A segment is left out only when both of its ends are transparent. Segment 1-2 still has one
	// visible end and is drawn, fading out.
	l[2].m_Color = CPixel32(0x00FFFFFF);
	l[3].m_Color = CPixel32(0x00FFFFFF);
	ASSERT_TRUE(CXR_Util::Render_BeamStrip(VBM(), &m_VB, m_Unit, m_Unit, l.data(), 4));
	// All four points get their two vertices, even point 3, which no triangle uses. The two lie
	// the full width of 2 to either side of the point, so a pair is 4 apart.
	EXPECT_EQ(m_VB.m_nV, 8);
	EXPECT_EQ(m_VB.m_nPrim, 4) << "segments 0-1 and 1-2; 2-3 is a gap";
	// The band faces the eye at the origin: the side is along y, the width is 2.
	EXPECT_NEAR(M_Fabs(m_VB.m_pV[2].y - m_VB.m_pV[3].y), 4.0f, 1e-4f);
	EXPECT_NEAR(m_VB.m_pV[2].z, 10.0f, 1e-4f);
	EXPECT_TRUE(m_VB.m_pTransform[0]);

	// One limit holds for both builders: 256 points are refused outright, although the line itself
	// is valid.
	std::vector<CXR_BeamStrip> l256 = Line(256, 1, 0xFFFFFFFF);
	EXPECT_FALSE(CXR_Util::Render_BeamStrip(VBM(), &m_VB, m_Unit, m_Unit, l256.data(), 256));
	EXPECT_FALSE(CXR_Util::Render_Beams(VBM(), &m_VB, m_Unit, m_Unit, l256.data(), 256));
}

TEST_F(CXRUtilTest, BeamsBreakIntoStripEntries)
{
	std::vector<CXR_BeamStrip> l = Line(6, 1, 0xFFFFFFFF);
	// The flag marks the first point of a new chain, so points 0 to 2 and 3 to 5 become separate
	// bands with nothing drawn between 2 and 3.
	l[3].m_Flags = CXR_BEAMFLAGS_BEGINCHAIN;
	ASSERT_TRUE(CXR_Util::Render_Beams(VBM(), &m_VB, m_Unit, m_Unit, l.data(), 6));
	EXPECT_EQ(m_VB.m_PrimType, CRC_PRIMTYPE_PRIMSTREAM);
	EXPECT_EQ(m_VB.m_nV, 12);
	// An entry is a header, an index count and the indices. The header's high byte is the entry's
	// length in words, 6 + 2 = 8 here, and a 256 follows the last entry. For a primitive stream
	// m_nPrim counts these words: 2 * 8 + 1 = 17.
	const std::vector<uint16> lExpected = {(8 << 8) | 3, 6, 0, 1, 2, 3, 4, 5, (8 << 8) | 3, 6, 6, 7, 8, 9, 10, 11, 256};
	ASSERT_EQ(int(m_VB.m_nPrim), int(lExpected.size()));
	for (size_t i = 0; i < lExpected.size(); i++)
		EXPECT_EQ(m_VB.m_piPrim[i], lExpected[i]) << i;
	// Unlike Render_BeamStrip, which does set a transform in its record, Render_Beams leaves this
	// one null.
	EXPECT_EQ(m_VB.m_pTransform[0], nullptr);
	EXPECT_TRUE(m_VB.BuildVertexUsage(VBM()));
}

TEST_F(CXRUtilTest, LongBandsSplitIntoEntriesSharingTheJoint)
{
	std::vector<CXR_BeamStrip> l = Line(200, 1, 0xFFFFFFFF);
	ASSERT_TRUE(CXR_Util::Render_Beams(VBM(), &m_VB, m_Unit, m_Unit, l.data(), 200));
	const uint16* p = m_VB.m_piPrim;
	// The length has to fit in the header's high byte. 126 points give 252 indices and a length of
	// 254; one point more would make it 256, which no longer fits.
	EXPECT_EQ(p[0], uint16(((252 + 2) << 8) | 3)) << "126 points";
	EXPECT_EQ(p[1], 252);
	// Steps over the first entry: its two leading words and 252 indices.
	const uint16* p2 = p + 2 + 252;
	// Point 125 ends the first entry and begins the second, so the band has no hole. That leaves
	// 75 points, whose first vertex is 2 * 125 = 250.
	EXPECT_EQ(p2[1], 2 * 75) << "points 125 to 199";
	EXPECT_EQ(p2[2], 250) << "the joint's vertices again";
	EXPECT_EQ(p2[2 + 150], 256);
}

TEST_F(CXRUtilTest, RibbonSubdivisions)
{
	std::vector<CXR_Ribbon> l(3);
	for (int j = 0; j < 3; j++)
		l[j] = {CVec3Dfp32(0, fp32(j), 0), CVec3Dfp32(8, fp32(j), 0), CPixel32(1), CPixel32(2), fp32(j)};
	ASSERT_TRUE(CXR_Util::Render_Ribbon(VBM(), &m_VB, m_Unit, m_Unit, l.data(), 3, 0x6));
	EXPECT_EQ(m_VB.m_nV, 27) << "8 subdivisions: 9 vertices a row";
	// Two gaps between the three rows, 8 quads in each and 2 triangles a quad: 32.
	EXPECT_EQ(m_VB.m_nPrim, 2 * 8 * 2);
	// The row runs from x = 0 to 8 in 8 steps, so vertex 1 is at x = 1.
	EXPECT_FLOAT_EQ(m_VB.m_pV[1].x, 1.0f);
	EXPECT_EQ(uint32(m_VB.m_pCol[8]), 2u);
	// Seven eighths of the way from colour 1 to 2 is 1.875, which is cut down to 1; only the last
	// vertex of the row reaches 2.
	EXPECT_EQ(uint32(m_VB.m_pCol[7]), 1u);
	EXPECT_FLOAT_EQ(m_VB.m_pTV[0][2 * 8], 0.0f);
	// Two rows are refused even though they would enclose an area; three are accepted.
	EXPECT_FALSE(CXR_Util::Render_Ribbon(VBM(), &m_VB, m_Unit, m_Unit, l.data(), 2, 0));
	// Without subdivision flags a row has just its two ends, 3 * 2 = 6 vertices.
	ASSERT_TRUE(CXR_Util::Render_Ribbon(VBM(), &m_VB, m_Unit, m_Unit, l.data(), 3, 0));
	EXPECT_EQ(m_VB.m_nV, 6);
}

TEST_F(CXRUtilTest, BeamQuadsFaceTheEye)
{
	// The second vector is the beam's extent, not its end point: the beam runs from (0, 0, 10) to
	// (4, 0, 10). Vertices 0 and 3 are at the start and 1 and 2 at the far end, where the second
	// colour applies.
	CXR_Beam B = {CVec3Dfp32(0, 0, 10), CVec3Dfp32(4, 0, 0), 1.0f, CPixel32(1), CPixel32(2)};
	ASSERT_TRUE(CXR_Util::Render_BeamQuads(VBM(), &m_VB, m_Unit, m_Unit, &B, 1));
	EXPECT_EQ(m_VB.m_nV, 4);
	EXPECT_EQ(m_VB.m_nPrim, 2);
	// The width is laid off to both sides of the beam, so a width of 1 puts the edges 2 apart.
	EXPECT_NEAR(M_Fabs(m_VB.m_pV[0].y - m_VB.m_pV[3].y), 2.0f, 1e-4f);
	EXPECT_NEAR(m_VB.m_pV[1].x - m_VB.m_pV[0].x, 4.0f, 1e-4f);
	EXPECT_EQ(uint32(m_VB.m_pCol[2]), 2u);
	EXPECT_EQ(m_VB.m_pTV[0], CXR_Util::BeamQuadTexCoords());
	EXPECT_FALSE(CXR_Util::Render_BeamQuads(VBM(), &m_VB, m_Unit, m_Unit, &B, 0));
}

TEST_F(CXRUtilTest, DebugViewOfARecord)
{
	// 600 vertices are more than the 512 particles one call accepts, so the dot view has to cut
	// the list.
	std::vector<CVec3Dfp32> lV(600, CVec3Dfp32(0, 0, 10));
	std::vector<fp32> lTV(1200, 0.5f);
	lTV[0] = 2.0f;
	std::vector<uint16> lTri = {0, 1, 2, 2, 1, 3};
	CXR_VertexBuffer Src;
	Src.m_nV = 600;
	Src.m_pV = lV.data();
	Src.m_pTV[0] = lTV.data();
	Src.m_nTVComp[0] = 2;
	Src.Render_IndexedTriangles(lTri.data(), 2);

	CXR_VertexBuffer* pDots = CXR_Util::CreateDebugVB(VBM(), &Src, 0x1, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pDots);
	EXPECT_EQ(pDots->m_nV, 512 * 4) << "512 dots";
	// The cut is reported once on the console rather than making the call fail.
	EXPECT_EQ(std::count(m_Env.m_lConsole.begin(), m_Env.m_lConsole.end(), "CXR_Util::CreateDebugVB, Too many particles"), 1);

	// The dots of a record with a matrix: only its 3x3 part and translation are used.
	CMat4Dfp32 Transform;
	Transform.Unit();
	Transform.k[3][2] = 5;
	// An entry outside the 3x3 part and the translation, which must have no effect on the dots.
	Transform.k[0][3] = 1;
	// The copy shares the source's arrays. Three vertices stay below the limit, so this call adds
	// no console message.
	CXR_VertexBuffer Moved = Src;
	Moved.m_nV = 3;
	Moved.m_pTransform[0] = &Transform;
	CXR_VertexBuffer* pMovedDots = CXR_Util::CreateDebugVB(VBM(), &Moved, 0x1, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pMovedDots);
	ASSERT_EQ(pMovedDots->m_nV, 12);
	// Vertex z of 10 plus the matrix's 5 gives 15. The dot reaches 1.25 to each side.
	ExpectXY(pMovedDots->m_pV[0], -1.25f, -1.25f, 15);
	ExpectXY(pMovedDots->m_pV[2], 1.25f, 1.25f, 15);

	CXR_VertexBuffer* pUV = CXR_Util::CreateDebugVB(VBM(), &Src, 0x8, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pUV);
	// v = 0.5 gives 0.5 * 255 = 127.5, cut to 0x7F.
	EXPECT_EQ(uint32(pUV->m_pCol[0]), 0xFFFF7F00u) << "u clamped to 1, v 0.5";

	CXR_VertexBuffer* pWire = CXR_Util::CreateDebugVB(VBM(), &Src, 0x2, CPixel32(0xFF0000FF));
	ASSERT_TRUE(pWire);
	EXPECT_EQ(pWire->m_PrimType, CRC_PRIMTYPE_WIRELIST);
	// Two triangles, three edges each and two indices an edge. Edge 1-2 belongs to both triangles
	// and is stored twice.
	EXPECT_EQ(pWire->m_nPrim, 12);
	// The sixth index closes the first triangle, from vertex 2 back to 0.
	EXPECT_EQ(pWire->m_piPrim[5], 0);
	// The four successful calls above each added one record to the manager.
	EXPECT_EQ(VBM()->GetVBCount(), 4);
}

// ---------------------------------------------------------------------------------
// Flares
// ---------------------------------------------------------------------------------
namespace
{
// A 640 x 480 view, front plane 4 and back plane 2048.
class CFlareTest : public CUtilFixture<CFlareRC>
{
protected:
	void SetUp() override
	{
		// The view has to be set before the base SetUp, which hands this viewport to BeginScene.
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		CUtilFixture<CFlareRC>::SetUp();
	}
	CRC_Viewport* VP() { return m_RC.Viewport_Get(); }
	// Calls Render_Flares with the unit matrix. The fade distance comes first here and the bias
	// last, while Render_Flares takes the bias straight after the fade distance.
	bool Flares(const std::vector<CXR_Particle2>& _lFlares, fp32 _Fade, int _Sample = 1, bool _bKeep = false,
		fp32 _Bias = 0.0f)
	{
		return CXR_Util::Render_Flares(&m_RC, VBM(), &m_VB, m_Unit, _lFlares.data(), int(_lFlares.size()), _Fade, _Bias,
			_Sample, _bKeep);
	}
	void PreRender()
	{
		// The callback and its data are those that Render_Flares left in the record, run here by
		// hand. If the check fails, only this helper returns and the test goes on.
		ASSERT_EQ(m_VB.m_pfnPreRender, &CXR_Util::Render_FlaresPreRender);
		m_VB.m_pfnPreRender(&m_RC, VBM(), &m_VB, m_VB.m_pPreRenderContext);
	}
	// The pre-render data: depth bias, sample size and flare count, then four values per kept
	// flare: screen x, screen y, depth and query key. Flare i starts at 3 + 4 * i.
	const fp32* Data() const { return static_cast<const fp32*>(m_VB.m_pPreRenderContext); }
};

// The default colour has alpha 0xC8 = 200, the value that the fading checks start from.
CXR_Particle2 Flare(fp32 _x, fp32 _y, fp32 _z, fp32 _Size = 2, uint32 _Color = 0xC8102030)
{
	return {CVec3Dfp32(_x, _y, _z), 0, _Size, CPixel32(_Color)};
}
} // namespace

TEST_F(CFlareTest, FlaresNeedQueriesOrDepthReadBack)
{
	m_RC.SetCaps(0);
	EXPECT_FALSE(Flares({Flare(0, 0, 50)}, 0));
	// Either capability is enough. In the tests below 0x100 leads to occlusion queries and 0x200
	// to depth reads.
	for (uint32 Caps : {0x100u, 0x200u})
	{
		m_RC.SetCaps(Caps);
		EXPECT_TRUE(Flares({Flare(0, 0, 50)}, 0)) << Caps;
	}
	EXPECT_FALSE(Flares({}, 0));
	EXPECT_FALSE(Flares(std::vector<CXR_Particle2>(513, Flare(0, 0, 50)), 0));
}

TEST_F(CFlareTest, FlaresFadeWithDistanceAndSitBehindTheFrontPlane)
{
	m_RC.SetCaps(0x100);
	// Alpha 200: half at depth 50 of 100, dropped at 150 (and before the front plane).
	ASSERT_TRUE(Flares({Flare(10, 0, 50), Flare(0, 0, 150), Flare(0, 0, 2), Flare(0, 5, 100)}, 100, 4, false, 1.5f));
	ASSERT_EQ(m_VB.m_nV, 8) << "the flares at 50 and exactly at the fade distance";
	// 200 * (1 - 50 / 100) = 100.
	EXPECT_EQ(m_VB.m_pCol[0].GetA(), 100);
	EXPECT_EQ(uint32(m_VB.m_pCol[3]) & 0xFFFFFF, 0x102030u);
	// At exactly the fade distance the alpha is 0, but the flare is kept; only those farther away
	// are dropped.
	EXPECT_EQ(m_VB.m_pCol[4].GetA(), 0);
	EXPECT_EQ(m_VB.m_nPrim, 4);
	EXPECT_EQ(m_VB.m_piPrim, CXR_Util::QuadIndices());
	EXPECT_EQ(m_VB.m_pTV[0], CXR_Util::QuadTexCoords());

	const fp32 xs = VP()->GetXScale(), ys = VP()->GetYScale();
	const fp32 e = 5; // front plane + 1
	// The first flare's quad centre is its screen position brought to depth e, half
	// extents 640 / 1280 x size x e / scale.
	const fp32 cx = e / xs * (xs * 10 / 50), E = 640 * (e / xs) / 1280 * 2, D = 640 * (e / ys) / 1280 * 2;
	// The scale cancels out of the centre: cx = 5 * 10 / 50 = 1, the flare's x brought from depth
	// 50 to 5. The half extent E comes to 5 / xs, so it does depend on the view.
	EXPECT_NEAR(m_VB.m_pV[0].x, cx - E, 1e-4f);
	EXPECT_NEAR(m_VB.m_pV[0].y, -D, 1e-4f);
	EXPECT_NEAR(m_VB.m_pV[2].x, cx + E, 1e-4f);
	EXPECT_NEAR(m_VB.m_pV[2].y, D, 1e-4f);
	EXPECT_FLOAT_EQ(m_VB.m_pV[0].z, e);

	const fp32* pData = Data();
	ASSERT_TRUE(pData);
	EXPECT_EQ(pData[0], 1.5f);
	EXPECT_EQ(pData[1], 4.0f);
	EXPECT_EQ(pData[2], 2.0f);
	EXPECT_FLOAT_EQ(pData[3], xs * 10 / 50);
	EXPECT_FLOAT_EQ(pData[4], 0);
	EXPECT_FLOAT_EQ(pData[5], 50);
	EXPECT_FLOAT_EQ(pData[6], 60) << "the query key: x + y + z before the transform";
	// The key is 10 + 0 + 50 for this flare. It is taken from the position, so a flare that stays
	// in place keeps its key from frame to frame.
	EXPECT_FLOAT_EQ(pData[7 + 1], ys * 5 / 100);
	EXPECT_FLOAT_EQ(pData[7 + 3], 105);

	// Without fading the colour stays; kept in space the quad stays at the flare.
	ASSERT_TRUE(Flares({Flare(10, 0, 150)}, 0, 1, true));
	// A fade distance of 0 turns fading off, so depth 150 keeps the full alpha of 200.
	EXPECT_EQ(m_VB.m_pCol[0].GetA(), 200);
	// Kept in space, the half extent is 640 / 1280 * 2 = 1 with no scaling for depth, so the left
	// edge is at 9.
	EXPECT_NEAR(m_VB.m_pV[0].x, 10 - 640.0f / 1280 * 2, 1e-4f);
	EXPECT_FLOAT_EQ(m_VB.m_pV[0].z, 150);
	// Nothing in range: false.
	EXPECT_FALSE(Flares({Flare(0, 0, 150)}, 100));
	// With fading off the back plane at 2048 is still a limit.
	EXPECT_FALSE(Flares({Flare(0, 0, 5000)}, 0));
}

TEST_F(CFlareTest, PreRenderQueriesTheCentreSquareAndFadesByTheVisibleShare)
{
	m_RC.SetCaps(0x100);
	const fp32 xs = VP()->GetXScale();
	ASSERT_TRUE(Flares({Flare(10, 0, 50), Flare(-3, 1, 40), Flare(0, 0, 60)}, 0, 25, false, 2.0f));
	// The square has 10 * 10 = 100 pixels, so 50 visible ones give half, and 400 must be held to
	// the whole.
	m_RC.m_lVisible = {50, 0, 400}; // half, hidden, more than the square has
	PreRender();
	ASSERT_EQ(m_RC.m_lQueries.size(), 3u);
	// Sample size 25 measures 10 x 10 pixels from the centred pixel position.
	const int x0 = int(xs * 10 / 50 * 0.5f);
	EXPECT_EQ(m_RC.m_lQueries[0].m_Rect.x0, x0);
	EXPECT_EQ(m_RC.m_lQueries[0].m_Rect.x1, x0 + 10);
	EXPECT_EQ(m_RC.m_lQueries[0].m_Rect.y0, 0);
	EXPECT_EQ(m_RC.m_lQueries[0].m_Rect.y1, 10);
	EXPECT_EQ(m_RC.m_lQueries[0].m_ID, 60);
	EXPECT_FLOAT_EQ(m_RC.m_lQueries[0].m_Depth, 48) << "the depth bias moves the test nearer";
	// -3 + 1 + 40 = 38.
	EXPECT_EQ(m_RC.m_lQueries[1].m_ID, 38);

	EXPECT_EQ(m_VB.m_pCol[0].GetA(), 100);
	EXPECT_EQ(m_VB.m_pCol[8].GetA(), 200) << "at most fully visible";
	ASSERT_EQ(m_VB.m_nPrim, 4) << "the hidden flare is dropped";
	const std::vector<uint16> lIndices(m_VB.m_piPrim, m_VB.m_piPrim + 12);
	// The hidden flare's vertices 4 to 7 stay in the record, but the index list goes straight from
	// quad 0 to quad 2.
	EXPECT_EQ(lIndices, (std::vector<uint16>{0, 1, 3, 3, 1, 2, 8, 9, 11, 11, 9, 10}));

	// Every flare hidden: nothing drawn this frame.
	m_RC.m_lQueries.clear();
	// With no scripted answers left, each query returns 0.
	m_RC.m_lVisible = {};
	PreRender();
	EXPECT_EQ(m_VB.m_nPrim, 0);
}

// A flare whose query key (x + y + z) or screen position passes the 32-bit range is
// still asked about: the values convert without undefined behaviour.
TEST_F(CFlareTest, FarFlaresAreQueriedWithoutOverflow)
{
	m_RC.SetCaps(0x100);
	ASSERT_TRUE(Flares({Flare(0, 0, 50), Flare(0, 0, 60)}, 0, 1));
	// Forged pre-render data: a key of 4e9 and a position of 1e12 pixels.
	fp32* pData = const_cast<fp32*>(Data());
	// Flare 1 starts at 3 + 4 = 7, so index 10 is its key and index 7 its screen x. Flare 0 is
	// left alone to show that it is still handled normally.
	pData[3 + 4 + 3] = 4.0e9f;
	pData[3 + 4 + 0] = 1.0e12f;
	m_RC.m_lVisible = {1, 1};
	PreRender();
	ASSERT_EQ(m_RC.m_lQueries.size(), 2u);
	EXPECT_EQ(m_RC.m_lQueries[0].m_ID, 50);
	// Values out of range become INT32_MIN, even positive ones; they are not held to the largest
	// int.
	EXPECT_EQ(m_RC.m_lQueries[1].m_ID, INT32_MIN);
	EXPECT_EQ(m_RC.m_lQueries[1].m_Rect.x0, INT32_MIN);
	// Both flares got their one visible pixel, so both quads are drawn.
	EXPECT_EQ(m_VB.m_nPrim, 4);
}

TEST_F(CFlareTest, PreRenderReadsDepthWhenThereAreNoQueries)
{
	m_RC.SetCaps(0x200);
	const fp32 xs = VP()->GetXScale(), ys = VP()->GetYScale();
	// Sample size 0 measures one pixel at the centre.
	ASSERT_TRUE(Flares({Flare(10, 20, 50)}, 0, 0));
	m_RC.m_lDepth = {1.0f}; // depth 1 is the back plane: visible
	PreRender();
	ASSERT_EQ(m_RC.m_lReads.size(), 1u);
	EXPECT_EQ(m_RC.m_lReads[0].m_x, int(xs * 10 / 50 * 0.5f));
	EXPECT_EQ(m_RC.m_lReads[0].m_y, int(ys * 20 / 50 * 0.5f));
	EXPECT_EQ(m_RC.m_lReads[0].m_w, 1);
	EXPECT_EQ(m_RC.m_lReads[0].m_h, 1);
	EXPECT_EQ(m_VB.m_nPrim, 2);
	EXPECT_EQ(m_VB.m_pCol[0].GetA(), 200);

	// 3 x 3 from (x' - 1, y' - 2): three of nine pixels lie behind the flare (depth 1),
	// the others at half the front plane's distance (depth 0).
	m_RC.m_lReads.clear();
	ASSERT_TRUE(Flares({Flare(10, 20, 50)}, 0, 3));
	// The values fill the square row by row, so the visible pixels form its left column.
	m_RC.m_lDepth = {1, 0, 0, 1, 0, 0, 1, 0, 0};
	PreRender();
	ASSERT_EQ(m_RC.m_lReads.size(), 1u);
	EXPECT_EQ(m_RC.m_lReads[0].m_x, int(xs * 10 / 50 * 0.5f - 1));
	EXPECT_EQ(m_RC.m_lReads[0].m_y, int(ys * 20 / 50 * 0.5f - 2));
	EXPECT_EQ(m_RC.m_lReads[0].m_w, 3);
	// 200 * 3 / 9 = 66.7, rounded to 67.
	EXPECT_EQ(m_VB.m_pCol[0].GetA(), 67); // 200 / 3

	// The depth bias brings the near pixels' distance (2) past the flare.
	ASSERT_TRUE(Flares({Flare(0, 0, 50)}, 0, 1, false, 100.0f));
	// Depth 0 stands for a distance of 2, and 2 + 100 lies beyond the flare at 50, so the pixel
	// counts as visible.
	m_RC.m_lDepth = {0.0f};
	PreRender();
	EXPECT_EQ(m_VB.m_nPrim, 2);

	// A failed read drops the flare.
	ASSERT_TRUE(Flares({Flare(0, 0, 50)}, 0, 1));
	// The read itself reports failure here, so no pixel can be counted as visible.
	m_RC.m_bReadFails = true;
	PreRender();
	EXPECT_EQ(m_VB.m_nPrim, 0);
}
