/*
 * Gives the model interfaces their default bodies, so a derived class overrides what it supports
 * and callers get null, 0, false or a point-sized bound for the rest. A query by kind runs through
 * GetInterfaceByKind to a virtual getter, so overriding the getter serves both routes. Path
 * finding is the exception: its default throws instead of answering. CXR_AnimStateRec, which is
 * handed to many of these calls, gets its starting values from Clear, and its constructor then
 * lays the caller's values on top.
 */
#include "XRModel.h"
#include "XRAnimState.h"
#include "MRTC_Exception.h"

// ---------------------------------------------------------------------------------
// Interfaces with default bodies
// ---------------------------------------------------------------------------------
void CXR_ViewClipInterface::View_Reset(int)
{
}

void CXR_ViewClipInterface::View_SetState(int, int, int)
{
}

int CXR_PathInterface::Path_GetNeighbourPortal(int, int)
{
	// Any number returned here could be taken for a portal index, so the default throws.
	throw CCException(nullptr, "CXR_PathInterface::Path_GetNeighbourPortal", MRTC_LOCATION,
		"Should definitely not be running this code.)", 0);
}

void CXR_ModelInstance::Create(CXR_Model*, void*, void*)
{
}

void CXR_ModelInstance::OnRefresh(void*, void*, int, const CMat4Dfp32*, int, int)
{
}

bool CXR_ModelInstance::NeedRefresh(CXR_Model*, void*, void*)
{
	return false;
}

bool CXR_ModelInstance::OnNoRefresh(CXR_Model*, void*, void*)
{
	return false;
}

bool CXR_ModelInstance::IsShareable()
{
	return false;
}

// ---------------------------------------------------------------------------------
// CXR_Model
// ---------------------------------------------------------------------------------
CXR_Model::CXR_Model() : m_pMathAccel(GetMathAccel())
{
}

void CXR_Model::Create(const char* _pParam, int, int)
{
	// The two integers are dropped. The inner call is virtual, so a model that overrides just the
	// text form is reached through both.
	Create(_pParam);
}

void CXR_Model::Create(const char*)
{
}

int CXR_Model::GetModelValue(CXR_AnimStateRec*)
{
	return 0;
}

int CXR_Model::GetParam(int)
{
	return 0;
}

void CXR_Model::SetParam(int, int)
{
}

int CXR_Model::GetParamfv(int, fp32*)
{
	return 0;
}

void CXR_Model::SetParamfv(int, const fp32*)
{
}

fp32 CXR_Model::GetBound_Sphere(const CXR_AnimStateRec*)
{
	return 0.0f;
}

void CXR_Model::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*)
{
	// This is a point at the origin, not an inverted empty box: a union with it takes in the
	// origin.
	_Box.m_Min = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	_Box.m_Max = CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

void CXR_Model::PreRender(CXR_Engine*, CXR_ViewClipInterface*, CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&,
	int)
{
}

void CXR_Model::OnPrecache(CXR_Engine*)
{
}

void CXR_Model::OnResourceRefresh(int)
{
}

void CXR_Model::OnNotify(int)
{
}

void* CXR_Model::GetInterfaceByKind(int _Kind)
{
	// The result is an untyped pointer, so the caller must cast it back to exactly the type its
	// getter returns, for example kind 2 to CXR_ViewClipInterface. Casting it to the model class
	// could give a wrong address.
	switch (_Kind)
	{
	case XR_INTERFACE_SCENEGRAPH: return SceneGraph_GetInterface();
	case XR_INTERFACE_VIEWCLIP: return View_GetInterface();
	case XR_INTERFACE_PHYSICS: return Phys_GetInterface();
	case XR_INTERFACE_RESERVED: return Reserved_GetInterface();
	case XR_INTERFACE_FOG: return Fog_GetInterface();
	case XR_INTERFACE_WALLMARK: return Wallmark_GetInterface();
	case XR_INTERFACE_SKY: return Sky_GetInterface();
	default: return nullptr;
	}
}

CXR_SceneGraphInterface* CXR_Model::SceneGraph_GetInterface()
{
	return nullptr;
}

CXR_ViewClipInterface* CXR_Model::View_GetInterface()
{
	return nullptr;
}

CXR_PhysicsModel* CXR_Model::Phys_GetInterface()
{
	return nullptr;
}

void* CXR_Model::Reserved_GetInterface()
{
	return nullptr;
}

CXR_FogInterface* CXR_Model::Fog_GetInterface()
{
	return nullptr;
}

CXR_WallmarkInterface* CXR_Model::Wallmark_GetInterface()
{
	return nullptr;
}

CXR_SkyInterface* CXR_Model::Sky_GetInterface()
{
	return nullptr;
}

TPtr<CXR_ModelInstance> CXR_Model::CreateModelInstance()
{
	return TPtr<CXR_ModelInstance>();
}

bool CXR_Model::GetReservedFlag()
{
	return false;
}

CXR_Skeleton* CXR_Model::GetSkeleton()
{
	return nullptr;
}

void CXR_Model::SetSkeleton(CXR_Skeleton*)
{
}

CXR_Anim_Base* CXR_Model::GetAnimSet()
{
	return nullptr;
}

void CXR_Model::SetAnimSet(CXR_Anim_Base*)
{
}

CKeyContainer* CXR_Model::GetModelKeys()
{
	return nullptr;
}

// ---------------------------------------------------------------------------------
// CXR_AnimStateRec
// ---------------------------------------------------------------------------------
CXR_AnimStateRec::CXR_AnimStateRec(fp32 _Time0, int16 _Anim0, int16 _Anim1, TPtr<CReferenceCount>* _pspClientData,
	int32 _iObject)
{
	// Clear must come first, since it would wipe the arguments if it ran after them.
	Clear();
	m_AnimTime0 = _Time0;
	m_Anim0 = _Anim0;
	m_Anim1 = _Anim1;
	// This points at the caller's smart pointer and takes no reference, so that smart pointer must
	// outlive its use through this record.
	m_pspClientData = _pspClientData;
	m_iObject = _iObject;
}

void CXR_AnimStateRec::Clear()
{
	m_Word0 = 0;
	m_Word1 = 0;
	m_AnimTime0 = 0.0f;
	m_AnimTime1 = 0.0f;
	m_Anim0 = 0;
	m_Anim1 = 0;
	m_AnimAttr0 = 0.0f;
	m_AnimAttr1 = 0.0f;
	for (int32& Data : m_Data)
		Data = -1;
	m_pSkeleton = nullptr;
	m_pSkeletonInst = nullptr;
	m_pContext = nullptr;
	// Setting this to null gives up the record's reference to the instance; the raw pointers
	// around it are just forgotten, and nothing they point at is freed.
	m_spModelInstance = nullptr;
	m_pspClientData = nullptr;
	m_iObject = 0;
	m_SurfaceOcclusionMask = 0;
	for (CXW_Surface*& pSurface : m_lpSurfaces)
		pSurface = nullptr;
	m_iSceneGraphElement = -1;
}
