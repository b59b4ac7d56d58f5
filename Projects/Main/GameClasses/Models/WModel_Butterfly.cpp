// The butterfly effect model.
#include "WModel_Butterfly.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Str.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "WModel_Blood.h"
#include "XRAnimState.h"

#include <cmath>

CXR_Model_Butterfly::CXR_Model_Butterfly()
	: m_iSurface(0), m_LightColor(0xFFFFFFFFu), m_nVertices(0), m_nIndices(0), m_pV(nullptr), m_pTV(nullptr),
	  m_pCol(nullptr), m_piPrim(nullptr)
{
}

void CXR_Model_Butterfly::OnCreate(const char* _pParam)
{
	MRTC_ProfileScope Scope("CXR_Model_Butterfly::OnCreate", "XR_ENGINE");
	// A null or empty parameter selects the default surface.
	m_iSurface = GetSurfaceID((_pParam && _pParam[0]) ? _pParam : "Butterfly05");
}

void CXR_Model_Butterfly::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Butterfly::Render", "XR_ENGINE");
	if (!_pAnimState)
		return;
	CXR_VertexBuffer* pVB = AllocVB();
	if (!pVB)
		return;
	const fp32 s = fp32(_pAnimState->m_Anim0), h = s * 0.5f;
	// Half the diagonal of an h by h by s box. For s = 4 that is about 2.45, while the farthest
	// wing corner is sqrt(1 + 4), about 2.24, from the origin at any flap angle.
	m_BoundRadius = std::sqrt(h * h + h * h + s * s) * 0.5f;
	m_nVertices = 6;
	m_nIndices = 12;
	m_pV = m_pVBM->Alloc_V3(6);
	m_pTV = m_pVBM->Alloc_V2(6);
	m_pCol = m_pVBM->Alloc_CPixel32(6);
	m_piPrim = m_pVBM->Alloc_Int16(12);
	CMat4Dfp32 WV;
	_WMat.Multiply(_VMat, WV);
	CMat4Dfp32* pMat = m_pVBM->Alloc_M4(WV);
	// All allocations are checked together before anything is written through them.
	if (!m_pV || !m_pTV || !m_pCol || !m_piPrim || !pMat)
		return;
	m_LightColor = CXR_Model_BloodSpurt::LightAtPosition(this, _WMat);
	// The light's own alpha is overridden to make the vertices opaque.
	const CPixel32 Col(m_LightColor | 0xFF000000u);
	// Two quads that share the edge between vertices 0 and 3, the hinge of the wings.
	static const uint16 s_lPrim[12] = {0, 1, 2, 2, 3, 0, 0, 3, 4, 4, 5, 0};
	for (int i = 0; i < 12; i++)
		m_piPrim[i] = s_lPrim[i];
	const fp32 Angle = _pAnimState->m_AnimTime0 * 1.507964440017468f;
	// Both wings take the same height e and opposite sides c, so they beat as mirror images: flat
	// at angle 0, upright at a quarter turn.
	const fp32 q = s * 0.25f, c = h * std::cos(Angle), e = h * std::sin(Angle);
	const CVec3Dfp32 lV[6] = {{q, 0, 0}, {q, c, e}, {-q, c, e}, {-q, 0, 0}, {-q, -c, e}, {q, -c, e}};
	const CVec2Dfp32 lTV[6] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 1}, {1, 0}};
	for (int i = 0; i < 6; i++)
	{
		// A time that is not finite puts the affected corners on the hinge instead of sending NaN
		// to the renderer.
		m_pV[i] = std::isfinite(lV[i].y) && std::isfinite(lV[i].z) ? lV[i] : CVec3Dfp32(q, 0, 0);
		m_pTV[i] = lTV[i];
		m_pCol[i] = Col;
	}
	pVB->m_pAttrib->Attrib_Disable(0x800);
	pVB->m_pTransform[0] = pMat;
	pVB->m_pV = m_pV;
	pVB->m_nV = 6;
	pVB->m_pTV[0] = &m_pTV[0].x;
	pVB->m_nTVComp[0] = 2;
	pVB->m_pCol = m_pCol;
	// The count is in triangles: 12 indices make 4.
	pVB->Render_IndexedTriangles(m_piPrim, 4);
	Render_Surface(m_iSurface, pVB, _pAnimState->m_AnimTime0, 0x300);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Butterfly, CReferenceCount);
