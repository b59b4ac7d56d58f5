// The campaign's progress of a player character: an exit's skill and the rebuilt
// "MAIN_GAME" (next task, inventory, skill levels, statistics), read back by a new
// player character the way a new level creates it.
#include "CampaignSupport.h"

#include "WObj_RPG.h"
#include "Wrpg/WRPGChar_Player.h"

#include <gtest/gtest.h>

using namespace NCampaignTest;

namespace
{
const char* const g_pTemplates = R"(
*Inventory
{
	*RPGCLASS "Inventory"
}
*use_generic
{
	*RPGCLASS "Item"
	*ITEMID 0x7001
	*FLAGS "unselectable"
}
*sword
{
	*RPGCLASS "Weapon"
	*ITEMID 1
	*ITEMTYPE "sword"
}
*Squire
{
	*RPGCLASS "Char_Player"
	*WEAPON_DEFAULT "sword"
}
)";

const char* const g_pSkills = R"(
*SKILL_BOWPOWER
{
	*LEVEL 1
	{
		*MANA 10
	}
	*LEVEL 2
	{
		*MANA 20
	}
	*LEVEL 3
	{
		*MANA 60
	}
}
)";

spCRegistry Parse(const char* _pText, const char* _pName)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->XRG_Parse(const_cast<char*>(_pText), const_cast<char*>(_pText), int(strlen(_pText)), CStr());
	spReg->RenameThisKey(_pName);
	return spReg;
}

class CampaignPlayers : public Campaign
{
public:
	void SetUp() override
	{
		Campaign::SetUp();
		Server()->SetKey(Parse(g_pTemplates, "RPGTEMPLATES"));
		Server()->SetKey(Parse(g_pSkills, "SKILLS"));
	}
	// An entry of client 0 whose player carries an RPG world object with a new
	// player character; the character.
	CRPG_Object_Char_Player* AddPlayer()
	{
		CQuorvelChar* pChar = AddClientEntry();
		pChar->m_iPlayer = S()->Player_Create();
		const int iObj = S()->Object_Create_3("RPG", NServerTest::At(0, 0, 0));
		CWObject_RPG* pObj = dynamic_cast<CWObject_RPG*>(S()->Object_Get(iObj));
		if (!pObj)
			return nullptr;
		pObj->m_spRPGObject = CRPG_Object::CreateObject("Squire", S());
		S()->Player_SetObject(pChar->m_iPlayer, iObj);
		return dynamic_cast<CRPG_Object_Char_Player*>(m_pGame->GetCharRPG(pChar));
	}
};
} // namespace

TEST_F(CampaignPlayers, ExitStoresThePlayersProgressForTheNextLevel)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	ASSERT_EQ(m_pGame->InitNewGame(), 1);
	Tick();
	CRPG_Object_Char_Player* pPlayer = AddPlayer();
	ASSERT_TRUE(pPlayer);
	pPlayer->m_Stats.Set(CRPG_Object_Char_Player::STAT_BLOCKS, 4);
	ASSERT_EQ(pPlayer->GetSkillLevel("SKILL_BOWPOWER"), 0);

	// The exit: keep both, a skill, and the next level.
	CRegistry* pExit = Level("level01")->FindChild("EXIT");
	pExit->Clear();
	pExit->SetThisKey("EXIT", "");
	pExit->AddReg(Key("KEEPINVENTORY", "1"));
	pExit->AddReg(Key("KEEPSTATS", "1"));
	pExit->AddReg(Key("SKILL", "SKILL_BOWPOWER,2"));
	pExit->AddReg(Key("TASK", "LEVEL level02"));
	ASSERT_EQ(m_pGame->OnLevelExit(), 1);
	EXPECT_EQ(pPlayer->GetSkillLevel("SKILL_BOWPOWER"), 2);

	CRegistry* pMain = MainGame();
	ASSERT_TRUE(pMain);
	EXPECT_EQ(Text(pMain->GetValue("TASK\\TASK")), "LEVEL level02");
	EXPECT_EQ(pMain->GetValuei("ITEMS\\sword"), 1);
	EXPECT_EQ(pMain->GetValuei("SKILLS\\SKILL_BOWPOWER"), 2);
	EXPECT_EQ(pMain->GetValuei("CHAR\\NUM_BLCK"), 4);
	EXPECT_TRUE(pMain->Find("CHAR\\Health"));
	EXPECT_TRUE(pMain->FindChild("LEVEL_START"));
	EXPECT_EQ(pMain->GetValuei("GAME_DIFFICULTY"), 1);

	// A new player character made now restores what was kept.
	spCRPG_Object spNext = CRPG_Object::CreateObject("Squire", S());
	CRPG_Object_Char_Player* pNext = dynamic_cast<CRPG_Object_Char_Player*>(spNext.Get());
	ASSERT_TRUE(pNext);
	EXPECT_EQ(pNext->GetSkillLevel("SKILL_BOWPOWER"), 2);
	ASSERT_TRUE(pNext->GetInventory(0));
	EXPECT_EQ(pNext->GetInventory(0)->GetNumItems(), 1);

	// Without keep flags the next exit stores no items and no statistics; the skill
	// level given is at least 1.
	m_pGame->m_bExiting = false;
	m_pGame->m_Task.m_spNode = Level("level01");
	m_pGame->m_Task.m_Type = CWObject_QuorvelGame::TASK_LEVEL;
	pExit->DeleteKey("KEEPINVENTORY");
	pExit->DeleteKey("KEEPSTATS");
	pExit->FindChild("SKILL")->SetThisKey("SKILL", "SKILL_BOWPOWER,0");
	ASSERT_EQ(m_pGame->OnLevelExit(), 1);
	EXPECT_EQ(pPlayer->GetSkillLevel("SKILL_BOWPOWER"), 1);
	pMain = MainGame();
	ASSERT_TRUE(pMain->FindChild("ITEMS"));
	EXPECT_EQ(pMain->FindChild("ITEMS")->GetNumChildren(), 0);
	EXPECT_FALSE(pMain->FindChild("CHAR"));
	EXPECT_EQ(pMain->GetValuei("SKILLS\\SKILL_BOWPOWER"), 1);
}
