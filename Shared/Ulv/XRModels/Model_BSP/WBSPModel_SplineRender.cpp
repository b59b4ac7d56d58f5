// Drawing the spline brushes of a BSP model. At load every spline-brush face was
// tessellated into one of the model's vertex buffers with a precomputed strip stream
// (m_liSBPrim). In a frame most faces are drawn by referencing that stream in their
// buffer's batch stream; faces under dynamic lights, in fog or with face flag bit 0 are
// drawn at once, one frame vertex buffer per face, tessellated afresh into the frame
// heap when the precomputed vertices cannot be used.
//
// The per-leaf form culls whole brushes (render stamp, back plane, fog plane, the
// leaf's clip volume) before it looks at a face; the whole-model form tests faces only
// and leaves face flag bit 8 set on the faces drawn this frame.
#include "WBSPModel.h"

#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"
#include "XREngine.h"
#include "XRFogState.h"
#include "XRUtil.h"

namespace
{
// The frame heap's capacity for one fresh tessellation, in grid points.
constexpr int kSBTessCapacity = 1024;
// Strips of a fresh tessellation start at or before word 2 (kSBStripLimit - columns).
constexpr int kSBStripLimit = 508;
// A primitive-stream header keeps the entry's length in words in its high byte.
constexpr int kMaxStreamEntryWords = 255;

// Smallest plane distance over the box.
fp32 BoxMinDistance(const CPlane3Dfp32& _P, const CBox3Dfp32& _Box)
{
	return _P.GetBoxMinDistance(_Box.m_Min, _Box.m_Max);
}

bool FaceSurfaceHas(const CXR_Model_BSP& _M, const CSplineBrush_Face& _F, uint32 _Flags)
{
	return (_M.m_lspSurfaces[int(_F.m_iSurface)]->m_Flags & _Flags) != 0;
}

// Not invisible, and "nocull" or in front of one of the face's sample planes.
bool FaceFacesEye(const CXR_Model_BSP& _M, const CSplineBrush& _SB, int _iFace, const CVec3Dfp32& _Eye)
{
	const CSplineBrush_Face& F = _SB.m_lFaces[_iFace];
	if (FaceSurfaceHas(_M, F, XW_SURFFLAGS_INVISIBLE))
		return false;
	return FaceSurfaceHas(_M, F, XW_SURFFLAGS_NOCULL) || _SB.Face_PointInFront(_iFace, _Eye);
}
} // namespace

bool CXR_Model_BSP::BoxTouchesClipVolume(const CBox3Dfp32& _Box, const CRC_ClipVolume& _Clip)
{
	CVec3Dfp32 c;
	for (int k = 0; k < 3; k++)
		c.k[k] = (_Box.m_Min.k[k] + _Box.m_Max.k[k]) * 0.5f;
	for (int i = 0; i < _Clip.m_nPlanes; i++)
	{
		const CPlane3Dfp32& P = _Clip.m_Planes[i];
		if (P.Distance(c) > 0.0f && BoxMinDistance(P, _Box) > 0.001f)
			return false;
	}
	return true;
}

void CXR_Model_BSP::SplineBrushes_CullLeaf(int _iPL, CXR_FogState* _pFog, CSplineFaceSink& _Sink)
{
	if (!m_spSBLink || !m_pView)
		return;
	CBSPModel_ViewInstance& View = *m_pView;
	uint16 liIDs[1024];
	const int nIDs = m_spSBLink->EnumIDs(_iPL, liIDs, 1024, nullptr, 0);
	const int iClip = View.m_liPLClipVolume[_iPL];
	if (!iClip)
		return;
	const CRC_ClipVolume& Clip = View.m_lClipVolumes[iClip];
	const bool bPlaneFog = _pFog && _pFog->VertexFogEnable();
	const bool bLeafFog = (m_lPortalLeaves[_iPL].m_ContainsMedium & XW_MEDIUM_FOG) != 0;

	for (int i = 0; i < nIDs; i++)
	{
		CSplineBrush* pSB = m_lspSplineBrushes[liIDs[i]];
		if (pSB->m_RenderStamp == View.m_iVisit)
			continue;
		if (BoxMinDistance(View.m_BackPlane, pSB->m_BoundBox) > 0.0f)
			continue;
		if (bPlaneFog && BoxMinDistance(_pFog->m_VertexFogPlane, pSB->m_BoundBox) > 0.0f)
			continue;
		if (!BoxTouchesClipVolume(pSB->m_BoundBox, Clip))
			continue;
		pSB->m_RenderStamp = View.m_iVisit;
		for (int j = 0; j < pSB->m_lFaces.Len(); j++)
		{
			if (!FaceFacesEye(*this, *pSB, j, View.m_EyePos))
				continue;
			const CSplineBrush_Face& F = pSB->m_lFaces[j];
			const bool bDirect = bLeafFog || F.m_LightMask != 0 || (F.m_Flags & SPLINEBRUSH_FACE_DIRECTRENDER);
			_Sink.OnSplineFace(pSB, j, bDirect, _iPL);
		}
	}
}

void CXR_Model_BSP::SplineBrushes_CullAll(CSplineFaceSink& _Sink)
{
	const CVec3Dfp32 Eye = m_pView ? m_pView->m_EyePos : CVec3Dfp32(0, 0, 0);
	const bool bViewFog = (ms_RenderState.m_ViewClipInfo.m_Flags & 4) != 0;
	for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
	{
		CSplineBrush* pSB = m_lspSplineBrushes[b];
		bool bVisible = false;
		for (int j = 0; j < pSB->m_lFaces.Len(); j++)
		{
			CSplineBrush_Face& F = pSB->m_lFaces[j];
			F.m_Flags &= ~SPLINEBRUSH_FACE_VISIBLE;
			if (FaceFacesEye(*this, *pSB, j, Eye))
			{
				F.m_Flags |= SPLINEBRUSH_FACE_VISIBLE;
				bVisible = true;
			}
		}
		if (!bVisible)
			continue;
		for (int j = 0; j < pSB->m_lFaces.Len(); j++)
		{
			const CSplineBrush_Face& F = pSB->m_lFaces[j];
			if (!(F.m_Flags & SPLINEBRUSH_FACE_VISIBLE))
				continue;
			const bool bDirect = bViewFog || F.m_LightMask != 0 || (F.m_Flags & SPLINEBRUSH_FACE_DIRECTRENDER);
			_Sink.OnSplineFace(pSB, j, bDirect, 0);
		}
	}
}

bool CXR_Model_BSP::SplineFace_Tesselate(CSplineBrush* _pSB, int _iFace, CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB,
	bool _bNormals, bool _bTangents, int& _nRows, int& _nCols)
{
	// The (s, t) pairs go to a scratch array of the grid's capacity; Tesselate refuses a
	// grid that would not fit it.
	CVec2Dfp32 lST[kSBTessCapacity];
	_nRows = _nCols = 0;
	CVec3Dfp32* pV = _pSB->Tesselate(_iFace, kSBTessCapacity, nullptr, lST, kSBTessCapacity, _nRows, _nCols, _pVBM);
	const int Rw = _nRows, Cl = _nCols;
	const int n = Rw * Cl;
	if (!pV || n <= 0)
	{
		ConsoleWrite("(CXR_Model_BSP::RenderSplineBrushFace) No vertices in VB.");
		return false;
	}
	_pVB->m_nV = uint16(n);
	_pVB->m_pV = pV;

	// Texture coordinates: set 0, and set 1 for the light map of a light-mapped face.
	const CSplineBrush_Face& F = _pSB->m_lFaces[_iFace];
	CVec2Dfp32* pTV = _pVBM->Alloc_V2(n);
	if (!pTV)
		return false;
	if (F.m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED)
	{
		CVec2Dfp32* pLMTV = _pVBM->Alloc_V2(n);
		if (!pLMTV)
			return false;
		F.CalcTVerticesLM(n, pV, lST, pTV, pLMTV);
		_pVB->m_pTV[1] = pLMTV->k;
		_pVB->m_nTVComp[1] = 2;
	}
	else
		F.CalcTVertices(n, pV, lST, pTV);
	_pVB->m_pTV[0] = pTV->k;
	_pVB->m_nTVComp[0] = 2;

	// One triangle strip per pair of rows: header, index count, then per column the
	// index of the next row and of this row.
	const int nWords = 2 * (Cl + 1) * (Rw - 1);
	uint16* piPrim = (nWords > 0) ? _pVBM->Alloc_Int16(nWords) : nullptr;
	if (!piPrim)
		return false;
	const int StripWords = 2 * Cl + 2;
	int Pos = 0;
	// A strip longer than a stream header can state is not drawn.
	if (StripWords <= kMaxStreamEntryWords)
		for (int g = 0; g < Rw - 1 && Pos <= 2 * (kSBStripLimit - Cl); g++)
		{
			if (Pos + StripWords > nWords)
				MRTC_ThrowError("RenderSplineBrushFace", "Internal error.");
			piPrim[Pos++] = uint16(StripWords * 256 + CRC_RIP_TRISTRIP);
			piPrim[Pos++] = uint16(2 * Cl);
			for (int c = 0; c < Cl; c++)
			{
				piPrim[Pos++] = uint16((g + 1) * Cl + c);
				piPrim[Pos++] = uint16(g * Cl + c);
			}
		}
	if (!Pos)
		return false;
	_pVB->Render_IndexedPrimitives(piPrim, Pos);

	if (_bNormals || _bTangents)
	{
		CVec3Dfp32* pN = _pVBM->Alloc_V3(n);
		if (!pN)
			return false;
		_pVB->m_pN = pN;
		if (_bTangents)
		{
			CVec3Dfp32* pTgU = _pVBM->Alloc_V3(n);
			CVec3Dfp32* pTgV = pTgU ? _pVBM->Alloc_V3(n) : nullptr;
			if (!pTgV)
				return false;
			_pSB->Face_EvalTangentSpaces(_iFace, n, lST, pN, pTgU, pTgV);
			_pVB->m_pTV[2] = pTgU->k;
			_pVB->m_nTVComp[2] = 3;
			_pVB->m_pTV[3] = pTgV->k;
			_pVB->m_nTVComp[3] = 3;
		}
		else
			_pSB->Face_EvalNormals(_iFace, n, lST, pN, true);
	}
	return true;
}

// ---------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------
namespace
{
// The culling's decisions carried out: a direct face is drawn at once, any other
// references its precomputed strips in its buffer's batch stream.
class CSplineFaceDraw : public CXR_Model_BSP::CSplineFaceSink
{
public:
	CXR_Model_BSP& m_Model;
	explicit CSplineFaceDraw(CXR_Model_BSP& _Model) : m_Model(_Model) {}
	void OnSplineFace(CSplineBrush* _pSB, int _iFace, bool _bDirect, int _iPL) override
	{
		if (_bDirect)
		{
			m_Model.RenderSplineBrushFace(_pSB, _iFace, true, _iPL);
			return;
		}
		const CSplineBrush_Face& F = _pSB->m_lFaces[_iFace];
		m_Model.VB_AddPrimitives(F.m_iVB, m_Model.m_liSBPrim.GetBasePtr() + F.m_iSBPrim, F.m_nSBPrim);
	}
};

// Colours of the wire grid: rows drawn through a render queue, rows drawn directly,
// and the row lines.
constexpr uint32 kWireQueued = 0xff7f0000;
constexpr uint32 kWireDirect = 0xff007f00;
constexpr uint32 kWireRows = 0xff3f3f7f;
} // namespace

void CXR_Model_BSP::RenderSplineBrushes(int _iPL)
{
	CSplineFaceDraw Draw(*this);
	SplineBrushes_CullLeaf(_iPL, ms_pSceneFog, Draw);
}

void CXR_Model_BSP::RenderSplineBrushes(bool _bAll)
{
	if (!_bAll && m_spSBLink)
		return;
	CSplineFaceDraw Draw(*this);
	SplineBrushes_CullAll(Draw);
}

int CXR_Model_BSP::SplineFace_TextureUnits()
{
	CRenderContext* pRC = ms_pEngine ? ms_pEngine->GetRenderContext() : nullptr;
	if (!pRC)
		pRC = ms_pRender;
	return pRC ? pRC->Attrib_GlobalGetVar(CRC_GLOBALVAR_LEVEL) : 0;
}

void CXR_Model_BSP::SplineFace_RenderWireGrid(const CXR_VertexBuffer& _VB, int _nRows, int _nCols, bool _bQueued)
{
	CRenderContext* pRC = ms_pRender;
	if (!pRC || _nRows < 1 || _nCols < 1)
		return;
	uint32 liV[2 * kSBTessCapacity];
	pRC->Attrib_RasterMode(4);
	for (int g = 0; g + 1 < _nRows; g++)
	{
		for (int c = 0; c < _nCols; c++)
		{
			liV[2 * c] = uint32((g + 1) * _nCols + c);
			liV[2 * c + 1] = uint32(g * _nCols + c);
		}
		pRC->Render_WireStrip(_VB.m_pV, liV, 2 * _nCols, CPixel32(_bQueued ? kWireQueued : kWireDirect));
	}
	for (int g = 0; g < _nRows; g++)
	{
		for (int c = 0; c < _nCols; c++)
			liV[c] = uint32(g * _nCols + c);
		pRC->Render_WireStrip(_VB.m_pV, liV, _nCols, CPixel32(kWireRows));
	}
	pRC->Attrib_RasterMode(0);
}

int CXR_Model_BSP::SplineFace_LightPasses(
	CSplineBrush* _pSB, int _iFace, const CXR_VertexBuffer& _VB, CXW_Surface* _pSurf, bool _bMultiTexture)
{
	CSplineBrush_Face& F = _pSB->m_lFaces[_iFace];
	if (!ms_spWLS || !ms_spWLS->GetNumDynamic() || !F.m_LightMask)
		return 0;
	if (_pSurf->m_Flags & XW_SURFFLAGS_TRANSPARENT)
	{
		ConsoleWrite(CStr("\xA7" "cf80WARNING: Bad surface (Transparent and allowing dynamic lighting) ") + _pSurf->m_Name);
		F.m_LightMask = 0;
		return 0;
	}
	CXR_VBManager* pVBM = ms_pVBM;
	const int n = _VB.m_nV;
	const int nLights = ms_spWLS->GetNumDynamic() < 32 ? ms_spWLS->GetNumDynamic() : 32;
	int nAdded = 0;
	for (int i = 0; i < nLights; i++)
	{
		if (!(uint32(F.m_LightMask) & (1u << i)))
			continue;
		const CXR_Light& Light = ms_spWLS->m_lDynamic[i];
		CXR_VertexBuffer* pVB = pVBM->Alloc_VB();
		if (!pVB)
			continue;
		pVB->m_pTransform[0] = ms_pVBMatrix;
		pVB->m_Flags |= _VB.m_Flags & CXR_VBFLAGS_PARTIALVERTEXUSE;
		pVB->m_VBID = _VB.m_VBID;
		pVB->m_nV = _VB.m_nV;
		pVB->m_pV = _VB.m_pV;
		pVB->m_pN = _VB.m_pN;
		pVB->m_pTV[0] = pVB->m_pTV[1] = _VB.m_pTV[0];
		pVB->m_nTVComp[0] = pVB->m_nTVComp[1] = _VB.m_nTVComp[0];
		for (int t = 2; t < 4; t++)
		{
			pVB->m_pTV[t] = _VB.m_pTV[t];
			pVB->m_nTVComp[t] = _VB.m_nTVComp[t];
		}
		pVB->Render_IndexedPrimitives(_VB.m_piPrim, _VB.m_nPrim);
		pVB->m_pPrimSubStreams = _VB.m_pPrimSubStreams;
		pVB->m_nPrimSubStreams = _VB.m_nPrimSubStreams;
		pVB->m_Priority = ms_BasePriority_Opaque + fp32(i) * 0.01f + ((Light.m_Flags & 0x40) ? 9.0f : -1.0f);
		if (_bMultiTexture)
		{
			const bool bPass = (ms_RenderCaps & BSP_RENDERCAPS_LIGHTPASSES)
				? Light_RenderPasses(pVB, i, Light, _pSurf)
				: Light_ProjectDynamic_MultiTexture(pVBM, pVB, i, Light);
			if (!bPass)
				continue;
		}
		else
		{
			CRC_Attributes* pA = pVBM->Alloc_Attrib();
			CVec2Dfp32* pTV = pA ? pVBM->Alloc_V2(n) : nullptr;
			CPixel32* pCol = pTV ? pVBM->Alloc_CPixel32(n) : nullptr;
			if (!pCol)
				return -1;
			pA->SetDefault();
			pA->Attrib_TextureID(0, ms_TextureID_Phong);
			pA->Attrib_Enable(0x804);
			Light_ProjectDynamic_3(Light, F.m_AvgAxisV, F.m_AvgAxisU, _pSB->m_lFacePlanes[F.m_iAvgPlane], n, _VB.m_pV,
				pTV, pCol);
			pA->Attrib_RasterMode(4);
			if (ms_pSceneFog)
				ms_pSceneFog->DepthFog_SetAttrib(pA, 4, 1.0f);
			pVB->m_pAttrib = pA;
			pVB->m_pCol = pCol;
			pVB->m_pTV[0] = pTV->k;
			pVB->m_nTVComp[0] = 2;
			pVB->m_pTV[1] = nullptr;
			pVB->m_nTVComp[1] = 0;
		}
		pVBM->AddVB(pVB);
		nAdded++;
	}
	return nAdded ? 1 : 0;
}

bool CXR_Model_BSP::SplineFace_FogPass(CSplineBrush* _pSB, int _iFace, const CXR_VertexBuffer& _VB, int _iPL,
	int _MediumFlags, bool _bVertexFogPass, fp32 _Priority, fp32 _Offset)
{
	const CSplineBrush_Face& F = _pSB->m_lFaces[_iFace];
	const CBSP_PortalLeaf* pPL = _iPL ? &m_lPortalLeaves[_iPL] : nullptr;
	if (_bVertexFogPass && pPL && !(pPL->m_ContainsMedium & XW_MEDIUM_CLIPFOG))
	{
		VB_RenderNHF(F.m_iVB, _VB.m_piPrim, _VB.m_nPrim, _iPL);
		return true;
	}

	CXR_FogState* pFog = ms_pSceneFog;
	CXR_VBManager* pVBM = ms_pVBM;
	const int n = _VB.m_nV;
	CRC_Attributes* pA = pVBM->Alloc_Attrib();
	if (!pA || !_VB.m_pV || n <= 0)
		return false;
	pA->SetDefault();
	CPixel32* pCol = pVBM->Alloc_CPixel32(n);
	CVec2Dfp32* pTV = pCol ? pVBM->Alloc_V2(n) : nullptr;
	if (!pTV)
		return false;
	pA->Attrib_RasterMode((_MediumFlags & XW_MEDIUM_ADDFOG) ? 5 : 1);
	pA->Attrib_TextureID(0, pFog->m_TextureID_FogTable);
	pA->Attrib_Enable(0x800);
	pA->Attrib_ZCompare(3);
	pA->Attrib_Disable(0x4);

	const CVec3Dfp32 Eye = m_pView ? m_pView->m_EyePos : CVec3Dfp32(0, 0, 0);
	bool bColors = true;
	if (pPL && (F.m_Bound.m_Max - F.m_Bound.m_Min).LengthSqr() < 12288.0f)
	{
		// A small face: the fog of its box, traced in model space.
		pFog->TraceBound(F.m_Bound);
		pFog->SetTransform(nullptr);
		pFog->Trace_2(n, _VB.m_pV, pCol, pTV, false);
	}
	else if (pPL)
	{
		// A larger face: every vertex traced through the part of the tree that holds
		// the face's box and the eye, within the leaf's fog flood fill.
		CVec3Dfp32 lP[9];
		F.m_Bound.GetVertices(lP);
		lP[8] = Eye;
		const int iNode = m_Tree.Structure_GetFirstSplitNode_Polyhedron(lP, 9);
		m_Tree.Structure_EnableTreeFromNode_Polyhedron(iNode, lP, 9);
		m_Tree.Structure_InitBoundNodesFromEnabledNodes(iNode, 0, 0);
		m_Tree.EnableWithPortalFloodFill(pPL->m_iNode, BSP_NODE_FOGFLOOD, XW_MEDIUM_FOG);
		for (int k = 0; k < n; k++)
			pCol[k] = Fog_EvalLeaf(iNode, _iPL, _VB.m_pV[k], Eye, 255);
		m_Tree.DisableWithPortalFloodFill(pPL->m_iNode, BSP_NODE_FOGFLOOD);
		m_Tree.DisableTree(iNode);
		pFog->AlphaToFogCoord(n, pCol, pTV);
	}
	else
	{
		// No leaf: the fog of the model's box moved by the fog state's transform.
		CBox3Dfp32 Box;
		m_BoundBox.Transform(pFog->m_Transform, Box);
		pFog->TraceBound(Box);
		bColors = pFog->Trace_2(n, _VB.m_pV, pCol, pTV, false);
	}
	pFog->TraceBoundRelease();
	if (!bColors)
		return false;

	CXR_VertexBuffer FogVB;
	FogVB.m_pTransform[0] = ms_pVBMatrix;
	FogVB.m_Flags = _VB.m_Flags & CXR_VBFLAGS_PARTIALVERTEXUSE;
	FogVB.m_VBID = _VB.m_VBID;
	FogVB.m_nV = _VB.m_nV;
	FogVB.m_pV = _VB.m_pV;
	FogVB.m_pCol = pCol;
	FogVB.m_pTV[0] = pTV->k;
	FogVB.m_nTVComp[0] = 2;
	FogVB.Render_IndexedPrimitives(_VB.m_piPrim, _VB.m_nPrim);
	FogVB.m_pPrimSubStreams = _VB.m_pPrimSubStreams;
	FogVB.m_nPrimSubStreams = _VB.m_nPrimSubStreams;
	FogVB.m_Priority = _Priority + 10.0f * _Offset;
	pFog->DepthFog_SetAttrib(pA, -1, 1.0f);
	FogVB.m_pAttrib = pA;
	pVBM->AddVB_2(FogVB);
	return true;
}

bool CXR_Model_BSP::RenderSplineBrushFace(CSplineBrush* _pSB, int _iFace, bool _bPrecomputed, int _iPL)
{
	if (!m_lVBQueues.Len())
		return false;
	ms_nStatSurfaces++;
	CXR_VBManager* pVBM = ms_pVBM;
	CXR_VertexBuffer* pVB = pVBM ? pVBM->Alloc_VB() : nullptr;
	if (!pVB)
		return false;
	CSplineBrush_Face& F = _pSB->m_lFaces[_iFace];
	const bool bMultiTexture = SplineFace_TextureUnits() >= 2 || (ms_RenderCaps & BSP_RENDERCAPS_LIGHTPASSES);

	// Fog: the leaf's mediums, or without a leaf (leaf 0 counts as none) the view-clip
	// result's.
	bool bFogged = false;
	bool bVertexFogPass = bMultiTexture;
	int MediumFlags = 0;
	if (ms_pSceneFog && ms_pSceneFog->GetFogFlag3())
	{
		MediumFlags = _iPL ? int(m_lPortalLeaves[_iPL].m_ContainsMedium) : ms_RenderState.m_ViewClipInfo.m_MediumFlags;
		if (MediumFlags & XW_MEDIUM_FOG)
		{
			bFogged = true;
			if (!bMultiTexture || (MediumFlags & XW_MEDIUM_CLIPFOG))
				bVertexFogPass = _bPrecomputed = false;
		}
	}
	if (F.m_LightMask && !bMultiTexture)
		_bPrecomputed = false;

	CXW_Surface* pBaseSurf = m_lspSurfaces[int(F.m_iSurface)];
	CXW_Surface* pSurf = pBaseSurf->GetSurface(ms_SurfOptions, ms_SurfCaps);
	if (!pSurf)
		return false;

	// Geometry: the precomputed vertices and strips, or a fresh tessellation.
	int nRows = 0, nCols = 0;
	if (_bPrecomputed)
	{
		VB_CopyGeometry(F.m_iVB, pVB);
		pVB->Render_IndexedPrimitives(m_liSBPrim.GetBasePtr() + F.m_iSBPrim, F.m_nSBPrim);
	}
	else
	{
		const bool bNormals = (pBaseSurf->m_Flags & XW_SURFFLAGS_NEEDNORMALS) || F.m_LightMask;
		const bool bTangents = F.m_LightMask && bMultiTexture;
		if (!SplineFace_Tesselate(_pSB, _iFace, pVBM, pVB, bNormals, bTangents, nRows, nCols))
			return false;
	}
	pVB->m_pTransform[0] = ms_pVBMatrix;

	// The base pass's priority, also the fog pass's base.
	fp32 Priority = ms_BasePriority_Opaque, Offset = 1.0f;
	if (pSurf->m_Flags & XW_SURFFLAGS_TRANSPARENT)
	{
		CVec3Dfp32 c;
		for (int k = 0; k < 3; k++)
			c.k[k] = (F.m_Bound.m_Min.k[k] + F.m_Bound.m_Max.k[k]) * 0.5f;
		const fp32 D = m_pView ? m_pView->m_EyePos.Distance(c) : 0.0f;
		Priority = ms_BasePriority_Transparent + 1.0f - D * (m_pView ? m_pView->m_InvBackDist : 0.0f);
		Offset = 0.0001f;
	}

	const bool bQueued = !F.m_LightMask && !(F.m_Flags & SPLINEBRUSH_FACE_DIRECTRENDER);
	if (bQueued)
		VB_AddToQueue(F.m_iVBQueue, pVB);
	else
	{
		CXW_SurfaceKeyFrame* pKey = GetSurfaceKeyFrame(pSurf);
		const int Lit = SplineFace_LightPasses(_pSB, _iFace, *pVB, pSurf, bMultiTexture);
		if (Lit < 0)
		{
			EmptyTmpKeyFrame();
			return false;
		}
		int Flags = 0x280;
		if (ms_RenderState.m_Options & BSP_RENDEROPT_SURFFLAG4)
			Flags |= 0x4;
		if (Lit)
			Flags |= 0x1;
		CXR_RenderSurfExtParam Params;
		Params.m_Color = CPixel32(0xFFFFFFFF);
		if (F.m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED)
			Params.m_TextureIDLightMap = GetClusterTextureID(m_lLightMapInfo[F.m_iLightMapInfo].m_iCluster);
		CXR_Util::Render_Surface(Flags, pSurf, pKey, ms_pEngine, pVBM, ms_pWMat, ms_pVMat, ms_pVBMatrix, pVB, Priority,
			Offset, &Params);
		EmptyTmpKeyFrame();
	}

	const bool bFogDrawn =
		!bFogged || SplineFace_FogPass(_pSB, _iFace, *pVB, _iPL, MediumFlags, bVertexFogPass, Priority, Offset);
	if ((ms_RenderState.m_Options & BSP_RENDEROPT_SBWIRE) && !_bPrecomputed)
		SplineFace_RenderWireGrid(*pVB, nRows, nCols, bQueued);
	return bFogDrawn;
}
