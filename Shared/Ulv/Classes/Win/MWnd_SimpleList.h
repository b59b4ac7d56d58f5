// CMWnd_SimpleList: the list the game's lists derive from. It knows its item count,
// the selected items and the cursor; items are drawn by overridable paints. It scrolls
// through a CMWnd_SimpleListClientContainer whose content, a CMWnd_SimpleListClient,
// turns pad keys and clicks into cursor moves and selections. Selecting and moving the
// cursor run "ONSELECT" and "ONFOCUS" events with the button event types; a window's
// text put into them by "$TEXT@id$" follows the buttons' console-line rule.
#ifndef MWND_SIMPLELIST_H
#define MWND_SIMPLELIST_H

#include "MWnd_Client.h"

// A column of a derived list: its title and width.
class CWList_Column
{
public:
	CStr m_Title;
	int32 m_Width = 0;
};

class CMWnd_SimpleListClientContainer;

class CMWnd_SimpleList : public CMWnd_Text, public CMBitmap
{
	MRTC_DECLARE;

public:
	CMWnd_SimpleListClientContainer* m_pContainer;
	TList_Vector<CWList_Column> m_lColumns;
	TList_Vector<uint8> m_lItemStates; // bit 0: selected
	bool m_bVertical;
	int32 m_ItemSize;
	int32 m_nItems;
	int32 m_Spare0, m_Spare1;
	bool m_bPendingResize;
	int32 m_ClientStyle;
	int32 m_Cursor;
	CStr m_SelectImage;
	int32 m_OffsetX, m_OffsetY;
	TList_Vector<CButtonEvent> m_lSelectEvents;
	TList_Vector<CButtonEvent> m_lFocusEvents;

	CMWnd_SimpleList();

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void PostEvaluate(CMWnd_Param*) override {}
	void OnMove() override;
	void ClearAccelleratorTarget() override;
	void DoCreate(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID) override;

	virtual CStr GetClientClassName() { return "CMWnd_SimpleListClient"; }
	virtual void SetNumItems(int _n);
	virtual void SelectItem(int _i);
	virtual void DeselectItem(int _i);
	virtual void ClearSelection();
	virtual void ClampCursor();
	virtual void SetCursor(int _i);
	virtual int GetCursor();
	virtual void CursorNext();
	virtual void CursorPrev();
	virtual void PaintItems(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area);
	virtual void PaintItemsFocus(CRC_Util2D*, const CClipRect&, const CRct&) {}
	virtual void PaintItem(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i);
	virtual void PaintCursor(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i);
	virtual void NotifyItem(int _i, int _State);
	virtual void NotifyItem0(int _i) { NotifyItem(_i, 0); }
	virtual void OnCursorChanged(int _i);
	virtual void RunEvent(int _Type, CStr _Command);

	// 1 when the item became selected, 0 when it was deselected or is invalid.
	int ToggleItem(int _i);
	bool IsValid(int _i) const { return _i >= 0 && _i < m_nItems; }
	bool IsSelected(int _i) const { return IsValid(_i) && _i < m_lItemStates.Len() && (m_lItemStates[_i] & 1); }
	bool IsMultiSelect() const { return (m_Style & WSTYLE_LIST_MULTISELECT) != 0; }
	// The item size, at least 1.
	int GetItemSize() const { return (m_ItemSize < 1) ? 1 : m_ItemSize; }

protected:
	void UpdateClientSize();
	// The command with a "$TEXT@id$" token replaced; false when the text may not go
	// into that event's console line.
	bool ResolveTokens(CStr& _Command, int _Type);
	void RunEvents(const TList_Vector<CButtonEvent>& _lEvents);
};

class CMWnd_SimpleListClientContainer : public CMWnd_Client
{
	MRTC_DECLARE;

public:
	CStr m_ClientClassName;

	void PostEvaluate(CMWnd_Param*) override {}
	void OnPaint(CRC_Util2D*, const CClipRect&, const CRct&) override {}
	void PaintFocus(CRC_Util2D*, const CClipRect&, const CRct&) override {}
	// "Unable to create client-window." when the class is not a list client.
	TPtr<CMWnd> CreateClient() override;

	virtual void CreateWithClass(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID, CStr _ClassName);
	virtual void SetList(CMWnd_SimpleList* _pList);
};

class CMWnd_SimpleListClient : public CMWnd
{
	MRTC_DECLARE;

public:
	CMWnd_SimpleList* m_pList;
	int32 m_DragMode; // -1 undecided, 1 dragging selects, 0 dragging deselects

	CMWnd_SimpleListClient();

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void PostEvaluate(CMWnd_Param* _pParam) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;

	virtual void SetList(CMWnd_SimpleList* _pList) { m_pList = _pList; }
	// The item under a local point, -1 without a list or outside the window or items.
	int GetItemAt(int _x, int _y);
};

#endif
