// The basic game widgets, the select button and the registry-bound widgets.
#include "MWinCtrlMod.h"
#include "WFrontEndMod.h"

#include "MRC_Util2D.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MTextureContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Implements the menu widgets that can show slides, run game events and read or write registry
// values. Each widget first collects its text keys in EvaluateKey; OnCreate and the message
// handlers then work from those stored strings, so the keys must be evaluated before creation. The
// init message, which containers relay to their children, is the point where registry-bound
// widgets look up their source and take on its value. Presses run event lists built by
// K7Gui_AddEvent, and keys or arrow buttons step a select button, which stores its choice before
// its press events run. Handlers that may close the window tree hold a counted pointer for their
// duration.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Bitmap, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Text, CMWnd_Text);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Button, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7SwitchButton, CMWnd_Button);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7SelectButton, CMWnd_Button);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7RDButton, CMWnd_K7Button);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7RDText, CMWnd_K7Text);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7RDBitmap, CMWnd_K7Bitmap);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Container, CMWnd);

namespace
{
// The position in this table becomes the event's m_Type, so the order is fixed: "DIALOG" gives 2
// and "MSG" gives 6. The loop in K7Gui_AddEvent runs to a literal 7, so a new word needs a change
// there too.
const char* const g_lBaseKinds[] = {"SCRIPT", "FOCUS", "DIALOG", "SUBMENU", "SOUND", "EDIT", "MSG"};
// Positions here are added to K7BUTTONEVENT_REG: "REG" gives that value itself and "SETINFO" the
// one after it.
const char* const g_lGameKinds[] = {"REG", "SETINFO"};

// The GUI navigation keys.
enum
{
	SCAN_GUI_LEFT = 226,
	SCAN_GUI_RIGHT = 227,
};

bool IsInit(const CMWnd_Message* _pMsg) { return K7Gui_IsInit(_pMsg); }

// Holds a counted window for the length of a handler that may close its tree.
TPtr<CMWnd> Keep(CMWnd* _pWnd)
{
	TPtr<CMWnd> sp;
	// A window with no counted owner yields a null pointer. Counting it here would take its count
	// to one and back to zero when the holder ends, which is the point where a counted object is
	// deleted.
	if (_pWnd->MRTC_ReferenceCount() > 0)
		sp = _pWnd;
	return sp;
}

// A registry child by name, or null without a registry.
CRegistry* Child(CRegistry* _pReg, const char* _pName) { return _pReg ? _pReg->FindChild(_pName) : nullptr; }
} // namespace

// Turns one key and value into an event and appends it. For example "ONPRESS_2" with
// "REG,USER_REG,NAME,1" gives order 2, type K7BUTTONEVENT_REG and command "USER_REG,NAME,1". A key
// without an underscore gets order 0.
void K7Gui_AddEvent(TList_Vector<CButtonEvent>& _lEvents, const CStr& _Key, const CStr& _Value)
{
	CButtonEvent Event;
	const int iSep = _Key.Find("_");
	Event.m_Order = (iSep >= 0) ? _Key.SubStrFrom(iSep + 1).Val_int() : 0;
	CStr Rest = _Value;
	const bool bComma = Rest.Find(",") >= 0;
	const CStr Word = Rest.GetStrSep(",");
	// A word found in neither table leaves the type at -1, and the event is still added.
	Event.m_Type = -1;
	for (int i = 0; i < 7; i++)
		if (Word == g_lBaseKinds[i])
			Event.m_Type = i;
	for (int i = 0; i < 2 && Event.m_Type < 0; i++)
		if (Word == g_lGameKinds[i])
			Event.m_Type = K7BUTTONEVENT_REG + i;
	// GetStrSep has taken the first word off Rest, so only the arguments remain. A value without a
	// comma has none and gets an empty command.
	Event.m_Command = bComma ? Rest : CStr();
	_lEvents.Add(Event);
}

// Maps a source name to a registry. ENV and OPTION come from the global getters, the others are
// asked for by a message that starts at _pWnd. The result is null for an empty or unknown name,
// without a system, or when nobody supplies the registry, so callers must test it.
CRegistry* K7Gui_FindSourceRegistry(CMWnd* _pWnd, const CStr& _Source, bool _bCurrGame)
{
	if (_Source.Len() == 0 || !MSystem_GetSystem())
		return nullptr;
	if (_Source == "ENV")
		return K7Gui_GetEnvironment();
	if (_Source == "OPTION")
		return K7Gui_GetOptions();
	if (_Source == "USER")
		return K7Gui_QueryRegistry(_pWnd, GUIMSG_GETUSERREG);
	if (_Source == "GAME")
		return K7Gui_QueryRegistry(_pWnd, GUIMSG_GETGAMEREG);
	if (_Source == "CURR_GAME")
	{
		// Callers opt in to this source: the registry button passes true, the registry text and
		// bitmap pass false and so get null for it.
		if (!_bCurrGame)
			return nullptr;
		CRegistry* pGame = K7Gui_QueryRegistry(_pWnd, GUIMSG_GETGAMEREG);
		return pGame ? pGame->Find("CURRENT_GAME") : nullptr;
	}
	if (_Source == "CLIENT")
		return K7Gui_QueryRegistry(_pWnd, GUIMSG_GETCLIENTREG, 0);
	if (_Source == "CLIENT_SKILLS")
		return Child(K7Gui_QueryRegistry(_pWnd, GUIMSG_GETCLIENTREG, 0), "SKILLS");
	if (_Source == "CLIENT_STATUS")
		return Child(K7Gui_QueryRegistry(_pWnd, GUIMSG_GETCLIENTREG, 0), "GAMESTATUS");
	return nullptr;
}

// -------------------------------------------------------------------------------------
// CMWnd_K7Bitmap, CMWnd_K7Text
// -------------------------------------------------------------------------------------
void CMWnd_K7Bitmap::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	// Only the prefix is compared, so every key that begins with IMAGE goes to the bitmap base and
	// the rest to the window base.
	if (_Key.Left(5) == "IMAGE")
		CMBitmap::EvaluateKey(_pParam, _Key, _Value);
	else
		CMWnd::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_K7Bitmap::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	// The slides are timed from the window's creation.
	if (m_CreateTime > 0.0)
		m_StartTime = m_CreateTime;
	CMBitmap::Paint(_pUtil, _Clip, CRct(0, 0, GetWidth(), GetHeight()), this, 0, 0);
}

mint CMWnd_K7Bitmap::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	// Both bases see every message, the bitmap part first. Their answers are dropped and the
	// message is always reported as handled.
	CMBitmap::OnMessage(_pMsg);
	CMWnd::OnMessage(_pMsg, _pData);
	return 1;
}

void CMWnd_K7Text::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key.Left(5) == "IMAGE")
		CMBitmap::EvaluateKey(_pParam, _Key, _Value);
	else
		CMWnd_Text::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_K7Text::PaintSlides(CRC_Util2D* _pUtil, const CClipRect& _Clip)
{
	if (m_CreateTime > 0.0)
		m_StartTime = m_CreateTime;
	CMBitmap::Paint(_pUtil, _Clip, CRct(0, 0, GetWidth(), GetHeight()), this, 0, 0);
}

void CMWnd_K7Text::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	// The slides are painted first so that the text lies on top of them.
	PaintSlides(_pUtil, _Clip);
	CMWnd_Text::OnPaint(_pUtil, _Clip, _Area);
}

mint CMWnd_K7Text::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	// This message belongs to the bitmap base alone; all others go to the text base and never
	// reach the bitmap part.
	if (_pMsg->m_Msg == WMSG_IMAGESLIDES)
		return CMBitmap::OnMessage(_pMsg);
	return CMWnd_Text::OnMessage(_pMsg, _pData);
}

// -------------------------------------------------------------------------------------
// CMWnd_K7Container
// -------------------------------------------------------------------------------------
void CMWnd_K7Container::OnCreate()
{
	// The style bit is set before the base call so that the base's creation code already sees a
	// container.
	m_Style |= WSTYLE_CONTAINER;
	CMWnd::OnCreate();
}

mint CMWnd_K7Container::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	// Init and update are passed on to the children before the container handles them itself. The
	// children get null for the data pointer, not the container's own.
	if (IsInit(_pMsg) || _pMsg->m_Msg == WMSG_UPDATE)
	{
		// A child's handler may close the whole tree; this keeps the container and its child list
		// alive until the base call below has returned.
		TPtr<CMWnd> spKeep = Keep(this);
		// A child's handler may change the list: the count is checked on every step.
		for (int i = 0; i < m_lspChildren.Len(); i++)
		{
			// A counted copy keeps the child alive through its own handler even if that handler
			// removes it from the list.
			TPtr<CMWnd> spChild = m_lspChildren[i];
			if (!(spChild->m_Status & WSTATUS_MSGTOPARENT))
				spChild->OnMessage(_pMsg, nullptr);
		}
	}
	return CMWnd::OnMessage(_pMsg, _pData);
}

// -------------------------------------------------------------------------------------
// CMWnd_K7Button
// -------------------------------------------------------------------------------------
void CMWnd_K7Button::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key.Left(7) == "ONPRESS")
		K7Gui_AddEvent(m_lPressEvents, _Key, _Value);
	else
		CMWnd_Button::EvaluateKey(_pParam, _Key, _Value);
}

// Handles two kinds of event itself: MSG commands that start with ANIMACTION, and REG. Everything
// else goes to the button base. "ANIMACTION,CHAR,WAVE" sends the text WAVE to the item CHAR, while
// a bare "ANIMACTION" goes to the root window with a null text.
void CMWnd_K7Button::ExecuteEvent(int _Type, CStr _Command, int _bFromPress)
{
	if (_Type == WBUTTONEVENT_MSG)
	{
		// The split eats the string it works on, so it runs on a copy: the base below must receive
		// the whole command.
		CStr Rest = _Command;
		const CStr Word = Rest.GetStrSep(",");
		if (Word != "ANIMACTION")
		{
			CMWnd_Button::ExecuteEvent(_Type, _Command, _bFromPress);
			return;
		}
		if (m_Status & WSTATUS_INACTIVE)
			return;
		// A button without a root serves as its own root, so the lookup and the send below have a
		// window to work on.
		CMWnd* pRoot = GetRoot() ? GetRoot() : this;
		CMWnd* pTarget = pRoot;
		if (Rest.Len() > 0)
		{
			// A named target that cannot be found ends the event; it does not fall back to the
			// root.
			const CStr ID = Rest.GetStrSep(",");
			pTarget = pRoot->FindItem(ID);
			if (!pTarget)
				return;
		}
		// The message carries a raw pointer into this string, so it must stay in scope until
		// OnMessage returns. A receiver that wants the text for longer has to copy it.
		const CStr Text = Rest.Ansi();
		CMWnd_Message Msg(GUIMSG_ANIMACTION, mint(0), Rest.Len() > 0 ? mint(Text.Str()) : mint(0), 0);
		// The handler may close the target's tree, so the target is held during the call.
		TPtr<CMWnd> spTarget = Keep(pTarget);
		pTarget->OnMessage(&Msg, nullptr);
		return;
	}
	// The command is registry, key and value, as in "OPTION_REG,SOME_KEY,1". Only the first two
	// commas split, so the value may contain commas itself.
	if (_Type == K7BUTTONEVENT_REG)
	{
		if (m_Status & WSTATUS_INACTIVE)
			return;
		CStr Rest = _Command;
		const CStr RegName = Rest.GetStrSep(",");
		const CStr Key = Rest.GetStrSep(",").Ansi();
		const CStr& Value = Rest;
		CRegistry* pReg = nullptr;
		if (MSystem_GetSystem() && RegName == "ENV_REG")
			pReg = K7Gui_GetEnvironment();
		else if (MSystem_GetSystem() && RegName == "OPTION_REG")
			pReg = K7Gui_GetOptions();
		else if (RegName == "USER_REG")
			pReg = K7Gui_QueryRegistry(this, GUIMSG_GETUSERREG);
		else if (RegName == "GAME_REG")
			pReg = K7Gui_QueryRegistry(this, GUIMSG_GETGAMEREG);
		// An empty value writes nothing, so this event can set a key but not blank it. An unknown
		// registry name also ends here with no effect, and the base never sees a REG event.
		if (pReg && Key.Len() > 0 && Value.Len() > 0)
			pReg->SetKey(Key.Str(), Value);
		return;
	}
	CMWnd_Button::ExecuteEvent(_Type, _Command, _bFromPress);
}

// -------------------------------------------------------------------------------------
// CMWnd_K7SwitchButton
// -------------------------------------------------------------------------------------
void CMWnd_K7SwitchButton::OnCreate()
{
	CMWnd::OnCreate();
	// The link is a raw pointer and is null when the parent is not a select button; the button
	// then ignores presses and takes its focus look from its own status only.
	m_pSelectButton = dynamic_cast<CMWnd_K7SelectButton*>(GetParent());
}

mint CMWnd_K7SwitchButton::OnPress(const CMWnd_Message*)
{
	if (!m_pSelectButton)
		return 0;
	// Stepping runs the select button's events, which may close the menu, so the select button is
	// held until the step is done.
	TPtr<CMWnd> spKeep = Keep(m_pSelectButton);
	// Direction 0 is the right-hand arrow and moves forward; the select button's OnCreate gives
	// the left-hand one direction 1.
	if (m_Direction == 0)
		m_pSelectButton->SelectNext();
	else
		m_pSelectButton->SelectPrevious();
	return 1;
}

// Left empty because OnPaint already chooses the focused look.
void CMWnd_K7SwitchButton::PaintFocus(CRC_Util2D*, const CClipRect&, const CRct&) {}

void CMWnd_K7SwitchButton::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	// The arrow also lights up while its select button has the focus, so the three parts look like
	// one control.
	const bool bFocus = (m_Status & WSTATUS_FOCUS) || (m_pSelectButton && (m_pSelectButton->m_Status & WSTATUS_FOCUS));
	if (bFocus)
		CMWnd_Button::PaintFocus(_pUtil, _Clip, _Area);
	else
		CMWnd_Button::OnPaint(_pUtil, _Clip, _Area);
}

// -------------------------------------------------------------------------------------
// CMWnd_K7SelectButton
// -------------------------------------------------------------------------------------
void CMWnd_K7SelectButton::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	// "Off;On" adds two entries. Entries are appended, so a second SELECTIONS or a RANGE extends
	// the list. This key also switches to storing indices, so NOENUMVALUES only takes effect when
	// it comes after it.
	if (_Key == "SELECTIONS")
	{
		CStr Rest = _Value;
		while (Rest.Len() > 0)
			m_lSelections.Add(Rest.GetStrSep(";"));
		m_nSelections = m_lSelections.Len();
		m_bEnumValues = true;
	}
	else if (_Key == "NOENUMVALUES")
		m_bEnumValues = false;
	else if (_Key == "RANGE")
		AddRange(_Value);
	else if (_Key == "VALUETYPE")
		m_ValueType = _Value == "INTEGER" ? VALUETYPE_INTEGER : _Value == "FLOAT" ? VALUETYPE_FLOAT
			: _Value == "STRING" ? VALUETYPE_STRING : -1;
	else if (_Key == "REGISTRY")
		m_RegistryName = _Value.UpperCase();
	else if (_Key == "REGISTRY_KEY")
		m_RegistryKey = _Value.UpperCase();
	else if (_Key == "BUTTON_LEFT")
		m_LeftImage = _Value;
	else if (_Key == "BUTTON_RIGHT")
		m_RightImage = _Value;
	else if (_Key.Left(12) == "ONPRESS_LEFT")
		K7Gui_AddEvent(m_lLeftEvents, _Key, _Value);
	else if (_Key.Left(13) == "ONPRESS_RIGHT")
		K7Gui_AddEvent(m_lRightEvents, _Key, _Value);
	else
		CMWnd_Button::EvaluateKey(_pParam, _Key, _Value);
}

// Adds the numbers of a range "start-end:step" as text entries, the end included. "0-1:0.5" adds
// "0.0", "0.5" and "1.0". A refused range returns false and leaves the list as it was.
bool CMWnd_K7SelectButton::AddRange(const CStr& _Range)
{
	CStr Rest = _Range;
	const fp32 Start = fp32(Rest.GetStrSep("-").Val_fp8());
	const fp32 End0 = fp32(Rest.GetStrSep(":").Val_fp8());
	const CStr StepText = Rest;
	const fp32 Step = fp32(StepText.Val_fp8());
	// The step's text sets the format: no dot gives whole numbers, one or two digits after the dot
	// give as many decimals, and any other count gives three. A step of "0.25" therefore prints
	// "0.50", not "0.5".
	const int iDot = StepText.Find(".");
	const int nDecimals = iDot >= 0 ? StepText.Len() - iDot - 1 : 0;
	// A step that does not move forward would append without end.
	if (!(Step > 0.0f) || !std::isfinite(Step))
	{
		ConsoleWrite(CStr("(CMWnd_K7SelectButton) RANGE '%s' of '%s' refused: the step must be above 0.",
			_Range.Ansi().Str(), m_ID.Str()));
		return false;
	}
	// The limit is moved one step past the end so that the loop's strict comparison still takes
	// the end value. For "0-1:0.5" it is 1.5: v runs 0, 0.5, 1.0 and stops at 1.5.
	const fp32 End = End0 + Step;
	// Entries are gathered here first, so a refusal halfway adds nothing to the button.
	TList_Vector<CStr> lAdded;
	for (fp32 v = Start; v < End; v += Step)
	{
		// Tested before adding, so exactly MAXSELECTIONS entries are still accepted. The limit
		// counts this range alone, not entries already in the list.
		if (lAdded.Len() >= MAXSELECTIONS)
		{
			ConsoleWrite(CStr("(CMWnd_K7SelectButton) RANGE '%s' of '%s' refused: more than %d entries.",
				_Range.Ansi().Str(), m_ID.Str(), int(MAXSELECTIONS)));
			return false;
		}
		char lBuf[64];
		if (iDot < 0)
			snprintf(lBuf, sizeof(lBuf), "%d", MWnd_TruncSat(v));
		else if (nDecimals == 1)
			snprintf(lBuf, sizeof(lBuf), "%.1f", double(v));
		else if (nDecimals == 2)
			snprintf(lBuf, sizeof(lBuf), "%.2f", double(v));
		else
			snprintf(lBuf, sizeof(lBuf), "%.3f", double(v));
		lAdded.Add(CStr(lBuf));
		// A step too small to change v at this size would never end either.
		if (v + Step == v)
		{
			ConsoleWrite(CStr("(CMWnd_K7SelectButton) RANGE '%s' of '%s' refused: the step is too small to advance.",
				_Range.Ansi().Str(), m_ID.Str()));
			return false;
		}
	}
	for (int i = 0; i < lAdded.Len(); i++)
		m_lSelections.Add(lAdded[i]);
	m_nSelections = m_lSelections.Len();
	return true;
}

void CMWnd_K7SelectButton::OnCreate()
{
	CMWnd_Button::OnCreate();
	m_Style |= WSTYLE_TABSTOP;
	// The arrows are made only when both images are given. Without them the left and right keys
	// still change the selection.
	if (m_LeftImage.Len() == 0 || m_RightImage.Len() == 0)
		return;
	const int w = GetWidth(), h = GetHeight();
	for (int iSide = 0; iSide < 2; iSide++)
	{
		TPtr<CMWnd_K7SwitchButton> spSwitch = new CMWnd_K7SwitchButton;
		spSwitch->m_Direction = iSide == 0 ? 1 : 0;
		CMWnd_Param Param;
		// Each arrow is a square as wide as the button is high, one at each end. With a width of
		// 200 and a height of 20 they cover x 0 to 20 and 180 to 200. The sums are done in 64 bits
		// and saturated so that extreme sizes cannot wrap.
		const int x = iSide == 0 ? 0 : MWnd_Sat(int64(w) - h);
		Param.m_Pos = CRct(x, 0, MWnd_Sat(int64(x) + h), h);
		const CStr& Image = iSide == 0 ? m_LeftImage : m_RightImage;
		spSwitch->CreateWithImage(this, Param, CStr(), CStr(), 0, Image.Str(), 0, 0, 0, 0, 0x30, false);
	}
}

// The form in which a selection is kept in the registry: its index as text ("2" for the third
// entry) or, after NOENUMVALUES, the entry itself. BindAndRead and OnPress both go through here,
// so reading and writing agree.
CStr CMWnd_K7SelectButton::StoredValue(int _i)
{
	if (m_bEnumValues)
		return CStr("%d", _i);
	return (_i >= 0 && _i < m_lSelections.Len()) ? m_lSelections[_i] : CStr();
}

// Runs on init and on every update, so a value changed elsewhere shows up at the next update. The
// registry pointer is kept for OnPress to write through.
void CMWnd_K7SelectButton::BindAndRead()
{
	if (m_RegistryName.Len() > 0 && MSystem_GetSystem())
	{
		if (m_RegistryName == "ENV")
			m_pRegistry = K7Gui_GetEnvironment();
		else if (m_RegistryName == "OPTION")
			m_pRegistry = K7Gui_GetOptions();
		else if (m_RegistryName == "USER")
			m_pRegistry = K7Gui_QueryRegistry(this, GUIMSG_GETUSERREG);
	}
	if (!m_pRegistry || m_RegistryKey.Len() == 0)
		return;
	const CStr Value = m_pRegistry->GetValue(m_RegistryKey.Str(), CStr());
	const int n = std::min(m_nSelections, m_lSelections.Len());
	for (int i = 0; i < n; i++)
	{
		const CStr Candidate = StoredValue(i);
		// The stored value only has to begin with the candidate, and the last match wins. With
		// enough indexed entries a stored "12" matches index 1 and later index 12, and ends at 12.
		// With no match the selection stays as it was.
		if (Value.Left(Candidate.Len()) == Candidate)
			m_iSelection = i;
	}
}

// Writes the current selection to the bound registry. Step calls it with a null message, so the
// message must not be used here. It does nothing without a registry, a key or a selection within
// the list.
mint CMWnd_K7SelectButton::OnPress(const CMWnd_Message*)
{
	if (m_pRegistry && m_RegistryKey.Len() > 0 && m_iSelection >= 0 && m_iSelection < m_lSelections.Len())
		m_pRegistry->SetKey(m_RegistryKey.Str(), StoredValue(m_iSelection));
	return 0;
}

void CMWnd_K7SelectButton::Step(const TList_Vector<CButtonEvent>& _lEvents, int _Delta)
{
	// The events below may close the window, yet members are still used after them.
	TPtr<CMWnd> spKeep = Keep(this);
	// Events given for this side replace the move: the selection is then not changed here.
	// Otherwise it moves by one and stops at the ends without wrapping; with three entries,
	// stepping on from index 2 stays at 2, and an empty list gives 0.
	if (_lEvents.Len() > 0)
	{
		// The loop runs over a copy, so an event that changes the button's own list cannot disturb
		// it.
		const TList_Vector<CButtonEvent> lEvents = _lEvents;
		for (int i = 0; i < lEvents.Len(); i++)
		{
			CStr Command = lEvents[i].m_Command;
			if (ResolveTextTokens(Command, lEvents[i].m_Type))
				CMWnd_Button::ExecuteEvent(lEvents[i].m_Type, Command, 1);
		}
	}
	else
		m_iSelection = std::clamp(m_iSelection + _Delta, 0, std::max(0, m_nSelections - 1));
	// The choice is stored before the press events run, so they find the new value in the
	// registry.
	OnPress(nullptr);
	RunEvents(m_lPressEvents, 1);
}

void CMWnd_K7SelectButton::SelectNext() { Step(m_lRightEvents, 1); }

void CMWnd_K7SelectButton::SelectPrevious() { Step(m_lLeftEvents, -1); }

// Init and update refresh the selection and then continue to the base. The left and right keys act
// only while the button has the focus and are used up here, even when the selection is already at
// its end.
mint CMWnd_K7SelectButton::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (IsInit(_pMsg) || _pMsg->m_Msg == WMSG_UPDATE)
		BindAndRead();
	else if (_pMsg->m_Msg == WMSG_KEY && (m_Status & WSTATUS_FOCUS) && !(_pMsg->m_Param3 & 0x8000))
	{
		const uint32 Key = uint32(_pMsg->m_Param1);
		if (Key == SCAN_GUI_LEFT)
		{
			SelectPrevious();
			return 1;
		}
		if (Key == SCAN_GUI_RIGHT)
		{
			SelectNext();
			return 1;
		}
	}
	// Goes straight to the window base, so the button base's own message handling is skipped.
	return CMWnd::OnMessage(_pMsg, _pData);
}

void CMWnd_K7SelectButton::DrawSelectionText(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CStr& _Text)
{
	CRC_Font* pFont = GetFont("QUENDAL");
	if (!pFont || m_lSelections.Len() == 0)
		return;
	// A nonzero size is put in front of the text as a control code; zero leaves the text
	// unchanged.
	const CStr Line = m_TextSize ? CStr("\xA7Z%d", m_TextSize) + _Text : _Text;
	const CPixel32 Color = GetPulsingColor(m_TextAlpha, m_TextPulse, m_TextPulseSeed, false, m_TextColor);
	MWnd_DrawText(_pUtil, _Clip, pFont, Line, 0, 0, m_TextStyle, Color, m_TextHighlightColor, m_TextShadowColor,
		GetWidth(), GetHeight());
}

void CMWnd_K7SelectButton::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	CMBitmap::Paint(_pUtil, _Clip, CRct(0, 0, GetWidth(), GetHeight()), this, (m_Status & WSTATUS_PREASURE) ? 1 : 0, 0);
	if (m_iSelection < 0 || m_iSelection >= m_lSelections.Len())
		return;
	// Without focus a text set on the button is shown in place of the selection; PaintFocus shows
	// the selection in every case.
	DrawSelectionText(_pUtil, _Clip, m_Text.Len() > 0 ? m_Text : m_lSelections[m_iSelection]);
}

void CMWnd_K7SelectButton::PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	CMBitmap::PaintHighlighted(_pUtil, _Clip, CRct(0, 0, GetWidth(), GetHeight()), this, 0, 0);
	if (m_iSelection < 0 || m_iSelection >= m_lSelections.Len())
		return;
	DrawSelectionText(_pUtil, _Clip, m_lSelections[m_iSelection]);
}

// -------------------------------------------------------------------------------------
// Registry-bound widgets
// -------------------------------------------------------------------------------------
void CMWnd_K7RDButton::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "REGISTRY")
		m_Source = _Value.UpperCase();
	else if (_Key == "REGISTRY_KEY")
		m_RegistryKey = _Value.UpperCase();
	else if (_Key == "REGISTRY_NOTVALUE")
		m_NotValue = _Value;
	else if (_Key == "MISSINGKEY_TEXT")
		m_MissingKeyText = _Value.UpperCase();
	else
		CMWnd_K7Button::EvaluateKey(_pParam, _Key, _Value);
}

// Decides on init whether the button can be used, before the base handles the message. The key
// must exist and, if REGISTRY_NOTVALUE was given, hold something else: with a not-value of "0", a
// key holding "0" makes the button unavailable.
mint CMWnd_K7RDButton::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (IsInit(_pMsg))
	{
		m_bAvailable = false;
		CRegistry* pReg = K7Gui_FindSourceRegistry(this, m_Source, true);
		if (pReg && m_RegistryKey.Len() > 0)
			if (const CRegistry* pKey = pReg->Find(m_RegistryKey.Str()))
				m_bAvailable = m_NotValue.Len() == 0 || pKey->GetThisValue() != m_NotValue;
		if (!m_bAvailable)
		{
			// An unavailable button is made inactive, leaves the tab order and shows the
			// missing-key text, which replaces its label even when that text is empty.
			m_Status |= WSTATUS_INACTIVE;
			m_Style &= ~WSTYLE_TABSTOP;
			m_Style |= WSTYLE_HIDDENFOCUS;
			SetText(m_MissingKeyText);
		}
	}
	return CMWnd_Button::OnMessage(_pMsg, _pData);
}

void CMWnd_K7RDButton::ExecuteEvent(int _Type, CStr _Command, int _bFromPress)
{
	// Sounds still play on an unavailable button; all its other events are dropped.
	if (m_bAvailable || _Type == WBUTTONEVENT_SOUND)
		CMWnd_K7Button::ExecuteEvent(_Type, _Command, _bFromPress);
}

void CMWnd_K7RDText::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "REGISTRY")
		m_Source = _Value.UpperCase();
	else if (_Key == "REGISTRY_KEY")
		m_RegistryKey = _Value.UpperCase();
	else
		CMWnd_K7Text::EvaluateKey(_pParam, _Key, _Value);
}

mint CMWnd_K7RDText::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (IsInit(_pMsg))
	{
		CRegistry* pReg = K7Gui_FindSourceRegistry(this, m_Source, false);
		if (pReg && m_RegistryKey.Len() > 0)
		{
			const CStr Value = pReg->GetValue(m_RegistryKey.Str(), CStr());
			// A text from the window description acts as a label and the value is appended to it
			// between control codes; without one the value is the whole text. A missing key reads
			// as empty.
			if (m_Text.Len() == 0)
				SetText(Value);
			else
				SetText(m_Text + "\xA7p0" + Value + "\xA7pq");
		}
	}
	return CMWnd_K7Text::OnMessage(_pMsg, _pData);
}

void CMWnd_K7RDBitmap::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "REGISTRY")
		m_Source = _Value.UpperCase();
	else if (_Key == "REGISTRY_KEY")
		m_RegistryKey = _Value.UpperCase();
	else
		CMWnd_K7Bitmap::EvaluateKey(_pParam, _Key, _Value);
}

// The registry value is a texture ID. On init it is turned into an image slide, which the bitmap
// base then paints like any other.
mint CMWnd_K7RDBitmap::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (IsInit(_pMsg))
	{
		CRegistry* pReg = K7Gui_FindSourceRegistry(this, m_Source, false);
		if (pReg && m_RegistryKey.Len() > 0)
		{
			TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
			// With no texture context the ID cannot be resolved, and the message ends here without
			// reaching the base.
			if (!spTC)
				return 0;
			const int ID = pReg->GetValuei(m_RegistryKey.Str());
			// The ID is outside data, so its range is checked before the context is asked about
			// it. An ID that fails adds no slide, and the slides already given by the window
			// description remain.
			if (ID > 0 && ID < spTC->GetIDCapacity() && spTC->IsValidID(ID))
			{
				CImageSlide Slide;
				Slide.m_Name = spTC->GetName(ID);
				Slide.m_EndTime = 0.0f;
				m_lSlides.Add(Slide);
			}
		}
	}
	// Called last so that the base handles init with the new slide already in the list.
	return CMWnd_K7Bitmap::OnMessage(_pMsg, _pData);
}
