// The AI's events: their messages, their reactions and the player watches.
#include "AI_EventHandler.h"
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "Misc/MRegistry.h"
#include "Server/WServer.h"
#include "WObjCore.h"

namespace
{
// Indexed by event number, so the order must match the ON_ constants. AddEventMessage takes the
// first name that a key starts with; a name that begins with another one would have to stand
// before it.
const char* const g_lpEventNames[CAI_EventHandler::NUMEVENTS] = {"ON_ENEMY_SPOTTED", "ON_INJURED",
	"ON_BADLY_INJURED", "ON_DIE", "ON_DETECT_DISTURBANCE", "ON_SPAWN", "ON_SURPRISED", "ON_NOTICE_ANOMALY",
	"ON_SPOT_HOSTILE", "ON_ALARM", "ON_SPOT_FIGHT", "ON_MEET_PLAYER", "ON_LEAVE_PLAYER", "ON_SNIPERFIRE",
	"ON_ATTACKED"};

// The stance of a bot that spotted an enemy.
constexpr int STANCE_HOSTILE = 14;

// Left squared to save the root; callers compare it with squared ranges.
fp32 SqrDist(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const CVec3Dfp32 d = _a - _b;
	return d.x * d.x + d.y * d.y + d.z * d.z;
}

// A player that the watches count: not the AI's own character, and alive.
CWObject_Interface_AI* CountingPlayer(CAI_Core* _pAI, int _iPlayer)
{
	// Yields null for an empty player slot, the AI's own character, an object without the AI
	// interface and a dead player, so the watches can skip them with one test.
	const int iObj = _pAI->m_pServer->Player_GetObjectIndex(_iPlayer);
	if (iObj <= 0 || iObj == _pAI->m_pCharacter->m_iObject)
		return nullptr;
	CWObject* pObj = _pAI->m_pServer->Object_Get(iObj);
	CWObject_Interface_AI* pPlayer = pObj ? dynamic_cast<CWObject_Interface_AI*>(pObj->GetInterfaceAI()) : nullptr;
	return (pPlayer && pPlayer->AI_IsAlive()) ? pPlayer : nullptr;
}

bool CanWatch(CAI_Core* _pAI)
{
	// The watches run only on AI ticks divisible by 5, and the pointer tests here are the ones
	// CountingPlayer relies on.
	return _pAI && _pAI->m_pServer && _pAI->m_pCharacter && _pAI->m_iAITick % 5 == 0;
}
} // namespace

// ---------------------------------------------------------------------------------
// CEvent
// ---------------------------------------------------------------------------------
CAI_EventHandler::CEvent::CEvent(const CEvent& _Other)
	: m_pAI(_Other.m_pAI), m_bRaised(_Other.m_bRaised), m_bDisabled(_Other.m_bDisabled)
{
	// Adding the messages one by one gives the copy a list of its own, so later changes to one
	// event do not reach the other.
	for (int i = 0; i < _Other.m_lMessages.Len(); i++)
		m_lMessages.Add(_Other.m_lMessages[i]);
}

CAI_EventHandler::CEvent& CAI_EventHandler::CEvent::operator=(const CEvent& _Other)
{
	if (this == &_Other)
		return *this;
	m_pAI = _Other.m_pAI;
	m_lMessages = TList_Vector<CWO_SimpleMessage>();
	for (int i = 0; i < _Other.m_lMessages.Len(); i++)
		m_lMessages.Add(_Other.m_lMessages[i]);
	m_bRaised = _Other.m_bRaised;
	m_bDisabled = _Other.m_bDisabled;
	return *this;
}

// The base step of every reaction: the overrides call it first and stop when it returns false, so
// a refused event has no side effects.
bool CAI_EventHandler::CEvent::Raise(int _iAgent)
{
	if (!m_pAI || !m_pAI->IsValid(false) || m_bRaised || m_bDisabled)
		return false;
	// Set before the messages go out, so that a message which raises the same event again is
	// refused instead of recursing.
	m_bRaised = 1;
	const int iOwn = m_pAI->m_pCharacter->m_iObject;
	// Changes only the local value: an override that was given 0 still works with 0 afterwards.
	if (_iAgent == 0)
		_iAgent = iOwn;
	// A message may change the list (a key evaluated by its receiver): send a copy.
	const int nMessages = m_lMessages.Len();
	// The count taken at the start keeps messages added during the loop from being sent in this
	// round, and the second test stops the loop if the list has shrunk.
	for (int i = 0; i < nMessages && i < m_lMessages.Len(); i++)
	{
		const CWO_SimpleMessage Msg = m_lMessages[i];
		Msg.SendMessage(iOwn, _iAgent, m_pAI->m_pServer);
	}
	return true;
}

CStr CAI_EventHandler::CEvent::GetDebugString(CStr _Name)
{
	(void)_Name;
	// An empty text makes the handler leave this event out of its debug line.
	if (m_lMessages.Len() == 0)
		return CStr();
	CStr Text = m_bRaised ? "Triggered " : "Not triggered ";
	for (int i = 0; i < m_lMessages.Len(); i++)
		Text = Text + " " + CStr(m_lMessages[i].GetDesc().Str());
	return Text;
}

void CAI_EventHandler::CEvent::Update()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return;
	// Clearing the byte here is what limits an event to one firing per refresh. It must come
	// before the watch, which may raise this very event; clearing afterwards would let it fire a
	// second time.
	m_bRaised = 0;
	if (NeedsRefresh())
		OnRefresh();
}

void CAI_EventHandler::CEvent::OnPrecacheMessages()
{
	if (!m_pAI || !m_pAI->m_pServer || !m_pAI->m_pCharacter)
		return;
	for (int i = 0; i < m_lMessages.Len(); i++)
		m_lMessages[i].SendPrecache(m_pAI->m_pCharacter->m_iObject, m_pAI->m_pServer);
}

// ---------------------------------------------------------------------------------
// The reactions
// ---------------------------------------------------------------------------------
void CAI_EventHandler::CEvent_OnSpotEnemy::OnRefresh()
{
	// The same call stands in five watches, so disabling one event does not stop the spotting as
	// long as another of them is enabled.
	m_pAI->m_KB.OnSpotEnemies();
}

bool CAI_EventHandler::CEvent_OnSpotEnemy::Raise(int _iAgent)
{
	if (!CEvent::Raise(_iAgent))
		return false;
	CAI_Core* pAI = m_pAI;
	// The value passed is graded by event: 200 here, 160 for a hostile, 120 for a disturbance or
	// an anomaly.
	pAI->m_Actions.ReleaseActionLocks(200);
	if (pAI->m_pCharacter->AI_IsBot())
		pAI->m_DeviceStance.SetStance(STANCE_HOSTILE);
	pAI->m_DeviceSound.PlayOnce(CAI_Device_Sound::SPOT);
	// Once an enemy is seen the AI can no longer be taken by surprise.
	pAI->m_Events.m_OnSurprised.Disable();
	// Alertness is only lifted to watchful; a higher level is kept.
	if (pAI->m_KB.GetAlertness() < CAI_KnowledgeBase::ALERTNESS_WATCHFUL)
		pAI->m_KB.SetAlertness(CAI_KnowledgeBase::ALERTNESS_WATCHFUL, false);
	pAI->SendToTeamsOrAll(0, CWObject_Message(OBJMSG_TEAM_INFO, _iAgent, 0, int16(pAI->m_pCharacter->m_iObject),
								 int16(CAI_AgentInfo::RELATION_ENEMY)));
	// Goes through the handler so that the alarm is also reported to the actions. Several
	// reactions raise it, and the alarm's own raised byte lets just one through per tick.
	pAI->m_Events.RaiseEvent(ON_ALARM, _iAgent);
	return true;
}

void CAI_EventHandler::CEvent_OnDetectDisturbance::OnRefresh()
{
	m_pAI->m_KB.OnSpotEnemies();
	// Called for its effect on the knowledge base; the result is not needed here.
	m_pAI->m_KB.GetPhenomenon();
}

bool CAI_EventHandler::CEvent_OnDetectDisturbance::Raise(int _iAgent)
{
	if (!CEvent::Raise(_iAgent))
		return false;
	CAI_Core* pAI = m_pAI;
	// The event's messages have been sent since the base class checked the AI, so the pointers are
	// tested again. The result is still true because the event has fired.
	if (!pAI->m_pServer || !pAI->m_pCharacter)
		return true;
	pAI->m_Actions.ReleaseActionLocks(120);
	pAI->m_DeviceSound.PlayOnce(CAI_Device_Sound::DETECT);
	// The agent's own position is preferred. The phenomenon is asked for only when no agent was
	// given or its object does not exist.
	if (CWObject* pObj = (_iAgent > 0) ? pAI->m_pServer->Object_Get(_iAgent) : nullptr)
	{
		pAI->OnDetectThreat(pObj->m_LinkedPos.GetRow(3));
		// A disturbance alone is no alarm: the agent's default relation must lie above
		// RELATION_UNFRIENDLY.
		if (pAI->m_KB.GetDefaultRelation(_iAgent) > CAI_AgentInfo::RELATION_UNFRIENDLY)
			pAI->m_Events.RaiseEvent(ON_ALARM, _iAgent);
	}
	else if (CAI_Phenomenon* pPhenomenon = pAI->m_KB.GetPhenomenon())
		pAI->OnDetectThreat(pPhenomenon->GetPosition(pAI->m_pServer));
	return true;
}

void CAI_EventHandler::CEvent_OnSurprised::OnRefresh()
{
	m_pAI->m_KB.OnSpotEnemies();
}

bool CAI_EventHandler::CEvent_OnSurprised::Raise(int _iAgent)
{
	if (!CEvent::Raise(_iAgent))
		return false;
	// Surprise works once: the messages are already out, and from now on both raising and the
	// watch are off until the event is enabled again. Spotting an enemy disables it in the same
	// way.
	Disable();
	return true;
}

void CAI_EventHandler::CEvent_OnNoticeAnomaly::OnRefresh()
{
	m_pAI->m_KB.OnSpotEnemies();
	m_pAI->m_KB.GetPhenomenon();
}

bool CAI_EventHandler::CEvent_OnNoticeAnomaly::Raise(int _iAgent)
{
	if (!CEvent::Raise(_iAgent))
		return false;
	m_pAI->m_Actions.ReleaseActionLocks(120);
	return true;
}

void CAI_EventHandler::CEvent_OnSpotHostile::OnRefresh()
{
	m_pAI->m_KB.OnSpotEnemies();
}

bool CAI_EventHandler::CEvent_OnSpotHostile::Raise(int _iAgent)
{
	if (!CEvent::Raise(_iAgent))
		return false;
	m_pAI->m_Actions.ReleaseActionLocks(160);
	// _iAgent is stored as passed, so it is 0 when the event was raised without an agent.
	m_pAI->m_iHostileObject = _iAgent;
	m_pAI->m_bHostileGesture = 1;
	m_pAI->m_Events.RaiseEvent(ON_ALARM, _iAgent);
	return true;
}

bool CAI_EventHandler::CEvent_OnSpotFight::Raise(int _iAgent)
{
	if (!CEvent::Raise(_iAgent))
		return false;
	CAI_Core* pAI = m_pAI;
	if (pAI->m_KB.GetAlertness() < CAI_KnowledgeBase::ALERTNESS_WATCHFUL)
		pAI->m_KB.SetAlertness(CAI_KnowledgeBase::ALERTNESS_WATCHFUL, false);
	// Awareness, like alertness above, is only lifted, and only for an agent that the knowledge
	// base returns an entry for.
	if (CAI_AgentInfo* pInfo = pAI->m_KB.GetAgentInfo(_iAgent))
		if (pInfo->m_Awareness < CAI_AgentInfo::AWARENESS_SPOT)
			pInfo->SetAwareness(CAI_AgentInfo::AWARENESS_SPOT);
	// With a negative m_iSecurity the fight is noted but no alarm follows.
	if (pAI->m_iSecurity >= 0)
		pAI->m_Events.RaiseEvent(ON_ALARM, _iAgent);
	return true;
}

// This watch uses the base NeedsRefresh, so it runs only while the event has messages attached.
void CAI_EventHandler::CEvent_OnMeetPlayer::OnRefresh()
{
	CAI_Core* pAI = m_pAI;
	if (!CanWatch(pAI))
		return;
	// Already squared, so it compares directly with SqrDist.
	const fp32 R2 = pAI->m_fSqrMeetingRange;
	const CVec3Dfp32 Pos = pAI->m_pCharacter->m_LinkedPos.GetRow(3);
	const int nPlayers = pAI->m_pServer->Player_GetNum();
	if (m_bPlayerNear)
	{
		// The flag is dropped and set again only if some player is still inside the wider range.
		// With a meeting range of 200, R2 is 40000 and the limit 130000, a distance of about 360:
		// a player at 300 keeps the flag but could not have set it.
		m_bPlayerNear = 0;
		for (int i = 0; i < nPlayers; i++)
			if (CWObject_Interface_AI* pPlayer = CountingPlayer(pAI, i))
				if (SqrDist(pPlayer->m_LinkedPos.GetRow(3), Pos) < 3.0f * R2 + 10000.0f)
				{
					m_bPlayerNear = 1;
					return;
				}
		// A new meeting is looked for at the next watched tick at the earliest.
		return;
	}
	for (int i = 0; i < nPlayers; i++)
		if (CWObject_Interface_AI* pPlayer = CountingPlayer(pAI, i))
			if (SqrDist(pPlayer->m_LinkedPos.GetRow(3), Pos) < R2)
			{
				// One flag serves all players: the first one found in range raises the event, and
				// others who arrive while it is set do not.
				m_bPlayerNear = 1;
				pAI->m_Events.RaiseEvent(ON_MEET_PLAYER, pPlayer->m_iObject);
				return;
			}
}

// Keeps a flag of its own, separate from the meeting watch, so either event works without the
// other. Coming into range only sets the flag; the event is raised when no player is left inside
// the wider range.
void CAI_EventHandler::CEvent_OnLeavePlayer::OnRefresh()
{
	CAI_Core* pAI = m_pAI;
	if (!CanWatch(pAI))
		return;
	const fp32 R2 = pAI->m_fSqrMeetingRange;
	const CVec3Dfp32 Pos = pAI->m_pCharacter->m_LinkedPos.GetRow(3);
	const int nPlayers = pAI->m_pServer->Player_GetNum();
	if (m_bPlayerNear)
	{
		m_bPlayerNear = 0;
		// Ends as the last counting player in index order, not necessarily the one who moved away:
		// with objects 12 and 15 both out of range it is 15. With no counting player it stays 0,
		// and the messages then name the AI's own character.
		int iLast = 0;
		for (int i = 0; i < nPlayers; i++)
			if (CWObject_Interface_AI* pPlayer = CountingPlayer(pAI, i))
			{
				iLast = pPlayer->m_iObject;
				if (SqrDist(pPlayer->m_LinkedPos.GetRow(3), Pos) < 3.0f * R2 + 10000.0f)
				{
					m_bPlayerNear = 1;
					return;
				}
			}
		pAI->m_Events.RaiseEvent(ON_LEAVE_PLAYER, iLast);
		return;
	}
	for (int i = 0; i < nPlayers; i++)
		if (CWObject_Interface_AI* pPlayer = CountingPlayer(pAI, i))
			if (SqrDist(pPlayer->m_LinkedPos.GetRow(3), Pos) < R2)
			{
				m_bPlayerNear = 1;
				return;
			}
}

// ---------------------------------------------------------------------------------
// The handler
// ---------------------------------------------------------------------------------
CAI_EventHandler::CAI_EventHandler(CAI_Core* _pAI) : m_pAI(nullptr)
{
	SetAI(_pAI);
}

CAI_EventHandler::CAI_EventHandler(const CAI_EventHandler& _Other)
	: m_OnSpotEnemy(_Other.m_OnSpotEnemy), m_OnInjured(_Other.m_OnInjured), m_OnBadlyInjured(_Other.m_OnBadlyInjured),
	  m_OnDie(_Other.m_OnDie), m_OnDetectDisturbance(_Other.m_OnDetectDisturbance), m_OnSpawn(_Other.m_OnSpawn),
	  m_OnSurprised(_Other.m_OnSurprised), m_OnNoticeAnomaly(_Other.m_OnNoticeAnomaly),
	  m_OnSpotHostile(_Other.m_OnSpotHostile), m_OnAlarm(_Other.m_OnAlarm), m_OnSpotFight(_Other.m_OnSpotFight),
	  m_OnMeetPlayer(_Other.m_OnMeetPlayer), m_OnLeavePlayer(_Other.m_OnLeavePlayer),
	  m_OnSniperFire(_Other.m_OnSniperFire), m_OnAttacked(_Other.m_OnAttacked), m_pAI(nullptr)
{
	// m_lpEvents is not copied, since its pointers would lead into _Other; SetAI rebuilds it for
	// this object's events. Both handlers share the same AI until the new owner calls SetAI.
	SetAI(_Other.m_pAI);
}

CAI_EventHandler& CAI_EventHandler::operator=(const CAI_EventHandler& _Other)
{
	if (this == &_Other)
		return *this;
	m_OnSpotEnemy = _Other.m_OnSpotEnemy;
	m_OnInjured = _Other.m_OnInjured;
	m_OnBadlyInjured = _Other.m_OnBadlyInjured;
	m_OnDie = _Other.m_OnDie;
	m_OnDetectDisturbance = _Other.m_OnDetectDisturbance;
	m_OnSpawn = _Other.m_OnSpawn;
	m_OnSurprised = _Other.m_OnSurprised;
	m_OnNoticeAnomaly = _Other.m_OnNoticeAnomaly;
	m_OnSpotHostile = _Other.m_OnSpotHostile;
	m_OnAlarm = _Other.m_OnAlarm;
	m_OnSpotFight = _Other.m_OnSpotFight;
	m_OnMeetPlayer = _Other.m_OnMeetPlayer;
	m_OnLeavePlayer = _Other.m_OnLeavePlayer;
	m_OnSniperFire = _Other.m_OnSniperFire;
	m_OnAttacked = _Other.m_OnAttacked;
	// The event assignments above brought over _Other's AI pointers; this binds handler and events
	// together again.
	SetAI(_Other.m_pAI);
	return *this;
}

void CAI_EventHandler::FillPointers()
{
	// The position in this list is the event number, so it must match the ON_ constants and the
	// name table. A new event needs an entry in all three.
	CEvent* const lpEvents[NUMEVENTS] = {&m_OnSpotEnemy, &m_OnInjured, &m_OnBadlyInjured, &m_OnDie,
		&m_OnDetectDisturbance, &m_OnSpawn, &m_OnSurprised, &m_OnNoticeAnomaly, &m_OnSpotHostile, &m_OnAlarm,
		&m_OnSpotFight, &m_OnMeetPlayer, &m_OnLeavePlayer, &m_OnSniperFire, &m_OnAttacked};
	for (int i = 0; i < NUMEVENTS; i++)
		m_lpEvents[i] = lpEvents[i];
}

void CAI_EventHandler::SetAI(CAI_Core* _pAI)
{
	// Must come first, because the loop below reaches the events through these pointers and a new
	// handler has not filled them yet.
	FillPointers();
	m_pAI = _pAI;
	for (CEvent* pEvent : m_lpEvents)
		pEvent->SetAI(_pAI);
}

void CAI_EventHandler::Init(CAI_Core* _pAI)
{
	SetAI(_pAI);
	for (CEvent* pEvent : m_lpEvents)
	{
		// Emptied before the update, so events with the base NeedsRefresh, the player watches
		// among them, do not run their watch here. Disabled flags and the near flags of the player
		// watches are not reset.
		pEvent->ClearMessages();
		pEvent->Update();
	}
}

void CAI_EventHandler::OnRefresh()
{
	for (CEvent* pEvent : m_lpEvents)
		pEvent->Update();
}

void CAI_EventHandler::RaiseEvent(int _Event, int _iAgent)
{
	if (_Event < 0 || _Event >= NUMEVENTS || !m_pAI || !m_pAI->IsValid(false))
		return;
	// Only an event that really fired is reported. Calling Raise on an event directly would skip
	// this report.
	if (m_lpEvents[_Event]->Raise(_iAgent))
		m_pAI->m_Actions.ReportEvent(_Event);
}

void CAI_EventHandler::DisableEvent(int _Event)
{
	if (CEvent* pEvent = GetEvent(_Event))
		pEvent->Disable();
}

void CAI_EventHandler::EnableEvent(int _Event)
{
	if (CEvent* pEvent = GetEvent(_Event))
		pEvent->Enable();
}

void CAI_EventHandler::ClearMessages(int _Event)
{
	// A number outside the range, such as -1, has no event and therefore empties all lists.
	if (CEvent* pEvent = GetEvent(_Event))
		pEvent->ClearMessages();
	else
		for (CEvent* p : m_lpEvents)
			p->ClearMessages();
}

void CAI_EventHandler::AddMessage(int _Event, const CStr& _Text)
{
	CEvent* pEvent = GetEvent(_Event);
	if (!pEvent)
		return;
	CWO_SimpleMessage Msg;
	// Without an AI the text is parsed with a null server.
	Msg.Parse(_Text, m_pAI ? m_pAI->m_pServer : nullptr);
	pEvent->AddMessage(Msg);
}

void CAI_EventHandler::AddMessage(int _Event, const CWO_SimpleMessage& _Msg)
{
	if (CEvent* pEvent = GetEvent(_Event))
		pEvent->AddMessage(_Msg);
}

void CAI_EventHandler::AddEventMessage(const CRegistry* _pKey)
{
	if (!_pKey)
		return;
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	// Nine characters are the length of "AI_EVENT_", so at least one more must follow; only the
	// length is tested here.
	if (Name.Len() < 10 || Value.Len() == 0)
		return;
	const CStr EventName = Name.DelLeft(9);
	// A match at the start is enough, so ON_DIE and ON_DIE2 both add to the same event. Messages
	// accumulate: a second key does not replace the first.
	for (int i = 0; i < NUMEVENTS; i++)
		if (EventName.Find(g_lpEventNames[i]) == 0)
		{
			AddMessage(i, Value);
			return;
		}
}

void CAI_EventHandler::OnPrecacheMessages()
{
	if (!m_pAI || !m_pAI->m_pServer || !m_pAI->m_pCharacter)
		return;
	for (CEvent* pEvent : m_lpEvents)
		pEvent->OnPrecacheMessages();
}

CStr CAI_EventHandler::GetDebugString()
{
	CStr Text;
	for (int i = 0; i < NUMEVENTS; i++)
	{
		const CStr Name = g_lpEventNames[i];
		// Empty for an event without messages, which keeps its name out of the text as well.
		const CStr Event = m_lpEvents[i]->GetDebugString(Name);
		if (Name.Len() && Event.Len())
			Text = Text + Name + Event;
	}
	// The heading is added only when some event had messages; otherwise the result stays empty.
	return Text.Len() ? CStr("Events: ") + Text : Text;
}

const char* CAI_EventHandler::GetEventName(int _Event)
{
	return (_Event >= 0 && _Event < NUMEVENTS) ? g_lpEventNames[_Event] : nullptr;
}
