// The world client's frame: interpolation, the frame fraction, the passes and hooks,
// the loading screens, the engine's time, view enumeration, the wrapped exceptions
// and wall marks, on a client filled directly with copies (no server).
#include "ClientFrameSupport.h"

#include "Raster/MPerfGraph.h"
#include "Raster/MWireContainer.h"
#include "XRSurfaceContext.h"
#include "XRWallmark.h"

#include <cmath>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestFrameObj, CWObject);
std::vector<int> CWObject_TestFrameObj::ms_lRendered;
int CWObject_TestFrameObj::ms_iThrowOn = -1;
bool CWObject_TestFrameObj::ms_bAnswerReverb = false;
int CWObject_TestFrameObj::ms_nReverbAsked = 0;

void CWObject_TestFrameObj::OnClientRender(CWObject_Client* _pObj, CWorld_Client*, CXR_Engine*)
{
	if (_pObj->m_iObject == ms_iThrowOn)
		ThrowError_static("OnClientRender", "Broken object.");
	ms_lRendered.push_back(_pObj->m_iObject);
}

mint CWObject_TestFrameObj::OnClientMessage(CWObject_Client* _pObj, CWorld_Client*, const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != CWorld_ClientCore::OBJMSG_GETREVERB)
		return 0;
	ms_nReverbAsked++;
	if (!ms_bAnswerReverb)
		return 0;
	static_cast<CSC_ReverbParams*>(_Msg.m_pData)->m_Room = int16(-100 - _pObj->m_iObject);
	return 1;
}

using namespace NClientTest;

namespace
{
// A rotation of _a radians about Z at _Pos.
CMat4Dfp32 TurnedZ(fp32 _a, const CVec3Dfp32& _Pos)
{
	CMat4Dfp32 M;
	M.Unit();
	M.SetRow(0, CVec3Dfp32(std::cos(_a), std::sin(_a), 0.0f));
	M.SetRow(1, CVec3Dfp32(-std::sin(_a), std::cos(_a), 0.0f));
	M.SetRow(3, _Pos);
	return M;
}

void ExpectRow(const CMat4Dfp32& _M, int _r, const CVec3Dfp32& _v, const char* _pWhat)
{
	for (int c = 0; c < 3; c++)
		EXPECT_NEAR(_M.k[_r][c], _v.k[c], 1e-5f) << _pWhat << " row " << _r << " column " << c;
}

class ClientFrame : public ClientFrameFixture
{
};

// A wall-mark interface that keeps the last mark.
class CRecordingWallmarks : public CXR_WallmarkInterface
{
public:
	int m_nMarks = 0;
	CXR_WallmarkDesc m_Desc;
	CMat4Dfp32 m_Pos;
	fp32 m_Tolerance = 0.0f;
	int m_Flags = 0;
	int Wallmark_CreateContext(int) override { return 0; }
	void Wallmark_DestroyContext(int) override {}
	void Wallmark_CreateTemp(const CXR_WallmarkDesc&, const CMat4Dfp32&, fp32, int) override {}
	void Wallmark_Create_3(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Pos, fp32 _Tolerance, int _Flags) override
	{
		m_nMarks++;
		m_Desc = _Desc;
		m_Pos = _Pos;
		m_Tolerance = _Tolerance;
		m_Flags = _Flags;
	}
};
// A performance graph that notes its samples as text ("Plot 0.00 ff101060",
// "Plot2 ...").
class CNotingGraph : public CPerfGraph
{
public:
	std::vector<std::string> m_lPlots;
	struct CPair
	{
		fp32 m_v0, m_v1;
		uint32 m_c0, m_c1;
	};
	std::vector<CPair> m_lPairs;
	void Plot(fp32 _v, CPixel32 _c) override
	{
		char Buf[64];
		snprintf(Buf, sizeof(Buf), "Plot %.2f %08x", fp64(_v), uint32(_c));
		m_lPlots.push_back(Buf);
	}
	void Plot2(fp32 _v0, fp32 _v1, CPixel32 _c0, CPixel32 _c1) override
	{
		m_lPairs.push_back({_v0, _v1, uint32(_c0), uint32(_c1)});
	}
};

} // namespace

// ---------------------------------------------------------------------------------
// Interpolation
// ---------------------------------------------------------------------------------
TEST(ClientInterpolate, FromMatrixWhenFarApartOrEqual)
{
	const CMat4Dfp32 A = At(10.0f);
	CMat4Dfp32 Out;
	CWorld_ClientCore::Interpolate2(A, At(10.0f + 256.5f), Out, 0.5f); // more than 256 units
	ExpectRow(Out, 3, CVec3Dfp32(10, 0, 0), "far");
	CWorld_ClientCore::Interpolate2(A, A, Out, 3.0f);
	ExpectRow(Out, 3, CVec3Dfp32(10, 0, 0), "equal");
	CWorld_ClientCore::Interpolate2(A, At(10.0f + 256.0f), Out, 0.5f); // exactly 256: interpolated
	ExpectRow(Out, 3, CVec3Dfp32(138, 0, 0), "at 256");
	// Without the test the far pair is interpolated.
	CWorld_ClientCore::Interpolate(A, At(10.0f + 1000.0f), Out, 0.5f);
	ExpectRow(Out, 3, CVec3Dfp32(510, 0, 0), "Interpolate");
}

TEST(ClientInterpolate, PositionsFollowTo2p5AndRotationsTo1p5)
{
	const CMat4Dfp32 A = At(10.0f);
	const fp32 a = 0.2f;
	const CMat4Dfp32 B = TurnedZ(a, CVec3Dfp32(20, 0, 0));
	struct CCase
	{
		fp32 x, p, r;
	};
	for (const CCase& c : {CCase {3.0f, 2.5f, 1.5f}, CCase {0.5f, 0.5f, 0.5f}, CCase {-1.0f, 0.0f, 0.0f},
			 CCase {2.0f, 2.0f, 1.5f}})
	{
		CMat4Dfp32 Out;
		CWorld_ClientCore::Interpolate2(A, B, Out, c.x);
		ExpectRow(Out, 3, CVec3Dfp32(10.0f + 10.0f * c.p, 0, 0), "position");
		CVec3Dfp32 Row0(1.0f + c.r * (std::cos(a) - 1.0f), c.r * std::sin(a), 0.0f);
		Row0 = Row0 * (1.0f / Row0.Length());
		ExpectRow(Out, 0, Row0, "row 0");
		ExpectRow(Out, 1, CVec3Dfp32(-Row0.k[1], Row0.k[0], 0.0f), "row 1");
		ExpectRow(Out, 2, CVec3Dfp32(0, 0, 1), "row 2");
		EXPECT_EQ(Out.k[3][3], 1.0f);
	}
	// Interpolate holds both to 1.5.
	CMat4Dfp32 Out;
	CWorld_ClientCore::Interpolate(A, B, Out, 3.0f);
	ExpectRow(Out, 3, CVec3Dfp32(25, 0, 0), "Interpolate position");
}

// ---------------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------------
TEST_F(ClientFrame, HooksAroundTheWorldAndTheActiveCopyIsReset)
{
	// A prediction copy down the player's chain, shown during the frame.
	spCWObject_Client spCopy = new CWObject_Client(*m_spClient->m_lspObjects[1]);
	m_spClient->m_lspObjects[1]->LinkAfter(spCopy);
	m_spClient->m_lspObjects[1]->m_iActiveClientCopy = 1;
	Frame();
	EXPECT_EQ(m_spClient->m_lHooks, (std::vector<std::string> {"PreWorld", "PostWorld", "Overlay"}));
	EXPECT_EQ(m_spClient->m_lspObjects[1]->m_iActiveClientCopy, 0);

	m_spClient->m_lHooks.clear();
	m_spClient->Render_SetDebugFlags(CWorld_ClientCore::CLIENT_DEBUG_NO2D);
	m_spClient->m_lspObjects[1]->m_iActiveClientCopy = 1;
	Frame();
	EXPECT_EQ(m_spClient->m_lHooks, (std::vector<std::string> {"PostWorld"}));
	EXPECT_EQ(m_spClient->m_lspObjects[1]->m_iActiveClientCopy, 0);

	// A hidden world is not drawn unless the player's object asks for it.
	m_spClient->m_lHooks.clear();
	m_spClient->m_bHidden = true;
	Frame();
	EXPECT_TRUE(m_spClient->m_lHooks.empty());
	m_spClient->m_lspObjects[1]->m_ClientFlags |= CWorld_ClientCore::CLIENTFLAGS_SHOWWORLD;
	Frame();
	EXPECT_EQ(m_spClient->m_lHooks, (std::vector<std::string> {"PostWorld"}));
}

TEST_F(ClientFrame, FrameFractionAndAPausedClient)
{
	m_spClient->m_FrameClock = m_spClient->m_Now - 0.1; // two ticks ago
	m_spClient->m_GameTick = 20;
	Frame();
	EXPECT_NEAR(m_spClient->GetFrameFraction(), 2.0f, 1e-4f);
	EXPECT_NEAR(m_spClient->m_FrameRenderTime, 1.1, 1e-5);
	// The clock's distance is held to 500 seconds.
	m_spClient->m_FrameClock = m_spClient->m_Now - 1000.0;
	Frame();
	EXPECT_NEAR(m_spClient->GetFrameFraction(), 10000.0f, 1e-2f);

	m_spClient->Client_SetPaused(true);
	Frame();
	EXPECT_EQ(m_spClient->GetFrameFraction(), 0.0f);
	EXPECT_EQ(m_spClient->GetRenderTime(), 0.0f);
	EXPECT_NEAR(m_spClient->m_FrameRenderTime, 1.0, 1e-6);
}

TEST_F(ClientFrame, EngineTimeRestartsEvery10000Seconds)
{
	struct CCase
	{
		int Tick;
		fp32 Expected;
	};
	for (const CCase& c : {CCase {200010, 0.5f}, CCase {199980, 9999.0f}, CCase {400100, 5.0f}, CCase {10, 0.5f}})
	{
		m_spClient->m_GameTick = c.Tick;
		Frame();
		EXPECT_NEAR(m_spClient->Render_GetEngine()->GetVarf(XR_ENGINE_RENDERTIME), c.Expected, 1e-3f) << c.Tick;
	}
	EXPECT_NEAR(m_spClient->Render_GetEngine()->GetVarf(XR_ENGINE_LIGHTSCALE), 0.5f, 1e-6f);
}

TEST_F(ClientFrame, PrecacheRunsInSlicesInsteadOfTheWorld)
{
	m_spClient->Precache_Init();
	ASSERT_EQ(m_spClient->Precache_GetPhase(), 1);
	// Every clock reading moves 0.04 s: a frame's slice ends after the step that
	// passes 0.1 s.
	m_spClient->m_Step = 0.04;
	int nFrames = 0;
	while (m_spClient->Precache_GetPhase() != 0 && nFrames < 10000)
	{
		m_spRC->ClearCalls();
		m_spClient->m_lTexts.clear();
		const int Before = m_spClient->Precache_GetPhase() * 100000 + m_spClient->Precache_GetItem();
		Frame();
		const int After = m_spClient->Precache_GetPhase() * 100000 + m_spClient->Precache_GetItem();
		EXPECT_TRUE(After > Before || m_spClient->Precache_GetPhase() == 0);
		EXPECT_TRUE(m_spClient->m_lHooks.empty());
		EXPECT_TRUE(Drawn(0xFF080C20));
		EXPECT_TRUE(Drawn(0xFF7F7F7F));
		ASSERT_EQ(m_spClient->m_lTexts.size(), 2u);
		EXPECT_EQ(m_spClient->m_lTexts[0], "20,100 Precaching...");
		EXPECT_EQ(m_spClient->m_lTexts[1], "20,110 Texture " + std::to_string(m_spClient->Precache_GetItem()));
		nFrames++;
	}
	EXPECT_GT(nFrames, 3);
	Frame();
	EXPECT_EQ(m_spClient->m_lHooks, (std::vector<std::string> {"PreWorld", "PostWorld", "Overlay"}));

	// On a clock that does not move, one frame finishes the precache.
	m_spClient->m_Step = 0.0;
	m_spClient->Precache_Init();
	Frame();
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 0);

	// The caller's loading flag shows the loading screen and does not precache.
	m_spClient->Precache_Init();
	Frame(true);
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 1);
}

TEST_F(ClientFrame, ChangeLevelScreenWhileTheWorldArrives)
{
	m_spClient->m_State = CWorld_Client::STATE_WORLD;
	m_spClient->m_iLastResource = 3;
	m_spMapData->SetNumResources(12);
	Frame();
	EXPECT_TRUE(Drawn(0xFF0C0820));
	EXPECT_FALSE(Drawn(0xFF080C20));
	EXPECT_TRUE(m_spClient->m_lHooks.empty());
	EXPECT_EQ(m_spClient->m_lTexts, (std::vector<std::string> {"20,100 Receiving game-state...", "20,110 Resources 3/12"}));
	m_spClient->m_lTexts.clear();
	m_spClient->m_State = CWorld_Client::STATE_PRECACHE;
	Frame();
	EXPECT_EQ(m_spClient->m_lTexts, (std::vector<std::string> {"20,100 Receiving game-state...", "20,110 Player info"}));
}

TEST_F(ClientFrame, ViewEnumerationByPass)
{
	CTestSceneGraph SG;
	m_spClient->m_pSceneGraph = &SG;
	m_spClient->m_spSceneGraph = SG.SceneGraph_CreateInstance();
	AddCopy(3, CVec3Dfp32(0, 0, 0), CWO_CLIENTFLAGS_INVISIBLE);
	AddCopy(6, CVec3Dfp32(0, 0, 0), CWorld_ClientCore::CLIENTFLAGS_VIEWCLIP);
	AddCopy(4, CVec3Dfp32(0, 0, 0), CWorld_ClientCore::CLIENTFLAGS_VIEWCLIP);
	AddCopy(5);
	AddCopy(7);
	AddCopy(9, CVec3Dfp32(0, 0, 0), uint32(CWorld_ClientCore::CLIENTFLAGS_VIEWCLIP) | uint32(CWO_CLIENTFLAGS_INVISIBLE));
	SG.m_lVisible = {7, 3, 5, 4};

	CXR_Engine* pEngine = m_spClient->Render_GetEngine();
	m_spClient->EngineClient_EnumerateView(pEngine, 0, XR_ENGINE_PASS_VIEWCLIP);
	EXPECT_EQ(CWObject_TestFrameObj::ms_lRendered, (std::vector<int> {4, 6}));
	CWObject_TestFrameObj::ms_lRendered.clear();
	m_spClient->Render_SetDebugFlags(CWorld_ClientCore::CLIENT_DEBUG_OBJECTCOUNT);
	m_spClient->EngineClient_EnumerateView(pEngine, 0, XR_ENGINE_PASS_NORMAL);
	EXPECT_EQ(CWObject_TestFrameObj::ms_lRendered, (std::vector<int> {7, 5}));
	EXPECT_TRUE(ConsoleWritten("4 objects in PVS. 0 models."));
	EXPECT_EQ(SG.m_nLocked, 0);

	// In a frame the engine asks for the view-clip pass first.
	m_spClient->Render_SetDebugFlags(0);
	CWObject_TestFrameObj::ms_lRendered.clear();
	Frame();
	EXPECT_EQ(CWObject_TestFrameObj::ms_lRendered, (std::vector<int> {4, 6, 7, 5}));
	m_spClient->m_pSceneGraph = nullptr;
	m_spClient->m_spSceneGraph = nullptr;
}

TEST_F(ClientFrame, HandlerExceptionsAreWrapped)
{
	CTestSceneGraph SG;
	m_spClient->m_pSceneGraph = &SG;
	m_spClient->m_spSceneGraph = SG.SceneGraph_CreateInstance();
	AddCopy(5);
	SG.m_lVisible = {5};
	CWObject_TestFrameObj::ms_iThrowOn = 5;
	CXR_Engine* pEngine = m_spClient->Render_GetEngine();
	EXPECT_EQ(RaisedAt([&] { m_spClient->EngineClient_EnumerateView(pEngine, 0, XR_ENGINE_PASS_NORMAL); }),
		std::make_pair(std::string("Exception during view-enumeration."), std::string("Render_EnumerateView")));
	EXPECT_EQ(SG.m_nLocked, 0);
	m_spRC->BeginScene(&m_VP);
	const int Var5 = m_spRC->Attrib_GlobalGetVar(CRC_GLOBALVAR_FLAG5);
	EXPECT_EQ(RaisedAt([&] { m_spClient->Render(m_spRC, 0, m_VP, 0.0f, false); }).first, "Exception during world-rendering.");
	m_spRC->EndScene();
	// The render context's global variable 5 is back, and the next frame draws.
	EXPECT_EQ(m_spRC->Attrib_GlobalGetVar(CRC_GLOBALVAR_FLAG5), Var5);
	CWObject_TestFrameObj::ms_iThrowOn = -1;
	Frame();
	EXPECT_EQ(CWObject_TestFrameObj::ms_lRendered, (std::vector<int> {5}));
	m_spClient->m_pSceneGraph = nullptr;
	m_spClient->m_spSceneGraph = nullptr;
}

TEST_F(ClientFrame, MirrorHasNoEngine)
{
	TPtr<CFrameClient> spMirror = new CFrameClient;
	spMirror->Create(CWorld_Client::MODE_LIGHT, m_spReg, nullptr, m_spMapData, nullptr, 0);
	EXPECT_EQ(RaisedAt([&] { spMirror->Render_GetEngine(); }).first, "Invalid operation on client mirror.");
	EXPECT_NE(m_spClient->Render_GetEngine(), nullptr);
	EXPECT_EQ(m_spClient->Render_GetEngine(), m_spClient->Render_GetEngine());
}

TEST_F(ClientFrame, WallmarkFromSurface)
{
	CRecordingWallmarks Marks;
	m_spClient->m_pWallmarkInterface = &Marks;
	m_spClient->m_iWallmarkContext = 0;
	const CMat4Dfp32 Pos = At(1, 2, 3);
	m_spClient->Render_GetEngine()->SetVar(XR_ENGINE_WALLMARKS, 0);
	m_spClient->Wallmark_CreateFromSurface(Pos, 24.0f, 4.0f, "Splat", 5);
	EXPECT_EQ(Marks.m_nMarks, 0);
	m_spClient->Render_GetEngine()->SetVar(XR_ENGINE_WALLMARKS, 1);
	m_spClient->Wallmark_CreateFromSurface(Pos, 24.0f, 4.0f, "Splat", 5);
	ASSERT_EQ(Marks.m_nMarks, 1);
	EXPECT_EQ(Marks.m_Desc.m_SpawnTime, 0.0f);
	EXPECT_EQ(Marks.m_Desc.m_Reserved, 10.0f);
	EXPECT_EQ(Marks.m_Desc.m_SurfaceID, m_SC->GetSurfaceID("Splat"));
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(Marks.m_Desc.m_SurfaceParam[i], 0);
	EXPECT_EQ(Marks.m_Desc.m_Flags, 0u);
	EXPECT_EQ(Marks.m_Desc.m_Size, 24.0f);
	EXPECT_EQ(uint32(Marks.m_Desc.m_Color), 0u);
	ExpectRow(Marks.m_Pos, 3, CVec3Dfp32(1, 2, 3), "placement");
	EXPECT_EQ(Marks.m_Tolerance, 4.0f);
	EXPECT_EQ(Marks.m_Flags, 5);
	// Without a mark interface nothing happens.
	m_spClient->m_pWallmarkInterface = nullptr;
	m_spClient->Wallmark_CreateFromSurface(Pos, 24.0f, 4.0f, "Splat", 5);
	EXPECT_EQ(Marks.m_nMarks, 1);
}

// With per-object graphs on, each object the view draws gets its render time, the pair
// (t, 0.001 - t clamped) on its first graph and the frame's mark; after the normal pass
// the entries not drawn show 0 and lose their time.
TEST_F(ClientFrame, ViewEnumerationSamplesThePerObjectGraphs)
{
	CTestSceneGraph SG;
	m_spClient->m_pSceneGraph = &SG;
	m_spClient->m_spSceneGraph = SG.SceneGraph_CreateInstance();
	AddCopy(5);
	AddCopy(8);
	SG.m_lVisible = {5};
	ASSERT_GT(m_spClient->m_lObjectPerfGraphs.size(), 8u);
	TPtr<CNotingGraph> spDrawn = new CNotingGraph;
	TPtr<CNotingGraph> spHidden = new CNotingGraph;
	m_spClient->m_lObjectPerfGraphs[5].m_spGraph[0] = spDrawn.Get();
	m_spClient->m_lObjectPerfGraphs[8].m_spGraph[0] = spHidden.Get();
	m_spClient->m_lObjectPerfGraphs[8].m_LastTime = 5.0;
	m_spClient->m_bPerfGraph = 1;

	CXR_Engine* pEngine = m_spClient->Render_GetEngine();
	const int Frame0 = m_spClient->m_PerfGraphFrame;
	m_spClient->EngineClient_EnumerateView(pEngine, 0, XR_ENGINE_PASS_VIEWCLIP);
	EXPECT_EQ(m_spClient->m_PerfGraphFrame, Frame0 + 1);
	m_spClient->EngineClient_EnumerateView(pEngine, 0, XR_ENGINE_PASS_NORMAL);
	ASSERT_EQ(spDrawn->m_lPairs.size(), 1u);
	const CNotingGraph::CPair& Pair = spDrawn->m_lPairs[0];
	EXPECT_GE(Pair.m_v0, 0.0f);
	EXPECT_FLOAT_EQ(Pair.m_v1, std::min(std::max(0.001f - Pair.m_v0, 0.0f), 1.0f));
	EXPECT_EQ(Pair.m_c0, 0x6F4040FFu);
	EXPECT_EQ(Pair.m_c1, 0x3F000000u);
	EXPECT_EQ(m_spClient->m_lObjectPerfGraphs[5].m_LastFrame, m_spClient->m_PerfGraphFrame);
	EXPECT_TRUE(spDrawn->m_lPlots.empty());
	EXPECT_EQ(spHidden->m_lPlots, std::vector<std::string>{"Plot 0.00 ff101060"});
	EXPECT_EQ(m_spClient->m_lObjectPerfGraphs[8].m_LastTime, 0.0);

	// The view-clip pass clears nothing; with the graphs off nothing is sampled.
	m_spClient->EngineClient_EnumerateView(pEngine, 0, XR_ENGINE_PASS_VIEWCLIP);
	EXPECT_EQ(spHidden->m_lPlots.size(), 1u);
	m_spClient->m_bPerfGraph = 0;
	m_spClient->EngineClient_EnumerateView(pEngine, 0, XR_ENGINE_PASS_NORMAL);
	EXPECT_EQ(spDrawn->m_lPairs.size(), 1u);
	EXPECT_EQ(spHidden->m_lPlots.size(), 1u);
	for (CWC_ObjectPerfGraph& Graph : m_spClient->m_lObjectPerfGraphs)
		Graph.m_spGraph[0] = nullptr;
	m_spClient->m_pSceneGraph = nullptr;
	m_spClient->m_spSceneGraph = nullptr;
}

// Debug flag 0x40 prints the frame's timing; 0x20 the time of the view enumeration.
TEST_F(ClientFrame, TimingDebugFlagsPrintTheirLines)
{
	CTestSceneGraph SG;
	m_spClient->m_pSceneGraph = &SG;
	m_spClient->m_spSceneGraph = SG.SceneGraph_CreateInstance();
	m_spClient->m_GameTick = 12;
	m_spClient->Render_SetDebugFlags(CWorld_ClientCore::CLIENT_DEBUG_FRAMETIMING | CWorld_ClientCore::CLIENT_DEBUG_ENUMTIME);
	Frame();
	auto Starting = [&](const std::string& _Prefix) {
		int n = 0;
		for (const std::string& Line : m_Env.m_lConsole)
			n += Line.rfind(_Prefix, 0) == 0 ? 1 : 0;
		return n;
	};
	EXPECT_EQ(Starting("Tick 12, RT 100.000000, LFT 100.000000, FP "), 1);
	EXPECT_GE(Starting("OnClientRender "), 1);
	m_Env.m_lConsole.clear();
	m_spClient->Render_SetDebugFlags(0);
	Frame();
	EXPECT_EQ(Starting("Tick "), 0);
	EXPECT_EQ(Starting("OnClientRender "), 0);
	m_spClient->m_pSceneGraph = nullptr;
	m_spClient->m_spSceneGraph = nullptr;
}

// The engine's time hook moves the render time up to now when it lies less than
// 0.005 s behind; otherwise the time stays.
TEST_F(ClientFrame, TheEngineTimeHookCatchesUpOnlyAcrossAShortGap)
{
	struct
	{
		fp64 m_Stored;
		fp64 m_Expected;
	} lCases[] = {{99.998, 100.0}, {100.0, 100.0}, {99.99, 99.99}, {100.5, 100.5}};
	for (const auto& Case : lCases)
	{
		m_spClient->m_EngineRenderTime = Case.m_Stored;
		m_spClient->EngineClient_RefreshView(nullptr, 0);
		EXPECT_DOUBLE_EQ(m_spClient->Render_GetEngineTime(), Case.m_Expected) << Case.m_Stored;
	}
}

// Physics rendering draws the wire container's lines over the world, from the camera.
TEST_F(ClientFrame, PhysicsRenderingDrawsTheWires)
{
	TPtr<CWireRecordingRC> spRC = new CWireRecordingRC;
	spRC->Create(nullptr, nullptr);
	auto WireFrame = [&]() {
		spRC->ClearCalls();
		spRC->BeginScene(&m_VP);
		m_spClient->Render(spRC, 0, m_VP, 0.0f, false);
		spRC->EndScene();
		return spRC->Calls("Render_IndexedWires");
	};
	m_spClient->m_PhysRenderMask = 1;
	m_spClient->Simulate();
	CWireContainer* pWires = m_spClient->World_GetWireContainer();
	ASSERT_TRUE(pWires);
	pWires->RenderWire(CVec3Dfp32(0, 0, 0), CVec3Dfp32(10, 0, 0), CPixel32(0xFF12ABCDu), 1.0f, false);
	const std::vector<CRCCall> lWires = WireFrame();
	ASSERT_EQ(lWires.size(), 1u);
	ASSERT_EQ(lWires[0].m_lV.size(), 2u);
	EXPECT_EQ(lWires[0].m_lV[1].k[0], 10.0f);
	m_spClient->m_PhysRenderMask = 0;
	m_spClient->Simulate();
	EXPECT_FALSE(m_spClient->World_GetWireContainer());
	EXPECT_TRUE(WireFrame().empty());
}

// With per-object graphs on, an object marked in this frame within 512 units of the
// camera gets its time as a label; one farther away gets none.
TEST_F(ClientFrame, ObjectTimesAreLabelledNearTheCamera)
{
	CMat4Dfp32 Camera;
	Camera.Unit();
	m_spClient->m_bPerfGraph = 1;
	CWObject_Client* pNear = AddCopy(5, CVec3Dfp32(100, 0, 0));
	CWObject_Client* pFar = AddCopy(6, CVec3Dfp32(2000, 0, 0));
	ASSERT_TRUE(pNear && pFar);
	// A frame no other entry is marked in.
	m_spClient->m_PerfGraphFrame = 77;
	m_spClient->m_lObjectPerfGraphs[6].m_LastFrame = m_spClient->m_PerfGraphFrame;
	m_spClient->m_lObjectPerfGraphs[6].m_LastTime = 0.000123;
	m_spRC->BeginScene(&m_VP);
	m_spClient->Render_ObjectPerfGraphs(m_spRC, Camera);
	m_spRC->EndScene();
	EXPECT_FALSE(Drawn(0x6F4040FFu));

	m_spClient->m_lObjectPerfGraphs[5].m_LastFrame = m_spClient->m_PerfGraphFrame;
	m_spClient->m_lObjectPerfGraphs[5].m_LastTime = 0.000123;
	m_spRC->ClearCalls();
	m_spRC->BeginScene(&m_VP);
	m_spClient->Render_ObjectPerfGraphs(m_spRC, Camera);
	m_spRC->EndScene();
	EXPECT_TRUE(Drawn(0x6F4040FFu));
	EXPECT_FALSE(Drawn(0xFF00FF00u));

	// Within 384 units the entry's two graphs are drawn below the label; between 384
	// and 512 only the label.
	CWC_ObjectPerfGraph& Entry = m_spClient->m_lObjectPerfGraphs[5];
	ASSERT_TRUE(Entry.m_spGraph[0] && Entry.m_spGraph[1]);
	Entry.m_spGraph[0]->Plot2(0.0005f, 0.0005f, CPixel32(0xFF00FF00u), CPixel32(0xFF00FF00u));
	Entry.m_spGraph[1]->Plot2(0.0005f, 0.0005f, CPixel32(0xFFFF00FFu), CPixel32(0xFFFF00FFu));
	for (fp32 x : {100.0f, 450.0f})
	{
		SCOPED_TRACE(x);
		CMat4Dfp32 At;
		At.Unit();
		At.SetRow(3, CVec3Dfp32(x, 0, 0));
		pNear->m_LinkedPos = At;
		pNear->m_LastPos = At;
		pNear->m_Pos = At;
		m_spClient->ClientObject_Link(5);
		m_spRC->ClearCalls();
		m_spRC->BeginScene(&m_VP);
		m_spClient->Render_ObjectPerfGraphs(m_spRC, Camera);
		m_spRC->EndScene();
		EXPECT_TRUE(Drawn(0x6F4040FFu));
		EXPECT_EQ(Drawn(0xFF00FF00u), x < 384.0f);
		EXPECT_EQ(Drawn(0xFFFF00FFu), x < 384.0f);
	}
	// The matrix and attributes pushed for the labels are popped again.
	EXPECT_EQ(m_spRC->Calls("Matrix_Push").size(), m_spRC->Calls("Matrix_Pop").size());
	EXPECT_EQ(m_spRC->Calls("Attrib_Push").size(), m_spRC->Calls("Attrib_Pop").size());

	// With the graphs off nothing is labelled.
	m_spClient->m_bPerfGraph = 0;
	m_spRC->ClearCalls();
	m_spRC->BeginScene(&m_VP);
	m_spClient->Render_ObjectPerfGraphs(m_spRC, Camera);
	m_spRC->EndScene();
	EXPECT_FALSE(Drawn(0x6F4040FFu));
}

// With a world scene graph the client enumerates and runs only what the PVS holds: a
// copy that is not refreshed but follows a parent takes its linked position as its
// previous one, the same copy outside the PVS is left alone.
TEST_F(ClientFrame, AWorldSceneGraphLimitsTheEnumerationAndTheTickToThePVS)
{
	CTestSceneGraph SG;
	m_spClient->m_pSceneGraph = &SG;
	m_spClient->m_spSceneGraph = SG.SceneGraph_CreateInstance();
	CWObject_Client* pSeen = AddCopy(5, CVec3Dfp32(0, 0, 0), CWO_CLIENTFLAGS_NOREFRESH);
	CWObject_Client* pUnseen = AddCopy(7, CVec3Dfp32(0, 0, 0), CWO_CLIENTFLAGS_NOREFRESH);
	for (CWObject_Client* pObj : {pSeen, pUnseen})
	{
		pObj->m_iObjectParent = 1;
		pObj->m_LinkedPos = At(30.0f);
		pObj->m_LastPos = At(10.0f);
	}
	SG.m_lVisible = {5, 1};

	uint16 liObj[16] = {};
	ASSERT_EQ(m_spClient->World_EnumerateVisible(CVec3Dfp32(1, 2, 3), liObj, 16), 2);
	EXPECT_EQ(liObj[0], 5);
	EXPECT_EQ(liObj[1], 1);
	EXPECT_EQ(SG.m_nLocked, 0);

	m_spClient->Simulate();
	EXPECT_EQ(SG.m_nLocked, 0);
	EXPECT_EQ(pSeen->m_LastPos.k[3][0], 30.0f);
	EXPECT_EQ(pUnseen->m_LastPos.k[3][0], 10.0f);

	// Without the scene graph every copy runs.
	m_spClient->m_pSceneGraph = nullptr;
	m_spClient->m_spSceneGraph = nullptr;
	m_spClient->Simulate();
	EXPECT_EQ(pUnseen->m_LastPos.k[3][0], 30.0f);
}
