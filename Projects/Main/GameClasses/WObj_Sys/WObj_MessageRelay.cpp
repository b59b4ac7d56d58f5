// The message relay: every message goes on to every target, in key order.
#include "WObj_MessageLogic.h"

#include "Server/WServer.h"

#include "Misc/MRegistry.h"

#include <cstring>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Message_Relay, CWObject);

void CWObject_Message_Relay::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const int nPrefix = int(strlen("RELAYTARGET"));
	if (Name.Len() >= nPrefix && Name.Left(nPrefix) == "RELAYTARGET")
		m_lTargetNames.push_back(_pKey->GetThisValue());
	else
		CWObject::OnEvalKey(_pKey);
}

// Without the base spawn step: a PARENT key does not attach a relay.
void CWObject_Message_Relay::OnSpawnWorld()
{
	m_liTargets.clear();
	for (const CStr& Name : m_lTargetNames)
		m_liTargets.push_back(int16(m_pWServer ? m_pWServer->Object_FindTarget(Name.Str()) : -1));
}

mint CWObject_Message_Relay::OnMessage(const CWObject_Message& _Msg)
{
	if (!m_pWServer)
		return 1;
	TPtr<CWObject> spKeep = this;
	CWorld_Server* pServer = m_pWServer;
	const std::vector<int16> liTargets = m_liTargets;
	for (int16 iTarget : liTargets)
		if (iTarget > 0)
			pServer->Message_SendToObject(_Msg, iTarget);
	return 1;
}

void CWObject_Message_Relay::OnIncludeTemplate(CRegistry*, CMapData*, CWorld_Server*) {}
