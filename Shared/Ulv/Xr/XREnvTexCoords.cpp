/*
 * Turns vertex normals into sphere-map coordinates. The optional matrix is folded into one small
 * mapping before the loops, which then apply it to the listed vertices or to an unbroken run, four
 * at a time with the remainder after.
 */
#include "XREnvTexCoords.h"

namespace
{
// The six halved matrix entries (or the plain mapping's), rounded to float once.
struct CEnvMapping
{
	fp32 m_sx, m_sy, m_sz, m_tx, m_ty, m_tz;
	const bool m_bMatrix;

	explicit CEnvMapping(const CMat4Dfp32* _pMat) : m_bMatrix(_pMat != nullptr)
	{
		if (_pMat)
		{
			m_sx = 0.5f * _pMat->k[0][0];
			m_sy = 0.5f * _pMat->k[1][0];
			m_sz = 0.5f * _pMat->k[2][0];
			m_tx = 0.5f * _pMat->k[0][1];
			m_ty = 0.5f * _pMat->k[1][1];
			m_tz = 0.5f * _pMat->k[2][1];
		}
	}

	// The normal is used at the length it has: a unit normal lands within 0 to 1, a longer one can
	// leave that range. Without a matrix, (0, 1, 0) gives (0.5, 0).
	void Map(const CVec3Dfp32& _n, CVec2Dfp32& _Out) const
	{
		if (m_bMatrix)
		{
			_Out.k[0] = m_sx * _n.x + m_sy * _n.y + m_sz * _n.z + 0.5f;
			_Out.k[1] = 0.5f - (m_tx * _n.x + m_ty * _n.y + m_tz * _n.z);
		}
		else
		{
			_Out.k[0] = (_n.x + 1.0f) * 0.5f;
			_Out.k[1] = 0.5f - _n.y * 0.5f;
		}
	}
};
} // namespace

CVec2Dfp32* XR_GenEnvTexCoords(const CMat4Dfp32* _pMat, int32 _nV, const uint16* _piV, const CVec3Dfp32* _pN,
	CVec2Dfp32* _pOut)
{
	const CEnvMapping Mapping(_pMat);
	int32 v = 0;
	if (_piV)
	{
		for (; v + 4 <= _nV; v += 4)
			for (int k = 0; k < 4; k++)
				Mapping.Map(_pN[_piV[v + k]], _pOut[_piV[v + k]]);
		for (; v < _nV; v++)
			Mapping.Map(_pN[_piV[v]], _pOut[_piV[v]]);
	}
	else
	{
		for (; v + 4 <= _nV; v += 4)
			for (int k = 0; k < 4; k++)
				Mapping.Map(_pN[v + k], _pOut[v + k]);
		for (; v < _nV; v++)
			Mapping.Map(_pN[v], _pOut[v]);
	}
	return _pOut;
}
