// The vertex-fog pass of the BSP model: fog that the hardware does not draw by itself
// (the scene fog state's non-homogeneous fog) laid over fogged faces as a second,
// blended pass whose vertex colours and fog-table coordinates come from the model's
// fog code. Each pass is one frame vertex buffer drawn just above the opaque faces.
#include "WBSPModel.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "XRFogState.h"

namespace
{
// Vertex-fog passes draw above the opaque faces of their leaf.
constexpr fp32 BSP_NHF_PRIORITY = 11.0f;
constexpr int BSP_RASTER_ALPHABLEND = 1;
constexpr int BSP_RASTER_ALPHAADD = 5;
constexpr int BSP_ZCOMPARE_LESSEQUAL = 3;
constexpr int BSP_ATTRIB_ZWRITE = 0x4;
} // namespace

void CXR_Model_BSP::RenderNHF(const uint16* _piFaces, int _nFaces, int _iPL)
{
	MSCOPE(CXR_Model_BSP::RenderNHF, XR_BSPMODEL);
	if (_nFaces > BSP_NHF_MAXFACES)
	{
		ConsoleWrite(CStr("(CXR_Model_BSP::RenderNHF) Too many faces. %d/%d", _nFaces, int(BSP_NHF_MAXFACES)));
		return;
	}

	// Fog colours of the faces' vertices, each vertex once; the done bytes are cleared
	// at once so that the next pass evaluates shared vertices again.
	int iVertexBase = 0;
	if (_iPL)
	{
		Fog_VertexFogBSP(_iPL, _piFaces, _nFaces, false);
		iVertexBase = int(m_lPortalLeaves[_iPL].m_iVertexMin);
	}
	else
		Fog_VertexFog(_piFaces, _nFaces);
	UntagFogVertices();

	if (!ms_pVBM || !ms_pSceneFog)
		return;
	CXR_VertexBuffer* pVB = ms_pVBM->Alloc_VB();
	if (!pVB)
		return;
	uint32 liFaceVertices[BSP_NHF_MAXFACES];
	if (!RenderTesselate(_piFaces, _nFaces, 0, ms_pVBM, pVB, liFaceVertices))
		return;
	CRC_Attributes* pA = ms_pVBM->Alloc_Attrib();
	if (!pA)
		return;
	if (!Fog_VertexFogApply(pVB, _piFaces, _nFaces, liFaceVertices, iVertexBase))
		return;

	pA->SetDefault();
	ms_pSceneFog->DepthFog_SetAttrib(pA, -1, 1.0f);
	const bool bAdd = ms_pCurMedium && (ms_pCurMedium->m_MediumFlags & XW_MEDIUM_ADDFOG);
	pA->Attrib_RasterMode(bAdd ? BSP_RASTER_ALPHAADD : BSP_RASTER_ALPHABLEND);
	pA->Attrib_ZCompare(BSP_ZCOMPARE_LESSEQUAL);
	pA->Attrib_Disable(BSP_ATTRIB_ZWRITE);
	pA->Attrib_TextureID(0, ms_pSceneFog->m_TextureID_FogTable);
	pVB->m_pAttrib = pA;
	pVB->m_pTransform[0] = ms_pVBMatrix;
	pVB->m_Priority = ms_BasePriority_Opaque + BSP_NHF_PRIORITY;
	ms_pVBM->AddVB(pVB);
}

void CXR_Model_BSP::VB_RenderNHF(int _iVB, uint16* _piPrim, int _nPrim, int _iPL)
{
	MSCOPE(CXR_Model_BSP::VB_RenderNHF, XR_BSPMODEL);
	if (!ms_pVBM || !m_pView)
		return;
	CXR_VertexBuffer* pVB = ms_pVBM->Alloc_VB();
	if (!pVB)
		return;
	VB_CopyGeometry(_iVB, pVB);
	pVB->Render_IndexedPrimitives(_piPrim, _nPrim);
	CRC_Attributes* pA = ms_pVBM->Alloc_Attrib();
	if (!pA)
		return;
	pA->SetDefault();
	// The fog comes from texture-coordinate generation over the leaf's fog plane.
	if (!Fog_SetAttrib(ms_pSceneFog, ms_pVBM, pA, _iPL, m_pView->m_EyePos, false))
		return;
	pVB->m_pAttrib = pA;
	pVB->m_pTransform[0] = ms_pVBMatrix;
	pVB->m_Priority = ms_BasePriority_Opaque + BSP_NHF_PRIORITY;
	ms_pVBM->AddVB(pVB);
}

void CXR_Model_BSP::UntagFogVertices()
{
	MSCOPE(CXR_Model_BSP::UntagFogVertices, XR_BSPMODEL);
	Fog_ClearVertexTags();
}
