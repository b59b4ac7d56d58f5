// Mirror surfaces and outlines of the BSP model: a mirror face drawn back when the
// engine calls the portal-surface interface, the portals of a leaf as outlines, and
// the wire box of the physics debugging.
#include "WBSPModel.h"

#include "BSPHandMadeModel.h"
#include "BSPModelTestSupport.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "XRFogState.h"

#include <gtest/gtest.h>

#include <vector>

using namespace NTestSupport;

TEST(BSPMirror, WireBoxIsTwoLoopsAndFourEdges)
{
	CRenderEnv Env;
	CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	// The six coordinates all differ, so a swapped axis or a minimum taken for a maximum changes
	// the recorded vertices.
	const CBox3Dfp32 Box(CVec3Dfp32(-1, -2, -3), CVec3Dfp32(4, 5, 6));
	CXR_Model_BSP::RenderWireBox(&RC, Box, CPixel32(0xff102030));

	ASSERT_EQ(int(RC.m_lCalls.size()), 6);
	// The loop at the largest z runs from (4, 5) over (-1, 5) and (-1, -2) to (4, -2). The bottom
	// loop repeats these corners at z = -3, so lTop[i] and lBottom[i] are the two ends of upright
	// edge i.
	const std::vector<CVec3Dfp32> lTop = {CVec3Dfp32(4, 5, 6), CVec3Dfp32(-1, 5, 6), CVec3Dfp32(-1, -2, 6),
		CVec3Dfp32(4, -2, 6)};
	std::vector<CVec3Dfp32> lBottom;
	for (const CVec3Dfp32& v : lTop)
		lBottom.push_back(CVec3Dfp32(v[0], v[1], -3));
	EXPECT_EQ(RC.m_lCalls[0].m_Name, "Render_WireLoop");
	EXPECT_EQ(RC.m_lCalls[0].m_lV, lTop);
	EXPECT_EQ(RC.m_lCalls[1].m_Name, "Render_WireLoop");
	EXPECT_EQ(RC.m_lCalls[1].m_lV, lBottom);
	// Calls 2 to 5 are the upright edges. The vectors are compared in order, so an edge drawn from
	// bottom to top would fail as well.
	for (int i = 0; i < 4; i++)
	{
		const CRCCall& c = RC.m_lCalls[2 + i];
		EXPECT_EQ(c.m_Name, "Render_Wire");
		EXPECT_EQ(c.m_lV, std::vector<CVec3Dfp32>({lTop[i], lBottom[i]})) << i;
	}
	for (const CRCCall& c : RC.m_lCalls)
		EXPECT_EQ(c.m_Color, 0xff102030u);
}

namespace
{
// Portal leaf 1 (node 2) has two portals: portal 0 a triangle, portal 1 a quad; node 1
// belongs to portal leaf 0.
class BSPPortalOutlines : public ::testing::Test
{
protected:
	// Declared before the model because members are built in this order, and the constructor of
	// CXR_Model_BSP raises an error when it finds no VB context.
	CRenderEnv m_Env;
	CRecordingRC m_RC;
	TPtr<CXR_Model_BSP> m_spModel = new CXR_Model_BSP;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		CXR_Model_BSP& M = *m_spModel;
		NBSPHandMade::Fill(M.m_lVertices, {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0),
											  CVec3Dfp32(0, 0, 1), CVec3Dfp32(1, 1, 1)});
		// Entry 0 is padding that belongs to no portal, and its 9 is past the five vertices, so a
		// run read one entry too early shows up. Portal 0 reads entries 1 to 3 (vertices 0, 1, 2)
		// and portal 1 reads entries 4 to 7 (vertices 4, 3, 2, 1).
		const uint16 liV[] = {9, 0, 1, 2, 4, 3, 2, 1};
		M.m_liVertices.Insertx(0, liV, 8);
		M.m_lPortals.SetLen(2);
		M.m_lPortals[0].m_iiVertices = 1;
		M.m_lPortals[0].m_nVertices = 3;
		M.m_lPortals[1].m_iiVertices = 4;
		M.m_lPortals[1].m_nVertices = 4;
		// Entry 0 is padding here too: portal leaf 1 starts at entry 1 and reads portals 0 and 1.
		NBSPHandMade::Fill<uint16>(M.m_liPortals, {1, 0, 1});
		NBSPHandMade::Fill(M.m_lNodes, {CBSP_Node(), NBSPHandMade::LeafNode(0, 0, 0),
										   NBSPHandMade::LeafNode(0, 0, 0, XW_NODE_LEAF | XW_NODE_STRUCTURE, 1)});
		M.m_lPortalLeaves.SetLen(2);
		M.m_lPortalLeaves[1].m_iNode = 2;
		M.m_lPortalLeaves[1].m_nPortals = 2;
		M.m_lPortalLeaves[1].m_iiPortals = 1;
		CXR_Model_BSP::ms_pRender = &m_RC;
	}
	// ms_pRender is class-wide and points at a member of this fixture, so it must be cleared
	// before the fixture is destroyed.
	void TearDown() override { CXR_Model_BSP::ms_pRender = nullptr; }
};
} // namespace

TEST_F(BSPPortalOutlines, LeafPortalsAsLoops)
{
	// The argument is a node index. Node 2 names portal leaf 1, whose run in m_liPortals gives the
	// portals, whose own runs in m_liVertices give the corners.
	m_spModel->RenderNodePortals(2);
	ASSERT_EQ(m_RC.Count("Render_WireLoop"), 2);
	const std::vector<CRCCall> lLoops = m_RC.Calls("Render_WireLoop");
	EXPECT_EQ(lLoops[0].m_lV, std::vector<CVec3Dfp32>({CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)}))
		<< "portal 0, a triangle";
	EXPECT_EQ(lLoops[1].m_lV, std::vector<CVec3Dfp32>({CVec3Dfp32(1, 1, 1), CVec3Dfp32(0, 0, 1), CVec3Dfp32(0, 1, 0),
								  CVec3Dfp32(1, 0, 0)}));
	// RenderNodePortals supplies this colour itself, while RenderPortalFence below takes the
	// caller's.
	for (const CRCCall& c : lLoops)
		EXPECT_EQ(c.m_Color, 0x0040FF40u);

	m_RC.ClearCalls();
	m_spModel->RenderNodePortals(1);
	EXPECT_TRUE(m_RC.m_lCalls.empty()) << "a node of portal leaf 0";

	// Here the argument is a portal index, not a node, so one loop is drawn for portal 1.
	m_spModel->RenderPortalFence(1, CPixel32(0xff0000ff));
	ASSERT_EQ(m_RC.Count("Render_WireLoop"), 1);
	EXPECT_EQ(m_RC.m_lCalls[0].m_Color, 0xff0000ffu);

	// With two portals, 2 is the first index refused; the message gives the index and then the
	// count.
	EXPECT_EQ(MessageOf([&] { m_spModel->RenderPortalFence(2, CPixel32(0)); }), "Index out of range. 2/2");

	m_RC.ClearCalls();
	// m_RC itself is still there and its calls were just cleared, so a draw that reached it by
	// another way would be recorded.
	CXR_Model_BSP::ms_pRender = nullptr;
	m_spModel->RenderNodePortals(2);
	EXPECT_TRUE(m_RC.m_lCalls.empty()) << "no render context";
}

namespace
{
// The two-room fixture whose wall surface draws one layer of texture 7; the engine
// holds a begun manager, a recording render context and a fog state placed somewhere.
class BSPMirrorSurface : public ::testing::Test
{
protected:
	CBSPModelEnv m_Env;
	CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	TPtr<CXR_FogState> m_spFog = new CXR_FogState;
	CTestEngine m_Engine;
	TPtr<CXR_Model_BSP> m_spModel;
	int m_iFace = -1; // a wall face

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_spVBM = NewBegunVBM(m_RC, m_VP, 1 << 20, 64);
		ASSERT_TRUE(m_spVBM);
		m_Engine.m_pVBM = m_spVBM;
		m_Engine.m_pRC = &m_RC;
		m_Engine.m_pFogState = m_spFog;
		CMat4Dfp32 Placed;
		Placed.Unit();
		// A translation of 100 stands for the fog state as some placed object left it, so the test
		// can see RenderPortalSurface take it back to world space.
		Placed.k[3][0] = 100.0f;
		m_spFog->SetTransform(&Placed);

		m_spModel = m_Env.Load(NWorldFixture::CWorldFixture(NWorldFixture::CWorldDesc::TwoRooms()));
		CXR_Model_BSP& M = *m_spModel;
		// The buffers are built before the layer's texture (which no container holds)
		// is given to the surface.
		for (int b = 0; b < M.m_lspVBInfo.Len(); b++)
			M.GetVertexBuffer(b);
		TPtr<CXW_Surface> spWall = M.m_lspSurfaces[0];
		CXW_SurfaceLayer Layer;
		Layer.m_TextureID = 7;
		spWall->GetBaseFrame()->m_lTextures.Add(Layer);
		// Stops at the first face that uses surface 0 and lies in a vertex buffer. m_iFace stays
		// -1 if there is none, which the assertion below catches.
		for (int f = 0; f < M.m_lFaces.Len() && m_iFace < 0; f++)
			if (M.m_lFaces[f].m_iSurface == 0 && M.m_lFaces[f].m_iVB >= 0)
				m_iFace = f;
		ASSERT_GE(m_iFace, 0);
		// As the last OnRender of a BSP model left it.
		CXR_Model_BSP::ms_pVBMatrix = m_spVBM->Alloc_M4(Placed);
	}
	// These statics outlive the fixture, and several point at its members or at memory from its
	// manager. Clearing them keeps the next test from seeing stale pointers or a leftover surface
	// option.
	void TearDown() override
	{
		CXR_Model_BSP::ms_pEngine = nullptr;
		CXR_Model_BSP::ms_pRender = nullptr;
		CXR_Model_BSP::ms_pVBM = nullptr;
		CXR_Model_BSP::ms_pVBMatrix = nullptr;
		CXR_Model_BSP::ms_pSceneFog = nullptr;
		CXR_Model_BSP::ms_pCurMedium = nullptr;
		CXR_Model_BSP::ms_SurfOptions = 0;
	}
};
} // namespace

TEST_F(BSPMirrorSurface, OneFaceDrawnWithTheFrameStaticsOfTheEngine)
{
	CXR_Model_BSP& M = *m_spModel;
	// Set to fog beforehand so that the 0 expected after the call proves a reset and not just a
	// default.
	CXR_Model_BSP::ms_RenderState.m_ViewClipInfo.m_MediumFlags = XW_MEDIUM_FOG;
	m_Engine.SetVar(XR_ENGINE_SURFCAPS, 3);
	const CVec3Dfp32 lPortal[3] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)};
	// No OnRender comes before this, so the call has to fill the engine, render context, manager,
	// fog and medium statics from the engine it is given.
	M.RenderPortalSurface(&m_Engine, m_iFace, lPortal, 3);

	EXPECT_EQ(CXR_Model_BSP::ms_pEngine, &m_Engine);
	EXPECT_EQ(CXR_Model_BSP::ms_pRender, &m_RC);
	EXPECT_EQ(CXR_Model_BSP::ms_pVBM, m_spVBM.Get());
	EXPECT_EQ(CXR_Model_BSP::ms_SurfCaps, 3);
	EXPECT_EQ(CXR_Model_BSP::ms_pSceneFog, m_spFog.Get());
	EXPECT_FALSE(m_spFog->m_bTransformTranslation) << "the mirror is drawn in world space";
	ASSERT_TRUE(CXR_Model_BSP::ms_pCurMedium);
	CXR_MediumDesc Air;
	Air.SetAir();
	EXPECT_EQ(CXR_Model_BSP::ms_pCurMedium->m_MediumFlags, Air.m_MediumFlags);
	EXPECT_EQ(CXR_Model_BSP::ms_RenderState.m_ViewClipInfo.m_MediumFlags, 0);
	EXPECT_FLOAT_EQ(CXR_Model_BSP::ms_RenderState.m_ViewClipInfo.m_BasePriority_Transparent, 15.0f);
	EXPECT_EQ(M.m_pView, M.m_lspViewInstances[M.m_iView].Get());

	// One pass of the one layer over the face's triangles in its model buffer.
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	const CXR_VertexBuffer* pVB = m_spVBM->GetVB(0);
	EXPECT_EQ(pVB->m_pAttrib->m_TextureID[0], 7);
	const CBSP_Face& Face = M.m_lFaces[m_iFace];
	// The manager's buffer refers to the vertex array of the model's own buffer, so the vertices
	// are not copied for the mirror.
	EXPECT_EQ(pVB->m_pV, M.GetVertexBuffer(Face.m_iVB)->m_lV.GetBasePtr());
	// The face's fan as one triangle-list block.
	const int nTri = int(Face.m_nVertices) - 2;
	ASSERT_EQ(pVB->m_PrimType, CRC_PRIMTYPE_PRIMSTREAM);
	// The stream has two header entries and three indices per triangle. A face of four vertices
	// gives nTri = 2 and a length of 8: the first entry is (8 << 8) | 1 = 2049, the second is 2,
	// and six indices follow.
	ASSERT_EQ(int(pVB->m_nPrim), 2 + 3 * nTri);
	EXPECT_EQ(pVB->m_piPrim[0], ((2 + 3 * nTri) << 8) | 1);
	EXPECT_EQ(pVB->m_piPrim[1], nTri);
	for (int i = 2; i < pVB->m_nPrim; i++)
	{
		// Indices count from the start of the shared model buffer, so they must stay inside the
		// run of vertices that belongs to this face.
		EXPECT_GE(pVB->m_piPrim[i], Face.m_iVBVertex);
		EXPECT_LT(pVB->m_piPrim[i], Face.m_iVBVertex + Face.m_nVertices);
	}
}

TEST_F(BSPMirrorSurface, InvisibleVariantAndBadIndices)
{
	CXR_Model_BSP& M = *m_spModel;
	// The variant of option 1 is invisible.
	TPtr<CXW_Surface> spHidden = M.m_lspSurfaces[0]->Duplicate();
	// The flags are changed on the duplicate, so the base surface stays visible and can serve for
	// option 0 further down.
	spHidden->m_Options = 1;
	spHidden->m_Flags |= XW_SURFFLAGS_INVISIBLE;
	M.m_lspSurfaces[0]->m_spNextSurf = spHidden;
	m_Engine.SetVar(XR_ENGINE_SURFOPTIONS, 1);
	M.RenderPortalSurface(&m_Engine, m_iFace, nullptr, 0);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	// A face in no vertex buffer draws nothing either.
	m_Engine.SetVar(XR_ENGINE_SURFOPTIONS, 0);
	// Option 0 selects the visible base surface again, which leaves the missing vertex buffer as
	// the reason that nothing is drawn.
	M.m_lFaces[m_iFace].m_iVB = -1;
	M.RenderPortalSurface(&m_Engine, m_iFace, nullptr, 0);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);

	EXPECT_EQ(MessageOf([&] { M.RenderPortalSurface(&m_Engine, M.m_lFaces.Len(), nullptr, 0); }),
		"Index out of range. " + std::to_string(M.m_lFaces.Len()) + "/" + std::to_string(M.m_lFaces.Len()));
	// The view index is checked as well: the number of view instances is one past the last valid
	// index.
	M.m_iView = M.m_lspViewInstances.Len();
	EXPECT_FALSE(MessageOf([&] { M.RenderPortalSurface(&m_Engine, m_iFace, nullptr, 0); }).empty());
	M.m_iView = 0;
}
