// The precise trace's copy of the leaves' faces (CBSP_PhysLeafFaces): records follow
// the face-index list (a face listed in two leaves has two), large polygons keep every
// corner, the copy follows replaced lists, and bad indices give faces no line hits.
#include "BSPPhysTestSupport.h"
#include "WBSPPhys.h"
#include "WBSPPhysLeaf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using NBSPPhysTest::SharedFaceModel;
using NBSPPhysTest::SOLID;
using NTestSupport::CRenderEnv;

namespace
{
bool SameBits(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	return memcmp(&_a, &_b, sizeof(CVec3Dfp32)) == 0;
}

// The corners of record _i as a list.
std::vector<CVec3Dfp32> RecordCorners(const CBSP_PhysLeafFaces& _L, int _i)
{
	const CBSP_PhysLeafFace& R = _L.Faces()[_i];
	const CVec3Dfp32* pC = CBSP_PhysLeafFaces::EntryCorners(_L.Corners(), _i, R.m_nCorners);
	return std::vector<CVec3Dfp32>(pC, pC + R.m_nCorners);
}

// The corners of face _iFace's physics polygon as a list.
std::vector<CVec3Dfp32> PolygonCorners(const CXR_Model_BSP& _M, int _iFace)
{
	const uint16* piV;
	int nV;
	_M.Phys_GetPolygon(_iFace, piV, nV);
	std::vector<CVec3Dfp32> l;
	for (int v = 0; v < nV; v++)
		l.push_back(_M.m_lVertices[piV[v]]);
	return l;
}

void ExpectSameCorners(const std::vector<CVec3Dfp32>& _l, const std::vector<CVec3Dfp32>& _Want)
{
	ASSERT_EQ(_l.size(), _Want.size());
	for (size_t i = 0; i < _l.size(); i++)
		EXPECT_TRUE(SameBits(_l[i], _Want[i])) << "corner " << i;
}

// A vertical segment from z = 10 to z = -30 at (x, y).
bool Down(CXR_Model_BSP& _M, fp32 _x, fp32 _y, CCollisionInfo& _Info)
{
	return _M.Phys_IntersectLine(CVec3Dfp32(_x, _y, 10), CVec3Dfp32(_x, _y, -30), SOLID, &_Info);
}
} // namespace

// SharedFaceModel: face 0 (the quad at z = 0) is entry 0 (front leaf, x > 0) and entry 1
// (back leaf); face 1 (five corners, z = -20) is entry 2.
TEST(BSPPhysLeaf, RecordsFollowTheFaceIndexList)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spM = SharedFaceModel();
	CXR_Model_BSP& M = *spM;
	const CBSP_PhysLeafFaces& L = M.Phys_LeafFaces();
	ASSERT_EQ(L.NumFaces(), 3);
	const int lWantFace[3] = {0, 0, 1};
	for (int e = 0; e < 3; e++)
	{
		SCOPED_TRACE(e);
		const CBSP_PhysLeafFace& R = L.Faces()[e];
		const CBSP_Face& Face = M.m_lFaces[lWantFace[e]];
		EXPECT_EQ(R.m_iPlane, Face.m_iPlane);
		EXPECT_EQ(R.m_iMedium, Face.m_iMedium);
		EXPECT_EQ(R.m_iSurface, Face.m_iSurface);
		ExpectSameCorners(RecordCorners(L, e), PolygonCorners(M, lWantFace[e]));
	}
	// Quads in their entries' slots; the five corners after the slots.
	const int SLOT = CBSP_PhysLeafFaces::SLOT_CORNERS;
	EXPECT_EQ(CBSP_PhysLeafFaces::EntryCorners(L.Corners(), 0, 4), L.Corners());
	EXPECT_EQ(CBSP_PhysLeafFaces::EntryCorners(L.Corners(), 1, 4), L.Corners() + SLOT);
	EXPECT_GE(CBSP_PhysLeafFaces::EntryCorners(L.Corners(), 2, 5), L.Corners() + 3 * SLOT);

	// The shared quad is hit from both leaves; the five-cornered face near its fifth
	// corner (0, 15), which lies beyond the quad.
	CCollisionInfo Info;
	for (fp32 x : {5.0f, -5.0f})
	{
		ASSERT_TRUE(Down(M, x, 5, Info)) << x;
		EXPECT_NEAR(Info.m_Pos.z, 0.0f, 1e-4f);
		EXPECT_NEAR(Info.m_Time, 0.25f, 1e-6f);
	}
	ASSERT_TRUE(Down(M, -1, 12, Info));
	EXPECT_NEAR(Info.m_Pos.z, -20.0f, 1e-4f);
	EXPECT_NEAR(Info.m_Time, 0.75f, 1e-6f);
	EXPECT_FALSE(Down(M, -1, 14.9f, Info)) << "outside the edge (-10, 10) - (0, 15)";
}

TEST(BSPPhysLeaf, FollowsReplacedLists)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spM = SharedFaceModel();
	CXR_Model_BSP& M = *spM;
	CCollisionInfo Info;
	ASSERT_TRUE(Down(M, 5, 5, Info));

	// A vertex list of one more vertex, the quad shrunk to -1 ... 1: the segment at
	// (5, 5) passes beside it.
	TThinArray<CVec3Dfp32> lV = M.m_lVertices;
	M.m_lVertices.SetLen(lV.Len() + 1);
	for (int i = 0; i < lV.Len(); i++)
		M.m_lVertices[i] = lV[i];
	for (int i = 0; i < 4; i++)
		M.m_lVertices[i] = CVec3Dfp32(lV[i].x / 10, lV[i].y / 10, 0);
	M.m_lVertices[lV.Len()] = CVec3Dfp32(0, 0, 0);
	M.InitializeListPtrs();
	EXPECT_FALSE(Down(M, 5, 5, Info));
	ASSERT_TRUE(Down(M, 0.5f, 0.5f, Info));
	ExpectSameCorners(RecordCorners(M.Phys_LeafFaces(), 0), PolygonCorners(M, 0));

	// A plane list of one more plane, the quad's plane at z = 5.
	TThinArray<CPlane3Dfp32> lP = M.m_lPlanes;
	M.m_lPlanes.SetLen(lP.Len() + 1);
	for (int i = 0; i < lP.Len(); i++)
		M.m_lPlanes[i] = lP[i];
	M.m_lPlanes[0] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -5);
	M.m_lPlanes[lP.Len()] = lP[0];
	M.InitializeListPtrs();
	ASSERT_TRUE(Down(M, 0.5f, 0.5f, Info));
	EXPECT_NEAR(Info.m_Time, 0.125f, 1e-6f);
	EXPECT_NEAR(Info.m_Plane.d, -5.0f, 1e-6f);

	// A face-index list that lists the five-cornered face in the front leaf too.
	M.m_liFaces.SetLen(4);
	M.m_liFaces[1] = 1;
	M.m_liFaces[2] = 0;
	M.m_liFaces[3] = 1;
	M.m_lNodes[2].m_nFaces = 2;
	M.InitializeListPtrs();
	ASSERT_TRUE(Down(M, 5, 5, Info));
	EXPECT_NEAR(Info.m_Pos.z, -20.0f, 1e-4f);
	EXPECT_EQ(M.Phys_LeafFaces().NumFaces(), 4);
}

// Lists edited in place keep their storage and length: the traces follow the edit once
// the model's caches are invalidated.
TEST(BSPPhysLeaf, FollowsListsEditedInPlace)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spM = SharedFaceModel();
	CXR_Model_BSP& M = *spM;
	CCollisionInfo Info;
	ASSERT_TRUE(Down(M, 5, 5, Info));
	EXPECT_NEAR(Info.m_Time, 0.25f, 1e-6f);

	// The quad shrunk to a tenth: the segment at (5, 5) passes beside it.
	for (int i = 0; i < 4; i++)
		M.m_lVertices[i] = CVec3Dfp32(M.m_lVertices[i].x / 10, M.m_lVertices[i].y / 10, 0);
	M.Phys_InvalidateCaches();
	EXPECT_FALSE(Down(M, 5, 5, Info));
	ASSERT_TRUE(Down(M, 0.5f, 0.5f, Info));
	ExpectSameCorners(RecordCorners(M.Phys_LeafFaces(), 0), PolygonCorners(M, 0));

	// The quad's plane moved to z = 5, in the tree's walk and in the face records alike.
	M.m_lPlanes[0] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -5);
	M.Phys_InvalidateCaches();
	ASSERT_TRUE(Down(M, 0.5f, 0.5f, Info));
	EXPECT_NEAR(Info.m_Time, 0.125f, 1e-6f);
	EXPECT_NEAR(Info.m_Plane.d, -5.0f, 1e-6f);

	// The five-cornered face (entry 2) changes surface.
	const uint16 Surface = uint16(M.m_lFaces[1].m_iSurface + 7);
	M.m_lFaces[1].m_iSurface = Surface;
	M.Phys_InvalidateCaches();
	EXPECT_EQ(M.Phys_LeafFaces().Faces()[2].m_iSurface, Surface);
}

TEST(BSPPhysLeaf, BadIndicesGiveFacesNoLineHits)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spM = SharedFaceModel();
	CXR_Model_BSP& M = *spM;
	// The quad's third corner names a vertex that does not exist, and the plane of the
	// five-cornered face one past the list: neither face is tested.
	const uint16* piV;
	int nV;
	M.Phys_GetPolygon(0, piV, nV);
	M.m_liVertices[int(piV - M.m_liVertices.GetBasePtr()) + 2] = 999;
	M.m_lFaces[1].m_iPlane = uint16(M.m_lPlanes.Len());
	M.InitializeListPtrs();
	const CBSP_PhysLeafFaces& L = M.Phys_LeafFaces();
	for (int e = 0; e < 3; e++)
		EXPECT_EQ(L.Faces()[e].m_nCorners, 0) << e;
	CCollisionInfo Info;
	EXPECT_FALSE(Down(M, 5, 5, Info));
	EXPECT_FALSE(Down(M, -1, 12, Info));
}

// The line queries bring the start-node grid up to date themselves: a bound box that
// is no box leaves no grid, the box restored gives it back.
TEST(BSPPhysLeaf, LineQueriesRefreshTheGridWithTheBoundBox)
{
	CRenderEnv Env;
	NBSPPhysTest::CPhysWorld W(NWorldFixture::CWorldDesc::TwoRooms());
	CXR_Model_BSP& M = *W;
	CVec3Dfp32 a;
	M.m_BoundBox.GetCenter(a);
	const CVec3Dfp32 b = a + CVec3Dfp32(1, 0, 0);
	M.Phys_IntersectLine(a, b, SOLID, nullptr);
	ASSERT_GT(M.m_PhysTree.m_nLevels, 0);
	const CBox3Dfp32 Bound = M.m_BoundBox;
	M.m_BoundBox.m_Max.x = std::numeric_limits<fp32>::quiet_NaN();
	CCollisionInfo Info;
	M.Phys_IntersectLine(a, b, SOLID, &Info);
	EXPECT_EQ(M.m_PhysTree.m_nLevels, 0);
	M.m_BoundBox = Bound;
	M.Phys_IntersectLine(a, b, SOLID, nullptr);
	EXPECT_GT(M.m_PhysTree.m_nLevels, 0);
}
