/*
 * Keeps a character's items as the child objects of an RPG object and works on them by index. The
 * find functions turn an identifier, name or type into an index, -1 for no match, and GetItem
 * turns that index into an item or null; removal, replacement and stacking are built on these two
 * steps. The inherited child list and m_iSelected are the shared state. Adding and cycling can
 * move the selection but removal does not, so GetSelectedItem checks the index before using it.
 */
#include "WRPGInventory.h"

#include "MRTC_CallGraph.h"

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Inventory, CRPG_Object);

CRPG_Object_Inventory::CRPG_Object_Inventory() : m_iSelected(-1) {}

void CRPG_Object_Inventory::OnCreate()
{
	CRPG_Object::OnCreate();
	m_iSelected = -1;
}

bool CRPG_Object_Inventory::OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject)
{
	MSCOPESHORT(CRPG_Object_Inventory::OnProcess);
	// The length is read again on each pass, so the index stays in range when an item's processing
	// shortens the list.
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		// Held for the call: an item's processing may change the inventory.
		spCRPG_Object spItem = m_lspChildren[i];
		if (spItem)
			spItem->OnProcess(_pChar, _pMat, _iObject);
	}
	return true;
}

// ---------------------------------------------------------------------------------
bool CRPG_Object_Inventory::AddItem(CRPG_Object*, CRPG_Object_Item* _pItem)
{
	if (!_pItem)
		return false;
	const int iItem = AddChild(spCRPG_Object(_pItem));
	// Only -1 counts as no selection here; an index left stale by a removal stays until
	// GetSelectedItem or Cycle corrects it.
	if (m_iSelected == -1)
		m_iSelected = iItem;
	return m_lspChildren.ValidPos(iItem);
}

int CRPG_Object_Inventory::StackItem(CRPG_Object*, CRPG_Object_Item* _pItem)
{
	if (!_pItem)
		return 0;
	CRPG_Object_Item* pStack = FindItemByIdentifier(_pItem->GetIdentifier());
	// Without the identity test an item already in the list would be added to its own count. With
	// a stack of 8 and a maximum of 10, an incoming 5 fills it to 10 and the base AddFrom returns
	// 3; the incoming item's own count is not reduced.
	if (!pStack || pStack == _pItem)
		return _pItem->GetNumItems();
	return pStack->AddFrom(_pItem);
}

bool CRPG_Object_Inventory::RemoveItem(CRPG_Object*, int _iItem)
{
	// A failed search arrives as -1, for which GetItem gives null, so the two lookups below can
	// pass their result on unchecked.
	if (!GetItem(_iItem))
		return false;
	RemoveChild(_iItem);
	return true;
}

bool CRPG_Object_Inventory::RemoveItemByName(CRPG_Object* _pCaller, const char* _pName)
{
	return RemoveItem(_pCaller, FindIndexByName(_pName));
}

bool CRPG_Object_Inventory::RemoveItemByIdentifier(CRPG_Object* _pCaller, int _Identifier)
{
	return RemoveItem(_pCaller, FindIndexByIdentifier(_Identifier));
}

bool CRPG_Object_Inventory::ReplaceOrAddByIdentifier(CRPG_Object* _pCaller, CRPG_Object_Item* _pItem)
{
	if (!_pItem)
		return false;
	const int iItem = FindIndexByIdentifier(_pItem->GetIdentifier());
	if (iItem < 0)
		return AddItem(_pCaller, _pItem);
	// The new item takes over the old index, so a selection on that slot now means the new item.
	SetItem(iItem, _pItem);
	return true;
}

bool CRPG_Object_Inventory::ReplaceOrAddByType(CRPG_Object* _pCaller, CRPG_Object_Item* _pItem)
{
	if (!_pItem)
		return false;
	const int iItem = FindIndexByType(_pItem->GetItemType());
	if (iItem < 0)
		return AddItem(_pCaller, _pItem);
	SetItem(iItem, _pItem);
	return true;
}

// ---------------------------------------------------------------------------------
CRPG_Object_Item* CRPG_Object_Inventory::GetItem(int _iItem)
{
	return dynamic_cast<CRPG_Object_Item*>(GetChild(_iItem));
}

void CRPG_Object_Inventory::SetItem(int _iItem, CRPG_Object_Item* _pItem)
{
	m_lspChildren[_iItem] = spCRPG_Object(_pItem); // range-checked
}

CRPG_Object_Item* CRPG_Object_Inventory::GetSelectedItem()
{
	if (m_lspChildren.Len() == 0)
		return nullptr;
	// Removing the last of three items while it is selected leaves index 2 with a length of 2; the
	// selection then falls back to 0.
	if (!m_lspChildren.ValidPos(m_iSelected))
		m_iSelected = 0;
	return GetItem(m_iSelected);
}

CRPG_Object_Item* CRPG_Object_Inventory::Cycle(int _Step)
{
	const int n = m_lspChildren.Len();
	// At most one full round: with three items and slot 2 selected, a step of 1 tries 0, 1 and
	// then 2 itself, so a lone selectable item is found again.
	for (int i = 0; i < n; i++)
	{
		m_iSelected += _Step;
		if (m_iSelected >= n)
			m_iSelected = 0;
		else if (m_iSelected < 0)
			m_iSelected = n - 1;
		CRPG_Object_Item* pItem = GetItem(m_iSelected);
		if (pItem && !(pItem->GetFlags() & RPG_ITEM_FLAGS_UNSELECTABLE))
			return pItem;
	}
	return nullptr;
}

CRPG_Object_Item* CRPG_Object_Inventory::SelectNext() { return Cycle(1); }
CRPG_Object_Item* CRPG_Object_Inventory::SelectPrevious() { return Cycle(-1); }

CRPG_Object_Item* CRPG_Object_Inventory::SelectByIdentifier(int _Identifier)
{
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (CRPG_Object_Item* pItem = GetItem(i); pItem && pItem->GetIdentifier() == _Identifier)
		{
			m_iSelected = i;
			return pItem;
		}
	return nullptr;
}

int CRPG_Object_Inventory::FindIndexByIdentifier(int _Identifier)
{
	// GetItemIdentifier answers -1 for no item, so that value must not match one.
	if (_Identifier == -1)
		return -1;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (CRPG_Object_Item* pItem = GetItem(i);
			pItem && pItem->GetIdentifier() == _Identifier && !(pItem->GetFlags() & RPG_ITEM_FLAGS_REMOVED))
			return i;
	return -1;
}

int CRPG_Object_Inventory::FindIndexByName(const char* _pName)
{
	if (!_pName)
		return -1;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (CRPG_Object_Item* pItem = GetItem(i);
			pItem && pItem->m_Name.CompareNoCase(_pName) == 0 && !(pItem->GetFlags() & RPG_ITEM_FLAGS_REMOVED))
			return i;
	return -1;
}

int CRPG_Object_Inventory::FindIndexByType(int _Type)
{
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (CRPG_Object_Item* pItem = GetItem(i);
			pItem && pItem->GetItemType() == _Type && !(pItem->GetFlags() & RPG_ITEM_FLAGS_REMOVED))
			return i;
	return -1;
}

CRPG_Object_Item* CRPG_Object_Inventory::FindItemByIdentifier(int _Identifier)
{
	return GetItem(FindIndexByIdentifier(_Identifier));
}

CRPG_Object_Item* CRPG_Object_Inventory::FindItemByName(const char* _pName) { return GetItem(FindIndexByName(_pName)); }
CRPG_Object_Item* CRPG_Object_Inventory::FindItemByType(int _Type) { return GetItem(FindIndexByType(_Type)); }

int CRPG_Object_Inventory::GetItemIdentifier(int _iItem)
{
	CRPG_Object_Item* pItem = GetItem(_iItem);
	return pItem ? pItem->GetIdentifier() : -1;
}

void CRPG_Object_Inventory::ForEachItem(int _Value, CRPG_Object* _pChar)
{
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		// This reference keeps the item alive while its hook runs, even if the hook takes it out
		// of the list.
		spCRPG_Object spKeep = m_lspChildren[i];
		if (CRPG_Object_Item* pItem = dynamic_cast<CRPG_Object_Item*>(spKeep.Get()))
			pItem->OnNotify(_Value, _pChar);
	}
}
