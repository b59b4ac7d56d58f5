// Line queries of the triangle-mesh model: the bound box with its entry point and the
// improvement rule, collision solids in model space and carried by skeleton nodes, the
// query type that asks for the box, and the textured-triangle test.
#include "TriMeshModelSupport.h"

#include "XRAnimState.h"
#include "XRCollisionInfo.h"

#include <gtest/gtest.h>

using namespace NMeshTest;
using namespace NTestSupport;
using namespace NTriMeshTest;

namespace
{
// An axis-aligned box solid from _Min to _Max carried by node _iNode, type _Type.
CXR_ThinSolid BoxSolid(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int _Type = 0, int _iNode = 0)
{
	CXR_ThinSolid S;
	S.m_lPlanes.SetLen(6);
	for (int a = 0; a < 3; a++)
	{
		CVec3Dfp32 n(0, 0, 0);
		n.k[a] = 1.0f;
		S.m_lPlanes[2 * a] = CPlane3Dfp32(n, -_Max.k[a]);
		n.k[a] = -1.0f;
		S.m_lPlanes[2 * a + 1] = CPlane3Dfp32(n, _Min.k[a]);
	}
	S.m_iNode = uint16(_iNode);
	S.m_Field2 = uint16(_Type);
	return S;
}

class TriMeshCollision : public ::testing::Test
{
protected:
	CModelEnv m_Env;
	// A box mesh of half-size 5 whose solids are _lSolids, placed at the origin.
	TPtr<CXR_Model_TriangleMesh> Model(const std::vector<CXR_ThinSolid>& _lSolids)
	{
		TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(5.0f);
		spM->m_lSolids.SetLen(int(_lSolids.size()));
		for (size_t i = 0; i < _lSolids.size(); i++)
			spM->m_lSolids[int(i)] = _lSolids[i];
		spM->Phys_Init(Translate(CVec3Dfp32(0, 0, 0)), nullptr, nullptr);
		return spM;
	}
	static CCollisionInfo ValidAt(fp32 _Time)
	{
		CCollisionInfo Info;
		Info.m_bIsValid = 1;
		Info.m_Time = _Time;
		Info.m_SolidType = 99;
		return Info;
	}
};
} // namespace

TEST_F(TriMeshCollision, BoundBox)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	spM->Phys_Init(Translate(CVec3Dfp32(10, 0, 0)), nullptr, nullptr);

	// The entry point of a segment from outside.
	CCollisionInfo Info;
	EXPECT_TRUE(spM->Phys_IntersectLine(CVec3Dfp32(0, 0, 0), CVec3Dfp32(20, 0, 0), 0, &Info));
	EXPECT_TRUE(Info.m_bIsValid);
	EXPECT_FLOAT_EQ(Info.m_Time, 0.45f);
	EXPECT_FLOAT_EQ(Info.m_Distance, 9.0f);
	EXPECT_EQ(Info.m_Pos, CVec3Dfp32(9, 0, 0));
	EXPECT_EQ(Info.m_LocalPos, CVec3Dfp32(-1, 0, 0));
	EXPECT_EQ(Info.m_pSurface, nullptr);
	// Coming from the other side the entry is the +x face.
	Info = CCollisionInfo();
	EXPECT_TRUE(spM->Phys_IntersectLine(CVec3Dfp32(20, 0.5f, 0), CVec3Dfp32(0, 0.5f, 0), 0, &Info));
	EXPECT_FLOAT_EQ(Info.m_Time, 0.45f);
	EXPECT_EQ(Info.m_LocalPos, CVec3Dfp32(1, 0.5f, 0));

	// A start inside answers true and leaves the record alone.
	Info = CCollisionInfo();
	Info.m_Time = 0.7f;
	EXPECT_TRUE(spM->Phys_IntersectLine(CVec3Dfp32(10.5f, 0, 0), CVec3Dfp32(20, 0, 0), 0, &Info));
	EXPECT_FALSE(Info.m_bIsValid);
	EXPECT_EQ(Info.m_Time, 0.7f);
	// Touching the box only beyond the end misses; so does passing beside it.
	EXPECT_FALSE(spM->Phys_IntersectLine(CVec3Dfp32(0, 0, 0), CVec3Dfp32(8.5f, 0, 0), 0, &Info));
	EXPECT_FALSE(spM->Phys_IntersectLine(CVec3Dfp32(0, 2, 0), CVec3Dfp32(20, 2, 0), 0, &Info));
	EXPECT_TRUE(spM->Phys_IntersectLine(CVec3Dfp32(0, 0, 0), CVec3Dfp32(20, 0, 0), 0, nullptr));

	// The entry improves the record only when it is earlier.
	Info = ValidAt(0.3f);
	EXPECT_TRUE(spM->Phys_IntersectLine(CVec3Dfp32(0, 0, 0), CVec3Dfp32(20, 0, 0), 0, &Info));
	EXPECT_EQ(Info.m_Time, 0.3f);
	Info = ValidAt(0.5f);
	EXPECT_TRUE(spM->Phys_IntersectLine(CVec3Dfp32(0, 0, 0), CVec3Dfp32(20, 0, 0), 0, &Info));
	EXPECT_FLOAT_EQ(Info.m_Time, 0.45f);
}

TEST_F(TriMeshCollision, SolidsInModelSpace)
{
	const CVec3Dfp32 p0(-10, 0, 0), p1(10, 0, 0);
	// A record valid at 0.3: a solid entered at 0.5 changes nothing, one at 0.2
	// replaces plane, position and type.
	{
		TPtr<CXR_Model_TriangleMesh> spM = Model({BoxSolid(CVec3Dfp32(0, -1, -1), CVec3Dfp32(1, 1, 1), 4)});
		CCollisionInfo Info = ValidAt(0.3f);
		EXPECT_FALSE(spM->Phys_IntersectLine(p0, p1, 0, &Info));
		EXPECT_EQ(Info.m_Time, 0.3f);
		EXPECT_EQ(Info.m_SolidType, 99);
		EXPECT_TRUE(spM->Phys_IntersectLine(p0, p1, 0, nullptr));
	}
	{
		TPtr<CXR_Model_TriangleMesh> spM = Model({BoxSolid(CVec3Dfp32(-6, -1, -1), CVec3Dfp32(-4, 1, 1), 7)});
		CCollisionInfo Info = ValidAt(0.3f);
		EXPECT_TRUE(spM->Phys_IntersectLine(p0, p1, 0, &Info));
		EXPECT_FLOAT_EQ(Info.m_Time, 0.2f);
		EXPECT_EQ(Info.m_Pos, CVec3Dfp32(-6, 0, 0));
		EXPECT_EQ(Info.m_Plane.n, CVec3Dfp32(-1, 0, 0));
		EXPECT_EQ(Info.m_Plane.d, -6.0f);
		EXPECT_EQ(Info.m_SolidType, 7);
		EXPECT_EQ(Info.m_iLocalNode, 0);
	}
	// Equal entry times: the first solid in list order wins.
	{
		TPtr<CXR_Model_TriangleMesh> spM = Model({BoxSolid(CVec3Dfp32(-6, -1, -1), CVec3Dfp32(-4, 1, 1), 1),
			BoxSolid(CVec3Dfp32(-6, -2, -2), CVec3Dfp32(-5, 2, 2), 2), BoxSolid(CVec3Dfp32(-8, -1, -1), CVec3Dfp32(-7, 1, 1), 3)});
		CCollisionInfo Info;
		EXPECT_TRUE(spM->Phys_IntersectLine(p0, p1, 0, &Info));
		EXPECT_FLOAT_EQ(Info.m_Time, 0.1f);
		EXPECT_EQ(Info.m_SolidType, 3);
		spM->m_lSolids.SetLen(2);
		Info = CCollisionInfo();
		EXPECT_TRUE(spM->Phys_IntersectLine(p0, p1, 0, &Info));
		EXPECT_EQ(Info.m_SolidType, 1);
	}
	// A segment that misses the bound box tests no solid, even one it would enter.
	{
		TPtr<CXR_Model_TriangleMesh> spM = Model({BoxSolid(CVec3Dfp32(8, -1, -1), CVec3Dfp32(9, 1, 1), 5)});
		CCollisionInfo Info;
		EXPECT_FALSE(spM->Phys_IntersectLine(CVec3Dfp32(6, 0, 0), CVec3Dfp32(20, 0, 0), 0, &Info));
		EXPECT_FALSE(Info.m_bIsValid);
		EXPECT_TRUE(spM->Phys_IntersectLine_Solids(CVec3Dfp32(6, 0, 0), CVec3Dfp32(20, 0, 0), 0, &Info));
	}
	// Query type 1 asks for the box even when the mesh has solids.
	{
		TPtr<CXR_Model_TriangleMesh> spM = Model({BoxSolid(CVec3Dfp32(-1, -1, -1), CVec3Dfp32(1, 1, 1))});
		CCollisionInfo Info;
		Info.m_CollisionType = 1;
		EXPECT_TRUE(spM->Phys_IntersectLine(p0, p1, 0, &Info));
		EXPECT_FLOAT_EQ(Info.m_Time, 0.25f);
		Info = CCollisionInfo();
		EXPECT_TRUE(spM->Phys_IntersectLine(p0, p1, 0, &Info));
		EXPECT_FLOAT_EQ(Info.m_Time, 0.45f);
	}
	// A segment ending before the solid misses it.
	{
		TPtr<CXR_Model_TriangleMesh> spM = Model({BoxSolid(CVec3Dfp32(-1, -1, -1), CVec3Dfp32(1, 1, 1))});
		EXPECT_FALSE(spM->Phys_IntersectLine(p0, CVec3Dfp32(-2, 0, 0), 0, nullptr));
	}
}

TEST_F(TriMeshCollision, SkinnedSolidsFollowTheirNodes)
{
	TPtr<CXR_Model_TriangleMesh> spM = Model({BoxSolid(CVec3Dfp32(-1, -1, -1), CVec3Dfp32(1, 1, 1), 3, 1),
		BoxSolid(CVec3Dfp32(-1, -1, -1), CVec3Dfp32(1, 1, 1), 4, 7)});
	TPtr<CXR_SkeletonInstance> spInst = MakeSkelInstance({Translate(CVec3Dfp32(100, 0, 0)), QuarterTurnZ(CVec3Dfp32(100, 0, 0))});
	CXR_AnimStateRec State;
	State.m_pSkeletonInst = spInst;
	spM->Phys_Init(Translate(CVec3Dfp32(0, 0, 0)), &State, nullptr);

	CCollisionInfo Info;
	EXPECT_TRUE(spM->Phys_IntersectLine(CVec3Dfp32(90, 0, 0), CVec3Dfp32(110, 0, 0), 0, &Info));
	EXPECT_FLOAT_EQ(Info.m_Time, 0.45f);
	EXPECT_EQ(Info.m_iLocalNode, 1);
	EXPECT_EQ(Info.m_SolidType, 3);
	// The plane in world space and the matrix into the node's space.
	EXPECT_NEAR(Info.m_Plane.n.x, -1.0f, 1e-6f);
	EXPECT_NEAR(Info.m_Plane.d, 99.0f, 1e-4f);
	CVec3Dfp32 Local;
	Info.m_Pos.MultiplyMatrix(Info.m_LocalNodeMat, Local);
	EXPECT_NEAR(Local.x, 0.0f, 1e-4f);
	EXPECT_NEAR(Local.y, 1.0f, 1e-4f);
	EXPECT_NEAR(Info.m_LocalPos.y, 1.0f, 1e-4f);
	// Where the mesh itself would be, there is nothing.
	EXPECT_FALSE(spM->Phys_IntersectLine(CVec3Dfp32(-10, 0, 0), CVec3Dfp32(10, 0, 0), 0, nullptr));
}

TEST_F(TriMeshCollision, TexturedTriangles)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	spM->Phys_Init(Translate(CVec3Dfp32(0, 0, 0)), nullptr, nullptr);
	CCollisionInfo Info;
	EXPECT_TRUE(spM->Phys_IntersectLine_Triangles(CVec3Dfp32(-10, 0.2f, 0.1f), CVec3Dfp32(10, 0.2f, 0.1f), 0, &Info));
	EXPECT_TRUE(Info.m_bIsValid);
	EXPECT_FLOAT_EQ(Info.m_Time, 0.45f);
	EXPECT_NEAR(Info.m_Pos.x, -1.0f, 1e-5f);
	// Hits before the start or past the end do not count.
	EXPECT_FALSE(spM->Phys_IntersectLine_Triangles(CVec3Dfp32(-10, 0, 0.1f), CVec3Dfp32(-2, 0, 0.1f), 0, nullptr));
	EXPECT_FALSE(spM->Phys_IntersectLine_Triangles(CVec3Dfp32(5, 0, 0.1f), CVec3Dfp32(10, 0, 0.1f), 0, nullptr));
	// An earlier record stays.
	Info = ValidAt(0.1f);
	EXPECT_TRUE(spM->Phys_IntersectLine_Triangles(CVec3Dfp32(-10, 0.2f, 0.1f), CVec3Dfp32(10, 0.2f, 0.1f), 0, &Info));
	EXPECT_EQ(Info.m_Time, 0.1f);

	// The ray test itself: barycentric coordinates, parallel rays refused.
	fp32 UV[2];
	CCollisionInfo Hit;
	EXPECT_TRUE(CXR_Model_TriangleMesh::Phys_TriangleIntersectRay(CVec3Dfp32(0.25f, 0.5f, 5), CVec3Dfp32(0, 0, -1),
		CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), UV, &Hit));
	EXPECT_FLOAT_EQ(UV[0], 0.25f);
	EXPECT_FLOAT_EQ(UV[1], 0.5f);
	EXPECT_EQ(Hit.m_Pos, CVec3Dfp32(0.25f, 0.5f, 0));
	EXPECT_FALSE(CXR_Model_TriangleMesh::Phys_TriangleIntersectRay(CVec3Dfp32(0.25f, 0.5f, 5), CVec3Dfp32(1, 0, 0),
		CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), UV, &Hit));

	// Without a texture context the test raises.
	CPutAside NoTC("SYSTEM.TEXTURECONTEXT");
	EXPECT_EQ(MessageOf([&] {
		spM->Phys_IntersectLine_Triangles(CVec3Dfp32(-10, 0.2f, 0.1f), CVec3Dfp32(10, 0.2f, 0.1f), 0, nullptr);
	}),
		"No texture-context available.");
}
