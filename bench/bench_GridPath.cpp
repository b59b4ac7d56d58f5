// Grid path searches of the block navigation against Boost.Graph's A* and Detour.
//
// Two worlds of 8-unit cells, each with 10,000 start and goal pairs (fixed seed) on
// cells where the standard body (3 x 3 x 4 cells, 24 x 32 units) stands:
// - Walls: a 256 x 256 floor with 60 wall segments (2 cells thick, gaps between them).
// - TwoFloors: a 256 x 256 floor with walls, a second floor 36 cells up over half of
//   it and a ramp of one cell per cell between them.
//
// Rows, each one query per iteration, cycling through the pairs:
// - GridPath/<world>/BlockNav: the search of a navigation service instance (a pool of
//   32767 nodes) from Search_Create to the end of Search_Execute, budget 1,000,000 and
//   tolerance 0. "nodes" counts expansions per query, "allocs" the allocations of the
//   process memory manager per query, "found" the share of pairs with a path,
//   "digest" a hash of every query's code, counts, cost and path cells (a change of
//   the search's answers changes it).
// - GridPath/<world>/BoostAStar: boost::astar_search over the same cell graph the
//   search walks (a vertex per standing cell, an edge per move the service's body test
//   allows: level steps in 8 directions, steps up one or two cells with the search's
//   extra costs 4 and 64, drops to the ground below), with the search's costs (7
//   straight, 10 diagonal) and its estimate (16 per cell of distance in x and y), so
//   that both run the same best-first order. Property maps are kept between queries.
// - GridPath/<world>/Detour: dtNavMeshQuery::findPath on a Recast navigation mesh built
//   from the same solid cells (cell size 8, height 8, agent height 4, climb 2, radius
//   1), between the polygons nearest the two cell centres; "nodes" is Detour's node
//   pool count per query. A polygon path is coarser than a cell path: the query is the
//   same (is there a way, and which), the answer's granularity is not.
// "agree" on the Boost and Detour rows is the share of pairs where they and the
// search agree on whether a path exists.
//
// The row's time is the mean per query. Each query is also timed on its own with the
// steady clock (the clock reads are outside the rows' other work): "median_us" and
// "p90_us" are the median and the 90th percentile of those times over the pairs
// passed, and "median_nodes" the median of the expansions per query.
#include "BenchMain.h"

#include "MDA_MemoryManager.h"
#include "WBlockNav.h"
#include "WBlockNavResult.h"
#include "XRBlockNav.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#ifdef ZDK_HAVE_BOOSTGRAPH
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/property_map/property_map.hpp>
#endif
#ifdef ZDK_HAVE_RECAST
#include "RecastNavMesh.h"
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/DetourNode.h>
#endif

namespace
{
const int g_nPairs = 10000;

// Times and expansions of each query of a row, sized before the row starts so that
// recording them allocates nothing inside it.
class CQueryTimes
{
public:
	std::vector<fp64> m_lUs;
	std::vector<fp64> m_lNodes;
	std::chrono::steady_clock::time_point m_Start;

	CQueryTimes()
	{
		m_lUs.reserve(g_nPairs);
		m_lNodes.reserve(g_nPairs);
	}
	void Begin() { m_Start = std::chrono::steady_clock::now(); }
	void End(fp64 _nNodes)
	{
		const auto Stop = std::chrono::steady_clock::now();
		if (m_lUs.size() < m_lUs.capacity())
		{
			m_lUs.push_back(std::chrono::duration<fp64, std::micro>(Stop - m_Start).count());
			m_lNodes.push_back(_nNodes);
		}
	}
	static fp64 Quantile(std::vector<fp64>& _l, fp64 _q)
	{
		if (_l.empty())
			return 0.0;
		const size_t i = std::min(_l.size() - 1, size_t(_q * fp64(_l.size())));
		std::nth_element(_l.begin(), _l.begin() + std::ptrdiff_t(i), _l.end());
		return _l[i];
	}
	void Report(benchmark::State& _State)
	{
		_State.counters["median_us"] = Quantile(m_lUs, 0.5);
		_State.counters["p90_us"] = Quantile(m_lUs, 0.9);
		_State.counters["median_nodes"] = Quantile(m_lNodes, 0.5);
	}
};

// A world: solid cells, and the grid, service and pairs built from them.
class CWorld
{
public:
	int m_DimX = 256, m_DimY = 256, m_DimZ = 64;
	std::function<bool(int, int, int)> m_Solid;
	std::vector<uint8> m_lValues; // x fastest
	CXR_BlockNav_GridLayout m_Layout;
	TPtr<CXR_BlockNav_Grid> m_spGrid;
	TPtr<CWorld_BlockNav_Impl> m_spNav;
	std::vector<TVector3Int16> m_lStand;               // standing cells
	std::vector<std::pair<int, int>> m_lPairs;         // indices into m_lStand
	std::vector<int> m_lFound;                         // the search's answer per pair (-1 unknown)

	int Value(int _x, int _y, int _z) const
	{
		_x = std::clamp(_x, 0, m_DimX - 1);
		_y = std::clamp(_y, 0, m_DimY - 1);
		_z = std::clamp(_z, 0, m_DimZ - 1);
		return m_lValues[(size_t(_z) * m_DimY + _y) * m_DimX + _x];
	}
	CVec3Dfp32 Centre(const TVector3Int16& _c) const
	{
		return CVec3Dfp32(fp32(_c.x) * 8.0f + 4.0f, fp32(_c.y) * 8.0f + 4.0f, fp32(_c.z) * 8.0f + 4.0f);
	}

	void Build()
	{
		m_lValues.assign(size_t(m_DimX) * m_DimY * m_DimZ, 0);
		for (int z = 0; z < m_DimZ; z++)
			for (int y = 0; y < m_DimY; y++)
				for (int x = 0; x < m_DimX; x++)
					m_lValues[(size_t(z) * m_DimY + y) * m_DimX + x] = m_Solid(x, y, z) ? 0 : 1;
		// The traversable flag where the whole 3 x 3 x 4 block is free.
		std::vector<uint8> lFinal = m_lValues;
		for (int z = 0; z < m_DimZ; z++)
			for (int y = 0; y < m_DimY; y++)
				for (int x = 0; x < m_DimX; x++)
				{
					bool bFree = true;
					for (int k = 0; k < 4 && bFree; k++)
						for (int j = -1; j <= 1 && bFree; j++)
							for (int i = -1; i <= 1 && bFree; i++)
								bFree = Value(x + i, y + j, z + k) & 1;
					if (bFree)
						lFinal[(size_t(z) * m_DimY + y) * m_DimX + x] |= 2;
				}
		m_lValues.swap(lFinal);

		m_Layout.TileTileGridDim = TVector3Int32(m_DimX / 64, m_DimY / 64, m_DimZ / 64);
		m_Layout.CellGridDim = TVector3Int32(m_DimX, m_DimY, m_DimZ);
		m_Layout.Origin = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		m_Layout.UnitsPerCell = 8.0f;
		m_Layout.UnitsPerTile = 128.0f;
		m_Layout.UnitsPerTileTile = 512.0f;
		m_Layout.CellsPerUnit = 1.0f / 8.0f;
		m_Layout.TilesPerUnit = 1.0f / 128.0f;
		m_Layout.TileTilesPerUnit = 1.0f / 512.0f;
		TPtr<CXR_BlockNav_GridBuilder> spB = new CXR_BlockNav_GridBuilder;
		spB->Create_2(m_Layout);
		for (int tz = 0; tz < m_DimZ / 16; tz++)
			for (int ty = 0; ty < m_DimY / 16; ty++)
				for (int tx = 0; tx < m_DimX / 16; tx++)
				{
					CXR_BlockNav_BitPlane lPlanes[2];
					lPlanes[0].Fill(0);
					lPlanes[1].Fill(0);
					bool bZero = true;
					for (int z = 0; z < 16; z++)
						for (int y = 0; y < 16; y++)
							for (int x = 0; x < 16; x++)
							{
								const int v = Value(tx * 16 + x, ty * 16 + y, tz * 16 + z);
								bZero &= v == 0;
								lPlanes[0].SetBit(x, y, z, v & 1);
								lPlanes[1].SetBit(x, y, z, (v >> 1) & 1);
							}
					if (!bZero)
						spB->SetTile(TVector3Int32(tx, ty, tz), lPlanes, 2);
				}
		spB->Compile();
		m_spGrid = new CXR_BlockNav_Grid;
		static_cast<CXR_BlockNav_GridLayout&>(*m_spGrid) = m_Layout;
		m_spGrid->m_lBitPlaneIndices = spB->m_lBitPlaneIndices;
		m_spGrid->m_lCodeBook = spB->m_lCodeBook;
		m_spGrid->m_lTileTiles = spB->m_lTileTiles;
		m_spGrid->m_lTiles = spB->m_lTiles;
		m_spGrid->m_BitPlanes.m_lData = spB->m_BitPlanes.m_lData;
		m_spGrid->m_BitPlanes.m_lOffsets = spB->m_BitPlanes.m_lOffsets;
		m_spGrid->Create(64); // the world server's cache
		m_spNav = new CWorld_BlockNav_Impl;
		m_spNav->Create(nullptr, m_spGrid, 1);
		m_spNav->GetSearch(1)->Create(m_spGrid, m_spNav, 64, 32767);

		for (int z = 1; z < m_DimZ - 4; z++)
			for (int y = 1; y < m_DimY - 1; y++)
				for (int x = 1; x < m_DimX - 1; x++)
				{
					const TVector3Int16 c {int16(x), int16(y), int16(z)};
					if ((Value(x, y, z) & 2) && m_spNav->IsOnGroundImpl(c, 1))
						m_lStand.push_back(c);
				}
		std::mt19937 Rand(12345);
		std::uniform_int_distribution<int> Pick(0, int(m_lStand.size()) - 1);
		for (int i = 0; i < g_nPairs; i++)
			m_lPairs.emplace_back(Pick(Rand), Pick(Rand));
		m_lFound.assign(g_nPairs, -1);
	}
};

// Wall segments on the floor z < 4, from a fixed seed.
std::vector<std::array<int, 4>> Walls(uint32 _Seed, int _n)
{
	std::mt19937 Rand(_Seed);
	std::vector<std::array<int, 4>> l;
	for (int i = 0; i < _n; i++)
	{
		const int x = int(Rand() % 240) + 8, y = int(Rand() % 240) + 8, Len = int(Rand() % 60) + 20;
		if (Rand() & 1)
			l.push_back({x, y, std::min(x + Len, 250), y + 2});
		else
			l.push_back({x, y, x + 2, std::min(y + Len, 250)});
	}
	return l;
}

CWorld& WallsWorld()
{
	static std::unique_ptr<CWorld> s_pWorld;
	if (!s_pWorld)
	{
		s_pWorld = std::make_unique<CWorld>();
		const auto lWalls = Walls(7, 60);
		s_pWorld->m_Solid = [lWalls](int _x, int _y, int _z) {
			if (_z < 4)
				return true;
			for (const auto& w : lWalls)
				if (_x >= w[0] && _x < w[2] && _y >= w[1] && _y < w[3])
					return true;
			return false;
		};
		s_pWorld->Build();
	}
	return *s_pWorld;
}

CWorld& TwoFloorsWorld()
{
	static std::unique_ptr<CWorld> s_pWorld;
	if (!s_pWorld)
	{
		s_pWorld = std::make_unique<CWorld>();
		s_pWorld->m_DimZ = 128;
		const auto lWalls = Walls(11, 30);
		s_pWorld->m_Solid = [lWalls](int _x, int _y, int _z) {
			if (_z < 4)
				return true;
			// The upper floor: z 40 and 41 over x < 128, a hole at (40..60, 40..60).
			if (_z >= 40 && _z < 42 && _x < 128 && !(_x >= 40 && _x < 60 && _y >= 40 && _y < 60))
				return true;
			// The ramp: x 128..164 rising from 4 to 40 for y 100..120 (ground below it).
			if (_x >= 128 && _x < 164 && _y >= 100 && _y < 120 && _z < 42 - (_x - 127) && _z >= 42 - (_x - 127) - 2)
				return true;
			if (_z < 40)
				for (const auto& w : lWalls)
					if (_x >= w[0] && _x < w[2] && _y >= w[1] && _y < w[3])
						return true;
			return false;
		};
		s_pWorld->Build();
	}
	return *s_pWorld;
}

// ---------------------------------------------------------------------------------
// The block navigation's search
// ---------------------------------------------------------------------------------
void BM_BlockNav(benchmark::State& _State, CWorld& (*_pfnWorld)())
{
	CWorld& W = _pfnWorld();
	CWBN_SearchInstance* pSearch = W.m_spNav->GetSearch(1);
	CWBN_SearchParams P;
	P.m_WidthX = P.m_WidthY = 24;
	P.m_Height = P.m_StandHeight = 32;
	int64 nNodes = 0, nFound = 0, nQueries = 0;
	uint32 Digest = 2166136261u;
	auto Mix = [&Digest](int _v) { Digest = (Digest ^ uint32(_v)) * 16777619u; };
	CQueryTimes Times;
	const CDA_MemoryManager::SBlockCounts Start = CDA_MemoryManager::GetThreadSystemBlocks();
	const uint32 nDecodedStart = W.m_spGrid->m_nTilesDecoded;
	size_t i = 0;
	for (auto _ : _State)
	{
		const auto& Pair = W.m_lPairs[i];
		P.m_SrcPos = W.Centre(W.m_lStand[size_t(Pair.first)]);
		P.m_DstPos = W.Centre(W.m_lStand[size_t(Pair.second)]);
		Times.Begin();
		pSearch->Search_Create(&P);
		int Budget = 1000000;
		const int Code = pSearch->Search_Execute(&Budget, 0, 0);
		benchmark::DoNotOptimize(Code);
		Times.End(fp64(pSearch->m_nExpanded));
		Mix(Code);
		Mix(pSearch->m_nExpanded);
		Mix(pSearch->m_nNodes);
		for (const CWBN_SearchNode* p = pSearch->m_pFound; p; p = p->m_pParent)
		{
			Mix(p->m_Cost);
			Mix(p->m_Cell.x | (p->m_Cell.y << 10) | (p->m_Cell.z << 20));
		}
		nNodes += pSearch->m_nExpanded;
		nFound += Code == WBN_SEARCH_FOUND;
		W.m_lFound[i] = Code == WBN_SEARCH_FOUND;
		nQueries++;
		i = (i + 1) % W.m_lPairs.size();
	}
	const CDA_MemoryManager::SBlockCounts End = CDA_MemoryManager::GetThreadSystemBlocks();
	_State.counters["nodes"] = fp64(nNodes) / fp64(std::max<int64>(nQueries, 1));
	_State.counters["found"] = fp64(nFound) / fp64(std::max<int64>(nQueries, 1));
	_State.counters["allocs"] = fp64(End.m_nAllocs - Start.m_nAllocs) / fp64(std::max<int64>(nQueries, 1));
	_State.counters["digest"] = fp64(Digest);
	// Tiles decoded into the grid's cache (of 64 tiles) per query.
	_State.counters["tile_decodes"] = fp64(W.m_spGrid->m_nTilesDecoded - nDecodedStart) / fp64(std::max<int64>(nQueries, 1));
	Times.Report(_State);
}

// The search's answer for a pair, computed once when the row of the search did not.
bool SearchFinds(CWorld& _W, size_t _i)
{
	if (_W.m_lFound[_i] < 0)
	{
		CWBN_SearchParams P;
		P.m_WidthX = P.m_WidthY = 24;
		P.m_Height = P.m_StandHeight = 32;
		P.m_SrcPos = _W.Centre(_W.m_lStand[size_t(_W.m_lPairs[_i].first)]);
		P.m_DstPos = _W.Centre(_W.m_lStand[size_t(_W.m_lPairs[_i].second)]);
		CWBN_SearchInstance* pSearch = _W.m_spNav->GetSearch(1);
		pSearch->Search_Create(&P);
		int Budget = 1000000;
		_W.m_lFound[_i] = pSearch->Search_Execute(&Budget, 0, 0) == WBN_SEARCH_FOUND;
	}
	return _W.m_lFound[_i] == 1;
}

#ifdef ZDK_HAVE_BOOSTGRAPH
// ---------------------------------------------------------------------------------
// Boost.Graph
// ---------------------------------------------------------------------------------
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

	explicit CBoostGraph(CWorld& _W) : m_Graph(_W.m_lStand.size())
	{
		// The index of each standing cell, and the moves of the search between them.
		std::vector<int> lIndex(_W.m_lValues.size(), -1);
		auto Key = [&](const TVector3Int16& _c) { return (size_t(_c.z) * _W.m_DimY + _c.y) * _W.m_DimX + _c.x; };
		for (size_t i = 0; i < _W.m_lStand.size(); i++)
			lIndex[Key(_W.m_lStand[i])] = int(i);
		static const int s_lDirs[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};
		for (size_t i = 0; i < _W.m_lStand.size(); i++)
		{
			const TVector3Int16 c = _W.m_lStand[i];
			for (const auto& d : s_lDirs)
			{
				const int Step = (d[0] && d[1]) ? 10 : 7;
				for (const auto& [dz, Extra] : {std::pair {0, 0}, std::pair {1, 4}, std::pair {2, 64}, std::pair {-1, 0},
						 std::pair {-2, 0}, std::pair {-3, 0}})
				{
					const TVector3Int16 n(int16(c.x + d[0]), int16(c.y + d[1]), int16(c.z + dz));
					if (n.z < 0 || n.z >= _W.m_DimZ || n.x < 1 || n.y < 1 || n.x >= _W.m_DimX - 1 || n.y >= _W.m_DimY - 1)
						continue;
					const int j = lIndex[Key(n)];
					if (j < 0 || !_W.m_spNav->IsTraversableImpl(n, 1, 4, -d[0], -d[1], c.z - n.z))
						continue;
					boost::add_edge(CVertex(i), CVertex(j), Step + Extra, m_Graph);
					break;
				}
			}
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
	const std::vector<TVector3Int16>* m_plStand;
	TVector3Int16 m_Goal;

public:
	CHeuristic(const std::vector<TVector3Int16>* _plStand, TVector3Int16 _Goal) : m_plStand(_plStand), m_Goal(_Goal) {}
	int operator()(CVertex _v) const
	{
		const TVector3Int16& c = (*m_plStand)[_v];
		const fp64 dx = 16.0 * (m_Goal.x - c.x), dy = 16.0 * (m_Goal.y - c.y);
		return int(std::sqrt(dx * dx + dy * dy));
	}
};

class CVisitor : public boost::default_astar_visitor
{
	CVertex m_Goal;
	int64* m_pnExamined;

public:
	CVisitor(CVertex _Goal, int64* _pn) : m_Goal(_Goal), m_pnExamined(_pn) {}
	void examine_vertex(CVertex _v, const CGraph&)
	{
		(*m_pnExamined)++;
		if (_v == m_Goal)
			throw CFoundGoal();
	}
};

void BM_BoostAStar(benchmark::State& _State, CWorld& (*_pfnWorld)())
{
	CWorld& W = _pfnWorld();
	static std::map<CWorld*, std::unique_ptr<CBoostGraph>> s_lGraphs;
	std::unique_ptr<CBoostGraph>& pG = s_lGraphs[&W];
	if (!pG)
		pG = std::make_unique<CBoostGraph>(W);
	CBoostGraph& G = *pG;
	int64 nNodes = 0, nFound = 0, nAgree = 0, nQueries = 0;
	CQueryTimes Times;
	const CDA_MemoryManager::SBlockCounts Start = CDA_MemoryManager::GetThreadSystemBlocks();
	size_t i = 0;
	for (auto _ : _State)
	{
		const auto& Pair = W.m_lPairs[i];
		const CVertex s = CVertex(Pair.first), g = CVertex(Pair.second);
		bool bFound = false;
		const int64 nNodesBefore = nNodes;
		Times.Begin();
		try
		{
			boost::astar_search(G.m_Graph, s, CHeuristic(&W.m_lStand, W.m_lStand[g]),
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
		Times.End(fp64(nNodes - nNodesBefore));
		nFound += bFound;
		_State.PauseTiming();
		nAgree += bFound == SearchFinds(W, i);
		_State.ResumeTiming();
		nQueries++;
		i = (i + 1) % W.m_lPairs.size();
	}
	const CDA_MemoryManager::SBlockCounts End = CDA_MemoryManager::GetThreadSystemBlocks();
	_State.counters["nodes"] = fp64(nNodes) / fp64(std::max<int64>(nQueries, 1));
	_State.counters["found"] = fp64(nFound) / fp64(std::max<int64>(nQueries, 1));
	_State.counters["agree"] = fp64(nAgree) / fp64(std::max<int64>(nQueries, 1));
	_State.counters["allocs"] = fp64(End.m_nAllocs - Start.m_nAllocs) / fp64(std::max<int64>(nQueries, 1));
	Times.Report(_State);
}
#endif

#ifdef ZDK_HAVE_RECAST
// ---------------------------------------------------------------------------------
// Recast and Detour
// ---------------------------------------------------------------------------------
class CDetour
{
public:
	dtNavMesh* m_pMesh = nullptr;
	dtNavMeshQuery* m_pQuery = nullptr;
	dtQueryFilter m_Filter;

	explicit CDetour(CWorld& _W)
	{
		// The solid cells' faces toward free cells, in Recast's y-up frame (x, z, y).
		std::vector<float> lVerts;
		std::vector<int> lTris;
		auto Quad = [&](const float (&_p)[4][3]) {
			const int i0 = int(lVerts.size() / 3);
			for (const auto& p : _p)
				lVerts.insert(lVerts.end(), {p[0], p[2], p[1]});
			lTris.insert(lTris.end(), {i0, i0 + 2, i0 + 1, i0, i0 + 3, i0 + 2});
		};
		auto Solid = [&](int _x, int _y, int _z) {
			if (_x < 0 || _y < 0 || _z < 0 || _x >= _W.m_DimX || _y >= _W.m_DimY || _z >= _W.m_DimZ)
				return false;
			return !(_W.Value(_x, _y, _z) & 1);
		};
		for (int z = 0; z < _W.m_DimZ; z++)
			for (int y = 0; y < _W.m_DimY; y++)
				for (int x = 0; x < _W.m_DimX; x++)
				{
					if (!Solid(x, y, z))
						continue;
					const float x0 = x * 8.0f, x1 = x0 + 8.0f, y0 = y * 8.0f, y1 = y0 + 8.0f, z0 = z * 8.0f, z1 = z0 + 8.0f;
					if (!Solid(x, y, z + 1))
						Quad({{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}});
					if (!Solid(x - 1, y, z))
						Quad({{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}});
					if (!Solid(x + 1, y, z))
						Quad({{x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}});
					if (!Solid(x, y - 1, z))
						Quad({{x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}});
					if (!Solid(x, y + 1, z))
						Quad({{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}});
				}
		const int nv = int(lVerts.size() / 3), nt = int(lTris.size() / 3);
		rcContext Ctx(false);
		const float bmin[3] = {0.0f, 0.0f, 0.0f};
		const float bmax[3] = {_W.m_DimX * 8.0f, _W.m_DimZ * 8.0f, _W.m_DimY * 8.0f};
		NBenchRecast::CParams Params;
		Params.m_MaxSlope = 50.0f;
		Params.m_ClimbCells = 2;
		Params.m_WalkableClimb = 16.0f;
		unsigned char* pData = nullptr;
		int nData = 0, nPolys = 0;
		if (NBenchRecast::BuildNavMeshData(Ctx, lVerts.data(), nv, lTris.data(), nt, bmin, bmax, Params, &pData, &nData, &nPolys))
		{
			m_pMesh = dtAllocNavMesh();
			m_pMesh->init(pData, nData, DT_TILE_FREE_DATA);
			m_pQuery = dtAllocNavMeshQuery();
			m_pQuery->init(m_pMesh, 65535);
		}
	}
};

void BM_Detour(benchmark::State& _State, CWorld& (*_pfnWorld)())
{
	CWorld& W = _pfnWorld();
	static std::map<CWorld*, std::unique_ptr<CDetour>> s_lMeshes;
	std::unique_ptr<CDetour>& pD = s_lMeshes[&W];
	if (!pD)
		pD = std::make_unique<CDetour>(W);
	if (!pD->m_pQuery)
	{
		_State.SkipWithError("the navigation mesh could not be built");
		return;
	}
	dtNavMeshQuery* pQ = pD->m_pQuery;
	const float Ext[3] = {4.0f, 12.0f, 4.0f};
	dtPolyRef lPath[2048];
	int64 nNodes = 0, nFound = 0, nAgree = 0, nQueries = 0;
	const CDA_MemoryManager::SBlockCounts Start = CDA_MemoryManager::GetThreadSystemBlocks();
	size_t i = 0;
	for (auto _ : _State)
	{
		const auto& Pair = W.m_lPairs[i];
		const TVector3Int16 a = W.m_lStand[size_t(Pair.first)], b = W.m_lStand[size_t(Pair.second)];
		const float sp[3] = {a.x * 8.0f + 4.0f, a.z * 8.0f, a.y * 8.0f + 4.0f};
		const float ep[3] = {b.x * 8.0f + 4.0f, b.z * 8.0f, b.y * 8.0f + 4.0f};
		dtPolyRef s = 0, e = 0;
		float sn[3], en[3];
		pQ->findNearestPoly(sp, Ext, &pD->m_Filter, &s, sn);
		pQ->findNearestPoly(ep, Ext, &pD->m_Filter, &e, en);
		int n = 0;
		bool bFound = false;
		if (s && e)
		{
			const dtStatus St = pQ->findPath(s, e, sn, en, &pD->m_Filter, lPath, &n, 2048);
			bFound = dtStatusSucceed(St) && !dtStatusDetail(St, DT_PARTIAL_RESULT) && n > 0;
			nNodes += pQ->getNodePool()->getNodeCount();
		}
		nFound += bFound;
		_State.PauseTiming();
		nAgree += bFound == SearchFinds(W, i);
		_State.ResumeTiming();
		nQueries++;
		i = (i + 1) % W.m_lPairs.size();
	}
	const CDA_MemoryManager::SBlockCounts End = CDA_MemoryManager::GetThreadSystemBlocks();
	_State.counters["nodes"] = fp64(nNodes) / fp64(std::max<int64>(nQueries, 1));
	_State.counters["found"] = fp64(nFound) / fp64(std::max<int64>(nQueries, 1));
	_State.counters["agree"] = fp64(nAgree) / fp64(std::max<int64>(nQueries, 1));
	_State.counters["allocs"] = fp64(End.m_nAllocs - Start.m_nAllocs) / fp64(std::max<int64>(nQueries, 1));
}
#endif
} // namespace

BENCHMARK_CAPTURE(BM_BlockNav, Walls, &WallsWorld)->Name("GridPath/Walls/BlockNav")->Iterations(g_nPairs)->Unit(benchmark::kMicrosecond);
#ifdef ZDK_HAVE_BOOSTGRAPH
BENCHMARK_CAPTURE(BM_BoostAStar, Walls, &WallsWorld)->Name("GridPath/Walls/BoostAStar")->Iterations(g_nPairs)->Unit(benchmark::kMicrosecond);
#endif
#ifdef ZDK_HAVE_RECAST
BENCHMARK_CAPTURE(BM_Detour, Walls, &WallsWorld)->Name("GridPath/Walls/Detour")->Iterations(g_nPairs)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK_CAPTURE(BM_BlockNav, TwoFloors, &TwoFloorsWorld)->Name("GridPath/TwoFloors/BlockNav")->Iterations(g_nPairs)->Unit(benchmark::kMicrosecond);
#ifdef ZDK_HAVE_BOOSTGRAPH
BENCHMARK_CAPTURE(BM_BoostAStar, TwoFloors, &TwoFloorsWorld)->Name("GridPath/TwoFloors/BoostAStar")->Iterations(g_nPairs)->Unit(benchmark::kMicrosecond);
#endif
#ifdef ZDK_HAVE_RECAST
BENCHMARK_CAPTURE(BM_Detour, TwoFloors, &TwoFloorsWorld)->Name("GridPath/TwoFloors/Detour")->Iterations(g_nPairs)->Unit(benchmark::kMicrosecond);
#endif

ZDK_BENCH_MAIN();
