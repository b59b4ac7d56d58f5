// The world server's console: the "sv_" commands, the statistics dump and the debug
// listing.
#include "WServer_Core.h"

#include "WMapData.h"

#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cstring>

namespace
{
const char* const g_pDashes67 = "-------------------------------------------------------------------";
// Con_svclientvar sends this to the game control object once the variable is stored.
constexpr int MSG_GAME_CLIENTVARS = 0x14;
const char* const GAMECONTROL_NAME = "__GAMECONTROL__";

// The client's part of a class record follows the server's 8 bytes of time and calls:
// update bytes and updates (filled while client updates are built).
struct CUpdateStats
{
	// The order and width of these two fields must match the class record, because
	// Statistics_WriteDump copies its raw bytes straight over this struct.
	int32 m_nBytes = 0;
	int32 m_nUpdates = 0;
};
} // namespace

// ---------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::Register(CParser& _Parser)
{
	// Con_svinfo names more than one function: the one below takes a page number, and the cast
	// selects the one that takes script arguments.
	typedef void (CWorld_ServerCore::*PFN)(const CScriptArgs&, NumStrValue&);
	_Parser.RegCommand("sv_info<i_expr>", static_cast<PFN>(&CWorld_ServerCore::Con_svinfo), eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sv_say <str_expr>", &CWorld_ServerCore::Con_svsay, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sv_vars", &CWorld_ServerCore::Con_svvars, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sv_clvars<i_expr>", &CWorld_ServerCore::Con_svclvars, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sv_game<str_expr>", &CWorld_ServerCore::Con_svgame, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sv_restart", &CWorld_ServerCore::Con_svrestart, eCallType_Args, SCRIPT_TYPE_VOID);
	// The number in front is not a client index. It travels as a parameter of the message that
	// Con_svclientvar sends, and the two strings are the variable's name and value.
	_Parser.RegCommand("sv_clientvar<i_expr>,<str_expr>,<str_expr>", &CWorld_ServerCore::Con_svclientvar, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sv_set<str_expr>,<str_expr>", &CWorld_ServerCore::Con_svset, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sv_physrender<i_expr>", &CWorld_ServerCore::Con_svphysrender, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sv_physrender_freeze", &CWorld_ServerCore::Con_svphysrenderfreeze, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sv_perfgraph<i_expr>", &CWorld_ServerCore::Con_svperfgraph, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sv_clearstats", &CWorld_ServerCore::Con_svclearstats, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("sv_dumpstats", &CWorld_ServerCore::Con_svdumpstats, eCallType_Args, SCRIPT_TYPE_VOID);
}

// ---------------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::Con_svinfo(int _Page)
{
	// A number without a page of its own, negative ones included, lands in the default case and
	// prints the list of pages.
	switch (_Page)
	{
	case 0:
		// The hex escape ends at the 'x' because that is not a hex digit. A digit or a letter from
		// a to f directly after \xA7 would be read as part of the escape.
		ConsoleWrite(CStr("Object heap:\xA7x200%d", m_lspObjects.Len()));
		ConsoleWrite(CStr("Objects free:\xA7x200%d", m_ObjectHeap.MaxAvail()));
		ConsoleWrite(CStr("Next GUID:\xA7x200%d", m_NextGUID));
		break;
	case 1:
		ConsoleWrite("Clients:");
		// Free slots are printed as well, so the number shown is the real slot index.
		for (int i = 0; i < Client_GetCount(); i++)
		{
			CWServer_ClientInfo* pInfo = Client_GetInfo(i);
			if (!pInfo)
			{
				ConsoleWrite(CStr("Client %d, Unused.", i));
				continue;
			}
			// A slot can be taken before its mirror registry exists. Name and team are then
			// printed empty instead of reading through a null pointer.
			CRegistry* pVars = pInfo->m_spClientVars.Get();
			const CStr Name = pVars ? pVars->GetValue("NAME", CStr()) : CStr();
			const CStr Team = pVars ? pVars->GetValue("TEAM", CStr()) : CStr();
			// State and CLS are the raw enum values of CWServer_ClientInfo: State 1 with CLS 2,
			// for example, is a connecting client at the precache step. An hConnection of -1 marks
			// a client in the same process.
			ConsoleWrite(CStr("Client %d, Name %s, Team %s, State %d, Player %d, CLS %d, hConnection %d", i, Name.Str(),
				Team.Str(), pInfo->m_State, pInfo->m_iPlayer, pInfo->m_ConnectStep, pInfo->m_hConnection));
		}
		break;
	case 2:
		ConsoleWrite("Players:");
		// Empty entries are skipped but the index is still printed, so gaps in the numbers are
		// free player places.
		for (int i = 0; i < m_lspPlayers.Len(); i++)
			if (CPlayer* pPlayer = m_lspPlayers[i])
				ConsoleWrite(CStr("%d, %s, %d", i, pPlayer->m_Name.Str(), pPlayer->m_iObject));
		break;
	default:
		ConsoleWrite("Server info");
		ConsoleWrite("0 : Object allocation.");
		ConsoleWrite("1 : Clients.");
		ConsoleWrite("2 : Players.");
	}
}

void CWorld_ServerCore::Con_svsay(const CScriptArgs& _A, NumStrValue&) { Net_SendConsoleText(-1, _A.GetStr(0)); }

void CWorld_ServerCore::Con_svvars(const CScriptArgs&, NumStrValue&)
{
	// Without a server registry the loop condition fails at once and nothing is printed.
	CRegistry* pReg = m_spServerReg.Get();
	for (int i = 0; pReg && i < pReg->GetNumChildren(); i++)
	{
		CRegistry* pChild = pReg->GetChild(i);
		// Only keys directly under the server registry that have no children are listed. A
		// directory with content, such as WORLD once its keys are written, is left out and not
		// descended into.
		if (pChild && pChild->GetNumChildren() == 0)
			ConsoleWrite(CStr("%s = %s", pChild->GetThisName().Str(), pChild->GetThisValue().Str()));
	}
}

void CWorld_ServerCore::Con_svclvars(const CScriptArgs&, NumStrValue&)
{
	// The index is tested first, so the registry lookup never sees a negative one. No
	// remote-control client and a client without variables both end in the message below.
	CRegistry* pReg = (m_iRemoteControlClient >= 0) ? Registry_GetClientVar(m_iRemoteControlClient) : nullptr;
	if (!pReg)
	{
		ConsoleWrite("(CWorld_ServerCore::Con_svclvars) Invalid client index.");
		return;
	}
	for (int i = 0; i < pReg->GetNumChildren(); i++)
	{
		CRegistry* pChild = pReg->GetChild(i);
		if (pChild && pChild->GetNumChildren() == 0)
			ConsoleWrite(CStr("%s = %s", pChild->GetThisName().Str(), pChild->GetThisValue().Str()));
	}
}

void CWorld_ServerCore::Con_svgame(const CScriptArgs& _A, NumStrValue&)
{
	// Only the name is stored here; the running world is left alone. Create gives the first value,
	// from DEFAULTGAME.
	m_GameName = _A.GetStr(0);
	ConsoleWrite("Game-type will be changed upon restarting.");
}

void CWorld_ServerCore::Con_svrestart(const CScriptArgs&, NumStrValue&)
{
	// An empty world name is taken as the sign that no world is running.
	if (m_WorldName.Len() == 0)
	{
		ConsoleWrite("Server is not running.");
		return;
	}
	// The member itself is overwritten, so the shortened name stays even if the check below
	// refuses it or no console is found.
	m_WorldName = m_WorldName.GetFilenameNoExt();
	// The name becomes a quoted argument of a console line: a quote or a control
	// character in it could end the argument and run a command of its own.
	for (const char* p = m_WorldName.Str(); p && *p; p++)
		if (*p == '"' || uint8(*p) < 0x20)
		{
			// The comparison above is made on uint8, so characters from 0x80 up count as large
			// values and are accepted. As signed chars they would be negative and refused as
			// control characters.
			ConsoleWrite("(CWorld_ServerCore::Con_svrestart) Invalid world name.");
			return;
		}
	// The restart is left to the console's initnewgame command; with no console registered nothing
	// happens.
	if (CConsole* pCon = FindConsole())
		pCon->ExecuteString(CStr("initnewgame \"%s\"", m_WorldName.Str()));
}

void CWorld_ServerCore::Con_svclientvar(const CScriptArgs& _A, NumStrValue&)
{
	if (m_iRemoteControlClient < 0)
		return;
	// The variable is stored before the message goes out, so a handler that reads it finds the new
	// value.
	Client_SetVar(m_iRemoteControlClient, _A.GetStr(1), _A.GetStr(2));
	Message_SendToTarget(CWObject_Message(MSG_GAME_CLIENTVARS, _A.GetInt(0), 0, -1), GAMECONTROL_NAME);
}

void CWorld_ServerCore::Con_svset(const CScriptArgs& _A, NumStrValue&)
{
	if (!m_spServerReg)
		return;
	// The refresh makes a changed setting take effect. For example, TIMESCALE set to 500 stays 500
	// in the registry, while Registry_Refresh uses 100 and passes 100 on to the clients.
	m_spServerReg->SetKey(_A.GetStr(0).Str(), _A.GetStr(1));
	Registry_Refresh();
}

void CWorld_ServerCore::Con_svphysrender(const CScriptArgs& _A, NumStrValue&) { m_PhysRenderMode = _A.GetInt(0); }
// Each call flips the lowest bit, so the command switches between frozen and running.
void CWorld_ServerCore::Con_svphysrenderfreeze(const CScriptArgs&, NumStrValue&) { m_bPhysRenderFreeze ^= 1; }
void CWorld_ServerCore::Con_svperfgraph(const CScriptArgs& _A, NumStrValue&) { m_bPerfGraph = uint8(_A.GetInt(0)); }
void CWorld_ServerCore::Con_svclearstats(const CScriptArgs&, NumStrValue&) { Statistics_Clear(); }
void CWorld_ServerCore::Con_svdumpstats(const CScriptArgs&, NumStrValue&) { Statistics_Dump(); }

// ---------------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::Statistics_WriteDump(TList_Vector<CStr>& _lLines)
{
	// Leaving the list empty tells Statistics_Dump that there is nothing to write. The tick test
	// also protects the integer division by nTicks in the class table, which does not go through
	// Per.
	if (m_nTicks == 0 || !m_spMapData)
		return;
	// The counters hold processor cycles. At 1,000,000,000 cycles per second, 2,500,000 cycles
	// become 2.5 ms.
	const fp64 ToMs = 1000.0 / MRTC_GetSystemInfo().m_CyclesPerSecond;
	const int nTicks = m_nTicks;
	// A zero count gives 0.0, so a function that was never called prints zero averages instead of
	// dividing by zero.
	auto Per = [](fp64 _v, int _n) { return _n ? _v / fp64(_n) : 0.0; };
	auto Add = [&](const CStr& _Line) { _lLines.Add(_Line); };

	Add(g_pDashes67);
	Add(" SERVER STATISTICS");
	Add(g_pDashes67);
	Add(CStr("Number of ticks:              %6d", nTicks));
	Add(CStr("Object heap:                  %6d", m_lspObjects.Len()));
	Add(CStr("GUIDs used:                   %6d", m_NextGUID));
	Add(" ");
	Add("TOTALS:                              Time    Time/Tick");
	const fp64 SimMs = m_SimulateTime * ToMs;
	const fp64 CliMs = m_ClientsTime * ToMs;
	const fp64 ExeMs = m_ExecuteTime * ToMs;
	Add(CStr("Simulation:                   %8.2f ms, %8.2f ms", SimMs, Per(SimMs, nTicks)));
	Add(CStr("Clients:                      %8.2f ms, %8.2f ms", CliMs, Per(CliMs, nTicks)));
	Add(CStr("Execution:                    %8.2f ms, %8.2f ms", ExeMs, Per(ExeMs, nTicks)));
	Add(" ");
	Add("FUNCTIONS:                           Time     Time/Exe    Time/Tick      nX   nX/Tick    Quick%");
	const fp64 MoveMs = m_TotalMovePhysical * ToMs;
	// The last column is the share of moves counted in m_nMoveSingle: 30 of 120 calls print 25.00.
	// By printf rules "%6.d" prints a count of zero as blanks.
	Add(CStr("MovePhysical:                 %8.2f ms, %8.2f ms, %8.2f ms, %6.d, %8.2f, %8.2f", MoveMs,
		Per(MoveMs, m_nMovePhysical), Per(MoveMs, nTicks), m_nMovePhysical, Per(fp64(m_nMovePhysical), nTicks),
		Per(fp64(m_nMoveSingle) * 100.0, m_nMovePhysical)));
	// The rows below share one argument list, so each format must take four kinds of average and
	// one count in exactly the order used by the loop that prints them.
	struct CFunc
	{
		const char* m_pFormat;
		fp64 m_Ms;
		int32 m_n;
	};
	const CFunc lFuncs[] = {
		{"IntersectWorld:               %8.2f ms, %8.2f ms, %8.2f ms, %6.d, %8.2f", m_TotalIntersectWorld * ToMs,
			m_nIntersectWorld},
		{"IntersectPrim:                %8.2f ms, %8.2f ms, %8.2f ms, %6.d, %8.2f", m_TotalIntersectPrim * ToMs,
			m_nIntersectPrim},
		{"IntersectLine:                %8.2f ms, %8.2f ms, %8.2f ms, %6.d, %8.2f", m_TotalIntersectLine * ToMs,
			m_nIntersectLine},
		{"GetMedium:                %8.2f ms, %8.2f ms, %8.2f ms, %6.d, %8.2f", m_TotalGetMedium * ToMs, m_nGetMedium},
	};
	// With 50 ms, 200 calls and 100 ticks a row shows 50.00 ms, 0.25 ms per call, 0.50 ms per
	// tick, 200 calls and 2.00 calls per tick.
	for (const CFunc& F : lFuncs)
		Add(CStr(F.m_pFormat, F.m_Ms, Per(F.m_Ms, F.m_n), Per(F.m_Ms, nTicks), F.m_n, Per(fp64(F.m_n), nTicks)));
	Add(" ");
	Add("CLASS-STATISTICS:                      nX  X/Sim   nUpd   bytes  b/Upd        Time        T/Tick        Time/X");
	const int nRc = m_spMapData->GetNumResources();
	for (int iRc = 1; iRc < nRc; iRc++)
	{
		if (!m_spMapData->GetResource_Class(iRc))
			continue;
		const CStr Name = m_spMapData->GetResourceName(iRc);
		const uint8* pRecord = static_cast<const uint8*>(m_spMapData->GetResource_ClassStatistics(iRc));
		if (Name.Len() == 0 || !pRecord)
			continue;
		CWS_ClassStatistics Exec;
		CUpdateStats Upd;
		// The record is plain bytes, so both parts are copied out, which needs no particular
		// alignment. The update part starts right behind the execution part; a change in the size
		// of CWS_ClassStatistics moves it.
		memcpy(&Exec, pRecord, sizeof(Exec));
		memcpy(&Upd, pRecord + sizeof(Exec), sizeof(Upd));
		const fp64 TimeMs = fp64(Exec.m_Time) * ToMs;
		// X/Sim is a whole-number division: 250 calls in 100 ticks print 2, and fewer calls than
		// ticks print 0.
		CStr Line("%-32s   %6d, %5d, %5d, %6d, ", Name.Str(), Exec.m_nCalls, Exec.m_nCalls / nTicks, Upd.m_nUpdates,
			Upd.m_nBytes);
		// A class without updates gets a dash, which keeps the columns aligned and avoids a
		// division by zero. 100 bytes in 3 updates print 33.33.
		Line += Upd.m_nUpdates ? CStr("%7.2f, ", fp64(Upd.m_nBytes) / fp64(Upd.m_nUpdates)) : CStr("      -, ");
		Line += CStr("%9.2f ms, ", TimeMs);
		Line += CStr("%9.2f ms, ", TimeMs / fp64(nTicks));
		Line += Exec.m_nCalls ? CStr("%9.2f ms, ", TimeMs / fp64(Exec.m_nCalls)) : CStr("        - ms, ");
		Add(Line);
	}
	Add(g_pDashes67);
}

void CWorld_ServerCore::Statistics_Dump()
{
	TList_Vector<CStr> lLines;
	Statistics_WriteDump(lLines);
	// With no lines the counters are left as they are.
	if (lLines.Len() == 0)
		return;
	for (int i = 0; i < lLines.Len(); i++)
		LogToSystemLog(lLines[i]);
	// Clearing after the write makes each dump cover only the time since the one before.
	Statistics_Clear();
}

// ---------------------------------------------------------------------------------
// Debug listing
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::Dump(int _Flags)
{
	// The flag bits are independent: 4 lists players and objects, 8 the map data, 2 the client
	// mirrors. A value of 6 gives the first and the last, and the whole value is handed on to the
	// nested dumps.
	if (_Flags & 4)
	{
		LogToSystemLog(g_pDashes67);
		LogToSystemLog("SERVER");
		LogToSystemLog(g_pDashes67);
		for (int i = 0; i < m_lspPlayers.Len(); i++)
			if (CPlayer* pPlayer = m_lspPlayers[i])
				LogToSystemLog(pPlayer->GetDesc());
		for (int i = 0; i < m_lspObjects.Len(); i++)
			if (CWObject* pObj = m_lspObjects[i])
				LogToSystemLog(pObj->GetDump(m_spMapData, _Flags));
		LogToSystemLog("");
	}
	if ((_Flags & 8) && m_spMapData)
	{
		LogToSystemLog(g_pDashes67);
		LogToSystemLog("SERVER MAPDATA");
		LogToSystemLog(g_pDashes67);
		m_spMapData->Dump(_Flags);
	}
	if (_Flags & 2)
		for (int i = 0; i < m_lspClients.Len(); i++)
		{
			LogToSystemLog(g_pDashes67);
			LogToSystemLog(CStr("CLIENT MIRROR %d", i));
			LogToSystemLog(g_pDashes67);
			// A free slot has no mirror, so only its heading and the blank line appear.
			if (m_lspClients[i])
				m_lspClients[i]->Dump(_Flags);
			LogToSystemLog("");
		}
}
