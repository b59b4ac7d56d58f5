// The vertex-buffer builder on a manager the tests read back, and the surface
// renderer's submission.
#include "ModelVBBuilder.h"

#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBManager.h"
#include "SurfaceContextScope.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "XRAnimState.h"
#include "XRCustomModel.h"
#include "XRLight.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NTestSupport;

namespace
{
class CPlainModel : public CXR_Model_Custom
{
};

class CModelVBBuilderTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	CSurfaceContextScope m_SC;
	CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CTestEngine m_Engine;
	TPtr<CPlainModel> m_spModel;
	CMat4Dfp32 m_Unit;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_spVBM = NewBegunVBM(m_RC, m_VP, 1 << 20, 256);
		ASSERT_TRUE(m_spVBM);
		m_Engine.m_pVBM = m_spVBM.Get();
		m_Engine.m_pTC = m_Env.m_spTC.Get();
		m_Engine.m_pSC = m_SC.m_spSC.Get();
		m_Engine.m_pRC = &m_RC;
		m_spModel = new CPlainModel;
		m_spModel->Create(nullptr);
		m_spModel->m_pVBM = m_spVBM.Get();
		m_spModel->m_RenderInfo.m_BasePriority_Transparent = 3.0f;
		m_Unit.Unit();
	}
	bool Create(CModelVBBuilder& _B, int _nV, int _nT, uint32 _Flags)
	{
		return _B.Create(m_spModel, m_spVBM, _nV, _nT, _Flags);
	}
};
} // namespace

TEST_F(CModelVBBuilderTest, TrianglesCountFromTheVerticesAddedAndBackFacesShareTheArrays)
{
	CModelVBBuilder B;
	ASSERT_TRUE(Create(B, 8, 4, MODELVB_COLORS | MODELVB_TEXCOORDS | MODELVB_BACKFACES));
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(B.AddVertex(fp32(i), 0.0f, 0.0f, fp32(i) * 0.25f, 1.0f, CPixel32(0xFF102030u + i)));
	EXPECT_TRUE(B.AddTriangle(0, 1, 2));
	EXPECT_TRUE(B.AddTriangle(0, 2, 3, 0));
	EXPECT_EQ(B.m_piPrim[0], 4);
	EXPECT_EQ(B.m_piPrim[1], 5);
	EXPECT_EQ(B.m_piPrim[2], 6);
	CMat4Dfp32 M = m_Unit;
	M.k[3][0] = 5.0f;
	B.Finalize(M);

	const CXR_VertexBuffer* pVB = B.m_pVB;
	const CXR_VertexBuffer* pBack = B.m_pVBBack;
	ASSERT_TRUE(pVB && pBack);
	EXPECT_EQ(pVB->m_nV, 4);
	EXPECT_EQ(pVB->m_nPrim, 2);
	EXPECT_EQ(pVB->m_PrimType, CRC_PRIMTYPE_TRIANGLELIST);
	EXPECT_EQ(pVB->m_pTransform[0], B.m_pMatrix);
	EXPECT_EQ(B.m_pMatrix->k[3][0], 5.0f);
	EXPECT_EQ(pVB->m_nTVComp[0], 2);
	EXPECT_EQ(pVB->m_pN, nullptr);
	// The second buffer: the same arrays and matrix, second and third index swapped,
	// priorities 0.01 below and above the model's.
	EXPECT_EQ(pBack->m_pV, pVB->m_pV);
	EXPECT_EQ(pBack->m_pCol, pVB->m_pCol);
	EXPECT_EQ(pBack->m_pTV[0], pVB->m_pTV[0]);
	EXPECT_EQ(pBack->m_pTransform[0], pVB->m_pTransform[0]);
	EXPECT_NE(pBack->m_piPrim, pVB->m_piPrim);
	const uint16 lBack[6] = {4, 6, 5, 0, 3, 2};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(pBack->m_piPrim[i], lBack[i]) << i;
	EXPECT_FLOAT_EQ(pVB->m_Priority, 3.0f - 0.01f);
	EXPECT_FLOAT_EQ(pBack->m_Priority, 3.0f + 0.01f);
	EXPECT_EQ(B.m_pCol[3], CPixel32(0xFF102033u));
	EXPECT_EQ(B.m_pTV[2].x, 0.5f);
}

TEST_F(CModelVBBuilderTest, AppendsPastTheCapacityAreRefusedAndCounted)
{
	CModelVBBuilder B;
	ASSERT_TRUE(Create(B, 3, 1, 0));
	for (int i = 0; i < 3; i++)
		EXPECT_TRUE(B.AddVertex(0, 0, 0, CPixel32(0)));
	EXPECT_FALSE(B.AddVertex(0, 0, 0, CPixel32(0)));
	EXPECT_FALSE(B.AddTriangle(0, 1, 3, 0)); // names a vertex past the capacity
	EXPECT_FALSE(B.AddTriangle(-1, 0, 1, 0));
	EXPECT_TRUE(B.AddTriangle(0, 1, 2, 0));
	EXPECT_FALSE(B.AddTriangle(0, 1, 2, 0)); // triangles full
	EXPECT_EQ(B.m_nVertices, 3);
	EXPECT_EQ(B.m_nTriangles, 1);
	EXPECT_EQ(B.m_nRefused, 4);

	// The record's 16-bit vertex count: 65535 is the limit, with and without the
	// unshared layout.
	CModelVBBuilder Big;
	EXPECT_TRUE(Create(Big, 65535, 10, 0));
	m_spVBM->Begin(&m_RC);
	EXPECT_FALSE(Create(Big, 65536, 10, 0));
	EXPECT_TRUE(Create(Big, 0, 21845, MODELVB_UNSHARED));
	m_spVBM->Begin(&m_RC);
	EXPECT_FALSE(Create(Big, 0, 21846, MODELVB_UNSHARED));
	EXPECT_FALSE(Create(Big, -1, 1, 0));

	// A full heap fails Create, for the buffer record as for the arrays.
	TPtr<CXR_VBManager> spSmall = NewBegunVBM(m_RC, m_VP, 2048, 16);
	EXPECT_FALSE(Big.Create(m_spModel, spSmall, 1000, 10, MODELVB_COLORS));
	m_spModel->m_pVBM = spSmall.Get();
	EXPECT_TRUE(Big.Create(m_spModel, m_spVBM, 10, 10, MODELVB_COLORS | MODELVB_BACKFACES));
	spSmall->Begin(&m_RC);
	while (spSmall->Alloc(8))
		;
	EXPECT_FALSE(Big.Create(m_spModel, m_spVBM, 10, 10, MODELVB_COLORS));
}

TEST_F(CModelVBBuilderTest, SmoothNormalsWeighByAreaAndUnsharedFaceNormalsPointTheOtherWay)
{
	CModelVBBuilder B;
	ASSERT_TRUE(Create(B, 6, 3, MODELVB_NORMALS));
	// Two triangles sharing vertex 0: a large one in the z = 0 plane and a small one in
	// the x = 0 plane; a third degenerate one on vertices 4 and 5.
	B.AddVertex(0, 0, 0, CPixel32(0));
	B.AddVertex(4, 0, 0, CPixel32(0));
	B.AddVertex(0, 4, 0, CPixel32(0));
	B.AddVertex(0, 0, 1, CPixel32(0));
	B.AddVertex(7, 7, 7, CPixel32(0));
	B.AddVertex(8, 8, 8, CPixel32(0));
	B.AddTriangle(0, 1, 2, 0);
	B.AddTriangle(0, 3, 2, 0);
	B.AddTriangle(4, 5, 5, 0);
	B.CreateSmoothNormals();
	// (4,0,0) x (0,4,0) = (0,0,16); (0,0,1) x (0,4,0) = (-4,0,0): sum (-4, 0, 16).
	const fp32 Len = std::sqrt(16.0f + 256.0f);
	EXPECT_NEAR(B.m_pN[0].x, -4.0f / Len, 1e-6f);
	EXPECT_NEAR(B.m_pN[0].z, 16.0f / Len, 1e-6f);
	EXPECT_NEAR(B.m_pN[1].z, 1.0f, 1e-6f);
	EXPECT_EQ(B.m_pN[4], CVec3Dfp32(0, 0, 0));

	// Without the unshared layout nothing happens.
	B.UnshareVertices();
	EXPECT_EQ(B.m_nVertices, 6);

	CModelVBBuilder U;
	ASSERT_TRUE(Create(U, 0, 2, MODELVB_UNSHARED | MODELVB_NORMALS | MODELVB_COLORS | MODELVB_TEXCOORDS));
	EXPECT_EQ(U.m_MaxVertices, 6);
	U.AddVertex(0, 0, 0, 0, 0, 0, 0.0f, 0.5f, CPixel32(0xFF000001u));
	U.AddVertex(4, 0, 0, 0, 0, 0, 1.0f, 0.5f, CPixel32(0xFF000002u));
	U.AddVertex(0, 4, 0, 0, 0, 0, 2.0f, 0.5f, CPixel32(0xFF000003u));
	U.AddTriangle(0, 1, 2, 0);
	U.AddTriangle(2, 2, 1, 0); // degenerate
	U.UnshareVertices();
	EXPECT_EQ(U.m_nVertices, 6);
	const uint16 lIndex[6] = {0, 1, 2, 3, 4, 5};
	EXPECT_EQ(std::memcmp(U.m_piPrim, lIndex, sizeof(lIndex)), 0);
	EXPECT_EQ(U.m_pV[3], CVec3Dfp32(0, 4, 0));
	EXPECT_EQ(U.m_pV[5], CVec3Dfp32(4, 0, 0));
	EXPECT_EQ(U.m_pCol[5], CPixel32(0xFF000002u));
	EXPECT_EQ(U.m_pTV[4].x, 2.0f);
	// The smooth normal of this triangle is +z; the flat one faces -z.
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(U.m_pN[i], CVec3Dfp32(0, 0, -1)) << i;
	for (int i = 3; i < 6; i++)
		EXPECT_EQ(U.m_pN[i], CVec3Dfp32(0, 0, 0)) << i;
}

TEST_F(CModelVBBuilderTest, LightModulatesTheColoursByTheModelsVertexLight)
{
	// Modulation: each channel (a x b) >> 8.
	EXPECT_EQ(CPixel32(0xFFFFFFFFu) * CPixel32(128, 128, 128, 255), CPixel32(127, 127, 127, 254));

	CModelVBBuilder B;
	ASSERT_TRUE(Create(B, 2, 1, MODELVB_COLORS | MODELVB_NORMALS));
	B.AddVertex(0, 0, 0, 0, 0, 1, 0, 0, CPixel32(0xFFFFFFFFu));
	B.AddVertex(1, 0, 0, 0, 0, 1, 0, 0, CPixel32(0x80808080u));
	// Outside a render the model has no lights: false, colours untouched.
	EXPECT_FALSE(B.Light(CVec3Dfp32(0, 0, 0), m_spModel, m_spVBM));
	EXPECT_EQ(B.m_pCol[0], CPixel32(0xFFFFFFFFu));

	TPtr<CXR_WorldLightState> spWLS = new CXR_WorldLightState;
	spWLS->Create(256, 8, 8);
	spWLS->AddStatic(CXR_Light(CVec3Dfp32(0, 0, 10), CVec3Dfp32(0.3f, 0.2f, 0.1f), 100.0f, 0, 0));
	m_spModel->m_pWLS = spWLS.Get();
	CPixel32 lLight[2];
	ASSERT_TRUE(m_spModel->LightVertices(CVec3Dfp32(0, 0, 0), 2, B.m_pV, B.m_pN, lLight, 1.0f, 2.0f));
	ASSERT_TRUE(B.Light(CVec3Dfp32(0, 0, 0), m_spModel, m_spVBM));
	EXPECT_EQ(B.m_pCol[0], CPixel32(0xFFFFFFFFu) * lLight[0]);
	EXPECT_EQ(B.m_pCol[1], CPixel32(0x80808080u) * lLight[1]);
	EXPECT_EQ(lLight[0] >> 24, 255u);
	m_spModel->m_pWLS = nullptr;

	CModelVBBuilder NoColors;
	ASSERT_TRUE(Create(NoColors, 2, 1, MODELVB_NORMALS));
	EXPECT_FALSE(NoColors.Light(CVec3Dfp32(0, 0, 0), m_spModel, m_spVBM));
}

TEST_F(CModelVBBuilderTest, NormalsDrawAsArrowsIntoTheWireContainer)
{
	CModelVBBuilder B;
	ASSERT_TRUE(Create(B, 2, 1, MODELVB_NORMALS));
	B.AddVertex(1, 2, 3, 0, 0, 1, 0, 0, CPixel32(0));
	B.AddVertex(0, 0, 0, 1, 0, 0, 0, 0, CPixel32(0));
	TPtr<CWireContainer> spWC = new CWireContainer;
	spWC->Create(64);
	B.RenderNormals(spWC, 2.0f, CPixel32(0xFF00FF00u), 10.0f);
	B.RenderNormals(nullptr, 2.0f, CPixel32(0xFF00FF00u), 10.0f);
	// An arrow is its shaft and a four-line head: five wires per normal.
	int nLive = 0;
	bool bShaft = false;
	for (int i = 0; i < spWC->GetNumSlots(); i++)
		if (spWC->GetWire(i).m_Flags & CWIRE_FLAGS_LIVE)
		{
			nLive++;
			bShaft = bShaft || (spWC->GetVertex(2 * i) == CVec3Dfp32(1, 2, 3) && spWC->GetVertex(2 * i + 1) == CVec3Dfp32(1, 2, 13));
			EXPECT_EQ(spWC->GetWire(i).m_Duration, 2.0f);
		}
	EXPECT_EQ(nLive, 10);
	EXPECT_TRUE(bShaft);
}

TEST_F(CModelVBBuilderTest, SurfaceRenderSubmitsAtTheBuffersPriorityWithItsMatrix)
{
	spCXW_Surface spSurf = new CXW_Surface;
	spSurf->m_Name = "EFFECTGLOW";
	spSurf->m_DrawOrder = 0.5f;
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	// Two layers of their own passes, so the passes' priority step shows.
	CXW_SurfaceLayer Layer;
	Layer.SetTextureName("GLOW");
	spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
	Layer.m_RasterMode = CRC_RASTERMODE_ADD;
	spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
	spSurf->GetBaseFrame()->m_Medium.m_Color = CPixel32(0x80123456u);
	TList_Vector<spCXW_Surface> lspSurfaces;
	lspSurfaces.Add(spSurf);
	m_SC->AddSurfaceList(lspSurfaces);
	const int iSurface = m_spModel->GetSurfaceID("EFFECTGLOW");
	ASSERT_GT(iSurface, 0);

	CXR_AnimStateRec State(0.0f);
	CModelSurfaceRender SR;
	SR.Init(m_SC.m_spSC, &m_Engine, &State, iSurface);
	ASSERT_NE(SR.m_pSurface, nullptr);
	ASSERT_NE(SR.m_pKeyFrame, nullptr);
	EXPECT_EQ(SR.m_MediumColor, 0x123456);
	EXPECT_EQ(SR.m_MediumAlpha, 0x80);

	for (bool bMatrix : {true, false})
	{
		m_spVBM->Begin(&m_RC);
		CModelVBBuilder B;
		ASSERT_TRUE(Create(B, 3, 1, 0));
		B.AddVertex(0, 0, 0, CPixel32(0));
		B.AddVertex(1, 0, 0, CPixel32(0));
		B.AddVertex(0, 1, 0, CPixel32(0));
		B.AddTriangle(0, 1, 2, 0);
		B.Finalize(m_Unit);
		if (!bMatrix)
			B.m_pVB->m_pTransform[0] = nullptr;
		EXPECT_TRUE(SR.Render(B.m_pVB, m_spVBM, &m_Engine)) << bMatrix;
		ASSERT_EQ(m_spVBM->GetVBCount(), 2) << bMatrix;
		// At the buffer's own priority (the surface's draw order is the model's
		// business), the passes 0.0001 apart.
		EXPECT_FLOAT_EQ(m_spVBM->GetVB(0)->m_Priority, 3.0f - 0.01f);
		EXPECT_FLOAT_EQ(m_spVBM->GetVB(1)->m_Priority, 3.0f - 0.01f + 0.0001f);
		for (int i = 0; i < 2; i++)
		{
			const CXR_VertexBuffer* pPass = m_spVBM->GetVB(i);
			EXPECT_EQ(pPass->m_pV, B.m_pV);
			// 0x80 hands the builder's matrix block over as it is.
			EXPECT_EQ(pPass->m_pTransform[0], bMatrix ? B.m_pMatrix : nullptr);
		}
	}

	// An ID the context does not know: no surface, nothing drawn, one warning.
	const int nBefore = m_spVBM->GetVBCount();
	for (int i = 0; i < 3; i++)
	{
		CModelSurfaceRender Unknown;
		Unknown.Init(m_SC.m_spSC, &m_Engine, &State, 9999);
		EXPECT_EQ(Unknown.m_pSurface, nullptr);
		CModelVBBuilder B;
		ASSERT_TRUE(Create(B, 3, 1, 0));
		B.Finalize(m_Unit);
		EXPECT_FALSE(Unknown.Render(B.m_pVB, m_spVBM, &m_Engine));
	}
	EXPECT_EQ(m_spVBM->GetVBCount(), nBefore);
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (CModelSurfaceRender::Init) Unknown surface ID 9999, nothing is drawn with it."), 1);
}
