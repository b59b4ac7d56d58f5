// CAI_Pathfinder: the way of one AI character from a start position to a destination.
//
// Short trips are searched cell by cell on the world's block-navigation grid; long
// trips go through the navigation graph: a graph node near the start and one near the
// destination are joined to their ends of the trip on the grid (or by a straight ground
// line), the graph is searched between them, and other node pairs, nodes the graph
// search reached on the way and finally a plain grid search are tried when that fails.
//
// The search is incremental. Each call spends at most the node budget and the time
// budget, keeps its stage and resumes on a later call. Grid and graph searches are
// scarce shared objects, handed out by the two path-search pools of the world's AI
// context; a search taken back by its pool (message 0x6003) is asked for again on the
// next slice.
//
// Positions are world positions; FLT_MAX in all three components is no position. The
// time budget is in cycles of the AI context's processor clock. Main thread only.
#ifndef AI_PATHFINDER_H
#define AI_PATHFINDER_H

#include "MDA_ThinArray.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "MMath_Shapes.h"
#include "Mrtc.h"

class CAI_Clock;
class CAI_Core;
class CAI_Path;
class CAI_Resource_Pathfinding;
class CWorld_BlockNav;
class CWorld_Navgraph_Pathfinder;
class CWorld_NavGraph_Path;
class CWorld_Server;
class CWBN_SearchResult;
class CWObject_CoreData;
class CWObject_Message;

class CAI_Pathfinder
{
public:
	enum
	{
		// The status (and the answers of FindPath and the grid step).
		STATUS_IDLE = -1,
		STATUS_PARTIAL = 0,
		STATUS_SEARCHING = 1,
		STATUS_NOSEARCH = 2, // no search object could be had: call again
		STATUS_FOUND = 3,
		STATUS_FAILED = 4,

		// The stages of a running search.
		STAGE_FINDSTARTNODECANDIDATES = 0,
		STAGE_FINDSTRAIGHTPATHSTARTNODE = 1,
		STAGE_FINDSTARTNODE = 2,
		STAGE_FINDENDNODECANDIDATES = 3,
		STAGE_FINDSTRAIGHTPATHENDNODE = 4,
		STAGE_FINDENDNODE = 5,
		STAGE_FINDGRAPHPATH = 6,
		STAGE_CHECKALTERNATESSTRAIGHT = 7,
		STAGE_CHECKALTERNATES = 8,
		STAGE_TRYNEWNODES = 9,
		STAGE_CULLSTARTNODES = 10,
		STAGE_CULLENDNODES = 11,
		STAGE_GRIDSEARCH = 12,

		// ReleaseSearch's bits.
		RELEASE_GRID = 1,
		RELEASE_GRAPH = 2,

		// The grid search's nodes per step.
		GRID_NODES_PER_STEP = 8,
		// The message of a pool taking back a search (param0 0 grid, 1 graph).
		OBJMSG_RELEASESEARCH = 0x6003,
	};

	// Trips whose squared length (height counted twice) is below this are tried as one
	// straight ground line first (768 units).
	static constexpr int64 DIRECT_SQR = 0x90000;
	// Trips of at most this squared length (about 256 units) use the grid only.
	static constexpr int64 GRIDONLY_SQR = 0xFFFF;

	// ---- Members, in declared order ----
	int32 m_Width = 1;        // world units; also both horizontal extents of grid searches
	int32 m_CrouchHeight = 1; // the ground-walk height; above 32 the graph is not used
	int32 m_Height = 1;       // the height of grid searches
	int32 m_StepHeight = 0;
	int32 m_JumpHeight = 0;
	CWorld_Navgraph_Pathfinder* m_pGraphPF = nullptr; // not owned
	int32 m_iGraphSearch = -1;                        // -1: none
	CAI_Resource_Pathfinding* m_pGraphPool = nullptr; // not owned
	CWorld_BlockNav* m_pBlockNav = nullptr;           // not owned
	int32 m_iGridSearch = 0;                          // 0: none
	CAI_Resource_Pathfinding* m_pGridPool = nullptr;  // not owned
	CAI_Core* m_pAI = nullptr;                        // the core that holds this finder
	TPtr<CWorld_NavGraph_Path> m_spGraphPath;
	TPtr<CWBN_SearchResult> m_spGridPath;
	uint8 m_bDirect = 0; // the path is one straight ground line
	CVec3Dfp32 m_Start;
	CVec3Dfp32 m_Dest;
	uint8 m_bPartial = 0;
	uint8 m_Prio = 0;
	int32 m_Status = STATUS_IDLE;
	int32 m_GridStatus = 8;
	int32 m_GraphStatus = 4;
	int32 m_Stage = 0;
	int32 m_NodeBudget = 64;
	int64 m_TimeBudget = 0; // cycles
	int32 m_TimeBudgetUs = 500; // the budget as given, converted at the clock's rate of each slice
	int32 m_iStartCursor = 0;
	int32 m_iEndCursor = 0;
	int32 m_iAltCursor = 0;
	int16 m_iStartNode = -1;
	int16 m_iEndNode = -1;
	TThinArray<int16> m_liStartCandidates; // used or discarded candidates are -1
	TThinArray<int16> m_liEndCandidates;
	int32 m_iCullCursor = 0;
	uint8 m_bStraightStart = 0;
	uint8 m_bStraightEnd = 0;
	TList_Vector<int16> m_liAlternates;   // nodes the graph search reached on the way
	TList_Vector<int16> m_liVerifiedEnds; // end nodes the destination was reached from
	int32 m_iVerifiedCursor = 0;
	CVec3Dfp32 m_GridSearchStart; // the endpoints the running grid search was made for
	CVec3Dfp32 m_GridSearchDest;

	// Defaults, both result objects created by class name, Reset without positions.
	CAI_Pathfinder();
	// Takes the settings (services, pools, sizes, budgets) of _Other; the search state
	// and the results start afresh, since the search objects stay with _Other. The core
	// is not taken: the holder binds its own.
	CAI_Pathfinder& operator=(const CAI_Pathfinder& _Other);
	CAI_Pathfinder(const CAI_Pathfinder&) = delete;
	~CAI_Pathfinder();

	// Stores the services and sizes; the time budget is given in microseconds and kept
	// in cycles of the core's clock. A null pool is taken from the core's world context
	// when a search is first asked for. Then Reset.
	void Init(CAI_Core* _pAI, CWorld_Navgraph_Pathfinder* _pGraphPF, CWorld_BlockNav* _pBlockNav,
		CAI_Resource_Pathfinding* _pGraphPool, CAI_Resource_Pathfinding* _pGridPool, int _Width, int _CrouchHeight,
		int _Height, int _StepHeight, int _JumpHeight, int _NodeBudget, int _TimeBudgetMicroseconds);
	void SetAI(CAI_Core* _pAI)
	{
		m_pAI = _pAI;
		m_pClock = nullptr;
	}
	// Releases both searches and starts afresh; positions are dropped unless kept.
	void Reset(bool _bKeepPositions = false);

	// A core and a block navigation are set.
	bool IsReady() const { return m_pAI && m_pBlockNav; }
	CWorld_BlockNav* GetBlockNav() const { return m_pBlockNav; }
	CWorld_Navgraph_Pathfinder* GetGraphPathfinder() const { return m_pGraphPF; }
	fp32 GetTimeBudget() const { return fp32(m_TimeBudget); }
	int GetStatus() const { return m_Status; }
	int GetStage() const { return m_Stage; }
	bool IsDirect() const { return m_bDirect != 0; }

	// A new search: status idle, then FindPathFrom.
	int FindNewPath(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest, int _Prio, bool _bPartial);
	// Unless a search runs for exactly these endpoints, Reset and store them; then one
	// slice (FindPath).
	int FindPathFrom(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest, int _Prio, bool _bPartial);
	// One slice of work; the status.
	int FindPath();
	// Builds the path of the results into _pPath; true for a found path.
	bool GetPath(CAI_Path* _pPath);

	// The block navigation's straight ground walk with this body; on failure the
	// optional _pReached gets the last position reached. False without navigation.
	bool GroundTraversable(const CVec3Dfp32& _From, const CVec3Dfp32& _To, CVec3Dfp32* _pReached = nullptr);
	// A standing position at or near _Pos: the position itself when the body stands
	// there, else the nearest standing cell found _VerticalRange cells down or up (-1:
	// 20) and in rings of up to _Radius cells. No position when none.
	CVec3Dfp32 GetPathPosition(const CVec3Dfp32& _Pos, int _VerticalRange = -1, int _Radius = 0);
	// The same, or _Pos itself when none is found.
	CVec3Dfp32 GetPathPositionOr(const CVec3Dfp32& _Pos, int _VerticalRange = -1, int _Radius = 0);
	// The path position of an object's position, 8 (wide) or 1 cell vertically, radius
	// 1; no position without object.
	CVec3Dfp32 GetPathPosition_2(const CWObject_CoreData* _pAgent, bool _bWide);
	// Whether the body (width, crouch height) cannot stand one cell ahead of _Pos along
	// the horizontal direction _Dir; false without navigation or when the step stays in
	// the same column.
	bool IsStepBlocked(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Dir);

	// RELEASE_GRID and RELEASE_GRAPH: destroys the searches and releases the pools'
	// holds. Nothing without a core or character.
	void ReleaseSearch(int _Which);
	// Destroys a grid search held by a path of this finder and releases the grid pool's
	// hold of the character.
	void ReleaseGridSearch(int _iSearch);
	// This finder's grid search released, a hold from the grid pool and a new grid
	// search for the endpoints (0 when none can be had).
	int GetGridSearch(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest);
	// The same without releasing this finder's own search first (for a path's leg).
	int GridSearch_Create(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest);
	// A hold from the graph pool and a graph search; -1 when none can be had.
	int GetGraphSearch(int _iStartNode, int _iEndNode, const int16* _piEndCandidates, int _nEndCandidates, int _Flags);
	// 0x6003: param0 0 releases a running grid search, 1 a running graph search; true
	// for that message.
	bool OnResourceMessage(const CWObject_Message& _Msg);
	// The start and end nodes of a found graph search and its tree.
	void DebugRender(CWorld_Server* _pServer);

	// The grid step: runs the grid search for the endpoints within the budgets and
	// answers 0 partial, 1 searching, 2 no search object, 3 found, 4 failed.
	int GridFindPath(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest, int& _Budget, uint64 _t0,
		CWBN_SearchResult* _pResult, bool _bPartial, int _Flags);

	// Helpers of the core and the path.
	CWorld_Server* GetServer() const;
	int GetCharacterIndex() const;
	int GetGameTick() const;
	uint64 GetCycles() const;
	// The clock of the core's world context (the processor's without a server).
	CAI_Clock* GetClock() const;
	bool IsTimeUp(uint64 _t0) const;
	// The world position of a graph node's cell, no position for an invalid node.
	CVec3Dfp32 GetNodePosition(int _iNode);
	// The graph's search flags: its node spacing (0 without graph).
	int GetGraphFlags();
	// The grid search's tolerance in cells: width / (2 x cell size), at least 2.
	int GetGridTolerance();

	// The squared trip length of the stage choice: the squared distance plus the
	// squared height difference once more, in 64 bits.
	static int64 TripSqrLength(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest);

private:
	mutable CAI_Clock* m_pClock = nullptr; // looked up again at the start of each slice
	uint64 m_t0 = 0;     // the start of the current slice
	int32 m_Budget = 0;  // the nodes left in the current slice

	void CreateResults();
	// The pools, bound on first use from the core's world context.
	CAI_Resource_Pathfinding* GetGridPool();
	CAI_Resource_Pathfinding* GetGraphPool();
	void UpdateTimeBudget();
	int CreateGridSearch(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest);
	void PurgeGridSearches();
	void PurgeGraphSearches();
	bool IsStandable(const TVector3Int16& _Cell);

	// The stages.
	int FindStartNodeCandidates();
	int FindStraightPathStartNode();
	int FindStartNode();
	int FindEndNodeCandidates();
	int FindStraightPathEndNode();
	int FindEndNode();
	int FindGraphPath(bool _bEnter);
	int CheckAlternatesStraight();
	int CheckAlternates();
	int TryNewNodes();
	int CullStartNodes(bool _bEnter);
	int CullEndNodes(bool _bEnter);
	int CullNodes(bool _bStart, bool _bEnter);
	int GridSearch();
	// After a start node was found: the end candidates or the graph search.
	int AfterStartNode();
	// The graph path up to an alternate; true when it could be given.
	bool TakeAlternate(int _iAlternate);
	// With partial allowed, the graph path filled with what was reached.
	void FillPartialGraphPath();
	void ReleaseBoth() { ReleaseSearch(RELEASE_GRID | RELEASE_GRAPH); }
};

#endif
