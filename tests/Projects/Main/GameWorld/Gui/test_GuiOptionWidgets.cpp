// The select button, the registry-bound widgets, the briefing and progress widgets,
// the key binder and the resolution selector.
#include "GuiTestSupport.h"

#include "MWinCtrlMod_Extras.h"
#include "WFrontEndMod.h"

#include "Misc/MConsole.h"
#include "Misc/MRegistry.h"
#include "Raster/MImage.h"
#include "Raster/MTextureContext.h"

using namespace NGuiTest;

namespace
{
// Builds one select button below a probe window from the keys a test passes in. The fixture holds
// the tree and tests get a plain pointer into it.
class GuiSelect : public GuiTest
{
protected:
	TPtr<CMWnd> m_spMain;
	// The keys must be whole lines ending in a newline, because they are pasted into the window's
	// text. Each call replaces m_spMain, so a pointer from an earlier call must not be used
	// afterwards. The result is null when the tree or the button could not be made.
	CMWnd_K7SelectButton* Make1(const std::string& _Keys, int _w = 200, int _h = 20)
	{
		const std::string Text = "*WINDOW Main\n{\n\t*CLASSNAME GuiProbe\n\t*RGN \"0,0,640,480\"\n\t*WINDOW Sel\n\t{\n"
			"\t\t*CLASSNAME K7SelectButton\n\t\t*RGN \"0,0," + std::to_string(_w) + "," + std::to_string(_h) + "\"\n" +
			_Keys + "\t}\n}\n";
		m_spMain = Make(Text);
		return m_spMain ? dynamic_cast<CMWnd_K7SelectButton*>(m_spMain->FindItem("Sel")) : nullptr;
	}
	static std::vector<std::string> Selections(CMWnd_K7SelectButton* _pSel)
	{
		std::vector<std::string> l;
		for (int i = 0; i < _pSel->m_lSelections.Len(); i++)
			l.push_back(_pSel->m_lSelections[i].Str());
		return l;
	}
};
} // namespace

TEST_F(GuiSelect, SelectionsStoreTheirIndexOrWithNoEnumValuesTheirText)
{
	for (bool bNoEnum : {false, true})
	{
		CMWnd_K7SelectButton* pSel = Make1(std::string("\t\t*SELECTIONS \"a;b;c\"\n") +
			(bNoEnum ? "\t\t*NOENUMVALUES 1\n" : "") + "\t\t*REGISTRY option\n\t\t*REGISTRY_KEY choice\n");
		ASSERT_TRUE(pSel);
		EXPECT_EQ(pSel->m_nSelections, 3);
		// Init is what binds the registry, so it has to come before the presses that store values.
		Init(pSel);
		std::vector<std::string> lStored;
		for (int i = 0; i < 3; i++)
		{
			// The index is set by hand, so the press does not step; it only stores the current
			// selection. For index 1 that is "1" normally and "b" with NOENUMVALUES.
			pSel->m_iSelection = i;
			CMWnd_Message Msg(WMSG_KEY, "", 228);
			EXPECT_EQ(pSel->OnPress(&Msg), 0);
			// The key is written as "choice" in the window text and read here in capitals.
			lStored.push_back(Options()->GetValue("CHOICE").Str());
		}
		EXPECT_EQ(lStored, bNoEnum ? (std::vector<std::string>{"a", "b", "c"}) : (std::vector<std::string>{"0", "1", "2"}));
	}
}

TEST_F(GuiSelect, RangesAndTheirRefusals)
{
	// The step also sets the number of decimals: 0.25 gives two, 0.5 gives one and 1 gives none,
	// so "0-1:0.5" yields "0.0", "0.5", "1.0". The upper end is included, and a range that runs
	// backwards is simply empty.
	const struct
	{
		const char* m_pRange;
		std::vector<std::string> m_lWant;
	} lCases[] = {
		{"0-1:0.25", {"0.00", "0.25", "0.50", "0.75", "1.00"}},
		{"1-5:1", {"1", "2", "3", "4", "5"}},
		{"0-1:0.5", {"0.0", "0.5", "1.0"}},
		{"0-0.002:0.001", {"0.000", "0.001", "0.002"}},
		{"2-1:1", {}},
		// Refused: the selections stay as they were.
		{"0-10:0", {}},
		{"0-10:-1", {}},
		{"0-10000:1", {}},
		{"0-1:nan", {}},
	};
	for (const auto& Case : lCases)
	{
		CMWnd_K7SelectButton* pSel = Make1(std::string("\t\t*RANGE \"") + Case.m_pRange + "\"\n");
		ASSERT_TRUE(pSel) << Case.m_pRange;
		EXPECT_EQ(Selections(pSel), Case.m_lWant) << Case.m_pRange;
		// The count is kept apart from the list, and the two must agree even after a refusal.
		EXPECT_EQ(pSel->m_nSelections, int(Case.m_lWant.size()));
	}
	EXPECT_TRUE(ConsoleHas("(CMWnd_K7SelectButton) RANGE '0-10:0' of 'Sel' refused: the step must be above 0."));
	EXPECT_TRUE(ConsoleHas("(CMWnd_K7SelectButton) RANGE '0-10000:1' of 'Sel' refused: more than 4096 entries."));
	// The most entries a range may add is accepted.
	CMWnd_K7SelectButton* pSel = Make1("\t\t*SELECTIONS \"x\"\n\t\t*RANGE \"1-4096:1\"\n\t\t*RANGE \"1-4097:1\"\n");
	ASSERT_TRUE(pSel);
	// The entries of a range are added to those of SELECTIONS: 1 for "x" plus 4096 from the first
	// range makes 4097. The second range would need 4097 entries, one over the limit, and adds
	// none at all.
	EXPECT_EQ(pSel->m_nSelections, 4097);
}

TEST_F(GuiSelect, TheLaterPrefixWinsAndAMissingKeyKeepsTheIndex)
{
	CMWnd_K7SelectButton* pSel =
		Make1("\t\t*SELECTIONS \"1;10\"\n\t\t*NOENUMVALUES 1\n\t\t*REGISTRY OPTION\n\t\t*REGISTRY_KEY V\n");
	ASSERT_TRUE(pSel);
	// An entry matches when the stored value begins with it. "10" begins with both "1" and "10",
	// and the later match wins, giving index 1.
	Options()->SetKey("V", "10");
	Init(pSel);
	EXPECT_EQ(pSel->m_iSelection, 1);
	// "1" does not begin with "10", so only the first entry matches and the index returns to 0.
	Options()->SetKey("V", "1");
	Send(pSel, WMSG_UPDATE);
	EXPECT_EQ(pSel->m_iSelection, 0);
	// No entry is a prefix of "7", so the index stays where it was.
	Options()->SetKey("V", "7");
	Send(pSel, WMSG_UPDATE);
	EXPECT_EQ(pSel->m_iSelection, 0);
	// An unknown registry name binds nothing: nothing is read or written.
	CMWnd_K7SelectButton* pOther = Make1("\t\t*SELECTIONS \"1;10\"\n\t\t*REGISTRY GAME\n\t\t*REGISTRY_KEY V\n");
	ASSERT_TRUE(pOther);
	Init(pOther);
	EXPECT_EQ(pOther->m_pRegistry, nullptr);
}

TEST_F(GuiSelect, StepsStopAtTheEndsCommitAndRunOnPress)
{
	CMWnd_K7SelectButton* pSel = Make1("\t\t*SELECTIONS \"a;b;c\"\n\t\t*REGISTRY OPTION\n\t\t*REGISTRY_KEY V\n"
		"\t\t*ONPRESS \"SCRIPT,note \\\"pressed\\\"\"\n");
	ASSERT_TRUE(pSel);
	Init(pSel);
	// Focus is set through the status bit, with no call to SetFocus, so the step keys reach the
	// button as they would when it is selected.
	pSel->m_Status |= WSTATUS_FOCUS;
	// Starts on the last entry, so the right key has nowhere to go. It is still taken, still
	// stores "2" and still runs the press event.
	pSel->m_iSelection = 2;
	EXPECT_EQ(Key(pSel, 227), 1);
	EXPECT_EQ(pSel->m_iSelection, 2);
	EXPECT_STREQ(Options()->GetValue("V").Str(), "2");
	EXPECT_EQ(Commands(), std::vector<std::string>{"note \"pressed\""});
	// Three steps left from index 2 give 1, 0 and 0 again: the selection stops at the end and does
	// not wrap round.
	EXPECT_EQ(Key(pSel, 226), 1);
	EXPECT_EQ(Key(pSel, 226), 1);
	EXPECT_EQ(Key(pSel, 226), 1);
	EXPECT_EQ(pSel->m_iSelection, 0);
	EXPECT_STREQ(Options()->GetValue("V").Str(), "0");
	// A release does not step.
	Key(pSel, 227 | SCANKEY_UP);
	EXPECT_EQ(pSel->m_iSelection, 0);
}

TEST_F(GuiSelect, RightEventsReplaceTheStep)
{
	CMWnd_K7SelectButton* pSel = Make1("\t\t*SELECTIONS \"a;b;c\"\n\t\t*REGISTRY OPTION\n\t\t*REGISTRY_KEY V\n"
		"\t\t*ONPRESS_RIGHT \"SCRIPT,note \\\"right\\\"\"\n\t\t*ONPRESS_RIGHT_2 \"REG,OPTION_REG,W,1\"\n");
	ASSERT_TRUE(pSel);
	Init(pSel);
	pSel->m_Status |= WSTATUS_FOCUS;
	Key(pSel, 227);
	// With events for the right key the selection does not move, yet the unchanged index is still
	// stored: V did not exist before and is now "0".
	EXPECT_EQ(pSel->m_iSelection, 0);
	EXPECT_EQ(Commands(), std::vector<std::string>{"note \"right\""});
	EXPECT_STREQ(Options()->GetValue("V").Str(), "0");
	// Run by the engine button: REG has no effect here.
	EXPECT_FALSE(Options()->Find("W"));
}

TEST_F(GuiSelect, TheSwitchesSitOnTheEdgesAndStepTheirButton)
{
	CMWnd_K7SelectButton* pSel =
		Make1("\t\t*SELECTIONS \"a;b;c\"\n\t\t*BUTTON_LEFT left\n\t\t*BUTTON_RIGHT right\n", 200, 20);
	ASSERT_TRUE(pSel);
	EXPECT_TRUE(pSel->m_Style & WSTYLE_TABSTOP);
	ASSERT_EQ(pSel->GetNumChildren(), 2);
	CMWnd_K7SwitchButton* lpSwitch[2] = {};
	for (int i = 0; i < 2; i++)
	{
		CMWnd_K7SwitchButton* p = dynamic_cast<CMWnd_K7SwitchButton*>(pSel->GetChild(i));
		ASSERT_TRUE(p);
		// Filed by direction and not by child order: 0 is the right switch and 1 the left, as the
		// positions below show. If both had the same direction, one slot would stay null and the
		// check after the loop would fail.
		lpSwitch[p->m_Direction] = p;
		EXPECT_EQ(p->m_pSelectButton, pSel);
		EXPECT_EQ(p->m_ImageStyle, 0x30);
		// The switches are square, with the side taken from the button's height of 20.
		EXPECT_EQ(p->GetWidth(), 20);
		EXPECT_EQ(p->GetHeight(), 20);
	}
	ASSERT_TRUE(lpSwitch[0] && lpSwitch[1]);
	EXPECT_EQ(lpSwitch[1]->GetPosition().x0, 0);
	// The right switch ends at the button's right edge: 200 - 20 = 180.
	EXPECT_EQ(lpSwitch[0]->GetPosition().x0, 180);
	EXPECT_EQ(lpSwitch[1]->m_lSlides.Len(), 1);
	EXPECT_STREQ(lpSwitch[1]->m_lSlides[0].m_Name.Str(), "left");
	CMWnd_Message Msg(WMSG_KEY, "", 228);
	// A press on a switch steps the select button that owns it: direction 0 goes from 0 to 1, then
	// direction 1 goes back to 0.
	EXPECT_EQ(lpSwitch[0]->OnPress(&Msg), 1);
	EXPECT_EQ(pSel->m_iSelection, 1);
	EXPECT_EQ(lpSwitch[1]->OnPress(&Msg), 1);
	EXPECT_EQ(pSel->m_iSelection, 0);
	// Gives the button focus so that the paint covers its focused look as well.
	pSel->m_Status |= WSTATUS_FOCUS;
	Paint(m_spMain);
	// Without both images there are no switches.
	CMWnd_K7SelectButton* pBare = Make1("\t\t*SELECTIONS \"a\"\n\t\t*BUTTON_LEFT left\n");
	ASSERT_TRUE(pBare);
	EXPECT_EQ(pBare->GetNumChildren(), 0);
}

// -------------------------------------------------------------------------------------
// Registry-bound widgets
// -------------------------------------------------------------------------------------
namespace
{
// Puts one key with a value of its own into each place a widget can read from: environment,
// options, game registry and client registry. A test that names a source and its key therefore
// shows which registry and which branch was searched.
class GuiRD : public GuiTest
{
protected:
	TPtr<CWFrontEnd_K7> m_spFE;
	spCRegistry m_spGameReg = new CRegistry_Dynamic;
	spCRegistry m_spClientReg = new CRegistry_Dynamic;
	TPtr<CMWnd> m_spMain;

	void SetUp() override
	{
		GuiTest::SetUp();
		m_spFE = new CWFrontEnd_K7;
		// The front end and the fixture share this registry, so the keys set below are seen
		// through the front end.
		m_spFE->m_spGameReg = m_spGameReg;
		m_spGameReg->SetKey("User\\UKEY", "u");
		m_spGameReg->SetKey("GKEY", "g");
		m_spGameReg->SetKey("CURRENT_GAME\\CKEY", "c");
		m_spClientReg->SetKey("LKEY", "l");
		m_spClientReg->SetKey("SKILLS\\SKEY", "s");
		m_spClientReg->SetKey("GAMESTATUS\\TKEY", "t");
		Env()->SetKey("EKEY", "e");
		Options()->SetKey("OKEY", "o");
		Options()->SetKey("ZERO", "0");
	}
	// An RD widget of the class under a front-end menu (or, with _bClient, under a
	// probe that answers the client registry as a game client would).
	CMWnd* MakeRD(const char* _pClass, const char* _pSource, const char* _pKey, const char* _pExtra = "",
		bool _bClient = false)
	{
		// The root decides who answers the widget's queries: a K7Menu with the front end, or a
		// probe that hands out the client registry.
		const std::string Text = std::string("*WINDOW Main\n{\n\t*CLASSNAME ") + (_bClient ? "GuiProbe" : "K7Menu") +
			"\n\t*RGN \"0,0,640,480\"\n\t*WINDOW W\n\t{\n\t\t*CLASSNAME " + _pClass +
			"\n\t\t*RGN \"0,0,100,20\"\n\t\t*REGISTRY " + _pSource + "\n\t\t*REGISTRY_KEY " + _pKey + "\n" + _pExtra +
			"\t}\n}\n";
		m_spMain = Make(Text);
		if (!m_spMain)
			return nullptr;
		// The menu is given its front end only after the tree is made, so callers must send Init
		// afterwards for the widget to find its registry.
		if (CMWnd_K7Menu* pMenu = dynamic_cast<CMWnd_K7Menu*>(m_spMain.Get()))
			pMenu->SetFrontEnd(m_spFE);
		// The answer to a message is an integer, so the registry travels as a plain pointer. The
		// fixture's member keeps it alive while the widget uses it.
		if (_bClient)
			CMWnd_GuiProbe::Answers()[GUIMSG_GETCLIENTREG] = mint(m_spClientReg.Get());
		return m_spMain->FindItem("W");
	}
};
} // namespace

TEST_F(GuiRD, AButtonIsAvailableOnlyWithItsKeyFromEachSource)
{
	// USER, CURR_GAME, CLIENT_SKILLS and CLIENT_STATUS each look in a branch of their own below
	// the game or client registry. A missing key, an unknown source and an empty source all end
	// the same way, as an unavailable button.
	const struct
	{
		const char* m_pSource;
		const char* m_pKey;
		bool m_bClient;
		bool m_bAvailable;
	} lRows[] = {
		{"env", "ekey", false, true},
		{"OPTION", "okey", false, true},
		{"USER", "ukey", false, true},
		{"GAME", "gkey", false, true},
		{"CURR_GAME", "ckey", false, true},
		{"CLIENT", "lkey", false, false}, // the front-end menu does not answer 35
		{"CLIENT", "lkey", true, true},
		{"CLIENT_SKILLS", "skey", true, true},
		{"CLIENT_STATUS", "tkey", true, true},
		{"USER", "missing", false, false},
		{"OTHER", "okey", false, false},
		{"", "okey", false, false},
	};
	for (const auto& Row : lRows)
	{
		CMWnd_K7RDButton* pButton = dynamic_cast<CMWnd_K7RDButton*>(MakeRD("K7RDButton", Row.m_pSource, Row.m_pKey,
			"\t\t*TEXT \"Go\"\n\t\t*MISSINGKEY_TEXT \"\xA7Lmissing\"\n\t\t*ONPRESS \"SCRIPT,note \\\"go\\\"\"\n"
			"\t\t*ONPRESS_2 \"SOUND,beep\"\n",
			Row.m_bClient));
		ASSERT_TRUE(pButton) << Row.m_pSource;
		Init(pButton);
		EXPECT_EQ(pButton->m_bAvailable, Row.m_bAvailable) << Row.m_pSource << " " << Row.m_pKey;
		// Being unavailable shows in four places that must change together: the inactive status,
		// no tab stop, hidden focus and the replacement text, which comes out in upper case.
		EXPECT_EQ((pButton->m_Status & WSTATUS_INACTIVE) != 0, !Row.m_bAvailable) << Row.m_pSource;
		EXPECT_EQ((pButton->m_Style & WSTYLE_TABSTOP) != 0, Row.m_bAvailable) << Row.m_pSource;
		EXPECT_EQ((pButton->m_Style & WSTYLE_HIDDENFOCUS) != 0, !Row.m_bAvailable) << Row.m_pSource;
		EXPECT_EQ(TextOf(pButton), Row.m_bAvailable ? "Go" : "\xA7LMISSING") << Row.m_pSource;
		ClearCommands();
		CMWnd_Message Msg(WMSG_KEY, "", 228);
		pButton->OnPress(&Msg);
		// The sound comes first although it is the second event, because numbered events run
		// before the unnumbered one. An unavailable button runs neither.
		EXPECT_EQ(Commands(), Row.m_bAvailable ? (std::vector<std::string>{"cg_playsound \"beep\"", "note \"go\""})
											   : std::vector<std::string>{})
			<< Row.m_pSource;
	}
}

TEST_F(GuiRD, NotValueMakesTheButtonUnavailable)
{
	for (const char* pKey : {"ZERO", "OKEY"})
	{
		CMWnd_K7RDButton* pButton =
			dynamic_cast<CMWnd_K7RDButton*>(MakeRD("K7RDButton", "OPTION", pKey, "\t\t*REGISTRY_NOTVALUE 0\n"));
		ASSERT_TRUE(pButton);
		Init(pButton);
		// Both keys exist, so only the value decides: ZERO holds the excluded "0" and makes the
		// button unavailable, while OKEY holds "o".
		EXPECT_EQ(pButton->m_bAvailable, std::string(pKey) == "OKEY") << pKey;
	}
}

TEST_F(GuiRD, ATextShowsTheValueAsItsParameterAgainAtEveryInit)
{
	Options()->SetKey("COUNT", "3");
	CMWnd* pText = MakeRD("K7RDText", "OPTION", "count", "\t\t*TEXT \"\xA7LCOUNT_TEXT\"\n");
	ASSERT_TRUE(pText);
	Init(pText);
	// The value 3 is appended to the widget's own text as parameter 0, between an opening and a
	// closing parameter code.
	EXPECT_EQ(TextOf(pText), "\xA7LCOUNT_TEXT\xA7p03\xA7pq");
	Init(pText);
	// Init adds to the current text and does not start again from the original, so a second Init
	// leaves the parameter in twice.
	EXPECT_EQ(TextOf(pText), "\xA7LCOUNT_TEXT\xA7p03\xA7pq\xA7p03\xA7pq");
	// Without its own text the value is the text; in the front end CLIENT gives nothing.
	CMWnd* pBare = MakeRD("K7RDText", "OPTION", "count");
	Init(pBare);
	EXPECT_EQ(TextOf(pBare), "3");
	CMWnd* pClient = MakeRD("K7RDText", "CLIENT", "lkey", "\t\t*TEXT \"Kept\"\n");
	Init(pClient);
	EXPECT_EQ(TextOf(pClient), "Kept");
	// CURR_GAME is not a source of the texts.
	CMWnd* pCurr = MakeRD("K7RDText", "CURR_GAME", "ckey", "\t\t*TEXT \"Kept\"\n");
	Init(pCurr);
	EXPECT_EQ(TextOf(pCurr), "Kept");
}

TEST_F(GuiRD, ABitmapShowsAKnownTextureAndKeepsItsImagesOtherwise)
{
	// None of these numbers belongs to a texture known here, including the negative and the very
	// large one, so the widget must keep its own image. Init is still answered with 1.
	for (int ID : {0, 77, 100000, -5})
	{
		Options()->SetKeyi("TEX", ID);
		CMWnd_K7RDBitmap* pPic =
			dynamic_cast<CMWnd_K7RDBitmap*>(MakeRD("K7RDBitmap", "OPTION", "tex", "\t\t*IMAGE own\n"));
		ASSERT_TRUE(pPic);
		EXPECT_EQ(Init(pPic), 1);
		ASSERT_EQ(pPic->m_lSlides.Len(), 1) << ID;
		EXPECT_STREQ(pPic->m_lSlides[0].m_Name.Str(), "own");
	}
	// Without a texture context the message is dropped.
	TPtr<CReferenceCount> spTC = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TEXTURECONTEXT");
	// The texture context is held by the pointer above while it is unregistered and is put back at
	// the end of the test.
	MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.TEXTURECONTEXT");
	CMWnd* pPic = MakeRD("K7RDBitmap", "OPTION", "tex");
	EXPECT_EQ(Init(pPic), 0);
	MRTC_GetObjectManager()->RegisterObject(spTC, "SYSTEM.TEXTURECONTEXT");
}

// -------------------------------------------------------------------------------------
// Briefing and progress
// -------------------------------------------------------------------------------------
namespace
{
// Inner sits inside the briefing picture, so it shows whether the picture passes Init to its
// children. Locked, Scroll and Film share the threshold 3, and Free has none, so one PROGRESS
// value puts them on different sides.
const char* const g_pBriefing = R"(*WINDOW Main
{
	*CLASSNAME GuiProbe
	*RGN "0,0,640,480"
	*WINDOW Pic
	{
		*CLASSNAME K7Bitmap_Briefing
		*RGN "0,0,100,100"
		*IMAGE old
		*WINDOW Inner
		{
			*CLASSNAME K7Text_BriefingName
		}
	}
	*WINDOW Name
	{
		*CLASSNAME K7Text_BriefingName
		*TEXT "x"
	}
	*WINDOW Desc
	{
		*CLASSNAME K7Text_BriefingDesc
	}
	*WINDOW Locked
	{
		*CLASSNAME K7Button_Progress
		*RGN "0,0,50,20"
		*PROGRESS 3
	}
	*WINDOW Free
	{
		*CLASSNAME K7Button_Progress
		*RGN "0,0,50,20"
	}
	*WINDOW Scroll
	{
		*CLASSNAME K7TextScroller_Progress
		*RGN "0,0,300,200"
		*PROGRESS 3
		*PROGRESS_RGN "10,20,100,50"
	}
	*WINDOW Film
	{
		*CLASSNAME K7Movie_Progress
		*RGN "0,0,640,480"
		*PROGRESS 3
		*VIDEO "*video_none"
		*LINK "note \"link\""
	}
}
)";
class GuiBriefing : public GuiTest
{
};
} // namespace

TEST_F(GuiBriefing, TheLevelNameNamesTheTitleDescriptionAndPicture)
{
	TPtr<CMWnd> spMain = Make(g_pBriefing);
	ASSERT_TRUE(spMain);
	// The widgets ask for the level name through their host, here the root probe, which answers
	// "m1".
	CMWnd_GuiProbe::Answers()[GUIMSG_GETLEVELNAME] = mint("m1");
	for (const char* pID : {"Pic", "Name", "Desc"})
		Init(spMain->FindItem(pID));
	EXPECT_EQ(TextOf(spMain->FindItem("Name")), "\xA7LM1_NAME");
	EXPECT_EQ(TextOf(spMain->FindItem("Desc")), "\xA7LM1_DESC");
	// Inner was not sent Init by the test; its text shows that Pic passed the message on.
	EXPECT_EQ(TextOf(spMain->FindItem("Inner")), "\xA7LM1_NAME");
	CMWnd_K7Bitmap* pPic = dynamic_cast<CMWnd_K7Bitmap*>(spMain->FindItem("Pic"));
	ASSERT_EQ(pPic->m_lSlides.Len(), 1);
	// The level name is used unchanged as the picture's name and replaces "old", while the text
	// keys built from it are in upper case.
	EXPECT_STREQ(pPic->m_lSlides[0].m_Name.Str(), "m1");
	// Without a level name the texts are empty.
	CMWnd_GuiProbe::Answers().erase(GUIMSG_GETLEVELNAME);
	Init(spMain->FindItem("Name"));
	EXPECT_EQ(TextOf(spMain->FindItem("Name")), "");
}

TEST_F(GuiBriefing, ProgressBelowTheThresholdLocksHidesAndMoves)
{
	// One below the threshold of 3. It is set before Init, which is when the widgets compare it.
	Options()->SetKeyi("PROGRESS", 2);
	TPtr<CMWnd> spMain = Make(g_pBriefing);
	ASSERT_TRUE(spMain);
	for (const char* pID : {"Locked", "Free", "Scroll", "Film"})
		Init(spMain->FindItem(pID));
	CMWnd_K7Button_Progress* pLocked = dynamic_cast<CMWnd_K7Button_Progress*>(spMain->FindItem("Locked"));
	CMWnd_K7Button_Progress* pFree = dynamic_cast<CMWnd_K7Button_Progress*>(spMain->FindItem("Free"));
	ASSERT_TRUE(pLocked && pFree);
	EXPECT_TRUE(pLocked->m_bLocked);
	EXPECT_FALSE(pLocked->m_Style & WSTYLE_TABSTOP);
	EXPECT_TRUE(pLocked->m_Style & WSTYLE_HIDDENFOCUS);
	EXPECT_TRUE(pLocked->m_Status & WSTATUS_INACTIVE);
	EXPECT_FALSE(pFree->m_bLocked);
	EXPECT_TRUE(pFree->m_Style & WSTYLE_TABSTOP);
	EXPECT_EQ(spMain->GetPosition(), spMain->GetPosition());
	const CRct Pos = spMain->FindItem("Scroll")->GetPosition();
	EXPECT_EQ(Pos.x0, 10);
	EXPECT_EQ(Pos.y0, 20);
	// PROGRESS_RGN is a position and a size: "10,20,100,50" gives x1 = 10 + 100 = 110 and y1 = 20
	// + 50 = 70.
	EXPECT_EQ(Pos.x1, 110);
	EXPECT_EQ(Pos.y1, 70);
	// The movie stops the stream when it is made; locked, it starts the music (an
	// empty name: the stop command) and never plays.
	EXPECT_EQ(Commands(), (std::vector<std::string>{"stream_stop 1", "stream_play \"\",\"\",1"}));
	ClearCommands();
	// A movie whose clip is missing would finish and run its link when painted. No command after
	// three paints shows that the locked one does not start.
	for (int i = 0; i < 3; i++)
		Paint(spMain);
	EXPECT_TRUE(Commands().empty());
	EXPECT_EQ(dynamic_cast<CMWnd_K7Movie*>(spMain->FindItem("Film"))->m_Video.m_State, 0);
	// With the progress reached the button is a plain game button.
	Options()->SetKeyi("PROGRESS", 3);
	TPtr<CMWnd> spAgain = Make(g_pBriefing);
	Init(spAgain->FindItem("Locked"));
	EXPECT_FALSE(dynamic_cast<CMWnd_K7Button_Progress*>(spAgain->FindItem("Locked"))->m_bLocked);
	// A negative progress locks even a widget without a threshold.
	Options()->SetKeyi("PROGRESS", -1);
	Init(spAgain->FindItem("Free"));
	// Without a PROGRESS key the threshold behaves as 0: the 2 used earlier left Free open, and -1
	// locks it.
	EXPECT_TRUE(dynamic_cast<CMWnd_K7Button_Progress*>(spAgain->FindItem("Free"))->m_bLocked);
}

TEST_F(GuiBriefing, WithoutASystemNothingLocks)
{
	// With a system, 0 against the threshold of 3 would lock the button. The system is removed
	// after the tree is made, so Init finds no progress to compare and leaves it open.
	Options()->SetKeyi("PROGRESS", 0);
	TPtr<CMWnd> spMain = Make(g_pBriefing);
	m_System.Remove();
	Init(spMain->FindItem("Locked"));
	EXPECT_FALSE(dynamic_cast<CMWnd_K7Button_Progress*>(spMain->FindItem("Locked"))->m_bLocked);
}

// -------------------------------------------------------------------------------------
// Key binding and resolution
// -------------------------------------------------------------------------------------
namespace
{
// Two key binders on different options, so binding a key in one can be seen to release it in the
// other.
const char* const g_pKeys = R"(*WINDOW Main
{
	*CLASSNAME GuiProbe
	*RGN "0,0,640,480"
	*WINDOW Fire
	{
		*CLASSNAME K7BindKey
		*RGN "0,0,100,20"
		*OPTION_KEY KB_FIRE
		*IMAGE mark
	}
	*WINDOW Jump
	{
		*CLASSNAME K7BindKey
		*RGN "0,20,100,40"
		*OPTION_KEY KB_JUMP
	}
	*WINDOW Res
	{
		*CLASSNAME K7SelectButton_Resolution
		*RGN "0,40,100,60"
		*REGISTRY OPTION
		*REGISTRY_KEY VIDEO_RES
	}
	*WINDOW Keys
	{
		*CLASSNAME K7Keys
		*TEXT "k"
	}
}
)";
class GuiKeys : public GuiTest
{
protected:
	TPtr<CMWnd> m_spMain;
	CMWnd_K7BindKey* m_pFire = nullptr;
	CMWnd_K7BindKey* m_pJump = nullptr;
	void SetUp() override
	{
		GuiTest::SetUp();
		// These must be set before Init, which reads the key names into the widgets. KB_DUCK has
		// no widget and spells its key in lower case, and OTHER lacks the KB_ prefix; together
		// they show which options a new binding clears.
		Options()->SetKey("KB_FIRE", "MOUSE1");
		Options()->SetKey("KB_JUMP", "Q");
		Options()->SetKey("KB_DUCK", "q");
		Options()->SetKey("OTHER", "Q");
		m_spMain = Make(g_pKeys);
		ASSERT_TRUE(m_spMain);
		m_pFire = dynamic_cast<CMWnd_K7BindKey*>(m_spMain->FindItem("Fire"));
		m_pJump = dynamic_cast<CMWnd_K7BindKey*>(m_spMain->FindItem("Jump"));
		ASSERT_TRUE(m_pFire && m_pJump);
		Init(m_pFire);
		Init(m_pJump);
	}
};
} // namespace

TEST_F(GuiKeys, ACaptureStartsOnReturnOrMouseOneAndTakesAnAcceptableKey)
{
	EXPECT_EQ(TextOf(m_pFire), "MOUSE1");
	EXPECT_EQ(TextOf(m_pJump), "Q");
	for (uint32 Start : {28u, 240u})
	{
		// Ends the capture by hand, so the second start code has to begin one of its own.
		m_pFire->m_bCapturing = false;
		EXPECT_EQ(Key(m_pFire, Start), 0);
		EXPECT_TRUE(m_pFire->m_bCapturing);
		EXPECT_EQ(TextOf(m_pFire), "?");
	}
	// The guard answers message 6 while the capture runs and for one refresh after.
	EXPECT_EQ(Send(m_pFire, GUIMSG_BLOCKACCELERATORS), 1);
	m_pFire->OnRefresh();
	EXPECT_EQ(Send(m_pFire, GUIMSG_BLOCKACCELERATORS), 1);

	// Refused: GUI keys, unknown codes, releases, an axis without a direction.
	for (uint32 v : {228u, 224u, 0u, 16u | SCANKEY_UP, 16u | SCANKEY_SHIFT, 130u | SCANKEY_AXIS})
	{
		// A refused key is answered with 0 and does not cancel the capture, so the user can go on
		// to press another.
		EXPECT_EQ(Key(m_pFire, v), 0) << v;
		EXPECT_TRUE(m_pFire->m_bCapturing) << v;
	}
	// The same axis as in the refused list but with a direction has a name, so what it lacked
	// there was the direction.
	EXPECT_TRUE(CScanKey::GetScanKey32Name(int32(130u | SCANKEY_AXIS | (SCANKEY_DIR_UP << SCANKEY_DIRSHIFT))).Len() > 0);

	ClearCommands();
	// Code 16 is Q: it ends the capture, is shown and stored at once, and is the only key in this
	// sequence answered with 1.
	EXPECT_EQ(Key(m_pFire, 16), 1);
	EXPECT_FALSE(m_pFire->m_bCapturing);
	EXPECT_EQ(TextOf(m_pFire), "Q");
	EXPECT_STREQ(Options()->GetValue("KB_FIRE").Str(), "Q");
	// Every other control holding the key lets it go; other options keep it.
	EXPECT_STREQ(Options()->GetValue("KB_JUMP").Str(), "");
	// Cleared although no widget shows it and it was stored as "q": the search goes over the
	// options, not the windows, and ignores case.
	EXPECT_STREQ(Options()->GetValue("KB_DUCK").Str(), "");
	EXPECT_STREQ(Options()->GetValue("OTHER").Str(), "Q");
	EXPECT_EQ(TextOf(m_pJump), "");
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"GUI_OK\""});
	// The guard outlasts the capture, so the key just bound cannot act as an accelerator right
	// away. One refresh runs it down to 0.
	EXPECT_EQ(Send(m_pFire, GUIMSG_BLOCKACCELERATORS), 1);
	m_pFire->OnRefresh();
	EXPECT_EQ(Send(m_pFire, GUIMSG_BLOCKACCELERATORS), 0);
	// Keys outside a capture are not taken.
	EXPECT_EQ(Key(m_pFire, 17), 0);
	EXPECT_EQ(TextOf(m_pFire), "Q");
}

TEST_F(GuiKeys, AnAxisWithItsUpQualifierIsAcceptedAndTheOldKeyIsUnbound)
{
	// The old key's console binding goes.
	m_Env.m_spCon->ExecuteString("bind \"MOUSE1\", \"note \\\"fired\\\"\"");
	const int MouseCode = CScanKey::GetScanCode("MOUSE1");
	// Recorded before the rebinding: the null result at the end proves something only if the
	// binding existed in the first place.
	const bool bBound = m_Env.m_spCon->FindBinding(MouseCode) != nullptr;
	Key(m_pFire, 28);
	// The direction goes into its own bits by SCANKEY_DIRSHIFT, next to the axis flag and the
	// code.
	const uint32 Axis = 130u | SCANKEY_AXIS | (uint32(SCANKEY_DIR_UP) << SCANKEY_DIRSHIFT);
	const std::string Name = CScanKey::GetScanKey32Name(int32(Axis)).Str();
	ASSERT_FALSE(Name.empty());
	EXPECT_EQ(Key(m_pFire, Axis), 1);
	EXPECT_EQ(TextOf(m_pFire), Name);
	EXPECT_EQ(Options()->GetValue("KB_FIRE").Str(), Name);
	EXPECT_TRUE(bBound);
	EXPECT_EQ(m_Env.m_spCon->FindBinding(MouseCode), nullptr);
	// A re-read shows the stored name; the paint draws it in lower case.
	Send(m_pFire, WMSG_UPDATE);
	EXPECT_EQ(TextOf(m_pFire), Name);
	m_pFire->m_TextSize = 0;
	// Only the drawn name is in lower case; the text and the stored option keep the spelling of
	// the key table. A text size other than 0 adds a size code in front, so 12 gives "Z12" after
	// the control byte.
	EXPECT_EQ(std::string(m_pFire->GetDrawName().Str()), std::string(CStr(Name.c_str()).LowerCase().Str()));
	m_pFire->m_TextSize = 12;
	EXPECT_EQ(std::string(m_pFire->GetDrawName().Str()), "\xA7Z12" + std::string(CStr(Name.c_str()).LowerCase().Str()));
	m_pFire->m_TextSize = 0;
	m_pFire->m_Status |= WSTATUS_FOCUS;
	Paint(m_spMain);
}

TEST_F(GuiKeys, NoSystemLeavesTheCaptureRunning)
{
	Key(m_pFire, 28);
	m_System.Remove();
	// The capture began while the system was there. Without it the new key cannot be stored, so it
	// is not taken and the capture stays open.
	EXPECT_EQ(Key(m_pFire, 16), 0);
	EXPECT_TRUE(m_pFire->m_bCapturing);
	Init(m_pJump);
	// Init cannot read the option now and keeps the text it had.
	EXPECT_EQ(TextOf(m_pJump), "Q");
}

TEST_F(GuiKeys, ResolutionsAreThe32BitModesWithoutTheDesktopOnce)
{
	const int D = CDisplayContextGL::DC_MODEFLAGS_DESKTOP;
	// Index 1 drops out as a 16-bit mode and index 3 as the desktop mode. 1024 by 768 still
	// appears, through index 4, and 800 by 600 appears once, through index 2.
	m_spDC->SetModes({{640, 480, IMAGE_FORMAT_RGB32, 60, 0}, {800, 600, IMAGE_FORMAT_RGB565, 60, 0},
		{800, 600, IMAGE_FORMAT_RGB32, 60, 0}, {1024, 768, IMAGE_FORMAT_RGB32, 60, D},
		{1024, 768, IMAGE_FORMAT_RGB32, 75, 0}});
	ASSERT_EQ(CImage::Format2BPP(IMAGE_FORMAT_RGB565), 16);
	m_spDC->SetMode(2);
	CMWnd_K7SelectButton_Resolution* pRes =
		dynamic_cast<CMWnd_K7SelectButton_Resolution*>(m_spMain->FindItem("Res"));
	ASSERT_TRUE(pRes);
	Init(pRes);
	std::vector<std::string> l;
	for (int i = 0; i < pRes->m_lSelections.Len(); i++)
		l.push_back(pRes->m_lSelections[i].Str());
	EXPECT_EQ(l, (std::vector<std::string>{"640 480", "800 600", "1024 768"}));
	EXPECT_EQ(pRes->m_nSelections, 3);
	// The current mode is index 2 in the display's list, 800 by 600, which is entry 1 in the
	// filtered one. The two indices must not be mixed up.
	EXPECT_EQ(pRes->m_iSelection, 1);
	EXPECT_FALSE(pRes->m_bEnumValues);
	// A second Init adds nothing; the desktop mode current keeps the index at 0.
	m_spDC->SetMode(3);
	Init(pRes);
	EXPECT_EQ(pRes->m_lSelections.Len(), 3);
	EXPECT_EQ(pRes->m_iSelection, 0);
	// A press marks the change and stores the text.
	pRes->m_iSelection = 2;
	CMWnd_Message Msg(WMSG_KEY, "", 228);
	pRes->OnPress(&Msg);
	// The flag goes into the options beside the chosen text, so a change of resolution can be
	// noticed without comparing modes.
	EXPECT_EQ(Options()->GetValuei("VRES_CHANGED"), 1);
	EXPECT_STREQ(Options()->GetValue("VIDEO_RES").Str(), "1024 768");
	// The stored value moves the index at the next Init.
	Init(pRes);
	EXPECT_EQ(pRes->m_iSelection, 2);
	// Without a display context "Init" answers 0 and binds nothing.
	m_System.m_pSystem->m_spDisplay = nullptr;
	// Cleared by hand because the earlier Init had bound it; otherwise the check below could not
	// tell that this Init binds nothing.
	pRes->m_pRegistry = nullptr;
	EXPECT_EQ(Init(pRes), 0);
	EXPECT_EQ(pRes->m_pRegistry, nullptr);
	EXPECT_EQ(TextOf(m_spMain->FindItem("Keys")), "k");
}

TEST_F(GuiRD, OnlyAHostAnswersTheQueries)
{
	// An image answers 1 to every message: below one, or as its own top window, an RD
	// widget asking for the client registry gets none.
	Options()->SetKeyi("TEX", 5);
	for (const char* pText : {"*WINDOW Main\n{\n\t*CLASSNAME K7Bitmap\n\t*RGN \"0,0,640,480\"\n\t*WINDOW W\n\t{\n"
							  "\t\t*CLASSNAME K7RDBitmap\n\t\t*REGISTRY CLIENT\n\t\t*REGISTRY_KEY TEX\n\t\t*IMAGE own\n\t}\n}\n",
			 "*WINDOW W\n{\n\t*CLASSNAME K7RDBitmap\n\t*REGISTRY CLIENT_SKILLS\n\t*REGISTRY_KEY TEX\n\t*IMAGE own\n}\n"})
	{
		TPtr<CMWnd> spMain = Make(pText, strstr(pText, "Main") ? "Main" : "W");
		ASSERT_TRUE(spMain);
		// In the first text W is a child; in the second it is the root, and when the search does
		// not return it the root itself is taken.
		CMWnd_K7RDBitmap* pPic = dynamic_cast<CMWnd_K7RDBitmap*>(spMain->FindItem("W") ? spMain->FindItem("W") : spMain.Get());
		ASSERT_TRUE(pPic);
		// The answer to this query is used as a registry pointer, so the 1 that an image gives to
		// any message must not be passed on as one.
		EXPECT_EQ(K7Gui_Query(pPic, GUIMSG_GETCLIENTREG), 0);
		Init(pPic);
		ASSERT_EQ(pPic->m_lSlides.Len(), 1);
		EXPECT_STREQ(pPic->m_lSlides[0].m_Name.Str(), "own");
	}
}

TEST_F(GuiKeys, TheGuardBlocksAnAcceleratorsFocusMoveButNotItsScript)
{
	TPtr<CMWnd> spMain = Make(R"(*WINDOW Main
{
	*CLASSNAME GuiProbe
	*RGN "0,0,640,480"
	*WINDOW Bind
	{
		*CLASSNAME K7BindKey
		*RGN "0,0,100,20"
		*OPTION_KEY KB_FIRE
		*ACCELLERATOR "Q,Other,note \"acc\""
	}
	*WINDOW Other
	{
		*CLASSNAME K7Button
		*RGN "0,40,100,60"
	}
}
)");
	ASSERT_TRUE(spMain);
	CMWnd_K7BindKey* pBind = dynamic_cast<CMWnd_K7BindKey*>(spMain->FindItem("Bind"));
	CMWnd* pOther = spMain->FindItem("Other");
	ASSERT_TRUE(pBind && pOther);
	// Focus starts on the binder, so any move to Other must come from the accelerator.
	pBind->SetFocus();
	ASSERT_FALSE(pOther->m_Status & WSTATUS_FOCUS);
	// Set by hand to stand for the time just after a capture.
	pBind->m_Guard = 1;
	ClearCommands();
	const uint32 Q = uint32(CScanKey::GetScanCode("Q"));
	CMWnd_Message Msg(WMSG_KEY, "", Q, 0, 0, 0);
	// The accelerator names a key, a window to focus and a command. Under the guard the key still
	// counts as handled and the command runs; only the move to Other is held back.
	EXPECT_EQ(pBind->OnProcessScanKey(&Msg), 1);
	EXPECT_FALSE(pOther->m_Status & WSTATUS_FOCUS);
	EXPECT_EQ(Commands(), std::vector<std::string>{"note \"acc\""});
	// With the guard run down the accelerator moves the focus too.
	pBind->m_Guard = 0;
	EXPECT_EQ(pBind->OnProcessScanKey(&Msg), 1);
	EXPECT_TRUE(pOther->m_Status & WSTATUS_FOCUS);
}
