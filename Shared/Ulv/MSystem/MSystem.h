// The system interface: the abstract system object (CSystem, registered as "SYSTEM")
// and the base of the application created by class name (CApplication). The messages, the
// subsystem receivers and the narrow services the folders below use are in
// Misc/MSubSystem.h; the helpers that write to the console and the logs in
// Misc/MConsole_Write.h.
//
// CSystem only declares; CSystemCore and CSystemWin32 implement it. Every service of
// the system is found by looking up "SYSTEM" in the object manager and checking that
// the object is a CSystem.
#ifndef MSYSTEM_H
#define MSYSTEM_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MRTC_ObjectManager.h"
#include "MDA_Vector.h"
#include "MMath_Shapes.h"
#include "Misc/MRegistry.h"
#include "Misc/MConsole.h"
#include "Misc/MLocalizer.h"
#include "Misc/MSubSystem.h"
#include "Misc/MConsole_Write.h" // the output helpers, for the users of the whole system

class CSystem;
class CApplication;

// Types of subsystems that arrive later (display, images, render contexts); the system
// interface only names them through pointers.
class CDisplayContext;
class CDisplayContextContainer;
class CDisplayContextDesc;
class CImage;

// ---------------------------------------------------------------------------------
// CSystem: the abstract system object. Owns (through CSystemCore) the registry root,
// the environment, the console and the global contexts. All operations below and those
// of ISystemServices are implemented by CSystemCore / CSystemWin32.
// ---------------------------------------------------------------------------------
class CSystem : public CConsoleClient, public CSubSystem, public ILocalizeRegistryOwner, public ISystemServices
{
	MRTC_DECLARE;

public:
	bool m_bQuitRequested;			  // set by "quit" and "sys_exit"; false at start
	CStr m_CommandLine;				  // the (possibly environment-replaced) command line
	CStr m_ExePath;					  // the executable's folder, ending in a backslash
	TPtr<CConsole> m_spCon;			  // the console, once created
	TPtr<CReferenceCount> m_spInput;  // the input context (a CInputContext), or null
	spCRegistry m_spRegistry;		  // the registry root, or null
	int m_iMainWindow;				  // the display context's current window, -1 when none
	TPtr<CReferenceCount> m_spDisplay; // the display context (a CDisplayContext), or null
	TPtr<CReferenceCount> m_spTC;	  // the texture context (a CTextureContext), or null
	TPtr<CReferenceCount> m_spWC;	  // the wave context (a CWaveContext), or null

	CSystem();
	~CSystem();

	// Start-up of the whole engine with the platform handles (may be null), the command
	// line (not owned, may be null), the show command and the application class name
	// (null or empty: no application). Raises CCException on failure.
	virtual void Create(void* _hInstance, void* _hPrevInstance, char* _pCmdLine, int _ShowCmd, const char* _pAppClassName) = 0;
	// Orderly shutdown: unregisters the services and writes the environment.
	virtual void Destroy() = 0;
	// Creates and keeps the input context; "Failed to create input-object." on failure.
	virtual void CreateInput() = 0;
	// Creates and registers the texture, surface and vertex-buffer contexts.
	virtual void CreateTextureContext(int _MaxTextures, int _Value2) = 0;

	// OnMessage of every entry, in list order.
	void System_BroadcastMessage(const CSS_Msg& _Msg) override = 0;
	// Sends nothing; returns 0.
	virtual int System_SendMessage(const char* _pName, const CSS_Msg& _Msg) = 0;
	// Runs the application's DoModal, if there is an application.
	virtual void DoModal() = 0;
	// Sets the quit-request flag ("quit").
	virtual void Parser_Quit() = 0;
	// True while the application renders.
	virtual bool IsRendering() = 0;
	// Renders the application through the display context (may be null).
	virtual void Render(CDisplayContext* _pDisplayContext, int _Context) = 0;
	// OnRefresh (0) of every entry (dropped while a refresh or busy walk runs).
	virtual void Refresh() = 0;
	// Measures the processor frequency again.
	virtual void InitCPUFrequencyConstant() = 0;
	// The application, or null; not a new reference.
	virtual CApplication* GetApp() = 0;
	// Drops the system's reference to the application.
	virtual void DestroyApp() = 0;
	// The registry root; raises "Registry not created." before it exists.
	CRegistry* GetRegistry() override = 0;
	// The executable's folder (m_ExePath), for the folders below that see the system
	// only as ISystemServices.
	CStr GetExePath() override { return m_ExePath; }
	CReferenceCount* GetDisplayContext() override { return m_spDisplay; }
	// The registry reader and the localizer find the root (string tables, "ZDK\PLATFORM")
	// through this narrower interface.
	CRegistry* Localize_GetRegistryRoot() override { return GetRegistry(); }
	// The options directory "OPT", created when _bCreate; null when absent.
	CRegistry* GetOptions(bool _bCreate = false) override = 0;
	// Read and write "Options.cfg"; non-zero on success.
	virtual int ReadOptions() = 0;
	virtual int WriteOptions() = 0;
	// Creates the display context of the given class name; null when it cannot.
	virtual TPtr<CDisplayContextContainer> CreateDisplayContext(const char* _pName) = 0;
	// Selects the display context by index (-1: none).
	virtual void DC_Set(int _iDC) = 0;
	// Selects the display context named in the environment.
	virtual void DC_InitFromEnvironment() = 0;
	// The window caption (always empty in the core) and its setter.
	virtual CStr GetCaption() = 0;
	virtual void SetCaption(CStr _Caption) = 0;
	// Creates and registers "SYSTEM.WIN32APPINFO".
	virtual void Win32_CreateInfo() = 0;
	// The icon handle (the window and instance handles are in ISystemServices).
	virtual void* Win32_GethAppIcon() = 0;
};

// The object registered as "SYSTEM" when it is a CSystem, else null (no reference is
// added; the object manager keeps it alive while registered).
CSystem* MSystem_GetSystem();

// ---------------------------------------------------------------------------------
// CApplication: the base of the application object created by class name. It is a
// console client and a subsystem of the system's list from Create until destruction.
// ---------------------------------------------------------------------------------
class CApplication : public CConsoleClient, public CSubSystem
{
	MRTC_DECLARE;

public:
	MRTC_ObjectManager* m_pObjMgr; // taken at Create; null before
	CSystem* m_pSystem;			   // taken at Create; null before; not owned

	CApplication();
	// Removes the application from the system's list when it has a system.
	~CApplication();

	// Finds "SYSTEM" ("No system." when it is no CSystem), keeps it and the object
	// manager and adds the application to the system's subsystem list.
	virtual void Create();
	// Renders a frame: calls the render hook with the first three arguments.
	virtual void OnRender(CDisplayContext* _pDisplay, CImage* _pFrame, CClipRect _Clip, int _Context);
	// The render hook of the concrete application.
	virtual void OnRender(CDisplayContext* _pDisplay, CImage* _pFrame, CClipRect _Clip) = 0;
	// The application's working life; returns when it ends.
	virtual void DoModal() = 0;
};

#endif
