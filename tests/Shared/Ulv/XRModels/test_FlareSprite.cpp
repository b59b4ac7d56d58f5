// Flares and sprites: creation from their resource texts, bounds, and what they queue
// in the frame's vertex-buffer manager (size on screen, fade setting, priority,
// growth and turning, the surface the state carries).
#include "WModel_Flare.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "SmallModelSupport.h"
#include "XREngine.h"

#include <cmath>

using namespace NTestSupport;
using NSmallModelTest::CSmallModelTest;

namespace
{
class CFlareSpriteTest : public CSmallModelTest
{
protected:
	template <class T>
	TPtr<T> Make(const char* _pClass, const char* _pParam)
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(_pClass);
		TPtr<T> spModel(dynamic_cast<T*>(spObj.Get()));
		if (spModel)
			spModel->Create(_pParam);
		return spModel;
	}
	void Render(CXR_Model* _pModel, CXR_AnimStateRec& _State, const CMat4Dfp32& _WMat, CXR_ViewClipInterface* _pClip = nullptr)
	{
		_pModel->OnRender(&m_Engine, &m_RC, VBM(), _pClip, TPtr<CXR_WorldLightState>(), &_State, _WMat, m_Unit, 0);
	}
};

// A view clip that sees nothing.
class CBlindClip : public CXR_ViewClipInterface
{
public:
	void View_Init_2(int, CXR_Engine*, CRenderContext*, const CVec3Dfp32*, int, const CMat4Dfp32&, const CMat4Dfp32&) override {}
	void View_Init(int, CXR_Engine*, CRenderContext*, CXR_ViewClipInterface*, const CMat4Dfp32&, const CMat4Dfp32&) override {}
	void View_SetCurrent(int, CXR_SceneGraphInstance*) override {}
	bool View_GetClip_Sphere(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo*) override { return false; }
	bool View_GetClip_Box(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo*) override { return false; }
	bool View_GetClip_Sphere_SceneGraph(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo*, int) override { return false; }
	bool View_GetClip_Box_SceneGraph(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo*, int) override { return false; }
};

// The side of the square of the first four vertices, from corner 0 to corner 2.
fp32 QuadSize(const CXR_VertexBuffer* _pVB)
{
	return (_pVB->m_pV[2] - _pVB->m_pV[0]).Length() / std::sqrt(2.0f);
}
} // namespace

TEST_F(CFlareSpriteTest, FlareTextureComesFromTheParameter)
{
	const int SunID = m_Env.m_spTC->AllocID(0, 0, "SUN");
	const int DefaultID = m_Env.m_spTC->AllocID(0, 1, "EFFECTS_FLARE01");
	TPtr<CXR_Model_Flare> spSun = Make<CXR_Model_Flare>("CXR_Model_Flare", "SUN,3");
	ASSERT_TRUE(spSun);
	EXPECT_EQ(spSun->GetTextureID(0), SunID);
	EXPECT_EQ(Make<CXR_Model_Flare>("CXR_Model_Flare", nullptr)->GetTextureID(0), DefaultID);
	// An unknown name keeps what the texture context answers for it, not the default.
	TPtr<CXR_Model_Flare> spOdd = Make<CXR_Model_Flare>("CXR_Model_Flare", "NOSUCHFLARE");
	EXPECT_EQ(spOdd->GetTextureID(0), m_Env.m_spTC->GetTextureID("NOSUCHFLARE"));
	EXPECT_NE(spOdd->GetTextureID(0), DefaultID);
	// Indices outside the list read the first entry; a second Create appends.
	spSun->Create("EFFECTS_FLARE01");
	EXPECT_EQ(spSun->m_liTextures.Len(), 2);
	EXPECT_EQ(spSun->GetTextureID(1), DefaultID);
	EXPECT_EQ(spSun->GetTextureID(-1), SunID);
	EXPECT_EQ(spSun->GetTextureID(5), SunID);
	EXPECT_EQ(spSun->GetModelValue(nullptr), 2);
	EXPECT_EQ(spSun->GetBound_Sphere(nullptr), 32.0f);
	CBox3Dfp32 Box;
	spSun->GetBound_Box(Box, nullptr);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(-32, -32, -32));
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(32, 32, 32));

	// No texture context: an error.
	m_Env.m_spTC->MRTC_AddRef();
	MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.TEXTURECONTEXT");
	EXPECT_EQ(RaisedAt([&] { CXR_Model_Flare().Create("SUN"); }),
		std::make_pair(std::string("No texture-context available."), std::string("Create")));
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_Env.m_spTC.Get()), "SYSTEM.TEXTURECONTEXT");
	m_Env.m_spTC->MRTC_DelRef();
}

TEST_F(CFlareSpriteTest, FlareKeepsItsScreenSizeAndQueuesAtTopPriority)
{
	const int SunID = m_Env.m_spTC->AllocID(0, 0, "SUN");
	TPtr<CXR_Model_Flare> spFlare = Make<CXR_Model_Flare>("CXR_Model_Flare", "SUN");
	CXR_AnimStateRec State;
	State.m_Anim0 = 100;                  // size 200
	State.m_Anim1 = 0;                    // no fade
	State.m_Data[0] = int32(0xC8102030u); // colour
	State.m_Data[1] = 2;                  // depth bias

	// Flares off: nothing.
	Render(spFlare, State, At(CVec3Dfp32(0, 0, 50)));
	EXPECT_EQ(Queued(), 0);

	m_Engine.SetVar(XR_ENGINE_FLARES, 1);
	const fp32 xs = m_RC.Viewport_Get()->GetXScale(), ys = m_RC.Viewport_Get()->GetYScale();
	for (fp32 z : {50.0f, 500.0f})
	{
		SCOPED_TRACE(z);
		NewFrame();
		Render(spFlare, State, At(CVec3Dfp32(0, 0, z)));
		ASSERT_EQ(Queued(), 1);
		const CXR_VertexBuffer* pVB = VB(0);
		EXPECT_EQ(pVB->m_Priority, 9999.0f);
		ASSERT_EQ(pVB->m_nV, 4);
		// 200 x 200 pixels on a view 640 wide, whatever the depth.
		const fp32 e = pVB->m_pV[0].z;
		EXPECT_NEAR((pVB->m_pV[2].x - pVB->m_pV[0].x) * xs / e, 200.0f, 1e-2f);
		EXPECT_NEAR((pVB->m_pV[2].y - pVB->m_pV[0].y) * ys / e, 200.0f, 1e-2f);
		EXPECT_EQ(uint32(pVB->m_pCol[0]), 0xC8102030u);
		ASSERT_TRUE(pVB->m_pAttrib);
		EXPECT_EQ(pVB->m_pAttrib->m_TextureID[0], SunID);
		EXPECT_EQ(pVB->m_pAttrib->m_RasterMode, 5);
		EXPECT_EQ(pVB->m_pAttrib->m_Flags & 6u, 0u);
		const fp32* pData = static_cast<const fp32*>(pVB->m_pPreRenderContext);
		ASSERT_TRUE(pData);
		EXPECT_EQ(pData[0], 2.0f) << "the depth bias";
		EXPECT_EQ(pData[1], 3.0f) << "the depth-test grid";
	}
	// Fade distance 1000: half the alpha at depth 500, nothing beyond 1000.
	State.m_Anim1 = 1000;
	NewFrame();
	Render(spFlare, State, At(CVec3Dfp32(0, 0, 500)));
	ASSERT_EQ(Queued(), 1);
	EXPECT_EQ(VB(0)->m_pCol[0].GetA(), 100);
	NewFrame();
	Render(spFlare, State, At(CVec3Dfp32(0, 0, 1500)));
	EXPECT_EQ(Queued(), 0);
	// Without a state nothing is drawn.
	spFlare->OnRender(&m_Engine, &m_RC, VBM(), nullptr, TPtr<CXR_WorldLightState>(), nullptr, m_Unit, m_Unit, 0);
	EXPECT_EQ(Queued(), 0);
}

TEST_F(CFlareSpriteTest, SpriteCreationAndBounds)
{
	const int SparkID = AddSurfaces({"S_Spark01"});
	TPtr<CXR_Model_Sprite> spSprite = Make<CXR_Model_Sprite>("CXR_Model_Sprite", "S_Spark01");
	ASSERT_TRUE(spSprite);
	EXPECT_EQ(spSprite->m_iSurface, SparkID);
	EXPECT_EQ(spSprite->m_Size, 128.0f);
	EXPECT_EQ(Make<CXR_Model_Sprite>("CXR_Model_Sprite", "S_Spark01,32")->m_Size, 32.0f);
	EXPECT_EQ(Make<CXR_Model_Sprite>("CXR_Model_Sprite", nullptr)->m_iSurface, 0);

	// Id 0: the box of its own size, but a sphere of 0.
	CXR_AnimStateRec State;
	CBox3Dfp32 Box;
	spSprite->GetBound_Box(Box, &State);
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(64, 64, 64));
	EXPECT_EQ(spSprite->GetBound_Sphere(&State), 0.0f);
	EXPECT_NEAR(spSprite->GetBound_Sphere(nullptr), 128.0f * 0.70710678f, 1e-4f);
	State.m_Anim0 = 10;
	spSprite->GetBound_Box(Box, &State);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(-5, -5, -5));
	EXPECT_NEAR(spSprite->GetBound_Sphere(&State), 7.0710678f, 1e-4f);
}

TEST_F(CFlareSpriteTest, SpriteGrowsTurnsAndTakesTheStateSurface)
{
	AddSurfaces({"S_Spark01"});
	TPtr<CXR_Model_Sprite> spSprite = Make<CXR_Model_Sprite>("CXR_Model_Sprite", "S_Spark01");
	CXR_AnimStateRec State;
	State.m_Anim1 = 10; // grows 10 units a second
	State.m_Data[0] = int32(0xFF405060u);
	for (fp32 Time : {0.0f, 2.0f})
	{
		SCOPED_TRACE(Time);
		NewFrame();
		State.m_AnimTime0 = Time;
		Render(spSprite, State, At(CVec3Dfp32(0, 0, 100)));
		ASSERT_GE(Queued(), 1);
		const CXR_VertexBuffer* pVB = VB(0);
		ASSERT_EQ(pVB->m_nV, 4);
		EXPECT_NEAR(QuadSize(pVB), 128.0f + 10.0f * Time, 1e-2f);
		EXPECT_EQ(pVB->m_Priority, 15.0f);
		if (pVB->m_pCol)
		{
			EXPECT_EQ(uint32(pVB->m_pCol[0]), 0xFF405060u);
		}
	}
	// The rotation and its speed turn the quad: a quarter turn moves corner 0 to where
	// corner 3 was.
	NewFrame();
	State.m_AnimTime0 = 0.0f;
	Render(spSprite, State, At(CVec3Dfp32(0, 0, 100)));
	const CVec3Dfp32 Corner3 = VB(0)->m_pV[3];
	NewFrame();
	State.m_AnimAttr0 = 0.125f;
	State.m_AnimAttr1 = 0.0625f;
	State.m_AnimTime0 = 2.0f;
	State.m_Anim1 = 0;
	Render(spSprite, State, At(CVec3Dfp32(0, 0, 100)));
	EXPECT_NEAR(VB(0)->m_pV[0].x, Corner3.x, 0.1f);
	EXPECT_NEAR(VB(0)->m_pV[0].y, Corner3.y, 0.1f);
	EXPECT_GT((VB(0)->m_pV[0] - CVec3Dfp32(64, -64, 100)).Length(), 1.0f);

	// Hidden by the view clip: nothing.
	CBlindClip Blind;
	NewFrame();
	Render(spSprite, State, At(CVec3Dfp32(0, 0, 100)), &Blind);
	EXPECT_EQ(Queued(), 0);

	// A sprite without a surface says so, unless the state carries one.
	TPtr<CXR_Model_Sprite> spBare = Make<CXR_Model_Sprite>("CXR_Model_Sprite", nullptr);
	CXR_AnimStateRec Bare;
	NewFrame();
	Render(spBare, Bare, At(CVec3Dfp32(0, 0, 100)));
	EXPECT_EQ(Queued(), 0);
	EXPECT_EQ(m_Env.Written("(CXR_Model_Sprite::Render) No Surface."), 1);
	TPtr<CXW_Surface> spOwn = MakeSurface("Own", "OWNTEX");
	spOwn->Init();
	Bare.m_lpSurfaces[0] = spOwn;
	Render(spBare, Bare, At(CVec3Dfp32(0, 0, 100)));
	EXPECT_GE(Queued(), 1);
	EXPECT_EQ(m_Env.Written("(CXR_Model_Sprite::Render) No Surface."), 1);
}
