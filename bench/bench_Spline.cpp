// Spline-brush evaluation speed. Face_EvalXYZ and Face_EvalNormals per vertex against a
// plain evaluation of the same face formula written here (the face's four edges read
// from the brush and their cubics evaluated for every point, out of line, so nothing is
// shared between points), and the per-face and per-brush costs of Tesselate and
// UpdateEdgeTess. Both sides evaluate the same 17 x 17 parameter grid of one curved
// face and must agree before they are timed.
#include "CSplineBrush.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int GRID = 17;

// A 256 x 192 face whose four sides bulge in z by different amounts.
TPtr<CSplineBrush> MakeFace()
{
	TPtr<CSplineBrush> spB(new CSplineBrush);
	const CVec3Dfp32 lC[4] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(256, 0, 16), CVec3Dfp32(256, 192, 0), CVec3Dfp32(0, 192, 8)};
	const CVec3Dfp32 lB[4] = {CVec3Dfp32(0, 20, 64), CVec3Dfp32(-10, 0, 48), CVec3Dfp32(0, -20, 80), CVec3Dfp32(10, 0, 32)};
	for (const CVec3Dfp32& c : lC)
		spB->m_lVertices.Add(c);
	for (int i = 0; i < 4; i++)
		spB->AddEdge(i, (i + 1) & 3, lB[i]);
	spB->AddFace(0, 1, 2, 3);
	spB->Update();
	return spB;
}

std::vector<CVec2Dfp32> MakeGrid()
{
	std::vector<CVec2Dfp32> lST;
	for (int i = 0; i < GRID; i++)
		for (int j = 0; j < GRID; j++)
			lST.push_back(CVec2Dfp32(fp32(i) / (GRID - 1), fp32(j) / (GRID - 1)));
	return lST;
}

// The plain form reads the face's entries and edges from the brush's lists for every
// point, without range checks: the same data and the same formula.
struct CPlainFace
{
	const CSplineBrush* m_pBrush;
	int m_iFace;
};

CPlainFace PlainOf(const CSplineBrush& _B) { return CPlainFace{&_B, 0}; }

struct CPlainEdges
{
	const fp32 (*m_pA[4])[3];
	bool m_bRev[4];
};

inline CPlainEdges PlainFetch(const CPlainFace& _F)
{
	CPlainEdges E;
	const CSplineBrush_Face& Face = _F.m_pBrush->m_lFaces.GetBasePtr()[_F.m_iFace];
	const uint32* pEntries = _F.m_pBrush->m_liEdges.GetBasePtr() + Face.m_iEdges;
	for (int k = 0; k < 4; k++)
	{
		const CSplineBrush_Edge& Edge = _F.m_pBrush->m_lEdges.GetBasePtr()[pEntries[k] & SPLINEBRUSH_EDGE_INDEXMASK];
		E.m_pA[k] = reinterpret_cast<const fp32(*)[3]>(&Edge.m_Coeff[0]);
		E.m_bRev[k] = (pEntries[k] & SPLINEBRUSH_EDGE_REVERSED) != 0;
	}
	return E;
}

inline void PlainCubic(const fp32 (*_A)[3], fp32 _u, fp32* _p)
{
	for (int i = 0; i < 3; i++)
		_p[i] = _A[0][i] + _u * (_A[1][i] + _u * (_A[2][i] + _u * _A[3][i]));
}

inline void PlainCubicD(const fp32 (*_A)[3], fp32 _u, fp32* _d)
{
	for (int i = 0; i < 3; i++)
		_d[i] = _A[1][i] + _u * (2.0f * _A[2][i] + _u * 3.0f * _A[3][i]);
}

inline void PlainParams(const CPlainEdges& _F, fp32 _s, fp32 _t, fp32* _u)
{
	_u[0] = _F.m_bRev[0] ? 1 - _s : _s;
	_u[1] = _F.m_bRev[1] ? 1 - _t : _t;
	_u[2] = _F.m_bRev[2] ? _s : 1 - _s;
	_u[3] = _F.m_bRev[3] ? _t : 1 - _t;
}

// Out of line like the brush's own call, so nothing of one point is kept for the next.
__attribute__((noinline)) CVec3Dfp32 PlainEval(const CPlainFace& _F, fp32 _s, fp32 _t)
{
	const CPlainEdges F = PlainFetch(_F);
	fp32 u[4], p[4][3];
	PlainParams(F, _s, _t, u);
	for (int k = 0; k < 4; k++)
		PlainCubic(F.m_pA[k], u[k], p[k]);
	CVec3Dfp32 r;
	for (int i = 0; i < 3; i++)
		r.k[i] = 0.5f * ((1 - _t) * p[0][i] + _t * p[2][i] + _s * p[1][i] + (1 - _s) * p[3][i]);
	return r;
}

__attribute__((noinline)) CVec3Dfp32 PlainNormal(const CPlainFace& _F, fp32 _s, fp32 _t)
{
	const CPlainEdges F = PlainFetch(_F);
	fp32 u[4], p[4][3], d[4][3];
	PlainParams(F, _s, _t, u);
	for (int k = 0; k < 4; k++)
	{
		PlainCubic(F.m_pA[k], u[k], p[k]);
		PlainCubicD(F.m_pA[k], u[k], d[k]);
	}
	const fp32 g0 = F.m_bRev[0] ? -1.0f : 1.0f, g2 = F.m_bRev[2] ? 1.0f : -1.0f;
	const fp32 g1 = F.m_bRev[1] ? -1.0f : 1.0f, g3 = F.m_bRev[3] ? 1.0f : -1.0f;
	CVec3Dfp32 dS, dT;
	for (int i = 0; i < 3; i++)
	{
		dS.k[i] = (1 - _t) * g0 * d[0][i] + _t * g2 * d[2][i] + p[1][i] - p[3][i];
		dT.k[i] = _s * g1 * d[1][i] + (1 - _s) * g3 * d[3][i] - p[0][i] + p[2][i];
	}
	CVec3Dfp32 N;
	dS.CrossProduct(dT, N);
	const fp32 Len = N.Length();
	return (Len > 0) ? N * (1.0f / Len) : CVec3Dfp32(0, 0, 0);
}

void CheckAgree(const CSplineBrush& _B, const CPlainFace& _F, const std::vector<CVec2Dfp32>& _lST)
{
	for (const CVec2Dfp32& st : _lST)
	{
		const CVec3Dfp32 a = _B.Face_EvalXYZ(0, st.x, st.y), b = PlainEval(_F, st.x, st.y);
		const CVec3Dfp32 na = _B.Face_EvalNormal(0, st.x, st.y), nb = PlainNormal(_F, st.x, st.y);
		if (a.Distance(b) > 1e-3f || na.Distance(nb) > 1e-4f)
		{
			std::fprintf(stderr, "bench_Spline: the two evaluations disagree at (%f, %f)\n", st.x, st.y);
			std::abort();
		}
	}
}

void BM_Spline_EvalXYZ_ZDK(benchmark::State& _State)
{
	TPtr<CSplineBrush> spB = MakeFace();
	const std::vector<CVec2Dfp32> lST = MakeGrid();
	CheckAgree(*spB, PlainOf(*spB), lST);
	std::vector<CVec3Dfp32> lV(lST.size());
	for (auto _ : _State)
	{
		for (size_t i = 0; i < lST.size(); i++)
			spB->Face_EvalXYZ(0, lST[i].x, lST[i].y, lV[i]);
		benchmark::DoNotOptimize(lV.data());
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * int64_t(lST.size()));
}
BENCHMARK(BM_Spline_EvalXYZ_ZDK);

void BM_Spline_EvalXYZ_Plain(benchmark::State& _State)
{
	TPtr<CSplineBrush> spB = MakeFace();
	const CPlainFace F = PlainOf(*spB);
	const std::vector<CVec2Dfp32> lST = MakeGrid();
	std::vector<CVec3Dfp32> lV(lST.size());
	for (auto _ : _State)
	{
		for (size_t i = 0; i < lST.size(); i++)
			lV[i] = PlainEval(F, lST[i].x, lST[i].y);
		benchmark::DoNotOptimize(lV.data());
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * int64_t(lST.size()));
}
BENCHMARK(BM_Spline_EvalXYZ_Plain);

void BM_Spline_EvalNormals_ZDK(benchmark::State& _State)
{
	TPtr<CSplineBrush> spB = MakeFace();
	const std::vector<CVec2Dfp32> lST = MakeGrid();
	std::vector<CVec3Dfp32> lN(lST.size());
	for (auto _ : _State)
	{
		spB->Face_EvalNormals(0, int(lST.size()), lST.data(), lN.data(), true);
		benchmark::DoNotOptimize(lN.data());
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * int64_t(lST.size()));
}
BENCHMARK(BM_Spline_EvalNormals_ZDK);

void BM_Spline_EvalNormals_Plain(benchmark::State& _State)
{
	TPtr<CSplineBrush> spB = MakeFace();
	const CPlainFace F = PlainOf(*spB);
	const std::vector<CVec2Dfp32> lST = MakeGrid();
	std::vector<CVec3Dfp32> lN(lST.size());
	for (auto _ : _State)
	{
		for (size_t i = 0; i < lST.size(); i++)
			lN[i] = PlainNormal(F, lST[i].x, lST[i].y);
		benchmark::DoNotOptimize(lN.data());
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * int64_t(lST.size()));
}
BENCHMARK(BM_Spline_EvalNormals_Plain);

// One face at the near tessellation: the vertices it makes per second.
void BM_Spline_Tesselate(benchmark::State& _State)
{
	TPtr<CSplineBrush> spB = MakeFace();
	spB->SetTessLevel(1.0f);
	std::vector<CVec3Dfp32> lV(SPLINEBRUSH_TESS_CAPACITY);
	std::vector<CVec2Dfp32> lST(SPLINEBRUSH_TESS_CAPACITY);
	int nS = 0, nT = 0;
	for (auto _ : _State)
	{
		benchmark::DoNotOptimize(spB->Tesselate(0, int(lV.size()), lV.data(), lST.data(), int(lST.size()), nS, nT));
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * nS * nT);
	_State.counters["vertices"] = nS * nT;
}
BENCHMARK(BM_Spline_Tesselate);

// The per-view edge refinement of one brush with every face visible, seen from near.
void BM_Spline_UpdateEdgeTess(benchmark::State& _State)
{
	TPtr<CSplineBrush> spB = MakeFace();
	spB->MarkAllFaces();
	const CVec3Dfp32 Eye(128, 96, 60);
	for (auto _ : _State)
		benchmark::DoNotOptimize(spB->UpdateEdgeTess(Eye));
	_State.SetItemsProcessed(int64_t(_State.iterations()));
}
BENCHMARK(BM_Spline_UpdateEdgeTess);
} // namespace

BENCHMARK_MAIN();
