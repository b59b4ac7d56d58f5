// The procedural model base: key parsing, creation and precaching, the fades and noise
// tables, fog fades, lights handed to the engine, the render path into the frame's
// vertex-buffer manager, and vertex lighting through the shared light state.
#include "XRCustomModel.h"

#include "MMisc.h"
#include "Misc/MRegistry.h"
#include "Raster/MXR_VBManager.h"
#include "SurfaceContextScope.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "TestViewClip.h"
#include "XRFogState.h"
#include "XRLight.h"
#include "XRSkeleton.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace NTestSupport;

namespace
{
// A procedural model of the tests: it keeps the keys it is given, and draws one
// triangle (or, with a surface, hands the triangle to the surface renderer).
class CTestCustom : public CXR_Model_Custom
{
public:
	std::vector<std::pair<std::string, std::string>> m_lKeys;
	std::string m_CreateParam = "(none)";
	int m_iSurface = 0;
	bool m_bOwnTransform = false;
	int m_nRenderVB = 0;
	CVec3Dfp32 m_lV[3] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)};
	uint16 m_liTri[3] = {0, 1, 2};
	CMat4Dfp32 m_Transform;

	void OnEvalKey(const CRegistry* _pReg) override
	{
		m_lKeys.emplace_back(_pReg->GetThisName().Str(), _pReg->GetThisValue().Str());
	}
	void OnCreate(const char* _pParam) override
	{
		m_CreateParam = _pParam ? _pParam : "(null)";
		ParseKeys(_pParam);
	}
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&) override
	{
		m_nRenderVB++;
		_pVB->m_nV = 3;
		_pVB->m_pV = m_lV;
		_pVB->Render_IndexedTriangles(m_liTri, 1);
		if (m_bOwnTransform)
		{
			m_Transform.Unit();
			_pVB->m_pTransform[0] = &m_Transform;
		}
		if (!m_iSurface)
			return true;
		Render_Surface(m_iSurface, _pVB, 0.0f);
		return false;
	}
};

CXR_AnimStateRec State(fp32 _Time, fp32 _End)
{
	CXR_AnimStateRec s(_Time);
	s.m_AnimTime1 = _End;
	return s;
}

// The engine, manager and contexts a procedural model renders with.
class CCustomModelTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	CSurfaceContextScope m_SC;
	CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CTestEngine m_Engine;
	CMat4Dfp32 m_Unit;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_spVBM = NewBegunVBM(m_RC, m_VP, 1 << 16, 256);
		ASSERT_TRUE(m_spVBM);
		m_Engine.m_pVBM = m_spVBM.Get();
		m_Engine.m_pTC = m_Env.m_spTC.Get();
		m_Engine.m_pSC = m_SC.m_spSC.Get();
		m_Engine.m_pRC = &m_RC;
		m_Unit.Unit();
	}
	TPtr<CTestCustom> Make(const char* _pParam = nullptr)
	{
		TPtr<CTestCustom> spModel = new CTestCustom;
		spModel->Create(_pParam);
		return spModel;
	}
	// Registers a surface of one key frame with one layer on _pTexture.
	void AddSurface(const char* _pName, const char* _pTexture, fp32 _DrawOrder)
	{
		spCXW_Surface spSurf = new CXW_Surface;
		spSurf->m_Name = _pName;
		spSurf->m_DrawOrder = _DrawOrder;
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
		CXW_SurfaceLayer Layer;
		Layer.SetTextureName(_pTexture);
		spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
		TList_Vector<spCXW_Surface> lspSurfaces;
		lspSurfaces.Add(spSurf);
		m_SC->AddSurfaceList(lspSurfaces);
	}
	int Lines(const std::string& _Line) const
	{
		int n = 0;
		for (const std::string& s : m_Env.m_lConsole)
			n += (s == _Line) ? 1 : 0;
		return n;
	}
};
} // namespace

TEST_F(CCustomModelTest, ParseKeysGivesOneCallPerItem)
{
	struct CCase
	{
		const char* m_pParam;
		std::vector<std::pair<std::string, std::string>> m_lKeys;
	} lCases[] = {
		{"a=1,,b", {{"A", "1"}, {"B", ""}}},
		// The empty second item still counts: "=x" stands at position 3.
		{"a=1,,b,=x", {{"A", "1"}, {"B", ""}, {"3", "x"}}},
		{" \tspeed = 2.5 \r, noEquals ", {{"SPEED", "2.5"}, {"NOEQUALS", ""}}},
		{"mixedCase=KeepsValueCase", {{"MIXEDCASE", "KeepsValueCase"}}},
		{",,", {}},
		{"", {}},
	};
	for (const CCase& c : lCases)
	{
		TPtr<CTestCustom> spModel = Make(c.m_pParam);
		EXPECT_EQ(spModel->m_CreateParam, c.m_pParam);
		EXPECT_EQ(spModel->m_lKeys, c.m_lKeys) << c.m_pParam;
	}
	TPtr<CTestCustom> spNull = Make(nullptr);
	EXPECT_EQ(spNull->m_CreateParam, "(null)");
	EXPECT_TRUE(spNull->m_lKeys.empty());
}

TEST_F(CCustomModelTest, CreateNeedsBothContexts)
{
	TPtr<CTestCustom> spModel = new CTestCustom;
	{
		CPutAside Aside("SYSTEM.TEXTURECONTEXT");
		std::string Message;
		FunctionOf([&] { spModel->Create("a=1"); }, &Message);
		EXPECT_EQ(Message, "No texture-context available.");
	}
	{
		CPutAside Aside("SYSTEM.SURFACECONTEXT");
		std::string Message;
		FunctionOf([&] { spModel->Create("a=1"); }, &Message);
		EXPECT_EQ(Message, "No surface-context available.");
	}
	// Uncreated: OnCreate never ran.
	EXPECT_EQ(spModel->m_CreateParam, "(none)");
	spModel->Create("a=1");
	EXPECT_EQ(spModel->m_pTextureContext, m_Env.m_spTC.Get());
	EXPECT_EQ(spModel->m_pSurfaceContext, m_SC.m_spSC.Get());
}

TEST_F(CCustomModelTest, RequestedSurfacesAndTexturesArePrecached)
{
	const int StoneID = m_Env.m_spTC->AllocID(0, 0, "STONE");
	const int FireID = m_Env.m_spTC->AllocID(0, 1, "FIRE");
	const int SmokeID = m_Env.m_spTC->AllocID(0, 2, "SMOKE");
	AddSurface("FLAMES", "STONE", 0.0f);

	TPtr<CTestCustom> spModel = Make();
	const int iSurface = spModel->GetSurfaceID("FLAMES");
	ASSERT_GT(iSurface, 0);
	EXPECT_EQ(spModel->GetSurfaceID("FLAMES"), iSurface);
	EXPECT_EQ(spModel->GetSurfaceID("FLAMES"), iSurface);
	EXPECT_EQ(Lines("$cf80Warning: Requested surface more than one time FLAMES"), 2);
	EXPECT_EQ(spModel->m_liSurfaces.Len(), 1);
	EXPECT_EQ(spModel->GetSurfaceID("NOSUCHSURFACE"), 0);
	EXPECT_EQ(spModel->m_liSurfaces.Len(), 1);

	EXPECT_EQ(spModel->GetTextureID("FIRE"), FireID);
	EXPECT_EQ(spModel->GetTextureID("FIRE"), FireID);
	EXPECT_EQ(spModel->GetTextureID("NOSUCHTEXTURE"), 0);
	ASSERT_EQ(spModel->m_liTextures.Len(), 2);

	spModel->OnPrecache(&m_Engine);
	EXPECT_TRUE(m_Env.m_spTC->GetTextureParam(StoneID, CTC_TEXTUREPARAM_FLAGS) & 1);
	EXPECT_TRUE(m_Env.m_spTC->GetTextureParam(FireID, CTC_TEXTUREPARAM_FLAGS) & 1);
	EXPECT_FALSE(m_Env.m_spTC->GetTextureParam(SmokeID, CTC_TEXTUREPARAM_FLAGS) & 1);
}

TEST_F(CCustomModelTest, FadesFollowTheAnimationTimes)
{
	TPtr<CTestCustom> spModel = Make();
	// Without a fade time everything is fully faded in.
	const CXR_AnimStateRec Early = State(0.0f, 1.0f);
	EXPECT_EQ(spModel->GetFade(&Early), 1.0f);
	spModel->m_FadeTime = 2.0f;
	spModel->m_FadeTimeInv = 0.5f;
	struct CCase
	{
		fp32 m_Time, m_End, m_Scale, m_Fade;
	} lCases[] = {
		{0.0f, 0.0f, 1.0f, 0.0f},   // not started
		{1.0f, 0.0f, 1.0f, 0.5f},   // fading in, no end time
		{50.0f, 0.0f, 1.0f, 1.0f},  // no end: never fades out
		{1.0f, 0.0f, 2.0f, 1.0f},   // the time scale applies to the time
		{5.0f, 10.0f, 1.0f, 1.0f},  // between the fades
		{9.0f, 10.0f, 1.0f, 0.5f},  // fading out
		{0.5f, 1.0f, 1.0f, 0.25f},  // both: the smaller
		{10.0f, 10.0f, 1.0f, 0.0f}, // at the end
		{12.0f, 10.0f, 1.0f, 0.0f}, // past the end
	};
	for (const CCase& c : lCases)
	{
		const CXR_AnimStateRec s = State(c.m_Time, c.m_End);
		EXPECT_FLOAT_EQ(spModel->GetFade(&s, c.m_Scale), c.m_Fade) << c.m_Time << " " << c.m_End;
	}
	struct CEdge
	{
		fp32 m_Time, m_End, m_In, m_Out;
	} lEdges[] = {
		{0.0f, 0.0f, 0.0f, 1.0f},  // end time 0: no fade out
		{1.0f, 10.0f, 0.5f, 1.0f},
		{2.0f, 10.0f, 1.0f, 1.0f}, // the fade-in ends at the fade time
		{8.0f, 10.0f, 1.0f, 1.0f}, // the fade-out starts after end - fade
		{9.5f, 10.0f, 1.0f, 0.25f},
		{10.0f, 10.0f, 1.0f, 0.0f},
	};
	for (const CEdge& e : lEdges)
	{
		const CXR_AnimStateRec s = State(e.m_Time, e.m_End);
		EXPECT_FLOAT_EQ(spModel->GetFadeIn(&s), e.m_In) << e.m_Time;
		EXPECT_FLOAT_EQ(spModel->GetFadeOut(&s), e.m_Out) << e.m_Time << " " << e.m_End;
	}
}

TEST_F(CCustomModelTest, DepthFogFadeAndFogColourFollowTheFogState)
{
	TPtr<CTestCustom> spModel = Make();
	CMat4Dfp32 At;
	At.Unit();
	// Without an engine or a fog state: unfogged.
	EXPECT_EQ(spModel->GetDepthFogFade(At), 1.0f);
	spModel->m_pEngine = &m_Engine;
	EXPECT_EQ(spModel->GetDepthFogFade(At), 1.0f);

	CXR_FogState Fog;
	Fog.Create(&m_Engine);
	m_Engine.m_pFogState = &Fog;
	Fog.PrepareFrame(nullptr, CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0.0f));
	// A camera at (0, 0, 100) looking along +x (its third row).
	CMat4Dfp32 Camera;
	Camera.Unit();
	Camera.k[0][0] = 0.0f, Camera.k[0][2] = 1.0f;
	Camera.k[2][0] = 1.0f, Camera.k[2][2] = 0.0f;
	Camera.k[3][2] = 100.0f;
	Fog.SetCamera(Camera);
	EXPECT_EQ(spModel->GetDepthFogFade(At), 1.0f); // depth fog not active yet
	ASSERT_EQ(Fog.DepthFog_Init(100.0f, 300.0f, CPixel32(0xFF808080), 0.5f), 1);
	struct CCase
	{
		fp32 m_x, m_Fade;
	} lCases[] = {
		{-10.0f, 0.0f},  // behind the eye
		{50.0f, 0.5f},   // before the start: t = 0, the density
		{200.0f, 0.25f}, // half way
		{400.0f, 0.0f},  // beyond the end
	};
	for (const CCase& c : lCases)
	{
		At.k[3][0] = c.m_x;
		At.k[3][2] = 100.0f;
		EXPECT_FLOAT_EQ(spModel->GetDepthFogFade(At), c.m_Fade) << c.m_x;
	}

	// The fog colour only when the view clip found the model in vertex fog (flag bit 1),
	// as the fog state evaluates the point.
	Fog.VertexFog_Init(Camera, 0.001f, 0.01f, CPixel32(0xFF204060), 200.0f);
	At.k[3][0] = 500.0f;
	At.k[3][2] = 0.0f;
	EXPECT_EQ(uint32(spModel->GetFogColor(At)), 0u);
	spModel->m_RenderInfo.m_Flags = 2;
	const CVec3Dfp32 Pos = At.GetRow(3);
	CPixel32 Expected(0);
	Fog.SetTransform(nullptr);
	Fog.VertexFog_Eval(1, &Pos, nullptr, &Expected);
	EXPECT_NE(uint32(Expected), 0u);
	EXPECT_EQ(uint32(spModel->GetFogColor(At)), uint32(Expected));
	m_Engine.m_pFogState = nullptr;
	EXPECT_EQ(uint32(spModel->GetFogColor(At)), 0u);
}

TEST_F(CCustomModelTest, ScalerWeightsAndNoise)
{
	EXPECT_EQ(CXR_Model_Custom::ScaleTime(nullptr, 7.0f), 7.0f);
	m_Engine.SetVar(XR_ENGINE_LODOFFSET, 3);
	m_Engine.SetFOVFactor(0.5f);
	EXPECT_FLOAT_EQ(CXR_Model_Custom::ScaleTime(&m_Engine, 7.0f), 5.0f);

	struct CWeights
	{
		fp32 m_t, m_w[4];
	} lWeights[] = {
		{0.0f, {0.0f, 1.0f, 0.0f, 0.0f}},
		{0.5f, {-0.0625f, 0.5625f, 0.5625f, -0.0625f}},
		{1.0f, {0.0f, 0.0f, 1.0f, 0.0f}},
	};
	for (const CWeights& c : lWeights)
	{
		fp32 w[4];
		CXR_Model_Custom::Spline_GetWeights(c.m_t, w);
		for (int i = 0; i < 4; i++)
			EXPECT_FLOAT_EQ(w[i], c.m_w[i]) << c.m_t << " " << i;
	}

	// RandSpline: x - 0.5 rounded (x + 0.5 for negative x) picks the four entries.
	const fp32 w[4] = {0.1f, 0.2f, 0.3f, 0.4f};
	auto Spline = [&](int _i) {
		return 0.1f * MFloat_GetRand(_i) + 0.2f * MFloat_GetRand(_i + 1) + 0.3f * MFloat_GetRand(_i + 2) +
			   0.4f * MFloat_GetRand(_i + 3);
	};
	EXPECT_FLOAT_EQ(CXR_Model_Custom::RandSpline(w, 10, 3.7f), Spline(13));
	EXPECT_FLOAT_EQ(CXR_Model_Custom::RandSpline(w, 10, 3.2f), Spline(13));
	EXPECT_FLOAT_EQ(CXR_Model_Custom::RandSpline(w, 10, -2.7f), Spline(8));
	// The table wraps at 512 entries.
	EXPECT_FLOAT_EQ(CXR_Model_Custom::RandSpline(w, 510, 1.6f), Spline(511));
	EXPECT_FLOAT_EQ(MFloat_GetRand(512 + 5), MFloat_GetRand(5));

	const fp32 r0 = MFloat_GetRand(12), r1 = MFloat_GetRand(13);
	EXPECT_FLOAT_EQ(CXR_Model_Custom::RandLinear(10, 2.25f), r0 + (r1 - r0) * 0.25f);
	EXPECT_FLOAT_EQ(CXR_Model_Custom::RandLinear(10, 2.0f), r0);
}

TEST_F(CCustomModelTest, FlickerAndPulseLightsReachTheEngine)
{
	TPtr<CTestCustom> spModel = Make();
	spModel->m_pEngine = &m_Engine;
	m_Engine.SetVar(XR_ENGINE_DYNLIGHT, 1);
	const CVec3Dfp32 P(1, 2, 3), C(0.2f, 0.3f, 0.4f), J(0.4f, 0.2f, 0.0f);
	const CXR_AnimStateRec s = State(0.75f, 0.0f);

	spModel->AddFlickerLight(&s, P, C, J, 100.0f, 50.0f);
	const fp32 r = MFloat_GetRand(384);
	ASSERT_EQ(m_Engine.m_spWLS->m_nDynamic, 1);
	const CXR_Light& Flicker = m_Engine.m_spWLS->m_lDynamic[0];
	EXPECT_FLOAT_EQ(Flicker.m_Color.k[0], 0.2f + 0.4f * r);
	EXPECT_FLOAT_EQ(Flicker.m_Color.k[1], 0.3f + 0.2f * r);
	EXPECT_FLOAT_EQ(Flicker.m_Range, 100.0f + r * 50.0f);
	EXPECT_EQ(Flicker.m_Pos.k[2], 3.0f);

	// Pulse at 2 rad/s: angle 1.5, a = round(1.5 x 10430.378...) = 15646; entry 61,
	// fraction 30 of the sine table, v = (s + 1) / 2.
	spModel->m_FadeTime = 1.5f;
	spModel->m_FadeTimeInv = 1.0f / 1.5f;
	spModel->AddPulseLight(&s, P, C, J, 100.0f, 50.0f, 2.0f);
	fp32* pSine = nullptr;
	MFloat_GetSineTable(pSine);
	const fp32 Sine = pSine[61] + (pSine[62] - pSine[61]) * 30.0f / 256.0f;
	const fp32 v = (Sine + 1.0f) * 0.5f;
	EXPECT_NEAR(Sine, std::sin(1.5f), 0.001f);
	ASSERT_EQ(m_Engine.m_spWLS->m_nDynamic, 2);
	const CXR_Light& Pulse = m_Engine.m_spWLS->m_lDynamic[1];
	EXPECT_FLOAT_EQ(Pulse.m_Color.k[0], 0.2f + 0.4f * v);
	EXPECT_FLOAT_EQ(Pulse.m_Range, 100.0f + v * 0.5f * 50.0f); // fade in at 0.75 of 1.5
}

TEST_F(CCustomModelTest, OnRenderTestsTheBoundAndQueuesAtTheInfosPriority)
{
	TPtr<CTestCustom> spModel = Make();
	CXR_AnimStateRec s;
	CMat4Dfp32 W;
	W.Unit();
	W.k[3][0] = 100.0f;

	// Without a view clip: defaults, priority 15.0.
	spModel->m_RenderInfo.m_BasePriority_Transparent = 3.0f;
	spModel->OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, m_Engine.m_spWLS, &s, W, m_Unit, 0);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_FLOAT_EQ(m_spVBM->GetVB(0)->m_Priority, 15.0f);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_pAttrib->m_Flags, uint32(CRC_FLAGS_DEFAULT));
	EXPECT_EQ(spModel->m_pRC, &m_RC);
	EXPECT_EQ(spModel->m_pWLS, nullptr); // only during the render

	// With one: the world box of the bound (radius 16 around x = 100) is asked, and the
	// priority the clip sets is used.
	CTestViewClip Clip;
	Clip.m_Info.m_BasePriority_Transparent = 7.5f;
	spModel->OnRender(&m_Engine, &m_RC, m_spVBM, &Clip, m_Engine.m_spWLS, &s, W, m_Unit, 0);
	ASSERT_EQ(m_spVBM->GetVBCount(), 2);
	EXPECT_FLOAT_EQ(m_spVBM->GetVB(1)->m_Priority, 7.5f);
	EXPECT_FLOAT_EQ(Clip.m_BoxMin.k[0], 84.0f);
	EXPECT_FLOAT_EQ(Clip.m_BoxMax.k[0], 116.0f);
	EXPECT_FLOAT_EQ(Clip.m_BoxMin.k[1], -16.0f);

	// Unseen: nothing is drawn.
	W.k[3][0] = -100.0f;
	spModel->OnRender(&m_Engine, &m_RC, m_spVBM, &Clip, m_Engine.m_spWLS, &s, W, m_Unit, 0);
	EXPECT_EQ(m_spVBM->GetVBCount(), 2);
	EXPECT_EQ(spModel->m_nRenderVB, 2);

	// A full heap: no record, no RenderVB call.
	TPtr<CXR_VBManager> spFull = NewBegunVBM(m_RC, m_VP, 16, 16);
	spModel->OnRender(&m_Engine, &m_RC, spFull, nullptr, m_Engine.m_spWLS, &s, W, m_Unit, 0);
	EXPECT_EQ(spFull->GetVBCount(), 0);
	EXPECT_EQ(spModel->m_nRenderVB, 2);
}

TEST_F(CCustomModelTest, RenderSurfaceAddsTheDrawOrderAndFlags)
{
	AddSurface("GLOW", "GLOW", 0.5f);

	TPtr<CTestCustom> spModel = Make();
	spModel->m_iSurface = spModel->GetSurfaceID("GLOW");
	CXR_AnimStateRec s;
	for (bool bOwn : {false, true})
	{
		m_spVBM->Begin(&m_RC);
		spModel->m_bOwnTransform = bOwn;
		spModel->OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, m_Engine.m_spWLS, &s, m_Unit, m_Unit, 0);
		// One "replace" layer: one pass at the record's priority plus the draw order.
		ASSERT_EQ(m_spVBM->GetVBCount(), 1) << bOwn;
		const CXR_VertexBuffer* pPass = m_spVBM->GetVB(0);
		EXPECT_FLOAT_EQ(pPass->m_Priority, 15.5f) << bOwn;
		EXPECT_EQ(pPass->m_pV, spModel->m_lV);
		// The record's own transform is handed over as the model-to-view matrix.
		EXPECT_EQ(pPass->m_pTransform[0] != nullptr, bOwn);
	}
}

TEST_F(CCustomModelTest, LightVerticesThroughTheSharedState)
{
	TPtr<CTestCustom> spModel = Make();
	CXR_WorldLightState* pShared = CXR_Model_Custom::GetSharedLightState();
	EXPECT_EQ(pShared, CXR_Model_Custom::GetSharedLightState());
	EXPECT_EQ(pShared->m_lLightIDs.Len(), 256);
	EXPECT_EQ(pShared->m_lDynamic.Len(), 4);
	EXPECT_EQ(pShared->m_lStatic.Len(), 4);

	const CVec3Dfp32 lV[2] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0)};
	CPixel32 lCol[2];
	// Outside a render there is no light state to light from.
	EXPECT_FALSE(spModel->LightVertices(CVec3Dfp32(0, 0, 0), 2, lV, nullptr, lCol, 1.0f, 1.0f));

	// A render state of 6 static and 4 dynamic lights around the model: the shared
	// state keeps at most 3 static and 2 dynamic of them.
	TPtr<CXR_WorldLightState> spRender = new CXR_WorldLightState;
	spRender->Create(256, 8, 8);
	for (int i = 0; i < 6; i++)
		spRender->AddStatic(CXR_Light(CVec3Dfp32(fp32(i), 0, 10), CVec3Dfp32(0.1f, 0.1f, 0.1f), 100.0f, 0, 0));
	for (int i = 0; i < 4; i++)
		spRender->AddDynamic(CXR_Light(CVec3Dfp32(0, fp32(i), 10), CVec3Dfp32(0.1f, 0.1f, 0.1f), 100.0f, 0, 0));
	spModel->m_pWLS = spRender.Get();
	ASSERT_TRUE(spModel->LightVertices(CVec3Dfp32(0, 0, 0), 2, lV, nullptr, lCol, 0.5f, 1.0f));
	EXPECT_EQ(pShared->m_nStatic, 3);
	EXPECT_EQ(pShared->m_nDynamic, 2);
	CPixel32 lExpected[2];
	CXR_WorldLightState::LightDiffuse(pShared->GetFirst(), 2, lV, nullptr, 1, lExpected, 127, 1.0f);
	for (int i = 0; i < 2; i++)
		EXPECT_EQ(uint32(lCol[i]), uint32(lExpected[i])) << i;
	EXPECT_EQ(uint32(lCol[0]) >> 24, 127u);
	EXPECT_NE(uint32(lCol[0]) & 0xFFFFFF, 0u);

	// Destroying a procedural model drops the shared state; the next use builds one.
	spModel = nullptr;
	CXR_WorldLightState* pNew = CXR_Model_Custom::GetSharedLightState();
	EXPECT_EQ(pNew->m_nStatic, 0);
}

TEST_F(CCustomModelTest, AttachPositionsThroughTheBoneMatrix)
{
	CXR_Skeleton Skel;
	CXR_SkeletonAttachPoint Point;
	Point.m_LocalPos = CVec3Dfp32(1, 2, 3);
	Skel.m_lAttachPoints.Add(Point);
	CMat4Dfp32 Bone;
	Bone.Unit();
	Bone.k[3][0] = 10.0f;
	CVec3Dfp32 P0(-1, -1, -1), P1(-1, -1, -1);
	CXR_Model_Custom::GetAttachPosition(&Skel, Bone, P0, P1, 0, 5);
	EXPECT_EQ(P0.k[0], 11.0f);
	EXPECT_EQ(P0.k[2], 3.0f);
	EXPECT_EQ(P1.k[0], -1.0f); // no attach point 5: left alone
	CXR_Model_Custom::GetAttachPosition(nullptr, Bone, P1, 0);
	EXPECT_EQ(P1.k[0], -1.0f);
}
