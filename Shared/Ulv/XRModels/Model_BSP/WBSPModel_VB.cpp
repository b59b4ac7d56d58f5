// The BSP model as a vertex-buffer container. Not built yet: every operation raises "Not implemented yet.".
#include "WBSPModel.h"

#include "MRTC_Exception.h"

int CXR_Model_BSP::GetNumLocal()
{
	ThrowError("GetNumLocal", "Not implemented yet.");
}

CStr CXR_Model_BSP::GetName(int)
{
	ThrowError("GetName", "Not implemented yet.");
}

int CXR_Model_BSP::GetID(int)
{
	ThrowError("GetID", "Not implemented yet.");
}

bool CXR_Model_BSP::Get(int, CRC_VertexBuffer*, int, CBox3Dfp32*)
{
	ThrowError("Get", "Not implemented yet.");
}

void CXR_Model_BSP::Release(int)
{
	ThrowError("Release", "Not implemented yet.");
}
