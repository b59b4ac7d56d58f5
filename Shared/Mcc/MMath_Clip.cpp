/*
 * Implements the polygon clipper, the matrix interpolation helpers and the polygon area sums. The
 * CutFence overloads only choose a tolerance, an input limit and a mode, and ClipPolygon does the
 * work, one plane at a time. For each plane it stores the signed distances, skips the plane or
 * rejects the polygon where it can, and otherwise builds a new polygon that becomes the input of
 * the next plane. The matrix functions work on local copies and write their output last. The area
 * functions share one fan sum and differ only in how they fetch a vertex.
 */
#include "MMath_Clip.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

#include <utility>

namespace
{

// What differs between the three CutFence forms.
struct CClipMode
{
	bool m_bMapping;   // texture-mapping form: no tolerance in the classification
	bool m_bBack;      // mapping form only: keep the back side
	int m_MaxInput;    // size of the per-plane distance store
};

// Clips the polygon in _pV by every plane in turn. The polygon alternates between the
// caller's arrays and the local buffers; the result is copied back into the caller's
// arrays. _ppTV holds three texture-coordinate sets (each may be null). _pbClipped
// may be null (the mapping form keeps no flag).
template <class T>
int ClipPolygon(TVector3<T>* _pV, int _nV, const TPlane3<T>* _pP, int _np, CVec2Dfp32** _ppTV, T _Epsilon,
	const CClipMode& _Mode, int* _pbClipped)
{
	// Reset before the early returns below, so the flag is defined on those paths too.
	if (_pbClipped)
		*_pbClipped = 0;
	if (_nV <= 0)
		return 0;
	// Tested ahead of the size and null checks, so without planes even a polygon above the input
	// limit comes back unchanged.
	if (_np <= 0)
		return _nV;
	// The distance store holds _Mode.m_MaxInput values; more input would overrun it.
	if (_nV > _Mode.m_MaxInput)
		ThrowError_static("CutFence", "Too many vertices.");
	if (!_pV || !_pP)
		ThrowError_static("CutFence", "Null vertex or plane array.");

	TVector3<T> lBufV[CUTFENCE_MAXVERTICES + 1];
	CVec2Dfp32 lBufTV[3][CUTFENCE_MAXVERTICES + 1];
	// Sized for the largest input limit; after the first cut the count is at most
	// CUTFENCE_MAXVERTICES.
	T lDist[CUTFENCE_MAXINPUT_FP4];

	TVector3<T>* pSrcV = _pV;
	TVector3<T>* pDstV = lBufV;
	CVec2Dfp32* pSrcTV[3];
	CVec2Dfp32* pDstTV[3];
	for (int s = 0; s < 3; s++)
	{
		pSrcTV[s] = _ppTV[s];
		pDstTV[s] = _ppTV[s] ? lBufTV[s] : nullptr;
	}

	int nV = _nV;
	for (int iPlane = 0; iPlane < _np; iPlane++)
	{
		const TPlane3<T>& Plane = _pP[iPlane];

		// Signed values: positive on the kept side.
		bool bOutside = false;
		bool bInside = false;
		for (int i = 0; i < nV; i++)
		{
			T s = Plane.n.Dot(pSrcV[i]) + Plane.d;
			// Plane distances are positive in front, so the forms that keep the back side negate
			// them and the code below needs only one case.
			if (!_Mode.m_bMapping || _Mode.m_bBack)
				s = -s;
			lDist[i] = s;
			if (_Mode.m_bMapping)
			{
				if (s < T(0))
					bOutside = true;
				else
					bInside = true;
			}
			else
			{
				if (s < -_Epsilon)
					bOutside = true;
				else if (s > _Epsilon)
					bInside = true;
			}
		}

		if (_Mode.m_bMapping)
		{
			// A vertex exactly on the plane counts as inside here, so a polygon lying in the plane
			// is kept.
			if (!bInside)
				return 0;
			if (!bOutside)
				continue;
		}
		else
		{
			// A polygon that exceeds the plane by no more than the tolerance passes whole and
			// leaves the flag alone.
			if (!bOutside)
				continue;
			// Set before the rejection test, so a polygon that vanishes entirely is also reported
			// as clipped.
			if (_pbClipped)
				*_pbClipped = 1;
			if (!bInside)
				return 0;
		}

		// Walk the edges (previous, current), starting with the closing edge.
		int nOut = 0;
		auto AddVertex = [&](const TVector3<T>& _v) -> int {
			if (nOut >= CUTFENCE_MAXVERTICES)
				ThrowError_static("CutFace", "Too many vertices.");
			pDstV[nOut] = _v;
			return nOut++;
		};
		// Starting at the last vertex makes each cut rotate the vertex order by one place, while
		// the winding stays the same.
		int iPrev = nV - 1;
		for (int iCur = 0; iCur < nV; iPrev = iCur, iCur++)
		{
			const T sPrev = lDist[iPrev];
			const T sCur = lDist[iCur];
			// Vertices within the tolerance band are kept as they are, and the crossing test below
			// adds no second point next to them.
			if (sPrev > -_Epsilon)
			{
				int iOut = AddVertex(pSrcV[iPrev]);
				for (int s = 0; s < 3; s++)
					if (pDstTV[s])
						pDstTV[s][iOut] = pSrcTV[s][iPrev];
			}
			if ((sPrev > _Epsilon && sCur < -_Epsilon) || (sPrev <= -_Epsilon && sCur > _Epsilon))
			{
				const TVector3<T> Edge = pSrcV[iCur] - pSrcV[iPrev];
				const T Den = Plane.n.Dot(Edge);
				// Den comes from the edge, not from the stored distances, so it may round to zero;
				// the edge then yields no point.
				if (Den != T(0))
				{
					// The unnegated distance is used in both terms, so the side kept does not
					// matter. With distances 3 and -1, Den is -4 and k = -3 / -4 = 0.75 of the way
					// to the current vertex.
					const T k = -(Plane.n.Dot(pSrcV[iPrev]) + Plane.d) / Den;
					int iOut = AddVertex(pSrcV[iPrev] + Edge * k);
					for (int s = 0; s < 3; s++)
						if (pDstTV[s])
						{
							const CVec2Dfp32& a = pSrcTV[s][iPrev];
							const CVec2Dfp32& b = pSrcTV[s][iCur];
							a.Lerp(b, fp32(k), pDstTV[s][iOut]);
						}
				}
			}
		}
		// After an earlier cut the caller's arrays may already hold an intermediate polygon, so
		// their contents mean nothing when 0 is returned.
		if (nOut < 3)
			return 0;

		// The output becomes the polygon for the next plane.
		nV = nOut;
		// Only planes that cut get here; skipped planes leave the buffers unswapped. Texture sets
		// must swap in step with the vertices, and an absent set stays null on both sides.
		std::swap(pSrcV, pDstV);
		for (int s = 0; s < 3; s++)
			std::swap(pSrcTV[s], pDstTV[s]);
	}

	// An odd number of cuts leaves the result in the local buffers, an even number leaves it in
	// the caller's arrays.
	if (pSrcV != _pV)
	{
		for (int i = 0; i < nV; i++)
			_pV[i] = pSrcV[i];
		for (int s = 0; s < 3; s++)
			if (_ppTV[s])
				for (int i = 0; i < nV; i++)
					_ppTV[s][i] = pSrcTV[s][i];
	}
	return nV;
}

} // namespace

int CutFence(CVec3Dfp32* _pV, int _nV, const CPlane3Dfp32* _pP, int _np, int& _bClipped)
{
	MRTC_ProfileScope Scope("CutFence");
	CVec2Dfp32* lpTV[3] = {nullptr, nullptr, nullptr};
	const CClipMode Mode = {false, false, CUTFENCE_MAXINPUT_FP4};
	return ClipPolygon<fp32>(_pV, _nV, _pP, _np, lpTV, 0.0001f, Mode, &_bClipped);
}

int CutFence(CVec3Dfp64* _pV, int _nV, const CPlane3Dfp64* _pP, int _np, int& _bClipped)
{
	MRTC_ProfileScope Scope("CutFence_fp8");
	CVec2Dfp32* lpTV[3] = {nullptr, nullptr, nullptr};
	const CClipMode Mode = {false, false, CUTFENCE_MAXINPUT};
	return ClipPolygon<fp64>(_pV, _nV, _pP, _np, lpTV, fp64(1e-7f), Mode, &_bClipped);
}

int CutFence(CVec3Dfp32* _pV, int _nV, const CPlane3Dfp32* _pP, int _np, bool _bBack, CVec2Dfp32* _pTV0,
	CVec2Dfp32* _pTV1, CVec2Dfp32* _pTV2)
{
	MRTC_ProfileScope Scope("CutFence_Mapping");
	CVec2Dfp32* lpTV[3] = {_pTV0, _pTV1, _pTV2};
	const CClipMode Mode = {true, _bBack, CUTFENCE_MAXINPUT};
	return ClipPolygon<fp32>(_pV, _nV, _pP, _np, lpTV, 0.0001f, Mode, nullptr);
}

// ---------------------------------------------------------------------------------
// Matrix interpolation
// ---------------------------------------------------------------------------------
namespace
{

// Writes a rotation and a translation as an affine matrix.
void SetAffine(const CQuatfp32& _Q, const CVec3Dfp32& _Pos, CMat4Dfp32& _Out)
{
	_Q.CreateMatrix3x3(_Out);
	_Out.k[0][3] = 0.0f;
	_Out.k[1][3] = 0.0f;
	_Out.k[2][3] = 0.0f;
	_Out.k[3][3] = 1.0f;
	_Out.SetRow(3, _Pos);
}

} // namespace

void MatrixLerp(const CMat4Dfp32& _A, const CMat4Dfp32& _B, fp32 _t, CMat4Dfp32& _Out)
{
	CQuatfp32 qA, qB, q;
	qA.CreateFromMatrix(_A);
	qB.CreateFromMatrix(_B);
	qA.Lerp(qB, _t, q);
	// Both translations are read before SetAffine writes, which is what allows _Out to be one of
	// the inputs.
	const CVec3Dfp32 Pos = _A.GetRow(3).Lerp(_B.GetRow(3), _t);
	SetAffine(q, Pos, _Out);
}

void MatrixSpline(const CMat4Dfp32& _M0, const CMat4Dfp32& _M1, const CMat4Dfp32& _M2, const CMat4Dfp32& _M3,
	fp32 _t, CMat4Dfp32& _Out)
{
	MRTC_ProfileScope Scope("MatrixSpline");
	CQuatfp32 lQ[4], q;
	lQ[0].CreateFromMatrix(_M0);
	lQ[1].CreateFromMatrix(_M1);
	lQ[2].CreateFromMatrix(_M2);
	lQ[3].CreateFromMatrix(_M3);
	QuaternionSpline(&lQ[0], &lQ[1], &lQ[2], &lQ[3], &q, _t, 1.0f, 1.0f, 1.0f, 1.0f, 1);

	CVec3Dfp32 lP[4], Pos;
	lP[0] = _M0.GetRow(3);
	lP[1] = _M1.GetRow(3);
	lP[2] = _M2.GetRow(3);
	lP[3] = _M3.GetRow(3);
	VectorSpline(&lP[0], &lP[1], &lP[2], &lP[3], &Pos, _t, 1.0f, 1.0f, 1.0f, 1.0f, 1);
	SetAffine(q, Pos, _Out);
}

void MatrixReflect(const CMat4Dfp32& _A, const CMat4Dfp32& _B, CMat4Dfp32& _Out)
{
	MRTC_ProfileScope Scope("MatrixReflect");
	const CVec3Dfp32 PosA = _A.GetRow(3);
	const CVec3Dfp32 d = _B.GetRow(3) - PosA;
	CVec3Dfp32 Row0 = _A.GetRow(0);
	CVec3Dfp32 Row1 = _A.GetRow(1);
	const fp32 s = d.Dot(Row0);
	CVec3Dfp32 v(d.x - s, d.y - s, d.z - s);
	v.Normalize();

	const CVec3Dfp32 Pos = PosA + v * (2.0f * v.Dot(d));
	Row0 -= v * (2.0f * Row0.Dot(v));
	Row1 -= v * (2.0f * Row1.Dot(v));
	// Row 0 keeps its mirrored direction and row 1 only fixes the plane. Row 2 is rebuilt by cross
	// product, not mirrored, so the result is a rotation without the handedness flip of a true
	// reflection.
	Row0.Normalize();
	CVec3Dfp32 Row2;
	Row0.CrossProduct(Row1, Row2);
	Row2.Normalize();
	// Both factors are unit length and perpendicular, so row 1 needs no normalising.
	Row2.CrossProduct(Row0, Row1);

	_Out.SetRow(0, Row0);
	_Out.SetRow(1, Row1);
	_Out.SetRow(2, Row2);
	_Out.SetRow(3, Pos);
}

// ---------------------------------------------------------------------------------
// Polygon areas
// ---------------------------------------------------------------------------------
namespace
{
// The fan sum over the polygon whose k-th vertex _Vertex(k) gives.
template <class T, class F>
T FanArea(int _nV, F _Vertex)
{
	// Returns before any vertex is fetched, so the arrays are not read for such counts.
	if (_nV < 3)
		return T(0);
	const TVector3<T> v0 = _Vertex(0);
	T Sum = T(0);
	for (int i = 1; i + 1 < _nV; i++)
	{
		TVector3<T> e1 = _Vertex(i) - v0, e2 = _Vertex(i + 1) - v0, c;
		e1.CrossProduct(e2, c);
		// Each length is twice a triangle's area, halved once at the end: a unit square gives 1 +
		// 1 = 2, then 1. Lengths carry no sign, so winding is irrelevant, but a concave outline
		// could count area twice.
		Sum += c.Length();
	}
	return Sum * T(0.5);
}
} // namespace

fp32 CalcPolygonArea(const CVec3Dfp32* _pV, int _nV)
{
	return FanArea<fp32>(_nV, [_pV](int _k) { return _pV[_k]; });
}

fp64 CalcPolygonArea(const CVec3Dfp64* _pV, int _nV)
{
	return FanArea<fp64>(_nV, [_pV](int _k) { return _pV[_k]; });
}

fp32 CalcPolygonArea(const CVec3Dfp32* _pV, const uint32* _piV, int _nV)
{
	return FanArea<fp32>(_nV, [_pV, _piV](int _k) { return _pV[_piV[_k]]; });
}

fp64 CalcPolygonArea(const CVec3Dfp64* _pV, const uint32* _piV, int _nV)
{
	return FanArea<fp64>(_nV, [_pV, _piV](int _k) { return _pV[_piV[_k]]; });
}
