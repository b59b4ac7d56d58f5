// Survive and Explore on the real AI core, continued: the fight handed to the
// personality, the threat alert, a walk that cannot reach its destination, the friend
// search past other records, the activity token an explorer walks with, the friend it
// follows and leaves, its speed at low alertness and the threat it faces.
#include "AIBehaviourSupport.h"

#include "WObj_AI/AI_Behaviour_Support.h"
#include "WObj_AI/AI_WorldContext.h"

#include "MMisc.h"

using namespace NAIBehaviourTest;

namespace
{
class AIBehaviourRoam : public AIBehaviourWorld
{
public:
	// A friend with a core of its own, of rank _Rank, _Distance along +x.
	CBehaviourChar* Chief(fp32 _Distance, int _Rank, spCAI_Core& _spCore)
	{
		CBehaviourChar* p = Agent(Own() + CVec3Dfp32(_Distance, 0.0f, 0.0f));
		p->m_bBot = true;
		_spCore = MakeCore(p);
		_spCore->m_spBehaviour = new CTestBehaviour(_spCore, CAI_Behaviour::SURVIVE);
		_spCore->m_iRank = _Rank;
		Know(p, CAI_AgentInfo::RELATION_FRIENDLY);
		return p;
	}
};
} // namespace

TEST_F(AIBehaviourRoam, AFightDropsTheWalkOfSurviveAndExplore)
{
	for (int Type : {CAI_Behaviour::SURVIVE, CAI_Behaviour::EXPLORE})
	{
		TPtr<CAI_Behaviour_Survive> sp = (Type == CAI_Behaviour::SURVIVE)
			? new CAI_Behaviour_Survive(m_spAI)
			: new CAI_Behaviour_Explore(m_spAI, 0.0f, At(30, 30), -1);
		m_spAI->m_spBehaviour = sp.Get();
		sp->m_Destination = At(30, 30);
		sp->m_Speed = 50.0f;
		CBehaviourChar* pFoe = Agent(Own() + CVec3Dfp32(0.0f, 150.0f, 0.0f), 0.75f);
		Know(pFoe, CAI_AgentInfo::RELATION_ENEMY);
		Act();
		ASSERT_TRUE(sp->GetSubBehaviour()) << Type;
		EXPECT_EQ(sp->GetSubBehaviour()->GetType(), CAI_Behaviour::ENGAGE) << Type;
		EXPECT_TRUE(IsNoPos(sp->m_Destination)) << Type;
		EXPECT_EQ(sp->m_Speed, 0.0f) << Type;
		pFoe->m_bAlive = false;
		m_spAI->m_KB.GetAgentInfo(pFoe->m_iObject)->m_Awareness = 0;
	}
}

TEST_F(AIBehaviourRoam, AThreatAlertTakesTheTickAndKeepsTheWalk)
{
	for (int Type : {CAI_Behaviour::SURVIVE, CAI_Behaviour::EXPLORE})
	{
		TPtr<CAI_Behaviour_Survive> sp = (Type == CAI_Behaviour::SURVIVE)
			? new CAI_Behaviour_Survive(m_spAI)
			: new CAI_Behaviour_Explore(m_spAI, 0.0f, NOPOS, -1);
		m_spAI->m_spBehaviour = sp.Get();
		sp->m_Destination = At(30, 30);
		sp->m_Speed = 50.0f;
		Alert(At(20, 40));
		Core()->m_lMoves.clear();
		Act();
		// The core went to look into it; the roaming walk waits meanwhile.
		ASSERT_TRUE(sp->GetSubBehaviour()) << Type;
		EXPECT_EQ(sp->GetSubBehaviour()->GetType(), CAI_Behaviour::EXPLORE) << Type;
		EXPECT_EQ(sp->m_Destination, At(30, 30)) << Type;
		for (const auto& m : Core()->m_lMoves)
			EXPECT_NE(m.m_Dest, At(30, 30)) << Type;
		m_spAI->m_bThreatKnown = 0;
		m_spAI->m_bInvestigating = 0;
	}
}

TEST_F(AIBehaviourRoam, AWalkThatCannotGetThereFindsANewDestination)
{
	// A place off the navigation cannot be reached: once the search gives up (or gives
	// a part of the way), a new destination within 200 (+ 48) units is found and a new
	// speed of up to 1.5 times the run speed, plus 2.
	TPtr<CAI_Behaviour_Survive> sp = new CAI_Behaviour_Survive(m_spAI);
	m_spAI->m_spBehaviour = sp.Get();
	m_pChar->Place(At(100, 20), 0.0f);
	const CVec3Dfp32 Away = CVec3Dfp32(-5000.0f, 20.0f, 0.0f);
	sp->m_Destination = Away;
	sp->m_Speed = 50.0f;
	MRTC_SRand(3);
	bool bChanged = false;
	for (int i = 0; i < 60 && !bChanged; i++)
	{
		NextAITick(1001 + i % 9); // no 10th, 50th or 100th tick
		Act();
		NextTick();
		bChanged = !(sp->m_Destination == Away);
	}
	ASSERT_TRUE(bChanged);
	if (!IsNoPos(sp->m_Destination))
	{
		EXPECT_LE(CAI_Core::Distance2D(sp->m_Destination, Own()), 200.0f + 48.0f);
	}
	EXPECT_GE(sp->m_Speed, 2.0f);
	EXPECT_LE(sp->m_Speed, 302.0f);
	EXPECT_NE(sp->m_Speed, 50.0f);
}

TEST_F(AIBehaviourRoam, TheFriendSearchPassesOverOtherRecords)
{
	CAI_Behaviour_Survive Survive(m_spAI);
	// Only a neutral and an enemy known: no friend's place, the usual search instead.
	CBehaviourChar* pNeutral = Agent(At(30, 20));
	Know(pNeutral, 3);
	CBehaviourChar* pFoe = Agent(At(40, 40));
	Know(pFoe, CAI_AgentInfo::RELATION_ENEMY);
	const CVec3Dfp32 lOthers[] = {m_spAI->m_Pathfinder.GetPathPosition_2(pNeutral, false),
		m_spAI->m_Pathfinder.GetPathPosition_2(pFoe, false)};
	for (uint32 Seed = 1; Seed <= 10; Seed++)
	{
		MRTC_SRand(Seed * 7919u);
		const CVec3Dfp32 p = Survive.FindDestination(200.0f, 0.0f, 1.0f);
		for (const CVec3Dfp32& q : lOthers)
			EXPECT_GT(p.DistanceSqr(q), 1.0f) << Seed;
	}
	// A friend among them is found from whichever record the walk starts at.
	CBehaviourChar* pFriend = Agent(At(20, 40));
	Know(pFriend, CAI_AgentInfo::RELATION_FRIENDLY);
	const CVec3Dfp32 FriendPos = m_spAI->m_Pathfinder.GetPathPosition_2(pFriend, false);
	for (uint32 Seed = 1; Seed <= 10; Seed++)
	{
		MRTC_SRand(Seed * 7919u);
		EXPECT_LT(Survive.FindDestination(200.0f, 0.0f, 1.0f).DistanceSqr(FriendPos), 1.0f) << Seed;
	}
	// Without a block navigation there is no walkable place at all.
	m_spAI->m_Pathfinder.m_pBlockNav = nullptr;
	EXPECT_TRUE(IsNoPos(Survive.FindDestination(200.0f, 0.0f, 0.0f)));
}

TEST_F(AIBehaviourRoam, AnExplorerWalksOnlyWithAnActivityToken)
{
	CAI_WorldContext* pContext = m_spAI->GetWorldContext();
	ASSERT_TRUE(pContext);
	const CVec3Dfp32 Dest = At(40, 20);
	for (int nTokens : {0, 1})
	{
		pContext->m_lActivityPools[CAI_WorldContext::POOL_A].Init(nTokens, 0);
		TPtr<CAI_Behaviour_Explore> sp = new CAI_Behaviour_Explore(m_spAI, 0.0f, Dest, -1);
		m_spAI->m_spBehaviour = sp.Get();
		ASSERT_EQ(sp->m_Destination, Dest);
		ASSERT_GT(sp->m_Speed, 0.0f);
		Core()->m_lMoves.clear();
		NextAITick(1003);
		Act();
		NextTick();
		if (nTokens == 0)
		{
			EXPECT_TRUE(Core()->m_lMoves.empty());
			EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.LengthSqr(), 0.0f);
		}
		else
		{
			ASSERT_EQ(Core()->m_lMoves.size(), 1u);
			EXPECT_EQ(Core()->m_lMoves[0].m_Dest, Dest);
			EXPECT_EQ(Core()->m_lMoves[0].m_Speed, sp->m_Speed);
		}
	}
}

TEST_F(AIBehaviourRoam, AnExplorerFollowsAFriendAndLeavesItNowAndThen)
{
	spCAI_Core spChief;
	CBehaviourChar* pChief = Chief(80.0f, 4, spChief);
	m_spAI->m_iRank = 1;
	// No destination, a friend chance of 1: on the 100th tick it joins the friend.
	TPtr<CAI_Behaviour_Explore> sp = new CAI_Behaviour_Explore(m_spAI, 1.0f, NOPOS, -1);
	m_spAI->m_spBehaviour = sp.Get();
	NextAITick(99);
	Act();
	EXPECT_EQ(sp->GetSubBehaviour(), nullptr);
	Act();
	ASSERT_TRUE(sp->GetSubBehaviour());
	EXPECT_EQ(sp->GetSubBehaviour()->GetType(), CAI_Behaviour::FOLLOW);
	EXPECT_EQ(As<CAI_Behaviour_Follow>(sp->GetSubBehaviour())->m_iLeader, int(pChief->m_iObject));

	// A followed friend is left on a 100th tick one time in a hundred; other
	// sub-behaviours, and other ticks, are kept.
	for (int SubType : {CAI_Behaviour::FOLLOW, CAI_Behaviour::HOLD})
	{
		int nDropped = 0, nRuns = 0;
		for (uint32 k = 0; k < 400; k++)
		{
			TPtr<CTestBehaviour> spSub = new CTestBehaviour(m_spAI, SubType);
			sp->m_spSubBehaviour = spSub.Get();
			NextAITick((k % 4 == 0) ? 100 * int(k + 1) + 7 : 100 * int(k + 1));
			MRTC_SRand(k * 104729u + 1u);
			Act();
			const bool bDropped = sp->GetSubBehaviour() != spSub.Get();
			if (k % 4 == 0 || SubType != CAI_Behaviour::FOLLOW)
				EXPECT_FALSE(bDropped) << SubType << " " << k;
			else
			{
				nRuns++;
				nDropped += bDropped ? 1 : 0;
			}
			EXPECT_EQ(spSub->m_nTicks, bDropped ? 0 : 1);
		}
		if (SubType == CAI_Behaviour::FOLLOW)
		{
			EXPECT_GE(nDropped, 1);
			EXPECT_LE(nDropped, 12) << nRuns;
		}
	}
	// An ended sub-behaviour is reset and let go.
	TPtr<CTestBehaviour> spEnded = new CTestBehaviour(m_spAI, CAI_Behaviour::FOLLOW);
	spEnded->m_bValid = false;
	sp->m_spSubBehaviour = spEnded.Get();
	NextAITick(1003);
	Act();
	EXPECT_EQ(spEnded->m_nResets, 1);
	EXPECT_NE(sp->GetSubBehaviour(), spEnded.Get());
}

TEST_F(AIBehaviourRoam, AnExplorersSpeedByAlertness)
{
	// Below watchful a new explorer runs at the larger of its run and idle speeds, and
	// one given a new centre at the idle speed; watchful or above at the run speed.
	const struct
	{
		int m_Alertness;
		fp32 m_IdleSpeed;
		fp32 m_Made, m_Moved;
	} lCases[] = {
		{CAI_KnowledgeBase::ALERTNESS_IDLE, 50.0f, 200.0f, 50.0f},
		{CAI_KnowledgeBase::ALERTNESS_IDLE, 300.0f, 300.0f, 300.0f},
		{CAI_KnowledgeBase::ALERTNESS_WATCHFUL, 50.0f, 200.0f, 200.0f},
	};
	for (const auto& c : lCases)
	{
		m_spAI->m_KB.SetAlertness(c.m_Alertness, true);
		m_spAI->m_fIdleSpeed = c.m_IdleSpeed;
		CAI_Behaviour_Explore Explore(m_spAI, 0.0f, At(30, 30), -1);
		EXPECT_EQ(Explore.m_Speed, c.m_Made) << c.m_Alertness << " " << c.m_IdleSpeed;
		Explore.SetParameters(5, 0, At(30, 40), NOPOS);
		EXPECT_EQ(Explore.m_Speed, c.m_Moved) << c.m_Alertness << " " << c.m_IdleSpeed;
		EXPECT_EQ(Explore.GetPriority(), 5);
		EXPECT_EQ(Explore.m_Destination.y, At(30, 40).y);
	}
}

TEST_F(AIBehaviourRoam, AnExplorerWithoutADestinationFacesTheThreat)
{
	TPtr<CAI_Behaviour_Explore> sp = new CAI_Behaviour_Explore(m_spAI, 0.0f, NOPOS, -1);
	m_spAI->m_spBehaviour = sp.Get();
	// A threat already looked into: the alert leaves the tick to the explorer.
	m_spAI->m_bThreatKnown = 1;
	m_spAI->m_bInvestigating = 1;
	m_spAI->m_ThreatPos = Own() + CVec3Dfp32(0.0f, 100.0f, 0.0f);
	m_spAI->m_fDefaultHeading = 0.5f;
	NextAITick(1003);
	Act();
	EXPECT_FALSE(sp->GetSubBehaviour());
	EXPECT_NEAR(m_spAI->m_fDefaultHeading, CAI_Core::HeadingToPosition(Own(), m_spAI->m_ThreatPos, 1.0f), 1e-4f);
	EXPECT_NE(m_spAI->m_fDefaultHeading, 0.5f);
}
