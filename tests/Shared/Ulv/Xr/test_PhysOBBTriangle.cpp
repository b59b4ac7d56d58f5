// Boxes against triangles: the thirteen separating axes (against a projection
// reference too), the swept form of the static test, the swept contact in both modes,
// sliding and degenerate cases, and the corner mean behind a plane.
#include "CollisionTestSupport.h"
#include "ConsoleScope.h"
#include "MRTC_Str.h"
#include "XRCollisionInfo.h"
#include "XRPhysOBB.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace NCollisionTest;

namespace
{

int TestTri(const CVec3Dfp32& _a, const CVec3Dfp32& _b, const CVec3Dfp32& _c, const CPhysOBB& _Box)
{
	const CVec3Dfp64 Tri[3] = {D(_a), D(_b), D(_c)};
	return Phys_TestOBB_Triangle(Tri, _Box);
}

const CPhysOBB g_Unit = Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
} // namespace

TEST(PhysOBBTriangle, StaticAxes)
{
	const struct
	{
		CVec3Dfp32 m_a, m_b, m_c;
		int m_Expected;
	} lCases[] = {
		// Flat over the top face, 0.5 above it; then lowered until it touches.
		{{-5, -5, 1.5f}, {5, -5, 1.5f}, {0, 5, 1.5f}, 1},
		{{-5, -5, 1.0f}, {5, -5, 1.0f}, {0, 5, 1.0f}, 0},
		{{-5, -5, 0.2f}, {5, -5, 0.2f}, {0, 5, 0.2f}, 0},
		// Beside the box, in a plane through it: only a face of the box separates.
		{{2, 0, -5}, {2, 0, 5}, {5, 0, 0}, 2},
		{{-5, 2, 0}, {5, 2, 0}, {0, 5, 0}, 3},
		{{0, -5, 2}, {0, 5, 2}, {0, 0, 5}, 4},
		// Past the edge of the box along z, tilted: only r2 x E0 separates.
		{{2.2f, 0, 0}, {0, 2.2f, 0}, {3, 3, 5}, 11},
		{{1.2f, 0, 0}, {0, 1.2f, 0}, {3, 3, 5}, 0},
		// A degenerate triangle is not rejected by its zero normal.
		{{0.5f, 0, 0}, {0.5f, 0, 0}, {3, 0, 0}, 0},
		{{1.5f, 0, 0}, {1.5f, 0, 0}, {3, 0, 0}, 2},
	};
	for (const auto& c : lCases)
		EXPECT_EQ(TestTri(c.m_a, c.m_b, c.m_c, g_Unit), c.m_Expected) << c.m_a.x << " " << c.m_a.y << " " << c.m_a.z;

	const char* lNames[14] = {"Intersection", "Triangle", "Axis 0", "Axis 1", "Axis 2", "Edge 0", "Edge 1", "Edge 2",
		"Edge 3", "Edge 4", "Edge 5", "Edge 6", "Edge 7", "Edge 8"};
	for (int i = 0; i < 14; i++)
		EXPECT_STREQ(Phys_OBB_Triangle_AxisName(i).Str(), lNames[i]);
}

TEST(PhysOBBTriangle, StaticAxesAgreeWithProjectionReference)
{
	std::mt19937 Rng(2902);
	std::uniform_real_distribution<fp64> U(-1.0, 1.0);
	std::set<int> Seen;
	int nChecked = 0;
	for (int Case = 0; Case < 20000; Case++)
	{
		CVec3Dfp32 lA[3];
		QuatAxes(U(Rng), U(Rng), U(Rng), U(Rng), lA);
		const CPhysOBB B = Box(CVec3Dfp32(fp32(0.3 * U(Rng)), fp32(0.3 * U(Rng)), fp32(0.3 * U(Rng))),
			CVec3Dfp32(fp32(0.8 + 0.4 * U(Rng)), fp32(0.8 + 0.4 * U(Rng)), fp32(0.8 + 0.4 * U(Rng))), lA);
		// A triangle near the box: a centre 1 to 3 away, vertices spread around it.
		const CVec3Dfp64 Centre(2.0 * U(Rng), 2.0 * U(Rng), 2.0 * U(Rng));
		CVec3Dfp64 Tri[3];
		for (CVec3Dfp64& v : Tri)
			v = Centre + CVec3Dfp64(1.5 * U(Rng), 1.5 * U(Rng), 1.5 * U(Rng));
		for (CVec3Dfp64& v : Tri)
			v = CVec3Dfp64(fp32(v.x), fp32(v.y), fp32(v.z));
		const CVec3Dfp64 E0 = Tri[1] - Tri[0], E1 = Tri[2] - Tri[0], E2 = Tri[2] - Tri[1];
		std::vector<CVec3Dfp64> lAxes = {CrossD(E0, E1)};
		for (int i = 0; i < 3; i++)
			lAxes.push_back(D(B.m_A[i]));
		for (int i = 0; i < 3; i++)
			for (const CVec3Dfp64* pE : {&E0, &E1, &E2})
				lAxes.push_back(CrossD(D(B.m_A[i]), *pE));
		bool bClear;
		const int Expected = ReferenceSAT(std::vector<CVec3Dfp64>(Tri, Tri + 3), Corners(B), lAxes, bClear);
		if (!bClear)
			continue;
		nChecked++;
		Seen.insert(Expected);
		ASSERT_EQ(Phys_TestOBB_Triangle(Tri, B), Expected) << "case " << Case;
	}
	EXPECT_GT(nChecked, 10000);
	for (int Axis = 0; Axis <= 13; Axis++)
		EXPECT_TRUE(Seen.count(Axis)) << Axis;
}

TEST(PhysOBBTriangle, SweptStaticTest)
{
	// A flat triangle 0.5 above the box: separated in place, and moved halfway up too;
	// moved all the way up the box reaches it.
	const CVec3Dfp32 Tri[3] = {CVec3Dfp32(-5, -5, 1.5f), CVec3Dfp32(5, -5, 1.5f), CVec3Dfp32(0, 5, 1.5f)};
	const CVec3Dfp32 From(0, 0, 0), To(0, 0, 1);
	EXPECT_EQ(Phys_TestOBB_TriangleSwept(0.0f, Tri, From, g_Unit, To), 1);
	EXPECT_EQ(Phys_TestOBB_TriangleSwept(0.25f, Tri, From, g_Unit, To), 1);
	EXPECT_EQ(Phys_TestOBB_TriangleSwept(1.0f, Tri, From, g_Unit, To), 0);
	// Moved through it to the other side: the sides differ, nothing separates.
	EXPECT_EQ(Phys_TestOBB_TriangleSwept(1.0f, Tri, From, g_Unit, CVec3Dfp32(0, 0, 4)), 0);
	// Beside the box along x, moving along y: still separated by the box axis x.
	const CVec3Dfp32 Side[3] = {CVec3Dfp32(2, 0, -5), CVec3Dfp32(2, 0, 5), CVec3Dfp32(5, 0, 0)};
	EXPECT_EQ(Phys_TestOBB_TriangleSwept(1.0f, Side, From, g_Unit, CVec3Dfp32(0, 3, 0)), 2);
}

TEST(PhysOBBTriangle, BoxMovingIntoATriangle)
{
	const CVec3Dfp32 P0(-5, -5, 0), P1(5, -5, 0), P2(0, 5, 0);
	const CPhysOBB B0 = Box(CVec3Dfp32(0.2f, 0.3f, 1.9f), CVec3Dfp32(1, 1, 1));
	const CPhysOBB B1 = Box(CVec3Dfp32(0.2f, 0.3f, 0.9f), CVec3Dfp32(1, 1, 1));
	EXPECT_TRUE(Phys_IntersectOBB_Triangle(P0, P1, P2, B0, B1, false, nullptr));

	CCollisionInfo Info;
	Info.m_Velocity = CVec3Dfp32(1, 1, 1);
	ASSERT_TRUE(Phys_IntersectOBB_Triangle(P0, P1, P2, B0, B1, false, &Info));
	EXPECT_TRUE(Info.m_bIsValid);
	ExpectVec(Info.m_Plane.n, 0, 0, 1);
	EXPECT_NEAR(Info.m_Plane.d, 0.0f, 1e-6f);
	EXPECT_NEAR(Info.m_Distance, -0.101f, 1e-6f);
	EXPECT_NEAR(Info.m_Time, 0.899f, 1e-6f);
	ExpectVec(Info.m_Pos, 0.2f, 0.3f, 0);
	ExpectVec(Info.m_LocalPos, 0.2f, 0.3f, 0);
	ExpectVec(Info.m_Velocity, 0, 0, 0);

	// Reversed: the box is the obstacle; the plane is its bottom face turned down and
	// the contact lies on the triangle's first lowest vertex.
	CCollisionInfo Rev;
	Rev.m_Pos = CVec3Dfp32(7, 7, 7);
	ASSERT_TRUE(Phys_IntersectOBB_Triangle(P0, P1, P2, B0, B1, true, &Rev));
	ExpectVec(Rev.m_Plane.n, 0, 0, -1);
	EXPECT_NEAR(Rev.m_Plane.d, -0.1f, 1e-6f);
	EXPECT_NEAR(Rev.m_Distance, -0.101f, 1e-6f);
	ExpectVec(Rev.m_LocalPos, -5, -5, -0.101f);
	ExpectVec(Rev.m_Pos, 7, 7, 7); // left as it was
	EXPECT_EQ(Rev.m_Time, 1.0f);   // the movement runs along the reversed normal

	// Separated at the end: no hit, record untouched.
	CCollisionInfo Miss;
	EXPECT_FALSE(Phys_IntersectOBB_Triangle(P0, P1, P2, B0, Box(CVec3Dfp32(0, 0, 1.01f), CVec3Dfp32(1, 1, 1)), false, &Miss));
	EXPECT_FALSE(Miss.m_bIsValid);
}

TEST(PhysOBBTriangle, SlidingAndDegenerateTriangles)
{
	// Sliding 0.05 deep along the plane of a triangle whose edges run along and across
	// the movement: no candidate faces the movement, so the contact comes from the
	// axis that separates them at the start, here none (they overlap): the normal,
	// turned away from the movement's zero component.
	const CVec3Dfp32 P0(-5, -5, 0), P1(5, -5, 0), P2(-5, 5, 0);
	const CPhysOBB B1 = Box(CVec3Dfp32(1, 0, 0.95f), CVec3Dfp32(1, 1, 1));
	CCollisionInfo Info;
	ASSERT_TRUE(Phys_IntersectOBB_Triangle(P0, P1, P2, Box(CVec3Dfp32(-1, 0, 0.95f), CVec3Dfp32(1, 1, 1)), B1, false, &Info));
	ExpectVec(Info.m_Plane.n, 0, 0, -1);
	EXPECT_NEAR(Info.m_Plane.d, 0.0f, 1e-6f);
	EXPECT_NEAR(Info.m_Distance, -1.951f, 1e-5f);
	EXPECT_EQ(Info.m_Time, 1.0f);

	// Sliding in from beside a slanted edge: that edge's side plane (r2 x E1) is hit.
	const CVec3Dfp32 Q2(0, 5, 0);
	const fp32 r5 = std::sqrt(5.0f);
	CCollisionInfo Edge;
	ASSERT_TRUE(Phys_IntersectOBB_Triangle(P0, P1, Q2, Box(CVec3Dfp32(-8, 0, 0.95f), CVec3Dfp32(1, 1, 1)),
		Box(CVec3Dfp32(0, 0, 0.95f), CVec3Dfp32(1, 1, 1)), false, &Edge));
	ExpectVec(Edge.m_Plane.n, -2 / r5, 1 / r5, 0);
	EXPECT_NEAR(Edge.m_Plane.d, -r5, 1e-5f);
	EXPECT_NEAR(Edge.m_Distance, -8 / r5 - 0.001f, 1e-5f);
	EXPECT_NEAR(Edge.m_Time, 0.5f - 0.001f * r5 / 16, 1e-5f);

	// A degenerate triangle (two equal vertices) never hits with a record, yet the
	// overlap test without one accepts it.
	const CVec3Dfp32 Q(0.5f, 0, 0), R(3, 0, 0);
	CCollisionInfo None;
	EXPECT_FALSE(Phys_IntersectOBB_Triangle(Q, Q, R, g_Unit, g_Unit, false, &None));
	EXPECT_FALSE(None.m_bIsValid);
	EXPECT_TRUE(Phys_IntersectOBB_Triangle(Q, Q, R, B1, g_Unit, false, nullptr));
}

TEST(PhysOBBTriangle, TriangleHelpers)
{
	const CVec3Dfp64 Tri[3] = {CVec3Dfp64(0, 0, 1), CVec3Dfp64(1, 0, 1), CVec3Dfp64(0, 1, 0)};
	CPlane3Dfp64 Plane;
	Phys_TriangleSupportPlane(CVec3Dfp64(0, 0, 1), Tri, Plane);
	EXPECT_DOUBLE_EQ(Plane.d, -1.0); // P0 and P1 tie, the first wins
	int iVertex = -1;
	EXPECT_DOUBLE_EQ(Phys_TriangleMinDistance(Tri, CPlane3Dfp64(CVec3Dfp64(0, 0, -1), 0.5), &iVertex), -0.5);
	EXPECT_EQ(iVertex, 0);
	EXPECT_DOUBLE_EQ(Phys_TriangleMinDistance(Tri, CPlane3Dfp64(CVec3Dfp64(0, 0, 1), 0.0), &iVertex), 0.0);
	EXPECT_EQ(iVertex, 2);

	// An axis along which the box does not move is skipped; one it moves into is taken.
	const CPhysOBB B1 = Box(CVec3Dfp32(0, 0, 1.9f), CVec3Dfp32(1, 1, 1));
	fp64 Best = -100001.0;
	CPlane3Dfp64 Out;
	EXPECT_FALSE(Phys_OBB_Triangle_TryAxis(B1, Tri, CVec3Dfp64(1, 0, 0), CVec3Dfp64(0, 0, 1), false, Best, Out));
	EXPECT_FALSE(Phys_OBB_Triangle_TryAxis(B1, Tri, CVec3Dfp64(0, 0, -1), CVec3Dfp64(0, 0, 0.01), true, Best, Out));
	EXPECT_TRUE(Phys_OBB_Triangle_TryAxis(B1, Tri, CVec3Dfp64(0, 0, -1), CVec3Dfp64(0, 0, 2), true, Best, Out));
	EXPECT_NEAR(Best, -0.1, 1e-6);
	EXPECT_DOUBLE_EQ(Out.n.z, 1.0);
	fp64 Distance;
	Phys_OBB_Triangle_SeparatingPlane(B1, Tri, CVec3Dfp64(0, 0, 1), CVec3Dfp64(0, 0, 1), Distance, Out);
	EXPECT_DOUBLE_EQ(Out.n.z, -1.0); // turned against the movement
	EXPECT_NEAR(Distance, -1.9 - 1.0 - 0.0, 1e-6);
}

TEST(PhysOBBTriangle, CornerMeanBehindAPlane)
{
	NTestSupport::CConsoleScope Con;
	const CPhysOBB B = Box(CVec3Dfp32(2, 3, 0.5f), CVec3Dfp32(1, 1, 1));
	CVec3Dfp32 Point;
	Phys_CalcIntersectionPoint(B, CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0.0f), Point);
	ExpectVec(Point, 2, 3, 0);
	Phys_CalcIntersectionPoint(B, CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -2.5f), Point);
	ExpectVec(Point, 2.5f, 3, 0.5f); // the four corners at x = 1 pushed onto x = 2.5
	EXPECT_TRUE(Con.m_lLines.empty());
	Point = CVec3Dfp32(9, 9, 9);
	Phys_CalcIntersectionPoint(B, CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 1.0f), Point);
	ExpectVec(Point, 0, 0, 0);
	EXPECT_TRUE(Con.Has("(Phys_CalcIntersectionPoint) No point on backside of plane."));
}
