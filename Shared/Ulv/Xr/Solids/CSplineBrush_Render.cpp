// CSplineBrush: direct rendering outside the BSP world model. Faces are tessellated
// for the current eye and handed to the renderer as frame vertex buffers through a
// render list (CXR_VBSurfaceList); edges and the wire display are drawn straight
// through the render context.
#include "CSplineBrush.h"
#include "XRVBSurfaceList.h"

#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"
#include "XRSurf.h"

#include <algorithm>
#include <cmath>

namespace
{
// Surface flag of faces that are neither drawn nor hit by rays.
const uint32 s_HiddenSurfaceFlag = 0x01000000;
// The attribute flag every face buffer carries.
const uint32 s_FaceAttribFlag = 0x10;
// Culls the brush's bound sphere under M = _WMat x _VMat against the viewport; false
// when it is out of view. Gives M and the eye in brush space.
bool CullAndEye(const CSplineBrush& _B, CRenderContext* _pRC, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat,
	CMat4Dfp32& _M, CVec3Dfp32& _Eye)
{
	_WMat.Multiply(_VMat, _M);
	if (!XR_SphereInView(_pRC, _M, _B.m_BoundPos, _B.m_BoundRadius))
		return false;
	CMat4Dfp32 Inv;
	_M.InverseOrthogonal(Inv);
	_Eye = Inv.GetRow(3);
	return true;
}
} // namespace

void CSplineBrush::Render(CRenderContext* _pRC, CXR_VBManager* _pVBM, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat,
	CPixel32 _Color, int _Flags, int _AnimTime, CXR_VBSurfaceList* _pList)
{
	if (!_pVBM)
		return;
	CMat4Dfp32 M;
	CVec3Dfp32 Eye;
	if (!CullAndEye(*this, _pRC, _WMat, _VMat, M, Eye))
		return;
	if (!(_Flags & SPLINEBRUSH_RENDER_WIRE))
	{
		MarkAllFaces();
		UpdateFaceTess(Eye);
	}
	CSplineBrush_RenderArgs Args;
	Args.m_pRC = _pRC;
	Args.m_pVBM = _pVBM;
	Args.m_WMat = _WMat;
	Args.m_VMat = _VMat;
	Args.m_Color = _Color;
	Args.m_Flags = _Flags;
	Args.m_AnimTime = _AnimTime;
	Args.m_pList = _pList;
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		Args.m_iFace = f;
		RenderFace(Args);
	}
}

int CSplineBrush::RenderEdges(CRenderContext* _pRC, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, CPixel32 _Color)
{
	CMat4Dfp32 M;
	CVec3Dfp32 Eye;
	if (!CullAndEye(*this, _pRC, _WMat, _VMat, M, Eye))
		return 0;
	MarkAllFaces();
	UpdateEdgeTess(Eye);
	_pRC->Attrib_Push();
	_pRC->Matrix_PushMultiply(M);
	for (int e = 0; e < m_lEdges.Len(); e++)
		RenderEdge(_pRC, e, _Color);
	_pRC->Matrix_Pop();
	_pRC->Attrib_Pop();
	return 1;
}

bool CSplineBrush::UpdateFaceTess(const CVec3Dfp32& _Eye)
{
	const bool bResult = UpdateEdgeTess(_Eye);
	if (m_lEdgeTess.Len() != m_lEdges.Len())
		return bResult; // never updated: nothing to balance
	fp32* pTess = m_lEdgeTess.GetBasePtr();
	auto Balance = [&](int _iA, int _iB) {
		// Raises b to 0.7 a when it has less and no override, else a to 0.7 b.
		const fp32 a = pTess[_iA], b = pTess[_iB];
		if (b < 0.7f * a && m_lEdges[_iB].m_TessOverride <= 0)
		{
			pTess[_iB] = 0.7f * a;
			return true;
		}
		if (a < 0.7f * b && m_lEdges[_iA].m_TessOverride <= 0)
		{
			pTess[_iA] = 0.7f * b;
			return true;
		}
		return false;
	};
	for (int Pass = 1;; Pass++)
	{
		bool bChanged = false;
		for (int f = 0; f < m_lFaces.Len(); f++)
		{
			const CSplineBrush_Face& Face = m_lFaces[f];
			int iE[4];
			for (int k = 0; k < 4; k++)
				iE[k] = int(m_liEdges[int(Face.m_iEdges) + k] & SPLINEBRUSH_EDGE_INDEXMASK);
			bChanged |= Balance(iE[0], iE[2]);
			bChanged |= Balance(iE[1], iE[3]);
		}
		if (!bChanged)
			break;
		if (Pass >= SPLINEBRUSH_BALANCE_MAXPASSES)
		{
			ConsoleWrite(CStr("That a lot of loops."));
			break;
		}
	}
	return bResult;
}

void CSplineBrush::RenderFace(const CSplineBrush_RenderArgs& _Args)
{
	const int iFace = _Args.m_iFace;
	const CSplineBrush_Face& Face = m_lFaces[iFace];
	if (Face.m_pSurface && (Face.m_pSurface->m_Flags & s_HiddenSurfaceFlag))
		return;
	CMat4Dfp32 M;
	_Args.m_WMat.Multiply(_Args.m_VMat, M);
	CRenderContext* pRC = _Args.m_pRC;

	if (_Args.m_Flags & SPLINEBRUSH_RENDER_WIRE)
	{
		// Sample counts per side: the override's segments, else 2 along a straight pair
		// of sides and 9 along a curved one; each direction takes its smaller side.
		const bool bSStraight = Face_IsSStraight(iFace), bTStraight = Face_IsTStraight(iFace);
		int lCount[4];
		for (int k = 0; k < 4; k++)
		{
			const CSplineBrush_Edge& E = Face_GetEdge(iFace, k);
			const bool bStraight = (k == 0 || k == 2) ? bSStraight : bTStraight;
			lCount[k] = (E.m_TessOverride > 0) ? E.m_TessOverride + 1 : (bStraight ? 2 : 9);
		}
		const int nS = std::min(lCount[0], lCount[2]), nT = std::min(lCount[1], lCount[3]);
		if (nS * nT > SPLINEBRUSH_TESS_CAPACITY || 2 * nT > SPLINEBRUSH_RENDER_MAXSTRIP)
			return;
		CVec3Dfp32 lV[SPLINEBRUSH_TESS_CAPACITY];
		Tesselate_2(iFace, fp32(nS), fp32(nT), 1.0f / fp32(nS - 1), 1.0f / fp32(nT - 1), lV, nullptr);
		for (int i = 0; i < nS * nT; i++)
			lV[i].MultiplyMatrix(M);
		// Index pairs: the lines along t in every row, then those along s between rows.
		// Each list holds fewer than two indices per grid point, so arrays of twice the
		// point capacity hold any grid that passed the test above.
		uint16 liT[2 * SPLINEBRUSH_TESS_CAPACITY], liS[2 * SPLINEBRUSH_TESS_CAPACITY];
		int nT2 = 0, nS2 = 0;
		for (int i = 0; i < nS; i++)
			for (int k = 0; k < nT - 1; k++)
			{
				liT[nT2++] = uint16(i * nT + k);
				liT[nT2++] = uint16(i * nT + k + 1);
			}
		for (int k = 0; k < (nS - 1) * nT; k++)
		{
			liS[nS2++] = uint16(k);
			liS[nS2++] = uint16(k + nT);
		}
		pRC->Attrib_Push();
		pRC->Attrib_Disable(16);
		pRC->Geometry_VertexArray(lV, nS * nT, 1);
		pRC->Geometry_Color(_Args.m_Color);
		pRC->Render_IndexedWires(liT, nT2);
		pRC->Render_IndexedWires(liS, nS2);
		pRC->Geometry_Clear();
		pRC->Attrib_Pop();
		return;
	}

	CXR_VBManager* pVBM = _Args.m_pVBM;
	if (!pVBM || !_Args.m_pList)
		return;
	CVec2Dfp32 lST[SPLINEBRUSH_TESS_CAPACITY];
	int nS = 0, nT = 0;
	CVec3Dfp32* pV = Tesselate(iFace, SPLINEBRUSH_TESS_CAPACITY, nullptr, lST, SPLINEBRUSH_TESS_CAPACITY, nS, nT, pVBM);
	if (!pV || 2 * nT > SPLINEBRUSH_RENDER_MAXSTRIP)
		return;
	const int nV = nS * nT;
	CXR_VertexBuffer* pVB = pVBM->Alloc_VB_2(CXR_VB_ATTRIB, 0);
	if (!pVB)
		return;
	pVB->m_pV = pV;
	pVB->m_nV = uint16(nV);
	pVB->m_pAttrib->m_Flags |= s_FaceAttribFlag;
	if (_Args.m_Flags & SPLINEBRUSH_RENDER_CULL)
		pVB->m_pAttrib->m_Flags |= CRC_FLAGS_CULL;
	else
		pVB->m_pAttrib->m_Flags &= ~uint32(CRC_FLAGS_CULL);

	CVec3Dfp32* pN = pVBM->Alloc_V3(nV);
	if (!pN)
		return;
	Face_EvalNormals(iFace, nV, lST, pN, true);
	pVB->m_pN = pN;

	const bool bLit = (_Args.m_Flags & SPLINEBRUSH_RENDER_LIT) != 0;
	if (bLit)
	{
		CPixel32* pCol = pVBM->Alloc_CPixel32(nV);
		if (!pCol)
			return;
		const CPixel32 Base = _Args.m_Color * Face.m_Color;
		const CVec3Dfp32 L = XR_DirectLightDirection();
		for (int i = 0; i < nV; i++)
		{
			CVec3Dfp32 N;
			pN[i].MultiplyMatrix3x3(_Args.m_WMat, N);
			pCol[i] = XR_DirectShadeColor(Base, 0.4f * L.Dot(N) + 0.6f);
		}
		pVB->m_pCol = pCol;
	}
	const bool bTranslucent = _Args.m_Color.GetA() != 255 || (bLit && Face.m_Color.GetA() != 255);

	// One strip per row of the grid, rows m and m + 1 interleaved, then the end word.
	const int nWords = (nS - 1) * (nT + 1) * 2 + 1;
	uint16* pPrim = pVBM->Alloc_Int16(nWords);
	if (!pPrim)
		return;
	int iW = 0;
	for (int m = 0; m < nS - 1; m++)
	{
		pPrim[iW++] = uint16(nT * 512 + 515);
		pPrim[iW++] = uint16(2 * nT);
		for (int k = 0; k < nT; k++)
		{
			pPrim[iW++] = uint16(nT * (m + 1) + k);
			pPrim[iW++] = uint16(nT * m + k);
		}
	}
	pPrim[iW++] = 256;
	pVB->Render_IndexedPrimitives(pPrim, nWords);

	CXW_Surface* pSurface = nullptr;
	if ((_Args.m_Flags & SPLINEBRUSH_RENDER_TEXTURED) && Face.m_pSurface)
	{
		pSurface = Face.m_pSurface;
		CVec2Dfp32* pTV = pVBM->Alloc_V2(nV);
		if (!pTV)
			return;
		Face.CalcTVertices(nV, pV, lST, pTV);
		for (int i = 0; i < nV; i++)
		{
			pTV[i].k[0] *= Face.m_LMMapping[0];
			pTV[i].k[1] *= Face.m_LMMapping[1];
		}
		pVB->m_pTV[0] = &pTV->k[0];
		pVB->m_nTVComp[0] = 2;
		for (int i = 0; i < nV; i++)
			pN[i].MultiplyMatrix3x3(M);
	}
	for (int i = 0; i < nV; i++)
		pV[i].MultiplyMatrix(M);

	CMat4Dfp32 Inv;
	M.InverseOrthogonal(Inv);
	_Args.m_pList->Submit(
		pRC, pVBM, pVB, bTranslucent, m_BoundPos, Inv.GetRow(3), _Args.m_AnimTime, pSurface);
}

void CSplineBrush::RenderEdge(CRenderContext* _pRC, int _iEdge, CPixel32 _Color)
{
	const CSplineBrush_Edge& E = m_lEdges[_iEdge];
	const fp32 Tess = m_lEdgeTess[_iEdge];
	const fp32 x = Tess - 0.001f - 0.5f;
	if (!(x > -2.0f && x < fp32(SPLINEBRUSH_RENDER_MAXEDGEPOINTS)))
		return;
	const int nSeg = int(std::nearbyint(x)) + 1;
	const int nPoints = nSeg + 1;
	if (nPoints > SPLINEBRUSH_RENDER_MAXEDGEPOINTS || nPoints < 1)
		return;
	CVec3Dfp32 lV[SPLINEBRUSH_RENDER_MAXEDGEPOINTS];
	uint32 liV[SPLINEBRUSH_RENDER_MAXEDGEPOINTS];
	const fp32 Step = 1.0f / Tess;
	fp32 u = 0.0f;
	for (int i = 0; i < nPoints; i++)
	{
		E.Eval(u, lV[i]);
		liV[i] = uint32(i);
		u = std::min(1.0f, u + Step);
	}
	_pRC->Render_WireStrip(lV, liV, nPoints, _Color);
}
