// The questions asked of an AI's knowledge as a whole and of single agents beyond
// awareness and relation: aiming, allies, the held animation flag, the alertness
// coming back, offence, noise and visibility, the team messages, and the reactions of
// the disturbance event.
#include "AIKnowledgeSupport.h"

#include "Wrpg/WRPGCore.h"

#include <cmath>

using namespace NAITest;

namespace
{
// An item of a given type.
class CTestItem : public CRPG_Object
{
public:
	int m_Type = 0;
	int GetItemType() override { return m_Type; }
};

class AIQuestionWorld : public AIKnowledgeWorld
{
};
} // namespace

TEST_F(AIQuestionWorld, AimingAtMeTakesARangedItemPointedAtTheAI)
{
	TPtr<CTestItem> spItem = new CTestItem;
	// (item type, agent's heading, attribute 2, distance) -> aiming
	const struct
	{
		int m_Type;
		fp32 m_Heading; // 0.5 faces the AI from +x
		int m_Attribute2;
		fp32 m_Distance;
		bool m_bAiming;
	} lCases[] = {
		{2, 0.5f, 0, 80.0f, true},  {1, 0.5f, 0, 80.0f, false}, {2, 0.0f, 0, 80.0f, false},
		{2, 0.5f, 1, 80.0f, false}, {2, 0.5f, 0, 120.0f, false}, {2, 0.45f, 0, 80.0f, true},
	};
	for (const auto& c : lCases)
	{
		CTestAIChar* pAgent = Agent(CVec3Dfp32(c.m_Distance, 0.0f, 0.0f), c.m_Heading);
		spItem->m_Type = c.m_Type;
		pAgent->m_pItem = spItem;
		pAgent->m_Attribute2 = c.m_Attribute2;
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		pInfo->m_Relation = 7;
		pInfo->m_Awareness = 3;
		pInfo->m_AwarenessOfMe = 3;
		EXPECT_EQ(pInfo->IsAimingAtMe(), c.m_bAiming) << c.m_Type << " " << c.m_Heading << " " << c.m_Distance;
		EXPECT_EQ(pInfo->IsThreatening(), c.m_bAiming);
		pAgent->m_bAlive = false;
	}
}

TEST_F(AIQuestionWorld, SwingingAtMeWantsTheSwingStateAndTheReach)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(60.0f, 0.0f, 0.0f), 0.5f);
	CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
	pInfo->m_Relation = 7;
	pInfo->m_Awareness = 3;
	pInfo->m_AwarenessOfMe = 3;
	EXPECT_FALSE(pInfo->IsSwingingAtMe()); // no swing in its state
	pInfo->m_Evaluated = 0;
	pAgent->m_StateFlags = 0x0400;
	EXPECT_TRUE(pInfo->IsSwingingAtMe());
	pInfo->m_Evaluated = 0;
	pAgent->Place(CVec3Dfp32(60.0f, 0.0f, 0.0f), 0.25f); // facing aside
	EXPECT_FALSE(pInfo->IsSwingingAtMe());
}

TEST_F(AIQuestionWorld, PlayerAllyIsKeptUntilAnAgentIsAdded)
{
	CTestAIChar* pPlayer = Agent(CVec3Dfp32(500.0f, 0.0f, 0.0f));
	S()->m_liPlayerObjects = {int(pPlayer->m_iObject)};
	CTestTeam* pTeam = TeamWith(1, pPlayer->m_iObject);
	EXPECT_TRUE(KB().IsPlayerAlly());
	pTeam->m_lRelations[0].second = 4;
	m_spAI->m_iAITick = 20;
	KB().OnRefresh();
	EXPECT_TRUE(KB().IsPlayerAlly()); // kept across refreshes
	CTestAIChar* pHostile = Agent(CVec3Dfp32(0.0f, 500.0f, 0.0f));
	pTeam->m_lRelations.push_back({pHostile->m_iObject, 5});
	EXPECT_NE(KB().AddAgentIfRelevant(pHostile->m_iObject, false), nullptr);
	EXPECT_FALSE(KB().IsPlayerAlly());
	// A neutral agent is not relevant.
	CTestAIChar* pNeutral = Agent(CVec3Dfp32(0.0f, -500.0f, 0.0f));
	EXPECT_EQ(KB().AddAgentIfRelevant(pNeutral->m_iObject, true), nullptr);
	EXPECT_NE(Context()->m_lAllAIs.Find(pNeutral->m_iObject), -1); // registered all the same
}

TEST_F(AIQuestionWorld, TheAnimationFlagMustBeHeldForTheTicks)
{
	m_pChar->m_StateFlags = 0x20;
	EXPECT_FALSE(KB().IsAnimFlagHeld(5)); // the watch starts
	for (int t = 101; t <= 104; t++)
	{
		SetTick(t);
		KB().OnRefresh();
		EXPECT_FALSE(KB().IsAnimFlagHeld(5)) << t;
	}
	SetTick(105);
	KB().OnRefresh();
	EXPECT_TRUE(KB().IsAnimFlagHeld(5));
	m_pChar->m_StateFlags = 0;
	SetTick(106);
	KB().OnRefresh();
	EXPECT_FALSE(KB().IsAnimFlagHeld(0));
}

TEST_F(AIQuestionWorld, AlertnessReturnsUnlessSomethingIsGoingOn)
{
	KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_IDLE, true);
	KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_JUMPY);
	m_spAI->m_iAITick = 20;
	KB().NotePhenomenonAt(CAI_Phenomenon::DISTURBANCE, CVec3Dfp32(100.0f, 0.0f, 0.0f), -1);
	KB().GetPhenomenon();
	KB().OnRefresh();
	EXPECT_EQ(KB().GetAlertness(), CAI_KnowledgeBase::ALERTNESS_JUMPY); // a disturbance is known
	KB().RemovePhenomenon(0);
	m_spAI->m_iAITick = 21;
	KB().OnRefresh();
	EXPECT_EQ(KB().GetAlertness(), CAI_KnowledgeBase::ALERTNESS_JUMPY); // not a 20th tick
	m_spAI->m_iAITick = 40;
	KB().OnRefresh();
	EXPECT_EQ(KB().GetAlertness(), CAI_KnowledgeBase::ALERTNESS_IDLE);
	// An initial level that was never set is not returned to.
	KB().m_InitialAlertness = -1;
	KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_JUMPY);
	m_spAI->m_iAITick = 60;
	KB().OnRefresh();
	EXPECT_EQ(KB().GetAlertness(), CAI_KnowledgeBase::ALERTNESS_JUMPY);
	// The damage streak.
	CTestAIChar* pAgent = Agent(CVec3Dfp32(500.0f, 0.0f, 0.0f));
	KB().OnTakeDamage(pAgent->m_iObject);
	EXPECT_EQ(KB().GetTicksUnderFire(), 0);
	SetTick(110);
	m_spAI->m_iAITick = 60;
	KB().OnRefresh();
	EXPECT_EQ(KB().GetTicksUnderFire(), 10);
	SetTick(140);
	m_spAI->m_iAITick = 80;
	KB().OnRefresh();
	EXPECT_EQ(KB().GetTicksUnderFire(), 0);
}

TEST_F(AIQuestionWorld, OffenceNoiseAndVisibility)
{
	TPtr<CTestItem> spItem = new CTestItem;
	CTestAIChar* pAgent = Agent(CVec3Dfp32(500.0f, 0.0f, 0.0f));
	// (answer to 0x105A, a fight of the agent known, holds an item) -> offence
	const int lOffence[][4] = {{3, 0, 0, 3}, {3, 1, 0, 10}, {9, 1, 0, 10}, {15, 1, 0, 15}, {-5, 0, 0, -5}, {-5, 0, 1, 0}};
	for (const auto& c : lOffence)
	{
		pAgent->m_Offence = c[0];
		KB().RemovePhenomenaOf(pAgent->m_iObject);
		if (c[1])
			KB().NotePhenomenon(CAI_Phenomenon::FIGHT, pAgent->m_iObject, -1);
		pAgent->m_pItem = c[2] ? spItem.Get() : nullptr;
		EXPECT_EQ(KB().GetAgentOffence(pAgent->m_iObject), c[3]) << c[0] << " " << c[1] << " " << c[2];
	}
	EXPECT_EQ(KB().GetAgentOffence(m_pChar->m_iObject), 0);

	// (agent's noise, own noise, alertness) -> noise heard
	const fp32 lNoise[][4] = {{10.0f, 0.0f, 4, 10.0f}, {10.0f, 1.0f, 4, 10.0f}, {10.0f, 3.0f, 4, 8.0f},
		{1.0f, 5.0f, 4, 0.0f}, {10.0f, 0.0f, 1, 5.0f}, {10.0f, 0.0f, 0, 0.0f}};
	for (const auto& c : lNoise)
	{
		pAgent->m_Noise = c[0];
		m_pChar->m_Noise = c[1];
		KB().SetAlertness(int(c[2]));
		EXPECT_FLOAT_EQ(KB().GetNoiseHeard(pAgent), c[3]) << c[0] << " " << c[1] << " " << c[2];
	}
	// (own movement since the last tick along x and z, alertness) -> visibility of an
	// agent of 0.8
	pAgent->m_Visibility = 0.8f;
	const fp32 lVisibility[][4] = {{0.5f, 0.0f, 4, 0.8f}, {3.0f, 0.0f, 4, 0.6f}, {5.0f, 0.0f, 4, 0.4f},
		{0.0f, 3.0f, 4, 0.6f}, {0.0f, 5.0f, 4, 0.4f}, {0.0f, 0.0f, 2, 0.4f}, {0.0f, 0.0f, 1, 0.0f}};
	for (const auto& c : lVisibility)
	{
		m_pChar->m_LastPos = m_pChar->m_LinkedPos;
		m_pChar->m_LastPos.SetRow(3, m_pChar->m_LinkedPos.GetRow(3) - CVec3Dfp32(c[0], 0.0f, c[1]));
		KB().SetAlertness(int(c[2]));
		EXPECT_FLOAT_EQ(KB().GetAgentVisibility(pAgent), c[3]) << c[0] << " " << c[1] << " " << c[2];
	}
}

TEST_F(AIQuestionWorld, TeamsAndAllAIsAreSentTo)
{
	CTestAIChar* pOther = nullptr;
	spCAI_Core spOther = NewAI(pOther, CVec3Dfp32(0.0f, 300.0f, 0.0f));
	Context()->RegisterAI(S(), m_pChar->m_iObject);
	m_spAI->SendToTeamsOrAll(1, CWObject_Message(0x6001, 0, 0, int16(m_pChar->m_iObject)));
	EXPECT_EQ(pOther->MessagesOf(0x6001).size(), 1u);
	EXPECT_TRUE(m_pChar->MessagesOf(0x6001).empty()); // not to itself
	m_spAI->SendToTeamsOrAll(2, CWObject_Message(0x6001, 0, 0, int16(m_pChar->m_iObject)));
	EXPECT_EQ(pOther->MessagesOf(0x6001).size(), 1u);

	EXPECT_EQ(m_spAI->GetTeamsMaxValue(m_pChar->m_iObject), 0);
	for (int Clearance : {3, 9, 4})
		TeamWith(2, 0)->m_Clearance = Clearance;
	EXPECT_EQ(m_spAI->GetTeamsMaxValue(m_pChar->m_iObject), 9);
	m_pChar->m_liTeams = {int(TeamWith(2, 0)->m_iObject)};
	static_cast<CTestTeam*>(S()->Object_Get(m_pChar->m_liTeams[0]))->m_Clearance = -4;
	EXPECT_EQ(m_spAI->GetTeamsMaxValue(m_pChar->m_iObject), -4);
}

TEST_F(AIQuestionWorld, ADisturbanceNotesTheThreatAndAlarmsForHostiles)
{
	// team relation of the object -> alarm
	const std::pair<int, bool> lCases[] = {{2, false}, {3, false}, {4, true}, {7, true}};
	for (const auto& c : lCases)
	{
		CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 40.0f, 0.0f));
		m_pChar->m_liTeams.clear();
		TeamWith(c.first, pAgent->m_iObject);
		NewEventTick();
		m_spAI->ClearThreatInfo();
		m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_DETECT_DISTURBANCE, pAgent->m_iObject);
		EXPECT_EQ(m_spAI->m_bThreatKnown, 1) << c.first;
		EXPECT_EQ(m_spAI->m_ThreatPos.y, 40.0f) << c.first;
		EXPECT_GE(m_spAI->m_iThreatWait, 4 * m_spAI->m_iReaction) << c.first;
		EXPECT_EQ(Raised(CAI_EventHandler::ON_ALARM), c.second) << c.first;
		pAgent->m_bAlive = false;
	}
	// Without an object the most important phenomenon is the threat.
	NewEventTick();
	m_spAI->ClearThreatInfo();
	KB().NotePhenomenonAt(CAI_Phenomenon::ANOMALY, CVec3Dfp32(7.0f, 8.0f, 9.0f), -1);
	NewEventTick();
	m_spAI->m_Events.RaiseEvent(CAI_EventHandler::ON_DETECT_DISTURBANCE, 0);
	EXPECT_EQ(m_spAI->m_ThreatPos.x, 7.0f);
	EXPECT_EQ(m_spAI->m_bThreatPosNew, 1);
}

TEST_F(AIQuestionWorld, WholeBaseQuestions)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
	EXPECT_FALSE(KB().OnSpotEnemies());
	EXPECT_FALSE(KB().IsInMelee());
	pInfo->m_Relation = 7;
	pInfo->m_Awareness = 3;
	pInfo->m_Evaluated = CAI_AgentInfo::RELATION_EVALUATED;
	EXPECT_FALSE(KB().OnSpotEnemies()); // answered from the cache within a refresh
	KB().OnRefresh();
	EXPECT_TRUE(KB().OnSpotEnemies());
	pAgent->m_Target = m_pChar->m_iObject;
	pInfo->m_Evaluated = 0;
	KB().OnRefresh();
	EXPECT_TRUE(KB().IsInMelee());
	pAgent->m_bUsingWeapon = true;
	CAI_Core AgentAI;
	pAgent->m_pOwnAI = &AgentAI;
	AgentAI.Init(pAgent, S());
	pInfo->m_Evaluated = 0;
	KB().OnRefresh();
	EXPECT_TRUE(KB().IsAttacked()); // its weapon, its target me, within 128 units
	pAgent->m_pOwnAI = nullptr;
}

TEST_F(AIQuestionWorld, RemovingAGlobalPhenomenonAnnouncesIt)
{
	Context()->RegisterAI(S(), m_pChar->m_iObject);
	CAI_Phenomenon_Global g(CAI_Phenomenon(S(), CAI_Phenomenon::FIGHT, CVec3Dfp32(300.0f, 0.0f, 0.0f), -1, false));
	Context()->AddGlobalPhenomenon(g);
	Context()->RemoveGlobalPhenomenon(CAI_Phenomenon(S(), CAI_Phenomenon::ANOMALY, CVec3Dfp32(1.0f, 0.0f, 0.0f), -1, false), S());
	EXPECT_TRUE(m_pChar->MessagesOf(0x6005).empty()); // not that one
	Context()->RemoveGlobalPhenomenon(g, S());
	EXPECT_EQ(m_pChar->MessagesOf(0x6005).size(), 1u);
	EXPECT_EQ(Context()->FindGlobalPhenomenon(g, false), nullptr);
	EXPECT_NE(KB().FindPhenomenonLike(g), nullptr); // the announcement was taken in
}

TEST_F(AIQuestionWorld, AFlagThatComesOnDuringTheWatchCountsFromThatTick)
{
	// The watch starts while the flag is off; it comes on at 103, so it has been held
	// for 5 ticks at 108 and not before.
	m_pChar->m_StateFlags = 0;
	EXPECT_FALSE(KB().IsAnimFlagHeld(5));
	for (int t = 101; t <= 108; t++)
	{
		SetTick(t);
		if (t == 103)
			m_pChar->m_StateFlags = 0x20;
		KB().OnRefresh();
		EXPECT_EQ(KB().IsAnimFlagHeld(5), t >= 108) << t;
	}
}

TEST_F(AIQuestionWorld, AlertnessLevelsByName)
{
	const char* lpNames[] = {"oblivious", "sleeping", "drowsy", "idle", "watchful", "jumpy"};
	for (int i = 0; i < 6; i++)
	{
		ASSERT_NE(CAI_KnowledgeBase::GetAlertnessName(i), nullptr) << i;
		EXPECT_STREQ(CAI_KnowledgeBase::GetAlertnessName(i), lpNames[i]);
		// The name read back gives the level.
		KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_OBLIVIOUS, true);
		KB().ParseAlertness(lpNames[i], true);
		EXPECT_EQ(KB().GetAlertness(true), i) << lpNames[i];
	}
	EXPECT_EQ(CAI_KnowledgeBase::GetAlertnessName(-1), nullptr);
	EXPECT_EQ(CAI_KnowledgeBase::GetAlertnessName(6), nullptr);
}

TEST_F(AIQuestionWorld, RelationNamesAsTheTeamKeysSpellThem)
{
	const char* lpNames[] = {"unknown", "friendly", "neutral", "unfriendly", "hostile", "hostile_1", "hostile_2", "enemy"};
	for (int i = 0; i < 8; i++)
	{
		ASSERT_NE(CAI_KnowledgeBase::GetRelationName(i), nullptr) << i;
		EXPECT_STREQ(CAI_KnowledgeBase::GetRelationName(i), lpNames[i]);
	}
	EXPECT_EQ(CAI_KnowledgeBase::GetRelationName(-1), nullptr);
	EXPECT_EQ(CAI_KnowledgeBase::GetRelationName(8), nullptr);
}

TEST_F(AIQuestionWorld, ACopiedKnowledgeBaseKeepsItsRecordsAsItsOwn)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = KB().AddAgent(pAgent->m_iObject, 0, 3, 0, 7);
	ASSERT_NE(pInfo, nullptr);
	KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_JUMPY);
	CAI_KnowledgeBase Copy(KB());
	CAI_AgentInfo* pCopied = Copy.GetAgentInfo(pAgent->m_iObject);
	ASSERT_NE(pCopied, nullptr);
	EXPECT_NE(pCopied, pInfo);
	EXPECT_EQ(pCopied->m_pKB, &Copy);
	EXPECT_EQ(Copy.GetAlertness(), CAI_KnowledgeBase::ALERTNESS_JUMPY);
	// What the copy learns stays in the copy.
	pCopied->m_Relation = 1;
	EXPECT_EQ(KB().GetAgentInfo(pAgent->m_iObject)->m_Relation, 7);
	// Assigned to another base, it carries its alertness, damage streak and polling.
	m_spAI->m_iAITick = 20;
	KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_IDLE, true);
	KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_JUMPY);
	KB().OnTakeDamage(pAgent->m_iObject);
	KB().OnRefresh();
	KB().GetPhenomenon();
	SetTick(110);
	CAI_KnowledgeBase Other;
	Other = KB();
	EXPECT_EQ(Other.GetAlertness(true), CAI_KnowledgeBase::ALERTNESS_IDLE);
	EXPECT_EQ(Other.GetAlertness(), CAI_KnowledgeBase::ALERTNESS_JUMPY);
	EXPECT_EQ(Other.GetTicksUnderFire(), 10);
	EXPECT_EQ(Other.GetTicksSinceHurt(), 10);
	EXPECT_EQ(Other.m_NextPhenomenaPoll, KB().m_NextPhenomenaPoll);
	EXPECT_EQ(Other.GetLastAttacker()->m_iObject, pAgent->m_iObject);
	// Assigning a base to itself keeps everything.
	CAI_KnowledgeBase& Self = KB();
	KB() = Self;
	EXPECT_EQ(KB().GetAgentInfo(pAgent->m_iObject), pInfo);
	EXPECT_EQ(pInfo->m_pKB, &KB());
}

TEST_F(AIQuestionWorld, InfoFromATeamOnAnAgentAlreadyKnown)
{
	CTestAIChar* pInformer = nullptr;
	spCAI_Core spInformerAI = NewAI(pInformer, CVec3Dfp32(0.0f, 300.0f, 0.0f));
	CTestAIChar* pAgent = Agent(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	struct SCase
	{
		const char* m_pWhat;
		int m_Level;
		int m_Awareness;           // the record's before the information
		bool m_bInformerKnowsIt;   // the informer has a record of the agent (radius 40)
		bool m_bInformerFriendly;  // the AI knows the informer as a friend
		int m_Relation;            // sent with the information
		int m_ExpectedAwareness;
		fp32 m_ExpectedRadius;
		int m_ExpectedRelation;
	};
	// The record starts with relation 3 and a radius of 5000.
	const SCase lCases[] = {
		{"spotted, told level 2 by one who does not know it", 2, 3, false, false, 0, 3, 2000.0f, 3},
		{"spotted, told level 2 by one who knows it", 2, 3, true, false, 0, 3, 5000.0f, 3},
		{"spotted, told level 3", 3, 3, false, false, 0, 3, 0.0f, 3},
		{"told level 4", 4, 1, false, false, 0, 1, 5000.0f, 3},
		{"a friend tells of an enemy", 4, 1, false, true, 7, 1, 5000.0f, 7},
		{"a friend tells of a friend", 4, 1, false, true, 1, 1, 5000.0f, 3},
		{"a stranger tells of an enemy", 4, 1, false, false, 7, 1, 5000.0f, 3},
	};
	for (const SCase& c : lCases)
	{
		KB().m_lAgents.Init(CAI_AgentInfo(0, &KB()));
		KB().m_AgentIndex.Init(-1, 10);
		spInformerAI->m_KB.m_lAgents.Init(CAI_AgentInfo(0, &spInformerAI->m_KB));
		spInformerAI->m_KB.m_AgentIndex.Init(-1, 10);
		if (c.m_bInformerKnowsIt)
			spInformerAI->m_KB.AddAgent(pAgent->m_iObject)->m_Uncertainty = 40.0f;
		if (c.m_bInformerFriendly)
			KB().AddAgent(pInformer->m_iObject, 0, 3, 0, 1)->m_Relation = 1;
		CAI_AgentInfo* pInfo = KB().AddAgent(pAgent->m_iObject, 0, 3, 0, 3);
		ASSERT_NE(pInfo, nullptr) << c.m_pWhat;
		pInfo->m_Relation = 3;
		pInfo->m_Awareness = int8(c.m_Awareness);
		pInfo->m_PendingAwareness = int8(c.m_Awareness);
		pInfo->m_Uncertainty = 5000.0f;
		KB().OnInfo(pAgent->m_iObject, pInformer->m_iObject, c.m_Level, c.m_Relation);
		pInfo = KB().GetAgentInfo(pAgent->m_iObject);
		ASSERT_NE(pInfo, nullptr) << c.m_pWhat;
		EXPECT_EQ(pInfo->m_PendingAwareness, c.m_ExpectedAwareness) << c.m_pWhat;
		EXPECT_NEAR(pInfo->m_Uncertainty, c.m_ExpectedRadius, 0.5f) << c.m_pWhat;
		EXPECT_EQ(pInfo->m_Relation, c.m_ExpectedRelation) << c.m_pWhat;
	}

	// Telling an AI about itself by itself does nothing at all.
	KB().m_lAgents.Init(CAI_AgentInfo(0, &KB()));
	KB().m_AgentIndex.Init(-1, 10);
	KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_IDLE);
	KB().OnInfo(m_pChar->m_iObject, m_pChar->m_iObject, 3, 7);
	EXPECT_EQ(KB().GetNumAgents(), 0);
	EXPECT_EQ(KB().GetAlertness(), CAI_KnowledgeBase::ALERTNESS_IDLE);
	EXPECT_EQ(KB().FindPhenomenon(m_pChar->m_iObject), nullptr);
	// Told of another agent by itself, it learns all the same; level 1 leaves the
	// alertness where it is.
	KB().OnInfo(pAgent->m_iObject, m_pChar->m_iObject, 1, 0);
	ASSERT_NE(KB().GetAgentInfo(pAgent->m_iObject), nullptr);
	EXPECT_EQ(KB().GetAgentInfo(pAgent->m_iObject)->m_PendingAwareness, 2);
	EXPECT_EQ(KB().GetAlertness(), CAI_KnowledgeBase::ALERTNESS_IDLE);
	// Level 0 about a subject it cannot place leaves no clue.
	KB().OnInfo(0, pInformer->m_iObject, 0, 0);
	EXPECT_EQ(KB().FindPhenomenon(pInformer->m_iObject), nullptr);
}

TEST_F(AIQuestionWorld, AnUnreasonedGuessFromTheTeamIsTenTimesTheDistance)
{
	// AI_REASONING 0: the roll is 0 only for a draw below 0.01, and then the radius is
	// ten times the distance (4000) before it is limited to the informer's radius plus
	// 200; otherwise it is the informer's share of the distance (40 / 400, so 40 units).
	CTestAIChar* pInformer = nullptr;
	spCAI_Core spInformerAI = NewAI(pInformer, CVec3Dfp32(0.0f, 300.0f, 0.0f));
	CTestAIChar* pAgent = Agent(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	spInformerAI->m_KB.AddAgent(pAgent->m_iObject)->m_Uncertainty = 40.0f;
	m_spAI->m_iReasoning = 0;
	int nGuesses = 0, nShares = 0;
	for (uint32 Seed = 1; Seed <= 200; Seed++)
	{
		// The roll's draw: the first of the classic generator after the seed.
		const uint32 State = Seed * 214013u + 2531011u;
		const bool bGuess = fp64((State >> 16) & 0x7FFF) / 32767.0 < 0.01;
		KB().m_lAgents.Init(CAI_AgentInfo(0, &KB()));
		KB().m_AgentIndex.Init(-1, 10);
		MRTC_SRand(Seed);
		KB().OnInfo(pAgent->m_iObject, pInformer->m_iObject, 2, 0);
		EXPECT_NEAR(KB().GetAgentInfo(pAgent->m_iObject)->m_Uncertainty, bGuess ? 240.0f : 40.0f, 0.5f) << Seed;
		(bGuess ? nGuesses : nShares)++;
	}
	EXPECT_GT(nGuesses, 0);
	EXPECT_GT(nShares, 0);
}

TEST_F(AIQuestionWorld, AHostileWhoseObjectIsGoneLeavesTheHostileList)
{
	CTestAIChar* pHostile = Agent(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = KB().AddAgent(pHostile->m_iObject, 0, 3, 0, 5);
	ASSERT_NE(pInfo, nullptr);
	int iSlot = -1;
	ASSERT_EQ(KB().GetAgentInfo(pHostile->m_iObject, &iSlot), pInfo);
	ASSERT_GE(iSlot, 0);
	ASSERT_GE(KB().m_lHostiles.Find(iSlot), 0);
	// The object leaves the world: at the next refresh its record and its place among
	// the hostiles go, and a newcomer in the freed slot is no hostile.
	const int iGone = pHostile->m_iObject;
	S()->m_lspObjects[size_t(iGone)] = nullptr;
	SetTick(101);
	KB().OnRefresh();
	EXPECT_EQ(KB().GetAgentInfo(iGone), nullptr);
	EXPECT_EQ(KB().m_lHostiles.Find(iSlot), -1);
	CTestAIChar* pFriend = Agent(CVec3Dfp32(0.0f, 400.0f, 0.0f));
	TeamWith(1, pFriend->m_iObject);
	int iNewSlot = -1;
	ASSERT_NE(KB().AddAgent(pFriend->m_iObject), nullptr);
	KB().GetAgentInfo(pFriend->m_iObject, &iNewSlot);
	EXPECT_EQ(iNewSlot, iSlot);
	EXPECT_EQ(KB().m_lHostiles.Find(iNewSlot), -1);
}

TEST_F(AIQuestionWorld, AnAttackerAlreadySpottedIsPlacedByTheReasoning)
{
	// Spotted with a radius of 100: the roll rand(AI_REASONING, 1) is at most 0 for a
	// reasoning of 0 (the radius halves) and, for 100, above 0 unless the draw exceeds
	// 0.99, which none of these seeds' draws does (the position becomes exact).
	struct SCase
	{
		int m_Reasoning;
		fp32 m_Radius;
	};
	const SCase lCases[] = {{0, 50.0f}, {100, 0.0f}};
	for (const SCase& c : lCases)
	{
		CTestAIChar* pAttacker = Agent(CVec3Dfp32(400.0f, 0.0f, 0.0f));
		CAI_AgentInfo* pInfo = KB().AddAgent(pAttacker->m_iObject, 0, 3, 0, 7);
		ASSERT_NE(pInfo, nullptr);
		pInfo->m_Awareness = 3;
		pInfo->m_Uncertainty = 100.0f;
		pInfo->m_SuspectedPos = CVec3Dfp32(400.0f, 100.0f, 0.0f);
		m_spAI->m_iReasoning = c.m_Reasoning;
		for (uint32 Seed : {1u, 77u, 4242u})
		{
			pInfo->m_Uncertainty = 100.0f;
			MRTC_SRand(Seed);
			KB().OnTakeDamage(pAttacker->m_iObject);
			pInfo = KB().GetAgentInfo(pAttacker->m_iObject);
			ASSERT_NE(pInfo, nullptr);
			EXPECT_NEAR(pInfo->m_Uncertainty, c.m_Radius, 0.01f) << c.m_Reasoning << " " << Seed;
			EXPECT_EQ(KB().GetLastAttacker(), pInfo);
		}
	}
}

TEST_F(AIQuestionWorld, TheRefreshDropsAClueAboutAnObjectWhoseIndexWasReused)
{
	// A disturbance made by an object the AI has no record of: once a new object takes
	// the index, the refresh drops the clue; a clue of an object still there stays.
	CTestAIChar* pGone = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CTestAIChar* pStays = Agent(CVec3Dfp32(0.0f, 300.0f, 0.0f));
	const int iGone = pGone->m_iObject;
	ASSERT_NE(KB().NotePhenomenon(CAI_Phenomenon::DISTURBANCE, iGone, -1), nullptr);
	ASSERT_NE(KB().NotePhenomenon(CAI_Phenomenon::DISTURBANCE, pStays->m_iObject, -1), nullptr);
	auto Live = [&]() {
		std::vector<int> l;
		for (int i = 0; i < KB().m_lPhenomena.Len(); i++)
			if (CAI_Phenomenon* p = KB().m_lPhenomena.GetLive(i))
				l.push_back(p->m_iObject);
		return l;
	};
	EXPECT_EQ(Live(), (std::vector<int>{iGone, int(pStays->m_iObject)}));
	S()->ReuseIndex(iGone, new CTestAIChar);
	SetTick(101);
	KB().OnRefresh();
	EXPECT_EQ(Live(), (std::vector<int>{int(pStays->m_iObject)}));
}
