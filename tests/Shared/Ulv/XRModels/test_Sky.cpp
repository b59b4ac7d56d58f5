// The sky model: creation from a track and the surface script beside it, the visible
// sky per cube face, the fog and light layers, and what the layers queue (image boxes
// per visible face, environment boxes, cut and uncut polygons).
#include "WSky.h"

#include "MRTC_ObjectManager.h"
#include "SmallModelSupport.h"
#include "TestSystem.h"
#include "XREngine.h"
#include "XRFogState.h"
#include "XRLight.h"

#include <algorithm>
#include <filesystem>

using namespace NTestSupport;
using NSmallModelTest::CSmallModelTest;

namespace
{
// A view context with a camera and a light state of 8 light IDs.
class CSkyViewContext : public CTestViewContext
{
public:
	TPtr<CXR_WorldLightState> m_spWLS = new CXR_WorldLightState;
	CSkyViewContext() { m_spWLS->Create(8, 4, 4); }
	CXR_WorldLightState* GetWLS() override { return m_spWLS; }
};

// A surface script of a cloud surface and an image-box surface of six frames.
const char* const kSurfaces = R"({ "CLASSNAME" "NODE"
  { "CLASSNAME" "SURFACE" "NAME" "Clouds" { "CLASSNAME" "TLAYER" "TEXTURE" "cloud1" } }
  { "CLASSNAME" "SURFACE" "NAME" "Stars" "DURATION" "1;1;1;1;1;1"
    { "CLASSNAME" "TLAYER" "TEXTURE" "s0;s1;s2;s3;s4;s5" } } }
)";

class CSkyTest : public CSmallModelTest
{
protected:
	CSystemScope m_System;
	CTempFolder m_Dir;
	CSkyViewContext m_VC;
	CXR_FogState m_Fog;

	void SetUp() override
	{
		CSmallModelTest::SetUp();
		m_Engine.m_pVC = &m_VC;
		std::filesystem::create_directories(m_Dir.File("Skies"));
		WriteFile(m_Dir.File("Skies/Surf_Sky_Default.xtx"), kSurfaces);
	}
	// A sky of the given layers ("*skylayer { ... }" texts).
	TPtr<CXR_Model_Sky> MakeSky(const std::string& _Layers)
	{
		WriteFile(m_Dir.File("Skies/Sky_Default.xrg"), "*skytrack { " + _Layers + " }");
		// As the resource names it: Skies\Sky_Default.xrg.
		const std::string Path = m_Dir.File("Skies\\Sky_Default.xrg");
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_Model_Sky");
		TPtr<CXR_Model_Sky> spSky(dynamic_cast<CXR_Model_Sky*>(spObj.Get()));
		if (spSky)
			spSky->Create((Path + ",").c_str());
		return spSky;
	}
	void PreRender(CXR_Model_Sky* _pSky, CXR_AnimStateRec& _State)
	{
		_pSky->PreRender(&m_Engine, nullptr, &_State, m_Unit, m_Unit, 0);
	}
	void Render(CXR_Model_Sky* _pSky, CXR_AnimStateRec& _State)
	{
		NewFrame();
		_pSky->OnRender(&m_Engine, &m_RC, VBM(), nullptr, TPtr<CXR_WorldLightState>(), &_State, m_Unit, m_Unit, 0);
	}
	// The faces whose rectangle is not empty.
	static std::vector<int> OpenFaces(const CXR_Model_Sky::CSky_ViewContext& _Rec)
	{
		std::vector<int> l;
		for (int f = 0; f < 6; f++)
			if (_Rec.m_lFaces[f].m_Rect[0] <= _Rec.m_lFaces[f].m_Rect[2])
				l.push_back(f);
		return l;
	}
};

const char* const kBoxLayer = "*skylayer { *TYPE box *key { *DURATION 10 *SURFACE Stars *PRIORITY 2 } }";
} // namespace

TEST_F(CSkyTest, CreateReadsTheTrackAndTheSurfacesBesideIt)
{
	TPtr<CXR_Model_Sky> spSky = MakeSky(kBoxLayer);
	ASSERT_TRUE(spSky);
	ASSERT_EQ(spSky->m_lspSurfaces.Len(), 2) << "Skies\\Sky_Default.xrg reads Skies\\Surf_Sky_Default.xtx";
	ASSERT_EQ(spSky->m_spTrack->m_lspLayers.Len(), 1);
	const CSkyLayerKey& Key = spSky->m_spTrack->m_lspLayers[0]->m_lKeys[0];
	EXPECT_EQ(Key.m_iSurface, 1);
	EXPECT_EQ(Key.m_spSurface.Get(), spSky->m_lspSurfaces[1].Get());

	CXR_AnimStateRec State;
	State.m_Anim1 = 256;
	EXPECT_EQ(spSky->GetModelValue(&State), 255);
	State.m_Anim1 = 0;
	EXPECT_EQ(spSky->GetModelValue(&State), -1);
	EXPECT_EQ(spSky->GetBound_Sphere(nullptr), 1000000.0f);
	EXPECT_EQ(spSky->Sky_GetInterface(), static_cast<CXR_SkyInterface*>(spSky.Get()));

	// Without a path: a warning and no track; without the system object: an error.
	TPtr<CXR_Model_Sky> spEmpty = new CXR_Model_Sky;
	spEmpty->Create(",x");
	EXPECT_FALSE(spEmpty->m_spTrack);
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (CXR_Model_Sky::Create) No creation params."), 1);
	CPutAside NoSystem("SYSTEM");
	EXPECT_EQ(RaisedAt([&] { spEmpty->Create(m_Dir.File("Skies/Sky_Default.xrg").c_str()); }),
		std::make_pair(std::string("No system."), std::string("Create")));
}

TEST_F(CSkyTest, FacesDrawnFollowTheReportedSky)
{
	TPtr<CXR_Model_Sky> spSky = MakeSky(kBoxLayer);
	CXR_AnimStateRec State;
	// Bit 1 clear: all six faces open. Each visible face draws the image box, and the
	// image box draws every visible face.
	spSky->Sky_PrepareFrame(&m_Engine);
	Render(spSky, State);
	EXPECT_EQ(Queued(), 36);
	EXPECT_EQ(VB(0)->m_Priority, 2.0f);
	// Bit 1 set and nothing reported: nothing.
	State.m_Anim0 = 2;
	spSky->Sky_PrepareFrame(&m_Engine);
	Render(spSky, State);
	EXPECT_EQ(Queued(), 0);

	// A polygon well inside face 0 (along +x) opens only face 0, by its own extent.
	CXR_Model_Sky::CSky_ViewContext& Rec = spSky->GetViewContext(&m_Engine);
	const CVec3Dfp32 lInside[3] = {CVec3Dfp32(100, 10, 10), CVec3Dfp32(100, 20, 10), CVec3Dfp32(100, 10, 30)};
	spSky->Sky_ExpandFrustrum(&m_Engine, m_Unit, m_Unit, lInside, 3);
	EXPECT_EQ(OpenFaces(Rec), std::vector<int>{0});
	EXPECT_NEAR(Rec.m_lFaces[0].m_Rect[0], 0.1f, 1e-5f);
	EXPECT_NEAR(Rec.m_lFaces[0].m_Rect[1], 0.1f, 1e-5f);
	EXPECT_NEAR(Rec.m_lFaces[0].m_Rect[2], 0.2f, 1e-5f);
	EXPECT_NEAR(Rec.m_lFaces[0].m_Rect[3], 0.3f, 1e-5f);
	Render(spSky, State);
	EXPECT_EQ(Queued(), 1);
	ASSERT_EQ(VB(0)->m_nV, 4);
	// The image box quad: (256, 256 x, 256 y) of the rectangle, coordinates (1 - x) / 2.
	EXPECT_NEAR(VB(0)->m_pV[0].x, 256.0f, 1e-3f);
	EXPECT_NEAR(VB(0)->m_pV[0].y, 25.6f, 1e-3f);
	EXPECT_NEAR(VB(0)->m_pV[2].z, 256.0f * 0.3f, 1e-3f);

	// One across the edge between two side faces opens both; placed by its matrix.
	spSky->Sky_PrepareFrame(&m_Engine);
	const CVec3Dfp32 lAcross[3] = {CVec3Dfp32(100, 80, 0), CVec3Dfp32(80, 100, 0), CVec3Dfp32(90, 90, 20)};
	spSky->Sky_ExpandFrustrum(&m_Engine, m_Unit, m_Unit, lAcross, 3);
	const std::vector<int> lOpen = OpenFaces(Rec);
	ASSERT_EQ(lOpen.size(), 2u);
	EXPECT_EQ(lOpen[0], 0);
	spSky->Sky_PrepareFrame(&m_Engine);
	spSky->Sky_ExpandFrustrum(&m_Engine, At(CVec3Dfp32(0, 0, 1000)), m_Unit, lInside, 3);
	EXPECT_EQ(OpenFaces(Rec), std::vector<int>{4}) << "raised: face 4 looks up";
}

TEST_F(CSkyTest, FogAndLightLayersBeforeRendering)
{
	TPtr<CXR_Model_Sky> spSky = MakeSky(
		"*skylayer { *TYPE fogcolor *key { *COLOR 10,20,30,255 } }"
		"*skylayer { *TYPE lightstate *key { *COLOR 255,0,51,255 *PARAMS 2.7 } }"
		"*skylayer { *TYPE lightstate *key { *COLOR 0,255,0,255 *PARAMS 0.9 } }"
		"*skylayer { *TYPE lightstate *key { *COLOR 0,0,255,0 *PARAMS 3 } }");
	m_Engine.m_pFogState = &m_Fog;
	m_Fog.m_VertexFogLevel = 7.0f;
	const uint32 Light3 = m_VC.m_spWLS->m_lLightIDs[3].m_Color;
	CXR_AnimStateRec State;
	// Second id 256: the layers are drawn but the fog and light layers are left out.
	State.m_Anim1 = 256;
	PreRender(spSky, State);
	EXPECT_FALSE(m_Fog.m_bVertexFog);
	EXPECT_EQ(m_VC.m_spWLS->m_lLightIDs[2].m_Color, 0x00FFFFFFu);

	State.m_Anim1 = 0;
	PreRender(spSky, State);
	EXPECT_TRUE(m_Fog.m_bVertexFog);
	EXPECT_EQ(uint32(m_Fog.m_VertexFogColor), 0xFF0A141Eu);
	EXPECT_EQ(m_Fog.m_VertexFogLevel, 7.0f) << "the fog keeps its level";
	EXPECT_EQ(uint32(m_Fog.m_DepthFogColor), 0xFF0A141Eu);
	EXPECT_FALSE(m_Fog.m_bDepthFog) << "a start of 100000 leaves depth fog off";
	EXPECT_EQ(m_VC.m_spWLS->m_lLightIDs[2].m_Color, 0x00FF0033u) << "2.7 addresses light 2";
	EXPECT_EQ(m_VC.m_spWLS->m_lLightIDs[0].m_Color, 0x00FFFFFFu) << "0.9 addresses light 0: nothing";
	EXPECT_EQ(m_VC.m_spWLS->m_lLightIDs[3].m_Color, Light3) << "alpha 0: the key does nothing";

	// Bit 0 of the first id keeps the fog.
	CXR_FogState Other;
	m_Engine.m_pFogState = &Other;
	State.m_Anim0 = 1;
	PreRender(spSky, State);
	EXPECT_FALSE(Other.m_bVertexFog);
}

// A parameter read from the track that no integer holds (or not a number) addresses
// no light and gives the box a texture repeat without stopping the sky.
TEST_F(CSkyTest, ParametersBeyondTheIntegersAreHarmless)
{
	for (const char* pParam : {"1e20", "-1e20", "3e9"})
	{
		SCOPED_TRACE(pParam);
		const std::string Param(pParam);
		TPtr<CXR_Model_Sky> spSky = MakeSky("*skylayer { *TYPE lightstate *key { *COLOR 255,0,51,255 *PARAMS " + Param +
			" } }*skylayer { *TYPE envbox *key { *SURFACE Clouds *PARAMS " + Param + " } }");
		std::vector<uint32> lBefore;
		for (int i = 0; i < m_VC.m_spWLS->m_lLightIDs.Len(); i++)
			lBefore.push_back(m_VC.m_spWLS->m_lLightIDs[i].m_Color);
		CXR_AnimStateRec State;
		PreRender(spSky, State);
		for (int i = 0; i < m_VC.m_spWLS->m_lLightIDs.Len(); i++)
			EXPECT_EQ(m_VC.m_spWLS->m_lLightIDs[i].m_Color, lBefore[size_t(i)]) << "light " << i;
		m_Engine.m_VCDepth = 1;
		spSky->Sky_PrepareFrame(&m_Engine);
		Render(spSky, State);
		EXPECT_EQ(Queued(), 36) << "six visible faces times six box faces";
	}
}

TEST_F(CSkyTest, EnvironmentBoxesAndCutPolygons)
{
	TPtr<CXR_Model_Sky> spSky = MakeSky("*skylayer { *TYPE envbox *key { *SURFACE Clouds *FLAGS 1 *PARAMS 4 } }");
	const fp32 Back = m_RC.Viewport_Get()->GetBackPlane();
	CXR_AnimStateRec State;
	// A portal view: every polygon drawn whole, six visible faces times five box faces.
	m_Engine.m_VCDepth = 1;
	spSky->Sky_PrepareFrame(&m_Engine);
	Render(spSky, State);
	ASSERT_EQ(Queued(), 30) << "flags 1: no bottom face";
	fp32 MinZ = 1e30f, MaxZ = -1e30f;
	bool bHalfCoords = false;
	for (int i = 0; i < Queued(); i++)
	{
		const CXR_VertexBuffer* pVB = VB(i);
		ASSERT_EQ(pVB->m_nV, 4) << "uncut";
		ASSERT_TRUE(pVB->m_pTV[0]);
		for (int v = 0; v < 4; v++)
		{
			MinZ = std::min(MinZ, pVB->m_pV[v].z);
			MaxZ = std::max(MaxZ, pVB->m_pV[v].z);
			bHalfCoords |= pVB->m_pTV[0][2 * v + 1] == 2.0f;
		}
	}
	EXPECT_NEAR(MinZ, 0.0f, 1e-3f) << "the bottom edge at the eye's height";
	EXPECT_NEAR(MaxZ, Back / std::sqrt(3.0f), 1e-2f);
	EXPECT_TRUE(bHalfCoords) << "side faces start at t x 0.5";

	// The main view cuts the box faces at the visible face and at the near plane, 16
	// units along the view direction (up, for the unit camera).
	m_Engine.m_VCDepth = 0;
	spSky->Sky_PrepareFrame(&m_Engine);
	Render(spSky, State);
	ASSERT_GT(Queued(), 0);
	MinZ = 1e30f;
	for (int i = 0; i < Queued(); i++)
		for (int v = 0; v < VB(i)->m_nV; v++)
			MinZ = std::min(MinZ, VB(i)->m_pV[v].z);
	EXPECT_NEAR(MinZ, 16.0f, 1e-2f);

	// A face polygon of more than 16 points is refused.
	spSky->m_pRC = &m_RC;
	std::vector<CVec3Dfp32> lV(17, CVec3Dfp32(16, 0, 0));
	std::vector<int> liV(17);
	for (int i = 0; i < 17; i++)
		liV[i] = i;
	spSky->RenderSky(lV.data(), liV.data(), 17, spSky->m_spTrack, 0.0f);
	EXPECT_EQ(m_Env.Written("(CXR_Model_Sky::RenderSky) Too many cut-planes."), 1);
	spSky->m_pRC = nullptr;
}

TEST(SkyGeometry, ColinearPointsAreRemoved)
{
	const CVec3Dfp32 lV[5] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(5, 0, 0), CVec3Dfp32(10, 0, 0), CVec3Dfp32(10, 10, 0),
		CVec3Dfp32(0, 10, 0)};
	CVec3Dfp32 lOut[5];
	ASSERT_EQ(RemoveColinearPoints(lV, 5, lOut), 4);
	EXPECT_EQ(lOut[1], CVec3Dfp32(10, 0, 0));
}

TEST_F(CSkyTest, SkyPlanesUpsideDownBoxesAndMissingSurfaces)
{
	// A sky plane 100 up, 200 to each side, texture repeated 3 times and scrolled at
	// 0.25 per second: its corners land at 1.95 times the back-plane distance.
	TPtr<CXR_Model_Sky> spSky =
		MakeSky("*skylayer { *TYPE sky *key { *DURATION 10 *SURFACE Clouds *PARAMS 100,200,3,0.25 } }");
	ASSERT_TRUE(spSky);
	const fp32 Back = m_RC.Viewport_Get()->GetBackPlane();
	CXR_AnimStateRec State;
	State.m_AnimTime0 = 3.0f; // scrolled by 0.75
	m_Engine.m_VCDepth = 1;   // a portal view: the polygons are drawn whole
	spSky->Sky_PrepareFrame(&m_Engine);
	Render(spSky, State);
	ASSERT_EQ(Queued(), 6) << "one plane for each visible face";
	const CXR_VertexBuffer* pVB = VB(0);
	ASSERT_EQ(pVB->m_nV, 4);
	const fp32 Scale = 1.95f * Back / std::sqrt(2.0f * 200.0f * 200.0f + 100.0f * 100.0f);
	const fp32 lCorner[4][2] = {{-200, -200}, {200, -200}, {200, 200}, {-200, 200}};
	const fp32 lTV[4][2] = {{0.75f, 0.75f}, {3.75f, 0.75f}, {3.75f, 3.75f}, {0.75f, 3.75f}};
	for (int v = 0; v < 4; v++)
	{
		EXPECT_NEAR(pVB->m_pV[v].x, lCorner[v][0] * Scale, 1e-2f) << v;
		EXPECT_NEAR(pVB->m_pV[v].y, lCorner[v][1] * Scale, 1e-2f) << v;
		EXPECT_NEAR(pVB->m_pV[v].z, 100.0f * Scale, 1e-2f) << v;
		EXPECT_NEAR(pVB->m_pTV[0][2 * v], lTV[v][0], 1e-5f) << v;
		EXPECT_NEAR(pVB->m_pTV[0][2 * v + 1], lTV[v][1], 1e-5f) << v;
	}

	// A half box turned upside down: from the eye's height down, the side faces'
	// first two corners at texture row 0.
	spSky = MakeSky("*skylayer { *TYPE envbox *key { *DURATION 10 *SURFACE Clouds *FLAGS 5 *PARAMS 4 } }");
	spSky->Sky_PrepareFrame(&m_Engine);
	Render(spSky, State);
	ASSERT_EQ(Queued(), 30);
	fp32 MinZ = 1e30f, MaxZ = -1e30f;
	for (int i = 0; i < Queued(); i++)
		for (int v = 0; v < 4; v++)
		{
			MinZ = std::min(MinZ, VB(i)->m_pV[v].z);
			MaxZ = std::max(MaxZ, VB(i)->m_pV[v].z);
		}
	EXPECT_NEAR(MaxZ, 0.0f, 1e-3f);
	EXPECT_NEAR(MinZ, -Back / std::sqrt(3.0f), 1e-2f);
	EXPECT_EQ(VB(1)->m_pTV[0][1], 0.0f);
	EXPECT_EQ(VB(1)->m_pTV[0][3], 0.0f);
	EXPECT_EQ(VB(1)->m_pTV[0][5], 0.0f);

	// A key naming a surface the sky does not have draws nothing and says so.
	for (const char* pType : {"sky", "box"})
	{
		spSky = MakeSky(std::string("*skylayer { *TYPE ") + pType +
			" *key { *DURATION 10 *SURFACE Nowhere *PARAMS 100,200,3,0 } }");
		spSky->Sky_PrepareFrame(&m_Engine);
		Render(spSky, State);
		EXPECT_EQ(Queued(), 0) << pType;
	}
	EXPECT_GE(m_Env.Written("(CXR_Model_Sky::Sky_RenderPoly_Surface) Surface not found: Nowhere"), 1);
	EXPECT_GE(m_Env.Written("(CXR_Model_Sky::RenderSkyBox) Surface not found: Nowhere"), 1);

	// The sky is everywhere: its box is the whole world.
	CBox3Dfp32 Box;
	spSky->GetBound_Box(Box, &State);
	EXPECT_EQ(Box.m_Min.x, -10000000.0f);
	EXPECT_EQ(Box.m_Max.z, 10000000.0f);
}

TEST_F(CSkyTest, LayersAreDrawnInModeZeroOnly)
{
	TPtr<CXR_Model_Sky> spSky = MakeSky("*skylayer { *TYPE envbox *key { *DURATION 10 *SURFACE Clouds *PARAMS 4 } }");
	ASSERT_TRUE(spSky);
	CXR_AnimStateRec State;
	m_Engine.m_VCDepth = 1;
	spSky->Sky_PrepareFrame(&m_Engine);
	Render(spSky, State);
	EXPECT_EQ(Queued(), 36);
	// The mode is the low byte of the second animation number.
	State.m_Anim1 = 1;
	spSky->Sky_PrepareFrame(&m_Engine);
	Render(spSky, State);
	EXPECT_EQ(Queued(), 0);
	State.m_Anim1 = 0x100;
	spSky->Sky_PrepareFrame(&m_Engine);
	Render(spSky, State);
	EXPECT_EQ(Queued(), 36);
}
