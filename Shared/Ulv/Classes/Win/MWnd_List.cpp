// CMWnd_List, its client and its items.
#include "MWnd_List.h"

#include "MRC_Util2D.h"
#include "MRTC_Misc.h"
#include "Raster/MRC_Font.h"

#include <algorithm>

MRTC_IMPLEMENT_DYNAMIC(CMWnd_List, CMWnd_Client);

namespace
{
const int s_Row = MWND_LIST_ROWHEIGHT;
}

CMWnd_ListItem::~CMWnd_ListItem() = default;

// -------------------------------------------------------------------------------------
// CMWnd_List
// -------------------------------------------------------------------------------------
CMWnd_List::CMWnd_List() : m_RowsPerColumn(1), m_nColumns(1), m_ColumnWidth(100), m_bDirty(false), m_bCursorLogged(false)
{
	// Only the low 24 bits of these colours are used in painting; the top byte comes from
	// m_ColorAlpha. Custom0 holds the text colours of normal and selected rows, Custom1[1] the
	// band of a selected row.
	m_Col_Background = 0xFFFFFFFF;
	m_Col_Shadow = 0xFFE0E0E0;
	m_Col_Custom0[0] = 0xFF000000;
	m_Col_Custom0[1] = 0xFFFFFFFF;
	m_Col_Custom1[1] = 0xFF404060;
	m_Status = WSTATUS_NOOWNPAINT;
}

void CMWnd_List::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "STYLE")
	{
		// List words are taken out here and each other word goes to the base class as a STYLE
		// value of its own.
		CStr Rest = _Value;
		while (Rest.Len() > 0)
		{
			CStr Word = Rest.GetStrSep(",");
			Word.Trim();
			if (Word == "LIST_MULTISELECT")
				_pParam->m_Style |= WSTYLE_LIST_MULTISELECT;
			else if (Word == "LIST_AUTOWIDTH")
				_pParam->m_Style |= WSTYLE_LIST_AUTOWIDTH;
			else if (Word.Len() > 0)
				CMWnd_Client::EvaluateKey(_pParam, "STYLE", Word);
		}
	}
	else if (_Key == "LIST_WIDTH")
		m_ColumnWidth = MWnd_TruncSat(MWnd_KeyFloat(_Value));
	else
		CMWnd_Client::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_List::PostEvaluate(CMWnd_Param* _pParam)
{
	CMWnd_Client::PostEvaluate(_pParam);
	// With this style the default handler refuses WMSG_KEY before it would move the focus or
	// press.
	_pParam->m_Style |= WSTYLE_NOKEYPROCESS;
	_pParam->m_Status |= WSTATUS_NOOWNPAINT;
}

TPtr<CMWnd> CMWnd_List::CreateClient()
{
	return new CMWnd_ListClient(this);
}

void CMWnd_List::DoCreate(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID)
{
	CMWnd_Client::DoCreate(_pParent, _Param, _ID);
	// Runs after the base class has created the window, since the layout reads the viewport's
	// height.
	Layout();
}

void CMWnd_List::OnMove()
{
	CMWnd_Client::OnMove();
	Layout();
}

void CMWnd_List::ClearAccelleratorTarget()
{
	CMWnd_Client::ClearAccelleratorTarget();
	// UpdateTimedScripts calls this on every pump, so many item changes in one frame cost a single
	// layout. Until then the row and column counts are those of the last layout.
	if (m_bDirty)
		Layout();
}

// Derives the client's size from the items. A scrolling list is one column as wide as the list and
// n rows high; otherwise items fill columns from top to bottom, as many rows each as fit the
// viewport.
void CMWnd_List::Layout()
{
	m_bDirty = false;
	const int n = m_lspItems.Len();
	if (m_Style & WSTYLE_CLIENT_SCROLLY)
	{
		SetClientSize(GetWidth(), MWnd_Sat(int64(s_Row) * n));
		return;
	}
	if (m_Style & WSTYLE_LIST_AUTOWIDTH)
		if (CRC_Font* pFont = GetFont("SYSTEM"))
		{
			// The 6 pixels are both the smallest width and the margin around the widest text,
			// which PaintColumn starts 3 pixels in. The result replaces a width set by LIST_WIDTH.
			int Width = 6;
			for (int i = 0; i < n; i++)
				Width = std::max(Width, MWnd_Sat(int64(MWnd_TruncSat(pFont->GetWidth(pFont->GetOriginalSize(), m_lspItems[i]->m_Text))) + 6));
			m_ColumnWidth = Width;
		}
	const int vh = m_pViewport ? m_pViewport->GetHeight() : 0;
	// At least one row, even without a viewport, because the next line divides by it.
	m_RowsPerColumn = std::max(1, vh / s_Row);
	// Rounds up: 13 items at 6 rows per column give (13 + 5) / 6 = 3 columns. An empty list has
	// none.
	m_nColumns = (n + m_RowsPerColumn - 1) / m_RowsPerColumn;
	SetClientSize(MWnd_Sat(int64(m_ColumnWidth) * m_nColumns), vh);
}

int CMWnd_List::AddItem(CStr _Text, int _Data, int _Data2)
{
	TPtr<CMWnd_ListItem> spItem = new CMWnd_ListItem;
	spItem->m_Text = _Text;
	spItem->m_Data = _Data;
	spItem->m_Data2 = _Data2;
	m_lspItems.Add(spItem);
	m_bDirty = true;
	// The index is valid only until an earlier item is deleted, which moves the later ones down.
	return m_lspItems.Len() - 1;
}

void CMWnd_List::DeleteItem(int _i)
{
	if (!IsValid(_i))
		return;
	m_lspItems.Del(_i);
	m_bDirty = true;
}

void CMWnd_List::ClearItems()
{
	m_lspItems.Clear();
	m_bDirty = true;
}

void CMWnd_List::SetItem(int _i, CStr _Text, int _Data, int _Data2)
{
	if (!IsValid(_i))
		return;
	m_lspItems[_i]->m_Text = _Text;
	m_lspItems[_i]->m_Data = _Data;
	m_lspItems[_i]->m_Data2 = _Data2;
}

void CMWnd_List::SetItem(int _i, CStr _Text, int _Data)
{
	// This overload leaves m_Data2 as it was.
	if (!IsValid(_i))
		return;
	m_lspItems[_i]->m_Text = _Text;
	m_lspItems[_i]->m_Data = _Data;
}

void CMWnd_List::SetItemText(int _i, CStr _Text)
{
	if (IsValid(_i))
		m_lspItems[_i]->m_Text = _Text;
}

void CMWnd_List::SetItemData(int _i, int _Data)
{
	if (IsValid(_i))
		m_lspItems[_i]->m_Data = _Data;
}

void CMWnd_List::SetItemData2(int _i, int _Data2)
{
	if (IsValid(_i))
		m_lspItems[_i]->m_Data2 = _Data2;
}

CStr CMWnd_List::GetItemText(int _i) const
{
	return IsValid(_i) ? m_lspItems[_i]->m_Text : CStr();
}

int CMWnd_List::GetNextSelected(int _i) const
{
	// Pass -1 to start and then the last result: with items 2 and 5 selected the calls return 2, 5
	// and -1.
	for (int i = std::max(0, _i + 1); i < m_lspItems.Len(); i++)
		if (m_lspItems[i]->m_Flags & 1)
			return i;
	return -1;
}

void CMWnd_List::ClearSelection()
{
	// Clears only the selection bit and keeps the other flags.
	for (int i = 0; i < m_lspItems.Len(); i++)
		m_lspItems[i]->m_Flags &= ~1;
}

// -------------------------------------------------------------------------------------
// CMWnd_ListClient
// -------------------------------------------------------------------------------------
int CMWnd_ListClient::GetItemAt(int _x, int _y)
{
	// Takes a point in client coordinates and returns the item's index, or -1 outside the client
	// or past the last item.
	if (!m_pList || _x < 0 || _y < 0 || _x >= GetWidth() || _y >= GetHeight())
		return -1;
	// Rows start one pixel down, below the line that OnPaint fills separately.
	int Row = (_y - 1) / s_Row;
	int64 i;
	if (m_pList->m_Style & WSTYLE_CLIENT_SCROLLY)
		i = Row;
	else
	{
		Row = std::max(Row, 0);
		const int Rows = std::max(1, m_pList->m_RowsPerColumn);
		// Pixels below the last full row count as that row, so they cannot reach into the next
		// column. With 6 rows and a column width of 100, x = 230 in row 1 gives item 1 + 2 * 6 =
		// 13.
		i = std::min(Row, Rows - 1) + int64(_x / std::max(1, m_pList->m_ColumnWidth)) * Rows;
	}
	return (i >= 0 && i < m_pList->GetNumItems()) ? int(i) : -1;
}

mint CMWnd_ListClient::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (_pMsg->m_Msg == WMSG_CURSOR)
	{
		// The list takes no pointer selection: the message is refused, once logged.
		if (m_pList && !m_pList->m_bCursorLogged)
		{
			m_pList->m_bCursorLogged = true;
			LogToSystemLog("(CMWnd_ListClient::OnMessage) This item was not converted for non-blocking cursor interaction.");
		}
		return 0;
	}
	return CMWnd_Client::OnMessage(_pMsg, _pData);
}

void CMWnd_ListClient::PaintColumn(CRC_Util2D* _pUtil, const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _Width, int _iFirst, int _nRows)
{
	// The list's alpha replaces the top byte of each colour: alpha 0x80 turns 0xFFE0E0E0 into
	// 0x80E0E0E0.
	const uint32 A = uint32(m_pList->m_ColorAlpha) << 24;
	auto Col = [A](uint32 _c) { return CPixel32(A | (_c & 0xFFFFFF)); };
	const int n = m_pList->GetNumItems();
	const int x1 = MWnd_Sat(int64(_x) + std::max(0, _Width));
	for (int r = 0; r < _nRows; r++)
	{
		const int y = MWnd_Sat(1 + int64(r) * s_Row);
		const CRct Band(_x, y, x1, MWnd_Sat(int64(y) + s_Row));
		// Bands outside the clip are skipped, which matters in a scrolling list, where the column
		// holds every item.
		if (!_Clip.Visible(Band))
			continue;
		const int64 i = int64(_iFirst) + r;
		// Rows past the last item are filled with background, so a partly filled last column is
		// still painted down to its end.
		if (i >= n)
		{
			_pUtil->Rect(_Clip, Band, Col(m_pList->m_Col_Background));
			continue;
		}
		const CMWnd_ListItem* pItem = m_pList->m_lspItems[int(i)];
		const bool bSelected = (pItem->m_Flags & 1) != 0;
		_pUtil->Rect(_Clip, Band, Col(bSelected ? m_pList->m_Col_Custom1[1] : m_pList->m_Col_Background));
		if (_pFont)
			MWnd_DrawText(_pUtil, _Clip, _pFont, pItem->m_Text, MWnd_Sat(int64(_x) + 3), y, 0,
				Col(bSelected ? m_pList->m_Col_Custom0[1] : m_pList->m_Col_Custom0[0]), CPixel32(0), CPixel32(0),
				std::max(0, _Width - 3), s_Row);
	}
}

void CMWnd_ListClient::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	if (!m_pList)
		return;
	const uint32 A = uint32(m_pList->m_ColorAlpha) << 24;
	const CPixel32 BG(A | (m_pList->m_Col_Background & 0xFFFFFF));
	// Negative sizes become 0, so the rectangles below are not built inside out.
	const int W = std::max(0, _Area.GetWidth()), H = std::max(0, _Area.GetHeight());
	const int n = m_pList->GetNumItems();
	CRC_Font* pFont = GetFont("SYSTEM");
	// The fills are plain colours, so no texture may stay selected from earlier drawing.
	_pUtil->SetTexture(0);
	_pUtil->Rect(_Clip, CRct(0, 0, W, 1), BG);
	if (m_pList->m_Style & WSTYLE_CLIENT_SCROLLY)
	{
		PaintColumn(_pUtil, _Clip, pFont, 0, W, 0, n);
		const int y = MWnd_Sat(int64(s_Row) * n);
		// Fills from below the rows to the bottom of the area; the maximum leaves an empty
		// rectangle when the items reach further than the area.
		_pUtil->Rect(_Clip, CRct(0, y, W, std::max(y, H)), BG);
		return;
	}
	const int Rows = std::max(1, m_pList->m_RowsPerColumn), Cols = m_pList->m_nColumns, cw = m_pList->m_ColumnWidth;
	for (int c = 0; c < Cols; c++)
		PaintColumn(_pUtil, _Clip, pFont, MWnd_Sat(int64(c) * cw), cw, MWnd_Sat(int64(c) * Rows), Rows);
	const int Bottom = MWnd_Sat(int64(s_Row) * Rows);
	const CPixel32 Shadow(A | (m_pList->m_Col_Shadow & 0xFFFFFF));
	// One separator fewer than columns, on the last pixel of each column but the last and inset 3
	// pixels at both ends: three columns of width 100 get lines at x = 99 and 199.
	for (int c = 0; c + 1 < Cols; c++)
	{
		const int x = MWnd_Sat(int64(c + 1) * cw - 1);
		_pUtil->Rect(_Clip, CRct(x, 3, MWnd_Sat(int64(x) + 1), std::max(3, MWnd_Sat(int64(Bottom) - 3))), Shadow);
	}
	if (Bottom < H)
		_pUtil->Rect(_Clip, CRct(0, Bottom, W, H), BG);
	// What is left to the right of the last column; with no columns this is the full width.
	const int Right = MWnd_Sat(int64(Cols) * cw);
	_pUtil->Rect(_Clip, CRct(Right, 0, std::max(Right, W), Bottom), BG);
}
