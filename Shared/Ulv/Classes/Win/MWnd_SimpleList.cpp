// CMWnd_SimpleList, its client container and its client.
#include "MWnd_SimpleList.h"

#include "MRC_Util2D.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MWnd_Dialog.h"
#include "Misc/MConsole.h"
#include "Raster/MRenderContext.h"

#include <algorithm>
#include <cmath>

// Shows a scrolling list of numbered items that holds a state word per item but no content. The
// list creates a container, the container creates the client by class name, and the client passes
// painting back to the list and turns pointer and key messages into selection and cursor calls.
// Selection changes are reported to the list's parent, while selecting and cursor moves also run
// the configured events. The item count, the item states and the client size have to agree, so the
// count is changed through SetNumItems.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_SimpleList, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_SimpleListClientContainer, CMWnd_Client);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_SimpleListClient, CMWnd);

namespace
{
// Compared with the low nine bits of the first parameter of a key message.
enum
{
	SCAN_GUI_UP = 224,
	SCAN_GUI_DOWN = 225,
	SCAN_GUI_LEFT = 226,
	SCAN_GUI_RIGHT = 227,
	SCAN_GUI_OK = 228,
};
} // namespace

// -------------------------------------------------------------------------------------
// CMWnd_SimpleList: keys and creation
// -------------------------------------------------------------------------------------
CMWnd_SimpleList::CMWnd_SimpleList()
	: m_pContainer(nullptr), m_bVertical(true), m_ItemSize(12), m_nItems(0), m_Spare0(1), m_Spare1(1),
	  m_bPendingResize(false), m_ClientStyle(WSTYLE_CLIENT_SCROLLY), m_Cursor(-1), m_OffsetX(0), m_OffsetY(0)
{
	// Set in the body because it is a member of a base class, which the initialiser list cannot
	// name.
	m_TextSize = 12;
}

// VERTICAL and the IMAGE keys are used here and passed to CMWnd_Text as well.
void CMWnd_SimpleList::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "CLIENTSTYLE")
	{
		CStr Rest = _Value;
		// Words only add bits, so the vertical scrolling set by the constructor stays on whatever
		// is listed. Unknown words are ignored.
		while (Rest.Len() > 0)
		{
			CStr Word = Rest.GetStrSep(",");
			Word.Trim();
			if (Word == "CLIENT_SCROLLX")
				m_ClientStyle |= WSTYLE_CLIENT_SCROLLX;
			else if (Word == "CLIENT_SCROLLY")
				m_ClientStyle |= WSTYLE_CLIENT_SCROLLY;
			else if (Word == "CLIENT_RESIZEPAD")
				m_ClientStyle |= WSTYLE_CLIENT_RESIZEPAD;
		}
	}
	else if (_Key == "SELECT_IMAGE")
		m_SelectImage = _Value;
	else if (_Key.Left(8) == "ONSELECT")
		MWnd_AddEvent(m_lSelectEvents, _Key, _Value);
	else if (_Key.Left(7) == "ONFOCUS")
		MWnd_AddEvent(m_lFocusEvents, _Key, _Value);
	else if (_Key == "OFFSET")
	{
		CStr Rest = _Value;
		m_OffsetX = MWnd_NextKeyCoord(Rest);
		m_OffsetY = MWnd_NextKeyCoord(Rest);
	}
	else if (_Key == "VERTICAL")
	{
		m_bVertical = _Value.CompareNoCase("true") >= 0;
		CMWnd_Text::EvaluateKey(_pParam, _Key, _Value);
	}
	else if (_Key.Left(5) == "IMAGE")
	{
		CMBitmap::EvaluateKey(_pParam, _Key, _Value);
		CMWnd_Text::EvaluateKey(_pParam, _Key, _Value);
	}
	else
		CMWnd_Text::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_SimpleList::DoCreate(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID)
{
	// The base comes first, since the container takes its size from the finished window.
	CMWnd_Text::DoCreate(_pParent, _Param, _ID);
	CMWnd_Param Param;
	Param.m_Pos = CRct(0, 0, std::max(0, GetWidth()), std::max(0, GetHeight()));
	Param.m_Style = m_ClientStyle;
	TPtr<CMWnd_SimpleListClientContainer> spContainer = new CMWnd_SimpleListClientContainer;
	spContainer->CreateWithClass(nullptr, Param, "LISTCLIENT", GetClientClassName());
	// Needs the client to exist, so it follows the creation of the container.
	spContainer->SetList(this);
	AddChild(spContainer);
	// Until this is set, OnMove and UpdateClientSize find no container and leave the layout alone.
	m_pContainer = spContainer;
	UpdateClientSize();
}

void CMWnd_SimpleList::OnMove()
{
	// The container is resized first, because UpdateClientSize below may read the size of its
	// viewport.
	if (m_pContainer)
		m_pContainer->SetPosition(CRct(0, 0, std::max(0, GetWidth()), std::max(0, GetHeight())));
	CMWnd_Text::OnMove();
	UpdateClientSize();
}

void CMWnd_SimpleList::ClearAccelleratorTarget()
{
	if (m_bPendingResize)
		UpdateClientSize();
}

// Along the list the client is as long as all items when that direction may scroll, and otherwise
// as long as the viewport: 20 items of 12 pixels give 240. The product is made in 64 bits and
// saturated.
void CMWnd_SimpleList::UpdateClientSize()
{
	m_bPendingResize = false;
	if (!m_pContainer)
		return;
	const int64 Extent = int64(m_nItems) * GetItemSize();
	const int Style = m_pContainer->m_Style;
	if (m_bVertical && (Style & WSTYLE_CLIENT_SCROLLY))
		m_pContainer->SetClientSize(GetWidth(), MWnd_Sat(Extent));
	else if (!m_bVertical && (Style & WSTYLE_CLIENT_SCROLLX))
		m_pContainer->SetClientSize(MWnd_Sat(Extent), GetHeight());
	else
	{
		CMWnd* pView = m_pContainer->GetViewport();
		const int vw = pView ? pView->GetWidth() : 0, vh = pView ? pView->GetHeight() : 0;
		if (m_bVertical)
			m_pContainer->SetClientSize(GetWidth(), vh);
		else
			m_pContainer->SetClientSize(vw, GetHeight());
	}
}

// -------------------------------------------------------------------------------------
// Items, selection and the cursor
// -------------------------------------------------------------------------------------
void CMWnd_SimpleList::SetNumItems(int _n)
{
	_n = std::max(0, _n);
	if (_n == m_nItems)
		return;
	const int nOld = m_lItemStates.Len();
	m_lItemStates.SetLen(_n);
	// Added items start unselected; items that remain keep their state.
	for (int i = nOld; i < _n; i++)
		m_lItemStates[i] = 0;
	m_nItems = _n;
	// Uses m_nItems, so the new count has to be stored first.
	ClampCursor();
	UpdateClientSize();
}

// The parent sees this as a press from the list's ID, with the item index and a state of 1 for
// selected or 0 for deselected.
void CMWnd_SimpleList::NotifyItem(int _i, int _State)
{
	if (!m_pWndParent)
		return;
	CMWnd_Message Msg(WMSG_PRESSED, m_ID.Str(), mint(_i), mint(_State), 0, 0);
	m_pWndParent->OnMessage(&Msg, nullptr);
}

void CMWnd_SimpleList::SelectItem(int _i)
{
	if (!IsValid(_i))
		return;
	if (!IsSelected(_i))
	{
		// Single selection drops the old item without a message; only the new item is reported.
		if (!IsMultiSelect())
			ClearSelection();
		m_lItemStates[_i] |= 1;
		NotifyItem(_i, 1);
	}
	// Runs even if the item was already selected, in which case the parent is not notified.
	RunEvents(m_lSelectEvents);
}

// Notifies the parent but, unlike SelectItem, runs no events.
void CMWnd_SimpleList::DeselectItem(int _i)
{
	if (!IsSelected(_i))
		return;
	m_lItemStates[_i] &= ~1;
	NotifyItem(_i, 0);
}

// Returns the new state, and 0 for an invalid index.
int CMWnd_SimpleList::ToggleItem(int _i)
{
	if (!IsValid(_i))
		return 0;
	if (!IsSelected(_i))
	{
		SelectItem(_i);
		return 1;
	}
	DeselectItem(_i);
	return 0;
}

void CMWnd_SimpleList::ClearSelection()
{
	// Clears bit 0 and leaves the other bits of the state alone.
	for (int i = 0; i < m_lItemStates.Len(); i++)
		m_lItemStates[i] &= ~1;
}

// The order of the two tests matters for an empty list: -1 first becomes 0, which is not below the
// count of 0, and ends as -1 again. With five items a cursor of 7 becomes 4.
void CMWnd_SimpleList::ClampCursor()
{
	if (m_Cursor < 0)
	{
		m_Cursor = 0;
		OnCursorChanged(0);
	}
	if (m_Cursor >= m_nItems)
	{
		m_Cursor = m_nItems - 1;
		OnCursorChanged(m_nItems - 1);
	}
}

void CMWnd_SimpleList::SetCursor(int _i)
{
	m_Cursor = _i;
	ClampCursor();
	OnCursorChanged(m_Cursor);
}

// Not a plain read: clamping may move the cursor and so scroll the list and run the focus events.
int CMWnd_SimpleList::GetCursor()
{
	ClampCursor();
	return m_Cursor;
}

// Stops at the last item and does not wrap round.
void CMWnd_SimpleList::CursorNext()
{
	m_Cursor = MWnd_Sat(int64(m_Cursor) + 1);
	ClampCursor();
	OnCursorChanged(m_Cursor);
}

void CMWnd_SimpleList::CursorPrev()
{
	m_Cursor = MWnd_Sat(int64(m_Cursor) - 1);
	ClampCursor();
	OnCursorChanged(m_Cursor);
}

void CMWnd_SimpleList::OnCursorChanged(int _i)
{
	if (!IsValid(_i) || !m_pContainer)
		return;
	const int s = GetItemSize();
	// First and last pixel of the item: index 3 at size 12 gives 36 and 47. The end is held at or
	// above the start, also when the products saturate.
	const int a = MWnd_Sat(int64(_i) * s), b = std::max(MWnd_Sat((int64(_i) + 1) * s - 1), a);
	if (m_bVertical)
		m_pContainer->ScrollIntoView(0, a, GetWidth(), b);
	else
		m_pContainer->ScrollIntoView(a, 0, b, GetHeight());
	RunEvents(m_lFocusEvents);
}

// -------------------------------------------------------------------------------------
// Events
// -------------------------------------------------------------------------------------
bool CMWnd_SimpleList::ResolveTokens(CStr& _Command, int _Type)
{
	const int p = _Command.Find("$TEXT@");
	if (p < 0)
		return true;
	const int e = _Command.FindReverse("$");
	if (e < p + 6)
		return true;
	CMWnd* pRoot = m_pWndRoot ? m_pWndRoot : this;
	CMWnd* pWnd = pRoot->FindItem(_Command.Mid(p + 6, e - p - 6));
	if (!pWnd)
		return true;
	const CStr Before = _Command.Left(p);
	CStr Text = MWnd_AskText(pWnd, _Command.IsUnicode());
	// The check gets the part of the command before the text as well as the event type. A refusal
	// drops this one event; RunEvents goes on with the next.
	if (!MWnd_ConsoleSafeText(Before, Text, _Type))
	{
		LogToSystemLog(CStr("(CMWnd_SimpleList::RunEvent) Event of '%s' not run: the window text is not a plain word.", m_ID.Str()));
		return false;
	}
	_Command = Before + Text + _Command.SubStrFrom(e + 1);
	return true;
}

void CMWnd_SimpleList::RunEvents(const TList_Vector<CButtonEvent>& _lEvents)
{
	TPtr<CMWnd> spKeep;
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	// A copy: an event may change the list.
	const TList_Vector<CButtonEvent> lEvents = _lEvents;
	for (int i = 0; i < lEvents.Len(); i++)
	{
		// The token is resolved just before its event runs, so it picks up changes made by the
		// events before it.
		CStr Command = lEvents[i].m_Command;
		if (ResolveTokens(Command, lEvents[i].m_Type))
			RunEvent(lEvents[i].m_Type, Command);
	}
}

// Does nothing when the target is absent: no console, no window of that name, no dialog or no
// hook. Unknown types are ignored too.
void CMWnd_SimpleList::RunEvent(int _Type, CStr _Command)
{
	CMWnd* pRoot = m_pWndRoot ? m_pWndRoot : this;
	switch (_Type)
	{
	case WBUTTONEVENT_SCRIPT:
		if (_Command.Len() > 0)
			if (TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE"))
				spCon->ExecuteString(_Command.Ansi());
		break;
	case WBUTTONEVENT_FOCUS:
		if (CMWnd* pWnd = pRoot->FindItem(_Command))
			pWnd->SetDefaultFocus();
		break;
	case WBUTTONEVENT_DIALOG:
		if (m_pWndParent)
			if (CMWnd_Dialog* pDialog = m_pWndParent->GetDialog())
				pDialog->OpenDialog(_Command, this, nullptr);
		break;
	// The hook is installed by the menu code and opens the panel if the root is a menu.
	case WBUTTONEVENT_SUBMENU:
		if (MWnd_GetEventHooks().m_pfnSubMenu)
			MWnd_GetEventHooks().m_pfnSubMenu(pRoot, _Command);
		break;
	case WBUTTONEVENT_SOUND:
		if (_Command.Len() > 0)
			if (TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE"))
				spCon->ExecuteString(CStr("cg_playsound \"") + _Command + "\"");
		break;
	default: break;
	}
}

// -------------------------------------------------------------------------------------
// Painting
// -------------------------------------------------------------------------------------
void CMWnd_SimpleList::PaintItems(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	CMBitmap::Paint(_pUtil, _Clip, GetPosition(), this, 0, 0);
	// Copied to 64 bits, so the products below cannot overflow int, and the loop keeps to this
	// count even if an event changes the list meanwhile.
	const int64 s = GetItemSize(), n = m_nItems, ox = m_OffsetX, oy = m_OffsetY;
	const int w = std::max(0, GetWidth()), h = std::max(0, GetHeight());
	const int Extent = MWnd_Sat(std::max<int64>(0, n * s));
	if (!_Clip.Visible(m_bVertical ? CRct(0, 0, w, Extent) : CRct(0, 0, Extent, h)))
		return;
	for (int i = 0; i < n; i++)
	{
		CPnt Origin;
		CRct R;
		if (m_bVertical)
		{
			// R is the item in its own coordinates and Origin its place in the list. With a width
			// of 200, size 12 and no offset, item 3 has R 0, 0, 200, 12 and origin 0, 36, so Area
			// is 0, 36, 200, 48.
			Origin = CPnt(MWnd_Sat(ox), MWnd_Sat(oy + i * s));
			R = CRct(MWnd_Sat(ox), 0, MWnd_Sat(std::max<int64>(ox, int64(GetWidth()) - ox / 2)), MWnd_Sat(s));
		}
		else
		{
			Origin = CPnt(MWnd_Sat(ox + i * s), MWnd_Sat(oy));
			R = CRct(0, MWnd_Sat(oy), MWnd_Sat(s), MWnd_Sat(std::max<int64>(oy, int64(GetHeight()) - oy / 2)));
		}
		const CRct Area = R + Origin;
		if (!_Clip.Visible(Area))
			continue;
		// Carries the origin as offset, so PaintItem can draw from 0 without knowing where the
		// item lies.
		CClipRect ItemClip(Area, Origin);
		ItemClip += _Clip;
		PaintItem(_pUtil, ItemClip, R, i);
		// Painted after the item and therefore over it.
		if (i == GetCursor())
			PaintCursor(_pUtil, ItemClip, R, i);
	}
}

// Stands in for real content by drawing the index as text. Without a font only the background
// appears.
void CMWnd_SimpleList::PaintItem(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i)
{
	const uint32 A = uint32(m_ColorAlpha) << 24;
	const bool bSelected = IsSelected(_i);
	_pUtil->Rect(_Clip, _Rect, A + (bSelected ? m_Col_Custom1[1] : m_Col_Background));
	if (CRC_Font* pFont = GetFont(MWnd_FontName()))
	{
		// The hex escape ends before the Z, which is no hex digit, so the string starts with the
		// single byte A7.
		const CStr Text = m_TextSize ? CStr("\xA7Z%dItem %d", m_TextSize, _i) : CStr("Item %d", _i);
		const CPixel32 Color = A + (bSelected ? m_Col_Custom0[1] : m_Col_Custom0[0]);
		MWnd_DrawText(_pUtil, _Clip, pFont, Text, _Rect.x0, _Rect.y0, m_TextStyle, Color, CPixel32(0), CPixel32(0),
			_Rect.GetWidth(), _Rect.GetHeight());
	}
}

void CMWnd_SimpleList::PaintCursor(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&, int)
{
	const fp64 t = MRTC_GetTime();
	CRenderContext* pRC = _pUtil->GetRC();
	CMWnd_AttribScope Attribs(pRC);
	if (m_SelectImage.Len() > 0)
	{
		pRC->Attrib_RasterMode(1);
		// A grey between 0 and 255 that swings with time; the product below copies it into red,
		// green and blue. At a sine of 0 it is 128, giving 0xFF808080.
		const uint32 g = uint32(std::clamp(MWnd_TruncSat((std::sin(6.0 * t) + 1.0) * 128.0), 0, 255));
		CPixel32 Color(0xFF000000u + g * 0x010101u);
		if (_pUtil->GetAlphaFade() != -1.0f)
			Color = Color * _pUtil->GetAlphaFade();
		_pUtil->SetTexture(m_SelectImage.Str());
		const int z = std::max(1, m_TextSize);
		// Fits the image height to the text size: a texture 48 high at size 12 gives 4. The size
		// is at least 1, so the division holds.
		const fp32 Scale = fp32(_pUtil->GetTextureHeight()) / fp32(z);
		_pUtil->SetTextureScale(Scale, Scale);
		const CRct A = _Clip.m_Clip;
		// Centres the image in the item: 24 high at size 12 gives 6. The loop draws it once at the
		// left end and once at the right.
		const int o = std::max(0, (A.GetHeight() - z) / 2);
		for (const int x : {0, MWnd_Sat(int64(A.GetWidth()) - z)})
		{
			_pUtil->SetTextureOrigin(_Clip, CPnt(x, o));
			_pUtil->Rect(_Clip, CRct(x, o, MWnd_Sat(int64(x) + z), MWnd_Sat(int64(o) + z)), Color);
		}
		// Texture and scale are put back for whatever is drawn next.
		_pUtil->SetTexture(0);
		_pUtil->SetTextureScale(1.0f, 1.0f);
	}
	else
	{
		pRC->Attrib_RasterMode(5);
		_pUtil->SetTexture(0);
		uint32 Color = 0x64326464u;
		// With the focus the white overlay pulses with an alpha between 15 and 27; without it the
		// colour is constant.
		if (m_Status & WSTATUS_FOCUS)
			Color = (uint32(std::clamp(MWnd_TruncSat((std::sin(4.0 * t) + 1.0) * 128.0 * 0.05 + 15.0), 0, 255)) << 24) | 0xFFFFFFu;
		// As large as the whole list, but the clip cuts it down to the item.
		_pUtil->Rect(_Clip, CRct(0, 0, std::max(0, GetWidth()), std::max(0, GetHeight())), CPixel32(Color));
	}
	Attribs.Pop();
}

// -------------------------------------------------------------------------------------
// CMWnd_SimpleListClientContainer
// -------------------------------------------------------------------------------------
TPtr<CMWnd> CMWnd_SimpleListClientContainer::CreateClient()
{
	TPtr<CReferenceCount> spObj(MRTC_GetObjectManager()->CreateObject(m_ClientClassName.Str()));
	// An object of a class not derived from CMWnd_SimpleListClient gives null here and ends in the
	// error below.
	TPtr<CMWnd> spClient(dynamic_cast<CMWnd_SimpleListClient*>(spObj.Get()));
	if (!spClient)
		ThrowError("CreateClient", "Unable to create client-window.");
	return spClient;
}

void CMWnd_SimpleListClientContainer::CreateWithClass(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID, CStr _ClassName)
{
	// Stored before the window is created, as CreateClient reads it.
	m_ClientClassName = _ClassName;
	CreateWithClientSize(_pParent, _Param, _ID, 0, 0);
}

void CMWnd_SimpleListClientContainer::SetList(CMWnd_SimpleList* _pList)
{
	if (CMWnd_SimpleListClient* pClient = dynamic_cast<CMWnd_SimpleListClient*>(m_pContent))
		pClient->SetList(_pList);
}

// -------------------------------------------------------------------------------------
// CMWnd_SimpleListClient
// -------------------------------------------------------------------------------------
CMWnd_SimpleListClient::CMWnd_SimpleListClient() : m_pList(nullptr), m_DragMode(-1)
{
}

void CMWnd_SimpleListClient::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	if (m_pList)
		m_pList->PaintItems(_pUtil, _Clip, _Area);
}

void CMWnd_SimpleListClient::PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	if (m_pList)
		m_pList->PaintItemsFocus(_pUtil, _Clip, _Area);
}

void CMWnd_SimpleListClient::PostEvaluate(CMWnd_Param* _pParam)
{
	CMWnd::PostEvaluate(_pParam);
	// Makes the client a tab stop, as it is the client and not the list that answers the keys when
	// it has the focus.
	_pParam->m_Style |= WSTYLE_TABSTOP;
}

int CMWnd_SimpleListClient::GetItemAt(int _x, int _y)
{
	if (!m_pList || _x < 0 || _y < 0 || _x >= GetWidth() || _y >= GetHeight())
		return -1;
	const int s = m_pList->GetItemSize();
	// Vertically the pixel row is shifted by one: at size 12, y from 0 to 12 is item 0 and 13
	// starts item 1, while horizontally x = 12 is already item 1.
	const int i = m_pList->m_bVertical ? (_y - 1) / s : _x / s;
	return m_pList->IsValid(i) ? i : -1;
}

mint CMWnd_SimpleListClient::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	TPtr<CMWnd> spKeep;
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	// The list is held as well as the client, because selecting runs events that may close the
	// window.
	TPtr<CMWnd> spList;
	if (m_pList && m_pList->MRTC_ReferenceCount() > 0)
		spList = m_pList;
	// In the third parameter bit 0 stands for the left button and 0x8000 for a release.
	const bool bLeft = (_pMsg->m_Param3 & 1) != 0, bRelease = (_pMsg->m_Param3 & 0x8000) != 0;
	switch (_pMsg->m_Msg)
	{
	case WMSG_CURSOR:
		if (bLeft && !bRelease)
		{
			const CPnt p = GetCursorPos(_pMsg);
			const int i = GetItemAt(p.x, p.y);
			if (i < 0)
				m_DragMode = -1;
			else if (m_pList)
			{
				// Clearing first makes SelectItem see the item as unselected, so a click on the
				// selected item is reported to the parent again.
				if (!m_pList->IsMultiSelect())
					m_pList->ClearSelection();
				m_pList->SelectItem(i);
				m_pList->SetCursor(i);
				// From here on the pointer arrives as locked messages until the button is
				// released.
				LockInput();
			}
		}
		return CMWnd::OnMessage(_pMsg, _pData);

	case WMSG_KEY:
	{
		if (!m_pList || !(m_Status & WSTATUS_FOCUS) || !m_pWndParent || bRelease)
			break;
		// Cuts off flag bits above the key code, so the comparisons see the bare code.
		const int Code = int(_pMsg->m_Param1 & 0x1FF);
		CMWnd* pListParent = m_pList->GetParent();
		// Asks the list's parent to move the focus, as seen from the list and not from the client
		// inside it.
		auto Move = [&](int _dx, int _dy) -> mint { return pListParent ? pListParent->MoveFocus(_dx, _dy) : 0; };
		const bool bV = m_pList->m_bVertical;
		if (Code == SCAN_GUI_OK)
		{
			m_pList->ToggleItem(m_pList->GetCursor());
			return 1;
		}
		// Keys along the list move the cursor; those across it move the focus to a neighbour.
		if (Code == (bV ? SCAN_GUI_UP : SCAN_GUI_LEFT))
		{
			m_pList->CursorPrev();
			return 1;
		}
		if (Code == (bV ? SCAN_GUI_DOWN : SCAN_GUI_RIGHT))
		{
			m_pList->CursorNext();
			return 1;
		}
		if (bV && (Code == SCAN_GUI_LEFT || Code == SCAN_GUI_RIGHT))
			return Move(Code == SCAN_GUI_LEFT ? -1 : 1, 0);
		if (!bV && (Code == SCAN_GUI_UP || Code == SCAN_GUI_DOWN))
			return Move(0, Code == SCAN_GUI_UP ? -1 : 1);
		break;
	}

	case WMSG_LOCKEDCURSOR:
	{
		// A window taken out of the tree gives up the lock, so that input is not left bound to it.
		if (!m_pWndParent)
		{
			UnlockInput();
			return 1;
		}
		const CPnt p = GetCursorPos(_pMsg);
		const int i = GetItemAt(p.x, p.y);
		if (!(bLeft && bRelease))
		{
			// While the button is held, the item under the pointer is reported with state 1; the
			// selection itself is not touched.
			if (i >= 0 && m_pList)
				m_pList->NotifyItem(i, 1);
		}
		else
		{
			OnCursor(_pMsg);
			// Unlocked before the parent is notified, so its handler runs with the input free.
			UnlockInput();
			if (CursorInWindow(_pMsg) && i >= 0 && m_pList)
				m_pList->NotifyItem(i, 0);
		}
		return 1;
	}

	case WMSG_LOCKEDRELEASE:
	{
		const CPnt p = GetCursorPos(_pMsg);
		const int i = GetItemAt(p.x, p.y);
		if (CursorInWindow(_pMsg) && i >= 0 && m_pList)
		{
			// The first item only decides the mode: an unselected one gives 1, so the items met
			// afterwards are selected, and a selected one gives 0, so they are deselected.
			if (m_DragMode < 0)
				m_DragMode = m_pList->IsSelected(i) ? 0 : 1;
			else if (m_DragMode == 1)
				m_pList->SelectItem(i);
			else
				m_pList->DeselectItem(i);
		}
		return 1;
	}
	default: break;
	}
	return CMWnd::OnMessage(_pMsg, _pData);
}
