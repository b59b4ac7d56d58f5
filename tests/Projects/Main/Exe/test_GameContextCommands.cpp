// The game context's console commands, the queued starts and the game flow.
#include "GameContextMainSupport.h"

#include "MFile_DiskUtil.h"
#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace
{
namespace fs = std::filesystem;
using NGameTest::GameContextMain;

// Names the level "Level01" in one place and "LEVEL01" in the other, so a start from it also
// relies on the lookup ignoring letter case. It holds both a map and a player, the two values a
// campaign start takes from a level.
const char* const GOOD_FLOW = "*GAME_START\n{\n\t*LEVEL Level01\n}\n*LEVELS\n{\n\t*LEVEL01\n\t{\n\t\t*MAP base\n\t\t*PLAYER hero_knight\n\t}\n}\n";

TEST_F(GameContextMain, RegistersTheTwelveCommandsWithTheirSyntax)
{
	NewGame();
	const char* const lSyntax[] = {"setloadingtexture<str_expr>", "deletegame<str_expr>", "deleteprofile<str_expr>",
		"initnewgame<str_expr>", "restartlevel<i_expr>", "initarena<str_expr>", "initsurvival<str_expr>",
		"uniquepads<i_expr>", "safearea", "pauseai<i_expr>", "endbriefing", "skipsave"};
	const TList_Vector<CStr>& lCommands = m_Env.m_spCon->GetCommandList();
	for (const char* pSyntax : lSyntax)
	{
		bool bFound = false;
		for (int i = 0; i < lCommands.Len(); i++)
		{
			const std::string Entry = lCommands[i].Str();
			const size_t Comma = Entry.find(',');
			// "name,<colour codes>syntax".
			const std::string Syntax = pSyntax;
			// The entry must end with the syntax, and the syntax must begin with the entry's name.
			// For "uniquepads" the comma is at 10, so the first ten characters of both are
			// compared. Without the second half, a command whose syntax merely ends in "safearea"
			// would pass for "safearea".
			if (Comma != std::string::npos && Entry.size() >= Syntax.size() &&
				Entry.compare(Entry.size() - Syntax.size(), Syntax.size(), Syntax) == 0 &&
				Syntax.compare(0, Comma, Entry, 0, Comma) == 0)
				bFound = true;
		}
		EXPECT_TRUE(bFound) << pSyntax << " in " << (lCommands.Len() ? lCommands[0].Str() : "");
	}
	// The small settings.
	Con("uniquepads 3");
	// The argument is reduced to a flag: 3 is stored as 1.
	EXPECT_EQ(Q()->m_bUniquePads, 1);
	Con("uniquepads 0");
	EXPECT_EQ(Q()->m_bUniquePads, 0);
	Con("safearea");
	// This command takes no argument and flips its flag, so the second call turns it off again.
	EXPECT_EQ(Q()->m_bSafeArea, 1);
	Con("safearea");
	EXPECT_EQ(Q()->m_bSafeArea, 0);
	// Without a server the messages go nowhere.
	Con("pauseai 1");
	Con("skipsave");
	EXPECT_TRUE(CQuorvelTestServer::ms_lGameMessages.empty());
	// Nor with a server whose world holds no game-control object.
	GC()->InitServer(0, "");
	// Asserted so that the empty list below is down to the absent game object and not to an absent
	// server.
	ASSERT_TRUE(GC()->m_spServer);
	Con("pauseai 1");
	Con("skipsave");
	EXPECT_TRUE(CQuorvelTestServer::ms_lGameMessages.empty());
}

TEST_F(GameContextMain, ANewContextStartsEmpty)
{
	CTestQuorvelContext* p = NewGame();
	// 0x3F8 has bits 3 to 9 set and the low bits clear. The low two bits hold the boot menu
	// request, so a new context starts with no request.
	EXPECT_EQ(p->m_BootFlags, 0x3F8u);
	EXPECT_EQ(p->m_PendingStart, 0);
	EXPECT_EQ(p->m_LoadingKind, 0);
	EXPECT_EQ(Handshake(), std::make_pair(0, 0));
	EXPECT_EQ(p->m_LoadingTexture.Len(), 0);
	EXPECT_FALSE(p->m_spSurvivalTextures);
}

TEST_F(GameContextMain, InitNewgameReportsEachGameFlowFault)
{
	struct
	{
		const char* m_pFlow; // null: no file
		const char* m_pLine;
		// Only the last row queues a start: a level without a player is reported, but runs with
		// the default player. The rows follow the order of the checks, each flow getting a little
		// further than the one before.
		int m_Pending;
	} lCases[] = {
		{nullptr, "ERROR: No \"GAME_START\" specified in GAMEFLOW", 0},
		{"*LEVELS\n{\n}\n", "ERROR: No \"GAME_START\" specified in GAMEFLOW", 0},
		{"*GAME_START\n{\n\t*LEVEL Level01\n\t*LEVEL Level02\n}\n", "ERROR: Error in \"GAME_START\" key, must have 1 child", 0},
		{"*GAME_START\n{\n\t*MOVIE intro\n}\n", "ERROR: Must start with a level", 0},
		{"*GAME_START\n{\n\t*LEVEL Level01\n}\n", "ERROR: No \"LEVELS\" key specified in GAMEFLOW", 0},
		{"*GAME_START\n{\n\t*LEVEL Level01\n}\n*LEVELS\n{\n\t*LEVEL02\n\t{\n\t\t*MAP base\n\t}\n}\n", "ERROR: Can't find level", 0},
		{"*GAME_START\n{\n\t*LEVEL \"\"\n}\n*LEVELS\n{\n\t*LEVEL01\n\t{\n\t\t*MAP base\n\t}\n}\n", "ERROR: Can't find level", 0},
		{"*GAME_START\n{\n\t*LEVEL Level01\n}\n*LEVELS\n{\n\t*LEVEL01\n\t{\n\t\t*PLAYER hero\n\t}\n}\n",
			"ERROR: No \"MAP\" specified in \"Level01\"", 0},
		{"*GAME_START\n{\n\t*LEVEL Level01\n}\n*LEVELS\n{\n\t*LEVEL01\n\t{\n\t\t*MAP base\n\t}\n}\n",
			"ERROR: No \"PLAYER\" specified in \"Level01\"", 3},
	};
	for (auto& c : lCases)
	{
		// Clears the flow of the previous case, so that the row with a null flow really runs
		// without a file.
		fs::remove(Data() + "Registry/GameFlow.xrg");
		if (c.m_pFlow)
			WriteGameFlow(c.m_pFlow);
		NewGame();
		// Cleared after the context is made, so the lines found below come from the command alone.
		m_Env.m_lConsole.clear();
		Con("initnewgame \"\"");
		EXPECT_TRUE(ConsoleHas(c.m_pLine)) << c.m_pLine;
		EXPECT_EQ(Q()->m_PendingStart, c.m_Pending) << c.m_pLine;
		if (!c.m_pFlow)
		{
			bool bCantRead = false;
			// The path in the middle depends on the temporary folder, so only the start of the
			// line and the file name are matched.
			for (const std::string& Line : m_Env.m_lConsole)
				bCantRead |= Line.find("Can't find (or read) (") == 0 && Line.find("GameFlow.xrg)") != std::string::npos;
			EXPECT_TRUE(bCantRead);
		}
		if (c.m_Pending)
		{
			// The flow named no player, so the default model is expected, together with the map
			// that the flow did name.
			EXPECT_EQ(std::string(Q()->m_PlayerModel.Str()), "player_quorvel0");
			EXPECT_EQ(std::string(Q()->m_MapName.Str()), "base");
		}
	}
	// The good flow queues its first level with its player.
	WriteGameFlow(GOOD_FLOW);
	// A fresh context, so the 3 below cannot be left over from the last row of the table.
	NewGame();
	Con("initnewgame \"\"");
	EXPECT_EQ(Q()->m_PendingStart, 3);
	EXPECT_EQ(std::string(Q()->m_PlayerModel.Str()), "hero_knight");
	EXPECT_EQ(std::string(Q()->m_MapName.Str()), "base");

	// The same keys may sit under a GAMEFLOW directory.
	WriteGameFlow(std::string("*GAMEFLOW\n{\n") + GOOD_FLOW + "}\n");
	NewGame();
	Con("initnewgame \"\"");
	EXPECT_EQ(Q()->m_PendingStart, 3);
	EXPECT_EQ(std::string(Q()->m_PlayerModel.Str()), "hero_knight");
}

TEST_F(GameContextMain, InitNewgameWithAMap)
{
	struct
	{
		// The argument is "map;player". The player part may be absent, and "x" is not taken as
		// one: both give the default model. The extension may be given in either case, so
		// "base.XW" queues like "base".
		const char* m_pArg;
		int m_Pending;
		const char* m_pPlayer;
		const char* m_pMissing; // the end of the "dosn't exist." line, or null
	} lCases[] = {
		{"base", 3, "player_quorvel0", nullptr},
		{"base;x", 3, "player_quorvel0", nullptr},
		{"base;hero_knight", 3, "hero_knight", nullptr},
		{"base.XW", 3, "player_quorvel0", nullptr},
		{"nowhere", 0, nullptr, "Worlds\\nowhere.xw dosn't exist."},
		{"nowhere.xw;hero", 0, nullptr, "Worlds\\nowhere.xw dosn't exist."},
	};
	for (auto& c : lCases)
	{
		NewGame();
		m_Env.m_lConsole.clear();
		Con(std::string("initnewgame \"") + c.m_pArg + "\"");
		EXPECT_EQ(Q()->m_PendingStart, c.m_Pending) << c.m_pArg;
		if (c.m_pPlayer)
		{
			EXPECT_EQ(std::string(Q()->m_PlayerModel.Str()), c.m_pPlayer) << c.m_pArg;
		}
		if (c.m_pMissing)
		{
			bool bFound = false;
			for (const std::string& Line : m_Env.m_lConsole)
			{
				const std::string End = c.m_pMissing;
				// The line must be longer than the expected ending because a folder comes before
				// it. A doubled ".xw.xw" would show the extension being added to a name that had
				// one, as "nowhere.xw;hero" could cause. The last six characters of Data() are
				// left out of the folder comparison.
				bFound |= Line.size() > End.size() && Line.compare(Line.size() - End.size(), End.size(), End) == 0 &&
					Line.find(".xw.xw") == std::string::npos && Line.find(Data().substr(0, Data().size() - 6)) != std::string::npos;
			}
			EXPECT_TRUE(bFound) << c.m_pArg;
		}
		// The writes of the queueing.
		EXPECT_EQ(GameKey("GAMETYPE"), "1");
		// Checked for each row, so these keys and the handshake are written even when the world is
		// missing and nothing is queued.
		EXPECT_EQ(GameKey("GameClass"), "QuorvelGame");
		EXPECT_EQ(Handshake(), std::make_pair(1, 0));
		EXPECT_EQ(Q()->Count("splitscreen 1"), 1);
	}
}

TEST_F(GameContextMain, ACampaignStartWritesItsKeysAndInitialisesTheGame)
{
	NewGame();
	// Plants old progress, so that the start has something to wipe.
	GC()->m_spGameReg->SetKey("MAIN_GAME", "1");
	Con("initnewgame \"base;hero_knight\"");
	// The command only queues the start; the next frame carries it out.
	Frames(1);
	ASSERT_TRUE(GameServer());
	EXPECT_EQ(Q()->m_PendingStart, 0);
	// The old progress is gone: "MAIN_GAME" is the campaign's fresh one.
	EXPECT_EQ(GameKey("MAIN_GAME"), "");
	// GameKey gives "" for a missing key too, so Find is needed to show that the new campaign has
	// really written its progress. The same holds for "LOADING" below.
	EXPECT_NE(GC()->m_spGameReg->Find("MAIN_GAME\\LEVEL_START"), nullptr);
	EXPECT_EQ(GameKey("LOADING"), "");
	EXPECT_NE(GC()->m_spGameReg->Find("LOADING"), nullptr);
	EXPECT_EQ(ServerKey("GAMESTART_MAP_OVERRIDE"), "base");
	EXPECT_EQ(ServerKey("GAMESTART_PLAYER_OVERRIDE"), "hero_knight");
	EXPECT_EQ(ClientVar(0, "MODEL"), "hero_knight");
	EXPECT_EQ(Option("CONTROLLER_TYPE"), "0");
	// A world given by bare name is changed to with flags 0; a full path gets other flags, as the
	// survival test shows.
	EXPECT_EQ(CQuorvelTestServer::ms_lChanges, (std::vector<std::pair<std::string, int>>{{"base", 0}}));
	EXPECT_EQ(std::count(CQuorvelTestServer::ms_lGameMessages.begin(), CQuorvelTestServer::ms_lGameMessages.end(), 323), 1);
	for (const char* pLine : {"cg_menu \"\"", "stream_stop 1", "deferredscript \"option_update\""})
		EXPECT_GE(Q()->Count(pLine), 1) << pLine;
	EXPECT_FALSE(ConsoleHas("ERROR: Couldn't initialize game"));

	// A game object that refuses is reported: the campaign refuses without a game flow.
	GameServer()->Registry_GetServer()->DeleteKey("GAMEFLOW");
	Con("initnewgame \"base\"");
	Frames(1);
	// The line was absent just above, so it can only come from this second start.
	EXPECT_TRUE(ConsoleHas("ERROR: Couldn't initialize game"));
}

TEST_F(GameContextMain, TheQueueHoldsOneStartAndTheLatestWins)
{
	NewGame();
	// Queued as start 1 and not run, since no frame follows before the campaign start is asked
	// for.
	GC()->Command_ChangeMap("base", "");
	EXPECT_EQ(Q()->m_PendingStart, 1);
	EXPECT_EQ(Q()->m_bLevelStartPending, 1);
	Con("initnewgame \"base;hero_knight\"");
	// The campaign start overwrites the queued map change instead of lining up behind it.
	EXPECT_EQ(Q()->m_PendingStart, 3);
	Frames(1);
	EXPECT_EQ(Q()->m_PendingStart, 0);
	EXPECT_EQ(ServerKey("GAMESTART_PLAYER_OVERRIDE"), "hero_knight");
	// Only the campaign start changed the world.
	EXPECT_EQ(CQuorvelTestServer::ms_lChanges.size(), 1u);
	// Two more frames would bring out the replaced map change if it had been kept somewhere.
	Frames(2);
	EXPECT_EQ(CQuorvelTestServer::ms_lChanges.size(), 1u);
}

TEST_F(GameContextMain, AMapChangeRunsOnTheNextRefresh)
{
	NewGame();
	Con("initnewgame \"base\"");
	ASSERT_TRUE(UntilInGame());
	// Forgets the 323 of the campaign start, so the single one expected below belongs to the map
	// change.
	CQuorvelTestServer::ms_lGameMessages.clear();
	GC()->Command_ChangeMap("Worlds\\base.xw", "");
	EXPECT_EQ(std::string(Q()->m_LoadingTexture.Str()), "DEFAULT");
	// The game's context has its own m_LoadingTexture, which hides the engine's field of the same
	// name; the qualified name reaches the engine's. That one holds the bare world name, with
	// folder and extension removed, while the game's own falls back to "DEFAULT".
	EXPECT_EQ(std::string(GC()->CGameContext::m_LoadingTexture.Str()), "base");
	Frames(1);
	EXPECT_EQ(Q()->m_bLevelStartPending, 0);
	EXPECT_EQ(ServerKey("GAMESTART_MAP_OVERRIDE"), "base");
	EXPECT_EQ(CQuorvelTestServer::ms_lGameMessages, (std::vector<int>{323}));
	// The engine's map command starts a campaign instead.
	GC()->Command_Map("base");
	// Command_Map queues start 3, the campaign, where Command_ChangeMap queued start 1.
	EXPECT_EQ(Q()->m_PendingStart, 3);
	EXPECT_EQ(GameKey("GameClass"), "QuorvelGame");
}

TEST_F(GameContextMain, RestartLevelWritesTheOverrideAndInitialisesTheGame)
{
	NewGame();
	Con("restartlevel 1");
	// With no server there is no registry to write the override to, so the command reports that
	// and then the failed initialisation.
	EXPECT_TRUE(ConsoleHas("Error: CGameContextQuorvel::Con_RestartLevel() No server reg"));
	EXPECT_TRUE(ConsoleHas("ERROR: Couldn't initialize game"));

	Con("initnewgame \"base\"");
	ASSERT_TRUE(UntilInGame());
	struct
	{
		// Any argument but 0 restarts from the checkpoint, which is why 7 behaves like 1; 0
		// restarts the map.
		int m_Arg;
		const char* m_pOverride; // as the campaign leaves it: it marks a level restart it took
	} lCases[] = {{1, "RESTART_CHECKPOINT"}, {0, "MAP_RESTARTED"}, {7, "RESTART_CHECKPOINT"}};
	for (auto& c : lCases)
	{
		CQuorvelTestServer::ms_lGameMessages.clear();
		CQuorvelTestServer::ms_lGameParams.clear();
		// Both flags are set to the opposite of what is expected, so the check of (1, 0) fails
		// unless the command writes both.
		Q()->m_bBriefingPending = 0;
		Q()->m_bLoadingHold = 1;
		Con("restartlevel " + std::to_string(c.m_Arg));
		EXPECT_EQ(ServerKey("GAMESTART_MAP_OVERRIDE"), c.m_pOverride);
		// No frame has run since the command, so the restart initialises the game at once and is
		// not queued.
		EXPECT_EQ(CQuorvelTestServer::ms_lGameMessages, (std::vector<int>{323}));
		EXPECT_EQ(Handshake(), std::make_pair(1, 0));
		EXPECT_EQ(Q()->m_bLevelStartPending, 1);
		EXPECT_EQ(GameKey("GAMETYPE"), "1");
	}
	// The AI pause and the skipped save reach the game object.
	CQuorvelTestServer::ms_lGameMessages.clear();
	CQuorvelTestServer::ms_lGameParams.clear();
	Con("pauseai 1");
	Con("pauseai 0");
	Con("skipsave");
	EXPECT_EQ(CQuorvelTestServer::ms_lGameMessages, (std::vector<int>{329, 329, 308}));
	// Pairs with the ids above: the two 329 carry the argument of "pauseai", 1 and then 0, and the
	// 308 of "skipsave" carries 0.
	EXPECT_EQ(CQuorvelTestServer::ms_lGameParams, (std::vector<int>{1, 0, 0}));
}

// A queued map change that leaves no server (the world does not exist and none ran, or
// the world change failed and disconnected) is reported and starts no game object; the
// queue is empty afterwards.
TEST_F(GameContextMain, AMapChangeThatLeavesNoServerIsReported)
{
	const char* const pFatal = "FATAL ERROR: (CGameContextQuorvel::Command_ChangeMap) No server registry";
	struct
	{
		// The first case has no server from the start; the second has one running and loses it
		// when the world change throws.
		bool m_bInGame;
		int m_Throw;
		const char* m_pWorld;
		const char* m_pCause;
	} lCases[] = {
		{false, 0, "nosuchworld", "World doesn't exist: nosuchworld.xw"},
		{true, 1, "base", "Corrupted app in CGameContext::Command_ChangeMap"},
	};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pWorld);
		// The corruption marks outlast a context, so both are cleared before each case and again
		// after the loop.
		CDiskUtil::RemoveCorrupt(3);
		NewGame();
		if (c.m_bInGame)
		{
			Con("initnewgame \"base\"");
			ASSERT_TRUE(UntilInGame());
		}
		ASSERT_EQ(bool(GC()->m_spServer), c.m_bInGame);
		m_Env.m_lConsole.clear();
		CQuorvelTestServer::ms_lGameMessages.clear();
		GC()->Command_ChangeMap(c.m_pWorld, "");
		// Armed only now, because the campaign start above needs a working world change.
		// Command_ChangeMap has merely queued, so the throw strikes in the frame below.
		CQuorvelTestServer::ms_Throw = c.m_Throw;
		Frames(1);
		// Switched off at once, so that neither the later frames nor the next case inherit the
		// failure.
		CQuorvelTestServer::ms_Throw = 0;
		EXPECT_TRUE(ConsoleHas(c.m_pCause));
		EXPECT_TRUE(ConsoleHas(pFatal));
		EXPECT_FALSE(GC()->m_spServer);
		EXPECT_EQ(Q()->m_PendingStart, 0);
		EXPECT_EQ(Q()->m_bLevelStartPending, 0);
		EXPECT_TRUE(CQuorvelTestServer::ms_lGameMessages.empty()); // no 323
		// The frames after it run on without a game.
		Frames(2);
		// The lost server must not come back by itself once the queue is empty.
		EXPECT_FALSE(GC()->m_spServer);
	}
	CDiskUtil::RemoveCorrupt(3);
}

TEST_F(GameContextMain, AFailingStartMarksTheDataAndDisconnects)
{
	struct
	{
		// The file exception (2) leaves mark 2 and no application line; the general one (1) leaves
		// mark 1 and the line.
		int m_Throw;
		int m_Mark;
		bool m_bAppLine;
	} lCases[] = {{2, 2, false}, {1, 1, true}};
	for (auto& c : lCases)
	{
		CDiskUtil::RemoveCorrupt(3);
		NewGame();
		m_Env.m_lConsole.clear();
		Con("initnewgame \"base\"");
		CQuorvelTestServer::ms_Throw = c.m_Throw;
		Frames(1);
		CQuorvelTestServer::ms_Throw = 0;
		// Only the two low marks are compared, so other bits of the value cannot disturb the
		// result.
		EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, c.m_Mark);
		EXPECT_EQ(ConsoleHas("Corrupted app in CGameContextQuorvel::Con_InitNewgame"), c.m_bAppLine);
		EXPECT_FALSE(GC()->m_spServer);
		EXPECT_EQ(Q()->m_PendingStart, 0);
	}
	CDiskUtil::RemoveCorrupt(3);
}

TEST_F(GameContextMain, SurvivalQueuesAndStartsOnTheMap)
{
	NewGame();
	// The survival start takes the first client's model from this key.
	GC()->m_spGameReg->SetKey("SURVIVALCHAR", "player_survivor");
	Con("initsurvival \"base\"");
	EXPECT_EQ(Q()->m_PendingStart, 4);
	// The reverse of a campaign start, which leaves (1, 0): survival holds the loading and awaits
	// no briefing.
	EXPECT_EQ(Handshake(), std::make_pair(0, 1));
	EXPECT_EQ(GameKey("GAMETYPE"), "3");
	EXPECT_EQ(GameKey("GameClass"), "QuorvelSurvival");
	// The bare map name gets the prefix "cd_" here, unlike in a plain map change.
	EXPECT_EQ(std::string(GC()->CGameContext::m_LoadingTexture.Str()), "cd_base");
	// The map has no texture file beside it: no container, and no damaged-data mark.
	EXPECT_FALSE(Q()->m_spSurvivalTextures);
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 0);
	Frames(1);
	EXPECT_EQ(ClientVar(0, "MODEL"), "player_survivor");
	EXPECT_EQ(ClientVar(0, "SURVIVALTYPE"), "1");
	EXPECT_EQ(Option("CONTROLLER_TYPE"), "0");
	EXPECT_EQ(Q()->Count("sv_game \"QuorvelSurvival\""), 1);
	EXPECT_EQ(Q()->Count("deferredscript option_update"), 1);
	EXPECT_EQ(CQuorvelTestServer::ms_lChanges, (std::vector<std::pair<std::string, int>>{{"base", 0}}));
	EXPECT_EQ(std::count(CQuorvelTestServer::ms_lGameMessages.begin(), CQuorvelTestServer::ms_lGameMessages.end(), 323), 1);
}

TEST_F(GameContextMain, SurvivalOnAFullPath)
{
	// A full path is one the file layer takes as absolute, in either separator.
	const std::string World = Data() + "WORLDS/base.XW";
	std::string Backslashed = World;
	// The name is given with forward slashes, but the server is expected to receive it with
	// backslashes throughout.
	std::replace(Backslashed.begin(), Backslashed.end(), '/', '\\');
	NewGame();
	Con("initsurvival \"" + World + "\"");
	Frames(1);
	ASSERT_EQ(CQuorvelTestServer::ms_lChanges.size(), 1u);
	// A full path is passed on with flags 0x10, where the bare name "base" gave 0.
	EXPECT_EQ(CQuorvelTestServer::ms_lChanges[0], std::make_pair(Backslashed, 0x10));
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 0);

	// A missing full path is refused before the world changes.
	CQuorvelTestServer::ms_lChanges.clear();
	NewGame();
	Con("initsurvival \"" + Data() + "WORLDS/gone.XW\"");
	Frames(1);
	// The list was emptied after the good start, so any entry would show that the missing file got
	// as far as the server.
	EXPECT_TRUE(CQuorvelTestServer::ms_lChanges.empty());
	bool bLine = false;
	for (const std::string& Line : m_Env.m_lConsole)
		bLine |= Line.find("Couldn't initialize a survival game with map: ") == 0 &&
			Line.find("gone.XW (it doesn't exist)") != std::string::npos;
	EXPECT_TRUE(bLine);
	// A missing world counts as damaged data, mark 2, the same as a file exception during the
	// change.
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 2);
	EXPECT_FALSE(GC()->m_spServer);
	CDiskUtil::RemoveCorrupt(3);

}

TEST_F(GameContextMain, ArenaStartsAtOnceWithTwoPlayers)
{
	NewGame();
	// Only the first player's model is given, so the second client has to fall back to the default
	// model checked below.
	GC()->m_spGameReg->SetKey("ARENACHAR1", "player_red");
	Con("initarena \"base\"");
	// Nothing is queued and no frame is run in this test: the whole arena start happens inside the
	// command.
	EXPECT_EQ(Q()->m_PendingStart, 0);
	// Pads 0 to 3 are first set to -1, and only then are pads 0 and 1 given to players 0 and 1.
	// The order matters, as the clearing would otherwise undo the new mappings.
	EXPECT_EQ(m_Profile.m_pPads->m_lMappings,
		(std::vector<std::pair<int, int>>{{0, -1}, {1, -1}, {2, -1}, {3, -1}, {0, 0}, {1, 1}}));
	EXPECT_EQ(GameKey("GAMETYPE"), "2");
	EXPECT_EQ(GameKey("GameClass"), "QuorvelArena");
	EXPECT_EQ(Q()->m_bArena, 1);
	EXPECT_EQ(Handshake(), std::make_pair(0, 1));
	ASSERT_TRUE(GC()->m_spServer);
	EXPECT_EQ(GC()->m_lspClients.Len(), 2);
	EXPECT_EQ(ClientVar(0, "MODEL"), "player_red");
	EXPECT_EQ(ClientVar(1, "MODEL"), "player_ul_jorvurank6");
	EXPECT_EQ(Option("CONTROLLER_TYPE"), "2");
	EXPECT_EQ(Q()->Count("splitscreen 2"), 1);
	EXPECT_EQ(Q()->Count("sv_game \"QuorvelArena\""), 1);
	EXPECT_EQ(CQuorvelTestServer::ms_lChanges, (std::vector<std::pair<std::string, int>>{{"base", 0}}));
	EXPECT_EQ(std::count(CQuorvelTestServer::ms_lGameMessages.begin(), CQuorvelTestServer::ms_lGameMessages.end(), 323), 1);

	// A failing arena start marks the application.
	CDiskUtil::RemoveCorrupt(3);
	NewGame();
	// Set before the command, because the arena changes the world at once and not in a later
	// frame.
	CQuorvelTestServer::ms_Throw = 1;
	Con("initarena \"base\"");
	CQuorvelTestServer::ms_Throw = 0;
	EXPECT_TRUE(ConsoleHas("Corrupted app in CGameContextQuorvel::Con_InitArena"));
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1);
	CDiskUtil::RemoveCorrupt(3);
}

TEST_F(GameContextMain, TheBootMenuRequestRunsOnceInGame)
{
	NewGame();
	// Turns 0x3F8 into 0x3FA, which asks for the menu.
	Q()->m_BootFlags |= 2;
	Con("initnewgame \"base\"");
	ASSERT_TRUE(UntilInGame());
	// Gives the request time to run, and a second frame in which a repeated one would raise the
	// counts above 1.
	Frames(2);
	EXPECT_EQ(Q()->Count("showbootscreen 0"), 1);
	EXPECT_EQ(Q()->Count("deferredscript \"cg_menu \\\"menu\\\"\""), 1);
	// The two request bits are cleared once handled; this is what keeps the menu from being opened
	// again.
	EXPECT_EQ(Q()->m_BootFlags & 3u, 0u);

	// Request 1 asks for the intro instead.
	NewGame();
	// Clears both request bits before setting the lower one, giving 0x3F9 from a fresh context.
	Q()->m_BootFlags = (Q()->m_BootFlags & ~3u) | 1u;
	Con("initnewgame \"base\"");
	ASSERT_TRUE(UntilInGame());
	Frames(2);
	EXPECT_EQ(Q()->Count("deferredscript \"cg_menu \\\"intro\\\"\""), 1);
	EXPECT_EQ(Q()->Count("deferredscript \"cg_menu \\\"menu\\\"\""), 0);
	EXPECT_EQ(Q()->m_BootFlags & 3u, 0u);
}

TEST_F(GameContextMain, FailingSurvivalAndArenaStartsMarkTheData)
{
	struct
	{
		const char* m_pStart;
		// A general failure of the arena is left out here because the arena test above covers it.
		int m_Throw;
		int m_Mark;
		const char* m_pAppLine;
	} lCases[] = {
		{"initsurvival \"base\"", 2, 2, nullptr},
		{"initsurvival \"base\"", 1, 1, "Corrupted app in CGameContextQuorvel::Con_InitSurvival"},
		{"initarena \"base\"", 2, 2, nullptr},
	};
	for (auto& c : lCases)
	{
		SCOPED_TRACE(std::string(c.m_pStart) + " " + std::to_string(c.m_Throw));
		CDiskUtil::RemoveCorrupt(3);
		NewGame();
		m_Env.m_lConsole.clear();
		// Armed before the command and kept through the frame, since the arena throws inside Con
		// and survival only when its queued start runs.
		CQuorvelTestServer::ms_Throw = c.m_Throw;
		Con(c.m_pStart);
		Frames(1);
		CQuorvelTestServer::ms_Throw = 0;
		EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, c.m_Mark);
		if (c.m_pAppLine)
		{
			EXPECT_TRUE(ConsoleHas(c.m_pAppLine));
		}
		// Also checks that neither start reports under the other's name, and that a file exception
		// prints no application line at all.
		for (const char* pLine : {"Corrupted app in CGameContextQuorvel::Con_InitSurvival", "Corrupted app in CGameContextQuorvel::Con_InitArena"})
			if (!c.m_pAppLine || std::string(pLine) != c.m_pAppLine)
			{
				EXPECT_FALSE(ConsoleHas(pLine)) << pLine;
			}
		EXPECT_FALSE(GC()->m_spServer);
		EXPECT_EQ(Q()->m_PendingStart, 0);
	}
	CDiskUtil::RemoveCorrupt(3);
}

TEST_F(GameContextMain, ADamagedTextureFileBesideASurvivalMapIsPassedOver)
{
	// Seven bytes that are no texture container, placed under the map's own name, where the
	// survival start looks for one.
	NTestSupport::WriteBytes(Data() + "WORLDS/base.xtc", std::vector<uint8>{'n', 'o', 't', ' ', 'x', 't', 'c'});
	NewGame();
	Con("initsurvival \"" + Data() + "WORLDS/base.XW\"");
	// The container's error is swallowed (the container marks its damaged file itself);
	// the start is queued all the same.
	EXPECT_EQ(Q()->m_PendingStart, 4);
	EXPECT_EQ(Handshake(), std::make_pair(0, 1));
	// Without a container the start goes on as it does for a map that has no texture file.
	EXPECT_FALSE(Q()->m_spSurvivalTextures);
	CDiskUtil::RemoveCorrupt(3);
	fs::remove(Data() + "WORLDS/base.xtc");
}

TEST_F(GameContextMain, WithoutTheSystemOrTheConsoleTheStartsDoNothing)
{
	NewGame();
	MRTC_GetObjectManager()->UnregisterObject(m_System.m_spSystem, "SYSTEM");
	Con("initsurvival \"base\"");
	// Read between the two commands, because "initarena" changes the handshake even though it then
	// stops.
	const std::pair<int, int> AfterSurvival = Handshake();
	const int PendingAfterSurvival = Q()->m_PendingStart;
	Con("initarena \"base\"");
	// Put back before the checks, so the rest of the test has its system again.
	MRTC_GetObjectManager()->RegisterObject(m_System.m_spSystem, "SYSTEM");
	EXPECT_EQ(PendingAfterSurvival, 0);
	EXPECT_EQ(AfterSurvival, std::make_pair(0, 0));
	// The arena sets its handshake before it finds no system.
	EXPECT_EQ(Handshake(), std::make_pair(0, 1));
	EXPECT_EQ(Q()->m_MapName.Len(), 0);
	EXPECT_FALSE(GC()->m_spServer);
	EXPECT_TRUE(CQuorvelTestServer::ms_lChanges.empty());

	// A survival queued with the system runs nothing when the system is gone by the
	// next frame.
	Con("initsurvival \"base\"");
	ASSERT_EQ(Q()->m_PendingStart, 4);
	MRTC_GetObjectManager()->UnregisterObject(m_System.m_spSystem, "SYSTEM");
	// The qualified call refreshes this context alone and skips any override, where Frames would
	// go through the fixture.
	Q()->CGameContextQuorvel::Refresh();
	MRTC_GetObjectManager()->RegisterObject(m_System.m_spSystem, "SYSTEM");
	// The queue is emptied although the start could not run, so it is not tried again once the
	// system is back.
	EXPECT_EQ(Q()->m_PendingStart, 0);
	EXPECT_FALSE(GC()->m_spServer);
	EXPECT_TRUE(CQuorvelTestServer::ms_lChanges.empty());

	// A console line without the console object answers false; an empty loading
	// texture clears both fields without a lookup.
	TPtr<CReferenceCount> spCon = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE");
	// spCon still holds a reference, so the console object survives being unregistered and can be
	// registered again.
	MRTC_GetObjectManager()->UnregisterObject(spCon, "SYSTEM.CONSOLE");
	const bool bRan = Q()->ExecuteConsoleLine("splitscreen 1");
	MRTC_GetObjectManager()->RegisterObject(spCon, "SYSTEM.CONSOLE");
	EXPECT_FALSE(bRan);
	Q()->SetLoadingTexture("somewhere");
	// A name is set first, so that the empty lengths below show a real clearing and not the
	// initial state.
	Q()->SetLoadingTexture("");
	EXPECT_EQ(Q()->m_LoadingTexture.Len(), 0);
	EXPECT_EQ(GC()->CGameContext::m_LoadingTexture.Len(), 0);
}

} // namespace
