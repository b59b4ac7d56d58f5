#include "AI_WorldContext.h"

#include "MRTC_CallGraph.h"
#include "MRTC_System.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WBlockNav.h"
#include "WNavGraph/WNavGraph_PathFinder.h"
#include "WObjCore.h"

namespace
{
// The name under which a server keeps its AI context.
const char* const AICONTEXT_NAME = "AI_WORLDCONTEXT";
} // namespace

// ---------------------------------------------------------------------------------
// The processor clock
// ---------------------------------------------------------------------------------
uint64 CAI_Clock::GetCycles()
{
	return uint64(MRTC_ReadCycleCounter());
}

fp64 CAI_Clock::GetCyclesPerSecond()
{
	const uint64 Rate = MRTC_GetSystemInfo().m_CPUFrequency64;
	return (Rate > 0) ? fp64(Rate) : 1.0;
}

CAI_Clock* CAI_Clock::GetProcessorClock()
{
	static CAI_Clock s_Clock;
	return &s_Clock;
}

// ---------------------------------------------------------------------------------
// The activity total
// ---------------------------------------------------------------------------------
void CAI_ActivityStats::Add(int _Level, int _Tick)
{
	if (_Tick > m_Tick)
	{
		m_PrevSum = m_Sum;
		m_Tick = _Tick;
		m_Sum = 0;
	}
	if (_Tick == m_Tick)
		m_Sum += _Level;
}

// ---------------------------------------------------------------------------------
// The context
// ---------------------------------------------------------------------------------
CAI_WorldContext* CAI_WorldContext::Find(CWorld_Server* _pServer)
{
	return _pServer ? static_cast<CAI_WorldContext*>(_pServer->Server_GetSharedData(AICONTEXT_NAME)) : nullptr;
}

CAI_WorldContext* CAI_WorldContext::Get(CWorld_Server* _pServer)
{
	if (!_pServer)
		return nullptr;
	CAI_WorldContext* pContext = Find(_pServer);
	if (!pContext)
	{
		pContext = new CAI_WorldContext;
		if (!pContext)
			ThrowError_static("CAI_WorldContext::Get", "Out of memory");
		_pServer->Server_SetSharedData(AICONTEXT_NAME, pContext);
	}
	return pContext;
}

void CAI_WorldContext::InitPools(CWorld_Server* _pServer)
{
	MSCOPE(CAI_WorldContext::InitPools, AI);
	if (!_pServer)
		return;

	if (!m_GridPool.GetNumSlots())
	{
		CWorld_BlockNav* pGrid = _pServer->GetBlockNav();
		m_GridPool.Init(pGrid ? pGrid->GetNumSearches() : 0, CAI_Resource_Pathfinding::KIND_GRID, _pServer);
	}
	if (!m_GraphPool.GetNumSlots())
	{
		CWorld_Navgraph_Pathfinder* pGraph = _pServer->GetPathFinder();
		m_GraphPool.Init(pGraph ? pGraph->GetNumSearches() : 0, CAI_Resource_Pathfinding::KIND_GRAPH, _pServer);
	}

	// The game object decides how many AIs may close in or engage at once.
	const int iGame = _pServer->Game_GetObjectIndex();
	auto TokenCount = [&](int _Query, int _Default) -> int {
		const mint Answer =
			(iGame > 0) ? _pServer->Message_SendToObject(CWObject_Message(OBJMSG_GAME_GETAITOKENS, _Query), iGame) : 0;
		const int64 n = int64(Answer);
		if (n < 1)
			return _Default;
		if (n > MAXTOKENS)
		{
			ConsoleWriteL(CStr("\xA7"
							   "cf80WARNING: (CAI_WorldContext::InitPools) The game object grants %d AI tokens of kind %d; "
							   "%d are used.",
				int((n > 0x7fffffff) ? 0x7fffffff : n), _Query, int(MAXTOKENS)));
			return MAXTOKENS;
		}
		return int(n);
	};
	struct SPool
	{
		int m_Query;   // -1: a fixed count
		int m_Default;
		int m_MinHold;
	};
	static const SPool s_lPools[NUMACTIVITYPOOLS] = {{-1, 3, 100}, {0, 3, 20}, {1, 2, 5}, {1, 2, 5}};
	for (int i = 0; i < NUMACTIVITYPOOLS; i++)
	{
		if (m_lActivityPools[i].GetNumTokens())
			continue;
		const SPool& Pool = s_lPools[i];
		const int n = (Pool.m_Query < 0) ? Pool.m_Default : TokenCount(Pool.m_Query, Pool.m_Default);
		m_lActivityPools[i].Init(n, Pool.m_MinHold);
	}
}

void CAI_WorldContext::ReleaseActivityTokens(int _iObject)
{
	for (CAI_Resource_Activity& Pool : m_lActivityPools)
		Pool.Release(_iObject);
}
