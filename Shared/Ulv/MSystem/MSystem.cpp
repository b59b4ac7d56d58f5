// The subsystem defaults, the abstract system's members, the application base and the
// global output helpers.
#include "MSystem.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_Thread.h"

// ---------------------------------------------------------------------------------
// CSubSystem
// ---------------------------------------------------------------------------------
int CSubSystem::OnMessage(const CSS_Msg&)
{
	return 0;
}

void CSubSystem::OnRefresh(int)
{
}

void CSubSystem::OnBusy(int)
{
}

// ---------------------------------------------------------------------------------
// CSystem
// ---------------------------------------------------------------------------------
MRTC_IMPLEMENT(CSystem, CConsoleClient);

CSystem::CSystem() : m_bQuitRequested(false), m_iMainWindow(-1)
{
}

CSystem::~CSystem()
{
	// Only the references still held are dropped; nothing is unregistered here.
}

CSystem* MSystem_GetSystem()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	// The object manager keeps the registered object alive; the plain pointer is
	// valid while it stays registered.
	return dynamic_cast<CSystem*>(spObj.Get());
}

// ---------------------------------------------------------------------------------
// CApplication
// ---------------------------------------------------------------------------------
MRTC_IMPLEMENT(CApplication, CConsoleClient);

CApplication::CApplication() : m_pObjMgr(nullptr), m_pSystem(nullptr)
{
}

CApplication::~CApplication()
{
	if (m_pSystem)
		m_pSystem->System_Remove(this);
}

void CApplication::Create()
{
	CSystem* pSystem = MSystem_GetSystem();
	if (!pSystem)
		ThrowError("Create", "No system.");
	m_pObjMgr = MRTC_GetObjectManager();
	m_pSystem = pSystem;
	m_pSystem->System_Add(this);
}

void CApplication::OnRender(CDisplayContext* _pDisplay, CImage* _pFrame, CClipRect _Clip, int)
{
	OnRender(_pDisplay, _pFrame, _Clip);
}

// ---------------------------------------------------------------------------------
// Global helpers
// ---------------------------------------------------------------------------------
static TPtr<CConsole> GetConsole()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE");
	return TPtr<CConsole>(dynamic_cast<CConsole*>(spObj.Get()));
}

void ConsoleWrite(CStr _Line)
{
	TPtr<CConsole> spCon = GetConsole();
	if (!spCon)
		return;
	spCon->WriteExceptions();
	spCon->Write(_Line);
}

void ConsoleWriteL(CStr _Line)
{
	LogToSystemLog(_Line);
	ConsoleWrite(_Line);
}

namespace
{
	// Keeps call-graph timing suspended for a scope.
	class CCallGraphSuspend
	{
		MRTC_CallGraph* m_pGraph;

	public:
		CCallGraphSuspend() : m_pGraph(MRTC_GetObjectManager()->GetCallGraph())
		{
			if (m_pGraph)
				m_pGraph->Suspend();
		}
		~CCallGraphSuspend()
		{
			if (m_pGraph)
				m_pGraph->Resume();
		}
		CCallGraphSuspend(const CCallGraphSuspend&) = delete;
		CCallGraphSuspend& operator=(const CCallGraphSuspend&) = delete;
	};

	// Holds the object manager's global lock for a scope (released also on throw).
	class CGlobalLockScope
	{
		MRTC_CriticalSection* m_pLock;

	public:
		CGlobalLockScope() : m_pLock(MRTC_GetObjectManager()->GetGlobalLock())
		{
			if (m_pLock)
				m_pLock->Lock();
		}
		~CGlobalLockScope()
		{
			if (m_pLock)
				m_pLock->Unlock();
		}
		CGlobalLockScope(const CGlobalLockScope&) = delete;
		CGlobalLockScope& operator=(const CGlobalLockScope&) = delete;
	};
}

void WriteUserData(CStr _Line)
{
	MRTC_ProfileScope Scope("::WriteUserData");
	CCallGraphSuspend Suspend;

	CSystem* pSystem = MSystem_GetSystem();
	if (!pSystem)
		return;
	CRegistry* pEnv = pSystem->GetEnvironment();
	if (!pEnv || !pEnv->GetValuei("CON_LOGUSERDATA", 0))
		return;

	CGlobalLockScope Lock;
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.USERLOG");
	ILogFile* pLog = dynamic_cast<ILogFile*>(spObj.Get());
	if (pLog)
		pLog->Log(_Line);
}

void ConsoleBusyMode(bool _bBusy)
{
	TPtr<CConsole> spCon = GetConsole();
	if (spCon)
		spCon->EnableBusy(_bBusy);
}
