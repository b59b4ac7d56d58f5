// The target windows of an animation state: the approach toward the target and the
// turn toward it, by the state's constants.
#include "WObj_Char.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
class CConstants : public CWO_AnimConstants
{
public:
	std::map<int, fp32> m_Values;
	CConstants(std::initializer_list<std::pair<const int, fp32>> _l) : m_Values(_l) {}
	fp32 Get(int _ID, fp32 _Default) const override
	{
		auto It = m_Values.find(_ID);
		return It == m_Values.end() ? _Default : It->second;
	}
};

CWObject_Character::CAnimTargetInput Input(fp32 _t, fp32 _Angle, fp32 _Distance = 50.0f, fp32 _Step = 0.05f)
{
	CWObject_Character::CAnimTargetInput In;
	In.m_StateTime = _t;
	In.m_TargetAngle = _Angle;
	In.m_TargetDistance = _Distance;
	In.m_TimeStep = _Step;
	In.m_Widths = 24.0f;
	In.m_ToTarget = CVec3Dfp32(10.0f, 0.0f, 0.0f);
	return In;
}
} // namespace

TEST(CharAnimWindows, NoWindowEndsTheTurn)
{
	const CConstants C {};
	fp32 Rate = 0.3f, Angle = 0.0f;
	CVec3Dfp32 V(1.0f, 0.0f, 0.0f);
	EXPECT_FALSE(CWObject_Character::Char_AnimTargetWindows(C, Input(0.5f, 0.2f), Rate, V, Angle));
	EXPECT_EQ(Rate, 0.0f);
	EXPECT_EQ(Angle, 0.0f);
	EXPECT_EQ(V.k[0], 1.0f);
}

// Mode 0 fixes its rate at the window's start: angle 0.25 over a window of 1 s at
// state-time scale 2 is 0.25 / 0.5 = 0.5 turns a second; a target moving later does
// not change it.
TEST(CharAnimWindows, ModeZeroFixesItsRateOnce)
{
	const CConstants C {{20, 0.0f}, {21, 1.0f}, {24, 0.0f}};
	fp32 Rate = 0.0f, Angle = 0.0f;
	CVec3Dfp32 V(0.0f, 0.0f, 0.0f);
	CWObject_Character::CAnimTargetInput In = Input(0.1f, 0.25f);
	In.m_StateTimeScale = 2.0f;
	EXPECT_TRUE(CWObject_Character::Char_AnimTargetWindows(C, In, Rate, V, Angle));
	EXPECT_FLOAT_EQ(Rate, 0.5f);
	EXPECT_FLOAT_EQ(Angle, 0.5f * 0.05f);
	In = Input(0.3f, -0.4f);
	EXPECT_TRUE(CWObject_Character::Char_AnimTargetWindows(C, In, Rate, V, Angle));
	EXPECT_FLOAT_EQ(Rate, 0.5f);
	EXPECT_FLOAT_EQ(Angle, 0.05f);
	// Held to the window's largest rate (constant 23) when it is set.
	const CConstants Slow {{20, 0.0f}, {21, 1.0f}, {23, 0.1f}, {24, 0.0f}};
	Rate = 0.0f;
	CWObject_Character::Char_AnimTargetWindows(Slow, Input(0.1f, 0.25f), Rate, V, Angle);
	EXPECT_FLOAT_EQ(Rate, 0.1f);
}

// Mode 1 follows the target every step: 20 x the angle less the offset, held to 0.75.
TEST(CharAnimWindows, ModeOneAndOpenEndedWindowsFollow)
{
	struct
	{
		fp32 m_End, m_Mode, m_Offset, m_Angle, m_Rate;
	} lCases[] = {
		{1.0f, 1.0f, 0.0f, 0.01f, 0.2f},
		{1.0f, 1.0f, 0.0f, 0.1f, 0.75f},
		{1.0f, 1.0f, 36.0f, 0.11f, 0.2f},   // 0.11 - 36 / 360
		{1.0f, 1.0f, 0.0f, -0.2f, -0.75f},
		{-1.0f, 0.0f, 90.0f, 0.02f, 0.4f},  // open-ended and not matching: no offset, follows
		{1.0f, 2.0f, 0.0f, 0.02f, 0.33f},   // another mode keeps the stored rate
	};
	for (const auto& Case : lCases)
	{
		const CConstants C {{20, 0.0f}, {21, Case.m_End}, {22, Case.m_Offset}, {24, Case.m_Mode}};
		fp32 Rate = 0.33f, Angle = 0.0f;
		CVec3Dfp32 V(0.0f, 0.0f, 0.0f);
		EXPECT_TRUE(CWObject_Character::Char_AnimTargetWindows(C, Input(0.5f, Case.m_Angle), Rate, V, Angle));
		EXPECT_NEAR(Rate, Case.m_Rate, 1e-5f) << Case.m_Angle << " " << Case.m_Mode;
		EXPECT_NEAR(Angle, Case.m_Rate * 0.05f, 1e-6f);
	}
}

// Approach window 0 from 0 to 1 s, wanted distance 10, at t 0.5: the step is what is
// left of the distance (both widths added back unless constant 95 says not) times the
// progress 0.5, at most 32 x the step.
TEST(CharAnimWindows, ApproachTowardTheTarget)
{
	struct
	{
		fp32 m_NoWidths, m_Distance, m_Step, m_Expect;
	} lCases[] = {
		{0.0f, 30.0f, 1.0f, (30.0f + 24.0f - 10.0f) * 0.5f},
		{1.0f, 30.0f, 1.0f, (30.0f - 10.0f) * 0.5f},
		{0.0f, 30.0f, 0.05f, 32.0f * 0.05f},
		{0.0f, 1500.0f, 1.0f, 0.0f}, // beyond the largest distance (1000 by default): no move
	};
	for (const auto& Case : lCases)
	{
		const CConstants C {{90, 0.0f}, {91, 1.0f}, {92, 10.0f}, {95, Case.m_NoWidths}};
		fp32 Rate = 0.0f, Angle = 0.0f;
		CVec3Dfp32 V(0.0f, 1.0f, 0.0f);
		// An approach window keeps the turn running even without a turn window.
		EXPECT_TRUE(CWObject_Character::Char_AnimTargetWindows(
			C, Input(0.5f, 0.0f, Case.m_Distance, Case.m_Step), Rate, V, Angle));
		EXPECT_NEAR(V.k[0], Case.m_Expect, 1e-4f) << Case.m_Distance << " " << Case.m_NoWidths;
		EXPECT_EQ(V.k[1], 1.0f);
	}
}
