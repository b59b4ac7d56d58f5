// The BSP model's physics queries on fixture worlds (two air rooms 0-256 and 256-512
// along x, 256 deep, 128 high, solid around) and on small hand-made trees: bounds,
// mediums, the yes/no and precise line traces, spline brushes, the sphere query, and
// random segments checked against every face.
#include "BSPModelTestSupport.h"
#include "BSPPhysTestSupport.h"
#include "WBSPPhys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using NBSPPhysTest::CPhysWorld;
using NBSPPhysTest::ExpectVec;
using NBSPPhysTest::SOLID;
using NBSPPhysTest::TurnedAndMoved;
using NBSPPhysTest::Unit;
using NTestSupport::CRenderEnv;
using NWorldFixture::CWorldDesc;

namespace
{
// The face of the room leaf at _p whose plane normal is _n.
int RoomFace(CXR_Model_BSP& _M, const CVec3Dfp32& _p, const CVec3Dfp32& _n)
{
	const CBSP_Node& Leaf = _M.m_lNodes[_M.m_Tree.GetLeaf(_p)];
	for (int i = 0; i < Leaf.m_nFaces; i++)
	{
		const int iFace = _M.m_liFaces[int(Leaf.m_iiFaces) + i];
		if (_M.m_lPlanes[_M.m_lFaces[iFace].m_iPlane].n.Distance(_n) < 1e-4f)
			return iFace;
	}
	return -1;
}

// A model of one split plane (x = 0) with an air leaf behind it and node 0 (none) in
// front; the leaf holds no faces.
TPtr<CXR_Model_BSP> HalfModel()
{
	TPtr<CXR_Model_BSP> spM = new CXR_Model_BSP;
	spM->m_lPlanes.SetLen(2);
	spM->m_lPlanes[0] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0);
	spM->m_lPlanes[1] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), 0);
	spM->m_lNodes.SetLen(3);
	spM->m_lNodes[1].m_iPlane = 1;
	spM->m_lNodes[1].m_iNodeFront = 0;
	spM->m_lNodes[1].m_iNodeBack = 2;
	spM->m_lNodes[2].m_iNodeParent = 1;
	spM->m_lNodes[2].m_iMedium = 1;
	CXR_MediumDesc Solid, Air;
	Solid.SetSolid();
	Air.SetAir();
	spM->m_lMediums.Add(Solid);
	spM->m_lMediums.Add(Air);
	spM->InitializeListPtrs();
	spM->Phys_Init(Unit(), nullptr, nullptr);
	return spM;
}
} // namespace

// ---------------------------------------------------------------------------------
// Bounds and mediums
// ---------------------------------------------------------------------------------
TEST(BSPPhys, BoundBoxUnderIdentityAndQuarterTurn)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	CBox3Dfp32 Box;
	W->Phys_GetBound_Box(Unit(), Box);
	ExpectVec(Box.m_Min, W->m_BoundBox.m_Min, 1e-4f);
	ExpectVec(Box.m_Max, W->m_BoundBox.m_Max, 1e-4f);

	// A quarter turn about z swaps the x and y extents.
	CMat4Dfp32 M = TurnedAndMoved();
	W->Phys_GetBound_Box(M, Box);
	const CVec3Dfp32 e = W->m_BoundBox.m_Max - W->m_BoundBox.m_Min;
	EXPECT_NEAR(Box.m_Max.x - Box.m_Min.x, e.y, 1e-3f);
	EXPECT_NEAR(Box.m_Max.y - Box.m_Min.y, e.x, 1e-3f);
	EXPECT_NEAR(Box.m_Max.z - Box.m_Min.z, e.z, 1e-3f);
	CVec3Dfp32 c;
	W->m_BoundBox.GetCenter(c);
	c *= M;
	CVec3Dfp32 cBox;
	Box.GetCenter(cBox);
	ExpectVec(cBox, c);
}

TEST(BSPPhys, MediumAtAPointAndNodeZero)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	EXPECT_EQ(W->Phys_GetMedium(CVec3Dfp32(100, 100, 50)), XW_MEDIUM_AIR);
	EXPECT_EQ(W->Phys_GetMedium(CVec3Dfp32(100, 100, -50)), SOLID);
	CXR_MediumDesc Medium;
	W->Phys_GetMedium(CVec3Dfp32(300, 100, 50), Medium);
	EXPECT_EQ(Medium.m_MediumFlags, XW_MEDIUM_AIR);

	// Placed elsewhere, the medium moves with the model.
	W->Phys_Init(TurnedAndMoved(), nullptr, nullptr);
	CVec3Dfp32 p(100, 100, 50);
	p *= TurnedAndMoved();
	EXPECT_EQ(W->Phys_GetMedium(p), XW_MEDIUM_AIR);
	EXPECT_EQ(W->Phys_GetMedium(CVec3Dfp32(100, 100, 50)), SOLID);

	// A walk that ends in node 0 is solid, and the record form is SetSolid's.
	TPtr<CXR_Model_BSP> spHalf = HalfModel();
	// Node 0's record names medium 0; the record form answers SetSolid's record all the
	// same, not that medium.
	spHalf->m_lMediums[0].m_Density = 7;
	CXR_MediumDesc Air, SetSolid;
	Air.SetAir();
	EXPECT_EQ(spHalf->Phys_GetMedium(CVec3Dfp32(5, 0, 0)), SOLID);
	EXPECT_EQ(spHalf->Phys_GetMedium(CVec3Dfp32(-5, 0, 0)), Air.m_MediumFlags);
	Medium = Air;
	SetSolid = Air;
	SetSolid.SetSolid();
	spHalf->Phys_GetMedium(CVec3Dfp32(5, 0, 0), Medium);
	EXPECT_EQ(Medium.m_MediumFlags, SetSolid.m_MediumFlags);
	// Over a box the empty child reads node 0's record: medium 0.
	EXPECT_EQ(spHalf->Phys_GetCombinedMediumFlags(CBox3Dfp32(CVec3Dfp32(1, 0, 0), CVec3Dfp32(2, 1, 1))), SOLID);
	EXPECT_EQ(spHalf->Phys_GetCombinedMediumFlags(CBox3Dfp32(CVec3Dfp32(-2, 0, 0), CVec3Dfp32(2, 1, 1))),
		SOLID | Air.m_MediumFlags);
	EXPECT_EQ(Medium.m_Density, SetSolid.m_Density);
	EXPECT_EQ(Medium.m_Thickness, SetSolid.m_Thickness);
}

TEST(BSPPhys, CombinedMediumFlagsOfABox)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	auto Flags = [&](const CVec3Dfp32& _Min, const CVec3Dfp32& _Max) {
		return W->Phys_GetCombinedMediumFlags(CBox3Dfp32(_Min, _Max));
	};
	EXPECT_EQ(Flags(CVec3Dfp32(10, 10, 10), CVec3Dfp32(20, 20, 20)), XW_MEDIUM_AIR);
	EXPECT_EQ(Flags(CVec3Dfp32(10, 10, -10), CVec3Dfp32(20, 20, 20)), XW_MEDIUM_AIR | SOLID);
	// Straddling the floor by 0.005 on its back side does not reach the solid below.
	EXPECT_EQ(Flags(CVec3Dfp32(10, 10, -0.005f), CVec3Dfp32(20, 20, 20)), XW_MEDIUM_AIR);
	EXPECT_EQ(Flags(CVec3Dfp32(10, 10, -0.02f), CVec3Dfp32(20, 20, 20)), XW_MEDIUM_AIR | SOLID);
	// Exactly 0.01 past the plane on either side is not beyond it.
	EXPECT_EQ(Flags(CVec3Dfp32(10, 10, -0.01f), CVec3Dfp32(20, 20, 20)), XW_MEDIUM_AIR);
	EXPECT_EQ(Flags(CVec3Dfp32(10, 10, -20), CVec3Dfp32(20, 20, 0.01f)), SOLID);
	// A box thinner than the band around a plane reaches neither side.
	EXPECT_EQ(Flags(CVec3Dfp32(10, 10, -0.004f), CVec3Dfp32(20, 20, 0.004f)), 0);
	// NaN boxes reach nothing.
	const fp32 Nan = std::numeric_limits<fp32>::quiet_NaN();
	EXPECT_EQ(Flags(CVec3Dfp32(Nan, 10, 10), CVec3Dfp32(20, 20, 20)), 0);
}

// ---------------------------------------------------------------------------------
// Line traces
// ---------------------------------------------------------------------------------
TEST(BSPPhys, LineEdgeCasesAtTheFloor)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	const int iFloor = RoomFace(*W, CVec3Dfp32(100, 100, 50), CVec3Dfp32(0, 0, 1));
	ASSERT_GE(iFloor, 0);
	CCollisionInfo Info;

	// From high in the room into the solid below: the floor, at its point and time.
	ASSERT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, 100), CVec3Dfp32(100, 100, -100), SOLID, &Info));
	EXPECT_TRUE(Info.m_bIsValid);
	EXPECT_NEAR(Info.m_Time, 0.5f, 1e-5f);
	ExpectVec(Info.m_Pos, CVec3Dfp32(100, 100, 0));
	ExpectVec(Info.m_Plane.n, CVec3Dfp32(0, 0, 1), 1e-6f);
	EXPECT_NEAR(Info.m_Distance, -100.0f, 1e-3f) << "the end's signed distance from the contact plane";
	EXPECT_EQ(Info.m_pSurface, W->m_lspSurfaces[W->m_lFaces[iFloor].m_iSurface].Get());

	// 0.0005 in front misses the face. (Within 0.01 of the floor's split plane the walk
	// sends the whole line to the solid side, so the face's own 0.001 threshold shows
	// in the room leaf's test: 0.002 in front hits there.)
	EXPECT_FALSE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, 0.0005f), CVec3Dfp32(100, 100, -10), SOLID, &Info));
	EXPECT_FALSE(Info.m_bIsValid);
	EXPECT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, 0.02f), CVec3Dfp32(100, 100, -10), SOLID, &Info));
	const int iRoom = W->m_Tree.GetLeaf(CVec3Dfp32(100, 100, 50));
	CBSP_PhysState& S = CXR_Model_BSP::PhysState();
	for (fp32 z : {0.0005f, 0.002f})
	{
		S.m_LineStart = CVec3Dfp32(100, 100, z);
		S.m_LineEnd = CVec3Dfp32(100, 100, -10);
		S.m_LineRecipLength = 1.0f / (10 + z);
		CCollisionInfo Leaf;
		EXPECT_EQ(W->__Phys_TraceLine_r(iRoom, S.m_LineStart, S.m_LineEnd, SOLID, &Leaf), z > 0.001f) << z;
	}

	// From behind (inside solid) out through the floor: the precise trace finds no face,
	// the yes/no trace answers at once for the solid start.
	EXPECT_FALSE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, -10), CVec3Dfp32(100, 100, 10), SOLID, &Info));
	EXPECT_FALSE(Info.m_bIsValid);
	EXPECT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, -10), CVec3Dfp32(100, 100, 10), SOLID, nullptr));

	// A mask without the face's medium lets the line through; the yes/no trace then
	// still sees the air it starts in when asked for air.
	EXPECT_FALSE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, 100), CVec3Dfp32(100, 100, -100), XW_MEDIUM_LIQUID, &Info));
	EXPECT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, 100), CVec3Dfp32(100, 100, 90), XW_MEDIUM_AIR, nullptr));
	EXPECT_FALSE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, 100), CVec3Dfp32(100, 100, 90), SOLID, nullptr));
}

TEST(BSPPhys, LineThroughASharedEdgeAndAlongASplitPlane)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	const int iFloor = RoomFace(*W, CVec3Dfp32(100, 100, 50), CVec3Dfp32(0, 0, 1));
	const int iWall = RoomFace(*W, CVec3Dfp32(100, 100, 50), CVec3Dfp32(0, 1, 0));
	ASSERT_GE(iFloor, 0);
	ASSERT_GE(iWall, 0);
	// Diagonally through the edge where the floor meets the y = 0 wall: both faces at
	// the same time; the one first in the leaf's list stays.
	CCollisionInfo Info;
	ASSERT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(100, 20, 20), CVec3Dfp32(100, -20, -20), SOLID, &Info));
	EXPECT_NEAR(Info.m_Time, 0.5f, 1e-5f);
	ExpectVec(Info.m_Pos, CVec3Dfp32(100, 0, 0));
	const CBSP_Node& Leaf = W->m_lNodes[W->m_Tree.GetLeaf(CVec3Dfp32(100, 100, 50))];
	int iFirst = -1;
	for (int i = 0; i < Leaf.m_nFaces && iFirst < 0; i++)
	{
		const int iFace = W->m_liFaces[int(Leaf.m_iiFaces) + i];
		if (iFace == iFloor || iFace == iWall)
			iFirst = iFace;
	}
	ExpectVec(Info.m_Plane.n, W->m_lPlanes[W->m_lFaces[iFirst].m_iPlane].n, 1e-6f);

	// Nearer of two: steeper towards the wall hits the wall first.
	ASSERT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(100, 20, 20), CVec3Dfp32(100, -40, -20), SOLID, &Info));
	ExpectVec(Info.m_Plane.n, CVec3Dfp32(0, 1, 0), 1e-6f);

	// Down the plane x = 256 between the rooms (within 0.01 of it the whole way): both
	// children are traced and the floor is found.
	ASSERT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(256.004f, 100, 50), CVec3Dfp32(255.996f, 100, -50), SOLID, &Info));
	EXPECT_NEAR(Info.m_Time, 0.5f, 1e-4f);
	ExpectVec(Info.m_Plane.n, CVec3Dfp32(0, 0, 1), 1e-6f);
	EXPECT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(256.004f, 100, 50), CVec3Dfp32(255.996f, 100, -50), SOLID, nullptr));
}

TEST(BSPPhys, YesNoLinesCrossingSplitsBothWays)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	// From room 0 through the far wall of room 1 into solid, and back.
	EXPECT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, 50), CVec3Dfp32(600, 100, 50), SOLID, nullptr));
	EXPECT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(600, 100, 50), CVec3Dfp32(100, 100, 50), SOLID, nullptr));
	// Through the opening between the rooms only.
	EXPECT_FALSE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, 50), CVec3Dfp32(400, 100, 50), SOLID, nullptr));
	EXPECT_FALSE(W->Phys_IntersectLine(CVec3Dfp32(400, 100, 50), CVec3Dfp32(100, 100, 50), SOLID, nullptr));
	CCollisionInfo Info;
	EXPECT_FALSE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, 50), CVec3Dfp32(400, 100, 50), SOLID, &Info));
	ASSERT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, 50), CVec3Dfp32(600, 100, 50), SOLID, &Info));
	ExpectVec(Info.m_Pos, CVec3Dfp32(512, 100, 50));
	EXPECT_NEAR(Info.m_Time, 412.0f / 500.0f, 1e-5f);
}

// Node 0 (no child) holds nothing for a line: a segment that lies wholly on that side
// meets no medium, whatever the point queries read there; a split whose children are
// both missing ends the walk of a crossing segment.
TEST(BSPPhys, LinesIntoMissingChildren)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spHalf = HalfModel();
	CXR_Model_BSP& M = *spHalf;
	const int AIR = XW_MEDIUM_AIR;
	struct
	{
		CVec3Dfp32 m_a, m_b;
		int m_Mask;
		bool m_bYesNo;
	} lCases[] = {
		{CVec3Dfp32(5, 0, 0), CVec3Dfp32(10, 3, 1), SOLID, false},
		{CVec3Dfp32(5, 0, 0), CVec3Dfp32(10, 3, 1), AIR, false},
		{CVec3Dfp32(5, 0, 0), CVec3Dfp32(-5, 3, 1), AIR, true},
		{CVec3Dfp32(-5, 0, 0), CVec3Dfp32(5, 3, 1), AIR, true},
		{CVec3Dfp32(-5, 0, 0), CVec3Dfp32(5, 3, 1), SOLID, false},
	};
	for (const auto& Case : lCases)
	{
		EXPECT_EQ(M.Phys_IntersectLine(Case.m_a, Case.m_b, Case.m_Mask, nullptr), Case.m_bYesNo) << Case.m_a.x << " " << Case.m_Mask;
		CCollisionInfo Info;
		EXPECT_FALSE(M.Phys_IntersectLine(Case.m_a, Case.m_b, Case.m_Mask, &Info));
		EXPECT_FALSE(Info.m_bIsValid);
	}
	// Both children missing.
	TThinArray<CBSP_Node> lNodes = M.m_lNodes;
	lNodes[1].m_iNodeBack = 0;
	M.m_lNodes = lNodes;
	M.InitializeListPtrs();
	M.Phys_InvalidateCaches();
	for (const int Mask : {SOLID, AIR})
	{
		EXPECT_FALSE(M.Phys_IntersectLine(CVec3Dfp32(5, 0, 0), CVec3Dfp32(-5, 3, 1), Mask, nullptr));
		CCollisionInfo Info;
		EXPECT_FALSE(M.Phys_IntersectLine(CVec3Dfp32(5, 0, 0), CVec3Dfp32(-5, 3, 1), Mask, &Info));
	}
}

TEST(BSPPhys, PlacedModelAnswersLikeTheIdentityMovedAlong)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	const CVec3Dfp32 a(100, 30, 60), b(700, -80, 10);
	CCollisionInfo Ref;
	ASSERT_TRUE(W->Phys_IntersectLine(a, b, SOLID, &Ref));

	const CMat4Dfp32 M = TurnedAndMoved();
	W->Phys_Init(M, nullptr, nullptr);
	CVec3Dfp32 aw = a, bw = b;
	aw *= M;
	bw *= M;
	CCollisionInfo Info;
	ASSERT_TRUE(W->Phys_IntersectLine(aw, bw, SOLID, &Info));
	EXPECT_NEAR(Info.m_Time, Ref.m_Time, 1e-5f);
	EXPECT_NEAR(Info.m_Distance, Ref.m_Distance, 1e-2f);
	CVec3Dfp32 Pos = Ref.m_Pos;
	Pos *= M;
	ExpectVec(Info.m_Pos, Pos, 1e-2f);
	ExpectVec(Info.m_LocalPos, Ref.m_LocalPos, 1e-2f); // the second contact point stays in model space
	CPlane3Dfp32 Plane = Ref.m_Plane;
	Plane.Transform(M);
	ExpectVec(Info.m_Plane.n, Plane.n, 1e-5f);
	EXPECT_NEAR(Info.m_Plane.d, Plane.d, 1e-2f);
	EXPECT_TRUE(W->Phys_IntersectLine(aw, bw, SOLID, nullptr));
}

TEST(BSPPhys, TimeBeyondTheLineIsReportedOnTheConsole)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	CBSP_PhysState& S = CXR_Model_BSP::PhysState();
	// A piece whose hit lies far beyond the query line's length from its start.
	S.m_LineStart = CVec3Dfp32(100, 100, 500);
	S.m_LineEnd = CVec3Dfp32(100, 100, 400);
	S.m_LineRecipLength = 1.0f / 100.0f;
	W->Phys_RefreshPointers();
	CCollisionInfo Info;
	Info.m_bIsValid = 0;
	// The room's leaf itself, so that the piece is the one given (t = 10 / 40).
	const int iRoom = W->m_Tree.GetLeaf(CVec3Dfp32(100, 100, 50));
	EXPECT_TRUE(W->__Phys_TraceLine_r(iRoom, CVec3Dfp32(100, 100, 10), CVec3Dfp32(100, 100, -30), SOLID, &Info));
	EXPECT_TRUE(Info.m_bIsValid) << "the hit is stored all the same";
	EXPECT_NEAR(Info.m_Time, 5.0f, 1e-4f);
	EXPECT_NE(std::find(Env.m_lConsole.begin(), Env.m_lConsole.end(), "(__Phys_TraceLine_r) Fuckat T 0.250000"),
		Env.m_lConsole.end());
}

TEST(BSPPhys, DegenerateInputsGiveDefinedAnswers)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	const fp32 Nan = std::numeric_limits<fp32>::quiet_NaN();
	CCollisionInfo Info;
	// Zero-length lines: no face; the yes/no trace sees the medium of the point.
	EXPECT_FALSE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, 50), CVec3Dfp32(100, 100, 50), SOLID, &Info));
	EXPECT_FALSE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, 50), CVec3Dfp32(100, 100, 50), SOLID, nullptr));
	EXPECT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(100, 100, -5), CVec3Dfp32(100, 100, -5), SOLID, nullptr));
	// NaN points: a definite answer without contact data.
	EXPECT_FALSE(W->Phys_IntersectLine(CVec3Dfp32(Nan, 100, 50), CVec3Dfp32(100, 100, -50), SOLID, &Info));
	W->Phys_IntersectLine(CVec3Dfp32(Nan, Nan, Nan), CVec3Dfp32(100, 100, -50), SOLID, nullptr);
	W->Phys_GetMedium(CVec3Dfp32(Nan, Nan, Nan));
	// Zero radius: touches nothing in the air, the medium in solid.
	EXPECT_FALSE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(100, 100, 50), 0, SOLID, &Info));
	EXPECT_TRUE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(100, 100, -50), 0, SOLID, &Info));
	EXPECT_FALSE(Info.m_bIsValid);
	EXPECT_FALSE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(100, 100, 50), Nan, SOLID, &Info));
	W->Phys_IntersectSphere(Unit(), CVec3Dfp32(Nan, Nan, Nan), 10, SOLID, &Info);
}

// ---------------------------------------------------------------------------------
// Spline brushes
// ---------------------------------------------------------------------------------
TEST(BSPPhys, SplineBrushThroughTheLinkContextAndBrushByBrush)
{
	CRenderEnv Env;
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.m_bSplineBrush = true;
	CPhysWorld W(Desc);
	ASSERT_EQ(W->m_lspSplineBrushes.Len(), 1);
	ASSERT_TRUE(W->m_spSBLink);
	const CSplineBrush& Brush = *W->m_lspSplineBrushes[0];
	// Straight down onto the patch over room 0's floor (z 16 at its rim, higher inside).
	const CVec3Dfp32 a(128, 128, 100), b(128, 128, -100);
	CCollisionInfo Linked, Plain;
	ASSERT_TRUE(W->Phys_IntersectLine(a, b, SOLID, &Linked));
	EXPECT_GT(Linked.m_Pos.z, 16.0f) << "the brush lies above the floor";
	EXPECT_LE(Linked.m_Pos.z, Brush.m_BoundBox.m_Max.z + 1e-3f);
	EXPECT_NEAR(Linked.m_Time, (100.0f - Linked.m_Pos.z) / 200.0f, 1e-4f);
	ExpectVec(Linked.m_LocalPos, Linked.m_Pos);
	EXPECT_EQ(Linked.m_pSurface, nullptr) << "not the surface of a farther face";
	EXPECT_TRUE(W->Phys_IntersectLine(a, CVec3Dfp32(128, 128, 10), SOLID, nullptr)) << "ends in the air below the patch";
	CCollisionInfo Short;
	EXPECT_FALSE(W->Phys_IntersectLine(a, CVec3Dfp32(128, 128, 30), SOLID, &Short)) << "ends above the patch";
	EXPECT_FALSE(Short.m_bIsValid);
	// Beside the patch the floor is hit.
	CCollisionInfo Beside;
	ASSERT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(10, 10, 100), CVec3Dfp32(10, 10, -100), SOLID, &Beside));
	EXPECT_NEAR(Beside.m_Pos.z, 0.0f, 1e-3f);

	// Without a link context every brush is tried after the walk, with the same answer.
	W->m_spSBLink = nullptr;
	ASSERT_TRUE(W->Phys_IntersectLine(a, b, SOLID, &Plain));
	EXPECT_NEAR(Plain.m_Time, Linked.m_Time, 1e-6f);
	ExpectVec(Plain.m_Pos, Linked.m_Pos, 1e-4f);
	EXPECT_TRUE(W->Phys_IntersectLine(a, CVec3Dfp32(128, 128, 10), SOLID, nullptr));
	EXPECT_FALSE(W->Phys_IntersectLine(a, CVec3Dfp32(128, 128, 30), SOLID, nullptr));
	EXPECT_FALSE(W->Phys_IntersectLine(a, CVec3Dfp32(128, 128, 30), SOLID, &Short));
	EXPECT_FALSE(Short.m_bIsValid);
}

// The room leaf holding the brush, given a medium beyond what the walk's compact leaf
// records hold, is read from the node list: its brushes are still tried, by both walks.
TEST(BSPPhys, SplineBrushInALeafOfAFarMedium)
{
	CRenderEnv Env;
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.m_bSplineBrush = true;
	CPhysWorld W(Desc);
	CXR_Model_BSP& M = *W;
	ASSERT_TRUE(M.m_spSBLink);
	const CVec3Dfp32 a(128, 128, 100), b(128, 128, -100);
	CCollisionInfo Before;
	ASSERT_TRUE(M.Phys_IntersectLine(a, b, SOLID, &Before));
	ASSERT_GT(Before.m_Pos.z, 16.0f) << "the brush is hit";

	const int iLeaf = M.m_Tree.GetLeaf(CVec3Dfp32(128, 128, 60));
	ASSERT_EQ(M.m_lNodes[iLeaf].m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE), XW_NODE_LEAF | XW_NODE_STRUCTURE);
	const int iFar = CBSP_PhysTree::WALKLEAF_MAXMEDIUM;
	const CXR_MediumDesc Medium = M.m_lMediums[M.m_lNodes[iLeaf].m_iMedium];
	M.m_lMediums.SetLen(iFar + 1);
	M.m_lMediums[iFar] = Medium;
	TThinArray<CBSP_Node> lNodes = M.m_lNodes;
	lNodes[iLeaf].m_iMedium = uint16(iFar);
	M.m_lNodes = lNodes;
	M.InitializeListPtrs();
	M.Phys_InvalidateCaches();

	CCollisionInfo After;
	ASSERT_TRUE(M.Phys_IntersectLine(a, b, SOLID, &After));
	const CBSP_PhysTree& T = M.Phys_Tree();
	ASSERT_EQ(T.m_lWalkKinds[T.m_liWalkSlot[iLeaf]], CBSP_PhysTree::WALK_OTHER);
	EXPECT_EQ(After.m_Time, Before.m_Time);
	ExpectVec(After.m_Pos, Before.m_Pos, 0.0f);
	// The yes/no walk: through the brush, and short of it.
	EXPECT_TRUE(M.Phys_IntersectLine(a, CVec3Dfp32(128, 128, 10), SOLID, nullptr));
	EXPECT_FALSE(M.Phys_IntersectLine(a, CVec3Dfp32(128, 128, 30), SOLID, nullptr));
	// The leaf's medium still decides for the walk: the air is met.
	EXPECT_TRUE(M.Phys_IntersectLine(a, CVec3Dfp32(128, 128, 30), XW_MEDIUM_AIR, nullptr));
}

TEST(BSPPhys, IdBuffersHoldEveryBrushOfALargeModel)
{
	// More brushes in one leaf than any fixed buffer of 512 or 1024 would hold.
	CRenderEnv Env;
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.m_bSplineBrush = true;
	CPhysWorld W(Desc);
	// (Also more than the buffers hold now, whatever ran before.)
	const int nBrushes = std::max(1200, CXR_Model_BSP::PhysState().m_liTraceIDs.Len() + 1);
	TPtr<CSplineBrush> spBrush = W->m_lspSplineBrushes[0];
	W->m_lspSplineBrushes.SetLen(nBrushes);
	for (int i = 0; i < nBrushes; i++)
		W->m_lspSplineBrushes[i] = spBrush;
	W->PostRead_SplineBrushLinks();
	// The sphere first: its query makes room for the model's brushes as the line's does.
	CCollisionInfo Info;
	const fp32 zTop = spBrush->m_BoundBox.m_Max.z;
	EXPECT_TRUE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(128, 128, zTop + 3), 6, SOLID, &Info));
	EXPECT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(128, 128, 100), CVec3Dfp32(128, 128, -100), SOLID, &Info));
	EXPECT_TRUE(W->Phys_IntersectLine(CVec3Dfp32(128, 128, 100), CVec3Dfp32(128, 128, 10), SOLID, nullptr));
	EXPECT_GE(CXR_Model_BSP::PhysState().m_liTraceIDs.Len(), nBrushes);
}

// ---------------------------------------------------------------------------------
// Sphere
// ---------------------------------------------------------------------------------
TEST(BSPPhys, SphereCases)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	CCollisionInfo Info;

	// Centre in a leaf of a selected medium: a hit without contact data.
	EXPECT_TRUE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(100, 100, -30), 5, SOLID, &Info));
	EXPECT_FALSE(Info.m_bIsValid);
	EXPECT_TRUE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(100, 100, 50), 5, XW_MEDIUM_AIR, nullptr));

	// Free in the room.
	EXPECT_FALSE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(100, 100, 50), 20, SOLID, &Info));
	EXPECT_FALSE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(100, 100, 50), 20, SOLID, nullptr));

	// Touching the floor exactly at r: distance 0, the floor's plane.
	ASSERT_TRUE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(100, 100, 8), 8, SOLID, &Info));
	EXPECT_TRUE(Info.m_bIsValid);
	EXPECT_NEAR(Info.m_Distance, 0.0f, 1e-5f);
	ExpectVec(Info.m_Plane.n, CVec3Dfp32(0, 0, 1), 1e-6f);
	ExpectVec(Info.m_Pos, CVec3Dfp32(100, 100, 0));
	ExpectVec(Info.m_Velocity, CVec3Dfp32(0, 0, 0), 0);
	EXPECT_EQ(Info.m_Time, 0.0f);
	EXPECT_NE(Info.m_pSurface, nullptr);

	// In the corner by the floor and the y = 0 wall: the deeper wall contact wins.
	ASSERT_TRUE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(100, 6, 9), 10, SOLID, &Info));
	ExpectVec(Info.m_Plane.n, CVec3Dfp32(0, 1, 0), 1e-6f);
	EXPECT_NEAR(Info.m_Distance, -4.0f, 1e-4f);
	EXPECT_TRUE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(100, 6, 9), 10, SOLID, nullptr));

	// Placed elsewhere: the same contact, moved and turned.
	const CMat4Dfp32 M = TurnedAndMoved();
	W->Phys_Init(M, nullptr, nullptr);
	CVec3Dfp32 c(100, 6, 9);
	c *= M;
	CCollisionInfo Placed;
	ASSERT_TRUE(W->Phys_IntersectSphere(Unit(), c, 10, SOLID, &Placed));
	EXPECT_NEAR(Placed.m_Distance, Info.m_Distance, 1e-3f);
	CPlane3Dfp32 Plane = Info.m_Plane;
	Plane.Transform(M);
	ExpectVec(Placed.m_Plane.n, Plane.n, 1e-5f);
	CVec3Dfp32 Pos = Info.m_Pos;
	Pos *= M;
	ExpectVec(Placed.m_Pos, Pos, 1e-2f);
}

TEST(BSPPhys, SphereFaceSelectionSkipsNonPhysicalAndNoSphereFaces)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	const int iFloor = RoomFace(*W, CVec3Dfp32(100, 100, 50), CVec3Dfp32(0, 0, 1));
	// The sphere reaches into the solid below the floor, so it hits either way; whether
	// the floor was tested shows in the record.
	const CVec3Dfp32 c(100, 100, 5);
	auto FloorContact = [&](int _Mask) {
		CCollisionInfo Info;
		EXPECT_EQ(W->Phys_IntersectSphere(Unit(), c, 8, _Mask, &Info), (_Mask & SOLID) != 0);
		return bool(Info.m_bIsValid);
	};
	EXPECT_TRUE(FloorContact(SOLID));
	W->m_lFaces[iFloor].m_Flags |= XW_FACE_NOSPHERECOLLISION;
	EXPECT_FALSE(FloorContact(SOLID));
	W->m_lFaces[iFloor].m_Flags &= ~(XW_FACE_NOSPHERECOLLISION | XW_FACE_PHYSICAL);
	EXPECT_FALSE(FloorContact(SOLID));
	W->m_lFaces[iFloor].m_Flags |= XW_FACE_PHYSICAL;
	EXPECT_TRUE(FloorContact(SOLID));
	// The face's medium must match as well.
	EXPECT_FALSE(FloorContact(XW_MEDIUM_LIQUID));
}

TEST(BSPPhys, SphereMeetsTheSplineBrush)
{
	CRenderEnv Env;
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.m_bSplineBrush = true;
	CPhysWorld W(Desc);
	const CSplineBrush& Brush = *W->m_lspSplineBrushes[0];
	const fp32 zTop = Brush.m_BoundBox.m_Max.z;
	CCollisionInfo Info;
	// Sunk into the patch's top: a penetrating contact, normal along z.
	ASSERT_TRUE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(128, 128, zTop + 3), 6, SOLID, &Info));
	EXPECT_LT(Info.m_Distance, 0.0f);
	EXPECT_GT(Info.m_Distance, -6.0f);
	EXPECT_GT(std::fabs(Info.m_Plane.n.z), 0.9f);
	EXPECT_EQ(Info.m_pSurface, W->m_lspSurfaces[int(Brush.m_lFaces[0].m_iSurface)].Get());
	EXPECT_TRUE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(128, 128, zTop + 3), 6, SOLID, nullptr));
	EXPECT_FALSE(W->Phys_IntersectSphere(Unit(), CVec3Dfp32(128, 128, zTop + 10), 4, SOLID, nullptr));
}

// ---------------------------------------------------------------------------------
// Random segments against every face
// ---------------------------------------------------------------------------------
TEST(BSPPhys, RandomSegmentsMatchEveryFaceTested)
{
	CRenderEnv Env;
	CWorldDesc Desc;
	Desc.AddRoom(CVec3Dfp32(0, 0, 0), CVec3Dfp32(256, 256, 128));
	Desc.AddRoom(CVec3Dfp32(256, 0, 0), CVec3Dfp32(512, 256, 96));
	Desc.AddRoom(CVec3Dfp32(0, 256, 0), CVec3Dfp32(256, 384, 160));
	Desc.AddRoom(CVec3Dfp32(256, 256, 32), CVec3Dfp32(384, 384, 128));
	CPhysWorld W(Desc);
	std::mt19937 Rng(69);
	std::uniform_real_distribution<fp32> X(-50, 560), Y(-50, 430), Z(-40, 200);
	int nHits = 0, nOpen = 0;
	for (int i = 0; i < 3000; i++)
	{
		const CVec3Dfp32 a(X(Rng), Y(Rng), Z(Rng)), b(X(Rng), Y(Rng), Z(Rng));
		fp32 tRef;
		const int iRef = NBSPPhysTest::BruteForceLine(*W, a, b, tRef);
		CCollisionInfo Info;
		const bool bHit = W->Phys_IntersectLine(a, b, SOLID, &Info);
		SCOPED_TRACE(testing::Message() << "segment " << i);
		ASSERT_EQ(bHit, iRef >= 0);
		if (bHit)
		{
			nHits++;
			EXPECT_NEAR(Info.m_Time, tRef, 1e-4f);
		}
		// From open space, the yes/no trace meets solid exactly when a face is crossed.
		if (W->Phys_GetMedium(a) & XW_MEDIUM_AIR)
		{
			nOpen++;
			EXPECT_EQ(W->Phys_IntersectLine(a, b, SOLID, nullptr), iRef >= 0);
		}
	}
	EXPECT_GT(nHits, 300);
	EXPECT_GT(nOpen, 300);
}

// ---------------------------------------------------------------------------------
// Worlds loaded from a file
// ---------------------------------------------------------------------------------
TEST(BSPPhys, LoadedWorldAndSubModel)
{
	NTestSupport::CBSPModelEnv Env;
	const CWorldDesc Desc = CWorldDesc::Standard();
	NWorldFixture::CWorldFixture World(Desc);
	TPtr<CXR_Model_BSP> spWorld = Env.Load(World);
	TPtr<CXR_Model_BSP> spSub = Env.Load(World, 1, spWorld);
	spWorld->Phys_Init(Unit(), nullptr, nullptr);

	// Random segments: the loaded world's nearest hits are those of every face tested.
	std::mt19937 Rng(6969);
	std::uniform_real_distribution<fp32> X(-40, 680), Y(-40, 300), Z(-40, 170);
	int nHits = 0;
	for (int i = 0; i < 500; i++)
	{
		const CVec3Dfp32 a(X(Rng), Y(Rng), Z(Rng)), b(X(Rng), Y(Rng), Z(Rng));
		fp32 tRef;
		const int iRef = NBSPPhysTest::BruteForceLine(*spWorld, a, b, tRef);
		CCollisionInfo Info;
		const bool bHit = spWorld->Phys_IntersectLine(a, b, SOLID, &Info);
		// The spline brush over room 0's floor is not a face: segments that meet it are
		// left out.
		if (bHit && Info.m_pSurface == nullptr)
			continue;
		ASSERT_EQ(bHit, iRef >= 0) << "segment " << i;
		if (bHit)
		{
			nHits++;
			EXPECT_NEAR(Info.m_Time, tRef, 1e-4f) << "segment " << i;
		}
	}
	EXPECT_GT(nHits, 50);

	// The sub-model: a solid box of 32 units in the middle of room 0, placed where the
	// world places it; its faces look out and are hit from the air around it.
	const CVec3Dfp32 Centre(128, 128, 64);
	const CMat4Dfp32 M = TurnedAndMoved();
	spSub->Phys_Init(M, nullptr, nullptr);
	CVec3Dfp32 a = Centre + CVec3Dfp32(0, 0, 50), b = Centre;
	a *= M;
	b *= M;
	CCollisionInfo Info;
	ASSERT_TRUE(spSub->Phys_IntersectLine(a, b, SOLID, &Info));
	EXPECT_NEAR(Info.m_Time, 34.0f / 50.0f, 1e-4f);
	CVec3Dfp32 Top = Centre + CVec3Dfp32(0, 0, 16);
	Top *= M;
	ExpectVec(Info.m_Pos, Top, 1e-2f);
	CVec3Dfp32 Inside = Centre;
	Inside *= M;
	EXPECT_EQ(spSub->Phys_GetMedium(Inside), SOLID);
	EXPECT_TRUE(spSub->Phys_IntersectSphere(Unit(), Inside + CVec3Dfp32(0, 0, 20), 5, SOLID, nullptr));
	EXPECT_FALSE(spSub->Phys_IntersectSphere(Unit(), Inside + CVec3Dfp32(0, 0, 30), 5, SOLID, nullptr));
}
