// The client inventory registry of the player's RPG character: the "INVENTORY" node of
// client 0's game-state registry, which the inventory window reads. Every item that
// enters, changes or leaves the player's inventories has its entry written, rewritten
// or deleted here, and the window's combine and split requests are carried out on the
// entries it shows. Plain characters keep no such tree.
//
// Entry positions arrive from a client as bytes: each is checked against the node's
// children before it is used, and a request whose ingredients are no longer held
// changes nothing. Combining and splitting check everything they can before they
// change anything, and undo what they added when a later step fails, so a failed
// request never leaves duplicated items or half-written entries.
#include "WRPGChar.h"

#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"

namespace
{
// Writes the keys of an entry after "ITEMID": model, rotation, the combine table (a
// node when the item has recipes, else an empty key), splittable and count.
void WriteEntryKeys(CRegistry* _pEntry, CRPG_Object_Item* _pItem)
{
	_pEntry->SetKeyi("ITEMID", _pItem->GetIdentifier());
	_pEntry->SetKeyi("MODEL", _pItem->GetModel());
	_pEntry->SetKey("ROT", _pItem->GetGUIRotate().Str());
	_pEntry->SetKeyi("ROTAXES", _pItem->GetGUIRotateAxes());
	while (_pEntry->FindIndex("COMBINE") >= 0)
		_pEntry->DeleteKey("COMBINE");
	TList_Vector<CRPG_Object_Item::CRecipeName>& lIngredients = _pItem->GetCombineIngredients();
	TList_Vector<CRPG_Object_Item::CRecipeName>& lResults = _pItem->GetCombineResults();
	if (lIngredients.Len() > 0)
	{
		spCRegistry spCombine = new CRegistry_Dynamic;
		spCombine->SetThisKey("COMBINE", "");
		for (int i = 0; i < lIngredients.Len(); i++)
		{
			spCRegistry spKey = new CRegistry_Dynamic;
			spKey->SetThisKey(lIngredients[i].Str(), lResults.ValidPos(i) ? lResults[i].Str() : "");
			spCombine->AddReg(spKey);
		}
		_pEntry->AddReg(spCombine);
	}
	else
		_pEntry->AddKey("COMBINE", "");
	_pEntry->SetKeyi("SPLITABLE", _pItem->GetSplitResults().Len() > 1 ? 1 : 0);
	_pEntry->SetKeyi("NUMITEMS", _pItem->GetNumItems());
}

// The position of that very object in the inventory, -1 when it is not there.
int IndexOfObject(CRPG_Object_Inventory* _pInventory, const CRPG_Object* _pObj)
{
	if (_pInventory && _pObj)
		for (int i = 0; i < _pInventory->GetNumItems(); i++)
			if (_pInventory->GetItem(i) == _pObj)
				return i;
	return -1;
}

// Puts the children of a snapshot back into the node (its keys and entries as they
// were when the snapshot was taken).
void RestoreChildren(CRegistry* _pNode, const spCRegistry& _spSnapshot)
{
	while (_pNode->GetNumChildren() > 0)
		_pNode->DeleteKey(_pNode->GetNumChildren() - 1);
	for (int i = 0; i < _spSnapshot->GetNumChildren(); i++)
		_pNode->AddKey(_spSnapshot->GetChild(i));
}

// The entry at a window position, or null when the position is not a child.
CRegistry* EntryAt(CRegistry* _pInv, int _iEntry)
{
	return (_iEntry >= 0 && _iEntry < _pInv->GetNumChildren()) ? _pInv->GetChild(_iEntry) : nullptr;
}
} // namespace

CRegistry* CRPG_Object_Char::GetInvReg()
{
	CRegistry* pGameState = m_pWServer ? m_pWServer->Registry_GetClientNetReg(0, 0) : nullptr;
	if (!pGameState)
	{
		ConsoleWriteL("ERROR: (CRPG_Object_Char::GetInvReg()) No client reg (WCLIENT_REG_GAMESTATE)");
		return nullptr;
	}
	CRegistry* pInv = pGameState->FindChild("INVENTORY");
	if (!pInv)
		ConsoleWriteL("ERROR: (CRPG_Object_Char::GetInvReg()) No Inventory key in client reg");
	return pInv;
}

bool CRPG_Object_Char::AddItemToInvReg(CRPG_Object_Item* _pItem, const CRegistry* _pTemplate)
{
	if (!m_bPlayer || !_pItem)
		return true;
	const int iInventory = _pItem->GetInventoryNumber();
	if (iInventory == 4 || iInventory == 7 || _pItem->m_Name.CompareNoCase("use_generic") == 0)
		return true;
	CRegistry* pInv = GetInvReg();
	if (!pInv)
		return false;
	// Built apart and stored whole, so a template that is itself an entry of the tree
	// is read before anything in the tree changes.
	spCRegistry spEntry = _pTemplate ? _pTemplate->Duplicate() : spCRegistry(new CRegistry_Dynamic);
	spEntry->SetThisKey(_pItem->m_Name.Str(), "");
	WriteEntryKeys(spEntry, _pItem);
	pInv->SetKey(spEntry);
	return true;
}

bool CRPG_Object_Char::UpdateItemInInvReg(CRPG_Object_Item* _pItem)
{
	if (!m_bPlayer)
		return true;
	if (!_pItem)
		return false;
	CRegistry* pInv = GetInvReg();
	CRegistry* pEntry = pInv ? pInv->FindChild(_pItem->m_Name.Str()) : nullptr;
	if (!pEntry)
		return false;
	pEntry->SetThisKey(_pItem->m_Name.Str(), "");
	WriteEntryKeys(pEntry, _pItem);
	return true;
}

bool CRPG_Object_Char::RemoveItemFromInvReg(const char* _pName)
{
	if (!m_bPlayer)
		return true;
	CRegistry* pInv = GetInvReg();
	if (!pInv)
		return false;
	if (_pName && pInv->FindIndex(_pName) >= 0)
		pInv->DeleteKey(_pName);
	return true;
}

void CRPG_Object_Char::UpdateInvRegStatus()
{
	if (!m_bPlayer)
		return;
	CRegistry* pInv = GetInvReg();
	if (!pInv)
		return;
	CRPG_Object_Item* pWeapon = GetEquippedItem(0);
	CRPG_Object_Item* pItem = GetEquippedItem(1);
	pInv->SetKeyi("EQ_W", pWeapon ? pWeapon->GetIdentifier() : 0);
	pInv->SetKeyi("EQ_I", pItem ? pItem->GetIdentifier() : 0);
	pInv->SetKeyi("HEALTH", int32(Health().m_Value));
}

bool CRPG_Object_Char::TakeOutOfInventory(int _iOwner, int _Identifier)
{
	CRPG_Object_Item* pItem = FindItem(_Identifier);
	CRPG_Object_Inventory* pInventory = pItem ? GetInventory(pItem->GetInventoryNumber()) : nullptr;
	if (!pInventory)
		return false;
	TPtr<CRPG_Object_Item> spKeep = pItem;
	UnequipEverywhere(pItem, _iOwner);
	return pInventory->RemoveItemByIdentifier(this, _Identifier);
}

bool CRPG_Object_Char::TakeOutOfInventory(int _iOwner, CRPG_Object_Item* _pItem)
{
	CRPG_Object_Inventory* pInventory = _pItem ? GetInventory(_pItem->GetInventoryNumber()) : nullptr;
	const int iItem = IndexOfObject(pInventory, _pItem);
	if (iItem < 0)
		return false;
	TPtr<CRPG_Object_Item> spKeep = _pItem;
	UnequipEverywhere(_pItem, _iOwner);
	// The unequipping may have moved it (an item's own handler); look again.
	const int iNow = IndexOfObject(pInventory, _pItem);
	return iNow >= 0 && pInventory->RemoveItem(this, iNow);
}

bool CRPG_Object_Char::CombineItems(int _iEntryA, int _iEntryB, int _iOwner)
{
	if (!m_bPlayer)
		return false;
	CRegistry* pInv = GetInvReg();
	if (!pInv)
		return false;
	CRegistry* pEntryA = EntryAt(pInv, _iEntryA);
	CRegistry* pEntryB = EntryAt(pInv, _iEntryB);
	// An entry combined with itself would spend one item twice.
	if (!pEntryA || !pEntryB || _iEntryA == _iEntryB)
	{
		ConsoleWriteL("ERROR: (CRPG_Object_Char::CombineItems) Invalid Item Index");
		return false;
	}
	const int IDA = pEntryA->GetValuei("ITEMID");
	const int IDB = pEntryB->GetValuei("ITEMID");
	if (IDA == 0 || IDB == 0)
	{
		ConsoleWriteL("ERROR: (CRPG_Object_Char::CombineItems) Couldn't find ITEMID key in client reg");
		return false;
	}
	// Both ingredients must still be held (an entry may be stale), and be two items.
	TPtr<CRPG_Object_Item> spA = FindItem(IDA);
	TPtr<CRPG_Object_Item> spB = FindItem(IDB);
	if (!spA || !spB || spA == spB)
	{
		ConsoleWriteL("ERROR: (CRPG_Object_Char::CombineItems) Couldn't find item in inventory");
		return false;
	}

	const CStr NameB = pEntryB->GetThisName();
	TList_Vector<CRPG_Object_Item::CRecipeName>& lIngredients = spA->GetCombineIngredients();
	TList_Vector<CRPG_Object_Item::CRecipeName>& lResults = spA->GetCombineResults();
	CStr Product;
	for (int i = 0; i < lIngredients.Len() && i < lResults.Len(); i++)
		if (NameB.CompareNoCase(lIngredients[i].Str()) == 0)
		{
			Product = lResults[i].Str();
			break;
		}
	if (Product.Len() == 0)
	{
		ConsoleWriteL("ERROR: (CRPG_Object_Char::CombineItems) Couldn't find item to create");
		return false;
	}
	spCRPG_Object spObj = CreateObject(Product.Str(), m_pWServer, reinterpret_cast<void*>(mint(_iOwner)));
	TPtr<CRPG_Object_Item> spNew = dynamic_cast<CRPG_Object_Item*>(spObj.Get());
	if (!spNew)
	{
		ConsoleWriteL(CStr("ERROR: (CRPG_Object_Char::CombineItems) Couldn't create object: %s", Product.Str()));
		return false;
	}

	// The product takes over the entry of the ingredient in its own inventory; the
	// other ingredient's entry is the one deleted.
	const bool bSameAsA = spNew->GetInventoryNumber() == spA->GetInventoryNumber();
	const spCRegistry spTemplate = (bSameAsA ? pEntryA : pEntryB)->Duplicate();
	TPtr<CRPG_Object_Item> spDelete = bSameAsA ? spB : spA;
	TPtr<CRPG_Object_Item> spOther = bSameAsA ? spA : spB;
	const CStr DeleteName = spDelete->m_Name;
	CRPG_Object_Inventory* pTarget = GetInventory(spNew->GetInventoryNumber());
	const auto AddFailed = [&]() {
		ConsoleWriteL(CStr("ERROR: (CRPG_Object_Char::CombineItems) Couldn't add object %s to inventory",
			spNew->m_Name.Str()));
		return false;
	};
	if (!pTarget)
		return AddFailed();

	// From here on every change is undone when a later step fails.
	const spCRegistry spBefore = pInv->Duplicate();
	if (pTarget->AddChild(spObj) < 0)
		return AddFailed();
	const auto UndoProduct = [&]() {
		const int iNew = IndexOfObject(pTarget, spNew);
		if (iNew >= 0)
			pTarget->RemoveItem(this, iNew);
		RestoreChildren(pInv, spBefore);
	};
	if (!AddItemToInvReg(spNew, spTemplate))
	{
		UndoProduct();
		return AddFailed();
	}
	pInv->SetKeyi("COMBINED", spNew->GetIdentifier());
	pInv->SetKeyi("REMOVED", spDelete->GetIdentifier());

	// A product named like the deleted ingredient keeps the entry it was just given.
	if (DeleteName.CompareNoCase(spNew->m_Name) != 0)
		RemoveItemFromInvReg(DeleteName.Str());
	const bool bRemoved1 = TakeOutOfInventory(_iOwner, spDelete.Get());
	const bool bRemoved2 = bRemoved1 && TakeOutOfInventory(_iOwner, spOther.Get());
	if (!bRemoved1 || !bRemoved2)
	{
		// Put back what left, so no item is lost and none is doubled.
		if (bRemoved1)
			if (CRPG_Object_Inventory* pHome = GetInventory(spDelete->GetInventoryNumber()))
				pHome->AddChild(spCRPG_Object(spDelete.Get()));
		UndoProduct();
		ConsoleWriteL("ERROR: (CRPG_Object_Char::CombineItems) Couldn't remove objects from inventory");
		return false;
	}
	ConsoleWriteL("(CRPG_Object_Char::CombineItems) Registry updated");
	return true;
}

bool CRPG_Object_Char::SplitItem(int _iEntry, int _iOwner)
{
	if (!m_bPlayer)
		return true;
	CRegistry* pInv = GetInvReg();
	if (!pInv)
		return false;
	CRegistry* pEntry = EntryAt(pInv, _iEntry);
	if (!pEntry)
		return true;
	const int ID = pEntry->GetValuei("ITEMID");
	if (ID == 0)
	{
		ConsoleWriteL("ERROR: (CRPG_Object_Inventory_Reg::SplitItem) Couldn't find ITEMID key in client reg");
		return false;
	}
	TPtr<CRPG_Object_Item> spItem = FindItem(ID);
	if (!spItem)
	{
		ConsoleWriteL("ERROR: (CRPG_Object_Inventory_Reg::SplitItem) Couldn't find item in inventory");
		return false;
	}
	// A copy of the list and of the entry: adding pieces may change both.
	const TList_Vector<CRPG_Object_Item::CRecipeName> lPieceNames = spItem->GetSplitResults();
	if (lPieceNames.Len() < 2)
	{
		ConsoleWriteL("ERROR: (CRPG_Object_Inventory_Reg::SplitItem) Item must have at least 2 \"SplitItems\"");
		return false;
	}
	const spCRegistry spSplitEntry = pEntry->Duplicate();
	const CStr SplitName = spItem->m_Name;

	// Every piece is made, and has an inventory to go to, before anything changes.
	TList_Vector<TPtr<CRPG_Object_Item>> lspPieces;
	for (int i = 0; i < lPieceNames.Len(); i++)
	{
		spCRPG_Object spObj = CreateObject(lPieceNames[i].Str(), m_pWServer, reinterpret_cast<void*>(mint(_iOwner)));
		TPtr<CRPG_Object_Item> spPiece = dynamic_cast<CRPG_Object_Item*>(spObj.Get());
		if (!spPiece)
		{
			ConsoleWriteL(CStr("ERROR: (CRPG_Object_Inventory_Reg::SplitItem) Couldn't create object: %s", lPieceNames[i].Str()));
			return false;
		}
		if (!GetInventory(spPiece->GetInventoryNumber()))
		{
			ConsoleWriteL(CStr("ERROR: (CRPG_Object_Inventory_Reg::SplitItem) Couldn't add object %s to inventory",
				spPiece->m_Name.Str()));
			return false;
		}
		lspPieces.Add(spPiece);
	}

	// The pieces go in; a failure takes every piece added out again and puts the
	// entries back as they were.
	const spCRegistry spBefore = pInv->Duplicate();
	int nAdded = 0;
	const auto Undo = [&]() {
		for (int i = 0; i < nAdded; i++)
		{
			CRPG_Object_Inventory* pTarget = GetInventory(lspPieces[i]->GetInventoryNumber());
			const int iPiece = IndexOfObject(pTarget, lspPieces[i]);
			if (iPiece >= 0)
				pTarget->RemoveItem(this, iPiece);
		}
		RestoreChildren(pInv, spBefore);
		return false;
	};
	int FirstID = 0;
	bool bPieceKeepsName = false;
	for (int i = 0; i < lspPieces.Len(); i++)
	{
		CRPG_Object_Item* pPiece = lspPieces[i];
		CRPG_Object_Inventory* pTarget = GetInventory(pPiece->GetInventoryNumber());
		const bool bAdded = pTarget->AddChild(spCRPG_Object(pPiece)) >= 0;
		if (bAdded)
			nAdded++;
		if (i == 0)
		{
			if (!bAdded || !AddItemToInvReg(pPiece, spSplitEntry))
			{
				ConsoleWriteL(CStr("ERROR: (CRPG_Object_Inventory_Reg::SplitItem) Couldn't add object %s to inventory",
					pPiece->m_Name.Str()));
				return Undo();
			}
			FirstID = pPiece->GetIdentifier();
		}
		else if (!bAdded || !AddItemToInvReg(pPiece, nullptr))
		{
			ConsoleWriteL(CStr("ERROR: (CRPG_Object_Inventory_Reg::SplitItem) Couldn't add object %s to registry",
				pPiece->m_Name.Str()));
			return Undo();
		}
		bPieceKeepsName |= pPiece->m_Name.CompareNoCase(SplitName) == 0;
	}
	pInv->SetKeyi("SPLITFOCUS", FirstID);

	// Once every piece is registered the item split into them is gone: otherwise
	// every split would keep it and add the pieces. Its entry goes too unless a piece
	// carries its name.
	TakeOutOfInventory(_iOwner, spItem.Get());
	if (!bPieceKeepsName)
		RemoveItemFromInvReg(SplitName.Str());
	return true;
}
