// Drawing of fog portals: the openings through which a fog leaf is seen from outside.
// Each visible fog portal becomes one frame vertex buffer over the fog portal's own
// vertices. The hardware path lets texture-coordinate generation compute the fog from
// the leaf's fog plane (Fog_SetAttrib); the vertex path evaluates the fog from every
// portal vertex to the camera through the model and hands the colours to the scene
// fog state as fog-table coordinates.
#include "WBSPModel.h"

#include "MRTC_Exception.h"
#include "Raster/MXR_VBManager.h"
#include "XREngine.h"
#include "XRFogState.h"

namespace
{
// Fog is drawn "alphaadd" when the engine's render options ask for it.
constexpr uint32 kRenderOptionFogAlphaAdd = 0x10000;
// Fog portals draw in front of the surfaces at the engine's depth.
constexpr fp32 kFogPortalDepthBias = 5.0f;
} // namespace

int CXR_Model_BSP::Fog_BeginLeafRegion(int _iPL)
{
	const CBSP_PortalLeaf& PL = m_lPortalLeaves[_iPL];
	const int iRegion = Fog_EnableRegion(PL.m_BoundBox);
	if (_iPL)
		m_Tree.EnableWithPortalFloodFill(PL.m_iNode, BSP_NODE_FOGFLOOD, XW_MEDIUM_FOG);
	return iRegion;
}

void CXR_Model_BSP::Fog_EndLeafRegion(int _iPL, int _iRegion)
{
	if (_iPL)
		m_Tree.DisableWithPortalFloodFill(m_lPortalLeaves[_iPL].m_iNode, BSP_NODE_FOGFLOOD);
	// From the root: the path above the region's node was enabled too.
	if (_iRegion)
		m_Tree.DisableTree(1);
}

void CXR_Model_BSP::Fog_RenderPortals(int _iPL, const uint16* _piPortals, int _nPortals)
{
	if (_nPortals <= 0)
		return;
	const bool bHardware = ms_pEngine && ms_pEngine->GetHWFog();
	const CVec3Dfp32 Eye = m_pView ? m_pView->m_EyePos : CVec3Dfp32(0, 0, 0);
	const int iRegion = Fog_BeginLeafRegion(_iPL);
	for (int i = 0; i < _nPortals; i++)
	{
		const int iPortal = _piPortals[i];
		if (!Fog_PortalSeen(_iPL, iPortal, Eye))
			continue;
		if (bHardware)
			Fog_RenderPortal_HW(_iPL, iPortal);
		else
			Fog_RenderPortal(_iPL, iPortal);
	}
	Fog_EndLeafRegion(_iPL, iRegion);
}

CXR_VertexBuffer* CXR_Model_BSP::Fog_PortalVB(int _iFogPortal, CRC_Attributes* _pA)
{
	const CBSP_FogPortal& FP = m_lFogPortals[_iFogPortal];
	if (FP.m_nVertices <= 0)
		return nullptr;
	// The loader has checked the run against the vertex list; the stream checks that
	// every face stays within the run.
	CVec3Dfp32* pV = &m_lVertices[FP.m_iVertices];
	int nWords = 0;
	uint16* piPrim = Fog_PortalStream(ms_pVBM, _iFogPortal, nWords);
	CXR_VertexBuffer* pVB = piPrim ? ms_pVBM->Alloc_VB() : nullptr;
	if (!pVB)
		return nullptr;
	pVB->m_pAttrib = _pA;
	pVB->m_pV = pV;
	pVB->m_nV = uint16(FP.m_nVertices);
	pVB->Render_IndexedPrimitives(piPrim, nWords);
	pVB->m_pTransform[0] = ms_pVBMatrix;
	pVB->m_Priority = ms_pEngine ? ms_pEngine->GetVBPriority() : 0.0f;
	pVB->m_SortDepth = (ms_pEngine ? ms_pEngine->GetSortDepth() : 0.0f) - kFogPortalDepthBias;
	return pVB;
}

void CXR_Model_BSP::Fog_RenderPortal_HW(int _iPL, int _iPortal)
{
	const int iFogPortal = m_lPortals[_iPortal].m_iFogPortal;
	CRC_Attributes* pA = ms_pVBM ? ms_pVBM->Alloc_Attrib() : nullptr;
	if (!pA)
		return;
	pA->SetDefault();
	if (ms_pEngine)
		ms_pEngine->SetMirrorCull(*pA);
	const bool bAlphaAdd = ms_pEngine && (ms_pEngine->GetRenderOptions() & kRenderOptionFogAlphaAdd);
	const CVec3Dfp32 Eye = m_pView ? m_pView->m_EyePos : CVec3Dfp32(0, 0, 0);
	if (!Fog_SetAttrib(ms_pSceneFog, ms_pVBM, pA, _iPL, Eye, bAlphaAdd))
		return;
	pA->Attrib_Disable(CRC_FLAGS_ZWRITE | CRC_FLAGS_CULL);
	pA->Attrib_ZCompare(CRC_COMPARE_LESSEQUAL);
	if (CXR_VertexBuffer* pVB = Fog_PortalVB(iFogPortal, pA))
		ms_pVBM->AddVB(pVB);
}

void CXR_Model_BSP::Fog_RenderPortal(int _iPL, int _iPortal)
{
	const int iFogPortal = m_lPortals[_iPortal].m_iFogPortal;
	const CBSP_FogPortal& FP = m_lFogPortals[iFogPortal];
	if (!ms_pVBM || !ms_pSceneFog || FP.m_nVertices <= 0)
		return;
	CRC_Attributes* pA = ms_pVBM->Alloc_Attrib();
	CPixel32* pCol = ms_pVBM->Alloc_CPixel32(FP.m_nVertices);
	CVec2Dfp32* pTV = ms_pVBM->Alloc_V2(FP.m_nVertices);
	if (!pA || !pCol || !pTV)
		return;
	const CVec3Dfp32 Eye = m_pView ? m_pView->m_EyePos : CVec3Dfp32(0, 0, 0);
	const int iNode = m_lPortalLeaves[_iPL].m_iNode;
	for (int v = 0; v < FP.m_nVertices; v++)
		pCol[v] = Fog_EvalLeaf(iNode, _iPL, m_lVertices[FP.m_iVertices + v], Eye, 255);
	// The fog state turns the alphas into fog-table coordinates; a portal whose
	// vertices all came out clear has nothing to draw.
	if (!ms_pSceneFog->AlphaToFogCoord(FP.m_nVertices, pCol, pTV))
		return;

	pA->SetDefault();
	if (ms_pEngine)
		ms_pEngine->SetMirrorCull(*pA);
	pA->Attrib_TextureID(0, ms_pSceneFog->m_TextureID_FogTable);
	const bool bAlphaAdd = ms_pEngine && (ms_pEngine->GetRenderOptions() & kRenderOptionFogAlphaAdd);
	pA->Attrib_RasterMode(bAlphaAdd ? CRC_RASTERMODE_ALPHAADD : CRC_RASTERMODE_ALPHABLEND);
	pA->Attrib_Disable(CRC_FLAGS_ZWRITE | CRC_FLAGS_CULL);
	CXR_VertexBuffer* pVB = Fog_PortalVB(iFogPortal, pA);
	if (!pVB)
		return;
	pVB->m_pCol = pCol;
	pVB->m_pTV[0] = &pTV[0].k[0];
	pVB->m_nTVComp[0] = 2;
	ms_pVBM->AddVB(pVB);
}
