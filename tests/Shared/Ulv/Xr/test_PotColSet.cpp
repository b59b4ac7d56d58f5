// The collision set: capacities and their reports, the query box tests, SubSet, and
// CollideBox's answers, direction skip, merging by id and surfaces.
#include "CollisionTestSupport.h"
#include "TraceBuffer.h"
#include "XRPotColSet.h"

#include <gtest/gtest.h>

using namespace NCollisionTest;

namespace
{
CBox3Dfp32 AABB(fp32 _x0, fp32 _y0, fp32 _z0, fp32 _x1, fp32 _y1, fp32 _z1)
{
	return CBox3Dfp32(CVec3Dfp32(_x0, _y0, _z0), CVec3Dfp32(_x1, _y1, _z1));
}

CMat4Dfp32 At(fp32 _x, fp32 _y, fp32 _z)
{
	return TurnZ(0.0f, CVec3Dfp32(_x, _y, _z));
}

// A large horizontal triangle at height _z, facing up (or down).
void AddFloor(CPotColSet& _Set, uint8 _Tag, int32 _ID, fp32 _z, CXW_Surface* _pSurface, bool _bDown = false)
{
	const CVec3Dfp32 a(-5, -5, _z), b(5, -5, _z), c(0, 5, _z);
	const CPlane3Dfp32 Plane(CVec3Dfp32(0, 0, _bDown ? -1.0f : 1.0f), _bDown ? _z : -_z);
	if (_bDown)
		_Set.Add(_Tag, _ID, Plane, a, c, b, _pSurface);
	else
		_Set.Add(_Tag, _ID, Plane, a, b, c, _pSurface);
}

CXW_Surface* FakeSurface(int _i)
{
	static int s_lSurfaces[4];
	return reinterpret_cast<CXW_Surface*>(&s_lSurfaces[_i]);
}

// The moving box: half-size 0.5, from z = 2 down to z = 0.45 (0.05 below z = 0).
const CBox3Dfp32 g_Box = AABB(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
const CMat4Dfp32 g_Start = At(0, 0, 2);
const CMat4Dfp32 g_End = At(0, 0, 0.45f);
} // namespace

TEST(PotColSet, FullListsRefuseWithTheirOwnReports)
{
	NTestSupport::CTraceBuffer Trace;
	CPotColSet Set;
	EXPECT_FALSE(Set.m_bIsInside);
	EXPECT_EQ(Set.m_iOwner, -1);
	for (int i = 0; i < 9; i++)
	{
		Set.Add(1, i, CVec3Dfp32(fp32(i), 0, 0));
		Set.Add(1, i, CVec3Dfp32(0, fp32(i), 0), 1.0f);
		Set.AddBox(2, i, AABB(0, 0, 0, 1, 1, 1));
	}
	EXPECT_EQ(Set.m_nPoints, 8);
	EXPECT_EQ(Set.m_nSpheres, 8);
	EXPECT_EQ(Set.m_nBoxes, 8);
	EXPECT_EQ(Set.m_nFaces, 0);
	EXPECT_EQ(Set.m_lPoints[7].x, 7.0f);
	EXPECT_STREQ(Trace.Text(), "MRTC Assert: CPotColSet::Add  MAX_PCS_POINTS too small\n"
							   "MRTC Assert: CPotColSet::Add  MAX_PCS_SPHERES too small\n"
							   "MRTC Assert: CPotColSet::AddBox  MAX_PCS_BOXES too small\n");
	Trace.Clear();
	for (int i = 0; i < 257; i++)
		AddFloor(Set, 0, i, fp32(i), nullptr);
	EXPECT_EQ(Set.m_nFaces, 256);
	EXPECT_EQ(Set.m_lFaceIDs[255], 255);
	EXPECT_STREQ(Trace.Text(), "MRTC Assert: CPotColSet::Add  MAX_PCS_FACES too small\n");
}

TEST(PotColSet, QueryBoxTests)
{
	CPotColSet Set;
	Set.SetBox(AABB(0, 0, 0, 2, 2, 2));
	CBox3Dfp32 Out;
	Set.GetBox(Out);
	EXPECT_EQ(Out.m_Max.y, 2.0f);
	EXPECT_EQ(Set.m_BoundCenter, CVec3Dfp32(1, 1, 1));
	EXPECT_FLOAT_EQ(Set.m_BoundRadius, std::sqrt(3.0f));

	const struct
	{
		CPlane3Dfp32 m_Plane;
		bool m_bExpected;
	} lPlanes[] = {
		{{{0, 0, 1}, -1}, true},     // z = 1 cuts through
		{{{0, 0, 1}, 0}, true},      // z = 0: the min corners lie on it, the others in front
		{{{0, 0, 1}, -2}, false},    // z = 2: the top corners on it count as behind, like the rest
		{{{0, 0, 1}, -2.5f}, false}, // above the box, within the bounding sphere
		{{{0, 0, 1}, 1.0f}, false},  // wholly in front
		{{{1, 0, 0}, -10}, false},   // beyond the bounding sphere
	};
	for (const auto& c : lPlanes)
		EXPECT_EQ(Set.PlaneIntersectsBox(c.m_Plane), c.m_bExpected) << c.m_Plane.d;

	const CPlane3Dfp32 Mid(CVec3Dfp32(0, 0, 1), -1);
	EXPECT_TRUE(Set.FaceIntersectsBox(Mid, CVec3Dfp32(-1, -1, 1), CVec3Dfp32(3, -1, 1), CVec3Dfp32(1, 3, 1)));
	EXPECT_FALSE(Set.FaceIntersectsBox(Mid, CVec3Dfp32(-3, 0, 1), CVec3Dfp32(-1, 0, 1), CVec3Dfp32(-2, 1, 1)));
	EXPECT_FALSE(Set.FaceIntersectsBox(Mid, CVec3Dfp32(0, 2.5f, 1), CVec3Dfp32(1, 3, 1), CVec3Dfp32(2, 2.1f, 1)));
	EXPECT_TRUE(Set.FaceIntersectsBox(Mid, CVec3Dfp32(0, 2.0f, 1), CVec3Dfp32(1, 3, 1), CVec3Dfp32(2, 2.1f, 1)));
	EXPECT_FALSE(Set.FaceIntersectsBox(CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -3), CVec3Dfp32(0, 0, 3), CVec3Dfp32(1, 0, 3),
		CVec3Dfp32(0, 1, 3)));
}

TEST(PotColSet, SubSetTakesWhatLiesInTheBox)
{
	CPotColSet Super;
	Super.SetBox(AABB(-10, -10, -10, 10, 10, 10));
	Super.Add(1, 10, CVec3Dfp32(0.5f, 0.5f, 0.5f)); // inside
	Super.Add(1, 11, CVec3Dfp32(1.0f, 0.5f, 0.5f)); // on the border: not strictly inside
	// The new box's bounding sphere has centre 0 and radius 3.
	Super.Add(1, 20, CVec3Dfp32(4, 0, 0), 1.0f); // touches it
	Super.Add(1, 21, CVec3Dfp32(5, 5, 5), 1.0f);
	Super.AddBox(2, 30, AABB(0, 0, 0, 1, 0.5f, 0.5f));       // touches the new box from inside
	Super.AddBox(2, 31, AABB(0.5f, 0, 0, 1.5f, 0.5f, 0.5f)); // straddles its border
	AddFloor(Super, 3, 40, 0.5f, FakeSurface(0));
	AddFloor(Super, 3, 41, 5.0f, FakeSurface(1));

	NTestSupport::CTraceBuffer Trace;
	CPotColSet Sub;
	Sub.SubSet(AABB(-1, -2, -2, 1, 2, 2), Super);
	EXPECT_STREQ(Trace.Text(), "");
	ASSERT_EQ(Sub.m_nPoints, 1);
	EXPECT_EQ(Sub.m_lPointIDs[0], 10);
	ASSERT_EQ(Sub.m_nSpheres, 1);
	EXPECT_EQ(Sub.m_lSphereIDs[0], 20);
	ASSERT_EQ(Sub.m_nBoxes, 1);
	EXPECT_EQ(Sub.m_lBoxIDs[0], 30);
	ASSERT_EQ(Sub.m_nFaces, 1);
	EXPECT_EQ(Sub.m_lFaceIDs[0], 40);
	EXPECT_EQ(Sub.m_lFaceTags[0], 3);
	EXPECT_EQ(Sub.m_lpFaceSurfaces[0], FakeSurface(0));

	// A box reaching out of the super set's is reported and still used.
	CPotColSet Out;
	Out.SubSet(AABB(-1, -2, -2, 10, 2, 2), Super);
	EXPECT_STREQ(Trace.Text(), "MRTC Assert: CPotColSet::SubSet Box was not within super set\n");
	EXPECT_EQ(Out.m_nPoints, 2);
}

TEST(PotColSet, CollideBoxAnswersWithoutResults)
{
	CPotColSet Set;
	EXPECT_EQ(Set.CollideBox(g_Start, g_End, g_Box, nullptr, 0), 0);
	// Points and spheres are never collided.
	Set.Add(1, 1, CVec3Dfp32(0, 0, 0.45f));
	Set.Add(1, 2, CVec3Dfp32(0, 0, 0.45f), 2.0f);
	EXPECT_EQ(Set.CollideBox(g_Start, g_End, g_Box, nullptr, 0), 0);
	// A ceiling the box moves away from is skipped unless its tag says otherwise.
	AddFloor(Set, 0, 3, 0.2f, nullptr, true);
	EXPECT_EQ(Set.CollideBox(g_Start, g_End, g_Box, nullptr, 0), 0);
	CPotColSet Tagged = Set;
	Tagged.m_lFaceTags[0] = 4;
	EXPECT_EQ(Tagged.CollideBox(g_Start, g_End, g_Box, nullptr, 0), 1);
	// A floor below the end placement is missed; one the box ends in is hit.
	AddFloor(Set, 0, 4, -0.1f, nullptr);
	EXPECT_EQ(Set.CollideBox(g_Start, g_End, g_Box, nullptr, 0), 0);
	AddFloor(Set, 0, 5, 0.0f, nullptr);
	EXPECT_EQ(Set.CollideBox(g_Start, g_End, g_Box, nullptr, 0), 1);
	CPotColSet Boxes;
	Boxes.AddBox(0, 6, AABB(-3, -3, -3, 3, 3, -0.06f));
	EXPECT_EQ(Boxes.CollideBox(g_Start, g_End, g_Box, nullptr, 0), 0);
	Boxes.AddBox(0, 7, AABB(-3, -3, -3, 3, 3, -0.04f));
	EXPECT_EQ(Boxes.CollideBox(g_Start, g_End, g_Box, nullptr, 0), 1);
	EXPECT_EQ(Boxes.CollideClosestPoint_NotImplemented(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, -5), nullptr, 0), 0);
	EXPECT_EQ(Boxes.CollideClosestSphere_NotImplemented(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, -5), 3, nullptr, 0), 0);
}

TEST(PotColSet, CollideBoxMergesByIdAndKeepsTheEarliest)
{
	CPotColSet Set;
	AddFloor(Set, 0x11, 7, -0.02f, FakeSurface(0)); // later contact of id 7
	AddFloor(Set, 0x12, 7, 0.0f, FakeSurface(1));   // earlier contact of id 7
	Set.AddBox(0x13, 9, AABB(-1, -1, -1, 1, 1, -0.01f));
	CCollisionInfo lResults[4];
	ASSERT_EQ(Set.CollideBox(g_Start, g_End, g_Box, lResults, 4), 2);

	const fp32 Move = 1.55f;
	EXPECT_EQ(lResults[0].m_iObject, 7);
	EXPECT_EQ(lResults[0].m_iObjectTag, 0x12);
	EXPECT_EQ(lResults[0].m_pSurface, FakeSurface(1));
	EXPECT_NEAR(lResults[0].m_Time, 1.0f - 0.051f / Move, 1e-5f);
	EXPECT_NEAR(lResults[0].m_Distance, -0.051f, 1e-5f);

	// The box hit reports no surface, though the preceding face hit set one.
	EXPECT_EQ(lResults[1].m_iObject, 9);
	EXPECT_EQ(lResults[1].m_iObjectTag, 0x13);
	EXPECT_EQ(lResults[1].m_pSurface, nullptr);
	EXPECT_TRUE(lResults[1].m_bIsValid);
	EXPECT_NEAR(lResults[1].m_Distance, -0.041f, 1e-5f);
	EXPECT_FLOAT_EQ(lResults[1].m_Plane.n.z, 1.0f);

	// Distinct ids fill the array; the next distinct hit ends the query at capacity.
	CPotColSet Many;
	for (int i = 0; i < 4; i++)
		AddFloor(Many, 0, 100 + i, -0.01f * fp32(i), nullptr);
	CCollisionInfo lTwo[2];
	EXPECT_EQ(Many.CollideBox(g_Start, g_End, g_Box, lTwo, 2), 2);
	EXPECT_EQ(lTwo[0].m_iObject, 100);
	EXPECT_EQ(lTwo[1].m_iObject, 101);
	CCollisionInfo lFour[4];
	EXPECT_EQ(Many.CollideBox(g_Start, g_End, g_Box, lFour, 4), 4);
	EXPECT_EQ(lFour[3].m_iObject, 103);
}
