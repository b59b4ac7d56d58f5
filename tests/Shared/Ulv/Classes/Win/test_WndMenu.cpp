// Menus and sub-menus on the frozen clock: the "Init" message, switching panels with
// their move and fade transitions, the spring, fading in and leaving, the screen's
// dialog and pad buttons, the "SUBMENU" event hook and the alpha mask.
#include "MWnd_Dialog.h"
#include "MWnd_Menu.h"
#include "WndTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace NWndTest;

namespace
{
const char* g_pMenu = R"(*WINDOW Menu
{
	*CLASSNAME Menu
	*RGN "0,0,640,480"
	*TRANSITION FADE
	*TRANSITION_TIME 5
	*WINDOW A
	{
		*CLASSNAME SubMenu
		*RGN "100,100,200,200"
		*TRANSITION MOVE
		*STARTPOS "-300,100"
		*SHOW FROM_START
		*ONHIDE "note hideA"
		*SOUND_VISIBLE_STOP "stopA"
		*WINDOW AB
		{
			*CLASSNAME Button
			*RGN "0,0,50,20"
			*ONPRESS "SUBMENU,B"
		}
	}
	*WINDOW B
	{
		*CLASSNAME SubMenu
		*RGN "100,100,200,200"
		*ONSHOW "note showB"
		*ONHIDE "note hideB"
		*WINDOW BB
		{
			*CLASSNAME Button
			*RGN "0,0,50,20"
			*ONFOCUS "SOUND,tick"
		}
	}
	*WINDOW Rec
	{
		*CLASSNAME TestWnd
		*RGN "0,0,1,1"
	}
}
*WINDOW DIALOG
{
	*CLASSNAME Dialog
	*RGN "100,100,300,200"
}
)";

class WndMenu : public WndFixture
{
protected:
	TPtr<CMWnd> m_spMain;
	CMWnd_Menu* m_pMenu = nullptr;
	CMWnd_SubMenu* m_pA = nullptr;
	CMWnd_SubMenu* m_pB = nullptr;

	void SetUp() override
	{
		WndFixture::SetUp();
		m_spMain = Make(g_pMenu, "Menu");
		ASSERT_TRUE(m_spMain);
		m_pMenu = dynamic_cast<CMWnd_Menu*>(m_spMain.Get());
		m_pA = dynamic_cast<CMWnd_SubMenu*>(m_spMain->FindItem("A"));
		m_pB = dynamic_cast<CMWnd_SubMenu*>(m_spMain->FindItem("B"));
		ASSERT_TRUE(m_pMenu && m_pA && m_pB);
		CMWnd_Message Init(WMSG_PRESSED, "Init");
		EXPECT_EQ(m_pMenu->OnMessage(&Init), 1);
	}
	void TearDown() override
	{
		m_spMain->Destroy();
		m_spMain = nullptr;
		WndFixture::TearDown();
	}
	int Count(const std::string& _Note) { return int(std::count(Notes().begin(), Notes().end(), _Note)); }
	// Paints until A stops moving; the number of frames.
	int PaintUntilStill(int _Max = 200)
	{
		for (int i = 1; i <= _Max; i++)
		{
			Paint(m_spMain);
			if (m_pA->m_State == WSUBMENU_STATE_SHOWN || m_pA->m_State == WSUBMENU_STATE_HIDDEN)
				return i;
		}
		return -1;
	}
};
} // namespace

TEST_F(WndMenu, InitShowsTheSubMenusAndHidesOnDemandOnesAgain)
{
	EXPECT_TRUE(m_pMenu->m_Style & WSTYLE_CONTAINER);
	EXPECT_EQ(m_pA->m_pParentMenu, m_pMenu);
	EXPECT_EQ(m_pA->m_Home, CRct(100, 100, 300, 300));
	EXPECT_EQ(m_pA->m_TargetPos, CPnt(100, 100));
	EXPECT_EQ(m_pA->m_State, WSUBMENU_STATE_SHOWING);
	EXPECT_EQ(m_pA->GetPosition(), CRct(-300, 100, -100, 300)); // moved to its start, off the screen
	EXPECT_FALSE(m_pA->m_Status & WSTATUS_DISABLED);
	EXPECT_TRUE(m_pB->m_Status & WSTATUS_DISABLED); // ON_DEMAND
	EXPECT_EQ(Count("showB"), 1);
	EXPECT_TRUE(m_pMenu->m_bFadeInPending);
	EXPECT_TRUE(m_pMenu->m_bReady);
	// The screen's dialog came from the file and is answered by the menu and its panels.
	ASSERT_TRUE(m_pMenu->GetDialog());
	EXPECT_EQ(m_pA->GetDialog(), m_pMenu->GetDialog());
	EXPECT_EQ(m_pMenu->GetDialog()->GetParent(), m_pMenu);

	// Message 19 reaches the children; 21 the slide show.
	Events().clear();
	CMWnd_Message Update(WMSG_UPDATE);
	EXPECT_EQ(m_pMenu->OnMessage(&Update), 1);
	EXPECT_EQ(std::count(Events().begin(), Events().end(), "msg:Rec:19:0"), 1);
	CMWnd_Message Slides(WMSG_IMAGESLIDES, "", mint("pic,2"), 0);
	EXPECT_EQ(m_pMenu->OnMessage(&Slides), 1);
	ASSERT_EQ(m_pMenu->m_lSlides.Len(), 1);
}

TEST_F(WndMenu, FadeInOverHalfASecondAndLeaving)
{
	Paint(m_spMain);
	EXPECT_EQ(uint32(m_pMenu->m_OverlayColor), 0xFF000000u);
	m_Clock.Set(1000.25);
	Paint(m_spMain);
	EXPECT_EQ(uint32(m_pMenu->m_OverlayColor), 0x7F000000u); // 255 - 127.5
	m_Clock.Set(1000.5);
	Paint(m_spMain);
	EXPECT_EQ(m_pMenu->m_OverlayColor, -1);
	EXPECT_FALSE(m_pMenu->m_bFadeInPending);

	// To the game: no fade configured and nothing that animates for it.
	EXPECT_TRUE(m_pMenu->Leave(""));
	// To another menu: A slides out first, then the fade to black runs.
	EXPECT_FALSE(m_pMenu->Leave("Other"));
	EXPECT_EQ(m_pA->m_State, WSUBMENU_STATE_HIDING);
	ASSERT_GT(PaintUntilStill(), 0);
	EXPECT_FALSE(m_pMenu->Leave("Other"));
	EXPECT_EQ(uint32(m_pMenu->m_OverlayColor), 0u);
	m_Clock.Set(1000.75);
	EXPECT_FALSE(m_pMenu->Leave("Other"));
	EXPECT_EQ(uint32(m_pMenu->m_OverlayColor), 0x7F000000u);
	m_Clock.Set(1001.0);
	EXPECT_TRUE(m_pMenu->Leave("Other"));
	EXPECT_EQ(m_pMenu->m_OverlayColor, -1);
}

TEST_F(WndMenu, OpeningBWaitsUntilAHasSlidOut)
{
	ASSERT_GT(PaintUntilStill(), 1);
	EXPECT_EQ(m_pA->GetPosition(), CRct(100, 100, 300, 300));
	EXPECT_EQ(Count("stopA"), 1);

	// The button's "SUBMENU" event goes through the hook to the menu.
	CMWnd_Message Key(WMSG_KEY, "", 228);
	m_spMain->FindItem("AB")->OnPress(&Key);
	EXPECT_EQ(m_pA->m_State, WSUBMENU_STATE_HIDING);
	EXPECT_STREQ(m_pA->m_PendingSubMenu.Str(), "B");
	EXPECT_STREQ(m_pMenu->m_CurrentSubMenu.Str(), "");
	int nFrames = 0;
	while (m_pA->m_State == WSUBMENU_STATE_HIDING && nFrames < 200)
	{
		EXPECT_TRUE(m_pB->m_Status & WSTATUS_DISABLED) << nFrames;
		Paint(m_spMain);
		nFrames++;
	}
	EXPECT_GT(nFrames, 1);
	EXPECT_EQ(m_pA->GetPosition(), CRct(-300, 100, -100, 300));
	EXPECT_EQ(m_pA->m_State, WSUBMENU_STATE_HIDDEN);
	EXPECT_EQ(Count("hideA"), 1);
	// B is shown with its default focus, placed while the ready flag was cleared.
	EXPECT_FALSE(m_pB->m_Status & WSTATUS_DISABLED);
	EXPECT_STREQ(m_pMenu->m_CurrentSubMenu.Str(), "B");
	EXPECT_EQ(Count("showB"), 2);
	EXPECT_EQ(m_spMain->GetFocus(), m_spMain->FindItem("BB"));
	EXPECT_EQ(Count("tick"), 0);
	EXPECT_TRUE(m_pMenu->m_bReady);

	// The current name again does nothing, even when B was hidden meanwhile.
	m_pB->m_Status |= WSTATUS_DISABLED;
	CMWnd_Message Open(WMSG_MENU_OPENSUBMENU, "B");
	EXPECT_EQ(m_pMenu->OnMessage(&Open), 1);
	EXPECT_TRUE(m_pB->m_Status & WSTATUS_DISABLED);
	EXPECT_EQ(Count("showB"), 2);
}

TEST_F(WndMenu, ANoneSubMenuHidesAtOnceAndRunsItsHideScriptEachTime)
{
	m_pB->Show();
	EXPECT_FALSE(m_pB->m_Status & WSTATUS_DISABLED);
	EXPECT_EQ(m_pB->m_State, WSUBMENU_STATE_SHOWN);
	EXPECT_TRUE(m_pB->HideFor("X"));
	EXPECT_TRUE(m_pB->m_Status & WSTATUS_DISABLED);
	EXPECT_TRUE(m_pB->HideFor("Y"));
	EXPECT_EQ(Count("hideB"), 2);
	EXPECT_FALSE(m_pB->UpdateTransition());

	// A fade of no length ends at once.
	m_pB->m_SubTransition = WSUBMENU_TRANSITION_FADE;
	m_pB->m_FadeTime = 0.0f;
	m_pB->Show();
	EXPECT_EQ(m_pB->m_FadeFactor, 0.0f);
	EXPECT_FALSE(m_pB->UpdateTransition());
	EXPECT_EQ(m_pB->m_State, WSUBMENU_STATE_SHOWN);
	EXPECT_EQ(m_pB->m_FadeFactor, 1.0f);
	// A fade of a second, hiding.
	m_pB->m_FadeTime = 1.0f;
	EXPECT_FALSE(m_pB->HideFor("Z"));
	EXPECT_TRUE(m_pB->UpdateTransition());
	EXPECT_EQ(m_pB->m_FadeFactor, 1.0f);
	m_Clock.Set(1000.25);
	EXPECT_TRUE(m_pB->UpdateTransition());
	EXPECT_FLOAT_EQ(m_pB->m_FadeFactor, 0.75f);
	m_Clock.Set(1001.0);
	EXPECT_FALSE(m_pB->UpdateTransition());
	EXPECT_EQ(m_pB->m_State, WSUBMENU_STATE_HIDDEN);
}

TEST_F(WndMenu, TheSpringStepsAsAGoldenSequence)
{
	// Speed 100 from 0 towards 100, worked out from the step by hand.
	int32 p = 0, v = 0;
	const std::pair<int32, int32> lGolden[] = {{3, 976}, {9, 1542}, {16, 1828}, {23, 1934}};
	for (const auto& g : lGolden)
	{
		CMWnd_SubMenu::SpringStep(100, p, 100, v);
		EXPECT_EQ(p, g.first);
		EXPECT_EQ(v, g.second);
	}
	// Downwards the shift rounds towards minus infinity: -976 >> 8 is -4.
	p = 100;
	v = 0;
	CMWnd_SubMenu::SpringStep(100, p, 0, v);
	EXPECT_EQ(v, -976);
	EXPECT_EQ(p, 96);
	// Huge speeds and distances stay defined.
	p = -1000000;
	v = 0;
	CMWnd_SubMenu::SpringStep(1 << 30, p, 1000000, v);
	EXPECT_EQ(v, INT32_MAX);
}

TEST_F(WndMenu, PadButtonErrorsAndTheMissingMask)
{
	auto Error = [&](const std::string& _Pad) {
		try
		{
			Make("*WINDOW M\n{\n*CLASSNAME Menu\n*PAD_BUTTONS\n{\n*WINDOW P\n{\n" + _Pad + "\n}\n}\n}\n", "M");
		}
		catch (CCException& e)
		{
			return std::string(e.GetExceptionText().Str());
		}
		return std::string();
	};
	const std::string NoClass = Error("*RGN \"0,0,10,10\"");
	EXPECT_NE(NoClass.find("No class name."), std::string::npos) << NoClass;
	EXPECT_NE(NoClass.find("CreateChildren"), std::string::npos) << NoClass;
	const std::string Bogus = Error("*CLASSNAME Bogus");
	EXPECT_NE(Bogus.find("Invalid classname: CMWnd_Bogus"), std::string::npos) << Bogus;
	EXPECT_NE(Bogus.find("CreateExtras"), std::string::npos) << Bogus;
	TPtr<CMWnd> spPads = Make("*WINDOW M\n{\n*CLASSNAME Menu\n*PAD_BUTTONS\n{\n*WINDOW P\n{\n*CLASSNAME PadButton\n}\n}\n}\n", "M");
	ASSERT_TRUE(spPads);
	EXPECT_TRUE(dynamic_cast<CMWnd_PadButton*>(spPads->FindItem("P")));
	spPads->Destroy();

	m_pMenu->m_AlphaChannel = "NOPE";
	m_pA->m_AlphaClip = CRct(0, 0, 50, 50);
	m_pA->m_State = WSUBMENU_STATE_SHOWN;
	m_pA->Move(100, 100);
	Paint(m_spMain);
	Paint(m_spMain);
	EXPECT_TRUE(m_Log.Has("(CMWnd_K7SubMenu::OnPaint) No such texture NOPE"));
	const std::vector<uint32> lColors = DrawColors();
	EXPECT_EQ(std::count(lColors.begin(), lColors.end(), 0xFF888888u), 1);
}
