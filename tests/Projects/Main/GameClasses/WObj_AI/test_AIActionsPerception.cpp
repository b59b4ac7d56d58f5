// The perception actions on the real AI core with phenomena raised through the
// knowledge base: the scan's threshold, alertness and renewed look, the investigation
// that roams when there is nowhere to stand, the watch's choice and range, the
// threat's expiry and the hunt's position refreshes.
#include "AIActionsSupport.h"

#include "WObj_AI/AI_Action_PatrolPath.h"
#include "WObj_AI/AI_Action_Scan.h"
#include "WObj_AI/AI_Phenomenon.h"

using namespace NAITest;

namespace
{
class AIPerceptionWorld : public AIActionsWorld
{
public:
	CAI_KnowledgeBase& KB() { return m_spAI->m_KB; }
	void ClearPhenomena()
	{
		for (int i = 0; i < KB().m_lPhenomena.Len(); i++)
			if (KB().m_lPhenomena.GetLive(i))
				KB().RemovePhenomenon(i);
	}
};
} // namespace

TEST_F(AIPerceptionWorld, ScanThresholdAndAlertness)
{
	KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_WATCHFUL);
	auto* pCorpse = Make<CAI_Action_Scan>({{"THRESHOLD", "CORPSE"}});
	EXPECT_EQ(pCorpse->m_Threshold, 3);
	EXPECT_FALSE(pCorpse->IsValid()); // nothing perceived
	// Kinds 1 ANOMALY, 2 DISTURBANCE, 3 CORPSE, 4 FIGHT.
	const std::pair<int, bool> lKinds[] = {{1, false}, {2, false}, {3, true}, {4, true}};
	for (const auto& k : lKinds)
	{
		ClearPhenomena();
		ASSERT_TRUE(KB().NotePhenomenonAt(k.first, At(30, 20), -1));
		EXPECT_EQ(pCorpse->IsValid(), k.second) << k.first;
		EXPECT_EQ(Estimate(pCorpse).IsValid(), k.second) << k.first;
	}
	EXPECT_EQ(Values(Estimate(pCorpse)), (std::vector<int> {0, 10, 15, 0, 25, 0, 0}));

	auto* pWatchful = Make<CAI_Action_Scan>({{"ALERTNESS", "watchful"}});
	EXPECT_EQ(pWatchful->m_Alertness, 4);
	const std::pair<int, bool> lLevels[] = {{2, false}, {3, false}, {4, true}, {5, true}};
	for (const auto& l : lLevels)
	{
		KB().SetAlertness(l.first);
		EXPECT_EQ(pWatchful->IsValid(), l.second) << l.first;
	}
}

TEST_F(AIPerceptionWorld, AMovingPhenomenonRestartsTheLook)
{
	m_spAI->m_iReaction = 4;
	CActionTestChar* pNoise = nullptr;
	Known(At(30, 20), 2, 1, 0.0f, &pNoise);
	CAI_Phenomenon* pPhenomenon = KB().NotePhenomenon(2, pNoise->m_iObject, -1);
	ASSERT_TRUE(pPhenomenon);
	pPhenomenon->m_bFollow = 1; // it goes where its object goes
	auto* p = Make<CAI_Action_Scan>();
	ASSERT_TRUE(p->IsValid());
	p->OnTakeAction();
	EXPECT_EQ(p->m_LookUntilTick, 130);
	EXPECT_NEAR(m_spAI->m_fDefaultHeading, 0.0f, 1e-4f);
	EXPECT_FALSE(m_spAI->m_DeviceLook.IsAvailable());
	for (int t = 0; t < 10; t++)
		NextTick();
	p->OnTakeAction();
	EXPECT_EQ(p->m_LookUntilTick, 130); // the same place
	pNoise->Place(At(20, 30), 0.0f);
	NextTick();
	p->OnTakeAction();
	EXPECT_EQ(p->m_LookUntilTick, 141); // moved: 30 ticks from now
	// Once the look is over the AI idles.
	for (int t = 0; t < 30; t++)
		NextTick();
	p->OnTakeAction();
	EXPECT_TRUE(m_spAI->m_DeviceLook.IsAvailable());
}

TEST_F(AIPerceptionWorld, InvestigateRoamsWhereNothingStands)
{
	m_spAI->m_iReaction = 0;
	ASSERT_TRUE(KB().NotePhenomenonAt(2, CVec3Dfp32(5000.0f, 5000.0f, 12.0f), -1));
	auto* p = Make<CAI_Action_Investigate>();
	EXPECT_EQ(p->GetDeviceMask(), CAI_Action::DEVICE_LOOK | CAI_Action::DEVICE_MOVE);
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int> {10, -10, 75, 0, -20, 0, 20}));
	p->OnTakeAction();
	EXPECT_TRUE(p->m_bRoaming);
	// The owned roam picks a spot (its free-spot search draws random offsets, so it may
	// take a few ticks).
	for (int t = 0; t < 20 && IsNoPos(p->m_spRoam->m_RoamPos); t++)
	{
		NextTick();
		p->OnTakeAction();
	}
	EXPECT_FALSE(IsNoPos(p->m_spRoam->m_RoamPos));
	RefreshDevices(m_spAI);
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int> {0, -20, 75, 0, -20, 0, 20}));
	p->OnStop();
	EXPECT_TRUE(IsNoPos(p->m_spRoam->m_RoamPos));
	EXPECT_FALSE(p->m_bRoaming);
}

TEST_F(AIPerceptionWorld, WatchChoosesTheSurestThenTheNearer)
{
	auto* p = Make<CAI_Action_Watch>({{"RANGE", "500"}});
	EXPECT_EQ(p->m_RangeSqr, 250000.0f);
	const int iFar = Known(Own() + CVec3Dfp32(300.0f, 0.0f, 0.0f), 5, 3, 50.0f)->m_iObject;
	const int iNear = Known(Own() + CVec3Dfp32(0.0f, 200.0f, 0.0f), 4, 3, 50.0f)->m_iObject;
	Known(Own() + CVec3Dfp32(50.0f, 0.0f, 0.0f), 3, 3, 0.0f); // unfriendly only
	Known(Own() + CVec3Dfp32(60.0f, 0.0f, 0.0f), 7, 2, 0.0f); // only detected
	ASSERT_TRUE(p->IsValid());
	EXPECT_EQ(H().m_iWatched, iNear);
	EXPECT_EQ(H().m_NextWatchTick, 110);
	(void)iFar;
	// A surer one farther away wins, at the next choice.
	CActionTestChar* pSure = nullptr;
	const int iSure = Known(Own() + CVec3Dfp32(-450.0f, 0.0f, 0.0f), 7, 3, 10.0f, &pSure)->m_iObject;
	p->IsValid();
	EXPECT_EQ(H().m_iWatched, iNear); // not yet chosen again
	SetTick(110);
	EXPECT_TRUE(p->IsValid());
	EXPECT_EQ(H().m_iWatched, iSure);
	// RANGE 500: invalid at 500 units or more.
	pSure->Place(Own() + CVec3Dfp32(-500.0f, 0.0f, 0.0f), 0.0f);
	EXPECT_FALSE(p->IsValid());
	pSure->Place(Own() + CVec3Dfp32(-499.0f, 0.0f, 0.0f), 0.0f);
	EXPECT_TRUE(p->IsValid());
}

TEST_F(AIPerceptionWorld, ThreatenWithoutReactionEndsEveryTick)
{
	Known(Own() + CVec3Dfp32(100.0f, 0.0f, 0.0f), 4, 3);
	auto* p = Make<CAI_Action_Threaten>();
	EXPECT_EQ(p->GetDeviceMask(), 37);
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int> {60, -10, 0, 0, 0, 0, 25}));
	m_spAI->m_iReaction = 0;
	p->OnStart();
	for (int t = 0; t < 3; t++)
	{
		p->m_ExpiryTick = 777;
		p->OnTakeAction();
		EXPECT_EQ(p->m_ExpiryTick, 0) << t;
		NextTick();
	}
	// With a reaction of 6 the first tick only sets the expiry, the next ones watch.
	auto* pWarn = Make<CAI_Action_Warn>();
	m_spAI->m_iReaction = 6;
	pWarn->OnStart();
	pWarn->OnTakeAction();
	EXPECT_EQ(pWarn->m_ExpiryTick, S()->m_GameTick + 6);
	EXPECT_TRUE(m_spAI->m_DeviceLook.IsAvailable());
	NextTick();
	pWarn->m_ExpiryTick = 0;
	pWarn->OnTakeAction();
	EXPECT_FALSE(m_spAI->m_DeviceLook.IsAvailable());
	EXPECT_EQ(pWarn->m_ExpiryTick, S()->m_GameTick + 12);
}

TEST_F(AIPerceptionWorld, HuntRefreshesEveryTwentyTicksAndOnArrival)
{
	CAI_AgentInfo* pTarget = Known(At(40, 20), 7, 3, 100.0f);
	auto* p = Make<CAI_Action_Hunt>();
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int> {20, -20, 75, 0, -20, 0, 20}));
	p->OnTakeAction();
	const CVec3Dfp32 First = p->m_HuntPos;
	ASSERT_FALSE(IsNoPos(First));
	EXPECT_LT(CAI_Core::Distance2D(First, At(40, 20)), 16.0f);
	EXPECT_EQ(p->m_NextSearchTick, 120);
	// A surer belief elsewhere: taken only once 20 ticks have passed.
	pTarget->m_SuspectedPos = At(40, 40);
	fp32 Uncertainty = 100.0f;
	for (int t = 101; t < 120; t++)
	{
		NextTick();
		pTarget->m_Uncertainty = (Uncertainty -= 1.0f);
		p->OnTakeAction();
		EXPECT_EQ(p->m_HuntPos, First) << t;
	}
	NextTick();
	pTarget->m_Uncertainty = (Uncertainty -= 1.0f);
	p->OnTakeAction();
	EXPECT_LT(CAI_Core::Distance2D(p->m_HuntPos, At(40, 40)), 16.0f);
	EXPECT_EQ(p->m_NextSearchTick, 140);
	// Arrived within 48 units: a free spot 400 units on toward the belief.
	const CVec3Dfp32 Reached = p->m_HuntPos;
	m_pChar->Place(Reached + CVec3Dfp32(0.0f, -20.0f, 0.0f), 0.25f);
	NextTick();
	p->OnTakeAction();
	EXPECT_FALSE(p->m_HuntPos == Reached);
	if (!IsNoPos(p->m_HuntPos))
	{
		EXPECT_GT(CAI_Core::Distance2D(p->m_HuntPos, Reached), 100.0f);
	}
	p->OnStop();
	EXPECT_TRUE(IsNoPos(p->m_HuntPos));
	EXPECT_EQ(p->m_LastUncertainty, FLT_MAX);
}

TEST_F(AIPerceptionWorld, FreezeFacesItsTargetStandingStill)
{
	// A target believed a quarter turn round (toward -y), looked at in 5 x 4 ticks.
	m_spAI->m_iReaction = 4;
	Known(Own() + CVec3Dfp32(0.0f, -100.0f, 0.0f), 7, 3);
	auto* p = Make<CAI_Action_Freeze>();
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int> {0, 0, 0, 0, 25, 10, -10}));
	p->OnTakeAction();
	EXPECT_NEAR(m_spAI->m_DeviceLook.m_Change.z, 0.25f / 20.0f, 1e-4f);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_GE(p->m_ExpiryTick, 160); // 100 + 60 + up to 140
	EXPECT_LE(p->m_ExpiryTick, 300);
}

TEST_F(AIPerceptionWorld, InvestigateLooksWalksOverThenRoams)
{
	// A disturbance 160 units ahead on open ground; AI_REACTION 2, so 20 ticks of look.
	m_spAI->m_iReaction = 2;
	const CVec3Dfp32 Spot = At(40, 20);
	ASSERT_TRUE(KB().NotePhenomenonAt(2, Spot, -1));
	auto* p = Make<CAI_Action_Investigate>();
	p->OnTakeAction();
	EXPECT_EQ(p->m_LookUntilTick, 120);
	EXPECT_EQ(p->m_ExpiryTick, -1);
	EXPECT_FALSE(p->m_bRoaming);
	EXPECT_FALSE(m_spAI->m_DeviceLook.IsAvailable());
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f)); // stands while looking
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());

	// The look over, the AI walks to where it can stand at the spot; a destination it
	// already has within 128 units of the spot is kept.
	while (S()->m_GameTick < 120)
		NextTick();
	const CVec3Dfp32 Near = At(40, 30);
	m_spAI->m_Destination = Near;
	p->OnTakeAction();
	EXPECT_EQ(m_spAI->m_Destination, Near);
	EXPECT_FALSE(p->m_bRoaming);
	EXPECT_EQ(p->m_ExpiryTick, -1);
	// One farther away is replaced by the spot.
	NextTick();
	m_spAI->m_Destination = At(80, 20);
	p->OnTakeAction();
	EXPECT_EQ(m_spAI->m_Destination, Spot);
	EXPECT_FALSE(p->m_bRoaming);

	// Within 48 units of it: the roam begins after another 20 ticks of standing.
	MoveChar(m_pChar, Spot + CVec3Dfp32(-40.0f, 0.0f, 0.0f));
	NextTick();
	const int Now = S()->m_GameTick;
	p->OnTakeAction();
	EXPECT_TRUE(p->m_bRoaming);
	EXPECT_EQ(p->m_LookUntilTick, Now + 20);
	EXPECT_EQ(p->m_ExpiryTick, Now + 19);
	NextTick();
	p->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_TRUE(IsNoPos(p->m_spRoam->m_RoamPos));
	while (S()->m_GameTick < Now + 20)
		NextTick();
	p->m_ExpiryTick = -1;
	p->OnTakeAction();
	EXPECT_GE(p->m_ExpiryTick, Now + 20 + 100);
	EXPECT_LE(p->m_ExpiryTick, Now + 20 + 400);
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int>{0, -20, 75, 0, -20, 0, 20}));
}

TEST_F(AIPerceptionWorld, ScanWithNothingPerceivedStandsAndEndsSoon)
{
	auto* p = Make<CAI_Action_Scan>();
	const int Now = S()->m_GameTick;
	p->OnTakeAction();
	EXPECT_GE(p->m_ExpiryTick, Now);
	EXPECT_LE(p->m_ExpiryTick, Now + 10);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	// Nor does an investigation do anything without a phenomenon.
	auto* q = Make<CAI_Action_Investigate>();
	RefreshDevices(m_spAI);
	q->OnTakeAction();
	EXPECT_TRUE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_TRUE(m_spAI->m_DeviceLook.IsAvailable());
}

TEST_F(AIPerceptionWorld, HuntForABeliefWithNowhereToStandGoesToAFreeSpotTowardIt)
{
	// Believed far off the grid: no standable place at it either way, so the hunt goes
	// to a free spot 400 units toward it (the free-spot search draws random offsets, so
	// a search may find nothing).
	Known(Own() + CVec3Dfp32(5000.0f, 0.0f, 0.0f), 7, 3, 100.0f);
	auto* p = Make<CAI_Action_Hunt>();
	for (int i = 0; i < 20 && IsNoPos(p->m_HuntPos); i++)
	{
		p->m_NextSearchTick = 0;
		p->OnTakeAction();
	}
	ASSERT_FALSE(IsNoPos(p->m_HuntPos));
	EXPECT_GT(p->m_HuntPos.x, Own().x + 200.0f);
	EXPECT_LT(CAI_Core::Distance2D(p->m_HuntPos, Own()), 520.0f);
}

TEST_F(AIPerceptionWorld, WatchingWithoutAnAgentOrAReaction)
{
	// Nobody to watch: the watch ends at once, and its kin are not valid.
	auto* pWatch = Make<CAI_Action_Watch>();
	pWatch->m_ExpiryTick = 500;
	pWatch->OnTakeAction();
	EXPECT_EQ(pWatch->m_ExpiryTick, 0);
	auto* pWarn = Make<CAI_Action_Warn>();
	EXPECT_FALSE(Estimate(pWarn).IsValid());
	// A spotted hostile: the warning's values; with AI_REACTION -1 the first tick of a
	// threat or a warning holds its lock with no end (expiry -1).
	Known(Own() + CVec3Dfp32(100.0f, 0.0f, 0.0f), 5, 3);
	SetTick(110); // the handler chooses whom to watch again
	EXPECT_EQ(Values(Estimate(pWarn)), (std::vector<int>{30, -5, 0, 0, 0, 0, 20}));
	m_spAI->m_iReaction = -1;
	for (CAI_Action* p : {static_cast<CAI_Action*>(pWarn), static_cast<CAI_Action*>(Make<CAI_Action_Threaten>())})
	{
		p->OnStart();
		p->m_ExpiryTick = 0;
		p->OnTakeAction();
		EXPECT_EQ(p->m_ExpiryTick, -1) << p->GetType();
	}
}
