// Surfaces and medium of a brush solid: binding the planes' mappings to loaded
// surfaces by name, and the medium a brush takes from the mediums of its surfaces
// (a brush painted with a water surface becomes water).
#include "XWSolid.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

namespace
{
// A fog solid flatter than this has no height to spread its fog over.
const fp32 FOG_MIN_HEIGHT = 0.001f;

// The mapping of plane _iPlane (the list's range error outside it), or null for a plane
// that has none (one read from a geometry record or made from a bare plane).
CSolid_Mapping* MappingOf(const CSolid& _Solid, int _iPlane)
{
	CSolid_Plane* pPlane = _Solid.m_lspPlanes[_iPlane];
	return pPlane ? pPlane->m_spMapping.Get() : nullptr;
}

const char* NameText(const CStr& _s)
{
	return _s.Str() ? _s.Str() : "";
}
} // namespace

void CSolid::InitSurfaces(CXR_SurfaceContext* _pSC)
{
	if (!_pSC)
		ThrowError("InitSurfaces", "No surface-context.");
	for (int i = 0; i < m_lspPlanes.Len(); i++)
	{
		CSolid_Mapping* pMapping = MappingOf(*this, i);
		if (!pMapping)
			continue;
		const int iSurface = _pSC->GetSurfaceID(pMapping->m_SurfaceName.Str());
		pMapping->m_pSurface = iSurface ? _pSC->GetSurface(iSurface) : nullptr;
		if (i < m_lspFaces.Len())
			CalcFaceTVertices(i);
	}
}

void CSolid::SetSurface(CXW_Surface* _pSurface, int _iPlane)
{
	const int iFirst = (_iPlane < 0) ? 0 : _iPlane;
	const int iEnd = (_iPlane < 0) ? m_lspPlanes.Len() : _iPlane + 1;
	for (int i = iFirst; i < iEnd; i++)
	{
		CSolid_Mapping* pMapping = MappingOf(*this, i);
		if (!pMapping)
			continue;
		pMapping->m_SurfaceName = _pSurface ? _pSurface->m_Name : CStr();
		pMapping->m_pSurface = _pSurface;
		if (i < m_lspFaces.Len())
			CalcFaceTVertices(i);
	}
}

CXW_Surface* CSolid::GetSurface(int _iPlane) const
{
	const CSolid_Mapping* pMapping = MappingOf(*this, _iPlane);
	return pMapping ? pMapping->m_pSurface : nullptr;
}

CStr CSolid::GetSurfaceName(int _iPlane) const
{
	const CSolid_Mapping* pMapping = MappingOf(*this, _iPlane);
	return pMapping ? pMapping->m_SurfaceName : CStr();
}

void CSolid::UpdateMedium(TList_Vector<TPtr<CXW_Surface>> _lspSurfaces)
{
	if (!m_lspPlanes.Len())
		return;

	CXR_MediumDesc Medium;
	Medium.SetAir();
	CXW_Surface* pChosen = nullptr; // the surface the current medium came from
	for (int i = 0; i < m_lspPlanes.Len(); i++)
	{
		// A plane without a mapping names no surface: it counts as an undefined one.
		const CStr Name = GetSurfaceName(i);
		const int iSurface = CXW_Surface::GetSurfaceIndex(_lspSurfaces, Name);
		CXW_Surface* pSurface = nullptr;
		CXR_MediumDesc Candidate;
		if (iSurface < 0)
		{
			LogToSystemLog(CStr("WARNING: Undefined surface. (%s)", NameText(Name)));
			Candidate.SetSolid();
		}
		else
		{
			pSurface = _lspSurfaces[iSurface];
			Candidate = pSurface->GetBaseFrame()->m_Medium;
		}

		if (i == 0 || !pChosen)
		{
			Medium = Candidate;
			pChosen = pSurface;
			continue;
		}
		if (!pSurface)
			continue;

		// The CSG priority decides first, then visibility: a visible surface's medium
		// wins over an invisible one's.
		if (Medium.m_CSGPriority > Candidate.m_CSGPriority)
			continue;
		if (Candidate.m_CSGPriority > Medium.m_CSGPriority)
		{
			Medium = Candidate;
			pChosen = pSurface;
			continue;
		}
		const bool bChosenInvisible = (pChosen->m_Flags & XW_SURFFLAGS_INVISIBLE) != 0;
		const bool bInvisible = (pSurface->m_Flags & XW_SURFFLAGS_INVISIBLE) != 0;
		if (bChosenInvisible && !bInvisible)
		{
			Medium = Candidate;
			pChosen = pSurface;
			continue;
		}
		if (bChosenInvisible != bInvisible || Medium.Equal(Candidate))
			continue;
		LogToSystemLog(CStr("WARNING: Inconsistent mediums defined by brush surfaces, %s (Medium %.8x) is in conflict "
							"with %s (Medium %.8x)",
			NameText(pSurface->m_Name), uint32(Candidate.m_MediumFlags), NameText(pChosen->m_Name),
			uint32(Medium.m_MediumFlags)));
	}

	if (Medium.m_MediumFlags & XW_MEDIUM_FOG)
	{
		// The fog starts at the solid's bottom and is scaled by its height.
		const fp32 Bottom = m_BoundBox.m_Min.z, Height = m_BoundBox.m_Max.z - Bottom;
		Medium.m_FogPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -Bottom);
		if (Height > FOG_MIN_HEIGHT)
			Medium.m_FogAttenuation = 1.0f / Height;
		else
		{
			LogToSystemLog(CStr("WARNING: Fog brush without height (%.4f), no fog attenuation.", fp64(Height)));
			Medium.m_FogAttenuation = 0.0f;
		}
	}
	m_Medium = Medium;
}
