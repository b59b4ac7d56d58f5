// The patrol, lead and roam actions on the real AI core with an engine path object:
// the path's name, the stop at its end facing along it, the lead waiting for its
// follower, and the roam's free spots and move tokens.
#include "AIActionsSupport.h"

#include "WObj_AI/AI_Action_PatrolPath.h"

#include <cstring>

using namespace NAITest;

namespace
{
// An engine path: a straight run of m_Length units from m_Start in m_Dir. Its time is
// the distance of its follow point along the run; 0x204 gives the matrix at a time
// (row 0 the direction, row 3 the position), 0x212 moves the follow point on (never
// past the end) and writes the matrix, 0x110 is counted as a stop.
class CTestEnginePath : public CWObject
{
public:
	CVec3Dfp32 m_Start;
	CVec3Dfp32 m_Dir = CVec3Dfp32(0.0f, 1.0f, 0.0f);
	fp32 m_Length = 40.0f;
	fp32 m_Time = 0.0f;
	int m_nStops = 0;

	CMat4Dfp32 At(fp32 _Time) const
	{
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(0, m_Dir);
		Mat.SetRow(3, m_Start + m_Dir * std::clamp(_Time, 0.0f, m_Length));
		return Mat;
	}
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		switch (_Msg.m_Msg)
		{
		case 0x210:
			if (_Msg.m_pData && _Msg.m_DataSize >= 4)
				*static_cast<fp32*>(_Msg.m_pData) = m_Time;
			return 1;
		case 0x204:
			*static_cast<CMat4Dfp32*>(_Msg.m_pParam1) = At(*static_cast<const fp32*>(_Msg.m_pParam0));
			return 1;
		case 0x212:
			m_Time = std::min(m_Time + _Msg.m_VecParam0.x, m_Length);
			if (_Msg.m_pData && _Msg.m_DataSize >= int(sizeof(CMat4Dfp32)))
				*static_cast<CMat4Dfp32*>(_Msg.m_pData) = At(m_Time);
			return 1;
		case 0x110:
			if (_Msg.m_Param0 == 0)
				m_nStops++;
			return 1;
		default: return CWObject::OnMessage(_Msg);
		}
	}
};

class AIPathActionWorld : public AIActionsWorld
{
public:
	CTestEnginePath* m_pPath = nullptr;
	void SetUp() override
	{
		AIActionsWorld::SetUp();
		m_spAI->m_fIdleSpeed = 200.0f; // running: radius 64, step 200
		m_pPath = new CTestEnginePath;
		std::strcpy(m_pPath->m_Name, "patrolroute");
		m_pPath->m_Start = Own();
		S()->Add(m_pPath);
	}
};
} // namespace

TEST_F(AIPathActionWorld, PathByNameAndStopAtItsEnd)
{
	auto* pNowhere = Make<CAI_Action_PatrolPath>({{"PATH", "nothing"}});
	EXPECT_EQ(pNowhere->m_iPath, 0);
	EXPECT_FALSE(pNowhere->IsValid());
	pNowhere->OnTakeAction();
	EXPECT_EQ(pNowhere->m_ExpiryTick, 0);

	auto* p = Make<CAI_Action_PatrolPath>({{"PATH", "PatrolRoute"}});
	EXPECT_EQ(p->m_iPath, int(m_pPath->m_iObject));
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int> {0, 0, 50, 10, -5, 0, 10}));
	// First tick: on the path's point already, so it follows: the point moves to the
	// run's end 40 units along +y.
	p->OnTakeAction();
	EXPECT_FALSE(p->m_bCatchingUp);
	EXPECT_FALSE(p->m_bAtEnd);
	EXPECT_EQ(p->m_PathPoint, Own() + CVec3Dfp32(0.0f, 40.0f, 0.0f));
	EXPECT_GE(p->m_ExpiryTick, 200); // 100 + 100 + up to 200
	EXPECT_LE(p->m_ExpiryTick, 400);
	// Second tick: the point does not move on, the end is reached; the AI stands and
	// turns along the path's direction.
	NextTick();
	p->OnTakeAction();
	EXPECT_TRUE(p->m_bAtEnd);
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	const CVec3Dfp32 Fwd = m_pChar->m_LinkedPos.GetRow(0);
	EXPECT_GT(Fwd.y, 0.0f); // turned toward +y
	EXPECT_LT(Fwd.y, 0.5f); // a tenth of the way per tick
	// The stop drops both flags.
	p->OnStop();
	EXPECT_FALSE(p->m_bAtEnd);
	EXPECT_TRUE(IsNoPos(m_spAI->m_Destination));
}

TEST_F(AIPathActionWorld, CatchingUpStopsThePath)
{
	// The AI stands 200 units from the path's start: it walks there with the path
	// stopped.
	m_pPath->m_Start = At(20, 45);
	m_pPath->m_Length = 400.0f;
	auto* p = Make<CAI_Action_PatrolPath>({{"PATH", "patrolroute"}});
	p->OnTakeAction();
	EXPECT_TRUE(p->m_bCatchingUp);
	EXPECT_EQ(m_pPath->m_nStops, 1);
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
}

TEST_F(AIPathActionWorld, LeadWaitsForItsFollower)
{
	auto* p = Make<CAI_Action_Lead>({{"PATH", "patrolroute"}});
	EXPECT_FALSE(p->IsValid()); // no player at all
	// A friendly player that is a bot does not count, nor one 9000 units away.
	CActionTestChar* pBot = nullptr;
	Known(Own() + CVec3Dfp32(100.0f, 0.0f, 0.0f), 1, 3, 0.0f, &pBot);
	pBot->m_bBot = true;
	CActionTestChar* pFar = nullptr;
	Known(Own() + CVec3Dfp32(9000.0f, 0.0f, 0.0f), 1, 3, 0.0f, &pFar);
	S()->m_liPlayerObjects = {pBot->m_iObject, pFar->m_iObject};
	EXPECT_FALSE(p->IsValid());
	// One 500 units behind: valid, and the AI waits looking at it.
	CActionTestChar* pPlayer = nullptr;
	Known(Own() + CVec3Dfp32(-500.0f, 0.0f, 0.0f), 1, 3, 0.0f, &pPlayer);
	S()->m_liPlayerObjects.push_back(pPlayer->m_iObject);
	EXPECT_FALSE(p->IsValid()); // searched within the last 20 ticks
	SetTick(120);
	ASSERT_TRUE(p->IsValid());
	EXPECT_EQ(H().m_iLeader, pPlayer->m_iObject);
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int> {0, 5, 40, 50, -5, -10, -5}));
	p->OnTakeAction();
	EXPECT_EQ(m_pPath->m_nStops, 1);
	EXPECT_NEAR(m_spAI->m_DeviceLook.m_Change.z, 0.5f / 40.0f, 1e-4f); // half a turn at speed 40
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_FALSE(p->m_bCatchingUp); // the path was not walked
	// Once it keeps up, the lead walks the path.
	pPlayer->Place(Own() + CVec3Dfp32(-100.0f, 0.0f, 0.0f), 0.0f);
	NextTick();
	p->OnTakeAction();
	EXPECT_EQ(p->m_PathPoint, Own() + CVec3Dfp32(0.0f, 40.0f, 0.0f));
}

TEST_F(AIPathActionWorld, RoamEndsAtOnceWithoutASpotAndTakesPoolATokens)
{
	CAI_WorldContext* pContext = Context();
	pContext->m_lActivityPools[CAI_WorldContext::POOL_A].Init(1, 0);
	auto* p = Make<CAI_Action_Roam>();
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int> {0, -10, 75, 0, -20, 0, 20}));
	// The free-spot search draws random offsets: a tick that finds nothing ends the
	// roam at once, and it tries again when next chosen.
	p->OnTakeAction();
	for (int t = 0; t < 20 && IsNoPos(p->m_RoamPos); t++)
	{
		EXPECT_EQ(p->m_ExpiryTick, 0);
		NextTick();
		p->OnTakeAction();
	}
	ASSERT_FALSE(IsNoPos(p->m_RoamPos));
	EXPECT_TRUE(pContext->m_lActivityPools[CAI_WorldContext::POOL_A].IsHolding(m_pChar->m_iObject));
	EXPECT_GT(p->m_ExpiryTick, 0);
	// Off the navigation grid no free spot exists: the roam ends at once.
	p->OnStop();
	m_pChar->Place(CVec3Dfp32(5000.0f, 5000.0f, 12.0f), 0.0f);
	NextTick();
	p->m_ExpiryTick = 999;
	p->OnTakeAction();
	EXPECT_TRUE(IsNoPos(p->m_RoamPos));
	EXPECT_EQ(p->m_ExpiryTick, 0);
}

// Walking (idle speed below 0.75 of the running speed): the radius is the short range
// (32) and the step the walking speed (4). The point moves 2 x 4 along; a character 40
// units from it has fallen behind (it would not have while running, radius 64) and
// walks back to it with the path stopped.
TEST_F(AIPathActionWorld, WalkingUsesTheShortRangeAndTheWalkingStep)
{
	m_spAI->m_fIdleSpeed = 100.0f;
	m_pPath->m_Length = 400.0f;
	auto* p = Make<CAI_Action_PatrolPath>({{"PATH", "patrolroute"}});
	p->OnTakeAction();
	EXPECT_FALSE(p->m_bCatchingUp);
	EXPECT_EQ(p->m_PathPoint, Own() + CVec3Dfp32(0.0f, 8.0f, 0.0f));
	EXPECT_EQ(m_pPath->m_Time, 8.0f);

	MoveChar(m_pChar, Own() + CVec3Dfp32(-40.0f, 8.0f, 0.0f));
	NextTick();
	p->OnTakeAction();
	EXPECT_TRUE(p->m_bCatchingUp);
	EXPECT_FALSE(IsNoPos(p->m_PathPoint)); // the standable spot near the old point
	EXPECT_LT(CAI_Core::SqrDistance2D(p->m_PathPoint, Own() + CVec3Dfp32(0.0f, 8.0f, 0.0f)), 16.0f * 16.0f);
	EXPECT_EQ(m_pPath->m_nStops, 1);
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
}

// A path whose point ran off the navigation grid: the character falls behind, no
// standable spot is found near the point nor near the path's next point, and the
// character stands without stopping the path.
TEST_F(AIPathActionWorld, NoStandableSpotNearThePathStandsStill)
{
	m_pPath->m_Dir = CVec3Dfp32(-1.0f, 0.0f, 0.0f);
	m_pPath->m_Length = 400.0f;
	auto* p = Make<CAI_Action_PatrolPath>({{"PATH", "patrolroute"}});
	p->OnTakeAction(); // running: the point moves 2 x 200 along, off the grid
	ASSERT_EQ(p->m_PathPoint, Own() + CVec3Dfp32(-400.0f, 0.0f, 0.0f));
	NextTick();
	m_spAI->m_iPathState = CAI_Pathfinder::STATUS_FOUND;
	p->OnTakeAction();
	EXPECT_TRUE(p->m_bCatchingUp);
	EXPECT_TRUE(IsNoPos(p->m_PathPoint));
	EXPECT_EQ(m_pPath->m_Time, 400.0f); // advanced by the radius, never past the end
	EXPECT_EQ(m_spAI->m_iPathState, int(CAI_Core::PATHSTATE_RESET)); // path search reset
	EXPECT_EQ(m_pPath->m_nStops, 0);
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
}

// Following a point 20 units ahead while walking (beyond the 2 x 4 step, within the
// radius 32): every 10th AI tick the path is advanced by the step and its point taken;
// a character stuck on the point hands over to the core's own path following and the
// path is advanced by the radius, its point kept.
TEST_F(AIPathActionWorld, FollowingAdvancesEveryTenthTickAndWhenStuck)
{
	m_spAI->m_fIdleSpeed = 100.0f;
	m_pPath->m_Length = 400.0f;
	auto* p = Make<CAI_Action_PatrolPath>({{"PATH", "patrolroute"}});
	const CVec3Dfp32 Ahead = Own() + CVec3Dfp32(0.0f, 20.0f, 0.0f);
	p->m_PathPoint = Ahead;
	p->m_PathDir = CVec3Dfp32(0.0f, 1.0f, 0.0f);
	m_pPath->m_Time = 20.0f;

	// An ordinary tick: it walks to the point; nothing is advanced.
	m_spAI->m_iAITick = 3;
	p->OnTakeAction();
	EXPECT_EQ(p->m_PathPoint, Ahead);
	EXPECT_EQ(m_pPath->m_Time, 20.0f);
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_TRUE(IsNoPos(m_spAI->m_PathPos)); // not the core's path following

	// The 10th tick: advanced by 2 x 4.
	NextTick();
	m_spAI->m_iAITick = 10;
	p->OnTakeAction();
	EXPECT_EQ(m_pPath->m_Time, 28.0f);
	EXPECT_EQ(p->m_PathPoint, Own() + CVec3Dfp32(0.0f, 28.0f, 0.0f));
	EXPECT_EQ(p->m_PathDir, CVec3Dfp32(0.0f, 1.0f, 0.0f));
	EXPECT_FALSE(p->m_bCatchingUp);

	// Stuck: the character does not come nearer over more ticks than the stuck timer.
	m_spAI->m_iStuckTimer = 1;
	m_spAI->ResetStuckInfo();
	const CVec3Dfp32 Point = p->m_PathPoint;
	for (int t = 0; t < 3; t++)
	{
		NextTick();
		m_spAI->m_iAITick = 11 + t;
		p->OnTakeAction();
	}
	EXPECT_EQ(p->m_PathPoint, Point);
	EXPECT_EQ(m_pPath->m_Time, 28.0f + 32.0f);
	EXPECT_FALSE(p->m_bAtEnd);
	EXPECT_FALSE(p->m_bCatchingUp);

	// A core that follows a path of its own keeps following it (its path position is
	// taken from its destination); the path is not advanced.
	const CVec3Dfp32 Dest = Own() + CVec3Dfp32(0.0f, 200.0f, 0.0f);
	m_spAI->m_bPathFollowFlag = 1;
	m_spAI->m_Destination = Dest;
	m_spAI->m_PathPos = NOPOS;
	m_spAI->ResetStuckInfo();
	NextTick();
	m_spAI->m_iAITick = 21;
	p->OnTakeAction();
	EXPECT_FALSE(IsNoPos(m_spAI->m_PathPos));
	EXPECT_EQ(m_pPath->m_Time, 28.0f + 32.0f);
	EXPECT_EQ(p->m_PathPoint, Point);
}

// Told not to look about, the roam keeps the look still; a roam spot no path reaches
// (off the navigation grid) stops the move, and a new spot is sought 0.22 revolutions
// to one side.
TEST_F(AIPathActionWorld, RoamWithoutLookingAboutTurnsAsideFromAnUnreachableSpot)
{
	Context()->m_lActivityPools[CAI_WorldContext::POOL_A].Init(1, 0);
	m_spAI->m_FightFlags |= CAI_Core::FIGHTFLAGS_NOLOOKABOUT;
	m_spAI->m_fDefaultHeading = 0.0f;
	auto* p = Make<CAI_Action_Roam>();
	const CVec3Dfp32 Unreachable = At(-20, 20);
	p->m_RoamPos = Unreachable;
	m_spAI->m_iActivityLevel = 2; // not calm: it walks
	m_spAI->m_iAITick = 3;
	p->OnTakeAction();
	EXPECT_FALSE(m_spAI->m_DeviceLook.IsAvailable());
	EXPECT_EQ(m_spAI->m_DeviceLook.m_Change, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// The search may take a few ticks to fail.
	for (int t = 0; t < 20 && p->m_RoamPos == Unreachable; t++)
	{
		NextTick();
		m_spAI->m_iAITick = 3;
		p->OnTakeAction();
	}
	EXPECT_EQ(m_spAI->m_iPathState, int(CAI_Pathfinder::STATUS_FAILED));
	EXPECT_NEAR(std::fabs(m_spAI->m_fDefaultHeading), 0.22f, 1e-5f);
	EXPECT_FALSE(p->m_RoamPos == Unreachable);
	EXPECT_GT(p->m_ExpiryTick, 0);
}
