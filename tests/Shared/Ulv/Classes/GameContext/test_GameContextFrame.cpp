// The game context's frame: ticks from elapsed time, time slices, pauses, the cost
// smoothing, the fade, split-screen cells, failing clients, the statistics line and the
// routing of keys.
#include "GameContextSupport.h"
#include "NullDisplayContext.h"

#include "MFile_DiskUtil.h"
#include "MRC_Util2D.h"
#include "Misc/MInput_Scankey.h"
#include "Misc/MConsole.h"
#include "MWnd.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Viewport.h"
#include "TestFont.h"
#include "WDataRes_MiscMedia.h"

#include <algorithm>
#include <cmath>

using namespace NGameContextTest;

namespace
{
// A game context that counts its corrupt screens.
class CCountingContext : public CGameContext
{
public:
	int m_nCorrupt = 0;
	void Render_Corrupt(CRenderContext*, CRC_Viewport*, CRC_Viewport*, int) override { m_nCorrupt++; }
};

class GameContextFrame : public GameContextTest
{
public:
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_ScreenVP;
	CRC_Viewport m_ViewVP;

	void SetUp() override
	{
		GameContextTest::SetUp();
		m_RC.Create(nullptr, nullptr);
		m_ScreenVP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_ViewVP = m_ScreenVP;
		m_RC.BeginScene(&m_ScreenVP);
	}
	// A local game of _n players with every client in the game (the load pause of the
	// world change is over then).
	void Players(int _n)
	{
		NewContext();
		Con("splitscreen " + std::to_string(_n));
		StartLocalGame();
		for (int i = 0; i < 200 && Client(_n - 1)->GetState() != CWorld_Client::STATE_INGAME; i++)
			Frames(1);
		ASSERT_EQ(Client(_n - 1)->GetState(), CWorld_Client::STATE_INGAME);
		ASSERT_EQ(GC()->m_nPause, 0);
		Server()->m_lPaused.clear();
	}
	// One drawn frame on fresh 640 x 480 viewports.
	void Draw(int _Flags = 0)
	{
		m_ScreenVP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_ViewVP = m_ScreenVP;
		m_RC.ClearCalls();
		GC()->Render(&m_RC, &m_ScreenVP, &m_ViewVP, _Flags);
	}
	// The colours of the rectangles drawn.
	std::vector<uint32> DrawColors()
	{
		std::vector<uint32> l;
		for (const NTestSupport::CRCCall& c : m_RC.Calls("Render_IndexedTriangles"))
			l.push_back(c.m_lCol.empty() ? c.m_Color : c.m_lCol[0]);
		return l;
	}
	// Ticks and fraction of one simulation step dt seconds after the last tick.
	void StepAfter(fp64 _dt)
	{
		GC()->m_LastSimulateTime = m_Clock.Now() - _dt;
		GC()->Simulate();
	}
};

// A display that only answers its aspects.
typedef NTestSupport::CNullDisplayContext CAspectDisplay;

// A game context that keeps the viewports Render is given.
class CViewportContext : public CGameContext
{
public:
	std::vector<std::pair<CRC_Viewport, CRC_Viewport>> m_lRendered;
	void Render(CRenderContext*, CRC_Viewport* _pScreenVP, CRC_Viewport* _pViewVP, int) override
	{
		m_lRendered.emplace_back(*_pScreenVP, *_pViewVP);
	}
};

// The view rectangle of a 640 x 480 viewport shrunk by the border fractions.
CRct BorderedRect(fp32 _bx, fp32 _by)
{
	CRC_Viewport VP;
	VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	VP.SetBorder(CVec2Dfp32(_bx, _by), false);
	return VP.GetViewRect();
}

bool SameRect(const CRct& _a, const CRct& _b)
{
	return _a.x0 == _b.x0 && _a.y0 == _b.y0 && _a.x1 == _b.x1 && _a.y1 == _b.y1;
}

// "capture_cutscene<i_expr>,<f_expr>" and "hidegui" as a game would register them,
// noting what they were given.
class CCaptureCommands : public CConsoleClient
{
public:
	std::vector<std::string> m_lCalls;
	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("capture_cutscene<i_expr>,<f_expr>", &CCaptureCommands::Cutscene, eCallType_Args, 0);
		_Parser.RegCommand("hidegui", &CCaptureCommands::HideGui, eCallType_Args, 0);
	}
	void Cutscene(const CScriptArgs& _Args, NumStrValue&)
	{
		m_lCalls.push_back("capture_cutscene " + std::to_string(_Args.GetInt(0)) + " " +
						   std::to_string(int(std::lround(_Args.GetFloat(1) * 100.0f))));
	}
	void HideGui(const CScriptArgs&, NumStrValue&) { m_lCalls.push_back("hidegui"); }
};

CScanKey Key(uint32 _ScanKey)
{
	CScanKey k;
	k.m_ScanKey32 = _ScanKey;
	k.m_Char = 'x';
	return k;
}
} // namespace

// ---------------------------------------------------------------------------------
// The simulation clock
// ---------------------------------------------------------------------------------
TEST_F(GameContextFrame, TwoTicksAfterATenthAndAFifthAndTheFractionOfTheRest)
{
	Players(1);
	const int nTicks = Server()->m_nTicks;
	StepAfter(0.12);
	EXPECT_EQ(Server()->m_nTicks - nTicks, 2);
	EXPECT_NEAR(GC()->m_LastSimulateTime, m_Clock.Now() - 0.02, 1e-6);
	ASSERT_FALSE(Client()->m_lFractions.empty());
	EXPECT_NEAR(Client()->m_lFractions.back(), 0.4f, 1e-4f);
}

TEST_F(GameContextFrame, AStallRunsOneTickAndRestartsTheClock)
{
	Players(1);
	const int nTicks = Server()->m_nTicks;
	StepAfter(1.5);
	EXPECT_EQ(Server()->m_nTicks - nTicks, 1);
	EXPECT_DOUBLE_EQ(GC()->m_LastSimulateTime, m_Clock.Now());
}

TEST_F(GameContextFrame, LessThanATickSlicesOrWaitsAndStillSendsTheFraction)
{
	Players(1);
	const int nTicks = Server()->m_nTicks;
	Con("simulatefractional 0");
	StepAfter(0.03);
	EXPECT_EQ(Server()->m_nTicks, nTicks);
	EXPECT_TRUE(Server()->m_lSlices.empty());
	EXPECT_NEAR(Client()->m_lFractions.back(), 0.6f, 1e-4f);

	// With slices the budget is the smoothed cost times the part of a tick.
	Con("simulatefractional 1");
	GC()->m_ServerTime = 0.5f;
	StepAfter(0.03);
	EXPECT_EQ(Server()->m_nTicks, nTicks);
	ASSERT_EQ(Server()->m_lSlices.size(), 1u);
	EXPECT_NEAR(Server()->m_lSlices[0], 0.5 * 0.6, 1e-4);
}

TEST_F(GameContextFrame, ATickThatChangesTheWorldEndsTheLoop)
{
	Players(1);
	Server()->m_bEndTicks = true;
	const int nTicks = Server()->m_nTicks;
	StepAfter(0.5);
	EXPECT_EQ(Server()->m_nTicks - nTicks, 1);
	EXPECT_DOUBLE_EQ(GC()->m_LastSimulateTime, m_Clock.Now());
}

TEST_F(GameContextFrame, PausesNestAndAResumeWithoutOneWarns)
{
	Players(1);
	Con("pause 1");
	Con("pause 1");
	Con("pause 0");
	EXPECT_EQ(Server()->m_lPaused, (std::vector<bool>{true, true}));
	const int nTicks = Server()->m_nTicks;
	StepAfter(0.2);
	EXPECT_EQ(Server()->m_nTicks, nTicks);
	Con("pause 0");
	EXPECT_EQ(Server()->m_lPaused.back(), false);
	EXPECT_DOUBLE_EQ(GC()->m_LastSimulateTime, m_Clock.Now());
	Con("pause 0");
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: (Simulate_Resume) Not paused."));
	EXPECT_EQ(Server()->m_lPaused.size(), 3u);
	EXPECT_EQ(GC()->m_nPause, 0);
}

TEST_F(GameContextFrame, TheCostSmoothingMovesAQuarterOfTheWay)
{
	// Position, target and velocity in 8.8 and what one step with k = 256 gives:
	// x = trunc((-256 V - (P - G) 16384) / 256), V' = x + V, P' = P + (V' >> 8).
	struct
	{
		int32 P, G, V, P1, V1;
	} const lRows[] = {
		{0, 256, 0, 64, 16384},
		{256, 0, 100, 192, -16384},
		{100, 101, 7, 100, 64},
		{0, 3, -1, 0, 192},
		{10, 9, 0, 9, -64},
		{5, 5, 40, 5, 0},
	};
	for (const auto& Row : lRows)
	{
		int32 P = Row.P, V = Row.V;
		CGameContext::SmoothStep(P, Row.G, V, 256);
		EXPECT_EQ(P, Row.P1) << Row.P << " " << Row.G << " " << Row.V;
		EXPECT_EQ(V, Row.V1) << Row.P << " " << Row.G << " " << Row.V;
	}
	fp32 Pf = 0.0f, Vf = 0.0f;
	CGameContext::SmoothStep(Pf, 1.0f, Vf, 256.0f);
	EXPECT_FLOAT_EQ(Pf, 0.25f);
	EXPECT_FLOAT_EQ(Vf, 64.0f);
}

// ---------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------
TEST_F(GameContextFrame, AFadeBlendsOverItsDurationAndKeepsItsLastColour)
{
	NewContext();
	Con("fadedown 2");
	m_Clock.Advance(1.0);
	Draw();
	EXPECT_EQ(uint32(GC()->m_FadeColor), 0x7e000000u);
	EXPECT_NE(std::find(DrawColors().begin(), DrawColors().end(), 0x7e000000u), DrawColors().end());
	m_Clock.Advance(2.0);
	Draw();
	EXPECT_EQ(uint32(GC()->m_FadeColor), 0x7e000000u);
	// A second fade down while faded down changes nothing.
	const fp64 Start = GC()->m_FadeStart;
	Con("fadedown 5");
	EXPECT_EQ(GC()->m_FadeStart, Start);
	Con("fadeup 2");
	m_Clock.Advance(1.0);
	Draw();
	EXPECT_EQ(uint32(GC()->m_FadeColor), 0x80000000u);
	// A fade of no duration is the end colour at once.
	Con("fadedown 0");
	Draw();
	EXPECT_EQ(uint32(GC()->m_FadeColor), 0xff000000u);
}

TEST_F(GameContextFrame, SplitScreenCells)
{
	struct
	{
		int nPlayers, Axis;
		std::vector<CRct> lCells;
	} const lCases[] = {
		{4, 0, {CRct(0, 0, 320, 240), CRct(320, 0, 640, 240), CRct(0, 240, 320, 480), CRct(320, 240, 640, 480)}},
		{2, 0, {CRct(0, 0, 640, 240), CRct(0, 240, 640, 480)}},
		{2, 1, {CRct(0, 0, 320, 480), CRct(320, 0, 640, 480)}},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(std::to_string(Case.nPlayers) + " players, axis " + std::to_string(Case.Axis));
		Players(Case.nPlayers);
		Con("splitaxis " + std::to_string(Case.Axis));
		Client(0)->m_ViewMode = 0;
		Draw();
		for (int i = 0; i < Case.nPlayers; i++)
		{
			ASSERT_EQ(Client(i)->m_lViews.size(), 1u) << i;
			EXPECT_EQ(Client(i)->m_lViews[0], Case.lCells[size_t(i)]) << i;
		}
	}
	// View mode 1: one full view, the first client's.
	Players(2);
	Draw();
	ASSERT_EQ(Client(0)->m_lViews.size(), 1u);
	EXPECT_EQ(Client(0)->m_lViews[0], CRct(0, 0, 640, 480));
	EXPECT_TRUE(Client(1)->m_lViews.empty());
}

TEST_F(GameContextFrame, AFailingClientShowsTheCorruptScreenNext)
{
	CCountingContext* pGC = new CCountingContext;
	m_spGC = pGC;
	pGC->Create("data\\", "Test");
	StartLocalGame();
	Client()->m_Throw = 1;
	Draw();
	EXPECT_TRUE(ConsoleHas("Corrupted app in CGameContext::RenderClient"));
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1);
	EXPECT_EQ(pGC->m_nCorrupt, 0);
	Draw();
	EXPECT_EQ(pGC->m_nCorrupt, 1);
	// The refresh stops while the flags are set.
	const int nTicks = Server()->m_nTicks;
	Frames(5, 0.1);
	EXPECT_EQ(Server()->m_nTicks, nTicks);

	// A file exception marks the data, silently.
	CDiskUtil::RemoveCorrupt(3);
	m_Env.m_lConsole.clear();
	Client()->m_Throw = 2;
	Draw();
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 2);
	EXPECT_FALSE(ConsoleHas("Corrupted app in CGameContext::RenderClient"));
}

TEST_F(GameContextFrame, TheStatisticsLineInItsTwoForms)
{
	NewContext();
	CWorldData* pWData = GC()->m_spWData;
	const int iXFC = WRESOURCE_CLASS_FONT;
	ASSERT_STREQ(pWData->GetResourceClassPrefix(iXFC), "XFC");
	CRC_Util2D Util;
	const CClipRect Clip(0, 0, 640, 480);
	auto Drawn = [&]() {
		m_RC.ClearCalls();
		Util.Begin(&m_RC, &m_ScreenVP, nullptr);
		GC()->Render_FPS(&m_RC, &Util, Clip, 60.0f, 59.5f, "text");
		Util.End();
		fp32 x0 = 1e9f, y0 = 1e9f;
		int nDraws = 0;
		for (const NTestSupport::CRCCall& c : m_RC.Calls("Render_IndexedTriangles"))
		{
			nDraws++;
			for (const CVec3Dfp32& v : c.m_lV)
			{
				x0 = std::min(x0, v.k[0]);
				y0 = std::min(y0, v.k[1]);
			}
		}
		return std::make_tuple(nDraws, x0, y0);
	};
	GC()->m_bShowFPS = true;
	EXPECT_EQ(std::get<0>(Drawn()), 0) << "no font, no line";

	TPtr<CWRes_XFC> spFont = new CWRes_XFC;
	spFont->CWResource::Create(pWData, "XFC:MINIFONT2", nullptr, iXFC);
	spFont->m_spFont = NTestSupport::MakeTestFont(10);
	pWData->AddResource(spCWResource(spFont.Get()));

	GC()->m_bShowFPS = false;
	EXPECT_EQ(std::get<0>(Drawn()), 0) << "switched off";
	GC()->m_bShowFPS = true;
	auto [nLine, xLine, yLine] = Drawn();
	EXPECT_EQ(nLine, 1);
	GC()->m_bSimpleFPS = true;
	auto [nSimple, xSimple, ySimple] = Drawn();
	EXPECT_EQ(nSimple, 4);
	// The one line starts at (0, 0), the four lines at (640 - 150, 20): the offsets of
	// the first glyphs stand in that ratio whatever the drawing scale.
	ASSERT_GT(xSimple, xLine);
	EXPECT_NEAR((ySimple - yLine) / (xSimple - xLine), 20.0f / 490.0f, 1e-3f);
}

// ---------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------
TEST_F(GameContextFrame, TheKeysEachTargetGets)
{
	const uint32 Repeat = SCANKEY_REPEAT, Up = SCANKEY_UP, Shift = 0x10000;
	struct
	{
		uint32 Key;
		int Target;
		std::vector<uint32> lEvents;
	} const lRows[] = {
		{1, -1, {1, 229}},
		{28, 0, {28, 228}},
		{328 | Shift, -1, {328 | Shift, 224 | Shift}},
		{336, 0, {336, 225}},
		{331, 0, {331, 226}},
		{333, -1, {333, 227}},
		{28 | Up, -1, {28 | Up}},
		{30, 0, {30}},
		{28, 1, {}},
		{28 | Repeat, 1, {Repeat}},
		{28 | Repeat | Shift, -1, {Repeat | Shift}},
	};
	for (const auto& Row : lRows)
	{
		CScanKey aOut[2];
		const int n = CGameContext::TranslateScanKey(Key(Row.Key), Row.Target, aOut);
		std::vector<uint32> lGot;
		for (int i = 0; i < n; i++)
		{
			lGot.push_back(aOut[i].m_ScanKey32);
			EXPECT_EQ(aOut[i].m_Char, 'x');
		}
		EXPECT_EQ(lGot, Row.lEvents) << Row.Key << " to " << Row.Target;
	}
}

TEST_F(GameContextFrame, KeysReachTheFrontEndAndTheClients)
{
	Players(2);
	CGCTestFrontEnd* pFE = FrontEnd();
	ASSERT_TRUE(pFE);
	EXPECT_FALSE(GC()->OnScanKey(Key(28)));
	EXPECT_EQ(pFE->m_lKeys, (std::vector<uint32>{28, 228}));
	pFE->m_lKeys.clear();
	GC()->OnScanKey(Key(28 | SCANKEY_UP));
	EXPECT_EQ(pFE->m_lKeys, (std::vector<uint32>{28 | SCANKEY_UP}));
	pFE->m_lKeys.clear();
	GC()->OnScanKey(Key(28 | SCANKEY_REPEAT));
	EXPECT_EQ(pFE->m_lKeys, (std::vector<uint32>{SCANKEY_REPEAT}));

	Client(0)->m_lKeys.clear();
	Client(1)->m_lKeys.clear();
	GC()->OnScanKey(Key(328));
	EXPECT_EQ(Client(0)->m_lKeys, (std::vector<uint32>{328, 224}));
	EXPECT_TRUE(Client(1)->m_lKeys.empty());
	GC()->OnScanKey(Key(328 | SCANKEY_REPEAT));
	EXPECT_EQ(Client(1)->m_lKeys, (std::vector<uint32>{SCANKEY_REPEAT}));
}

TEST_F(GameContextFrame, ALocalGameWithAMissingClientFails)
{
	Players(1);
	GC()->m_lspClients.Add(TPtr<CWorld_ClientCore>());
	std::string Message;
	EXPECT_EQ(NServerTest::OperationOf([&] { GC()->Refresh(); }, &Message), "Refresh");
	EXPECT_EQ(Message, "NULL client 1");
}

// ---------------------------------------------------------------------------------
// The screen's view border
// ---------------------------------------------------------------------------------
// Mode 1 borders the view by VID_BORDERY, the width border growing on a screen narrower
// than it is high; any other mode only takes the display's pixel aspect.
TEST_F(GameContextFrame, TheViewBorderFollowsTheScreenAspect)
{
	TPtr<CAspectDisplay> spDisplay = new CAspectDisplay;
	spDisplay->SetPixelAspect(1.25f);
	m_System.m_pSystem->m_spDisplay = spDisplay.Get();
	CRegistry* pEnv = m_System.m_pSystem->GetEnvironment();
	ASSERT_TRUE(pEnv);
	struct
	{
		fp32 m_ScreenAspect;
		const char* m_pBorderY; // null: the key is absent
		int m_Mode;
		CRct m_Rect;
		fp32 m_Aspect;
	} lCases[] = {
		{0.75f, "0.1", 1, BorderedRect(0.1f, 1.0f - 0.9f * 0.75f), 1.25f},
		{1.5f, "0.1", 1, BorderedRect(0.1f, 0.1f), 1.0f},
		{1.0f, "0.2", 1, BorderedRect(0.2f, 0.2f), 1.0f},
		{1.5f, nullptr, 1, BorderedRect(0.0f, 0.0f), 1.0f},
		{0.75f, nullptr, 1, BorderedRect(0.0f, 1.0f - 0.75f), 1.25f},
		{0.75f, "0.1", 0, CRct(0, 0, 640, 480), 1.25f},
		{1.5f, "0.1", 2, CRct(0, 0, 640, 480), 1.25f},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << "aspect " << Case.m_ScreenAspect << ", border "
										<< (Case.m_pBorderY ? Case.m_pBorderY : "none") << ", mode " << Case.m_Mode);
		spDisplay->SetScreenAspect(Case.m_ScreenAspect);
		if (Case.m_pBorderY)
			pEnv->SetKey("VID_BORDERY", Case.m_pBorderY);
		else
			pEnv->DeleteKey("VID_BORDERY");
		CRC_Viewport VP;
		VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		CGameContext::ApplyViewBorder(m_System.m_pSystem, VP, Case.m_Mode);
		EXPECT_TRUE(SameRect(VP.GetViewRect(), Case.m_Rect))
			<< VP.GetViewRect().x0 << "," << VP.GetViewRect().y0 << " - " << VP.GetViewRect().x1 << ","
			<< VP.GetViewRect().y1;
		EXPECT_FLOAT_EQ(VP.GetAspectRatio(), Case.m_Aspect);
	}
	pEnv->DeleteKey("VID_BORDERY");

	// Without a display nothing changes.
	m_System.m_pSystem->m_spDisplay = nullptr;
	CRC_Viewport VP;
	VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	const fp32 Aspect = VP.GetAspectRatio();
	CGameContext::ApplyViewBorder(m_System.m_pSystem, VP, 1);
	CGameContext::ApplyViewBorder(nullptr, VP, 1);
	EXPECT_TRUE(SameRect(VP.GetViewRect(), CRct(0, 0, 640, 480)));
	EXPECT_EQ(VP.GetAspectRatio(), Aspect);
}

// Render_Screen renders the context's viewport twice: as the screen with the pixel
// aspect and as the view with the border of mode 1.
TEST_F(GameContextFrame, RenderScreenBordersOnlyTheView)
{
	TPtr<CAspectDisplay> spDisplay = new CAspectDisplay;
	spDisplay->SetPixelAspect(1.25f);
	spDisplay->SetScreenAspect(1.5f);
	m_System.m_pSystem->m_spDisplay = spDisplay.Get();
	m_System.m_pSystem->GetEnvironment()->SetKey("VID_BORDERY", "0.1");
	CViewportContext* pGC = new CViewportContext;
	m_spGC = pGC;
	pGC->Create("data\\", "Test");
	pGC->Render_Screen(&m_RC, 0);
	m_System.m_pSystem->GetEnvironment()->DeleteKey("VID_BORDERY");
	m_System.m_pSystem->m_spDisplay = nullptr;
	ASSERT_EQ(pGC->m_lRendered.size(), 1u);
	const CRC_Viewport& Screen = pGC->m_lRendered[0].first;
	const CRC_Viewport& View = pGC->m_lRendered[0].second;
	EXPECT_TRUE(SameRect(Screen.GetViewRect(), CRct(0, 0, 640, 480)));
	EXPECT_FLOAT_EQ(Screen.GetAspectRatio(), 1.25f);
	EXPECT_FALSE(SameRect(BorderedRect(0.1f, 0.1f), CRct(0, 0, 640, 480)));
	EXPECT_TRUE(SameRect(View.GetViewRect(), BorderedRect(0.1f, 0.1f)));
	EXPECT_FLOAT_EQ(View.GetAspectRatio(), 1.0f);
	m_spGC = nullptr;
}

// A "capture_map" request changes the world, and the next simulation step starts the
// cut-scene capture with the frames and the value and hides the GUI, once.
TEST_F(GameContextFrame, ACaptureMapRequestRunsItsLinesAtTheNextStep)
{
	CCaptureCommands Commands;
	m_Env.m_spCon->AddSubSystem(&Commands);
	Players(1);
	Con("capture_map \"base\",30,0.25");
	EXPECT_TRUE(GC()->m_bCaptureMap);
	for (int i = 0; i < 200 && Commands.m_lCalls.empty(); i++)
		Frames(1);
	Frames(3);
	m_Env.m_spCon->RemoveSubSystem(&Commands);
	EXPECT_EQ(Commands.m_lCalls, (std::vector<std::string>{"capture_cutscene 30 25", "hidegui"}));
	EXPECT_FALSE(GC()->m_bCaptureMap);
}

// A key the front end uses goes no further; a key a client uses goes to no later client.
TEST_F(GameContextFrame, AUsedKeyStopsWhereItWasUsed)
{
	Players(2);
	CGCTestFrontEnd* pFE = FrontEnd();
	ASSERT_TRUE(pFE);
	Client(0)->m_lKeys.clear();
	Client(1)->m_lKeys.clear();
	Client(0)->m_bTakeKeys = true;
	EXPECT_TRUE(GC()->OnScanKey(Key(30)));
	EXPECT_EQ(Client(0)->m_lKeys, std::vector<uint32>{30});
	EXPECT_TRUE(Client(1)->m_lKeys.empty());
	Client(0)->m_bTakeKeys = false;

	// The front end with a window uses every key.
	pFE->m_spWindow = new CMWnd;
	Client(0)->m_lKeys.clear();
	EXPECT_TRUE(GC()->OnScanKey(Key(30)));
	EXPECT_TRUE(Client(0)->m_lKeys.empty());
	EXPECT_TRUE(Client(1)->m_lKeys.empty());
	pFE->m_spWindow = nullptr;
}
