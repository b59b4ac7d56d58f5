// Contact geometry of the BSP physics: sphere against polygon and triangle, and the
// edge test of the precise line trace, on a unit square floor face at z = 0 whose
// plane faces up (+z) and whose corners run clockwise seen from above, as the world's
// faces do.
#include "WBSPPhys.h"
#include "XRCollisionInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
const CVec3Dfp32 g_lSquare[4] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 1, 0), CVec3Dfp32(1, 1, 0), CVec3Dfp32(1, 0, 0)};
const uint16 g_liSquare[4] = {0, 1, 2, 3};
const CPlane3Dfp32 g_Floor(CVec3Dfp32(0, 0, 1), 0);

bool SphereSquare(const CVec3Dfp32& _c, fp32 _r, CCollisionInfo* _pInfo)
{
	return BSPPhys_IntersectSphere_Polygon(g_lSquare, g_liSquare, 4, g_Floor, _c, _r, _pInfo);
}

void ExpectVec(const CVec3Dfp32& _v, const CVec3Dfp32& _Want, fp32 _Eps = 1e-5f)
{
	for (int i = 0; i < 3; i++)
		EXPECT_NEAR(_v.k[i], _Want.k[i], _Eps) << "component " << i;
}
} // namespace

TEST(BSPPhysGeometry, SphereAgainstPolygonCases)
{
	const fp32 Nan = std::numeric_limits<fp32>::quiet_NaN();
	struct
	{
		const char* m_pName;
		CVec3Dfp32 m_Centre;
		fp32 m_Radius;
		bool m_bHit;
		fp32 m_Distance;      // the gap, when hit
		CVec3Dfp32 m_Contact; // model-space contact point, when hit
		CVec3Dfp32 m_Normal;  // contact plane normal, when hit
	} Cases[] = {
		{"touching at r over the face", CVec3Dfp32(0.5f, 0.5f, 0.25f), 0.25f, true, 0, CVec3Dfp32(0.5f, 0.5f, 0),
			CVec3Dfp32(0, 0, 1)},
		{"penetrating over the face", CVec3Dfp32(0.25f, 0.5f, 0.1f), 0.25f, true, -0.15f, CVec3Dfp32(0.25f, 0.5f, 0),
			CVec3Dfp32(0, 0, 1)},
		{"below the face keeps the face plane", CVec3Dfp32(0.5f, 0.5f, -0.1f), 0.25f, true, -0.15f,
			CVec3Dfp32(0.5f, 0.5f, 0), CVec3Dfp32(0, 0, 1)},
		{"beyond r from the plane", CVec3Dfp32(0.5f, 0.5f, 0.3f), 0.25f, false, 0, {}, {}},
		{"outside one edge, touching it", CVec3Dfp32(0.5f, -0.1f, 0.1f), 0.25f, true,
			std::sqrt(0.02f) - 0.25f, CVec3Dfp32(0.5f, 0, 0), CVec3Dfp32(0, -0.70710678f, 0.70710678f)},
		{"outside one edge, beside its span, missing", CVec3Dfp32(0.5f, -0.3f, 0.1f), 0.25f, false, 0, {}, {}},
		{"near a corner, outside two edges", CVec3Dfp32(-0.1f, -0.1f, 0.1f), 0.25f, true, std::sqrt(0.03f) - 0.25f,
			CVec3Dfp32(0, 0, 0), CVec3Dfp32(-0.57735027f, -0.57735027f, 0.57735027f)},
		{"near a corner, farther than r", CVec3Dfp32(-0.2f, -0.2f, 0.1f), 0.25f, false, 0, {}, {}},
		{"zero radius on the face", CVec3Dfp32(0.5f, 0.5f, 0), 0, true, 0, CVec3Dfp32(0.5f, 0.5f, 0),
			CVec3Dfp32(0, 0, 1)},
		{"zero radius above the face", CVec3Dfp32(0.5f, 0.5f, 0.001f), 0, false, 0, {}, {}},
		{"NaN centre", CVec3Dfp32(Nan, 0.5f, 0.1f), 0.25f, false, 0, {}, {}},
		{"NaN radius", CVec3Dfp32(0.5f, 0.5f, 0.1f), Nan, false, 0, {}, {}},
	};
	for (auto& c : Cases)
	{
		SCOPED_TRACE(c.m_pName);
		EXPECT_EQ(SphereSquare(c.m_Centre, c.m_Radius, nullptr), c.m_bHit);
		CCollisionInfo Info;
		Info.m_Time = 0.5f;
		EXPECT_EQ(SphereSquare(c.m_Centre, c.m_Radius, &Info), c.m_bHit);
		EXPECT_EQ(bool(Info.m_bIsValid), c.m_bHit);
		EXPECT_EQ(Info.m_Time, 0.5f) << "the time is not the polygon test's";
		if (!c.m_bHit)
			continue;
		EXPECT_NEAR(Info.m_Distance, c.m_Distance, 1e-5f);
		ExpectVec(Info.m_LocalPos, c.m_Contact);
		ExpectVec(Info.m_Plane.n, c.m_Normal);
		EXPECT_NEAR(Info.m_Plane.Distance(Info.m_LocalPos), 0.0f, 1e-5f) << "the plane passes through the contact";
		ExpectVec(Info.m_Velocity, CVec3Dfp32(0, 0, 0));
		EXPECT_EQ(Info.m_pSurface, nullptr);
	}
}

TEST(BSPPhysGeometry, NearestEdgeOrCornerWinsAndRepeatedCornersAreHarmless)
{
	// Outside the x = 1 edge and the y = 0 edge, nearer the corner (1, 0) than any
	// edge span: the corner is the contact.
	CCollisionInfo Info;
	ASSERT_TRUE(SphereSquare(CVec3Dfp32(1.1f, -0.05f, 0.05f), 0.2f, &Info));
	ExpectVec(Info.m_LocalPos, CVec3Dfp32(1, 0, 0));
	// Outside only the x = 1 edge: the edge point, not a corner.
	ASSERT_TRUE(SphereSquare(CVec3Dfp32(1.1f, 0.3f, 0.05f), 0.2f, &Info));
	ExpectVec(Info.m_LocalPos, CVec3Dfp32(1, 0.3f, 0));

	// A repeated corner makes a zero-length edge, which the centre counts as inside.
	const uint16 liFive[5] = {0, 1, 1, 2, 3};
	CCollisionInfo Five;
	ASSERT_TRUE(BSPPhys_IntersectSphere_Polygon(
		g_lSquare, liFive, 5, g_Floor, CVec3Dfp32(0.5f, 0.5f, 0.1f), 0.25f, &Five));
	EXPECT_EQ(Five.m_Plane.n, CVec3Dfp32(0, 0, 1));
	EXPECT_NEAR(Five.m_Distance, -0.15f, 1e-6f);
	EXPECT_FALSE(BSPPhys_IntersectSphere_Polygon(g_lSquare, liFive, 0, g_Floor, CVec3Dfp32(0.5f, 0.5f, 0), 1, nullptr));
}

TEST(BSPPhysGeometry, TriangleIsAFaceWoundAgainstItsNormal)
{
	// Counter-clockwise around +z: the plane faces up, like the floor.
	const CVec3Dfp32 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
	CCollisionInfo Info;
	ASSERT_TRUE(BSPPhys_IntersectSphere_Triangle(a, b, c, CVec3Dfp32(0.25f, 0.25f, 0.1f), 0.2f, &Info));
	ExpectVec(Info.m_Plane.n, CVec3Dfp32(0, 0, 1));
	EXPECT_NEAR(Info.m_Distance, -0.1f, 1e-6f);
	// Beyond the hypotenuse x + y = 1, within r of its line.
	ASSERT_TRUE(BSPPhys_IntersectSphere_Triangle(a, b, c, CVec3Dfp32(0.6f, 0.6f, 0), 0.2f, &Info));
	ExpectVec(Info.m_LocalPos, CVec3Dfp32(0.5f, 0.5f, 0));
	EXPECT_FALSE(BSPPhys_IntersectSphere_Triangle(a, b, c, CVec3Dfp32(0.7f, 0.7f, 0), 0.2f, nullptr));
	// A degenerate triangle has no plane: only a centre at distance 0 from the zero
	// plane within r of it could count, and that is a defined answer, not a crash.
	BSPPhys_IntersectSphere_Triangle(a, a, a, CVec3Dfp32(0, 0, 0), 0.1f, &Info);
}

TEST(BSPPhysGeometry, SegmentEdgeTest)
{
	auto Through = [](const CVec3Dfp32& _p0, const CVec3Dfp32& _p1) {
		return BSPPhys_LineInsidePolygonEdges(g_lSquare, g_liSquare, 4, _p0, _p1);
	};
	EXPECT_TRUE(Through(CVec3Dfp32(0.5f, 0.5f, 1), CVec3Dfp32(0.5f, 0.5f, -1)));
	EXPECT_TRUE(Through(CVec3Dfp32(0.2f, 0.9f, 1), CVec3Dfp32(0.9f, 0.1f, -1))) << "slanted, crossing inside";
	EXPECT_FALSE(Through(CVec3Dfp32(0.5f, -0.5f, 1), CVec3Dfp32(0.5f, -0.5f, -1)));
	EXPECT_FALSE(Through(CVec3Dfp32(1.5f, 0.5f, 1), CVec3Dfp32(1.5f, 0.5f, -1)));
	EXPECT_FALSE(Through(CVec3Dfp32(-3, -3, 1), CVec3Dfp32(3, -3, -1))) << "crossing beside a corner";
	// Exactly through an edge counts as inside (the band is 0.001 of the cross
	// product), so two faces sharing it are both hit.
	EXPECT_TRUE(Through(CVec3Dfp32(1, 0.5f, 1), CVec3Dfp32(1, 0.5f, -1)));

	// Polygons of 4 + 1 and 4 + 3 edges take the one-at-a-time tail of the loop.
	CVec3Dfp32 lV[7];
	uint16 liV[7];
	for (int n : {5, 7})
	{
		for (int i = 0; i < n; i++)
		{
			// Clockwise seen from above.
			fp32 a = -2.0f * 3.14159265f * fp32(i) / fp32(n);
			lV[i] = CVec3Dfp32(std::cos(a), std::sin(a), 0);
			liV[i] = uint16(i);
		}
		EXPECT_TRUE(BSPPhys_LineInsidePolygonEdges(lV, liV, n, CVec3Dfp32(0.1f, 0.2f, 1), CVec3Dfp32(0, 0, -1)));
		EXPECT_FALSE(BSPPhys_LineInsidePolygonEdges(lV, liV, n, CVec3Dfp32(1.1f, 0.2f, 1), CVec3Dfp32(1.1f, 0.2f, -1)));
		// The last edge (v_last, v_0) alone rejects a crossing just outside it.
		CVec3Dfp32 Mid = (lV[n - 1] + lV[0]) * 0.5f;
		CVec3Dfp32 Out = Mid * 1.05f;
		EXPECT_FALSE(BSPPhys_LineInsidePolygonEdges(lV, liV, n, Out + CVec3Dfp32(0, 0, 1), Out - CVec3Dfp32(0, 0, 1)));
		CVec3Dfp32 In = Mid * 0.95f;
		EXPECT_TRUE(BSPPhys_LineInsidePolygonEdges(lV, liV, n, In + CVec3Dfp32(0, 0, 1), In - CVec3Dfp32(0, 0, 1)));
	}
}
