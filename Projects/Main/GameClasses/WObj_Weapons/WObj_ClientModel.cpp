/*
 * Gives two client-side model classes the same timed removal through one shared helper, run on
 * each client execute step. Their message handlers answer 0 and their net message handlers do
 * nothing, so neither passes on to the base model class.
 */
#include "WObj_ClientModel.h"

#include "Client/WClient.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_ClientModel, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_ClientModel_Ext, CWObject_Model);

namespace
{
void ExecuteLifetime(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CWObject::OnClientExecute(_pObj, _pWClient);
	// With m_iAnim2 at 30, the first step whose tick is 30 or more destroys the object. Keep this
	// last, as _pObj must not be used afterwards.
	if (_pObj->m_iAnim2 > 0 && _pObj->GetAnimTick(_pWClient) >= fp32(_pObj->m_iAnim2))
		_pWClient->ClientObject_Destroy(_pObj->m_iObject);
}
} // namespace

void CWObject_ClientModel::OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	ExecuteLifetime(_pObj, _pWClient);
}
mint CWObject_ClientModel::OnClientMessage(CWObject_Client*, CWorld_Client*, const CWObject_Message&) { return 0; }
void CWObject_ClientModel::OnClientNetMsg(CWObject_Client*, CWorld_Client*, const CNetMsg&) {}

void CWObject_ClientModel_Ext::OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	ExecuteLifetime(_pObj, _pWClient);
}
mint CWObject_ClientModel_Ext::OnClientMessage(CWObject_Client*, CWorld_Client*, const CWObject_Message&) { return 0; }
void CWObject_ClientModel_Ext::OnClientNetMsg(CWObject_Client*, CWorld_Client*, const CNetMsg&) {}
