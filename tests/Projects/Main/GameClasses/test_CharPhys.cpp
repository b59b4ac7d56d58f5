// The character's body: the physics types, the switch between them, noclip, the line
// tests against a character, impacts, landings, the hit response and the mouse-over
// name.
#include "CharTestSupport.h"

#include "WClass.h"
#include "Wrpg/WRPGChar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// An object in the way: a box of half-size 8 that notes the physics kill message and
// then gives up its body.
class CWObject_CharTestBlocker : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	int m_nKills = 0;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		if (_Msg.m_Msg == CWObject_Character::OBJMSG_CHAR_PHYSICSKILL)
		{
			m_nKills++;
			m_pWServer->Object_SetPhysics_3(m_iObject, CWO_PhysicsState());
			return 1;
		}
		return CWObject::OnMessage(_Msg);
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_CharTestBlocker, CWObject);

class CharPhys : public NCharTest::CharWorld
{
public:
	// A character of its own place (1000 units from the one before), so that the
	// bodies of one test never meet.
	CWObject_Character* Char(int _iPlayer = -1)
	{
		CWObject_Character* pChar = NewChar();
		CWObject_Character::GetClientData(pChar)->m_iPlayer = int16(_iPlayer);
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, CVec3Dfp32(1000.0f * fp32(++m_nChars), 0.0f, 0.0f));
		m_spServer->Object_SetPosition_2(pChar->m_iObject, Mat, false);
		return pChar;
	}
	int m_nChars = 0;
	static CWO_Character_ClientData* CD(CWObject_Character* _pChar) { return CWObject_Character::GetClientData(_pChar); }
};
} // namespace

TEST_F(CharPhys, PhysicsTypes)
{
	struct CCase
	{
		int m_Type;
		int m_iPlayer;
		uint32 m_CharFlags;
		int m_nPrim;
		int m_Dim[3];
		int m_Offset[3];
		int m_ObjectFlags, m_IntersectFlags, m_PhysFlags;
		uint32 m_TypeBits;
	};
	const CCase lCases[] = {
		{1, -1, 0, 1, {12, 12, 28}, {0, 0, 28}, 0x24, 0x07, 0x92E, 0},
		{1, -1, 0x4000, 1, {12, 12, 28}, {0, 0, 28}, 0x24, 0x07, 0x92A, 0},
		{1, 0, 0x4000, 1, {12, 12, 28}, {0, 0, 28}, 0x34, 0x07, 0x92A | 0x2, 0},
		{3, -1, 0, 1, {1, 1, 1}, {0, 0, 1}, 0x24, 0x01, 0x92E, 0x2000000},
		{4, -1, 0, 1, {12, 12, 28}, {0, 0, 28}, 0x24, 0x01, 0x92E, 0x2000000},
		{5, -1, 0, 1, {1, 1, 1}, {0, 0, 1}, 0x00, 0x01, 0x92E, 0x40000},
		{5, 0, 0, 1, {1, 1, 1}, {0, 0, 1}, 0x10, 0x01, 0x92E, 0x40000},
		{6, -1, 0, 0, {0, 0, 0}, {0, 0, 0}, 0x00, 0x00, 0x020, 0x80000},
		{6, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, 0x00, 0x00, 0x022, 0x80000},
		{8, -1, 0, 1, {4, 4, 4}, {0, 0, 49}, 0x24, 0x27, 0x12C, 0x80000},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << "type " << c.m_Type << " player " << c.m_iPlayer);
		CWObject_Character* pChar = Char(c.m_iPlayer);
		CD(pChar)->m_CharFlags = c.m_CharFlags;
		// Bits of the old type go; others stay.
		pChar->m_ClientFlags |= 0x20000u | 0x100000u | 0x1u;
		ASSERT_TRUE(CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, c.m_Type));
		const CWO_PhysicsState& S = pChar->m_PhysState;
		EXPECT_EQ(S.m_nPrim, c.m_nPrim);
		if (c.m_nPrim)
		{
			EXPECT_EQ(S.m_Prim[0].m_PrimType, OBJECT_PRIMTYPE_BOX);
			for (int k = 0; k < 3; k++)
			{
				EXPECT_EQ(S.m_Prim[0].m_Dim[k], c.m_Dim[k]);
				EXPECT_EQ(S.m_Prim[0].m_Offset[k], c.m_Offset[k]);
			}
		}
		EXPECT_EQ(S.m_ObjectFlags, c.m_ObjectFlags);
		EXPECT_EQ(S.m_ObjectIntersectFlags, c.m_IntersectFlags);
		EXPECT_EQ(S.m_PhysFlags, c.m_PhysFlags);
		EXPECT_EQ(S.m_MediumFlags, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS | 0x4);
		EXPECT_EQ(S.m_iExclude, -1);
		EXPECT_EQ(pChar->m_ClientFlags & 0x21E0000u, c.m_TypeBits);
		EXPECT_NE(pChar->m_ClientFlags & 0x1u, 0u);
		EXPECT_EQ(pChar->GetPhysType(), c.m_Type);
	}
}

TEST_F(CharPhys, InvalidTypesGiveTheNormalBody)
{
	for (int Type : {2, 7, 0, 9})
	{
		CWObject_Character* pChar = Char();
		bool bOk = false;
		const std::vector<std::string> lLines =
			ConsoleOf([&] { bOk = CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, Type); });
		EXPECT_TRUE(bOk);
		ASSERT_EQ(lLines.size(), 1u) << Type;
		EXPECT_EQ(lLines[0], "CWObject_Character::Char_SetPhysics: Invalid type.");
		EXPECT_EQ(pChar->GetPhysType(), 1);
		EXPECT_EQ(pChar->m_PhysState.m_Prim[0].m_Dim[0], 12);
	}
}

TEST_F(CharPhys, TheSameBodyAgainChangesNothing)
{
	CWObject_Character* pChar = Char();
	ASSERT_TRUE(CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, 1));
	CD(pChar)->m_IdleTicks = 5;
	EXPECT_TRUE(CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, 1));
	EXPECT_EQ(CD(pChar)->m_IdleTicks, 5);
	// Forced, or at another width, the body is set again.
	EXPECT_TRUE(CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, 1, false, true));
	EXPECT_EQ(CD(pChar)->m_IdleTicks, 0);
	CD(pChar)->m_IdleTicks = 5;
	CD(pChar)->m_PhysWidth = uint8(16);
	EXPECT_TRUE(CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, 1));
	EXPECT_EQ(CD(pChar)->m_IdleTicks, 0);
	EXPECT_EQ(pChar->m_PhysState.m_Prim[0].m_Dim[0], 16);
}

TEST_F(CharPhys, GhostsAndBoundCharacters)
{
	CWObject_Character* pGhost = Char();
	pGhost->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_GHOST;
	ASSERT_TRUE(CWObject_Character::Char_SetPhysics(pGhost, m_spServer, m_spServer, 1));
	EXPECT_EQ(pGhost->m_PhysState.m_ObjectIntersectFlags, 0);

	CWObject_Character* pBound = Char();
	pBound->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_BOUND;
	CD(pBound)->m_iAttachObject = int16(7);
	ASSERT_TRUE(CWObject_Character::Char_SetPhysics(pBound, m_spServer, m_spServer, 1));
	EXPECT_EQ(pBound->m_PhysState.m_iExclude, 7);
}

TEST_F(CharPhys, BlockersAreKilledAndTheSwitchTriedOnce)
{
	CWObject_Character* pChar = Char();
	CWObject_CharTestBlocker* pBlocker = static_cast<CWObject_CharTestBlocker*>(NewObject("CharTestBlocker"));
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, pChar->m_Pos.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, 20.0f));
	ASSERT_TRUE(m_spServer->Object_SetPhysics(pBlocker->m_iObject,
		CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS, CVec3Dfp32(8.0f, 8.0f, 8.0f),
			OBJECT_FLAGS_PHYSOBJECT, 0, 0),
		Mat));
	// Without the kill flag the switch fails and nothing is killed.
	EXPECT_FALSE(CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, 1));
	EXPECT_EQ(pBlocker->m_nKills, 0);
	EXPECT_EQ(pChar->GetPhysType(), 0);
	// With it the blocker hears of it, and the second try succeeds.
	EXPECT_TRUE(CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, 1, true));
	EXPECT_EQ(pBlocker->m_nKills, 1);
	EXPECT_EQ(pChar->GetPhysType(), 1);
}

TEST_F(CharPhys, ADeadAICharacterThatDoesNotFitIsRemoved)
{
	for (int iPlayer : {-1, 0})
	{
		CWObject_Character* pChar = Char(iPlayer);
		pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
		Server()->m_bRecordFits = true;
		Server()->m_nRefuse = 1;
		EXPECT_FALSE(CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, 5));
		Server()->m_bRecordFits = false;
		const std::string Call = "Destroy " + std::to_string(pChar->m_iObject);
		bool bDestroyed = false;
		for (const std::string& c : Server()->m_lCalls)
			bDestroyed |= c == Call;
		EXPECT_EQ(bDestroyed, iPlayer == -1);
	}
}

TEST_F(CharPhys, NoclipNeedsCheats)
{
	Server()->AddPlayer(0, 3);
	Server()->m_lspPlayers[0]->m_Name = "Ann";
	CWObject_Character* pChar = Char(0);
	ASSERT_TRUE(CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, 1));
	// "CHEATS" unset: everybody reads that the player tried.
	EXPECT_FALSE(pChar->Char_ToggleNoclip(CWObject_Character::CHAR_PHYS_NOCLIP));
	using CText = std::pair<int, std::string>;
	EXPECT_EQ(Server()->m_lConsoleTexts, (std::vector<CText>{{-1, "Ann tried to cheat."}, {3, "Noclip Off"}}));
	EXPECT_EQ(pChar->GetPhysType(), 1);

	Server()->m_lConsoleTexts.clear();
	m_spServer->Registry_GetServer()->SetKeyi("CHEATS", 1);
	EXPECT_TRUE(pChar->Char_ToggleNoclip(CWObject_Character::CHAR_PHYS_NOCLIP));
	EXPECT_EQ(pChar->GetPhysType(), 6);
	EXPECT_TRUE(pChar->Char_ToggleNoclip(CWObject_Character::CHAR_PHYS_NOCLIP));
	EXPECT_EQ(pChar->GetPhysType(), 1);
	EXPECT_EQ(Server()->m_lConsoleTexts, (std::vector<CText>{{3, "Noclip On"}, {3, "Noclip Off"}}));
	// The second noclip bit locks the toggle.
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_NOCLIP2;
	EXPECT_FALSE(pChar->Char_ToggleNoclip(CWObject_Character::CHAR_PHYS_NOCLIP));
	EXPECT_EQ(pChar->GetPhysType(), 1);
}

TEST_F(CharPhys, LineTests)
{
	CWObject_Character* pChar = Char();
	ASSERT_TRUE(CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, 1));
	// Lines along x through the character's place P.
	const CVec3Dfp32 P = pChar->m_Pos.GetRow(3);
	const CVec3Dfp32 From = P + CVec3Dfp32(-100.0f, 0.0f, 50.0f), To = P + CVec3Dfp32(100.0f, 0.0f, 50.0f);

	// Kind 5: the head box, x and y +-16 around the position, z from 0 to 64 + 32.
	CCollisionInfo Info;
	Info.m_CollisionType = 5;
	ASSERT_TRUE(CWObject_Character::OnIntersectLine(pChar, m_spServer, From, To, 0, 0, &Info));
	EXPECT_TRUE(Info.m_bIsValid);
	EXPECT_EQ(Info.m_iObject, pChar->m_iObject);
	EXPECT_NEAR(Info.m_Time, 84.0f / 200.0f, 1e-5f);
	EXPECT_TRUE(Info.m_Pos.AlmostEqual(P + CVec3Dfp32(-16.0f, 0.0f, 50.0f), 1e-3f));
	EXPECT_EQ(Info.m_UserData, 8u);
	CCollisionInfo Above;
	Above.m_CollisionType = 5;
	EXPECT_FALSE(CWObject_Character::OnIntersectLine(pChar, m_spServer, P + CVec3Dfp32(-100.0f, 0.0f, 97.0f),
		P + CVec3Dfp32(100.0f, 0.0f, 97.0f), 0, 0, &Above));
	// With the box byte clear, kind 5 is no box test: it falls to the model test, which
	// misses without an evaluated animation.
	CD(pChar)->m_LookBytes[2] = 0;
	CCollisionInfo NoBox;
	NoBox.m_CollisionType = 5;
	EXPECT_FALSE(CWObject_Character::OnIntersectLine(pChar, m_spServer, From, To, 0, 0, &NoBox));

	// Kind 0 and no record: the object's own test against its box (z 0..56).
	CCollisionInfo Plain;
	EXPECT_TRUE(CWObject_Character::OnIntersectLine(pChar, m_spServer, From, To, 0, 0, &Plain));
	EXPECT_TRUE(CWObject_Character::OnIntersectLine(pChar, m_spServer, From, To, 0, 0, nullptr));
	EXPECT_FALSE(CWObject_Character::OnIntersectLine(pChar, m_spServer, P + CVec3Dfp32(-100.0f, 0.0f, 70.0f),
		P + CVec3Dfp32(100.0f, 0.0f, 70.0f), 0, 0, nullptr));
	// Kind 1 without an evaluated animation misses.
	CCollisionInfo Model;
	Model.m_CollisionType = 1;
	EXPECT_FALSE(CWObject_Character::OnIntersectLine(pChar, m_spServer, From, To, 0, 0, &Model));
}

TEST_F(CharPhys, LandingImpact)
{
	struct CCase
	{
		fp32 m_Speed;
		fp32 m_Impact;
	};
	// s = 49 stays below the threshold; s = 484 gives c = (22 - 7) / 15 = 1; s = 169
	// gives c = (13 - 7) / 15 = 0.4, -(6 + 4.8).
	const CCase lCases[] = {{49.0f, 0.0f}, {484.0f, -18.0f}, {169.0f, -10.8f}};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_Speed);
		CWObject_Character* pChar = Char();
		pChar->SetControlMode(CWObject_Character::CONTROLMODE_WALK);
		CD(pChar)->m_Airborne = 0x1FFu;
		pChar->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, -c.m_Speed);
		CCollisionInfo Info;
		Info.m_bIsValid = 1;
		Info.m_Plane.n = CVec3Dfp32(0.0f, 0.0f, 1.0f);
		EXPECT_EQ(CWObject_Character::OnPhysicsEvent(pChar, nullptr, m_spServer, 2, 0.0f, 0.0f, nullptr, &Info), 0);
		EXPECT_NEAR(CD(pChar)->m_LandingImpact, c.m_Impact, 1e-4f);
		EXPECT_EQ(CD(pChar)->m_Airborne, 1u);
	}
	// Event 3 resets the idle ticks.
	CWObject_Character* pIdle = Char();
	CD(pIdle)->m_IdleTicks = 9;
	CWObject_Character::OnPhysicsEvent(pIdle, nullptr, m_spServer, 3, 0.0f, 0.0f, nullptr, nullptr);
	EXPECT_EQ(CD(pIdle)->m_IdleTicks, 0);
}

TEST_F(CharPhys, ImpactsTiltAndHurt)
{
	CWObject* pWall = NewObject();
	pWall->m_PhysState.m_ObjectFlags = OBJECT_FLAGS_PHYSMODEL;
	CCollisionInfo Info;
	Info.m_bIsValid = 1;
	Info.m_Plane.n = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	struct CCase
	{
		fp32 m_Speed;
		int m_nTilts;
		int m_Damage; // -1: none
	};
	// Straight down onto the floor the impact is the speed: 30 deals (30 - 24) x 2.5 %
	// of 100; 20 only tilts; 25 would deal 2.5, not above 5; 10 does nothing.
	const CCase lCases[] = {{30.0f, 1, 15}, {20.0f, 1, -1}, {25.0f, 1, -1}, {10.0f, 0, -1}};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_Speed);
		CWObject_Character* pChar = Char();
		pChar->OnFinishEvalKeys();
		CRPG_Object_Char* pRPG = dynamic_cast<CRPG_Object_Char*>(pChar->m_spRPGObject.Get());
		ASSERT_NE(pRPG, nullptr);
		pRPG->Health().m_Max = 100.0f;
		Server()->m_lNetMsgs.clear();
		Server()->m_lDamage.clear();
		pChar->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, -c.m_Speed);
		EXPECT_EQ(pChar->Physics_Preintersection(pWall->m_iObject, Info), 0);
		ASSERT_EQ(int(Server()->m_lNetMsgs.size()), c.m_nTilts);
		if (c.m_nTilts)
		{
			const auto& Tilt = Server()->m_lNetMsgs[0];
			EXPECT_EQ(Tilt.m_Type, 0x22);
			EXPECT_EQ(Tilt.m_iObj, pChar->m_iObject);
			EXPECT_EQ(Tilt.m_FrameGap, 4);
			ASSERT_EQ(Tilt.m_Data.size(), 3u);
			// A tilt about X by min(30, 0.3 I) x 0.003 turns, x 1024, in the last byte.
			const int Expected = int(c.m_Speed * 0.3f * 0.003f * 1024.0f);
			EXPECT_EQ(Tilt.m_Data[0], 0);
			EXPECT_EQ(Tilt.m_Data[1], 0);
			EXPECT_EQ(std::abs(int(int8(Tilt.m_Data[2]))), Expected);
		}
		if (c.m_Damage < 0)
			EXPECT_TRUE(Server()->m_lDamage.empty());
		else
			EXPECT_EQ(Server()->m_lDamage, std::vector<int>{c.m_Damage});
	}
	// Nothing from an object that is no world model.
	CWObject_Character* pChar = Char();
	pChar->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, -30.0f);
	Server()->m_lNetMsgs.clear();
	EXPECT_EQ(pChar->Physics_Preintersection(NewObject()->m_iObject, Info), 0);
	EXPECT_TRUE(Server()->m_lNetMsgs.empty());
}

TEST_F(CharPhys, HitResponseAndMouseOverName)
{
	CWObject_Character* pChar = Char();
	pChar->OnEvalKey(NWorldTest::Keys({{"HIT_MATERIAL", "CHAIN"}})->GetChild(0));
	EXPECT_EQ(pChar->Char_GetHitResponse(), 5);

	// The mouse-over name: the display name of an AI character, a connected player's
	// client name, or "Player".
	CD(pChar)->m_Name.Edit().Set("Guard");
	CStr Text;
	pChar->RPG_GetMouseOverIdentification(Text);
	EXPECT_EQ(std::string(Text.Str()), "Guard");
	Server()->AddPlayer(0, 4);
	CD(pChar)->m_iPlayer = int16(0);
	pChar->RPG_GetMouseOverIdentification(Text);
	EXPECT_EQ(std::string(Text.Str()), "Player");
	Server()->Registry_GetClientVar(4)->SetKey("NAME", "Bea");
	pChar->RPG_GetMouseOverIdentification(Text);
	EXPECT_EQ(std::string(Text.Str()), "Bea");
}
