// Skills: the table of 23 slot names, the skill classes with their levels, costs and
// factors and their key evaluation, the character's skill bookkeeping (use, costs,
// buying, regeneration gates), attack records and input combos.
#include "RPGModelTestSupport.h"

using namespace NRPGModelTest;

namespace
{
// Each test starts from a fresh character made by SetUp. The helpers reach straight into its skill
// slots and pools, so a test can set up any level or cost situation without going through buying
// or the regeneration gates.
class RPGSkills : public RPGModel
{
public:
	spCRPG_Object_Char m_spChar;
	// The base SetUp has to run before NewChar, which relies on the fixture it prepares. A failed
	// ASSERT_TRUE here is fatal, so googletest skips the test body and m_spChar is not
	// dereferenced while null.
	void SetUp() override
	{
		RPGModel::SetUp();
		m_spChar = NewChar();
		ASSERT_TRUE(m_spChar);
	}
	// Slot 0 gives nullptr, so callers that dereference the result directly must pass a filled
	// slot, 1 to 22.
	CRPG_SkillBase* Skill(int _i) { return m_spChar->GetSkill(_i); }
	// Writes the value directly. AddMana would leave it at 0 as long as no divine power is
	// learned.
	void SetMana(fp32 _v) { m_spChar->Mana().m_Value = _v; }
	void SetStamina(fp32 _v) { m_spChar->Stamina().m_Value = _v; }
	// A skill definition key: LEVEL children with their (name, value) keys.
	static spCRegistry Definition(const char* _pName, std::initializer_list<std::pair<const char*, std::vector<std::pair<const char*, const char*>>>> _lLevels)
	{
		// The children are added in list order, and that order matters: when two of them name the
		// same level, the later one decides its costs.
		spCRegistry spKey = Key(_pName, "");
		for (const auto& Level : _lLevels)
		{
			spCRegistry spLevel = Key("LEVEL", Level.first);
			for (const auto& kv : Level.second)
				spLevel->AddKey(kv.first, kv.second);
			spKey->AddReg(spLevel);
		}
		return spKey;
	}
};
} // namespace

TEST(RPGSkillTable, NamesAndSlots)
{
	const char* const lNames[NUM_SKILLS] = {"SKILL_NONE", "SKILL_ATTACK_MEDIUM", "SKILL_ATTACK_HEAVY", "SKILL_COMBO1",
		"SKILL_COMBO2", "SKILL_COMBO3", "SKILL_COMBO4", "SKILL_COMBO5", "SKILL_COMBO6", "SKILL_SPECIALATTACK1",
		"SKILL_SPECIALATTACK2", "SKILL_SPECIALATTACK3", "SKILL_SPECIALATTACK4", "SKILL_DIVINEPOWER_HEALING",
		"SKILL_DIVINEPOWER_AURA", "SKILL_DIVINEPOWER_SHOCKWAVE", "SKILL_DIVINEPOWER_BOLTS", "SKILL_PRAY_AID",
		"SKILL_HEALTH", "SKILL_ARMOR", "SKILL_BOWPOWER", "SKILL_RELOAD", "SKILL_MELEE"};
	for (int i = 0; i < NUM_SKILLS; i++)
	{
		// Table and lookup are checked in both directions, so a name moved in only one of them
		// fails at its slot.
		EXPECT_STREQ(g_lpRPGSkillNames[i], lNames[i]) << i;
		EXPECT_EQ(RPG_GetSkillSlot(lNames[i]), i) << i;
	}
	// The table holds one entry more than there are skills: a closing nullptr for loops that run
	// until the end marker.
	EXPECT_EQ(g_lpRPGSkillNames[NUM_SKILLS], nullptr);

	// Case is ignored, text after a space is dropped, and a plain number counts as a slot if it
	// lies in 0 to 22. The name must match whole: neither the prefix "SKILL" nor the longer
	// "SKILL_MELEEX" is found.
	const std::pair<const char*, int> lLookups[] = {
		{"skill_melee", 22}, {"Skill_Bowpower", 20}, {"SKILL_MELEE 3", 22}, {"7", 7}, {"0", 0},
		{"SKILL_MELEEX", -1}, {"SKILL", -1}, {"", -1}, {"23", -1}, {"-3", -1},
	};
	for (const auto& l : lLookups)
		EXPECT_EQ(RPG_GetSkillSlot(l.first), l.second) << l.first;
}

TEST(RPGSkillClasses, LevelsOfEachClass)
{
	// The order must agree with lLevels below and with the indices used in the factor checks after
	// the loop.
	TPtr<CRPG_SkillBase> lspSkills[] = {new CRPG_Skill, new CRPG_Attack, new CRPG_DivineSkill, new CRPG_Skill_Health};
	const int lLevels[] = {6, 2, 4, 6};
	for (int k = 0; k < 4; k++)
	{
		SCOPED_TRACE(k);
		CRPG_SkillBase& S = *lspSkills[k];
		const int n = lLevels[k];
		EXPECT_EQ(S.GetNumLevels(), n);
		EXPECT_EQ(S.GetLevel(), 0);
		// SetLevel clamps instead of refusing: -1 becomes 0, and 99 becomes n - 1, which is 1 for
		// an attack and 5 for a plain skill.
		S.SetLevel(-1);
		EXPECT_EQ(S.GetLevel(), 0);
		S.SetLevel(99);
		EXPECT_EQ(S.GetLevel(), n - 1);
		EXPECT_TRUE(S.IsMaxLevel());
		S.IncreaseLevel();
		EXPECT_EQ(S.GetLevel(), n - 1);
		S.SetLevel(0);
		S.IncreaseLevel();
		EXPECT_EQ(S.GetLevel(), 1);
		// One step up from 0 reaches the last level only for the class with two levels, the
		// attack.
		EXPECT_EQ(S.IsMaxLevel(), n == 2);
		EXPECT_FALSE(S.IsValidLevel(-1));
		EXPECT_TRUE(S.IsValidLevel(n - 1));
		EXPECT_FALSE(S.IsValidLevel(n));

		// Every level's costs are kept, the last one included; outside, 0 and ignored.
		for (int l = -1; l <= n; l++)
			S.SetStaminaAt(l, 10 + l);
		// With n = 2 the loop above wrote 9, 10, 11 and 12 to levels -1 to 2. Reading back 10 and
		// 11 shows that the two outer writes did not spill into a neighbouring level.
		for (int l = 0; l < n; l++)
			EXPECT_EQ(S.GetStaminaAt(l), fp32(10 + l)) << l;
		EXPECT_EQ(S.GetStaminaAt(-1), 0.0f);
		EXPECT_EQ(S.GetStaminaAt(n), 0.0f);
		EXPECT_EQ(S.GetManaAt(n), 0.0f);
		// Before EvalKey there is no level registry to return, not even for the divine skill.
		EXPECT_EQ(S.GetLevelReg(0), nullptr);
	}
	// Factors: 1.0 for plain skills, 0 outside; an attack's damage factor at any level.
	EXPECT_EQ(lspSkills[0]->GetFactorAt(5), 1.0f);
	// Level 6 is one past the last of six levels. The attack below has only two levels and still
	// answers 1.0 at level 5, because its factor does not depend on the level.
	EXPECT_EQ(lspSkills[0]->GetFactorAt(6), 0.0f);
	EXPECT_EQ(lspSkills[1]->GetFactorAt(5), 1.0f);
	EXPECT_EQ(lspSkills[3]->GetFactorAt(5), 100.0f);

	CAttack A;
	EXPECT_EQ(A.m_Code, 0);
	EXPECT_EQ(A.m_Value, 0);
	EXPECT_EQ(A.m_Name.Len(), 0);
}

TEST_F(RPGSkills, DefinitionKeys)
{
	// An attack: DAMAGE, levels 0 and 1; level 2 is reported and ignored.
	CRPG_Attack Attack;
	// Level 2 is the first one outside an attack's range, so it causes the one expected error line
	// while levels 0 and 1 are still read.
	spCRegistry spDef = Definition("SKILL_COMBO1", {{"0", {{"MANA", "3"}, {"STAMINA", "4.5"}}}, {"1", {{"MANA", "6"}}}, {"2", {{"MANA", "9"}}}});
	spDef->AddKey("DAMAGE", "2.5");
	spDef->AddReg(Key("level", "1")); // any case: a level without MANA or STAMINA
	std::vector<std::string> Lines = ConsoleOf([&] { Attack.EvalKey(spDef); });
	EXPECT_EQ(Lines, (std::vector<std::string> {"ERROR: (Skills) Error in key SKILL_COMBO1"}));
	EXPECT_STREQ(Attack.GetName().Str(), "SKILL_COMBO1");
	EXPECT_EQ(Attack.GetManaAt(0), 3.0f);
	EXPECT_EQ(Attack.GetStaminaAt(0), 4.5f);
	EXPECT_EQ(Attack.GetManaAt(1), 0.0f); // the later "level" child set it again
	EXPECT_EQ(Attack.GetFactorAt(5), 2.5f);
	EXPECT_EQ(Attack.GetFactor(), 2.5f);

	// A key without a name is reported after its levels are read.
	CRPG_Skill Plain;
	// The level's cost is stored although the key is reported, so an error line does not mean that
	// the definition was dropped.
	Lines = ConsoleOf([&] { Plain.EvalKey(Definition("", {{"5", {{"MANA", "7"}}}})); });
	EXPECT_EQ(Lines, (std::vector<std::string> {"ERROR: (Skills) Error in key "}));
	EXPECT_EQ(Plain.GetManaAt(5), 7.0f);
	// A missing DAMAGE: 1.0.
	CRPG_Attack Attack2;
	// Preset to a value other than the default, so the 1.0 below can only come from EvalKey
	// resetting the factor.
	Attack2.m_DamageFactor = 4.0f;
	Attack2.EvalKey(Definition("SKILL_COMBO2", {}));
	EXPECT_EQ(Attack2.GetFactor(), 1.0f);

	// A divine power keeps a copy of each level's key; levels 4 and -1 are reported.
	CRPG_DivineSkill Divine;
	spDef = Definition("SKILL_DIVINEPOWER_AURA", {{"1", {{"MANA", "12"}, {"RANGE", "300"}}}, {"4", {}}, {"-1", {}}});
	Lines = ConsoleOf([&] { Divine.EvalKey(spDef); });
	EXPECT_EQ(Lines.size(), 4u); // two bad levels, each seen by the level registries and the costs
	ASSERT_TRUE(Divine.GetLevelReg(1));
	EXPECT_EQ(Divine.GetLevelReg(1)->GetValuei("RANGE"), 300);
	// The skill must hold its own registry, not the definition's child: GetChild(0) is the level 1
	// key it was read from.
	EXPECT_NE(Divine.GetLevelReg(1), spDef->GetChild(0));
	EXPECT_EQ(Divine.GetLevelReg(0), nullptr);
	EXPECT_EQ(Divine.GetLevelReg(4), nullptr);
	EXPECT_EQ(Divine.GetManaAt(1), 12.0f);

	// Health: the maxima of the levels named, 100 for the others.
	CRPG_Skill_Health Health;
	// Level 3 is named but has no SETMAX and level 0 is not named at all; both end up at 100.
	Health.EvalKey(Definition("SKILL_HEALTH", {{"1", {{"SETMAX", "130"}}}, {"3", {}}}));
	EXPECT_EQ(Health.GetFactorAt(1), 130.0f);
	EXPECT_EQ(Health.GetFactorAt(3), 100.0f);
	EXPECT_EQ(Health.GetFactorAt(0), 100.0f);
}

TEST_F(RPGSkills, TheCharacterEvaluatesTheServerDefinitions)
{
	EXPECT_EQ(m_spChar->GetNumSkills(), NUM_SKILLS);
	EXPECT_EQ(Skill(0), nullptr);
	for (int i = 1; i < NUM_SKILLS; i++)
	{
		SCOPED_TRACE(i);
		ASSERT_TRUE(Skill(i));
		// Slot 17, SKILL_PRAY_AID, is an attack although it lies behind the divine powers, so the
		// class cannot be chosen by one range alone.
		const bool bAttack = i <= 12 || i == 17;
		const bool bDivine = i >= 13 && i <= 16;
		EXPECT_EQ(dynamic_cast<CRPG_Attack*>(Skill(i)) != nullptr, bAttack);
		EXPECT_EQ(dynamic_cast<CRPG_DivineSkill*>(Skill(i)) != nullptr, bDivine);
		EXPECT_EQ(dynamic_cast<CRPG_Skill_Health*>(Skill(i)) != nullptr, i == SKILL_HEALTH);
		// The two basic attacks start at level 1, which is already their last level; everything
		// else starts unlearned.
		EXPECT_EQ(Skill(i)->GetLevel(), (i <= 2) ? 1 : 0);
	}
	EXPECT_EQ(Skill(SKILL_ATTACK_MEDIUM)->GetFactor(), 1.5f);
	EXPECT_EQ(Skill(SKILL_ATTACK_MEDIUM)->GetMana(), 5.0f);
	EXPECT_EQ(Skill(SKILL_ATTACK_MEDIUM)->GetStaminaAt(1), 2.0f);
	EXPECT_EQ(Skill(SKILL_ATTACK_HEAVY)->GetFactor(), 1.0f);
	EXPECT_EQ(Skill(SKILL_BOWPOWER)->GetManaAt(3), 60.0f);
	EXPECT_EQ(Skill(SKILL_HEALTH)->GetFactorAt(1), 120.0f);
	// The registry is found by the level asked for, not by the level owned: this power is still at
	// level 0. A level without a definition, a class that keeps no registries, the empty slot and
	// a slot out of range all give nullptr.
	ASSERT_TRUE(m_spChar->GetSkillLevelReg(SKILL_DIVINEPOWER_HEALING, 1));
	EXPECT_EQ(m_spChar->GetSkillLevelReg(SKILL_DIVINEPOWER_HEALING, 1)->GetValuei("HEAL"), 40);
	EXPECT_EQ(m_spChar->GetSkillLevelReg(SKILL_DIVINEPOWER_HEALING, 2), nullptr);
	EXPECT_EQ(m_spChar->GetSkillLevelReg(SKILL_ATTACK_MEDIUM, 1), nullptr);
	EXPECT_EQ(m_spChar->GetSkillLevelReg(0, 1), nullptr);
	EXPECT_EQ(m_spChar->GetSkillLevelReg(40, 1), nullptr);
	ASSERT_TRUE(m_spChar->m_spDivineReg);
	EXPECT_EQ(m_spChar->m_spDivineReg->GetValuei("AURA_RANGE"), 200);
	EXPECT_EQ(m_spChar->m_lAttacks.Len(), 0); // no special-attack set
}

TEST_F(RPGSkills, OwnershipUseAndCosts)
{
	// HasSkill asks only whether the slot is filled, while HasLearnedSkill needs a level above 0.
	// Bow power passes the first and fails the second.
	EXPECT_FALSE(m_spChar->HasSkill(0));
	EXPECT_TRUE(m_spChar->HasSkill(22));
	EXPECT_FALSE(m_spChar->HasSkill(23));
	EXPECT_FALSE(m_spChar->HasSkill(-1));
	EXPECT_TRUE(m_spChar->HasLearnedSkill(SKILL_ATTACK_MEDIUM));
	EXPECT_FALSE(m_spChar->HasLearnedSkill(SKILL_BOWPOWER));
	EXPECT_EQ(m_spChar->GetSkillLevel(SKILL_ATTACK_HEAVY), 1);
	EXPECT_EQ(m_spChar->GetSkillLevel(40), 0);
	EXPECT_EQ(m_spChar->GetSkillLevel("skill_attack_heavy"), 1);
	EXPECT_EQ(m_spChar->GetSkillLevel("SKILL_NONE"), 0);
	EXPECT_EQ(m_spChar->GetSkillLevel("nothing"), 0);

	// Bow power at level 3: costs (mana, stamina) 10/0, 20/5, 60/5 for levels 1..3.
	Skill(SKILL_BOWPOWER)->SetLevel(3);
	struct SCase
	{
		fp32 m_Mana, m_Stamina;
		int m_Usable;
		bool m_bCanUse;
	};
	// GetUsableSkillLevel finds the highest affordable level. With 30 mana and 10 stamina, level 3
	// fails on 60 mana and level 2 fits, but CanUseSkill is false because it looks at the current
	// level 3. Without stamina, level 2 fails on its 5 and level 1 remains. The last case shows
	// that having exactly the cost is enough.
	const SCase lCases[] = {
		{100, 10, 3, true}, {30, 10, 2, false}, {30, 0, 1, false}, {5, 10, 0, false}, {20, 5, 2, false},
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_Mana << " " << c.m_Stamina);
		SetMana(c.m_Mana);
		SetStamina(c.m_Stamina);
		EXPECT_EQ(m_spChar->GetUsableSkillLevel(SKILL_BOWPOWER), c.m_Usable);
		EXPECT_EQ(m_spChar->CanUseSkill(SKILL_BOWPOWER), c.m_bCanUse);
		EXPECT_EQ(m_spChar->CanUseSkillAtLevel(SKILL_BOWPOWER, 2), c.m_Usable >= 2);
	}
	EXPECT_FALSE(m_spChar->CanUseSkillAtLevel(SKILL_BOWPOWER, 4)); // above its level
	EXPECT_EQ(m_spChar->GetUsableSkillLevel(SKILL_RELOAD), 0);    // not learned

	// Paying: the integer parts of the costs of that level.
	SetMana(50.0f);
	SetStamina(8.0f);
	// Level 2 costs 20 mana and 5 stamina, leaving 30 and 3. The second payment then fails on
	// stamina alone.
	EXPECT_TRUE(m_spChar->PaySkillAtLevel(SKILL_BOWPOWER, 2));
	EXPECT_EQ(m_spChar->Mana().m_Value, 30.0f);
	EXPECT_EQ(m_spChar->Stamina().m_Value, 3.0f);
	EXPECT_FALSE(m_spChar->PaySkillAtLevel(SKILL_BOWPOWER, 2));
	EXPECT_FALSE(m_spChar->PaySkill(SKILL_BOWPOWER)); // level 3 costs 60
	// A refused payment takes nothing from either pool, even when one of them could have covered
	// its part.
	EXPECT_EQ(m_spChar->Mana().m_Value, 30.0f);
	Skill(SKILL_SPECIALATTACK2)->SetLevel(1);
	SetStamina(25.0f);
	EXPECT_TRUE(m_spChar->PaySkill(SKILL_SPECIALATTACK2));
	EXPECT_EQ(m_spChar->Stamina().m_Value, 5.0f);

	// UseSkill pays the mana of the current level and remembers the skill.
	SetMana(3.0f);
	// Unlike PaySkill, UseSkill does not refuse: the cost is 5, only 3 are there, and the mana
	// stops at 0.
	m_spChar->UseSkill(SKILL_ATTACK_MEDIUM);
	EXPECT_EQ(m_spChar->m_iActiveSkill, SKILL_ATTACK_MEDIUM);
	EXPECT_EQ(m_spChar->Mana().m_Value, 0.0f);
	m_spChar->UseSkill(0); // an empty slot: nothing paid
	EXPECT_EQ(m_spChar->m_iActiveSkill, 0);
	m_spChar->ClearActiveSkill();
	// 255 stands for no active skill. 0 cannot, since UseSkill(0) stores it as a slot.
	EXPECT_EQ(m_spChar->m_iActiveSkill, 255);
}

TEST_F(RPGSkills, CheatGivesEverythingForNothing)
{
	m_spChar->m_Flags |= RPG_CHAR_FLAGS_CHEAT_GIVEALL;
	SetMana(4.0f);
	SetStamina(6.0f);
	EXPECT_TRUE(m_spChar->HasSkill(0));
	EXPECT_TRUE(m_spChar->HasLearnedSkill(SKILL_RELOAD));
	EXPECT_TRUE(m_spChar->CanUseSkill(SKILL_BOWPOWER));
	EXPECT_TRUE(m_spChar->CanUseSkillAtLevel(SKILL_BOWPOWER, 5));
	// With the flag set, the reported level is the last one of the slot's class, so 5, 1 and 3
	// follow from six, two and four levels.
	EXPECT_EQ(m_spChar->GetSkillLevel(SKILL_RELOAD), 5);
	EXPECT_EQ(m_spChar->GetSkillLevel(SKILL_COMBO3), 1);
	EXPECT_EQ(m_spChar->GetSkillLevel(SKILL_DIVINEPOWER_BOLTS), 3);
	EXPECT_EQ(m_spChar->GetSkillLevel(0), 0); // an empty slot has no last level
	EXPECT_EQ(m_spChar->GetUsableSkillLevel(SKILL_BOWPOWER), 5);
	EXPECT_TRUE(m_spChar->PaySkill(SKILL_BOWPOWER));
	EXPECT_TRUE(m_spChar->PaySkillAtLevel(SKILL_SPECIALATTACK2, 1));
	// Both payments above reported success, yet neither pool has changed.
	EXPECT_EQ(m_spChar->Mana().m_Value, 4.0f);
	EXPECT_EQ(m_spChar->Stamina().m_Value, 6.0f);
}

TEST_F(RPGSkills, Buying)
{
	spCRPG_Object spObj = CRPG_Object::CreateObject("Hero", S());
	spCRPG_Object_Char spHero = dynamic_cast<CRPG_Object_Char*>(spObj.Get());
	ASSERT_TRUE(spHero);
	EXPECT_EQ(spHero->GetSkillLevel(SKILL_MELEE), 2);

	std::vector<std::string> Lines = ConsoleOf([&] { spHero->BuySkill(SKILL_MELEE); });
	// Console lines are compared letter for letter, so a change to the message wording has to be
	// made here as well.
	EXPECT_EQ(Lines, (std::vector<std::string> {"Bougth skill: SKILL_MELEE New level: 3"}));
	EXPECT_EQ(spHero->GetSkillLevel(SKILL_MELEE), 3);
	// An attack has two levels, so level 1 is the last one and there is nothing left to buy.
	Lines = ConsoleOf([&] { spHero->BuySkill(SKILL_ATTACK_MEDIUM); });
	EXPECT_EQ(Lines, (std::vector<std::string> {"Cannot buy more of this skill."}));
	EXPECT_EQ(spHero->GetSkillLevel(SKILL_ATTACK_MEDIUM), 1);
	// These are the two edges: the empty slot and the first number past the table.
	for (int i : {0, 23})
	{
		Lines = ConsoleOf([&] { spHero->BuySkill(i); });
		EXPECT_EQ(Lines, (std::vector<std::string> {"FATAL ERROR: CRPG_Object_Char::BuySkill(), bad skill!"})) << i;
	}
	Lines = ConsoleOf([&] { spHero->BuySkill("SKILL_FLYING"); });
	EXPECT_EQ(Lines, (std::vector<std::string> {"FATAL ERROR: CRPG_Object_Char::BuySkill(), bad skill!"}));
	Lines = ConsoleOf([&] { spHero->BuySkill("skill_reload"); });
	EXPECT_EQ(Lines, (std::vector<std::string> {"Bougth skill: SKILL_RELOAD New level: 1"}));

	// Health: the maximum of the new level (120 from the definitions, then 100 for a
	// level that gives none); the value stays.
	spHero->Health().m_Value = 60.0f;
	spHero->BuySkill(SKILL_HEALTH);
	EXPECT_EQ(spHero->Health().m_Max, 120.0f);
	EXPECT_EQ(spHero->Health().m_Value, 60.0f);
	// This purchase reaches level 2, which has no SETMAX, so the maximum goes down from 120 to
	// 100.
	spHero->BuySkill(SKILL_HEALTH);
	EXPECT_EQ(spHero->Health().m_Max, 100.0f);

	// Levels set by name or slot, 3..22 only; resetting clears 3..22.
	spHero->SetSkillLevel(SKILL_ATTACK_MEDIUM, 0);
	spHero->SetSkillLevel("SKILL_ATTACK_HEAVY", 0);
	spHero->SetSkillLevel("SKILL_COMBO2", 1);
	// Slot 20 may be set, but 9 is beyond its last level and is clamped to 5.
	spHero->SetSkillLevel(SKILL_BOWPOWER, 9);
	spHero->SetSkillLevel("SKILL_NOTHING", 1);
	EXPECT_EQ(spHero->GetSkillLevel(SKILL_ATTACK_MEDIUM), 1);
	EXPECT_EQ(spHero->GetSkillLevel(SKILL_ATTACK_HEAVY), 1);
	EXPECT_EQ(spHero->GetSkillLevel(SKILL_COMBO2), 1);
	EXPECT_EQ(spHero->GetSkillLevel(SKILL_BOWPOWER), 5);
	spHero->ResetSkills();
	for (int i = 1; i < NUM_SKILLS; i++)
		EXPECT_EQ(spHero->GetSkillLevel(i), (i <= 2) ? 1 : 0) << i;
}

TEST_F(RPGSkills, ManaAndStaminaNeedAPowerThatWasLearned)
{
	// Both the integer and the float overloads are gated, so each is tried before anything is
	// learned.
	m_spChar->AddStamina(10);
	m_spChar->AddStamina(10.0f);
	m_spChar->AddMana(10);
	m_spChar->AddMana(10.0f);
	EXPECT_EQ(m_spChar->Stamina().m_Value, 0.0f);
	EXPECT_EQ(m_spChar->Mana().m_Value, 0.0f);

	// Learning a special attack opens stamina only. Mana stays shut until a divine power gets a
	// level further down.
	Skill(SKILL_SPECIALATTACK4)->SetLevel(1);
	m_spChar->AddStamina(10);
	m_spChar->AddStamina(0.5f);
	EXPECT_EQ(m_spChar->Stamina().m_Value, 10.5f);
	// Gains are capped at the maximum, 10.5 + 500 giving 100, and the use of 300 below stops at 0
	// instead of going negative.
	m_spChar->AddStamina(500);
	EXPECT_EQ(m_spChar->Stamina().m_Value, 100.0f);
	EXPECT_EQ(m_spChar->Mana().m_Value, 0.0f);
	m_spChar->UseStamina(30);
	EXPECT_EQ(m_spChar->Stamina().m_Value, 70.0f);
	m_spChar->UseStamina(300);
	EXPECT_EQ(m_spChar->Stamina().m_Value, 0.0f);

	Skill(SKILL_DIVINEPOWER_SHOCKWAVE)->SetLevel(2);
	m_spChar->AddMana(25);
	m_spChar->AddMana(1.25f);
	EXPECT_EQ(m_spChar->Mana().m_Value, 26.25f);
	m_spChar->UseMana(100);
	EXPECT_EQ(m_spChar->Mana().m_Value, 0.0f);

	// Bow power and reload are still at level 0 here, and both factors are then a neutral 1.0.
	EXPECT_EQ(m_spChar->GetBowPowerFactor(), 1.0f);
	EXPECT_EQ(m_spChar->GetReloadFactor(), 1.0f);
}

TEST_F(RPGSkills, SpecialAttacksAndCombos)
{
	spCRPG_Object_Char spKnight = NewChar();
	// The key naming the set must come before OnFinishEvalKeys, after which the records are
	// expected. A character without the key, such as m_spChar, has an empty list.
	spKnight->OnEvalKey(Key("specialattacks", "Knight"));
	spKnight->OnFinishEvalKeys();
	// Every child of the set but COMBO gives one record, names left empty.
	ASSERT_EQ(spKnight->m_lAttacks.Len(), 2);
	EXPECT_EQ(spKnight->FindAttack("LUNGE"), -1);
	EXPECT_EQ(spKnight->FindAttack(""), 0);
	EXPECT_EQ(spKnight->GetAttackCode(1), 0);
	spKnight->m_lAttacks[1].m_Name = "Sweep";
	spKnight->m_lAttacks[1].m_Code = int16(-2);
	EXPECT_EQ(spKnight->FindAttack("SWEEP"), 1);
	// The code is stored signed but returned as its unsigned 16 bits, so -2 comes back as 0xFFFE,
	// or 65534.
	EXPECT_EQ(spKnight->GetAttackCode(1), 0xFFFE);

	// Combos: 255 for a combo that does not exist; otherwise the next step when its
	// input matches the low 16 bits.
	EXPECT_EQ(spKnight->AdvanceCombo(0, 255, 1), 255);
	CInputCombo Combo;
	Combo.m_lEntries.SetLen(3);
	Combo.m_lEntries[0].m_Input = 5;
	Combo.m_lEntries[1].m_Input = 6;
	// As 16 bits, -1 is 0xFFFF, so both 0xFFFF and 0x1FFFF match this entry: the bits above the
	// low 16 are ignored.
	Combo.m_lEntries[2].m_Input = -1;
	spKnight->m_lInputCombos.Add(Combo);
	struct SCase
	{
		int m_Position, m_Input, m_Expect;
	};
	// The position is the last step matched, and 255 means not started. From 255, input 5 matches
	// entry 0 and gives 0; from 0, input 6 gives 1. A wrong input drops back to 255. Position 2 is
	// the last of three entries, so there is no next step, and the larger positions must not read
	// past the list either.
	const SCase lCases[] = {
		{255, 5, 0}, {255, 6, 255}, {0, 6, 1}, {0, 5, 255}, {1, 0xFFFF, 2}, {1, 0x1FFFF, 2}, {2, 5, 255}, {126, 5, 255}, {127, 5, 255}, {200, 5, 255},
	};
	for (const SCase& c : lCases)
		EXPECT_EQ(spKnight->AdvanceCombo(0, uint8(c.m_Position), c.m_Input), c.m_Expect) << c.m_Position << " " << c.m_Input;
	// Only combo 0 was added, so index 1 is just past the end and gives 255, although 5 would
	// start combo 0.
	EXPECT_EQ(spKnight->AdvanceCombo(1, 255, 5), 255);
}
