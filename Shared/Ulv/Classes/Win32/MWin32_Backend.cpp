// The headless window-system back end and the back-end selection.
#include "MWin32_Backend.h"

#include "MMath.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

// ---------------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------------
static IWin32Backend* g_pWin32Backend = nullptr;

static IWin32Backend* Win32_DefaultBackend()
{
	// Built on first use and kept for the life of the process.
	static CWin32_HeadlessBackend* s_pHeadless = new CWin32_HeadlessBackend;
	return s_pHeadless;
}

IWin32Backend* Win32_GetBackend()
{
	// A null global stands for the headless default, so callers get a back end even if nobody
	// installed one.
	return g_pWin32Backend ? g_pWin32Backend : Win32_DefaultBackend();
}

// The result is never null: with nothing installed it is the headless default, so a caller can put
// it back later. Passing null selects the default again. The replaced object is not deleted, and
// handles it gave out mean nothing to the new one.
IWin32Backend* Win32_SetBackend(IWin32Backend* _pBackend)
{
	IWin32Backend* pPrevious = Win32_GetBackend();
	g_pWin32Backend = _pBackend;
	return pPrevious;
}

// ---------------------------------------------------------------------------------
// Headless back end
// ---------------------------------------------------------------------------------
static const int32 g_ListBoxMaxLines = 1 << 20; // bounds memory when nothing reads the log

// Names of window classes, registry keys and registry values are compared in this form, so "Edit"
// and "EDIT" are the same. Only a to z are changed, whatever the locale; other bytes must match
// exactly. Null becomes an empty name.
static std::string Win32_UpperName(const char* _pName)
{
	std::string s(_pName ? _pName : "");
	for (char& c : s)
		if (c >= 'a' && c <= 'z')
			c = char(c - 'a' + 'A');
	return s;
}

static HWin32 Win32_ToHandle(uintptr_t _ID)
{
	// A handle is a number dressed as a pointer and must never be dereferenced; the window's data
	// is reached through Find.
	return reinterpret_cast<HWin32>(_ID);
}

static uintptr_t Win32_ToID(HWin32 _hWnd)
{
	return reinterpret_cast<uintptr_t>(_hWnd);
}

// The counters for windows, drops and atoms start above 0, which leaves 0 free to mean "none" or
// "failed" in handles and return values.
CWin32_HeadlessBackend::CWin32_HeadlessBackend()
	: m_NextWindow(0x100), m_NextDrop(1), m_NextAtom(0xC000), m_LastError(0), m_bSleep(true), m_SleptMs(0), m_nBeeps(0),
	  m_nMessageBeeps(0), m_nMessageBoxes(0)
{
	// uint32(-1) marks a kind with no failure planned, so that one value cannot be used as a
	// planned error code, while 0 can.
	for (uint32& Failure : m_lFailures)
		Failure = uint32(-1);
}

// The pointer leads into m_lWindows and is dead once that window is destroyed. Code that has run a
// window procedure must look the handle up again, as CreateWnd and CreateDlg do with IsWnd.
CWin32_HeadlessBackend::CWindow* CWin32_HeadlessBackend::Find(HWin32 _hWnd)
{
	auto It = m_lWindows.find(Win32_ToID(_hWnd));
	if (It == m_lWindows.end())
	{
		m_LastError = WIN32ERROR_INVALID_WINDOW_HANDLE;
		return nullptr;
	}
	return &It->second;
}

// The two faults get different error codes: an unknown handle, and a window of another kind.
// Ordinary windows and dialogs carry kind -1, so control calls on them fail here.
CWin32_HeadlessBackend::CWindow* CWin32_HeadlessBackend::FindKind(HWin32 _hWnd, int32 _Kind)
{
	CWindow* pWindow = Find(_hWnd);
	if (pWindow && pWindow->m_Kind != _Kind)
	{
		m_LastError = WIN32ERROR_INVALID_PARAMETER;
		return nullptr;
	}
	return pWindow;
}

// The caller fills in identity, style and rectangle; this sets the number and the starting state
// of a control: no selection, a progress range of 0 to 100, and a capacity of -1 for the default
// limit. The map holds a copy, so later changes to _Window do not reach the window. Numbers are
// not given out again after a window is destroyed.
HWin32 CWin32_HeadlessBackend::NewWindow(CWindow& _Window)
{
	_Window.m_ID = m_NextWindow++;
	_Window.m_bDestroying = false;
	_Window.m_TopIndex = 0;
	_Window.m_HorizontalExtent = 0;
	_Window.m_Capacity = -1;
	_Window.m_CurSel = -1;
	_Window.m_RangeMin = 0;
	_Window.m_RangeMax = 100;
	_Window.m_Pos = 0;
	_Window.m_Check = 0;
	m_lWindows[_Window.m_ID] = _Window;
	return Win32_ToHandle(_Window.m_ID);
}

// Sent and dispatched messages end up here. The answer is 0 both for an unknown window and for one
// without a procedure, such as the controls made by CreateDlg.
intptr_t CWin32_HeadlessBackend::CallProc(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam)
{
	CWindow* pWindow = Find(_hWnd);
	if (!pWindow || !pWindow->m_pfnProc)
		return 0;
	// Nothing of the record is held across the call: the procedure may create and
	// destroy windows.
	PFN_Win32WndProc pfnProc = pWindow->m_pfnProc;
	return pfnProc(_hWnd, _Msg, _wParam, _lParam);
}

// A planned failure is used up by the first call that meets it. Callers ask before they check
// their arguments, so the planned error wins over a real one.
bool CWin32_HeadlessBackend::TakeFailure(EFailure _Kind)
{
	if (m_lFailures[_Kind] == uint32(-1))
		return false;
	m_LastError = m_lFailures[_Kind];
	m_lFailures[_Kind] = uint32(-1);
	return true;
}

// Successful calls do not reset the code, so it means something only right after a call has
// reported failure.
uint32 CWin32_HeadlessBackend::GetLastError()
{
	return m_LastError;
}

CStr CWin32_HeadlessBackend::GetErrorText(uint32 _Code)
{
	switch (_Code)
	{
	case WIN32ERROR_INVALID_PARAMETER: return CStr("The parameter is incorrect.");
	case WIN32ERROR_INVALID_WINDOW_HANDLE: return CStr("Invalid window handle.");
	case WIN32ERROR_CANNOT_FIND_WND_CLASS: return CStr("Cannot find window class.");
	case WIN32ERROR_CLASS_ALREADY_EXISTS: return CStr("Class already exists.");
	case WIN32ERROR_RESOURCE_TYPE_NOT_FOUND: return CStr("The specified resource type cannot be found in the image file.");
	case WIN32ERROR_FILE_NOT_FOUND: return CStr("The system cannot find the file specified.");
	case WIN32ERROR_ACCESS_DENIED: return CStr("Access is denied.");
	case WIN32ERROR_INVALID_HANDLE: return CStr("The handle is invalid.");
	case WIN32ERROR_WRITE_FAULT: return CStr("The system cannot write to the specified device.");
	case WIN32ERROR_BAD_PATHNAME: return CStr("The specified path is invalid.");
	case WIN32ERROR_MORE_DATA: return CStr("More data is available.");
	case WIN32ERROR_KEY_DELETED: return CStr("Illegal operation attempted on a registry key that has been marked for deletion.");
	default: return CStr();
	}
}

// Names are unique regardless of case, and the first registration wins. The returned atom is never
// 0 on success, as 0 is the failure answer.
uint16 CWin32_HeadlessBackend::RegisterWndClass(const char* _pName, PFN_Win32WndProc _pfnProc, uint32, int32, void*)
{
	if (TakeFailure(EFailure_RegisterClass))
		return 0;
	if (!_pName || !*_pName || !_pfnProc)
	{
		m_LastError = WIN32ERROR_INVALID_PARAMETER;
		return 0;
	}
	std::string Key = Win32_UpperName(_pName);
	if (m_lClasses.count(Key))
	{
		m_LastError = WIN32ERROR_CLASS_ALREADY_EXISTS;
		return 0;
	}
	// Atoms run from 0xC000 to 0xFFFE, which allows 16383 classes. Stopping at 0xFFFF keeps the
	// 16-bit counter from wrapping round to 0.
	if (m_NextAtom == 0xFFFF)
	{
		m_LastError = WIN32ERROR_INVALID_PARAMETER;
		return 0;
	}
	CClass Class = {m_NextAtom++, _pfnProc};
	m_lClasses[Key] = Class;
	return Class.m_Atom;
}

// A missing class gives 0 and leaves m_LastError alone, so this can be used as a plain test before
// registering.
uint16 CWin32_HeadlessBackend::FindWndClass(const char* _pName)
{
	auto It = m_lClasses.find(Win32_UpperName(_pName));
	return It == m_lClasses.end() ? 0 : It->second.m_Atom;
}

// The window is entered in the map first and then told of its creation, so its procedure can
// already use the handle. The procedure may refuse the window or destroy it, and in both cases the
// caller gets null.
HWin32 CWin32_HeadlessBackend::CreateWnd(uint32 _ExStyle, const char* _pClassName, const char* _pWindowName, uint32 _Style, int32 _X,
	int32 _Y, int32 _Width, int32 _Height, HWin32 _hParent, uintptr_t _Menu, void*, void* _pParam)
{
	if (TakeFailure(EFailure_CreateWindow))
		return nullptr;
	auto It = m_lClasses.find(Win32_UpperName(_pClassName));
	if (It == m_lClasses.end())
	{
		m_LastError = WIN32ERROR_CANNOT_FIND_WND_CLASS;
		return nullptr;
	}
	if (_hParent && !Find(_hParent))
		return nullptr;
	CWindow Window;
	Window.m_Parent = Win32_ToID(_hParent);
	// The menu argument has two uses: for a child window it is the control ID that GetDlgItem
	// looks for, for other windows it is ignored.
	Window.m_ControlID = (_Style & WIN32_WS_CHILD) ? int32(_Menu) : 0;
	Window.m_Kind = -1;
	Window.m_bDialog = false;
	Window.m_bVisible = (_Style & WIN32_WS_VISIBLE) != 0;
	Window.m_bAcceptFiles = (_ExStyle & WIN32_WS_EX_ACCEPTFILES) != 0;
	Window.m_pfnProc = It->second.m_pfnProc;
	Window.m_ClassName = _pClassName;
	Window.m_Text = _pWindowName ? _pWindowName : "";
	Window.m_Style = _Style;
	Window.m_ExStyle = _ExStyle;
	// The far edges are added in 64 bits and clamped. With X = 2147483600 and a width of 100 the
	// right edge becomes 2147483647 and does not wrap to a negative number. A negative size counts
	// as 0.
	Window.m_Rect = {_X, _Y, M_ClampToInt32(int64(_X) + (_Width > 0 ? _Width : 0)), M_ClampToInt32(int64(_Y) + (_Height > 0 ? _Height : 0))};
	HWin32 hWnd = NewWindow(Window);
	// A creation hook that answers -1 refuses the window.
	if (CallProc(hWnd, WIN32MSG_CREATE, 0, reinterpret_cast<intptr_t>(_pParam)) == -1)
	{
		// The refused window still gets its destroy message. The error code is set afterwards,
		// because the procedure may have changed it through other calls while the window was taken
		// down.
		DestroyWnd(hWnd);
		m_LastError = WIN32ERROR_INVALID_PARAMETER;
		return nullptr;
	}
	// The procedure may have destroyed its own window while handling the creation message, so the
	// handle is checked again.
	return IsWnd(hWnd) ? hWnd : nullptr;
}

// Texts and controls are copied, so the caller may free its template afterwards. The copy is
// stored only when every control has passed, so a bad template leaves an earlier one with the same
// ID in place; a good one replaces it.
bool CWin32_HeadlessBackend::AddDialogTemplate(int32 _ResourceID, const CWin32_DialogTemplate& _Template)
{
	if (_Template.m_Width < 0 || _Template.m_Height < 0 || _Template.m_nControls < 0 ||
		(_Template.m_nControls > 0 && !_Template.m_pControls) || _Template.m_nControls > 4096)
	{
		m_LastError = WIN32ERROR_INVALID_PARAMETER;
		return false;
	}
	CTemplateCopy Copy;
	Copy.m_Caption = _Template.m_pCaption ? _Template.m_pCaption : "";
	Copy.m_Width = _Template.m_Width;
	Copy.m_Height = _Template.m_Height;
	Copy.m_Style = _Template.m_Style;
	Copy.m_ExStyle = _Template.m_ExStyle;
	for (int32 i = 0; i < _Template.m_nControls; i++)
	{
		const CWin32_ControlTemplate& Control = _Template.m_pControls[i];
		// The test relies on Label being the first and ProgressBar the last control kind in the
		// enum. A kind added outside that span would be refused.
		if (Control.m_Kind < EWin32Control_Label || Control.m_Kind > EWin32Control_ProgressBar || Control.m_Width < 0 ||
			Control.m_Height < 0)
		{
			m_LastError = WIN32ERROR_INVALID_PARAMETER;
			return false;
		}
		CControlCopy ControlCopy;
		ControlCopy.m_Control = Control;
		ControlCopy.m_Text = Control.m_pText ? Control.m_pText : "";
		// The caller's text pointer may not outlive this call, so it is cleared in the copy, and
		// CreateDlg reads m_Text.
		ControlCopy.m_Control.m_pText = nullptr;
		Copy.m_lControls.push_back(ControlCopy);
	}
	m_lTemplates[_ResourceID] = Copy;
	return true;
}

// The dialog is made before its controls because they need its number as their parent. Its
// procedure is first called when all controls exist. The caller gets null when the template is
// unknown, the parent is gone or the procedure destroyed the dialog.
HWin32 CWin32_HeadlessBackend::CreateDlg(void*, int32 _ResourceID, HWin32 _hParent, PFN_Win32WndProc _pfnDlgProc, intptr_t _Param)
{
	if (TakeFailure(EFailure_CreateDialog))
		return nullptr;
	auto It = m_lTemplates.find(_ResourceID);
	if (It == m_lTemplates.end())
	{
		m_LastError = WIN32ERROR_RESOURCE_TYPE_NOT_FOUND;
		return nullptr;
	}
	if (_hParent && !Find(_hParent))
		return nullptr;
	// A copy: the dialog procedure may add templates while this runs.
	CTemplateCopy Template = It->second;

	CWindow Dialog;
	Dialog.m_Parent = Win32_ToID(_hParent);
	Dialog.m_ControlID = 0;
	Dialog.m_Kind = -1;
	Dialog.m_bDialog = true;
	Dialog.m_bVisible = (Template.m_Style & WIN32_WS_VISIBLE) != 0;
	Dialog.m_bAcceptFiles = (Template.m_ExStyle & WIN32_WS_EX_ACCEPTFILES) != 0;
	Dialog.m_pfnProc = _pfnDlgProc;
	Dialog.m_ClassName = "#32770";
	Dialog.m_Text = Template.m_Caption;
	Dialog.m_Style = Template.m_Style;
	Dialog.m_ExStyle = Template.m_ExStyle;
	Dialog.m_Rect = {0, 0, Template.m_Width, Template.m_Height};
	HWin32 hDlg = NewWindow(Dialog);

	HWin32 hFirst = nullptr;
	for (const CControlCopy& Copy : Template.m_lControls)
	{
		const CWin32_ControlTemplate& Control = Copy.m_Control;
		CWindow Child;
		Child.m_Parent = Win32_ToID(hDlg);
		Child.m_ControlID = Control.m_ID;
		Child.m_Kind = Control.m_Kind;
		Child.m_bDialog = false;
		Child.m_bVisible = true;
		Child.m_bAcceptFiles = false;
		// Controls have no procedure, so a message sent to one is answered with 0; their state is
		// changed through the ListBox, ComboBox, Button and Progress methods.
		Child.m_pfnProc = nullptr;
		Child.m_ClassName = "Control";
		Child.m_Text = Copy.m_Text;
		// The child style is added to the style of the template, so a control is marked as a child
		// even if the template left that out.
		Child.m_Style = Control.m_Style | WIN32_WS_CHILD;
		Child.m_ExStyle = 0;
		Child.m_Rect = {Control.m_X, Control.m_Y, M_ClampToInt32(int64(Control.m_X) + Control.m_Width),
			M_ClampToInt32(int64(Control.m_Y) + Control.m_Height)};
		HWin32 hChild = NewWindow(Child);
		if (!hFirst)
			hFirst = hChild;
	}

	// Sent last, so the handler can find each control with GetDlgItem. It gets the first control's
	// handle, or 0 for a dialog without controls, and the caller's _Param; its answer is not used.
	CallProc(hDlg, WIN32MSG_INITDIALOG, Win32_ToID(hFirst), _Param);
	return IsWnd(hDlg) ? hDlg : nullptr;
}

bool CWin32_HeadlessBackend::EndDlg(HWin32 _hDlg, intptr_t)
{
	CWindow* pWindow = Find(_hDlg);
	if (!pWindow || !pWindow->m_bDialog)
		return false;
	// A modeless dialog only hides; its owner destroys it.
	pWindow->m_bVisible = false;
	return true;
}

// The parent hears of its destruction while its children still exist, then the children go, and
// its own record is erased last. A child's procedure can therefore still look up the parent.
// Messages already queued stay there, and DispatchMsg drops them.
bool CWin32_HeadlessBackend::DestroyWnd(HWin32 _hWnd)
{
	CWindow* pWindow = Find(_hWnd);
	if (!pWindow)
		return false;
	// A procedure that destroys its window again while handling the destroy message ends here,
	// which stops endless recursion.
	if (pWindow->m_bDestroying)
		return true;
	pWindow->m_bDestroying = true;
	CallProc(_hWnd, WIN32MSG_DESTROY, 0, 0);

	// Children after the parent, as the desktop system does.
	std::vector<uintptr_t> lChildren;
	// The children are collected first, since destroying one erases it from the map that this loop
	// walks.
	for (const auto& Entry : m_lWindows)
		if (Entry.second.m_Parent == Win32_ToID(_hWnd))
			lChildren.push_back(Entry.first);
	// A child's procedure may have destroyed its siblings already, so each one is looked up again.
	for (uintptr_t Child : lChildren)
		if (m_lWindows.count(Child))
			DestroyWnd(Win32_ToHandle(Child));
	m_lWindows.erase(Win32_ToID(_hWnd));
	return true;
}

bool CWin32_HeadlessBackend::IsWnd(HWin32 _hWnd)
{
	return m_lWindows.count(Win32_ToID(_hWnd)) != 0;
}

// Returns the earlier visibility and not success: false means the window was hidden or the handle
// is unknown. Each command other than WIN32_SW_HIDE makes the window visible.
bool CWin32_HeadlessBackend::ShowWnd(HWin32 _hWnd, int32 _Cmd)
{
	CWindow* pWindow = Find(_hWnd);
	if (!pWindow)
		return false;
	bool bWasVisible = pWindow->m_bVisible;
	pWindow->m_bVisible = _Cmd != WIN32_SW_HIDE;
	return bWasVisible;
}

// Position and size can be changed separately. With WIN32_SWP_NOSIZE the old size is carried over
// to the new corner, and with WIN32_SWP_NOMOVE the corner stays and the far edges move.
bool CWin32_HeadlessBackend::SetWndPos(HWin32 _hWnd, int32 _X, int32 _Y, int32 _Width, int32 _Height, uint32 _Flags)
{
	CWindow* pWindow = Find(_hWnd);
	if (!pWindow)
		return false;
	CWin32_Rect& Rect = pWindow->m_Rect;
	// The edges may lie more than 32 bits apart, so the difference is taken in 64 bits: from
	// -2000000000 to 2000000000 it is 4000000000, clamped to 2147483647.
	int32 Width = M_ClampToInt32(int64(Rect.m_Right) - Rect.m_Left);
	int32 Height = M_ClampToInt32(int64(Rect.m_Bottom) - Rect.m_Top);
	int32 NewWidth = (_Flags & WIN32_SWP_NOSIZE) ? Width : (_Width > 0 ? _Width : 0);
	int32 NewHeight = (_Flags & WIN32_SWP_NOSIZE) ? Height : (_Height > 0 ? _Height : 0);
	if (!(_Flags & WIN32_SWP_NOMOVE))
	{
		Rect.m_Left = _X;
		Rect.m_Top = _Y;
	}
	Rect.m_Right = M_ClampToInt32(int64(Rect.m_Left) + NewWidth);
	Rect.m_Bottom = M_ClampToInt32(int64(Rect.m_Top) + NewHeight);
	// Sent only when the size changed, after the rectangle is stored, so the handler reads the new
	// values. The width is in the low 16 bits and the height above it: 640 by 480 gives
	// 0x01E00280. Rect must not be used after this call, as the handler may destroy the window.
	if (NewWidth != Width || NewHeight != Height)
		CallProc(_hWnd, WIN32MSG_SIZE, 0, intptr_t(((uint32(NewHeight) & 0xFFFF) << 16) | (uint32(NewWidth) & 0xFFFF)));
	return true;
}

bool CWin32_HeadlessBackend::GetWndRect(HWin32 _hWnd, CWin32_Rect& _Rect)
{
	CWindow* pWindow = Find(_hWnd);
	if (!pWindow)
		return false;
	// The stored coordinates are returned as they were set; a child's are not converted from its
	// parent's.
	_Rect = pWindow->m_Rect;
	return true;
}

bool CWin32_HeadlessBackend::GetClientRc(HWin32 _hWnd, CWin32_Rect& _Rect)
{
	CWindow* pWindow = Find(_hWnd);
	if (!pWindow)
		return false;
	// Headless windows have no frame or caption, so the client area is the whole window moved to
	// 0, 0.
	_Rect = {0, 0, M_ClampToInt32(int64(pWindow->m_Rect.m_Right) - pWindow->m_Rect.m_Left),
		M_ClampToInt32(int64(pWindow->m_Rect.m_Bottom) - pWindow->m_Rect.m_Top)};
	return true;
}

// Only direct children are searched, not controls nested deeper. If several share an ID, the first
// one met in the map is returned.
HWin32 CWin32_HeadlessBackend::GetDlgItem(HWin32 _hDlg, int32 _ID)
{
	if (!Find(_hDlg))
		return nullptr;
	for (const auto& Entry : m_lWindows)
		if (Entry.second.m_Parent == Win32_ToID(_hDlg) && Entry.second.m_ControlID == _ID)
			return Win32_ToHandle(Entry.first);
	m_LastError = WIN32ERROR_INVALID_WINDOW_HANDLE;
	return nullptr;
}

bool CWin32_HeadlessBackend::SetText(HWin32 _hWnd, const char* _pText)
{
	CWindow* pWindow = Find(_hWnd);
	if (!pWindow)
		return false;
	// Only the record changes; the window's procedure gets no message about it.
	pWindow->m_Text = _pText ? _pText : "";
	return true;
}

CStr CWin32_HeadlessBackend::GetText(HWin32 _hWnd)
{
	CWindow* pWindow = Find(_hWnd);
	return pWindow ? CStr(pWindow->m_Text.c_str()) : CStr();
}

// Closing a window destroys it unless its own procedure handles the message without calling this.
// Other messages are answered with 0.
intptr_t CWin32_HeadlessBackend::DefWndProc(HWin32 _hWnd, uint32 _Msg, uintptr_t, intptr_t)
{
	if (_Msg == WIN32MSG_CLOSE && IsWnd(_hWnd))
		DestroyWnd(_hWnd);
	return 0;
}

// A posted message waits until someone takes it with PeekMsg and passes it to DispatchMsg. A null
// window is allowed here, but DispatchMsg does nothing with such a message.
bool CWin32_HeadlessBackend::PostMsg(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam)
{
	if (_hWnd && !Find(_hWnd))
		return false;
	m_lQueue.push_back({_hWnd, _Msg, _wParam, _lParam});
	return true;
}

// Runs the procedure at once, ahead of whatever is waiting in the queue, and returns its answer.
intptr_t CWin32_HeadlessBackend::SendMsg(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam)
{
	return CallProc(_hWnd, _Msg, _wParam, _lParam);
}

void CWin32_HeadlessBackend::PostQuitMessage(int32 _ExitCode)
{
	// The quit message joins the end of the queue, so earlier messages are handled first. The code
	// is widened with its sign, so -1 is read back as -1 when the parameter is cut to 32 bits.
	m_lQueue.push_back({nullptr, WIN32MSG_QUIT, uintptr_t(intptr_t(_ExitCode)), 0});
}

// Without removal the message stays at the front and the next call returns the same one. On an
// empty queue _Msg is left untouched.
bool CWin32_HeadlessBackend::PeekMsg(CWin32_Msg& _Msg, bool _bRemove)
{
	if (m_lQueue.empty())
		return false;
	_Msg = m_lQueue.front();
	if (_bRemove)
		m_lQueue.pop_front();
	return true;
}

void CWin32_HeadlessBackend::TranslateMsg(const CWin32_Msg&)
{
}

intptr_t CWin32_HeadlessBackend::DispatchMsg(const CWin32_Msg& _Msg)
{
	if (!_Msg.m_hWnd)
		return 0;
	// The window was there when the message was posted but may have been destroyed since.
	if (!IsWnd(_Msg.m_hWnd))
	{
		// A drop for a window that went away is released here, as nobody else will.
		if (_Msg.m_Message == WIN32MSG_DROPFILES)
			m_lDrops.erase(_Msg.m_wParam);
		return 0;
	}
	return CallProc(_Msg.m_hWnd, _Msg.m_Message, _Msg.m_wParam, _Msg.m_lParam);
}

void CWin32_HeadlessBackend::SleepMs(uint32 _Milliseconds)
{
	// The total grows by the requested time even when real sleeping is turned off, so waits can be
	// checked without spending the time.
	m_SleptMs += _Milliseconds;
	if (m_bSleep)
		std::this_thread::sleep_for(std::chrono::milliseconds(_Milliseconds));
}

int32 CWin32_HeadlessBackend::ListBox_AddString(HWin32 _hList, const char* _pText)
{
	CWindow* pList = FindKind(_hList, EWin32Control_ListBox);
	if (!pList)
		return WIN32_LB_ERR;
	// A capacity of -1 means the default of 1048576 lines; 0 is a real limit that refuses every
	// line. A full list keeps its old lines and reports WIN32_LB_ERRSPACE.
	int32 Capacity = pList->m_Capacity >= 0 ? pList->m_Capacity : g_ListBoxMaxLines;
	if (int32(pList->m_lItems.size()) >= Capacity)
		return WIN32_LB_ERRSPACE;
	pList->m_lItems.push_back(_pText ? _pText : "");
	return int32(pList->m_lItems.size()) - 1;
}

int32 CWin32_HeadlessBackend::ListBox_GetCount(HWin32 _hList)
{
	CWindow* pList = FindKind(_hList, EWin32Control_ListBox);
	return pList ? int32(pList->m_lItems.size()) : WIN32_LB_ERR;
}

CStr CWin32_HeadlessBackend::ListBox_GetString(HWin32 _hList, int32 _Index)
{
	CWindow* pList = FindKind(_hList, EWin32Control_ListBox);
	// A wrong index gives an empty text, just as an empty line does; ListBox_GetCount tells the
	// two apart.
	if (!pList || _Index < 0 || _Index >= int32(pList->m_lItems.size()))
		return CStr();
	return CStr(pList->m_lItems[_Index].c_str());
}

int32 CWin32_HeadlessBackend::ListBox_SetTopIndex(HWin32 _hList, int32 _Index)
{
	CWindow* pList = FindKind(_hList, EWin32Control_ListBox);
	// In an empty list even index 0 is out of range, so the call fails there.
	if (!pList || _Index < 0 || _Index >= int32(pList->m_lItems.size()))
		return WIN32_LB_ERR;
	pList->m_TopIndex = _Index;
	return 0;
}

int32 CWin32_HeadlessBackend::ListBox_GetTopIndex(HWin32 _hList)
{
	CWindow* pList = FindKind(_hList, EWin32Control_ListBox);
	return pList ? pList->m_TopIndex : WIN32_LB_ERR;
}

void CWin32_HeadlessBackend::ListBox_SetHorizontalExtent(HWin32 _hList, int32 _Pixels)
{
	CWindow* pList = FindKind(_hList, EWin32Control_ListBox);
	if (pList)
		pList->m_HorizontalExtent = _Pixels;
}

void CWin32_HeadlessBackend::ListBox_ResetContent(HWin32 _hList)
{
	CWindow* pList = FindKind(_hList, EWin32Control_ListBox);
	if (pList)
	{
		// The top index goes back to 0, as it might point past the end of the emptied list.
		// Capacity and horizontal extent are kept.
		pList->m_lItems.clear();
		pList->m_TopIndex = 0;
	}
}

bool CWin32_HeadlessBackend::Progress_SetRange(HWin32 _hBar, int32 _Min, int32 _Max)
{
	CWindow* pBar = FindKind(_hBar, EWin32Control_ProgressBar);
	if (!pBar || _Max < _Min)
		return false;
	pBar->m_RangeMin = _Min;
	pBar->m_RangeMax = _Max;
	// The position is pulled into the new range: at 80, a change to 0 to 50 moves it to 50. A
	// range whose maximum lies below its minimum is refused and changes nothing.
	pBar->m_Pos = pBar->m_Pos < _Min ? _Min : (pBar->m_Pos > _Max ? _Max : pBar->m_Pos);
	return true;
}

// The position is limited to the range and the previous one is returned. The 0 for a wrong handle
// looks the same as a previous position of 0.
int32 CWin32_HeadlessBackend::Progress_SetPos(HWin32 _hBar, int32 _Pos)
{
	CWindow* pBar = FindKind(_hBar, EWin32Control_ProgressBar);
	if (!pBar)
		return 0;
	int32 Previous = pBar->m_Pos;
	pBar->m_Pos = _Pos < pBar->m_RangeMin ? pBar->m_RangeMin : (_Pos > pBar->m_RangeMax ? pBar->m_RangeMax : _Pos);
	return Previous;
}

int32 CWin32_HeadlessBackend::Progress_GetPos(HWin32 _hBar)
{
	CWindow* pBar = FindKind(_hBar, EWin32Control_ProgressBar);
	return pBar ? pBar->m_Pos : 0;
}

bool CWin32_HeadlessBackend::Button_SetCheck(HWin32 _hButton, int32 _State)
{
	CWindow* pButton = FindKind(_hButton, EWin32Control_CheckBox);
	if (!pButton)
		return false;
	// Any state other than 0 counts as checked and is stored as 1.
	pButton->m_Check = _State ? 1 : 0;
	return true;
}

int32 CWin32_HeadlessBackend::Button_GetCheck(HWin32 _hButton)
{
	CWindow* pButton = FindKind(_hButton, EWin32Control_CheckBox);
	return pButton ? pButton->m_Check : 0;
}

int32 CWin32_HeadlessBackend::ComboBox_AddString(HWin32 _hCombo, const char* _pText)
{
	CWindow* pCombo = FindKind(_hCombo, EWin32Control_ComboBox);
	if (!pCombo)
		return WIN32_CB_ERR;
	if (int32(pCombo->m_lComboItems.size()) >= g_ListBoxMaxLines)
		return WIN32_LB_ERRSPACE;
	// A new entry starts with item data 0, so the data is set in a second step with the index
	// returned here.
	pCombo->m_lComboItems.push_back({_pText ? _pText : "", 0});
	return int32(pCombo->m_lComboItems.size()) - 1;
}

int32 CWin32_HeadlessBackend::ComboBox_SetItemData(HWin32 _hCombo, int32 _Index, intptr_t _Data)
{
	CWindow* pCombo = FindKind(_hCombo, EWin32Control_ComboBox);
	if (!pCombo || _Index < 0 || _Index >= int32(pCombo->m_lComboItems.size()))
		return WIN32_CB_ERR;
	pCombo->m_lComboItems[_Index].m_Data = _Data;
	return 0;
}

// Stored data equal to WIN32_CB_ERR cannot be told from a failure.
intptr_t CWin32_HeadlessBackend::ComboBox_GetItemData(HWin32 _hCombo, int32 _Index)
{
	CWindow* pCombo = FindKind(_hCombo, EWin32Control_ComboBox);
	if (!pCombo || _Index < 0 || _Index >= int32(pCombo->m_lComboItems.size()))
		return WIN32_CB_ERR;
	return pCombo->m_lComboItems[_Index].m_Data;
}

int32 CWin32_HeadlessBackend::ComboBox_GetCount(HWin32 _hCombo)
{
	CWindow* pCombo = FindKind(_hCombo, EWin32Control_ComboBox);
	return pCombo ? int32(pCombo->m_lComboItems.size()) : WIN32_CB_ERR;
}

int32 CWin32_HeadlessBackend::ComboBox_SetCurSel(HWin32 _hCombo, int32 _Index)
{
	CWindow* pCombo = FindKind(_hCombo, EWin32Control_ComboBox);
	if (!pCombo)
		return WIN32_CB_ERR;
	if (_Index < 0 || _Index >= int32(pCombo->m_lComboItems.size()))
	{
		// As the desktop control: an index out of range clears the selection.
		pCombo->m_CurSel = -1;
		return WIN32_CB_ERR;
	}
	pCombo->m_CurSel = _Index;
	// Choosing an entry also copies its text into the control, so GetText on the combo box returns
	// the chosen text.
	pCombo->m_Text = pCombo->m_lComboItems[_Index].m_Text;
	return _Index;
}

int32 CWin32_HeadlessBackend::ComboBox_GetCurSel(HWin32 _hCombo)
{
	CWindow* pCombo = FindKind(_hCombo, EWin32Control_ComboBox);
	return pCombo ? pCombo->m_CurSel : WIN32_CB_ERR;
}

CStr CWin32_HeadlessBackend::ComboBox_GetString(HWin32 _hCombo, int32 _Index)
{
	CWindow* pCombo = FindKind(_hCombo, EWin32Control_ComboBox);
	if (!pCombo || _Index < 0 || _Index >= int32(pCombo->m_lComboItems.size()))
		return CStr();
	return CStr(pCombo->m_lComboItems[_Index].m_Text.c_str());
}

// The search starts after _StartAfter, wraps round and checks each entry once, ignoring case. With
// 4 entries and _StartAfter 2 the order is 3, 0, 1, 2. A negative or too large start means from
// the top, and an empty list skips the loop, so there is no division by zero.
int32 CWin32_HeadlessBackend::ComboBox_FindStringExact(HWin32 _hCombo, int32 _StartAfter, const char* _pText)
{
	CWindow* pCombo = FindKind(_hCombo, EWin32Control_ComboBox);
	if (!pCombo)
		return WIN32_CB_ERR;
	int32 n = int32(pCombo->m_lComboItems.size());
	int32 Start = (_StartAfter < 0 || _StartAfter >= n) ? 0 : _StartAfter + 1;
	for (int32 i = 0; i < n; i++)
	{
		int32 Index = (Start + i) % n;
		if (MRTC_StrCompareNoCase(pCombo->m_lComboItems[Index].m_Text.c_str(), _pText ? _pText : "") == 0)
			return Index;
	}
	return WIN32_CB_ERR;
}

void CWin32_HeadlessBackend::ComboBox_ResetContent(HWin32 _hCombo)
{
	CWindow* pCombo = FindKind(_hCombo, EWin32Control_ComboBox);
	if (pCombo)
	{
		// The selection is cleared with the entries, as its index would point at nothing.
		pCombo->m_lComboItems.clear();
		pCombo->m_CurSel = -1;
	}
}

void CWin32_HeadlessBackend::DragAcceptFiles(HWin32 _hWnd, bool _bAccept)
{
	CWindow* pWindow = Find(_hWnd);
	// InjectDrop looks at this flag and refuses windows where it is off.
	if (pWindow)
		pWindow->m_bAcceptFiles = _bAccept;
}

// A drop's paths live in m_lDrops under the number sent with WIN32MSG_DROPFILES, from InjectDrop
// until FinishDrop. An unknown or finished drop counts as having no files.
int32 CWin32_HeadlessBackend::QueryDropCount(uintptr_t _hDrop)
{
	auto It = m_lDrops.find(_hDrop);
	return It == m_lDrops.end() ? 0 : int32(It->second.size());
}

CStr CWin32_HeadlessBackend::QueryDropFile(uintptr_t _hDrop, int32 _Index)
{
	auto It = m_lDrops.find(_hDrop);
	if (It == m_lDrops.end() || _Index < 0 || _Index >= int32(It->second.size()))
		return CStr();
	return CStr(It->second[_Index].c_str());
}

void CWin32_HeadlessBackend::FinishDrop(uintptr_t _hDrop)
{
	// The receiver of the drop message calls this when it has read the paths, or they stay in
	// memory. Finishing a drop twice does nothing.
	m_lDrops.erase(_hDrop);
}

int32 CWin32_HeadlessBackend::ShowMessageBox(HWin32, const char* _pText, const char* _pCaption, uint32 _Type)
{
	m_nMessageBoxes++;
	// The record joins both parts, as in "Caption: Text", and keeps the text unchanged; only the
	// copy printed to the terminal is filtered.
	m_LastMessageBox = std::string(_pCaption ? _pCaption : "") + ": " + (_pText ? _pText : "");
	m_lMessageBoxes.push_back(m_LastMessageBox);
	// Captions and texts carry file names: shown inert on the terminal.
	fprintf(stderr, "%s\n", MRTC_TerminalText(m_LastMessageBox.c_str()).c_str());
	// Nobody is there to answer: a question is answered No, so nothing is retried.
	return ((_Type & WIN32_MB_TYPEMASK) == WIN32_MB_YESNO) ? WIN32_IDNO : WIN32_IDOK;
}

bool CWin32_HeadlessBackend::Beep(uint32, uint32)
{
	m_nBeeps++;
	return true;
}

bool CWin32_HeadlessBackend::MessageBeep(uint32)
{
	m_nMessageBeeps++;
	return true;
}

void CWin32_HeadlessBackend::InitCommonControls()
{
}

// Stores the paths first and then posts the message, so they are there when the receiver asks for
// them. Fails if the window is unknown or does not accept files; a null entry in the list becomes
// an empty path.
bool CWin32_HeadlessBackend::InjectDrop(HWin32 _hWnd, const char* const* _pPaths, int32 _nPaths)
{
	CWindow* pWindow = Find(_hWnd);
	if (!pWindow || !pWindow->m_bAcceptFiles || _nPaths < 0 || (_nPaths > 0 && !_pPaths))
		return false;
	std::vector<std::string> lPaths;
	for (int32 i = 0; i < _nPaths; i++)
		lPaths.push_back(_pPaths[i] ? _pPaths[i] : "");
	uintptr_t hDrop = m_NextDrop++;
	m_lDrops[hDrop] = lPaths;
	return PostMsg(_hWnd, WIN32MSG_DROPFILES, hDrop, 0);
}

bool CWin32_HeadlessBackend::InjectClose(HWin32 _hWnd)
{
	// PostMsg would accept a null window, so null is ruled out here.
	return _hWnd && PostMsg(_hWnd, WIN32MSG_CLOSE, 0, 0);
}

void CWin32_HeadlessBackend::FailNext(EFailure _Kind, uint32 _ErrorCode)
{
	// A second call for the same kind replaces the code that is still waiting; failures do not
	// pile up.
	if (_Kind >= 0 && _Kind < EFailure_Count)
		m_lFailures[_Kind] = _ErrorCode;
}

void CWin32_HeadlessBackend::SetListBoxCapacity(HWin32 _hList, int32 _Capacity)
{
	CWindow* pList = FindKind(_hList, EWin32Control_ListBox);
	// A negative capacity brings back the default limit. One below the present count removes
	// nothing but refuses further lines.
	if (pList)
		pList->m_Capacity = _Capacity;
}

bool CWin32_HeadlessBackend::IsVisible(HWin32 _hWnd)
{
	CWindow* pWindow = Find(_hWnd);
	// Reads the window's own flag, so a control counts as visible even while its dialog is hidden.
	return pWindow && pWindow->m_bVisible;
}

uint32 CWin32_HeadlessBackend::GetStyle(HWin32 _hWnd)
{
	CWindow* pWindow = Find(_hWnd);
	// This is the style given at creation; ShowWnd and EndDlg change the visible flag and not the
	// style bits.
	return pWindow ? pWindow->m_Style : 0;
}

int32 CWin32_HeadlessBackend::ListBox_GetHorizontalExtent(HWin32 _hList)
{
	CWindow* pList = FindKind(_hList, EWin32Control_ListBox);
	return pList ? pList->m_HorizontalExtent : 0;
}

// ---------------------------------------------------------------------------------
// Headless GDI: brushes and device contexts are colour records.
// ---------------------------------------------------------------------------------
HWin32Brush CWin32_HeadlessBackend::Gdi_CreateSolidBrush(uint32 _Color)
{
	// Brushes and device contexts share one counter, so a number from one kind is never found in
	// the table of the other.
	uintptr_t ID = m_NextGdiObject++;
	// Only the low 24 bits are kept: 0xFF123456 is stored as 0x123456.
	m_lBrushes[ID] = _Color & 0x00FFFFFF;
	return reinterpret_cast<HWin32Brush>(ID);
}

bool CWin32_HeadlessBackend::Gdi_DeleteBrush(HWin32Brush _hBrush)
{
	// erase returns how many entries it removed, so deleting a brush a second time fails here with
	// an invalid handle.
	if (!m_lBrushes.erase(reinterpret_cast<uintptr_t>(_hBrush)))
	{
		m_LastError = WIN32ERROR_INVALID_HANDLE;
		return false;
	}
	return true;
}

uint32 CWin32_HeadlessBackend::Gdi_SetTextColor(HWin32DC _hDC, uint32 _Color)
{
	// A device context is a pair of colours, first the text and then the background. Both setters
	// return the colour they replace, so the caller can restore it, or WIN32_CLR_INVALID for an
	// unknown context.
	auto It = m_lDCs.find(reinterpret_cast<uintptr_t>(_hDC));
	if (It == m_lDCs.end())
		return WIN32_CLR_INVALID;
	uint32 Previous = It->second.first;
	It->second.first = _Color;
	return Previous;
}

uint32 CWin32_HeadlessBackend::Gdi_SetBkColor(HWin32DC _hDC, uint32 _Color)
{
	auto It = m_lDCs.find(reinterpret_cast<uintptr_t>(_hDC));
	if (It == m_lDCs.end())
		return WIN32_CLR_INVALID;
	uint32 Previous = It->second.second;
	It->second.second = _Color;
	return Previous;
}

uint32 CWin32_HeadlessBackend::GetBrushColor(HWin32Brush _hBrush) const
{
	auto It = m_lBrushes.find(reinterpret_cast<uintptr_t>(_hBrush));
	return It == m_lBrushes.end() ? WIN32_CLR_INVALID : It->second;
}

HWin32DC CWin32_HeadlessBackend::CreateTestDC()
{
	uintptr_t ID = m_NextGdiObject++;
	// A new context starts with black text on a white background.
	m_lDCs[ID] = std::make_pair(uint32(0x000000), uint32(0xFFFFFF));
	return reinterpret_cast<HWin32DC>(ID);
}

uint32 CWin32_HeadlessBackend::GetDCTextColor(HWin32DC _hDC) const
{
	auto It = m_lDCs.find(reinterpret_cast<uintptr_t>(_hDC));
	return It == m_lDCs.end() ? WIN32_CLR_INVALID : It->second.first;
}

uint32 CWin32_HeadlessBackend::GetDCBkColor(HWin32DC _hDC) const
{
	auto It = m_lDCs.find(reinterpret_cast<uintptr_t>(_hDC));
	return It == m_lDCs.end() ? WIN32_CLR_INVALID : It->second.second;
}

// Asks the list box's parent for its colours by calling the parent's procedure directly, with the
// device context and the list as parameters, and returns its answer. A list without a parent gives
// 0. The colours the parent set can then be read with GetDCTextColor and GetDCBkColor.
intptr_t CWin32_HeadlessBackend::InjectCtlColorListBox(HWin32 _hList, HWin32DC _hDC)
{
	CWindow* pList = FindKind(_hList, EWin32Control_ListBox);
	if (!pList || !pList->m_Parent)
		return 0;
	return CallProc(Win32_ToHandle(pList->m_Parent), WIN32MSG_CTLCOLORLISTBOX, reinterpret_cast<uintptr_t>(_hDC),
		reinterpret_cast<intptr_t>(_hList));
}

// ---------------------------------------------------------------------------------
// Headless registry: keys and values in memory, optionally kept in a text file.
//
// The file is text, one record a line, each line ending in "\n":
//   ZDK Win32 registry 1
//   KEY <root> "<path>"
//   VALUE "<name>" <type> <size> <hex bytes, or - when the size is 0>
//   END
// <root> is HKEY_CLASSES_ROOT, HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE. In quoted
// texts the bytes below 32, from 127 up, '"' and '%' are written as "%" and two
// hexadecimal digits. VALUE lines belong to the KEY line before them. The END line
// is required, so a file cut short anywhere is refused.
// ---------------------------------------------------------------------------------
static const char* g_pWin32RegistryHeader = "ZDK Win32 registry 1";
// The position in this table is the root number kept in m_Root and used as the first digit of
// store keys. The order must match the consecutive key constants in Win32_RegistryRootIndex.
static const char* g_lWin32RegistryRoots[3] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
// Bounds that keep a forged file or a runaway caller from exhausting memory.
static const size_t g_Win32RegistryMaxFile = 64u << 20;
static const uint32 g_Win32RegistryMaxValue = 16u << 20;
// This limits one name between backslashes, not the whole path.
static const size_t g_Win32RegistryMaxName = 255;
static const size_t g_Win32RegistryMaxValueName = 16383;

// Gives 0 to 2 for the built-in roots, whose constants must follow one another. -1 tells the
// caller that the handle, if valid, is in m_lOpenKeys.
static int32 Win32_RegistryRootIndex(HWin32Key _hKey)
{
	if (_hKey >= WIN32_HKEY_CLASSES_ROOT && _hKey <= WIN32_HKEY_LOCAL_MACHINE)
		return int32(_hKey - WIN32_HKEY_CLASSES_ROOT);
	return -1;
}

// Builds the map key of a registry key: root 1 with the path Software\Foo gives 1:SOFTWARE\FOO.
// Lookups thus ignore case, while the spelling to show and save is kept in m_Path.
static std::string Win32_RegistryStoreKey(int32 _Root, const std::string& _Path)
{
	return std::string(1, char('0' + _Root)) + ":" + Win32_UpperName(_Path.c_str());
}

// True when every "\"-separated name of a non-empty path is non-empty and short
// enough; "" (the key itself) is valid.
static bool Win32_RegistryPathValid(const std::string& _Path)
{
	if (_Path.empty())
		return true;
	size_t Start = 0;
	for (;;)
	{
		size_t End = _Path.find('\\', Start);
		size_t Len = (End == std::string::npos ? _Path.size() : End) - Start;
		if (Len == 0 || Len > g_Win32RegistryMaxName)
			return false;
		if (End == std::string::npos)
			return true;
		Start = End + 1;
	}
}

// Escaping keeps each record on one line and makes the closing quote certain: the text a"b% is
// written as a%22b%25 between quotes. CWin32_RegistryLineReader::Quoted undoes this.
static std::string Win32_RegistryQuote(const std::string& _Text)
{
	static const char* s_pHex = "0123456789ABCDEF";
	std::string Out = "\"";
	for (unsigned char c : _Text)
	{
		if (c < 32 || c >= 127 || c == '"' || c == '%')
		{
			Out += '%';
			Out += s_pHex[c >> 4];
			Out += s_pHex[c & 15];
		}
		else
			Out += char(c);
	}
	Out += '"';
	return Out;
}

// Accepts both cases although saving writes capitals, so files edited by hand can be read. -1
// marks any other character.
static int Win32_HexDigit(char _c)
{
	if (_c >= '0' && _c <= '9')
		return _c - '0';
	if (_c >= 'A' && _c <= 'F')
		return _c - 'A' + 10;
	if (_c >= 'a' && _c <= 'f')
		return _c - 'a' + 10;
	return -1;
}

namespace
{
// Reads the fields of one line of registry text; every fault raises a CCException
// naming the source and the line.
class CWin32_RegistryLineReader
{
	// Only a reference is held, so the line must outlive the reader. Where a temporary string is
	// passed in, Fail is called in the same expression, while the string still exists.
	const std::string& m_Line;
	size_t m_Pos;
	const char* m_pName;
	int m_LineNo;

public:
	CWin32_RegistryLineReader(const std::string& _Line, const char* _pName, int _LineNo)
		: m_Line(_Line), m_Pos(0), m_pName(_pName), m_LineNo(_LineNo)
	{
	}

	// It never returns, so the code after a failed check can rely on the check having passed.
	[[noreturn]] void Fail(const char* _pFault) const
	{
		ThrowError_static("CWin32_HeadlessBackend::LoadRegistryText",
			CStr("Registry file %s, line %d: %s", m_pName, m_LineNo, _pFault).Str());
	}

	// The next blank-separated word (never empty).
	std::string Word()
	{
		if (m_Pos >= m_Line.size())
			Fail("a field is missing");
		size_t End = m_Line.find(' ', m_Pos);
		if (End == std::string::npos)
			End = m_Line.size();
		// A second blank in a row leaves a word of length 0 and is refused here.
		if (End == m_Pos)
			Fail("fields must be separated by one blank");
		std::string Word = m_Line.substr(m_Pos, End - m_Pos);
		// The one blank after the word is skipped too, so the next call starts right on its field.
		// A blank with nothing behind it is refused.
		m_Pos = End < m_Line.size() ? End + 1 : End;
		if (End < m_Line.size() && m_Pos >= m_Line.size())
			Fail("the line ends with a blank");
		return Word;
	}

	// A quoted text with %XX escapes.
	std::string Quoted()
	{
		if (m_Pos >= m_Line.size())
			Fail("a quoted text is missing");
		if (m_Line[m_Pos] != '"')
			Fail("a text must be quoted");
		std::string Text;
		size_t i = m_Pos + 1;
		for (;; i++)
		{
			if (i >= m_Line.size())
				Fail("a quoted text is not closed");
			char c = m_Line[i];
			if (c == '"')
				break;
			if (c == '%')
			{
				// Each digit is read only if it lies inside the line; a missing one counts as a
				// wrong one.
				int Hi = i + 1 < m_Line.size() ? Win32_HexDigit(m_Line[i + 1]) : -1;
				int Lo = i + 2 < m_Line.size() ? Win32_HexDigit(m_Line[i + 2]) : -1;
				if (Hi < 0 || Lo < 0)
					Fail("a % escape needs two hexadecimal digits");
				// For %41 this adds 4 * 16 + 1 = 65, the letter A. The index moves on by 2 here
				// and by 1 in the loop, which passes all three characters.
				Text += char(Hi * 16 + Lo);
				i += 2;
			}
			else
				Text += c;
		}
		// Steps over the closing quote and then over one blank, which leaves the position where
		// Word would leave it, so both kinds of field can follow each other.
		m_Pos = i + 1;
		if (m_Pos < m_Line.size())
		{
			if (m_Line[m_Pos] != ' ')
				Fail("fields must be separated by one blank");
			m_Pos++;
			if (m_Pos >= m_Line.size())
				Fail("the line ends with a blank");
		}
		return Text;
	}

	// A decimal number of at most 32 bits.
	uint32 Number()
	{
		std::string Digits = Word();
		// Ten digits cannot overflow the 64-bit sum, so the range can be tested at the end:
		// 4294967295 is accepted and 4294967296 refused.
		if (Digits.size() > 10)
			Fail("a number is too long");
		uint64 Value = 0;
		for (char c : Digits)
		{
			if (c < '0' || c > '9')
				Fail("a number must be decimal digits");
			Value = Value * 10 + uint64(c - '0');
		}
		if (Value > 0xFFFFFFFFu)
			Fail("a number does not fit 32 bits");
		return uint32(Value);
	}

	// Called after a record's last field, so extra fields are an error and are not silently
	// dropped.
	void End() const
	{
		if (m_Pos < m_Line.size())
			Fail("unexpected text at the end of the line");
	}
};
} // namespace

// Everything is read into a separate store that replaces the present one only at the very end, so
// a fault anywhere leaves the old keys as they were. Open handles survive the change because they
// hold a store key and no pointer; if their key is not in the new store they get
// WIN32ERROR_KEY_DELETED.
void CWin32_HeadlessBackend::LoadRegistryText(const uint8* _pData, size_t _Size, const char* _pName)
{
	const char* pName = _pName ? _pName : "(memory)";
	if (_Size && !_pData)
		ThrowError_static("CWin32_HeadlessBackend::LoadRegistryText", "Registry text is null but has a size.");
	if (_Size > g_Win32RegistryMaxFile)
		ThrowError_static("CWin32_HeadlessBackend::LoadRegistryText",
			CStr("Registry file %s is larger than %d bytes.", pName, int(g_Win32RegistryMaxFile)).Str());

	TRegStore Store;
	// Store also holds parents that were added without a line of their own, so it cannot show
	// which keys were listed. With this set a parent may follow its child in the file, while a
	// second KEY line for the same key is refused.
	std::set<std::string> lListed;
	CRegKey* pKey = nullptr;
	bool bHeader = false;
	bool bEnd = false;
	size_t Pos = 0;
	int LineNo = 0;
	while (Pos < _Size)
	{
		LineNo++;
		const uint8* pStart = _pData + Pos;
		const void* pNewLine = memchr(pStart, '\n', _Size - Pos);
		if (!pNewLine)
			CWin32_RegistryLineReader(std::string(), pName, LineNo).Fail("the last line is not ended (the file is cut short)");
		size_t Len = size_t(static_cast<const uint8*>(pNewLine) - pStart);
		// The position moves by the full length before a carriage return is cut off. For "END"
		// with "\r\n" the length is 4, the position moves by 5 and the line kept has 3 characters.
		Pos += Len + 1;
		if (Len && pStart[Len - 1] == '\r')
			Len--;
		std::string Line(reinterpret_cast<const char*>(pStart), Len);
		CWin32_RegistryLineReader Reader(Line, pName, LineNo);
		if (Line.find('\0') != std::string::npos)
			Reader.Fail("the line holds a zero byte");
		if (bEnd)
			Reader.Fail("text after the END line");
		if (!bHeader)
		{
			if (Line != g_pWin32RegistryHeader)
				Reader.Fail("not a registry file (the first line must be \"ZDK Win32 registry 1\")");
			bHeader = true;
			continue;
		}
		std::string Tag = Reader.Word();
		if (Tag == "END")
		{
			Reader.End();
			bEnd = true;
		}
		else if (Tag == "KEY")
		{
			std::string RootName = Reader.Word();
			int32 Root = -1;
			for (int32 i = 0; i < 3; i++)
				if (RootName == g_lWin32RegistryRoots[i])
					Root = i;
			if (Root < 0)
				Reader.Fail("unknown root key");
			std::string Path = Reader.Quoted();
			Reader.End();
			if (!Win32_RegistryPathValid(Path))
				Reader.Fail("malformed key path (empty or over-long name)");
			std::string StoreKey = Win32_RegistryStoreKey(Root, Path);
			if (!lListed.insert(StoreKey).second)
				Reader.Fail("key listed twice");
			// The key and its missing parents, as creating it does.
			for (size_t Cut = Path.find('\\'); Cut != std::string::npos; Cut = Path.find('\\', Cut + 1))
			{
				// For A\B\C this adds A and then A\B; the key itself follows after the loop.
				std::string Parent = Path.substr(0, Cut);
				CRegKey& ParentKey = Store[Win32_RegistryStoreKey(Root, Parent)];
				// An empty path shows that the entry was created just now. A parent that is
				// already there keeps its spelling.
				if (ParentKey.m_Path.empty())
				{
					ParentKey.m_Root = Root;
					ParentKey.m_Path = Parent;
				}
			}
			// The KEY line's own spelling replaces one taken from a child's path. VALUE lines go
			// to this key until the next KEY line.
			pKey = &Store[StoreKey];
			pKey->m_Root = Root;
			pKey->m_Path = Path;
		}
		else if (Tag == "VALUE")
		{
			if (!pKey)
				Reader.Fail("VALUE before any KEY line");
			CRegValue Value;
			Value.m_Name = Reader.Quoted();
			if (Value.m_Name.size() > g_Win32RegistryMaxValueName)
				Reader.Fail("value name too long");
			Value.m_Type = Reader.Number();
			uint32 Size = Reader.Number();
			std::string Hex = Reader.Word();
			Reader.End();
			if (Size > g_Win32RegistryMaxValue)
				Reader.Fail("value too large");
			// Two hex digits are needed per byte, so size 2 needs 4 digits and size 0 the single
			// "-". Checked before the resize, so memory is taken only for data that is really in
			// the line.
			if (Size == 0 ? Hex != "-" : Hex.size() != size_t(Size) * 2)
				Reader.Fail("value size does not match its data");
			if ((Value.m_Type == WIN32_REG_DWORD || Value.m_Type == WIN32_REG_DWORD_BIG_ENDIAN) && Size != 4)
				Reader.Fail("a DWORD value must hold 4 bytes");
			Value.m_lData.resize(Size);
			for (uint32 i = 0; i < Size; i++)
			{
				int Hi = Win32_HexDigit(Hex[i * 2]);
				int Lo = Win32_HexDigit(Hex[i * 2 + 1]);
				if (Hi < 0 || Lo < 0)
					Reader.Fail("value data must be hexadecimal digits");
				Value.m_lData[i] = uint8(Hi * 16 + Lo);
			}
			// Value names ignore case too, so "Count" and "COUNT" in one key are a duplicate.
			std::string NameKey = Win32_UpperName(Value.m_Name.c_str());
			if (pKey->m_lValues.count(NameKey))
				Reader.Fail("value listed twice in one key");
			pKey->m_lValues[NameKey] = Value;
		}
		else
			Reader.Fail("unknown record (expected KEY, VALUE or END)");
	}
	if (!bHeader)
		CWin32_RegistryLineReader(std::string(), pName, LineNo).Fail("the file is empty");
	if (!bEnd)
		CWin32_RegistryLineReader(std::string(), pName, LineNo).Fail("the END line is missing (the file is cut short)");
	// Reached only when the header, all records and the END line were good.
	m_lRegKeys.swap(Store);
}

// Writes the whole store in the form LoadRegistryText reads. A value Count of type 4 with the
// bytes 01 00 00 00 becomes: VALUE "Count" 4 4 01000000.
std::string CWin32_HeadlessBackend::SaveRegistryText() const
{
	static const char* s_pHex = "0123456789ABCDEF";
	std::string Out = std::string(g_pWin32RegistryHeader) + "\n";
	for (const auto& Entry : m_lRegKeys)
	{
		const CRegKey& Key = Entry.second;
		// A root without values is there anyway.
		if (Key.m_Path.empty() && Key.m_lValues.empty())
			continue;
		Out += std::string("KEY ") + g_lWin32RegistryRoots[Key.m_Root] + " " + Win32_RegistryQuote(Key.m_Path) + "\n";
		for (const auto& ValueEntry : Key.m_lValues)
		{
			const CRegValue& Value = ValueEntry.second;
			Out += "VALUE " + Win32_RegistryQuote(Value.m_Name) + " " + std::to_string(Value.m_Type) + " " +
				std::to_string(Value.m_lData.size()) + " ";
			if (Value.m_lData.empty())
				Out += "-";
			for (uint8 b : Value.m_lData)
			{
				Out += s_pHex[b >> 4];
				Out += s_pHex[b & 15];
			}
			Out += "\n";
		}
	}
	Out += "END\n";
	return Out;
}

// Reads a whole registry file; false when it does not exist. Other failures raise.
static bool Win32_ReadRegistryFile(const std::string& _FileName, std::vector<uint8>& _lData)
{
	FILE* pFile = fopen(_FileName.c_str(), "rb");
	if (!pFile)
	{
		// Only a missing file is an ordinary case. Any other reason, such as missing rights,
		// raises, or an existing file would be taken for an empty registry and later be saved
		// over.
		if (errno == ENOENT)
			return false;
		ThrowError_static("CWin32_HeadlessBackend::SetRegistryFile", CStr("Cannot open registry file %s.", _FileName.c_str()).Str());
	}
	uint8 Buffer[65536];
	bool bFailed = false;
	for (;;)
	{
		size_t n = fread(Buffer, 1, sizeof(Buffer), pFile);
		_lData.insert(_lData.end(), Buffer, Buffer + n);
		// Reading stops once the limit is passed. The oversized data is still returned, and
		// LoadRegistryText refuses it with its own message.
		if (_lData.size() > g_Win32RegistryMaxFile)
			break;
		// A short read means the end of the file or an error, and ferror tells which.
		if (n < sizeof(Buffer))
		{
			bFailed = ferror(pFile) != 0;
			break;
		}
	}
	fclose(pFile);
	if (bFailed)
		ThrowError_static("CWin32_HeadlessBackend::SetRegistryFile", CStr("Cannot read registry file %s.", _FileName.c_str()).Str());
	return true;
}

// Null or an empty name gives an empty registry in memory only. A file that does not exist yet
// also starts empty, and is created by the first change that is saved.
void CWin32_HeadlessBackend::SetRegistryFile(const char* _pFileName)
{
	std::string FileName = _pFileName ? _pFileName : "";
	if (!FileName.empty())
	{
		std::vector<uint8> lData;
		if (Win32_ReadRegistryFile(FileName, lData))
			LoadRegistryText(lData.data(), lData.size(), FileName.c_str()); // raises, store unchanged
		else
			m_lRegKeys.clear();
	}
	else
		m_lRegKeys.clear();
	// The name is taken over only after loading worked. A load that raises leaves both the old
	// store and the old file name in use.
	m_RegistryFile = FileName;
	m_bRegistryLoaded = true;
}

// The environment variable is read at the first registry call that needs the store, and not at all
// if SetRegistryFile has succeeded before. A bad file raises an exception through calls that
// otherwise return error codes.
void CWin32_HeadlessBackend::RegistryEnsureLoaded()
{
	if (m_bRegistryLoaded)
		return;
	// On failure the store stays unloaded, so the next call reports the file again and
	// nothing is saved over it.
	const char* pFile = getenv("ZDK_WIN32REGISTRY");
	SetRegistryFile(pFile ? pFile : "");
}

// The text goes to a second file that is then renamed over the real one, so a failed write leaves
// the previous file whole. Without a file name there is nothing to save, which counts as success.
uint32 CWin32_HeadlessBackend::RegistrySave()
{
	if (m_RegistryFile.empty())
		return WIN32ERROR_SUCCESS;
	std::string Text = SaveRegistryText();
	std::string TempName = m_RegistryFile + ".tmp";
	FILE* pFile = fopen(TempName.c_str(), "wb");
	if (!pFile)
		return WIN32ERROR_WRITE_FAULT;
	bool bOk = fwrite(Text.data(), 1, Text.size(), pFile) == Text.size();
	// fclose stands first so that it runs even after a failed write. It also writes out buffered
	// data, so its result counts as part of the write.
	bOk = fclose(pFile) == 0 && bOk;
	if (!bOk || rename(TempName.c_str(), m_RegistryFile.c_str()) != 0)
	{
		remove(TempName.c_str());
		return WIN32ERROR_WRITE_FAULT;
	}
	return WIN32ERROR_SUCCESS;
}

// Works once per planned failure, like TakeFailure, but hands the code to the caller, as registry
// calls return their errors and leave m_LastError alone.
bool CWin32_HeadlessBackend::TakeRegistryFailure(ERegistryCall _Call, uint32& _Code)
{
	if (m_lRegistryFailures[_Call] == uint32(-1))
		return false;
	_Code = m_lRegistryFailures[_Call];
	m_lRegistryFailures[_Call] = uint32(-1);
	return true;
}

void CWin32_HeadlessBackend::FailNextRegistry(ERegistryCall _Call, uint32 _ErrorCode)
{
	if (_Call >= 0 && _Call < ERegistryCall_Count)
		m_lRegistryFailures[_Call] = _ErrorCode;
}

// Turns a parent handle and a subpath into root number, full path and store key. A handle open on
// Software under root 1 with the subpath Foo\Bar gives the path Software\Foo\Bar and the key
// 1:SOFTWARE\FOO\BAR. It does not check that the resulting key exists; that is left to the
// callers.
bool CWin32_HeadlessBackend::RegistryResolve(HWin32Key _hParent, const char* _pSubKey, std::string& _Key, int32& _Root,
	std::string& _Path, uint32& _Error)
{
	std::string Sub = _pSubKey ? _pSubKey : "";
	int32 Root = Win32_RegistryRootIndex(_hParent);
	std::string Base;
	if (Root < 0)
	{
		auto It = m_lOpenKeys.find(_hParent);
		if (It == m_lOpenKeys.end())
		{
			_Error = WIN32ERROR_INVALID_HANDLE;
			return false;
		}
		// A handle can outlive its key, for instance when another registry file was loaded, so the
		// key is looked up each time.
		auto KeyIt = m_lRegKeys.find(It->second.m_Key);
		if (KeyIt == m_lRegKeys.end())
		{
			_Error = WIN32ERROR_KEY_DELETED;
			return false;
		}
		Root = KeyIt->second.m_Root;
		Base = KeyIt->second.m_Path;
	}
	if (!Win32_RegistryPathValid(Sub))
	{
		_Error = WIN32ERROR_BAD_PATHNAME;
		return false;
	}
	_Root = Root;
	// Handles an empty base or subpath separately, so no stray backslash gets into the path. An
	// empty subpath means the parent itself.
	_Path = Base.empty() ? Sub : (Sub.empty() ? Base : Base + "\\" + Sub);
	_Key = Win32_RegistryStoreKey(Root, _Path);
	return true;
}

uint32 CWin32_HeadlessBackend::Registry_OpenKey(HWin32Key _hParent, const char* _pSubKey, uint32 _Access, HWin32Key& _hKey)
{
	// Cleared first, so the caller holds no stale handle when the call fails.
	_hKey = 0;
	RegistryEnsureLoaded();
	uint32 Error = 0;
	if (TakeRegistryFailure(ERegistryCall_Open, Error))
		return Error;
	std::string Key, Path;
	int32 Root = 0;
	if (!RegistryResolve(_hParent, _pSubKey, Key, Root, Path, Error))
		return Error;
	if (!Path.empty() && !m_lRegKeys.count(Key))
		return WIN32ERROR_FILE_NOT_FOUND;
	if (!m_lRegKeys.count(Key))
	{
		// A root is there even before it holds anything.
		CRegKey& Entry = m_lRegKeys[Key];
		Entry.m_Root = Root;
	}
	_hKey = m_NextKey++;
	// The access rights are only recorded here; Registry_QueryValue and Registry_SetValue check
	// them. Each open gives a new handle, even for the same key.
	m_lOpenKeys[_hKey] = COpenKey {Key, _Access};
	return WIN32ERROR_SUCCESS;
}

uint32 CWin32_HeadlessBackend::Registry_CreateKey(HWin32Key _hParent, const char* _pSubKey, uint32, uint32 _Access, HWin32Key& _hKey,
	bool* _pbCreated)
{
	_hKey = 0;
	if (_pbCreated)
		*_pbCreated = false;
	RegistryEnsureLoaded();
	uint32 Error = 0;
	if (TakeRegistryFailure(ERegistryCall_Create, Error))
		return Error;
	std::string Key, Path;
	int32 Root = 0;
	if (!RegistryResolve(_hParent, _pSubKey, Key, Root, Path, Error))
		return Error;
	bool bCreated = false;
	// The key and every missing parent.
	size_t Cut = 0;
	// Each round handles one longer piece of the path: for A\B first A, then the whole A\B, where
	// no further backslash is found and the loop ends.
	for (;;)
	{
		Cut = Path.find('\\', Cut);
		std::string Part = Cut == std::string::npos ? Path : Path.substr(0, Cut);
		std::string PartKey = Win32_RegistryStoreKey(Root, Part);
		if (!m_lRegKeys.count(PartKey))
		{
			CRegKey& Entry = m_lRegKeys[PartKey];
			Entry.m_Root = Root;
			Entry.m_Path = Part;
			// An empty part is the root itself, which does not count as created and so causes no
			// save.
			bCreated = !Part.empty();
		}
		if (Cut == std::string::npos)
			break;
		Cut++;
	}
	// The file is written only if a key was added. When that fails the caller gets the error and
	// no handle.
	if (bCreated)
	{
		Error = RegistrySave();
		if (Error)
			return Error;
	}
	if (_pbCreated)
		*_pbCreated = bCreated;
	_hKey = m_NextKey++;
	m_lOpenKeys[_hKey] = COpenKey {Key, _Access};
	return WIN32ERROR_SUCCESS;
}

// With a null _pData only size and type are returned, so a caller can ask for the size first. A
// buffer that is too small gets no data: for 4 bytes and *_pSize of 2, *_pSize becomes 4 and the
// result is WIN32ERROR_MORE_DATA. A null name means the value without a name.
uint32 CWin32_HeadlessBackend::Registry_QueryValue(HWin32Key _hKey, const char* _pName, uint32* _pType, uint8* _pData, uint32* _pSize)
{
	RegistryEnsureLoaded();
	uint32 Error = 0;
	if (TakeRegistryFailure(ERegistryCall_Query, Error))
		return Error;
	auto It = m_lOpenKeys.find(_hKey);
	if (It == m_lOpenKeys.end())
		return WIN32ERROR_INVALID_HANDLE;
	if (!(It->second.m_Access & WIN32_KEY_QUERY_VALUE))
		return WIN32ERROR_ACCESS_DENIED;
	auto KeyIt = m_lRegKeys.find(It->second.m_Key);
	if (KeyIt == m_lRegKeys.end())
		return WIN32ERROR_KEY_DELETED;
	auto ValueIt = KeyIt->second.m_lValues.find(Win32_UpperName(_pName));
	if (ValueIt == KeyIt->second.m_lValues.end())
		return WIN32ERROR_FILE_NOT_FOUND;
	const CRegValue& Value = ValueIt->second;
	uint32 Size = uint32(Value.m_lData.size());
	if (_pData)
	{
		if (!_pSize)
			return WIN32ERROR_INVALID_PARAMETER;
		if (*_pSize < Size)
		{
			*_pSize = Size;
			return WIN32ERROR_MORE_DATA;
		}
		// An empty value may have a null data pointer, which memcpy must not be given.
		if (Size)
			memcpy(_pData, Value.m_lData.data(), Size);
	}
	if (_pSize)
		*_pSize = Size;
	if (_pType)
		*_pType = Value.m_Type;
	return WIN32ERROR_SUCCESS;
}

uint32 CWin32_HeadlessBackend::Registry_SetValue(HWin32Key _hKey, const char* _pName, uint32 _Type, const uint8* _pData, uint32 _Size)
{
	RegistryEnsureLoaded();
	uint32 Error = 0;
	if (TakeRegistryFailure(ERegistryCall_Set, Error))
		return Error;
	auto It = m_lOpenKeys.find(_hKey);
	if (It == m_lOpenKeys.end())
		return WIN32ERROR_INVALID_HANDLE;
	if (!(It->second.m_Access & WIN32_KEY_SET_VALUE))
		return WIN32ERROR_ACCESS_DENIED;
	auto KeyIt = m_lRegKeys.find(It->second.m_Key);
	if (KeyIt == m_lRegKeys.end())
		return WIN32ERROR_KEY_DELETED;
	std::string Name = _pName ? _pName : "";
	// The size, name length and DWORD checks are the same as in LoadRegistryText, so a value
	// accepted here does not make the saved file unreadable. A limit must be changed in both
	// places.
	if ((_Size && !_pData) || _Size > g_Win32RegistryMaxValue || Name.size() > g_Win32RegistryMaxValueName ||
		((_Type == WIN32_REG_DWORD || _Type == WIN32_REG_DWORD_BIG_ENDIAN) && _Size != 4))
		return WIN32ERROR_INVALID_PARAMETER;
	// Creates the value if it is new. An existing one keeps the spelling of its first name, even
	// if it is now set with other capitals.
	CRegValue& Value = KeyIt->second.m_lValues[Win32_UpperName(Name.c_str())];
	if (Value.m_Name.empty())
		Value.m_Name = Name;
	Value.m_Type = _Type;
	if (_Size)
		Value.m_lData.assign(_pData, _pData + _Size);
	else
		Value.m_lData.clear();
	// Each set writes the whole file. If that fails the error is returned, but the new value stays
	// in memory.
	return RegistrySave();
}

// Needs no loaded store, as handles exist only after an earlier open or create.
uint32 CWin32_HeadlessBackend::Registry_CloseKey(HWin32Key _hKey)
{
	uint32 Error = 0;
	if (TakeRegistryFailure(ERegistryCall_Close, Error))
	{
		// The handle is released anyway, as the desktop system does.
		m_lOpenKeys.erase(_hKey);
		return Error;
	}
	// The built-in roots are never in m_lOpenKeys, so closing one succeeds without doing anything.
	// Another handle closed twice gives an invalid handle the second time.
	if (Win32_RegistryRootIndex(_hKey) >= 0)
		return WIN32ERROR_SUCCESS;
	return m_lOpenKeys.erase(_hKey) ? WIN32ERROR_SUCCESS : WIN32ERROR_INVALID_HANDLE;
}
