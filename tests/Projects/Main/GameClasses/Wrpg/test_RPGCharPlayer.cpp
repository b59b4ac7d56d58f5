// The player's RPG character: its fight statistics, the registry nodes it keeps for
// the game's windows (written here as registry text by hand), restoring a saved game,
// the saved-state writers read back by a new player, and its item activation.
#include "RPGModelTestSupport.h"

#include "Wrpg/WRPGChar_Player.h"

#include "../WDamageMsg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NRPGModelTest;

namespace
{
// The player of the tests: the hero's off-hand item, the sword as default weapon.
const char* const g_pPlayerTemplates = R"(
*Squire
{
	*RPGCLASS "Char_Player"
	*ITEM1 "buckler"
	*WEAPON_DEFAULT "sword"
}
)";

// A node and its subtree as registry text, a tab per level.
void Dump(const CRegistry* _pReg, int _Depth, std::string& _Out)
{
	const std::string Tabs(size_t(_Depth), '\t');
	_Out += Tabs + "*" + _pReg->GetThisName().Str() + " \"" + _pReg->GetThisValue().Str() + "\"\n";
	if (_pReg->GetNumChildren() == 0)
		return;
	_Out += Tabs + "{\n";
	for (int i = 0; i < _pReg->GetNumChildren(); i++)
		Dump(_pReg->GetChild(i), _Depth + 1, _Out);
	_Out += Tabs + "}\n";
}

std::string Text(const CRegistry* _pReg)
{
	std::string s;
	if (_pReg)
		Dump(_pReg, 0, s);
	return s;
}

// The entry text of an item without recipes, split list or model.
std::string PlainEntry(const char* _pName, int _Id, int _Count, const char* _pTabs = "\t")
{
	const std::string t = _pTabs;
	return t + "*" + _pName + " \"\"\n" + t + "{\n" + t + "\t*ITEMID \"" + std::to_string(_Id) + "\"\n" + t +
		   "\t*MODEL \"0\"\n" + t + "\t*ROT \"0.0,0.0,0.0\"\n" + t + "\t*ROTAXES \"0\"\n" + t + "\t*COMBINE \"\"\n" + t +
		   "\t*SPLITABLE \"0\"\n" + t + "\t*NUMITEMS \"" + std::to_string(_Count) + "\"\n" + t + "}\n";
}

// The skill slots 3..22 by name, as the game names them.
const char* const g_lpSlotNames[20] = {"SKILL_COMBO1", "SKILL_COMBO2", "SKILL_COMBO3", "SKILL_COMBO4",
	"SKILL_COMBO5", "SKILL_COMBO6", "SKILL_SPECIALATTACK1", "SKILL_SPECIALATTACK2", "SKILL_SPECIALATTACK3",
	"SKILL_SPECIALATTACK4", "SKILL_DIVINEPOWER_HEALING", "SKILL_DIVINEPOWER_AURA", "SKILL_DIVINEPOWER_SHOCKWAVE",
	"SKILL_DIVINEPOWER_BOLTS", "SKILL_PRAY_AID", "SKILL_HEALTH", "SKILL_ARMOR", "SKILL_BOWPOWER", "SKILL_RELOAD",
	"SKILL_MELEE"};

class RPGCharPlayer : public RPGModel
{
public:
	void SetUp() override
	{
		RPGModel::SetUp();
		CRegistry* pTemplates = S()->Registry_GetServer()->FindChild("RPGTEMPLATES");
		ASSERT_TRUE(pTemplates);
		spCRegistry spMore = NGameClassesTest::ParseRegistry(g_pPlayerTemplates);
		for (int i = 0; i < spMore->GetNumChildren(); i++)
			pTemplates->AddKey(spMore->GetChild(i));
		S()->m_spGameStateReg = new CRegistry_Dynamic;
	}
	spCRPG_Object_Char_Player NewPlayer(int _iContext = 0)
	{
		spCRPG_Object spObj = CRPG_Object::CreateObject("Squire", S(), reinterpret_cast<void*>(mint(_iContext)));
		return dynamic_cast<CRPG_Object_Char_Player*>(spObj.Get());
	}
	CRegistry* GameState(const char* _pChild) { return S()->m_spGameStateReg->FindChild(_pChild); }
	// "MAIN_GAME" of the game registry, made afresh with its difficulty.
	CRegistry* MainGame()
	{
		SetDifficulty(1);
		return m_spReg->FindChild("MAIN_GAME");
	}
};
} // namespace

TEST_F(RPGCharPlayer, FightStatistics)
{
	spCRPG_Object_Char_Player spPlayer = NewPlayer();
	ASSERT_TRUE(spPlayer);
	EXPECT_TRUE(spPlayer->IsPlayer());
	// Hits given count except at locations 17, 18 and 19.
	const std::pair<int, int> lLocations[] = {{0, 1}, {16, 2}, {17, 2}, {18, 2}, {19, 2}, {20, 3}, {255, 4}};
	for (const auto& l : lLocations)
	{
		CWO_DamageMsg Damage;
		Damage.m_Damage = 5;
		Damage.m_HitLocation = uint8(l.first);
		spPlayer->SendDamage(Damage, 0, 0);
		EXPECT_EQ(spPlayer->m_Stats.Get(CRPG_Object_Char_Player::STAT_HITSGIVEN), l.second) << l.first;
	}
	// Hits taken count even when the damage is then ignored.
	spPlayer->m_Flags |= RPG_CHAR_FLAGS_RESIST_ARROWS;
	spPlayer->ReceiveDamage(30, DAMAGETYPE_SNIPER, 0);
	EXPECT_EQ(spPlayer->Health().m_Value, 100.0f);
	spPlayer->ReceiveDamage(30, 0, 0);
	EXPECT_EQ(spPlayer->Health().m_Value, 70.0f);
	EXPECT_EQ(spPlayer->m_Stats.Get(CRPG_Object_Char_Player::STAT_HITSTAKEN), 2);
	spPlayer->OnBlock(0);
	spPlayer->OnBlock(1);
	EXPECT_EQ(spPlayer->m_Stats.Get(CRPG_Object_Char_Player::STAT_BLOCKS), 2);
	EXPECT_EQ(spPlayer->m_Stats.Get(CRPG_Object_Char_Player::STAT_ATTACKS), 0);

	// Written, then read back by another player; "NUM_ATCK" keeps what was read.
	spCRegistry spStats = new CRegistry_Dynamic;
	spStats->SetThisKey("STATS", "");
	spPlayer->m_Stats.Set(CRPG_Object_Char_Player::STAT_ATTACKS, 9);
	spPlayer->WriteStats(spStats);
	EXPECT_EQ(Text(spStats), "*STATS \"\"\n{\n\t*NUM_ATCK \"9\"\n\t*NUM_BLCK \"2\"\n\t*NUM_HITTAKE \"2\"\n"
							 "\t*NUM_HITGIVE \"4\"\n}\n");
	spCRPG_Object_Char_Player spOther = NewPlayer();
	spOther->ReadStats(spStats);
	for (int i = 0; i < CRPG_Object_Char_Player::NUM_STATS; i++)
		EXPECT_EQ(spOther->m_Stats.Get(i), spPlayer->m_Stats.Get(i)) << i;
	// Missing keys read as 0.
	spCRegistry spEmpty = new CRegistry_Dynamic;
	spOther->ReadStats(spEmpty);
	EXPECT_EQ(spOther->m_Stats.Get(CRPG_Object_Char_Player::STAT_HITSGIVEN), 0);
}

TEST_F(RPGCharPlayer, CreationWritesTheInventoryAndTheSkillList)
{
	// What an earlier player left is gone.
	S()->m_spGameStateReg->CreateDir("INVENTORY")->AddKey("stale", "1");
	spCRPG_Object_Char_Player spPlayer = NewPlayer();
	ASSERT_TRUE(spPlayer);
	// The template's buckler, then the default weapon, as inventory 0 stayed empty;
	// "use_generic" has no entry.
	EXPECT_EQ(Text(GameState("INVENTORY")),
		"*INVENTORY \"QuorvelInventory\"\n"
		"{\n"
		"\t*HEALTH \"100\"\n"
		"\t*EQ_W \"0\"\n"
		"\t*EQ_I \"0\"\n"
		"\t*COMBINED \"0\"\n"
		"\t*SPLITFOCUS \"0\"\n"
		"\t*REMOVED \"0\"\n" +
			PlainEntry("buckler", 0x1001, 1) + PlainEntry("sword", 1, 1) + "}\n");
	ASSERT_TRUE(spPlayer->FindItem(1));
	EXPECT_EQ(spPlayer->GetSkillLevel(SKILL_MELEE), 2);

	// The skill list: "SP", then every slot 3..22 with its level (the melee skill at
	// 2 from creation).
	std::string Skills = "*SKILLS \"\"\n{\n\t*SP \"0\"\n";
	for (int i = 0; i < 20; i++)
		Skills += std::string("\t*") + g_lpSlotNames[i] + " \"\"\n\t{\n\t\t*ID \"" + std::to_string(i + 3) +
				  "\"\n\t\t*CURLVL \"" + ((i + 3 == 22) ? "2" : "0") + "\"\n\t\t*PRICE \"0\"\n\t}\n";
	Skills += "}\n";
	EXPECT_EQ(Text(GameState("SKILLS")), Skills);
	// One node of each, however often a player is made.
	NewPlayer();
	int nInventory = 0, nSkills = 0;
	for (int i = 0; i < S()->m_spGameStateReg->GetNumChildren(); i++)
	{
		nInventory += S()->m_spGameStateReg->GetChild(i)->GetThisName() == "INVENTORY";
		nSkills += S()->m_spGameStateReg->GetChild(i)->GetThisName() == "SKILLS";
	}
	EXPECT_EQ(nInventory, 1);
	EXPECT_EQ(nSkills, 1);
}

TEST_F(RPGCharPlayer, WithoutGameStateRegistry)
{
	S()->m_spGameStateReg = nullptr;
	spCRPG_Object_Char_Player spPlayer;
	const std::vector<std::string> lLines = ConsoleOf([&] { spPlayer = NewPlayer(); });
	ASSERT_TRUE(spPlayer);
	EXPECT_NE(std::find(lLines.begin(), lLines.end(), "ERROR: No Client reg (WCLIENT_REG_GAMESTATE)"), lLines.end());
	// Its items are still its own, and later writes are skipped.
	EXPECT_TRUE(spPlayer->FindItem(0x1001));
	EXPECT_TRUE(spPlayer->FindItem(1));
	spPlayer->WriteGameStatus();
	EXPECT_EQ(spPlayer->m_StatusTime, -1.0f);
}

TEST_F(RPGCharPlayer, RestoringTheSavedGame)
{
	CRegistry* pMain = MainGame();
	CRegistry* pItems = pMain->CreateDir("ITEMS");
	pItems->AddKey("sword", "1");
	pItems->AddKey("axe", "0");     // 0 and below are one item
	pItems->AddKey("bow", "-3");
	pItems->AddKey("arrows", "25"); // stackable: the count
	pItems->AddKey("WEAPONTYPE_EQUIPPED", "2");
	CRegistry* pSkills = pMain->CreateDir("SKILLS");
	pSkills->AddKey("SKILL_BOWPOWER", "2");
	pSkills->AddKey("SKILL_ARMOR", "3");  // never restored
	pSkills->AddKey("SKILL_RELOAD", "99"); // the last level
	pSkills->AddKey("SKILL_COMBO1", "-1"); // left as it is
	pSkills->AddKey("SKILL_NOSUCH", "4");  // ends the loop
	pSkills->AddKey("SKILL_COMBO2", "3");
	CRegistry* pChar = pMain->CreateDir("CHAR");
	pChar->AddKey("Health", "500");
	pChar->AddKey("Mana", "-20");

	spCRPG_Object_Char_Player spPlayer;
	const std::vector<std::string> lLines = ConsoleOf([&] { spPlayer = NewPlayer(); });
	ASSERT_TRUE(spPlayer);
	const auto Has = [&](const char* _pLine) { return std::find(lLines.begin(), lLines.end(), _pLine) != lLines.end(); };
	// "WEAPONTYPE_EQUIPPED" is also offered as an item: none results.
	EXPECT_TRUE(Has("\xA7"
					"cf80WARNING: (CRPG_Object::CreateObject) Could not create item: WEAPONTYPE_EQUIPPED"));
	EXPECT_TRUE(Has("Error: CRPG_Object_Char_Player::OnCreate()"));

	ASSERT_TRUE(spPlayer->FindItem(2));
	EXPECT_EQ(spPlayer->FindItem(2)->GetNumItems(), 1);
	ASSERT_TRUE(spPlayer->FindItem(0x3001));
	EXPECT_EQ(spPlayer->FindItem(0x3001)->GetNumItems(), 1);
	ASSERT_TRUE(spPlayer->FindItem(0x2001));
	EXPECT_EQ(spPlayer->FindItem(0x2001)->GetNumItems(), 25);
	// The axe (type 2) is the selection of inventory 0; no default weapon was needed.
	ASSERT_TRUE(spPlayer->GetInventory(0)->GetSelectedItem());
	EXPECT_EQ(spPlayer->GetInventory(0)->GetSelectedItem()->GetIdentifier(), 2);
	EXPECT_EQ(spPlayer->GetInventory(0)->GetNumItems(), 2);

	const std::pair<int, int> lLevels[] = {{SKILL_BOWPOWER, 2}, {SKILL_ARMOR, 0}, {SKILL_RELOAD, 5},
		{SKILL_COMBO1, 0}, {SKILL_COMBO2, 0}, {SKILL_MELEE, 2}};
	for (const auto& l : lLevels)
		EXPECT_EQ(spPlayer->GetSkillLevel(l.first), l.second) << l.first;
	EXPECT_EQ(spPlayer->Health().m_Value, 100.0f);
	EXPECT_EQ(spPlayer->Mana().m_Value, 0.0f);
}

TEST_F(RPGCharPlayer, SavedHealthAndManaAreClamped)
{
	const struct
	{
		const char *m_pHealth, *m_pMana;
		fp32 m_Health, m_Mana;
	} lCases[] = {{"500", "500", 100, 100}, {"-20", "-1", 0, 0}, {"40", "35", 40, 35}, {nullptr, "12", 100, 12}};
	for (const auto& c : lCases)
	{
		CRegistry* pChar = MainGame()->CreateDir("CHAR");
		if (c.m_pHealth)
			pChar->AddKey("Health", c.m_pHealth);
		pChar->AddKey("Mana", c.m_pMana);
		spCRPG_Object_Char_Player spPlayer = NewPlayer();
		EXPECT_EQ(spPlayer->Health().m_Value, c.m_Health) << c.m_pMana;
		EXPECT_EQ(spPlayer->Mana().m_Value, c.m_Mana) << c.m_pMana;
	}
}

TEST_F(RPGCharPlayer, TheGameStatus)
{
	spCRPG_Object_Char_Player spPlayer = NewPlayer();
	spPlayer->SetSkillLevel(SKILL_BOWPOWER, 2);
	spPlayer->Health().m_Value = 64.75f;
	spPlayer->Mana().m_Value = 12.5f;
	spPlayer->m_StatusTime = 3.0f;
	spPlayer->WriteGameStatus();
	EXPECT_EQ(spPlayer->m_StatusTime, -1.0f);
	// The armour skill at level 0 is the lowest rank.
	EXPECT_EQ(Text(GameState("GAMESTATUS")),
		"*GAMESTATUS \"\"\n{\n\t*SKILL_ARMOR \"Rank I\"\n\t*SKILL_BOWPOWER \"2\"\n\t*SKILL_MELEE \"2\"\n"
		"\t*Health \"64\"\n\t*Mana \"12\"\n}\n");
	// Every rank by level; from level 7 on the plain level.
	const char* const lpRanks[] = {"Rank I", "Rank II", "Rank III", "Rank IV", "Rank V", "Rank VI", "Rank VII", "7", "9"};
	for (int Level = 0; Level < 9; Level++)
	{
		spPlayer->GetSkill(SKILL_ARMOR)->m_Level = int8(Level == 8 ? 9 : Level);
		spPlayer->WriteGameStatus();
		const CRegistry* pStatus = GameState("GAMESTATUS");
		ASSERT_TRUE(pStatus);
		EXPECT_EQ(pStatus->GetChild(0)->GetThisName(), CStr("SKILL_ARMOR"));
		EXPECT_EQ(pStatus->GetChild(0)->GetThisValue(), CStr(lpRanks[Level])) << Level;
	}
	// Stored over the old node, never beside it.
	int nStatus = 0;
	for (int i = 0; i < S()->m_spGameStateReg->GetNumChildren(); i++)
		nStatus += S()->m_spGameStateReg->GetChild(i)->GetThisName() == "GAMESTATUS";
	EXPECT_EQ(nStatus, 1);
	// A plain character has no game status.
	S()->m_spGameStateReg->DeleteKey("GAMESTATUS");
	spCRPG_Object_Char spPlain = NewChar();
	spPlain->WriteGameStatus();
	EXPECT_EQ(GameState("GAMESTATUS"), nullptr);
}

TEST_F(RPGCharPlayer, TheSavedStateIsReadBackByTheNextPlayer)
{
	spCRPG_Object_Char_Player spPlayer = NewPlayer();
	ASSERT_TRUE(spPlayer->AddItem("arrows", 17));
	ASSERT_TRUE(spPlayer->AddItem("axe"));
	spPlayer->Equip(0, spPlayer->FindItem(2), 0);
	spPlayer->SetSkillLevel(SKILL_BOWPOWER, 3);
	spPlayer->SetSkillLevel(SKILL_COMBO4, 1);
	spPlayer->Health().m_Value = 55.5f;
	spPlayer->Mana().m_Value = 20.0f;

	spCRegistry spSaved = new CRegistry_Dynamic;
	spSaved->SetThisKey("MAIN_GAME", "");
	CRegistry* pItems = spSaved->CreateDir("ITEMS");
	CRegistry* pSkills = spSaved->CreateDir("SKILLS");
	CRegistry* pChar = spSaved->CreateDir("CHAR");
	spPlayer->WriteItems(pItems);
	spPlayer->WriteSkillLevels(pSkills);
	spPlayer->WriteHealthMana(pChar);
	// Inventories 0..7 in order, then the type in hand 0.
	EXPECT_EQ(Text(pItems), "*ITEMS \"\"\n{\n\t*sword \"1\"\n\t*axe \"1\"\n\t*buckler \"1\"\n\t*arrows \"17\"\n"
							"\t*use_generic \"1\"\n\t*WEAPONTYPE_EQUIPPED \"2\"\n}\n");
	std::string Skills = "*SKILLS \"\"\n{\n";
	const int lLevels[20] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2};
	for (int i = 0; i < 20; i++)
		Skills += std::string("\t*") + g_lpSlotNames[i] + " \"" + std::to_string(lLevels[i]) + "\"\n";
	EXPECT_EQ(Text(pSkills), Skills + "}\n");
	EXPECT_EQ(Text(pChar), "*CHAR \"\"\n{\n\t*Health \"55\"\n\t*Mana \"20\"\n}\n");

	// The next player restores it.
	m_spReg->DeleteKey("MAIN_GAME");
	m_spReg->AddKey(spSaved);
	spCRPG_Object_Char_Player spNext = NewPlayer();
	ASSERT_TRUE(spNext->FindItem(0x2001));
	EXPECT_EQ(spNext->FindItem(0x2001)->GetNumItems(), 17);
	EXPECT_TRUE(spNext->FindItem(2) && spNext->FindItem(1) && spNext->FindItem(0x1001));
	EXPECT_EQ(spNext->GetInventory(0)->GetSelectedItem()->GetIdentifier(), 2);
	EXPECT_EQ(spNext->GetSkillLevel(SKILL_BOWPOWER), 3);
	EXPECT_EQ(spNext->GetSkillLevel(SKILL_COMBO4), 1);
	EXPECT_EQ(spNext->Health().m_Value, 55.0f);
	EXPECT_EQ(spNext->Mana().m_Value, 20.0f);
	// ReadSkillLevels takes the same node.
	spCRPG_Object_Char_Player spThird = NewPlayer();
	spThird->SetSkillLevel(SKILL_RELOAD, 4);
	spThird->ReadSkillLevels(pSkills);
	EXPECT_EQ(spThird->GetSkillLevel(SKILL_BOWPOWER), 3);
	EXPECT_EQ(spThird->GetSkillLevel(SKILL_RELOAD), 0);
}

TEST_F(RPGCharPlayer, ActivatingAnItemWithoutActiveSkillMakesSkillZeroActive)
{
	spCRPG_Object_Char_Player spPlayer = NewPlayer();
	ASSERT_TRUE(spPlayer->AddItem("gem"));
	spPlayer->Mana().m_Value = 50.0f;
	ASSERT_EQ(spPlayer->m_iActiveSkill, int(CRPG_Object_Char::NO_ACTIVE_SKILL));
	EXPECT_TRUE(spPlayer->ActivateItem(0x1002, nullptr, 0));
	EXPECT_EQ(spPlayer->m_iActiveSkill, 0);
	EXPECT_EQ(spPlayer->Mana().m_Value, 50.0f);
	// An active skill stays.
	spPlayer->UseSkill(SKILL_ATTACK_HEAVY);
	const fp32 Mana = spPlayer->Mana().m_Value;
	spPlayer->ActivateItemInSlot(6, nullptr, 0);
	EXPECT_EQ(spPlayer->m_iActiveSkill, SKILL_ATTACK_HEAVY);
	EXPECT_EQ(spPlayer->Mana().m_Value, Mana);
	// Deactivating clears it.
	spPlayer->DeactivateItem(0x1002, nullptr, 0);
	EXPECT_EQ(spPlayer->m_iActiveSkill, int(CRPG_Object_Char::NO_ACTIVE_SKILL));
	spPlayer->UseSkill(0);
	spPlayer->DeactivateItemInSlot(6, nullptr, 0);
	EXPECT_EQ(spPlayer->m_iActiveSkill, int(CRPG_Object_Char::NO_ACTIVE_SKILL));
}

TEST_F(RPGCharPlayer, ItemsInAndOutKeepTheInventoryNodeInStep)
{
	spCRPG_Object_Char_Player spPlayer = NewPlayer();
	CRegistry* pInv = GameState("INVENTORY");
	ASSERT_TRUE(pInv);
	ASSERT_TRUE(spPlayer->AddItem("potion50"));
	ASSERT_TRUE(pInv->FindChild("potion50"));
	// The potion is used up: its entry goes with it.
	spPlayer->Health().m_Value = 40.0f;
	spPlayer->UseBestHealthPotion();
	EXPECT_EQ(spPlayer->Health().m_Value, 90.0f);
	EXPECT_EQ(pInv->FindChild("potion50"), nullptr);
	EXPECT_FALSE(spPlayer->FindItem(0x5002));
	// Stacking rewrites the count; removing deletes the entry.
	ASSERT_TRUE(spPlayer->AddItem("arrows", 5));
	ASSERT_TRUE(spPlayer->AddItem("arrows", 7));
	EXPECT_EQ(pInv->FindChild("arrows")->GetValuei("NUMITEMS"), 12);
	EXPECT_TRUE(spPlayer->RemoveItem(0, 0x1001));
	EXPECT_EQ(pInv->FindChild("buckler"), nullptr);
	// The status keys follow the hands and the health.
	spPlayer->Equip(0, spPlayer->FindItem(1), 0);
	spPlayer->UpdateInvRegStatus();
	EXPECT_EQ(pInv->GetValuei("EQ_W"), 1);
	EXPECT_EQ(pInv->GetValuei("EQ_I"), 0);
	EXPECT_EQ(pInv->GetValuei("HEALTH"), 90);
}
