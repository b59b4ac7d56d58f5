// The loading handshake on a local game, the save-game load and the profile commands.
#include "GameContextMainSupport.h"

#include "MFile_DiskUtil.h"
#include "Misc/MConsole.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
namespace fs = std::filesystem;
using NGameTest::GameContextMain;

// ---------------------------------------------------------------------------------
// The loading handshake
// ---------------------------------------------------------------------------------
TEST_F(GameContextMain, CampaignHandshakeShowsTheBriefingAndReleasesAfterIt)
{
	// The texture has to be known before initnewgame runs. An unknown name is replaced by
	// "DEFAULT", and then no briefing opens at all, as the next test shows.
	AddTextures({"base"});
	NewGame();
	Con("initnewgame \"base\"");
	EXPECT_EQ(std::string(Q()->m_LoadingTexture.Str()), "base");
	// The pair traces the whole handshake: (1, 0) after the command, (1, 1) while the briefing
	// holds the game, (0, 1) once endbriefing has run, and (1, 0) again after the release.
	EXPECT_EQ(Handshake(), std::make_pair(1, 0));
	ASSERT_TRUE(UntilInGame());
	// The first connected refresh paused once and opened the briefing.
	EXPECT_EQ(Handshake(), std::make_pair(1, 1));
	EXPECT_EQ(Q()->Count("cg_menu \"Briefing\""), 1);
	// Kept as an exact baseline: the first refresh must pause at least once, and the three frames
	// below must not change the count.
	const int nPause = GC()->m_nPause;
	EXPECT_GE(nPause, 1);
	EXPECT_EQ(Q()->m_LoadingKind, 0);
	// While the briefing shows, nothing changes.
	Frames(3);
	EXPECT_EQ(Handshake(), std::make_pair(1, 1));
	EXPECT_EQ(Q()->Count("cg_menu \"Briefing\""), 1);
	EXPECT_EQ(GC()->m_nPause, nPause);

	// The command by itself only flips the handshake. The unpausing and the cleared texture are
	// checked after the next frame.
	Con("endbriefing");
	EXPECT_EQ(Handshake(), std::make_pair(0, 1));
	// Marks where the release's own commands begin, so the count below sees just the one
	// menu-closing line written in that frame.
	const size_t nLines = Q()->m_lLines.size();
	Frames(1);
	EXPECT_EQ(GC()->m_nPause, 0);
	EXPECT_EQ(Handshake(), std::make_pair(1, 0));
	EXPECT_EQ(Q()->m_LoadingTexture.Len(), 0);
	// Also guards the iterator below, since begin + nLines is valid only if the list has not
	// shrunk.
	ASSERT_GT(Q()->m_lLines.size(), nLines);
	EXPECT_EQ(std::count(Q()->m_lLines.begin() + long(nLines), Q()->m_lLines.end(), std::string("cg_menu \"\"")), 1);
	// Released: nothing more happens.
	Frames(2);
	EXPECT_EQ(Q()->Count("cg_menu \"Briefing\""), 1);
}

TEST_F(GameContextMain, AnUnknownLoadingTextureReleasesAtOnceWithoutPausing)
{
	NewGame();
	Con("initnewgame \"base\"");
	EXPECT_EQ(std::string(Q()->m_LoadingTexture.Str()), "DEFAULT");
	ASSERT_TRUE(UntilInGame());
	EXPECT_EQ(Q()->m_LoadingTexture.Len(), 0);
	EXPECT_EQ(Q()->Count("cg_menu \"Briefing\""), 0);
	EXPECT_EQ(GC()->m_nPause, 0);
	EXPECT_EQ(Handshake(), std::make_pair(1, 0));
	// setloadingtexture stores the name in both fields.
	AddTextures({"known"});
	// A registered name is kept as it is. The unregistered one below becomes "DEFAULT" in the
	// field read through Q(), while the field of the base class CGameContext keeps "unknown" as
	// requested.
	Con("setloadingtexture \"known\"");
	EXPECT_EQ(std::string(Q()->m_LoadingTexture.Str()), "known");
	Con("setloadingtexture \"unknown\"");
	EXPECT_EQ(std::string(Q()->m_LoadingTexture.Str()), "DEFAULT");
	EXPECT_EQ(std::string(GC()->CGameContext::m_LoadingTexture.Str()), "unknown");
}

TEST_F(GameContextMain, SurvivalAndArenaReleaseOnTheirFirstConnectedRefresh)
{
	// Both names are registered because the loop accepts either one; it rules out just the empty
	// name and the "DEFAULT" fallback.
	AddTextures({"cd_base", "base"});
	for (const char* pLine : {"initsurvival \"base\"", "initarena \"base\""})
	{
		NewGame();
		Con(pLine);
		// These modes start at (0, 1), the pair the campaign reaches only after endbriefing, so
		// the first connected refresh can release them without a briefing or a pause.
		EXPECT_EQ(Handshake(), std::make_pair(0, 1)) << pLine;
		EXPECT_NE(Q()->m_LoadingTexture.Len(), 0) << pLine;
		EXPECT_NE(std::string(Q()->m_LoadingTexture.Str()), "DEFAULT") << pLine;
		ASSERT_TRUE(UntilInGame()) << pLine;
		EXPECT_EQ(Q()->m_LoadingTexture.Len(), 0) << pLine;
		EXPECT_EQ(Handshake(), std::make_pair(1, 0)) << pLine;
		EXPECT_EQ(Q()->Count("cg_menu \"Briefing\""), 0) << pLine;
		EXPECT_EQ(GC()->m_nPause, 0) << pLine;
		EXPECT_FALSE(Q()->m_spSurvivalTextures) << pLine;
	}
}

// ---------------------------------------------------------------------------------
// Save-game loads
// ---------------------------------------------------------------------------------
TEST_F(GameContextMain, LoadingASaveStartsTheCampaignOnItsLevel)
{
	WriteSave("ann", "slot1", SignedLevel("base"));
	NewGame();
	Con("loadgame \"slot1\"");
	Frames(1); // the engine's pending command queues the load
	EXPECT_EQ(Q()->m_LoadingKind, 2);
	EXPECT_EQ(GameKey("GAMETYPE"), "1");
	EXPECT_EQ(GameKey("GameClass"), "QuorvelGame");
	// The first frame only sets the load up; the server is there after this second one.
	Frames(1);
	ASSERT_TRUE(GameServer());
	// The campaign took the load at its creation: the server restored it from the
	// same file, and the request is cleared.
	EXPECT_EQ(GameKey("LOADING"), "");
	EXPECT_EQ(NGameTest::LoadedLevel(GC()->m_spGameReg), "base");
	EXPECT_EQ(ServerKey("GAMESTART_MAP_OVERRIDE"), "base");
	// An assertion rather than an expectation, because back() on an empty list is undefined.
	ASSERT_FALSE(CQuorvelTestServer::ms_lChanges.empty());
	EXPECT_EQ(CQuorvelTestServer::ms_lChanges.back().first, "base");
	// A second restore from the same file gives the same.
	GameServer()->World_Load("slot1", CStr(), 0, TList_Vector<uint8>());
	EXPECT_EQ(NGameTest::LoadedLevel(GC()->m_spGameReg), "base");
}

TEST_F(GameContextMain, AMissingOrDamagedSaveIsReportedOnceAndEndsTheGame)
{
	std::vector<uint8> Damaged = SignedLevel("base");
	// One flipped bit keeps the file's size, so the save is found and read but fails the content
	// check.
	Damaged[2] ^= 0x01;
	WriteSave("ann", "damaged", Damaged);
	// Three ways to fail: no such file, a file with an altered byte, and a name with path parts
	// that leads back to that same file. A null warning only skips the search for one.
	struct
	{
		const char* m_pName;
		const char* m_pWarning; // a line the check writes first, or null
	} lCases[] = {{"nosuch", nullptr}, {"damaged", "missmatch"}, {"../ann/damaged", nullptr}};
	for (auto& c : lCases)
	{
		NewGame();
		Con("initnewgame \"base\"");
		Frames(1);
		// A server must be running first, or its absence after the failed load would prove
		// nothing.
		ASSERT_TRUE(GC()->m_spServer);
		// Drops the lines of the start-up and of the previous case, so that the failure is counted
		// for this load alone.
		m_Env.m_lConsole.clear();
		// Called directly so that the pending start can be seen as 2 before a frame handles it and
		// sets it back to 0.
		GC()->Command_LoadGame(c.m_pName);
		EXPECT_EQ(Q()->m_PendingStart, 2);
		Frames(1);
		const std::string Failed = std::string("Failed to load game ") + c.m_pName;
		EXPECT_EQ(m_Env.Written(Failed), 1) << c.m_pName;
		EXPECT_FALSE(GC()->m_spServer) << c.m_pName;
		EXPECT_EQ(Q()->m_PendingStart, 0);
		if (c.m_pWarning)
		{
			bool bWarned = false;
			for (const std::string& Line : m_Env.m_lConsole)
				bWarned |= Line.find(c.m_pWarning) != std::string::npos;
			EXPECT_TRUE(bWarned) << c.m_pName;
		}
		// Further frames must not retry the load, which would report the failure a second time.
		Frames(2);
		EXPECT_EQ(m_Env.Written(Failed), 1) << c.m_pName;
		// Marks 1 and 2 bring up the bad-data notice; a save that cannot be loaded must set
		// neither.
		EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 0);
	}
}

TEST_F(GameContextMain, LoadGameWithoutAConsoleChangesNothing)
{
	NewGame();
	// This reference keeps the console alive while it is out of the registry.
	TPtr<CReferenceCount> spCon = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE");
	MRTC_GetObjectManager()->UnregisterObject(spCon, "SYSTEM.CONSOLE");
	GC()->Command_LoadGame("slot1");
	// Put back before the checks, so the registry is whole again for whatever looks the console up
	// next.
	MRTC_GetObjectManager()->RegisterObject(spCon, "SYSTEM.CONSOLE");
	EXPECT_EQ(Q()->m_PendingStart, 0);
	EXPECT_EQ(Q()->m_LoadingKind, 0);
	EXPECT_EQ(Q()->m_bLevelStartPending, 0);
	EXPECT_EQ(Handshake(), std::make_pair(0, 0));
	EXPECT_EQ(GameKey("GAMETYPE"), "");
}

// ---------------------------------------------------------------------------------
// Deleting save games and profiles
// ---------------------------------------------------------------------------------
TEST_F(GameContextMain, DeleteProfileTakesOnlyAPlainChildOfTheSaveFolder)
{
	const std::string Save = Data() + "Save/";
	for (const char* pProfile : {"ann", "bob"})
		WriteSave(pProfile, "slot1", SignedLevel("base"));
	const std::string Outside = m_Temp.m_Path + "/outside/";
	fs::create_directories(Outside);
	NTestSupport::WriteBytes(Outside + "keep.txt", {1});
	fs::create_directory_symlink(Outside, Save + "link");
	NewGame();

	// Every name must be refused. "ann/.." would resolve to the save folder itself, " ann" and
	// "ann " would hit a real profile if blanks were trimmed, and "..\\bob" tries the other
	// separator. The files are checked after each name, so a failure shows which one caused it.
	for (const char* pName : {".", "..", "", " ", " ann", "ann ", "../outside", "ann/..", "link", "..\\bob"})
	{
		Con(std::string("deleteprofile \"") + pName + "\"");
		EXPECT_TRUE(fs::exists(Save + "ann/slot1.xrg")) << "'" << pName << "'";
		EXPECT_TRUE(fs::exists(Save + "bob/slot1.xrg")) << "'" << pName << "'";
		EXPECT_TRUE(fs::exists(Outside + "keep.txt")) << "'" << pName << "'";
	}
	// is_symlink looks at the link itself, whereas exists would follow it to the folder outside.
	EXPECT_TRUE(fs::is_symlink(Save + "link"));

	// A profile holding a link to elsewhere loses the link, never what it points at.
	fs::create_directory_symlink(Outside, Save + "ann/into");
	Con("deleteprofile \"ann\"");
	EXPECT_FALSE(fs::exists(Save + "ann"));
	EXPECT_TRUE(fs::exists(Save + "bob/slot1.xrg"));
	EXPECT_TRUE(fs::exists(Outside + "keep.txt"));
}

TEST_F(GameContextMain, DeleteGameRemovesOneSaveOfTheCurrentProfile)
{
	const std::string Save = Data() + "Save/";
	// slot1 exists under both profiles, so a delete in the wrong folder shows up, and slot2 shows
	// that only the named save goes.
	WriteSave("ann", "slot1", SignedLevel("base"));
	WriteSave("ann", "slot2", SignedLevel("base"));
	WriteSave("bob", "slot1", SignedLevel("base"));
	NewGame();
	for (const char* pName : {"", ".", "..", "../bob/slot1", "..\\bob\\slot1", " slot1"})
		Con(std::string("deletegame \"") + pName + "\"");
	EXPECT_TRUE(fs::exists(Save + "ann/slot1.xrg"));
	EXPECT_TRUE(fs::exists(Save + "bob/slot1.xrg"));
	Con("deletegame \"slot1\"");
	EXPECT_FALSE(fs::exists(Save + "ann/slot1.xrg"));
	EXPECT_TRUE(fs::exists(Save + "ann/slot2.xrg"));
	EXPECT_TRUE(fs::exists(Save + "bob/slot1.xrg"));
	// No profile: nothing.
	m_Profile.SetProfile("");
	// slot2 is still in ann's folder, so its survival shows that the command does not fall back on
	// the profile used before.
	Con("deletegame \"slot2\"");
	EXPECT_TRUE(fs::exists(Save + "ann/slot2.xrg"));
}
} // namespace
