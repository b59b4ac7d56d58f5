// The game camera: flags, Init and the point buffer, Update's catch-up and state
// settling, the view history and its lookup, the target, chase and focus positions,
// the safe offset, and the springs (integer sequences worked out from the formulas).
#include "CameraTestSupport.h"

#include "WorldDoubles.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace NCameraTest;

namespace
{
class Camera : public CameraWorld
{
public:
	CWObject_Character* m_pChar = nullptr;
	void SetUp() override
	{
		CameraWorld::SetUp();
		m_pChar = NewChar(V(100.0f, 200.0f, 0.0f));
		ASSERT_NE(m_pChar, nullptr);
	}
	CQuorvel_Camera& C() { return Cam(m_pChar); }
	// Advances the world by _n ticks and updates the camera once.
	void Step(int _n = 1, bool _bSync = false)
	{
		Server()->m_GameTick += _n;
		C().Update(Ctx(m_pChar), _bSync, 0);
	}
};

void ExpectMat(const CMat4Dfp32& _M, const fp32 (&_Rows)[4][3], fp32 _Tol = 1e-6f)
{
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(_M.k[r][c], _Rows[r][c], _Tol) << "row " << r << " column " << c;
}
} // namespace

// ---------------------------------------------------------------------------------
// Core
// ---------------------------------------------------------------------------------
TEST_F(Camera, ClearLeavesExactlyResetCombatFramingAndFresh)
{
	CQuorvel_Camera Cam;
	EXPECT_EQ(Cam.m_Flags, 0x46);
	Cam.SetFixedFOV(60.0f);
	Cam.m_Flags |= CQuorvel_Camera::FLAGS_DEVLOCK | CQuorvel_Camera::FLAGS_INITIALISED | CQuorvel_Camera::FLAGS_FIRSTPERSON;
	Cam.Clear();
	EXPECT_EQ(Cam.m_Flags, 0x46);
	EXPECT_EQ(Cam.m_FOV, 90.0f);
	EXPECT_EQ(Cam.m_RailGoal, -1.0f);
	EXPECT_EQ(Cam.m_EventTimer, FLT_MAX);

	Cam.m_Flags |= CQuorvel_Camera::FLAGS_INITIALISED;
	Cam.Empty();
	EXPECT_EQ(Cam.m_Flags, 0x66);
}

TEST_F(Camera, InitOnTheServerBuffersStartCamAndEntersChase)
{
	CWObject_CameraPos* pStart = NewCameraPos("StartCam", V(0.0f, 0.0f, 100.0f));
	C().Init(Ctx(m_pChar));
	EXPECT_TRUE(C().IsInitialised());
	ASSERT_EQ(C().m_PointBuffer.Len(), 1);
	EXPECT_EQ(C().m_PointBuffer[0].m_iCameraObj, pStart->m_iObject);
	EXPECT_EQ(C().m_Pos, V(100.0f, 200.0f, 0.0f));
	EXPECT_EQ(C().m_PrevPos, V(100.0f, 200.0f, 0.0f));
	EXPECT_EQ(C().m_StateID, CQuorvel_Camera::STATE_CHASE);
	EXPECT_EQ(C().m_pState, &C().m_StateChase);

	// Without a character, or without a world, the camera stays uninitialised.
	C().Init(CQuorvel_CameraContext(nullptr, m_spServer, 0.0f));
	EXPECT_FALSE(C().IsInitialised());
	C().Init(CQuorvel_CameraContext(m_pChar, nullptr, 0.0f));
	EXPECT_FALSE(C().IsInitialised());
}

TEST_F(Camera, InitOnTheClientTakesTheClientDataPointsAndPicksTheFirstState)
{
	NWorldTest::CTestWorldClient Client;
	CWObject_CameraPos* pPoint = NewCameraPos("P", V(0.0f, 0.0f, 100.0f));
	struct
	{
		uint8 m_Type;
		bool m_bValid;
		int m_State;
	} lCases[] = {{1, true, 2}, {2, true, 3}, {1, false, 1}};
	for (const auto& Case : lCases)
	{
		CD(m_pChar)->m_CameraPoints[0] = pPoint->m_Point;
		CD(m_pChar)->m_CameraPoints[0].m_Type = Case.m_Type;
		if (!Case.m_bValid)
			CD(m_pChar)->m_CameraPoints[0].m_iCameraObj = -1;
		CD(m_pChar)->m_CameraPoints[1] = pPoint->m_Point; // previous: taken, then reset
		CD(m_pChar)->m_CameraPoints[3].m_iCameraObj = 77;
		CD(m_pChar)->m_RailCameraPercent = 0.25f;
		C().Init(CQuorvel_CameraContext(m_pChar, &Client, 0.0f));
		EXPECT_TRUE(C().IsInitialised());
		EXPECT_EQ(C().m_StateID, Case.m_State) << int(Case.m_Type);
		EXPECT_EQ(C().m_CurPoint.m_iCameraObj, Case.m_bValid ? pPoint->m_iObject : -1);
		EXPECT_FALSE(C().m_PrevPoint.IsValid());
		EXPECT_EQ(C().m_RailPoint.m_iCameraObj, 77);
		EXPECT_EQ(C().m_PointBuffer.Len(), 0);
		if (Case.m_State == 3)
		{
			EXPECT_EQ(C().m_RailGoal, 0.25f); // the replicated rail position
		}
	}
}

// On a client every update takes the four points the server replicated in the client
// data (current, previous, transition, rail) as they stand, once a tick.
TEST_F(Camera, AClientUpdateTakesTheReplicatedPoints)
{
	NWorldTest::CTestWorldClient Client;
	CWObject_CameraPos* pA = NewCameraPos("A", V(0.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(50.0f, 0.0f, 100.0f));
	CD(m_pChar)->m_CameraPoints[0] = pA->m_Point;
	C().Init(CQuorvel_CameraContext(m_pChar, &Client, 0.0f));
	ASSERT_TRUE(C().IsInitialised());
	CD(m_pChar)->m_CameraPoints[0] = pB->m_Point;
	CD(m_pChar)->m_CameraPoints[1] = pA->m_Point;
	CD(m_pChar)->m_CameraPoints[2].m_iCameraObj = 55;
	CD(m_pChar)->m_CameraPoints[3].m_iCameraObj = 66;
	Client.m_GameTick = 1;
	C().Update(CQuorvel_CameraContext(m_pChar, &Client, 0.05f), false, 0);
	EXPECT_EQ(C().m_CurPoint.m_iCameraObj, pB->m_iObject);
	EXPECT_EQ(C().m_PrevPoint.m_iCameraObj, pA->m_iObject);
	EXPECT_EQ(C().m_TransPoint.m_iCameraObj, 55);
	EXPECT_EQ(C().m_RailPoint.m_iCameraObj, 66);
	// A second update in the same tick takes nothing new.
	CD(m_pChar)->m_CameraPoints[3].m_iCameraObj = 67;
	C().Update(CQuorvel_CameraContext(m_pChar, &Client, 0.05f), false, 0);
	EXPECT_EQ(C().m_RailPoint.m_iCameraObj, 66);
	Client.m_GameTick = 2;
	C().Update(CQuorvel_CameraContext(m_pChar, &Client, 0.1f), false, 0);
	EXPECT_EQ(C().m_RailPoint.m_iCameraObj, 67);
}

TEST_F(Camera, OnlyTheFirstPointOfATickIsTakenAndARepeatChangesNothing)
{
	CWObject_CameraPos* pA = NewCameraPos("A", V(0.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(50.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pC = NewCameraPos("C", V(90.0f, 0.0f, 100.0f));
	C().Init(Ctx(m_pChar));
	C().AddToBuffer(pA->m_Point);
	C().AddToBuffer(pB->m_Point);
	C().AddToBuffer(pA->m_Point); // already buffered
	EXPECT_EQ(C().m_PointBuffer.Len(), 2);
	Step();
	EXPECT_EQ(C().m_CurPoint.m_iCameraObj, pA->m_iObject);
	EXPECT_FALSE(C().m_PrevPoint.IsValid());
	EXPECT_EQ(C().m_PointBuffer.Len(), 0);

	C().AddToBuffer(pA->m_Point);
	Step();
	EXPECT_EQ(C().m_CurPoint.m_iCameraObj, pA->m_iObject);
	EXPECT_FALSE(C().m_PrevPoint.IsValid());

	C().AddToBuffer(pC->m_Point);
	Step();
	EXPECT_EQ(C().m_CurPoint.m_iCameraObj, pC->m_iObject);
	EXPECT_EQ(C().m_PrevPoint.m_iCameraObj, pA->m_iObject);
}

// On the server a current point that names a rail object takes that object's point as
// the rail point; one that names none resets it.
TEST_F(Camera, TheServerTakesTheRailPointFromTheRailObject)
{
	CWObject_CameraPos* pRail = NewCameraPos("Rail", V(0.0f, 50.0f, 100.0f));
	pRail->m_Point.m_RailSpeed = 77;
	CWObject_CameraPos* pA = NewCameraPos("A", V(0.0f, 0.0f, 100.0f));
	pA->m_Point.m_iRailObj = pRail->m_iObject;
	C().Init(Ctx(m_pChar));
	C().AddToBuffer(pA->m_Point);
	Step();
	ASSERT_EQ(C().m_CurPoint.m_iCameraObj, pA->m_iObject);
	EXPECT_EQ(C().m_RailPoint.m_iCameraObj, pRail->m_iObject);
	EXPECT_EQ(C().m_RailPoint.m_RailSpeed, 77);
	CWObject_CameraPos* pB = NewCameraPos("B", V(50.0f, 0.0f, 100.0f));
	C().AddToBuffer(pB->m_Point);
	Step();
	EXPECT_FALSE(C().m_RailPoint.IsValid());
}

// ---------------------------------------------------------------------------------
// Update
// ---------------------------------------------------------------------------------
TEST_F(Camera, CatchUpRunsOneUpdateATickOrJumpsWithTheResetFlag)
{
	C().Init(Ctx(m_pChar));
	// Each update draws one focus line.
	Server()->m_nWires = 0;
	Step(5);
	EXPECT_EQ(Server()->m_nWires, 5);
	EXPECT_EQ(C().m_LastTick, 5);
	EXPECT_FALSE(C().m_Flags & CQuorvel_Camera::FLAGS_RESET);

	// Up to date: nothing.
	C().Update(Ctx(m_pChar), false, 0);
	EXPECT_EQ(Server()->m_nWires, 5);

	Server()->m_nWires = 0;
	Step(12);
	EXPECT_EQ(Server()->m_nWires, 1);
	EXPECT_EQ(C().m_LastTick, 17);
	EXPECT_TRUE(C().m_Flags & CQuorvel_Camera::FLAGS_RESET);

	// A synchronous update makes one update, jumps and resets.
	Server()->m_nWires = 0;
	Step(1);
	EXPECT_FALSE(C().m_Flags & CQuorvel_Camera::FLAGS_RESET);
	Step(3, true);
	EXPECT_EQ(Server()->m_nWires, 2);
	EXPECT_EQ(C().m_LastTick, 21);
	EXPECT_TRUE(C().m_Flags & CQuorvel_Camera::FLAGS_RESET);
}

TEST_F(Camera, YawRateIsTwiceTheTurnAndTheLargerOfTwoInACatchUp)
{
	// A point camera due -y of the target's height looks along +y: yaw 0.25, reached at
	// once (reset).
	CWObject_CameraPos* pP = NewCameraPos("P", V(100.0f, 100.0f, 33.6f));
	C().Init(Ctx(m_pChar));
	C().AddToBuffer(pP->m_Point);
	Step();
	EXPECT_NEAR(C().m_Angles.k[0], 0.25f, 1e-5f);
	EXPECT_NEAR(C().m_YawRate, 0.5f, 1e-5f);
	Step();
	EXPECT_NEAR(C().m_YawRate, 0.0f, 1e-5f);

	// Again from yaw 0 in a catch-up of two: the second keeps the first's rate.
	C().Init(Ctx(m_pChar));
	C().m_LastTick = Server()->m_GameTick;
	C().AddToBuffer(pP->m_Point);
	Step(2);
	EXPECT_NEAR(C().m_Angles.k[0], 0.25f, 1e-5f);
	EXPECT_NEAR(C().m_YawRate, 0.5f, 1e-5f);
}

TEST_F(Camera, TheServerCopiesAChangedRailGoalIntoTheClientData)
{
	C().Init(Ctx(m_pChar));
	CD(m_pChar)->m_AutoVar_DirtyMask = 0;
	C().m_RailGoal = 0.5f;
	Step();
	EXPECT_EQ(CD(m_pChar)->m_RailCameraPercent.Get(), 0.5f);
	EXPECT_TRUE(CD(m_pChar)->m_AutoVar_DirtyMask & (1 << CWO_Character_ClientData::GROUP_0080));
	CD(m_pChar)->m_AutoVar_DirtyMask = 0;
	Step();
	EXPECT_EQ(CD(m_pChar)->m_AutoVar_DirtyMask, 0);
}

TEST_F(Camera, ABadStateIdAndNoValidStateAreReportedAndFallBackToChase)
{
	CAssertCapture Asserts;
	C().Init(Ctx(m_pChar));
	C().ChangeState(7, Ctx(m_pChar));
	EXPECT_TRUE(Asserts.Has("Fucked up parameter to ChangeState!"));
	EXPECT_EQ(C().m_StateID, 7);
	EXPECT_EQ(C().m_pState, &C().m_StateChase);
	Step();
	Step();
	EXPECT_EQ(Asserts.Count("No state for the camera! Check the init code for QuorvelCamera"), 2);
	EXPECT_EQ(C().m_pState, &C().m_StateChase);
	C().ChangeState(CQuorvel_Camera::STATE_CHASE, Ctx(m_pChar));
	Step();
	EXPECT_EQ(Asserts.Count("No state for the camera! Check the init code for QuorvelCamera"), 2);

	// A point of a kind no state takes: chase and transition hand it round until the
	// passes run out.
	CWObject_CameraPos* pP = NewCameraPos("P", V(0.0f, 0.0f, 100.0f));
	pP->m_Point.m_Type = 3;
	C().AddToBuffer(pP->m_Point);
	Step();
	EXPECT_TRUE(Asserts.Has("CQuorvel_Camera::Update() No valid state! Check the camera points or the state machine in CQuorvel_Camera"));
	EXPECT_EQ(C().m_StateID, CQuorvel_Camera::STATE_CHASE);
}

// ---------------------------------------------------------------------------------
// History and view
// ---------------------------------------------------------------------------------
TEST_F(Camera, TheStoredViewTurnsInTheOrderOfTheViewAxes)
{
	// Worked out row by row with the engine's rotation matrices (about z rows (c, s, 0),
	// (-s, c, 0), about x (1, 0, 0), (0, c, s), (0, -s, c), about y (c, 0, -s), (0, 1, 0),
	// (s, 0, c)) multiplied in front in turn: z by minus the freelook's z, z by the yaw, x
	// by the roll, y by the pitch, y by minus the freelook's y, x by -0.25, y by +0.25.
	// The rows come out as right, down and forward.
	struct
	{
		fp32 m_Yaw, m_Pitch, m_FreeLookY, m_FreeLookZ;
		fp32 m_Rows[4][3];
	} lCases[] = {
		// Along +x, level.
		{0.0f, 0.0f, 0.0f, 0.0f, {{0, -1, 0}, {0, 0, -1}, {1, 0, 0}, {1, 2, 3}}},
		// Along +y.
		{0.25f, 0.0f, 0.0f, 0.0f, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 2, 3}}},
		// Looking down.
		{0.0f, 0.25f, 0.0f, 0.0f, {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}, {1, 2, 3}}},
		// Freelook up.
		{0.0f, 0.0f, 0.25f, 0.0f, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {1, 2, 3}}},
		// Yaw 0.25 with freelook z 0.25 taken off: along +x again.
		{0.25f, 0.0f, 0.0f, 0.25f, {{0, -1, 0}, {0, 0, -1}, {1, 0, 0}, {1, 2, 3}}},
	};
	int Tick = 10;
	for (const auto& Case : lCases)
	{
		CQuorvel_Camera Cam;
		Cam.m_Pos = V(1.0f, 2.0f, 3.0f);
		Cam.m_Angles = V(Case.m_Yaw, Case.m_Pitch, 0.0f);
		Cam.m_FreeLook = V(0.0f, Case.m_FreeLookY, Case.m_FreeLookZ);
		Cam.StoreViewMatrix(Tick);
		ASSERT_TRUE(Cam.m_ViewHistory[0].m_bValid);
		EXPECT_EQ(Cam.m_ViewHistory[0].m_GameTick, Tick);
		ExpectMat(Cam.m_ViewHistory[0].m_Mat, Case.m_Rows);
	}
	// A roll of 0.25 alone turns about x before the view's -0.25 about x takes it off
	// again: only the last turn, y by +0.25, is left.
	CQuorvel_Camera Rolled;
	Rolled.m_Pos = V(1.0f, 2.0f, 3.0f);
	Rolled.m_Angles = V(0.0f, 0.0f, 0.25f);
	Rolled.StoreViewMatrix(Tick);
	ExpectMat(Rolled.m_ViewHistory[0].m_Mat, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 2, 3}});
}

TEST_F(Camera, TheStoredViewLooksAtTheFocus)
{
	// Point cameras around the character: after the first tick the forward row points
	// from the eye to the focus.
	const CVec3Dfp32 lEyes[] = {V(0.0f, 200.0f, 100.0f), V(100.0f, 50.0f, 33.6f), V(250.0f, 300.0f, 10.0f)};
	for (const CVec3Dfp32& Eye : lEyes)
	{
		CWObject_CameraPos* pP = NewCameraPos("P", Eye);
		Server()->m_GameTick += 10;
		C().Init(Ctx(m_pChar));
		C().m_LastTick = Server()->m_GameTick;
		C().AddToBuffer(pP->m_Point);
		Step();
		CMat4Dfp32 M;
		C().GetViewMatrix_2(M, 1.0f, Server()->m_GameTick);
		CVec3Dfp32 d = C().m_FocusPos - Eye;
		d.Normalize();
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(M.k[2][k], d.k[k], 1e-4f) << Eye.GetString().Str();
	}
}

TEST_F(Camera, TheHistoryKeepsTheFirstStoreOfATickAndReplacesTheLowest)
{
	CQuorvel_Camera Cam;
	Cam.m_Pos = V(1.0f, 0.0f, 0.0f);
	Cam.StoreViewMatrix(3);
	Cam.m_Pos = V(2.0f, 0.0f, 0.0f);
	Cam.StoreViewMatrix(3);
	EXPECT_EQ(Cam.m_ViewHistory[0].m_Mat.k[3][0], 1.0f);
	EXPECT_FALSE(Cam.m_ViewHistory[1].m_bValid);
	for (int t = 4; t <= 12; t++)
		Cam.StoreViewMatrix(t); // ten ticks 3..12
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(Cam.m_ViewHistory[i].m_GameTick, 3 + i);
	Cam.m_Pos = V(5.0f, 0.0f, 0.0f);
	Cam.StoreViewMatrix(13);
	EXPECT_EQ(Cam.m_ViewHistory[0].m_GameTick, 13);
	EXPECT_EQ(Cam.m_ViewHistory[0].m_Mat.k[3][0], 5.0f);
	EXPECT_EQ(Cam.m_ViewHistory[1].m_GameTick, 4);
}

TEST_F(Camera, TheViewLookupBlendsPairsAndStepsBack)
{
	CQuorvel_Camera Cam;
	CMat4Dfp32 M;
	// No history: the identity; tick 1 or below: the identity.
	Cam.GetViewMatrix_2(M, 0.5f, 1);
	EXPECT_EQ(M.k[3][0], 0.0f);
	auto Store = [&](int _Tick, fp32 _x, bool _bSnap) {
		Cam.m_Pos = V(_x, 0.0f, 0.0f);
		Cam.SetFlag(CQuorvel_Camera::FLAGS_SNAPVIEW, _bSnap);
		Cam.StoreViewMatrix(_Tick);
	};
	Store(10, 100.0f, false);
	Store(11, 200.0f, false);
	Store(12, 300.0f, true);
	Store(20, 800.0f, false);
	Store(21, 900.0f, false);
	struct
	{
		fp32 m_Frac;
		int m_Tick;
		fp32 m_x;
	} lCases[] = {
		{0.5f, 1, 0.0f},     // tick 1: the identity
		{0.0f, 11, 100.0f},  // fraction 0: the previous tick's matrix
		{0.25f, 11, 125.0f}, // blended
		{0.3f, 12, 300.0f},  // the tick's own: it snapped
		{0.3f, 10, 100.0f},  // only the tick
		{0.5f, 22, 850.0f},  // one back: (20, 21)
		{0.5f, 25, 850.0f},  // four back: (20, 21)
		{0.5f, 26, 100.0f},  // five back: none; the oldest slot
	};
	for (const auto& Case : lCases)
	{
		Cam.GetViewMatrix_2(M, Case.m_Frac, Case.m_Tick);
		EXPECT_NEAR(M.k[3][0], Case.m_x, 1e-3f) << Case.m_Tick << " " << Case.m_Frac;
	}
	// The stepped-back pair carries the snap flag of its later tick.
	Store(31, 1000.0f, true);
	Store(30, 950.0f, false);
	Cam.GetViewMatrix_2(M, 0.5f, 33);
	EXPECT_NEAR(M.k[3][0], 1000.0f, 1e-3f);
	// Without an oldest slot: the identity.
	CQuorvel_Camera Empty;
	Empty.GetViewMatrix_2(M, 0.5f, 40);
	EXPECT_EQ(M.k[3][0], 0.0f);
	EXPECT_EQ(M.k[0][0], 1.0f);
}

TEST_F(Camera, GetViewMatrixInitialisesAndWritesTheDebugLines)
{
	Server()->m_GameTick = 7;
	auto Lines = ConsoleOf([&] {
		CMat4Dfp32 M;
		EXPECT_TRUE(C().GetViewMatrix(m_spServer, M, m_pChar, 0.3f, 7, true));
	});
	EXPECT_TRUE(C().IsInitialised());
	ASSERT_EQ(Lines.size(), 3u);
	EXPECT_EQ(Lines[0], "===========================================");
	// The world's address in its full width.
	char Expected[128];
	snprintf(Expected, sizeof(Expected), "Client: %llX \t GameTick: 7 \t IP: 0.3000",
		(unsigned long long)(uintptr_t)m_spServer.Get());
	EXPECT_EQ(Lines[1], Expected);
	EXPECT_EQ(Lines[2], "");
	auto Quiet = ConsoleOf([&] {
		CMat4Dfp32 M;
		C().GetViewMatrix(m_spServer, M, m_pChar, 0.3f, 7, false);
	});
	EXPECT_TRUE(Quiet.empty());
}

// ---------------------------------------------------------------------------------
// Positions
// ---------------------------------------------------------------------------------
TEST_F(Camera, TargetAndChaseGoal)
{
	C().Init(Ctx(m_pChar));
	// 1.2 x the physical height 28.
	EXPECT_NEAR(C().GetTargetPos(Ctx(m_pChar)).k[2], 33.6f, 1e-5f);
	// 48 back along +x and 24 up; the first call takes the goal (to the spring's 1/512).
	C().UpdateChasePos(Ctx(m_pChar));
	EXPECT_NEAR(C().m_ChasePos.k[0], 52.0f, 2e-3f);
	EXPECT_NEAR(C().m_ChasePos.k[1], 200.0f, 2e-3f);
	EXPECT_NEAR(C().m_ChasePos.k[2], 57.6f, 2e-3f);

	// Turned to +y and moved: the spring moves part of the way.
	Place(m_pChar, V(100.0f, 300.0f, 0.0f), 0.25f);
	C().UpdateChasePos(Ctx(m_pChar));
	EXPECT_GT(C().m_ChasePos.k[1], 200.0f);
	EXPECT_LT(C().m_ChasePos.k[1], 252.0f);
	EXPECT_NE(C().m_ChaseVel.k[1], 0.0f);
	// In first person it jumps there at rest.
	C().m_Flags |= CQuorvel_Camera::FLAGS_FIRSTPERSON;
	C().UpdateChasePos(Ctx(m_pChar));
	EXPECT_NEAR(C().m_ChasePos.k[0], 100.0f, 1e-3f);
	EXPECT_NEAR(C().m_ChasePos.k[1], 252.0f, 1e-3f);
	EXPECT_EQ(C().m_ChaseVel, V(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(C().m_PrevChasePos, C().m_ChasePos);
}

TEST_F(Camera, FocusLeadCombatBlendAndFocusObject)
{
	C().Init(Ctx(m_pChar));
	const CVec3Dfp32 Target = C().GetTargetPos(Ctx(m_pChar));
	// Lead: the eye 96 from the target gives weight (96 - 32) / 256 = 0.25; velocity
	// (2, 0, 0) x 20 x 0.25 = 10 ahead.
	C().m_Pos = Target - V(96.0f, 0.0f, 0.0f);
	m_pChar->m_PhysVelocity = V(2.0f, 0.0f, 0.0f);
	C().UpdateFocusPos(Ctx(m_pChar));
	EXPECT_NEAR(C().m_LeadWeight, 0.25f, 1e-6f);
	EXPECT_NEAR(C().m_RawFocus.k[0], Target.k[0] + 10.0f, 1e-4f);
	for (int k = 0; k < 3; k++) // taken at once from zero (to the spring's 1/512)
		EXPECT_NEAR(C().m_FocusPos.k[k], C().m_RawFocus.k[k], 2e-3f);

	// Close by: no lead.
	C().m_Pos = Target - V(20.0f, 0.0f, 0.0f);
	C().UpdateFocusPos(Ctx(m_pChar));
	EXPECT_EQ(C().m_LeadWeight, 0.0f);

	// A combat target: 0.45 of the way in x and y, the target's height kept.
	CWObject_Character* pFoe = NewChar(V(200.0f, 300.0f, 50.0f));
	CD(m_pChar)->m_iTarget = pFoe->m_iObject;
	C().m_Pos = Target - V(96.0f, 0.0f, 0.0f);
	C().UpdateFocusPos(Ctx(m_pChar));
	EXPECT_NEAR(C().m_RawFocus.k[0], 145.0f, 1e-4f);
	EXPECT_NEAR(C().m_RawFocus.k[1], 245.0f, 1e-4f);
	EXPECT_NEAR(C().m_RawFocus.k[2], Target.k[2], 1e-4f);
	EXPECT_EQ(C().m_LeadWeight, 0.0f);

	// A focus object wins over both.
	CWObject_CameraPos* pLook = NewCameraPos("Look", V(-5.0f, 7.0f, 9.0f));
	C().m_CurPoint.m_iCameraObj = 1;
	C().m_CurPoint.m_iFocusObj = pLook->m_iObject;
	C().UpdateFocusPos(Ctx(m_pChar));
	EXPECT_EQ(C().m_RawFocus, V(-5.0f, 7.0f, 9.0f));
}

TEST_F(Camera, ANonFinitePositionIsReportedAndKeepsTheLastValues)
{
	C().Init(Ctx(m_pChar));
	C().UpdateChasePos(Ctx(m_pChar));
	C().UpdateFocusPos(Ctx(m_pChar));
	const CVec3Dfp32 Chase = C().m_ChasePos, Focus = C().m_FocusPos;
	m_pChar->m_LinkedPos.k[3][0] = std::nanf("");
	auto Lines = ConsoleOf([&] {
		C().UpdateChasePos(Ctx(m_pChar));
		C().UpdateFocusPos(Ctx(m_pChar));
	});
	EXPECT_EQ(std::count(Lines.begin(), Lines.end(), "ALERT! OnClientRefresh _pObj->m_Pos is invalid"), 2);
	EXPECT_EQ(C().m_ChasePos, Chase);
	EXPECT_EQ(C().m_FocusPos, Focus);
}

TEST_F(Camera, SafeOffsetShortensInFrontOfWallsOverTwentyFiveLines)
{
	C().Init(Ctx(m_pChar));
	C().m_Pos = V(0.0f, 0.0f, 50.0f);
	CVec3Dfp32 Applied;
	Server()->m_nLines = 0;
	Server()->m_lLineFlags.clear();
	C().AddPosSafeOffset(Applied, Ctx(m_pChar), V(100.0f, 0.0f, 0.0f));
	EXPECT_EQ(Server()->m_nLines, 25);
	for (const auto& Flags : Server()->m_lLineFlags)
		EXPECT_EQ(Flags, std::make_pair(0x33, 0x13));
	EXPECT_EQ(Applied, V(100.0f, 0.0f, 0.0f));
	EXPECT_EQ(C().m_Pos, V(100.0f, 0.0f, 50.0f));

	// Every ray meets a wall halfway (R = 132): (0.5 x 132 - 32) / 100 = 0.34.
	Server()->m_fnLine = [](const CVec3Dfp32&, const CVec3Dfp32&, CCollisionInfo* _pInfo) {
		_pInfo->m_bIsValid = 1;
		_pInfo->m_Time = 0.5f;
		return true;
	};
	Server()->m_nLines = 0;
	C().m_Pos = V(0.0f, 0.0f, 50.0f);
	const CVec3Dfp32 Result = C().AddPosSafeOffset(Applied, Ctx(m_pChar), V(0.0f, -100.0f, 0.0f));
	EXPECT_EQ(Server()->m_nLines, 25);
	EXPECT_NEAR(Applied.k[1], -34.0f, 1e-4f);
	EXPECT_EQ(Result, Applied);
	EXPECT_NEAR(C().m_Pos.k[1], -34.0f, 1e-4f);

	// A wall right at the eye: nothing; a push of nothing: no direction, nothing moved
	// and no line asked.
	Server()->m_fnLine = [](const CVec3Dfp32&, const CVec3Dfp32&, CCollisionInfo* _pInfo) {
		_pInfo->m_bIsValid = 1;
		_pInfo->m_Time = 0.1f;
		return true;
	};
	C().AddPosSafeOffset(Applied, Ctx(m_pChar), V(0.0f, 100.0f, 0.0f));
	EXPECT_EQ(Applied.k[1], 0.0f);
	Server()->m_nLines = 0;
	const CVec3Dfp32 Before = C().m_Pos;
	C().AddPosSafeOffset(Applied, Ctx(m_pChar), V(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(Applied, V(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(C().m_Pos, Before);
	EXPECT_EQ(Server()->m_nLines, 0);
}

TEST_F(Camera, DevModeLockAndRelease)
{
	C().Init(Ctx(m_pChar));
	EXPECT_TRUE(C().DevModeLock(V(5.0f, 6.0f, 7.0f)));
	ASSERT_EQ(C().m_PointBuffer.Len(), 1);
	EXPECT_EQ(C().m_PointBuffer[0].m_iCameraObj, 99999999);
	EXPECT_FALSE(C().m_PointBuffer[0].m_Flags & CQuorvel_CameraPoint::FLAGS_INTERPOLATE_ALL);
	EXPECT_TRUE(C().IsDevLocked());
	// The lock point puts the eye where the camera is.
	CVec3Dfp32 Pos;
	C().m_PointBuffer[0].GetCameraPos(Pos, &C(), Ctx(m_pChar));
	EXPECT_EQ(Pos, V(5.0f, 6.0f, 7.0f));
	auto Lines = ConsoleOf([&] { C().DevModeLockRelease(); });
	EXPECT_EQ(Lines, std::vector<std::string>{"Camera Released"});
	EXPECT_FALSE(C().IsDevLocked());
	EXPECT_TRUE(C().IsInitialised());
	// Released again, or never locked: nothing happens, no line.
	C().AddToBuffer(C().m_CurPoint);
	const int nBuffered = C().m_PointBuffer.Len();
	EXPECT_TRUE(ConsoleOf([&] { C().DevModeLockRelease(); }).empty());
	EXPECT_EQ(C().m_PointBuffer.Len(), nBuffered);
	EXPECT_TRUE(C().IsInitialised());
}

// ---------------------------------------------------------------------------------
// Springs
// ---------------------------------------------------------------------------------
TEST(CameraSprings, CharacterSpringSequences)
{
	// From 0 toward 10 at rest, in units of 1/512, worked out from
	// V += trunc((-kV - (P - T) k^2 / 4) / 256), P += V >> 8.
	struct
	{
		fp32 m_k;
		int m_lP[6];
	} lCases[] = {
		{300.0f, {1757, 2609, 3324, 3817, 4179, 4439}},
		{120.0f, {281, 696, 1159, 1622, 2060, 2461}},
		{100.0f, {195, 501, 864, 1247, 1628, 1993}},
	};
	for (const auto& Case : lCases)
	{
		CVec3Dfp32 Value(0.0f, 0.0f, 0.0f), Vel(0.0f, 0.0f, 0.0f);
		for (int i = 0; i < 6; i++)
		{
			CWObject_Character::Char_SpringStep(Value, Vel, CVec3Dfp32(10.0f, 0.0f, 0.0f), Case.m_k);
			EXPECT_EQ(Value.k[0] * 512.0f, fp32(Case.m_lP[i])) << Case.m_k << " step " << i;
			EXPECT_EQ(Value.k[1], 0.0f);
		}
	}
}

TEST(CameraSprings, ScaledSpringSequences)
{
	// From 0 toward 1 at rest, in units of 1/256000: P = round(value x 256000), V =
	// round(velocity x 256), V += trunc((-kV - k^2 (P - G) / 4) / 256), P += V >> 8.
	struct
	{
		fp32 m_k;
		int m_lP[6];
	} lCases[] = {
		{50.0f, {2441, 6823, 12726, 19796, 27737, 36304}},
		{80.0f, {6250, 16644, 29633, 44089, 59201, 74395}},
		{30.0f, {878, 2529, 4857, 7774, 11202, 15068}},
		{300.0f, {87890, 130499, 166262, 190924, 209027, 222042}},
	};
	for (const auto& Case : lCases)
	{
		fp32 Value = 0.0f, Vel = 0.0f;
		for (int i = 0; i < 6; i++)
		{
			CQuorvel_CameraState::SpringStep(Value, 1.0f, Vel, Case.m_k);
			EXPECT_EQ(std::lround(fp64(Value) * 256000.0), Case.m_lP[i]) << Case.m_k << " step " << i;
		}
	}
	// Velocities keep their 1/256 steps: the first step at k 50 gives V = 50^2 x 256000
	// / 1024 = 625000.
	fp32 Value = 0.0f, Vel = 0.0f;
	CQuorvel_CameraState::SpringStep(Value, 1.0f, Vel, 50.0f);
	EXPECT_EQ(Vel * 256.0f, 625000.0f);
}

TEST_F(Camera, CopiesTakeTheStatesButNotTheHistory)
{
	CWObject_CameraPos* pP = NewCameraPos("P", V(100.0f, 100.0f, 33.6f));
	C().Init(Ctx(m_pChar));
	C().AddToBuffer(pP->m_Point);
	Step();
	ASSERT_TRUE(C().m_ViewHistory[0].m_bValid || C().m_LastTick > 0);
	C().AddToBuffer(pP->m_Point); // pending: a copy does not take it
	// Assigned and copy-constructed alike.
	CQuorvel_Camera Assigned;
	Assigned = C();
	const CQuorvel_Camera Constructed(C());
	for (const CQuorvel_Camera* pCopy : {static_cast<const CQuorvel_Camera*>(&Assigned), &Constructed})
	{
		const CQuorvel_Camera& Copy = *pCopy;
		EXPECT_EQ(Copy.m_StateID, CQuorvel_Camera::STATE_POINT);
		EXPECT_EQ(Copy.m_StatePoint.m_PointA.m_iCameraObj, pP->m_iObject);
		EXPECT_EQ(Copy.m_CurPoint.m_iCameraObj, pP->m_iObject);
		EXPECT_EQ(Copy.m_Pos, C().m_Pos);
		EXPECT_EQ(Copy.m_Flags, C().m_Flags);
		EXPECT_EQ(Copy.m_FOV, C().m_FOV);
		EXPECT_EQ(Copy.m_pState, nullptr); // taken from the id by the next update
		EXPECT_FALSE(Copy.m_ViewHistory[0].m_bValid);
		EXPECT_EQ(Copy.m_LastTick, 0);
		EXPECT_EQ(Copy.m_PointBuffer.Len(), 0);
	}
}

TEST_F(Camera, BrokenPointsAndPositionsAreReported)
{
	CAssertCapture Asserts;
	CMat4Dfp32 M;
	CQuorvel_CameraPoint None;
	None.GetRenderMatrix(M, m_spServer, 0.0f, 0);
	EXPECT_TRUE(Asserts.Has("GetRenderMatrix should not be called on invalid camera!"));
	// A point with a path length whose object has no keyframes: its own matrix.
	CWObject_CameraPos* pP = NewCameraPos("P", V(1.0f, 2.0f, 3.0f));
	pP->m_Point.m_PathLength = 4.0f;
	pP->m_Point.GetRenderMatrix(M, m_spServer, 1.0f, 0);
	EXPECT_TRUE(Asserts.Has("Invalid pos history. Even after load!"));
	EXPECT_EQ(M.GetRow(3), V(1.0f, 2.0f, 3.0f));
	// An object of another class is not asked for keyframes: its client slot is kept.
	CQuorvel_CameraPoint OnChar;
	OnChar.m_iCameraObj = m_pChar->m_iObject;
	OnChar.m_PathLength = 4.0f;
	CReferenceCount* pSlot = m_pChar->m_lspClientObj[1].Get();
	OnChar.GetRenderMatrix(M, m_spServer, 1.0f, 0);
	EXPECT_EQ(m_pChar->m_lspClientObj[1].Get(), pSlot);

	// A camera object nowhere: the eye becomes no position at all.
	CWObject_CameraPos* pBad = NewCameraPos("Bad", V(0.0f, 0.0f, 0.0f));
	for (int k = 0; k < 3; k++)
		pBad->m_LinkedPos.k[3][k] = std::nanf("");
	C().Init(Ctx(m_pChar));
	C().AddToBuffer(pBad->m_Point);
	Step();
	EXPECT_TRUE(Asserts.Has("CRAPPY POSITION FOR THE CAMERA!"));
}

// Asked without a world (or about an object that does not exist), the camera answers
// with neutral values and never reads one.
TEST_F(Camera, WithoutAWorldTheCameraAnswersNeutrally)
{
	CWObject_CameraPos* pP = NewCameraPos("P", V(100.0f, 100.0f, 33.6f));
	C().Init(Ctx(m_pChar));
	C().AddToBuffer(pP->m_Point);
	Step();
	const CQuorvel_CameraContext NoWorld(m_pChar, nullptr, Ctx(m_pChar).m_GameTime);

	// The point: no matrix but the unit one, no eye but the origin.
	CMat4Dfp32 Mat;
	Mat.k[3][0] = 5.0f;
	pP->m_Point.GetRenderMatrix(Mat, nullptr, 0.0f, 0);
	ExpectMat(Mat, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}});
	CVec3Dfp32 Pos(1, 2, 3);
	pP->m_Point.GetCameraPos(Pos, &C(), NoWorld);
	EXPECT_EQ(Pos, V(0.0f, 0.0f, 0.0f));

	// The character's place is its own matrix; no character has none; no combat target.
	m_pChar->m_Pos.SetRow(3, V(7.0f, 8.0f, 9.0f));
	EXPECT_EQ(CQuorvel_Camera::GetCharPos(NoWorld), V(7.0f, 8.0f, 9.0f));
	EXPECT_EQ(CQuorvel_Camera::GetCharPos(CQuorvel_CameraContext(nullptr, Server(), 0.0f)), V(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(CQuorvel_Camera::GetCombatTarget(NoWorld), 0);

	// Names: none without a server or for an index that names no object.
	EXPECT_STREQ(CQuorvel_Camera::GetObjectName(nullptr, pP->m_iObject).Str(), "");
	EXPECT_STREQ(CQuorvel_Camera::GetObjectName(Server(), pP->m_iObject).Str(), "P");
	EXPECT_STREQ(CQuorvel_Camera::GetObjectName(Server(), 4000).Str(), "");

	// No fade message goes anywhere without a server.
	NCharTest::GameMessages().clear();
	CQuorvel_Camera::SendFadeMessage(NoWorld, 300);
	EXPECT_TRUE(FadeMessages().empty());

	// An update without a world changes nothing.
	const int LastTick = C().m_LastTick;
	const CVec3Dfp32 Eye = C().m_Pos;
	Server()->m_GameTick += 5;
	C().Update(NoWorld, false, 0);
	EXPECT_EQ(C().m_LastTick, LastTick);
	EXPECT_EQ(C().m_Pos, Eye);
}

TEST_F(Camera, ClearRestsEveryPositionSpringAngleAndPoint)
{
	CQuorvel_Camera Cam;
	const CVec3Dfp32 Some(1.0f, 2.0f, 3.0f);
	Cam.m_PrevPos = Cam.m_Pos = Cam.m_PosDelta = Some;
	Cam.m_LeadWeight = 0.5f;
	Cam.m_FocusPos = Cam.m_FocusVel = Cam.m_RawFocus = Some;
	Cam.m_PrevChasePos = Cam.m_ChasePos = Cam.m_ChaseVel = Some;
	Cam.m_RailPercent = Cam.m_RailGoal = 0.5f;
	Cam.m_RailPercentVel = 0.25f;
	Cam.m_FOV = Cam.m_PrevFOV = Cam.m_TargetFOV = 60.0f;
	Cam.m_FOVVel = 2.0f;
	Cam.m_YawRate = 0.5f;
	Cam.m_PrevAngles = Cam.m_Angles = Some;
	Cam.m_AngleVel[0] = Cam.m_AngleVel[1] = 0.1f;
	Cam.m_EventTimer = 5.0f;
	Cam.m_PushAmount = Cam.m_PushAngle = Cam.m_PrevPushAmount = Cam.m_PrevPushAngle = 0.3f;
	Cam.m_PushAmountVel = Cam.m_PushAngleVel = 0.2f;
	Cam.m_PrevFreeLook = Cam.m_FreeLook = Cam.m_FreeLookVel = Cam.m_FreeLookInput = Some;
	Cam.m_LastTick = 40;
	Cam.m_StateID = CQuorvel_Camera::STATE_RAIL;
	Cam.m_CurPoint.m_iCameraObj = Cam.m_PrevPoint.m_iCameraObj = 5;
	Cam.m_TransPoint.m_iCameraObj = Cam.m_RailPoint.m_iCameraObj = 6;
	Cam.m_CurPoint.m_FOV = 30;
	Cam.AddToBuffer(Cam.m_CurPoint);
	Cam.Clear();

	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	for (const CVec3Dfp32* p : {&Cam.m_PrevPos, &Cam.m_Pos, &Cam.m_PosDelta, &Cam.m_FocusPos, &Cam.m_FocusVel,
			 &Cam.m_RawFocus, &Cam.m_PrevChasePos, &Cam.m_ChasePos, &Cam.m_ChaseVel, &Cam.m_PrevAngles, &Cam.m_Angles,
			 &Cam.m_PrevFreeLook, &Cam.m_FreeLook, &Cam.m_FreeLookVel, &Cam.m_FreeLookInput})
		EXPECT_EQ(*p, Zero);
	for (fp32 v : {Cam.m_LeadWeight, Cam.m_RailPercentVel, Cam.m_FOVVel, Cam.m_YawRate, Cam.m_AngleVel[0],
			 Cam.m_AngleVel[1], Cam.m_PushAmount, Cam.m_PushAngle, Cam.m_PrevPushAmount, Cam.m_PrevPushAngle,
			 Cam.m_PushAmountVel, Cam.m_PushAngleVel})
		EXPECT_EQ(v, 0.0f);
	EXPECT_EQ(Cam.m_RailPercent, -1.0f);
	EXPECT_EQ(Cam.m_RailGoal, -1.0f);
	EXPECT_EQ(Cam.m_FOV, 90.0f);
	EXPECT_EQ(Cam.m_PrevFOV, 90.0f);
	EXPECT_EQ(Cam.m_TargetFOV, 90.0f);
	EXPECT_EQ(Cam.m_EventTimer, FLT_MAX);
	EXPECT_EQ(Cam.m_LastTick, 0);
	EXPECT_EQ(Cam.m_StateID, CQuorvel_Camera::STATE_CHASE);
	const CQuorvel_CameraPoint Default;
	for (const CQuorvel_CameraPoint* p : {&Cam.m_CurPoint, &Cam.m_PrevPoint, &Cam.m_TransPoint, &Cam.m_RailPoint})
	{
		EXPECT_EQ(p->m_iCameraObj, -1);
		EXPECT_EQ(p->m_FOV, Default.m_FOV);
	}
	EXPECT_EQ(Cam.m_PointBuffer.Len(), 0);
}

TEST_F(Camera, ACombatTargetNeedsAWorldAndACharactersClientData)
{
	CWObject_Character* pFoe = NewChar(V(200.0f, 300.0f, 0.0f));
	CD(m_pChar)->m_iTarget = pFoe->m_iObject;
	const fp32 t = Ctx(m_pChar).m_GameTime;
	EXPECT_EQ(CQuorvel_Camera::GetCombatTarget(Ctx(m_pChar)), int(pFoe->m_iObject));
	EXPECT_EQ(CQuorvel_Camera::GetCombatTarget(CQuorvel_CameraContext(m_pChar, nullptr, t)), 0);
	// An object that is no character has no client data and so no combat target.
	CWObject_CameraPos* pPlain = NewCameraPos("Plain", V(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(CQuorvel_Camera::GetCombatTarget(CQuorvel_CameraContext(pPlain, Server(), t)), 0);
}

TEST_F(Camera, AFocusOrChasePositionWithOneZeroCoordinateIsNoFreshStart)
{
	// Only the zero vector marks a position not yet placed; one lying on an axis
	// springs toward its goal like any other.
	C().Init(Ctx(m_pChar));
	C().m_Pos = C().GetTargetPos(Ctx(m_pChar)); // no lead
	C().m_FocusPos = V(0.0f, 10.0f, 0.0f);
	C().m_FocusVel = V(0.0f, 0.0f, 0.0f);
	C().UpdateFocusPos(Ctx(m_pChar));
	EXPECT_GT((C().m_FocusPos - C().m_RawFocus).Length(), 1.0f); // on its way from where it was
	C().m_PrevChasePos = C().m_ChasePos = V(0.0f, 10.0f, 0.0f);
	C().m_ChaseVel = V(0.0f, 0.0f, 0.0f);
	C().UpdateChasePos(Ctx(m_pChar));
	EXPECT_EQ(C().m_PrevChasePos, V(0.0f, 10.0f, 0.0f));
	EXPECT_GT((C().m_ChasePos - V(52.0f, 200.0f, 57.6f)).Length(), 1.0f);
}

TEST_F(Camera, APointWithAPathTakesItsMatrixFromThePathAtTheTime)
{
	// A path of two keys, from (0, 0, 0) to (900, 0, 0) over 9 seconds; the object
	// itself stands elsewhere.
	CWObject_CameraPos* pP = NewCameraPos("P", V(5.0f, 5.0f, 100.0f));
	SetPath(pP, {V(0.0f, 0.0f, 0.0f), V(900.0f, 0.0f, 0.0f)}, 9.0f);
	CMat4Dfp32 M;
	pP->m_Point.GetRenderMatrix(M, m_spServer, 4.5f, 0);
	EXPECT_NEAR(M.k[3][0], 450.0f, 10.0f);
	EXPECT_NEAR(M.k[3][1], 0.0f, 1e-3f);
	EXPECT_NEAR(M.k[3][2], 0.0f, 1e-3f);
}

TEST_F(Camera, ACurrentPointBufferedBehindAnotherStays)
{
	CWObject_CameraPos* pA = NewCameraPos("A", V(0.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(50.0f, 0.0f, 100.0f));
	C().Init(Ctx(m_pChar));
	C().AddToBuffer(pA->m_Point);
	Step();
	ASSERT_EQ(C().m_CurPoint.m_iCameraObj, pA->m_iObject);
	// Announced again, behind a new one: the current point is still announced, so stays.
	C().AddToBuffer(pB->m_Point);
	C().AddToBuffer(pA->m_Point);
	Step();
	EXPECT_EQ(C().m_CurPoint.m_iCameraObj, pA->m_iObject);
	EXPECT_FALSE(C().m_PrevPoint.IsValid());
	EXPECT_EQ(C().m_PointBuffer.Len(), 0);
}

TEST_F(Camera, NineTicksBehindTheCameraStillCatchesUpTickByTick)
{
	C().Init(Ctx(m_pChar));
	Step(1);
	// Ten ticks ahead: after the first update the world is nine ahead, fewer than ten,
	// so nine more updates follow; eleven ahead gives one update and a jump.
	const std::pair<int, int> lCases[] = {{10, 10}, {11, 1}};
	for (const auto& c : lCases)
	{
		Step(1); // up to date, the reset flag of earlier jumps consumed
		Server()->m_nWires = 0;
		const int Before = C().m_LastTick;
		Step(c.first);
		EXPECT_EQ(Server()->m_nWires, c.second) << c.first;
		EXPECT_EQ(C().m_LastTick, Before + c.first) << c.first;
		EXPECT_EQ((C().m_Flags & CQuorvel_Camera::FLAGS_RESET) != 0, c.second == 1) << c.first;
	}
}

TEST_F(Camera, TheSafeOffsetFanSpreadsFromTheBaseAngleInEqualSteps)
{
	// An offset (0, -100, 0): d = (0, -1, 0), base = acos(0) - 0.7 pi = -0.2 pi; ray i
	// ends at R (cos a, -sin a) from the eye, a = base + 0.056 pi i, R = 132.
	C().Init(Ctx(m_pChar));
	C().m_Pos = V(10.0f, 20.0f, 50.0f);
	std::vector<CVec3Dfp32> lEnds;
	Server()->m_fnLine = [&](const CVec3Dfp32&, const CVec3Dfp32& _p1, CCollisionInfo*) {
		lEnds.push_back(_p1);
		return false;
	};
	CVec3Dfp32 Applied;
	C().AddPosSafeOffset(Applied, Ctx(m_pChar), V(0.0f, -100.0f, 0.0f));
	ASSERT_EQ(lEnds.size(), 25u);
	for (int i = 0; i < 25; i++)
	{
		const fp64 a = -0.2 * M_PI + 0.056 * M_PI * i;
		EXPECT_NEAR(lEnds[i].k[0], 10.0 + 132.0 * std::cos(a), 1e-2) << i;
		EXPECT_NEAR(lEnds[i].k[1], 20.0 - 132.0 * std::sin(a), 1e-2) << i;
		EXPECT_EQ(lEnds[i].k[2], 50.0f) << i;
	}
}

TEST_F(Camera, TheFocusNeedsAWorldAndAFocusObjectThatExists)
{
	C().Init(Ctx(m_pChar));
	const CVec3Dfp32 Target = C().GetTargetPos(Ctx(m_pChar));
	// A focus object index that names no object: the focus leads the character as usual.
	C().m_CurPoint.m_iCameraObj = 1;
	C().m_CurPoint.m_iFocusObj = 3000;
	C().m_Pos = Target;
	C().UpdateFocusPos(Ctx(m_pChar));
	EXPECT_EQ(C().m_RawFocus, Target);
	// Without a world: the character's own matrix and no velocity to lead by, however
	// far the eye.
	m_pChar->m_Pos.SetRow(3, V(7.0f, 8.0f, 9.0f));
	const CQuorvel_CameraContext NoWorld(m_pChar, nullptr, Ctx(m_pChar).m_GameTime);
	const CVec3Dfp32 Own = C().GetTargetPos(NoWorld);
	C().m_Pos = Own - V(500.0f, 0.0f, 0.0f);
	C().UpdateFocusPos(NoWorld);
	EXPECT_GT(C().m_LeadWeight, 0.0f);
	EXPECT_EQ(C().m_RawFocus, Own);
	// In first person the focus is the goal at rest.
	C().m_Flags |= CQuorvel_Camera::FLAGS_FIRSTPERSON;
	C().m_FocusVel = V(3.0f, 3.0f, 3.0f);
	C().UpdateFocusPos(Ctx(m_pChar));
	EXPECT_EQ(C().m_FocusPos, C().m_RawFocus);
	EXPECT_EQ(C().m_FocusVel, V(0.0f, 0.0f, 0.0f));
}

TEST_F(Camera, ACopyTakesEveryPositionSpringAngleAndPushValue)
{
	CQuorvel_Camera Src;
	fp32 f = 1.0f;
	const auto Next = [&f] { f += 1.0f; return f; };
	const auto NextV = [&] { const fp32 a = Next(), b = Next(), c = Next(); return CVec3Dfp32(a, b, c); };
	for (CVec3Dfp32* p : {&Src.m_PrevPos, &Src.m_Pos, &Src.m_PosDelta, &Src.m_FocusPos, &Src.m_FocusVel, &Src.m_RawFocus,
			 &Src.m_PrevChasePos, &Src.m_ChasePos, &Src.m_ChaseVel, &Src.m_PrevAngles, &Src.m_Angles, &Src.m_PrevFreeLook,
			 &Src.m_FreeLook, &Src.m_FreeLookVel, &Src.m_FreeLookInput})
		*p = NextV();
	for (fp32* p : {&Src.m_LeadWeight, &Src.m_RailPercent, &Src.m_RailGoal, &Src.m_RailPercentVel, &Src.m_FOV,
			 &Src.m_PrevFOV, &Src.m_FOVVel, &Src.m_TargetFOV, &Src.m_YawRate, &Src.m_AngleVel[0], &Src.m_AngleVel[1],
			 &Src.m_EventTimer, &Src.m_PushAmount, &Src.m_PushAngle, &Src.m_PrevPushAmount, &Src.m_PrevPushAngle,
			 &Src.m_PushAmountVel, &Src.m_PushAngleVel})
		*p = Next();
	Src.m_Flags = 0x5A;
	Src.m_StateID = CQuorvel_Camera::STATE_RAIL;
	Src.m_CurPoint.m_iCameraObj = 11;
	Src.m_PrevPoint.m_iCameraObj = 12;
	Src.m_TransPoint.m_iCameraObj = 13;
	Src.m_RailPoint.m_iCameraObj = 14;
	CQuorvel_Camera Assigned;
	Assigned = Src;
	const CQuorvel_Camera Constructed(Src);
	for (const CQuorvel_Camera* pCopy : {static_cast<const CQuorvel_Camera*>(&Assigned), &Constructed})
	{
		const CQuorvel_Camera& c = *pCopy;
		const CVec3Dfp32 lV[][2] = {{c.m_PrevPos, Src.m_PrevPos}, {c.m_Pos, Src.m_Pos}, {c.m_PosDelta, Src.m_PosDelta},
			{c.m_FocusPos, Src.m_FocusPos}, {c.m_FocusVel, Src.m_FocusVel}, {c.m_RawFocus, Src.m_RawFocus},
			{c.m_PrevChasePos, Src.m_PrevChasePos}, {c.m_ChasePos, Src.m_ChasePos}, {c.m_ChaseVel, Src.m_ChaseVel},
			{c.m_PrevAngles, Src.m_PrevAngles}, {c.m_Angles, Src.m_Angles}, {c.m_PrevFreeLook, Src.m_PrevFreeLook},
			{c.m_FreeLook, Src.m_FreeLook}, {c.m_FreeLookVel, Src.m_FreeLookVel},
			{c.m_FreeLookInput, Src.m_FreeLookInput}};
		for (size_t i = 0; i < sizeof(lV) / sizeof(lV[0]); i++)
			EXPECT_EQ(lV[i][0], lV[i][1]) << "vector " << i;
		const fp32 lF[][2] = {{c.m_LeadWeight, Src.m_LeadWeight}, {c.m_RailPercent, Src.m_RailPercent},
			{c.m_RailGoal, Src.m_RailGoal}, {c.m_RailPercentVel, Src.m_RailPercentVel}, {c.m_FOV, Src.m_FOV},
			{c.m_PrevFOV, Src.m_PrevFOV}, {c.m_FOVVel, Src.m_FOVVel}, {c.m_TargetFOV, Src.m_TargetFOV},
			{c.m_YawRate, Src.m_YawRate}, {c.m_AngleVel[0], Src.m_AngleVel[0]}, {c.m_AngleVel[1], Src.m_AngleVel[1]},
			{c.m_EventTimer, Src.m_EventTimer}, {c.m_PushAmount, Src.m_PushAmount}, {c.m_PushAngle, Src.m_PushAngle},
			{c.m_PrevPushAmount, Src.m_PrevPushAmount}, {c.m_PrevPushAngle, Src.m_PrevPushAngle},
			{c.m_PushAmountVel, Src.m_PushAmountVel}, {c.m_PushAngleVel, Src.m_PushAngleVel}};
		for (size_t i = 0; i < sizeof(lF) / sizeof(lF[0]); i++)
			EXPECT_EQ(lF[i][0], lF[i][1]) << "value " << i;
		EXPECT_EQ(c.m_Flags, 0x5A);
		EXPECT_EQ(c.m_StateID, CQuorvel_Camera::STATE_RAIL);
		EXPECT_EQ(c.m_CurPoint.m_iCameraObj, 11);
		EXPECT_EQ(c.m_PrevPoint.m_iCameraObj, 12);
		EXPECT_EQ(c.m_TransPoint.m_iCameraObj, 13);
		EXPECT_EQ(c.m_RailPoint.m_iCameraObj, 14);
	}
}
