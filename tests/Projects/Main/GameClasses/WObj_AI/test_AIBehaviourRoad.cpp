// The behaviours on the real AI core: the road from the template keys and impulses to
// the behaviour, the base's delegation to sub-behaviours, the debug strings and path
// priorities, Survive and Explore, Follow and Guard.
#include "AIBehaviourSupport.h"

#include <cmath>

using namespace NAIBehaviourTest;

namespace
{
class AIBehaviourRoad : public AIBehaviourWorld
{
public:
	// The behaviour the template keys give.
	void FromKeys(const std::vector<std::pair<std::string, std::string>>& _lKeys)
	{
		m_spAI->m_lBehaviourParams.Clear();
		for (const auto& k : _lKeys)
			ASSERT_TRUE(m_spAI->OnEvalKey(Key(k.first, k.second))) << k.first;
		m_spAI->SetBehaviourFromKeys();
	}
	bool Contains(const CStr& _Text, const char* _pPart) { return std::string(_Text.Str()).find(_pPart) != std::string::npos; }
};
} // namespace

// ---------------------------------------------------------------------------------
// The road through the core
// ---------------------------------------------------------------------------------
TEST_F(AIBehaviourRoad, HoldFromTheTemplateKeys)
{
	FromKeys({{"AI_BEHAVIOUR", "HOLD"}, {"AI_POSITION", "$this:64:512"}});
	CAI_Behaviour_Hold* pHold = As<CAI_Behaviour_Hold>();
	ASSERT_TRUE(pHold);
	EXPECT_EQ(pHold->GetType(), CAI_Behaviour::HOLD);
	EXPECT_EQ(pHold->m_SqrHesitance, 64.0f * 64.0f);
	EXPECT_EQ(pHold->m_SqrMaxDistance, 512.0f * 512.0f);
	// The own cell is walkable: the hold position is where the AI stands.
	EXPECT_EQ(pHold->m_HoldPos.x, At(20, 20).x);
	EXPECT_EQ(pHold->m_HoldPos.y, At(20, 20).y);
	const CStr Text = pHold->GetDebugString();
	EXPECT_TRUE(Contains(Text, "Behaviour: Hold Hold at ")) << Text.Str();
	EXPECT_TRUE(Contains(Text, "Max distance 512")) << Text.Str();
	EXPECT_TRUE(Contains(Text, "Hesitance distance 64")) << Text.Str();

	// No name: no hesitance distance, and the AI's own place.
	FromKeys({{"AI_BEHAVIOUR", "HOLD"}, {"AI_POSITION", ":64"}});
	pHold = As<CAI_Behaviour_Hold>();
	ASSERT_TRUE(pHold);
	EXPECT_EQ(pHold->m_SqrHesitance, -1.0f);
	EXPECT_EQ(pHold->m_SqrMaxDistance, -1.0f);
	EXPECT_EQ(pHold->m_HoldPos.x, At(20, 20).x);
	EXPECT_FALSE(Contains(pHold->GetDebugString(), "Hesitance distance"));
	EXPECT_FALSE(Contains(pHold->GetDebugString(), "Max distance"));
}

TEST_F(AIBehaviourRoad, AvoidLastsItsDuration)
{
	// A personality that is never afraid, and no threat: the length alone counts.
	m_spAI->m_spPersonality = new CAI_Personality(m_spAI);
	const std::pair<fp32, int> lCases[] = {{2.5f, 50}, {-1.0f, 50}, {10.0f, 200}};
	for (const auto& c : lCases)
	{
		ASSERT_TRUE(m_spAI->SetBehaviour(CAI_Behaviour::AVOID, "", c.first, -1.0f, 0));
		CAI_Behaviour_Avoid* pAvoid = As<CAI_Behaviour_Avoid>();
		ASSERT_TRUE(pAvoid);
		int nValid = 0;
		while (nValid < 1000 && pAvoid->IsValid())
			nValid++;
		EXPECT_EQ(nValid, c.second) << c.first;
	}
}

TEST_F(AIBehaviourRoad, ImpulseEightyIsRefusedAndTheBehaviourStays)
{
	ASSERT_TRUE(m_spAI->SetBehaviour(CAI_Behaviour::HOLD, "$this", -1.0f, -1.0f, 0));
	CAI_Behaviour* pBefore = m_spAI->m_spBehaviour;
	m_spAI->OnImpulse(80, 0, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f), "");
	EXPECT_EQ(m_spAI->m_spBehaviour.Get(), pBefore);
	// A valid code through the same road replaces it.
	m_spAI->OnImpulse(CAI_Behaviour::SURVIVE, 0, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f), "");
	EXPECT_TRUE(As<CAI_Behaviour_Survive>());
}

TEST_F(AIBehaviourRoad, WithoutABehaviourTheFirstTickSurvives)
{
	m_spAI->m_spBehaviour = nullptr;
	Act();
	CAI_Behaviour_Survive* pSurvive = As<CAI_Behaviour_Survive>();
	ASSERT_TRUE(pSurvive);
	EXPECT_EQ(pSurvive->GetType(), CAI_Behaviour::SURVIVE);
	EXPECT_FALSE(As<CAI_Behaviour_Explore>());
}

// ---------------------------------------------------------------------------------
// The base
// ---------------------------------------------------------------------------------
TEST_F(AIBehaviourRoad, AValidSubBehaviourTakesEveryTickUntilItEnds)
{
	m_spAI->m_spBehaviour = new CAI_Behaviour_Survive(m_spAI);
	TPtr<CTestBehaviour> spSub = new CTestBehaviour(m_spAI, CAI_Behaviour::HOLD);
	m_spAI->m_spBehaviour->m_spSubBehaviour = spSub.Get();
	for (int i = 0; i < 3; i++)
	{
		Act();
		// The owner's own logic (which idles the AI) never ran.
		EXPECT_FALSE(Moved()) << i;
	}
	EXPECT_EQ(spSub->m_nTicks, 3);
	// Invalid: reset, released and the owner acts in the same tick.
	spSub->m_bValid = false;
	Act();
	EXPECT_EQ(spSub->m_nTicks, 3);
	EXPECT_EQ(spSub->m_nResets, 1);
	EXPECT_EQ(m_spAI->m_spBehaviour->GetSubBehaviour(), nullptr);
	EXPECT_EQ(spSub->MRTC_ReferenceCount(), 1);
	EXPECT_TRUE(Moved());
}

TEST_F(AIBehaviourRoad, DebugStrings)
{
	CBehaviourChar* pOther = Agent(At(30, 20));
	const CStr Other = Name(pOther->m_iObject);
	CRecordingPath* pPath = NewPath(At(25, 25), "route");
	CAI_Core* p = m_spAI;
	struct
	{
		spCAI_Behaviour m_sp;
		CStr m_Text;
	} const lCases[] = {
		{new CAI_Behaviour_Engage(p, pOther->m_iObject, true), CStr("Behaviour: Engage Current target ") + Other + " "},
		{new CAI_Behaviour_Engage(p, 0, false), "Behaviour: Engage No current target "},
		{new CAI_Behaviour_Follow(p, pOther->m_iObject, true), CStr("Behaviour: Follow Current leader ") + Other + " "},
		{new CAI_Behaviour_Guard(p, 0), "Behaviour: Guard No current leader "},
		{new CAI_Behaviour_Patrol(p, pPath->m_iObject), "Behaviour: Patrol Path route "},
		{new CAI_Behaviour_Lead(p, pPath->m_iObject, pOther->m_iObject), CStr("Path route Current follower ") + Other + " "},
		{new CAI_Behaviour_Lead(p, pPath->m_iObject, 0), "Path route No current follower "},
		{new CAI_Behaviour_Avoid(p, pOther->m_iObject, 10), CStr("Behaviour: Avoid Avoiding ") + Other + " "},
		{new CAI_Behaviour_Avoid(p, 0, 10), "Behaviour: Avoid "},
		{new CAI_Behaviour_Hold(p, NOPOS, NOPOS, 3.0f, -1.0f), "Behaviour: Hold Hesitance distance 3"},
		{new CAI_Behaviour_Survive(p), "Behaviour: Survive "},
		{new CAI_Behaviour_SearchNDestroy(p), "Behaviour: SearchAndDestroy No current target "},
	};
	for (const auto& c : lCases)
		EXPECT_STREQ(c.m_sp->GetDebugString().Str(), c.m_Text.Str());

	// A valid sub-behaviour's text in brackets.
	spCAI_Behaviour spOwner = new CAI_Behaviour_Survive(p);
	spOwner->m_spSubBehaviour = new CAI_Behaviour_Avoid(p, 0, 10);
	EXPECT_STREQ(spOwner->GetDebugString().Str(), "Behaviour: Survive (SubBehaviour: Behaviour: Avoid )");
	// An invalid one is left out.
	spOwner->m_spSubBehaviour = new CAI_Behaviour_Engage(p, 0, false);
	EXPECT_STREQ(spOwner->GetDebugString().Str(), "Behaviour: Survive ");
	// Hold at a set place shows it.
	CAI_Behaviour_Hold Hold(p, At(20, 20), NOPOS, -1.0f, 0.0f);
	EXPECT_STREQ(Hold.GetDebugString().Str(),
		(CStr("Behaviour: Hold Hold at ") + At(20, 20).GetString() + " Max distance 0").Str());
}

TEST_F(AIBehaviourRoad, PathPriorities)
{
	CBehaviourChar* pPlayer = Agent(At(30, 20));
	CBehaviourChar* pBot = Agent(At(30, 24));
	pBot->m_bBot = true;
	CAI_Core* p = m_spAI;
	struct
	{
		spCAI_Behaviour m_sp;
		int m_Prio;
	} const lCases[] = {
		{new CAI_Behaviour_Survive(p), 64},                                 // 0.5 x 128
		{new CAI_Behaviour_Engage(p, 0, false), 128},                       // no melee weapon: + 64
		{new CAI_Behaviour_Avoid(p, 0, 10), 192},                           // + 128
		{new CAI_Behaviour_Follow(p, pPlayer->m_iObject, true), 191},       // a non-bot leader: + 127
		{new CAI_Behaviour_Follow(p, pBot->m_iObject, true), 64},           // a bot leader adds nothing
		{new CAI_Behaviour_Follow(p, 0, false), 64},                        // no leader
		{new CAI_Behaviour_Lead(p, 0, pPlayer->m_iObject), 191},            // a non-bot follower: + 127
		{new CAI_Behaviour_Lead(p, 0, pBot->m_iObject), 64},
	};
	for (const auto& c : lCases)
		EXPECT_EQ(c.m_sp->GetPathPrio(0.5f), c.m_Prio) << c.m_sp->GetDebugString().Str();
	// Closeness 1: the base share 128.
	EXPECT_EQ(CAI_Behaviour_Survive(p).GetPathPrio(1.0f), 128);
	// A valid sub-behaviour's value, with Follow's own bonus on top.
	spCAI_Behaviour spFollow = new CAI_Behaviour_Follow(p, pPlayer->m_iObject, true);
	spFollow->m_spSubBehaviour = new CAI_Behaviour_Avoid(p, 0, 10);
	EXPECT_EQ(spFollow->GetPathPrio(0.5f), 192 + 127);
}

// ---------------------------------------------------------------------------------
// Follow and guard
// ---------------------------------------------------------------------------------
TEST_F(AIBehaviourRoad, FollowSpeedsByDistance)
{
	m_spAI->m_fIdleSpeed = 100.0f;
	CBehaviourChar* pLeader = Agent(At(20, 20), 0.25f);
	spCAI_Core spLeaderAI = MakeCore(pLeader);
	spLeaderAI->m_spBehaviour = new CTestBehaviour(spLeaderAI, CAI_Behaviour::SURVIVE);
	Know(pLeader, CAI_AgentInfo::RELATION_FRIENDLY);
	m_spAI->m_spBehaviour = new CAI_Behaviour_Follow(m_spAI, pLeader->m_iObject, true);
	struct
	{
		int m_Cells; // the leader's distance along +x, in 8-unit cells
		fp32 m_Speed;
	} const lCases[] = {{20, (100.0f + 1.5f) * 0.5f}, {31, 100.0f}};
	for (const auto& c : lCases)
	{
		pLeader->Place(At(20 + c.m_Cells, 20), 0.25f);
		pLeader->m_LastPos = pLeader->m_LinkedPos;
		m_spAI->m_Destination = NOPOS;
		Core()->m_lMoves.clear();
		Act();
		ASSERT_FALSE(Core()->m_lMoves.empty()) << c.m_Cells;
		EXPECT_FLOAT_EQ(Core()->m_lMoves.back().m_Speed, c.m_Speed) << c.m_Cells;
		EXPECT_EQ(Core()->m_lMoves.back().m_Dest.x, At(20 + c.m_Cells, 20).x) << c.m_Cells;
	}
	// Within 100 units: no move, the leader's heading.
	pLeader->Place(At(30, 20), 0.25f);
	Core()->m_lMoves.clear();
	Act();
	EXPECT_TRUE(Core()->m_lMoves.empty());
	EXPECT_NEAR(m_spAI->m_fDefaultHeading, 0.25f, 1e-4f);
	EXPECT_TRUE(Moved());
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.LengthSqr(), 0.0f);
}

TEST_F(AIBehaviourRoad, LeadersAreFoundAndKept)
{
	m_spAI->m_iRank = 3;
	// A lower-ranked bot given to a guard stays its leader.
	CBehaviourChar* pLow = Agent(At(24, 20));
	pLow->m_bBot = true;
	spCAI_Core spLow = MakeCore(pLow);
	spLow->m_spBehaviour = new CTestBehaviour(spLow, CAI_Behaviour::SURVIVE);
	spLow->m_iRank = 1;
	Know(pLow, CAI_AgentInfo::RELATION_FRIENDLY);
	CAI_Behaviour_Guard Guard(m_spAI, pLow->m_iObject);
	EXPECT_TRUE(Guard.m_bFixed);
	EXPECT_TRUE(Guard.IsValid());
	// An unfixed follower would not take it.
	CAI_Behaviour_Follow Loose(m_spAI, pLow->m_iObject, false);
	EXPECT_FALSE(Loose.IsValid());

	// Without a leader: the nearest eligible one within 1000 units, on a 10th tick.
	CBehaviourChar* pFar = Agent(At(20, 100)); // 640 units
	CBehaviourChar* pNear = Agent(At(20, 60)); // 320 units
	std::vector<spCAI_Core> lspCores;
	for (CBehaviourChar* pc : {pFar, pNear})
	{
		pc->m_bBot = true;
		spCAI_Core spAI = MakeCore(pc);
		spAI->m_spBehaviour = new CTestBehaviour(spAI, CAI_Behaviour::SURVIVE);
		spAI->m_iRank = 5;
		Know(pc, CAI_AgentInfo::RELATION_FRIENDLY);
		lspCores.push_back(spAI);
	}
	m_spAI->m_spBehaviour = new CAI_Behaviour_Guard(m_spAI, 0);
	m_spAI->m_iAITick = 0;
	for (int i = 1; i < 10; i++)
	{
		Act();
		EXPECT_EQ(As<CAI_Behaviour_Guard>()->m_iLeader, 0) << i;
	}
	Act(); // AI tick 10
	EXPECT_EQ(As<CAI_Behaviour_Guard>()->m_iLeader, int(pNear->m_iObject));
	EXPECT_FALSE(As<CAI_Behaviour_Guard>()->m_bFixed);
	(void)pFar;
}

TEST_F(AIBehaviourRoad, ADeadLeaderEndsFollowUnlessItFights)
{
	CBehaviourChar* pLeader = Agent(At(30, 20));
	spCAI_Core spLeaderAI = MakeCore(pLeader);
	spLeaderAI->m_spBehaviour = new CTestBehaviour(spLeaderAI, CAI_Behaviour::SURVIVE);
	Know(pLeader, CAI_AgentInfo::RELATION_FRIENDLY);
	CAI_Behaviour_Follow Follow(m_spAI, pLeader->m_iObject, true);
	EXPECT_TRUE(Follow.IsValid());
	pLeader->m_bAlive = false;
	EXPECT_FALSE(Follow.IsValid());
	TPtr<CTestBehaviour> spFight = new CTestBehaviour(m_spAI, CAI_Behaviour::ENGAGE);
	Follow.m_spSubBehaviour = spFight.Get();
	EXPECT_TRUE(Follow.IsValid());
	spFight->m_bValid = false;
	EXPECT_FALSE(Follow.IsValid());
}

// ---------------------------------------------------------------------------------
// Survive and explore
// ---------------------------------------------------------------------------------
TEST_F(AIBehaviourRoad, DestinationSearch)
{
	CAI_Behaviour_Survive Survive(m_spAI);
	// 48 units or less on a grid: none, whatever the draws.
	for (int Seed = 1; Seed <= 20; Seed++)
	{
		MRTC_SRand(uint32(Seed));
		for (fp32 d : {48.0f, 10.0f, 0.0f})
			EXPECT_TRUE(IsNoPos(Survive.FindDestination(d, 0.0f, 0.0f))) << Seed << " " << d;
	}
	// A friend's place only with a friend chance above 0.
	CBehaviourChar* pFriend = Agent(At(40, 30));
	Know(pFriend, CAI_AgentInfo::RELATION_FRIENDLY);
	const CVec3Dfp32 FriendPos = m_spAI->m_Pathfinder.GetPathPosition_2(pFriend, false);
	ASSERT_FALSE(IsNoPos(FriendPos));
	int nFriend = 0, nFound = 0;
	for (int i = 0; i < 100; i++)
	{
		const CVec3Dfp32 p = Survive.FindDestination(200.0f, fp32(i) * 0.01f, 0.0f);
		nFound += IsNoPos(p) ? 0 : 1;
		nFriend += (!IsNoPos(p) && p.DistanceSqr(FriendPos) < 1.0f) ? 1 : 0;
	}
	EXPECT_EQ(nFriend, 0);
	EXPECT_GT(nFound, 50);
	EXPECT_LT(Survive.FindDestination(200.0f, 0.0f, 1.0f).DistanceSqr(FriendPos), 1.0f);
	// What is found lies on open ground of the floor, within the search's reach.
	for (int i = 0; i < 20; i++)
	{
		const CVec3Dfp32 p = Survive.FindDestination(200.0f, 0.5f, 0.0f);
		if (IsNoPos(p))
			continue;
		EXPECT_TRUE(m_spAI->IsTraversable(p));
		EXPECT_LE(CAI_Core::Distance2D(p, At(20, 20)), 200.0f + 48.0f);
	}
}

TEST_F(AIBehaviourRoad, ASearchThatMeetsAGraphNodeTakesTheNode)
{
	// Nodes on every floor cell whose centre lies 194 to 206 units from the AI: the
	// first candidate, 200 units along the heading at the AI's height, meets one.
	std::vector<TVector3Int16> lNodes;
	for (int x = 0; x < 60; x++)
		for (int y = 0; y < 60; y++)
		{
			const fp32 d = CAI_Core::Distance2D(At(x, y), At(20, 20));
			if (d >= 194.0f && d <= 206.0f)
				lNodes.push_back(TVector3Int16(int16(x), int16(y), 1));
		}
	MakeGraph(lNodes, {});
	CAI_Behaviour_Survive Survive(m_spAI);
	for (uint32 Seed = 1; Seed <= 10; Seed++)
	{
		MRTC_SRand(Seed);
		const CVec3Dfp32 p = Survive.FindDestination(200.0f, 0.0f, 0.0f);
		ASSERT_FALSE(IsNoPos(p)) << Seed;
		bool bNode = false;
		for (size_t i = 0; i < lNodes.size(); i++)
			bNode = bNode || p.DistanceSqr(m_spAI->m_Pathfinder.GetNodePosition(int(i))) == 0.0f;
		EXPECT_TRUE(bNode) << Seed;
	}
}

TEST_F(AIBehaviourRoad, SurviveJoinsAHigherRankedFriendOnTheHundredthTick)
{
	m_spAI->m_iRank = 1;
	CBehaviourChar* pChief = Agent(At(30, 20)); // 80 units
	pChief->m_bBot = true;
	spCAI_Core spChief = MakeCore(pChief);
	spChief->m_spBehaviour = new CTestBehaviour(spChief, CAI_Behaviour::SURVIVE);
	spChief->m_iRank = 4;
	Know(pChief, CAI_AgentInfo::RELATION_FRIENDLY);
	m_spAI->m_spBehaviour = new CAI_Behaviour_Survive(m_spAI);
	m_spAI->m_iAITick = 90;
	for (int i = 91; i < 100; i++)
	{
		Act();
		EXPECT_EQ(m_spAI->m_spBehaviour->GetSubBehaviour(), nullptr) << i;
	}
	Act();
	CAI_Behaviour* pSub = m_spAI->m_spBehaviour->GetSubBehaviour();
	ASSERT_TRUE(pSub);
	EXPECT_EQ(pSub->GetType(), CAI_Behaviour::FOLLOW);
	EXPECT_EQ(As<CAI_Behaviour_Follow>(pSub)->m_iLeader, int(pChief->m_iObject));
}

TEST_F(AIBehaviourRoad, AReachedDestinationStopsTheWalkHalfTheTime)
{
	MRTC_SRand(7);
	int nStopped = 0;
	const int nRuns = 200;
	for (int i = 0; i < nRuns; i++)
	{
		TPtr<CAI_Behaviour_Survive> spSurvive = new CAI_Behaviour_Survive(m_spAI);
		m_spAI->m_spBehaviour = spSurvive.Get();
		spSurvive->m_Destination = At(25, 20); // 40 units: reached
		spSurvive->m_Speed = 50.0f;
		m_spAI->m_iAITick = 1000 + 100 * i + 4; // no 10th, 50th or 100th tick
		Act();
		nStopped += IsNoPos(spSurvive->m_Destination) ? 1 : 0;
		if (IsNoPos(spSurvive->m_Destination))
		{
			EXPECT_EQ(spSurvive->m_Speed, 0.0f);
		}
	}
	EXPECT_GT(nStopped, nRuns * 35 / 100);
	EXPECT_LT(nStopped, nRuns * 65 / 100);
}

TEST_F(AIBehaviourRoad, ExploreEndsWhenItsCountdownRunsOut)
{
	spCAI_Behaviour spMain = new CAI_Behaviour_Survive(m_spAI);
	m_spAI->m_spBehaviour = spMain;
	TPtr<CAI_Behaviour_Explore> spExplore = new CAI_Behaviour_Explore(m_spAI, 0.0f, At(30, 30), 3);
	EXPECT_EQ(spExplore->m_Centre.x, At(30, 30).x);
	EXPECT_EQ(spExplore->m_FriendChance, 0.0f);
	spMain->m_spSubBehaviour = spExplore.Get();
	Act();
	Act();
	EXPECT_EQ(spMain->GetSubBehaviour(), spExplore.Get());
	Act(); // the third tick counts down to 0
	EXPECT_FALSE(spExplore->IsValid());
	Act();
	EXPECT_EQ(spMain->GetSubBehaviour(), nullptr);

	// A main explore with -1 never ends; a negative friend chance is 0.2.
	m_spAI->m_spBehaviour = new CAI_Behaviour_Explore(m_spAI, -1.0f, At(30, 30), -5);
	for (int i = 0; i < 300; i++)
		Act();
	EXPECT_TRUE(m_spAI->m_spBehaviour->IsValid());
	EXPECT_EQ(m_spAI->m_spBehaviour->GetPriority(), -1);
	EXPECT_EQ(As<CAI_Behaviour_Explore>()->m_FriendChance, 0.2f);
}
