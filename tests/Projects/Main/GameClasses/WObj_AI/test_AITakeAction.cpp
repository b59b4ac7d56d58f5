// The tick of acting and what surrounds it in the refresh: standing in control mode 3
// and in script-only mode, the action level's gate, the scripted action, the default
// behaviour; death and its clean-up, spawning, the stealth tension, the bot's go-to,
// the wave and team services and the keys AI_ACTIVATED and AI_CUSTOM_EVENTS.
#include "AIKnowledgeSupport.h"

using namespace NAITest;

namespace
{
spCAI_Behaviour MakeSurvive(const CAI_BehaviourArgs& _Args)
{
	return new CTestBehaviour(_Args.m_pAI, CAI_Behaviour::SURVIVE);
}

class AITakeAction : public AIKnowledgeWorld
{
public:
	void SetUp() override
	{
		AIKnowledgeWorld::SetUp();
		m_spAI->m_iActivationState = 2;
		m_spAI->m_iActionLevel = 3;
		m_spAI->m_bFirstRefresh = 0;
	}
	CTestBehaviour* Behaviour() { return static_cast<CTestBehaviour*>(m_spAI->m_spBehaviour.Get()); }
	bool Stands() { return !m_spAI->m_DeviceMove.IsAvailable() && m_spAI->m_DeviceMove.m_Move.LengthSqr() == 0.0f; }
	void AttachMessage(int _Event, int _Param) { m_spAI->m_Events.AddMessage(_Event, CStr("0x7777;$this;%d", _Param)); }
	CAI_Resource_Activity& PoolA() { return Context()->m_lActivityPools[CAI_WorldContext::POOL_A]; }
};
} // namespace

// ---------------------------------------------------------------------------------
// Acting
// ---------------------------------------------------------------------------------
TEST_F(AITakeAction, WhoActs)
{
	struct
	{
		int m_ControlMode;
		bool m_bScriptOnly;
		int m_State, m_Level;
		bool m_bActs;
	} const lCases[] = {
		{0, false, 2, 3, true},
		{0, false, 4, 1, true},
		{3, false, 2, 3, false}, // control mode 3 stands
		{0, true, 2, 3, false},  // script-only stands
		{0, false, 1, 3, false}, // asleep
		{0, false, 2, 0, false}, // level 0
	};
	for (const auto& c : lCases)
	{
		m_pChar->m_ControlMode = c.m_ControlMode;
		m_spAI->m_bScriptOnly = c.m_bScriptOnly;
		m_spAI->m_iActivationState = c.m_State;
		m_spAI->m_iActionLevel = c.m_Level;
		RefreshDevices(m_spAI);
		const int nBefore = Behaviour()->m_nTicks;
		m_spAI->OnTakeAction();
		EXPECT_EQ(Behaviour()->m_nTicks - nBefore, c.m_bActs ? 1 : 0) << c.m_ControlMode << c.m_bScriptOnly << c.m_State;
		if (!c.m_bActs)
		{
			EXPECT_TRUE(Stands()) << c.m_ControlMode << c.m_bScriptOnly << c.m_State;
		}
	}
}

TEST_F(AITakeAction, ABusyWorldStandsUntilTheNextRedraw)
{
	// The previous tick's AIs spent 61 points: the redraw at the next 10th AI tick
	// gives level 0, and the AI stands through its refreshes until the level is redrawn.
	Context()->m_Activity.m_PrevSum = 61;
	Context()->m_Activity.m_Tick = 100;
	m_spAI->m_iActionLevelTick = 0;
	m_spAI->m_iAITick = 9;
	m_spAI->OnRefresh(false);
	ASSERT_EQ(m_spAI->m_iActionLevel, 0);
	EXPECT_EQ(Behaviour()->m_nTicks, 0);
	const int Renewal = m_spAI->m_iActionLevelTick;
	EXPECT_GE(Renewal, 110);
	EXPECT_LE(Renewal, 160);
	for (int t = 101; t <= Renewal; t++)
	{
		SetTick(t);
		Context()->m_Activity.m_PrevSum = 0;
		m_spAI->OnRefresh(false);
	}
	EXPECT_EQ(Behaviour()->m_nTicks, 0);
	// Past the renewal, the next 10th AI tick redraws from a quiet world.
	for (int t = Renewal + 1; t <= Renewal + 10; t++)
	{
		SetTick(t);
		Context()->m_Activity.m_PrevSum = 0;
		m_spAI->OnRefresh(false);
	}
	EXPECT_EQ(m_spAI->m_iActionLevel, 3);
	EXPECT_GT(Behaviour()->m_nTicks, 0);
}

TEST_F(AITakeAction, WithoutABehaviourTheDefaultOneIsMade)
{
	CAI_BehaviourRegistrar Survive(CAI_Behaviour::SURVIVE, &MakeSurvive);
	m_spAI->m_spBehaviour = nullptr;
	m_spAI->OnTakeAction();
	ASSERT_TRUE(m_spAI->m_spBehaviour);
	EXPECT_EQ(Behaviour()->GetType(), CAI_Behaviour::SURVIVE);
	EXPECT_EQ(Behaviour()->m_nTicks, 1);
}

TEST_F(AITakeAction, TheScriptedActionRunsInsteadOfTheBehaviour)
{
	spCAI_Action spAction = new CTestAction(&m_spAI->m_Actions, 1, 50, "s");
	spAction->m_ExpiryTick = -1;
	m_spAI->m_spScriptAction = spAction;
	m_spAI->OnTakeAction();
	m_spAI->OnTakeAction();
	EXPECT_EQ(CTestAction::ms_lEvents, (std::vector<std::string>{"s take", "s take"}));
	EXPECT_EQ(m_spAI->m_Actions.m_LockedActions.GetCount(), 1);
	EXPECT_EQ(Behaviour()->m_nTicks, 0);
	// Once expired it is dropped after its last tick.
	spAction->m_ExpiryTick = 99;
	m_spAI->OnTakeAction();
	EXPECT_FALSE(m_spAI->m_spScriptAction);
	EXPECT_EQ(CTestAction::ms_lEvents.size(), 3u);
	m_spAI->OnTakeAction();
	EXPECT_EQ(Behaviour()->m_nTicks, 1);
	// An invalid one is dropped without running.
	CTestAction::ms_lEvents.clear();
	spCAI_Action spOff = new CTestAction(&m_spAI->m_Actions, 1, 50, "off");
	spOff->m_ExpiryTick = -1;
	spOff->Disable();
	m_spAI->m_spScriptAction = spOff;
	m_spAI->OnTakeAction();
	EXPECT_FALSE(m_spAI->m_spScriptAction);
	EXPECT_TRUE(CTestAction::ms_lEvents.empty());
	EXPECT_EQ(Behaviour()->m_nTicks, 1);
}

// ---------------------------------------------------------------------------------
// Death and spawning
// ---------------------------------------------------------------------------------
TEST_F(AITakeAction, DeathGivesEverythingBackAndReportsOnce)
{
	const int iChar = m_pChar->m_iObject;
	AttachMessage(CAI_EventHandler::ON_DIE, 3);
	Context()->RegisterAI(S(), iChar);
	PoolA().Init(3, 100);
	ASSERT_TRUE(PoolA().Poll(iChar, 1, 100));
	Context()->AddGlobalPhenomenon(CAI_Phenomenon_Global(CAI_Phenomenon(S(), CAI_Phenomenon::CORPSE, iChar, -1, false)));
	const CAI_Phenomenon Own(S(), CAI_Phenomenon::UNDEFINED, iChar, -1, false);
	ASSERT_NE(Context()->FindGlobalPhenomenon(Own, false), nullptr);
	m_spAI->m_bAlive = 1;

	m_spAI->OnDeath(true);
	EXPECT_FALSE(PoolA().IsHolding(iChar));
	EXPECT_EQ(Context()->m_lAllAIs.Find(iChar), -1);
	EXPECT_EQ(Context()->FindGlobalPhenomenon(Own, false), nullptr);
	EXPECT_EQ(m_pChar->MessagesOf(0x7777), std::vector<int>{3});
	EXPECT_EQ(m_spAI->m_bAlive, 0);
	// Reported once; without the event, nothing is raised.
	NewEventTick();
	m_spAI->OnDeath(true);
	m_spAI->m_bAlive = 1;
	m_spAI->OnDeath(false);
	EXPECT_EQ(m_pChar->MessagesOf(0x7777).size(), 1u);
}

TEST_F(AITakeAction, ReleasingTheCoreGivesItsTokensBack)
{
	CTestAIChar* pOther = nullptr;
	spCAI_Core spOther = NewAI(pOther, CVec3Dfp32(100.0f, 0.0f, 0.0f));
	PoolA().Init(3, 100);
	ASSERT_TRUE(PoolA().Poll(pOther->m_iObject, 1, 100));
	spOther = nullptr;
	EXPECT_FALSE(PoolA().IsHolding(pOther->m_iObject));
	EXPECT_EQ(Context()->m_lAllAIs.Find(pOther->m_iObject), -1);
	// A core whose character has left its world leaves the index's new object alone.
	spCAI_Core spGone = NewAI(pOther, CVec3Dfp32(200.0f, 0.0f, 0.0f));
	const int iGone = pOther->m_iObject;
	CTestAIChar* pNew = new CTestAIChar;
	S()->ReuseIndex(iGone, pNew);
	ASSERT_TRUE(PoolA().Poll(iGone, 1, 100));
	spGone = nullptr;
	EXPECT_TRUE(PoolA().IsHolding(iGone));
}

TEST_F(AITakeAction, ReInitIfInvalid)
{
	const int iChar = m_pChar->m_iObject;
	Context()->RegisterAI(S(), iChar);
	m_spAI->ReInitIfInvalid(); // valid: nothing
	EXPECT_NE(Context()->m_lAllAIs.Find(iChar), -1);
	EXPECT_EQ(m_spAI->m_bFirstRefresh, 0);
	m_spAI->m_spPersonality = nullptr;
	m_spAI->ReInitIfInvalid();
	EXPECT_EQ(Context()->m_lAllAIs.Find(iChar), -1);
	EXPECT_EQ(m_spAI->m_bFirstRefresh, 1);
	EXPECT_TRUE(m_spAI->m_spPersonality);
}

TEST_F(AITakeAction, SpawningSetsTheBehaviourAndThePoolsOnce)
{
	CAI_BehaviourRegistrar Survive(CAI_Behaviour::SURVIVE, &MakeSurvive);
	m_pGame->m_lTokens[0] = 5;
	m_pGame->m_lTokens[1] = 4;
	m_spAI->m_bFirstRefresh = 1;
	CAI_Behaviour* pOld = m_spAI->m_spBehaviour;
	m_spAI->OnRefresh(false);
	EXPECT_EQ(m_spAI->m_bSpawned, 1);
	EXPECT_NE(m_spAI->m_spBehaviour.Get(), pOld);
	EXPECT_EQ(Behaviour()->GetType(), CAI_Behaviour::SURVIVE);
	EXPECT_EQ(PoolA().GetNumTokens(), 3);
	EXPECT_EQ(Context()->m_lActivityPools[CAI_WorldContext::POOL_B].GetNumTokens(), 5);
	EXPECT_EQ(Context()->m_lActivityPools[CAI_WorldContext::POOL_C].GetNumTokens(), 4);
	// A core that spawned already keeps its behaviour on a later first refresh.
	pOld = m_spAI->m_spBehaviour;
	m_spAI->m_bFirstRefresh = 1;
	m_spAI->OnRefresh(false);
	EXPECT_EQ(m_spAI->m_spBehaviour.Get(), pOld);
}

TEST_F(AITakeAction, TheDestroyTimerCleansUpBeforeTheObjectGoes)
{
	const int iChar = m_pChar->m_iObject;
	Context()->RegisterAI(S(), iChar);
	PoolA().Init(3, 100);
	ASSERT_TRUE(PoolA().Poll(iChar, 1, 100));
	m_spAI->m_iDestroyTimer = 0;
	spCAI_Core spKeep = m_spAI;
	m_pChar->m_pOwnAI = nullptr;
	m_spAI->OnRefresh(false);
	EXPECT_FALSE(PoolA().IsHolding(iChar));
	EXPECT_EQ(Context()->m_lAllAIs.Find(iChar), -1);
	EXPECT_EQ(m_spAI->m_pCharacter, nullptr);
}

// ---------------------------------------------------------------------------------
// Stealth tension
// ---------------------------------------------------------------------------------
TEST_F(AITakeAction, StealthTensionFromWhatTheGuardsKnow)
{
	CTestAIChar* pA = nullptr;
	CTestAIChar* pB = nullptr;
	spCAI_Core spA = NewAI(pA, CVec3Dfp32(300.0f, 0.0f, 0.0f));
	spCAI_Core spB = NewAI(pB, CVec3Dfp32(0.0f, 300.0f, 0.0f));
	spA->m_iSecurity = 0;
	spB->m_iSecurity = 0;
	CAI_AgentInfo* pInfoA = spA->m_KB.AddAgent(m_pChar->m_iObject);
	CAI_AgentInfo* pInfoB = spB->m_KB.AddAgent(m_pChar->m_iObject);
	ASSERT_TRUE(pInfoA && pInfoB);
	struct
	{
		int m_AwarenessA, m_RelationA, m_AlertnessA;
		int m_AwarenessB, m_RelationB;
		int m_Tension;
	} const lCases[] = {
		{0, 2, 4, 0, 2, 0},
		{2, 7, 4, 0, 2, 2}, // detected as an enemy by a watchful guard
		{2, 7, 3, 0, 2, 1}, // by an idle one
		{2, 2, 4, 0, 2, 0}, // detected, but neither an enemy nor offending
		{3, 6, 4, 0, 2, 0}, // spotted, but not as an enemy
		{2, 7, 3, 3, 7, 3}, // one spots it as an enemy: 3 whatever the others know
		{0, 2, 4, 3, 7, 3},
	};
	for (const auto& c : lCases)
	{
		pInfoA->m_Awareness = int8(c.m_AwarenessA);
		pInfoA->m_Relation = int8(c.m_RelationA);
		spA->m_KB.SetAlertness(c.m_AlertnessA);
		pInfoB->m_Awareness = int8(c.m_AwarenessB);
		pInfoB->m_Relation = int8(c.m_RelationB);
		EXPECT_EQ(m_spAI->GetStealthTension(), c.m_Tension) << c.m_AwarenessA << c.m_RelationA << c.m_AlertnessA;
	}
	// A guard without AI_SECURITY is not asked, nor any while this AI is script-only.
	pInfoA->m_Awareness = 2;
	pInfoA->m_Relation = 7;
	spA->m_KB.SetAlertness(3);
	spB->m_iSecurity = -1;
	EXPECT_EQ(m_spAI->GetStealthTension(), 1);
	// Nor a guard that is running a script.
	spA->m_Script.SetVectorAction(CAI_ScriptHandler::ACTION_VECTORMOVE, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	ASSERT_TRUE(spA->m_Script.IsActive());
	EXPECT_EQ(m_spAI->GetStealthTension(), 0);
	spA->m_Script.Clear();
	EXPECT_EQ(m_spAI->GetStealthTension(), 1);
	m_spAI->m_bScriptOnly = 1;
	EXPECT_EQ(m_spAI->GetStealthTension(), 0);
}

// ---------------------------------------------------------------------------------
// Services
// ---------------------------------------------------------------------------------
TEST_F(AITakeAction, BotGoesToTheDebuggersTarget)
{
	// Without a navigation grid the move only stands the bot, and keeps the destination
	// it had; arriving drops the destination.
	const CVec3Dfp32 Old(7.0f, 7.0f, 7.0f);
	m_pChar->m_bBot = true;
	Context()->m_bBotTarget = 1;
	Context()->m_BotTarget = CVec3Dfp32(500.0f, 0.0f, 0.0f);
	m_spAI->m_Destination = Old;
	m_spAI->BotGoTo();
	EXPECT_EQ(m_spAI->m_Destination.x, 7.0f);
	EXPECT_TRUE(Stands());
	// Within 100 units it stops there.
	Context()->m_BotTarget = CVec3Dfp32(99.0f, 0.0f, 0.0f);
	m_spAI->BotGoTo();
	EXPECT_TRUE(IsNoPos(m_spAI->m_Destination));
	EXPECT_EQ(m_spAI->m_iPathState, int(CAI_Core::PATHSTATE_RESET));
	// Not a bot, or no target: nothing.
	for (bool bBot : {false, true})
	{
		m_pChar->m_bBot = bBot;
		Context()->m_bBotTarget = bBot ? 0 : 1;
		m_spAI->m_Destination = Old;
		m_spAI->BotGoTo();
		EXPECT_EQ(m_spAI->m_Destination.x, 7.0f);
	}
}

TEST_F(AITakeAction, DebugModesSetAndClearTheBotTarget)
{
	// Mode 15 needs a ready path finder; without a grid it marks nothing.
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_BOTTARGET);
	m_spAI->OnRefresh(false);
	EXPECT_EQ(Context()->m_bBotTarget, 0);
	// Mode 18 drops the bot target, the functionality flag and the path search.
	SetTick(101);
	m_spAI->OnRefresh(false); // the mode of one AI ends with the next tick
	Context()->m_bBotTarget = 1;
	Context()->m_bFunctionality = 1;
	m_spAI->m_iPathState = 0;
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_RESET);
	SetTick(102);
	m_spAI->OnRefresh(false);
	EXPECT_EQ(Context()->m_bBotTarget, 0);
	EXPECT_EQ(Context()->m_bFunctionality, 0);
	EXPECT_EQ(m_spAI->m_iPathState, int(CAI_Core::PATHSTATE_RESET));
}

TEST_F(AITakeAction, WavesWaitForAFreeDeviceAndTeamsAreInformed)
{
	m_spAI->PlayWave(3);
	EXPECT_FALSE(m_spAI->m_DeviceSound.IsAvailable());
	// Busy through the next 20 ticks, free on the 21st.
	for (int i = 0; i < 20; i++)
	{
		m_spAI->m_DeviceSound.OnRefresh();
		EXPECT_FALSE(m_spAI->m_DeviceSound.IsAvailable()) << i;
	}
	m_spAI->m_DeviceSound.OnRefresh();
	EXPECT_TRUE(m_spAI->m_DeviceSound.IsAvailable());
	// An invalid core plays nothing.
	m_spAI->m_spPersonality = nullptr;
	m_spAI->PlayWave(3);
	EXPECT_TRUE(m_spAI->m_DeviceSound.IsAvailable());
	MakeValid(m_spAI);

	CTestTeam* pTeam = TeamWith(2, 0);
	m_spAI->InformTeams(42, 3, 7);
	ASSERT_EQ(pTeam->m_lInfos.size(), 1u);
	EXPECT_EQ(pTeam->m_lInfos[0].m_iAgent, 42);
	EXPECT_EQ(pTeam->m_lInfos[0].m_Level, 3);
	EXPECT_EQ(pTeam->m_lInfos[0].m_Relation, 7);
	EXPECT_EQ(pTeam->m_lInfos[0].m_iSender, int(m_pChar->m_iObject));
}

TEST_F(AITakeAction, ActivatedAndCustomEventKeys)
{
	m_spAI->m_iActivationState = 0;
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_ACTIVATED", "0")));
	EXPECT_EQ(m_spAI->m_iActivationState, 0);
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_ACTIVATED", "1")));
	EXPECT_EQ(m_spAI->m_iActivationState, 4);
	EXPECT_FALSE(m_spAI->SetActivationState(1));

	// Bit 2: the character is made immune at once; bit 0 attaches the release to
	// ON_ENEMY_SPOTTED.
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_CUSTOM_EVENTS", "5")));
	EXPECT_EQ(m_pChar->MessagesOf(CAI_Core::OBJMSG_CHAR_IMMUNE), std::vector<int>{1});
	EXPECT_EQ(m_spAI->m_Events.GetEvent(CAI_EventHandler::ON_ENEMY_SPOTTED)->m_lMessages.Len(), 1);
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_CUSTOM_EVENTS", "2")));
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_CUSTOM_EVENTS", "0")));
	EXPECT_EQ(m_pChar->MessagesOf(CAI_Core::OBJMSG_CHAR_IMMUNE).size(), 1u);
	EXPECT_EQ(m_spAI->m_Events.GetEvent(CAI_EventHandler::ON_ENEMY_SPOTTED)->m_lMessages.Len(), 1);
}
