// The point of interest: a marker with the object flag POI in the world's spatial hash,
// so that characters find it by flag; it answers their interest query once.
#include "WObj_LevelScripts.h"

#include "Server/WServer.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_PointOfInterest, CWObject);

void CWObject_PointOfInterest::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() == "INTRESTSOUND")
		m_InterestSound = _pKey->GetThisValue().Val_int();
	else
		CWObject::OnEvalKey(_pKey);
}

void CWObject_PointOfInterest::OnFinishEvalKeys()
{
	CWObject::OnFinishEvalKeys();
	if (!m_pWServer)
		return;
	CWO_PhysicsState State;
	State.m_PhysFlags = OBJECT_PHYSFLAGS_ROTATION;
	State.m_ObjectFlags = OBJECT_FLAGS_POI;
	if (!m_pWServer->Object_SetPhysics_3(m_iObject, State))
		ConsoleWriteL("\xA7" "cf80WARNING: Unable to set POI physics state.");
}

mint CWObject_PointOfInterest::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_POI_NOTICE)
		return CWObject::OnMessage(_Msg);
	if (m_bNoticed)
		return 0;
	m_bNoticed = 1;
	return 1;
}
