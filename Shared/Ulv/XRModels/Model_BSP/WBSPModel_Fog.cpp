// Fog tracing of the BSP model. Not built yet: every operation raises "Not implemented yet.".
#include "WBSPModel.h"

#include "MRTC_Exception.h"

int CXR_Model_BSP::Fog_TraceBound(const CBox3Dfp32&)
{
	ThrowError("Fog_TraceBound", "Not implemented yet.");
}

void CXR_Model_BSP::Fog_Trace(int, const CVec3Dfp32&, const CVec3Dfp32*, int, CPixel32*)
{
	ThrowError("Fog_Trace", "Not implemented yet.");
}

void CXR_Model_BSP::Fog_TraceBoundRelease(int)
{
	ThrowError("Fog_TraceBoundRelease", "Not implemented yet.");
}
