// The AI's weapons: the type table and wrapper classes, selection, the static default,
// melee ranges and range bands, the melee estimate tables, the ranged aim level, shot
// rating and fire matrix, the bow's draw and release, and wrappers that go with their
// items.
#include "AIWeaponSupport.h"
#include "AIPathSupport.h"

#include <cmath>

using namespace NAITest;

namespace
{
class AIWeapons : public AIArmedWorld
{
public:
	// The wrapper of the item (null when it has none).
	CAI_Weapon* WrapperOf(CRPG_Object_Item* _pItem)
	{
		for (const spCAI_Weapon& sp : W().m_lspWeapons)
			if (sp->GetItem() == _pItem)
				return sp;
		return nullptr;
	}
	// The weapon device's request of this tick as (mode, parameter).
	std::pair<int, int> WeaponRequest()
	{
		return {m_spAI->m_DeviceWeapon.m_Mode, m_spAI->m_DeviceWeapon.m_Param};
	}
	// A seed whose first draw is below (or, with _bBelow false, at least) _Limit.
	static uint32 SeedWithFirstDraw(bool _bBelow, fp32 _Limit)
	{
		for (uint32 s = 1;; s++)
			if ((FirstDraw(s) < _Limit) == _bBelow)
				return s;
	}
	// The cosine between the shot's direction and the straight line to its target point.
	static fp32 Straightness(const CMat4Dfp32& _Mat, const CVec3Dfp32& _From, const CVec3Dfp32& _To)
	{
		CVec3Dfp32 d = _To - _From;
		d.Normalize();
		const CVec3Dfp32 f = _Mat.GetRow(0);
		return f.x * d.x + f.y * d.y + f.z * d.z;
	}
};

// An estimate as (offensive, defensive), (-1, -1) when empty.
std::pair<int, int> Values(const CAI_ActionEstimate& _Est)
{
	if (!_Est.IsValid())
		return {-1, -1};
	return {_Est.Get(0), _Est.Get(1)};
}

// A weapon whose release is seen.
class CCountedWeapon : public CRPG_Object_Weapon
{
public:
	bool* m_pbGone = nullptr;
	~CCountedWeapon() override
	{
		if (m_pbGone)
			*m_pbGone = true;
	}
};
} // namespace

TEST_F(AIWeapons, TypeTable)
{
	const struct
	{
		const char* m_pName;
		int m_Type;
	} lCases[] = {{"MELEE", 2}, {"MELEE_TORCH", 3}, {"melee_blackdemonaxe", 4}, {"MELEE_BLACKDEMONRAM", 5},
		{"MELEE_BLACKDEMONBITE", 6}, {"MELEE_DEMONGOO1TONGUE", 7}, {"MELEE_DEMONGOO1BITE", 8}, {"MELEE_DEMONGOO1CLAWS", 9},
		{"MELEE_DEMONGOO3TONGUE", 10}, {"MELEE_DEMONGOO3CLAWS", 11}, {"MELEE_SLOTH", 12}, {"MELEE_ACTIONTARGETED", 13},
		{"MELEE_SWORD", 2}, {"RANGED_BOW", 16}, {"ranged_bow", 16}, {"Ranged_Bow_Long", 16}, {"RANGED", 15},
		{"RANGED_CROSSBOW", 15}, {"RANGED_AREA", 17}, {"RANGED_CONE", 18}, {"RANGED_BLACKDEMONSPEWLAVA", 19},
		{"NONWEAPON", 1}, {"nonweapon_fists", 1}, {"SWORD", 0}, {"", 0}, {"_MELEE", 0}};
	for (const auto& c : lCases)
		EXPECT_EQ(CAI_WeaponHandler::GetWeaponType(c.m_pName), c.m_Type) << c.m_pName;

	// Type classes and priorities.
	const struct
	{
		int m_Type;
		bool m_bMelee, m_bRanged;
		int m_Priority;
	} lClasses[] = {{0, false, false, 0}, {1, true, false, 20}, {2, true, false, 5}, {13, true, false, 5},
		{14, false, false, 0}, {15, false, true, 10}, {19, false, true, 10}, {20, false, false, 0}};
	for (const auto& c : lClasses)
	{
		spCAI_Weapon spWeapon = new CAI_Weapon(nullptr, nullptr, c.m_Type);
		EXPECT_EQ(spWeapon->IsMelee(), c.m_bMelee) << c.m_Type;
		EXPECT_EQ(spWeapon->IsRanged(), c.m_bRanged) << c.m_Type;
		EXPECT_EQ(CAI_Weapon::GetTypePriority(c.m_Type), c.m_Priority) << c.m_Type;
	}
}

TEST_F(AIWeapons, TheWrapperClassFollowsTheType)
{
	// B plain, M melee, A action-targeted melee, R ranged, W bow, E area effect.
	const struct
	{
		const char* m_pName;
		char m_Class;
	} lCases[] = {{"SWORD", 'B'}, {"NONWEAPON", 'B'}, {"MELEE", 'M'}, {"MELEE_SLOTH", 'M'}, {"MELEE_ACTIONTARGETED", 'A'},
		{"RANGED", 'R'}, {"RANGED_BOW", 'W'}, {"RANGED_AREA", 'E'}, {"RANGED_CONE", 'E'}, {"RANGED_BLACKDEMONSPEWLAVA", 'E'}};
	for (const auto& c : lCases)
	{
		TPtr<CRPG_Object_Weapon> spItem = new CRPG_Object_Weapon;
		spItem->m_AIType = c.m_pName;
		spCAI_Weapon sp = W().CreateWeapon(spItem);
		ASSERT_TRUE(sp) << c.m_pName;
		char Class = 'B';
		if (dynamic_cast<CAI_Weapon_Melee_ActionTargeted*>(sp.Get()))
			Class = 'A';
		else if (dynamic_cast<CAI_Weapon_Melee*>(sp.Get()))
			Class = 'M';
		else if (dynamic_cast<CAI_Weapon_Bow*>(sp.Get()))
			Class = 'W';
		else if (dynamic_cast<CAI_Weapon_Ranged_AreaEffect*>(sp.Get()))
			Class = 'E';
		else if (dynamic_cast<CAI_Weapon_Ranged*>(sp.Get()))
			Class = 'R';
		EXPECT_EQ(Class, c.m_Class) << c.m_pName;
		EXPECT_EQ(sp->GetItem(), spItem.Get());
	}
	EXPECT_FALSE(W().CreateWeapon(nullptr));
	CAI_WeaponHandler NoCore;
	TPtr<CRPG_Object_Weapon> spItem = new CRPG_Object_Weapon;
	EXPECT_FALSE(NoCore.CreateWeapon(spItem));
}

TEST_F(AIWeapons, SelectionByKindAndPriority)
{
	m_pMe->AddWeapon(0, "NONWEAPON", 10);
	m_pMe->AddWeapon(0, "MELEE", 11);
	m_pMe->AddWeapon(0, "MELEE_TORCH", 12);
	m_pMe->AddWeapon(3, "RANGED", 13);
	m_pMe->AddWeapon(3, "SWORD", 14);
	// A plain item is no weapon and gets no wrapper.
	TPtr<CRPG_Object_Item> spGem = new CRPG_Object_Item;
	m_pMe->m_lspInventories[0]->AddItem(nullptr, spGem);
	W().UpdateWeapons();
	ASSERT_EQ(W().GetNumWeapons(), 5);

	// The non-weapon only for kind 4; the melee and the torch share a priority, so the
	// earlier is wielded for kind 2.
	const struct
	{
		int m_Kind;
		int m_Id; // -1: none wielded
	} lCases[] = {{0, 13}, {1, 13}, {2, 11}, {3, 12}, {4, 10}, {5, -1}};
	for (const auto& c : lCases)
	{
		RefreshDevices(m_spAI);
		EXPECT_EQ(W().SelectWeapon(c.m_Kind), c.m_Id >= 0) << c.m_Kind;
		if (c.m_Id >= 0)
		{
			EXPECT_EQ(WeaponRequest(), std::make_pair(4, c.m_Id)) << c.m_Kind;
		}
	}
	// Out of ammunition, the ranged weapon is unusable; any weapon is then the melee one.
	m_pMe->m_Ammo = 0;
	RefreshDevices(m_spAI);
	EXPECT_TRUE(W().SelectWeapon(0));
	EXPECT_EQ(WeaponRequest(), std::make_pair(4, 11));
	// The non-weapon is still the preferred item.
	EXPECT_EQ(W().GetBestWeaponItem(), 10);
	EXPECT_EQ(m_spAI->GetBestWeaponItem(), 10);
	// A device taken this tick wields nothing.
	RefreshDevices(m_spAI);
	m_spAI->m_DeviceWeapon.Use(false);
	EXPECT_TRUE(W().SelectWeapon(2));
	EXPECT_EQ(WeaponRequest().first, 0);
}

TEST_F(AIWeapons, WithoutWrappersTheDefaultAnswersNothing)
{
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(50.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Info(pAgent);
	CAI_Weapon* pWeapon = W().GetWeapon();
	ASSERT_EQ(pWeapon, CAI_Weapon::GetDefault());
	EXPECT_EQ(pWeapon->GetType(), 0);
	EXPECT_FALSE(pWeapon->IsValid());
	EXPECT_EQ(pWeapon->GetMaxRange(pInfo), 0.0f);
	EXPECT_EQ(pWeapon->GetMinRange(pInfo), 0.0f);
	EXPECT_EQ(pWeapon->GetAimLevel(pInfo), 0);
	EXPECT_EQ(pWeapon->GetAimGain(pInfo), 0.0f);
	EXPECT_FALSE(pWeapon->IsInRange(pInfo));
	EXPECT_FALSE(pWeapon->IsWielded());
	CAI_ActionEstimate Est;
	pWeapon->GetEstimate(Est, pInfo, 0, CAI_FightSituation::Neutral());
	EXPECT_FALSE(Est.IsValid());
	pWeapon->OnUse(pInfo, 1);
	pWeapon->OnWield();
	EXPECT_TRUE(m_spAI->m_DeviceWeapon.IsAvailable());
	EXPECT_EQ(W().GetBestWeaponItem(), -1);
	EXPECT_FALSE(W().SelectWeapon(0));
	EXPECT_FALSE(W().HasMeleeWeapon());
	EXPECT_FALSE(W().HasRangedWeapon());
}

TEST_F(AIWeapons, MeleeRangesAndBands)
{
	CRPG_Object_Item* pSword = m_pMe->AddWeapon(0, "MELEE", 1);
	W().UpdateWeapons();
	auto* pMelee = dynamic_cast<CAI_Weapon_Melee*>(WrapperOf(pSword));
	ASSERT_TRUE(pMelee);
	// The agent's box is 24 wide.
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(50.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Info(pAgent);
	EXPECT_FLOAT_EQ(pMelee->GetMaxRange(pInfo), 100.0f);
	EXPECT_FLOAT_EQ(pMelee->GetMinRange(pInfo), 24.0f);
	EXPECT_FLOAT_EQ(pMelee->GetMaxRange(nullptr), 88.0f);
	EXPECT_FLOAT_EQ(pMelee->GetMinRange(nullptr), 12.0f);
	EXPECT_TRUE(pMelee->IsInRange(pInfo));
	EXPECT_FALSE(pMelee->IsWithinMinRange(pInfo));
	EXPECT_FALSE(pMelee->IsInRange(nullptr));

	const struct
	{
		fp32 m_Distance;
		int m_Band;
	} lBands[] = {{149.0f, 4}, {148.0f, 3}, {101.0f, 3}, {100.0f, 2}, {51.0f, 2}, {50.0f, 1}, {25.0f, 1}, {24.0f, 0},
		{0.0f, 0}};
	for (const auto& c : lBands)
		EXPECT_EQ(pMelee->GetRangeBand(pInfo, c.m_Distance * c.m_Distance), c.m_Band) << c.m_Distance;
}

TEST_F(AIWeapons, MeleeEstimateTables)
{
	CRPG_Object_Item* pSword = m_pMe->AddWeapon(0, "MELEE", 1);
	W().UpdateWeapons();
	CAI_Weapon* pMelee = WrapperOf(pSword);
	ASSERT_TRUE(pMelee);
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(50.0f, 0.0f, 0.0f));
	m_pMe->m_Target = pAgent->m_iObject;
	CAI_AgentInfo* pInfo = Info(pAgent);

	// With skill 100 a chance test passes; those of manoeuvres 9 and 11 pass only when
	// the first draw is below 0.5. The maximum range is 100: 2500 is near, 20000 far.
	const uint32 Pass = SeedWithFirstDraw(true, 0.5f), Fail = SeedWithFirstDraw(false, 0.5f);
	const struct
	{
		int m_Manoeuvre;
		uint32 m_Flags, m_iTarget, m_Action;
		fp32 m_SqrDistance;
		int m_Ref;
		bool m_bPass;
		int m_Off, m_Def;
	} lCases[] = {
		{0, 0, 0, 0, 2500, 0, true, 30, 35}, {0, 0, 0, 7, 2500, 0, true, 30, 35}, {0, 0, 0, 1, 2500, 0, true, -1, -1},
		{0, 0, 0, 9, 2500, 0, true, -1, -1},
		{7, 0, 5, 9, 2500, 0, true, 0, 100}, {7, 0, 5, 9, 20000, 0, true, -1, -1}, {7, 0, 0, 9, 2500, 0, true, -1, -1},
		{7, 0, 5, 3, 2500, 5, true, 20, 100}, {7, 0, 5, 9, 2500, 5, true, -1, -1},
		{8, 0, 0, 0, 20000, 0, true, 30, 10}, {8, 0, 0, 4, 20000, 0, true, -1, -1}, {8, 1, 0, 4, 2500, 0, true, 75, 10},
		{8, 4, 5, 9, 2500, 0, true, 100, 50}, {8, 4, 5, 8, 2500, 0, true, 50, 0}, {8, 4, 5, 7, 2500, 0, true, 75, 10},
		{8, 0, 0, 6, 2500, 0, true, 75, 10}, {8, 4, 0, 7, 2500, 0, true, -1, -1}, {8, 0, 0, 7, 2500, 0, true, 75, 10},
		{8, 0, 0, 10, 2500, 0, true, 75, 50}, {8, 0, 0, 11, 2500, 0, true, -1, -1},
		{9, 0, 0, 0, 20000, 0, true, -1, -1}, {9, 1, 0, 6, 2500, 0, true, 75, 0}, {9, 4, 5, 7, 2500, 5, true, 75, 0},
		{9, 4, 5, 3, 2500, 5, true, -1, -1}, {9, 0, 0, 5, 2500, 0, true, 75, 0}, {9, 0, 0, 6, 2500, 0, true, 25, 0},
		{9, 4, 0, 7, 2500, 0, true, -1, -1}, {9, 0, 0, 7, 2500, 0, true, 75, 0}, {9, 0, 0, 10, 2500, 0, true, 100, 25}, {9, 0, 0, 5, 2500, 0, false, -1, -1},
		{10, 0, 0, 0, 20000, 0, true, -1, -1}, {10, 1, 0, 9, 2500, 0, true, 100, 0}, {10, 4, 5, 3, 2500, 0, true, 50, 0},
		{10, 4, 5, 7, 2500, 0, true, 100, 0}, {10, 4, 5, 8, 2500, 0, true, 100, 50}, {10, 0, 0, 4, 2500, 0, true, 100, 0},
		{10, 4, 0, 7, 2500, 0, true, 50, 0}, {10, 0, 0, 7, 2500, 0, true, 100, 0}, {10, 0, 0, 9, 2500, 0, true, -1, -1},
		{11, 0, 0, 0, 2500, 0, true, -1, -1}, {1, 0, 0, 0, 2500, 0, true, -1, -1}, {12, 0, 0, 0, 2500, 0, true, -1, -1},
	};
	for (const auto& c : lCases)
	{
		W().m_iMeleeRef = c.m_Ref;
		MRTC_SRand(c.m_bPass ? Pass : Fail);
		CAI_ActionEstimate Est;
		pMelee->GetEstimate(Est, pInfo, c.m_Manoeuvre, CAI_FightSituation(c.m_Flags, c.m_iTarget, c.m_Action, c.m_SqrDistance));
		EXPECT_EQ(Values(Est), std::make_pair(c.m_Off, c.m_Def))
			<< "manoeuvre " << c.m_Manoeuvre << " flags " << c.m_Flags << " target " << c.m_iTarget << " action "
			<< c.m_Action << " d2 " << c.m_SqrDistance;
	}

	// Nothing against an agent the character does not target.
	m_pMe->m_Target = 0;
	CAI_ActionEstimate Est;
	pMelee->GetEstimate(Est, pInfo, 0, CAI_FightSituation::Neutral());
	EXPECT_FALSE(Est.IsValid());
	// With skill 0 no chance test passes.
	m_pMe->m_Target = pAgent->m_iObject;
	m_spAI->m_iSkill = 0;
	pMelee->GetEstimate(Est, pInfo, 8, CAI_FightSituation(0, 0, 6, 2500));
	EXPECT_FALSE(Est.IsValid());
}

TEST_F(AIWeapons, MeleeMoveEstimates)
{
	CRPG_Object_Item* pSword = m_pMe->AddWeapon(0, "MELEE", 1);
	W().UpdateWeapons();
	CAI_Weapon* pMelee = WrapperOf(pSword);
	ASSERT_TRUE(pMelee);
	// Straight ahead of the agent, which faces the AI.
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(100.0f, 0.0f, 0.0f), 0.5f);
	m_pMe->m_Target = pAgent->m_iObject;
	CAI_AgentInfo* pInfo = Info(pAgent);

	// Bands (max 100, min 24): 150 -> 4, 120 -> 3, 70 -> 2, 30 -> 1, 10 -> 0.
	const struct
	{
		int m_Manoeuvre;
		fp32 m_Distance;
		uint32 m_iTarget, m_Action;
		int m_Off, m_Def;
	} lCases[] = {{3, 120, 0, 0, 55, 10}, {3, 70, 0, 4, 20, 10}, {3, 120, 0, 4, 75, 10}, {3, 70, 0, 3, 10, 10},
		{3, 30, 0, 0, -1, -1}, {4, 70, 0, 8, 0, 75}, {4, 120, 0, 3, 0, 30}, {4, 150, 0, 0, -1, -1}, {4, 30, 0, 4, 0, 30},
		{4, 30, 0, 9, 0, 40}, {4, 120, 0, 11, 0, 50}, {5, 120, 0, 5, 25, 50}, {6, 120, 0, 5, 25, 25}, {5, 10, 0, 5, -1, -1},
		{6, 70, 0, 9, 40, 30}, {5, 70, 0, 9, -1, -1}, {5, 70, 2, 10, 50, 30}, {5, 70, 0, 1, -1, -1}, {5, 70, 0, 8, -1, -1},
		{6, 120, 0, 8, 25, 25}, {6, 120, 0, 12, -1, -1}, {5, 30, 0, 7, 25, 25}, {4, 70, 0, 0, 0, 40}, {4, 120, 0, 7, 0, 20},
		{5, 120, 0, 9, 25, 25}, {6, 120, 0, 10, 25, 25}};
	for (const auto& c : lCases)
	{
		CAI_ActionEstimate Est;
		pMelee->GetEstimate(Est, pInfo, c.m_Manoeuvre, CAI_FightSituation(0, c.m_iTarget, c.m_Action, c.m_Distance * c.m_Distance));
		EXPECT_EQ(Values(Est), std::make_pair(c.m_Off, c.m_Def))
			<< "manoeuvre " << c.m_Manoeuvre << " distance " << c.m_Distance << " action " << c.m_Action;
	}

	// A sidestep that goes round the agent's facing is worth half again: the AI stands
	// a little to the agent's side (0.03 turns and more off its facing).
	const struct
	{
		fp32 m_y;
		int m_Manoeuvre;
		uint32 m_Action;
		int m_Off, m_Def;
	} lSides[] = {{-20, 5, 5, 37, 75}, {-20, 6, 5, 25, 25}, {20, 6, 6, 37, 75}, {20, 5, 6, 25, 25}, {-20, 5, 0, 37, 37}};
	for (const auto& c : lSides)
	{
		pAgent->Place(CVec3Dfp32(100.0f, c.m_y, 0.0f), 0.5f);
		CAI_ActionEstimate Est;
		pMelee->GetEstimate(Est, pInfo, c.m_Manoeuvre, CAI_FightSituation(0, 0, c.m_Action, 14400));
		EXPECT_EQ(Values(Est), std::make_pair(c.m_Off, c.m_Def)) << c.m_y << " " << c.m_Manoeuvre;
	}

	// Backing off after a recent hurt is all defence, 100 - skill.
	m_spAI->m_iSkill = 60;
	KB().OnTakeDamage(pAgent->m_iObject);
	MRTC_SRand(SeedWithFirstDraw(true, 0.6f));
	CAI_ActionEstimate Est;
	pMelee->GetEstimate(Est, pInfo, 4, CAI_FightSituation(0, 0, 0, 150 * 150));
	EXPECT_EQ(Values(Est), std::make_pair(0, 40));
	// The manoeuvre made last needs no chance test.
	m_spAI->m_iSkill = 0;
	W().m_LastManoeuvre = 4;
	pMelee->GetEstimate(Est, pInfo, 4, CAI_FightSituation(0, 0, 0, 150 * 150));
	EXPECT_EQ(Values(Est), std::make_pair(0, 100));
	pMelee->GetEstimate(Est, pInfo, 3, CAI_FightSituation(0, 0, 0, 120 * 120));
	EXPECT_FALSE(Est.IsValid());
}

TEST_F(AIWeapons, AimLevelStaysInRangeAndRestartsOnANewTarget)
{
	CRPG_Object_Item* pGun = m_pMe->AddWeapon(3, "RANGED", 5);
	m_pMe->m_lpHeld[0] = pGun;
	W().UpdateWeapons();
	auto* pRanged = dynamic_cast<CAI_Weapon_Ranged*>(WrapperOf(pGun));
	ASSERT_TRUE(pRanged);
	CTestArmedChar* pA = Enemy(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	CTestArmedChar* pB = Enemy(CVec3Dfp32(200.0f, 100.0f, 0.0f));

	// Even tick, standing AI and target, skill 100: the gain is (50 - level) / 2, and the
	// target standing adds the aim bonus of 1.
	m_spAI->m_iAITick = 2;
	pRanged->OnAim(Info(pA));
	pRanged->OnRefresh();
	EXPECT_FLOAT_EQ(pRanged->m_AimLevel, 26.0f);
	EXPECT_EQ(pRanged->GetAimLevel(Info(pA)), 26);
	EXPECT_EQ(pRanged->GetAimLevel(Info(pB)), 0);

	// A large bonus drives the level to its top, never past it.
	m_spAI->m_fAimBonus = 30.0f;
	fp32 Highest = 0.0f;
	for (int i = 0; i < 20; i++)
	{
		m_spAI->m_iAITick++;
		pRanged->OnAim(Info(pA));
		pRanged->OnRefresh();
		Highest = std::max(Highest, pRanged->m_AimLevel);
		EXPECT_GE(pRanged->m_AimLevel, 0.0f);
		EXPECT_LE(pRanged->m_AimLevel, 100.0f);
	}
	EXPECT_FLOAT_EQ(Highest, 100.0f);
	// A strong negative bonus cannot push it below 0.
	m_spAI->m_fAimBonus = -500.0f;
	m_spAI->m_iAITick = 30;
	pRanged->OnAim(Info(pA));
	pRanged->OnRefresh();
	EXPECT_FLOAT_EQ(pRanged->m_AimLevel, 0.0f);

	// A new target starts from nothing.
	m_spAI->m_fAimBonus = 1.0f;
	pRanged->m_AimLevel = 60.0f;
	pRanged->OnAim(Info(pB));
	EXPECT_EQ(pRanged->m_iAimTarget, int(pB->m_iObject));
	EXPECT_FLOAT_EQ(pRanged->m_AimLevel, 0.0f);
	// A tick without aiming forgets the target.
	pRanged->OnRefresh();
	pRanged->OnRefresh();
	EXPECT_EQ(pRanged->m_iAimTarget, 0);
}

TEST_F(AIWeapons, OnOddTicksOnlyTheBonusOfAStandingTargetAccumulates)
{
	CRPG_Object_Item* pGun = m_pMe->AddWeapon(3, "RANGED", 5);
	m_pMe->m_lpHeld[0] = pGun;
	W().UpdateWeapons();
	auto* pRanged = dynamic_cast<CAI_Weapon_Ranged*>(WrapperOf(pGun));
	ASSERT_TRUE(pRanged);
	CTestArmedChar* pA = Enemy(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	m_spAI->m_iAITick = 3;
	EXPECT_EQ(pRanged->GetAimGain(Info(pA)), 0.0f);
	for (int i = 1; i <= 3; i++)
	{
		pRanged->OnAim(Info(pA));
		pRanged->OnRefresh();
		m_spAI->m_iAITick += 2;
		EXPECT_FLOAT_EQ(pRanged->m_AimLevel, fp32(i));
		EXPECT_FLOAT_EQ(pRanged->m_AimBonus, fp32(i));
	}
	// The target moves: what the bonus gathered is taken back.
	pA->Place(CVec3Dfp32(200.0f, 5.0f, 0.0f), 0.5f);
	pRanged->OnAim(Info(pA));
	pRanged->OnRefresh();
	EXPECT_FLOAT_EQ(pRanged->m_AimLevel, 0.0f);
	EXPECT_FLOAT_EQ(pRanged->m_AimBonus, 0.0f);
	// Even ticks gain again; a character busy with an attack (attribute 2) gains nothing.
	m_spAI->m_iAITick = 4;
	EXPECT_GT(pRanged->GetAimGain(Info(pA)), 0.0f);
	m_pMe->m_Attribute2 = 1;
	EXPECT_EQ(pRanged->GetAimGain(Info(pA)), 0.0f);
}

TEST_F(AIWeapons, AnUncertainTargetIsRatedByTheLineOfFire)
{
	CRPG_Object_Item* pGun = m_pMe->AddWeapon(3, "RANGED", 5);
	W().UpdateWeapons();
	auto* pRanged = dynamic_cast<CAI_Weapon_Ranged*>(WrapperOf(pGun));
	ASSERT_TRUE(pRanged);
	CTestArmedChar* pA = Enemy(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Info(pA);
	for (fp32 Uncertainty : {24.0f, 100.0f})
		for (bool bLine : {true, false})
		{
			pInfo->m_Evaluated |= CAI_AgentInfo::POSITION_EVALUATED;
			pInfo->m_SuspectedPos = pA->m_LinkedPos.GetRow(3);
			pInfo->m_Uncertainty = Uncertainty;
			AIArmedWorld::Answer(pInfo, CAI_AgentInfo::HASLINEOFFIRE, bLine);
			pRanged->ForgetTargetPoint();
			CAI_ActionEstimate Est;
			pRanged->GetEstimate(Est, pInfo, 0, CAI_FightSituation::Neutral());
			EXPECT_EQ(Values(Est), bLine ? std::make_pair(10, 0) : std::make_pair(-1, -1)) << Uncertainty << bLine;
			// The chest of the agent (0.6 of its 64 height) is then aimed at.
			if (bLine)
				EXPECT_FLOAT_EQ(pRanged->m_TargetPoint.z, 38.4f);
			else
				EXPECT_FALSE(pRanged->HasTargetPoint());
		}
	// Without ammunition there is nothing to rate.
	m_pMe->m_Ammo = 0;
	CAI_ActionEstimate Est;
	pRanged->GetEstimate(Est, pInfo, 0, CAI_FightSituation::Neutral());
	EXPECT_FALSE(Est.IsValid());
}

TEST_F(AIWeapons, ShotValueByDistanceAimAndSkill)
{
	CRPG_Object_Item* pGun = m_pMe->AddWeapon(3, "RANGED", 5);
	W().UpdateWeapons();
	auto* pRanged = dynamic_cast<CAI_Weapon_Ranged*>(WrapperOf(pGun));
	ASSERT_TRUE(pRanged);
	// v = (1 - (1 - F)(1 - s/100)) x 1280000/pi / (t (100 - min(99, h + s))), halved
	// below 100 units, at least 10; the value is (1 - (v/150 - 1)^2) x 100 up to 150.
	// Worked by hand for aim level 0 and the facing factor F = the target's visibility.
	const struct
	{
		fp32 m_Distance, m_Visibility;
		int m_Skill;
		int m_Value;
	} lCases[] = {
		{80.0f, 0.25f, 0, 12},  // v 12.73, halved 6.37, raised to 10
		{200.0f, 0.25f, 0, 12}, // v 5.09, raised to 10
		{40.0f, 0.25f, 0, 16},  // v 25.46, halved 12.73
		{120.0f, 1.0f, 0, 40},  // v 33.95
		{50.0f, 1.0f, 0, 46},   // v 81.49, halved 40.74
		{500.0f, 1.0f, 50, 20}, // v 16.30 (numerator 1, 50 below 99)
		{200.0f, 1.0f, 100, 100}, // 100 - 99 in the denominator: v 2037
	};
	for (const auto& c : lCases)
	{
		CTestArmedChar* pA = Enemy(CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
		pA->m_Visibility = c.m_Visibility;
		m_spAI->m_iSkill = int8(c.m_Skill);
		pRanged->OnAim(Info(pA));
		pRanged->m_AimLevel = 0.0f;
		CAI_ActionEstimate Est;
		pRanged->GetEstimate(Est, Info(pA), 0, CAI_FightSituation::Neutral());
		EXPECT_EQ(Values(Est), std::make_pair(c.m_Value, 0)) << c.m_Distance << " " << c.m_Visibility;
		S()->m_lBlockers.clear();
	}
	// Only the aim target is rated.
	CTestArmedChar* pOther = Enemy(CVec3Dfp32(120.0f, 0.0f, 0.0f));
	CAI_ActionEstimate Est;
	pRanged->GetEstimate(Est, Info(pOther), 0, CAI_FightSituation::Neutral());
	EXPECT_FALSE(Est.IsValid());
}

TEST_F(AIWeapons, TheBowReleasesThroughTheRangedDevice)
{
	CRPG_Object_Item* pBow = m_pMe->AddWeapon(3, "RANGED_BOW", 7);
	m_pMe->m_lpHeld[0] = pBow;
	W().UpdateWeapons();
	auto* pWBow = dynamic_cast<CAI_Weapon_Bow*>(WrapperOf(pBow));
	ASSERT_TRUE(pWBow);
	CTestArmedChar* pA = Enemy(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	EXPECT_FLOAT_EQ(pWBow->GetMaxRange(nullptr), 1200.0f);
	EXPECT_FALSE(pWBow->IsUnusable());

	for (bool bLoaded : {false, true})
	{
		pWBow->OnReset();
		SetTick(100);
		RefreshDevices(m_spAI);
		pWBow->OnUse(Info(pA), 0);
		EXPECT_EQ(pWBow->m_ReleaseTick, 150);
		m_pMe->m_bBowLoaded = bLoaded;
		int FiredAt = -1;
		for (int t = 101; t <= 150 && FiredAt < 0; t++)
		{
			SetTick(t);
			RefreshDevices(m_spAI);
			pWBow->OnAim(Info(pA));
			// While the arrow is drawn no other shot is planned.
			CAI_ActionEstimate Est;
			pWBow->GetEstimate(Est, Info(pA), 0, CAI_FightSituation::Neutral());
			if (t < pWBow->m_ReleaseTick)
			{
				EXPECT_FALSE(Est.IsValid()) << t;
			}
			pWBow->OnRefresh();
			if (!m_spAI->m_DeviceRanged.IsAvailable())
			{
				EXPECT_EQ(m_spAI->m_DeviceRanged.m_Value, 4);
				FiredAt = t;
			}
		}
		// An unloaded bow ten ticks into the draw lets go at once.
		EXPECT_EQ(FiredAt, bLoaded ? 150 : 110) << bLoaded;
	}
}

TEST_F(AIWeapons, HitRatioDecidesForcedMisses)
{
	CRPG_Object_Item* pGun = m_pMe->AddWeapon(3, "RANGED", 5);
	W().UpdateWeapons();
	auto* pRanged = dynamic_cast<CAI_Weapon_Ranged*>(WrapperOf(pGun));
	ASSERT_TRUE(pRanged);
	CTestArmedChar* pA = Enemy(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	// Skill 100 and full visibility: no spread, every shot goes straight to its point.
	pRanged->OnAim(Info(pA));
	for (int HitRatio : {100, 0})
	{
		m_spAI->m_iHitRatio = int8(HitRatio);
		m_spAI->m_iAimSetting = 0;
		int nMisses = 0;
		MRTC_SRand(1);
		for (int i = 0; i < 20; i++)
		{
			pRanged->ForgetTargetPoint();
			CMat4Dfp32 Mat = m_pMe->m_LinkedPos;
			pRanged->GetFireMatrix(&Mat);
			if (Straightness(Mat, m_spAI->GetAimPosition(), pRanged->m_TargetPoint) < 0.9999f)
				nMisses++;
			EXPECT_EQ(Mat.GetRow(3), CAI_Core::GetAimPoint(m_pMe));
		}
		EXPECT_EQ(nMisses, HitRatio ? 0 : 20) << HitRatio;
	}
	// The aim setting counts against the hit ratio.
	m_spAI->m_iHitRatio = 100;
	m_spAI->m_iAimSetting = 100;
	pRanged->ForgetTargetPoint();
	MRTC_SRand(3);
	CMat4Dfp32 Mat = m_pMe->m_LinkedPos;
	pRanged->GetFireMatrix(&Mat);
	EXPECT_LT(Straightness(Mat, m_spAI->GetAimPosition(), pRanged->m_TargetPoint), 0.9999f);
}

TEST_F(AIWeapons, ABowmanMostlyMissesAnAgentBusyWithAnother)
{
	CRPG_Object_Item* pBow = m_pMe->AddWeapon(3, "RANGED_BOW", 7);
	W().UpdateWeapons();
	auto* pWBow = dynamic_cast<CAI_Weapon_Bow*>(WrapperOf(pBow));
	ASSERT_TRUE(pWBow);
	CTestArmedChar* pA = Enemy(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	pA->m_nOpponents = 1;
	pWBow->OnAim(Info(pA));
	m_spAI->m_iHitRatio = 100;

	auto Misses = [&] {
		int n = 0;
		MRTC_SRand(1);
		for (int i = 0; i < 40; i++)
		{
			pWBow->ForgetTargetPoint();
			CMat4Dfp32 Mat = m_pMe->m_LinkedPos;
			pWBow->GetFireMatrix(&Mat);
			if (Straightness(Mat, m_spAI->GetAimPosition(), pWBow->m_TargetPoint) < 0.9999f)
				n++;
		}
		return n;
	};
	// Capped at 10 for the shot: nine in ten miss; the ratio is restored after it.
	EXPECT_GE(Misses(), 30);
	EXPECT_EQ(m_spAI->m_iHitRatio, 100);
	// The bow aims 16 above the chest.
	EXPECT_FLOAT_EQ(pWBow->m_TargetPoint.z, 38.4f + 16.0f);
	// An agent fighting this AI is shot at fully.
	pA->m_Target = m_pMe->m_iObject;
	EXPECT_EQ(Misses(), 0);
	// So is one busy with another when the AI is a player's ally.
	pA->m_Target = 0;
	KB().m_EvaluatedBits |= CAI_KnowledgeBase::CACHED_ISPLAYERALLY;
	KB().m_CachedValues |= CAI_KnowledgeBase::CACHED_ISPLAYERALLY;
	EXPECT_EQ(Misses(), 0);
}

TEST_F(AIWeapons, WrappersGoWithTheirItems)
{
	// Each row takes an item away from the character as the game does; the wrapper of
	// the item goes at the next update, and the item is released with it.
	const struct
	{
		const char* m_pCase;
		int m_iInventory;
		const char* m_pAIType;
		bool m_bReplace;
	} lCases[] = {{"replaced weapon", 0, "MELEE", true}, {"dropped bow", 3, "RANGED_BOW", false},
		{"destroyed shield", 1, "SHIELD", false}, {"used-up potion", 1, "POTION_HEALING", false}};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pCase);
		bool bGone = false;
		{
			TPtr<CCountedWeapon> spItem = new CCountedWeapon;
			spItem->m_pbGone = &bGone;
			spItem->m_AIType = c.m_pAIType;
			spItem->m_Identifier = 40;
			m_pMe->m_lspInventories[c.m_iInventory]->AddItem(nullptr, spItem);
			m_pMe->m_lpHeld[0] = spItem;
		}
		const bool bWeapon = c.m_iInventory != 1;
		if (bWeapon)
		{
			W().SelectWieldedWeapon();
			ASSERT_EQ(W().GetNumWeapons(), 1);
		}
		else
		{
			I().SelectFirstValidItem();
			ASSERT_EQ(I().GetNumItems(), 1);
		}
		CRPG_Object_Inventory* pInv = m_pMe->m_lspInventories[c.m_iInventory];
		CRPG_Object_Item* pReplacement = nullptr;
		if (c.m_bReplace)
		{
			TPtr<CRPG_Object_Weapon> spNew = new CRPG_Object_Weapon;
			spNew->m_AIType = "MELEE";
			spNew->m_Identifier = 40;
			pReplacement = spNew;
			pInv->ReplaceOrAddByIdentifier(nullptr, spNew);
		}
		else
			pInv->RemoveItem(nullptr, 0);
		m_pMe->m_lpHeld[0] = pReplacement;
		// Held by its wrapper only, the item is still there.
		EXPECT_FALSE(bGone);
		if (bWeapon)
		{
			EXPECT_NE(W().GetWeapon()->GetItem(), nullptr);
			W().SetNeedsUpdate();
			W().OnRefresh();
			EXPECT_EQ(W().GetNumWeapons(), c.m_bReplace ? 1 : 0);
			EXPECT_EQ(W().GetWeapon()->GetItem(), pReplacement);
		}
		else
		{
			I().SetNeedsUpdate();
			I().OnRefresh();
			EXPECT_EQ(I().GetNumItems(), 0);
			EXPECT_EQ(I().GetItem(), CAI_Item::GetDefault());
		}
		EXPECT_TRUE(bGone);
		// Every query of the handlers is safe afterwards.
		W().OnRefresh();
		I().OnRefresh();
		EXPECT_GE(W().GetBestWeaponItem(), -1);
		EXPECT_FALSE(I().SelectShield());
		m_pMe->m_lpHeld[0] = nullptr;
		pInv->RemoveItem(nullptr, 0);
		W().SetAI(m_spAI);
		I().SetAI(m_spAI);
	}
}

// On the navigation grid a melee step is worth something only where the ground can be
// walked: the AI stands just before a wall facing it, so the advance (one slow path
// radius, 32 units, ahead) would cross the wall while backing off is open ground.
TEST_F(AIWeapons, MeleeStepsMustBeWalkable)
{
	TPtr<CWorld_BlockNav_Impl> spNav = new CWorld_BlockNav_Impl;
	spNav->Create(S(), AIPathWorld::Grid(), 2);
	m_spAI->m_Pathfinder.m_pBlockNav = spNav;
	const CVec3Dfp32 Own = AIPathWorld::At(61, 70);
	m_pMe->Place(Own, 0.0f);
	m_pMe->m_LastPos = m_pMe->m_LinkedPos;
	CRPG_Object_Item* pSword = m_pMe->AddWeapon(0, "MELEE", 1);
	W().UpdateWeapons();
	CAI_Weapon* pMelee = WrapperOf(pSword);
	ASSERT_TRUE(pMelee);
	CTestArmedChar* pAgent = Enemy(Own + CVec3Dfp32(-100.0f, 0.0f, 0.0f), 0.0f);
	m_pMe->m_Target = pAgent->m_iObject;

	CAI_ActionEstimate Est;
	pMelee->GetEstimate(Est, Info(pAgent), 3, CAI_FightSituation(0, 0, 0, 120 * 120));
	EXPECT_FALSE(Est.IsValid()); // 55/10 off the grid, but the wall is in the way
	pMelee->GetEstimate(Est, Info(pAgent), 4, CAI_FightSituation(0, 0, 3, 120 * 120));
	EXPECT_EQ(Values(Est), std::make_pair(0, 30));
	// Standing off the grid, the character has no path position: no step is walkable.
	m_pMe->Place(CVec3Dfp32(-500.0f, -500.0f, 12.0f), 0.0f);
	pMelee->GetEstimate(Est, Info(pAgent), 4, CAI_FightSituation(0, 0, 3, 120 * 120));
	EXPECT_FALSE(Est.IsValid());
	m_spAI->m_Pathfinder.m_pBlockNav = nullptr;
}

// A melee use with an action word asks the melee device for it and holds the weapon
// and look devices; the use lasts while the character reports it (attribute 2) and the
// wrapper is wielded, and a wrapper given its core again starts over.
TEST_F(AIWeapons, MeleeUseLastsWhileWieldedAndFireMatrixIsAimed)
{
	CRPG_Object_Item* pSword = m_pMe->AddWeapon(0, "MELEE", 1);
	CRPG_Object_Item* pTargeted = m_pMe->AddWeapon(0, "MELEE_ACTIONTARGETED", 2);
	CRPG_Object_Item* pGun = m_pMe->AddWeapon(0, "RANGED", 3);
	W().UpdateWeapons();
	CAI_Weapon* pMelee = WrapperOf(pSword);
	CAI_Weapon* pAT = WrapperOf(pTargeted);
	CAI_Weapon* pRanged = WrapperOf(pGun);
	ASSERT_TRUE(pMelee && pAT && pRanged);
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(50.0f, 0.0f, 0.0f));

	RefreshDevices(m_spAI);
	pMelee->OnUse(Info(pAgent), 7);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 7);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Param, 0);
	EXPECT_FALSE(m_spAI->m_DeviceMelee.IsAvailable());
	EXPECT_FALSE(m_spAI->m_DeviceWeapon.IsAvailable());
	EXPECT_FALSE(m_spAI->m_DeviceLook.IsAvailable());
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_EQ(pMelee->GetUseCounter(), 0);
	// Without an action word the melee device stays free.
	RefreshDevices(m_spAI);
	pMelee->OnUse(Info(pAgent), 0);
	EXPECT_TRUE(m_spAI->m_DeviceMelee.IsAvailable());
	EXPECT_FALSE(m_spAI->m_DeviceWeapon.IsAvailable());

	// Wielded (a melee wrapper while melee is wanted), the use counts up while the
	// character reports the use.
	m_pMe->m_Attribute2 = 1;
	pMelee->OnRefresh();
	EXPECT_EQ(pMelee->GetUseCounter(), 1);
	// A ranged wrapper that is not held is not wielded: its use ends at once.
	pRanged->OnUse(Info(pAgent), 0);
	EXPECT_EQ(pRanged->GetUseCounter(), 0);
	pRanged->OnRefresh();
	EXPECT_EQ(pRanged->GetUseCounter(), -1);
	// Given its core again, a wrapper starts over.
	pMelee->SetAI(m_spAI);
	EXPECT_EQ(pMelee->GetUseCounter(), -1);
	EXPECT_TRUE(pMelee->IsValid());

	// The fire matrix: the character's orientation at its aim point; the locked
	// actions are asked to adjust it, once for a plain melee weapon and twice for an
	// action-targeted one.
	m_pMe->Place(CVec3Dfp32(10.0f, 20.0f, 0.0f), 0.25f);
	auto* pAction = new CTestAction(&m_spAI->m_Actions, CAI_Action::SCAN, 100, "t");
	spCAI_Action spKeep = pAction;
	m_spAI->m_Actions.m_LockedActions.Add(pAction);
	CTestAction::ms_lEvents.clear();
	CMat4Dfp32 Mat;
	Mat.Unit();
	pMelee->GetFireMatrix(&Mat);
	EXPECT_EQ(Mat.GetRow(3), CAI_Core::GetAimPoint(m_pMe));
	EXPECT_EQ(Mat.GetRow(0), m_pMe->m_LinkedPos.GetRow(0));
	EXPECT_EQ(CTestAction::ms_lEvents, (std::vector<std::string> {"t aim"}));
	CTestAction::ms_lEvents.clear();
	Mat.Unit();
	pAT->GetFireMatrix(&Mat);
	EXPECT_EQ(Mat.GetRow(3), CAI_Core::GetAimPoint(m_pMe));
	EXPECT_EQ(CTestAction::ms_lEvents, (std::vector<std::string> {"t aim", "t aim"}));
	CTestAction::ms_lEvents.clear();
	pMelee->GetFireMatrix(nullptr);
	pAT->GetFireMatrix(nullptr);
	EXPECT_TRUE(CTestAction::ms_lEvents.empty());
	m_spAI->m_Actions.m_LockedActions.ReleaseFrom(0);
}

// A melee wrapper without an item is not valid: its ranges are 0, its estimates empty
// and its use asks nothing of the devices.
TEST_F(AIWeapons, MeleeWithoutAnItemDoesNothing)
{
	TPtr<CAI_Weapon_Melee> spMelee = new CAI_Weapon_Melee(m_spAI, nullptr, 2);
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(50.0f, 0.0f, 0.0f));
	m_pMe->m_Target = pAgent->m_iObject;
	EXPECT_FALSE(spMelee->IsValid());
	EXPECT_EQ(spMelee->GetMaxRange(Info(pAgent)), 0.0f);
	EXPECT_EQ(spMelee->GetMinRange(Info(pAgent)), 0.0f);
	for (int m : {0, 3, 7, 8, 10})
	{
		CAI_ActionEstimate Est;
		spMelee->GetEstimate(Est, Info(pAgent), m, CAI_FightSituation(0, 0, 0, 2500));
		EXPECT_FALSE(Est.IsValid()) << m;
	}
	RefreshDevices(m_spAI);
	spMelee->OnUse(Info(pAgent), 7);
	EXPECT_TRUE(m_spAI->m_DeviceMelee.IsAvailable());
	EXPECT_TRUE(m_spAI->m_DeviceWeapon.IsAvailable());
	EXPECT_EQ(spMelee->GetUseCounter(), -1);
}
