// The AI controller's object messages about knowledge, its threat notes and the
// debugger's knowledge list.
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WObjCore.h"

#include <algorithm>

mint CAI_Core::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_AI_ANNOUNCE:
		m_KB.AddAgentIfRelevant(_Msg.m_iSender, false);
		return 1;

	case OBJMSG_AI_GLOBALPHENOMENON:
	{
		// The data must be a whole global phenomenon; anything else is not one.
		if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CAI_Phenomenon_Global)))
			return 0;
		const CAI_Phenomenon_Global Phenomenon = *static_cast<const CAI_Phenomenon_Global*>(_Msg.m_pData);
		return m_KB.TakeGlobalPhenomenon(Phenomenon) ? 1 : 0;
	}

	case OBJMSG_AI_SHIELDHIT:
		// The shield in hand was hit.
		if (CAI_Item_Shield* pShield = CAI_ItemHandler::AsShield(m_Items.GetItem()))
			pShield->OnShieldHit(_Msg.m_Param0);
		return 1;

	case OBJMSG_AI_CANHEAR:
		return (CheckHearing(_Msg.m_iSender, 100.0f, true) == CAI_AgentInfo::AWARENESS_SPOT) ? 1 : 0;

	case CAI_Pathfinder::OBJMSG_RELEASESEARCH:
	{
		// A pool takes back a search: the path finder's, else the path's leg search.
		const bool bFinder = m_Pathfinder.OnResourceMessage(_Msg);
		const bool bPath = m_Path.OnResourceMessage(_Msg);
		return (bFinder || bPath) ? 1 : 0;
	}

	case CAI_EventHandler::OBJMSG_TEAM_INFO:
		m_KB.OnInfo(_Msg.m_Param0, _Msg.m_iSender, _Msg.m_Param1, _Msg.m_Reason);
		return 1;

	default:
		return 0;
	}
}

void CAI_Core::WriteKnowledge()
{
	if (!m_pCharacter || !m_pServer)
		return;
	ConsoleWrite(CStr("%s (%s) knows of:", m_pCharacter->MRTC_ClassName(), m_pCharacter->m_Name));
	for (int i = 0; i < m_KB.GetNumAgents(); i++)
	{
		CAI_AgentInfo* pInfo = m_KB.GetAgentInfoByIndex(i);
		CWObject* pObj = pInfo ? m_pServer->Object_Get(pInfo->m_iObject) : nullptr;
		if (!pObj)
			continue;
		CStr Line("%s (%s)", pObj->MRTC_ClassName(), pObj->m_Name);
		switch (pInfo->m_Awareness)
		{
		case CAI_AgentInfo::AWARENESS_SPOT: Line = Line + " SPOTTED"; break;
		case CAI_AgentInfo::AWARENESS_DETECT: Line = Line + " DETECTED"; break;
		case CAI_AgentInfo::AWARENESS_NOTICE: Line = Line + " NOTICED"; break;
		default: break;
		}
		const char* pRelation = CAI_KnowledgeBase::GetRelationName(pInfo->m_Relation);
		Line = Line + " " + (pRelation ? pRelation : "unknown");
		Line = Line + CStr(" Index: %d/%d ", int(pInfo->m_iObject), i);
		ConsoleWrite(Line);
	}
}

void CAI_Core::SetInitiativeHolder(int _iObject)
{
	m_iInitiativeHolder = std::max(_iObject, 0);
	m_InitiativeHolderGUID = (m_pServer && _iObject > 0) ? m_pServer->Object_GetGUID(_iObject) : 0;
}

void CAI_Core::ForgetStaleInitiativeHolder()
{
	if (!m_pServer || m_iInitiativeHolder <= 0)
		return;
	if (m_pServer->Object_GetGUID(m_iInitiativeHolder) == m_InitiativeHolderGUID)
		return;
	m_iInitiativeHolder = 0;
	m_InitiativeHolderGUID = 0;
	m_bInitiativeYield = 0;
	m_iInitiativeTick = m_pServer->GetGameTick();
}
