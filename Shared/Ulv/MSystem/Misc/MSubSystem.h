// The system's messages and their receivers (CSS_Msg, CSubSystem), and the narrow part
// of the system object that the folders below it use (ISystemServices): the subsystem
// list, the environment, the executable's folder, the busy notification and the
// platform handles. The console, input, network and raster code reach the system only
// through this header; the whole system object (MSystem.h) sits above them.
#ifndef MSUBSYSTEM_H
#define MSUBSYSTEM_H

#include "Mrtc.h"
#include "MRTC_Str.h"

class CRegistry;

// ---------------------------------------------------------------------------------
// System message ids.
// ---------------------------------------------------------------------------------
enum
{
	CSS_MSG_DISPLAYMODECHANGED = 3,			 // the display mode changed (all parameters 0)
	CSS_MSG_SOUNDSTARTED = 4,				 // the sound context started its device (all 0)
	CSS_MSG_PICMIPCHANGED = 5,				 // a texture group's picmip changed (all 0)
	CSS_MSG_WIN32_MAINWINDOWDESTROYED = 256, // parameter 1: the window index
	CSS_MSG_WIN32_MAINWINDOWCREATED = 258,	 // parameter 0: window handle, 1: window index
	CSS_MSG_WIN32_NEWMAINWINDOW = 259,		 // parameter 0: handle (0 when gone), 1: index
};

// ---------------------------------------------------------------------------------
// CSS_Msg: a system message: the id and ten parameters (unused ones 0).
// ---------------------------------------------------------------------------------
class CSS_Msg
{
public:
	enum
	{
		NUM_PARAMS = 10,
	};

	int32 m_Msg;
	int32 m_Params[NUM_PARAMS];

	// All eleven values in order; omitted parameters are 0.
	CSS_Msg(int32 _Msg = 0, int32 _p0 = 0, int32 _p1 = 0, int32 _p2 = 0, int32 _p3 = 0, int32 _p4 = 0, int32 _p5 = 0,
		int32 _p6 = 0, int32 _p7 = 0, int32 _p8 = 0, int32 _p9 = 0)
		: m_Msg(_Msg), m_Params{_p0, _p1, _p2, _p3, _p4, _p5, _p6, _p7, _p8, _p9}
	{
	}
};

// ---------------------------------------------------------------------------------
// CSubSystem: a receiver of system messages, refresh and busy notifications. Always a
// second base of a reference-counted class; it has no data. A subsystem entered in
// the system's list (ISystemServices::System_Add) must remove itself before it is
// destroyed: the list holds plain pointers.
// ---------------------------------------------------------------------------------
class CSubSystem
{
public:
	virtual ~CSubSystem() {}
	// A broadcast message; the result is ignored by broadcasts. Default: 0.
	virtual int OnMessage(const CSS_Msg& _Msg);
	// The periodic refresh (argument 0). Default: nothing.
	virtual void OnRefresh(int _Context);
	// A long operation is running (argument as given to DoBusy). Default: nothing.
	virtual void OnBusy(int _Context);
};

// ---------------------------------------------------------------------------------
// ISystemServices: what the console, input, network and raster code ask of the system
// object. CSystem (MSystem.h) is the one implementation.
// ---------------------------------------------------------------------------------
class ISystemServices
{
public:
	// The subsystem list (pointers not owned; null is ignored by the implementation).
	virtual void System_Add(CSubSystem* _pSubSystem) = 0;
	virtual void System_Remove(CSubSystem* _pSubSystem) = 0;
	// OnMessage of every entry of the list.
	virtual void System_BroadcastMessage(const CSS_Msg& _Msg) = 0;
	// OnBusy (_Context) of every entry (dropped while a refresh or busy walk runs).
	virtual void DoBusy(int _Context) = 0;
	// The environment directory "ENV", or null when there is none.
	virtual CRegistry* GetEnvironment() = 0;
	// The system registry (it holds "ZDK\PLATFORM"), or null when there is none.
	virtual CRegistry* GetRegistry() = 0;
	// The options directory "OPT" (created when _bCreate), or null when there is none.
	virtual CRegistry* GetOptions(bool _bCreate = false) = 0;
	// The executable's folder, ending in a backslash (CSystem::m_ExePath).
	virtual CStr GetExePath() = 0;
	// The main window handle (null when none) and the instance handle.
	virtual void* Win32_GethWnd(int _iWnd = 0) = 0;
	virtual void* Win32_GethInstance() = 0;
	// The display context the system holds (a CDisplayContext; not owned by the
	// caller), or null.
	virtual CReferenceCount* GetDisplayContext() = 0;

protected:
	~ISystemServices() {}
};

// The object registered as "SYSTEM" when it is a system object, else null (no reference
// is added; the object manager keeps it alive while registered).
ISystemServices* MSystem_GetServices();

#endif
