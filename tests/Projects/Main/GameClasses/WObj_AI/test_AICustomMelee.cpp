// The composed melee pieces, continued: the advance's walk to a standable place at its
// target and its stop, the custom attack's interval, facing, rear, sight and random
// tests, its aim and delayed push, the numbers each piece takes as integers, and the
// estimate-only move's angle limit.
#include "AIActionsSupport.h"

#include "WObj_AI/AI_Action_CustomMelee.h"

#include "MMisc.h"

using namespace NAITest;

namespace
{
class AICustomMelee : public AIActionsWorld
{
public:
	CActionTestChar* m_pTargetChar = nullptr;
	CAI_AgentInfo* m_pTarget = nullptr;

	// An enemy the AI spots at _Offset from it; the AI faces +x.
	void AddTarget(const CVec3Dfp32& _Offset)
	{
		m_pTarget = Known(Own() + _Offset, 7, 3, 0.0f, &m_pTargetChar);
	}
	void MoveTarget(const CVec3Dfp32& _Offset)
	{
		MoveChar(m_pTargetChar, Own() + _Offset);
		m_pTarget->m_SuspectedPos = Own() + _Offset;
		m_pTarget->m_Evaluated &= uint16(~((1 << CAI_AgentInfo::NUMQUESTIONS) - 1));
	}
	void Tick(int _Tick)
	{
		SetTick(_Tick);
		RefreshDevices(m_spAI);
	}
};
} // namespace

TEST_F(AICustomMelee, TheAdvanceWalksToAStandablePlaceAtItsTarget)
{
	AddTarget(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	auto* p = Make<CAI_Action_CustomMeleeAdvance>();
	EXPECT_EQ(p->GetDeviceMask(), CAI_Action::DEVICE_LOOK | CAI_Action::DEVICE_MOVE);
	p->OnStart();
	p->OnTakeAction();
	// The target stands on the floor of its cell: its standable place is the cell's.
	const CVec3Dfp32 First = p->m_AdvancePos;
	ASSERT_FALSE(IsNoPos(First));
	EXPECT_LT(First.DistanceSqr(Own() + CVec3Dfp32(200.0f, 0.0f, 0.0f)), 16.0f * 16.0f);
	EXPECT_EQ(m_spAI->m_Destination, First);
	EXPECT_GE(p->m_ExpiryTick, 105);
	// A target that moves 24 units keeps the place; one that moves 40 gives a new one.
	Tick(101);
	MoveTarget(CVec3Dfp32(200.0f, 24.0f, 0.0f));
	p->OnTakeAction();
	EXPECT_EQ(p->m_AdvancePos, First);
	Tick(102);
	MoveTarget(CVec3Dfp32(200.0f, 64.0f, 0.0f));
	p->OnTakeAction();
	EXPECT_GT(p->m_AdvancePos.y, First.y + 32.0f);
	EXPECT_EQ(m_spAI->m_Destination, p->m_AdvancePos);

	// Stopped: the place and the core's destination are forgotten, the search restarts.
	m_spAI->m_iPathState = 2;
	Tick(103);
	p->OnStop();
	EXPECT_TRUE(IsNoPos(p->m_AdvancePos));
	EXPECT_TRUE(IsNoPos(m_spAI->m_Destination));
	EXPECT_EQ(m_spAI->m_iPathState, CAI_Core::PATHSTATE_RESET);
	EXPECT_EQ(p->m_StopTick, 103);

	// A target right beside a wall, where the body has no room to stand: the standable
	// cell next to it.
	Tick(104);
	p->OnStop();
	MoveTarget(At(62, 70) - Own());
	p->OnTakeAction();
	EXPECT_LT(p->m_AdvancePos.DistanceSqr(At(61, 70)), 1.0f);
	EXPECT_EQ(m_spAI->m_Destination, p->m_AdvancePos);

	// A target off the navigation has no standable place: the AI heads straight at it.
	p->OnStop();
	Tick(104);
	MoveTarget(CVec3Dfp32(-5000.0f, 0.0f, 0.0f));
	p->OnTakeAction();
	EXPECT_TRUE(IsNoPos(p->m_AdvancePos));
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_LT(m_spAI->m_DeviceMove.m_Move.x, 0.0f);
}

TEST_F(AICustomMelee, WithoutATargetThePiecesEndAtOnce)
{
	auto* pWait = Make<CAI_Action_CustomMeleeWait>();
	auto* pAdvance = Make<CAI_Action_CustomMeleeAdvance>();
	auto* pAttack = Make<CAI_Action_CustomAttack>({{"FLAGS", "STATIONARY"}});
	for (CAI_Action* p : {static_cast<CAI_Action*>(pWait), static_cast<CAI_Action*>(pAdvance),
			 static_cast<CAI_Action*>(pAttack)})
	{
		p->m_ExpiryTick = 500;
		EXPECT_FALSE(p->IsValid());
		p->OnTakeAction();
		EXPECT_EQ(p->m_ExpiryTick, 0) << p->GetType();
	}
	// The stationary attack still stands the AI before it finds no target.
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_TRUE(m_spAI->m_DeviceMelee.IsAvailable());
}

TEST_F(AICustomMelee, AttackIntervalFacingRearAndSight)
{
	AddTarget(CVec3Dfp32(60.0f, 0.0f, 0.0f));
	// INTERVAL 1 second: after a stop at tick 100 valid again from tick 120.
	auto* pInterval = Make<CAI_Action_CustomAttack>({{"INTERVAL", "1"}});
	EXPECT_EQ(pInterval->m_Interval, 20);
	EXPECT_TRUE(pInterval->IsValid()); // never stopped
	pInterval->OnStop();
	for (const std::pair<int, bool>& c : {std::make_pair(100, false), std::make_pair(119, false),
			 std::make_pair(120, true), std::make_pair(150, true)})
	{
		SetTick(c.first);
		EXPECT_EQ(pInterval->IsValid(), c.second) << c.first;
	}

	// ANGLE 45: the target must lie within 45 degrees of the facing; with REAR within 45
	// degrees of the back.
	auto* pAhead = Make<CAI_Action_CustomAttack>({{"ANGLE", "45"}});
	auto* pRear = Make<CAI_Action_CustomAttack>({{"ANGLE", "45"}, {"FLAGS", "REAR"}});
	const struct
	{
		CVec3Dfp32 m_Offset;
		bool m_bAhead, m_bRear;
	} lCases[] = {
		{CVec3Dfp32(60.0f, 0.0f, 0.0f), true, false},
		{CVec3Dfp32(60.0f, 50.0f, 0.0f), true, false},  // 40 degrees off
		{CVec3Dfp32(60.0f, 70.0f, 0.0f), false, false}, // 49 degrees off
		{CVec3Dfp32(0.0f, 60.0f, 0.0f), false, false},
		{CVec3Dfp32(-60.0f, 50.0f, 0.0f), false, true},
		{CVec3Dfp32(-60.0f, 0.0f, 0.0f), false, true},
	};
	for (const auto& c : lCases)
	{
		MoveTarget(c.m_Offset);
		EXPECT_EQ(pAhead->IsValid(), c.m_bAhead) << c.m_Offset.x << " " << c.m_Offset.y;
		EXPECT_EQ(pRear->IsValid(), c.m_bRear) << c.m_Offset.x << " " << c.m_Offset.y;
	}

	// LOS: a wall of the world between them makes it invalid.
	auto* pSight = Make<CAI_Action_CustomAttack>({{"FLAGS", "LOS"}});
	MoveTarget(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	EXPECT_TRUE(pSight->IsValid());
	CTestBlocker Wall;
	Wall.m_Min = Own() + CVec3Dfp32(48.0f, -100.0f, -20.0f);
	Wall.m_Max = Own() + CVec3Dfp32(52.0f, 100.0f, 200.0f);
	S()->m_lBlockers.push_back(Wall);
	m_pTarget->m_Evaluated &= uint16(~((1 << CAI_AgentInfo::NUMQUESTIONS) - 1));
	EXPECT_FALSE(pSight->IsValid());
	// The plain attack does not mind.
	EXPECT_TRUE(Make<CAI_Action_CustomAttack>()->IsValid());
}

TEST_F(AICustomMelee, ARandomEstimateScalesBothValuesByOneDraw)
{
	AddTarget(CVec3Dfp32(60.0f, 0.0f, 0.0f));
	auto* p = Make<CAI_Action_CustomAttack>({{"OFFENSIVE", "80"}, {"DEFENSIVE", "-40"}, {"FLAGS", "RANDOMEST"}});
	int Lowest = 100, Highest = -100;
	for (uint32 Seed = 7; Seed <= 60u * 104729u; Seed += 104729u)
	{
		MRTC_SRand(Seed);
		const fp32 u = fp32(MRTC_Rand()) / 32767.0f;
		MRTC_SRand(Seed);
		CAI_ActionEstimate e;
		p->GetEstimate(e);
		ASSERT_TRUE(e.IsValid());
		const int v0 = e.Get(0), v1 = e.Get(1);
		// Both values by the same factor: |v1| is half of v0 within rounding.
		EXPECT_NEAR(fp32(v0), 80.0f * u, 1.0f) << Seed;
		EXPECT_NEAR(fp32(v1), -40.0f * u, 1.0f) << Seed;
		EXPECT_LE(v1, 0);
		Lowest = std::min(Lowest, v0);
		Highest = std::max(Highest, v0);
		for (int i = 2; i < 7; i++)
			EXPECT_EQ(e.Get(i), 0);
	}
	EXPECT_LT(Lowest, 20);
	EXPECT_GT(Highest, 60);
}

TEST_F(AICustomMelee, AutoAimAndADelayedPush)
{
	AddTarget(CVec3Dfp32(40.0f, 30.0f, 0.0f));
	// AUTOAIM turns the AI toward the target; without it the turn device stays free.
	auto* pAim = Make<CAI_Action_CustomAttack>({{"AUTOAIM", "2"}});
	EXPECT_EQ(pAim->m_AutoAim, 1.0f); // clamped
	pAim->OnTakeAction();
	EXPECT_FALSE(m_spAI->m_DeviceTurn.IsAvailable());
	Tick(100);
	Make<CAI_Action_CustomAttack>()->OnTakeAction();
	EXPECT_TRUE(m_spAI->m_DeviceTurn.IsAvailable());

	// PUSHDELAY 0.5 seconds: the push comes 10 ticks into the run, and the action lasts
	// at least 11 ticks.
	auto* pPush = Make<CAI_Action_CustomAttack>({{"PUSHFORCE", "100"}, {"PUSHDELAY", "0.5"}});
	EXPECT_EQ(pPush->m_PushDelay, 10);
	Tick(200);
	pPush->OnStart();
	pPush->OnTakeAction();
	EXPECT_GE(pPush->m_ExpiryTick, 211);
	EXPECT_TRUE(m_pTargetChar->m_lTexts.empty());
	for (int t = 201; t <= 212; t++)
	{
		Tick(t);
		pPush->OnTakeAction();
		EXPECT_EQ(m_pTargetChar->m_lTexts.size(), (t >= 210) ? 1u : 0u) << t;
	}
	const CVec3Dfp32 v = S()->Object_GetVelocity(m_pTargetChar->m_iObject);
	EXPECT_NEAR(v.Length(), 100.0f, 1e-2f);
	EXPECT_NEAR(v.x / v.y, 40.0f / 30.0f, 1e-3f);
}

TEST_F(AICustomMelee, NumbersDeliveredAsIntegersAreTakenAsReals)
{
	AddTarget(CVec3Dfp32(60.0f, 0.0f, 0.0f));
	auto* pWait = Make<CAI_Action_CustomMeleeWait>();
	pWait->SetParameter(CAI_Action_CustomMeleeWait::PARAM_MAXRANGE, 300);
	pWait->SetParameter(CAI_Action_CustomMeleeWait::PARAM_MINRANGE, 100);
	pWait->SetParameter(CAI_Action_CustomMeleeWait::PARAM_ANGLE, 60);
	EXPECT_FLOAT_EQ(pWait->m_MaxRangeSqr, 90000.0f);
	EXPECT_FLOAT_EQ(pWait->m_MinRangeSqr, 10000.0f);
	EXPECT_NEAR(pWait->m_AngleCos, 0.5f, 1e-5f);
	EXPECT_FALSE(pWait->IsValid()); // 60 units: inside the minimum range
	MoveTarget(CVec3Dfp32(150.0f, 0.0f, 0.0f));
	EXPECT_TRUE(pWait->IsValid());

	auto* pAttack = Make<CAI_Action_CustomAttack>();
	pAttack->SetParameter(CAI_Action_CustomAttack::PARAM_MAXRANGE, 100);
	pAttack->SetParameter(CAI_Action_CustomAttack::PARAM_AUTOAIM, 1);
	pAttack->SetParameter(CAI_Action_CustomAttack::PARAM_PUSHDELAY, 2);
	EXPECT_FLOAT_EQ(pAttack->m_MaxRangeSqr, 10000.0f);
	EXPECT_EQ(pAttack->m_AutoAim, 1.0f);
	EXPECT_EQ(pAttack->m_PushDelay, 40);
	EXPECT_FALSE(pAttack->IsValid()); // 150 units: beyond the maximum range
	// Integer ids given as reals are taken as integers.
	pAttack->SetParameter(CAI_Action_CustomAttack::PARAM_OFFENSIVE, 70.0f);
	pAttack->SetParameter(CAI_Action_CustomAttack::PARAM_DEVICE, 3.0f);
	pAttack->SetParameter(CAI_Action_CustomAttack::PARAM_FLAGS, 16.0f);
	EXPECT_EQ(pAttack->m_Offensive, 70);
	EXPECT_EQ(pAttack->m_DeviceChoice, 3);
	EXPECT_EQ(pAttack->m_AttackFlags, 16);

	auto* pMove = Make<CAI_Action_CustomMeleeMove>();
	pMove->SetParameter(CAI_Action_CustomMeleeMove::PARAM_MAXRANGE, 300);
	pMove->SetParameter(CAI_Action_CustomMeleeMove::PARAM_FLANKPROB, 1);
	pMove->SetParameter(CAI_Action_CustomMeleeMove::PARAM_BEGINOPTRANGE, 50);
	EXPECT_FLOAT_EQ(pMove->m_MaxRangeSqr, 90000.0f);
	EXPECT_EQ(pMove->m_FlankProb, 1.0f);
	EXPECT_FLOAT_EQ(pMove->m_BeginOptRangeSqr, 2500.0f);
	// Without an AI core the text of a number is not taken.
	CAI_Action_CustomMeleeMove Loose(nullptr, 160);
	Loose.SetParameter(CAI_Action_CustomMeleeMove::PARAM_MAXRANGE, CStr("300"));
	EXPECT_EQ(Loose.m_MaxRangeSqr, 0.0f);
}

TEST_F(AICustomMelee, TheMoveWantsToTurnToAHostileOutsideItsAngle)
{
	// A hostile inside the begin of the optimal range rates half, unless it lies beyond
	// the angle limit: then fully.
	auto* p = Make<CAI_Action_CustomMeleeMove>(
		{{"MAXRANGE", "300"}, {"BEGINOPTRANGE", "100"}, {"ENDOPTRANGE", "200"}, {"ANGLE", "30"}});
	CActionTestChar* pHostile = nullptr;
	Known(Own() + CVec3Dfp32(50.0f, 0.0f, 0.0f), 4, 3, 0.0f, &pHostile);
	H().ReportEvent(CAI_ActionHandler::EVENT_SPOT_HOSTILE);
	CAI_ActionEstimate e;
	p->GetEstimate(e);
	EXPECT_EQ(e.Get(0), 50);
	MoveChar(pHostile, Own() + CVec3Dfp32(0.0f, 50.0f, 0.0f));
	H().m_NextReachTick = 0;
	p->GetEstimate(e);
	ASSERT_TRUE(e.IsValid());
	EXPECT_EQ(e.Get(0), 100);
	EXPECT_EQ(e.Get(5), 20);
	// Between the optimal range's ends and within the angle: only by the flank chance.
	MoveChar(pHostile, Own() + CVec3Dfp32(150.0f, 0.0f, 0.0f));
	H().m_NextReachTick = 0;
	p->GetEstimate(e);
	ASSERT_TRUE(e.IsValid());
	EXPECT_EQ(e.Get(0), 0); // flank probability 0
	EXPECT_EQ(e.Get(4), 0);
}
