// The system object of this program, created by class name "CSystemWin32": the
// platform side of start-up (the executable's folder, the process handles in
// "SYSTEM.WIN32APPINFO"), the display-context list, the options file with its error
// handling, rendering through the display context and its window messages.
//
// On this platform "the process's full command line" is the executable's path (the
// link /proc/self/exe) in double quotes, followed by the arguments; tools and tests
// can set another one with SetProcessCommandLine.
#ifndef MSYSTEM_WIN32_H
#define MSYSTEM_WIN32_H

#include "MSystem_Core.h"
#include "MWin32_Backend.h"

class CSystemWin32 : public CSystemCore
{
	MRTC_DECLARE;

protected:
	int m_ShowCmd;
	void* m_hInstance;
	void* m_hPrevInstance;
	void* m_hAppIcon;                  // nothing sets it: always null
	TPtr<CWin32AppInfo> m_spWin32Info;

public:
	CSystemWin32();
	~CSystemWin32();

	// Start-up: keeps the handles (any may be null), finds the executable's folder,
	// makes it the current folder, then runs CSystemCore::Create. _pCmdLine is not
	// owned and must stay valid while the system lives (the information record keeps
	// the pointer). Raises CCException on failure.
	void Create(void* _hInstance, void* _hPrevInstance, char* _pCmdLine, int _ShowCmd, const char* _pAppClassName) override;
	using CSystemCore::Create;
	// Closes the display context, unregisters the information record, then the core.
	void Destroy() override;
	void CreateSystems() override;
	void Win32_CreateInfo() override;
	void* Win32_GethWnd(int _iWnd = 0) override;
	void* Win32_GethInstance() override;
	void* Win32_GethAppIcon() override;

	void Render(CDisplayContext* _pDisplayContext, int _Context) override;
	void Refresh() override;
	int OnMessage(const CSS_Msg& _Msg) override;

	// 1 read, 2 no file, 0 on error (a missing "OPT" after reading counts as one).
	int ReadOptions() override;
	// 1 written; 0 after a failure, logged as "(CSystemCore::SaveOptions) Error
	// writing options " + path. The old options file is kept on failure.
	int WriteOptions() override;

	void Parser_SysShowMemory() override;
	void Parser_MemoryDebug(int _Value) override;
	void Parser_TestMemory() override;

	// The six entries of the display-context list.
	void DC_InitList() override;

	// The executable's folder of a full command line: a quoted first part up to the
	// next quote, else the text before the first blank; then everything up to and
	// including the last "/" or "\"; without one, the current folder with a "/" added.
	static CStr ExePathFromCommandLine(const CStr& _FullCmdLine);
	// The full command line used by Create; empty restores the process's own.
	static void SetProcessCommandLine(const CStr& _CmdLine);
	static CStr GetProcessCommandLine();
};

#endif
