// The camera states: validity, the safe-radius push, locked angles, sensitivity, the
// field of view, the rail state and the transition state (merging, snaps, splines,
// leads and easing, reversal, fades and the collision warnings).
#include "CameraTestSupport.h"

#include "AGITestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>

using namespace NCameraTest;

namespace
{
class CameraStates : public CameraWorld
{
public:
	CWObject_Character* m_pChar = nullptr;
	void SetUp() override
	{
		CameraWorld::SetUp();
		m_pChar = NewChar(V(100.0f, 200.0f, 0.0f));
		ASSERT_NE(m_pChar, nullptr);
		C().Init(Ctx(m_pChar));
	}
	CQuorvel_Camera& C() { return Cam(m_pChar); }
	void Step(int _n = 1)
	{
		Server()->m_GameTick += _n;
		C().Update(Ctx(m_pChar), false, 0);
	}
	// The camera follows _pA, coming from _pB (either may be null: no point).
	void Points(CWObject_CameraPos* _pA, CWObject_CameraPos* _pB)
	{
		C().m_CurPoint.SetDefaults();
		C().m_PrevPoint.SetDefaults();
		if (_pA)
			C().m_CurPoint = _pA->m_Point;
		if (_pB)
			C().m_PrevPoint = _pB->m_Point;
	}
	CQuorvel_CameraState_Transition& T() { return C().m_StateTransition; }
	// Enters the transition from _pB to _pA as the camera's update does.
	void EnterTransition(CWObject_CameraPos* _pA, CWObject_CameraPos* _pB)
	{
		Points(_pA, _pB);
		C().m_pState = &T();
		C().m_StateID = CQuorvel_Camera::STATE_TRANSITION;
		T().OnEnter(&C(), Ctx(m_pChar));
	}
	// A graph whose one state sets state constants 9 and 12 as given, played by the
	// character's anim graph.
	void PlayGraph(int _Constant9, int _Constant12)
	{
		const std::string Text = std::string("*ANIMGRAPH { *DECLARATIONS { *STATECONSTANTS { *ZOOM 9 *FIRSTPERSON 12 } }"
											 " *STATES IDLE { *IDLE { *ANIMATION 0 *CONSTANTS { *ZOOM ") +
								 std::to_string(_Constant9) + " *FIRSTPERSON " + std::to_string(_Constant12) + " } } } }";
		spCXRAG spGraph = NAGITest::CompileGraph(Text, m_Temp.m_Path);
		ASSERT_NE(spGraph.Get(), nullptr);
		CWO_Character_ClientData* pCD = CD(m_pChar);
		pCD->AG_Setup(m_spServer);
		pCD->m_AnimGraph.m_spAnimGraph = spGraph;
		pCD->m_AnimGraph.m_spAnimList = new CXRAG_AnimList;
		pCD->m_AnimGraph.m_bResourcesValid = true;
		pCD->m_AnimGraph.Refresh(CQuorvel_Camera::GetAGIContext(Ctx(m_pChar)));
		ASSERT_EQ(pCD->m_AnimGraph.GetTokenStateConstantValueDef(CQuorvel_Camera::GetAGIContext(Ctx(m_pChar)), 0, 9,
					  int32(-1)),
			_Constant9);
	}
	// Lines hit the world when _fn says so.
	void Walls(std::function<bool(const CVec3Dfp32&, const CVec3Dfp32&)> _fn)
	{
		Server()->m_fnLine = [_fn](const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo) {
			if (!_fn(_p0, _p1))
				return false;
			if (_pInfo)
			{
				_pInfo->m_bIsValid = 1;
				_pInfo->m_Time = 0.5f;
			}
			return true;
		};
	}
	std::vector<std::string> Lines(const std::string& _Prefix) const
	{
		std::vector<std::string> l;
		for (const std::string& s : m_Con.m_lLines)
			if (s.compare(0, _Prefix.size(), _Prefix) == 0)
				l.push_back(s);
		return l;
	}
};

// A straight path along +x from _x0, 100 units a second, keys every second.
std::vector<CVec3Dfp32> Line(fp32 _x0, fp32 _y, fp32 _z, int _Seconds)
{
	std::vector<CVec3Dfp32> l;
	for (int i = 0; i <= _Seconds; i++)
		l.push_back(V(_x0 + 100.0f * fp32(i), _y, _z));
	return l;
}
} // namespace

// ---------------------------------------------------------------------------------
// Validity
// ---------------------------------------------------------------------------------
TEST_F(CameraStates, ValidityOfTheFourStates)
{
	CWObject_CameraPos* pP = NewCameraPos("P", V(0, 0, 100));
	CWObject_CameraPos* pR = NewCameraPos("R", V(0, 0, 100));
	SetPath(pR, Line(0, 0, 100, 4), 4.0f);
	CWObject_CameraPos* pQ = NewCameraPos("Q", V(0, 0, 100));
	pQ->m_Point.m_Type = 3;
	CQuorvel_CameraPoint None;
	CQuorvel_CameraPoint TransValid;
	TransValid.m_iCameraObj = 5;
	struct
	{
		const CQuorvel_CameraPoint *m_pCur, *m_pPrev, *m_pA, *m_pB, *m_pTrans;
		bool m_bChase, m_bPoint, m_bRail, m_bTrans;
	} lCases[] = {
		{&None, &None, &None, &None, &None, true, false, false, true},
		{&pP->m_Point, &None, &None, &None, &None, false, false, false, false},
		{&pP->m_Point, &None, &pP->m_Point, &None, &None, false, true, false, true},
		{&pR->m_Point, &None, &pR->m_Point, &None, &None, false, false, true, true},
		{&pQ->m_Point, &None, &pQ->m_Point, &None, &None, false, false, false, true},
		{&pP->m_Point, &pR->m_Point, &pR->m_Point, &None, &None, false, false, false, false},
		// Gone back: current is B, previous is A; the transition holds with its spline.
		{&pR->m_Point, &pP->m_Point, &pP->m_Point, &pR->m_Point, &TransValid, false, false, false, true},
		{&pR->m_Point, &pP->m_Point, &pP->m_Point, &pR->m_Point, &None, false, false, false, false},
	};
	for (size_t i = 0; i < sizeof(lCases) / sizeof(lCases[0]); i++)
	{
		const auto& Case = lCases[i];
		C().m_CurPoint = *Case.m_pCur;
		C().m_PrevPoint = *Case.m_pPrev;
		CQuorvel_CameraState* lpStates[4] = {&C().m_StateChase, &C().m_StatePoint, &C().m_StateRail, &T()};
		for (CQuorvel_CameraState* pState : lpStates)
		{
			pState->m_PointA = *Case.m_pA;
			pState->m_PointB = *Case.m_pB;
		}
		T().m_TransitionPoint = *Case.m_pTrans;
		EXPECT_EQ(C().m_StateChase.IsValid(&C(), Ctx(m_pChar)), Case.m_bChase) << i;
		EXPECT_EQ(C().m_StatePoint.IsValid(&C(), Ctx(m_pChar)), Case.m_bPoint) << i;
		EXPECT_EQ(C().m_StateRail.IsValid(&C(), Ctx(m_pChar)), Case.m_bRail) << i;
		EXPECT_EQ(T().IsValid(&C(), Ctx(m_pChar)), Case.m_bTrans) << i;
	}
	CQuorvel_CameraState Base;
	EXPECT_FALSE(Base.IsValid(&C(), Ctx(m_pChar)));
	EXPECT_EQ(Base.GetName(), CStr("BASE"));
	EXPECT_EQ(C().m_StateRail.GetName(), CStr("RAIL"));
	EXPECT_TRUE(T().IsSame(CQuorvel_CameraState_Transition()));
	EXPECT_FALSE(T().IsSame(C().m_StatePoint));
}

// ---------------------------------------------------------------------------------
// The camera step
// ---------------------------------------------------------------------------------
TEST_F(CameraStates, SafeRadiusPushesTheEyeAwayAndKeepsToWhatWasApplied)
{
	// A point camera 40 from the target in x (its height), with a safe radius of 100
	// and a combat radius of 150.
	CWObject_CameraPos* pP = NewCameraPos("P", V(140.0f, 200.0f, 33.6f));
	pP->m_Point.m_SafeRadius = 100;
	pP->m_Point.m_CombatSafeRadius = 150;
	C().AddToBuffer(pP->m_Point);
	Step();
	ASSERT_EQ(C().m_StateID, CQuorvel_Camera::STATE_POINT);
	// The push toward 100 - 40 = 60 along +x (angle 0), first step of the spring at
	// k 80: 60 x 6250 / 256000 (the scaled spring's first step toward 1 is 6250).
	EXPECT_NEAR(C().m_PushAmount, 60.0f * 6250.0f / 256000.0f, 2e-3f);
	EXPECT_EQ(C().m_PushAngle, 0.0f);
	EXPECT_NEAR(C().m_Pos.k[0], 140.0f + C().m_PushAmount, 1e-3f);
	EXPECT_NEAR(C().m_Pos.k[1], 200.0f, 1e-3f);

	// In a fight the combat radius counts: the push goal is 150 - 40 = 110.
	CWObject_Character* pFoe = NewChar(V(100.0f, 500.0f, 0.0f));
	CD(m_pChar)->m_iTarget = pFoe->m_iObject;
	C().m_PushAmount = 0.0f;
	C().m_PushAmountVel = 0.0f;
	Step();
	EXPECT_NEAR(C().m_PushAmount, 110.0f * 6250.0f / 256000.0f, 2e-3f);

	// A push angle a whole turn off is moved with its previous value.
	CD(m_pChar)->m_iTarget = 0;
	C().m_PushAngle = 0.9f;
	C().m_PushAmount = 10.0f; // above 0.05 x the radius: the angle springs
	Step();
	EXPECT_NEAR(C().m_PrevPushAngle, -0.1f, 1e-5f);
	EXPECT_GT(C().m_PushAngle, -0.1f);

	// A wall shortens the push: the amounts are limited to what was applied.
	Walls([](const CVec3Dfp32&, const CVec3Dfp32&) { return true; });
	C().m_PushAngle = 0.0f;
	C().m_PushAmount = 30.0f;
	C().m_PushAmountVel = 5.0f;
	Step();
	const CVec3Dfp32 Applied = C().m_Pos - V(140.0f, 200.0f, 33.6f);
	EXPECT_NEAR(C().m_PushAmount, Applied.Length(), 1e-3f);
	EXPECT_NEAR(C().m_PrevPushAmount, Applied.Length(), 1e-3f);
	EXPECT_LE(C().m_PushAmountVel, 0.0f);
}

TEST_F(CameraStates, LockedYawHoldsOutsideAFightOnly)
{
	// The camera object faces yaw 0.125 and pitches nowhere; the focus lies along +y.
	CWObject_CameraPos* pP = NewCameraPos("P", V(100.0f, 100.0f, 33.6f), 0.125f);
	pP->m_Point.m_Flags |= CQuorvel_CameraPoint::FLAGS_LOCKED_YAW | CQuorvel_CameraPoint::FLAGS_LOCKED_PITCH;
	C().AddToBuffer(pP->m_Point);
	Step();
	EXPECT_NEAR(C().m_Angles.k[0], 0.125f, 1e-5f);
	EXPECT_NEAR(C().m_Angles.k[1], 0.0f, 1e-5f);

	CWObject_Character* pFoe = NewChar(V(100.0f, 400.0f, 0.0f));
	CD(m_pChar)->m_iTarget = pFoe->m_iObject;
	C().m_Flags |= CQuorvel_Camera::FLAGS_RESET;
	Step();
	EXPECT_NEAR(C().m_Angles.k[0], 0.25f, 1e-4f);
}

TEST_F(CameraStates, ASensitivityOfTwoHundredFacesTheGoalInOneTick)
{
	CWObject_CameraPos* pP = NewCameraPos("P", V(100.0f, 100.0f, 33.6f));
	C().AddToBuffer(pP->m_Point);
	Step(); // reset: yaw 0.25 at once
	// The character steps aside: the view's goal moves.
	struct
	{
		uint8 m_Sensitivity, m_SafeAdd, m_SafeRadius;
		bool m_bAtOnce;
	} lCases[] = {{200, 0, 0, true}, {199, 0, 0, false}, {150, 50, 120, true}, {150, 50, 0, false}};
	fp32 x = 100.0f;
	for (const auto& Case : lCases)
	{
		x += 20.0f;
		C().m_CurPoint.m_Sensitivity = C().m_PrevPoint.m_Sensitivity = Case.m_Sensitivity;
		C().m_StatePoint.m_PointA.m_SafeRadSensAdd = Case.m_SafeAdd;
		C().m_StatePoint.m_PointA.m_SafeRadius = Case.m_SafeRadius;
		C().m_PushAmount = Case.m_SafeRadius ? 1.0f : 0.0f; // pushing in the tick before
		Place(m_pChar, V(x, 200.0f, 0.0f));
		const fp32 Before = C().m_Angles.k[0];
		Step();
		CVec3Dfp32 d = C().m_FocusPos - C().m_Pos;
		const fp32 Goal = CQuorvel_CameraState::GetYawOf(d, 0.0f);
		if (Case.m_bAtOnce)
		{
			EXPECT_NEAR(C().m_Angles.k[0], Goal, 1e-6f) << int(Case.m_Sensitivity);
			EXPECT_NEAR(C().m_AngleVel[0], (Goal - Before) * 1000.0f, 1e-2f);
		}
		else
			EXPECT_GT(std::fabs(C().m_Angles.k[0] - Goal), 1e-4f) << int(Case.m_Sensitivity);
	}
}

TEST_F(CameraStates, FieldOfViewZoomFramingClampAndFirstPerson)
{
	CWObject_CameraPos* pP = NewCameraPos("P", V(100.0f, 100.0f, 33.6f));
	pP->m_Point.m_FOV = 70;
	pP->m_Point.m_CombatSafeRadius = 0; // no push in the fight below
	C().AddToBuffer(pP->m_Point);
	Step();
	EXPECT_EQ(C().m_FOV, 90.0f); // the reset takes the goal it had and runs no step
	Step();
	EXPECT_EQ(C().m_TargetFOV, 70.0f);
	// From 90 toward 70 at k 30: -20 x 878 / 256000 (the first step toward 1 is 878).
	EXPECT_NEAR(C().m_FOV, 90.0f - 20.0f * 878.0f / 256000.0f, 1e-4f);

	// Zoom: state constant 9 is 1 and the mode byte 4: 20 degrees at k 300.
	PlayGraph(1, 0);
	CD(m_pChar)->SetExtraState(4);
	const fp32 Before = C().m_FOV;
	Step();
	EXPECT_EQ(C().m_TargetFOV, 20.0f);
	// k 300 moves a third of the way in one step (30 would move a three-hundredth).
	EXPECT_LT(C().m_FOV, Before - 20.0f);
	CD(m_pChar)->SetExtraState(3);
	Step();
	EXPECT_EQ(C().m_TargetFOV, 70.0f);

	// Framing a fight: the angle between the fighters seen from the eye, both sizes
	// and the margin. Eye (100, 100, 33.6); character (100, 200, 0), target (200, 100,
	// 0): dC = dT = sqrt(100^2 + 33.6^2) = 105.494; the angle between them 84.3 degrees
	// (cos = 33.6^2 / 105.494^2); atan(28 / 105.494) = 14.865 each; 2 atan(64 / 105.494)
	// = 62.45; the sum 176.5 is clamped to 110 once reached.
	CWObject_Character* pFoe = NewChar(V(200.0f, 100.0f, 0.0f));
	CD(m_pChar)->m_iTarget = pFoe->m_iObject;
	Step();
	const fp64 d = std::sqrt(100.0 * 100.0 + 33.6 * 33.6);
	const fp64 Angle = std::acos(33.6 * 33.6 / (d * d)) * 180.0 / M_PI;
	const fp64 Goal = Angle + 2.0 * std::atan(28.0 / d) * 180.0 / M_PI + 2.0 * std::atan(64.0 / d) * 180.0 / M_PI;
	EXPECT_NEAR(C().m_TargetFOV, Goal, 1e-2);
	for (int i = 0; i < 200; i++)
		Step();
	EXPECT_EQ(C().m_FOV, 110.0f);
	// Without combat framing the point's own field of view.
	C().ToggleCombatFraming();
	Step();
	EXPECT_EQ(C().m_TargetFOV, 70.0f);

	// Below the range: clamped to 20.
	CD(m_pChar)->m_iTarget = 0;
	C().m_StatePoint.m_PointA.m_FOV = 5;
	for (int i = 0; i < 200; i++)
		Step();
	EXPECT_EQ(C().m_FOV, 20.0f);

	// First person: the goal at once, at rest.
	C().m_StatePoint.m_PointA.m_FOV = 60;
	C().m_Flags |= CQuorvel_Camera::FLAGS_FIRSTPERSON;
	C().m_StatePoint.UpdateFOV(&C(), Ctx(m_pChar));
	EXPECT_EQ(C().m_FOV, 60.0f);
	EXPECT_EQ(C().m_PrevFOV, 60.0f);
	EXPECT_EQ(C().m_FOVVel, 0.0f);
}

TEST_F(CameraStates, FirstPersonModeComesFromTheAnimGraphOfAPlayersCharacter)
{
	PlayGraph(0, 1);
	const CWAGI_Context Context = CQuorvel_Camera::GetAGIContext(Ctx(m_pChar));
	EXPECT_FALSE(CD(m_pChar)->IsInFirstPersonMode(&Context)); // no player
	CD(m_pChar)->m_iPlayer = 0;
	EXPECT_TRUE(CD(m_pChar)->IsInFirstPersonMode(&Context));
	Step();
	EXPECT_TRUE(C().IsFirstPerson());
	// The chase position jumps to its goal in first person.
	EXPECT_EQ(C().m_ChaseVel, V(0.0f, 0.0f, 0.0f));
	m_pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	EXPECT_FALSE(CD(m_pChar)->IsInFirstPersonMode(&Context));
	Step();
	EXPECT_FALSE(C().IsFirstPerson());
}

// ---------------------------------------------------------------------------------
// Rail
// ---------------------------------------------------------------------------------
TEST_F(CameraStates, RailStartsAtTheNearerEndAndFollowsTheCharacter)
{
	// A rail of 10 s along x from 0 to 1000 at height 100.
	CWObject_CameraPos* pR = NewCameraPos("R", V(0.0f, 0.0f, 100.0f));
	SetPath(pR, Line(0.0f, 0.0f, 100.0f, 10), 10.0f);
	Points(pR, nullptr);
	CQuorvel_CameraState_Rail& Rail = C().m_StateRail;
	Rail.m_PointA = pR->m_Point;

	// Initial without the fresh flag: measured from the eye beyond the far end.
	C().m_Flags &= uint8(~CQuorvel_Camera::FLAGS_FRESH);
	C().m_Pos = V(1200.0f, 0.0f, 100.0f);
	C().m_RailGoal = C().m_RailPercent = -1.0f;
	Rail.UpdatePercent(&C(), Ctx(m_pChar), true);
	// The scan's last coarse step (0.02) ends just short of 1.
	EXPECT_NEAR(C().m_RailGoal, 1.0f, 0.021f);
	EXPECT_EQ(C().m_RailPercent, C().m_RailGoal);
	// With the fresh flag the character's place counts: x 100 is 0.1 along.
	C().m_Flags |= CQuorvel_Camera::FLAGS_FRESH;
	Rail.UpdatePercent(&C(), Ctx(m_pChar), true);
	EXPECT_NEAR(C().m_RailGoal, 0.1f, 0.011f);

	// Not initial: the goal follows the character (coarse steps of 0.02 away from the
	// goal's window), the smoothed position toward it.
	Place(m_pChar, V(300.0f, 200.0f, 0.0f));
	Rail.UpdatePercent(&C(), Ctx(m_pChar), false);
	EXPECT_NEAR(C().m_RailGoal, 0.3f, 0.011f);
	const fp32 Coarse = C().m_RailGoal;
	Rail.UpdatePercent(&C(), Ctx(m_pChar), false);
	EXPECT_NEAR(C().m_RailGoal, 0.3f, 0.0011f); // now inside the fine window
	EXPECT_NE(C().m_RailGoal, Coarse);
	const fp32 Before = C().m_RailPercent;
	Rail.UpdateRailPos(&C(), Ctx(m_pChar));
	EXPECT_GT(C().m_RailPercent, Before);
	EXPECT_LT(C().m_RailPercent, C().m_RailGoal);
	CVec3Dfp32 Pos;
	Rail.GetPosition(Pos, &C(), Ctx(m_pChar));
	EXPECT_NEAR(Pos.k[0], 1000.0f * C().m_RailPercent, 1.0f);
	// In first person the position is the goal at once.
	C().m_Flags |= CQuorvel_Camera::FLAGS_FIRSTPERSON;
	Rail.UpdateRailPos(&C(), Ctx(m_pChar));
	EXPECT_EQ(C().m_RailPercent, C().m_RailGoal);
}

TEST_F(CameraStates, RailDistanceBandMovesTheGoalOnlyOutsideIt)
{
	CWObject_CameraPos* pR = NewCameraPos("R", V(0.0f, 0.0f, 100.0f));
	SetPath(pR, Line(0.0f, 0.0f, 0.0f, 10), 10.0f);
	pR->m_Point.m_RailDistance = 300;
	pR->m_Point.m_RailDistanceMin = 100;
	Points(pR, nullptr);
	CQuorvel_CameraState_Rail& Rail = C().m_StateRail;
	Rail.m_PointA = pR->m_Point;
	// The character 200 off the rail: in the band wherever the goal's point is near.
	Place(m_pChar, V(500.0f, 200.0f, 0.0f));
	C().m_RailGoal = 0.45f;
	Rail.UpdatePercent(&C(), Ctx(m_pChar), false);
	EXPECT_EQ(C().m_RailGoal, 0.45f); // |(450, 0) - (500, 200)| = 206: in 100..300
	// Walking on: at x 800 the goal's point is 403 away; the goal walks toward the
	// character until the band holds again (about 224 back along x: 0.576).
	Place(m_pChar, V(800.0f, 200.0f, 0.0f));
	Rail.UpdatePercent(&C(), Ctx(m_pChar), false);
	EXPECT_GT(C().m_RailGoal, 0.45f);
	EXPECT_LT(C().m_RailGoal, 0.8f);
	CMat4Dfp32 M;
	pR->m_Point.GetRenderMatrix(M, m_spServer, C().m_RailGoal * 10.0f, 0);
	const fp32 Dist = (M.GetRow(3) - V(800.0f, 200.0f, 0.0f)).Length();
	EXPECT_LE(Dist, 300.5f);
	EXPECT_GT(Dist, 290.0f);
}

TEST_F(CameraStates, RailDistanceMapTimeOverrideAndItsErrors)
{
	CWObject_CameraPos* pR = NewCameraPos("R", V(0.0f, 0.0f, 100.0f));
	SetPath(pR, Line(0.0f, 0.0f, 0.0f, 10), 10.0f);
	// The rail point a distance map of 400 (an object without a path, measured whole):
	// the goal is the squared distance of the character from it over 400^2, the height
	// not counting. The character 200 away: 40000 / 160000 = 0.25.
	CWObject_CameraPos* pMap = NewCameraPos("Map", V(0.0f, 0.0f, 50.0f));
	pMap->m_Point.m_RailDistance = 400;
	Points(pR, nullptr);
	C().m_RailPoint = pMap->m_Point;
	CQuorvel_CameraState_Rail& Rail = C().m_StateRail;
	Rail.m_PointA = pR->m_Point;
	Place(m_pChar, V(120.0f, 160.0f, 0.0f));
	C().m_RailGoal = 0.5f;
	Rail.UpdatePercent(&C(), Ctx(m_pChar), false);
	EXPECT_NEAR(C().m_RailGoal, 0.25f, 1e-3f);

	// A rail-camera trigger's time: 2.5 s on the 10 s path.
	CD(m_pChar)->m_RailCameraRequest = 2.5f;
	Rail.UpdatePercent(&C(), Ctx(m_pChar), false);
	EXPECT_EQ(C().m_RailGoal, 0.25f);
	CD(m_pChar)->m_RailCameraRequest = 7.5f;
	Rail.UpdatePercent(&C(), Ctx(m_pChar), false);
	EXPECT_EQ(C().m_RailGoal, 0.75f);

	// Leaving the rail clears the override and marks the client data.
	CD(m_pChar)->m_AutoVar_DirtyMask = 0;
	Rail.OnLeave(&C(), Ctx(m_pChar));
	EXPECT_EQ(CD(m_pChar)->m_RailCameraRequest.Get(), -1.0f);
	EXPECT_TRUE(CD(m_pChar)->m_AutoVar_DirtyMask & (1 << CWO_Character_ClientData::GROUP_0080));

	// Nothing to measure: reported, the goal kept.
	CAssertCapture Asserts;
	C().m_RailPoint.SetDefaults();
	Rail.m_PointA.SetDefaults();
	C().m_RailGoal = 0.6f;
	Rail.UpdatePercent(&C(), Ctx(m_pChar), false);
	EXPECT_TRUE(Asserts.Has("Crap in the railcam!"));
	EXPECT_EQ(C().m_RailGoal, 0.6f);
}

TEST_F(CameraStates, RailScanKeepsTheFirstSmallestMeasure)
{
	// A rail whose every key is the origin: every measure is the same, so the first
	// one scanned (0) is kept.
	CWObject_CameraPos* pR = NewCameraPos("R", V(0.0f, 0.0f, 0.0f));
	SetPath(pR, std::vector<CVec3Dfp32>(5, V(0.0f, 0.0f, 0.0f)), 4.0f);
	Points(pR, nullptr);
	CQuorvel_CameraState_Rail& Rail = C().m_StateRail;
	Rail.m_PointA = pR->m_Point;
	C().m_RailGoal = 0.5f;
	Rail.UpdatePercent(&C(), Ctx(m_pChar), false);
	EXPECT_EQ(C().m_RailGoal, 0.0f);
}

// ---------------------------------------------------------------------------------
// Transition
// ---------------------------------------------------------------------------------
TEST_F(CameraStates, InterpolationTimeAndBlendSensitivityMerge)
{
	CWObject_CameraPos* pA = NewCameraPos("A", V(0.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(0.0f, 400.0f, 100.0f));
	struct
	{
		fp32 m_A, m_B, m_Merged;
	} lTimes[] = {{2.0f, 3.0f, 3.0f}, {3.0f, 2.0f, 3.0f}, {2.0f, 2.0f, 2.0f}, {1.0f, 4.0f, 4.0f}, {4.0f, 1.0f, 4.0f}};
	for (const auto& Case : lTimes)
	{
		pA->m_Point.m_InterpolTime = Case.m_A;
		pB->m_Point.m_InterpolTime = Case.m_B;
		EnterTransition(pA, pB);
		EXPECT_EQ(C().m_TransPoint.m_PathLength, Case.m_Merged) << Case.m_A << " " << Case.m_B;
		EXPECT_EQ(T().m_Length, Case.m_Merged);
		EXPECT_EQ(T().m_NextState, CQuorvel_Camera::STATE_POINT);
	}
	struct
	{
		uint8 m_A, m_B, m_Merged;
	} lSens[] = {{100, 100, 100}, {100, 150, 150}, {120, 100, 120}, {60, 150, 150}, {150, 60, 150}};
	for (const auto& Case : lSens)
	{
		pA->m_Point.m_BlendSensitivity = Case.m_A;
		pB->m_Point.m_BlendSensitivity = Case.m_B;
		EnterTransition(pA, pB);
		EXPECT_EQ(C().m_TransPoint.m_Sensitivity, Case.m_Merged) << int(Case.m_A) << " " << int(Case.m_B);
	}
}

TEST_F(CameraStates, InterpolationNeedsBothOrAListingElseItSnaps)
{
	CWObject_CameraPos* pA = NewCameraPos("A", V(0.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(0.0f, 400.0f, 100.0f));
	pA->m_Point.m_InterpolTime = 3.0f;
	struct
	{
		bool m_bAllA, m_bAllB, m_bListed;
		fp32 m_Length;
	} lCases[] = {{true, true, false, 3.0f}, {true, true, true, 0.0f}, {true, false, false, 0.0f},
		{false, true, false, 0.0f}, {true, false, true, 3.0f}, {false, false, true, 3.0f}};
	for (const auto& Case : lCases)
	{
		pA->m_Point.m_Flags = Case.m_bAllA ? 1 : 0;
		pB->m_Point.m_Flags = Case.m_bAllB ? 1 : 0;
		pB->m_liInterpolation.Clear();
		if (Case.m_bListed)
			pB->m_liInterpolation.Add(pA->m_iObject);
		EnterTransition(pA, pB);
		EXPECT_EQ(T().m_Length, Case.m_Length) << Case.m_bAllA << Case.m_bAllB << Case.m_bListed;
		if (Case.m_Length == 0.0f)
		{
			// A snap: done at once, ending on A.
			EXPECT_EQ(T().GetProgress(Ctx(m_pChar)), 1.0f);
			EXPECT_TRUE(T().IsDone(&C(), Ctx(m_pChar)));
			T().OnLeave(&C(), Ctx(m_pChar));
			EXPECT_EQ(C().m_Pos, V(0.0f, 0.0f, 100.0f));
			EXPECT_TRUE(C().m_Flags & CQuorvel_Camera::FLAGS_RESET);
		}
	}
}

TEST_F(CameraStates, LinearTransitionEasesFromTheOldEyeToTheNewOne)
{
	CWObject_CameraPos* pA = NewCameraPos("A", V(0.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(0.0f, 400.0f, 100.0f));
	C().AddToBuffer(pB->m_Point);
	Step();
	Step();
	ASSERT_EQ(C().m_StateID, CQuorvel_Camera::STATE_POINT);
	C().AddToBuffer(pA->m_Point);
	Step(); // entered at t - 0.05: a tick of the 2 s has run
	ASSERT_EQ(C().m_StateID, CQuorvel_Camera::STATE_TRANSITION);
	EXPECT_EQ(T().m_NextState, CQuorvel_Camera::STATE_POINT);
	// Half way (1 s): eased s = (1 - cos(pi / 2)) / 2 = 0.5.
	Step(19);
	EXPECT_NEAR(T().GetProgress(Ctx(m_pChar)), 0.5f, 1e-4f);
	EXPECT_NEAR(T().m_Cursor, 1.0f, 1e-4f);
	EXPECT_NEAR(C().m_Pos.k[1], 200.0f, 0.5f);
	// A quarter on (1.5 s): s = (1 - cos(0.75 pi)) / 2 = 0.85355.
	Step(10);
	EXPECT_NEAR(T().m_Cursor, 2.0f * 0.853553f, 1e-3f);
	EXPECT_NEAR(C().m_Pos.k[1], 400.0f * (1.0f - 0.853553f), 0.5f);
	Step(10);
	Step();
	EXPECT_EQ(C().m_StateID, CQuorvel_Camera::STATE_POINT);
	EXPECT_EQ(C().m_Pos, V(0.0f, 0.0f, 100.0f));
}

TEST_F(CameraStates, SplineSearch)
{
	CWObject_CameraPos* pA = NewCameraPos("A", V(1000.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(-100.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pS1 = NewCameraPos("S1", V(0.0f, 0.0f, 100.0f));
	SetPath(pS1, Line(0.0f, 0.0f, 100.0f, 9), 9.0f);
	CWObject_CameraPos* pS2 = NewCameraPos("S2", V(0.0f, 0.0f, 100.0f));
	SetPath(pS2, Line(0.0f, 300.0f, 100.0f, 9), 9.0f);
	CWObject_CameraPos* pS3 = NewCameraPos("S3", V(0.0f, 0.0f, 100.0f)); // named by B only
	SetPath(pS3, Line(-100.0f, 0.0f, 100.0f, 9), 9.0f);
	pB->m_liSplines.Add(pS3->m_iObject);
	pB->m_liSplines.Add(pS2->m_iObject);
	pB->m_liSplines.Add(pS1->m_iObject);
	pA->m_liSplines.Add(pS1->m_iObject);
	pA->m_liSplines.Add(pS2->m_iObject);
	auto Enter = [&] {
		C().m_Pos = V(-100.0f, 0.0f, 100.0f);
		EnterTransition(pA, pB);
		return T().m_iSpline;
	};
	// Both name S1 and S2: S1's entry end is nearer (100 against 316).
	EXPECT_EQ(Enter(), pS1->m_iObject);
	EXPECT_EQ(T().m_TransitionPoint.m_iCameraObj, pS1->m_iObject);
	EXPECT_EQ(T().m_Direction, 1);
	EXPECT_EQ(T().m_Length, 9.0f);
	// Leads: the path runs 100 a second; the eye 100 from the start, A 100 from the end.
	// (The path speed at an end is the spline's, a little under 100.)
	EXPECT_NEAR(T().m_LeadIn, 1.0f, 5e-2f);
	EXPECT_NEAR(T().m_LeadOut, 1.0f, 5e-2f);
	EXPECT_NEAR(T().m_Cursor, -T().m_LeadIn, 1e-6f);
	EXPECT_NEAR(T().m_StartTangent.k[0], 1.0f, 1e-3f);
	EXPECT_NEAR(T().m_EndTangent.k[0], -1.0f, 1e-3f);
	EXPECT_NEAR(T().m_Total, T().m_LeadIn + T().m_LeadOut + 9.0f, 1e-5f);
	// TRANS_TIME sets the speed: 11 units over 2 s.
	pS1->m_Point.m_TransTime = 2.0f;
	Enter();
	EXPECT_NEAR(T().m_Speed, T().m_Total / 2.0f, 1e-4f);
	EXPECT_NEAR(T().GetDuration(), 2.0f, 1e-4f);
	pS1->m_Point.m_TransTime = 0.0f;

	// The line to S1's entry end is blocked: S2.
	Walls([](const CVec3Dfp32& _p0, const CVec3Dfp32& _p1) {
		return (_p0 - V(-100.0f, 0.0f, 100.0f)).Length() < 1.0f && (_p1 - V(0.0f, 0.0f, 100.0f)).Length() < 1.0f;
	});
	EXPECT_EQ(Enter(), pS2->m_iObject);
	Server()->m_fnLine = nullptr;

	// An activated spline is preferred though farther.
	pS2->m_Point.m_ActivationCountdown = 10;
	EXPECT_EQ(Enter(), pS2->m_iObject);
	pS2->m_Point.m_ActivationCountdown = 0;

	// A is excluded from B's splines: none, and the interpolation of both.
	pB->m_liSplineExclusions.Add(pA->m_iObject);
	EXPECT_EQ(Enter(), -1);
	EXPECT_EQ(T().m_Length, 2.0f);
	pB->m_liSplineExclusions.Clear();

	// Entered from S1's far end (P1): taken backward, unless it is one way.
	C().m_Pos = V(1000.0f, 10.0f, 100.0f);
	pB->m_liSplines.Clear();
	pB->m_liSplines.Add(pS1->m_iObject);
	Points(pA, pB);
	T().OnEnter(&C(), Ctx(m_pChar));
	EXPECT_EQ(T().m_iSpline, pS1->m_iObject);
	EXPECT_EQ(T().m_Direction, -1);
	EXPECT_NEAR(T().m_Cursor, T().m_LeadIn + 9.0f, 1e-4f);
	pS1->m_Point.m_Flags |= CQuorvel_CameraPoint::FLAGS_ONE_WAY;
	Points(pA, pB);
	T().OnEnter(&C(), Ctx(m_pChar));
	EXPECT_EQ(T().m_iSpline, -1);
	EXPECT_TRUE(T().m_bOneWay);
}

TEST_F(CameraStates, GoingBackMidSplineReversesFromWhereTheEyeIs)
{
	CWObject_CameraPos* pA = NewCameraPos("A", V(1000.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(-100.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pS = NewCameraPos("S", V(0.0f, 0.0f, 100.0f));
	SetPath(pS, Line(0.0f, 0.0f, 100.0f, 9), 9.0f);
	pS->m_Point.m_Flags |= CQuorvel_CameraPoint::FLAGS_TRANS_SMOOTH;
	pA->m_liSplines.Add(pS->m_iObject);
	pB->m_liSplines.Add(pS->m_iObject);
	C().AddToBuffer(pB->m_Point);
	Step();
	Step();
	C().AddToBuffer(pA->m_Point);
	Step();
	ASSERT_EQ(T().m_iSpline, pS->m_iObject);
	Step(80); // 4 s of about 11: on the spline
	const CVec3Dfp32 Eye = C().m_Pos;
	const fp32 Elapsed = Ctx(m_pChar).m_GameTime - T().m_StartTime;
	EXPECT_GT(Eye.k[0], 0.0f);
	// Back to B: the same tick puts the eye where it was, running backward.
	C().AddToBuffer(pB->m_Point);
	Server()->m_GameTick++;
	const CVec3Dfp32 Target = V(-100.0f, 0.0f, 100.0f);
	C().Update(Ctx(m_pChar), false, 0);
	EXPECT_EQ(C().m_StateID, CQuorvel_Camera::STATE_TRANSITION);
	EXPECT_EQ(T().m_Direction, -1);
	EXPECT_EQ(T().m_PointA.m_iCameraObj, pB->m_iObject);
	EXPECT_NEAR((T().m_TargetPos - Target).Length(), 0.0f, 1e-3f);
	// The eye stays on its way (where a forward tick would have put it), then runs back.
	EXPECT_NEAR(C().m_Pos.k[0], Eye.k[0], 40.0f);
	const fp32 xReversed = C().m_Pos.k[0];
	// It takes as long as it had run: done after about that time again.
	const fp32 Left = T().GetDuration() - (Ctx(m_pChar).m_GameTime - T().m_StartTime);
	EXPECT_NEAR(Left, Elapsed, 0.06f);
	const int Ticks = int(std::ceil(Left / 0.05f)) + 1;
	Step();
	EXPECT_LT(C().m_Pos.k[0], xReversed);
	for (int i = 1; i < Ticks; i++)
		Step();
	EXPECT_EQ(C().m_StateID, CQuorvel_Camera::STATE_POINT);
	EXPECT_EQ(C().m_CurPoint.m_iCameraObj, pB->m_iObject);
}

TEST_F(CameraStates, AFadeSnapFadesOutAtOnceAndInAfterThreeTenths)
{
	CWObject_CameraPos* pA = NewCameraPos("A", V(0.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(0.0f, 400.0f, 100.0f));
	pA->m_Point.m_Flags = 0; // no interpolation: a cut
	pB->m_liFadeSnap.Add(pA->m_iObject);
	C().AddToBuffer(pB->m_Point);
	Step();
	Step();
	C().AddToBuffer(pA->m_Point);
	Step();
	const int Start = Server()->m_GameTick;
	EXPECT_EQ(FadeMessages(), std::vector<int>{300});
	EXPECT_TRUE(C().m_TransPoint.m_Flags & CQuorvel_CameraPoint::FLAGS_FADE);
	EXPECT_EQ(T().m_FadeTime, 0.3f);
	EXPECT_NEAR(C().m_EventTimer, Ctx(m_pChar).m_GameTime + 0.3f, 1e-5f);
	int FadeIn = -1;
	for (int i = 0; i < 10 && FadeIn < 0; i++)
	{
		Step();
		if (FadeMessages().size() == 2)
			FadeIn = Server()->m_GameTick;
	}
	EXPECT_EQ(FadeMessages(), (std::vector<int>{300, -300}));
	EXPECT_EQ(FadeIn - Start, 6);
	EXPECT_EQ(C().m_EventTimer, FLT_MAX);
	EXPECT_EQ(C().m_StateID, CQuorvel_Camera::STATE_POINT);
	EXPECT_EQ(C().m_Pos, V(0.0f, 0.0f, 100.0f));
}

TEST_F(CameraStates, CollisionsTurnTransitionsIntoSnapsWithAWarning)
{
	CWObject_CameraPos* pA = NewCameraPos("CamA", V(0.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("CamB", V(0.0f, 400.0f, 100.0f));
	C().m_Pos = V(0.0f, 400.0f, 100.0f);
	Walls([](const CVec3Dfp32&, const CVec3Dfp32&) { return true; });
	EnterTransition(pA, pB);
	EXPECT_EQ(T().m_Length, 0.0f);
	EXPECT_EQ(C().m_Pos, V(0.0f, 0.0f, 100.0f));
	EXPECT_EQ(Lines("WARNING: Invalid transition"),
		std::vector<std::string>{"WARNING: Invalid transition between CamB and CamA: Collision with world or char! Making snap instead..."});

	// Clear at the start, blocked on the way.
	Server()->m_fnLine = nullptr;
	C().m_Pos = V(0.0f, 400.0f, 100.0f);
	EnterTransition(pA, pB);
	ASSERT_EQ(T().m_Length, 2.0f);
	Walls([](const CVec3Dfp32&, const CVec3Dfp32&) { return true; });
	Server()->m_GameTick += 2;
	T().Update(&C(), Ctx(m_pChar));
	EXPECT_EQ(Lines("WARNING: Linear"),
		std::vector<std::string>{
			"WARNING: Linear interpolation between CamB and CamA: Collision with world or char! Making snap instead..."});
	EXPECT_EQ(C().m_Pos, V(0.0f, 0.0f, 100.0f));
	EXPECT_TRUE(C().m_Flags & CQuorvel_Camera::FLAGS_SNAPVIEW); // the reset was taken at once
}

// ---------------------------------------------------------------------------------
// A scripted walk through a walled room: chase, a point camera, a rail camera and the
// transitions between them, traced per tick. Two runs in fresh worlds give the same
// bytes.
// ---------------------------------------------------------------------------------
namespace
{
class CameraWalk : public CameraWorld
{
public:
	std::set<int> m_lStates;
	std::string Run()
	{
		NewWorld();
		// The room: 0..1000 in x and y, walls 16 thick and 200 high.
		NewWall(V(500.0f, -8.0f, 100.0f), V(516.0f, 8.0f, 100.0f));
		NewWall(V(500.0f, 1008.0f, 100.0f), V(516.0f, 8.0f, 100.0f));
		NewWall(V(-8.0f, 500.0f, 100.0f), V(8.0f, 516.0f, 100.0f));
		NewWall(V(1008.0f, 500.0f, 100.0f), V(8.0f, 516.0f, 100.0f));
		CVec3Dfp32 Pos = V(200.0f, 500.0f, 0.0f);
		CWObject_Character* pChar = NewChar(Pos);
		CWObject_CameraPos* pPoint = NewCameraPos("Point", V(900.0f, 900.0f, 150.0f));
		pPoint->m_Point.m_SafeRadius = 64;
		pPoint->m_Point.m_Sensitivity = 80;
		pPoint->m_Point.m_FOV = 75;
		CWObject_CameraPos* pRail = NewCameraPos("Rail", V(100.0f, 100.0f, 150.0f));
		SetPath(pRail, Line(100.0f, 100.0f, 150.0f, 8), 8.0f);
		pRail->m_Point.m_RailSpeed = 60;
		pRail->m_Point.m_InterpolTime = 1.5f;
		CQuorvel_Camera& Camera = Cam(pChar);
		Camera.Init(Ctx(pChar));
		std::string Trace;
		for (int t = 1; t <= 200; t++)
		{
			CVec3Dfp32 Vel = V(6.0f, 3.0f, 0.0f);
			fp32 Yaw = 0.07f;
			if (t > 60 && t <= 120)
			{
				Vel = V(0.0f, -4.0f, 0.0f);
				Yaw = -0.25f;
			}
			else if (t > 120)
			{
				Vel = V(-5.0f, 1.0f, 0.0f);
				Yaw = 0.45f;
			}
			Pos += Vel;
			Place(pChar, Pos, Yaw);
			pChar->m_PhysVelocity = Vel;
			if (t == 20)
				Camera.AddToBuffer(pPoint->m_Point);
			else if (t == 80)
				Camera.AddToBuffer(pRail->m_Point);
			else if (t == 150)
				Camera.AddToBuffer(CQuorvel_CameraPoint()); // back to the chase
			Server()->m_GameTick = t;
			Camera.Update(Ctx(pChar), false, 0);
			m_lStates.insert(Camera.m_StateID);
			char Line[256];
			snprintf(Line, sizeof(Line), "%d %d %a %a %a %a %a %a\n", t, Camera.m_StateID, fp64(Camera.m_Pos.k[0]),
				fp64(Camera.m_Pos.k[1]), fp64(Camera.m_Pos.k[2]), fp64(Camera.m_Angles.k[0]), fp64(Camera.m_Angles.k[1]),
				fp64(Camera.m_FOV));
			Trace += Line;
		}
		return Trace;
	}
};
} // namespace

TEST_F(CameraWalk, TheTraceIsTheSameInEveryRun)
{
	const std::string First = Run();
	EXPECT_EQ(m_lStates, (std::set<int>{1, 2, 3, 4}));
	m_lStates.clear();
	const std::string Second = Run();
	EXPECT_EQ(First, Second);
	EXPECT_EQ(std::count(First.begin(), First.end(), '\n'), 200);
	// Nothing went astray: no coordinate is infinite or not a number.
	EXPECT_EQ(First.find("nan"), std::string::npos);
	EXPECT_EQ(First.find("inf"), std::string::npos);
}

TEST_F(CameraStates, ASmoothSplineBendsTheLeadTowardThePath)
{
	// The spline runs along +x from (0, 0, 100); the eye enters from 100 to the side, so
	// the lead-in is bent back along the start tangent by 50 sin(pi f) at its fraction f.
	CWObject_CameraPos* pA = NewCameraPos("A", V(1000.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(0.0f, -100.0f, 100.0f));
	CWObject_CameraPos* pS = NewCameraPos("S", V(0.0f, 0.0f, 100.0f));
	SetPath(pS, Line(0.0f, 0.0f, 100.0f, 9), 9.0f);
	pS->m_Point.m_Flags |= CQuorvel_CameraPoint::FLAGS_TRANS_SMOOTH;
	pA->m_liSplines.Add(pS->m_iObject);
	pB->m_liSplines.Add(pS->m_iObject);
	C().m_Pos = V(0.0f, -100.0f, 100.0f);
	C().m_PosDelta = V(0.0f, 0.0f, 0.0f);
	EnterTransition(pA, pB);
	ASSERT_EQ(T().m_iSpline, pS->m_iObject);
	ASSERT_TRUE(T().m_bSmooth);
	CQuorvel_CameraContext Later = Ctx(m_pChar);
	Later.m_GameTime += 1.0f;
	T().Update(&C(), Later);
	ASSERT_LT(T().m_Cursor, 0.0f);
	const fp32 f = -T().m_Cursor / T().m_LeadIn;
	EXPECT_NEAR(C().m_Pos.k[1], -100.0f * f, 0.05f);
	EXPECT_NEAR(C().m_Pos.k[0], -50.0f * std::sin(fp32(M_PI) * f), 0.05f);
	EXPECT_LT(C().m_Pos.k[0], -1.0f);

	// A wall across the bend (hit at half the tested line) lets the eye bend only by
	// half as far.
	Walls([](const CVec3Dfp32& _p0, const CVec3Dfp32& _p1) {
		return std::fabs(_p1.k[1] - _p0.k[1]) < 1e-3f && _p1.k[0] < _p0.k[0];
	});
	T().Update(&C(), Later);
	EXPECT_NEAR(-T().m_Cursor / T().m_LeadIn, f, 1e-5f);
	EXPECT_NEAR(C().m_Pos.k[1], -100.0f * f, 0.05f);
	EXPECT_NEAR(C().m_Pos.k[0], -25.0f * std::sin(fp32(M_PI) * f), 0.05f);
	Server()->m_fnLine = nullptr;
}

TEST_F(CameraStates, TheClientFadesWhereTheServerMarkedTheMergedPoint)
{
	NWorldTest::CTestWorldClient Client;
	CWObject_CameraPos* pA = NewCameraPos("A", V(0.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(0.0f, 400.0f, 100.0f));
	const CQuorvel_CameraContext ClientCtx(m_pChar, &Client, 1.0f);
	for (int bFade = 0; bFade < 2; bFade++)
	{
		Points(pA, pB);
		C().m_TransPoint.SetDefaults();
		if (bFade)
			C().m_TransPoint.m_Flags |= CQuorvel_CameraPoint::FLAGS_FADE;
		T().OnEnter(&C(), ClientCtx);
		EXPECT_EQ(T().m_FadeTime, bFade ? 0.3f : 0.0f);
		EXPECT_EQ(T().m_Length, bFade ? 0.3f : 0.0f);
	}
	EXPECT_TRUE(FadeMessages().empty()); // only the server sends them
}

TEST_F(CameraStates, ARailPositionThatIsNoNumberFromAPeerIsScannedAnew)
{
	NWorldTest::CTestWorldClient Client;
	CWObject_CameraPos* pR = NewCameraPos("R", V(0.0f, 0.0f, 100.0f));
	SetPath(pR, Line(0.0f, 0.0f, 0.0f, 10), 10.0f);
	pR->m_Point.m_RailDistance = 300;
	pR->m_Point.m_RailDistanceMin = 100;
	CD(m_pChar)->m_CameraPoints[0] = pR->m_Point;
	CD(m_pChar)->m_RailCameraPercent = std::nanf("");
	CD(m_pChar)->m_RailCameraRequest = std::nanf("");
	const CQuorvel_CameraContext ClientCtx(m_pChar, &Client, 1.0f);
	C().Init(ClientCtx);
	ASSERT_EQ(C().m_StateID, CQuorvel_Camera::STATE_RAIL);
	EXPECT_EQ(C().m_RailGoal, -1.0f);
	C().m_StateRail.UpdatePercent(&C(), ClientCtx, false);
	C().m_StateRail.UpdateRailPos(&C(), ClientCtx);
	EXPECT_TRUE(std::isfinite(C().m_RailGoal));
	EXPECT_TRUE(std::isfinite(C().m_RailPercent));
	EXPECT_GE(C().m_RailGoal, 0.0f);
	EXPECT_LE(C().m_RailGoal, 1.0f);
}

// The eye runs the whole three-piece path: entry lead, spline, exit lead. On a lead it
// lies on the line between the spline's end and the far eye (the entry eye on the
// lead-in, the target on the lead-out) at the cursor's fraction of the lead, whichever
// way the spline is taken.
TEST_F(CameraStates, BothLeadsOfASplineRunFromItsEndsToTheFarEyes)
{
	struct SCase
	{
		const char* m_pWhat;
		fp32 m_xFrom, m_xTo; // the old eye (B) and the new one (A), on the spline's line
		int m_Direction;
	} lCases[] = {
		{"forward", -100.0f, 1000.0f, 1},
		{"backward", 1000.0f, -100.0f, -1},
	};
	for (const SCase& Case : lCases)
	{
		NewWorld();
		m_pChar = NewChar(V(100.0f, 200.0f, 0.0f));
		ASSERT_NE(m_pChar, nullptr);
		C().Init(Ctx(m_pChar));
		CWObject_CameraPos* pA = NewCameraPos("A", V(Case.m_xTo, 0.0f, 100.0f));
		CWObject_CameraPos* pB = NewCameraPos("B", V(Case.m_xFrom, 0.0f, 100.0f));
		CWObject_CameraPos* pS = NewCameraPos("S", V(0.0f, 0.0f, 100.0f));
		SetPath(pS, Line(0.0f, 0.0f, 100.0f, 9), 9.0f); // x 0 .. 900 in 9 s
		pA->m_liSplines.Add(pS->m_iObject);
		pB->m_liSplines.Add(pS->m_iObject);
		C().m_Pos = V(Case.m_xFrom, 0.0f, 100.0f);
		C().m_PosDelta = V(0.0f, 0.0f, 0.0f);
		EnterTransition(pA, pB);
		ASSERT_EQ(T().m_iSpline, pS->m_iObject) << Case.m_pWhat;
		ASSERT_EQ(T().m_Direction, Case.m_Direction) << Case.m_pWhat;
		const fp32 Len = T().m_Length, LeadIn = T().m_LeadIn, LeadOut = T().m_LeadOut;
		ASSERT_GT(LeadIn, 0.5f);
		ASSERT_GT(LeadOut, 0.5f);
		const CVec3Dfp32 Eye = V(Case.m_xFrom, 0.0f, 100.0f), Target = V(Case.m_xTo, 0.0f, 100.0f);
		// The spline's end each lead leaves from: where the path puts the eye at its start
		// and at its length (near the end keys).
		const auto PathAt = [&](fp32 _t) {
			CMat4Dfp32 Mat;
			T().m_TransitionPoint.GetRenderMatrix(Mat, Server(), _t, 0);
			return CVec3Dfp32(Mat.GetRow(3));
		};
		const CVec3Dfp32 P0 = PathAt(0.0f), P1 = PathAt(Len);
		EXPECT_NEAR((P0 - V(0.0f, 0.0f, 100.0f)).Length(), 0.0f, 1.0f);
		EXPECT_NEAR((P1 - V(900.0f, 0.0f, 100.0f)).Length(), 0.0f, 1.0f);
		const CVec3Dfp32 InEnd = Case.m_Direction == 1 ? P0 : P1;
		const CVec3Dfp32 OutEnd = Case.m_Direction == 1 ? P1 : P0;
		int nIn = 0, nOut = 0;
		for (int i = 1; i < 60; i++)
		{
			CQuorvel_CameraContext At = Ctx(m_pChar);
			At.m_GameTime = T().m_StartTime + T().GetDuration() * fp32(i) / 60.0f;
			T().Update(&C(), At);
			const fp32 u = T().m_Cursor;
			// How far into the lead-in or the lead-out the cursor is (0 at the spline).
			const fp32 In = Case.m_Direction == 1 ? -u : u - Len;
			const fp32 Out = Case.m_Direction == 1 ? u - Len : -u;
			CVec3Dfp32 Expected;
			if (In > 0.0f)
			{
				Expected = InEnd + (Eye - InEnd) * (In / LeadIn);
				nIn++;
			}
			else if (Out > 0.0f)
			{
				Expected = OutEnd + (Target - OutEnd) * (Out / LeadOut);
				nOut++;
			}
			else
				continue;
			EXPECT_NEAR((C().m_Pos - Expected).Length(), 0.0f, 0.05f) << Case.m_pWhat << " at cursor " << u;
		}
		EXPECT_GT(nIn, 0) << Case.m_pWhat;
		EXPECT_GT(nOut, 0) << Case.m_pWhat;
	}
}

// The sensitivity blends from the old point's to the new one's with the progress; a
// transition to no point aims at the chase eye and, taking no time, ends there at once.
TEST_F(CameraStates, SensitivityBlendsAndATransitionToNoPointEndsAtTheChaseEye)
{
	CWObject_CameraPos* pA = NewCameraPos("A", V(0.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(0.0f, 400.0f, 100.0f));
	pA->m_Point.m_Sensitivity = 200;
	pB->m_Point.m_Sensitivity = 40;
	C().m_Pos = V(0.0f, 400.0f, 100.0f);
	EnterTransition(pA, pB);
	ASSERT_EQ(T().m_Length, 2.0f);
	struct
	{
		fp32 m_Progress, m_Sensitivity;
	} lCases[] = {{0.0f, 40.0f}, {0.25f, 80.0f}, {0.5f, 120.0f}, {1.0f, 200.0f}};
	for (const auto& c : lCases)
	{
		CQuorvel_CameraContext At = Ctx(m_pChar);
		At.m_GameTime = T().m_StartTime + 2.0f * c.m_Progress;
		EXPECT_NEAR(T().GetSensitivity(At), c.m_Sensitivity, 1e-3f) << c.m_Progress;
	}

	// From B to no point: the next state is the chase, the target its eye.
	C().m_ChasePos = V(55.0f, 66.0f, 77.0f);
	EnterTransition(nullptr, pB);
	EXPECT_EQ(T().m_NextState, CQuorvel_Camera::STATE_CHASE);
	EXPECT_EQ(T().m_Length, 0.0f);
	EXPECT_EQ(T().m_TargetPos, C().m_ChasePos);
	EXPECT_EQ(T().GetProgress(Ctx(m_pChar)), 1.0f);
	T().Update(&C(), Ctx(m_pChar));
	EXPECT_TRUE(T().IsDone(&C(), Ctx(m_pChar)));
	EXPECT_EQ(T().m_TargetPos, C().m_ChasePos);
	EXPECT_EQ(C().m_Pos, C().m_ChasePos);
}

// A linear move toward a rail camera that meets a wall on its way snaps onto the rail:
// the rail position jumps to its goal and stops, and the eye is the rail's eye there.
TEST_F(CameraStates, ABlockedMoveTowardARailSnapsOntoTheRailsGoal)
{
	CWObject_CameraPos* pR = NewCameraPos("Rail", V(0.0f, 0.0f, 100.0f));
	SetPath(pR, Line(0.0f, 0.0f, 100.0f, 10), 10.0f); // x 0 .. 1000 in 10 s
	CWObject_CameraPos* pB = NewCameraPos("CamB", V(0.0f, 400.0f, 100.0f));
	C().m_Pos = V(0.0f, 400.0f, 100.0f);
	EnterTransition(pR, pB);
	ASSERT_EQ(T().m_NextState, CQuorvel_Camera::STATE_RAIL);
	ASSERT_EQ(T().m_Length, 2.0f);
	// The character walks on: the goal moves ahead of the smoothed rail position.
	Place(m_pChar, V(700.0f, 200.0f, 0.0f));
	Server()->m_GameTick += 2;
	T().Update(&C(), Ctx(m_pChar));
	ASSERT_NE(C().m_RailPercent, C().m_RailGoal);
	Walls([](const CVec3Dfp32&, const CVec3Dfp32&) { return true; });
	Server()->m_GameTick += 2;
	T().Update(&C(), Ctx(m_pChar));
	EXPECT_EQ(Lines("WARNING: Linear"),
		std::vector<std::string>{
			"WARNING: Linear interpolation between CamB and Rail: Collision with world or char! Making snap instead..."});
	EXPECT_EQ(C().m_RailPercent, C().m_RailGoal);
	EXPECT_EQ(C().m_RailPercentVel, 0.0f);
	EXPECT_GT(C().m_RailGoal, 0.1f);
	EXPECT_NEAR(C().m_Pos.k[0], 1000.0f * C().m_RailGoal, 1.0f);
	EXPECT_NEAR(C().m_Pos.k[1], 0.0f, 1e-3f);
	EXPECT_NEAR(C().m_Pos.k[2], 100.0f, 1e-3f);
	EXPECT_EQ(C().m_PrevPos, C().m_Pos);
}

// A third point announced mid-transition makes the running transition invalid: it is
// entered again, from the point it was heading for to the new one, starting where the
// eye is now.
TEST_F(CameraStates, ANewPointMidTransitionStartsANewTransitionFromTheEye)
{
	CWObject_CameraPos* pA = NewCameraPos("A", V(0.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(0.0f, 400.0f, 100.0f));
	CWObject_CameraPos* pC = NewCameraPos("C", V(400.0f, 0.0f, 100.0f));
	C().AddToBuffer(pB->m_Point);
	Step();
	Step();
	C().AddToBuffer(pA->m_Point);
	Step();
	ASSERT_EQ(C().m_StateID, CQuorvel_Camera::STATE_TRANSITION);
	Step(19); // half way from B to A
	const CVec3Dfp32 Eye = C().m_Pos;
	ASSERT_NEAR(Eye.k[1], 200.0f, 0.5f);
	C().AddToBuffer(pC->m_Point);
	Step();
	EXPECT_EQ(C().m_StateID, CQuorvel_Camera::STATE_TRANSITION);
	EXPECT_EQ(C().m_CurPoint.m_iCameraObj, pC->m_iObject);
	EXPECT_EQ(C().m_PrevPoint.m_iCameraObj, pA->m_iObject);
	EXPECT_EQ(T().m_PointA.m_iCameraObj, pC->m_iObject);
	EXPECT_EQ(T().m_PointB.m_iCameraObj, pA->m_iObject);
	EXPECT_NEAR((T().m_EntryEye - Eye).Length(), 0.0f, 1e-3f);
	EXPECT_NEAR((T().m_TargetPos - V(400.0f, 0.0f, 100.0f)).Length(), 0.0f, 1e-3f);
	// It runs its own 2 s from there and ends at C.
	EXPECT_LT(T().GetProgress(Ctx(m_pChar)), 0.1f);
	Step(41);
	EXPECT_EQ(C().m_StateID, CQuorvel_Camera::STATE_POINT);
	EXPECT_EQ(C().m_Pos, V(400.0f, 0.0f, 100.0f));
}

// A spline entry that names an object which is no camera position is passed over: the
// transition interpolates as without it.
TEST_F(CameraStates, ASplineEntryThatIsNoCameraPositionIsPassedOver)
{
	CWObject_CameraPos* pA = NewCameraPos("A", V(0.0f, 0.0f, 100.0f));
	CWObject_CameraPos* pB = NewCameraPos("B", V(0.0f, 400.0f, 100.0f));
	const int iThing = NewObject("TestThing")->m_iObject;
	pA->m_liSplines.Add(iThing);
	pB->m_liSplines.Add(iThing);
	C().m_Pos = V(0.0f, 400.0f, 100.0f);
	EnterTransition(pA, pB);
	EXPECT_EQ(T().m_iSpline, -1);
	EXPECT_FALSE(T().m_TransitionPoint.IsValid());
	EXPECT_EQ(T().m_Length, 2.0f);
	EXPECT_EQ(T().m_NextState, CQuorvel_Camera::STATE_POINT);
}
