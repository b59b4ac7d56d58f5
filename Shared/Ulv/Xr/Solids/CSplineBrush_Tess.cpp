// CSplineBrush: tessellation. Every edge has a tessellation, a fractional number of
// segments chosen from its chord length and its bend: fixed by its override, between
// the far and the near estimate at a global level, or from the distance to the eye.
// The adaptive tessellator samples each side of a face at its own edge's tessellation,
// so faces sharing an edge produce the same boundary vertices.
#include "CSplineBrush.h"
#include "CSplineBrush_FaceEval.h"

#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MXR_VBManager.h"

#include <algorithm>
#include <cmath>

namespace
{
// sqrt(0.7) as the far estimate's blend, computed from the float 0.7.
const fp32 s_TessBlend = fp32(std::sqrt(0.699999988));

// Round to nearest (ties to even) into an int; not-a-number gives 0 and the result is
// held within +-65536 so grid sizes and their products stay in range.
int RoundToInt(fp32 _x)
{
	if (!(_x == _x))
		return 0;
	_x = std::min(65536.0f, std::max(-65536.0f, _x));
	return int(std::nearbyint(_x));
}

// min(max(y, 0), 15) + 1 as (|y| - |y - 15| + 15) / 2 + 1; not-a-number gives 16.
fp32 ClampTess16(fp32 _y)
{
	if (!(_y == _y))
		return 16.0f;
	return (std::fabs(_y) - std::fabs(_y - 15.0f) + 15.0f) * 0.5f + 1.0f;
}
} // namespace

// ---------------------------------------------------------------------------------
// Edge estimates
// ---------------------------------------------------------------------------------
fp32 CSplineBrush_Edge::GetTessFar() const
{
	if (m_TessOverride > 0)
		return fp32(m_TessOverride);
	const fp32 D = std::max(5.0f, 12.0f - m_Length * 1.5f * 0.0078125f);
	const fp32 d = m_Bend / D;
	const fp32 e = d + (m_Bend * 0.011111111f - d) * s_TessBlend;
	if (e < 1.0f)
		return 1.0f;
	if (!(e < 8.0f))
		return 8.0f;
	return e;
}

fp32 CSplineBrush_Edge::GetTessNear() const
{
	if (m_TessOverride > 0)
		return fp32(m_TessOverride);
	const fp32 D = std::max(5.0f, 12.0f - m_Length * 1.5f * 0.0078125f);
	return ClampTess16(m_Bend / D - 1.0f);
}

fp32 CSplineBrush::GetEdgeTessForEye(int _iEdge, const CVec3Dfp32& _Eye) const
{
	const CSplineBrush_Edge& Edge = m_lEdges[_iEdge];
	if (Edge.m_TessOverride > 0)
		return fp32(Edge.m_TessOverride);
	const fp32 D = std::max(5.0f, 12.0f - Edge.m_Length * 0.0078125f);
	const fp32 g = Edge.m_Bend / D;
	const fp32 h = Edge.m_Length * 1.5f;
	const fp32 r = CVec3Dfp32::DistanceToSegment(_Eye, m_lVertices[Edge.m_iVertices[0]], m_lVertices[Edge.m_iVertices[1]]) - 32.0f;
	const fp32 m = std::max(h, r);
	// Within reach of the edge (m = h) the blend is 0: the near estimate. A point edge
	// seen from within 32 units has h = m = 0 and is near as well.
	const fp32 Blend = (m > 0.0f) ? 1.0f - h / m : 0.0f;
	return ClampTess16(g + Blend * (Edge.m_Bend * 0.011111111f - g) - 1.0f);
}

// ---------------------------------------------------------------------------------
// Brush tessellation state
// ---------------------------------------------------------------------------------
fp32 CSplineBrush::InitMinTessDistance()
{
	fp32 MaxLen = 0.0f;
	for (int e = 0; e < m_lEdges.Len(); e++)
		MaxLen = std::max(MaxLen, m_lEdges[e].m_Length);
	m_MinTessDistance = 32.0f + MaxLen * 1.5f * 3.3333333f;
	return m_MinTessDistance;
}

void CSplineBrush::CreateFaceMeshes()
{
	const int nEdges = m_lEdges.Len();
	m_lEdgeTess.SetLen(nEdges);
	for (int e = 0; e < nEdges; e++)
		m_lEdgeTess[e] = m_lEdges[e].GetTessFar();
}

namespace
{
void FillTessMin(const TList_Vector<CSplineBrush_Edge>& _lEdges, TThinArray<fp32>& _lMin)
{
	const int nEdges = _lEdges.Len();
	if (_lMin.Len() == nEdges)
		return;
	_lMin.SetLen(nEdges);
	for (int e = 0; e < nEdges; e++)
		_lMin[e] = _lEdges[e].GetTessFar();
}
} // namespace

void CSplineBrush::ResetEdgeTess()
{
	FillTessMin(m_lEdges, m_lEdgeTessMin);
	CreateFaceMeshes();
}

void CSplineBrush::SetTessLevel(fp32 _Level)
{
	FillTessMin(m_lEdges, m_lEdgeTessMin);
	const int nEdges = m_lEdges.Len();
	m_lEdgeTess.SetLen(nEdges);
	for (int e = 0; e < nEdges; e++)
	{
		const CSplineBrush_Edge& Edge = m_lEdges[e];
		const fp32 Value = (Edge.m_TessOverride > 0) ? fp32(Edge.m_TessOverride) : Edge.GetTessLevel(_Level);
		const fp32 Min = m_lEdgeTessMin[e];
		m_lEdgeTess[e] = (Value - Min < 0.001f) ? Min : Value;
	}
}

bool CSplineBrush::UpdateEdgeTess(const CVec3Dfp32& _Eye)
{
	if (_Eye.Distance(m_BoundPos) - m_BoundRadius > m_MinTessDistance)
		return true;
	FillTessMin(m_lEdges, m_lEdgeTessMin);
	const int nEdges = m_lEdges.Len();
	const int nOld = m_lEdgeTess.Len();
	m_lEdgeTess.SetLen(nEdges);
	// Elements the resize added start at the far estimate.
	for (int e = nOld; e < nEdges; e++)
		m_lEdgeTess[e] = m_lEdgeTessMin[e];
	bool bResult = true;
	for (int e = 0; e < nEdges; e++)
	{
		const CSplineBrush_Edge& Edge = m_lEdges[e];
		bool bVisible = false;
		for (int i = 0; i < 2; i++)
			if (Edge.m_iFaces[i] >= 0 && (m_lFaces[Edge.m_iFaces[i]].m_Flags & SPLINEBRUSH_FACE_VISIBLE))
				bVisible = true;
		if (!bVisible)
			continue;
		const fp32 Value = GetEdgeTessForEye(e, _Eye);
		const fp32 Min = m_lEdgeTessMin[e];
		if (Value - Min < 0.001f)
			m_lEdgeTess[e] = Min;
		else
		{
			m_lEdgeTess[e] = Value;
			bResult = false;
		}
	}
	return bResult;
}

// ---------------------------------------------------------------------------------
// Grids
// ---------------------------------------------------------------------------------
void CSplineBrush::GetTessGrid(int _iFace, int& _nS, int& _nT) const
{
	const CSplineBrush_Face& Face = m_lFaces[_iFace];
	fp32 Tess[4];
	for (int k = 0; k < 4; k++)
		Tess[k] = m_lEdgeTess[int(m_liEdges[int(Face.m_iEdges) + k] & SPLINEBRUSH_EDGE_INDEXMASK)];
	_nS = RoundToInt(std::max(Tess[0], Tess[2]) - 0.001f - 0.5f) + 2;
	_nT = RoundToInt(std::max(Tess[1], Tess[3]) - 0.001f - 0.5f) + 2;
	if (_nS < 1 || _nT < 1)
		_nS = _nT = 0;
}

void CSplineBrush::GetTessSize(int _iFace, int& _nV, int& _nI, int _Capacity) const
{
	int nS, nT;
	GetTessSize(_iFace, _nV, _nI, nS, nT, _Capacity);
}

void CSplineBrush::GetTessSize(int _iFace, int& _nV, int& _nI, int& _nS, int& _nT, int _Capacity) const
{
	GetTessGrid(_iFace, _nS, _nT);
	if (int64(_nS) * int64(_nT) > int64(_Capacity))
		_nS = _nT = 0;
	_nV = _nS * _nT;
	_nI = (_nS > 0) ? (_nS - 1) * (_nT + 1) * 2 : 0;
}

namespace
{
// One side's samples. The side parameter p of sample q is min(1, q / tess), or with the
// flip bit max(0, 1 - (n - 1 - q) / tess). The edge parameter is p or 1 - p by the
// walking direction; it is computed from the same quotient both faces of a shared edge
// form, so their boundary vertices come out bit for bit alike.
class CSideSampler
{
public:
	const CSplineBrush_Edge* m_pEdge;
	CVec3Dfp32 m_V0, m_V1; // the edge's own end vertices (parameters 0 and 1)
	fp32 m_Tess;
	int m_n;
	bool m_bFlip;
	bool m_bParamReversed; // edge parameter = 1 - side parameter

	void Sample(int _q, fp32& _p, CVec3Dfp32& _Pos) const
	{
		const fp32 a = fp32(m_bFlip ? (m_n - 1 - _q) : _q) / m_Tess;
		const fp32 Near = std::min(1.0f, a);        // min(1, a)
		const fp32 Far = std::max(0.0f, 1.0f - a);  // max(0, 1 - a)
		_p = m_bFlip ? Far : Near;
		const fp32 u = (m_bFlip != m_bParamReversed) ? Far : Near;
		// At its ends the side is its end vertex itself, so every face meeting at a
		// corner (through whichever edge) puts the same bits there.
		if (u == 0.0f || u == 1.0f)
		{
			_Pos = (u == 0.0f) ? m_V0 : m_V1;
			return;
		}
		CVec3Dfp32 E;
		m_pEdge->Eval(u, E);
		const fp32 w = 1.0f - u;
		for (int i = 0; i < 3; i++)
			_Pos.k[i] = 0.5f * ((m_V0.k[i] * w + m_V1.k[i] * u) + E.k[i]);
	}
	fp32 Param(int _q) const
	{
		const fp32 a = fp32(m_bFlip ? (m_n - 1 - _q) : _q) / m_Tess;
		return m_bFlip ? std::max(0.0f, 1.0f - a) : std::min(1.0f, a);
	}
};
} // namespace

CVec3Dfp32* CSplineBrush::Tesselate(int _iFace, int _MaxV, CVec3Dfp32* _pV, CVec2Dfp32* _pST, int _MaxST, int& _nS,
	int& _nT, CXR_VBManager* _pVBM) const
{
	if (!_pST)
		ThrowError("Tesselate", "pSTArray == NULL");
	int nS, nT;
	GetTessGrid(_iFace, nS, nT);
	_nS = _nT = 0;
	if (nS < 1 || nT < 1)
		return nullptr;
	if (!_pV && !_pVBM)
		ThrowError("Tesselate", "No vertex array or VB-manager.");
	const int64 nGrid = int64(nS) * int64(nT);
	// Both arrays must hold the grid (the frame heap's array is made to size); the
	// line names the capacity that fails.
	const bool bVTooSmall = _pV && nGrid > _MaxV;
	if (bVTooSmall || nGrid > _MaxST)
	{
		const int Capacity = bVTooSmall ? _MaxV : _MaxST;
		ConsoleWrite(CStr("(CSplineBrush::Tesselate) Vertex buffer too small %dx%d = %d > %d", nS, nT, int(nGrid), Capacity));
		return nullptr;
	}
	if (!_pV && !(_pV = _pVBM->Alloc_V3(int(nGrid))))
		return nullptr;

	const CSplineBrush_FaceEval Eval(*this, _iFace);
	const bool bFlipS = (Eval.m_Entry[0] & SPLINEBRUSH_EDGE_TESSFLIP) != 0;
	const bool bFlipT = (Eval.m_Entry[1] & SPLINEBRUSH_EDGE_TESSFLIP) != 0;
	CSideSampler Side[4];
	for (int k = 0; k < 4; k++)
	{
		CSideSampler& S = Side[k];
		S.m_pEdge = Eval.m_pE[k];
		S.m_V0 = m_lVertices[S.m_pEdge->m_iVertices[0]];
		S.m_V1 = m_lVertices[S.m_pEdge->m_iVertices[1]];
		S.m_Tess = m_lEdgeTess[int(Eval.m_Entry[k] & SPLINEBRUSH_EDGE_INDEXMASK)];
		S.m_n = (k == 0 || k == 2) ? nS : nT;
		S.m_bFlip = (k == 0 || k == 2) ? bFlipS : bFlipT;
		// Sides 0 and 1 run with their edge's parameter, sides 2 and 3 against it.
		S.m_bParamReversed = ((k >= 2) != Eval.m_bRev[k]);
	}

	for (int i = 0; i < nS; i++)
	{
		const fp32 s0 = Side[0].Param(i), s2 = Side[2].Param(i);
		for (int j = 0; j < nT; j++)
		{
			const int iV = i * nT + j;
			fp32 p;
			if (j == 0)
			{
				Side[0].Sample(i, p, _pV[iV]);
				_pST[iV] = CVec2Dfp32(p, 0.0f);
			}
			else if (j == nT - 1)
			{
				Side[2].Sample(i, p, _pV[iV]);
				_pST[iV] = CVec2Dfp32(p, 1.0f);
			}
			else if (i == 0)
			{
				Side[3].Sample(j, p, _pV[iV]);
				_pST[iV] = CVec2Dfp32(0.0f, p);
			}
			else if (i == nS - 1)
			{
				Side[1].Sample(j, p, _pV[iV]);
				_pST[iV] = CVec2Dfp32(1.0f, p);
			}
			else
			{
				// Where the line (s0, 0)-(s2, 1) crosses the line (0, t3)-(1, t1).
				const fp32 t3 = Side[3].Param(j), t1 = Side[1].Param(j);
				const fp32 ds = s2 - s0, dt = t1 - t3;
				const fp32 s = (s0 + t3 * ds) / (1.0f - dt * ds);
				const fp32 t = t3 + s * dt;
				Eval.Eval(s, t, _pV[iV]);
				_pST[iV] = CVec2Dfp32(s, t);
			}
		}
	}
	_nS = nS;
	_nT = nT;
	return _pV;
}

void CSplineBrush::Tesselate_2(
	int _iFace, fp32 _nS, fp32 _nT, fp32 _ds, fp32 _dt, CVec3Dfp32* _pV, CVec2Dfp32* _pST) const
{
	const CSplineBrush_FaceEval Eval(*this, _iFace);
	// Rows hold as many points as the inner loop makes.
	int nTi = 0;
	while (fp32(nTi) < _nT)
		nTi++;
	fp32 s = 0.0f;
	for (int i = 0; fp32(i) < _nS; i++)
	{
		fp32 t = 0.0f;
		for (int j = 0; j < nTi; j++)
		{
			const int iV = i * nTi + j;
			Eval.Eval(s, t, _pV[iV]);
			if (_pST)
				_pST[iV] = CVec2Dfp32(s, t);
			t = std::min(1.0f, t + _dt);
		}
		s = std::min(1.0f, s + _ds);
	}
}

void CSplineBrush::Tesselate_3(
	fp32 _ls, fp32 _lt, int _iFace, CVec3Dfp32* _pV, CVec2Dfp32* _pST, int _MaxV, int& _nS, int& _nT) const
{
	const CSplineBrush_Face& Face = m_lFaces[_iFace];
	if (Face.m_nEdges != 4)
		return;
	const CSplineBrush_FaceEval Eval(*this, _iFace);
	const fp32 LS = std::max(Eval.m_pE[0]->m_Length, Eval.m_pE[2]->m_Length);
	const fp32 LT = std::max(Eval.m_pE[1]->m_Length, Eval.m_pE[3]->m_Length);
	int nS = RoundToInt(LS / _ls - 0.001f - 0.5f) + 1;
	int nT = RoundToInt(LT / _lt - 0.001f - 0.5f) + 1;
	fp32 ds = _ls / LS, dt = _lt / LT;
	if (Face_IsSStraight(_iFace))
		nS = 1, ds = 1.0f;
	if (Face_IsTStraight(_iFace))
		nT = 1, dt = 1.0f;
	nS = std::max(nS, 1) + 1;
	nT = std::max(nT, 1) + 1;
	if (int64(_MaxV) < 2 * int64(nS) * int64(nT))
	{
		const int x = _MaxV / 2;
		nS = std::max(1, int(std::sqrt(fp64(x))));
		nT = x / nS;
		ds = (nS > 1) ? 1.0f / fp32(nS - 1) : 1.0f;
		dt = (nT > 1) ? 1.0f / fp32(nT - 1) : 1.0f;
	}
	if (int64(_MaxV) < 2 * int64(nS) * int64(nT) || nT < 1)
	{
		_nS = _nT = 0;
		return;
	}
	_nS = nS;
	_nT = nT;
	Tesselate_2(_iFace, fp32(nS), fp32(nT), ds, dt, _pV, _pST);
}
