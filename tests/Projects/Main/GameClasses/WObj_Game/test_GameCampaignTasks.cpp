// The campaign's task chain: task keys, a new game from "GAME_START", the level's
// settings, a refused level change and the briefing window.
#include "CampaignSupport.h"

#include <gtest/gtest.h>

using namespace NCampaignTest;

namespace
{
// One child key of a task key under test. The loop below turns each entry into a registry key and
// gives it a "START" only when m_pStart is set.
struct CChild
{
	const char* m_pName;
	const char* m_pValue;
	const char* m_pStart; // a "START" child of the child, or null
};
} // namespace

// Each row builds a fresh key and parses it. The kind in the key's own value matches in any case
// ("fmv", "Briefing"). When the value names no kind, as with "x y", the first child decides:
// "CUTSCENE" before "LEVEL" gives type 3. The start is read beside the kind: "gate" from the key
// itself, "s2" from the child.
TEST_F(Campaign, TaskKeysParseByKindOrFirstChild)
{
	ASSERT_TRUE(Create());
	// 26 letters, 10 digits and 4 capitals: 40 characters, nine more than a parsed name holds, so
	// the expected name ends at the digit 4.
	const std::string Long40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
	const struct
	{
		const char* m_pValue;
		const char* m_pStart; // "START" of the key itself, or null
		std::vector<CChild> m_lChildren;
		int m_Type;
		const char* m_pName;
		const char* m_pStartWanted;
		const char* m_pLine; // a console line written, or null
	} lCases[] = {
		{"LEVEL level02", "gate", {}, 1, "level02", "gate", nullptr},
		{"level level03", nullptr, {}, 1, "level03", "", nullptr},
		{"Briefing brief01", nullptr, {}, 2, "brief01", "", nullptr},
		{"CUTSCENE cut01", nullptr, {}, 3, "cut01", "", nullptr},
		{"fmv intro", nullptr, {}, 4, "intro", "", nullptr},
		{"", nullptr, {{"LEVEL", "level02", "s2"}}, 1, "level02", "s2", nullptr},
		{"x y", nullptr, {{"BRIEFING", "brief01", nullptr}}, 2, "brief01", "", nullptr},
		{"", nullptr, {{"CUTSCENE", "cut01", nullptr}, {"LEVEL", "level01", nullptr}}, 3, "cut01", "", nullptr},
		{"", nullptr, {{"FMV", "intro", nullptr}}, 4, "intro", "", nullptr},
		{"", nullptr, {{"SCRIPT", "note \"s\"", nullptr}}, 5, "note \"s\"", "", nullptr},
		{"", nullptr, {{"BOGUS", "x", nullptr}}, 0, "", "", "ERROR: Unknown Gametask type"},
		{"nothing", nullptr, {}, 0, "", "", "ERROR: Error in exit key"},
	};
	for (const auto& Case : lCases)
	{
		spCRegistry spKey = new CRegistry_Dynamic;
		spKey->SetThisKey("TASK", Case.m_pValue);
		if (Case.m_pStart)
			spKey->AddKey("START", Case.m_pStart);
		for (const CChild& Child : Case.m_lChildren)
		{
			spCRegistry spChild = new CRegistry_Dynamic;
			spChild->SetThisKey(Child.m_pName, Child.m_pValue);
			if (Child.m_pStart)
				spChild->AddKey("START", Child.m_pStart);
			spKey->AddReg(spChild);
		}
		// Console lines pile up, so without this an error from an earlier row could satisfy a
		// later one.
		m_Con.m_lLines.clear();
		const CWObject_QuorvelGame::CParsedTask Task = m_pGame->ParseTaskKey(spKey);
		EXPECT_EQ(Task.m_Type, Case.m_Type) << Case.m_pValue;
		EXPECT_EQ(Text(Task.m_Name), Case.m_pName) << Case.m_pValue;
		EXPECT_EQ(Text(Task.m_Start), Case.m_pStartWanted) << Case.m_pValue;
		if (Case.m_pLine)
		{
			EXPECT_TRUE(m_Con.Has(Case.m_pLine)) << Case.m_pValue;
		}
	}

	// "SCRIPT" in the value runs at once and gives no task.
	m_spRec->m_lRun.clear();
	spCRegistry spScript = new CRegistry_Dynamic;
	spScript->SetThisKey("TASK", "script note \"ran\"");
	// The kind differs by place: here the script has already run and the type is 0, while the
	// "SCRIPT" child in the table gives type 5 with the script text as its name.
	EXPECT_EQ(m_pGame->ParseTaskKey(spScript).m_Type, 0);
	EXPECT_EQ(m_spRec->m_lRun, (std::vector<std::string>{"note ran"}));

	// Each text of a parsed task holds at most 31 characters.
	spCRegistry spLong = new CRegistry_Dynamic;
	spLong->SetThisKey("TASK", ("LEVEL " + Long40).c_str());
	EXPECT_EQ(Text(m_pGame->ParseTaskKey(spLong).m_Name), Long40.substr(0, 31));
}

// The client must exist before the new game starts, since the model and the music are checked in
// client 0's registries. m_iAnim1 carries the game type: 0 after creation, 1 once the campaign
// runs.
TEST_F(Campaign, NewGameStartsTheFirstTaskWithTheLevelSettings)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	EXPECT_EQ(S()->Object_Get(m_pGame->m_iObject)->m_iAnim1, 0);
	EXPECT_EQ(m_pGame->OnMessage(CWObject_Message(OBJMSG_QGAME_INITNEWGAME)), 1);
	EXPECT_EQ(Task(), "1 level01");
	EXPECT_EQ(m_pGame->m_iAnim1, 1);
	// Keep world: no world change, the level's settings in place.
	EXPECT_TRUE(m_spGame->m_lChanges.empty());
	EXPECT_EQ(Text(m_pGame->m_PlayerTemplate), "player_test");
	EXPECT_EQ(Text(m_spGame->Registry_GetClientVar(0)->GetValue("MODEL")), "player_test");
	const CRegistry* pMusic = m_spGame->Registry_GetClientNetReg(0, 0)->FindChild("MUSIC");
	ASSERT_TRUE(pMusic);
	EXPECT_EQ(pMusic->GetNumChildren(), 5);
	EXPECT_EQ(Text(pMusic->GetValue("AMBIENT")), "amb01");
	EXPECT_EQ(Text(pMusic->GetValue("DEATH")), "");
	EXPECT_EQ(Text(m_pGame->m_PendingGlow), "0,0");

	// Without "GAME_START" or with two children: the errors, no task change.
	Server()->FindChild("GAMEFLOW")->FindChild("GAME_START")->AddReg(Key("LEVEL", "level02"));
	// The three broken flows come in order of growing damage, because nothing is put back between
	// them: two children, no "GAME_START", no "GAMEFLOW". Only the last makes InitNewGame return
	// 0; the other two log their error and still return 1.
	EXPECT_EQ(m_pGame->InitNewGame(), 1);
	EXPECT_TRUE(m_Con.Has("ERROR: Error in \"GAME_START\" key, must have 1 child"));
	Server()->FindChild("GAMEFLOW")->DeleteKey("GAME_START");
	EXPECT_EQ(m_pGame->InitNewGame(), 1);
	EXPECT_TRUE(m_Con.Has("ERROR: No \"GAME_START\" specified in GAMEFLOW"));
	Server()->DeleteKey("GAMEFLOW");
	EXPECT_EQ(m_pGame->InitNewGame(), 0);
	EXPECT_TRUE(m_Con.Has("ERROR: No \"GAMEFLOW\" specified"));
	EXPECT_EQ(Task(), "1 level01");
}

// The overrides run on one game in sequence, so each expectation builds on the step before.
TEST_F(Campaign, MapOverridesPickTheLevelOrKeepTheGame)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	Server()->SetKey("GAMESTART_MAP_OVERRIDE", "dungeon");
	EXPECT_EQ(m_pGame->InitNewGame(), 1);
	// The override is compared with a level's map without regard to case: "dungeon" finds level03,
	// whose world is "Dungeon".
	EXPECT_EQ(Task(), "1 level03");
	Server()->SetKey("GAMESTART_MAP_OVERRIDE", "New_Map");
	EXPECT_EQ(m_pGame->InitNewGame(), 1);
	// "New_Map" picks nothing itself; level03 is what the previous override left.
	EXPECT_EQ(Task(), "1 level03");
	// A world that is no level: the game type goes to 0 and client 0's model is the
	// player override.
	Server()->SetKey("GAMESTART_MAP_OVERRIDE", "Elsewhere");
	// Must be set before InitNewGame, which copies it into the client's "MODEL".
	Server()->SetKey("GAMESTART_PLAYER_OVERRIDE", "player_other");
	EXPECT_EQ(m_pGame->InitNewGame(), 1);
	EXPECT_TRUE(m_Con.Has("WARNING: No level key with map \"Elsewhere\" was found in GAMEFLOW"));
	EXPECT_EQ(m_pGame->m_iAnim1, 0);
	EXPECT_EQ(Text(m_spGame->Registry_GetClientVar(0)->GetValue("MODEL")), "player_other");
}

TEST_F(Campaign, RefusedLevelChangeShowsTheErrorScreen)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	CQuorvelChar* pChar = AddClientEntry();
	// The test game still records the requested change but refuses it, so both the request and the
	// error path can be checked.
	m_spGame->m_bAcceptChange = false;
	const struct
	{
		const char* m_pLevel;
		const char* m_pAltMessage;
		const char* m_pAltTexture;
		const char* m_pChange;
		const char* m_pMessage;
		const char* m_pTexture;
	} lCases[] = {
		{"level02", nullptr, nullptr, "Level02.xw 2", "Level02 should be here...", "Default_Load"},
		{"level03", "Gone", "Broken_Load", "Dungeon.xw 2", "Gone", "Broken_Load"},
	};
	for (const auto& Case : lCases)
	{
		// The first row adds no keys and so shows the fallbacks: a message made from the world's
		// name, and "Default_Load".
		if (Case.m_pAltMessage)
		{
			Level(Case.m_pLevel)->AddKey("ALT_MESSAGE", Case.m_pAltMessage);
			Level(Case.m_pLevel)->AddKey("ALT_TEXTURE", Case.m_pAltTexture);
		}
		m_spGame->m_lChanges.clear();
		m_pGame->m_Task.m_Type = CWObject_QuorvelGame::TASK_LEVEL;
		// Type and node are set by hand, bypassing the parser. Execute needs both: a task without
		// its node does nothing.
		m_pGame->m_Task.m_spNode = Level(Case.m_pLevel);
		m_pGame->m_Task.Execute(false, false, false);
		EXPECT_EQ(m_spGame->m_lChanges, (std::vector<std::string>{Case.m_pChange}));
		EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_ERROR);
		EXPECT_EQ(ClientValue("ERROR_MSG"), Case.m_pMessage);
		EXPECT_EQ(ClientValue("ERROR_TEX"), Case.m_pTexture);
		EXPECT_EQ(ClientValue("ERROR_TYPE"), "1");
		EXPECT_EQ(Text(m_pGame->GetClientWindow(pChar)), "ERROR");
	}
	// Accepted, on a restart: flags 6 and state 0.
	m_spGame->m_bAcceptChange = true;
	m_spGame->m_lChanges.clear();
	// The second argument marks the restart and turns the flags from 2 into 6. The task is still
	// level03 from the last row, hence "Dungeon".
	m_pGame->m_Task.Execute(false, true, false);
	EXPECT_EQ(m_spGame->m_lChanges, (std::vector<std::string>{"Dungeon.xw 6"}));
	EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_INITIAL);
}

TEST_F(Campaign, BriefingAndVideoOpenTheirWindowInTheCampaignWorld)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	CQuorvelChar* pChar = AddClientEntry();
	m_pGame->m_Task.m_Type = CWObject_QuorvelGame::TASK_BRIEFING;
	m_pGame->m_Task.m_spNode = Server()->Find("GAMEFLOW\\BRIEFINGS\\brief01");
	m_pGame->m_Task.Execute(false, false, false);
	// A briefing asks for flags 6 even though no restart is passed, unlike a level.
	EXPECT_EQ(m_spGame->m_lChanges, (std::vector<std::string>{"Campaign.xw 6"}));
	EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_BRIEFING);
	EXPECT_EQ(Text(m_pGame->GetClientWindow(pChar)), "endlevel_fmv");
	EXPECT_EQ(ClientValue("WINDOW_INPUT"), "briefing_one:briefing_default_text");

	// In the world "Campaign" the screen fades in from black instead.
	m_spGame->m_lChanges.clear();
	// This name decides the branch: with another world current, the video would request
	// "Campaign.xw 6" as the briefing did.
	m_pGame->m_MapName = "Campaign";
	m_pGame->m_Task.m_Type = CWObject_QuorvelGame::TASK_VIDEO;
	m_pGame->m_Task.m_spNode = Server()->Find("GAMEFLOW\\FMV\\intro");
	m_pGame->m_Task.Execute(false, false, false);
	EXPECT_TRUE(m_spGame->m_lChanges.empty());
	EXPECT_EQ(ClientValue("WINDOW_INPUT"), "fmv_default_window:intro.bik");
	const CWObject_Quorvel::CClientData* pCD = CWObject_Quorvel::GetClientData(m_pGame);
	EXPECT_EQ(pCD->m_FadeStartColor.Get(), 0xFF000000u);
	EXPECT_EQ(pCD->m_FadeEndColor.Get(), 0x00000000u);

	// A client entering in state 4 gets the window too.
	m_pGame->SetClientWindow(pChar, CStr());
	// The window was emptied just before, so finding it again proves that this message set it.
	m_pGame->OnMessage(CWObject_Message(OBJMSG_QGAME_CLIENTENTERED, 0));
	EXPECT_EQ(Text(m_pGame->GetClientWindow(pChar)), "endlevel_fmv");
}

TEST_F(Campaign, MessageTableAnswers)
{
	ASSERT_TRUE(Create());
	MainGame()->SetKeyi("GAME_DIFFICULTY", 3);
	const struct
	{
		int m_Msg;
		mint m_Answer;
	} lCases[] = {
		{OBJMSG_QGAME_GETDIFFICULTY, 3},
		{OBJMSG_QGAME_NOEFFECT302, 1},
		{OBJMSG_QGAME_PLAYERDIED, 1},
		{OBJMSG_QGAME_MAYCONTINUE, 1},
		{OBJMSG_QGAME_CORPSEDURATION, 0},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(m_pGame->OnMessage(CWObject_Message(Case.m_Msg)), Case.m_Answer) << Case.m_Msg;
	// No task yet (game type 0): leaving the level goes back to the menu.
	m_spRec->m_lRun.clear();
	// The answer is 0 here because no task is running; with a level running, leaving it answers 1.
	// The order matters too: disconnect first, then the menu.
	EXPECT_EQ(m_pGame->OnMessage(CWObject_Message(OBJMSG_QGAME_LEVELEXIT)), 0);
	EXPECT_EQ(m_spRec->m_lRun, (std::vector<std::string>{"disconnect", "cg_menu menu"}));
}

TEST_F(Campaign, SpawnAtTheNamedStartElseAnyStart)
{
	ASSERT_TRUE(Create());
	CMat4Dfp32 None = m_pGame->GetSpawnPosition(nullptr, 0);
	// The literal is split after \xA7 because the following "cf80" are hex digits too and would be
	// read as part of the escape.
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80WARNING: No player start positions on map."));
	EXPECT_EQ(None.GetRow(3), CVec3Dfp32(0, 0, 0));

	S()->Object_SetName(S()->Object_Create_3("Info_Player_Start", NServerTest::At(100, 0, 0)), "gate");
	S()->Object_SetName(S()->Object_Create_3("Info_Player_Start", NServerTest::At(0, 100, 0)), "hall");
	m_pGame->m_StartPos = "HALL";
	// The name matches in any case, and the position is raised by 1: a start at height 0 spawns at
	// height 1. The fallback without starts stays at the origin, not raised.
	EXPECT_EQ(m_pGame->GetSpawnPosition(nullptr, 0).GetRow(3), CVec3Dfp32(0, 100, 1));
	m_pGame->m_StartPos = "nowhere";
	const CVec3Dfp32 Any = m_pGame->GetSpawnPosition(nullptr, 0).GetRow(3);
	EXPECT_TRUE(m_Con.Has("WARNING: No \"Info_Player_Start\" named \"nowhere\" was found."));
	// Which start is taken for an unknown name is left open, so either one passes.
	EXPECT_TRUE(Any == CVec3Dfp32(100, 0, 1) || Any == CVec3Dfp32(0, 100, 1));

	// A spawned character keeps its start in the progress.
	m_pGame->m_StartPos = "gate";
	m_pGame->OnCharSpawned(nullptr);
	EXPECT_EQ(Text(MainGame()->GetValue("STARTPOS")), "gate");
}
