// The character portrait list: locked and unlocked portraits, the fail events of a
// locked choice, lists that hand the selection to each other, the pulsing mark.
#include "GuiTestSupport.h"

#include "MWinCtrlMod_Lists.h"

#include "MRC_Util2D.h"
#include "Misc/MRegistry.h"
#include "Raster/MTextureContainer_Plain.h"
#include "TextureSupport.h"

#include <cmath>

using namespace NGuiTest;

namespace
{
// Fixture with two lists under a probe root. The root answers the questions the lists send up, so
// a test changes what is unlocked through the probe's answers and the UNLOCKED option.
class GuiCharList : public GuiTest
{
protected:
	void SetUp() override
	{
		GuiTest::SetUp();
		// Set after the base SetUp, which empties the answers. Without this answer a list does not
		// refill its entries.
		CMWnd_GuiProbe::Answers()[GUIMSG_GETMAPDATA] = 1;
	}
	// List A has four entries, the third without a name, and hands its selection to B. B names A
	// and a window that does not exist, so a missing partner is covered too. Two of A's three fail
	// events use words that fail events do not know.
	TPtr<CMWnd> MakeLists()
	{
		return Make(R"(*WINDOW Main
{
	*CLASSNAME GuiProbe
	*RGN "0,0,640,480"
	*WINDOW A
	{
		*CLASSNAME CharList
		*RGN "0,0,600,150"
		*CHARS "PlayerAKnight,PlayerBArcher,,Short"
		*LOCKED_IMAGE lock
		*SYNCSELECT "B"
		*ONFAIL_1 "SOUND,fail"
		*ONFAIL_2 "REG,OPTION_REG,X,1"
		*ONFAIL_3 "SETINFO,Info"
	}
	*WINDOW B
	{
		*CLASSNAME CharList
		*RGN "0,200,600,350"
		*CHARS "PlayerCMage"
		*SYNCSELECT "A,Missing"
	}
})",
			"Main");
	}
	// Gives the image name of each entry; a window that is no character list gives an empty
	// result, which fails the comparison.
	static std::vector<std::string> Texts(CMWnd* _pWnd)
	{
		CMWnd_CharList* pList = dynamic_cast<CMWnd_CharList*>(_pWnd);
		std::vector<std::string> l;
		for (int i = 0; pList && i < pList->m_lItems.Len(); i++)
			l.push_back(pList->m_lItems[i].m_Text.Ansi().Str() ? pList->m_lItems[i].m_Text.Ansi().Str() : "");
		return l;
	}
};
} // namespace

// An unlocked entry shows "GUI_" plus its name without the first seven characters: "PlayerBArcher"
// loses "PlayerB" and gives "GUI_Archer". Other entries show the LOCKED_IMAGE. Names are compared
// with case, so "playerbarcher" unlocks nothing.
TEST_F(GuiCharList, UnlockedNamesShowTheirPortraitsExactlyAsWritten)
{
	const struct
	{
		const char* m_pUnlocked;
		// The root's answer to GUIMSG_ISUNLOCKED; 1 unlocks every entry even with an empty option.
		mint m_bAll;
		std::vector<std::string> m_lTexts;
	} lCases[] = {
		{"PlayerBArcher", 0, {"lock", "GUI_Archer", "lock", "lock"}},
		{"playerbarcher,SHORT", 0, {"lock", "lock", "lock", "lock"}},
		// A name of seven characters or fewer leaves nothing after "GUI_".
		{"Short,PlayerAKnight", 0, {"GUI_Knight", "lock", "lock", "GUI_"}},
		// The empty name after the last comma but one unlocks the entry without a name.
		{"Short,,", 0, {"lock", "lock", "GUI_", "GUI_"}},
		{"", 1, {"GUI_Knight", "GUI_Archer", "GUI_", "GUI_"}},
	};
	for (const auto& Case : lCases)
	{
		Options()->SetKey("UNLOCKED", Case.m_pUnlocked);
		// Both sources are set before the lists are built, because creation already fills the
		// entries.
		CMWnd_GuiProbe::Answers()[GUIMSG_ISUNLOCKED] = Case.m_bAll;
		TPtr<CMWnd> spRoot = MakeLists();
		ASSERT_TRUE(spRoot);
		EXPECT_EQ(Texts(spRoot->FindItem("A")), Case.m_lTexts) << Case.m_pUnlocked;
	}
	// The text query answers the character name; without a mapping nothing is filled.
	TPtr<CMWnd> spRoot = MakeLists();
	CMWnd_CharList* pA = dynamic_cast<CMWnd_CharList*>(spRoot->FindItem("A"));
	// The first focused validation takes the cursor to the first portrait.
	pA->m_Status |= WSTATUS_FOCUS;
	pA->SetCursor(1);
	EXPECT_EQ(pA->m_Cursor, 0);
	// The first call was spent on entering the list, so the same request has to be repeated to
	// reach entry 1.
	pA->SetCursor(1);
	EXPECT_EQ(pA->m_Cursor, 1);
	// The answer is the name from CHARS, not the image name "GUI_Archer" that the entry holds.
	EXPECT_EQ(std::string(MWnd_AskText(pA, false).Str()), "PlayerBArcher");
	char lBuffer[32] = {};
	CMWnd_Message Ask(WMSG_GETTEXT, "", 0, mint(sizeof(lBuffer)));
	// The text arrives in the buffer, whose size travels in the message; the return value stays 0
	// even though the query was answered.
	EXPECT_EQ(pA->OnMessage(&Ask, lBuffer), 0);
	EXPECT_STREQ(lBuffer, "PlayerBArcher");
	// The base keys reach the list; "Open" fills it again from the options.
	EXPECT_EQ(pA->GetPosition(), CRct(0, 0, 600, 150));
	Options()->SetKey("UNLOCKED", "PlayerBArcher");
	// The last case left this answer at 1, which would unlock everything and hide the effect of
	// the option.
	CMWnd_GuiProbe::Answers()[GUIMSG_ISUNLOCKED] = 0;
	CMWnd_Message Open(WMSG_PRESSED, "Open", 0);
	EXPECT_EQ(pA->OnMessage(&Open), 1);
	EXPECT_EQ(Texts(pA), (std::vector<std::string>{"lock", "GUI_Archer", "lock", "lock"}));
	Options()->SetKey("UNLOCKED", "PlayerAKnight");
	EXPECT_EQ(Send(pA, WMSG_UPDATE), 1);
	EXPECT_EQ(Texts(pA), (std::vector<std::string>{"GUI_Knight", "lock", "lock", "lock"}));
	// With no map data the refill is skipped: the four old entries stay although CHARS now holds
	// one name.
	CMWnd_GuiProbe::Answers().erase(GUIMSG_GETMAPDATA);
	pA->m_Chars = "Other";
	Send(pA, WMSG_UPDATE);
	EXPECT_EQ(pA->m_lItems.Len(), 4);
}

// Only entry 1 is unlocked. A refused choice runs the fail events, and an index outside the list
// counts as refused.
TEST_F(GuiCharList, ALockedChoiceRunsTheFailEventsAndSelectsNothing)
{
	Options()->SetKey("UNLOCKED", "PlayerBArcher");
	TPtr<CMWnd> spRoot = MakeLists();
	CMWnd_CharList* pA = dynamic_cast<CMWnd_CharList*>(spRoot->FindItem("A"));
	ASSERT_TRUE(pA);
	// REG and SETINFO are no fail-event words.
	ASSERT_EQ(pA->m_lFailEvents.Len(), 3);
	// An unknown word keeps its place in the event list with type -1, so the count is still three.
	EXPECT_EQ(pA->m_lFailEvents[1].m_Type, -1);
	EXPECT_EQ(pA->m_lFailEvents[2].m_Type, -1);
	ClearCommands();
	pA->SelectItem(0);
	EXPECT_FALSE(pA->IsSelected(0));
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"fail\""});
	// The REG event would have set X to 1; the default shows that it was skipped.
	EXPECT_EQ(Options()->GetValue("X", CStr("none")), CStr("none"));
	pA->SelectItem(9);
	// The record adds up: one sound for entry 0 and one for index 9. The valid choice below must
	// not add a third.
	EXPECT_EQ(Commands().size(), 2u);
	pA->SelectItem(1);
	EXPECT_TRUE(pA->IsSelected(1));
	EXPECT_EQ(Commands().size(), 2u);
}

// Focus is moved by changing the status bits directly, so each list learns of it only at its next
// SetCursor call. That call makes the list synchronised and clears the mark and selection of the
// lists in its SYNCSELECT.
TEST_F(GuiCharList, TheFocusedListIsTheOnlyOneMarked)
{
	CMWnd_GuiProbe::Answers()[GUIMSG_ISUNLOCKED] = 1;
	TPtr<CMWnd> spRoot = MakeLists();
	CMWnd_CharList* pA = dynamic_cast<CMWnd_CharList*>(spRoot->FindItem("A"));
	CMWnd_CharList* pB = dynamic_cast<CMWnd_CharList*>(spRoot->FindItem("B"));
	ASSERT_TRUE(pA && pB);
	pA->m_Status |= WSTATUS_FOCUS;
	pA->SetCursor(1);
	EXPECT_TRUE(pA->m_bSynchronised);
	pA->SelectItem(1);
	EXPECT_TRUE(pA->IsSelected(1));
	// A loses the bit before B gets it, so that two lists never hold the focus at once.
	pA->m_Status &= ~WSTATUS_FOCUS;
	pB->m_Status |= WSTATUS_FOCUS;
	pB->SetCursor(0);
	EXPECT_TRUE(pB->m_bSynchronised);
	// B reached A through "A,Missing"; the absent second name did not stop it.
	EXPECT_FALSE(pA->m_bSynchronised);
	EXPECT_FALSE(pA->IsSelected(1));
	pB->SelectItem(0);
	EXPECT_TRUE(pB->IsSelected(0));
	EXPECT_FALSE(pA->IsSelected(1));
}

TEST_F(GuiCharList, TheSelectionGreyPulsesBetween128And255)
{
	const double Pi = 3.14159265358979323846;
	const struct
	{
		double m_t;
		int m_Grey;
	} lCases[] = {{0.0, 192}, {Pi / 12.0, 255}, {Pi / 4.0, 128}, {Pi / 18.0, 247}};
	for (const auto& Case : lCases)
		EXPECT_EQ(CMWnd_CharList::SelectionGrey(Case.m_t), Case.m_Grey) << Case.m_t;
	// The steps cover about 2.6 seconds, more than two pulses of roughly 1.05 seconds, starting
	// from a large clock value.
	for (int i = 0; i < 200; i++)
	{
		m_Clock.Set(1000.0 + i * 0.013);
		const int g = CMWnd_CharList::SelectionGrey(MRTC_GetTime());
		EXPECT_GE(g, 128);
		EXPECT_LE(g, 255);
	}
}

namespace
{
// Adds a user registry and a list with select and focus events, plus helpers that paint a single
// entry and measure what was drawn.
class GuiCharListEvents : public GuiCharList
{
protected:
	spCRegistry m_spUser = new CRegistry_Dynamic;
	void SetUp() override
	{
		GuiCharList::SetUp();
		// Everything is unlocked, so a choice runs the select events instead of the fail events.
		CMWnd_GuiProbe::Answers()[GUIMSG_ISUNLOCKED] = 1;
		// The answer is a bare pointer that owns nothing; m_spUser keeps the registry alive during
		// the test.
		CMWnd_GuiProbe::Answers()[GUIMSG_GETUSERREG] = mint(m_spUser.Get());
		CMWnd_GuiProbe::Seen().clear();
	}
	void TearDown() override
	{
		// The answers are static and would otherwise still point at m_spUser after the fixture is
		// gone.
		CMWnd_GuiProbe::Answers().clear();
		GuiCharList::TearDown();
	}
	// The events mix valid ones with an unknown message word, a missing target window, an empty
	// value and an unknown registry, so one selection shows which are carried out and which are
	// dropped.
	TPtr<CMWnd> MakeEventList()
	{
		return Make(R"(*WINDOW Main
{
	*CLASSNAME GuiProbe
	*RGN "0,0,640,480"
	*WINDOW A
	{
		*CLASSNAME CharList
		*RGN "0,0,600,150"
		*CHARS "PlayerAKnight,PlayerBArcher"
		*LISTSPACING 120
		*IMAGEOFFSET "5,7"
		*ONSELECT_1 "MSG,ANIMACTION,Model,WAVE"
		*ONSELECT_2 "REG,OPTION_REG,PICKED,yes"
		*ONSELECT_3 "MSG,OTHER,Model,x"
		*ONSELECT_4 "MSG,ANIMACTION,Missing,x"
		*ONSELECT_5 "REG,ENV_REG,NOVALUE,"
		*ONSELECT_6 "REG,USER_REG,CHAR,knight"
		*ONSELECT_7 "REG,NONE_REG,LOST,1"
		*ONSELECT_8 "SETINFO,Model"
		*ONFOCUS_1 "MSG,ANIMACTION,Model"
		*ONFOCUS_2 "SOUND,tick"
	}
	*WINDOW Model
	{
		*CLASSNAME GuiProbe
		*RGN "0,200,100,300"
	}
})",
			"Main");
	}
	void PaintItemOf(CMWnd_CharList* _pList, int _i, const CRct& _Row)
	{
		m_spUtil->Begin(&m_RC, &m_VP, nullptr);
		m_RC.ClearCalls();
		_pList->PaintItem(m_spUtil, CClipRect(0, 0, 640, 480), _Row, _i);
		m_spUtil->End();
	}
	// The fade is set after Begin and before the mark is painted. The default of -1 leaves the
	// mark's grey unscaled.
	void PaintCursorOf(CMWnd_CharList* _pList, int _i, const CRct& _Row, fp32 _AlphaFade = -1.0f)
	{
		m_spUtil->Begin(&m_RC, &m_VP, nullptr);
		m_spUtil->SetAlphaFade(_AlphaFade);
		m_RC.ClearCalls();
		_pList->PaintCursor(m_spUtil, CClipRect(0, 0, 640, 480), _Row, _i);
		m_spUtil->End();
	}
	// Vertex colours win over the call's single colour; only the first vertex is looked at, which
	// is enough for evenly coloured quads.
	static uint32 ColorOf(const NTestSupport::CRCCall& _c) { return _c.m_lCol.empty() ? _c.m_Color : _c.m_lCol[0]; }
	// State changes and calls without vertices are left out, so the counts cover only geometry.
	static bool IsDraw(const NTestSupport::CRCCall& _c) { return _c.m_Name.compare(0, 7, "Render_") == 0 && !_c.m_lV.empty(); }
	int Draws(uint32 _Color) const
	{
		int n = 0;
		for (const auto& c : m_RC.m_lCalls)
			n += (IsDraw(c) && ColorOf(c) == _Color) ? 1 : 0;
		return n;
	}
	int AllDraws() const
	{
		int n = 0;
		for (const auto& c : m_RC.m_lCalls)
			n += IsDraw(c) ? 1 : 0;
		return n;
	}
	// The screen bounds of the draws in the colour: a 640 x 480 view of field of view
	// 90 puts (x, y, z) at (320 + 320 x / z, 240 + 320 y / z).
	CRct Drawn(uint32 _Color) const
	{
		// With no matching draw the bounds stay inverted, and such a rectangle equals none of the
		// expected ones.
		fp32 x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
		for (const auto& c : m_RC.m_lCalls)
			if (IsDraw(c) && ColorOf(c) == _Color)
				for (const CVec3Dfp32& v : c.m_lV)
				{
					// For example, the vertex (-315, -233, 320) lands at (5, 7).
					const fp32 sx = 320.0f + 320.0f * v[0] / v[2], sy = 240.0f + 320.0f * v[1] / v[2];
					x0 = std::min(x0, sx);
					y0 = std::min(y0, sy);
					x1 = std::max(x1, sx);
					y1 = std::max(y1, sy);
				}
		// Adding a half rounds on-screen coordinates, so 12.9999 becomes 13 instead of 12.
		return CRct(int(x0 + 0.5f), int(y0 + 0.5f), int(x1 + 0.5f), int(y1 + 0.5f));
	}
	static std::vector<std::string> SeenBy(const std::string& _ID)
	{
		std::vector<std::string> l;
		// The colon is part of the comparison, so "Model" does not also match an ID that merely
		// begins with it.
		for (const std::string& s : CMWnd_GuiProbe::Seen())
			if (s.compare(0, _ID.size() + 1, _ID + ":") == 0)
				l.push_back(s);
		return l;
	}
};
} // namespace

TEST_F(GuiCharListEvents, MessageAndRegistryEventsOfAPortraitListReachTheirTargets)
{
	TPtr<CMWnd> spRoot = MakeEventList();
	CMWnd_CharList* pA = dynamic_cast<CMWnd_CharList*>(spRoot->FindItem("A"));
	ASSERT_TRUE(pA);
	EXPECT_EQ(pA->m_ItemSize, 120);
	EXPECT_EQ(pA->m_ImageOffsetX, 5);
	EXPECT_EQ(pA->m_ImageOffsetY, 7);
	ASSERT_EQ(pA->m_lSelectEvents.Len(), 8);
	ASSERT_EQ(pA->m_lFocusEvents.Len(), 2);

	// Building the tree already sends messages to the probes, so the log is emptied before the
	// selection.
	CMWnd_GuiProbe::Seen().clear();
	ClearCommands();
	pA->SelectItem(1);
	EXPECT_TRUE(pA->IsSelected(1));
	// Only ANIMACTION is a message word here; a missing target gets nothing, and a
	// SETINFO event does nothing in this list.
	EXPECT_EQ(SeenBy("Model"), (std::vector<std::string> {"Model:38:WAVE"}));
	EXPECT_STREQ(Options()->GetValue("PICKED", CStr()).Str(), "yes");
	EXPECT_STREQ(m_spUser->GetValue("CHAR", CStr()).Str(), "knight");
	// An event with an empty value creates no key at all.
	EXPECT_FALSE(Env()->FindChild("NOVALUE"));
	// The unknown NONE_REG does not fall back to the options.
	EXPECT_FALSE(Options()->FindChild("LOST"));
	EXPECT_TRUE(Commands().empty());

	// UPDATE refills and runs the focus events: the message without a text, the sound.
	CMWnd_GuiProbe::Seen().clear();
	EXPECT_EQ(Send(pA, WMSG_UPDATE), 1);
	const std::vector<std::string> lSeen = SeenBy("Model");
	// An empty log would make both comparisons below pass without checking anything.
	ASSERT_FALSE(lSeen.empty());
	// How often the refill runs the focus events is left open; each run must give one message and
	// one sound, so both lists have the same length.
	EXPECT_EQ(lSeen, std::vector<std::string>(lSeen.size(), "Model:38:(null)"));
	EXPECT_EQ(Commands(), std::vector<std::string>(lSeen.size(), "cg_playsound \"tick\""));
}

// The list starts without CHARS, so even index 0 lies outside it, and both choices run the fail
// event.
TEST_F(GuiCharListEvents, AnEmptyListAndIndicesOutsideItAnswerNothing)
{
	TPtr<CMWnd> spRoot = Make(R"(*WINDOW Main
{
	*CLASSNAME GuiProbe
	*RGN "0,0,640,480"
	*WINDOW A
	{
		*CLASSNAME CharList
		*RGN "0,0,600,150"
		*ONFAIL_1 "SOUND,fail"
	}
})",
		"Main");
	CMWnd_CharList* pA = dynamic_cast<CMWnd_CharList*>(spRoot->FindItem("A"));
	ASSERT_TRUE(pA);
	EXPECT_EQ(pA->m_lItems.Len(), 0);
	pA->SetCursor(3);
	EXPECT_EQ(MWnd_AskText(pA, false).Len(), 0);
	EXPECT_EQ(MWnd_AskText(pA, true).Len(), 0);
	ClearCommands();
	pA->SelectItem(0);
	pA->SelectItem(-1);
	EXPECT_EQ(Commands().size(), 2u);
	EXPECT_FALSE(pA->IsSelected(0));

	// "Open" refills the list and keeps the current index when it is still inside.
	pA->m_Chars = "PlayerAKnight,PlayerBArcher,PlayerCMage";
	CMWnd_Message Open(WMSG_PRESSED, "Open");
	EXPECT_EQ(pA->OnMessage(&Open, nullptr), 1);
	ASSERT_EQ(pA->m_lItems.Len(), 3);
	pA->m_Status |= WSTATUS_FOCUS;
	pA->SetCursor(2);
	// The first call with the focus goes to entry 0; the second reaches entry 2.
	pA->SetCursor(2);
	ASSERT_EQ(pA->m_Cursor, 2);
	EXPECT_EQ(pA->OnMessage(&Open, nullptr), 1);
	EXPECT_EQ(pA->m_Cursor, 2);
	EXPECT_EQ(std::string(MWnd_AskText(pA, false).Str()), "PlayerCMage");
	pA->m_Chars = "PlayerAKnight";
	pA->OnMessage(&Open, nullptr);
	// Index 2 no longer exists in a list of one, so the cursor returns to 0.
	EXPECT_EQ(pA->m_lItems.Len(), 1);
	EXPECT_EQ(pA->GetCursor(), 0);
}

TEST_F(GuiCharListEvents, PortraitsAreDrawnAtTheImageOffsetInTheirGrey)
{
	// Images are found by name, so these names must match the entry texts. The sizes fix the
	// rectangles expected below: 8 x 4 for a portrait and 16 x 8 for the mark.
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddTexture(NTextureTest::MakeImage(8, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); }),
		CTC_TextureProperties(), 1, "GUI_Knight");
	spTC->AddTexture(NTextureTest::MakeImage(8, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); }),
		CTC_TextureProperties(), 1, "GUI_Archer");
	spTC->AddTexture(NTextureTest::MakeImage(16, 8, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); }),
		CTC_TextureProperties(), 1, "SEL");
	TPtr<CMWnd> spRoot = MakeEventList();
	CMWnd_CharList* pA = dynamic_cast<CMWnd_CharList*>(spRoot->FindItem("A"));
	ASSERT_TRUE(pA);
	pA->m_SelectImage = "SEL";
	const CClipRect Clip(0, 0, 640, 480);
	const CRct Row(0, 0, 120, 150);

	// Not synchronised: every portrait is dark.
	PaintItemOf(pA, 0, Row);
	// The offset 5,7 plus the 8 x 4 image gives right edge 13 and bottom edge 11.
	EXPECT_EQ(Drawn(0xFF666666u), CRct(5, 7, 13, 11));
	PaintItemOf(pA, 1, Row);
	// Both entries are painted into the same row rectangle, so the result does not move by the
	// list spacing.
	EXPECT_EQ(Drawn(0xFF666666u), CRct(5, 7, 13, 11));
	// Focused: the current portrait is light, the other stays dark.
	pA->m_Status |= WSTATUS_FOCUS;
	pA->SetCursor(1); // the first focus takes the list to its first portrait
	pA->SetCursor(1);
	ASSERT_TRUE(pA->m_bSynchronised);
	ASSERT_EQ(pA->m_Cursor, 1);
	PaintItemOf(pA, 0, Row);
	EXPECT_EQ(Drawn(0xFF666666u), CRct(5, 7, 13, 11));
	EXPECT_EQ(Draws(0xFFDDDDDDu), 0);
	PaintItemOf(pA, 1, Row);
	EXPECT_EQ(Drawn(0xFFDDDDDDu), CRct(5, 7, 13, 11));
	// Outside the entries, or an entry without an image: nothing.
	for (int i : {-1, 2, 1000})
	{
		PaintItemOf(pA, i, Row);
		EXPECT_EQ(AllDraws(), 0) << i;
	}
	// From here on entry 0 has no image, which is why the mark is checked on entry 1.
	pA->m_lItems[0].m_Text = CStr();
	PaintItemOf(pA, 0, Row);
	EXPECT_EQ(AllDraws(), 0);

	// The selection mark pulses with the clock (grey 192 at t = 0) and follows the
	// global alpha factor.
	m_Clock.Set(0.0);
	PaintCursorOf(pA, 1, Row);
	EXPECT_EQ(Drawn(0xFFC0C0C0u), CRct(5, 7, 21, 15));
	PaintCursorOf(pA, 1, Row, 0.0f);
	EXPECT_EQ(Draws(0xFFC0C0C0u), 0);
	// At factor 0 the mark is still drawn at its full size, but every colour byte is 0.
	EXPECT_EQ(Drawn(0x00000000u), CRct(5, 7, 21, 15));
	PaintCursorOf(pA, 1, Row, 0.25f);
	// The loop checks nothing if there is no draw, so the count is required first.
	ASSERT_EQ(AllDraws(), 1);
	for (const auto& c : m_RC.m_lCalls)
		if (IsDraw(c))
		{
			// 192 times 0.25 is 48, or 0x30; the alpha byte is masked out and left open.
			EXPECT_EQ(ColorOf(c) & 0xFFFFFFu, 0x303030u); // 0xC0 times a quarter
		}
	// No mark without the focus or without a select image.
	pA->m_Status &= ~WSTATUS_FOCUS;
	PaintCursorOf(pA, 1, Row);
	EXPECT_EQ(AllDraws(), 0);
	// The focus comes back so that the missing image alone explains the empty result.
	pA->m_Status |= WSTATUS_FOCUS;
	pA->m_SelectImage = CStr();
	PaintCursorOf(pA, 1, Row);
	EXPECT_EQ(AllDraws(), 0);

	// Without the "QUENDAL" font no portrait is drawn.
	TPtr<CMWnd> spBare = MWnd_CreateWindow(m_spGui, CStr("Main"), nullptr);
	// This tree skips Make, which is where the fonts are added. Its list is new and still has the
	// image text emptied above, so only the font is missing.
	CMWnd_CharList* pBare = dynamic_cast<CMWnd_CharList*>(spBare->FindItem("A"));
	ASSERT_TRUE(pBare);
	PaintItemOf(pBare, 0, Row);
	EXPECT_EQ(AllDraws(), 0);
}

TEST_F(GuiCharListEvents, AnImageOffsetAtTheEdgeOfTheRangeDrawsWithoutWrapping)
{
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddTexture(NTextureTest::MakeImage(8, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); }),
		CTC_TextureProperties(), 1, "GUI_Knight");
	TPtr<CMWnd> spRoot = MakeEventList();
	CMWnd_CharList* pA = dynamic_cast<CMWnd_CharList*>(spRoot->FindItem("A"));
	ASSERT_TRUE(pA);
	// Adding the image width 8 to 2147483647 passes the int range; a wrapped edge could bring the
	// picture back into view.
	pA->EvaluateKey(nullptr, "IMAGEOFFSET", "2147483647,-2147483648");
	EXPECT_EQ(pA->m_ImageOffsetX, 2147483647);
	pA->m_SelectImage = "GUI_Knight";
	// Without the focus the mark would not be drawn anyway, and the second check would prove
	// nothing.
	pA->m_Status |= WSTATUS_FOCUS;
	// Far outside the view: nothing of the portrait or of its mark lands on the screen.
	PaintItemOf(pA, 0, CRct(0, 0, 120, 150));
	EXPECT_EQ(AllDraws(), 0);
	PaintCursorOf(pA, 0, CRct(0, 0, 120, 150));
	EXPECT_EQ(AllDraws(), 0);
}

// The names cover the list itself, a window that is no character list and one that does not exist.
// Clearing the partners must pass over the list itself, or the focus would wipe its own selection.
TEST_F(GuiCharListEvents, AListThatNamesItselfAmongItsSynchronisedListsKeepsItsOwnSelection)
{
	TPtr<CMWnd> spRoot = MakeEventList();
	CMWnd_CharList* pA = dynamic_cast<CMWnd_CharList*>(spRoot->FindItem("A"));
	ASSERT_TRUE(pA);
	pA->m_SyncSelect = "A,Model,Missing";
	pA->SelectItem(0);
	EXPECT_TRUE(pA->IsSelected(0));
	pA->m_Status |= WSTATUS_FOCUS;
	pA->SetCursor(1);
	EXPECT_TRUE(pA->m_bSynchronised);
	// As the first call with the focus, SetCursor(1) goes to entry 0, the one already selected.
	EXPECT_EQ(pA->m_Cursor, 0);
	EXPECT_TRUE(pA->IsSelected(0));
}
