// CMWnd_Client and the drag bars.
#include "MWnd_Client.h"

#include "MRC_Util2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Implements a window with a scrolled inner area and the horizontal and vertical bars that scroll
// it. With a scroll style set, DoCreate nests a viewport and a content window inside the client,
// and later children go to the content. A bar keeps a value between its limits and reports a
// change to its parent as a pressed message; the client stores it as the scroll offset and sets
// its position again. OnMove reads the bars back, so their positions and the client's offsets must
// be changed together.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_Client, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_DragbarX, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_DragbarY, CMWnd_DragbarX);

namespace
{
bool SenderIs(const CMWnd_Message* _pMsg, const char* _pName)
{
	const char* p = _pMsg->GetText0();
	return p && std::strcmp(p, _pName) == 0;
}

void ShowAt(CMWnd* _pWnd, bool _bShow, const CRct& _Rect)
{
	if (!_pWnd)
		return;
	if (!_bShow)
	{
		_pWnd->m_Status |= WSTATUS_DISABLED;
		return;
	}
	_pWnd->m_Status &= ~WSTATUS_DISABLED;
	_pWnd->SetPosition(_Rect);
}
} // namespace

// -------------------------------------------------------------------------------------
// CMWnd_Client
// -------------------------------------------------------------------------------------
CMWnd_Client::CMWnd_Client()
	: m_ClientWidth(0), m_ClientHeight(0), m_ScrollX(0), m_ScrollY(0), m_pDragX(nullptr), m_pDragY(nullptr),
	  m_pContent(nullptr), m_pViewport(nullptr), m_pResizePad(nullptr)
{
}

void CMWnd_Client::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "CLIENTSIZE")
	{
		CStr Rest = _Value;
		m_ClientWidth = MWnd_NextKeyCoord(Rest);
		m_ClientHeight = MWnd_NextKeyCoord(Rest);
	}
	else if (_Key == "STYLE")
	{
		static const char* s_lWords[] = {"CLIENT_SCROLLX", "CLIENT_SCROLLY", "CLIENT_BORDER", "CLIENT_RESIZEPAD"};
		CStr Rest = _Value;
		while (Rest.Len() > 0)
		{
			CStr Word = Rest.GetStrSep(",");
			Word.Trim();
			bool bOwn = false;
			for (int i = 0; i < 4; i++)
				if (Word == s_lWords[i])
				{
					// The table order must follow the bit order, since the bit is found by
					// shifting: CLIENT_BORDER at index 2 is WSTYLE_CLIENT_SCROLLX << 2. Words not
					// in the table go to CMWnd one at a time.
					_pParam->m_Style |= WSTYLE_CLIENT_SCROLLX << i;
					bOwn = true;
				}
			if (!bOwn && Word.Len() > 0)
				CMWnd::EvaluateKey(_pParam, "STYLE", Word);
		}
	}
	else
		CMWnd::EvaluateKey(_pParam, _Key, _Value);
}

TPtr<CMWnd> CMWnd_Client::CreateClient()
{
	return new CMWnd;
}

void CMWnd_Client::DoCreate(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID)
{
	CMWnd::DoCreate(_pParent, _Param, _ID);
	if (!(m_Style & (WSTYLE_CLIENT_SCROLLX | WSTYLE_CLIENT_SCROLLY)))
		return;
	CMWnd_Param Param;
	// These styles have no scroll bit, so the viewport's own DoCreate stops early and does not
	// nest another viewport.
	Param.m_Style = WSTYLE_TABSTOP | WSTYLE_BEHIND | WSTYLE_NOKEYPROCESS;
	Param.m_Status = WSTATUS_MSGTOPARENT | WSTATUS_NOOWNPAINT;
	TPtr<CMWnd_Client> spViewport = new CMWnd_Client;
	spViewport->Create(nullptr, Param, CStr());
	CMWnd::AddChild(spViewport);
	m_pViewport = spViewport;

	Param.m_Style = WSTYLE_BEHIND | WSTYLE_NOKEYPROCESS;
	Param.m_Status = WSTATUS_MSGTOPARENT;
	TPtr<CMWnd> spContent = CreateClient();
	spContent->Create(m_pViewport, Param, CStr());
	m_pContent = spContent;

	Param.m_Style = WSTYLE_ONTOP | WSTYLE_NOKEYPROCESS;
	Param.m_Status = 0;
	if (m_Style & WSTYLE_CLIENT_SCROLLX)
	{
		TPtr<CMWnd_DragbarX> spBar = new CMWnd_DragbarX;
		spBar->CreateWithRange(nullptr, Param, "CLIENT_DRAGX", 0.0f, 1.0f, 0.0f, -1.0f);
		// CMWnd::AddChild is named outright, because m_pContent is set by now and this class's
		// AddChild would put the bar into the scrolled content.
		CMWnd::AddChild(spBar);
		m_pDragX = spBar;
	}
	if (m_Style & WSTYLE_CLIENT_SCROLLY)
	{
		TPtr<CMWnd_DragbarY> spBar = new CMWnd_DragbarY;
		spBar->CreateWithRange(nullptr, Param, "CLIENT_DRAGY", 0.0f, 1.0f, 0.0f, -1.0f);
		CMWnd::AddChild(spBar);
		m_pDragY = spBar;
	}
	SetPosition(GetPosition());
}

void CMWnd_Client::AddChild(CMWnd* _pWnd)
{
	if (m_pContent)
		m_pContent->AddChild(_pWnd);
	else
		CMWnd::AddChild(_pWnd);
}

CMWnd* CMWnd_Client::FindChild(CStr _ID)
{
	return m_pContent ? m_pContent->FindChild(_ID) : CMWnd::FindChild(_ID);
}

void CMWnd_Client::SetView(TPtr<CMWnd_View> _spView)
{
	if (m_pContent)
		m_pContent->SetView(_spView);
	else
		CMWnd::SetView(_spView);
}

void CMWnd_Client::UpdateLayout()
{
	CMWnd::UpdateLayout();
	if (m_pViewport)
		m_pViewport->UpdateLayout();
	else if (m_pContent)
		m_pContent->UpdateLayout();
}

void CMWnd_Client::OnMove()
{
	if (!(m_Style & (WSTYLE_CLIENT_SCROLLX | WSTYLE_CLIENT_SCROLLY)))
		return;
	const int FullW = GetWidth(), FullH = GetHeight();
	int w = FullW, h = FullH, Inset = 0;
	if (m_Style & WSTYLE_CLIENTEDGE)
	{
		Inset = 1;
		w--;
		h--;
	}
	if (m_Style & WSTYLE_CLIENT_BORDER)
	{
		Inset++;
		w--;
		h--;
	}
	const int64 S = MWND_DRAGBAR_SIZE;
	bool bNeedX = int64(w) - Inset < m_ClientWidth;
	bool bNeedY = int64(h) - Inset < m_ClientHeight;
	// A shown bar takes room from the other direction. Content of 100 by 300 in an inner area of
	// 100 by 200 needs the vertical bar, which narrows the area, so the horizontal bar is needed
	// as well.
	if (bNeedY)
		bNeedX = int64(w) - Inset - S < m_ClientWidth;
	if (bNeedX)
		bNeedY = int64(h) - Inset - S < m_ClientHeight;

	ShowAt(m_pResizePad, bNeedX && bNeedY, CRct(MWnd_Sat(w - S), MWnd_Sat(h - S), w, h));
	const bool bShowX = m_pDragX && bNeedX, bShowY = m_pDragY && bNeedY;
	if (m_pDragX)
	{
		// The horizontal bar stops short of the corner when both are needed. h shrinks before the
		// vertical bar is placed, so that bar ends above it.
		ShowAt(m_pDragX, bShowX, CRct(Inset, MWnd_Sat(h - S), bNeedY ? MWnd_Sat(w - S) : w, h));
		if (bShowX)
			h = MWnd_Sat(h - S);
	}
	if (m_pDragY)
	{
		ShowAt(m_pDragY, bShowY, CRct(MWnd_Sat(w - S), Inset, w, h));
		if (bShowY)
			w = MWnd_Sat(w - S);
	}
	if (bShowX)
	{
		// Comes after both bars are placed, as w is then the remaining width. SetRange pulls the
		// bar's position into the new limits, so the offset is read back from it afterwards.
		m_pDragX->SetRange(0.0f, fp32(m_ClientWidth), fp32(int64(w) - Inset));
		m_ScrollX = MWnd_TruncSat(m_pDragX->GetValue());
	}
	else
		m_ScrollX = 0;
	if (bShowY)
	{
		m_pDragY->SetRange(0.0f, fp32(m_ClientHeight), fp32(int64(h) - Inset));
		m_ScrollY = MWnd_TruncSat(m_pDragY->GetValue());
	}
	else
		m_ScrollY = 0;
	if (m_pViewport && m_pContent)
	{
		m_pViewport->SetPosition(CRct(0, 0, FullW, FullH));
		const int vw = m_pViewport->GetWidth(), vh = m_pViewport->GetHeight();
		// Scrolling moves the content the other way: an offset of 50 with a client width of 300
		// and a viewport of 200 puts it from -50 to 250. Smaller content is widened to the
		// viewport.
		m_pContent->SetPosition(CRct(MWnd_Sat(-int64(m_ScrollX)), MWnd_Sat(-int64(m_ScrollY)),
			MWnd_Sat(int64(std::max(m_ClientWidth, vw)) - m_ScrollX), MWnd_Sat(int64(std::max(m_ClientHeight, vh)) - m_ScrollY)));
	}
}

void CMWnd_Client::ScrollIntoView(int _x0, int _y0, int _x1, int _y1)
{
	const int vw = m_pViewport ? m_pViewport->GetWidth() : GetWidth();
	const int vh = m_pViewport ? m_pViewport->GetHeight() : GetHeight();
	// Left and top are tested last, so a rectangle larger than the view shows its start. With a
	// view of 100 and offset 0, a rectangle from 150 to 180 moves the offset to 80.
	if (int64(_x1) > int64(m_ScrollX) + vw)
		m_ScrollX = MWnd_Sat(int64(_x1) - vw);
	if (int64(_y1) > int64(m_ScrollY) + vh)
		m_ScrollY = MWnd_Sat(int64(_y1) - vh);
	if (_x0 < m_ScrollX)
		m_ScrollX = _x0;
	if (_y0 < m_ScrollY)
		m_ScrollY = _y0;
	// OnMove takes the offsets from the bars, so without this it would restore the old ones.
	// Writing m_Pos directly sends no message.
	if (m_pDragX)
		m_pDragX->m_Pos = fp32(m_ScrollX);
	if (m_pDragY)
		m_pDragY->m_Pos = fp32(m_ScrollY);
	OnMove();
}

void CMWnd_Client::CreateWithClientSize(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID, int _Width, int _Height)
{
	m_ClientWidth = _Width;
	m_ClientHeight = _Height;
	Create(_pParent, _Param, _ID);
}

void CMWnd_Client::SetClientSize(int _Width, int _Height)
{
	if (_Width == m_ClientWidth && _Height == m_ClientHeight)
		return;
	m_ClientWidth = _Width;
	m_ClientHeight = _Height;
	OnMove();
}

mint CMWnd_Client::OnMessage(const CMWnd_Message* _pMsg, void*)
{
	const bool bToParent = (m_Status & WSTATUS_MSGTOPARENT) != 0;
	if (_pMsg->m_Msg == WMSG_PRESSED)
	{
		// A bar's SetPositionNotify sends this message with the new value in m_Vec0[0], and it is
		// used up here. Other presses go on to the parent when WSTATUS_MSGTOPARENT is set, as it
		// is for the viewport.
		if (_pMsg->m_Param1 == 0 && (SenderIs(_pMsg, "CLIENT_DRAGX") || SenderIs(_pMsg, "CLIENT_DRAGY")))
		{
			(SenderIs(_pMsg, "CLIENT_DRAGX") ? m_ScrollX : m_ScrollY) = MWnd_TruncSat(_pMsg->m_Vec0[0]);
			SetPosition(GetPosition());
			return 0;
		}
		if (bToParent)
			return m_pWndParent ? m_pWndParent->OnMessage(_pMsg, nullptr) : 0;
		return CMWnd::OnMessage(_pMsg, nullptr);
	}
	if (bToParent && m_pWndParent)
		return m_pWndParent->OnMessage(_pMsg, nullptr);
	return 0;
}

void CMWnd_Client::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	const uint32 A = uint32(m_ColorAlpha) << 24;
	int W = _Area.GetWidth(), H = _Area.GetHeight(), k = 0;
	if (m_Style & WSTYLE_CLIENTEDGE)
	{
		_pUtil->Frame(_Clip, CRct(0, 0, W, H), A + m_Col_Shadow, A + m_Col_Highlight, true);
		k = 1;
		W--;
		H--;
	}
	if (m_Style & WSTYLE_CLIENT_BORDER)
	{
		_pUtil->Frame(_Clip, CRct(k, k, W, H), A + m_Col_DarkShadow, A + m_Col_DarkShadow, false);
		k++;
		W--;
		H--;
	}
	if (!m_pViewport && !m_pContent)
		_pUtil->Rect(_Clip, CRct(k, k, std::max(k, W), std::max(k, H)),
			A + ((m_Status & WSTATUS_PREASURE) ? m_Col_Shadow : m_Col_Background));
}

// -------------------------------------------------------------------------------------
// The drag bars
// -------------------------------------------------------------------------------------
CMWnd_DragbarX::CMWnd_DragbarX()
	: m_pThumb(nullptr), m_pIncButton(nullptr), m_pDecButton(nullptr), m_pIncArea(nullptr), m_pDecArea(nullptr),
	  m_TrackLength(0.0f), m_Min(0.0f), m_Max(1.0f), m_Pos(0.0f), m_Span(1.0f), m_IncSurface("GUI_Arrow_Right"),
	  m_DecSurface("GUI_Arrow_Left")
{
}

CMWnd_DragbarY::CMWnd_DragbarY()
{
	// The base constructor has put in the sideways arrows; these replace them before DoCreate
	// hands the names to the buttons.
	m_IncSurface = "GUI_Arrow_Down";
	m_DecSurface = "GUI_Arrow_Up";
}

void CMWnd_DragbarX::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "DRAG_MIN")
		m_Min = MWnd_KeyFloat(_Value);
	else if (_Key == "DRAG_MAX")
		m_Max = MWnd_KeyFloat(_Value);
	else if (_Key == "DRAG_VIEWSIZE")
		m_Span = MWnd_KeyFloat(_Value);
	else if (_Key == "DRAG_VIEWPOS")
		m_Pos = MWnd_KeyFloat(_Value);
	else
		CMWnd::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_DragbarX::PostEvaluate(CMWnd_Param* _pParam)
{
	CMWnd::PostEvaluate(_pParam);
	_pParam->m_Style |= WSTYLE_NOKEYPROCESS;
}

void CMWnd_DragbarX::DoCreate(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID)
{
	CMWnd::DoCreate(_pParent, _Param, _ID);
	CMWnd_Param Param;
	Param.m_Style = m_Style | WSTYLE_NOKEYPROCESS;
	const char* lIDs[2] = {"DRAG_INCBTN", "DRAG_DECBTN"};
	// Just the two arrow buttons are made here; Layout looks up the thumb and the two areas by id
	// and copes with their absence.
	const CStr* lSurfaces[2] = {&m_IncSurface, &m_DecSurface};
	for (int i = 0; i < 2; i++)
	{
		TPtr<CMWnd_Button> spButton = new CMWnd_Button;
		spButton->CreateWithImage(this, Param, lIDs[i], CStr(), 0, lSurfaces[i]->Str(), 3, 3, 0, 0,
			WIMG_CENTERX | WIMG_CENTERY | WIMG_STRETCHFITX | WIMG_STRETCHFITY, false);
		(i == 0 ? m_pIncButton : m_pDecButton) = spButton;
	}
	SetPosition(GetPosition());
}

void CMWnd_DragbarX::CreateWithRange(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID, fp32 _Min, fp32 _Max, fp32 _Pos, fp32 _Span)
{
	m_TrackLength = 0.0f;
	m_Min = _Min;
	m_Max = _Max;
	m_Pos = _Pos;
	m_Span = _Span;
	Create(_pParent, _Param, _ID);
}

void CMWnd_DragbarX::SetRange(fp32 _Min, fp32 _Max, fp32 _Span)
{
	m_Min = _Min;
	m_Max = _Max;
	m_Span = _Span;
	SetPos(m_Pos);
}

void CMWnd_DragbarX::SetPos(fp32 _Pos)
{
	m_Pos = _Pos;
	// The lower limit is applied last, so m_Min wins when the span exceeds the range. With limits
	// 0 and 300, position 250 becomes 200 for a span of 100 and 0 for a span of 400.
	if (_Pos + m_Span >= m_Max)
		m_Pos = m_Max - m_Span;
	if (m_Pos < m_Min)
		m_Pos = m_Min;
	OnMove();
}

void CMWnd_DragbarX::SetPositionNotify(fp32 _Pos)
{
	// Compared after the limits are applied, so pushing against an end sends nothing. SetRange
	// goes through SetPos instead and sends no message, which keeps the client's OnMove from
	// calling itself through the bar.
	const fp32 Old = m_Pos;
	SetPos(_Pos);
	if (m_Pos == Old || !m_pWndParent)
		return;
	CMWnd_Message Msg(WMSG_PRESSED, m_ID.Str());
	Msg.m_Vec0[0] = m_Pos;
	m_pWndParent->OnMessage(&Msg, nullptr);
}

void CMWnd_DragbarX::ThumbGeometry(int _n, fp32 _Min, fp32 _Max, fp32 _Pos, fp32 _Span, int& _Size, int& _Offset)
{
	const fp64 Range = fp64(_Max) - _Min;
	if (!(Range > 0.0))
	{
		// No range to move in: the thumb fills the track.
		_Size = std::max(0, _n);
		_Offset = 0;
		return;
	}
	if (_Span < 0.0f)
	{
		// A negative span gives a thumb of about a sixth of the track: 21 pixels of 120, with an
		// offset that reaches 99 at _Max.
		_Size = MWnd_TruncSat(_n / 6.0 + 1.0);
		_Offset = MWnd_TruncSat((fp64(_Pos) - _Min) / Range * (fp64(_n) - _Size));
	}
	else
	{
		// The thumb covers the visible share plus one pixel, so it does not vanish. With a track
		// of 120, limits 0 to 300 and a span of 100 it is 41 pixels, and position 150 puts it at
		// 60.
		_Size = MWnd_TruncSat(_n * std::min(fp64(_Span), Range) / Range + 1.0);
		_Offset = MWnd_TruncSat(_n * (fp64(_Pos) - _Min) / Range);
	}
	// These limits keep the thumb inside the track: in that example position 200 gives offset 80,
	// which is lowered to 79 so that 79 + 41 ends at 120.
	_Offset = std::min(_Offset, _n);
	_Offset = int(std::min<int64>(_Offset, int64(_n) - _Size));
	_Offset = std::max(_Offset, 0);
	_Size = int(std::min<int64>(_Size, int64(_n) - _Offset));
}

void CMWnd_DragbarX::Layout(bool _bVertical)
{
	// The first and third arguments run along the bar, the others across it, so one layout serves
	// both directions.
	auto Rect = [&](int _a0, int _b0, int _a1, int _b1) { return _bVertical ? CRct(_b0, _a0, _b1, _a1) : CRct(_a0, _b0, _a1, _b1); };
	const int Length = _bVertical ? GetHeight() : GetWidth();
	const int Thick = _bVertical ? GetWidth() : GetHeight();
	int Button = Thick;
	m_pThumb = CMWnd::FindChild("DRAG_DRAGBAR");
	m_pIncArea = CMWnd::FindChild("DRAG_INCAREA");
	m_pDecArea = CMWnd::FindChild("DRAG_DECAREA");
	// Leaves no track between two square buttons: at length 30 and thickness 16 each button gets
	// 15. Thumb and areas are given bShort as their disabled state, so they come back when the bar
	// grows.
	const bool bShort = 2 * int64(Thick) >= Length;
	if (bShort)
	{
		Button = Length / 2;
		m_TrackLength = 0.0f;
	}
	for (CMWnd* p : {m_pThumb, m_pIncArea, m_pDecArea})
		if (p)
			p->SetStatus(WSTATUS_DISABLED, bShort);
	if (m_pDecButton)
		m_pDecButton->SetPosition(Rect(0, 0, Button, Thick));
	if (m_pIncButton)
		m_pIncButton->SetPosition(Rect(MWnd_Sat(int64(Length) - Button), 0, Length, Thick));
	if (bShort)
		return;
	const int Track = MWnd_Sat(int64(Length) - 2 * int64(Button));
	int Size = 0, Offset = 0;
	ThumbGeometry(Track, m_Min, m_Max, m_Pos, m_Span, Size, Offset);
	// Length 152 and thickness 16 leave a track of 120. With offset 60 and size 41 the thumb lies
	// from 76 to 117, between areas from 16 to 76 and from 117 to 136.
	const int a = MWnd_Sat(int64(Button) + Offset);
	if (m_pThumb)
		m_pThumb->SetPosition(Rect(a, 0, MWnd_Sat(int64(a) + Size), Thick));
	if (m_pDecArea)
		m_pDecArea->SetPosition(Rect(Button, 0, a, Thick));
	if (m_pIncArea)
		m_pIncArea->SetPosition(Rect(MWnd_Sat(int64(a) + Size), 0, MWnd_Sat(int64(Length) - Button), Thick));
	m_TrackLength = fp32(Track);
}

void CMWnd_DragbarX::OnMove()
{
	Layout(false);
}

void CMWnd_DragbarY::OnMove()
{
	Layout(true);
}

mint CMWnd_DragbarX::OnDrag(const CMWnd_Message* _pMsg, mint _d)
{
	if (!SenderIs(_pMsg, "DRAG_DRAGBAR") || m_TrackLength == 0.0f)
		return 0;
	// Pixels become units by the ratio of range to track: 10 pixels on a track of 120 with limits
	// 0 to 300 move the value by 25. The test above also rules out a division by zero.
	SetPositionNotify(fp32(m_Pos + (fp64(m_Max) - m_Min) * fp64(int64(_d)) / m_TrackLength));
	return 1;
}

mint CMWnd_DragbarX::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	switch (_pMsg->m_Msg)
	{
	case WMSG_PRESSED:
	{
		if (_pMsg->m_Param1 != 1)
			return 0;
		// The areas beside the thumb move by the visible span, but by at least 1, which also
		// covers a negative span.
		const fp32 Page = std::max(1.0f, m_Span);
		if (SenderIs(_pMsg, "DRAG_DECBTN"))
			SetPositionNotify(m_Pos - 1.0f);
		else if (SenderIs(_pMsg, "DRAG_INCBTN"))
			SetPositionNotify(m_Pos + 1.0f);
		else if (SenderIs(_pMsg, "DRAG_DECAREA"))
			SetPositionNotify(m_Pos - Page);
		else if (SenderIs(_pMsg, "DRAG_INCAREA"))
			SetPositionNotify(m_Pos + Page);
		else
			return 0;
		return 1;
	}
	case WMSG_DRAG: return OnDrag(_pMsg, _pMsg->m_Param1);
	case WMSG_DRAG_SETRANGE: SetRange(_pMsg->m_Vec0[0], _pMsg->m_Vec0[1], _pMsg->m_Vec0[2]); return 1;
	case WMSG_DRAG_SETPOS: SetPositionNotify(_pMsg->m_Vec0[0]); return 1;
	case WMSG_DRAG_SETPOSINT: SetPositionNotify(fp32(int64(_pMsg->m_Param1))); return 1;
	// Halves go to the even neighbour in the default rounding mode, so 2.5 is reported as 2.
	case WMSG_DRAG_GETPOS: return mint(MWnd_TruncSat(std::nearbyint(fp64(m_Pos))));
	default: return CMWnd::OnMessage(_pMsg, _pData);
	}
}

mint CMWnd_DragbarY::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	// The vertical distance is in the second parameter; the other messages are shared with the
	// horizontal bar.
	if (_pMsg->m_Msg == WMSG_DRAG)
		return OnDrag(_pMsg, _pMsg->m_Param2);
	return CMWnd_DragbarX::OnMessage(_pMsg, _pData);
}
