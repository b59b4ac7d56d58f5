// What an AI knows: the sparse lists, the knowledge base's records and questions,
// awareness, relation and suspicion of one agent, phenomena, and a reused object
// index that must not inherit what was known of the object that had it before.
#include "AIKnowledgeSupport.h"

#include <cmath>

using namespace NAITest;

namespace
{
const CVec3Dfp32 ORIGIN(0.0f, 0.0f, 0.0f);

// The tolerance is per axis and strict: a difference of exactly 0.01 on one axis already fails,
// while three axes each off by 0.009 still pass.
bool SamePos(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	return std::fabs(_a.x - _b.x) < 0.01f && std::fabs(_a.y - _b.y) < 0.01f && std::fabs(_a.z - _b.z) < 0.01f;
}
} // namespace

// ---------------------------------------------------------------------------------
// Containers
// ---------------------------------------------------------------------------------
TEST(AISparseList, SlotsStayAndTheLowestFreedSlotIsReused)
{
	// This list treats 0 as its empty element, which is why Add refuses it with -1 and why Get
	// answers 0 for a slot outside the list.
	CAI_IDList l;
	EXPECT_EQ(l.Add(0), -1); // the empty element is never stored
	EXPECT_EQ(l.Add(11), 0);
	EXPECT_EQ(l.Add(12), 1);
	EXPECT_EQ(l.Add(13), 2);
	EXPECT_EQ(l.Add(14), 3);
	// Slot 2 is freed before slot 1, so the later Adds that land in 1 and then 2 show that slots
	// are not refilled in the order they were freed.
	l.Remove(2);
	l.Remove(1);
	l.Remove(9); // outside: ignored
	// Len counts slots, not stored elements: two of the four are empty now, yet the length stays 4
	// and element 14 keeps its slot 3. Code that walks the list must therefore test IsValid.
	EXPECT_EQ(l.Len(), 4);
	EXPECT_EQ(l.Get(3), 14);
	EXPECT_FALSE(l.IsValid(1));
	EXPECT_EQ(l.Get(-1), 0);
	EXPECT_EQ(l.Find(14), 3);
	EXPECT_EQ(l.Find(12), -1);
	EXPECT_EQ(l.Add(15), 1);
	EXPECT_EQ(l.Add(16), 2);
	// Both holes are filled again, so only now does the list grow, to slot 4.
	EXPECT_EQ(l.Add(17), 4);
	// A copy owns its elements.
	CAI_IDList Copy = l;
	// If the copy shared its storage with the original, this removal would also empty slot 0 of l.
	Copy.Remove(0);
	EXPECT_EQ(l.Get(0), 11);
}

TEST(AISparseList, ElementsKeepTheirAddressWhileTheListGrows)
{
	// The empty element is given to the constructor, so here -1 stands for a free slot and 0 would
	// be an ordinary value.
	TAI_SparseList<int> l(-1);
	l.Add(5);
	// The pointer is taken before a thousand Adds. Storage that moved its elements when it grew
	// would leave it dangling, and callers that keep a pointer to an element would break.
	int* p = l.GetLive(0);
	for (int i = 0; i < 1000; i++)
		l.Add(i + 10);
	EXPECT_EQ(p, l.GetLive(0));
	EXPECT_EQ(*p, 5);
}

TEST_F(AIWorld, KnowledgeBaseStartsEmptyWithATenBucketIndex)
{
	CAI_KnowledgeBase& KB = m_spAI->m_KB;
	EXPECT_EQ(KB.m_AgentIndex.GetNumBuckets(), 10);
	// A lookup of an unknown key yields a pointer to the index's default value, so the result can
	// be dereferenced and compared with -1, which means no slot.
	EXPECT_EQ(*KB.m_AgentIndex.Get(1234), -1);
	EXPECT_EQ(KB.GetNumAgents(), 0);
	// -1 means that no alertness has been set yet; the valid levels run from 0 to 5.
	EXPECT_EQ(KB.GetAlertness(), -1);
	// The range is kept squared: 4096 is 64 * 64.
	EXPECT_EQ(KB.GetAlertnessRangeSqr(), 4096.0f);
	EXPECT_EQ(KB.m_iMostImportant, -1);
	EXPECT_EQ(std::string(KB.GetDebugText().Str()), "World knowledge: ");
	EXPECT_EQ(std::string(CAI_KnowledgeBase().GetDebugText().Str()), "");
}

// ---------------------------------------------------------------------------------
// The knowledge base
// ---------------------------------------------------------------------------------
TEST_F(AIKnowledgeWorld, ACoreWithoutCharacterAnswersNeutrally)
{
	// The agent asked about is a real object with a valid index, so the neutral answers below come
	// from the core having no character and not from an unknown index.
	CTestAIChar* pAgent = Agent(CVec3Dfp32(10.0f, 0.0f, 0.0f));
	spCAI_Core spBare = new CAI_Core;
	MakeValid(spBare);
	CAI_KnowledgeBase& KB = spBare->m_KB;
	// These three calls return nothing to check. They only have to get through without a character
	// to work on.
	KB.OnSpawn();
	KB.OnRefresh();
	KB.OnTakeDamage(pAgent->m_iObject);
	EXPECT_EQ(KB.AddAgent(pAgent->m_iObject), nullptr);
	EXPECT_EQ(KB.AddAgentIfRelevant(pAgent->m_iObject, true), nullptr);
	// Without a character the relation is -1, which differs from the neutral 2 that a character
	// without teams gets.
	EXPECT_EQ(KB.GetDefaultRelation(pAgent->m_iObject), -1);
	EXPECT_EQ(KB.GetAgentOffence(pAgent->m_iObject), 0);
	EXPECT_FALSE(KB.WasHurt(-1));
	EXPECT_FALSE(KB.IsPlayerAlly());
	EXPECT_FALSE(KB.OnSpotEnemies());
	EXPECT_FALSE(KB.IsAttacked());
	EXPECT_FALSE(KB.IsInMelee());
	EXPECT_FALSE(KB.IsUsingWeapon());
	EXPECT_FALSE(KB.IsAnimFlagHeld(5));
	EXPECT_EQ(KB.GetPhenomenon(), nullptr);
	EXPECT_EQ(KB.NotePhenomenon(CAI_Phenomenon::FIGHT, pAgent->m_iObject, 10), nullptr);
	EXPECT_EQ(KB.GetNoiseHeard(pAgent), 0.0f);
	EXPECT_EQ(KB.GetAlertness(), -1); // the spawn needs a character
	// The checks answer -1 here, which is distinct from 0, the level of an agent that is known but
	// not noticed.
	EXPECT_EQ(spBare->CheckSight(pAgent->m_iObject, 1.0f, true), -1);
	EXPECT_EQ(spBare->CheckHearing(pAgent->m_iObject, 1.0f, true), -1);
	EXPECT_EQ(spBare->CheckAwareness(pAgent->m_iObject), -1);
}

TEST_F(AIKnowledgeWorld, AFriendIsSpottedAtOnceAndOthersStartUnawareWithStaleAnswers)
{
	CTestAIChar* pFriend = Agent(CVec3Dfp32(20.0f, 0.0f, 0.0f));
	CTestAIChar* pOther = Agent(CVec3Dfp32(30.0f, 0.0f, 0.0f));
	// The team must be in place before AddAgent, because the new record takes its relation from
	// the teams and a friend's awareness follows from that relation.
	TeamWith(1, pFriend->m_iObject);
	CAI_AgentInfo* pF = KB().AddAgent(pFriend->m_iObject);
	ASSERT_NE(pF, nullptr);
	// A friend starts at the full level 3 with no reaction delay; the other agent below starts at
	// 0.
	EXPECT_EQ(pF->m_Awareness, 3);
	EXPECT_EQ(pF->m_Relation, 1);
	EXPECT_EQ(KB().AddAgent(pFriend->m_iObject), pF); // known: the same record

	CAI_AgentInfo* pO = KB().AddAgent(pOther->m_iObject);
	ASSERT_NE(pO, nullptr);
	EXPECT_EQ(pO->m_Awareness, 0);
	// The agent is within 64 units, yet every cached question reads false until its
	// period has run out.
	EXPECT_FALSE(pO->IsNear());
	EXPECT_FALSE(pO->CanSee());
	EXPECT_FALSE(pO->IsAttacking());
	// The cached answer false is kept for 20 AI ticks, against 5 for a cached true. The agent has
	// been 30 units away all along, so only the elapsed period changes the answer.
	m_spAI->m_iAITick = 20; // IsNear's period while false
	pO->OnRefresh();
	EXPECT_TRUE(pO->IsNear());
	// The own character is no agent.
	EXPECT_EQ(KB().AddAgent(m_pChar->m_iObject), nullptr);
}

TEST_F(AIKnowledgeWorld, HostileCandidatesAreListedWhenAdded)
{
	// (relation given, a player, its team relation, known to be attacking) -> listed
	const struct
	{
		// A given relation of 0 means not yet known. From 4 upwards the relation alone lists the
		// agent; below that it takes a player who is no friend, or a cached attack.
		int m_Relation;
		bool m_bPlayer;
		int m_TeamRelation;
		bool m_bAttacking, m_bListed;
	} lCases[] = {
		{3, false, 2, false, false},
		{4, false, 2, false, true},
		{7, false, 2, false, true},
		{0, true, 2, false, true},
		{0, true, 3, false, true},
		{0, true, 1, false, false}, // a friendly player
		{0, false, 2, true, true},
		{0, false, 2, false, false},
	};
	for (const auto& c : lCases)
	{
		// Each case uses a new agent, because AddAgent returns the existing record for one that is
		// already known and would not apply the case's values.
		CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
		// The teams and the player list are emptied for each case so that what an earlier case set
		// up cannot decide the next one.
		m_pChar->m_liTeams.clear();
		TeamWith(c.m_TeamRelation, pAgent->m_iObject);
		S()->m_liPlayerObjects.clear();
		if (c.m_bPlayer)
			S()->m_liPlayerObjects.push_back(pAgent->m_iObject);
		// The second argument of AddAgent seeds the cached answers. The bit ISATTACKING is enough
		// to list an agent whose relation is unknown and whose team is neutral.
		const uint16 Cached = c.m_bAttacking ? uint16(CAI_AgentInfo::ISATTACKING) : uint16(0);
		ASSERT_NE(KB().AddAgent(pAgent->m_iObject, Cached, 0, 0, c.m_Relation), nullptr);
		// m_lHostiles holds slots of the agent list and not object indices, so the slot has to be
		// fetched before the search.
		int iSlot = -1;
		KB().GetAgentInfo(pAgent->m_iObject, &iSlot);
		EXPECT_EQ(KB().m_lHostiles.Find(iSlot) != -1, c.m_bListed)
			<< c.m_Relation << " " << c.m_bPlayer << " " << c.m_TeamRelation << " " << c.m_bAttacking;
	}
	S()->m_liPlayerObjects.clear();
}

TEST_F(AIKnowledgeWorld, WasHurtCountsFromTheLastHit)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(500.0f, 0.0f, 0.0f));
	// An argument of -1 asks whether the AI was ever hurt, without a time limit.
	EXPECT_FALSE(KB().WasHurt(-1));
	EXPECT_EQ(KB().GetTicksSinceHurt(), -1);
	KB().OnTakeDamage(pAgent->m_iObject);
	EXPECT_TRUE(KB().WasHurt(-1));
	EXPECT_EQ(KB().m_iLastAttacker, pAgent->m_iObject);
	// The hit alone creates the record of an agent that was unknown before, and makes it an enemy
	// with relation 7.
	EXPECT_EQ(KB().GetAgentInfo(pAgent->m_iObject)->m_Relation, 7);
	// The hit came at tick 100. At 139 it is 39 ticks old and inside a limit of 40; at 140 it is
	// exactly 40 old and outside. The limit is exclusive.
	SetTick(139);
	EXPECT_TRUE(KB().WasHurt(40));
	EXPECT_EQ(KB().GetTicksSinceHurt(), 39);
	SetTick(140);
	EXPECT_FALSE(KB().WasHurt(40));
	EXPECT_TRUE(KB().WasHurt(-1));
}

TEST_F(AIKnowledgeWorld, AFriendlyAttackerIsNotAddedButTheHitIsRecorded)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(500.0f, 0.0f, 0.0f));
	TeamWith(1, pAgent->m_iObject);
	// The DETECT sound is available before the hit and used up after it. A friend's hit thus still
	// changes the time of damage and the sound state, though it adds no record and raises no
	// attack event.
	EXPECT_TRUE(m_spAI->m_DeviceSound.CanPlayOnce(CAI_Device_Sound::DETECT));
	KB().OnTakeDamage(pAgent->m_iObject);
	EXPECT_EQ(KB().GetAgentInfo(pAgent->m_iObject), nullptr);
	EXPECT_TRUE(KB().WasHurt(-1));
	EXPECT_FALSE(m_spAI->m_DeviceSound.CanPlayOnce(CAI_Device_Sound::DETECT));
	EXPECT_FALSE(Raised(CAI_EventHandler::ON_ATTACKED));
}

TEST_F(AIKnowledgeWorld, InfoFromATeamByLevel)
{
	CTestAIChar* pInformer = nullptr;
	spCAI_Core spInformerAI = NewAI(pInformer, CVec3Dfp32(0.0f, 300.0f, 0.0f));
	CTestAIChar* pAgent = Agent(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pTheirs = spInformerAI->m_KB.AddAgent(pAgent->m_iObject);
	ASSERT_NE(pTheirs, nullptr);
	// The informer's own radius is set to a distinct value so that level 2 can be seen to hand it
	// on: the receiver ends with 40 as well.
	pTheirs->m_Uncertainty = 40.0f;

	// level 1: DETECT; level 2: spotted, as unsure as the informer; level 3: exact.
	struct
	{
		int m_Level;
		int m_Pending;
		fp32 m_Radius; // -1: unknown (FLT_MAX)
	} lCases[] = {{1, 2, -1.0f}, {2, 3, 40.0f}, {3, 3, 0.0f}};
	for (const auto& c : lCases)
	{
		// Information sets the pending awareness and not the current one: level 1 leads to 2,
		// levels 2 and 3 lead to 3. The receiver's own m_Awareness is left to a later refresh.
		KB().OnInfo(pAgent->m_iObject, pInformer->m_iObject, c.m_Level, 0);
		CAI_AgentInfo* pInfo = KB().GetAgentInfo(pAgent->m_iObject);
		ASSERT_NE(pInfo, nullptr) << c.m_Level;
		EXPECT_EQ(pInfo->m_PendingAwareness, c.m_Pending) << c.m_Level;
		const fp32 Expected = (c.m_Radius < 0.0f) ? FLT_MAX : c.m_Radius;
		EXPECT_NEAR(pInfo->m_Uncertainty, Expected, 0.01f) << c.m_Level;
		if (c.m_Level == 3)
		{
			EXPECT_TRUE(SamePos(pInfo->m_SuspectedPos, pAgent->m_LinkedPos.GetRow(3)));
		}
		// The records and the index are reset together, since the index maps object indices to
		// slots. An entry left behind would point at an emptied slot. The index gets back its
		// default -1 and its ten buckets.
		KB().m_lAgents.Init(CAI_AgentInfo(0, &KB()));
		KB().m_AgentIndex.Init(-1, 10);
	}
	// Level 2 raises the alertness to watchful; a known spotted agent's radius is
	// limited to 2000 by level 1.
	KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_IDLE);
	KB().OnInfo(pAgent->m_iObject, pInformer->m_iObject, 2, 0);
	EXPECT_EQ(KB().GetAlertness(), CAI_KnowledgeBase::ALERTNESS_WATCHFUL);
	CAI_AgentInfo* pInfo = KB().GetAgentInfo(pAgent->m_iObject);
	// The record is made to look spotted but very unsure. Level 1 then does not lower what is
	// known; it only cuts the radius from 5000 to 2000.
	pInfo->m_Awareness = 3;
	pInfo->m_Uncertainty = 5000.0f;
	KB().OnInfo(pAgent->m_iObject, pInformer->m_iObject, 1, 0);
	EXPECT_NEAR(pInfo->m_Uncertainty, 2000.0f, 0.01f);
	// An unknown subject becomes a disturbance of level x 200 ticks.
	KB().OnInfo(0, pInformer->m_iObject, 2, 0);
	// The subject's index was 0, so the clue is filed under the informer, and that is the index to
	// search with.
	CAI_Phenomenon* pClue = KB().FindPhenomenon(pInformer->m_iObject);
	ASSERT_NE(pClue, nullptr);
	EXPECT_EQ(pClue->m_Kind, CAI_Phenomenon::DISTURBANCE);
	// Given at tick 100 with level 2: 100 + 2 * 200 = 500.
	EXPECT_EQ(pClue->m_Expiry, 100 + 400);
}

TEST_F(AIKnowledgeWorld, DefaultRelationFromTheTeams)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	// The teams' answers -> the relation.
	struct
	{
		// Any answer of 3 or more beats friend and neutral, and the highest of them wins: {2, 5,
		// 3} gives 5. Without one, a single 1 makes a friend in either order, and with no answers
		// at all the relation is neutral, 2.
		std::vector<int> m_lAnswers;
		int m_Relation;
	} lCases[] = {{{}, 2}, {{1}, 1}, {{1, 2}, 1}, {{2, 1}, 1}, {{1, 3}, 3}, {{1, 4}, 4}, {{0, 6}, 6}, {{2, 5, 3}, 5}};
	for (const auto& c : lCases)
	{
		m_pChar->m_liTeams.clear();
		for (int r : c.m_lAnswers)
			TeamWith(r, pAgent->m_iObject);
		EXPECT_EQ(KB().GetDefaultRelation(pAgent->m_iObject), c.m_Relation) << c.m_lAnswers.size();
	}
	// A team index of 0 is no team.
	m_pChar->m_liTeams = {0};
	EXPECT_EQ(KB().GetDefaultRelation(pAgent->m_iObject), 2);
}

TEST_F(AIKnowledgeWorld, AlertnessBySettingAndByName)
{
	// The second argument also stores the level as the initial alertness. The two calls after it
	// are outside 0 to 5 and change nothing.
	KB().SetAlertness(2, true);
	KB().SetAlertness(6);
	KB().SetAlertness(-1);
	EXPECT_EQ(KB().GetAlertness(), 2);
	KB().ParseAlertness("alert");
	KB().ParseAlertness("JUMPY"); // names are matched as the table spells them
	EXPECT_EQ(KB().GetAlertness(), 2);
	const char* lpNames[] = {"oblivious", "sleeping", "drowsy", "idle", "watchful", "jumpy"};
	for (int i = 0; i < 6; i++)
	{
		// Only the even levels are also written as the initial alertness. After "idle" (3) the
		// current level is 3 while the initial one is still 2, left by "drowsy".
		KB().ParseAlertness(lpNames[i], i % 2 == 0);
		EXPECT_EQ(KB().GetAlertness(), i);
		EXPECT_EQ(KB().GetAlertness(true), (i % 2 == 0) ? i : i - 1);
	}
	// Sight and hearing factors and reaction delays by alertness (R = 2 ticks).
	const fp32 lSight[] = {0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f};
	const fp32 lHearing[] = {0.0f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f};
	const int lDelay[][4] = {{200, 200, 200, 200}, {100, 100, 100, 100}, {0, 40, 40, 40}, {0, 0, 20, 20}, {0, 0, 0, 0},
		{0, 0, 0, 0}};
	for (int a = 0; a < 6; a++)
	{
		KB().SetAlertness(a);
		// All the factors are exactly representable as floats, so plain equality is enough here.
		EXPECT_EQ(KB().GetSightFactor(), lSight[a]) << a;
		EXPECT_EQ(KB().GetHearingFactor(), lHearing[a]) << a;
		for (int aw = 0; aw < 4; aw++)
			EXPECT_EQ(KB().GetReactionDelay(aw), lDelay[a][aw]) << a << " " << aw;
	}
}

TEST_F(AIKnowledgeWorld, SpawnMakesTheAIWatchfulAndAddsRelevantAIs)
{
	// Both levels are set back to unset, so the 4 found after the spawn can only come from OnSpawn
	// itself.
	KB().m_Alertness = -1;
	KB().m_InitialAlertness = -1;
	CTestAIChar* pHostile = nullptr;
	spCAI_Core spHostileAI = NewAI(pHostile, CVec3Dfp32(0.0f, 500.0f, 0.0f));
	CTestAIChar* pNeutral = nullptr;
	spCAI_Core spNeutralAI = NewAI(pNeutral, CVec3Dfp32(0.0f, -500.0f, 0.0f));
	// Only the first AI gets a hostile team answer. The other one falls back to the neutral
	// relation, is not relevant and gets no record.
	TeamWith(4, pHostile->m_iObject);
	KB().OnSpawn();
	EXPECT_EQ(KB().GetAlertness(), 4);
	EXPECT_EQ(KB().GetAlertness(true), 4);
	EXPECT_NE(KB().GetAgentInfo(pHostile->m_iObject), nullptr);
	EXPECT_EQ(KB().GetAgentInfo(pNeutral->m_iObject), nullptr);
	// The spawn also enters the AI's own character in the shared list, through which other AIs can
	// find it.
	EXPECT_NE(Context()->m_lAllAIs.Find(m_pChar->m_iObject), -1);
}

TEST_F(AIKnowledgeWorld, SpawnPrunesDeadAIsFromTheListOnceAHundredTicksHavePassed)
{
	// (last pruning tick, now) -> a dead AI's index is dropped from the list of all AIs
	const struct
	{
		// Pruning needs more than 100 ticks since the last one: 600 - 500 = 100 is too early, 601
		// - 500 = 101 is enough.
		int m_PruneTick, m_Now;
		bool m_bPruned;
	} lCases[] = {{0, 100, false}, {0, 101, true}, {500, 600, false}, {500, 601, true}};
	for (const auto& c : lCases)
	{
		CTestAIChar* pDead = Agent(CVec3Dfp32(0.0f, 500.0f, 0.0f));
		CTestAIChar* pLiving = Agent(CVec3Dfp32(0.0f, -500.0f, 0.0f));
		// The dead one after the living one, so the whole list is looked through.
		Context()->RegisterAI(S(), pLiving->m_iObject);
		Context()->RegisterAI(S(), pDead->m_iObject);
		// The agent dies only after it was registered, so its index is in the list when the spawn
		// looks through it.
		pDead->m_bAlive = false;
		Context()->m_AllAIsPruneTick = c.m_PruneTick;
		SetTick(c.m_Now);
		KB().OnSpawn();
		EXPECT_EQ(Context()->m_lAllAIs.Find(pDead->m_iObject) == -1, c.m_bPruned) << c.m_PruneTick << " " << c.m_Now;
		EXPECT_NE(Context()->m_lAllAIs.Find(pLiving->m_iObject), -1) << c.m_PruneTick << " " << c.m_Now;
		// The time stamp moves only when a pruning has run. If it moved on every spawn, frequent
		// spawns could put the pruning off again and again.
		EXPECT_EQ(Context()->m_AllAIsPruneTick, c.m_bPruned ? c.m_Now : c.m_PruneTick) << c.m_PruneTick << " " << c.m_Now;
		// Where nothing was pruned the dead agent is still listed, so both are taken out before
		// the next case.
		Context()->UnregisterAI(pDead->m_iObject);
		Context()->UnregisterAI(pLiving->m_iObject);
	}
}

// ---------------------------------------------------------------------------------
// Awareness, relation and suspicion
// ---------------------------------------------------------------------------------
TEST_F(AIKnowledgeWorld, AnAgentWithinAwarenessIsSpottedExactlyAfterTheReaction)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(40.0f, 0.0f, 0.0f)); // AI_AWARENESS is 48
	CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
	// The first evaluation only schedules the spotting: the current level stays 0, while level 3
	// is pending for the tick at which the reaction time is over.
	EXPECT_EQ(pInfo->GetCurAwareness(), 0);
	EXPECT_EQ(pInfo->m_PendingAwareness, 3);
	EXPECT_EQ(pInfo->m_AwarenessTick, 100 + m_spAI->m_iReaction);
	pInfo->OnRefresh();
	EXPECT_EQ(pInfo->m_Awareness, 0); // not yet
	// The pending level is taken over on the very tick it is due, not one later, and it needs a
	// refresh to happen.
	SetTick(100 + m_spAI->m_iReaction);
	pInfo->OnRefresh();
	EXPECT_EQ(pInfo->m_Awareness, 3);
	// At level 3 the suspected position is the real one, so its uncertainty drops to 0.
	EXPECT_EQ(pInfo->GetSuspectedPosUncertainty(), 0.0f);
	EXPECT_TRUE(SamePos(pInfo->GetSuspectedPosition(), pAgent->m_LinkedPos.GetRow(3)));
}

TEST_F(AIKnowledgeWorld, LowAlertnessLimitsAwareness)
{
	// Without a reaction time a pending level is due at once, so four evaluations can run without
	// moving the clock.
	m_spAI->m_iReaction = 0;
	// (alertness, alertness range) -> awareness after each of four evaluations
	struct
	{
		int m_Alertness;
		fp32 m_Range;
		int m_lLevels[4];
	} lCases[] = {
		{0, 64.0f, {0, 0, 0, 0}},  // oblivious: nothing
		{1, 64.0f, {1, 1, 1, 1}},  // sleeping: NOTICE at most
		{2, 16.0f, {1, 2, 3, 3}},  // drowsy, beyond the range: one level per evaluation
		{2, 64.0f, {3, 3, 3, 3}},  // drowsy within the range
		{4, 16.0f, {3, 3, 3, 3}},  // watchful
	};
	for (const auto& c : lCases)
	{
		// At 40 units the agent lies outside a range of 16 and inside one of 64, which is the only
		// difference between the two drowsy cases.
		CTestAIChar* pAgent = Agent(CVec3Dfp32(40.0f, 0.0f, 0.0f));
		KB().SetAlertness(c.m_Alertness);
		KB().SetAlertnessRange(c.m_Range);
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		for (int i = 0; i < 4; i++)
		{
			// Clearing the bit forces a new evaluation. Otherwise the answer would be served from
			// the cache, since no tick passes between the rounds. The cast is needed because ~
			// yields an int.
			pInfo->m_Evaluated &= uint16(~CAI_AgentInfo::AWARENESS_EVALUATED);
			pInfo->m_bSurprised = 0;
			pInfo->GetCurAwareness();
			// The order matters: the evaluation sets the pending level and the refresh then makes
			// it current. Drowsy and out of range this gives 1, 2, 3 and then stays at 3.
			pInfo->OnRefresh();
			EXPECT_EQ(pInfo->m_Awareness, c.m_lLevels[i]) << c.m_Alertness << " " << c.m_Range << " " << i;
		}
		pAgent->m_bAlive = false; // out of the way of the next case
	}
}

TEST_F(AIKnowledgeWorld, AnAgentThatHurtTheAIIsAnAttackingEnemyAtOnce)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(600.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
	pInfo->m_Awareness = 0;
	// The clock stands at 100, so the hit is 15 ticks old and still recent.
	KB().m_LastDamageTick = 85;
	KB().m_iLastAttacker = int16(pAgent->m_iObject);
	// This question changes the record as well: once it finds the recent attacker it sets the
	// relation, both awareness levels and the uncertainty, without waiting for the reaction time.
	EXPECT_TRUE(pInfo->IsAttacking());
	EXPECT_EQ(pInfo->m_Relation, 7);
	EXPECT_EQ(pInfo->m_Awareness, 3);
	EXPECT_EQ(pInfo->m_AwarenessOfMe, 3);
	EXPECT_NE(pInfo->m_Uncertainty, FLT_MAX);
	// The agent becomes a spotted enemy here without the usual spotting event, so code waiting for
	// that event does not hear of an attacker found this way.
	EXPECT_FALSE(Raised(CAI_EventHandler::ON_ENEMY_SPOTTED));
	EXPECT_EQ(m_spAI->m_Actions.m_EventMask & 1u, 0u);
	EXPECT_TRUE(pInfo->MatchesQueries(CAI_AgentInfo::ISATTACKING));
	// 20 ticks after the hit the agent no longer counts as attacking.
	SetTick(105);
	// Clearing all the bits drops the cached answers; otherwise the true from above could still be
	// returned.
	pInfo->m_Evaluated = 0;
	EXPECT_FALSE(pInfo->IsAttacking());
}

TEST_F(AIKnowledgeWorld, PersonalSpaceRingsMoveTheHostileLevels)
{
	// ring 4 none, ring 5 at 200, ring 6 at 50, ring 7 none
	m_spAI->m_lfSqrPersonalSpace[0] = 0.0f;
	m_spAI->m_lfSqrPersonalSpace[1] = 200.0f * 200.0f;
	m_spAI->m_lfSqrPersonalSpace[2] = 50.0f * 50.0f;
	m_spAI->m_lfSqrPersonalSpace[3] = 0.0f;
	// (relation, distance) -> relation
	const struct
	{
		// The innermost ring around the agent's distance decides: at 40 both rings apply and 6
		// wins, at 100 only the ring of 200 does and gives 5. This can raise a relation (4 to 5)
		// as well as lower it (6 to 5). Relations 1, 2 and 7 are left alone.
		int m_Relation;
		fp32 m_Distance;
		int m_Result;
	} lCases[] = {
		{6, 100.0f, 5}, // hostile_2 out of ring 6 but inside ring 5: hostile_1
		{6, 40.0f, 6},  // inside ring 6
		{4, 100.0f, 5}, // closer than ring 5 makes hostile_1
		{3, 40.0f, 6},
		{6, 300.0f, 3}, // outside every ring, no hostile team: unfriendly
		{7, 300.0f, 7}, // enemies stay
		{1, 40.0f, 1},  // friends stay
		{2, 40.0f, 2},
	};
	for (const auto& c : lCases)
	{
		CTestAIChar* pAgent = Agent(CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		pInfo->m_Awareness = 3;
		pInfo->m_Relation = int8(c.m_Relation);
		pInfo->m_SuspectedPos = pAgent->m_LinkedPos.GetRow(3);
		EXPECT_EQ(pInfo->GetCurRelation(), c.m_Result) << c.m_Relation << " at " << c.m_Distance;
		pAgent->m_bAlive = false;
	}
}

TEST_F(AIKnowledgeWorld, AnOffenceAboveTheSecurityMakesAnEnemy)
{
	// What counts is the offence beyond the team's clearance. 30 - 0 = 30 is above the security of
	// 10 and makes an enemy; 8 gives 5; 30 - 25 = 5 and 3 give 4; with nothing left over the
	// relation stays 3.
	m_spAI->m_iSecurity = 10;
	// (offence, team clearance) -> relation from neutral... unfriendly
	const int lCases[][3] = {{30, 0, 7}, {30, 25, 4}, {30, 30, 3}, {8, 0, 5}, {3, 0, 4}, {0, 0, 3}};
	for (const auto& c : lCases)
	{
		CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
		pAgent->m_Offence = c[0];
		m_pChar->m_liTeams.clear();
		// The team answers neutral, so it adds no hostility of its own and serves only to carry
		// the clearance.
		CTestTeam* pTeam = TeamWith(2, pAgent->m_iObject);
		pTeam->m_Clearance = c[1];
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		pInfo->m_Awareness = 3;
		pInfo->m_Relation = 3;
		EXPECT_EQ(pInfo->GetCurRelation(), c[2]) << c[0] << " " << c[1];
		pAgent->m_bAlive = false;
	}
}

TEST_F(AIKnowledgeWorld, ANeverEvaluatedRecordSuspectsNothing)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	// The record is built directly and not through AddAgent, so its awareness is -1, not
	// evaluated, where an added agent would start at 0.
	CAI_AgentInfo Info(pAgent->m_iObject, &KB());
	EXPECT_EQ(Info.m_Awareness, -1);
	EXPECT_TRUE(SamePos(Info.GetSuspectedPosition(), ORIGIN));
	// The position reads as the origin here, which is also a real place. Only the radius of
	// FLT_MAX tells that nothing is known, so it has to be checked first.
	EXPECT_EQ(Info.GetSuspectedPosUncertainty(), FLT_MAX);
}

TEST_F(AIKnowledgeWorld, APositionBecomingExactRaisesTheSpotting)
{
	// (radius before, relation) -> event raised (-1 none)
	const struct
	{
		// The event needs a position that was roughly known before: a radius of 100 qualifies,
		// while 50 counts as good enough already and FLT_MAX as no position at all. Relation 7
		// raises the enemy event, 4 and 5 the hostile one, 3 none.
		fp32 m_Radius;
		int m_Relation;
		int m_Event;
	} lCases[] = {{100.0f, 7, CAI_EventHandler::ON_ENEMY_SPOTTED}, {100.0f, 5, CAI_EventHandler::ON_SPOT_HOSTILE},
		{100.0f, 4, CAI_EventHandler::ON_SPOT_HOSTILE}, {100.0f, 3, -1}, {50.0f, 7, -1}, {50.0f, 5, -1},
		{FLT_MAX, 7, -1}};
	for (const auto& c : lCases)
	{
		CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
		CAI_AgentInfo* pInfo = Fresh(pAgent->m_iObject);
		// A new event tick separates anything raised while the record was set up from what
		// SetUncertaintyRadius raises.
		NewEventTick();
		pInfo->m_Relation = int8(c.m_Relation);
		pInfo->m_Uncertainty = c.m_Radius;
		pInfo->SetUncertaintyRadius(0.0f);
		// Both events are checked in each case, so a case also fails when the wrong one is raised
		// in addition to the right one.
		for (int e : {int(CAI_EventHandler::ON_ENEMY_SPOTTED), int(CAI_EventHandler::ON_SPOT_HOSTILE)})
			EXPECT_EQ(Raised(e), e == c.m_Event) << c.m_Radius << " " << c.m_Relation << " event " << e;
		pAgent->m_bAlive = false;
	}
}

TEST(AIAgentInfo, QuestionPeriodsBySkillFactor)
{
	// bit -> (period when true, when false) at skill factors 0, 6 and 25
	const int lPeriods[][3][2] = {
		{{6, 6}, {6, 6}, {6, 6}},       // CanSee
		{{5, 20}, {5, 20}, {5, 20}},    // IsNear
		{{1, 1}, {6, 6}, {25, 25}},     // IsAttacking
		{{1, 1}, {1, 1}, {1, 1}},       // IsThreatening
		{{5, 5}, {11, 11}, {30, 30}},   // IsSwingingAtMe
		{{5, 5}, {11, 11}, {30, 30}},   // IsAimingAtMe
		{{10, 5}, {10, 5}, {10, 5}},    // IsTargetingMe
		{{20, 20}, {20, 20}, {20, 20}}, // HasLineOfFire
		{{6, 6}, {6, 6}, {6, 6}},       // CanSeeOpen
		{{3, 3}, {3, 3}, {3, 3}},       // awareness
		{{10, 10}, {10, 10}, {10, 10}}, // awareness of me
		{{10, 10}, {10, 10}, {10, 10}}, // relation (known)
		{{50, 50}, {50, 50}, {50, 50}}, // suspected position
		{{5, 5}, {5, 5}, {5, 5}},       // relative heading
	};
	// The skill factor matters to three questions only. IsAttacking uses it as the period with a
	// minimum of 1 (0 gives 1, 25 gives 25), and the swinging and aiming questions add 5 to it (6
	// gives 11).
	const int lSkill[] = {0, 6, 25};
	// The loop variable is the bit number of the question, so the rows of the table must stand in
	// the order of the bits.
	for (int b = 0; b < 14; b++)
		for (int s = 0; s < 3; s++)
		{
			EXPECT_EQ(CAI_AgentInfo::GetPeriod(b, true, lSkill[s], 3), lPeriods[b][s][0]) << b << " S " << lSkill[s];
			EXPECT_EQ(CAI_AgentInfo::GetPeriod(b, false, lSkill[s], 3), lPeriods[b][s][1]) << b << " S " << lSkill[s];
		}
	// The last argument is the relation. While it is 0 the question is asked again after 5 ticks
	// instead of 10.
	EXPECT_EQ(CAI_AgentInfo::GetPeriod(11, false, 6, 0), 5); // relation not yet known
}

TEST_F(AIKnowledgeWorld, CriteriaFindAgentsByQuestionBoundAndDistance)
{
	CTestAIChar* pNear = Agent(CVec3Dfp32(30.0f, 0.0f, 0.0f));
	CTestAIChar* pFar = Agent(CVec3Dfp32(800.0f, 0.0f, 0.0f));
	Fresh(pNear->m_iObject)->m_Relation = 7;
	Fresh(pFar->m_iObject)->m_Relation = 3;
	CAI_AgentCriteria Near;
	// The first mask lists questions that must be true, the second those that must be false. 30
	// units is within the near distance of 64, 800 is not.
	Near.SetQueries(CAI_AgentInfo::ISNEAR, 0);
	TList_Vector<CWObject_Interface_AI*> l;
	EXPECT_EQ(KB().FindAllAgents(Near, &l), 1);
	EXPECT_EQ(l[0], static_cast<CWObject_Interface_AI*>(pNear));
	CAI_AgentCriteria NotNear;
	NotNear.SetQueries(0, CAI_AgentInfo::ISNEAR);
	EXPECT_EQ(KB().FindAgent(NotNear), static_cast<CWObject_Interface_AI*>(pFar));
	EXPECT_EQ(KB().FindAgent(Near), static_cast<CWObject_Interface_AI*>(pNear)); // the first slot counts too
	// Without a list to fill the result is 0, although one agent matches, so this call cannot be
	// used merely to count.
	EXPECT_EQ(KB().FindAllAgents(Near, nullptr), 0);
}

// ---------------------------------------------------------------------------------
// Phenomena
// ---------------------------------------------------------------------------------
TEST_F(AIKnowledgeWorld, ALesserClueKeepsTheGreaterAndOnlyLengthensIt)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CAI_Phenomenon* p = KB().NotePhenomenon(CAI_Phenomenon::DISTURBANCE, pAgent->m_iObject, 100);
	ASSERT_NE(p, nullptr);
	EXPECT_TRUE(Raised(CAI_EventHandler::ON_DETECT_DISTURBANCE));
	// The event of the disturbance is put behind, so the check after the loop sees only what the
	// anomalies raise.
	NewEventTick();
	// (duration of the anomaly) -> expiry of the stored disturbance
	const int lCases[][2] = {{50, 200}, {100, 200}, {300, 400}, {-1, -1}, {10, -1}};
	// The cases build on each other, at tick 100. 50 would end at 150 and cannot shorten 200; 300
	// moves the end to 400; -1 makes it endless, and the final 10 cannot take that back.
	for (const auto& c : lCases)
	{
		CAI_Phenomenon* pStored = KB().NotePhenomenon(CAI_Phenomenon::ANOMALY, pAgent->m_iObject, c[0]);
		EXPECT_EQ(pStored, p) << c[0];
		EXPECT_EQ(p->m_Kind, CAI_Phenomenon::DISTURBANCE) << c[0];
		EXPECT_EQ(p->m_Expiry, c[1]) << c[0];
	}
	EXPECT_FALSE(Raised(CAI_EventHandler::ON_NOTICE_ANOMALY));
	// A fight replaces it and raises its own event.
	KB().NotePhenomenon(CAI_Phenomenon::FIGHT, pAgent->m_iObject, 10);
	// The greater kind is written into the same record, so a pointer to the clue stays valid but
	// its content changes.
	EXPECT_EQ(p->m_Kind, CAI_Phenomenon::FIGHT);
	EXPECT_TRUE(Raised(CAI_EventHandler::ON_SPOT_FIGHT));
}

TEST_F(AIKnowledgeWorld, PhenomenaExpireAndSpottedAgentsLoseTheirClues)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	KB().NotePhenomenonAt(CAI_Phenomenon::ANOMALY, CVec3Dfp32(5.0f, 5.0f, 0.0f), 10);
	// This clue lasts until tick 1100, so when it disappears at 111 that is not due to its age but
	// to the agent being spotted.
	KB().NotePhenomenon(CAI_Phenomenon::DISTURBANCE, pAgent->m_iObject, 1000);
	KB().AddAgent(pAgent->m_iObject)->m_Awareness = 3;
	// The spotted agent's clue survives the refresh at AI tick 19 and goes at 20, so this clean-up
	// does not run in every refresh.
	m_spAI->m_iAITick = 19;
	SetTick(110);
	KB().OnRefresh();
	EXPECT_TRUE(KB().m_lPhenomena.IsValid(0)); // expires after tick 110
	EXPECT_TRUE(KB().m_lPhenomena.IsValid(1));
	SetTick(111);
	m_spAI->m_iAITick = 20;
	KB().OnRefresh();
	EXPECT_FALSE(KB().m_lPhenomena.IsValid(0));
	EXPECT_FALSE(KB().m_lPhenomena.IsValid(1)); // the agent is spotted
}

TEST_F(AIKnowledgeWorld, TheNewerOfEqualKindsIsMostImportantOnlyWhenLater)
{
	KB().NotePhenomenonAt(CAI_Phenomenon::DISTURBANCE, CVec3Dfp32(1.0f, 0.0f, 0.0f), -1);
	EXPECT_EQ(KB().GetPhenomenon(), KB().m_lPhenomena.GetLive(0));
	KB().NotePhenomenonAt(CAI_Phenomenon::DISTURBANCE, CVec3Dfp32(2.0f, 0.0f, 0.0f), -1);
	EXPECT_EQ(KB().GetPhenomenon(), KB().m_lPhenomena.GetLive(0)); // the same tick
	SetTick(101);
	KB().NotePhenomenonAt(CAI_Phenomenon::DISTURBANCE, CVec3Dfp32(3.0f, 0.0f, 0.0f), -1);
	// Within one kind the later tick wins: slots 0 and 1 were noted at 100, slot 2 at 101.
	EXPECT_EQ(KB().GetPhenomenon(), KB().m_lPhenomena.GetLive(2));
	// The anomaly is a lower kind and takes slot 3, which puts the fight into slot 4.
	KB().NotePhenomenonAt(CAI_Phenomenon::ANOMALY, CVec3Dfp32(4.0f, 0.0f, 0.0f), -1);
	KB().NotePhenomenonAt(CAI_Phenomenon::FIGHT, CVec3Dfp32(5.0f, 0.0f, 0.0f), -1);
	EXPECT_EQ(KB().GetPhenomenon(), KB().m_lPhenomena.GetLive(4)); // a higher kind
	KB().RemovePhenomenon(4);
	// Removing the most important clue only clears the stored slot. The next GetPhenomenon
	// searches the rest and finds slot 2, the latest of the three disturbances.
	EXPECT_EQ(KB().m_iMostImportant, -1);
	EXPECT_EQ(KB().GetPhenomenon(), KB().m_lPhenomena.GetLive(2));
	// One of the same kind and tick as the most important, noted later into an earlier
	// slot, does not take its place.
	SetTick(102);
	KB().NotePhenomenonAt(CAI_Phenomenon::CORPSE, CVec3Dfp32(6.0f, 0.0f, 0.0f), -1);
	EXPECT_EQ(KB().GetPhenomenon(), KB().m_lPhenomena.GetLive(4));
	// Slot 0 is freed on purpose: the next clue takes the lowest free slot and so lands in front
	// of the first corpse in slot 4.
	KB().RemovePhenomenon(0);
	KB().NotePhenomenonAt(CAI_Phenomenon::CORPSE, CVec3Dfp32(7.0f, 0.0f, 0.0f), -1);
	// The check that follows means nothing unless the second corpse really went into slot 0, hence
	// the ASSERT.
	ASSERT_EQ(KB().m_lPhenomena.Get(0).m_Kind, CAI_Phenomenon::CORPSE);
	EXPECT_EQ(KB().GetPhenomenon(), KB().m_lPhenomena.GetLive(4));
}

TEST_F(AIKnowledgeWorld, GlobalPhenomenaTakenInByKind)
{
	CTestAIChar* pCorpse = Agent(CVec3Dfp32(30.0f, 0.0f, 0.0f));
	CAI_Phenomenon_Global Corpse(CAI_Phenomenon(S(), CAI_Phenomenon::CORPSE, pCorpse->m_iObject, -1, false));
	EXPECT_EQ(Corpse.GetDuration(), -1);
	EXPECT_TRUE(KB().TakeGlobalPhenomenon(Corpse));
	CAI_Phenomenon* pLocal = KB().FindPhenomenon(pCorpse->m_iObject);
	ASSERT_NE(pLocal, nullptr);
	EXPECT_EQ(pLocal->m_Expiry, -1);
	// The clock jumps far ahead to show that an expiry of -1 is not compared with the current
	// tick.
	SetTick(100000);
	KB().OnRefresh();
	EXPECT_NE(KB().FindPhenomenon(pCorpse->m_iObject), nullptr); // never expires locally
	EXPECT_TRUE(KB().TakeGlobalPhenomenon(Corpse));              // already known

	// The AI's own character is never taken in; one beyond every range neither.
	CAI_Phenomenon_Global Own(CAI_Phenomenon(S(), CAI_Phenomenon::FIGHT, m_pChar->m_iObject, -1, false));
	EXPECT_FALSE(KB().TakeGlobalPhenomenon(Own));
	EXPECT_EQ(KB().FindPhenomenon(m_pChar->m_iObject), nullptr);
	CAI_Phenomenon_Global Far(CAI_Phenomenon(S(), CAI_Phenomenon::FIGHT, CVec3Dfp32(5000.0f, 0.0f, 0.0f), -1, false));
	EXPECT_FALSE(KB().TakeGlobalPhenomenon(Far));
	CAI_Phenomenon_Global Near(CAI_Phenomenon(S(), CAI_Phenomenon::FIGHT, CVec3Dfp32(900.0f, 0.0f, 0.0f), -1, false));
	EXPECT_TRUE(KB().TakeGlobalPhenomenon(Near)); // within the sight range
	// The clue has no object, so it is looked up by likeness. Its expiry counts from the moment it
	// was taken in, with the duration of its kind, 1000 for a fight; the -1 of the global one is
	// not copied.
	EXPECT_EQ(KB().FindPhenomenonLike(Near)->m_Expiry, 100000 + 1000);
	// The durations by kind.
	const int lDurations[] = {0, 200, 500, -1, 1000};
	for (int k = 0; k < 5; k++)
	{
		CAI_Phenomenon_Global g;
		g.m_Kind = uint8(k);
		EXPECT_EQ(g.GetDuration(), lDurations[k]) << k;
	}
}

TEST_F(AIKnowledgeWorld, GlobalPhenomenaAreTakenInByThePollAfterTwentyTicks)
{
	KB().GetPhenomenon(); // polls at 100: the next poll comes after 120
	CAI_Phenomenon_Global Near(CAI_Phenomenon(S(), CAI_Phenomenon::FIGHT, CVec3Dfp32(30.0f, 0.0f, 0.0f), -1, false));
	Context()->AddGlobalPhenomenon(Near);
	// The poll at 100 set the next one to come after 120. At 120 the AI still knows nothing of the
	// fight, though it is only 30 units away; at 121 it is taken in.
	SetTick(120);
	EXPECT_EQ(KB().GetPhenomenon(), nullptr);
	EXPECT_EQ(KB().FindPhenomenonLike(Near), nullptr);
	SetTick(121);
	CAI_Phenomenon* p = KB().GetPhenomenon();
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p, KB().FindPhenomenonLike(Near));
	EXPECT_EQ(p->m_Kind, CAI_Phenomenon::FIGHT);

	// A clue noted of an object lies where the object was when first asked for.
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CAI_Phenomenon* pClue = KB().NotePhenomenon(CAI_Phenomenon::DISTURBANCE, pAgent->m_iObject, -1);
	ASSERT_NE(pClue, nullptr);
	EXPECT_TRUE(SamePos(pClue->GetPosition(S()), CVec3Dfp32(300.0f, 0.0f, 0.0f)));
	// The question above has fixed the position of the clue, so moving the object by 50 no longer
	// shifts it.
	pAgent->Place(CVec3Dfp32(300.0f, 50.0f, 0.0f), 0.5f);
	EXPECT_TRUE(SamePos(pClue->GetPosition(S()), CVec3Dfp32(300.0f, 0.0f, 0.0f)));
}

TEST_F(AIKnowledgeWorld, AGlobalPhenomenonsExpiryIsAnnouncedToEveryAIOnce)
{
	CTestAIChar* pOther = nullptr;
	spCAI_Core spOther = NewAI(pOther, CVec3Dfp32(0.0f, 400.0f, 0.0f));
	Context()->RegisterAI(S(), m_pChar->m_iObject);
	// The place is 5000 units away, too far for either AI to take in, so the messages below do not
	// depend on having known of the phenomenon.
	CAI_Phenomenon_Global g(CAI_Phenomenon(S(), CAI_Phenomenon::DISTURBANCE, CVec3Dfp32(5000.0f, 0.0f, 0.0f), 105, false));
	Context()->AddGlobalPhenomenon(g);
	// The same kind again raises the factors; a lower kind changes nothing.
	CAI_Phenomenon_Global Louder = g;
	Louder.m_HearingFactor = 3.0f;
	Context()->AddGlobalPhenomenon(Louder);
	CAI_Phenomenon_Global Lesser = g;
	Lesser.m_Kind = CAI_Phenomenon::ANOMALY;
	Context()->AddGlobalPhenomenon(Lesser);
	ASSERT_NE(Context()->FindGlobalPhenomenon(g, true), nullptr);
	// The search with g finds the louder entry, so the factors are not part of the comparison. The
	// kind is, when the second argument is true: the lesser one is not found although it lies at
	// the same place.
	EXPECT_EQ(Context()->FindGlobalPhenomenon(g, true)->m_HearingFactor, 3.0f);
	EXPECT_EQ(Context()->FindGlobalPhenomenon(Lesser, true), nullptr);

	KB().GetPhenomenon(); // polls: not yet expired
	EXPECT_TRUE(m_pChar->MessagesOf(0x6005).empty());
	SetTick(106);
	// The last poll was at 100, so the next would come only after 120. Resetting the time lets the
	// poll run at 106, the first tick after the expiry of 105.
	KB().m_NextPhenomenaPoll = 0;
	// One AI's poll is enough to announce the expiry to both of them and to remove the entry from
	// the shared context.
	KB().GetPhenomenon();
	EXPECT_EQ(m_pChar->MessagesOf(0x6005).size(), 1u);
	EXPECT_EQ(pOther->MessagesOf(0x6005).size(), 1u);
	EXPECT_EQ(Context()->FindGlobalPhenomenon(g, false), nullptr);
	// Further polls by both AIs find no entry any more, so the message counts stay at one.
	spOther->m_KB.m_NextPhenomenaPoll = 0;
	spOther->m_KB.GetPhenomenon();
	KB().m_NextPhenomenaPoll = 0;
	KB().GetPhenomenon();
	EXPECT_EQ(m_pChar->MessagesOf(0x6005).size(), 1u);
	EXPECT_EQ(pOther->MessagesOf(0x6005).size(), 1u);
}

// ---------------------------------------------------------------------------------
// Reused object indices
// ---------------------------------------------------------------------------------
TEST_F(AIKnowledgeWorld, AReusedIndexStartsAFreshRecord)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	const int iAgent = pAgent->m_iObject;
	CAI_AgentInfo* pInfo = KB().AddAgent(iAgent);
	pInfo->m_Awareness = 3;
	pInfo->m_Relation = 7;
	KB().NotePhenomenon(CAI_Phenomenon::FIGHT, iAgent, -1);

	// The agent is destroyed and a new character takes its index.
	CTestAIChar* pNew = new CTestAIChar;
	// The new character has the same index and, after the next line, the same place. Only its
	// m_GUID differs, and the record has to be told apart by that.
	S()->ReuseIndex(iAgent, pNew);
	pNew->Place(CVec3Dfp32(300.0f, 0.0f, 0.0f), 0.0f);
	// Asking is enough to detect the change: no refresh has run in between, yet neither the old
	// record nor the old clue is returned.
	EXPECT_EQ(KB().GetAgentInfo(iAgent), nullptr);
	EXPECT_EQ(KB().FindPhenomenon(iAgent), nullptr);
	EXPECT_EQ(KB().GetAgentOffence(iAgent), 0); // the fight was the old object's
	CAI_AgentInfo* pFresh = KB().AddAgent(iAgent);
	ASSERT_NE(pFresh, nullptr);
	// Nothing of the old values 3 and 7 is left; the record starts unaware and with an unknown
	// relation.
	EXPECT_EQ(pFresh->m_Awareness, 0);
	EXPECT_EQ(pFresh->m_Relation, 0);
	EXPECT_EQ(pFresh->m_GUID, pNew->m_GUID);
	// The old record's slot was freed, so the new record takes it.
	int iSlot = -1;
	KB().GetAgentInfo(iAgent, &iSlot);
	EXPECT_EQ(iSlot, 0);
	EXPECT_EQ(KB().GetNumAgents(), 1);
}

TEST_F(AIKnowledgeWorld, TheRefreshEmptiesRecordsOfReusedAndVanishedObjects)
{
	CTestAIChar* pA = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CTestAIChar* pB = Agent(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	const int iA = pA->m_iObject;
	KB().AddAgent(iA);
	KB().AddAgent(pB->m_iObject);
	S()->ReuseIndex(iA, new CTestAIChar);
	// The second agent goes a different way: its index is not reused, the object merely stops
	// being alive. The one refresh has to clear both kinds.
	pB->m_bAlive = false;
	KB().OnRefresh();
	EXPECT_FALSE(KB().m_lAgents.IsValid(0));
	EXPECT_FALSE(KB().m_lAgents.IsValid(1));
	// The index entry must go together with the record. If it stayed, it would lead from iA to
	// slot 0, which soon belongs to another agent.
	EXPECT_EQ(*KB().m_AgentIndex.Get(iA), -1);
	// The freed slots are taken again, the lowest first.
	CTestAIChar* pC = Agent(CVec3Dfp32(500.0f, 0.0f, 0.0f));
	KB().AddAgent(pC->m_iObject);
	EXPECT_EQ(*KB().m_AgentIndex.Get(pC->m_iObject), 0);
}

TEST_F(AIKnowledgeWorld, TheListOfAllAIsForgetsAReusedIndex)
{
	CTestAIChar* pOther = nullptr;
	spCAI_Core spOther = NewAI(pOther, CVec3Dfp32(0.0f, 400.0f, 0.0f));
	const int iOther = pOther->m_iObject;
	EXPECT_NE(m_spAI->GetAllAgents()->Find(iOther), -1);
	pOther->m_pOwnAI = nullptr;
	S()->ReuseIndex(iOther, new CTestAIChar);
	// The index is valid and has an object behind it, but not the one that was registered, so it
	// is dropped from the list when the list is asked for.
	EXPECT_EQ(m_spAI->GetAllAgents()->Find(iOther), -1);
	// A global phenomenon of the old object is dropped unannounced.
	S()->ReuseIndex(iOther, new CTestAIChar);
	CTestAIChar* pThird = static_cast<CTestAIChar*>(S()->Object_Get(iOther));
	(void)pThird;
	// The phenomenon has to be created while this object holds the index; the replacement below
	// then makes it out of date.
	CAI_Phenomenon_Global g(CAI_Phenomenon(S(), CAI_Phenomenon::FIGHT, iOther, -1, false));
	Context()->AddGlobalPhenomenon(g);
	S()->ReuseIndex(iOther, new CTestAIChar);
	// The tick has not moved, so the waiting time is reset to make sure that the poll runs.
	KB().m_NextPhenomenaPoll = 0;
	KB().GetPhenomenon();
	EXPECT_EQ(KB().FindPhenomenon(iOther), nullptr);
	EXPECT_EQ(Context()->FindGlobalPhenomenon(g, false), nullptr);
}

TEST_F(AIKnowledgeWorld, AnInitiativeHolderWhoseIndexIsReusedIsLetGo)
{
	CTestAIChar* pHolder = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	const int iHolder = pHolder->m_iObject;
	m_spAI->SetInitiativeHolder(iHolder);
	m_spAI->m_bInitiativeYield = 1;
	// The check lets a holder go only if the object behind the index has changed; here it must
	// leave the holder alone.
	m_spAI->ForgetStaleInitiativeHolder();
	EXPECT_EQ(m_spAI->m_iInitiativeHolder, iHolder); // still the same object
	S()->ReuseIndex(iHolder, new CTestAIChar);
	SetTick(150);
	// This time the check is not called directly: the AI's regular refresh has to do it.
	m_spAI->OnRefresh(false);
	EXPECT_EQ(m_spAI->m_iInitiativeHolder, 0);
	// The yield flag belonged to the old holder and is cleared with it. The tick of the release is
	// recorded as well, 150 here.
	EXPECT_EQ(m_spAI->m_bInitiativeYield, 0);
	EXPECT_EQ(m_spAI->m_iInitiativeTick, 150);
}
