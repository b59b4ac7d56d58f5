// CAI_EventHandler: the fifteen named events of an AI. Raising an event sends the
// world-object messages the level designer attached to it in the character's template
// ("AI_EVENT_" keys), reports the event number to the action handler so that locked
// actions can be given up, and for some events runs a fixed reaction (speech,
// alertness, an alarm to the character's teams). Each event fires at most once per AI
// tick. Raising is refused silently while the AI is not valid; unknown event names and
// numbers are ignored. Held by value in the core; server thread only.
#ifndef AI_EVENTHANDLER_H
#define AI_EVENTHANDLER_H

#include "MDA_Vector.h"
#include "MRTC_Str.h"
#include "WObjects/WObj_SimpleMessage.h"

class CAI_Core;
class CRegistry;

class CAI_EventHandler
{
public:
	enum
	{
		ON_ENEMY_SPOTTED = 0,
		ON_INJURED = 1,
		ON_BADLY_INJURED = 2,
		ON_DIE = 3,
		ON_DETECT_DISTURBANCE = 4,
		ON_SPAWN = 5,
		ON_SURPRISED = 6,
		ON_NOTICE_ANOMALY = 7,
		ON_SPOT_HOSTILE = 8,
		ON_ALARM = 9,
		ON_SPOT_FIGHT = 10,
		ON_MEET_PLAYER = 11,
		ON_LEAVE_PLAYER = 12,
		ON_SNIPERFIRE = 13,
		ON_ATTACKED = 14,
		NUMEVENTS = 15,

		// The alarm a team relays to its members: param0 the agent, the extra
		// parameter the relation.
		OBJMSG_TEAM_INFO = 0x64A0,
	};

	class CEvent
	{
	public:
		CAI_Core* m_pAI = nullptr;
		TList_Vector<CWO_SimpleMessage> m_lMessages;
		uint8 m_bRaised = 0;
		uint8 m_bDisabled = 0;

		CEvent() = default;
		// Copies own their message lists.
		CEvent(const CEvent& _Other);
		CEvent& operator=(const CEvent& _Other);
		virtual ~CEvent() = default;

		virtual void OnRefresh() {}
		virtual void SetAI(CAI_Core* _pAI) { m_pAI = _pAI; }
		// Fires the event: false when the AI is not valid, it fired this tick already or
		// it is disabled; otherwise the messages are sent (activator _iAgent, the own
		// character when 0).
		virtual bool Raise(int _iAgent);
		virtual bool NeedsRefresh() { return !m_bDisabled && m_lMessages.Len() > 0; }
		virtual CStr GetDebugString(CStr _Name);

		void AddMessage(const CWO_SimpleMessage& _Msg) { m_lMessages.Add(_Msg); }
		void ClearMessages() { m_lMessages = TList_Vector<CWO_SimpleMessage>(); }
		bool IsRaised() const { return m_bRaised != 0; }
		void Disable() { m_bDisabled = 1; }
		void Enable() { m_bDisabled = 0; }
		// Clears the raised byte and runs the watch when needed (a valid AI only).
		void Update();
		void OnPrecacheMessages();
	};

	// The events that watch the knowledge base every tick so that its spotting and
	// phenomenon intake keep running.
	class CEvent_OnSpotEnemy : public CEvent
	{
	public:
		void OnRefresh() override;
		bool Raise(int _iAgent) override;
		bool NeedsRefresh() override { return !m_bDisabled; }
	};
	class CEvent_OnDetectDisturbance : public CEvent
	{
	public:
		void OnRefresh() override;
		bool Raise(int _iAgent) override;
		bool NeedsRefresh() override { return !m_bDisabled; }
	};
	class CEvent_OnSurprised : public CEvent
	{
	public:
		void OnRefresh() override;
		bool Raise(int _iAgent) override;
		bool NeedsRefresh() override { return !m_bDisabled; }
	};
	class CEvent_OnNoticeAnomaly : public CEvent
	{
	public:
		void OnRefresh() override;
		bool Raise(int _iAgent) override;
		bool NeedsRefresh() override { return !m_bDisabled; }
	};
	class CEvent_OnSpotHostile : public CEvent
	{
	public:
		void OnRefresh() override;
		bool Raise(int _iAgent) override;
		bool NeedsRefresh() override { return !m_bDisabled; }
	};
	class CEvent_OnSpotFight : public CEvent
	{
	public:
		bool Raise(int _iAgent) override;
	};
	// Player watches, on every fifth AI tick: meeting within R (the meeting range) and
	// leaving beyond sqrt(3 R^2 + 10000), so a player standing between the two does not
	// make the events fire again.
	class CEvent_OnMeetPlayer : public CEvent
	{
	public:
		uint8 m_bPlayerNear = 0;
		void OnRefresh() override;
	};
	class CEvent_OnLeavePlayer : public CEvent
	{
	public:
		uint8 m_bPlayerNear = 0;
		void OnRefresh() override;
	};

	CEvent_OnSpotEnemy m_OnSpotEnemy;
	CEvent m_OnInjured;
	CEvent m_OnBadlyInjured;
	CEvent m_OnDie;
	CEvent_OnDetectDisturbance m_OnDetectDisturbance;
	CEvent m_OnSpawn;
	CEvent_OnSurprised m_OnSurprised;
	CEvent_OnNoticeAnomaly m_OnNoticeAnomaly;
	CEvent_OnSpotHostile m_OnSpotHostile;
	CEvent m_OnAlarm;
	CEvent_OnSpotFight m_OnSpotFight;
	CEvent_OnMeetPlayer m_OnMeetPlayer;
	CEvent_OnLeavePlayer m_OnLeavePlayer;
	CEvent m_OnSniperFire;
	CEvent m_OnAttacked;
	CEvent* m_lpEvents[NUMEVENTS];
	CAI_Core* m_pAI;

	explicit CAI_EventHandler(CAI_Core* _pAI = nullptr);
	// Copies own their events and point to their own events; the owner is rebound by
	// SetAI.
	CAI_EventHandler(const CAI_EventHandler& _Other);
	CAI_EventHandler& operator=(const CAI_EventHandler& _Other);
	virtual ~CAI_EventHandler() = default;

	// Binds the handler and every event to _pAI.
	void SetAI(CAI_Core* _pAI);
	// SetAI, every message list emptied and every event updated once.
	void Init(CAI_Core* _pAI);
	void OnRefresh();
	// Raises an event (0..14) and reports it to the action handler when it fired.
	void RaiseEvent(int _Event, int _iAgent);
	void DisableEvent(int _Event);
	void EnableEvent(int _Event);
	// One event's messages, or every event's outside 0..14.
	void ClearMessages(int _Event);
	void AddMessage(int _Event, const CStr& _Text);
	void AddMessage(int _Event, const CWO_SimpleMessage& _Msg);
	// "AI_EVENT_" followed by an event name (its start suffices); other keys are
	// ignored.
	void AddEventMessage(const CRegistry* _pKey);
	void OnPrecacheMessages();
	// "Events: " and, for each event with messages, its name and debug string.
	virtual CStr GetDebugString();

	CEvent* GetEvent(int _Event) { return (_Event >= 0 && _Event < NUMEVENTS) ? m_lpEvents[_Event] : nullptr; }
	// "ON_ENEMY_SPOTTED" .. "ON_ATTACKED"; null outside 0..14.
	static const char* GetEventName(int _Event);

private:
	void FillPointers();
};

#endif
