// The platform-independent system object: the subsystem list with its refresh and
// busy notifications, the registry root with the environment ("ENV") and options
// ("OPT") directories, the console and the global contexts, the display-context list
// and the system console commands. CSystemWin32 (Classes/Win32) completes it with the
// process handles and is the class created by name.
//
// Everything runs on the main thread; the system object takes no lock of its own.
#ifndef MSYSTEM_CORE_H
#define MSYSTEM_CORE_H

#include "MSystem.h"

class CRenderContext;

// ---------------------------------------------------------------------------------
// What the system requires of a display context (a renderer back end). The classes
// that implement it live with the render core; the system only creates them by class
// name, drives the operations below and forwards their window messages.
// ---------------------------------------------------------------------------------
class CDisplayContext : public CReferenceCount
{
protected:
	bool m_bWidescreen;
	fp32 m_ScreenAspect;
	fp32 m_PixelAspect;
	bool m_bProgressive;
	int m_RefreshRate;

public:
	CDisplayContext() : m_bWidescreen(false), m_ScreenAspect(1.0f), m_PixelAspect(1.0f), m_bProgressive(false), m_RefreshRate(60) {}

	// Called once right after the object is made.
	virtual void Create() = 0;
	// Index of the mode best matching the request (each value -1 for no preference);
	// negative when nothing fits.
	virtual int FindBestMode(int _Width, int _Height, int _Format, int _RefreshRate) = 0;
	virtual void SetMode(int _iMode) = 0;
	// The current mode, negative while none is set.
	virtual int GetMode() = 0;
	// Opens a window and returns its index (negative on failure).
	virtual int SpawnWindow(int _Flags) = 0;
	virtual void DeleteWindow(int _iWnd) = 0;
	// The platform handle of a window (null when there is none).
	virtual void* GetWindowHandle(int _iWnd) = 0;
	// The image a frame is drawn into and its clip rectangle; null when none.
	virtual CImage* GetFrameBuffer(CClipRect& _Clip) = 0;
	virtual void CaptureScreenshot() = 0;
	// The render context that draws into a window (-1: the current one); null when
	// there is none. Owned by the display context.
	virtual CRenderContext* GetRenderContext(int) { return nullptr; }
	// Clears the current frame buffer: mode bit 1 the colour (to _Color), bit 2 the
	// depth (3 = both).
	virtual void ClearFrameBuffer(int, CPixel32) {}
	// Shows the finished frame of the current window.
	virtual void PageFlip() {}
	// Places a window at a rectangle of the screen; its frame takes the rectangle's size.
	virtual void SetWindowPosition(int, const CRct&) {}
	// Starts a frame of the current window: nothing is drawn in it yet.
	virtual void BeginFrame() {}
	// Whether anything was drawn into the current window's frame since BeginFrame (a
	// context that cannot tell answers yes).
	virtual bool Frame_IsDrawn() { return true; }
	// Makes a window the current one: frames, GetFrameBuffer and the render context of
	// -1 go to it.
	virtual void SelectWindow(int) {}

	bool IsWidescreen() const { return m_bWidescreen; }
	void SetWidescreen(bool _b) { m_bWidescreen = _b; }
	fp32 GetScreenAspect() const { return m_ScreenAspect; }
	void SetScreenAspect(fp32 _Aspect) { m_ScreenAspect = _Aspect; }
	fp32 GetPixelAspect() const { return m_PixelAspect; }
	void SetPixelAspect(fp32 _Aspect) { m_PixelAspect = _Aspect; }
	bool IsProgressive() const { return m_bProgressive; }
	void SetProgressive(bool _b) { m_bProgressive = _b; }
	int GetRefreshRate() const { return m_RefreshRate; }
	// 60 is stored as 60; every other rate is stored as 50.
	void SetRefreshRate(int _Rate) { m_RefreshRate = (_Rate == 60) ? 60 : 50; }
};

// One entry of the display-context list.
class CDisplayContextDesc : public CReferenceCount
{
public:
	int m_Reserved;     // left at 0
	CStr m_DLLName;     // library file name
	CStr m_Name;        // short name, e.g. "OpenGL"
	CStr m_Desc;        // description
	CStr m_ClassName;   // class created by name

	CDisplayContextDesc() : m_Reserved(0) {}
	CDisplayContextDesc(const char* _pDLL, const char* _pName, const char* _pDesc, const char* _pClass)
		: m_Reserved(0), m_DLLName(_pDLL), m_Name(_pName), m_Desc(_pDesc), m_ClassName(_pClass)
	{
	}
};

// A display context made by CreateDisplayContext, with its description.
class CDisplayContextContainer : public CReferenceCount
{
public:
	TPtr<CDisplayContext> m_spDC;
	TPtr<CDisplayContextDesc> m_spDesc;

	// Creates the entry's class (loading its library first in dynamic class-library
	// mode); "Failed to create display-context." when no CDisplayContext results (the
	// library loaded for it is unloaded again).
	void Create(CDisplayContextDesc* _pDesc);
};

// ---------------------------------------------------------------------------------
// CSystemCore
// ---------------------------------------------------------------------------------
class CSystemCore : public CSystem
{
	MRTC_DECLARE;

protected:
	char* m_pCmdLine;              // the command line as given to Create; not owned
	int m_RefreshNesting;          // guard shared by Refresh and DoBusy
	bool m_bRendering;             // a display-context switch, mode switch or frame runs
	bool m_bXRLoaded;              // "MXR.dll" was loaded as a class library
	bool m_bEnvironmentReady;      // "ENV" exists and is written back at shutdown
	CStr m_AppClassName;
	TPtr<CApplication> m_spApp;
	CStr m_EnvironmentFile;        // chosen environment file path
	bool m_bEnvironmentFileRead;   // the file existed and was read at start
	CStr m_EnvironmentAsRead;      // "ENV" right after reading (EnvironmentText)
	CStr m_OptionsFile;            // state folder + "Options.cfg"
	TList_Vector<TPtr<CDisplayContextDesc>> m_lspDC;
	int m_iCurrentDC;              // -1: none
	TList_Vector<CSubSystem*> m_lpSubSystems; // not owned; removed entries are null
	TPtr<CReferenceCount> m_spSurfaceContext; // a CXR_SurfaceContext, or null
	TPtr<CReferenceCount> m_spVBContext;      // a CXR_VBContext, or null
	int m_MemoryCheck;             // "sys_memorycheckenable"

	// Chooses the environment file (the command line's "-env", relative names against
	// the executable's folder; else "Environment.cfg" in the state folder), reads it
	// into "ENV" and applies "COMMANDLINE".
	void CreateEnvironment();
	// Creates an object of a global context's class and registers it under _pName;
	// logs "    ...not available." when the class does not exist. Returns the object.
	TPtr<CReferenceCount> CreateGlobalContext(const char* _pClassName, const char* _pName);
	// Unregisters a name and drops the held reference.
	void DestroyGlobalContext(TPtr<CReferenceCount>& _spContext, const char* _pName);
	// Writes one registry directory in key/value lines to a temporary file beside
	// _Path and renames it over _Path, so a failed write keeps the old file.
	void WriteDirReplacing(const char* _pDir, const CStr& _Path);
	// Every key of "ENV" at any depth as "PATH=VALUE" lines: what a save compares to
	// tell whether a setting changed.
	CStr EnvironmentText();
	// Writes "ENV" back to the environment file when a setting changed since it was
	// read (or there was no file). The file is rewritten line by line: a line whose
	// setting is unchanged, and every line the reader takes as no setting (blank
	// lines, lines starting with "="), stay as they were; a changed setting gets its
	// new value in its line, a removed one loses its line, and new keys are added at
	// the end. Written beside the file a symbolic link points to (the link stays),
	// with the old file's mode, through a temporary file; a failure raises.
	void SaveEnvironment();
	// Runs OnRefresh / OnBusy over the list under the nesting guard.
	void NotifyAll(bool _bBusy, int _Context);

public:
	CSystemCore();
	~CSystemCore();

	// ---- CSystem ----
	void Destroy() override;
	void CreateInput() override;
	void CreateTextureContext(int _MaxTextures, int _Value2) override;
	void System_Add(CSubSystem* _pSubSystem) override;
	void System_Remove(CSubSystem* _pSubSystem) override;
	void System_BroadcastMessage(const CSS_Msg& _Msg) override;
	int System_SendMessage(const char* _pName, const CSS_Msg& _Msg) override;
	void DoBusy(int _Context) override;
	void DoModal() override;
	void Parser_Quit() override;
	bool IsRendering() override;
	void Render(CDisplayContext* _pDisplayContext, int _Context) override;
	void Refresh() override;
	void InitCPUFrequencyConstant() override;
	CApplication* GetApp() override;
	void DestroyApp() override;
	// Raises "Registry not created." before the root exists.
	CRegistry* GetRegistry() override;
	// "ENV"; raises "Registry not created." without a root and "Environement directory
	// not created." when the directory is missing.
	CRegistry* GetEnvironment() override;
	CRegistry* GetOptions(bool _bCreate = false) override;
	// 1 read, 2 no file, 0 on a swallowed error.
	int ReadOptions() override;
	// Writes "OPT" (nothing when it is missing) through a temporary file; raises on
	// failure. 1 when done.
	int WriteOptions() override;
	// The entry whose short name equals _pName exactly; "A Display-context by the
	// name %s was not found" otherwise.
	TPtr<CDisplayContextContainer> CreateDisplayContext(const char* _pName) override;
	// The rendering flag is cleared on every exit, also when these raise.
	void DC_Set(int _iDC) override;
	void DC_InitFromEnvironment() override;
	CStr GetCaption() override;
	void SetCaption(CStr _Caption) override;

	// ---- CSystemCore ----
	using CSystem::Create;
	// The platform-independent start-up: command line (not owned, may be null) and
	// application class (null or empty: none).
	virtual void Create(char* _pCmdLine, const char* _pAppClassName);
	virtual void CreateSystems();
	virtual void CreateXR();

	// Console-command handlers.
	virtual void Parser_CaptureScreenshot();
	virtual void Parser_CPU();
	virtual void Parser_CPUEnable(int _Mask);
	virtual void Parser_CPUDisable(int _Mask);
	virtual void Parser_SysShowMemory();
	virtual void Parser_MemoryDebug(int _Value);
	virtual void Parser_TestMemory();
	virtual void Parser_MemReport(int _Value);
	virtual void Parser_MemoryCheckEnable(int _Value);
	virtual void Parser_MT_Enable(int _Value);
	virtual void Parser_MemShowAllocs(CStr _Label);
	virtual void Parser_MemHideAllocs();
	virtual void ExitProcess();

	// Fills the display-context list (none in the core).
	virtual void DC_InitList();
	// Index of the first entry whose short name equals _Name ignoring case, or -1.
	virtual int DC_Find(CStr _Name);
	virtual int DC_GetN();
	// Short name / description of an entry; an index outside the list raises the
	// list's range error.
	virtual CStr DC_GetName(int _iDC);
	virtual CStr DC_GetDesc(int _iDC);
	virtual void DC_InitVidModeFromEnvironment();

	// Registers the nineteen system commands.
	void Register(CParser& _Parser) override;

	// Reads of state for tools and tests.
	int GetCurrentDC() const { return m_iCurrentDC; }
	const CStr& GetEnvironmentFile() const { return m_EnvironmentFile; }
	const CStr& GetOptionsFile() const { return m_OptionsFile; }
	int GetMemoryCheck() const { return m_MemoryCheck; }
	int GetSubSystemSlots() const { return m_lpSubSystems.Len(); }
	CSubSystem* GetSubSystemSlot(int _i) const { return m_lpSubSystems[_i]; }

	// The environment file named by "-env" in a command line: the text after the
	// first "-env", trimmed; a quoted name up to the next quote (taken literally;
	// "Unexpected end-of-file in escape-sequence (2)." without one), else up to the
	// first blank. Empty when there is no "-env".
	static CStr Env_ParseFileName(const CStr& _CmdLine);
	// The pixel format of a bit depth (-1 for -1).
	static int BPP2Format(int _BPP);

	// Command bridges: each calls the virtual handler above.
	void Cmd_DC_Set(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_DC_GetN(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_DC_GetName(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_DC_GetDesc(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_Quit(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_CaptureScreen(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_CPUUpdateFreq(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_CPU(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_CPUDisable(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_CPUEnable(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_SysShowMemory(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_MemoryDebug(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_TestMemory(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_MemoryTracking(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_MemoryCheckEnable(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_MemoryReport(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_Exit(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_MemShowAllocs(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cmd_MemHideAllocs(const CScriptArgs& _Args, NumStrValue& _Result);
};

#endif
