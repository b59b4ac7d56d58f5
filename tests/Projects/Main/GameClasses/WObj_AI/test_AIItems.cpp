// The AI's items: the type table, the current item and the stepping towards a wanted
// kind, the shield's memory of its last hit and its blocking estimate.
#include "AIWeaponSupport.h"

using namespace NAITest;

namespace
{
class AIItems : public AIArmedWorld
{
};
} // namespace

TEST_F(AIItems, TypeTable)
{
	const struct
	{
		const char* m_pName;
		int m_Type;
	} lCases[] = {{"SHIELD", 1}, {"shield_round", 1}, {"AMMO", 3}, {"AMMO_ARROWS", 3}, {"POTION", 5}, {"POTION_MANA", 5},
		{"POTION_HEALING", 6}, {"potion_healing", 6}, {"ARMOUR", 8}, {"ARMOR", 0}, {"GEM", 0}, {"", 0}};
	for (const auto& c : lCases)
		EXPECT_EQ(CAI_ItemHandler::GetItemType(c.m_pName), c.m_Type) << c.m_pName;
	EXPECT_EQ(CAI_ItemHandler::GetItemTypeOf(nullptr), 0);

	CRPG_Object_Item* pShield = m_pMe->AddItem("SHIELD", 1);
	CRPG_Object_Item* pPotion = m_pMe->AddItem("POTION", 2);
	I().SelectFirstValidItem();
	ASSERT_EQ(I().GetNumItems(), 2);
	EXPECT_TRUE(CAI_ItemHandler::AsShield(I().m_lspItems[0]));
	EXPECT_FALSE(CAI_ItemHandler::AsShield(I().m_lspItems[1]));
	EXPECT_EQ(I().m_lspItems[0]->GetItem(), pShield);
	EXPECT_EQ(I().m_lspItems[1]->GetItem(), pPotion);
	EXPECT_TRUE(I().m_lspItems[0]->IsShield());
	EXPECT_EQ(I().m_lspItems[1]->GetCount(), 1);
	EXPECT_EQ(I().GetItem(), I().m_lspItems[0].Get());
	EXPECT_FALSE(I().CreateItem(nullptr));
}

TEST_F(AIItems, SelectingAKindStepsThroughTheItems)
{
	m_pMe->AddItem("POTION", 1);
	m_pMe->AddItem("AMMO", 2);
	m_pMe->AddItem("SHIELD", 3);
	I().SelectFirstValidItem();
	ASSERT_EQ(I().GetItem()->GetType(), CAI_Item::TYPE_POTION);

	// The kind in hand: true at once, no request.
	RefreshDevices(m_spAI);
	EXPECT_TRUE(I().SelectItemType(CAI_Item::TYPE_POTION));
	EXPECT_TRUE(m_spAI->m_DeviceItem.IsAvailable());
	EXPECT_EQ(I().m_WantedType, 0);
	// A kind not carried: false.
	EXPECT_FALSE(I().SelectItemType(CAI_Item::TYPE_ARMOUR));
	EXPECT_TRUE(m_spAI->m_DeviceItem.IsAvailable());
	// Another kind: the next item is asked for, tick after tick, until it is in hand.
	EXPECT_TRUE(I().SelectItemType(CAI_Item::TYPE_SHIELD));
	EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode, 2);
	for (int iNext : {1, 2})
	{
		RefreshDevices(m_spAI);
		I().m_iCurrent = iNext; // the character changed its item
		I().OnRefresh();
		EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode, (iNext == 1) ? 2 : 0) << iNext;
	}
	EXPECT_EQ(I().m_WantedType, 0);
	EXPECT_TRUE(I().SelectShield());
}

TEST_F(AIItems, AWantedKindWhoseLastItemWasDroppedIsForgotten)
{
	m_pMe->AddItem("POTION", 1);
	m_pMe->AddItem("SHIELD", 2);
	I().SelectFirstValidItem();
	RefreshDevices(m_spAI);
	ASSERT_TRUE(I().SelectItemType(CAI_Item::TYPE_SHIELD));
	// The shield is dropped before it came to hand.
	m_pMe->m_lspInventories[1]->RemoveItem(nullptr, 1);
	RefreshDevices(m_spAI);
	m_spAI->m_iAITick = 7;
	I().OnRefresh();
	EXPECT_EQ(I().m_WantedType, 0);
	EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode, 0);
	EXPECT_EQ(I().GetNumItems(), 1);
	EXPECT_FALSE(I().SelectShield());
}

TEST_F(AIItems, TheShieldRemembersItsLastHit)
{
	m_pMe->AddItem("SHIELD", 1);
	I().SelectFirstValidItem();
	CAI_Item_Shield* pShield = CAI_ItemHandler::AsShield(I().GetItem());
	ASSERT_TRUE(pShield);
	EXPECT_FALSE(pShield->WasHitWithin(10));
	// The hit reaches the shield in hand through the character's message 0x6002.
	EXPECT_EQ(m_pMe->OnMessage(CWObject_Message(0x6002, 1)), 1);
	EXPECT_TRUE(pShield->WasHitWithin(0));
	for (int t = 1; t <= 101; t++)
	{
		I().OnRefresh();
		if (t == 10)
		{
			EXPECT_TRUE(pShield->WasHitWithin(10));
		}
		if (t == 11)
		{
			EXPECT_FALSE(pShield->WasHitWithin(10));
		}
		if (t == 100)
		{
			EXPECT_TRUE(pShield->WasHitWithin(100));
		}
	}
	// After 101 ticks the hit is forgotten entirely.
	EXPECT_EQ(pShield->m_TicksSinceHit, -1);
	EXPECT_EQ(pShield->m_HitFlag, 0);
	EXPECT_FALSE(pShield->WasHitWithin(1000));
	// A hit with flag 0 is no hit.
	pShield->OnShieldHit(0);
	EXPECT_FALSE(pShield->WasHitWithin(10));
}

TEST_F(AIItems, TheShieldBlocksWhileABlockingItemIsInHand)
{
	CRPG_Object_Item* pItem = m_pMe->AddItem("SHIELD", 1);
	I().SelectFirstValidItem();
	CAI_Item* pShield = I().GetItem();
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(50.0f, 0.0f, 0.0f));
	m_pMe->m_lpHeld[0] = pItem;
	const struct
	{
		uint32 m_Flags;
		int m_Attribute2;
		bool m_bAgent;
		bool m_bBlocks;
	} lCases[] = {{0x4000, 0, true, true}, {0, 0, true, false}, {0x4000, 1, true, false}, {0x4000, 0, false, false}};
	for (const auto& c : lCases)
	{
		pItem->m_Flags = c.m_Flags;
		m_pMe->m_Attribute2 = c.m_Attribute2;
		CAI_ActionEstimate Est;
		pShield->GetEstimate(Est, c.m_bAgent ? Info(pAgent) : nullptr);
		EXPECT_EQ(Est.IsValid(), c.m_bBlocks) << c.m_Flags << c.m_Attribute2 << c.m_bAgent;
		if (c.m_bBlocks)
		{
			EXPECT_EQ(Est.Get(CAI_ActionEstimate::VALUE_DEFENSIVE), 100);
		}
	}
	// Use and selection go through the item device.
	m_pMe->m_lpHeld[0] = nullptr;
	RefreshDevices(m_spAI);
	pShield->OnUse(Info(pAgent));
	EXPECT_EQ(pShield->GetUseCounter(), 0);
	EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode, 1);
	CAI_ActionEstimate Est;
	CAI_Item::GetDefault()->GetEstimate(Est, Info(pAgent));
	EXPECT_FALSE(Est.IsValid());
	EXPECT_EQ(CAI_Item::GetDefault()->GetCount(), 0);
}
