// Leaving a campaign level: the next task, unlocked characters and game progress, the
// level-end save and the difficulty that forbids it, and the chain moving on once the
// screen is black.
#include "CampaignSupport.h"

#include <gtest/gtest.h>

using namespace NCampaignTest;

namespace
{
// Prepares a running level whose exit holds only what the test adds. The ASSERTs in StartLevel01
// leave just that helper, not the calling test.
class CampaignExit : public Campaign
{
public:
	// The object with level01 running (state 3) and its exit cleared.
	void StartLevel01()
	{
		S()->AddClient(0);
		ASSERT_TRUE(Create());
		ASSERT_EQ(m_pGame->InitNewGame(), 1);
		Tick();
		ASSERT_EQ(m_pGame->GetGameState(), QGAME_STATE_GAMEON);
		m_pGame->m_MapName = "Level01";
		CRegistry* pExit = Exit();
		// Emptying the exit drops the tasks and unlocks of the level data; the key is then named
		// again because Exit() finds it by that name.
		pExit->Clear();
		pExit->SetThisKey("EXIT", "");
	}
	// Looked up anew on each call, and null once a test has deleted the key.
	CRegistry* Exit() { return Level("level01")->FindChild("EXIT"); }
	void Difficulty(int _Level) { MainGame()->SetKeyi("GAME_DIFFICULTY", _Level); }
};
} // namespace

TEST_F(CampaignExit, TheLastTaskChildWinsAndTheExitRunsOnce)
{
	StartLevel01();
	Exit()->AddReg(Key("TASK", "LEVEL level02"));
	// Two TASK children with the same name are kept side by side; the later one, level03, decides.
	Exit()->AddReg(Key("TASK", "LEVEL level03"));
	EXPECT_EQ(m_pGame->OnMessage(CWObject_Message(OBJMSG_QGAME_LEVELEXIT)), 1);
	EXPECT_EQ(Task(), "1 level03");
	EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_LEVELENDED);
	EXPECT_EQ(Text(Server()->GetValue("GAMESTART_MAP_OVERRIDE")), "NEW_MAP");
	EXPECT_TRUE(m_pGame->m_bSaveRequested);
	// An exit under way is not run again.
	EXPECT_EQ(m_pGame->OnLevelExit(), 0);
	EXPECT_EQ(Task(), "1 level03");
}

TEST_F(CampaignExit, MissingExitOrNextTaskIsReported)
{
	StartLevel01();
	// The next level does not exist, so the exit gives up and the current task stays.
	Exit()->AddReg(Key("TASK", "LEVEL level99"));
	EXPECT_EQ(m_pGame->OnLevelExit(), 0);
	EXPECT_TRUE(m_Con.Has("ERROR: Couldn't find \"level99\""));
	EXPECT_EQ(Task(), "1 level01");

	// The failed exit does not count as under way; otherwise this second call would stop before it
	// looked for the key and reported it missing.
	Level("level01")->DeleteKey("EXIT");
	m_spRec->m_lRun.clear();
	EXPECT_EQ(m_pGame->OnLevelExit(), 0);
	EXPECT_TRUE(m_Con.Has("FATAL ERROR: No Exit key was found"));
	EXPECT_EQ(m_spRec->m_lRun, (std::vector<std::string>{"disconnect", "cg_menu menu"}));
}

// UNLOCKED is a list in which each entry follows a comma. Entries are compared whole: with ",ab,h"
// the "a" is not taken as present because of "ab" and is appended, giving ",ab,h,a". The hard-only
// "h" is added at difficulty 2 but not at 1.
TEST_F(CampaignExit, UnlockedCharactersAreMergedOnceEach)
{
	const struct
	{
		int m_Difficulty;
		const char* m_pBefore;
		const char* m_pAfter;
	} lCases[] = {
		{1, ",a", ",a"},
		{2, ",a", ",a,h"},
		{1, "", ",a"},
		{2, ",ab,h", ",ab,h,a"},
	};
	for (const auto& Case : lCases)
	{
		StartLevel01();
		Difficulty(Case.m_Difficulty);
		Options()->SetKey("UNLOCKED", Case.m_pBefore);
		Exit()->AddReg(Key("UNLOCK_CHAR", "a"));
		// The same character twice in one exit must still give one entry.
		Exit()->AddReg(Key("UNLOCK_CHAR", "a"));
		Exit()->AddReg(Key("UNLOCK_CHAR_HARDONLY", "h"));
		Exit()->AddReg(Key("TASK", "LEVEL level02"));
		ASSERT_EQ(m_pGame->OnLevelExit(), 1);
		// The exit only collects the unlocks; this call writes them to the options and empties the
		// pending list.
		m_pGame->MergeUnlocks();
		EXPECT_EQ(Text(Options()->GetValue("UNLOCKED")), Case.m_pAfter) << Case.m_Difficulty << Case.m_pBefore;
		EXPECT_EQ(Text(m_pGame->m_PendingUnlocks), "");
		// Each case needs a fresh server and campaign, so the fixture is rebuilt by hand. The last
		// SetUp is matched by the TearDown that the test framework runs.
		TearDown();
		SetUp();
	}
}

// The stored progress never falls: 12 stays 12 when the exit unlocks 10. An unlock of 25 counts as
// 26 at difficulty 3, so it lifts a missing value to 26, while 30 stays; at difficulty 2 it
// remains 25.
TEST_F(CampaignExit, GameProgressTakesTheLargerAndTheHardestEndingCounts)
{
	const struct
	{
		int m_Difficulty;
		int m_Before; // -1: no "PROGRESS" yet
		const char* m_pUnlock;
		int m_After;
	} lCases[] = {
		{3, -1, "25", 26},
		{2, -1, "25", 25},
		{3, 30, "25", 30},
		{1, 5, "10", 10},
		{1, 12, "10", 12},
		{3, 26, "25", 26},
	};
	for (const auto& Case : lCases)
	{
		StartLevel01();
		Difficulty(Case.m_Difficulty);
		Options()->DeleteKey("PROGRESS");
		if (Case.m_Before >= 0)
			Options()->SetKeyi("PROGRESS", Case.m_Before);
		Exit()->AddReg(Key("UNLOCK_GAME", Case.m_pUnlock));
		Exit()->AddReg(Key("TASK", "LEVEL level02"));
		ASSERT_EQ(m_pGame->OnLevelExit(), 1);
		EXPECT_EQ(Options()->GetValuei("PROGRESS"), Case.m_After) << Case.m_Difficulty << " " << Case.m_Before;
		TearDown();
		SetUp();
	}
}

TEST_F(CampaignExit, LevelEndSavesForTheNextLevelThenItStartsOnBlack)
{
	// The save is made for the level the exit leads to (the task a load resumes);
	// a briefing next saves nothing.
	const struct
	{
		const char* m_pNext;
		std::vector<std::string> m_lSaves;
		int m_State;
		const char* m_pChange;
	} lCases[] = {
		{"LEVEL level02", {"Second Hall"}, QGAME_STATE_GAMEON, "Level02.xw 2"},
		{"BRIEFING brief01", {}, QGAME_STATE_BRIEFING, "Campaign.xw 6"},
	};
	for (const auto& Case : lCases)
	{
		StartLevel01();
		AddString("SAVE_LEVEL02", "Second Hall");
		Exit()->AddReg(Key("TASK", Case.m_pNext));
		ASSERT_EQ(m_pGame->OnLevelExit(), 1);
		// One tick makes the requested save, while the world change still waits for the fade.
		Tick();
		EXPECT_EQ(m_spGame->m_lSaves, Case.m_lSaves) << Case.m_pNext;
		EXPECT_EQ(m_spRec->Named("cg_dialog").size(), Case.m_lSaves.size());
		// The request must be cleared only in the case where a save was made.
		EXPECT_FALSE(m_pGame->m_bSaveRequested && !Case.m_lSaves.empty());
		// The fade to black takes one second; then the next task starts.
		EXPECT_TRUE(m_spGame->m_lChanges.empty());
		// The limit of 30 ticks turns a fade that never ends into a failed check instead of an
		// endless loop.
		for (int i = 0; i < 30 && m_pGame->GetGameState() == QGAME_STATE_LEVELENDED; i++)
			Tick();
		EXPECT_EQ(m_pGame->GetGameState(), Case.m_State) << Case.m_pNext;
		EXPECT_EQ(m_spGame->m_lChanges, (std::vector<std::string>{Case.m_pChange}));
		// Starting the next task must not save a second time.
		EXPECT_EQ(m_spGame->m_lSaves, Case.m_lSaves);
		TearDown();
		SetUp();
	}
}

TEST_F(CampaignExit, HardestDifficultyNeverSavesAndMergesAtTheLevelEnd)
{
	StartLevel01();
	AddString("SAVE_LEVEL01", "First Hall");
	AddString("SAVE_LEVEL02", "Second Hall");
	// At difficulty 4 the exit still sets the save request. The next tick then writes no save but
	// merges the unlocks, so the character is kept anyway.
	Difficulty(4);
	Options()->SetKey("UNLOCKED", "");
	Exit()->AddReg(Key("UNLOCK_CHAR", "z"));
	Exit()->AddReg(Key("TASK", "LEVEL level02"));
	ASSERT_EQ(m_pGame->OnLevelExit(), 1);
	// The exit rebuilt "MAIN_GAME": the difficulty stays.
	EXPECT_EQ(MainGame()->GetValuei("GAME_DIFFICULTY"), 4);
	EXPECT_TRUE(m_pGame->m_bSaveRequested);
	Tick();
	EXPECT_TRUE(m_spGame->m_lSaves.empty());
	EXPECT_EQ(Text(Options()->GetValue("UNLOCKED")), ",z");
	// Nor does the save command.
	CQuorvelChar* pChar = AddClientEntry();
	CCmd Cmd;
	Cmd.m_Cmd = QGAME_CMD_SAVE;
	Cmd.m_Size = 0;
	EXPECT_TRUE(m_pGame->OnClientCommand(pChar, Cmd));
	EXPECT_TRUE(m_spGame->m_lSaves.empty());
	EXPECT_TRUE(m_spRec->Named("cg_dialog").empty());

	// One step down the same command saves under the level's save name.
	Difficulty(3);
	EXPECT_TRUE(m_pGame->OnClientCommand(pChar, Cmd));
	// The command uses the name of the map being played, Level01, although the exit has already
	// chosen level02.
	EXPECT_EQ(m_spGame->m_lSaves, (std::vector<std::string>{"First Hall"}));
}

TEST_F(CampaignExit, SavesAreOffWithDisableSaveOrWithoutAName)
{
	StartLevel01();
	// SaveGame returns 1 even when it saves nothing, so the list of saves is what tells.
	EXPECT_EQ(m_pGame->SaveGame(CStr()), 1);
	Game()->SetKeyi("DISABLESAVE", 1);
	EXPECT_EQ(m_pGame->SaveGame(CStr("Name")), 1);
	EXPECT_TRUE(m_spGame->m_lSaves.empty());
	Game()->SetKeyi("DISABLESAVE", 0);
	EXPECT_EQ(m_pGame->SaveGame(CStr("Name")), 1);
	EXPECT_EQ(m_spGame->m_lSaves, (std::vector<std::string>{"Name"}));
}
