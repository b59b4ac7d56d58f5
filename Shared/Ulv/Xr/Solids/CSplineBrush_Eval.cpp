// CSplineBrush: edge and face evaluation (points, derivatives, normals, tangent frames,
// sizes, straightness, planarity, outlines and region bounds).
#include "CSplineBrush.h"
#include "CSplineBrush_FaceEval.h"

#include <cfloat>
#include <cmath>

// ---------------------------------------------------------------------------------
// Hermite form of an edge
// ---------------------------------------------------------------------------------
void CSplineBrush_Edge::SetHermite(
	const CVec3Dfp32& _P0, const CVec3Dfp32& _P1, const CVec3Dfp32& _H0, const CVec3Dfp32& _H1)
{
	const CVec3Dfp32 D = _P1 - _P0;
	CVec3Dfp32 k = D, h0 = _H0, h1 = _H1;
	CSplineBrush_FaceEval::NormalizeOrZero(k);
	CSplineBrush_FaceEval::NormalizeOrZero(h0);
	CSplineBrush_FaceEval::NormalizeOrZero(h1);
	CVec3Dfp32 c0, c1;
	k.CrossProduct(h0, c0);
	k.CrossProduct(h1, c1);
	// For unit vectors the cross product's length is the sine of their angle, so 0.05 allows each
	// handle about 3 degrees off the chord's line. A zero handle or chord passes too. GetHermite
	// later returns both handles of such an edge as 2D, whatever their length was.
	if (c0.Length() < 0.05f && c1.Length() < 0.05f)
	{
		// Both handles run along the chord: a straight line.
		SetCoefficients(_P0, D, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
		return;
	}
	// A handle is the curve's end derivative plus the chord D, so T0 and T1 are the derivatives at
	// parameters 0 and 1. A2 takes what is left so that the four coefficients sum to _P1. With T0
	// = T1 = D, both A2 and A3 vanish.
	const CVec3Dfp32 T0 = _H0 - D;
	const CVec3Dfp32 T1 = _H1 - D;
	const CVec3Dfp32 A0 = _P0;
	const CVec3Dfp32 A1 = T0;
	const CVec3Dfp32 A3 = T0 + T1 - D * 2.0f;
	const CVec3Dfp32 A2 = _P1 - A0 - A1 - A3;
	SetCoefficients(A0, A1, A2, A3);
}

void CSplineBrush_Edge::GetHermite(CVec3Dfp32& _P0, CVec3Dfp32& _P1, CVec3Dfp32& _H0, CVec3Dfp32& _H1) const
{
	const CVec3Dfp32* A = m_Coeff;
	_P0 = A[0];
	_P1 = A[0] + A[1] + A[2] + A[3];
	const CVec3Dfp32 D = _P1 - _P0;
	// Undoes SetHermite for a curved edge: the derivatives at 0 and 1, each with the chord added
	// back.
	_H0 = A[1] + D;
	_H1 = A[1] + A[2] * 2.0f + A[3] * 3.0f + D;
}

// ---------------------------------------------------------------------------------
// Face evaluation
// ---------------------------------------------------------------------------------
const CSplineBrush_Edge& CSplineBrush::Face_GetEdge(int _iFace, int _iSide) const
{
	const CSplineBrush_Face& Face = m_lFaces[_iFace];
	// The entry also carries the reversed flag, so it must be masked before it can index m_lEdges.
	// The result does not tell the direction.
	return m_lEdges[int(m_liEdges[int(Face.m_iEdges) + _iSide] & SPLINEBRUSH_EDGE_INDEXMASK)];
}

void CSplineBrush::Face_EvalXYZ(int _iFace, fp32 _s, fp32 _t, CVec3Dfp32& _Out) const
{
	CSplineBrush_FaceEval(*this, _iFace).Eval(_s, _t, _Out);
}

CVec3Dfp32 CSplineBrush::Face_EvalXYZ(int _iFace, fp32 _s, fp32 _t) const
{
	CVec3Dfp32 p;
	CSplineBrush_FaceEval(*this, _iFace).Eval(_s, _t, p);
	return p;
}

void CSplineBrush::Face_EvalDerivatives(int _iFace, fp32 _s, fp32 _t, CVec3Dfp32& _dS, CVec3Dfp32& _dT) const
{
	// Both vectors are twice the true partial derivatives, since the evaluator leaves out the
	// surface's factor 0.5.
	CSplineBrush_FaceEval(*this, _iFace).EvalDerivatives(_s, _t, _dS, _dT);
}

CVec3Dfp32 CSplineBrush::Face_EvalNormal(int _iFace, fp32 _s, fp32 _t) const
{
	CVec3Dfp32 N;
	CSplineBrush_FaceEval(*this, _iFace).EvalNormal(_s, _t, N, true);
	return N;
}

void CSplineBrush::Face_EvalNormals(
	int _iFace, int _n, const CVec2Dfp32* _pST, CVec3Dfp32* _pN, bool _bNormalize) const
{
	const CSplineBrush_FaceEval Eval(*this, _iFace);
	for (int i = 0; i < _n; i++)
		Eval.EvalNormal(_pST[i].x, _pST[i].y, _pN[i], _bNormalize);
}

void CSplineBrush::Face_EvalTangentSpace(
	int _iFace, fp32 _s, fp32 _t, CVec3Dfp32& _N, CVec3Dfp32& _TgU, CVec3Dfp32& _TgV) const
{
	const CSplineBrush_FaceEval Eval(*this, _iFace);
	const CSplineBrush_Face& Face = m_lFaces[_iFace];
	Eval.EvalNormal(_s, _t, _N, true);
	CVec3Dfp32 P0, Ps, Pt;
	Eval.Eval(_s, _t, P0);
	// Position and texture coordinates must be sampled at the same steps, as only their ratio
	// counts below. Params does not clamp, so s = 1 samples at 1.01.
	Eval.Eval(_s + 0.01f, _t, Ps);
	Eval.Eval(_s, _t + 0.01f, Pt);
	const CVec2Dfp32 c0 = Face.CalcTVertex(_s, _t, P0);
	const CVec2Dfp32 cs = Face.CalcTVertex(_s + 0.01f, _t, Ps);
	const CVec2Dfp32 ct = Face.CalcTVertex(_s, _t + 0.01f, Pt);

	// A maps texture steps to parameter steps, B parameter steps to space: rows of
	// inverse(A) B are the space directions of one texture unit along u and v.
	CMat4Dfp32 A, B;
	A.Unit();
	B.Unit();
	A.k[0][0] = cs.x - c0.x;
	A.k[0][1] = cs.y - c0.y;
	A.k[0][2] = 0.0f;
	A.k[1][0] = ct.x - c0.x;
	A.k[1][1] = ct.y - c0.y;
	A.k[1][2] = 0.0f;
	B.SetRow(0, Ps - P0);
	B.SetRow(1, Pt - P0);
	B.SetRow(2, _N);
	B.k[0][3] = B.k[1][3] = B.k[2][3] = 0.0f;
	CMat4Dfp32 AInv, R;
	A.Inverse(AInv); // a singular A gives the identity, so R = B
	// With u = 2s and v = 4t, A's upper rows are (0.02, 0) and (0, 0.04), so _TgU is (Ps - P0) /
	// 0.02 before normalizing. Mapping type 3 makes A singular, and the tangents then follow s and
	// t.
	AInv.Multiply(B, R);
	_TgU = R.GetRow(0);
	_TgV = R.GetRow(1);
	CSplineBrush_FaceEval::NormalizeOrZero(_TgU);
	CSplineBrush_FaceEval::NormalizeOrZero(_TgV);
}

void CSplineBrush::Face_EvalTangentSpaces(int _iFace, int _n, const CVec2Dfp32* _pST, CVec3Dfp32* _pN,
	CVec3Dfp32* _pTgU, CVec3Dfp32* _pTgV) const
{
	for (int i = 0; i < _n; i++)
		Face_EvalTangentSpace(_iFace, _pST[i].x, _pST[i].y, _pN[i], _pTgU[i], _pTgV[i]);
}

CVec2Dfp32 CSplineBrush::Face_GetSize(int _iFace) const
{
	const CSplineBrush_FaceEval Eval(*this, _iFace);
	return CVec2Dfp32((Eval.m_pE[0]->GetLength(20) + Eval.m_pE[2]->GetLength(20)) * 0.5f,
		(Eval.m_pE[1]->GetLength(20) + Eval.m_pE[3]->GetLength(20)) * 0.5f);
}

namespace
{
bool IsA2Small(const CSplineBrush_Edge& _Edge)
{
	const CVec3Dfp32& A2 = _Edge.m_Coeff[2];
	// A not-a-number component fails the comparison and counts as bent. An edge that SetHermite
	// made straight has A2 = 0.
	return std::fabs(A2.x) < 0.001f && std::fabs(A2.y) < 0.001f && std::fabs(A2.z) < 0.001f;
}
} // namespace

bool CSplineBrush::Face_IsSStraight(int _iFace) const
{
	const CSplineBrush_FaceEval Eval(*this, _iFace);
	return IsA2Small(*Eval.m_pE[0]) && IsA2Small(*Eval.m_pE[2]);
}

bool CSplineBrush::Face_IsTStraight(int _iFace) const
{
	const CSplineBrush_FaceEval Eval(*this, _iFace);
	return IsA2Small(*Eval.m_pE[1]) && IsA2Small(*Eval.m_pE[3]);
}

// A side starts at its edge's vertex 0, or at vertex 1 when reversed, so corners 0 to 3 belong to
// (s, t) = (0, 0), (1, 0), (1, 1) and (0, 1).
const CVec3Dfp32& CSplineBrush::Face_GetCorner(int _iFace, int _iSide) const
{
	const CSplineBrush_Face& Face = m_lFaces[_iFace];
	const uint32 Entry = m_liEdges[int(Face.m_iEdges) + _iSide];
	const CSplineBrush_Edge& Edge = m_lEdges[int(Entry & SPLINEBRUSH_EDGE_INDEXMASK)];
	return m_lVertices[Edge.m_iVertices[(Entry & SPLINEBRUSH_EDGE_REVERSED) ? 1 : 0]];
}

bool CSplineBrush::Face_IsPlanar(int _iFace, CPlane3Dfp32& _Plane) const
{
	const CVec3Dfp32 C0 = Face_GetCorner(_iFace, 0);
	const CVec3Dfp32 C1 = Face_GetCorner(_iFace, 1);
	const CVec3Dfp32 C2 = Face_GetCorner(_iFace, 2);
	const CVec3Dfp32 C3 = Face_GetCorner(_iFace, 3);
	// _Plane is written even when the answer is false. The negated comparisons below make
	// not-a-number fail. Edges may bend within the plane, as only the part of A2 along the normal
	// is tested.
	_Plane.Create(C0, C1, C2);
	if (!(std::fabs(_Plane.Distance(C3)) <= 0.001f))
		return false;
	for (int k = 0; k < 4; k++)
		if (!(std::fabs(_Plane.n.Dot(Face_GetEdge(_iFace, k).m_Coeff[2])) <= 0.001f))
			return false;
	return true;
}

int CSplineBrush::Face_GetOutline(int _iFace, int _Max, CVec3Dfp32* _pV) const
{
	// Each side gets k points and omits its end corner, which the next side starts with. _Max = 10
	// gives k = 2, so 8 points are written and the last two slots stay untouched.
	const int k = _Max / 4;
	if (k <= 0)
		return 0;
	const CSplineBrush_FaceEval Eval(*this, _iFace);
	for (int i = 0; i < k; i++)
	{
		const fp32 a = fp32(i) / fp32(k);
		Eval.Eval(a, 0.0f, _pV[i]);
		Eval.Eval(1.0f, a, _pV[k + i]);
		Eval.Eval(1.0f - a, 1.0f, _pV[2 * k + i]);
		Eval.Eval(0.0f, 1.0f - a, _pV[3 * k + i]);
	}
	return 4 * k;
}

void CSplineBrush::Face_GetRegionBound(int _iFace, int _ns, int _nt, fp32 _s0, fp32 _t0, fp32 _ds, fp32 _dt,
	CVec3Dfp32& _Min, CVec3Dfp32& _Max) const
{
	const CSplineBrush_FaceEval Eval(*this, _iFace);
	// Starts inside out so that the first sample sets it; without samples it is returned that way.
	// Only the samples are bounded, and the surface may bulge past them.
	CBox3Dfp32 Box(CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX), CVec3Dfp32(-FLT_MAX, -FLT_MAX, -FLT_MAX));
	for (int i = 0; i < _ns; i++)
		for (int j = 0; j < _nt; j++)
		{
			CVec3Dfp32 p;
			Eval.Eval(_s0 + fp32(i) * _ds, _t0 + fp32(j) * _dt, p);
			Box.Expand(p);
		}
	_Min = Box.m_Min;
	_Max = Box.m_Max;
}
