// Window and dialog wrappers over the window-system back end.
#include "MWin32_Window.h"

#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

MRTC_IMPLEMENT(CWin32_Window, CReferenceCount);
MRTC_IMPLEMENT(CWin32_Dialog, CWin32_Window);

// The handle table in the order windows got their first message, and the object
// whose window is being created right now.
static TList_Vector<CWin32_WinInfo> g_lWin32Windows;
// Set just before the back end is asked for a window. FindWindow clears it when it binds the first
// unknown handle; if no message came, the creating method clears it.
static CWin32_Window* g_pWin32PendingWindow = nullptr;

static const int g_MaxMessagesPerPump = 4096;

void PumpMessages()
{
	IWin32Backend* pBackend = Win32_GetBackend();
	CWin32_Msg Msg;
	// Ends when the queue is empty or the cap is reached; messages beyond the cap wait for the
	// next call.
	for (int i = 0; i < g_MaxMessagesPerPump && pBackend->PeekMsg(Msg, true); i++)
	{
		pBackend->TranslateMsg(Msg);
		pBackend->DispatchMsg(Msg);
	}
}

// ---------------------------------------------------------------------------------
// CWin32_Window
// ---------------------------------------------------------------------------------
CWin32_Window::CWin32_Window() : m_hWnd(nullptr), m_bAttached(false)
{
	m_spAppInfo = MRTC_GetRegisteredObject<CWin32AppInfo>("SYSTEM.WIN32APPINFO");
	if (!m_spAppInfo)
		ThrowError("CWin32_Window::CWin32_Window", "No win-app info.");
}

CWin32_Window::~CWin32_Window()
{
	// A claim left behind would let FindWindow bind the next unknown handle to a dead object.
	if (g_pWin32PendingWindow == this)
		g_pWin32PendingWindow = nullptr;
	UnbindWindow(this);
	if (m_hWnd)
	{
		// Derived parts are already gone here, so their OnDestroy cannot run. A derived class that
		// frees something in that hook has to call Destroy in its own destructor, as
		// CWin32_LogWindow does.
		CWin32_Window::OnDestroy();
		if (!m_bAttached)
			Win32_GetBackend()->DestroyWnd(m_hWnd);
		m_hWnd = nullptr;
	}
}

void* CWin32_Window::GetInstance() const
{
	return m_spAppInfo ? m_spAppInfo->m_hInstance : nullptr;
}

HWin32 CWin32_Window::GethWnd()
{
	return m_hWnd;
}

void CWin32_Window::Attach(HWin32 _hWnd)
{
	// Must come before the flag is set: Destroy resets m_bAttached, and it needs the old value to
	// know whether the current window may be destroyed.
	Destroy();
	m_hWnd = _hWnd;
	m_bAttached = true;
}

int CWin32_Window::Win32_RegisterClass()
{
	IWin32Backend* pBackend = Win32_GetBackend();
	m_ClassName = MRTC_ClassName();
	uint16 Atom = pBackend->RegisterWndClass(m_ClassName.Str(), &CWin32_Window::WindowProc, WIN32_CS_HREDRAW | WIN32_CS_VREDRAW, 4,
		GetInstance());
	if (Atom)
		return Atom;
	uint32 Error = pBackend->GetLastError();
	// The normal case from the second window of a class on, since CreateEx registers on every
	// call.
	if (Error == WIN32ERROR_CLASS_ALREADY_EXISTS)
		return pBackend->FindWndClass(m_ClassName.Str());
	if (Error == 0)
		return 0;
	CStr Text = pBackend->GetErrorText(Error);
	if (Text.Len())
		ThrowError("Win32_RegisterClass", CStr("Win32: %s", Text.Str()).Str());
	ThrowError("Win32_RegisterClass", CStr("Invalid Win32 error code %d", int(Error)).Str());
}

void CWin32_Window::Create(int32 _Left, int32 _Top, int32 _Right, int32 _Bottom, uint32 _Style, uint32 _ExStyle, HWin32 _hParent)
{
	// Edges become a size: (10, 20, 110, 70) asks for a window at (10, 20) that is 100 wide and 50
	// high.
	CreateEx(_ExStyle, nullptr, nullptr, _Style, _Left, _Top, _Right - _Left, _Bottom - _Top, _hParent, 0, GetInstance(), nullptr);
}

void CWin32_Window::CreateEx(uint32 _ExStyle, const char*, const char* _pWindowName, uint32 _Style, int32 _X, int32 _Y, int32 _Width,
	int32 _Height, HWin32 _hParent, uintptr_t _Menu, void* _hInstance, void* _pParam)
{
	// Fills m_ClassName, which the creation below needs. It also comes before Destroy so that a
	// registration that throws leaves the current window in place.
	Win32_RegisterClass();
	Destroy();
	OnSetStyle(_Style);

	IWin32Backend* pBackend = Win32_GetBackend();
	// Creation messages arrive while CreateWnd is still running, so the claim has to stand before
	// the call for WindowProc to find this object.
	g_pWin32PendingWindow = this;
	HWin32 hWnd = pBackend->CreateWnd(_ExStyle, m_ClassName.Str(), _pWindowName, _Style, _X, _Y, _Width, _Height, _hParent, _Menu,
		_hInstance, _pParam);
	if (g_pWin32PendingWindow == this)
	{
		// No message arrived during creation: bind now, or drop the claim so a later
		// window is not bound to this object.
		g_pWin32PendingWindow = nullptr;
		if (hWnd)
			g_lWin32Windows.Add(CWin32_WinInfo {hWnd, this});
	}
	m_hWnd = hWnd;
	if (!hWnd)
	{
		// An early message may have bound the handle before creation failed; that entry must not
		// stay in the table.
		UnbindWindow(this);
		ThrowError("Create", "Unable to create window.");
	}
	pBackend->ShowWnd(hWnd, WIN32_SW_SHOWNORMAL);
}

void CWin32_Window::Destroy()
{
	if (!m_hWnd)
		return;
	// The hook runs while the handle and the table entry are still valid. Messages sent by
	// DestroyWnd therefore still reach OnMessage, unlike during the destructor.
	OnDestroy();
	// The hook may have destroyed the window already.
	if (m_hWnd && !m_bAttached)
		Win32_GetBackend()->DestroyWnd(m_hWnd);
	UnbindWindow(this);
	m_hWnd = nullptr;
	// The next window made by this object is its own again and has to be destroyed by it.
	m_bAttached = false;
}

void CWin32_Window::SetPosition(int32 _X, int32 _Y)
{
	// The flags make the back end ignore the zero size and keep the stacking order.
	if (m_hWnd)
		Win32_GetBackend()->SetWndPos(m_hWnd, _X, _Y, 0, 0, WIN32_SWP_NOSIZE | WIN32_SWP_NOZORDER);
}

void CWin32_Window::SetSize(int32 _Width, int32 _Height)
{
	if (m_hWnd)
		Win32_GetBackend()->SetWndPos(m_hWnd, 0, 0, _Width, _Height, WIN32_SWP_NOMOVE | WIN32_SWP_NOZORDER);
}

CWin32_Point CWin32_Window::GetPosition()
{
	CWin32_Rect Rect;
	if (!m_hWnd || !Win32_GetBackend()->GetWndRect(m_hWnd, Rect))
		return CWin32_Point {0, 0};
	return CWin32_Point {Rect.m_Left, Rect.m_Top};
}

CWin32_Point CWin32_Window::GetSize()
{
	CWin32_Rect Rect;
	if (!m_hWnd || !Win32_GetBackend()->GetWndRect(m_hWnd, Rect))
		return CWin32_Point {0, 0};
	return CWin32_Point {Rect.m_Right - Rect.m_Left, Rect.m_Bottom - Rect.m_Top};
}

void CWin32_Window::OnSetStyle(uint32&)
{
}

void CWin32_Window::OnCreate()
{
}

intptr_t CWin32_Window::OnMessage(uint32 _Msg, uintptr_t _wParam, intptr_t _lParam)
{
	// Arrives during CreateWnd, but FindWindow has already stored the handle, so an OnCreate hook
	// can use m_hWnd.
	if (_Msg == WIN32MSG_CREATE)
		OnCreate();
	else if (_Msg == WIN32MSG_CLOSE)
		Destroy();
	return Win32_GetBackend()->DefWndProc(m_hWnd, _Msg, _wParam, _lParam);
}

void CWin32_Window::OnDestroy()
{
}

bool CWin32_Window::UnbindWindow(CWin32_Window* _pWindow)
{
	for (int i = 0; i < g_lWin32Windows.Len(); i++)
		if (g_lWin32Windows[i].m_pWindow == _pWindow)
		{
			// Deleting shifts the later entries, so the loop is left at once.
			g_lWin32Windows.Del(i);
			return true;
		}
	return false;
}

void CWin32_Window::RemoveWindow(CWin32_Window* _pWindow)
{
	if (!UnbindWindow(_pWindow))
		ThrowError_static("CWin32_Window::RemoveWindow", "Window not found.");
}

CWin32_Window* CWin32_Window::FindWindow(HWin32 _hWnd)
{
	if (!_hWnd)
		return nullptr;
	// Known handles are looked up first, so a message for an existing window during a creation
	// does not use up the claim.
	for (int i = 0; i < g_lWin32Windows.Len(); i++)
		if (g_lWin32Windows[i].m_hWnd == _hWnd)
			return g_lWin32Windows[i].m_pWindow;
	CWin32_Window* pPending = g_pWin32PendingWindow;
	if (!pPending)
		return nullptr;
	g_lWin32Windows.Add(CWin32_WinInfo {_hWnd, pPending});
	// Set here and not only after creation returns, so that hooks run by this first message can
	// use the window; CWin32_LogWindow::OnCreate relies on it when it calls GetItem.
	pPending->m_hWnd = _hWnd;
	// Also tells the creating method that the entry exists, so it does not add a second one.
	g_pWin32PendingWindow = nullptr;
	return pPending;
}

int CWin32_Window::GetNumBoundWindows()
{
	return g_lWin32Windows.Len();
}

intptr_t CWin32_Window::WindowProc(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam)
{
	CWin32_Window* pWindow = FindWindow(_hWnd);
	return pWindow ? pWindow->OnMessage(_Msg, _wParam, _lParam) : 0;
}

intptr_t CWin32_Window::DialogProc(HWin32 _hWnd, uint32 _Msg, uintptr_t _wParam, intptr_t _lParam)
{
	// The cast gives null both for an unknown handle and for a bound window that is not a dialog;
	// either way the answer is 0.
	CWin32_Dialog* pDialog = dynamic_cast<CWin32_Dialog*>(FindWindow(_hWnd));
	return pDialog ? pDialog->OnMessage(_Msg, _wParam, _lParam) : 0;
}

// ---------------------------------------------------------------------------------
// CWin32_Dialog
// ---------------------------------------------------------------------------------
intptr_t CWin32_Dialog::OnMessage(uint32 _Msg, uintptr_t, intptr_t)
{
	if (_Msg == WIN32MSG_CLOSE)
	{
		IWin32Backend* pBackend = Win32_GetBackend();
		// Has to come before Destroy, which clears the handle.
		if (m_hWnd)
			pBackend->EndDlg(m_hWnd, 0);
		Destroy();
		pBackend->PostQuitMessage(0);
		return 0;
	}
	if (_Msg == WIN32MSG_INITDIALOG)
	{
		OnCreate();
		return 0;
	}
	// For a dialog procedure 0 means "not handled", which leaves the default handling to the
	// system, so DefWndProc is not called here.
	return 0;
}

bool CWin32_Dialog::IsOpen()
{
	return m_hWnd != nullptr;
}

int CWin32_Dialog::DoModal()
{
	// A close message dispatched by PumpMessages destroys the dialog, which clears m_hWnd and ends
	// the loop.
	while (IsOpen())
	{
		PumpMessages();
		Win32_GetBackend()->SleepMs(20);
	}
	// Does nothing after a normal close; it matters when a derived IsOpen answers false while the
	// window still exists.
	Destroy();
	return 0;
}

void CWin32_Dialog::CreateFromResource(int32 _ResourceID)
{
	Destroy();
	IWin32Backend* pBackend = Win32_GetBackend();
	// Same claim as in CreateEx: the initialisation message comes before CreateDlg returns.
	g_pWin32PendingWindow = this;
	HWin32 hWnd = pBackend->CreateDlg(GetInstance(), _ResourceID, nullptr, &CWin32_Window::DialogProc, 0);
	if (g_pWin32PendingWindow == this)
	{
		g_pWin32PendingWindow = nullptr;
		if (hWnd)
			g_lWin32Windows.Add(CWin32_WinInfo {hWnd, this});
	}
	m_hWnd = hWnd;
	if (!hWnd)
	{
		// Removes the entry an early message may have made for a dialog that then failed.
		UnbindWindow(this);
		ThrowError("Create", "Unable to create dialog.");
	}
	pBackend->ShowWnd(hWnd, WIN32_SW_SHOWNORMAL);
}

HWin32 CWin32_Dialog::GetItem(int32 _ID)
{
	return m_hWnd ? Win32_GetBackend()->GetDlgItem(m_hWnd, _ID) : nullptr;
}
