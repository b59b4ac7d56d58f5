// The log dialog and the log that feeds it.
#include "MWin32_LogWindow.h"

#include "MRTC_ObjectManager.h"

MRTC_IMPLEMENT(CWin32_LogWindow, CWin32_Dialog);
MRTC_IMPLEMENT(CLogFileWindow, CReferenceCount);

static const char* g_pLogWindowSystemLog = "SYSTEM.LOG";

// ---------------------------------------------------------------------------------
// CWin32_LogWindow
// ---------------------------------------------------------------------------------
CWin32_LogWindow::CWin32_LogWindow() : m_hBrush(nullptr), m_hList(nullptr), m_BkColor(0x808080), m_TextColor(0), m_ListID(0)
{
}

CWin32_LogWindow::~CWin32_LogWindow()
{
	// The base destructor would only run its own, empty, teardown hook and leave the
	// brush behind.
	Destroy();
	if (m_hBrush)
	{
		Win32_GetBackend()->Gdi_DeleteBrush(m_hBrush);
		m_hBrush = nullptr;
	}
}

void CWin32_LogWindow::Create(int32 _DialogID, int32 _ListID)
{
	m_ListID = _ListID;
	CreateFromResource(_DialogID);
	m_hList = GetItem(_ListID);
}

void CWin32_LogWindow::OnSetStyle(uint32& _Style)
{
	_Style |= WIN32_WS_THICKFRAME;
}

void CWin32_LogWindow::OnCreate()
{
	IWin32Backend* pBackend = Win32_GetBackend();
	// A second initialisation must not lose the first brush.
	if (m_hBrush)
		pBackend->Gdi_DeleteBrush(m_hBrush);
	m_hBrush = pBackend->Gdi_CreateSolidBrush(m_BkColor);
	// The list box is found here already: the messages of initialisation arrive
	// before Create has kept it.
	m_hList = GetItem(m_ListID);
	if (m_hList)
		pBackend->ListBox_SetHorizontalExtent(m_hList, 400);
}

intptr_t CWin32_LogWindow::OnMessage(uint32 _Msg, uintptr_t _wParam, intptr_t _lParam)
{
	IWin32Backend* pBackend = Win32_GetBackend();
	if (_Msg == WIN32MSG_SIZE)
	{
		CWin32_Rect Client;
		if (m_hList && m_hWnd && pBackend->GetClientRc(m_hWnd, Client))
			pBackend->SetWndPos(m_hList, Client.m_Left, Client.m_Top, Client.m_Right - Client.m_Left, Client.m_Bottom - Client.m_Top,
				WIN32_SWP_NOZORDER);
		return CWin32_Dialog::OnMessage(_Msg, _wParam, _lParam);
	}
	if (_Msg == WIN32MSG_CTLCOLORLISTBOX)
	{
		HWin32DC hDC = reinterpret_cast<HWin32DC>(_wParam);
		if (!m_hList || reinterpret_cast<HWin32>(_lParam) != m_hList || !hDC)
			return 0;
		pBackend->Gdi_SetBkColor(hDC, m_BkColor);
		pBackend->Gdi_SetTextColor(hDC, m_TextColor);
		return reinterpret_cast<intptr_t>(m_hBrush);
	}
	return CWin32_Dialog::OnMessage(_Msg, _wParam, _lParam);
}

void CWin32_LogWindow::OnDestroy()
{
	if (m_hBrush)
	{
		Win32_GetBackend()->Gdi_DeleteBrush(m_hBrush);
		m_hBrush = nullptr;
	}
	m_hList = nullptr;
}

void CWin32_LogWindow::AddLine(CStr _Line)
{
	if (!m_hWnd)
		return;
	IWin32Backend* pBackend = Win32_GetBackend();
	int32 Index = pBackend->ListBox_AddString(m_hList, _Line.Str());
	if (Index != WIN32_LB_ERR && Index != WIN32_LB_ERRSPACE)
		pBackend->ListBox_SetTopIndex(m_hList, Index);
}

// ---------------------------------------------------------------------------------
// CLogFileWindow
// ---------------------------------------------------------------------------------
CLogFileWindow::CLogFileWindow(int32 _DialogID, int32 _ListID) : m_pChainedLog(nullptr)
{
	// The window first: if it cannot be made, the previous log keeps its name.
	m_Window.Create(_DialogID, _ListID);
	m_Window.SetPosition(60, 60);

	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	m_spPrevLog = pObjMgr->GetRegisteredObject(g_pLogWindowSystemLog);
	if (m_spPrevLog)
	{
		pObjMgr->UnregisterObject(m_spPrevLog, g_pLogWindowSystemLog);
		m_pChainedLog = dynamic_cast<ILogFile*>(m_spPrevLog.Get());
	}
}

CLogFileWindow::~CLogFileWindow()
{
	m_Window.Destroy();
	if (m_spPrevLog)
	{
		// Refused when someone else holds the name by now; the kept log then goes.
		MRTC_GetObjectManager()->RegisterObject(m_spPrevLog, g_pLogWindowSystemLog);
		m_spPrevLog = nullptr;
	}
	m_pChainedLog = nullptr;
}

void CLogFileWindow::Create(CStr _Name, bool _bAppend)
{
	if (m_pChainedLog)
		m_pChainedLog->Create(_Name, _bAppend);
}

void CLogFileWindow::SetFileName(const CStr& _Name, bool _bAppend)
{
	if (m_pChainedLog)
		m_pChainedLog->SetFileName(_Name, _bAppend);
}

void CLogFileWindow::Log(const CStr& _Text)
{
	if (m_pChainedLog)
		m_pChainedLog->Log(_Text);
	m_Window.AddLine(_Text);
}

void CLogFileWindow::Log(const char* _pText)
{
	Log(CStr(_pText ? _pText : ""));
}
