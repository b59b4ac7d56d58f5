// Spline brushes: copying, transforms and edits, and the line tests.
#include "SplineBrushTestSupport.h"
#include "SurfaceTestSupport.h"

#include "ConsoleScope.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "SurfaceContextScope.h"
#include "XRSurfaceContext.h"
#include "MRTC_Exception.h"
#include "TestSupport.h"
#include "XRCollisionInfo.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace NSplineTest;
using NTestSupport::CPutAside;
using NTestSupport::CSurfaceContextScope;

namespace
{
// Compares axis by axis, so _Eps bounds each component and not the distance between the two
// points. The checks are EXPECT, so one call can report three failures and the test still runs on.
void ExpectNear(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Eps = 1e-4f)
{
	EXPECT_NEAR(_a.x, _b.x, _Eps);
	EXPECT_NEAR(_a.y, _b.y, _Eps);
	EXPECT_NEAR(_a.z, _b.z, _Eps);
}

// An edge as its two end points and the handles that belong to them. On a straight edge both
// handles are twice the chord: from (0, 0, 0) to (64, 0, 0) they are (128, 0, 0).
struct CHermite
{
	CVec3Dfp32 P0, P1, H0, H1;
};

// Returns the edge's Hermite form by value, so a test can keep the state from before an edit that
// changes the brush in place.
CHermite HermiteOf(const CSplineBrush& _B, int _iEdge)
{
	CHermite h;
	_B.m_lEdges[_iEdge].GetHermite(h.P0, h.P1, h.H0, h.H1);
	return h;
}

// The offset sits in row 3 of a unit matrix, so points move by _t while directions, such as an
// edge's handles, stay as they are.
CMat4Dfp32 Translation(const CVec3Dfp32& _t)
{
	CMat4Dfp32 M;
	M.Unit();
	M.SetRow(3, _t);
	return M;
}

// A wall facing x (corners in the plane x = 0) with planar mapping of 64 texels a unit.
TPtr<CSplineBrush> MakePlanarWall()
{
	const CVec3Dfp32 lC[4] = {V(0, 0, 0), V(0, 128, 0), V(0, 128, 128), V(0, 0, 128)};
	const CVec3Dfp32 lB[4] = {V(16, 0, 0), V(0, 0, 0), V(16, 0, 0), V(0, 0, 0)};
	TPtr<CSplineBrush> spB = MakeQuad(lC, lB);
	spB->m_lFaces[0].SetMappingTypeBits(SPLINEBRUSH_MAPPING_PLANAR);
	// Entries 0 to 2 of m_Mapping now hold the first texture axis, 3 to 5 the second, and 6 and 7
	// the two offsets. The texture-lock test below relies on this layout.
	spB->Face_SetDefaultMapping(0, CVec2Dfp32(0, 0), CVec2Dfp32(64, 64), 0);
	spB->Update();
	return spB;
}

// A surface whose base key frame has the medium flags _Medium and the flag word _Flags.
TPtr<CXW_Surface> MakeSurface(int32 _Medium, uint32 _Flags = 0)
{
	// The sequence is added before GetBaseFrame is called, because the frame it returns is
	// dereferenced at once.
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	spSurf->m_lspSequences.Add(MakeSurfaceSequence({1.0f}));
	spSurf->GetBaseFrame()->m_Medium.m_MediumFlags = _Medium;
	spSurf->m_Flags = _Flags;
	return spSurf;
}
} // namespace

// ---------------------------------------------------------------------------------
// Copying and editing
// ---------------------------------------------------------------------------------
TEST(SplineBrushEdit, CopyTakesEverythingButTheStamp)
{
	TPtr<CSplineBrush> spA = MakeStrip(64, 32, 8);
	spA->m_Flags = 16;
	// A value other than -1, so that the copy's -1 shows the stamp was reset and not carried over.
	spA->m_RenderStamp = 99;
	spA->m_lSurfaceNames.Add(CStr("A"));
	spA->m_lSurfaceNames.Add(CStr("B"));
	spA->Update();
	TPtr<CSplineBrush> spB(new CSplineBrush);
	*spB = *spA;
	EXPECT_EQ(spB->m_Flags, 16);
	EXPECT_EQ(spB->m_RenderStamp, -1);
	EXPECT_EQ(spB->m_lFaces.Len(), 2);
	EXPECT_EQ(spB->m_lBoundNodes.Len(), spA->m_lBoundNodes.Len());
	// Nothing is shared: changing the copy leaves the original.
	spB->m_lVertices[0] = V(5, 5, 5);
	spB->m_lSurfaceNames.Add(CStr("C"));
	EXPECT_TRUE(spA->m_lVertices[0] == V(0, 0, 0));
	EXPECT_EQ(spA->m_lSurfaceNames.Len(), 2);
	// The copy constructor is checked besides the assignment. Two faces of four edges share one
	// edge, hence 2 * 4 - 1 = 7 edges.
	CSplineBrush C(*spA);
	EXPECT_EQ(C.m_lEdges.Len(), 7);
	ExpectBrushInvariants(C);
}

TEST(SplineBrushEdit, TranslationWithAndWithoutTextureLock)
{
	TPtr<CSplineBrush> spB = MakePlanarWall();
	const CHermite Before = HermiteOf(*spB, 0);
	// Saved by value, as Transform writes to the face's own mapping array.
	const fp32 lMapBefore[8] = {spB->m_lFaces[0].m_Mapping[0], spB->m_lFaces[0].m_Mapping[1],
		spB->m_lFaces[0].m_Mapping[2], spB->m_lFaces[0].m_Mapping[3], spB->m_lFaces[0].m_Mapping[4],
		spB->m_lFaces[0].m_Mapping[5], spB->m_lFaces[0].m_Mapping[6], spB->m_lFaces[0].m_Mapping[7]};
	EXPECT_NEAR(lMapBefore[5], -1.0f / 64, 1e-7f); // V = (0, 0, -1/64)
	// The last two arguments are snapping and texture lock. Both are off here, so only the
	// geometry may change.
	spB->Transform(Translation(V(0, 0, 64)), false, false);
	ExpectNear(spB->m_lVertices[2], V(0, 128, 192));
	const CHermite After = HermiteOf(*spB, 0);
	ExpectNear(After.P0, Before.P0 + V(0, 0, 64));
	ExpectNear(After.P1, Before.P1 + V(0, 0, 64));
	// A translation moves the ends of the curve but not the handles, since these are differences
	// and not positions.
	ExpectNear(After.H0, Before.H0);
	ExpectNear(After.H1, Before.H1);
	// Without the lock the offset stays, so the texture keeps its place in the world and the wall
	// slides through it.
	EXPECT_NEAR(spB->m_lFaces[0].m_Mapping[7], lMapBefore[7], 1e-6f);
	ExpectBrushInvariants(*spB);

	spB->Transform(Translation(V(0, 0, 64)), false, true);
	// With the lock the offset makes up for the move: 64 units along z change the second
	// coordinate by 64 * -1/64 = -1, so the offset grows by 1. The unlocked move before it left
	// the offset alone, so the saved value is still the right base.
	EXPECT_NEAR(spB->m_lFaces[0].m_Mapping[7], lMapBefore[7] + 1.0f, 1e-5f);
	// The first axis has no z part, so its offset needs no correction.
	EXPECT_NEAR(spB->m_lFaces[0].m_Mapping[6], lMapBefore[6], 1e-5f);
}

TEST(SplineBrushEdit, RotationsSnapOnlyWhenAxisAligned)
{
	// 10.005 lies slightly off the snapping grid, which makes it visible in the result whether
	// snapping took place.
	const CVec3Dfp32 lC[4] = {V(10.005f, 0, 0), V(20, 0, 0), V(20, 10, 0), V(10.005f, 10, 0)};
	for (fp32 Deg : {30.0f, 90.0f})
	{
		TPtr<CSplineBrush> spB = MakeQuad(lC);
		spB->Update();
		CMat4Dfp32 M;
		// The angle is given in turns, so 90 degrees is passed as 0.25.
		V(0, 0, 1).CreateAxisRotateMatrix(Deg / 360.0f, M);
		spB->Transform(M, true, false);
		const CVec3Dfp32 v = spB->m_lVertices[0];
		// A rotation about z keeps the distance from the z axis, so the check doesn't depend on
		// which way the matrix turns.
		const fp32 Len = std::sqrt(v.x * v.x + v.y * v.y);
		// Snapping is requested for both angles but applies only at 90 degrees: 10.005 becomes
		// exactly 10 there, and after 30 degrees the length is still 10.005.
		if (Deg == 90.0f)
			EXPECT_EQ(Len, 10.0f);
		else
			EXPECT_NEAR(Len, 10.005f, 1e-4f);
		ExpectBrushInvariants(*spB);
	}
}

TEST(SplineBrushEdit, SnapAndEdgeTangents)
{
	// Each coordinate goes to the nearest multiple of 8: 3 becomes 0, 13 becomes 16, 11 becomes 8
	// and -1 becomes 0. The 12 lies halfway between 8 and 16 and goes up to 16.
	const CVec3Dfp32 lC[4] = {V(3, 1, 0), V(13, -2, 0), V(12, 9, 0), V(-1, 11, 0)};
	TPtr<CSplineBrush> spB = MakeQuad(lC);
	spB->Snap(8);
	const CVec3Dfp32 lSnapped[4] = {V(0, 0, 0), V(16, 0, 0), V(16, 8, 0), V(0, 8, 0)};
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(spB->m_lVertices[i] == lSnapped[i]) << i;
	// Snapping must refit the edges as well: the end of edge 0 has to follow vertex 1 from (13,
	// -2, 0) to (16, 0, 0).
	const CHermite h = HermiteOf(*spB, 0);
	ExpectNear(h.P1, V(16, 0, 0), 1e-5f);
	ExpectBrushInvariants(*spB);

	// Read after Snap, so the differences below come from MoveEdgeTangents alone.
	const CHermite Before = HermiteOf(*spB, 1);
	// The first offset is added to the handle at the edge's start, the second to the one at its
	// end. The end points don't move.
	spB->MoveEdgeTangents(1, V(4, 0, 0.003f), V(0, 0, 2));
	const CHermite After = HermiteOf(*spB, 1);
	ExpectNear(After.H0, Before.H0 + V(4, 0, 0), 1e-4f); // 0.003 snaps away
	ExpectNear(After.H1, Before.H1 + V(0, 0, 2), 1e-4f);
	ExpectNear(After.P0, Before.P0, 1e-5f);
}

TEST(SplineBrushEdit, MovingAVertexTurnsTheHandles)
{
	for (bool bTurn : {true, false})
	{
		TPtr<CSplineBrush> spB(new CSplineBrush);
		spB->m_lVertices.Add(V(0, 0, 0));
		spB->m_lVertices.Add(V(64, 0, 0));
		spB->m_lVertices.Add(V(500, 500, 500)); // used by no edge
		// With no bulge the edge is straight, and both its handles start as (128, 0, 0).
		spB->AddEdge(0, 1, V(0, 0, 0));
		spB->Update();
		const CHermite Before = HermiteOf(*spB, 0);
		// The offset is relative: vertex 1 goes from (64, 0, 0) to (64, 64, 0), so the chord turns
		// by 45 degrees and grows from 64 to 64 * sqrt 2.
		spB->MoveVertex(1, V(0, 64, 0), bTurn);
		const CHermite After = HermiteOf(*spB, 0);
		ExpectNear(After.P1, V(64, 64, 0));
		ExpectNear(spB->m_lVertices[1], V(64, 64, 0));
		if (bTurn)
		{
			// 45 degrees about z and the factor sqrt 2: along the new chord, twice its length.
			ExpectNear(After.H0, V(128, 128, 0), 1e-3f);
			ExpectNear(After.H1, V(128, 128, 0), 1e-3f);
		}
		else
		{
			// Without turning, the handles remain (128, 0, 0) while the chord now points along (1,
			// 1, 0), so the edge becomes curved.
			ExpectNear(After.H0, Before.H0);
			ExpectNear(After.H1, Before.H1);
		}
		// A vertex no edge uses has no handles to turn. It must still move, and edge 0 must stay
		// where it is.
		spB->MoveVertex(2, V(1, 2, 3), true);
		ExpectNear(spB->m_lVertices[2], V(501, 502, 503));
		ExpectNear(HermiteOf(*spB, 0).P1, V(64, 64, 0));
	}
}

// ---------------------------------------------------------------------------------
// Line tests
// ---------------------------------------------------------------------------------
TEST(SplineBrushTrace, TriangleTestsBySide)
{
	const CVec3Dfp32 K0(0, 0, 0), K1(10, 0, 0), K2(0, 10, 0); // normal +z
	CVec3Dfp32 Hit;
	// Down through the triangle: det < 0 for this winding.
	EXPECT_TRUE(CSplineBrush::IntersectTriangle(K0, K1, K2, V(2, 2, 5), V(2, 2, -5), true, Hit));
	ExpectNear(Hit, V(2, 2, 0));
	EXPECT_TRUE(CSplineBrush::IntersectTriangle(K0, K1, K2, V(2, 2, -5), V(2, 2, 5), true, Hit));
	ExpectNear(Hit, V(2, 2, 0));
	// One-sided, the same line counts from one direction only. The test accepts either direction
	// and uses the result to choose the segments that follow.
	const bool bDown = CSplineBrush::IntersectTriangle(K0, K1, K2, V(2, 2, 5), V(2, 2, -5), false, Hit);
	const bool bUp = CSplineBrush::IntersectTriangle(K0, K1, K2, V(2, 2, -5), V(2, 2, 5), false, Hit);
	EXPECT_NE(bDown, bUp); // one-sided: only det >= 0.01
	// One-sided hits on the line beyond the segment count; two-sided ones do not.
	const CVec3Dfp32 p0 = bUp ? V(2, 2, -5) : V(2, 2, 5);
	// Starts on the side that hits and ends after one unit, 4 units short of the plane z = 0. Only
	// the one-sided test, which doesn't limit the hit to the segment, can find it.
	const CVec3Dfp32 p1 = bUp ? V(2, 2, -4) : V(2, 2, 4);
	EXPECT_TRUE(CSplineBrush::IntersectTriangle(K0, K1, K2, p0, p1, false, Hit));
	ExpectNear(Hit, V(2, 2, 0));
	EXPECT_FALSE(CSplineBrush::IntersectTriangle(K0, K1, K2, p0, p1, true, Hit));
	// In the plane: never.
	EXPECT_FALSE(CSplineBrush::IntersectTriangle(K0, K1, K2, V(-1, 1, 0), V(9, 1, 0), true, Hit));
	EXPECT_FALSE(CSplineBrush::IntersectTriangle(K0, K1, K2, V(-1, 1, 0), V(9, 1, 0), false, Hit));
	// Outside.
	EXPECT_FALSE(CSplineBrush::IntersectTriangle(K0, K1, K2, V(8, 8, 5), V(8, 8, -5), true, Hit));
	// Not-a-number ends hit nothing.
	EXPECT_FALSE(CSplineBrush::IntersectTriangle(K0, K1, K2, V(2, 2, std::nanf("")), V(2, 2, -5), true, Hit));
}

TEST(SplineBrushTrace, FaceAndBrushTraces)
{
	TPtr<CSplineBrush> spB = MakeDome(256, 256, 64);
	spB->Update();
	CVec3Dfp32 Hit;
	// Straight down through the middle.
	EXPECT_FALSE(spB->Face_TraceLine(0, V(128, 128, 100), V(128, 128, -100), Hit, true));
	// The face and brush traces return true when the line is clear and false when it is blocked,
	// the reverse of Phys_IntersectLine. Hit is set when the line is blocked.
	ExpectNear(Hit, spB->Face_EvalXYZ(0, 0.5f, 0.5f), 1.0f);
	// A segment leaving the surface from a point on it: the hit within 8 units is ignored.
	const CVec3Dfp32 OnSurface = spB->Face_EvalXYZ(0, 0.5f, 0.5f);
	EXPECT_TRUE(spB->Face_TraceLine(0, OnSurface, OnSurface + V(0, 0, 100), Hit, true));
	// Starts 0.5 above the surface and passes through it. The crossing lies within the 8 units
	// near the start, so the line still counts as clear.
	EXPECT_TRUE(spB->Face_TraceLine(0, OnSurface + V(0, 0, 0.5f), OnSurface - V(0, 0, 100), Hit, true));

	// The brush has only face 0, so a 7 left in place would show that the trace never wrote the
	// index.
	int iFace = 7;
	EXPECT_FALSE(spB->TraceLine(V(128, 128, 100), V(128, 128, -100), &iFace, &Hit));
	EXPECT_EQ(iFace, 0);
	// Both outputs are optional.
	EXPECT_FALSE(spB->TraceLine(V(128, 128, 100), V(128, 128, -100), nullptr, nullptr));
	// A segment far from the brush box: clear at once.
	EXPECT_TRUE(spB->TraceLine(V(1000, 0, 0), V(2000, 0, 0), &iFace, &Hit));
	// -1 is the result for a ray that hits nothing.
	EXPECT_EQ(spB->RayDistance(V(1000, 0, 0), V(1, 0, 0)), -1.0f);
	// One-sided: exactly one of the two directions is blocked.
	const bool bDown = spB->TraceLineOneSided(V(128, 128, 100), V(128, 128, -100), &iFace, &Hit);
	const bool bUp = spB->TraceLineOneSided(V(128, 128, -100), V(128, 128, 100), &iFace, &Hit);
	EXPECT_NE(bDown, bUp);
	// bDown is true when the way down is clear, so the blocked direction is then the one from
	// below. Start and Dir are chosen so that the one-sided queries below do hit.
	const CVec3Dfp32 Start = bDown ? V(128, 128, -100) : V(128, 128, 100);
	const CVec3Dfp32 Dir = bDown ? V(0, 0, 1) : V(0, 0, -1);
	// No distance is negative, so -5 would show that RayFace left the value unset.
	fp32 Dist = -5;
	EXPECT_EQ(spB->RayFace(Start, Dir, Dist), 0);
	EXPECT_NEAR(Dist, std::fabs(Start.z - OnSurface.z), 1.0f);
	EXPECT_NEAR(spB->RayDistance(Start, Dir), Dist, 1e-3f);
	// A surface with flag 0x01000000 is not hit by the one-sided traces.
	TPtr<CXW_Surface> spSurf = MakeSurface(1, 0x01000000);
	spB->m_lFaces[0].m_pSurface = spSurf;
	EXPECT_TRUE(spB->TraceLineOneSided(Start, Start + Dir * 300.0f, &iFace, &Hit));
	EXPECT_EQ(spB->RayFace(Start, Dir, Dist), -1);
	// The two-sided trace doesn't look at the flag, so the same segment is still blocked.
	EXPECT_FALSE(spB->TraceLine(Start, Start + Dir * 300.0f, &iFace, &Hit));
}

// Phys_IntersectLine returns true on a hit. The two parallel faces let the test tell the nearest
// hit from the first or last face in the list, by crossing them from both sides.
TEST(SplineBrushTrace, PhysicsQueriesKeepTheNearestHit)
{
	// Two faces above each other: z = 0 and z = 50, both drawn with a solid surface.
	TPtr<CSplineBrush> spB(new CSplineBrush);
	for (fp32 z : {0.0f, 50.0f})
	{
		// First index of this square's own vertices. Its edges are counted on from e in the same
		// way, so the second square doesn't refer to the first.
		const int v = spB->m_lVertices.Len();
		for (const CVec3Dfp32& c : {V(0, 0, z), V(100, 0, z), V(100, 100, z), V(0, 100, z)})
			spB->m_lVertices.Add(c);
		const int e = spB->m_lEdges.Len();
		// The mask closes the loop: for i = 3, (3 + 1) & 3 is 0, so the last edge returns to the
		// first corner.
		for (int i = 0; i < 4; i++)
			spB->AddEdge(v + i, v + ((i + 1) & 3), V(0, 0, 0));
		spB->AddFace(e, e + 1, e + 2, e + 3);
	}
	TPtr<CXW_Surface> spSolid = MakeSurface(0x1), spWater = MakeSurface(0x4);
	spB->m_lFaces[0].m_pSurface = spSolid;
	spB->m_lFaces[1].m_pSurface = spSolid;
	spB->Update();
	for (bool bDownward : {true, false})
	{
		const CVec3Dfp32 p0 = bDownward ? V(30, 40, 100) : V(30, 40, -100);
		const CVec3Dfp32 p1 = bDownward ? V(30, 40, -100) : V(30, 40, 100);
		CCollisionInfo Info;
		EXPECT_TRUE(spB->Phys_IntersectLine(p0, p1, 0x1, &Info));
		EXPECT_TRUE(Info.m_bIsValid);
		// The time is the fraction of the segment covered. Downward from z = 100, the face at 50
		// is reached after 50 of 200 units, 0.25. Upward from -100, the face at 0 comes first,
		// after 100 of 200, 0.5.
		EXPECT_NEAR(Info.m_Time, bDownward ? 0.25f : 0.5f, 1e-5f);
		ExpectNear(Info.m_Pos, V(30, 40, bDownward ? 50.0f : 0.0f));
		// The plane's normal follows the face (up), its distance that of p1.
		ExpectNear(Info.m_Plane.n, V(0, 0, 1), 1e-5f);
		EXPECT_NEAR(Info.m_Distance, Info.m_Plane.Distance(p1), 1e-3f);
		EXPECT_TRUE(spB->Phys_IntersectLine(p0, p1, 0x1, nullptr));
	}
	// A mask sharing no bit with the faces' mediums, a run without surface, and a
	// segment outside the brush box: no hit.
	EXPECT_FALSE(spB->Phys_IntersectLine(V(30, 40, 100), V(30, 40, -100), 0x4, nullptr));
	// With the upper face's medium outside the mask, the line passes it and reaches the lower face
	// at z = 0, after 100 of 200 units.
	spB->m_lFaces[1].m_pSurface = spWater;
	CCollisionInfo Info;
	EXPECT_TRUE(spB->Phys_IntersectLine(V(30, 40, 100), V(30, 40, -100), 0x1, &Info));
	EXPECT_NEAR(Info.m_Time, 0.5f, 1e-5f);
	// Neither face can match now: the lower has no surface and the upper has only medium 0x4.
	spB->m_lFaces[0].m_pSurface = nullptr;
	EXPECT_FALSE(spB->Phys_IntersectLine(V(30, 40, 100), V(30, 40, -100), 0x1, nullptr));
	// Restored, so that the next miss comes from the segment's position at x = 300 and not from a
	// missing surface.
	spB->m_lFaces[0].m_pSurface = spSolid;
	EXPECT_FALSE(spB->Phys_IntersectLine(V(300, 40, 100), V(300, 40, -100), 0x1, nullptr));
	// A face never updated has no bound tree.
	TPtr<CSplineBrush> spRaw = MakeUnitSquare();
	EXPECT_EQ(NTestSupport::MessageOf([&] { spRaw->Phys_FaceIntersectLine(0, V(0, 0, 1), V(0, 0, -1), nullptr); }),
		"No bounding calculated for face.");
}

// Checks the search through the bound tree against a plain loop over every cell of every face, for
// random segments. Both must agree on whether there is a hit and on its exact time.
TEST(SplineBrushTrace, NearestHitAgreesWithEveryCell)
{
	TPtr<CSplineBrush> spB = MakeStrip(200, 150, 60);
	TPtr<CXW_Surface> spSurf = MakeSurface(0x1);
	spB->m_lFaces[0].m_pSurface = spSurf;
	spB->m_lFaces[1].m_pSurface = spSurf;
	spB->Update();
	// The fixed seed repeats the same segments on each run, so a failing index i can be looked at
	// again.
	std::mt19937 Rng(146);
	std::uniform_real_distribution<fp32> X(-50, 450), Y(-50, 200), Z(-80, 120);
	int nHits = 0;
	for (int i = 0; i < 300; i++)
	{
		const CVec3Dfp32 p0(X(Rng), Y(Rng), Z(Rng)), p1(X(Rng), Y(Rng), Z(Rng));
		// Every cell's two triangles, two-sided, nearest time.
		fp32 BestT = 2.0f;
		for (int f = 0; f < spB->m_lFaces.Len(); f++)
		{
			// m_BoundLevels packs two subdivision levels: the low four bits for s, the rest for t.
			// A value of 0x23 gives a = 3 and b = 2, so 8 by 4 cells.
			const int a = spB->m_lFaces[f].m_BoundLevels & 15, b = spB->m_lFaces[f].m_BoundLevels >> 4;
			const fp32 ds = 1.0f / fp32(1 << a), dt = 1.0f / fp32(1 << b);
			for (int ci = 0; ci < (1 << a); ci++)
				for (int cj = 0; cj < (1 << b); cj++)
				{
					const fp32 s0 = ci * ds, t0 = cj * dt;
					// A, B, C and D are the cell's corners. The triangles A-C-B and B-C-D share
					// the diagonal from B to C, and this split must match the brush's own: the
					// other diagonal gives a different surface wherever the cell isn't flat.
					const CVec3Dfp32 A = spB->Face_EvalXYZ(f, s0, t0), B = spB->Face_EvalXYZ(f, s0 + ds, t0);
					const CVec3Dfp32 C = spB->Face_EvalXYZ(f, s0, t0 + dt), D = spB->Face_EvalXYZ(f, s0 + ds, t0 + dt);
					CVec3Dfp32 Hit;
					if (CSplineBrush::IntersectTriangle(A, C, B, p0, p1, true, Hit))
						BestT = std::min(BestT, Hit.Distance(p0) / p0.Distance(p1));
					if (CSplineBrush::IntersectTriangle(B, C, D, p0, p1, true, Hit))
						BestT = std::min(BestT, Hit.Distance(p0) / p0.Distance(p1));
				}
		}
		CCollisionInfo Info;
		const bool bHit = spB->Phys_IntersectLine(p0, p1, 0x1, &Info);
		// BestT starts at 2, above any time on the segment, so it stays above 1 when no triangle
		// is hit.
		EXPECT_EQ(bHit, BestT <= 1.0f) << i;
		if (bHit)
		{
			nHits++;
			// Compared without tolerance, so the loop has to use the same corner order and the
			// same quotient of distances as the brush. A formula that is equal only on paper can
			// differ in the last bit.
			EXPECT_EQ(Info.m_Time, BestT) << i;
		}
	}
	// Keeps the test from passing on misses alone.
	EXPECT_GT(nHits, 30);
}

// ---------------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------------
namespace
{
TPtr<CSizedSurface> SizedSurface(const char* _pName, fp32 _w, fp32 _h)
{
	TPtr<CSizedSurface> spSurf = new CSizedSurface;
	spSurf->m_Name = _pName;
	spSurf->m_Size = CVec3Dfp32(_w, _h, 256);
	return spSurf;
}

// Two faces named "X" and "Y" whose second coordinates have scales 5.
TPtr<CSplineBrush> NamedStrip()
{
	TPtr<CSplineBrush> spB = MakeStrip(64, 32, 4);
	spB->m_lSurfaceNames.Add(CStr("X"));
	spB->m_lSurfaceNames.Add(CStr("Y"));
	// 5 is neither 1 nor the inverse of a size used below, so an untouched scale can be told from
	// a written one.
	for (int i = 0; i < 2; i++)
		spB->m_lFaces[i].m_LMMapping[0] = spB->m_lFaces[i].m_LMMapping[1] = 5.0f;
	return spB;
}
} // namespace

TEST(SplineBrushEdit, SetSurfaceNamesTheFacesAndScalesTheSecondCoordinates)
{
	NTextureTest::CContextScope TC;
	TPtr<CSizedSurface> spWall = SizedSurface("WALL", 128, 64);
	TPtr<CSplineBrush> spB = NamedStrip();
	{
		// The context is hidden only within these braces. SetSurface must then leave both name and
		// surface alone.
		CPutAside NoContext("SYSTEM.SURFACECONTEXT");
		spB->SetSurface(spWall.Get(), -1);
		EXPECT_STREQ(spB->GetSurfaceName(0).Str(), "X") << "nothing changes without the surface context";
		EXPECT_EQ(spB->Face_GetSurface(0), nullptr);
	}
	CSurfaceContextScope SC;
	spB->SetSurface(spWall.Get(), 1);
	EXPECT_STREQ(spB->GetSurfaceName(0).Str(), "X");
	EXPECT_EQ(spB->Face_GetSurface(0), nullptr);
	EXPECT_EQ(spB->m_lFaces[0].m_LMMapping[0], 5.0f);
	EXPECT_STREQ(spB->GetSurfaceName(1).Str(), "WALL");
	EXPECT_EQ(spB->Face_GetSurface(1), spWall.Get());
	// Each scale is the inverse of the surface's size: 1/128 for the width and 1/64 for the
	// height.
	EXPECT_FLOAT_EQ(spB->m_lFaces[1].m_LMMapping[0], 1.0f / 128);
	EXPECT_FLOAT_EQ(spB->m_lFaces[1].m_LMMapping[1], 1.0f / 64);

	// Every face; a surface without a texture to measure gives scales 1.
	TPtr<CSizedSurface> spBare = SizedSurface("BARE", 0, 0);
	// Leaving out the index means every face, so face 1 also loses the name and scales it got from
	// "WALL".
	spB->SetSurface(spBare.Get());
	for (int i = 0; i < 2; i++)
	{
		EXPECT_STREQ(spB->GetSurfaceName(i).Str(), "BARE");
		EXPECT_EQ(spB->Face_GetSurface(i), spBare.Get());
		EXPECT_EQ(spB->m_lFaces[i].m_LMMapping[0], 1.0f);
		EXPECT_EQ(spB->m_lFaces[i].m_LMMapping[1], 1.0f);
	}

	// Names missing for some face: the range error, and no face changed.
	TPtr<CSplineBrush> spShort = MakeStrip(64, 32, 4);
	// One name for two faces: face 0 could be changed, face 1 could not. The missing name must be
	// noticed before face 0 is touched.
	spShort->m_lSurfaceNames.Add(CStr("X"));
	EXPECT_THROW(spShort->SetSurface(spWall.Get()), CCException);
	EXPECT_STREQ(spShort->GetSurfaceName(0).Str(), "X");
	EXPECT_EQ(spShort->Face_GetSurface(0), nullptr);
	EXPECT_THROW(spShort->SetSurface(spWall.Get(), 1), CCException);
}

TEST(SplineBrushEdit, InitSurfacesFindsTheFacesSurfacesByName)
{
	NTextureTest::CContextScope TC;
	CSurfaceContextScope SC;
	TList_Vector<spCXW_Surface> lspSurfaces;
	lspSurfaces.Add(spCXW_Surface(SizedSurface("X", 32, 16).Get()));
	SC->AddSurfaceList(lspSurfaces);
	// Looked up through the context, as InitSurfaces does its search there by name too.
	CXW_Surface* pX = SC->GetSurface(SC->GetSurfaceID("X"));
	ASSERT_TRUE(pX);

	TPtr<CSplineBrush> spB = NamedStrip();
	spB->m_lSurfaceNames[0] = "x"; // names are compared ignoring case
	// Face 1 starts with a surface although its name "Y" is unknown, so the null pointer expected
	// below shows that InitSurfaces clears old pointers.
	spB->m_lFaces[1].m_pSurface = pX;
	spB->InitSurfaces(SC.m_spSC);
	EXPECT_EQ(spB->Face_GetSurface(0), pX);
	EXPECT_FLOAT_EQ(spB->m_lFaces[0].m_LMMapping[0], 1.0f / 32);
	EXPECT_FLOAT_EQ(spB->m_lFaces[0].m_LMMapping[1], 1.0f / 16);
	EXPECT_EQ(spB->Face_GetSurface(1), nullptr) << "\"Y\" is not registered";
	EXPECT_EQ(spB->m_lFaces[1].m_LMMapping[0], 1.0f);
	EXPECT_EQ(spB->m_lFaces[1].m_LMMapping[1], 1.0f);
	EXPECT_STREQ(spB->GetSurfaceName(0).Str(), "x") << "the names stay as they are";

	// Faces without names (compiled worlds name surfaces by index) get none.
	TPtr<CSplineBrush> spUnnamed = MakeStrip(64, 32, 4);
	// Set beforehand for the same reason: without a name the old pointer must go, and the scale
	// must fall from its old value to 1.
	spUnnamed->m_lFaces[0].m_pSurface = pX;
	spUnnamed->InitSurfaces(SC.m_spSC);
	EXPECT_EQ(spUnnamed->Face_GetSurface(0), nullptr);
	EXPECT_EQ(spUnnamed->m_lFaces[0].m_LMMapping[0], 1.0f);
}
