// CRPG_Object_Inventory: the RPG object that holds a character's items as its
// children, in insertion order. It keeps one selected item, cycles the selection past
// unselectable items, finds items by identifier, name or type (skipping removed ones),
// stacks added items onto an item of the same identifier, replaces or adds items, and
// passes the per-tick processing on to every item.
//
// Main thread only. The first argument of the slot operations is the calling
// character's object; the inventory does not use it.
#ifndef WRPGINVENTORY_H
#define WRPGINVENTORY_H

#include "WRPGItem.h"

class CRPG_Object_Inventory : public CRPG_Object
{
	MRTC_DECLARE;

public:
	int32 m_iSelected; // -1 = nothing selected

	CRPG_Object_Inventory();

	// Selection -1.
	void OnCreate() override;
	// Every item's OnProcess (not Process) with the same arguments; true.
	bool OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;
	int GetKind() override { return 3; }

	// ---- Virtual operations added, in slot order ----
	// Appends the item; the first item added to an inventory without a selection
	// becomes the selection. False for a null item.
	virtual bool AddItem(CRPG_Object* _pCaller, CRPG_Object_Item* _pItem);
	// Adds the item's count to the item of the same identifier (not removed), dropping
	// the excess; the excess of AddFrom, or the item's whole count when there is none.
	virtual int StackItem(CRPG_Object* _pCaller, CRPG_Object_Item* _pItem);
	// Releases the item at a valid index and closes the gap; the selection index is
	// left as it is. False for an invalid index.
	virtual bool RemoveItem(CRPG_Object* _pCaller, int _iItem);
	virtual bool RemoveItemByName(CRPG_Object* _pCaller, const char* _pName);
	virtual bool RemoveItemByIdentifier(CRPG_Object* _pCaller, int _Identifier);
	// The item takes the slot of the item of the same identifier (not removed), or is
	// added. False only for a null item.
	virtual bool ReplaceOrAddByIdentifier(CRPG_Object* _pCaller, CRPG_Object_Item* _pItem);
	// The same keyed by item type.
	virtual bool ReplaceOrAddByType(CRPG_Object* _pCaller, CRPG_Object_Item* _pItem);

	// ---- Items ----
	int GetNumItems() const { return m_lspChildren.Len(); }
	// Null out of range or when the slot holds no item.
	CRPG_Object_Item* GetItem(int _iItem);
	// Replaces the item at a valid index; an invalid index raises the list's range
	// error.
	void SetItem(int _iItem, CRPG_Object_Item* _pItem);
	// The selected item; an invalid selection in a non-empty inventory becomes 0.
	CRPG_Object_Item* GetSelectedItem();
	// The next (previous) selectable item, wrapping; null, with the selection back where
	// it was, when none is selectable.
	CRPG_Object_Item* SelectNext();
	CRPG_Object_Item* SelectPrevious();
	// Selects the first item of that identifier, removed ones included; null and no
	// change when there is none.
	CRPG_Object_Item* SelectByIdentifier(int _Identifier);
	// The first item of that identifier, name (any case) or type that is not removed;
	// -1 / null when none (and for identifier -1).
	int FindIndexByIdentifier(int _Identifier);
	int FindIndexByName(const char* _pName);
	int FindIndexByType(int _Type);
	CRPG_Object_Item* FindItemByIdentifier(int _Identifier);
	CRPG_Object_Item* FindItemByName(const char* _pName);
	CRPG_Object_Item* FindItemByType(int _Type);
	// -1 for an invalid index or an empty slot.
	int GetItemIdentifier(int _iItem);
	// Every item's notification hook with (_Value, _pChar).
	void ForEachItem(int _Value, CRPG_Object* _pChar);

private:
	CRPG_Object_Item* Cycle(int _Step);
};

typedef TPtr<CRPG_Object_Inventory> spCRPG_Object_Inventory;

#endif
