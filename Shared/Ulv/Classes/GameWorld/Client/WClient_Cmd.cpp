// The world client's console commands: the player's control commands ("cmd",
// "impulse" and their forms), chat, client variables, remote control, the debug
// toggles, and the client's statistics and debug listing.
//
// Several clients may share one console, so every command name carries the client's
// prefix: "cl_" and none for player 0, "cl%d_" and "pl%d_" with n + 1 for player n.
#include "WClientClass.h"

#include "WClass.h"
#include "WDataRes_Core.h"
#include "WMapData.h"

#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Network/MNetwork_Core.h"
#include "XREngine.h"

#include <cstring>

namespace
{
const char* const g_pDashes67 = "-------------------------------------------------------------------";

// "%9.2f" of a time, or eight spaces and a dash when the count it is divided by is 0.
CStr TimeColumn(fp64 _Ms, int _nDivisor, bool _bPer)
{
	// With _bPer false the divisor is ignored, so callers that print a plain time pass 0. The dash
	// text is nine characters wide, the same as the number format, so the columns stay aligned.
	if (_bPer && _nDivisor == 0)
		return CStr("        -");
	return CStr("%9.2f", _bPer ? _Ms / fp64(_nDivisor) : _Ms);
}
} // namespace

// ---------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Register(CParser& _Parser)
{
	LogToSystemLog(CStr("(CWorld_ClientCore::Register) this %p, Prefix %s, ControlPrefix %s", static_cast<void*>(this),
		m_CmdPrefix.Str(), m_CtrlPrefix.Str()));
	const char* pCtl = m_CtrlPrefix.Str();
	const char* pCmd = m_CmdPrefix.Str();
	// All handlers share this one signature, which is what lets a single table hold them. The thin
	// wrappers below exist to unpack the arguments into typed calls.
	typedef void (CWorld_ClientCore::*PFN)(const CScriptArgs&, NumStrValue&);
	struct CEntry
	{
		// A format string whose single %s takes the prefix: with prefix "cl_", "%ssay <str_expr>"
		// is registered as "cl_say <str_expr>". The argument list after the name must agree with
		// the indices that the wrapper reads.
		const char* m_pSignature;
		// True picks m_CtrlPrefix, false m_CmdPrefix.
		bool m_bControl;
		PFN m_pfn;
	};
	// The table holds nothing that belongs to one client, so one static copy serves them all; the
	// prefix is applied at registration. "impulse" and "cmd" share a handler and behave the same.
	static const CEntry s_lEntries[] = {
		{"%simpulse<i_expr>", true, &CWorld_ClientCore::Con_Cmd1},
		{"%scmd<i_expr>", true, &CWorld_ClientCore::Con_Cmd1},
		{"%scmd2<i_expr>,<i_expr>", true, &CWorld_ClientCore::Con_Cmd2},
		{"%scmd3<i_expr>,<i_expr>,<i_expr>", true, &CWorld_ClientCore::Con_Cmd3},
		{"%scmd4<i_expr>,<i_expr>,<i_expr>,<i_expr>", true, &CWorld_ClientCore::Con_Cmd4},
		{"%scmd_forced<i_expr>", true, &CWorld_ClientCore::Con_CmdForced1},
		{"%scmd2_forced<i_expr>,<i_expr>", true, &CWorld_ClientCore::Con_CmdForced2},
		{"%scmd3_forced<i_expr>,<i_expr>,<i_expr>", true, &CWorld_ClientCore::Con_CmdForced3},
		{"%scmd4_forced<i_expr>,<i_expr>,<i_expr>,<i_expr>", true, &CWorld_ClientCore::Con_CmdForced4},
		{"%ssay <str_expr>", false, &CWorld_ClientCore::Con_SayArgs},
		{"%ssay_team <str_expr>", false, &CWorld_ClientCore::Con_SayTeamArgs},
		{"%sname<str_expr>", false, &CWorld_ClientCore::Con_NameArgs},
		{"%steam<str_expr>", false, &CWorld_ClientCore::Con_TeamArgs},
		{"%snetload<i_expr>", false, &CWorld_ClientCore::Con_NetLoadArgs},
		{"%snetshowmsg<i_expr>", false, &CWorld_ClientCore::Con_NetShowMsgArgs},
		{"%snetrate<i_expr>", false, &CWorld_ClientCore::Con_NetRateArgs},
		{"%snodraw<i_expr>", false, &CWorld_ClientCore::Con_NoDrawArgs},
		{"%sshowobjphys<i_expr>", false, &CWorld_ClientCore::Con_ShowObjPhysArgs},
		{"%sshowgraphs<i_expr>", false, &CWorld_ClientCore::Con_ShowGraphsArgs},
		{"%sperfgraph<i_expr>", false, &CWorld_ClientCore::Con_PerfGraphArgs},
		{"%sphysrender<i_expr>", false, &CWorld_ClientCore::Con_PhysRenderArgs},
		{"%stimescale<f_expr>", false, &CWorld_ClientCore::Con_TimeScaleArgs},
		{"%sopengamemenu", false, &CWorld_ClientCore::Con_OpenGameMenuArgs},
		{"%srcon_password<str_expr>", false, &CWorld_ClientCore::Con_RconPasswordArgs},
		{"%srcon<str_expr>", false, &CWorld_ClientCore::Con_RconArgs},
		{"%saddvbskip<i_expr>", false, &CWorld_ClientCore::Con_AddVBSkipArgs},
		{"%sset<str_expr>,<str_expr>", false, &CWorld_ClientCore::Con_SetArgs},
	};
	for (const CEntry& Entry : s_lEntries)
		_Parser.RegCommand(CStr(Entry.m_pSignature, Entry.m_bControl ? pCtl : pCmd).Str(), Entry.m_pfn, eCallType_Args,
			SCRIPT_TYPE_VOID);
	// These two names are fixed and take no prefix, so they read the same whichever client
	// registers them.
	_Parser.RegCommand("cl_clearstats", &CWorld_ClientCore::Con_ClearStatsArgs, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("cl_dumpstats", &CWorld_ClientCore::Con_DumpStatsArgs, eCallType_Args, SCRIPT_TYPE_VOID);
}

// The console entry points call the client's virtual operations, so a game client can
// replace any of them.
void CWorld_ClientCore::Con_Cmd1(const CScriptArgs& _A, NumStrValue&) { Cmd_1(_A.GetInt(0)); }
// Argument 0 is the command code and the rest are its parameters, in signature order. The bool
// result is dropped, so a command refused because of a pause gives the console no message.
void CWorld_ClientCore::Con_Cmd2(const CScriptArgs& _A, NumStrValue&) { Cmd_2(_A.GetInt(0), _A.GetInt(1)); }
void CWorld_ClientCore::Con_Cmd3(const CScriptArgs& _A, NumStrValue&) { Cmd_3(_A.GetInt(0), _A.GetInt(1), _A.GetInt(2)); }
void CWorld_ClientCore::Con_Cmd4(const CScriptArgs& _A, NumStrValue&)
{
	Cmd_4(_A.GetInt(0), _A.GetInt(1), _A.GetInt(2), _A.GetInt(3));
}
// The forced forms differ from the plain ones only in reaching Cmd_Forced*, which skips the pause
// test.
void CWorld_ClientCore::Con_CmdForced1(const CScriptArgs& _A, NumStrValue&) { Cmd_Forced1(_A.GetInt(0)); }
void CWorld_ClientCore::Con_CmdForced2(const CScriptArgs& _A, NumStrValue&) { Cmd_Forced2(_A.GetInt(0), _A.GetInt(1)); }
void CWorld_ClientCore::Con_CmdForced3(const CScriptArgs& _A, NumStrValue&)
{
	Cmd_Forced3(_A.GetInt(0), _A.GetInt(1), _A.GetInt(2));
}
void CWorld_ClientCore::Con_CmdForced4(const CScriptArgs& _A, NumStrValue&)
{
	Cmd_Forced4(_A.GetInt(0), _A.GetInt(1), _A.GetInt(2), _A.GetInt(3));
}
// From here on each wrapper passes its arguments to the operation of nearly the same name, which
// does the checking. The unused NumStrValue is the result slot, left untouched because the
// commands are registered as void.
void CWorld_ClientCore::Con_SayArgs(const CScriptArgs& _A, NumStrValue&) { Con_Say(_A.GetStr(0)); }
void CWorld_ClientCore::Con_SayTeamArgs(const CScriptArgs& _A, NumStrValue&) { Con_SayTeam(_A.GetStr(0)); }
void CWorld_ClientCore::Con_NameArgs(const CScriptArgs& _A, NumStrValue&) { Con_Name(_A.GetStr(0)); }
void CWorld_ClientCore::Con_TeamArgs(const CScriptArgs& _A, NumStrValue&) { Con_Team(_A.GetStr(0)); }
void CWorld_ClientCore::Con_NetLoadArgs(const CScriptArgs& _A, NumStrValue&) { Con_NetLoad(_A.GetInt(0)); }
void CWorld_ClientCore::Con_NetShowMsgArgs(const CScriptArgs& _A, NumStrValue&) { Con_NetShowMsg(_A.GetInt(0)); }
void CWorld_ClientCore::Con_NetRateArgs(const CScriptArgs& _A, NumStrValue&) { Con_NetRate(_A.GetInt(0)); }
void CWorld_ClientCore::Con_NoDrawArgs(const CScriptArgs& _A, NumStrValue&) { Con_NoDraw(_A.GetInt(0)); }
void CWorld_ClientCore::Con_ShowObjPhysArgs(const CScriptArgs& _A, NumStrValue&) { Con_ShowObjPhys(_A.GetInt(0)); }
void CWorld_ClientCore::Con_ShowGraphsArgs(const CScriptArgs& _A, NumStrValue&) { Con_ShowGraphs(_A.GetInt(0)); }
void CWorld_ClientCore::Con_PerfGraphArgs(const CScriptArgs& _A, NumStrValue&) { Con_PerfGraph(_A.GetInt(0)); }
void CWorld_ClientCore::Con_PhysRenderArgs(const CScriptArgs& _A, NumStrValue&) { Con_PhysRender(_A.GetInt(0)); }
void CWorld_ClientCore::Con_TimeScaleArgs(const CScriptArgs& _A, NumStrValue&) { Con_TimeScale(_A.GetFloat(0)); }
void CWorld_ClientCore::Con_OpenGameMenuArgs(const CScriptArgs&, NumStrValue&) { Con_OpenGameMenu(); }
void CWorld_ClientCore::Con_RconPasswordArgs(const CScriptArgs& _A, NumStrValue&) { Con_RconPassword(_A.GetStr(0)); }
void CWorld_ClientCore::Con_RconArgs(const CScriptArgs& _A, NumStrValue&) { Con_Rcon(_A.GetStr(0)); }
void CWorld_ClientCore::Con_AddVBSkipArgs(const CScriptArgs& _A, NumStrValue&) { Con_AddVBSkip(_A.GetInt(0)); }
void CWorld_ClientCore::Con_SetArgs(const CScriptArgs& _A, NumStrValue&) { Con_Set(_A.GetStr(0), _A.GetStr(1)); }
void CWorld_ClientCore::Con_ClearStatsArgs(const CScriptArgs&, NumStrValue&) { Con_ClearStats(); }
void CWorld_ClientCore::Con_DumpStatsArgs(const CScriptArgs&, NumStrValue&) { Con_DumpStats(); }

// ---------------------------------------------------------------------------------
// Control commands
// ---------------------------------------------------------------------------------
int CWorld_ClientCore::Cmd_GetDuration()
{
	// Returns the whole milliseconds of scaled time since the last command, from 0 to 250, and
	// moves m_LastCmdTime on by what it handed out. Each call therefore consumes time: calling it
	// twice for one command would split that command's duration.
	const fp64 Now = GetTime();
	if (!m_bCmdTimeSet)
	{
		// The first command has no earlier one to measure from, so it starts the clock and gets a
		// duration of 0.
		m_bCmdTimeSet = true;
		m_LastCmdTime = Now;
		return 0;
	}
	// Seconds are scaled by the client's time-scale and turned into milliseconds: 0.02 s at scale
	// 2 gives 40.
	const fp64 d = (Now - m_LastCmdTime) * fp64(m_TimeScale) * 1000.0;
	if (d > 250.0)
	{
		// A long gap is cut to 250 ms and the excess is forgotten, not owed: after 400 ms at scale
		// 1 the other 150 ms are dropped. Without moving the clock to Now, the following commands
		// would each claim part of the backlog.
		m_LastCmdTime = Now;
		return 250;
	}
	// A clock that stands still or runs back yields 0 and leaves m_LastCmdTime alone, so no
	// negative duration reaches a command.
	if (d <= 0.0)
		return 0;
	// The clock's seconds carry rounding: a millisecond short by less than a
	// millionth counts as whole.
	const int Ms = int(d + 1e-6);
	// The fraction of a millisecond stays owed to the next command.
	if (m_TimeScale > 0.0f)
		m_LastCmdTime += fp64(Ms) / (1000.0 * fp64(m_TimeScale));
	// Example at scale 1: 16.6 ms after the last command the result is 16 and the clock moves by
	// 16 ms. Another 16.6 ms later d is 17.2 and the result is 17, so 33 ms have been handed out
	// of 33.2.
	return Ms;
}

// The gate for ordinary commands: while the client is paused they are refused. The Cmd_Forced*
// methods call AddCmd directly and so still work during a pause.
bool CWorld_ClientCore::Cmd_Add(const CCmd& _Cmd)
{
	if (m_Mode & MODE_PAUSED)
		return false;
	return AddCmd(_Cmd);
}

// Puts a command in the player's queue and returns whether it was taken. Both the plain and the
// forced commands end here.
bool CWorld_ClientCore::AddCmd(const CCmd& _Cmd)
{
	// The largest size accepted is 32. The test comes before the queue lookup, so a bad command is
	// reported even when there is no player.
	if (_Cmd.m_Size >= 33)
		ThrowError("AddCmd", "Invalid CCmd size. You've probably trashed your stackframe. lol!");
	// Without a player, or with a player that has no queue yet, the command is dropped and the
	// caller gets false.
	CCmdQueue* pQueue = m_spPlayer ? m_spPlayer->m_spCmdQueue.Get() : nullptr;
	if (!pQueue)
		return false;
	if (!pQueue->AddCmd(_Cmd))
	{
		// A full queue is emptied completely, and the new command is lost with the old ones; it is
		// not retried.
		ConsoleWrite("(CWorld_Client::Net_OnMessage) Cmd buffer full. Zonking it...");
		pQueue->Clear();
		// The send and predict positions must follow the put position after the queue is cleared.
		// Left behind, they would still point at commands that have been thrown away.
		pQueue->m_iSend = pQueue->GetPutIndex();
		pQueue->m_iPredict = pQueue->GetPutIndex();
		return false;
	}
	return true;
}

// The digit in Cmd_N counts the code as well as the parameters, while the one in Create_CmdN
// counts the parameters alone, hence Cmd_1 with Create_Cmd0 up to Cmd_4 with Create_Cmd3.
bool CWorld_ClientCore::Cmd_1(int _Code)
{
	CCmd Cmd;
	// The duration is taken before Cmd_Add tests for a pause. A command refused there has still
	// moved the clock on, so its time is not charged to the next one.
	Cmd.Create_Cmd0(_Code, Cmd_GetDuration());
	return Cmd_Add(Cmd);
}

bool CWorld_ClientCore::Cmd_2(int _Code, int _p1)
{
	CCmd Cmd;
	Cmd.Create_Cmd1(_Code, _p1, Cmd_GetDuration());
	return Cmd_Add(Cmd);
}

bool CWorld_ClientCore::Cmd_3(int _Code, int _p1, int _p2)
{
	CCmd Cmd;
	Cmd.Create_Cmd2(_Code, _p1, _p2, Cmd_GetDuration());
	return Cmd_Add(Cmd);
}

bool CWorld_ClientCore::Cmd_4(int _Code, int _p1, int _p2, int _p3)
{
	CCmd Cmd;
	Cmd.Create_Cmd3(_Code, _p1, _p2, _p3, Cmd_GetDuration());
	return Cmd_Add(Cmd);
}

// The forced commands draw on the same clock as the plain ones, so a mix of both still shares out
// the elapsed time once.
bool CWorld_ClientCore::Cmd_Forced1(int _Code)
{
	CCmd Cmd;
	Cmd.Create_Cmd0(_Code, Cmd_GetDuration());
	return AddCmd(Cmd);
}

bool CWorld_ClientCore::Cmd_Forced2(int _Code, int _p1)
{
	CCmd Cmd;
	Cmd.Create_Cmd1(_Code, _p1, Cmd_GetDuration());
	return AddCmd(Cmd);
}

bool CWorld_ClientCore::Cmd_Forced3(int _Code, int _p1, int _p2)
{
	CCmd Cmd;
	Cmd.Create_Cmd2(_Code, _p1, _p2, Cmd_GetDuration());
	return AddCmd(Cmd);
}

bool CWorld_ClientCore::Cmd_Forced4(int _Code, int _p1, int _p2, int _p3)
{
	CCmd Cmd;
	Cmd.Create_Cmd3(_Code, _p1, _p2, _p3, Cmd_GetDuration());
	return AddCmd(Cmd);
}

// ---------------------------------------------------------------------------------
// Setters, chat, client variables and remote control
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Con_NetLoad(int _v) { m_bNetLoad = _v; }
void CWorld_ClientCore::Con_NetShowMsg(int _v) { m_bShowMsg = _v; }
// The value replaces m_DebugFlags as a whole; it does not switch a single bit, so 0 clears every
// flag.
void CWorld_ClientCore::Con_NoDraw(int _v) { m_DebugFlags = _v; }
void CWorld_ClientCore::Con_ShowObjPhys(int _v) { m_ShowObjPhys = _v; }
void CWorld_ClientCore::Con_ShowGraphs(int _v) { m_ShowGraphs = _v; }
void CWorld_ClientCore::Con_PerfGraph(int _v) { m_bPerfGraph = _v; }
// Stored as given, as a bit mask, so bits left out of the new value are turned off.
void CWorld_ClientCore::Con_PhysRender(int _v) { m_PhysRenderMask = _v; }

void CWorld_ClientCore::Con_NetRate(int _Rate)
{
	// A rate only has meaning for an open connection; a negative handle means there is none.
	if (!m_spNetwork || m_hConnection < 0)
	{
		ConsoleWrite("Client is not using the network.");
		return;
	}
	// The lower bound is included and the upper one is not: 500 passes, 1000000 is refused.
	// Nothing is stored or sent for a refused rate.
	if (_Rate < 500 || _Rate >= 1000000)
	{
		ConsoleWrite("Invalid rate.");
		return;
	}
	m_spNetwork->SetConnectionRate(m_hConnection, 100000);
	if (m_pEnv)
		m_pEnv->SetKey("NET_RATE", CStr("%d", _Rate));
	Net_SendClientVar("RATE", CStr("%d", _Rate));
}

// Both chat commands share SendSay; the second argument is the team flag that travels in the
// message, 0 for everyone and 1 for the team.
void CWorld_ClientCore::Con_Say(const CStr& _Text) { SendSay(_Text, 0); }
void CWorld_ClientCore::Con_SayTeam(const CStr& _Text) { SendSay(_Text, 1); }

void CWorld_ClientCore::SendSay(const CStr& _Text, int _Team)
{
	// An empty line is ignored without a message.
	if (_Text.Len() == 0)
		return;
	// A text the message cannot hold would arrive as an empty line: it is refused.
	CNetMsg Msg(WNET_SAY);
	// The flag goes in ahead of the text, and the receiver has to read them in that order. If
	// either does not fit, the local message is discarded and nothing is sent.
	if (!Msg.AddInt16(_Team) || !Msg.AddStr(_Text))
	{
		ConsoleWrite("Say text too long.");
		return;
	}
	Net_PutMsg(Msg);
}

namespace
{
// A client variable that cannot be sent (too long for a message, or no connection)
// is not silently dropped.
void SendClientVarOrReport(CWorld_ClientCore* _pClient, const CStr& _Name, const CStr& _Value)
{
	// Con_Set passes on whatever name the user typed, so the name's pointer is tested before it
	// goes to %s, which must not be given null.
	if (!_pClient->Net_SendClientVar(_Name, _Value))
		ConsoleWrite(CStr("Could not send client variable %s.", _Name.Str() ? _Name.Str() : ""));
}
} // namespace

// Name and team are ordinary client variables under fixed names, so setting "NAME" through Con_Set
// takes the same path.
void CWorld_ClientCore::Con_Name(const CStr& _Name) { SendClientVarOrReport(this, "NAME", _Name); }
void CWorld_ClientCore::Con_Team(const CStr& _Team) { SendClientVarOrReport(this, "TEAM", _Team); }
void CWorld_ClientCore::Con_Set(const CStr& _Name, const CStr& _Value) { SendClientVarOrReport(this, _Name, _Value); }

// Works in demo state 2 alone. The range test is written as a negated "greater than 0" so that NaN
// is refused along with zero and negative scales; 1000 itself is still accepted.
void CWorld_ClientCore::Con_TimeScale(fp32 _Scale)
{
	if (m_DemoState != 2)
	{
		ConsoleWrite("Can only change client time-scale for demo playback. Use sv_timescale for all other situations.");
		return;
	}
	// A scale the clocks cannot divide by is refused.
	if (!(_Scale > 0.0f) || _Scale > 1000.0f)
	{
		ConsoleWrite(CStr("Invalid time-scale %f.", _Scale));
		return;
	}
	// The next Cmd_GetDuration applies the new scale to all the time since the last command,
	// including the part before this change.
	m_TimeScale = _Scale;
}

void CWorld_ClientCore::Con_OpenGameMenu()
{
	// Outside the game the command does nothing, without a message.
	if (m_State != STATE_INGAME)
		return;
	// "GAMEMENU" is both the registry key looked up and the menu name used when the key is not
	// there.
	CStr Menu("GAMEMENU");
	if (CRegistry* pReg = Registry_GetChild(0))
		if (pReg->FindChild("GAMEMENU"))
			Menu = pReg->GetValue("GAMEMENU", Menu);
	// The name comes from the server: it is put between quotes of a console line, so
	// a quote or a control character could end it and add a command of its own.
	for (const char* p = Menu.Str(); p && *p; p++)
		if (*p == '"' || uint8(*p) < 0x20 || *p == 0x7F)
		{
			// One bad character refuses the whole name; nothing is stripped or replaced. The test
			// casts to uint8 because a signed char of 0x80 or more would be negative, and so would
			// wrongly count as a control character.
			ConsoleWrite("(CWorld_ClientCore::Con_OpenGameMenu) Refused game menu name from the server.");
			return;
		}
	// A menu named "main" runs the console line cg_menu "main". With no console registered,
	// nothing happens.
	if (TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE"))
		spCon->ExecuteString(CStr("cg_menu \"%s\"", Menu.Str()));
}

void CWorld_ClientCore::Con_RconPassword(const CStr& _Password)
{
	// The password is only kept here, not checked; it goes out with each later Con_Rcon. Setting
	// an empty one makes Con_Rcon refuse to send.
	m_RConPassword = _Password;
	ConsoleWrite("Remote control password changed.");
}

void CWorld_ClientCore::Con_Rcon(const CStr& _Command)
{
	if (m_RConPassword.Len() == 0)
	{
		ConsoleWrite("No remote control password.");
		return;
	}
	if (_Command.Len() == 0)
		return;
	// The password comes first and the command second, and the receiver has to read them in that
	// order. A message that cannot hold both is not sent at all.
	CNetMsg Msg(WNET_COMMAND);
	if (!Msg.AddStr(m_RConPassword) || !Msg.AddStr(_Command))
	{
		ConsoleWrite("Remote control command too long.");
		return;
	}
	Net_PutMsg(Msg);
}

void CWorld_ClientCore::Con_AddVBSkip(int _n)
{
	if (!m_spEngine)
		return;
	// The argument is a change and not a new value: it is added to the current setting, so a
	// negative number takes an earlier increase back.
	m_spEngine->SetVar(7, m_spEngine->GetVar(7) + _n);
}

// ---------------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Con_ClearStats()
{
	if (m_spWData)
		m_spWData->ResetClassResources();
	// Totals and the counts they are divided by are cleared together. Resetting one without the
	// other would falsify the averages in Statistics_WriteDump until the next clear.
	m_nStatTicks = 0;
	m_nStatRenders = 0;
	m_StatRenderTotal = 0.0;
	m_StatRenderTime = 0.0;
	m_StatExecuteTime = 0.0;
	m_TimeMovePhysical = 0.0;
	m_TimeIntersectLine = 0.0;
	m_TimeGetMedium = 0.0;
	m_TimeSelection = 0.0;
	m_nMovePhysical = 0;
	m_nMoveSingle = 0;
	m_nMoveSubSteps = 0;
	m_nIntersectLine = 0;
	m_nGetMedium = 0;
	m_nSelectionFill = 0;
	m_TimeIntersectWorld = 0.0;
	m_TimeIntersectPrim = 0.0;
	m_nIntersectWorld = 0;
	m_nIntersectPrim = 0;
}

// Returns a pointer into the map data's own record for the class, CLASSSTATS_OFFSET bytes in, or
// null without map data or a record. Nothing is copied, so the pointer is good only as long as
// that record.
CWorld_ClientCore::CWC_ClassStatistics* CWorld_ClientCore::Statistics_GetClass(int _iClass)
{
	uint8* pRecord = m_spMapData ? static_cast<uint8*>(m_spMapData->GetResource_ClassStatistics(_iClass)) : nullptr;
	return pRecord ? reinterpret_cast<CWC_ClassStatistics*>(pRecord + CLASSSTATS_OFFSET) : nullptr;
}

// Adds one timed run to a class's record, as a render or as an execute. With no record the
// measurement is dropped.
void CWorld_ClientCore::Statistics_AddClass(int _iClass, fp64 _Seconds, bool _bRender)
{
	uint8* pRecord = m_spMapData ? static_cast<uint8*>(m_spMapData->GetResource_ClassStatistics(_iClass)) : nullptr;
	if (!pRecord)
		return;
	// The record is raw bytes, so the statistics are copied out, changed and copied back. This
	// needs no particular alignment at the offset, but without the final memcpy the addition would
	// be lost.
	CWC_ClassStatistics Stats;
	memcpy(&Stats, pRecord + CLASSSTATS_OFFSET, sizeof(Stats));
	if (_bRender)
	{
		Stats.m_RenderTime += fp32(_Seconds);
		Stats.m_nRenders++;
	}
	else
	{
		Stats.m_ExecuteTime += fp32(_Seconds);
		Stats.m_nExecutes++;
	}
	memcpy(pRecord + CLASSSTATS_OFFSET, &Stats, sizeof(Stats));
}

// Appends the report to _lLines and changes no statistics. Before the first tick or render, or
// without map data, it adds no lines at all.
void CWorld_ClientCore::Statistics_WriteDump(TList_Vector<CStr>& _lLines)
{
	if ((m_nStatTicks == 0 && m_nStatRenders == 0) || !m_spMapData)
		return;
	const int nTicks = m_nStatTicks;
	const int nRenders = m_nStatRenders;
	// An average over a count of 0 is given as 0.0, so a client that has ticked but never rendered
	// still gets a full report.
	auto Per = [](fp64 _v, int _n) { return _n ? _v / fp64(_n) : 0.0; };
	auto Add = [&](const CStr& _Line) { _lLines.Add(_Line); };

	Add(g_pDashes67);
	Add(" CLIENT STATISTICS");
	Add(g_pDashes67);
	Add(CStr("Number of ticks:              %6d", nTicks));
	Add(CStr("Number of renders:            %6d", nRenders));
	Add(CStr("Object heap:                  %6d", m_nClientCopies));
	Add(" ");
	Add("TOTALS:                              Time");
	// These three totals are kept in seconds, unlike the function timers further down.
	const fp64 RenderMs = m_StatRenderTotal * 1000.0;
	const fp64 PVSMs = m_StatRenderTime * 1000.0;
	const fp64 ExecMs = m_StatExecuteTime * 1000.0;
	Add(CStr("Render:                       %8.2f ms, %8.2f ms per frame", RenderMs, Per(RenderMs, nRenders)));
	Add(CStr("  PVS:                        %8.2f ms, %8.2f ms per frame", PVSMs, Per(PVSMs, nRenders)));
	Add(CStr("Execution:                    %8.2f ms, %8.2f ms per tick", ExecMs, Per(ExecMs, nTicks)));
	Add(" ");
	Add("FUNCTIONS:                           Time     Time/Exe    Time/Tick      nX   nX/Tick    Quick%");
	// The function timers are kept in processor cycles, so they are divided by the clock
	// frequency: 3,000,000 cycles at 3 GHz make 1 ms.
	const fp64 Freq = MRTC_GetSystemInfo().m_CyclesPerSecond;
	const fp64 MoveMs = m_TimeMovePhysical * 1000.0 / Freq;
	const fp64 WorldMs = m_TimeIntersectWorld * 1000.0 / Freq;
	const fp64 PrimMs = m_TimeIntersectPrim * 1000.0 / Freq;
	// The last column, Quick%, is the share of MovePhysical calls counted in m_nMoveSingle: 75 out
	// of 300 gives 25.00.
	Add(CStr("MovePhysical:                 %8.2f ms, %8.2f ms, %8.2f ms, %6.d, %8.2f, %8.2f", MoveMs,
		Per(MoveMs, m_nMovePhysical), Per(MoveMs, nTicks), m_nMovePhysical, Per(fp64(m_nMovePhysical), nTicks),
		Per(fp64(m_nMoveSingle) * 100.0, m_nMovePhysical)));
	Add(CStr("IntersectWorld:               %8.2f ms, %8.2f ms, %8.2f ms, %6.d, %8.2f", WorldMs,
		Per(WorldMs, m_nIntersectWorld), Per(WorldMs, nTicks), m_nIntersectWorld, Per(fp64(m_nIntersectWorld), nTicks)));
	Add(CStr("IntersectPrim:                %8.2f ms, %8.2f ms, %8.2f ms, %6.d, %8.2f", PrimMs,
		Per(PrimMs, m_nIntersectPrim), Per(PrimMs, nTicks), m_nIntersectPrim, Per(fp64(m_nIntersectPrim), nTicks)));
	Add(" ");
	Add("CLASS-STATISTICS:                      nX  X/Sim          Time        T/Tick        Time/X      nR  R/Frame        Time       T/Frame        Time/R");
	const int nRc = m_spMapData->GetNumResources();
	// Index 0 is left out, as it stands for no class; Dump skips objects with class 0 for the same
	// reason.
	for (int iRc = 1; iRc < nRc; iRc++)
	{
		// The resource list also has entries that are not classes, and these get no row.
		if (!m_spMapData->GetResource_Class(iRc))
			continue;
		const CWC_ClassStatistics* pStats = Statistics_GetClass(iRc);
		if (!pStats)
			continue;
		// Copied out before reading, as in Statistics_AddClass, so the fields are not read through
		// the cast pointer.
		CWC_ClassStatistics S;
		memcpy(&S, pStats, sizeof(S));
		const fp64 ExMs = fp64(S.m_ExecuteTime) * 1000.0;
		const fp64 ReMs = fp64(S.m_RenderTime) * 1000.0;
		// The per-tick and per-frame counts are whole-number divisions: 50 executes in 20 ticks
		// show as 2. Only the two columns per run use the dash, so a class that never rendered
		// shows "-" for Time/R but 0.00 for its total.
		Add(CStr("%-32s   %6d, %5d, %s ms, %s ms, %s ms, %6d, %5d, %s ms, %s ms, %s ms",
			m_spMapData->GetResourceName(iRc).Str(), S.m_nExecutes, nTicks ? S.m_nExecutes / nTicks : 0,
			TimeColumn(ExMs, 0, false).Str(), TimeColumn(Per(ExMs, nTicks), 0, false).Str(),
			TimeColumn(ExMs, S.m_nExecutes, true).Str(), S.m_nRenders, nRenders ? S.m_nRenders / nRenders : 0,
			TimeColumn(ReMs, 0, false).Str(), TimeColumn(Per(ReMs, nRenders), 0, false).Str(),
			TimeColumn(ReMs, S.m_nRenders, true).Str()));
	}
	Add(g_pDashes67);
}

void CWorld_ClientCore::Con_DumpStats()
{
	TList_Vector<CStr> lLines;
	Statistics_WriteDump(lLines);
	for (int i = 0; i < lLines.Len(); i++)
		LogToSystemLog(lLines[i]);
	// Clearing after the dump makes each report cover the time since the previous dump or clear.
	// It happens even when the report came out empty.
	Con_ClearStats();
}

// ---------------------------------------------------------------------------------
// Debug listing
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Dump(int _Flags)
{
	// Logs the player, the objects, the network registry and, on request, the map data. Each part
	// is skipped if it does not exist, so this can be called before a game is fully set up.
	if (m_spPlayer)
		LogToSystemLog(m_spPlayer->GetDesc());
	LogToSystemLog(g_pDashes67);
	LogToSystemLog(g_pDashes67);
	for (size_t i = 0; i < m_lspObjects.size(); i++)
	{
		// Slots can be empty, and an object with class 0 is not listed.
		CWObject_Client* pObj = m_lspObjects[i].Get();
		if (pObj && pObj->m_iClass != 0)
			LogToSystemLog(pObj->GetDump(m_spMapData, _Flags));
	}
	LogToSystemLog(g_pDashes67);
	if (m_spNetReg)
		m_spNetReg->XRG_LogDump(0);
	LogToSystemLog(g_pDashes67);
	// Bit 8 of the flags asks for the map data as well. The same flags also go to each object's
	// own dump above.
	if ((_Flags & 8) && m_spMapData)
		m_spMapData->Dump(_Flags);
}
