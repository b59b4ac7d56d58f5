// The behaviours on the real AI core, continued: Engage, Ambush and SearchNDestroy;
// Avoid's threat histogram, Escape and Hold; Patrol and Lead on an engine path object;
// a seeded arena run twice; and behaviours from every truncation of a template.
#include "AIBehaviourSupport.h"

#include "WObj_AI/AI_Behaviour_Support.h"

#include "MMisc.h"
#include "MRTC_Exception.h"

#include <cmath>
#include <sstream>

using namespace NAIBehaviourTest;

namespace
{
// Places one AI on the grid world, gives it a behaviour and runs single ticks with Act, then reads
// the sub-behaviour, the recorded moves and the device requests. The helpers set up the enemies,
// take them out of play again and catch what the AI says on the console. Agents stay in the world
// for the whole test, so one that must no longer count has to be forgotten or killed.
class AIBehaviourFight : public AIBehaviourWorld
{
public:
	CVec3Dfp32 Own() { return m_pChar->m_LinkedPos.GetRow(3); }
	// An enemy _Distance units from the AI along +y.
	CBehaviourChar* Enemy(fp32 _Distance, int _nOpponents = 0, bool _bSeen = true, fp32 _Uncertainty = 0.0f)
	{
		CBehaviourChar* p = Agent(Own() + CVec3Dfp32(0.0f, _Distance, 0.0f), 0.75f);
		p->m_nOpponents = _nOpponents;
		Know(p, CAI_AgentInfo::RELATION_ENEMY, CAI_AgentInfo::AWARENESS_SPOT, _bSeen, _Uncertainty);
		return p;
	}
	// The AI stops knowing the agent as anything more than unaware.
	void Forget(CWObject* _pAgent) { m_spAI->m_KB.GetAgentInfo(_pAgent->m_iObject)->m_Awareness = 0; }
	// Matches the speaker together with the text, so the same words from another agent do not
	// count. The text may be just the start of what is said.
	bool Said(const std::vector<std::string>& _lLines, const CStr& _Text)
	{
		const std::string Line = std::string(Name(m_pChar->m_iObject).Str()) + " says: " + _Text.Str();
		for (const auto& l : _lLines)
			if (l.find(Line) != std::string::npos)
				return true;
		return false;
	}
	std::vector<std::string> ActAndListen()
	{
		return ConsoleOf([&] { Act(); });
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Engage
// ---------------------------------------------------------------------------------
TEST_F(AIBehaviourFight, TheBestTarget)
{
	// Each row sets up two enemies by distance, opponent count and whether they are seen, and
	// names the index of the one to be chosen. The unseen rows give both the same opponents, so
	// distance alone decides there: 150 units unseen weighs like 300 seen.
	struct
	{
		fp32 m_d0;
		int m_c0;
		bool m_bSeen0;
		fp32 m_d1;
		int m_c1;
		bool m_bSeen1;
		int m_iWinner;
	} const lCases[] = {
		{300.0f, 2, true, 350.0f, 1, true, 1}, // both within 400: fewer opponents
		{300.0f, 1, true, 350.0f, 2, true, 0},
		{300.0f, 1, true, 350.0f, 1, true, 0}, // equal opponents: the nearer
		{450.0f, 2, true, 500.0f, 1, true, 0}, // the best beyond 400: the nearer
		{150.0f, 0, false, 200.0f, 0, true, 1}, // unseen: four times 150^2 = 90000 > 40000
		{150.0f, 0, false, 350.0f, 0, true, 0}, // 90000 < 122500
	};
	for (const auto& c : lCases)
	{
		CBehaviourChar* lp[2] = {Enemy(c.m_d0, c.m_c0, c.m_bSeen0), Enemy(c.m_d1, c.m_c1, c.m_bSeen1)};
		CAI_Behaviour_Engage Engage(m_spAI, 0, false);
		// Cleared for each pair, so that no bit set while an earlier pair was evaluated carries
		// over.
		m_spAI->m_KB.m_EvaluatedBits = 0;
		CAI_AgentInfo* pBest = Engage.FindBestTarget();
		ASSERT_TRUE(pBest) << c.m_d0 << " " << c.m_d1;
		EXPECT_EQ(pBest->m_iObject, int(lp[c.m_iWinner]->m_iObject)) << c.m_d0 << " " << c.m_d1;
		// The search stores its choice in the behaviour. That is why the repeated call below gives
		// null, which means no change of target rather than no enemy.
		EXPECT_EQ(Engage.m_iTarget, pBest->m_iObject);
		// The current target again gives none.
		EXPECT_FALSE(Engage.FindBestTarget());
		// Both agents stay in the world, so without this the enemies of one row would compete with
		// those of the next.
		Forget(lp[0]);
		Forget(lp[1]);
	}
}

TEST_F(AIBehaviourFight, HowLongAnEngagementLasts)
{
	CBehaviourChar* pFixed = Enemy(100.0f);
	// A fixed engagement lasts as long as its given target lives.
	CAI_Behaviour_Engage Fixed(m_spAI, pFixed->m_iObject, true);
	EXPECT_TRUE(Fixed.IsValid());
	pFixed->m_bAlive = false;
	EXPECT_FALSE(Fixed.IsValid());

	CBehaviourChar* pLoose = Enemy(120.0f);
	// A loose engagement may outlive its target: damage taken lately keeps it going. The first
	// enemy is dead by now, so no living enemy is left once this one dies.
	CAI_Behaviour_Engage Loose(m_spAI, pLoose->m_iObject, false);
	EXPECT_TRUE(Loose.IsValid());
	pLoose->m_bAlive = false;
	EXPECT_FALSE(Loose.IsValid()); // never hurt
	// The damage is noted at the tick the world has now, before the ticks set below. It still
	// counts at 199 and has run out at 200, although the one who dealt it is dead.
	m_spAI->m_KB.OnTakeDamage(pLoose->m_iObject);
	SetTick(150);
	EXPECT_TRUE(Loose.IsValid());
	SetTick(199);
	EXPECT_TRUE(Loose.IsValid());
	SetTick(200);
	EXPECT_FALSE(Loose.IsValid());
}

TEST_F(AIBehaviourFight, AnUncertainTargetIsSearchedForInTheSameTick)
{
	// Seen, but with an uncertainty of 250 units about its position, which is too much to fight it
	// directly.
	CBehaviourChar* pEnemy = Enemy(150.0f, 0, true, 250.0f);
	m_spAI->m_spBehaviour = new CAI_Behaviour_Engage(m_spAI, 0, false);
	// The spoken lines are checked below, and the AI's debug text is switched on for them.
	m_spAI->m_bDebugText = 1;
	const std::vector<std::string> lLines = ActAndListen();
	// A single Act has both chosen the target and started the search, so no tick is lost between
	// the two.
	CAI_Behaviour* pSub = m_spAI->m_spBehaviour->GetSubBehaviour();
	ASSERT_TRUE(pSub);
	EXPECT_EQ(pSub->GetType(), CAI_Behaviour::SEARCHNDESTROY);
	EXPECT_EQ(As<CAI_Behaviour_Engage>()->m_iTarget, int(pEnemy->m_iObject));
	EXPECT_TRUE(Said(lLines, CStr("'Kill ") + Name(pEnemy->m_iObject) + "'"));
	// The search goes on while the target stays that uncertain, and ends below it.
	EXPECT_TRUE(pSub->IsValid());
	m_spAI->m_KB.GetAgentInfo(pEnemy->m_iObject)->m_Uncertainty = 100.0f;
	EXPECT_FALSE(pSub->IsValid());
}

TEST_F(AIBehaviourFight, WhatTheFighterSays)
{
	m_spAI->m_bDebugText = 1;
	CBehaviourChar* pFoe = Enemy(150.0f);
	CAI_Behaviour_Engage Engage(m_spAI, pFoe->m_iObject, true);
	// The given target lost and found again.
	Engage.m_bFixed = false;
	// Only the flag was cleared; the behaviour still remembers which target it was given.
	// SelectTarget finds that target to be a known enemy, greets it and sets the flag again.
	std::vector<std::string> lLines = ConsoleOf([&] { EXPECT_TRUE(Engage.SelectTarget()); });
	EXPECT_TRUE(Said(lLines, CStr("'We meet again, ") + Name(pFoe->m_iObject) + ". This time you will surely die!'"));
	EXPECT_TRUE(Engage.m_bFixed);
	// Once let go, a given target that is no enemy is not taken again.
	CBehaviourChar* pPal = Agent(Own() + CVec3Dfp32(0.0f, -100.0f, 0.0f));
	Know(pPal, CAI_AgentInfo::RELATION_FRIENDLY);
	// The relation is not looked at while the target is fixed, so even a friend makes a valid
	// engagement.
	CAI_Behaviour_Engage Grudge(m_spAI, pPal->m_iObject, true);
	EXPECT_TRUE(Grudge.IsValid()); // fixed: it counts while fixed
	Grudge.m_bFixed = false;
	// The foe from above is still a known enemy and may be selected instead, so the result of the
	// call is not checked, just the flag and the greeting.
	lLines = ConsoleOf([&] { Grudge.SelectTarget(); });
	EXPECT_FALSE(Grudge.m_bFixed);
	EXPECT_FALSE(Said(lLines, CStr("'We meet again, ") + Name(pPal->m_iObject) + ". This time you will surely die!'"));

	// A far suspected position without a walkable place near it.
	CAI_Behaviour_SearchNDestroy Search(m_spAI);
	CAI_AgentInfo* pInfo = m_spAI->m_KB.GetAgentInfo(pFoe->m_iObject);
	pFoe->Place(Own() + CVec3Dfp32(0.0f, 0.0f, 300.0f), 0.0f); // in the air, no floor near
	// Moving the character does not by itself say where the AI believes it to be, so the suspected
	// position is set by hand to the same point in the air.
	pInfo->m_SuspectedPos = pFoe->m_LinkedPos.GetRow(3);
	lLines = ConsoleOf([&] { Search.FindSearchDestination(pInfo, 400.0f, 0.0f, 0.0f); });
	EXPECT_TRUE(Said(lLines, "No pathpos of uncertain target position"));
}

TEST_F(AIBehaviourFight, TheTeamsHearOfTheTargetEveryTwoHundredTicks)
{
	CTestTeam* pTeam = NewTeam();
	m_pChar->m_liTeams.push_back(pTeam->m_iObject);
	CBehaviourChar* pFoe = Enemy(150.0f);
	m_spAI->m_spBehaviour = new CAI_Behaviour_Engage(m_spAI, pFoe->m_iObject, true);
	// Act raises the AI's tick before the behaviour runs, so the three calls see 199, 200 and 201.
	// The report goes out on the multiple of 200 and on neither neighbour, although the target is
	// the same in all three.
	m_spAI->m_iAITick = 198;
	Act(); // 199
	EXPECT_TRUE(pTeam->m_lInfos.empty());
	Act(); // 200
	ASSERT_EQ(pTeam->m_lInfos.size(), 1u);
	EXPECT_EQ(pTeam->m_lInfos[0].m_iAgent, int(pFoe->m_iObject));
	// The sender is the AI's character, not the team or the target.
	EXPECT_EQ(pTeam->m_lInfos[0].m_iSender, int(m_pChar->m_iObject));
	EXPECT_EQ(pTeam->m_lInfos[0].m_Level, 0);
	EXPECT_EQ(pTeam->m_lInfos[0].m_Relation, 7);
	Act(); // 201
	EXPECT_EQ(pTeam->m_lInfos.size(), 1u);
}

TEST_F(AIBehaviourFight, AnAmbusherWaitsUntilItIsHurt)
{
	CBehaviourChar* pFoe = Enemy(200.0f);
	// Neither a given target nor a fixed one: the ambusher has to pick the enemy itself.
	m_spAI->m_spBehaviour = new CAI_Behaviour_Ambush(m_spAI, 0, false);
	for (int i = 0; i < 5; i++)
	{
		Act();
		NextTick();
		EXPECT_EQ(m_spAI->m_spBehaviour->GetSubBehaviour(), nullptr) << i;
	}
	// The foe was chosen during the wait, so the missing sub-behaviour above is patience and not
	// the lack of a target.
	EXPECT_EQ(As<CAI_Behaviour_Ambush>()->m_iTarget, int(pFoe->m_iObject));
	// Being hurt is what springs the ambush; the next Act already fights.
	m_spAI->m_KB.OnTakeDamage(pFoe->m_iObject);
	Act();
	CAI_Behaviour* pSub = m_spAI->m_spBehaviour->GetSubBehaviour();
	ASSERT_TRUE(pSub);
	EXPECT_EQ(pSub->GetType(), CAI_Behaviour::ENGAGE); // the Normal personality's
}

// ---------------------------------------------------------------------------------
// Avoid, escape and hold
// ---------------------------------------------------------------------------------
TEST(AIBehaviourAvoid, ThreatWeightsAndSectors)
{
	// The input is a squared distance: up to 48 units (2304) the weight is the full 16, and it
	// falls by one at 2305, 4610 and 9220, that is with each doubling. At 2000000000 there are
	// more doublings than weight to lose, and it stops at 0 instead of going negative.
	const std::pair<int, int> lWeights[] = {{0, 16}, {2304, 16}, {2305, 15}, {4609, 15}, {4610, 14}, {9216, 14},
		{9220, 13}, {2000000000, 0}};
	for (const auto& w : lWeights)
		EXPECT_EQ(CAI_Behaviour_Avoid::ThreatWeight(w.first), w.second) << w.first;
	// The heading is a fraction of a turn, wrapped to one turn and split into 16 sectors: 1.5
	// wraps to 0.5 and gives 8, -0.25 wraps to 0.75 and gives 12. A tiny negative heading rounds
	// to a full turn when wrapped and must give 0, as 16 would lie outside the row.
	const std::pair<fp32, int> lSectors[] = {{0.0f, 0}, {0.0625f, 1}, {0.999f, 15}, {1.0f, 0}, {1.5f, 8},
		{-0.25f, 12}, {2.0625f, 1}, {-1.0e-9f, 0}};
	for (const auto& s : lSectors)
		EXPECT_EQ(CAI_Behaviour_Avoid::HeadingSector(s.first), s.second) << s.first;

	// One threat of weight 1 in sector 3: the opposite sector scores -6 and wins.
	int lRow[16] = {0, 0, 1, 2, 1};
	// The row is rewritten in place. Occupied sectors keep their weight, and a free one gets 1
	// minus its distance to the nearest occupied sector, counted around the circle. Sector 11 is 7
	// steps from both 2 and 4, so it scores 1 - 7 = -6, the lowest.
	EXPECT_EQ(CAI_Behaviour_Avoid::ChooseSector(lRow), 11);
	const int lExpected[16] = {-1, 0, 1, 2, 1, 0, -1, -2, -3, -4, -5, -6, -5, -4, -3, -2};
	for (int i = 0; i < 16; i++)
		EXPECT_EQ(lRow[i], lExpected[i]) << i;
	// Nothing occupied: no sector, and the row stays as it is.
	int lEmpty[16] = {};
	// A caller must expect -1 here and may not use the result as an index unchecked.
	EXPECT_EQ(CAI_Behaviour_Avoid::ChooseSector(lEmpty), -1);
	for (int v : lEmpty)
		EXPECT_EQ(v, 0);
}

TEST_F(AIBehaviourFight, AvoidRunsAwayFromTheThreat)
{
	CBehaviourChar* pFoe = Agent(At(25, 20)); // 40 units along +x
	CAI_AgentInfo* pInfo = Know(pFoe, CAI_AgentInfo::RELATION_ENEMY);
	// Awareness and attack are set directly, so that the factors of the weight are known: 16 x 2 x
	// 3 x 2 = 192.
	pInfo->m_AwarenessOfMe = 3;
	pInfo->m_Cached |= CAI_AgentInfo::ISATTACKING;
	CAI_Behaviour_Avoid Avoid(m_spAI, 0, 100);
	const CVec3Dfp32 Escape = Avoid.FindEscapePosition(0);
	// Weight 16, doubled (it knows the AI), tripled (seen), doubled (attacking).
	int iMiddle = -1, nOccupied = 0;
	for (int i = 0; i < 16; i++)
		if (Avoid.m_lSectors[i] > 0)
		{
			nOccupied++;
			// A threat counts twice in its own sector, 384, and once in each neighbour, 192. The
			// middle is searched for, so the test does not depend on the exact heading.
			if (Avoid.m_lSectors[i] == 2 * 192)
				iMiddle = i;
		}
	ASSERT_EQ(nOccupied, 3);
	ASSERT_GE(iMiddle, 0);
	EXPECT_EQ(Avoid.m_lSectors[(iMiddle + 1) % 16], 192);
	// Adding 15 modulo 16 steps back one sector without a negative index.
	EXPECT_EQ(Avoid.m_lSectors[(iMiddle + 15) % 16], 192);
	EXPECT_EQ(Avoid.m_lSectors[(iMiddle + 8) % 16], -6);
	// The way out lies on the far side of the AI.
	ASSERT_FALSE(IsNoPos(Escape));
	EXPECT_LT(Escape.x, Own().x - 48.0f);
	EXPECT_TRUE(m_spAI->IsTraversable(Escape));

	// A threat too far to count: as without threats, the nearest friend, else none.
	pFoe->Place(Own() + CVec3Dfp32(9000.0f, 0.0f, 0.0f), 0.0f);
	// 9000 squared is 81000000, more than fifteen doublings of 2304, which takes the weight down
	// to 0. The factors for awareness, sight and attack multiply that 0 and cannot bring the
	// threat back.
	EXPECT_TRUE(IsNoPos(Avoid.FindEscapePosition(0)));
	CBehaviourChar* pFriend = Agent(At(20, 40));
	Know(pFriend, CAI_AgentInfo::RELATION_FRIENDLY);
	const CVec3Dfp32 ToFriend = Avoid.FindEscapePosition(0);
	// Compared with the friend's place on the navigation, since that is where the AI can walk to,
	// and not with the character's own position.
	EXPECT_LT(ToFriend.DistanceSqr(m_spAI->m_Pathfinder.GetPathPosition_2(pFriend, false)), 1.0f);
}

TEST_F(AIBehaviourFight, HoldWithoutRoomFightsInPlaceOrReturns)
{
	// A recording behaviour takes the place of the fight, so the ticks and modes that Hold passes
	// down can be read. The pointer here keeps it alive whatever Hold does with its own reference.
	TPtr<CTestBehaviour> spFight = new CTestBehaviour(m_spAI, CAI_Behaviour::ENGAGE);
	m_spAI->m_spBehaviour = new CAI_Behaviour_Hold(m_spAI, At(20, 20), NOPOS, -1.0f, 0.0f);
	// It never calls out when it spots an enemy.
	EXPECT_FALSE(m_spAI->m_DeviceSound.CanPlayOnce(2));
	m_spAI->m_spBehaviour->m_spSubBehaviour = spFight.Get();
	Act();
	EXPECT_EQ(spFight->m_nTicks, 1);
	ASSERT_FALSE(spFight->m_lModes.empty());
	// Mode 1 is passed down while the AI stands inside its hold area, mode 2 once it is returning.
	EXPECT_EQ(spFight->m_lModes.back(), 1);
	EXPECT_FALSE(As<CAI_Behaviour_Hold>()->m_bReturning);
	// 31 units away: still inside; 40 units: returning.
	m_pChar->Place(Own() + CVec3Dfp32(31.0f, 0.0f, 0.0f), 0.0f);
	Act();
	EXPECT_EQ(spFight->m_lModes.back(), 1);
	// Set from the grid and not from Own(), which has already moved by 31 units. Five cells of 8
	// units make the 40.
	m_pChar->Place(At(25, 20), 0.0f);
	Act();
	EXPECT_EQ(spFight->m_lModes.back(), 2);
	EXPECT_TRUE(As<CAI_Behaviour_Hold>()->m_bReturning);
	// One tick for each of the three Acts: the fight goes on even while the AI returns.
	EXPECT_EQ(spFight->m_nTicks, 3);
}

TEST_F(AIBehaviourFight, EscapeWithoutPositionsFollows)
{
	// With no position to run to, the escape falls back on following. Leader 0 names no particular
	// object.
	m_spAI->m_spBehaviour = new CAI_Behaviour_Escape(m_spAI, TList_Vector<CVec3Dfp32>());
	Act();
	CAI_Behaviour* pSub = m_spAI->m_spBehaviour->GetSubBehaviour();
	ASSERT_TRUE(pSub);
	EXPECT_EQ(pSub->GetType(), CAI_Behaviour::FOLLOW);
	EXPECT_EQ(As<CAI_Behaviour_Follow>(pSub)->m_iLeader, 0);

	// Positions off the floor are dropped; walkable ones kept.
	TList_Vector<CVec3Dfp32> lPositions;
	lPositions.Add(At(40, 20));
	lPositions.Add(CVec3Dfp32(-5000.0f, 0.0f, 0.0f));
	CAI_Behaviour_Escape Escape(m_spAI, lPositions);
	ASSERT_EQ(Escape.m_lPositions.Len(), 1);
	EXPECT_EQ(Escape.m_lPositions[0].x, At(40, 20).x);
	EXPECT_FALSE(Escape.IsValid()); // not there yet
	// Two cells, or 16 units, from the way out. An escape with positions becomes valid by getting
	// there, not by still being under way.
	m_pChar->Place(At(38, 20), 0.0f);
	EXPECT_TRUE(Escape.IsValid());
}

// ---------------------------------------------------------------------------------
// Patrol and lead
// ---------------------------------------------------------------------------------
TEST_F(AIBehaviourFight, APatrolWithoutItsPathHolds)
{
	CRecordingPath* pPath = NewPath(At(40, 20), "route");
	m_spAI->m_spBehaviour = new CAI_Behaviour_Patrol(m_spAI, pPath->m_iObject);
	Act();
	// The behaviour talks to the path by messages, which the path object records. This one with
	// parameter 1 starts the path, with 0 it stops it.
	EXPECT_EQ(pPath->Count(0x110, 1), 1);
	EXPECT_EQ(m_spAI->m_spBehaviour->GetSubBehaviour(), nullptr);
	// The slot is indexed by object number, so emptying it makes the patrol's path number lead
	// nowhere. The slot may have held the last reference, so pPath is not used after this.
	S()->m_lspObjects[size_t(pPath->m_iObject)] = nullptr;
	Act();
	CAI_Behaviour* pSub = m_spAI->m_spBehaviour->GetSubBehaviour();
	ASSERT_TRUE(pSub);
	EXPECT_EQ(pSub->GetType(), CAI_Behaviour::HOLD);
}

TEST_F(AIBehaviourFight, APatrolWaitsWhereThePathStops)
{
	CRecordingPath* pPath = NewPath(At(22, 20), "route");
	// Stopped before the first Act, with the path only 16 units away, so the AI is near enough to
	// wait at once.
	pPath->m_bStopped = true;
	m_spAI->m_spBehaviour = new CAI_Behaviour_Patrol(m_spAI, pPath->m_iObject);
	Act();
	CAI_Behaviour_Patrol* pPatrol = As<CAI_Behaviour_Patrol>();
	EXPECT_EQ(pPath->Count(0x110, 1), 1);
	// The start is sent exactly once, but the path may be asked for its state several times in a
	// tick, so these are lower bounds.
	EXPECT_GE(pPath->Count(0x210), 1);
	EXPECT_GE(pPath->Count(0x204), 1);
	EXPECT_GE(pPath->Count(0x212), 1);
	EXPECT_TRUE(pPatrol->m_bWaiting);
	// Waiting on a stopped path does not fix the point; that happens when a fight interrupts the
	// patrol.
	EXPECT_FALSE(pPatrol->m_bPointFixed);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.LengthSqr(), 0.0f);
	EXPECT_FALSE(m_spAI->m_DeviceTurn.IsAvailable()); // turning along the path
	EXPECT_EQ(pPatrol->m_Direction.x, 1.0f);
	// The path moves on: so does the AI.
	pPath->m_bStopped = false;
	Act();
	EXPECT_FALSE(pPatrol->m_bWaiting);
	EXPECT_GT(m_spAI->m_DeviceMove.m_Move.LengthSqr(), 0.0f);
}

TEST_F(AIBehaviourFight, APatrolStopsForAFightAndResumesFromItsPoint)
{
	CRecordingPath* pPath = NewPath(At(40, 20), "route");
	m_spAI->m_spBehaviour = new CAI_Behaviour_Patrol(m_spAI, pPath->m_iObject);
	CBehaviourChar* pFoe = Enemy(150.0f);
	Act();
	CAI_Behaviour_Patrol* pPatrol = As<CAI_Behaviour_Patrol>();
	// The path is stopped as the fight begins, so it does not run on without the AI, and its place
	// is kept as the point to return to.
	EXPECT_EQ(pPath->Count(0x110, 0), 1);
	EXPECT_TRUE(pPatrol->m_bPointFixed);
	EXPECT_EQ(pPatrol->m_Target.x, At(40, 20).x);
	ASSERT_TRUE(pPatrol->GetSubBehaviour());
	EXPECT_EQ(pPatrol->GetSubBehaviour()->GetType(), CAI_Behaviour::ENGAGE);
	// The fight is over: back to the fixed point.
	pFoe->m_bAlive = false;
	Forget(pFoe);
	// Emptied so that the last move read below can only come from the next Act.
	Core()->m_lMoves.clear();
	Act();
	EXPECT_EQ(pPatrol->GetSubBehaviour(), nullptr);
	ASSERT_FALSE(Core()->m_lMoves.empty());
	EXPECT_EQ(Core()->m_lMoves.back().m_Dest.x, At(40, 20).x);
	EXPECT_EQ(Core()->m_lMoves.back().m_Dest.y, At(40, 20).y);
}

TEST_F(AIBehaviourFight, ALeadWaitsForItsFollower)
{
	CRecordingPath* pPath = NewPath(At(24, 20), "route");
	CBehaviourChar* pPlayer = Agent(Own() + CVec3Dfp32(400.0f, 0.0f, 0.0f));
	// The lead is given follower 0, and it takes the player registered here instead.
	S()->m_liPlayerObjects.push_back(pPlayer->m_iObject);
	Know(pPlayer, CAI_AgentInfo::RELATION_FRIENDLY);
	m_spAI->m_spBehaviour = new CAI_Behaviour_Lead(m_spAI, pPath->m_iObject, 0);
	// Half a turn away from the follower, so that the later turn to heading 0 shows.
	m_spAI->m_fDefaultHeading = 0.5f;
	m_spAI->m_iAITick = 10;
	Act(); // 11
	CAI_Behaviour_Lead* pLead = As<CAI_Behaviour_Lead>();
	EXPECT_EQ(pLead->m_iFollower, int(pPlayer->m_iObject));
	EXPECT_EQ(pPath->Count(0x110, 1), 0);
	EXPECT_EQ(m_spAI->m_fDefaultHeading, 0.5f);
	m_spAI->m_iAITick = 19;
	// Tick 11 left the heading alone and tick 20 changes it: the turn is not made on every tick.
	// The AI still stands, as the player is 400 units off.
	Act(); // 20: it turns toward the follower (along +x)
	// Measured around the circle, so a heading just below a full turn also counts as near 0.
	EXPECT_LT(CAI_Core::AngleDistance(m_spAI->m_fDefaultHeading, 0.0f), 1e-3f);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.LengthSqr(), 0.0f);
	// Caught up: the path starts.
	pPlayer->Place(Own() + CVec3Dfp32(100.0f, 0.0f, 0.0f), 0.0f);
	Act();
	EXPECT_EQ(pPath->Count(0x110, 1), 1);
}

// ---------------------------------------------------------------------------------
// Determinism and bad templates
// ---------------------------------------------------------------------------------
namespace
{
// Four AIs and a player who walks a circle, 600 ticks: each tick's debug text and
// device requests of every AI.
std::vector<std::string> RunArena(AIBehaviourFight& _W)
{
	// Seeded before anything is created, so that every random draw of the run comes from the same
	// sequence.
	MRTC_SRand(1234);
	CBehaviourChar* pPlayer = _W.Agent(_W.At(30, 30));
	_W.S()->m_liPlayerObjects.push_back(pPlayer->m_iObject);
	std::vector<spCAI_Core> lspAI;
	for (int i = 0; i < 4; i++)
	{
		CBehaviourChar* pChar = _W.Agent(_W.At(15 + 6 * i, 15));
		lspAI.push_back(_W.MakeCore(pChar));
		// The third AI alone takes the player for an enemy, so the run mixes a fight with friendly
		// behaviours. The first AI keeps the behaviour it was made with.
		_W.Know(pPlayer, (i == 2) ? CAI_AgentInfo::RELATION_ENEMY : CAI_AgentInfo::RELATION_FRIENDLY,
			CAI_AgentInfo::AWARENESS_SPOT, true, 0.0f, lspAI.back());
	}
	lspAI[1]->SetBehaviour(CAI_Behaviour::EXPLORE, "", -1.0f, -1.0f, 0);
	lspAI[2]->SetBehaviour(CAI_Behaviour::HOLD, "$this:10:40", -1.0f, -1.0f, 0);
	lspAI[3]->SetBehaviour(CAI_Behaviour::FOLLOW, "", -1.0f, -1.0f, pPlayer->m_iObject);
	std::vector<std::string> lTrace;
	for (int t = 0; t < 600; t++)
	{
		// Grows to about 6 radians in 600 ticks, so the player walks nearly one full circle of
		// radius 80.
		const fp32 a = fp32(t) * 0.01f;
		pPlayer->Place(_W.At(30, 30) + CVec3Dfp32(80.0f * std::cos(a), 80.0f * std::sin(a), 0.0f), a);
		for (auto& spAI : lspAI)
		{
			_W.Act(spAI);
			std::ostringstream s;
			const CVec3Dfp32& m = spAI->m_DeviceMove.m_Move;
			s << t << " " << spAI->GetDebugString().Str() << " move " << m.x << "," << m.y << "," << m.z << " look "
			  << spAI->m_DeviceLook.m_Change.z << " stance " << spAI->m_DeviceStance.m_Stance << " heading "
			  << spAI->m_fDefaultHeading;
			// One line per AI and tick, 2400 in all, taken right after that AI has acted, so a
			// difference shows at the first tick where it arises.
			lTrace.push_back(s.str());
		}
		// The world's tick moves on once all four have acted, so they act within the same tick.
		_W.NextTick();
	}
	return lTrace;
}
} // namespace

TEST_F(AIBehaviourFight, AnArenaRunsTheSameTwiceWithOneSeed)
{
	const std::vector<std::string> lFirst = RunArena(*this);
	// The world is built anew, as agents, object numbers and knowledge left from the first run
	// would change the second. SetUp must follow, because the test framework calls TearDown once
	// more at the end.
	TearDown();
	SetUp();
	const std::vector<std::string> lSecond = RunArena(*this);
	// Checked first, since the loop below indexes both lists by the length of the first.
	ASSERT_EQ(lFirst.size(), lSecond.size());
	for (size_t i = 0; i < lFirst.size(); i++)
		ASSERT_EQ(lFirst[i], lSecond[i]) << i;
}

TEST_F(AIBehaviourFight, EveryBehaviourWordAndTruncatedTemplateSpawns)
{
	const char* const lpWords[] = {"SURVIVE", "PATROL", "GUARD", "FOLLOW", "EXPLORE", "HOLD", "ESCAPE", "AMBUSH",
		"ENGAGE", "AVOID", "LEAD", "NONSENSE"};
	// Empty fields, a name that matches nothing, a negative distance, numbers too large for a
	// 32-bit float and bytes outside plain text.
	const char* const lpTexts[] = {"", ":", "::", ":::", "$activator", "$this:-5:1e40", "route:x:y", "$player",
		"nobody:1e39", "\x01\xff:9"};
	NewPath(At(30, 20), "route");
	auto Spawn = [&](const std::string& _Keys) {
		spCRegistry spKeys;
		try
		{
			spKeys = NGameClassesTest::ParseRegistry(_Keys);
		}
		catch (CCException&)
		{
			// A text cut so that the registry parser rejects it never reaches the AI and is
			// skipped.
			return;
		}
		CBehaviourChar* pChar = Agent(At(20, 24));
		spCAI_Core spAI = MakeCore(pChar);
		// The character stays in the world after the core is gone, so its pointer to the core has
		// to be cleared. Declared after spAI, this is destroyed before it, and it also runs when
		// the assertion below returns early.
		struct CUnbind
		{
			CBehaviourChar* m_p;
			~CUnbind() { m_p->m_pOwnAI = nullptr; }
		} Unbind{pChar};
		for (int i = 0; i < spKeys->GetNumChildren(); i++)
			spAI->OnEvalKey(spKeys->GetChild(i));
		// The behaviour is built from what the keys have stored, so it comes after all of them.
		spAI->SetBehaviourFromKeys();
		// Holds for an unknown word and for no keys at all: a core is never left without a
		// behaviour.
		ASSERT_TRUE(spAI->m_spBehaviour);
		for (int i = 0; i < 3; i++)
			Act(spAI);
		spAI->GetDebugString();
	};
	// 12 words with 10 texts give 120 templates, each with the same text in all six keys.
	for (const char* pWord : lpWords)
		for (const char* pText : lpTexts)
		{
			std::string Keys = std::string("*AI_BEHAVIOUR \"") + pWord + "\"\n";
			for (const char* pKey : {"AI_PATH", "AI_LEADER", "AI_TARGET", "AI_POSITION", "AI_DISTANCE", "AI_MAXDISTANCE"})
				Keys += std::string("*") + pKey + " \"" + pText + "\"\n";
			Spawn(Keys);
		}
	const std::string Sample = "*AI_BEHAVIOUR \"HOLD\"\n*AI_POSITION \"$this:64:512\"\n*AI_DISTANCE \"32\"\n"
							   "*AI_MAXDISTANCE \"100\"\n*AI_TARGET \"$player\"\n*AI_PATH \"route\"\n";
	// From the empty text up to and including the whole sample.
	for (size_t n = 0; n <= Sample.size(); n++)
		Spawn(Sample.substr(0, n));
}

// ---------------------------------------------------------------------------------
// Random picks and behaviours without a core
// ---------------------------------------------------------------------------------
TEST(AIBehaviourRandom, AnIndexNeverReachesTheCount)
{
	// A seed whose first draw is the largest value, 32767 (u = 1).
	uint32 Seed = 0;
	bool bFound = false;
	for (uint32 s = 1; s < (1u << 22) && !bFound; s++)
	{
		MRTC_SRand(s);
		// Scaling u = 1 by the count gives the count itself, one past the last index. This draw is
		// the one that shows whether the index is held to n - 1.
		if (MRTC_Rand() == MRTC_RAND_MAX)
		{
			Seed = s;
			bFound = true;
		}
	}
	ASSERT_TRUE(bFound);
	for (int n : {1, 2, 5, 16})
	{
		// Seeded again for each count, as every draw moves the generator on.
		MRTC_SRand(Seed);
		EXPECT_EQ(NAIBehaviour::RandomIndex(n), n - 1) << n;
	}
	// 0 is no valid index into an empty list, so callers have to check for emptiness themselves.
	EXPECT_EQ(NAIBehaviour::RandomIndex(0), 0);
}

TEST(AIBehaviourNoCore, EveryClassDoesNothingWithoutItsAI)
{
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	// Constructing with a null AI is part of the test: no constructor may reach for the core, even
	// where a target, a path or positions are given.
	const spCAI_Behaviour lsp[] = {new CAI_Behaviour_Engage(nullptr, 3, true), new CAI_Behaviour_Ambush(nullptr, 3, true),
		new CAI_Behaviour_SearchNDestroy(nullptr), new CAI_Behaviour_Survive(nullptr),
		new CAI_Behaviour_Explore(nullptr, 0.5f, Zero, 10), new CAI_Behaviour_Follow(nullptr, 3, true),
		new CAI_Behaviour_Guard(nullptr, 3), new CAI_Behaviour_Patrol(nullptr, 3), new CAI_Behaviour_Lead(nullptr, 3, 4),
		new CAI_Behaviour_Avoid(nullptr, 3, 10), new CAI_Behaviour_Escape(nullptr, TList_Vector<CVec3Dfp32>()),
		new CAI_Behaviour_Hold(nullptr, Zero, Zero, 5.0f, 0.0f)};
	for (const spCAI_Behaviour& sp : lsp)
	{
		// These calls have no result to compare; they pass by returning without having touched the
		// missing core.
		sp->OnTakeAction();
		sp->SetMode(0);
		sp->SetParameters(1, 2, Zero, Zero);
		sp->Reset();
		EXPECT_FALSE(sp->IsValid()) << sp->GetType();
		// With a core and no sub-behaviour, the base gives 128 for a closeness of 1, so the 0
		// comes from the missing AI.
		EXPECT_EQ(sp->GetPathPrio(1.0f), 0) << sp->GetType();
		EXPECT_STREQ(sp->GetDebugString().Str(), "") << sp->GetType();
		EXPECT_FALSE(sp->Query(0));
	}
	EXPECT_TRUE(IsNoPos(CAI_Behaviour_Avoid(nullptr, 0, 1).FindEscapePosition(0)));
	EXPECT_TRUE(IsNoPos(CAI_Behaviour_Survive(nullptr).FindDestination(400.0f, 0.0f, 1.0f)));
}
