// The frame path of the BSP model. Not built yet: every operation raises "Not implemented yet.".
#include "WBSPModel.h"

#include "MRTC_Exception.h"
#include "XRAnimState.h"
#include "XRLight.h"

// The frame statics: set by OnRender for every render operation of the class.
CXR_Engine* CXR_Model_BSP::ms_pEngine = nullptr;
CRenderContext* CXR_Model_BSP::ms_pRender = nullptr;
CXR_VBManager* CXR_Model_BSP::ms_pVBM = nullptr;
int32 CXR_Model_BSP::ms_RenderCaps = 0;
CXR_AnimStateRec* CXR_Model_BSP::ms_pAnimState = nullptr;
CPixel32 CXR_Model_BSP::ms_ModelColor(0xFFFFFFFF);
const CMat4Dfp32* CXR_Model_BSP::ms_pWMat = nullptr;
const CMat4Dfp32* CXR_Model_BSP::ms_pVMat = nullptr;
CMat4Dfp32* CXR_Model_BSP::ms_pVBMatrix = nullptr;
CXR_FogState* CXR_Model_BSP::ms_pSceneFog = nullptr;
const CXR_MediumDesc* CXR_Model_BSP::ms_pCurMedium = nullptr;
int32 CXR_Model_BSP::ms_ExtraMediumFlags = 0;
fp32 CXR_Model_BSP::ms_BasePriority_Opaque = 0.0f;
fp32 CXR_Model_BSP::ms_BasePriority_Transparent = 15.0f;
int32 CXR_Model_BSP::ms_SurfOptions = 0;
int32 CXR_Model_BSP::ms_SurfCaps = 0;
bool CXR_Model_BSP::ms_bUseVBIDs = false;
CXW_Surface* CXR_Model_BSP::ms_pCurSurface = nullptr;
CXW_SurfaceKeyFrame CXR_Model_BSP::ms_TmpKeyFrame;
CXW_SurfaceKeyFrame* CXR_Model_BSP::ms_lpOverlayKeys[4] = {nullptr, nullptr, nullptr, nullptr};
int32 CXR_Model_BSP::ms_nStatFacesTested = 0;
int32 CXR_Model_BSP::ms_nStatFacesQueued = 0;
int32 CXR_Model_BSP::ms_nStatFacesAccepted = 0;
int32 CXR_Model_BSP::ms_nStatSurfaces = 0;
fp32 CXR_Model_BSP::ms_Time_Render = 0.0f;
fp32 CXR_Model_BSP::ms_Time_Portal = 0.0f;
fp32 CXR_Model_BSP::ms_Time_LeafList = 0.0f;
fp32 CXR_Model_BSP::ms_Time_Surf = 0.0f;
fp32 CXR_Model_BSP::ms_Time_VB = 0.0f;
fp32 CXR_Model_BSP::ms_Time_SVB = 0.0f;

void CXR_Model_BSP::PreRender(CXR_Engine*, CXR_ViewClipInterface*, CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&, int)
{
	ThrowError("PreRender", "Not implemented yet.");
}

void CXR_Model_BSP::OnRender(CXR_Engine*, CRenderContext*, CXR_VBManager*, CXR_ViewClipInterface*, TPtr<CXR_WorldLightState>, CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&, int)
{
	ThrowError("OnRender", "Not implemented yet.");
}
