// The sliced A* path finder over small navigation graphs: budgets, cost limits,
// disabled and re-costed edges, stop nodes, partial paths, the lending of instances,
// the nodes near a cell, and the paths it hands out.
#include "MDA_MemoryManager.h"
#include "WNavGraph/WNavGraph_PathFinder.h"
#include "XRNavGraph.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
typedef CWorld_Navgraph_Pathfinder_AStar CFinder;

// A graph of W x H nodes s cells apart at z = 0 (node y W + x), each joined to its four
// neighbours (+x, -x, +y, -y) at cost _Cost, and any extra nodes without edges.
TPtr<CXR_NavGraph> GridGraph(int _W, int _H, int _s, int _Cost, const std::vector<TVector3Int16>& _lExtra = {})
{
	TPtr<CXR_NavGraph> spGraph = new CXR_NavGraph;
	spGraph->m_NodeSpacing = int16(_s);
	spGraph->m_lNodes.SetLen(_W * _H + int(_lExtra.size()));
	std::vector<CXR_NavGraph_Edge> lEdges;
	for (int y = 0; y < _H; y++)
		for (int x = 0; x < _W; x++)
		{
			CXR_NavGraph_Node& N = spGraph->m_lNodes[y * _W + x];
			N.m_Pos = TVector3Int16(int16(x * _s), int16(y * _s), 0);
			N.m_iFirstEdge = uint16(lEdges.size());
			const int lNeighbours[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
			for (auto& n : lNeighbours)
				if (n[0] >= 0 && n[0] < _W && n[1] >= 0 && n[1] < _H)
				{
					CXR_NavGraph_Edge E;
					E.m_iNode = uint16(n[1] * _W + n[0]);
					E.m_Cost = uint8(_Cost);
					lEdges.push_back(E);
				}
			N.m_nEdges = uint8(lEdges.size() - N.m_iFirstEdge);
		}
	for (size_t i = 0; i < _lExtra.size(); i++)
		spGraph->m_lNodes[_W * _H + int(i)].m_Pos = _lExtra[i];
	spGraph->m_lEdges.SetLen(int(lEdges.size()));
	for (size_t i = 0; i < lEdges.size(); i++)
		spGraph->m_lEdges[int(i)] = lEdges[i];
	spGraph->InitNodeHash(TVector3Int16(int16(_s), int16(_s), int16(5 * _s)), TVector3Int16(2048, 2048, 256));
	return spGraph;
}

class NavGraphPathFinder : public ::testing::Test
{
public:
	TPtr<CXR_NavGraph> m_spGraph;
	TPtr<CFinder> m_spFinder;

	void Make(TPtr<CXR_NavGraph> _spGraph, int _nSearches = 2, int _nNodes = 1024)
	{
		m_spGraph = _spGraph;
		m_spFinder = new CFinder;
		m_spFinder->Create(m_spGraph, _nSearches, _nNodes);
	}
	// Runs a search with budgets of _Budget until it ends; the last state.
	int Run(int _iSearch, int _Budget = 64, int* _piStop = nullptr)
	{
		int State = WNG_SEARCH_INPROGRESS;
		for (int i = 0; i < 10000 && State == WNG_SEARCH_INPROGRESS; i++)
		{
			int Budget = _Budget;
			State = m_spFinder->Search_Execute(_iSearch, &Budget, _piStop);
		}
		return State;
	}
	std::vector<int> PathOf(int _iSearch, bool _bPartial = false)
	{
		TPtr<CWorld_NavGraph_Path> spPath = new CWorld_NavGraph_Path;
		std::vector<int> l;
		if (!m_spFinder->Search_GetPath(_iSearch, spPath, _bPartial))
			return {-99};
		for (int i = 0; i < spPath->GetNumNodes(); i++)
			l.push_back(spPath->GetNode(i));
		EXPECT_EQ(spPath->m_pGraph, m_spGraph.Get());
		return l;
	}
};
} // namespace

TEST_F(NavGraphPathFinder, StartAtTheGoalIsFoundByTheFirstCall)
{
	Make(GridGraph(3, 3, 32, 8));
	const int iSearch = m_spFinder->Search_Create(4, 4, 77, -1, 1);
	ASSERT_EQ(iSearch, 0);
	EXPECT_EQ(m_spFinder->Search_GetUser(iSearch), 77);
	int Budget = 5;
	EXPECT_EQ(m_spFinder->Search_Execute(iSearch, &Budget, nullptr), WNG_SEARCH_FOUND);
	EXPECT_EQ(Budget, 5);
	EXPECT_EQ(PathOf(iSearch), std::vector<int>({4}));
	// A finished search answers its state again.
	EXPECT_EQ(m_spFinder->Search_Execute(iSearch, &Budget, nullptr), WNG_SEARCH_FOUND);
}

TEST_F(NavGraphPathFinder, ABudgetOfOneExpandsOneNodeACall)
{
	Make(GridGraph(4, 1, 32, 8));
	const int iSearch = m_spFinder->Search_Create(0, 3, 0, -1, 1);
	CFinder::CSearchInstance_AStar* pSearch = m_spFinder->GetSearch(iSearch);
	// Nodes 0, 1, 2 are expanded one a call; the call that pops 3 ends the search.
	for (int i = 0; i < 3; i++)
	{
		int Budget = 1;
		EXPECT_EQ(m_spFinder->Search_Execute(iSearch, &Budget, nullptr), WNG_SEARCH_INPROGRESS) << i;
		EXPECT_EQ(Budget, 0);
		EXPECT_EQ(pSearch->m_nNodes, i + 2);
	}
	int Budget = 1;
	EXPECT_EQ(m_spFinder->Search_Execute(iSearch, &Budget, nullptr), WNG_SEARCH_FOUND);
	EXPECT_EQ(PathOf(iSearch), std::vector<int>({0, 1, 2, 3}));
	// g is four times the stored cost per edge, h the straight distance in cells.
	EXPECT_EQ(pSearch->m_pFound->m_g, 3 * 4 * 8);
	EXPECT_EQ(pSearch->m_lNodes[0].m_h, 96);
}

TEST_F(NavGraphPathFinder, TheCostLimitKeepsNeighboursOut)
{
	// Start 0, goal 2 on a line: node 1 has g 32 and h 32.
	Make(GridGraph(3, 1, 32, 8));
	struct
	{
		int m_MaxCost, m_State, m_nNodes;
	} lCases[] = {{-1, WNG_SEARCH_FOUND, 3}, {64, WNG_SEARCH_FOUND, 3}, {63, WNG_SEARCH_FAILED, 1}, {0, WNG_SEARCH_FAILED, 1}};
	for (auto& Case : lCases)
	{
		const int iSearch = m_spFinder->Search_Create(0, 2, 0, Case.m_MaxCost, -1);
		EXPECT_EQ(Run(iSearch), Case.m_State) << Case.m_MaxCost;
		EXPECT_EQ(m_spFinder->GetSearch(iSearch)->m_nNodes, Case.m_nNodes) << Case.m_MaxCost;
		m_spFinder->Search_Release(iSearch, -1);
	}
}

TEST_F(NavGraphPathFinder, DisabledEdgesAreNeverFollowed)
{
	// A 3 x 2 grid: 0 1 2 / 3 4 5. The way 0 -> 2 along the top, or round the bottom.
	Make(GridGraph(3, 2, 32, 8));
	m_spFinder->DisableEdge(1, 2);
	int iSearch = m_spFinder->Search_Create(0, 2, 0, -1, -1);
	EXPECT_EQ(Run(iSearch), WNG_SEARCH_FOUND);
	const std::vector<int> lPath = PathOf(iSearch);
	EXPECT_EQ(lPath.back(), 2);
	EXPECT_EQ(lPath[lPath.size() - 2], 5);
	m_spFinder->Search_Release(iSearch, -1);
	// Both ways in cut: the search fails. The reverse edge 2 -> 1 still goes.
	m_spFinder->DisableEdge(5, 2);
	iSearch = m_spFinder->Search_Create(0, 2, 0, -1, -1);
	EXPECT_EQ(Run(iSearch), WNG_SEARCH_FAILED);
	m_spFinder->Search_Release(iSearch, -1);
	iSearch = m_spFinder->Search_Create(2, 0, 0, -1, -1);
	EXPECT_EQ(Run(iSearch), WNG_SEARCH_FOUND);
	EXPECT_EQ(PathOf(iSearch), std::vector<int>({2, 1, 0}));
	// Bad nodes and missing edges change nothing.
	const TThinArray<uint8> lBefore = m_spFinder->m_lEdgeFlags;
	m_spFinder->DisableEdge(0, 4);
	m_spFinder->DisableEdge(-1, 0);
	m_spFinder->DisableEdge(0, 6);
	m_spFinder->SetEdgeCost(0, 4, 100);
	m_spFinder->SetEdgeCost(6, 0, 100);
	for (int i = 0; i < lBefore.Len(); i++)
		EXPECT_EQ(m_spFinder->m_lEdgeFlags[i], lBefore[i]) << i;
}

TEST_F(NavGraphPathFinder, EdgeFlagsHoldSixBitsOfTheCost)
{
	TPtr<CXR_NavGraph> spGraph = GridGraph(2, 1, 32, 0);
	spGraph->m_lEdges[0].m_Cost = 5;
	spGraph->m_lEdges[1].m_Cost = 64; // only six bits survive
	Make(spGraph);
	EXPECT_EQ(m_spFinder->m_lEdgeFlags[0], (5 << 2) | 3);
	EXPECT_EQ(m_spFinder->m_lEdgeFlags[1], 3);
	struct
	{
		int m_Cost, m_Stored;
	} lCases[] = {{4032, 63}, {4031, 62}, {100000, 63}, {64, 1}, {63, 0}, {0, 0}, {-500, 0}};
	for (auto& Case : lCases)
	{
		m_spFinder->SetEdgeCost(0, 1, Case.m_Cost);
		EXPECT_EQ(m_spFinder->m_lEdgeFlags[0], (Case.m_Stored << 2) | 3) << Case.m_Cost;
	}
	m_spFinder->DisableEdge(0, 1);
	m_spFinder->SetEdgeCost(0, 1, 128);
	EXPECT_EQ(m_spFinder->m_lEdgeFlags[0], (2 << 2) | 2);
	// A new Create enables every edge again.
	m_spFinder->Create(m_spGraph, 2, 16);
	EXPECT_EQ(m_spFinder->m_lEdgeFlags[0], (5 << 2) | 3);
}

TEST_F(NavGraphPathFinder, InstancesAreLentByOwner)
{
	Make(GridGraph(3, 3, 32, 8));
	EXPECT_EQ(m_spFinder->GetNumSearches(), 2);
	EXPECT_EQ(m_spFinder->Search_Create(0, 8, 10, -1, 1), 0);
	EXPECT_EQ(m_spFinder->Search_Create(0, 8, 20, -1, 2), 1);
	EXPECT_EQ(m_spFinder->Search_Create(0, 8, 30, -1, 3), -1);
	EXPECT_EQ(m_spFinder->Search_Create(0, 8, 30, -1, -1), -1);
	EXPECT_EQ(m_spFinder->Search_GetUser(1), 20);
	// Owner 1 releases 0: asking again it gets 1 once that is free, and -1 takes 0.
	m_spFinder->Search_Release(0, 1);
	EXPECT_EQ(m_spFinder->Search_GetUser(0), 0);
	EXPECT_EQ(m_spFinder->Search_Create(0, 8, 10, -1, 1), -1);
	m_spFinder->Search_Release(1, 2);
	EXPECT_EQ(m_spFinder->Search_Create(0, 8, 10, -1, 1), 1);
	EXPECT_EQ(m_spFinder->Search_Create(0, 8, 10, -1, -1), 0);
	// Bad nodes start nothing; bad instances answer -1, 0 or false.
	m_spFinder->Search_Release(0, -1);
	EXPECT_EQ(m_spFinder->Search_Create(-1, 8, 0, -1, -1), -1);
	EXPECT_EQ(m_spFinder->Search_Create(0, 9, 0, -1, -1), -1);
	int Budget = 4;
	EXPECT_EQ(m_spFinder->Search_Execute(0, &Budget, nullptr), -1); // not in use
	EXPECT_EQ(m_spFinder->Search_Execute(2, &Budget, nullptr), -1);
	EXPECT_EQ(m_spFinder->Search_GetUser(5), 0);
	TPtr<CWorld_NavGraph_Path> spPath = new CWorld_NavGraph_Path;
	EXPECT_FALSE(m_spFinder->Search_GetPath(0, spPath, true));
	EXPECT_FALSE(m_spFinder->Search_GetPath(1, nullptr, true));
	EXPECT_FALSE(m_spFinder->Search_GetPathTo(-1, spPath, 0));
	EXPECT_EQ(m_spFinder->Debug_RenderSearch(2, nullptr), 2);
	TVector3Int16 Pos;
	EXPECT_EQ(m_spFinder->GetNodePos(Pos, 9), TVector3Int16(-1));
	EXPECT_EQ(m_spFinder->GetNodePos(Pos, 5), TVector3Int16(64, 32, 0));
	EXPECT_EQ(m_spFinder->GetNodeSpacing(), 32);
	// Without a graph there is nothing.
	TPtr<CFinder> spEmpty = new CFinder;
	spEmpty->Create(nullptr, 2, 16);
	EXPECT_EQ(spEmpty->GetNodeSpacing(), 0);
	EXPECT_EQ(spEmpty->GetNumSearches(), 0);
	EXPECT_EQ(spEmpty->Search_Create(0, 0, 0, -1, -1), -1);
	EXPECT_EQ(spEmpty->GetNodePos(Pos, 0), TVector3Int16(-1));
}

TEST_F(NavGraphPathFinder, AStopNodeStopsTheSearchUntilCalledAgain)
{
	Make(GridGraph(5, 1, 32, 8));
	const int16 lStops[] = {2, 3};
	const int iSearch = m_spFinder->Search_Create(0, 4, lStops, 2, 0, -1, 1);
	int iStop = -1;
	EXPECT_EQ(Run(iSearch, 64, &iStop), WNG_SEARCH_STOPPED);
	EXPECT_EQ(iStop, 2);
	int Budget = 64;
	EXPECT_EQ(m_spFinder->Search_Execute(iSearch, &Budget, &iStop), WNG_SEARCH_STOPPED);
	EXPECT_EQ(iStop, 3);
	EXPECT_EQ(m_spFinder->Search_Execute(iSearch, &Budget, &iStop), WNG_SEARCH_FOUND);
	// The path to a node the search generated, and none to one it did not.
	TPtr<CWorld_NavGraph_Path> spPath = new CWorld_NavGraph_Path;
	ASSERT_TRUE(m_spFinder->Search_GetPathTo(iSearch, spPath, 3));
	EXPECT_EQ(spPath->GetNumNodes(), 4);
	EXPECT_EQ(spPath->GetNode(3), 3);
	m_spFinder->Search_Release(iSearch, 1);
	// Without a receiver the stop nodes are passed.
	const int iAgain = m_spFinder->Search_Create(0, 4, lStops, 2, 0, -1, 1);
	EXPECT_EQ(Run(iAgain, 64, nullptr), WNG_SEARCH_FOUND);
}

TEST_F(NavGraphPathFinder, AFailedSearchGivesAPartialPathTowardsTheGoal)
{
	// A line of 12 nodes at x = 0 to 352 and a goal without edges at x = 400: the
	// quarter of the way is 100 cells, which nodes 10 (80 away) and 11 (48) are under.
	Make(GridGraph(12, 1, 32, 8, {TVector3Int16(400, 0, 0)}));
	const int iSearch = m_spFinder->Search_Create(0, 12, 5, -1, 1);
	EXPECT_EQ(Run(iSearch), WNG_SEARCH_FAILED);
	EXPECT_EQ(PathOf(iSearch, false), std::vector<int>({-99}));
	// The earliest created of them wins.
	const std::vector<int> lPath = PathOf(iSearch, true);
	EXPECT_EQ(lPath, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
	EXPECT_EQ(m_spFinder->GetSearch(iSearch)->m_State, WNG_SEARCH_FOUND);
	m_spFinder->Search_Release(iSearch, 1);

	// A full node pool fails the search too: with 4 nodes none comes under the quarter,
	// and the nearest to the goal wins.
	Make(GridGraph(12, 1, 32, 8, {TVector3Int16(400, 0, 0)}), 1, 4);
	const int iSmall = m_spFinder->Search_Create(0, 12, 5, -1, 1);
	EXPECT_EQ(Run(iSmall), WNG_SEARCH_FAILED);
	EXPECT_EQ(m_spFinder->GetSearch(iSmall)->m_nNodes, 4);
	EXPECT_EQ(PathOf(iSmall, true), std::vector<int>({0, 1, 2, 3}));
}

TEST_F(NavGraphPathFinder, CostsSaturateOnLongPaths)
{
	// 200 edges of the highest cost: 200 x 252 passes 32767.
	Make(GridGraph(201, 1, 8, 63));
	const int iSearch = m_spFinder->Search_Create(0, 200, 0, -1, 1);
	EXPECT_EQ(Run(iSearch, 1000), WNG_SEARCH_FOUND);
	EXPECT_EQ(m_spFinder->GetSearch(iSearch)->m_pFound->m_g, WNG_COST_MAX);
	EXPECT_EQ(PathOf(iSearch).size(), 201u);
}

TEST_F(NavGraphPathFinder, NodesInRangeComeNearestFirst)
{
	// Spacing 32 over a 4 x 4 grid; a node exactly one spacing away is in range.
	Make(GridGraph(4, 4, 32, 8));
	TThinArray<int16> liNodes;
	// From (30, 3): node 1 at 13 squared cells, node 5 at 845, node 0 at 909; node 4
	// (1741) is past the spacing.
	EXPECT_EQ(m_spFinder->GetNodesInRange(TVector3Int16(30, 3, 0), liNodes), 3);
	ASSERT_EQ(liNodes.Len(), 3);
	EXPECT_EQ(liNodes[0], 1);
	EXPECT_EQ(liNodes[1], 5);
	EXPECT_EQ(liNodes[2], 0);
	EXPECT_EQ(m_spFinder->GetNodesInRange(TVector3Int16(32, 32, 0), liNodes), 5);
	EXPECT_EQ(liNodes[0], 5);
	// A position with no node within one spacing, and one past the grid.
	EXPECT_EQ(m_spFinder->GetNodesInRange(TVector3Int16(200, 200, 0), liNodes), 0);
	EXPECT_EQ(liNodes.Len(), 0);
	EXPECT_EQ(m_spFinder->GetNodesInRange(TVector3Int16(32767, 32767, 32767), liNodes), 0);
}

TEST_F(NavGraphPathFinder, SearchingAllocatesNothing)
{
	Make(GridGraph(20, 20, 32, 8));
	// The first search warms what the profiler keeps per scope.
	int iSearch = m_spFinder->Search_Create(0, 399, 0, -1, 1);
	EXPECT_EQ(Run(iSearch, 1), WNG_SEARCH_FOUND);
	m_spFinder->Search_Release(iSearch, -1);
	iSearch = m_spFinder->Search_Create(0, 399, 0, -1, -1);
	const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
	const int State = Run(iSearch, 1);
	EXPECT_EQ(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore, 0);
	EXPECT_EQ(State, WNG_SEARCH_FOUND);
}

TEST(NavGraphPath, NodesPositionsAndNearness)
{
	TPtr<CXR_NavGraph> spGraph = GridGraph(2, 1, 10, 1);
	TPtr<CWorld_NavGraph_Path> spPath = new CWorld_NavGraph_Path;
	TVector3Int16 Pos;
	const int16 lNodes[] = {0, 1, 7};
	spPath->Set(nullptr, lNodes, 3);
	EXPECT_EQ(spPath->GetNodePos(Pos, 0), TVector3Int16(-1));
	EXPECT_FALSE(spPath->IsNodeNear(TVector3Int16(0, 0, 0), 0, 100.0f));
	spPath->Set(spGraph, lNodes, 3);
	EXPECT_EQ(spPath->GetNumNodes(), 3);
	EXPECT_EQ(spPath->GetNode(1), 1);
	EXPECT_EQ(spPath->GetNode(3), -1);
	EXPECT_EQ(spPath->GetNode(-1), -1);
	EXPECT_EQ(spPath->GetNodePos(Pos, 1), TVector3Int16(10, 0, 0));
	EXPECT_EQ(spPath->GetNodePos(Pos, 2), TVector3Int16(-1)); // node 7 is no node
	// Strictly nearer than the radius.
	EXPECT_TRUE(spPath->IsNodeNear(TVector3Int16(13, 4, 0), 1, 5.01f));
	EXPECT_FALSE(spPath->IsNodeNear(TVector3Int16(13, 4, 0), 1, 5.0f));
	EXPECT_FALSE(spPath->IsNodeNear(TVector3Int16(13, 4, 0), 2, 500.0f));
	TPtr<CWorld_NavGraph_Path> spCopy = new CWorld_NavGraph_Path;
	spCopy->Copy(spPath);
	EXPECT_EQ(spCopy->GetNumNodes(), 3);
	EXPECT_EQ(spCopy->m_pGraph, spGraph.Get());
	spCopy->Copy(nullptr);
	EXPECT_EQ(spCopy->GetNumNodes(), 0);
	spPath->Clear();
	EXPECT_EQ(spPath->GetNumNodes(), 0);
}
