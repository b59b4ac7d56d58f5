// The AI controller's tick: what runs without a character or server, the first
// refresh, full and passive refreshes, the invalid branch, the destroy and life
// timers, and the activity total that every refresh of a non-player AI adds to.
#include "AITestSupport.h"

using namespace NAITest;

namespace
{
class AIRefreshWorld : public AIWorld
{
public:
	CAI_WorldContext* Context() { return CAI_WorldContext::Get(S()); }
	// One refresh at the given game tick.
	void RefreshAt(CAI_Core* _pAI, int _Tick, bool _bPassive = false)
	{
		SetTick(_Tick);
		_pAI->OnRefresh(_bPassive);
	}
};

// A server that takes a destroyed object out of its table at once, as a server does
// outside its simulation: the object's last reference may go with it.
class CRemovingServer : public CAITestServer
{
public:
	void Object_Destroy(int _iObj) override
	{
		m_lCalls.push_back("Destroy " + std::to_string(_iObj));
		if (_iObj > 0 && _iObj < int(m_lspObjects.size()))
			m_lspObjects[size_t(_iObj)] = nullptr;
	}
};

// A character that owns its AI, as the character class does.
class COwningChar : public CTestAIChar
{
public:
	spCAI_Core m_spOwnAI;
};
} // namespace

TEST(AIActivityStats, AddMovesTheSumOnALaterTick)
{
	CAI_ActivityStats Stats;
	// (level, tick) -> (sum, previous sum, tick)
	const int lCases[][5] = {
		{3, 5, 3, 0, 5},
		{2, 5, 5, 0, 5},
		{4, 6, 4, 5, 6},
		{1, 4, 4, 5, 6}, // an earlier tick is ignored
		{0, 9, 0, 4, 9},
		{7, 9, 7, 4, 9},
	};
	for (const auto& c : lCases)
	{
		Stats.Add(c[0], c[1]);
		EXPECT_EQ(Stats.m_Sum, c[2]) << c[0] << "@" << c[1];
		EXPECT_EQ(Stats.m_PrevSum, c[3]) << c[0] << "@" << c[1];
		EXPECT_EQ(Stats.m_Tick, c[4]) << c[0] << "@" << c[1];
	}
}

TEST_F(AIRefreshWorld, NothingRunsWithoutCharacterOrServer)
{
	{
		CAI_Core Unbound;
		Unbound.m_iAITick = 7;
		Unbound.OnRefresh(false);
		EXPECT_EQ(Unbound.m_iAITick, 7);
	}
	spCAI_Core spAI = new CAI_Core;
	spAI->Init(m_pChar, nullptr);
	MakeValid(spAI);
	spAI->m_iAITick = 7;
	spAI->OnRefresh(false);
	EXPECT_EQ(spAI->m_iAITick, 7);
	EXPECT_EQ(spAI->m_bFirstRefresh, 1);
	EXPECT_TRUE(m_pChar->m_lMessages.empty());
	EXPECT_EQ(CAI_WorldContext::Find(S()), nullptr);
}

TEST_F(AIRefreshWorld, FirstRefresh)
{
	S()->m_spGameReg->SetKeyi("AI_SCRIPTONLY", 1);
	RefreshAt(m_spAI, 10);
	EXPECT_EQ(m_spAI->m_bFirstRefresh, 0);
	EXPECT_EQ(m_spAI->m_bAlive, 1);
	EXPECT_EQ(m_spAI->m_bReinit, 1);
	EXPECT_EQ(m_spAI->m_bScriptOnly, 1);
	RefreshAt(m_spAI, 11);
	// The character hears of the first refresh once.
	EXPECT_EQ(m_pChar->MessagesOf(0x105B).size(), 1u);

	// Script-only mode is the game's, off when it does not say.
	spCAI_Core spOther = new CAI_Core;
	spOther->Init(NewChar(), S());
	MakeValid(spOther);
	S()->m_spGameReg->SetKeyi("AI_SCRIPTONLY", 0);
	spOther->OnRefresh(false);
	EXPECT_EQ(spOther->m_bScriptOnly, 0);
}

TEST_F(AIRefreshWorld, FullRefreshResetsTheDevicesAndTakesTheHeading)
{
	m_pChar->Place(CVec3Dfp32(10.0f, 20.0f, 0.0f), 0.25f);
	m_spAI->m_iAITick = 4;
	m_spAI->m_DeviceJump.Use();
	m_spAI->m_lLookTargets[0] = 3.0f;
	RefreshAt(m_spAI, 30);
	EXPECT_EQ(m_spAI->m_iAITick, 5);
	EXPECT_TRUE(m_spAI->m_DeviceJump.IsAvailable());
	EXPECT_NEAR(m_spAI->m_fDefaultHeading, 0.25f, 1e-5f);
	EXPECT_EQ(m_spAI->m_lLookTargets[0], -1.0f);
	EXPECT_EQ(m_spAI->m_iActivityLevel, 1);
	EXPECT_EQ(m_spAI->m_LastCharPos.x, 10.0f);
	EXPECT_EQ(m_spAI->m_LastCharPos.y, 20.0f);
	EXPECT_EQ(m_spAI->m_fMovedDistance, -1.0f);
	EXPECT_EQ(Context()->m_Activity.m_Sum, 1);
	EXPECT_EQ(Context()->m_Activity.m_Tick, 30);
}

TEST_F(AIRefreshWorld, PausedCharacterKeepsItsDecisions)
{
	m_pChar->m_bStateLocked = true;
	m_spAI->m_lLookTargets[0] = 3.0f;
	RefreshAt(m_spAI, 30);
	// The devices are reset, nothing is decided.
	EXPECT_EQ(m_spAI->m_fDefaultHeading, FLT_MAX);
	EXPECT_EQ(m_spAI->m_lLookTargets[0], 3.0f);
	EXPECT_EQ(m_spAI->m_iActivityLevel, 1);
}

TEST_F(AIRefreshWorld, PassiveRefreshKeepsOnlyTimersAndStatistics)
{
	m_spAI->OnEvalKey(Key("AI_DESTROYTIMER", "5"));
	m_spAI->m_iAITick = 4;
	m_spAI->m_DeviceJump.Use();
	m_spAI->m_bInvestigating = 1;
	m_spAI->m_bThreatKnown = 1;
	RefreshAt(m_spAI, 31, true);
	EXPECT_EQ(m_spAI->m_iAITick, 5);
	// No device reset, no decision.
	EXPECT_FALSE(m_spAI->m_DeviceJump.IsAvailable());
	EXPECT_EQ(m_spAI->m_fDefaultHeading, FLT_MAX);
	EXPECT_EQ(m_spAI->m_bThreatKnown, 1);
	EXPECT_EQ(m_spAI->m_iActivityLevel, 0);
	// The timer runs and the tick is counted in the activity total.
	EXPECT_EQ(m_spAI->m_iDestroyTimer, 99);
	EXPECT_EQ(Context()->m_Activity.m_Tick, 31);
	EXPECT_EQ(Context()->m_Activity.m_Sum, 0);
}

TEST_F(AIRefreshWorld, ThreatsOutsideAnInvestigationAreNoLongerNew)
{
	m_spAI->m_bThreatPosNew = 1;
	RefreshAt(m_spAI, 1);
	EXPECT_EQ(m_spAI->m_bThreatPosNew, 0);

	// An investigation without an explore sub-behaviour is over: the threat is dropped.
	m_spAI->m_bInvestigating = 1;
	m_spAI->m_bThreatKnown = 1;
	m_spAI->m_ThreatPos = CVec3Dfp32(1.0f, 2.0f, 3.0f);
	RefreshAt(m_spAI, 2);
	EXPECT_EQ(m_spAI->m_bInvestigating, 0);
	EXPECT_EQ(m_spAI->m_bThreatKnown, 0);
	EXPECT_TRUE(IsNoPos(m_spAI->m_ThreatPos));

	// An explore sub-behaviour keeps it.
	m_spAI->m_spBehaviour->m_spSubBehaviour = new CTestBehaviour(m_spAI, CAI_Behaviour::EXPLORE);
	m_spAI->m_bInvestigating = 1;
	m_spAI->m_bThreatKnown = 1;
	m_spAI->m_bThreatPosNew = 1;
	RefreshAt(m_spAI, 3);
	EXPECT_EQ(m_spAI->m_bInvestigating, 1);
	EXPECT_EQ(m_spAI->m_bThreatKnown, 1);
	EXPECT_EQ(m_spAI->m_bThreatPosNew, 0);
}

TEST_F(AIRefreshWorld, AnInvalidAIStopsAndRebindsItself)
{
	RefreshAt(m_spAI, 1);
	ASSERT_EQ(m_spAI->m_bAlive, 1);
	const int Tick = m_spAI->m_iAITick;
	m_pChar->m_bAlive = false;
	RefreshAt(m_spAI, 2);
	// Bound afresh: it starts over with a first refresh.
	EXPECT_EQ(m_spAI->m_bAlive, 0);
	EXPECT_EQ(m_spAI->m_bReinit, 0);
	EXPECT_EQ(m_spAI->m_bFirstRefresh, 1);
	// Nothing of the tick ran and nothing was counted.
	EXPECT_EQ(Context()->m_Activity.m_Tick, 1);
	m_spAI->m_iAITick = Tick;
	RefreshAt(m_spAI, 3);
	EXPECT_EQ(m_spAI->m_iAITick, Tick);
}

TEST_F(AIRefreshWorld, DestroyTimerRemovesTheObjectOnTheSecondRefresh)
{
	m_spAI->OnEvalKey(Key("AI_DESTROYTIMER", "0.05"));
	ASSERT_EQ(m_spAI->m_iDestroyTimer, 1);
	RefreshAt(m_spAI, 1);
	EXPECT_TRUE(S()->m_lCalls.empty());
	RefreshAt(m_spAI, 2);
	EXPECT_EQ(S()->m_lCalls, std::vector<std::string>{"Destroy 1"});
	RefreshAt(m_spAI, 3);
	EXPECT_EQ(S()->m_lCalls.size(), 1u);
}

TEST_F(AIRefreshWorld, DestroyingTheCharacterThatHoldsTheAIEndsTheRefreshSafely)
{
	TPtr<CRemovingServer> spServer = new CRemovingServer;
	COwningChar* pChar = new COwningChar;
	spServer->Add(pChar);
	CAI_Core* pAI = new CAI_Core;
	pChar->m_spOwnAI = pAI;
	pAI->Init(pChar, spServer);
	MakeValid(pAI);
	pAI->OnEvalKey(Key("AI_DESTROYTIMER", "0"));
	// The destroy removes the character, which held the only reference to its AI.
	pAI->OnRefresh(false);
	EXPECT_EQ(spServer->m_lCalls, std::vector<std::string>{"Destroy 1"});
	EXPECT_EQ(spServer->Object_Get(1), nullptr);
}

TEST_F(AIRefreshWorld, LifeDrainDamagesAndKills)
{
	m_pChar->m_Health = 5;
	m_spAI->OnEvalKey(Key("AI_LIFETIMER", "0"));
	m_spAI->OnEvalKey(Key("AI_LIFEDRAIN", "40"));
	for (int t = 1; t <= 3; t++)
		RefreshAt(m_spAI, t);
	EXPECT_EQ(m_pChar->MessagesOf(0x104E), (std::vector<int>{2, 2, 2}));
	// 5, 3, 1, then -1: killed in the third tick.
	EXPECT_EQ(m_pChar->MessagesOf(0x106).size(), 1u);
	EXPECT_TRUE(m_pChar->MessagesOf(0x1015).empty());
}

TEST_F(AIRefreshWorld, NegativeDrainHealsEverySecondTick)
{
	m_spAI->OnEvalKey(Key("AI_LIFETIMER", "0"));
	m_spAI->OnEvalKey(Key("AI_LIFEDRAIN", "-10"));
	m_spAI->m_iAITick = 0;
	for (int t = 1; t <= 6; t++)
		RefreshAt(m_spAI, t);
	EXPECT_EQ(m_pChar->MessagesOf(0x1015), (std::vector<int>{1, 1, 1}));
	EXPECT_TRUE(m_pChar->MessagesOf(0x104E).empty());
}

TEST_F(AIRefreshWorld, LifeTimerDelaysTheDrain)
{
	m_spAI->OnEvalKey(Key("AI_LIFETIMER", "0.1"));
	m_spAI->OnEvalKey(Key("AI_LIFEDRAIN", "40"));
	for (int t = 1; t <= 4; t++)
		RefreshAt(m_spAI, t);
	// Two ticks counting down, then two of damage.
	EXPECT_EQ(m_pChar->MessagesOf(0x104E).size(), 2u);
}

TEST_F(AIRefreshWorld, PlayersAddNothingToTheActivityTotal)
{
	S()->m_liPlayerObjects = {m_pChar->m_iObject};
	RefreshAt(m_spAI, 40);
	EXPECT_EQ(Context()->m_Activity.m_Tick, 0);
	EXPECT_EQ(Context()->m_Activity.m_Sum, 0);

	// Two AIs of other characters sum up, and the next tick moves the sum.
	spCAI_Core spA = new CAI_Core, spB = new CAI_Core;
	spA->Init(NewChar(), S());
	spB->Init(NewChar(), S());
	MakeValid(spA);
	MakeValid(spB);
	RefreshAt(spA, 41);
	RefreshAt(spB, 41, true);
	RefreshAt(spB, 41);
	EXPECT_EQ(Context()->m_Activity.m_Sum, 2);
	RefreshAt(spA, 42);
	EXPECT_EQ(Context()->m_Activity.m_PrevSum, 2);
	EXPECT_EQ(Context()->m_Activity.m_Sum, 1);
}

TEST_F(AIRefreshWorld, RefreshCyclesComeFromTheClock)
{
	CTestAIClock Clock;
	Clock.m_Step = 250;
	Context()->SetClock(&Clock);
	RefreshAt(m_spAI, 1);
	EXPECT_EQ(m_spAI->m_RefreshCycles, 250.0);
	Context()->SetClock(nullptr);
	EXPECT_EQ(Context()->GetClock(), CAI_Clock::GetProcessorClock());
}
