// CXR_Model_BSP::Create: loading one BSP-model directory of a compiled world.
#include "WBSPModel.h"

#include "MDataFile.h"
#include "MRTC_Exception.h"

void CXR_Model_BSP::Create(int, CDataFile*, int, CXR_PhysicsModel*)
{
	ThrowError("Create", "Not implemented yet.");
}
