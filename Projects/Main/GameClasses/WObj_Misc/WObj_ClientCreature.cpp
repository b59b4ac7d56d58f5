// The client creatures' world objects: the client creature, the rat and the blood
// object. Their behaviour runs on the clients only; the server replicates them as
// attached models and does nothing else with them.
#include "WObj_Creatures.h"

#include "Client/WClient.h"
#include "Server/WServer_Core.h"
#include "WMapData.h"

#include <new>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_ClientCreature, CWObject_AttachModel);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Rat, CWObject_ClientCreature);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Blood, CWObject_ClientCreature);

// ---------------------------------------------------------------------------------
// CWObject_ClientCreature
// ---------------------------------------------------------------------------------
void CWObject_ClientCreature::OnRefresh()
{
	// The attached model's refresh is left out on purpose: a creature hurts nothing and
	// has no server lifetime. Only the dirty marking of the tree runs, with no bits.
	if (CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(m_pWServer))
		pCore->Object_SetDirtyTree(m_iObject, 0);
}

void CWObject_ClientCreature::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (!_pObj || !_pWClient || (_pWClient->GetMode() & CWorld_Client::MODE_LIGHT))
		return;
	if (CCreature* pCreature = CCreature::Get(_pObj, _pWClient))
		pCreature->Refresh(_pObj, _pWClient);
}

mint CWObject_ClientCreature::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_CREATURE_CREATE: return 0;
	case OBJMSG_CREATURE_RENDERSTATE:
	{
		CWObject_AttachModel::OnClientMessage(_pObj, _pWClient, _Msg);
		CCreature* pCreature = CCreature::Get(_pObj, _pWClient);
		if (!pCreature)
			return 0;
		const bool bQuery = _Msg.m_pData && _Msg.m_DataSize >= int32(sizeof(CExtModelAnimStateQuery));
		const CExtModelAnimStateQuery* pQuery = bQuery ? static_cast<const CExtModelAnimStateQuery*>(_Msg.m_pData) : nullptr;
		pCreature->AdjustRenderState(pQuery ? pQuery->m_pAnimState : nullptr, pQuery ? pQuery->m_Time : _Msg.m_VecParam0[0]);
		return 1;
	}
	default: return CWObject_AttachModel::OnClientMessage(_pObj, _pWClient, _Msg);
	}
}

// ---------------------------------------------------------------------------------
// CWObject_Blood
// ---------------------------------------------------------------------------------
void CWObject_Blood::OnIncludeClass(CMapData*, CWorld_Server*)
{
}

void CWObject_Blood::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_ClientCreature::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	if (_pMapData)
		_pMapData->GetResourceIndex_Surface("wmtest");
}

mint CWObject_Blood::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_CREATURE_CREATE)
	{
		// Out of memory the object simply has no behaviour.
		try
		{
			return mint(static_cast<CCreature*>(new CBloodTraces));
		}
		catch (const std::bad_alloc&)
		{
			return 0;
		}
	}
	return CWObject_ClientCreature::OnClientMessage(_pObj, _pWClient, _Msg);
}
