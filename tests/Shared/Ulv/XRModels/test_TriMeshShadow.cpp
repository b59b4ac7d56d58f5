// Stencil shadow volumes of the triangle-mesh model: caps over the triangles facing
// the light, one quad per silhouette edge (an edge with a missing triangle included),
// the two stencil passes that share the index list, and the limits that drop a volume.
#include "TriMeshModelSupport.h"

#include "Raster/MRC_Attributes.h"
#include "XRLight.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using namespace NMeshTest;
using namespace NTestSupport;
using namespace NTriMeshTest;

namespace
{
class TriMeshShadow : public ::testing::Test
{
protected:
	CModelEnv m_Env;
	CXR_VBManager m_VBM;
	CMat4Dfp32 m_Transform;

	void SetUp() override
	{
		m_VBM.Create(1 << 20, 64);
		m_VBM.Begin(nullptr);
		m_Transform = Translate(CVec3Dfp32(0, 0, 7));
		CXR_Model_TriangleMesh::ms_pVBM = &m_VBM;
		CXR_Model_TriangleMesh::ms_pVBMatrix = &m_Transform;
	}
	void TearDown() override
	{
		CXR_Model_TriangleMesh::ms_pVBM = nullptr;
		CXR_Model_TriangleMesh::ms_pVBMatrix = nullptr;
		CXR_Model_TriangleMesh::ms_pV = nullptr;
	}
	// The volume of _pC for a light of range 100 and ID 3 at _Pos.
	void Render(CXR_Model_TriangleMesh* _pM, CTM_Cluster* _pC, const CVec3Dfp32& _Pos)
	{
		CXR_Light Light(_Pos, CVec3Dfp32(1, 1, 1), 100.0f, 0, 0);
		Light.m_iLight = 3;
		CXR_Model_TriangleMesh::ms_pV = _pC->GetVertices(0);
		_pM->Cluster_RenderProjection(_pC, _Pos, &Light);
	}
	// The triangles of a listed buffer as index triples.
	static std::vector<std::vector<int>> Triangles(const CXR_VertexBuffer* _pVB)
	{
		std::vector<std::vector<int>> l;
		for (int t = 0; t < _pVB->m_nPrim; t++)
			l.push_back({_pVB->m_piPrim[3 * t], _pVB->m_piPrim[3 * t + 1], _pVB->m_piPrim[3 * t + 2]});
		return l;
	}
};
} // namespace

TEST_F(TriMeshShadow, ClosedBoxLitFromOutside)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	CTM_Cluster* pC = spM->m_lspClusters[0];
	Render(spM, pC, CVec3Dfp32(10, 0, 0));
	ASSERT_EQ(m_VBM.GetVBCount(), 2);
	const CXR_VertexBuffer* pVB0 = m_VBM.GetVB(0);
	const CXR_VertexBuffer* pVB1 = m_VBM.GetVB(1);

	// The +x face (triangles 10 and 11) faces the light: near caps reversed, far caps
	// on the pushed copies; its four outer edges are the silhouette, its diagonal is
	// between two lit triangles and gives nothing.
	const int n = 8;
	const std::vector<std::vector<int>> lTris = Triangles(pVB0);
	ASSERT_EQ(lTris.size(), 2u * 2 + 4 * 2);
	EXPECT_EQ(lTris[0], (std::vector<int>{1 + n, 3 + n, 7 + n}));
	EXPECT_EQ(lTris[1], (std::vector<int>{1, 7, 3}));
	EXPECT_EQ(lTris[2], (std::vector<int>{1 + n, 7 + n, 5 + n}));
	EXPECT_EQ(lTris[3], (std::vector<int>{1, 5, 7}));
	// Every quad joins an edge of the lit face with its pushed copy.
	std::set<std::set<int>> lQuads;
	for (size_t q = 4; q < lTris.size(); q += 2)
	{
		std::set<int> Quad(lTris[q].begin(), lTris[q].end());
		Quad.insert(lTris[q + 1].begin(), lTris[q + 1].end());
		EXPECT_EQ(Quad.size(), 4u);
		lQuads.insert(Quad);
	}
	EXPECT_EQ(lQuads, (std::set<std::set<int>>{{1, 3, 1 + n, 3 + n}, {3, 7, 3 + n, 7 + n}, {7, 5, 7 + n, 5 + n},
		{5, 1, 5 + n, 1 + n}}));

	// The pushed copies lie at the light's range from it.
	EXPECT_EQ(pVB0->m_nV, 2 * n);
	EXPECT_EQ(pVB0->m_pV[3], pC->GetVertices(0)[3]);
	EXPECT_NEAR((pVB0->m_pV[3 + n] - CVec3Dfp32(10, 0, 0)).Length(), 100.0f, 1e-3f);

	// Two passes over one index list and one position array.
	EXPECT_EQ(pVB0->m_piPrim, pVB1->m_piPrim);
	EXPECT_EQ(pVB0->m_pV, pVB1->m_pV);
	EXPECT_EQ(pVB0->m_PrimType, CRC_PRIMTYPE_TRIANGLELIST);
	EXPECT_EQ(pVB0->m_pTransform[0], &m_Transform);
	EXPECT_FLOAT_EQ(pVB0->m_Priority, 3.1f);
	EXPECT_FLOAT_EQ(pVB1->m_Priority, 3.2f);
	const CRC_Attributes* lpA[2] = {pVB0->m_pAttrib, pVB1->m_pAttrib};
	const int lOp[2] = {4, 3};
	const uint32 lSet[2] = {0x5800, 0x4800}, lClear[2] = {0x8404, 0x9404};
	for (int p = 0; p < 2; p++)
	{
		const CRC_Attributes& A = *lpA[p];
		EXPECT_EQ(A.m_RasterMode, 5);
		EXPECT_EQ(A.m_StencilFunction, 8);
		EXPECT_EQ(A.m_StencilRef, 1);
		EXPECT_EQ(A.m_StencilFuncMask, 255);
		EXPECT_EQ(A.m_StencilWriteMask, 255);
		EXPECT_EQ(A.m_lStencilOp[0], 0);
		EXPECT_EQ(A.m_lStencilOp[1], 0);
		EXPECT_EQ(A.m_lStencilOp[2], lOp[p]);
		EXPECT_EQ(A.m_Flags & lSet[p], lSet[p]);
		EXPECT_EQ(A.m_Flags & lClear[p], 0u);
	}
}

TEST_F(TriMeshShadow, OpenEdgesAndNothingToCast)
{
	// One triangle: its three edges have no second triangle (stored as 0xffff).
	TPtr<CXR_Model_TriangleMesh> spM = new CXR_Model_TriangleMesh;
	TPtr<CTM_Cluster> spC = MakeCluster(spM, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Tri(0, 1, 2)});
	spC->CreateEdges();
	ASSERT_EQ(spC->m_lEdgeTris[0].m_iTri[1], -1);
	// Lit from the side it faces (+z): both caps and three quads.
	Render(spM, spC, CVec3Dfp32(0.2f, 0.2f, 5));
	ASSERT_EQ(m_VBM.GetVBCount(), 2);
	EXPECT_EQ(m_VBM.GetVB(0)->m_nPrim, 2 + 3 * 2);
	// From behind it casts nothing and adds nothing.
	m_VBM.Begin(nullptr);
	Render(spM, spC, CVec3Dfp32(0.2f, 0.2f, -5));
	EXPECT_EQ(m_VBM.GetVBCount(), 0);
	// An exhausted heap adds nothing either.
	m_VBM.Create(64, 16);
	m_VBM.Begin(nullptr);
	Render(spM, spC, CVec3Dfp32(0.2f, 0.2f, 5));
	EXPECT_EQ(m_VBM.GetVBCount(), 0);
}

TEST_F(TriMeshShadow, VolumeOverSixteenBitsIsSkipped)
{
	TPtr<CXR_Model_TriangleMesh> spM = new CXR_Model_TriangleMesh;
	std::vector<CVec3Dfp32> lV(40000, CVec3Dfp32(0, 0, 0));
	lV[1] = CVec3Dfp32(1, 0, 0);
	lV[2] = CVec3Dfp32(0, 1, 0);
	TPtr<CTM_Cluster> spC = MakeCluster(spM, lV, {Tri(0, 1, 2)});
	spC->CreateEdges();
	m_VBM.Create(4 << 20, 16);
	m_VBM.Begin(nullptr);
	Render(spM, spC, CVec3Dfp32(0.2f, 0.2f, 5));
	EXPECT_EQ(m_VBM.GetVBCount(), 0);
	EXPECT_EQ(m_Env.m_Log.Count("CXR_Model_TriangleMesh::Cluster_RenderProjection, 80000 vertices"), 1);
}
