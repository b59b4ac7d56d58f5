// The window-system back end under the engine's window, dialog, log and progress
// wrappers. IWin32Backend is the narrow set of window-system services the wrappers
// use (window classes, windows and dialogs from templates, the message queue, the
// controls the tools need, shell drops, message boxes and beeps). The default back
// end is the headless one: it keeps every window and control in memory, dispatches
// posted messages when the queue is pumped, and lets tests inject drops and closes.
// A desktop back end plugs in through Win32_SetBackend.
//
// Message numbers, styles and error codes carry the values the desktop window system
// uses, so a desktop back end passes them through unchanged. Method names avoid the
// names the desktop headers define as macros.
#ifndef MWIN32_BACKEND_H
#define MWIN32_BACKEND_H

#include "Mrtc.h"
#include "MRTC_Str.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// Opaque window handle; null means no window. Never dereferenced.
struct CWin32_WindowTag;
typedef CWin32_WindowTag* HWin32;

// Window and dialog procedure: (window, message, wparam, lparam) -> result.
typedef intptr_t (*PFN_Win32WndProc)(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam);

enum : uint32
{
	WIN32MSG_CREATE = 1,
	WIN32MSG_DESTROY = 2,
	WIN32MSG_SIZE = 5,
	WIN32MSG_CLOSE = 16,
	WIN32MSG_QUIT = 18,
	WIN32MSG_KEYDOWN = 256,
	WIN32MSG_INITDIALOG = 272,
	WIN32MSG_COMMAND = 273,
	WIN32MSG_CTLCOLORLISTBOX = 308,
	WIN32MSG_DROPFILES = 563,
	WIN32MSG_USER = 1024,
	WIN32MSG_PBM_SETPOS = 1026,
};

enum : uint32
{
	WIN32_VK_ESCAPE = 0x1B,

	WIN32_WS_THICKFRAME = 0x00040000,
	WIN32_WS_VISIBLE = 0x10000000,
	WIN32_WS_CHILD = 0x40000000,
	WIN32_WS_EX_ACCEPTFILES = 0x00000010,

	WIN32_CS_VREDRAW = 0x0001,
	WIN32_CS_HREDRAW = 0x0002,

	WIN32_SWP_NOSIZE = 0x0001,
	WIN32_SWP_NOMOVE = 0x0002,
	WIN32_SWP_NOZORDER = 0x0004,

	WIN32_MB_OK = 0,
	WIN32_MB_YESNO = 4,
	WIN32_MB_TYPEMASK = 0xF,
	WIN32_IDOK = 1,
	WIN32_IDYES = 6,
	WIN32_IDNO = 7,
};

enum : int32
{
	WIN32_SW_HIDE = 0,
	WIN32_SW_SHOWNORMAL = 1,

	// List-box and combo-box failure answers.
	WIN32_LB_ERR = -1,
	WIN32_LB_ERRSPACE = -2,
	WIN32_CB_ERR = -1,
};

// Error codes the headless back end sets (the desktop system's numbers).
enum : uint32
{
	WIN32ERROR_INVALID_PARAMETER = 87,
	WIN32ERROR_INVALID_WINDOW_HANDLE = 1400,
	WIN32ERROR_CANNOT_FIND_WND_CLASS = 1407,
	WIN32ERROR_CLASS_ALREADY_EXISTS = 1410,
	WIN32ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
};

// Error codes of the registry and GDI services (the desktop system's numbers).
enum : uint32
{
	WIN32ERROR_SUCCESS = 0,
	WIN32ERROR_FILE_NOT_FOUND = 2,
	WIN32ERROR_ACCESS_DENIED = 5,
	WIN32ERROR_INVALID_HANDLE = 6,
	WIN32ERROR_WRITE_FAULT = 29,
	WIN32ERROR_BAD_PATHNAME = 161,
	WIN32ERROR_MORE_DATA = 234,
	WIN32ERROR_KEY_DELETED = 1018,
};

// Opaque GDI handles; null means none. Never dereferenced.
struct CWin32_BrushTag;
typedef CWin32_BrushTag* HWin32Brush;
struct CWin32_DCTag;
typedef CWin32_DCTag* HWin32DC;

// Colour values are 0x00BBGGRR; a failing colour call answers WIN32_CLR_INVALID.
enum : uint32
{
	WIN32_CLR_INVALID = 0xFFFFFFFF,
};

// Registry key handle: one of the predefined roots below or a key the back end
// opened; 0 means none.
typedef uintptr_t HWin32Key;

enum : uintptr_t
{
	WIN32_HKEY_CLASSES_ROOT = 0x80000000,
	WIN32_HKEY_CURRENT_USER = 0x80000001,
	WIN32_HKEY_LOCAL_MACHINE = 0x80000002,
};

enum : uint32
{
	// Value types.
	WIN32_REG_NONE = 0,
	WIN32_REG_SZ = 1,
	WIN32_REG_BINARY = 3,
	WIN32_REG_DWORD = 4,
	WIN32_REG_DWORD_BIG_ENDIAN = 5,

	// Key options and access rights.
	WIN32_REG_OPTION_NON_VOLATILE = 0,
	WIN32_KEY_QUERY_VALUE = 0x0001,
	WIN32_KEY_SET_VALUE = 0x0002,
	WIN32_KEY_CREATE_SUB_KEY = 0x0004,
	WIN32_KEY_READ = 0x00020019,
	WIN32_KEY_WRITE = 0x00020006,
};

// Kinds of dialog controls.
enum EWin32Control
{
	EWin32Control_Label = 0,
	EWin32Control_Button,
	EWin32Control_CheckBox,
	EWin32Control_GroupBox,
	EWin32Control_Edit,
	EWin32Control_ListBox,
	EWin32Control_ComboBox,
	EWin32Control_ProgressBar,
};

struct CWin32_Point
{
	int32 m_X;
	int32 m_Y;
};

struct CWin32_Rect
{
	int32 m_Left;
	int32 m_Top;
	int32 m_Right;
	int32 m_Bottom;
};

struct CWin32_Msg
{
	HWin32 m_hWnd;
	uint32 m_Message;
	uintptr_t m_wParam;
	intptr_t m_lParam;
};

// One control of a dialog template; m_ID -1 for controls that are never addressed.
struct CWin32_ControlTemplate
{
	int32 m_ID;
	EWin32Control m_Kind;
	const char* m_pText; // may be null
	int32 m_X, m_Y, m_Width, m_Height;
	uint32 m_Style;
};

// A dialog resource: caption, size, styles and controls in resource order.
struct CWin32_DialogTemplate
{
	const char* m_pCaption; // may be null
	int32 m_Width, m_Height;
	uint32 m_Style;
	uint32 m_ExStyle;
	const CWin32_ControlTemplate* m_pControls; // m_nControls entries, may be null when 0
	int32 m_nControls;
};

// ---------------------------------------------------------------------------------
// The Win32 handles of the process, registered as "SYSTEM.WIN32APPINFO" by the
// system object; the window wrappers take their instance handle from it.
// ---------------------------------------------------------------------------------
class CWin32AppInfo : public CReferenceCount
{
public:
	HWin32 m_hMainWnd;       // null until a display context opens a window
	void* m_hInstance;
	void* m_hPrevInstance;
	int32 m_nCmdShow;
	const char* m_pCmdLine;  // the raw command line, not owned

	CWin32AppInfo() : m_hMainWnd(nullptr), m_hInstance(nullptr), m_hPrevInstance(nullptr), m_nCmdShow(0), m_pCmdLine(nullptr) {}
};

// ---------------------------------------------------------------------------------
// The back-end interface. All calls happen on the main thread. Procedures given to
// the back end are called from inside CreateWnd/CreateDlg (the first messages),
// DestroyWnd (WIN32MSG_DESTROY), SetWndPos (WIN32MSG_SIZE), SendMsg and DispatchMsg.
// ---------------------------------------------------------------------------------
class IWin32Backend
{
public:
	virtual ~IWin32Backend() {}

	// The error code of the last failing call (0 when none) and its text ("" when the
	// system has no text for it).
	virtual uint32 GetLastError() = 0;
	virtual CStr GetErrorText(uint32 _Code) = 0;

	// Registers a window class (names compare without case); returns its atom, or 0
	// with the last error set (WIN32ERROR_CLASS_ALREADY_EXISTS when taken).
	virtual uint16 RegisterWndClass(const char* _pName, PFN_Win32WndProc _pfnProc, uint32 _ClassStyle, int32 _WndExtra, void* _hInstance) = 0;
	// The atom of a registered class, 0 when none.
	virtual uint16 FindWndClass(const char* _pName) = 0;

	// Creates a window of a registered class; the class procedure receives
	// WIN32MSG_CREATE before this returns. Null on failure (last error set).
	virtual HWin32 CreateWnd(uint32 _ExStyle, const char* _pClassName, const char* _pWindowName, uint32 _Style, int32 _X, int32 _Y,
		int32 _Width, int32 _Height, HWin32 _hParent, uintptr_t _Menu, void* _hInstance, void* _pParam) = 0;
	// Makes a dialog resource available under an id (the template is copied).
	// Returns false when the template is malformed (negative sizes, forged count).
	virtual bool AddDialogTemplate(int32 _ResourceID, const CWin32_DialogTemplate& _Template) = 0;
	// Creates a modeless dialog from a resource id; the procedure receives
	// WIN32MSG_INITDIALOG (lparam = _Param) before this returns. Null on failure.
	virtual HWin32 CreateDlg(void* _hInstance, int32 _ResourceID, HWin32 _hParent, PFN_Win32WndProc _pfnDlgProc, intptr_t _Param) = 0;
	virtual bool EndDlg(HWin32 _hDlg, intptr_t _Result) = 0;
	// Sends WIN32MSG_DESTROY, then destroys the window and its children.
	virtual bool DestroyWnd(HWin32 _hWnd) = 0;
	virtual bool IsWnd(HWin32 _hWnd) = 0;
	virtual bool ShowWnd(HWin32 _hWnd, int32 _Cmd) = 0;
	// Moves and sizes in screen pixels (flags WIN32_SWP_*); a size change sends
	// WIN32MSG_SIZE with the client size in lparam (width low 16 bits, height high).
	virtual bool SetWndPos(HWin32 _hWnd, int32 _X, int32 _Y, int32 _Width, int32 _Height, uint32 _Flags) = 0;
	virtual bool GetWndRect(HWin32 _hWnd, CWin32_Rect& _Rect) = 0;
	virtual bool GetClientRc(HWin32 _hWnd, CWin32_Rect& _Rect) = 0;
	// The control of a dialog with the given id; null when none.
	virtual HWin32 GetDlgItem(HWin32 _hDlg, int32 _ID) = 0;
	virtual bool SetText(HWin32 _hWnd, const char* _pText) = 0;
	virtual CStr GetText(HWin32 _hWnd) = 0;
	// Default handling of a window message (closing destroys the window).
	virtual intptr_t DefWndProc(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam) = 0;

	// The message queue of the main thread.
	virtual bool PostMsg(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam) = 0;
	virtual intptr_t SendMsg(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam) = 0;
	virtual void PostQuitMessage(int32 _ExitCode) = 0;
	// Fetches the oldest queued message; false when the queue is empty.
	virtual bool PeekMsg(CWin32_Msg& _Msg, bool _bRemove) = 0;
	virtual void TranslateMsg(const CWin32_Msg& _Msg) = 0;
	// Hands a fetched message to its window's procedure; 0 for a missing window.
	virtual intptr_t DispatchMsg(const CWin32_Msg& _Msg) = 0;
	virtual void SleepMs(uint32 _Milliseconds) = 0;

	// List boxes. AddString answers the new index or WIN32_LB_ERR/WIN32_LB_ERRSPACE.
	virtual int32 ListBox_AddString(HWin32 _hList, const char* _pText) = 0;
	virtual int32 ListBox_GetCount(HWin32 _hList) = 0;
	virtual CStr ListBox_GetString(HWin32 _hList, int32 _Index) = 0;
	virtual int32 ListBox_SetTopIndex(HWin32 _hList, int32 _Index) = 0;
	virtual int32 ListBox_GetTopIndex(HWin32 _hList) = 0;
	virtual void ListBox_SetHorizontalExtent(HWin32 _hList, int32 _Pixels) = 0;
	virtual void ListBox_ResetContent(HWin32 _hList) = 0;

	// Progress bars (range 0 to 100 until set). SetPos answers the previous position.
	virtual bool Progress_SetRange(HWin32 _hBar, int32 _Min, int32 _Max) = 0;
	virtual int32 Progress_SetPos(HWin32 _hBar, int32 _Pos) = 0;
	virtual int32 Progress_GetPos(HWin32 _hBar) = 0;

	// Check boxes: 0 clear, 1 checked.
	virtual bool Button_SetCheck(HWin32 _hButton, int32 _State) = 0;
	virtual int32 Button_GetCheck(HWin32 _hButton) = 0;

	// Combo boxes. Indices run from 0; failures answer WIN32_CB_ERR.
	virtual int32 ComboBox_AddString(HWin32 _hCombo, const char* _pText) = 0;
	virtual int32 ComboBox_SetItemData(HWin32 _hCombo, int32 _Index, intptr_t _Data) = 0;
	virtual intptr_t ComboBox_GetItemData(HWin32 _hCombo, int32 _Index) = 0;
	virtual int32 ComboBox_GetCount(HWin32 _hCombo) = 0;
	virtual int32 ComboBox_SetCurSel(HWin32 _hCombo, int32 _Index) = 0;
	virtual int32 ComboBox_GetCurSel(HWin32 _hCombo) = 0;
	virtual CStr ComboBox_GetString(HWin32 _hCombo, int32 _Index) = 0;
	// First item after _StartAfter (-1: from the start, wrapping) whose text equals
	// _pText without regard to case.
	virtual int32 ComboBox_FindStringExact(HWin32 _hCombo, int32 _StartAfter, const char* _pText) = 0;
	virtual void ComboBox_ResetContent(HWin32 _hCombo) = 0;

	// Shell drops: the handle arrives as the wparam of WIN32MSG_DROPFILES.
	virtual void DragAcceptFiles(HWin32 _hWnd, bool _bAccept) = 0;
	virtual int32 QueryDropCount(uintptr_t _hDrop) = 0;
	virtual CStr QueryDropFile(uintptr_t _hDrop, int32 _Index) = 0;
	virtual void FinishDrop(uintptr_t _hDrop) = 0;

	virtual int32 ShowMessageBox(HWin32 _hParent, const char* _pText, const char* _pCaption, uint32 _Type) = 0;
	virtual bool Beep(uint32 _Frequency, uint32 _Milliseconds) = 0;
	virtual bool MessageBeep(uint32 _Type) = 0;
	virtual void InitCommonControls() = 0;

	// GDI. A solid brush of a colour (null on failure), owned by the caller until
	// Gdi_DeleteBrush (false for a handle that is not a live brush).
	virtual HWin32Brush Gdi_CreateSolidBrush(uint32 _Color) = 0;
	virtual bool Gdi_DeleteBrush(HWin32Brush _hBrush) = 0;
	// Text and background colours of a device context; each answers the previous
	// colour, or WIN32_CLR_INVALID for a device context that is not live.
	virtual uint32 Gdi_SetTextColor(HWin32DC _hDC, uint32 _Color) = 0;
	virtual uint32 Gdi_SetBkColor(HWin32DC _hDC, uint32 _Color) = 0;

	// The system registry. Every call answers a Win32 error code (WIN32ERROR_SUCCESS
	// when it worked); GetErrorText gives its text. _hParent is a WIN32_HKEY_* root or
	// an open key; sub-key paths separate names with "\" and compare without case,
	// null or "" meaning the parent itself; value names likewise (null or "": the
	// default value). A back end whose store cannot be loaded raises CCException.
	//
	// Opens an existing key with the access rights asked (WIN32_KEY_*); _hKey is 0 on
	// failure (WIN32ERROR_FILE_NOT_FOUND when the key does not exist).
	virtual uint32 Registry_OpenKey(HWin32Key _hParent, const char* _pSubKey, uint32 _Access, HWin32Key& _hKey) = 0;
	// Opens a key, creating it and its missing parents; _pbCreated (may be null) tells
	// whether it was new. _hKey is 0 on failure.
	virtual uint32 Registry_CreateKey(HWin32Key _hParent, const char* _pSubKey, uint32 _Options, uint32 _Access, HWin32Key& _hKey,
		bool* _pbCreated) = 0;
	// Reads a value, as the desktop call does: _pType (may be null) gets its type;
	// with _pData null only its size is stored in _pSize (may be null); otherwise
	// _pSize must hold the buffer size and gets the value size, and a buffer that is
	// too small answers WIN32ERROR_MORE_DATA without copying.
	virtual uint32 Registry_QueryValue(HWin32Key _hKey, const char* _pName, uint32* _pType, uint8* _pData, uint32* _pSize) = 0;
	// Stores _Size bytes of _pData (may be null when _Size is 0) as a value of a type.
	virtual uint32 Registry_SetValue(HWin32Key _hKey, const char* _pName, uint32 _Type, const uint8* _pData, uint32 _Size) = 0;
	// Closes an open key (closing a root does nothing).
	virtual uint32 Registry_CloseKey(HWin32Key _hKey) = 0;
};

// The back end in use; never null (the process's headless back end by default).
IWin32Backend* Win32_GetBackend();
// Installs a back end (not owned; null restores the default) and returns the previous.
IWin32Backend* Win32_SetBackend(IWin32Backend* _pBackend);

// Installs a back end for the life of the scope.
class CWin32_BackendScope
{
	IWin32Backend* m_pPrevious;

public:
	explicit CWin32_BackendScope(IWin32Backend* _pBackend) : m_pPrevious(Win32_SetBackend(_pBackend)) {}
	~CWin32_BackendScope() { Win32_SetBackend(m_pPrevious); }
	CWin32_BackendScope(const CWin32_BackendScope&) = delete;
	CWin32_BackendScope& operator=(const CWin32_BackendScope&) = delete;
};

// ---------------------------------------------------------------------------------
// Headless back end: windows, controls and the queue in memory. Window coordinates
// are screen pixels; dialog units count as pixels; a window's client area is its
// whole rectangle. Message boxes print "caption: text" to standard error.
// ---------------------------------------------------------------------------------
class CWin32_HeadlessBackend : public IWin32Backend
{
public:
	enum EFailure
	{
		EFailure_RegisterClass = 0,
		EFailure_CreateWindow,
		EFailure_CreateDialog,
		EFailure_Count,
	};

private:
	struct CComboItem
	{
		std::string m_Text;
		intptr_t m_Data;
	};
	struct CWindow
	{
		uintptr_t m_ID;
		uintptr_t m_Parent;
		int32 m_ControlID;
		int32 m_Kind;            // EWin32Control, or -1 for windows and dialogs
		bool m_bDialog;
		bool m_bVisible;
		bool m_bDestroying;
		bool m_bAcceptFiles;
		PFN_Win32WndProc m_pfnProc;
		std::string m_ClassName;
		std::string m_Text;
		uint32 m_Style;
		uint32 m_ExStyle;
		CWin32_Rect m_Rect;
		// List box
		std::vector<std::string> m_lItems;
		int32 m_TopIndex;
		int32 m_HorizontalExtent;
		int32 m_Capacity;        // -1: unlimited
		// Combo box
		std::vector<CComboItem> m_lComboItems;
		int32 m_CurSel;
		// Progress bar
		int32 m_RangeMin, m_RangeMax, m_Pos;
		// Check box
		int32 m_Check;
	};
	struct CClass
	{
		uint16 m_Atom;
		PFN_Win32WndProc m_pfnProc;
	};
	struct CControlCopy
	{
		CWin32_ControlTemplate m_Control;
		std::string m_Text;
	};
	struct CTemplateCopy
	{
		std::string m_Caption;
		int32 m_Width, m_Height;
		uint32 m_Style, m_ExStyle;
		std::vector<CControlCopy> m_lControls;
	};

	std::map<uintptr_t, CWindow> m_lWindows;
	std::map<std::string, CClass> m_lClasses;        // keyed by upper-cased name
	std::map<int32, CTemplateCopy> m_lTemplates;
	std::map<uintptr_t, std::vector<std::string>> m_lDrops;
	std::deque<CWin32_Msg> m_lQueue;
	uintptr_t m_NextWindow;
	uintptr_t m_NextDrop;
	uint16 m_NextAtom;
	uint32 m_LastError;
	uint32 m_lFailures[EFailure_Count];
	bool m_bSleep;
	uint64 m_SleptMs;
	int32 m_nBeeps;
	int32 m_nMessageBeeps;
	int32 m_nMessageBoxes;
	std::string m_LastMessageBox;
	std::vector<std::string> m_lMessageBoxes; // "caption: text" of every box, in order

	CWindow* Find(HWin32 _hWnd);
	CWindow* FindKind(HWin32 _hWnd, int32 _Kind);
	HWin32 NewWindow(CWindow& _Window);
	intptr_t CallProc(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam);
	bool TakeFailure(EFailure _Kind);

public:
	CWin32_HeadlessBackend();

	uint32 GetLastError() override;
	CStr GetErrorText(uint32 _Code) override;
	uint16 RegisterWndClass(const char* _pName, PFN_Win32WndProc _pfnProc, uint32 _ClassStyle, int32 _WndExtra, void* _hInstance) override;
	uint16 FindWndClass(const char* _pName) override;
	HWin32 CreateWnd(uint32 _ExStyle, const char* _pClassName, const char* _pWindowName, uint32 _Style, int32 _X, int32 _Y,
		int32 _Width, int32 _Height, HWin32 _hParent, uintptr_t _Menu, void* _hInstance, void* _pParam) override;
	bool AddDialogTemplate(int32 _ResourceID, const CWin32_DialogTemplate& _Template) override;
	HWin32 CreateDlg(void* _hInstance, int32 _ResourceID, HWin32 _hParent, PFN_Win32WndProc _pfnDlgProc, intptr_t _Param) override;
	bool EndDlg(HWin32 _hDlg, intptr_t _Result) override;
	bool DestroyWnd(HWin32 _hWnd) override;
	bool IsWnd(HWin32 _hWnd) override;
	bool ShowWnd(HWin32 _hWnd, int32 _Cmd) override;
	bool SetWndPos(HWin32 _hWnd, int32 _X, int32 _Y, int32 _Width, int32 _Height, uint32 _Flags) override;
	bool GetWndRect(HWin32 _hWnd, CWin32_Rect& _Rect) override;
	bool GetClientRc(HWin32 _hWnd, CWin32_Rect& _Rect) override;
	HWin32 GetDlgItem(HWin32 _hDlg, int32 _ID) override;
	bool SetText(HWin32 _hWnd, const char* _pText) override;
	CStr GetText(HWin32 _hWnd) override;
	intptr_t DefWndProc(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam) override;
	bool PostMsg(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam) override;
	intptr_t SendMsg(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam) override;
	void PostQuitMessage(int32 _ExitCode) override;
	bool PeekMsg(CWin32_Msg& _Msg, bool _bRemove) override;
	void TranslateMsg(const CWin32_Msg& _Msg) override;
	intptr_t DispatchMsg(const CWin32_Msg& _Msg) override;
	void SleepMs(uint32 _Milliseconds) override;
	int32 ListBox_AddString(HWin32 _hList, const char* _pText) override;
	int32 ListBox_GetCount(HWin32 _hList) override;
	CStr ListBox_GetString(HWin32 _hList, int32 _Index) override;
	int32 ListBox_SetTopIndex(HWin32 _hList, int32 _Index) override;
	int32 ListBox_GetTopIndex(HWin32 _hList) override;
	void ListBox_SetHorizontalExtent(HWin32 _hList, int32 _Pixels) override;
	void ListBox_ResetContent(HWin32 _hList) override;
	bool Progress_SetRange(HWin32 _hBar, int32 _Min, int32 _Max) override;
	int32 Progress_SetPos(HWin32 _hBar, int32 _Pos) override;
	int32 Progress_GetPos(HWin32 _hBar) override;
	bool Button_SetCheck(HWin32 _hButton, int32 _State) override;
	int32 Button_GetCheck(HWin32 _hButton) override;
	int32 ComboBox_AddString(HWin32 _hCombo, const char* _pText) override;
	int32 ComboBox_SetItemData(HWin32 _hCombo, int32 _Index, intptr_t _Data) override;
	intptr_t ComboBox_GetItemData(HWin32 _hCombo, int32 _Index) override;
	int32 ComboBox_GetCount(HWin32 _hCombo) override;
	int32 ComboBox_SetCurSel(HWin32 _hCombo, int32 _Index) override;
	int32 ComboBox_GetCurSel(HWin32 _hCombo) override;
	CStr ComboBox_GetString(HWin32 _hCombo, int32 _Index) override;
	int32 ComboBox_FindStringExact(HWin32 _hCombo, int32 _StartAfter, const char* _pText) override;
	void ComboBox_ResetContent(HWin32 _hCombo) override;
	void DragAcceptFiles(HWin32 _hWnd, bool _bAccept) override;
	int32 QueryDropCount(uintptr_t _hDrop) override;
	CStr QueryDropFile(uintptr_t _hDrop, int32 _Index) override;
	void FinishDrop(uintptr_t _hDrop) override;
	int32 ShowMessageBox(HWin32 _hParent, const char* _pText, const char* _pCaption, uint32 _Type) override;
	bool Beep(uint32 _Frequency, uint32 _Milliseconds) override;
	bool MessageBeep(uint32 _Type) override;
	void InitCommonControls() override;

	// --- Test and tool hooks of the headless back end ---

	// Posts a drop of _nPaths paths (null entries count as "") to a window that
	// accepts files; false (nothing posted) otherwise.
	bool InjectDrop(HWin32 _hWnd, const char* const* _pPaths, int32 _nPaths);
	// Posts a close request, as the title bar's close box does.
	bool InjectClose(HWin32 _hWnd);
	// Makes the next call of a kind fail with the given error code (0: no text).
	void FailNext(EFailure _Kind, uint32 _ErrorCode);
	// Limits the lines a list box accepts; beyond it AddString answers LB_ERRSPACE.
	void SetListBoxCapacity(HWin32 _hList, int32 _Capacity);
	// With sleeping off, SleepMs only adds to the slept total (tests).
	void SetSleepEnabled(bool _bSleep) { m_bSleep = _bSleep; }
	uint64 GetSleptMs() const { return m_SleptMs; }
	int32 GetBeepCount() const { return m_nBeeps; }
	int32 GetMessageBeepCount() const { return m_nMessageBeeps; }
	int32 GetMessageBoxCount() const { return m_nMessageBoxes; }
	CStr GetLastMessageBox() const { return CStr(m_LastMessageBox.c_str()); }
	// Every box shown, as "caption: text". A Yes/No box is answered No (a retry
	// question never repeats without end), any other box OK.
	const std::vector<std::string>& GetMessageBoxes() const { return m_lMessageBoxes; }
	int32 GetWindowCount() const { return int32(m_lWindows.size()); }
	int32 GetQueueLength() const { return int32(m_lQueue.size()); }
	int32 GetOpenDropCount() const { return int32(m_lDrops.size()); }
	bool IsVisible(HWin32 _hWnd);
	uint32 GetStyle(HWin32 _hWnd);
	int32 ListBox_GetHorizontalExtent(HWin32 _hList);

	// --- GDI and registry ---

	HWin32Brush Gdi_CreateSolidBrush(uint32 _Color) override;
	bool Gdi_DeleteBrush(HWin32Brush _hBrush) override;
	uint32 Gdi_SetTextColor(HWin32DC _hDC, uint32 _Color) override;
	uint32 Gdi_SetBkColor(HWin32DC _hDC, uint32 _Color) override;
	uint32 Registry_OpenKey(HWin32Key _hParent, const char* _pSubKey, uint32 _Access, HWin32Key& _hKey) override;
	uint32 Registry_CreateKey(HWin32Key _hParent, const char* _pSubKey, uint32 _Options, uint32 _Access, HWin32Key& _hKey,
		bool* _pbCreated) override;
	uint32 Registry_QueryValue(HWin32Key _hKey, const char* _pName, uint32* _pType, uint8* _pData, uint32* _pSize) override;
	uint32 Registry_SetValue(HWin32Key _hKey, const char* _pName, uint32 _Type, const uint8* _pData, uint32 _Size) override;
	uint32 Registry_CloseKey(HWin32Key _hKey) override;

	// Live brushes (tests check that none leaks) and a brush's colour
	// (WIN32_CLR_INVALID when not live).
	int32 GetBrushCount() const { return int32(m_lBrushes.size()); }
	uint32 GetBrushColor(HWin32Brush _hBrush) const;
	// A device context for tests, black text on white, live until the back end goes;
	// its colours read back as WIN32_CLR_INVALID when the handle is not one.
	HWin32DC CreateTestDC();
	uint32 GetDCTextColor(HWin32DC _hDC) const;
	uint32 GetDCBkColor(HWin32DC _hDC) const;
	// Sends WIN32MSG_CTLCOLORLISTBOX (wparam the device context, lparam the list box)
	// to a list box's parent, as painting the list box does; 0 without a parent.
	intptr_t InjectCtlColorListBox(HWin32 _hList, HWin32DC _hDC);

	enum ERegistryCall
	{
		ERegistryCall_Open = 0,
		ERegistryCall_Create,
		ERegistryCall_Query,
		ERegistryCall_Set,
		ERegistryCall_Close,
		ERegistryCall_Count,
	};
	// Makes the next registry call of a kind answer the given error code.
	void FailNextRegistry(ERegistryCall _Call, uint32 _ErrorCode);
	// Open key handles (tests check that every key is closed).
	int32 GetOpenKeyCount() const { return int32(m_lOpenKeys.size()); }

	// The registry file. Without a call of SetRegistryFile the first registry call
	// takes the file the environment setting ZDK_WIN32REGISTRY names, if any. The
	// store is loaded from the file (a missing file is an empty store) and every change
	// is saved to it through a temporary file renamed over it. A malformed file raises
	// CCException naming the file, line and fault, and leaves the back end as it was;
	// "" keeps the store in memory only.
	void SetRegistryFile(const char* _pFileName);
	CStr GetRegistryFile() const { return CStr(m_RegistryFile.c_str()); }
	// Replaces the store with the registry text of a buffer (_Size bytes, untrusted;
	// _pName names it in messages). Raises CCException, store unchanged, when it is
	// malformed.
	void LoadRegistryText(const uint8* _pData, size_t _Size, const char* _pName);
	// The store as registry text, in the form LoadRegistryText reads.
	std::string SaveRegistryText() const;

private:
	struct CRegValue
	{
		std::string m_Name;
		uint32 m_Type = 0;
		std::vector<uint8> m_lData;
	};
	struct CRegKey
	{
		int32 m_Root = 0;                           // 0 classes root, 1 current user, 2 local machine
		std::string m_Path;                         // as first created, "" for the root
		std::map<std::string, CRegValue> m_lValues; // keyed by upper-cased name
	};
	struct COpenKey
	{
		std::string m_Key;                          // key of m_lRegKeys
		uint32 m_Access = 0;
	};
	typedef std::map<std::string, CRegKey> TRegStore; // keyed by root digit, ":", upper-cased path

	std::map<uintptr_t, uint32> m_lBrushes;        // brush -> colour
	std::map<uintptr_t, std::pair<uint32, uint32>> m_lDCs; // device context -> text, background
	uintptr_t m_NextGdiObject = 0x10000;
	TRegStore m_lRegKeys;
	std::map<uintptr_t, COpenKey> m_lOpenKeys;
	uintptr_t m_NextKey = 0x1000;
	uint32 m_lRegistryFailures[ERegistryCall_Count] = {uint32(-1), uint32(-1), uint32(-1), uint32(-1), uint32(-1)};
	std::string m_RegistryFile;
	bool m_bRegistryLoaded = false;

	bool TakeRegistryFailure(ERegistryCall _Call, uint32& _Code);
	void RegistryEnsureLoaded();
	// The store key of a parent and a sub-key path; false with the error code when the
	// parent is not a key or the path is malformed.
	bool RegistryResolve(HWin32Key _hParent, const char* _pSubKey, std::string& _Key, int32& _Root, std::string& _Path,
		uint32& _Error);
	uint32 RegistrySave();
};

#endif
