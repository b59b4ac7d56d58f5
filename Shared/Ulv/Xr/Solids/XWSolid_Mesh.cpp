// Brush mesh building: vertex and edge welding (beside the mesh update, whose inner
// loops they are), the base winding of a plane, the two winding cuts, and the mesh
// update that derives a solid's vertices, edges, faces and texture coordinates from
// its planes, with the box constructor and the two operations that rebuild planes
// from moved vertices.
#include "XWSolid.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The mesh update's cuts and the weld table's plain search have four- and
// eight-lane forms compiled for AVX2, used on a processor that has it.
#define XWSOLID_MESH_WIDE 1
// The functions between these two are compiled for AVX2; the rest of the file stays
// generic x86-64.
#ifdef __clang__
#define XWSOLID_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define XWSOLID_AVX2_END _Pragma("clang attribute pop")
#else
#define XWSOLID_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define XWSOLID_AVX2_END _Pragma("GCC pop_options")
#endif
#endif

// An empty statement the compiler cannot turn into a conditional move or add, so the
// test before it stays a branch.
#if defined(__GNUC__) || defined(__clang__)
#define XWSOLID_KEEP_BRANCH() asm("")
#else
#define XWSOLID_KEEP_BRANCH() ((void)0)
#endif

namespace
{
// Which forms the mesh updates and weld searches use: 1 the AVX2 forms, 0 the
// narrow ones, -1 not yet asked.
std::atomic<int> g_MeshWideCuts{-1};

bool MeshHasWideCuts()
{
#ifdef XWSOLID_MESH_WIDE
	// The processor query may run before the runtime's own initialisation, so it is
	// prepared here first.
	__builtin_cpu_init();
	return __builtin_cpu_supports("avx2");
#else
	return false;
#endif
}

bool MeshUsesWideCuts()
{
	int State = g_MeshWideCuts.load(std::memory_order_relaxed);
	if (State < 0)
	{
		// Only a state not yet asked is set: a choice of Solid_SetWideMeshCuts made
		// meanwhile stands.
		int Asked = MeshHasWideCuts() ? 1 : 0;
		if (g_MeshWideCuts.compare_exchange_strong(State, Asked, std::memory_order_relaxed))
			State = Asked;
	}
	return State != 0;
}

// Room for the points one cut may emit: a step emits up to two points before the
// count is checked against the 127-point limit.
const int WINDING_BUFFER = SOLID_MAXWINDING + 2;

// The identity index list through which face texture coordinates are computed.
struct CIdentityIndices
{
	uint32 m_l[WINDING_BUFFER];
	CIdentityIndices()
	{
		for (int i = 0; i < WINDING_BUFFER; i++)
			m_l[i] = uint32(i);
	}
};
const CIdentityIndices g_Identity;

bool IsFinite(const CPlane3Dfp64& _P)
{
	return std::isfinite(_P.n.x) && std::isfinite(_P.n.y) && std::isfinite(_P.n.z) && std::isfinite(_P.d);
}

// A plane the mesh update can work with: finite, with a non-zero normal. Any other
// plane bounds no half-space.
bool IsUsablePlane(const CPlane3Dfp64& _P)
{
	return IsFinite(_P) && _P.n.LengthSqr() > 0.0;
}

// The base winding of a plane into _pOut (room for 4); returns 4.
int BaseWinding(const CPlane3Dfp64& _P, CVec3Dfp64* _pOut)
{
	const CVec3Dfp64& n = _P.n;
	const CVec3Dfp64 a = (std::fabs(n.x) > 0.99) ? CVec3Dfp64(0, 0, 1) : CVec3Dfp64(1, 0, 0);
	CVec3Dfp64 q, r;
	a.CrossProduct(n, q);
	q.Normalize();
	q.CrossProduct(n, r);
	const CVec3Dfp64 c = n * -_P.d;
	const fp64 Size = 1.0e8;
	_pOut[0] = c + q * Size;
	_pOut[1] = c + r * Size;
	_pOut[2] = c - q * Size;
	_pOut[3] = c - r * Size;
	return 4;
}

// Cuts the _n points of _pIn (at most 127) by the plane into _pOut (room for
// WINDING_BUFFER), keeping the part behind the plane when _bBack, else the part in
// front. Returns the number of points kept, or CUT_UNCHANGED when no point lies on the
// side cut away (then nothing is written and the winding stays as it is). Throws
// "Too many vertices." from _pFunction when the result would pass 127 points; _pOut
// is then undefined.
const int CUT_UNCHANGED = -1;

// The faces whose chains of cuts are made side by side (more than two gained nothing
// on the clock).
const int MESH_CHAINS = 2;

// A cut of at most this many points cannot pass the 127-point limit (each point
// emits at most two).
const int CUT_SAFEPOINTS = SOLID_MAXWINDING / 2;

// A point within this distance of a cutting plane lies on it.
const fp64 CUT_EPSILON = fp64(0.00001f);

// The cut for one side and with or without source indices, so the inner loops carry
// no tests of either. Always inlined: the mesh update makes hundreds of cuts of a few
// points, and the call's setup is a fair share of each.
template <bool bBack, bool bSource>
[[gnu::always_inline]] inline int CutPointsOn(const CVec3Dfp64* _pIn, int _n, const CPlane3Dfp64& _P, CVec3Dfp64* _pOut,
	const char* _pFunction, int* _piSource)
{
	if (_n > SOLID_MAXWINDING)
		ThrowError_static(_pFunction, "Too many vertices.");
	const fp64 Epsilon = CUT_EPSILON;
	// The side that is cut away: -1 (behind) for the front cut, +1 for the back cut.
	const int Away = bBack ? 1 : -1;
	// One pass gives every point's distance and side; a cut that finds no point on the
	// side cut away (most cuts of a mesh update) leaves the winding as it is.
	fp64 lDist[SOLID_MAXWINDING];
	int8 lSide[SOLID_MAXWINDING];
	int nAway = 0;
	for (int i = 0; i < _n; i++)
	{
		const fp64 s = _P.Distance(_pIn[i]);
		lDist[i] = s;
		lSide[i] = int8((s < -Epsilon) ? -1 : ((s > Epsilon) ? 1 : 0));
		nAway += (lSide[i] == Away);
	}
	if (nAway == 0)
		return CUT_UNCHANGED;
	if (nAway == _n)
		return 0;
	// Every point emits at most two, so a winding of up to half the limit cannot pass
	// it and needs no check on the way.
	const bool bCheck = 2 * _n > SOLID_MAXWINDING;
	int nOut = 0;
	for (int i = 0; i < _n; i++)
	{
		const int j = (i + 1 == _n) ? 0 : i + 1;
		const bool bCross = (lSide[i] == -lSide[j]) && lSide[i];
		if (lSide[i] != Away)
		{
			if (bSource)
				_piSource[nOut] = i;
			_pOut[nOut++] = _pIn[i];
		}
		if (bCross)
		{
			// The crossing of p_i p_j: p_i + e (-(n . p_i + d) / (n . e)), e = p_j - p_i.
			const CVec3Dfp64 e = _pIn[j] - _pIn[i];
			const fp64 g = _P.n.Dot(e);
			if (bSource)
				_piSource[nOut] = (g == 0.0) ? i : -1;
			_pOut[nOut++] = (g == 0.0) ? _pIn[i] : _pIn[i] + e * (-lDist[i] / g);
		}
		if (bCheck && nOut > SOLID_MAXWINDING)
			ThrowError_static(_pFunction, "Too many vertices.");
	}
	return nOut;
}

#ifdef __SSE2__
// Windings of up to this many points are cut with one bit per point in a 64-bit word.
const int CUT_MASKPOINTS = 64;
static_assert(sizeof(CVec3Dfp64) == 3 * sizeof(fp64), "points are read as packed triples");

// The cut's tolerances in both lanes, read as they are (not built from the scalar in
// every cut).
alignas(16) const fp64 g_lCutFront[2] = {CUT_EPSILON, CUT_EPSILON};
alignas(16) const fp64 g_lCutBehind[2] = {-CUT_EPSILON, -CUT_EPSILON};

// A cutting plane as the word-form cut reads it: n.x, n.y, n.z and d each in both
// lanes, (n.x n.y) and (d 0).
struct CPlaneLanes
{
	__m128d m_nx, m_ny, m_nz, m_d, m_nxy, m_d0;
	CPlaneLanes() = default;
	explicit CPlaneLanes(const CPlane3Dfp64& _P) :
		m_nx(_mm_set1_pd(_P.n.x)), m_ny(_mm_set1_pd(_P.n.y)), m_nz(_mm_set1_pd(_P.n.z)), m_d(_mm_set1_pd(_P.d)),
		m_nxy(_mm_setr_pd(_P.n.x, _P.n.y)), m_d0(_mm_set_sd(_P.d))
	{
	}
};

// Points of the word-form cut are read and written as (x y) and z, so a point written
// by one cut is read back by the next from the same two stores.
struct CPointXYZ
{
	__m128d m_xy, m_z;
};

[[gnu::always_inline]] inline CPointXYZ LoadPoint(const CVec3Dfp64& _p)
{
	return CPointXYZ{_mm_loadu_pd(&_p.x), _mm_load_sd(&_p.z)};
}

[[gnu::always_inline]] inline void StorePoint(CVec3Dfp64& _p, const CPointXYZ& _v)
{
	_mm_storeu_pd(&_p.x, _v.m_xy);
	_mm_store_sd(&_p.z, _v.m_z);
}

// The sides of the points _k and _k + 1 of _pIn, as bits _k and _k + 1 of _Pos (in
// front of the plane) and _Neg (behind it): each lane computes n.x p.x + n.y p.y,
// + n.z p.z, + d as Distance does. _nx, _ny, _nz and _d hold the plane's values in
// both lanes.
[[gnu::always_inline]] inline void ClassifyPair(const CVec3Dfp64* _pIn, int _k, __m128d _nx, __m128d _ny, __m128d _nz, __m128d _d,
	uint64& _Pos, uint64& _Neg)
{
	const __m128d Front = _mm_load_pd(g_lCutFront), Behind = _mm_load_pd(g_lCutBehind);
	const CVec3Dfp64* p = _pIn + _k;
	const __m128d a = _mm_loadu_pd(&p[0].x), b = _mm_loadu_pd(&p[1].x);
	const __m128d x = _mm_unpacklo_pd(a, b), y = _mm_unpackhi_pd(a, b), z = _mm_loadh_pd(_mm_load_sd(&p[0].z), &p[1].z);
	const __m128d s = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(_nx, x), _mm_mul_pd(_ny, y)), _mm_mul_pd(_nz, z)), _d);
	_Pos |= uint64(_mm_movemask_pd(_mm_cmpgt_pd(s, Front))) << _k;
	_Neg |= uint64(_mm_movemask_pd(_mm_cmplt_pd(s, Behind))) << _k;
}

// The crossing of p_i p_j: p_i + e (-(n . p_i + d) / (n . e)), e = p_j - p_i, with
// n . e = n.x e.x + n.y e.y, + n.z e.z; p_i itself when n . e is zero (_bParallel).
// The distance of p_i is computed again from the point (the same bits as its side
// came from, and sooner than from a store), beside n . e: lane 0 of sg is n . p_i + d,
// lane 1 n . e + 0 (the same value, a negative zero turned positive, which compares
// and divides alike). _nxy holds (n.x n.y), _nz n.z in both lanes and _d0 (d 0).
[[gnu::always_inline]] inline CPointXYZ EdgeCrossing(const CPointXYZ& _pi, const CPointXYZ& _pj, __m128d _nxy, __m128d _nz,
	__m128d _d0, bool& _bParallel)
{
	const __m128d exy = _mm_sub_pd(_pj.m_xy, _pi.m_xy), ez = _mm_sub_sd(_pj.m_z, _pi.m_z);
	const __m128d mi = _mm_mul_pd(_nxy, _pi.m_xy), me = _mm_mul_pd(_nxy, exy);
	const __m128d sg = _mm_add_pd(
		_mm_add_pd(_mm_add_pd(_mm_unpacklo_pd(mi, me), _mm_unpackhi_pd(mi, me)), _mm_mul_pd(_nz, _mm_unpacklo_pd(_pi.m_z, ez))), _d0);
	const __m128d g = _mm_unpackhi_pd(sg, sg);
	_bParallel = _mm_cvtsd_f64(g) == 0.0;
	if (_bParallel)
		return _pi;
	const __m128d t = _mm_div_sd(_mm_xor_pd(sg, _mm_set_sd(-0.0)), g);
	const __m128d tt = _mm_unpacklo_pd(t, t);
	return CPointXYZ{_mm_add_pd(_pi.m_xy, _mm_mul_pd(exy, tt)), _mm_add_sd(_pi.m_z, _mm_mul_sd(ez, t))};
}

template <bool bBack, bool bSource>
[[gnu::always_inline]] inline int CutPointsMaskedFinish(const CVec3Dfp64* _pIn, int _n, uint64 Pos, uint64 Neg, __m128d _nxy,
	__m128d _nz, __m128d _d0, CVec3Dfp64* _pOut, const char* _pFunction, int* _piSource);

// The cut of CutPointsOn, the same points in the same order from the same operations,
// for a winding of 1 to CUT_MASKPOINTS points. Two distances at a time (each lane
// computes n.x p.x + n.y p.y, + n.z p.z, + d as Distance does), every point's side as
// a bit, and the points kept and the crossings found from the words. The length of
// the result is known before any point is written: a result past 127 points throws
// the same error CutPointsOn would throw on the way (_pOut is then undefined as there).
template <bool bBack, bool bSource>
[[gnu::always_inline]] inline int CutPointsMasked(const CVec3Dfp64* _pIn, int _n, const CPlaneLanes& _P, CVec3Dfp64* _pOut,
	const char* _pFunction, int* _piSource)
{
	const __m128d nx = _P.m_nx, ny = _P.m_ny, nz = _P.m_nz, d = _P.m_d;
	uint64 Pos = 0, Neg = 0; // points in front of the plane / behind it
	const int nPairs = _n >> 1;
	for (int k = 0; k < nPairs; k++)
		ClassifyPair(_pIn, 2 * k, nx, ny, nz, d, Pos, Neg);
	if (_n & 1)
	{
		const int i = _n - 1;
		const __m128d p = _mm_loadu_pd(&_pIn[i].x);
		const __m128d m = _mm_mul_pd(_P.m_nxy, p);
		const fp64 s = _mm_cvtsd_f64(_mm_add_sd(_mm_add_sd(_mm_add_sd(m, _mm_unpackhi_pd(m, m)), _mm_mul_sd(nz, _mm_load_sd(&_pIn[i].z))), d));
		Pos |= uint64(s > CUT_EPSILON) << i;
		Neg |= uint64(s < -CUT_EPSILON) << i;
	}
	return CutPointsMaskedFinish<bBack, bSource>(_pIn, _n, Pos, Neg, _P.m_nxy, nz, _P.m_d0, _pOut, _pFunction, _piSource);
}

// The rest of the word-form cut, from the sides of the _n points: the points kept
// and the crossings found from the words. _nxy holds (n.x n.y), _nz n.z in both lanes
// and _d0 (d 0).
template <bool bBack, bool bSource>
[[gnu::always_inline]] inline int CutPointsMaskedFinish(const CVec3Dfp64* _pIn, int _n, uint64 Pos, uint64 Neg, __m128d _nxy,
	__m128d _nz, __m128d _d0, CVec3Dfp64* _pOut, const char* _pFunction, int* _piSource)
{
	const uint64 All = ~uint64(0) >> (64 - _n);
	const uint64 Away = bBack ? Pos : Neg;
	if (!Away)
		return CUT_UNCHANGED;
	if (Away == All)
		return 0;
	// Bit i of the turned words is the side of point i + 1 (point 0 for the last).
	const int Last = _n - 1;
	const uint64 PosNext = (Pos >> 1) | ((Pos & 1) << Last), NegNext = (Neg >> 1) | ((Neg & 1) << Last);
	const uint64 Cross = (Pos & NegNext) | (Neg & PosNext);
	const uint64 Keep = All & ~Away;
	if (2 * _n > SOLID_MAXWINDING && std::popcount(Keep) + std::popcount(Cross) > SOLID_MAXWINDING)
		ThrowError_static(_pFunction, "Too many vertices.");
	// The next point written goes to pOut; the sides are read as they are shifted
	// past.
	CVec3Dfp64* pOut = _pOut;
	uint64 KeepFrom = Keep, CrossFrom = Cross; // bit 0: point i
	for (int i = 0; i < _n; i++, KeepFrom >>= 1, CrossFrom >>= 1)
	{
		// Every point is written and counted only when kept; the next write goes over
		// one that is not.
		const CPointXYZ pi = LoadPoint(_pIn[i]);
		if (bSource)
			_piSource[pOut - _pOut] = i;
		StorePoint(*pOut, pi);
		pOut += KeepFrom & 1;
		if (CrossFrom & 1)
		{
			bool bParallel;
			const CPointXYZ c = EdgeCrossing(pi, LoadPoint(_pIn[(i == Last) ? 0 : i + 1]), _nxy, _nz, _d0, bParallel);
			if (bSource)
				_piSource[pOut - _pOut] = bParallel ? i : -1;
			StorePoint(*pOut++, c);
		}
	}
	return int(pOut - _pOut);
}
#endif

// The cut for one side, with or without source indices: the word form for windings
// it holds, else the point-by-point form.
template <bool bBack, bool bSource>
[[gnu::always_inline]] inline int CutPoints(const CVec3Dfp64* _pIn, int _n, const CPlane3Dfp64& _P, CVec3Dfp64* _pOut,
	const char* _pFunction, int* _piSource)
{
#ifdef __SSE2__
	if (_n > 0 && _n <= CUT_MASKPOINTS)
		return CutPointsMasked<bBack, bSource>(_pIn, _n, CPlaneLanes(_P), _pOut, _pFunction, _piSource);
#endif
	return CutPointsOn<bBack, bSource>(_pIn, _n, _P, _pOut, _pFunction, _piSource);
}

int CutWindingPoints(const CVec3Dfp64* _pIn, int _n, const CPlane3Dfp64& _P, bool _bBack, CVec3Dfp64* _pOut,
	const char* _pFunction, int* _piSource = nullptr)
{
	if (_bBack)
		return _piSource ? CutPoints<true, true>(_pIn, _n, _P, _pOut, _pFunction, _piSource)
						 : CutPoints<true, false>(_pIn, _n, _P, _pOut, _pFunction, nullptr);
	return _piSource ? CutPoints<false, true>(_pIn, _n, _P, _pOut, _pFunction, _piSource)
					 : CutPoints<false, false>(_pIn, _n, _P, _pOut, _pFunction, nullptr);
}

void CutWinding(CSolid_Winding& _Winding, const CPlane3Dfp64& _P, bool _bBack, const char* _pFunction)
{
	const int n = _Winding.Len();
	if (!n)
		return;
	CVec3Dfp64 lOut[WINDING_BUFFER];
	const int nOut = CutWindingPoints(_Winding.GetBasePtr(), n, _P, _bBack, lOut, _pFunction);
	if (nOut == CUT_UNCHANGED)
		return;
	_Winding.QuickSetLen(nOut);
	CVec3Dfp64* pW = _Winding.GetBasePtr();
	for (int i = 0; i < nOut; i++)
		pW[i] = lOut[i];
}

// True when every point lies within _Epsilon of the plane (a side mask of exactly 4);
// false for no points.
bool AllOnPlane(const CVec3Dfp64* _pV, int _n, const CPlane3Dfp64& _P, fp64 _Epsilon)
{
	for (int i = 0; i < _n; i++)
		if (std::fabs(_P.Distance(_pV[i])) > _Epsilon)
			return false;
	return _n > 0;
}

// Room that starts on the stack and moves to the heap when a mesh needs more.
template <class T, int N>
class CScratch
{
	T m_lLocal[N];
	std::vector<T> m_lHeap;

public:
	T* m_pData = m_lLocal;
	int m_Capacity = N;

	// Makes room for _n elements, keeping the first _nUsed.
	void Need(int _n, int _nUsed)
	{
		if (_n <= m_Capacity)
			return;
		std::vector<T> lNew(size_t(std::max(_n, 2 * m_Capacity)));
		std::copy(m_pData, m_pData + _nUsed, lNew.begin());
		m_lHeap.swap(lNew);
		m_pData = m_lHeap.data();
		m_Capacity = int(m_lHeap.size());
	}
};

// Plane _Q lies on plane _P facing the same way (tolerance 0.001, normals as given).
bool IsSamePlane(const CPlane3Dfp64& _Q, const CPlane3Dfp64& _P)
{
	const fp64 Epsilon = fp64(0.001f);
	const CVec3Dfp64 q0 = _Q.n * -_Q.d;
	return std::fabs(_P.n.Dot(q0) + _P.d) < Epsilon && std::fabs(_Q.n.Dot(_P.n) - 1.0) < Epsilon;
}
} // namespace

// ---------------------------------------------------------------------------------
// Vertex and edge welding
// ---------------------------------------------------------------------------------
namespace
{
// The first of the _nV float vertices within 0.0001 of _f on every axis, or -1.
int FindWeldVertex(const CVec3Dfp32* _pV, int _nV, const CVec3Dfp32& _f)
{
	const fp32 Epsilon = 0.0001f;
	for (int i = 0; i < _nV; i++)
		if (std::fabs(_pV[i].x - _f.x) <= Epsilon && std::fabs(_pV[i].y - _f.y) <= Epsilon &&
			std::fabs(_pV[i].z - _f.z) <= Epsilon)
			return i;
	return -1;
}

// The first of the _nE edges that is (a, b) or (b, a), or -1.
int FindEdge(const CSolid_Edge* _pE, int _nE, int _iV0, int _iV1)
{
	for (int i = 0; i < _nE; i++)
		if ((_pE[i].m_iV[0] == _iV0 && _pE[i].m_iV[1] == _iV1) || (_pE[i].m_iV[0] == _iV1 && _pE[i].m_iV[1] == _iV0))
			return i;
	return -1;
}

CVec3Dfp32 ToFloat(const CVec3Dfp64& _v)
{
	return CVec3Dfp32(fp32(_v.x), fp32(_v.y), fp32(_v.z));
}
} // namespace

int CSolid::AddTempVertex(CVec3Dfp64* _pVD, CVec3Dfp32* _pV, int& _nV, int _MaxV, const CVec3Dfp64& _Point)
{
	const CVec3Dfp32 f = ToFloat(_Point);
	const int iFound = FindWeldVertex(_pV, _nV, f);
	if (iFound >= 0)
		return iFound;
	if (_nV >= _MaxV)
		ThrowError_static("CSolid::AddTempVertex", "Out of vertices.");
	_pV[_nV] = f;
	_pVD[_nV] = _Point;
	return _nV++;
}

int CSolid::AddTempEdge(CSolid_Edge* _pE, CSolid_EdgeFaces* _pEF, int& _nE, int _MaxE, int _iV0, int _iV1, int _iFace)
{
	const int iFound = FindEdge(_pE, _nE, _iV0, _iV1);
	if (iFound >= 0)
	{
		_pEF[iFound].m_iFaces[1] = int16(_iFace);
		return iFound;
	}
	if (_nE >= _MaxE)
		ThrowError_static("CSolid::AddTempEdge", "Out of edges.");
	_pE[_nE].m_iV[0] = uint16(_iV0);
	_pE[_nE].m_iV[1] = uint16(_iV1);
	_pEF[_nE].m_iFaces[0] = int16(_iFace);
	return _nE++;
}

namespace
{
// Welding grid: cells 1/256 wide with integer and 1/16 coordinates at their centres.
// A float point welds to points within 0.0001 per axis, a twentieth of a cell at the
// most with rounding: only a point that close to a cell side needs the neighbour cell.
const fp64 WELD_CELLS_PER_UNIT = 256.0;
const fp64 WELD_NEIGHBOUR_REACH = 0.0002 * WELD_CELLS_PER_UNIT;

// The cell of a coordinate (clamped far outside any brush) and the position in it.
int64 WeldCell(fp32 _x, fp64& _Frac)
{
	const fp64 Limit = 1.0e15;
	const fp64 t = std::min(std::max(fp64(_x) * WELD_CELLS_PER_UNIT + 0.5, -Limit), Limit);
	int64 c = int64(t);
	if (fp64(c) > t)
		c--;
	_Frac = t - fp64(c);
	return c;
}

uint32 WeldBucket(int64 _x, int64 _y, int64 _z)
{
	const uint64 h = uint64(_x) * 0x9E3779B97F4A7C15ull ^ uint64(_y) * 0xC2B2AE3D27D4EB4Full ^ uint64(_z) * 0x165667B19E3779F9ull;
	return uint32(h >> 40) & (CSolid_WeldTable::HASHSIZE - 1);
}

bool IsFiniteFloat(const CVec3Dfp32& _v)
{
	return std::isfinite(_v.x) && std::isfinite(_v.y) && std::isfinite(_v.z);
}
} // namespace

CSolid_WeldTable::CSolid_WeldTable() : m_nV(0), m_nE(0), m_bGrid(false), m_nEdgeLists(0)
{
	// Nothing else needs clearing: the grid is cleared when it is built, the edge lists
	// as far as the vertices edges name, and an edge's faces are written when it is made.
}

// Puts vertex _iV into the grid (a vertex with a non-finite component stays out).
void CSolid_WeldTable::GridInsert(int _iV)
{
	const CVec3Dfp32& f = m_lV[_iV];
	if (!IsFiniteFloat(f))
		return;
	int64 lCell[3];
	for (int k = 0; k < 3; k++)
	{
		fp64 Frac;
		lCell[k] = WeldCell(f.k[k], Frac);
	}
	const uint32 b = WeldBucket(lCell[0], lCell[1], lCell[2]);
	m_liNextInBucket[_iV] = m_liBucket[b];
	m_liBucket[b] = int16(_iV);
}

#ifdef XWSOLID_MESH_WIDE
namespace
{
XWSOLID_AVX2_BEGIN
// The plain search with sixteen x coordinates at a time, each lane comparing as the
// eight-lane search does.
[[gnu::always_inline]] inline int FindLinearWideInline(const fp32* _pX, const fp32* _pY, const fp32* _pZ, int _nV,
	const CVec3Dfp32& _f)
{
	const __m256 fx = _mm256_set1_ps(_f.x);
	const __m256 Epsilon = _mm256_set1_ps(0.0001f);
	const __m256 Magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
	static_assert(SOLID_MAXTEMPVERTICES % 16 == 0, "the search reads whole groups of sixteen");
	for (int i = 0; i < _nV; i += 16)
	{
		const __m256 dx0 = _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(_pX + i), fx), Magnitude);
		const __m256 dx1 = _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(_pX + i + 8), fx), Magnitude);
		unsigned Near = unsigned(_mm256_movemask_ps(_mm256_cmp_ps(dx0, Epsilon, _CMP_LE_OQ)) |
								 (_mm256_movemask_ps(_mm256_cmp_ps(dx1, Epsilon, _CMP_LE_OQ)) << 8));
		const int nLeft = _nV - i;
		if (nLeft < 16)
			Near &= (1u << nLeft) - 1;
		for (; Near; Near &= Near - 1)
		{
			const int j = i + std::countr_zero(Near);
			if (std::fabs(_pY[j] - _f.y) <= 0.0001f && std::fabs(_pZ[j] - _f.z) <= 0.0001f)
				return j;
		}
	}
	return -1;
}

// The same search out of line, for FindLinear.
int FindLinearWide(const fp32* _pX, const fp32* _pY, const fp32* _pZ, int _nV, const CVec3Dfp32& _f)
{
	return FindLinearWideInline(_pX, _pY, _pZ, _nV, _f);
}
XWSOLID_AVX2_END
} // namespace
#endif

// The plain search: the first vertex within reach in insertion order, or -1.
int CSolid_WeldTable::FindLinear(const CVec3Dfp32& _f) const
{
#ifdef XWSOLID_MESH_WIDE
	if (MeshUsesWideCuts())
		return FindLinearWide(m_lVX, m_lVY, m_lVZ, m_nV, _f);
#endif
#ifdef __SSE2__
	// Eight x coordinates at a time, each lane comparing as FindWeldVertex does (|v - f|
	// by clearing the sign of the float difference; lanes past the count are masked
	// off); the y and z of a vertex are compared only when its x is near.
	const __m128 fx = _mm_set1_ps(_f.x);
	const __m128 Epsilon = _mm_set1_ps(0.0001f);
	const __m128 Magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
	static_assert(SOLID_MAXTEMPVERTICES % 8 == 0, "the search reads whole groups of eight");
	for (int i = 0; i < m_nV; i += 8)
	{
		const __m128 dx0 = _mm_and_ps(_mm_sub_ps(_mm_load_ps(m_lVX + i), fx), Magnitude);
		const __m128 dx1 = _mm_and_ps(_mm_sub_ps(_mm_load_ps(m_lVX + i + 4), fx), Magnitude);
		unsigned Near = unsigned(_mm_movemask_ps(_mm_cmple_ps(dx0, Epsilon)) | (_mm_movemask_ps(_mm_cmple_ps(dx1, Epsilon)) << 4));
		const int nLeft = m_nV - i;
		if (nLeft < 8)
			Near &= (1u << nLeft) - 1;
		for (; Near; Near &= Near - 1)
		{
			const int j = i + std::countr_zero(Near);
			if (std::fabs(m_lVY[j] - _f.y) <= 0.0001f && std::fabs(m_lVZ[j] - _f.z) <= 0.0001f)
				return j;
		}
	}
	return -1;
#else
	return FindWeldVertex(m_lV, m_nV, _f);
#endif
}

int CSolid_WeldTable::AddVertex(const CVec3Dfp64& _Point)
{
	const CVec3Dfp32 f = ToFloat(_Point);
	if (!m_bGrid)
	{
		const int iFound = FindLinear(f);
		if (iFound >= 0)
			return iFound;
	}
	else if (IsFiniteFloat(f))
	{
		// A point with a non-finite component never welds (every comparison with it
		// fails), so it is neither looked up nor put into the grid.
		int64 lLo[3], lHi[3];
		for (int k = 0; k < 3; k++)
		{
			fp64 Frac;
			const int64 c = WeldCell(f.k[k], Frac);
			lLo[k] = c - (Frac < WELD_NEIGHBOUR_REACH);
			lHi[k] = c + (Frac > 1.0 - WELD_NEIGHBOUR_REACH);
		}
		const fp32 Epsilon = 0.0001f;
		int iFound = -1;
		for (int64 x = lLo[0]; x <= lHi[0]; x++)
			for (int64 y = lLo[1]; y <= lHi[1]; y++)
				for (int64 z = lLo[2]; z <= lHi[2]; z++)
					for (int i = m_liBucket[WeldBucket(x, y, z)]; i >= 0; i = m_liNextInBucket[i])
					{
						const CVec3Dfp32& v = m_lV[i];
						// The first match in insertion order, as the plain search finds it.
						if ((iFound < 0 || i < iFound) && std::fabs(v.x - f.x) <= Epsilon && std::fabs(v.y - f.y) <= Epsilon &&
							std::fabs(v.z - f.z) <= Epsilon)
							iFound = i;
					}
		if (iFound >= 0)
			return iFound;
	}
	return AddNewVertex(f, _Point);
}

int CSolid_WeldTable::AddNewVertex(const CVec3Dfp32& f, const CVec3Dfp64& _Point)
{
	if (m_nV >= SOLID_MAXTEMPVERTICES)
		ThrowError_static("CSolid::AddTempVertex", "Out of vertices.");
	const int iNew = m_nV++;
	m_lV[iNew] = f;
	m_lVD[iNew] = _Point;
	m_lVX[iNew] = f.x;
	m_lVY[iNew] = f.y;
	m_lVZ[iNew] = f.z;
	if (m_bGrid)
		GridInsert(iNew);
	else if (m_nV > LINEARVERTICES)
	{
		// Past the plain search's reach: every vertex so far goes into the grid.
		std::fill(m_liBucket, m_liBucket + HASHSIZE, int16(-1));
		for (int i = 0; i < m_nV; i++)
			GridInsert(i);
		m_bGrid = true;
	}
	return iNew;
}

void CSolid_WeldTable::AddVertices(const CVec3Dfp64* _pPoints, int _n, uint32* _piV)
{
#ifdef XWSOLID_MESH_WIDE
	if (MeshUsesWideCuts())
	{
		AddVerticesWide(_pPoints, _n, _piV);
		return;
	}
#endif
	for (int k = 0; k < _n; k++)
		_piV[k] = uint32(AddVertex(_pPoints[k]));
}

#ifdef XWSOLID_MESH_WIDE
XWSOLID_AVX2_BEGIN
// AddVertex of each point in turn with the plain search inlined (AddVertex itself
// once the grid is built).
void CSolid_WeldTable::AddVerticesWide(const CVec3Dfp64* _pPoints, int _n, uint32* _piV)
{
	for (int k = 0; k < _n; k++)
	{
		if (m_bGrid)
		{
			_piV[k] = uint32(AddVertex(_pPoints[k]));
			continue;
		}
		const CVec3Dfp32 f = ToFloat(_pPoints[k]);
		const int iFound = FindLinearWideInline(m_lVX, m_lVY, m_lVZ, m_nV, f);
		_piV[k] = uint32((iFound >= 0) ? iFound : AddNewVertex(f, _pPoints[k]));
	}
}
XWSOLID_AVX2_END
#endif

// AddEdge is inlined here: a face's edges are added in one loop, not one call each.
[[gnu::flatten]] void CSolid_WeldTable::AddEdges(const uint32* _piV, int _n, int _iFace, int* _piE)
{
	for (int k = 0; k < _n; k++)
		_piE[k] = AddEdge(int(_piV[k]), int(_piV[(k + 1 == _n) ? 0 : k + 1]), _iFace);
}

int CSolid_WeldTable::AddEdge(int _iV0, int _iV1, int _iFace)
{
	// Edges are listed under their lower vertex; each pair is listed once. Vertex
	// indices come from AddVertex (below SOLID_MAXTEMPVERTICES).
	const int iLow = std::min(_iV0, _iV1), iHigh = std::max(_iV0, _iV1);
	// The lists are cleared four at a time (one 8-byte store each, no call), so
	// m_nEdgeLists stays a multiple of four.
	static_assert(SOLID_MAXTEMPVERTICES % 4 == 0, "the edge lists are cleared in fours");
	while (iHigh >= m_nEdgeLists)
	{
		const int16 lEmpty[4] = {-1, -1, -1, -1};
		memcpy(m_liFirstEdge + m_nEdgeLists, lEmpty, sizeof(lEmpty));
		m_nEdgeLists += 4;
	}
	for (int e = m_liFirstEdge[iLow]; e >= 0; e = m_liNextEdge[e])
	{
		const CSolid_Edge& E = m_lE[e];
		if (std::max(int(E.m_iV[0]), int(E.m_iV[1])) == iHigh)
		{
			m_lEF[e].m_iFaces[1] = int16(_iFace);
			return e;
		}
	}
	if (m_nE >= SOLID_MAXTEMPEDGES)
		ThrowError_static("CSolid::AddTempEdge", "Out of edges.");
	const int iNew = m_nE++;
	m_lE[iNew].m_iV[0] = uint16(_iV0);
	m_lE[iNew].m_iV[1] = uint16(_iV1);
	m_lEF[iNew] = CSolid_EdgeFaces(_iFace, -1);
	m_liNextEdge[iNew] = m_liFirstEdge[iLow];
	m_liFirstEdge[iLow] = int16(iNew);
	return iNew;
}

int CSolid::AddVertex(const CVec3Dfp64& _Point)
{
	const CVec3Dfp32 f = ToFloat(_Point);
	const int iFound = FindWeldVertex(m_lVertices.GetBasePtr(), m_lVertices.Len(), f);
	if (iFound >= 0)
		return iFound;
	m_lVerticesD.Add(_Point);
	return m_lVertices.Add(f);
}

int CSolid::AddEdge(int _iV0, int _iV1)
{
	const int iFound = FindEdge(m_lEdges.GetBasePtr(), m_lEdges.Len(), _iV0, _iV1);
	if (iFound >= 0)
		return iFound;
	CSolid_Edge e;
	e.m_iV[0] = uint16(_iV0);
	e.m_iV[1] = uint16(_iV1);
	m_lEdgeFaces.Add(CSolid_EdgeFaces());
	return m_lEdges.Add(e);
}

// ---------------------------------------------------------------------------------
// Windings
// ---------------------------------------------------------------------------------
CSolid_Winding CSolid::CreateBaseWinding(const CPlane3Dfp64& _Plane)
{
	CSolid_Winding Winding;
	Winding.SetLen(4);
	BaseWinding(_Plane, Winding.GetBasePtr());
	return Winding;
}

void CutWindingFront(CSolid_Winding& _Winding, const CPlane3Dfp64& _Plane)
{
	CutWinding(_Winding, _Plane, false, "CutWindingFront");
}

void CutWindingBack(CSolid_Winding& _Winding, const CPlane3Dfp64& _Plane)
{
	CutWinding(_Winding, _Plane, true, "CutWindingBack");
}

int CutWindingPointsBack(const CVec3Dfp64* _pIn, int _n, const CPlane3Dfp64& _Plane, CVec3Dfp64* _pOut, int* _piSource)
{
	if (!_n)
		return CUT_UNCHANGED;
	return CutWindingPoints(_pIn, _n, _Plane, true, _pOut, "CutWindingBack", _piSource);
}

// ---------------------------------------------------------------------------------
// The mesh update
// ---------------------------------------------------------------------------------
namespace
{
struct CFaceBuild
{
	int m_iPlane; // the plane that produced the face
	int m_iFirst; // its first entry in the per-vertex tables
	int m_n;      // its vertex count
};

// The tables of one mesh update: every face cut, welded and (with
// _bTVertices) given its texture coordinates.
struct CMeshBuild
{
	CSolid_WeldTable Weld;
	CScratch<CFaceBuild, 256> lFaces;
	CScratch<uint32, 1024> liV;
	CScratch<int, 1024> liE;
	CScratch<CVec2Dfp32, 1024> lTV;
	int nFaces = 0, nEntries = 0;
};

// Sets a point of a mesh update's winding, written as the word-form cut writes them.
inline void SetMeshPoint(CVec3Dfp64& _Dest, const CVec3Dfp64& _p)
{
#ifdef __SSE2__
	StorePoint(_Dest, CPointXYZ{_mm_setr_pd(_p.x, _p.y), _mm_set_sd(_p.z)});
#else
	_Dest = _p;
#endif
}

// The back cut of the mesh update. Its windings are padded: the point after the last
// one is always set, so the word form reads points in pairs (or fours).
#ifdef __SSE2__
// Windings of up to this many points are cut in the word form.
const int MESH_MASKPOINTS = CUT_MASKPOINTS;

// A cutting plane as the mesh update's cuts read it: n.x, n.y, n.z and d each in
// four lanes (a cut of two lanes reads the first two), (n.x n.y) and (d 0).
struct alignas(32) CMeshPlane
{
	fp64 m_nx[4], m_ny[4], m_nz[4], m_d[4];
	fp64 m_nxy[2], m_d0[2];
	CMeshPlane() = default;
	explicit CMeshPlane(const CPlane3Dfp64& _P)
	{
		for (int k = 0; k < 4; k++)
		{
			m_nx[k] = _P.n.x;
			m_ny[k] = _P.n.y;
			m_nz[k] = _P.n.z;
			m_d[k] = _P.d;
		}
		m_nxy[0] = _P.n.x;
		m_nxy[1] = _P.n.y;
		m_d0[0] = _P.d;
		m_d0[1] = 0.0;
	}
};
#else
typedef CPlane3Dfp64 CMeshPlane;
#endif

// The point-by-point form for windings past the word form's reach (rare: kept out of
// line so the mesh update's loops stay small).
[[gnu::noinline]] int MeshCutLong(const CVec3Dfp64* _pIn, int _n, const CPlane3Dfp64& _P, CVec3Dfp64* _pOut)
{
	const int nCut = CutPointsOn<true, false>(_pIn, _n, _P, _pOut, "CutWindingBack", nullptr);
	if (nCut > 0)
		SetMeshPoint(_pOut[nCut], _pOut[0]);
	return nCut;
}

// A chain of cuts: the face of one plane, cut by every other plane in turn. Its
// current winding, the room its next cut writes to, its length, and the next cut
// of a chain that waits (-1 while it runs).
struct CMeshChain
{
	CVec3Dfp64 *m_pW, *m_pNext;
	int m_n, m_iWait;
};

// The cut and the chains of cuts, once per lane width (XWSolid_MeshCut.inl): each
// width's MeshClassify gives the sides of a padded winding's points as words, and its
// MeshCopyPoint copies a point of one winding to the next.
#ifdef __SSE2__
namespace MeshLanes2
{
// Two points at a time.
[[gnu::always_inline]] inline void MeshClassify(const CVec3Dfp64* _pIn, int _n, const CMeshPlane& _L, uint64& _Pos, uint64& _Neg)
{
	const __m128d nx = _mm_load_pd(_L.m_nx), ny = _mm_load_pd(_L.m_ny), nz = _mm_load_pd(_L.m_nz), d = _mm_load_pd(_L.m_d);
	const int nPairs = (_n + 1) >> 1;
	for (int k = 0; k < nPairs; k++)
		ClassifyPair(_pIn, 2 * k, nx, ny, nz, d, _Pos, _Neg);
}
// A point as (x y) and z.
[[gnu::always_inline]] inline void MeshCopyPoint(CVec3Dfp64* _pDest, const CVec3Dfp64* _pSrc)
{
	StorePoint(*_pDest, LoadPoint(*_pSrc));
}
#include "XWSolid_MeshCut.inl"
} // namespace MeshLanes2
namespace MeshNarrow = MeshLanes2;
#else
namespace MeshLanes1
{
#include "XWSolid_MeshCut.inl"
} // namespace MeshLanes1
namespace MeshNarrow = MeshLanes1;
#endif

#ifdef XWSOLID_MESH_WIDE
// The four-lane form is compiled for AVX2 and used only on a processor that has it;
// the rest of the program stays generic x86-64. No fused multiply-add is enabled, so
// each lane rounds every product and sum as the two-lane form does.
XWSOLID_AVX2_BEGIN
namespace MeshLanes4
{
alignas(32) const fp64 g_lCutFront4[4] = {CUT_EPSILON, CUT_EPSILON, CUT_EPSILON, CUT_EPSILON};
alignas(32) const fp64 g_lCutBehind4[4] = {-CUT_EPSILON, -CUT_EPSILON, -CUT_EPSILON, -CUT_EPSILON};

// Four points at a time, each point read from the two stores that wrote it ((x y) and
// z), then the last two of a padded winding as the two-lane form reads them.
[[gnu::always_inline]] inline void MeshClassify(const CVec3Dfp64* _pIn, int _n, const CMeshPlane& _L, uint64& _Pos, uint64& _Neg)
{
	const __m256d nx = _mm256_load_pd(_L.m_nx), ny = _mm256_load_pd(_L.m_ny), nz = _mm256_load_pd(_L.m_nz), d = _mm256_load_pd(_L.m_d);
	const __m256d Front = _mm256_load_pd(g_lCutFront4), Behind = _mm256_load_pd(g_lCutBehind4);
	int k = 0;
	for (; k + 4 <= _n + 1; k += 4)
	{
		const CVec3Dfp64* p = _pIn + k;
		const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&p[0].x)), _mm_loadu_pd(&p[2].x), 1);
		const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&p[1].x)), _mm_loadu_pd(&p[3].x), 1);
		const __m128d z01 = _mm_loadh_pd(_mm_load_sd(&p[0].z), &p[1].z), z23 = _mm_loadh_pd(_mm_load_sd(&p[2].z), &p[3].z);
		const __m256d x = _mm256_unpacklo_pd(a, b), y = _mm256_unpackhi_pd(a, b);
		const __m256d z = _mm256_insertf128_pd(_mm256_castpd128_pd256(z01), z23, 1);
		const __m256d s =
			_mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(nx, x), _mm256_mul_pd(ny, y)), _mm256_mul_pd(nz, z)), d);
		_Pos |= uint64(_mm256_movemask_pd(_mm256_cmp_pd(s, Front, _CMP_GT_OQ))) << k;
		_Neg |= uint64(_mm256_movemask_pd(_mm256_cmp_pd(s, Behind, _CMP_LT_OQ))) << k;
	}
	// At most two points are left (the second may be the pad).
	if (k < _n)
		ClassifyPair(_pIn, k, _mm256_castpd256_pd128(nx), _mm256_castpd256_pd128(ny), _mm256_castpd256_pd128(nz),
			_mm256_castpd256_pd128(d), _Pos, _Neg);
}
// A point and the x of the next one in one read and one write: a winding's point is
// always followed by another or the pad, and the next write goes over that x.
[[gnu::always_inline]] inline void MeshCopyPoint(CVec3Dfp64* _pDest, const CVec3Dfp64* _pSrc)
{
	_mm256_storeu_pd(&_pDest->x, _mm256_loadu_pd(&_pSrc->x));
}
#include "XWSolid_MeshCut.inl"
} // namespace MeshLanes4
XWSOLID_AVX2_END
#endif

} // namespace

bool Solid_SetWideMeshCuts(bool _bWide)
{
	const bool bWide = _bWide && MeshHasWideCuts();
	g_MeshWideCuts.store(bWide ? 1 : 0, std::memory_order_relaxed);
	return bWide;
}

namespace
{
int MeshCutSideBySide(bool _bWide, CMeshChain* _pC, int _nChains, int _iFirst, const CPlane3Dfp64* _pPlanes,
	const CMeshPlane* _pLanes, int _nPlanes)
{
#ifdef XWSOLID_MESH_WIDE
	if (_bWide)
		return MeshLanes4::MeshCutSideBySide(_pC, _nChains, _iFirst, _pPlanes, _pLanes, _nPlanes);
#else
	(void)_bWide;
#endif
	return MeshNarrow::MeshCutSideBySide(_pC, _nChains, _iFirst, _pPlanes, _pLanes, _nPlanes);
}

void MeshCutToEnd(bool _bWide, CMeshChain& _C, int _iFrom, int _iSelf, const CPlane3Dfp64* _pPlanes, const CMeshPlane* _pLanes,
	int _nPlanes)
{
#ifdef XWSOLID_MESH_WIDE
	if (_bWide)
		return MeshLanes4::MeshCutToEnd(_C, _iFrom, _iSelf, _pPlanes, _pLanes, _nPlanes);
#else
	(void)_bWide;
#endif
	MeshNarrow::MeshCutToEnd(_C, _iFrom, _iSelf, _pPlanes, _pLanes, _nPlanes);
}

// The base winding of a plane into a padded winding; returns 4.
inline int MeshBaseWinding(const CPlane3Dfp64& _P, CVec3Dfp64* _pOut)
{
	CVec3Dfp64 lBase[4];
	BaseWinding(_P, lBase);
	for (int k = 0; k < 4; k++)
		SetMeshPoint(_pOut[k], lBase[k]);
	SetMeshPoint(_pOut[4], lBase[0]);
	return 4;
}

// Planes 4k to 4k + 3 of a mesh update side by side (read two or four at a time).
struct alignas(32) CPlaneQuad
{
	fp64 m_nx[4], m_ny[4], m_nz[4], m_d[4];
};

// True when the _n points of a face's winding lie on one of the _nPlanes planes
// other than its own (_iSelf) that is not a copy of its own: the face of a slab of
// zero thickness. Planes are tried two at a time against the first point and the
// middle one (each lane computes a distance as Distance does): two corners apart share
// no plane but their own unless the face is a triangle, so another plane is seldom
// tried point by point.
bool LiesOnOpposingPlane(const CVec3Dfp64* _pW, int _n, const CPlane3Dfp64* _pPlanes, const CPlaneQuad* _pQuads,
	int _nPlanes, int _iSelf)
{
	const fp64 Epsilon = fp64(0.001f);
#ifdef __SSE2__
	const CVec3Dfp64& q = _pW[_n >> 1];
	const __m128d x0 = _mm_set1_pd(_pW[0].x), y0 = _mm_set1_pd(_pW[0].y), z0 = _mm_set1_pd(_pW[0].z);
	const __m128d x1 = _mm_set1_pd(q.x), y1 = _mm_set1_pd(q.y), z1 = _mm_set1_pd(q.z);
	const __m128d Eps = _mm_set1_pd(Epsilon);
	const __m128d Magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
	// Lanes whose point is not clearly off the plane.
	auto Near = [&](__m128d _nx, __m128d _ny, __m128d _nz, __m128d _d, __m128d _x, __m128d _y, __m128d _z)
	{
		const __m128d s = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(_nx, _x), _mm_mul_pd(_ny, _y)), _mm_mul_pd(_nz, _z)), _d);
		return _mm_cmpngt_pd(_mm_and_pd(s, Magnitude), Eps);
	};
	// The n.x of planes 2k and 2k + 1; their n.y, n.z and d follow four values apart.
	static_assert(sizeof(CPlaneQuad) == 16 * sizeof(fp64), "a quad is read as sixteen values");
	const fp64* pLanes = reinterpret_cast<const fp64*>(_pQuads);
	for (int k = 0; 2 * k < _nPlanes; k++, pLanes += (k & 1) ? 2 : 14)
	{
		const __m128d nx = _mm_load_pd(pLanes), ny = _mm_load_pd(pLanes + 4), nz = _mm_load_pd(pLanes + 8), d = _mm_load_pd(pLanes + 12);
		int Maybe = _mm_movemask_pd(_mm_and_pd(Near(nx, ny, nz, d, x0, y0, z0), Near(nx, ny, nz, d, x1, y1, z1)));
		// The face's own plane is not tried.
		if ((_iSelf >> 1) == k)
			Maybe &= ~(1 << (_iSelf & 1));
		while (Maybe)
		{
			const int i = 2 * k + std::countr_zero(unsigned(Maybe));
			Maybe &= Maybe - 1;
			if (i < _nPlanes && AllOnPlane(_pW, _n, _pPlanes[i], Epsilon) && !IsSamePlane(_pPlanes[i], _pPlanes[_iSelf]))
				return true;
		}
	}
	return false;
#else
	(void)_pQuads;
	for (int i = 0; i < _nPlanes; i++)
		if (i != _iSelf && AllOnPlane(_pW, _n, _pPlanes[i], Epsilon) && !IsSamePlane(_pPlanes[i], _pPlanes[_iSelf]))
			return true;
	return false;
#endif
}

#ifdef XWSOLID_MESH_WIDE
XWSOLID_AVX2_BEGIN
// LiesOnOpposingPlane with the planes tried four at a time (each lane computing a
// distance as the two-lane form does).
bool LiesOnOpposingPlaneWide(const CVec3Dfp64* _pW, int _n, const CPlane3Dfp64* _pPlanes, const CPlaneQuad* _pQuads,
	int _nPlanes, int _iSelf)
{
	const fp64 Epsilon = fp64(0.001f);
	const CVec3Dfp64& q = _pW[_n >> 1];
	const __m256d x0 = _mm256_set1_pd(_pW[0].x), y0 = _mm256_set1_pd(_pW[0].y), z0 = _mm256_set1_pd(_pW[0].z);
	const __m256d x1 = _mm256_set1_pd(q.x), y1 = _mm256_set1_pd(q.y), z1 = _mm256_set1_pd(q.z);
	const __m256d Eps = _mm256_set1_pd(Epsilon);
	const __m256d Magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
	// Lanes whose point is not clearly off the plane.
	auto Near = [&](__m256d _nx, __m256d _ny, __m256d _nz, __m256d _d, __m256d _x, __m256d _y, __m256d _z)
	{
		const __m256d s =
			_mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_nx, _x), _mm256_mul_pd(_ny, _y)), _mm256_mul_pd(_nz, _z)), _d);
		return _mm256_cmp_pd(_mm256_and_pd(s, Magnitude), Eps, _CMP_NGT_UQ);
	};
	for (int k = 0; 4 * k < _nPlanes; k++)
	{
		const CPlaneQuad& Quad = _pQuads[k];
		const __m256d nx = _mm256_load_pd(Quad.m_nx), ny = _mm256_load_pd(Quad.m_ny), nz = _mm256_load_pd(Quad.m_nz),
					  d = _mm256_load_pd(Quad.m_d);
		int Maybe = _mm256_movemask_pd(_mm256_and_pd(Near(nx, ny, nz, d, x0, y0, z0), Near(nx, ny, nz, d, x1, y1, z1)));
		// The face's own plane is not tried.
		if ((_iSelf >> 2) == k)
			Maybe &= ~(1 << (_iSelf & 3));
		while (Maybe)
		{
			const int i = 4 * k + std::countr_zero(unsigned(Maybe));
			Maybe &= Maybe - 1;
			if (i < _nPlanes && AllOnPlane(_pW, _n, _pPlanes[i], Epsilon) && !IsSamePlane(_pPlanes[i], _pPlanes[_iSelf]))
				return true;
		}
	}
	return false;
}
XWSOLID_AVX2_END
#endif

// The slab test in the form the mesh update uses.
inline bool LiesOnOpposingPlaneOf(bool _bWide, const CVec3Dfp64* _pW, int _n, const CPlane3Dfp64* _pPlanes, const CPlaneQuad* _pQuads,
	int _nPlanes, int _iSelf)
{
#ifdef XWSOLID_MESH_WIDE
	if (_bWide)
		return LiesOnOpposingPlaneWide(_pW, _n, _pPlanes, _pQuads, _nPlanes, _iSelf);
#else
	(void)_bWide;
#endif
	return LiesOnOpposingPlane(_pW, _n, _pPlanes, _pQuads, _nPlanes, _iSelf);
}

void BuildMesh(const spCSolid_Plane* pspPlanes, int nPlanes, CMeshBuild& _B, bool _bTVertices)
{
	CSolid_WeldTable& Weld = _B.Weld;
	CScratch<CFaceBuild, 256>& lFaces = _B.lFaces;
	CScratch<uint32, 1024>& liV = _B.liV;
	CScratch<int, 1024>& liE = _B.liE;
	CScratch<CVec2Dfp32, 1024>& lTV = _B.lTV;
	int& nFaces = _B.nFaces;
	int& nEntries = _B.nEntries;
	// Which planes bound a half-space (1) and which get no face and cut nothing (0).
	CScratch<uint8, 256> lUsable;
	lUsable.Need(nPlanes, 0);
	for (int i = 0; i < nPlanes; i++)
		lUsable.m_pData[i] = IsUsablePlane(pspPlanes[i]->m_Plane);
	const uint8* pUsable = lUsable.m_pData;
	// The usable planes side by side, in order.
	CScratch<CPlane3Dfp64, 256> lPlanes;
	lPlanes.Need(nPlanes, 0);
	int nUsable = 0;
	for (int i = 0; i < nPlanes; i++)
		if (pUsable[i])
			lPlanes.m_pData[nUsable++] = pspPlanes[i]->m_Plane;
	const CPlane3Dfp64* pPlanes = lPlanes.m_pData;
	// The same planes as the cut reads them.
	CScratch<CMeshPlane, 64> lLanes;
	lLanes.Need(nUsable, 0);
	for (int i = 0; i < nUsable; i++)
		lLanes.m_pData[i] = CMeshPlane(pPlanes[i]);
	const CMeshPlane* pLanes = lLanes.m_pData;
	// And four at a time for the slab test: planes 4k to 4k + 3 side by side (the last
	// quad is padded with planes no point lies on).
	CScratch<CPlaneQuad, 16> lQuads;
	const int nQuads = (nUsable + 3) >> 2;
	lQuads.Need(nQuads, 0);
	for (int i = 0; i < nUsable; i++)
	{
		CPlaneQuad& Quad = lQuads.m_pData[i >> 2];
		Quad.m_nx[i & 3] = pPlanes[i].n.x;
		Quad.m_ny[i & 3] = pPlanes[i].n.y;
		Quad.m_nz[i & 3] = pPlanes[i].n.z;
		Quad.m_d[i & 3] = pPlanes[i].d;
	}
	for (int i = nUsable; i < 4 * nQuads; i++)
	{
		CPlaneQuad& Quad = lQuads.m_pData[i >> 2];
		Quad.m_nx[i & 3] = Quad.m_ny[i & 3] = Quad.m_nz[i & 3] = 0.0;
		Quad.m_d[i & 3] = 1.0;
	}
	const CPlaneQuad* pQuads = lQuads.m_pData;

	// The plane of each usable plane.
	CScratch<int, 256> liPlaneOf;
	liPlaneOf.Need(nUsable, 0);
	for (int l = 0, i = 0; l < nPlanes; l++)
		if (pUsable[l])
			liPlaneOf.m_pData[i++] = l;

	// The face of a plane: its base winding cut by every other plane in turn. One cut
	// waits on the one before, so the faces of MESH_CHAINS planes are cut side by side
	// and their chains overlap; each face's cuts are still made in plane order, and the
	// faces are welded and recorded in plane order. A later face's cuts must not fail
	// before the faces before it are recorded (their errors come first): a cut of at
	// most CUT_SAFEPOINTS points cannot fail, and a later face's chain waits at a
	// longer winding until the faces before it are done.
	const bool bWide = MeshUsesWideCuts();
	auto FinishFace = [&](int _iSelf, const CVec3Dfp64* _pW, int _n)
	{
		// A face lying on another plane that faces the other way belongs to no solid
		// (a slab of zero thickness); one lying on a copy of its own plane is kept.
		if (_n < 3 || LiesOnOpposingPlaneOf(bWide, _pW, _n, pPlanes, pQuads, nUsable, _iSelf))
			return;
		const int l = liPlaneOf.m_pData[_iSelf];
		lFaces.Need(nFaces + 1, nFaces);
		liV.Need(nEntries + _n, nEntries);
		liE.Need(nEntries + _n, nEntries);
		if (_bTVertices)
			lTV.Need(nEntries + _n, nEntries);
		uint32* piV = liV.m_pData + nEntries;
		int* piE = liE.m_pData + nEntries;
		Weld.AddVertices(_pW, _n, piV);
		Weld.AddEdges(piV, _n, nFaces, piE);
		if (_bTVertices)
		{
			CVec2Dfp32* pTV = lTV.m_pData + nEntries;
			for (int k = 0; k < _n; k++)
				pTV[k] = CVec2Dfp32(0, 0);
			if (pspPlanes[l]->m_spMapping)
				pspPlanes[l]->m_spMapping->CalcTVertices(pPlanes[_iSelf], _pW, g_Identity.m_l, _n, pTV);
		}
		lFaces.m_pData[nFaces++] = CFaceBuild{l, nEntries, _n};
		nEntries += _n;
	};
	CVec3Dfp64 lWinding[2 * MESH_CHAINS][WINDING_BUFFER];
	for (int iFirst = 0; iFirst < nUsable; iFirst += MESH_CHAINS)
	{
		const int nChains = std::min(int(MESH_CHAINS), nUsable - iFirst);
		CMeshChain lC[MESH_CHAINS];
		for (int k = 0; k < nChains; k++)
		{
			lC[k].m_pW = lWinding[2 * k];
			lC[k].m_pNext = lWinding[2 * k + 1];
			lC[k].m_n = MeshBaseWinding(pPlanes[iFirst + k], lC[k].m_pW);
			lC[k].m_iWait = -1;
		}
		// All chains side by side while the first runs; then each in turn finishes
		// alone (from where it stopped or waits) and its face is recorded.
		const int i = MeshCutSideBySide(bWide, lC, nChains, iFirst, pPlanes, pLanes, nUsable);
		for (int k = 0; k < nChains; k++)
		{
			CMeshChain& C = lC[k];
			MeshCutToEnd(bWide, C, (C.m_iWait < 0) ? i : C.m_iWait, iFirst + k, pPlanes, pLanes, nUsable);
			FinishFace(iFirst + k, C.m_pW, C.m_n);
		}
	}
}
} // namespace

void CSolid::UpdateMesh()
{
	MSCOPE(CSolid::UpdateMesh, XR);
	// First every face is cut, welded and given its texture coordinates in tables of
	// this call; only when nothing more can fail ("Out of vertices.", "Out of edges.",
	// "Too many vertices.") are the solid's lists replaced.
	const int nPlanes = m_lspPlanes.Len();
	const spCSolid_Plane* pspPlanes = m_lspPlanes.GetBasePtr();
	CMeshBuild B;
	BuildMesh(pspPlanes, nPlanes, B, true);
	const CSolid_WeldTable& Weld = B.Weld;
	const int nFaces = B.nFaces;
	const CScratch<CFaceBuild, 256>& lFaces = B.lFaces;
	const CScratch<uint32, 1024>& liV = B.liV;
	const CScratch<int, 1024>& liE = B.liE;
	const CScratch<CVec2Dfp32, 1024>& lTV = B.lTV;

	// Commit. Face objects only this solid holds are refilled in place; others get new
	// ones, so nobody else's face changes under them. When every face can be refilled
	// the face list itself is kept, and when every plane made its face, in order, so is
	// the plane list.
	auto FillFace = [&](CSolid_Face* _pFace, const CFaceBuild& _B) {
		_pFace->m_liVertices.QuickSetLen(_B.m_n);
		_pFace->m_liEdges.QuickSetLen(_B.m_n);
		_pFace->m_lTVertices.QuickSetLen(_B.m_n);
		memcpy(_pFace->m_liVertices.GetBasePtr(), liV.m_pData + _B.m_iFirst, sizeof(uint32) * size_t(_B.m_n));
		memcpy(_pFace->m_liEdges.GetBasePtr(), liE.m_pData + _B.m_iFirst, sizeof(int) * size_t(_B.m_n));
		memcpy(_pFace->m_lTVertices.GetBasePtr(), lTV.m_pData + _B.m_iFirst, sizeof(CVec2Dfp32) * size_t(_B.m_n));
		_pFace->m_spPlane = pspPlanes[_B.m_iPlane];
		_pFace->m_Color = 0xFFFFFFFF;
		_pFace->m_Flags = 0;
	};
	auto IsOwnFace = [&](int _f) { return m_lspFaces[_f] && m_lspFaces[_f]->MRTC_ReferenceCount() == 1; };
	bool bFacesInPlace = m_lspFaces.Len() == nFaces;
	for (int f = 0; f < nFaces && bFacesInPlace; f++)
		bFacesInPlace = IsOwnFace(f);
	bool bPlanesKept = nFaces == nPlanes;
	for (int f = 0; f < nFaces && bPlanesKept; f++)
		bPlanesKept = lFaces.m_pData[f].m_iPlane == f;
	if (bFacesInPlace)
	{
		spCSolid_Face* pspFaces = m_lspFaces.GetBasePtr();
		for (int f = 0; f < nFaces; f++)
			FillFace(pspFaces[f], lFaces.m_pData[f]);
	}
	else
	{
		TList_Vector<spCSolid_Face> lspNewFaces;
		lspNewFaces.SetLen(nFaces);
		for (int f = 0; f < nFaces; f++)
		{
			TPtr<CSolid_Face> spFace;
			if (f < m_lspFaces.Len() && IsOwnFace(f))
				spFace = m_lspFaces[f];
			else if (!(spFace = new CSolid_Face))
				ThrowMemError("UpdateMesh");
			FillFace(spFace, lFaces.m_pData[f]);
			lspNewFaces[f] = spFace;
		}
		m_lspFaces = lspNewFaces;
	}
	if (!bPlanesKept)
	{
		TList_Vector<spCSolid_Plane> lspFacePlanes;
		lspFacePlanes.SetLen(nFaces);
		for (int f = 0; f < nFaces; f++)
			lspFacePlanes[f] = pspPlanes[lFaces.m_pData[f].m_iPlane];
		m_lspPlanes = lspFacePlanes;
	}

	const int nV = Weld.m_nV, nE = Weld.m_nE;
	m_lVertices.QuickSetLen(nV);
	m_lVerticesD.QuickSetLen(nV);
	m_lEdges.QuickSetLen(nE);
	m_lEdgeFaces.QuickSetLen(nE);
	if (nV)
	{
		memcpy(m_lVertices.GetBasePtr(), Weld.m_lV, sizeof(CVec3Dfp32) * size_t(nV));
		memcpy(m_lVerticesD.GetBasePtr(), Weld.m_lVD, sizeof(CVec3Dfp64) * size_t(nV));
	}
	if (nE)
	{
		memcpy(m_lEdges.GetBasePtr(), Weld.m_lE, sizeof(CSolid_Edge) * size_t(nE));
		memcpy(m_lEdgeFaces.GetBasePtr(), Weld.m_lEF, sizeof(CSolid_EdgeFaces) * size_t(nE));
	}
	UpdateBound();
}

void CSolid::CreateFromBox(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max)
{
	TList_Vector<spCSolid_Plane> lspPlanes;
	lspPlanes.SetLen(6);
	for (int k = 0; k < 3; k++)
	{
		// Both normals are built from zeros, so no component is a negative zero.
		CVec3Dfp64 nMax(0, 0, 0), nMin(0, 0, 0);
		nMax.k[k] = 1.0;
		nMin.k[k] = -1.0;
		TPtr<CSolid_Plane> spMax = new CSolid_Plane(CPlane3Dfp64(nMax, 0.0 - _Max.k[k]));
		TPtr<CSolid_Plane> spMin = new CSolid_Plane(CPlane3Dfp64(nMin, _Min.k[k]));
		if (!spMax || !spMin)
			ThrowMemError("CreateFromBox");
		lspPlanes[2 * k] = spMax;
		lspPlanes[2 * k + 1] = spMin;
	}
	m_lspPlanes = lspPlanes;
	UpdateMesh();
}

namespace
{
// Each face's plane rebuilt from its first three vertices, taken as (0, 2, 1) so the
// plane faces the way the clockwise face does; those vertices become its points.
void RebuildFacePlanes(TList_Vector<spCSolid_Face>& _lspFaces, const CVec3Dfp64* _pVD)
{
	for (int a = 0; a < _lspFaces.Len(); a++)
	{
		CSolid_Face* pFace = _lspFaces[a];
		CSolid_Plane* pPlane = pFace->m_spPlane;
		if (!pPlane || pFace->m_liVertices.Len() < 3)
			continue;
		const uint32* piV = pFace->m_liVertices.GetBasePtr();
		for (int k = 0; k < 3; k++)
			pPlane->m_Points[k] = _pVD[piV[k]];
		CPlane3Dfp64 P;
		P.Create(pPlane->m_Points[0], pPlane->m_Points[2], pPlane->m_Points[1]);
		pPlane->SetPlane(P);
	}
}

// Texture coordinates of one face from its plane's mapping, when it has one.
void CalcMappedTVertices(CSolid_Face* _pFace, const CVec3Dfp64* _pVD)
{
	CSolid_Plane* pPlane = _pFace->m_spPlane;
	if (pPlane && pPlane->m_spMapping)
		pPlane->m_spMapping->CalcTVertices(pPlane->m_Plane, _pVD, _pFace->m_liVertices.GetBasePtr(),
			_pFace->m_liVertices.Len(), _pFace->m_lTVertices.GetBasePtr());
}
} // namespace

int CSolid::RecalcPlanes()
{
	const int nFaces = m_lspFaces.Len();
	const CVec3Dfp64* pVD = m_lVerticesD.GetBasePtr();
	RebuildFacePlanes(m_lspFaces, pVD);
	for (int a = 0; a < nFaces; a++)
		CheckFace(a, 0xFFFFFFFF);
	UpdateBound();
	for (int a = 0; a < nFaces; a++)
		CalcMappedTVertices(m_lspFaces[a], pVD);
	return nFaces;
}

void CSolid::Transform(const CMat4Dfp32& _Mat, bool _bTransformMappings)
{
	CMat4Dfp64 MatD;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			MatD.k[r][c] = fp64(_Mat.k[r][c]);
	const int nV = m_lVertices.Len();
	CVec3Dfp32* pV = m_lVertices.GetBasePtr();
	CVec3Dfp64* pVD = m_lVerticesD.GetBasePtr();
	// The float copy is the conversion of the moved double vertex, so the two stay
	// equal (a separate float product would differ in the last bits).
	for (int i = 0; i < nV; i++)
	{
		pVD[i].MultiplyMatrix(MatD);
		pV[i] = CVec3Dfp32(fp32(pVD[i].x), fp32(pVD[i].y), fp32(pVD[i].z));
	}
	RebuildFacePlanes(m_lspFaces, pVD);
	UpdateBound();
	for (int a = 0; a < m_lspFaces.Len(); a++)
	{
		if (_bTransformMappings)
			TransformMapping(a, _Mat);
		CalcMappedTVertices(m_lspFaces[a], pVD);
	}
}

int CSolid::GetMeshVolume(fp32& _Volume, CBox3Dfp32& _Box) const
{
	CMeshBuild B;
	BuildMesh(m_lspPlanes.GetBasePtr(), m_lspPlanes.Len(), B, false);
	const int nV = B.Weld.m_nV;
	const CVec3Dfp32* pV = B.Weld.m_lV;
	_Box = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
	_Volume = 0;
	if (!nV)
		return B.nFaces;
	_Box = CBox3Dfp32(pV[0], pV[0]);
	for (int i = 1; i < nV; i++)
		_Box.Expand(pV[i]);
	const CVec3Dfp32 c = GetVertexMean(pV, nV);
	for (int f = 0; f < B.nFaces; f++)
		AddFaceVolume(_Volume, pV, c, B.liV.m_pData + B.lFaces.m_pData[f].m_iFirst, B.lFaces.m_pData[f].m_n);
	return B.nFaces;
}
