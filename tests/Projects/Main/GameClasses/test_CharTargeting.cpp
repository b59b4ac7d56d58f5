// The character's targeting: the zone table at its edges, what the target refresh
// measures (and that a target straight above has angle 0), aim selection within 72
// degrees of the stick, cycling and the closest enemy by the time between presses,
// sight at three heights, the drop rules of a dying target, the indicator and the
// closest-enemy effect of the anim graph.
#include "CharMsgTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using NCharMsgTest::CharMsgWorld;

namespace
{
typedef CWO_Character_ClientData CCD;

class CharTargeting : public CharMsgWorld
{
public:
	void SetUp() override
	{
		CharMsgWorld::SetUp();
		Body(m_pChar, CVec3Dfp32(0.0f, 0.0f, 0.0f));
		m_pCD->m_GameTime = CFixedTime(10.0f);
	}
	// The body the character's physics gives (width 12, height 28) at _Pos facing +x.
	void Body(CWObject_Character* _pChar, const CVec3Dfp32& _Pos)
	{
		CCD* pCD = CWObject_Character::GetClientData(_pChar);
		pCD->m_PhysWidth = 12;
		pCD->m_PhysHeight = 28;
		_pChar->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(12.0f, 12.0f, 28.0f),
			OBJECT_FLAGS_CHARACTER, 0, 0);
		Place(_pChar, _Pos);
	}
	void Place(CWObject* _pObj, const CVec3Dfp32& _Pos)
	{
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, _Pos);
		m_spServer->Object_SetPosition_2(_pObj->m_iObject, Mat, false);
	}
	// A candidate at _Degrees (counter-clockwise from +x) and _Distance.
	CWObject_Character* At(fp32 _Degrees, fp32 _Distance, fp32 _z = 0.0f)
	{
		CWObject_Character* pChar = Char();
		const fp64 a = fp64(_Degrees) * 3.14159265358979323846 / 180.0;
		Body(pChar, CVec3Dfp32(fp32(std::cos(a) * _Distance), fp32(std::sin(a) * _Distance), _z));
		return pChar;
	}
	// A wall of the world's physics models across x = _x, from _zMin to _zMax.
	CWObject* Wall(fp32 _x, fp32 _zMin, fp32 _zMax)
	{
		CWObject* pObj = NewObject("TestThing");
		const fp32 Half = (_zMax - _zMin) * 0.5f;
		pObj->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(2.0f, 200.0f, Half),
			OBJECT_FLAGS_PHYSMODEL, 0, 0);
		Place(pObj, CVec3Dfp32(_x, 0.0f, _zMin + Half));
		return pObj;
	}
	// The wall out of the way of every line.
	void Remove(CWObject* _pWall) { Place(_pWall, CVec3Dfp32(5000.0f, 5000.0f, 5000.0f)); }
	void Refresh() { m_pCD->Refresh_Target(nullptr); }
	void Aim(fp32 _Degrees)
	{
		const fp64 a = fp64(_Degrees) * 3.14159265358979323846 / 180.0;
		m_pCD->SelectTarget_WorldSpace(m_pChar, m_spServer, fp32(std::cos(a)), fp32(std::sin(a)), 0.0f, 0);
	}
	void Cycle(fp32 _Seconds, bool _bNext)
	{
		m_pCD->m_GameTime = CFixedTime(_Seconds);
		m_pCD->SelectTarget_ScreenSpace(m_pChar, m_spServer, _bNext ? 1.0f : -1.0f, 0.0f, 1);
	}
	void SetTarget(CWObject* _pTarget) { Send(0x105E, _pTarget ? _pTarget->m_iObject : 0); }
};
} // namespace

TEST_F(CharTargeting, ZoneTableAtItsEdges)
{
	struct CCase
	{
		int m_Group;
		fp32 m_Degrees, m_Distance;
		int m_Zone;
	};
	// Worked out from the zone rules: the front zone holds -55 and 55, the back zone
	// -135 and 135; the second code of each pair is beyond 75 units (30 for the groups).
	const CCase lCases[] = {
		{0, 0.0f, 10.0f, 1}, {0, 0.0f, 75.0f, 1}, {0, 0.0f, 75.5f, 2}, {0, 55.0f, 10.0f, 1}, {0, -55.0f, 80.0f, 2},
		{0, 55.5f, 10.0f, 7}, {0, 134.5f, 80.0f, 8}, {0, -55.5f, 10.0f, 5}, {0, -134.5f, 80.0f, 6},
		{0, 135.0f, 10.0f, 3}, {0, -135.0f, 80.0f, 4}, {0, 180.0f, 10.0f, 3}, {1, 90.0f, 30.0f, 9},
		{1, 0.0f, 30.5f, 10}, {2, 0.0f, 30.0f, 11}, {2, 170.0f, 31.0f, 12},
	};
	for (const CCase& c : lCases)
		EXPECT_EQ(int(CCD::Target_Zone(c.m_Group, c.m_Degrees / 360.0f, c.m_Distance)), c.m_Zone)
			<< c.m_Group << " " << c.m_Degrees << " " << c.m_Distance;
}

TEST_F(CharTargeting, RefreshMeasuresTheTargetAtFiftyFiveAndOneThirtyFiveDegrees)
{
	// No target: nothing measured.
	Refresh();
	EXPECT_EQ(m_pCD->m_TargetDistance, 3.4028235e38f);
	EXPECT_EQ(m_pCD->m_TargetZone, 0);
	EXPECT_EQ(m_pCD->m_TargetAngle, 0.0f);

	for (fp32 Degrees : {55.0f, -55.0f, 135.0f, -135.0f})
	{
		CWObject_Character* pTarget = At(Degrees, 50.0f);
		SetTarget(pTarget);
		ASSERT_EQ(m_pCD->m_iCurTarget, pTarget->m_iObject);
		Refresh();
		// 50 units less both widths.
		EXPECT_NEAR(m_pCD->m_TargetDistance, 26.0f, 1e-3f);
		EXPECT_NEAR(M_Fabs(m_pCD->m_TargetAngle) * 360.0f, M_Fabs(Degrees), 1e-3f);
		EXPECT_EQ(m_pCD->m_TargetZone, M_Fabs(Degrees) == 55.0f ? 1 : 3) << Degrees;
		pTarget->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
		Refresh();
	}
}

TEST_F(CharTargeting, StateGroupsGiveTheirZonesByThirtyUnits)
{
	struct CCase
	{
		const char* m_pFlags;
		fp32 m_Distance;
		int m_Zone;
	};
	const CCase lCases[] = {{"0x182000", 50.0f, 9}, {"0x182000", 60.0f, 10}, {"0x181000", 50.0f, 11},
		{"0x181000", 60.0f, 12}, {"0x141000", 50.0f, 1}};
	for (const CCase& c : lCases)
	{
		CWObject_Character* pTarget = At(0.0f, c.m_Distance);
		PlayState(std::string("*FLAGS ") + c.m_pFlags, pTarget);
		SetTarget(pTarget);
		Refresh();
		EXPECT_EQ(m_pCD->m_TargetZone, c.m_Zone) << c.m_pFlags << " " << c.m_Distance;
		SetTarget(nullptr);
	}
}

TEST_F(CharTargeting, ATargetStraightAboveHasAngleZero)
{
	EXPECT_EQ(CCD::Target_DirAngle(0.0f, 0.0f), 0.0f);
	EXPECT_NEAR(CCD::Target_DirAngle(0.0f, -1.0f), 0.25f, 1e-6f);
	EXPECT_NEAR(CCD::Target_DirAngle(-1.0f, 0.0f), 0.5f, 1e-6f);
	CWObject_Character* pAbove = At(0.0f, 0.0f, 80.0f);
	SetTarget(pAbove);
	Refresh();
	EXPECT_EQ(m_pCD->m_TargetAngle, 0.0f);
	EXPECT_EQ(m_pCD->m_TargetDistance, -24.0f);
	EXPECT_EQ(m_pCD->m_TargetZone, 1);
}

TEST_F(CharTargeting, AimIgnoresCandidatesMoreThanSeventyTwoDegreesFromTheStick)
{
	CWObject_Character* pNear = At(73.0f, 30.0f);
	Aim(0.0f);
	EXPECT_EQ(m_pCD->m_iCurTarget, 0);
	CWObject_Character* pInside = At(-71.0f, 100.0f);
	Aim(0.0f);
	EXPECT_EQ(m_pCD->m_iCurTarget, pInside->m_iObject);
	// Toward the near one it wins on distance and angle alike.
	Aim(70.0f);
	EXPECT_EQ(m_pCD->m_iCurTarget, pNear->m_iObject);
}

TEST_F(CharTargeting, CyclingByThePauseBetweenPresses)
{
	MakePlayer();
	CWObject_Character* pFront = At(0.0f, 40.0f);
	CWObject_Character* pRight30 = At(-30.0f, 100.0f);
	CWObject_Character* pRight60 = At(-60.0f, 60.0f);
	CWObject_Character* pLeft20 = At(20.0f, 110.0f);
	SetTarget(pFront);
	// A first press long after any other: the closest enemy but the current target.
	Cycle(10.0f, true);
	EXPECT_EQ(m_pCD->m_iCurTarget, pRight60->m_iObject);
	// 0.5 s later: the nearest in angle on the stick's side of the current target.
	SetTarget(pFront);
	Cycle(10.5f, true);
	EXPECT_EQ(m_pCD->m_iCurTarget, pRight30->m_iObject);
	Cycle(11.0f, false);
	EXPECT_EQ(m_pCD->m_iCurTarget, pFront->m_iObject);
	Cycle(11.5f, false);
	EXPECT_EQ(m_pCD->m_iCurTarget, pLeft20->m_iObject);
	// 1.5 s later: the closest enemy again.
	Cycle(13.0f, false);
	EXPECT_EQ(m_pCD->m_iCurTarget, pFront->m_iObject);
	// Cycling is the server's: a client world leaves the target.
	m_pCD->SelectTarget_ScreenSpace(m_pChar, &m_Client, 1.0f, 0.0f, 1);
	EXPECT_EQ(m_pCD->m_iCurTarget, pFront->m_iObject);
}

TEST_F(CharTargeting, SightAtThreeHeights)
{
	// Heights 56, 42 and 28 on both sides (twice the physics height, then 3/4 and 1/2).
	CWObject_Character* pBehind = At(0.0f, 100.0f);
	struct CCase
	{
		fp32 m_zMin, m_zMax;
		bool m_bSight;
	};
	const CCase lCases[] = {{0.0f, 200.0f, false}, {35.0f, 200.0f, true}, {0.0f, 35.0f, true}, {20.0f, 60.0f, false}};
	for (const CCase& c : lCases)
	{
		CWObject* pWall = Wall(50.0f, c.m_zMin, c.m_zMax);
		EXPECT_EQ(CCD::HasLineOfSight(m_spServer, pBehind->m_iObject, m_pChar), c.m_bSight) << c.m_zMin << " " << c.m_zMax;
		Remove(pWall);
	}
	EXPECT_TRUE(CCD::HasLineOfSight(m_spServer, pBehind->m_iObject, m_pChar));
}

TEST_F(CharTargeting, AWalledOffCandidateIsNeverChosen)
{
	CWObject_Character* pWalled = At(0.0f, 40.0f);
	CWObject_Character* pFar = At(170.0f, 100.0f);
	Wall(20.0f, -50.0f, 200.0f);
	EXPECT_FALSE(CCD::IsValidTarget(m_spServer, pWalled->m_iObject, m_pChar));
	EXPECT_EQ(m_pCD->GetClosestEnemy(m_spServer, m_pChar, 0), pFar->m_iObject);
	Aim(0.0f);
	EXPECT_EQ(m_pCD->m_iCurTarget, 0);
	MakePlayer();
	Cycle(10.0f, true);
	EXPECT_EQ(m_pCD->m_iCurTarget, pFar->m_iObject);
	Cycle(10.5f, true);
	EXPECT_EQ(m_pCD->m_iCurTarget, pFar->m_iObject);
}

TEST_F(CharTargeting, ClosestEnemyPrefersCandidatesThatAreNotDown)
{
	CWObject_Character* pDown = At(0.0f, 30.0f);
	PlayState("*FLAGS 0x141000", pDown);
	CWObject_Character* pStanding = At(90.0f, 100.0f);
	EXPECT_EQ(m_pCD->GetClosestEnemy(m_spServer, m_pChar, 0), pStanding->m_iObject);
	// Untargetable characters and the excluded one are passed over.
	CWObject_Character::GetClientData(pStanding)->m_CharFlags = 0x10000000u;
	EXPECT_EQ(m_pCD->GetClosestEnemy(m_spServer, m_pChar, 0), pDown->m_iObject);
	EXPECT_EQ(m_pCD->GetClosestEnemy(m_spServer, m_pChar, pDown->m_iObject), 0);
}

TEST_F(CharTargeting, ADeadTargetIsDroppedAtTheNextRefresh)
{
	for (bool bPlayer : {false, true})
	{
		if (bPlayer)
			MakePlayer();
		CWObject_Character* pTarget = At(0.0f, 40.0f);
		SetTarget(pTarget);
		Send(0x106A, 1, 0, -1, nullptr, 0, pTarget);
		ASSERT_EQ(m_pCD->m_iCurTarget, pTarget->m_iObject);
		Server()->m_lMessages.clear();
		pTarget->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
		Refresh();
		EXPECT_EQ(m_pCD->m_iCurTarget, 0) << bPlayer;
		EXPECT_EQ(m_pCD->m_iTarget.Get(), 0) << bPlayer;
		// Only a player tells the target it is no longer targeted.
		EXPECT_EQ(CountMsg(0x106A, pTarget->m_iObject), bPlayer ? 1 : 0);
		EXPECT_EQ(CWObject_Character::GetClientData(pTarget)->m_CharFlags.Get() & 0x1000000u, bPlayer ? 0u : 0x1000000u);
	}
}

TEST_F(CharTargeting, IndicatorStartsAtTwoHundredAndFallsByThreeToFifty)
{
	MakePlayer();
	CWObject_Character* pTarget = At(0.0f, 40.0f);
	m_pCD->m_iCurTarget = pTarget->m_iObject;
	m_pCD->ClientRefresh_TargetIndicator(nullptr);
	EXPECT_EQ(m_pCD->m_IndicatorLevel, 200);
	EXPECT_EQ(m_pCD->m_IndicatorLevelPrev, 200);
	for (int i = 1; i <= 60; i++)
	{
		m_pCD->ClientRefresh_TargetIndicator(nullptr);
		ASSERT_EQ(int(m_pCD->m_IndicatorLevel), std::max(200 - 3 * i, 50)) << i;
	}
	// The phase turns by sin(0.025) x level / 255 per refresh.
	const fp32 Phase = m_pCD->m_IndicatorPhase;
	m_pCD->ClientRefresh_TargetIndicator(nullptr);
	EXPECT_NEAR(m_pCD->m_IndicatorPhase - Phase, std::sin(0.025) * 50.0 / 255.0, 1e-6);
	// A new target starts it over; an AI character has none.
	m_pCD->m_iCurTarget = 0;
	m_pCD->ClientRefresh_TargetIndicator(nullptr);
	EXPECT_EQ(m_pCD->m_IndicatorLevel, 200);
	m_pCD->m_iPlayer = -1;
	m_pCD->m_iCurTarget = pTarget->m_iObject;
	m_pCD->ClientRefresh_TargetIndicator(nullptr);
	EXPECT_EQ(m_pCD->m_IndicatorLevel, 200);
}

TEST_F(CharTargeting, AnAttackOnNothingTakesTheClosestEnemy)
{
	At(90.0f, 100.0f);
	CWObject_Character* pNear = At(-90.0f, 50.0f);
	Effect(10, {});
	EXPECT_EQ(m_pCD->m_iCurTarget, pNear->m_iObject);
	EXPECT_EQ(m_pCD->m_iTarget.Get(), pNear->m_iObject);
	// The cycling code after a pause reaches the same search.
	Send(0x105E, 0);
	m_pChar->Char_ProcessControlCode(83, 1, 0, 0);
	EXPECT_EQ(m_pCD->m_iCurTarget, pNear->m_iObject);
}

// Code 82 aims by the screen stick in signed bytes of 1/127: a stick of half strength
// or less aims at nothing, even with a candidate straight ahead (63 is 0.496, and a
// byte of -63 is no large positive stick); a stick up past half strength aims at it.
TEST_F(CharTargeting, TheScreenAimCodeHasADeadZone)
{
	CWObject_Character* pAhead = At(0.0f, 60.0f);
	const struct
	{
		int m_x, m_y;
		bool m_bAims;
	} lCases[] = {
		{40, 40, false}, {0, 63, false}, {0, -63, false}, {-40, -40, false}, {0, 64, true}, {0, 127, true},
	};
	for (const auto& Case : lCases)
	{
		m_pCD->m_iCurTarget = 0;
		CCmd Cmd;
		Cmd.Create_Cmd2(82, Case.m_x & 0xFF, Case.m_y & 0xFF, 0);
		CControlFrame F;
		F.AddCmd(Cmd);
		int Pos = 0;
		m_pChar->Char_ProcessControl(F, Pos);
		EXPECT_EQ(m_pCD->m_iCurTarget, Case.m_bAims ? pAhead->m_iObject : 0) << Case.m_x << " " << Case.m_y;
	}
}
