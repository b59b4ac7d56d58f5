// The core's movement: one tick towards a point, the stuck test, the
// destination-driven move and its path states, arrival, the push of a far jump, the
// search for a reachable position and the escape.
#include "AIPathSupport.h"

#include "WBlockNavResult.h"

#include <cmath>

using namespace NAITest;

namespace
{
class AIMovementWorld : public AIPathWorld
{
public:
	CAI_Core& AI() { return *m_spAI; }
	fp32 MoveLength() const { return m_spAI->m_DeviceMove.m_Move.Length(); }
	void PlaceAt(const CVec3Dfp32& _Pos, fp32 _Heading = 0.0f)
	{
		m_pChar->Place(_Pos, _Heading);
		m_pChar->m_LastPos = m_pChar->m_LinkedPos;
	}
	// OnMove once a tick until _nTicks ticks or _Stop answers true; the path states
	// with repeats dropped, starting with the state before the first tick.
	template <class F>
	std::vector<int> States(const CVec3Dfp32& _Dest, int _nTicks, bool _bPartial, F _Stop)
	{
		std::vector<int> l = {AI().m_iPathState};
		for (int i = 0; i < _nTicks; i++)
		{
			Tick();
			SetTick(S()->m_GameTick + 1);
			AI().OnMove(_Dest, -1.0f, _bPartial);
			if (l.back() != AI().m_iPathState)
				l.push_back(AI().m_iPathState);
			if (_Stop())
				break;
		}
		return l;
	}
};
} // namespace

TEST_F(AIMovementWorld, MoveToAPointCloserThanATenthStops)
{
	PlaceAt(At(20, 20));
	AI().m_iStuckCount = 5;
	AI().m_fStuckSqrDist = 30.0f;
	AI().MoveTo(At(20, 20) + CVec3Dfp32(0.05f, 0.0f, 0.0f));
	EXPECT_FALSE(AI().m_DeviceMove.IsAvailable());
	EXPECT_EQ(MoveLength(), 0.0f);
	EXPECT_EQ(AI().m_iStuckCount, 0);
	EXPECT_EQ(AI().m_fStuckSqrDist, -1.0f);
}

TEST_F(AIMovementWorld, MoveVectorsByHeadingAndSpeed)
{
	// Forward speed 200: below 150 the vector is scaled by 0.7.
	struct SCase
	{
		CVec3Dfp32 m_To;
		fp32 m_Speed;
		fp32 m_x, m_y;
	};
	const SCase lCases[] = {
		{CVec3Dfp32(100, 0, 0), -1.0f, 1.0f, 0.0f},
		{CVec3Dfp32(100, 0, 0), 100.0f, 0.7f, 0.0f},
		{CVec3Dfp32(100, 0, 0), 150.0f, 1.0f, 0.0f},
		{CVec3Dfp32(100, 0, 0), 149.0f, 0.7f, 0.0f},
		// Heading 0.25 of the point, relative to the character facing 0: along -y.
		{CVec3Dfp32(0, -100, 0), -1.0f, 0.0f, -1.0f},
		{CVec3Dfp32(-100, 0, 30), 100.0f, -0.7f, 0.0f},
	};
	for (const SCase& c : lCases)
	{
		PlaceAt(CVec3Dfp32(0, 0, 0));
		Tick();
		AI().m_fOwnHeading = -1.0f;
		AI().MoveTo(c.m_To, c.m_Speed);
		EXPECT_NEAR(AI().m_DeviceMove.m_Move.x, c.m_x, 1.0e-5f) << c.m_To.x << "," << c.m_To.y << " at " << c.m_Speed;
		EXPECT_NEAR(AI().m_DeviceMove.m_Move.y, c.m_y, 1.0e-5f) << c.m_To.x << "," << c.m_To.y << " at " << c.m_Speed;
		EXPECT_EQ(AI().m_DeviceMove.m_Move.z, 0.0f);
		EXPECT_GE(AI().m_iActivityLevel, 2);
	}
	// The move is relative to the character's heading: facing the point, straight on.
	PlaceAt(CVec3Dfp32(0, 0, 0), 0.25f);
	Tick();
	AI().m_fOwnHeading = -1.0f;
	AI().MoveTo(CVec3Dfp32(0, -100, 0), 100.0f);
	EXPECT_NEAR(AI().m_DeviceMove.m_Move.x, 0.7f, 1.0e-5f);
	EXPECT_NEAR(AI().m_DeviceMove.m_Move.y, 0.0f, 1.0e-5f);
}

TEST_F(AIMovementWorld, StuckOnTheEleventhTickWithoutProgress)
{
	PlaceAt(At(20, 20));
	AI().m_iStuckTimer = 10;
	const CVec3Dfp32 Target = At(40, 20);
	Tick();
	EXPECT_FALSE(AI().IsStuck(Target)); // the first measure
	for (int i = 1; i <= 10; i++)
	{
		Tick();
		EXPECT_FALSE(AI().IsStuck(Target)) << i;
	}
	Tick();
	EXPECT_TRUE(AI().IsStuck(Target));
	// More than 0.1 squared units closer than the best: the count starts again.
	const fp32 Best = AI().m_fStuckSqrDist;
	// Closer by 0.06 units from 160 away: about 19 squared units, more than 0.1.
	PlaceAt(At(20, 20) + CVec3Dfp32(0.06f, 0.0f, 0.0f));
	Tick();
	EXPECT_FALSE(AI().IsStuck(Target));
	EXPECT_EQ(AI().m_iStuckCount, 0);
	EXPECT_LT(AI().m_fStuckSqrDist, Best - 0.1f);
	// Closer by less than 0.1 squared units counts as no progress.
	PlaceAt(m_pChar->m_LinkedPos.GetRow(3) + CVec3Dfp32(0.0001f, 0.0f, 0.0f));
	Tick();
	EXPECT_FALSE(AI().IsStuck(Target));
	EXPECT_EQ(AI().m_iStuckCount, 1);
}

TEST_F(AIMovementWorld, TheStuckTestWaitsWhileTheMoveDeviceIsUsed)
{
	PlaceAt(At(20, 20));
	AI().m_iStuckTimer = 0;
	AI().m_iStuckCount = 4;
	AI().m_fStuckSqrDist = 9.0f;
	Tick();
	AI().m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
	EXPECT_FALSE(AI().IsStuck(At(40, 20)));
	EXPECT_EQ(AI().m_iStuckCount, 4);
	EXPECT_EQ(AI().m_fStuckSqrDist, 9.0f);
	// The same with the turn device taken.
	Tick();
	AI().m_DeviceTurn.Use(true);
	EXPECT_FALSE(AI().IsStuck(At(40, 20)));
	EXPECT_EQ(AI().m_iStuckCount, 4);
}

TEST_F(AIMovementWorld, OnMoveWithoutAnyDestinationStands)
{
	PlaceAt(At(20, 20));
	Tick();
	EXPECT_FALSE(AI().OnMove(NOPOS));
	EXPECT_FALSE(AI().m_DeviceMove.IsAvailable());
	EXPECT_EQ(MoveLength(), 0.0f);
	EXPECT_EQ(AI().m_iPathState, CAI_Core::PATHSTATE_RESET);
	// A used move device: nothing at all.
	EXPECT_FALSE(AI().OnMove(At(40, 20)));
	EXPECT_TRUE(IsNoPos(AI().m_Destination));
}

TEST_F(AIMovementWorld, OnMoveWithoutAPositionGoesOnToTheStoredOne)
{
	PlaceAt(At(20, 20));
	Tick();
	ASSERT_TRUE(AI().OnMove(At(40, 20)));
	EXPECT_EQ(AI().m_iPathState, CAI_Pathfinder::STATUS_FOUND); // a direct path
	Tick();
	EXPECT_TRUE(AI().ContinueMove());
	EXPECT_EQ(AI().m_Destination, At(40, 20));
	EXPECT_EQ(AI().m_iPathState, CAI_Pathfinder::STATUS_FOUND);
	EXPECT_GT(MoveLength(), 0.5f);
	EXPECT_NEAR(AI().m_DeviceMove.m_Move.x, 1.0f, 1.0e-5f);
	// The other argument orders make the same call.
	Tick();
	EXPECT_TRUE(AI().OnMove_3(true, NOPOS, -1.0f));
	EXPECT_NEAR(AI().m_DeviceMove.m_Move.x, 1.0f, 1.0e-5f);
}

TEST_F(AIMovementWorld, WithinEightUnitsOfTheDestinationTheMoveStops)
{
	PlaceAt(At(20, 20));
	Tick();
	ASSERT_TRUE(AI().OnMove(At(20, 20) + CVec3Dfp32(7.0f, 0.0f, 3.0f)));
	EXPECT_EQ(AI().m_bDestinationReached, 1);
	EXPECT_TRUE(IsNoPos(AI().m_PathPos));
	EXPECT_EQ(MoveLength(), 0.0f);
	// Reset clears the flag.
	AI().ResetPathSearch(true);
	EXPECT_EQ(AI().m_bDestinationReached, 0);
	EXPECT_EQ(AI().m_iPathState, CAI_Core::PATHSTATE_RESET);
}

TEST_F(AIMovementWorld, AFarJumpPushesTheCharacter)
{
	PlaceAt(At(20, 20));
	TPtr<CWBN_SearchResult> spLeg = new CWBN_SearchResult;
	spLeg->m_NodeRadius = 4.0f;
	const std::pair<CVec3Dfp32, uint32> lPoints[] = {
		{At(20, 20), WBN_POINT_JUMP}, {At(22, 20), WBN_POINT_AIRBORNE}, {At(25, 20), 0}, {At(30, 20), 0}};
	for (const auto& p : lPoints)
	{
		CWBN_SearchResultNode N;
		N.m_Pos = p.first;
		N.m_Flags = p.second;
		N.m_MoveDir = 0;
		spLeg->m_lNodes.Add(N);
	}
	AI().m_Destination = At(60, 20);
	AI().m_Path.SetGrid(&PF(), At(60, 20), spLeg);
	m_pChar->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	Tick();
	AI().FollowPath(200.0f);
	// The landing point is 40 units away: a push of length 1 towards it.
	EXPECT_TRUE(AI().m_DeviceJump.m_bJump);
	EXPECT_NEAR(m_pChar->m_PhysVelocity.x, 1.0f, 1.0e-5f);
	EXPECT_NEAR(m_pChar->m_PhysVelocity.y, 0.0f, 1.0e-5f);
	EXPECT_EQ(m_pChar->m_PhysVelocity.z, 0.0f);

	// A jump to a point 24 units away gets no push.
	PlaceAt(At(20, 20));
	spLeg->m_lNodes[2].m_Pos = At(23, 20);
	AI().m_Path.SetGrid(&PF(), At(60, 20), spLeg);
	AI().m_PathPos = NOPOS;
	m_pChar->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	Tick();
	AI().FollowPath(200.0f);
	EXPECT_TRUE(AI().m_DeviceJump.m_bJump);
	EXPECT_EQ(m_pChar->m_PhysVelocity.x, 0.0f);
}

TEST_F(AIMovementWorld, FindReachablePositionTriesAtMostFiveHeadings)
{
	// Inside the closed box near its west wall, looking west: every point 96 units away
	// within a quarter turn lies beyond a wall.
	PlaceAt(At(112, 20), 0.5f);
	m_spNav->m_nGroundWalks = 0;
	EXPECT_TRUE(IsNoPos(AI().FindReachablePosition(0.5f, 96.0f, 16.0f, 0.125f, 0.25f, 1)));
	EXPECT_EQ(m_spNav->m_nGroundWalks, 5);
	// A negative largest angle tries nothing.
	m_spNav->m_nGroundWalks = 0;
	EXPECT_TRUE(IsNoPos(AI().FindReachablePosition(0.5f, 96.0f, 16.0f, 0.125f, -1.0f, 1)));
	EXPECT_EQ(m_spNav->m_nGroundWalks, 0);
	// In the open the heading itself is the answer, a standing point 64 units ahead.
	PlaceAt(At(20, 20), 0.0f);
	m_spNav->m_nGroundWalks = 0;
	const CVec3Dfp32 Got = AI().FindReachablePosition(0.0f, 64.0f, 16.0f, 0.125f, 0.25f, 1);
	EXPECT_EQ(m_spNav->m_nGroundWalks, 1);
	EXPECT_NEAR(Got.x, At(28, 20).x, 1.0e-3f);
	EXPECT_NEAR(Got.y, At(28, 20).y, 1.0e-3f);
}

TEST_F(AIMovementWorld, PathStatesAsASequence)
{
	struct SCase
	{
		const char* m_pName;
		CVec3Dfp32 m_From, m_To;
		bool m_bPartial;
		std::vector<int> m_lStates;
	};
	const SCase lCases[] = {
		// Round the wall: searched over several ticks, then followed.
		{"grid", At(51, 70), At(76, 70), false, {-6, 1, 3}},
		// Into the closed box with partial paths: the partial path is followed.
		{"partial", At(100, 20), At(118, 20), true, {-6, 1, -5}},
		// High in the air: no start position, straight at the destination.
		{"no start", At(20, 100, 45), At(40, 100), false, {-6, -4}},
		// A clear line: found in the first tick.
		{"direct", At(20, 20), At(60, 20), false, {-6, 3}},
	};
	for (const SCase& c : lCases)
	{
		AI().ResetPathSearch(true);
		AI().m_Destination = NOPOS;
		PlaceAt(c.m_From);
		const int Final = c.m_lStates.back();
		const std::vector<int> l = States(c.m_To, 1000, c.m_bPartial, [&] { return AI().m_iPathState == Final; });
		EXPECT_EQ(l, c.m_lStates) << c.m_pName;
	}
}

TEST_F(AIMovementWorld, WithoutAStartPositionTheSearchWaitsForTheCharacterToMove)
{
	PlaceAt(At(20, 100, 45));
	const CVec3Dfp32 Dest = At(40, 100);
	Tick();
	EXPECT_TRUE(AI().OnMove(Dest));
	EXPECT_EQ(AI().m_iPathState, CAI_Core::PATHSTATE_NOSTART);
	EXPECT_EQ(Context()->m_PathStats.m_nFailedPosition, 1);
	EXPECT_GT(MoveLength(), 0.5f);
	// Not moved: straight on without a new try.
	Tick();
	EXPECT_TRUE(AI().OnMove(Dest));
	EXPECT_EQ(Context()->m_PathStats.m_nFailedPosition, 1);
	EXPECT_GT(MoveLength(), 0.5f);
	// Moved (still in the air): tried again.
	PlaceAt(At(21, 100, 45));
	m_pChar->m_LastPos.SetRow(3, At(20, 100, 45));
	Tick();
	EXPECT_TRUE(AI().OnMove(Dest));
	EXPECT_EQ(Context()->m_PathStats.m_nFailedPosition, 2);
}

TEST_F(AIMovementWorld, AStuckCharacterEscapesSideways)
{
	PlaceAt(At(20, 40));
	// Not a tick on which an escape may end by chance.
	AI().m_iAITick = 1;
	Tick();
	ASSERT_TRUE(AI().OnMove(At(60, 40)));
	AI().m_iStuckTimer = 2;
	// No progress for several ticks: the escape starts with a reachable point.
	for (int i = 0; i < 5 && !AI().m_bEscaping; i++)
	{
		Tick();
		AI().OnMove(At(60, 40));
	}
	ASSERT_TRUE(AI().m_bEscaping);
	ASSERT_FALSE(IsNoPos(AI().m_EscapePos));
	// 64 units away at 0.2 to 0.3 of a turn off the heading to the destination.
	const CVec3Dfp32 Own = m_pChar->m_LinkedPos.GetRow(3);
	EXPECT_NEAR(CAI_Core::Distance2D(Own, AI().m_EscapePos), 64.0f, 8.0f);
	const fp32 Off = std::fabs(CAI_Core::AngleDifference(CAI_Core::HeadingToPosition(Own, AI().m_EscapePos), 0.0f));
	EXPECT_GE(Off, 0.2f - 0.02f);
	EXPECT_LE(Off, 0.3f + 0.13f);
	// Arriving at the escape point ends the escape and the move searches again.
	PlaceAt(AI().m_EscapePos);
	Tick();
	AI().m_iAITick = 1;
	AI().OnMove(At(60, 40));
	EXPECT_FALSE(AI().m_bEscaping);
}

TEST_F(AIMovementWorld, MoveAwayFromAnAgentTargetingTheAI)
{
	PlaceAt(At(20, 40));
	CTestAIChar* pAgent = NewChar();
	pAgent->Place(At(16, 40), 0.0f);
	pAgent->m_Target = m_pChar->m_iObject;
	// Unknown agents and agents that do not target the AI: nothing.
	Tick();
	EXPECT_FALSE(AI().MoveAwayFrom(nullptr));
	CAI_AgentInfo* pInfo = AI().m_KB.AddAgent(pAgent->m_iObject);
	ASSERT_NE(pInfo, nullptr);
	pAgent->m_Target = 0;
	pInfo->m_Evaluated = 0;
	EXPECT_FALSE(AI().MoveAwayFrom(pInfo));
	pAgent->m_Target = m_pChar->m_iObject;
	pInfo->m_Evaluated = 0; // the cached answer is asked afresh
	EXPECT_TRUE(AI().MoveAwayFrom(pInfo));
	// Away from the agent: along +x.
	EXPECT_NEAR(AI().m_DeviceMove.m_Move.x, 1.0f, 1.0e-5f);
	// With a wall at the back nothing is gained: the character stands.
	PlaceAt(At(61, 70));
	pAgent->Place(At(57, 70), 0.0f);
	Tick();
	pInfo->m_Evaluated = 0;
	EXPECT_TRUE(AI().MoveAwayFrom(pInfo));
	EXPECT_EQ(MoveLength(), 0.0f);
}
