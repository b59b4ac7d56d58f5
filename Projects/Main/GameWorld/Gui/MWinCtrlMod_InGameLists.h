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
#ifndef MWINCTRLMOD_INGAMELISTS_H
#define MWINCTRLMOD_INGAMELISTS_H

#include "MWnd_SimpleList.h"
#include "MRTC_Str.h"

class CRegistry;

// One row of the character list: the template key and the name shown.
class CListItem_Char
{
public:
	CStr m_Key;
	CStr m_CharName;
};

// The character-model choice: lists the templates named Player_<suffix> of the
// registry-text file REGISTRY below the game folder, and sets the client's user
// variable "model" to the selected row's key. The file name is outside data of the
// GUI: a name with a ".." step, a root or a drive form is refused with a console line.
class CMWnd_K7CharacterList : public CMWnd_SimpleList
{
	MRTC_DECLARE;

public:
	enum
	{
		PRESS_FOCUS = 0,
		PRESS_SCRIPT = 1,
	};
	TList_Vector<CListItem_Char> m_lItems; // as long as the item count
	int32 m_PressMode = PRESS_FOCUS;
	CStr m_PressTarget;
	CStr m_RegistryFile;

	CMWnd_K7CharacterList();
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnCreate() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	void SetNumItems(int _n) override;
	void SelectItem(int _i) override;
	void NotifyItem(int _i, int _State) override;

	// The pulsing bar behind the current row, then the rows.
	void PaintItems(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	// The row text, with a soft glow of six offset copies on the current row.
	void PaintItem(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i) override;
	// The bar's alpha at _Time seconds of the system clock: 15 to 27.
	static int BarAlpha(fp64 _Time);

	virtual void AddItem(const CListItem_Char& _Item);
	// Rebuilds the rows from the file; empty without a system or a file.
	void Rebuild();
	// Lists the templates of a parsed file.
	void RebuildFrom(const CRegistry* _pFile);
	// Sets "model" on the parent's client to the first selected row's key.
	void ChooseModel();
	// True when a file name may be joined below the game folder.
	static bool IsSafeFileName(const CStr& _Name);
};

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
