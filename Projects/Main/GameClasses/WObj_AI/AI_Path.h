// CAI_Path: the path the path finder produced for one AI, and its walk.
//
// On every movement tick the core asks it for the point to steer at now, with a
// movement mode and a crouch flag. A path is straight (one ground line to the
// destination), a grid path (the waypoints of a grid search to the destination), or a
// graph path (graph nodes; the first leg from the start to the first node is a grid leg
// or a straight line). While walking a graph path the follower joins each pair of
// consecutive nodes itself, by a straight line where the ground allows, otherwise by a
// grid search of its own run in small slices alongside the walk, and takes shortcuts
// toward the next leg when a straight line is free.
//
// The path finder that made the path lends it its services and budgets; the path
// holds no reference to it beyond the walk. Main thread only.
#ifndef AI_PATH_H
#define AI_PATH_H

#include "MMath.h"
#include "Mrtc.h"

class CAI_Pathfinder;
class CWorld_NavGraph_Path;
class CWBN_SearchResult;
class CWorld_Server;
class CWObject_Message;

class CAI_Path
{
public:
	enum
	{
		// Movement modes of GetCurDestination.
		MODE_GO = 0,
		MODE_AIRBORNE = 1,
		MODE_JUMP = 2,
		MODE_SLOWDOWN = 3,
		MODE_ARRIVED = 4,
		MODE_STUCK = 5, // the path ended early, a leg could not be joined, or the walk waits

		FLAGS_CROUCH = 1,

		// Leg search states.
		LEGSEARCH_NONE = -1,
		LEGSEARCH_RUNNING = 1,
		LEGSEARCH_REQUEST = 8,
	};

	// ---- Members, in declared order ----
	CAI_Pathfinder* m_pPathfinder = nullptr; // not owned; null when cleared
	CVec3Dfp32 m_Destination;
	uint8 m_bStraight = 0;
	TPtr<CWorld_NavGraph_Path> m_spGraphPath;
	TPtr<CWBN_SearchResult> m_spCurLeg;
	TPtr<CWBN_SearchResult> m_spNextLeg;
	int32 m_iLegStartNode = -1; // positions in the graph path
	int32 m_iLegEndNode = -1;
	int32 m_iWaypoint = -1;     // position in the current grid leg
	int32 m_iLegSearch = 0;     // the follower's own grid search, 0 none
	CVec3Dfp32 m_LegStart;
	CVec3Dfp32 m_LegEnd;
	uint8 m_bNextLegStraight = 0;
	int32 m_LegSearchState = LEGSEARCH_NONE;
	uint8 m_bShortcut = 0;
	CVec3Dfp32 m_ShortcutPos;
	int32 m_Mode = 0;  // kept between calls
	int32 m_Flags = 0; // kept between calls, FLAGS_CROUCH

	// The three result objects created by class name; cleared.
	CAI_Path();
	// An empty path: what _Other holds (its leg search above all) stays _Other's.
	CAI_Path& operator=(const CAI_Path& _Other);
	CAI_Path(const CAI_Path&) = delete;
	~CAI_Path();

	// Releases the leg search and forgets the path.
	void Clear();
	// Clear, then the path: the graph path copied (emptied when null), the current grid
	// leg copied from the grid path unless the start is straight.
	void Set(CAI_Pathfinder* _pPathfinder, const CVec3Dfp32& _Dest, CWorld_NavGraph_Path* _pGraphPath,
		CWBN_SearchResult* _pGridPath, bool _bStraightStart);
	void SetGrid(CAI_Pathfinder* _pPathfinder, const CVec3Dfp32& _Dest, CWBN_SearchResult* _pGridPath);
	void SetStraight(CAI_Pathfinder* _pPathfinder, const CVec3Dfp32& _Dest);
	// A path finder and the results, and a straight path, graph nodes or waypoints.
	bool IsValid() const;

	// The point to steer at from _Pos with the destination radius _DestRadius and the
	// node radius _NodeRadius (world units); the mode, the flags and whether the path's
	// end is reached go out. No position for an invalid path.
	CVec3Dfp32 GetCurDestination(const CVec3Dfp32& _Pos, int& _Mode, int& _Flags, bool& _bArrived, fp32 _DestRadius,
		fp32 _NodeRadius);
	// 0x6003 with param0 0: the leg search is released and asked for again; true then.
	bool OnResourceMessage(const CWObject_Message& _Msg);
	void ReleaseGridSearch();
	// Horizontal squared distance plus (max(0, |dz| - one cell))^2.
	fp32 PathDistanceSqr(const CVec3Dfp32& _a, const CVec3Dfp32& _b) const;
	// From _iIndex on, the first waypoint that is not airborne (the last index when all
	// are); FLAGS_CROUCH goes into _Flags when a passed waypoint crouches.
	static int SkipWaypoints(CWBN_SearchResult* _pLeg, int _iIndex, int32& _Flags);
	void DebugRender(const CVec3Dfp32& _Pos, CWorld_Server* _pServer);

private:
	void CreateResults();
	bool IsNextLegReady() const;
	// The next leg becomes the current one.
	void AdvanceLeg();
	CVec3Dfp32 GetNodePos(int _iPathPos);
	int GetGraphNode(int _iPathPos);
	// Runs the leg search one slice; false when the leg cannot be joined (the path has
	// been cleared then).
	bool RunLegSearch();
	CVec3Dfp32 FollowGridLeg(const CVec3Dfp32& _Pos, int& _Mode, int& _Flags);
};

#endif
