// What the game's context draws: the loading screen, the safe-area frame, the split
// bars and the bad-data notice, recorded as primitives; and the real primitives on the
// recording render context.
#include "GameContextMainSupport.h"

#include "MFile_DiskUtil.h"
#include "MRC_Util2D.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using NGameTest::GameContextMain;

// The recording render context with its stack depths readable.
class CDepthRC : public NTestSupport::CRecordingRC
{
public:
	// Only the difference between two readings matters: equal depths before and after drawing mean
	// that pushes and pops match.
	int AttribDepth() const { return m_iAttribStack; }
	int ViewportDepth() const { return m_iVPStack; }
};

// Draw goes through the context's whole Render, while DrawLoading calls Render_Loading alone. Both
// empty the recorded list first, so an exact comparison covers a single draw.
class GameContextScreens : public GameContextMain
{
public:
	CRC_Viewport m_ScreenVP;
	CRC_Viewport m_ViewVP;

	void SetUp() override
	{
		GameContextMain::SetUp();
		NewGame();
		// The front end's GUI space is the 640 x 480 screen here.
		GC()->m_spFrontEnd->m_GUIWidth = 640;
		GC()->m_spFrontEnd->m_GUIHeight = 480;
	}
	std::vector<std::string>& Draws() { return Q()->m_lDraws; }
	void Draw()
	{
		// Screen and view cover the same 640 x 480 area, so the expected coordinates are plain
		// screen pixels.
		m_ScreenVP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_ViewVP = m_ScreenVP;
		Draws().clear();
		GC()->Render(&m_RC, &m_ScreenVP, &m_ViewVP, 0);
	}
	void DrawLoading()
	{
		Draws().clear();
		CRC_Util2D Util;
		m_RC.Viewport_Set(&m_VP);
		// Render_Loading is called here without Render around it, so the helper has to set the
		// viewport and open and close the 2D utility itself.
		Util.Begin(&m_RC, &m_VP, nullptr);
		Q()->Render_Loading(&m_RC, &Util);
		Util.End();
	}
	// Spreads one level over the three colour bytes under a full alpha: 130 is 0x82 and gives
	// "ff828282". The level must stay within 0 to 255, or it would carry into the next byte.
	static std::string Grey(int _g)
	{
		char a[16];
		snprintf(a, sizeof(a), "%08x", 0xFF000000u + uint32(_g) * 0x010101u);
		return a;
	}
};

TEST(LoadingPulse, StaysWithin30And230AndRepeatsEveryQuarterTurnOfPi)
{
	// The value is sin(4t) * 100 + 130. At pi/8 the sine is 1, which gives 230; at 3 pi/8 it is
	// -1, which gives 30; the period is pi/2.
	EXPECT_EQ(CGameContextQuorvel::LoadingPulse(0.0), 130);
	EXPECT_EQ(CGameContextQuorvel::LoadingPulse(M_PI / 8.0), 230);
	EXPECT_EQ(CGameContextQuorvel::LoadingPulse(3.0 * M_PI / 8.0), 30);
	for (int i = 0; i < 2000; i++)
	{
		// The 2000 steps reach about 14.6, a little over nine periods, and the uneven step lands
		// on different phases in each.
		const fp64 t = fp64(i) * 0.00731;
		const int g = CGameContextQuorvel::LoadingPulse(t);
		EXPECT_GE(g, 30);
		EXPECT_LE(g, 230);
		// One level of tolerance, as rounding may go the other way after pi/2 is added in floating
		// point.
		EXPECT_NEAR(CGameContextQuorvel::LoadingPulse(t + M_PI / 2.0), g, 1);
	}
}

TEST_F(GameContextScreens, TheCampaignLoadingScreen)
{
	AddTextures({"base"});
	GC()->SetGameType(1);
	Q()->SetLoadingTexture("base");
	Q()->m_bBriefingPending = 1;
	Q()->m_bLoadingHold = 0;
	DrawLoading();
	// On the frozen clock of the fixture.
	const std::string Pulse = Grey(int(std::lround(std::sin(4.0 * m_Clock.Now()) * 100.0 + 130.0)));
	// Listed in drawing order: picture, level name, description, pulse. The text keys follow the
	// texture name, so "base" gives BASE_NAME and BASE_DESC.
	const std::vector<std::string> Expected = {
		"rect 0 0 640 480 ff888888 base",
		"text 112 200 3a ff888888 ff888888 ff000000 800x50 \xA7Z50\xA7LBASE_NAME",
		"text 112 480 3a ff888888 ff888888 ff000000 800x170 \xA7Z35\xA7LBASE_DESC",
		"text 0 650 3a " + Pulse + " " + Pulse + " " + Pulse + " 640x80 \xA7Z32\xA7LSTD_LOADING\xA7",
	};
	EXPECT_EQ(Draws(), Expected);
	EXPECT_EQ(std::string(Q()->m_LevelDescription.Str()), "\xA7Z35\xA7LBASE_DESC");
	EXPECT_EQ(Q()->Count("cg_dialog \"\""), 1);

	// Held for the briefing: the "ready" line instead of the pulse.
	Q()->m_bLoadingHold = 1;
	DrawLoading();
	ASSERT_EQ(Draws().size(), 4u);
	EXPECT_EQ(Draws()[3], "text 0 650 3a ff888888 ff888888 ff000000 640x80 \xA7Z32\xA7LSTD_DONELOADING\xA7");

	// "DEFAULT" never shows the ready line.
	Q()->m_LoadingTexture = "DEFAULT";
	DrawLoading();
	ASSERT_EQ(Draws().size(), 4u);
	EXPECT_NE(Draws()[3].find("STD_LOADING"), std::string::npos);
	// 12 is the length of "DEFAULT_NAME", so this compares the tail of the line.
	EXPECT_EQ(Draws()[1].substr(Draws()[1].size() - 12), "DEFAULT_NAME");
}

TEST_F(GameContextScreens, OtherGameTypesShowOnlyThePulseAndNoTextureIsBlack)
{
	AddTextures({"cd_base"});
	GC()->SetGameType(3);
	Q()->SetLoadingTexture("cd_base");
	DrawLoading();
	ASSERT_EQ(Draws().size(), 2u);
	EXPECT_EQ(Draws()[0], "rect 0 0 640 480 ff888888 cd_base");
	EXPECT_NE(Draws()[1].find("STD_LOADING"), std::string::npos);

	// With an empty name the rectangle turns black, and the recorded line ends in the blank that
	// precedes the missing texture name.
	Q()->m_LoadingTexture = "";
	DrawLoading();
	ASSERT_GE(Draws().size(), 1u);
	EXPECT_EQ(Draws()[0], "rect 0 0 640 480 ff000000 ");

	// Without the font only the picture is drawn.
	Q()->m_bFont = false;
	// Set again because the step before emptied the name.
	Q()->SetLoadingTexture("cd_base");
	DrawLoading();
	EXPECT_EQ(Draws(), (std::vector<std::string>{"rect 0 0 640 480 ff888888 cd_base"}));
}

TEST_F(GameContextScreens, RenderDrawsTheLoadingScreenOnlyWhileATextureIsSet)
{
	GC()->SetGameType(1);
	Draw();
	EXPECT_TRUE(Draws().empty());
	// The overlay is counted even when no primitive is drawn.
	EXPECT_EQ(Q()->m_nOverlay, 1);
	Q()->SetLoadingTexture("base");
	Draw();
	ASSERT_FALSE(Draws().empty());
	EXPECT_EQ(Draws()[0], "rect 0 0 640 480 ff888888 DEFAULT");
	EXPECT_EQ(Q()->m_nOverlay, 2);
}

TEST_F(GameContextScreens, TheSafeAreaFrame)
{
	Con("safearea");
	Draw();
	// The margin is 7.5 percent on each side: 48 of 640 and 36 of 480, leaving 592 and 444 as the
	// far edges. The command is a toggle, so the second call removes the frame.
	EXPECT_EQ(Draws(), (std::vector<std::string>{"frame 48 36 592 444 ffffffff ffffffff"}));
	Con("safearea");
	Draw();
	EXPECT_TRUE(Draws().empty());
}

TEST_F(GameContextScreens, TheSplitScreenBars)
{
	m_RC.Viewport_Set(&m_VP);
	// The last flag gives the horizontal bar, 32 high around y = 240, in tiles 256, 256 and 128
	// wide. The other gives the vertical bar around x = 320, with tile heights 256, 128, 64 and 32
	// adding up to 480.
	Q()->Render_SplitScreenOverlay(&m_RC, false, true);
	const std::vector<std::string> Horizontal = {
		"rect 0 224 256 256 ff808080 GUI_SPLITBAR02_01",
		"rect 256 224 512 256 ff808080 GUI_SPLITBAR02_02",
		"rect 512 224 640 256 ff808080 GUI_SPLITBAR02_03",
	};
	EXPECT_EQ(Draws(), Horizontal);
	Draws().clear();
	Q()->Render_SplitScreenOverlay(&m_RC, true, false);
	const std::vector<std::string> Vertical = {
		"rect 304 0 336 256 ff808080 GUI_SPLITBAR02_04",
		"rect 304 256 336 384 ff808080 GUI_SPLITBAR02_05",
		"rect 304 384 336 448 ff808080 GUI_SPLITBAR02_06",
		"rect 304 448 336 480 ff808080 GUI_SPLITBAR02_07",
	};
	EXPECT_EQ(Draws(), Vertical);
	Draws().clear();
	Q()->Render_SplitScreenOverlay(&m_RC, true, true);
	EXPECT_EQ(Draws().size(), 7u);
}

TEST_F(GameContextScreens, TheBadDataNoticeReplacesTheGameAndItsOverlay)
{
	// Mark 3 is 1 and 2 together and shows the disc text, so mark 2 takes precedence over mark 1.
	struct
	{
		int m_Mark;
		const char* m_pText;
	} lCases[] = {{2, "\xA7Z22\xA7LSTD_BADGAMEDISC"}, {3, "\xA7Z22\xA7LSTD_BADGAMEDISC"}, {1, "\xA7Z22\xA7LSTD_BADAPP"}};
	// The loading screen and the safe-area frame are both switched on, so the exact list below
	// proves that the notice replaces them.
	Q()->SetLoadingTexture("base");
	Con("safearea");
	for (auto& c : lCases)
	{
		// Marks add up and are shared beyond this fixture, so both are cleared before each case
		// and once more at the end.
		CDiskUtil::RemoveCorrupt(3);
		CDiskUtil::AddCorrupt(c.m_Mark);
		const int nOverlay = Q()->m_nOverlay;
		Draw();
		const std::vector<std::string> Expected = {
			"rect 0 180 640 300 e0000000 ",
			std::string("text 0 0 38 7fffffff 00000000 00000000 640x480 ") + c.m_pText,
		};
		EXPECT_EQ(Draws(), Expected) << c.m_Mark;
		EXPECT_EQ(Q()->m_nOverlay, nOverlay) << c.m_Mark;
	}
	CDiskUtil::RemoveCorrupt(3);
}

TEST_F(GameContextScreens, TheRealPrimitivesDrawAndLeaveTheRenderStateBalanced)
{
	// The game's own class, not the recording one: its primitives reach the device.
	m_spGC = nullptr;
	TPtr<CGameContextQuorvel> spGame = new CGameContextQuorvel;
	m_spGC = spGame.Get();
	spGame->Create("data\\", "Test");
	spGame->SetGameType(1);
	AddTextures({"base", "GUI_SPLITBAR02_01"});
	spGame->SetLoadingTexture("base");
	Con("safearea");
	CDepthRC RC;
	RC.Create(nullptr, nullptr);
	RC.BeginScene(&m_VP);
	m_ScreenVP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	m_ViewVP = m_ScreenVP;
	// Read after BeginScene, so that the baseline is the state in which drawing starts.
	const int Attribs = RC.AttribDepth();
	const int Viewports = RC.ViewportDepth();
	spGame->Render(&RC, &m_ScreenVP, &m_ViewVP, 0);
	RC.Viewport_Set(&m_VP);
	spGame->Render_SplitScreenOverlay(&RC, true, true);
	// Switches the second Render to the notice, so its primitives are covered by the balance check
	// too.
	CDiskUtil::AddCorrupt(2);
	spGame->Render(&RC, &m_ScreenVP, &m_ViewVP, 0);
	CDiskUtil::RemoveCorrupt(3);
	// Without this the balance check would also pass if nothing had been drawn.
	EXPECT_GT(RC.Count("Render_IndexedTriangles"), 0);
	// Every push was popped.
	EXPECT_EQ(RC.AttribDepth(), Attribs);
	EXPECT_EQ(RC.ViewportDepth(), Viewports);
}
} // namespace
