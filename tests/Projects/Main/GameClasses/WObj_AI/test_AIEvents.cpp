// The AI's events (messages, reactions, player watches), its senses and queries,
// its knowledge messages, keys and the refresh steps that run them.
#include "AIKnowledgeSupport.h"

#include <cmath>

using namespace NAITest;

namespace
{
class AIEventWorld : public AIKnowledgeWorld
{
public:
	// A message to the character itself: id 0x7777 with _Param.
	void AttachMessage(int _Event, int _Param)
	{
		m_spAI->m_Events.AddMessage(_Event, CStr("0x7777;$this;%d", _Param));
	}
	std::vector<int> Sent() { return m_pChar->MessagesOf(0x7777); }
};

bool Contains(const std::vector<std::string>& _lLines, const std::string& _Text)
{
	for (const auto& s : _lLines)
		if (s.find(_Text) != std::string::npos)
			return true;
	return false;
}
} // namespace

// ---------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------
TEST_F(AIEventWorld, AnEventFiresOncePerTick)
{
	AttachMessage(CAI_EventHandler::ON_INJURED, 5);
	m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_INJURED, 0);
	EXPECT_EQ(Sent(), std::vector<int>{5});
	EXPECT_EQ(m_spAI->m_Actions.m_EventMask, 1u << CAI_EventHandler::ON_INJURED);
	m_spAI->m_Actions.m_EventMask = 0;
	m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_INJURED, 0);
	EXPECT_EQ(Sent().size(), 1u);
	EXPECT_EQ(m_spAI->m_Actions.m_EventMask, 0u);
	// The next tick it fires again; out-of-range numbers and a disabled event do not.
	m_spAI->m_Events.OnRefresh();
	m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_INJURED, 0);
	EXPECT_EQ(Sent().size(), 2u);
	m_spAI->m_Events.OnRefresh();
	m_spAI->m_Events.DisableEvent(CAI_EventHandler::ON_INJURED);
	m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_INJURED, 0);
	m_spAI->m_Events.RaiseEvent(15, 0);
	m_spAI->m_Events.RaiseEvent(-1, 0);
	EXPECT_EQ(Sent().size(), 2u);
	m_spAI->m_Events.EnableEvent(CAI_EventHandler::ON_INJURED);
	m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_INJURED, 0);
	EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(AIEventWorld, AnEventWithoutMessagesStillReactsAndReports)
{
	m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_SURPRISED, 0);
	EXPECT_EQ(m_spAI->m_Actions.m_EventMask, 1u << CAI_EventHandler::ON_SURPRISED);
	EXPECT_TRUE(m_spAI->m_Events.m_OnSurprised.m_bDisabled); // once in the AI's life
	// An invalid AI raises nothing.
	m_spAI->m_spBehaviour = nullptr;
	m_spAI->m_Actions.m_EventMask = 0;
	m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_INJURED, 0);
	EXPECT_EQ(m_spAI->m_Actions.m_EventMask, 0u);
}

TEST_F(AIEventWorld, EventKeysAttachByTheStartOfTheName)
{
	// key -> event that gets the message (-1: none)
	const struct
	{
		const char* m_pKey;
		const char* m_pValue;
		int m_Event;
	} lCases[] = {
		{"AI_EVENT_ON_DIEX", "0x7777;$this;1", CAI_EventHandler::ON_DIE},
		{"AI_EVENT_ON_ALARM", "0x7777;$this;2", CAI_EventHandler::ON_ALARM},
		{"AI_EVENT_ON_SPOT_HOSTILE_2", "0x7777;$this;3", CAI_EventHandler::ON_SPOT_HOSTILE},
		{"AI_EVENT_ON_NOTHING", "0x7777;$this;4", -1},
		{"AI_EVENT_", "0x7777;$this;5", -1},
		{"AI_EVENT_ON_DIE", "", -1},
	};
	for (const auto& c : lCases)
	{
		m_spAI->m_Events.ClearMessages(-1);
		EXPECT_TRUE(m_spAI->OnEvalKey(Key(c.m_pKey, c.m_pValue))) << c.m_pKey;
		for (int e = 0; e < CAI_EventHandler::NUMEVENTS; e++)
			EXPECT_EQ(m_spAI->m_Events.GetEvent(e)->m_lMessages.Len(), (e == c.m_Event) ? 1 : 0) << c.m_pKey << " " << e;
	}
	// The event's text names its messages.
	m_spAI->m_Events.ClearMessages(-1);
	m_spAI->OnEvalKey(Key("AI_EVENT_ON_DIE", "0x7777;$this;1"));
	const std::string Debug = m_spAI->m_Events.GetDebugString().Str();
	EXPECT_EQ(Debug.rfind("Events: ON_DIENot triggered ", 0), 0u) << Debug;
	EXPECT_NE(Debug.find("Msg: 0x7777"), std::string::npos) << Debug;
}

TEST_F(AIEventWorld, ASpottedFightRaisesTheAlarmOnlyWithASecurity)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = KB().AddAgent(pAgent->m_iObject);
	// security -> alarm raised
	const std::pair<int, bool> lCases[] = {{-1, false}, {-5, false}, {0, true}, {20, true}};
	for (const auto& c : lCases)
	{
		NewEventTick();
		KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_DROWSY);
		pInfo->m_Awareness = 0;
		pInfo->m_PendingAwareness = -1;
		m_spAI->m_iSecurity = int8(c.first);
		m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_SPOT_FIGHT, pAgent->m_iObject);
		EXPECT_EQ(KB().GetAlertness(), CAI_KnowledgeBase::ALERTNESS_WATCHFUL) << c.first;
		EXPECT_EQ(pInfo->m_PendingAwareness, 3) << c.first;
		EXPECT_EQ(Raised(CAI_EventHandler::ON_ALARM), c.second) << c.first;
	}
}

TEST_F(AIEventWorld, AnEnemySpottedAlarmsTheTeamsAndEndsSurprise)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CTestTeam* pTeamA = TeamWith(2, pAgent->m_iObject);
	CTestTeam* pTeamB = TeamWith(2, pAgent->m_iObject);
	KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_IDLE, true);
	m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_ENEMY_SPOTTED, pAgent->m_iObject);
	for (CTestTeam* pTeam : {pTeamA, pTeamB})
	{
		ASSERT_EQ(pTeam->m_lInfos.size(), 1u);
		EXPECT_EQ(pTeam->m_lInfos[0].m_iAgent, pAgent->m_iObject);
		EXPECT_EQ(pTeam->m_lInfos[0].m_iSender, m_pChar->m_iObject);
		EXPECT_EQ(pTeam->m_lInfos[0].m_Level, 0);
		EXPECT_EQ(pTeam->m_lInfos[0].m_Relation, 7);
	}
	EXPECT_TRUE(Raised(CAI_EventHandler::ON_ALARM));
	EXPECT_EQ(KB().GetAlertness(), CAI_KnowledgeBase::ALERTNESS_WATCHFUL);
	EXPECT_EQ(KB().GetAlertness(true), CAI_KnowledgeBase::ALERTNESS_IDLE);
	EXPECT_FALSE(m_spAI->m_DeviceSound.CanPlayOnce(CAI_Device_Sound::SPOT));
	// Surprise is over for good.
	for (int i = 0; i < 3; i++)
	{
		NewEventTick();
		m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_SURPRISED, 0);
		EXPECT_FALSE(Raised(CAI_EventHandler::ON_SURPRISED));
	}
	// A hostile sighting marks the hostile and its gesture.
	m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_SPOT_HOSTILE, pAgent->m_iObject);
	EXPECT_EQ(m_spAI->m_iHostileObject, pAgent->m_iObject);
	EXPECT_EQ(m_spAI->m_bHostileGesture, 1);
}

TEST_F(AIEventWorld, MeetingAndLeavingAPlayerWithHysteresis)
{
	CTestAIChar* pPlayer = Agent(CVec3Dfp32(150.0f, 0.0f, 0.0f));
	S()->m_liPlayerObjects = {int(pPlayer->m_iObject)};
	AttachMessage(CAI_EventHandler::ON_MEET_PLAYER, 11);
	AttachMessage(CAI_EventHandler::ON_LEAVE_PLAYER, 12);
	// R = 200: meeting below 200, leaving at sqrt(3 R^2 + 10000) ~ 360.6.
	const struct
	{
		fp32 m_Distance;
		int m_AITick;
		std::vector<int> m_lSent; // all messages so far
	} lSteps[] = {
		{150.0f, 4, {}},             // not a watching tick
		{150.0f, 5, {11}},           // met
		{300.0f, 10, {11}},          // between: still near, nothing
		{150.0f, 15, {11}},          // back within R: no new meeting
		{355.0f, 20, {11}},          // between
		{370.0f, 25, {11, 12}},      // left
		{300.0f, 30, {11, 12}},      // between, coming back: not met yet
		{190.0f, 35, {11, 12, 11}},  // met again
	};
	for (const auto& s : lSteps)
	{
		pPlayer->Place(CVec3Dfp32(s.m_Distance, 0.0f, 0.0f), 0.5f);
		m_spAI->m_iAITick = s.m_AITick;
		m_spAI->m_Events.OnRefresh();
		EXPECT_EQ(Sent(), s.m_lSent) << s.m_Distance << " @" << s.m_AITick;
	}
	// A dead player does not count.
	pPlayer->m_bAlive = false;
	m_spAI->m_iAITick = 40;
	m_spAI->m_Events.OnRefresh();
	pPlayer->Place(CVec3Dfp32(500.0f, 0.0f, 0.0f), 0.5f);
	EXPECT_EQ(Sent(), (std::vector<int>{11, 12, 11, 12}));
}

TEST_F(AIEventWorld, AttackDamageRaisesOnAttackedAndSpotsTheAttacker)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	KB().OnTakeDamage(pAgent->m_iObject);
	CAI_AgentInfo* pInfo = KB().GetAgentInfo(pAgent->m_iObject);
	ASSERT_NE(pInfo, nullptr);
	EXPECT_TRUE(Raised(CAI_EventHandler::ON_ATTACKED));
	EXPECT_EQ(pInfo->m_Relation, 7);
	EXPECT_EQ(pInfo->m_PendingAwareness, 3);
	EXPECT_TRUE(pInfo->IsAttacking()); // marked evaluated and true
	EXPECT_EQ(KB().GetLastAttacker(), pInfo);
}

// ---------------------------------------------------------------------------------
// Senses and queries
// ---------------------------------------------------------------------------------
TEST_F(AIEventWorld, HearingByNoiseRangeAndWalls)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(120.0f, 0.0f, 0.0f));
	const int iAgent = pAgent->m_iObject;
	// noise 10 at AI_HEARING 50: R = 200, the agent at 60 % of it
	EXPECT_EQ(m_spAI->CheckHearing(iAgent, 0.0f, true), 0);
	EXPECT_EQ(m_spAI->CheckHearing(iAgent, -3.0f, true), 0);
	EXPECT_EQ(m_spAI->CheckHearing(iAgent, 10.0f, true), 3);
	EXPECT_EQ(m_spAI->CheckHearing(iAgent, 5.0f, true), 0);  // R = 100
	m_spAI->m_iAITick = 7;
	EXPECT_EQ(m_spAI->CheckHearing(iAgent, 10.0f, false), 0); // only every tenth tick
	m_spAI->m_iAITick = 10;
	EXPECT_GE(m_spAI->CheckHearing(iAgent, 10.0f, false), 0);
	Wall(60.0f);
	EXPECT_EQ(m_spAI->CheckHearing(iAgent, 10.0f, true), 0); // R halves to 100
	EXPECT_EQ(m_spAI->CheckHearing(iAgent, 30.0f, true), 3);
	m_spAI->m_fHearingRange = 100.0f;
	EXPECT_EQ(m_spAI->CheckHearing(iAgent, 30.0f, true), 0);
	EXPECT_EQ(m_spAI->CheckHearing(999, 30.0f, true), -1);
}

TEST_F(AIEventWorld, SightByRangeVisibilityFieldAndLine)
{
	// (distance, angle off the heading in degrees, visibility, AI_SIGHT, AI_FOV in
	// revolutions, force, wall) -> awareness
	const struct
	{
		fp32 m_Distance, m_Degrees, m_Visibility;
		int m_Sight;
		fp32 m_FOV;
		bool m_bForce, m_bWall;
		int m_Result;
	} lCases[] = {
		{300.0f, 0.0f, 1.0f, 0, 0.375f, false, false, 0},   // AI_SIGHT 0 never sees
		{300.0f, 0.0f, 1.0f, 0, 0.375f, true, false, 3},    // unless forced
		{900.0f, 0.0f, 1.0f, 50, 0.375f, true, false, 3},   // forced inside everything
		{1100.0f, 0.0f, 1.0f, 50, 0.375f, true, false, 0},  // beyond AI_SIGHTRANGE 1000
		{600.0f, 0.0f, 0.5f, 50, 0.375f, true, false, 0},   // the visibility shortens it
		{50.0f, 0.0f, 0.5f, 50, 0.375f, false, false, 3},   // but never inside 64 units
		{300.0f, 50.0f, 1.0f, 50, 0.25f, true, false, 0},   // AI_FOV 90 degrees: 50 is out
		{300.0f, 40.0f, 1.0f, 50, 0.25f, true, false, 3},
		{300.0f, 0.0f, 1.0f, 50, 0.375f, true, true, 0},    // no line of sight
	};
	for (const auto& c : lCases)
	{
		S()->m_lBlockers.clear();
		const fp64 a = fp64(c.m_Degrees) * MMATH_2PI / 360.0;
		// Heading h points along (cos 2 pi h, -sin 2 pi h).
		CTestAIChar* pAgent = Agent(CVec3Dfp32(c.m_Distance * fp32(std::cos(a)), -c.m_Distance * fp32(std::sin(a)), 0.0f));
		if (c.m_bWall)
			Wall(c.m_Distance * 0.5f);
		m_spAI->m_iSight = c.m_Sight;
		m_spAI->m_fFOV = c.m_FOV;
		Fresh(pAgent->m_iObject);
		EXPECT_EQ(m_spAI->CheckSight(pAgent->m_iObject, c.m_Visibility, c.m_bForce), c.m_Result)
			<< c.m_Distance << " " << c.m_Degrees << " " << c.m_Visibility << " " << c.m_Sight;
		pAgent->m_bAlive = false;
	}
	// An object the AI has no record of is not looked at.
	CTestAIChar* pUnknown = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	EXPECT_EQ(m_spAI->CheckSight(pUnknown->m_iObject, 1.0f, true), -1);
}

TEST_F(AIEventWorld, VisiblePointsAndAgentQueries)
{
	CTestAIChar* pFar = Agent(CVec3Dfp32(9000.0f, 0.0f, 0.0f));
	const int nTraces = S()->m_nTraces;
	EXPECT_TRUE(IsNoPos(m_spAI->FindVisiblePoint(pFar->m_iObject, false)));
	EXPECT_EQ(S()->m_nTraces, nTraces); // too far to trace at all
	CTestAIChar* pNear = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	const CVec3Dfp32 Seen = m_spAI->FindVisiblePoint(pNear->m_iObject, false);
	EXPECT_NEAR(Seen.z, 0.6f * 64.0f, 0.01f); // the chest point
	EXPECT_FALSE(IsNoPos(m_spAI->FindVisiblePoint(pNear->m_iObject, true)));
	Wall(50.0f);
	EXPECT_TRUE(IsNoPos(m_spAI->FindVisiblePoint(pNear->m_iObject, false)));
	EXPECT_TRUE(IsNoPos(m_spAI->FindVisiblePoint(pNear->m_iObject, true)));

	EXPECT_TRUE(m_spAI->IsBotIndex(999));                    // no object
	EXPECT_FALSE(m_spAI->IsBotIndex(m_pGame->m_iObject));    // no AI interface
	pNear->m_bBot = true;
	EXPECT_TRUE(m_spAI->IsBotIndex(pNear->m_iObject));
	EXPECT_EQ(m_spAI->IsValidAgent(m_pChar->m_iObject), nullptr); // the own character
	EXPECT_EQ(m_spAI->IsValidAgent(pNear->m_iObject), pNear);
	EXPECT_THROW(CAI_Core::IsBot(nullptr), CCException);
	EXPECT_THROW(CAI_Core::GetAIOfAgent(nullptr), CCException);
	EXPECT_EQ(m_spAI->GetAI(m_pChar->m_iObject), m_spAI.Get());
	TeamWith(1, pNear->m_iObject);
	EXPECT_TRUE(m_spAI->IsFriend(pNear));
	EXPECT_FALSE(m_spAI->IsEnemy(pNear));
	KB().AddAgent(pFar->m_iObject)->m_Relation = 7;
	KB().GetAgentInfo(pFar->m_iObject)->m_Evaluated |= CAI_AgentInfo::RELATION_EVALUATED;
	EXPECT_EQ(m_spAI->GetEnemy(pFar->m_iObject), pFar);
	const CVec3Dfp32 v = CAI_Core::ParseVector("1.5,2", ",");
	EXPECT_EQ(v.x, 1.5f);
	EXPECT_EQ(v.y, 2.0f);
	EXPECT_EQ(v.z, 0.0f);
	EXPECT_EQ(m_spAI->CheckAwareness(pNear->m_iObject), 0);
	pNear->Place(CVec3Dfp32(47.0f, 0.0f, 0.0f), 0.0f);
	EXPECT_EQ(m_spAI->CheckAwareness(pNear->m_iObject), 3);
}

// ---------------------------------------------------------------------------------
// Messages, keys and the refresh
// ---------------------------------------------------------------------------------
TEST_F(AIEventWorld, KnowledgeMessages)
{
	CTestAIChar* pHostile = nullptr;
	spCAI_Core spHostile = NewAI(pHostile, CVec3Dfp32(100.0f, 0.0f, 0.0f));
	TeamWith(5, pHostile->m_iObject);
	// 0x6001: an AI announcing itself is taken in when relevant.
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x6001, 0, 0, int16(pHostile->m_iObject))), 1);
	EXPECT_NE(KB().GetAgentInfo(pHostile->m_iObject), nullptr);
	// 0x6453: can the sender be heard (noise 100, forced).
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x6453, 0, 0, int16(pHostile->m_iObject))), 1);
	pHostile->Place(CVec3Dfp32(2100.0f, 0.0f, 0.0f), 0.0f);
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x6453, 0, 0, int16(pHostile->m_iObject))), 0);
	// 0x64A0: a team relays an agent (param0), level (param1), relation (extra).
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x64A0, pAgent->m_iObject, 3, int16(pHostile->m_iObject), 7)), 1);
	EXPECT_EQ(KB().GetAgentInfo(pAgent->m_iObject)->m_PendingAwareness, 3);
	// 0x6005: a global phenomenon as data; data of another size is refused.
	CAI_Phenomenon_Global g(CAI_Phenomenon(S(), CAI_Phenomenon::FIGHT, CVec3Dfp32(200.0f, 0.0f, 0.0f), -1, false));
	CWObject_Message Msg(0x6005);
	Msg.m_pData = &g;
	Msg.m_DataSize = int32(sizeof(g));
	EXPECT_EQ(m_spAI->OnMessage(Msg), 1);
	EXPECT_NE(KB().FindPhenomenonLike(g), nullptr);
	Msg.m_DataSize = 4;
	EXPECT_EQ(m_spAI->OnMessage(Msg), 0);
	// Every other id answers 0 (0x111 is the impulse now: an id outside the table).
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x7000, 3)), 0);
}

TEST_F(AIEventWorld, KnowledgeAndEventKeys)
{
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_ALERTNESS", "sleeping")));
	EXPECT_EQ(KB().GetAlertness(), 1);
	EXPECT_EQ(KB().GetAlertness(true), 1);
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_ALERTNESS", "nervous")));
	EXPECT_EQ(KB().GetAlertness(), 1);
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_ALERTNESSRANGE", "100")));
	EXPECT_EQ(KB().GetAlertnessRangeSqr(), 10000.0f);
	// key, value -> event, impulse, text (-1: no message)
	const struct
	{
		const char* m_pKey;
		const char* m_pValue;
		int m_Event;
		int m_Impulse;
	} lCases[] = {
		{"AI_ONALARM_RELEASE", "1", CAI_EventHandler::ON_ALARM, 0},
		{"AI_ONALARM_RELEASE", "0", CAI_EventHandler::ON_ALARM, -1},
		{"AI_ONATTACKED_RELEASE", "1", CAI_EventHandler::ON_ATTACKED, 72},
		{"AI_ONSPAWN_PUSH", "1", CAI_EventHandler::ON_SPAWN, 14},
		{"AI_CUSTOM_EVENTS", "5", CAI_EventHandler::ON_ENEMY_SPOTTED, 0},
		{"AI_CUSTOM_EVENTS", "4", CAI_EventHandler::ON_ENEMY_SPOTTED, -1},
		{"AI_CUSTOM_EVENTS", "0", CAI_EventHandler::ON_ENEMY_SPOTTED, -1},
	};
	for (const auto& c : lCases)
	{
		m_spAI->m_Events.ClearMessages(-1);
		EXPECT_TRUE(m_spAI->OnEvalKey(Key(c.m_pKey, c.m_pValue))) << c.m_pKey << " " << c.m_pValue;
		const auto& l = m_spAI->m_Events.GetEvent(c.m_Event)->m_lMessages;
		ASSERT_EQ(l.Len(), (c.m_Impulse >= 0) ? 1 : 0) << c.m_pKey << " " << c.m_pValue;
		if (c.m_Impulse < 0)
			continue;
		EXPECT_EQ(l[0].m_Msg, 0x111);
		EXPECT_EQ(l[0].m_Param0, c.m_Impulse);
		EXPECT_EQ(l[0].m_TargetType, CWO_SimpleMessage::TARGET_THIS);
	}
	m_spAI->m_Events.ClearMessages(-1);
	m_spAI->OnEvalKey(Key("AI_ONSPAWN_PUSH", "1"));
	EXPECT_EQ(std::string(m_spAI->m_Events.m_OnSpawn.m_lMessages[0].m_StrParam.Str()), "1");
	// The impulse reaches the character, which hands it to its AI.
	m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_SPAWN, 0);
	EXPECT_EQ(m_pChar->MessagesOf(0x111), std::vector<int>{14});
}

TEST_F(AIEventWorld, TheRefreshSpawnsKnowsAndDies)
{
	CTestAIChar* pOther = nullptr;
	spCAI_Core spOther = NewAI(pOther, CVec3Dfp32(0.0f, 300.0f, 0.0f));
	spOther->m_KB.m_Alertness = 4;
	AttachMessage(CAI_EventHandler::ON_SPAWN, 5);
	AttachMessage(CAI_EventHandler::ON_DIE, 3);
	KB().m_Alertness = -1;
	KB().m_InitialAlertness = -1;
	SetTick(200);
	m_spAI->OnRefresh(false);
	// The first refresh: the knowledge's spawn, ON_SPAWN, the announcement.
	EXPECT_EQ(KB().GetAlertness(), 4);
	EXPECT_EQ(Sent(), std::vector<int>{5});
	EXPECT_NE(Context()->m_lAllAIs.Find(m_pChar->m_iObject), -1);
	EXPECT_EQ(pOther->MessagesOf(0x6001).size(), 1u);
	// A pending event goes with the refresh that finds it.
	m_spAI->m_PendingEvent = CAI_EventHandler::ON_SPAWN;
	m_spAI->m_PendingEventParam = int16(pOther->m_iObject);
	SetTick(201);
	m_spAI->OnRefresh(false);
	EXPECT_EQ(Sent(), (std::vector<int>{5, 5}));
	EXPECT_EQ(m_spAI->m_PendingEvent, CAI_Core::NOEVENT);
	// Dying: ON_DIE once, and the AI leaves the list of all AIs.
	m_pChar->m_bAlive = false;
	SetTick(202);
	m_spAI->OnRefresh(false);
	SetTick(203);
	m_spAI->OnRefresh(false);
	EXPECT_EQ(Sent(), (std::vector<int>{5, 5, 3}));
	EXPECT_EQ(Context()->m_lAllAIs.Find(m_pChar->m_iObject), -1);
}

TEST_F(AIEventWorld, APassiveRefreshKnowsOnlyEveryTenthTick)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(40.0f, 0.0f, 0.0f));
	m_spAI->OnRefresh(true); // the first refresh
	CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
	pInfo->GetCurAwareness(); // a rise pending
	SetTick(200);
	m_spAI->m_iAITick = 3;
	m_spAI->OnRefresh(true);
	EXPECT_EQ(pInfo->m_PendingAwareness, 3); // the knowledge was not refreshed
	m_spAI->m_iAITick = 9;
	m_spAI->OnRefresh(true);
	EXPECT_EQ(pInfo->m_Awareness, 3);
}

TEST_F(AIEventWorld, DebugModeOneListsTheKnowledge)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = KB().AddAgent(pAgent->m_iObject);
	pInfo->m_Awareness = 2;
	pInfo->m_Relation = 4;
	m_spAI->m_bFirstRefresh = 0;
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_KNOWLEDGE);
	const auto lLines = ConsoleOf([&] { m_spAI->OnDebug(); });
	EXPECT_TRUE(Contains(lLines, "knows of:"));
	EXPECT_TRUE(Contains(lLines, " DETECTED hostile Index: " + std::to_string(pAgent->m_iObject) + "/0 "));
}

TEST_F(AIEventWorld, ACopiedCoreKnowsWhatTheOriginalKnew)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	KB().AddAgent(pAgent->m_iObject)->m_Relation = 7;
	AttachMessage(CAI_EventHandler::ON_INJURED, 9);
	spCAI_Core spCopy = new CAI_Core(m_spAI.Get());
	EXPECT_EQ(spCopy->m_KB.m_pCore, spCopy.Get());
	EXPECT_EQ(spCopy->m_KB.GetAgentInfo(pAgent->m_iObject)->m_pKB, &spCopy->m_KB);
	EXPECT_EQ(spCopy->m_KB.GetAgentInfo(pAgent->m_iObject)->m_Relation, 7);
	EXPECT_EQ(spCopy->m_Events.m_lpEvents[CAI_EventHandler::ON_INJURED], &spCopy->m_Events.m_OnInjured);
	EXPECT_EQ(spCopy->m_Events.m_OnInjured.m_pAI, spCopy.Get());
	// The copy's lists are its own.
	m_spAI = nullptr;
	m_pChar->m_pOwnAI = spCopy;
	EXPECT_EQ(spCopy->m_Events.m_OnInjured.m_lMessages.Len(), 1);
	spCopy->m_Events.RaiseEvent(CAI_EventHandler::ON_INJURED, 0);
	EXPECT_EQ(Sent(), std::vector<int>{9});
	const std::string Debug = spCopy->GetDebugString().Str();
	EXPECT_NE(Debug.find("World knowledge: "), std::string::npos);
	EXPECT_NE(Debug.find("Events: ON_INJURED"), std::string::npos);
}

TEST_F(AIEventWorld, NavCellCrossesAndDebugLines)
{
	// flags -> colour of the cross
	const std::pair<int, uint32> lColors[] = {{0, 0xff00ff00}, {8, 0xffff0000}, {12, 0xffff0000}, {4, 0xffffff00},
		{6, 0xffffff00}, {2, 0xff00ffff}, {3, 0xff00ffff}, {16, 0xff0000ff}};
	for (const auto& c : lColors)
	{
		S()->m_lWires.clear();
		CAI_Core::DrawNavCell(c.first, 10.0f, 20.0f, 30.0f, S(), 1.0f);
		ASSERT_EQ(S()->m_lWires.size(), 3u) << c.first;
		for (int i = 0; i < 3; i++)
		{
			const auto& w = S()->m_lWires[size_t(i)];
			EXPECT_EQ(w.m_Color, c.second) << c.first;
			const CVec3Dfp32 d = w.m_To - w.m_From;
			EXPECT_EQ(d[i], 8.0f) << c.first << " axis " << i;
			EXPECT_EQ(std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z), 8.0f);
			EXPECT_EQ((w.m_To + w.m_From)[i] * 0.5f, (CVec3Dfp32(10.0f, 20.0f, 30.0f))[i]);
		}
	}
	S()->m_lWires.clear();
	CAI_Core::DrawNavCell(1, 0.0f, 0.0f, 0.0f, S(), 1.0f);
	EXPECT_TRUE(S()->m_lWires.empty());
	// The AI's lines only while the debugger draws.
	m_spAI->Debug_RenderWire(CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(1.0f, 0.0f, 0.0f), 0xffffffff, 1.0f);
	EXPECT_TRUE(S()->m_lWires.empty());
	Context()->m_bDebugRender = 1;
	m_spAI->Debug_RenderWire(CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(1.0f, 0.0f, 0.0f), 0xffffffff, 1.0f);
	EXPECT_EQ(S()->m_lWires.size(), 1u);
}

namespace
{
// A path object: at time t it stands at (10 t, 0, 0); its current time is m_Time; a
// step along answers the distance and the two flags in the matrix.
class CTestPath : public CWObject
{
public:
	fp32 m_Time = 2.0f;
	bool m_bAnswers = true;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		switch (_Msg.m_Msg)
		{
		case 0x210:
			if (_Msg.m_pData && _Msg.m_DataSize >= 4)
				*static_cast<fp32*>(_Msg.m_pData) = m_Time;
			return 1;
		case 0x204:
		{
			if (!m_bAnswers)
				return 0;
			CMat4Dfp32& Mat = *static_cast<CMat4Dfp32*>(_Msg.m_pParam1);
			Mat.Unit();
			Mat.SetRow(3, CVec3Dfp32(10.0f * *static_cast<const fp32*>(_Msg.m_pParam0), 0.0f, 0.0f));
			return 1;
		}
		case 0x212:
		{
			CMat4Dfp32& Mat = *static_cast<CMat4Dfp32*>(_Msg.m_pData);
			Mat.Unit();
			Mat.SetRow(3, CVec3Dfp32(_Msg.m_VecParam0.x, fp32(_Msg.m_Param0), fp32(_Msg.m_Param1)));
			return 1;
		}
		default: return CWObject::OnMessage(_Msg);
		}
	}
};
} // namespace

TEST_F(AIEventWorld, PathObjectsAreAskedForTheirMatrices)
{
	CTestPath* pPath = new CTestPath;
	S()->Add(pPath);
	EXPECT_EQ(m_spAI->GetObjectMatrixPos(pPath->m_iObject, 3.0f).x, 30.0f);
	EXPECT_EQ(m_spAI->GetObjectMatrixPos(pPath->m_iObject, -1.0f).x, 20.0f); // its current time
	pPath->m_bAnswers = false;
	const CMat4Dfp32 Mat = m_spAI->GetObjectMatrix(pPath->m_iObject, 3.0f);
	EXPECT_EQ(Mat.GetRow(0).x, 1.0f); // the unit matrix
	EXPECT_EQ(Mat.GetRow(3).x, 0.0f);
	CMat4Dfp32 Step;
	EXPECT_TRUE(m_spAI->SendPathQuery(pPath->m_iObject, 64.0f, true, false, Step));
	EXPECT_EQ(Step.GetRow(3).x, 64.0f);
	EXPECT_EQ(Step.GetRow(3).y, 1.0f);
	EXPECT_EQ(Step.GetRow(3).z, 0.0f);
	EXPECT_FALSE(m_spAI->SendPathQuery(999, 64.0f, true, false, Step));
	CAI_Core Bare;
	EXPECT_TRUE(IsNoPos(Bare.GetObjectMatrixPos(pPath->m_iObject, 1.0f)));
}
