// View setup and view clipping of the BSP model. Not built yet: every operation raises "Not implemented yet.".
#include "WBSPModel.h"

#include "MRTC_Exception.h"

void CXR_Model_BSP::View_Reset(int)
{
	ThrowError("View_Reset", "Not implemented yet.");
}

void CXR_Model_BSP::View_SetState(int, int, int)
{
	ThrowError("View_SetState", "Not implemented yet.");
}

void CXR_Model_BSP::View_Init_2(int, CXR_Engine*, CRenderContext*, const CVec3Dfp32*, int, const CMat4Dfp32&, const CMat4Dfp32&)
{
	ThrowError("View_Init_2", "Not implemented yet.");
}

void CXR_Model_BSP::View_Init(int, CXR_Engine*, CRenderContext*, CXR_ViewClipInterface*, const CMat4Dfp32&, const CMat4Dfp32&)
{
	ThrowError("View_Init", "Not implemented yet.");
}

void CXR_Model_BSP::View_SetCurrent(int, CXR_SceneGraphInstance*)
{
	ThrowError("View_SetCurrent", "Not implemented yet.");
}

bool CXR_Model_BSP::View_GetClip_Sphere(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo*)
{
	ThrowError("View_GetClip_Sphere", "Not implemented yet.");
}

bool CXR_Model_BSP::View_GetClip_Box(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo*)
{
	ThrowError("View_GetClip_Box", "Not implemented yet.");
}

bool CXR_Model_BSP::View_GetClip_Sphere_SceneGraph(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo*, int)
{
	ThrowError("View_GetClip_Sphere_SceneGraph", "Not implemented yet.");
}

bool CXR_Model_BSP::View_GetClip_Box_SceneGraph(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo*, int)
{
	ThrowError("View_GetClip_Box_SceneGraph", "Not implemented yet.");
}
