// Collision and medium queries of the BSP model. Not built yet: every operation raises "Not implemented yet.".
#include "WBSPModel.h"

#include "MRTC_Exception.h"

void CXR_Model_BSP::Phys_GetBound_Box(const CMat4Dfp32&, CBox3Dfp32&)
{
	ThrowError("Phys_GetBound_Box", "Not implemented yet.");
}

void CXR_Model_BSP::Phys_Init(const CMat4Dfp32&, CXR_AnimStateRec*, CRenderContext*)
{
	ThrowError("Phys_Init", "Not implemented yet.");
}

void CXR_Model_BSP::Phys_GetMedium(const CVec3Dfp32&, CXR_MediumDesc&)
{
	ThrowError("Phys_GetMedium", "Not implemented yet.");
}

int CXR_Model_BSP::Phys_GetMedium(const CVec3Dfp32&)
{
	ThrowError("Phys_GetMedium", "Not implemented yet.");
}

bool CXR_Model_BSP::Phys_IntersectLine(const CVec3Dfp32&, const CVec3Dfp32&, int, CCollisionInfo*)
{
	ThrowError("Phys_IntersectLine", "Not implemented yet.");
}

bool CXR_Model_BSP::Phys_IntersectSphere(const CMat4Dfp32&, const CVec3Dfp32&, fp32, int, CCollisionInfo*)
{
	ThrowError("Phys_IntersectSphere", "Not implemented yet.");
}

bool CXR_Model_BSP::Phys_IntersectBox(const CPhysOBB&, const CPhysOBB&, int, CCollisionInfo*)
{
	ThrowError("Phys_IntersectBox", "Not implemented yet.");
}

void CXR_Model_BSP::CollectPCS(uint8, CPotColSet*, int, int)
{
	ThrowError("CollectPCS", "Not implemented yet.");
}

int CXR_Model_BSP::Phys_GetCombinedMediumFlags(const CBox3Dfp32&)
{
	ThrowError("Phys_GetCombinedMediumFlags", "Not implemented yet.");
}
