// Derived data of the triangle mesh: tangents, edges, frame interpolation, matrix
// indices and weights, the bone matrix map, bounds, copies and the core's storage.
#include "MeshTestSupport.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>

using namespace NMeshTest;
using namespace NTestSupport;
using ::testing::HasSubstr;

namespace
{
void ExpectVec(const CVec3Dfp32& _v, fp32 _x, fp32 _y, fp32 _z, fp32 _Tol = 1e-5f)
{
	EXPECT_NEAR(_v.x, _x, _Tol);
	EXPECT_NEAR(_v.y, _y, _Tol);
	EXPECT_NEAR(_v.z, _z, _Tol);
}
} // namespace

TEST(TriMeshDerived, TangentsFollowTextureAxesAndFallBackToEdges)
{
	CTestMesh Mesh;
	// u along x, v along y: tangents are the axes; the unused vertex 3 gets zeros.
	TPtr<CTM_Cluster> spC = MakeCluster(&Mesh, {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {5, 5, 5}}, {Tri(0, 1, 2)});
	const CVec3Dfp32* pU = spC->GetTangentU(0);
	const CVec3Dfp32* pV = spC->GetTangentV(0);
	ASSERT_TRUE(pU && pV);
	for (int i = 0; i < 3; i++)
	{
		ExpectVec(pU[i], 1, 0, 0);
		ExpectVec(pV[i], 0, 1, 0);
	}
	ExpectVec(pU[3], 0, 0, 0);
	ExpectVec(pV[3], 0, 0, 0);

	// Collinear coordinates: u = e1, v = e2 (normalised, normal part removed).
	spC->m_lTFrames[0].m_lTVertices[1] = CVec2Dfp32(1, 1);
	spC->m_lTFrames[0].m_lTVertices[2] = CVec2Dfp32(2, 2);
	spC->m_lFrames[0].m_lTangentU.Clear();
	spC->m_lFrames[0].m_lTangentV.Clear();
	pU = spC->GetTangentU(0);
	pV = spC->GetTangentV(0);
	ExpectVec(pU[0], 1, 0, 0);
	ExpectVec(pV[0], 0, 1, 0);

	// A triangle index past the vertices is refused by the tangent builder.
	spC->m_lTriangles[0].m_iV[2] = 9;
	spC->m_lFrames[0].m_lTangentU.Clear();
	EXPECT_EQ(MessageOf([&] { spC->CreateTangents(); }), "Invalid vertex index: 9/4");
}

TEST(TriMeshDerived, EdgesRunFromTheLowerPositionAndAreSharedOnce)
{
	CTestMesh Mesh;
	// Vertex 0 lies above vertex 1 in x, so edge 0-1 is stored as (1, 0) with (-1, t).
	TPtr<CTM_Cluster> spC = MakeCluster(&Mesh, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {Tri(0, 1, 2)});
	spC->CreateEdges();
	ASSERT_EQ(spC->m_lEdges.Len(), 3);
	EXPECT_EQ(spC->m_lEdges[0].m_iV[0], 1);
	EXPECT_EQ(spC->m_lEdges[0].m_iV[1], 0);
	EXPECT_EQ(spC->m_lEdgeTris[0].m_iTri[0], -1);
	EXPECT_EQ(spC->m_lEdgeTris[0].m_iTri[1], 0);
	// 1-2: (0,0,0) below (0,1,0): kept with (t, -1).
	EXPECT_EQ(spC->m_lEdges[1].m_iV[0], 1);
	EXPECT_EQ(spC->m_lEdgeTris[1].m_iTri[0], 0);
	EXPECT_EQ(spC->m_lEdgeTris[1].m_iTri[1], -1);
	EXPECT_EQ(spC->m_lTriEdges[0].m_iEdges[2], 2);

	// Two triangles over the edge 1-2 in opposite directions share one edge record.
	TPtr<CTM_Cluster> spQ = MakeCluster(&Mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {Tri(0, 1, 2), Tri(2, 1, 3)});
	spQ->CreateEdges();
	EXPECT_EQ(spQ->m_lEdges.Len(), 5);
	const int iShared = spQ->m_lTriEdges[0].m_iEdges[1];
	EXPECT_EQ(spQ->m_lTriEdges[1].m_iEdges[0], iShared);
	EXPECT_EQ(spQ->m_lEdgeTris[iShared].m_iTri[0], 0);
	EXPECT_EQ(spQ->m_lEdgeTris[iShared].m_iTri[1], 1);
	// Built only once.
	spQ->CreateEdges();
	EXPECT_EQ(spQ->m_lEdges.Len(), 5);
}

TEST(TriMeshDerived, FrameInterpolation)
{
	CTestMesh Mesh;
	TPtr<CTM_Cluster> spC = MakeCluster(&Mesh, {{0, 0, 0}}, {}, 2);
	spC->m_AnimTime = 2.0f;
	struct
	{
		fp32 m_Time;
		int m_i0, m_i1;
		fp32 m_Frac;
	} lCases[] = {
		{2.5f, 0, 1, 0.5f},
		{1.25f, 1, 0, 0.25f},
		{0.0f, 0, 1, 0.0f},
		{-0.5f, 1, 0, 0.5f}, // wrapped into the cycle: 1.5
		{-2.5f, 1, 0, 0.5f},
	};
	for (const auto& Case : lCases)
	{
		int i0 = -1, i1 = -1;
		fp32 Frac = -1;
		spC->GetFrameInterpolation(Case.m_Time, i0, i1, Frac);
		EXPECT_EQ(i0, Case.m_i0) << Case.m_Time;
		EXPECT_EQ(i1, Case.m_i1) << Case.m_Time;
		EXPECT_FLOAT_EQ(Frac, Case.m_Frac) << Case.m_Time;
	}
	// No animation: zero animation time, zero frame times or a single frame.
	int i0 = -1, i1 = -1;
	fp32 Frac = -1;
	spC->m_lFrames[0].m_Time = spC->m_lFrames[1].m_Time = 0;
	spC->GetFrameInterpolation(1.0f, i0, i1, Frac);
	EXPECT_EQ(i0 + i1, 0);
	EXPECT_EQ(Frac, 0.0f);
	// Frame times summing to less than the cycle wrap through the frames.
	spC->m_lFrames[0].m_Time = 0.5f;
	spC->m_lFrames[1].m_Time = 0.25f;
	spC->m_AnimTime = 1000.0f;
	spC->GetFrameInterpolation(75.625f, i0, i1, Frac);
	EXPECT_EQ(i0, 1);
	EXPECT_NEAR(Frac, 0.5f, 1e-3f);
}

TEST(TriMeshDerived, MatrixIndicesAndWeights)
{
	CTestMesh Mesh;
	Mesh.m_FileName = "men.xmd";
	TPtr<CTM_Cluster> spC = MakeCluster(&Mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
	SetInfluences(spC, {{{1, 0.4f}, {2, 0.3f}, {3, 0.2f}, {4, 0.1f}}, {{7, 1.0f}}, {}});
	spC->CreateMatrixIW();
	ASSERT_EQ(spC->m_liMatrixIndices.Len(), 3);
	EXPECT_EQ(spC->m_liMatrixIndices[0], 0x04030201u);
	EXPECT_FLOAT_EQ(spC->m_lMatrixWeights[0], 0.4f);
	EXPECT_FLOAT_EQ(spC->m_lMatrixWeights[2], 0.2f);
	EXPECT_EQ(spC->m_liMatrixIndices[1], 7u);
	EXPECT_FLOAT_EQ(spC->m_lMatrixWeights[4], 0.0f);
	EXPECT_EQ(spC->m_liMatrixIndices[2], 0u);

	SetInfluences(spC, {{{1, 0.2f}, {2, 0.2f}, {3, 0.2f}, {4, 0.2f}, {5, 0.2f}}, {}, {}});
	EXPECT_EQ(MessageOf([&] { spC->CreateMatrixIW(); }), "Too many bones/vertex 5/4 (men.xmd)");
}

TEST(TriMeshDerived, BoneMatrixMap)
{
	CTestMesh Mesh;
	TPtr<CTM_Cluster> spC = MakeCluster(&Mesh, {{0, 0, 0}, {1, 0, 0}}, {});
	SetInfluences(spC, {{{3, 0.5f}, {7, 0.5f}}, {{3, 1.0f}}});
	const uint8 lMap[] = {7, 3};
	spC->CreateBDMatrixMap(lMap, 2);
	ASSERT_EQ(spC->m_liBDMatrixMap.Len(), 2);
	EXPECT_EQ(spC->m_lBDInfluence[0].m_iBone, 1);
	EXPECT_EQ(spC->m_lBDInfluence[1].m_iBone, 0);
	EXPECT_EQ(spC->m_lBDInfluence[2].m_iBone, 1);

	SetInfluences(spC, {{{5, 1.0f}}, {}});
	EXPECT_EQ(MessageOf([&] { spC->CreateBDMatrixMap(lMap, 2); }), "Bone 5 was used but is not in matrix map.");
}

TEST(TriMeshDerived, DuplicateByVertexList)
{
	CTestMesh Mesh;
	TPtr<CTM_Cluster> spC = MakeCluster(&Mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Tri(0, 1, 2)}, 2);
	SetInfluences(spC, {{{1, 1.0f}}, {{2, 0.5f}, {3, 0.5f}}, {{4, 1.0f}}});
	spC->m_iSurface = 3;
	spC->m_Flags |= 0x20000 | TM_CLUSTER_DEFERRED;
	const int lList[] = {2, 1};
	TPtr<CTM_Cluster> spD = spC->Duplicate(lList, 2);
	ASSERT_EQ(spD->GetNumFrames(), 2);
	ASSERT_EQ(spD->m_lFrames[1].m_lVertices.Len(), 2);
	ExpectVec(spD->m_lFrames[1].m_lVertices[0], 1, 1, 0);
	EXPECT_EQ(spD->m_lTFrames[0].m_lTVertices[1].x, 1.0f);
	ASSERT_EQ(spD->m_lBDInfluence.Len(), 3);
	EXPECT_EQ(spD->m_lBDVertexInfo[1].m_iBoneInfluence, 1);
	EXPECT_EQ(spD->m_lBDInfluence[0].m_iBone, 4);
	EXPECT_EQ(spD->m_lTriangles.Len(), 0);
	EXPECT_EQ(spD->m_iSurface, 3);
	EXPECT_EQ(spD->m_Flags, 0x20000u);

	// The full copy carries the triangles, and owns its elements.
	TPtr<CTM_Cluster> spFull = spC->Duplicate();
	EXPECT_EQ(spFull->m_lTriangles.Len(), 1);
	spFull->m_lFrames[0].m_lVertices[0] = CVec3Dfp32(9, 9, 9);
	ExpectVec(spC->m_lFrames[0].m_lVertices[0], 0, 0, 0);
}

TEST(TriMeshDerived, BoundsAndStorage)
{
	CTestMesh Mesh;
	TPtr<CTM_Cluster> spC = MakeCluster(&Mesh, {{100, 100, 100}, {101, 102, 103}}, {});
	Mesh.m_lspClusters.Add(spC);
	Mesh.CalcBound();
	ExpectVec(Mesh.m_BoundBox.m_Min, 0, 0, 0);
	ExpectVec(Mesh.m_BoundBox.m_Max, 101, 102, 103);
	ExpectVec(spC->m_BoundBox.m_Min, 100, 100, 100);
	EXPECT_GT(Mesh.m_BoundRadius, 170.0f);

	// Accessors without data answer empty; frame indices outside the frames null.
	CTM_Cluster Empty;
	EXPECT_EQ(Empty.GetNumVertices(), 0);
	EXPECT_EQ(spC->GetVertices(-1), nullptr);
	EXPECT_EQ(spC->GetVertices(1), nullptr);
	EXPECT_EQ(Mesh.GetCluster(1), nullptr);

	// Frame counts: new frames get the vertex count of frame 0.
	spC->SetNumFrames(3);
	EXPECT_EQ(spC->m_lFrames[2].m_lVertices.Len(), 2);
	EXPECT_EQ(spC->m_lFrames[2].m_lNormals.Len(), 2);

	// 32-bit triangles that do not fit 16 bits are refused.
	CTM_Triangle32 T32 = {{0, 1, 70000}};
	spC->m_lTriangles32.Add(T32);
	EXPECT_THAT(MessageOf([&] { spC->CreateTriFromTri32(); }), HasSubstr("70000"));
	spC->m_lTriangles32[0].m_iV[2] = 1;
	Mesh.CreateTriFromTri32();
	EXPECT_EQ(spC->m_lTriangles[0].m_iV[1], 1);

	// Clear keeps keys, shadow data and bounds.
	Mesh.m_Keys.AddKey("A", "1");
	Mesh.m_spShadowData = new CTM_ShadowData;
	Mesh.m_RenderFlags = 5;
	Mesh.Clear();
	EXPECT_EQ(Mesh.m_lspClusters.Len(), 0);
	EXPECT_EQ(Mesh.m_RenderFlags, 0);
	EXPECT_EQ(Mesh.m_Keys.GetnKeys(), 1);
	EXPECT_TRUE(Mesh.m_spShadowData);
	ExpectVec(Mesh.m_BoundBox.m_Max, 101, 102, 103);
}
