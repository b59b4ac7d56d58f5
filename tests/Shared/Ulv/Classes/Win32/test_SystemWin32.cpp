// The system object of this program: start-up and shutdown lines, the environment
// file, the options file, display-context selection and the system console commands.
// Each test runs a CSystemWin32 in its own temporary folder (standing in for the
// executable's folder) with a capturing "SYSTEM.LOG".

#include "Input/MInput.h"
#include "NullDisplayContext.h"
#include "MDA_MemoryManager.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MDisplayContextGL.h"
#include "MSystem_Win32.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBContext.h"
#include "Sound/MWaveContext.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace NSystemTest
{
using NTestSupport::CLogCapture;
using NTestSupport::CTestLog;

// One system object with its own folder and log. The folder stands in for the
// executable's folder and is the state folder as well.
class CSystemRun
{
public:
	NTestSupport::CTempFolder m_Folder;
	NTestSupport::CScopedEnv m_StateFolder;
	std::string m_OldCwd;
	std::optional<CLogCapture> m_Log;
	TPtr<CTestLog> m_spLog;
	TPtr<CSystemWin32> m_spSystem;
	std::vector<char> m_lCmdLine;
	bool m_bDestroyed;

	// _Args: the command line after the program; the executable is "<folder>/zdk".
	explicit CSystemRun(const std::string& _Args = "") : m_StateFolder("ZDK_LOGDIR", m_Folder.m_Path.c_str()), m_bDestroyed(false)
	{
		char Buffer[4096];
		m_OldCwd = getcwd(Buffer, sizeof(Buffer)) ? Buffer : "/";
		CSystemWin32::SetProcessCommandLine(CStr(("\"" + m_Folder.File("zdk") + "\" " + _Args).c_str()));
		m_lCmdLine.assign(_Args.begin(), _Args.end());
		m_lCmdLine.push_back(0);
		// As the entry does: every class is linked in, no class library is loaded.
		MRTC_GetObjectManager()->SetFlags(0);
		m_Log.emplace();
		m_spLog = m_Log->m_spLog;
		m_spSystem = new CSystemWin32;
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spSystem.Get()), "SYSTEM");
	}
	~CSystemRun()
	{
		if (!m_bDestroyed)
			Destroy();
		MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM");
		m_spSystem = nullptr;
		m_Log.reset();
		CSystemWin32::SetProcessCommandLine(CStr());
		if (chdir(m_OldCwd.c_str()) != 0)
			ADD_FAILURE() << "cannot restore the working folder";
	}
	CSystemRun(const CSystemRun&) = delete;
	CSystemRun& operator=(const CSystemRun&) = delete;

	void Create(const char* _pAppClass = nullptr) { m_spSystem->Create(nullptr, nullptr, m_lCmdLine.data(), 1, _pAppClass); }
	void Destroy()
	{
		m_bDestroyed = true;
		try
		{
			m_spSystem->Destroy();
		}
		catch (CCException&)
		{
		}
	}
	std::string Folder() const { return m_Folder.m_Path + "/"; }
	// Runs one console line and returns the lines it wrote.
	std::vector<std::string> Execute(const char* _pLine)
	{
		std::vector<std::string> lLines;
		CConsole* pCon = m_spSystem->m_spCon;
		pCon->AddWriteCallback(&CollectLine, &lLines);
		pCon->ExecuteString(CStr(_pLine));
		pCon->RemoveWriteCallback(&CollectLine, &lLines);
		return lLines;
	}
	static void CollectLine(const CStr& _Line, void* _pContext)
	{
		((std::vector<std::string>*)_pContext)->push_back(_Line.Ansi().Str());
	}
};
} // namespace NSystemTest


#include <sys/stat.h>

using namespace NSystemTest;

namespace
{
using NTestSupport::ReadFile;
using NTestSupport::WriteFile;
// The start-up and shutdown lines of the system itself, in order.
std::vector<std::string> SystemLines(const CTestLog& _Log)
{
	std::vector<std::string> lLines;
	for (const std::string& Line : _Log.m_lLines)
		if (Line.rfind("(CSystem", 0) == 0 || Line.rfind("Processor detected", 0) == 0 || Line.rfind("WARNING", 0) == 0 ||
			Line.rfind("    ...", 0) == 0)
			lLines.push_back(Line);
	return lLines;
}

std::string Processor()
{
	return std::string("Processor detected: ") + MRTC_GetSystemInfo().GetCPUName(true);
}

// A subsystem that records what it hears.
class CRecorder : public CReferenceCount, public CSubSystem
{
public:
	std::vector<int> m_lMessages;
	int OnMessage(const CSS_Msg& _Msg) override
	{
		m_lMessages.push_back(_Msg.m_Msg);
		return 0;
	}
};
} // namespace

TEST(SystemWin32Startup, WithoutApplicationWritesTheStartupAndShutdownLinesInOrder)
{
	CSystemRun Run;
	Run.Create();
	Run.m_spSystem->DoModal(); // no application: returns at once
	Run.Destroy();

	std::string Folder = Run.Folder();
	std::vector<std::string> lExpected = {
		"(CSystemWin32::Create) Commandline: \"" + Folder + "zdk\"",
		"(CSystemWin32::Create) ExePath: " + Folder,
		"(CSystemCore::CreateRegistry) Creating Registry...",
		"(CSystemCore::CreateSystems) " + Folder + "Environment.cfg doesn't exist.",
		"(CSystemCore::CreateSystems) Creating Console...",
		"(CSystemCore::CreateSystems) Creating WaveContext...",
		"(CSystemCore::CreateSystems) Initializing XR...",
		"    ...MXR.dll unavailable.",
		"(CSystemCore::CreateSystems) Creating texture context...",
		"(CSystemCore::CreateSystems) Creating surface context...",
		"(CSystemCore::CreateSystems) Creating VB context...",
		Processor(),
		"WARNING: No application object created.",
		"(CSystemWin32::Destroy)",
		"(CSystemCore::Destroy)",
		"(CSystemCore::CreateSystems) Writing environment " + Folder + "Environment.cfg",
		"(CSystemCore::Destroy) Destroying registry.",
		"(CSystemCore::Destroy) Done.",
		"(CSystemWin32::Destroy) Done",
	};
	EXPECT_EQ(SystemLines(*Run.m_spLog), lExpected);

	// The environment is written back although nothing set it; the options are not
	// (nothing asked for "OPT"), and no temporary file is left behind.
	struct stat Info;
	EXPECT_EQ(stat((Folder + "Environment.cfg").c_str(), &Info), 0);
	EXPECT_NE(stat((Folder + "Options.cfg").c_str(), &Info), 0);
	EXPECT_NE(stat((Folder + "Environment.cfg.tmp").c_str(), &Info), 0);
	// The named services are gone again.
	for (const char* pName :
		{"SYSTEM.CONSOLE", "SYSTEM.WIN32APPINFO", "SYSTEM.WAVECONTEXT", "SYSTEM.TEXTURECONTEXT", "SYSTEM.SURFACECONTEXT"})
		EXPECT_FALSE(MRTC_GetObjectManager()->GetRegisteredObject(pName)) << pName;
}

TEST(SystemWin32Startup, ServicesAreRegisteredWhileTheSystemRuns)
{
	CSystemRun Run("-x 1");
	Run.Create();
	EXPECT_TRUE(MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE"));
	TPtr<CWin32AppInfo> spInfo = MRTC_GetRegisteredObject<CWin32AppInfo>("SYSTEM.WIN32APPINFO");
	ASSERT_TRUE(spInfo);
	EXPECT_STREQ(spInfo->m_pCmdLine, "-x 1");
	EXPECT_EQ(spInfo->m_nCmdShow, 1);
	// This program links the renderer's classes: the surface context is made by name.
	EXPECT_TRUE(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.SURFACECONTEXT"));
	EXPECT_EQ(Run.m_spSystem->m_ExePath.Ansi().Str(), Run.Folder());
	EXPECT_EQ(Run.m_spSystem->GetCaption().Len(), 0);
	// The working folder is the executable's folder.
	char Buffer[4096];
	ASSERT_TRUE(getcwd(Buffer, sizeof(Buffer)));
	EXPECT_EQ(std::string(Buffer) + "/", Run.Folder());
}

// The input context the system makes is created for real: it is on the subsystem list
// and its console command is registered.
// The texture and VB contexts are created with the environment's capacities before they
// are registered; the texture context writes the used-texture log at shutdown only
// when asked to.
TEST(SystemWin32Startup, TextureContextCapacityAndUsedLog)
{
	struct CCase
	{
		const char* m_pEnv;
		int m_Capacity;
		bool m_bLog;
		int m_VBCapacity;
	};
	const CCase lCases[] = {
		{"", 12288, false, 8192},
		{"XR_MAXTEXTURES=256\nRESOURCES_LOG=1\nXR_MAXVERTEXBUFFERS=64\n", 256, true, 64},
		{"RESOURCES_LOG=0\n", 12288, false, 8192},
	};
	for (const CCase& Case : lCases)
	{
		CSystemRun Run;
		const char* pOldLogDir = getenv("ZDK_LOGDIR");
		const std::string OldLogDir = pOldLogDir ? pOldLogDir : "";
		setenv("ZDK_LOGDIR", Run.Folder().c_str(), 1);
		WriteFile(Run.Folder() + "Environment.cfg", Case.m_pEnv);
		Run.Create();
		TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
		ASSERT_TRUE(spTC) << Case.m_pEnv;
		EXPECT_EQ(spTC->GetIDCapacity(), Case.m_Capacity) << Case.m_pEnv;
		EXPECT_EQ(spTC->AllocID(0, 0, nullptr), 1);
		spTC = nullptr;
		TPtr<CXR_VBContext> spVBC = MRTC_GetRegisteredObject<CXR_VBContext>("SYSTEM.VBCONTEXT");
		ASSERT_TRUE(spVBC) << Case.m_pEnv;
		EXPECT_EQ(spVBC->GetMaxIDs(), Case.m_VBCapacity) << Case.m_pEnv;
		EXPECT_EQ(spVBC->AllocID(0, 0), 1);
		spVBC = nullptr;
		Run.Destroy();
		EXPECT_FALSE(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TEXTURECONTEXT"));
		EXPECT_FALSE(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.VBCONTEXT"));
		struct stat Info;
		EXPECT_EQ(stat((Run.Folder() + "Textures.tul").c_str(), &Info) == 0, Case.m_bLog) << Case.m_pEnv;
		if (Case.m_bLog)
		{
			EXPECT_EQ(ReadFile(Run.Folder() + "Textures.tul"), std::string(4, '\0'));
		}
		if (pOldLogDir)
			setenv("ZDK_LOGDIR", OldLogDir.c_str(), 1);
		else
			unsetenv("ZDK_LOGDIR");
	}
}

// The wave context takes its capacity from the environment (8192 without a value),
// and the used-wave log is always written at shutdown.
TEST(SystemWin32Startup, WaveContextCapacityAndUsedLog)
{
	const struct
	{
		const char* m_pEnv;
		int m_Capacity;
	} lCases[] = {{"", 8192}, {"SND_MAXWAVES=64\n", 64}, {"SND_MAXWAVES=100\n", 0}};
	for (const auto& Case : lCases)
	{
		CSystemRun Run;
		NTestSupport::CScopedEnv LogDir("ZDK_LOGDIR", Run.Folder().c_str());
		WriteFile(Run.Folder() + "Environment.cfg", Case.m_pEnv);
		Run.Create();
		TPtr<CWaveContext> spWC = MRTC_GetRegisteredObject<CWaveContext>("SYSTEM.WAVECONTEXT");
		// A capacity the context refuses leaves the system without one.
		EXPECT_EQ(spWC ? spWC->GetIDCapacity() : 0, Case.m_Capacity) << Case.m_pEnv;
		spWC = nullptr;
		Run.Destroy();
		EXPECT_FALSE(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.WAVECONTEXT"));
		struct stat Info;
		EXPECT_EQ(stat((Run.Folder() + "Waves.wul").c_str(), &Info) == 0, Case.m_Capacity != 0) << Case.m_pEnv;
		if (Case.m_Capacity)
		{
			EXPECT_EQ(ReadFile(Run.Folder() + "Waves.wul"), std::string(4, '\0'));
		}
	}
}

TEST(SystemWin32Startup, CreateInputJoinsTheInputContext)
{
	CSystemRun Run;
	Run.Create();
	Run.m_spSystem->CreateInput();
	CInputContext* pInput = dynamic_cast<CInputContext*>(Run.m_spSystem->m_spInput.Get());
	ASSERT_TRUE(pInput);
	bool bListed = false;
	for (int i = 0; i < Run.m_spSystem->GetSubSystemSlots(); i++)
		bListed |= Run.m_spSystem->GetSubSystemSlot(i) == static_cast<CSubSystem*>(pInput);
	EXPECT_TRUE(bListed);
	for (const std::string& Line : Run.Execute("in_setgamepadmapping 0, 1"))
		EXPECT_EQ(Line.find("ERROR"), std::string::npos) << Line;
}

TEST(SystemWin32Startup, ApplicationClassThatCannotBeCreatedRaises)
{
	CSystemRun Run;
	EXPECT_EQ(NTestSupport::MessageOf([&] { Run.Create("CNoSuchApplication"); }),
		"Failed to create application object. (CNoSuchApplication)");
	Run.Destroy();
	EXPECT_TRUE(Run.m_spLog->Has("(CSystemCore::Create) Creating application: CNoSuchApplication"));
}

TEST(SystemWin32Startup, ExecutableFolderFromTheFullCommandLine)
{
	struct CCase
	{
		const char* m_pCmdLine;
		const char* m_pExpected;
	};
	const CCase lCases[] = {
		{"\"C:\\Program Files\\Zdk\\zdk.exe\" -env x", "C:\\Program Files\\Zdk\\"},
		{"  C:\\Tools\\zdk.exe -env x  ", "C:\\Tools\\"},
		{"\"/opt/my tools/zdk\" a b", "/opt/my tools/"},
		{"/usr/bin/zdk", "/usr/bin/"},
	};
	for (const CCase& Case : lCases)
		EXPECT_STREQ(CSystemWin32::ExePathFromCommandLine(CStr(Case.m_pCmdLine)).Ansi().Str(), Case.m_pExpected) << Case.m_pCmdLine;

	// No folder at all: the current folder.
	std::string Cwd = CDiskUtil::GetDir().Ansi().Str();
	EXPECT_EQ(CSystemWin32::ExePathFromCommandLine(CStr("zdk.exe -x")).Ansi().Str(), Cwd + "/");
}

TEST(SystemEnvironment, EnvWithQuotedAndRelativeNames)
{
	// A quoted name with blanks, relative to the executable's folder.
	{
		CSystemRun Run;
		mkdir((Run.Folder() + "my env").c_str(), 0777);
		WriteFile(Run.Folder() + "my env/a b.cfg", "VID_MODE=640,480\nCOMMANDLINE=replaced\n");
		Run.m_lCmdLine.clear();
		std::string Args = "-x -env \"my env/a b.cfg\" -y";
		Run.m_lCmdLine.assign(Args.begin(), Args.end());
		Run.m_lCmdLine.push_back(0);
		Run.Create();
		EXPECT_STREQ(Run.m_spSystem->GetEnvironmentFile().Str(), (Run.Folder() + "my env/a b.cfg").c_str());
		EXPECT_STREQ(Run.m_spSystem->GetEnvironment()->GetValue("VID_MODE").Str(), "640,480");
		// "COMMANDLINE" replaces the command-line text; the raw pointer keeps the real one.
		EXPECT_STREQ(Run.m_spSystem->m_CommandLine.Str(), "replaced");
		EXPECT_STREQ(MRTC_GetRegisteredObject<CWin32AppInfo>("SYSTEM.WIN32APPINFO")->m_pCmdLine, Args.c_str());
		EXPECT_TRUE(Run.m_spLog->Has("(CSystemCore::CreateSystems) Reading environment " + Run.Folder() + "my env/a b.cfg"));
		Run.m_spSystem->GetEnvironment()->SetKey("NEWKEY", "1");
		Run.Destroy();
		std::string Text = ReadFile(Run.Folder() + "my env/a b.cfg");
		EXPECT_NE(Text.find("NEWKEY=1"), std::string::npos);
		EXPECT_NE(Text.find("VID_MODE=640,480"), std::string::npos);
	}
	// An unquoted relative name is taken from the executable's folder, not from the
	// working folder at start.
	{
		CSystemRun Run("-env sub.cfg");
		WriteFile(Run.Folder() + "sub.cfg", "A=1\n");
		Run.Create();
		EXPECT_EQ(Run.m_spSystem->GetEnvironment()->GetValuei("A", 0), 1);
	}
	// A missing file falls back to the default one.
	{
		CSystemRun Run("-env missing.cfg");
		Run.Create();
		EXPECT_TRUE(Run.m_spLog->Has("(CSystemCore::CreateSystems) Invalid environment file: " + Run.Folder() + "missing.cfg"));
		EXPECT_STREQ(Run.m_spSystem->GetEnvironmentFile().Str(), (Run.Folder() + "Environment.cfg").c_str());
	}
}

TEST(SystemEnvironment, EnvFileNameParsing)
{
	struct CCase
	{
		const char* m_pCmdLine;
		const char* m_pExpected;
	};
	const CCase lCases[] = {
		{"", ""},
		{"-x", ""},
		{"-env a.cfg -x", "a.cfg"},
		{"-env   a.cfg", "a.cfg"},
		{"-env \"c:\\my dir\\a.cfg\" -x", "c:\\my dir\\a.cfg"},
		{"-env \"\"", ""},
	};
	for (const CCase& Case : lCases)
		EXPECT_STREQ(CSystemCore::Env_ParseFileName(CStr(Case.m_pCmdLine)).Ansi().Str(), Case.m_pExpected) << Case.m_pCmdLine;
	EXPECT_EQ(NTestSupport::MessageOf([] { CSystemCore::Env_ParseFileName(CStr("-env \"open")); }),
		"Unexpected end-of-file in escape-sequence (2).");
}

TEST(SystemOptions, WrittenThroughATemporaryFileAndKeptWhenTheWriteFails)
{
	CSystemRun Run;
	Run.Create();
	CSystemWin32* pSystem = Run.m_spSystem;
	std::string OptionsPath = Run.Folder() + "Options.cfg";

	EXPECT_EQ(pSystem->ReadOptions(), 2);
	EXPECT_EQ(pSystem->GetOptions(false), nullptr);
	pSystem->GetOptions(true)->SetKey("VOLUME", "7");
	EXPECT_EQ(pSystem->WriteOptions(), 1);
	EXPECT_EQ(ReadFile(OptionsPath), "VOLUME=7\r\n");

	// A write that cannot finish (the temporary name is taken by a folder) keeps the
	// old file and reports 0.
	mkdir((OptionsPath + ".tmp").c_str(), 0777);
	pSystem->GetOptions(true)->SetKey("VOLUME", "9");
	EXPECT_EQ(pSystem->WriteOptions(), 0);
	EXPECT_EQ(ReadFile(OptionsPath), "VOLUME=7\r\n");
	EXPECT_TRUE(Run.m_spLog->Has("(CSystemCore::SaveOptions) Error writing options " + OptionsPath));
	rmdir((OptionsPath + ".tmp").c_str());

	pSystem->GetOptions(true)->DeleteKey("VOLUME");
	EXPECT_EQ(pSystem->ReadOptions(), 1);
	EXPECT_STREQ(pSystem->GetOptions(false)->GetValue("VOLUME").Str(), "7");
}

TEST(SystemDisplayContext, ListFindAndSelection)
{
	CSystemRun Run;
	Run.Create();
	CSystemWin32* pSystem = Run.m_spSystem;
	ASSERT_EQ(pSystem->DC_GetN(), 6);
	EXPECT_STREQ(pSystem->DC_GetName(4).Str(), "Direct3D8");
	EXPECT_STREQ(pSystem->DC_GetDesc(5).Str(), "OpenGL DisplayContext");
	EXPECT_EQ(pSystem->DC_Find(CStr("direct3d8")), 4);
	EXPECT_EQ(pSystem->DC_Find(CStr("Nothing")), -1);
	// Only DC_Find ignores case.
	EXPECT_EQ(NTestSupport::MessageOf([&] { pSystem->CreateDisplayContext("direct3d8"); }),
		"A Display-context by the name direct3d8 was not found");
	EXPECT_EQ(NTestSupport::MessageOf([&] { pSystem->CreateDisplayContext("Direct3D8"); }), "Failed to create display-context.");

	CRecorder Recorder;
	pSystem->System_Add(&Recorder);
	// The current index does nothing; of the classes only "OpenGL"'s exists here.
	pSystem->DC_Set(-1);
	EXPECT_EQ(NTestSupport::MessageOf([&] { pSystem->DC_Set(2); }), "Failed to create display-context.");
	EXPECT_FALSE(pSystem->IsRendering());
	EXPECT_EQ(NTestSupport::MessageOf([&] { pSystem->DC_Set(6); }), "Invalid DC index.");
	EXPECT_FALSE(pSystem->IsRendering());

	EXPECT_TRUE(Recorder.m_lMessages.empty());

	// An unknown VID_RENDER selects entry 0 and corrects the environment. Entry 0,
	// "OpenGL", is the headless display context: its mode follows VID_MODE and a
	// window's frame buffer has the mode's size.
	pSystem->GetEnvironment()->SetKey("VID_RENDER", "Voodoo");
	pSystem->GetEnvironment()->SetKey("VID_MODE", "1024 768 32");
	pSystem->DC_InitFromEnvironment();
	EXPECT_FALSE(pSystem->IsRendering());
	EXPECT_STREQ(pSystem->GetEnvironment()->GetValue("VID_RENDER").Str(), "OpenGL");
	EXPECT_FALSE(Recorder.m_lMessages.empty());
	CDisplayContextGL* pDC = dynamic_cast<CDisplayContextGL*>(pSystem->m_spDisplay.Get());
	ASSERT_TRUE(pDC);
	EXPECT_EQ(pDC->GetMode(), 2);
	const int iWnd = pDC->SpawnWindow(0);
	CClipRect Clip;
	CImage* pFrame = pDC->GetFrameBuffer(Clip);
	ASSERT_TRUE(pFrame);
	EXPECT_EQ(pFrame->GetWidth(), 1024);
	EXPECT_EQ(pFrame->GetHeight(), 768);
	CRenderContextGL* pRC = dynamic_cast<CRenderContextGL*>(pDC->GetRenderContext(iWnd));
	ASSERT_TRUE(pRC);
	CRC_Viewport VP;
	pRC->BeginScene(&VP);
	pRC->Render_Wire(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 0xffffffff);
	EXPECT_EQ(pRC->GetCaptureBuffer()->GetNumOps(), 1);
	pDC->DeleteWindow(iWnd);
	pSystem->DC_Set(-1);
	pSystem->System_Remove(&Recorder);
}

TEST(SystemCommands, DisplayContextProcessorMemoryAndQuit)
{
	CSystemRun Run;
	Run.Create();
	CSystemWin32* pSystem = Run.m_spSystem;

	EXPECT_EQ(Run.Execute("echo(dc_getn)"), std::vector<std::string>{"6"});
	EXPECT_EQ(Run.Execute("echo(dc_getname(1))"), std::vector<std::string>{"Glide3x"});
	EXPECT_EQ(Run.Execute("echo(dc_getdesc(2))"), std::vector<std::string>{"Software DisplayContext"});

	std::string Processor = std::string("Processor: ") + MRTC_GetSystemInfo().GetCPUName(true);
	EXPECT_EQ(Run.Execute("cpu"), std::vector<std::string>{Processor});
	EXPECT_TRUE(Run.m_spLog->Has(Processor));

	EXPECT_EQ(Run.Execute("sys_showmemory"), std::vector<std::string>{"(CSystemWin32::Parser_SysShowMemory) Not implemented."});
	EXPECT_EQ(Run.Execute("sys_memorydebug(1)"), std::vector<std::string>{"This executable is not compiled for memory-debuging."});
	EXPECT_EQ(Run.Execute("sys_testmemory"), std::vector<std::string>{"This executable is not compiled for memory-debuging."});
	Run.Execute("sys_memorycheckenable(5)");
	EXPECT_EQ(pSystem->GetMemoryCheck(), 1);

	EXPECT_FALSE(pSystem->m_bQuitRequested);
	Run.Execute("quit");
	EXPECT_TRUE(pSystem->m_bQuitRequested);

	// A bad index is a range error of the list (reported, nothing else happens).
	size_t nBefore = Run.m_spLog->m_lLines.size();
	EXPECT_TRUE(Run.Execute("echo(dc_getname(6))").empty());
	bool bError = false;
	for (size_t i = nBefore; i < Run.m_spLog->m_lLines.size(); i++)
		bError |= Run.m_spLog->m_lLines[i].find("Index out of range") != std::string::npos;
	EXPECT_TRUE(bError) << ::testing::PrintToString(Run.m_spLog->m_lLines);
}

namespace
{
// A display context that counts the screenshots it is asked for.
struct CCaptureDisplay : public NTestSupport::CNullDisplayContext
{
	int m_nCaptures = 0;
	void CaptureScreenshot() override { m_nCaptures++; }
};

std::string g_SystemTrace;
void SystemTraceSink(const char* _pText) { g_SystemTrace += _pText ? _pText : ""; }
} // namespace

TEST(SystemCommands, CaptureFrequencyFeaturesMemoryToolsAndExit)
{
	CSystemRun Run;
	Run.Create();
	CSystemWin32* pSystem = Run.m_spSystem;
	MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	CDA_MemoryManager* pMemMgr = MRTC_GetMemoryManager();
	ASSERT_TRUE(pMemMgr);
	const uint32 OldEnabled = Info.m_CPUFeaturesEnabled;

	// Without a display context the capture does nothing; with one it asks it once.
	EXPECT_TRUE(Run.Execute("capturescreen").empty());
	TPtr<CCaptureDisplay> spDisplay = new CCaptureDisplay;
	pSystem->m_spDisplay = spDisplay.Get();
	EXPECT_TRUE(Run.Execute("capturescreen").empty());
	EXPECT_EQ(spDisplay->m_nCaptures, 1);
	pSystem->m_spDisplay = nullptr;

	// The measured frequency in MHz, written once.
	const std::vector<std::string> lFreq = Run.Execute("cpu_updatefreq");
	EXPECT_EQ(lFreq, std::vector<std::string>{CStr("CPU-Frequency: %.0f Mhz", Info.m_CyclesPerSecond * 0.000001).Str()});
	EXPECT_GT(Info.m_CyclesPerSecond, 1000000.0);

	// Feature bits: each command changes the enabled mask and writes the new description.
	struct CFeatureRow
	{
		const char* m_pLine;
		uint32 m_Clear;
		uint32 m_Set;
	};
	const CFeatureRow lFeatures[] = {
		{"cpu_disable(4)", 4, 0}, {"cpu_disable(6)", 6, 0}, {"cpu_enable(2)", 0, 2}, {"cpu_enable(4)", 0, 4},
	};
	uint32 Mask = Info.m_CPUFeaturesEnabled;
	for (const CFeatureRow& r : lFeatures)
	{
		Mask = (Mask & ~r.m_Clear) | r.m_Set;
		const std::vector<std::string> lLines = Run.Execute(r.m_pLine);
		EXPECT_EQ(Info.m_CPUFeaturesEnabled, Mask) << r.m_pLine;
		EXPECT_EQ(lLines, std::vector<std::string>{std::string("Processor: ") + Info.GetCPUName(true)}) << r.m_pLine;
	}
	Info.m_CPUFeaturesEnabled = 0xFFFFFFFF;
	Run.Execute("cpu_disable(4)");
	if (Info.m_CPUFeatures & MRTC_SystemInfo::CPU_FEATURE_SSE)
	{
		EXPECT_NE(std::string(Info.GetCPUName(true)).find("SSE(disabled)"), std::string::npos);
	}

	// The memory manager's tools: the report goes to the debug output, the
	// show-allocations switch follows the two commands.
	g_SystemTrace.clear();
	PFN_MRTC_TraceSink pOldSink = MRTC_SetTraceSink(SystemTraceSink);
	Run.Execute("sys_memorytracking(1)");
	Run.Execute("sys_memoryreport(0)");
	Run.Execute("sys_memorytracking(0)");
	MRTC_SetTraceSink(pOldSink);
	EXPECT_NE(g_SystemTrace.find("Memory usage report:\n\n"), std::string::npos) << g_SystemTrace;
	EXPECT_NE(g_SystemTrace.find("Total               , Memused: "), std::string::npos);
	const int32 OldShow = pMemMgr->m_bShowAllocs;
	Run.Execute("sys_memoryshowallocs(\"Units\")");
	EXPECT_EQ(pMemMgr->m_bShowAllocs, 1);
	Run.Execute("sys_memoryhideallocs");
	EXPECT_EQ(pMemMgr->m_bShowAllocs, 0);
	pMemMgr->m_bShowAllocs = OldShow;

	// "sys_exit" only asks to quit, as "quit" does: the process goes on.
	EXPECT_FALSE(pSystem->m_bQuitRequested);
	EXPECT_TRUE(Run.Execute("sys_exit").empty());
	EXPECT_TRUE(pSystem->m_bQuitRequested);

	// Display-context selection through the console: none stays none, a bad index is
	// the system's error.
	Run.Execute("dc_set(-1)");
	EXPECT_FALSE(pSystem->m_spDisplay);
	size_t nBefore = Run.m_spLog->m_lLines.size();
	Run.Execute("dc_set(6)");
	bool bInvalid = false;
	for (size_t i = nBefore; i < Run.m_spLog->m_lLines.size(); i++)
		bInvalid |= Run.m_spLog->m_lLines[i].find("Invalid DC index.") != std::string::npos;
	EXPECT_TRUE(bInvalid) << ::testing::PrintToString(Run.m_spLog->m_lLines);

	// Missing arguments are the parser's error in the log; nothing changes.
	Info.m_CPUFeaturesEnabled = OldEnabled;
	pMemMgr->m_bShowAllocs = 0;
	for (const char* pLine : {"cpu_disable", "cpu_enable", "dc_set", "sys_memorytracking", "sys_memoryreport",
			 "sys_memoryshowallocs", "cpu_disable(\"x\")"})
	{
		nBefore = Run.m_spLog->m_lLines.size();
		Run.Execute(pLine);
		bool bError = false;
		for (size_t i = nBefore; i < Run.m_spLog->m_lLines.size(); i++)
			bError |= Run.m_spLog->m_lLines[i].find("ERROR: ") != std::string::npos;
		EXPECT_TRUE(bError) << pLine;
	}
	EXPECT_EQ(Info.m_CPUFeaturesEnabled, OldEnabled);
	EXPECT_EQ(pMemMgr->m_bShowAllocs, 0);
	pMemMgr->m_bShowAllocs = OldShow;
	Info.CPU_Enable(0); // the description of the restored mask
}

TEST(SystemSubsystems, BroadcastReachesTheListInSlotOrder)
{
	CSystemRun Run;
	Run.Create();
	CSystemWin32* pSystem = Run.m_spSystem;
	CRecorder A, B, C;
	pSystem->System_Add(&A);
	pSystem->System_Add(&A);
	pSystem->System_Add(&B);
	int nSlots = pSystem->GetSubSystemSlots();
	pSystem->System_Remove(&A);
	pSystem->System_Add(&C); // reuses A's slot
	EXPECT_EQ(pSystem->GetSubSystemSlots(), nSlots);
	EXPECT_EQ(pSystem->GetSubSystemSlot(nSlots - 2), &C);
	pSystem->System_BroadcastMessage(CSS_Msg(CSS_MSG_DISPLAYMODECHANGED));
	EXPECT_TRUE(A.m_lMessages.empty());
	EXPECT_EQ(B.m_lMessages, std::vector<int>{CSS_MSG_DISPLAYMODECHANGED});
	EXPECT_EQ(C.m_lMessages, std::vector<int>{CSS_MSG_DISPLAYMODECHANGED});
	// Window messages without a window are ignored by the system itself.
	EXPECT_EQ(pSystem->OnMessage(CSS_Msg(CSS_MSG_WIN32_MAINWINDOWDESTROYED, 0, -1)), 0);
	pSystem->System_Remove(&B);
	pSystem->System_Remove(&C);
}

namespace
{
// An application that notes its frames and raises what the test asks for.
class CRenderNoteApp : public CApplication
{
	MRTC_DECLARE;

public:
	static inline std::vector<std::string> ms_lFrames; // "w x h, context n"
	static inline int ms_Raise = 0;                    // 1: a graphics-hardware error, 2: another
	void OnRender(CDisplayContext*, CImage* _pFrame, CClipRect, int _Context) override
	{
		ms_lFrames.push_back(std::to_string(_pFrame->GetWidth()) + " x " + std::to_string(_pFrame->GetHeight()) +
							 ", context " + std::to_string(_Context));
		if (ms_Raise == 1)
			throw CCExceptionGraphicsHAL(nullptr, "OnRender", "here", "device lost");
		if (ms_Raise == 2)
			ThrowError_static("OnRender", "out of paint");
	}
	void OnRender(CDisplayContext*, CImage*, CClipRect) override {}
	void DoModal() override {}
};

// A display context with one window of a handle the test chooses and a frame image.
struct CWindowDisplay : public CDisplayContext
{
	int m_Mode = 0;
	int m_nSpawned = 0;
	int m_iWindow = 3;
	void* m_hWnd = reinterpret_cast<void*>(uintptr_t(0x1234));
	spCImage m_spFrame;
	CWindowDisplay()
	{
		m_spFrame = new CImage;
		m_spFrame->Create(8, 4, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	}
	void Create() override {}
	int FindBestMode(int, int, int, int) override { return 0; }
	void SetMode(int) override {}
	int GetMode() override { return m_Mode; }
	int SpawnWindow(int) override
	{
		m_nSpawned++;
		return m_iWindow;
	}
	void DeleteWindow(int) override {}
	void* GetWindowHandle(int) override { return m_hWnd; }
	CImage* GetFrameBuffer(CClipRect&) override { return m_spFrame; }
	void CaptureScreenshot() override {}
};

// A subsystem that notes the main-window announcements: "handle low bits, index".
class CWindowRecorder : public CReferenceCount, public CSubSystem
{
public:
	std::vector<std::pair<int32, int32>> m_lNewWindows;
	int OnMessage(const CSS_Msg& _Msg) override
	{
		if (_Msg.m_Msg == CSS_MSG_WIN32_NEWMAINWINDOW)
			m_lNewWindows.push_back({_Msg.m_Params[0], _Msg.m_Params[1]});
		return 0;
	}
};
} // namespace

MRTC_IMPLEMENT_DYNAMIC(CRenderNoteApp, CApplication);

TEST(SystemWin32Render, TheFirstFrameOpensTheWindowAndFailuresAreRaisedWithTheFlagCleared)
{
	CRenderNoteApp::ms_lFrames.clear();
	CRenderNoteApp::ms_Raise = 0;
	CSystemRun Run;
	CSystemWin32* pSystem = Run.m_spSystem;
	// Without an application nothing is done.
	pSystem->Create(nullptr, nullptr, Run.m_lCmdLine.data(), 1, nullptr);
	TPtr<CWindowDisplay> spDC = new CWindowDisplay;
	pSystem->m_spDisplay = spDC.Get();
	pSystem->Render(nullptr, 0);
	EXPECT_EQ(spDC->m_nSpawned, 0);
	pSystem->m_spDisplay = nullptr;
	Run.Destroy();

	CSystemRun Run2;
	pSystem = Run2.m_spSystem;
	pSystem->Create(reinterpret_cast<void*>(uintptr_t(0x400000)), nullptr, Run2.m_lCmdLine.data(), 1, "CRenderNoteApp");
	EXPECT_EQ(pSystem->Win32_GethInstance(), reinterpret_cast<void*>(uintptr_t(0x400000)));
	EXPECT_EQ(pSystem->Win32_GethAppIcon(), nullptr);
	EXPECT_EQ(std::string(CSystemWin32::GetProcessCommandLine().Str()), "\"" + Run2.m_Folder.File("zdk") + "\" ");
	TPtr<CWin32AppInfo> spInfo = MRTC_GetRegisteredObject<CWin32AppInfo>("SYSTEM.WIN32APPINFO");
	ASSERT_TRUE(spInfo);
	CWindowRecorder Recorder;
	pSystem->System_Add(&Recorder);
	pSystem->m_spDisplay = spDC.Get();

	// Another display context than the current one renders nothing.
	TPtr<CWindowDisplay> spOther = new CWindowDisplay;
	pSystem->Render(spOther, 1);
	EXPECT_EQ(spDC->m_nSpawned + spOther->m_nSpawned, 0);
	EXPECT_TRUE(CRenderNoteApp::ms_lFrames.empty());

	// The first frame opens the window, records its handle and announces it.
	pSystem->Render(nullptr, 5);
	pSystem->Render(spDC, 6);
	EXPECT_EQ(spDC->m_nSpawned, 1);
	EXPECT_EQ(pSystem->m_iMainWindow, 3);
	EXPECT_EQ(spInfo->m_hMainWnd, reinterpret_cast<HWin32>(uintptr_t(0x1234)));
	EXPECT_EQ(Recorder.m_lNewWindows, (std::vector<std::pair<int32, int32>> {{0x1234, 3}}));
	EXPECT_EQ(CRenderNoteApp::ms_lFrames, (std::vector<std::string> {"8 x 4, context 5", "8 x 4, context 6"}));
	EXPECT_EQ(pSystem->Win32_GethWnd(0), reinterpret_cast<void*>(uintptr_t(0x1234)));

	// Without a mode the window is there but nothing is drawn.
	spDC->m_Mode = -1;
	pSystem->Render(nullptr, 7);
	EXPECT_EQ(CRenderNoteApp::ms_lFrames.size(), 2u);
	spDC->m_Mode = 0;

	// The application's failures come back as the system's, with rendering over.
	const std::pair<int, const char*> lRaises[] = {{1, "Render failed. (1)"}, {2, "Render failed. (2)"}};
	for (const auto& r : lRaises)
	{
		CRenderNoteApp::ms_Raise = r.first;
		EXPECT_EQ(NTestSupport::MessageOf([&] { pSystem->Render(nullptr, 0); }), r.second);
		EXPECT_FALSE(pSystem->IsRendering());
	}
	CRenderNoteApp::ms_Raise = 0;
	pSystem->Render(nullptr, 8);
	EXPECT_EQ(CRenderNoteApp::ms_lFrames.back(), "8 x 4, context 8");

	// The window messages of the current window keep the record and the announcements
	// up to date; those of another window are ignored.
	Recorder.m_lNewWindows.clear();
	CSS_Msg Destroyed(CSS_MSG_WIN32_MAINWINDOWDESTROYED, 0x1234, 3);
	EXPECT_EQ(pSystem->OnMessage(Destroyed), 0);
	EXPECT_EQ(spInfo->m_hMainWnd, nullptr);
	spDC->m_hWnd = reinterpret_cast<void*>(uintptr_t(0x5678));
	CSS_Msg Created(CSS_MSG_WIN32_MAINWINDOWCREATED, 0x5678, 3);
	EXPECT_EQ(pSystem->OnMessage(Created), 0);
	EXPECT_EQ(spInfo->m_hMainWnd, reinterpret_cast<HWin32>(uintptr_t(0x5678)));
	CSS_Msg Elsewhere(CSS_MSG_WIN32_MAINWINDOWDESTROYED, 0x5678, 4);
	EXPECT_EQ(pSystem->OnMessage(Elsewhere), 0);
	EXPECT_EQ(spInfo->m_hMainWnd, reinterpret_cast<HWin32>(uintptr_t(0x5678)));
	EXPECT_EQ(Recorder.m_lNewWindows, (std::vector<std::pair<int32, int32>> {{0, 3}, {0x5678, 3}}));

	pSystem->System_Remove(&Recorder);
	pSystem->m_iMainWindow = -1;
	pSystem->m_spDisplay = nullptr;
}

TEST(SystemWin32Render, AWindowHandleWithoutLowBitsIsStillAnnouncedAsAWindow)
{
	CRenderNoteApp::ms_lFrames.clear();
	CRenderNoteApp::ms_Raise = 0;
	CSystemRun Run;
	CSystemWin32* pSystem = Run.m_spSystem;
	pSystem->Create(nullptr, nullptr, Run.m_lCmdLine.data(), 1, "CRenderNoteApp");
	CWindowRecorder Recorder;
	pSystem->System_Add(&Recorder);
	TPtr<CWindowDisplay> spDC = new CWindowDisplay;
	spDC->m_iWindow = 0;
	spDC->m_hWnd = reinterpret_cast<void*>(uintptr_t(1) << 40);
	pSystem->m_spDisplay = spDC.Get();
	pSystem->Render(nullptr, 0);
	// The full handle is in the record; the message's 32 bits are never 0 for a window.
	TPtr<CWin32AppInfo> spInfo = MRTC_GetRegisteredObject<CWin32AppInfo>("SYSTEM.WIN32APPINFO");
	ASSERT_TRUE(spInfo);
	EXPECT_EQ(spInfo->m_hMainWnd, reinterpret_cast<HWin32>(uintptr_t(1) << 40));
	EXPECT_EQ(Recorder.m_lNewWindows, (std::vector<std::pair<int32, int32>> {{1, 0}}));
	pSystem->System_Remove(&Recorder);
	pSystem->m_iMainWindow = -1;
	pSystem->m_spDisplay = nullptr;
}

TEST(SystemWin32Startup, AnExecutableFolderThatCannotBeEnteredRaisesTheSystemError)
{
	CSystemRun Run;
	const std::string Missing = Run.Folder() + "no/such/folder/";
	const std::string CmdLine = "\"" + Missing + "zdk\" -x";
	CSystemWin32::SetProcessCommandLine(CStr(CmdLine.c_str()));
	std::string Message;
	const std::string Function = NTestSupport::FunctionOf([&] { Run.Create(); }, &Message);
	EXPECT_EQ(Message, std::string("Win32: ") + strerror(ENOENT));
	// The function field, after the raising class's name.
	const std::string Field = "- (" + Missing + ", " + CmdLine + ")";
	EXPECT_EQ(Function, "class CSystemWin32::" + Field);
	EXPECT_TRUE(Run.m_spLog->Has("(CSystemWin32::Create) ExePath: " + Missing));
	// Nothing was created: no information record.
	EXPECT_FALSE(MRTC_GetRegisteredObject<CWin32AppInfo>("SYSTEM.WIN32APPINFO"));
	Run.Destroy();
}
