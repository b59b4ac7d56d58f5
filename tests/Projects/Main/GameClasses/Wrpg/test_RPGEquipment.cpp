// A character's items and equipment: adding (stacking, replacing), removing (which
// lets go of every hand that holds the item), the selection codes, cycling, the
// hands' messages to the holder, activation, the bow and arrow queries, the choice of
// the best health potion and the bow toggle.
#include "RPGModelTestSupport.h"

using namespace NRPGModelTest;

namespace
{
// An item that keeps its notifications and answers its own selectability.
class CNotedItem : public CRPG_Object_Item
{
public:
	std::vector<int> m_lNotified;
	bool m_bSelectable = true;
	void OnNotify(int _Value, CRPG_Object*) override { m_lNotified.push_back(_Value); }
	bool IsSelectable(int) override { return m_bSelectable; }
};

class RPGEquipment : public RPGModel
{
public:
	spCRPG_Object_Char m_spChar;
	CWObject_RPGTestChar* m_pOwner = nullptr;
	int m_iOwner = 0;
	void SetUp() override
	{
		RPGModel::SetUp();
		m_spChar = NewChar();
		ASSERT_TRUE(m_spChar);
		m_pOwner = NewCharacter();
		ASSERT_TRUE(m_pOwner);
		m_iOwner = m_pOwner->m_iObject;
	}
	CRPG_Object_Item* Add(const char* _pTemplate, int _n = 1) { return m_spChar->AddItem(_pTemplate, _n, false, m_iOwner); }
	CRPG_Object_Item* Hand(int _i) { return m_spChar->GetEquippedItem(_i); }
	// The first parameters of the 0x1043 messages the holder got since the last call.
	std::vector<int> ModelUpdates()
	{
		std::vector<int> l;
		for (const auto& p : m_pOwner->Params(0x1043))
			l.push_back(p.first);
		m_pOwner->Forget();
		return l;
	}
};
} // namespace

TEST_F(RPGEquipment, StackingAndReplacing)
{
	CRPG_Object_Item* pArrows = Add("arrows");
	ASSERT_TRUE(pArrows);
	EXPECT_EQ(pArrows->GetNumItems(), 10);
	CRPG_Object_Inventory* pAmmo = m_spChar->GetInventory(2);
	ASSERT_EQ(pAmmo->GetNumItems(), 1);

	// Stackable: the count goes onto the stack there; the new object is not kept.
	EXPECT_EQ(Add("arrows", 5), pArrows);
	EXPECT_EQ(pArrows->GetNumItems(), 15);
	EXPECT_EQ(Add("arrows", 30), pArrows); // part taken, up to the maximum
	EXPECT_EQ(pArrows->GetNumItems(), 30);
	EXPECT_EQ(pAmmo->GetNumItems(), 1);
	// A full stack takes nothing: the new item replaces it.
	CRPG_Object_Item* pFresh = Add("arrows", 4);
	ASSERT_TRUE(pFresh);
	EXPECT_NE(pFresh, pArrows);
	EXPECT_EQ(pFresh->GetNumItems(), 4);
	EXPECT_EQ(pAmmo->GetNumItems(), 1);
	EXPECT_EQ(pAmmo->GetItem(0), pFresh);

	// Not stackable: the new item replaces the old one, which leaves the hand holding it.
	CRPG_Object_Item* pSword = m_spChar->AddItem("sword", 1, true, m_iOwner);
	ASSERT_TRUE(pSword);
	EXPECT_EQ(Hand(0), pSword);
	EXPECT_TRUE(pSword->GetFlags() & RPG_ITEM_FLAGS_EQUIPPED);
	TPtr<CRPG_Object_Item> spOldSword = pSword;
	CRPG_Object_Item* pSword2 = Add("sword");
	ASSERT_TRUE(pSword2);
	EXPECT_NE(pSword2, pSword);
	EXPECT_EQ(m_spChar->GetInventory(0)->GetNumItems(), 1);
	EXPECT_EQ(m_spChar->FindItem(1), pSword2);
	EXPECT_EQ(Hand(0), nullptr);
	EXPECT_FALSE(spOldSword->GetFlags() & RPG_ITEM_FLAGS_EQUIPPED);

	// No item from a missing template or from a template of another kind.
	std::vector<std::string> Lines = ConsoleOf([&] { EXPECT_EQ(Add("no_such_thing"), nullptr); });
	EXPECT_EQ(Lines.size(), 1u);
	EXPECT_EQ(Add("Inventory"), nullptr);
	EXPECT_EQ(Add(nullptr), nullptr);

	// An existing object: only items, only into an inventory that exists.
	TPtr<CRPG_Object_Item> spGem = NewItem("gem");
	EXPECT_TRUE(m_spChar->AddItemToInventory(0, 1, spGem));
	EXPECT_FALSE(m_spChar->AddItemToInventory(0, 8, NewItem("gem")));
	spCRPG_Object spPlain = new CRPG_Object;
	EXPECT_FALSE(m_spChar->AddItemToInventory(0, 1, spPlain));
}

TEST_F(RPGEquipment, SelectionCodesAndHands)
{
	Add("arrows");
	Add("arrows_fire");
	Add("sword");
	Add("axe");
	Add("buckler");
	Add("bow");
	ModelUpdates();

	// -5: the selected arrows go to hand 0 (their natural hand), telling the holder.
	EXPECT_TRUE(m_spChar->SelectItem(m_iOwner, -5, -1));
	EXPECT_EQ(Hand(0)->GetIdentifier(), 0x2001);
	EXPECT_EQ(ModelUpdates(), (std::vector<int> {0}));
	// The next item of inventory 2 into hand 2: no message.
	EXPECT_TRUE(m_spChar->EquipNextItem(m_iOwner, 2));
	EXPECT_EQ(Hand(2)->GetIdentifier(), 0x2002);
	EXPECT_TRUE(ModelUpdates().empty());
	EXPECT_FALSE(m_spChar->EquipNextItem(m_iOwner, 3));
	EXPECT_FALSE(m_spChar->EquipNextItem(m_iOwner, -1));

	struct SCase
	{
		int m_Code, m_iHand;
		bool m_bResult;
		int m_iExpectHand, m_ExpectId;
		std::vector<int> m_lUpdates;
	};
	const SCase lCases[] = {
		{-3, -1, true, 0, 1, {0}},           // selected weapon: hand 0
		{-4, -1, true, 1, 0x1001, {1}},      // selected off-hand item: hand 1
		{-6, -1, true, 1, 0x3001, {1}},      // selected bow: hand 1
		{2, -1, true, 0, 2, {0}},            // by identifier: inventory 0, hand 0
		{0x1001, -1, true, 1, 0x1001, {1}},  // inventory 1: hand 1
		{0x2002, -1, true, 0, 0x2002, {0}},  // inventory 2: hand 0
		{0x3001, -1, true, 1, 0x3001, {1}},  // inventory 3: hand 1
		{0x7001, -1, true, 1, 0x7001, {1}},  // inventory 7: hand 1
		{0x7001, 2, true, 2, 0x7001, {}},    // a hand given
		{0x5001, -1, false, -1, 0, {}},      // inventories 5 and 6 are never selected
		{0x6001, -1, false, -1, 0, {}},
		{0x8001, -1, false, -1, 0, {}},
		{-7, -1, false, -1, 0, {}},
		{0x1099, -1, true, -1, 0, {}},       // no such item: nothing equipped
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << c.m_Code << " hand " << c.m_iHand);
		EXPECT_EQ(m_spChar->SelectItem(m_iOwner, c.m_Code, c.m_iHand), c.m_bResult);
		if (c.m_iExpectHand >= 0)
		{
			ASSERT_TRUE(Hand(c.m_iExpectHand));
			EXPECT_EQ(Hand(c.m_iExpectHand)->GetIdentifier(), c.m_ExpectId);
		}
		EXPECT_EQ(ModelUpdates(), c.m_lUpdates);
	}
	// The identifier became the selection of its inventory.
	EXPECT_EQ(m_spChar->GetInventory(0)->GetSelectedItem()->GetIdentifier(), 2);

	// -1 and -2 let go of hands 0 and 1.
	CRPG_Object_Item* pHeld = Hand(1);
	EXPECT_TRUE(m_spChar->SelectItem(m_iOwner, -2, -1));
	EXPECT_EQ(Hand(1), nullptr);
	EXPECT_FALSE(pHeld->GetFlags() & RPG_ITEM_FLAGS_EQUIPPED);
	EXPECT_TRUE(m_spChar->SelectItem(m_iOwner, -1, -1));
	EXPECT_EQ(Hand(0), nullptr);
	EXPECT_EQ(ModelUpdates(), (std::vector<int> {1, 0}));
	EXPECT_EQ(m_spChar->GetEquippedItem(3), nullptr);
	EXPECT_EQ(m_spChar->GetEquippedItem(-1), nullptr);

	// Cycling with equipping.
	EXPECT_TRUE(m_spChar->HasSeveralItems(0));
	EXPECT_FALSE(m_spChar->HasSeveralItems(1));
	EXPECT_FALSE(m_spChar->HasSeveralItems(7));
	EXPECT_EQ(m_spChar->SelectNextItem(m_iOwner, 0)->GetIdentifier(), 1);
	EXPECT_EQ(Hand(0)->GetIdentifier(), 1);
	EXPECT_EQ(m_spChar->SelectPreviousItem(m_iOwner, 0)->GetIdentifier(), 2);
	EXPECT_EQ(Hand(0)->GetIdentifier(), 2);
	EXPECT_EQ(m_spChar->SelectNextItem(m_iOwner, 5), nullptr);
	EXPECT_TRUE(m_spChar->EquipSelectedItem(m_iOwner, 1, 2));
	EXPECT_EQ(Hand(2)->GetIdentifier(), 0x1001);
	EXPECT_FALSE(m_spChar->EquipSelectedItem(m_iOwner, 4, 2));
}

TEST_F(RPGEquipment, RemovalLetsGoOfEveryHandHoldingTheItem)
{
	Add("buckler");
	Add("bow");
	Add("axe");
	ModelUpdates();

	// An inventory-1 item in hand 1.
	EXPECT_TRUE(m_spChar->SelectItem(m_iOwner, 0x1001, -1));
	ModelUpdates();
	EXPECT_TRUE(m_spChar->RemoveItem(m_iOwner, 0x1001));
	EXPECT_EQ(Hand(1), nullptr);
	EXPECT_EQ(ModelUpdates(), (std::vector<int> {1}));
	EXPECT_FALSE(m_spChar->HasItem(0x1001));

	// An inventory-3 bow in hand 1 and in the bow slot: both let go, no reference to
	// the removed item is left behind.
	EXPECT_TRUE(m_spChar->ToggleBow(m_iOwner));
	EXPECT_TRUE(m_spChar->SelectItem(m_iOwner, 0x3001, -1));
	TPtr<CRPG_Object_Item> spBow = Hand(1);
	ASSERT_TRUE(spBow);
	EXPECT_EQ(m_spChar->m_spBowSlot.Get(), spBow.Get());
	ModelUpdates();
	EXPECT_TRUE(m_spChar->RemoveItem(m_iOwner, 0x3001));
	EXPECT_EQ(Hand(1), nullptr);
	EXPECT_EQ(m_spChar->m_spBowSlot.Get(), nullptr);
	EXPECT_EQ(ModelUpdates(), (std::vector<int> {1}));
	EXPECT_FALSE(spBow->GetFlags() & RPG_ITEM_FLAGS_EQUIPPED);
	EXPECT_FALSE(m_spChar->HasBowEquipped());
	EXPECT_FALSE(m_spChar->CanShootBow());
	EXPECT_EQ(m_spChar->GetEquippedItemType(), 0);

	// An item held in a hand of another number lets go as well.
	EXPECT_TRUE(m_spChar->SelectItem(m_iOwner, 2, 2));
	EXPECT_TRUE(m_spChar->RemoveItemByName(m_iOwner, "AXE"));
	EXPECT_EQ(Hand(2), nullptr);
	EXPECT_FALSE(m_spChar->RemoveItemByName(m_iOwner, "axe"));

	for (int Id : {-1, 0x8001, 0x1999, 3})
		EXPECT_FALSE(m_spChar->RemoveItem(m_iOwner, Id)) << Id;
	EXPECT_EQ(m_spChar->FindItem(-1), nullptr);
	EXPECT_EQ(m_spChar->FindItem(0x9000), nullptr);
}

TEST_F(RPGEquipment, DamageAndReplacementByType)
{
	CRPG_Object_Item* pSword = Add("sword");
	m_spChar->SelectItem(m_iOwner, 1, -1);
	CWO_DamageMsg Damage(500, 0);
	EXPECT_FALSE(m_spChar->DamageItem(pSword, Damage, m_iOwner)); // not destroyable
	EXPECT_TRUE(m_spChar->HasItem(1));
	pSword->SetFlags(RPG_ITEM_FLAGS_DESTROYABLE);
	pSword->m_Health = 10;
	EXPECT_TRUE(m_spChar->DamageItem(pSword, Damage, m_iOwner));
	EXPECT_FALSE(m_spChar->HasItem(1));
	EXPECT_EQ(Hand(0), nullptr);
	EXPECT_FALSE(m_spChar->DamageItem(nullptr, Damage, m_iOwner));

	// By type: the first inventory that holds the type takes the new item in place.
	CRPG_Object_Item* pAxe = Add("axe");
	m_spChar->SelectItem(m_iOwner, 2, -1);
	TPtr<CRPG_Object_Item> spNewAxe = NewItem("axe");
	spNewAxe->m_Identifier = 7;
	EXPECT_TRUE(m_spChar->ReplaceItemOfType(m_iOwner, spNewAxe));
	EXPECT_EQ(m_spChar->GetInventory(0)->GetNumItems(), 1);
	EXPECT_EQ(m_spChar->FindItemByType(RPG_ITEMTYPE_AXE), spNewAxe.Get());
	EXPECT_NE(m_spChar->FindItemByType(RPG_ITEMTYPE_AXE), pAxe);
	EXPECT_EQ(Hand(0), nullptr);
	EXPECT_FALSE(m_spChar->ReplaceItemOfType(m_iOwner, NewItem("sword")));
	EXPECT_FALSE(m_spChar->ReplaceItemOfType(m_iOwner, nullptr));
	EXPECT_TRUE(m_spChar->HasItemOfType(RPG_ITEMTYPE_AXE));
	EXPECT_FALSE(m_spChar->HasItemOfType(RPG_ITEMTYPE_SWORD));
}

TEST_F(RPGEquipment, BowArrowsAndOtherQueries)
{
	EXPECT_FALSE(m_spChar->HasBow());
	EXPECT_FALSE(m_spChar->HasItemOfType(RPG_ITEMTYPE_BOW));
	EXPECT_FALSE(m_spChar->HasArrows());
	EXPECT_EQ(m_spChar->GetNumArrows(), 0);
	Add("bow");
	Add("arrows");
	Add("arrows_fire");
	Add("potion25");
	Add("potion50");
	EXPECT_TRUE(m_spChar->HasBow());
	EXPECT_TRUE(m_spChar->HasItemOfType(RPG_ITEMTYPE_BOW));
	EXPECT_TRUE(m_spChar->HasArrows());
	EXPECT_EQ(m_spChar->GetNumArrows(), 10);
	EXPECT_EQ(m_spChar->GetAmmoTotal(), 11);
	EXPECT_EQ(m_spChar->GetPotionTotal(), 2);
	EXPECT_EQ(m_spChar->GetInventory6Total(), 0);

	m_spChar->SelectItem(m_iOwner, 0x3001, -1);
	EXPECT_TRUE(m_spChar->HasBowEquipped());
	EXPECT_EQ(m_spChar->GetEquippedItemType(), RPG_ITEMTYPE_BOW);
	EXPECT_FALSE(m_spChar->CanShootBow());
	m_spChar->EquipSelectedItem(m_iOwner, 2, 2);
	EXPECT_TRUE(m_spChar->CanShootBow());
	Hand(2)->m_NumItems = 0;
	EXPECT_FALSE(m_spChar->CanShootBow());
	EXPECT_FALSE(m_spChar->HasArrows());

	// Activation by identifier and by inventory slot.
	EXPECT_FALSE(m_spChar->IsBowActive());
	EXPECT_TRUE(m_spChar->ActivateItem(0x3001, nullptr, m_iOwner));
	EXPECT_TRUE(m_spChar->IsBowActive());
	EXPECT_EQ(Hand(1)->m_iOwnerObject, m_iOwner);
	EXPECT_TRUE(m_spChar->IsItemInSlotActive(3));
	EXPECT_TRUE(m_spChar->DeactivateItem(0x3001, nullptr, m_iOwner));
	EXPECT_FALSE(m_spChar->IsBowActive());
	EXPECT_FALSE(m_spChar->ActivateItem(0x3002, nullptr, m_iOwner));
	EXPECT_FALSE(m_spChar->IsAnySlotItemActive());
	EXPECT_TRUE(m_spChar->ActivateItemInSlot(7, nullptr, m_iOwner));
	EXPECT_TRUE(m_spChar->IsAnySlotItemActive());
	EXPECT_TRUE(m_spChar->DeactivateItemInSlot(7, nullptr, m_iOwner));
	EXPECT_FALSE(m_spChar->IsAnySlotItemActive());
	EXPECT_FALSE(m_spChar->ActivateItemInSlot(4, nullptr, m_iOwner));
	EXPECT_FALSE(m_spChar->IsItemInSlotActive(4));
	EXPECT_FALSE(m_spChar->ActivateItemObject(nullptr, nullptr, m_iOwner));

	// Items of inventory 1 by name.
	EXPECT_FALSE(m_spChar->HasPrayObject());
	EXPECT_FALSE(m_spChar->HasPotion());
	TPtr<CRPG_Object_Item> spPray = NewItem("gem");
	spPray->m_Name = "Item_Pray_Object";
	m_spChar->AddItemToInventory(0, 1, spPray);
	TPtr<CRPG_Object_Item> spPotion = NewItem("gem");
	spPotion->m_Name = "item_potion";
	m_spChar->AddItemToInventory(0, 1, spPotion);
	EXPECT_TRUE(m_spChar->HasPrayObject());
	EXPECT_TRUE(m_spChar->HasPotion());
}

TEST_F(RPGEquipment, SelectabilityNotificationAndAttachModels)
{
	TPtr<CNotedItem> spA = new CNotedItem;
	TPtr<CNotedItem> spB = new CNotedItem;
	m_spChar->AddItemToInventory(0, 0, spA.Get());
	m_spChar->AddItemToInventory(0, 6, spB.Get());
	m_spChar->NotifyItems(9);
	EXPECT_EQ(spA->m_lNotified, (std::vector<int> {9}));
	EXPECT_EQ(spB->m_lNotified, (std::vector<int> {9}));

	struct SCase
	{
		uint32 m_Flags;
		bool m_bAllow, m_bOwnAnswer, m_bExpect;
	};
	const SCase lCases[] = {
		{0, false, true, true},       {0, false, false, false},
		{0x1000, false, true, false}, {0x1000, true, true, true},
		{0x80, true, true, false},    {0x400, true, true, false},
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << c.m_Flags << " " << c.m_bAllow);
		spA->m_Flags = c.m_Flags;
		spA->m_bSelectable = c.m_bOwnAnswer;
		EXPECT_EQ(m_spChar->CanSelectItem(spA, c.m_bAllow), c.m_bExpect);
	}
	EXPECT_FALSE(m_spChar->CanSelectItem(nullptr, true));

	// The attach models of the selected item of inventory 0..3; others clear.
	spA->m_AttachModel.m_iModel[0] = 12;
	spA->m_AttachModel.m_iAttachPoint[0] = 2;
	CAutoVar_AttachModel Model;
	m_spChar->GetSlotAttachModel(&Model, -3);
	EXPECT_EQ(Model.m_iModel[0], 12);
	EXPECT_EQ(Model.m_iAttachPoint[0], 2);
	for (int Code : {-4, -1, -7, 0})
	{
		Model.m_iModel[0] = 5;
		m_spChar->GetSlotAttachModel(&Model, Code);
		EXPECT_EQ(Model.m_iModel[0], 0) << Code;
	}
}

TEST_F(RPGEquipment, TheBestHealthPotion)
{
	struct SCase
	{
		std::vector<const char*> m_lPotions;
		fp32 m_Health, m_Max;
		fp32 m_ExpectHealth;
		int m_UsedId; // 0: none used
	};
	const SCase lCases[] = {
		{{"potion25", "potion50", "potion75"}, 40, 100, 90, 0x5002},
		{{"potion50", "potion70"}, 40, 100, 90, 0x5002}, // 10 and 10: the first
		{{"potion70", "potion50"}, 40, 100, 100, 0x5003},
		{{"potion25"}, 99, 100, 100, 0x5001},
		{{"potion25"}, 100, 100, 100, 0},                 // at the maximum: nothing
		{{}, 40, 100, 40, 0},
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_lPotions.size() << " potions, health " << c.m_Health);
		m_spChar = NewChar();
		for (const char* pName : c.m_lPotions)
			ASSERT_TRUE(Add(pName)) << pName;
		m_spChar->Health() = CRPG_Attrib(c.m_Health, c.m_Max);
		m_spChar->UseBestHealthPotion();
		EXPECT_EQ(m_spChar->Health().m_Value, c.m_ExpectHealth);
		// A used potion of count 1 is gone; the others stay.
		EXPECT_EQ(m_spChar->GetInventory(5)->GetNumItems(), int(c.m_lPotions.size()) - (c.m_UsedId ? 1 : 0));
		if (c.m_UsedId)
		{
			EXPECT_FALSE(m_spChar->HasItem(c.m_UsedId));
		}
	}
	// A potion with several left stays.
	m_spChar = NewChar();
	CRPG_Object_Item* pPotion = Add("potion25");
	pPotion->m_NumItems = 3;
	m_spChar->Health() = CRPG_Attrib(10.0f, 100.0f);
	m_spChar->UseBestHealthPotion();
	EXPECT_EQ(m_spChar->Health().m_Value, 35.0f);
	EXPECT_EQ(pPotion->GetNumItems(), 2);
	EXPECT_TRUE(m_spChar->HasItem(0x5001));
}

TEST_F(RPGEquipment, ToggleBow)
{
	Add("sword");
	Add("axe");
	// No bow: the bow slot stays empty, still true.
	EXPECT_TRUE(m_spChar->ToggleBow(m_iOwner));
	EXPECT_EQ(m_spChar->m_spBowSlot.Get(), nullptr);
	Add("bow");
	EXPECT_TRUE(m_spChar->ToggleBow(m_iOwner));
	ASSERT_TRUE(m_spChar->m_spBowSlot);
	EXPECT_EQ(m_spChar->m_spBowSlot->GetIdentifier(), 0x3001);
	EXPECT_TRUE(m_spChar->m_spBowSlot->GetFlags() & RPG_ITEM_FLAGS_EQUIPPED);
	EXPECT_EQ(Hand(0), nullptr);

	// With the bow in the off hand: the next weapon goes to hand 0.
	m_spChar->SelectItem(m_iOwner, 0x3001, -1);
	ModelUpdates();
	EXPECT_TRUE(m_spChar->ToggleBow(m_iOwner));
	ASSERT_TRUE(Hand(0));
	EXPECT_EQ(Hand(0)->GetIdentifier(), 2); // the selection was the sword
	EXPECT_EQ(ModelUpdates(), (std::vector<int> {0}));
	EXPECT_TRUE(m_spChar->ToggleBow(m_iOwner));
	EXPECT_EQ(Hand(0)->GetIdentifier(), 1);
}
