// The animation-driven control mode: root motion on slopes, invalid numbers, a tilted
// rotation axis, and the mode's step with no root motion.
#include "CharAnimGraphTestSupport.h"
#include "CharTestSupport.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
class CharAnimMode : public NCharTest::CharWorld
{
};
} // namespace

TEST_F(CharAnimMode, RootMotionOnSlopes)
{
	// Normal z 0.7: walkable, the speed along the slope is kept.
	const CVec3Dfp32 n7(std::sqrt(1.0f - 0.49f), 0.0f, 0.7f);
	CVec3Dfp32 V(-4.0f, 0.0f, 0.0f); // into the slope
	EXPECT_TRUE(CWObject_Character::Char_AnimGroundVelocity(V, n7));
	EXPECT_NEAR(V.Length(), 4.0f, 1e-4f);
	EXPECT_NEAR(V.Dot(n7), 0.0f, 1e-4f);
	// Normal z 0.69, moving into it: the into-slope part and the vertical speed go.
	const CVec3Dfp32 n69(std::sqrt(1.0f - 0.69f * 0.69f), 0.0f, 0.69f);
	V = CVec3Dfp32(-4.0f, 3.0f, 1.0f);
	EXPECT_TRUE(CWObject_Character::Char_AnimGroundVelocity(V, n69));
	EXPECT_NEAR(V.k[0], 0.0f, 1e-5f);
	EXPECT_NEAR(V.k[1], 3.0f, 1e-5f);
	EXPECT_EQ(V.k[2], 0.0f);
	// Moving away from a steep slope: not supported, unchanged.
	V = CVec3Dfp32(4.0f, 0.0f, 0.0f);
	EXPECT_FALSE(CWObject_Character::Char_AnimGroundVelocity(V, n69));
	EXPECT_EQ(V.k[0], 4.0f);
}

TEST_F(CharAnimMode, InvalidNumbersAreReportedAndZeroed)
{
	const fp32 Inf = std::numeric_limits<fp32>::infinity();
	CVec3Dfp32 V(1.0f, std::nanf(""), Inf);
	CAxisRotfp32 R(CVec3Dfp32(0.0f, 0.0f, 1.0f), std::nanf(""));
	int n = 0;
	const auto Lines = ConsoleOf([&] { n = CWObject_Character::Char_SanitizeMotion(V, R); });
	EXPECT_EQ(n, 3);
	EXPECT_EQ(Lines, (std::vector<std::string> {"MoveVelocity is invalid!!!", "MoveVelocity is invalid!!!",
						 "RotVelocityAR.m_Angle is invalid!!!"}));
	EXPECT_EQ(V.k[0], 1.0f);
	EXPECT_EQ(V.k[1], 0.0f);
	EXPECT_EQ(V.k[2], 0.0f);
	EXPECT_EQ(R.m_Angle, 0.0f);
}

// Without root motion the mode's step leaves the character's own fall and gives no
// user acceleration; it never writes a rotation warning for a zero angle.
TEST_F(CharAnimMode, NoRootMotion)
{
	CWObject_Character* pChar = NewChar();
	pChar->m_PhysVelocity = CVec3Dfp32(2.0f, 0.0f, -3.0f);
	uint16 Bits = 0;
	CVec3Dfp32 a(1.0f, 1.0f, 1.0f);
	const auto Lines = ConsoleOf([&] { a = CWObject_Character::Char_ControlMode_Anim(pChar, m_spServer, Bits); });
	EXPECT_TRUE(Lines.empty());
	EXPECT_EQ(a.Length(), 0.0f);
	EXPECT_EQ(Bits & 2, 2); // nothing under it
	EXPECT_EQ(pChar->m_PhysVelocity.k[0], 0.0f);
	EXPECT_EQ(pChar->m_PhysVelocity.k[2], -3.0f); // gravity goes on
	EXPECT_EQ(CWObject_Character::GetClientData(pChar)->m_AnimRotVelocity.m_Angle, 0.0f);
}

TEST(CharAnimStick, AccelerationSpeedLimitAndRedirect)
{
	struct
	{
		CVec3Dfp32 m_V, m_Dir;
		fp32 m_Accel, m_Max, m_Redirect;
		CVec3Dfp32 m_Expect;
	} lCases[] = {
		// Off unless both the rate and the largest speed are above 0.
		{{3, 0, 0}, {0, 1, 0}, 0.0f, 10.0f, 0.0f, {3, 0, 0}},
		{{3, 0, 0}, {0, 1, 0}, 2.0f, 0.0f, 0.0f, {3, 0, 0}},
		// (3, 0) + 4 (0, 1) = (3, 4): length 5, under the limit.
		{{3, 0, 0}, {0, 1, 0}, 4.0f, 10.0f, 0.0f, {3, 4, 0}},
		// Held to 2.5: (3, 4) x 0.5.
		{{3, 0, 0}, {0, 1, 0}, 4.0f, 2.5f, 0.0f, {1.5f, 2, 0}},
		// Fully redirected (factor above 1 counts as 1): length 5 along the stick.
		{{3, 0, 0}, {0, 1, 0}, 4.0f, 10.0f, 3.0f, {0, 5, 0}},
		// Half way: (3, 4) + 0.5 ((0, 5) - (3, 4)) = (1.5, 4.5), scaled back to length 5.
		{{3, 0, 0}, {0, 1, 0}, 4.0f, 10.0f, 0.5f, {1.5f * 5.0f / 4.7434165f, 4.5f * 5.0f / 4.7434165f, 0}},
	};
	for (const auto& c : lCases)
	{
		CVec3Dfp32 V = c.m_V;
		CWObject_Character::Char_AnimStickVelocity(V, c.m_Dir, c.m_Accel, c.m_Max, c.m_Redirect);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(V.k[i], c.m_Expect.k[i], 1e-4f) << c.m_Accel << " " << c.m_Max << " " << c.m_Redirect << " " << i;
	}
}

// The ground under the feet gives its material: a change is stored, a surface without
// a material or without sequences leaves it.
TEST_F(CharAnimMode, TheGroundMaterialFollowsTheSurface)
{
	CWObject_Character* pChar = NewChar();
	CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar);
	auto Surface = [](int _Material) {
		TPtr<CXW_Surface> spSurf = new CXW_Surface;
		if (_Material >= 0)
		{
			spSurf->SetNumSequences(1);
			spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
			spSurf->m_lspSequences[0]->m_lspKeys[0]->m_MaterialType = _Material;
		}
		return spSurf;
	};
	struct
	{
		int m_Material; // -1: no sequences
		int m_Expect;
	} lCases[] = {{7, 7}, {0, 7}, {-1, 7}, {3, 3}};
	Server()->m_bGround = true;
	Server()->m_bGroundHit = true;
	for (const auto& Case : lCases)
	{
		TPtr<CXW_Surface> spSurf = Surface(Case.m_Material);
		CCollisionInfo& Info = Server()->m_GroundInfo;
		Info.Clear();
		Info.m_bIsValid = 1;
		Info.m_Plane.n = CVec3Dfp32(0.0f, 0.0f, 1.0f);
		Info.m_pSurface = spSurf;
		uint16 Bits = 0;
		CWObject_Character::Char_ControlMode_Anim(pChar, m_spServer, Bits);
		EXPECT_EQ(pCD->m_GroundMaterial.Get(), Case.m_Expect) << Case.m_Material;
		EXPECT_EQ(Bits & 1, 1);
		Info.m_pSurface = nullptr;
	}
}

namespace
{
class CharAnimModeGraph : public NCharAnimGraphTest::CharAnimGraphWorld
{
public:
	// One step of the mode; the rotation it leaves for the movement step.
	fp32 Step()
	{
		uint16 Bits = 0;
		CWObject_Character::Char_ControlMode_Anim(m_pChar, m_spServer, Bits);
		return m_pCD->m_AnimRotVelocity.m_Angle;
	}
};
} // namespace

// The turn toward the wanted heading: the rate times the heading difference (wrapped
// into -0.5 .. 0.5), at most the largest turn a step.
TEST_F(CharAnimModeGraph, TheHeadingTurnIsHeldToItsLargestStep)
{
	PlayState("*TURNRATE 0.5 *TURNMAX 0.1");
	const struct
	{
		fp32 m_Wanted, m_Angle;
	} lCases[] = {{0.3f, -0.1f}, {0.1f, -0.05f}, {-0.3f, 0.1f}, {0.9f, 0.05f}, {0.0f, 0.0f}};
	for (const auto& Case : lCases)
	{
		m_pCD->m_MoveDirHeading = Case.m_Wanted;
		EXPECT_NEAR(Step(), Case.m_Angle, 1e-6f) << Case.m_Wanted;
	}
	// Without the largest turn there is no turn.
	PlayState("*TURNRATE 0.5");
	m_pCD->m_MoveDirHeading = 0.3f;
	EXPECT_EQ(Step(), 0.0f);
}

// A turn window of the state turns toward the current target at 20 times the target
// angle a second and marks the turn; without a target that has client data nothing
// turns and the mark stays as it was.
TEST_F(CharAnimModeGraph, ATurnWindowTurnsTowardTheTarget)
{
	PlayState("*TW0S 0 *TW0E 100 *TW0MODE 1");
	CWObject_Character* pTarget = NewChar();
	m_pCD->m_GameTime = CFixedTime(10.5f);
	m_pCD->m_TargetAngle = 0.01f;
	m_pCD->m_TargetDistance = 40.0f;
	m_pCD->m_iCurTarget = pTarget->m_iObject;
	EXPECT_NEAR(Step(), 0.2f * 0.05f, 1e-6f);
	EXPECT_NE(m_pCD->m_CharFlags.Get() & 0x4000000u, 0u);
	EXPECT_FLOAT_EQ(m_pCD->m_TTTCRate, 0.2f);

	m_pCD->m_iCurTarget = NewObject()->m_iObject; // no client data
	EXPECT_EQ(Step(), 0.0f);
	EXPECT_NE(m_pCD->m_CharFlags.Get() & 0x4000000u, 0u);
	// Past the window's end with a target: the turn ends and its mark is cleared.
	m_pCD->m_iCurTarget = pTarget->m_iObject;
	m_pCD->m_GameTime = CFixedTime(200.0f);
	EXPECT_EQ(Step(), 0.0f);
	EXPECT_EQ(m_pCD->m_CharFlags.Get() & 0x4000000u, 0u);
	EXPECT_EQ(m_pCD->m_TTTCRate, 0.0f);
}

// An axis component that is not a number is reported and zeroed; an axis left empty
// by that is no rotation at all.
TEST_F(CharAnimMode, AnInvalidRotationAxisIsReported)
{
	const fp32 NaN = std::nanf("");
	const struct
	{
		CVec3Dfp32 m_Axis;
		fp32 m_Angle;
		int m_nBad;
		CVec3Dfp32 m_ExpectAxis;
		fp32 m_ExpectAngle;
	} lCases[] = {
		{CVec3Dfp32(NaN, 0.0f, 1.0f), 0.2f, 1, CVec3Dfp32(0.0f, 0.0f, 1.0f), 0.2f},
		{CVec3Dfp32(NaN, NaN, NaN), 0.2f, 3, CVec3Dfp32(0.0f, 0.0f, 1.0f), 0.0f},
		{CVec3Dfp32(0.0f, 0.0f, 1.0f), 0.2f, 0, CVec3Dfp32(0.0f, 0.0f, 1.0f), 0.2f},
	};
	for (const auto& Case : lCases)
	{
		CVec3Dfp32 V(0.0f, 0.0f, 0.0f);
		CAxisRotfp32 R(Case.m_Axis, Case.m_Angle);
		int n = -1;
		const auto Lines = ConsoleOf([&] { n = CWObject_Character::Char_SanitizeMotion(V, R); });
		EXPECT_EQ(n, Case.m_nBad);
		EXPECT_EQ(Lines, std::vector<std::string>(size_t(Case.m_nBad), "RotVelocityAR.m_Axis is invalid!!!"));
		EXPECT_EQ(R.m_Axis, Case.m_ExpectAxis);
		EXPECT_EQ(R.m_Angle, Case.m_ExpectAngle);
	}
}

namespace
{
class CWindowConstants : public CWO_AnimConstants
{
public:
	fp32 Get(int _ID, fp32 _Default) const override
	{
		// Turn window 1 from 0 to 1 s in mode 0.
		return (_ID == 31) ? 1.0f : (_ID == 30 || _ID == 34) ? 0.0f : _Default;
	}
};
} // namespace

// With the anim graph's debug output on, a turn window says when its rate starts and
// what each step turns.
TEST_F(CharAnimMode, TheTurnWindowsDebugLines)
{
	CWObject_Character::CAnimTargetInput In;
	In.m_StateTime = 0.1f;
	In.m_TargetAngle = 0.25f;
	In.m_TargetDistance = 50.0f;
	In.m_TimeStep = 0.05f;
	In.m_StateTimeScale = 1.0f;
	In.m_bDebug = true;
	fp32 Rate = 0.0f, Angle = 0.0f;
	CVec3Dfp32 V(0.0f, 0.0f, 0.0f);
	const auto Lines = ConsoleOf([&] { CWObject_Character::Char_AnimTargetWindows(CWindowConstants(), In, Rate, V, Angle); });
	EXPECT_EQ(Lines, (std::vector<std::string> {"Initiated TTTCVelocity 0.2500 for slot 1.", "Applying TTTCVelocity 0.0125."}));
	In.m_bDebug = false;
	EXPECT_TRUE(ConsoleOf([&] { CWObject_Character::Char_AnimTargetWindows(CWindowConstants(), In, Rate, V, Angle); }).empty());
}

// Ground contact of the mode's step: a walkable floor supports; a steep slope the body
// does not move into, or no ground at all, is the air, which counts as support too
// when the state's air-support constant is set. Unsupported, the body keeps its own
// vertical speed.
TEST_F(CharAnimModeGraph, TheGroundBitsAndAirSupport)
{
	const struct
	{
		const char* m_pConstants;
		bool m_bHit;
		fp32 m_NormalZ;
		int m_Bits;
	} lCases[] = {
		{"*TURNRATE 0", true, 1.0f, 1}, {"*TURNRATE 0", true, 0.3f, 2}, {"*AIRSUP 1", true, 0.3f, 3},
		{"*TURNRATE 0", false, 1.0f, 2}, {"*AIRSUP 1", false, 1.0f, 3},
	};
	Server()->m_bGround = true;
	for (const auto& Case : lCases)
	{
		PlayState(Case.m_pConstants);
		Server()->m_bGroundHit = Case.m_bHit;
		CCollisionInfo& Info = Server()->m_GroundInfo;
		Info.Clear();
		Info.m_bIsValid = Case.m_bHit ? 1 : 0;
		Info.m_Plane.n = CVec3Dfp32(std::sqrt(1.0f - Case.m_NormalZ * Case.m_NormalZ), 0.0f, Case.m_NormalZ);
		m_pChar->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, -3.0f);
		uint16 Bits = 0;
		CWObject_Character::Char_ControlMode_Anim(m_pChar, m_spServer, Bits);
		EXPECT_EQ(int(Bits), Case.m_Bits) << Case.m_pConstants << " " << Case.m_bHit << " " << Case.m_NormalZ;
		EXPECT_EQ(m_pChar->m_PhysVelocity.k[2], (Case.m_Bits & 2) ? -3.0f : 0.0f) << Case.m_pConstants;
	}
}
