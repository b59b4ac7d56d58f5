// The core's acting helpers: aiming by angles, the action level and its renewal, the
// reaction to damage, the activation state and the initiative between attackers.
#include "AIKnowledgeSupport.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace NAITest;

namespace
{
// A core that records what it hands to OnStub54.
class CAimCore : public CAI_Core
{
public:
	struct CAim
	{
		fp32 m_Heading, m_Elevation;
		int m_Value;
	};
	std::vector<CAim> m_lAims;
	// Records the call without passing it to the base, so a test can read the exact angles and
	// value afterwards.
	void OnStub54(fp32 _Heading, fp32 _Elevation, int _Value) override { m_lAims.push_back({_Heading, _Elevation, _Value}); }
};

class AIActing : public AIKnowledgeWorld
{
public:
	// Makes an event send message 0x7777 with _Param to the AI's own character. The character
	// files it among its other messages, so MessagesOf(0x7777) lists the raised events by their
	// parameters, in order.
	void AttachMessage(int _Event, int _Param)
	{
		m_spAI->m_Events.AddMessage(_Event, CStr("0x7777;$this;%d", _Param));
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Aiming
// ---------------------------------------------------------------------------------
TEST_F(AIActing, AimAtPositionHandsHeadingAndElevationFromTheAimPoint)
{
	CAimCore* pCore = new CAimCore;
	// The smart pointer owns the core; pCore stays beside it to reach the recorded aims.
	spCAI_Core spCore = pCore;
	pCore->Init(m_pChar, S());
	m_pChar->m_bHasAimPos = true;
	m_pChar->m_AimPos = CVec3Dfp32(0.0f, 0.0f, 50.0f);
	// Straight along -y and 100 up from the aim point: heading a quarter turn, elevation
	// an eighth (45 degrees up).
	const CVec3Dfp32 Target(0.0f, -100.0f, 150.0f);
	pCore->AimAtPosition(Target, 7, false);
	pCore->AimAtPosition(Target, 9, true);
	ASSERT_EQ(pCore->m_lAims.size(), 2u);
	EXPECT_NEAR(pCore->m_lAims[0].m_Heading, CAI_Core::HeadingToPosition(m_pChar->m_AimPos, Target), 1e-6f);
	// Only the size of the turn is checked here; its sign must agree with HeadingToPosition, as
	// the line before demands.
	EXPECT_NEAR(std::fabs(pCore->m_lAims[0].m_Heading), 0.25f, 1e-5f);
	EXPECT_NEAR(pCore->m_lAims[0].m_Elevation, CAI_Core::ElevationToPosition(m_pChar->m_AimPos, Target), 1e-6f);
	EXPECT_NE(pCore->m_lAims[0].m_Elevation, 0.0f);
	EXPECT_EQ(pCore->m_lAims[0].m_Value, 7);
	// With the last argument true the elevation is handed on as 0, although the target is the same
	// one 100 units up.
	EXPECT_EQ(pCore->m_lAims[1].m_Elevation, 0.0f);
	EXPECT_EQ(pCore->m_lAims[1].m_Value, 9);
}

// ---------------------------------------------------------------------------------
// Action level
// ---------------------------------------------------------------------------------
TEST_F(AIActing, RenewalTicksPerLevel)
{
	// Each case gives the shortest wait and the width of the random part added to it. Level 0 and
	// the unlisted level 7 share the range of 10 to 60 ticks.
	struct
	{
		int m_Level, m_Base, m_Range;
	} const lCases[] = {{1, 20, 80}, {2, 50, 50}, {3, 100, 100}, {0, 10, 50}, {7, 10, 50}};
	for (const auto& c : lCases)
	{
		int Lo = INT_MAX, Hi = INT_MIN;
		// In the widest range, 100 ticks, a value comes up about 20 times in 2000 draws, so
		// landing close to both ends is practically certain.
		for (int i = 0; i < 2000; i++)
		{
			const int t = CAI_Core::GetActionLevelRenewal(c.m_Level);
			Lo = std::min(Lo, t);
			Hi = std::max(Hi, t);
		}
		EXPECT_GE(Lo, c.m_Base) << c.m_Level;
		EXPECT_LE(Hi, c.m_Base + c.m_Range) << c.m_Level;
		// Both ends of the range are reached (the top only with the largest random).
		EXPECT_LE(Lo, c.m_Base + 2) << c.m_Level;
		EXPECT_GE(Hi, c.m_Base + c.m_Range - 3) << c.m_Level;
	}
}

TEST_F(AIActing, SetActionLevelWaitsForTheRenewalTickUnlessForced)
{
	m_spAI->m_iActionLevel = 3;
	// The renewal tick 150 lies ahead of the current tick 100, so the unforced request below is
	// refused and only the forced one gets through.
	m_spAI->m_iActionLevelTick = 150;
	m_spAI->SetActionLevel(1, false);
	EXPECT_EQ(m_spAI->m_iActionLevel, 3);
	m_spAI->SetActionLevel(1, true);
	EXPECT_EQ(m_spAI->m_iActionLevel, 1);
	// Level 1 waits 20 to 100 ticks, counted from the current tick 100.
	EXPECT_GE(m_spAI->m_iActionLevelTick, 100 + 20);
	EXPECT_LE(m_spAI->m_iActionLevelTick, 100 + 100);
	// The current level again changes nothing, forced or not.
	const int Tick = m_spAI->m_iActionLevelTick;
	// Tick 1000 is well past the renewal tick, so neither the waiting time nor a missing force can
	// explain why the stamp stays: the level is simply the same.
	SetTick(1000);
	m_spAI->SetActionLevel(1, true);
	EXPECT_EQ(m_spAI->m_iActionLevelTick, Tick);
}

TEST_F(AIActing, BusyPreviousTickGivesLevelZeroUntilTheNextRedraw)
{
	struct
	{
		// The limits are inclusive: a sum of up to 20 gives level 3, up to 40 level 2, up to 60
		// level 1, and anything above gives 0.
		int m_Total, m_Level;
	} const lCases[] = {{0, 3}, {20, 3}, {21, 2}, {40, 2}, {41, 1}, {60, 1}, {61, 0}, {500, 0}};
	for (const auto& c : lCases)
	{
		Context()->m_Activity.m_PrevSum = c.m_Total;
		// -1 equals none of the expected levels. Starting from the expected level would prove
		// nothing, as setting the current level again has no effect.
		m_spAI->m_iActionLevel = -1;
		m_spAI->m_iActionLevelTick = 0;
		m_spAI->m_iAITick = 20;
		m_spAI->UpdateActionLevel();
		EXPECT_EQ(m_spAI->m_iActionLevel, c.m_Level) << c.m_Total;
	}
	// Level 0 stands 10 to 60 ticks; until then a quiet tick changes nothing.
	Context()->m_Activity.m_PrevSum = 61;
	m_spAI->m_iActionLevel = 3;
	m_spAI->m_iActionLevelTick = 0;
	m_spAI->UpdateActionLevel();
	ASSERT_EQ(m_spAI->m_iActionLevel, 0);
	EXPECT_GE(m_spAI->m_iActionLevelTick, 110);
	EXPECT_LE(m_spAI->m_iActionLevelTick, 160);
	// The AI tick is still 20, a multiple of ten, so the renewal tick alone holds the level at 0
	// here.
	Context()->m_Activity.m_PrevSum = 0;
	m_spAI->UpdateActionLevel();
	EXPECT_EQ(m_spAI->m_iActionLevel, 0);
	// Only every 10th AI tick redraws.
	SetTick(m_spAI->m_iActionLevelTick + 1);
	m_spAI->m_iAITick = 21;
	m_spAI->UpdateActionLevel();
	EXPECT_EQ(m_spAI->m_iActionLevel, 0);
	m_spAI->m_iAITick = 30;
	m_spAI->UpdateActionLevel();
	EXPECT_EQ(m_spAI->m_iActionLevel, 3);
}

TEST_F(AIActing, PlayerAllyGetsOneLevelMore)
{
	// The evaluated bit marks the answer as known and the cached bit makes it yes, so the
	// knowledge base does not work it out for itself.
	KB().m_EvaluatedBits |= CAI_KnowledgeBase::CACHED_ISPLAYERALLY;
	KB().m_CachedValues |= CAI_KnowledgeBase::CACHED_ISPLAYERALLY;
	// A sum of 61 alone gives level 0, so the level 1 expected below comes from the ally's extra
	// step.
	Context()->m_Activity.m_PrevSum = 61;
	m_spAI->m_iAITick = 10;
	m_spAI->m_iActionLevelTick = 0;
	m_spAI->UpdateActionLevel();
	EXPECT_EQ(m_spAI->m_iActionLevel, 1);
}

// ---------------------------------------------------------------------------------
// Damage
// ---------------------------------------------------------------------------------
TEST_F(AIActing, DamageBelowAQuarterRaisesThreeEventsInOrder)
{
	// The parameters 6, 1 and 2 tell the events apart in the record, which lets the test check
	// their order as well as their presence.
	AttachMessage(CAI_EventHandler::ON_SURPRISED, 6);
	AttachMessage(CAI_EventHandler::ON_INJURED, 1);
	AttachMessage(CAI_EventHandler::ON_BADLY_INJURED, 2);
	m_pChar->m_Health = 100;
	m_pChar->m_MaxHealth = 100;
	m_spAI->m_iActionLevel = 1;
	// 80 off 100 leaves 20, which is under a quarter of the maximum of 100. The test character's
	// own health stays at 100, as OnTakeDamage works out the remainder itself.
	m_spAI->OnTakeDamage(0, 80, 0);
	EXPECT_EQ(m_pChar->MessagesOf(0x7777), (std::vector<int>{6, 1, 2}));
	EXPECT_EQ(m_spAI->m_iActivationState, 2);
	EXPECT_EQ(m_spAI->m_iActivationTick, 100);
	EXPECT_EQ(m_spAI->m_iActionLevel, 3);
	// The level rises from 1 to 3, and level 3 stands for 100 to 200 ticks from tick 100.
	EXPECT_GE(m_spAI->m_iActionLevelTick, 200);
	EXPECT_LE(m_spAI->m_iActionLevelTick, 300);
	// A light hit leaves out the badly-injured event (the surprise has its own gate).
	NewEventTick();
	// 10 off 100 leaves 90, far above a quarter, so the injured event is sent without the badly
	// injured one.
	m_spAI->OnTakeDamage(0, 10, 0);
	const std::vector<int> lSent = m_pChar->MessagesOf(0x7777);
	ASSERT_GT(lSent.size(), 3u);
	// The injured event has to be the last one sent. The count below starts after the three
	// messages of the first hit, so their own 2 is not included.
	EXPECT_EQ(lSent.back(), 1);
	EXPECT_EQ(std::count(lSent.begin() + 3, lSent.end(), 2), 0);
}

TEST_F(AIActing, ImmortalFloorHealsBack)
{
	// In spite of its name this field holds a health floor, here 20, and not a yes or no.
	m_spAI->m_bImmortal = 20;
	m_pChar->m_Health = 25;
	m_spAI->OnTakeDamage(0, 20, 0); // would leave 5
	// 25 less 20 leaves 5, so 15 is healed to come back to the floor of 20.
	EXPECT_EQ(m_pChar->MessagesOf(CAI_Core::OBJMSG_CHAR_HEAL), std::vector<int>{15});
	m_spAI->OnTakeDamage(0, 5, 0); // leaves 20: at the floor, no heal
	EXPECT_EQ(m_pChar->MessagesOf(CAI_Core::OBJMSG_CHAR_HEAL).size(), 1u);
}

// ---------------------------------------------------------------------------------
// Activation
// ---------------------------------------------------------------------------------
TEST_F(AIActing, ActivationStateStampsAndTheAlwaysStateIsNeverLeft)
{
	m_spAI->m_iActivationState = 0;
	EXPECT_FALSE(m_spAI->IsActive());
	EXPECT_TRUE(m_spAI->SetActivationState(3));
	EXPECT_EQ(m_spAI->m_iActivationTick, 100);
	EXPECT_TRUE(m_spAI->IsActive());
	// 3 again keeps the stamp; 2 always stamps.
	SetTick(150);
	EXPECT_TRUE(m_spAI->SetActivationState(3));
	EXPECT_EQ(m_spAI->m_iActivationTick, 100);
	// Going back to 1 is allowed and leaves the stamp alone: it still reads 100 although the tick
	// is 150.
	EXPECT_TRUE(m_spAI->SetActivationState(1));
	EXPECT_FALSE(m_spAI->IsActive());
	EXPECT_EQ(m_spAI->m_iActivationTick, 100);
	EXPECT_TRUE(m_spAI->SetActivationState(2));
	EXPECT_EQ(m_spAI->m_iActivationTick, 150);
	EXPECT_TRUE(m_spAI->SetActivationState(CAI_Core::ACTIVATION_ALWAYS));
	EXPECT_FALSE(m_spAI->SetActivationState(1));
	EXPECT_FALSE(m_spAI->SetActivationState(3));
	EXPECT_EQ(m_spAI->m_iActivationState, CAI_Core::ACTIVATION_ALWAYS);
}

// ---------------------------------------------------------------------------------
// Initiative
// ---------------------------------------------------------------------------------
TEST_F(AIActing, YieldedHolderKeepsItAgainstNearerAndLosesItToFarther)
{
	CTestAIChar* pHolder = Agent(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	CTestAIChar* pNear = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	CTestAIChar* pFar = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	// The holder has to target the AI's character to count as pressing it; otherwise the
	// initiative would be free for the next one who asks.
	pHolder->m_Target = m_pChar->m_iObject;
	Fresh(pHolder->m_iObject);

	// -7 is a value the call would not give, so the 0 read below was written by it and means that
	// nobody held the initiative before.
	int Previous = -7;
	EXPECT_TRUE(m_spAI->RequestInitiative(pHolder->m_iObject, &Previous));
	EXPECT_EQ(Previous, 0);
	EXPECT_EQ(m_spAI->GetInitiativeHolder(), int(pHolder->m_iObject));
	// The question is whether somebody other than the asker holds it, so the holder itself gets
	// no.
	EXPECT_TRUE(m_spAI->HasInitiativeHolder(pNear->m_iObject));
	EXPECT_FALSE(m_spAI->HasInitiativeHolder(pHolder->m_iObject));
	// Not yielded: nobody takes it.
	EXPECT_FALSE(m_spAI->RequestInitiative(pFar->m_iObject, nullptr));
	// Yielding does not clear the holder; it only opens the initiative to some of the others. The
	// one at 100 is nearer than the holder at 200 and is refused, while the one at 300 is farther
	// and gets it.
	m_spAI->ReleaseInitiative(pHolder->m_iObject, true);
	EXPECT_EQ(m_spAI->GetInitiativeHolder(), int(pHolder->m_iObject));
	EXPECT_FALSE(m_spAI->RequestInitiative(pNear->m_iObject, nullptr));
	EXPECT_EQ(m_spAI->GetInitiativeHolder(), int(pHolder->m_iObject));
	SetTick(120);
	EXPECT_TRUE(m_spAI->RequestInitiative(pFar->m_iObject, nullptr));
	EXPECT_EQ(m_spAI->GetInitiativeHolder(), int(pFar->m_iObject));
	// The handover stamps the release tick and clears the yield mark, so the new holder starts
	// with a firm hold.
	EXPECT_EQ(m_spAI->GetInitiativeReleaseTick(), 120);
	EXPECT_EQ(m_spAI->m_bInitiativeYield, 0);
}

TEST_F(AIActing, InitiativeGoesFreelyWhenTheHolderNoLongerPresses)
{
	CTestAIChar* pHolder = Agent(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	CTestAIChar* pOther = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	// The holder is known to the AI but its target stays 0, so it does not press the character.
	KB().AddAgent(pHolder->m_iObject);
	ASSERT_TRUE(m_spAI->RequestInitiative(pHolder->m_iObject, nullptr));
	// The holder targets someone else: the next one gets it and learns the previous.
	int Previous = 0;
	// This asker is nearer than the holder and nothing was yielded, so the previous test's rules
	// would refuse it. It succeeds because the holder has turned away.
	EXPECT_TRUE(m_spAI->RequestInitiative(pOther->m_iObject, &Previous));
	EXPECT_EQ(Previous, int(pHolder->m_iObject));
	// Only the holder can release; a plain release stamps the tick.
	SetTick(140);
	// The former holder's release must change nothing, or it would take the initiative from its
	// successor.
	m_spAI->ReleaseInitiative(pHolder->m_iObject, false);
	EXPECT_EQ(m_spAI->GetInitiativeHolder(), int(pOther->m_iObject));
	m_spAI->ReleaseInitiative(pOther->m_iObject, false);
	EXPECT_EQ(m_spAI->GetInitiativeHolder(), 0);
	EXPECT_EQ(m_spAI->GetInitiativeReleaseTick(), 140);
}

// ---------------------------------------------------------------------------------
// Path priority
// ---------------------------------------------------------------------------------
namespace
{
// A behaviour that notes the nearness it is asked about and answers a fixed priority.
class CNearnessBehaviour : public CTestBehaviour
{
public:
	// One entry for each question, so the tests can check the nearness passed in and also whether
	// the behaviour was asked at all.
	std::vector<fp32> m_lAsked;
	int m_Answer = 100;
	CNearnessBehaviour(CAI_Core* _pAI) : CTestBehaviour(_pAI, CAI_Behaviour::SURVIVE) {}
	int GetPathPrio(fp32 _Closeness) override
	{
		m_lAsked.push_back(_Closeness);
		return m_Answer;
	}
};

class AIPathPrio : public AIActing
{
public:
	CNearnessBehaviour* m_pBehaviour = nullptr;
	void SetUp() override
	{
		AIActing::SetUp();
		m_pBehaviour = new CNearnessBehaviour(m_spAI);
		// The core owns the behaviour from here on; m_pBehaviour is only for reading its record
		// and setting its answer.
		m_spAI->m_spBehaviour = m_pBehaviour;
		// An inactive AI has priority 0 without the behaviour being asked, so the fixture starts
		// out active, on an AI tick that is a multiple of ten.
		m_spAI->m_iActivationState = 2;
		m_spAI->m_iAITick = 10;
	}
	CTestAIChar* Player(fp32 _x)
	{
		CTestAIChar* p = Agent(CVec3Dfp32(_x, 0.0f, 0.0f));
		// Being in this list is what makes a character a player; the order of the calls is the
		// order of the players.
		S()->m_liPlayerObjects.push_back(int(p->m_iObject));
		return p;
	}
};
} // namespace

TEST_F(AIPathPrio, InactiveIsZeroAndPlayersAllyIs255)
{
	Player(500.0f);
	m_spAI->m_iActivationState = 1;
	EXPECT_EQ(m_spAI->GetPathPrio(), 0);
	EXPECT_TRUE(m_pBehaviour->m_lAsked.empty());
	m_spAI->m_iActivationState = 2;
	KB().m_EvaluatedBits |= CAI_KnowledgeBase::CACHED_ISPLAYERALLY;
	KB().m_CachedValues |= CAI_KnowledgeBase::CACHED_ISPLAYERALLY;
	EXPECT_EQ(m_spAI->GetPathPrio(), 255);
	EXPECT_TRUE(m_pBehaviour->m_lAsked.empty());
	// A dead character has none either.
	m_pChar->m_bAlive = false;
	EXPECT_EQ(m_spAI->GetPathPrio(), 0);
}

TEST_F(AIPathPrio, NearnessIsAveragedOverThePlayers)
{
	// The values fit 1 - (d / 1000)^2 for each player, not below 0, and then the average. 500
	// gives 0.75; with a second player at 2000, who gives 0, the average is 0.375; 0 and 1000 give
	// 1 and 0, so 0.5. Without players the nearness is 0.
	struct
	{
		std::vector<fp32> m_lDistances;
		fp32 m_Nearness;
	} const lCases[] = {
		{{500.0f}, 0.75f},
		{{500.0f, 2000.0f}, 0.375f},
		{{2000.0f}, 0.0f},
		{{0.0f, 1000.0f}, 0.5f},
		{{}, 0.0f},
	};
	for (const auto& c : lCases)
	{
		// The characters of earlier cases stay in the world; clearing the list is enough to stop
		// them from counting.
		S()->m_liPlayerObjects.clear();
		for (const fp32 d : c.m_lDistances)
			Player(d);
		m_pBehaviour->m_lAsked.clear();
		// -1 is not a priority that can be cached, so the behaviour is asked again for each case.
		m_spAI->m_iPathPrio = -1;
		EXPECT_EQ(m_spAI->GetPathPrio(), 100);
		ASSERT_EQ(m_pBehaviour->m_lAsked.size(), 1u);
		EXPECT_NEAR(m_pBehaviour->m_lAsked[0], c.m_Nearness, 1e-5f) << c.m_lDistances.size();
	}
}

TEST_F(AIPathPrio, SkippedPlayersAndTheCache)
{
	CTestAIChar* pDead = Player(100.0f);
	pDead->m_bAlive = false;
	CTestAIChar* pBot = Player(100.0f);
	pBot->m_bBot = true;
	S()->m_liPlayerObjects.push_back(int(m_pChar->m_iObject)); // the own character
	Player(500.0f);
	EXPECT_EQ(m_spAI->GetPathPrio(), 100);
	ASSERT_EQ(m_pBehaviour->m_lAsked.size(), 1u);
	// 0.75 belongs to the player at 500 alone. The dead one, the bot and the own character are
	// left out of the sum and also of the divisor, which would otherwise give 0.75 / 4.
	EXPECT_NEAR(m_pBehaviour->m_lAsked[0], 0.75f, 1e-5f);
	// Cached between the 10th ticks; the behaviour's answer is clamped to a byte.
	m_pBehaviour->m_Answer = 900;
	m_spAI->m_iAITick = 11;
	EXPECT_EQ(m_spAI->GetPathPrio(), 100);
	EXPECT_EQ(m_pBehaviour->m_lAsked.size(), 1u);
	// Tick 20 asks again and 900 is cut down to 255.
	m_spAI->m_iAITick = 20;
	EXPECT_EQ(m_spAI->GetPathPrio(), 255);
	// 255 is outside the cached range: asked again at once.
	m_spAI->m_iAITick = 21;
	m_pBehaviour->m_Answer = -4;
	EXPECT_EQ(m_spAI->GetPathPrio(), 0);
	// The three questions came at ticks 10, 20 and 21; tick 11 used the cached value.
	EXPECT_EQ(m_pBehaviour->m_lAsked.size(), 3u);
}

// ---------------------------------------------------------------------------------
// Waking and target names
// ---------------------------------------------------------------------------------
TEST_F(AIActing, AsleepAILooksOnlyOnEveryTenthTick)
{
	CTestAIChar* pPlayer = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	S()->m_liPlayerObjects = {int(pPlayer->m_iObject)};
	// The wall at 150 stands between the AI at the origin and the player at 300.
	Wall(150.0f);
	m_spAI->m_iActivationState = 1;
	SetTick(101);
	EXPECT_FALSE(m_spAI->OnActivationCheck());
	SetTick(110);
	// The result is no both with a blocked look and with no look, so the number of traces is what
	// tells the two apart.
	const int nTraces = S()->m_nTraces;
	EXPECT_FALSE(m_spAI->OnActivationCheck()); // behind the wall
	EXPECT_GT(S()->m_nTraces, nTraces);
	SetTick(111);
	const int nLater = S()->m_nTraces;
	EXPECT_FALSE(m_spAI->OnActivationCheck());
	EXPECT_EQ(S()->m_nTraces, nLater); // no look between the tenth ticks
	EXPECT_EQ(m_spAI->m_iActivationState, 1);
	// The wall was the last blocker added; removing just that one keeps any others in place.
	S()->m_lBlockers.erase(S()->m_lBlockers.end() - 1);
	SetTick(120);
	EXPECT_TRUE(m_spAI->OnActivationCheck());
	EXPECT_EQ(m_spAI->m_iActivationState, 2);
	EXPECT_EQ(m_spAI->m_iActivationTick, 120);
}

TEST_F(AIActing, RangeWakesAndThePlayersOwnCharacterStaysAlwaysAwake)
{
	CTestAIChar* pPlayer = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	S()->m_liPlayerObjects = {int(pPlayer->m_iObject)};
	m_spAI->m_iActivationState = 0;
	// The field holds a squared distance. The player at 300 is outside a range of 200 and inside
	// one of 400.
	m_spAI->m_fSqrActivationRange = 200.0f * 200.0f;
	SetTick(110);
	// The player is in plain view on a tenth tick, yet an AI in state 0 stays asleep: here only
	// the range wakes it.
	EXPECT_FALSE(m_spAI->OnActivationCheck());
	m_spAI->m_fSqrActivationRange = 400.0f * 400.0f;
	EXPECT_TRUE(m_spAI->OnActivationCheck());
	EXPECT_EQ(m_spAI->m_iActivationState, 2);

	// Now the AI's own character is the player, which leads to the state that cannot be left
	// again.
	S()->m_liPlayerObjects = {int(m_pChar->m_iObject)};
	m_spAI->m_iActivationState = 0;
	EXPECT_TRUE(m_spAI->OnActivationCheck());
	EXPECT_EQ(m_spAI->m_iActivationState, CAI_Core::ACTIVATION_ALWAYS);
	EXPECT_TRUE(m_spAI->OnActivationCheck());
	EXPECT_FALSE(m_spAI->SetActivationState(1));
}

TEST_F(AIActing, FallsAsleepWhenNoPlayerIsInView)
{
	CTestAIChar* pPlayer = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	S()->m_liPlayerObjects = {int(pPlayer->m_iObject)};
	m_spAI->SetActivationState(3);
	// With 50 ticks of activation time the AI may not fall asleep at tick 100, but that reason is
	// gone at tick 200.
	m_spAI->m_iActivationTime = 50;
	m_spAI->m_iAITick = 10;
	m_spAI->m_iActionLevel = 3;
	EXPECT_FALSE(m_spAI->OnDeactivationCheck()); // the activation time runs
	SetTick(200);
	EXPECT_FALSE(m_spAI->OnDeactivationCheck()); // the player is in view
	Wall(150.0f);
	// The wall hides the player now, but 11 is not a multiple of ten, so the AI stays awake until
	// AI tick 20.
	m_spAI->m_iAITick = 11;
	EXPECT_FALSE(m_spAI->OnDeactivationCheck());
	m_spAI->m_iAITick = 20;
	EXPECT_TRUE(m_spAI->OnDeactivationCheck());
	EXPECT_EQ(m_spAI->m_iActivationState, 1);
	// Falling asleep also resets the path state, so no path is carried over into the next waking.
	EXPECT_EQ(m_spAI->m_iPathState, CAI_Core::PATHSTATE_RESET);
}

TEST_F(AIActing, TargetNames)
{
	CTestAIChar* pNear = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	CTestAIChar* pFar = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	// The far player is listed first, so finding the near one shows that distance decides and not
	// the order of the list.
	S()->m_liPlayerObjects = {int(pFar->m_iObject), int(pNear->m_iObject)};
	const int iSelf = m_pChar->m_iObject;
	// "$activator" and the empty name both give the object passed as the first argument; "$this"
	// gives the one passed last.
	EXPECT_EQ(m_spAI->GetSingleTarget(pFar->m_iObject, "$activator", iSelf), pFar);
	EXPECT_EQ(m_spAI->GetSingleTarget(pFar->m_iObject, "", iSelf), pFar);
	EXPECT_EQ(m_spAI->GetSingleTarget(0, "$this", iSelf), m_pChar);
	EXPECT_EQ(m_spAI->GetSingleTarget(0, "$player", iSelf), pNear);
	EXPECT_EQ(m_spAI->GetSingleTarget(0, "$nobody", iSelf), nullptr);
	EXPECT_EQ(m_spAI->GetNearestPlayer(), int(pNear->m_iObject));
	// A bot does not count as a player, so the far one becomes the nearest and is the single one
	// AddAllPlayers finds.
	pNear->m_bBot = true;
	EXPECT_EQ(m_spAI->GetNearestPlayer(), int(pFar->m_iObject));
	TList_Vector<int> liPlayers;
	EXPECT_EQ(m_spAI->AddAllPlayers(liPlayers), 1);
	// One player: "$allplayers" always gives it.
	S()->m_liPlayerObjects = {int(pFar->m_iObject)};
	for (int i = 0; i < 20; i++)
		EXPECT_EQ(m_spAI->GetSingleTarget(0, "$allplayers", iSelf), pFar);
	S()->m_liPlayerObjects.clear();
	EXPECT_EQ(m_spAI->GetSingleTarget(0, "$player", iSelf), nullptr);
	EXPECT_EQ(m_spAI->GetSingleTarget(0, "$allplayers", iSelf), nullptr);
}

TEST_F(AIActing, NamedTargetPrefersTheLivingCharacter)
{
	CTestAIChar* lpGuards[3];
	for (auto& p : lpGuards)
	{
		// All three stand on the same spot, so distance cannot decide between them.
		p = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
		S()->Object_SetName(p->m_iObject, "GUARD");
		p->m_bAlive = false;
	}
	lpGuards[1]->m_bAlive = true;
	// The pick is random, so it is repeated: a version that ignored who is alive would hardly hit
	// the middle guard 20 times. The lower-case name also shows that case does not matter.
	for (int i = 0; i < 20; i++)
		EXPECT_EQ(m_spAI->GetSingleTarget(0, "guard", m_pChar->m_iObject), lpGuards[1]);
	lpGuards[1]->m_bAlive = false;
	for (int i = 0; i < 20; i++)
	{
		CWObject* p = m_spAI->GetSingleTarget(0, "GUARD", m_pChar->m_iObject);
		EXPECT_TRUE(p == lpGuards[0] || p == lpGuards[1] || p == lpGuards[2]);
	}
	EXPECT_EQ(m_spAI->GetSingleTarget(0, "NOSUCH", m_pChar->m_iObject), nullptr);
}

TEST_F(AIActing, AllDeadNamedTargetsGiveTheFirstPicked)
{
	// The first pick is a random position among the three (rand / RAND_MAX x 3,
	// truncated), in the order the selection files them, which is the objects' order.
	CTestAIChar* lpDead[3];
	for (auto& p : lpDead)
	{
		p = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
		S()->Object_SetName(p->m_iObject, "FALLEN");
		p->m_bAlive = false;
	}
	for (int Seed = 1; Seed <= 30; Seed++)
	{
		MRTC_SRand(uint32(Seed));
		// Predicts the pick from the generator's first number: a draw of half the maximum gives
		// 1.5 and so index 1. The largest draw would give 3, one past the end, hence the limit of
		// 2.
		const int iFirst = std::min(int(fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX) * 3.0f), 2);
		// Seeding again lets GetSingleTarget draw the same number as the prediction. This holds
		// only as long as it draws nothing before its pick.
		MRTC_SRand(uint32(Seed));
		EXPECT_EQ(m_spAI->GetSingleTarget(0, "FALLEN", m_pChar->m_iObject), lpDead[iFirst]) << Seed;
	}
}

TEST_F(AIActing, TensionNeedsAnEnemySpottingWithLineOfSight)
{
	CTestAIChar* pOtherChar = nullptr;
	spCAI_Core spOther = NewAI(pOtherChar, CVec3Dfp32(300.0f, 0.0f, 0.0f));
	Context()->RegisterAI(S(), m_pChar->m_iObject);
	EXPECT_EQ(m_spAI->GetTension(), 0.0f); // nobody knows the character
	CAI_AgentInfo* pInfo = spOther->m_KB.AddAgent(m_pChar->m_iObject);
	ASSERT_NE(pInfo, nullptr);
	// Awareness 3 and relation 7 make the character a spotted enemy in the other AI's record, so
	// the wall is what keeps the tension at 0 below.
	pInfo->m_Awareness = 3;
	pInfo->m_Relation = 7;
	Body(m_pChar);
	Wall(150.0f);
	pInfo->m_Evaluated = 0;
	EXPECT_EQ(m_spAI->GetTension(), 0.0f);
	S()->m_lBlockers.erase(S()->m_lBlockers.end() - 1);
	// Clearing the evaluated bits drops the answers cached while the wall stood; otherwise the old
	// line of sight could be used again.
	pInfo->m_Evaluated = 0;
	spOther->m_KB.OnRefresh();
	EXPECT_EQ(m_spAI->GetTension(), 1.0f);
	// The view stays clear and only the relation drops from 7 to 6, so the relation alone takes
	// the tension back to 0.
	pInfo->m_Relation = 6; // hostile but not an enemy
	EXPECT_EQ(m_spAI->GetTension(), 0.0f);
}
