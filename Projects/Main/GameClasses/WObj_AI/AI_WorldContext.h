// CAI_WorldContext: what all AIs of one world server share. The pools of path
// searches and of activity tokens, the activity total that throttles how many AIs act
// per tick, the refresh and path-finding statistics, and the AI debugger's state (its
// mode, drawing, timing and functionality flags, the AI times and the bot target).
//
// There is one context per world server: it is created the first time an AI of that
// server asks for it and is released with the server (the server keeps it as shared
// data), so two world servers in one process share none of it. Main thread only; no
// locks.
//
// It also keeps the list of all AI characters of the world, each index with the GUID of
// its object so that an index reused by a new object is not taken for the old AI, and
// the global phenomena that every AI in range may take in.
//
// The processor clock that the refresh statistics and the debugger read is reached
// through CAI_Clock, the runtime core's time-stamp counter and its rate by default;
// tests put a fake one in its place.
#ifndef AI_WORLDCONTEXT_H
#define AI_WORLDCONTEXT_H

#include "AI_3DNav_OctTree.h"
#include "AI_Phenomenon.h"
#include "AI_Resource.h"
#include "AI_SparseList.h"

#include "MMath.h"
#include "Mrtc.h"

class CWorld_Server;

// ---------------------------------------------------------------------------------
// The processor clock: a time stamp in cycles and the number of cycles per second.
class CAI_Clock
{
public:
	virtual ~CAI_Clock() = default;
	// The runtime core's time-stamp counter.
	virtual uint64 GetCycles();
	// The counter's rate from the runtime core's system information; at least 1.
	virtual fp64 GetCyclesPerSecond();
	// Cycles as microseconds at this clock's rate.
	fp64 ToMicroseconds(fp64 _Cycles) { return _Cycles * 1000000.0 / GetCyclesPerSecond(); }

	// The clock every context starts with.
	static CAI_Clock* GetProcessorClock();
};

// ---------------------------------------------------------------------------------
// The activity total: the sum of the activity levels that the AIs of one server tick
// reported, and the sum of the tick before.
class CAI_ActivityStats
{
public:
	int32 m_Sum = 0;
	int32 m_PrevSum = 0;
	int32 m_Tick = 0; // the server tick of m_Sum

	// A later tick moves the current sum to the previous one and starts afresh; a level
	// of the current tick is added. A level of an earlier tick is ignored.
	void Add(int _Level, int _Tick);
	void Clear() { *this = CAI_ActivityStats(); }
};

// ---------------------------------------------------------------------------------
// What the path searches of all AIs cost. Times are processor cycles of the context's
// clock. The movement code counts searches, failed start positions, frames and times;
// the other counters are kept for the debugger's table.
class CAI_PathfindingStats
{
public:
	int64 m_nSearches = 0;
	int64 m_nDirect = 0;
	int64 m_nFailedLength = 0;
	int64 m_nFailedPosition = 0;
	int64 m_nSlowReactions = 0;
	int64 m_nTimeouts = 0;
	int64 m_nFailedOther = 0;
	int64 m_nFrames = 0;         // frames in which a search was worked on
	int64 m_TotalCycles = 0;
	fp64 m_MaxFrameCycles = 0.0;
	fp64 m_MinFrameCycles = 1.797e307; // no frame yet
	uint8 m_bFramePending = 0;

	void Reset() { *this = CAI_PathfindingStats(); }
};

// ---------------------------------------------------------------------------------
class CAI_WorldContext : public CReferenceCount
{
public:
	enum
	{
		// The activity pools.
		POOL_A = 0,
		POOL_B,
		POOL_C,
		POOL_D,
		NUMACTIVITYPOOLS,

		// The game object's answer to this message (param0 0: melee-approach tokens, 1:
		// engage tokens) sizes pools B, C and D.
		OBJMSG_GAME_GETAITOKENS = 0x140,
		// A game object's token count above this is taken as this many.
		MAXTOKENS = 64,
	};

	// Path-search pools of the navigation grid and the navigation graph.
	CAI_Resource_Pathfinding m_GridPool;
	CAI_Resource_Pathfinding m_GraphPool;
	CAI_Resource_Activity m_lActivityPools[NUMACTIVITYPOOLS];

	CAI_ActivityStats m_Activity;
	CAI_PathfindingStats m_PathStats;

	// The debugger.
	int32 m_DebugMode = 0;       // 0 none, 1..22 or 100; lives for one tick
	uint8 m_bDebugRender = 0;    // mode 12: the AIs draw their debug lines
	uint8 m_bTiming = 0;         // mode 7: benchmark sections record
	uint8 m_bFunctionality = 0;  // modes 9 and 18
	fp64 m_CurAITime = 0.0;      // milliseconds, printed by mode 3
	fp64 m_MaxAITime = 0.0;
	uint8 m_bBotTarget = 0;      // mode 15 sets, mode 18 clears
	CVec3Dfp32 m_BotTarget = CVec3Dfp32(0.0f, 0.0f, 0.0f);

	// The AI characters of the world (empty value 0), the GUID of each slot's object,
	// and the game tick the list was last pruned.
	CAI_IDList m_lAllAIs;
	TList_Vector<int32> m_lAllAIGUIDs;
	int32 m_AllAIsPruneTick = 0;
	// The global phenomena; the empty global phenomenon is the empty element.
	TAI_SparseList<CAI_Phenomenon_Global> m_lGlobalPhenomena;
	// The flyers' octree of this world, built and drawn by the debugger (modes 16 and
	// 17); it points into the world's block navigation, so it lives with the world.
	CAI_3DNav_OctTree m_OctTree;

	// Adds the object unless listed (a list without entries starts afresh).
	void RegisterAI(CWorld_Server* _pServer, int _iObject);
	void UnregisterAI(int _iObject);
	// The list, after emptying every slot whose index now names another object than
	// the one registered.
	const CAI_IDList& GetAllAIs(CWorld_Server* _pServer);

	// A live equal entry is replaced by a higher kind, or takes the larger factors of
	// the same kind; a lower kind changes nothing; otherwise the phenomenon is added.
	void AddGlobalPhenomenon(const CAI_Phenomenon_Global& _Phenomenon);
	// A live entry equal to it is announced to every AI (forced expiry) and emptied.
	void RemoveGlobalPhenomenon(const CAI_Phenomenon& _Phenomenon, CWorld_Server* _pServer);
	CAI_Phenomenon_Global* FindGlobalPhenomenon(const CAI_Phenomenon& _Phenomenon, bool _bSameKind);

	// The context of the server: created on first use, null for a null server.
	static CAI_WorldContext* Get(CWorld_Server* _pServer);
	// The same without creating one.
	static CAI_WorldContext* Find(CWorld_Server* _pServer);

	// Sizes each pool that is still empty: the grid and graph pools from the number of
	// searches of the server's navigation grid and graph (none without them), pool A
	// with 3 tokens held at least 100 ticks, B with the game object's melee-approach
	// count (3 when it answers below 1) and 20 ticks, C and D with its engage count (2
	// when below 1) and 5 ticks. Counts above MAXTOKENS are cut with a console warning.
	void InitPools(CWorld_Server* _pServer);
	// Every activity token of the object is given back.
	void ReleaseActivityTokens(int _iObject);

	CAI_Clock* GetClock() const { return m_pClock; }
	// Null restores the processor clock. The clock is not owned.
	void SetClock(CAI_Clock* _pClock) { m_pClock = _pClock ? _pClock : CAI_Clock::GetProcessorClock(); }
	// Cycles as milliseconds at the clock's rate.
	fp64 CyclesToMs(fp64 _Cycles) { return _Cycles * 1000.0 / m_pClock->GetCyclesPerSecond(); }

private:
	CAI_Clock* m_pClock = CAI_Clock::GetProcessorClock();
};

typedef TPtr<CAI_WorldContext> spCAI_WorldContext;

#endif
