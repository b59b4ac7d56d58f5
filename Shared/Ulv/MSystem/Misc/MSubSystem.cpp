// The subsystem defaults and the finder of the system's services.
#include "Misc/MSubSystem.h"

#include "MRTC_ObjectManager.h"

int CSubSystem::OnMessage(const CSS_Msg&)
{
	return 0;
}

void CSubSystem::OnRefresh(int)
{
}

void CSubSystem::OnBusy(int)
{
}

ISystemServices* MSystem_GetServices()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	// The object manager keeps the registered object alive; the plain pointer is
	// valid while it stays registered.
	return dynamic_cast<ISystemServices*>(spObj.Get());
}
