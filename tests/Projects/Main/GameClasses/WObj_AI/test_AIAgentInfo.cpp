// One AI's record of one agent beyond the first sighting: records that lack a base
// or a core, the agent's awareness of the AI, the decay of a clue-less awareness, the
// suspected position redrawn and refined by the senses, the questions of line of fire
// and open sight, and the order in which a query mask is asked.
#include "AIKnowledgeSupport.h"

#include <cmath>

using namespace NAITest;

namespace
{
// A core whose three senses give fixed answers, so that what the record does with
// each answer can be followed without the chance of the real senses.
class CSenseCore : public CAI_Core
{
public:
	int m_Awareness = 0, m_Sight = 0, m_Hearing = 0;
	int CheckAwareness(int) override { return m_Awareness; }
	int CheckSight(int, fp32, bool) override { return m_Sight; }
	int CheckHearing(int, fp32, bool) override { return m_Hearing; }
	void Senses(int _Awareness, int _Sight, int _Hearing)
	{
		m_Awareness = _Awareness;
		m_Sight = _Sight;
		m_Hearing = _Hearing;
	}
};

class AIAgentInfoWorld : public AIKnowledgeWorld
{
public:
	// Puts a core with fixed senses in the place of the fixture's core.
	CSenseCore* UseSenses()
	{
		CSenseCore* p = new CSenseCore;
		m_spAI = p;
		p->Init(m_pChar, S());
		MakeValid(p);
		m_pChar->m_pOwnAI = p;
		p->m_iAITick = 1;
		KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_WATCHFUL, true);
		return p;
	}
	// A record of a spotted agent whose questions are all to be asked again.
	CAI_AgentInfo* Spotted(CTestAIChar* _pAgent)
	{
		CAI_AgentInfo* p = Fresh(_pAgent->m_iObject);
		p->m_Awareness = CAI_AgentInfo::AWARENESS_SPOT;
		return p;
	}
	static fp32 Dist(const CVec3Dfp32& _a, const CVec3Dfp32& _b) { return (_a - _b).Length(); }
};
} // namespace

// ---------------------------------------------------------------------------------
// Records without a base, a core or an agent
// ---------------------------------------------------------------------------------
TEST_F(AIAgentInfoWorld, ARecordWithoutABaseAnswersNeutrally)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(30.0f, 0.0f, 0.0f));
	CAI_AgentInfo Info(pAgent->m_iObject, nullptr);
	EXPECT_EQ(Info.GetAgent(), nullptr);
	EXPECT_EQ(Info.GetCurAwareness(), -1);
	EXPECT_EQ(Info.GetCurRelation(), -1);
	EXPECT_EQ(Info.GetAwarenessOfMe(), -1);
	EXPECT_EQ(Info.GetRelativeHeading(), 0.0f);
	EXPECT_TRUE(IsNoPos(Info.GetSuspectedPosition()));
	CVec3Dfp32 Seen(1.0f, 2.0f, 3.0f);
	EXPECT_FALSE(Info.CanSee(&Seen));
	EXPECT_TRUE(IsNoPos(Seen));
	EXPECT_FALSE(Info.CanSeeOpen());
	EXPECT_FALSE(Info.IsNear());
	EXPECT_FALSE(Info.IsTargetingMe());
	EXPECT_FALSE(Info.HasLineOfFire());
	EXPECT_FALSE(Info.IsAttacking());
	EXPECT_FALSE(Info.IsSwingingAtMe());
	EXPECT_FALSE(Info.IsAimingAtMe());
	EXPECT_FALSE(Info.IsThreatening());
	EXPECT_EQ(Info.LimitAwareness(2), 2);
	// Nothing changes: no rise, no refresh, no uncertainty.
	Info.SetAwareness(3);
	EXPECT_EQ(Info.m_PendingAwareness, -1);
	Info.OnRefresh();
	EXPECT_EQ(Info.m_iObject, int(pAgent->m_iObject));
	Info.SetUncertainty(0.0f);
	EXPECT_EQ(Info.GetSuspectedPosUncertainty(), FLT_MAX);
	// The relation is stored all the same.
	Info.SetRelation(CAI_AgentInfo::RELATION_ENEMY);
	EXPECT_EQ(Info.m_Relation, CAI_AgentInfo::RELATION_ENEMY);
}

TEST_F(AIAgentInfoWorld, AnObjectThatIsNoAgentHasNoRelation)
{
	// The game object has no AI interface: once asked, the relation is unknown.
	CAI_AgentInfo Info(m_pGame->m_iObject, &KB());
	Info.m_Relation = CAI_AgentInfo::RELATION_HOSTILE;
	EXPECT_EQ(Info.GetCurRelation(), CAI_AgentInfo::RELATION_UNKNOWN);
	EXPECT_NE(Info.m_Evaluated & CAI_AgentInfo::RELATION_EVALUATED, 0);
	EXPECT_FALSE(Info.CanSeeOpen());
	EXPECT_FALSE(Info.HasLineOfFire());
}

// ---------------------------------------------------------------------------------
// The agent's awareness of the AI
// ---------------------------------------------------------------------------------
TEST_F(AIAgentInfoWorld, AnotherAIsAwarenessOfMeIsItsOwnRecord)
{
	CTestAIChar* pOther = nullptr;
	spCAI_Core spOther = NewAI(pOther, CVec3Dfp32(300.0f, 0.0f, 0.0f));
	pOther->m_bBot = true;
	CAI_AgentInfo* pInfo = Fresh(pOther->m_iObject);
	pInfo->m_AwarenessOfMe = -1;
	// It does not know the AI: unknown, and asked again only after the period.
	EXPECT_EQ(pInfo->GetAwarenessOfMe(), -1);
	CAI_AgentInfo* pMine = spOther->m_KB.AddAgent(m_pChar->m_iObject);
	ASSERT_NE(pMine, nullptr);
	pMine->m_Awareness = CAI_AgentInfo::AWARENESS_DETECT;
	pMine->m_PendingAwareness = -1;
	pMine->m_Evaluated = CAI_AgentInfo::AWARENESS_EVALUATED;
	pInfo->m_Evaluated &= uint16(~CAI_AgentInfo::AWARENESSOFME_EVALUATED);
	EXPECT_EQ(pInfo->GetAwarenessOfMe(), CAI_AgentInfo::AWARENESS_DETECT);
	// Within the period the stored answer stands.
	pMine->m_Awareness = CAI_AgentInfo::AWARENESS_SPOT;
	EXPECT_EQ(pInfo->GetAwarenessOfMe(), CAI_AgentInfo::AWARENESS_DETECT);
	pInfo->m_Evaluated = 0;
	EXPECT_EQ(pInfo->GetAwarenessOfMe(), CAI_AgentInfo::AWARENESS_SPOT);
	pOther->m_pOwnAI = nullptr;
}

TEST_F(AIAgentInfoWorld, APlayerIsAwareOfMeWhenNearOrFacingMeInSight)
{
	// (player position, its heading, a wall between) -> awareness of me
	const struct
	{
		fp32 m_x;
		fp32 m_Heading; // 0.5 faces the AI from +x
		bool m_bWall;
		int m_Result;
	} lCases[] = {
		{90.0f, 0.0f, false, 3},  // within 100 units, whatever it faces
		{300.0f, 0.5f, false, 3}, // facing the AI in sight
		{300.0f, 0.47f, false, 3},
		{300.0f, 0.3f, false, -1}, // looking aside
		{300.0f, 0.0f, false, -1}, // its back to the AI
		{300.0f, 0.5f, true, -1},  // facing, but a wall between
	};
	for (const auto& c : lCases)
	{
		S()->m_lBlockers.clear();
		CTestAIChar* pPlayer = Agent(CVec3Dfp32(c.m_x, 0.0f, 0.0f), c.m_Heading);
		S()->m_liPlayerObjects = {int(pPlayer->m_iObject)};
		if (c.m_bWall)
			Wall(c.m_x * 0.5f);
		CAI_AgentInfo* pInfo = Fresh(pPlayer->m_iObject);
		pInfo->m_AwarenessOfMe = -1;
		EXPECT_EQ(pInfo->GetAwarenessOfMe(), c.m_Result) << c.m_x << " " << c.m_Heading << " " << c.m_bWall;
		pPlayer->m_bAlive = false;
	}
}

// ---------------------------------------------------------------------------------
// Awareness over time
// ---------------------------------------------------------------------------------
TEST_F(AIAgentInfoWorld, AClueLessAwarenessFallsOneLevelAfterTheAlertnessTime)
{
	// Watchful: 400 ticks after the last change, on a 20th AI tick, without a clue.
	CTestAIChar* pAgent = Agent(CVec3Dfp32(600.0f, 0.0f, 0.0f));
	const struct
	{
		int m_Awareness;
		int m_Now;
		int m_AITick;
		bool m_bClue;
		int m_Result;
	} lCases[] = {
		{2, 501, 20, false, 1}, {1, 501, 40, false, 0}, {2, 500, 20, false, 2}, // not yet past
		{2, 501, 21, false, 2},                                                  // not a 20th tick
		{2, 501, 20, true, 2},  {3, 501, 20, false, 3},                          // SPOT never falls
	};
	for (const auto& c : lCases)
	{
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		KB().RemovePhenomenaOf(pAgent->m_iObject);
		if (c.m_bClue)
			KB().NotePhenomenon(CAI_Phenomenon::DISTURBANCE, pAgent->m_iObject, -1);
		pInfo->m_Awareness = int8(c.m_Awareness);
		pInfo->m_PendingAwareness = -1;
		pInfo->m_bSurprised = 0;
		pInfo->m_AwarenessTick = 100;
		pInfo->m_Uncertainty = 0.0f;
		SetTick(c.m_Now);
		m_spAI->m_iAITick = c.m_AITick;
		pInfo->OnRefresh();
		EXPECT_EQ(pInfo->m_Awareness, c.m_Result) << c.m_Awareness << " " << c.m_Now << " " << c.m_AITick;
		if (c.m_Result < c.m_Awareness)
		{
			EXPECT_EQ(pInfo->m_AwarenessTick, c.m_Now);
		}
	}
}

TEST_F(AIAgentInfoWorld, ANewSpottingRaisesTheEventOfTheRelation)
{
	// relation -> event raised when the pending SPOT takes effect (-1 none)
	const std::pair<int, int> lCases[] = {{7, CAI_EventHandler::ON_ENEMY_SPOTTED}, {6, CAI_EventHandler::ON_SPOT_HOSTILE},
		{4, CAI_EventHandler::ON_SPOT_HOSTILE}, {3, -1}, {1, -1}};
	for (const auto& c : lCases)
	{
		CTestAIChar* pAgent = Agent(CVec3Dfp32(600.0f, 0.0f, 0.0f));
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		pInfo->m_Awareness = CAI_AgentInfo::AWARENESS_DETECT;
		pInfo->m_PendingAwareness = CAI_AgentInfo::AWARENESS_SPOT;
		pInfo->m_AwarenessTick = 100;
		pInfo->m_Relation = int8(c.first);
		pInfo->m_Evaluated = CAI_AgentInfo::RELATION_EVALUATED;
		KB().NotePhenomenon(CAI_Phenomenon::DISTURBANCE, pAgent->m_iObject, -1);
		NewEventTick();
		pInfo->OnRefresh();
		EXPECT_EQ(pInfo->m_Awareness, CAI_AgentInfo::AWARENESS_SPOT);
		EXPECT_EQ(pInfo->m_PendingAwareness, -1);
		EXPECT_EQ(KB().FindPhenomenon(pAgent->m_iObject), nullptr) << c.first; // the clue is dropped
		for (int e : {int(CAI_EventHandler::ON_ENEMY_SPOTTED), int(CAI_EventHandler::ON_SPOT_HOSTILE)})
			EXPECT_EQ(Raised(e), e == c.second) << "relation " << c.first << " event " << e;
		pAgent->m_bAlive = false;
	}
}

TEST_F(AIAgentInfoWorld, AHeardSpottingIsExactForAKeenEar)
{
	UseSenses()->Senses(0, 0, 3);
	m_spAI->m_iReaction = 0;
	CTestAIChar* pAgent = Agent(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	// AI_HEARING 100: the roll is never below 1, the position is known exactly.
	m_spAI->m_iHearing = 100;
	CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
	pInfo->GetCurAwareness();
	EXPECT_EQ(pInfo->m_PendingAwareness, CAI_AgentInfo::AWARENESS_SPOT);
	EXPECT_EQ(pInfo->GetSuspectedPosUncertainty(), 0.0f);
	// AI_HEARING 0: a radius of up to twice the distance (0.02 per point the roll falls short).
	m_spAI->m_iHearing = 0;
	pInfo = Fresh(pAgent->m_iObject);
	pInfo->Init(pAgent->m_iObject);
	pInfo->GetCurAwareness();
	EXPECT_EQ(pInfo->m_PendingAwareness, CAI_AgentInfo::AWARENESS_SPOT);
	EXPECT_GE(pInfo->GetSuspectedPosUncertainty(), 0.0f);
	EXPECT_LE(pInfo->GetSuspectedPosUncertainty(), 400.0f + 1e-3f);
	EXPECT_LE(Dist(pInfo->m_SuspectedPos, pAgent->m_LinkedPos.GetRow(3)), pInfo->GetSuspectedPosUncertainty() + 1e-3f);
}

TEST_F(AIAgentInfoWorld, SensingAnAgentAgainRenewsItsClue)
{
	CSenseCore* pCore = UseSenses();
	CTestAIChar* pAgent = Agent(CVec3Dfp32(600.0f, 0.0f, 0.0f));
	// (awareness, sensed level) -> kind of the clue and its length (AI_PATIENCE 50)
	const int lCases[][4] = {
		{2, 2, CAI_Phenomenon::DISTURBANCE, 250}, {2, 1, CAI_Phenomenon::DISTURBANCE, 250},
		{1, 1, CAI_Phenomenon::ANOMALY, 150}, {1, 0, 0, 0}, {3, 3, 0, 0}};
	for (const auto& c : lCases)
	{
		pCore->Senses(0, c[1], 0);
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		KB().RemovePhenomenaOf(pAgent->m_iObject);
		pInfo->m_Awareness = int8(c[0]);
		pInfo->m_PendingAwareness = -1;
		pInfo->m_bSurprised = 0;
		EXPECT_EQ(pInfo->GetCurAwareness(), c[0]);
		CAI_Phenomenon* p = KB().FindPhenomenon(pAgent->m_iObject);
		if (!c[2])
		{
			EXPECT_EQ(p, nullptr) << c[0] << " " << c[1];
			continue;
		}
		ASSERT_NE(p, nullptr) << c[0] << " " << c[1];
		EXPECT_EQ(p->GetKind(), c[2]) << c[0] << " " << c[1];
		EXPECT_EQ(p->m_Expiry, 100 + c[3]) << c[0] << " " << c[1];
	}
}

// ---------------------------------------------------------------------------------
// The suspected position
// ---------------------------------------------------------------------------------
TEST_F(AIAgentInfoWorld, TheRefreshRedrawsANearSuspectedPositionAroundTheAgent)
{
	// Every 20 AI ticks, while the AI is within 100 units of the suspected position.
	const struct
	{
		fp32 m_AgentX;
		CVec3Dfp32 m_Suspected;
		fp32 m_Radius;
		bool m_bRedrawn;
		fp32 m_NewRadius;
	} lCases[] = {
		{80.0f, CVec3Dfp32(60.0f, 30.0f, 0.0f), 40.0f, true, 40.0f}, // the radius stays
		{40.0f, CVec3Dfp32(30.0f, 30.0f, 0.0f), 40.0f, true, 0.0f},  // within 48 units: exact
		{300.0f, CVec3Dfp32(250.0f, 0.0f, 0.0f), 40.0f, false, 40.0f},
	};
	for (const auto& c : lCases)
	{
		CTestAIChar* pAgent = Agent(CVec3Dfp32(c.m_AgentX, 0.0f, 0.0f));
		CAI_AgentInfo* pInfo = Spotted(pAgent);
		pInfo->m_SuspectedPos = c.m_Suspected;
		pInfo->m_Uncertainty = c.m_Radius;
		m_spAI->m_iAITick = 20;
		pInfo->OnRefresh();
		EXPECT_NEAR(pInfo->GetSuspectedPosUncertainty(), c.m_NewRadius, 1e-3f) << c.m_AgentX;
		const CVec3Dfp32 AgentPos = pAgent->m_LinkedPos.GetRow(3);
		if (c.m_bRedrawn)
		{
			EXPECT_LE(Dist(pInfo->m_SuspectedPos, AgentPos), c.m_NewRadius + 1e-3f) << c.m_AgentX;
			EXPECT_EQ(pInfo->m_SuspectedPos.z, AgentPos.z);
		}
		else
			EXPECT_EQ(pInfo->m_SuspectedPos, c.m_Suspected);
		pAgent->m_bAlive = false;
	}
}

TEST_F(AIAgentInfoWorld, TheSensesRefineAnUncertainPosition)
{
	CSenseCore* pCore = UseSenses();
	// (senses, AI_REASONING, radius before (-1 unknown), distance) -> radius after
	const struct
	{
		int m_Awareness, m_Sight, m_Hearing;
		int m_Reasoning;
		fp32 m_Radius, m_Distance;
		fp32 m_Min, m_Max;
	} lCases[] = {
		{3, 0, 0, 50, 100.0f, 300.0f, 0.0f, 0.0f},     // within the awareness range: exact
		{0, 2, 0, 50, 100.0f, 300.0f, 50.0f, 50.0f},   // detected: halved
		{0, 0, 1, 50, 100.0f, 300.0f, 75.0f, 75.0f},   // noticed: three quarters
		{0, 2, 0, 50, 200.0f, 60.0f, 120.0f, 120.0f},  // more than the distance: twice the distance
		{0, 0, 0, 0, 100.0f, 300.0f, 100.0f, 250.0f},  // nothing sensed: grows, by 150 at most
		{0, 2, 0, 0, -1.0f, 300.0f, 600.0f, 600.0f},   // unknown: drawn from the reasoning, then halved
		{0, 0, 0, 100, 100.0f, 300.0f, 0.0f, 0.0f},    // AI_REASONING 100 knows it exactly
	};
	for (const auto& c : lCases)
	{
		pCore->Senses(c.m_Awareness, c.m_Sight, c.m_Hearing);
		m_spAI->m_iReasoning = int8(c.m_Reasoning);
		S()->m_lBlockers.clear(); // the bodies of the earlier cases
		CTestAIChar* pAgent = Agent(CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
		const CVec3Dfp32 AgentPos = pAgent->m_LinkedPos.GetRow(3);
		CAI_AgentInfo* pInfo = Spotted(pAgent);
		pInfo->m_SuspectedPos = AgentPos + CVec3Dfp32(0.0f, 30.0f, 0.0f);
		pInfo->m_Uncertainty = (c.m_Radius < 0.0f) ? FLT_MAX : c.m_Radius;
		const CVec3Dfp32 Got = pInfo->GetSuspectedPosition();
		const fp32 r = pInfo->GetSuspectedPosUncertainty();
		EXPECT_GE(r, c.m_Min - 1e-3f) << c.m_Sight << c.m_Hearing << " " << c.m_Reasoning << " " << c.m_Radius;
		EXPECT_LE(r, c.m_Max + 1e-3f) << c.m_Sight << c.m_Hearing << " " << c.m_Reasoning << " " << c.m_Radius;
		if (c.m_Max == 0.0f)
			EXPECT_EQ(Got, AgentPos);
		else if (c.m_Radius > 0.0f)
		{
			// Scaled: on the side of the old guess, within the new radius.
			EXPECT_EQ(Got, pInfo->m_SuspectedPos);
			EXPECT_NEAR(Got.x, AgentPos.x, 1e-3f);
			EXPECT_GE(Got.y, 0.0f);
			EXPECT_LE(Got.y, r + 1e-3f);
		}
		// Asked again within the period: the same answer.
		EXPECT_EQ(pInfo->GetSuspectedPosition(), Got);
		pAgent->m_bAlive = false;
	}
	// Nothing sensed, but a reasoning roll above 0 (AI_REASONING 99 with a draw below
	// 0.98): the same radius about a new point on the side of the old guess.
	pCore->Senses(0, 0, 0);
	m_spAI->m_iReasoning = 99;
	S()->m_lBlockers.clear();
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Spotted(pAgent);
	pInfo->m_SuspectedPos = pAgent->m_LinkedPos.GetRow(3) + CVec3Dfp32(0.0f, 30.0f, 0.0f);
	pInfo->m_Uncertainty = 100.0f;
	MRTC_SRand(2000);
	ASSERT_LT(fp32(MRTC_Rand()) / 32767.0f, 0.98f);
	MRTC_SRand(2000);
	const CVec3Dfp32 Got = pInfo->GetSuspectedPosition();
	EXPECT_EQ(pInfo->GetSuspectedPosUncertainty(), 100.0f);
	EXPECT_NEAR(Got.x, 300.0f, 1e-3f);
	EXPECT_GE(Got.y, 0.0f);
	EXPECT_LE(Got.y, 100.0f + 1e-3f);
}

TEST_F(AIAgentInfoWorld, GivenAndScaledSuspectedPositions)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Spotted(pAgent);
	pInfo->m_Relation = CAI_AgentInfo::RELATION_ENEMY;
	pInfo->m_Uncertainty = 100.0f;
	// A given position keeps the radius unless one is given.
	pInfo->SetSuspectedPosition(CVec3Dfp32(250.0f, 10.0f, 0.0f), -1.0f);
	EXPECT_EQ(pInfo->m_SuspectedPos, CVec3Dfp32(250.0f, 10.0f, 0.0f));
	EXPECT_EQ(pInfo->GetSuspectedPosUncertainty(), 100.0f);
	pInfo->SetSuspectedPosition(CVec3Dfp32(260.0f, 10.0f, 0.0f), 70.0f);
	EXPECT_EQ(pInfo->GetSuspectedPosUncertainty(), 70.0f);
	// Made exact from a radius above 64: the enemy is spotted.
	NewEventTick();
	pInfo->SetSuspectedPosition(CVec3Dfp32(300.0f, 0.0f, 0.0f), 0.0f);
	EXPECT_EQ(pInfo->GetSuspectedPosUncertainty(), 0.0f);
	EXPECT_TRUE(Raised(CAI_EventHandler::ON_ENEMY_SPOTTED));
	// Scaling by nothing makes the position exact at the agent.
	pInfo->m_Uncertainty = 40.0f;
	pInfo->m_SuspectedPos = CVec3Dfp32(280.0f, 0.0f, 0.0f);
	pInfo->ScaleUncertainty(0.0f);
	EXPECT_EQ(pInfo->GetSuspectedPosUncertainty(), 0.0f);
	EXPECT_EQ(pInfo->m_SuspectedPos, pAgent->m_LinkedPos.GetRow(3));
}

TEST_F(AIAgentInfoWorld, AnAttackerKnownRoughlyIsPlacedByTheReasoning)
{
	// AI_REASONING -> radius of 100 after the attack is seen
	const std::pair<int, fp32> lCases[] = {{0, 50.0f}, {127, 0.0f}};
	for (const auto& c : lCases)
	{
		CTestAIChar* pAgent = Agent(CVec3Dfp32(400.0f, 0.0f, 0.0f));
		m_spAI->m_iReasoning = int8(c.first);
		CAI_AgentInfo* pInfo = Spotted(pAgent);
		pInfo->m_Uncertainty = 100.0f;
		pInfo->m_SuspectedPos = CVec3Dfp32(400.0f, 50.0f, 0.0f);
		KB().m_LastDamageTick = 95;
		KB().m_iLastAttacker = int16(pAgent->m_iObject);
		EXPECT_TRUE(pInfo->IsAttacking());
		EXPECT_NEAR(pInfo->GetSuspectedPosUncertainty(), c.second, 1e-3f) << c.first;
		EXPECT_EQ(pInfo->m_Relation, CAI_AgentInfo::RELATION_ENEMY);
		pAgent->m_bAlive = false;
	}
}

// A spotted agent placed by a reasoning of 0: a radius of one to three times its
// distance, around its own position.
static void ExpectPlacedByNoReasoning(CAI_AgentInfo& _Info, CTestAIChar& _Agent, fp32 _Distance)
{
	const fp32 r = _Info.GetSuspectedPosUncertainty();
	EXPECT_GE(r, _Distance - 1e-2f);
	EXPECT_LE(r, 3.0f * _Distance + 1e-2f);
	EXPECT_LE((_Info.m_SuspectedPos - _Agent.m_LinkedPos.GetRow(3)).Length(), r + 1e-2f);
	EXPECT_EQ(_Info.m_Awareness, CAI_AgentInfo::AWARENESS_SPOT);
}

TEST_F(AIAgentInfoWorld, ASpottedAttackerWhosePositionWasNeverGuessedIsPlacedNearIt)
{
	// A record spotted at once (as a team's word or a spawn makes it) has no radius
	// yet; its attack places it by the reasoning, as an attacker not yet spotted is,
	// instead of halving a radius that is not known.
	m_spAI->m_iReasoning = 0; // a radius of one to three times the distance
	CTestAIChar* pAgent = Agent(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Spotted(pAgent);
	ASSERT_EQ(pInfo->GetSuspectedPosUncertainty(), FLT_MAX);
	KB().m_LastDamageTick = 95;
	KB().m_iLastAttacker = int16(pAgent->m_iObject);
	EXPECT_TRUE(pInfo->IsAttacking());
	ExpectPlacedByNoReasoning(*pInfo, *pAgent, 400.0f);
}

TEST_F(AIAgentInfoWorld, ADamagingAttackerWhosePositionWasNeverGuessedIsPlacedNearIt)
{
	// The same rule where the damage itself names the attacker.
	m_spAI->m_iReasoning = 0;
	CTestAIChar* pAgent = Agent(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Spotted(pAgent);
	ASSERT_EQ(pInfo->GetSuspectedPosUncertainty(), FLT_MAX);
	KB().OnTakeDamage(pAgent->m_iObject);
	pInfo = KB().GetAgentInfo(pAgent->m_iObject);
	ASSERT_TRUE(pInfo);
	ExpectPlacedByNoReasoning(*pInfo, *pAgent, 400.0f);
}

// ---------------------------------------------------------------------------------
// Line of fire, open sight and query masks
// ---------------------------------------------------------------------------------
TEST_F(AIAgentInfoWorld, LineOfFireAndOpenSight)
{
	// The suspected position is the agent's own: reasoned exactly and kept, the agent
	// being within the awareness range.
	m_spAI->m_iReasoning = 100;
	m_spAI->m_fAwarenessRange = 1000.0f;
	CTestAIChar* pAgent = Agent(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	CTestAIChar* pShield = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	// (what stands between) -> line of fire, open sight
	const struct
	{
		const char* m_pName;
		bool m_bWall, m_bShield;
		bool m_bFire, m_bOpen;
	} lCases[] = {
		{"nothing", false, false, true, true},
		{"a wall", true, false, false, false},
		{"another character", false, true, false, true}, // only world geometry blocks the open view
	};
	for (const auto& c : lCases)
	{
		S()->m_lBlockers.clear();
		Body(pAgent);
		if (c.m_bWall)
			Wall(150.0f);
		if (c.m_bShield)
			Body(pShield);
		CAI_AgentInfo* pInfo = Spotted(pAgent);
		EXPECT_EQ(pInfo->HasLineOfFire(), c.m_bFire) << c.m_pName;
		EXPECT_EQ(pInfo->CanSeeOpen(), c.m_bOpen) << c.m_pName;
		// Cached for their periods.
		S()->m_lBlockers.clear();
		EXPECT_EQ(pInfo->HasLineOfFire(), c.m_bFire) << c.m_pName;
		EXPECT_EQ(pInfo->CanSeeOpen(), c.m_bOpen) << c.m_pName;
	}
}

TEST_F(AIAgentInfoWorld, AQueryMaskStopsAtItsFirstFailingQuestion)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	Wall(100.0f);
	m_spAI->m_iReasoning = 100; // the suspected position stays behind the wall
	// Each question alone fails for an agent behind a wall that does nothing.
	for (int q : {int(CAI_AgentInfo::ISTARGETINGME), int(CAI_AgentInfo::ISAIMINGATME), int(CAI_AgentInfo::HASLINEOFFIRE),
			 int(CAI_AgentInfo::CANSEEOPEN), int(CAI_AgentInfo::ISSWINGINGATME)})
	{
		CAI_AgentInfo* pInfo = Spotted(pAgent);
		pInfo->m_Relation = CAI_AgentInfo::RELATION_ENEMY;
		EXPECT_FALSE(pInfo->MatchesQueries(q)) << q;
		EXPECT_NE(pInfo->m_Evaluated & q, 0) << q;
	}
	// Targeting is asked before sight; a failing target question leaves sight unasked.
	CAI_AgentInfo* pInfo = Spotted(pAgent);
	EXPECT_FALSE(pInfo->MatchesQueries(CAI_AgentInfo::ISTARGETINGME | CAI_AgentInfo::CANSEE));
	EXPECT_EQ(pInfo->m_Evaluated & CAI_AgentInfo::CANSEE, 0);
	// Awareness bounds of the criteria.
	pInfo = Fresh(pAgent->m_iObject);
	pInfo->m_Awareness = CAI_AgentInfo::AWARENESS_NOTICE;
	pInfo->m_Evaluated = CAI_AgentInfo::AWARENESS_EVALUATED;
	CAI_AgentCriteria Criteria;
	Criteria.SetAwareness(CAI_AgentInfo::AWARENESS_DETECT, -1);
	EXPECT_FALSE(pInfo->Matches(Criteria));
	Criteria.SetAwareness(-1, CAI_AgentInfo::AWARENESS_NOTICE);
	EXPECT_TRUE(pInfo->Matches(Criteria));
}
