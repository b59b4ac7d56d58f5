// CXR_EngineImpl: portals, mirrors and texture portals of a view, and the recursion
// that renders their views one view context deeper.
//
// Winding: a portal polygon faces the camera that sees it through (the plane of its
// first three vertices, TPlane3::Create, has the camera on its positive side). Clip
// volumes made from a polygon are always turned so that their inside is negative.
#include "XREngineImpl.h"

#include "Misc/MConsole_Write.h"
#include "MMath_Clip.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_ScopeExit.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MImage.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTextureContext.h"
#include "Raster/MWireContainer.h"

#include <algorithm>
#include <vector>

namespace
{
// Removes vertices too close to their predecessor (squared edge below 0.01) or where
// the outline does not turn (squared cross product of the adjacent edges not above
// 0.01); returns the new count.
template <class TVec>
int RemoveDegenerate(TVec* _pV, int _nV)
{
	bool bChanged = true;
	while (bChanged && _nV >= 3)
	{
		bChanged = false;
		for (int i = 0; i < _nV && _nV >= 3; i++)
		{
			const TVec& Prev = _pV[(i + _nV - 1) % _nV];
			const TVec& Cur = _pV[i];
			const TVec& Next = _pV[(i + 1) % _nV];
			TVec e0 = Cur - Prev;
			TVec e1 = Next - Cur;
			TVec Cross;
			e0.CrossProduct(e1, Cross);
			if (e0.LengthSqr() < 0.01 || Cross.LengthSqr() <= 0.01)
			{
				for (int j = i; j < _nV - 1; j++)
					_pV[j] = _pV[j + 1];
				_nV--;
				bChanged = true;
				break;
			}
		}
	}
	return (_nV < 3) ? 0 : _nV;
}

// A volume from _Eye through _nV vertices, its inside negative.
void MakeVolume(CRC_ClipVolume& _Vol, const CVec3Dfp32* _pV, int _nV, const CVec3Dfp32& _Eye)
{
	_Vol.Init(_Eye);
	if (_nV < 3)
		return;
	_Vol.GetVertices(_pV, _nV, _Eye, false);
	_Vol.CreateFromVertices2();
	CVec3Dfp32 Centre(0, 0, 0);
	for (int i = 0; i < _nV; i++)
		Centre += _pV[i];
	Centre *= 1.0f / fp32(_nV);
	const CVec3Dfp32 Inside = _Eye + (Centre - _Eye) * 2.0f;
	if (_Vol.m_nPlanes && _Vol.m_Planes[0].Distance(Inside) > 0.0f)
		_Vol.Invert();
}

// The reflection in _Plane as a matrix (rows, translation in the fourth row).
CMat4Dfp32 ReflectionMatrix(const CPlane3Dfp32& _Plane)
{
	const CVec3Dfp32& n = _Plane.n;
	CMat4Dfp32 M;
	M.Unit();
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 3; c++)
			M.k[r][c] = ((r == c) ? 1.0f : 0.0f) - 2.0f * n[r] * n[c];
	for (int c = 0; c < 3; c++)
		M.k[3][c] = -2.0f * _Plane.d * n[c];
	return M;
}

bool SamePlane(const CPlane3Dfp32& _a, const CPlane3Dfp32& _b)
{
	return (_a.n - _b.n).Length() < 0.001f && M_Fabs(_a.d - _b.d) < 0.001f;
}
} // namespace

// ---------------------------------------------------------------------------------
// CreateConvexPolygon
// ---------------------------------------------------------------------------------
int CreateConvexPolygon(const CPlane3Dfp32& _Plane, const CVec3Dfp32* _pPoints, int _nPoints, CVec3Dfp32* _pOut,
	int _MaxV)
{
	const CVec3Dfp64 n(_Plane.n.x, _Plane.n.y, _Plane.n.z);
	const fp64 d = _Plane.d;
	// A large square in the plane around its point nearest the origin.
	const CVec3Dfp64 Base = n * (-d);
	const CVec3Dfp64 Ref = (M_Fabs(n.x) > 0.99) ? CVec3Dfp64(0, 1, 0) : CVec3Dfp64(1, 0, 0);
	CVec3Dfp64 t0, t1;
	n.CrossProduct(Ref, t0);
	t0.Normalize();
	n.CrossProduct(t0, t1);
	t1.Normalize();
	CVec3Dfp64 lPoly[CUTFENCE_MAXVERTICES];
	int nPoly = 4;
	lPoly[0] = Base + t0 * 100000.0 + t1 * 100000.0;
	lPoly[1] = Base - t0 * 100000.0 + t1 * 100000.0;
	lPoly[2] = Base - t0 * 100000.0 - t1 * 100000.0;
	lPoly[3] = Base + t0 * 100000.0 - t1 * 100000.0;

	std::vector<CVec3Dfp64> lP(size_t(std::max(_nPoints, 0)));
	for (int i = 0; i < _nPoints; i++)
		lP[i] = CVec3Dfp64(_pPoints[i].x, _pPoints[i].y, _pPoints[i].z);

	CWireContainer* pWires = dynamic_cast<CWireContainer*>(
		MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.CLIENT.WIRECONTAINER").Get());

	for (int i = 0; i < _nPoints && nPoly >= 3; i++)
		for (int j = 0; j < _nPoints && nPoly >= 3; j++)
		{
			if (i == j || lP[i].DistanceSqr(lP[j]) < 0.01)
				continue;
			// The plane through the edge, perpendicular to the polygon's plane.
			CVec3Dfp64 Normal;
			(lP[j] - lP[i]).CrossProduct(n, Normal);
			if (Normal.LengthSqr() < 0.01)
				continue;
			Normal.Normalize();
			CPlane3Dfp64 Edge(Normal, -Normal.Dot(lP[i]));
			// Bit 1: points in front, bit 2: points behind.
			const int Side = Edge.GetArrayPlaneSideMask(lP.data(), _nPoints, 0.01) & 3;
			if (Side == 3)
				continue;
			// Keep the side that holds the points (the clipper keeps the negative side).
			if (Side & 1)
				Edge = CPlane3Dfp64(-Edge.n, -Edge.d);
			if (nPoly >= CUTFENCE_MAXVERTICES - 1)
				break;
			int bClipped = 0;
			nPoly = CutFence(lPoly, nPoly, &Edge, 1, bClipped);
			if (pWires && bClipped)
				pWires->RenderWire(_pPoints[i], _pPoints[j], CPixel32(0xFF00FF00), 0.0f, false);
		}

	if (pWires)
		for (int i = 0; i < nPoly; i++)
		{
			const CVec3Dfp64& a = lPoly[i];
			const CVec3Dfp64& b = lPoly[(i + 1) % nPoly];
			pWires->RenderWire(CVec3Dfp32(fp32(a.x), fp32(a.y), fp32(a.z)), CVec3Dfp32(fp32(b.x), fp32(b.y), fp32(b.z)),
				CPixel32(0xFFFFFF00), 0.0f, false);
		}

	if (nPoly > _MaxV)
	{
		ConsoleWrite("\xA7" "cf80WARNING: (::CreateConvexPolygon) Polygon truncated.");
		nPoly = _MaxV;
	}
	for (int i = 0; i < nPoly; i++)
		_pOut[i] = CVec3Dfp32(fp32(lPoly[i].x), fp32(lPoly[i].y), fp32(lPoly[i].z));
	return nPoly;
}

// ---------------------------------------------------------------------------------
// Submission
// ---------------------------------------------------------------------------------
void CXR_EngineImpl::SetupPortal(CXR_Portal& _Portal, const CVec3Dfp32* _pV, int _nV)
{
	CXR_ViewContextImpl* pVC = VC();
	MakeVolume(_Portal.m_SrcVolume, _pV, _nV, pVC->m_Pos);
	_Portal.m_DestVolume.CopyAndTransform(_Portal.m_SrcVolume, _Portal.m_PortalTransform);
	_Portal.m_DestPlane = _Portal.m_SrcPlane;
	_Portal.m_DestPlane.Transform(_Portal.m_PortalTransform);
	CVec3Dfp32 Centre(0, 0, 0);
	for (int i = 0; i < _Portal.m_DestVolume.m_nPlanes; i++)
		Centre += _Portal.m_DestVolume.m_Vertices[i];
	if (_Portal.m_DestVolume.m_nPlanes)
		Centre *= 1.0f / fp32(_Portal.m_DestVolume.m_nPlanes);
	_Portal.m_DestCenter = Centre;
	pVC->m_Camera.Multiply(_Portal.m_PortalTransform, _Portal.m_PortalCamera);
}

int CXR_EngineImpl::AddPortal(const CVec3Dfp32* _pVertices, int _nVertices, const CMat4Dfp32& _PortalTransform,
	CPixel32 _Color, CXR_PortalSurfaceRender* _pSurfaceRender, int _RenderValue)
{
	// 1. A deeper view, the world's visibility and a free slot are needed.
	if (!m_lspVC.Len() || m_iCurrentVC + 1 >= m_lspVC.Len())
		return -1;
	CXR_ViewContextImpl* pVC = VC();
	if (!pVC->m_pViewClip || pVC->m_nPortals >= pVC->m_lPortals.Len() || !_pVertices || _nVertices < 3)
		return -1;

	// 2. The outline in doubles without degenerate vertices (at most the clipper's
	// input limit).
	CVec3Dfp64 lV[CUTFENCE_MAXVERTICES];
	int nV = std::min(_nVertices, int(CUTFENCE_MAXVERTICES));
	for (int i = 0; i < nV; i++)
		lV[i] = CVec3Dfp64(_pVertices[i].x, _pVertices[i].y, _pVertices[i].z);
	nV = RemoveDegenerate(lV, nV);
	if (nV < 3)
		return -1;
	{
		CVec3Dfp64 Normal;
		(lV[1] - lV[0]).CrossProduct(lV[2] - lV[0], Normal);
		if (Normal.LengthSqr() < 0.001)
			return -1;
	}

	// 3. Clipped by the view's volume and clip plane.
	for (int i = 0; i < pVC->m_WorldClip.m_nPlanes && nV >= 3; i++)
	{
		int bClipped = 0;
		nV = CutFence(lV, nV, &pVC->m_lClipPlanes64[i], 1, bClipped);
		nV = RemoveDegenerate(lV, nV);
	}
	if (nV >= 3)
	{
		int bClipped = 0;
		nV = CutFence(lV, nV, &pVC->m_ClipPlane64, 1, bClipped);
		nV = RemoveDegenerate(lV, nV);
	}
	if (nV < 3)
		return -1;
	bool bAllInPlane = true;
	for (int i = 0; i < nV; i++)
		if (M_Fabs(pVC->m_ClipPlane64.Distance(lV[i])) >= 1.0)
			bAllInPlane = false;
	if (bAllInPlane)
		return -1;

	// 4. The slot and the polygon's plane; seen from behind it is refused.
	CXR_Portal& Portal = pVC->m_lPortals[pVC->m_nPortals];
	Portal.m_pSurfRender = nullptr;
	Portal.m_SurfRenderValue = 0;
	Portal.m_TextureID = 0;
	Portal.m_iTextureLocal = -1;
	CVec3Dfp32 lPoly[CXR_Portal::MAXVERTICES];
	nV = std::min(nV, int(CXR_Portal::MAXVERTICES));
	for (int i = 0; i < nV; i++)
		lPoly[i] = CVec3Dfp32(fp32(lV[i].x), fp32(lV[i].y), fp32(lV[i].z));
	Portal.m_SrcPlane.Create(lPoly[0], lPoly[1], lPoly[2]);
	if (Portal.m_SrcPlane.Distance(pVC->m_Pos) < 0.0f)
		return -1;

	// 5. Volumes, camera and sort key.
	Portal.m_PortalTransform = _PortalTransform;
	SetupPortal(Portal, lPoly, nV);
	Portal.m_Color = _Color;
	Portal.m_pSurfRender = _pSurfaceRender;
	Portal.m_SurfRenderValue = _RenderValue;
	CVec3Dfp32 Centre(0, 0, 0);
	for (int i = 0; i < nV; i++)
		Centre += lPoly[i];
	Centre *= 1.0f / fp32(nV);
	Portal.m_SortKey = pVC->m_Pos.DistanceSqr(Centre);
	return pVC->m_nPortals++;
}

int CXR_EngineImpl::Render_AddPortal(const CVec3Dfp32* _pVertices, int _nVertices, const CMat4Dfp32& _PortalTransform,
	CPixel32 _Color, CXR_PortalSurfaceRender* _pSurfaceRender, int _RenderValue)
{
	return AddPortal(_pVertices, _nVertices, _PortalTransform, _Color, _pSurfaceRender, _RenderValue);
}

bool CXR_EngineImpl::GetMirrorTransform(const CVec3Dfp32* _pVertices, int _nVertices, CMat4Dfp32& _Transform)
{
	if (!_pVertices || _nVertices < 3 || !m_lspVC.Len())
		return false;
	CVec3Dfp32 lV[CUTFENCE_MAXINPUT_FP4];
	int nV = std::min(_nVertices, int(CUTFENCE_MAXINPUT_FP4));
	for (int i = 0; i < nV; i++)
		lV[i] = _pVertices[i];
	nV = RemoveDegenerate(lV, nV);
	if (nV < 3)
		return false;
	CPlane3Dfp32 Plane;
	Plane.Create(lV[0], lV[1], lV[2]);
	if (Plane.n.LengthSqr() < 0.5f)
		return false;
	// The camera seen in the mirror is the camera times the reflection, so the
	// reflection is the portal transform.
	_Transform = ReflectionMatrix(Plane);
	return true;
}

int CXR_EngineImpl::Render_AddMirror(const CVec3Dfp32* _pVertices, int _nVertices, CPixel32 _Color,
	CXR_PortalSurfaceRender* _pSurfaceRender, int _RenderValue)
{
	CMat4Dfp32 Transform;
	if (!GetMirrorTransform(_pVertices, _nVertices, Transform))
		return -1;
	return AddPortal(_pVertices, _nVertices, Transform, _Color, _pSurfaceRender, _RenderValue);
}

int CXR_EngineImpl::Render_AddPortalTexture(const CVec3Dfp32* _pVertices, int _nVertices,
	const CMat4Dfp32& _PortalTransform)
{
	if ((m_EngineFlags & XR_ENGINEFLAGS_NORENDERTOTEXTURE) || !m_spTCPortals ||
		m_nTexturePortals >= m_spTCPortals->GetNumLocal())
		return -1;
	const int iPortal = AddPortal(_pVertices, _nVertices, _PortalTransform, CPixel32(0), nullptr, 0);
	if (iPortal < 0)
		return -1;
	CXR_ViewContextImpl* pVC = VC();
	CXR_Portal& New = pVC->m_lPortals[iPortal];

	// An earlier texture portal seen the same way takes the new polygon in.
	for (int i = 0; i < iPortal; i++)
	{
		CXR_Portal& Old = pVC->m_lPortals[i];
		if (!Old.IsTexturePortal() || !SamePlane(Old.m_SrcPlane, New.m_SrcPlane) ||
			!SamePlane(Old.m_DestPlane, New.m_DestPlane))
			continue;
		const CVec3Dfp32 dPos = Old.m_PortalCamera.GetRow(3) - New.m_PortalCamera.GetRow(3);
		if (M_Fabs(dPos.x) >= 0.001f || M_Fabs(dPos.y) >= 0.001f || M_Fabs(dPos.z) >= 0.001f)
			continue;
		CVec3Dfp32 lPoints[2 * CRC_ClipVolume::MAXVERTICES];
		int nPoints = 0;
		for (int v = 0; v < Old.m_SrcVolume.m_nPlanes; v++)
			lPoints[nPoints++] = Old.m_SrcVolume.m_Vertices[v];
		for (int v = 0; v < New.m_SrcVolume.m_nPlanes; v++)
			lPoints[nPoints++] = New.m_SrcVolume.m_Vertices[v];
		CVec3Dfp32 lHull[CRC_ClipVolume::MAXVERTICES];
		const int nHull = CreateConvexPolygon(Old.m_SrcPlane, lPoints, nPoints, lHull, CRC_ClipVolume::MAXVERTICES);
		if (nHull >= 3)
			SetupPortal(Old, lHull, nHull);
		// The new portal's slot is given back; the merged portal is the one that stays.
		pVC->m_nPortals--;
		return i;
	}

	New.m_iTextureLocal = m_nTexturePortals;
	New.m_TextureID = m_spTCPortals->GetTextureID(m_nTexturePortals);
	New.m_SortKey = XR_PORTAL_TEXTURESORTKEY;
	m_nTexturePortals++;
	return iPortal;
}

int CXR_EngineImpl::Render_AddMirrorTexture(const CVec3Dfp32* _pVertices, int _nVertices)
{
	if (m_EngineFlags & XR_ENGINEFLAGS_NORENDERTOTEXTURE)
		return -1;
	CMat4Dfp32 Transform;
	if (!GetMirrorTransform(_pVertices, _nVertices, Transform))
		return -1;
	return Render_AddPortalTexture(_pVertices, _nVertices, Transform);
}

// ---------------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------------
void CXR_EngineImpl::RenderPortalSurface(CXR_ViewContextImpl* _pVC, CXR_Portal& _Portal)
{
	const CRC_ClipVolume& Vol = _Portal.m_SrcVolume;
	if (_Portal.m_pSurfRender)
	{
		VBM_Begin();
		_Portal.m_pSurfRender->RenderPortalSurface(this, _Portal.m_SurfRenderValue, Vol.m_Vertices, Vol.m_nPlanes);
		VBM_End();
		VBM_Render(0);
		return;
	}
	// A flat polygon of the portal's colour.
	uint16 lIndices[CRC_ClipVolume::MAXVERTICES];
	for (int i = 0; i < Vol.m_nPlanes; i++)
		lIndices[i] = uint16(i);
	m_pRender->Attrib_Push();
	m_pRender->Matrix_Push();
	TScopeExit Pop([pRC = m_pRender] {
		pRC->Matrix_Pop();
		pRC->Attrib_Pop();
	});
	m_pRender->Matrix_Set(_pVC->m_WorldToView);
	m_pRender->Attrib_Enable(CRC_FLAGS_ZCOMPARE | 0x4);
	m_pRender->Attrib_RasterMode(1);
	m_pRender->Geometry_VertexArray(Vol.m_Vertices, Vol.m_nPlanes, 1);
	m_pRender->Geometry_Color(_Portal.m_Color);
	m_pRender->Render_IndexedPolygon(lIndices, Vol.m_nPlanes);
	m_pRender->Geometry_Clear();
}

void CXR_EngineImpl::Engine_RVC_RenderPortals(CXR_ViewContextImpl* _pVC)
{
	MSCOPE(CXR_EngineImpl::Engine_RVC_RenderPortals, XR_ENGINE);
	const int iVC = _pVC->m_iView;

	// 1. Texture portals first, then the nearest.
	std::vector<int> lOrder;
	for (int i = 0; i < _pVC->m_nPortals; i++)
		lOrder.push_back(i);
	std::stable_sort(lOrder.begin(), lOrder.end(), [_pVC](int a, int b) {
		return _pVC->m_lPortals[a].m_SortKey < _pVC->m_lPortals[b].m_SortKey;
	});

	bool bPrePortalDone = false;
	for (int iPortal : lOrder)
	{
		CXR_Portal& Portal = _pVC->m_lPortals[iPortal];
		const bool bTexture = Portal.IsTexturePortal();
		// a. The pre-portal pass before the first ordinary portal.
		if (!bTexture && !bPrePortalDone)
		{
			Engine_RVC_PrePortal(_pVC);
			bPrePortalDone = true;
		}

		// b. A portal the world cannot see is skipped.
		const CRC_ClipVolume& Src = Portal.m_SrcVolume;
		if (Src.m_nPlanes < 3)
			continue;
		CVec3Dfp32 Min = Src.m_Vertices[0], Max = Src.m_Vertices[0];
		for (int v = 1; v < Src.m_nPlanes; v++)
			for (int k = 0; k < 3; k++)
			{
				Min.k[k] = std::min(Min.k[k], Src.m_Vertices[v].k[k]);
				Max.k[k] = std::max(Max.k[k], Src.m_Vertices[v].k[k]);
			}
		if (_pVC->m_pViewClip && !_pVC->m_pViewClip->View_GetClip_Box(Min, Max, 0, 0, nullptr, nullptr))
			continue;

		if (iVC + 1 < m_lspVC.Len())
		{
			// c. The portal's view one level deeper.
			CXR_ViewContextImpl* pNext = m_lspVC[iVC + 1];
			m_iCurrentVC = iVC + 1;
			pNext->m_PortalClip.Copy(Portal.m_DestVolume);
			CVec3Dfp32 lViewV[CRC_ClipVolume::MAXVERTICES];
			for (int v = 0; v < Src.m_nPlanes; v++)
				Src.m_Vertices[v].MultiplyMatrix(_pVC->m_WorldToView, lViewV[v]);
			CRC_ClipVolume Clip;
			MakeVolume(Clip, lViewV, Src.m_nPlanes, CVec3Dfp32(0, 0, 0));
			const bool bMirrored = Portal.m_PortalCamera.Determinant3x3() < 0.0f;
			if (m_EngineFlags & XR_ENGINEFLAGS_SHOWRECURSE)
			{
				CStr Line;
				for (int d = 0; d < iVC; d++)
					Line += CStr("    ");
				ConsoleWrite(Line + CStr("Rendering portal %d, IsMirr %d, CamFwd %s", iPortal, bMirrored ? 1 : 0,
										Portal.m_PortalCamera.GetRow(2).GetString().Str()));
			}
			// e, f. Back to this view on every exit, an exception's too.
			m_pRender->Attrib_Push();
			m_pRender->Clip_Push();
			TScopeExit BackToThisView([this, iVC, _pVC] {
				m_pRender->Clip_Pop();
				m_pRender->Attrib_Pop();
				Engine_SetCurrentVC(iVC);
				if (_pVC->m_pViewClip)
					_pVC->m_pViewClip->View_SetCurrent(iVC, m_pSceneGraph);
			});
			m_pRender->Attrib_Enable(0x2000);
			m_pRender->Clip_Clear();
			if (!bTexture)
				for (int p = 0; p < Clip.m_nPlanes; p++)
					m_pRender->Clip_AddPlane(CPlane3Dfp32(Clip.m_Planes[p].n, Clip.m_Planes[p].d - 0.1f), nullptr, false);
			CPlane3Dfp32 SrcView = Portal.m_SrcPlane;
			SrcView.Transform(_pVC->m_WorldToView);
			// The camera's side of the portal plane is cut away (the plane is negated).
			m_pRender->Clip_AddPlane(CPlane3Dfp32(SrcView.n, SrcView.d - (bTexture ? 16.1f : 0.1f)), nullptr, false);
			Engine_BuildViewContext(Portal.m_PortalCamera, Portal.m_DestCenter, Clip, Portal.m_DestPlane,
				bTexture ? XR_VIEWKIND_TEXTUREPORTAL : XR_VIEWKIND_PORTAL);

			// d. Rendered onto the screen, or into the portal's texture.
			if (!bTexture)
				Engine_RenderViewContext();
			else
			{
				CRC_Viewport OldVP = *m_pRender->Viewport_Get();
				CImage* pFrame = nullptr;
				{
					m_pRender->Viewport_Push();
					TScopeExit PopViewport([this] {
						m_spTCPortals->m_iCurrentLocal = -1;
						m_pRender->Viewport_Pop();
					});
					CClipRect FrameClip;
					pFrame = XREngine_GetFrameBuffer(FrameClip);
					if (pFrame)
					{
						CImage Desc;
						int nMip = 0;
						m_pTC->GetTextureDesc(Portal.m_TextureID, &Desc, nMip);
						CRC_Viewport VP = OldVP;
						const CRct Rect(0, 0, Desc.GetWidth(), Desc.GetHeight());
						VP.SetView(CClipRect(Rect, CPnt(0, 0)), Rect);
						const fp32 FrameW = fp32(pFrame->GetWidth());
						const fp32 FrameH = fp32(pFrame->GetHeight());
						if (FrameH > 0.0f)
							VP.SetAspectRatio(OldVP.GetAspectRatio() * FrameW / (FrameH * 1.05f));
						m_pRender->Viewport_Set(&VP);
						Portal.m_Viewport = VP;
						m_spTCPortals->m_iCurrentLocal = Portal.m_iTextureLocal;
						m_pTC->MakeDirty(Portal.m_TextureID);
						m_pRender->Texture_Precache(Portal.m_TextureID);
					}
				}
				if (pFrame)
					XREngine_ClearFrameBuffer(3, CPixel32(0xFF000000));
			}
		}

		// g. The surface of an ordinary portal over what it shows.
		if (!bTexture)
			RenderPortalSurface(_pVC, Portal);
	}

	// 3.
	if (!bPrePortalDone)
		Engine_RVC_PrePortal(_pVC);
}
