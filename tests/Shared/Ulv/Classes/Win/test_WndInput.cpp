// CMWnd input on the scripted event source and the frozen clock: directional focus,
// accelerators, clicks, presses and drags, the input lock, the quit request, the pump
// without an input context, timed scripts and script failures.
#include "WndTestSupport.h"

#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace NWndTest;
using NTestSupport::RaisedAt;

namespace
{
class WndInput : public WndFixture
{
protected:
	// The events from the first one that starts with _Prefix on.
	static bool Saw(const std::string& _Event)
	{
		return std::find(Events().begin(), Events().end(), _Event) != Events().end();
	}
	static int IndexOf(const std::string& _Event)
	{
		auto it = std::find(Events().begin(), Events().end(), _Event);
		return it == Events().end() ? -1 : int(it - Events().begin());
	}
};

std::string Win(const std::string& _ID, const std::string& _Keys, const std::string& _Children = "", const std::string& _Class = "TestWnd")
{
	return "*WINDOW " + _ID + "\n{\n*CLASSNAME " + _Class + "\n" + _Keys + "\n" + _Children + "}\n";
}
} // namespace

TEST_F(WndInput, ArrowKeysScoreDistanceOverDirection)
{
	// The focus starts at F, centre (100, 100). R lies right at distance 100 (score 100);
	// D lies on the diagonal at distance 70.7 (score 70.7 / 0.707 = 100, a tie, so the
	// earlier child wins for right and down); U lies straight up; the container K holds
	// a tab stop far left.
	const std::string Gui = Win("Main", "*RGN \"0,0,640,480\"\n*FOCUS F",
		Win("F", "*RGN \"90,90,20,20\"\n*STYLE TABSTOP") + Win("R", "*RGN \"190,90,20,20\"\n*STYLE TABSTOP") +
			Win("D", "*RGN \"140,140,20,20\"\n*STYLE TABSTOP") + Win("U", "*RGN \"90,20,20,20\"\n*STYLE TABSTOP") +
			Win("K", "*RGN \"0,0,60,200\"\n*STYLE CONTAINER", Win("KL", "*RGN \"5,90,20,20\"\n*STYLE TABSTOP")));
	struct CCase
	{
		int m_dx, m_dy;
		const char* m_pExpected; // null: no candidate
	} lCases[] = {
		{1, 0, "R"},  // R and D tie at 100: the earlier child
		{0, 1, "D"},  // D scores 100 (the only candidate below)
		{0, -1, "U"}, // R lies at dot 0: rejected
		{-1, 0, "KL"},
	};
	for (const CCase& c : lCases)
	{
		TPtr<CMWnd> spMain = Make(Gui);
		ASSERT_TRUE(spMain);
		ASSERT_EQ(spMain->GetFocus(), spMain->FindItem("F"));
		SCOPED_TRACE(c.m_pExpected);
		EXPECT_TRUE(spMain->MoveFocus(c.m_dx, c.m_dy));
		EXPECT_EQ(spMain->GetFocus(), spMain->FindItem(c.m_pExpected));
	}

	// Nothing that way: the key goes up the chain to the root's own handler.
	TPtr<CMWnd> spMain = Make(Gui);
	spMain->FindItem("U")->SetFocus();
	Events().clear();
	Press(224); // GUI_UP
	spMain->ProcessInput();
	EXPECT_EQ(spMain->GetFocus(), spMain->FindItem("U"));
	const int iChild = IndexOf("msg:U:2:224"), iRoot = IndexOf("msg:Main:2:224");
	EXPECT_GE(iChild, 0);
	EXPECT_GT(iRoot, iChild);
	Press(227); // GUI_RIGHT moves on
	spMain->ProcessInput();
	EXPECT_EQ(spMain->GetFocus(), spMain->FindItem("R"));
}

TEST_F(WndInput, AcceleratorsFireBeforeTheFocusChain)
{
	const int X = CScanKey::GetScanKey32Comb("X");
	const std::string Gui = Win("Main", "*RGN \"0,0,640,480\"\n*FOCUS A\n*ACCELLERATOR \"X ,B ,note acc \"\n*ACCELLERATOR \"Y,Nowhere,\"",
		Win("A", "*RGN \"0,0,10,10\"") + Win("B", "*RGN \"20,0,10,10\""));
	TPtr<CMWnd> spMain = Make(Gui);
	ASSERT_TRUE(spMain);
	Events().clear();
	Press(X);
	Key(X); // the next key message reaches B
	spMain->ProcessInput();
	ASSERT_FALSE(Events().empty());
	EXPECT_EQ(Events()[0], "msg:Main:6:0"); // the query comes before any key message
	EXPECT_EQ(spMain->GetFocus(), spMain->FindItem("B"));
	EXPECT_EQ(Notes(), (std::vector<std::string>{"acc", "acc"}));
	// B ignored the release once, then gets the next key (which fires the accelerator
	// of the root again first: the root sees it, B does not).
	EXPECT_FALSE(Saw("msg:B:2:" + std::to_string(X | SCANKEY_UP)));
	EXPECT_TRUE(Saw("msg:Main:2:" + std::to_string(X | SCANKEY_UP)));

	// A non-zero answer to message 6 suppresses only the focus move.
	spMain->FindItem("A")->SetFocus();
	static_cast<CMWnd_TestWnd*>(spMain.Get())->m_AccQueryAnswer = 1;
	Press(X);
	spMain->ProcessInput();
	EXPECT_EQ(spMain->GetFocus(), spMain->FindItem("A"));
	EXPECT_EQ(Notes().size(), 3u);

	static_cast<CMWnd_TestWnd*>(spMain.Get())->m_AccQueryAnswer = 0;
	Press(CScanKey::GetScanKey32Comb("Y"));
	spMain->ProcessInput();
	EXPECT_TRUE(m_Log.Has("(CMWnd::OnProcessScanKey) Could not find accellerator focus target: Nowhere"));
	EXPECT_EQ(m_Env.Written("(CMWnd::OnProcessScanKey) Could not find accellerator focus target: Nowhere"), 1);
}

TEST_F(WndInput, ClicksPressesDragsAndTheLock)
{
	const std::string Gui = Win("Main", "*RGN \"0,0,640,480\"\n*FOCUS A",
		Win("A", "*RGN \"0,0,100,100\"") + Win("I", "*RGN \"200,0,100,100\"\n*STATUS INACTIVE") +
			Win("M", "*RGN \"400,0,100,100\"\n*STYLE MOVABLE"));
	TPtr<CMWnd> spMain = Make(Gui);
	ASSERT_TRUE(spMain);
	CMWnd* pA = spMain->FindItem("A");

	// A click on an inactive window moves no focus; the cursor goes down the chain.
	Events().clear();
	Click(250, 50);
	spMain->ProcessInput();
	EXPECT_EQ(spMain->GetFocus(), pA);
	EXPECT_TRUE(Saw("msg:A:0:250"));

	// A full click on A: held inside (7 with p1 2) then pressed (7 with p1 1) to the parent.
	Events().clear();
	Click(50, 50);
	spMain->ProcessInput();
	EXPECT_TRUE(Saw("msg:Main:7:2"));
	EXPECT_TRUE(Saw("msg:Main:7:1"));
	EXPECT_EQ(spMain->m_pInputLockHolder, nullptr);
	EXPECT_FALSE(pA->m_Status & WSTATUS_PREASURE);

	// Released outside: PREASURE cleared, unlocked, no press.
	Events().clear();
	Key(SCANKEY_MOUSE1, 50, 50);
	spMain->ProcessInput();
	EXPECT_EQ(spMain->m_pInputLockHolder, pA);
	EXPECT_TRUE(pA->m_Status & WSTATUS_PREASURE);
	Key(uint32(SCANKEY_MOUSE1) | SCANKEY_UP, 150, 150);
	spMain->ProcessInput();
	EXPECT_FALSE(pA->m_Status & WSTATUS_PREASURE);
	EXPECT_EQ(spMain->m_pInputLockHolder, nullptr);
	EXPECT_FALSE(Saw("msg:Main:7:1"));

	// A movable window reports the drag (12) with the offset from the press point.
	Events().clear();
	Key(SCANKEY_MOUSE1, 410, 10);
	spMain->ProcessInput();
	EXPECT_EQ(spMain->GetFocus(), spMain->FindItem("M"));
	Events().clear();
	CMWnd_Message Moved(WMSG_LOCKEDCURSOR, "", 430, 25, 1, 0);
	spMain->FindItem("M")->OnMessage(&Moved);
	EXPECT_TRUE(Saw("msg:Main:12:20"));

	// Only the holder may release the lock.
	EXPECT_EQ(RaisedAt([&] { pA->UnlockInput(); }),
		std::make_pair(std::string("Input was locked by another window."), std::string("DoUnlockInput")));
}

TEST_F(WndInput, TheScriptedKeyboardsEscRaisesTheQuitRequest)
{
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\""));
	ASSERT_TRUE(m_pKeyboard->PushKey(1, true, 10));
	m_spInput->Update();
	spMain->ProcessInput();
	EXPECT_TRUE(m_System.m_pSystem->m_bQuitRequested);

	// Without an input context only the timed scripts run, and the loop ends with -2.
	m_System.m_pSystem->m_spInput = nullptr;
	spMain->ProcessInput();
	EXPECT_TRUE(spMain->m_bLoopEnded);
	EXPECT_EQ(spMain->m_LoopResult, -2);
}

TEST_F(WndInput, TimedScriptsRunUntilTheFocusTimeChanges)
{
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\"\n*SCRIPT_TIMED \"2,note tick\"\n*SCRIPT_CREATE \"note made\"\n"
										  "*SCRIPT_DESTROY \"note gone\"",
		Win("A", "*RGN \"0,0,10,10\"")));
	ASSERT_TRUE(spMain);
	EXPECT_EQ(Notes(), std::vector<std::string>{"made"});
	spMain->UpdateTimedScripts();
	m_Clock.Advance(2.5);
	spMain->UpdateTimedScripts();
	spMain->UpdateTimedScripts();
	EXPECT_EQ(Notes().size(), 3u);
	spMain->FindItem("A")->SetFocus(); // a descendant's focus moves the focus time
	spMain->UpdateTimedScripts();
	EXPECT_EQ(Notes().size(), 3u);
	spMain = nullptr;
	EXPECT_EQ(Notes().back(), "gone");

	// The console reports a failing script itself; without a console nothing runs.
	TPtr<CMWnd> spWnd = new CMWnd;
	EXPECT_TRUE(spWnd->ExecuteScript("note fine"));
	EXPECT_EQ(Notes().back(), "fine");
	EXPECT_TRUE(spWnd->ExecuteScript("fail"));
	EXPECT_TRUE(m_Env.Written("Syntax: ") || !m_Env.m_lConsole.empty());
	MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.CONSOLE");
	EXPECT_FALSE(spWnd->ExecuteScript("note fine"));
	EXPECT_FALSE(ExecuteConsoleScript("note fine"));
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_Env.m_spCon.Get()), "SYSTEM.CONSOLE");
}
