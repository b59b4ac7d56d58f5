// CMWnd_PadButton, CMWnd_Dialog and CMWnd_DialogButton.
#include "MWnd_Dialog.h"

#include "MRC_Util2D.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MSystem.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MLocalizer.h"
#include "Raster/MRC_Font.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"

#include <algorithm>
#include <cmath>

MRTC_IMPLEMENT_DYNAMIC(CMWnd_PadButton, CMWnd_Text);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_Dialog, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_DialogButton, CMWnd_PadButton);

namespace
{
// The place of a word in this table becomes the alignment value that painting compares with the
// WPADALIGN constants, so the words have to stay in the order of those constants.
const char* g_lAlignNames[] = {"LEFT", "RIGHT", "ONTOP", nullptr};
const char* g_lButtonEventNames[] = {"SCRIPT", "FOCUS", "DIALOG", "SUBMENU", "SOUND", "EDIT", "MSG", nullptr};
// These words are numbered after the seven button event words, so REG becomes 1 + 7 = 8.
// TranslateEventType searches the button table first, which gives a word found in both tables its
// button number. A new button word would shift the numbers here and needs the 7 changed too.
const char* g_lDialogEventNames[] = {"MSG", "REG", nullptr};
const char* g_lDialogMsgNames[] = {"UPDATE", nullptr};

// The button's "DIALOG" events open the dialog through this.
void OpenDialogHook(CMWnd_Dialog* _pDialog, CStr _Name, CMWnd* _pOpener)
{
	// No registry is passed, so USER_REG and GAME_REG events of a dialog opened this way get their
	// registry by asking the opener's root window.
	_pDialog->OpenDialog(_Name, _pOpener, nullptr);
}

struct CInstallDialogHook
{
	// The constructor of this namespace-scope object sets the hook during static initialisation,
	// so no explicit start-up call is needed.
	CInstallDialogHook() { MWnd_GetEventHooks().m_pfnOpenDialog = &OpenDialogHook; }
} g_InstallDialogHook;

int TranslateWord(const CStr& _Word, const char** _ppNames)
{
	return _Word.Ansi().TranslateInt(_ppNames);
}

// "§Z" and the size in decimal when the size is set.
CStr SizePrefix(int _Size)
{
	return _Size ? CStr("\xA7Z%d", _Size) : CStr();
}

// The field index (0, 1, ...) of a position in a comma-separated command.
int FieldOf(const CStr& _Command, int _Pos)
{
	int n = 0;
	// In "ENV_REG,KEY,$INPUT$" the token starts at position 12 with two commas before it, which
	// makes it field 2, the value of a registry event.
	for (int i = 0; i < _Pos && i < _Command.Len(); i++)
		if (_Command.GetChar(i) == ',')
			n++;
	return n;
}
} // namespace

fp32 MWnd_LabelWidth(CRC_Font* _pFont, const CStr& _Label)
{
	if (!_pFont)
		return 0.0f;
	// The localised text is limited to 1023 characters. The first element is cleared so that the
	// buffer is a valid string before the call, and the last one so that a cut text still ends.
	wchar lBuffer[1024];
	lBuffer[0] = 0;
	Localize_Str(_Label, lBuffer, 1023);
	lBuffer[1023] = 0;
	return _pFont->GetWidth(fp32(_Label.Len()), lBuffer);
}

// -------------------------------------------------------------------------------------
// CMWnd_PadButton
// -------------------------------------------------------------------------------------
CMWnd_PadButton::CMWnd_PadButton() : m_IconAlign(WPADALIGN_LEFT), m_ButtonID(0)
{
}

void CMWnd_PadButton::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "ICONSURFACE")
		m_IconSurface = _Value;
	else if (_Key == "ALIGN")
		m_IconAlign = TranslateWord(_Value, g_lAlignNames);
	else if (_Key == "BUTTONID")
		m_ButtonID = _Value.Val_int();
	else
		CMWnd_Text::EvaluateKey(_pParam, _Key, _Value);
}

// The hint for m_ButtonID comes from the focused window, or from the parent when that window has
// none. Without a hint in either place nothing is painted, not even the icon, so the button shows
// up just while its key has a use.
void CMWnd_PadButton::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	CMWnd* pParent = GetParent();
	if (!pParent)
		return;
	CStr Hint;
	if (CMWnd* pFocus = pParent->GetFocus())
		Hint = pFocus->GetPadButtonText(m_ButtonID);
	if (Hint.Len() == 0)
		Hint = pParent->GetPadButtonText(m_ButtonID);
	if (Hint.Len() == 0)
		return;
	const CStr Prefix = SizePrefix(m_TextSize);
	const CStr HintLabel = Prefix + Hint;
	CRC_Font* pFont = GetFont(MWnd_FontName());
	if (!pFont)
		return;

	CRenderContext* pRC = _pUtil->GetRC();
	CMWnd_AttribScope Attribs(pRC);
	pRC->Attrib_RasterMode(1);
	_pUtil->SetTexture(0);
	// Drawing is done in a virtual screen of 640 by 480: a viewport of 1280 by 960 gives a scale
	// of 2.0 on both axes. The old scale belongs to the caller's drawing and has to be put back
	// before returning.
	const CVec2Dfp32 SavedScale = _pUtil->GetCoordinateScale();
	CRct View(0, 0, 640, 480);
	if (CRC_Viewport* pVP = pRC->Viewport_Get())
		View = pVP->GetViewRect();
	_pUtil->SetCoordinateScale(CVec2Dfp32(fp32(View.GetWidth()) / 640.0f, fp32(View.GetHeight()) / 480.0f));
	// The right and bottom edges of the clip are opened to the virtual screen, so the hint may run
	// past the window's own rectangle.
	const CClipRect Clip(CRct(_Clip.m_Clip.x0, _Clip.m_Clip.y0, 640, 480), _Clip.m_Ofs);

	const int p = (m_Status & WSTATUS_PREASURE) ? 1 : 0;
	const int w = GetWidth(), h = GetHeight();
	CRct IconBox;
	// A successful SetTexture makes the icon current, and the size queries that follow refer to
	// it. With w = 100, a 32 pixel icon aligned right and the button pressed, bw is 33 and the box
	// starts at 67; a press thus enlarges the icon by one pixel.
	if (m_IconSurface.Len() > 0 && _pUtil->SetTexture(m_IconSurface.Str()))
	{
		const int bw = MWnd_Sat(int64(_pUtil->GetTextureWidth()) + p);
		const int bh = MWnd_Sat(int64(_pUtil->GetTextureHeight()) + p);
		const int x = (m_IconAlign == WPADALIGN_RIGHT) ? MWnd_Sat(int64(w) - bw) : 0;
		IconBox = CRct(x, 0, MWnd_Sat(int64(x) + bw), bh);
		_pUtil->SetTextureScale(1.0f, 1.0f);
		_pUtil->SetTextureOrigin(CClipRect(CRct(0, 0, 640, 480), _Clip.m_Ofs), IconBox.GetP0());
		_pUtil->Rect(Clip, IconBox, CPixel32(0xFF7F7F7F));
		_pUtil->SetTexture(0);
	}
	const CPixel32 Color = GetPulsingColor(m_TextAlpha, m_TextPulse, m_TextPulseSeed, false, m_TextColor);
	MWnd_DrawText(_pUtil, Clip, pFont, Prefix + m_Text, IconBox.x0, IconBox.y0, m_TextStyle | WTEXT_CENTER | WTEXT_CENTERY,
		Color, m_TextHighlightColor, m_TextShadowColor, IconBox.GetWidth(), IconBox.GetHeight());
	// The hint starts at the icon's right edge, or for a right-aligned icon ends at its left edge:
	// an icon at 67 and a hint 40 wide give x = 27. The width is measured with the size prefix, as
	// that is the string drawn.
	int x = IconBox.GetWidth();
	if (m_IconAlign == WPADALIGN_RIGHT)
		x = MWnd_TruncSat(fp64(IconBox.x0) - MWnd_LabelWidth(pFont, HintLabel));
	MWnd_DrawText(_pUtil, Clip, pFont, HintLabel, x, 10 + p, m_TextStyle | WTEXT_CENTERY, Color, m_TextHighlightColor,
		m_TextShadowColor, w, h);
	_pUtil->SetCoordinateScale(SavedScale);
	Attribs.Pop();
}

// -------------------------------------------------------------------------------------
// CMWnd_Dialog: keys, creation and the definitions
// -------------------------------------------------------------------------------------
CMWnd_Dialog::CMWnd_Dialog()
	: m_bOpen(false), m_nButtons(0), m_Result(0), m_OpenTime(0.0), m_CloseTime(0.2), m_bButtonFocus(false),
	  m_pOpener(nullptr), m_pRegistry(nullptr)
{
}

void CMWnd_Dialog::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "BUTTON_1")
		m_lButtons[0].m_WindowID = _Value;
	else if (_Key == "BUTTON_2")
		m_lButtons[1].m_WindowID = _Value;
	else if (_Key == "TEXTBOX")
		m_TextBoxID = _Value;
	else if (_Key == "BACKGROUND")
		m_BackgroundID = _Value;
	else if (_Key == "BUTTON_FOCUS")
	{
		// The value is a comma-separated platform list, and one accepted entry is enough. The flag
		// is cleared first so that a later BUTTON_FOCUS key replaces an earlier one. An empty
		// entry ends the scan, so names behind a double comma are not looked at.
		m_bButtonFocus = false;
		CStr Rest = _Value;
		while (Rest.Len() > 0)
		{
			CStr Entry = Rest.GetStrSep(",");
			Entry.Trim();
			if (Entry.Len() == 0)
				break;
			if (MWnd_PlatformAccepted(Entry))
				m_bButtonFocus = true;
		}
	}
	else if (_Key.Left(5) == "IMAGE")
		CMBitmap::EvaluateKey(_pParam, _Key, _Value);
	else
		CMWnd::EvaluateKey(_pParam, _Key, _Value);
}

// The DIALOGS branch is held by reference and not read here; OpenDialog searches it at the time of
// the call. Without that branch the pointer is null and OpenDialog finds no definitions.
void CMWnd_Dialog::CreateChildren(const CRegistry* _pReg)
{
	CMWnd_Text::CreateChildren(_pReg);
	const CRegistry* pDialogs = _pReg->Find("DIALOGS");
	m_spDefinitions = const_cast<CRegistry*>(pDialogs);
}

void CMWnd_Dialog::OnCreate()
{
	CMWnd::OnCreate();
	SetOpen(false);
}

CMWnd* CMWnd_Dialog::FindButtonWindow(const CStr& _ID)
{
	return (_ID.Len() > 0) ? FindItem(_ID) : nullptr;
}

int CMWnd_Dialog::TranslateEventType(const CStr& _Word)
{
	const int Type = TranslateWord(_Word, g_lButtonEventNames);
	if (Type >= 0)
		return Type;
	return TranslateWord(_Word, g_lDialogEventNames) + 7;
}

CStr CMWnd_Dialog::ReplaceInput(const CStr& _Text) const
{
	const int p = _Text.Find("$INPUT$");
	if (p < 0)
		return _Text;
	// The tail begins after the last dollar sign of the text, so $INPUT$ has to be the last token
	// that uses this sign. With the input X, "a$INPUT$b" becomes "aXb"; an empty input simply
	// removes the token.
	return _Text.Left(p) + m_InputText + _Text.SubStrFrom(_Text.FindReverse("$") + 1);
}

void CMWnd_Dialog::AddDefinitionEvent(CButtonDef& _Button, const CStr& _Key, const CStr& _Value)
{
	CButtonEvent Event;
	const int iSep1 = _Key.Find("_");
	const int iSep2 = (iSep1 >= 0) ? _Key.SubStrFrom(iSep1 + 1).Find("_") : -1;
	// The number behind the second underscore is the sort order: in BUTTON1_ONPRESS_3 the
	// separators are at 7 and 15, and the digits start at 16. A key without that suffix gets order
	// 0.
	Event.m_Order = (iSep2 >= 0) ? _Key.SubStrFrom(iSep1 + 1 + iSep2 + 1).Val_int() : 0;
	CStr Rest = _Value;
	// The comma is looked for before GetStrSep consumes the string, so a value that is just an
	// event word yields an empty command.
	const bool bComma = Rest.Find(",") >= 0;
	Event.m_Type = TranslateEventType(Rest.GetStrSep(","));
	const CStr Command = bComma ? Rest : CStr();

	// The input is player text: in a console line it goes in quoted or as a plain word,
	// in a registry event only as the value.
	const int p = Command.Find("$INPUT$");
	if (p >= 0 && m_InputText.Len() > 0)
	{
		// The check works on a copy, so m_InputText keeps the original text for the other events
		// and the dialog text. A refused input drops the whole event, while the rest of the
		// definition is still read.
		CStr Input = m_InputText;
		const bool bSafe = (Event.m_Type == WDIALOGEVENT_REG) ? FieldOf(Command, p) >= 2
															  : MWnd_ConsoleSafeText(Command.Left(p), Input, Event.m_Type);
		if (!bSafe)
		{
			LogToSystemLog(CStr("(CMWnd_Dialog::SetupDialog) Event '%s' of dialog '%s' not run: the input may not go there.",
				_Key.Str(), m_DialogName.Str()));
			return;
		}
		Event.m_Command = Command.Left(p) + Input + Command.SubStrFrom(Command.FindReverse("$") + 1);
	}
	else
		Event.m_Command = ReplaceInput(Command);
	_Button.m_lEvents.Add(Event);
}

// The command is a dialog name with optional input behind the first comma. The first definition
// that matches both name and platform wins, so one name may occur several times with different
// PLATFORM values. An empty command that matches nothing closes the dialog and counts as success.
bool CMWnd_Dialog::OpenDialog(CStr _Command, CMWnd* _pOpener, CRegistry* _pRegistry)
{
	CStr Rest = _Command;
	const bool bComma = Rest.Find(",") >= 0;
	const CStr Name = Rest.GetStrSep(",");
	const CStr Input = bComma ? Rest : CStr();
	m_pRegistry = _pRegistry;
	const int n = m_spDefinitions ? m_spDefinitions->GetNumChildren() : 0;
	for (int i = 0; i < n; i++)
	{
		const CRegistry* pDef = m_spDefinitions->GetChild(i);
		// Definition names are key names, which the registry text reader upper-cases:
		// the name is compared without case.
		if (pDef->GetThisName().CompareNoCase(Name) != 0)
			continue;
		const CRegistry* pPlatform = pDef->Find("PLATFORM");
		if (pPlatform && !MWnd_PlatformAccepted(pPlatform->GetThisValue()))
			continue;
		m_InputText = Input;
		// pDef points into this tree, and SetupDialog runs scripts and events that could replace
		// m_spDefinitions. The extra reference keeps the definition alive until it returns.
		TPtr<CRegistry> spKeep = m_spDefinitions;
		SetupDialog(pDef, _pOpener);
		return true;
	}
	if (_Command.Len() == 0)
	{
		CloseDialog(0);
		return true;
	}
	ConsoleWriteL(CStr("Dialog '%s' does not exist for the current platform", _Command.Str()));
	return false;
}

// Resets the state of the previous dialog, reads the keys in their stored order, then opens the
// dialog and places the focus. The order of keys counts: a NEEDINPUT without input ends the setup
// there, so ONCLOSE takes effect in that case just when it comes earlier.
void CMWnd_Dialog::SetupDialog(const CRegistry* _pDefinition, CMWnd* _pOpener)
{
	if (!_pDefinition)
		return;
	// Scripts run from here may release the last outside reference to the dialog. The reference is
	// taken just when the count is above zero, because a temporary one on an object not held by
	// references would destroy it on release.
	TPtr<CMWnd> spKeep;
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	m_Result = 0;
	m_DialogName = _pDefinition->GetThisName();
	for (CButtonDef& Button : m_lButtons)
	{
		Button.m_bEnabled = false;
		Button.m_Text = CStr();
		Button.m_lEvents.Clear();
	}
	// A close time of zero means no timer, as OnPaint tests for a value above zero.
	m_OpenTime = m_CloseTime = 0.0;
	m_nButtons = 2;
	m_DialogText = m_DialogName;
	m_OpenScript = m_CloseScript = CStr();

	for (int i = 0; i < _pDefinition->GetNumChildren(); i++)
	{
		const CRegistry* pKey = _pDefinition->GetChild(i);
		const CStr Key = pKey->GetThisName();
		const CStr Value = pKey->GetThisValue();
		if (Key == "BUTTONS")
		{
			const int nButtons = Value.Val_int();
			if (nButtons >= 0 && nButtons <= 2)
			{
				m_nButtons = nButtons;
				m_lButtons[0].m_bEnabled = nButtons >= 1;
				m_lButtons[1].m_bEnabled = nButtons >= 2;
			}
		}
		else if (Key == "BUTTON1_TEXT")
			m_lButtons[0].m_Text = Value.Ansi();
		else if (Key == "BUTTON2_TEXT")
			m_lButtons[1].m_Text = Value.Ansi();
		else if (Key == "NEEDINPUT")
		{
			// With no input, the first button's window carries out NOINPUT_EVENT, if there is one,
			// since event execution belongs to CMWnd_Button. The dialog then closes with result 0
			// without having been opened by this call.
			if (m_InputText.Len() > 0)
				continue;
			if (const CRegistry* pEvent = _pDefinition->Find("NOINPUT_EVENT"))
			{
				CStr Rest = pEvent->GetThisValue();
				const bool bComma = Rest.Find(",") >= 0;
				const int Type = TranslateWord(Rest.GetStrSep(","), g_lButtonEventNames);
				CStr Command = ReplaceInput(bComma ? Rest : CStr());
				if (CMWnd_Button* pButton = dynamic_cast<CMWnd_Button*>(FindButtonWindow(m_lButtons[0].m_WindowID)))
					if (pButton->ResolveTextTokens(Command, Type))
						pButton->ExecuteEvent(Type, Command, 1);
			}
			CloseDialog(0);
			return;
		}
		else if (Key == "TIMER")
		{
			// OnPaint compares this end time with the clock: a TIMER of 10 read at time 100.0
			// gives 110.0, and the first paint after that closes the dialog.
			m_OpenTime = MRTC_GetTime();
			m_CloseTime = m_OpenTime + fp64(Value.Val_int());
		}
		else if (Key == "ONCLOSE")
			m_CloseScript = Value;
		else if (Key == "ONOPEN")
			m_OpenScript = Value;
		else if (Key.Left(15) == "BUTTON1_ONPRESS")
			AddDefinitionEvent(m_lButtons[0], Key, Value);
		else if (Key.Left(15) == "BUTTON2_ONPRESS")
			AddDefinitionEvent(m_lButtons[1], Key, Value);
		else if (Key == "TEXT")
		{
			m_DialogText = Value + "\xA7p0" + m_InputText + "\xA7pq";
			if (CMWnd* pBox = FindButtonWindow(m_TextBoxID))
			{
				// The message carries a bare pointer to the characters, so this named copy has to
				// live until OnMessage returns.
				const CStr Text = m_DialogText.Ansi();
				CMWnd_Message Msg(WMSG_SETTEXT, mint(0), mint(Text.Str()), 0);
				pBox->OnMessage(&Msg, nullptr);
			}
		}
	}

	// The dialog has to be open before the focus moves, because CMWnd_DialogButton::SetFocus
	// ignores the request otherwise.
	SetOpen(true);
	for (CButtonDef& Button : m_lButtons)
		CMWnd_Button::SortEvents(Button.m_lEvents);

	if (!m_bButtonFocus)
		SetFocus();
	else
	{
		// A single button gets the focus itself; with two, the second one does. With no buttons,
		// or if the window is not found, the dialog takes the focus.
		CMWnd* pTarget = (m_nButtons == 1)	 ? FindButtonWindow(m_lButtons[0].m_WindowID)
						 : (m_nButtons == 2) ? FindButtonWindow(m_lButtons[1].m_WindowID)
											 : nullptr;
		KillFocus();
		if (pTarget)
			pTarget->SetFocus();
		else
			SetFocus();
	}
	if (!m_pOpener)
		m_pOpener = _pOpener;
}

// Switches the open state and runs the matching script, but leaves the result, the opener and the
// focus alone; CloseDialog handles those.
void CMWnd_Dialog::SetOpen(bool _bOpen)
{
	m_bOpen = _bOpen;
	if (_bOpen)
	{
		m_Status &= ~WSTATUS_DISABLED;
		m_Style |= WSTYLE_ONTOP;
		if (m_OpenScript.Len() > 0)
			ExecuteConsoleScript(m_OpenScript);
	}
	else
	{
		m_Status |= WSTATUS_DISABLED;
		m_Style &= ~WSTYLE_ONTOP;
		if (m_CloseScript.Len() > 0)
			ExecuteConsoleScript(m_CloseScript);
	}
}

// Results are 1 for the first button, 2 for another sender and 0 for closing without a choice. The
// dialog is already marked closed when the close script runs, but m_Result still has its old value
// then. The focus goes back to the opener before the pointer to it is cleared.
void CMWnd_Dialog::CloseDialog(int _Result)
{
	TPtr<CMWnd> spKeep;
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	m_Status |= WSTATUS_DISABLED;
	m_bOpen = false;
	m_Style &= ~WSTYLE_ONTOP;
	if (m_CloseScript.Len() > 0)
		ExecuteConsoleScript(m_CloseScript);
	m_Result = _Result;
	if (CMWnd* pFocus = FindButtonWindow(m_FocusChildID))
		pFocus->m_Status &= ~WSTATUS_FOCUS;
	if (m_pOpener)
		m_pOpener->SetFocus();
	m_CloseTime = 0.0;
	m_pOpener = nullptr;
}

// Unlike CloseDialog, this runs no close script and does not give the focus back to the opener.
void CMWnd_Dialog::HideDialog()
{
	m_CloseTime = 0.0;
	m_Status |= WSTATUS_DISABLED;
	m_Style &= ~WSTYLE_ONTOP;
	m_bOpen = false;
	m_Result = 0;
	m_pOpener = nullptr;
}

const CMWnd_Dialog::CButtonDef* CMWnd_Dialog::FindButton(const CStr& _WindowID) const
{
	for (const CButtonDef& Button : m_lButtons)
		if (Button.m_WindowID == _WindowID)
			return &Button;
	return nullptr;
}

CStr CMWnd_Dialog::GetButtonText(const CStr& _WindowID) const
{
	const CButtonDef* pButton = FindButton(_WindowID);
	return pButton ? pButton->m_Text : CStr();
}

bool CMWnd_Dialog::IsButtonEnabled(const CStr& _WindowID) const
{
	const CButtonDef* pButton = FindButton(_WindowID);
	return pButton && pButton->m_bEnabled;
}

void CMWnd_Dialog::RunButtonEvents(CMWnd_DialogButton* _pButton)
{
	const CButtonDef* pButton = FindButton(_pButton->m_ID);
	if (!pButton)
		return;
	// A copy: an event may set the dialog up again.
	const TList_Vector<CButtonEvent> lEvents = pButton->m_lEvents;
	for (int i = 0; i < lEvents.Len(); i++)
	{
		CStr Command = lEvents[i].m_Command;
		// A window's text may form only the value of a registry event.
		if (lEvents[i].m_Type == WDIALOGEVENT_REG)
		{
			// "GAME_REG,$TEXT@..." has the token in field 1, where it would form the key, so the
			// event is skipped; behind a second comma it is field 2 and may run.
			const int p = Command.Find("$TEXT@");
			if (p >= 0 && FieldOf(Command, p) < 2)
				continue;
		}
		if (_pButton->ResolveTextTokens(Command, lEvents[i].m_Type))
			_pButton->RunDialogEvent(lEvents[i].m_Type, Command);
	}
}

// -------------------------------------------------------------------------------------
// CMWnd_Dialog: messages and painting
// -------------------------------------------------------------------------------------
mint CMWnd_Dialog::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	// While closed, the dialog handles no keys, presses or cursor messages of its own and leaves
	// them to the base class.
	if (!m_bOpen)
		return CMWnd_Text::OnMessage(_pMsg, nullptr);
	switch (_pMsg->m_Msg)
	{
	case WMSG_CURSOR:
	{
		CMWnd* pChild = GetFocusedChild();
		if (!pChild || !(_pMsg->m_Param3 & 1) || (_pMsg->m_Param3 & 0x8000))
			return 0;
		// The press can run events that remove the child, so a reference holds it for the length
		// of the call.
		TPtr<CMWnd> spChild = pChild;
		pChild->OnPress(_pMsg);
		return 1;
	}
	case WMSG_KEY:
	{
		// When buttons take the focus themselves, the dialog does not map keys to them. Otherwise
		// code 228 presses the first button and 229 the second.
		if (m_bButtonFocus)
			return 1;
		const int Code = int(_pMsg->m_Param1);
		const int iButton = (Code == 228) ? 0 : (Code == 229) ? 1 : -1;
		if (iButton < 0)
			return 0;
		CMWnd* pWnd = FindButtonWindow(m_lButtons[iButton].m_WindowID);
		if (!pWnd)
			return 0;
		TPtr<CMWnd> spWnd = pWnd;
		pWnd->OnPress(_pMsg);
		return 1;
	}
	case WMSG_PRESSED:
		if (_pMsg->m_Param1 == 1)
		{
			// The sender's window ID arrives as text and decides the result, so a button's ID must
			// equal the BUTTON_1 value to count as the first.
			const char* pSender = _pMsg->GetText0();
			const bool bFirst = pSender && m_lButtons[0].m_WindowID == pSender;
			CloseDialog(bFirst ? 1 : 2);
		}
		return 1;
	default: return CMWnd_Text::OnMessage(_pMsg, _pData);
	}
}

void CMWnd_Dialog::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	if (m_CloseTime > 0.0 && MRTC_GetTime() > m_CloseTime)
		SetOpen(false);
	if (m_bOpen)
		CMBitmap::Paint(_pUtil, _Clip, GetPosition(), this, 0, 0);
}

// -------------------------------------------------------------------------------------
// CMWnd_DialogButton
// -------------------------------------------------------------------------------------
CMWnd_DialogButton::CMWnd_DialogButton() : m_IconAlign(WPADALIGN_LEFT), m_pDialog(nullptr)
{
}

void CMWnd_DialogButton::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "ICONSURFACE")
		m_IconSurface = _Value;
	else if (_Key == "ALIGN")
		m_IconAlign = TranslateWord(_Value, g_lAlignNames);
	else
		CMWnd_Button::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_DialogButton::OnCreate()
{
	CMWnd::OnCreate();
	SortEvents(m_lPressEvents);
	SortEvents(m_lFocusEvents);
	// The parent has to be a CMWnd_Dialog; under another parent the pointer is null, IsLive is
	// false, and the button neither paints nor reacts. The parent's BUTTON_FOCUS key must have
	// been read by now, as the tab stop is decided once here.
	m_pDialog = dynamic_cast<CMWnd_Dialog*>(GetParent());
	if (m_pDialog && m_pDialog->m_bButtonFocus)
		m_Style |= WSTYLE_TABSTOP;
}

bool CMWnd_DialogButton::IsLive()
{
	return m_pDialog && m_pDialog->IsOpen() && m_pDialog->IsButtonEnabled(m_ID);
}

void CMWnd_DialogButton::SetFocus()
{
	if (m_pDialog && m_pDialog->IsOpen() && m_pDialog->m_bButtonFocus)
		CMWnd_Button::SetFocus();
}

mint CMWnd_DialogButton::OnPress(const CMWnd_Message* _pMsg)
{
	if (!IsLive())
		return 1;
	TPtr<CMWnd> spKeep;
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	TPtr<CMWnd> spDialog;
	// The events may release the dialog as well as the button, and both are still used after them.
	if (m_pDialog->MRTC_ReferenceCount() > 0)
		spDialog = m_pDialog;
	// The dialog's events, the button's own, then the notice that closes the dialog.
	m_pDialog->RunButtonEvents(this);
	RunEvents(m_lPressEvents, 1);
	CMWnd::OnPress(_pMsg);
	return 1;
}

void CMWnd_DialogButton::RunDialogEvent(int _Type, CStr _Command)
{
	if (_Type == WDIALOGEVENT_REG)
	{
		// The value is what remains after two separators, so it may contain commas:
		// "ENV_REG,NAME,a,b" sets NAME to "a,b". An empty key or value writes nothing.
		CStr Rest = _Command;
		const CStr RegName = Rest.GetStrSep(",");
		const CStr Key = Rest.GetStrSep(",");
		const CStr Value = Rest;
		if (RegName.Len() == 0 || !m_pDialog)
			return;
		CRegistry* pReg = nullptr;
		if (RegName == "ENV_REG" || RegName == "OPTION_REG")
		{
			TPtr<CSystem> spSystem = MRTC_GetRegisteredObject<CSystem>("SYSTEM");
			if (!spSystem)
				return;
			pReg = (RegName == "ENV_REG") ? spSystem->GetEnvironment() : spSystem->GetOptions(false);
		}
		else if (RegName == "USER_REG" || RegName == "GAME_REG")
		{
			const bool bUser = RegName == "USER_REG";
			// A registry given to OpenDialog takes precedence: GAME_REG is that registry itself
			// and USER_REG its User directory. Otherwise the opener's root window is asked by a
			// message that names this button's root, and its result is read as a registry pointer.
			if (CRegistry* pDialogReg = m_pDialog->m_pRegistry)
				pReg = bUser ? pDialogReg->GetDir("User") : pDialogReg;
			else if (m_pDialog->m_pOpener)
				if (CMWnd* pRoot = m_pDialog->m_pOpener->GetRoot())
				{
					CMWnd* pOwnRoot = m_pWndRoot ? m_pWndRoot : this;
					CMWnd_Message Msg(bUser ? WMSG_GETUSERREG : WMSG_GETGAMEREG, pOwnRoot->m_ID.Str());
					pReg = reinterpret_cast<CRegistry*>(pRoot->OnMessage(&Msg, nullptr));
				}
		}
		if (pReg && Key.Len() > 0 && Value.Len() > 0)
			pReg->SetKey(Key.Ansi().Str(), Value);
		return;
	}
	if (_Type == WDIALOGEVENT_MSG)
	{
		CStr Rest = _Command;
		const bool bTarget = Rest.Find(",") >= 0;
		// "UPDATE,LIST" sends the update to the window LIST below the root, and a plain "UPDATE"
		// sends it to the root itself.
		if (TranslateWord(Rest.GetStrSep(","), g_lDialogMsgNames) != 0)
			return;
		CMWnd* pRoot = m_pWndRoot ? m_pWndRoot : this;
		CMWnd* pWnd = bTarget ? pRoot->FindItem(Rest) : pRoot;
		if (!pWnd)
			return;
		CMWnd_Message Msg(WMSG_UPDATE, mint(0));
		pWnd->OnMessage(&Msg, nullptr);
		return;
	}
	ExecuteEvent(_Type, _Command, 0);
}

CStr CMWnd_DialogButton::GetLabel()
{
	return SizePrefix(m_TextSize) + (m_pDialog ? m_pDialog->GetButtonText(m_ID) : CStr());
}

// A box that is not empty leaves the icon as the current texture, which DrawIcon relies on; no
// other texture may be set between the two calls.
CRct CMWnd_DialogButton::GetIconBox(CRC_Util2D* _pUtil)
{
	if (m_IconSurface.Len() == 0 || !_pUtil->SetTexture(m_IconSurface.Str()))
		return CRct();
	const int w = GetWidth(), h = GetHeight();
	const int iw = _pUtil->GetTextureWidth(), ih = _pUtil->GetTextureHeight();
	const int y = MWnd_Sat((int64(h) - ih) / 2);
	if (m_IconAlign == WPADALIGN_ONTOP)
	{
		CRC_Font* pFont = GetFont(MWnd_FontName());
		int bw = pFont ? MWnd_TruncSat(MWnd_LabelWidth(pFont, GetLabel())) : w;
		// The label's width is limited to the window, but the icon's width is the lower bound. For
		// w = 200 and an icon of 64, a label of 120 gives a box 120 wide at x = 40, and a label of
		// 300 gives 200 at x = 0.
		bw = std::max(std::min(bw, w), iw);
		const int x = MWnd_Sat((int64(w) - bw) / 2);
		return CRct(x, y, MWnd_Sat(int64(x) + bw), MWnd_Sat(int64(y) + ih));
	}
	const int x = (m_IconAlign == WPADALIGN_RIGHT) ? MWnd_Sat(int64(w) - iw) : 0;
	return CRct(x, y, MWnd_Sat(int64(x) + iw), MWnd_Sat(int64(y) + ih));
}

void CMWnd_DialogButton::DrawIcon(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Box, CPixel32 _Color)
{
	// The scale is texture size over box size, so a 64 pixel icon in a 128 pixel box gets 0.5 and
	// is stretched to fill it. The lower bound of 1 prevents a division by zero.
	const fp32 bw = fp32(std::max(1, _Box.GetWidth())), bh = fp32(std::max(1, _Box.GetHeight()));
	_pUtil->SetTextureScale(fp32(_pUtil->GetTextureWidth()) / bw, fp32(_pUtil->GetTextureHeight()) / bh);
	_pUtil->SetTextureOrigin(_Clip, _Box.GetP0());
	_pUtil->Rect(_Clip, _Box, _Color);
	_pUtil->SetTexture(0);
	_pUtil->SetTextureScale(1.0f, 1.0f);
}

void CMWnd_DialogButton::PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	if (!IsLive() || m_IconSurface.Len() == 0)
		return;
	CRenderContext* pRC = _pUtil->GetRC();
	CMWnd_AttribScope Attribs(pRC);
	pRC->Attrib_RasterMode(5);
	const CRct Box = GetIconBox(_pUtil);
	if (Box.GetWidth() > 0 || Box.GetHeight() > 0)
	{
		const fp64 t = MRTC_GetTime();
		// The sine moves the alpha between (192 - 64) / 2 = 64 and (192 + 64) / 2 = 128, so the
		// focus glow pulses without vanishing.
		const uint32 Alpha = uint32(std::min(255, MWnd_TruncSat((std::sin(8.0 * t) * 64.0 + 192.0) * 0.5)));
		DrawIcon(_pUtil, _Clip, Box, CPixel32((Alpha << 24) | 0xFFFFFFu));
	}
	Attribs.Pop();
}

void CMWnd_DialogButton::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	if (!IsLive())
		return;
	CRC_Font* pFont = GetFont(MWnd_FontName());
	if (!pFont)
		return;
	CRenderContext* pRC = _pUtil->GetRC();
	CMWnd_AttribScope Attribs(pRC);
	pRC->Attrib_RasterMode(1);
	_pUtil->SetTexture(0);
	const int p = (m_Status & WSTATUS_PREASURE) ? 1 : 0;
	const int w = GetWidth(), h = GetHeight();
	const CStr Label = GetLabel();

	CRct IconBox = GetIconBox(_pUtil);
	if (IconBox.GetWidth() > 0 || IconBox.GetHeight() > 0)
		DrawIcon(_pUtil, _Clip, IconBox + CPnt(p, p), CPixel32(0xFF7F7F7F));
	const int iw = IconBox.GetWidth();
	CRct LabelBox;
	if (m_IconAlign == WPADALIGN_ONTOP)
		LabelBox = IconBox;
	else if (m_IconAlign == WPADALIGN_RIGHT)
	{
		// The label ends where the icon begins: w = 200, an icon of 32 and a label of 100 give x =
		// 68. A label too wide for the space starts at 0.
		const int x = std::max(0, MWnd_TruncSat(fp64(w) - MWnd_LabelWidth(pFont, Label) - iw));
		LabelBox = CRct(x, 0, MWnd_Sat(int64(x) + w - iw), h);
	}
	else
		LabelBox = CRct(iw, 0, w, h);
	LabelBox = LabelBox + CPnt(p, p);

	const int lw = MWnd_Sat(int64(w) - iw);
	const int bw = (m_IconAlign == WPADALIGN_ONTOP) ? LabelBox.GetWidth() : lw;
	const int bh = (m_IconAlign == WPADALIGN_ONTOP) ? LabelBox.GetHeight() : h;
	MWnd_DrawText(_pUtil, _Clip, pFont, Label, LabelBox.x0, LabelBox.y0, m_TextStyle,
		GetPulsingColor(1.0f, 0.5f, 1, false, m_TextColor), m_TextHighlightColor, m_TextShadowColor, bw, bh);
	if (m_Status & WSTATUS_CURSOROVER)
	{
		// Six faint copies of the label, shifted by up to three pixels to both sides, form the
		// glow. The inner scope is popped before the outer one, so the attributes are restored in
		// reverse order.
		CMWnd_AttribScope Glow(pRC);
		pRC->Attrib_RasterMode(5);
		static const int s_lDX[6] = {1, -1, 2, -2, 3, -3};
		for (int d : s_lDX)
			MWnd_DrawText(_pUtil, _Clip, pFont, Label, MWnd_Sat(int64(LabelBox.x0) + d), LabelBox.y0, m_TextStyle,
				CPixel32(0x08C0C0FF), CPixel32(0), CPixel32(0), bw, bh);
		Glow.Pop();
	}
	Attribs.Pop();
}
