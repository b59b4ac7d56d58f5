// Wall marks on the BSP model: the mark contexts of the wall-mark interface, placing a
// mark on the faces and spline-brush cells under it, and drawing the marks of a portal
// leaf (the store itself is WBSPWallmark.cpp).
#include "WBSPModel.h"

#include "MMath_Clip.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "WBSPPhys.h"
#include "XREngine.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"
#include "XRUtil.h"

#include <algorithm>
#include <cmath>

namespace
{
enum
{
	WALLMARK_MAXFACES = 1024,  // faces and spline brushes one mark may reach
	WALLMARK_MAXRENDER = 1024, // marks of one leaf drawn
	WALLMARK_MAXPOLYGON = 256, // vertices of a face's physics polygon (8-bit count)
};

const fp32 kMinFacing = 0.1f;       // faces turned further away get no mark
const fp32 kMinFacingAny = 0.0001f; // what any-facing marks divide by at least
const fp32 kCoordScale = 0.0078125f; // second coordinates: model x and y over 128
const fp32 kPriorityOffset = 8.0f;  // marks draw above the opaque faces
const int kRenderFlags = RENDERSURFACE_M2VALLOCATED;

fp32 Clamp01(fp32 _x) { return std::clamp(_x, 0.0f, 1.0f); }

// Weights of _p in the triangle (_a, _b, _c) (of the triangle's plane), for moving a
// point of a flat cell triangle to the curved surface it stands for.
void TriangleWeights(const CVec3Dfp32& _a, const CVec3Dfp32& _b, const CVec3Dfp32& _c, const CVec3Dfp32& _p,
	fp32& _wa, fp32& _wb, fp32& _wc)
{
	const CVec3Dfp32 e0 = _b - _a, e1 = _c - _a, e2 = _p - _a;
	const fp32 d00 = e0.Dot(e0), d01 = e0.Dot(e1), d11 = e1.Dot(e1), d20 = e2.Dot(e0), d21 = e2.Dot(e1);
	const fp32 Den = d00 * d11 - d01 * d01;
	if (Den == 0.0f)
	{
		_wa = 1.0f;
		_wb = _wc = 0.0f;
		return;
	}
	_wb = (d11 * d20 - d01 * d21) / Den;
	_wc = (d00 * d21 - d01 * d20) / Den;
	_wa = 1.0f - _wb - _wc;
}
} // namespace

// ---------------------------------------------------------------------------------
// The wall-mark interface
// ---------------------------------------------------------------------------------
int CXR_Model_BSP::Wallmark_CreateContext(int _nVertices)
{
	if (m_spWallmarkContext || m_spTempWallmarkContext)
		return -1;
	// Both are made before either is kept, so a failure leaves none.
	TPtr<CBSP_WallmarkContext> spWMC = new CBSP_WallmarkContext;
	spWMC->Create(this, _nVertices);
	TPtr<CBSP_WallmarkContext> spTemp = new CBSP_WallmarkContext;
	spTemp->Create(this, _nVertices);
	m_spWallmarkContext = spWMC;
	m_spTempWallmarkContext = spTemp;
	return 0;
}

void CXR_Model_BSP::Wallmark_DestroyContext(int _Flags)
{
	if (_Flags)
		return;
	m_spWallmarkContext = nullptr;
	m_spTempWallmarkContext = nullptr;
}

void CXR_Model_BSP::Wallmark_CreateTemp(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Placement, fp32 _Tolerance,
	int _Flags)
{
	if (m_spTempWallmarkContext)
		Wallmark_Create_2(m_spTempWallmarkContext, _Desc, _Placement, _Tolerance, _Flags);
}

void CXR_Model_BSP::Wallmark_Create_3(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Placement, fp32 _Tolerance,
	int _Flags)
{
	CBSP_WallmarkContext* pWMC = m_spWallmarkContext;
	if (!pWMC)
		return;
	// Marks near the model origin usually come from a placement that was never set.
	const CVec3Dfp32 Pos = _Placement.GetRow(3);
	if (Pos.LengthSqr() < 40000.0f)
	{
		const CStr SurfName = pWMC->m_pSC ? pWMC->m_pSC->GetSurfaceName(_Desc.m_SurfaceID) : CStr("");
		ConsoleWriteL(CStr("Wallmark close to origo, Pos %s, Tolerance %f, %s", Pos.GetString().Str(), _Tolerance,
			SurfName.Str()));
	}
	Wallmark_Create_2(pWMC, _Desc, _Placement, _Tolerance, _Flags);
}

void CXR_Model_BSP::Wallmark_EndFrame()
{
	if (m_spTempWallmarkContext)
		m_spTempWallmarkContext->FreeAll();
}

// ---------------------------------------------------------------------------------
// Placing a mark
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Wallmark_Create_2(CBSP_WallmarkContext* _pWMC, const CXR_WallmarkDesc& _Desc,
	const CMat4Dfp32& _Placement, fp32 _Tolerance, int _Flags)
{
	MRTC_ProfileScope Scope("Wallmark_Create_2");
	if (!_pWMC || !_pWMC->m_spqWM)
		return;

	// The mark's square with the tolerance as depth, in model space.
	const fp32 h = _Desc.m_Size * 0.5f;
	const CBox3Dfp32 Local(CVec3Dfp32(-h, -h, -_Tolerance), CVec3Dfp32(h, h, _Tolerance));
	CBox3Dfp32 Box;
	Local.Transform(_Placement, Box);
	const CVec3Dfp32 Facing = _Placement.GetRow(2);
	const CVec3Dfp32 Centre = _Placement.GetRow(3);

	{
		MRTC_ProfileScope FacesScope("Wallmark_Create_Faces");
		uint16 liFaces[WALLMARK_MAXFACES];
		uint16 liLeaves[WALLMARK_MAXFACES];
		const int nFaces = EnumFaces_Box(1, liFaces, WALLMARK_MAXFACES, ENUMFACES_VERTEXBOX | ENUMFACES_FACEFLAGS, 0,
			XW_FACE_VISIBLE, Box, liLeaves);
		EnumFaces_Untag();
		CVec3Dfp32 lV[WALLMARK_MAXPOLYGON];
		for (int i = 0; i < nFaces; i++)
		{
			const CBSP_Face& Face = m_lFaces[liFaces[i]];
			const CXW_Surface* pSurf = (Face.m_iSurface < m_lspSurfaces.Len()) ? m_lspSurfaces[Face.m_iSurface].Get() : nullptr;
			if (pSurf && (pSurf->m_Flags & XW_SURFFLAGS_NOWALLMARK))
				continue;
			const CPlane3Dfp32& Plane = m_lPlanes[Face.m_iPlane];
			if (!(_Flags & XR_WALLMARK_ANYFACING) && Plane.n.Dot(Facing) < kMinFacing)
				continue;
			if (M_Fabs(Plane.Distance(Centre)) > _Tolerance)
				continue;
			const int nV = Face.GetPhysCount();
			const int iStart = Face.GetPhysStart();
			if (iStart + nV > m_liVertices.Len())
				continue;
			for (int v = 0; v < nV; v++)
				lV[v] = m_lVertices[m_liVertices[iStart + v]];
			Wallmark_Create(_pWMC, _Desc, _Placement, _Tolerance, _Flags, liLeaves[i], lV, nV);
		}
	}

	if (!m_spSBLink)
		return;
	MRTC_ProfileScope SBScope("SB");
	uint16 liBrushes[WALLMARK_MAXFACES];
	const int nBrushes = m_spSBLink->EnumBox(Box, liBrushes, WALLMARK_MAXFACES, nullptr, 0);
	for (int b = 0; b < nBrushes; b++)
	{
		if (liBrushes[b] >= m_lspSplineBrushes.Len())
			continue;
		const CSplineBrush* pBrush = m_lspSplineBrushes[liBrushes[b]];
		if (!pBrush || !pBrush->m_BoundBox.IsOverlapping(Box))
			continue;
		for (int f = 0; f < pBrush->m_lFaces.Len(); f++)
		{
			const CSplineBrush_Face& Face = pBrush->m_lFaces[f];
			if (Face.m_pSurface && (Face.m_pSurface->m_Flags & XW_SURFFLAGS_NOWALLMARK))
				continue;
			if (!Face.m_Bound.IsOverlapping(Box))
				continue;
			MRTC_ProfileScope TessScope("TessSpline");
			// The cell grid is the face's bound tree (m_BoundLevels), as every other user
			// of the cells takes it.
			const uint8 Levels = Face.m_BoundLevels;
			const fp32 nS = fp32(1 << (Levels & 15)), nT = fp32(1 << (Levels >> 4));
			uint32 lCells[SPLINEBRUSH_MAXCELLS];
			const int nCells = pBrush->EnumBoundNodes(f, Box, lCells);
			for (int c = 0; c < nCells; c++)
			{
				CVec3Dfp32 Q[4]; // P00, P10, P11, P01
				BSPPhys_CellCorners(*pBrush, f, lCells[c], Q);
				const fp32 s0 = fp32(lCells[c] & 0x7fff) / nS, t0 = fp32(lCells[c] >> 16) / nT;
				const fp32 s1 = s0 + 1.0f / nS, t1 = t0 + 1.0f / nT;
				const CVec3Dfp32 Mid = (Q[0] + Q[1] + Q[2] + Q[3]) * 0.25f + Facing;
				const int iPL = m_Tree.GetStructurePortalLeaf(Mid);
				if (iPL < 0)
					continue;
				const CVec3Dfp32 lTri0[3] = {Q[2], Q[1], Q[0]};
				const CVec2Dfp32 lST0[3] = {CVec2Dfp32(s1, t1), CVec2Dfp32(s1, t0), CVec2Dfp32(s0, t0)};
				Wallmark_Create(_pWMC, _Desc, _Placement, _Tolerance, _Flags, iPL, lTri0, 3, pBrush, f, lST0);
				const CVec3Dfp32 lTri1[3] = {Q[3], Q[2], Q[0]};
				const CVec2Dfp32 lST1[3] = {CVec2Dfp32(s0, t1), CVec2Dfp32(s1, t1), CVec2Dfp32(s0, t0)};
				Wallmark_Create(_pWMC, _Desc, _Placement, _Tolerance, _Flags, iPL, lTri1, 3, pBrush, f, lST1);
			}
		}
	}
}

void CXR_Model_BSP::Wallmark_Create(CBSP_WallmarkContext* _pWMC, const CXR_WallmarkDesc& _Desc,
	const CMat4Dfp32& _Placement, fp32 _Tolerance, int _Flags, int _iPL, const CVec3Dfp32* _pV, int _nV,
	const CSplineBrush* _pBrush, int _iFace, const CVec2Dfp32* _pST)
{
	if (_nV < 3 || !_pWMC || !_pWMC->m_spqWM)
		return;
	const CVec3Dfp32 Facing = _Placement.GetRow(2);
	const CVec3Dfp32 Centre = _Placement.GetRow(3);

	CPlane3Dfp32 N;
	N.Create(_pV[0], _pV[2], _pV[1]);
	fp32 d = N.n.Dot(Facing);
	if (!(_Flags & XR_WALLMARK_ANYFACING))
	{
		if (d < kMinFacing)
			return;
	}
	else if (M_Fabs(d) < kMinFacingAny)
		d = kMinFacingAny;
	if (M_Fabs(N.Distance(Centre)) > _Tolerance)
		return;

	// The fence: one plane per edge standing on the polygon, then the two planes that
	// bound the mark's depth. The kept side is behind every plane.
	CPlane3Dfp32 lFence[WALLMARK_MAXPOLYGON + 2];
	const int nV = std::min(_nV, int(WALLMARK_MAXPOLYGON));
	int nPlanes = 0;
	for (int i = 0, iPrev = nV - 1; i < nV; iPrev = i, i++)
		lFence[nPlanes++].Create(_pV[i], _pV[iPrev], _pV[iPrev] + N.n);
	lFence[nPlanes++].Create(Facing, Centre + Facing * _Tolerance);
	lFence[nPlanes++].Create(-Facing, Centre - Facing * _Tolerance);

	// The mark's square moved onto the polygon's plane along the facing direction.
	const fp32 InvD = 1.0f / d;
	const CVec3Dfp32 R0 = _Placement.GetRow(0), R1 = _Placement.GetRow(1);
	const CVec3Dfp32 A = R0 - Facing * (N.n.Dot(R0) * InvD);
	const CVec3Dfp32 B = R1 - Facing * (N.n.Dot(R1) * InvD);
	const CVec3Dfp32 Mid = Centre - Facing * (N.Distance(Centre) * InvD);
	const fp32 Size = _Desc.m_Size, h = Size * 0.5f;
	CVec3Dfp32 lV[CUTFENCE_MAXVERTICES];
	CVec2Dfp32 lTV[CUTFENCE_MAXVERTICES];
	lV[0] = Mid - A * h - B * h;
	lV[1] = lV[0] + A * Size;
	lV[2] = lV[1] + B * Size;
	lV[3] = lV[2] - A * Size;
	lTV[0] = CVec2Dfp32(1, 0);
	lTV[1] = CVec2Dfp32(0, 0);
	lTV[2] = CVec2Dfp32(0, 1);
	lTV[3] = CVec2Dfp32(1, 1);

	const int nCut = CutFence(lV, 4, lFence, nPlanes, true, lTV, nullptr, nullptr);
	if (nCut <= 2 || nCut + 1 > _pWMC->m_MaxV)
		return;

	// A cut of a curved face's cell lies on the cell's flat triangle: each vertex is
	// moved to the surface point of its surface parameters.
	if (_pBrush && _pST)
	{
		for (int i = 0; i < nCut; i++)
		{
			fp32 w0, w1, w2;
			TriangleWeights(_pV[0], _pV[1], _pV[2], lV[i], w0, w1, w2);
			const fp32 s = _pST[0].k[0] * w0 + _pST[1].k[0] * w1 + _pST[2].k[0] * w2;
			const fp32 t = _pST[0].k[1] * w0 + _pST[1].k[1] * w1 + _pST[2].k[1] * w2;
			_pBrush->Face_EvalXYZ(_iFace, Clamp01(s), Clamp01(t), lV[i]);
		}
	}

	const int iV = _pWMC->AddVertices(nCut);
	const fp32 Facing4 = 1.0f - powf(1.0f - d, 4.0f);
	for (int i = 0; i < nCut; i++)
	{
		const CVec3Dfp32& p = lV[i];
		_pWMC->m_lV[iV + i] = p;
		_pWMC->m_lN[iV + i] = N.n;
		_pWMC->m_lTV[iV + i] = lTV[i];
		_pWMC->m_lTV2[iV + i] = CVec2Dfp32(p.k[0] * kCoordScale, p.k[1] * kCoordScale);
		uint32 Col;
		if (_Desc.m_Flags & XR_WALLMARK_NOFADE)
			Col = 0xffffffff;
		else
		{
			const fp32 u = (_Tolerance > 0.0f) ? M_Fabs((p - Centre).Dot(Facing)) / _Tolerance : 0.0f;
			const fp32 Fade = 255.0f * (1.0f - Clamp01(u)) * Facing4;
			const uint32 f = uint32(std::clamp(int(std::lround(Fade)), 0, 255));
			Col = (_Desc.m_Flags & XR_WALLMARK_FADEGREY) ? 0xff000000 + f * 0x10101 : f * 0x1000000 + 0xffffff;
		}
		if (uint32(_Desc.m_Color) != 0)
			Col = _Desc.m_Color;
		_pWMC->m_lCol[iV + i] = CPixel32(Col);
	}

	CBSP_Wallmark WM;
	static_cast<CXR_WallmarkDesc&>(WM) = _Desc;
	WM.m_iV = uint16(iV);
	WM.m_nV = uint16(nCut);
	TQueue<CBSP_Wallmark>& Queue = *_pWMC->m_spqWM;
	if (Queue.GetFree() < 1)
		_pWMC->FreeOldest();
	const int ID = Queue.GetPutIndex();
	Queue.Put(WM);
	_pWMC->m_spLink->Insert(ID, _iPL);
}

// ---------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Wallmark_Render(CBSP_WallmarkContext* _pWMC, int _iPL)
{
	MRTC_ProfileScope Scope("Wallmark_Render");
	if (!_pWMC || !_pWMC->m_spqWM)
		return;
	CXR_Engine* pEngine = ms_pEngine;
	if (!pEngine || !pEngine->GetVar(XR_ENGINE_WALLMARKS))
		return;
	const fp32 Time = pEngine->GetVarf(XR_ENGINE_RENDERTIME);
	TQueue<CBSP_Wallmark>& Queue = *_pWMC->m_spqWM;
	if (_iPL < 0)
	{
		for (const CBSP_Wallmark* pWM = Queue.GetOldest(); pWM; pWM = Queue.GetNext(pWM))
			Wallmark_Render(_pWMC, *pWM, Time);
		return;
	}
	uint16 liIDs[WALLMARK_MAXRENDER];
	const int nIDs = _pWMC->m_spLink->EnumIDs(_iPL, liIDs, WALLMARK_MAXRENDER, nullptr, 0);
	for (int i = 0; i < nIDs; i++)
		if (Queue.IsQueuedSlot(liIDs[i]))
			Wallmark_Render(_pWMC, Queue.GetSlot(liIDs[i]), Time);
}

void CXR_Model_BSP::Wallmark_Render(CBSP_WallmarkContext* _pWMC, const CBSP_Wallmark& _WM, fp32 _Time)
{
	CXR_VBManager* pVBM = ms_pVBM;
	if (!_pWMC || !_pWMC->m_pSC || !pVBM || !ms_pEngine)
		return;
	const int nV = _WM.m_nV;
	if (nV < 3 || _WM.m_iV + nV > _pWMC->m_MaxV)
		return;

	CXW_Surface* pSurf = _pWMC->m_pSC->GetSurfaceVersionForEngine(_WM.m_SurfaceID, ms_pEngine);
	if (!pSurf)
		return;
	CXR_VertexBuffer* pVB = pVBM->Alloc_VB_2(CXR_VB_ATTRIB, 0);
	uint16* pPrim = pVBM->Alloc_Int16(nV + 2);
	if (!pVB || !pPrim)
		return;
	pVB->m_pAttrib->m_Flags &= ~uint32(CRC_FLAGS_CULL);

	// One polygon, wound the other way round than it was cut.
	pPrim[0] = uint16((nV + 2) * 256 + CRC_RIP_TRIFAN);
	pPrim[1] = uint16(nV);
	for (int i = 0; i < nV; i++)
		pPrim[2 + i] = uint16(nV - 1 - i);
	pVB->Render_IndexedPrimitives(pPrim, nV + 2);

	const int iV = _WM.m_iV;
	pVB->m_nV = uint16(nV);
	pVB->m_pV = &_pWMC->m_lV[iV];
	pVB->m_pN = &_pWMC->m_lN[iV];
	pVB->m_pTV[0] = _pWMC->m_lTV[iV].k;
	pVB->m_nTVComp[0] = 2;
	pVB->m_pTV[1] = _pWMC->m_lTV2[iV].k;
	pVB->m_nTVComp[1] = 2;
	pVB->m_pCol = &_pWMC->m_lCol[iV];

	const fp32 SurfTime = (_WM.m_Flags & XR_WALLMARK_TIMEDSURF) ? _Time - _WM.m_SpawnTime : _WM.m_SpawnTime;
	CXW_SurfaceKeyFrame* pKey = pSurf->GetFrame(0, SurfTime, _pWMC->m_pSC->GetScratchKey());

	CXR_RenderSurfExtParam Params;
	Params.m_DepthFogScale = 1.0f;
	for (int i = 0; i < 4; i++)
		Params.m_TextureID[i] = _WM.m_SurfaceParam[i];
	CXR_Util::Render_Surface(kRenderFlags, pSurf, pKey, ms_pEngine, pVBM, nullptr, nullptr, ms_pVBMatrix, pVB,
		ms_BasePriority_Opaque + kPriorityOffset, 0.0001f, &Params);
}
