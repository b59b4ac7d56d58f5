// The movement actions' turns on the real AI core: following a leader far away, near
// and lost, holding at an object's place, and the avoidance actions' stop, escape and
// number overloads. Each test reads what the core and its devices were given.
#include "AIActionsSupport.h"

#include "WObj_AI/AI_Action_Avoid.h"
#include "WObj_AI/AI_Action_Follow.h"

#include <cmath>

using namespace NAITest;

namespace
{
class AIMoveActionsWorld : public AIActionsWorld
{
public:
	CActionTestChar* m_pLeader = nullptr;
	TPtr<CAI_Core> m_spLeaderAI;

	void TearDown() override
	{
		if (m_pLeader)
			m_pLeader->m_pOwnAI = nullptr;
		m_spLeaderAI = nullptr;
		AIActionsWorld::TearDown();
	}
	// A friend with an AI core of its own (so an eligible leader), _Dist units along +x
	// of the AI, facing _Heading.
	void AddLeader(fp32 _Dist, fp32 _Heading = 0.0f)
	{
		Known(Own() + CVec3Dfp32(_Dist, 0.0f, 0.0f), 1, 3, 0.0f, &m_pLeader);
		m_pLeader->Place(Own() + CVec3Dfp32(_Dist, 0.0f, 0.0f), _Heading);
		m_pLeader->m_LastPos = m_pLeader->m_LinkedPos;
		m_spLeaderAI = new CAI_Core;
		m_spLeaderAI->Init(m_pLeader, S());
		m_pLeader->m_pOwnAI = m_spLeaderAI;
	}
	void MoveLeader(fp32 _Dist, fp32 _Heading = 0.25f) { MoveChar(m_pLeader, Own() + CVec3Dfp32(_Dist, 0.0f, 0.0f), _Heading); }
	// The expiry lies in [now + delay, now + delay + spread].
	static void ExpectExpiry(CAI_Action* _p, int _Now, int _Delay, int _Spread, const char* _pWhat)
	{
		EXPECT_GE(_p->m_ExpiryTick, _Now + _Delay) << _pWhat;
		EXPECT_LE(_p->m_ExpiryTick, _Now + _Delay + _Spread) << _pWhat;
	}
};
} // namespace

TEST_F(AIMoveActionsWorld, FollowWalksToAFarLeaderAndWaitsBesideANearOne)
{
	AddLeader(300.0f, 0.25f);
	auto* p = Make<CAI_Action_Follow>();
	p->SetParameter(CAI_Action_Follow::PARAM_LEADER, int(m_pLeader->m_iObject));
	ASSERT_TRUE(p->IsValid());
	// Beyond 400 units the estimate is that of getting there.
	MoveLeader(500.0f);
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int>{0, 0, 10, 70, -10, -10, -5}));

	// Far (more than 100 units): the AI walks to the leader's standing place.
	MoveLeader(300.0f);
	const int Now = S()->GetGameTick();
	p->OnTakeAction();
	ASSERT_FALSE(IsNoPos(p->m_FollowPos));
	EXPECT_LT(CAI_Core::Distance2D(p->m_FollowPos, m_pLeader->m_LinkedPos.GetRow(3)), 8.0f);
	EXPECT_EQ(m_spAI->m_Destination, p->m_FollowPos);
	ExpectExpiry(p, Now, 100, 200, "walking");

	// The leader moves on more than 32 units: the follow position moves with it.
	NextTick();
	MoveLeader(200.0f);
	p->OnTakeAction();
	EXPECT_LT(CAI_Core::Distance2D(p->m_FollowPos, m_pLeader->m_LinkedPos.GetRow(3)), 8.0f);
	EXPECT_EQ(m_spAI->m_Destination, p->m_FollowPos);

	// Within 100 units: the AI stands, takes the leader's heading and forgets its path.
	NextTick();
	MoveLeader(80.0f);
	p->m_ExpiryTick = -1;
	m_spAI->m_fDefaultHeading = 0.0f;
	const int Later = S()->GetGameTick();
	p->OnTakeAction();
	EXPECT_NEAR(m_spAI->m_fDefaultHeading, 0.25f, 1e-4f);
	EXPECT_EQ(m_spAI->m_iPathState, -6);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	ExpectExpiry(p, Later, 60, 140, "standing");
}

TEST_F(AIMoveActionsWorld, FollowWithoutAnEligibleLeaderEndsAtOnce)
{
	AddLeader(300.0f);
	auto* p = Make<CAI_Action_Follow>();
	p->SetParameter(CAI_Action_Follow::PARAM_LEADER, int(m_pLeader->m_iObject));
	// A calm AI whose leader lost its AI core: it idles, resets its path and expires.
	m_spAI->m_iActionLevel = 0;
	m_pLeader->m_pOwnAI = nullptr;
	m_spAI->m_iPathState = CAI_Pathfinder::STATUS_FOUND;
	p->m_ExpiryTick = -1;
	p->OnTakeAction();
	EXPECT_EQ(p->m_ExpiryTick, 0);
	EXPECT_EQ(m_spAI->m_iPathState, -6);
	EXPECT_TRUE(IsNoPos(p->m_FollowPos));
	EXPECT_FALSE(p->IsValid());
}

TEST_F(AIMoveActionsWorld, HoldTakesAnObjectsPlaceAndWalksThere)
{
	CActionTestChar* pPost = nullptr;
	Known(At(60, 20), 1, 3, 0.0f, &pPost);
	pPost->Place(At(60, 20), 0.5f);
	auto* p = Make<CAI_Action_Hold>();
	// An object index that names nothing leaves the position unset.
	p->SetParameter(CAI_Action_Hold::PARAM_POSOBJECT, 9999);
	EXPECT_TRUE(IsNoPos(p->m_HoldPos));
	p->SetParameter(CAI_Action_Hold::PARAM_POSOBJECT, int(pPost->m_iObject));
	EXPECT_EQ(p->m_HoldPos, At(60, 20));
	EXPECT_NEAR(p->m_Look.z, 0.5f, 1e-4f);
	EXPECT_EQ(p->m_Look.x, 0.0f);
	// By name, as a template gives it.
	S()->Object_SetName(pPost->m_iObject, "post");
	auto* pNamed = Make<CAI_Action_Hold>({{"POSOBJECT", "post"}});
	EXPECT_EQ(pNamed->m_HoldPos, At(60, 20));
	EXPECT_NEAR(pNamed->m_Look.z, 0.5f, 1e-4f);
	// 320 units away: the AI walks there at its idle speed and takes the look's heading.
	const int Now = S()->GetGameTick();
	p->OnTakeAction();
	EXPECT_TRUE(p->m_bResolved);
	EXPECT_LT(CAI_Core::Distance2D(p->m_HoldPos, At(60, 20)), 8.0f);
	EXPECT_EQ(m_spAI->m_Destination, p->m_HoldPos);
	EXPECT_NEAR(m_spAI->m_fDefaultHeading, 0.5f, 1e-4f);
	ExpectExpiry(p, Now, 100, 200, "walking to the post");
	// Stopping drops the destination and restarts the path search.
	p->OnStop();
	EXPECT_TRUE(IsNoPos(m_spAI->m_Destination));
	EXPECT_EQ(m_spAI->m_iPathState, -6);
}

TEST_F(AIMoveActionsWorld, AvoidAndEvadeNumbersStopAndEscape)
{
	// The number overloads store as the text keys do: ranges squared, delays in ticks,
	// flags as a word list; a real number for the flags is taken whole.
	auto* pAvoid = Make<CAI_Action_Avoid>();
	pAvoid->SetParameter(CAI_Action_Avoid::PARAM_RANGE, 300);
	pAvoid->SetParameter(CAI_Action_Avoid::PARAM_DELAY, 2);
	pAvoid->SetParameter(CAI_Action_Avoid::PARAM_MAXUNCERTAINTY, 64);
	EXPECT_EQ(pAvoid->m_RangeSqr, 90000.0f);
	EXPECT_EQ(pAvoid->m_Delay, 40);
	EXPECT_EQ(pAvoid->m_MaxUncertainty, 64.0f);
	pAvoid->SetParameter(CAI_Action_Avoid::PARAM_FLAGS, 1.0f);
	EXPECT_EQ(pAvoid->m_AvoidFlags, 1);
	pAvoid->SetParameter(CAI_Action_Avoid::PARAM_FLAGS, 0);
	EXPECT_EQ(pAvoid->m_AvoidFlags, 0);
	// A base id given as a real number changes nothing.
	pAvoid->SetParameter(CAI_Action::PARAM_PRIO, 150.0f);
	EXPECT_EQ(pAvoid->GetPriority(), 200);

	// Stopping an avoid unsets the core's destination, restarts its path search and
	// forgets its avoid position and its valid-until tick.
	Known(At(40, 20), 1, 3); // a friend to run to
	m_spAI->m_iAITick = 20;
	pAvoid->OnTakeAction();
	ASSERT_FALSE(IsNoPos(pAvoid->m_AvoidPos));
	pAvoid->m_ValidUntilTick = 500;
	m_spAI->m_Destination = At(40, 20);
	m_spAI->m_iPathState = CAI_Pathfinder::STATUS_FOUND;
	pAvoid->OnStop();
	EXPECT_TRUE(IsNoPos(pAvoid->m_AvoidPos));
	EXPECT_EQ(pAvoid->m_ValidUntilTick, 0);
	EXPECT_TRUE(IsNoPos(m_spAI->m_Destination));
	EXPECT_EQ(m_spAI->m_iPathState, -6);

	// An evade with nothing swinging at the AI does not move it, and comes back in 40
	// to 100 ticks. Its own keys take real numbers; a base id as one changes nothing.
	auto* pEvade = Make<CAI_Action_Evade>();
	pEvade->SetParameter(CAI_Action_Evade::PARAM_MAXUNCERTAINTY, 32.0f);
	EXPECT_EQ(pEvade->m_MaxUncertainty, 32.0f);
	pEvade->SetParameter(CAI_Action::PARAM_PRIO, 120.0f);
	EXPECT_EQ(pEvade->GetPriority(), 200);
	NextTick();
	const int Now = S()->GetGameTick();
	pEvade->OnTakeAction();
	EXPECT_TRUE(m_spAI->m_DeviceMove.IsAvailable());
	ExpectExpiry(pEvade, Now, 40, 60, "evade");
}

TEST_F(AIMoveActionsWorld, ThreatsAwareOfOrAttackingTheAIWeighMore)
{
	// One threat 100 units along +x (weight 13, tripled as the AI sees it): doubled when
	// it has spotted the AI, doubled again when it attacks it. Its sector gets twice the
	// weight, each neighbour the weight.
	struct SCase
	{
		bool m_bAware, m_bAttacking;
		int m_Weight;
	};
	const SCase lCases[] = {{false, false, 39}, {true, false, 78}, {false, true, 78}, {true, true, 156}};
	for (const SCase& c : lCases)
	{
		auto* p = Make<CAI_Action_Avoid>();
		CActionTestChar* pThreat = nullptr;
		CAI_AgentInfo* pInfo = Known(Own() + CVec3Dfp32(100.0f, 0.0f, 0.0f), 7, 3, 0.0f, &pThreat);
		ASSERT_NE(pInfo, nullptr);
		if (c.m_bAware)
			pInfo->m_AwarenessOfMe = 3;
		if (c.m_bAttacking)
			m_spAI->m_KB.OnTakeDamage(pThreat->m_iObject);
		TList_Vector<CWObject_Interface_AI*> lpThreats;
		lpThreats.Add(pThreat);
		int lScores[16];
		ASSERT_TRUE(p->BuildDangerMap(lpThreats, lScores));
		EXPECT_EQ(lScores[0], 2 * c.m_Weight) << c.m_bAware << c.m_bAttacking;
		EXPECT_EQ(lScores[1], c.m_Weight) << c.m_bAware << c.m_bAttacking;
		EXPECT_EQ(lScores[15], c.m_Weight) << c.m_bAware << c.m_bAttacking;
		EXPECT_EQ(lScores[8], -6) << c.m_bAware << c.m_bAttacking;
		MoveChar(pThreat, Own() + CVec3Dfp32(9000.0f, 9000.0f, 0.0f)); // out of the way
		pThreat->m_bAlive = false;
	}
}

TEST_F(AIMoveActionsWorld, AvoidRunsToAFriendInTheClearestSector)
{
	// A threat along +x; friends along -x (the clearest sector, 8) and along +y
	// (sector 12 or 4, beside danger but not the clearest): the one in sector 8 is taken,
	// though it is the farther.
	Known(Own() + CVec3Dfp32(100.0f, 0.0f, 0.0f), 7, 3);
	Known(Own() + CVec3Dfp32(-120.0f, 0.0f, 0.0f), 1, 3);
	Known(Own() + CVec3Dfp32(0.0f, 60.0f, 0.0f), 1, 3);
	auto* p = Make<CAI_Action_Avoid>();
	const CVec3Dfp32 Pos = p->FindAvoidPosition();
	ASSERT_FALSE(IsNoPos(Pos));
	EXPECT_LT(CAI_Core::Distance2D(Pos, Own() + CVec3Dfp32(-120.0f, 0.0f, 0.0f)), 12.0f);
}

TEST_F(AIMoveActionsWorld, FollowFindsTheNearestEligibleLeaderInRange)
{
	// Nearer than the eligible friend: a hostile, and a friend without an AI core of
	// its own; neither is a leader. The friend with a core, 250 units away, is found.
	Known(Own() + CVec3Dfp32(60.0f, 0.0f, 0.0f), 5, 3);
	Known(Own() + CVec3Dfp32(0.0f, 80.0f, 0.0f), 1, 3);
	AddLeader(250.0f);
	auto* p = Make<CAI_Action_Follow>({{"RANGE", "300"}});
	H().m_NextLeaderSearchTick = 0;
	ASSERT_TRUE(p->IsValid());
	EXPECT_EQ(H().m_iLeader, m_pLeader->m_iObject);
	EXPECT_EQ(H().m_NextLeaderSearchTick, S()->GetGameTick() + 20);
	// Out of the range nobody is found.
	MoveLeader(320.0f);
	H().m_iLeader = 0;
	H().m_NextLeaderSearchTick = 0;
	EXPECT_FALSE(p->IsValid());
	EXPECT_EQ(H().m_iLeader, 0);
}
