// The faces' surfaces: by surface object, or by the faces' surface names through a
// surface context, with the second-coordinate scales of the surface's reference
// texture.
#include "CSplineBrush.h"

#include "MRTC_ObjectManager.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

#include <cmath>

namespace
{
// 1 / the reference texture's width and height; 1 for a side that has no usable size
// (a surface without textures measures 0).
void SecondCoordinateScales(CXW_Surface* _pSurface, fp32& _s, fp32& _t)
{
	const CVec3Dfp32 Dim = _pSurface->GetTextureMappingReferenceDimensions();
	auto Scale = [](fp32 _Size) { return (_Size > 0.0f && std::isfinite(_Size)) ? 1.0f / _Size : 1.0f; };
	_s = Scale(Dim[0]);
	_t = Scale(Dim[1]);
}

void UseSurface(CSplineBrush_Face& _Face, CXW_Surface* _pSurface)
{
	_Face.m_pSurface = _pSurface;
	if (_pSurface)
		SecondCoordinateScales(_pSurface, _Face.m_LMMapping[0], _Face.m_LMMapping[1]);
	else
		_Face.m_LMMapping[0] = _Face.m_LMMapping[1] = 1.0f;
}
} // namespace

void CSplineBrush::SetSurface(CXW_Surface* _pSurface, int _iFace)
{
	if (!_pSurface || !MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT"))
		return;
	const int iFirst = (_iFace < 0) ? 0 : _iFace;
	const int iLast = (_iFace < 0) ? m_lFaces.Len() - 1 : _iFace;
	if (iLast < iFirst)
		return;
	// Both lists are checked before anything changes.
	(void)m_lFaces[iLast];
	(void)m_lSurfaceNames[iLast];
	(void)m_lFaces[iFirst];
	for (int i = iFirst; i <= iLast; i++)
	{
		m_lSurfaceNames[i] = _pSurface->m_Name;
		UseSurface(m_lFaces[i], _pSurface);
	}
}

void CSplineBrush::InitSurfaces(CXR_SurfaceContext* _pSC)
{
	for (int i = 0; i < m_lFaces.Len(); i++)
	{
		CXW_Surface* pSurface = nullptr;
		if (_pSC && i < m_lSurfaceNames.Len())
		{
			const int iSurface = _pSC->GetSurfaceID(m_lSurfaceNames[i].Str());
			if (iSurface > 0)
				pSurface = _pSC->GetSurface(iSurface);
		}
		UseSurface(m_lFaces[i], pSurface);
	}
}
