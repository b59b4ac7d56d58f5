// Patrol, Lead and Hold on the real AI core, continued: the pace a patrol takes from
// the AI's idle speed, the path stopped by a threat alert, a fixed point lost and found
// again along the path, the stuck rule, a patrol's reset; a lead's fight, fixed point
// and stops; and Hold's returning, countdown, lost sub-behaviour, threat alert and late
// hold position.
#include "AIBehaviourSupport.h"

#include "WObj_AI/AI_Behaviour_Support.h"

using namespace NAIBehaviourTest;

namespace
{
class AIPatrolHold : public AIBehaviourWorld
{
public:
	// An idle speed at which a patrol walks (the run speed of 200 x 0.75 exceeds it):
	// look-ahead 32, the walk speed of 4.
	static constexpr fp32 SLOW = 100.0f;
	// One at which it runs: look-ahead 64, the run speed of 200.
	static constexpr fp32 FAST = 200.0f;
	// A friendly player character _Distance along +x.
	CBehaviourChar* Player(fp32 _Distance)
	{
		CBehaviourChar* p = Agent(Own() + CVec3Dfp32(_Distance, 0.0f, 0.0f));
		S()->m_liPlayerObjects.push_back(p->m_iObject);
		Know(p, CAI_AgentInfo::RELATION_FRIENDLY);
		return p;
	}
	// The patrol's point set as if already running: started, the point moving or fixed.
	template <class T>
	T* Running(T* _p, const CVec3Dfp32& _Target, bool _bFixed)
	{
		m_spAI->m_spBehaviour = _p;
		_p->m_bStarted = true;
		_p->m_bPointFixed = _bFixed;
		_p->m_Target = _Target;
		_p->m_bWaiting = false;
		return _p;
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Patrol
// ---------------------------------------------------------------------------------
TEST_F(AIPatrolHold, ThePaceOfAPatrolFollowsTheIdleSpeed)
{
	const struct
	{
		fp32 m_IdleSpeed;
		fp32 m_Speed;
		bool m_bFixedAt48; // a moving point 48 units off is fixed beyond the look-ahead
	} lCases[] = {{SLOW, 4.0f, true}, {FAST, 200.0f, false}};
	for (const auto& c : lCases)
	{
		m_pChar->Place(At(20, 20), 0.0f);
		m_spAI->m_fIdleSpeed = c.m_IdleSpeed;
		// A path point 160 units away is walked to as a fixed point at the pace's speed.
		CRecordingPath* pPath = NewPath(At(40, 20), "route");
		m_spAI->m_spBehaviour = new CAI_Behaviour_Patrol(m_spAI, pPath->m_iObject);
		Core()->m_lMoves.clear();
		Act();
		ASSERT_FALSE(Core()->m_lMoves.empty());
		EXPECT_EQ(Core()->m_lMoves.back().m_Speed, c.m_Speed) << c.m_IdleSpeed;
		EXPECT_EQ(Core()->m_lMoves.back().m_Dest.x, At(40, 20).x);
		// The look-ahead.
		CAI_Behaviour_Patrol* p = Running(new CAI_Behaviour_Patrol(m_spAI, pPath->m_iObject),
			Own() + CVec3Dfp32(48.0f, 0.0f, 0.0f), false);
		Act();
		EXPECT_EQ(p->m_bPointFixed, c.m_bFixedAt48) << c.m_IdleSpeed;
	}
}

TEST_F(AIPatrolHold, AThreatAlertStopsThePathAndFixesThePoint)
{
	CRecordingPath* pPath = NewPath(At(40, 20), "route");
	m_spAI->m_spBehaviour = new CAI_Behaviour_Patrol(m_spAI, pPath->m_iObject);
	Alert(At(20, 40));
	Act();
	CAI_Behaviour_Patrol* p = As<CAI_Behaviour_Patrol>();
	EXPECT_EQ(pPath->Count(0x110, 0), 1);
	EXPECT_EQ(pPath->Count(0x110, 1), 0); // never started
	EXPECT_TRUE(p->m_bPointFixed);
	EXPECT_EQ(p->m_Target.x, At(40, 20).x);
	EXPECT_EQ(p->m_Target.y, At(40, 20).y);
	// The core went to look into it.
	ASSERT_TRUE(p->GetSubBehaviour());
	EXPECT_EQ(p->GetSubBehaviour()->GetType(), CAI_Behaviour::EXPLORE);
}

TEST_F(AIPatrolHold, AFixedPointLostIsFoundAgainAlongThePath)
{
	m_spAI->m_fIdleSpeed = SLOW;
	// The path is asked for its point 32 units on (the look-ahead); the walkable place
	// there becomes the target, and the AI walks to it with the path stopped.
	CRecordingPath* pPath = NewPath(At(40, 20), "route");
	CAI_Behaviour_Patrol* p = Running(new CAI_Behaviour_Patrol(m_spAI, pPath->m_iObject), NOPOS, true);
	Core()->m_lMoves.clear();
	Act();
	EXPECT_EQ(pPath->Count(0x212), 1);
	EXPECT_EQ(pPath->Count(0x110, 0), 1);
	EXPECT_LT(p->m_Target.DistanceSqr(At(40, 20) + CVec3Dfp32(32.0f, 0.0f, 0.0f)), 8.0f * 8.0f);
	ASSERT_EQ(Core()->m_lMoves.size(), 1u);
	EXPECT_EQ(Core()->m_lMoves[0].m_Dest, p->m_Target);
	EXPECT_EQ(Core()->m_lMoves[0].m_Speed, 4.0f);

	// A path off the navigation gives no walkable place: the AI stands.
	CRecordingPath* pAway = NewPath(CVec3Dfp32(-5000.0f, -5000.0f, 0.0f), "away");
	p = Running(new CAI_Behaviour_Patrol(m_spAI, pAway->m_iObject), NOPOS, true);
	Core()->m_lMoves.clear();
	Act();
	EXPECT_EQ(pAway->Count(0x212), 1);
	EXPECT_TRUE(IsNoPos(p->m_Target));
	EXPECT_TRUE(Core()->m_lMoves.empty());
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.LengthSqr(), 0.0f);
}

TEST_F(AIPatrolHold, AStuckPatrolAsksThePathOn)
{
	m_spAI->m_fIdleSpeed = SLOW;
	// A moving point 20 units ahead: beyond twice the walk speed (8) and within the
	// look-ahead (32), so the point is neither advanced nor fixed.
	CRecordingPath* pPath = NewPath(At(40, 20), "route");
	const CVec3Dfp32 Ahead = Own() + CVec3Dfp32(20.0f, 0.0f, 0.0f);
	CAI_Behaviour_Patrol* p = Running(new CAI_Behaviour_Patrol(m_spAI, pPath->m_iObject), Ahead, false);
	NextAITick(11);
	Act();
	EXPECT_EQ(pPath->Count(0x212), 0);
	EXPECT_FALSE(p->m_bPointFixed);
	EXPECT_GT(m_spAI->m_DeviceMove.m_Move.x, 0.0f); // straight on toward the point
	// Not getting closer for longer than the stuck timer: the path is asked on by the
	// look-ahead, and the core's path following steps the AI aside.
	EXPECT_EQ(m_spAI->m_bEscaping, 0);
	for (int i = 0; i <= m_spAI->m_iStuckTimer + 1 && pPath->Count(0x212) == 0; i++)
	{
		NextAITick(13 + i % 7); // never a 10th tick
		Act();
	}
	EXPECT_EQ(pPath->Count(0x212), 1);
	EXPECT_EQ(pPath->m_StepPos.x, At(40, 20).x + 32.0f);
	EXPECT_FALSE(p->m_bWaiting);
	EXPECT_EQ(m_spAI->m_bEscaping, 1);
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_EQ(p->m_Target, Ahead); // the point itself is taken again every 10th tick
	// No longer stuck at the 10th tick: the point twice the walk speed further along
	// becomes the target.
	NextAITick(20);
	Act();
	EXPECT_EQ(pPath->m_StepPos.x, At(40, 20).x + 32.0f + 8.0f);
	EXPECT_EQ(p->m_Target.x, pPath->m_StepPos.x);
}

TEST_F(AIPatrolHold, ResettingAPatrolStopsItsPath)
{
	CRecordingPath* pPath = NewPath(At(40, 20), "route");
	CAI_Behaviour_Patrol* p = Running(new CAI_Behaviour_Patrol(m_spAI, pPath->m_iObject), At(30, 20), true);
	p->m_Direction = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	m_spAI->m_iPathState = 2;
	p->Reset();
	EXPECT_EQ(pPath->Count(0x110, 0), 1);
	EXPECT_TRUE(IsNoPos(p->m_Target));
	EXPECT_TRUE(IsNoPos(p->m_Direction));
	EXPECT_FALSE(p->m_bStarted);
	EXPECT_FALSE(p->m_bPointFixed);
	EXPECT_EQ(m_spAI->m_iPathState, CAI_Core::PATHSTATE_RESET);
	// A new path: the old one is stopped first; a path object that does not exist is
	// told nothing.
	p->SetParameters(9999, 0, NOPOS, NOPOS);
	EXPECT_EQ(p->m_iPath, 9999);
	EXPECT_EQ(pPath->Count(0x110, 0), 2);
	p->Reset();
	EXPECT_EQ(pPath->Count(0x110, 0), 2);
}

// ---------------------------------------------------------------------------------
// Lead
// ---------------------------------------------------------------------------------
TEST_F(AIPatrolHold, ALeadStopsForAFight)
{
	CRecordingPath* pPath = NewPath(At(24, 20), "route");
	CBehaviourChar* pPlayer = Player(100.0f);
	m_spAI->m_spBehaviour = new CAI_Behaviour_Lead(m_spAI, pPath->m_iObject, pPlayer->m_iObject);
	CBehaviourChar* pFoe = Agent(Own() + CVec3Dfp32(0.0f, 150.0f, 0.0f), 0.75f);
	Know(pFoe, CAI_AgentInfo::RELATION_ENEMY);
	m_spAI->m_iPathState = 2;
	Act();
	CAI_Behaviour_Lead* p = As<CAI_Behaviour_Lead>();
	ASSERT_TRUE(p->GetSubBehaviour());
	EXPECT_EQ(p->GetSubBehaviour()->GetType(), CAI_Behaviour::ENGAGE);
	EXPECT_EQ(p->m_iFollower, int(pPlayer->m_iObject));
	// As a patrol: the path stopped, the point fixed at the path object.
	EXPECT_EQ(pPath->Count(0x110, 1), 0);
	EXPECT_EQ(pPath->Count(0x110, 0), 1);
	EXPECT_TRUE(p->m_bPointFixed);
	EXPECT_EQ(p->m_Target.x, At(24, 20).x);
}

TEST_F(AIPatrolHold, ALeadFixesAFarPointAndReleasesItClose)
{
	CRecordingPath* pPath = NewPath(At(30, 20), "route");
	CBehaviourChar* pPlayer = Player(100.0f);
	m_spAI->m_fIdleSpeed = 50.0f;
	// A moving point 40 units off (beyond 32): fixed at the walkable place there and
	// walked to at the idle speed, the path stopped.
	const CVec3Dfp32 Off = Own() + CVec3Dfp32(40.0f, 0.0f, 0.0f);
	CAI_Behaviour_Lead* p = Running(new CAI_Behaviour_Lead(m_spAI, pPath->m_iObject, pPlayer->m_iObject), Off, false);
	Core()->m_lMoves.clear();
	Act();
	EXPECT_TRUE(p->m_bPointFixed);
	EXPECT_LT(p->m_Target.DistanceSqr(Off), 8.0f * 8.0f);
	ASSERT_FALSE(Core()->m_lMoves.empty());
	EXPECT_EQ(Core()->m_lMoves.back().m_Speed, 50.0f);
	EXPECT_EQ(pPath->Count(0x110, 0), 1);
	// Within 16 units of it: released to the path's place now, then moved on along it.
	m_pChar->Place(p->m_Target - CVec3Dfp32(10.0f, 0.0f, 0.0f), 0.0f);
	p->m_bWaiting = true;
	Act();
	EXPECT_FALSE(p->m_bPointFixed);
	EXPECT_GE(pPath->Count(0x204), 1);
	EXPECT_EQ(pPath->Count(0x212), 1);
	EXPECT_EQ(p->m_Target.x, pPath->m_StepPos.x);
	EXPECT_EQ(pPath->m_StepPos.x, At(30, 20).x + 100.0f); // twice the idle speed on
}

TEST_F(AIPatrolHold, AFixedLeadPointLostIsFoundAgainOrTheLeadStands)
{
	CBehaviourChar* pPlayer = Player(100.0f);
	m_spAI->m_fIdleSpeed = 50.0f;
	// The path's point 32 units on gives the target; the follower is within 300 of the
	// AI, so the lead goes on.
	CRecordingPath* pPath = NewPath(At(30, 20), "route");
	CAI_Behaviour_Lead* p = Running(new CAI_Behaviour_Lead(m_spAI, pPath->m_iObject, pPlayer->m_iObject), NOPOS, true);
	Core()->m_lMoves.clear();
	Act();
	EXPECT_EQ(pPath->Count(0x212), 1);
	EXPECT_LT(p->m_Target.DistanceSqr(At(30, 20) + CVec3Dfp32(32.0f, 0.0f, 0.0f)), 8.0f * 8.0f);
	ASSERT_EQ(Core()->m_lMoves.size(), 1u);
	EXPECT_EQ(Core()->m_lMoves[0].m_Speed, 50.0f);
	// Off the navigation: it stands.
	CRecordingPath* pAway = NewPath(CVec3Dfp32(-5000.0f, -5000.0f, 0.0f), "away");
	p = Running(new CAI_Behaviour_Lead(m_spAI, pAway->m_iObject, pPlayer->m_iObject), NOPOS, true);
	Core()->m_lMoves.clear();
	Act();
	EXPECT_TRUE(IsNoPos(p->m_Target));
	EXPECT_TRUE(Core()->m_lMoves.empty());
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.LengthSqr(), 0.0f);
}

TEST_F(AIPatrolHold, ALeadWaitsWhereThePathStopsAndAsksItOnWhenStuck)
{
	CBehaviourChar* pPlayer = Player(100.0f);
	m_spAI->m_fIdleSpeed = 10.0f;
	// Stopped path: the point does not move, so the lead waits without moving.
	CRecordingPath* pPath = NewPath(At(22, 20), "route");
	pPath->m_bStopped = true;
	CAI_Behaviour_Lead* p = Running(new CAI_Behaviour_Lead(m_spAI, pPath->m_iObject, pPlayer->m_iObject),
		pPath->m_StepPos, false);
	Act();
	EXPECT_TRUE(p->m_bWaiting);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.LengthSqr(), 0.0f);
	EXPECT_TRUE(m_spAI->m_DeviceTurn.IsAvailable()); // a lead does not turn along the path

	// A point 24 units ahead (beyond twice the idle speed, within 32), no closer for
	// longer than the stuck timer: the path is asked on by 32.
	pPath->m_bStopped = false;
	const CVec3Dfp32 Ahead = Own() + CVec3Dfp32(24.0f, 0.0f, 0.0f);
	p = Running(new CAI_Behaviour_Lead(m_spAI, pPath->m_iObject, pPlayer->m_iObject), Ahead, false);
	const int nBefore = pPath->Count(0x212);
	const fp32 StepBefore = pPath->m_StepPos.x;
	for (int i = 0; i <= m_spAI->m_iStuckTimer + 1 && pPath->Count(0x212) == nBefore; i++)
	{
		NextAITick(13 + i % 7);
		Act();
	}
	EXPECT_EQ(pPath->Count(0x212), nBefore + 1);
	EXPECT_EQ(pPath->m_StepPos.x, StepBefore + 32.0f);
	EXPECT_FALSE(p->m_bWaiting);
	EXPECT_GT(m_spAI->m_DeviceMove.m_Move.x, 0.0f);
}

// ---------------------------------------------------------------------------------
// Hold
// ---------------------------------------------------------------------------------
TEST_F(AIPatrolHold, AHoldWithoutLimitsLetsItsFightRun)
{
	// Without a hold position (or without a maximum distance) the sub-behaviour simply
	// acts, in whatever mode it has.
	for (bool bPosition : {false, true})
	{
		TPtr<CTestBehaviour> spFight = new CTestBehaviour(m_spAI, CAI_Behaviour::ENGAGE);
		m_spAI->m_spBehaviour = new CAI_Behaviour_Hold(m_spAI, bPosition ? At(20, 20) : NOPOS, NOPOS, -1.0f,
			bPosition ? -1.0f : 50.0f);
		m_spAI->m_spBehaviour->m_spSubBehaviour = spFight.Get();
		Act();
		EXPECT_EQ(spFight->m_nTicks, 1) << bPosition;
		EXPECT_TRUE(spFight->m_lModes.empty()) << bPosition;
	}
}

TEST_F(AIPatrolHold, AReturningHoldCountsDownAndStopsReturningInside)
{
	TPtr<CTestBehaviour> spFight = new CTestBehaviour(m_spAI, CAI_Behaviour::ENGAGE);
	m_spAI->m_spBehaviour = new CAI_Behaviour_Hold(m_spAI, At(20, 20), NOPOS, -1.0f, 40.0f);
	CAI_Behaviour_Hold* p = As<CAI_Behaviour_Hold>();
	p->m_spSubBehaviour = spFight.Get();
	// 80 units out, returning with 2 ticks to wait: it stands, then walks back.
	m_pChar->Place(At(30, 20), 0.0f);
	p->m_bReturning = true;
	p->m_Countdown = 2;
	for (int Left : {1, 0})
	{
		Core()->m_lMoves.clear();
		Act();
		EXPECT_EQ(p->m_Countdown, Left);
		EXPECT_TRUE(Core()->m_lMoves.empty());
		EXPECT_EQ(spFight->m_lModes.back(), 2);
	}
	Core()->m_lMoves.clear();
	Act();
	ASSERT_EQ(Core()->m_lMoves.size(), 1u);
	EXPECT_EQ(Core()->m_lMoves[0].m_Dest, p->m_HoldPos);
	EXPECT_EQ(Core()->m_lMoves[0].m_Speed, m_spAI->m_fIdleSpeed);
	// Back within 40 units: no longer returning, the aim forgotten, the fight in mode 0.
	m_pChar->Place(At(23, 20), 0.0f);
	m_spAI->m_Destination = At(30, 30);
	Act();
	EXPECT_FALSE(p->m_bReturning);
	EXPECT_TRUE(IsNoPos(m_spAI->m_Destination));
	EXPECT_EQ(spFight->m_lModes.back(), 0);
	EXPECT_EQ(spFight->m_nTicks, 4);
}

TEST_F(AIPatrolHold, AllowedToMeleeTheHoldNeverReturns)
{
	TPtr<CTestBehaviour> spFight = new CTestBehaviour(m_spAI, CAI_Behaviour::ENGAGE);
	m_spAI->m_spBehaviour = new CAI_Behaviour_Hold(m_spAI, At(20, 20), NOPOS, -1.0f, 40.0f);
	CAI_Behaviour_Hold* p = As<CAI_Behaviour_Hold>();
	p->m_spSubBehaviour = spFight.Get();
	m_spAI->m_UseFlags |= CAI_Core::USEFLAGS_ALLOWMELEEATTACK;
	m_pChar->Place(At(30, 20), 0.0f);
	Core()->m_lMoves.clear();
	Act();
	EXPECT_EQ(spFight->m_lModes.back(), 2);
	EXPECT_FALSE(p->m_bReturning);
	EXPECT_TRUE(Core()->m_lMoves.empty());
}

TEST_F(AIPatrolHold, AHoldDropsItsEndedFightAndHeedsAThreatAlert)
{
	TPtr<CTestBehaviour> spFight = new CTestBehaviour(m_spAI, CAI_Behaviour::ENGAGE);
	spFight->m_bValid = false;
	m_spAI->m_spBehaviour = new CAI_Behaviour_Hold(m_spAI, At(20, 20), NOPOS, -1.0f, 40.0f);
	CAI_Behaviour_Hold* p = As<CAI_Behaviour_Hold>();
	p->m_spSubBehaviour = spFight.Get();
	Alert(At(20, 40));
	m_pChar->Place(At(30, 20), 0.0f); // far from its place, yet it does not walk back
	Core()->m_lMoves.clear();
	Act();
	EXPECT_EQ(spFight->m_nResets, 1);
	EXPECT_EQ(spFight->m_nTicks, 0);
	ASSERT_TRUE(p->GetSubBehaviour());
	EXPECT_EQ(p->GetSubBehaviour()->GetType(), CAI_Behaviour::EXPLORE);
	EXPECT_TRUE(Core()->m_lMoves.empty() || Core()->m_lMoves.back().m_Dest != p->m_HoldPos);
}

TEST_F(AIPatrolHold, AHoldPositionIsLookedForEveryHundredTicks)
{
	const struct
	{
		CVec3Dfp32 m_Point;
		bool m_bFound;
	} lCases[] = {{At(30, 20), true}, {CVec3Dfp32(-5000.0f, 0.0f, 0.0f), false}};
	for (const auto& c : lCases)
	{
		m_spAI->m_spBehaviour = new CAI_Behaviour_Hold(m_spAI, c.m_Point, NOPOS, -1.0f, -1.0f);
		CAI_Behaviour_Hold* p = As<CAI_Behaviour_Hold>();
		p->m_HoldPos = NOPOS; // not found when it was made
		NextAITick(199);
		Act();
		EXPECT_TRUE(IsNoPos(p->m_HoldPos));
		EXPECT_FALSE(IsNoPos(p->m_Point));
		Act(); // AI tick 200
		EXPECT_EQ(!IsNoPos(p->m_HoldPos), c.m_bFound) << c.m_Point.x;
		EXPECT_EQ(!IsNoPos(p->m_Point), c.m_bFound) << c.m_Point.x;
		if (c.m_bFound)
		{
			EXPECT_LT(p->m_HoldPos.DistanceSqr(c.m_Point), 8.0f * 8.0f);
		}
		EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.LengthSqr(), 0.0f); // it stands meanwhile
	}
}

TEST_F(AIPatrolHold, AHoldWalkingBackThatIsToldItArrivedStopsAiming)
{
	m_spAI->m_spBehaviour = new CAI_Behaviour_Hold(m_spAI, At(20, 20), NOPOS, -1.0f, -1.0f);
	CAI_Behaviour_Hold* p = As<CAI_Behaviour_Hold>();
	m_pChar->Place(At(30, 20), 0.0f);
	// The core still holds the hold position as its reached destination.
	m_spAI->m_Destination = p->m_HoldPos;
	m_spAI->m_iPathState = CAI_Core::PATHSTATE_RESET;
	m_spAI->m_bDestinationReached = 1;
	Core()->m_lMoves.clear();
	Act();
	ASSERT_EQ(Core()->m_lMoves.size(), 1u);
	EXPECT_EQ(Core()->m_lMoves[0].m_Dest, p->m_HoldPos);
	EXPECT_TRUE(IsNoPos(m_spAI->m_Destination));
	EXPECT_EQ(m_spAI->m_bDestinationReached, 0);
}

TEST_F(AIPatrolHold, AHoldMadeWithoutADirectionHasNoLookAngles)
{
	CAI_BehaviourArgs Args(m_spAI);
	Args.m_Pos = At(20, 20);
	Args.m_Dir = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	Args.m_Value = -1.0f;
	Args.m_Value2 = -1.0f;
	spCAI_Behaviour sp = CAI_Behaviour::CreateBehaviour(CAI_Behaviour::HOLD, Args);
	auto* p = dynamic_cast<CAI_Behaviour_Hold*>(sp.Get());
	ASSERT_TRUE(p);
	EXPECT_TRUE(IsNoPos(p->m_LookAngles));
	// So the AI keeps its heading where it holds.
	m_spAI->m_spBehaviour = sp;
	m_spAI->m_fDefaultHeading = 0.3f;
	Act();
	EXPECT_EQ(m_spAI->m_fDefaultHeading, 0.3f);
	EXPECT_TRUE(m_spAI->m_DeviceTurn.IsAvailable());
	// Along +y: the heading toward +y, level.
	Args.m_Dir = CVec3Dfp32(0.0f, 1.0f, 0.0f);
	sp = CAI_Behaviour::CreateBehaviour(CAI_Behaviour::HOLD, Args);
	p = dynamic_cast<CAI_Behaviour_Hold*>(sp.Get());
	ASSERT_TRUE(p);
	EXPECT_NEAR(p->m_LookAngles.z, CAI_Core::HeadingToPosition(CVec3Dfp32(0.0f, 0.0f, 0.0f), Args.m_Dir, 1.0f), 1e-5f);
	EXPECT_EQ(p->m_LookAngles.x, 0.0f);
}

TEST_F(AIPatrolHold, AFightFixesThePointAtThePathObjectEvenOffTheNavigation)
{
	// The walkable place near the path object, or, with none, the object's own place.
	const CVec3Dfp32 lPlaces[] = {At(40, 20) + CVec3Dfp32(0.0f, 0.0f, 20.0f), CVec3Dfp32(-5000.0f, -5000.0f, 0.0f)};
	for (const CVec3Dfp32& Place : lPlaces)
	{
		CRecordingPath* pPath = NewPath(Place, "route");
		m_spAI->m_spBehaviour = new CAI_Behaviour_Patrol(m_spAI, pPath->m_iObject);
		CBehaviourChar* pFoe = Agent(Own() + CVec3Dfp32(0.0f, 150.0f, 0.0f), 0.75f);
		Know(pFoe, CAI_AgentInfo::RELATION_ENEMY);
		Act();
		CAI_Behaviour_Patrol* p = As<CAI_Behaviour_Patrol>();
		EXPECT_TRUE(p->m_bPointFixed);
		EXPECT_EQ(pPath->Count(0x110, 0), 1);
		ASSERT_FALSE(IsNoPos(p->m_Target)) << Place.x;
		EXPECT_EQ(p->m_Target.x, Place.x);
		EXPECT_EQ(p->m_Target.y, Place.y);
		if (Place.x > 0.0f)
		{
			EXPECT_LT(p->m_Target.z, Place.z); // down on the floor
		}
		pFoe->m_bAlive = false;
		m_spAI->m_KB.GetAgentInfo(pFoe->m_iObject)->m_Awareness = 0;
	}
}

TEST_F(AIPatrolHold, PatrolAndLeadDrawTheirTarget)
{
	CAI_WorldContext::Get(S())->m_bDebugRender = 1;
	CBehaviourChar* pPlayer = Player(100.0f);
	CRecordingPath* pPath = NewPath(At(40, 20), "route");
	const CVec3Dfp32 Target = Own() + CVec3Dfp32(60.0f, 0.0f, 0.0f);
	for (bool bLead : {false, true})
	{
		m_pChar->Place(At(20, 20), 0.0f);
		if (bLead)
			Running(new CAI_Behaviour_Lead(m_spAI, pPath->m_iObject, pPlayer->m_iObject), Target, true);
		else
			Running(new CAI_Behaviour_Patrol(m_spAI, pPath->m_iObject), Target, true);
		S()->m_lWires.clear();
		Act();
		// A green line from the AI to the target and one 100 units up from it.
		bool bToTarget = false, bUp = false;
		for (const auto& w : S()->m_lWires)
		{
			bToTarget = bToTarget || (w.m_From == Own() && w.m_To == Target && w.m_Color == 0xFF00FF00u);
			bUp = bUp || (w.m_From == Target && w.m_To == Target + CVec3Dfp32(0.0f, 0.0f, 100.0f));
		}
		EXPECT_TRUE(bToTarget) << bLead;
		EXPECT_TRUE(bUp) << bLead;
	}
}

// A core whose destination hook takes the tick: the behaviour offers it where it is
// heading, restarts its path search and does nothing else this tick; the plain answer
// lets the tick go on.
TEST_F(AIPatrolHold, TheDestinationHookMayTakeTheTick)
{
	for (bool bTake : {true, false})
	{
		SCOPED_TRACE(bTake ? "taken" : "left");
		Core()->m_bTakeDestination = bTake;

		// A patrol offers its path object's place, with the aim position plus the path
		// object's direction.
		CRecordingPath* pPath = NewPath(At(40, 20), bTake ? "taken" : "left");
		m_spAI->m_spBehaviour = new CAI_Behaviour_Patrol(m_spAI, pPath->m_iObject);
		Core()->m_lDestinations.clear();
		Core()->m_lMoves.clear();
		Act();
		ASSERT_FALSE(Core()->m_lDestinations.empty());
		const CVec3Dfp32 PathPos = pPath->m_LinkedPos.GetRow(3);
		EXPECT_EQ(Core()->m_lDestinations[0].first.x, PathPos.x);
		EXPECT_EQ(Core()->m_lDestinations[0].first.y, PathPos.y);
		const CVec3Dfp32 Target = m_spAI->GetAimPosition() + pPath->m_LinkedPos.GetRow(0);
		EXPECT_NEAR(Core()->m_lDestinations[0].second.x, Target.x, 1e-3f);
		EXPECT_NEAR(Core()->m_lDestinations[0].second.z, Target.z, 1e-3f);
		EXPECT_EQ(pPath->Count(0x110, 1), bTake ? 0 : 1);
		EXPECT_EQ(Core()->m_lMoves.empty(), bTake);

		// A hold offers its hold position and, when taken, does not walk to it.
		m_spAI->m_spBehaviour = new CAI_Behaviour_Hold(m_spAI, At(60, 20), NOPOS, -1.0f, -1.0f);
		Core()->m_lDestinations.clear();
		Core()->m_lMoves.clear();
		Act();
		ASSERT_FALSE(Core()->m_lDestinations.empty());
		EXPECT_EQ(Core()->m_lDestinations[0].first.x, As<CAI_Behaviour_Hold>()->m_HoldPos.x);
		EXPECT_EQ(Core()->m_lDestinations[0].second.x, NOPOS.x);
		EXPECT_EQ(Core()->m_lMoves.empty(), bTake);

		// A roaming AI offers its destination, none yet.
		m_spAI->m_spBehaviour = new CAI_Behaviour_Survive(m_spAI);
		Core()->m_lDestinations.clear();
		Act();
		ASSERT_FALSE(Core()->m_lDestinations.empty());
		EXPECT_EQ(Core()->m_lDestinations[0].first.x, NOPOS.x);
	}
	Core()->m_bTakeDestination = false;
}
