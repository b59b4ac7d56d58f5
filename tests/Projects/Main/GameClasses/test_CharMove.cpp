// The character's movement model: the shaped stick, ground, slopes, platforms, ledges,
// heads of others, noclip, frozen input, the mediums and one physics step.
#include "CharTestSupport.h"

#include "XRMediumDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
class CharMove : public NCharTest::CharWorld
{
public:
	CWObject_Character* Char(int _iPlayer = -1)
	{
		CWObject_Character* pChar = NewChar();
		CWObject_Character::GetClientData(pChar)->m_iPlayer = int16(_iPlayer);
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, CVec3Dfp32(1000.0f * fp32(++m_nChars), 0.0f, 0.0f));
		m_spServer->Object_SetPosition_2(pChar->m_iObject, Mat, false);
		pChar->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		pChar->SetControlMode(CWObject_Character::CONTROLMODE_WALK);
		return pChar;
	}
	int m_nChars = 0;
	static CWO_Character_ClientData* CD(CWObject_Character* _pChar) { return CWObject_Character::GetClientData(_pChar); }

	// Ground under every probe: normal _n (normalised here), velocity _Vel, the object hit.
	void Ground(const CVec3Dfp32& _n, const CVec3Dfp32& _Vel = CVec3Dfp32(0.0f, 0.0f, 0.0f), int _iObj = 0)
	{
		Server()->m_bGround = true;
		Server()->m_bGroundHit = true;
		CCollisionInfo& Info = Server()->m_GroundInfo;
		Info.Clear();
		Info.m_bIsValid = 1;
		Info.m_Plane.n = _n;
		Info.m_Plane.n.Normalize();
		Info.m_Velocity = _Vel;
		Info.m_iObject = _iObj;
	}
	void NoGround()
	{
		Server()->m_bGround = true;
		Server()->m_bGroundHit = false;
		Server()->m_GroundInfo.Clear();
	}
	CVec3Dfp32 User(CWObject_Character* _pChar, const CVec3Dfp32& _Move, uint16& _OutFlags,
		const CVec3Dfp32& _Look = CVec3Dfp32(0.0f, 0.0f, 0.0f), int _MediumFlags = XW_MEDIUM_AIR, fp32 _Density = 0.001f)
	{
		CXR_MediumDesc Mediums[3];
		for (CXR_MediumDesc& M : Mediums)
		{
			M.m_MediumFlags = _MediumFlags;
			M.m_Density = _Density;
			M.m_Thickness = 0.0f;
			M.m_Velocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		}
		_OutFlags = 0;
		CVec3Dfp32 Ret;
		CWObject_Character::Phys_GetUserAccelleration(Ret, -1, _pChar, nullptr, m_spServer, _Move, _Look, 0, 0, Mediums,
			_OutFlags);
		return Ret;
	}
	static void MakePlayerBody(CWObject_Character* _pChar)
	{
		_pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	}
};
} // namespace

// Worked out by hand: walking wish 4 (half of 8), step min(|dv|/2, max(2.6, |wish|/2))
// = 2, control 0.65 x 0.5 + 0.35 = 0.675; running wish 8 gives 4 at full control.
TEST_F(CharMove, APlayersStickStandsWalksOrRuns)
{
	struct
	{
		fp32 m_Len;
		fp32 m_Expect;
		bool m_bNoSink;
	} lCases[] = {{0.97f, 1.35f, true}, {0.98f, 4.0f, true}, {0.05f, 0.0f, true}, {1.0f, 4.0f, true}};
	CWObject_Character* pChar = Char(0);
	MakePlayerBody(pChar);
	Ground(CVec3Dfp32(0.0f, 0.0f, 1.0f));
	for (const auto& Case : lCases)
	{
		uint16 Out = 0;
		const CVec3Dfp32 a = User(pChar, CVec3Dfp32(Case.m_Len, 0.0f, 0.0f), Out);
		EXPECT_NEAR(a.Length(), Case.m_Expect, 1e-4f) << Case.m_Len;
		EXPECT_EQ((Out & 1) != 0, Case.m_bNoSink) << Case.m_Len;
		EXPECT_EQ(Out & 2, 0);
	}
	// A walk flag makes a full stick walk.
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_WALK;
	uint16 Out = 0;
	EXPECT_NEAR(User(pChar, CVec3Dfp32(1.0f, 0.0f, 0.0f), Out).k[0], 2.0f * (0.65f * 0.5f + 0.35f), 1e-4f);
}

TEST_F(CharMove, SlopesAndStillGround)
{
	CWObject_Character* pChar = Char();
	uint16 Out = 0;
	// Normal z 0.6: no control at all.
	Ground(CVec3Dfp32(0.8f, 0.0f, 0.6f));
	EXPECT_EQ(User(pChar, CVec3Dfp32(1.0f, 0.0f, 0.0f), Out).Length(), 0.0f);
	EXPECT_EQ(Out & 1, 0);
	// Normal z 0.7: walks along the slope.
	const CVec3Dfp32 n(std::sqrt(1.0f - 0.49f), 0.0f, 0.7f);
	Ground(n);
	const CVec3Dfp32 a = User(pChar, CVec3Dfp32(1.0f, 0.0f, 0.0f), Out);
	EXPECT_GT(a.k[0], 0.0f);
	EXPECT_LT(a.k[2], 0.0f);
	EXPECT_NEAR(a.Dot(n), 0.0f, 1e-4f);
	EXPECT_EQ(Out & 1, 1); // walkable still ground does not sink
}

TEST_F(CharMove, PlatformsAndHeadsCarryTheCharacter)
{
	CWObject_Character* pChar = Char();
	uint16 Out = 0;
	// A platform moving at 3: dv 3, step min(1.5, 2.6), control 0.35 without a stick.
	Ground(CVec3Dfp32(0.0f, 0.0f, 1.0f), CVec3Dfp32(3.0f, 0.0f, 0.0f));
	CVec3Dfp32 a = User(pChar, CVec3Dfp32(0.0f, 0.0f, 0.0f), Out);
	EXPECT_NEAR(a.k[0], 1.5f * 0.35f, 1e-5f);
	EXPECT_EQ(Out & 1, 0);
	// Another character 10 units behind: pushed away at 8 (step 2.6).
	CWObject_Character* pOther = Char();
	CMat4Dfp32 Mat = pChar->m_Pos;
	Mat.k[3][0] -= 10.0f;
	m_spServer->Object_SetPosition_2(pOther->m_iObject, Mat, false);
	pOther->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_CHARACTER;
	Ground(CVec3Dfp32(0.0f, 0.0f, 1.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f), pOther->m_iObject);
	a = User(pChar, CVec3Dfp32(0.0f, 0.0f, 0.0f), Out);
	EXPECT_NEAR(a.k[0], 2.6f * 0.35f, 1e-5f);
	EXPECT_NEAR(a.k[1], 0.0f, 1e-6f);
}

TEST_F(CharMove, OffALedgeTwoTicksSteerThenAirControl)
{
	CWObject_Character* pChar = Char();
	CWO_Character_ClientData* pCD = CD(pChar);
	NoGround();
	for (uint32 Ticks = 0; Ticks < 3; Ticks++)
	{
		pCD->m_Airborne = 1u | (Ticks << 1);
		uint16 Out = 0;
		const CVec3Dfp32 a = User(pChar, CVec3Dfp32(1.0f, 0.0f, 0.0f), Out);
		EXPECT_EQ(Out & 2, 2);
		// The first ticks: ground steering (flat normal), nothing vertical.
		EXPECT_NEAR(a.k[0], 4.0f, 1e-4f) << Ticks;
		EXPECT_EQ(a.k[2], 0.0f);
		if (Ticks == 2)
			break;
	}
	// The third tick off the ledge: air control, min(8 / 6, 8 / 15).
	pCD->m_Airborne = 1u | (3u << 1);
	uint16 Out = 0;
	EXPECT_NEAR(User(pChar, CVec3Dfp32(1.0f, 0.0f, 0.0f), Out).k[0], 8.0f / 15.0f, 1e-5f);
	// Already at the wished speed: nothing more.
	pChar->m_PhysVelocity = CVec3Dfp32(8.0f, 0.0f, 0.0f);
	EXPECT_EQ(User(pChar, CVec3Dfp32(1.0f, 0.0f, 0.0f), Out).Length(), 0.0f);
}

TEST_F(CharMove, NoclipFliesAlongTheViewAndFrozenKeepsFalling)
{
	CWObject_Character* pChar = Char();
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_NOCLIP;
	const CVec3Dfp32 Look(0.0f, 0.125f, 0.25f);
	CMat4Dfp32 View;
	View.Unit();
	Look.CreateMatrixFromAngles(0, View);
	CVec3Dfp32 v(0.0f, 0.0f, 0.0f);
	for (int i = 0; i < 300; i++)
	{
		pChar->m_PhysVelocity = v;
		uint16 Out = 0;
		v = v + User(pChar, CVec3Dfp32(1.0f, 0.0f, 0.0f), Out, Look);
	}
	const CVec3Dfp32 Goal = View.GetRow(0) * (2.5f * 8.0f);
	EXPECT_LT((v - Goal).Length(), 0.01f);
	EXPECT_GT(std::fabs(Goal.k[2]), 1.0f); // the pitch is part of it

	pChar->m_ClientFlags = CWObject_Character::CLIENTFLAGS_INPUTFROZEN;
	pChar->m_PhysVelocity = CVec3Dfp32(3.0f, 4.0f, -5.0f);
	uint16 Out = 0;
	EXPECT_EQ(User(pChar, CVec3Dfp32(1.0f, 1.0f, 0.0f), Out).Length(), 0.0f);
	EXPECT_EQ(pChar->m_PhysVelocity.k[0], 0.0f);
	EXPECT_EQ(pChar->m_PhysVelocity.k[1], 0.0f);
	EXPECT_EQ(pChar->m_PhysVelocity.k[2], -5.0f);
}

// A flyer walking never sinks, and on the ground or off it, whatever its airborne ticks,
// its new velocity is 0.9 x velocity + 0.1 x 2.5 x the view's wish (with its vertical
// part); in a liquid the mediums move it.
TEST_F(CharMove, AFlyerBlendsTowardsTheViewsWishAndALiquidLeavesItToTheMediums)
{
	CWObject_Character* pChar = Char();
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_NOGRAVITY;
	const CVec3Dfp32 Look(0.0f, 0.125f, 0.25f);
	CMat4Dfp32 View;
	View.Unit();
	Look.CreateMatrixFromAngles(0, View);
	const CVec3Dfp32 Move(1.0f, 0.0f, 0.5f);
	const CVec3Dfp32 Wish = (View.GetRow(0) * (Move.k[0] * CD(pChar)->m_SpeedForward.Get()) +
								View.GetRow(2) * (Move.k[2] * CD(pChar)->m_SpeedUp.Get())) *
							2.5f;
	for (const bool bOnGround : {true, false})
	{
		SCOPED_TRACE(bOnGround);
		if (bOnGround)
			Ground(CVec3Dfp32(0.0f, 0.0f, 1.0f));
		else
		{
			NoGround();
			CD(pChar)->m_Airborne = 1u | (5u << 1);
		}
		pChar->m_PhysVelocity = CVec3Dfp32(2.0f, -1.0f, 0.5f);
		uint16 Out = 0;
		const CVec3Dfp32 a = User(pChar, Move, Out, Look);
		const CVec3Dfp32 Expected = (pChar->m_PhysVelocity * 0.9f + Wish * 0.1f) - pChar->m_PhysVelocity;
		EXPECT_LT((a - Expected).Length(), 1e-4f) << a.GetString().Str();
		EXPECT_EQ(Out & 1, 1);
		EXPECT_EQ(Out & 2, bOnGround ? 0 : 2);
	}

	// In a liquid centre medium nothing comes from the stick.
	Ground(CVec3Dfp32(0.0f, 0.0f, 1.0f));
	for (const bool bFlyer : {true, false})
	{
		SCOPED_TRACE(bFlyer);
		CWObject_Character* pSwimmer = Char();
		if (bFlyer)
			pSwimmer->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_NOGRAVITY;
		uint16 Out = 0;
		const CVec3Dfp32 a = User(pSwimmer, CVec3Dfp32(1.0f, 0.0f, 0.0f), Out, CVec3Dfp32(0.0f, 0.0f, 0.0f), XW_MEDIUM_LIQUID, 1.0f);
		EXPECT_EQ(a.Length(), 0.0f);
		EXPECT_EQ(Out & 1, bFlyer ? 1 : 0);
	}
}

TEST_F(CharMove, InvalidControlModeWarns)
{
	CWObject_Character* pChar = Char();
	pChar->SetControlMode(5);
	uint16 Out = 0;
	CVec3Dfp32 a(1.0f, 1.0f, 1.0f);
	EXPECT_EQ(ConsoleOf([&] { a = User(pChar, CVec3Dfp32(1.0f, 0.0f, 0.0f), Out); }),
		std::vector<std::string> {"WARNING: Invalid control-mode 5"});
	EXPECT_EQ(a.Length(), 0.0f);
}

TEST_F(CharMove, MediumAcceleration)
{
	CWObject_Character* pChar = Char();
	CXR_MediumDesc M;
	M.m_MediumFlags = XW_MEDIUM_AIR;
	M.m_Density = 0.001f;
	M.m_Thickness = 0.0f;
	M.m_Velocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CWO_MediumAccelParams Params;
	Params.m_Flags = 3;
	CVec3Dfp32 Pt(0.0f, 0.0f, 0.0f), a;
	PhysUtil_GetMediumAcceleration(a, -1, pChar, m_spServer, Params, &Pt, &M, 1);
	EXPECT_NEAR(a.k[2], -1.998f, 1e-6f);
	// No sinking drops the downward part; without the apply bit nothing at all.
	Params.m_UserAccelFlags = 1;
	PhysUtil_GetMediumAcceleration(a, -1, pChar, m_spServer, Params, &Pt, &M, 1);
	EXPECT_EQ(a.k[2], 0.0f);
	Params.m_UserAccelFlags = 0;
	Params.m_Flags = 0;
	PhysUtil_GetMediumAcceleration(a, -1, pChar, m_spServer, Params, &Pt, &M, 1);
	EXPECT_EQ(a.k[2], 0.0f);
	// A liquid of density 1.0 carries the body; its flow drags the body along.
	Params.m_Flags = 3;
	M.m_MediumFlags = XW_MEDIUM_LIQUID;
	M.m_Density = 1.0f;
	M.m_Thickness = 0.1f;
	M.m_Velocity = CVec3Dfp32(10.0f, 0.0f, 0.0f);
	PhysUtil_GetMediumAcceleration(a, -1, pChar, m_spServer, Params, &Pt, &M, 1);
	EXPECT_EQ(a.k[2], 0.0f);
	EXPECT_GT(pChar->m_PhysVelocity.k[0], 0.0f);
	EXPECT_LE(pChar->m_PhysVelocity.k[0], 10.0f);
}

TEST_F(CharMove, MovementEventCombinesUserAndMedium)
{
	CWObject_Character* pChar = Char();
	Ground(CVec3Dfp32(0.0f, 0.0f, 1.0f));
	CWO_Character_ClientData* pCD = CD(pChar);
	pCD->m_MoveVector = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	CMat4Dfp32 Rec;
	Rec.Unit();
	Rec.SetRow(3, CVec3Dfp32(5.0f, 5.0f, 5.0f));
	CWObject_Character::OnPhysicsEvent(pChar, nullptr, m_spServer, 0, 0.0f, 1.0f, &Rec, nullptr);
	// 2 x the running step 4; standing on still walkable ground cancels the gravity.
	EXPECT_NEAR(Rec.GetRow(3).k[0], 8.0f, 1e-4f);
	EXPECT_EQ(Rec.GetRow(3).k[2], 0.0f);
	EXPECT_EQ(pCD->m_Airborne & 1, 0u);
	EXPECT_EQ(pCD->m_pPhysMoveContext, nullptr);
	// Off the ground: airborne bit set, the tick count kept.
	NoGround();
	pCD->m_Airborne = 4u << 1;
	CWObject_Character::OnPhysicsEvent(pChar, nullptr, m_spServer, 0, 0.0f, 1.0f, &Rec, nullptr);
	EXPECT_EQ(pCD->m_Airborne, 1u | (4u << 1));
}

TEST_F(CharMove, IdleCharactersSleepAndWake)
{
	CWObject_Character* pChar = Char();
	ASSERT_TRUE(CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, CWObject_Character::CHAR_PHYS_NOCLIP));
	CWO_Character_ClientData* pCD = CD(pChar);
	const int n0 = m_spServer->m_nMovePhysical;
	for (int i = 0; i < 10; i++)
		CWObject_Character::Phys_Move(-1, pChar, pCD, m_spServer, 1.0f, false);
	EXPECT_EQ(m_spServer->m_nMovePhysical - n0, 5);
	EXPECT_EQ(pCD->m_IdleTicks, 5);
	pChar->m_PhysVelocity = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	CWObject_Character::Phys_Move(-1, pChar, pCD, m_spServer, 1.0f, false);
	EXPECT_EQ(m_spServer->m_nMovePhysical - n0, 6);
	EXPECT_EQ(pCD->m_IdleTicks, 0);
	// A player never sleeps.
	pCD->m_iPlayer = 0;
	pChar->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	for (int i = 0; i < 10; i++)
		CWObject_Character::Phys_Move(-1, pChar, pCD, m_spServer, 1.0f, false);
	EXPECT_EQ(m_spServer->m_nMovePhysical - n0, 16);
}

TEST_F(CharMove, ATeleportIsWarnedAboutOnce)
{
	CWObject_Character* pChar = Char();
	ASSERT_TRUE(CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, CWObject_Character::CHAR_PHYS_NOCLIP));
	CWO_Character_ClientData* pCD = CD(pChar);
	pCD->m_GameTick = 10;
	const size_t n0 = m_Con.m_lLines.size();
	pChar->m_PhysVelocity = CVec3Dfp32(220.0f, 0.0f, 0.0f);
	CWObject_Character::Phys_Move(-1, pChar, pCD, m_spServer, 1.0f, false);
	const auto Count = [&](const std::string& _Prefix) {
		int n = 0;
		for (size_t i = n0; i < m_Con.m_lLines.size(); i++)
			n += m_Con.m_lLines[i].rfind(_Prefix, 0) == 0;
		return n;
	};
	EXPECT_EQ(Count("WARNING: Teleported from "), 1);
	EXPECT_EQ(Count("-------------------------------------------------------------------"), 2);
	pChar->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CWObject_Character::Phys_Move(-1, pChar, pCD, m_spServer, 1.0f, false);
	EXPECT_EQ(Count("WARNING: Teleported from "), 1);
	// A destroyed character does not move.
	const CVec3Dfp32 Pos = pChar->m_Pos.GetRow(3);
	pChar->m_ClientFlags |= 0x800;
	pChar->m_PhysVelocity = CVec3Dfp32(50.0f, 0.0f, 0.0f);
	CWObject_Character::Phys_Move(-1, pChar, pCD, m_spServer, 1.0f, false);
	EXPECT_EQ(pChar->m_Pos.GetRow(3).k[0], Pos.k[0]);
}
