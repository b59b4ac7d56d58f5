// The primitive streams of BSP faces as the model writes them: over face lists of its
// own faces, each face's vertex run starting at its m_iVBVertex in its vertex buffer.
#include "WBSPModel.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MXR_VBManager.h"
#include "WBSPPrim.h"

#include <algorithm>

namespace
{
// The accessor of the stream writers: a face's vertex count and its first vertex in
// its buffer.
class CVBFaces
{
public:
	const TThinArray<CBSP_Face>& m_lFaces;
	const uint16* m_piFaces;
	void operator()(int _i, int& _n, int& _b) const
	{
		const CBSP_Face& Face = m_lFaces[m_piFaces[_i]];
		_n = int(Face.m_nVertices);
		_b = int(Face.m_iVBVertex);
	}
};

// The same faces numbered from the first vertex of fresh arrays: each face starts where
// the faces before it end (the writers ask for every entry once, in list order).
class CPackedFaces
{
public:
	const TThinArray<CBSP_Face>& m_lFaces;
	const uint16* m_piFaces;
	mutable int m_Base = 0;
	void operator()(int _i, int& _n, int& _b) const
	{
		_n = int(m_lFaces[m_piFaces[_i]].m_nVertices);
		_b = m_Base;
		m_Base += _n;
	}
};
} // namespace

void CXR_Model_BSP::RenderGetPrimCount(const uint16* _piFaces, int _nFaces, int& _nV, int& _nPrim) const
{
	BSPPrim_CountTriList(_nFaces, CVBFaces{m_lFaces, _piFaces}, _nV, _nPrim);
}

void CXR_Model_BSP::RenderGetPrimCount_KnitStrip(const uint16* _piFaces, int _nFaces, int& _nV, int& _nPrim) const
{
	BSPPrim_CountKnitStrip(_nFaces, CVBFaces{m_lFaces, _piFaces}, _nV, _nPrim);
}

int CXR_Model_BSP::RenderTesselatePrim(const uint16* _piFaces, int _nFaces, uint16* _piPrim) const
{
	return BSPPrim_WriteTriList(_nFaces, CVBFaces{m_lFaces, _piFaces}, _piPrim);
}

int CXR_Model_BSP::RenderTesselatePrim_KnitStrip(const uint16* _piFaces, int _nFaces, uint16* _piPrim) const
{
	return BSPPrim_WriteKnitStrip(_nFaces, CVBFaces{m_lFaces, _piFaces}, _piPrim);
}

bool CXR_Model_BSP::RenderTesselateVBPrim(const uint16* _piFaces, int _nFaces, CXR_VBManager* _pVBM,
	CXR_VertexBuffer* _pVB) const
{
	int nV = 0, nPrim = 0;
	RenderGetPrimCount(_piFaces, _nFaces, nV, nPrim);
	uint16* piPrim = _pVBM->Alloc_Int16(nPrim);
	if (!piPrim)
		return false;
	if (RenderTesselatePrim(_piFaces, _nFaces, piPrim) != nPrim)
		MRTC_AssertReport("!");
	_pVB->Render_IndexedPrimitives(piPrim, nPrim);
	return true;
}

bool CXR_Model_BSP::RenderTesselate(const uint16* _piFaces, int _nFaces, int _Comp, CXR_VBManager* _pVBM,
	CXR_VertexBuffer* _pVB, uint32* _piFaceVertices)
{
	int nV = 0, nPrim = 0;
	RenderGetPrimCount(_piFaces, _nFaces, nV, nPrim);
	CVec3Dfp32* pV = _pVBM->Alloc_V3(nV);
	uint16* piPrim = _pVBM->Alloc_Int16(nPrim);
	if (!pV || !piPrim)
		return false;
	_pVB->m_nV = uint16(nV);
	_pVB->m_pV = pV;

	if (_Comp & (BSP_VBCOMP_TV | BSP_VBCOMP_LMTV))
		ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_Model_BSP::RenderTesselate) TessFlags %d", _Comp));
	CPixel32* pCol = nullptr;
	CVec3Dfp32* pN = nullptr;
	if (_Comp & BSP_VBCOMP_COLOR)
	{
		if (!(pCol = _pVBM->Alloc_CPixel32(nV)))
			return false;
		_pVB->m_pCol = pCol;
	}
	if (_Comp & BSP_VBCOMP_NORMAL)
	{
		if (!(pN = _pVBM->Alloc_V3(nV)))
			return false;
		_pVB->m_pN = pN;
	}

	int k = 0;
	for (int i = 0; i < _nFaces; i++)
	{
		const int iFace = _piFaces[i];
		const CBSP_Face& Face = m_lFaces[iFace];
		if (_piFaceVertices)
			_piFaceVertices[i] = uint32(k);
		Tess_FacePositions(Face, pV + k);
		if (pCol)
			Tess_FaceColors(iFace, pCol + k);
		if (pN)
			Tess_FaceNormals(Face, pN + k);
		k += int(Face.m_nVertices);
	}
	if (BSPPrim_WriteTriList(_nFaces, CPackedFaces{m_lFaces, _piFaces}, piPrim) != nPrim)
		MRTC_AssertReport("!");
	_pVB->Render_IndexedPrimitives(piPrim, nPrim);
	return true;
}

void CXR_Model_BSP::GetFaceBoundBox(int _iFace, CBox3Dfp32& _Box) const
{
	const CBSP_Face& Face = m_lFaces[_iFace];
	if (Face.m_nVertices == 0)
	{
		_Box = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
		return;
	}
	const int iiV = int(Face.m_iiVertices);
	_Box.m_Min = _Box.m_Max = m_lVertices[m_liVertices[iiV]];
	for (int v = 1; v < int(Face.m_nVertices); v++)
	{
		const CVec3Dfp32& p = m_lVertices[m_liVertices[iiV + v]];
		for (int k = 0; k < 3; k++)
		{
			_Box.m_Min.k[k] = std::min(_Box.m_Min.k[k], p.k[k]);
			_Box.m_Max.k[k] = std::max(_Box.m_Max.k[k], p.k[k]);
		}
	}
}
