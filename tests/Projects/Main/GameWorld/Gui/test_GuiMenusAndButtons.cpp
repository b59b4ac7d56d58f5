// The game menus (music, host queries without a front end, the typing sub-menu), the
// quoting of console names, the basic widgets and the game button's events.
#include "GuiTestSupport.h"

#include "MWinCtrlMod.h"
#include "WFrontEndMod.h"

#include "Misc/MRegistry.h"

#include <set>

using namespace NGuiTest;

namespace
{
// An empty fixture: the helpers that the tests call, such as Make, Send, Key and Commands, come
// from GuiTest and NGuiTest.
class GuiMenus : public GuiTest
{
};

// Five separate top windows; a test picks one by passing its name to Make. Quiet, Loud and Plain
// differ in their MUSIC key, with none at all in Plain. NoBox has a GuiProbe as its root, so
// messages that the panel passes up are recorded, and its INPUT_BOX names a window that does not
// exist.
const char* const g_pMenus = R"(*WINDOW Quiet
{
	*CLASSNAME K7Menu
	*RGN "0,0,640,480"
	*MUSIC NONE
}
*WINDOW Loud
{
	*CLASSNAME K7Menu
	*RGN "0,0,640,480"
	*MUSIC theme
}
*WINDOW Plain
{
	*CLASSNAME K7Menu
	*RGN "0,0,640,480"
	*WINDOW Sub
	{
		*CLASSNAME K7SubMenu
		*RGN "0,0,100,100"
		*SOUND_STOPBEFOREPLAY TRUE
	}
}
*WINDOW Typing
{
	*CLASSNAME K7Menu
	*RGN "0,0,640,480"
	*WINDOW In
	{
		*CLASSNAME K7SubMenu_Input
		*RGN "0,0,200,100"
		*INPUT_BOX Box
		*INPUT_SOUND click
		*WINDOW Box
		{
			*CLASSNAME K7Text
			*RGN "0,0,100,20"
		}
	}
}
*WINDOW NoBox
{
	*CLASSNAME GuiProbe
	*RGN "0,0,640,480"
	*WINDOW In
	{
		*CLASSNAME K7SubMenu_Input
		*RGN "0,0,200,100"
		*INPUT_BOX Nothing
		*INPUT_SOUND click
		*STATUS MSGTOPARENT
		*WINDOW Box
		{
			*CLASSNAME Button
			*RGN "0,0,100,20"
		}
	}
}
)";
} // namespace

// The three cases are MUSIC NONE, a name, and no MUSIC key. NONE still issues a command, with an
// empty stream name, while a missing key must issue nothing, so the two must not be treated alike.
TEST_F(GuiMenus, MusicNoneStopsAnOtherNameStartsAndNoneLeavesTheMusic)
{
	const struct
	{
		const char* m_pID;
		std::vector<std::string> m_lCommands;
	} lCases[] = {
		{"Quiet", {"stream_play \"\",\"\",1"}},
		{"Loud", {"stream_play \"theme\",\"\",1"}},
		{"Plain", {}},
	};
	for (const auto& Case : lCases)
	{
		TPtr<CMWnd> spMenu = Make(g_pMenus, Case.m_pID);
		ASSERT_TRUE(spMenu) << Case.m_pID;
		CMWnd_K7Menu* pMenu = dynamic_cast<CMWnd_K7Menu*>(spMenu.Get());
		ASSERT_TRUE(pMenu);
		// Drops whatever making the window issued, so the comparison sees only what SetFrontEnd
		// issues. A null front end is enough to bring out the music command.
		ClearCommands();
		pMenu->SetFrontEnd(nullptr);
		EXPECT_EQ(Commands(), Case.m_lCommands) << Case.m_pID;
	}
}

TEST_F(GuiMenus, TheQuotedCommandsAreExactAndUnsafeNamesAreRefused)
{
	// The text the helper builds is read back by the console as the same names.
	EXPECT_TRUE(K7Gui_IssueQuoted("stream_play ", {CStr(), CStr()}, ",1"));
	// A backslash is quotable and goes out as it is, not doubled: the name a\b appears between the
	// quotes with its single backslash.
	EXPECT_TRUE(K7Gui_IssueQuoted("stream_play ", {CStr("a\\b"), CStr()}, ",1"));
	EXPECT_EQ(Commands(), (std::vector<std::string>{"stream_play \"\",\"\",1", "stream_play \"a\\b\",\"\",1"}));
	ClearCommands();
	// A quote or a control character would end the argument and add a command.
	for (const char* pName : {"x\",\"\",1;note \"evil", "a\nb", "tab\there", "\x7F"})
	{
		// The check and the issuing helper must refuse the same names. The list covers a quote, a
		// newline, a tab and 0x7F, which lies above the printable range and would slip past a test
		// for codes below 32.
		EXPECT_FALSE(K7Gui_IsQuotable(pName)) << pName;
		EXPECT_FALSE(K7Gui_IssueQuoted("cg_playsound ", {CStr(pName)})) << pName;
	}
	EXPECT_TRUE(Commands().empty());
	// The refusal is reported with the command prefix just as it was passed, including its
	// trailing space.
	EXPECT_TRUE(ConsoleHas("(K7Gui) Not issued: a name for 'cg_playsound ' holds a double quote or a control character."));
	// A menu whose music name is unsafe issues nothing.
	TPtr<CMWnd> spMenu = Make(R"(*WINDOW M
{
	*CLASSNAME K7Menu
	*MUSIC "a\";note \"b"
})", "M");
	ASSERT_TRUE(spMenu);
	dynamic_cast<CMWnd_K7Menu*>(spMenu.Get())->SetFrontEnd(nullptr);
	EXPECT_TRUE(Commands().empty());
	// Without a console nothing is issued and nothing fails.
	TPtr<CReferenceCount> spCon = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE");
	// The pointer taken above holds the console, so it can be registered again below. The check in
	// between is an EXPECT, which does not leave the test, so the console is put back even when
	// the check fails.
	MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.CONSOLE");
	EXPECT_FALSE(K7Gui_IssueQuoted("cg_playsound ", {CStr("x")}));
	MRTC_GetObjectManager()->RegisterObject(spCon, "SYSTEM.CONSOLE");
}

TEST_F(GuiMenus, HostQueriesWithoutAFrontEnd)
{
	// SetFrontEnd is not called here, so the menu has no front end to ask.
	TPtr<CMWnd> spMenu = Make(g_pMenus, "Plain");
	ASSERT_TRUE(spMenu);
	for (int Msg : {22, 23, 27, 28, 30, 32, 34, 35})
		EXPECT_EQ(Send(spMenu, Msg, mint("Plain")), 0) << Msg;
	// This query differs from those in the loop: without a front end its answer is 1, not 0.
	EXPECT_EQ(Send(spMenu, 31), 1);
	// The sub-menu asks its menu for the mapping; it knows the game menu it sits in.
	CMWnd_K7SubMenu* pSub = dynamic_cast<CMWnd_K7SubMenu*>(spMenu->FindItem("Sub"));
	ASSERT_TRUE(pSub);
	EXPECT_EQ(pSub->m_pOwnerMenu, spMenu.Get());
	EXPECT_TRUE(pSub->m_bStopBeforePlay);
	// The sub-menu has no answer of its own to 27; it gives what its owner menu gives, here 0.
	EXPECT_EQ(Send(pSub, 27), 0);
}

TEST_F(GuiMenus, TheInputSubMenuTypesNamesErasesAndSpaces)
{
	TPtr<CMWnd> spMenu = Make(g_pMenus, "Typing");
	ASSERT_TRUE(spMenu);
	CMWnd* pIn = spMenu->FindItem("In");
	CMWnd* pBox = spMenu->FindItem("Box");
	ASSERT_TRUE(pIn && pBox);
	// Every typed code gives its key name (the digits and the three letter rows).
	const struct
	{
		int m_First, m_Last;
		const char* m_pTyped;
	} lRows[] = {{2, 11, "1234567890"}, {16, 25, "QWERTYUIOP"}, {30, 38, "ASDFGHJKL"}, {44, 50, "ZXCVBNM"}};
	// Each row empties the box first, so the text compared belongs to that row alone. The last row
	// is not cleared afterwards: its "ZXCVBNM" is the starting text of the steps below.
	for (const auto& Row : lRows)
	{
		dynamic_cast<CMWnd_Text*>(pBox)->SetText(CStr());
		for (int c = Row.m_First; c <= Row.m_Last; c++)
			Key(pIn, uint32(c));
		EXPECT_EQ(TextOf(pBox), Row.m_pTyped);
	}
	// Forgets the sounds of the rows typed above, so exactly the next three keys are counted.
	ClearCommands();
	// Code 57 types a space. The first 14 then takes that space away and the second takes the M,
	// leaving "ZXCVBN". Each of the three keys plays the sound once.
	Key(pIn, 57);
	EXPECT_EQ(TextOf(pBox), "ZXCVBNM ");
	Key(pIn, 14);
	Key(pIn, 14);
	EXPECT_EQ(TextOf(pBox), "ZXCVBN");
	EXPECT_EQ(Commands(), std::vector<std::string>(3, "cg_playsound \"click\""));
	// A shifted or released key, or another key, types nothing.
	for (uint32 v : {16u | SCANKEY_SHIFT, 16u | SCANKEY_UP, 1u, 12u, 58u, 226u})
		Key(pIn, v);
	// Had the shift or release flag been ignored, code 16 would have added a Q here. Codes 1, 12
	// and 58 lie right beside accepted ones and so check the ends of the ranges.
	EXPECT_EQ(TextOf(pBox), "ZXCVBN");
	// BACKSPACE on an empty box keeps it empty and still plays the sound.
	dynamic_cast<CMWnd_Text*>(pBox)->SetText(CStr());
	ClearCommands();
	Key(pIn, 14);
	EXPECT_EQ(TextOf(pBox), "");
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"click\""});
}

TEST_F(GuiMenus, WithoutATextBoxNothingIsTypedYetKeysReachTheBase)
{
	TPtr<CMWnd> spRoot = Make(g_pMenus, "NoBox");
	ASSERT_TRUE(spRoot);
	CMWnd* pIn = spRoot->FindItem("In");
	ASSERT_TRUE(pIn);
	// The same key is sent plain, shifted and released. None may type or play the click, but all
	// three must show up in the probe's log in this order, flags included.
	Key(pIn, 16);
	Key(pIn, 16u | SCANKEY_SHIFT);
	Key(pIn, 16u | SCANKEY_UP);
	EXPECT_TRUE(Commands().empty());
	// The base handling passes the key messages on (the panel is MSGTOPARENT).
	EXPECT_EQ(CMWnd_GuiProbe::Seen(),
		(std::vector<std::string>{"NoBox:2:16", "NoBox:2:" + std::to_string(16u | SCANKEY_SHIFT),
			"NoBox:2:" + std::to_string(16u | SCANKEY_UP)}));
	// An empty INPUT_BOX names no window either (the unnamed children are not taken).
	dynamic_cast<CMWnd_K7SubMenu_Input*>(pIn)->m_InputBox = CStr();
	Key(pIn, 16);
	EXPECT_TRUE(Commands().empty());
}

// -------------------------------------------------------------------------------------
// Basic widgets and button events
// -------------------------------------------------------------------------------------
namespace
{
// An event string is a kind, a comma and the rest, and a suffix such as _2 numbers the event. The
// root and Target are probes, so messages sent to the top window can be told from those sent to a
// named one. Of the two children of Box only C2 is MSGTOPARENT, which is the difference the
// container test looks at.
const char* const g_pButtons = R"(*WINDOW Main
{
	*CLASSNAME GuiProbe
	*RGN "0,0,640,480"
	*WINDOW Reg
	{
		*CLASSNAME K7Button
		*RGN "0,0,50,20"
		*ONPRESS "REG,OPTION_REG,k,a,b,c"
		*ONPRESS_2 "REG,ENV_REG,e,1"
		*ONPRESS_3 "REG,OPTION_REG,empty,"
		*ONPRESS_4 "REG,USER_REG,u,1"
		*ONPRESS_5 "REG,NOSUCH_REG,n,1"
	}
	*WINDOW Kinds
	{
		*CLASSNAME K7Button
		*RGN "0,0,50,20"
		*ONPRESS "SETINFO,note \"setinfo\""
		*ONPRESS_2 "Script,note \"misspelt\""
		*ONPRESS_3 "SCRIPTS,note \"misspelt\""
		*ONPRESS_4 "SCRIPT,note \"ran\""
	}
	*WINDOW Anim
	{
		*CLASSNAME K7Button
		*RGN "0,0,50,20"
		*ONPRESS "MSG,ANIMACTION,Target,wave,hands"
		*ONPRESS_2 "MSG,ANIMACTION"
		*ONPRESS_3 "MSG,ANIMACTION,Missing,text"
		*ONPRESS_4 "MSG,UPDATE,Target,upd"
	}
	*WINDOW Target
	{
		*CLASSNAME GuiProbe
		*RGN "0,0,1,1"
	}
	*WINDOW Box
	{
		*CLASSNAME K7Container
		*RGN "0,0,100,100"
		*WINDOW C1
		{
			*CLASSNAME GuiProbe
		}
		*WINDOW C2
		{
			*CLASSNAME GuiProbe
			*STATUS MSGTOPARENT
		}
	}
	*WINDOW Switch
	{
		*CLASSNAME K7SwitchButton
		*RGN "0,0,20,20"
	}
	*WINDOW Pic
	{
		*CLASSNAME K7Bitmap
		*RGN "0,0,20,20"
		*IMAGE pic
	}
	*WINDOW Txt
	{
		*CLASSNAME K7Text
		*RGN "0,0,20,20"
		*TEXT "Hello"
		*IMAGE pic
	}
}
)";

// Builds the button tree anew for each test and empties the probes' shared log, so a test reads
// only the messages it caused. Press and Seen are the two ends of a test: one runs a button's
// events, the other returns what the probes received.
class GuiButtons : public GuiTest
{
protected:
	TPtr<CMWnd> m_spMain;
	void SetUp() override
	{
		GuiTest::SetUp();
		m_spMain = Make(g_pButtons);
		ASSERT_TRUE(m_spMain);
		CMWnd_GuiProbe::Seen().clear();
	}
	void Press(const char* _pID)
	{
		CMWnd* pWnd = m_spMain->FindItem(_pID);
		// An ASSERT in a helper leaves only the helper. With an unknown name the test is marked
		// failed but carries on after Press.
		ASSERT_TRUE(pWnd) << _pID;
		CMWnd_Message Msg(WMSG_KEY, "", 228);
		// OnPress is called directly, so neither focus nor the key route has a part in these
		// tests.
		pWnd->OnPress(&Msg);
	}
	// The messages the probes saw other than the press notifications.
	std::vector<std::string> Seen()
	{
		std::vector<std::string> l;
		// An entry reads window, message, parameter. Messages 7 and 22 are dropped, so "Main:22:0"
		// never comes back from here; a test that needs it must read the probe's own log.
		for (const std::string& s : CMWnd_GuiProbe::Seen())
			if (s.find(":7:") == std::string::npos && s.find(":22:") == std::string::npos)
				l.push_back(s);
		return l;
	}
};
} // namespace

TEST_F(GuiButtons, RegEventsWriteTheRestOfTheCommandAndNothingWhenEmpty)
{
	// The value set beforehand shows that an event with nothing after its key leaves the entry
	// alone and does not blank it.
	Options()->SetKey("empty", "keep");
	// One press runs all five events of the button.
	Press("Reg");
	// Only the first comma after the registry name separates key from value: "k,a,b,c" stores
	// "a,b,c" under k.
	EXPECT_STREQ(Options()->GetValue("k").Str(), "a,b,c");
	EXPECT_STREQ(Env()->GetValue("e").Str(), "1");
	EXPECT_STREQ(Options()->GetValue("empty").Str(), "keep");
	// The user registry is asked of the top window, which has none here.
	EXPECT_TRUE(std::count(CMWnd_GuiProbe::Seen().begin(), CMWnd_GuiProbe::Seen().end(), "Main:22:0") == 1);
	EXPECT_FALSE(Options()->Find("n"));
	// Without a system object no registry is found.
	Options()->SetKey("k", "old");
	// Key k was set to "old" just before, so a write by the second press would show as "a,b,c".
	m_System.Remove();
	Press("Reg");
	EXPECT_STREQ(Options()->GetValue("k").Str(), "old");
}

TEST_F(GuiButtons, SetInfoAndMisspeltKindsRunNothing)
{
	Press("Kinds");
	// Kinds are matched exactly, including case: "Script" and "SCRIPTS" do not count as SCRIPT.
	EXPECT_EQ(Commands(), std::vector<std::string>{"note \"ran\""});
	CMWnd_K7Button* pButton = dynamic_cast<CMWnd_K7Button*>(m_spMain->FindItem("Kinds"));
	ASSERT_TRUE(pButton);
	std::vector<int> lKinds;
	for (int i = 0; i < pButton->m_lPressEvents.Len(); i++)
		lKinds.push_back(pButton->m_lPressEvents[i].m_Type);
	std::sort(lKinds.begin(), lKinds.end());
	// Misspelt events stay in the list with type -1, and SETINFO keeps its own type although it
	// runs nothing. The kinds are sorted first, so the check does not depend on the order of the
	// list.
	EXPECT_EQ(lKinds, (std::vector<int>{-1, -1, 0, K7BUTTONEVENT_SETINFO}));
}

TEST_F(GuiButtons, AnimActionSendsThirtyEightAndOtherWordsAreTheEngines)
{
	Press("Anim");
	// Numbered events run first, in number order; the unnumbered one last.
	EXPECT_EQ(Seen(), (std::vector<std::string>{"Main:38:(null)", "Target:19:upd", "Target:38:wave,hands"}));
}

TEST_F(GuiButtons, AContainerPassesInitAndUpdateButNotToMsgToParentChildren)
{
	CMWnd* pBox = m_spMain->FindItem("Box");
	ASSERT_TRUE(pBox);
	EXPECT_TRUE(pBox->m_Style & WSTYLE_CONTAINER);
	Init(pBox);
	Send(pBox, WMSG_UPDATE);
	// Message 44 is sent as a counterexample: the container passes on the first two messages but
	// not this one, so the log of C1 ends at 19.
	Send(pBox, 44);
	EXPECT_EQ(CMWnd_GuiProbe::Seen(), (std::vector<std::string>{"C1:7:0", "C1:19:(null)"}));
}

TEST_F(GuiButtons, ASwitchOutsideASelectButtonAnswersZero)
{
	CMWnd_K7SwitchButton* pSwitch = dynamic_cast<CMWnd_K7SwitchButton*>(m_spMain->FindItem("Switch"));
	ASSERT_TRUE(pSwitch);
	EXPECT_EQ(pSwitch->m_pSelectButton, nullptr);
	CMWnd_Message Msg(WMSG_KEY, "", 228);
	// With no select button to step, the press answers 0; a switch inside one answers 1.
	EXPECT_EQ(pSwitch->OnPress(&Msg), 0);
	EXPECT_TRUE(Seen().empty());
}

TEST_F(GuiButtons, ImagesTakeSlideMessagesAndTextsKeepTheirText)
{
	CMWnd_K7Bitmap* pPic = dynamic_cast<CMWnd_K7Bitmap*>(m_spMain->FindItem("Pic"));
	CMWnd_K7Text* pTxt = dynamic_cast<CMWnd_K7Text*>(m_spMain->FindItem("Txt"));
	ASSERT_TRUE(pPic && pTxt);
	EXPECT_EQ(pPic->m_lSlides.Len(), 1);
	// Message 21 appends a slide; the bitmap answers 1 to every message.
	EXPECT_EQ(Send(pPic, WMSG_IMAGESLIDES, 0, mint("other,2")), 1);
	EXPECT_EQ(Send(pPic, 99), 1);
	EXPECT_EQ(pPic->m_lSlides.Len(), 0 + 1);
	EXPECT_EQ(Send(pTxt, WMSG_IMAGESLIDES, 0, mint("other,2")), 1);
	EXPECT_EQ(pTxt->m_lSlides.Len(), 1);
	EXPECT_EQ(TextOf(pTxt), "Hello");
	// Nothing is compared after this; painting the tree just has to run through.
	Paint(m_spMain);
}

// -------------------------------------------------------------------------------------
// The fuzz target's sample
// -------------------------------------------------------------------------------------
#include "FuzzGameGuiKeys.h"

#include <fstream>
#include <iterator>

namespace
{
// Swaps the last part of the sample's path for the given name, so all samples must lie in one
// folder: with "dir/a.xrg", asking for "b.keys" opens "dir/b.keys". A file that cannot be opened
// gives an empty vector, not an error, which is why callers check for empty.
std::vector<uint8_t> Sample(const char* _pName)
{
	std::string Path = ZDK_GAMEGUI_SAMPLE;
	Path = Path.substr(0, Path.rfind('/') + 1) + _pName;
	std::ifstream File(Path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}
class GuiFuzzSample : public GuiTest
{
};
} // namespace

TEST_F(GuiFuzzSample, TheSampleMakesEveryClassAndEveryTruncationEndsCleanly)
{
	const std::vector<uint8_t> lBytes = Sample("screens.xrg");
	ASSERT_FALSE(lBytes.empty());
	// Every class of the game's front end is in the sample and is made from it.
	spCRegistry spGui;
	try
	{
		spGui = ParseGui(std::string(lBytes.begin(), lBytes.end()));
	}
	catch (CCException& _Ex)
	{
		// Turns a parse error into a test failure that carries the parser's message and location.
		FAIL() << _Ex.GetMessage() << " " << _Ex.GetLocation();
	}
	std::set<std::string> Made;
	for (const char* pID : {"Main", "Briefing", "Intro", "Controls"})
	{
		TPtr<CMWnd> spWnd = MWnd_CreateWindow(spGui, pID, nullptr);
		ASSERT_TRUE(spWnd) << pID;
		std::vector<CMWnd*> lAll{spWnd.Get()};
		// The list grows while it is walked: each window appends its children, so the whole tree
		// is visited level by level. It must be walked by index, since push_back can move the
		// elements and would invalidate iterators.
		for (size_t i = 0; i < lAll.size(); i++)
			for (int c = 0; c < lAll[i]->GetNumChildren(); c++)
				lAll.push_back(lAll[i]->GetChild(c));
		for (CMWnd* p : lAll)
			Made.insert(p->MRTC_ClassName());
		spWnd->Destroy();
	}
	int nClasses = 0;
	const char* const* lpClasses = Fuzz_GameGuiClasses(nClasses);
	// The fuzz target lists class names without the "CMWnd_" prefix, which is added here to match
	// the runtime names. A class added to that list must also appear in one of the four screens
	// above.
	for (int i = 0; i < nClasses; i++)
		EXPECT_TRUE(Made.count(std::string("CMWnd_") + lpClasses[i])) << lpClasses[i];
	// Runs every prefix of the sample, from no bytes to the whole file. There is no result to
	// compare; each call just has to return.
	for (size_t n = 0; n <= lBytes.size(); n++)
		Fuzz_GameGuiKeys(lBytes.data(), n);
}

TEST_F(GuiFuzzSample, EveryClassTakesTheKeySeedsAndNoKeys)
{
	int nClasses = 0;
	Fuzz_GameGuiClasses(nClasses);
	for (const char* pSeed : {"select.keys", "movie.keys", "bindkey.keys", "rdbutton.keys", "scroller.keys", "input.keys"})
	{
		std::vector<uint8_t> lBytes = Sample(pSeed);
		ASSERT_FALSE(lBytes.empty()) << pSeed;
		for (int i = 0; i < nClasses; i++)
		{
			// The first byte selects the class, so one seed serves them all by overwriting it.
			// This needs at least one byte, hence the check above.
			lBytes[0] = uint8_t(i);
			Fuzz_GameGuiKeys(lBytes.data(), lBytes.size());
			// A length of 1 leaves just the class byte, which is the case without keys.
			Fuzz_GameGuiKeys(lBytes.data(), 1);
		}
	}
}
