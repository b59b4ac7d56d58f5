// The handler's shared questions (target, movement probe, reachability, free
// positions) and the small actions (noise, stance, idle, follow, hold), on the flat
// navigation grid of the path tests with agents entered through the knowledge base.
#include "AIPathSupport.h"

#include "WObj_AI/AI_Action_Follow.h"
#include "WObj_AI/AI_Action_Idle.h"
#include "WObj_AI/AI_KnowledgeBase.h"

#include <cmath>

using namespace NAITest;

namespace
{
class AIQueryWorld : public AIPathWorld
{
public:
	std::vector<spCAI_Action> m_lspKeep;
	CAI_ActionHandler& H() { return m_spAI->m_Actions; }
	void SetUp() override
	{
		AIPathWorld::SetUp();
		SetTick(100);
	}
	void TearDown() override
	{
		m_lspKeep.clear();
		AIPathWorld::TearDown();
	}
	// A character at _Pos known to the AI with the relation and awareness, its
	// suspected position where it stands with the uncertainty.
	CAI_AgentInfo* Known(const CVec3Dfp32& _Pos, int _Relation, int _Awareness, fp32 _Uncertainty = 0.0f,
		CTestAIChar** _ppChar = nullptr)
	{
		CTestAIChar* pChar = NewChar();
		pChar->Place(_Pos, 0.0f);
		CAI_AgentInfo* pInfo = m_spAI->m_KB.AddAgent(pChar->m_iObject, 0, _Awareness, 0, _Relation);
		EXPECT_TRUE(pInfo);
		pInfo->m_Relation = int8(_Relation);
		pInfo->m_SuspectedPos = _Pos;
		pInfo->m_Uncertainty = _Uncertainty;
		if (_ppChar)
			*_ppChar = pChar;
		return pInfo;
	}
	template <class T>
	T* Make()
	{
		T* p = new T(&H(), CAI_Action::GetDefaultPriority(T(nullptr, 0).GetType()));
		m_lspKeep.push_back(p);
		return p;
	}
};
} // namespace

TEST_F(AIQueryWorld, TargetIsTheSurestThenTheNearerThenTheFirst)
{
	m_pChar->Place(At(10, 20), 0.0f);
	const int iFar = Known(At(30, 20), 7, 3)->m_iObject;
	const int iNear = Known(At(20, 20), 7, 3)->m_iObject;
	Known(At(12, 20), 7, 3, 50.0f); // nearest but less sure
	Known(At(11, 20), 4, 3);        // hostile only
	CAI_AgentInfo* pTarget = H().FindTarget(false);
	ASSERT_TRUE(pTarget);
	EXPECT_EQ(pTarget->m_iObject, iNear);
	EXPECT_EQ(H().FindTarget(false), nullptr); // searched this tick already
	EXPECT_EQ(H().GetTarget(false)->m_iObject, iNear);
	(void)iFar;

	// Equal distances: the one listed first.
	AIQueryWorld::TearDown();
	AIQueryWorld::SetUp();
	m_pChar->Place(At(10, 20), 0.0f);
	const int iFirst = Known(At(20, 20), 7, 3)->m_iObject;
	Known(At(0, 20), 7, 3);
	ASSERT_TRUE(H().FindTarget(true));
	EXPECT_EQ(H().m_iTarget, iFirst);
	// The hostile search takes relations above 3.
	const int iHostile = Known(At(12, 20), 5, 3)->m_iObject;
	H().ReportEvent(CAI_ActionHandler::EVENT_SPOT_HOSTILE);
	EXPECT_EQ(H().FindHostile(false)->m_iObject, iHostile);
}

TEST_F(AIQueryWorld, MoveRoomIsProbedOncePerDirectionUntilSomeoneMoves)
{
	m_pChar->Place(At(10, 20), 0.0f);
	CTestAIChar* pTargetChar = nullptr;
	CAI_AgentInfo* pTarget = Known(At(10, 20) + CVec3Dfp32(20.0f, 0.0f, 0.0f), 7, 3, 0.0f, &pTargetChar);
	EXPECT_TRUE(H().CheckMoveRoom(pTarget, -1, 0.0f));
	EXPECT_FALSE(H().CheckMoveRoom(nullptr, 0, 10.0f));
	EXPECT_TRUE(H().CheckMoveRoom(pTarget, 0, 64.0f));
	EXPECT_FLOAT_EQ(H().m_lProbeFree[0], 20.0f); // only up to the target

	// Direction 2 is +x when the target stands at -y; the wall at x cells 63..64 is
	// three cells away.
	m_pChar->Place(At(60, 70), 0.0f);
	pTargetChar->Place(At(60, 60), 0.0f);
	EXPECT_FALSE(H().CheckMoveRoom(pTarget, 2, 64.0f));
	EXPECT_TRUE(H().m_lbProbeBlocked[2]);
	EXPECT_LT(H().m_lProbeFree[2], 40.0f);
	const int nWalks = m_spNav->m_nGroundWalks;
	const int nQueries = H().m_nProbeQueries;
	EXPECT_FALSE(H().CheckMoveRoom(pTarget, 2, 64.0f));
	EXPECT_EQ(m_spNav->m_nGroundWalks, nWalks);
	EXPECT_EQ(H().m_nProbeQueries, nQueries);
	EXPECT_TRUE(H().CheckMoveRoom(pTarget, 3, 64.0f)); // -x is open
	// The target moves: asked again.
	pTargetChar->Place(At(60, 61), 0.0f);
	EXPECT_FALSE(H().CheckMoveRoom(pTarget, 2, 64.0f));
	EXPECT_EQ(H().m_nProbeQueries, nQueries + 2);
}

TEST_F(AIQueryWorld, ReachabilityIsCachedAndFreePositionsNeedRoom)
{
	m_pChar->Place(At(10, 20), 0.0f);
	CTestAIChar* pFar = nullptr;
	CAI_AgentInfo* pA = Known(At(60, 70), 7, 3, 0.0f, &pFar);
	CAI_AgentInfo* pB = Known(At(12, 20), 7, 3);
	const bool bFirst = H().CanReachTarget(pA);
	const int nQueries = H().m_nProbeQueries;
	SetTick(119);
	EXPECT_EQ(H().CanReachTarget(pA), bFirst);
	EXPECT_TRUE(H().CanReachTarget(pB)); // another target inside the window
	EXPECT_EQ(H().m_nProbeQueries, nQueries);
	SetTick(120);
	H().CanReachTarget(pB);
	EXPECT_EQ(H().m_iReachTarget, pB->m_iObject);

	for (fp32 d : {0.0f, 20.0f, 48.0f})
	{
		const CVec3Dfp32 p = H().FindFreePosition(d, 0.25f);
		EXPECT_TRUE(IsNoPos(p)) << d;
	}
	const CVec3Dfp32 Free = H().FindFreePosition(96.0f, 0.0f);
	EXPECT_FALSE(IsNoPos(Free));
}

TEST_F(AIQueryWorld, NoiseStanceAndIdle)
{
	// Idle noise: not while something above 80 is locked.
	auto* pNoise = Make<CAI_Action_MakeIdleNoise>();
	pNoise->SetParameter(CAI_Action_MakeIdleNoise::PARAM_MININTERVAL, CStr("2.5"));
	EXPECT_EQ(pNoise->m_MinInterval, 50);
	EXPECT_TRUE(pNoise->IsValid());
	auto* pLock = new CTestAction(&H(), CAI_Action::SCAN, 81);
	m_lspKeep.push_back(pLock);
	H().m_LockedActions.Add(pLock);
	EXPECT_FALSE(pNoise->IsValid());
	CAI_ActionEstimate Est;
	pNoise->GetEstimate(Est);
	EXPECT_FALSE(Est.IsValid());
	EXPECT_EQ(Est.GetMax(), 0);
	H().m_LockedActions.ReleaseFrom(0);

	// Event noise: SPOT for events 0 and 4, nothing once surprised (6).
	auto* pEvent = Make<CAI_Action_MakeEventNoise>();
	pEvent->m_pHandler = &H();
	EXPECT_FALSE(pEvent->IsValid());
	H().m_EventMask = (1u << 0) | (1u << 4) | (1u << 6);
	pEvent->OnTakeAction();
	EXPECT_FALSE(m_spAI->m_DeviceSound.m_lbPlayedOnce[2]);
	H().m_EventMask = (1u << 0) | (1u << 4);
	EXPECT_TRUE(pEvent->IsValid());
	pEvent->GetEstimate(Est);
	EXPECT_TRUE(Est.IsValid());
	EXPECT_EQ(Est.Get(6), 100);
	pEvent->OnTakeAction();
	EXPECT_TRUE(m_spAI->m_DeviceSound.m_lbPlayedOnce[2]);
	EXPECT_FALSE(m_spAI->m_DeviceSound.m_lbPlayedOnce[1]);
	H().m_EventMask = 0;

	// A stance is never chosen, whatever it holds.
	auto* pStance = Make<CAI_Action_TakeStance>();
	pStance->SetParameter(CAI_Action_TakeStance::PARAM_STANCE, CStr("hostile"));
	EXPECT_EQ(pStance->m_Stance, 14);
	pStance->SetParameter(CAI_Action_TakeStance::PARAM_RANGE, CStr("10"));
	EXPECT_EQ(pStance->m_SqrRange, 100.0f);
	H().AddAction(pStance);
	H().ReportEvent(1);
	RefreshDevices(m_spAI);
	H().OnTakeAction();
	EXPECT_EQ(H().m_LockedActions.GetCount(), 0);

	// Idle: locked 20..100 ticks.
	auto* pIdle = Make<CAI_Action_Idle>();
	pIdle->OnTakeAction();
	EXPECT_GE(pIdle->m_ExpiryTick, 120);
	EXPECT_LE(pIdle->m_ExpiryTick, 200);
}

// A stance action that counts as valid, to read the estimate it would give.
class CValidStance : public CAI_Action_TakeStance
{
public:
	using CAI_Action_TakeStance::CAI_Action_TakeStance;
	bool IsValid() override { return true; }
};

TEST_F(AIQueryWorld, StanceTakenAndDetectNoise)
{
	// The stances 0, 1 and 14 go to the stance device (the plain one ignores them) and
	// end the action; crouch (-1) holds the device for 40..200 ticks; any other value
	// does nothing.
	struct
	{
		const char* m_pName;
		int m_Stance;
		int m_DeviceStance; // what the device holds afterwards
		bool m_bDeviceUsed;
		int m_MinExpiry, m_MaxExpiry;
	} lCases[] = {
		{"DEFAULT", 0, 0, false, 0, 0},
		{"WARY", 1, 0, false, 0, 0},
		{"HOSTILE", 14, 0, false, 0, 0},
		{"CROUCH", -1, -1, true, 140, 300},
		{nullptr, 5, 0, false, 7, 7},
	};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_Stance);
		RefreshDevices(m_spAI);
		m_spAI->m_DeviceStance.m_Stance = 0;
		auto* p = Make<CAI_Action_TakeStance>();
		if (c.m_pName)
			p->SetParameter(CAI_Action_TakeStance::PARAM_STANCE, CStr(c.m_pName));
		else
			p->SetParameter(CAI_Action_TakeStance::PARAM_STANCE, c.m_Stance);
		EXPECT_EQ(p->m_Stance, c.m_Stance);
		p->m_ExpiryTick = 7;
		p->OnTakeAction();
		EXPECT_EQ(m_spAI->m_DeviceStance.m_Stance, c.m_DeviceStance);
		EXPECT_EQ(m_spAI->m_DeviceStance.IsAvailable(), !c.m_bDeviceUsed);
		EXPECT_EQ(m_spAI->m_DeviceStance.m_bHold, 0);
		EXPECT_GE(p->m_ExpiryTick, c.m_MinExpiry);
		EXPECT_LE(p->m_ExpiryTick, c.m_MaxExpiry);
		EXPECT_FALSE(p->IsValid());

		// The estimate it would give were it valid: wary and hostile lean forward.
		CValidStance Valid(&H(), 80);
		Valid.SetParameter(CAI_Action_TakeStance::PARAM_STANCE, c.m_Stance);
		CAI_ActionEstimate Est;
		Valid.GetEstimate(Est);
		const bool bLeaning = (c.m_Stance == 1 || c.m_Stance == 14);
		EXPECT_EQ(Est.Get(0), bLeaning ? 5 : 0);
		EXPECT_EQ(Est.Get(1), bLeaning ? -5 : 0);
		EXPECT_EQ(Est.Get(6), 50);
	}

	// A real value for no parameter of the stance or the idle noise changes nothing.
	auto* pStance = Make<CAI_Action_TakeStance>();
	pStance->SetParameter(CAI_Action_TakeStance::PARAM_STANCE + 7, 3.0f);
	EXPECT_EQ(pStance->m_SqrRange, FLT_MAX);
	auto* pNoise = Make<CAI_Action_MakeIdleNoise>();
	pNoise->SetParameter(CAI_Action_MakeIdleNoise::PARAM_MAXINTERVAL + 1, 3.0f);
	EXPECT_EQ(pNoise->m_MinInterval, 100);
	EXPECT_EQ(pNoise->m_MaxInterval, 1000);
	// Intervals stay within 16 bits; a value that is no number gives 0.
	pNoise->SetParameter(CAI_Action_MakeIdleNoise::PARAM_MAXINTERVAL, 5000.0f);
	EXPECT_EQ(pNoise->m_MaxInterval, 32767);
	pNoise->SetParameter(CAI_Action_MakeIdleNoise::PARAM_MININTERVAL, -5000.0f);
	EXPECT_EQ(pNoise->m_MinInterval, -32768);
	pNoise->SetParameter(CAI_Action_MakeIdleNoise::PARAM_MININTERVAL, std::nanf(""));
	EXPECT_EQ(pNoise->m_MinInterval, 0);

	// Event 7 alone makes it valid but plays nothing; event 4 alone plays the detect
	// sound, not the spot sound.
	auto* pEvent = Make<CAI_Action_MakeEventNoise>();
	H().m_EventMask = 1u << 7;
	EXPECT_TRUE(pEvent->IsValid());
	pEvent->OnTakeAction();
	EXPECT_FALSE(m_spAI->m_DeviceSound.m_lbPlayedOnce[1]);
	EXPECT_FALSE(m_spAI->m_DeviceSound.m_lbPlayedOnce[2]);
	H().m_EventMask = 1u << 4;
	EXPECT_TRUE(pEvent->IsValid());
	pEvent->OnTakeAction();
	EXPECT_TRUE(m_spAI->m_DeviceSound.m_lbPlayedOnce[1]);
	EXPECT_FALSE(m_spAI->m_DeviceSound.m_lbPlayedOnce[2]);
	H().m_EventMask = 0;
}

TEST_F(AIQueryWorld, FollowWantsAnEligibleLeaderInRange)
{
	m_pChar->Place(At(10, 20), 0.0f);
	CTestAIChar* pLeader = nullptr;
	Known(At(10, 20) + CVec3Dfp32(400.0f, 0.0f, 0.0f), 1, 3, 0.0f, &pLeader);
	CAI_Core LeaderAI;
	LeaderAI.Init(pLeader, S());
	pLeader->m_pOwnAI = &LeaderAI;

	auto* pFollow = Make<CAI_Action_Follow>();
	pFollow->SetParameter(CAI_Action_Follow::PARAM_RANGE, CStr("300"));
	EXPECT_FALSE(pFollow->IsValid());
	// At 200 units, after the 20 ticks of the search.
	pLeader->Place(At(10, 20) + CVec3Dfp32(200.0f, 0.0f, 0.0f), 0.0f);
	SetTick(110);
	EXPECT_FALSE(pFollow->IsValid());
	SetTick(120);
	EXPECT_TRUE(pFollow->IsValid());
	EXPECT_EQ(H().m_iLeader, pLeader->m_iObject);
	CAI_ActionEstimate Est;
	pFollow->GetEstimate(Est);
	EXPECT_EQ(Est.Get(3), 70);
	EXPECT_EQ(Est.Get(1), 10); // within 400
	pFollow->OnTakeAction();
	EXPECT_FALSE(IsNoPos(pFollow->m_FollowPos));
	pFollow->OnStop();
	EXPECT_TRUE(IsNoPos(pFollow->m_FollowPos));
	pLeader->m_pOwnAI = nullptr;
}

TEST_F(AIQueryWorld, HoldPositions)
{
	m_pChar->Place(At(10, 20), 0.0f);
	auto* pNoPos = Make<CAI_Action_Hold>();
	pNoPos->SetParameter(CAI_Action_Hold::PARAM_FLAGS, CStr("NoPos"));
	pNoPos->OnTakeAction();
	EXPECT_EQ(pNoPos->m_ExpiryTick, 201);
	SetTick(150);
	pNoPos->OnTakeAction(); // not expired: kept
	EXPECT_EQ(pNoPos->m_ExpiryTick, 201);
	SetTick(202);
	pNoPos->OnTakeAction();
	EXPECT_EQ(pNoPos->m_ExpiryTick, 303);
	EXPECT_TRUE(IsNoPos(pNoPos->m_HoldPos));

	SetTick(100);
	auto* pObject = Make<CAI_Action_Hold>();
	pObject->SetParameter(CAI_Action_Hold::PARAM_POSOBJECT, CStr("nobody"));
	EXPECT_TRUE(IsNoPos(pObject->m_HoldPos));
	pObject->OnTakeAction();
	EXPECT_TRUE(pObject->m_bResolved);
	EXPECT_FALSE(IsNoPos(pObject->m_HoldPos));
	EXPECT_LT(m_spAI->SqrDistanceToPos(pObject->m_HoldPos), 16.0f * 16.0f);
	CAI_ActionEstimate Est;
	RefreshDevices(m_spAI);
	pObject->GetEstimate(Est);
	EXPECT_EQ(Est.Get(4), 75);

	// A position far away: the estimate of getting there.
	auto* pFar = Make<CAI_Action_Hold>();
	pFar->SetParameter(CAI_Action_Hold::PARAM_POS, CStr("400,160,8"));
	pFar->GetEstimate(Est);
	EXPECT_EQ(Est.Get(3), 20);
	EXPECT_EQ(Est.Get(4), 20);
}

namespace
{
// A graph finder that answers every cell with a node count but an empty node list.
class CEmptyListFinder : public CWorld_Navgraph_Pathfinder_AStar
{
public:
	int m_nAsked = 0;
	int GetNodesInRange(const TVector3Int16&, TThinArray<int16>& _liNodes) override
	{
		m_nAsked++;
		_liNodes.SetLen(0);
		return 1;
	}
};
} // namespace

TEST_F(AIQueryWorld, AnEmptyNodeListCountsAsNoNode)
{
	m_pChar->Place(At(10, 20), 0.0f);
	MakeGraph({TVector3Int16(10, 20, 1)}, {});
	TPtr<CEmptyListFinder> spFinder = new CEmptyListFinder;
	spFinder->Create(m_spGraph, 2, 64);
	S()->m_pPathFinder = spFinder;
	Rebind();
	ASSERT_EQ(PF().GetGraphPathfinder(), spFinder.Get());
	CVec3Dfp32 Free;
	EXPECT_EQ(NTestSupport::FunctionOf([&] { Free = H().FindFreePosition(96.0f, 0.0f); }), "");
	EXPECT_GT(spFinder->m_nAsked, 0);
	EXPECT_FALSE(IsNoPos(Free)); // the grid test found one
	S()->m_pPathFinder = nullptr;
	Rebind();
}

TEST_F(AIQueryWorld, ObjectivesEnd)
{
	CTestAIChar* pEnemyChar = nullptr;
	CAI_AgentInfo* pEnemy = Known(At(20, 20), 7, 3, 0.0f, &pEnemyChar);
	const int iOwn = m_pChar->m_iObject;
	const CAI_Objective Charge(CAI_Action::OBJECTIVE_CHARGE, -1, S());
	const CAI_Objective Flank(CAI_Action::OBJECTIVE_FLANK, -1, S());
	EXPECT_EQ(Charge.m_ExpiryTick, -1);
	EXPECT_EQ(CAI_Objective(CAI_Action::OBJECTIVE_CHARGE, 5, S()).m_ExpiryTick, 105);
	EXPECT_EQ(CAI_Objective(CAI_Action::OBJECTIVE_CHARGE, 5, nullptr).m_ExpiryTick, -1);

	EXPECT_FALSE(Charge.IsDone(iOwn, nullptr, nullptr));
	EXPECT_FALSE(CAI_Objective().IsDone(iOwn, S(), nullptr));
	EXPECT_FALSE(CAI_Objective(CAI_Action::OBJECTIVE_PASSIVE, 0, S()).IsDone(iOwn, S(), pEnemy));
	SetTick(101);
	EXPECT_FALSE(CAI_Objective(CAI_Action::OBJECTIVE_PASSIVE, 0, S()).IsDone(iOwn, S(), pEnemy));
	CAI_Objective Expired(CAI_Action::OBJECTIVE_PASSIVE, 0, S());
	SetTick(102);
	EXPECT_TRUE(Expired.IsDone(iOwn, S(), pEnemy));
	EXPECT_TRUE(Charge.IsDone(iOwn, S(), nullptr));
	EXPECT_FALSE(Charge.IsDone(iOwn, S(), pEnemy));
	EXPECT_TRUE(Flank.IsDone(iOwn, S(), nullptr));
	EXPECT_FALSE(Flank.IsDone(iOwn, S(), pEnemy)); // the enemy has no AI

	// FLANK ends while no attacker other than this one holds the initiative.
	CAI_Core EnemyAI;
	EnemyAI.Init(pEnemyChar, S());
	pEnemyChar->m_pOwnAI = &EnemyAI;
	EnemyAI.m_iInitiativeHolder = 0;
	EXPECT_TRUE(Flank.IsDone(iOwn, S(), pEnemy));
	EnemyAI.m_iInitiativeHolder = iOwn;
	EXPECT_TRUE(Flank.IsDone(iOwn, S(), pEnemy));
	EnemyAI.m_iInitiativeHolder = iOwn + 50;
	EXPECT_FALSE(Flank.IsDone(iOwn, S(), pEnemy));
	pEnemyChar->m_pOwnAI = nullptr;
}
