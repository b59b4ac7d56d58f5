// The inventory: adding and selecting, removal, cycling past unselectable items, the
// searches (removed items hidden from all but SelectByIdentifier), stacking and the
// replace-or-add operations, the per-tick processing of every item.
#include "RPGModelTestSupport.h"


using namespace NRPGModelTest;

namespace
{
// An item that counts its per-tick processing and its notifications.
class CCountingItem : public CRPG_Object_Item
{
public:
	int m_nProcess = 0;
	std::vector<std::pair<int, CRPG_Object*>> m_lNotified;
	bool OnProcess(CRPG_Object*, const CMat4Dfp32*, int) override
	{
		m_nProcess++;
		return false;
	}
	void OnNotify(int _Value, CRPG_Object* _pChar) override { m_lNotified.emplace_back(_Value, _pChar); }
};

class RPGInventory : public RPGModel
{
public:
	TPtr<CRPG_Object_Inventory> m_spInv;
	void SetUp() override
	{
		RPGModel::SetUp();
		spCRPG_Object spObj = CRPG_Object::CreateObject("Inventory", S());
		m_spInv = dynamic_cast<CRPG_Object_Inventory*>(spObj.Get());
		ASSERT_TRUE(m_spInv);
	}
	// An item of identifier _Id, type _Type, named _pName, with the flags.
	TPtr<CRPG_Object_Item> Item(int _Id, int _Type = 0, const char* _pName = "gem", uint32 _Flags = 0)
	{
		TPtr<CRPG_Object_Item> spItem = NewItem("gem");
		spItem->m_Identifier = _Id;
		spItem->m_ItemType = _Type;
		spItem->m_Name = _pName;
		spItem->m_Flags = _Flags;
		return spItem;
	}
	std::vector<int> Ids()
	{
		std::vector<int> l;
		for (int i = 0; i < m_spInv->GetNumItems(); i++)
			l.push_back(m_spInv->GetItemIdentifier(i));
		return l;
	}
};
} // namespace

TEST_F(RPGInventory, FreshInventory)
{
	EXPECT_EQ(m_spInv->m_iSelected, -1);
	EXPECT_EQ(m_spInv->GetKind(), 3);
	EXPECT_EQ(m_spInv->GetSelectedItem(), nullptr);
	EXPECT_EQ(m_spInv->SelectNext(), nullptr);
	EXPECT_EQ(m_spInv->SelectPrevious(), nullptr);
	EXPECT_EQ(m_spInv->m_iSelected, -1);
	EXPECT_EQ(m_spInv->GetItem(0), nullptr);
	EXPECT_EQ(m_spInv->GetItemIdentifier(0), -1);
	EXPECT_FALSE(m_spInv->RemoveItem(nullptr, 0));
	EXPECT_FALSE(m_spInv->AddItem(nullptr, nullptr));
	EXPECT_FALSE(m_spInv->ReplaceOrAddByIdentifier(nullptr, nullptr));
	EXPECT_FALSE(m_spInv->ReplaceOrAddByType(nullptr, nullptr));
}

TEST_F(RPGInventory, TheFirstAddedIsSelectedAndRemovalKeepsTheIndex)
{
	for (int Id : {1, 2, 3})
		EXPECT_TRUE(m_spInv->AddItem(nullptr, Item(Id)));
	EXPECT_EQ(m_spInv->m_iSelected, 0);
	EXPECT_EQ(m_spInv->GetSelectedItem()->m_Identifier, 1);
	EXPECT_TRUE(m_spInv->RemoveItem(nullptr, 0));
	EXPECT_EQ(m_spInv->m_iSelected, 0);
	EXPECT_EQ(m_spInv->GetSelectedItem()->m_Identifier, 2);
	EXPECT_EQ(Ids(), (std::vector<int> {2, 3}));

	// A selection that fell off the end comes back to 0.
	m_spInv->m_iSelected = 7;
	EXPECT_EQ(m_spInv->GetSelectedItem()->m_Identifier, 2);
	EXPECT_EQ(m_spInv->m_iSelected, 0);
	for (int i : {-1, 2, 100})
		EXPECT_FALSE(m_spInv->RemoveItem(nullptr, i)) << i;
	EXPECT_EQ(m_spInv->GetItemIdentifier(-1), -1);
	EXPECT_EQ(m_spInv->GetItemIdentifier(2), -1);
}

TEST_F(RPGInventory, CyclingSkipsUnselectableItems)
{
	const uint32 U = RPG_ITEM_FLAGS_UNSELECTABLE;
	m_spInv->AddItem(nullptr, Item(1, 0, "a", U));
	m_spInv->AddItem(nullptr, Item(2, 0, "b", U));
	m_spInv->AddItem(nullptr, Item(3, 0, "c", 0));
	for (int Start : {-1, 0, 1, 2})
	{
		SCOPED_TRACE(Start);
		m_spInv->m_iSelected = Start;
		CRPG_Object_Item* pNext = m_spInv->SelectNext();
		ASSERT_TRUE(pNext);
		EXPECT_EQ(pNext->m_Identifier, 3);
		EXPECT_EQ(m_spInv->m_iSelected, 2);
		m_spInv->m_iSelected = Start;
		CRPG_Object_Item* pPrev = m_spInv->SelectPrevious();
		ASSERT_TRUE(pPrev);
		EXPECT_EQ(pPrev->m_Identifier, 3);
	}

	// Nothing selectable: null, the selection back where it started.
	m_spInv->GetItem(2)->m_Flags = U;
	for (int Start : {-1, 0, 1, 2})
	{
		SCOPED_TRACE(Start);
		m_spInv->m_iSelected = Start;
		EXPECT_EQ(m_spInv->SelectNext(), nullptr);
		if (Start >= 0)
		{
			EXPECT_EQ(m_spInv->m_iSelected, Start);
		}
		m_spInv->m_iSelected = Start;
		EXPECT_EQ(m_spInv->SelectPrevious(), nullptr);
	}

	// Plain cycling wraps both ways.
	for (int i = 0; i < 3; i++)
		m_spInv->GetItem(i)->m_Flags = 0;
	m_spInv->m_iSelected = 2;
	EXPECT_EQ(m_spInv->SelectNext()->m_Identifier, 1);
	EXPECT_EQ(m_spInv->SelectPrevious()->m_Identifier, 3);
	EXPECT_EQ(m_spInv->SelectPrevious()->m_Identifier, 2);
}

TEST_F(RPGInventory, SearchesHideRemovedItems)
{
	m_spInv->AddItem(nullptr, Item(5, 10, "Apple", RPG_ITEM_FLAGS_REMOVED));
	m_spInv->AddItem(nullptr, Item(6, 11, "Pear"));
	m_spInv->AddItem(nullptr, Item(5, 12, "apple"));
	m_spInv->AddItem(nullptr, Item(7, 10, "Plum"));

	struct SCase
	{
		const char* m_pBy;
		int m_Id;
		const char* m_pName;
		int m_Expect;
	};
	const SCase lCases[] = {
		{"id", 5, "", 2},      {"id", 6, "", 1},      {"id", 8, "", -1},     {"id", -1, "", -1},
		{"name", 0, "APPLE", 2}, {"name", 0, "pear", 1}, {"name", 0, "fig", -1},
		{"type", 10, "", 3},   {"type", 11, "", 1},   {"type", 13, "", -1},
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_pBy << " " << c.m_Id << " " << c.m_pName);
		const std::string By = c.m_pBy;
		int Index;
		CRPG_Object_Item* pItem;
		if (By == "id")
		{
			Index = m_spInv->FindIndexByIdentifier(c.m_Id);
			pItem = m_spInv->FindItemByIdentifier(c.m_Id);
		}
		else if (By == "name")
		{
			Index = m_spInv->FindIndexByName(c.m_pName);
			pItem = m_spInv->FindItemByName(c.m_pName);
		}
		else
		{
			Index = m_spInv->FindIndexByType(c.m_Id);
			pItem = m_spInv->FindItemByType(c.m_Id);
		}
		EXPECT_EQ(Index, c.m_Expect);
		EXPECT_EQ(pItem, (c.m_Expect < 0) ? nullptr : m_spInv->GetItem(c.m_Expect));
	}

	// Selection by identifier still finds the removed one; none leaves the selection.
	m_spInv->m_iSelected = 1;
	EXPECT_EQ(m_spInv->SelectByIdentifier(5), m_spInv->GetItem(0));
	EXPECT_EQ(m_spInv->m_iSelected, 0);
	EXPECT_EQ(m_spInv->SelectByIdentifier(99), nullptr);
	EXPECT_EQ(m_spInv->m_iSelected, 0);

	// Removal by name and identifier goes through the same searches.
	EXPECT_TRUE(m_spInv->RemoveItemByName(nullptr, "PLUM"));
	EXPECT_FALSE(m_spInv->RemoveItemByName(nullptr, "Plum"));
	EXPECT_TRUE(m_spInv->RemoveItemByIdentifier(nullptr, 5));
	EXPECT_EQ(Ids(), (std::vector<int> {5, 6}));
	EXPECT_FALSE(m_spInv->RemoveItemByIdentifier(nullptr, 5)); // only the removed one is left
}

TEST_F(RPGInventory, StackingReplacingAndAdding)
{
	TPtr<CRPG_Object_Item> spArrows = Item(0x2001);
	spArrows->m_NumItems = 25;
	spArrows->m_MaxNumItems = 30;
	m_spInv->AddItem(nullptr, spArrows);

	TPtr<CRPG_Object_Item> spMore = Item(0x2001);
	spMore->m_NumItems = 10;
	EXPECT_EQ(m_spInv->StackItem(nullptr, spMore), 5); // the excess, dropped
	EXPECT_EQ(spArrows->m_NumItems, 30);
	EXPECT_EQ(m_spInv->GetNumItems(), 1);
	TPtr<CRPG_Object_Item> spOther = Item(0x2002);
	spOther->m_NumItems = 4;
	m_spInv->StackItem(nullptr, spOther); // no item of that identifier: nothing
	EXPECT_EQ(m_spInv->GetNumItems(), 1);

	// By identifier: replaces in place; a removed item of the identifier is not matched.
	m_spInv->AddItem(nullptr, Item(1, 20, "sword"));
	TPtr<CRPG_Object_Item> spNewSword = Item(1, 21, "sword2");
	EXPECT_TRUE(m_spInv->ReplaceOrAddByIdentifier(nullptr, spNewSword));
	EXPECT_EQ(m_spInv->GetNumItems(), 2);
	EXPECT_EQ(m_spInv->GetItem(1), spNewSword.Get());
	spNewSword->m_Flags = RPG_ITEM_FLAGS_REMOVED;
	EXPECT_TRUE(m_spInv->ReplaceOrAddByIdentifier(nullptr, Item(1, 22, "sword3")));
	EXPECT_EQ(m_spInv->GetNumItems(), 3);

	// By type: the size stays.
	TPtr<CRPG_Object_Item> spTyped = Item(9, 22, "axe");
	EXPECT_TRUE(m_spInv->ReplaceOrAddByType(nullptr, spTyped));
	EXPECT_EQ(m_spInv->GetNumItems(), 3);
	EXPECT_EQ(m_spInv->GetItem(2), spTyped.Get());
	EXPECT_TRUE(m_spInv->ReplaceOrAddByType(nullptr, Item(10, 23, "mace")));
	EXPECT_EQ(m_spInv->GetNumItems(), 4);

	// SetItem: a valid index replaces, an invalid one raises the list's range error.
	TPtr<CRPG_Object_Item> spSet = Item(42);
	m_spInv->SetItem(0, spSet);
	EXPECT_EQ(m_spInv->GetItemIdentifier(0), 42);
	bool bThrew = false;
	try
	{
		m_spInv->SetItem(4, Item(43));
	}
	catch (...)
	{
		bThrew = true;
	}
	EXPECT_TRUE(bThrew);
}

TEST_F(RPGInventory, ProcessingAndNotificationReachEveryItem)
{
	TPtr<CCountingItem> spA = new CCountingItem;
	TPtr<CCountingItem> spB = new CCountingItem;
	m_spInv->AddItem(nullptr, spA.Get());
	m_spInv->AddItem(nullptr, spB.Get());
	EXPECT_TRUE(m_spInv->OnProcess(nullptr, nullptr, 0));
	EXPECT_EQ(spA->m_nProcess, 1);
	EXPECT_EQ(spB->m_nProcess, 1);
	m_spInv->ForEachItem(17, m_spInv);
	EXPECT_EQ(spA->m_lNotified, (std::vector<std::pair<int, CRPG_Object*>> {{17, m_spInv.Get()}}));
	EXPECT_EQ(spB->m_lNotified, spA->m_lNotified);
}
