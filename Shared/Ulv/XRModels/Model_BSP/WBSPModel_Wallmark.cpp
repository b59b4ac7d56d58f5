// Wall marks on the BSP model. Not built yet: every operation raises "Not implemented yet.".
#include "WBSPModel.h"

#include "MRTC_Exception.h"

void CXR_Model_BSP::Wallmark_Render(CBSP_WallmarkContext*, int)
{
	ThrowError("Wallmark_Render", "Not implemented yet.");
}

void CXR_Model_BSP::Wallmark_Render(CBSP_WallmarkContext*, const CBSP_Wallmark&, fp32)
{
	ThrowError("Wallmark_Render", "Not implemented yet.");
}

void CXR_Model_BSP::Wallmark_Create_2(CBSP_WallmarkContext*, const CXR_WallmarkDesc&, const CMat4Dfp32&, fp32, int)
{
	ThrowError("Wallmark_Create_2", "Not implemented yet.");
}

int CXR_Model_BSP::Wallmark_CreateContext(int)
{
	ThrowError("Wallmark_CreateContext", "Not implemented yet.");
}

void CXR_Model_BSP::Wallmark_DestroyContext(int)
{
	ThrowError("Wallmark_DestroyContext", "Not implemented yet.");
}

void CXR_Model_BSP::Wallmark_CreateTemp(const CXR_WallmarkDesc&, const CMat4Dfp32&, fp32, int)
{
	ThrowError("Wallmark_CreateTemp", "Not implemented yet.");
}

void CXR_Model_BSP::Wallmark_Create_3(const CXR_WallmarkDesc&, const CMat4Dfp32&, fp32, int)
{
	ThrowError("Wallmark_Create_3", "Not implemented yet.");
}
