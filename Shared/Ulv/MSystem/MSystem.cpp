// The abstract system's members and the application base.
#include "MSystem.h"

#include "MRTC_Exception.h"

#include <cstddef>
#include <typeinfo>

// ---------------------------------------------------------------------------------
// CSystem
// ---------------------------------------------------------------------------------
MRTC_IMPLEMENT_UNREGISTERED(CSystem, CConsoleClient);

CSystem::CSystem() : m_bQuitRequested(false), m_iMainWindow(-1)
{
}

CSystem::~CSystem()
{
	// Only the references still held are dropped; nothing is unregistered here.
}

CSystem* MSystem_GetSystem()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	// The object manager keeps the registered object alive; the plain pointer is
	// valid while it stays registered.
	CReferenceCount* pObj = spObj.Get();
	if (!pObj)
		return nullptr;
	// Callers look the system up many times a tick. The place of the system within an
	// object depends only on the object's complete type, so the cast is done once per
	// type and thread and the offset reused while the registered object's type matches.
	thread_local const std::type_info* s_pType = nullptr;
	thread_local ptrdiff_t s_Offset = 0;
	const std::type_info& Type = typeid(*pObj);
	if (s_pType && *s_pType == Type)
		return reinterpret_cast<CSystem*>(reinterpret_cast<char*>(pObj) + s_Offset);
	CSystem* pSystem = dynamic_cast<CSystem*>(pObj);
	if (pSystem)
	{
		s_pType = &Type;
		s_Offset = reinterpret_cast<char*>(pSystem) - reinterpret_cast<char*>(pObj);
	}
	return pSystem;
}

// ---------------------------------------------------------------------------------
// CApplication
// ---------------------------------------------------------------------------------
MRTC_IMPLEMENT_UNREGISTERED(CApplication, CConsoleClient);

CApplication::CApplication() : m_pObjMgr(nullptr), m_pSystem(nullptr)
{
}

CApplication::~CApplication()
{
	if (m_pSystem)
		m_pSystem->System_Remove(this);
}

void CApplication::Create()
{
	CSystem* pSystem = MSystem_GetSystem();
	if (!pSystem)
		ThrowError("Create", "No system.");
	m_pObjMgr = MRTC_GetObjectManager();
	m_pSystem = pSystem;
	m_pSystem->System_Add(this);
}

void CApplication::OnRender(CDisplayContext* _pDisplay, CImage* _pFrame, CClipRect _Clip, int)
{
	OnRender(_pDisplay, _pFrame, _Clip);
}
