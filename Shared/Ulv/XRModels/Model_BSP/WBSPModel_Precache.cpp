// Precaching of the BSP model. Not built yet: raises "Not implemented yet.".
#include "WBSPModel.h"

#include "MRTC_Exception.h"

void CXR_Model_BSP::OnPrecache(CXR_Engine*)
{
	ThrowError("OnPrecache", "Not implemented yet.");
}
