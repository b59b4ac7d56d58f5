// CXR_Model_TriangleMesh: bringing a cluster's vertices into the space of its vertex
// buffer. Skinned clusters are deformed by a matrix palette, vertex-animated clusters
// are blended between two stored frames, and shadow volumes push vertices away from a
// light. Every operation writes into the render scratch arrays (ms_pV, ms_pN,
// ms_pTangU, ms_pTangV, ms_pTV), which the caller has allocated for the cluster's
// vertex count, and does nothing when what it needs is missing.
#include "WTriMesh.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "XREngine.h"
#include "XRLight.h"

#include <cmath>

namespace
{
// The 4x3 part of a matrix (rows 0-2 the axes, row 3 the translation) as the
// skinning loops blend it.
struct CBlendMat
{
	fp32 m[4][3];

	void Set(const CMat4Dfp32& _M)
	{
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 3; c++)
				m[r][c] = _M.k[r][c];
	}
	void Zero()
	{
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 3; c++)
				m[r][c] = 0.0f;
	}
	void Add(const CMat4Dfp32& _M, fp32 _w)
	{
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 3; c++)
				m[r][c] += _M.k[r][c] * _w;
	}
	void Add4(const CMat4Dfp32& _A, fp32 _wa, const CMat4Dfp32& _B, fp32 _wb, const CMat4Dfp32& _C, fp32 _wc,
		const CMat4Dfp32& _D, fp32 _wd)
	{
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 3; c++)
				m[r][c] += _A.k[r][c] * _wa + _B.k[r][c] * _wb + _C.k[r][c] * _wc + _D.k[r][c] * _wd;
	}
	void Point(const CVec3Dfp32& _p, CVec3Dfp32& _Out) const
	{
		_Out.x = _p.x * m[0][0] + _p.y * m[1][0] + _p.z * m[2][0] + m[3][0];
		_Out.y = _p.x * m[0][1] + _p.y * m[1][1] + _p.z * m[2][1] + m[3][1];
		_Out.z = _p.x * m[0][2] + _p.y * m[1][2] + _p.z * m[2][2] + m[3][2];
	}
	void Dir(const CVec3Dfp32& _d, CVec3Dfp32& _Out) const
	{
		_Out.x = _d.x * m[0][0] + _d.y * m[1][0] + _d.z * m[2][0];
		_Out.y = _d.x * m[0][1] + _d.y * m[1][1] + _d.z * m[2][1];
		_Out.z = _d.x * m[0][2] + _d.y * m[1][2] + _d.z * m[2][2];
	}
};

// The skinning matrix of one vertex: one influence takes its matrix whole, two or
// more the weighted sum (four at a time, then one by one), none the zero matrix.
// Influences of bones outside the palette are left out.
inline void BlendVertexMatrix(const CTM_BDInfluence* _pInf, int _nInf, const CMat4Dfp32* _pMat, int _nMat,
	CBlendMat& _M)
{
	if (_nInf == 1 && _pInf[0].m_iBone < _nMat)
	{
		_M.Set(_pMat[_pInf[0].m_iBone]);
		return;
	}
	_M.Zero();
	int i = 0;
	for (; i + 4 <= _nInf; i += 4)
	{
		const CTM_BDInfluence* p = _pInf + i;
		if (p[0].m_iBone < _nMat && p[1].m_iBone < _nMat && p[2].m_iBone < _nMat && p[3].m_iBone < _nMat)
			_M.Add4(_pMat[p[0].m_iBone], p[0].m_Influence, _pMat[p[1].m_iBone], p[1].m_Influence,
				_pMat[p[2].m_iBone], p[2].m_Influence, _pMat[p[3].m_iBone], p[3].m_Influence);
		else
			for (int j = 0; j < 4; j++)
				if (p[j].m_iBone < _nMat)
					_M.Add(_pMat[p[j].m_iBone], p[j].m_Influence);
	}
	for (; i < _nInf; i++)
		if (_pInf[i].m_iBone < _nMat)
			_M.Add(_pMat[_pInf[i].m_iBone], _pInf[i].m_Influence);
}

// The vertex frame skinning reads at _Time: round to nearest of _Time - 0.5 (ties to
// even), wrapped into the frames (a negative remainder counts from the end).
int SkinFrame(const CTM_Cluster* _pC, fp32 _Time)
{
	const int nFrames = _pC->GetNumFrames();
	if (nFrames <= 0 || !std::isfinite(_Time))
		return 0;
	const fp64 r = std::nearbyint(fp64(_Time) - 0.5);
	int f = int(std::fmod(r, fp64(nFrames)));
	if (f < 0)
		f += nFrames;
	return f;
}

// The per-vertex skinning loop over _nV vertices with their influence runs; _pN,
// _pTU and _pTV (and their outputs) may be null together.
void SkinVertices(CTM_Cluster* _pC, int _nV, const CMat4Dfp32* _pMat, int _nMat, const CVec3Dfp32* _pV,
	const CVec3Dfp32* _pN, const CVec3Dfp32* _pTU, const CVec3Dfp32* _pTV, CVec3Dfp32* _pOutV, CVec3Dfp32* _pOutN,
	CVec3Dfp32* _pOutTU, CVec3Dfp32* _pOutTV)
{
	const CTM_BDVertexInfo* pVI = _pC->GetBDVertexInfo();
	const CTM_BDInfluence* pInf = _pC->GetBDInfluence();
	const int nInf = _pC->GetNumBDInfluence();
	if (_pC->GetNumBDVertexInfo() < _nV)
		return;
	CBlendMat M;
	for (int v = 0; v < _nV; v++, pVI++)
	{
		int b = pVI->m_iBoneInfluence;
		int k = pVI->m_nBones;
		if (b + k > nInf)
			k = (b < nInf) ? nInf - b : 0;
		BlendVertexMatrix(pInf + (k ? b : 0), k, _pMat, _nMat, M);
		M.Point(_pV[v], _pOutV[v]);
		if (_pOutN)
			M.Dir(_pN[v], _pOutN[v]);
		if (_pOutTU)
		{
			M.Dir(_pTU[v], _pOutTU[v]);
			M.Dir(_pTV[v], _pOutTV[v]);
		}
	}
}

// _n points (or directions) through _M: _p0 as it is, or blended toward _p1 by _t
// when _p1 is given.
template <bool bPoints>
void MoveVectors(const CVec3Dfp32* _p0, const CVec3Dfp32* _p1, fp32 _t, CVec3Dfp32* _pOut, int _n, const CMat4Dfp32& _M)
{
	CBlendMat M;
	M.Set(_M);
	for (int i = 0; i < _n; i++)
	{
		CVec3Dfp32 v = _p0[i];
		if (_p1)
			_p0[i].Lerp(_p1[i], _t, v);
		if (bPoints)
			M.Point(v, _pOut[i]);
		else
			M.Dir(v, _pOut[i]);
	}
}
} // namespace

// ---------------------------------------------------------------------------------
// Skinning
// ---------------------------------------------------------------------------------
void CXR_Model_TriangleMesh::Cluster_TransformBones_V(CTM_Cluster* _pC, const CMat4Dfp32* _pMat, int _nMat, fp32 _Time)
{
	MSCOPE(CXR_Model_TriangleMesh::Cluster_TransformBones_V, MODEL_TRIMESH);
	if (!ms_pV)
		return;
	const int f = SkinFrame(_pC, _Time);
	const CVec3Dfp32* pV = _pC->GetVertices(f);
	if (!pV)
		return;
	SkinVertices(_pC, _pC->GetNumVertices(), _pMat, _nMat, pV, nullptr, nullptr, nullptr, ms_pV, nullptr, nullptr,
		nullptr);
}

void CXR_Model_TriangleMesh::Cluster_TransformBones_V_N(CTM_Cluster* _pC, const CMat4Dfp32* _pMat, int _nMat,
	fp32 _Time)
{
	MSCOPE(CXR_Model_TriangleMesh::Cluster_TransformBones_V_N, MODEL_TRIMESH);
	if (!ms_pV || !ms_pN)
		return;
	const int f = SkinFrame(_pC, _Time);
	const CVec3Dfp32* pV = _pC->GetVertices(f);
	const CVec3Dfp32* pN = _pC->GetNormals(f);
	if (!pV || !pN)
		return;
	SkinVertices(_pC, _pC->GetNumVertices(), _pMat, _nMat, pV, pN, nullptr, nullptr, ms_pV, ms_pN, nullptr, nullptr);
}

void CXR_Model_TriangleMesh::Cluster_TransformBones_V_N_TgU_TgV(CTM_Cluster* _pC, const CMat4Dfp32* _pMat, int _nMat,
	fp32 _Time)
{
	MSCOPE(CXR_Model_TriangleMesh::Cluster_TransformBones_V_N_TgU_TgV, MODEL_TRIMESH);
	if (!ms_pV || !ms_pN || !ms_pTangU || !ms_pTangV)
		return;
	const int f = SkinFrame(_pC, _Time);
	const CVec3Dfp32* pV = _pC->GetVertices(f);
	const CVec3Dfp32* pN = _pC->GetNormals(f);
	const CVec3Dfp32* pTU = pV ? _pC->GetTangentU(f) : nullptr;
	const CVec3Dfp32* pTV = pV ? _pC->GetTangentV(f) : nullptr;
	if (!pV || !pN || !pTU || !pTV)
	{
		ConsoleWriteL("\xA7" "cf80WARNING: (CXR_Model_TriangleMesh::Cluster_TransformBones_V_N_TgU_TgV) Missing vertex "
					  "component.");
		return;
	}
	SkinVertices(_pC, _pC->GetNumVertices(), _pMat, _nMat, pV, pN, pTU, pTV, ms_pV, ms_pN, ms_pTangU, ms_pTangV);
}

// ---------------------------------------------------------------------------------
// Vertex-frame blending
// ---------------------------------------------------------------------------------
namespace
{
// The frames, texture frames and fraction of a blend at _Time.
struct CFrameBlend
{
	int m_iF0, m_iF1, m_iTF0, m_iTF1;
	fp32 m_t;
	bool m_bBlend;
};

CFrameBlend GetFrameBlend(CTM_Cluster* _pC, fp32 _Time, bool _bNoLerp)
{
	CFrameBlend B;
	_pC->GetFrameInterpolation(_Time, B.m_iF0, B.m_iF1, B.m_t);
	if (_pC->GetNumTFrames() == 1)
	{
		B.m_iTF0 = 0;
		B.m_iTF1 = 1;
	}
	else
	{
		B.m_iTF0 = B.m_iF0;
		B.m_iTF1 = B.m_iF1;
	}
	const CVec3Dfp32* pV0 = _pC->GetVertices(B.m_iF0);
	const CVec3Dfp32* pV1 = _pC->GetVertices(B.m_iF1);
	B.m_bBlend = !_bNoLerp && pV1 && pV1 != pV0 && !(B.m_t < 0.001f);
	return B;
}

// Texture coordinates of the blend into _pOut (room for the vertex count).
void BlendTVertices(CTM_Cluster* _pC, const CFrameBlend& _B, CVec2Dfp32* _pOut, int _nV)
{
	const CVec2Dfp32* pT0 = (_B.m_iTF0 < _pC->GetNumTFrames()) ? _pC->GetTVertices(_B.m_iTF0) : nullptr;
	if (!pT0 || !_pOut)
		return;
	const CVec2Dfp32* pT1 = (_B.m_bBlend && _B.m_iTF1 < _pC->GetNumTFrames()) ? _pC->GetTVertices(_B.m_iTF1) : nullptr;
	if (pT1)
		for (int i = 0; i < _nV; i++)
		{
			_pOut[i].x = pT0[i].x + (pT1[i].x - pT0[i].x) * _B.m_t;
			_pOut[i].y = pT0[i].y + (pT1[i].y - pT0[i].y) * _B.m_t;
		}
	else
		for (int i = 0; i < _nV; i++)
			_pOut[i] = pT0[i];
}

// Positions or one set of directions of the blend.
void BlendFrames(const CFrameBlend& _B, int _nV, const CVec3Dfp32* _p0, const CVec3Dfp32* _p1, CVec3Dfp32* _pOut,
	const CMat4Dfp32& _M, bool _bPoints)
{
	if (!_pOut || !_p0)
		return;
	const CVec3Dfp32* p1 = _B.m_bBlend ? _p1 : nullptr;
	if (_bPoints)
		MoveVectors<true>(_p0, p1, _B.m_t, _pOut, _nV, _M);
	else
		MoveVectors<false>(_p0, p1, _B.m_t, _pOut, _nV, _M);
}
} // namespace

void CXR_Model_TriangleMesh::Cluster_Transform_V_N(CTM_Cluster* _pC, const CMat4Dfp32& _PointMat,
	const CMat4Dfp32& _DirMat, fp32 _Time)
{
	MSCOPE(CXR_Model_TriangleMesh::Cluster_Transform_V_N, MODEL_TRIMESH);
	if (!_pC->GetNumFrames() || !ms_pV)
		return;
	const CFrameBlend B = GetFrameBlend(_pC, _Time, (m_RenderFlags & CTM_RFLAGS_NOVERTEXLERP) != 0);
	const CVec3Dfp32* pV0 = _pC->GetVertices(B.m_iF0);
	if (!pV0)
		return;
	const int nV = _pC->GetNumVertices();
	BlendFrames(B, nV, pV0, _pC->GetVertices(B.m_iF1), ms_pV, _PointMat, true);
	const CVec3Dfp32* pN0 = _pC->GetNormals(B.m_iF0);
	const CVec3Dfp32* pN1 = B.m_bBlend ? _pC->GetNormals(B.m_iF1) : nullptr;
	BlendFrames(B, nV, pN0, pN1, ms_pN, _DirMat, false);
	BlendTVertices(_pC, B, ms_pTV, nV);
}

void CXR_Model_TriangleMesh::Cluster_Transform_V_N_TgU_TgV(CTM_Cluster* _pC, const CMat4Dfp32& _PointMat,
	const CMat4Dfp32& _DirMat, fp32 _Time)
{
	MSCOPE(CXR_Model_TriangleMesh::Cluster_Transform_V_N_TgU_TgV, MODEL_TRIMESH);
	if (!_pC->GetNumFrames() || !ms_pV)
		return;
	const CFrameBlend B = GetFrameBlend(_pC, _Time, (m_RenderFlags & CTM_RFLAGS_NOVERTEXLERP) != 0);
	const CVec3Dfp32* pV0 = _pC->GetVertices(B.m_iF0);
	const CVec3Dfp32* pN0 = pV0 ? _pC->GetNormals(B.m_iF0) : nullptr;
	const CVec3Dfp32* pTU0 = pN0 ? _pC->GetTangentU(B.m_iF0) : nullptr;
	const CVec3Dfp32* pTV0 = pN0 ? _pC->GetTangentV(B.m_iF0) : nullptr;
	const CVec2Dfp32* pT0 = (B.m_iTF0 < _pC->GetNumTFrames()) ? _pC->GetTVertices(B.m_iTF0) : nullptr;
	if (!pV0 || !pN0 || !pTU0 || !pTV0 || !pT0)
	{
		ConsoleWriteL("\xA7" "cf80WARNING: (CXR_Model_TriangleMesh::Cluster_Transform_V_N_TgU_TgV) Missing vertex "
					  "component.");
		return;
	}
	const int nV = _pC->GetNumVertices();
	const bool bB = B.m_bBlend;
	BlendFrames(B, nV, pV0, bB ? _pC->GetVertices(B.m_iF1) : nullptr, ms_pV, _PointMat, true);
	BlendFrames(B, nV, pN0, bB ? _pC->GetNormals(B.m_iF1) : nullptr, ms_pN, _DirMat, false);
	BlendFrames(B, nV, pTU0, bB ? _pC->GetTangentU(B.m_iF1) : nullptr, ms_pTangU, _DirMat, false);
	BlendFrames(B, nV, pTV0, bB ? _pC->GetTangentV(B.m_iF1) : nullptr, ms_pTangV, _DirMat, false);
	BlendTVertices(_pC, B, ms_pTV, nV);
}

// ---------------------------------------------------------------------------------
// Projection and per-vertex lighting
// ---------------------------------------------------------------------------------
void CXR_Model_TriangleMesh::Cluster_ProjectVertices(const CVec3Dfp32* _pIn, CVec3Dfp32* _pOut, int _nV,
	const CVec3Dfp32& _Origin, fp32 _Distance)
{
	MSCOPE(CXR_Model_TriangleMesh::Cluster_ProjectVertices, MODEL_TRIMESH);
	for (int i = 0; i < _nV; i++)
	{
		const CVec3Dfp32 d = _pIn[i] - _Origin;
		const fp32 LenSqr = d.LengthSqr();
		// A vertex at the light has no direction to be pushed along; it stays.
		if (LenSqr > 0.0f)
			_pOut[i] = _Origin + d * (_Distance / M_Sqrt(LenSqr));
		else
			_pOut[i] = _pIn[i];
	}
}

void CXR_Model_TriangleMesh::Cluster_Light(CTM_Cluster* _pC, CPixel32* _pOut, int _Flags)
{
	MSCOPE(CXR_Model_TriangleMesh::Cluster_Light, MODEL_TRIMESH);
	const int nV = _pC->GetNumVertices();
	if (ms_bFullBright)
	{
		for (int i = 0; i < nV; i++)
			_pOut[i] = CPixel32(uint32(ms_FullBrightColor) | 0xff000000u);
		return;
	}
	const fp32 Scale = (ms_pEngine ? ms_pEngine->GetLightScale() : 1.0f) * 1.75f;
	CXR_WorldLightState::LightDiffuse(ms_spWLS ? ms_spWLS->GetFirst() : nullptr, nV, ms_pV, ms_pN, _Flags, _pOut, 255,
		Scale);
}

void CXR_Model_TriangleMesh::Cluster_Specular(CTM_Cluster* _pC, CPixel32* _pOut, int _Flags)
{
	MSCOPE(CXR_Model_TriangleMesh::Cluster_Specular, MODEL_TRIMESH);
	const int nV = _pC->GetNumVertices();
	if (ms_bFullBright || !ms_pN)
	{
		for (int i = 0; i < nV; i++)
			_pOut[i] = CPixel32(0xff000000u);
		return;
	}
	const fp32 Scale = ms_pEngine ? ms_pEngine->GetLightScale() : 1.0f;
	CXR_WorldLightState::LightSpecular(ms_spWLS ? ms_spWLS->GetFirst() : nullptr, nV, ms_pV, ms_pN, _Flags, _pOut,
		ms_CameraPos, 255, Scale);
}
