// The map and world jobs through the zdk command line on small maps of a game folder
// made here: where the world is written (map keys, the game's Worlds folder, absolute
// paths only when the environment allows them), the refused map kinds, included
// resources, the report of a model that fails to build, "Objects only", the "_Copy"
// retry of a write-protected world, the reprocess table of a compiled world, and the
// environment keys a first run adds.
#include "XWWorldFileFixture.h"

#include "TestSupport.h"
#include "ZDK_Win32.h"
#include "ZdkRunSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace NXWFileTest;
using namespace NZdkTest;
using NTestSupport::ReadFile;
using NTestSupport::WriteFile;
namespace fs = std::filesystem;

namespace
{
const char* const g_pSurfaces = R"({
	"CLASSNAME" "NODE"
	{
		"CLASSNAME" "SURFACE"
		"NAME" "*DEFAULT"
	}
	{
		"CLASSNAME" "SURFACE"
		"NAME" "*CSG-RESULT"
		"FLAGS" "invisible"
	}
	{
		"CLASSNAME" "SURFACE"
		"NAME" "STONE"
		"FLAGS" "lighting"
	}
	{
		"CLASSNAME" "SURFACE"
		"NAME" "NODRAW"
		"FLAGS" "delete"
	}
}
)";

// A game folder "Game/" below the temporary folder (which stands for the program's
// folder): its surfaces and the game and server registries.
class CGame
{
public:
	NTestSupport::CTempFolder m_Temp;
	std::string m_Env = "ZDK_BEEP=0\nZDK_GAME=Sample\nZDK_GAMEPATH=Game/\n";

	CGame()
	{
		fs::create_directories(m_Temp / "Game/Surfaces");
		fs::create_directories(m_Temp / "maps");
		WriteFile(m_Temp / "Game/Surfaces/stone.xtx", g_pSurfaces);
		WriteFile(m_Temp / "Game/Sample.xrg", "*SERVERREG \"Server\"\n");
		WriteFile(m_Temp / "Game/Server.xrg", "*TEMPLATES\n{\n}\n");
	}
	std::string Worlds() const { return m_Temp / "Game/Worlds"; }
	// A world's path as the jobs log it: the game folder's "Worlds\" and the name.
	std::string Logged(const std::string& _Name) const { return (m_Temp / "Game/Worlds\\") + _Name; }
	// A closed room of 128 units with the worldspawn keys and further entities.
	std::string WriteMap(const std::string& _Name, const std::string& _WorldKeys = "", const std::string& _Entities = "")
	{
		NBSPBoxTest::CBoxMap Room;
		Room.Air(NBSPBoxTest::V(0, 0, 0), NBSPBoxTest::V(128, 128, 128));
		Room.Shell();
		std::string Brushes;
		for (const NBSPBoxTest::CBoxBrush& B : Room.m_lBrushes)
			Brushes += NXMPTest::Box(B.m_Min.x, B.m_Min.y, B.m_Min.z, B.m_Max.x, B.m_Max.y, B.m_Max.z, "\"STRUCTURE\" \"1\"\n");
		const std::string Path = m_Temp / ("maps/" + _Name).c_str();
		WriteFile(Path, NXMPTest::Map(NXMPTest::Entity("WORLDSPAWN", _WorldKeys + Brushes) + _Entities));
		return Path;
	}
	int Run(CZdkBatch& _Batch, const std::vector<std::string>& _lArgs, const std::string& _ExtraEnv = "")
	{
		return RunZdk(m_Temp, _lArgs, _Batch, m_Env + _ExtraEnv, nullptr);
	}
};

std::vector<std::string> Args(std::initializer_list<std::string> _lSettings, std::initializer_list<std::string> _lPaths)
{
	std::vector<std::string> l;
	for (const std::string& s : _lSettings)
	{
		l.push_back("--set");
		l.push_back(s);
	}
	l.insert(l.end(), _lPaths.begin(), _lPaths.end());
	return l;
}

// Whether a log line contains the text.
bool Logged(const CZdkBatch& _Batch, const std::string& _Part)
{
	for (const std::string& Line : _Batch.m_lLog)
		if (Line.find(_Part) != std::string::npos)
			return true;
	return false;
}

std::string Log(const CZdkBatch& _Batch)
{
	std::string s;
	for (const std::string& Line : _Batch.m_lLog)
		s += Line + "\n";
	return s;
}

const std::initializer_list<std::string> g_lQuick = {"render-lighting=0", "nav-grid=0"};
} // namespace

// "XW_NAME" and "XW_PATH" place the world below the game's Worlds folder; a ".." step or
// an absolute path is refused naming the key, unless ZDK_ALLOW_ABSOLUTE_XW is 1.
TEST(WorldJobs, MapKeysNameTheWorldBelowTheWorldsFolder)
{
	CGame Game;
	const std::string Abs = Game.m_Temp / "Out/Level4.XW";
	struct CCase
	{
		const char* m_pMap;
		std::string m_Keys;
		std::string m_Written; // below Worlds/, empty: refused
		const char* m_pKey;
	};
	const std::vector<CCase> lCases = {
		{"a.xmp", "\"XW_NAME\" \"Level2\"\n", "Level2.XW", ""},
		{"b.xmp", "\"XW_PATH\" \"Sub/\"\n", "Sub/b.XW", ""},
		{"c.xmp", "\"XW_PATH\" \"Sub\"\n\"XW_NAME\" \"Level3.xw\"\n", "Sub/Level3.xw", ""},
		{"d.xmp", "\"XW_NAME\" \"../Escape\"\n", "", "XW_NAME"},
		{"e.xmp", "\"XW_PATH\" \"Sub/../../\"\n", "", "XW_PATH"},
		{"f.xmp", "\"XW_NAME\" \"" + Abs + "\"\n", "", "XW_NAME"},
	};
	std::vector<std::string> lArgs = Args(g_lQuick, {});
	for (const CCase& Case : lCases)
		lArgs.push_back(Game.WriteMap(Case.m_pMap, Case.m_Keys));
	CZdkBatch Batch;
	EXPECT_EQ(Game.Run(Batch, lArgs), 3);
	EXPECT_EQ(Batch.m_nFailed, 3);
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pMap);
		if (Case.m_Written.size())
		{
			EXPECT_TRUE(fs::exists(Game.Worlds() + "/" + Case.m_Written));
			continue;
		}
		EXPECT_EQ(Count(Batch, "Failed to convert: " + (Game.m_Temp / ("maps/" + std::string(Case.m_pMap)).c_str())), 1);
		EXPECT_TRUE(Logged(Batch, std::string(Case.m_pKey) + " \"")) << Log(Batch);
	}
	EXPECT_TRUE(Logged(Batch, "need ZDK_ALLOW_ABSOLUTE_XW=1 in the environment."));
	EXPECT_FALSE(fs::exists(Game.m_Temp / "Game/Escape.XW"));
	EXPECT_FALSE(fs::exists(Abs));

	// Allowed, the absolute name is the file written.
	CZdkBatch Allowed;
	EXPECT_EQ(Game.Run(Allowed, Args(g_lQuick, {Game.m_Temp / "maps/f.xmp"}), "ZDK_ALLOW_ABSOLUTE_XW=1\n"), 0) << Log(Allowed);
	EXPECT_TRUE(fs::exists(Abs));
	EXPECT_EQ(Count(Allowed, "Writing: " + Abs), 1);
}

// A map's keys cannot turn the world into the map itself.
TEST(WorldJobs, TheWorldNeverReplacesItsMap)
{
	CGame Game;
	fs::create_directories(Game.Worlds());
	const std::string Map = Game.WriteMap("g.xmp", "\"XW_NAME\" \"g.xmp\"\n");
	const std::string InWorlds = Game.Worlds() + "/g.xmp";
	fs::rename(Map, InWorlds);
	const std::string Before = ReadFile(InWorlds);
	CZdkBatch Batch;
	EXPECT_EQ(Game.Run(Batch, Args(g_lQuick, {InWorlds})), 3);
	EXPECT_TRUE(Logged(Batch, "Destination filename became source name.")) << Log(Batch);
	EXPECT_EQ(ReadFile(InWorlds), Before);
}

// A ".map" file is read by nothing: the job fails after the game's surfaces are scanned,
// nothing is written. A first run adds the game keys to the environment file.
TEST(WorldJobs, MapFilesAreRefusedAndTheGameKeysAreAdded)
{
	CGame Game;
	WriteFile(Game.m_Temp / "maps/level1.map", "{\n}\n");
	Game.m_Env = "ZDK_BEEP=0\n";
	CZdkBatch Batch;
	EXPECT_EQ(Game.Run(Batch, {Game.m_Temp / "maps/level1.map"}), 3);
	EXPECT_TRUE(Logged(Batch, "MAP-files are not supported anymore, use XMP.")) << Log(Batch);
	EXPECT_EQ(Count(Batch, "Failed to convert: " + (Game.m_Temp / "maps/level1.map")), 1);
	EXPECT_TRUE(HasPrefix(Batch, "Scanning "));
	EXPECT_FALSE(fs::exists(Game.m_Temp / "nqx1/Worlds"));
	const std::string Env = ReadFile(Game.m_Temp / "Environment.cfg");
	EXPECT_NE(Env.find("ZDK_GAME=Quorvel"), std::string::npos) << Env;
	EXPECT_NE(Env.find("ZDK_GAMEPATH=nqx1\\"), std::string::npos) << Env;
}

// "RESOURCES" names files of the map's folder, split at commas: an empty name and one
// that leaves the folder are reported as missing.
TEST(WorldJobs, ResourcesComeFromTheMapsFolder)
{
	CGame Game;
	WriteFile(Game.m_Temp / "maps/notes.txt", "res\x01");
	WriteFile(Game.m_Temp / "secret.txt", "secret");
	const std::string Map = Game.WriteMap("r.xmp", "\"RESOURCES\" \"notes.txt,,../secret.txt\"\n");
	CZdkBatch Batch;
	ASSERT_EQ(Game.Run(Batch, Args(g_lQuick, {Map})), 0) << Log(Batch);
	const std::string Folder = Game.m_Temp / "maps/";
	EXPECT_EQ(Count(Batch, "INCLUDING RESOURCES:"), 1);
	EXPECT_EQ(Count(Batch, "    Including resource: " + Folder + "notes.txt"), 1);
	EXPECT_EQ(Count(Batch, "    WARNING: Resource not found: " + Folder), 1);
	EXPECT_EQ(Count(Batch, "    WARNING: Resource not found: " + Folder + "../secret.txt"), 1);
	const CDFLevel Top = ReadTree(Game.Worlds() + "/r.XW");
	const CDFNode* pResources = Find(Top, "RESOURCES");
	ASSERT_TRUE(pResources);
	EXPECT_EQ(pResources->m_UD1, 1);
	ASSERT_EQ(pResources->m_lChildren.size(), 1u);
	EXPECT_EQ(pResources->m_lChildren[0].m_Data, (std::vector<uint8>{'r', 'e', 's', 1}));
}

// A model that fails to build is reported with its entity and every key of it.
TEST(WorldJobs, AModelThatFailsNamesItsEntityAndKeys)
{
	CGame Game;
	std::string Entities = NXMPTest::Entity("FUNC_A", NXMPTest::Box(16, 16, 0, 32, 32, 16)) +
		NXMPTest::Entity("FUNC_B", NXMPTest::Box(48, 16, 0, 64, 32, 16));
	for (int i = 3; i <= 6; i++)
		Entities += NXMPTest::Entity("INFO_X", "\"ORIGIN\" \"" + std::to_string(8 * i) + " 64 8\"\n");
	Entities += NXMPTest::Entity("FUNC_BAD", "\"TARGETNAME\" \"bad\"\n" + NXMPTest::Box(80, 80, 0, 96, 96, 16, "", "NODRAW"));
	const std::string Map = Game.WriteMap("bad.xmp", "", Entities);
	CZdkBatch Batch;
	EXPECT_EQ(Game.Run(Batch, Args(g_lQuick, {Map})), 3);
	int iLine = -1;
	for (size_t i = 0; i < Batch.m_lLog.size(); i++)
		if (Batch.m_lLog[i] == "Exception in BuildBSP in model 3, entity 7")
			iLine = int(i);
	ASSERT_GE(iLine, 0) << Log(Batch);
	std::vector<std::string> lKeys;
	for (size_t i = size_t(iLine) + 1; i < Batch.m_lLog.size() && Batch.m_lLog[i].rfind("        ", 0) == 0; i++)
		lKeys.push_back(Batch.m_lLog[i]);
	ASSERT_GE(lKeys.size(), 3u);
	EXPECT_EQ(lKeys[0], "        CLASSNAME, FUNC_BAD");
	EXPECT_NE(std::find(lKeys.begin(), lKeys.end(), "        TARGETNAME, bad"), lKeys.end());
	EXPECT_NE(std::find(lKeys.begin(), lKeys.end(), "        BSPMODELINDEX, 3"), lKeys.end());
	EXPECT_FALSE(fs::exists(Game.Worlds() + "/bad.XW"));
}

// "Objects only" builds every model when no compiled world exists; with one it keeps
// the compiled structure and navigation grid and builds the brush entities only.
TEST(WorldJobs, ObjectsOnlyKeepsTheCompiledStructure)
{
	CGame Game;
	const std::string Map = Game.WriteMap("o.xmp", "", NXMPTest::Entity("FUNC_A", NXMPTest::Box(16, 16, 0, 32, 32, 16)));
	const std::string World = Game.Worlds() + "/o.XW";
	{
		CZdkBatch Batch;
		ASSERT_EQ(Game.Run(Batch, Args({"render-lighting=0", "objects-only=1"}, {Map})), 0) << Log(Batch);
		EXPECT_EQ(Count(Batch, "Compiled world not found: " + Game.Logged("o.XW")), 1);
		const CDFLevel Top = ReadTree(World);
		EXPECT_GT(Find(Top[0].m_lChildren.at(0).m_lChildren, "FACES")->m_UD1, 0);
		EXPECT_FALSE(Find(Top, "NAVIGATIONGRID"));
	}
	// A full compile with its grid, then objects only over it.
	CZdkBatch Full;
	ASSERT_EQ(Game.Run(Full, Args({"render-lighting=0"}, {Map})), 0) << Log(Full);
	const CDFLevel Compiled = ReadTree(World);
	ASSERT_TRUE(Find(Compiled, "NAVIGATIONGRID"));

	CZdkBatch Batch;
	ASSERT_EQ(Game.Run(Batch, Args({"render-lighting=0", "objects-only=1"}, {Map})), 0) << Log(Batch);
	EXPECT_EQ(Count(Batch, "Reading compiled world from: " + Game.Logged("o.XW")), 1);
	EXPECT_EQ(Count(Batch, "Building navigation grid."), 0);
	const CDFLevel Again = ReadTree(World);
	for (const char* pName : {"PLANES", "VERTICES", "FACES", "BSPNODES", "PORTALS", "PVS"})
		EXPECT_EQ(Find(Again[0].m_lChildren.at(0).m_lChildren, pName)->m_Data, Find(Compiled[0].m_lChildren.at(0).m_lChildren, pName)->m_Data)
			<< pName;
	ASSERT_TRUE(Find(Again, "NAVIGATIONGRID"));
	EXPECT_EQ(Find(Again, "NAVIGATIONGRID")->m_lChildren.size(), Find(Compiled, "NAVIGATIONGRID")->m_lChildren.size());
}

// A world that cannot be replaced is written beside itself as NAME_Copy.XW.
TEST(WorldJobs, AWriteProtectedWorldIsWrittenAsACopy)
{
	CGame Game;
	const std::string Map = Game.WriteMap("p.xmp");
	const std::string World = Game.Worlds() + "/p.XW";
	CZdkBatch First;
	ASSERT_EQ(Game.Run(First, Args(g_lQuick, {Map})), 0) << Log(First);
	WriteFile(World, "old");
	chmod(World.c_str(), 0444);
	CZdkBatch Batch;
	EXPECT_EQ(Game.Run(Batch, Args(g_lQuick, {Map})), 0) << Log(Batch);
	EXPECT_EQ(Count(Batch, "Failed writing: " + Game.Logged("p.XW")), 1);
	EXPECT_EQ(Count(Batch, "Writing: " + Game.Logged("p_Copy.XW")), 1);
	EXPECT_EQ(ReadFile(World), "old");
	EXPECT_EQ(Names(ReadTree(Game.Worlds() + "/p_Copy.XW"))[0], "BSPMODELS");
	chmod(World.c_str(), 0644);
}

// The world job's choice, first match wins: "Update surfaces", "Update nav.grid", an
// already lit world kept (only its timing report) unless "Re-render" or "Iterate
// radiosity", else relit. The world is rewritten in place. "Update nav.grid" builds the
// grid and then the graph; "Iterate radiosity" runs the radiosity driver.
TEST(WorldJobs, AReprocessedWorldTakesTheFirstMatchingAction)
{
	CGame Game;
	const std::string Map = Game.WriteMap("w.xmp");
	const std::string World = Game.Worlds() + "/w.XW";
	CZdkBatch Lit;
	ASSERT_EQ(Game.Run(Lit, {Map}), 0) << Log(Lit);
	EXPECT_EQ(Count(Lit, "Writing: " + Game.Logged("w.XW")), 2);
	const std::string LitBytes = ReadFile(World);
	CZdkBatch Unlit;
	ASSERT_EQ(Game.Run(Unlit, Args({"render-lighting=0"}, {Map})), 0);
	EXPECT_EQ(Count(Unlit, "Writing: " + Game.Logged("w.XW")), 1);
	const std::string UnlitBytes = ReadFile(World);

	enum
	{
		SURFACES,
		NAVGRID,
		KEPT,
		RELIT,
		RADIOSITY
	};
	struct CCase
	{
		std::initializer_list<std::string> m_lSettings;
		bool m_bLit;
		int m_Action;
	};
	const CCase lCases[] = {
		{{"update-surfaces=1", "update-nav-grid=1", "re-render=1"}, true, SURFACES},
		{{"update-nav-grid=1", "re-render=1", "iterate-radiosity=1"}, true, NAVGRID},
		{{}, true, KEPT},
		{{"re-render=1"}, true, RELIT},
		{{}, false, RELIT},
		{{"iterate-radiosity=1"}, true, RADIOSITY},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(std::to_string(Case.m_Action) + (Case.m_bLit ? " lit" : " unlit"));
		WriteFile(World, Case.m_bLit ? LitBytes : UnlitBytes);
		CZdkBatch Batch;
		const int Result = Game.Run(Batch, Args(Case.m_lSettings, {World}));
		EXPECT_EQ(Result, Case.m_Action == RADIOSITY ? 3 : 0) << Log(Batch);
		EXPECT_EQ(Count(Batch, "Reading " + World), 1);
		EXPECT_EQ(Count(Batch, "Updating surfaces..."), Case.m_Action == SURFACES ? 1 : 0);
		EXPECT_EQ(Count(Batch, "Building navigation grid."), Case.m_Action == NAVGRID ? 1 : 0);
		EXPECT_EQ(HasPrefix(Batch, "Reading game registry "), Case.m_Action == RELIT);
		// A kept world reports only its timing; a relit one computes its light maps.
		EXPECT_EQ(HasPrefix(Batch, "Total: "), Case.m_Action == KEPT || Case.m_Action == RELIT);
		EXPECT_EQ(HasPrefix(Batch, "Creating lightmap clusters"), Case.m_Action == RELIT);
		EXPECT_EQ(Count(Batch, "Writing: " + World), Case.m_Action == RADIOSITY ? 0 : 1);
		if (Case.m_Action == RADIOSITY)
		{
			// BuildRadiosity's pass starts a game on the world; this game folder has no
			// game to start, so the job fails and the world stays as it was.
			EXPECT_TRUE(Logged(Batch, "Failed to initialize game")) << Log(Batch);
			EXPECT_EQ(Count(Batch, "Failed to convert: " + World), 1);
			EXPECT_EQ(ReadFile(World), LitBytes);
		}
		// "Update nav.grid" builds the graph after the grid: through a temporary world
		// that is gone afterwards; the graph failure (no game in this folder, and no
		// builder yet) is logged, not a job failure.
		EXPECT_EQ(HasPrefix(Batch, "(NavGraph)Writing temporary file: "), Case.m_Action == NAVGRID);
		EXPECT_EQ(Count(Batch, "(NavGraph) ERROR: Failed to build NavGraph"), Case.m_Action == NAVGRID ? 1 : 0);
		for (const auto& Entry : fs::directory_iterator(Game.Worlds()))
			EXPECT_EQ(Entry.path().filename().string().find("_NavGraphTemp"), std::string::npos) << Entry.path();
		if (Case.m_Action == KEPT)
		{
			EXPECT_EQ(ReadFile(World), LitBytes);
		}
		EXPECT_FALSE(fs::exists(World + ".tmp"));
	}

	// Unified lighting lights nothing: the world is written once.
	CZdkBatch Unified;
	ASSERT_EQ(Game.Run(Unified, Args({"unified-lighting=1"}, {Map})), 0) << Log(Unified);
	EXPECT_EQ(Count(Unified, "Writing: " + Game.Logged("w.XW")), 1);
	EXPECT_FALSE(HasPrefix(Unified, "Reading game registry "));
}

// The command line's settings: unknown names and values are refused before any job.
TEST(WorldJobs, SettingsOfTheCommandLine)
{
	struct CCase
	{
		const char* m_pText;
		bool m_bValid;
	};
	const CCase lCases[] = {
		{"objects-only=1", true}, {"update-nav-grid=0", true}, {"lightmap-resolution=4", true}, {"lightmap-resolution=512", true},
		{"lightmap-resolution=3", false}, {"lightgrid-resolution=32", false}, {"lightgrid-resolution=512", true}, {"multisample=4x4", true},
		{"multisample=3x3", false}, {"pvs=2", false}, {"pvs", false}, {"PVS=1", false}, {"quality=1", false},
	};
	for (const CCase& Case : lCases)
	{
		int32 Control = 0;
		CStr Value, Error;
		EXPECT_EQ(Zdk_ParseSetting(CStr(Case.m_pText), Control, Value, Error), Case.m_bValid) << Case.m_pText << ": " << Error.Str();
	}
	CGame Game;
	CZdkBatch Batch;
	EXPECT_EQ(Game.Run(Batch, {"--set", "nope=1", Game.WriteMap("s.xmp")}), 4);
	EXPECT_FALSE(Batch.m_bRan);
}
