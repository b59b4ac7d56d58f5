// Mirror surfaces and debug outlines of the BSP model. A mirror face is never drawn by
// the leaf pass: PreRender hands its visible polygon to the engine as a portal with the
// face index, and once the engine has rendered the mirrored view into it, the engine
// calls RenderPortalSurface with that index to draw the face's own surface over it.
// The outlines are the portals of the camera's leaf and the wire box of the physics
// debugging.
#include "WBSPModel.h"

#include "MRTC_Exception.h"
#include "Raster/MRenderContext.h"

void CXR_Model_BSP::RenderPortalSurface(CXR_Engine*, int, const CVec3Dfp32*, int)
{
	ThrowError("RenderPortalSurface", "Not implemented yet.");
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
