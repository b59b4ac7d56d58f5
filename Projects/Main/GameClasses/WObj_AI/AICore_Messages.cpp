// The AI controller's object messages about knowledge, its threat notes and the
// debugger's knowledge list.
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WObjCore.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace
{
// Messages of scripts, fights and the initiative.
constexpr int OBJMSG_PRECACHEMESSAGE = 0x32;
constexpr int OBJMSG_AI_IMPULSE = 0x111;
constexpr int OBJMSG_AI_DAMAGE = 0x133;
constexpr int OBJMSG_CHAR_PICKFIGHT = 0x105D;
constexpr int OBJMSG_AI_SNIPERFIRE = 0x106E;
constexpr int OBJMSG_AI_REINIT = 0x6004;
constexpr int OBJMSG_AI_REQUESTINITIATIVE = 0x660C;
constexpr int OBJMSG_AI_RELEASEINITIATIVE = 0x660E;
constexpr int OBJMSG_AI_FORCEACTION = 0x660F;
constexpr int OBJMSG_AI_SCRIPTONLY = 0x6610;
constexpr int OBJMSG_AI_CLEARSCRIPTONLY = 0x6611;
constexpr int OBJMSG_AI_SCRIPTACTIONPARAM = 0x6612;

// The text a message carries in its data: up to its terminator, and never past the
// data size when one is given.
CStr MessageText(const CWObject_Message& _Msg)
{
	if (!_Msg.m_pData)
		return CStr();
	const char* pText = static_cast<const char*>(_Msg.m_pData);
	if (_Msg.m_DataSize > 0)
		return CStr(std::string(pText, strnlen(pText, size_t(_Msg.m_DataSize))).c_str());
	return CStr(pText);
}

// Disables an event for the length of a scope and gives it back its earlier state.
class CEventMute
{
	CAI_EventHandler::CEvent* m_pEvent;
	uint8 m_bWasDisabled;

public:
	explicit CEventMute(CAI_EventHandler::CEvent* _pEvent)
		: m_pEvent(_pEvent), m_bWasDisabled(_pEvent ? _pEvent->m_bDisabled : 0)
	{
		if (m_pEvent)
			m_pEvent->Disable();
	}
	~CEventMute()
	{
		if (m_pEvent)
			m_pEvent->m_bDisabled = m_bWasDisabled;
	}
	CEventMute(const CEventMute&) = delete;
	CEventMute& operator=(const CEventMute&) = delete;
};
} // namespace

mint CAI_Core::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_PRECACHEMESSAGE:
	{
		// An animation impulse to come: its resource is made known now. Only a whole
		// message is looked into.
		if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CWObject_Message)))
			return 0;
		const CWObject_Message& Nested = *static_cast<const CWObject_Message*>(_Msg.m_pData);
		if (Nested.m_Msg == OBJMSG_AI_IMPULSE && Nested.m_Param0 >= 4 && Nested.m_Param0 <= 6 && Nested.m_pData)
			SendGameControl(MessageText(Nested));
		return 0;
	}

	case OBJMSG_AI_IMPULSE:
		return OnImpulse(_Msg.m_Param0, _Msg.m_iSender, _Msg.m_Param1, _Msg.m_VecParam0, MessageText(_Msg)) ? 1 : 0;

	case OBJMSG_AI_DAMAGE:
		OnTakeDamage(_Msg.m_iSender, _Msg.m_Param0, _Msg.m_Param1);
		return 0;

	case OBJMSG_CHAR_PICKFIGHT:
	{
		CAI_AgentInfo* pInfo = m_KB.GetAgentInfo(_Msg.m_iSender);
		if (pInfo && pInfo->GetCurAwareness() > CAI_AgentInfo::AWARENESS_DETECT)
		{
			CEventMute Mute(m_Events.GetEvent(CAI_EventHandler::ON_INJURED));
			OnTakeDamage(_Msg.m_iSender, 0, 0);
		}
		return 0;
	}

	case OBJMSG_AI_SNIPERFIRE:
	{
		// A shot from an agent that is no friend: a reaction as to a hit; the initiative
		// is asked for in every case.
		const int iAgent = _Msg.m_Param0;
		CAI_AgentInfo* pInfo = m_KB.GetAgentInfo(iAgent);
		if (pInfo && pInfo->GetCurRelation() != CAI_AgentInfo::RELATION_FRIENDLY)
		{
			if (pInfo->GetCurAwareness() < CAI_AgentInfo::AWARENESS_SPOT)
				m_Events.RaiseEvent(CAI_EventHandler::ON_SNIPERFIRE, iAgent);
			CEventMute Mute(m_Events.GetEvent(CAI_EventHandler::ON_INJURED));
			OnTakeDamage(iAgent, 0, 0);
		}
		[[fallthrough]];
	}

	case OBJMSG_AI_REQUESTINITIATIVE:
	{
		// The previous holder goes to the data when it is an int.
		int* piPrevious = (_Msg.m_pData && _Msg.m_DataSize == int32(sizeof(int))) ? static_cast<int*>(_Msg.m_pData)
																				  : nullptr;
		return RequestInitiative(_Msg.m_iSender, piPrevious) ? 1 : 0;
	}

	case OBJMSG_AI_RELEASEINITIATIVE:
		ReleaseInitiative(_Msg.m_iSender, _Msg.m_Param0 != 0);
		return 1;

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

	case OBJMSG_AI_REINIT:
		// The AI starts afresh on its character.
		m_Events.RaiseEvent(CAI_EventHandler::ON_DIE, 0);
		m_Script.Clear();
		UnregisterAI();
		m_bAlive = 0;
		OnDeath(true);
		Init(m_pCharacter, m_pServer);
		return 0;

	case CAI_EventHandler::OBJMSG_TEAM_INFO:
		m_KB.OnInfo(_Msg.m_Param0, _Msg.m_iSender, _Msg.m_Param1, _Msg.m_Reason);
		return 1;

	case OBJMSG_AI_FORCEACTION:
		m_Actions.m_ForcedAction.m_Type = uint8(_Msg.m_Param0);
		m_Actions.m_ForcedAction.m_EndTick =
			(_Msg.m_Param1 < 0 || !m_pServer) ? -1 : int32(std::min<int64>(int64(m_pServer->GetGameTick()) + _Msg.m_Param1, INT_MAX));
		return 1;

	case OBJMSG_AI_SCRIPTONLY:
		if (_Msg.m_Param0 == 1)
			SetScriptOnlyAll(m_pServer);
		else
			SetScriptOnly();
		return 1;

	case OBJMSG_AI_CLEARSCRIPTONLY:
		if (_Msg.m_Param0 == 1)
			ClearScriptOnlyAll(m_pServer);
		else
			ClearScriptOnly();
		return 1;

	case OBJMSG_AI_SCRIPTACTIONPARAM:
		if (m_spScriptAction)
			m_spScriptAction->SetParameter(_Msg.m_Param0, MessageText(_Msg));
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
