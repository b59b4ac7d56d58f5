// Portal clipping: And narrows a clip volume through a portal, Or joins two volumes into
// their screen rectangle.
#include "WBSPPortal.h"

#include "MRTC_Str.h"
#include "Misc/MConsole_Write.h"
#include "WBSPCutFace.h"
#include "WBSPViewInstance.h"
#include "XRFogState.h"

#include <algorithm>

CXR_FogState* CBSP_PortalClip::ms_pFogState = nullptr;
CVec2Dfp32 CBSP_PortalClip::ms_ViewMin(-1.0f, -1.0f);
CVec2Dfp32 CBSP_PortalClip::ms_ViewMax(1.0f, 1.0f);
CBSP_PortalStats CBSP_PortalClip::ms_Stats;
bool CBSP_PortalClip::ms_bTiming = false;

void CBSP_PortalClip::SetViewExtent(const CRC_ClipVolume& _ViewSpace)
{
	bool bAny = false;
	CVec2Dfp32 Lo(0, 0), Hi(0, 0);
	for (int i = 0; i < _ViewSpace.m_nPlanes && i < CRC_ClipVolume::MAXVERTICES; i++)
	{
		const CVec3Dfp32& v = _ViewSpace.m_Vertices[i];
		if (!(v.z > 0.0f))
			continue;
		const fp32 x = v.x / v.z, y = v.y / v.z;
		if (!bAny)
		{
			Lo = Hi = CVec2Dfp32(x, y);
			bAny = true;
			continue;
		}
		Lo.x = std::min(Lo.x, x);
		Lo.y = std::min(Lo.y, y);
		Hi.x = std::max(Hi.x, x);
		Hi.y = std::max(Hi.y, y);
	}
	if (!bAny)
	{
		Lo = CVec2Dfp32(-1.0f, -1.0f);
		Hi = CVec2Dfp32(1.0f, 1.0f);
	}
	ms_ViewMin = Lo;
	ms_ViewMax = Hi;
}

void CBSP_PortalClip::ScreenRect(const CBSPModel_ViewInstance& _View, const CVec3Dfp32* _pV, int _nV,
	CRC_ClipVolume& _Out)
{
	const fp32 Back = _View.m_BackDist;
	bool bBehind = false;
	fp32 x0 = 0, x1 = 0, y0 = 0, y1 = 0;
	for (int i = 0; i < _nV; i++)
	{
		CVec3Dfp32 p;
		_pV[i].MultiplyMatrix(_View.m_ModelToView, p);
		if (!(p.z >= 0.1f))
		{
			bBehind = true;
			break;
		}
		const fp32 s = Back / p.z;
		const fp32 x = p.x * s, y = p.y * s;
		if (i == 0)
		{
			x0 = x1 = x;
			y0 = y1 = y;
			continue;
		}
		x0 = std::min(x0, x);
		x1 = std::max(x1, x);
		y0 = std::min(y0, y);
		y1 = std::max(y1, y);
	}
	if (bBehind)
	{
		ConsoleWrite(CStr("P-Or: Using view min/max"));
		x0 = ms_ViewMin.x * Back;
		x1 = ms_ViewMax.x * Back;
		y0 = ms_ViewMin.y * Back;
		y1 = ms_ViewMax.y * Back;
	}

	// Corners on the back plane in the order whose side planes face outwards (right,
	// down, forward view space: top left, top right, bottom right, bottom left); a
	// mirroring model-to-view matrix turns the winding around.
	CVec3Dfp32 lCorners[4] = {CVec3Dfp32(x0, y0, Back), CVec3Dfp32(x1, y0, Back), CVec3Dfp32(x1, y1, Back),
		CVec3Dfp32(x0, y1, Back)};
	const bool bMirror = _View.m_ViewToModel.Determinant3x3() < 0.0f;
	for (int i = 0; i < 4; i++)
		lCorners[bMirror ? 3 - i : i].MultiplyMatrix(_View.m_ViewToModel, _Out.m_Vertices[i]);
	_Out.m_nPlanes = 4;
	_Out.CreateFromVertices2();
}

void CBSP_PortalClip::Or(const CBSPModel_ViewInstance& _View, CRC_ClipVolume& _A, const CRC_ClipVolume& _B)
{
	ms_Stats.m_nOr++;
	if (_A.m_nPlanes == 0)
	{
		_A.Copy(_B);
		return;
	}
	if (_B.m_nPlanes < 3)
		return;
	CVec3Dfp32 lV[2 * CRC_ClipVolume::MAXVERTICES];
	int nV = 0;
	for (int i = 0; i < _A.m_nPlanes && i < CRC_ClipVolume::MAXVERTICES; i++)
		lV[nV++] = _A.m_Vertices[i];
	for (int i = 0; i < _B.m_nPlanes && i < CRC_ClipVolume::MAXVERTICES; i++)
		lV[nV++] = _B.m_Vertices[i];
	ScreenRect(_View, lV, nV, _A);
}

bool CBSP_PortalClip::AddPlane(CRC_ClipVolume& _Volume, const CPlane3Dfp32& _Plane)
{
	const int n = _Volume.m_nPlanes;
	if (n >= CRC_ClipVolume::MAXVERTICES)
		return false;
	_Volume.m_Planes[n] = _Plane;
	_Volume.m_Vertices[n] = n ? _Volume.m_Vertices[0] : _Volume.m_POV;
	_Volume.m_nPlanes = n + 1;
	return true;
}

CVec3Dfp32 CBSP_PortalClip::PolygonNormal(const CVec3Dfp32* _pV, int _nV)
{
	CVec3Dfp32 Normal(0, 0, 0);
	for (int i = 0; i < _nV; i++)
	{
		const CVec3Dfp32& a = _pV[i];
		const CVec3Dfp32& b = _pV[(i + 1 < _nV) ? i + 1 : 0];
		Normal.x += (a.y - b.y) * (a.z + b.z);
		Normal.y += (a.z - b.z) * (a.x + b.x);
		Normal.z += (a.x - b.x) * (a.y + b.y);
	}
	return Normal;
}

namespace
{
static_assert(int(BSP_PORTAL_SCRATCH) >= int(BSP_CUTFACE_MAXVERTICES),
	"a scratch polygon holds every vertex a cut may leave");

// Clips the polygon to the back side of one plane, as BSPModel_CutFace3 does with that
// one plane (the same 0.01 band, cut points and order), without its general plane-list
// machinery; false when the scratch cannot take the vertex the cut may add (the polygon
// is then left as it was). A cut polygon is written to _pSpare, which then changes
// places with _pV (both hold BSP_CUTFACE_MAXVERTICES vertices).
bool ClipBehind(CVec3Dfp32*& _pV, CVec3Dfp32*& _pSpare, int& _nV, const CPlane3Dfp32& _Plane, int& _bClipped)
{
	const int n = _nV;
	if (n >= BSP_CUTFACE_MAXVERTICES)
		return false;
	const fp32 Eps = 0.01f;
	// Kept side positive.
	fp32 lS[BSP_CUTFACE_MAXVERTICES];
	bool bAnyIn = false, bAnyOut = false;
	for (int i = 0; i < n; i++)
	{
		const fp32 s = -_Plane.Distance(_pV[i]);
		lS[i] = s;
		bAnyIn |= s > Eps;
		bAnyOut |= s < -Eps;
	}
	// Most planes of a walk cut nothing.
	if (!bAnyOut)
		return true;
	_bClipped = 1;
	if (!bAnyIn)
	{
		_nV = 0;
		return true;
	}
	CVec3Dfp32* lOut = _pSpare;
	int nOut = 0;
	bool bFull = false;
	int iPrev = n - 1;
	for (int iCur = 0; iCur < n && !bFull; iCur++)
	{
		const fp32 sPrev = lS[iPrev], sCur = lS[iCur];
		const bool bPrevIn = sPrev > Eps, bPrevOut = sPrev < -Eps;
		const bool bCurIn = sCur > Eps, bCurOut = sCur < -Eps;
		if (!bPrevOut)
		{
			if (nOut >= BSP_CUTFACE_MAXVERTICES)
				bFull = true;
			else
				lOut[nOut++] = _pV[iPrev];
		}
		if (!bFull && ((bPrevIn && bCurOut) || (bPrevOut && bCurIn)))
		{
			const fp32 Div = sPrev - sCur;
			if (Div != 0.0f)
			{
				const fp32 t = sPrev / Div;
				const CVec3Dfp32& P = _pV[iPrev];
				const CVec3Dfp32& C = _pV[iCur];
				if (nOut >= BSP_CUTFACE_MAXVERTICES)
					bFull = true;
				else
					lOut[nOut++] = CVec3Dfp32(P.x + (C.x - P.x) * t, P.y + (C.y - P.y) * t, P.z + (C.z - P.z) * t);
			}
		}
		iPrev = iCur;
	}
	if (bFull)
	{
		// A polygon that is not convex enough to stay within the limit: the general
		// clipper raises its error for it.
		int bIgnored = 0;
		_nV = BSPModel_CutFace3(_pV, n, &_Plane, 1, bIgnored);
		return true;
	}
	std::swap(_pV, _pSpare);
	_nV = nOut;
	return true;
}
} // namespace

bool CBSP_PortalClip::And(const CBSPModel_ViewInstance& _View, const CRC_ClipVolume& _In, const CVec3Dfp32* _pV,
	int _nV, const CPlane3Dfp32& _Plane, const CBox3Dfp32& _Box, bool _bFromFront, CRC_ClipVolume& _Out)
{
	ms_Stats.m_nAnd++;
	// The eye's height on the side the view comes from.
	fp32 c = _Plane.Distance(_In.m_POV);
	if (!_bFromFront)
		c = -c;
	if (c < -0.1f)
		return false;
	if (_nV <= 2)
	{
		ConsoleWrite(CStr("\xA7" "cf80WARNING: Fucked up portal!  %d verts.", _nV));
		return false;
	}
	if (c < 1.0f)
	{
		_Out.Copy(_In);
		ms_Stats.m_nAndWhole++;
		return true;
	}
	_Out.Init(_In.m_POV);

	// The planes of _In that cut the portal's box; a plane that has the whole box outside
	// culls the portal.
	const CPlane3Dfp32* lpCut[CRC_ClipVolume::MAXVERTICES];
	int nCut = 0;
	for (int i = 0; i < _In.m_nPlanes && i < CRC_ClipVolume::MAXVERTICES; i++)
	{
		const CPlane3Dfp32& P = _In.m_Planes[i];
		if (P.GetBoxMinDistance(_Box) > 0.0f)
			return false;
		if (P.GetBoxMaxDistance(_Box) > 0.0f)
			lpCut[nCut++] = &P;
	}

	// The outline must run counter-clockwise about the viewing direction for its side
	// planes to face outwards. Portals are wound one way about their plane's normal;
	// which way is read from the polygon itself, so the view from either side is built
	// the right way round.
	const bool bAlongNormal = PolygonNormal(_pV, _nV).Dot(_Plane.n) >= 0.0f;
	const bool bReverse = bAlongNormal ? _bFromFront : !_bFromFront;

	if (_nV > BSP_CUTFACE_MAXVERTICES)
	{
		// Too long to clip: its screen rectangle, which holds it whole.
		ScreenRect(_View, _pV, _nV, _Out);
		ms_Stats.m_nAndClipped++;
		return false;
	}
	// Two scratch polygons: each cut writes the other.
	CVec3Dfp32 lScratch[2][BSP_PORTAL_SCRATCH];
	CVec3Dfp32* lV = lScratch[0];
	CVec3Dfp32* pSpare = lScratch[1];
	int nV = _nV;
	for (int i = 0; i < nV; i++)
		lV[i] = _pV[bReverse ? nV - 1 - i : i];

	// The near side of the back plane, and outside the vertex fog.
	int bDepthClipped = 0;
	bool bFits = ClipBehind(lV, pSpare, nV, _View.m_BackPlane, bDepthClipped);
	if (bFits && nV > 2 && ms_pFogState && ms_pFogState->VertexFogEnable())
		bFits = ClipBehind(lV, pSpare, nV, ms_pFogState->m_VertexFogPlane, bDepthClipped);

	int bClipped = 0;
	for (int i = 0; bFits && nV > 2 && i < nCut; i++)
		bFits = ClipBehind(lV, pSpare, nV, *lpCut[i], bClipped);
	if (nV < 3)
	{
		_Out.Init(_In.m_POV);
		return false;
	}
	if (!bFits || nV > CRC_ClipVolume::MAXVERTICES)
	{
		// More than a clip volume holds (or more than the scratch would take after a
		// further cut): the rectangle around what is left.
		ScreenRect(_View, lV, nV, _Out);
		ms_Stats.m_nAndClipped++;
		return false;
	}
	_Out.GetVertices(lV, nV, _In.m_POV, false);
	_Out.CreateFromVertices3(_View.m_BackPlane);
	if (bClipped)
	{
		ms_Stats.m_nAndClipped++;
		return false;
	}
	ms_Stats.m_nAndWhole++;
	return true;
}
