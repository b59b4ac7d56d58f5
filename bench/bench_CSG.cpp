// Brush solids against the code a user would otherwise write: the mesh update of
// brushes of 6, 20 and 64 planes (a box and tangent-plane balls) against the plain
// vertex enumeration of convex brushes, every triple of planes intersected and the
// point kept when it lies inside all planes (welded the same way); and CutWindingBack
// of 4- to 64-point windings against a plain Sutherland-Hodgman cut of a std::vector
// polygon by one plane. Both sides must agree on what they produce (vertex counts,
// kept point counts) before they are timed. The mesh update does more than the
// reference (faces, edges, their links, the bound); the goal is twice its speed.
#include "Solids/XWSolid.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
std::vector<CPlane3Dfp64> BrushPlanes(int _n)
{
	std::vector<CPlane3Dfp64> l;
	if (_n == 6)
	{
		for (int k = 0; k < 3; k++)
			for (fp64 s : {1.0, -1.0})
			{
				CVec3Dfp64 n(0, 0, 0);
				n.k[k] = s;
				l.push_back(CPlane3Dfp64(n, -32.0 * (k + 1)));
			}
		return l;
	}
	const fp64 Golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
	for (int i = 0; i < _n; i++)
	{
		const fp64 z = 1.0 - 2.0 * (fp64(i) + 0.5) / fp64(_n);
		const fp64 r = std::sqrt(1.0 - z * z);
		l.push_back(CPlane3Dfp64(CVec3Dfp64(r * std::cos(Golden * i), r * std::sin(Golden * i), z), -256.0));
	}
	return l;
}

TPtr<CSolid> SolidOf(const std::vector<CPlane3Dfp64>& _lPlanes)
{
	TPtr<CSolid> spSolid = new CSolid;
	for (const CPlane3Dfp64& P : _lPlanes)
		spSolid->m_lspPlanes.Add(TPtr<CSolid_Plane>(new CSolid_Plane(P)));
	return spSolid;
}

// The reference: corners of a convex brush from every triple of planes.
int PlaneTripleVertices(const std::vector<CPlane3Dfp64>& _lP, std::vector<CVec3Dfp64>& _lOut)
{
	_lOut.clear();
	const int n = int(_lP.size());
	for (int i = 0; i < n; i++)
		for (int j = i + 1; j < n; j++)
		{
			CVec3Dfp64 nj_x_nk, ni_x_nj;
			_lP[i].n.CrossProduct(_lP[j].n, ni_x_nj);
			for (int k = j + 1; k < n; k++)
			{
				const fp64 Det = ni_x_nj.Dot(_lP[k].n);
				if (std::fabs(Det) < 1e-9)
					continue;
				CVec3Dfp64 nk_x_ni;
				_lP[j].n.CrossProduct(_lP[k].n, nj_x_nk);
				_lP[k].n.CrossProduct(_lP[i].n, nk_x_ni);
				const CVec3Dfp64 p = (nj_x_nk * -_lP[i].d + nk_x_ni * -_lP[j].d + ni_x_nj * -_lP[k].d) * (1.0 / Det);
				bool bInside = true;
				for (int q = 0; q < n && bInside; q++)
					bInside = _lP[q].Distance(p) <= 0.001;
				if (!bInside)
					continue;
				bool bKnown = false;
				for (const CVec3Dfp64& v : _lOut)
					if (std::fabs(v.x - p.x) <= 0.0001 && std::fabs(v.y - p.y) <= 0.0001 && std::fabs(v.z - p.z) <= 0.0001)
					{
						bKnown = true;
						break;
					}
				if (!bKnown)
					_lOut.push_back(p);
			}
		}
	return int(_lOut.size());
}

void CheckMeshAgrees(int _nPlanes)
{
	const std::vector<CPlane3Dfp64> lP = BrushPlanes(_nPlanes);
	TPtr<CSolid> spSolid = SolidOf(lP);
	spSolid->UpdateMesh();
	std::vector<CVec3Dfp64> lV;
	const int nRef = PlaneTripleVertices(lP, lV);
	if (nRef != spSolid->m_lVerticesD.Len() || spSolid->m_lspFaces.Len() != _nPlanes)
	{
		fprintf(stderr, "bench_CSG: %d planes: %d vertices against %d\n", _nPlanes, spSolid->m_lVerticesD.Len(), nRef);
		exit(1);
	}
}

void BM_UpdateMesh_ZDK(benchmark::State& _State)
{
	const int nPlanes = int(_State.range(0));
	CheckMeshAgrees(nPlanes);
	TPtr<CSolid> spSolid = SolidOf(BrushPlanes(nPlanes));
	// The planes are kept aside: every update starts from all of them.
	TList_Vector<spCSolid_Plane> lspPlanes;
	lspPlanes.Add(spSolid->m_lspPlanes);
	for (auto _ : _State)
	{
		spSolid->m_lspPlanes.QuickSetLen(0);
		spSolid->m_lspPlanes.Add(lspPlanes);
		spSolid->UpdateMesh();
		benchmark::DoNotOptimize(spSolid->m_lVerticesD.GetBasePtr());
	}
}
BENCHMARK(BM_UpdateMesh_ZDK)->Arg(6)->Arg(20)->Arg(64);

void BM_UpdateMesh_PlaneTriples(benchmark::State& _State)
{
	const std::vector<CPlane3Dfp64> lP = BrushPlanes(int(_State.range(0)));
	std::vector<CVec3Dfp64> lV;
	lV.reserve(256);
	for (auto _ : _State)
	{
		PlaneTripleVertices(lP, lV);
		benchmark::DoNotOptimize(lV.data());
	}
}
BENCHMARK(BM_UpdateMesh_PlaneTriples)->Arg(6)->Arg(20)->Arg(64);

// A regular polygon of _n points, radius 100, in the plane z = 0, cut by a plane
// through its middle at an angle that meets no point.
std::vector<CVec3Dfp64> PolygonPoints(int _n)
{
	std::vector<CVec3Dfp64> l;
	for (int i = 0; i < _n; i++)
	{
		const fp64 a = -2.0 * 3.14159265358979323846 * (i + 0.25) / _n;
		l.push_back(CVec3Dfp64(100 * std::cos(a), 100 * std::sin(a), 0));
	}
	return l;
}
const CPlane3Dfp64 g_CutPlane(CVec3Dfp64(0.8, 0.6, 0), -3.0);

void SutherlandHodgmanBack(const std::vector<CVec3Dfp64>& _lIn, const CPlane3Dfp64& _P, std::vector<CVec3Dfp64>& _lOut)
{
	_lOut.clear();
	const size_t n = _lIn.size();
	for (size_t i = 0; i < n; i++)
	{
		const CVec3Dfp64& a = _lIn[i];
		const CVec3Dfp64& b = _lIn[(i + 1) % n];
		const fp64 da = _P.Distance(a), db = _P.Distance(b);
		if (da <= 0)
			_lOut.push_back(a);
		if ((da < 0 && db > 0) || (da > 0 && db < 0))
			_lOut.push_back(a + (b - a) * (da / (da - db)));
	}
}

void BM_CutWindingBack_ZDK(benchmark::State& _State)
{
	const std::vector<CVec3Dfp64> lIn = PolygonPoints(int(_State.range(0)));
	CSolid_Winding w;
	std::vector<CVec3Dfp64> lRef;
	SutherlandHodgmanBack(lIn, g_CutPlane, lRef);
	for (const CVec3Dfp64& p : lIn)
		w.Add(p);
	CutWindingBack(w, g_CutPlane);
	if (size_t(w.Len()) != lRef.size())
	{
		fprintf(stderr, "bench_CSG: %d points kept against %d\n", w.Len(), int(lRef.size()));
		exit(1);
	}
	w.SetLen(int(lIn.size()) + 2);
	for (auto _ : _State)
	{
		w.QuickSetLen(int(lIn.size()));
		for (int i = 0; i < int(lIn.size()); i++)
			w.GetBasePtr()[i] = lIn[size_t(i)];
		CutWindingBack(w, g_CutPlane);
		benchmark::DoNotOptimize(w.GetBasePtr());
	}
}
BENCHMARK(BM_CutWindingBack_ZDK)->Arg(4)->Arg(16)->Arg(64);

void BM_CutWindingBack_SutherlandHodgman(benchmark::State& _State)
{
	const std::vector<CVec3Dfp64> lIn = PolygonPoints(int(_State.range(0)));
	std::vector<CVec3Dfp64> lW, lOut;
	lW.reserve(lIn.size() + 2);
	lOut.reserve(lIn.size() + 2);
	for (auto _ : _State)
	{
		lW.assign(lIn.begin(), lIn.end());
		SutherlandHodgmanBack(lW, g_CutPlane, lOut);
		lW.swap(lOut);
		benchmark::DoNotOptimize(lW.data());
	}
}
BENCHMARK(BM_CutWindingBack_SutherlandHodgman)->Arg(4)->Arg(16)->Arg(64);
} // namespace

BENCHMARK_MAIN();
