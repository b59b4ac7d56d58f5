// The RPG character: its state after creation, the template keys (health by
// difficulty, stamina overrides, flags, skills, items, the default weapon), the
// precache of its templates, health, damage and healing, the scaling of the damage
// it deals, and the per-tick processing with its stamina regeneration.
#include "RPGModelTestSupport.h"

#include "AGITestSupport.h"

#include <algorithm>

using namespace NRPGModelTest;

namespace
{
// An item that counts its per-tick processing.
class CTickItem : public CRPG_Object_Item
{
public:
	// Goes up by one per OnProcess call, so a test can tell an item that was run once from one
	// skipped or run twice.
	int m_nProcess = 0;
	bool OnProcess(CRPG_Object*, const CMat4Dfp32*, int) override
	{
		m_nProcess++;
		// The character's own OnProcess is still expected to return true while it holds this item,
		// so this false must not become the character's result.
		return false;
	}
};

// An anim-graph instance whose token 0 stands in a state with state constant 10 of
// the value given, over its own map data.
class CRegenGraph
{
public:
	NAGITest::CHandGraph m_G;
	NAGITest::CTestInterface m_Interface;
	spCMapData m_spMapData = new CMapData;
	TPtr<CWRes_AnimGraph> m_spGraphRc = new CWRes_AnimGraph;
	TPtr<CWRes_AGAnimList> m_spListRc = new CWRes_AGAnimList;
	// Declared after the graph, the interface and the map data, and therefore destroyed before
	// them. It keeps a raw pointer to m_Interface, which must outlive it.
	CWAGI m_AGI;

	// Builds the smallest graph that can be asked for constant 10: one action, one layer and one
	// state. The resources are placed in the map data first, then the instance gets their indices,
	// and Refresh comes last because it needs both.
	explicit CRegenGraph(int32 _Constant10)
	{
		m_G.Action(0);
		m_G.State(-1, -1, int16(m_G.Layer(0)), 1);
		CXRAG_State_Full& S = m_G.GetState(0);
		// The state finds its constants as a range: the index of the first one and a count.
		// Constant returns the index of the entry it just added, so a count of 1 covers that entry
		// and nothing else.
		S.m_iBaseConstant = int16(m_G.Constant(10, CXRAG_TypedValue(_Constant10)));
		S.m_nConstants = 1;
		m_spGraphRc->m_iClass = WRESOURCE_CLASS_ANIMGRAPH;
		m_spGraphRc->m_spAnimGraph = m_G.m_spGraph;
		m_spListRc->m_iClass = WRESOURCE_CLASS_AGANIMLIST;
		m_spListRc->m_spAnimList = new CXRAG_AnimList;
		// Slots 1 and 2 must match the indices handed to SetResourceIndex_AnimGraph and
		// SetResourceIndex_AnimList below; slot 0 is left empty.
		m_spMapData->m_lspResources.SetLen(3);
		m_spMapData->m_lspResources[1] = spCWResource(m_spGraphRc.Get());
		m_spMapData->m_lspResources[2] = spCWResource(m_spListRc.Get());
		m_Interface.RegisterCallbacks();
		m_AGI.m_pInterface = &m_Interface;
		m_AGI.SetResourceIndex_AnimGraph(1);
		m_AGI.SetResourceIndex_AnimList(2);
		CWAGI_Context C(nullptr, nullptr, CFixedTime(1.0f), 0.05f);
		// Must be set before Refresh, as the instance holds resource indices and these mean
		// something only together with this map data.
		C.m_pMapData = m_spMapData;
		m_AGI.Refresh(C);
	}
};

// Gives each test its own new character of the keyless template, so whatever a test finds in it
// comes from creation or from the test itself.
class RPGChar : public RPGModel
{
public:
	spCRPG_Object_Char m_spChar;
	void SetUp() override
	{
		RPGModel::SetUp();
		m_spChar = NewChar();
		// A fatal failure in SetUp keeps the test body from running, so the tests can use m_spChar
		// without checking it again.
		ASSERT_TRUE(m_spChar);
	}
	// Hands one key straight to OnEvalKey. The closing OnFinishEvalKeys is not called here; a test
	// that needs its effect calls it itself.
	bool Eval(const char* _pName, const char* _pValue) { return m_spChar->OnEvalKey(Key(_pName, _pValue)); }
};
} // namespace

TEST_F(RPGChar, AFreshCharacter)
{
	CRPG_Object_Char& C = *m_spChar;
	EXPECT_EQ(C.GetKind(), 1);
	EXPECT_EQ(C.Health().m_Value, 100.0f);
	EXPECT_EQ(C.Health().m_Max, 100.0f);
	EXPECT_EQ(C.Mana().m_Value, 0.0f);
	EXPECT_EQ(C.Mana().m_Max, 100.0f);
	EXPECT_EQ(C.Stamina().m_Value, 0.0f);
	EXPECT_EQ(C.Stamina().m_Max, 100.0f);
	EXPECT_EQ(C.GetHealthAttrib().m_Value, 100.0f);
	EXPECT_EQ(C.GetNumChildren(), 8);
	for (int i = 0; i < 8; i++)
		EXPECT_TRUE(C.GetInventory(i)) << i;
	EXPECT_EQ(C.GetInventory(8), nullptr);
	EXPECT_EQ(C.GetInventory(-1), nullptr);
	// The template has no keys, so this item is put there by creation. It is the one item of
	// inventory 7.
	ASSERT_TRUE(C.FindItem(0x7001));
	EXPECT_EQ(C.GetInventory(7)->GetNumItems(), 1);
	EXPECT_EQ(C.FindItem(0x7001)->GetNumItems(), 1);
	EXPECT_EQ(C.m_iActiveSkill, 255);
	EXPECT_EQ(C.GetNumSkills(), 23);
	// Slots 1 and 2 start learned at level 1, all later ones at 0.
	for (int i = 1; i < 23; i++)
		EXPECT_EQ(C.GetSkillLevel(i), (i <= 2) ? 1 : 0) << i;
	EXPECT_FALSE(C.IsPlayer());
	EXPECT_EQ(C.GetFlags(), 0u);
	EXPECT_EQ(C.m_iStatus, -1);
	EXPECT_EQ(C.m_StatusTime, -1.0f);
	EXPECT_EQ(C.m_Difficulty, 1);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(C.GetEquippedItem(i), nullptr) << i;
	for (int d = 0; d < 4; d++)
		EXPECT_EQ(C.m_lStaminaOverride[d], -1) << d;
	EXPECT_FALSE(C.m_bStaminaRegenPaused);
	ASSERT_TRUE(C.GetMainGameReg());
	EXPECT_EQ(C.GetMainGameReg()->GetValuei("GAME_DIFFICULTY"), 1);

	// The difficulty of the game registry, 1 without one.
	SetDifficulty(3);
	// The difficulty is taken over when a character is created, so each change of the registry is
	// checked on a new one.
	EXPECT_EQ(NewChar()->m_Difficulty, 3);
	SetDifficulty(-1);
	spCRPG_Object_Char spNoGame = NewChar();
	EXPECT_EQ(spNoGame->m_Difficulty, 1);
	EXPECT_EQ(spNoGame->GetMainGameReg(), nullptr);
}

TEST_F(RPGChar, WithoutSkillDefinitions)
{
	SetSkills("");
	spCRPG_Object_Char spChar;
	// The whole output is compared, so creation must report the missing key exactly once and print
	// nothing else.
	std::vector<std::string> Lines = ConsoleOf([&] { spChar = NewChar(); });
	ASSERT_TRUE(spChar);
	EXPECT_EQ(Lines, (std::vector<std::string> {"ERROR: Couldn't find \"SKILLS\" key"}));
	EXPECT_FALSE(spChar->m_spDivineReg);
	EXPECT_EQ(spChar->m_lAttacks.Len(), 0);
	// Without definitions the skills still exist and answer with built-in factors, and the
	// starting levels are unchanged.
	EXPECT_EQ(spChar->GetSkill(SKILL_ATTACK_MEDIUM)->GetFactor(), 1.0f);
	EXPECT_EQ(spChar->GetSkill(SKILL_HEALTH)->GetFactorAt(1), 100.0f);
	EXPECT_EQ(spChar->GetSkillLevel(SKILL_ATTACK_MEDIUM), 1);
}

TEST_F(RPGChar, HealthByDifficulty)
{
	struct SCase
	{
		int m_Difficulty;
		fp32 m_Plain, m_Player;
	};
	// The key's value is scaled in opposite directions: at difficulty 3 a value of 100 becomes 150
	// for a plain character but 70 for the player. Difficulties outside 0 to 3 leave it at 100.
	const SCase lCases[] = {{0, 70, 120}, {1, 100, 100}, {2, 130, 80}, {3, 150, 70}, {4, 100, 100}, {7, 100, 100}, {-2, 100, 100}};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(c.m_Difficulty);
		// Both fields are set before the key is evaluated, because the scaling happens inside
		// OnEvalKey and is not redone later.
		m_spChar->m_Difficulty = c.m_Difficulty;
		m_spChar->m_bPlayer = false;
		EXPECT_TRUE(Eval("HEALTH", "100"));
		EXPECT_FLOAT_EQ(m_spChar->Health().m_Value, c.m_Plain);
		EXPECT_FLOAT_EQ(m_spChar->Health().m_Max, c.m_Plain);
		m_spChar->m_bPlayer = true;
		EXPECT_TRUE(Eval("HEALTH", "100"));
		EXPECT_FLOAT_EQ(m_spChar->Health().m_Value, c.m_Player);
		EXPECT_FLOAT_EQ(m_spChar->Health().m_Max, c.m_Player);
	}
}

TEST_F(RPGChar, TemplateKeys)
{
	struct SCase
	{
		const char* m_pName;
		const char* m_pValue;
		int m_lOverride[4];
	};
	// The last character of the name picks the entry, 1 to 4 for index 0 to 3, and the value is
	// clamped to 0 to 127: "300" gives 127 and "-5" gives 0. Any other ending is accepted as a key
	// but changes nothing, and -1 stands for no override.
	const SCase lCases[] = {
		{"STAMINAOVERRIDE5", "10", {-1, -1, -1, -1}},
		{"STAMINAOVERRIDE0", "10", {-1, -1, -1, -1}},
		{"STAMINAOVERRIDE", "10", {-1, -1, -1, -1}},
		{"STAMINAOVERRIDE2", "300", {-1, 127, -1, -1}},
		{"STAMINAOVERRIDE4", "-5", {-1, -1, -1, 0}},
		{"STAMINAOVERRIDE1", "33", {33, -1, -1, -1}},
		{"STAMINAOVERRIDE13", "9", {-1, -1, 9, -1}}, // the last character counts
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		// An override stays once set, so every case needs a new character; Eval works on m_spChar,
		// hence the assignment.
		spCRPG_Object_Char spChar = NewChar();
		m_spChar = spChar;
		EXPECT_TRUE(Eval(c.m_pName, c.m_pValue));
		for (int d = 0; d < 4; d++)
			EXPECT_EQ(spChar->m_lStaminaOverride[d], c.m_lOverride[d]) << d;
	}

	// The overrides become the level-1 stamina costs of the special attacks once the
	// definitions are read.
	m_spChar = NewChar();
	EXPECT_TRUE(Eval("STAMINAOVERRIDE2", "300"));
	EXPECT_TRUE(Eval("STAMINAOVERRIDE1", "7"));
	// Evaluating the keys merely stores the overrides; this call carries them into the skills.
	m_spChar->OnFinishEvalKeys();
	EXPECT_EQ(m_spChar->GetSkill(SKILL_SPECIALATTACK2)->GetStaminaAt(1), 127.0f);
	EXPECT_EQ(m_spChar->GetSkill(SKILL_SPECIALATTACK1)->GetStaminaAt(1), 7.0f);
	// The override for this attack is still -1 and must not be copied as a cost.
	EXPECT_EQ(m_spChar->GetSkill(SKILL_SPECIALATTACK3)->GetStaminaAt(1), 0.0f);

	// Flags accumulate.
	EXPECT_TRUE(Eval("FLAGS", "Resist_Arrows"));
	// The flag names are matched without regard to case, as the mixed and the lower-case spelling
	// both work.
	EXPECT_EQ(m_spChar->GetFlags(), uint32(RPG_CHAR_FLAGS_RESIST_ARROWS));
	EXPECT_TRUE(Eval("FLAGS", "cheat_giveall"));
	EXPECT_EQ(m_spChar->GetFlags(), uint32(RPG_CHAR_FLAGS_RESIST_ARROWS | RPG_CHAR_FLAGS_CHEAT_GIVEALL));

	EXPECT_TRUE(Eval("specialattacks", "rogue"));
	EXPECT_EQ(m_spChar->m_SpecialAttacks, "rogue");

	// The default weapon is kept, and the key reaches the RPG object as well, which
	// does not take it.
	EXPECT_FALSE(Eval("WEAPON_DEFAULT", "sword"));
	EXPECT_EQ(m_spChar->m_DefaultWeapon, "sword");
	EXPECT_FALSE(Eval("SPEED", "3"));
}

TEST_F(RPGChar, SkillKeys)
{
	EXPECT_TRUE(Eval("SKILL_BOWPOWER", "3"));
	EXPECT_EQ(m_spChar->GetSkillLevel(SKILL_BOWPOWER), 3);
	// A level out of range still counts as a key taken, so the result is true. Here -1 leaves the
	// 3 set above, and below 40 ends at level 1.
	EXPECT_TRUE(Eval("SKILL_BOWPOWER", "-1"));
	EXPECT_EQ(m_spChar->GetSkillLevel(SKILL_BOWPOWER), 3);
	EXPECT_TRUE(Eval("SKILL_ATTACK_HEAVY", "40"));
	EXPECT_EQ(m_spChar->GetSkillLevel(SKILL_ATTACK_HEAVY), 1);
	EXPECT_TRUE(Eval("SKILL_NONE", "2")); // the empty slot
	// A name that is not in the table is reported and ignored.
	std::vector<std::string> Lines;
	Lines = ConsoleOf([&] { EXPECT_TRUE(Eval("SKILL_FLYING", "2")); });
	EXPECT_EQ(Lines, (std::vector<std::string> {"\xA7"
												"cf80WARNING: (CRPG_Object_Char::OnEvalKey) SKILL_FLYING: no skill of that name, key ignored"}));
}

TEST_F(RPGChar, ItemsFromTheTemplate)
{
	// NewChar makes the keyless template only, so this one is created directly. The cast gives
	// null if the template's class is not a character.
	spCRPG_Object spObj = CRPG_Object::CreateObject("Hero", S());
	spCRPG_Object_Char spHero = dynamic_cast<CRPG_Object_Char*>(spObj.Get());
	ASSERT_TRUE(spHero);
	// "ITEM_" keys by their name, "ITEM" keys by their value.
	EXPECT_TRUE(spHero->FindItemByName("ITEM_dagger"));
	EXPECT_TRUE(spHero->FindItem(3));
	EXPECT_TRUE(spHero->FindItem(0x1001));
	EXPECT_EQ(spHero->GetInventory(1)->GetNumItems(), 1);
}

TEST_F(RPGChar, PrecacheOfItsTemplates)
{
	UseCachedServer();
	SetTemplates(R"(
*Knight
{
	*RPGCLASS "Char"
	*WEAPON_DEFAULT "sword"
	*WEAPON_bow ""
	*ITEM_dagger ""
	*ITEM1 "buckler"
	*HEALTH 50
}
*WEAPON_bow
{
	*RPGCLASS "Weapon"
	*ITEMID 0x3002
}
*ITEM_dagger
{
	*RPGCLASS "Weapon"
	*ITEMID 3
}
*sword
{
	*RPGCLASS "Weapon"
	*ITEMID 1
}
*buckler
{
	*RPGCLASS "Shield"
	*ITEMID 0x1001
}
*use_generic
{
	*RPGCLASS "Item"
	*ITEMID 0x7001
}
*item_cheatsword
{
	*RPGCLASS "Weapon"
	*ITEMID 9
}
*unused
{
	*RPGCLASS "Weapon"
	*ITEMID 10
}
)");
	CRPG_Object::IncludeRPGTemplate("Knight", m_spMapData, S(), false);
	std::vector<std::string> lCached;
	for (const spCRegistry& spTemplate : Cached()->m_lspTemplates)
		lCached.push_back(spTemplate->GetThisName().UpperCase().Str()); // key names are kept in capitals
	// The first five are the template and those it refers to, by key name or by value. The last
	// two are named nowhere in it, yet must be cached with any character. The template nobody
	// refers to must stay out, which shows that the registry is not copied whole.
	for (const char* pName : {"Knight", "sword", "WEAPON_bow", "ITEM_dagger", "buckler", "use_generic", "item_cheatsword"})
		EXPECT_NE(std::find(lCached.begin(), lCached.end(), CStr(pName).UpperCase().Str()), lCached.end()) << pName;
	EXPECT_EQ(std::find(lCached.begin(), lCached.end(), "UNUSED"), lCached.end());
}

TEST_F(RPGChar, HealthDamageAndHealing)
{
	CRPG_Object_Char& C = *m_spChar;
	C.Health().m_Value = 30.0f;
	C.RestoreHealth();
	EXPECT_EQ(C.Health().m_Value, 100.0f);
	// 100 less 130 stops at 0, and further down 40 plus 400 stops at the maximum of 100.
	C.RemoveHealth(130);
	EXPECT_EQ(C.Health().m_Value, 0.0f);
	C.AddHealth(40);
	EXPECT_EQ(C.Health().m_Value, 40.0f);
	C.AddHealth(400);
	EXPECT_EQ(C.Health().m_Value, 100.0f);

	struct SCase
	{
		bool m_bResist;
		int m_Type;
		fp32 m_Expect;
	};
	// With the flag set, types containing 0x2000 take nothing off, also when another bit is set.
	// Types 0x1000 and 0 still take 25 from 100.
	const SCase lCases[] = {
		{false, 0x2000, 75}, {true, 0x2000, 100}, {true, 0x2001, 100}, {true, 0x1000, 75}, {true, 0, 75}, {false, 0, 75},
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_bResist << " " << c.m_Type);
		C.m_Flags = c.m_bResist ? RPG_CHAR_FLAGS_RESIST_ARROWS : 0;
		C.Health().m_Value = 100.0f;
		C.ReceiveDamage(25, c.m_Type, 0);
		EXPECT_EQ(C.Health().m_Value, c.m_Expect);
	}
	C.m_Flags = 0;
	C.ReceiveDamage(500, 0, 0);
	EXPECT_EQ(C.Health().m_Value, 0.0f);

	// Healing: kind bit 0 set or bit 2 clear gives health, otherwise mana.
	const std::pair<int, bool> lKinds[] = {{0, true}, {1, true}, {2, true}, {4, false}, {5, true}, {6, false}, {0x14, false}};
	// Bit 0 wins over bit 2: kind 5 has both and gives health, while 6 and 0x14 have bit 2 without
	// bit 0 and give mana. Both attributes start at 10, so the check also catches healing that
	// reaches the wrong one.
	for (const auto& k : lKinds)
	{
		SCOPED_TRACE(k.first);
		C.Health().m_Value = 10.0f;
		C.Mana().m_Value = 10.0f;
		C.ReceiveHealing(20, k.first, 0);
		EXPECT_EQ(C.Health().m_Value, k.second ? 30.0f : 10.0f);
		EXPECT_EQ(C.Mana().m_Value, k.second ? 10.0f : 30.0f);
	}
	C.ReceiveHealing(500, 4, 0);
	EXPECT_EQ(C.Mana().m_Value, 100.0f);

	// The attribute helpers.
	CRPG_Attrib A(3.0f, 10.0f);
	CRPG_Object_Char::AttribSubtract(A, 5.0f);
	EXPECT_EQ(A.m_Value, 0.0f);
	CRPG_Object_Char::AttribAdd(A, 12.5f);
	EXPECT_EQ(A.m_Value, 10.0f);
	EXPECT_EQ(CRPG_Object_Char::AttribFraction(A), 1.0f);
	// Written directly, since AttribSubtract and AttribAdd would already have kept the value in
	// range.
	A.m_Value = -4.0f;
	CRPG_Object_Char::AttribClamp(A);
	EXPECT_EQ(A.m_Value, 0.0f);
	A.m_Value = 14.0f;
	CRPG_Object_Char::AttribClamp(A);
	EXPECT_EQ(A.m_Value, 10.0f);
	// A maximum of 0 gives the fraction 0 instead of a division by zero.
	EXPECT_EQ(CRPG_Object_Char::AttribFraction(CRPG_Attrib(5.0f, 0.0f)), 0.0f);
}

TEST_F(RPGChar, DamageDealtIsScaledByMelee)
{
	CWObject_RPGTestChar* pTarget = NewCharacter();
	CRPG_SkillBase* pMelee = m_spChar->GetSkill(SKILL_MELEE);
	struct SCase
	{
		int m_Damage;
		fp32 m_Factor;
		int m_Expect;
	};
	// The product is rounded to the nearest whole number, halves upwards: 12.6 gives 13, 12.4
	// gives 12 and 4.5 gives 5. 60000 is capped at 32767, the largest signed 16-bit value.
	const SCase lCases[] = {{10, 1.0f, 10}, {10, 1.26f, 13}, {10, 1.24f, 12}, {3, 1.5f, 5}, {30000, 2.0f, 32767}};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_Damage << " x " << c.m_Factor);
		// The factor of the current level is the one applied, so that entry is overwritten.
		pMelee->m_lFactor[pMelee->GetLevel()] = c.m_Factor;
		// SendDamage scales the caller's message in place, so a message reused across the cases
		// would be scaled again each time.
		CWO_DamageMsg Damage(c.m_Damage, DAMAGETYPE_SLASH);
		pTarget->Forget();
		m_spChar->SendDamage(Damage, pTarget->m_iObject, 5);
		EXPECT_EQ(Damage.m_Damage, c.m_Expect);
		ASSERT_EQ(pTarget->m_lReceived.size(), 1u);
		EXPECT_EQ(pTarget->m_lReceived[0].m_Msg, OBJMSG_PHYSICS_DAMAGE);
		EXPECT_EQ(pTarget->m_lReceived[0].m_iSender, 5);
	}
}

TEST_F(RPGChar, ProcessingRunsTheItemsAndRegeneratesStamina)
{
	// This pointer keeps the item alive beside the inventory's hold on it, so its counter can be
	// read afterwards.
	TPtr<CTickItem> spItem = new CTickItem;
	m_spChar->GetInventory(4)->AddItem(nullptr, spItem.Get());
	CWObject_RPGTestChar* pObj = NewCharacter();
	EXPECT_TRUE(m_spChar->OnProcess(m_spChar, nullptr, pObj->m_iObject));
	EXPECT_EQ(spItem->m_nProcess, 1);
	// No special attack learned: nothing, whatever the difficulty.
	EXPECT_EQ(m_spChar->Stamina().m_Value, 0.0f);
	m_spChar->m_Difficulty = 3;
	m_spChar->OnProcess(m_spChar, nullptr, pObj->m_iObject);
	EXPECT_EQ(m_spChar->Stamina().m_Value, 0.0f);

	// The two values are chosen so that bit 32 alone explains the outcome: the first has it, the
	// second has all lower bits and 64 but not 32. Bit 4 is in both, so it cannot be what stops
	// the regeneration.
	CRegenGraph Blocking(32 | 4);
	CRegenGraph Free(64 | 31);
	struct SCase
	{
		int m_Difficulty;
		bool m_bPaused;
		CWAGI* m_pAGI;
		bool m_bObject;
		fp32 m_Expect;
	};
	// A call adds 0.5 unless regeneration is paused, which holds at any difficulty, or the
	// difficulty is 2 or more and the graph's value has bit 32.
	const SCase lCases[] = {
		{1, false, nullptr, true, 0.5f},
		{1, false, &Blocking.m_AGI, true, 0.5f}, // difficulty 1 and below do not look
		{0, false, &Blocking.m_AGI, true, 0.5f},
		{2, false, &Blocking.m_AGI, true, 0.0f},
		{3, false, &Blocking.m_AGI, true, 0.0f},
		{2, false, &Free.m_AGI, true, 0.5f},
		{2, false, nullptr, true, 0.5f},  // no instance reads as 0
		{2, false, &Blocking.m_AGI, false, 0.5f}, // no object, no instance
		{1, true, nullptr, true, 0.0f},
		{3, true, &Free.m_AGI, true, 0.0f},
	};
	// One learned special attack is enough to start the regeneration; without this line every case
	// would expect 0.
	m_spChar->GetSkill(SKILL_SPECIALATTACK3)->SetLevel(1);
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_Difficulty << " paused " << c.m_bPaused << " agi " << (c.m_pAGI != nullptr) << " object " << c.m_bObject);
		m_spChar->m_Difficulty = c.m_Difficulty;
		m_spChar->SetStaminaRegenPaused(c.m_bPaused);
		// Starting at 10 keeps the value clear of both limits, so clamping cannot hide a gain or a
		// loss.
		m_spChar->Stamina().m_Value = 10.0f;
		pObj->m_pAGI = c.m_pAGI;
		m_spChar->OnProcess(m_spChar, nullptr, c.m_bObject ? pObj->m_iObject : 0);
		EXPECT_EQ(m_spChar->Stamina().m_Value, 10.0f + c.m_Expect);
	}
	// An object that is not a character reads as one without an instance.
	CWObject* pPlain = NewObject();
	ASSERT_TRUE(pPlain);
	m_spChar->m_Difficulty = 2;
	m_spChar->SetStaminaRegenPaused(false);
	m_spChar->Stamina().m_Value = 10.0f;
	m_spChar->OnProcess(m_spChar, nullptr, pPlain->m_iObject);
	EXPECT_EQ(m_spChar->Stamina().m_Value, 10.5f);
	EXPECT_FALSE(m_spChar->PreProcess(m_spChar, nullptr, 0));
}
