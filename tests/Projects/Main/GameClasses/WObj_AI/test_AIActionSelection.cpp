// The handler's choice of a tick on test-local actions with scripted estimates and
// device masks, and a personality that scores an action the sum of its estimate:
// groups by priority, the secondary actions, locks, events, objectives and the heap.
#include "AITestSupport.h"

#include "WObj_AI/AI_Personality.h"

using namespace NAITest;

namespace
{
// An action with a scripted score (the estimate's value 0) that uses its devices.
class CScoredAction : public CTestAction
{
public:
	int m_Score;
	int m_nRuns = 0;
	int m_Delay = -1; // SetExpiry delay of each run; -1 no expiry, -2 left alone
	CScoredAction(CAI_ActionHandler* _pHandler, const char* _pName, int _Priority, int _Score, int _Mask)
		: CTestAction(_pHandler, CAI_Action::SCAN, _Priority, _pName), m_Score(_Score)
	{
		m_DeviceMask = _Mask;
		m_DebugText = "text";
	}
	void GetEstimate(CAI_ActionEstimate& _Estimate) override
	{
		_Estimate.Clear();
		if (IsValid())
			_Estimate.Init(1, m_Score);
	}
	void OnTakeAction() override
	{
		CTestAction::OnTakeAction();
		m_nRuns++;
		CAI_Core* pCore = GetCore();
		for (int i = 0; i < CAI_Action::NUMDEVICES; i++)
			if (m_DeviceMask & (1 << i))
				pCore->m_lpDevices[i]->Use(true);
		if (m_Delay != -2)
			SetExpiry(m_Delay, 0);
	}
};

class AISelectionWorld : public AIWorld
{
public:
	std::vector<spCAI_Action> m_lspKeep;
	CAI_ActionHandler& H() { return m_spAI->m_Actions; }
	void SetUp() override
	{
		AIWorld::SetUp();
		CAI_Personality* p = m_spAI->m_spPersonality;
		for (fp32& w : p->m_lWeights)
			w = 1.0f;
		p->m_RandomSpread = 0.0f;
		m_spAI->m_iAITick = 1;
		SetTick(100);
	}
	void TearDown() override
	{
		m_lspKeep.clear();
		AIWorld::TearDown();
	}
	CScoredAction* Add(const char* _pName, int _Priority, int _Score, int _Mask)
	{
		CScoredAction* p = new CScoredAction(&H(), _pName, _Priority, _Score, _Mask);
		m_lspKeep.push_back(p);
		H().AddAction(p);
		return p;
	}
	// One AI tick: devices freed, the handler's choice, the clock moved on.
	void Tick()
	{
		RefreshDevices(m_spAI);
		H().OnTakeAction();
		m_spAI->m_iAITick++;
		SetTick(S()->m_GameTick + 1);
	}
};
} // namespace

TEST_F(AISelectionWorld, GroupsRunTheBestThenTheSecondaries)
{
	// No actions: a full choice (forced by an event) runs only the locks of 255.
	CScoredAction* pMax = new CScoredAction(&H(), "max", 255, 1, 0);
	CScoredAction* pLocked = new CScoredAction(&H(), "locked", 200, 1, 0);
	m_lspKeep.push_back(pMax);
	m_lspKeep.push_back(pLocked);
	pMax->m_ExpiryTick = pLocked->m_ExpiryTick = -1;
	H().m_LockedActions.Add(pMax);
	H().m_LockedActions.Add(pLocked);
	H().ReportEvent(1);
	Tick();
	EXPECT_EQ(pMax->m_nRuns, 1);
	EXPECT_EQ(pLocked->m_nRuns, 0);
	H().m_LockedActions.ReleaseFrom(0);
	CTestAction::ms_lEvents.clear();

	m_spAI->m_bDebugText = 1;
	Add("a", 200, 30, CAI_Action::DEVICE_LOOK);
	Add("b", 200, 50, CAI_Action::DEVICE_MOVE);
	Add("c", 200, 10, CAI_Action::DEVICE_SOUND);
	const std::vector<std::string> lLines = ConsoleOf([&] { Tick(); });
	EXPECT_EQ(CTestAction::ms_lEvents, (std::vector<std::string>{"b take", "a take", "c take"}));
	std::vector<std::string> lSays;
	for (const std::string& s : lLines)
		if (s.find(" says: ") != std::string::npos)
			lSays.push_back(s.substr(s.find(" says: ") + 7));
	EXPECT_EQ(lSays, (std::vector<std::string>{"SCAN text - 50", "(Secondary)SCAN text - 30", "(Secondary)SCAN text - 10"}));
	EXPECT_STREQ(H().GetDebugText().Str(), "Actions: SCAN text; SCAN text; SCAN text; ");
}

TEST_F(AISelectionWorld, ASecondaryNeedsFreeDevicesAndAScoreAboveZero)
{
	Add("a", 200, 30, CAI_Action::DEVICE_LOOK | CAI_Action::DEVICE_MOVE);
	Add("b", 200, 50, CAI_Action::DEVICE_MOVE);
	Add("c", 200, 10, CAI_Action::DEVICE_SOUND);
	Add("zero", 200, 0, CAI_Action::DEVICE_JUMP);
	Add("neg", 80, -5, CAI_Action::DEVICE_STANCE);
	Tick();
	EXPECT_EQ(CTestAction::ms_lEvents, (std::vector<std::string>{"b take", "c take"}));
}

TEST_F(AISelectionWorld, AHigherChoiceReleasesALowerLock)
{
	CScoredAction* pLow = Add("low", 80, 20, CAI_Action::DEVICE_MOVE);
	Tick();
	ASSERT_EQ(H().m_LockedActions.GetCount(), 1);
	CTestAction::ms_lEvents.clear();
	Add("high", 200, 40, CAI_Action::DEVICE_MOVE);
	H().ReportEvent(5); // forces the choice; the low lock is above 40 and stays
	Tick();
	EXPECT_EQ(CTestAction::ms_lEvents, (std::vector<std::string>{"low stop", "high take"}));
	EXPECT_EQ(pLow->m_nRuns, 1);
}

TEST_F(AISelectionWorld, LocksRunAloneUntilTheTenthRefresh)
{
	CScoredAction* pA = Add("a", 200, 30, CAI_Action::DEVICE_LOOK);
	Add("b", 200, 20, CAI_Action::DEVICE_LOOK);
	Tick(); // refresh 1: the full choice locks a
	EXPECT_EQ(pA->m_nRuns, 1);
	CTestAction::ms_lEvents.clear();
	// Refreshes 2..9: only the lock runs; at 10 a free device asks again, and a is
	// taken already this tick so b, scoring lower, only runs when a's device is free.
	for (int i = 2; i <= 9; i++)
		Tick();
	EXPECT_EQ(pA->m_nRuns, 9);
	EXPECT_EQ(CTestAction::ms_lEvents, std::vector<std::string>(8, "a take"));
	CTestAction::ms_lEvents.clear();
	Tick(); // refresh 10, the sound device free: a full choice, the lock runs first
	EXPECT_EQ(CTestAction::ms_lEvents, std::vector<std::string>{"a take"});
}

TEST_F(AISelectionWorld, ExpiryAtNowRunsOnceMore)
{
	CScoredAction* pA = Add("a", 200, 30, CAI_Action::DEVICE_LOOK);
	Tick(); // tick 100: locked without expiry
	EXPECT_EQ(H().m_LockedActions.GetCount(), 1);
	pA->m_Delay = -2;
	pA->m_ExpiryTick = 101;
	Tick(); // tick 101 == expiry: runs
	EXPECT_EQ(pA->m_nRuns, 2);
	CTestAction::ms_lEvents.clear();
	H().m_lpActions.Clear(); // nothing to choose again
	Tick(); // tick 102: released
	EXPECT_EQ(H().m_LockedActions.GetCount(), 0);
	EXPECT_EQ(CTestAction::ms_lEvents, std::vector<std::string>{"a stop"});
}

TEST_F(AISelectionWorld, EventsAndObjectives)
{
	CScoredAction* pLow = Add("low", 30, 5, CAI_Action::DEVICE_LOOK);
	Tick();
	ASSERT_EQ(H().m_LockedActions.GetCount(), 1);
	H().ReportEvent(3);
	EXPECT_EQ(H().m_EventMask, 1u << 3);
	EXPECT_EQ(H().m_LockedActions.GetCount(), 0); // below 40: released
	Tick();
	EXPECT_EQ(pLow->m_nRuns, 2); // the full choice ran it again
	EXPECT_EQ(H().m_EventMask, 0u);

	// A pending CHARGE set at tick 100 with delay 10 is current at 111.
	SetTick(100);
	H().SetObjective(CAI_Objective(CAI_Action::OBJECTIVE_CHARGE, -1, S()), 10);
	EXPECT_EQ(H().GetObjective(), 0);
	SetTick(110);
	H().OnTakeAction();
	EXPECT_EQ(H().GetObjective(), 0);
	SetTick(111);
	H().OnTakeAction();
	EXPECT_EQ(H().GetObjective(), CAI_Action::OBJECTIVE_CHARGE);
	// Objectives filter: "low" serves none, so it is not valid under CHARGE.
	EXPECT_FALSE(pLow->IsValid());
	// No enemy: cleared at the next tick.
	SetTick(112);
	H().OnTakeAction();
	EXPECT_EQ(H().GetObjective(), 0);
}

TEST(AIActionHeap, EqualScoresPopInHeapOrder)
{
	// Pushes of scores (by name): a5 b5 c7 d5 e7. Worked by hand on the one-based heap:
	// after the pushes [c7 e7 a5 d5 b5]; popping c moves b to the root and down past e
	// ([e b a d]); popping e moves d to the root, where it stays (no child strictly
	// higher), so d comes next, then a (moved up from the end), then b.
	CAI_EstimatedAction lPairs[5];
	const int lScores[] = {5, 5, 7, 5, 7};
	CAI_ActionHeap Heap;
	Heap.Create(5);
	for (int i = 0; i < 5; i++)
	{
		lPairs[i].m_Score = lScores[i];
		EXPECT_TRUE(Heap.Push(&lPairs[i]));
	}
	CAI_EstimatedAction Extra;
	EXPECT_FALSE(Heap.Push(&Extra)); // full
	std::vector<int> lOrder;
	while (CAI_EstimatedAction* p = Heap.Pop())
		lOrder.push_back(int(p - lPairs));
	EXPECT_EQ(lOrder, (std::vector<int>{2, 4, 3, 0, 1}));
	EXPECT_EQ(Heap.Pop(), nullptr);
}

namespace
{
// An action whose estimate files another action the first time it is asked.
class CGrowingAction : public CScoredAction
{
public:
	spCAI_Action m_spNew;
	CGrowingAction(CAI_ActionHandler* _pHandler) : CScoredAction(_pHandler, "grow", 200, 10, CAI_Action::DEVICE_LOOK) {}
	void GetEstimate(CAI_ActionEstimate& _Estimate) override
	{
		if (!m_spNew)
		{
			m_spNew = new CScoredAction(m_pHandler, "new", 250, 10, CAI_Action::DEVICE_SOUND);
			m_pHandler->AddAction(m_spNew);
		}
		CScoredAction::GetEstimate(_Estimate);
	}
};

// An action of a type of its own that counts its precaching.
int g_nPrecached = 0;
class CPrecacheAction : public CTestAction
{
public:
	CPrecacheAction(CAI_ActionHandler* _pHandler, int _Priority) : CTestAction(_pHandler, CAI_Action::ROAM, _Priority) {}
	void OnPrecache() override { g_nPrecached++; }
};
spCAI_Action CreatePrecacheAction(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new CPrecacheAction(_pHandler, _Priority);
}
} // namespace

TEST_F(AISelectionWorld, AnActionAddedDuringTheWalkEndsTheSelection)
{
	CGrowingAction* pGrow = new CGrowingAction(&H());
	m_lspKeep.push_back(pGrow);
	H().AddAction(pGrow);
	CScoredAction* pLater = Add("later", 80, 10, CAI_Action::DEVICE_MOVE);
	Tick();
	// The group of the walk's first action ran; the walk ended before the next one,
	// indexed by the old count.
	EXPECT_EQ(pGrow->m_nRuns, 1);
	EXPECT_EQ(pLater->m_nRuns, 0);
	EXPECT_EQ(H().m_lpActions.Len(), 3);
	// The next tick chooses among all three.
	H().ReportEvent(1);
	Tick();
	EXPECT_EQ(pLater->m_nRuns, 1);
}

TEST_F(AISelectionWorld, SpawnPrecachesEachActionOnce)
{
	CAI_ActionRegistrar Register(CAI_Action::ROAM, &CreatePrecacheAction);
	g_nPrecached = 0;
	m_spAI->OnEvalKey(Key("*AI_ACTIONS\n{\n*ROAM\n*ROAM\n{\n*PRIO \"COMBAT\"\n}\n}\n"));
	m_spAI->OnSpawnWorld();
	EXPECT_EQ(g_nPrecached, 2);
	ASSERT_EQ(H().m_lpActions.Len(), 2);
	EXPECT_EQ(H().m_lpActions[0]->GetPriority(), 200);
	// Marked spawned: the first refresh does not spawn again.
	EXPECT_EQ(m_spAI->m_bSpawned, 1);
}
