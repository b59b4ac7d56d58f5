/*
 * Holds how one team regards others and relays messages to its members. OnEvalKey collects names
 * and relations in two parallel lists, and OnSpawnWorld turns them into m_Relations, keyed by
 * object index, so keyed relations have no effect on GetRelationTo before spawn. Membership is not
 * kept here: GetRelationTo asks the object for its teams, and PassOn asks the world's AIs whether
 * they belong. OnMessage leads to both.
 */
#include "WObj_Team.h"

#include "../AI_WorldContext.h"
#include "MRTC_CallGraph.h"
#include "Misc/MRegistry.h"
#include "Server/WServer.h"

#include <algorithm>
#include <cstring>
#include <vector>

// A name's position matches the RELATION_ constants: "friendly" is entry 1 and "enemy" entry 7. A
// larger value is a worse relation, which GetRelationTo relies on, so a name inserted in the
// middle would shift the meaning of those after it.
const char* CWObject_Team::ms_lpRelationNames[] = {
	"unknown", "friendly", "neutral", "unfriendly", "hostile", "hostile_1", "hostile_2", "enemy", nullptr};
const char* CWObject_Team::ms_lpCommunicationNames[] = {"none", "voice", "direct", nullptr};
const char* CWObject_Team::ms_lpAlarmLevelNames[] = {"default", "low", "normal", "high", nullptr};

namespace
{
bool HasPrefix(const CStr& _Name, const char* _pPrefix)
{
	return strncmp(_Name.Str(), _pPrefix, strlen(_pPrefix)) == 0;
}
} // namespace

CWObject_Team::CWObject_Team()
{
	m_Relations.Init(-1, 5);
	m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
}

void CWObject_Team::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	// Inserting at the front of both lists keeps a team and its relation at the same index,
	// provided each TEAM key has its RELATION key.
	if (HasPrefix(Name, "TEAM"))
		m_lTeamNames.Insert(0, m_pWServer ? m_pWServer->TranslateTargetName(Value) : Value.UpperCase());
	else if (HasPrefix(Name, "RELATION"))
		m_lTeamRelations.Insert(0, Value.TranslateInt(ms_lpRelationNames));
	else if (Name == "DEFAULTRELATION")
		m_DefaultRelation = Value.TranslateInt(ms_lpRelationNames);
	else if (Name == "INTERNALRELATION")
		m_InternalRelation = Value.TranslateInt(ms_lpRelationNames);
	else if (Name == "COMMUNICATIONS")
		m_Communications = Value.TranslateInt(ms_lpCommunicationNames);
	else if (Name == "CLEARANCE")
		m_Clearance = Value.Val_int();
	else if (Name == "ALARMLEVEL")
	{
		const int Level = Value.TranslateInt(ms_lpAlarmLevelNames);
		if (Level != 0)
			m_AlarmLevel = Level;
	}
	else
		CWObject::OnEvalKey(_pKey);
}

void CWObject_Team::OnSpawnWorld()
{
	const int n = std::min(m_lTeamNames.Len(), m_lTeamRelations.Len());
	for (int i = 0; i < n && m_pWServer; i++)
	{
		const int iTeam = m_pWServer->Object_SelectByName(m_lTeamNames[i].Str());
		const int Relation = m_lTeamRelations[i];
		if (iTeam > 0 && Relation >= RELATION_FRIENDLY && Relation <= RELATION_ENEMY)
		{
			// The lists are newest first, so for a team named twice the first key wins: keys
			// giving friendly, then enemy, are visited as enemy, then friendly, and friendly
			// overwrites.
			if (int32* pOld = m_Relations.Find(iTeam))
				*pOld = Relation;
			else
				m_Relations.Set(iTeam, Relation);
		}
	}
	m_lTeamNames.Clear();
	m_lTeamRelations.Clear();
	// Done after the loop so that the internal relation replaces whatever a key said about the own
	// team.
	if (int32* pOwn = m_Relations.Find(m_iObject))
		*pOwn = m_InternalRelation;
	else
		m_Relations.Set(m_iObject, m_InternalRelation);
	CWObject::OnSpawnWorld();
}

int CWObject_Team::GetRelationTo(int _iObject)
{
	if (!m_pWServer)
		return m_DefaultRelation;
	int Best = -1;
	bool bFriendly = false;
	const int nTeams = int(m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_TEAM_NUMTEAMS), _iObject));
	for (int i = 0; i < nTeams; i++)
	{
		const int iTeam = int(m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_TEAM_GETTEAM, i), _iObject));
		if (iTeam == 0)
			continue;
		// A team missing from the map gives -1, which leaves Best as it is.
		const int Relation = *m_Relations.Get(iTeam);
		Best = std::max(Best, Relation);
		if (Relation == RELATION_FRIENDLY)
			bFriendly = true;
	}
	if (Best == -1)
		return m_DefaultRelation;
	// With friendly (1) and neutral (2) Best is 2 and the answer is 1; with friendly and
	// unfriendly (3) it stays 3.
	if (bFriendly && Best < RELATION_UNFRIENDLY)
		return RELATION_FRIENDLY;
	return Best;
}

void CWObject_Team::PassOn(const CWObject_Message& _Msg)
{
	MSCOPE(CWObject_Team::PassOn, AI);
	if (!m_pWServer || (m_Communications != COMMUNICATIONS_VOICE && m_Communications != COMMUNICATIONS_DIRECT))
		return;
	CAI_WorldContext* pContext = CAI_WorldContext::Get(m_pWServer);
	if (!pContext)
		return;
	// A copy of the list: a member's answer may change the world's list of AIs.
	const CAI_IDList& lAgents = pContext->GetAllAIs(m_pWServer);
	std::vector<int> liAgents;
	for (int i = 0; i < lAgents.Len(); i++)
		liAgents.push_back(lAgents.Get(i));
	for (const int iAgent : liAgents)
	{
		if (iAgent <= 0 || iAgent == _Msg.m_iSender)
			continue;
		if (!m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_TEAM_BELONGSTO, m_iObject), iAgent))
			continue;
		// The question carries the original message's sender, so the agent is asked whether it
		// hears that object, not the team.
		if (m_Communications == COMMUNICATIONS_VOICE &&
			!m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_TEAM_CANHEAR, 0, 0, _Msg.m_iSender), iAgent))
			continue;
		m_pWServer->Message_SendToObject(_Msg, iAgent);
	}
}

mint CWObject_Team::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_TEAM_RELATION:
		return GetRelationTo(_Msg.m_Param0);
	case OBJMSG_TEAM_PASSON:
		// Only a whole message record is passed on; anything else is refused.
		if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CWObject_Message)))
			return 0;
		PassOn(*static_cast<const CWObject_Message*>(_Msg.m_pData));
		return 1;
	case OBJMSG_TEAM_CLEARANCE:
		return m_Clearance;
	case OBJMSG_TEAM_ALARM:
	{
		// Copied because the received message is const; a zero level becomes the team's own before
		// the members see it.
		CWObject_Message Alarm(_Msg);
		if (Alarm.m_Param1 == 0)
			Alarm.m_Param1 = m_AlarmLevel;
		PassOn(Alarm);
		return 1;
	}
	default:
		return CWObject::OnMessage(_Msg);
	}
}

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Team, CWObject);
