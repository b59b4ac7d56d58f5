// The core's movement: one tick towards a point, the stuck test, the
// destination-driven move and its path states, arrival, the push of a far jump, the
// search for a reachable position and the escape.
#include "AIPathSupport.h"

#include "WBlockNavResult.h"

#include <cmath>

using namespace NAITest;

namespace
{
// A character locked on its fight target.
class CLockedChar : public CTestAIChar
{
public:
	int m_iFightTarget = 0;
	bool AI_IsFightLocked() override { return true; }
	int AI_GetFightTarget() override { return m_iFightTarget; }
};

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
	// A path of one leg through the given cells (from the character's) with the
	// given point flags, towards a far destination.
	void Leg(const std::vector<std::pair<CVec3Dfp32, uint32>>& _lPoints, const CVec3Dfp32& _Dest)
	{
		TPtr<CWBN_SearchResult> spLeg = new CWBN_SearchResult;
		spLeg->m_NodeRadius = 4.0f;
		for (const auto& p : _lPoints)
		{
			CWBN_SearchResultNode N;
			N.m_Pos = p.first;
			N.m_Flags = p.second;
			N.m_MoveDir = 0;
			spLeg->m_lNodes.Add(N);
		}
		AI().m_Destination = _Dest;
		AI().m_Path.SetGrid(&PF(), _Dest, spLeg);
		AI().m_PathPos = NOPOS;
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

TEST_F(AIMovementWorld, DestinationsAndStandingPlaces)
{
	AI().SetDestination(nullptr);
	EXPECT_TRUE(IsNoPos(AI().m_Destination));
	const CVec3Dfp32 Dest = At(30, 20);
	AI().SetDestination(&Dest);
	EXPECT_EQ(AI().m_Destination, Dest);
	EXPECT_TRUE(AI().IsTraversable(At(20, 20)));
	EXPECT_FALSE(AI().IsTraversable(At(64, 70)));                   // inside the wall
	EXPECT_FALSE(AI().IsTraversable(CVec3Dfp32(-500.0f, 0.0f, 0.0f))); // outside the grid
	// No position: neither a move nor a jump.
	Tick();
	AI().MoveTo(NOPOS);
	AI().JumpTo(NOPOS);
	EXPECT_TRUE(AI().m_DeviceMove.IsAvailable());
	EXPECT_TRUE(AI().m_DeviceJump.IsAvailable());
}

TEST_F(AIMovementWorld, AFightLockedCharacterMovesRelativeToItsTarget)
{
	CLockedChar* pChar = new CLockedChar;
	pChar->m_GUID = S()->m_NextGUID++;
	S()->Add(pChar);
	pChar->Place(At(20, 20), 0.0f);
	CTestAIChar* pTarget = NewChar();
	pTarget->Place(At(20, 20) + CVec3Dfp32(0.0f, -100.0f, 0.0f), 0.0f); // heading 0.25 from the character
	spCAI_Core spAI = new CAI_Core;
	spAI->Init(pChar, S());
	MakeValid(spAI);
	// Facing +x, to a point ahead: relative to the target's heading the point lies a
	// quarter turn to the left, in fight-lock mode; on odd AI ticks the stuck count falls.
	pChar->m_iFightTarget = pTarget->m_iObject;
	RefreshDevices(spAI);
	spAI->m_iAITick = 7;
	spAI->m_iStuckCount = 3;
	spAI->MoveTo(At(20, 20) + CVec3Dfp32(100.0f, 0.0f, 0.0f));
	EXPECT_NEAR(spAI->m_DeviceMove.m_Move.x, 0.0f, 1e-5f);
	EXPECT_NEAR(spAI->m_DeviceMove.m_Move.y, 1.0f, 1e-5f);
	EXPECT_EQ(spAI->m_DeviceMove.GetMoveFlags(), CAI_Core::MOVEMODE_FIGHTLOCK);
	EXPECT_EQ(spAI->m_iStuckCount, 2);
	// Even AI ticks keep the count; a given mode is kept.
	RefreshDevices(spAI);
	spAI->m_iAITick = 8;
	spAI->MoveTo(At(20, 20) + CVec3Dfp32(100.0f, 0.0f, 0.0f), -1.0f, 3);
	EXPECT_EQ(spAI->m_iStuckCount, 2);
	EXPECT_EQ(spAI->m_DeviceMove.GetMoveFlags(), 3);
	// Without a target object the character's own heading is the reference.
	pChar->m_iFightTarget = 999;
	RefreshDevices(spAI);
	spAI->m_DeviceMove.SetMoveFlags(0);
	spAI->MoveTo(At(20, 20) + CVec3Dfp32(100.0f, 0.0f, 0.0f));
	EXPECT_NEAR(spAI->m_DeviceMove.m_Move.x, 1.0f, 1e-5f);
	EXPECT_EQ(spAI->m_DeviceMove.GetMoveFlags(), 0);
}

TEST_F(AIMovementWorld, FollowingByTheModeOfTheSteeringPoint)
{
	const CVec3Dfp32 Far = At(60, 20);
	PlaceAt(At(20, 20));
	// Airborne from the first point: towards the next at the distance to it as speed
	// (24 units: below 0.75 of the forward speed, scaled by 0.7).
	Leg({{At(20, 20), WBN_POINT_AIRBORNE}, {At(23, 20), 0}, {At(30, 20), 0}}, Far);
	Tick();
	AI().FollowPath(200.0f);
	EXPECT_EQ(AI().m_PathPos, At(23, 20));
	EXPECT_NEAR(AI().m_DeviceMove.m_Move.x, 0.7f, 1e-5f);
	EXPECT_TRUE(AI().m_DeviceStance.IsAvailable());
	// A crouching point asks for the crouch.
	Leg({{At(20, 20), WBN_POINT_CROUCH}, {At(23, 20), 0}, {At(30, 20), 0}}, Far);
	Tick();
	AI().FollowPath(200.0f);
	EXPECT_EQ(AI().m_DeviceStance.m_Stance, CAI_Device_Stance::STANCE_CROUCH);
	EXPECT_EQ(AI().m_DeviceStance.m_bHold, 0);
	// At the last point of the leg: arrived, crept up to at a fifth of the speed.
	Leg({{At(18, 20), 0}, {At(20, 20) + CVec3Dfp32(2.0f, 0.0f, 0.0f), 0}}, Far);
	AI().m_iStuckCount = 4;
	Tick();
	AI().FollowPath(200.0f);
	EXPECT_NEAR(AI().m_DeviceMove.m_Move.Length(), 0.7f, 1e-5f);
	EXPECT_EQ(AI().m_iStuckCount, 0);
	// A leg without points cannot be followed: the character stands.
	Leg({}, Far);
	AI().m_iStuckCount = 4;
	Tick();
	AI().FollowPath(200.0f);
	EXPECT_FALSE(AI().m_DeviceMove.IsAvailable());
	EXPECT_EQ(MoveLength(), 0.0f);
	EXPECT_EQ(AI().m_iStuckCount, 0);
}

TEST_F(AIMovementWorld, FollowingEndsWithoutAPointAtThePathsEndAndWithATakenMove)
{
	PlaceAt(At(20, 20));
	// No path: the character stands and the search starts afresh.
	AI().m_Destination = At(60, 20);
	AI().m_iPathState = CAI_Pathfinder::STATUS_FOUND;
	Tick();
	AI().FollowPath(200.0f);
	EXPECT_EQ(MoveLength(), 0.0f);
	EXPECT_FALSE(AI().m_DeviceMove.IsAvailable());
	EXPECT_EQ(AI().m_iPathState, CAI_Core::PATHSTATE_RESET);
	// A destination 5 units on and 10 up is beyond the 8 units of arrival but within
	// the path's own end radius: the end is reached.
	const CVec3Dfp32 Up = At(20, 20) + CVec3Dfp32(5.0f, 0.0f, 10.0f);
	AI().m_Path.SetStraight(&PF(), Up);
	AI().m_Destination = Up;
	AI().m_PathPos = NOPOS;
	Tick();
	AI().FollowPath(200.0f);
	EXPECT_EQ(AI().m_bDestinationReached, 1);
	EXPECT_TRUE(IsNoPos(AI().m_PathPos));
	EXPECT_EQ(MoveLength(), 0.0f);
	// The move device already taken this tick: no move, the stuck test starts again.
	const CVec3Dfp32 Dest = At(60, 20);
	AI().m_Path.SetStraight(&PF(), Dest);
	AI().m_Destination = Dest;
	AI().m_PathPos = Dest;
	AI().m_bDestinationReached = 0;
	Tick();
	AI().m_DeviceMove.Use(0.5f, 0.0f, 0.0f, 0);
	AI().m_iStuckCount = 4;
	AI().FollowPath(200.0f);
	EXPECT_EQ(AI().m_iStuckCount, 0);
	EXPECT_EQ(AI().m_DeviceMove.m_Move.x, 0.5f);
	EXPECT_EQ(AI().m_bDestinationReached, 0);
}

TEST_F(AIMovementWorld, EscapeWithoutAnyPointAheadAndItsEnd)
{
	// Nothing to steer at: the escape turns off the character's own forward axis.
	PlaceAt(At(20, 40), 0.0f);
	AI().m_iAITick = 1;
	AI().m_PathPos = NOPOS;
	AI().m_Destination = NOPOS;
	Tick();
	AI().Escape(200.0f);
	ASSERT_EQ(AI().m_bEscaping, 1);
	ASSERT_FALSE(IsNoPos(AI().m_EscapePos));
	const CVec3Dfp32 Own = m_pChar->m_LinkedPos.GetRow(3);
	const fp32 Off = std::fabs(CAI_Core::AngleDifference(CAI_Core::HeadingToPosition(Own, AI().m_EscapePos), 0.0f));
	EXPECT_GE(Off, 0.2f - 0.02f);
	EXPECT_LE(Off, 0.3f + 0.13f);
	EXPECT_GT(MoveLength(), 0.5f);
	// Within 16 units of the escape point the escape ends; without a destination the
	// character stands.
	AI().m_EscapePos = Own + CVec3Dfp32(5.0f, 0.0f, 0.0f);
	AI().ResetStuckInfo();
	Tick();
	AI().Escape(200.0f);
	EXPECT_EQ(AI().m_bEscaping, 0);
	EXPECT_EQ(AI().m_iPathState, CAI_Core::PATHSTATE_RESET);
	EXPECT_FALSE(AI().m_DeviceMove.IsAvailable());
	EXPECT_EQ(MoveLength(), 0.0f);
}

TEST_F(AIMovementWorld, TheReachableSearchStopsWhereBothSidesMeet)
{
	// In the middle of the closed box every point 96 units away along a quarter-turn
	// heading lies beyond a wall; the one to the east lies beyond the grid, where no
	// ground line is walked.
	PlaceAt(At(118, 20), 0.0f);
	// Steps of a quarter turn from the west: west, north and south walked, east tried
	// once, and there the search ends.
	m_spNav->m_nGroundWalks = 0;
	EXPECT_TRUE(IsNoPos(AI().FindReachablePosition(0.5f, 96.0f, 16.0f, 0.25f, 1.0f, 1)));
	EXPECT_EQ(m_spNav->m_nGroundWalks, 3);
	// A step of nothing tries the heading once to each side.
	m_spNav->m_nGroundWalks = 0;
	EXPECT_TRUE(IsNoPos(AI().FindReachablePosition(0.5f, 96.0f, 16.0f, 0.0f, 1.0f, 1)));
	EXPECT_EQ(m_spNav->m_nGroundWalks, 2);
}

TEST_F(AIMovementWorld, AFoundPathThatWentInvalidIsSearchedAgain)
{
	PlaceAt(At(20, 20));
	Tick();
	ASSERT_TRUE(AI().OnMove(At(40, 20)));
	ASSERT_EQ(AI().m_iPathState, CAI_Pathfinder::STATUS_FOUND);
	const int64 nSearches = Context()->m_PathStats.m_nSearches;
	AI().m_Path.Clear();
	// A frame waiting to be counted is counted by the search's timing.
	Context()->m_PathStats.m_bFramePending = 1;
	const int64 nFrames = Context()->m_PathStats.m_nFrames;
	Tick();
	EXPECT_TRUE(AI().OnMove(At(40, 20)));
	EXPECT_EQ(Context()->m_PathStats.m_nSearches, nSearches + 1);
	EXPECT_EQ(AI().m_iPathState, CAI_Pathfinder::STATUS_FOUND);
	EXPECT_TRUE(AI().m_Path.IsValid());
	EXPECT_EQ(Context()->m_PathStats.m_nFrames, nFrames + 1);
	EXPECT_EQ(Context()->m_PathStats.m_bFramePending, 0);
}

TEST_F(AIMovementWorld, FollowingWithoutAServerStandsAndResets)
{
	spCAI_Core spBare = new CAI_Core;
	spBare->Init(m_pChar, nullptr);
	spBare->m_Destination = At(60, 20);
	spBare->m_iPathState = CAI_Pathfinder::STATUS_FOUND;
	RefreshDevices(spBare);
	spBare->FollowPath(200.0f);
	EXPECT_EQ(spBare->m_iPathState, CAI_Core::PATHSTATE_RESET);
	EXPECT_EQ(spBare->m_DeviceMove.m_Move.Length(), 0.0f);
}

TEST_F(AIMovementWorld, TheEndOfAPartialPathStartsTheSearchAgain)
{
	PlaceAt(At(20, 20));
	const CVec3Dfp32 Dest = At(20, 20) + CVec3Dfp32(5.0f, 0.0f, 0.0f);
	AI().m_Destination = Dest;
	AI().m_Path.SetStraight(&PF(), Dest);
	AI().m_iPathState = CAI_Core::PATHSTATE_PARTIAL;
	Tick();
	// Within 8 units of the partial path's end: reached, and the search is reset so
	// that the next move searches from here.
	EXPECT_TRUE(AI().OnMove(Dest, -1.0f, true));
	EXPECT_EQ(AI().m_iPathState, CAI_Core::PATHSTATE_RESET);
	EXPECT_FALSE(AI().m_Path.IsValid());
	EXPECT_EQ(MoveLength(), 0.0f);
}
