// The walk of an AI's path: arrival radii of a straight path, waiting at a graph node
// for the next leg, jumps and the flights after them, legs that cannot be joined, and
// leg searches taken back by their pool.
#include "AIPathSupport.h"

#include "WBlockNavResult.h"

#include <vector>

using namespace NAITest;

namespace
{
class AIPathFollowWorld : public AIPathWorld
{
public:
	int m_Mode = -1, m_Flags = -1;
	bool m_bArrived = false;
	CVec3Dfp32 Walk(CAI_Path& _Path, const CVec3Dfp32& _Pos, fp32 _Radius = 32.0f)
	{
		return _Path.GetCurDestination(_Pos, m_Mode, m_Flags, m_bArrived, _Radius, 512.0f);
	}
	// A graph path from node 0 to node 1 of the graph, its first leg straight.
	void GraphPath(CAI_Path& _Path, const CVec3Dfp32& _Dest)
	{
		TPtr<CWorld_NavGraph_Path> spNodes = new CWorld_NavGraph_Path;
		const int16 liNodes[2] = {0, 1};
		spNodes->Set(m_spGraph, liNodes, 2);
		_Path.Set(&PF(), _Dest, spNodes, nullptr, true);
	}
	// A grid leg along +x from (10, 20), a node every 2 units, with the given waypoint flags.
	static TPtr<CWBN_SearchResult> StraightLeg(fp32 _NodeRadius, const std::vector<uint32>& _lFlags)
	{
		TPtr<CWBN_SearchResult> spLeg = new CWBN_SearchResult;
		spLeg->m_NodeRadius = _NodeRadius;
		for (size_t i = 0; i < _lFlags.size(); i++)
		{
			CWBN_SearchResultNode N;
			N.m_Pos = At(10 + 2 * int(i), 20);
			N.m_Cell = TVector3Int16(int16(10 + 2 * i), 20, 1);
			N.m_Flags = _lFlags[i];
			N.m_MoveDir = 0;
			spLeg->m_lNodes.Add(N);
		}
		return spLeg;
	}
};

void ExpectAt(const CVec3Dfp32& _Got, const CVec3Dfp32& _Want, const char* _pWhat)
{
	EXPECT_NEAR(_Got.x, _Want.x, 1.0e-3f) << _pWhat;
	EXPECT_NEAR(_Got.y, _Want.y, 1.0e-3f) << _pWhat;
	EXPECT_NEAR(_Got.z, _Want.z, 1.0e-3f) << _pWhat;
}
} // namespace

TEST_F(AIPathFollowWorld, AStraightPathArrivesWithinAQuarterAndSlowsWithinAHalf)
{
	const CVec3Dfp32 Dest = At(30, 20);
	CAI_Path Path;
	EXPECT_FALSE(Path.IsValid());
	EXPECT_TRUE(IsNoPos(Walk(Path, At(10, 20))));
	Path.SetStraight(&PF(), Dest);
	ASSERT_TRUE(Path.IsValid());
	struct SCase
	{
		CVec3Dfp32 m_Offset;
		int m_Mode;
		bool m_bArrived;
	};
	// Radius 32: a quarter is 8, a half 16; one cell (8 units) of height is free.
	const SCase lCases[] = {
		{CVec3Dfp32(7.9f, 0, 0), 4, true},
		{CVec3Dfp32(0, -6.0f, 12.0f), 4, true},
		{CVec3Dfp32(8.1f, 0, 0), 3, false},
		{CVec3Dfp32(15.9f, 0, 0), 3, false},
		{CVec3Dfp32(5.0f, 0, 22.0f), 3, false},
		{CVec3Dfp32(16.1f, 0, 0), 0, false},
		{CVec3Dfp32(-100.0f, 0, 0), 0, false},
	};
	for (const SCase& c : lCases)
	{
		const CVec3Dfp32 Got = Walk(Path, Dest + c.m_Offset);
		EXPECT_EQ(m_Mode, c.m_Mode) << c.m_Offset.x << "," << c.m_Offset.y << "," << c.m_Offset.z;
		EXPECT_EQ(m_bArrived, c.m_bArrived) << c.m_Offset.x;
		ExpectAt(Got, Dest, "destination");
		EXPECT_EQ(m_Flags, 0);
	}
}

TEST_F(AIPathFollowWorld, TheWalkWaitsAtTheNodeUntilTheNextLegIsFound)
{
	// Node 0 west of the wall, node 1 east of it: the leg between them is searched.
	MakeGraph({TVector3Int16(54, 70, 1), TVector3Int16(74, 70, 1)}, {{0, 1}});
	CAI_Path Path;
	GraphPath(Path, At(74, 70));
	const CVec3Dfp32 Node0 = At(54, 70);
	std::vector<int> lModes;
	int nWaits = 0;
	for (int i = 0; i < 500; i++)
	{
		const CVec3Dfp32 Got = Walk(Path, Node0);
		lModes.push_back(m_Mode);
		if (m_Mode != CAI_Path::MODE_STUCK)
			break;
		nWaits++;
		ExpectAt(Got, Node0, "waits at the node");
		EXPECT_EQ(Path.m_LegSearchState, CAI_Path::LEGSEARCH_RUNNING);
		EXPECT_GT(Path.m_iLegSearch, 0);
	}
	// The search took more than one call; then the found leg is walked.
	EXPECT_GT(nWaits, 1);
	ASSERT_NE(lModes.back(), CAI_Path::MODE_STUCK);
	EXPECT_TRUE(Path.IsValid());
	EXPECT_EQ(Path.m_iLegSearch, 0);
	EXPECT_GT(Path.m_spCurLeg->GetNumNodes(), 2);
	EXPECT_EQ(Path.m_iLegStartNode, 1);
	EXPECT_EQ(GridSearchesInUse(), 0);
}

TEST_F(AIPathFollowWorld, AJumpIsReportedOnceThenTheFlight)
{
	TPtr<CWBN_SearchResult> spLeg = StraightLeg(4.0f, {0, WBN_POINT_JUMP, WBN_POINT_AIRBORNE, WBN_POINT_AIRBORNE | WBN_POINT_CROUCH, 0, 0, 0});
	CAI_Path Path;
	Path.SetGrid(&PF(), At(60, 20), spLeg);
	// At the jump waypoint: the jump, steering past the airborne ones.
	ExpectAt(Walk(Path, At(12, 20)), At(18, 20), "past the flight");
	EXPECT_EQ(m_Mode, CAI_Path::MODE_JUMP);
	EXPECT_EQ(m_Flags & CAI_Path::FLAGS_CROUCH, CAI_Path::FLAGS_CROUCH); // a passed waypoint crouches
	EXPECT_EQ(Path.m_iWaypoint, 4);
	// In the air: airborne, as often as asked.
	for (int i = 0; i < 3; i++)
	{
		ExpectAt(Walk(Path, At(14, 20)), At(18, 20), "in flight");
		EXPECT_EQ(m_Mode, CAI_Path::MODE_AIRBORNE) << i;
	}
	// Landed on the waypoint after the flight: going on.
	ExpectAt(Walk(Path, At(18, 20)), At(20, 20), "landed");
	EXPECT_EQ(m_Mode, CAI_Path::MODE_GO);
	// The last waypoint ends the path.
	Walk(Path, At(22, 20));
	EXPECT_EQ(m_Mode, CAI_Path::MODE_ARRIVED);
	EXPECT_FALSE(Path.IsValid());
}

TEST_F(AIPathFollowWorld, AJumpCloseAheadIsTakenBeforeItIsReached)
{
	TPtr<CWBN_SearchResult> spLeg = StraightLeg(2.0f, {WBN_POINT_JUMP, WBN_POINT_INTERMEDIATE, WBN_POINT_AIRBORNE, 0, 0});
	CAI_Path Path;
	Path.SetGrid(&PF(), At(60, 20), spLeg);
	// 12 units short of the jump waypoint (within 16): the jump is taken.
	ExpectAt(Walk(Path, At(10, 20) - CVec3Dfp32(12.0f, 0, 0)), At(16, 20), "after the jump");
	EXPECT_EQ(m_Mode, CAI_Path::MODE_JUMP);
	Walk(Path, At(10, 20));
	EXPECT_EQ(m_Mode, CAI_Path::MODE_AIRBORNE);
}

TEST_F(AIPathFollowWorld, ALegThatCannotBeJoinedClearsThePathAndDisablesTheEdge)
{
	// Node 0 inside the closed box, node 1 outside it.
	MakeGraph({TVector3Int16(118, 20, 1), TVector3Int16(100, 20, 1)}, {{0, 1}});
	const int iEdge = m_spGraphPF->FindEdge(0, 1);
	ASSERT_GE(iEdge, 0);
	ASSERT_TRUE(m_spGraphPF->m_lEdgeFlags[iEdge] & WNG_EDGE_ENABLED);
	CAI_Path Path;
	GraphPath(Path, At(100, 20));
	const CVec3Dfp32 Node0 = At(118, 20);
	int i = 0;
	CVec3Dfp32 Got;
	for (; i < 2000 && Path.IsValid(); i++)
	{
		Got = Walk(Path, Node0);
		EXPECT_EQ(m_Mode, CAI_Path::MODE_STUCK);
	}
	EXPECT_FALSE(Path.IsValid());
	ExpectAt(Got, Node0, "the leg's start");
	EXPECT_FALSE(m_spGraphPF->m_lEdgeFlags[iEdge] & WNG_EDGE_ENABLED);
	// The other way stays open; the search object went back.
	EXPECT_TRUE(m_spGraphPF->m_lEdgeFlags[m_spGraphPF->FindEdge(1, 0)] & WNG_EDGE_ENABLED);
	EXPECT_EQ(GridSearchesInUse(), 0);
	EXPECT_FALSE(Context()->m_GridPool.IsHolding(m_pChar->m_iObject));
}

TEST_F(AIPathFollowWorld, ATakenBackLegSearchIsAskedForAgain)
{
	MakeGraph({TVector3Int16(54, 70, 1), TVector3Int16(74, 70, 1)}, {{0, 1}});
	CAI_Path& Path = m_spAI->m_Path;
	GraphPath(Path, At(74, 70));
	Walk(Path, At(54, 70));
	ASSERT_EQ(Path.m_LegSearchState, CAI_Path::LEGSEARCH_RUNNING);
	ASSERT_GT(Path.m_iLegSearch, 0);
	EXPECT_EQ(GridSearchesInUse(), 1);
	// The pool takes the grid search back through the core.
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x6003, 0)), 1);
	EXPECT_EQ(Path.m_iLegSearch, 0);
	EXPECT_EQ(Path.m_LegSearchState, CAI_Path::LEGSEARCH_REQUEST);
	EXPECT_EQ(GridSearchesInUse(), 0);
	// A graph take-back is not the path's.
	CWObject_Message Graph(0x6003, 1);
	EXPECT_FALSE(Path.OnResourceMessage(Graph));
	// The next call asks again.
	SetTick(S()->m_GameTick + 1);
	Walk(Path, At(54, 70));
	EXPECT_EQ(m_Mode, CAI_Path::MODE_STUCK);
	EXPECT_GT(Path.m_iLegSearch, 0);
	EXPECT_EQ(Path.m_LegSearchState, CAI_Path::LEGSEARCH_RUNNING);
}

TEST_F(AIPathFollowWorld, AStraightLegToTheNextNodeIsWalkedAtOnce)
{
	// Two nodes in the open: from node 0 the next node is seen, so the walk heads for it.
	MakeGraph({TVector3Int16(20, 20, 1), TVector3Int16(40, 20, 1)}, {{0, 1}});
	CAI_Path Path;
	GraphPath(Path, At(60, 20));
	ExpectAt(Walk(Path, At(20, 20)), At(40, 20), "the next node");
	EXPECT_EQ(m_Mode, CAI_Path::MODE_GO);
	EXPECT_EQ(Path.m_iLegStartNode, 1);
	EXPECT_EQ(GridSearchesInUse(), 0);
	// From node 1 the destination after the last node.
	ExpectAt(Walk(Path, At(40, 20)), At(60, 20), "the destination");
}

TEST(AIPathDistance, HeightWithinACellIsFree)
{
	int32 Flags = 0;
	EXPECT_EQ(CAI_Path::SkipWaypoints(nullptr, 3, Flags), 3);
	EXPECT_EQ(Flags, 0);
	CAI_Path Path;
	// Without a path finder there is no cell size: the height counts fully.
	EXPECT_EQ(Path.PathDistanceSqr(CVec3Dfp32(0, 0, 0), CVec3Dfp32(3, 4, 2)), 29.0f);
	EXPECT_EQ(Path.PathDistanceSqr(CVec3Dfp32(0, 0, 0), NOPOS), FLT_MAX);
}

namespace
{
// The wall stands at x = 63..64 for y = 55..85. Node 0 west of its lower end and node 1
// far east of it are joined by a free straight line below the wall; from (58, 70),
// north-west of node 0, neither node 1 nor any point of that line beyond x = 64 is in
// a straight line.
class AIPathLegWorld : public AIPathFollowWorld
{
public:
	void SetUp() override
	{
		AIPathFollowWorld::SetUp();
		MakeGraph({TVector3Int16(60, 50, 1), TVector3Int16(90, 50, 1)}, {{0, 1}});
	}
	// A graph path over nodes 0 and 1 to the destination beyond node 1, its first leg
	// the waypoints at the cells given (none: no first leg at all).
	void LegPath(CAI_Path& _Path, const std::vector<std::pair<TVector3Int16, uint32>>& _lWaypoints)
	{
		TPtr<CWorld_NavGraph_Path> spNodes = new CWorld_NavGraph_Path;
		const int16 liNodes[2] = {0, 1};
		spNodes->Set(m_spGraph, liNodes, 2);
		TPtr<CWBN_SearchResult> spLeg = new CWBN_SearchResult;
		spLeg->m_NodeRadius = 4.0f;
		for (const auto& w : _lWaypoints)
		{
			CWBN_SearchResultNode N;
			N.m_Pos = At(w.first.x, w.first.y, w.first.z);
			N.m_Cell = w.first;
			N.m_Flags = w.second;
			N.m_MoveDir = 0;
			spLeg->m_lNodes.Add(N);
		}
		_Path.Set(&PF(), At(100, 50), spNodes, spLeg, false);
	}
};
} // namespace

TEST_F(AIPathLegWorld, ALegSeenFromItsNodeButNotFromTheAIIsWalkedStraightAfterTheNode)
{
	CAI_Path Path;
	GraphPath(Path, At(100, 50));
	// From behind the wall: the next leg is straight from node 0, so no search; the
	// walk heads for node 0 first.
	ExpectAt(Walk(Path, At(58, 70)), At(60, 50), "node 0");
	EXPECT_EQ(m_Mode, CAI_Path::MODE_GO);
	EXPECT_TRUE(Path.m_bNextLegStraight);
	EXPECT_EQ(Path.m_iLegStartNode, 0);
	EXPECT_EQ(Path.m_iLegEndNode, 1);
	EXPECT_EQ(Path.m_LegSearchState, CAI_Path::LEGSEARCH_NONE);
	EXPECT_EQ(GridSearchesInUse(), 0);
	// Drawn: the graph's leg, the straight next leg and the line to node 0.
	S()->m_lWires.clear();
	Path.DebugRender(At(58, 70), S());
	std::vector<uint32> lColors;
	for (const auto& w : S()->m_lWires)
		lColors.push_back(w.m_Color);
	EXPECT_EQ(lColors, (std::vector<uint32>{0xFF00FF00, 0xFF0000FF, 0xFFFFFF00}));
	ASSERT_EQ(S()->m_lWires.size(), 3u);
	EXPECT_EQ(S()->m_lWires[0].m_From, At(60, 50));
	EXPECT_EQ(S()->m_lWires[0].m_To, At(90, 50));
	EXPECT_EQ(S()->m_lWires[2].m_From, At(58, 70));

	// West of node 0 on the leg's line: the point of the next leg as far from node 0 as
	// the AI is (32 units) is in a straight line, so the walk cuts across to it.
	ExpectAt(Walk(Path, At(56, 50)), At(64, 50), "the shortcut");
	EXPECT_EQ(m_Mode, CAI_Path::MODE_GO);
	EXPECT_TRUE(Path.m_bShortcut);
	EXPECT_EQ(Path.m_iLegStartNode, 1);
	S()->m_lWires.clear();
	Path.DebugRender(At(56, 50), S());
	ASSERT_FALSE(S()->m_lWires.empty());
	bool bShortcutDrawn = false;
	for (const auto& w : S()->m_lWires)
		bShortcutDrawn |= (w.m_From == At(56, 50) && w.m_To == At(64, 50) && w.m_Color == 0xFFFFFF00u);
	EXPECT_TRUE(bShortcutDrawn);
	// At the shortcut's point it is done: on along the leg, straight on (node 1 lies
	// within the node radius of 512 units, so it counts as reached and the walk heads
	// for the destination beyond it).
	ExpectAt(Walk(Path, At(64, 50)), At(100, 50), "the destination");
	EXPECT_FALSE(Path.m_bShortcut);
	EXPECT_TRUE(Path.m_bStraight);
}

TEST_F(AIPathLegWorld, ShortcutsFromAGridLeg)
{
	struct SCase
	{
		const char* m_pWhat;
		uint32 m_SecondFlags; // of the waypoint the AI stands on at the second call
		CVec3Dfp32 m_Answer;
		int m_Mode;
		bool m_bShortcut;
	};
	const SCase lCases[] = {
		// The point 64 units along the next leg is in a straight line: cut across.
		{"free", 0, At(68, 50), CAI_Path::MODE_GO, true},
		// Standing on a jump: no shortcut, the jump is made along the leg.
		{"jump", WBN_POINT_JUMP, At(60, 50), CAI_Path::MODE_JUMP, false},
		{"airborne", WBN_POINT_AIRBORNE, At(60, 50), CAI_Path::MODE_AIRBORNE, false},
	};
	for (const SCase& c : lCases)
	{
		CAI_Path Path;
		LegPath(Path, {{TVector3Int16(58, 70, 1), 0}, {TVector3Int16(52, 50, 1), c.m_SecondFlags},
						  {TVector3Int16(60, 50, 1), 0}});
		// Behind the wall: along the grid leg, no shortcut to be had.
		ExpectAt(Walk(Path, At(58, 70)), At(52, 50), c.m_pWhat);
		EXPECT_TRUE(Path.m_bNextLegStraight) << c.m_pWhat;
		EXPECT_FALSE(Path.m_bShortcut) << c.m_pWhat;
		ExpectAt(Walk(Path, At(52, 50)), c.m_Answer, c.m_pWhat);
		EXPECT_EQ(m_Mode, c.m_Mode) << c.m_pWhat;
		EXPECT_EQ(Path.m_bShortcut != 0, c.m_bShortcut) << c.m_pWhat;
		EXPECT_EQ(Path.m_iLegStartNode, c.m_bShortcut ? 1 : 0) << c.m_pWhat;
	}

	// Once the last waypoint of the leg is the one steered at, the next leg is taken
	// at once from wherever the AI is.
	CAI_Path Path;
	LegPath(Path, {{TVector3Int16(58, 70, 1), 0}, {TVector3Int16(60, 50, 1), 0}});
	ExpectAt(Walk(Path, At(58, 70)), At(60, 50), "the last waypoint");
	EXPECT_EQ(Path.m_iWaypoint, 1);
	ExpectAt(Walk(Path, At(58, 62)), At(90, 50), "node 1");
	EXPECT_EQ(m_Mode, CAI_Path::MODE_GO);
	EXPECT_EQ(Path.m_iLegStartNode, 1);
	EXPECT_FALSE(Path.m_bShortcut);
	EXPECT_TRUE(Path.m_bStraight);
}

TEST_F(AIPathLegWorld, AGraphPathWithoutAFirstLegCannotBeWalked)
{
	// Neither a straight first leg nor waypoints: the path is cleared, and the answer is
	// the node it should have led to.
	CAI_Path Path;
	LegPath(Path, {});
	ASSERT_TRUE(Path.IsValid());
	ExpectAt(Walk(Path, At(58, 70)), At(60, 50), "node 0");
	EXPECT_EQ(m_Mode, CAI_Path::MODE_STUCK);
	EXPECT_FALSE(Path.IsValid());
}

TEST_F(AIPathLegWorld, ALegSearchDestroyedUnderTheWalkIsAskedForAgain)
{
	// Node 0 west of the wall, node 1 east of it: the leg between them is searched.
	MakeGraph({TVector3Int16(54, 70, 1), TVector3Int16(74, 70, 1)}, {{0, 1}});
	m_pChar->m_pOwnAI = m_spAI; // the pool's messages reach the core
	CAI_Path& Path = m_spAI->m_Path;
	GraphPath(Path, At(74, 70));
	Walk(Path, At(54, 70));
	ASSERT_EQ(Path.m_LegSearchState, CAI_Path::LEGSEARCH_RUNNING);
	ASSERT_GT(Path.m_iLegSearch, 0);
	// The search object is destroyed without a word to the path: the walk finds it gone,
	// waits at the node and asks for one again (the pool, asked by a holder, hands the
	// slot over on a later tick).
	m_spNav->Search_Release(Path.m_iLegSearch, -1);
	ExpectAt(Walk(Path, At(54, 70)), At(54, 70), "waits at node 0");
	EXPECT_EQ(m_Mode, CAI_Path::MODE_STUCK);
	EXPECT_TRUE(Path.IsValid());
	EXPECT_EQ(Path.m_iLegSearch, 0);
	EXPECT_EQ(Path.m_LegSearchState, CAI_Path::LEGSEARCH_REQUEST);
	for (int i = 0; i < 2000 && Path.IsValid() && m_Mode == CAI_Path::MODE_STUCK; i++)
	{
		SetTick(S()->m_GameTick + 1);
		Walk(Path, At(54, 70));
	}
	EXPECT_TRUE(Path.IsValid());
	EXPECT_NE(m_Mode, CAI_Path::MODE_STUCK);
	EXPECT_EQ(Path.m_iLegStartNode, 1);
	EXPECT_GT(Path.m_spCurLeg->GetNumNodes(), 2);
	EXPECT_EQ(GridSearchesInUse(), 0);
	m_pChar->m_pOwnAI = nullptr;
}

TEST_F(AIPathFollowWorld, IntermediateWaypointsArePassedAndAStopSlowsTheWalk)
{
	TPtr<CWBN_SearchResult> spLeg = StraightLeg(4.0f, {0, WBN_POINT_INTERMEDIATE, WBN_POINT_INTERMEDIATE, WBN_POINT_STOP, 0});
	CAI_Path Path;
	Path.SetGrid(&PF(), At(60, 20), spLeg);
	ExpectAt(Walk(Path, At(10, 20)), At(16, 20), "the stop");
	EXPECT_EQ(m_Mode, CAI_Path::MODE_SLOWDOWN);
	EXPECT_EQ(Path.m_iWaypoint, 3);
	ExpectAt(Walk(Path, At(16, 20)), At(18, 20), "after the stop");
	EXPECT_EQ(m_Mode, CAI_Path::MODE_GO);
}
