// The global output helpers: lines to the console, the system log and the user-data log.
#include "Misc/MConsole_Write.h"

#include "Misc/MConsole.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Thread.h"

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

	ISystemServices* pSystem = MSystem_GetServices();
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
