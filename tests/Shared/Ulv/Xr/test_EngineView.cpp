// View contexts: how a view is built from the client's two enumeration passes, how
// models, worlds, skies and lights are taken or culled, and how a view is rendered
// (world and models, portals-only, world-only and objects-only, the pre-portal pass).
#include "EngineTestSupport.h"
#include "TestSupport.h"
#include "Raster/MRC_Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace NEngineTest;

// The sky class of the tests, under the sky model's class name until that model is
// built: a note model whose sky interface counts its frames.
class CXR_Model_Sky : public CNoteModel, public CXR_SkyInterface
{
	MRTC_DECLARE;

public:
	int m_nPrepared = 0;
	void Sky_PrepareFrame(CXR_Engine*) override { m_nPrepared++; }
	void Sky_ClearFrustrum(CXR_Engine*) override {}
	void Sky_OpenFrustrum(CXR_Engine*) override {}
	void Sky_ExpandFrustrum(CXR_Engine*, const CMat4Dfp32&, const CMat4Dfp32&, const CVec3Dfp32*, int) override {}
	CXR_SkyInterface* Sky_GetInterface() override { return this; }
};
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Sky, CReferenceCount);

namespace
{
class EngineView : public CEngineSceneTest
{
protected:
	void SetUp() override { Make(2); }
	// A portal of half-size 10 at depth 50, seeing straight through.
	static int AddPortal(CXR_Engine* _pEngine)
	{
		const std::vector<CVec3Dfp32> lV = FacingSquare(50.0f);
		CMat4Dfp32 Unit;
		Unit.Unit();
		return _pEngine->Render_AddPortal(lV.data(), int(lV.size()), Unit, CPixel32(0xFF0000FF), nullptr, 0);
	}
};
} // namespace

TEST_F(EngineView, TheClientIsAskedForTheViewClipPassFirstAndTheWorldIsSetUp)
{
	m_E.Frame();
	EXPECT_EQ(m_E.m_Client.m_lCalls, (std::vector<std::pair<int, int>>{{0, 1}, {0, 0}}));
	ASSERT_GE(m_World.m_ViewClip.m_lCalls.size(), 2u);
	EXPECT_EQ(m_World.m_ViewClip.m_lCalls[0], "SetCurrent 0");
	EXPECT_EQ(m_World.m_ViewClip.m_lCalls[1], "Init 0");
	// The world was drawn once, with flags 1; the frame ends at the main view.
	EXPECT_EQ(m_World.m_lRenderFlags, (std::vector<int>{1}));
	EXPECT_EQ(m_World.m_nPreRender, 1);
	EXPECT_EQ(m_pEngine->GetVCDepth(), 0);
	EXPECT_EQ(m_pEngine->GetPasses(), 1);

	m_E.m_Client.m_Enumerate = nullptr;
	m_pEngine->SetEngineClient(nullptr);
	m_E.Frame();
	EXPECT_EQ(m_E.Written("(CXR_EngineImpl::Engine_BuildViewContext) No engine-client."), 2);
}

TEST_F(EngineView, ModelsOutsideTheViewAreDropped)
{
	m_Normal = [this](CXR_Engine* _pEngine, int) {
		const CVec3Dfp32 lPos[] = {CVec3Dfp32(0, 0, 100), CVec3Dfp32(0, 0, -100), CVec3Dfp32(1000, 0, 100),
			CVec3Dfp32(0, 0, 5000), CVec3Dfp32(0, 0, 2048.5f)};
		for (const CVec3Dfp32& Pos : lPos)
			_pEngine->Render_AddModel(&m_Model, At(Pos), nullptr);
		_pEngine->Render_AddModel(nullptr, At(lPos[0]), nullptr);
	};
	m_E.Frame();
	// In front, and the one whose box reaches over the back plane.
	EXPECT_EQ(MainView()->m_nObjects, 2);
	EXPECT_EQ(m_Model.m_lRenderDepths, (std::vector<int>{0, 0}));
}

TEST_F(EngineView, The385thModelOfTheMainViewIsDropped)
{
	m_Normal = [this](CXR_Engine* _pEngine, int) {
		for (int i = 0; i < 385; i++)
			_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 100)), nullptr);
	};
	m_E.Frame();
	EXPECT_EQ(MainView()->m_nObjects, 384);
	EXPECT_EQ(m_Model.m_lRenderDepths.size(), 384u);
	EXPECT_EQ(m_E.Written("\xA7" "cf80WARNING: (CXR_EngineImpl::Engine_BuildViewContext) Too many models."), 1);
}

TEST_F(EngineView, OnlyASkyClassIsTakenAsTheSky)
{
	CXR_Model_Sky Sky;
	m_Normal = [&](CXR_Engine* _pEngine, int) {
		_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 0)), nullptr, XR_MODEL_SKY);
		_pEngine->Render_AddModel(&Sky, At(CVec3Dfp32(0, 0, 0)), nullptr, XR_MODEL_SKY);
		_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 0)), nullptr, 7);
	};
	m_E.Frame();
	EXPECT_EQ(m_E.Written("\xA7" "cf80WARNING: (CXR_EngineImpl::Render_AddModel) Model supplied as type XR_MODEL_SKY "
						  "was not an object of class CXR_Model_Sky."),
		1);
	EXPECT_EQ(m_E.Written("\xA7" "cf80WARNING: (CXR_EngineImpl::Render_AddModel) Invalid model-type. (7)"), 1);
	EXPECT_TRUE(m_Model.m_lRenderDepths.empty());
	EXPECT_EQ(Sky.m_nPrepared, 1);
	EXPECT_EQ(Sky.m_nPreRender, 1);
	EXPECT_EQ(Sky.m_lRenderDepths, (std::vector<int>{0}));
	EXPECT_EQ((void*)MainView()->GetSky(), (void*)&Sky);

	// With the sky switched off it is taken but not drawn.
	m_E.Exec("xr_sky(0)");
	m_E.Frame();
	EXPECT_EQ(Sky.m_nPrepared, 2);
	EXPECT_EQ(Sky.m_lRenderDepths.size(), 1u);
}

TEST_F(EngineView, TheSkyDrawsFromACopyOfItsStateWithSecondAnimationId256)
{
	CXR_Model_Sky Sky;
	CXR_AnimStateRec State;
	State.Clear();
	State.m_Anim0 = 5;
	State.m_Anim1 = 3;
	m_Normal = [&](CXR_Engine* _pEngine, int) {
		_pEngine->Render_AddModel(&Sky, At(CVec3Dfp32(0, 0, 0)), &State, XR_MODEL_SKY);
	};
	m_E.Frame();
	EXPECT_EQ(Sky.m_lPreRenderAnim1, (std::vector<int>{256}));
	EXPECT_EQ(Sky.m_lRenderAnim1, (std::vector<int>{256}));
	// The view keeps the state it was given.
	EXPECT_EQ(MainView()->m_SkyAnimState.m_Anim1, 3);
	EXPECT_EQ(MainView()->m_SkyAnimState.m_Anim0, 5);
}

TEST_F(EngineView, NegativePassValuesRenderBeforeThePortals)
{
	CNoteModel Early;
	Early.m_ModelValue = -1;
	m_Normal = [&](CXR_Engine* _pEngine, int) {
		_pEngine->Render_AddModel(&Early, At(CVec3Dfp32(0, 0, 100)), nullptr);
		_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 100)), nullptr);
	};
	m_E.Frame();
	EXPECT_EQ(Early.m_lRenderDepths, (std::vector<int>{0}));
	EXPECT_EQ(m_Model.m_lRenderDepths, (std::vector<int>{0}));
	EXPECT_EQ(Early.m_nPreRender, 1);
}

TEST_F(EngineView, WorldOnlyAndObjectsOnlyLeaveOutTheirPart)
{
	m_Normal = [this](CXR_Engine* _pEngine, int) {
		_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 100)), nullptr);
	};
	m_E.Exec("xr_worldonly(1)");
	m_E.Frame();
	EXPECT_EQ(m_World.m_lRenderDepths.size(), 1u);
	EXPECT_TRUE(m_Model.m_lRenderDepths.empty());
	m_E.Exec("xr_worldonly(0)");
	m_E.Exec("xr_objectsonly(1)");
	m_E.Frame();
	EXPECT_EQ(m_World.m_lRenderDepths.size(), 1u);
	EXPECT_EQ(m_Model.m_lRenderDepths.size(), 1u);
}

TEST_F(EngineView, PortalsOnlyDrawsOnlyWhatThePortalsShow)
{
	m_Normal = [this](CXR_Engine* _pEngine, int _iView) {
		_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 100)), nullptr);
		if (_iView == 0)
		{
			EXPECT_EQ(AddPortal(_pEngine), 0);
		}
	};
	m_E.Exec("xr_portalsonly(1)");
	m_E.Frame();
	// Only the portal's view drew its world and model.
	EXPECT_EQ(m_Model.m_lRenderDepths, (std::vector<int>{1}));
	EXPECT_EQ(m_World.m_lRenderDepths, (std::vector<int>{1}));
	m_E.Exec("xr_portalsonly(0)");
	m_E.Frame();
	EXPECT_EQ(m_Model.m_lRenderDepths, (std::vector<int>{1, 1, 0}));
}

TEST_F(EngineView, LightsAreCulledAndTheUnifiedModeKeepsManyStaticLights)
{
	m_Normal = [this](CXR_Engine* _pEngine, int) {
		for (int i = 0; i < 100; i++)
			_pEngine->Render_AddLight(CVec3Dfp32(0, 0, 100), CVec3Dfp32(1, 1, 1), 50.0f, 0, 0, 0);
		// Behind the camera, out of its reach.
		_pEngine->Render_AddLight(CVec3Dfp32(0, 0, -500), CVec3Dfp32(1, 1, 1), 50.0f, 0, 0, 0);
	};
	m_pEngine->SetVar(XR_ENGINE_MODE, 1);
	m_E.Frame();
	CXR_WorldLightState* pWLS = MainView()->GetWLS();
	EXPECT_EQ(pWLS->GetNumStatic(), 100);
	EXPECT_EQ(pWLS->GetNumDynamic(), 0);

	// Dynamic lights are off: only forced ones come in, as dynamic lights outside the
	// unified mode.
	m_pEngine->SetVar(XR_ENGINE_MODE, 0);
	m_pEngine->SetVar(XR_ENGINE_DYNLIGHT, 0);
	m_Normal = [](CXR_Engine* _pEngine, int) {
		_pEngine->Render_AddLight(CVec3Dfp32(0, 0, 100), CVec3Dfp32(1, 1, 1), 50.0f, 0, 0, 0);
		_pEngine->Render_AddLight(CVec3Dfp32(0, 0, 100), CVec3Dfp32(1, 1, 1), 50.0f, 0, 0, 1);
	};
	m_E.Frame();
	EXPECT_EQ(pWLS->GetNumDynamic(), 1);
	EXPECT_EQ(pWLS->GetNumStatic(), 0);
}

namespace
{
// A font of the digits and the space, every glyph 6 wide.
TPtr<CRC_Font> DigitFont()
{
	TPtr<CRC_Font> spFont = new CRC_Font;
	const char* pChars = " 0123456789";
	spFont->m_lChars.SetLen(int(strlen(pChars)));
	for (int i = 0; pChars[i]; i++)
	{
		CRC_FontChar& c = spFont->m_lChars[i];
		c.m_Char = uint16(uint8(pChars[i]));
		c.m_Advance = 6;
		c.m_iTexture = 0;
		c.m_Width = 6.0f;
		c.m_Height = 10.0f;
	}
	spFont->m_OriginalSize = 10.0f;
	spFont->UpdateCharHash();
	return spFont;
}
} // namespace

TEST_F(EngineView, TheTimingDisplayWritesEachModelsTimeWithTheDebugFont)
{
	m_Normal = [this](CXR_Engine* _pEngine, int) {
		_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 100)), nullptr);
	};
	m_E.Exec("xr_showtiming(2)"); // bit 10: the times of the models
	m_E.Frame();
	const int nWithoutFont = m_E.CountOps(CAPTURE_OP_POLYGON);

	TPtr<CRC_Font> spFont = DigitFont();
	m_pEngine->SetDebugFont(spFont.Get());
	m_E.Frame();
	// Four characters of two triangles each came on top of the frame.
	EXPECT_GT(m_E.CountOps(CAPTURE_OP_POLYGON), nWithoutFont);

	m_E.Exec("xr_showtiming(1)"); // bit 9: the summary line only
	m_E.Frame();
	int nSummaries = 0;
	for (const std::string& Line : m_E.m_Env.m_lConsole)
		nSummaries += (Line.rfind("World:  ", 0) == 0) ? 1 : 0;
	EXPECT_EQ(nSummaries, 1);
	EXPECT_EQ(m_E.CountOps(CAPTURE_OP_POLYGON), nWithoutFont);
}

TEST_F(EngineView, DrawModesAddAWireOverlayOrSkipTheRecords)
{
	m_Normal = [this](CXR_Engine* _pEngine, int) {
		_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 100)), nullptr);
	};
	m_E.Exec("xr_clearviewport(0)");
	m_E.Frame();
	const int nPolygons = m_E.CountOps(CAPTURE_OP_POLYGON);
	EXPECT_EQ(nPolygons, 2); // the world's and the model's triangles
	EXPECT_EQ(m_E.CountOps(CAPTURE_OP_WIRE), 0);
	// Mode 1: the same records again as wires (three edges each).
	m_E.Exec("xr_drawmode(1)");
	m_E.Frame();
	EXPECT_EQ(m_E.CountOps(CAPTURE_OP_POLYGON), nPolygons);
	EXPECT_EQ(m_E.CountOps(CAPTURE_OP_WIRE), 6);
	// Mode 2: the records are not drawn.
	m_E.Exec("xr_drawmode(2)");
	m_E.Frame();
	EXPECT_EQ(m_E.CountOps(CAPTURE_OP_POLYGON), 0);
	// The main view leaves its last m_VBSkip records undrawn.
	m_E.Exec("xr_drawmode(0)");
	m_pEngine->SetVar(XR_ENGINE_VBSKIP, 1);
	m_E.Frame();
	EXPECT_EQ(m_E.CountOps(CAPTURE_OP_POLYGON), 1);
}

namespace
{
// A note model whose render throws, while m_nThrows is above 0, in the views of depth
// m_ThrowDepth.
class CThrowingModel : public CNoteModel
{
public:
	int m_nThrows = 0;
	int m_ThrowDepth = 0;

	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override
	{
		if (m_nThrows > 0 && _pEngine->GetVCDepth() == m_ThrowDepth)
		{
			m_nThrows--;
			throw CCException(nullptr, "CThrowingModel::OnRender", "test", "The model failed.");
		}
		CNoteModel::OnRender(_pEngine, _pRC, _pVBM, _pViewClip, _spWLS, _pAnimState, _WMat, _VMat, _Flags);
	}
};

// What the render context recorded of the last frame: its opcodes in order.
std::vector<int> RecordedOps(CRenderContextGL* _pRC)
{
	TPtr<CCaptureBuffer> spBuffer = _pRC->GetCaptureBuffer();
	std::vector<int> l;
	for (int i = 0; i < spBuffer->GetNumOps(); i++)
		l.push_back(spBuffer->GetOp(i).m_Opcode);
	return l;
}
} // namespace

// A model that throws in one frame: the exception reaches the caller, the frame gives
// back every stack it pushed on the render context, the manager is closed and the view
// index is 0; the next frames render exactly what a frame before the failure rendered.
TEST_F(EngineView, AFrameThatThrowsLeavesNothingBehind)
{
	struct SCase
	{
		const char* m_pName;
		bool m_bTexturePortal; // the portal of the main view renders into a texture
		int m_ThrowDepth;      // the view depth the model throws at
	};
	const SCase lCases[] = {
		{"in the main view", false, 0},
		{"in a portal's view", false, 1},
		{"in a texture portal's view", true, 1},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		Make(2);
		CThrowingModel Thrower;
		Thrower.m_ThrowDepth = Case.m_ThrowDepth;
		m_Model.m_lRenderDepths.clear();
		m_Normal = [&](CXR_Engine* _pEngine, int _iView) {
			_pEngine->Render_AddModel(&Thrower, At(CVec3Dfp32(0, 0, 100)), nullptr);
			_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(2, 0, 100)), nullptr);
			if (_iView != 0)
				return;
			const std::vector<CVec3Dfp32> lV = FacingSquare(50.0f);
			CMat4Dfp32 Unit;
			Unit.Unit();
			if (Case.m_bTexturePortal)
				_pEngine->Render_AddPortalTexture(lV.data(), 4, Unit);
			else
				_pEngine->Render_AddPortal(lV.data(), 4, Unit, CPixel32(0xFF0000FF), nullptr, 0);
		};

		// A frame before the failure is what the frames after it must repeat.
		m_E.Frame();
		const std::vector<int> lCleanOps = RecordedOps(m_E.m_pRC);
		const std::vector<int> lCleanDepths = m_Model.m_lRenderDepths;
		ASSERT_EQ(lCleanDepths, (std::vector<int>{1, 0}));

		Thrower.m_nThrows = 1;
		m_Model.m_lRenderDepths.clear();
		CMat4Dfp32 Camera;
		Camera.Unit();
		m_E.m_pRC->BeginScene(&m_E.m_VP);
		const CRC_Viewport* pVP = m_E.m_pRC->Viewport_Get();
		const uint32 AttribFlags = m_E.m_pRC->GetAttrib().m_Flags;
		EXPECT_THROW(m_pEngine->Engine_Render(m_E.m_pRC, Camera, nullptr), CCException);
		EXPECT_EQ(Thrower.m_nThrows, 0);
		EXPECT_EQ(m_pEngine->GetVCDepth(), 0);
		EXPECT_EQ(m_E.m_pRC->Viewport_Get(), pVP);
		EXPECT_EQ(m_E.m_pRC->GetAttrib().m_Flags, AttribFlags);
		EXPECT_FALSE(m_E.m_pRC->Clip_IsEnabled());
		m_E.m_pRC->EndScene();

		for (int Frame = 2; Frame <= 3; Frame++)
		{
			SCOPED_TRACE(Frame);
			m_Model.m_lRenderDepths.clear();
			EXPECT_NO_THROW(m_E.Frame());
			EXPECT_EQ(m_Model.m_lRenderDepths, lCleanDepths);
			EXPECT_EQ(RecordedOps(m_E.m_pRC), lCleanOps);
		}
	}
}

// ---------------------------------------------------------------------------------
// Light records, visible lights and light colours
// ---------------------------------------------------------------------------------
TEST_F(EngineView, LightRecordsAreCulledAndTakenAsStaticOrDynamicByTheMode)
{
	struct SCase
	{
		const char* m_pName;
		int m_Mode;      // lighting mode (1: unified)
		int m_DynLight;  // dynamic lights on
		int m_bForce;
		CVec3Dfp32 m_Pos;
		int m_nStatic, m_nDynamic;
	};
	const SCase lCases[] = {
		{"in view, unified mode", 1, 1, 0, CVec3Dfp32(0, 0, 100), 1, 0},
		{"in view, normal mode", 0, 1, 0, CVec3Dfp32(0, 0, 100), 0, 1},
		{"dynamic lights off", 0, 0, 0, CVec3Dfp32(0, 0, 100), 0, 0},
		{"dynamic lights off, forced", 0, 0, 1, CVec3Dfp32(0, 0, 100), 0, 1},
		{"behind the camera", 0, 1, 1, CVec3Dfp32(0, 0, -500), 0, 0},
		{"beside the view", 1, 1, 1, CVec3Dfp32(1000, 0, 100), 0, 0},
		// The sphere reaches into the view across a side plane.
		{"touching the view", 0, 1, 0, CVec3Dfp32(140, 0, 100), 0, 1},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		m_pEngine->SetVar(XR_ENGINE_MODE, Case.m_Mode);
		m_pEngine->SetVar(XR_ENGINE_DYNLIGHT, Case.m_DynLight);
		const CXR_Light Light(Case.m_Pos, CVec3Dfp32(1, 1, 1), 50.0f, 0, 0);
		m_Normal = [&](CXR_Engine* _pEngine, int) {
			_pEngine->Render_AddLight(&Light, Case.m_bForce);
			_pEngine->Render_AddLight(nullptr, 1);
		};
		m_E.Frame();
		CXR_WorldLightState* pWLS = MainView()->GetWLS();
		EXPECT_EQ(pWLS->GetNumStatic(), Case.m_nStatic);
		EXPECT_EQ(pWLS->GetNumDynamic(), Case.m_nDynamic);
	}
}

TEST_F(EngineView, VisibleLightsAreStaticWithinTheBackPlaneAndTheirLimit)
{
	// The viewport's back plane lies at 2048; the lights' range is 50.
	struct SCase
	{
		const char* m_pName;
		CVec3Dfp32 m_Pos;
		int m_nLights; // added
		int m_nStatic; // kept
	};
	const SCase lCases[] = {
		{"in view", CVec3Dfp32(0, 0, 100), 1, 1},
		{"beyond the back plane by less than the range", CVec3Dfp32(0, 0, 2090), 1, 1},
		{"beyond the back plane by more than the range", CVec3Dfp32(0, 0, 2110), 1, 0},
		{"beside the view", CVec3Dfp32(1000, 0, 100), 1, 0},
		{"behind the camera", CVec3Dfp32(0, 0, -100), 1, 0},
		{"more than 96", CVec3Dfp32(0, 0, 100), 100, 96},
	};
	// Taken whether dynamic lights are on or not, in either mode.
	m_pEngine->SetVar(XR_ENGINE_DYNLIGHT, 0);
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		const CXR_Light Light(Case.m_Pos, CVec3Dfp32(1, 1, 1), 50.0f, 0, 0);
		m_Normal = [&](CXR_Engine* _pEngine, int) {
			for (int i = 0; i < Case.m_nLights; i++)
				_pEngine->Render_AddVisibleLight(&Light);
			_pEngine->Render_AddVisibleLight(nullptr);
		};
		m_E.Frame();
		CXR_WorldLightState* pWLS = MainView()->GetWLS();
		EXPECT_EQ(pWLS->GetNumStatic(), Case.m_nStatic);
		EXPECT_EQ(pWLS->GetNumDynamic(), 0);
	}
	EXPECT_EQ(m_E.Written("Too many static lights."), 0);
}

TEST_F(EngineView, LightColoursAreSetOnTheCurrentViewsLightState)
{
	m_Normal = [](CXR_Engine* _pEngine, int) {
		_pEngine->Render_SetLightColor(3, CVec3Dfp32(1.0f, 0.5f, 0.0f));
		_pEngine->Render_SetLightColor(0, CVec3Dfp32(0.0f, 0.0f, 0.0f)); // not a light ID
	};
	m_E.Frame();
	CXR_WorldLightState* pWLS = MainView()->GetWLS();
	EXPECT_EQ(pWLS->m_lLightIDs[3].m_Color, 0x00FF7F00u);
	EXPECT_EQ(pWLS->m_lLightIDs[0].m_Color, 0x00FFFFFFu);
	EXPECT_EQ(pWLS->m_lLightIDs[4].m_Color, 0x00FFFFFFu);
	EXPECT_EQ(m_pEngine->GetWLS(), pWLS);
}

// ---------------------------------------------------------------------------------
// The world's visibility through the engine
// ---------------------------------------------------------------------------------
TEST_F(EngineView, VisibilityQueriesGoToTheCurrentWorldOrAreRefused)
{
	// Before any world was added the main view has no view-clip interface.
	EXPECT_EQ(MessageOf([&] {
		m_pEngine->View_GetClip_Sphere(CVec3Dfp32(0, 0, 100), 1.0f, 0, 0, nullptr, nullptr);
	}),
		"Invalid call.");

	std::vector<int> lAnswers;
	m_Normal = [&](CXR_Engine* _pEngine, int) {
		lAnswers.push_back(_pEngine->View_GetClip_Sphere(CVec3Dfp32(0, 0, 100), 1.0f, 0, 0, nullptr, nullptr));
		lAnswers.push_back(
			_pEngine->View_GetClip_Box(CVec3Dfp32(-1, -1, 99), CVec3Dfp32(1, 1, 101), 0, 0, nullptr, nullptr));
	};
	m_E.Frame();
	m_World.m_ViewClip.m_bVisible = false;
	m_E.Frame();
	EXPECT_EQ(lAnswers, (std::vector<int>{1, 1, 0, 0}));
}

TEST_F(EngineView, AWorldAddedInTheNormalPassIsSetUpAfterIt)
{
	CWorldModel Late;
	m_E.m_Client.m_Enumerate = [&](CXR_Engine* _pEngine, int, int _Pass) {
		CMat4Dfp32 Unit;
		Unit.Unit();
		if (_Pass == XR_ENGINE_PASS_NORMAL)
			_pEngine->Render_AddModel(&Late, Unit, nullptr, XR_MODEL_WORLD);
	};
	m_E.Frame();
	ASSERT_GE(Late.m_ViewClip.m_lCalls.size(), 2u);
	EXPECT_EQ(Late.m_ViewClip.m_lCalls[0], "SetCurrent 0");
	EXPECT_EQ(Late.m_ViewClip.m_lCalls[1], "Init 0");
	EXPECT_EQ(Late.m_lRenderFlags, (std::vector<int>{1}));
}

TEST_F(EngineView, PushedViewsArePoppedBackToTheWorldsViewAndEndAtTheLastView)
{
	m_E.Frame();
	m_World.m_ViewClip.m_lCalls.clear();
	CMat4Dfp32 Camera;
	Camera.Unit();
	CRC_ClipVolume Clip;
	m_E.m_VP.GetClipVolume(Clip, nullptr);
	const CPlane3Dfp32 Plane(CVec3Dfp32(0, 0, 1), -2048.0f);
	m_pEngine->Engine_PushViewContext(Camera, CVec3Dfp32(0, 0, 0), Clip, Plane, XR_VIEWKIND_SHADOWDECAL);
	EXPECT_EQ(m_pEngine->GetVCDepth(), 1);
	EXPECT_EQ(m_pEngine->GetVC(), m_pEngine->m_lspVC[1].Get());
	// Two views: a third cannot be pushed.
	EXPECT_ANY_THROW(
		m_pEngine->Engine_PushViewContext(Camera, CVec3Dfp32(0, 0, 0), Clip, Plane, XR_VIEWKIND_SHADOWDECAL));
	EXPECT_EQ(m_pEngine->GetVCDepth(), 1);
	m_pEngine->Engine_PopViewContext();
	EXPECT_EQ(m_pEngine->GetVCDepth(), 0);
	EXPECT_EQ(m_World.m_ViewClip.m_lCalls, (std::vector<std::string>{"SetCurrent 0"}));
}

TEST_F(EngineView, AFrozenEngineRendersTheViewItBuiltLast)
{
	bool bAdd = true;
	m_Normal = [&](CXR_Engine* _pEngine, int) {
		if (bAdd)
			_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 100)), nullptr);
	};
	m_E.Frame();
	ASSERT_EQ(m_Model.m_lRenderDepths.size(), 1u);
	m_E.Exec("xr_freeze(1)");
	bAdd = false;
	m_E.Frame();
	// The client was not asked again; the model drawn in the frozen view is drawn again.
	EXPECT_EQ(m_E.m_Client.m_lCalls.size(), 2u);
	EXPECT_EQ(m_Model.m_lRenderDepths.size(), 2u);
	EXPECT_EQ(MainView()->m_nObjects, 1);
	m_E.Exec("xr_freeze(0)");
	m_E.Frame();
	EXPECT_EQ(m_E.m_Client.m_lCalls.size(), 4u);
	EXPECT_EQ(m_Model.m_lRenderDepths.size(), 2u);
}

// ---------------------------------------------------------------------------------
// Vertex fog, the portal fence and the debug displays
// ---------------------------------------------------------------------------------
namespace
{
// The wires of the last frame drawn in _Color.
int CountWires(CRenderContextGL* _pRC, uint32 _Color)
{
	TPtr<CCaptureBuffer> spBuffer = _pRC->GetCaptureBuffer();
	int n = 0;
	for (int i = 0; i < spBuffer->GetNumOps(); i++)
	{
		const CCaptureOp& Op = spBuffer->GetOp(i);
		if (Op.m_Opcode != CAPTURE_OP_WIRE)
			continue;
		uint32 Color;
		memcpy(&Color, &spBuffer->m_lHeap[Op.m_HeapOffset + 24], 4);
		n += (Color == _Color) ? 1 : 0;
	}
	return n;
}
} // namespace

TEST_F(EngineView, ModelsWhollyInTheVertexFogAreNotDrawn)
{
	// The fog lies beyond the plane z = 500; the models' spheres have radius 1.7.
	CNoteModel Near, Edge, Far;
	m_Normal = [&](CXR_Engine* _pEngine, int) {
		CMat4Dfp32 Camera;
		Camera.Unit();
		CXR_FogState* pFog = _pEngine->GetFogState();
		pFog->VertexFog_Init(Camera, 100.0f, 100.0f, CPixel32(0xFF808080), 0.0f);
		pFog->m_VertexFogPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -500.0f);
		pFog->m_VertexFogCount = 7;
		_pEngine->Render_AddModel(&Near, At(CVec3Dfp32(0, 0, 100)), nullptr);
		_pEngine->Render_AddModel(&Edge, At(CVec3Dfp32(0, 0, 501)), nullptr);
		_pEngine->Render_AddModel(&Far, At(CVec3Dfp32(0, 0, 1000)), nullptr);
	};
	m_E.Exec("xr_showfoginfo(1)");
	m_E.Exec("xr_showbounding(1)");
	m_E.Frame();
	EXPECT_EQ(Near.m_lRenderDepths.size(), 1u);
	EXPECT_EQ(Edge.m_lRenderDepths.size(), 1u);
	EXPECT_TRUE(Far.m_lRenderDepths.empty());
	EXPECT_EQ(Far.m_nPreRender, 0);
	EXPECT_EQ(m_E.Written("VertexFog count:  7"), 1);
	// Only the two models drawn show their bounds: a box of 12 edges and a sphere of 48.
	EXPECT_EQ(CountWires(m_E.m_pRC, 0xFF5050FF), 2 * 12);
	EXPECT_EQ(CountWires(m_E.m_pRC, 0xFFFF2020), 2 * 48);
	m_E.Exec("xr_showbounding(0)");

	// With the vertex-fog switch off nothing is culled.
	m_E.Exec("xr_vfog(0)");
	m_E.Frame();
	EXPECT_EQ(Far.m_lRenderDepths.size(), 1u);
}

TEST_F(EngineView, ThePortalFenceOutlinesEveryPortalOfTheMainView)
{
	m_Normal = [](CXR_Engine* _pEngine, int _iView) {
		if (_iView == 0)
			AddPortal(_pEngine);
	};
	m_E.Frame();
	EXPECT_EQ(CountWires(m_E.m_pRC, 0xFF2F0000), 0);
	m_E.Exec("xr_showportalfence(1)");
	EXPECT_EQ(m_pEngine->GetEngineFlags() & XR_ENGINEFLAGS_SHOWPORTALFENCE, uint32(XR_ENGINEFLAGS_SHOWPORTALFENCE));
	const uint32 AttribFlags = m_E.m_pRC->GetAttrib().m_Flags;
	m_E.Frame();
	// The square's four edges.
	EXPECT_EQ(CountWires(m_E.m_pRC, 0xFF2F0000), 4);
	EXPECT_EQ(m_E.m_pRC->GetAttrib().m_Flags, AttribFlags);
	// The used portals of the current view, and no other.
	EXPECT_NE(m_pEngine->GetPortal(0), nullptr);
	EXPECT_EQ(m_pEngine->GetPortal(1), nullptr);
	EXPECT_EQ(m_pEngine->GetPortal(-1), nullptr);
}

TEST(EngineClearViewport, TheMaskSelectsWhatTheTwoTrianglesWrite)
{
	CRenderEnv Env;
	CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	CRC_Viewport VP;
	VP.SetView(CClipRect(CRct(0, 0, 640, 480), CPnt(0, 0)), CRct(0, 0, 640, 480));
	VP.SetFOV(90.0f);
	RC.BeginScene(&VP);
	// {mask, write flags expected}
	const std::pair<int, uint32> lCases[] = {{0, 0}, {1, CRC_FLAGS_COLORWRITE}, {2, CRC_FLAGS_ALPHAWRITE},
		{4, CRC_FLAGS_ZWRITE}, {8, 0x4000},
		{15, CRC_FLAGS_COLORWRITE | CRC_FLAGS_ALPHAWRITE | CRC_FLAGS_ZWRITE | 0x4000}};
	const uint32 WriteMask = CRC_FLAGS_COLORWRITE | CRC_FLAGS_ALPHAWRITE | CRC_FLAGS_ZWRITE | 0x4000;
	const CVec3Dfp32* pFar = RC.Viewport_Get()->GetViewVertices() + 1;
	for (const auto& [Mask, Flags] : lCases)
	{
		SCOPED_TRACE(Mask);
		RC.ClearCalls();
		XREngine_ClearViewport(&RC, CPixel32(0xFF102030), 0.5f, 3, Mask);
		const std::vector<CRCCall> lDraws = RC.Calls("Render_IndexedTriangles");
		ASSERT_EQ(lDraws.size(), 1u);
		const CRCCall& Draw = lDraws[0];
		EXPECT_EQ(Draw.m_Int0, 2);
		EXPECT_EQ(Draw.m_lIndices, (std::vector<uint16>{0, 1, 2, 0, 2, 3}));
		EXPECT_EQ(Draw.m_Attrib.m_Flags & WriteMask, Flags);
		EXPECT_EQ(Draw.m_Attrib.m_Flags & CRC_FLAGS_ZCOMPARE, 0u);
		EXPECT_EQ(Draw.m_Attrib.m_ZCompare, 8);
		EXPECT_EQ(Draw.m_Attrib.m_StencilFunction, 8);
		EXPECT_EQ(Draw.m_Attrib.m_StencilRef, 3);
		EXPECT_EQ(Draw.m_Attrib.m_StencilWriteMask, 255);
		EXPECT_EQ(Draw.m_Color, 0xFF102030u);
		ASSERT_EQ(Draw.m_lV.size(), 4u);
		for (int i = 0; i < 4; i++)
			EXPECT_NEAR((Draw.m_lV[size_t(i)] - pFar[i] * 0.5f).Length(), 0.0f, 1e-3f) << i;
	}
	RC.EndScene();
}

// Unified lighting resets the stencil before each light's shadow pass: one view-space
// quad per light, ordered by the light record's second word.
TEST_F(EngineView, UnifiedLightingAddsAStencilResetPerLight)
{
	m_pEngine->SetVar(XR_ENGINE_MODE, 1);
	m_E.Exec("xr_unifiedclear(77)");
	m_Normal = [](CXR_Engine* _pEngine, int) {
		for (int iLight : {5, 9})
		{
			CXR_Light Light(CVec3Dfp32(0, 0, 100), CVec3Dfp32(1, 1, 1), 50.0f, 0, 0);
			Light.m_iLight = iLight;
			_pEngine->Render_AddLight(&Light, 0);
		}
	};
	m_E.Frame();
	// The main view's records stay in the manager after the frame.
	CXR_VBManager* pVBM = m_pEngine->GetVBM();
	std::vector<CXR_VertexBuffer*> lResets;
	for (int i = 0; i < pVBM->GetVBCount(); i++)
	{
		CXR_VertexBuffer* pVB = pVBM->GetVB(i);
		if (pVB->m_pV && pVB->m_nV == 4 && pVB->m_pV[0].z == 32.0f)
			lResets.push_back(pVB);
	}
	ASSERT_EQ(lResets.size(), 2u);
	std::vector<fp32> lPriorities;
	for (CXR_VertexBuffer* pVB : lResets)
	{
		lPriorities.push_back(pVB->m_Priority);
		const CVec3Dfp32 lCorners[4] = {CVec3Dfp32(-1000, -1000, 32), CVec3Dfp32(1000, -1000, 32),
			CVec3Dfp32(1000, 1000, 32), CVec3Dfp32(-1000, 1000, 32)};
		for (int k = 0; k < 4; k++)
			EXPECT_EQ((pVB->m_pV[k] - lCorners[k]).Length(), 0.0f) << k;
		EXPECT_EQ(pVB->m_nPrim, 2);
		EXPECT_EQ(std::vector<uint16>(pVB->m_piPrim, pVB->m_piPrim + 6), (std::vector<uint16>{0, 1, 2, 0, 2, 3}));
		EXPECT_EQ(pVB->m_pTransform[0], nullptr);
		const CRC_Attributes& A = *pVB->m_pAttrib;
		EXPECT_EQ(A.m_RasterMode, 1);
		EXPECT_EQ(A.m_StencilFunction, 8);
		EXPECT_EQ(A.m_StencilRef, 77);
		EXPECT_EQ(A.m_StencilFuncMask, 255);
		EXPECT_EQ(A.m_StencilWriteMask, 255);
		EXPECT_EQ(std::vector<int>(A.m_lStencilOp, A.m_lStencilOp + 3), (std::vector<int>{2, 2, 2}));
		EXPECT_EQ(A.m_Flags & 0x4000, 0x4000u);
		EXPECT_EQ(A.m_Flags & (CRC_FLAGS_ZWRITE | CRC_FLAGS_ALPHAWRITE | CRC_FLAGS_CULL | CRC_FLAGS_COLORWRITE), 0u);
	}
	std::sort(lPriorities.begin(), lPriorities.end());
	EXPECT_EQ(lPriorities, (std::vector<fp32>{5.0f, 9.0f}));

	// Outside the unified mode there are none.
	m_pEngine->SetVar(XR_ENGINE_MODE, 0);
	m_E.Frame();
	for (int i = 0; i < pVBM->GetVBCount(); i++)
		EXPECT_FALSE(pVBM->GetVB(i)->m_nV == 4 && pVBM->GetVB(i)->m_pV[0].z == 32.0f) << i;
}

TEST_F(EngineView, ACameraWithoutAnInverseStillGivesAFrame)
{
	m_Normal = [this](CXR_Engine* _pEngine, int) {
		_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 100)), nullptr);
	};
	CMat4Dfp32 Flat;
	Flat.Unit();
	Flat.k[2][2] = 0; // no depth axis
	EXPECT_NO_THROW(m_E.Frame(&Flat));
	EXPECT_EQ(m_pEngine->GetVCDepth(), 0);
	// The next frame with a sound camera is as before.
	m_Model.m_lRenderDepths.clear();
	m_E.Frame();
	EXPECT_EQ(m_Model.m_lRenderDepths, (std::vector<int>{0}));
}

// A frame whose records outgrow the vertex-buffer heap drops what does not fit and
// completes; the next frame starts with the whole heap again.
TEST_F(EngineView, AFrameThatOutgrowsTheHeapCompletes)
{
	m_E.m_System.m_pSystem->m_spEnv->SetKey("XR_VBHEAP", "16");
	Make(2);
	ASSERT_EQ(m_pEngine->GetVBHeapSize(), 16 * 1024);
	int nModels = 100;
	m_Normal = [&](CXR_Engine* _pEngine, int) {
		for (int i = 0; i < nModels; i++)
			_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 100)), nullptr);
		for (int i = 0; i < 60; i++)
			_pEngine->Render_AddLight(CVec3Dfp32(0, 0, 100), CVec3Dfp32(1, 1, 1), 50.0f, 0, 0, 0);
	};
	m_pEngine->SetVar(XR_ENGINE_MODE, 1);
	EXPECT_NO_THROW(m_E.Frame());
	EXPECT_TRUE(m_pEngine->GetVBM()->OutOfMemory());
	EXPECT_EQ(m_pEngine->GetVCDepth(), 0);
	EXPECT_EQ(m_Model.m_lRenderDepths.size(), 100u);
	nModels = 1;
	m_pEngine->SetVar(XR_ENGINE_MODE, 0);
	m_E.Frame();
	EXPECT_FALSE(m_pEngine->GetVBM()->OutOfMemory());
}

// The time labels go to the models still drawn: one record each, the last the frame
// renders; a heap that runs out ends them.
TEST_F(EngineView, TimeLabelsAreWrittenForTheModelsDrawn)
{
	TPtr<CRC_Font> spFont = DigitFont();
	m_pEngine->SetDebugFont(spFont.Get());
	m_E.Exec("xr_showtiming(2)");
	CNoteModel Near, Far;
	m_Normal = [&](CXR_Engine* _pEngine, int) {
		CMat4Dfp32 Camera;
		Camera.Unit();
		CXR_FogState* pFog = _pEngine->GetFogState();
		pFog->VertexFog_Init(Camera, 100.0f, 100.0f, CPixel32(0xFF808080), 0.0f);
		pFog->m_VertexFogPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -500.0f);
		_pEngine->Render_AddModel(&Near, At(CVec3Dfp32(0, 0, 100)), nullptr);
		_pEngine->Render_AddModel(&Near, At(CVec3Dfp32(5, 0, 100)), nullptr);
		_pEngine->Render_AddModel(&Far, At(CVec3Dfp32(0, 0, 1000)), nullptr);
	};
	m_E.Frame();
	EXPECT_EQ(m_pEngine->GetVBM()->GetVBCount(), 2);
	m_E.Exec("xr_vfog(0)");
	m_E.Frame();
	EXPECT_EQ(m_pEngine->GetVBM()->GetVBCount(), 3);

	// 16 kilobytes hold far fewer than 300 labels.
	m_E.m_System.m_pSystem->m_spEnv->SetKey("XR_VBHEAP", "16");
	Make(2);
	m_pEngine->SetDebugFont(spFont.Get());
	m_E.Exec("xr_showtiming(2)");
	m_Normal = [&](CXR_Engine* _pEngine, int) {
		for (int i = 0; i < 300; i++)
			_pEngine->Render_AddModel(&Near, At(CVec3Dfp32(0, 0, 100)), nullptr);
	};
	EXPECT_NO_THROW(m_E.Frame());
	EXPECT_GT(m_pEngine->GetVBM()->GetVBCount(), 0);
	EXPECT_LT(m_pEngine->GetVBM()->GetVBCount(), 300);
}
