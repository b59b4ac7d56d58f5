// The abstract system's members and the application base.
#include "MSystem.h"

#include "MRTC_Exception.h"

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
	return dynamic_cast<CSystem*>(spObj.Get());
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
