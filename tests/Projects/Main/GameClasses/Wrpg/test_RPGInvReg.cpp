// The player's client inventory registry: the entries its items get, and combining and
// splitting by the positions the inventory window sends.
#include "RPGModelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace NRPGModelTest;

namespace
{
// Inventory 1 (0x1xxx) holds the tools, inventory 6 the keys.
const char* const g_pRecipes = R"(
*rope
{
	*RPGCLASS "Item"
	*ITEMID 0x1010
	*COMBINE
	{
		*hook "grapple"
	}
}
*hook
{
	*RPGCLASS "Item"
	*ITEMID 0x1011
}
*grapple
{
	*RPGCLASS "Item"
	*ITEMID 0x1012
}
*key_half
{
	*RPGCLASS "Item"
	*ITEMID 0x1013
	*COMBINE
	{
		*KEY_RIM "gate_key"
	}
}
*key_rim
{
	*RPGCLASS "Item"
	*ITEMID 0x1014
}
*gate_key
{
	*RPGCLASS "Item"
	*ITEMID 0x6001
}
*bundle
{
	*RPGCLASS "Item"
	*ITEMID 0x1015
	*SPLIT
	{
		*stick ""
		*stone ""
	}
}
*stick
{
	*RPGCLASS "Item"
	*ITEMID 0x1016
}
*stone
{
	*RPGCLASS "Item"
	*ITEMID 0x1017
}
*twig
{
	*RPGCLASS "Item"
	*ITEMID 0x1018
	*SPLIT
	{
		*stick ""
	}
}
*charm
{
	*RPGCLASS "Item"
	*ITEMID 0x4001
}
*relic
{
	*RPGCLASS "Item"
	*ITEMID 0x7002
}
*frayed_rope
{
	*RPGCLASS "Item"
	*ITEMID 0x1019
	*COMBINE
	{
		*hook "hook"
		*stick "lost_thing"
		*stone "no_such_item"
	}
}
*lost_thing
{
	*RPGCLASS "Item"
	*ITEMID 0x8001
}
*broken_bundle
{
	*RPGCLASS "Item"
	*ITEMID 0x101A
	*SPLIT
	{
		*stick ""
		*no_such_item ""
	}
}
*far_bundle
{
	*RPGCLASS "Item"
	*ITEMID 0x101B
	*SPLIT
	{
		*stick ""
		*lost_thing ""
	}
}
*sack
{
	*RPGCLASS "Item"
	*ITEMID 0x101C
	*SPLIT
	{
		*stick ""
		*stone ""
		*hook ""
	}
}
)";

class RPGInvReg : public RPGModel
{
public:
	spCRPG_Object_Char m_spChar;
	void SetUp() override
	{
		RPGModel::SetUp();
		CRegistry* pTemplates = S()->Registry_GetServer()->FindChild("RPGTEMPLATES");
		ASSERT_TRUE(pTemplates);
		spCRegistry spMore = NGameClassesTest::ParseRegistry(g_pRecipes);
		for (int i = 0; i < spMore->GetNumChildren(); i++)
			pTemplates->AddKey(spMore->GetChild(i));
		// The game-state registry with the node the player's creation makes.
		S()->m_spGameStateReg = new CRegistry_Dynamic;
		S()->m_spGameStateReg->CreateDir("INVENTORY")->SetThisKey("QuorvelInventory");
		m_spChar = NewChar();
		ASSERT_TRUE(m_spChar);
		m_spChar->m_bPlayer = true;
	}
	CRegistry* Inv() { return S()->m_spGameStateReg->FindChild("INVENTORY"); }
	int Entry(const char* _pName) { return Inv()->FindIndex(_pName); }
	std::vector<std::string> Entries()
	{
		std::vector<std::string> l;
		for (int i = 0; i < Inv()->GetNumChildren(); i++)
			l.push_back(Inv()->GetChild(i)->GetThisName().Str());
		return l;
	}
	bool Holds(int _Id) { return m_spChar->FindItem(_Id) != nullptr; }
};
} // namespace

TEST_F(RPGInvReg, AnItemGetsItsEntryInOrder)
{
	ASSERT_TRUE(m_spChar->AddItem("rope"));
	const CRegistry* pEntry = Inv()->FindChild("rope");
	ASSERT_TRUE(pEntry);
	EXPECT_EQ(pEntry->GetThisValue(), CStr(""));
	std::vector<std::string> lKeys;
	for (int i = 0; i < pEntry->GetNumChildren(); i++)
		lKeys.push_back(pEntry->GetChild(i)->GetThisName().Str());
	EXPECT_EQ(lKeys, (std::vector<std::string> {"ITEMID", "MODEL", "ROT", "ROTAXES", "COMBINE", "SPLITABLE", "NUMITEMS"}));
	EXPECT_EQ(pEntry->GetValuei("ITEMID"), 0x1010);
	const CRegistry* pCombine = pEntry->FindChild("COMBINE");
	ASSERT_EQ(pCombine->GetNumChildren(), 1);
	EXPECT_EQ(pCombine->GetChild(0)->GetThisName(), CStr("HOOK"));
	EXPECT_EQ(pCombine->GetChild(0)->GetThisValue(), CStr("grapple"));
	EXPECT_EQ(pEntry->GetValuei("SPLITABLE"), 0);
	EXPECT_EQ(pEntry->GetValuei("NUMITEMS"), 1);
	// Splittable items say so; an item without recipes has an empty "COMBINE" key.
	ASSERT_TRUE(m_spChar->AddItem("bundle"));
	EXPECT_EQ(Inv()->FindChild("bundle")->GetValuei("SPLITABLE"), 1);
	EXPECT_EQ(Inv()->FindChild("bundle")->FindChild("COMBINE")->GetNumChildren(), 0);
	// "use_generic" (inventory 7) never gets one, and a plain character writes none.
	EXPECT_EQ(Entry("use_generic"), -1);
	m_spChar->m_bPlayer = false;
	ASSERT_TRUE(m_spChar->AddItem("hook"));
	EXPECT_EQ(Entry("hook"), -1);
	EXPECT_FALSE(m_spChar->CombineItems(0, 1, 0));
	EXPECT_TRUE(m_spChar->SplitItem(0, 0));
}

// Where the product lands decides which entry it takes over and which ingredient's
// entry is deleted.
TEST_F(RPGInvReg, CombiningTakesOverTheEntryOfTheProductsInventory)
{
	struct
	{
		const char *m_pA, *m_pB, *m_pProduct;
		int m_ProductID, m_RemovedID;
		const char* m_pGone;  // the entry deleted
		const char* m_pStays; // the other ingredient's entry, left as it was
	} lCases[] = {
		{"rope", "hook", "grapple", 0x1012, 0x1011, "hook", "rope"},         // same inventory as A
		{"key_half", "key_rim", "gate_key", 0x6001, 0x1013, "key_half", "key_rim"}, // another one
	};
	for (const auto& Case : lCases)
	{
		ASSERT_TRUE(m_spChar->AddItem(Case.m_pA));
		ASSERT_TRUE(m_spChar->AddItem(Case.m_pB));
		std::vector<std::string> lLines;
		bool bOK = false;
		lLines = ConsoleOf([&] { bOK = m_spChar->CombineItems(Entry(Case.m_pA), Entry(Case.m_pB), 5); });
		EXPECT_TRUE(bOK) << Case.m_pA;
		EXPECT_EQ(lLines, std::vector<std::string> {"(CRPG_Object_Char::CombineItems) Registry updated"});
		EXPECT_EQ(Inv()->GetValuei("COMBINED"), Case.m_ProductID);
		EXPECT_EQ(Inv()->GetValuei("REMOVED"), Case.m_RemovedID);
		EXPECT_TRUE(Holds(Case.m_ProductID));
		EXPECT_FALSE(Holds(Inv()->FindChild(Case.m_pStays)->GetValuei("ITEMID")));
		EXPECT_FALSE(Holds(Case.m_RemovedID));
		EXPECT_EQ(Entry(Case.m_pGone), -1);
		EXPECT_GE(Entry(Case.m_pStays), 0);
		ASSERT_GE(Entry(Case.m_pProduct), 0);
		EXPECT_EQ(Inv()->FindChild(Case.m_pProduct)->GetValuei("ITEMID"), Case.m_ProductID);
	}
}

TEST_F(RPGInvReg, ARequestThatCannotBeMetChangesNothing)
{
	ASSERT_TRUE(m_spChar->AddItem("rope"));
	ASSERT_TRUE(m_spChar->AddItem("stick"));
	ASSERT_TRUE(m_spChar->AddItem("hook"));
	// A stale entry: the item is gone, its entry was left behind.
	ASSERT_TRUE(m_spChar->AddItem("stone"));
	spCRegistry spStale = Inv()->FindChild("stone")->Duplicate();
	ASSERT_TRUE(m_spChar->RemoveItem(0, 0x1017));
	Inv()->AddReg(spStale);
	const int iRope = Entry("rope"), iStick = Entry("stick"), iHook = Entry("hook"), iStale = Entry("stone");
	struct
	{
		int m_a, m_b;
		const char* m_pLine;
	} lCases[] = {
		{iRope, iStick, "ERROR: (CRPG_Object_Char::CombineItems) Couldn't find item to create"},
		{iRope, iRope, "ERROR: (CRPG_Object_Char::CombineItems) Invalid Item Index"},
		{iRope, 200, "ERROR: (CRPG_Object_Char::CombineItems) Invalid Item Index"},
		{-1, iHook, "ERROR: (CRPG_Object_Char::CombineItems) Invalid Item Index"},
		{iStale, iHook, "ERROR: (CRPG_Object_Char::CombineItems) Couldn't find item in inventory"},
		{iRope, iStale, "ERROR: (CRPG_Object_Char::CombineItems) Couldn't find item in inventory"},
	};
	const std::vector<std::string> lBefore = Entries();
	for (const auto& Case : lCases)
	{
		bool bOK = true;
		EXPECT_EQ(ConsoleOf([&] { bOK = m_spChar->CombineItems(Case.m_a, Case.m_b, 0); }),
			std::vector<std::string> {Case.m_pLine})
			<< Case.m_a << " " << Case.m_b;
		EXPECT_FALSE(bOK);
		EXPECT_EQ(Entries(), lBefore);
		EXPECT_TRUE(Holds(0x1010) && Holds(0x1011) && Holds(0x1016));
		EXPECT_FALSE(Holds(0x1012));
	}
	// Without the game-state registry nothing is written and the reason is given.
	S()->m_spGameStateReg = nullptr;
	EXPECT_EQ(ConsoleOf([&] { EXPECT_FALSE(m_spChar->CombineItems(0, 1, 0)); }),
		std::vector<std::string> {"ERROR: (CRPG_Object_Char::GetInvReg()) No client reg (WCLIENT_REG_GAMESTATE)"});
}

TEST_F(RPGInvReg, SplittingMakesEveryPieceAndTakesTheItemOut)
{
	ASSERT_TRUE(m_spChar->AddItem("bundle"));
	ASSERT_TRUE(m_spChar->AddItem("twig"));
	// A position past the last entry: nothing to do.
	const std::vector<std::string> lBefore = Entries();
	EXPECT_TRUE(m_spChar->SplitItem(Inv()->GetNumChildren(), 0));
	EXPECT_EQ(Entries(), lBefore);
	// One piece is no split.
	EXPECT_EQ(ConsoleOf([&] { EXPECT_FALSE(m_spChar->SplitItem(Entry("twig"), 0)); }),
		std::vector<std::string> {"ERROR: (CRPG_Object_Inventory_Reg::SplitItem) Item must have at least 2 \"SplitItems\""});
	EXPECT_TRUE(Holds(0x1018));

	EXPECT_TRUE(m_spChar->SplitItem(Entry("bundle"), 0));
	EXPECT_EQ(Inv()->GetValuei("SPLITFOCUS"), 0x1016);
	EXPECT_TRUE(Holds(0x1016));
	EXPECT_TRUE(Holds(0x1017));
	EXPECT_FALSE(Holds(0x1015));
	EXPECT_EQ(Entry("bundle"), -1);
	EXPECT_EQ(Inv()->FindChild("stick")->GetValuei("ITEMID"), 0x1016);
	EXPECT_EQ(Inv()->FindChild("stone")->GetValuei("ITEMID"), 0x1017);
	// The same position again now names another entry or none: never the bundle twice.
	EXPECT_FALSE(Holds(0x1015));
}

// A combination or split that fails part of the way leaves items and entries as they
// were: no product beside its ingredients, no piece without its item.
TEST_F(RPGInvReg, AFailedCombinationOrSplitUndoesWhatItAdded)
{
	ASSERT_TRUE(m_spChar->AddItem("frayed_rope"));
	ASSERT_TRUE(m_spChar->AddItem("stick"));
	ASSERT_TRUE(m_spChar->AddItem("stone"));
	ASSERT_TRUE(m_spChar->AddItem("broken_bundle"));
	ASSERT_TRUE(m_spChar->AddItem("far_bundle"));
	const std::string Before = [&] {
		std::string t;
		for (int i = 0; i < Inv()->GetNumChildren(); i++)
			t += std::string(Inv()->GetChild(i)->GetThisName().Str()) + "=" + Inv()->GetChild(i)->GetThisValue().Str() + ";";
		return t;
	}();
	const auto Now = [&] {
		std::string t;
		for (int i = 0; i < Inv()->GetNumChildren(); i++)
			t += std::string(Inv()->GetChild(i)->GetThisName().Str()) + "=" + Inv()->GetChild(i)->GetThisValue().Str() + ";";
		return t;
	};
	const auto Count = [&](int _Inventory) { return m_spChar->GetInventory(_Inventory)->GetNumItems(); };
	const int nTools = Count(1);
	struct
	{
		std::function<bool()> m_Do;
		const char* m_pLine;
	} lCases[] = {
		// The product would go to an inventory the character does not have.
		{[&] { return m_spChar->CombineItems(Entry("frayed_rope"), Entry("stick"), 0); },
			"ERROR: (CRPG_Object_Char::CombineItems) Couldn't add object lost_thing to inventory"},
		{[&] { return m_spChar->CombineItems(Entry("frayed_rope"), Entry("stone"), 0); },
			"ERROR: (CRPG_Object_Char::CombineItems) Couldn't create object: no_such_item"},
		// The second piece cannot be made, or has nowhere to go: not even the first is
		// added. (Split names are key names, which registry text gives in capitals.)
		{[&] { return m_spChar->SplitItem(Entry("broken_bundle"), 0); },
			"ERROR: (CRPG_Object_Inventory_Reg::SplitItem) Couldn't create object: NO_SUCH_ITEM"},
		{[&] { return m_spChar->SplitItem(Entry("far_bundle"), 0); },
			"ERROR: (CRPG_Object_Inventory_Reg::SplitItem) Couldn't add object LOST_THING to inventory"},
	};
	for (const auto& c : lCases)
	{
		std::vector<std::string> lLines;
		bool bOK = true;
		lLines = ConsoleOf([&] { bOK = c.m_Do(); });
		EXPECT_FALSE(bOK) << c.m_pLine;
		EXPECT_NE(std::find(lLines.begin(), lLines.end(), c.m_pLine), lLines.end()) << c.m_pLine;
		EXPECT_EQ(Now(), Before) << c.m_pLine;
		EXPECT_EQ(Count(1), nTools) << c.m_pLine;
		EXPECT_TRUE(Holds(0x1019) && Holds(0x1016) && Holds(0x1017) && Holds(0x101A) && Holds(0x101B));
		EXPECT_FALSE(Holds(0x8001)) << c.m_pLine;
	}
}

// The product may be named like the ingredient whose entry goes, and share its
// identifier: it keeps its new entry, and the old item, not the product, leaves.
TEST_F(RPGInvReg, AProductNamedLikeAnIngredientKeepsItsEntry)
{
	ASSERT_TRUE(m_spChar->AddItem("frayed_rope"));
	ASSERT_TRUE(m_spChar->AddItem("hook"));
	TPtr<CRPG_Object_Item> spOldHook = m_spChar->FindItem(0x1011);
	EXPECT_TRUE(m_spChar->CombineItems(Entry("frayed_rope"), Entry("hook"), 0));
	CRPG_Object_Item* pNewHook = m_spChar->FindItem(0x1011);
	ASSERT_TRUE(pNewHook);
	EXPECT_NE(pNewHook, spOldHook.Get());
	EXPECT_FALSE(Holds(0x1019));
	EXPECT_EQ(m_spChar->GetInventory(1)->GetNumItems(), 1);
	ASSERT_GE(Entry("hook"), 0);
	EXPECT_EQ(Inv()->FindChild("hook")->GetValuei("ITEMID"), 0x1011);
	EXPECT_EQ(Inv()->GetValuei("REMOVED"), 0x1011);
}

// Each piece gets a named entry, nothing unnamed is appended, and the sack is gone
// once all are registered.
TEST_F(RPGInvReg, ASplitAppendsOnlyNamedEntries)
{
	ASSERT_TRUE(m_spChar->AddItem("sack"));
	const int nBefore = Inv()->GetNumChildren();
	EXPECT_TRUE(m_spChar->SplitItem(Entry("sack"), 0));
	for (int i = 0; i < Inv()->GetNumChildren(); i++)
		EXPECT_NE(Inv()->GetChild(i)->GetThisName(), CStr("")) << i;
	// Sack out, stick and stone in (with the "SPLITFOCUS" key this node lacked); an
	// item splits into its first two split names only.
	EXPECT_EQ(Inv()->GetNumChildren(), nBefore + 2);
	EXPECT_EQ(Entry("sack"), -1);
	EXPECT_GE(Entry("STICK"), 0);
	EXPECT_GE(Entry("STONE"), 0);
	EXPECT_EQ(Entry("HOOK"), -1);
	EXPECT_FALSE(Holds(0x101C));
	EXPECT_TRUE(Holds(0x1016));
	EXPECT_TRUE(Holds(0x1017));
	EXPECT_FALSE(Holds(0x1011));
	EXPECT_EQ(Inv()->GetValuei("SPLITFOCUS"), 0x1016);
}

TEST_F(RPGInvReg, EntriesByInventoryAndByName)
{
	// Inventories 4 and 7 are never shown.
	const std::pair<const char*, bool> lItems[] = {{"charm", false}, {"relic", false}, {"gem", true}, {"stick", true}};
	for (const auto& c : lItems)
	{
		ASSERT_TRUE(m_spChar->AddItem(c.first)) << c.first;
		EXPECT_EQ(Entry(c.first) >= 0, c.second) << c.first;
	}
	// Another item under the same name takes the one entry; updating the first
	// rewrites it.
	TPtr<CRPG_Object_Item> spOther = NewItem("rope");
	spOther->m_Name = "gem";
	ASSERT_TRUE(m_spChar->AddItemToInventory(0, 1, spOther));
	int nGem = 0;
	for (const std::string& Name : Entries())
		nGem += Name == "gem";
	EXPECT_EQ(nGem, 1);
	EXPECT_EQ(Inv()->FindChild("gem")->GetValuei("ITEMID"), 0x1010);
	EXPECT_TRUE(m_spChar->UpdateItemInInvReg(m_spChar->FindItem(0x1002)));
	EXPECT_EQ(Inv()->FindChild("gem")->GetValuei("ITEMID"), 0x1002);
	EXPECT_EQ(Inv()->FindChild("gem")->FindChild("COMBINE")->GetNumChildren(), 0);
	// No entry to update.
	EXPECT_FALSE(m_spChar->UpdateItemInInvReg(m_spChar->FindItem(0x4001)));
	EXPECT_FALSE(m_spChar->UpdateItemInInvReg(nullptr));
}

TEST_F(RPGInvReg, AnEntryWithoutIdentifierIsNoIngredient)
{
	ASSERT_TRUE(m_spChar->AddItem("rope"));
	ASSERT_TRUE(m_spChar->AddItem("hook"));
	Inv()->CreateDir("hook_drawing");
	const std::vector<std::string> lBefore = Entries();
	for (const auto& Pair : {std::make_pair(Entry("rope"), Entry("hook_drawing")), std::make_pair(Entry("hook_drawing"), Entry("hook"))})
	{
		bool bOK = true;
		EXPECT_EQ(ConsoleOf([&] { bOK = m_spChar->CombineItems(Pair.first, Pair.second, 0); }),
			std::vector<std::string> {"ERROR: (CRPG_Object_Char::CombineItems) Couldn't find ITEMID key in client reg"});
		EXPECT_FALSE(bOK);
		EXPECT_EQ(Entries(), lBefore);
		EXPECT_TRUE(Holds(0x1010) && Holds(0x1011));
		EXPECT_FALSE(Holds(0x1012));
	}
	EXPECT_EQ(ConsoleOf([&] { EXPECT_FALSE(m_spChar->SplitItem(Entry("hook_drawing"), 0)); }),
		std::vector<std::string> {"ERROR: (CRPG_Object_Inventory_Reg::SplitItem) Couldn't find ITEMID key in client reg"});
}

// ---------------------------------------------------------------------------------
// Taking items out, the status keys, and what happens without the node
// ---------------------------------------------------------------------------------

// An item that leaves its inventory by itself when it is unequipped, as an item's own
// handler may.
class CRPG_Object_SlipItem : public CRPG_Object_Item
{
	MRTC_DECLARE;

public:
	bool OnUnequip(int _iOwner, CRPG_Object* _pChar) override
	{
		CRPG_Object_Item::OnUnequip(_iOwner, _pChar);
		if (CRPG_Object_Char* pChar = dynamic_cast<CRPG_Object_Char*>(_pChar))
			if (CRPG_Object_Inventory* pInventory = pChar->GetInventory(GetInventoryNumber()))
				pInventory->RemoveItemByIdentifier(pChar, GetIdentifier());
		return true;
	}
};
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_SlipItem, CRPG_Object_Item);

namespace
{
class RPGInvRegTakeOut : public RPGInvReg
{
public:
	void SetUp() override
	{
		RPGInvReg::SetUp();
		spCRegistry spMore = NGameClassesTest::ParseRegistry(R"(
*slip_rope
{
	*RPGCLASS "SlipItem"
	*ITEMID 0x101D
	*COMBINE
	{
		*hook "grapple"
	}
}
)");
		CRegistry* pTemplates = S()->Registry_GetServer()->FindChild("RPGTEMPLATES");
		for (int i = 0; i < spMore->GetNumChildren(); i++)
			pTemplates->AddKey(spMore->GetChild(i));
	}
};
} // namespace

// The second ingredient leaves on its own while it is unequipped, so it cannot be taken
// out: the first one comes back, the product goes, and the entries are as they were.
TEST_F(RPGInvRegTakeOut, ACombinationWhoseIngredientCannotBeTakenOutIsUndone)
{
	ASSERT_TRUE(m_spChar->AddItem("slip_rope"));
	ASSERT_TRUE(m_spChar->AddItem("hook"));
	ASSERT_TRUE(dynamic_cast<CRPG_Object_SlipItem*>(m_spChar->FindItem(0x101D)));
	m_spChar->m_lspHand[1] = m_spChar->FindItem(0x101D);
	const std::vector<std::string> lBefore = Entries();
	std::vector<std::string> lValues;
	for (int i = 0; i < Inv()->GetNumChildren(); i++)
		lValues.push_back(Inv()->GetChild(i)->GetValue("ITEMID").Str());

	bool bOK = true;
	const std::vector<std::string> lLines =
		ConsoleOf([&] { bOK = m_spChar->CombineItems(Entry("slip_rope"), Entry("hook"), 5); });
	EXPECT_FALSE(bOK);
	EXPECT_EQ(lLines, std::vector<std::string> {"ERROR: (CRPG_Object_Char::CombineItems) Couldn't remove objects from inventory"});
	EXPECT_TRUE(Holds(0x1011));  // put back
	EXPECT_FALSE(Holds(0x1012)); // no product beside its ingredients
	EXPECT_FALSE(Holds(0x101D)); // gone by its own hand
	EXPECT_EQ(m_spChar->GetInventory(1)->GetNumItems(), 1);
	EXPECT_EQ(Entries(), lBefore);
	for (int i = 0; i < Inv()->GetNumChildren(); i++)
		EXPECT_STREQ(Inv()->GetChild(i)->GetValue("ITEMID").Str(), lValues[size_t(i)].c_str()) << i;
	EXPECT_EQ(Inv()->FindIndex("COMBINED"), -1);
	EXPECT_EQ(Inv()->FindIndex("REMOVED"), -1);
}

TEST_F(RPGInvReg, TheStatusKeysFollowTheHandsAndHealth)
{
	ASSERT_TRUE(m_spChar->AddItem("rope"));
	ASSERT_TRUE(m_spChar->AddItem("hook"));
	m_spChar->m_lspHand[0] = m_spChar->FindItem(0x1011);
	m_spChar->Health().m_Value = 37.75f;
	m_spChar->UpdateInvRegStatus();
	EXPECT_EQ(Inv()->GetValuei("EQ_W"), 0x1011);
	EXPECT_EQ(Inv()->GetValuei("EQ_I"), 0);
	EXPECT_EQ(Inv()->GetValuei("HEALTH"), 37);
	m_spChar->m_lspHand[0] = nullptr;
	m_spChar->m_lspHand[1] = m_spChar->FindItem(0x1010);
	m_spChar->Health().m_Value = 5.0f;
	m_spChar->UpdateInvRegStatus();
	EXPECT_EQ(Inv()->GetValuei("EQ_W"), 0);
	EXPECT_EQ(Inv()->GetValuei("EQ_I"), 0x1010);
	EXPECT_EQ(Inv()->GetValuei("HEALTH"), 5);

	// A plain character writes nothing.
	m_spChar->m_bPlayer = false;
	m_spChar->Health().m_Value = 80.0f;
	m_spChar->UpdateInvRegStatus();
	EXPECT_EQ(Inv()->GetValuei("HEALTH"), 5);
}

TEST_F(RPGInvReg, WithoutTheInventoryNodeNothingIsWritten)
{
	ASSERT_TRUE(m_spChar->AddItem("bundle"));
	const int iBundle = Entry("bundle");
	S()->m_spGameStateReg->DeleteKey("INVENTORY");
	ASSERT_EQ(Inv(), nullptr);
	const std::string Missing = "ERROR: (CRPG_Object_Char::GetInvReg()) No Inventory key in client reg";
	TPtr<CRPG_Object_Item> spHook = NewItem("hook");
	struct
	{
		const char* m_pWhat;
		std::function<bool()> m_Do;
	} lCases[] = {
		{"add", [&] { return m_spChar->AddItemToInvReg(spHook, nullptr); }},
		{"update", [&] { return m_spChar->UpdateItemInInvReg(spHook); }},
		{"remove", [&] { return m_spChar->RemoveItemFromInvReg("hook"); }},
		{"combine", [&] { return m_spChar->CombineItems(0, 1, 0); }},
		{"split", [&] { return m_spChar->SplitItem(iBundle, 0); }},
	};
	for (const auto& c : lCases)
	{
		bool bOK = true;
		EXPECT_EQ(ConsoleOf([&] { bOK = c.m_Do(); }), std::vector<std::string> {Missing}) << c.m_pWhat;
		EXPECT_FALSE(bOK) << c.m_pWhat;
	}
	EXPECT_EQ(ConsoleOf([&] { m_spChar->UpdateInvRegStatus(); }), std::vector<std::string> {Missing});
	EXPECT_EQ(ConsoleOf([&] { EXPECT_EQ(m_spChar->GetInvReg(), nullptr); }), std::vector<std::string> {Missing});
	// The bundle was not split.
	EXPECT_TRUE(Holds(0x1015));
	EXPECT_FALSE(Holds(0x1016));
}

TEST_F(RPGInvReg, AStaleEntryIsNotSplit)
{
	ASSERT_TRUE(m_spChar->AddItem("bundle"));
	spCRegistry spStale = Inv()->FindChild("bundle")->Duplicate();
	ASSERT_TRUE(m_spChar->RemoveItem(0, 0x1015));
	Inv()->AddReg(spStale);
	const std::vector<std::string> lBefore = Entries();
	bool bOK = true;
	EXPECT_EQ(ConsoleOf([&] { bOK = m_spChar->SplitItem(Entry("bundle"), 0); }),
		std::vector<std::string> {"ERROR: (CRPG_Object_Inventory_Reg::SplitItem) Couldn't find item in inventory"});
	EXPECT_FALSE(bOK);
	EXPECT_EQ(Entries(), lBefore);
	EXPECT_FALSE(Holds(0x1016));
	EXPECT_FALSE(Holds(0x1017));
}
