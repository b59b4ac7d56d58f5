// The walk of an AI's path: arrival radii of a straight path, waiting at a graph node
// for the next leg, jumps and the flights after them, legs that cannot be joined, and
// leg searches taken back by their pool.
#include "AIPathSupport.h"

#include "WBlockNavResult.h"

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
	TPtr<CWBN_SearchResult> spLeg = new CWBN_SearchResult;
	spLeg->m_NodeRadius = 4.0f;
	const uint32 lFlags[] = {0, WBN_POINT_JUMP, WBN_POINT_AIRBORNE, WBN_POINT_AIRBORNE | WBN_POINT_CROUCH, 0, 0, 0};
	for (int i = 0; i < 7; i++)
	{
		CWBN_SearchResultNode N;
		N.m_Pos = At(10 + 2 * i, 20);
		N.m_Cell = TVector3Int16(int16(10 + 2 * i), 20, 1);
		N.m_Flags = lFlags[i];
		N.m_MoveDir = 0;
		spLeg->m_lNodes.Add(N);
	}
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
	TPtr<CWBN_SearchResult> spLeg = new CWBN_SearchResult;
	spLeg->m_NodeRadius = 2.0f;
	const uint32 lFlags[] = {WBN_POINT_JUMP, WBN_POINT_INTERMEDIATE, WBN_POINT_AIRBORNE, 0, 0};
	for (int i = 0; i < 5; i++)
	{
		CWBN_SearchResultNode N;
		N.m_Pos = At(10 + 2 * i, 20);
		N.m_Cell = TVector3Int16(int16(10 + 2 * i), 20, 1);
		N.m_Flags = lFlags[i];
		N.m_MoveDir = 0;
		spLeg->m_lNodes.Add(N);
	}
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
