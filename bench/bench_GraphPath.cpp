// Navigation-graph path searches of the A* path finder against Boost.Graph's A*.
//
// One generated graph of about 10,000 nodes: a 110 x 100 lattice of nodes 32 cells
// apart with a tenth of them left out at random, each node joined to its four lattice
// neighbours and, for one pair in five, to a diagonal neighbour (both ways), with edge
// costs of 8 per lattice step (32 cells of 16 construction units, divided by 64) plus
// up to 3 at random, and diagonals at 12 to 15 (so no edge costs less than the
// estimate says), nodes 0 to 3 cells up. 10,000 start and goal pairs (fixed seed)
// among the nodes.
//
// Rows, each one query per iteration, cycling through the pairs:
// - GraphPath/AStar: Search_Create, Search_Execute with one budget of 1,000,000 nodes
//   to the end of the search, and Search_Release on a finder of one instance of 16,384
//   search nodes. "nodes" counts expansions per query (the budget spent), "allocs" the
//   allocations of the process memory manager per query, "found" the share of pairs
//   with a path.
// - GraphPath/BoostAStar: boost::astar_search over the same directed graph with the
//   same costs (4 per unit of stored cost) and the same estimate (the straight
//   distance in cells, truncated), stopped when the goal is examined. Property maps are
//   kept between queries. "agree" is the share of pairs where it and the finder agree
//   on whether a path exists, "same" where they also agree on its cost, and "longer"
//   how much costlier the finder's paths are on average: the finder never re-costs a
//   node it has generated, so its paths are not always the cheapest.
#include "BenchMain.h"

#include "MDA_MemoryManager.h"
#include "WNavGraph/WNavGraph_PathFinder.h"
#include "XRNavGraph.h"

#ifdef ZDK_HAVE_BOOSTGRAPH
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/property_map/property_map.hpp>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{
const int g_W = 110, g_H = 100, g_Spacing = 32;
const int g_nPairs = 10000;

int Distance(const TVector3Int16& _a, const TVector3Int16& _b)
{
	const double dx = _a.x - _b.x, dy = _a.y - _b.y, dz = _a.z - _b.z;
	return std::min(int(std::sqrt(dx * dx + dy * dy + dz * dz)), 32767);
}

struct CGraphWorld
{
	TPtr<CXR_NavGraph> m_spGraph;
	std::vector<std::pair<int, int>> m_lPairs;
	std::vector<int> m_lCost; // the finder's path cost per pair, -1 for none

	CGraphWorld()
	{
		std::mt19937 Rand(1234);
		// The lattice with holes: node index of each lattice point, -1 for a hole.
		std::vector<int> lIndex(size_t(g_W * g_H), -1);
		std::vector<TVector3Int16> lPos;
		for (int y = 0; y < g_H; y++)
			for (int x = 0; x < g_W; x++)
				if (Rand() % 10 != 0)
				{
					lIndex[size_t(y * g_W + x)] = int(lPos.size());
					lPos.push_back(TVector3Int16(int16(x * g_Spacing), int16(y * g_Spacing), int16(Rand() % 4)));
				}
		// Edges both ways, gathered per node.
		std::vector<std::vector<std::pair<int, int>>> llEdges(lPos.size());
		auto Join = [&](int _a, int _b, int _Cost) {
			if (_a < 0 || _b < 0)
				return;
			llEdges[size_t(_a)].push_back({_b, _Cost});
			llEdges[size_t(_b)].push_back({_a, _Cost});
		};
		for (int y = 0; y < g_H; y++)
			for (int x = 0; x < g_W; x++)
			{
				const int i = lIndex[size_t(y * g_W + x)];
				if (x + 1 < g_W)
					Join(i, lIndex[size_t(y * g_W + x + 1)], 8 + int(Rand() % 4));
				if (y + 1 < g_H)
					Join(i, lIndex[size_t((y + 1) * g_W + x)], 8 + int(Rand() % 4));
				if (x + 1 < g_W && y + 1 < g_H && Rand() % 5 == 0)
					Join(i, lIndex[size_t((y + 1) * g_W + x + 1)], 12 + int(Rand() % 4));
			}
		m_spGraph = new CXR_NavGraph;
		m_spGraph->m_NodeSpacing = int16(g_Spacing);
		m_spGraph->m_lNodes.SetLen(int(lPos.size()));
		int nEdges = 0;
		for (auto& l : llEdges)
			nEdges += int(l.size());
		m_spGraph->m_lEdges.SetLen(nEdges);
		int iEdge = 0;
		for (size_t i = 0; i < lPos.size(); i++)
		{
			// In ascending cost order, as the builder writes them.
			std::sort(llEdges[i].begin(), llEdges[i].end(), [](auto& _a, auto& _b) { return _a.second < _b.second; });
			CXR_NavGraph_Node& N = m_spGraph->m_lNodes[int(i)];
			N.m_Pos = lPos[i];
			N.m_iFirstEdge = uint16(iEdge);
			N.m_nEdges = uint8(llEdges[i].size());
			for (auto& e : llEdges[i])
			{
				m_spGraph->m_lEdges[iEdge].m_iNode = uint16(e.first);
				m_spGraph->m_lEdges[iEdge].m_Cost = uint8(e.second);
				iEdge++;
			}
		}
		if (iEdge > 65535)
			abort(); // first-edge indices are 16 bits
		for (int i = 0; i < g_nPairs; i++)
			m_lPairs.push_back({int(Rand() % lPos.size()), int(Rand() % lPos.size())});
	}
};

CGraphWorld& World()
{
	static CGraphWorld s_World;
	return s_World;
}

// The finder's answers, for the agreement counters of the Boost row.
struct CFinderRun
{
	TPtr<CWorld_Navgraph_Pathfinder_AStar> m_spFinder;
	CFinderRun()
	{
		m_spFinder = new CWorld_Navgraph_Pathfinder_AStar;
		m_spFinder->Create(World().m_spGraph, 1, 16384);
	}
	// Runs one query; the expansions through _pnNodes, the cost (-1 without a path).
	int Query(int _iStart, int _iGoal, int64* _pnNodes)
	{
		const int iSearch = m_spFinder->Search_Create(_iStart, _iGoal, 0, -1, -1);
		int Budget = 1000000;
		const int State = m_spFinder->Search_Execute(iSearch, &Budget, nullptr);
		*_pnNodes += 1000000 - Budget;
		const int Cost = State == WNG_SEARCH_FOUND ? m_spFinder->GetSearch(iSearch)->m_pFound->m_g : -1;
		m_spFinder->Search_Release(iSearch, -1);
		return Cost;
	}
};

CFinderRun& Finder()
{
	static CFinderRun s_Run;
	return s_Run;
}

void BM_AStar(benchmark::State& _State)
{
	CGraphWorld& W = World();
	CFinderRun& F = Finder();
	int64 nNodes = 0, nFound = 0, nQueries = 0;
	const CDA_MemoryManager::SBlockCounts Start = CDA_MemoryManager::GetThreadSystemBlocks();
	size_t i = 0;
	for (auto _ : _State)
	{
		const int Cost = F.Query(W.m_lPairs[i].first, W.m_lPairs[i].second, &nNodes);
		nFound += Cost >= 0;
		benchmark::DoNotOptimize(Cost);
		nQueries++;
		i = (i + 1) % W.m_lPairs.size();
	}
	const CDA_MemoryManager::SBlockCounts End = CDA_MemoryManager::GetThreadSystemBlocks();
	const fp64 n = fp64(std::max<int64>(nQueries, 1));
	_State.counters["nodes"] = fp64(nNodes) / n;
	_State.counters["found"] = fp64(nFound) / n;
	_State.counters["allocs"] = fp64(End.m_nAllocs - Start.m_nAllocs) / n;
	_State.counters["qps"] = benchmark::Counter(fp64(nQueries), benchmark::Counter::kIsRate);
	_State.counters["graphnodes"] = W.m_spGraph->GetNumNodes();
	_State.counters["graphedges"] = W.m_spGraph->GetNumEdges();
}
BENCHMARK(BM_AStar)->Name("GraphPath/AStar")->Iterations(g_nPairs)->Unit(benchmark::kMicrosecond);

#ifdef ZDK_HAVE_BOOSTGRAPH
typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
	boost::property<boost::edge_weight_t, int>>
	CGraph;
typedef boost::graph_traits<CGraph>::vertex_descriptor CVertex;

struct CFoundGoal
{
};

class CBoostGraph
{
public:
	CGraph m_Graph;
	std::vector<CVertex> m_lPred;
	std::vector<int> m_lDist, m_lCost;
	std::vector<boost::default_color_type> m_lColor;

	explicit CBoostGraph(CXR_NavGraph& _Graph) : m_Graph(size_t(_Graph.GetNumNodes()))
	{
		for (int i = 0; i < _Graph.GetNumNodes(); i++)
		{
			const CXR_NavGraph_Node& N = _Graph.m_lNodes[i];
			for (int e = N.m_iFirstEdge; e < N.m_iFirstEdge + N.m_nEdges; e++)
				boost::add_edge(CVertex(i), CVertex(_Graph.m_lEdges[e].m_iNode), 4 * (_Graph.m_lEdges[e].m_Cost & 63), m_Graph);
		}
		const size_t n = boost::num_vertices(m_Graph);
		m_lPred.resize(n);
		m_lDist.resize(n);
		m_lCost.resize(n);
		m_lColor.resize(n);
	}
};

class CHeuristic : public boost::astar_heuristic<CGraph, int>
{
	const CXR_NavGraph* m_pGraph;
	TVector3Int16 m_Goal;

public:
	CHeuristic(const CXR_NavGraph* _pGraph, TVector3Int16 _Goal) : m_pGraph(_pGraph), m_Goal(_Goal) {}
	int operator()(CVertex _v) const { return Distance(m_pGraph->m_lNodes.GetBasePtr()[_v].m_Pos, m_Goal); }
};

class CVisitor : public boost::default_astar_visitor
{
	CVertex m_Goal;
	int64* m_pnExamined;

public:
	CVisitor(CVertex _Goal, int64* _pn) : m_Goal(_Goal), m_pnExamined(_pn) {}
	void examine_vertex(CVertex _v, const CGraph&)
	{
		if (_v == m_Goal)
			throw CFoundGoal();
		(*m_pnExamined)++;
	}
};

void BM_BoostAStar(benchmark::State& _State)
{
	CGraphWorld& W = World();
	static std::unique_ptr<CBoostGraph> s_pG;
	if (!s_pG)
		s_pG = std::make_unique<CBoostGraph>(*W.m_spGraph);
	CBoostGraph& G = *s_pG;
	CFinderRun& F = Finder();
	int64 nNodes = 0, nFound = 0, nAgree = 0, nSame = 0, nQueries = 0, nFinderNodes = 0, nBoth = 0;
	fp64 Excess = 0.0;
	const CDA_MemoryManager::SBlockCounts Start = CDA_MemoryManager::GetThreadSystemBlocks();
	size_t i = 0;
	for (auto _ : _State)
	{
		const CVertex s = CVertex(W.m_lPairs[i].first), g = CVertex(W.m_lPairs[i].second);
		bool bFound = false;
		try
		{
			boost::astar_search(G.m_Graph, s, CHeuristic(W.m_spGraph, W.m_spGraph->m_lNodes[int(g)].m_Pos),
				boost::predecessor_map(boost::make_iterator_property_map(G.m_lPred.begin(), boost::get(boost::vertex_index, G.m_Graph)))
					.distance_map(boost::make_iterator_property_map(G.m_lDist.begin(), boost::get(boost::vertex_index, G.m_Graph)))
					.rank_map(boost::make_iterator_property_map(G.m_lCost.begin(), boost::get(boost::vertex_index, G.m_Graph)))
					.color_map(boost::make_iterator_property_map(G.m_lColor.begin(), boost::get(boost::vertex_index, G.m_Graph)))
					.visitor(CVisitor(g, &nNodes)));
		}
		catch (CFoundGoal&)
		{
			bFound = true;
		}
		nFound += bFound;
		_State.PauseTiming();
		const int Cost = F.Query(int(s), int(g), &nFinderNodes);
		nAgree += bFound == (Cost >= 0);
		nSame += bFound ? (Cost == G.m_lDist[g]) : (Cost < 0);
		if (bFound && Cost >= 0 && G.m_lDist[g] > 0)
		{
			Excess += fp64(Cost) / fp64(G.m_lDist[g]) - 1.0;
			nBoth++;
		}
		_State.ResumeTiming();
		nQueries++;
		i = (i + 1) % W.m_lPairs.size();
	}
	const CDA_MemoryManager::SBlockCounts End = CDA_MemoryManager::GetThreadSystemBlocks();
	const fp64 n = fp64(std::max<int64>(nQueries, 1));
	_State.counters["nodes"] = fp64(nNodes) / n;
	_State.counters["found"] = fp64(nFound) / n;
	_State.counters["agree"] = fp64(nAgree) / n;
	_State.counters["same"] = fp64(nSame) / n;
	_State.counters["longer"] = Excess / fp64(std::max<int64>(nBoth, 1));
	_State.counters["allocs"] = fp64(End.m_nAllocs - Start.m_nAllocs) / n;
	_State.counters["qps"] = benchmark::Counter(fp64(nQueries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoostAStar)->Name("GraphPath/BoostAStar")->Iterations(g_nPairs)->Unit(benchmark::kMicrosecond);
#endif
} // namespace

ZDK_BENCH_MAIN();
