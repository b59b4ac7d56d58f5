// The convex polygon of a group of coplanar points, as fragment merging in the world
// compiler's BSP build makes it: CXR_BSP_Model::CreateConvexPolygon (the plane's base
// winding cut by every pair of points that has all points on one side, epsilon 0.001)
// on groups of 4 to 64 points, against Qhull's 2-D hull (libqhull-dev, the reentrant
// library) of the same points projected into the plane, its corners read out in order
// around the hull. Both sides start from the 3-D points and end with the ordered
// corners. The groups are half corners of a convex polygon and half points inside it,
// in random planes, 64 groups per size; before timing, both sides' corner counts are
// compared on every group (counter "agree": the share of groups where they match).
// Goal: CreateConvexPolygon at most 2x Qhull's time at every size.
#include "XWBSPModel.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#ifdef ZDK_HAVE_QHULL
extern "C" {
#include <libqhull_r/qhull_ra.h>
}
#endif

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
constexpr int NUMGROUPS = 64;

struct CGroup
{
	CPlane3Dfp64 m_Plane;
	CVec3Dfp64 m_Axis[2]; // the plane's own axes, for the projection into 2-D
	std::vector<CVec3Dfp64> m_lPoints;
};

const std::vector<CGroup>& Groups(int _nPoints)
{
	static std::vector<std::vector<CGroup>> s_llGroups(65);
	std::vector<CGroup>& lGroups = s_llGroups[_nPoints];
	if (!lGroups.empty())
		return lGroups;
	std::mt19937 Rng(1000 + _nPoints);
	std::uniform_real_distribution<fp64> U(-1.0, 1.0);
	for (int g = 0; g < NUMGROUPS; g++)
	{
		CGroup G;
		CVec3Dfp64 n(U(Rng), U(Rng), U(Rng));
		if (n.Length() < 0.1)
			n = CVec3Dfp64(0, 0, 1);
		n.Normalize();
		G.m_Plane = CPlane3Dfp64(n, 1000.0 * U(Rng));
		n.CrossProduct((std::fabs(n.x) > 0.5) ? CVec3Dfp64(0, 1, 0) : CVec3Dfp64(1, 0, 0), G.m_Axis[0]);
		G.m_Axis[0].Normalize();
		n.CrossProduct(G.m_Axis[0], G.m_Axis[1]);
		const CVec3Dfp64 Centre = n * -G.m_Plane.d;
		const fp64 Radius = 64.0 + 512.0 * (U(Rng) + 1.0);
		for (int i = 0; i < _nPoints; i++)
		{
			fp64 a, b;
			if (i % 2 == 0 || _nPoints <= 4)
			{
				// A corner: on the circle, at evenly spread angles with some jitter.
				const fp64 Angle = 2.0 * M_PI * (i + 0.3 * U(Rng)) / _nPoints;
				a = std::cos(Angle);
				b = std::sin(Angle);
			}
			else
			{
				// Inside: well within the polygon of the corners.
				const fp64 Angle = M_PI * U(Rng), r = 0.5 * (U(Rng) + 1.0) * 0.6;
				a = r * std::cos(Angle);
				b = r * std::sin(Angle);
			}
			G.m_lPoints.push_back(Centre + G.m_Axis[0] * (Radius * a) + G.m_Axis[1] * (Radius * b));
		}
		lGroups.push_back(G);
	}
	return lGroups;
}

// The project's side: the corners of the group's polygon; answers their count.
int OwnPolygon(const CGroup& _G, std::vector<CVec3Dfp64>& _lWork)
{
	const int n = int(_G.m_lPoints.size());
	_lWork.assign(_G.m_lPoints.begin(), _G.m_lPoints.end());
	_lWork.resize(512);
	return CXR_BSP_Model::CreateConvexPolygon(_G.m_Plane, _lWork.data(), n, 512);
}

void BM_CreateConvexPolygon(benchmark::State& _State)
{
	const std::vector<CGroup>& lGroups = Groups(int(_State.range(0)));
	std::vector<CVec3Dfp64> lWork;
	int64 nCorners = 0;
	for (auto _ : _State)
		for (const CGroup& G : lGroups)
		{
			nCorners += OwnPolygon(G, lWork);
			benchmark::DoNotOptimize(lWork.data());
		}
	_State.SetItemsProcessed(int64(_State.iterations()) * NUMGROUPS);
	benchmark::DoNotOptimize(nCorners);
}

#ifdef ZDK_HAVE_QHULL
// Qhull's side: the points projected into the plane's axes, the 2-D hull, and its
// corners in order around it (walking the hull's edges from facet to neighbour);
// answers their count.
int QhullPolygon(qhT* _qh, const CGroup& _G, std::vector<coordT>& _lCoords, std::vector<int>& _liCorners)
{
	const int n = int(_G.m_lPoints.size());
	_lCoords.resize(size_t(2 * n));
	for (int i = 0; i < n; i++)
	{
		_lCoords[2 * i] = _G.m_lPoints[i].Dot(_G.m_Axis[0]);
		_lCoords[2 * i + 1] = _G.m_lPoints[i].Dot(_G.m_Axis[1]);
	}
	_liCorners.clear();
	qh_zero(_qh, stderr);
	char Flags[] = "qhull";
	if (qh_new_qhull(_qh, 2, n, _lCoords.data(), False, Flags, nullptr, stderr) == 0)
	{
		facetT* pStart = _qh->facet_list;
		facetT* pFacet = pStart;
		do
		{
			vertexT* pVertex;
			facetT* pNext;
			if (pFacet->toporient ^ qh_ORIENTclock)
			{
				pVertex = SETfirstt_(pFacet->vertices, vertexT);
				pNext = SETfirstt_(pFacet->neighbors, facetT);
			}
			else
			{
				pVertex = SETsecondt_(pFacet->vertices, vertexT);
				pNext = SETsecondt_(pFacet->neighbors, facetT);
			}
			_liCorners.push_back(qh_pointid(_qh, pVertex->point));
			pFacet = pNext;
		} while (pFacet && pFacet != pStart && int(_liCorners.size()) <= n);
	}
	qh_freeqhull(_qh, !qh_ALL);
	int CurLong = 0, TotLong = 0;
	qh_memfreeshort(_qh, &CurLong, &TotLong);
	return int(_liCorners.size());
}

void BM_Qhull2D(benchmark::State& _State)
{
	const std::vector<CGroup>& lGroups = Groups(int(_State.range(0)));
	qhT QH;
	std::vector<coordT> lCoords;
	std::vector<int> liCorners;
	std::vector<CVec3Dfp64> lWork;

	// Both sides find the same number of corners.
	int nAgree = 0;
	for (const CGroup& G : lGroups)
		nAgree += QhullPolygon(&QH, G, lCoords, liCorners) == OwnPolygon(G, lWork);
	_State.counters["agree"] = fp64(nAgree) / NUMGROUPS;

	int64 nCorners = 0;
	for (auto _ : _State)
		for (const CGroup& G : lGroups)
		{
			nCorners += QhullPolygon(&QH, G, lCoords, liCorners);
			benchmark::DoNotOptimize(liCorners.data());
		}
	_State.SetItemsProcessed(int64(_State.iterations()) * NUMGROUPS);
	benchmark::DoNotOptimize(nCorners);
}
#endif
} // namespace

// Interleaved by size: each pair of rows does the same groups.
BENCHMARK(BM_CreateConvexPolygon)->Arg(4)->Unit(benchmark::kMicrosecond);
#ifdef ZDK_HAVE_QHULL
BENCHMARK(BM_Qhull2D)->Arg(4)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_CreateConvexPolygon)->Arg(8)->Unit(benchmark::kMicrosecond);
#ifdef ZDK_HAVE_QHULL
BENCHMARK(BM_Qhull2D)->Arg(8)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_CreateConvexPolygon)->Arg(16)->Unit(benchmark::kMicrosecond);
#ifdef ZDK_HAVE_QHULL
BENCHMARK(BM_Qhull2D)->Arg(16)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_CreateConvexPolygon)->Arg(32)->Unit(benchmark::kMicrosecond);
#ifdef ZDK_HAVE_QHULL
BENCHMARK(BM_Qhull2D)->Arg(32)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_CreateConvexPolygon)->Arg(64)->Unit(benchmark::kMicrosecond);
#ifdef ZDK_HAVE_QHULL
BENCHMARK(BM_Qhull2D)->Arg(64)->Unit(benchmark::kMicrosecond);
#endif

ZDK_BENCH_MAIN()
