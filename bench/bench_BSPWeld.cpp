// Welding the points of a map into the world compiler's BSP model: CXR_BSP_Model's
// AddVertex (epsilon 0.001, per-axis first match from index 0) and AddPlane (the
// model's plane test, first match from plane 1), each over 100,000 points of which
// 40 % repeat an earlier one exactly, into a fresh model per iteration; against
// meshoptimizer's meshopt_generateVertexRemap (libmeshoptimizer-dev) over the same
// points as 24-byte vertices and the same planes as 32-byte records, the exact-repeat
// remap a user would reach for. The project's rows do more (a tolerance, not a byte
// hash) and must give the same unique counts as the peer, checked before timing and
// shown as the counter "unique". Goal: each adder at most 2x the peer's time.
#include "XWBSPModel.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#ifdef ZDK_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
constexpr int NUMPOINTS = 100000;
constexpr fp64 REPEATS = 0.4;

// Map-like points: on a 1/8 grid within +-4096, with 40 % exact repeats of earlier ones.
const std::vector<CVec3Dfp64>& Points()
{
	static std::vector<CVec3Dfp64> s_lPoints;
	if (!s_lPoints.empty())
		return s_lPoints;
	std::mt19937 Rng(95);
	std::uniform_int_distribution<int> Coord(-32768, 32767);
	std::uniform_real_distribution<fp64> Unit(0.0, 1.0);
	for (int i = 0; i < NUMPOINTS; i++)
	{
		if (i > 0 && Unit(Rng) < REPEATS)
			s_lPoints.push_back(s_lPoints[std::uniform_int_distribution<int>(0, i - 1)(Rng)]);
		else
			s_lPoints.push_back(CVec3Dfp64(Coord(Rng) / 8.0, Coord(Rng) / 8.0, Coord(Rng) / 8.0));
	}
	return s_lPoints;
}

// Brush-like planes: half axial, half of random unit normals, distances on a 1/8 grid,
// 40 % exact repeats.
const std::vector<CPlane3Dfp64>& Planes()
{
	static std::vector<CPlane3Dfp64> s_lPlanes;
	if (!s_lPlanes.empty())
		return s_lPlanes;
	std::mt19937 Rng(96);
	std::uniform_real_distribution<fp64> Unit(0.0, 1.0);
	std::uniform_int_distribution<int> Dist(-32768, 32767);
	const CVec3Dfp64 lAxial[6] = {CVec3Dfp64(1, 0, 0), CVec3Dfp64(-1, 0, 0), CVec3Dfp64(0, 1, 0), CVec3Dfp64(0, -1, 0),
		CVec3Dfp64(0, 0, 1), CVec3Dfp64(0, 0, -1)};
	for (int i = 0; i < NUMPOINTS; i++)
	{
		if (i > 0 && Unit(Rng) < REPEATS)
		{
			s_lPlanes.push_back(s_lPlanes[std::uniform_int_distribution<int>(0, i - 1)(Rng)]);
			continue;
		}
		CVec3Dfp64 n;
		if (Unit(Rng) < 0.5)
			n = lAxial[std::uniform_int_distribution<int>(0, 5)(Rng)];
		else
		{
			do
				n = CVec3Dfp64(Unit(Rng) * 2 - 1, Unit(Rng) * 2 - 1, Unit(Rng) * 2 - 1);
			while (n.LengthSqr() < 0.01);
			n.Normalize();
		}
		s_lPlanes.push_back(CPlane3Dfp64(n, Dist(Rng) / 8.0));
	}
	return s_lPlanes;
}

int AddAllVertices()
{
	spCXR_BSP_Model spModel = new CXR_BSP_Model;
	for (const CVec3Dfp64& p : Points())
		benchmark::DoNotOptimize(spModel->AddVertex(p, 0.001, 0));
	return spModel->m_lVertices.Len();
}

int AddAllPlanes()
{
	spCXR_BSP_Model spModel = new CXR_BSP_Model;
	for (const CPlane3Dfp64& p : Planes())
		benchmark::DoNotOptimize(spModel->AddPlane(p));
	return spModel->m_lPlanes.Len() - 1; // without the reserved plane 0
}

#ifdef ZDK_HAVE_MESHOPTIMIZER
template <class T>
int Remap(const std::vector<T>& _lElements)
{
	static std::vector<unsigned int> s_lRemap;
	s_lRemap.resize(_lElements.size());
	return int(meshopt_generateVertexRemap(s_lRemap.data(), nullptr, _lElements.size(), _lElements.data(), _lElements.size(), sizeof(T)));
}
#endif

// The two sides agree on the unique count, or the run stops.
void CheckAgreement()
{
	static bool s_bChecked = false;
	if (s_bChecked)
		return;
	s_bChecked = true;
#ifdef ZDK_HAVE_MESHOPTIMIZER
	int nV = AddAllVertices(), nVPeer = Remap(Points());
	int nP = AddAllPlanes(), nPPeer = Remap(Planes());
	if (nV != nVPeer || nP != nPPeer)
	{
		fprintf(stderr, "bench_BSPWeld: unique counts differ: vertices %d / %d, planes %d / %d\n", nV, nVPeer, nP, nPPeer);
		exit(1);
	}
#endif
}

void BM_AddVertex(benchmark::State& _State)
{
	CheckAgreement();
	int n = 0;
	for (auto _ : _State)
		n = AddAllVertices();
	_State.counters["unique"] = n;
}

#ifdef ZDK_HAVE_MESHOPTIMIZER
void BM_MeshoptRemap_Vertices(benchmark::State& _State)
{
	CheckAgreement();
	int n = 0;
	for (auto _ : _State)
		n = Remap(Points());
	_State.counters["unique"] = n;
}
#endif

void BM_AddPlane(benchmark::State& _State)
{
	CheckAgreement();
	int n = 0;
	for (auto _ : _State)
		n = AddAllPlanes();
	_State.counters["unique"] = n;
}

#ifdef ZDK_HAVE_MESHOPTIMIZER
void BM_MeshoptRemap_Planes(benchmark::State& _State)
{
	CheckAgreement();
	int n = 0;
	for (auto _ : _State)
		n = Remap(Planes());
	_State.counters["unique"] = n;
}
#endif
} // namespace

BENCHMARK(BM_AddVertex)->Unit(benchmark::kMillisecond);
#ifdef ZDK_HAVE_MESHOPTIMIZER
BENCHMARK(BM_MeshoptRemap_Vertices)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_AddPlane)->Unit(benchmark::kMillisecond);
#ifdef ZDK_HAVE_MESHOPTIMIZER
BENCHMARK(BM_MeshoptRemap_Planes)->Unit(benchmark::kMillisecond);
#endif

ZDK_BENCH_MAIN()
