// CXR_FogState: fog traced through the world's fog interface, the trilinear
// interpolation of traced box corners, and the conversion of fog amounts into
// fog-table coordinates.
#include "XRFogState.h"

#include "MMath_Shapes.h"
#include "MRTC_CallGraph.h"

#include <algorithm>
#include <cmath>

namespace
{
// Coordinates outside the box end up on its nearest face, so fog is not extrapolated beyond the
// traced corners.
inline fp32 Clamp01(fp32 _t)
{
	return std::clamp(_t, 0.0f, 1.0f);
}

// p + (q - p) x w / 256 on each of the four bytes, with arithmetic shifts.
inline uint32 LerpBytes(uint32 _p, uint32 _q, int _w)
{
	uint32 Result = 0;
	for (int Shift = 0; Shift < 32; Shift += 8)
	{
		const int p = int((_p >> Shift) & 255);
		const int q = int((_q >> Shift) & 255);
		// Weight 0 gives p and weight 256 gives exactly q. The shift rounds towards minus
		// infinity: p 10, q 5, w 128 gives -640 >> 8 = -3, so 7.
		const int v = p + (((q - p) * _w) >> 8);
		Result |= uint32(v & 255) << Shift;
	}
	return Result;
}
} // namespace

// Brings a point of the current model into world space.
static inline CVec3Dfp32 ToWorld(const CXR_FogState& _Fog, const CVec3Dfp32& _p)
{
	// The full matrix also applies the translation, so the translation flag matters only to models
	// without rotation.
	if (_Fog.m_bTransformRotation)
	{
		CVec3Dfp32 w;
		_p.MultiplyMatrix(_Fog.m_Transform, w);
		return w;
	}
	if (_Fog.m_bTransformTranslation)
		return CVec3Dfp32(_p.x + _Fog.m_Transform.k[3][0], _p.y + _Fog.m_Transform.k[3][1], _p.z + _Fog.m_Transform.k[3][2]);
	return _p;
}

void CXR_FogState::TraceBound(const CBox3Dfp32& _Box)
{
	if (m_pFogInterface)
		m_TraceContext = m_pFogInterface->Fog_TraceBound(_Box);
}

void CXR_FogState::TraceBoundRelease()
{
	if (m_pFogInterface)
		m_pFogInterface->Fog_TraceBoundRelease(m_TraceContext);
	// Reset even when there is no interface, so traces made outside a bound pass context 1.
	m_TraceContext = 1;
}

CPixel32& CXR_FogState::Trace(CPixel32& _Fog, const CVec3Dfp32& _Pos)
{
	// Cleared before the interface test, so a view without fog volumes reads as no fog.
	_Fog = 0;
	if (!m_pFogInterface)
		return _Fog;
	const CVec3Dfp32 w = ToWorld(*this, _Pos);
	// The eye comes from the camera in world space, which is why the point is transformed first.
	const CVec3Dfp32 Eye = m_Camera.GetRow(3);
	m_pFogInterface->Fog_Trace(m_TraceContext, Eye, &w, 1, &_Fog);
	return _Fog;
}

bool CXR_FogState::TraceBox(const CBox3Dfp32& _Box, CPixel32* _pFog)
{
	CVec3Dfp32 lCorners[8];
	_Box.GetVertices(lCorners);
	bool bFog = false;
	for (int i = 0; i < 8; i++)
	{
		// There is no early exit on the first fogged corner, because the interpolation needs all
		// eight colours.
		Trace(_pFog[i], lCorners[i]);
		if (_pFog[i].GetA() != 0)
			bFog = true;
	}
	return bFog;
}

bool CXR_FogState::Trace_2(int _nV, const CVec3Dfp32* _pV, CPixel32* _pFog, CVec2Dfp32* _pTV, bool _bUseBox)
{
	if (_nV <= 0)
		return false;
	if (_bUseBox)
	{
		CBox3Dfp32 Box;
		CalcBoundBox(_pV, _nV, Box);
		CPixel32 lBoxFog[8];
		if (!TraceBox(Box, lBoxFog))
			return false;
		// No matrix here: the points and the box are both in model space, and Trace has already
		// moved the corners to world space.
		InterpolateFogBox(nullptr, Box, lBoxFog, _nV, _pV, _pFog);
		AlphaToFogCoord(_nV, _pFog, _pTV);
		return true;
	}

	bool bFog = false;
	for (int i = 0; i < _nV; i++)
	{
		Trace(_pFog[i], _pV[i]);
		if (_pFog[i].GetA() != 0)
			bFog = true;
	}
	// On this path the traced colours are already in _pFog, but _pTV is left unwritten.
	if (!bFog)
		return false;
	AlphaToFogCoord(_nV, _pFog, _pTV);
	return true;
}

bool CXR_FogState::InterpolateBox(const CBox3Dfp32& _Box, const CPixel32* _pBoxFog, int _nV, const CVec3Dfp32* _pV,
	CPixel32* _pFog, CVec2Dfp32* _pTV, const CMat4Dfp32* _pMat)
{
	InterpolateFogBox(_pMat, _Box, _pBoxFog, _nV, _pV, _pFog);
	AlphaToFogCoord(_nV, _pFog, _pTV);
	return true;
}

void CXR_FogState::InterpolateFogBox(const CMat4Dfp32* _pMat, const CBox3Dfp32& _Box, const CPixel32* _pBoxFog, int _nV,
	const CVec3Dfp32* _pV, CPixel32* _pFog)
{
	MSCOPESHORT(InterpolateFogBox);
	// An axis without extent gets weight 0 (k = 0) instead of a division by zero.
	fp32 k[3];
	for (int a = 0; a < 3; a++)
	{
		const fp32 Extent = _Box.m_Max.k[a] - _Box.m_Min.k[a];
		k[a] = (Extent != 0.0f) ? 1.0f / Extent : 0.0f;
	}
	// The blend takes bit 0 of a corner's index as the x side, bit 1 as the y side and bit 2 as
	// the z side.
	const uint32 c0 = _pBoxFog[0], c1 = _pBoxFog[1], c2 = _pBoxFog[2], c3 = _pBoxFog[3];
	const uint32 c4 = _pBoxFog[4], c5 = _pBoxFog[5], c6 = _pBoxFog[6], c7 = _pBoxFog[7];
	for (int i = 0; i < _nV; i++)
	{
		CVec3Dfp32 p = _pV[i];
		if (_pMat)
			_pV[i].MultiplyMatrix(*_pMat, p);
		// Weights run from 0 to 256 inclusive, to match the shift by 8 in LerpBytes. On an axis
		// from 0 to 10, a coordinate of 2.5 gives weight 64.
		const int wa = int(std::lrintf(Clamp01(k[0] * (p.x - _Box.m_Min.x)) * 256.0f));
		const int wb = int(std::lrintf(Clamp01(k[1] * (p.y - _Box.m_Min.y)) * 256.0f));
		const int wc = int(std::lrintf(Clamp01(k[2] * (p.z - _Box.m_Min.z)) * 256.0f));
		const uint32 Bottom = LerpBytes(LerpBytes(c0, c1, wa), LerpBytes(c2, c3, wa), wb);
		const uint32 Top = LerpBytes(LerpBytes(c4, c5, wa), LerpBytes(c6, c7, wa), wb);
		_pFog[i] = LerpBytes(Bottom, Top, wc);
	}
}

int CXR_FogState::AlphaToFogCoord(int _nV, CPixel32* _pFog, CVec2Dfp32* _pTV)
{
	// Alpha 0..255 is spread over the texel centres of the table. With 256 entries, alpha 255
	// gives (255 + 0.5) / 256 = 0.998. Without a table the reciprocal is 0, so each coordinate is
	// 0.
	const fp32 n1 = fp32(m_FogTableLen - 1);
	int Or = 0;
	for (int i = 0; i < _nV; i++)
	{
		const int Alpha = _pFog[i].GetA();
		Or |= Alpha;
		_pFog[i] = CPixel32(uint32(_pFog[i]) | 0xFF000000);
		_pTV[i] = CVec2Dfp32(m_FogTableLenInv * (n1 * fp32(Alpha) * 0.003921569f + 0.5f), 0.0f);
	}
	return Or;
}
