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

// ---------------------------------------------------------------------------------
// A fresh record, the limits of a low alertness and the surprise of a rise
// ---------------------------------------------------------------------------------
TEST_F(AIAgentInfoWorld, AFreshRecordKnowsNothingAndAsksEveryQuestion)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	const auto ExpectFresh = [&](const CAI_AgentInfo& _Info, const char* _pWhen) {
		EXPECT_EQ(_Info.m_iObject, int(pAgent->m_iObject)) << _pWhen;
		EXPECT_EQ(_Info.m_Evaluated, 0) << _pWhen;
		EXPECT_EQ(_Info.m_Cached, 0) << _pWhen;
		EXPECT_EQ(_Info.m_Awareness, -1) << _pWhen;
		EXPECT_EQ(_Info.m_PendingAwareness, -1) << _pWhen;
		EXPECT_EQ(_Info.m_AwarenessTick, -1) << _pWhen;
		EXPECT_EQ(_Info.m_AwarenessOfMe, -1) << _pWhen;
		EXPECT_EQ(_Info.m_bSurprised, 0) << _pWhen;
		EXPECT_EQ(_Info.m_Relation, -1) << _pWhen;
		EXPECT_EQ(_Info.m_SuspectedPos, CVec3Dfp32(0.0f, 0.0f, 0.0f)) << _pWhen;
		EXPECT_EQ(_Info.m_Uncertainty, FLT_MAX) << _pWhen;
		EXPECT_EQ(_Info.m_RelativeHeading, 0.0f) << _pWhen;
		EXPECT_EQ(_Info.m_LoudestNoise, 0.0f) << _pWhen;
	};
	CAI_AgentInfo Info(pAgent->m_iObject, &KB());
	ExpectFresh(Info, "constructed");
	// Nothing is taken from a cache: the agent in the open is seen at the first question.
	EXPECT_TRUE(Info.CanSee());
	// A record in use made fresh again.
	Info.m_Awareness = CAI_AgentInfo::AWARENESS_SPOT;
	Info.m_PendingAwareness = CAI_AgentInfo::AWARENESS_SPOT;
	Info.m_AwarenessTick = 50;
	Info.m_AwarenessOfMe = 2;
	Info.m_bSurprised = 1;
	Info.m_Relation = CAI_AgentInfo::RELATION_ENEMY;
	Info.m_SuspectedPos = CVec3Dfp32(5.0f, 6.0f, 7.0f);
	Info.m_Uncertainty = 30.0f;
	Info.m_RelativeHeading = 0.25f;
	Info.m_LoudestNoise = 8.0f;
	Info.Init(pAgent->m_iObject);
	ExpectFresh(Info, "made fresh");
}

TEST_F(AIAgentInfoWorld, LowAlertnessHoldsBackTheLevelBeyondItsRange)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	// (alertness, alertness range, awareness, level) -> level allowed
	const int lCases[][5] = {
		{CAI_KnowledgeBase::ALERTNESS_OBLIVIOUS, 1000, 0, 3, 0},
		{CAI_KnowledgeBase::ALERTNESS_SLEEPING, 1000, 0, 3, 1},
		{CAI_KnowledgeBase::ALERTNESS_SLEEPING, 1000, 0, 0, 0},
		{CAI_KnowledgeBase::ALERTNESS_DROWSY, 100, 0, 2, 1}, // beyond: one above the awareness
		{CAI_KnowledgeBase::ALERTNESS_DROWSY, 100, 0, 1, 1},
		{CAI_KnowledgeBase::ALERTNESS_DROWSY, 300, 0, 3, 3}, // within the range
		{CAI_KnowledgeBase::ALERTNESS_IDLE, 100, 0, 2, 2},   // idle holds back only a spotting
		{CAI_KnowledgeBase::ALERTNESS_IDLE, 100, 0, 3, 1},
		{CAI_KnowledgeBase::ALERTNESS_IDLE, 100, 1, 3, 2},
		{CAI_KnowledgeBase::ALERTNESS_IDLE, 300, 0, 3, 3},
		{CAI_KnowledgeBase::ALERTNESS_WATCHFUL, 100, 0, 3, 3},
	};
	for (const auto& c : lCases)
	{
		KB().SetAlertness(c[0], true);
		KB().SetAlertnessRange(fp32(c[1]));
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		pInfo->m_Awareness = int8(c[2]);
		EXPECT_EQ(pInfo->LimitAwareness(c[3]), c[4]) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
	}
}

TEST_F(AIAgentInfoWorld, ARiseIsASurpriseOnlyWithAReactionDelay)
{
	m_spAI->m_iReaction = 5;
	CTestAIChar* pAgent = Agent(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	// (alertness, level) -> surprised (drowsy reacts late to any level, idle above NOTICE)
	const int lCases[][3] = {
		{CAI_KnowledgeBase::ALERTNESS_DROWSY, 1, 1},
		{CAI_KnowledgeBase::ALERTNESS_IDLE, 1, 0},
		{CAI_KnowledgeBase::ALERTNESS_IDLE, 2, 1},
		{CAI_KnowledgeBase::ALERTNESS_WATCHFUL, 3, 0},
	};
	for (const auto& c : lCases)
	{
		KB().SetAlertness(c[0], true);
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		pInfo->m_Awareness = 0;
		pInfo->m_PendingAwareness = -1;
		pInfo->SetAwareness(c[1]);
		EXPECT_EQ(pInfo->m_PendingAwareness, c[1]) << c[0] << " " << c[1];
		EXPECT_EQ(pInfo->m_AwarenessTick, 105) << c[0] << " " << c[1];
		EXPECT_EQ(pInfo->m_bSurprised, c[2]) << c[0] << " " << c[1];
	}
}

TEST_F(AIAgentInfoWorld, EachNewLevelIsSaidAsItTakesEffect)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(600.0f, 0.0f, 0.0f));
	m_spAI->m_bDebugText = 1;
	const std::string Prefix = std::string(m_spAI->GetDebugName(m_pChar->m_iObject).Str()) + " says: ";
	const std::pair<int, const char*> lCases[] = {{1, "NOTICE"}, {2, "DETECT"}, {3, "SPOT"}};
	for (const auto& c : lCases)
	{
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		pInfo->m_Awareness = 0;
		pInfo->m_PendingAwareness = int8(c.first);
		pInfo->m_AwarenessTick = 100;
		pInfo->m_Relation = CAI_AgentInfo::RELATION_NEUTRAL;
		pInfo->m_Evaluated = CAI_AgentInfo::RELATION_EVALUATED;
		const std::vector<std::string> lLines = ConsoleOf([&] { pInfo->OnRefresh(); });
		EXPECT_EQ(pInfo->m_Awareness, c.first);
		EXPECT_NE(std::find(lLines.begin(), lLines.end(), Prefix + c.second), lLines.end()) << c.second;
	}
}

TEST_F(AIAgentInfoWorld, TheLoudestNoiseIsForgottenOnAITicksEndingInOne)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(600.0f, 0.0f, 0.0f));
	// AI tick -> loudest noise kept after the refresh
	const std::pair<int, fp32> lCases[] = {{11, 0.0f}, {12, 8.0f}, {10, 8.0f}, {31, 0.0f}};
	for (const auto& c : lCases)
	{
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		pInfo->m_Awareness = 0;
		pInfo->m_LoudestNoise = 8.0f;
		m_spAI->m_iAITick = c.first;
		pInfo->OnRefresh();
		EXPECT_EQ(pInfo->m_LoudestNoise, c.second) << c.first;
	}
}

// ---------------------------------------------------------------------------------
// Odd places: the AI away from the origin, a guess on the agent, a core without character
// ---------------------------------------------------------------------------------
TEST_F(AIAgentInfoWorld, APlayersAwarenessOfMeIsMeasuredFromWhereIStand)
{
	m_pChar->Place(CVec3Dfp32(400.0f, 0.0f, 0.0f), 0.0f);
	// Both at some distance from the origin: 90 units apart, the player looking away.
	CTestAIChar* pPlayer = Agent(CVec3Dfp32(490.0f, 0.0f, 0.0f), 0.0f);
	S()->m_liPlayerObjects = {int(pPlayer->m_iObject)};
	CAI_AgentInfo* pInfo = Fresh(pPlayer->m_iObject);
	pInfo->m_AwarenessOfMe = -1;
	EXPECT_EQ(pInfo->GetAwarenessOfMe(), 3);
}

TEST_F(AIAgentInfoWorld, AGuessOnTheAgentItselfIsRedrawnAlongX)
{
	// The old guess gives no direction from the agent: the new one lies along +x,
	// within the scaled radius.
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 20.0f, 0.0f));
	const CVec3Dfp32 AgentPos = pAgent->m_LinkedPos.GetRow(3);
	MRTC_SRand(7);
	for (int i = 0; i < 12; i++)
	{
		CAI_AgentInfo* pInfo = Spotted(pAgent);
		pInfo->m_SuspectedPos = AgentPos;
		pInfo->m_Uncertainty = 100.0f;
		pInfo->ScaleUncertainty(0.5f);
		EXPECT_EQ(pInfo->GetSuspectedPosUncertainty(), 50.0f);
		EXPECT_EQ(pInfo->m_SuspectedPos.y, AgentPos.y) << i;
		EXPECT_EQ(pInfo->m_SuspectedPos.z, AgentPos.z) << i;
		EXPECT_GE(pInfo->m_SuspectedPos.x, AgentPos.x) << i;
		EXPECT_LE(pInfo->m_SuspectedPos.x, AgentPos.x + 50.0f + 1e-3f) << i;
	}
}

TEST_F(AIAgentInfoWorld, ACoreWithoutACharacterAnswersNeutrally)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(30.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Spotted(pAgent);
	pInfo->m_Relation = CAI_AgentInfo::RELATION_ENEMY;
	pInfo->m_AwarenessOfMe = -1;
	CWObject_Interface_AI* pChar = m_spAI->m_pCharacter;
	m_spAI->m_pCharacter = nullptr;
	EXPECT_EQ(pInfo->GetCurAwareness(), -1);
	EXPECT_EQ(pInfo->GetCurRelation(), -1);
	EXPECT_EQ(pInfo->GetAwarenessOfMe(), -1);
	EXPECT_EQ(pInfo->GetRelativeHeading(), 0.0f);
	EXPECT_TRUE(IsNoPos(pInfo->GetSuspectedPosition()));
	EXPECT_FALSE(pInfo->CanSee());
	EXPECT_FALSE(pInfo->CanSeeOpen());
	EXPECT_FALSE(pInfo->IsNear());
	EXPECT_FALSE(pInfo->IsTargetingMe());
	EXPECT_FALSE(pInfo->HasLineOfFire());
	EXPECT_FALSE(pInfo->IsAttacking());
	EXPECT_FALSE(pInfo->IsSwingingAtMe());
	EXPECT_FALSE(pInfo->IsAimingAtMe());
	EXPECT_FALSE(pInfo->IsThreatening());
	// Nothing was asked, so nothing is cached, and the guess is left as it was.
	EXPECT_EQ(pInfo->m_Evaluated, 0);
	pInfo->m_SuspectedPos = CVec3Dfp32(20.0f, 10.0f, 0.0f);
	pInfo->m_Uncertainty = 40.0f;
	for (fp32 f : {0.0f, 0.5f})
	{
		pInfo->SetUncertainty(f);
		EXPECT_EQ(pInfo->m_Uncertainty, 40.0f) << f;
		EXPECT_EQ(pInfo->m_SuspectedPos, CVec3Dfp32(20.0f, 10.0f, 0.0f)) << f;
	}
	m_spAI->m_pCharacter = pChar;
}

TEST_F(AIAgentInfoWorld, TheGuessAboutAnAgentThatIsGoneStays)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Spotted(pAgent);
	pInfo->m_Relation = CAI_AgentInfo::RELATION_ENEMY;
	pInfo->m_SuspectedPos = CVec3Dfp32(280.0f, 10.0f, 0.0f);
	pInfo->m_Uncertainty = 100.0f;
	// Another object takes the agent's index.
	S()->ReuseIndex(pAgent->m_iObject, new CTestAIChar);
	ASSERT_EQ(pInfo->GetAgent(), nullptr);
	NewEventTick();
	for (fp32 f : {0.0f, 0.5f})
	{
		pInfo->SetUncertainty(f);
		EXPECT_EQ(pInfo->m_Uncertainty, 100.0f) << f;
		EXPECT_EQ(pInfo->m_SuspectedPos, CVec3Dfp32(280.0f, 10.0f, 0.0f)) << f;
	}
	EXPECT_FALSE(Raised(CAI_EventHandler::ON_ENEMY_SPOTTED));
}

TEST_F(AIAgentInfoWorld, WithoutSecurityAnOffenceChangesNoRelation)
{
	m_spAI->m_iSecurity = -1;
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	pAgent->m_Offence = 30;
	TeamWith(2, pAgent->m_iObject);
	CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
	pInfo->m_Awareness = 3;
	pInfo->m_Relation = 3;
	EXPECT_EQ(pInfo->GetCurRelation(), 3);
}

TEST_F(AIAgentInfoWorld, ARelationRaisesItsEventOnlyWhenItRisesInSight)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	// (old relation, new relation, awareness) -> event raised (-1 none)
	const int lCases[][4] = {
		{6, 7, 3, CAI_EventHandler::ON_ENEMY_SPOTTED}, {3, 7, 3, CAI_EventHandler::ON_ENEMY_SPOTTED},
		{6, 7, 2, -1}, {7, 7, 3, -1},
		{3, 5, 3, CAI_EventHandler::ON_SPOT_HOSTILE}, {3, 4, 3, CAI_EventHandler::ON_SPOT_HOSTILE},
		{3, 5, 2, -1}, {6, 5, 3, -1}, {5, 5, 3, -1}, {2, 3, 3, -1}, {0, 1, 3, -1},
	};
	for (const auto& c : lCases)
	{
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		pInfo->m_Relation = int8(c[0]);
		pInfo->m_Awareness = int8(c[2]);
		NewEventTick();
		pInfo->SetRelation(c[1]);
		EXPECT_EQ(pInfo->m_Relation, c[1]);
		for (int e : {int(CAI_EventHandler::ON_ENEMY_SPOTTED), int(CAI_EventHandler::ON_SPOT_HOSTILE)})
			EXPECT_EQ(Raised(e), e == c[3]) << c[0] << " -> " << c[1] << " aware " << c[2] << " event " << e;
	}
}

// ---------------------------------------------------------------------------------
// The reasoning's guesses
// ---------------------------------------------------------------------------------
TEST_F(AIAgentInfoWorld, AKeenReasoningPlacesAnUnknownAgentExactlyUntilItIsLostFromSight)
{
	// AI_REASONING 99: the roll (148.5 less up to 100) is above 50 for draws below 0.98,
	// so the first guess is exact; unsensed and out of sight behind a wall, the exact
	// position then gives way to a radius of a fifth of the distance.
	CSenseCore* pCore = UseSenses();
	pCore->Senses(0, 0, 0);
	m_spAI->m_iReasoning = 99;
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	Wall(150.0f);
	CAI_AgentInfo* pInfo = Spotted(pAgent);
	ASSERT_EQ(pInfo->GetSuspectedPosUncertainty(), FLT_MAX);
	MRTC_SRand(2000);
	ASSERT_LT(fp32(MRTC_Rand()) / 32767.0f, 0.98f);
	MRTC_SRand(2000);
	pInfo->GetSuspectedPosition();
	EXPECT_NEAR(pInfo->GetSuspectedPosUncertainty(), 60.0f, 1e-3f);
	EXPECT_LE(Dist(pInfo->m_SuspectedPos, pAgent->m_LinkedPos.GetRow(3)), 60.0f + 1e-3f);
}

TEST_F(AIAgentInfoWorld, AnUnsensedAgentsRadiusGrowsByTheReasoningsShortfall)
{
	// Nothing sensed, AI_REASONING 50: a roll c = 50 - 100 u above 0 keeps the radius;
	// otherwise the radius grows by the factor 1 - 0.04 c, by 150 units at most.
	CSenseCore* pCore = UseSenses();
	pCore->Senses(0, 0, 0);
	m_spAI->m_iReasoning = 50;
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	int nKept = 0, nGrown = 0;
	for (uint32 i = 1; i <= 16; i++)
	{
		const uint32 Seed = i * 7919u;
		MRTC_SRand(Seed);
		const int c = int(std::trunc(50.0 - 100.0 * fp64(fp32(MRTC_Rand()) / 32767.0f)));
		const fp32 Expected = (c > 0) ? 100.0f : std::min(100.0f * (1.0f - 0.04f * fp32(c)), 250.0f);
		(c > 0 ? nKept : nGrown)++;
		CAI_AgentInfo* pInfo = Spotted(pAgent);
		pInfo->m_SuspectedPos = pAgent->m_LinkedPos.GetRow(3) + CVec3Dfp32(0.0f, 30.0f, 0.0f);
		pInfo->m_Uncertainty = 100.0f;
		MRTC_SRand(Seed);
		pInfo->GetSuspectedPosition();
		EXPECT_NEAR(pInfo->GetSuspectedPosUncertainty(), Expected, 1e-2f) << Seed << " roll " << c;
	}
	ASSERT_GT(nKept, 0);
	ASSERT_GT(nGrown, 0);
}

TEST_F(AIAgentInfoWorld, NewGuessesFallOnEverySideOfTheAgent)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	const CVec3Dfp32 AgentPos = pAgent->m_LinkedPos.GetRow(3);
	CAI_AgentInfo* pInfo = Spotted(pAgent);
	bool lSides[4] = {false, false, false, false}; // -x, +x, -y, +y
	MRTC_SRand(11);
	for (int i = 0; i < 40; i++)
	{
		pInfo->SetUncertainty(0.5f); // a radius of 150
		const CVec3Dfp32 d = pInfo->m_SuspectedPos - AgentPos;
		EXPECT_NEAR(pInfo->GetSuspectedPosUncertainty(), 150.0f, 1e-3f);
		EXPECT_LE(d.Length(), 150.0f + 1e-3f);
		EXPECT_EQ(d.z, 0.0f);
		lSides[0] = lSides[0] || d.x < -1.0f;
		lSides[1] = lSides[1] || d.x > 1.0f;
		lSides[2] = lSides[2] || d.y < -1.0f;
		lSides[3] = lSides[3] || d.y > 1.0f;
	}
	for (int s = 0; s < 4; s++)
		EXPECT_TRUE(lSides[s]) << s;
}
