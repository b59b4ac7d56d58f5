// The in-game lists of the player's replicated registry.
//
// CMWnd_K7Inventory lists the valid entries of the INVENTORY directory of the client
// registry's game child (child 0) by display name, refreshed when it is made and each
// time its sub-menu opens; it finds the game client through its parent window.
// CMWnd_K7ItemList shows the children of a directory bound to it, one row each, the
// name split at its first comma into a left and a right text.
//
// The registry is the server's data: an invalid entry is reported on the console and
// left out, and the fixed-length texts of a row are cut, never overrun.
#ifndef MWINCTRLMOD_LISTS_H
#define MWINCTRLMOD_LISTS_H

#include "MWnd_SimpleList.h"
#include "MRTC_Str.h"

class CRegistry;

class CMWnd_K7Inventory : public CMWnd_SimpleList
{
	MRTC_DECLARE;

public:
	// One listed entry; longer key names and display names are cut to 31 characters.
	class CInventoryObject
	{
	public:
		TFStr<32> m_Key;
		TFStr<32> m_Name;
		int32 m_ItemType = 0;
		int16 m_Icon = 0;
	};

	TList_Vector<CInventoryObject> m_lItems; // as long as the item count

	CMWnd_K7Inventory();
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnCreate() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	void SetNumItems(int _n) override;
	void PaintItem(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i) override;

	virtual void AddItem(const CInventoryObject& _Item);
	// Rebuilds the rows from the client registry; empty without a client.
	void Refresh();
	// Rebuilds the rows from an INVENTORY directory's parent (null: none).
	void RefreshFrom(const CRegistry* _pGameReg);
};

class CMWnd_K7ItemList : public CMWnd_SimpleList
{
	MRTC_DECLARE;

public:
	CStr m_ListRegistry;                   // LISTREGISTRY: a child of the bound directory
	const CRegistry* m_pRegistry = nullptr; // the bound directory; not owned

	CMWnd_K7ItemList();
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void PaintItem(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i) override;

	// Binds _pReg (or its child named by LISTREGISTRY) and takes its child count as the
	// item count; null unbinds.
	virtual void SetListRegistry(const CRegistry* _pReg);

	// The left and right texts of a row name: before the first comma, and from there
	// to the next comma.
	static void SplitName(const CStr& _Name, CStr& _Left, CStr& _Right);
};

#endif
