// The melee weapon: when it sweeps, the blade lines between two samples, a contact once
// per target within four ticks, the relation and protected-state checks, the damage
// record, effect and sounds of a hit; and the unarmed weapon's single point.
#include "WeaponsTestSupport.h"

#include "Wrpg/RPGModelTestSupport.h"
#include "Wrpg/WRPGInventory.h"
#include "Wrpg/WRPGMelee.h"

#include "MRTC_Misc.h"
#include "WObj_CharClientData.h"
#include "XRCollisionInfo.h"
#include "XRSurf.h"

#include <cmath>

using namespace NGameClassesTest;

// A melee weapon whose animation-graph answers are set by the test.
class CRPG_Object_TestMelee : public CRPG_Object_Melee
{
	MRTC_DECLARE;

public:
	static int ms_Attack;
	static int ms_lResponse[3];
	static fp32 ms_Multiplier;
	static bool ms_bAura;
	static int ms_iProtected;
	int Wielder_GetActiveAttackID(const CWAGI_Context&, int, int) override { return ms_Attack; }
	int Wielder_GetActiveAttackResponseID(const CWAGI_Context&, int, int, int _i) override { return ms_lResponse[_i]; }
	fp32 Wielder_GetActiveAttackDamageMultiplier(const CWAGI_Context&, int, int) override { return ms_Multiplier; }
	bool Wielder_IsInStateGroupA(int _iObject) override { return _iObject == ms_iProtected; }
	bool Wielder_HasDivineAura(const CWAGI_Context&, int) override { return ms_bAura; }
};
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_TestMelee, CRPG_Object_Melee);

// The unarmed weapon with the same answers.
class CRPG_Object_TestUnarmed : public CRPG_Object_Unarmed
{
	MRTC_DECLARE;

public:
	int Wielder_GetActiveAttackID(const CWAGI_Context&, int, int) override { return CRPG_Object_TestMelee::ms_Attack; }
	fp32 Wielder_GetActiveAttackDamageMultiplier(const CWAGI_Context&, int, int) override
	{
		return CRPG_Object_TestMelee::ms_Multiplier;
	}
};
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_TestUnarmed, CRPG_Object_Unarmed);

int CRPG_Object_TestMelee::ms_Attack = 0;
int CRPG_Object_TestMelee::ms_lResponse[3] = {0, 0, 0};
fp32 CRPG_Object_TestMelee::ms_Multiplier = 1.0f;
bool CRPG_Object_TestMelee::ms_bAura = false;
int CRPG_Object_TestMelee::ms_iProtected = -1;

namespace
{
class WeaponsMelee : public WeaponsWorld
{
public:
	spCRPG_Object_Char m_spChar;
	TPtr<CRPG_Object_Melee> m_spWeapon;
	CWObject_WeaponsTarget* m_pWielder = nullptr;
	fp32 m_Speed = 400.0f; // units per second along y of the wielder's joint

	void SetUp() override
	{
		WeaponsWorld::SetUp();
		CRPG_Object_TestMelee::ms_Attack = 0;
		CRPG_Object_TestMelee::ms_lResponse[0] = CRPG_Object_TestMelee::ms_lResponse[1] =
			CRPG_Object_TestMelee::ms_lResponse[2] = 0;
		CRPG_Object_TestMelee::ms_Multiplier = 1.0f;
		CRPG_Object_TestMelee::ms_bAura = false;
		CRPG_Object_TestMelee::ms_iProtected = -1;
		SetTemplates(R"(
*Inventory
{
	*RPGCLASS "Inventory"
}
*Peasant
{
	*RPGCLASS "Char"
}
*sword
{
	*RPGCLASS "TestMelee"
	*MODEL "Sword01"
	*DAMAGE "10,Slash"
	*CHARATTACHJOINT "5"
	*COLLISIONATTACHPOINTS "0,1"
	*HITSOUND_WEAPON "Clang"
	*HITEFFECT_HUMAN_DEFAULT "WeaponsGame"
	*HITSOUND_HUMAN_FLESH "Squelch"
}
*plainsword
{
	*RPGCLASS "Melee"
	*MODEL "Sword01"
	*COLLISIONATTACHPOINTS "0,1"
}
*fist
{
	*RPGCLASS "TestUnarmed"
	*DAMAGE "4,Blunt"
	*CHARATTACHJOINTS "3"
	*COLLISIONATTACHPOINTS "7"
}
*fist2
{
	*RPGCLASS "TestUnarmed"
	*DAMAGE "4,Blunt"
	*CHARATTACHJOINTS "3,4"
	*COLLISIONATTACHPOINTS "7,8"
}
*worldsword
{
	*RPGCLASS "TestMelee"
	*MODEL "Sword01"
	*DAMAGE "10,Slash"
	*COLLISIONATTACHPOINTS "0,1"
	*HITSOUND_WEAPON "Clang"
	*HITSOUND_WORLD "Thud"
	*HITEFFECT_WORLD_DEFAULT "WeaponsGame"
	*HITEFFECT_WORLD_WOOD "MeleeSplinter"
	*HITEFFECT_HUMAN_DEFAULT "WeaponsGame"
}
*farpoint
{
	*RPGCLASS "TestMelee"
	*MODEL "Sword01"
	*COLLISIONATTACHPOINTS "0,5"
}
*nomodel
{
	*RPGCLASS "TestMelee"
	*COLLISIONATTACHPOINTS "0,1"
}
*bareblade
{
	*RPGCLASS "TestMelee"
	*MODEL "Bare01"
	*COLLISIONATTACHPOINTS "0,1"
}
)");
		TimedModel("Sword01")->m_spSkeleton =
			NRPGModelTest::SkeletonWithPoints({CVec3Dfp32(0.0f, 0.0f, 30.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f)});
		m_spChar = dynamic_cast<CRPG_Object_Char*>(CRPG_Object::CreateObject("Peasant", m_spServer).Get());
		ASSERT_TRUE(m_spChar);
		m_pWielder = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(0.0f, -100.0f, 0.0f));
		// The joint (and any attach point) moves along y with the time asked.
		m_pWielder->m_fnHandler = [this](const CWObject_Message& _Msg) -> mint {
			if ((_Msg.m_Msg != OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX && _Msg.m_Msg != OBJMSG_CHAR_GETATTACHPOINTPOSITION) ||
				_Msg.m_DataSize != int32(sizeof(CMat4Dfp32)))
				return 0;
			CMat4Dfp32& Mat = *static_cast<CMat4Dfp32*>(_Msg.m_pData);
			Mat.Unit();
			Mat.SetRow(3, CVec3Dfp32(0.0f, m_Speed * _Msg.m_VecParam0.k[0], 0.0f));
			return 1;
		};
	}
	void TearDown() override
	{
		m_spWeapon = nullptr;
		m_spChar = nullptr;
		WeaponsWorld::TearDown();
	}
	CRPG_Object_Melee* Wield(const char* _pTemplate)
	{
		m_spWeapon = dynamic_cast<CRPG_Object_Melee*>(CRPG_Object::CreateObject(_pTemplate, m_spServer).Get());
		if (!m_spWeapon || !m_spChar->AddItemToInventory(0, 0, m_spWeapon))
			return nullptr;
		m_spChar->GetInventory(0)->m_iSelected = m_spChar->GetInventory(0)->GetNumItems() - 1;
		return m_spWeapon;
	}
	// One item step starting at _Start seconds (0.05 s long).
	bool Step(fp32 _Start)
	{
		CWAGI_Context Context(m_pWielder, m_spServer, CFixedTime(_Start), 0.05f);
		return m_spWeapon->TraceCollision(Context, m_spChar, m_pWielder->m_iObject);
	}
	// A character with a box of half size _Half at _Pos.
	CWObject_WeaponsTarget* Victim(const CVec3Dfp32& _Pos, fp32 _Half = 4.0f)
	{
		CWObject_WeaponsTarget* pObj = Target(OBJECT_FLAGS_CHARACTER, _Pos);
		CWO_PhysicsState Box(OBJECT_PRIMTYPE_BOX, 0, 11, CVec3Dfp32(_Half, _Half, _Half), OBJECT_FLAGS_CHARACTER, 0, 0);
		Box.m_ObjectIntersectFlags = OBJECT_FLAGS_PROJECTILE;
		m_spServer->Object_SetPhysics_3(pObj->m_iObject, Box);
		return pObj;
	}
};
} // namespace

TEST_F(WeaponsMelee, OnlyTheSelectedWeaponOfAnAttackTracesAndOnlyWhenTimeMoves)
{
	ASSERT_TRUE(Wield("sword"));
	EXPECT_EQ(m_spWeapon->GetItemClass(), 2);
	EXPECT_EQ(m_spWeapon->m_iCharAttachJoint, 5);
	// No attack: nothing is asked.
	EXPECT_TRUE(Step(0.0f));
	EXPECT_EQ(m_pWielder->Count(OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX), 0);
	EXPECT_FALSE(m_spWeapon->m_Flags & MELEE_ITEMFLAGS_ATTACKING);
	// The attack starts: the item model is updated and both samples are asked.
	CRPG_Object_TestMelee::ms_Attack = 4;
	EXPECT_TRUE(Step(0.0f));
	EXPECT_TRUE(m_spWeapon->m_Flags & MELEE_ITEMFLAGS_ATTACKING);
	EXPECT_EQ(m_pWielder->Count(OBJMSG_CHAR_UPDATEITEMMODEL), 1);
	EXPECT_EQ(m_pWielder->Count(OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX), 2);
	EXPECT_EQ(m_pWielder->m_lMessages.back().m_Param0, 5);
	// The same time again does nothing.
	EXPECT_FALSE(Step(0.0f));
	EXPECT_EQ(m_pWielder->Count(OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX), 2);
	// The attack ends: one last sweep, then the flags are cleared.
	CRPG_Object_TestMelee::ms_Attack = 0;
	EXPECT_TRUE(Step(0.05f));
	EXPECT_FALSE(m_spWeapon->m_Flags & MELEE_ITEMFLAGS_ATTACKING);
	EXPECT_EQ(m_pWielder->Count(OBJMSG_CHAR_UPDATEITEMMODEL), 2);
	EXPECT_EQ(m_pWielder->Count(OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX), 4);
	// Another weapon selected in its inventory: false.
	CRPG_Object_TestMelee::ms_Attack = 4;
	TPtr<CRPG_Object_Melee> spFirst = m_spWeapon;
	ASSERT_TRUE(Wield("sword"));
	CWAGI_Context Context(m_pWielder, m_spServer, CFixedTime(1.0f), 0.05f);
	EXPECT_FALSE(spFirst->TraceCollision(Context, m_spChar, m_pWielder->m_iObject));
	EXPECT_FALSE(spFirst->TraceCollision(Context, nullptr, m_pWielder->m_iObject));
}

TEST_F(WeaponsMelee, TheFirstStepSeedsAtItsMiddleAndSweepsToItsEnd)
{
	ASSERT_TRUE(Wield("sword"));
	CRPG_Object_TestMelee::ms_Attack = 4;
	CRPG_Object_TestMelee::ms_lResponse[0] = 7;
	CRPG_Object_TestMelee::ms_lResponse[2] = 9;
	CRPG_Object_TestMelee::ms_Multiplier = 2.0f;
	// Samples at 0.025 s (y 10) and 0.05 s (y 20).
	CWObject_WeaponsTarget* pBehind = Victim(CVec3Dfp32(0.0f, 0.0f, 15.0f));
	CWObject_WeaponsTarget* pAhead = Victim(CVec3Dfp32(0.0f, 20.0f, 15.0f));
	pAhead->m_HitMaterial = 1; // flesh: its sound, and the default effect
	EXPECT_TRUE(Step(0.0f));
	EXPECT_TRUE(pBehind->m_lDamage.empty());
	ASSERT_EQ(pAhead->m_lDamage.size(), 1u);
	const CWO_DamageMsg& Hit = pAhead->m_lDamage[0];
	EXPECT_EQ(Hit.m_Damage, 20);
	EXPECT_EQ(Hit.m_DamageType, MELEE_DAMAGETYPES);
	EXPECT_EQ(Hit.m_Attack, 4);
	EXPECT_EQ(Hit.m_liResponseID[0], 7);
	EXPECT_EQ(Hit.m_liResponseID[1], 0);
	EXPECT_EQ(Hit.m_liResponseID[2], 9);
	EXPECT_EQ(Hit.m_Force, CVec3Dfp32(0.0f, 10.0f, 0.0f));
	// Two lines: up at y 10 (no contact), then down from the tip side at y 20.
	EXPECT_NEAR(Hit.m_Position.k[1], 20.0f, 1e-3f);
	EXPECT_NEAR(Hit.m_Position.k[2], 19.0f, 1e-3f);
	// The weapon's hit sound, then the character's first sound that is set.
	const std::vector<std::string> lSounds = Sounds();
	ASSERT_EQ(lSounds.size(), 2u);
	EXPECT_EQ(lSounds[0].substr(0, lSounds[0].find(' ', 6)),
		"Sound " + std::to_string(m_spMapData->GetResourceIndex_Sound("Clang")));
	EXPECT_EQ(lSounds[1].substr(0, lSounds[1].find(' ', 6)),
		"Sound " + std::to_string(m_spMapData->GetResourceIndex_Sound("Squelch")));
	// The effect of the default material (flesh has none), along the contact normal (up, on the top).
	const int iEffect = m_spServer->Object_FindRandomOfClass("WeaponsGame");
	ASSERT_GT(iEffect, 0);
	const CMat4Dfp32& Mat = m_spServer->Object_GetPositionMatrix(iEffect);
	EXPECT_NEAR(Mat.GetRow(0).k[2], 1.0f, 1e-4f);
	EXPECT_NEAR(Mat.GetRow(3).k[2], 19.0f, 1e-3f);
	EXPECT_EQ(int(m_spServer->Object_Get(iEffect)->m_iOwner), m_pWielder->m_iObject);
}

TEST_F(WeaponsMelee, AnAuraMakesTheHitUnblockable)
{
	ASSERT_TRUE(Wield("sword"));
	CRPG_Object_TestMelee::ms_Attack = 1;
	CRPG_Object_TestMelee::ms_bAura = true;
	CWObject_WeaponsTarget* pVictim = Victim(CVec3Dfp32(0.0f, 20.0f, 15.0f));
	Step(0.0f);
	ASSERT_EQ(pVictim->m_lDamage.size(), 1u);
	EXPECT_EQ(pVictim->m_lDamage[0].m_DamageType, int(MELEE_DAMAGETYPES) | int(DAMAGETYPE_UNBLOCKABLE));
}

TEST_F(WeaponsMelee, AFriendIsAskedAgainAndAFoeIsHitOnce)
{
	ASSERT_TRUE(Wield("sword"));
	CRPG_Object_TestMelee::ms_Attack = 1;
	// Both blade lines (y 10 and y 20) meet the box.
	CWObject_WeaponsTarget* pFriend = Victim(CVec3Dfp32(0.0f, 15.0f, 15.0f), 8.0f);
	m_pWielder->m_lAnswers[OBJMSG_CHAR_GETRELATION] = 1;
	Step(0.0f);
	EXPECT_TRUE(pFriend->m_lDamage.empty());
	EXPECT_EQ(m_pWielder->Count(OBJMSG_CHAR_GETRELATION), 2);
	EXPECT_EQ(m_pWielder->m_lMessages.back().m_Msg, OBJMSG_CHAR_GETRELATION);

	// A foe is hit once in the sweep: it leaves the selection.
	m_pWielder->m_lAnswers[OBJMSG_CHAR_GETRELATION] = 0;
	m_pWielder->m_lMessages.clear();
	ASSERT_TRUE(Wield("sword"));
	Step(0.0f);
	EXPECT_EQ(pFriend->m_lDamage.size(), 1u);
	EXPECT_EQ(m_pWielder->Count(OBJMSG_CHAR_GETRELATION), 1);
}

TEST_F(WeaponsMelee, ACharacterInTheProtectedStateGroupIsSpared)
{
	ASSERT_TRUE(Wield("sword"));
	CRPG_Object_TestMelee::ms_Attack = 1;
	CWObject_WeaponsTarget* pProtected = Victim(CVec3Dfp32(0.0f, 20.0f, 15.0f));
	CRPG_Object_TestMelee::ms_iProtected = pProtected->m_iObject;
	Step(0.0f);
	EXPECT_TRUE(pProtected->m_lDamage.empty());
	EXPECT_EQ(m_pWielder->Count(OBJMSG_CHAR_GETRELATION), 1);
}

TEST_F(WeaponsMelee, ATargetIsHitAgainOnlyAfterFourTicksWithoutContact)
{
	ASSERT_TRUE(Wield("sword"));
	CRPG_Object_TestMelee::ms_Attack = 1;
	CWObject_WeaponsTarget* pVictim = Victim(CVec3Dfp32(0.0f, 20.0f, 15.0f));
	const int Start = m_spServer->GetGameTick();
	// Each step ends at y = 400 x its end; the victim follows the blade.
	const int lTicks[] = {0, 3, 5, 10};
	fp32 t = 0.0f;
	for (int Tick : lTicks)
	{
		while (m_spServer->GetGameTick() < Start + Tick)
			this->Tick();
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, CVec3Dfp32(0.0f, m_Speed * (t + 0.05f), 15.0f));
		m_spServer->Object_SetPosition_2(pVictim->m_iObject, Mat, false);
		Step(t);
		t += 0.05f;
	}
	// A contact at 3 renews the one at 0, so 5 is still too soon.
	ASSERT_EQ(pVictim->m_lDamageTicks.size(), 2u);
	EXPECT_EQ(pVictim->m_lDamageTicks[0], Start);
	EXPECT_EQ(pVictim->m_lDamageTicks[1], Start + 10);
}

TEST_F(WeaponsMelee, AShortMoveTracesOneLineUpFromThePreviousHilt)
{
	ASSERT_TRUE(Wield("sword"));
	CRPG_Object_TestMelee::ms_Attack = 1;
	m_Speed = 40.0f; // samples at y 1 and y 2
	CWObject_WeaponsTarget* pVictim = Victim(CVec3Dfp32(0.0f, 2.0f, 15.0f));
	Step(0.0f);
	ASSERT_EQ(pVictim->m_lDamage.size(), 1u);
	EXPECT_NEAR(pVictim->m_lDamage[0].m_Position.k[1], 1.0f, 1e-4f);
	EXPECT_NEAR(pVictim->m_lDamage[0].m_Position.k[2], 11.0f, 1e-3f);
}

TEST_F(WeaponsMelee, AWeaponModelWithoutASkeletonSweepsNothing)
{
	TimedModel("Sword01")->m_spSkeleton = nullptr;
	ASSERT_TRUE(Wield("sword"));
	CRPG_Object_TestMelee::ms_Attack = 1;
	CWObject_WeaponsTarget* pVictim = Victim(CVec3Dfp32(0.0f, 20.0f, 15.0f));
	EXPECT_TRUE(Step(0.0f));
	EXPECT_TRUE(pVictim->m_lDamage.empty());
}

TEST_F(WeaponsMelee, TheUnarmedWeaponSweepsOnePointOfTheWielder)
{
	ASSERT_TRUE(Wield("fist"));
	CRPG_Object_Unarmed* pFist = dynamic_cast<CRPG_Object_Unarmed*>(m_spWeapon.Get());
	ASSERT_TRUE(pFist);
	EXPECT_TRUE(pFist->m_bSinglePoint);
	EXPECT_EQ(pFist->m_iJoint1, 3);
	EXPECT_EQ(pFist->m_liCollisionAttachPoints[0], 7);
	CRPG_Object_TestMelee::ms_Attack = 1;
	CRPG_Object_TestMelee::ms_Multiplier = 1.5f;
	// The point is at y 0, then y 10: one line between them.
	m_pWielder->m_fnHandler = [this, n = 0](const CWObject_Message& _Msg) mutable -> mint {
		if (_Msg.m_Msg != OBJMSG_CHAR_GETATTACHPOINTPOSITION)
			return 0;
		CMat4Dfp32& Mat = *static_cast<CMat4Dfp32*>(_Msg.m_pData);
		Mat.Unit();
		Mat.SetRow(3, CVec3Dfp32(0.0f, fp32(10 * n++), 15.0f));
		return 1;
	};
	CWObject_WeaponsTarget* pVictim = Victim(CVec3Dfp32(0.0f, 10.0f, 15.0f));
	Step(0.0f);
	std::vector<std::pair<int, int>> lAsked;
	for (const CWObject_Message& Msg : m_pWielder->m_lMessages)
		if (Msg.m_Msg == OBJMSG_CHAR_GETATTACHPOINTPOSITION)
			lAsked.emplace_back(Msg.m_Param0, Msg.m_Param1);
	EXPECT_EQ(lAsked, (std::vector<std::pair<int, int>>{{3, 7}, {3, 7}}));
	ASSERT_EQ(pVictim->m_lDamage.size(), 1u);
	EXPECT_EQ(pVictim->m_lDamage[0].m_Damage, 6);
	EXPECT_NEAR(pVictim->m_lDamage[0].m_Position.k[1], 6.0f, 1e-3f);
	// Two joints make it a two-point weapon.
	TPtr<CRPG_Object_Unarmed> spTwo =
		dynamic_cast<CRPG_Object_Unarmed*>(CRPG_Object::CreateFromClass("Unarmed", m_spServer).Get());
	ASSERT_TRUE(spTwo);
	EXPECT_TRUE(spTwo->OnEvalKey(NRPGModelTest::RPGModel::Key("CHARATTACHJOINTS", "3,4")));
	EXPECT_FALSE(spTwo->m_bSinglePoint);
	EXPECT_EQ(spTwo->m_iJoint2, 4);
}

TEST_F(WeaponsMelee, AWielderWithoutCharacterClientDataIsInNoAttack)
{
	ASSERT_TRUE(Wield("plainsword"));
	CWObject_WeaponsTarget* pVictim = Victim(CVec3Dfp32(0.0f, 20.0f, 15.0f));
	EXPECT_TRUE(Step(0.0f));
	EXPECT_TRUE(m_spWeapon->OnProcess(m_spChar, nullptr, m_pWielder->m_iObject));
	EXPECT_EQ(m_pWielder->Count(OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX), 0);
	EXPECT_TRUE(pVictim->m_lDamage.empty());
	EXPECT_FALSE(m_spWeapon->Wielder_IsInStateGroupA(pVictim->m_iObject));
	EXPECT_FALSE(m_spWeapon->Wielder_HasDivineAura(CWAGI_Context(), m_pWielder->m_iObject));
}

// ---------------------------------------------------------------------------------
// Failed samples, the player's step, hits on the world and the effect's placing, and
// the unarmed weapon's two points
// ---------------------------------------------------------------------------------

// The world hit effect of wood in the tests.
class CWObject_MeleeSplinter : public CWObject
{
	MRTC_DECLARE_WOBJECT;
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_MeleeSplinter, CWObject);

namespace
{
std::vector<std::string>* g_plAsserts = nullptr;
PFN_MRTC_TraceSink g_pfnOldSink = nullptr;
void AssertSink(const char* _pText)
{
	const std::string Prefix = "MRTC Assert: ";
	if (g_plAsserts && _pText && std::string(_pText).rfind(Prefix, 0) == 0)
	{
		std::string s(_pText + Prefix.size());
		while (!s.empty() && s.back() == '\n')
			s.pop_back();
		g_plAsserts->push_back(s);
	}
}

// The assertion reports made while _f runs.
template <class F>
std::vector<std::string> AssertsOf(F _f)
{
	std::vector<std::string> lLines;
	g_plAsserts = &lLines;
	g_pfnOldSink = MRTC_SetTraceSink(AssertSink);
	_f();
	MRTC_SetTraceSink(g_pfnOldSink);
	g_plAsserts = nullptr;
	return lLines;
}

template <class T>
int CountOf(CWorld_Server* _pServer)
{
	int n = 0;
	for (int i = 1; i < _pServer->Object_GetNumObjects(); i++)
		if (dynamic_cast<T*>(_pServer->Object_Get(i)))
			n++;
	return n;
}

// The time (first float of vector parameter 0) of each joint-matrix request.
std::vector<fp32> SampleTimes(const CWObject_WeaponsTarget* _pWielder)
{
	std::vector<fp32> l;
	for (const CWObject_Message& Msg : _pWielder->m_lMessages)
		if (Msg.m_Msg == OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX)
			l.push_back(Msg.m_VecParam0.k[0]);
	return l;
}
} // namespace

TEST_F(WeaponsMelee, ASampleThatCannotBeTakenSweepsNothing)
{
	const std::string Failed = "Didn't succeed in retrieving the positions of the attach points";
	struct
	{
		const char* m_pTemplate;
		bool m_bJointRefused;
		std::vector<std::string> m_lAsserts;
	} lCases[] = {
		{"sword", true, {}},
		{"farpoint", false, {}}, // attach point 5 is not in the skeleton
		{"nomodel", false, {"Weapon has no model", "Weapon has no model"}},
		{"bareblade", false, {"Weapon is fucked up", "Weapon is fucked up"}},
	};
	CRPG_Object_TestMelee::ms_Attack = 1;
	CWObject_WeaponsTarget* pVictim = Victim(CVec3Dfp32(0.0f, 20.0f, 15.0f));
	const auto Answer = m_pWielder->m_fnHandler;
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pTemplate);
		ASSERT_TRUE(Wield(c.m_pTemplate));
		if (c.m_bJointRefused)
			m_pWielder->m_fnHandler = [](const CWObject_Message&) -> mint { return 0; };
		std::vector<std::string> lConsole;
		bool bOK = false;
		const std::vector<std::string> lAsserts = AssertsOf([&] { lConsole = ConsoleOf([&] { bOK = Step(0.0f); }); });
		m_pWielder->m_fnHandler = Answer;
		EXPECT_TRUE(bOK);
		EXPECT_EQ(lConsole, (std::vector<std::string> {Failed, Failed}));
		EXPECT_EQ(lAsserts, c.m_lAsserts);
		EXPECT_TRUE(pVictim->m_lDamage.empty());
		EXPECT_EQ(m_pWielder->Count(OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX), 2);
		m_pWielder->m_lMessages.clear();
	}
	// The melee weapon's activation and deactivation always succeed.
	EXPECT_TRUE(m_spWeapon->Activate(m_spChar, nullptr, m_pWielder->m_iObject));
	EXPECT_TRUE(m_spWeapon->Deactivate(m_spChar, nullptr, m_pWielder->m_iObject));
}

TEST_F(WeaponsMelee, APlayersStepIsThreeTimesAsLong)
{
	CRPG_Object_TestMelee::ms_Attack = 1;
	ASSERT_TRUE(Wield("sword"));
	// The first step of an attack: samples half a step back and at its end.
	Step(1.0f);
	const std::vector<fp32> lPlain = SampleTimes(m_pWielder);
	ASSERT_EQ(lPlain.size(), 2u);
	EXPECT_NEAR(lPlain[0], 1.025f, 1e-4f);
	EXPECT_NEAR(lPlain[1], 1.05f, 1e-4f);

	m_pWielder->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	m_pWielder->m_lMessages.clear();
	ASSERT_TRUE(Wield("sword"));
	Step(1.0f);
	const std::vector<fp32> lPlayer = SampleTimes(m_pWielder);
	ASSERT_EQ(lPlayer.size(), 2u);
	EXPECT_NEAR(lPlayer[0], 1.075f, 1e-4f);
	EXPECT_NEAR(lPlayer[1], 1.15f, 1e-4f);
	// The next step samples at the middle of the last one and the new end.
	m_pWielder->m_lMessages.clear();
	Step(1.05f);
	const std::vector<fp32> lNext = SampleTimes(m_pWielder);
	ASSERT_EQ(lNext.size(), 2u);
	EXPECT_NEAR(lNext[0], 1.175f, 1e-4f);
	EXPECT_NEAR(lNext[1], 1.2f, 1e-4f);
}

TEST_F(WeaponsMelee, AWorldHitTakesTheEffectOfTheSurfaceMaterial)
{
	ASSERT_TRUE(Wield("worldsword"));
	CRPG_Object_TestMelee::ms_Multiplier = 1.5f;
	CWObject_WeaponsTarget* pWall = Target(0, CVec3Dfp32(50.0f, 0.0f, 0.0f));
	const int iClang = m_spMapData->GetResourceIndex_Sound("Clang");
	const int iThud = m_spMapData->GetResourceIndex_Sound("Thud");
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
		const char* m_pWhat;
		int m_Material;  // -2: no surface, -1: a surface without sequences
		bool m_bSplinter; // the wood effect, else the default one
	} lCases[] = {
		{"no surface", -2, false},
		{"no sequences", -1, false},
		{"wood (20-29)", 25, true},
		{"wet: no effect of its own", 35, false},
		{"past the table", 200, false},
	};
	CWAGI_Context Context(m_pWielder, m_spServer, CFixedTime(0.0f), 0.05f);
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		TPtr<CXW_Surface> spSurf = (c.m_Material >= -1) ? Surface(c.m_Material) : nullptr;
		CCollisionInfo Info;
		Info.m_bIsValid = true;
		Info.m_iObject = pWall->m_iObject;
		Info.m_Pos = CVec3Dfp32(46.0f, 1.0f, 2.0f);
		Info.m_Plane = CPlane3Dfp32(CVec3Dfp32(-1.0f, 0.0f, 0.0f), 46.0f);
		Info.m_pSurface = spSurf;
		const int nDefault = CountOf<CWObject_WeaponsGame>(m_spServer);
		const int nSplinter = CountOf<CWObject_MeleeSplinter>(m_spServer);
		m_spServer->m_lCalls.clear();
		pWall->m_lDamage.clear();
		EXPECT_TRUE(m_spWeapon->OnHit(Context, m_pWielder->m_iObject, CVec3Dfp32(3.0f, 0.0f, 0.0f), Info, -1));
		ASSERT_EQ(pWall->m_lDamage.size(), 1u);
		EXPECT_EQ(pWall->m_lDamage[0].m_Damage, 15);
		EXPECT_EQ(CountOf<CWObject_MeleeSplinter>(m_spServer), nSplinter + (c.m_bSplinter ? 1 : 0));
		EXPECT_EQ(CountOf<CWObject_WeaponsGame>(m_spServer), nDefault + (c.m_bSplinter ? 0 : 1));
		// The weapon's sound, then the world's.
		const std::vector<std::string> lSounds = Sounds();
		ASSERT_EQ(lSounds.size(), 2u);
		EXPECT_EQ(lSounds[0].rfind("Sound " + std::to_string(iClang) + " ", 0), 0u) << lSounds[0];
		EXPECT_EQ(lSounds[1].rfind("Sound " + std::to_string(iThud) + " ", 0), 0u) << lSounds[1];
	}
	// A damage given is used as it is.
	CCollisionInfo Info;
	Info.m_iObject = pWall->m_iObject;
	pWall->m_lDamage.clear();
	m_spWeapon->OnHit(Context, m_pWielder->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f), Info, 7);
	ASSERT_EQ(pWall->m_lDamage.size(), 1u);
	EXPECT_EQ(pWall->m_lDamage[0].m_Damage, 7);
}

TEST_F(WeaponsMelee, TheEffectLiesAlongTheContactNormal)
{
	ASSERT_TRUE(Wield("worldsword"));
	CWObject_WeaponsTarget* pWall = Target(0, CVec3Dfp32(50.0f, 0.0f, 0.0f));
	CWObject_WeaponsTarget* pArmoured = Victim(CVec3Dfp32(0.0f, 50.0f, 0.0f));
	pArmoured->m_HitMaterial = 40; // no such armour material: the default effect
	struct
	{
		const char* m_pWhat;
		CWObject_WeaponsTarget* m_pTarget;
		CVec3Dfp32 m_Normal, m_Row0;
	} lCases[] = {
		{"along x", pWall, CVec3Dfp32(-2.0f, 0.0f, 0.0f), CVec3Dfp32(-1.0f, 0.0f, 0.0f)},
		{"along y", pWall, CVec3Dfp32(0.0f, 1.0f, 0.0f), CVec3Dfp32(0.0f, 1.0f, 0.0f)},
		{"no normal", pWall, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(1.0f, 0.0f, 0.0f)},
		{"an unknown armour", pArmoured, CVec3Dfp32(0.0f, 0.0f, 1.0f), CVec3Dfp32(0.0f, 0.0f, 1.0f)},
	};
	CWAGI_Context Context(m_pWielder, m_spServer, CFixedTime(0.0f), 0.05f);
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		CCollisionInfo Info;
		Info.m_bIsValid = true;
		Info.m_iObject = c.m_pTarget->m_iObject;
		Info.m_Pos = CVec3Dfp32(4.0f, 5.0f, 6.0f);
		Info.m_Plane.n = c.m_Normal;
		const int nBefore = m_spServer->Object_GetNumObjects();
		m_spWeapon->OnHit(Context, m_pWielder->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f), Info, 1);
		int iEffect = 0;
		for (int i = nBefore; i < m_spServer->Object_GetNumObjects() && !iEffect; i++)
			if (dynamic_cast<CWObject_WeaponsGame*>(m_spServer->Object_Get(i)))
				iEffect = i;
		if (!iEffect)
			for (int i = 1; i < m_spServer->Object_GetNumObjects(); i++)
				if (dynamic_cast<CWObject_WeaponsGame*>(m_spServer->Object_Get(i)))
					iEffect = i; // a freed slot reused: the last one made
		ASSERT_GT(iEffect, 0);
		const CMat4Dfp32& Mat = m_spServer->Object_GetPositionMatrix(iEffect);
		EXPECT_TRUE(Mat.GetRow(0).AlmostEqual(c.m_Row0, 1e-5f)) << Mat.GetRow(0).GetString().Str();
		// The three axes are of unit length and at right angles.
		for (int a = 0; a < 3; a++)
		{
			EXPECT_NEAR(Mat.GetRow(a).Length(), 1.0f, 1e-4f) << a;
			EXPECT_NEAR(Mat.GetRow(a).Dot(Mat.GetRow((a + 1) % 3)), 0.0f, 1e-4f) << a;
		}
		EXPECT_TRUE(Mat.GetRow(3).AlmostEqual(CVec3Dfp32(4.0f, 5.0f, 6.0f), 1e-5f));
		m_spServer->Object_Destroy(iEffect);
	}
}

TEST_F(WeaponsMelee, TheUnarmedWeaponWithTwoPointsSweepsBetweenThem)
{
	ASSERT_TRUE(Wield("fist2"));
	CRPG_Object_Unarmed* pFist = dynamic_cast<CRPG_Object_Unarmed*>(m_spWeapon.Get());
	ASSERT_TRUE(pFist);
	EXPECT_FALSE(pFist->m_bSinglePoint);
	CRPG_Object_TestMelee::ms_Attack = 1;
	// Point A (attach point 7) at height 30, point B (8) at 0; each sample 10 further in y.
	bool bRefuseB = false;
	int nA = 0, nB = 0;
	m_pWielder->m_fnHandler = [&](const CWObject_Message& _Msg) -> mint {
		if (_Msg.m_Msg != OBJMSG_CHAR_GETATTACHPOINTPOSITION)
			return 0;
		if (_Msg.m_Param1 == 8 && bRefuseB)
			return 0;
		CMat4Dfp32& Mat = *static_cast<CMat4Dfp32*>(_Msg.m_pData);
		Mat.Unit();
		const bool bA = _Msg.m_Param1 == 7;
		Mat.SetRow(3, CVec3Dfp32(0.0f, fp32(10 * (bA ? nA++ : nB++)), bA ? 30.0f : 0.0f));
		return 1;
	};
	CWObject_WeaponsTarget* pVictim = Victim(CVec3Dfp32(0.0f, 10.0f, 15.0f));
	Step(0.0f);
	std::vector<std::pair<int, int>> lAsked;
	for (const CWObject_Message& Msg : m_pWielder->m_lMessages)
		if (Msg.m_Msg == OBJMSG_CHAR_GETATTACHPOINTPOSITION)
			lAsked.emplace_back(Msg.m_Param0, Msg.m_Param1);
	EXPECT_EQ(lAsked, (std::vector<std::pair<int, int>> {{3, 7}, {4, 8}, {3, 7}, {4, 8}}));
	ASSERT_EQ(pVictim->m_lDamage.size(), 1u);
	EXPECT_EQ(pVictim->m_lDamage[0].m_Damage, 4);

	// The second point refused: no sample, no sweep.
	bRefuseB = true;
	pVictim->m_lDamage.clear();
	ASSERT_TRUE(Wield("fist2"));
	const std::vector<std::string> lLines = ConsoleOf([&] { Step(1.0f); });
	EXPECT_EQ(lLines.size(), 2u);
	EXPECT_TRUE(pVictim->m_lDamage.empty());

	// One point that meets nothing, and one that is not given: no hit.
	ASSERT_TRUE(Wield("fist"));
	m_pWielder->m_fnHandler = [](const CWObject_Message& _Msg) -> mint {
		if (_Msg.m_Msg != OBJMSG_CHAR_GETATTACHPOINTPOSITION)
			return 0;
		static_cast<CMat4Dfp32*>(_Msg.m_pData)->Unit();
		return 1;
	};
	Step(2.0f);
	m_pWielder->m_fnHandler = [](const CWObject_Message&) -> mint { return 0; };
	ASSERT_TRUE(Wield("fist"));
	EXPECT_EQ(ConsoleOf([&] { Step(3.0f); }).size(), 2u);
	EXPECT_TRUE(pVictim->m_lDamage.empty());
}

TEST_F(WeaponsMelee, AStepRunsOnTheTimeOfTheWielder)
{
	// A wielder that offers its scaled time and step: the step ends at their sum.
	CRPG_Object_TestMelee::ms_Attack = 1;
	ASSERT_TRUE(Wield("sword"));
	CWObject_RPGTestChar* pRPG = dynamic_cast<CWObject_RPGTestChar*>(Make("RPGTestChar"));
	ASSERT_TRUE(pRPG);
	pRPG->m_Time = CFixedTime(2.0f);
	pRPG->m_TimeStep = 0.1f;
	ConsoleOf([&] { EXPECT_TRUE(m_spWeapon->OnProcess(m_spChar, nullptr, pRPG->m_iObject)); });
	EXPECT_NEAR(m_spWeapon->m_LastTraceTime.GetTime(), 2.1f, 1e-4f);

	// A wielder with character client data: its scaled time and the server's tick.
	m_pWielder->m_lspClientObj[0] = new CWO_Character_ClientData;
	CWO_Character_ClientData* pCD = static_cast<CWO_Character_ClientData*>(m_pWielder->m_lspClientObj[0].Get());
	ASSERT_TRUE(Wield("sword"));
	EXPECT_TRUE(m_spWeapon->OnProcess(m_spChar, nullptr, m_pWielder->m_iObject));
	EXPECT_NEAR(m_spWeapon->m_LastTraceTime.GetTime(), pCD->GetCurrentScaledTime().GetTime() + m_spServer->GetGameTickTime(),
		1e-4f);
	EXPECT_EQ(SampleTimes(m_pWielder).size(), 2u);

	// The plain melee weapon asks that client data: no graph, no attack, the whole damage,
	// and not protected; without client data the damage is none.
	m_pWielder->m_lMessages.clear();
	ASSERT_TRUE(Wield("plainsword"));
	const CWAGI_Context Context(m_pWielder, m_spServer, CFixedTime(0.0f), 0.05f);
	EXPECT_TRUE(m_spWeapon->OnProcess(m_spChar, nullptr, m_pWielder->m_iObject));
	EXPECT_TRUE(SampleTimes(m_pWielder).empty());
	EXPECT_EQ(m_spWeapon->Wielder_GetActiveAttackID(Context, m_pWielder->m_iObject, 0), 0);
	EXPECT_EQ(m_spWeapon->Wielder_GetActiveAttackDamageMultiplier(Context, m_pWielder->m_iObject, 0), 1.0f);
	EXPECT_FALSE(m_spWeapon->Wielder_IsInStateGroupA(m_pWielder->m_iObject));
	CWObject_WeaponsTarget* pBare = Target(OBJECT_FLAGS_CHARACTER);
	EXPECT_EQ(m_spWeapon->Wielder_GetActiveAttackDamageMultiplier(Context, pBare->m_iObject, 0), 0.0f);
	m_pWielder->m_lspClientObj[0] = nullptr;
}
