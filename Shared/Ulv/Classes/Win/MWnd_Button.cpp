// CMWnd_Button and CMWnd_Edit: keys, events and their text tokens, and the paints.
#include "MWnd_Button.h"

#include "MRC_Util2D.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "Misc/MConsole.h"
#include "Raster/MRenderContext.h"

#include <algorithm>
#include <cmath>
#include <string>

// Implements a clickable button and an edit field that each join a text and an image slide show,
// and runs the commands tied to a press or a focus. Keys fill the two event lists and pass image
// and text settings to the bases; OnCreate sorts the lists by order number. A press or focus goes
// through RunEvents, which has ResolveTextTokens fill in a $TEXT@ token and hands the result to
// ExecuteEvent for the console, the window tree or the hooks. Painting draws image, box and text
// in that order, and PaintFocus adds a pulsing highlight.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_Button, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_Edit, CMWnd);

namespace
{
// The index of a name is its WBUTTONEVENT number, so both lists must keep one order.
const char* g_lEventTypeNames[] = {"SCRIPT", "FOCUS", "DIALOG", "SUBMENU", "SOUND", "EDIT", "MSG", nullptr};
const char* g_lSelectModeNames[] = {"NONE", "SINGLE", "DOUBLE", nullptr};
const char* g_lMsgNames[] = {"SETTEXT", "UPDATE", nullptr};

// True when the text before a position leaves it inside a double-quoted argument (an
// odd number of unescaped double quotes).
bool InsideQuotes(const CStr& _Text)
{
	bool bInside = false;
	const int n = _Text.Len();
	for (int i = 0; i < n; i++)
	{
		const char c = _Text.GetChar(i);
		// Inside quotes a backslash takes the next character with it, so in say "a\"b the second
		// quote does not close the argument and the result is true.
		if (c == '\\' && bInside && i + 1 < n)
			i++;
		else if (c == '"')
			bInside = !bInside;
	}
	return bInside;
}

bool IsPlainWord(const CStr& _Text)
{
	// Spaces, quotes, semicolons and characters beyond ASCII fail the test; empty text passes.
	for (int i = 0; i < _Text.Len(); i++)
	{
		const int c = _Text.IsUnicode() ? int(_Text.StrW()[i]) : int(uint8(_Text.GetChar(i)));
		const bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
							c == '.' || c == '-';
		if (!bPlain)
			return false;
	}
	return true;
}

// The text as the console's string syntax reads it back inside double quotes.
CStr EscapeQuoted(const CStr& _Text)
{
	// One branch per character width keeps 16-bit text 16-bit. Control characters are dropped, and
	// a"b\c becomes a\"b\\c.
	if (_Text.IsUnicode())
	{
		std::u16string Out;
		const wchar* p = _Text.StrW();
		for (int i = 0; i < _Text.Len(); i++)
		{
			const wchar c = p[i];
			if (c < 32 || c == 127)
				continue;
			if (c == u'\\' || c == u'"')
				Out += u'\\';
			Out += c;
		}
		return CStr(Out.c_str());
	}
	std::string Out;
	for (int i = 0; i < _Text.Len(); i++)
	{
		const uint8 c = uint8(_Text.GetChar(i));
		if (c < 32 || c == 127)
			continue;
		if (c == '\\' || c == '"')
			Out += '\\';
		Out += char(c);
	}
	return CStr(Out.c_str());
}

// Halves a colour word as a signed 32-bit integer.
uint32 HalfColor(uint32 _Color)
{
	// Turns 0x888888 into 0x444444, the dimmed colour of an inactive button.
	return uint32(int32(_Color) / 2);
}
} // namespace

bool MWnd_ConsoleSafeText(const CStr& _Before, CStr& _Text, int _EventType)
{
	// The text goes into a console line for these two events: it stays inside its quotes
	// or is a plain word.
	if (_EventType != WBUTTONEVENT_SCRIPT && _EventType != WBUTTONEVENT_SOUND)
		return true;
	// ExecuteEvent puts the sound command between quotes, so for that event the answer is turned
	// round: with no quote in _Before the text is already inside, and with one quote it is
	// outside.
	const bool bQuoted = (_EventType == WBUTTONEVENT_SOUND) != InsideQuotes(_Before);
	if (bQuoted)
	{
		_Text = EscapeQuoted(_Text);
		return true;
	}
	return IsPlainWord(_Text);
}

CStr MWnd_AskText(CMWnd* _pWnd, bool _bWide)
{
	// Aligned for wchar because the same bytes are read as 16-bit text when _bWide is set. Two
	// zero bytes in front give empty text if the window writes nothing, and two at the end close a
	// full buffer in either width.
	alignas(wchar) char lBuffer[2048];
	lBuffer[0] = 0;
	lBuffer[1] = 0;
	CMWnd_Message Msg(WMSG_GETTEXT, "", _bWide ? 1 : 0, sizeof(lBuffer), 0, 0);
	_pWnd->OnMessage(&Msg, lBuffer);
	lBuffer[sizeof(lBuffer) - 1] = 0;
	lBuffer[sizeof(lBuffer) - 2] = 0;
	CStr Text = _bWide ? CStr(reinterpret_cast<const wchar*>(lBuffer)) : CStr(static_cast<const char*>(lBuffer));
	if (Text.Find("\xA7Z") >= 0 || Text.Find("\xA7z") >= 0)
		Text = Text.DelLeft(4);
	return Text;
}

CMWnd_EventHooks& MWnd_GetEventHooks()
{
	// Built on the first call, so another module's start-up code can install its hooks whatever
	// the order of static construction.
	static CMWnd_EventHooks s_Hooks;
	return s_Hooks;
}

void MWnd_PaintBox(CRC_Util2D* _pUtil, const CClipRect& _Clip, CMWnd* _pWnd, bool _bPressed, bool _bBackground)
{
	const uint32 A = uint32(_pWnd->m_ColorAlpha) << 24;
	const CPixel32 HL = A + _pWnd->m_Col_Highlight, BG = A + _pWnd->m_Col_Background;
	const CPixel32 SHDW = A + _pWnd->m_Col_Shadow, DSHDW = A + _pWnd->m_Col_DarkShadow;
	// i is the left and top inset, w and h the right and bottom edges. A 100 by 20 window with a
	// client edge gets the dark frame from 1,1 to 99,19 and the fill from 3,3 to 97,17.
	int w = _pWnd->GetWidth(), h = _pWnd->GetHeight(), i = 0;
	if (_pWnd->m_Style & WSTYLE_CLIENTEDGE)
	{
		_pUtil->Frame(_Clip, CRct(0, 0, w, h), SHDW, HL, true);
		i = 1;
		w--;
		h--;
	}
	if (!_bBackground)
		return;
	_pUtil->Frame(_Clip, CRct(i, i, w, h), DSHDW, DSHDW, false);
	if (_bPressed)
		_pUtil->Frame(_Clip, CRct(i + 1, i + 1, w - 1, h - 1), SHDW, BG, true);
	else
		_pUtil->Frame(_Clip, CRct(i + 1, i + 1, w - 1, h - 1), HL, SHDW, false);
	_pUtil->Rect(_Clip, CRct(i + 2, i + 2, std::max(i + 2, w - 2), std::max(i + 2, h - 2)), BG);
}

// -------------------------------------------------------------------------------------
// CMWnd_Button: keys and creation
// -------------------------------------------------------------------------------------
CMWnd_Button::CMWnd_Button() : m_bDrawBackground(true), m_bInputSensitive(false), m_SelectMode(WSELECT_NONE)
{
}

void CMWnd_Button::AddEvent(TList_Vector<CButtonEvent>& _lEvents, const CStr& _Key, const CStr& _Value)
{
	MWnd_AddEvent(_lEvents, _Key, _Value);
}

void MWnd_AddEvent(TList_Vector<CButtonEvent>& _lEvents, const CStr& _Key, const CStr& _Value)
{
	CButtonEvent Event;
	// ONPRESS_2 gives the order 2. The value splits at its first comma alone, so SCRIPT,a,b
	// becomes a script event with the command a,b, and a value without a comma gets an empty
	// command.
	const int iSep = _Key.Find("_");
	Event.m_Order = (iSep >= 0) ? _Key.SubStrFrom(iSep + 1).Val_int() : 0;
	CStr Rest = _Value;
	const bool bComma = Rest.Find(",") >= 0;
	Event.m_Type = Rest.GetStrSep(",").TranslateInt(g_lEventTypeNames);
	Event.m_Command = bComma ? Rest : CStr();
	_lEvents.Add(Event);
}

// The IMAGE prefix and the fall-through to CMWnd_Text come last, so a new button key belongs above
// them. The BUTTON_ keys set image and text together.
void CMWnd_Button::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "NO_BACKGROUND")
		m_bDrawBackground = false;
	else if (_Key == "INPUTSENSITIVE")
		m_bInputSensitive = true;
	else if (_Key.Left(7) == "ONPRESS")
		AddEvent(m_lPressEvents, _Key, _Value);
	else if (_Key.Left(7) == "ONFOCUS")
		AddEvent(m_lFocusEvents, _Key, _Value);
	else if (_Key == "BUTTON_PULSE")
	{
		CMBitmap::EvaluateKey(_pParam, "IMAGE_PULSE", _Value);
		CMWnd_Text::EvaluateKey(_pParam, "TEXT_PULSE", _Value);
	}
	else if (_Key == "BUTTON_PULSESEED")
	{
		CMBitmap::EvaluateKey(_pParam, "IMAGE_PULSESEED", _Value);
		CMWnd_Text::EvaluateKey(_pParam, "TEXT_PULSESEED", _Value);
	}
	else if (_Key == "BUTTON_ALPHA")
	{
		CMBitmap::EvaluateKey(_pParam, "IMAGE_ALPHA", _Value);
		CMWnd_Text::EvaluateKey(_pParam, "TEXT_ALPHA", _Value);
	}
	else if (_Key == "SELECT_IMAGE")
	{
		m_SelectImage = _Value;
		// Raises just the NONE mode, so a DOUBLE set by an earlier SELECT_MODE key survives.
		if (m_SelectMode == WSELECT_NONE)
			m_SelectMode = WSELECT_SINGLE;
	}
	else if (_Key == "SELECT_MODE")
		m_SelectMode = _Value.TranslateInt(g_lSelectModeNames);
	else if (_Key.Left(5) == "IMAGE")
		CMBitmap::EvaluateKey(_pParam, _Key, _Value);
	else
		CMWnd_Text::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_Button::CreateWithImage(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID, CStr _Text, int _TextStyle,
	const char* _pImage, int _FitMarginX, int _FitMarginY, int _StretchWidth, int _StretchHeight, int _ImageStyle,
	bool _bDrawBackground)
{
	m_Text = _Text;
	m_TextStyle = _TextStyle;
	m_bDrawBackground = _bDrawBackground;
	CMBitmap::Init(_pImage, _ImageStyle, _FitMarginX, _FitMarginY, _StretchWidth, _StretchHeight, CRct(0, 0, 0, 0), false);
	Create(_pParent, _Param, _ID);
}

void CMWnd_Button::SortEvents(TList_Vector<CButtonEvent>& _lEvents)
{
	// Bubbles numbered events forward in rising order and moves 0 to the end: orders 3, 0, 1
	// become 3, 1, 0 and then 1, 3, 0. Events with the same non-zero number are not swapped.
	const int n = _lEvents.Len();
	for (int i = 1; i < n; i++)
		for (int j = n - 1; j >= i; j--)
		{
			const int a = _lEvents[j - 1].m_Order, b = _lEvents[j].m_Order;
			if (a == 0 || (a != 0 && b != 0 && b < a))
			{
				CButtonEvent t = _lEvents[j - 1];
				_lEvents[j - 1] = _lEvents[j];
				_lEvents[j] = t;
			}
		}
}

void CMWnd_Button::OnCreate()
{
	MRTC_ProfileScope Scope("CMWnd_Button::OnCreate");
	CMWnd::OnCreate();
	m_Style |= WSTYLE_TABSTOP;
	SortEvents(m_lPressEvents);
	SortEvents(m_lFocusEvents);
}

mint CMWnd_Button::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	return CMWnd::OnMessage(_pMsg, _pData);
}

// -------------------------------------------------------------------------------------
// CMWnd_Button: events
// -------------------------------------------------------------------------------------
void CMWnd_Button::RunEvents(const TList_Vector<CButtonEvent>& _lEvents, int _bFromPress)
{
	// The count is taken before the first event runs; an event may change the tree.
	const int n = _lEvents.Len();
	// Testing the present length as well stops the loop in time when an event shortens the list;
	// events added meanwhile wait for the next run.
	for (int i = 0; i < n && i < _lEvents.Len(); i++)
	{
		// A copy, since a reference into the list could dangle once an event changes it.
		const CButtonEvent Event = _lEvents[i];
		CStr Command = Event.m_Command;
		// The token is filled in at the moment of running, so the command carries the text as it
		// stands then. A false result skips this event and the loop goes on with the next.
		if (ResolveTextTokens(Command, Event.m_Type))
			ExecuteEvent(Event.m_Type, Command, _bFromPress);
	}
}

mint CMWnd_Button::OnPress(const CMWnd_Message* _pMsg)
{
	TPtr<CMWnd> spKeep;
	// An event may close the window that holds this button, so a local reference keeps the object
	// alive to the end. With a count of 0, letting go of that reference would itself delete the
	// button.
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	const mint Result = CMWnd::OnPress(_pMsg);
	RunEvents(m_lPressEvents, 1);
	return Result;
}

void CMWnd_Button::OnFocus()
{
	CMWnd::OnFocus();
	RunEvents(m_lFocusEvents, 0);
}

bool CMWnd_Button::ResolveTextTokens(CStr& _Command, int _EventType)
{
	// Handles one token. For say $TEXT@ed1$ now, p is 4 and the closing sign is at 9 in Rest, so
	// the id is the 3 characters from 6, ed1. That sign is searched from the end, so a later $
	// would become part of the id.
	const int p = _Command.Find("$TEXT@");
	if (p < 0)
		return true;
	const CStr Before = _Command.Left(p);
	const CStr Rest = _Command.SubStrFrom(p);
	const int e = Rest.FindReverse("$");
	if (e < 6)
		return false; // no closing "$": the id runs to no window
	const CStr After = Rest.SubStrFrom(e + 1);
	const CStr ID = Rest.Mid(6, e - 6);
	CMWnd* pRoot = m_pWndRoot ? m_pWndRoot : this;
	CMWnd* pTarget = pRoot->FindItem(ID);
	if (!pTarget)
		return false;

	CStr Text = MWnd_AskText(pTarget, _Command.IsUnicode());
	// Done before the check, so backslashes typed by a player reach the command as slashes.
	for (int i = 0; i < Text.Len(); i++)
		if (Text.GetChar(i) == '\\')
			Text.SetChar(i, '/');

	if (!MWnd_ConsoleSafeText(Before, Text, _EventType))
	{
		LogToSystemLog(CStr("(CMWnd_Button::ResolveTextTokens) Event of '%s' not run: the text of '%s' is not a plain word.",
			m_ID.Str(), ID.Str()));
		return false;
	}
	// Measured after escaping, so quoted text of nothing but control characters counts as empty
	// too. An input-sensitive button then holds the event back.
	const bool bEmpty = Text.Len() == 0;
	_Command = Before + Text + After;
	return !bEmpty || !m_bInputSensitive;
}

void CMWnd_Button::ExecuteEvent(int _Type, CStr _Command, int)
{
	if ((m_Status & WSTATUS_INACTIVE) || _Type < 0 || _Type > 6)
		return;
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
		if (CMWnd* pParent = GetParent())
			if (CMWnd_Dialog* pDialog = pParent->GetDialog())
				if (MWnd_GetEventHooks().m_pfnOpenDialog)
					MWnd_GetEventHooks().m_pfnOpenDialog(pDialog, _Command, this);
		break;

	case WBUTTONEVENT_SUBMENU:
		if (MWnd_GetEventHooks().m_pfnSubMenu)
			MWnd_GetEventHooks().m_pfnSubMenu(pRoot, _Command);
		break;

	case WBUTTONEVENT_SOUND:
		// No sound is played until the root window's m_bReady is set; a button without a root is
		// not held back.
		if (_Command.Len() > 0 && (!m_pWndRoot || m_pWndRoot->m_bReady))
			if (TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE"))
				spCon->ExecuteString(CStr("cg_playsound \"") + _Command + "\"");
		break;

	case WBUTTONEVENT_EDIT:
	{
		// The command is an id and an action: name,ERASE drops the last character of that window's
		// text, name,CLEAR empties it, and name,ab appends ab. An unknown id or a window that is
		// no CMWnd_Text gives null and ends the event.
		CStr Rest = _Command;
		const CStr Target = Rest.GetStrSep(",");
		CMWnd_Text* pText = dynamic_cast<CMWnd_Text*>(pRoot->FindItem(Target));
		if (!pText)
			break;
		CStr Text = pText->GetText();
		if (Rest == "ERASE")
			Text = Text.Left(std::max(0, Text.Len() - 1));
		else if (Rest == "CLEAR")
			Text = CStr();
		else
			Text = Text + Rest;
		pText->SetText(Text);
		break;
	}

	case WBUTTONEVENT_MSG:
	{
		CStr Rest = _Command;
		const bool bFields = Rest.Find(",") >= 0;
		const int iName = Rest.GetStrSep(",").TranslateInt(g_lMsgNames);
		const int32 Msg = (iName == 0) ? WMSG_SETTEXT : (iName == 1) ? WMSG_UPDATE : -1;
		if (Msg < 0)
			break;
		// UPDATE alone goes to the root; SETTEXT,title,Hello sends Hello to the window title.
		if (!bFields)
		{
			CMWnd_Message Message(Msg, mint(0), mint(0));
			pRoot->OnMessage(&Message, nullptr);
			break;
		}
		const CStr Target = Rest.GetStrSep(",");
		CMWnd* pWnd = pRoot->FindItem(Target);
		if (!pWnd)
			break;
		// This string has to live through the call, as the message carries a bare pointer to it.
		const CStr Text = Rest.Ansi();
		CMWnd_Message Message(Msg, mint(0), mint(Text.Str()));
		pWnd->OnMessage(&Message, nullptr);
		break;
	}
	default: break;
	}
}

// -------------------------------------------------------------------------------------
// CMWnd_Button: painting
// -------------------------------------------------------------------------------------
void CMWnd_Button::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	const bool bInactive = (m_Status & WSTATUS_INACTIVE) != 0;
	// The paint calls below read their colours from the members, so an inactive button dims those
	// for one paint. Without setting them back, also on an exception, the next paint would halve
	// them again.
	const uint32 SavedImage = m_ImageColor, SavedText = m_TextColor;
	if (bInactive)
	{
		m_ImageColor = HalfColor(m_ImageColor);
		m_TextColor = HalfColor(m_TextColor);
	}
	const int Pressed = (m_Status & WSTATUS_PREASURE) ? 1 : 0;
	try
	{
		CMBitmap::Paint(_pUtil, _Clip, GetPosition(), this, Pressed, 0);
		CRenderContext* pRC = _pUtil->GetRC();
		CMWnd_AttribScope Attribs1(pRC);
		pRC->Attrib_RasterMode(1);
		MWnd_PaintBox(_pUtil, _Clip, this, Pressed != 0, m_bDrawBackground);
		CRC_Font* pFont = GetFont(MWnd_FontName());
		if (pFont && m_Text.Len() > 0)
		{
			// In SINGLE mode the text starts one text size further right, which leaves room for
			// the select image.
			const int x0 = (m_SelectMode == WSELECT_SINGLE) ? m_TextSize : 0;
			const CStr& Text = GetDrawText((m_Status & WSTATUS_CURSOROVER) ? 1 : 0);
			MWnd_DrawText(_pUtil, _Clip, pFont, Text, MWnd_Sat(int64(x0) + Pressed), Pressed, m_TextStyle,
				GetPulsingColor(m_TextAlpha, m_TextPulse, m_TextPulseSeed, false, m_TextColor), m_TextHighlightColor,
				m_TextShadowColor, GetWidth(), GetHeight());
		}
		Attribs1.Pop();
	}
	catch (...)
	{
		m_ImageColor = SavedImage;
		m_TextColor = SavedText;
		throw;
	}
	m_ImageColor = SavedImage;
	m_TextColor = SavedText;
}

void CMWnd_Button::PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	CRC_Font* pFont = GetFont(MWnd_FontName());
	if (!pFont)
		return;
	const fp64 t = MRTC_GetTime();
	const int s = m_TextSize;
	const int w = GetWidth(), h = GetHeight();
	CRenderContext* pRC = _pUtil->GetRC();
	bool bGlow;
	if (m_SelectImage.Len() > 0)
	{
		CMWnd_AttribScope Attribs2(pRC);
		pRC->Attrib_RasterMode(1);
		const uint32 v = uint32(std::clamp(MWnd_TruncSat((std::sin(t * 6.0) + 1.0) * 128.0), 0, 255));
		CPixel32 Color(0xFF000000u + v * 0x010101u);
		if (_pUtil->GetAlphaFade() != -1.0f)
			Color = Color * _pUtil->GetAlphaFade();
		_pUtil->SetTexture(m_SelectImage.Str());
		// The image is scaled to the text size and centred in height: a size of 20 in a height of
		// 30 starts at 5.
		const int y = std::max(0, (h - s) / 2);
		const fp32 Scale = fp32(_pUtil->GetTextureHeight()) / fp32(s);
		_pUtil->SetTextureScale(Scale, Scale);
		_pUtil->SetTextureOrigin(_Clip, CPnt(0, y));
		_pUtil->Rect(_Clip, CRct(0, y, std::max(0, s), std::max(y, MWnd_Sat(int64(y) + s))), Color);
		if (m_SelectMode == WSELECT_DOUBLE)
		{
			const int x = MWnd_Sat(int64(w) - s);
			_pUtil->SetTextureOrigin(_Clip, CPnt(x, y));
			_pUtil->Rect(_Clip, CRct(x, y, std::max(x, w), std::max(y, MWnd_Sat(int64(y) + s))), Color);
		}
		// Later drawing of this frame is untextured again.
		_pUtil->SetTexture(0);
		_pUtil->SetTextureScale(1.0f, 1.0f);
		Attribs2.Pop();
		bGlow = true;
	}
	else if (m_lSlides.Len() > 0)
	{
		CMBitmap::PaintHighlighted(_pUtil, _Clip, GetPosition(), this, 0, 0);
		bGlow = false;
	}
	else
	{
		CMWnd_AttribScope Attribs3(pRC);
		pRC->Attrib_RasterMode(5);
		// Keeps the white veil faint: the alpha moves between 15 and about 27 of 255, blended by
		// mode 5, ALPHAADD.
		const uint32 Alpha = uint32(std::clamp(MWnd_TruncSat((std::sin(t * 4.0) + 1.0) * 128.0 * 0.05 + 15.0), 0, 255));
		const CPixel32 c = (Alpha << 24) + 0xFFFFFFu;
		_pUtil->SetTexture(0);
		_pUtil->ShadedRect(_Clip, CRct(0, 0, std::max(0, w), std::max(0, h)), c, c, c, c);
		Attribs3.Pop();
		bGlow = true;
	}

	const int x0 = (m_SelectMode == WSELECT_SINGLE) ? s : 0;
	const int Pressed = (m_Status & WSTATUS_PREASURE) ? 1 : 0;
	const CStr& Text = GetDrawText((m_Status & WSTATUS_CURSOROVER) ? 1 : 0);
	CMWnd_AttribScope Attribs4(pRC);
	pRC->Attrib_RasterMode(5);
	if (bGlow)
	{
		// Six faint copies of the text, up to 3 pixels to either side, add up to a glow around it.
		static const int s_lDX[6] = {1, -1, 2, -2, 3, -3};
		for (int d : s_lDX)
			MWnd_DrawText(_pUtil, _Clip, pFont, Text, MWnd_Sat(int64(x0) + Pressed + d), Pressed, m_TextStyle,
				CPixel32(0x08C0C0FF), CPixel32(0), CPixel32(0), w, h);
	}
	else
		MWnd_DrawText(_pUtil, _Clip, pFont, Text, MWnd_Sat(int64(x0) + Pressed), Pressed, m_TextStyle,
			GetPulsingColor(m_TextAlpha, m_TextPulse, m_TextPulseSeed, false, m_TextColor), m_TextHighlightColor,
			m_TextShadowColor, w, h);
	Attribs4.Pop();
}

// -------------------------------------------------------------------------------------
// CMWnd_Edit
// -------------------------------------------------------------------------------------
void CMWnd_Edit::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key.Left(5) == "IMAGE")
		CMBitmap::EvaluateKey(_pParam, _Key, _Value);
	// Not an else branch: an IMAGE key goes on to CMWnd_Text too, unlike in the button.
	CMWnd_Text::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_Edit::PostEvaluate(CMWnd_Param* _pParam)
{
	CMWnd_Text::PostEvaluate(_pParam);
	_pParam->m_Style |= WSTYLE_TABSTOP;
}

void CMWnd_Edit::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	CMBitmap::Paint(_pUtil, _Clip, GetPosition(), this, 0, 0);
	MWnd_PaintBox(_pUtil, _Clip, this, (m_Status & WSTATUS_PREASURE) != 0, true);
	if (m_Text.Len() > 0)
		CMWnd_Text::OnPaint(_pUtil, _Clip, _Area);
}
