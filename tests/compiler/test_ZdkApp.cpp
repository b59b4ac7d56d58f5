// The compiler application: the window's settings and controls on the headless back
// end, the environment keys it reads and writes, the batch frame (platform lines,
// total time, beep) and the zdk command line with its exit status.
#include "ZDK_CommandLine.h"
#include "ZDK_Win32.h"

#include "MRTC_System.h"
#include "MSystem_Win32.h"
#include "MWin32_Backend.h"
#include "TestSupport.h"
#include "ZdkRunSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace NZdkTest
{
using NTestSupport::ReadFile;
using NTestSupport::WriteFile;

// One run of the command line in this process, with the temporary folder standing in
// for the executable's folder and the state folder (its "Environment.cfg" holds _Env)
// and holding the lock file. A fresh headless back end (no sleeping) serves the run.
// _pBatch (a counted object on the heap) gives the streams and gets the results.
int RunZdkBatch(const NTestSupport::CTempFolder& _Temp, const std::vector<std::string>& _lArgs, CZdkBatch* _pBatch, const std::string& _Env,
	int32* _pBeeps, std::vector<std::string>* _plBoxes)
{
	WriteFile(_Temp / "Environment.cfg", _Env);
	setenv("ZDK_LOGDIR", _Temp.m_Path.c_str(), 1);
	setenv("ZDK_LOCKFILE", (_Temp / "zdk.lock").c_str(), 1);
	CSystemWin32::SetProcessCommandLine(CStr(("\"" + (_Temp / "zdk") + "\"").c_str()));
	char Buffer[4096];
	std::string OldCwd = getcwd(Buffer, sizeof(Buffer)) ? Buffer : "/";

	CWin32_HeadlessBackend Backend;
	Backend.SetSleepEnabled(false);
	int Result;
	{
		CWin32_BackendScope Scope(&Backend);
		std::vector<std::string> lArgs = {"zdk"};
		lArgs.insert(lArgs.end(), _lArgs.begin(), _lArgs.end());
		std::vector<char*> lpArgs;
		for (std::string& Arg : lArgs)
			lpArgs.push_back(Arg.data());
		Result = Zdk_RunCommandLine(int(lpArgs.size()), lpArgs.data(), _pBatch);
	}
	if (_pBeeps)
		*_pBeeps = Backend.GetBeepCount();
	if (_plBoxes)
		*_plBoxes = Backend.GetMessageBoxes();

	CSystemWin32::SetProcessCommandLine(CStr());
	unsetenv("ZDK_LOGDIR");
	unsetenv("ZDK_LOCKFILE");
	if (chdir(OldCwd.c_str()) != 0)
		ADD_FAILURE() << "cannot restore the working folder";
	return Result;
}

// The same, quiet, with the results copied to _Batch.
int RunZdk(const NTestSupport::CTempFolder& _Temp, const std::vector<std::string>& _lArgs, CZdkBatch& _Batch, const std::string& _Env,
	int32* _pBeeps, std::vector<std::string>* _plBoxes)
{
	// The run holds the batch by counted reference: it lives on the heap.
	TPtr<CZdkBatch> spBatch = new CZdkBatch;
	spBatch->m_bEcho = false;
	int Result = RunZdkBatch(_Temp, _lArgs, spBatch, _Env, _pBeeps, _plBoxes);
	_Batch.m_bRan = spBatch->m_bRan;
	_Batch.m_nJobs = spBatch->m_nJobs;
	_Batch.m_nFailed = spBatch->m_nFailed;
	_Batch.m_lLog = spBatch->m_lLog;
	return Result;
}

int Count(const CZdkBatch& _Batch, const std::string& _Line)
{
	int n = 0;
	for (const std::string& Line : _Batch.m_lLog)
		n += (Line == _Line);
	return n;
}

bool HasPrefix(const CZdkBatch& _Batch, const std::string& _Prefix)
{
	for (const std::string& Line : _Batch.m_lLog)
		if (Line.rfind(_Prefix, 0) == 0)
			return true;
	return false;
}
} // namespace NZdkTest

using namespace NZdkTest;

namespace
{
const std::string g_Dashes67(67, '-');
}

TEST(ZdkApp, PlatformNames)
{
	struct
	{
		const char* m_pName;
		int32 m_Platform;
	} lCases[] = {{"ps2", 2}, {"PS2", 2}, {"xbox", 1}, {"GameCube", 3}, {"gamecube", 3}, {"PC", 0}, {"Playstation2", 0}, {"", 0}, {"ps2 ", 0}};
	for (auto& Case : lCases)
		EXPECT_EQ(Zdk_PlatformFromName(CStr(Case.m_pName)), Case.m_Platform) << Case.m_pName;
	EXPECT_EQ(Zdk_FindPlatform("PS2"), 2);
	EXPECT_EQ(Zdk_FindPlatform("dreamcast"), -1);
	EXPECT_EQ(Zdk_FindPlatform(nullptr), -1);
}

TEST(ZdkApp, TotalTimeLine)
{
	EXPECT_STREQ(Zdk_FormatTotalTime(3725.5).Str(), "Total time    1 : 2 : 5.50");
	EXPECT_STREQ(Zdk_FormatTotalTime(0.0).Str(), "Total time    0 : 0 : 0.00");
	EXPECT_STREQ(Zdk_FormatTotalTime(59.25).Str(), "Total time    0 : 0 : 59.25");
	EXPECT_STREQ(Zdk_FormatTotalTime(7384.0).Str(), "Total time    2 : 3 : 4.00");
}

// The batch's time is wall-clock time: a cycle counter running at a rate its
// calibration does not know (a virtual machine's) does not change it.
TEST(ZdkApp, TotalTimeIsWallClockTimeWhateverTheCycleCounter)
{
	MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	const uint64 Hz = Info.m_CPUFrequency64;
	struct CRestore
	{
		MRTC_SystemInfo& m_Info;
		uint64 m_Hz;
		~CRestore() { m_Info.SetFrequency(m_Hz); }
	} Restore{Info, Hz};
	// The counter taken to run a million times slower than it does.
	Info.SetFrequency((Hz > 1000000) ? Hz / 1000000 : 1);

	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "old.inf", "x");
	CZdkBatch Batch;
	ASSERT_EQ(RunZdk(Temp, {Temp / "old.inf"}, Batch, "ZDK_BEEP=0\n", nullptr), ZDK_EXIT_OK);
	EXPECT_TRUE(HasPrefix(Batch, "Total time    0 : 0 : "));
}

TEST(ZdkApp, ExtensionComesFromTheFileNameOnly)
{
	struct
	{
		const char* m_pPath;
		const char* m_pExt;
	} lCases[] = {
		{"/data/names.nam", "NAM"},
		{"C:\\data\\Build.Mpp", "MPP"},
		{"/data/v1.2/Textures", ""},
		{"C:\\v1.2\\Textures", ""},
		{"/data/folder/", ""},
		{"/data/noext", ""},
		{"/data/pack.tar.XLS", "XLS"},
	};
	for (auto& Case : lCases)
		EXPECT_STREQ(Zdk_GetJobExtension(CStr(Case.m_pPath)).Str(), Case.m_pExt) << Case.m_pPath;
}

TEST(ZdkApp, DialogResourceIsWellFormed)
{
	CWin32_HeadlessBackend Backend;
	CWin32_BackendScope Scope(&Backend);
	EXPECT_TRUE(Zdk_AddDialogResource());
}

// ---------------------------------------------------------------------------------
// The window on a running system (no application), driven directly.
// ---------------------------------------------------------------------------------
namespace
{
class CWindowRun
{
public:
	NTestSupport::CTempFolder m_Folder;
	NTestSupport::CScopedEnv m_StateFolder; // the folder is the state folder too
	CWin32_HeadlessBackend m_Backend;
	CWin32_BackendScope m_Scope;
	TPtr<CSystemWin32> m_spSystem;
	std::vector<char> m_lCmdLine;
	std::string m_OldCwd;

	explicit CWindowRun(const std::string& _Env) : m_StateFolder("ZDK_LOGDIR", m_Folder.m_Path.c_str()), m_Scope(&m_Backend)
	{
		char Buffer[4096];
		m_OldCwd = getcwd(Buffer, sizeof(Buffer)) ? Buffer : "/";
		m_Backend.SetSleepEnabled(false);
		WriteFile(m_Folder / "Environment.cfg", _Env);
		CSystemWin32::SetProcessCommandLine(CStr(("\"" + (m_Folder / "zdk") + "\"").c_str()));
		m_lCmdLine.push_back(0);
		MRTC_GetObjectManager()->SetFlags(0);
		m_spSystem = new CSystemWin32;
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spSystem.Get()), "SYSTEM");
		m_spSystem->Create(nullptr, nullptr, m_lCmdLine.data(), 1, nullptr);
		Zdk_AddDialogResource();
	}
	~CWindowRun()
	{
		try
		{
			m_spSystem->Destroy();
		}
		catch (CCException&)
		{
		}
		MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM");
		m_spSystem = nullptr;
		CSystemWin32::SetProcessCommandLine(CStr());
		if (chdir(m_OldCwd.c_str()) != 0)
			ADD_FAILURE() << "cannot restore the working folder";
	}
	CWindowRun(const CWindowRun&) = delete;
	CWindowRun& operator=(const CWindowRun&) = delete;
};
} // namespace

TEST(ZdkApp, SettingsAndControlsMapBothWays)
{
	CWindowRun Run("ZDK_PLATFORM=ps2\nZDK_BEEP=0\n");
	TPtr<CZdkDlg> spDlg = new CZdkDlg(nullptr);
	EXPECT_EQ(spDlg->GetSettings().m_Platform, 2);
	spDlg->CreateFromResource(ZDK_RESOURCE_DIALOG);
	IWin32Backend* pB = &Run.m_Backend;
	HWin32 hDlg = spDlg->GethWnd();

	// Defaults shown on the controls.
	EXPECT_EQ(pB->ComboBox_GetCurSel(pB->GetDlgItem(hDlg, ZDK_IDC_PLATFORM)), 2);
	EXPECT_STREQ(pB->ComboBox_GetString(pB->GetDlgItem(hDlg, ZDK_IDC_PLATFORM), 2).Str(), "Playstation2");
	EXPECT_EQ(pB->Button_GetCheck(pB->GetDlgItem(hDlg, ZDK_IDC_PVS)), 1);
	EXPECT_EQ(pB->Button_GetCheck(pB->GetDlgItem(hDlg, ZDK_IDC_OBJECTSONLY)), 0);
	HWin32 hLightmap = pB->GetDlgItem(hDlg, ZDK_IDC_LIGHTMAPRES);
	EXPECT_STREQ(pB->ComboBox_GetString(hLightmap, pB->ComboBox_GetCurSel(hLightmap)).Str(), "64");
	HWin32 hMulti = pB->GetDlgItem(hDlg, ZDK_IDC_MULTISAMPLE);
	EXPECT_STREQ(pB->ComboBox_GetString(hMulti, pB->ComboBox_GetCurSel(hMulti)).Str(), "1x1");
	// The window's own lines end its start-up ("Ptr" and eight zeros).
	HWin32 hList = pB->GetDlgItem(hDlg, ZDK_IDC_LOG);
	int32 nLines = pB->ListBox_GetCount(hList);
	ASSERT_GE(nLines, 2);
	EXPECT_STREQ(pB->ListBox_GetString(hList, nLines - 2).Str(), "Drop files here.");
	EXPECT_STREQ(pB->ListBox_GetString(hList, nLines - 1).Str(), "Ptr 00000000");

	// Controls to settings: combos give their item data, check boxes their state, the
	// fields without a control their defaults.
	pB->ComboBox_SetCurSel(hMulti, 1);
	pB->ComboBox_SetCurSel(hLightmap, 7);
	pB->ComboBox_SetCurSel(pB->GetDlgItem(hDlg, ZDK_IDC_PLATFORM), 3);
	pB->Button_SetCheck(pB->GetDlgItem(hDlg, ZDK_IDC_OBJECTSONLY), 1);
	pB->Button_SetCheck(pB->GetDlgItem(hDlg, ZDK_IDC_PVS), 0);
	spDlg->GetSettingsRef().m_WorldQuality = 5;
	spDlg->ControlsToSettings();
	const CZdkSettings& S = spDlg->GetSettings();
	EXPECT_EQ(S.m_MultisampleLevel, 1);
	EXPECT_EQ(S.m_LightmapResolution, 512);
	EXPECT_EQ(S.m_Platform, 3);
	EXPECT_EQ(S.m_bObjectsOnly, 1);
	EXPECT_EQ(S.m_bPVS, 0);
	EXPECT_EQ(S.m_WorldQuality, 0);
	EXPECT_EQ(S.m_WorldOption2, 1);

	// Settings to controls: level 2 shows "4x4", resolutions by their text.
	spDlg->GetSettingsRef().m_MultisampleLevel = 2;
	spDlg->GetSettingsRef().m_LightGridResolution = 256;
	spDlg->GetSettingsRef().m_bNavGrid = 0;
	spDlg->SettingsToControls();
	EXPECT_STREQ(pB->ComboBox_GetString(hMulti, pB->ComboBox_GetCurSel(hMulti)).Str(), "4x4");
	HWin32 hGrid = pB->GetDlgItem(hDlg, ZDK_IDC_LIGHTGRIDRES);
	EXPECT_STREQ(pB->ComboBox_GetString(hGrid, pB->ComboBox_GetCurSel(hGrid)).Str(), "256");
	EXPECT_EQ(pB->Button_GetCheck(pB->GetDlgItem(hDlg, ZDK_IDC_NAVGRID)), 0);

	// Layout after a size change.
	pB->SetWndPos(hDlg, 0, 0, 500, 300, WIN32_SWP_NOMOVE | WIN32_SWP_NOZORDER);
	CWin32_Rect Rect;
	ASSERT_TRUE(pB->GetWndRect(pB->GetDlgItem(hDlg, ZDK_IDC_PROGRESS), Rect));
	EXPECT_EQ(Rect.m_Bottom - Rect.m_Top, 9);
	EXPECT_EQ(Rect.m_Right - Rect.m_Left, 370);

	// Escape closes the window at the next pump; closing takes the log out again.
	pB->SendMsg(hDlg, WIN32MSG_KEYDOWN, WIN32_VK_ESCAPE, 0);
	EXPECT_TRUE(spDlg->IsOpen());
	PumpMessages();
	EXPECT_FALSE(spDlg->IsOpen());
	EXPECT_EQ(MRTC_GetRegisteredObject<CWin32_ListBoxLog>("SYSTEM.LOG"), nullptr);
}

TEST(ZdkApp, DropsQueueInOrderAndOneBatchRunsThem)
{
	CWindowRun Run("ZDK_BEEP=1\n");
	WriteFile(Run.m_Folder / "a.inf", "x");
	WriteFile(Run.m_Folder / "b.inf", "x");
	WriteFile(Run.m_Folder / "c.zzz", "x");
	TPtr<CZdkDlg> spDlg = new CZdkDlg(nullptr);
	spDlg->CreateFromResource(ZDK_RESOURCE_DIALOG);
	std::string A = Run.m_Folder / "a.inf", B = Run.m_Folder / "b.inf", C = Run.m_Folder / "c.zzz";
	const char* lpPaths[] = {A.c_str(), B.c_str(), C.c_str()};
	ASSERT_TRUE(Run.m_Backend.InjectDrop(spDlg->GethWnd(), lpPaths, 3));
	PumpMessages();
	EXPECT_EQ(spDlg->GetNumQueued(), 3);
	EXPECT_EQ(Run.m_Backend.GetOpenDropCount(), 0);

	EXPECT_TRUE(spDlg->IsOpen());
	EXPECT_EQ(spDlg->GetNumQueued(), 0);
	EXPECT_EQ(spDlg->GetNumJobsRun(), 3);
	EXPECT_EQ(spDlg->GetNumJobsFailed(), 1);
	EXPECT_EQ(Run.m_Backend.GetBeepCount(), 1);
	EXPECT_EQ(Run.m_Backend.GetMessageBeepCount(), 1);

	HWin32 hList = Run.m_Backend.GetDlgItem(spDlg->GethWnd(), ZDK_IDC_LOG);
	std::vector<std::string> lLines;
	for (int i = 0; i < Run.m_Backend.ListBox_GetCount(hList); i++)
		lLines.push_back(Run.m_Backend.ListBox_GetString(hList, i).Str());
	size_t iFirst = 0;
	while (iFirst < lLines.size() && lLines[iFirst] != "Platform 0")
		iFirst++;
	std::vector<std::string> lJobLines(lLines.begin() + iFirst, lLines.end());
	ASSERT_GE(lJobLines.size(), 13u);
	EXPECT_EQ(lJobLines[0], "Platform 0");
	EXPECT_EQ(lJobLines[2], "HDV-Scripts no longer supported.");
	EXPECT_EQ(lJobLines[4], "Platform 0");
	EXPECT_EQ(lJobLines[8], "Platform 0");
	EXPECT_EQ(lJobLines[9], "Unrecoginized file: " + C);
	EXPECT_EQ(lJobLines[10], g_Dashes67);
	EXPECT_EQ(lJobLines[11].rfind("Total time    0 : 0 : ", 0), 0u);
	EXPECT_EQ(lJobLines[12], g_Dashes67);
	// An empty queue runs nothing more.
	EXPECT_TRUE(spDlg->IsOpen());
	EXPECT_EQ(Run.m_Backend.GetBeepCount(), 1);
	spDlg->Destroy();
}

TEST(ZdkApp, EnvironmentPlatformPositionAndBeep)
{
	struct
	{
		const char* m_pEnv;
		const char* m_pPlatformLine;
		const char* m_pSavedPosition;
		int32 m_nBeeps;
	} lCases[] = {
		{"ZDK_PLATFORM=ps2\nZDK_POSITION=-20, 300\nZDK_BEEP=0\n", "Platform 2", "ZDK_POSITION=-20, 300", 0},
		{"ZDK_PLATFORM=Playstation2\nZDK_POSITION=50\n", "Platform 0", "ZDK_POSITION=50, 0", 1},
		{"ZDK_BEEP=7\n", "Platform 0", "ZDK_POSITION=100, 100", 1},
	};
	for (auto& Case : lCases)
	{
		NTestSupport::CTempFolder Temp;
		WriteFile(Temp / "old.inf", "x");
		CZdkBatch Batch;
		int32 nBeeps = -1;
		EXPECT_EQ(RunZdk(Temp, {Temp / "old.inf"}, Batch, Case.m_pEnv, &nBeeps), 0) << Case.m_pEnv;
		EXPECT_EQ(Count(Batch, Case.m_pPlatformLine), 1) << Case.m_pEnv;
		EXPECT_EQ(nBeeps, Case.m_nBeeps) << Case.m_pEnv;
		EXPECT_NE(ReadFile(Temp / "Environment.cfg").find(Case.m_pSavedPosition), std::string::npos)
			<< Case.m_pEnv << "\n" << ReadFile(Temp / "Environment.cfg");
	}
}

TEST(ZdkApp, CommandLinePlatformOverridesTheEnvironment)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "old.inf", "x");
	CZdkBatch Batch;
	EXPECT_EQ(RunZdk(Temp, {"--platform", "gamecube", Temp / "old.inf"}, Batch, "ZDK_PLATFORM=ps2\nZDK_BEEP=0\n", nullptr), 0);
	EXPECT_EQ(Count(Batch, "Platform 3"), 1);
	EXPECT_EQ(Batch.m_nJobs, 1);
}

TEST(ZdkApp, CommandLineUsageErrors)
{
	struct
	{
		std::vector<std::string> m_lArgs;
	} lCases[] = {{{}}, {{"--platform", "dreamcast", "x.inf"}}, {{"--platform"}}, {{"-env"}}, {{"--bogus", "x.inf"}}};
	for (auto& Case : lCases)
	{
		NTestSupport::CTempFolder Temp;
		CZdkBatch Batch;
		EXPECT_EQ(RunZdk(Temp, Case.m_lArgs, Batch, "", nullptr), ZDK_EXIT_USAGE);
		EXPECT_FALSE(Batch.m_bRan);
	}
}

TEST(ZdkApp, ExitStatusReportsFailedJobs)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "old.inf", "x");
	WriteFile(Temp / "bad.nam", "syllable before any group\n");
	CZdkBatch Batch;
	// The failing job is logged, and the batch goes on with the next path.
	EXPECT_EQ(RunZdk(Temp, {Temp / "bad.nam", Temp / "old.inf"}, Batch, "ZDK_BEEP=0\n", nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(Count(Batch, "Failed to convert: " + (Temp / "bad.nam")), 1);
	EXPECT_EQ(Count(Batch, "HDV-Scripts no longer supported."), 1);
	EXPECT_EQ(Batch.m_nJobs, 2);
	EXPECT_EQ(Batch.m_nFailed, 1);
	EXPECT_EQ(Count(Batch, g_Dashes67), 2);
	EXPECT_TRUE(HasPrefix(Batch, "Total time    "));
	// The file log beside the run got the same lines.
	EXPECT_NE(ReadFile(Temp / "NQX_LOG_ZDK.TXT").find("HDV-Scripts no longer supported."), std::string::npos);
}

// The environment file is the user's: a run that changes no setting leaves it alone,
// a run that does rewrites it through its link, in its mode, with its comments and
// blank lines where they stood, and a save that fails fails the run.
TEST(ZdkApp, EnvironmentFileIsRewrittenOnlyWhenASettingChanged)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "old.inf", "x");
	WriteFile(Temp / "user.cfg", "ZDK_BEEP=0\n");
	const std::vector<std::string> lArgs = {"-env", Temp / "user.cfg", Temp / "old.inf"};
	CZdkBatch Batch;
	// The first run adds the settings it keeps; the second starts from them.
	ASSERT_EQ(RunZdk(Temp, lArgs, Batch, "", nullptr), 0);
	const std::string Settled = ReadFile(Temp / "user.cfg");
	EXPECT_NE(Settled, "ZDK_BEEP=0\n");
	struct stat Before, After;
	ASSERT_EQ(stat((Temp / "user.cfg").c_str(), &Before), 0);
	sleep(1);
	ASSERT_EQ(RunZdk(Temp, lArgs, Batch, "", nullptr), 0);
	ASSERT_EQ(stat((Temp / "user.cfg").c_str(), &After), 0);
	EXPECT_EQ(After.st_ino, Before.st_ino);
	EXPECT_EQ(After.st_mtim.tv_sec, Before.st_mtim.tv_sec);
	EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec);
	EXPECT_EQ(ReadFile(Temp / "user.cfg"), Settled);
}

TEST(ZdkApp, EnvironmentFileKeepsItsLinesLinkAndMode)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "old.inf", "x");
	const std::string Env = "# my settings\n\nzdk_position=50\n; beep off\nZDK_BEEP=0\n=skipped\n";
	WriteFile(Temp / "real/env.cfg", Env);
	ASSERT_EQ(chmod((Temp / "real/env.cfg").c_str(), 0640), 0);
	ASSERT_EQ(symlink((Temp / "real/env.cfg").c_str(), (Temp / "link.cfg").c_str()), 0);
	CZdkBatch Batch;
	ASSERT_EQ(RunZdk(Temp, {"-env", Temp / "link.cfg", Temp / "old.inf"}, Batch, "", nullptr), 0);
	struct stat Link, Target;
	ASSERT_EQ(lstat((Temp / "link.cfg").c_str(), &Link), 0);
	EXPECT_TRUE(S_ISLNK(Link.st_mode));
	ASSERT_EQ(stat((Temp / "real/env.cfg").c_str(), &Target), 0);
	EXPECT_EQ(Target.st_mode & 07777, 0640u);
	const std::string Saved = ReadFile(Temp / "real/env.cfg");
	// The changed setting keeps its line and its spelling; the lines that set nothing
	// (or only what they set before) stand as written, new keys follow them.
	const std::string Kept = "# my settings\n\nzdk_position=50, 0\n; beep off\nZDK_BEEP=0\n=skipped\n";
	EXPECT_EQ(Saved.substr(0, Kept.size()), Kept) << Saved;
	EXPECT_EQ(Saved.find("# MY SETTINGS"), std::string::npos) << Saved;
	EXPECT_EQ(Saved.find("ZDK_POSITION"), std::string::npos) << Saved;
}

TEST(ZdkApp, EnvironmentFileThatCannotBeSavedFailsTheRun)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "old.inf", "x");
	WriteFile(Temp / "ro/env.cfg", "ZDK_BEEP=0\n");
	ASSERT_EQ(chmod((Temp / "ro/env.cfg").c_str(), 0666), 0);
	ASSERT_EQ(chmod((Temp / "ro").c_str(), 0555), 0);
	// The state folder (logs, lock) stays writable for the unprivileged run.
	ASSERT_EQ(chmod(Temp.m_Path.c_str(), 0777), 0);
	// The exit status, then the exception report (the same text goes to standard error).
	std::string Result = NTestSupport::RunUnprivileged([&] {
		CZdkBatch Batch;
		int Exit = RunZdk(Temp, {"-env", Temp / "ro/env.cfg", Temp / "old.inf"}, Batch, "", nullptr);
		return std::to_string(Exit) + "\n" + ReadFile(Temp / "NQX_ERR.TXT");
	});
	EXPECT_EQ(Result.substr(0, 2), "1\n") << Result;
	EXPECT_NE(Result.find("Could not write the environment file " + (Temp / "ro/env.cfg")), std::string::npos) << Result;
	EXPECT_NE(Result.find("Permission denied"), std::string::npos) << Result;
	EXPECT_EQ(ReadFile(Temp / "ro/env.cfg"), "ZDK_BEEP=0\n");
}
