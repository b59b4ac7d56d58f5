// Potentially-visible sets and scene-graph instances of the BSP model. Not built yet: every operation raises "Not implemented yet.".
#include "WBSPModel.h"

#include "MRTC_Exception.h"

void CXR_Model_BSP::SceneGraph_PVSInitCache(int)
{
	ThrowError("SceneGraph_PVSInitCache", "Not implemented yet.");
}

int CXR_Model_BSP::SceneGraph_PVSGetLen()
{
	ThrowError("SceneGraph_PVSGetLen", "Not implemented yet.");
}

bool CXR_Model_BSP::SceneGraph_PVSGet(int, const CVec3Dfp32&, uint8*)
{
	ThrowError("SceneGraph_PVSGet", "Not implemented yet.");
}

const uint8* CXR_Model_BSP::SceneGraph_PVSLock(int, const CVec3Dfp32&)
{
	ThrowError("SceneGraph_PVSLock", "Not implemented yet.");
}

void CXR_Model_BSP::SceneGraph_PVSRelease(const uint8*)
{
	ThrowError("SceneGraph_PVSRelease", "Not implemented yet.");
}

int CXR_Model_BSP::SceneGraph_Reserved(int)
{
	ThrowError("SceneGraph_Reserved", "Not implemented yet.");
}

TPtr<CXR_SceneGraphInstance> CXR_Model_BSP::SceneGraph_CreateInstance()
{
	ThrowError("SceneGraph_CreateInstance", "Not implemented yet.");
}
