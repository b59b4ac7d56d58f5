// The system object of this program: start-up with the process handles, shutdown,
// the display-context list, rendering and the window messages of display contexts.
#include "MSystem_Win32.h"

#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

// RunSystem in MMain_Win32.cpp creates this class from its name as a string, and MMain_Run passes
// "CSystemWin32" by default, so the class name and that string must stay the same.
MRTC_IMPLEMENT_DYNAMIC(CSystemWin32, CReferenceCount);

namespace
{
// The full command line set by SetProcessCommandLine; empty: the process's own.
CStr& ProcessCommandLineOverride()
{
	// A function-local static is built on the first call, so the override can be set at any time
	// before Create, even while other globals are still being constructed.
	static CStr s_CmdLine;
	return s_CmdLine;
}

CStr ReadExecutablePath()
{
	char Buffer[4096];
	// readlink writes no terminating zero, so one byte of the buffer is kept back for it. A failed
	// or empty read gives an empty path, which Create tolerates.
	ssize_t Len = readlink("/proc/self/exe", Buffer, sizeof(Buffer) - 1);
	if (Len <= 0)
		return CStr();
	Buffer[Len] = 0;
	return CStr(Buffer);
}

// The low 32 bits of a window handle, for the 32-bit parameters of system messages
// (0 exactly when there is no window). Receivers take the full handle from
// "SYSTEM.WIN32APPINFO".
int32 HandleParam(const void* _hWnd)
{
	// A plain cut to 32 bits could turn a real handle into 0, which receivers read as "no window".
	// A handle of 0x100000000 has a low half of 0 and is sent as 1; 0x7F0012345678 is sent as
	// 0x12345678.
	uintptr_t Value = uintptr_t(_hWnd);
	int32 Low = int32(uint32(Value));
	return (Value && !Low) ? 1 : Low;
}
} // namespace

CSystemWin32::CSystemWin32() : m_ShowCmd(0), m_hInstance(nullptr), m_hPrevInstance(nullptr), m_hAppIcon(nullptr)
{
}

CSystemWin32::~CSystemWin32()
{
	// This drops only the object's own reference. Taking the record out of the object manager is
	// the work of Destroy.
	m_spWin32Info = nullptr;
}

// ---------------------------------------------------------------------------------
// Command line and the executable's folder
// ---------------------------------------------------------------------------------
void CSystemWin32::SetProcessCommandLine(const CStr& _CmdLine)
{
	// Create reads the override once, so a change made afterwards does not move the folder of a
	// system that is already running.
	ProcessCommandLineOverride() = _CmdLine;
}

CStr CSystemWin32::GetProcessCommandLine()
{
	// Empty when no override is set: the process's own line is put together inside Create and not
	// stored here.
	return ProcessCommandLineOverride();
}

// For the text "C:\Z\z.exe" -w with its quotes, the quoted part is C:\Z\z.exe and the result is
// C:\Z\. Without quotes, /opt/my app/x is cut at the blank to /opt/my and gives /opt/, so a path
// that may hold blanks has to be quoted.
CStr CSystemWin32::ExePathFromCommandLine(const CStr& _FullCmdLine)
{
	CStr Exe = _FullCmdLine.Ansi();
	Exe.Trim();
	if (Exe.Len() && Exe.GetChar(0) == '"')
	{
		CStr Quoted = Exe.SubStrFrom(1);
		int iEnd = Quoted.Find("\"");
		Exe = (iEnd < 0) ? Quoted : Quoted.Left(iEnd);
	}
	else
	{
		int iBlank = Exe.Find(" ");
		if (iBlank >= 0)
			Exe = Exe.Left(iBlank);
	}
	int iLast = -1;
	for (int i = 0; i < Exe.Len(); i++)
		if (Exe.GetChar(i) == '\\' || Exe.GetChar(i) == '/')
			iLast = i;
	if (iLast >= 0)
		return Exe.Left(iLast + 1);
	// With no separator in the program name the current folder stands in. The length test comes
	// first so that GetChar is not asked for index -1, and the added "/" keeps the rule that the
	// result ends with a separator.
	CStr Dir = CDiskUtil::GetDir();
	if (!Dir.Len() || (Dir.GetChar(Dir.Len() - 1) != '/' && Dir.GetChar(Dir.Len() - 1) != '\\'))
		Dir += "/";
	return Dir;
}

// ---------------------------------------------------------------------------------
// Start-up and shutdown
// ---------------------------------------------------------------------------------
void CSystemWin32::Create(void* _hInstance, void* _hPrevInstance, char* _pCmdLine, int _ShowCmd, const char* _pAppClassName)
{
	MRTC_ProfileScope Scope("CSystemWin32::Create", "SYSTEMWIN32");

	m_hInstance = _hInstance;
	m_hPrevInstance = _hPrevInstance;
	m_ShowCmd = _ShowCmd;

	// An override replaces the whole line, arguments included, but only for finding the folder and
	// for the log. The core still receives _pCmdLine as it was passed in.
	CStr FullCmdLine = ProcessCommandLineOverride();
	if (!FullCmdLine.Len())
	{
		// The quotes keep a path with blanks in one piece for ExePathFromCommandLine. If the link
		// could not be read, the line starts with an empty pair of quotes and the folder falls
		// back to the current one.
		FullCmdLine = CStr("\"") + ReadExecutablePath() + "\"";
		if (_pCmdLine && *_pCmdLine)
			FullCmdLine = FullCmdLine + " " + _pCmdLine;
	}
	FullCmdLine.Trim();
	LogToSystemLog(CStr("(CSystemWin32::Create) Commandline: ") + FullCmdLine);
	m_ExePath = ExePathFromCommandLine(FullCmdLine);
	LogToSystemLog(CStr("(CSystemWin32::Create) ExePath: ") + m_ExePath);

	// The folder is changed before the core starts, so relative paths used during core start-up
	// resolve against the executable's folder.
	if (!CDiskUtil::ChangeDir(m_ExePath))
	{
		// errno is copied at once because the string work below may overwrite it. A failed change
		// that left errno at 0 does not stop the start-up.
		int Err = errno;
		if (Err != 0)
		{
			CStr Message = CStr("Win32: %s", strerror(Err));
			CStr Function = CStr("- (") + m_ExePath + ", " + FullCmdLine + ")";
			throw CCException(this, Function.Str(), MRTC_LOCATION, Message.Str(), 0);
		}
	}

	CSystemCore::Create(_pCmdLine, _pAppClassName);
}

void CSystemWin32::CreateSystems()
{
	// The information record copies m_pCmdLine and the process handles, so it is made after the
	// core's own systems; Create has stored the handles before it calls the core.
	CSystemCore::CreateSystems();
	Win32_CreateInfo();
}

// A second call returns early and keeps the first record. The member is set only after
// registration succeeded, so Destroy never tries to unregister a record that was refused.
void CSystemWin32::Win32_CreateInfo()
{
	if (m_spWin32Info)
		return;
	TPtr<CWin32AppInfo> spInfo = new CWin32AppInfo;
	if (!spInfo)
		ThrowMemError("Win32_CreateInfo");
	spInfo->m_hMainWnd = nullptr;
	spInfo->m_hInstance = m_hInstance;
	spInfo->m_hPrevInstance = m_hPrevInstance;
	spInfo->m_nCmdShow = m_ShowCmd;
	spInfo->m_pCmdLine = m_pCmdLine;
	if (!MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spInfo.Get()), "SYSTEM.WIN32APPINFO"))
		ThrowError("Win32_CreateInfo", "Failed to register win32appinfo-object.");
	m_spWin32Info = spInfo;
}

void CSystemWin32::Destroy()
{
	MRTC_ProfileScope Scope("CSystemWin32::Destroy");
	LogToSystemLog("(CSystemWin32::Destroy)");
	// A display context that fails to close must not stop the rest of the shutdown, so its
	// exception ends here. One raised by CSystemCore::Destroy does pass on to the caller, and then
	// the "Done" line is not logged.
	try
	{
		DC_Set(-1);
	}
	catch (CCException&)
	{
	}
	if (m_spWin32Info)
	{
		MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spWin32Info.Get()), "SYSTEM.WIN32APPINFO");
		m_spWin32Info = nullptr;
	}
	CSystemCore::Destroy();
	LogToSystemLog("(CSystemWin32::Destroy) Done");
}

// ---------------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------------
void* CSystemWin32::Win32_GethWnd(int)
{
	// The window of the current index (0 included), also stored in the information
	// record; null without a display context or window.
	CDisplayContext* pDC = dynamic_cast<CDisplayContext*>(m_spDisplay.Get());
	if (!pDC || m_iMainWindow < 0)
		return nullptr;
	// Each lookup that gets this far rewrites the record, a null handle included, so the record
	// follows the window even if no window message was handled in between.
	void* hWnd = pDC->GetWindowHandle(m_iMainWindow);
	if (m_spWin32Info)
		m_spWin32Info->m_hMainWnd = (HWin32)hWnd;
	return hWnd;
}

void* CSystemWin32::Win32_GethInstance()
{
	return m_hInstance;
}

void* CSystemWin32::Win32_GethAppIcon()
{
	return m_hAppIcon;
}

// ---------------------------------------------------------------------------------
// Rendering and window messages
// ---------------------------------------------------------------------------------
void CSystemWin32::Render(CDisplayContext* _pDisplayContext, int _Context)
{
	MRTC_ProfileScope Scope("CSystemWin32::Render");
	// m_bRendering stops a nested call, for example one made from inside OnRender, from starting a
	// second frame.
	if (m_bRendering || !m_spApp)
		return;

	CDisplayContext* pCurrent = dynamic_cast<CDisplayContext*>(m_spDisplay.Get());
	// A null argument means the current display context; a request for another one is ignored.
	if (_pDisplayContext && _pDisplayContext != pCurrent)
		return;
	CDisplayContext* pDC = pCurrent;
	if (!pDC)
		return;

	if (m_iMainWindow < 0)
	{
		// The main window is made by the first Render that has a context. If spawning fails,
		// m_iMainWindow stays negative and the next Render tries again.
		int iWnd = pDC->SpawnWindow(0);
		if (iWnd >= 0)
		{
			m_iMainWindow = iWnd;
			void* hWnd = pDC->GetWindowHandle(iWnd);
			if (m_spWin32Info)
				m_spWin32Info->m_hMainWnd = (HWin32)hWnd;
			// The record is updated before the broadcast, because receivers get only 32 bits here
			// and read the full handle from the record.
			System_BroadcastMessage(CSS_Msg(CSS_MSG_WIN32_NEWMAINWINDOW, HandleParam(hWnd), iWnd));
		}
	}
	if (pDC->GetMode() < 0)
		return;

	m_bRendering = true;
	try
	{
		CClipRect Clip;
		// Without a frame buffer the frame is skipped and no error is raised.
		CImage* pFrame = pDC->GetFrameBuffer(Clip);
		if (pFrame)
			m_spApp->OnRender(pDC, pFrame, Clip, _Context);
	}
	catch (CCExceptionGraphicsHAL&)
	{
		// The flag is cleared before raising, or later Render calls would return at once. The
		// caller gets a new exception: "(1)" marks a graphics HAL failure and "(2)" another
		// CCException.
		m_bRendering = false;
		ThrowError("Render", "Render failed. (1)");
	}
	catch (CCException&)
	{
		m_bRendering = false;
		ThrowError("Render", "Render failed. (2)");
	}
	m_bRendering = false;
}

void CSystemWin32::Refresh()
{
	MRTC_ProfileScope Scope("CSystemWin32::Refresh");
	CSystemCore::Refresh();
}

int CSystemWin32::OnMessage(const CSS_Msg& _Msg)
{
	// m_Params[1] carries the window index, and messages about other windows are ignored. Each
	// path returns 0.
	if (m_iMainWindow == -1 || _Msg.m_Params[1] != m_iMainWindow)
		return 0;
	switch (_Msg.m_Msg)
	{
	case CSS_MSG_WIN32_MAINWINDOWDESTROYED:
		if (m_spWin32Info)
			m_spWin32Info->m_hMainWnd = nullptr;
		// A handle parameter of 0 tells receivers there is no window now. m_iMainWindow keeps its
		// index, so a later "created" message for the same index is still accepted.
		System_BroadcastMessage(CSS_Msg(CSS_MSG_WIN32_NEWMAINWINDOW, 0, m_iMainWindow));
		break;
	case CSS_MSG_WIN32_MAINWINDOWCREATED:
	{
		CDisplayContext* pDC = dynamic_cast<CDisplayContext*>(m_spDisplay.Get());
		if (pDC && m_spWin32Info)
			m_spWin32Info->m_hMainWnd = (HWin32)pDC->GetWindowHandle(m_iMainWindow);
		// The record takes the full handle from the display context, while the broadcast passes on
		// the message's own parameters unchanged.
		System_BroadcastMessage(CSS_Msg(CSS_MSG_WIN32_NEWMAINWINDOW, _Msg.m_Params[0], _Msg.m_Params[1]));
		break;
	}
	default:
		break;
	}
	return 0;
}

// ---------------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------------
int CSystemWin32::ReadOptions()
{
	return CSystemCore::ReadOptions();
}

int CSystemWin32::WriteOptions()
{
	try
	{
		// The core's return value is not used: success means that no exception came out.
		CSystemCore::WriteOptions();
		return 1;
	}
	catch (CCException&)
	{
		// The options were written to a temporary file that is gone now; the user's
		// previous file is left as it was.
		LogToSystemLog(CStr("(CSystemCore::SaveOptions) Error writing options ") + m_OptionsFile);
		return 0;
	}
}

// ---------------------------------------------------------------------------------
// Console commands of this platform
// ---------------------------------------------------------------------------------
void CSystemWin32::Parser_SysShowMemory()
{
	ConsoleWrite("(CSystemWin32::Parser_SysShowMemory) Not implemented.");
}

void CSystemWin32::Parser_MemoryDebug(int)
{
	ConsoleWrite("This executable is not compiled for memory-debuging.");
}

void CSystemWin32::Parser_TestMemory()
{
	ConsoleWrite("This executable is not compiled for memory-debuging.");
}

// ---------------------------------------------------------------------------------
// Display-context list
// ---------------------------------------------------------------------------------
void CSystemWin32::DC_InitList()
{
	static const char* const s_lEntries[6][4] = {
		{"RndrGL.DLL", "OpenGL", "OpenGL DisplayContext", "CDisplayContextGL"},
		{"RndrGlide.DLL", "Glide3x", "Glide DisplayContext", "CDisplayContextGlide"},
		{"RndrSW.DLL", "Software", "Software DisplayContext", "CDisplayContextSW"},
		{"RndrD3D.DLL", "Direct3D", "Direct3D DisplayContext", "CDisplayContextD3D"},
		{"RndrD3D8.DLL", "Direct3D8", "Direct3D8 DisplayContext", "CDisplayContextD3D8"},
		{"RndrGLStripped.DLL", "OpenGLStripped", "OpenGL DisplayContext", "CDisplayContextGLStripped"},
	};
	// Clearing first lets the list be built again without double entries. The descriptors keep the
	// row order of the table, so moving a row changes the indices in m_lspDC.
	m_lspDC.Clear();
	for (const auto& Entry : s_lEntries)
	{
		TPtr<CDisplayContextDesc> spDesc = new CDisplayContextDesc(Entry[0], Entry[1], Entry[2], Entry[3]);
		if (!spDesc)
			ThrowMemError("DC_InitList");
		m_lspDC.Add(spDesc);
	}
}
