// The vertex-fog pass of the BSP model on a hand-made fog leaf: one frame buffer per
// pass with its render state and priority, the face limit, vertices evaluated once per
// pass and again in the next, the pass over a model buffer's primitive stream, and
// clearing the fog done bytes.
#include "WBSPModel.h"

#include "BSPHandMadeModel.h"
#include "TestRenderContext.h"
#include "XRFogState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NTestSupport;
using NBSPHandMade::Fill;

namespace
{
constexpr uint32 kFogRGB = 0x00FF8040;

// Portal leaf 1 is a fog leaf (fog plane z = 0, attenuation 0.01, density 2.56: alpha
// 0.005 a unit at the plane) over the vertices (1, 0, 0), (3, 0, 0), (5, 0, 0),
// (7, 0, 0); face 0 is the triangle 0-1-2, face 1 the triangle 1-2-3, the other faces
// repeat face 0. The frame statics are those of a frame through a begun manager.
class BSPNHF : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	TPtr<CXR_FogState> m_spFog = new CXR_FogState;
	TPtr<CXR_Model_BSP> m_spModel = new CXR_Model_BSP;
	TPtr<CBSPModel_ViewInstance> m_spView = new CBSPModel_ViewInstance;
	CXR_MediumDesc m_AddFog;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_spVBM = NewBegunVBM(m_RC, m_VP, 1 << 20, 64);
		ASSERT_TRUE(m_spVBM);
		m_spFog->m_TextureID_FogTable = 55;

		CXR_Model_BSP& M = *m_spModel;
		Fill(M.m_lVertices, {CVec3Dfp32(1, 0, 0), CVec3Dfp32(3, 0, 0), CVec3Dfp32(5, 0, 0), CVec3Dfp32(7, 0, 0)});
		const uint16 liV[] = {0, 1, 2, 1, 2, 3};
		M.m_liVertices.Insertx(0, liV, 6);
		SetFaceCount(2);
		M.m_lFaces[1].m_iiVertices = 3;
		M.m_lMediums.SetLen(2);
		M.m_lMediums[0] = CXR_MediumDesc();
		CXR_MediumDesc& Fog = M.m_lMediums[1];
		Fog.m_MediumFlags = XW_MEDIUM_FOG;
		Fog.m_FogPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0);
		Fog.m_FogAttenuation = 0.01f;
		Fog.m_FogDensity = 2.56f;
		Fog.m_FogColor = CPixel32(kFogRGB);
		m_AddFog = Fog;
		m_AddFog.m_MediumFlags |= XW_MEDIUM_ADDFOG;
		M.m_lPortalLeaves.SetLen(2);
		M.m_lPortalLeaves[1].m_iMedium = 1;
		M.m_lPortalLeaves[1].m_ContainsMedium = XW_MEDIUM_FOG;
		M.m_lspViewInstances.SetLen(1);
		M.m_lspViewInstances[0] = m_spView;
		M.m_pView = m_spView;
		m_spView->m_EyePos = CVec3Dfp32(9, 0, 0);

		CMat4Dfp32 Unit;
		Unit.Unit();
		CXR_Model_BSP::ms_pVBM = m_spVBM;
		CXR_Model_BSP::ms_pSceneFog = m_spFog;
		CXR_Model_BSP::ms_pCurMedium = &M.m_lMediums[1];
		CXR_Model_BSP::ms_pVBMatrix = m_spVBM->Alloc_M4(Unit);
		CXR_Model_BSP::ms_BasePriority_Opaque = 30.0f;
	}
	void TearDown() override
	{
		CXR_Model_BSP::ms_pVBM = nullptr;
		CXR_Model_BSP::ms_pSceneFog = nullptr;
		CXR_Model_BSP::ms_pCurMedium = nullptr;
		CXR_Model_BSP::ms_pVBMatrix = nullptr;
		CXR_Model_BSP::ms_BasePriority_Opaque = 0.0f;
	}
	// _n faces, each the triangle 0-1-2 (face 1 keeps its own run when it was set).
	void SetFaceCount(int _n)
	{
		CXR_Model_BSP& M = *m_spModel;
		const int iiFace1 = M.m_lFaces.Len() > 1 ? int(M.m_lFaces[1].m_iiVertices) : 0;
		M.m_lFaces.SetLen(_n);
		for (int f = 0; f < _n; f++)
		{
			M.m_lFaces[f].m_iiVertices = (f == 1) ? iiFace1 : 0;
			M.m_lFaces[f].m_nVertices = 3;
		}
		M.InitializeListPtrs();
	}
	static std::vector<uint16> FaceList(int _n)
	{
		std::vector<uint16> l(_n);
		for (int i = 0; i < _n; i++)
			l[i] = uint16(i);
		return l;
	}
	// Alpha of a fog colour of the leaf.
	static int Alpha(CPixel32 _Fog) { return int(uint32(_Fog) >> 24); }
};
} // namespace

TEST_F(BSPNHF, OnePassBufferWithItsRenderState)
{
	const std::vector<uint16> liFaces = FaceList(2);
	m_spModel->RenderNHF(liFaces.data(), 2, 1);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	const CXR_VertexBuffer* pVB = m_spVBM->GetVB(0);
	EXPECT_EQ(pVB->m_nV, 6) << "both faces freshly tessellated";
	EXPECT_EQ(pVB->m_pV[3], CVec3Dfp32(3, 0, 0));
	EXPECT_FLOAT_EQ(pVB->m_Priority, 41.0f);
	EXPECT_EQ(pVB->m_pTransform[0], CXR_Model_BSP::ms_pVBMatrix);
	ASSERT_TRUE(pVB->m_pAttrib);
	const CRC_Attributes& A = *pVB->m_pAttrib;
	EXPECT_EQ(A.m_RasterMode, 1) << "alphablend";
	EXPECT_EQ(A.m_ZCompare, 3);
	EXPECT_FALSE(A.m_Flags & 0x4) << "no depth writes";
	EXPECT_EQ(A.m_TextureID[0], 55);
	EXPECT_EQ(m_spModel->m_nFogTags, 0) << "the done bytes are cleared by the pass";
	// The vertices carry their fog colour (opaque) and fog-table coordinate.
	ASSERT_TRUE(pVB->m_pCol && pVB->m_pTV[0]);
	EXPECT_EQ(uint32(pVB->m_pCol[3]), 0xFF000000 | kFogRGB);

	// Without a leaf the scene fog colours the faces.
	m_spModel->RenderNHF(liFaces.data(), 2, 0);
	ASSERT_EQ(m_spVBM->GetVBCount(), 2);
	EXPECT_EQ(m_spVBM->GetVB(1)->m_nV, 6);
	EXPECT_EQ(m_spModel->m_nFogTags, 0);

	// A leaf whose medium adds its fog.
	CXR_Model_BSP::ms_pCurMedium = &m_AddFog;
	m_spModel->RenderNHF(liFaces.data(), 2, 1);
	ASSERT_EQ(m_spVBM->GetVBCount(), 3);
	EXPECT_EQ(m_spVBM->GetVB(2)->m_pAttrib->m_RasterMode, 5) << "alphaadd";
}

TEST_F(BSPNHF, AtMost4096Faces)
{
	SetFaceCount(4097);
	const std::vector<uint16> liFaces = FaceList(4097);
	m_spModel->RenderNHF(liFaces.data(), 4096, 1);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_nV, 3 * 4096);
	EXPECT_EQ(m_Env.m_lConsole.size(), 0u);

	m_spModel->m_lFogVertexColors[0] = CPixel32(0);
	m_spModel->RenderNHF(liFaces.data(), 4097, 1);
	EXPECT_EQ(m_Env.Written("(CXR_Model_BSP::RenderNHF) Too many faces. 4097/4096"), 1);
	EXPECT_EQ(m_spVBM->GetVBCount(), 1) << "no fog drawn";
	EXPECT_EQ(uint32(m_spModel->m_lFogVertexColors[0]), 0u) << "no fog evaluated";
}

TEST_F(BSPNHF, SharedVerticesAreEvaluatedAgainInTheNextPass)
{
	const std::vector<uint16> liFaces = FaceList(2);
	m_spModel->RenderNHF(liFaces.data(), 2, 1);
	// 8, 6, 4 and 2 units from the eye at 0.005 a unit.
	const int lFirst[4] = {10, 8, 5, 3};
	for (int v = 0; v < 4; v++)
		EXPECT_EQ(Alpha(m_spModel->m_lFogVertexColors[v]), lFirst[v]) << v;
	EXPECT_EQ(uint32(m_spModel->m_lFogVertexColors[0]) & 0xFFFFFF, kFogRGB);

	// The eye moves 13 units away: every vertex, the shared ones too, is coloured anew.
	m_spView->m_EyePos = CVec3Dfp32(22, 0, 0);
	const uint16 liSecond[] = {1, 0};
	m_spModel->RenderNHF(liSecond, 2, 1);
	const int lSecond[4] = {27, 24, 22, 19};
	for (int v = 0; v < 4; v++)
		EXPECT_EQ(Alpha(m_spModel->m_lFogVertexColors[v]), lSecond[v]) << v;
	EXPECT_EQ(m_spVBM->GetVBCount(), 2);
}

TEST_F(BSPNHF, RefusedHeapDropsThePass)
{
	CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	TPtr<CXR_VBManager> spSmall = NewBegunVBM(RC, m_VP, 64, 16);
	CXR_Model_BSP::ms_pVBM = spSmall;
	const std::vector<uint16> liFaces = FaceList(2);
	m_spModel->RenderNHF(liFaces.data(), 2, 1);
	m_spModel->VB_RenderNHF(0, nullptr, 0, 1);
	EXPECT_EQ(spSmall->GetVBCount(), 0);
	EXPECT_EQ(m_spModel->m_nFogTags, 0);
}

TEST_F(BSPNHF, ModelBufferPassUsesTheLeafFogPlane)
{
	// Model buffer 0 is drawn by its vertex-buffer id.
	CXR_Model_BSP& M = *m_spModel;
	M.m_lspVBInfo.Add(TPtr<CBSP_VBInfo>(new CBSP_VBInfo));
	const int VBID = M.GetVBContext()->AllocID(M.GetVBClass(), 0);
	M.m_lspVBInfo[0]->m_VBID = VBID;
	CXR_Model_BSP::ms_bUseVBIDs = true;
	uint16 liPrim[] = {0x0501, 3, 0, 1, 2, 0x0100};
	M.VB_RenderNHF(0, liPrim, 6, 1);
	CXR_Model_BSP::ms_bUseVBIDs = false;
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	const CXR_VertexBuffer* pVB = m_spVBM->GetVB(0);
	EXPECT_EQ(pVB->m_VBID, VBID);
	EXPECT_EQ(pVB->m_piPrim, liPrim);
	EXPECT_EQ(pVB->m_nPrim, 6);
	EXPECT_EQ(pVB->m_PrimType, CRC_PRIMTYPE_PRIMSTREAM);
	EXPECT_FLOAT_EQ(pVB->m_Priority, 41.0f);
	EXPECT_EQ(pVB->m_pTransform[0], CXR_Model_BSP::ms_pVBMatrix);
	const CRC_Attributes& A = *pVB->m_pAttrib;
	EXPECT_EQ(A.m_TextureID[0], 55);
	EXPECT_EQ(A.m_TexGenMode[0], 2);
	EXPECT_EQ(A.m_ZCompare, 3);
	EXPECT_FLOAT_EQ(A.m_pTexGenParams[0][0][4], 9.0f) << "the eye in model space";
}

TEST(BSPNHFTags, UntagFogVerticesClearsOnlyTheListedVertices)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
	CXR_Model_BSP& M = *spModel;
	M.m_lFogVertexTags.SetLen(6);
	for (int i = 0; i < 6; i++)
		M.m_lFogVertexTags[i] = 1;
	M.m_lFogVertexData.SetLen(4);
	const uint32 liListed[4] = {4, 1, 3, 0};
	for (int i = 0; i < 4; i++)
		M.m_lFogVertexData[i] = liListed[i];
	M.m_nFogTags = 3; // the fourth entry is left over from an earlier pass

	M.UntagFogVertices();
	const int lExpected[6] = {1, 0, 1, 0, 0, 1};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(int(M.m_lFogVertexTags[i]), lExpected[i]) << i;
	EXPECT_EQ(M.m_nFogTags, 0);
	M.UntagFogVertices();
	EXPECT_EQ(int(M.m_lFogVertexTags[0]), 1) << "an empty list clears nothing";
}
