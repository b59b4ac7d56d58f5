// The compile driver: steps created by class name from "compile" keys, the step
// framing in the log, error sums, the "basepath" handed to each step, and the file
// walk's patterns.
#include "ZDK_Compiler.h"

#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MPlatform.h"
#include "Misc/MRegistry.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
using NTestSupport::CLogCapture;

// What the recording steps saw, in run order.
std::vector<std::string> g_lSeen;

// A step that records its "basepath" and "tag" and raises when "fail" is set.
class CZdk_Compile_TestRecord : public CZdk_Compile
{
	MRTC_DECLARE;

public:
	void Execute(CRegistry* _pNode) override
	{
		g_lSeen.push_back(std::string(_pNode->GetValue("tag").Str()) + "@" + _pNode->GetValue("basepath").Str());
		m_nWarnings += _pNode->GetValuei("warnings", 0);
		m_nErrors += _pNode->GetValuei("errors", 0);
		if (_pNode->GetValuei("fail", 0))
			ThrowError("CZdk_Compile_TestRecord::Execute", "Test step failure.");
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_TestRecord, CZdk_Compile);

// A file step that records each (file, mapped file) pair it is given.
class CZdk_Compile_TestFiles : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFile(CRegistry*, CStr _File, CStr _Mapped) override
	{
		g_lSeen.push_back(std::string(_File.Str()) + " -> " + _Mapped.Str());
		if (_File.Find("bad") >= 0)
			ThrowError("ProcessFile", "Bad file.");
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_TestFiles, CZdk_Compile_FileBrowser);

// A script node built in code: AddStep appends a "compile" key with its parameters.
class CScriptTree
{
public:
	spCRegistry m_spRoot;
	CScriptTree() : m_spRoot((CRegistry*)new CRegistry_Dynamic) {}
	CRegistry* AddStep(const char* _pStep, std::vector<std::pair<const char*, std::string>> _lKeys = {},
		const char* _pKeyName = "compile")
	{
		spCRegistry spStep((CRegistry*)new CRegistry_Dynamic);
		spStep->SetThisKey(_pKeyName, _pStep);
		for (auto& k : _lKeys)
			spStep->AddKey(k.first, CStr(k.second.c_str()));
		m_spRoot->AddReg(spStep);
		return spStep;
	}
};

const std::string c_Dashes(67, '-');

void Touch(const std::string& _Path)
{
	std::ofstream(_Path) << "x";
}
} // namespace

// The flag word each platform of the settings compiles with.
TEST(CompileDriver, PlatformFlags)
{
	const struct
	{
		int32 m_Platform;
		int32 m_Flags;
	} lCases[] = {
		{ZDK_PLATFORM_PC, 0},
		{ZDK_PLATFORM_XBOX, 0},
		{ZDK_PLATFORM_PS2, 0x4000},
		{ZDK_PLATFORM_GAMECUBE, 0x2000},
		{-1, 0},
		{ZDK_PLATFORM_COUNT, 0},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(CZdk_Compiler::GetPlatformFlags(Case.m_Platform), Case.m_Flags) << Case.m_Platform;
}

TEST(CompileDriver, ScriptWithoutStepsLogsOnlyTheSums)
{
	CLogCapture Log;
	CScriptTree Script;
	Script.m_spRoot->AddKey("other", "value");
	CZdk_Compiler Compiler(0);
	Compiler.ExecuteScript(Script.m_spRoot);
	EXPECT_EQ(Log.m_spLog->m_lLines, (std::vector<std::string>{c_Dashes, "0 errors.", "0 warnings."}));
}

TEST(CompileDriver, UnknownClassCountsAnErrorAndTheNextStepRuns)
{
	CLogCapture Log;
	g_lSeen.clear();
	CScriptTree Script;
	Script.AddStep("NoSuchStep");
	Script.AddStep("TestRecord", {{"tag", "a"}, {"warnings", "2"}}, "COMPILE"); // any letter case
	Script.AddStep("testrecord", {{"tag", "b"}, {"fail", "1"}, {"errors", "3"}});
	Script.AddStep("TestRecord", {{"tag", "c"}});
	CZdk_Compiler Compiler(0);
	Compiler.m_BasePath = "/src/";
	Compiler.ExecuteScript(Script.m_spRoot);
	EXPECT_EQ(g_lSeen, (std::vector<std::string>{"a@/src/", "b@/src/", "c@/src/"}));
	// 1 for the missing class, 1 for the exception, 3 counted by the failing step.
	EXPECT_EQ(Compiler.m_nErrors, 5);
	EXPECT_EQ(Compiler.m_nWarnings, 2);
	const std::vector<std::string>& l = Log.m_spLog->m_lLines;
	ASSERT_GE(l.size(), 7u);
	EXPECT_EQ(l[0], "WARNING: (CZdk_Compiler::Execute) Compile class CZdk_Compile_NoSuchStep not found.");
	EXPECT_EQ(l[1], c_Dashes);
	EXPECT_EQ(l[2], "TestRecord...");
	EXPECT_EQ(l[3], c_Dashes);
	EXPECT_EQ(l[l.size() - 3], c_Dashes);
	EXPECT_EQ(l[l.size() - 2], "5 errors.");
	EXPECT_EQ(l[l.size() - 1], "2 warnings.");
}

TEST(CompileDriver, PathStepsChangeLaterSteps)
{
	CLogCapture Log;
	g_lSeen.clear();
	CScriptTree Script;
	CRegistry* pFirst = Script.AddStep("TestRecord", {{"tag", "1"}, {"basepath", "/written/in/script/"}});
	Script.AddStep("ChangeWorkingFolder", {{"path", "/work/src"}});
	Script.AddStep("TestRecord", {{"tag", "2"}});
	Script.AddStep("SetDestPath", {{"Path", "/out"}});
	CZdk_Compiler Compiler(0x4000);
	Compiler.m_BasePath = "/base/";
	Compiler.m_DestPath = "/base/";
	Compiler.ExecuteScript(Script.m_spRoot);
	EXPECT_EQ(g_lSeen, (std::vector<std::string>{"1@/base/", "2@/work/src"}));
	EXPECT_EQ(std::string(pFirst->GetValue("basepath").Str()), "/base/");
	EXPECT_EQ(std::string(Compiler.m_DestPath.Str()), "/out"); // as written, no separator added
	EXPECT_EQ(Compiler.m_nErrors, 0);
}

// Folders given by the path steps are taken below the script's folder when relative:
// the working folder is the executable's and means nothing to a script.
TEST(CompileDriver, RelativeStepFoldersAreBelowTheScript)
{
	CZdk_Compiler Compiler(0);
	Compiler.m_ScriptFolder = "/scripts/";
	const std::pair<const char*, const char*> lCases[] = {
		{"out/", "/scripts/out/"},
		{"/abs/", "/abs/"},
		{"\\\\server\\share\\", "\\\\server\\share\\"},
		{"C:\\Data\\", "C:\\Data\\"},
		{"", ""},
	};
	for (const auto& c : lCases)
		EXPECT_EQ(std::string(Compiler.ResolveScriptPath(CStr(c.first)).Str()), c.second) << c.first;
}

TEST(CompileDriver, FileWalkPatternsAndMapping)
{
	CLogCapture Log;
	NTestSupport::CTempFolder Temp;
	std::filesystem::create_directories(Temp / "src/sub/deeper");
	Touch(Temp / "src/a.txt");
	Touch(Temp / "src/b.dat");
	Touch(Temp / "src/sub/c.txt");
	Touch(Temp / "src/sub/deeper/bad.txt");
	std::string Src = Temp / "src/";
	std::string Dst = Temp / "dst/";

	struct
	{
		std::vector<std::pair<const char*, std::string>> m_lKeys;
		std::vector<std::string> m_lSeen;
		int m_nErrors;
	} Cases[] = {
		{{{"source", "*.txt"}}, {Src + "a.txt -> " + Dst + "a.txt"}, 0},
		// two patterns in order; a trailing ";" adds nothing
		{{{"source", "*.dat;*.txt;"}}, {Src + "b.dat -> " + Dst + "b.dat", Src + "a.txt -> " + Dst + "a.txt"}, 0},
		// recursive: folder files first, then subfolders depth first; a failing file counts
		{{{"source", "*.txt"}, {"recursive", "1"}},
			{Src + "a.txt -> " + Dst + "a.txt", Src + "sub\\c.txt -> " + Dst + "sub\\c.txt",
				Src + "sub\\deeper\\bad.txt -> " + Dst + "sub\\deeper\\bad.txt"},
			1},
		{{{"source", "nothing/*.txt"}}, {}, 0},
	};
	for (const auto& c : Cases)
	{
		g_lSeen.clear();
		CScriptTree Script;
		Script.AddStep("TestFiles", c.m_lKeys);
		CZdk_Compiler Compiler(0);
		Compiler.m_BasePath = Src.c_str();
		Compiler.m_DestPath = Dst.c_str();
		Compiler.ExecuteScript(Script.m_spRoot);
		EXPECT_EQ(g_lSeen, c.m_lSeen);
		EXPECT_EQ(Compiler.m_nErrors, c.m_nErrors);
	}
	EXPECT_TRUE(Log.Has("Exception processing file " + Src + "sub\\deeper\\bad.txt, " + Dst));

	// With "scandest" the destination tree is walked and mapped back to the source.
	std::filesystem::create_directories(Temp / "dst");
	Touch(Temp / "dst/old.txt");
	g_lSeen.clear();
	CScriptTree Script;
	Script.AddStep("TestFiles", {{"source", "*.txt"}, {"scandest", "1"}, {"dest", "made/"}});
	CZdk_Compiler Compiler(0);
	Compiler.m_BasePath = Src.c_str();
	Compiler.m_DestPath = Dst.c_str();
	Compiler.ExecuteScript(Script.m_spRoot);
	EXPECT_EQ(g_lSeen, (std::vector<std::string>{Dst + "old.txt -> " + Src + "old.txt"}));
	EXPECT_TRUE(std::filesystem::is_directory(Temp / "dst/made")); // the folders of dest are made
}

TEST(CompileDriver, ExecuteReadsTheScriptFile)
{
	CLogCapture Log;
	NTestSupport::CTempFolder Temp;
	{
		std::ofstream Out(Temp / "build.xrg");
		Out << R"(compile "SetDestPath"
{
	Path "/elsewhere/"
}
)";
	}
	CZdk_Compiler Compiler(0);
	std::string Path = Temp / "build.xrg";
	Compiler.Execute(Path.c_str());
	EXPECT_EQ(std::string(Compiler.m_BasePath.Str()), Temp.m_Path + "/");
	EXPECT_EQ(std::string(Compiler.m_DestPath.Str()), "/elsewhere/");
	EXPECT_EQ(Compiler.m_nErrors, 0);
	EXPECT_NE(NTestSupport::MessageOf([&] { Compiler.Execute((Temp.m_Path + "/missing.xrg").c_str()); }), "");
}
