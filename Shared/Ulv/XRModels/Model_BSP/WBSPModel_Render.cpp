// The frame path of the BSP model. Not built yet: every operation raises "Not implemented yet.".
#include "WBSPModel.h"

#include "MRTC_Exception.h"
#include "XRLight.h"

void CXR_Model_BSP::PreRender(CXR_Engine*, CXR_ViewClipInterface*, CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&, int)
{
	ThrowError("PreRender", "Not implemented yet.");
}

void CXR_Model_BSP::OnRender(CXR_Engine*, CRenderContext*, CXR_VBManager*, CXR_ViewClipInterface*, TPtr<CXR_WorldLightState>, CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&, int)
{
	ThrowError("OnRender", "Not implemented yet.");
}
