// The process entry: one copy at a time, the logs as named objects, the system object
// and the reports of fatal exceptions.
#include "MMain_Win32.h"

#include "MFile_Misc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "MWin32_Backend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace
{
const char* const c_pReportTitle = "ULV Exception report.";
const uint32 c_MessageBoxIconError = 16;

// The advisory lock that keeps a second copy out; released when destroyed.
class CInstanceLock
{
	int m_File;

public:
	CInstanceLock() : m_File(-1) {}
	~CInstanceLock()
	{
		if (m_File >= 0)
		{
			flock(m_File, LOCK_UN);
			close(m_File);
		}
	}
	CInstanceLock(const CInstanceLock&) = delete;
	CInstanceLock& operator=(const CInstanceLock&) = delete;

	static CStr GetLockPath()
	{
		const char* pName = getenv("ZDK_LOCKFILE");
		if (pName && *pName)
			return CStr(pName);
		return CLogFile::GetLogPath("ZEVROnlyOneInstance.lock");
	}

	// False only when another process (or another run in this one) holds the lock.
	// A lock file that cannot be opened is reported and the run goes on unguarded.
	bool Take()
	{
		CStr Path = GetLockPath();
		m_File = open(Path.Str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
		if (m_File < 0)
		{
			fprintf(stderr, "Cannot open the instance lock file %s; running without it.\n", Path.Str());
			return true;
		}
		if (flock(m_File, LOCK_EX | LOCK_NB) == 0)
			return true;
		bool bHeld = (errno == EWOULDBLOCK);
		close(m_File);
		m_File = -1;
		return !bHeld;
	}
};

void ShowErrorBox(const char* _pText)
{
	Win32_GetBackend()->ShowMessageBox(nullptr, _pText, c_pReportTitle, c_MessageBoxIconError);
}

// The command line of the arguments after the program name.
std::string JoinArguments(int _argc, char** _argv)
{
	std::string CmdLine;
	for (int i = 1; i < _argc; i++)
	{
		if (!_argv || !_argv[i])
			continue;
		std::string Arg = _argv[i];
		if (!CmdLine.empty())
			CmdLine += ' ';
		if (Arg.find(' ') != std::string::npos || Arg.empty())
			CmdLine += "\"" + Arg + "\"";
		else
			CmdLine += Arg;
	}
	return CmdLine;
}

// Creates one log object registered under _pName and opens its file.
void CreateLog(const char* _pName, const char* _pFileName)
{
	TPtr<CReferenceCount> spLog = MRTC_GetObjectManager()->CreateObject("CLogFile", _pName);
	if (!spLog)
		return;
	ILogFile* pLog = dynamic_cast<ILogFile*>(spLog.Get());
	if (!pLog)
		ThrowError_static("Win32_Main", "Unable to create logfile object.");
	pLog->Create(CStr(_pFileName), false);
}

void CreateLogs()
{
	TPtr<CReferenceCount> spExLog = MRTC_GetObjectManager()->CreateObject("CCExceptionLog", "SYSTEM.EXCEPTIONLOG");
	if (spExLog)
	{
		TPtr<CCExceptionLog> spLog = MRTC_GetRegisteredObject<CCExceptionLog>("SYSTEM.EXCEPTIONLOG");
		if (!spLog)
			ThrowError_static("Win32_Main", "Unable to create exception-log object.");
		spLog->SetFileName(CLogFile::GetLogPath("NQX_ERR.TXT"));
	}
	CreateLog("SYSTEM.LOG", "NQX_LOG_ZDK.TXT");
	CreateLog("SYSTEM.USERLOG", "USERDATA.TXT");
}

void RemoveLogs()
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	// Each name is removed only if this run registered it.
	if (pObjMgr->GetRegisteredObject("SYSTEM.LOG"))
		pObjMgr->UnregisterObject(nullptr, "SYSTEM.LOG");
	if (pObjMgr->GetRegisteredObject("SYSTEM.EXCEPTIONLOG"))
		pObjMgr->UnregisterObject(nullptr, "SYSTEM.EXCEPTIONLOG");
	if (pObjMgr->GetRegisteredObject("SYSTEM.USERLOG"))
		pObjMgr->UnregisterObject(nullptr, "SYSTEM.USERLOG");
}

// Creates the system, registers it as "SYSTEM", runs it and takes it down again.
void RunSystem(const char* _pSystemClass, char* _pCmdLine, const char* _pAppClass)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	TPtr<CReferenceCount> spObj = pObjMgr->CreateObject(_pSystemClass);
	if (!spObj)
		ThrowError_static("Win32_Main", "Unable to instance CSystemWin32 object.");
	TPtr<CSystem> spSystem = dynamic_cast<CSystem*>(spObj.Get());
	if (!spSystem)
	{
		spObj = nullptr;
		ThrowError_static("Win32_Main", "CSystemWin32 object was not a class of CSystem.");
	}
	spObj = nullptr;

	pObjMgr->RegisterObject(TPtr<CReferenceCount>(spSystem.Get()), "SYSTEM");
	try
	{
		spSystem->Create(nullptr, nullptr, _pCmdLine, 1, _pAppClass);
		spSystem->DoModal();
	}
	catch (CCException&)
	{
		// Shut down what was started, then let the report handler see the exception.
		// A failing shutdown is reported in its place.
		try
		{
			spSystem->Destroy();
		}
		catch (CCException&)
		{
			pObjMgr->UnregisterObject(TPtr<CReferenceCount>(spSystem.Get()), "SYSTEM");
			throw;
		}
		pObjMgr->UnregisterObject(TPtr<CReferenceCount>(spSystem.Get()), "SYSTEM");
		throw;
	}
	// A shutdown that fails (its settings could not be saved) fails the run; it has
	// taken everything down before raising, so it is not run twice.
	try
	{
		spSystem->Destroy();
	}
	catch (CCException&)
	{
		pObjMgr->UnregisterObject(TPtr<CReferenceCount>(spSystem.Get()), "SYSTEM");
		throw;
	}
	pObjMgr->UnregisterObject(TPtr<CReferenceCount>(spSystem.Get()), "SYSTEM");
	spSystem = nullptr;
}

void ReportFatal(const CCException& _Exception)
{
	try
	{
		TPtr<CCExceptionLog> spLog = MRTC_GetRegisteredObject<CCExceptionLog>("SYSTEM.EXCEPTIONLOG");
		if (spLog)
			spLog->WriteReport();
		else
			ShowErrorBox(_Exception.GetExceptionText().Str());
	}
	catch (CCException& _NewException)
	{
		ShowErrorBox(_NewException.GetExceptionText().Str());
	}
}
} // namespace

int MMain_Run(int _argc, char** _argv, const char* _pAppClass, const char* _pSystemClass)
{
	CInstanceLock Lock;
	if (!Lock.Take())
	{
		fprintf(stderr, "Another copy of the program is running.\n");
		return MMAIN_EXIT_OTHERINSTANCE;
	}

	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	// Every class is linked into the program: no class library is ever loaded.
	pObjMgr->SetFlags(0);

	try
	{
		CreateLogs();
	}
	catch (CCException& _Exception)
	{
		ShowErrorBox(_Exception.GetExceptionText().Str());
		RemoveLogs();
		return MMAIN_EXIT_FATAL;
	}

	// The raw command line stays valid for the whole run (the system keeps the
	// pointer in its information record).
	std::string CmdLine = JoinArguments(_argc, _argv);
	std::vector<char> lCmdLine(CmdLine.begin(), CmdLine.end());
	lCmdLine.push_back(0);

	int Result = MMAIN_EXIT_OK;
	try
	{
		RunSystem(_pSystemClass ? _pSystemClass : "CSystemWin32", lCmdLine.data(), _pAppClass);
	}
	catch (CCException& _Exception)
	{
		ReportFatal(_Exception);
		Result = MMAIN_EXIT_FATAL;
	}

	RemoveLogs();
	return Result;
}
