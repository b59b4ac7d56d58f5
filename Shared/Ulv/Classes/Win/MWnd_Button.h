// CMWnd_Button: the clickable control (a text with an image slide show, an optional 3D
// box, a pulsing focus highlight, and event commands run when pressed and when
// focused), and CMWnd_Edit, a text field with an image and a sunken box whose text is
// changed by "EDIT" events and message 16.
#ifndef MWND_BUTTON_H
#define MWND_BUTTON_H

#include "MWnd_Text.h"

// Event types of button commands.
enum
{
	WBUTTONEVENT_SCRIPT = 0,
	WBUTTONEVENT_FOCUS = 1,
	WBUTTONEVENT_DIALOG = 2,
	WBUTTONEVENT_SUBMENU = 3,
	WBUTTONEVENT_SOUND = 4,
	WBUTTONEVENT_EDIT = 5,
	WBUTTONEVENT_MSG = 6,
};

// Select modes ("SELECT_MODE").
enum
{
	WSELECT_NONE = 0,
	WSELECT_SINGLE = 1,
	WSELECT_DOUBLE = 2,
};

// One event command of a button.
class CButtonEvent
{
public:
	int32 m_Type = -1;
	CStr m_Command;
	int32 m_Order = 0;
};

// What the "DIALOG" and "SUBMENU" events call: the dialog and menu classes are built
// over this library and install these when they are linked; until then the events do
// nothing. The submenu operation makes its own test that the root is a menu.
class CMWnd_EventHooks
{
public:
	void (*m_pfnOpenDialog)(CMWnd_Dialog* _pDialog, CStr _Name, CMWnd* _pOpener) = nullptr;
	void (*m_pfnSubMenu)(CMWnd* _pRoot, CStr _Name) = nullptr;
};
CMWnd_EventHooks& MWnd_GetEventHooks();

// Player text placed after _Before in the command of an event: for the console-line
// events ("SCRIPT", "SOUND") escaped when it lands inside a quoted argument (the sound
// event's own quotes count), else false unless it is a plain word; other events take it
// as it is.
bool MWnd_ConsoleSafeText(const CStr& _Before, CStr& _Text, int _EventType);
// One event from a key and its "TYPE,command" value: the order number is the text
// after the key name's first "_" (0 without one).
void MWnd_AddEvent(TList_Vector<CButtonEvent>& _lEvents, const CStr& _Key, const CStr& _Value);
// A window's text asked with message 15 (16-bit when _bWide), a leading size code
// ("\xA7Z" and three characters) taken off.
CStr MWnd_AskText(CMWnd* _pWnd, bool _bWide);

class CMWnd_Button : public CMWnd_Text, public CMBitmap
{
	MRTC_DECLARE;

public:
	bool m_bDrawBackground;
	bool m_bInputSensitive;
	CStr m_SelectImage;
	int32 m_SelectMode;
	TList_Vector<CButtonEvent> m_lPressEvents;
	TList_Vector<CButtonEvent> m_lFocusEvents;

	CMWnd_Button();

	virtual void CreateWithImage(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID, CStr _Text, int _TextStyle,
		const char* _pImage, int _FitMarginX, int _FitMarginY, int _StretchWidth, int _StretchHeight, int _ImageStyle,
		bool _bDrawBackground);
	// Runs one event; nothing while the button is "INACTIVE" or for an unknown type.
	virtual void ExecuteEvent(int _Type, CStr _Command, int _bFromPress);

	// Replaces a "$TEXT@id$" token of the command by the text of the window id (asked
	// with message 15) and tells whether the event is to run. The text is outside input
	// (a player may have typed it): for the console-line events ("SCRIPT", "SOUND") it
	// is escaped inside a quoted argument (backslash and double quote, control
	// characters dropped) and must be a plain word outside quotes, else the event does
	// not run and one line is logged.
	bool ResolveTextTokens(CStr& _Command, int _EventType = WBUTTONEVENT_SCRIPT);

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	mint OnPress(const CMWnd_Message* _pMsg) override;
	void OnFocus() override;
	void OnCreate() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;

protected:
	void RunEvents(const TList_Vector<CButtonEvent>& _lEvents, int _bFromPress);
	void AddEvent(TList_Vector<CButtonEvent>& _lEvents, const CStr& _Key, const CStr& _Value);

public:
	// Orders events by their order numbers (0 last), keeping the file's order otherwise.
	static void SortEvents(TList_Vector<CButtonEvent>& _lEvents);
};

class CMWnd_Edit : public CMWnd_Text, public CMBitmap
{
	MRTC_DECLARE;

public:
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void PostEvaluate(CMWnd_Param* _pParam) override;
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
};

// The sunken or raised 3D box of buttons and edit fields in the window's colours.
void MWnd_PaintBox(CRC_Util2D* _pUtil, const CClipRect& _Clip, CMWnd* _pWnd, bool _bPressed, bool _bBackground);

#endif
