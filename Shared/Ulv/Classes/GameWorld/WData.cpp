/*
 * Gives a resource its neutral behaviour and holds the parts of the manager interface that need no
 * resource table. The load, unload, hibernate and precache hooks do nothing here, so a derived
 * class overrides just those it needs. The state queries read the flag byte, which the loader and
 * the manager write from outside.
 */
#include "WData.h"

MRTC_IMPLEMENT_UNREGISTERED(CWResource, CReferenceCount);
MRTC_IMPLEMENT(CWorldData, CReferenceCount);

// ---------------------------------------------------------------------------------
// CWResource
// ---------------------------------------------------------------------------------
CWResource::CWResource() : m_Flags(0), m_iClass(0), m_iRc(0), m_LastUse(0.0f), m_MemUsed(0) {}

bool CWResource::Create(CWorldData*, const char* _pName, CMapData*, int _iClass)
{
	m_Name = _pName;
	m_iClass = uint8(_iClass);
	m_MemUsed = 0;
	return true;
}

CStr CWResource::GetDescription() { return CStr(); }
CStr CWResource::GetName() { return m_Name; }
int CWResource::GetClass() { return m_iClass; }
// This and the next two answer the masked bit itself, so a true IsLoading is 4: compare with zero,
// not with one.
int CWResource::IsLoaded() { return m_Flags & WRESOURCE_LOADED; }
int CWResource::IsResident() { return m_Flags & WRESOURCE_RESIDENT; }
int CWResource::IsLoading() { return m_Flags & WRESOURCE_LOADING; }
void CWResource::OnRefresh() {}
void CWResource::OnHibernate() {}
void CWResource::OnLoad() {}
void CWResource::OnUnload() {}
void CWResource::OnPrecache(CXR_Engine*) {}

// ---------------------------------------------------------------------------------
// CWorldData
// ---------------------------------------------------------------------------------
CWorldData::CWorldData() : m_Clock(0.0f) {}

void CWorldData::SetWorldFolder(CStr _Folder) { m_WorldFolder = _Folder; }
CStr CWorldData::GetWorldFolder() { return m_WorldFolder; }
bool CWorldData::HasWorldFolder() { return m_WorldFolder.Len() > 0; }
void CWorldData::ReservedHookA() {}
