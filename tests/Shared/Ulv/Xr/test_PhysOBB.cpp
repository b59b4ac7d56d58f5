// Oriented boxes: corners, bounds, the one box-space convention, plane and point
// distances, the segment clip and face planes, and the box/box separating-axis test
// and its swept contact, checked against a plain projection reference.
#include "CollisionTestSupport.h"
#include "ConsoleScope.h"
#include "XRCollisionInfo.h"
#include "XRPhysOBB.h"

#include <gtest/gtest.h>

#include <random>

using namespace NCollisionTest;

namespace
{
const fp32 c45 = 0.70710678f;

CPhysOBB Turned45(const CVec3Dfp32& _C, const CVec3Dfp32& _E)
{
	CPhysOBB B;
	B.SetDimensions(_E);
	B.SetPosition(TurnZ(0.78539816f, _C));
	return B;
}
} // namespace

TEST(PhysOBB, CornersBoundsAndRadius)
{
	const CPhysOBB B = Box(CVec3Dfp32(10, 20, 30), CVec3Dfp32(1, 2, 3));
	CVec3Dfp32 lV[8];
	B.GetVertices(lV);
	const fp32 lExpected[8][3] = {{9, 18, 27}, {11, 18, 27}, {11, 22, 27}, {9, 22, 27}, {9, 18, 33}, {11, 18, 33},
		{11, 22, 33}, {9, 22, 33}};
	for (int v = 0; v < 8; v++)
		ExpectVec(lV[v], lExpected[v][0], lExpected[v][1], lExpected[v][2]);
	EXPECT_FLOAT_EQ(B.GetRadiusSqr(), 14.0f);

	// Turned 45 degrees about z: the bounds grow to sqrt(2) e along x and y.
	const CPhysOBB T = Turned45(CVec3Dfp32(1, 2, 3), CVec3Dfp32(1, 1, 0.5f));
	CBox3Dfp32 Bound;
	T.GetBoundBox(Bound);
	ExpectVec(Bound.m_Min, 1 - 2 * c45, 2 - 2 * c45, 2.5f);
	ExpectVec(Bound.m_Max, 1 + 2 * c45, 2 + 2 * c45, 3.5f);
	T.GetVertices(lV);
	ExpectVec(lV[1], 1 + 2 * c45, 2, 2.5f); // +r0 -r1: r0 = (c, c, 0), r1 = (-c, c, 0)
	ExpectVec(lV[2], 1, 2 + 2 * c45, 2.5f);
	EXPECT_NEAR(T.GetRadiusSqr(), 2.25f, 1e-5f);

	// SetPosition takes the centre and axes and keeps the half-sizes.
	CPhysOBB P = B;
	P.SetPosition(TurnZ(0.0f, CVec3Dfp32(-1, -2, -3)));
	ExpectVec(P.m_C, -1, -2, -3);
	ExpectVec(P.m_E, 1, 2, 3);
	ExpectVec(P.m_A[1], 0, 1, 0);
}

TEST(PhysOBB, BoxSpaceRoundTripsAndMatchesTheCorners)
{
	const CPhysOBB T = Turned45(CVec3Dfp32(1, 2, 3), CVec3Dfp32(1, 2, 0.5f));
	CVec3Dfp32 lV[8];
	T.GetVertices(lV);
	const int lSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
	for (int v = 0; v < 8; v++)
	{
		const CVec3Dfp32 q(lSigns[v][0] * 1.0f, lSigns[v][1] * 2.0f, lSigns[v][2] * 0.5f);
		CVec3Dfp32 World, Local;
		T.TransformFromBoxSpace(q, World);
		ExpectVec(World, lV[v].x, lV[v].y, lV[v].z);
		T.TransformToBoxSpace(lV[v], Local);
		ExpectVec(Local, q.x, q.y, q.z);
	}
	// A world point on +r0 from the centre is at (d, 0, 0) in box space.
	CVec3Dfp32 Local;
	T.TransformToBoxSpace(CVec3Dfp32(1 + 3 * c45, 2 + 3 * c45, 3), Local);
	ExpectVec(Local, 3, 0, 0);
}

TEST(PhysOBB, PlaneAndPointDistances)
{
	const CPhysOBB T = Turned45(CVec3Dfp32(0, 0, 5), CVec3Dfp32(1, 1, 1));
	const CPlane3Dfp32 Floor(CVec3Dfp32(0, 0, 1), 0.0f);
	EXPECT_FLOAT_EQ(T.MinDistance(Floor), 4.0f);
	EXPECT_FLOAT_EQ(T.MaxDistance(Floor), 6.0f);
	const CPlane3Dfp32 Side(CVec3Dfp32(1, 0, 0), -3.0f);
	EXPECT_NEAR(T.MinDistance(Side), -3.0f - 2 * c45, 1e-5f);
	EXPECT_NEAR(T.MaxDistance(Side), -3.0f + 2 * c45, 1e-5f);
	EXPECT_NEAR(T.MinDistance(CPlane3Dfp64(CVec3Dfp64(1, 0, 0), -3.0)), -3.0 - std::sqrt(2.0), 1e-6);
	EXPECT_NEAR(T.MaxDistance(CPlane3Dfp64(CVec3Dfp64(1, 0, 0), -3.0)), -3.0 + std::sqrt(2.0), 1e-6);

	CPlane3Dfp32 Support;
	T.GetSupportPlane(CVec3Dfp32(0, 0, -1), Support);
	EXPECT_FLOAT_EQ(Support.d, 4.0f); // -z + 4 = 0: the bottom face, the box behind it
	EXPECT_FLOAT_EQ(T.MaxDistance(Support), 0.0f);
	CPlane3Dfp64 Support64;
	Phys_OBBSupportPlane(T, CVec3Dfp64(0, 0, 1), Support64);
	EXPECT_DOUBLE_EQ(Support64.d, -6.0);

	const CPhysOBB U = Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	EXPECT_EQ(U.LocalPointDistanceSqr(CVec3Dfp32(-3, 0, 0)), 4.0f);
	EXPECT_EQ(U.LocalPointDistanceSqr(CVec3Dfp32(3, 0, 0)), 4.0f);
	EXPECT_EQ(U.LocalPointDistanceSqr(CVec3Dfp32(2, -3, 0.5f)), 5.0f);
	EXPECT_EQ(U.LocalPointDistanceSqr(CVec3Dfp32(0.5f, 0.5f, 0.5f)), 0.0f);
	EXPECT_EQ(U.LocalPointMaxDistanceSqr(CVec3Dfp32(0, -1, 2)), 1.0f + 4.0f + 9.0f);
	EXPECT_TRUE(U.LocalPointInside(CVec3Dfp32(1, -1, 0)));
	EXPECT_FALSE(U.LocalPointInside(CVec3Dfp32(1.0001f, 0, 0)));
}

TEST(PhysOBB, SegmentClip)
{
	const CPhysOBB U = Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 2, 3));
	const struct
	{
		CVec3Dfp32 m_p0, m_p1;
		bool m_bHit;
		CVec3Dfp32 m_Hit;
	} lCases[] = {
		{{0.5f, 0, 0}, {5, 5, 5}, true, {0.5f, 0, 0}},   // starts inside: the start itself
		{{-3, 0, 0}, {3, 0, 0}, true, {-1, 0, 0}},        // enters through x = -1
		{{3, 1, 0}, {-3, 1, 0}, true, {1, 1, 0}},         // enters through x = +1
		{{0, -4, 1}, {0, 0, 1}, true, {0, -2, 1}},        // through y = -2
		{{-3, 2, 0}, {3, 2, 0}, true, {-1, 2, 0}},        // grazes the face y = 2
		{{-3, 2.01f, 0}, {3, 2.01f, 0}, false, {}},      // passes beside it
		{{2, 0, 0}, {3, 0, 0}, false, {}},                // both beyond +x
		{{0, 0, 4}, {0, 0, 3.5f}, false, {}},             // both beyond +z, moving in
		{{-2, 0, 5}, {0, 0, -5}, true, {-1, 0, 0}},       // diagonal through x = -1
	};
	for (const auto& c : lCases)
	{
		CVec3Dfp32 Hit(9, 9, 9);
		EXPECT_EQ(U.LocalIntersectLine(c.m_p0, c.m_p1, Hit), c.m_bHit) << c.m_p0.x << " " << c.m_p0.y;
		if (c.m_bHit)
			ExpectVec(Hit, c.m_Hit.x, c.m_Hit.y, c.m_Hit.z);
	}
}

TEST(PhysOBB, FacePlaneOfALocalPoint)
{
	NTestSupport::CConsoleScope Con;
	const CPhysOBB T = Turned45(CVec3Dfp32(1, 2, 3), CVec3Dfp32(1, 2, 0.5f));
	const struct
	{
		CVec3Dfp32 m_Local;
		CVec3Dfp32 m_LocalNormal;
		fp32 m_LocalDistance;
	} lCases[] = {
		{{-0.9995f, 0.3f, 0.1f}, {-1, 0, 0}, -1.0f},
		{{1.0f, 2.0f, 0.5f}, {1, 0, 0}, -1.0f}, // a corner: the x face wins
		{{0.2f, -2.0f, 0.5f}, {0, -1, 0}, -2.0f},
		{{0.2f, 0.3f, 0.5005f}, {0, 0, 1}, -0.5f},
	};
	for (const auto& c : lCases)
	{
		CPlane3Dfp32 Plane;
		T.GetPlaneFromLocalPoint(c.m_Local, Plane);
		CVec3Dfp32 n, World;
		T.TransformFromBoxSpace(c.m_LocalNormal, n);
		n -= T.m_C;
		ExpectVec(Plane.n, n.x, n.y, n.z);
		T.TransformFromBoxSpace(c.m_Local, World);
		EXPECT_NEAR(Plane.Distance(World), c.m_Local.Dot(c.m_LocalNormal) + c.m_LocalDistance, 1e-4f);
		// The centre lies behind the face by its half-size.
		EXPECT_NEAR(Plane.Distance(T.m_C), c.m_LocalDistance, 1e-4f);
	}
	EXPECT_TRUE(Con.m_lLines.empty());

	CPlane3Dfp32 Plane;
	T.GetPlaneFromLocalPoint(CVec3Dfp32(0, 0, 0), Plane);
	EXPECT_TRUE(Con.Has("(CPhysOBB::GetPlaneFromLocalPoint) Invalid point."));
	ExpectVec(Plane.n, c45, c45, 0);
	CVec3Dfp32 OnPlane;
	T.TransformFromBoxSpace(CVec3Dfp32(-1, 0.7f, 0.2f), OnPlane);
	EXPECT_NEAR(Plane.Distance(OnPlane), 0.0f, 1e-5f);
}

TEST(PhysOBB, TransformByAPlacement)
{
	const CPhysOBB U = Box(CVec3Dfp32(1, 0, 0), CVec3Dfp32(1, 2, 3));
	CPhysOBB Out;
	U.Transform(TurnZ(1.57079633f, CVec3Dfp32(10, 0, 0)), Out);
	ExpectVec(Out.m_C, 10, 1, 0);
	ExpectVec(Out.m_A[0], 0, 1, 0);
	ExpectVec(Out.m_A[1], -1, 0, 0);
	ExpectVec(Out.m_A[2], 0, 0, 1);
	ExpectVec(Out.m_E, 1, 2, 3);
	CPhysOBB Self = U;
	Self.Transform(TurnZ(0.0f, CVec3Dfp32(0, 5, 0)), Self);
	ExpectVec(Self.m_C, 1, 5, 0);
}

TEST(PhysOBB, BoxBoxSeparatingAxes)
{
	const CPhysOBB A = Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	EXPECT_EQ(Phys_TestOBB_OBB(A, Box(CVec3Dfp32(2.0f, 0, 0), CVec3Dfp32(1, 1, 1))), 0);
	EXPECT_EQ(Phys_TestOBB_OBB(A, Box(CVec3Dfp32(2.001f, 0, 0), CVec3Dfp32(1, 1, 1))), 1);
	EXPECT_EQ(Phys_TestOBB_OBB(A, Box(CVec3Dfp32(0, -2.5f, 0), CVec3Dfp32(1, 1, 1))), 2);
	EXPECT_EQ(Phys_TestOBB_OBB(A, Box(CVec3Dfp32(0, 0, 3), CVec3Dfp32(1, 1, 1))), 3);

	// A box turned 45 degrees about z, along its own diagonal: its face r0 separates
	// before any face of A.
	const CPhysOBB T = Turned45(CVec3Dfp32(1.75f, 1.75f, 0), CVec3Dfp32(1, 1, 1));
	EXPECT_EQ(Phys_TestOBB_OBB(A, T), 4);
	EXPECT_EQ(Phys_TestOBB_OBB(T, A), 1);

	// Turned 45 degrees about z and then 45 about x: along (-1, 1, 0) only the edges
	// a2 x b0 separate the boxes, from 2.83 apart; A's faces x and y take over at 3.83.
	const CVec3Dfp32 lAxes[3] = {CVec3Dfp32(c45, c45, 0), CVec3Dfp32(-0.5f, 0.5f, c45), CVec3Dfp32(0.5f, -0.5f, c45)};
	const fp32 s = c45;
	EXPECT_EQ(Phys_TestOBB_OBB(A, Box(CVec3Dfp32(-3.3f * s, 3.3f * s, 0), CVec3Dfp32(1, 1, 1), lAxes)), 13);
	EXPECT_EQ(Phys_TestOBB_OBB(A, Box(CVec3Dfp32(-2.7f * s, 2.7f * s, 0), CVec3Dfp32(1, 1, 1), lAxes)), 0);
	EXPECT_EQ(Phys_TestOBB_OBB(A, Box(CVec3Dfp32(-3.9f * s, 3.9f * s, 0), CVec3Dfp32(1, 1, 1), lAxes)), 1);
}

TEST(PhysOBB, BoxBoxAgreesWithProjectionReference)
{
	std::mt19937 Rng(2901);
	std::uniform_real_distribution<fp64> U(-1.0, 1.0);
	int nChecked = 0, nOverlaps = 0, nCross = 0;
	for (int Case = 0; Case < 4000; Case++)
	{
		CVec3Dfp32 lA[3], lB[3];
		QuatAxes(U(Rng), U(Rng), U(Rng), U(Rng), lA);
		QuatAxes(U(Rng), U(Rng), U(Rng), U(Rng), lB);
		const CPhysOBB A = Box(CVec3Dfp32(fp32(U(Rng)), fp32(U(Rng)), fp32(U(Rng))),
			CVec3Dfp32(fp32(0.7 + 0.5 * U(Rng)), fp32(0.7 + 0.5 * U(Rng)), fp32(0.7 + 0.5 * U(Rng))), lA);
		const CPhysOBB B = Box(CVec3Dfp32(fp32(3 * U(Rng)), fp32(3 * U(Rng)), fp32(3 * U(Rng))),
			CVec3Dfp32(fp32(0.7 + 0.5 * U(Rng)), fp32(0.7 + 0.5 * U(Rng)), fp32(0.7 + 0.5 * U(Rng))), lB);
		std::vector<CVec3Dfp64> lAxes;
		for (int i = 0; i < 3; i++)
			lAxes.push_back(D(A.m_A[i]));
		for (int j = 0; j < 3; j++)
			lAxes.push_back(D(B.m_A[j]));
		for (int i = 0; i < 3; i++)
			for (int j = 0; j < 3; j++)
				lAxes.push_back(CrossD(D(A.m_A[i]), D(B.m_A[j])));
		bool bClear;
		const int Expected = ReferenceSAT(Corners(A), Corners(B), lAxes, bClear);
		if (!bClear)
			continue;
		nChecked++;
		nOverlaps += (Expected == 0);
		nCross += (Expected >= 7);
		ASSERT_EQ(Phys_TestOBB_OBB(A, B), Expected) << "case " << Case;
	}
	EXPECT_GT(nChecked, 3000);
	EXPECT_GT(nOverlaps, 300);
	EXPECT_GT(nCross, 20);
}

TEST(PhysOBB, SweptBoxMeetsABox)
{
	// A unit box moves 1.0 along -x into an equal static box and ends 0.25 deep.
	const CPhysOBB S = Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	const CPhysOBB B0 = Box(CVec3Dfp32(2.75f, 0, 0), CVec3Dfp32(1, 1, 1));
	const CPhysOBB B1 = Box(CVec3Dfp32(1.75f, 0, 0), CVec3Dfp32(1, 1, 1));
	EXPECT_TRUE(Phys_IntersectOBB_OBB(S, B0, B1, nullptr));
	CCollisionInfo Info;
	Info.m_Velocity = CVec3Dfp32(5, 5, 5);
	ASSERT_TRUE(Phys_IntersectOBB_OBB(S, B0, B1, &Info));
	EXPECT_TRUE(Info.m_bIsValid);
	ExpectVec(Info.m_Plane.n, 1, 0, 0);
	EXPECT_FLOAT_EQ(Info.m_Plane.d, -1.0f);
	EXPECT_NEAR(Info.m_Distance, -0.251f, 1e-6f);
	EXPECT_NEAR(Info.m_Time, 0.749f, 1e-6f);
	ExpectVec(Info.m_Pos, 1, 0, 0);
	ExpectVec(Info.m_LocalPos, 1, 0, 0);
	ExpectVec(Info.m_Velocity, 0, 0, 0);

	// Coming down from above onto the top face.
	CCollisionInfo Down;
	ASSERT_TRUE(Phys_IntersectOBB_OBB(S, Box(CVec3Dfp32(0.5f, 0.2f, 4), CVec3Dfp32(1, 1, 1)),
		Box(CVec3Dfp32(0.5f, 0.2f, 1.9f), CVec3Dfp32(1, 1, 1)), &Down));
	ExpectVec(Down.m_Plane.n, 0, 0, 1);
	EXPECT_NEAR(Down.m_Distance, -0.101f, 1e-5f);
	EXPECT_NEAR(Down.m_Time, 1.0f - 0.101f / 2.1f, 1e-5f);

	// Not moving: the contact is found but the time stays 1.
	CCollisionInfo Still;
	ASSERT_TRUE(Phys_IntersectOBB_OBB(S, B1, B1, &Still));
	EXPECT_EQ(Still.m_Time, 1.0f);

	// Separated at the end: false and the record untouched.
	CCollisionInfo Miss;
	Miss.m_Time = 0.5f;
	EXPECT_FALSE(Phys_IntersectOBB_OBB(S, B0, Box(CVec3Dfp32(2.01f, 0, 0), CVec3Dfp32(1, 1, 1)), &Miss));
	EXPECT_FALSE(Miss.m_bIsValid);
	EXPECT_EQ(Miss.m_Time, 0.5f);
}

TEST(CollisionInfo, ClearAndImprove)
{
	CCollisionInfo A;
	EXPECT_FALSE(A.m_bIsValid);
	EXPECT_EQ(A.m_iObject, -1);
	A.m_bCallerFlag = 1;
	A.m_CollisionType = -3;
	A.m_iObject = 77;
	A.m_iObjectTag = 5;
	A.m_bIsValid = 1;
	A.m_Time = 0.5f;
	A.m_Pos = CVec3Dfp32(1, 2, 3);
	A.Clear();
	EXPECT_TRUE(A.m_bCallerFlag);
	EXPECT_EQ(A.m_CollisionType, 0);
	EXPECT_EQ(A.m_iObject, -1);
	EXPECT_EQ(A.m_iObjectTag, 0);
	EXPECT_EQ(A.m_Time, 0.0f);
	ExpectVec(A.m_Pos, 1, 2, 3); // kept

	CCollisionInfo Base, Other;
	Base.m_bIsValid = 1;
	Base.m_Time = 0.5f;
	Base.m_iObject = 1;
	Other.m_Time = 0.1f;
	Other.m_iObject = 2;
	EXPECT_FALSE(Base.IsImprovedBy(Other)); // invalid never improves
	EXPECT_FALSE(Base.Improve(Other));
	Other.m_bIsValid = 1;
	Other.m_Time = 0.5f;
	EXPECT_FALSE(Base.Improve(Other)); // a tie keeps the first
	Other.m_Time = 0.25f;
	EXPECT_TRUE(Base.IsImprovedBy(Other));
	EXPECT_TRUE(Base.Improve(Other));
	EXPECT_EQ(Base.m_iObject, 2);
	CCollisionInfo Empty;
	Other.m_Time = 0.9f;
	EXPECT_TRUE(Empty.Improve(Other)); // an invalid record takes any valid one
	// The index is signed 24 bits: the upper 24 bits of the first word.
	Empty.m_iObject = -2;
	EXPECT_EQ(Empty.m_iObject, -2);
}
