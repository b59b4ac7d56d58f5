// The game's front end inside a game context: screens opened by "cg_menu" from an
// inline "GUI\MainGui" with test fonts, their fonts, links, "Init" and parameter, the
// fade before a screen closes, failures, and the host queries of the game menu.
#include "GameContextSupport.h"
#include "GuiTestSupport.h"

#include "MWinCtrlMod.h"
#include "WFrontEndMod.h"

#include "Client/WClientClass.h"
#include "Misc/MRegistry.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace NGameContextTest;

namespace
{
// Main and Second hold children whose texts the tests read or set, Fading delays its close, Plain
// is a window of a class without the front-end link, and Broken names a class that cannot be
// created. Changing an ID, a text or the transition time changes what the tests below expect.
const char* const g_pGui = R"(*GUI_SETTINGS
{
	*Unlock true
}
*WINDOW Main
{
	*CLASSNAME K7Menu
	*RGN "0,0,640,480"
	*MUSIC theme
	*WINDOW Child
	{
		*CLASSNAME K7Text
		*RGN "0,0,100,20"
		*TEXT "start"
	}
}
*WINDOW Second
{
	*CLASSNAME K7Menu
	*RGN "0,0,640,480"
	*WINDOW Child2
	{
		*CLASSNAME K7Text
		*RGN "0,0,100,20"
	}
}
*WINDOW Fading
{
	*CLASSNAME K7Menu
	*RGN "0,0,640,480"
	*TRANSITION FADE
	*TRANSITION_TOGAME FADE
	*TRANSITION_TIME 10
}
*WINDOW Plain
{
	*CLASSNAME K7Text
	*RGN "0,0,640,480"
}
*WINDOW Broken
{
	*CLASSNAME NoSuchWindowClass
	*RGN "0,0,640,480"
}
*WINDOW DIALOG
{
	*CLASSNAME Dialog
	*RGN "100,100,300,200"
}
)";

std::vector<uint8> ReadFile(const std::string& _Path)
{
	// A file that cannot be opened gives an empty vector, not an error; SetUp() checks for that
	// before it copies the font.
	std::ifstream File(_Path, std::ios::binary);
	return std::vector<uint8>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

class GuiFrontEnd : public GameContextTest
{
protected:
	TPtr<NGuiTest::CCommandRecorder> m_spRecorder;

	void SetUp() override
	{
		GameContextTest::SetUp();
		// The registry, the gui script and the fonts go to disk before NewContext() builds the
		// context that uses them. The User directory is there for the GUIMSG_GETUSERREG query.
		WriteText(Data() + "Test.xrg", GameRegistryText("CGCTestServer", "CGCTestClient", "CWFrontEnd_K7") +
			"*User\n{\n\t*NAME kim\n}\n");
		WriteText(Data() + "GUI/MainGui.XRG", g_pGui);
		const std::vector<uint8> lFont = ReadFile(ZDK_XFC_SAMPLE);
		ASSERT_FALSE(lFont.empty());
		NTestSupport::WriteBytes(Data() + "FONTS/QUENDAL.XFC", lFont);
		NTestSupport::WriteBytes(Data() + "FONTS/MINIFONT2.XFC", lFont);
		m_spRecorder = new NGuiTest::CCommandRecorder;
		m_spRecorder->m_bPlaySound = false; // the front end's own command
		m_Env.m_spCon->AddSubSystem(m_spRecorder);
		NewContext();
		ASSERT_TRUE(FE());
	}
	void TearDown() override
	{
		m_Env.m_spCon->RemoveSubSystem(m_spRecorder);
		GameContextTest::TearDown();
	}
	CWFrontEnd_K7* FE() { return dynamic_cast<CWFrontEnd_K7*>(GC()->m_spFrontEnd.Get()); }
	// Null while no screen is open, so tests check it before they use it.
	CMWnd* Window() { return FE()->m_spWindow.Get(); }
	// "cg_menu" with the request, then one frame.
	void Menu(const std::string& _Request)
	{
		Con("cg_menu \"" + _Request + "\"");
		GC()->Refresh();
	}
	const std::vector<std::string>& Commands() { return m_spRecorder->m_lCommands; }
	// Sends a query to the open window without an answer buffer: the answer is the return value,
	// and pointers come back cast to mint.
	mint Ask(int _Msg, mint _Value = 0)
	{
		CMWnd_Message Msg(_Msg, Window()->m_ID.Str(), _Value);
		return Window()->OnMessage(&Msg, nullptr);
	}
};
} // namespace

TEST_F(GuiFrontEnd, AScreenOpensWithItsFontsLinkMusicAndInit)
{
	Menu("Main");
	ASSERT_TRUE(Window());
	EXPECT_STREQ(Window()->m_ID.Str(), "Main");
	// "$$$" is the idle value of m_PendingMenu: a request that was carried out leaves it, while
	// one that still waits for a fade does not.
	EXPECT_STREQ(FE()->m_PendingMenu.Str(), "$$$");
	// The fonts in table order, each loaded from its resource.
	ASSERT_EQ(Window()->m_lFontNames.Len(), 3);
	EXPECT_STREQ(Window()->m_lFontNames[0].Str(), "QUENDAL");
	EXPECT_STREQ(Window()->m_lFontNames[1].Str(), "SYSTEM");
	EXPECT_STREQ(Window()->m_lFontNames[2].Str(), "GUI");
	EXPECT_TRUE(Window()->GetFont("SYSTEM"));
	CMWnd_K7Menu* pMenu = dynamic_cast<CMWnd_K7Menu*>(Window());
	ASSERT_TRUE(pMenu);
	EXPECT_EQ(pMenu->m_pFrontEnd, FE());
	EXPECT_EQ(Commands(), std::vector<std::string>{"stream_play \"theme\",\"\",1"});

	// The open screen's ID again does nothing, even with a parameter.
	TPtr<CMWnd> spBefore = Window();
	Menu("Main");
	Menu("Main,Child:changed");
	// spBefore keeps the first window alive, so an equal address means that the window was not
	// rebuilt; the single recorded command means that its music was not restarted.
	EXPECT_EQ(Window(), spBefore.Get());
	EXPECT_EQ(Commands().size(), 1u);
	CMWnd_Text* pChild = dynamic_cast<CMWnd_Text*>(Window()->FindItem("Child"));
	ASSERT_TRUE(pChild);
	EXPECT_STREQ(pChild->GetText().Str(), "start");
	// "cg_newgame" starts nothing.
	Con("cg_newgame \"x\"");
	EXPECT_EQ(Window(), spBefore.Get());
}

TEST_F(GuiFrontEnd, AParameterSetsAChildsTextAndASecondMenuKeepsTheStartTime)
{
	Menu("Main");
	ASSERT_TRUE(Window());
	const fp64 Start = dynamic_cast<CMWnd_Menu*>(Window())->m_CreationTime;
	// The clock moves so that a start time taken anew by Second would differ from Main's.
	m_Clock.Advance(3.0);
	// The request reads as window ID, a comma, then child and text joined by a colon: Child2 of
	// Second gets "Hello".
	Menu("Second,Child2:Hello");
	ASSERT_TRUE(Window());
	EXPECT_STREQ(Window()->m_ID.Str(), "Second");
	EXPECT_STREQ(FE()->m_LastMenu.Str(), "Main");
	CMWnd_Text* pChild = dynamic_cast<CMWnd_Text*>(Window()->FindItem("Child2"));
	ASSERT_TRUE(pChild);
	EXPECT_STREQ(pChild->GetText().Str(), "Hello");
	EXPECT_EQ(dynamic_cast<CMWnd_Menu*>(Window())->m_CreationTime, Start);
	// "cg_lastmenu" goes back.
	Con("cg_lastmenu");
	GC()->Refresh();
	EXPECT_STREQ(Window()->m_ID.Str(), "Main");
}

TEST_F(GuiFrontEnd, AnEmptyNameClosesAfterTheFadeKeepingTheRequestPending)
{
	Menu("Fading");
	ASSERT_TRUE(Window());
	Menu("");
	// The fade runs: the menu refuses to close yet and the request stays.
	EXPECT_TRUE(Window());
	EXPECT_STRNE(FE()->m_PendingMenu.Str(), "$$$");
	// Half a second is still inside the fade; the next step makes 1.1 seconds in all, and the
	// window is gone after that refresh.
	m_Clock.Advance(0.5);
	GC()->Refresh();
	EXPECT_TRUE(Window());
	m_Clock.Advance(0.6);
	GC()->Refresh();
	EXPECT_FALSE(Window());
	EXPECT_STREQ(FE()->m_LastMenu.Str(), "Fading");
	EXPECT_STREQ(FE()->m_PendingMenu.Str(), "$$$");
}

TEST_F(GuiFrontEnd, AWindowWithoutTheLinkAndAWindowThatCannotBeMade)
{
	Menu("Plain");
	ASSERT_TRUE(Window());
	// K7Text lacks the link class, which is only reported: the window opens and gets its three
	// fonts.
	EXPECT_TRUE(ConsoleHas("Window was not an object of class CMWnd_FrontEndInfo"));
	EXPECT_EQ(Window()->m_lFontNames.Len(), 3);
	Menu("Broken");
	// Plain is closed although nothing takes its place: a failed request leaves no screen open.
	EXPECT_FALSE(Window());
	EXPECT_TRUE(ConsoleHas("(CWFrontEnd_K7::Create) Could not create window Broken"));
	Menu("Nowhere");
	EXPECT_FALSE(Window());
	EXPECT_TRUE(ConsoleHas("(CWFrontEnd_K7::Create) Could not create window Nowhere"));
	// A failed request is used up as well, so the next refresh does not try it again.
	EXPECT_STREQ(FE()->m_PendingMenu.Str(), "$$$");
}

TEST_F(GuiFrontEnd, TheGameMenuAnswersTheHostQueries)
{
	Menu("Main");
	ASSERT_TRUE(Window());
	CRegistry* pGameReg = FE()->m_spGameReg;
	ASSERT_TRUE(pGameReg);
	ASSERT_TRUE(pGameReg->GetDir("User"));
	EXPECT_EQ(Ask(GUIMSG_GETUSERREG), mint(pGameReg->GetDir("User")));
	EXPECT_EQ(Ask(GUIMSG_GETGAMEREG), mint(pGameReg));
	EXPECT_EQ(Ask(GUIMSG_GETMAPDATA), mint(FE()->m_spMapData.Get()));
	EXPECT_EQ(Ask(GUIMSG_ISUNLOCKED), 1);
	EXPECT_EQ(Ask(GUIMSG_ISGAMEGUI), 1);
	// No game runs yet, so there is neither a client nor a client registry to hand out.
	EXPECT_EQ(Ask(GUIMSG_GETCLIENT), 0);
	EXPECT_EQ(Ask(GUIMSG_GETCLIENTREG, mint(-1)), 0);
	EXPECT_EQ(Ask(GUIMSG_ISINGAME), 0);
	GC()->m_LevelName = "m1";
	const char* pLevel = reinterpret_cast<const char*>(Ask(GUIMSG_GETLEVELNAME));
	ASSERT_TRUE(pLevel);
	EXPECT_STREQ(pLevel, "m1");
	// In a game: the level is the world's title and the first client's state is asked.
	StartLocalGame();
	// The game has replaced the "m1" set by hand above.
	EXPECT_STREQ(GC()->m_LevelName.Str(), "base");
	ASSERT_TRUE(GC()->GetFirstClient());
	// The state is forced by hand: 3 counts as being in a game, 2 does not.
	GC()->GetFirstClient()->m_State = 3;
	EXPECT_EQ(Ask(GUIMSG_ISINGAME), 1);
	GC()->GetFirstClient()->m_State = 2;
	EXPECT_EQ(Ask(GUIMSG_ISINGAME), 0);
	// The sub-menus and the widgets reach these answers through the top window.
	EXPECT_EQ(K7Gui_Query(Window()->FindItem("Child"), GUIMSG_GETGAMEREG), mint(pGameReg));
}
