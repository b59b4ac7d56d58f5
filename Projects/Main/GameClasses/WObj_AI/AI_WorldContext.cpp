/*
 * Holds the state that the AIs of one world server share. The context is stored on the server
 * under a fixed name, so Get and Find lead to the same object for the same server; sizing the
 * pools is left to InitPools, which has to be called separately. The AI list pairs each slot with
 * a GUID and is pruned when read through GetAllAIs. Global phenomena are merged on adding, so
 * equal ones share one entry.
 */
#include "AI_WorldContext.h"

#include "MRTC_CallGraph.h"
#include "MRTC_System.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WBlockNav.h"
#include "WNavGraph/WNavGraph_PathFinder.h"
#include "WObjCore.h"

#include <algorithm>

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
	// An unknown rate becomes 1.0 because ToMicroseconds and CyclesToMs divide by it.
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
	// The first report of a later tick closes the current sum. Levels 3 and 5 in tick 10 give 8; a
	// level 2 in tick 11 then makes m_PrevSum 8 and m_Sum 2. Ticks without reports are skipped, so
	// m_PrevSum belongs to the last tick that reported, which need not be _Tick - 1.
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

	// A pool that already has slots or tokens is left as it is, so a repeated call does not resize
	// pools in use.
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
	// Brings the game object's answer into range: 5 stays 5, an answer of 0 or a missing game
	// object gives the default, and 200 becomes 64 with a warning. The comparison is done in 64
	// bits, before the value is narrowed to int.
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
	// The rows follow the order of the pool enum, since the loop uses one index for both. Pools C
	// and D each send query 1 on their own.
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

// ---------------------------------------------------------------------------------
// The list of all AIs
// ---------------------------------------------------------------------------------
void CAI_WorldContext::RegisterAI(CWorld_Server* _pServer, int _iObject)
{
	if (_iObject <= 0)
		return;
	// When no slot is in use, both lists are reset together, which keeps slots and GUIDs in step.
	bool bAny = false;
	for (int i = 0; i < m_lAllAIs.Len() && !bAny; i++)
		bAny = m_lAllAIs.IsValid(i);
	if (!bAny)
	{
		m_lAllAIs.Init(0);
		m_lAllAIGUIDs = TList_Vector<int32>();
	}
	// Pruning comes first: a stale entry with the same index would otherwise pass for this object,
	// keep the old GUID and be dropped at the next pruning.
	GetAllAIs(_pServer);
	if (m_lAllAIs.Find(_iObject) != -1)
		return;
	const int iSlot = m_lAllAIs.Add(_iObject);
	while (m_lAllAIGUIDs.Len() <= iSlot)
		m_lAllAIGUIDs.Add(0);
	m_lAllAIGUIDs[iSlot] = _pServer ? _pServer->Object_GetGUID(_iObject) : 0;
}

// The GUID stays behind in its slot. It is compared only for slots in use, and RegisterAI
// overwrites it when the slot is filled again.
void CAI_WorldContext::UnregisterAI(int _iObject)
{
	const int iSlot = (_iObject > 0) ? m_lAllAIs.Find(_iObject) : -1;
	if (iSlot >= 0)
		m_lAllAIs.Remove(iSlot);
}

const CAI_IDList& CAI_WorldContext::GetAllAIs(CWorld_Server* _pServer)
{
	// Without a server there is no GUID to compare with, so the list is returned unpruned.
	if (_pServer)
		for (int i = 0; i < m_lAllAIs.Len(); i++)
			if (m_lAllAIs.IsValid(i) && i < m_lAllAIGUIDs.Len() &&
				_pServer->Object_GetGUID(m_lAllAIs.Get(i)) != m_lAllAIGUIDs[i])
				m_lAllAIs.Remove(i);
	return m_lAllAIs;
}

// ---------------------------------------------------------------------------------
// Global phenomena
// ---------------------------------------------------------------------------------
void CAI_WorldContext::AddGlobalPhenomenon(const CAI_Phenomenon_Global& _Phenomenon)
{
	if (m_lGlobalPhenomena.Len() == 0)
		m_lGlobalPhenomena.Init(CAI_Phenomenon_Global());
	// The search ignores the kind so that the two kinds can be compared here. For equal kinds,
	// factors 0.5 and 1.0 meeting 0.8 and 0.3 leave 0.8 and 1.0.
	if (CAI_Phenomenon_Global* pOld = FindGlobalPhenomenon(_Phenomenon, false))
	{
		if (_Phenomenon.m_Kind > pOld->m_Kind)
			*pOld = _Phenomenon;
		else if (_Phenomenon.m_Kind == pOld->m_Kind)
		{
			pOld->m_SightFactor = std::max(pOld->m_SightFactor, _Phenomenon.m_SightFactor);
			pOld->m_HearingFactor = std::max(pOld->m_HearingFactor, _Phenomenon.m_HearingFactor);
		}
		return;
	}
	m_lGlobalPhenomena.Add(_Phenomenon);
}

void CAI_WorldContext::RemoveGlobalPhenomenon(const CAI_Phenomenon& _Phenomenon, CWorld_Server* _pServer)
{
	if (!_pServer)
		return;
	CAI_Phenomenon_Global Key(_Phenomenon);
	const int iSlot = m_lGlobalPhenomena.Find(Key);
	if (!m_lGlobalPhenomena.IsValid(iSlot))
		return;
	// OnExpire runs on the stored entry, not on the key, so it has to come before the slot is
	// emptied.
	m_lGlobalPhenomena.GetLive(iSlot)->OnExpire(_pServer, true);
	m_lGlobalPhenomena.Remove(iSlot);
}

// The pointer leads into the list itself; do not keep it across an addition or removal.
CAI_Phenomenon_Global* CAI_WorldContext::FindGlobalPhenomenon(const CAI_Phenomenon& _Phenomenon, bool _bSameKind)
{
	for (int i = 0; i < m_lGlobalPhenomena.Len(); i++)
	{
		CAI_Phenomenon_Global* pEntry = m_lGlobalPhenomena.GetLive(i);
		if (pEntry && *pEntry == _Phenomenon && (!_bSameKind || pEntry->m_Kind == _Phenomenon.m_Kind))
			return pEntry;
	}
	return nullptr;
}
