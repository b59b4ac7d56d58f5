// The AI's budgeted path finder on a real navigation grid and graph: direct paths,
// grid-only trips, bodies that may not use the graph, the graph's stages, standing
// positions, waiting for a search object, and the budgets of a slice.
#include "AIPathSupport.h"

#include "WBlockNavResult.h"

using namespace NAITest;

namespace
{
class AIPathfinderWorld : public AIPathWorld
{
public:
	// The graph of the wall: a node near the start west of it, one past its open end and
	// one near the destination east of it.
	void WallGraph()
	{
		MakeGraph({TVector3Int16(40, 74, 1), TVector3Int16(64, 100, 1), TVector3Int16(90, 74, 1)}, {{0, 1}, {1, 2}});
	}
};

void ExpectAt(const CVec3Dfp32& _Got, const CVec3Dfp32& _Want, const char* _pWhat)
{
	EXPECT_NEAR(_Got.x, _Want.x, 1.0e-3f) << _pWhat;
	EXPECT_NEAR(_Got.y, _Want.y, 1.0e-3f) << _pWhat;
	EXPECT_NEAR(_Got.z, _Want.z, 1.0e-3f) << _pWhat;
}
} // namespace

TEST_F(AIPathfinderWorld, InitTakesTheBodyAndTheBudgets)
{
	EXPECT_TRUE(PF().IsReady());
	EXPECT_EQ(PF().m_Width, 24);
	EXPECT_EQ(PF().m_CrouchHeight, 32);
	EXPECT_EQ(PF().m_Height, 64);
	EXPECT_EQ(PF().m_StepHeight, 16);
	EXPECT_EQ(PF().m_JumpHeight, 16);
	EXPECT_EQ(PF().m_NodeBudget, 16);
	// 500 microseconds at one cycle per microsecond.
	EXPECT_EQ(PF().GetTimeBudget(), 500.0f);
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_IDLE);
	// Without block navigation the finder is not ready and fails at once.
	S()->m_pBlockNav = nullptr;
	Rebind();
	EXPECT_FALSE(PF().IsReady());
	EXPECT_EQ(PF().FindNewPath(At(10, 20), At(20, 20), 1, false), CAI_Pathfinder::STATUS_FAILED);
}

TEST_F(AIPathfinderWorld, A700UnitClearTripIsDirectWithoutASearchObject)
{
	WallGraph();
	const CVec3Dfp32 From = At(10, 20), To = At(97, 20) + CVec3Dfp32(0.0f, 0.0f, 0.0f);
	ASSERT_NEAR((To - From).Length(), 696.0f, 0.01f);
	EXPECT_EQ(PF().FindNewPath(From, To, 10, false), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_TRUE(PF().IsDirect());
	EXPECT_EQ(GridSearchesInUse(), 0);
	EXPECT_FALSE(Context()->m_GridPool.IsHolding(m_pChar->m_iObject));
	EXPECT_FALSE(Context()->m_GraphPool.IsHolding(m_pChar->m_iObject));
	CAI_Path Path;
	EXPECT_TRUE(PF().GetPath(&Path));
	EXPECT_TRUE(Path.IsValid());
	EXPECT_TRUE(Path.m_bStraight);
	ExpectAt(Path.m_Destination, To, "destination");
}

TEST_F(AIPathfinderWorld, TheTripLengthIsKeptIn64Bits)
{
	// Beyond 46,341 units a 32-bit square wraps: the length still orders right and a
	// far trip is never taken for a short one.
	const int64 Far = CAI_Pathfinder::TripSqrLength(CVec3Dfp32(0, 0, 0), CVec3Dfp32(50000.0f, 0, 0));
	EXPECT_EQ(Far, int64(2500000000));
	EXPECT_GT(Far, CAI_Pathfinder::DIRECT_SQR);
	// The height counts twice; the thresholds are those of 768 and about 256 units.
	EXPECT_EQ(CAI_Pathfinder::TripSqrLength(CVec3Dfp32(0, 0, 0), CVec3Dfp32(3, 4, 5)), 75);
	EXPECT_EQ(CAI_Pathfinder::DIRECT_SQR, 768 * 768);
	EXPECT_EQ(CAI_Pathfinder::GRIDONLY_SQR, 0xFFFF);
	const CVec3Dfp32 Huge(FLT_MAX, FLT_MAX, FLT_MAX);
	EXPECT_EQ(CAI_Pathfinder::TripSqrLength(CVec3Dfp32(0, 0, 0), Huge), INT64_MAX);
}

TEST_F(AIPathfinderWorld, A200UnitTripRoundTheWallIsGridOnlyEvenWithAGraph)
{
	WallGraph();
	const CVec3Dfp32 From = At(51, 70), To = At(76, 70);
	EXPECT_EQ(PF().FindNewPath(From, To, 10, false), CAI_Pathfinder::STATUS_SEARCHING);
	EXPECT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_GRIDSEARCH);
	EXPECT_FALSE(PF().IsDirect());
	const std::vector<int> l = RunFinder();
	ASSERT_FALSE(l.empty());
	EXPECT_EQ(l.back(), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_GRIDSEARCH);
	// A found search holds no search object.
	EXPECT_EQ(GridSearchesInUse(), 0);
	EXPECT_FALSE(Context()->m_GridPool.IsHolding(m_pChar->m_iObject));
	CAI_Path Path;
	ASSERT_TRUE(PF().GetPath(&Path));
	EXPECT_FALSE(Path.m_bStraight);
	EXPECT_EQ(Path.m_spGraphPath->GetNumNodes(), 0);
	ASSERT_GT(Path.m_spCurLeg->GetNumNodes(), 2);
	// The grid path goes round the open end of the wall.
	fp32 MaxY = 0.0f;
	for (int i = 0; i < Path.m_spCurLeg->GetNumNodes(); i++)
		MaxY = std::max(MaxY, Path.m_spCurLeg->GetNode(i).m_Pos.y);
	EXPECT_GT(MaxY, At(0, 85).y);
}

TEST_F(AIPathfinderWorld, WideOrTallBodiesNeverUseTheGraph)
{
	WallGraph();
	const CVec3Dfp32 From = At(40, 70), To = At(90, 70);
	struct SCase
	{
		int m_Width, m_Crouch;
		bool m_bGraph;
	};
	const SCase lCases[] = {{24, 32, true}, {25, 32, false}, {24, 33, false}};
	for (const SCase& c : lCases)
	{
		PF().Init(m_spAI, m_spGraphPF, m_spNav, &Context()->m_GraphPool, &Context()->m_GridPool, c.m_Width, c.m_Crouch, 64,
			16, 16, 16, 500);
		PF().FindNewPath(From, To, 10, false);
		bool bGraphStage = false;
		for (int i = 0; i < 3000 && PF().GetStatus() == CAI_Pathfinder::STATUS_SEARCHING; i++)
		{
			bGraphStage |= PF().GetStage() != CAI_Pathfinder::STAGE_GRIDSEARCH;
			PF().FindPath();
		}
		bGraphStage |= PF().GetStage() != CAI_Pathfinder::STAGE_GRIDSEARCH;
		EXPECT_EQ(bGraphStage, c.m_bGraph) << c.m_Width << " x " << c.m_Crouch;
		EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND) << c.m_Width << " x " << c.m_Crouch;
	}
}

TEST_F(AIPathfinderWorld, ALongTripRoundTheWallGoesThroughTheGraph)
{
	WallGraph();
	const CVec3Dfp32 From = At(40, 70), To = At(90, 70);
	PF().FindNewPath(From, To, 10, false);
	RunFinder();
	ASSERT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_NE(PF().GetStage(), CAI_Pathfinder::STAGE_GRIDSEARCH);
	// Both ends of the trip see their nodes in a straight line.
	EXPECT_EQ(PF().m_iStartNode, 0);
	EXPECT_EQ(PF().m_iEndNode, 2);
	EXPECT_TRUE(PF().m_bStraightStart);
	EXPECT_TRUE(PF().m_bStraightEnd);
	CAI_Path Path;
	ASSERT_TRUE(PF().GetPath(&Path));
	ASSERT_EQ(Path.m_spGraphPath->GetNumNodes(), 3);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(Path.m_spGraphPath->GetNode(i), i);
	EXPECT_TRUE(Path.m_bStraight);
	EXPECT_EQ(GridSearchesInUse(), 0);
	EXPECT_FALSE(Context()->m_GraphPool.IsHolding(m_pChar->m_iObject));
}

TEST_F(AIPathfinderWorld, AGraphThatCannotReachFallsBackToTheGrid)
{
	// Two nodes without an edge: the graph search fails, the cull finds no other start
	// node, and the grid search of the whole trip finds the way.
	MakeGraph({TVector3Int16(40, 74, 1), TVector3Int16(90, 74, 1)}, {});
	PF().FindNewPath(At(40, 70), At(90, 70), 10, false);
	RunFinder();
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_GRIDSEARCH);
	EXPECT_EQ(GridSearchesInUse(), 0);
}

TEST_F(AIPathfinderWorld, PathPositionsOfPointsInTheAir)
{
	struct SCase
	{
		CVec3Dfp32 m_Pos;
		int m_Vertical, m_Radius;
		bool m_bFound;
		CVec3Dfp32 m_Expected;
	};
	const SCase lCases[] = {
		// Standing already: the position itself.
		{At(20, 100) + CVec3Dfp32(1.5f, -2.0f, 0.0f), 1, 0, true, At(20, 100) + CVec3Dfp32(1.5f, -2.0f, 0.0f)},
		// Five cells above the floor: the floor below.
		{At(20, 100, 6), -1, 0, true, At(20, 100, 1)},
		{At(20, 100, 6), 20, 0, true, At(20, 100, 1)},
		{At(20, 100, 6), 5, 0, true, At(20, 100, 1)},
		{At(20, 100, 6), 4, 0, false, CVec3Dfp32()},
		// One cell of vertical range: nothing, unless a neighbour within one step stands.
		{At(20, 100, 6), 1, 0, false, CVec3Dfp32()},
		{At(20, 100, 6), 1, 1, false, CVec3Dfp32()},
		{At(102, 105, 3), 1, 0, false, CVec3Dfp32()},
		{At(102, 105, 3), 1, 1, true, At(103, 105, 3)},
		// Outside the grid.
		{CVec3Dfp32(-100.0f, 20.0f, 12.0f), -1, 3, false, CVec3Dfp32()},
	};
	for (const SCase& c : lCases)
	{
		const CVec3Dfp32 Got = PF().GetPathPosition(c.m_Pos, c.m_Vertical, c.m_Radius);
		if (c.m_bFound)
			ExpectAt(Got, c.m_Expected, "found");
		else
			EXPECT_TRUE(IsNoPos(Got)) << c.m_Pos.x << "," << c.m_Pos.y << "," << c.m_Pos.z << " v " << c.m_Vertical;
	}
	EXPECT_TRUE(IsNoPos(PF().GetPathPosition(NOPOS, -1, 5)));
	// The "or" form answers the position itself.
	ExpectAt(PF().GetPathPositionOr(At(20, 100, 6), 1, 0), At(20, 100, 6), "or");
}

TEST_F(AIPathfinderWorld, WithEveryGridSearchTakenTheFinderWaitsAndResumes)
{
	// Another object holds both grid pool slots.
	Context()->InitPools(S());
	ASSERT_EQ(Context()->m_GridPool.GetNumSlots(), 2);
	CTestSearchHolder* pHolder = new CTestSearchHolder;
	S()->Add(pHolder);
	pHolder->m_bGivesBack = false;
	ASSERT_TRUE(Context()->m_GridPool.Request(pHolder->m_iObject, 255, S()));
	CTestSearchHolder* pHolder2 = new CTestSearchHolder;
	S()->Add(pHolder2);
	pHolder2->m_bGivesBack = false;
	ASSERT_TRUE(Context()->m_GridPool.Request(pHolder2->m_iObject, 255, S()));

	const CVec3Dfp32 From = At(51, 70), To = At(76, 70);
	EXPECT_EQ(PF().FindNewPath(From, To, 10, false), CAI_Pathfinder::STATUS_NOSEARCH);
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_SEARCHING);
	EXPECT_EQ(PF().FindPath(), CAI_Pathfinder::STATUS_NOSEARCH);
	EXPECT_EQ(GridSearchesInUse(), 0);

	// A slot comes free: the search goes on and ends.
	Context()->m_GridPool.Release(pHolder->m_iObject, S(), true);
	SetTick(S()->m_GameTick + 1);
	EXPECT_EQ(PF().FindPath(), CAI_Pathfinder::STATUS_SEARCHING);
	EXPECT_TRUE(Context()->m_GridPool.IsHolding(m_pChar->m_iObject));
	EXPECT_EQ(GridSearchesInUse(), 1);
	RunFinder();
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
}

TEST_F(AIPathfinderWorld, ATakenBackSearchIsAskedForAgain)
{
	const CVec3Dfp32 From = At(51, 70), To = At(76, 70);
	EXPECT_EQ(PF().FindNewPath(From, To, 10, false), CAI_Pathfinder::STATUS_SEARCHING);
	ASSERT_GT(PF().m_iGridSearch, 0);
	// The pool asks for the grid search back (kind 0).
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x6003, 0)), 1);
	EXPECT_EQ(PF().m_iGridSearch, 0);
	EXPECT_EQ(GridSearchesInUse(), 0);
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_SEARCHING);
	RunFinder();
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	// Other messages are not the finder's.
	CWObject_Message Other(0x6002, 0);
	EXPECT_FALSE(PF().OnResourceMessage(Other));
}

TEST_F(AIPathfinderWorld, NoSliceExpandsMoreThan16Nodes)
{
	const CVec3Dfp32 From = At(51, 70), To = At(76, 70);
	PF().FindNewPath(From, To, 10, false);
	int nSlices = 1;
	while (PF().GetStatus() == CAI_Pathfinder::STATUS_SEARCHING && nSlices < 2000)
	{
		const int iSearch = PF().m_iGridSearch;
		ASSERT_GT(iSearch, 0);
		const int Before = m_spNav->GetSearch(iSearch)->m_nExpanded;
		PF().FindPath();
		EXPECT_LE(m_spNav->GetSearch(iSearch)->m_nExpanded - Before, 16);
		nSlices++;
	}
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_GT(nSlices, 5);
}

TEST_F(AIPathfinderWorld, NoSliceRunsPastTheTimeBudget)
{
	// Every clock reading moves 100 cycles; the budget is 500 cycles, the node budget
	// too large to matter.
	m_Clock.m_Step = 100;
	PF().m_NodeBudget = 100000;
	const CVec3Dfp32 From = At(51, 70), To = At(76, 70);
	PF().FindNewPath(From, To, 10, false);
	int nSlices = 0;
	for (; nSlices < 2000 && PF().GetStatus() == CAI_Pathfinder::STATUS_SEARCHING; nSlices++)
	{
		const uint64 t0 = m_Clock.m_Cycles;
		PF().FindPath();
		// The slice's start, its checks and the one check past the budget.
		EXPECT_LE(m_Clock.m_Cycles - t0, uint64(500 + 2 * 100)) << nSlices;
	}
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_GT(nSlices, 1);
}

TEST_F(AIPathfinderWorld, APartialTripEndsWhereTheGroundLineStops)
{
	// Into the closed box: short enough to be tried straight; the line stops at the
	// wall, more than a width away, so a partial grid search follows.
	const CVec3Dfp32 From = At(100, 20), To = At(118, 20);
	const int First = PF().FindNewPath(From, To, 10, true);
	EXPECT_NE(First, CAI_Pathfinder::STATUS_FOUND);
	RunFinder();
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_PARTIAL);
	CAI_Path Path;
	EXPECT_FALSE(PF().GetPath(&Path));
	ASSERT_TRUE(Path.IsValid());
	// The partial path ends outside the box.
	EXPECT_LT(Path.m_Destination.x, At(110, 0).x);
	// A destination within a width of where the line stops is taken as that point.
	const CVec3Dfp32 Near = At(108, 20) + CVec3Dfp32(6.0f, 0.0f, 0.0f);
	EXPECT_EQ(PF().FindNewPath(From, Near, 10, true), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_TRUE(PF().IsDirect());
	EXPECT_LE((PF().m_Dest - Near).LengthSqr(), 24.0f * 24.0f);
}

TEST_F(AIPathfinderWorld, StepsUnderALowCeilingAreBlocked)
{
	// Open ground: nothing blocks; a step within one column is never blocked.
	EXPECT_FALSE(PF().IsStepBlocked(At(20, 20), CVec3Dfp32(1.0f, 0.0f, 0.0f)));
	EXPECT_FALSE(PF().IsStepBlocked(At(20, 20), CVec3Dfp32(0.0f, 0.0f, 1.0f)));
	// Facing the wall of the box: the standing box one cell ahead does not fit.
	EXPECT_TRUE(PF().IsStepBlocked(At(109, 20), CVec3Dfp32(1.0f, 0.0f, 0.0f)));
}

TEST_F(AIPathfinderWorld, AStartNodeOfAnotherComponentIsCulledAndTheNextOneTried)
{
	// Node 0 is nearest the start but joined to nothing; node 1 is joined to node 2 near
	// the destination.
	MakeGraph({TVector3Int16(38, 72, 1), TVector3Int16(44, 74, 1), TVector3Int16(90, 74, 1)}, {{1, 2}});
	PF().FindNewPath(At(40, 70), At(90, 70), 10, false);
	RunFinder();
	ASSERT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_EQ(PF().m_iStartNode, 1);
	EXPECT_EQ(PF().m_iEndNode, 2);
	ASSERT_EQ(PF().m_spGraphPath->GetNumNodes(), 2);
	EXPECT_EQ(PF().m_spGraphPath->GetNode(0), 1);
	EXPECT_EQ(PF().m_spGraphPath->GetNode(1), 2);
	// The first start node was given up: no grid search of the whole trip.
	EXPECT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_FINDGRAPHPATH);
	EXPECT_EQ(PF().m_liVerifiedEnds.Len(), 1);
	EXPECT_EQ(GridSearchesInUse(), 0);
	EXPECT_FALSE(Context()->m_GraphPool.IsHolding(m_pChar->m_iObject));
}

TEST_F(AIPathfinderWorld, AnEndCandidateReachedOnTheWayIsTakenWhenTheEndNodeIsNot)
{
	// Node 2 is nearest the destination but joined to nothing; node 3, also near it, is
	// reached through node 1 on the way.
	MakeGraph({TVector3Int16(38, 72, 1), TVector3Int16(64, 100, 1), TVector3Int16(90, 72, 1), TVector3Int16(94, 76, 1)},
		{{0, 1}, {1, 3}});
	PF().FindNewPath(At(40, 70), At(90, 70), 10, false);
	RunFinder();
	ASSERT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_EQ(PF().m_iEndNode, 2);
	ASSERT_EQ(PF().m_liAlternates.Len(), 1);
	EXPECT_EQ(PF().m_spGraphPath->GetNumNodes(), 3);
	EXPECT_EQ(PF().m_spGraphPath->GetNode(2), 3);
	EXPECT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_CHECKALTERNATESSTRAIGHT);
	CAI_Path Path;
	ASSERT_TRUE(PF().GetPath(&Path));
	EXPECT_EQ(Path.m_spGraphPath->GetNumNodes(), 3);
}
