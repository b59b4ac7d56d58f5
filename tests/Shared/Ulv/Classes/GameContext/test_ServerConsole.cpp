// The world server's "sv_" console commands on a running local game: the information
// pages, the statistics dump (golden lines), restart, the physics-render freeze, the
// client-variable listing, the game type, registry keys and the debug listing.
#include "GameContextSupport.h"

#include "MRTC_System.h"
#include "Misc/MRegistry.h"

using namespace NGameContextTest;

namespace
{
class ServerConsole : public GameContextTest
{
public:
	void StartInGame()
	{
		NewContext();
		StartLocalGame();
		for (int i = 0; i < 200 && Client()->GetState() != CWorld_Client::STATE_INGAME; i++)
			Frames(1);
		ASSERT_EQ(Client()->GetState(), CWorld_Client::STATE_INGAME);
		m_Env.m_lConsole.clear();
	}
	CWorld_ServerCore* S() { return GC()->m_spServer; }
};
} // namespace

TEST_F(ServerConsole, InformationPages)
{
	StartInGame();
	Con("sv_info 0");
	EXPECT_TRUE(ConsoleHas(CStr("Object heap:\xA7x200%d", S()->m_lspObjects.Len()).Str()));
	EXPECT_TRUE(ConsoleHas(CStr("Objects free:\xA7x200%d", S()->m_ObjectHeap.MaxAvail()).Str()));
	EXPECT_TRUE(ConsoleHas(CStr("Next GUID:\xA7x200%d", S()->m_NextGUID).Str()));

	Con("sv_info 1");
	EXPECT_TRUE(ConsoleHas("Clients:"));
	CWServer_ClientInfo* pInfo = S()->Client_GetInfo(0);
	ASSERT_TRUE(pInfo);
	EXPECT_TRUE(ConsoleHas(CStr("Client 0, Name %s, Team %s, State %d, Player %d, CLS %d, hConnection %d",
		pInfo->m_spClientVars ? pInfo->m_spClientVars->GetValue("NAME", CStr()).Str() : "",
		pInfo->m_spClientVars ? pInfo->m_spClientVars->GetValue("TEAM", CStr()).Str() : "", pInfo->m_State,
		pInfo->m_iPlayer, pInfo->m_ConnectStep, pInfo->m_hConnection).Str()));

	Con("sv_info 2");
	EXPECT_TRUE(ConsoleHas("Players:"));

	m_Env.m_lConsole.clear();
	Con("sv_info 7");
	EXPECT_EQ(m_Env.m_lConsole,
		(std::vector<std::string> {"Server info", "0 : Object allocation.", "1 : Clients.", "2 : Players."}));
}

TEST_F(ServerConsole, SmallCommands)
{
	StartInGame();
	// The freeze flag toggles.
	const uint8 Freeze = S()->m_bPhysRenderFreeze;
	Con("sv_physrender_freeze");
	EXPECT_NE(S()->m_bPhysRenderFreeze, Freeze);
	Con("sv_physrender_freeze");
	EXPECT_EQ(S()->m_bPhysRenderFreeze, Freeze);
	Con("sv_physrender 3");
	EXPECT_EQ(S()->m_PhysRenderMode, 3);
	Con("sv_perfgraph 2");
	EXPECT_EQ(S()->m_bPerfGraph, 2);

	// Client variables only for the client of a remote command.
	Con("sv_clvars 0");
	EXPECT_TRUE(ConsoleHas("(CWorld_ServerCore::Con_svclvars) Invalid client index."));

	Con("sv_game Deathmatch");
	EXPECT_TRUE(ConsoleHas("Game-type will be changed upon restarting."));
	EXPECT_EQ(std::string(S()->m_GameName.Str()), "Deathmatch");

	// A registry key takes effect through the refresh of the registries.
	Con("sv_set TIMESCALE,0.5");
	EXPECT_EQ(std::string(S()->m_spServerReg->GetValue("TIMESCALE", CStr()).Str()), "0.5");
	EXPECT_FLOAT_EQ(S()->m_TimeScale, 0.5f);

	Con("sv_vars");
	EXPECT_TRUE(ConsoleHas("TIMESCALE = 0.5"));

	// Restart needs a world.
	S()->m_WorldName = CStr();
	Con("sv_restart");
	EXPECT_TRUE(ConsoleHas("Server is not running."));
}

TEST_F(ServerConsole, StatisticsDumpGoldenLinesAndReset)
{
	StartInGame();
	CWorld_ServerCore* p = S();
	p->Statistics_Clear();
	const fp64 Freq = MRTC_GetSystemInfo().m_CyclesPerSecond;
	p->m_nTicks = 4;
	p->m_SimulateTime = 0.008 * Freq;
	p->m_ClientsTime = 0.002 * Freq;
	p->m_ExecuteTime = 0.004 * Freq;
	p->m_TotalMovePhysical = 0.001 * Freq;
	p->m_nMovePhysical = 10;
	p->m_nMoveSingle = 5;
	// Not a tie at two decimals whatever the clock's rate: 0.125 ms a tick would round
	// either way once the cycle count is truncated.
	p->m_TotalIntersectLine = 0.00052 * Freq;
	p->m_nIntersectLine = 2;
	TList_Vector<CStr> lLines;
	p->Statistics_WriteDump(lLines);
	const std::string Dash(67, '-');
	const char* const lGolden[] = {
		Dash.c_str(),
		" SERVER STATISTICS",
		Dash.c_str(),
		"Number of ticks:                   4",
		nullptr, // the heap length
		nullptr, // the next GUID
		" ",
		"TOTALS:                              Time    Time/Tick",
		"Simulation:                       8.00 ms,     2.00 ms",
		"Clients:                          2.00 ms,     0.50 ms",
		"Execution:                        4.00 ms,     1.00 ms",
		" ",
		"FUNCTIONS:                           Time     Time/Exe    Time/Tick      nX   nX/Tick    Quick%",
		"MovePhysical:                     1.00 ms,     0.10 ms,     0.25 ms,     10,     2.50,    50.00",
		// The runtime's formatter prints a zero of "%6.d" as "0".
		"IntersectWorld:                   0.00 ms,     0.00 ms,     0.00 ms,      0,     0.00",
		"IntersectPrim:                    0.00 ms,     0.00 ms,     0.00 ms,      0,     0.00",
		"IntersectLine:                    0.52 ms,     0.26 ms,     0.13 ms,      2,     0.50",
		"GetMedium:                    0.00 ms,     0.00 ms,     0.00 ms,      0,     0.00",
		" ",
		"CLASS-STATISTICS:                      nX  X/Sim   nUpd   bytes  b/Upd        Time        T/Tick        Time/X",
	};
	ASSERT_GE(lLines.Len(), int(std::size(lGolden)) + 1);
	for (int i = 0; i < int(std::size(lGolden)); i++)
	{
		if (lGolden[i])
		{
			EXPECT_EQ(std::string(lLines[i].Str()), lGolden[i]) << i;
		}
	}
	EXPECT_EQ(std::string(lLines[4].Str()), std::string(CStr("Object heap:                  %6d", p->m_lspObjects.Len()).Str()));
	EXPECT_EQ(std::string(lLines[5].Str()), std::string(CStr("GUIDs used:                   %6d", p->m_NextGUID).Str()));
	EXPECT_EQ(std::string(lLines[lLines.Len() - 1].Str()), Dash);
	// Class lines: name, calls, calls per tick, updates, bytes, bytes per update and
	// the three times.
	for (int i = int(std::size(lGolden)); i < lLines.Len() - 1; i++)
	{
		const std::string Line = lLines[i].Str();
		EXPECT_EQ(Line.substr(Line.size() - 5), " ms, ") << Line;
	}

	// Through the console: written once, then nothing until a tick is counted.
	m_Log.Clear();
	Con("sv_dumpstats");
	EXPECT_TRUE(m_Log.Has(" SERVER STATISTICS"));
	EXPECT_EQ(p->m_nTicks, 0);
	m_Log.Clear();
	Con("sv_dumpstats");
	EXPECT_FALSE(m_Log.HasPart("SERVER STATISTICS"));
}

TEST_F(ServerConsole, DumpListsTheSections)
{
	StartInGame();
	m_Log.Clear();
	S()->Dump(4 | 8 | 2);
	EXPECT_TRUE(m_Log.Has("SERVER"));
	EXPECT_TRUE(m_Log.Has("SERVER MAPDATA"));
	EXPECT_TRUE(m_Log.Has("CLIENT MIRROR 0"));
}
