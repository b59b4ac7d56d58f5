// The process entry: single-instance lock, logs in the log folder, start-up and
// shutdown of the system object, and the exit code after fatal errors. Every test
// uses its own folder for the logs, the lock file and the executable's folder.
#include "MMain_Win32.h"
#include "MRTC_ObjectManager.h"
#include "MSystem_Win32.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace
{
using NTestSupport::ReadFile;
// Points the log folder, the lock file and the executable's folder at a temporary
// folder; restores the environment variables and the working folder afterwards.
class CMainScope
{
public:
	NTestSupport::CTempFolder m_Folder;
	std::string m_OldCwd;

	CMainScope()
	{
		char Buffer[4096];
		m_OldCwd = getcwd(Buffer, sizeof(Buffer)) ? Buffer : "/";
		setenv("ZDK_LOGDIR", m_Folder.m_Path.c_str(), 1);
		setenv("ZDK_LOCKFILE", m_Folder.File("zdk.lock").c_str(), 1);
		CSystemWin32::SetProcessCommandLine(CStr("\"%s\"", m_Folder.File("zdk").c_str()));
	}
	~CMainScope()
	{
		unsetenv("ZDK_LOGDIR");
		unsetenv("ZDK_LOCKFILE");
		CSystemWin32::SetProcessCommandLine(CStr());
		if (chdir(m_OldCwd.c_str()) != 0)
			ADD_FAILURE() << "cannot restore the working folder";
	}
	std::string File(const char* _pName) const { return m_Folder.File(_pName); }

	int Run(const char* _pAppClass, const char* _pSystemClass = nullptr)
	{
		char Program[] = "zdk";
		char* lArgs[] = {Program, nullptr};
		return MMain_Run(1, lArgs, _pAppClass, _pSystemClass);
	}
};

void ExpectNothingRegistered()
{
	for (const char* pName : {"SYSTEM", "SYSTEM.LOG", "SYSTEM.USERLOG", "SYSTEM.EXCEPTIONLOG", "SYSTEM.CONSOLE", "SYSTEM.WIN32APPINFO"})
		EXPECT_FALSE(MRTC_GetObjectManager()->GetRegisteredObject(pName)) << pName;
}
} // namespace

TEST(Main, RunWithoutApplicationLogsStartupAndWritesTheEnvironment)
{
	CMainScope Scope;
	EXPECT_EQ(Scope.Run(nullptr), MMAIN_EXIT_OK);
	ExpectNothingRegistered();

	std::string Log = ReadFile(Scope.File("NQX_LOG_ZDK.TXT"));
	size_t iFirst = Log.find("(CSystemWin32::Create) ExePath: " + Scope.m_Folder.m_Path + "/");
	size_t iWarning = Log.find("WARNING: No application object created.");
	size_t iDone = Log.find("(CSystemWin32::Destroy) Done");
	EXPECT_NE(iFirst, std::string::npos);
	EXPECT_NE(iWarning, std::string::npos);
	EXPECT_NE(iDone, std::string::npos);
	EXPECT_LT(iFirst, iWarning);
	EXPECT_LT(iWarning, iDone);
	std::ifstream Env(Scope.File("Environment.cfg"));
	EXPECT_TRUE(Env.good());
}

TEST(Main, SecondInstanceExitsAtOnceAndLeavesTheLogsAlone)
{
	CMainScope Scope;
	{
		std::ofstream Log(Scope.File("NQX_LOG_ZDK.TXT"));
		Log << "first copy's log\n";
	}
	// The first copy holds the lock.
	int File = open(Scope.File("zdk.lock").c_str(), O_RDWR | O_CREAT, 0666);
	ASSERT_GE(File, 0);
	ASSERT_EQ(flock(File, LOCK_EX | LOCK_NB), 0);

	EXPECT_EQ(Scope.Run(nullptr), MMAIN_EXIT_OTHERINSTANCE);
	EXPECT_EQ(ReadFile(Scope.File("NQX_LOG_ZDK.TXT")), "first copy's log\n");
	EXPECT_EQ(ReadFile(Scope.File("NQX_ERR.TXT")), "");
	EXPECT_FALSE(std::ifstream(Scope.File("USERDATA.TXT")).good());
	EXPECT_FALSE(std::ifstream(Scope.File("Environment.cfg")).good());
	ExpectNothingRegistered();

	// Once the first copy is gone, the next start runs.
	flock(File, LOCK_UN);
	close(File);
	EXPECT_EQ(Scope.Run(nullptr), MMAIN_EXIT_OK);
}

TEST(Main, FatalErrorsAreReportedShutDownInOrderAndGiveNonZero)
{
	struct CCase
	{
		const char* m_pAppClass;
		const char* m_pSystemClass;
		const char* m_pMessage;
	};
	const CCase lCases[] = {
		{nullptr, "CNoSuchSystem", "Unable to instance CSystemWin32 object."},
		{nullptr, "CLogFile", "CSystemWin32 object was not a class of CSystem."},
		{"CNoSuchApp", nullptr, "Failed to create application object. (CNoSuchApp)"},
	};
	for (const CCase& Case : lCases)
	{
		CMainScope Scope;
		EXPECT_EQ(Scope.Run(Case.m_pAppClass, Case.m_pSystemClass), MMAIN_EXIT_FATAL) << Case.m_pMessage;
		ExpectNothingRegistered();
		// The exception report names the fault.
		EXPECT_NE(ReadFile(Scope.File("NQX_ERR.TXT")).find(Case.m_pMessage), std::string::npos) << Case.m_pMessage;
		EXPECT_NE(ReadFile(Scope.File("NQX_LOG_ZDK.TXT")).find(Case.m_pMessage), std::string::npos) << Case.m_pMessage;
	}
}
