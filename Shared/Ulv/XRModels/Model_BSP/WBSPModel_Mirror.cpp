// Mirror surfaces and debug outlines of the BSP model. A mirror face is never drawn by
// the leaf pass: PreRender hands its visible polygon to the engine as a portal with the
// face index, and once the engine has rendered the mirrored view into it, the engine
// calls RenderPortalSurface with that index to draw the face's own surface over it.
// The outlines are the portals of the camera's leaf and the wire box of the physics
// debugging.
#include "WBSPModel.h"

#include "MRTC_CallGraph.h"
#include "Raster/MRenderContext.h"
#include "XREngine.h"
#include "XRFogState.h"

void CXR_Model_BSP::RenderPortalSurface(CXR_Engine* _pEngine, int _RenderValue, const CVec3Dfp32*, int)
{
	MSCOPE(CXR_Model_BSP::RenderPortalSurface, XR_BSPMODEL);
	if (!_pEngine)
		return;
	// The value given to Render_AddMirror is the face index; the engine's polygon is not
	// needed, the face is drawn whole.
	m_pView = m_lspViewInstances[m_iView];

	// The mirror surface is drawn in world space: no fog transform.
	ms_pSceneFog = _pEngine->GetFogState();
	if (ms_pSceneFog)
		ms_pSceneFog->SetTransform(nullptr);

	// The engine's part of the frame statics; the matrices stay those of the last
	// OnRender of a BSP model, and there is no animation state.
	ms_pEngine = _pEngine;
	ms_pRender = _pEngine->GetRenderContext();
	ms_RenderCaps = ms_pRender ? ms_pRender->Caps_Flags() : 0;
	ms_pVBM = _pEngine->GetVBM();
	ms_bUseVBIDs = _pEngine->GetAllowVBIDs() != 0;
	ms_SurfOptions = _pEngine->GetVar(XR_ENGINE_SURFOPTIONS);
	ms_SurfCaps = _pEngine->GetVar(XR_ENGINE_SURFCAPS);

	// The face is seen through air, without a view-clip result. The medium outlives the
	// call, since the statics keep pointing at it.
	static CXR_MediumDesc s_Air;
	s_Air.SetAir();
	ms_pCurMedium = &s_Air;
	ms_RenderState.m_ViewClipInfo.Clear();

	VB_ClearQueues();
	ClearFaceQueues();
	const CBSP_Face& Face = m_lFaces[_RenderValue];
	CXW_Surface* pSurf = m_lspSurfaces[Face.m_iSurface];
	if (pSurf)
		pSurf = pSurf->GetSurface(ms_SurfOptions, ms_SurfCaps);
	if (!pSurf || !ms_pVBM || Face.m_iVB < 0)
		return; // nothing to draw with, or a face in no vertex buffer
	const uint16 iFace = uint16(_RenderValue);
	VB_RenderFaces(Face.m_iVB, &iFace, 1, pSurf, false);
	VB_RenderFaceQueues();
	VB_Flush();
	VB_RenderQueues();
}

void CXR_Model_BSP::RenderNodePortals(int _iNode)
{
	MSCOPE(CXR_Model_BSP::RenderNodePortals, XR_BSPMODEL);
	const int iPL = m_lNodes[_iNode].m_iPortalLeaf;
	if (!iPL)
		return;
	const CBSP_PortalLeaf& PL = m_lPortalLeaves[iPL];
	for (int p = 0; p < PL.m_nPortals; p++)
		RenderPortalFence(m_liPortals[PL.m_iiPortals + p], CPixel32(BSP_PORTALFENCE_COLOR));
}

void CXR_Model_BSP::RenderPortalFence(int _iPortal, CPixel32 _Color)
{
	MSCOPE(CXR_Model_BSP::RenderPortalFence, XR_BSPMODEL);
	if (!ms_pRender)
		return;
	const CBSP_Portal& Portal = m_lPortals[_iPortal];
	uint32 liV[256]; // a portal has at most 255 vertices
	for (int v = 0; v < Portal.m_nVertices; v++)
		liV[v] = m_liVertices[Portal.m_iiVertices + v];
	// The loader has checked the portal's vertex indices against the vertices.
	ms_pRender->Render_WireLoop(m_lVertices.GetBasePtr(), liV, Portal.m_nVertices, _Color);
}

void CXR_Model_BSP::RenderWireBox(CRenderContext* _pRC, const CBox3Dfp32& _Box, CPixel32 _Color)
{
	// The four corners of a face in the order (max x, max y), (min x, max y),
	// (min x, min y), (max x, min y); the face at maximum z first.
	const CVec3Dfp32& Lo = _Box.m_Min;
	const CVec3Dfp32& Hi = _Box.m_Max;
	const CVec3Dfp32 lV[8] = {
		CVec3Dfp32(Hi[0], Hi[1], Hi[2]), CVec3Dfp32(Lo[0], Hi[1], Hi[2]), CVec3Dfp32(Lo[0], Lo[1], Hi[2]),
		CVec3Dfp32(Hi[0], Lo[1], Hi[2]), CVec3Dfp32(Hi[0], Hi[1], Lo[2]), CVec3Dfp32(Lo[0], Hi[1], Lo[2]),
		CVec3Dfp32(Lo[0], Lo[1], Lo[2]), CVec3Dfp32(Hi[0], Lo[1], Lo[2])};
	static const uint32 s_liTop[4] = {0, 1, 2, 3};
	static const uint32 s_liBottom[4] = {4, 5, 6, 7};
	_pRC->Render_WireLoop(lV, s_liTop, 4, _Color);
	_pRC->Render_WireLoop(lV, s_liBottom, 4, _Color);
	for (int i = 0; i < 4; i++)
		_pRC->Render_Wire(lV[i], lV[i + 4], _Color);
}
