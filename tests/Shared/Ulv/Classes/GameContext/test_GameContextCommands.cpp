// The game context's pending commands and console commands: queueing and running
// order, the time leap, the console handlers' answers, the game names the console may
// set, the server-query lines and the cache folder the console may empty.
#include "GameContextSupport.h"

#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "Network/MNetwork_Core.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace NGameContextTest;
namespace fs = std::filesystem;

namespace
{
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
	int m_nLeft = 1;
	std::string m_Data;
	int m_Len = 0;
	bool Client_ServerInfoAvail(int) override { return m_nLeft > 0; }
	const char* Client_GetServerInfo(int, CNet_Address& _Address, char* _pData, int& _Length) override
	{
		m_nLeft--;
		_Address = CNet_Address::FromIPv4(10, 0, 0, 2, 28000);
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
		for (int i = 0; i < 200 && Client()->GetState() != CWorld_Client::STATE_INGAME; i++)
			Frames(1);
		ASSERT_EQ(Client()->GetState(), CWorld_Client::STATE_INGAME);
	}
};
} // namespace

MRTC_IMPLEMENT_DYNAMIC(CLeapServer, CGCTestServer);

TEST_F(GameContextCommands, MapCommandsRunInOrderAtTheNextRefresh)
{
	NServerTest::WriteWorld(Data() + "WORLDS/other.XW", {});
	NewContext();
	Con("map \"base\"");
	Con("map \"other\"");
	EXPECT_EQ(GC()->m_lPendingCommands.size(), 2u);
	EXPECT_TRUE(Changes().empty());
	GC()->Refresh();
	const std::vector<std::string> lChanges = Changes();
	ASSERT_EQ(lChanges.size(), 2u);
	EXPECT_NE(lChanges[0].find("base"), std::string::npos);
	EXPECT_NE(lChanges[1].find("other"), std::string::npos);
	EXPECT_TRUE(GC()->m_lPendingCommands.empty());
}

TEST_F(GameContextCommands, ADeferredMapChangeRunsInTheSameRefresh)
{
	NewContext();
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
	EXPECT_EQ(Cmd.m_Command, 8);
	EXPECT_STREQ(Cmd.m_Params[0].Str(), "base");
	EXPECT_STREQ(Cmd.m_Params[1].Str(), "3");
}

TEST_F(GameContextCommands, AnUnknownCommandIsAWarning)
{
	NewContext();
	GC()->ExecuteCommand(CGameContext::CGC_Command(12));
	EXPECT_TRUE(m_Log.Has("\xA7" "cf80WARNING: Exception during execution of command 12, , , , "));
}

TEST_F(GameContextCommands, ConsoleAnswers)
{
	NewContext();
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
	Con("wswitch 1");
	Con("wswitch 1");
	std::vector<std::string> lLines;
	for (const std::string& Line : m_Env.m_lConsole)
		if (Line.rfind("BSP-Model flags 0x", 0) == 0)
			lLines.push_back(Line);
	ASSERT_EQ(lLines.size(), 2u);
	const unsigned long First = std::strtoul(lLines[0].c_str() + 18, nullptr, 16);
	const unsigned long Second = std::strtoul(lLines[1].c_str() + 18, nullptr, 16);
	EXPECT_EQ(First ^ Second, 1u);
	EXPECT_EQ(lLines[1].size(), 26u); // eight hexadecimal digits
}

TEST_F(GameContextCommands, ATimeLeapRunsTheServerUntilTheGameChangesTheMap)
{
	WriteText(Data() + "Test.xrg", GameRegistryText("CLeapServer"));
	NewContext();
	StartLocalGame();
	InGame();
	Con("timeleap 1");
	Con("timeleap 1");
	ASSERT_EQ(GC()->m_lPendingCommands.size(), 1u);
	EXPECT_EQ(GC()->m_lPendingCommands.front().m_Command, 9);
	g_lTraces.clear();
	m_Env.m_lConsole.clear();
	m_Log.Clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(TraceSink);
	GC()->Refresh();
	MRTC_SetTraceSink(pOld);
	EXPECT_EQ(g_lTraces, (std::vector<std::string>{"(CGameContextQuorvel::ExecuteCommand) TimeLeap begin.\n",
						   "(CGameContextQuorvel::ExecuteCommand) TimeLeap end.\n"}));
	EXPECT_EQ(GC()->m_TimeLeap & 1, 0u);
	EXPECT_EQ(Server()->m_bTimeLeap, 0);
	EXPECT_EQ(Changes().size(), 1u);
	// The map change ended the leap inside the loop and the loop's own end resumed
	// again, taking the world change's load pause: its end finds nothing paused.
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (Simulate_Resume) Not paused."), 0);
	InGame();
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (Simulate_Resume) Not paused."), 1);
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
	GC()->m_hQueryConnection = 0;
	GC()->Refresh();
	EXPECT_TRUE(ConsoleHas("Server: Srv at 10.0.0.2:28000, " + std::string(236, 'z')));
	// Only the counted bytes are text.
	spNet->m_nLeft = 1;
	spNet->m_Data = "abcdef";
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
	fs::create_directory_symlink(Outside, Cache + "/link");
	NewContext();
	Con("setgamekey \"CACHEPATH\",\"" + Cache + "\"");
	Con("deletecache");
	EXPECT_FALSE(fs::exists(Cache + "/a.bin"));
	EXPECT_FALSE(fs::exists(Cache + "/sub"));
	EXPECT_FALSE(fs::exists(fs::symlink_status(Cache + "/link")));
	EXPECT_TRUE(fs::exists(Outside + "/keep.bin"));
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
	const std::string OldHome = pOldHome ? pOldHome : "";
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
	for (const auto& Row : lRows)
	{
		m_Log.Clear();
		EXPECT_FALSE(CGameContext::DeleteCacheFolder(Row.Path.c_str())) << Row.Path;
		EXPECT_TRUE(m_Log.Has("(CGameContext::deletecache) Not deleting the cache folder '" + Row.Path + "': " + Row.pReason))
			<< Row.Path;
	}
	if (pOldHome)
		setenv("HOME", OldHome.c_str(), 1);
	else
		unsetenv("HOME");
	EXPECT_TRUE(fs::exists(Home + "/keep.bin"));
	EXPECT_TRUE(fs::exists(m_Temp.m_Path + "/real/keep.bin"));
}
