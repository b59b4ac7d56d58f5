// The face evaluator the spline-brush code shares: the four edges of one face fetched
// once (range-checked), then points and derivatives of
//   P(s, t) = 0.5 [(1 - t) E0(s0) + t E2(s2) + s E1(t1) + (1 - s) E3(t3)]
// without further look-ups, so per-vertex loops cost four cubic evaluations a point.
#ifndef CSPLINEBRUSH_FACEEVAL_H
#define CSPLINEBRUSH_FACEEVAL_H

#include "CSplineBrush.h"

#include <cmath>

class CSplineBrush_FaceEval
{
public:
	const CSplineBrush_Edge* m_pE[4];
	uint32 m_Entry[4];
	bool m_bRev[4];

	// The face, its four entries and their edges are checked once against the lists'
	// lengths; anything out of range goes through the list's own range error.
	CSplineBrush_FaceEval(const CSplineBrush& _Brush, int _iFace)
	{
		const int nFaces = _Brush.m_lFaces.Len();
		const CSplineBrush_Face& Face =
			(_iFace >= 0 && _iFace < nFaces) ? _Brush.m_lFaces.GetBasePtr()[_iFace] : _Brush.m_lFaces[_iFace];
		const int64 iFirst = Face.m_iEdges;
		const bool bEntriesIn = iFirst + 4 <= int64(_Brush.m_liEdges.Len());
		const uint32* pEntries = _Brush.m_liEdges.GetBasePtr();
		const CSplineBrush_Edge* pEdges = _Brush.m_lEdges.GetBasePtr();
		const uint32 nEdges = uint32(_Brush.m_lEdges.Len());
		for (int k = 0; k < 4; k++)
		{
			m_Entry[k] = bEntriesIn ? pEntries[iFirst + k] : _Brush.m_liEdges[int(iFirst) + k];
			const uint32 iEdge = m_Entry[k] & SPLINEBRUSH_EDGE_INDEXMASK;
			m_pE[k] = (iEdge < nEdges) ? &pEdges[iEdge] : &_Brush.m_lEdges[int(iEdge)];
			m_bRev[k] = (m_Entry[k] & SPLINEBRUSH_EDGE_REVERSED) != 0;
		}
	}

	// The edge parameters of the four sides at (s, t).
	void Params(fp32 _s, fp32 _t, fp32* _pU) const
	{
		_pU[0] = m_bRev[0] ? 1.0f - _s : _s;
		_pU[1] = m_bRev[1] ? 1.0f - _t : _t;
		_pU[2] = m_bRev[2] ? _s : 1.0f - _s;
		_pU[3] = m_bRev[3] ? _t : 1.0f - _t;
	}

	void Eval(fp32 _s, fp32 _t, CVec3Dfp32& _Out) const
	{
		fp32 u[4];
		Params(_s, _t, u);
		CVec3Dfp32 p0, p1, p2, p3;
		m_pE[0]->Eval(u[0], p0);
		m_pE[1]->Eval(u[1], p1);
		m_pE[2]->Eval(u[2], p2);
		m_pE[3]->Eval(u[3], p3);
		const fp32 w0 = 0.5f * (1.0f - _t), w2 = 0.5f * _t, w1 = 0.5f * _s, w3 = 0.5f * (1.0f - _s);
		for (int i = 0; i < 3; i++)
			_Out.k[i] = w0 * p0.k[i] + w2 * p2.k[i] + w1 * p1.k[i] + w3 * p3.k[i];
	}

	// dS = 2 dP/ds, dT = 2 dP/dt.
	void EvalDerivatives(fp32 _s, fp32 _t, CVec3Dfp32& _dS, CVec3Dfp32& _dT) const
	{
		fp32 u[4];
		Params(_s, _t, u);
		CVec3Dfp32 p[4], d[4];
		for (int k = 0; k < 4; k++)
		{
			m_pE[k]->Eval(u[k], p[k]);
			m_pE[k]->EvalDerivative(u[k], d[k]);
		}
		// The sign of each edge parameter's change with s or t.
		const fp32 sg0 = m_bRev[0] ? -1.0f : 1.0f, sg2 = m_bRev[2] ? 1.0f : -1.0f;
		const fp32 sg1 = m_bRev[1] ? -1.0f : 1.0f, sg3 = m_bRev[3] ? 1.0f : -1.0f;
		const fp32 a0 = (1.0f - _t) * sg0, a2 = _t * sg2, b1 = _s * sg1, b3 = (1.0f - _s) * sg3;
		for (int i = 0; i < 3; i++)
		{
			_dS.k[i] = a0 * d[0].k[i] + a2 * d[2].k[i] + p[1].k[i] - p[3].k[i];
			_dT.k[i] = b1 * d[1].k[i] + b3 * d[3].k[i] - p[0].k[i] + p[2].k[i];
		}
	}

	// dS x dT, normalized when asked; a zero or non-finite result gives (0, 0, 0).
	void EvalNormal(fp32 _s, fp32 _t, CVec3Dfp32& _N, bool _bNormalize) const
	{
		CVec3Dfp32 dS, dT;
		EvalDerivatives(_s, _t, dS, dT);
		dS.CrossProduct(dT, _N);
		if (_bNormalize)
			NormalizeOrZero(_N);
		else if (!(std::isfinite(_N.x) && std::isfinite(_N.y) && std::isfinite(_N.z)))
			_N = CVec3Dfp32(0, 0, 0);
	}

	// Unit length, or (0, 0, 0) for a zero, tiny or non-finite vector.
	static void NormalizeOrZero(CVec3Dfp32& _v)
	{
		const fp32 Len = _v.Length();
		// Also false for not-a-number and infinity.
		if (!(Len > 1e-30f && Len <= 3.4028235e38f))
		{
			_v = CVec3Dfp32(0, 0, 0);
			return;
		}
		_v *= 1.0f / Len;
	}
};

#endif
