// CMWnd_List: text items with two data words and a selection flag each, drawn in one
// scrolling column ("CLIENT_SCROLLY") or in columns of a fixed width, as a client
// window whose content, a CMWnd_ListClient, paints the items in the "SYSTEM" font. The
// list is filled by code; it has no keys of its own and takes no pointer selection: a
// cursor message on its content is answered 0 with one log line per list.
#ifndef MWND_LIST_H
#define MWND_LIST_H

#include "MWnd_Client.h"

// Style bit of a text list: the column width follows the widest item text.
enum
{
	WSTYLE_LIST_AUTOWIDTH = 0x20000,
};

// The height of a row of a text list.
enum
{
	MWND_LIST_ROWHEIGHT = 12,
};

class CMWnd_ListItem : public CReferenceCount
{
public:
	CStr m_Text;
	int32 m_Flags = 0; // bit 0: selected
	int32 m_Data = 0;
	int32 m_Data2 = 0;

	~CMWnd_ListItem() override;
};

class CMWnd_List : public CMWnd_Client
{
	MRTC_DECLARE;

public:
	TList_Vector<TPtr<CMWnd_ListItem>> m_lspItems;
	int32 m_RowsPerColumn;
	int32 m_nColumns;
	int32 m_ColumnWidth;
	bool m_bDirty;
	bool m_bCursorLogged; // the unsupported cursor message was logged

	CMWnd_List();

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void PostEvaluate(CMWnd_Param* _pParam) override;
	void OnMove() override;
	void ClearAccelleratorTarget() override;
	void DoCreate(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID) override;
	TPtr<CMWnd> CreateClient() override;

	int AddItem(CStr _Text, int _Data = 0, int _Data2 = 0);
	void DeleteItem(int _i);
	void ClearItems();
	int GetNumItems() const { return m_lspItems.Len(); }
	void SetItem(int _i, CStr _Text, int _Data, int _Data2);
	void SetItem(int _i, CStr _Text, int _Data);
	void SetItemText(int _i, CStr _Text);
	void SetItemData(int _i, int _Data);
	void SetItemData2(int _i, int _Data2);
	CStr GetItemText(int _i) const;
	// The range error of the item list for an invalid index.
	int GetItemData(int _i) const { return m_lspItems[_i]->m_Data; }
	int GetNextSelected(int _i) const;
	void ClearSelection();
	bool IsValid(int _i) const { return _i >= 0 && _i < m_lspItems.Len(); }

	// Rows, columns, column width and the client size from the items.
	void Layout();
};

// Made only by its list, never by class name: it has no class record of its own.
class CMWnd_ListClient : public CMWnd_Client
{
public:
	CMWnd_List* m_pList;

	explicit CMWnd_ListClient(CMWnd_List* _pList = nullptr) : m_pList(_pList) {}

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;

	// The item under a local point, -1 outside the window or the items.
	int GetItemAt(int _x, int _y);

protected:
	void PaintColumn(CRC_Util2D* _pUtil, const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _Width, int _iFirst, int _nRows);
};

#endif
