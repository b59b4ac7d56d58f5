// Brush solids against the code a user would otherwise write: the mesh update of
// brushes of 6, 20 and 64 planes (a box and tangent-plane balls) against the plain
// vertex enumeration of convex brushes, every triple of planes intersected and the
// point kept when it lies inside all planes (welded the same way); and CutWindingBack
// of 4- to 64-point windings against a plain Sutherland-Hodgman cut of a std::vector
// polygon by one plane. Both sides must agree on what they produce (vertex counts,
// kept point counts) before they are timed. The mesh update does more than the
// reference (faces, edges, their links, the bound); the goal is twice its speed.
//
// CSG: CSG_AndNot and CSG_Or of brush pairs (two boxes, a 32-sided cylinder and a
// box, a 64-plane ball and a box) against CGAL's corefinement difference and union of
// the same triangulated meshes (the inputs are copied for every run, as corefinement
// changes them); both must give the same volume first. Goal: 5 times CGAL's speed.
// And CSG_OrChain then CSG_MergeChain over 1,000 and 10,000 generated brushes against
// the same two chains run over every pair of live solids instead of the spatial
// index (the reference below); both must give the same volume. Counters: solids in
// and out and the peak resident memory of the run (VmHWM after resetting it). Goal:
// 10 times the all-pairs speed at 10,000 brushes.
#include "Solids/XWSolid.h"

#include "BenchMain.h"

#ifdef ZDK_HAVE_CGAL
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/triangulate_faces.h>
#include <CGAL/Surface_mesh.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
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
		// The input restored by one block copy, as the reference's assign does.
		w.QuickSetLen(int(lIn.size()));
		memcpy(w.GetBasePtr(), lIn.data(), sizeof(CVec3Dfp64) * lIn.size());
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

// ---------------------------------------------------------------------------------
// Pairwise CSG against CGAL's corefinement
// ---------------------------------------------------------------------------------
#ifdef ZDK_HAVE_CGAL
typedef CGAL::Exact_predicates_inexact_constructions_kernel CGALKernel;
typedef CGAL::Surface_mesh<CGALKernel::Point_3> CGALMesh;
namespace PMP = CGAL::Polygon_mesh_processing;
#endif

TPtr<CSolid> MeshedSolidOf(const std::vector<CPlane3Dfp64>& _lPlanes)
{
	TPtr<CSolid> spSolid = SolidOf(_lPlanes);
	spSolid->UpdateMesh();
	return spSolid;
}

TPtr<CSolid> BoxOf(fp64 x0, fp64 y0, fp64 z0, fp64 x1, fp64 y1, fp64 z1)
{
	TPtr<CSolid> spSolid = new CSolid;
	spSolid->CreateFromBox(CVec3Dfp64(x0, y0, z0), CVec3Dfp64(x1, y1, z1));
	return spSolid;
}

// The pair of case _i: A and the solid subtracted from it or united with it.
void CSGPair(int _i, TPtr<CSolid>& _spA, TPtr<CSolid>& _spB)
{
	if (_i == 0)
	{
		_spA = BoxOf(0, 0, 0, 64, 64, 64);
		_spB = BoxOf(32, 16, -16, 96, 80, 48);
		return;
	}
	std::vector<CPlane3Dfp64> lP;
	if (_i == 1)
	{
		lP.push_back(CPlane3Dfp64(CVec3Dfp64(0, 0, 1), -64));
		lP.push_back(CPlane3Dfp64(CVec3Dfp64(0, 0, -1), 0));
		for (int k = 0; k < 32; k++)
		{
			const fp64 a = 2 * 3.14159265358979323846 * (k + 0.5) / 32;
			lP.push_back(CPlane3Dfp64(CVec3Dfp64(std::cos(a), std::sin(a), 0), -40));
		}
	}
	else
		for (const CPlane3Dfp64& P : BrushPlanes(64))
			lP.push_back(CPlane3Dfp64(P.n, P.d / 4)); // radius 64
	_spA = MeshedSolidOf(lP);
	_spB = BoxOf(16, -20, 16, 120, 20, 48);
}

#ifdef ZDK_HAVE_CGAL
// The solid as a triangle mesh with outward-facing triangles.
CGALMesh CGALMeshOf(const CSolid& _Solid)
{
	CGALMesh Mesh;
	std::vector<CGALMesh::Vertex_index> lV;
	for (int i = 0; i < _Solid.m_lVerticesD.Len(); i++)
	{
		const CVec3Dfp64& v = _Solid.m_lVerticesD[i];
		lV.push_back(Mesh.add_vertex(CGALKernel::Point_3(v.x, v.y, v.z)));
	}
	for (int f = 0; f < _Solid.m_lspFaces.Len(); f++)
	{
		// Faces wind clockwise seen from outside; the mesh wants them the other way.
		const TList_Vector<uint32>& liV = _Solid.m_lspFaces[f]->m_liVertices;
		std::vector<CGALMesh::Vertex_index> lFace;
		for (int k = liV.Len() - 1; k >= 0; k--)
			lFace.push_back(lV[liV[k]]);
		Mesh.add_face(lFace);
	}
	PMP::triangulate_faces(Mesh);
	return Mesh;
}
#endif

fp64 ChainVolume(const CSolid* _pChain)
{
	fp64 Volume = 0;
	for (; _pChain; _pChain = _pChain->m_spNext)
		Volume += _pChain->GetVolume();
	return Volume;
}

int ChainLength(const CSolid* _pChain)
{
	int n = 0;
	for (; _pChain; _pChain = _pChain->m_spNext)
		n++;
	return n;
}

#ifdef ZDK_HAVE_CGAL
// CGAL's difference (or union) of the pair's meshes.
fp64 CGALVolume(int _i, bool _bUnion)
{
	TPtr<CSolid> spA, spB;
	CSGPair(_i, spA, spB);
	CGALMesh A = CGALMeshOf(*spA), B = CGALMeshOf(*spB), Out;
	const bool bOk = _bUnion ? PMP::corefine_and_compute_union(A, B, Out) : PMP::corefine_and_compute_difference(A, B, Out);
	return bOk ? fp64(PMP::volume(Out)) : -1.0;
}
#endif

// The engine's result has CGAL's volume (without CGAL there is nothing to compare).
void CheckPairAgrees([[maybe_unused]] int _i, [[maybe_unused]] bool _bUnion)
{
#ifdef ZDK_HAVE_CGAL
	TPtr<CSolid> spA, spB;
	CSGPair(_i, spA, spB);
	TPtr<CSolid> spR = _bUnion ? spA->CSG_Or(*spB) : spA->CSG_AndNot(*spB, 0, true);
	const fp64 Ours = ChainVolume(spR), Theirs = CGALVolume(_i, _bUnion);
	if (std::fabs(Ours - Theirs) > 0.001 * Theirs)
	{
		fprintf(stderr, "bench_CSG: pair %d %s: volume %f against CGAL's %f\n", _i, _bUnion ? "union" : "difference",
			Ours, Theirs);
		exit(1);
	}
#endif
}

void BM_CSG_AndNot_ZDK(benchmark::State& _State)
{
	const int i = int(_State.range(0));
	CheckPairAgrees(i, false);
	TPtr<CSolid> spA, spB;
	CSGPair(i, spA, spB);
	for (auto _ : _State)
	{
		TPtr<CSolid> spR = spA->CSG_AndNot(*spB, 0, true);
		benchmark::DoNotOptimize(spR.Get());
	}
}
BENCHMARK(BM_CSG_AndNot_ZDK)->Arg(0)->Arg(1)->Arg(2);

void BM_CSG_Or_ZDK(benchmark::State& _State)
{
	const int i = int(_State.range(0));
	CheckPairAgrees(i, true);
	TPtr<CSolid> spA, spB;
	CSGPair(i, spA, spB);
	for (auto _ : _State)
	{
		TPtr<CSolid> spR = spA->CSG_Or(*spB);
		benchmark::DoNotOptimize(spR.Get());
	}
}
BENCHMARK(BM_CSG_Or_ZDK)->Arg(0)->Arg(1)->Arg(2);

#ifdef ZDK_HAVE_CGAL
void CGALPairRun(benchmark::State& _State, bool _bUnion)
{
	TPtr<CSolid> spA, spB;
	CSGPair(int(_State.range(0)), spA, spB);
	const CGALMesh A = CGALMeshOf(*spA), B = CGALMeshOf(*spB);
	for (auto _ : _State)
	{
		CGALMesh a = A, b = B, Out;
		const bool bOk = _bUnion ? PMP::corefine_and_compute_union(a, b, Out) : PMP::corefine_and_compute_difference(a, b, Out);
		benchmark::DoNotOptimize(bOk);
	}
}

void BM_CSG_Difference_CGAL(benchmark::State& _State)
{
	CGALPairRun(_State, false);
}
BENCHMARK(BM_CSG_Difference_CGAL)->Arg(0)->Arg(1)->Arg(2);

void BM_CSG_Union_CGAL(benchmark::State& _State)
{
	CGALPairRun(_State, true);
}
BENCHMARK(BM_CSG_Union_CGAL)->Arg(0)->Arg(1)->Arg(2);
#endif

// ---------------------------------------------------------------------------------
// Chains over generated brushes against every pair
// ---------------------------------------------------------------------------------
// _n boxes spread over a square world of constant density: sizes 16 to 112, a
// quarter of them air, half of them structure brushes.
TPtr<CSolid> GeneratedBrushes(int _n)
{
	uint32 Seed = 12345;
	auto Next = [&Seed](int _Range) {
		Seed = Seed * 1103515245u + 12345u;
		return int((Seed >> 8) % uint32(_Range));
	};
	const int Side = int(std::sqrt(fp64(_n)) * 80);
	TPtr<CSolid> spChain;
	for (int i = 0; i < _n; i++)
	{
		const fp64 x = Next(Side), y = Next(Side), z = Next(64);
		TPtr<CSolid> spBox = BoxOf(x, y, z, x + 16 + Next(96), y + 16 + Next(96), z + 16 + Next(64));
		if (Next(4) == 0)
			spBox->m_Medium.SetAir();
		spBox->m_BrushFlags = Next(2);
		if (spChain)
			spBox->LinkAfter(spChain);
		spChain = spBox;
	}
	return spChain;
}

std::vector<TPtr<CSolid>> TakeApart(TPtr<CSolid> _spChain)
{
	std::vector<TPtr<CSolid>> l;
	while (_spChain)
	{
		TPtr<CSolid> spNext = _spChain->m_spNext;
		_spChain->Unlink();
		l.push_back(_spChain);
		_spChain = spNext;
	}
	return l;
}

TPtr<CSolid> LinkAll(std::vector<TPtr<CSolid>>& _lsp)
{
	TPtr<CSolid> spChain;
	for (TPtr<CSolid>& sp : _lsp)
		if (sp)
		{
			if (spChain)
				sp->LinkAfter(spChain);
			spChain = sp;
			sp = nullptr;
		}
	return spChain;
}

// The merge of the chain trying every live pair.
TPtr<CSolid> MergeAllPairs(TPtr<CSolid> _spChain)
{
	std::vector<TPtr<CSolid>> l = TakeApart(_spChain);
	for (bool bChanged = true; bChanged;)
	{
		bChanged = false;
		for (size_t i = 0; i < l.size(); i++)
			for (size_t k = 0; l[i] && k < l.size(); k++)
			{
				if (k == i || !l[k])
					continue;
				TPtr<CSolid> spM = l[i]->CSG_Merge(*l[k], false);
				if (spM)
				{
					l[i] = spM;
					l[k] = nullptr;
					bChanged = true;
					k = size_t(-1); // the merged solid tries every other one again
				}
			}
	}
	return LinkAll(l);
}

// The or-chain's passes trying every live pair.
TPtr<CSolid> OrAllPairs(TPtr<CSolid> _spChain)
{
	std::vector<TPtr<CSolid>> l = TakeApart(MergeAllPairs(_spChain)), lDone;
	for (int Pass = 1;; Pass++)
	{
		bool bFinished = true;
		for (size_t i = 0; i < l.size(); i++)
		{
			TPtr<CSolid> spL = l[i];
			if (!spL)
				continue;
			bool bRejected = false, bAccepted = false;
			for (size_t k = 0; k < l.size() && !bAccepted; k++)
			{
				TPtr<CSolid> spR = l[k];
				if (!spR || k == i || !spL->Intersects(*spR))
					continue;
				TPtr<CSolid> spT = spL->CSG_And(*spR);
				if (!spT || spT->GetVolume() < 0.1f)
					continue;
				const bool bL = spL->SortsBefore(*spR, true), bR = spR->SortsBefore(*spL, true);
				TPtr<CSolid> spU;
				if (Pass == 1)
					spU = (bL && spL->Contains(*spR)) ? spL : ((bR && spR->Contains(*spL)) ? spR : nullptr);
				else
				{
					TPtr<CSolid> spA = bL ? spL->CSG_Or(*spR) : nullptr, spB = bR ? spR->CSG_Or(*spL) : nullptr;
					spU = (spA && spB && ChainLength(spB) < ChainLength(spA)) ? spB : (spA ? spA : spB);
				}
				bFinished = false;
				if (spU && ChainLength(spU) <= Pass)
				{
					l[i] = l[k] = nullptr;
					for (TPtr<CSolid>& sp : TakeApart(spU))
						l.push_back(sp);
					bAccepted = true;
				}
				else
					bRejected = true;
			}
			if (!bAccepted && !bRejected)
			{
				lDone.push_back(spL);
				l[i] = nullptr;
			}
		}
		if (bFinished)
			break;
	}
	return MergeAllPairs(LinkAll(lDone));
}

// Peak resident memory: VmHWM of the process, in kB, after ResetPeak.
long PeakKB()
{
	std::ifstream Status("/proc/self/status");
	std::string Line;
	while (std::getline(Status, Line))
		if (Line.compare(0, 6, "VmHWM:") == 0)
			return atol(Line.c_str() + 6);
	return 0;
}

void ResetPeak()
{
	std::ofstream ClearRefs("/proc/self/clear_refs");
	ClearRefs << "5";
}

void CheckChainsAgree()
{
	static bool s_bChecked = false;
	if (s_bChecked)
		return;
	s_bChecked = true;
	const fp64 Ours = ChainVolume(
		CSolid::CSG_MergeChain(CSolid::CSG_OrChain(GeneratedBrushes(300), true, false, nullptr), true, false, nullptr));
	const fp64 Theirs = ChainVolume(MergeAllPairs(OrAllPairs(GeneratedBrushes(300))));
	if (std::fabs(Ours - Theirs) > 0.001 * Theirs)
	{
		fprintf(stderr, "bench_CSG: chains: volume %f against all pairs %f\n", Ours, Theirs);
		exit(1);
	}
}

void ChainRun(benchmark::State& _State, bool _bAllPairs)
{
	CheckChainsAgree();
	const int n = int(_State.range(0));
	int nOut = 0;
	fp64 Volume = 0;
	long Peak = 0;
	for (auto _ : _State)
	{
		_State.PauseTiming();
		TPtr<CSolid> spChain = GeneratedBrushes(n);
		ResetPeak();
		_State.ResumeTiming();
		TPtr<CSolid> spOut;
		if (_bAllPairs)
			spOut = MergeAllPairs(OrAllPairs(spChain));
		else
			spOut = CSolid::CSG_MergeChain(CSolid::CSG_OrChain(spChain, true, false, nullptr), true, false, nullptr);
		spChain = nullptr;
		_State.PauseTiming();
		Peak = std::max(Peak, PeakKB());
		nOut = ChainLength(spOut);
		Volume = ChainVolume(spOut);
		spOut = nullptr;
		_State.ResumeTiming();
	}
	_State.counters["SolidsIn"] = n;
	_State.counters["SolidsOut"] = nOut;
	_State.counters["Volume"] = Volume;
	_State.counters["PeakMB"] = fp64(Peak) / 1024.0;
}

void BM_CSG_OrMergeChain_ZDK(benchmark::State& _State)
{
	ChainRun(_State, false);
}
BENCHMARK(BM_CSG_OrMergeChain_ZDK)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CSG_OrMergeChain_AllPairs(benchmark::State& _State)
{
	ChainRun(_State, true);
}
BENCHMARK(BM_CSG_OrMergeChain_AllPairs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

ZDK_BENCH_MAIN();
