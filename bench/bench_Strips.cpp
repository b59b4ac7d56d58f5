// Primitive streams of the converter's two-pass stripper (pass 0 orders and renumbers,
// pass 1 cuts strips, as CreatePrimitives runs them) against meshoptimizer on the same
// meshes: its strips (meshopt_optimizeVertexCacheStrip, then meshopt_stripify with a
// restart index) and its optimised lists (meshopt_optimizeVertexCache and the FIFO
// variant for 24 entries). Counters: indices drawn per triangle (stream headers,
// counts and restart markers left out) and the misses of one 24-entry FIFO vertex
// cache per triangle (ACMR) over the indices as drawn, measured alike for both sides.
// Goals: at most 1.7 indices per triangle, ACMR within 1.07x of meshoptimizer's
// strips. Both sides must draw every triangle before they are timed.
#include "TriStrip.h"
#include "XMDConv_Primitives.h"

#include "BenchMain.h"

#ifdef ZDK_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
struct CMesh
{
	std::vector<uint16> m_liIndices;
	int m_nV = 0;
};

uint32 g_Seed = 4711;
uint32 Rand()
{
	g_Seed = g_Seed * 1664525u + 1013904223u;
	return g_Seed >> 8;
}

// A grid of _w x _h quads; with _HolePercent of them left out.
CMesh Grid(int _w, int _h, int _HolePercent)
{
	CMesh M;
	M.m_nV = (_w + 1) * (_h + 1);
	for (int y = 0; y < _h; y++)
		for (int x = 0; x < _w; x++)
		{
			if (int(Rand() % 100) < _HolePercent)
				continue;
			const uint16 a = uint16(y * (_w + 1) + x), b = uint16(a + 1), c = uint16(a + _w + 1), d = uint16(c + 1);
			M.m_liIndices.insert(M.m_liIndices.end(), {a, b, d, a, d, c});
		}
	return M;
}

// A closed sphere of _nRings x _nSegments: poles are fans.
CMesh Sphere(int _nRings, int _nSegments)
{
	CMesh M;
	const int Top = 0, Bottom = 1;
	auto V = [&](int r, int s) { return uint16(2 + (r - 1) * _nSegments + (s % _nSegments)); };
	M.m_nV = 2 + (_nRings - 1) * _nSegments;
	for (int s = 0; s < _nSegments; s++)
	{
		M.m_liIndices.insert(M.m_liIndices.end(), {uint16(Top), V(1, s), V(1, s + 1)});
		M.m_liIndices.insert(M.m_liIndices.end(), {uint16(Bottom), V(_nRings - 1, s + 1), V(_nRings - 1, s)});
	}
	for (int r = 1; r < _nRings - 1; r++)
		for (int s = 0; s < _nSegments; s++)
			M.m_liIndices.insert(M.m_liIndices.end(), {V(r, s), V(r + 1, s), V(r + 1, s + 1), V(r, s), V(r + 1, s + 1), V(r, s + 1)});
	return M;
}

// The same triangles in a shuffled order.
CMesh Shuffled(CMesh _M)
{
	const size_t nTris = _M.m_liIndices.size() / 3;
	for (size_t t = nTris - 1; t > 0; t--)
	{
		const size_t j = Rand() % (t + 1);
		for (int k = 0; k < 3; k++)
			std::swap(_M.m_liIndices[3 * t + k], _M.m_liIndices[3 * j + k]);
	}
	return _M;
}

const std::vector<CMesh>& Meshes()
{
	static const std::vector<CMesh> s_lMeshes = {Grid(128, 128, 0), Shuffled(Grid(128, 128, 10)), Sphere(90, 180),
		Shuffled(Sphere(90, 180))};
	return s_lMeshes;
}
const char* g_lpMeshNames[] = {"grid", "holed grid, shuffled", "sphere", "sphere, shuffled"};

// The drawn index sequence and triangle count of a primitive stream.
void StreamOf(const TList_Vector<uint16>& _liStream, std::vector<CTriStripGroup>& _lGroups, int& _nTris)
{
	_lGroups.clear();
	_nTris = 0;
	for (int i = 0; i < _liStream.Len();)
	{
		const int Type = _liStream[i] & 0xff, nWords = _liStream[i] >> 8, n = _liStream[i + 1];
		CTriStripGroup G;
		G.m_Type = (Type == PRIM_TYPE_STRIP) ? TRISTRIP_STRIP : TRISTRIP_LIST;
		const int nIdx = (Type == PRIM_TYPE_STRIP) ? n : 3 * n;
		G.m_liIndices.assign(_liStream.GetBasePtr() + i + 2, _liStream.GetBasePtr() + i + 2 + nIdx);
		_nTris += (Type == PRIM_TYPE_STRIP) ? n - 2 : n;
		_lGroups.push_back(std::move(G));
		i += nWords;
	}
}

#ifdef ZDK_HAVE_MESHOPTIMIZER
// The strips of meshoptimizer, cut at its restart index.
void GroupsOfRestartStrip(const std::vector<uint32>& _liStrip, std::vector<CTriStripGroup>& _lGroups, int& _nTris)
{
	_lGroups.clear();
	_nTris = 0;
	CTriStripGroup G;
	G.m_Type = TRISTRIP_STRIP;
	auto Flush = [&]() {
		if (G.m_liIndices.size() >= 3)
		{
			// Repeated indices inside a strip draw nothing.
			for (size_t t = 0; t + 2 < G.m_liIndices.size(); t++)
			{
				const uint16* p = &G.m_liIndices[t];
				if (p[0] != p[1] && p[1] != p[2] && p[0] != p[2])
					_nTris++;
			}
			_lGroups.push_back(G);
		}
		G.m_liIndices.clear();
	};
	for (uint32 i : _liStrip)
	{
		if (i == ~0u)
			Flush();
		else
			G.m_liIndices.push_back(uint16(i));
	}
	Flush();
}
#endif

void Report(benchmark::State& _State, const std::vector<CTriStripGroup>& _lGroups, int _nTris, int _nExpectTris)
{
	if (_nTris != _nExpectTris)
	{
		fprintf(stderr, "triangle count %d differs from the mesh's %d\n", _nTris, _nExpectTris);
		abort();
	}
	size_t nIndices = 0;
	for (const CTriStripGroup& G : _lGroups)
		nIndices += G.m_liIndices.size();
	_State.counters["IndicesPerTri"] = fp64(nIndices) / fp64(_nTris);
	_State.counters["ACMR"] = fp64(CTriStripper::CountCacheMisses(_lGroups, 24)) / fp64(_nTris);
	_State.counters["Triangles"] = _nTris;
}

void BM_Strips_ZDK(benchmark::State& _State)
{
	const CMesh& M = Meshes()[size_t(_State.range(0))];
	_State.SetLabel(g_lpMeshNames[_State.range(0)]);
	TList_Vector<uint16> liStream;
	for (auto _ : _State)
	{
		TPtr<CPrimitiveOptimizerNv> spOpt = new CPrimitiveOptimizerNv;
		spOpt->m_liInput.Insertx(0, M.m_liIndices.data(), int(M.m_liIndices.size()));
		spOpt->Pass(0, M.m_nV);
		int nUsed = 0;
		for (int i = 0; i < spOpt->m_liRemap.Len(); i++)
			nUsed += int(spOpt->m_liRemap[i] >= 0);
		TList_Vector<uint16> liTris;
		liTris.Add(spOpt->m_liOutput);
		spOpt->m_liInput = liTris;
		spOpt->Pass(1, nUsed);
		liStream = spOpt->m_liOutput;
		benchmark::DoNotOptimize(liStream.GetBasePtr());
	}
	std::vector<CTriStripGroup> lGroups;
	int nTris = 0;
	StreamOf(liStream, lGroups, nTris);
	Report(_State, lGroups, nTris, int(M.m_liIndices.size() / 3));
}

#ifdef ZDK_HAVE_MESHOPTIMIZER
void BM_Strips_Meshopt(benchmark::State& _State)
{
	const CMesh& M = Meshes()[size_t(_State.range(0))];
	_State.SetLabel(g_lpMeshNames[_State.range(0)]);
	std::vector<uint32> liIn(M.m_liIndices.begin(), M.m_liIndices.end());
	std::vector<uint32> liOrdered(liIn.size()), liStrip;
	size_t nStrip = 0;
	for (auto _ : _State)
	{
		meshopt_optimizeVertexCacheStrip(liOrdered.data(), liIn.data(), liIn.size(), size_t(M.m_nV));
		liStrip.resize(meshopt_stripifyBound(liIn.size()));
		nStrip = meshopt_stripify(liStrip.data(), liOrdered.data(), liOrdered.size(), size_t(M.m_nV), ~0u);
		benchmark::DoNotOptimize(liStrip.data());
	}
	liStrip.resize(nStrip);
	std::vector<CTriStripGroup> lGroups;
	int nTris = 0;
	GroupsOfRestartStrip(liStrip, lGroups, nTris);
	Report(_State, lGroups, nTris, int(M.m_liIndices.size() / 3));
}

void ListGroups(const std::vector<uint32>& _li, std::vector<CTriStripGroup>& _lGroups)
{
	_lGroups.assign(1, CTriStripGroup());
	_lGroups[0].m_liIndices.assign(_li.begin(), _li.end());
}

void BM_Lists_Meshopt(benchmark::State& _State)
{
	const CMesh& M = Meshes()[size_t(_State.range(0))];
	_State.SetLabel(g_lpMeshNames[_State.range(0)]);
	std::vector<uint32> liIn(M.m_liIndices.begin(), M.m_liIndices.end()), liOut(liIn.size());
	for (auto _ : _State)
	{
		meshopt_optimizeVertexCache(liOut.data(), liIn.data(), liIn.size(), size_t(M.m_nV));
		benchmark::DoNotOptimize(liOut.data());
	}
	std::vector<CTriStripGroup> lGroups;
	ListGroups(liOut, lGroups);
	Report(_State, lGroups, int(liOut.size() / 3), int(M.m_liIndices.size() / 3));
}

void BM_Lists_MeshoptFifo24(benchmark::State& _State)
{
	const CMesh& M = Meshes()[size_t(_State.range(0))];
	_State.SetLabel(g_lpMeshNames[_State.range(0)]);
	std::vector<uint32> liIn(M.m_liIndices.begin(), M.m_liIndices.end()), liOut(liIn.size());
	for (auto _ : _State)
	{
		meshopt_optimizeVertexCacheFifo(liOut.data(), liIn.data(), liIn.size(), size_t(M.m_nV), 24);
		benchmark::DoNotOptimize(liOut.data());
	}
	std::vector<CTriStripGroup> lGroups;
	ListGroups(liOut, lGroups);
	Report(_State, lGroups, int(liOut.size() / 3), int(M.m_liIndices.size() / 3));
}
#endif
} // namespace

BENCHMARK(BM_Strips_ZDK)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
#ifdef ZDK_HAVE_MESHOPTIMIZER
BENCHMARK(BM_Strips_Meshopt)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lists_Meshopt)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lists_MeshoptFifo24)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
#endif

ZDK_BENCH_MAIN();
