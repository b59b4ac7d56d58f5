// The locked actions and the action handler: releasing by priority, growing, expiry,
// events, template keys, aim adjustment, the debug text and the handler's copy.
#include "AITestSupport.h"

using namespace NAITest;

namespace
{
std::vector<std::string>& Events()
{
	return CTestAction::ms_lEvents;
}

class AIHandlerWorld : public AIWorld
{
public:
	std::vector<spCAI_Action> m_lspKeep;

	CTestAction* NewAction(int _Priority, const char* _pName, int _Type = CAI_Action::FOLLOW)
	{
		CTestAction* pAction = new CTestAction(&m_spAI->m_Actions, _Type, _Priority, _pName);
		m_lspKeep.push_back(pAction);
		return pAction;
	}
	CAI_LockedActionList& Locked() { return m_spAI->m_Actions.m_LockedActions; }
	// The names of the locked actions in order.
	std::vector<std::string> LockedNames()
	{
		std::vector<std::string> l;
		for (int i = 0; i < Locked().GetCount(); i++)
			l.push_back(Locked().Get(i) ? static_cast<CTestAction*>(Locked().Get(i))->m_Name : "null");
		return l;
	}
	void TearDown() override
	{
		m_lspKeep.clear();
		AIWorld::TearDown();
	}
};
} // namespace

TEST_F(AIHandlerWorld, ReleaseBelowKeepsTheHigherPriorities)
{
	// Locked 240, 200, 200, 80, 40: each bound keeps the entries of at least that
	// priority and everything before them; the rest is stopped.
	struct SCase
	{
		int m_Bound;
		std::vector<std::string> m_lKept;
		std::vector<std::string> m_lStopped;
	};
	const SCase lCases[] = {
		{255, {}, {"a stop", "b stop", "c stop", "d stop", "e stop"}},
		{240, {"a"}, {"b stop", "c stop", "d stop", "e stop"}},
		{200, {"a", "b", "c"}, {"d stop", "e stop"}},
		{41, {"a", "b", "c", "d"}, {"e stop"}},
		{40, {"a", "b", "c", "d", "e"}, {}},
		{0, {"a", "b", "c", "d", "e"}, {}},
	};
	for (const SCase& c : lCases)
	{
		Locked().Create(8);
		const int lPrios[] = {240, 200, 200, 80, 40};
		const char* const lpNames[] = {"a", "b", "c", "d", "e"};
		for (int i = 0; i < 5; i++)
			EXPECT_EQ(Locked().Add(NewAction(lPrios[i], lpNames[i])), i);
		Events().clear();
		Locked().ReleaseBelow(c.m_Bound);
		EXPECT_EQ(LockedNames(), c.m_lKept) << c.m_Bound;
		EXPECT_EQ(Events(), c.m_lStopped) << c.m_Bound;
		EXPECT_EQ(Locked().GetTopPriority(), c.m_lKept.empty() ? 0 : 240);
		Locked().ReleaseFrom(0);
	}

	// A null entry ends what is kept as a lower priority would.
	Locked().Create(8);
	Locked().Add(NewAction(200, "a"));
	Locked().Add(NewAction(200, "b"));
	Locked().Add(NewAction(200, "c"));
	Locked().m_lspEntries[1] = nullptr;
	Events().clear();
	Locked().ReleaseBelow(100);
	EXPECT_EQ(LockedNames(), std::vector<std::string>{"a"});
	EXPECT_EQ(Events(), std::vector<std::string>{"c stop"});

	// Locking releases the lower priorities first, then starts the new action.
	Locked().Create(8);
	CTestAction* pLow = NewAction(80, "low");
	Locked().Add(pLow);
	Events().clear();
	Locked().Add(NewAction(200, "high"));
	EXPECT_EQ(Events(), std::vector<std::string>{"low stop"});
	EXPECT_EQ(LockedNames(), std::vector<std::string>{"high"});
	EXPECT_EQ(Locked().Add(nullptr), -1);
}

TEST_F(AIHandlerWorld, AddGrowsAFullList)
{
	Locked().Create(2);
	for (int i = 0; i < 3; i++)
		Locked().Add(NewAction(100, "x"));
	EXPECT_EQ(Locked().GetCount(), 3);
	EXPECT_EQ(Locked().GetLength(), 4);
	for (int i = 0; i < 2; i++)
		Locked().Add(NewAction(100, "y"));
	EXPECT_EQ(Locked().GetLength(), 8);

	// A list created empty still takes an action.
	Locked().Create(0);
	EXPECT_EQ(Locked().Add(NewAction(100, "z")), 0);
	EXPECT_EQ(Locked().GetLength(), 1);
	EXPECT_EQ(Locked().Add(NewAction(100, "w")), 1);
	EXPECT_EQ(Locked().GetLength(), 2);
}

TEST_F(AIHandlerWorld, ExpiryAtTheCurrentTickRunsOnceMore)
{
	SetTick(50);
	CTestAction* pAction = NewAction(100, "a");
	pAction->m_ExpiryTick = 50;
	Locked().Add(pAction);
	Events().clear();

	// Tick 50: still locked, it runs.
	Locked().BeginTick();
	Locked().RunLocked(-1);
	EXPECT_EQ(Events(), std::vector<std::string>{"a take"});
	EXPECT_TRUE(pAction->m_Flags & CAI_Action::FLAGS_TAKEN);
	// A second run in the same tick does not run it again.
	Locked().RunLocked(-1);
	EXPECT_EQ(Events().size(), 1u);

	// Tick 51: released at the start of the tick.
	SetTick(51);
	Locked().BeginTick();
	EXPECT_EQ(Events(), (std::vector<std::string>{"a take", "a stop"}));
	EXPECT_EQ(Locked().GetCount(), 0);
	EXPECT_EQ(pAction->m_StopTick, 51);
}

TEST_F(AIHandlerWorld, RunLockedStopsAtThePriorityAndReleasesTheInvalid)
{
	SetTick(10);
	CTestAction* pA = NewAction(200, "a");
	CTestAction* pB = NewAction(120, "b");
	CTestAction* pC = NewAction(80, "c");
	for (CTestAction* p : {pA, pB, pC})
	{
		p->m_ExpiryTick = -1;
		Locked().Add(p);
	}
	Events().clear();
	Locked().BeginTick();
	Locked().RunLocked(120);
	EXPECT_EQ(Events(), (std::vector<std::string>{"a take", "b take"}));
	Locked().RunLocked(-1);
	EXPECT_EQ(Events(), (std::vector<std::string>{"a take", "b take", "c take"}));

	// An entry that is no longer valid is released with everything after it.
	Events().clear();
	Locked().BeginTick();
	pB->Disable();
	Locked().RunLocked(-1);
	EXPECT_EQ(Events(), (std::vector<std::string>{"a take", "b stop", "c stop"}));
	EXPECT_EQ(LockedNames(), std::vector<std::string>{"a"});
}

TEST_F(AIHandlerWorld, ReportEventAndLocks)
{
	CAI_ActionHandler& H = m_spAI->m_Actions;
	H.LockAction(NewAction(80, "keep"));
	H.LockAction(NewAction(30, "low"));
	EXPECT_EQ(Events(), (std::vector<std::string>{"keep take", "low take"}));
	EXPECT_EQ(LockedNames(), (std::vector<std::string>{"keep", "low"}));
	EXPECT_TRUE(Locked().Get(0)->m_Flags & CAI_Action::FLAGS_TAKEN);

	Events().clear();
	EXPECT_EQ(H.ReportEvent(3), 0);
	EXPECT_EQ(H.m_EventMask, 1u << 3);
	EXPECT_EQ(Events(), std::vector<std::string>{"low stop"});
	EXPECT_EQ(LockedNames(), std::vector<std::string>{"keep"});
	// Event numbers are taken modulo 32.
	H.ReportEvent(35 + 32);
	H.ReportEvent(-1);
	EXPECT_EQ(H.m_EventMask, (1u << 3) | (1u << 31));

	// A script taking over releases everything below 255.
	Events().clear();
	H.ReleaseActionLocks(255);
	EXPECT_EQ(Events(), std::vector<std::string>{"keep stop"});
	H.LockAction(nullptr);
	EXPECT_EQ(Locked().GetCount(), 0);
}

TEST_F(AIHandlerWorld, ActionSetKeys)
{
	CAI_ActionHandler& H = m_spAI->m_Actions;
	H.OnEvalKey(Key(R"(*AI_ACTIONSETS
{
	*WEAPONHANDLING
	{
		*EXCLUDE "FOLLOW"
		*EXCLUDE 99
		*EXCLUDE "hold"
	}
	*OTHER
	{
		*EXCLUDE "IDLE"
	}
}
)"));
	EXPECT_TRUE(H.m_bWeaponHandling);
	ASSERT_EQ(H.m_lExcludedTypes.Len(), 2);
	EXPECT_EQ(H.m_lExcludedTypes[0], CAI_Action::FOLLOW);
	EXPECT_EQ(H.m_lExcludedTypes[1], CAI_Action::HOLD);

	// The word is matched without regard to case; the key name by prefix.
	CAI_Core Other;
	Other.Init(NewChar(), S());
	MakeValid(&Other);
	Other.m_Actions.OnEvalKey(Key("*AI_ACTIONSETS_2\n{\n*weaponhandling\n{\n*EXCLUDE \"0x14\"\n}\n}\n"));
	EXPECT_TRUE(Other.m_Actions.m_bWeaponHandling);
	ASSERT_EQ(Other.m_Actions.m_lExcludedTypes.Len(), 1);
	EXPECT_EQ(Other.m_Actions.m_lExcludedTypes[0], 20);

	// Action entries are kept as copies, from "AI_ACTIONS" and its longer names.
	H.OnEvalKey(Key("*AI_ACTIONS\n{\n*HOLD\n{\n*PRIO \"FORCED\"\n}\n*Guard \"IDLE\"\n}\n"));
	H.OnEvalKey(Key("*AI_ACTIONS_EXTRA\n{\n*SCAN\n}\n"));
	H.OnEvalKey(Key("*X_AI_ACTIONS\n{\n*SCAN\n}\n"));
	ASSERT_EQ(H.m_lspActionSets.Len(), 3);
	EXPECT_STREQ(H.m_lspActionSets[0]->GetThisName().Str(), "HOLD");
	EXPECT_STREQ(H.m_lspActionSets[0]->GetValue("PRIO").Str(), "FORCED");
	EXPECT_STREQ(H.m_lspActionSets[1]->GetThisValue().Str(), "IDLE");
	EXPECT_STREQ(H.m_lspActionSets[2]->GetThisName().Str(), "SCAN");

	// An invalid core reads nothing; a null key is nothing.
	CAI_Core Invalid;
	Invalid.m_Actions.OnEvalKey(Key("*AI_ACTIONSETS\n{\n*WEAPONHANDLING\n}\n"));
	Invalid.m_Actions.OnEvalKey(Key("*AI_ACTIONS\n{\n*HOLD\n}\n"));
	EXPECT_FALSE(Invalid.m_Actions.m_bWeaponHandling);
	EXPECT_EQ(Invalid.m_Actions.m_lspActionSets.Len(), 0);
	H.OnEvalKey(nullptr);
}

TEST_F(AIHandlerWorld, AimStopsAtTheFirstAction)
{
	CAI_ActionHandler& H = m_spAI->m_Actions;
	CTestAction* pA = NewAction(200, "a");
	CTestAction* pB = NewAction(200, "b");
	CTestAction* pC = NewAction(200, "c");
	pB->m_bAims = true;
	pC->m_bAims = true;
	for (CTestAction* p : {pA, pB, pC})
		Locked().Add(p);
	Events().clear();
	CMat4Dfp32 Mat;
	Mat.Unit();
	EXPECT_TRUE(H.OnAim(Mat));
	EXPECT_EQ(Events(), (std::vector<std::string>{"a aim", "b aim"}));

	pB->m_bAims = pC->m_bAims = false;
	Events().clear();
	EXPECT_FALSE(H.OnAim(Mat));
	EXPECT_EQ(Events().size(), 3u);
}

TEST_F(AIHandlerWorld, DebugText)
{
	CAI_ActionHandler& H = m_spAI->m_Actions;
	EXPECT_STREQ(H.GetDebugText().Str(), "Actions: ");
	CTestAction* pA = NewAction(200, "a", CAI_Action::FOLLOW);
	pA->m_DebugText = "near";
	Locked().Add(pA);
	Locked().Add(NewAction(80, "b", CAI_Action::HOLD));
	EXPECT_STREQ(H.GetDebugText().Str(), "Actions: FOLLOW near; HOLD ; ");
}

TEST_F(AIHandlerWorld, CopyBindsTheActionsToTheCopy)
{
	CAI_ActionHandler& H = m_spAI->m_Actions;
	spCAI_Action spOwned = NewAction(200, "owned");
	H.m_lspOwnedActions.Add(spOwned);
	H.m_lpActions.Add(spOwned);
	H.LockAction(NewAction(120, "locked"));
	H.m_bWeaponHandling = true;
	H.m_LastOrderTick = 77;

	CAI_ActionHandler Copy;
	Copy = H;
	EXPECT_EQ(Copy.GetCore(), m_spAI.Get());
	EXPECT_TRUE(Copy.m_bWeaponHandling);
	EXPECT_EQ(Copy.m_LastOrderTick, 77);
	EXPECT_EQ(Copy.m_LockedActions.GetCount(), 1);
	EXPECT_EQ(spOwned->GetHandler(), &Copy);
	EXPECT_EQ(Copy.m_LockedActions.Get(0)->GetHandler(), &Copy);
	EXPECT_EQ(Copy.m_lpActions[0], spOwned.Get());
}
