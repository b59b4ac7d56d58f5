// Mirror surfaces and portal outlines of the BSP model. Not built yet: raises "Not implemented yet.".
#include "WBSPModel.h"

#include "MRTC_Exception.h"

void CXR_Model_BSP::RenderPortalSurface(CXR_Engine*, int, const CVec3Dfp32*, int)
{
	ThrowError("RenderPortalSurface", "Not implemented yet.");
}
