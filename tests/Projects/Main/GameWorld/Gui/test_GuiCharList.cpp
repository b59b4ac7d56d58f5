// The character portrait list: locked and unlocked portraits, the fail events of a
// locked choice, lists that hand the selection to each other, the pulsing mark.
#include "GuiTestSupport.h"

#include "MWinCtrlMod_Lists.h"

#include "Misc/MRegistry.h"

#include <cmath>

using namespace NGuiTest;

namespace
{
class GuiCharList : public GuiTest
{
protected:
	void SetUp() override
	{
		GuiTest::SetUp();
		CMWnd_GuiProbe::Answers()[GUIMSG_GETMAPDATA] = 1;
	}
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

TEST_F(GuiCharList, UnlockedNamesShowTheirPortraitsExactlyAsWritten)
{
	const struct
	{
		const char* m_pUnlocked;
		mint m_bAll;
		std::vector<std::string> m_lTexts;
	} lCases[] = {
		{"PlayerBArcher", 0, {"lock", "GUI_Archer", "lock", "lock"}},
		{"playerbarcher,SHORT", 0, {"lock", "lock", "lock", "lock"}},
		// A name of seven characters or fewer leaves nothing after "GUI_".
		{"Short,PlayerAKnight", 0, {"GUI_Knight", "lock", "lock", "GUI_"}},
		{"", 1, {"GUI_Knight", "GUI_Archer", "GUI_", "GUI_"}},
	};
	for (const auto& Case : lCases)
	{
		Options()->SetKey("UNLOCKED", Case.m_pUnlocked);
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
	pA->SetCursor(1);
	EXPECT_EQ(pA->m_Cursor, 1);
	EXPECT_EQ(std::string(MWnd_AskText(pA, false).Str()), "PlayerBArcher");
	CMWnd_GuiProbe::Answers().erase(GUIMSG_GETMAPDATA);
	pA->m_Chars = "Other";
	Send(pA, WMSG_UPDATE);
	EXPECT_EQ(pA->m_lItems.Len(), 4);
}

TEST_F(GuiCharList, ALockedChoiceRunsTheFailEventsAndSelectsNothing)
{
	Options()->SetKey("UNLOCKED", "PlayerBArcher");
	TPtr<CMWnd> spRoot = MakeLists();
	CMWnd_CharList* pA = dynamic_cast<CMWnd_CharList*>(spRoot->FindItem("A"));
	ASSERT_TRUE(pA);
	// REG and SETINFO are no fail-event words.
	ASSERT_EQ(pA->m_lFailEvents.Len(), 3);
	EXPECT_EQ(pA->m_lFailEvents[1].m_Type, -1);
	EXPECT_EQ(pA->m_lFailEvents[2].m_Type, -1);
	ClearCommands();
	pA->SelectItem(0);
	EXPECT_FALSE(pA->IsSelected(0));
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"fail\""});
	EXPECT_EQ(Options()->GetValue("X", CStr("none")), CStr("none"));
	pA->SelectItem(9);
	EXPECT_EQ(Commands().size(), 2u);
	pA->SelectItem(1);
	EXPECT_TRUE(pA->IsSelected(1));
	EXPECT_EQ(Commands().size(), 2u);
}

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
	pA->m_Status &= ~WSTATUS_FOCUS;
	pB->m_Status |= WSTATUS_FOCUS;
	pB->SetCursor(0);
	EXPECT_TRUE(pB->m_bSynchronised);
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
	for (int i = 0; i < 200; i++)
	{
		m_Clock.Set(1000.0 + i * 0.013);
		const int g = CMWnd_CharList::SelectionGrey(MRTC_GetTime());
		EXPECT_GE(g, 128);
		EXPECT_LE(g, 255);
	}
}
