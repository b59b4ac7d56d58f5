// The platform-independent system object: refresh and busy notifications with their
// shared nesting guard, and display-context selection with its video-mode search,
// driven through a display context made for the test.
#include "MSystem_Core.h"
#include "ConsoleScope.h"
#include "LogCapture.h"
#include "MDA_MemoryManager.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBContext.h"
#include "Sound/MWaveContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Records the mode searches; fails the mode switch on request.
class CTestDisplayContext : public CDisplayContext
{
	MRTC_DECLARE;

public:
	static std::vector<std::string> ms_lCalls;
	static bool ms_bFailSetMode;
	static int ms_MatchAt; // the search number (0-3) that finds mode 7; -1: none
	int m_Mode = -1;

	void Create() override { ms_lCalls.push_back("Create"); }
	int FindBestMode(int _w, int _h, int _f, int _r) override
	{
		int iSearch = 0;
		for (const std::string& s : ms_lCalls)
			iSearch += s.rfind("Find", 0) == 0;
		ms_lCalls.push_back("Find " + std::to_string(_w) + " " + std::to_string(_h) + " " + std::to_string(_f) + " " + std::to_string(_r));
		return (iSearch == ms_MatchAt) ? 7 : -1;
	}
	void SetMode(int _iMode) override
	{
		if (ms_bFailSetMode)
			ThrowError("SetMode", "No such mode.");
		m_Mode = _iMode;
		ms_lCalls.push_back("SetMode " + std::to_string(_iMode));
	}
	int GetMode() override { return m_Mode; }
	int SpawnWindow(int) override { return -1; }
	void DeleteWindow(int _iWnd) override { ms_lCalls.push_back("DeleteWindow " + std::to_string(_iWnd)); }
	void* GetWindowHandle(int) override { return nullptr; }
	CImage* GetFrameBuffer(CClipRect&) override { return nullptr; }
	void CaptureScreenshot() override { ms_lCalls.push_back("Capture"); }
};
std::vector<std::string> CTestDisplayContext::ms_lCalls;
bool CTestDisplayContext::ms_bFailSetMode = false;
int CTestDisplayContext::ms_MatchAt = -1;
} // namespace

MRTC_IMPLEMENT_DYNAMIC(CTestDisplayContext, CReferenceCount);

namespace
{
// A core system with a registry and one display-context entry; no console.
class CTestSystem : public CSystemCore
{
public:
	CTestSystem()
	{
		// As the entry does: no class library is ever loaded.
		MRTC_GetObjectManager()->SetFlags(0);
		m_spRegistry = new CRegistry_Dynamic;
		m_spRegistry->CreateDir("ENV");
		m_lspDC.Add(TPtr<CDisplayContextDesc>(new CDisplayContextDesc("Test.DLL", "Test", "Test DisplayContext", "CTestDisplayContext")));
	}
	using CSystemCore::Create;
	using CSystemCore::m_EnvironmentAsRead;
	using CSystemCore::m_EnvironmentFile;
	using CSystemCore::m_bEnvironmentFileRead;
	using CSystemCore::m_bEnvironmentReady;
	using CSystemCore::m_OptionsFile;
	using CSystemCore::SaveEnvironment;
	void Create(void*, void*, char*, int, const char*) override {}
	void Win32_CreateInfo() override {}
	void* Win32_GethWnd(int) override { return nullptr; }
	void* Win32_GethInstance() override { return nullptr; }
	void* Win32_GethAppIcon() override { return nullptr; }
	CDisplayContext* DC() { return dynamic_cast<CDisplayContext*>(m_spDisplay.Get()); }
};

// Counts notifications and sends the other kind from inside its handlers.
class CNotified : public CReferenceCount, public CSubSystem
{
public:
	CSystem* m_pSystem = nullptr;
	int m_nRefresh = 0, m_nBusy = 0, m_nMessages = 0;
	bool m_bThrow = false;
	void OnRefresh(int) override
	{
		m_nRefresh++;
		m_pSystem->DoBusy(1);
		if (m_bThrow)
			ThrowError("OnRefresh", "Refresh failed.");
	}
	void OnBusy(int) override
	{
		m_nBusy++;
		m_pSystem->Refresh();
	}
	int OnMessage(const CSS_Msg& _Msg) override
	{
		m_nMessages += (_Msg.m_Msg == CSS_MSG_DISPLAYMODECHANGED);
		return 0;
	}
};
} // namespace

TEST(SystemCore, NestedRefreshAndBusyAreDroppedAndAFailureResetsTheGuard)
{
	TPtr<CTestSystem> spSystem = new CTestSystem;
	CNotified Sub;
	Sub.m_pSystem = spSystem;
	spSystem->System_Add(&Sub);

	spSystem->Refresh();
	spSystem->DoBusy(1);
	EXPECT_EQ(Sub.m_nRefresh, 1);
	EXPECT_EQ(Sub.m_nBusy, 1);

	Sub.m_bThrow = true;
	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->Refresh(); }), "Refresh failed.");
	Sub.m_bThrow = false;
	spSystem->Refresh();
	EXPECT_EQ(Sub.m_nRefresh, 3);
	spSystem->System_Remove(&Sub);
	spSystem->Refresh();
	EXPECT_EQ(Sub.m_nRefresh, 3);

	// A message to a named subsystem reaches no one; the core has no caption and no
	// application to drop.
	spSystem->System_Add(&Sub);
	EXPECT_EQ(spSystem->System_SendMessage("anyone", CSS_Msg(CSS_MSG_DISPLAYMODECHANGED)), 0);
	EXPECT_EQ(Sub.m_nMessages, 0);
	spSystem->System_Remove(&Sub);
	spSystem->SetCaption(CStr("caption"));
	EXPECT_EQ(spSystem->GetCaption().Len(), 0);
	spSystem->DestroyApp();
	EXPECT_EQ(spSystem->GetApp(), nullptr);
	spSystem->DoModal();
	spSystem->Render(nullptr, 0);
}

TEST(SystemCore, VideoModeSearchFromTheEnvironment)
{
	struct CCase
	{
		const char* m_pMode;
		int m_MatchAt;
		std::vector<std::string> m_lCalls;
	};
	const CCase lCases[] = {
		{"640,480", 0, {"Create", "Find 640 480 -1 -1", "SetMode 7"}},
		{"DeskTop", 0, {"Create", "SetMode 0"}},
		{"800 600 32", 2, {"Create", "Find 800 600 64 -1", "Find 800 600 64 -1", "Find 800 600 -1 -1", "SetMode 7"}},
		{"1024 768 16 60", -1,
			{"Create", "Find 1024 768 16 60", "Find 1024 768 16 -1", "Find 1024 768 -1 -1", "Find 1024 -1 -1 -1", "SetMode 0"}},
		// The image layer's default formats: 15 bits RGB-555, 24 RGB-24, 48 RGB-48;
		// a depth without one (8) asks for format 0.
		{"640 480 15", 0, {"Create", "Find 640 480 8 -1", "SetMode 7"}},
		{"640,480,24,75", 0, {"Create", "Find 640 480 32 75", "SetMode 7"}},
		{"1280 720 48", 0, {"Create", "Find 1280 720 128 -1", "SetMode 7"}},
		{"320,200,8", 0, {"Create", "Find 320 200 0 -1", "SetMode 7"}},
	};
	for (const CCase& Case : lCases)
	{
		TPtr<CTestSystem> spSystem = new CTestSystem;
		CNotified Sub;
		Sub.m_pSystem = spSystem;
		spSystem->System_Add(&Sub);
		spSystem->GetEnvironment()->SetKey("VID_MODE", Case.m_pMode);
		CTestDisplayContext::ms_lCalls.clear();
		CTestDisplayContext::ms_MatchAt = Case.m_MatchAt;
		spSystem->DC_Set(0);
		EXPECT_EQ(CTestDisplayContext::ms_lCalls, Case.m_lCalls) << Case.m_pMode;
		EXPECT_FALSE(spSystem->IsRendering());
		// Message 3 after the mode and after the new display context.
		EXPECT_EQ(Sub.m_nMessages, 2) << Case.m_pMode;
		// The current index again: nothing happens.
		spSystem->DC_Set(0);
		EXPECT_EQ(Sub.m_nMessages, 2);
		spSystem->DC_Set(-1);
		EXPECT_EQ(spSystem->DC(), nullptr);
		spSystem->System_Remove(&Sub);
	}
}

TEST(SystemCore, FailedSwitchClearsTheRenderingFlag)
{
	TPtr<CTestSystem> spSystem = new CTestSystem;
	CTestDisplayContext::ms_bFailSetMode = true;
	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->DC_Set(0); }), "No such mode.");
	EXPECT_FALSE(spSystem->IsRendering());
	spSystem->DC_Set(-1);
	spSystem->GetEnvironment()->SetKey("VID_RENDER", "test");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->DC_InitFromEnvironment(); }), "No such mode.");
	EXPECT_FALSE(spSystem->IsRendering());
	EXPECT_STREQ(spSystem->GetEnvironment()->GetValue("VID_RENDER").Str(), "Test");
	CTestDisplayContext::ms_bFailSetMode = false;

	CDisplayContextDesc Desc;
	EXPECT_EQ(Desc.m_Reserved, 0);
	CTestDisplayContext DC;
	DC.SetRefreshRate(59);
	EXPECT_EQ(DC.GetRefreshRate(), 50);
	DC.SetRefreshRate(60);
	EXPECT_EQ(DC.GetRefreshRate(), 60);
}

TEST(SystemCore, TheCoresOwnCommandHandlers)
{
	NTestSupport::CConsoleScope Con;
	TPtr<CTestSystem> spSystem = new CTestSystem;
	Con->AddSubSystem(spSystem.Get());
	MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	auto Run = [&](const char* _pLine) {
		Con.m_lLines.clear();
		Con->ExecuteString(_pLine);
		return Con.m_lLines;
	};
	// The memory-debug handlers of the core system do nothing at all.
	for (const char* pLine : {"sys_showmemory", "sys_memorydebug 1", "sys_testmemory"})
		EXPECT_TRUE(Run(pLine).empty()) << pLine;

	// Without the system's own console the frequency is measured but not written.
	Info.m_CyclesPerSecond = 1.0;
	EXPECT_TRUE(Run("cpu_updatefreq").empty());
	EXPECT_GT(Info.m_CyclesPerSecond, 1000000.0);
	spSystem->m_spCon = Con.m_spCon;
	// Measured again by the command: the line is compared with the new measurement.
	const std::vector<std::string> lFreq = Run("cpu_updatefreq");
	EXPECT_EQ(lFreq, std::vector<std::string>{CStr("CPU-Frequency: %.0f Mhz", Info.m_CyclesPerSecond * 0.000001).Str()});

	// The display context of entry 0 captures through "capturescreen"; "sys_exit" asks to quit.
	spSystem->DC_Set(0);
	ASSERT_TRUE(spSystem->DC());
	CTestDisplayContext::ms_lCalls.clear();
	EXPECT_TRUE(Run("capturescreen").empty());
	EXPECT_EQ(CTestDisplayContext::ms_lCalls, std::vector<std::string>{"Capture"});
	spSystem->DC_Set(-1);
	EXPECT_FALSE(spSystem->m_bQuitRequested);
	Run("sys_exit");
	EXPECT_TRUE(spSystem->m_bQuitRequested);
	spSystem->m_spCon = nullptr;
	Con->RemoveSubSystem(spSystem.Get());
}

using NTestSupport::CExceptionLogScope;

TEST(SystemCore, DisplayContextAndProcessorCommandsWithGoodAndBadArguments)
{
	CExceptionLogScope Exceptions;
	NTestSupport::CConsoleScope Con;
	TPtr<CTestSystem> spSystem = new CTestSystem;
	Con->AddSubSystem(spSystem.Get());
	spSystem->m_spCon = Con.m_spCon;
	auto Run = [&](const char* _pLine) {
		Con.m_lLines.clear();
		Con->ExecuteString(_pLine);
		return Con.m_lLines;
	};

	// "dc_set" creates entry 0 once, closes with -1 and refuses an index past the list.
	CTestDisplayContext::ms_lCalls.clear();
	CTestDisplayContext::ms_MatchAt = -1;
	Run("dc_set(0)");
	ASSERT_NE(spSystem->DC(), nullptr);
	CDisplayContext* pFirst = spSystem->DC();
	Run("dc_set(0)");
	EXPECT_EQ(spSystem->DC(), pFirst);
	EXPECT_EQ(std::count(CTestDisplayContext::ms_lCalls.begin(), CTestDisplayContext::ms_lCalls.end(), "Create"), 1);
	Run("dc_set(-1)");
	EXPECT_EQ(spSystem->DC(), nullptr);
	// An index past the list is an error; it is current afterwards, so the same index
	// again does nothing, and any negative index closes without complaint.
	auto Reported = [](const std::vector<std::string>& _lLines) {
		for (const std::string& s : _lLines)
			if (s.find("ERROR: Invalid DC index.") != std::string::npos)
				return true;
		return false;
	};
	EXPECT_TRUE(Reported(Run("dc_set(1)")));
	EXPECT_EQ(spSystem->DC(), nullptr);
	EXPECT_TRUE(Run("dc_set(1)").empty());
	EXPECT_TRUE(Run("dc_set(-2)").empty());
	EXPECT_TRUE(Reported(Run("dc_set(7)")));
	Run("dc_set(0)");
	EXPECT_NE(spSystem->DC(), nullptr);
	EXPECT_TRUE(Run("dc_set(-5)").empty());
	EXPECT_EQ(spSystem->DC(), nullptr);

	// The feature mask changes bit by bit and the description is written after each change.
	MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	const uint32 Saved = Info.m_CPUFeaturesEnabled;
	Info.m_CPUFeaturesEnabled = 0xff;
	const std::vector<std::string> lOff = Run("cpu_disable 5");
	EXPECT_EQ(Info.m_CPUFeaturesEnabled, 0xfau);
	EXPECT_EQ(lOff, std::vector<std::string>{CStr("Processor: %s", Info.GetCPUName(true)).Str()});
	Run("cpu_enable(4)");
	EXPECT_EQ(Info.m_CPUFeaturesEnabled, 0xfeu);
	Run("cpu_enable 0");
	EXPECT_EQ(Info.m_CPUFeaturesEnabled, 0xfeu);
	Info.m_CPUFeaturesEnabled = 0;
	Info.CPU_Enable(Saved);

	spSystem->m_spCon = nullptr;
	Con->RemoveSubSystem(spSystem.Get());
}

namespace
{
// The manager's switches that the commands set, reached through member pointers.
struct CMemoryManagerSwitches : CDA_MemoryManager
{
	static constexpr int32 CDA_MemoryManager::*ms_pTracking = &CMemoryManagerSwitches::m_bTrackingActive;
	static constexpr char (CDA_MemoryManager::*ms_pFilter)[252] = &CMemoryManagerSwitches::m_ShowAllocsFilter;
};
} // namespace

TEST(SystemCore, MemoryDiagnosticCommandsSwitchTheProcessManager)
{
	NTestSupport::CConsoleScope Con;
	TPtr<CTestSystem> spSystem = new CTestSystem;
	Con->AddSubSystem(spSystem.Get());
	CDA_MemoryManager* pMem = MRTC_GetMemoryManager();
	const int32 SavedTracking = (pMem->*CMemoryManagerSwitches::ms_pTracking);
	const int32 SavedShow = pMem->m_bShowAllocs;

	Con->ExecuteString("sys_memorytracking 1");
	EXPECT_EQ((pMem->*CMemoryManagerSwitches::ms_pTracking), 1);
	Con->ExecuteString("sys_memorytracking(0)");
	EXPECT_EQ((pMem->*CMemoryManagerSwitches::ms_pTracking), 0);

	Con->ExecuteString("sys_memoryshowallocs \"Textures\"");
	EXPECT_EQ(pMem->m_bShowAllocs, 1);
	EXPECT_STREQ((pMem->*CMemoryManagerSwitches::ms_pFilter), "Textures");
	Con->ExecuteString("sys_memoryhideallocs");
	EXPECT_EQ(pMem->m_bShowAllocs, 0);

	std::string Trace;
	static std::string* s_pTrace = nullptr;
	s_pTrace = &Trace;
	PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink([](const char* _pText) { *s_pTrace += _pText; });
	Con->ExecuteString("sys_memoryreport 1");
	MRTC_SetTraceSink(pfnOld);
	EXPECT_NE(Trace.find("Memory usage report:"), std::string::npos) << Trace;

	if (SavedTracking)
		pMem->MemTracking_Start();
	if (SavedShow)
		pMem->m_bShowAllocs = SavedShow;
	Con->RemoveSubSystem(spSystem.Get());
}

TEST(SystemCore, MissingRegistryAndEnvironmentAreReported)
{
	TPtr<CTestSystem> spSystem = new CTestSystem;
	spSystem->m_spRegistry->DeleteDir("ENV");
	EXPECT_EQ(spSystem->GetEnvironment(), nullptr);
	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->DC_InitFromEnvironment(); }), "Environement directory not created.");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->DC_Set(0); }), "Environement directory not created.");
	spSystem->DC_Set(-1);
	EXPECT_EQ(spSystem->DC(), nullptr);

	// Without a registry the environment is absent, the others are errors, and an
	// options file that exists cannot be read into it.
	NTestSupport::CTempFolder Temp;
	const std::string Options = Temp / "options.txt";
	NTestSupport::WriteFile(Options, "KEY 1\n");
	spSystem->m_OptionsFile = Options.c_str();
	spSystem->m_spRegistry = nullptr;
	EXPECT_EQ(spSystem->GetEnvironment(), nullptr);
	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->GetRegistry(); }), "Registry not created.");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->GetOptions(true); }), "Registry not created.");
	EXPECT_EQ(spSystem->ReadOptions(), 0);
	// Nor is an environment written.
	spSystem->m_EnvironmentFile = (Temp / "env.cfg").c_str();
	spSystem->SaveEnvironment();
	EXPECT_FALSE(std::filesystem::exists(Temp / "env.cfg"));
}

// A container creates its entry's class and nothing more; a switch closes the open
// window; in class-library mode the entry's library is loaded first, and a library
// that cannot be unloaded on the way out does not stop the switch.
TEST(SystemCore, DisplayContextContainerWindowAndLibraryMode)
{
	TPtr<CTestSystem> spSystem = new CTestSystem;
	CTestDisplayContext::ms_lCalls.clear();
	TPtr<CDisplayContextContainer> spContainer = spSystem->CreateDisplayContext("Test");
	ASSERT_TRUE(spContainer);
	EXPECT_TRUE(dynamic_cast<CTestDisplayContext*>(spContainer->m_spDC.Get()));
	ASSERT_TRUE(spContainer->m_spDesc);
	EXPECT_STREQ(spContainer->m_spDesc->m_Name.Str(), "Test");
	EXPECT_EQ(CTestDisplayContext::ms_lCalls, (std::vector<std::string>{"Create"}));

	CTestDisplayContext::ms_MatchAt = 0;
	spSystem->DC_Set(0);
	spSystem->m_iMainWindow = 3;
	CTestDisplayContext::ms_lCalls.clear();
	spSystem->DC_Set(-1);
	EXPECT_EQ(CTestDisplayContext::ms_lCalls, (std::vector<std::string>{"DeleteWindow 3"}));
	EXPECT_EQ(spSystem->m_iMainWindow, -1);
	// Without a display context there is no mode to set and nothing to announce.
	CNotified Sub;
	Sub.m_pSystem = spSystem;
	spSystem->System_Add(&Sub);
	spSystem->DC_InitVidModeFromEnvironment();
	spSystem->System_Remove(&Sub);
	EXPECT_EQ(Sub.m_nMessages, 0);
	EXPECT_EQ(CTestDisplayContext::ms_lCalls.size(), 1u);

	spSystem->DC_Set(0);
	struct CLibraryMode
	{
		CLibraryMode() { MRTC_GetObjectManager()->SetFlags(1); }
		~CLibraryMode() { MRTC_GetObjectManager()->SetFlags(0); }
	} Mode;
	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->DC_Set(-1); }), ""); // "Test.DLL" was never loaded
	EXPECT_EQ(spSystem->DC(), nullptr);
	EXPECT_FALSE(spSystem->IsRendering());
	for (auto Try : {std::function<void()>([&] { spSystem->DC_Set(0); }),
			 std::function<void()>([&] { spSystem->CreateDisplayContext("Test"); })})
	{
		std::string Message = NTestSupport::MessageOf(Try);
		EXPECT_EQ(Message.rfind("Win32: ", 0), 0u) << Message;
	}
	EXPECT_EQ(spSystem->DC(), nullptr);
	EXPECT_EQ(MRTC_GetObjectManager()->GetClassRegistry()->FindClassLibrary("Test.DLL"), nullptr);
}

TEST(SystemCore, EnvironmentAndOptionsAreRewrittenInPlaceOrNotAtAll)
{
	NTestSupport::CTempFolder Temp;
	TPtr<CTestSystem> spSystem = new CTestSystem;
	CRegistry* pEnv = spSystem->GetEnvironment();

	// A file with CR LF lines keeps them: a changed setting keeps its CR, a removed
	// one loses its line, a blank line and one that sets no key stay, and a new key
	// goes last.
	const std::string EnvPath = Temp / "env.cfg";
	NTestSupport::WriteFile(EnvPath, "A=1\r\n\r\n=note\r\nB=2\r\nC=3\r\n");
	pEnv->SetKey("A", "1");
	pEnv->SetKey("B", "20");
	pEnv->SetKey("D", "4");
	spSystem->m_EnvironmentFile = EnvPath.c_str();
	spSystem->m_bEnvironmentFileRead = true;
	spSystem->m_EnvironmentAsRead = "";
	spSystem->SaveEnvironment();
	EXPECT_EQ(NTestSupport::ReadFile(EnvPath), "A=1\r\n\r\n=note\r\nB=20\r\nD=4\n");

	// A folder in the file's place is not replaced: the error names it, and no
	// temporary file is left beside it.
	const std::string Folder = Temp / "taken";
	NTestSupport::WriteFile(Folder + "/inside.txt", "x");
	spSystem->m_EnvironmentFile = Folder.c_str();
	EXPECT_THROW(spSystem->SaveEnvironment(), CCExceptionFile);
	EXPECT_FALSE((access((Folder + ".tmp").c_str(), F_OK) == 0));

	spSystem->GetOptions(true)->SetKey("VOLUME", "7");
	spSystem->m_OptionsFile = Folder.c_str();
	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->WriteOptions(); }),
		"Could not replace " + Folder + " with the file just written.");
	EXPECT_FALSE((access((Folder + ".tmp").c_str(), F_OK) == 0));
	EXPECT_EQ(NTestSupport::ReadFile(Folder + "/inside.txt"), "x");
}

TEST(SystemCore, ShutdownGoesOnPastFilesItCannotWriteAndThenSaysWhy)
{
	NTestSupport::CPutAside Aside("SYSTEM");
	NTestSupport::CTempFolder Temp;
	// Folders stand where the options and environment files should go.
	const std::string Options = Temp / "options";
	const std::string Env = Temp / "env";
	NTestSupport::WriteFile(Options + "/inside.txt", "o");
	NTestSupport::WriteFile(Env + "/inside.txt", "e");

	// Neither start-up nor shutdown works without the system object.
	{
		TPtr<CTestSystem> spSystem = new CTestSystem;
		EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->Create(nullptr, nullptr); }), "No system.");
		EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->Destroy(); }), "No system.");
	}

	TPtr<CTestSystem> spSystem = new CTestSystem;
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spSystem.Get()), "SYSTEM");
	spSystem->m_bEnvironmentReady = true;
	spSystem->GetOptions(true)->SetKey("VOLUME", "7");
	spSystem->m_OptionsFile = Options.c_str();
	spSystem->m_EnvironmentFile = Env.c_str();
	spSystem->m_bEnvironmentFileRead = false;
	NTestSupport::CLogCapture Log;
	const std::string Message = NTestSupport::MessageOf([&] { spSystem->Destroy(); });
	// Both failures are logged where they happen and shutdown runs to its end; the
	// failure to keep the environment is raised last, naming the file.
	const std::vector<std::string>& l = Log.Lines();
	auto At = [&](const std::string& _Line) { return int(std::find(l.begin(), l.end(), _Line) - l.begin()); };
	const int iOptions = At("(CSystemCore::Destroy) Error writing options " + Options);
	const int iEnv = At("(CSystemCore::Destroy) Error writing environment " + Env);
	const int iDone = At("(CSystemCore::Destroy) Done.");
	EXPECT_LT(iOptions, iEnv);
	EXPECT_LT(iEnv, At("(CSystemCore::Destroy) Destroying registry."));
	EXPECT_LT(At("(CSystemCore::Destroy) Destroying registry."), iDone);
	EXPECT_LT(iDone, int(l.size()));
	EXPECT_EQ(Message.rfind("Could not write the environment file " + Env + ": ", 0), 0u) << Message;
	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->GetRegistry(); }), "Registry not created.");
	EXPECT_EQ(NTestSupport::ReadFile(Options + "/inside.txt"), "o");
	EXPECT_EQ(NTestSupport::ReadFile(Env + "/inside.txt"), "e");
}

TEST(SystemCore, GlobalContextsAreRegisteredWithTheirCapacitiesAndLeaveAtShutdown)
{
	NTestSupport::CPutAside Aside("SYSTEM");
	TPtr<CTestSystem> spSystem = new CTestSystem;
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spSystem.Get()), "SYSTEM");
	spSystem->GetEnvironment()->SetKeyi("XR_MAXVERTEXBUFFERS", 64);
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	NTestSupport::CLogCapture Log;
	spSystem->CreateTextureContext(128, 0);

	CTextureContext* pTC = dynamic_cast<CTextureContext*>(pObjMgr->GetRegisteredObject("SYSTEM.TEXTURECONTEXT").Get());
	ASSERT_NE(pTC, nullptr);
	EXPECT_EQ(pTC->GetIDCapacity(), 128);
	CXR_VBContext* pVBC = dynamic_cast<CXR_VBContext*>(pObjMgr->GetRegisteredObject("SYSTEM.VBCONTEXT").Get());
	ASSERT_NE(pVBC, nullptr);
	EXPECT_EQ(pVBC->GetMaxIDs(), 64);
	// The surface context's class lives in the renderer, which this program does not
	// link: it is reported missing and start-up goes on.
	const std::vector<std::string>& l = Log.Lines();
	auto It = std::find(l.begin(), l.end(), "(CSystemCore::CreateSystems) Creating surface context...");
	ASSERT_NE(It, l.end());
	ASSERT_NE(It + 1, l.end());
	EXPECT_EQ(*(It + 1), "    ...not available.");
	EXPECT_FALSE(pObjMgr->GetRegisteredObject("SYSTEM.SURFACECONTEXT"));

	spSystem->Destroy();
	EXPECT_FALSE(pObjMgr->GetRegisteredObject("SYSTEM.TEXTURECONTEXT"));
	EXPECT_FALSE(pObjMgr->GetRegisteredObject("SYSTEM.VBCONTEXT"));
}

TEST(SystemCore, AWaveCapacityTheContextRefusesLeavesTheSystemWithoutOne)
{
	NTestSupport::CTempFolder Temp;
	NTestSupport::CScopedEnv StateFolder("ZDK_LOGDIR", Temp.m_Path.c_str());
	NTestSupport::WriteFile(Temp / "Environment.cfg", "SND_MAXWAVES=-5\nXR_MAXTEXTURES=128\nXR_MAXVERTEXBUFFERS=64\n");
	NTestSupport::CPutAside AsideSystem("SYSTEM");
	NTestSupport::CPutAside AsideConsole("SYSTEM.CONSOLE");
	NTestSupport::CPutAside AsideWaves("SYSTEM.WAVECONTEXT");
	NTestSupport::CPutAside AsideTextures("SYSTEM.TEXTURECONTEXT");
	NTestSupport::CPutAside AsideVB("SYSTEM.VBCONTEXT");
	TPtr<CTestSystem> spSystem = new CTestSystem;
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	pObjMgr->RegisterObject(TPtr<CReferenceCount>(spSystem.Get()), "SYSTEM");
	NTestSupport::CLogCapture Log;
	spSystem->Create(nullptr, nullptr);

	// Start-up goes on without the wave context, to its end.
	const std::vector<std::string>& l = Log.Lines();
	auto It = std::find(l.begin(), l.end(), "(CSystemCore::CreateSystems) Creating WaveContext...");
	auto Next = std::find(It, l.end(), "(CSystemCore::CreateSystems) Initializing XR...");
	ASSERT_NE(Next, l.end());
	EXPECT_NE(std::find(It, Next, "    ...not available."), Next);
	EXPECT_FALSE(pObjMgr->GetRegisteredObject("SYSTEM.WAVECONTEXT"));
	EXPECT_TRUE(pObjMgr->GetRegisteredObject("SYSTEM.CONSOLE"));
	EXPECT_TRUE(pObjMgr->GetRegisteredObject("SYSTEM.TEXTURECONTEXT"));
	EXPECT_TRUE(Log.Has("WARNING: No application object created."));

	spSystem->Destroy();
	EXPECT_FALSE(pObjMgr->GetRegisteredObject("SYSTEM.CONSOLE"));
	EXPECT_FALSE(pObjMgr->GetRegisteredObject("SYSTEM.TEXTURECONTEXT"));
}

TEST(SystemCore, UsageLogsThatCannotBeWrittenNeverStopShutdown)
{
	NTestSupport::CTempFolder Temp;
	NTestSupport::CScopedEnv StateFolder("ZDK_LOGDIR", Temp.m_Path.c_str());
	NTestSupport::WriteFile(Temp / "Environment.cfg", "RESOURCES_LOG=1\nSND_MAXWAVES=64\nXR_MAXTEXTURES=128\nXR_MAXVERTEXBUFFERS=64\n");
	// Folders stand where both usage logs go.
	NTestSupport::WriteFile(Temp / "Textures.tul/inside.txt", "t");
	NTestSupport::WriteFile(Temp / "Waves.wul/inside.txt", "w");
	NTestSupport::CPutAside AsideSystem("SYSTEM");
	NTestSupport::CPutAside AsideConsole("SYSTEM.CONSOLE");
	NTestSupport::CPutAside AsideWaves("SYSTEM.WAVECONTEXT");
	NTestSupport::CPutAside AsideTextures("SYSTEM.TEXTURECONTEXT");
	NTestSupport::CPutAside AsideVB("SYSTEM.VBCONTEXT");
	TPtr<CTestSystem> spSystem = new CTestSystem;
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	pObjMgr->RegisterObject(TPtr<CReferenceCount>(spSystem.Get()), "SYSTEM");
	NTestSupport::CLogCapture Log;
	spSystem->Create(nullptr, nullptr);
	ASSERT_TRUE(pObjMgr->GetRegisteredObject("SYSTEM.WAVECONTEXT"));

	EXPECT_EQ(NTestSupport::MessageOf([&] { spSystem->Destroy(); }), "");
	EXPECT_TRUE(Log.Has("(CSystemCore::Destroy) Error writing " + std::string(CTextureContext::GetUsedLogPath().Str())));
	EXPECT_TRUE(Log.Has("(CSystemCore::Destroy) Error writing " + std::string(CWaveContext::GetUsedLogPath().Str())));
	EXPECT_TRUE(Log.Has("(CSystemCore::Destroy) Done."));
	EXPECT_FALSE(pObjMgr->GetRegisteredObject("SYSTEM.WAVECONTEXT"));
	EXPECT_FALSE(pObjMgr->GetRegisteredObject("SYSTEM.TEXTURECONTEXT"));
	EXPECT_EQ(NTestSupport::ReadFile(Temp / "Waves.wul/inside.txt"), "w");
}
