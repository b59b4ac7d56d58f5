// CXR_FogState: vertex (height) fog. The amount of fog at a point grows with its
// distance from the eye (vertical distance counts half) over the distance scale D and
// with its depth below the fog level over the height scale H:
//   l = sqrt(dx^2 + dy^2 + dz^2 / 2) / D + (height reference - dz) / H
//   fog = clamp((l - 0.25) x 1.5, 0, 1)
// with d the point minus the eye. Points with l >= 1 are wholly fogged; the fog plane
// of VertexFog_Init bounds the region where that happens, for culling.
#include "XRFogState.h"

#include "MRTC_Exception.h"
#include "MSIMD.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"

#include <algorithm>
#include <cmath>

void CXR_FogState::VertexFog_Init(const CMat4Dfp32& _Camera, fp32 _D, fp32 _H, CPixel32 _Color, fp32 _Level)
{
	// Both scales divide: a zero scale has no fog to give.
	if (_D == 0.0f || _H == 0.0f)
	{
		m_bVertexFog = 0;
		return;
	}
	m_VertexFogDistScale = _D;
	m_VertexFogHeightScale = _H;
	m_VertexFogColor = _Color;
	m_VertexFogLevel = _Level;
	m_bVertexFog = 1;
	const fp32 x = _Camera.k[3][0], y = _Camera.k[3][1], z = _Camera.k[3][2];
	m_VertexFogHeightRef = _Level - 0.5f * z;
	m_VertexFogCount = 0;

	// The camera's forward and side axes flattened onto the horizontal, the side axis
	// turned so that (F, R) is counter-clockwise.
	CVec3Dfp32 F(_Camera.k[2][0], _Camera.k[2][1], 0.0f);
	CVec3Dfp32 R(_Camera.k[0][0], _Camera.k[0][1], 0.0f);
	F.Normalize();
	R.Normalize();
	if (F.x * R.y - F.y * R.x < 0.0f)
		R = R * -1.0f;
	const CVec3Dfp32 V(_D * F.x, _D * F.y, _H);
	CVec3Dfp32 N;
	R.CrossProduct(V, N);
	N.Normalize();
	const CVec3Dfp32 Q(x + _D * F.x, y + _D * F.y, 0.5f * z + 2.0f * _Level);
	m_VertexFogPlane = CPlane3Dfp32(N, -N.Dot(Q));
}

fp32 CXR_FogState::VertexFog_Amount(fp32 _l)
{
	return std::clamp((_l - 0.25f) * 1.5f, 0.0f, 1.0f);
}

void CXR_FogState::VertexFog_EvalL(int _nV, const CVec3Dfp32* _pV, const uint16* _piV)
{
	if (_nV <= 0)
		return;
	const CVec3Dfp32 Eye = m_Camera.GetRow(3);
	fp32* pR = m_pFogBuffer0;
	fp32* pH = m_pFogBuffer1;
	for (int i = 0; i < _nV; i++)
	{
		CVec3Dfp32 w;
		_pV[_piV ? _piV[i] : i].MultiplyMatrix(m_Transform, w);
		const fp32 dx = w.x - Eye.x, dy = w.y - Eye.y, dz = w.z - Eye.z;
		pR[i] = dx * dx + dy * dy + 0.5f * dz * dz;
		pH[i] = (m_VertexFogHeightRef - dz) / m_VertexFogHeightScale;
	}
	// The work arrays hold the count rounded up to 16, as the batched root needs.
	SIMD_Sqrt8(pR, pR, _nV);
	const fp32 InvD = 1.0f / m_VertexFogDistScale;
	for (int i = 0; i < _nV; i++)
		pH[i] += pR[i] * InvD;
}

bool CXR_FogState::VertexFog_Eval(int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32*, CPixel32* _pFog, int, int)
{
	if (_nV <= 0)
		return false;
	InitFogBuffer(_nV);
	VertexFog_EvalL(_nV, _pV, nullptr);
	const uint32 Color = uint32(m_VertexFogColor) & 0xffffff;
	for (int i = 0; i < _nV; i++)
	{
		const int Alpha = int(std::lrintf(VertexFog_Amount(m_pFogBuffer1[i]) * 255.0f));
		_pFog[i] = CPixel32(Color | (uint32(Alpha) << 24));
	}
	return false;
}

fp32* CXR_FogState::VertexFog_EvalCoord(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB)
{
	if (!_pVBM || !_pVB || !_pVB->m_pV || !_pVB->m_nV)
		return nullptr;
	if (!_pVB->BuildVertexUsage(_pVBM))
		return nullptr;
	const int nV = _pVB->m_nV;
	fp32* pFog = _pVBM->Alloc_fp4(nV);
	if (!pFog)
		return nullptr;
	const uint16* piV = _pVB->m_piVertexUsage;
	const int n = piV ? _pVB->m_nVertexUsage : nV;
	if (piV)
		// Vertices no primitive uses still get a defined value.
		for (int i = 0; i < nV; i++)
			pFog[i] = 0.0f;
	InitFogBuffer(n);
	VertexFog_EvalL(n, _pVB->m_pV, piV);
	bool bInReach = false;
	for (int i = 0; i < n; i++)
	{
		const fp32 l = m_pFogBuffer1[i];
		if (l < 1.0f)
			bInReach = true;
		pFog[piV ? piV[i] : i] = VertexFog_Amount(l) * 1000.0f;
	}
	m_VertexFogCount += n;
	return bInReach ? pFog : nullptr;
}

bool CXR_FogState::VertexFog_EvalTex(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, bool _bSecond)
{
	if (!_pVBM || !_pVB || !_pVB->m_pV || !_pVB->m_nV)
		return false;
	if (_pVB->m_pAttrib)
		_pVB->m_pAttrib->Attrib_TextureID(0, m_TextureID_LinearFogTable);
	else
	{
		_pVB->m_pAttrib = GetFogPassAttrib(_pVBM, _bSecond);
		if (!_pVB->m_pAttrib)
			return false;
	}
	const int nV = _pVB->m_nV;
	CPixel32* pCol = _pVBM->Alloc_CPixel32(nV);
	CVec2Dfp32* pTV = _pVBM->Alloc_V2(nV);
	if (!pCol || !pTV)
		return false;
	_pVB->m_pCol = pCol;
	_pVB->m_pTV[0] = &pTV[0].k[0];
	_pVB->m_nTVComp[0] = 2;

	InitFogBuffer(nV);
	VertexFog_EvalL(nV, _pVB->m_pV, nullptr);
	const fp32 n1 = fp32(m_FogTableLen - 1);
	bool bInReach = false;
	for (int i = 0; i < nV; i++)
	{
		const fp32 l = m_pFogBuffer1[i];
		if (l < 1.0f)
			bInReach = true;
		pCol[i] = m_VertexFogColor;
		pTV[i] = CVec2Dfp32(m_FogTableLenInv * (l * n1 + 0.5f), 0.0f);
	}
	return bInReach;
}

void CXR_FogState::VertexFog_SetFogCoord(CRC_Attributes*)
{
	ThrowError("VertexFog_SetFogCoord", "Unsupported.");
}
