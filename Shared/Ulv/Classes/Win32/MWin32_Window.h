// Window and modeless-dialog wrappers: a reference-counted engine object per window,
// found from its handle through one process-wide table, and the polling modal loop
// of a dialog. Everything here runs on the main thread.
#ifndef MWIN32_WINDOW_H
#define MWIN32_WINDOW_H

#include "MWin32_Backend.h"
#include "MDA_Vector.h"

class CWin32_Window;

// One entry of the handle table: a window handle and its engine object (not owned).
struct CWin32_WinInfo
{
	HWin32 m_hWnd;
	CWin32_Window* m_pWindow;
};

// Fetches, translates and dispatches every queued message of the main thread, at
// most a few thousand per call so a handler that keeps posting cannot hang it.
void PumpMessages();

class CWin32_Window : public CReferenceCount
{
	MRTC_DECLARE;

protected:
	TPtr<CWin32AppInfo> m_spAppInfo; // "SYSTEM.WIN32APPINFO", held while this lives
	CStr m_ClassName;                 // the window-class name, set when registered
	HWin32 m_hWnd;                    // null while no window exists
	bool m_bAttached;                 // the window belongs to someone else

	void* GetInstance() const;

public:
	// Throws "No win-app info." when "SYSTEM.WIN32APPINFO" is not a CWin32AppInfo.
	CWin32_Window();
	// Destroys an own window; the object is taken out of the handle table first, so
	// the teardown messages do not reach it.
	~CWin32_Window();

	virtual HWin32 GethWnd();
	// Takes over a foreign window (destroying an own one first). The window is never
	// destroyed by this object and is not entered in the handle table.
	virtual void Attach(HWin32 _hWnd);
	// Registers the window class named after the run-time class. A class of that
	// name that exists already is used as it is. Other failures throw "Win32: %s" or
	// "Invalid Win32 error code %d"; with no error code the answer is 0.
	virtual int Win32_RegisterClass();
	// CreateEx at (left, top) with size (right - left, bottom - top).
	virtual void Create(int32 _Left, int32 _Top, int32 _Right, int32 _Bottom, uint32 _Style, uint32 _ExStyle, HWin32 _hParent);
	// Registers the class, destroys any current window and creates a new one of this
	// object's class (_pClassName is not used), shown normally. Throws "Unable to
	// create window." when the back end refuses. Strings may be null.
	virtual void CreateEx(uint32 _ExStyle, const char* _pClassName, const char* _pWindowName, uint32 _Style, int32 _X, int32 _Y,
		int32 _Width, int32 _Height, HWin32 _hParent, uintptr_t _Menu, void* _hInstance, void* _pParam);
	// OnDestroy, then the window is destroyed (unless attached) and unbound. Harmless
	// without a window.
	virtual void Destroy();
	virtual void SetPosition(int32 _X, int32 _Y);
	virtual void SetSize(int32 _Width, int32 _Height);
	// Top-left of the window rectangle; 0, 0 without a window.
	virtual CWin32_Point GetPosition();
	// Width and height of the window rectangle; 0, 0 without a window.
	virtual CWin32_Point GetSize();
	virtual void OnSetStyle(uint32& _Style);
	virtual void OnCreate();
	// The window procedure of this object: creation calls OnCreate, closing destroys
	// the window; every message then gets the default handling.
	virtual intptr_t OnMessage(uint32 _Msg, uintptr_t _wParam, intptr_t _lParam);
	virtual void OnDestroy();

	// Deletes the first table entry of the object; "Window not found." when none.
	static void RemoveWindow(CWin32_Window* _pWindow);
	// The object bound to a handle (binding the window being created on its first
	// message); null when none.
	static CWin32_Window* FindWindow(HWin32 _hWnd);
	// The shared procedures handed to the back end.
	static intptr_t WindowProc(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam);
	static intptr_t DialogProc(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam);
	// Number of entries in the handle table.
	static int GetNumBoundWindows();

protected:
	// Takes the object out of the table if it is in it (no error when not).
	static bool UnbindWindow(CWin32_Window* _pWindow);
};

class CWin32_Dialog : public CWin32_Window
{
	MRTC_DECLARE;

public:
	// Closing ends the dialog, destroys it and posts the quit message; initialisation
	// calls OnCreate; every message answers 0.
	intptr_t OnMessage(uint32 _Msg, uintptr_t _wParam, intptr_t _lParam) override;
	// Whether the dialog window exists. Derived dialogs do their idle work here.
	virtual bool IsOpen();
	// Polls: while IsOpen, pump the queue and sleep 20 ms; then Destroy. Returns 0.
	virtual int DoModal();

	// Destroys any current window and creates the modeless dialog of a resource id,
	// shown normally. Throws "Unable to create dialog." on failure.
	void CreateFromResource(int32 _ResourceID);
	// The control of this dialog with the given id, null when none or no dialog.
	HWin32 GetItem(int32 _ID);
};

#endif
