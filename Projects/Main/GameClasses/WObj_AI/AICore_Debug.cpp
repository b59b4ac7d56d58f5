// The AI debugger. A developer sets a debug mode for the AIs of a world; at the start
// of its refresh every AI acts on the mode. A mode that acts on one AI marks that AI,
// so it acts on every AI for one tick and the first AI to refresh in the next tick
// clears it; a mode that acts on the world is cleared at once. The debugger also
// keeps each AI's debug text switch, its timed sections (BenchBegin / BenchEnd) and
// the table of what path finding costs.
#include "AICore.h"

#include "WDamageMsg.h"
#include "WObj_Interface_AI.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Server/WServer.h"
#include "WBlockNav.h"
#include "WNavGraph/WNavGraph_PathFinder.h"
#include "WObjCore.h"
#include "XRCollisionInfo.h"

#include <algorithm>

namespace
{
// How far the view-line modes trace, and the reach of the push.
constexpr fp32 DEBUG_VIEWRANGE = 1000.0f;
constexpr fp32 DEBUG_PUSHRANGE = 64.0f;
constexpr int DEBUG_DAMAGE_AMOUNT = 1000;
// The cells the grid display draws on each side of the character's cell.
constexpr int DEBUG_NAVCELLRANGE = 15;
// The engine path object's message with which the push modes propel objects.
constexpr int OBJMSG_PROPEL = 0x212;

const CPixel32 g_ColorLook(0xff00ff00);
const CPixel32 g_ColorMove(0xffffff00);
const CPixel32 g_ColorHit(0xffff0000);
const CPixel32 g_ColorCell(0xff00ffff);

bool IsNoPosition(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

fp64 Percent(int64 _Count, int64 _Total)
{
	return (_Total > 0) ? fp64(_Count) * 100.0 / fp64(_Total) : 0.0;
}

// Three short lines through a point, one along each axis.
void DrawCross(CWorld_Server* _pServer, const CVec3Dfp32& _Pos, CPixel32 _Color)
{
	for (int i = 0; i < 3; i++)
	{
		CVec3Dfp32 d(0.0f, 0.0f, 0.0f);
		d[i] = 4.0f;
		_pServer->Debug_RenderWire(_Pos - d, _Pos + d, _Color, 1.0f, false);
	}
}
} // namespace

// ---------------------------------------------------------------------------------
// Debug mode
// ---------------------------------------------------------------------------------
void CAI_Core::SetDebugMode(CWorld_Server* _pServer, int _Mode)
{
	if (CAI_WorldContext* pContext = CAI_WorldContext::Get(_pServer))
		pContext->m_DebugMode = _Mode;
}

bool CAI_Core::SetDebugModeFromControls(CWorld_Server* _pServer, int _iCharacter, int _Mode)
{
	if (!_pServer)
		return false;
	bool bAllowed = false;
	for (int i = 0; i < _pServer->Player_GetNum() && !bAllowed; i++)
		if (_iCharacter > 0 && _pServer->Player_GetObjectIndex(i) == _iCharacter && _pServer->Player_IsLocal(i))
			bAllowed = true;
	if (!bAllowed)
	{
		try
		{
			CRegistry* pServerReg = _pServer->Registry_GetServer();
			bAllowed = pServerReg && pServerReg->GetValuei("CHEATS", 0) != 0;
		}
		catch (CCException&)
		{
			// No server registry: no cheats.
		}
	}
	if (!bAllowed)
	{
		ConsoleWrite(CStr("\xA7"
						  "cf80WARNING: (CAI_Core::SetDebugModeFromControls) AI debug mode %d from object %d ignored: only "
						  "the local player may set it while cheats are off.",
			_Mode, _iCharacter));
		return false;
	}
	SetDebugMode(_pServer, _Mode);
	return true;
}

// ---------------------------------------------------------------------------------
// Debug texts
// ---------------------------------------------------------------------------------
void CAI_Core::DebugText(const CStr& _Text)
{
	if (m_bDebugText)
		ConsoleWrite(_Text);
}

void CAI_Core::DebugSay(const CStr& _Text)
{
	DebugText(GetDebugName(GetCharacterIndex()) + " says: " + _Text);
}

// ---------------------------------------------------------------------------------
// Timed sections
// ---------------------------------------------------------------------------------
void CAI_Core::BenchBegin(const char* _pName)
{
	CAI_WorldContext* pContext = GetWorldContext();
	if (!pContext || !pContext->m_bTiming)
		return;
	CAI_Benchmark::CSection Section;
	Section.m_Start = fp64(pContext->GetClock()->GetCycles());
	Section.m_Name = _pName;
	m_Bench.m_lStack.Add(Section);
}

void CAI_Core::BenchEnd(const char* _pName)
{
	CAI_WorldContext* pContext = GetWorldContext();
	if (!pContext || !pContext->m_bTiming)
		return;
	CAI_Clock* pClock = pContext->GetClock();
	const fp64 CallStart = fp64(pClock->GetCycles());
	const int iTop = m_Bench.m_lStack.Len() - 1;
	if (iTop < 0)
		ThrowError("CAI_Core::BenchEnd", CStr("Index out of range. %d/%d", iTop, m_Bench.m_lStack.Len()).Str());
	CAI_Benchmark::CSection Section = m_Bench.m_lStack[iTop];
	m_Bench.m_lStack.Del(iTop);
	if (_pName)
		Section.m_Name = _pName;

	const fp64 Micros = pClock->ToMicroseconds(CallStart - Section.m_Start - Section.m_Overhead);
	CStr Line;
	for (int i = 0; i < m_Bench.m_lStack.Len(); i++)
		Line = Line + " ";
	Line = Line + Section.m_Name + CStr(": %.f micssec \r\n", Micros);
	m_Bench.m_Report = m_Bench.m_Report + Line;

	// What this call cost is not the parent's own time.
	const fp64 Spent = fp64(pClock->GetCycles()) - CallStart;
	if (m_Bench.m_lStack.Len() > 0)
		m_Bench.m_lStack[m_Bench.m_lStack.Len() - 1].m_Overhead += Spent + Section.m_Overhead;
	else
		m_Bench.m_OverheadTotal += Spent + Section.m_Overhead;
}

// ---------------------------------------------------------------------------------
// The debugger
// ---------------------------------------------------------------------------------
bool CAI_Core::IsDebugBot()
{
	return m_pCharacter && m_pCharacter->AI_IsBot();
}

void CAI_Core::OnDebug()
{
	MSCOPE(CAI_Core::OnDebug, AI);
	if (!m_pCharacter || !m_pServer)
		return;
	CAI_WorldContext* pContext = GetWorldContext();
	m_RefreshStartSum += fp64(pContext->GetClock()->GetCycles());
	const bool bBot = IsDebugBot();

	if (m_bFirstRefresh)
	{
		if (IsValid(false) && !m_pServer->GetBlockNav())
			ConsoleWrite("WARNING: NO NAVGRID!");
		if (!bBot)
			pContext->m_PathStats.Reset();
	}
	if (!bBot)
		pContext->m_PathStats.m_bFramePending = 1;

	if (m_bDebugModeConsumed)
	{
		m_bDebugModeConsumed = 0;
		pContext->m_DebugMode = DEBUG_NONE;
	}
	else if (pContext->m_DebugMode != DEBUG_NONE)
		OnDebugMode(pContext, pContext->m_DebugMode);

	OnDebugRender(pContext);
	OnDebugBenchmark(pContext);
}

void CAI_Core::OnDebugMode(CAI_WorldContext* _pContext, int _Mode)
{
	const bool bBot = IsDebugBot();
	const CStr ClassName = m_pCharacter->MRTC_ClassName();
	const CStr ObjName = m_pCharacter->m_Name;
	// Modes of the world are done once and cleared; the others are done by every AI.
	bool bWorldMode = false;

	switch (_Mode)
	{
	case DEBUG_KNOWLEDGE:
		WriteKnowledge();
		break;

	case DEBUG_TEXT:
		m_bDebugText = !m_bDebugText;
		break;

	case DEBUG_AITIME:
		ConsoleWrite(CStr("Current AI Time: %.f ms", _pContext->m_CurAITime));
		ConsoleWrite(CStr("Maximum AI Time: %.f ms", _pContext->m_MaxAITime));
		bWorldMode = true;
		break;

	case DEBUG_REFRESHTIME:
		ConsoleWrite(CStr("Refresh %s (%s): %.f micssec", ClassName.Str(), ObjName.Str(),
			_pContext->GetClock()->ToMicroseconds(m_RefreshCycles)));
		break;

	case DEBUG_FRAMETIME:
		ConsoleWrite(CStr("Frame Time: %.f ms", fp64(m_pServer->GetGameTickRealTime()) * 1000.0));
		bWorldMode = true;
		break;

	case DEBUG_FLAG2:
		m_bDebugFlag2 = !m_bDebugFlag2;
		break;

	case DEBUG_TIMING:
		_pContext->m_bTiming = !_pContext->m_bTiming;
		bWorldMode = true;
		break;

	case DEBUG_RESETMAXTIME:
		_pContext->m_MaxAITime = 0.0;
		bWorldMode = true;
		break;

	case DEBUG_FUNCTIONALITY:
		_pContext->m_bFunctionality = !_pContext->m_bFunctionality;
		ConsoleWrite(_pContext->m_bFunctionality ? "Functionality on" : "Functionality off");
		bWorldMode = true;
		break;

	case DEBUG_NAVCELLS:
		if (!bBot)
		{
			CWorld_BlockNav* pGrid = m_pServer->GetBlockNav();
			if (!pGrid)
				ConsoleWrite("No navgrid!");
			else
			{
				// The cells within 15 of the character's cell on each axis.
				TVector3Int16 Cell;
				pGrid->GetGridPos(Cell, m_pCharacter->m_LinkedPos.GetRow(3));
				if (Cell.x >= 0)
					for (int z = -DEBUG_NAVCELLRANGE; z <= DEBUG_NAVCELLRANGE; z++)
						for (int y = -DEBUG_NAVCELLRANGE; y <= DEBUG_NAVCELLRANGE; y++)
							for (int x = -DEBUG_NAVCELLRANGE; x <= DEBUG_NAVCELLRANGE; x++)
							{
								const TVector3Int16 c(int16(Cell.x + x), int16(Cell.y + y), int16(Cell.z + z));
								CVec3Dfp32 Pos;
								pGrid->GetWorldPos(Pos, c);
								if (!IsNoPosition(Pos))
									DrawNavCell(pGrid->GetCellValue(c.x, c.y, c.z), Pos.x, Pos.y, Pos.z, m_pServer, 10.0f);
							}
			}
			bWorldMode = true;
		}
		break;

	case DEBUG_PATHSTATS:
		WritePathStatistics(_pContext);
		bWorldMode = true;
		break;

	case DEBUG_RENDER:
		_pContext->m_bDebugRender = 1;
		bWorldMode = true;
		break;

	case DEBUG_NAVQUERY:
	case DEBUG_NAVQUERY2:
		if (!bBot)
		{
			CWorld_BlockNav* pGrid = m_pServer->GetBlockNav();
			if (!pGrid || !m_pServer->GetPathFinder())
				ConsoleWrite("No NavGrid and/or NavGraph!");
			else
			{
				// The grid cell the character stands in, at its centre.
				const CVec3Dfp32 Pos = m_pCharacter->m_LinkedPos.GetRow(3);
				TVector3Int16 Cell;
				CVec3Dfp32 CellPos;
				pGrid->GetGridPos(Cell, Pos);
				pGrid->GetWorldPos(CellPos, Cell);
				DrawCross(m_pServer, CellPos, g_ColorCell);
				if (_Mode == DEBUG_NAVQUERY)
				{
					// The graph nodes near the cell, and the graph around it.
					CWorld_Navgraph_Pathfinder* pGraph = m_pServer->GetPathFinder();
					TThinArray<int16> liNodes;
					if (Cell.x >= 0)
						pGraph->GetNodesInRange(Cell, liNodes);
					for (int i = 0; i < liNodes.Len(); i++)
					{
						TVector3Int16 NodeCell;
						CVec3Dfp32 NodePos;
						pGraph->GetNodePos(NodeCell, liNodes[i]);
						pGrid->GetWorldPos(NodePos, NodeCell);
						if (!IsNoPosition(NodePos))
							m_pServer->Debug_RenderWire(NodePos, NodePos + CVec3Dfp32(0.0f, 0.0f, 100.0f), g_ColorLook, 1.0f,
								false);
					}
					if (Cell.x >= 0)
						pGraph->Debug_RenderGraph(m_pServer, Cell, pGraph->GetNodeSpacing() * 2, 1.0f);
				}
				else
				{
					// Where the path finder would stand the character.
					const CVec3Dfp32 Stand = m_Pathfinder.GetPathPosition(Pos, -1, 1);
					if (!IsNoPosition(Stand))
						m_pServer->Debug_RenderWire(Pos, Stand, g_ColorMove, 1.0f, false);
				}
			}
		}
		break;

	case DEBUG_OCTREE:
	case DEBUG_OCTREE2:
		// Mode 16 builds the world's octree over its block navigation (leaves of 12 x 12
		// x 16 cells); both draw it at the character of an AI that is not a bot.
		if (!bBot)
		{
			// Mode 17 draws the last tree, built first when there is none over the
			// world's present block navigation.
			CWorld_BlockNav* pNav = m_pServer->GetBlockNav();
			if (!pNav)
			{
				_pContext->m_OctTree.Clear();
				ConsoleWrite("No navgrid!");
			}
			else if (_Mode == DEBUG_OCTREE || _pContext->m_OctTree.GetNumNodes() == 0 ||
					 _pContext->m_OctTree.GetBlockNav() != pNav)
			{
				static const int16 s_lOctTreeCell[3] = {12, 12, 16};
				_pContext->m_OctTree.Build(pNav, s_lOctTreeCell);
			}
			_pContext->m_OctTree.Draw(m_pServer, m_pCharacter->m_LinkedPos.GetRow(3));
		}
		bWorldMode = true;
		break;

	case DEBUG_BOTTARGET:
		if (m_Pathfinder.IsReady())
		{
			// The script's hold is replaced by a pause while the bot target is set.
			m_Script.Clear();
			m_Script.SetVectorAction(CAI_ScriptHandler::ACTION_VECTORMOVE, CVec3Dfp32(0.0f, 0.0f, 0.0f));
			ResetPathSearch(true);
			if (!bBot)
			{
				const CVec3Dfp32 Target = m_Pathfinder.GetPathPosition(m_pCharacter->m_LinkedPos.GetRow(3), 10, 10);
				if (!IsNoPosition(Target))
				{
					_pContext->m_BotTarget = Target;
					_pContext->m_bBotTarget = 1;
				}
			}
		}
		break;

	case DEBUG_RESET:
		m_Script.Clear();
		ResetPathSearch(true);
		_pContext->m_bBotTarget = 0;
		_pContext->m_bFunctionality = 0;
		break;

	case DEBUG_DAMAGE:
		if (!bBot)
		{
			// Whatever the character looks at takes a killing blow.
			const CVec3Dfp32 From = GetAimPosition();
			if (IsNoPosition(From))
				break;
			const CVec3Dfp32 To = From + m_pCharacter->m_LinkedPos.GetRow(0) * DEBUG_VIEWRANGE;
			CCollisionInfo Info;
			const bool bHit = m_pServer->Phys_IntersectLine_2(From, To, 0,
				OBJECT_FLAGS_CHARACTER | OBJECT_FLAGS_PHYSOBJECT, 0, &Info, m_pCharacter->m_iObject);
			m_pServer->Debug_RenderWire(From, (bHit && Info.m_bIsValid) ? Info.m_Pos : To, g_ColorHit, 1.0f, false);
			if (bHit && Info.m_bIsValid)
			{
				CWObject* pHit = m_pServer->Object_Get(Info.m_iObject);
				CWObject_Interface_AI* pAgent = pHit ? dynamic_cast<CWObject_Interface_AI*>(pHit->GetInterfaceAI()) : nullptr;
				CAI_Core* pAgentAI = pAgent ? pAgent->AI_GetAI() : nullptr;
				if (pAgentAI && pAgentAI->IsValid(true))
					CWO_DamageMsg(DEBUG_DAMAGE_AMOUNT, 0, &Info.m_Pos).Send(Info.m_iObject, m_pCharacter->m_iObject,
						m_pServer);
			}
		}
		break;

	case DEBUG_STATE:
		ConsoleWrite(CStr("%s (%s):", ClassName.Str(), ObjName.Str()));
		ConsoleWrite(GetDebugString());
		break;

	case DEBUG_PUSH:
	case DEBUG_PUSH2:
	{
		// Everything just in front of the character is propelled.
		const CVec3Dfp32 Pos = m_pCharacter->m_LinkedPos.GetRow(3);
		const CVec3Dfp32 Front = Pos + m_pCharacter->m_LinkedPos.GetRow(0) * DEBUG_PUSHRANGE;
		CWS_SelectionScope Sel(m_pServer);
		m_pServer->Selection_AddBoundSphere(Sel.m_iSel, OBJECT_FLAGS_CHARACTER | OBJECT_FLAGS_PHYSOBJECT, Front,
			DEBUG_PUSHRANGE);
		m_pServer->Selection_RemoveOnIndex(Sel.m_iSel, m_pCharacter->m_iObject);
		const uint16* piObj = nullptr;
		const int nObj = m_pServer->Selection_Get(Sel.m_iSel, &piObj);
		static char s_Text[] = "propelled";
		for (int i = 0; i < nObj; i++)
			m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_PROPEL, 0, 0, int16(m_pCharacter->m_iObject), 0,
												CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f), s_Text,
												int32(sizeof(s_Text))),
				piObj[i]);
		m_pServer->Debug_RenderWire(Pos, Front, g_ColorMove, 1.0f, false);
		break;
	}

	default:
		// Modes whose work belongs to parts not in this core (the knowledge list, the bot
		// target) still last one tick.
		break;
	}

	if (bWorldMode)
		_pContext->m_DebugMode = DEBUG_NONE;
	else
		m_bDebugModeConsumed = 1;
}

void CAI_Core::WritePathStatistics(CAI_WorldContext* _pContext)
{
	const CAI_PathfindingStats& S = _pContext->m_PathStats;
	const int64 Total = S.m_nSearches;
	auto Row = [&](const char* _pLabel, int64 _Count) {
		ConsoleWrite(CStr("%s: %d (%f %%)", _pLabel, int(_Count), Percent(_Count, Total)));
	};
	ConsoleWrite("PATHFINDING USAGE:");
	ConsoleWrite(CStr("Total Pathfinds: %d", int(Total)));
	Row("Slow reaction", S.m_nSlowReactions);
	Row("Pathfind timeouts", S.m_nTimeouts);
	Row("Failed (length)", S.m_nFailedLength);
	Row("Failed (position)", S.m_nFailedPosition);
	Row("Failed (other)", S.m_nFailedOther);
	Row("Direct paths", S.m_nDirect);
	// Without a frame of path work there is no time to average, and no extremes.
	const bool bFrames = S.m_nFrames > 0;
	ConsoleWrite(CStr("Average pathfinding time per frame: %.f ms",
		bFrames ? _pContext->CyclesToMs(fp64(S.m_TotalCycles) / fp64(S.m_nFrames)) : 0.0));
	ConsoleWrite(CStr("Maximum pathfinding time per framesearch: %.f ms",
		bFrames ? _pContext->CyclesToMs(S.m_MaxFrameCycles) : 0.0));
	ConsoleWrite(CStr("Minimum pathfinding time per framesearch: %.f ms",
		bFrames ? _pContext->CyclesToMs(S.m_MinFrameCycles) : 0.0));
}

void CAI_Core::OnDebugRender(CAI_WorldContext* _pContext)
{
	if (!_pContext->m_bDebugRender || IsDebugBot() || !IsValid(false))
		return;
	// Where the character looks and where it was asked to go this tick.
	const CVec3Dfp32 Pos = m_pCharacter->m_LinkedPos.GetRow(3);
	m_pServer->Debug_RenderWire(Pos, Pos + m_pCharacter->m_LinkedPos.GetRow(0) * 32.0f, g_ColorLook, 0.05f,
		false);
	if (!IsNoPosition(m_Destination))
		m_pServer->Debug_RenderWire(Pos, m_Destination, g_ColorMove, 0.05f, false);
}

void CAI_Core::OnDebugBenchmark(CAI_WorldContext* _pContext)
{
	if (_pContext->m_bTiming && _pContext->m_DebugMode == DEBUG_BENCHMARK)
	{
		CStr Report = CStr("\r\n%s (%s), total: %.f micssec \r\n", m_pCharacter->MRTC_ClassName(), m_pCharacter->m_Name,
						   _pContext->GetClock()->ToMicroseconds(m_RefreshCycles)) +
					   m_Bench.m_Report;
		ConsoleWrite(Report);
	}
	// A section still open when the next refresh begins was never closed.
	if (m_Bench.m_lStack.Len() > 0)
	{
		ConsoleWrite("*****************Benchmarking error; non-matching start and stop***************");
		m_Bench.m_lStack.Clear();
	}
	m_Bench.m_Report = CStr();
	m_Bench.m_OverheadTotal = 0.0;
}
