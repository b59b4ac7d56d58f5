// Avoid and Escape on the real AI core, continued: what counts as the avoided object's
// threat and the fear that renews the avoidance, the histogram of one given object, a
// friend in the way out, the run to the way out; Escape's fight, threat alert, choice
// of a way out and new positions.
#include "AIBehaviourSupport.h"

#include "WObj_AI/AI_Behaviour_Support.h"

#include "MMisc.h"

using namespace NAIBehaviourTest;

namespace
{
class AIAvoidEscape : public AIBehaviourWorld
{
public:
	// An agent at _Offset from the AI known with the relation, aware of the AI as given.
	CBehaviourChar* Threat(const CVec3Dfp32& _Offset, int _Relation, int _AwareOfMe)
	{
		CBehaviourChar* p = Agent(Own() + _Offset);
		CAI_AgentInfo* pInfo = Know(p, _Relation);
		pInfo->m_AwarenessOfMe = int8(_AwareOfMe);
		return p;
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Avoid
// ---------------------------------------------------------------------------------
TEST_F(AIAvoidEscape, TheAvoidedObjectCountsWhileItThreatensOrTheAIIsAfraid)
{
	// A spotted agent aware of the AI (above 2) and hostile (relation above 3) keeps the
	// avoidance going past its duration; one that is not keeps it only for the duration.
	const struct
	{
		int m_Relation, m_AwareOfMe;
		bool m_bThreat;
	} lCases[] = {{4, 3, true}, {7, 3, true}, {3, 3, false}, {7, 2, false}};
	for (const auto& c : lCases)
	{
		CBehaviourChar* p = Threat(CVec3Dfp32(200.0f, 0.0f, 0.0f), c.m_Relation, c.m_AwareOfMe);
		CAI_Behaviour_Avoid Avoid(m_spAI, p->m_iObject, 2);
		for (int i = 0; i < 5; i++)
			EXPECT_EQ(Avoid.IsValid(), c.m_bThreat || i < 2) << c.m_Relation << " " << c.m_AwareOfMe << " " << i;
		EXPECT_EQ(Avoid.m_Counter, c.m_bThreat ? 0 : 2);
		m_spAI->m_KB.GetAgentInfo(p->m_iObject)->m_Awareness = 0;
	}
	// A frightened AI (the Normal personality fears while the animation flag is set)
	// starts the count again.
	CAI_Behaviour_Avoid Avoid(m_spAI, 0, 2);
	EXPECT_TRUE(Avoid.IsValid());
	EXPECT_TRUE(Avoid.IsValid());
	EXPECT_FALSE(Avoid.IsValid());
	m_spAI->m_bAnimationFlag = 1;
	EXPECT_TRUE(Avoid.IsValid());
	EXPECT_EQ(Avoid.m_Counter, 0);
	m_spAI->m_bAnimationFlag = 0;
	EXPECT_TRUE(Avoid.IsValid());
	EXPECT_EQ(Avoid.m_Counter, 1);
}

TEST_F(AIAvoidEscape, AGivenObjectIsTheOnlyThreatCounted)
{
	CBehaviourChar* pA = Threat(CVec3Dfp32(40.0f, 0.0f, 0.0f), 7, 0);
	Threat(CVec3Dfp32(0.0f, 40.0f, 0.0f), 7, 0);
	CAI_Behaviour_Avoid Avoid(m_spAI, pA->m_iObject, 100);
	Avoid.FindEscapePosition(pA->m_iObject);
	// Weight 16 tripled as it is seen: 96 in its sector (heading 0), 48 on each side.
	EXPECT_EQ(Avoid.m_lSectors[0], 96);
	EXPECT_EQ(Avoid.m_lSectors[1], 48);
	EXPECT_EQ(Avoid.m_lSectors[15], 48);
	for (int i = 2; i < 15; i++)
		EXPECT_LE(Avoid.m_lSectors[i], 0) << i;
	// Both spotted enemies when none is given.
	Avoid.FindEscapePosition(0);
	int nOccupied = 0;
	for (int v : Avoid.m_lSectors)
		nOccupied += (v > 0) ? 1 : 0;
	EXPECT_EQ(nOccupied, 6);
}

TEST_F(AIAvoidEscape, AFriendOnTheWayOutIsTheEscape)
{
	// A threat along +x: the way out (sector 8) lies along -x. A friend there is run to;
	// a friend off to the side is not.
	Threat(CVec3Dfp32(40.0f, 0.0f, 0.0f), 7, 0);
	CBehaviourChar* pSide = Agent(Own() + CVec3Dfp32(0.0f, 150.0f, 0.0f));
	Know(pSide, CAI_AgentInfo::RELATION_FRIENDLY);
	CAI_Behaviour_Avoid Avoid(m_spAI, 0, 100);
	const CVec3Dfp32 Open = Avoid.FindEscapePosition(0);
	ASSERT_FALSE(IsNoPos(Open));
	EXPECT_GT(Open.DistanceSqr(m_spAI->m_Pathfinder.GetPathPosition_2(pSide, false)), 1.0f);
	EXPECT_LT(Open.x, Own().x);
	CBehaviourChar* pBehind = Agent(Own() + CVec3Dfp32(-100.0f, 0.0f, 0.0f));
	Know(pBehind, CAI_AgentInfo::RELATION_FRIENDLY);
	const CVec3Dfp32 ToFriend = Avoid.FindEscapePosition(0);
	EXPECT_LT(ToFriend.DistanceSqr(m_spAI->m_Pathfinder.GetPathPosition_2(pBehind, false)), 1.0f);
}

TEST_F(AIAvoidEscape, TheAvoiderRunsToTheWayOut)
{
	Threat(CVec3Dfp32(40.0f, 0.0f, 0.0f), 7, 3);
	m_spAI->m_spBehaviour = new CAI_Behaviour_Avoid(m_spAI, 0, 100);
	Core()->m_lMoves.clear();
	Act();
	CAI_Behaviour_Avoid* p = As<CAI_Behaviour_Avoid>();
	ASSERT_FALSE(IsNoPos(p->m_EscapePos));
	ASSERT_EQ(Core()->m_lMoves.size(), 1u);
	EXPECT_EQ(Core()->m_lMoves[0].m_Dest, p->m_EscapePos);
	EXPECT_EQ(Core()->m_lMoves[0].m_Speed, -1.0f); // as fast as it can
	EXPECT_TRUE(m_spAI->m_DeviceStance.IsAvailable()); // no crouching
	// The way out is kept while the AI is more than 32 units from it.
	const CVec3Dfp32 First = p->m_EscapePos;
	Act();
	EXPECT_EQ(p->m_EscapePos, First);
}

// ---------------------------------------------------------------------------------
// Escape
// ---------------------------------------------------------------------------------
TEST_F(AIAvoidEscape, AnEscapeFightsAndHeedsAThreatAlert)
{
	TList_Vector<CVec3Dfp32> lPositions;
	lPositions.Add(At(40, 20));
	m_spAI->m_spBehaviour = new CAI_Behaviour_Escape(m_spAI, lPositions);
	CBehaviourChar* pFoe = Threat(CVec3Dfp32(0.0f, 150.0f, 0.0f), 7, 0);
	Act();
	ASSERT_TRUE(m_spAI->m_spBehaviour->GetSubBehaviour());
	EXPECT_EQ(m_spAI->m_spBehaviour->GetSubBehaviour()->GetType(), CAI_Behaviour::ENGAGE);
	pFoe->m_bAlive = false;
	m_spAI->m_KB.GetAgentInfo(pFoe->m_iObject)->m_Awareness = 0;

	m_spAI->m_spBehaviour = new CAI_Behaviour_Escape(m_spAI, lPositions);
	m_spAI->m_bThreatKnown = 1;
	m_spAI->m_bInvestigating = 0;
	m_spAI->m_iThreatWait = 0;
	m_spAI->m_ThreatPos = At(20, 40);
	Core()->m_lMoves.clear();
	Act();
	ASSERT_TRUE(m_spAI->m_spBehaviour->GetSubBehaviour());
	EXPECT_EQ(m_spAI->m_spBehaviour->GetSubBehaviour()->GetType(), CAI_Behaviour::EXPLORE);
	EXPECT_EQ(As<CAI_Behaviour_Escape>()->m_iCurrent, -1); // no way out chosen yet
}

TEST_F(AIAvoidEscape, AnEscapeRunsToAWayOutDrawnAtRandom)
{
	TList_Vector<CVec3Dfp32> lPositions;
	lPositions.Add(At(40, 20));
	lPositions.Add(At(20, 40));
	lPositions.Add(At(5, 5));
	int lCount[3] = {0, 0, 0};
	int nRedrawn = 0;
	for (uint32 k = 0; k < 30; k++)
	{
		m_spAI->m_spBehaviour = new CAI_Behaviour_Escape(m_spAI, lPositions);
		CAI_Behaviour_Escape* p = As<CAI_Behaviour_Escape>();
		Core()->m_lMoves.clear();
		MRTC_SRand(k * 104729u + 5u);
		Act();
		ASSERT_GE(p->m_iCurrent, 0);
		ASSERT_LT(p->m_iCurrent, 3);
		lCount[p->m_iCurrent]++;
		ASSERT_FALSE(Core()->m_lMoves.empty());
		EXPECT_EQ(Core()->m_lMoves.back().m_Dest, p->m_lPositions[p->m_iCurrent]);
		EXPECT_EQ(Core()->m_lMoves.back().m_Speed, m_spAI->m_fIdleSpeed);
		// The choice stays while the way there holds; a failed search draws again.
		const int Chosen = p->m_iCurrent;
		Act();
		EXPECT_EQ(p->m_iCurrent, Chosen);
		m_spAI->m_iPathState = CAI_Pathfinder::STATUS_FAILED;
		MRTC_SRand(k * 7919u + 3u);
		Act();
		nRedrawn += (p->m_iCurrent != Chosen) ? 1 : 0;
		EXPECT_NE(m_spAI->m_iPathState, CAI_Pathfinder::STATUS_FAILED);
	}
	for (int n : lCount)
		EXPECT_GT(n, 2);
	EXPECT_GT(nRedrawn, 10);

	// There: it idles.
	m_pChar->Place(At(40, 20) + CVec3Dfp32(0.0f, 20.0f, 0.0f), 0.0f);
	Core()->m_lMoves.clear();
	Act();
	EXPECT_TRUE(Core()->m_lMoves.empty());
	EXPECT_TRUE(As<CAI_Behaviour_Escape>()->IsValid());
}

TEST_F(AIAvoidEscape, NewEscapePositionsAreTheirWalkablePlaces)
{
	TList_Vector<CVec3Dfp32> lPositions;
	lPositions.Add(At(40, 20));
	CAI_Behaviour_Escape Escape(m_spAI, lPositions);
	Escape.m_iCurrent = 0;
	// a lifted off the floor comes down to it; b off the navigation is dropped.
	Escape.SetParameters(0, 0, At(30, 30) + CVec3Dfp32(0.0f, 0.0f, 16.0f), CVec3Dfp32(-5000.0f, 0.0f, 0.0f));
	ASSERT_EQ(Escape.m_lPositions.Len(), 1);
	EXPECT_EQ(Escape.m_lPositions[0].x, At(30, 30).x);
	EXPECT_EQ(Escape.m_lPositions[0].y, At(30, 30).y);
	EXPECT_LT(Escape.m_lPositions[0].z, At(30, 30).z + 16.0f);
	EXPECT_EQ(Escape.m_iCurrent, 0);
	// Unset positions give none.
	Escape.SetParameters(0, 0, NOPOS, NOPOS);
	EXPECT_EQ(Escape.m_lPositions.Len(), 0);
}
