// Convex polygon clippers. Both work on two stack buffers of 32 vertices and write the
// caller's array only once the whole plane list has been applied, so a polygon that
// grows past the limit raises before anything is written.
#include "WBSPCutFace.h"

#include "MRTC_Exception.h"

namespace
{
const fp32 CUTFACE_EPSILON = 0.01f;

enum
{
	CUTFACE_BUFFER = BSP_CUTFACE_MAXVERTICES + 1,
	CUTFACE_MAXATTR = 3
};

struct CCutPolygon
{
	CVec3Dfp32 m_V[CUTFACE_BUFFER];
	CVec2Dfp32 m_A[CUTFACE_MAXATTR][CUTFACE_BUFFER];
	int m_nV = 0;
};

[[noreturn]] void TooManyVertices()
{
	ThrowError_static("CutFace", "Too many vertices.");
}

// Appends a vertex (and its attribute pairs) to _Out, refusing to go past the limit.
void Emit(CCutPolygon& _Out, const CVec3Dfp32& _V, const CVec2Dfp32* _pA, int _nAttr)
{
	if (_Out.m_nV >= BSP_CUTFACE_MAXVERTICES)
		TooManyVertices();
	_Out.m_V[_Out.m_nV] = _V;
	for (int a = 0; a < _nAttr; a++)
		_Out.m_A[a][_Out.m_nV] = _pA[a];
	_Out.m_nV++;
}

// One plane pass over _In into _Out. _pS holds a side value per input vertex (kept
// side positive). Vertices not out are kept; an edge from in to out (or back) gets a
// cut point.
void CutByPlane(const CCutPolygon& _In, const fp32* _pS, int _nAttr, CCutPolygon& _Out)
{
	_Out.m_nV = 0;
	const int n = _In.m_nV;
	int iPrev = n - 1;
	for (int iCur = 0; iCur < n; iCur++)
	{
		const fp32 sPrev = _pS[iPrev];
		const fp32 sCur = _pS[iCur];
		const bool bPrevIn = sPrev > CUTFACE_EPSILON, bPrevOut = sPrev < -CUTFACE_EPSILON;
		const bool bCurIn = sCur > CUTFACE_EPSILON, bCurOut = sCur < -CUTFACE_EPSILON;
		if (!bPrevOut)
		{
			CVec2Dfp32 A[CUTFACE_MAXATTR];
			for (int a = 0; a < _nAttr; a++)
				A[a] = _In.m_A[a][iPrev];
			Emit(_Out, _In.m_V[iPrev], A, _nAttr);
		}
		if ((bPrevIn && bCurOut) || (bPrevOut && bCurIn))
		{
			const fp32 Div = sPrev - sCur;
			if (Div != 0.0f)
			{
				const fp32 t = sPrev / Div;
				const CVec3Dfp32& P = _In.m_V[iPrev];
				const CVec3Dfp32& C = _In.m_V[iCur];
				CVec3Dfp32 V(P.x + (C.x - P.x) * t, P.y + (C.y - P.y) * t, P.z + (C.z - P.z) * t);
				CVec2Dfp32 A[CUTFACE_MAXATTR];
				for (int a = 0; a < _nAttr; a++)
				{
					const CVec2Dfp32& AP = _In.m_A[a][iPrev];
					const CVec2Dfp32& AC = _In.m_A[a][iCur];
					A[a] = CVec2Dfp32(AP.x + (AC.x - AP.x) * t, AP.y + (AC.y - AP.y) * t);
				}
				Emit(_Out, V, A, _nAttr);
			}
		}
		iPrev = iCur;
	}
}

// Shared driver. _Mode 3: kept side is -(n.v+d), drop/clip decided by the 0.01 bands.
// _Mode 2: kept side is n.v+d (negated when inverting), drop when no value >= 0, clip
// when any value < 0.
int CutFace(int _Mode, CVec3Dfp32* _pVerts, int _nVerts, const CPlane3Dfp32* _pPlanes, int _nPlanes,
			bool _bInvert, CVec2Dfp32** _ppAttr, int& _bClipped)
{
	_bClipped = 0;
	if (_nVerts <= 0)
		return 0;
	if (_nVerts > BSP_CUTFACE_MAXVERTICES)
		TooManyVertices();

	// Attribute arrays that are given, packed to the front.
	CVec2Dfp32* pAttr[CUTFACE_MAXATTR];
	int nAttr = 0;
	for (int a = 0; a < CUTFACE_MAXATTR; a++)
		if (_ppAttr && _ppAttr[a])
			pAttr[nAttr++] = _ppAttr[a];

	CCutPolygon Buf[2];
	int iCur = 0;
	Buf[0].m_nV = _nVerts;
	for (int v = 0; v < _nVerts; v++)
	{
		Buf[0].m_V[v] = _pVerts[v];
		for (int a = 0; a < nAttr; a++)
			Buf[0].m_A[a][v] = pAttr[a][v];
	}

	bool bChanged = false;
	for (int p = 0; p < _nPlanes; p++)
	{
		const CCutPolygon& In = Buf[iCur];
		const CPlane3Dfp32& Plane = _pPlanes[p];
		fp32 S[CUTFACE_BUFFER];
		bool bAnyIn = false, bAnyOut = false, bAnyKept = false, bAnyNeg = false;
		for (int v = 0; v < In.m_nV; v++)
		{
			fp32 s = Plane.Distance(In.m_V[v]);
			if (_Mode == 3 || _bInvert)
				s = -s;
			S[v] = s;
			bAnyIn |= s > CUTFACE_EPSILON;
			bAnyOut |= s < -CUTFACE_EPSILON;
			bAnyKept |= s >= 0.0f;
			bAnyNeg |= s < 0.0f;
		}

		bool bDrop, bClip;
		if (_Mode == 3)
		{
			bDrop = !bAnyIn && bAnyOut;
			bClip = bAnyIn && bAnyOut;
		}
		else
		{
			bDrop = !bAnyKept;
			bClip = bAnyNeg;
		}
		if (bDrop)
		{
			_bClipped = 1;
			return 0;
		}
		if (!bClip)
			continue;
		_bClipped = 1;
		CutByPlane(In, S, nAttr, Buf[iCur ^ 1]);
		iCur ^= 1;
		bChanged = true;
	}

	const CCutPolygon& Res = Buf[iCur];
	if (bChanged)
	{
		for (int v = 0; v < Res.m_nV; v++)
		{
			_pVerts[v] = Res.m_V[v];
			for (int a = 0; a < nAttr; a++)
				pAttr[a][v] = Res.m_A[a][v];
		}
	}
	return Res.m_nV;
}
} // namespace

int BSPModel_CutFace3(CVec3Dfp32* _pVerts, int _nVerts, const CPlane3Dfp32* _pPlanes, int _nPlanes,
					  int& _bClipped)
{
	return CutFace(3, _pVerts, _nVerts, _pPlanes, _nPlanes, false, nullptr, _bClipped);
}

int BSPModel_CutFace2(CVec3Dfp32* _pVerts, int _nVerts, const CPlane3Dfp32* _pPlanes, int _nPlanes,
					  bool _bInvert, CVec2Dfp32* _pAttr1, CVec2Dfp32* _pAttr2, CVec2Dfp32* _pAttr3)
{
	CVec2Dfp32* pAttr[CUTFACE_MAXATTR] = {_pAttr1, _pAttr2, _pAttr3};
	int bClipped = 0;
	return CutFace(2, _pVerts, _nVerts, _pPlanes, _nPlanes, _bInvert, pAttr, bClipped);
}
