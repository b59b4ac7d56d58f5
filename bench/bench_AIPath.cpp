// The AI's path searches against their peers.
//
// Grid trip: a 256 x 256 floor of 8-unit cells with three full-height walls across the
// way (x = 64, 128, 192, each for y = 88..168), and one 2000-unit trip from cell
// (3, 128) to cell (253, 128). Rows, one whole trip per iteration:
// - AIPath/FinderGridTrip: CAI_Pathfinder::FindNewPath and then FindPath once a slice
//   until the search ends, as an AI does over its ticks (16 nodes and 500 us a slice;
//   no graph, so the trip is a grid search); the path goes into the finder's result.
// - AIPath/GridSearchOneCall: the block navigation's search for the same endpoints,
//   body and tolerance, created, run in one call with a budget of 1,000,000 nodes,
//   its path fetched and the search released.
// "slices" counts the finder's calls per trip; "same" is 1 when both paths have the
// same number of waypoints. Goal: the finder's slices cost at most 5 % more.
//
// Navigation nodes: the navigation-node A* path finder against Boost.Graph's A*.
//
// Two lattices of navigation-node objects 32 units apart, 40 x 25 (1,000 nodes) and
// 100 x 100 (10,000 nodes), each node naming its four lattice neighbours, so every
// edge exists both ways with the cost 32 (the distance, truncated). 500 start and goal
// pairs per lattice (fixed seed).
//
// Rows, one query per iteration, cycling through the pairs:
// - AIPath/NavNodeAStar/<n>: CAI_NavNodePathfinder_AStar::FindPath with the path of
//   object indices written out.
// - AIPath/BoostAStar/<n>: boost::astar_search over the same directed graph with the
//   same costs and the same estimate (the largest axis distance, truncated), stopped
//   when the goal is examined; property maps are kept between queries. "same" is the
//   share of pairs where both paths have the same number of nodes.
#include "BenchMain.h"

#include "BlockNavTestWorld.h"
#include "WObj_AI/AICore.h"
#include "WObj_Interface_AI.h"
#include "WObj_NavNode.h"
#include "WorldDoubles.h"

#ifdef ZDK_HAVE_BOOSTGRAPH
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/property_map/property_map.hpp>
#endif

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
const int g_nPairs = 500;
const fp32 g_Spacing = 32.0f;

struct CNodeWorld
{
	TPtr<NWorldTest::CTestWorldServer> m_spServer;
	std::unique_ptr<CAI_NavNodePathfinder_AStar> m_pFinder;
	std::vector<std::pair<int, int>> m_lPairs; // node indices of the finder's graph
	std::vector<int> m_lPathLen;                // the finder's path length per pair

	CNodeWorld(int _W, int _H)
	{
		m_spServer = new NWorldTest::CTestWorldServer;
		std::vector<CWObject_NavNode*> lpNodes;
		for (int y = 0; y < _H; y++)
			for (int x = 0; x < _W; x++)
			{
				CWObject_NavNode* pNode = new CWObject_NavNode;
				m_spServer->Add(pNode);
				pNode->m_LinkedPos.Unit();
				pNode->m_LinkedPos.k[3][0] = fp32(x) * g_Spacing;
				pNode->m_LinkedPos.k[3][1] = fp32(y) * g_Spacing;
				lpNodes.push_back(pNode);
			}
		auto At = [&](int _x, int _y) { return lpNodes[size_t(_y * _W + _x)]; };
		for (int y = 0; y < _H; y++)
			for (int x = 0; x < _W; x++)
			{
				const int ldx[4] = {1, -1, 0, 0}, ldy[4] = {0, 0, 1, -1};
				for (int d = 0; d < 4; d++)
				{
					const int nx = x + ldx[d], ny = y + ldy[d];
					if (nx >= 0 && ny >= 0 && nx < _W && ny < _H)
						At(x, y)->m_liNeighbours.Add(At(nx, ny)->m_iObject);
				}
			}
		m_pFinder = std::make_unique<CAI_NavNodePathfinder_AStar>(m_spServer.Get(), lpNodes[0]->m_iObject);
		std::mt19937 Rand(4321);
		const int n = m_pFinder->m_lNodes.Len();
		for (int i = 0; i < g_nPairs; i++)
			m_lPairs.emplace_back(int(Rand() % uint32(n)), int(Rand() % uint32(n)));
	}
	~CNodeWorld()
	{
		m_pFinder.reset();
		m_spServer->m_lspObjects.clear();
	}
	int ObjectOf(int _iNode) const { return m_pFinder->m_lNodes[_iNode].m_iObject; }
};

CNodeWorld& World(int _n)
{
	static std::unique_ptr<CNodeWorld> s_p1k, s_p10k;
	std::unique_ptr<CNodeWorld>& p = _n == 1000 ? s_p1k : s_p10k;
	if (!p)
		p = _n == 1000 ? std::make_unique<CNodeWorld>(40, 25) : std::make_unique<CNodeWorld>(100, 100);
	return *p;
}

void BM_NavNodeAStar(benchmark::State& _State)
{
	CNodeWorld& W = World(int(_State.range(0)));
	TList_Vector<int32> lPath;
	int64 nFound = 0, nQueries = 0;
	size_t i = 0;
	for (auto _ : _State)
	{
		nFound += W.m_pFinder->FindPath(W.ObjectOf(W.m_lPairs[i].first), W.ObjectOf(W.m_lPairs[i].second), &lPath);
		benchmark::DoNotOptimize(lPath.Len());
		nQueries++;
		i = (i + 1) % W.m_lPairs.size();
	}
	_State.counters["found"] = fp64(nFound) / fp64(std::max<int64>(nQueries, 1));
}
BENCHMARK(BM_NavNodeAStar)->Name("AIPath/NavNodeAStar")->Arg(1000)->Arg(10000)->Iterations(g_nPairs)->Unit(benchmark::kMicrosecond);

#ifdef ZDK_HAVE_BOOSTGRAPH
typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
	boost::property<boost::edge_weight_t, int>>
	CGraph;
typedef boost::graph_traits<CGraph>::vertex_descriptor CVertex;

struct CFoundGoal
{
};

class CHeuristic : public boost::astar_heuristic<CGraph, int>
{
	const std::vector<CVec3Dfp32>* m_plPos;
	CVec3Dfp32 m_Goal;

public:
	CHeuristic(const std::vector<CVec3Dfp32>* _plPos, CVec3Dfp32 _Goal) : m_plPos(_plPos), m_Goal(_Goal) {}
	int operator()(CVertex _v) const
	{
		const CVec3Dfp32 d = (*m_plPos)[_v] - m_Goal;
		return int(std::max({std::fabs(d.k[0]), std::fabs(d.k[1]), std::fabs(d.k[2])}));
	}
};

class CVisitor : public boost::default_astar_visitor
{
	CVertex m_Goal;

public:
	explicit CVisitor(CVertex _Goal) : m_Goal(_Goal) {}
	void examine_vertex(CVertex _v, const CGraph&)
	{
		if (_v == m_Goal)
			throw CFoundGoal();
	}
};

void BM_BoostAStar(benchmark::State& _State)
{
	CNodeWorld& W = World(int(_State.range(0)));
	CAI_NavNodePathfinder_AStar& F = *W.m_pFinder;
	const int n = F.m_lNodes.Len();
	const size_t nNodes = static_cast<size_t>(n);
	CGraph Graph(nNodes);
	std::vector<CVec3Dfp32> lPos(nNodes);
	for (int i = 0; i < n; i++)
	{
		lPos[size_t(i)] = F.GetNodePos(i);
		for (int e = 0; e < F.m_lNodes[i].m_lEdges.Len(); e++)
			boost::add_edge(CVertex(i), CVertex(F.m_lNodes[i].m_lEdges[e].m_iTarget), F.m_lNodes[i].m_lEdges[e].m_Cost, Graph);
	}
	std::vector<CVertex> lPred(nNodes);
	std::vector<int> lDist(nNodes), lCost(nNodes);
	std::vector<boost::default_color_type> lColor(nNodes);
	int64 nSame = 0, nQueries = 0;
	TList_Vector<int32> lPath;
	size_t i = 0;
	for (auto _ : _State)
	{
		const CVertex s = CVertex(W.m_lPairs[i].first), g = CVertex(W.m_lPairs[i].second);
		bool bFound = false;
		try
		{
			const auto Index = boost::get(boost::vertex_index, Graph);
			boost::astar_search(Graph, s, CHeuristic(&lPos, lPos[g]),
				boost::predecessor_map(boost::make_iterator_property_map(lPred.begin(), Index))
					.distance_map(boost::make_iterator_property_map(lDist.begin(), Index))
					.rank_map(boost::make_iterator_property_map(lCost.begin(), Index))
					.color_map(boost::make_iterator_property_map(lColor.begin(), Index))
					.visitor(CVisitor(g)));
		}
		catch (CFoundGoal&)
		{
			bFound = true;
		}
		_State.PauseTiming();
		int nLen = 0;
		if (bFound)
			for (CVertex v = g;; v = lPred[v])
			{
				nLen++;
				if (v == s || lPred[v] == v)
					break;
			}
		const bool bOurs = F.FindPath(W.ObjectOf(int(s)), W.ObjectOf(int(g)), &lPath);
		nSame += bFound == bOurs && (!bOurs || lPath.Len() == nLen);
		_State.ResumeTiming();
		nQueries++;
		i = (i + 1) % W.m_lPairs.size();
	}
	_State.counters["same"] = fp64(nSame) / fp64(std::max<int64>(nQueries, 1));
}
BENCHMARK(BM_BoostAStar)->Name("AIPath/BoostAStar")->Arg(1000)->Arg(10000)->Iterations(g_nPairs)->Unit(benchmark::kMicrosecond);
#endif
} // namespace

namespace
{
// ---------------------------------------------------------------------------------
// The grid trip
// ---------------------------------------------------------------------------------
class CBenchNavServer : public NWorldTest::CTestWorldServer
{
public:
	CWorld_BlockNav* m_pNav = nullptr;
	CWorld_BlockNav* GetBlockNav() override { return m_pNav; }
};

class CBenchChar : public CWObject_Interface_AI
{
public:
	bool AI_IsAlive() override { return true; }
	fp32 AI_GetMaxSpeed(int) override { return 200.0f; }
};

int TripScene(int _x, int _y, int _z)
{
	if (_z == 0)
		return 0;
	if ((_x == 64 || _x == 65 || _x == 128 || _x == 129 || _x == 192 || _x == 193) && _y >= 88 && _y <= 168)
		return 0;
	return 1;
}

CVec3Dfp32 CellCentre(int _x, int _y, int _z)
{
	return CVec3Dfp32(fp32(_x) * 8.0f + 4.0f, fp32(_y) * 8.0f + 4.0f, fp32(_z) * 8.0f + 4.0f);
}

struct CTripWorld
{
	TPtr<CXR_BlockNav_Grid> m_spGrid;
	TPtr<CWorld_BlockNav_Impl> m_spNav;
	TPtr<CBenchNavServer> m_spServer;
	spCAI_Core m_spAI;
	CVec3Dfp32 m_From = CellCentre(3, 128, 1), m_To = CellCentre(253, 128, 1);

	CTripWorld()
	{
		const CXR_BlockNav_GridLayout L = NBlockNavWorld::Layout(TVector3Int32(4, 4, 1));
		m_spGrid = new CXR_BlockNav_Grid;
		NBlockNavWorld::BuildGrid(*m_spGrid, L, NBlockNavWorld::WithTraversable(L, &TripScene), 1024);
		m_spServer = new CBenchNavServer;
		m_spNav = new CWorld_BlockNav_Impl;
		m_spNav->Create(m_spServer.Get(), m_spGrid, 2);
		m_spServer->m_pNav = m_spNav;
		CBenchChar* pChar = new CBenchChar;
		m_spServer->Add(pChar);
		pChar->m_LinkedPos.Unit();
		pChar->m_LinkedPos.SetRow(3, m_From);
		m_spAI = new CAI_Core;
		m_spAI->Init(pChar, m_spServer.Get());
	}
	~CTripWorld()
	{
		m_spAI = nullptr;
		m_spServer->m_lspObjects.clear();
	}
};

CTripWorld& Trip()
{
	static std::unique_ptr<CTripWorld> s_p;
	if (!s_p)
		s_p = std::make_unique<CTripWorld>();
	return *s_p;
}

void BM_FinderGridTrip(benchmark::State& _State)
{
	CTripWorld& W = Trip();
	CAI_Pathfinder& F = W.m_spAI->m_Pathfinder;
	int64 nSlices = 0, nTrips = 0, nFound = 0, nWaypoints = 0;
	for (auto _ : _State)
	{
		W.m_spServer->m_GameTick++;
		int Status = F.FindNewPath(W.m_From, W.m_To, 10, false);
		nSlices++;
		while (Status == CAI_Pathfinder::STATUS_SEARCHING || Status == CAI_Pathfinder::STATUS_NOSEARCH)
		{
			Status = F.FindPath();
			nSlices++;
		}
		nFound += Status == CAI_Pathfinder::STATUS_FOUND;
		nWaypoints = F.m_spGridPath->GetNumNodes();
		nTrips++;
	}
	_State.counters["slices"] = fp64(nSlices) / fp64(std::max<int64>(nTrips, 1));
	_State.counters["found"] = fp64(nFound) / fp64(std::max<int64>(nTrips, 1));
	_State.counters["waypoints"] = fp64(nWaypoints);
}
BENCHMARK(BM_FinderGridTrip)->Name("AIPath/FinderGridTrip")->Unit(benchmark::kMicrosecond);

void BM_GridSearchOneCall(benchmark::State& _State)
{
	CTripWorld& W = Trip();
	CAI_Pathfinder& F = W.m_spAI->m_Pathfinder;
	TPtr<CWBN_SearchResult> spResult = new CWBN_SearchResult;
	CWBN_SearchParams Params;
	Params.m_UserValue = W.m_spAI->GetCharacterIndex();
	Params.m_SrcPos = W.m_From;
	Params.m_DstPos = W.m_To;
	Params.m_WidthX = Params.m_WidthY = int16(F.m_Width);
	Params.m_Height = int16(F.m_CrouchHeight);
	Params.m_StandHeight = int16(F.m_Height);
	const int Tolerance = F.GetGridTolerance();
	int64 nTrips = 0, nFound = 0;
	for (auto _ : _State)
	{
		const int iSearch = W.m_spNav->Search_Create(&Params, -1);
		int Budget = 1000000;
		const int Code = W.m_spNav->Search_Execute(iSearch, &Budget, -1, Tolerance);
		nFound += Code == WBN_SEARCH_FOUND && W.m_spNav->Search_GetResult(iSearch, spResult, false);
		W.m_spNav->Search_Release(iSearch, -1);
		nTrips++;
	}
	// The finder's path of the same trip, for the comparison.
	int Status = F.FindNewPath(W.m_From, W.m_To, 10, false);
	while (Status == CAI_Pathfinder::STATUS_SEARCHING || Status == CAI_Pathfinder::STATUS_NOSEARCH)
		Status = F.FindPath();
	_State.counters["found"] = fp64(nFound) / fp64(std::max<int64>(nTrips, 1));
	_State.counters["waypoints"] = fp64(spResult->GetNumNodes());
	_State.counters["same"] = (Status == CAI_Pathfinder::STATUS_FOUND &&
								  F.m_spGridPath->GetNumNodes() == spResult->GetNumNodes())
		? 1.0
		: 0.0;
}
BENCHMARK(BM_GridSearchOneCall)->Name("AIPath/GridSearchOneCall")->Unit(benchmark::kMicrosecond);
} // namespace

ZDK_BENCH_MAIN();
