// The path finder's less travelled ways: graph trips cut into many short slices, start
// and end nodes joined to the trip on the grid, alternates checked on the grid, trips
// that cannot start or are blocked, partial answers while a search runs, searches
// taken back or left behind by owners that lost their holds, and the small helpers.
#include "AIPathSupport.h"

#include "WBlockNavResult.h"

#include <cmath>
#include <set>

using namespace NAITest;

namespace
{
class AIPathfinderGapsWorld : public AIPathWorld
{
public:
	void WallGraph()
	{
		MakeGraph({TVector3Int16(40, 74, 1), TVector3Int16(64, 100, 1), TVector3Int16(90, 74, 1)}, {{0, 1}, {1, 2}});
	}
	std::vector<int> GraphNodes()
	{
		std::vector<int> l;
		for (int i = 0; i < PF().m_spGraphPath->GetNumNodes(); i++)
			l.push_back(PF().m_spGraphPath->GetNode(i));
		return l;
	}
	// Runs the finder to its end and records every stage a slice began in.
	std::vector<int> RunRecordingStages()
	{
		std::vector<int> lStages;
		for (int i = 0; i < 5000 && PF().GetStatus() == CAI_Pathfinder::STATUS_SEARCHING; i++)
		{
			lStages.push_back(PF().GetStage());
			PF().FindPath();
		}
		return lStages;
	}
	// A block-navigation search left by an owner: _iUser as its user value.
	int TakeGridSearch(int _iUser)
	{
		CWBN_SearchParams Params;
		Params.m_UserValue = _iUser;
		Params.m_SrcPos = At(20, 20);
		Params.m_DstPos = At(30, 20);
		Params.m_WidthX = Params.m_WidthY = 24;
		Params.m_Height = 32;
		Params.m_StandHeight = 64;
		return m_spNav->Search_Create(&Params, S()->GetGameTick());
	}
	CTestSearchHolder* NewHolder()
	{
		CTestSearchHolder* p = new CTestSearchHolder;
		S()->Add(p);
		p->m_bGivesBack = false;
		return p;
	}
};
} // namespace

TEST_F(AIPathfinderGapsWorld, GraphTripsEndAlikeHoweverFinelyTheSlicesAreCut)
{
	struct SGraph
	{
		std::vector<TVector3Int16> m_lNodes;
		std::vector<std::pair<int, int>> m_lEdges;
		std::vector<int> m_lPath;
	};
	const SGraph lGraphs[] = {
		// Round the wall through its open end.
		{{TVector3Int16(40, 74, 1), TVector3Int16(64, 100, 1), TVector3Int16(90, 74, 1)}, {{0, 1}, {1, 2}}, {0, 1, 2}},
		// The end node is joined to nothing; another end candidate is reached on the way.
		{{TVector3Int16(38, 72, 1), TVector3Int16(64, 100, 1), TVector3Int16(90, 72, 1), TVector3Int16(94, 76, 1)},
			{{0, 1}, {1, 3}}, {0, 1, 3}},
		// The nearest start node is joined to nothing: culled, the next one is taken.
		{{TVector3Int16(38, 72, 1), TVector3Int16(44, 74, 1), TVector3Int16(90, 74, 1)}, {{1, 2}}, {1, 2}},
	};
	// Node budgets down to one node a slice, and clocks from never up to up at the
	// second check of a slice (450 cycles a reading against a budget of 500).
	struct SSlice
	{
		int m_NodeBudget;
		uint64 m_Step;
	};
	const SSlice lSlices[] = {{16, 0}, {16, 450}, {2, 0}, {1, 0}, {1, 450}};
	for (size_t g = 0; g < std::size(lGraphs); g++)
	{
		MakeGraph(lGraphs[g].m_lNodes, lGraphs[g].m_lEdges);
		for (const SSlice& c : lSlices)
		{
			const uint64 Step = c.m_Step;
			m_Clock.m_Step = Step;
			PF().m_NodeBudget = c.m_NodeBudget;
			PF().FindNewPath(At(40, 70), At(90, 70), 10, false);
			const std::vector<int> lStages = RunRecordingStages();
			ASSERT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND) << "graph " << g << " step " << Step << " budget " << c.m_NodeBudget;
			EXPECT_EQ(GraphNodes(), lGraphs[g].m_lPath) << "graph " << g << " step " << Step << " budget " << c.m_NodeBudget;
			EXPECT_NE(PF().GetStage(), CAI_Pathfinder::STAGE_GRIDSEARCH) << "graph " << g << " step " << Step << " budget " << c.m_NodeBudget;
			if (Step > 0 || c.m_NodeBudget < 16)
			{
				// The slices resume inside the graph stages, not only in the grid search.
				int nGraphResumes = 0;
				for (int s : lStages)
					nGraphResumes += (s != CAI_Pathfinder::STAGE_GRIDSEARCH) ? 1 : 0;
				EXPECT_GT(nGraphResumes, 0) << "graph " << g << " step " << Step << " budget " << c.m_NodeBudget;
			}
			CAI_Path Path;
			EXPECT_TRUE(PF().GetPath(&Path));
			EXPECT_EQ(GridSearchesInUse(), 0);
			EXPECT_FALSE(Context()->m_GraphPool.IsHolding(m_pChar->m_iObject));
			EXPECT_FALSE(Context()->m_GridPool.IsHolding(m_pChar->m_iObject));
		}
	}
}

TEST_F(AIPathfinderGapsWorld, GridTripsEndWhateverTheNodeBudget)
{
	// Round the wall on the grid alone; every budget, down to one node a slice, ends
	// on a found path.
	for (int Budget : {16, 3, 2, 1})
	{
		PF().m_NodeBudget = Budget;
		PF().FindNewPath(At(51, 70), At(76, 70), 10, false);
		RunFinder(20000);
		EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND) << Budget;
		EXPECT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_GRIDSEARCH) << Budget;
		EXPECT_EQ(GridSearchesInUse(), 0) << Budget;
	}
}

TEST_F(AIPathfinderGapsWorld, NodesBehindAnObstacleAreJoinedToTheTripOnTheGrid)
{
	// The wall (x = 63..64, y = 55..85) stands between one end of the trip and its node,
	// near the wall's open end: no straight ground line, a short way round on the grid.
	struct SCase
	{
		const char* m_pWhat;
		CVec3Dfp32 m_From, m_To;
		std::vector<TVector3Int16> m_lNodes;
		bool m_bStraightStart, m_bStraightEnd;
	};
	const SCase lCases[] = {
		{"start behind", At(60, 84), At(100, 84), {TVector3Int16(67, 84, 1), TVector3Int16(98, 85, 1)}, false, true},
		{"end behind", At(26, 84), At(67, 84), {TVector3Int16(28, 85, 1), TVector3Int16(60, 84, 1)}, true, false},
	};
	for (const SCase& c : lCases)
	{
		MakeGraph(c.m_lNodes, {{0, 1}}, 32);
		const bool bStartBehind = !c.m_bStraightStart;
		ASSERT_FALSE(PF().GroundTraversable(bStartBehind ? c.m_From : PF().GetNodePosition(1),
			bStartBehind ? PF().GetNodePosition(0) : c.m_To))
			<< c.m_pWhat;
		PF().FindNewPath(c.m_From, c.m_To, 10, false);
		RunFinder();
		ASSERT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND) << c.m_pWhat;
		EXPECT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_FINDGRAPHPATH) << c.m_pWhat;
		EXPECT_EQ(PF().m_iStartNode, 0) << c.m_pWhat;
		EXPECT_EQ(PF().m_iEndNode, 1) << c.m_pWhat;
		EXPECT_EQ(PF().m_bStraightStart != 0, c.m_bStraightStart) << c.m_pWhat;
		EXPECT_EQ(PF().m_bStraightEnd != 0, c.m_bStraightEnd) << c.m_pWhat;
		EXPECT_EQ(GraphNodes(), (std::vector<int>{0, 1})) << c.m_pWhat;
		EXPECT_EQ(PF().m_liVerifiedEnds.Len(), 1) << c.m_pWhat;
		// A start joined on the grid keeps its grid leg for the path.
		if (!c.m_bStraightStart)
		{
			EXPECT_GT(PF().m_spGridPath->GetNumNodes(), 1) << c.m_pWhat;
		}
		CAI_Path Path;
		EXPECT_TRUE(PF().GetPath(&Path)) << c.m_pWhat;
		EXPECT_TRUE(Path.IsValid()) << c.m_pWhat;
		EXPECT_EQ(GridSearchesInUse(), 0) << c.m_pWhat;
	}
}

TEST_F(AIPathfinderGapsWorld, GraphFailuresFallBackInTurn)
{
	struct SCase
	{
		const char* m_pWhat;
		CVec3Dfp32 m_From, m_To;
		std::vector<TVector3Int16> m_lNodes;
		std::vector<std::pair<int, int>> m_lEdges;
		bool m_bPartial;
		int m_Status, m_Stage;
		std::vector<int> m_lGraphPath;
		bool m_bStartsTried; // every start candidate was used or culled
	};
	const SCase lCases[] = {
		// The end node (1, nearest, joined on the grid past the wall's end) is joined to
		// nothing in the graph; node 2, also near the destination, is reached on the way
		// and joined to the destination on the grid.
		{"alternate on the grid", At(26, 84), At(67, 84),
			{TVector3Int16(28, 85, 1), TVector3Int16(60, 84, 1), TVector3Int16(60, 80, 1)}, {{0, 2}}, false,
			CAI_Pathfinder::STATUS_FOUND, CAI_Pathfinder::STAGE_CHECKALTERNATES, {0, 2}, false},
		// The end node (1) sees the destination in a straight line but is joined to
		// nothing; node 2, reached on the way, does not see it and is joined on the grid.
		{"alternate not in a straight line", At(26, 84), At(67, 84),
			{TVector3Int16(28, 85, 1), TVector3Int16(70, 84, 1), TVector3Int16(60, 84, 1)}, {{0, 2}}, false,
			CAI_Pathfinder::STATUS_FOUND, CAI_Pathfinder::STAGE_CHECKALTERNATES, {0, 2}, false},
		// Both end candidates are of another component than the start node: the graph
		// search fails without alternates, the cull finds the second candidate joined to
		// the first, and the grid search of the whole trip finds the way.
		{"other component", At(40, 70), At(90, 70),
			{TVector3Int16(38, 72, 1), TVector3Int16(90, 72, 1), TVector3Int16(94, 76, 1)}, {{1, 2}}, false,
			CAI_Pathfinder::STATUS_FOUND, CAI_Pathfinder::STAGE_GRIDSEARCH, {}, true},
		// The destination inside the closed box: its node outside cannot reach it, no end
		// node is verified, and the grid search of the whole trip ends on a part.
		{"destination shut in", At(80, 20), At(118, 20), {TVector3Int16(78, 21, 1), TVector3Int16(104, 20, 1)},
			{{0, 1}}, true, CAI_Pathfinder::STATUS_PARTIAL, CAI_Pathfinder::STAGE_GRIDSEARCH, {}, false},
		// The end node is shut in the box with the destination, joined to nothing; the
		// node outside is reached on the way but cannot reach the destination on the
		// grid either, so it is no end node any more and the trip falls back to the grid.
		{"alternate shut out", At(80, 20), At(118, 20),
			{TVector3Int16(78, 21, 1), TVector3Int16(116, 20, 1), TVector3Int16(104, 20, 1)}, {{0, 2}}, true,
			CAI_Pathfinder::STATUS_PARTIAL, CAI_Pathfinder::STAGE_GRIDSEARCH, {}, true},
		// No node near the destination (far east of the wall): the graph is given up
		// for the grid search of the whole trip.
		{"no node near the destination", At(40, 70), At(120, 70), {TVector3Int16(40, 74, 1), TVector3Int16(44, 76, 1)},
			{{0, 1}}, false, CAI_Pathfinder::STATUS_FOUND, CAI_Pathfinder::STAGE_GRIDSEARCH, {}, false},
		// The start node's component holds the other start candidates in a chain whose
		// far end lies nearest the start: the cull reaches the middle one on its way to
		// it and drops both.
		{"start candidates in a chain", At(40, 70), At(90, 70),
			{TVector3Int16(40, 71, 1), TVector3Int16(90, 72, 1), TVector3Int16(94, 76, 1), TVector3Int16(42, 70, 1),
				TVector3Int16(48, 74, 1)},
			{{1, 2}, {0, 4}, {4, 3}}, true, CAI_Pathfinder::STATUS_FOUND, CAI_Pathfinder::STAGE_GRIDSEARCH, {}, true},
	};
	for (const SCase& c : lCases)
	{
		MakeGraph(c.m_lNodes, c.m_lEdges, 32);
		PF().FindNewPath(c.m_From, c.m_To, 10, c.m_bPartial);
		RunFinder(100000);
		EXPECT_EQ(PF().GetStatus(), c.m_Status) << c.m_pWhat;
		EXPECT_EQ(PF().GetStage(), c.m_Stage) << c.m_pWhat;
		if (c.m_Stage != CAI_Pathfinder::STAGE_GRIDSEARCH)
		{
			EXPECT_EQ(GraphNodes(), c.m_lGraphPath) << c.m_pWhat;
		}
		// Falling back to the grid, every end candidate was used or given up, and so was
		// every start candidate once a verified end node had been tried from each.
		for (int i = 0; c.m_Stage == CAI_Pathfinder::STAGE_GRIDSEARCH && i < PF().m_liEndCandidates.Len(); i++)
			EXPECT_LT(PF().m_liEndCandidates[i], 0) << c.m_pWhat;
		for (int i = 0; c.m_bStartsTried && i < PF().m_liStartCandidates.Len(); i++)
			EXPECT_LT(PF().m_liStartCandidates[i], 0) << c.m_pWhat;
		EXPECT_EQ(PF().m_iStartNode, 0) << c.m_pWhat;
		CAI_Path Path;
		EXPECT_EQ(PF().GetPath(&Path), c.m_Status == CAI_Pathfinder::STATUS_FOUND) << c.m_pWhat;
		EXPECT_TRUE(Path.IsValid()) << c.m_pWhat;
		EXPECT_EQ(GridSearchesInUse(), 0) << c.m_pWhat;
		EXPECT_FALSE(Context()->m_GraphPool.IsHolding(m_pChar->m_iObject)) << c.m_pWhat;
	}
}

TEST_F(AIPathfinderGapsWorld, TripsThatCannotStartOrEndFail)
{
	struct SCase
	{
		const char* m_pWhat;
		CVec3Dfp32 m_From, m_To;
		bool m_bGraph, m_bPartial;
	};
	const SCase lCases[] = {
		{"no start", NOPOS, At(20, 20), false, false},
		{"no destination", At(20, 20), NOPOS, false, true},
		{"no start, with a graph", NOPOS, At(90, 70), true, false},
		{"destination in the wall", At(51, 70), At(63, 70), false, false},
		{"destination off the grid", At(4, 20), CVec3Dfp32(-100.0f, 164.0f, 12.0f), false, false},
		{"start off the grid", CVec3Dfp32(-100.0f, 164.0f, 12.0f), At(4, 20), false, false},
		{"destination not a number", At(20, 20), CVec3Dfp32(std::nanf(""), 164.0f, 12.0f), false, true},
		{"start not a number, with a graph", CVec3Dfp32(164.0f, std::nanf(""), 12.0f), At(90, 70), true, false},
	};
	for (const SCase& c : lCases)
	{
		if (c.m_bGraph)
			WallGraph();
		else
		{
			S()->m_pPathFinder = nullptr;
			Rebind();
		}
		PF().FindNewPath(c.m_From, c.m_To, 10, c.m_bPartial);
		RunFinder(20000);
		EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FAILED) << c.m_pWhat;
		// A failed finder stays failed until a new search.
		EXPECT_EQ(PF().FindPath(), CAI_Pathfinder::STATUS_FAILED) << c.m_pWhat;
		CAI_Path Path;
		EXPECT_FALSE(PF().GetPath(&Path)) << c.m_pWhat;
		EXPECT_FALSE(Path.IsValid()) << c.m_pWhat;
		EXPECT_EQ(GridSearchesInUse(), 0) << c.m_pWhat;
		EXPECT_FALSE(Context()->m_GridPool.IsHolding(m_pChar->m_iObject)) << c.m_pWhat;
	}
	// The grid step refuses missing endpoints and an empty budget outright.
	int Budget = 16, NoBudget = 0;
	EXPECT_EQ(PF().GridFindPath(NOPOS, At(20, 20), Budget, 0, nullptr, false, -1), CAI_Pathfinder::STATUS_FAILED);
	EXPECT_EQ(PF().GridFindPath(At(10, 20), At(20, 20), NoBudget, 0, nullptr, false, -1), CAI_Pathfinder::STATUS_FAILED);
	EXPECT_EQ(GridSearchesInUse(), 0);
	// A ground walk from or to no position fails where it began.
	CVec3Dfp32 Reached(1.0f, 2.0f, 3.0f);
	EXPECT_FALSE(PF().GroundTraversable(At(10, 20), NOPOS, &Reached));
	EXPECT_EQ(Reached, At(10, 20));
	EXPECT_FALSE(PF().GroundTraversable(NOPOS, At(10, 20)));
}

TEST_F(AIPathfinderGapsWorld, ARunningGraphSearchAnswersWithWhatItReachedSoFar)
{
	WallGraph();
	// One node a slice: the first slice leaves the graph search running.
	PF().m_NodeBudget = 1;
	EXPECT_EQ(PF().FindNewPath(At(40, 70), At(90, 70), 10, true), CAI_Pathfinder::STATUS_SEARCHING);
	ASSERT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_FINDGRAPHPATH);
	ASSERT_GE(PF().m_iGraphSearch, 0);

	// The graph pool takes the search back (kind 1): nothing reached is left, and the
	// answer is the straight way to the start node.
	EXPECT_TRUE(PF().OnResourceMessage(CWObject_Message(0x6003, 1)));
	EXPECT_LT(PF().m_iGraphSearch, 0);
	EXPECT_FALSE(Context()->m_GraphPool.IsHolding(m_pChar->m_iObject));
	CAI_Path Path;
	EXPECT_FALSE(PF().GetPath(&Path));
	ASSERT_TRUE(Path.IsValid());
	EXPECT_TRUE(Path.m_bStraight);
	EXPECT_EQ(Path.m_Destination, PF().GetNodePosition(0));

	// The next slice asks for a graph search again; while it runs, the answer ends at
	// the last graph node it reached.
	SetTick(S()->m_GameTick + 1);
	EXPECT_EQ(PF().FindPath(), CAI_Pathfinder::STATUS_SEARCHING);
	ASSERT_GE(PF().m_iGraphSearch, 0);
	CAI_Path Path2;
	EXPECT_FALSE(PF().GetPath(&Path2));
	ASSERT_TRUE(Path2.IsValid());
	const int n = PF().m_spGraphPath->GetNumNodes();
	ASSERT_GT(n, 0);
	EXPECT_EQ(PF().m_spGraphPath->GetNode(0), 0);
	EXPECT_EQ(Path2.m_Destination, PF().GetNodePosition(PF().m_spGraphPath->GetNode(n - 1)));

	// Taking that part ended the graph search: the finder searches the graph again and
	// answers the whole way, never the part.
	RunFinder();
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_EQ(GraphNodes(), (std::vector<int>{0, 1, 2}));

	// Without partial paths a running search answers nothing.
	PF().FindNewPath(At(40, 70), At(90, 70), 10, false);
	ASSERT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_SEARCHING);
	CAI_Path Path3;
	Path3.SetStraight(&PF(), At(1, 1));
	EXPECT_FALSE(PF().GetPath(&Path3));
	EXPECT_FALSE(Path3.IsValid());
}

TEST_F(AIPathfinderGapsWorld, SearchesLeftByOwnersWithoutAHoldAreTakenBack)
{
	// Both grid searches and both graph searches of the world are in use by an owner:
	// one that lost its pool hold gives them up, one still holding keeps them, and the
	// finder then waits without a hold of its own.
	Context()->InitPools(S());
	for (bool bOwnerHolds : {false, true})
	{
		CTestSearchHolder* pOwner = NewHolder();
		if (bOwnerHolds)
		{
			ASSERT_TRUE(Context()->m_GridPool.Request(pOwner->m_iObject, 255, S()));
			ASSERT_TRUE(Context()->m_GraphPool.Request(pOwner->m_iObject, 255, S()));
		}
		ASSERT_GT(TakeGridSearch(pOwner->m_iObject), 0);
		ASSERT_GT(TakeGridSearch(pOwner->m_iObject), 0);
		ASSERT_EQ(GridSearchesInUse(), 2);
		const int Expected = bOwnerHolds ? CAI_Pathfinder::STATUS_NOSEARCH : CAI_Pathfinder::STATUS_SEARCHING;
		EXPECT_EQ(PF().FindNewPath(At(51, 70), At(76, 70), 10, false), Expected) << bOwnerHolds;
		EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_SEARCHING) << bOwnerHolds;
		EXPECT_EQ(PF().m_iGridSearch > 0, !bOwnerHolds) << bOwnerHolds;
		EXPECT_EQ(Context()->m_GridPool.IsHolding(m_pChar->m_iObject), !bOwnerHolds) << bOwnerHolds;
		EXPECT_EQ(GridSearchesInUse(), bOwnerHolds ? 2 : 1) << bOwnerHolds;
		PF().Reset();
		for (int i = 1; i <= m_spNav->GetNumSearches(); i++)
			m_spNav->Search_Release(i, -1);

		WallGraph();
		for (int i = 0; i < 2; i++)
			ASSERT_GE(m_spGraphPF->Search_Create(0, 2, nullptr, 0, pOwner->m_iObject, -1, S()->GetGameTick()), 0);
		PF().m_NodeBudget = 1;
		EXPECT_EQ(PF().FindNewPath(At(40, 70), At(90, 70), 10, false), Expected) << bOwnerHolds;
		EXPECT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_FINDGRAPHPATH) << bOwnerHolds;
		EXPECT_EQ(PF().m_iGraphSearch >= 0, !bOwnerHolds) << bOwnerHolds;
		EXPECT_EQ(Context()->m_GraphPool.IsHolding(m_pChar->m_iObject), !bOwnerHolds) << bOwnerHolds;
		PF().Reset();
		if (bOwnerHolds)
		{
			Context()->m_GridPool.Release(pOwner->m_iObject, S(), true);
			Context()->m_GraphPool.Release(pOwner->m_iObject, S(), true);
		}
		S()->m_pPathFinder = nullptr;
		Rebind();
	}
}

TEST_F(AIPathfinderGapsWorld, PoolsNotGivenAreTheWorldContexts)
{
	WallGraph();
	PF().Init(m_spAI, m_spGraphPF, m_spNav, nullptr, nullptr, 24, 32, 64, 16, 16, 16, 500);
	PF().FindNewPath(At(51, 70), At(76, 70), 10, false);
	EXPECT_EQ(PF().m_pGridPool, &Context()->m_GridPool);
	EXPECT_EQ(PF().m_pGraphPool, nullptr);
	RunFinder();
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	PF().FindNewPath(At(40, 70), At(90, 70), 10, false);
	EXPECT_EQ(PF().m_pGraphPool, &Context()->m_GraphPool);
	RunFinder();
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_FALSE(Context()->m_GraphPool.IsHolding(m_pChar->m_iObject));
}

TEST_F(AIPathfinderGapsWorld, AFoundGraphPathDrawsItsStartAndEndNodes)
{
	WallGraph();
	S()->m_lWires.clear();
	PF().DebugRender(S());
	EXPECT_TRUE(S()->m_lWires.empty());
	PF().FindNewPath(At(40, 70), At(90, 70), 10, false);
	RunFinder();
	ASSERT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	S()->m_lWires.clear();
	PF().DebugRender(nullptr);
	EXPECT_TRUE(S()->m_lWires.empty());
	PF().DebugRender(S());
	ASSERT_EQ(S()->m_lWires.size(), 2u);
	for (int i = 0; i < 2; i++)
	{
		const CVec3Dfp32 Node = PF().GetNodePosition(i == 0 ? 0 : 2);
		EXPECT_EQ(S()->m_lWires[i].m_From, Node);
		EXPECT_EQ(S()->m_lWires[i].m_To, Node + CVec3Dfp32(0.0f, 0.0f, 100.0f));
		EXPECT_EQ(S()->m_lWires[i].m_Color, 0xFF00FF00u);
	}
	// A direct path draws nothing.
	PF().FindNewPath(At(10, 20), At(60, 20), 10, false);
	ASSERT_TRUE(PF().IsDirect());
	S()->m_lWires.clear();
	PF().DebugRender(S());
	EXPECT_TRUE(S()->m_lWires.empty());
}

TEST_F(AIPathfinderGapsWorld, HelpersAnswerNothingForWhatIsNotThere)
{
	WallGraph();
	// Nodes that are not there have no position.
	EXPECT_TRUE(IsNoPos(PF().GetNodePosition(-1)));
	EXPECT_FALSE(IsNoPos(PF().GetNodePosition(1)));
	EXPECT_TRUE(IsNoPos(PF().GetPathPosition_2(nullptr, true)));
	// The path position of an object: one cell down with a ring of one, or eight down.
	m_pChar->Place(At(20, 100, 6), 0.0f);
	EXPECT_TRUE(IsNoPos(PF().GetPathPosition_2(m_pChar, false)));
	EXPECT_EQ(PF().GetPathPosition_2(m_pChar, true), At(20, 100, 1));
	// A step that leaves the grid is not blocked; nor is any step without navigation.
	EXPECT_FALSE(PF().IsStepBlocked(At(0, 20), CVec3Dfp32(-1.0f, 0.0f, 0.0f)));
	EXPECT_FALSE(PF().IsStepBlocked(NOPOS, CVec3Dfp32(1.0f, 0.0f, 0.0f)));
	// Positions and directions that are not numbers: no position, no block.
	const fp32 NaN = std::nanf("");
	EXPECT_TRUE(IsNoPos(PF().GetPathPosition(CVec3Dfp32(NaN, 20.0f, 12.0f), -1, 2)));
	EXPECT_FALSE(PF().IsStepBlocked(At(109, 20), CVec3Dfp32(NaN, 0.0f, 0.0f)));
	EXPECT_FALSE(PF().IsStepBlocked(At(109, 20), CVec3Dfp32(0.0f, 0.0f, 0.0f)));
	// No path object: nothing.
	PF().FindNewPath(At(10, 20), At(60, 20), 10, false);
	EXPECT_FALSE(PF().GetPath(nullptr));
	// Taking the settings of itself changes nothing.
	CAI_Pathfinder& Self = PF();
	PF() = Self;
	EXPECT_EQ(PF().m_Width, 24);
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);

	S()->m_pBlockNav = nullptr;
	S()->m_pPathFinder = nullptr;
	Rebind();
	EXPECT_FALSE(PF().IsStepBlocked(At(109, 20), CVec3Dfp32(1.0f, 0.0f, 0.0f)));
	EXPECT_FALSE(PF().GroundTraversable(At(10, 20), At(20, 20)));
	EXPECT_TRUE(IsNoPos(PF().GetNodePosition(0)));
	EXPECT_EQ(PF().GetGraphFlags(), 0);
	EXPECT_EQ(PF().GetGridTolerance(), 2);
}

TEST_F(AIPathfinderGapsWorld, AGraphTripThatLosesItsSearchObjectsWaitsAndResumes)
{
	Context()->InitPools(S());
	// The start node behind the wall's end is joined on the grid: with both grid slots
	// held elsewhere the finder waits in that stage.
	MakeGraph({TVector3Int16(67, 84, 1), TVector3Int16(98, 85, 1)}, {{0, 1}}, 32);
	CTestSearchHolder* pA = NewHolder();
	CTestSearchHolder* pB = NewHolder();
	ASSERT_TRUE(Context()->m_GridPool.Request(pA->m_iObject, 255, S()));
	ASSERT_TRUE(Context()->m_GridPool.Request(pB->m_iObject, 255, S()));
	EXPECT_EQ(PF().FindNewPath(At(60, 84), At(100, 84), 10, false), CAI_Pathfinder::STATUS_NOSEARCH);
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_SEARCHING);
	EXPECT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_FINDSTARTNODE);
	EXPECT_EQ(PF().FindPath(), CAI_Pathfinder::STATUS_NOSEARCH);
	Context()->m_GridPool.Release(pA->m_iObject, S(), true);
	SetTick(S()->m_GameTick + 1);
	RunFinder();
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_EQ(PF().m_iStartNode, 0);
	EXPECT_EQ(GraphNodes(), (std::vector<int>{0, 1}));
	Context()->m_GridPool.Release(pB->m_iObject, S(), true);

	// A graph search destroyed under the running finder: the finder lets go of it,
	// waits, and searches the graph again.
	WallGraph();
	PF().m_NodeBudget = 1;
	EXPECT_EQ(PF().FindNewPath(At(40, 70), At(90, 70), 10, false), CAI_Pathfinder::STATUS_SEARCHING);
	ASSERT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_FINDGRAPHPATH);
	ASSERT_GE(PF().m_iGraphSearch, 0);
	m_spGraphPF->Search_Release(PF().m_iGraphSearch, -1);
	EXPECT_EQ(PF().FindPath(), CAI_Pathfinder::STATUS_NOSEARCH);
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_SEARCHING);
	EXPECT_LT(PF().m_iGraphSearch, 0);
	EXPECT_FALSE(Context()->m_GraphPool.IsHolding(m_pChar->m_iObject));
	SetTick(S()->m_GameTick + 1);
	RunFinder();
	EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_EQ(GraphNodes(), (std::vector<int>{0, 1, 2}));
}

TEST_F(AIPathfinderGapsWorld, ASliceHeldUpAtAnyPointResumesToTheSameWay)
{
	// Each trip is run once undisturbed, then again with the clock jumping past the
	// time budget at one reading, for every reading of the graph stages: wherever the
	// slice runs out of time it keeps its stage, and the next slice goes on from there
	// to the same way.
	struct SCase
	{
		const char* m_pWhat;
		CVec3Dfp32 m_From, m_To;
		std::vector<TVector3Int16> m_lNodes;
		std::vector<std::pair<int, int>> m_lEdges;
		int m_Spacing;
		std::vector<int> m_lGraphPath; // empty: the way is found on the grid alone
	};
	const SCase lCases[] = {
		{"round the wall", At(40, 70), At(90, 70), {TVector3Int16(40, 74, 1), TVector3Int16(64, 100, 1), TVector3Int16(90, 74, 1)},
			{{0, 1}, {1, 2}}, 16, {0, 1, 2}},
		{"start node behind the wall", At(60, 84), At(100, 84), {TVector3Int16(67, 84, 1), TVector3Int16(98, 85, 1)}, {{0, 1}}, 32,
			{0, 1}},
		{"end node behind the wall", At(26, 84), At(67, 84), {TVector3Int16(28, 85, 1), TVector3Int16(60, 84, 1)}, {{0, 1}}, 32,
			{0, 1}},
		{"nearest start node culled", At(40, 70), At(90, 70), {TVector3Int16(38, 72, 1), TVector3Int16(44, 74, 1), TVector3Int16(90, 74, 1)},
			{{1, 2}}, 16, {1, 2}},
		{"alternate not in a straight line", At(26, 84), At(67, 84),
			{TVector3Int16(28, 85, 1), TVector3Int16(70, 84, 1), TVector3Int16(60, 84, 1)}, {{0, 2}}, 32, {0, 2}},
		{"alternate on the grid", At(26, 84), At(67, 84), {TVector3Int16(28, 85, 1), TVector3Int16(60, 84, 1), TVector3Int16(60, 80, 1)},
			{{0, 2}}, 32, {0, 2}},
		{"end candidates of another component", At(40, 70), At(90, 70),
			{TVector3Int16(38, 72, 1), TVector3Int16(90, 72, 1), TVector3Int16(94, 76, 1)}, {{1, 2}}, 32, {}},
	};
	std::set<int> lResumed;
	for (const SCase& c : lCases)
	{
		MakeGraph(c.m_lNodes, c.m_lEdges, c.m_Spacing);
		// The undisturbed run: how many readings the graph stages take.
		m_Clock.m_JumpAtRead = 0;
		m_Clock.m_nReads = 0;
		PF().FindNewPath(c.m_From, c.m_To, 10, false);
		uint64 nGraphReads = m_Clock.m_nReads;
		for (int i = 0; i < 100000 && PF().GetStatus() == CAI_Pathfinder::STATUS_SEARCHING; i++)
		{
			if (PF().GetStage() != CAI_Pathfinder::STAGE_GRIDSEARCH)
				nGraphReads = m_Clock.m_nReads;
			PF().FindPath();
		}
		ASSERT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND) << c.m_pWhat;
		ASSERT_EQ(GraphNodes(), c.m_lGraphPath) << c.m_pWhat;
		for (uint64 k = 1; k <= nGraphReads + 2; k++)
		{
			m_Clock.m_nReads = 0;
			m_Clock.m_JumpAtRead = k;
			m_Clock.m_Jump = 1000;
			PF().FindNewPath(c.m_From, c.m_To, 10, false);
			for (int i = 0; i < 100000 && PF().GetStatus() == CAI_Pathfinder::STATUS_SEARCHING; i++)
			{
				lResumed.insert(PF().GetStage());
				PF().FindPath();
			}
			ASSERT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND) << c.m_pWhat << " held up at reading " << k;
			EXPECT_EQ(GraphNodes(), c.m_lGraphPath) << c.m_pWhat << " held up at reading " << k;
			EXPECT_EQ(PF().GetStage() == CAI_Pathfinder::STAGE_GRIDSEARCH, c.m_lGraphPath.empty())
				<< c.m_pWhat << " held up at reading " << k;
			EXPECT_EQ(GridSearchesInUse(), 0) << c.m_pWhat << " held up at reading " << k;
			EXPECT_FALSE(Context()->m_GraphPool.IsHolding(m_pChar->m_iObject)) << c.m_pWhat << " held up at reading " << k;
		}
		m_Clock.m_JumpAtRead = 0;
	}
	// Every stage that checks the time was left and resumed somewhere.
	for (int Stage : {0, 1, 2, 4, 5, 6, 7, 8, 10, 11, 12})
		EXPECT_TRUE(lResumed.count(Stage)) << "stage " << Stage;
}

TEST_F(AIPathfinderGapsWorld, GridLegsOfAGraphTripWaitForASearchObject)
{
	// Every grid search of the world is held by others when the trip needs one to join
	// a node to the destination: the finder reports that it has none, waits in that
	// stage, and goes on to the same way once one is free.
	Context()->InitPools(S());
	struct SCase
	{
		const char* m_pWhat;
		CVec3Dfp32 m_From, m_To;
		std::vector<TVector3Int16> m_lNodes;
		std::vector<std::pair<int, int>> m_lEdges;
		int m_TakeInStage; // the searches are taken once the finder reaches this stage
		int m_WaitStage;
		std::vector<int> m_lGraphPath;
	};
	const SCase lCases[] = {
		{"end node joined on the grid", At(26, 84), At(67, 84), {TVector3Int16(28, 85, 1), TVector3Int16(60, 84, 1)}, {{0, 1}},
			CAI_Pathfinder::STAGE_FINDSTARTNODECANDIDATES, CAI_Pathfinder::STAGE_FINDENDNODE, {0, 1}},
		{"alternate joined on the grid", At(26, 84), At(67, 84),
			{TVector3Int16(28, 85, 1), TVector3Int16(60, 84, 1), TVector3Int16(60, 80, 1)}, {{0, 2}},
			CAI_Pathfinder::STAGE_FINDGRAPHPATH, CAI_Pathfinder::STAGE_CHECKALTERNATES, {0, 2}},
	};
	for (const SCase& c : lCases)
	{
		MakeGraph(c.m_lNodes, c.m_lEdges, 32);
		PF().m_NodeBudget = 1;
		CTestSearchHolder* pA = NewHolder();
		CTestSearchHolder* pB = NewHolder();
		bool bTaken = false;
		auto Take = [&]() {
			ASSERT_TRUE(Context()->m_GridPool.Request(pA->m_iObject, 255, S()));
			ASSERT_TRUE(Context()->m_GridPool.Request(pB->m_iObject, 255, S()));
			bTaken = true;
		};
		if (c.m_TakeInStage == CAI_Pathfinder::STAGE_FINDSTARTNODECANDIDATES)
			Take();
		int Result = PF().FindNewPath(c.m_From, c.m_To, 10, false);
		for (int i = 0; i < 20000 && Result != CAI_Pathfinder::STATUS_NOSEARCH && PF().GetStatus() == CAI_Pathfinder::STATUS_SEARCHING; i++)
		{
			if (!bTaken && PF().GetStage() == c.m_TakeInStage)
				Take();
			Result = PF().FindPath();
		}
		EXPECT_EQ(Result, CAI_Pathfinder::STATUS_NOSEARCH) << c.m_pWhat;
		EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_SEARCHING) << c.m_pWhat;
		EXPECT_EQ(PF().GetStage(), c.m_WaitStage) << c.m_pWhat;
		EXPECT_FALSE(Context()->m_GridPool.IsHolding(m_pChar->m_iObject)) << c.m_pWhat;
		// Still none next slice: still waiting there.
		SetTick(S()->m_GameTick + 1);
		EXPECT_EQ(PF().FindPath(), CAI_Pathfinder::STATUS_NOSEARCH) << c.m_pWhat;
		EXPECT_EQ(PF().GetStage(), c.m_WaitStage) << c.m_pWhat;
		Context()->m_GridPool.Release(pA->m_iObject, S(), true);
		Context()->m_GridPool.Release(pB->m_iObject, S(), true);
		SetTick(S()->m_GameTick + 1);
		RunFinder(20000);
		EXPECT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND) << c.m_pWhat;
		EXPECT_EQ(GraphNodes(), c.m_lGraphPath) << c.m_pWhat;
		EXPECT_EQ(GridSearchesInUse(), 0) << c.m_pWhat;
		PF().m_NodeBudget = 16;
	}
}

TEST_F(AIPathfinderGapsWorld, PartialAnswersOfRunningGridSearches)
{
	// A trip round the wall on the grid alone, one node a slice: while it runs, a
	// partial answer is the way so far, ending at the last point the search reached.
	PF().m_NodeBudget = 1;
	PF().FindNewPath(At(51, 70), At(76, 70), 10, true);
	for (int i = 0; i < 40; i++)
		PF().FindPath();
	ASSERT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_SEARCHING);
	ASSERT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_GRIDSEARCH);
	ASSERT_GT(PF().m_iGridSearch, 0);
	CAI_Path Path;
	EXPECT_FALSE(PF().GetPath(&Path));
	ASSERT_TRUE(Path.IsValid());
	const int n = PF().m_spGridPath->GetNumNodes();
	ASSERT_GT(n, 0);
	EXPECT_EQ(Path.m_Destination, PF().m_spGridPath->GetNode(n - 1).m_Pos);
	EXPECT_LT(CAI_Core::Distance2D(PF().m_spGridPath->GetNode(0).m_Pos, At(51, 70)), 12.0f);

	// A graph trip whose start node is joined on the grid: with the graph search taken
	// back before it reached anything, the partial answer is the grid leg to the start
	// node; while the start leg is still searched there is no answer at all.
	MakeGraph({TVector3Int16(67, 84, 1), TVector3Int16(98, 85, 1)}, {{0, 1}}, 32);
	PF().m_NodeBudget = 1;
	PF().FindNewPath(At(60, 84), At(100, 84), 10, true);
	ASSERT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_FINDSTARTNODE);
	CAI_Path Early;
	Early.SetStraight(&PF(), At(1, 1));
	EXPECT_FALSE(PF().GetPath(&Early));
	EXPECT_FALSE(Early.IsValid());
	for (int i = 0; i < 20000 && PF().GetStage() != CAI_Pathfinder::STAGE_FINDGRAPHPATH; i++)
		PF().FindPath();
	ASSERT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_SEARCHING);
	ASSERT_EQ(PF().m_iStartNode, 0);
	ASSERT_FALSE(PF().m_bStraightStart);
	EXPECT_TRUE(PF().OnResourceMessage(CWObject_Message(0x6003, 1)));
	CAI_Path Leg;
	EXPECT_FALSE(PF().GetPath(&Leg));
	ASSERT_TRUE(Leg.IsValid());
	EXPECT_FALSE(Leg.m_bStraight);
	EXPECT_EQ(Leg.m_Destination, PF().GetNodePosition(0));
}

TEST_F(AIPathfinderGapsWorld, PathPositionsInsideSolidGroundLookNoFurtherThanTheNextSolidCell)
{
	// The platform is solid from z = 0 to 2 at x = 104..108. The vertical search ends
	// each way at the first solid cell: from its top solid cell the free cell above is
	// found; from deeper inside, solid cells right above and below end the search with
	// nothing, whatever the range.
	struct SCase
	{
		CVec3Dfp32 m_Pos;
		int m_Vertical;
		CVec3Dfp32 m_Expected;
	};
	const SCase lCases[] = {
		{At(106, 105, 2), 1, At(106, 105, 3)},
		{At(106, 105, 2), 5, At(106, 105, 3)},
		{At(106, 105, 1), 5, NOPOS},
		{At(104, 105, 1), -1, NOPOS},
	};
	for (const SCase& c : lCases)
	{
		const CVec3Dfp32 Pos = PF().GetPathPosition(c.m_Pos, c.m_Vertical, 0);
		EXPECT_EQ(Pos, c.m_Expected) << c.m_Pos.x << "," << c.m_Pos.y << "," << c.m_Pos.z << " v " << c.m_Vertical;
	}
}

TEST_F(AIPathfinderGapsWorld, AGraphSearchTakenBackWhileAnAlternateIsJoinedStillEndsThroughIt)
{
	// The end node (1) is joined to nothing; node 2 is reached on the way and joined to
	// the destination on the grid, one node a slice. The graph pool takes the graph
	// search back meanwhile: the way to node 2 can no longer be read from it, so node
	// 2 is tried as an end node of its own, and the trip still ends through it.
	MakeGraph({TVector3Int16(28, 85, 1), TVector3Int16(60, 84, 1), TVector3Int16(60, 80, 1)}, {{0, 2}}, 32);
	PF().m_NodeBudget = 1;
	PF().FindNewPath(At(26, 84), At(67, 84), 10, false);
	for (int i = 0; i < 20000 && PF().GetStage() != CAI_Pathfinder::STAGE_CHECKALTERNATES &&
					PF().GetStatus() == CAI_Pathfinder::STATUS_SEARCHING;
		 i++)
		PF().FindPath();
	ASSERT_EQ(PF().GetStage(), CAI_Pathfinder::STAGE_CHECKALTERNATES);
	ASSERT_GE(PF().m_iGraphSearch, 0);
	EXPECT_TRUE(PF().OnResourceMessage(CWObject_Message(0x6003, 1)));
	EXPECT_LT(PF().m_iGraphSearch, 0);
	SetTick(S()->m_GameTick + 1);
	RunFinder(20000);
	ASSERT_EQ(PF().GetStatus(), CAI_Pathfinder::STATUS_FOUND);
	EXPECT_EQ(GraphNodes(), (std::vector<int>{0, 2}));
	EXPECT_EQ(PF().m_iEndNode, 2);
	EXPECT_EQ(GridSearchesInUse(), 0);
	EXPECT_FALSE(Context()->m_GraphPool.IsHolding(m_pChar->m_iObject));
}
