// The game context's pending commands and console commands: queueing and running
// order, the time leap, the console handlers' answers, the game names the console may
// set, the server-query lines and the cache folder the console may empty.
#include "GameContextSupport.h"

#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "Network/MNetwork_Core.h"
#include "Raster/MTextureContext.h"
#include "WData.h"
#include "WMapData.h"
#include "XRModel.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

using namespace NGameContextTest;
namespace fs = std::filesystem;

namespace
{
// The sink is a plain function pointer and can carry no object, so the texts land in a global
// list. A test has to clear it before use.
std::vector<std::string> g_lTraces;
void TraceSink(const char* _pText) { g_lTraces.push_back(_pText ? _pText : ""); }

// A server that asks for a map change on its third tick of a time leap, as a game
// does when the leap's cutscene ends.
class CLeapServer : public CGCTestServer
{
	MRTC_DECLARE;

public:
	int m_nLeapTicks = 0;
	bool Simulate(CPerfGraph* _pGraph) override
	{
		// The short circuit counts ticks of a leap alone, and the equality asks for the map once:
		// counts 1 and 2 pass, 3 runs the command, 4 and later pass again. The tick itself still
		// goes on to the base class.
		if (m_bTimeLeap && ++m_nLeapTicks == 3)
			CGameContext::ConExecute("changemap \"base\",0");
		return CGCTestServer::Simulate(_pGraph);
	}
};

// A network whose query connection has one server answer waiting: the text, an
// address and the data bytes given, of which only the first _Len count.
class CInfoNetwork : public CNetworkCore
{
public:
	// Answers still waiting. Each read takes one off, so a caller that reads until none is left
	// comes to an end.
	int m_nLeft = 1;
	std::string m_Data;
	int m_Len = 0;
	bool Client_ServerInfoAvail(int) override { return m_nLeft > 0; }
	const char* Client_GetServerInfo(int, CNet_Address& _Address, char* _pData, int& _Length) override
	{
		m_nLeft--;
		_Address = CNet_Address::FromIPv4(10, 0, 0, 2, 28000);
		// Copies the whole of m_Data and adds no terminator, even when m_Len is smaller, so a
		// reader that ignores the length would show too much. The caller's buffer must have room
		// for all of it; the tests here hand over 236 bytes at the most.
		std::memcpy(_pData, m_Data.data(), m_Data.size());
		_Length = m_Len;
		return "Srv";
	}
	void Client_Destroy(int) override {}
};

class GameContextCommands : public GameContextTest
{
public:
	// The world-change lines of the server since the log was cleared.
	std::vector<std::string> Changes() { return m_Log.Lines("(CWorld_ServerCore::World_Change) Changing world to: "); }
	void InGame()
	{
		// Needs a local game, since Client() is dereferenced at once. At the default step the 200
		// frames give the client ten seconds of the frozen clock to get into the game.
		for (int i = 0; i < 200 && Client()->GetState() != CWorld_Client::STATE_INGAME; i++)
			Frames(1);
		// A failed ASSERT leaves this helper alone; the test that called it carries on.
		ASSERT_EQ(Client()->GetState(), CWorld_Client::STATE_INGAME);
	}
};
} // namespace

// Makes the class known by name, which is how the registry text "CLeapServer" reaches it.
MRTC_IMPLEMENT_DYNAMIC(CLeapServer, CGCTestServer);

TEST_F(GameContextCommands, MapCommandsRunInOrderAtTheNextRefresh)
{
	// The second world needs a file of its own, as SetUp writes just "base".
	NServerTest::WriteWorld(Data() + "WORLDS/other.XW", {});
	NewContext();
	Con("map \"base\"");
	Con("map \"other\"");
	// Up to here both commands are merely queued; the server has logged no change.
	EXPECT_EQ(GC()->m_lPendingCommands.size(), 2u);
	EXPECT_TRUE(Changes().empty());
	GC()->Refresh();
	// Two lines, not one: the later map does not replace the earlier, both are run in the order
	// typed.
	const std::vector<std::string> lChanges = Changes();
	ASSERT_EQ(lChanges.size(), 2u);
	EXPECT_NE(lChanges[0].find("base"), std::string::npos);
	EXPECT_NE(lChanges[1].find("other"), std::string::npos);
	EXPECT_TRUE(GC()->m_lPendingCommands.empty());
}

TEST_F(GameContextCommands, ADeferredMapChangeRunsInTheSameRefresh)
{
	NewContext();
	// The script's own "changemap" joins the queue while the queue is being worked off. One
	// Refresh must therefore go on until the queue is empty and not stop at the commands it
	// started with.
	GC()->AddPendingCommand(CGameContext::CGC_Command(CGameContext::CGC_COMMAND_DEFERREDSCRIPT, "changemap \"base\",0"));
	GC()->Refresh();
	EXPECT_EQ(Changes().size(), 1u);
	EXPECT_TRUE(GC()->m_lPendingCommands.empty());
}

TEST_F(GameContextCommands, ChangemapQueuesItsNameAndFlags)
{
	NewContext();
	Con("changemap \"base\",3");
	ASSERT_EQ(GC()->m_lPendingCommands.size(), 1u);
	const CGameContext::CGC_Command& Cmd = GC()->m_lPendingCommands.front();
	// The console line is split at the comma, and the flags travel as the text "3", not as a
	// number.
	EXPECT_EQ(Cmd.m_Command, 8);
	EXPECT_STREQ(Cmd.m_Params[0].Str(), "base");
	EXPECT_STREQ(Cmd.m_Params[1].Str(), "3");
}

TEST_F(GameContextCommands, AnUnknownCommandIsAWarning)
{
	NewContext();
	GC()->ExecuteCommand(CGameContext::CGC_Command(12));
	// The four commas are the four empty parameters behind the command's number. The literal is
	// split after \xA7 because the c and f that follow would otherwise be read as part of the
	// hexadecimal escape.
	EXPECT_TRUE(m_Log.Has("\xA7" "cf80WARNING: Exception during execution of command 12, , , , "));
}

TEST_F(GameContextCommands, ConsoleAnswers)
{
	NewContext();
	// One value above the range and one below it; both are answered and the count stays at 1.
	Con("splitscreen 5");
	Con("splitscreen 0");
	EXPECT_EQ(m_Env.Written("Invalid number of split screen players."), 2);
	EXPECT_EQ(GC()->m_nSplitScreen, 1);
	Con("savegame \"s\"");
	EXPECT_TRUE(ConsoleHas("Not running server."));
	// Without a server the time leap does nothing.
	Con("timeleap 1");
	EXPECT_TRUE(GC()->m_lPendingCommands.empty());
	EXPECT_EQ(GC()->m_TimeLeap, 0u);
}

TEST_F(GameContextCommands, WswitchTwiceRestoresTheWorldModelsFlags)
{
	NewContext();
	StartLocalGame();
	InGame();
	// The argument is a mask to toggle. Whatever flags the world model starts with, the two
	// printed values may differ in bit 0 alone, which is what the exclusive-or below checks.
	Con("wswitch 1");
	Con("wswitch 1");
	std::vector<std::string> lLines;
	for (const std::string& Line : m_Env.m_lConsole)
		if (Line.rfind("BSP-Model flags 0x", 0) == 0)
			lLines.push_back(Line);
	// Exactly two lines start with the prefix, one for each command.
	ASSERT_EQ(lLines.size(), 2u);
	const unsigned long First = std::strtoul(lLines[0].c_str() + 18, nullptr, 16);
	const unsigned long Second = std::strtoul(lLines[1].c_str() + 18, nullptr, 16);
	EXPECT_EQ(First ^ Second, 1u);
	EXPECT_EQ(lLines[1].size(), 26u); // eight hexadecimal digits
}

TEST_F(GameContextCommands, ATimeLeapRunsTheServerUntilTheGameChangesTheMap)
{
	// The registry must be replaced before the context is created on it. Just the server's name
	// differs; the client and the front end keep their defaults.
	WriteText(Data() + "Test.xrg", GameRegistryText("CLeapServer"));
	NewContext();
	StartLocalGame();
	InGame();
	Con("timeleap 1");
	Con("timeleap 1");
	// The second "timeleap" is dropped while the first still waits, so a repeated key press or
	// script line cannot start two leaps.
	ASSERT_EQ(GC()->m_lPendingCommands.size(), 1u);
	EXPECT_EQ(GC()->m_lPendingCommands.front().m_Command, 9);
	// Everything recorded while getting into the game is cleared, so the checks below see the
	// leap's Refresh and nothing before it.
	g_lTraces.clear();
	m_Env.m_lConsole.clear();
	m_Log.Clear();
	// The sink is swapped for a single Refresh and put back before the first check, so a failing
	// check cannot leave it installed for later tests.
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(TraceSink);
	GC()->Refresh();
	MRTC_SetTraceSink(pOld);
	EXPECT_EQ(g_lTraces, (std::vector<std::string>{"(CGameContextQuorvel::ExecuteCommand) TimeLeap begin.\n",
						   "(CGameContextQuorvel::ExecuteCommand) TimeLeap end.\n"}));
	// Just bit 0 has to be clear after the leap; the check leaves the other bits of m_TimeLeap
	// open.
	EXPECT_EQ(GC()->m_TimeLeap & 1, 0u);
	EXPECT_EQ(Server()->m_bTimeLeap, 0);
	// The change asked for on the third tick has already run, inside the same Refresh as the leap.
	EXPECT_EQ(Changes().size(), 1u);
	// The map change ended the leap inside the loop and the loop's own end resumed
	// again, taking the world change's load pause: its end finds nothing paused.
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (Simulate_Resume) Not paused."), 0);
	InGame();
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (Simulate_Resume) Not paused."), 1);
	// The resume that found nothing paused must not take the count below zero.
	EXPECT_EQ(GC()->m_nPause, 0);
}

TEST_F(GameContextCommands, GameNamesThatLeaveTheGameFoldersAreRefused)
{
	NewContext();
	StartLocalGame();
	for (const char* pLine : {"setgame \"data\\\\\",\"../x\"", "setgame \"data\\\\\",\"a/b\"", "setgame \"data\\\\\",\"..\"",
			 "setgame \"data\\\\\",\"a\\\\b\"", "setgame \"..\\\\data\\\\\",\"Test\"", "setgame \"data/../data/\",\"Test\""})
	{
		SCOPED_TRACE(pLine);
		m_Log.Clear();
		Con(pLine);
		ASSERT_EQ(GC()->m_lPendingCommands.size(), 1u);
		// A copy, because running the queue removes the entry and a reference would dangle. The
		// expected log text is built from the parsed parameters, so it holds the path and name as
		// the context received them.
		const CGameContext::CGC_Command Cmd = GC()->m_lPendingCommands.front();
		GC()->ExecutePendingCommands();
		EXPECT_TRUE(m_Log.Has(std::string("(CGameContext::SafeSetGame) Failed to set game ") + Cmd.m_Params[1].Str() +
			" at " + Cmd.m_Params[0].Str()));
		// Refused before anything was undone: the game and its server stay.
		EXPECT_STREQ(GC()->m_GameName.Str(), "Test");
		EXPECT_TRUE(GC()->m_spServer);
	}
}

TEST_F(GameContextCommands, ServerAnswersPrintTheirDataByItsLength)
{
	NewContext();
	TPtr<CInfoNetwork> spNet = new CInfoNetwork;
	spNet->Create(true, 16);
	// Every byte given, none of them a terminator.
	spNet->m_Data.assign(236, 'z');
	spNet->m_Len = 236;
	GC()->m_spNetwork = spNet.Get();
	// Zero is a valid handle here: with it set, Refresh asks the network for waiting answers.
	GC()->m_hQueryConnection = 0;
	GC()->Refresh();
	EXPECT_TRUE(ConsoleHas("Server: Srv at 10.0.0.2:28000, " + std::string(236, 'z')));
	// Only the counted bytes are text.
	spNet->m_nLeft = 1;
	spNet->m_Data = "abcdef";
	// Three of the six bytes count: "abcdef" must print as "abc".
	spNet->m_Len = 3;
	GC()->Refresh();
	EXPECT_TRUE(ConsoleHas("Server: Srv at 10.0.0.2:28000, abc"));
}

TEST_F(GameContextCommands, DeletecacheEmptiesTheCacheButNothingItLinksTo)
{
	const std::string Cache = m_Temp.m_Path + "/cache";
	const std::string Outside = m_Temp.m_Path + "/outside";
	WriteText(Cache + "/a.bin", "a");
	WriteText(Cache + "/sub/b.bin", "b");
	WriteText(Outside + "/keep.bin", "k");
	// A link inside the cache to a folder outside it. A delete that followed the link would take
	// keep.bin along.
	fs::create_directory_symlink(Outside, Cache + "/link");
	NewContext();
	// The command takes no folder itself; it empties the one the game key CACHEPATH names.
	Con("setgamekey \"CACHEPATH\",\"" + Cache + "\"");
	Con("deletecache");
	EXPECT_FALSE(fs::exists(Cache + "/a.bin"));
	EXPECT_FALSE(fs::exists(Cache + "/sub"));
	// symlink_status looks at the link itself, where a plain exists would answer for the folder it
	// points to.
	EXPECT_FALSE(fs::exists(fs::symlink_status(Cache + "/link")));
	EXPECT_TRUE(fs::exists(Outside + "/keep.bin"));
	// The cache folder stays; just its contents go.
	EXPECT_TRUE(fs::exists(Cache));
}

TEST_F(GameContextCommands, DeletecacheRefusesFoldersBeyondACache)
{
	// A home folder of the test's own, with a file that must stay.
	const std::string Home = m_Temp.m_Path + "/home/user";
	WriteText(Home + "/keep.bin", "k");
	WriteText(m_Temp.m_Path + "/real/keep.bin", "k");
	fs::create_directory_symlink(m_Temp.m_Path + "/real", m_Temp.m_Path + "/linked");
	const char* pOldHome = std::getenv("HOME");
	// Copied at once, since setenv may invalidate the text that getenv returned. The old pointer
	// serves afterwards merely to tell whether HOME was set.
	const std::string OldHome = pOldHome ? pOldHome : "";
	// With HOME inside the temporary folder, the rows about the home folder never name the real
	// one.
	setenv("HOME", Home.c_str(), 1);
	struct
	{
		std::string Path;
		const char* pReason;
	} const lRows[] = {
		{"", "no folder is given."},
		{"/", "the folder is the root."},
		{m_Temp.m_Path + "/home/user/../user", "the path holds a \"..\" step."},
		{m_Temp.m_Path + "\\home\\..\\home", "the path holds a \"..\" step."},
		{Home, "the folder is the home folder or holds it."},
		{Home + "/", "the folder is the home folder or holds it."},
		{m_Temp.m_Path + "/home", "the folder is the home folder or holds it."},
		{m_Temp.m_Path + "/linked", "the folder is a link."},
	};
	// The third row leads back to the home folder, yet the expected reason is its ".." step, so
	// that check has to come before the home check. The fourth row shows that backslashes separate
	// steps too, and the row ending in "/home" is refused because it contains the home folder.
	for (const auto& Row : lRows)
	{
		m_Log.Clear();
		EXPECT_FALSE(CGameContext::DeleteCacheFolder(Row.Path.c_str())) << Row.Path;
		// The path is logged exactly as it was given, with a trailing slash or backslashes kept.
		EXPECT_TRUE(m_Log.Has("(CGameContext::deletecache) Not deleting the cache folder '" + Row.Path + "': " + Row.pReason))
			<< Row.Path;
	}
	// A HOME that was not set must be unset again; an empty value would not be the same
	// environment.
	if (pOldHome)
		setenv("HOME", OldHome.c_str(), 1);
	else
		unsetenv("HOME");
	EXPECT_TRUE(fs::exists(Home + "/keep.bin"));
	EXPECT_TRUE(fs::exists(m_Temp.m_Path + "/real/keep.bin"));
}

namespace
{
// A network whose query client and query are answered as the test says.
class CQueryNetwork : public CNetworkCore
{
public:
	int m_hClient = 0;
	bool m_bQueryOk = true;
	std::vector<std::pair<int, int>> m_lQueries; // (client, port)
	int Client_Create(int, int) override { return m_hClient; }
	bool Client_QueryConnection(int _hClient, int _Port) override
	{
		// Noted before the answer is given, so a query that fails is counted as well.
		m_lQueries.emplace_back(_hClient, _Port);
		return m_bQueryOk;
	}
	void Client_Destroy(int) override {}
};
} // namespace

TEST_F(GameContextCommands, QueueingCommandsAndTheSettingsTheyChange)
{
	NewContext();
	struct CQueued
	{
		const char* m_pLine;
		int m_Command;
		const char* m_pParam0;
	};
	const CQueued lQueued[] = {
		{"connect \"10.0.0.9:28000\"", 2, "10.0.0.9:28000"},
		{"disconnect", 0, ""},
		{"freeresources", 6, ""},
		{"loadgame \"slot1\"", 4, "slot1"},
	};
	for (const CQueued& c : lQueued)
	{
		// Emptied for each row, so that the front entry is the one this line queued. None of these
		// commands is run here, which is why no server or save is needed.
		GC()->m_lPendingCommands.clear();
		Con(c.m_pLine);
		ASSERT_EQ(GC()->m_lPendingCommands.size(), 1u) << c.m_pLine;
		// The numbers are fixed here as plain values, so reordering the command constants would
		// fail this test.
		EXPECT_EQ(GC()->m_lPendingCommands.front().m_Command, c.m_Command) << c.m_pLine;
		EXPECT_STREQ(GC()->m_lPendingCommands.front().m_Params[0].Str(), c.m_pParam0) << c.m_pLine;
	}
	// Missing or wrong arguments are the parser's error and queue nothing.
	GC()->m_lPendingCommands.clear();
	for (const char* pLine : {"connect", "loadgame", "setgameclass", "wenable", "addlocalclient", "wdump", "wdump \"x\"",
			 "dir"})
	{
		m_Log.Clear();
		m_Env.m_lConsole.clear();
		Con(pLine);
		// The parser's error may reach the log or the console, so either place counts.
		bool bError = m_Log.HasPart("ERROR: ");
		for (const std::string& s : m_Env.m_lConsole)
			bError |= s.find("ERROR: ") != std::string::npos;
		EXPECT_TRUE(bError) << pLine;
	}
	EXPECT_TRUE(GC()->m_lPendingCommands.empty());
	// "addlocalclient" without its argument must not have created a client either.
	EXPECT_TRUE(GC()->m_lspClients.Len() == 0);

	// The save's bytes travel with command 5, shared, not copied.
	TList_Vector<uint8> lData;
	lData.Add(7);
	lData.Add(9);
	GC()->QueueLoadGameData("slot2", lData);
	ASSERT_EQ(GC()->m_lPendingCommands.size(), 1u);
	const CGameContext::CGC_Command& Cmd = GC()->m_lPendingCommands.front();
	EXPECT_EQ(Cmd.m_Command, 5);
	EXPECT_STREQ(Cmd.m_Params[0].Str(), "slot2");
	ASSERT_EQ(Cmd.m_lData.Len(), 2);
	EXPECT_EQ(Cmd.m_lData[1], 9);
	GC()->m_lPendingCommands.clear();

	Con("setgameclass \"OtherGame\"");
	// Unlike the commands above, this one is not queued: the registry value has changed as soon as
	// the line returns.
	EXPECT_STREQ(GC()->m_spGameReg->GetValue("GameClass", CStr()).Str(), "OtherGame");
	// "setwidescreen" is accepted and changes nothing.
	m_Env.m_lConsole.clear();
	m_Log.Clear();
	Con("setwidescreen 1");
	EXPECT_FALSE(m_Log.HasPart("ERROR")) << ::testing::PrintToString(m_Log.Lines(""));
	EXPECT_TRUE(GC()->m_lPendingCommands.empty());
}

TEST_F(GameContextCommands, LocalClientsWorldFlagsAndTheDump)
{
	NewContext();
	StartLocalGame();
	InGame();
	// The old count is also the index of the next client, which is how the new ones are found
	// below.
	const int nClients = GC()->m_lspClients.Len();
	Con("addlocalclient 1");
	ASSERT_EQ(GC()->m_lspClients.Len(), nClients + 1);
	// A later client refers to the first and takes the split-screen mode bits.
	EXPECT_EQ(Client(nClients)->m_CreateMode, 0x95);
	EXPECT_EQ(Client(nClients)->m_pCreateRef, GC()->m_lspClients[0].Get());
	EXPECT_EQ(Client(nClients)->m_CreateNr, nClients);
	// The argument decides bit 0x10 of the mode: 1 gave 0x95, 0 gives 0x85. The rest of the mode
	// is the same.
	Con("addlocalclient 0");
	ASSERT_EQ(GC()->m_lspClients.Len(), nClients + 2);
	EXPECT_EQ(Client(nClients + 1)->m_CreateMode, 0x85);

	// "wenable" sets the world model's flags outright.
	CMapData* pMapData = GC()->m_lspClients[0]->GetMapData();
	ASSERT_TRUE(pMapData);
	CXR_Model* pModel = pMapData->GetResource_Model(pMapData->GetResourceIndex_BSPModel("$WORLD:0"));
	ASSERT_TRUE(pModel);
	// The order matters: 0 must clear the bits of 0x15, which a command that merely added bits
	// would leave standing, and 0x40 must then stand alone.
	for (int Flags : {0x15, 0, 0x40})
	{
		Con("wenable " + std::to_string(Flags));
		EXPECT_EQ(pModel->GetParam(512), Flags);
	}

	// "wdump": bit 4 the server's listing, bit 2 each client between separators.
	const std::string Dashes(67, '-');
	struct CDumpCase
	{
		int m_Flags;
		bool m_bServer;
		bool m_bClients;
	};
	// The bits combine: 6 is 4 + 2 and gives both listings, 0 gives neither.
	for (const CDumpCase& c : {CDumpCase {0, false, false}, CDumpCase {4, true, false}, CDumpCase {2, false, true},
			 CDumpCase {6, true, true}})
	{
		m_Log.Clear();
		Con("wdump " + std::to_string(c.m_Flags));
		EXPECT_EQ(m_Log.Has("SERVER"), c.m_bServer) << c.m_Flags;
		const std::vector<std::string>& l = m_Log.m_spLog->m_lLines;
		for (int i = 0; i < GC()->m_lspClients.Len(); i++)
		{
			const std::string Head = "CLIENT " + std::to_string(i);
			const auto It = std::find(l.begin(), l.end(), Head);
			// Checks both directions: the heading must be present when bit 2 is set and absent
			// when it is not. The absent case then skips the look at its neighbours.
			ASSERT_EQ(It != l.end(), c.m_bClients) << Head << " with " << c.m_Flags;
			if (It == l.end())
				continue;
			// Both neighbours must exist before they are read on the next two lines.
			ASSERT_TRUE(It != l.begin() && It + 1 != l.end());
			EXPECT_EQ(*(It - 1), Dashes);
			EXPECT_EQ(*(It + 1), Dashes);
		}
		if (c.m_bClients)
		{
			ASSERT_GE(l.size(), 2u);
			// The client listing closes with one more separator and an empty line.
			EXPECT_EQ(l[l.size() - 2], Dashes);
			EXPECT_EQ(l.back(), "");
		}
	}
}

TEST_F(GameContextCommands, TheServerQueryAndItsFailures)
{
	NewContext();
	TPtr<CQueryNetwork> spNet = new CQueryNetwork;
	spNet->Create(true, 16);
	GC()->m_spNetwork = spNet.Get();
	struct CCase
	{
		int m_hClient;
		bool m_bQueryOk;
		const char* m_pLine; // null: nothing written
		int m_nQueries;
	};
	const CCase lCases[] = {
		{-3, true, "Could not open connection.", 0},
		{5, false, "Query connection failed.", 1},
		{5, true, nullptr, 1}, // the open query client is used again
	};
	// The rows build on one another and must keep their order: a negative handle leaves no query
	// client, the second row opens client 5 and keeps it although its query fails, and the third
	// asks through that client.
	for (const CCase& c : lCases)
	{
		spNet->m_hClient = c.m_hClient;
		spNet->m_bQueryOk = c.m_bQueryOk;
		spNet->m_lQueries.clear();
		m_Env.m_lConsole.clear();
		Con("list");
		if (c.m_pLine)
			EXPECT_TRUE(ConsoleHas(c.m_pLine)) << c.m_pLine;
		else
			EXPECT_EQ(m_Env.Written("Query connection failed."), 0);
		ASSERT_EQ(int(spNet->m_lQueries.size()), c.m_nQueries);
		// The first row never gets as far as a query, so there is no entry to read.
		if (c.m_nQueries)
		{
			EXPECT_EQ(spNet->m_lQueries[0], std::make_pair(5, 28000));
		}
	}
	EXPECT_EQ(GC()->m_hQueryConnection, 5);
	GC()->m_spNetwork = nullptr;
}

TEST_F(GameContextCommands, DirListsTheFoldersAndFilesOfTheGameData)
{
	// Gives WORLDS a folder of its own. The listing must name "sub" but not the x.txt inside it,
	// as it goes one level deep.
	WriteText(Data() + "WORLDS/sub/x.txt", "x");
	NewContext();
	m_Env.m_lConsole.clear();
	Con("dir \"WORLDS\"");
	// The heading comes first, then the folders, then the files.
	const std::vector<std::string> lExpected = {"Directory of WORLDS", "sub", "base.XW"};
	std::vector<std::string> lGot;
	// A console line that repeats the typed command is left out, since the comparison below is
	// exact.
	for (const std::string& s : m_Env.m_lConsole)
		if (s.find("dir \"") == std::string::npos)
			lGot.push_back(s);
	EXPECT_EQ(lGot, lExpected);
	// A folder outside the game data lists nothing, and a missing argument nothing at all.
	m_Env.m_lConsole.clear();
	Con("dir \"..\"");
	Con("dir");
	for (const std::string& s : m_Env.m_lConsole)
		EXPECT_TRUE(s == "Directory of .." || s.find("base.XW") == std::string::npos) << s;
	// The parent of the game folder contains "data", so that name would appear if ".." were really
	// listed.
	EXPECT_EQ(m_Env.Written("data"), 0);
}

TEST_F(GameContextCommands, FreeResourcesDeletesTheLevelClassesAndUnmarksThePrecache)
{
	CTextureContext* pTC = m_Env.m_spTC;
	const int idA = pTC->AllocID(0, 0, "fr_a");
	const int idB = pTC->AllocID(0, 1, "fr_b");
	ASSERT_GT(idA, 0);
	ASSERT_GT(idB, 0);
	NewContext();
	StartLocalGame();
	InGame();
	// Both textures carry the precache mark, but B is resident as well; that difference decides
	// the last two checks.
	pTC->SetTextureParam(idA, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_PRECACHE);
	pTC->SetTextureParam(idB, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_PRECACHE | CTC_TXTIDFLAGS_RESIDENT);

	// The thirteen prefixes whose resources a level brings.
	const std::set<std::string> lFreed = {"BSP", "XW2", "XWD", "XWI", "XWG", "XMD", "CTM", "CMF", "ANM", "SND", "TPL",
		"DLG", "ANL"};
	CWorldData* pWData = GC()->m_spWData;
	struct CRes
	{
		int m_iRc;
		std::string m_Prefix;
		std::string m_Name;
	};
	// Names and prefixes are copied into strings because the resources they belong to are about to
	// be deleted.
	std::vector<CRes> lBefore;
	// The last index is included, and the range may have gaps, so each index is checked before its
	// prefix is read.
	for (int iRc = 0; iRc <= pWData->GetLastResourceIndex(); iRc++)
		if (pWData->IsValidResource(iRc) && pWData->GetResourcePrefix(iRc))
			lBefore.push_back({iRc, pWData->GetResourcePrefix(iRc), pWData->GetResourceName(iRc) ? pWData->GetResourceName(iRc) : ""});
	int nToFree = 0;
	for (const CRes& r : lBefore)
		nToFree += lFreed.count(r.m_Prefix) ? 1 : 0;
	// Something must be freed and something must stay, or the comparison below would prove
	// nothing.
	ASSERT_GT(nToFree, 0);
	ASSERT_LT(nToFree, int(lBefore.size()));

	m_Log.Clear();
	Con("freeresources");
	GC()->ExecutePendingCommands();
	EXPECT_TRUE(m_Log.Has("(CGameContext::ExecuteCommand) COMMAND 6, , , , "));
	// One line is logged for each deleted resource, so the count also shows that nothing beyond
	// the expected ones went.
	EXPECT_EQ(int(m_Log.Lines("(CGameContext::FreeResources) Deleting ").size()), nToFree);
	for (const CRes& r : lBefore)
	{
		const bool bFreed = lFreed.count(r.m_Prefix) > 0;
		// A resource is still valid exactly when its prefix is not among the thirteen.
		EXPECT_EQ(pWData->IsValidResource(r.m_iRc), !bFreed) << r.m_Prefix << " " << r.m_Name;
		if (bFreed)
		{
			EXPECT_TRUE(m_Log.Has("(CGameContext::FreeResources) Deleting " + r.m_Name)) << r.m_Name;
		}
	}
	// The resident flag protects the mark: A loses it, B keeps it.
	EXPECT_EQ(pTC->GetTextureFlags(idA) & CTC_TXTIDFLAGS_PRECACHE, 0);
	EXPECT_EQ(pTC->GetTextureFlags(idB) & CTC_TXTIDFLAGS_PRECACHE, CTC_TXTIDFLAGS_PRECACHE);
}

TEST_F(GameContextCommands, LoadingAGameThatIsNotThereDisconnects)
{
	NewContext();
	StartLocalGame();
	InGame();
	// The base context has no "initnewgame": its error is the console's, the load goes on.
	m_Env.m_lConsole.clear();
	Con("loadgame \"nosuchsave\"");
	GC()->ExecutePendingCommands();
	// The flag is set although the load failed.
	EXPECT_TRUE(GC()->m_bSkipSave);
	EXPECT_TRUE(ConsoleHas("Failed to load game nosuchsave"));
	EXPECT_TRUE(m_Log.Has("Failed to load game nosuchsave"));
	// The failed load has taken the running game down with it.
	EXPECT_FALSE(GC()->m_spServer);
	// Without a server the load fails the same way.
	m_Env.m_lConsole.clear();
	// Run directly, past the queue, now that the first failure has removed the server.
	GC()->ExecuteCommand(CGameContext::CGC_Command(CGameContext::CGC_COMMAND_LOADGAME, "again"));
	EXPECT_TRUE(ConsoleHas("Failed to load game again"));

	// The loader of a save's bytes starts a server of its own first.
	m_Env.m_lConsole.clear();
	m_Log.Clear();
	GC()->QueueLoadGameData("nosuchsave", TList_Vector<uint8>());
	GC()->ExecutePendingCommands();
	EXPECT_TRUE(m_Log.Has("(CGameContext::ExecuteCommand) COMMAND 5, nosuchsave, , , "));
	// This loader's message ends in an exclamation mark and carries no name, unlike that of
	// command 4.
	EXPECT_TRUE(ConsoleHas("Failed to load game!"));
	EXPECT_TRUE(m_Log.Has("Failed to load game!"));
	// The server started for this load is gone again after the failure.
	EXPECT_FALSE(GC()->m_spServer);
}

TEST_F(GameContextCommands, ASavedGameLoadsBackThroughBothLoaders)
{
	NewContext();
	StartLocalGame();
	InGame();
	Con("savegame \"slotA\"");
	// No such answer means that a server was there to save from.
	EXPECT_FALSE(ConsoleHas("Not running server."));
	m_Env.m_lConsole.clear();
	m_Log.Clear();
	Con("loadgame \"slotA\"");
	// "loadgame" just queues; the load happens here.
	GC()->ExecutePendingCommands();
	EXPECT_TRUE(m_Log.Has("(CGameContext::ExecuteCommand) COMMAND 4, slotA, , , "));
	EXPECT_FALSE(m_Log.HasPart("Failed to load game"));
	EXPECT_TRUE(GC()->m_spServer);

	// With no server running, the loader of a save's bytes starts one and a local game.
	GC()->Disconnect(true);
	// Makes sure that the server found at the end was started by the load and is not left over
	// from the first half.
	ASSERT_FALSE(GC()->m_spServer);
	m_Log.Clear();
	TList_Vector<uint8> lData;
	lData.Add(1);
	GC()->QueueLoadGameData("slotA", lData);
	GC()->ExecutePendingCommands();
	EXPECT_FALSE(m_Log.HasPart("Failed to load game"));
	// A failed load leaves no server, as the test before this one shows, so a running server with
	// at least one client means that the load went through.
	EXPECT_TRUE(GC()->m_spServer);
	EXPECT_GE(GC()->m_lspClients.Len(), 1);
}
