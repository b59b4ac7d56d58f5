// The character's inventories and equipment: items entering and leaving, finding,
// equipping, selecting and cycling them, activation by the anim graph, and the
// queries about bows, arrows and potions.
#include "WRPGChar.h"

#include "WRPGPotion.h"
#include "WRPGUtil.h"

#include "../WDamageMsg.h"

#include "Server/WServer.h"

#include <cmath>

namespace
{
void* ContextWord(int _iContext) { return reinterpret_cast<void*>(mint(_iContext)); }
} // namespace

// ---------------------------------------------------------------------------------
// Items in and out
// ---------------------------------------------------------------------------------
CRPG_Object_Item* CRPG_Object_Char::AddItem(const char* _pTemplate, int _nItems, bool _bSelect, int _iContext)
{
	if (!_pTemplate)
		return nullptr;
	spCRPG_Object spObj = CreateObject(_pTemplate, m_pWServer, ContextWord(_iContext));
	TPtr<CRPG_Object_Item> spItem = dynamic_cast<CRPG_Object_Item*>(spObj.Get());
	if (!spItem)
		return nullptr;
	const int iInventory = spItem->GetInventoryNumber();
	// The count is passed on just for stackable items: asking for 5 of an item without the ADDABLE
	// flag still yields one object with its own count.
	if ((spItem->GetFlags() & RPG_ITEM_FLAGS_ADDABLE) && _nItems > 1)
		spItem->SetNumItems(_nItems);

	CRPG_Object_Item* pResult = spItem;
	CRPG_Object_Item* pFound = FindItem(spItem->GetIdentifier());
	if (!pFound)
	{
		// An item no inventory takes is not kept.
		if (!AddItemToInventory(_iContext, iInventory, spItem))
			return nullptr;
	}
	else
	{
		CRPG_Object_Inventory* pInventory = GetInventory(iInventory);
		bool bMerged = false;
		if (pFound->GetFlags() & RPG_ITEM_FLAGS_ADDABLE)
		{
			// StackItem returns what did not fit. With 5 arriving, an excess of 2 counts as merged
			// and the old item becomes the result; an excess of 5 means nothing was taken, and the
			// new item replaces the old one below.
			const int Excess = pInventory->StackItem(this, spItem);
			if (Excess != spItem->GetNumItems())
			{
				pResult = pFound;
				UpdateItemInInvReg(pFound);
				bMerged = true;
			}
			else
				UpdateItemInInvReg(spItem);
		}
		if (!bMerged)
		{
			// The old item leaves the character: whatever hand holds it lets go.
			UnequipEverywhere(pFound, _iContext);
			// Entries are removed by name, so the old one must go before the new item, which may
			// bear the same name, is entered.
			RemoveItemFromInvReg(pFound->m_Name.Str());
			AddItemToInvReg(spItem, nullptr);
			pInventory->ReplaceOrAddByIdentifier(this, spItem);
		}
	}

	pResult->OnPickup(_iContext, this);
	if (_bSelect)
		SelectItem(_iContext, pResult->GetIdentifier(), -1);
	return pResult;
}

bool CRPG_Object_Char::AddItemToInventory(int, int _iInventory, CRPG_Object* _pObj)
{
	CRPG_Object_Item* pItem = dynamic_cast<CRPG_Object_Item*>(_pObj);
	CRPG_Object_Inventory* pInventory = GetInventory(_iInventory);
	if (!pItem || !pInventory || !pInventory->AddItem(this, pItem))
		return false;
	// Registered after the inventory has accepted the item, so a refused item leaves no registry
	// entry.
	AddItemToInvReg(pItem, nullptr);
	return true;
}

// Empties the hands and the bow slot but leaves the inventory alone. Call it before an inventory
// drops an item, or a hand would go on holding it.
void CRPG_Object_Char::UnequipEverywhere(CRPG_Object_Item* _pItem, int _iOwner)
{
	if (!_pItem)
		return;
	for (int iHand = 0; iHand < NUM_HANDS; iHand++)
		if (m_lspHand[iHand].Get() == _pItem)
			Unequip(iHand, _iOwner);
	if (m_spBowSlot.Get() == _pItem)
	{
		TPtr<CRPG_Object_Item> spKeep = m_spBowSlot;
		m_spBowSlot = nullptr;
		spKeep->OnUnequip(_iOwner, this);
	}
}

bool CRPG_Object_Char::RemoveItem(int _iContext, int _Identifier)
{
	CRPG_Object_Item* pItem = FindItem(_Identifier);
	if (!pItem)
		return false;
	// Held for the removal: the hands may hold the last other reference.
	TPtr<CRPG_Object_Item> spKeep = pItem;
	RemoveItemFromInvReg(pItem->m_Name.Str());
	UnequipEverywhere(pItem, _iContext);
	return GetInventory(pItem->GetInventoryNumber())->RemoveItemByIdentifier(this, _Identifier);
}

bool CRPG_Object_Char::RemoveItemByName(int _iOwner, const char* _pName)
{
	for (int i = 0; i < NUM_INVENTORIES; i++)
		if (CRPG_Object_Inventory* pInventory = GetInventory(i))
			if (CRPG_Object_Item* pItem = pInventory->FindItemByName(_pName))
				return RemoveItem(_iOwner, pItem->GetIdentifier());
	return false;
}

// Replaces but does not add: the result is false if no item of this type is held. The new item
// goes into the inventory where the old one was found.
bool CRPG_Object_Char::ReplaceItemOfType(int _iContext, CRPG_Object_Item* _pItem)
{
	if (!_pItem)
		return false;
	for (int i = 0; i < NUM_INVENTORIES; i++)
	{
		CRPG_Object_Inventory* pInventory = GetInventory(i);
		if (!pInventory)
			break;
		if (CRPG_Object_Item* pOld = pInventory->FindItemByType(_pItem->GetItemType()))
		{
			UnequipEverywhere(pOld, _iContext);
			return pInventory->ReplaceOrAddByType(this, _pItem);
		}
	}
	return false;
}

// True means the item was removed, not merely damaged; the result of OnDamage decides whether it
// has to go.
bool CRPG_Object_Char::DamageItem(CRPG_Object_Item* _pItem, const CWO_DamageMsg& _Damage, int _iContext)
{
	if (!_pItem || !_pItem->OnDamage(_Damage, _iContext))
		return false;
	return RemoveItem(_iContext, _pItem->GetIdentifier());
}

// An identifier carries its inventory number above INVENTORY_SHIFT, so just one inventory is
// searched. Negative values are refused first, because shifting them would give a negative
// inventory number; SelectItem uses them as special codes.
CRPG_Object_Item* CRPG_Object_Char::FindItem(int _Identifier)
{
	if (_Identifier < 0)
		return nullptr;
	CRPG_Object_Inventory* pInventory = GetInventory(_Identifier >> CRPG_Object_Item::INVENTORY_SHIFT);
	return pInventory ? pInventory->FindItemByIdentifier(_Identifier) : nullptr;
}

CRPG_Object_Item* CRPG_Object_Char::FindItemByName(const char* _pName)
{
	for (int i = 0; i < NUM_INVENTORIES; i++)
	{
		CRPG_Object_Inventory* pInventory = GetInventory(i);
		// The search stops at the first missing inventory, so existing ones must be numbered
		// without a gap from 0.
		if (!pInventory)
			break;
		if (CRPG_Object_Item* pItem = pInventory->FindItemByName(_pName))
			return pItem;
	}
	return nullptr;
}

CRPG_Object_Item* CRPG_Object_Char::FindItemByType(int _Type)
{
	for (int i = 0; i < NUM_INVENTORIES; i++)
	{
		CRPG_Object_Inventory* pInventory = GetInventory(i);
		if (!pInventory)
			break;
		if (CRPG_Object_Item* pItem = pInventory->FindItemByType(_Type))
			return pItem;
	}
	return nullptr;
}

// Bows are looked for in inventory 3, other types in inventory 0 alone; FindItemByType searches
// more widely.
bool CRPG_Object_Char::HasItemOfType(int _Type)
{
	if (_Type == RPG_ITEMTYPE_BOW)
		return HasBow();
	CRPG_Object_Inventory* pInventory = GetInventory(0);
	return pInventory && pInventory->FindItemByType(_Type);
}

// ---------------------------------------------------------------------------------
// Hands
// ---------------------------------------------------------------------------------
CRPG_Object_Item* CRPG_Object_Char::GetEquippedItem(int _iHand)
{
	return (_iHand >= 0 && _iHand < NUM_HANDS) ? m_lspHand[_iHand].Get() : nullptr;
}

// A null item is ignored and the hand keeps what it holds; Unequip is the way to empty it.
// SelectNextItem and SelectPreviousItem rely on this: an inventory number out of range reaches
// Equip as a hand, but with a null item.
void CRPG_Object_Char::Equip(int _iHand, CRPG_Object_Item* _pItem, int _iOwner)
{
	if (!_pItem || _iHand < 0 || _iHand >= NUM_HANDS)
		return;
	m_lspHand[_iHand] = _pItem;
	_pItem->OnEquip(_iOwner, this);
	if (_iHand == 1)
		SendMessage(_iOwner, OBJMSG_CHAR_UPDATEITEMMODEL, 1);
	else if (_iHand == 0)
	{
		_pItem->GetAttachModels().m_State = 0;
		SendMessage(_iOwner, OBJMSG_CHAR_UPDATEITEMMODEL, 0);
	}
}

void CRPG_Object_Char::Unequip(int _iHand, int _iOwner)
{
	if (_iHand < 0 || _iHand >= NUM_HANDS)
		return;
	if (TPtr<CRPG_Object_Item> spItem = m_lspHand[_iHand])
	{
		spItem->OnUnequip(_iOwner, this);
		m_lspHand[_iHand] = nullptr;
	}
	if (_iHand <= 1)
		SendMessage(_iOwner, OBJMSG_CHAR_UPDATEITEMMODEL, _iHand);
}

CRPG_Object_Item* CRPG_Object_Char::GetSelectedOf(int _iInventory)
{
	CRPG_Object_Inventory* pInventory = GetInventory(_iInventory);
	return pInventory ? pInventory->GetSelectedItem() : nullptr;
}

// The code has three forms: -1 and -2 empty hand 0 and hand 1, -3 to -6 take the selected item of
// inventories 0 to 3, and values from 0 up are item identifiers. A hand of -1 asks for the natural
// hand.
bool CRPG_Object_Char::SelectItem(int _iOwner, int _Code, int _iHand)
{
	if (_Code == -1 || _Code == -2)
	{
		Unequip(-1 - _Code, _iOwner);
		return true;
	}
	CRPG_Object_Item* pItem = nullptr;
	int iNatural = 0;
	if (_Code >= -6 && _Code <= -3)
	{
		// For example -4 gives -3 + 4 = inventory 1, and its low bit gives hand 1; inventories 0
		// and 2 go to hand 0.
		const int iInventory = -3 - _Code;
		pItem = GetSelectedOf(iInventory);
		iNatural = iInventory & 1;
	}
	else
	{
		if (_Code < 0)
			return false;
		const int iInventory = _Code >> CRPG_Object_Item::INVENTORY_SHIFT;
		if (iInventory == 5 || iInventory == 6 || iInventory >= NUM_INVENTORIES)
			return false;
		if (CRPG_Object_Inventory* pInventory = GetInventory(iInventory))
			pItem = pInventory->SelectByIdentifier(_Code);
		iNatural = (iInventory == 0 || iInventory == 2) ? 0 : 1;
	}
	// If no item was found, Equip does nothing and the result is still true, so true does not
	// prove that something is held.
	Equip((_iHand == -1) ? iNatural : _iHand, pItem, _iOwner);
	return true;
}

// The inventory number doubles as the hand number, hence the limit to 0 to 2: inventory 2 fills
// hand 2, which CanShootBow reads for arrows.
bool CRPG_Object_Char::EquipNextItem(int _iOwner, int _iInventory)
{
	if (_iInventory < 0 || _iInventory > 2)
		return false;
	CRPG_Object_Inventory* pInventory = GetInventory(_iInventory);
	if (!pInventory || pInventory->GetNumItems() < 1)
		return false;
	Equip(_iInventory, pInventory->SelectNext(), _iOwner);
	return true;
}

bool CRPG_Object_Char::EquipSelectedItem(int _iOwner, int _iInventory, int _iHand)
{
	CRPG_Object_Item* pItem = GetSelectedOf(_iInventory);
	if (!pItem)
		return false;
	Equip(_iHand, pItem, _iOwner);
	return true;
}

CRPG_Object_Item* CRPG_Object_Char::SelectNextItem(int _iOwner, int _iInventory)
{
	CRPG_Object_Inventory* pInventory = (_iInventory >= 0 && _iInventory <= 2) ? GetInventory(_iInventory) : nullptr;
	CRPG_Object_Item* pItem = pInventory ? pInventory->SelectNext() : nullptr;
	Equip(_iInventory, pItem, _iOwner);
	return pItem;
}

CRPG_Object_Item* CRPG_Object_Char::SelectPreviousItem(int _iOwner, int _iInventory)
{
	CRPG_Object_Inventory* pInventory = (_iInventory >= 0 && _iInventory <= 2) ? GetInventory(_iInventory) : nullptr;
	CRPG_Object_Item* pItem = pInventory ? pInventory->SelectPrevious() : nullptr;
	Equip(_iInventory, pItem, _iOwner);
	return pItem;
}

bool CRPG_Object_Char::HasSeveralItems(int _iInventory)
{
	CRPG_Object_Inventory* pInventory = (_iInventory >= 0 && _iInventory <= 2) ? GetInventory(_iInventory) : nullptr;
	return pInventory && pInventory->GetNumItems() > 1;
}

// ---------------------------------------------------------------------------------
// Activation
// ---------------------------------------------------------------------------------
namespace
{
// Marks a found item active and lets it act; false when nothing was found.
bool ActivateFound(CRPG_Object_Char* _pChar, CRPG_Object_Item* _pItem, const CMat4Dfp32* _pMat, int _iOwner)
{
	if (!_pItem)
		return false;
	_pItem->SetOwnerObject(_iOwner);
	// Set before Activate, so the item is already marked active during the call. The result of
	// Activate is not looked at: true here means that an item was found.
	_pItem->GetFlagsRef() |= RPG_ITEM_FLAGS_ACTIVATED;
	_pItem->Activate(_pChar, _pMat, _iOwner);
	return true;
}

bool DeactivateFound(CRPG_Object_Char* _pChar, CRPG_Object_Item* _pItem, const CMat4Dfp32* _pMat, int _iOwner)
{
	if (!_pItem)
		return false;
	_pItem->GetFlagsRef() &= ~uint32(RPG_ITEM_FLAGS_ACTIVATED);
	_pItem->Deactivate(_pChar, _pMat, _iOwner);
	return true;
}
} // namespace

bool CRPG_Object_Char::ActivateItem(int _Identifier, const CMat4Dfp32* _pMat, int _iOwner)
{
	return ActivateFound(this, FindItem(_Identifier), _pMat, _iOwner);
}

bool CRPG_Object_Char::DeactivateItem(int _Identifier, const CMat4Dfp32* _pMat, int _iOwner)
{
	return DeactivateFound(this, FindItem(_Identifier), _pMat, _iOwner);
}

bool CRPG_Object_Char::ActivateItemInSlot(int _iInventory, const CMat4Dfp32* _pMat, int _iOwner)
{
	return ActivateFound(this, GetSelectedOf(_iInventory), _pMat, _iOwner);
}

bool CRPG_Object_Char::DeactivateItemInSlot(int _iInventory, const CMat4Dfp32* _pMat, int _iOwner)
{
	return DeactivateFound(this, GetSelectedOf(_iInventory), _pMat, _iOwner);
}

bool CRPG_Object_Char::IsItemInSlotActive(int _iInventory)
{
	CRPG_Object_Item* pItem = GetSelectedOf(_iInventory);
	return pItem && (pItem->GetFlags() & RPG_ITEM_FLAGS_ACTIVATED);
}

// Unlike ActivateItem, this leaves the ACTIVATED flag alone and returns the item's own result.
bool CRPG_Object_Char::ActivateItemObject(CRPG_Object_Item* _pItem, const CMat4Dfp32* _pMat, int _iOwner)
{
	if (!_pItem)
		return false;
	_pItem->SetOwnerObject(_iOwner);
	return _pItem->Activate(this, _pMat, _iOwner);
}

// _bAllow lifts the FORCESELECTED refusal but not UNSELECTABLE or REMOVED; the item itself has the
// last word.
bool CRPG_Object_Char::CanSelectItem(CRPG_Object_Item* _pItem, bool _bAllow)
{
	if (!_pItem)
		return false;
	const uint32 Flags = _pItem->GetFlags();
	if ((Flags & RPG_ITEM_FLAGS_FORCESELECTED) && !_bAllow)
		return false;
	if (Flags & (RPG_ITEM_FLAGS_UNSELECTABLE | RPG_ITEM_FLAGS_REMOVED))
		return false;
	return _pItem->IsSelectable(_bAllow);
}

// ---------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------
int CRPG_Object_Char::GetEquippedItemType()
{
	if (m_lspHand[0])
		return m_lspHand[0]->GetItemType();
	if (m_lspHand[1])
		return m_lspHand[1]->GetItemType();
	return 0;
}

// Looks at hand 1; a bow placed in m_spBowSlot by ToggleBow does not count.
bool CRPG_Object_Char::HasBowEquipped() { return m_lspHand[1] && m_lspHand[1]->GetItemType() == RPG_ITEMTYPE_BOW; }

bool CRPG_Object_Char::HasBow()
{
	CRPG_Object_Inventory* pInventory = GetInventory(3);
	return pInventory && pInventory->FindItemByType(RPG_ITEMTYPE_BOW);
}

bool CRPG_Object_Char::HasArrows() { return GetNumArrows() > 0; }

int CRPG_Object_Char::GetNumArrows()
{
	CRPG_Object_Item* pArrows = GetSelectedOf(2);
	return pArrows ? pArrows->GetNumItems() : 0;
}

// The arrows must be in hand 2. HasArrows can be true while this is false, since it reads the
// selected stack of inventory 2.
bool CRPG_Object_Char::CanShootBow()
{
	return HasBowEquipped() && m_lspHand[2] && m_lspHand[2]->GetNumItems() > 0;
}

bool CRPG_Object_Char::IsBowActive()
{
	return HasBowEquipped() && (m_lspHand[1]->GetFlags() & RPG_ITEM_FLAGS_ACTIVATED);
}

bool CRPG_Object_Char::IsAnySlotItemActive()
{
	for (int iInventory : {0, 4, 7})
		if (IsItemInSlotActive(iInventory))
			return true;
	return false;
}

bool CRPG_Object_Char::HasPrayObject()
{
	CRPG_Object_Inventory* pInventory = GetInventory(1);
	return pInventory && pInventory->FindItemByName("item_pray_object");
}

bool CRPG_Object_Char::HasPotion()
{
	CRPG_Object_Inventory* pInventory = GetInventory(1);
	return pInventory && pInventory->FindItemByName("item_potion");
}

int CRPG_Object_Char::GetInventoryTotal(int _iInventory)
{
	CRPG_Object_Inventory* pInventory = GetInventory(_iInventory);
	// Summed in 64 bits and then clamped: two stacks of 2000000000 make 4000000000 and are
	// returned as 2147483647 instead of wrapping to a negative number.
	int64 Total = 0;
	for (int i = 0; pInventory && i < pInventory->GetNumItems(); i++)
		if (CRPG_Object_Item* pItem = pInventory->GetItem(i))
			Total += pItem->GetNumItems();
	return int(Total > INT32_MAX ? INT32_MAX : (Total < INT32_MIN ? INT32_MIN : Total));
}

// Takes the codes -3 to -6 as SelectItem does. With another code or no selected item the model is
// cleared, so the caller does not keep an old one.
void CRPG_Object_Char::GetSlotAttachModel(CAutoVar_AttachModel* _pModel, int _Code)
{
	if (!_pModel)
		return;
	CRPG_Object_Item* pItem = (_Code >= -6 && _Code <= -3) ? GetSelectedOf(-3 - _Code) : nullptr;
	if (pItem)
		_pModel->Copy(pItem->GetAttachModels());
	else
		_pModel->Clear();
}

void CRPG_Object_Char::NotifyItems(int _Value)
{
	for (int i = 0; i < NUM_INVENTORIES; i++)
		if (CRPG_Object_Inventory* pInventory = GetInventory(i))
			pInventory->ForEachItem(_Value, this);
}

// Picks the potion whose amount comes closest to the missing health, counting too much and too
// little alike. At 60 of 100 health, amounts of 25, 50 and 100 are off by 15, 10 and 60, so the 50
// is used.
void CRPG_Object_Char::UseBestHealthPotion()
{
	const CRPG_Attrib& H = Health();
	CRPG_Object_Inventory* pPotions = GetInventory(5);
	if (H.m_Value >= H.m_Max || !pPotions)
		return;
	CRPG_Object_Potion* pBest = nullptr;
	// Also a limit: a potion that misses by 10000 or more is not taken.
	int64 BestDistance = 10000;
	for (int i = 0; i < pPotions->GetNumItems(); i++)
	{
		CRPG_Object_Potion* pPotion = dynamic_cast<CRPG_Object_Potion*>(pPotions->GetItem(i));
		if (!pPotion)
			continue;
		const int64 Distance = std::llabs(int64(RPG_FloatToInt(fp64(pPotion->m_HealthAmount) + H.m_Value - H.m_Max)));
		// Strictly less, so the first of two equally good potions wins.
		if (Distance < BestDistance)
		{
			BestDistance = Distance;
			pBest = pPotion;
		}
	}
	if (!pBest)
		return;
	TPtr<CRPG_Object_Item> spKeep = pBest;
	// True keeps the potion and refreshes its entry; false makes it leave the character. The
	// reference above keeps it alive meanwhile.
	if (pBest->WorldUse(0, 0, 0, this))
		UpdateItemInInvReg(pBest);
	else
	{
		RemoveItemFromInvReg(pBest->m_Name.Str());
		RemoveItem(0, pBest->GetIdentifier());
	}
}

bool CRPG_Object_Char::ToggleBow(int _iOwner)
{
	if (HasBowEquipped())
	{
		if (CRPG_Object_Inventory* pWeapons = GetInventory(0))
			Equip(0, pWeapons->SelectNext(), _iOwner);
		return true;
	}
	CRPG_Object_Inventory* pBows = GetInventory(3);
	if (!pBows)
		return false;
	// The bow goes into its own slot, not into hand 1, which is why UnequipEverywhere has to check
	// that slot as well.
	m_spBowSlot = pBows->FindItemByType(RPG_ITEMTYPE_BOW);
	if (m_spBowSlot)
		m_spBowSlot->OnEquip(_iOwner, this);
	return true;
}

// ---------------------------------------------------------------------------------
// Specials and weapon types
// ---------------------------------------------------------------------------------
bool CRPG_Object_Char::IsSpecialAvailable(int _iSpecial)
{
	return GetSkill(_iSpecial) != nullptr && HasLearnedSkill(_iSpecial);
}

bool CRPG_Object_Char::CanUseSpecial(int _iSpecial)
{
	return IsSpecialAvailable(_iSpecial) && CanUseSkill(_iSpecial);
}

int CRPG_Object_Char::GetSpecialCharges(int _iSpecial)
{
	if (!CanUseSpecial(_iSpecial))
		return 0;
	if (m_Flags & RPG_CHAR_FLAGS_CHEAT_GIVEALL)
		return 1;
	CRPG_SkillBase* pSkill = GetSkill(_iSpecial);
	const fp32 ManaCost = pSkill->GetMana(), StaminaCost = pSkill->GetStamina();
	// -1 stands for no cost seen yet. With 50 mana at 20 each and 30 stamina at 10 each, the
	// counts are 2 and 3, and the smaller one, 2, is returned.
	fp32 n = -1.0f;
	if (ManaCost > 0.0f)
		n = std::floor(Mana().m_Value / ManaCost);
	if (StaminaCost > 0.0f)
	{
		const fp32 s = std::floor(Stamina().m_Value / StaminaCost);
		n = (n < 0.0f || s < n) ? s : n;
	}
	// Free of both costs: reported as one charge, since UseSpecial pays such a special once.
	if (n < 0.0f)
		return 1;
	// Capped before the cast, because converting a float too large for int is undefined.
	return (n > 1000000.0f) ? 1000000 : int(n);
}

// Pays up to _nTimes and stops at the first refusal, so asking for 3 with means for 2 returns 2.
// The active skill changes just when at least one payment went through.
int CRPG_Object_Char::UseSpecial(int _iSpecial, int _nTimes)
{
	if (!IsSpecialAvailable(_iSpecial))
		return 0;
	int nPaid = 0;
	while (nPaid < _nTimes && PaySkill(_iSpecial))
	{
		nPaid++;
		// A free special is paid once: nothing would ever stop the loop.
		if (m_Flags & RPG_CHAR_FLAGS_CHEAT_GIVEALL)
			break;
		CRPG_SkillBase* pSkill = GetSkill(_iSpecial);
		if (pSkill->GetMana() <= 0.0f && pSkill->GetStamina() <= 0.0f)
			break;
	}
	if (nPaid)
		m_iActiveSkill = _iSpecial;
	return nPaid;
}

// Hand 0 is asked first, so ammunition held there would hide a bow in hand 1; it is therefore
// reported as the bow.
int CRPG_Object_Char::GetCurrentWeaponType()
{
	const int Type = GetEquippedItemType();
	return (Type == RPG_ITEMTYPE_AMMO) ? RPG_ITEMTYPE_BOW : Type;
}

CRPG_Object_Item* CRPG_Object_Char::FindWeaponOfType(int _Type)
{
	if (_Type <= 0)
		return nullptr;
	CRPG_Object_Inventory* pInventory = GetInventory((_Type == RPG_ITEMTYPE_BOW) ? 3 : 0);
	return pInventory ? pInventory->FindItemByType(_Type) : nullptr;
}

bool CRPG_Object_Char::SelectWeaponType(int _iOwner, int _Type)
{
	CRPG_Object_Item* pItem = FindWeaponOfType(_Type);
	// With -1 the natural hand follows from the inventory: weapons of inventory 0 go to hand 0, a
	// bow from inventory 3 to hand 1, where HasBowEquipped looks.
	return pItem && SelectItem(_iOwner, pItem->GetIdentifier(), -1);
}
