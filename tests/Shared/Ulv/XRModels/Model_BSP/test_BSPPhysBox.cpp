// The BSP model's swept-box query and its potential-collision collection, on fixture
// worlds (two air rooms 0-256 and 256-512 along x, 256 deep, 128 high) and on small
// hand-made models; the debug drawing through a capture context; random boxes checked
// against every face's triangles.
#include "BSPPhysTestSupport.h"
#include "WBSPPhys.h"
#include "XRPhysOBB.h"
#include "XRPotColSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <set>

using NBSPPhysTest::CPhysWorld;
using NBSPPhysTest::ExpectVec;
using NBSPPhysTest::SharedFaceModel;
using NBSPPhysTest::SOLID;
using NBSPPhysTest::TurnedAndMoved;
using NBSPPhysTest::Unit;
using NTestSupport::CRenderEnv;
using NWorldFixture::CWorldDesc;

namespace
{
CPhysOBB AxisBox(const CVec3Dfp32& _C, fp32 _e)
{
	CPhysOBB B;
	B.m_C = _C;
	B.m_A[0] = CVec3Dfp32(1, 0, 0);
	B.m_A[1] = CVec3Dfp32(0, 1, 0);
	B.m_A[2] = CVec3Dfp32(0, 0, 1);
	B.m_E = CVec3Dfp32(_e, _e, _e);
	return B;
}

CMat4Dfp32 BoxMatrix(const CPhysOBB& _B)
{
	CMat4Dfp32 M = Unit();
	for (int r = 0; r < 3; r++)
		M.SetRow(r, _B.m_A[r]);
	M.SetRow(3, _B.m_C);
	return M;
}

// The nearest contact of the box moving _B0 -> _B1 over the triangles of every physical
// face's physics polygon, each tested on its own.
bool BruteForceBox(CXR_Model_BSP& _M, const CPhysOBB& _B0, const CPhysOBB& _B1, CCollisionInfo& _Best)
{
	_Best.m_bIsValid = 0;
	for (int f = 0; f < _M.m_lFaces.Len(); f++)
	{
		const CBSP_Face& Face = _M.m_lFaces[f];
		if (!(Face.m_Flags & XW_FACE_PHYSICAL))
			continue;
		const uint16* piV = &_M.m_liVertices[Face.GetPhysStart()];
		for (int i = 2; i < Face.GetPhysCount(); i++)
		{
			CCollisionInfo Work;
			if (Phys_IntersectOBB_Triangle(_M.m_lVertices[piV[0]], _M.m_lVertices[piV[i - 1]], _M.m_lVertices[piV[i]],
					_B0, _B1, false, &Work))
				BSPPhys_TakeNearer(_Best, Work, true);
		}
	}
	return _Best.m_bIsValid;
}

// The wire colours the capture context recorded, one entry per wire.
std::multiset<uint32> WireColours(CRenderContextCapture& _RC)
{
	std::multiset<uint32> l;
	TPtr<CCaptureBuffer> spBuffer = _RC.GetCaptureBuffer();
	for (int i = 0; i < spBuffer->GetNumOps(); i++)
	{
		if (spBuffer->GetOp(i).m_Opcode != CAPTURE_OP_WIRE)
			continue;
		uint32 Colour;
		memcpy(&Colour, spBuffer->GetOpData(i) + 24, 4);
		l.insert(Colour);
	}
	return l;
}

// A set whose query box is _Box.
CPotColSet SetAround(const CBox3Dfp32& _Box)
{
	CPotColSet Set;
	Set.SetBox(_Box);
	return Set;
}

void ExpectNoTagsLeft(CXR_Model_BSP& _M)
{
	EXPECT_EQ(CXR_Model_BSP::ms_nFaceTagged, 0);
	for (int i = 0; i < _M.m_lFaceTagBits.Len(); i++)
		ASSERT_EQ(_M.m_lFaceTagBits[i], 0) << "tag byte " << i;
}
} // namespace

// ---------------------------------------------------------------------------------
// Box query
// ---------------------------------------------------------------------------------
TEST(BSPPhysBox, BoxIntoAWallAndPlaced)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	// The end box reaches 4 units into the wall x = 0 (a box that passed through it
	// entirely would meet no face at its end).
	const CPhysOBB B0 = AxisBox(CVec3Dfp32(50, 100, 50), 8), B1 = AxisBox(CVec3Dfp32(4, 100, 50), 8);
	CCollisionInfo Info;
	ASSERT_TRUE(W->Phys_IntersectBox(B0, B1, SOLID, &Info));
	ASSERT_TRUE(Info.m_bIsValid);
	ExpectVec(Info.m_Plane.n, CVec3Dfp32(1, 0, 0), 1e-5f);
	EXPECT_NEAR(Info.m_Time, 42.0f / 46.0f, 0.02f) << "contact when the box's side reaches x = 0";
	EXPECT_NE(Info.m_pSurface, nullptr);
	EXPECT_TRUE(W->Phys_IntersectBox(B0, B1, SOLID, nullptr));
	// Stopping short of the wall: free.
	const CPhysOBB Short = AxisBox(CVec3Dfp32(10, 100, 50), 8);
	EXPECT_FALSE(W->Phys_IntersectBox(B0, Short, SOLID, &Info));
	EXPECT_FALSE(Info.m_bIsValid);
	EXPECT_FALSE(W->Phys_IntersectBox(B0, Short, SOLID, nullptr));

	// The placed model gives the same contact, turned and moved.
	CCollisionInfo Ref;
	ASSERT_TRUE(W->Phys_IntersectBox(B0, B1, SOLID, &Ref));
	const CMat4Dfp32 M = TurnedAndMoved();
	W->Phys_Init(M, nullptr, nullptr);
	CPhysOBB P0, P1;
	B0.Transform(M, P0);
	B1.Transform(M, P1);
	ASSERT_TRUE(W->Phys_IntersectBox(P0, P1, SOLID, &Info));
	EXPECT_NEAR(Info.m_Time, Ref.m_Time, 1e-4f);
	CPlane3Dfp32 Plane = Ref.m_Plane;
	Plane.Transform(M);
	ExpectVec(Info.m_Plane.n, Plane.n, 1e-5f);
	CVec3Dfp32 Pos = Ref.m_Pos;
	Pos *= M;
	ExpectVec(Info.m_Pos, Pos, 1e-2f);
	ExpectVec(Info.m_LocalPos, Ref.m_LocalPos, 1e-2f);
}

TEST(BSPPhysBox, BoxEndingInSolidWithoutAFace)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	CCollisionInfo Info;
	EXPECT_TRUE(W->Phys_IntersectBox(
		AxisBox(CVec3Dfp32(100, 100, -100), 4), AxisBox(CVec3Dfp32(100, 100, -120), 4), SOLID, &Info));
	EXPECT_FALSE(Info.m_bIsValid);
	EXPECT_FALSE(W->Phys_IntersectBox(
		AxisBox(CVec3Dfp32(100, 100, -100), 4), AxisBox(CVec3Dfp32(100, 100, -120), 4), XW_MEDIUM_LIQUID, &Info));
	// Degenerate boxes: a zero-size box, a zero move and NaN corners answer something.
	EXPECT_FALSE(W->Phys_IntersectBox(
		AxisBox(CVec3Dfp32(100, 100, 50), 0), AxisBox(CVec3Dfp32(100, 100, 60), 0), SOLID, &Info));
	EXPECT_FALSE(W->Phys_IntersectBox(
		AxisBox(CVec3Dfp32(100, 100, 50), 4), AxisBox(CVec3Dfp32(100, 100, 50), 4), SOLID, &Info));
	const fp32 Nan = std::numeric_limits<fp32>::quiet_NaN();
	W->Phys_IntersectBox(AxisBox(CVec3Dfp32(Nan, 100, 50), 4), AxisBox(CVec3Dfp32(100, 100, 50), 4), SOLID, &Info);
}

TEST(BSPPhysBox, RandomBoxesMatchEveryFaceTriangle)
{
	CRenderEnv Env;
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.AddRoom(CVec3Dfp32(0, 256, 0), CVec3Dfp32(256, 384, 160));
	CPhysWorld W(Desc);
	std::mt19937 Rng(1969);
	std::uniform_real_distribution<fp32> U(0, 1);
	int nHits = 0;
	for (int i = 0; i < 400; i++)
	{
		CPhysOBB B0 = AxisBox(CVec3Dfp32(20 + 470 * U(Rng), 20 + 340 * U(Rng), 10 + 100 * U(Rng)), 2 + 10 * U(Rng));
		const fp32 a = 6.2831853f * U(Rng);
		B0.m_A[0] = CVec3Dfp32(std::cos(a), std::sin(a), 0);
		B0.m_A[1] = CVec3Dfp32(-std::sin(a), std::cos(a), 0);
		CPhysOBB B1 = B0;
		B1.m_C += CVec3Dfp32(U(Rng) - 0.5f, U(Rng) - 0.5f, U(Rng) - 0.5f) * 200.0f;
		CCollisionInfo Info, Ref;
		const bool bRef = BruteForceBox(*W, B0, B1, Ref);
		W->Phys_IntersectBox(B0, B1, SOLID, &Info);
		SCOPED_TRACE(testing::Message() << "box " << i);
		ASSERT_EQ(bool(Info.m_bIsValid), bRef);
		if (bRef)
		{
			nHits++;
			EXPECT_NEAR(Info.m_Time, Ref.m_Time, 1e-4f);
		}
	}
	EXPECT_GT(nHits, 50);
}

TEST(BSPPhysBox, SplineBrushCandidatesAreDrawnThroughTheDebugContext)
{
	CRenderEnv Env;
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.m_bSplineBrush = true;
	CPhysWorld W(Desc);
	NTestSupport::CCaptureScene Capture;
	ASSERT_TRUE(Capture.m_spRC);
	TPtr<CRenderContextCapture> spRC = Capture.m_spRC;
	const CBox3Dfp32 BrushBox = W->m_lspSplineBrushes[0]->m_BoundBox;

	// Dropping onto the patch: the brush's box in the overlap colour, its cells, and a
	// contact on the brush's surface above the floor.
	auto Drop = [&](fp32 _zBottom, CRenderContext* _pRC, CCollisionInfo* _pInfo) {
		spRC->GetCaptureBuffer()->Clear();
		W->Phys_Init(Unit(), nullptr, _pRC);
		const CPhysOBB B0 = AxisBox(CVec3Dfp32(128, 128, _zBottom + 4 + 20), 4);
		const CPhysOBB B1 = AxisBox(CVec3Dfp32(128, 128, _zBottom + 4), 4);
		const bool bHit = W->Phys_IntersectBox(B0, B1, SOLID, _pInfo);
		EXPECT_EQ(CXR_Model_BSP::PhysState().m_pDebugRC, nullptr) << "the query lets the context go";
		return bHit;
	};
	CCollisionInfo Info;
	ASSERT_TRUE(Drop(BrushBox.m_Min.z, spRC, &Info));
	EXPECT_TRUE(Info.m_bIsValid);
	EXPECT_GT(Info.m_Pos.z, 16.0f);
	EXPECT_EQ(Info.m_pSurface, W->m_lspSurfaces[int(W->m_lspSplineBrushes[0]->m_lFaces[0].m_iSurface)].Get());
	std::multiset<uint32> Colours = WireColours(*spRC);
	EXPECT_EQ(Colours.count(0xff300030), 12u) << "the brush box's twelve edges";
	EXPECT_GT(Colours.count(0xff006060), 0u) << "the cells";
	EXPECT_EQ(Colours.count(0xff003000), 0u);

	// Stopping 0.5 above the brush's box still makes it a candidate (the query box grows
	// by one unit); 1.5 above it is drawn as a non-overlapping brush and no cell.
	EXPECT_FALSE(Drop(BrushBox.m_Max.z + 0.5f, spRC, &Info));
	EXPECT_EQ(WireColours(*spRC).count(0xff300030), 12u);
	EXPECT_FALSE(Drop(BrushBox.m_Max.z + 1.5f, spRC, &Info));
	Colours = WireColours(*spRC);
	EXPECT_EQ(Colours.count(0xff003000), 12u);
	EXPECT_EQ(Colours.count(0xff300030), 0u);
	EXPECT_EQ(Colours.count(0xff006060), 0u);

	// Without a debug context nothing is drawn.
	ASSERT_TRUE(Drop(BrushBox.m_Min.z, nullptr, &Info));
	EXPECT_TRUE(WireColours(*spRC).empty());

	// One face's physics polygon as a loop, only with a context.
	spRC->GetCaptureBuffer()->Clear();
	W->Phys_Init(Unit(), nullptr, spRC);
	W->Phys_DebugRenderFace(0, Unit(), 0xff123456);
	EXPECT_EQ(WireColours(*spRC).count(0xff123456), size_t(W->m_lFaces[0].GetPhysCount()));
	W->Phys_Init(Unit(), nullptr, nullptr);
	spRC->GetCaptureBuffer()->Clear();
	W->Phys_DebugRenderFace(0, Unit(), 0xff123456);
	EXPECT_TRUE(WireColours(*spRC).empty());
}

// ---------------------------------------------------------------------------------
// Potential-collision collection
// ---------------------------------------------------------------------------------
TEST(BSPPhysPCS, SharedFaceOnceFiveCornersThreeTrianglesNoTagLeft)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spM = SharedFaceModel();
	// A box over both floors, reaching both leaves.
	CPotColSet Set = SetAround(CBox3Dfp32(CVec3Dfp32(-12, -12, -21), CVec3Dfp32(12, 17, 1)));
	spM->CollectPCS(7, &Set, 42, SOLID);
	EXPECT_EQ(Set.m_nFaces, 2 + 3) << "the shared quad once, the five-cornered face as three triangles";
	for (int i = 0; i < Set.m_nFaces; i++)
	{
		EXPECT_EQ(Set.m_lFaceTags[i], 7);
		EXPECT_EQ(Set.m_lFaceIDs[i], 42);
		EXPECT_EQ(Set.m_lpFaceSurfaces[i], spM->m_lspSurfaces[0].Get());
	}
	// The fan (V0, V1, V2), (V0, V2, V3), (V0, V3, V4) of face 1.
	ExpectVec(Set.m_lFaceVertices[2][0], CVec3Dfp32(-10, -10, -20));
	ExpectVec(Set.m_lFaceVertices[4][2], CVec3Dfp32(10, -10, -20));
	ExpectNoTagsLeft(*spM);
	EXPECT_FALSE(Set.m_bIsInside);

	// A box near the five-cornered face's top corner: only the two fan triangles whose
	// corners reach it are offered.
	CPotColSet Corner = SetAround(CBox3Dfp32(CVec3Dfp32(-1, 12, -21), CVec3Dfp32(1, 14, -19)));
	spM->CollectPCS(1, &Corner, 1, SOLID);
	EXPECT_EQ(Corner.m_nFaces, 2);
	ExpectNoTagsLeft(*spM);

	// Every corner more than 0.001 in front of both floors: nothing.
	CPotColSet Above = SetAround(CBox3Dfp32(CVec3Dfp32(-5, -5, 0.01f), CVec3Dfp32(5, 5, 8)));
	spM->CollectPCS(1, &Above, 1, SOLID);
	EXPECT_EQ(Above.m_nFaces, 0);
	// The mask must select the face's medium.
	CPotColSet Liquid = SetAround(CBox3Dfp32(CVec3Dfp32(-12, -12, -21), CVec3Dfp32(12, 17, 1)));
	spM->CollectPCS(1, &Liquid, 1, XW_MEDIUM_LIQUID);
	EXPECT_EQ(Liquid.m_nFaces, 0);
	ExpectNoTagsLeft(*spM);
}

TEST(BSPPhysPCS, InsideFlagWithoutFacesAndPlacement)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	CPotColSet Solid = SetAround(CBox3Dfp32(CVec3Dfp32(90, 90, -60), CVec3Dfp32(110, 110, -40)));
	W->CollectPCS(1, &Solid, 1, SOLID);
	EXPECT_TRUE(Solid.m_bIsInside);
	EXPECT_EQ(Solid.m_nFaces, 0);
	CPotColSet Free = SetAround(CBox3Dfp32(CVec3Dfp32(90, 90, 40), CVec3Dfp32(110, 110, 60)));
	W->CollectPCS(1, &Free, 1, SOLID);
	EXPECT_FALSE(Free.m_bIsInside);
	EXPECT_EQ(Free.m_nFaces, 0);

	// Placed: the corner by the floor and two walls gives world-space triangles that lie
	// on the moved planes.
	const CMat4Dfp32 M = TurnedAndMoved();
	W->Phys_Init(M, nullptr, nullptr);
	CBox3Dfp32 Local(CVec3Dfp32(-5, -5, -5), CVec3Dfp32(5, 5, 5)), World;
	Local.Transform(M, World);
	CPotColSet Corner = SetAround(World);
	W->CollectPCS(1, &Corner, 1, SOLID);
	EXPECT_EQ(Corner.m_nFaces >= 3, true);
	for (int i = 0; i < Corner.m_nFaces; i++)
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(Corner.m_lFacePlanes[i].Distance(Corner.m_lFaceVertices[i][k]), 0.0f, 1e-2f);
	EXPECT_TRUE(Corner.m_bIsInside) << "the centre (0, 0, 0) lies in the solid corner";
	ExpectNoTagsLeft(*W);
}

TEST(BSPPhysPCS, CollideBoxOverTheSetMatchesTheBoxQuery)
{
	CRenderEnv Env;
	CPhysWorld W(CWorldDesc::TwoRooms());
	for (const CMat4Dfp32& M : {Unit(), TurnedAndMoved()})
	{
		W->Phys_Init(M, nullptr, nullptr);
		CPhysOBB B0 = AxisBox(CVec3Dfp32(50, 100, 50), 8), B1 = AxisBox(CVec3Dfp32(3, 80, 30), 8);
		B0.Transform(M, B0);
		B1.Transform(M, B1);
		CCollisionInfo Ref;
		ASSERT_TRUE(W->Phys_IntersectBox(B0, B1, SOLID, &Ref));
		ASSERT_TRUE(Ref.m_bIsValid);

		CBox3Dfp32 Query, End;
		B0.GetBoundBox(Query);
		B1.GetBoundBox(End);
		Query.Expand(End.m_Min);
		Query.Expand(End.m_Max);
		CPotColSet Set = SetAround(Query);
		W->CollectPCS(1, &Set, 5, SOLID);
		ASSERT_GT(Set.m_nFaces, 0);
		CCollisionInfo Results[4];
		const CBox3Dfp32 Size(-B0.m_E, B0.m_E);
		ASSERT_EQ(Set.CollideBox(BoxMatrix(B0), BoxMatrix(B1), Size, Results, 4), 1);
		EXPECT_NEAR(Results[0].m_Time, Ref.m_Time, 1e-4f);
		ExpectVec(Results[0].m_Plane.n, Ref.m_Plane.n, 1e-4f);
		EXPECT_NEAR(Results[0].m_Plane.d, Ref.m_Plane.d, 1e-2f);
		EXPECT_EQ(Results[0].m_iObject, 5);
	}
}

TEST(BSPPhysPCS, StructureLeafAddsTheSplineBrushCells)
{
	CRenderEnv Env;
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.m_bSplineBrush = true;
	CPhysWorld W(Desc);
	const CBox3Dfp32 BrushBox = W->m_lspSplineBrushes[0]->m_BoundBox;
	// The walk itself adds only BSP faces: none around the middle of the patch.
	const CBox3Dfp32 Around(CVec3Dfp32(120, 120, BrushBox.m_Min.z - 2), CVec3Dfp32(136, 136, BrushBox.m_Max.z + 2));
	CPotColSet Walk = SetAround(Around);
	W->CollectPCS(2, &Walk, 9, SOLID);
	EXPECT_EQ(Walk.m_nFaces, 0);

	CPotColSet Set = SetAround(Around);
	W->CollectPCS_Begin(2, &Set, 9, SOLID);
	W->CollectPCS_IsStructureLeaf(0);
	ASSERT_GT(Set.m_nFaces, 0);
	for (int i = 0; i < Set.m_nFaces; i++)
	{
		EXPECT_EQ(Set.m_lFaceTags[i], 2);
		EXPECT_EQ(Set.m_lFaceIDs[i], 9);
		EXPECT_EQ(Set.m_lpFaceSurfaces[i], W->m_lspSurfaces[int(W->m_lspSplineBrushes[0]->m_lFaces[0].m_iSurface)].Get());
		EXPECT_NEAR(Set.m_lFacePlanes[i].n.Length(), 1.0f, 1e-4f);
	}
	// The other room's leaf files no brush; a box off the patch adds nothing.
	CPotColSet Other = SetAround(Around);
	W->CollectPCS_Begin(2, &Other, 9, SOLID);
	W->CollectPCS_IsStructureLeaf(1);
	EXPECT_EQ(Other.m_nFaces, 0);
	CPotColSet Off = SetAround(CBox3Dfp32(CVec3Dfp32(4, 4, 60), CVec3Dfp32(12, 12, 70)));
	W->CollectPCS_Begin(2, &Off, 9, SOLID);
	W->CollectPCS_IsStructureLeaf(0);
	EXPECT_EQ(Off.m_nFaces, 0);
}
