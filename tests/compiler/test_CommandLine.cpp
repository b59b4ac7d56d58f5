// The zdk command line as a user meets it: help and version, option forms and their
// errors, what standard output and standard error carry, missing paths, and a run of
// the real executable that writes nothing beside itself or into a dropped folder.
#include "ZDK_CommandLine.h"
#include "ZDK_Win32.h"
#include "MRTC_System.h"

#include "TestSupport.h"
#include "../Shared/Ulv/MSystem/Sound/WaveSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#include "ZdkRunSupport.h"

using namespace NZdkTest;
using NTestSupport::ReadFile;
using NTestSupport::WriteFile;

namespace
{
const char* const g_pQuietEnv = "ZDK_BEEP=0\n";

std::string ReadStream(FILE* _pFile)
{
	fflush(_pFile);
	rewind(_pFile);
	std::string Text;
	char Buffer[4096];
	size_t n;
	while ((n = fread(Buffer, 1, sizeof(Buffer), _pFile)) > 0)
		Text.append(Buffer, n);
	return Text;
}

std::vector<std::string> SplitLines(const std::string& _Text)
{
	std::vector<std::string> lLines;
	std::istringstream In(_Text);
	std::string Line;
	while (std::getline(In, Line))
		lLines.push_back(Line);
	return lLines;
}

// A run with standard output and standard error caught in files, from _Temp as the
// working folder (so paths may be given relative to it).
struct CCaughtRun
{
	int m_Result;
	std::string m_Out;
	std::string m_Err;
	TPtr<CZdkBatch> m_spBatch;
};

CCaughtRun RunCaught(const NTestSupport::CTempFolder& _Temp, const std::vector<std::string>& _lArgs, int32 _Style = ZDK_PROGRESS_LINES,
	const std::string& _Env = g_pQuietEnv)
{
	CCaughtRun Run;
	Run.m_spBatch = new CZdkBatch;
	FILE* pOut = tmpfile();
	FILE* pErr = tmpfile();
	Run.m_spBatch->m_pOut = pOut;
	Run.m_spBatch->m_pErr = pErr;
	Run.m_spBatch->m_ProgressStyle = _Style;
	char Buffer[4096];
	std::string OldCwd = getcwd(Buffer, sizeof(Buffer)) ? Buffer : "/";
	if (chdir(_Temp.m_Path.c_str()) != 0)
		ADD_FAILURE() << "cannot enter " << _Temp.m_Path;
	Run.m_Result = RunZdkBatch(_Temp, _lArgs, Run.m_spBatch, _Env, nullptr);
	if (chdir(OldCwd.c_str()) != 0)
		ADD_FAILURE() << "cannot restore the working folder";
	Run.m_Out = ReadStream(pOut);
	Run.m_Err = ReadStream(pErr);
	fclose(pOut);
	fclose(pErr);
	return Run;
}

// The job kinds of a list: for each entry, its kinds (".map", "folder", "anything
// else") and whether the entry is marked as not built.
typedef std::map<std::string, bool> CJobKinds;

// From `zdk --help`: the lines after "Job kinds" up to the blank line; an entry starts
// at a line indented by two, its kinds end at the first run of two blanks, and the
// text of its first line says "not built" when its compiler is missing.
CJobKinds HelpJobKinds(const std::string& _Help)
{
	CJobKinds Kinds;
	std::vector<std::string> lLines = SplitLines(_Help);
	size_t i = 0;
	while (i < lLines.size() && lLines[i].rfind("Job kinds", 0) != 0)
		i++;
	for (i++; i < lLines.size() && !lLines[i].empty(); i++)
	{
		const std::string& Line = lLines[i];
		if (Line.size() < 3 || Line[2] == ' ')
			continue; // a continuation line
		size_t End = Line.find("  ", 2);
		std::string Names = Line.substr(2, End - 2);
		// A compiler said to be missing anywhere in the entry's first line, as
		// "(not built)" or as "(radiosity: not built)", counts.
		bool bNotBuilt = Line.find("not built") != std::string::npos;
		if (Names == "anything else" || Names == "folder")
			Kinds[Names] = bNotBuilt;
		else
		{
			std::istringstream In(Names);
			std::string Name;
			while (In >> Name)
				Kinds[Name] = bNotBuilt;
		}
	}
	return Kinds;
}

// From the README: the rows of the table under "### Job kinds"; the first cell names
// the kinds ("a folder", "`.map`, `.xmp`", "anything else"), the last cell is "yes" or
// "no" for "in this build".
CJobKinds ReadmeJobKinds(const std::string& _Readme)
{
	CJobKinds Kinds;
	std::vector<std::string> lLines = SplitLines(_Readme);
	size_t i = 0;
	while (i < lLines.size() && lLines[i] != "### Job kinds")
		i++;
	while (i < lLines.size() && lLines[i].rfind("|", 0) != 0)
		i++;
	for (i += 2; i < lLines.size() && lLines[i].rfind("|", 0) == 0; i++)
	{
		const std::string& Row = lLines[i];
		std::string First = Row.substr(1, Row.find('|', 1) - 1);
		std::string Last = Row.substr(Row.rfind('|', Row.size() - 2) + 1);
		Last.erase(std::remove(Last.begin(), Last.end(), ' '), Last.end());
		Last.erase(std::remove(Last.begin(), Last.end(), '|'), Last.end());
		bool bNotBuilt = Last == "no";
		if (First.find("folder") != std::string::npos)
			Kinds["folder"] = bNotBuilt;
		else if (First.find("anything else") != std::string::npos)
			Kinds["anything else"] = bNotBuilt;
		else
			for (size_t p = First.find('`'); p != std::string::npos; p = First.find('`', First.find('`', p + 1) + 1))
				Kinds[First.substr(p + 1, First.find('`', p + 1) - p - 1)] = bNotBuilt;
	}
	return Kinds;
}
} // namespace

TEST(CommandLine, ProgressStyleFollowsTheTerminalAndNoColor)
{
	struct CCase
	{
		bool m_bTerminal;
		const char* m_pTerm;
		const char* m_pNoColor;
		EZdkProgressStyle m_Style;
	};
	const CCase lCases[] = {
		{true, "xterm-256color", nullptr, ZDK_PROGRESS_INPLACE},
		{true, "xterm", "", ZDK_PROGRESS_INPLACE},
		{true, "xterm", "1", ZDK_PROGRESS_LINES},
		{true, "dumb", nullptr, ZDK_PROGRESS_LINES},
		{true, nullptr, nullptr, ZDK_PROGRESS_LINES},
		{false, "xterm", nullptr, ZDK_PROGRESS_LINES},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(Zdk_ChooseProgressStyle(Case.m_bTerminal, Case.m_pTerm, Case.m_pNoColor), Case.m_Style)
			<< Case.m_bTerminal << " " << (Case.m_pTerm ? Case.m_pTerm : "-") << " " << (Case.m_pNoColor ? Case.m_pNoColor : "-");
}

TEST(CommandLine, HelpAndVersion)
{
	NTestSupport::CTempFolder Temp;
	CCaughtRun Help = RunCaught(Temp, {"--help"});
	EXPECT_EQ(Help.m_Result, 0);
	EXPECT_EQ(Help.m_Err, "");
	EXPECT_EQ(Help.m_Out.rfind("Usage: zdk [-env FILE] [--platform NAME] [--threads N] [--set NAME=VALUE]... PATH...\n", 0), 0u);
	for (const char* pText : {"  0  every job succeeded", "  2  another copy of zdk is running", "  3  a job failed", "  4  bad command line",
			 "  ZDK_LOGDIR ", "  XDG_STATE_HOME ", "  HOME ", "  ZDK_LOCKFILE ", "  ZDK_TRACE ", "  ZDK_WIN32REGISTRY ",
			 "  ZDK_FONTFOLDER ", "  NO_COLOR ", "  TERM "})
		EXPECT_NE(Help.m_Out.find(pText), std::string::npos) << pText;
	EXPECT_FALSE(Help.m_spBatch->m_bRan);
	EXPECT_EQ(RunCaught(Temp, {"-h"}).m_Out, Help.m_Out);

	CCaughtRun Version = RunCaught(Temp, {"--version"});
	EXPECT_EQ(Version.m_Result, 0);
	EXPECT_EQ(Version.m_Out.rfind("zdk ", 0), 0u);
	EXPECT_EQ(SplitLines(Version.m_Out).size(), 1u);
}

TEST(CommandLine, TheReadmeListsTheJobKindsOfTheHelp)
{
	NTestSupport::CTempFolder Temp;
	CJobKinds Help = HelpJobKinds(RunCaught(Temp, {"--help"}).m_Out);
	CJobKinds Readme = ReadmeJobKinds(ReadFile(ZDK_README));
	EXPECT_GE(Help.size(), 14u);
	EXPECT_EQ(Readme, Help);
}

TEST(CommandLine, BadCommandLinesSayWhatIsWrong)
{
	NTestSupport::CTempFolder Temp;
	std::filesystem::create_directories(Temp / "afolder");
	struct CCase
	{
		std::vector<std::string> m_lArgs;
		const char* m_pMessage;
	};
	const CCase lCases[] = {
		{{}, "zdk: no PATH to compile."},
		{{"-env", "missing.cfg", "x.inf"}, "zdk: -env missing.cfg: No such file or directory"},
		{{"-env=missing.cfg", "x.inf"}, "zdk: -env missing.cfg: No such file or directory"},
		{{"-env", "afolder", "x.inf"}, "zdk: -env afolder: Is a directory"},
		{{"-env"}, "zdk: -env needs a file name."},
		{{"--platform=dreamcast", "x.inf"}, "zdk: --platform needs one of pc, xbox, ps2, gamecube."},
		{{"--platform"}, "zdk: --platform needs one of pc, xbox, ps2, gamecube."},
		{{"--threads=0", "x.inf"}, "zdk: --threads needs a whole number from 1 to 1024."},
		{{"--threads", "two", "x.inf"}, "zdk: --threads needs a whole number from 1 to 1024."},
		{{"--threads=1025", "x.inf"}, "zdk: --threads needs a whole number from 1 to 1024."},
		{{"--threads=4x", "x.inf"}, "zdk: --threads needs a whole number from 1 to 1024."},
		{{"--threads"}, "zdk: --threads needs a whole number from 1 to 1024."},
		{{"-q", "x.inf"}, "zdk: unknown option -q"},
		{{"--bogus", "x.inf"}, "zdk: unknown option --bogus"},
	};
	for (const CCase& Case : lCases)
	{
		CCaughtRun Run = RunCaught(Temp, Case.m_lArgs);
		EXPECT_EQ(Run.m_Result, ZDK_EXIT_USAGE) << Case.m_pMessage;
		EXPECT_EQ(Run.m_Err, std::string(Case.m_pMessage) + "\nTry 'zdk --help' for more information.\n");
		EXPECT_EQ(Run.m_Out, "");
		EXPECT_FALSE(Run.m_spBatch->m_bRan) << Case.m_pMessage;
	}
}

TEST(CommandLine, OptionFormsAndThePathsAfterTwoDashes)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "-odd.inf", "x");
	WriteFile(Temp / "mine.cfg", "ZDK_BEEP=0\nZDK_PLATFORM=xbox\n");
	CCaughtRun Run = RunCaught(Temp, {"--platform=ps2", "--", "-odd.inf"});
	EXPECT_EQ(Run.m_Result, 0) << Run.m_Err;
	EXPECT_EQ(Run.m_spBatch->m_lLog.front(), "Platform 2");
	// An environment file named on the command line is read and written back there.
	CCaughtRun Env = RunCaught(Temp, {"-env", "mine.cfg", "--", "-odd.inf"});
	EXPECT_EQ(Env.m_Result, 0) << Env.m_Err;
	EXPECT_EQ(Env.m_spBatch->m_lLog.front(), "Platform 1");
	EXPECT_NE(ReadFile(Temp / "mine.cfg").find("ZDK_POSITION="), std::string::npos);
}

// "--threads" sets the worker count for the run only: the environment file keeps what
// it had (its own ZDK_THREADS, or none), and without either the processor count holds.
TEST(CommandLine, ThreadsHoldForTheRunAndAreNotWrittenBack)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "x.inf", "x");
	struct CCase
	{
		std::vector<std::string> m_lArgs;
		std::string m_Env;
		int m_nWorkers; // 0: the processor count
	};
	const CCase lCases[] = {
		{{"--threads", "3", "x.inf"}, g_pQuietEnv, 3},
		{{"--threads=1", "x.inf"}, g_pQuietEnv, 1},
		{{"x.inf"}, g_pQuietEnv, 0},
		{{"x.inf"}, std::string(g_pQuietEnv) + "ZDK_THREADS=5\n", 5},
		{{"--threads=2", "x.inf"}, std::string(g_pQuietEnv) + "ZDK_THREADS=5\n", 2},
		{{"x.inf"}, std::string(g_pQuietEnv) + "ZDK_THREADS=lots\n", 0},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_Env + " " + Case.m_lArgs[0]);
		CCaughtRun Run = RunCaught(Temp, Case.m_lArgs, ZDK_PROGRESS_LINES, Case.m_Env);
		EXPECT_EQ(Run.m_Result, 0) << Run.m_Err;
		EXPECT_EQ(Run.m_spBatch->m_nWorkers, Case.m_nWorkers ? Case.m_nWorkers : std::max(1, int(MRTC_GetSystemInfo().m_nCPU)));
		const std::string Env = ReadFile(Temp / "Environment.cfg");
		const bool bHadKey = Case.m_Env.find("ZDK_THREADS") != std::string::npos;
		EXPECT_EQ(Env.find("ZDK_THREADS=3"), std::string::npos) << Env;
		EXPECT_EQ(Env.find("ZDK_THREADS=2"), std::string::npos) << Env;
		EXPECT_EQ(Env.find("ZDK_THREADS") != std::string::npos, bHadKey) << Env;
	}
}

// Standard output carries the batch's log lines only, from the first "Platform" line
// to the time block; the log file keeps every line of the run.
TEST(CommandLine, StandardOutputCarriesTheBatch)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "a.inf", "x");
	WriteFile(Temp / "b.zzz", "x");
	CCaughtRun Run = RunCaught(Temp, {"a.inf", "b.zzz"});
	EXPECT_EQ(Run.m_Result, ZDK_EXIT_JOBFAILED);
	std::vector<std::string> lOut = SplitLines(Run.m_Out);
	EXPECT_EQ(lOut, Run.m_spBatch->m_lLog);
	ASSERT_EQ(lOut.size(), 9u) << Run.m_Out;
	const std::string Dashes(67, '-');
	EXPECT_EQ(lOut[0], "Platform 0");
	EXPECT_EQ(lOut[1], std::string(39, '-'));
	EXPECT_EQ(lOut[2], "HDV-Scripts no longer supported.");
	EXPECT_EQ(lOut[3], "Done.");
	EXPECT_EQ(lOut[4], "Platform 0");
	EXPECT_EQ(lOut[5], "Unrecoginized file: " + (Temp / "b.zzz"));
	EXPECT_EQ(lOut[6], Dashes);
	EXPECT_EQ(lOut[7].rfind("Total time    0 : 0 : ", 0), 0u);
	EXPECT_EQ(lOut[8], Dashes);
	std::string Log = ReadFile(Temp / "NQX_LOG_ZDK.TXT");
	for (const char* pLine : {"(CSystemCore::CreateRegistry) Creating Registry...", "(MRTC_ObjectManager::RegisterObject) SYSTEM.PROGRESS",
			 "Drop files here.", "HDV-Scripts no longer supported.", "(CSystemWin32::Destroy) Done"})
	{
		EXPECT_NE(Log.find(pLine), std::string::npos) << pLine;
		EXPECT_EQ(Run.m_Out.find(pLine, 0) != std::string::npos, std::string(pLine) == "HDV-Scripts no longer supported.") << pLine;
	}
}

TEST(CommandLine, MissingPathFailsItsJobAndTheBatchGoesOn)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "a.inf", "x");
	CCaughtRun Run = RunCaught(Temp, {"nothere.nam", "a.inf"});
	EXPECT_EQ(Run.m_Result, ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(Run.m_spBatch->m_nJobs, 2);
	EXPECT_EQ(Run.m_spBatch->m_nFailed, 1);
	std::vector<std::string> lErr = SplitLines(Run.m_Err);
	ASSERT_EQ(lErr.size(), 6u) << Run.m_Err;
	EXPECT_EQ(lErr[0], "[1/2] nothere.nam: 0%");
	EXPECT_EQ(lErr[1], "zdk: nothere.nam: No such file or directory");
	EXPECT_EQ(lErr[2], "[1/2] nothere.nam: 100%");
	EXPECT_EQ(lErr[3], "[2/2] a.inf: 0%");
	EXPECT_EQ(lErr[4], "[2/2] a.inf: 100%");
	EXPECT_EQ(lErr[5].rfind("zdk: 2 jobs run, 1 failed, ", 0), 0u) << lErr[5];
	EXPECT_EQ(lErr[5].substr(lErr[5].size() - 2), " s");
	// No control codes in plain lines.
	EXPECT_EQ(Run.m_Err.find_first_of("\r\x1b"), std::string::npos);
	// The log tells the same through the exception and the job's failure line.
	const std::vector<std::string>& lLog = Run.m_spBatch->m_lLog;
	ASSERT_GE(lLog.size(), 3u);
	EXPECT_EQ(lLog[1], "ERROR: No such file or directory  (" + (Temp / "nothere.nam") + ")   (class CZdkDlg::Convert, Line " +
		lLog[1].substr(lLog[1].find("Line ") + 5, lLog[1].find(',', lLog[1].find("Line ")) - lLog[1].find("Line ") - 5) + ", ZDK_Jobs.cpp)");
	EXPECT_EQ(lLog[2], "Failed to convert: " + (Temp / "nothere.nam"));
}

// Plain lines (standard error is no terminal): each job shows "[i/n] NAME: P%" at its
// start, at the first percentage of each new tenth and once at 100%, in rising order;
// one closing line counts the jobs, the failures and the time.
TEST(CommandLine, ProgressAsPlainLinesRisesByTenthsAndEndsAtFull)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "a.inf", "x");
	// A compiled registry of 1 + 12 + 12 * 12 nodes: the compile reports each node it
	// places, so the second job passes through many percentages.
	std::string Registry;
	for (int i = 0; i < 12; i++)
	{
		Registry += "*GROUP" + std::to_string(i) + "\n{\n";
		for (int j = 0; j < 12; j++)
			Registry += "\t*KEY" + std::to_string(j) + " " + std::to_string(i * 12 + j) + "\n";
		Registry += "}\n";
	}
	WriteFile(Temp / "registry/game.xrg", Registry);
	WriteFile(Temp / "Textures.xrg", R"(*compile XCR
{
	*source "registry/*.xrg"
	*dest "game.xcr"
}
)");
	WriteFile(Temp / "b.zzz", "x");
	CCaughtRun Run = RunCaught(Temp, {"a.inf", "Textures.xrg", "b.zzz"});
	EXPECT_EQ(Run.m_Result, ZDK_EXIT_JOBFAILED);
	EXPECT_TRUE(std::filesystem::exists(Temp / "game.xcr")) << Run.m_Out;
	EXPECT_EQ(Run.m_Err.find_first_of("\r\x1b"), std::string::npos);

	std::vector<std::string> lErr = SplitLines(Run.m_Err);
	ASSERT_FALSE(lErr.empty());
	std::string Summary = lErr.back();
	lErr.pop_back();
	const char* const lpNames[] = {"a.inf", "Textures.xrg", "b.zzz"};
	std::vector<int> lnLines(3, 0);
	int iPrevJob = 0, PrevPercent = 0;
	for (const std::string& Line : lErr)
	{
		int iJob = 0, nJobs = 0, Percent = -1, nUsed = 0;
		char Name[64] = {};
		ASSERT_EQ(sscanf(Line.c_str(), "[%d/%d] %63[^:]: %d%%%n", &iJob, &nJobs, Name, &Percent, &nUsed), 4) << Line;
		EXPECT_EQ(size_t(nUsed), Line.size()) << Line;
		ASSERT_EQ(nJobs, 3) << Line;
		ASSERT_TRUE(iJob >= 1 && iJob <= 3) << Line;
		EXPECT_STREQ(Name, lpNames[iJob - 1]) << Line;
		if (iJob != iPrevJob)
		{
			EXPECT_EQ(iJob, iPrevJob + 1) << Line;
			EXPECT_TRUE(iPrevJob == 0 || PrevPercent == 100) << "job " << iPrevJob << " ended at " << PrevPercent << "%";
			EXPECT_EQ(Percent, 0) << Line;
		}
		else
			EXPECT_GT(Percent / 10, PrevPercent / 10) << Line;
		lnLines[iJob - 1]++;
		iPrevJob = iJob;
		PrevPercent = Percent;
	}
	EXPECT_EQ(iPrevJob, 3);
	EXPECT_EQ(PrevPercent, 100);
	// The jobs without progress of their own show their start and their end; the
	// compile shows tenths between them.
	EXPECT_EQ(lnLines[0], 2);
	EXPECT_GE(lnLines[1], 5);
	EXPECT_EQ(lnLines[2], 2);

	int nRun = -1, nFailed = -1, nUsed = 0;
	double Seconds = -1.0;
	ASSERT_EQ(sscanf(Summary.c_str(), "zdk: %d jobs run, %d failed, %lf s%n", &nRun, &nFailed, &Seconds, &nUsed), 3) << Summary;
	EXPECT_EQ(size_t(nUsed), Summary.size()) << Summary;
	EXPECT_EQ(nRun, 3);
	EXPECT_EQ(nFailed, 1);
	EXPECT_GE(Seconds, 0.0);
	// Two decimals.
	EXPECT_EQ(Summary.find('.'), Summary.size() - 5) << Summary;
}

TEST(CommandLine, ProgressInPlaceRewritesOneLine)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "a.inf", "x");
	WriteFile(Temp / "b.zzz", "x");
	CCaughtRun Run = RunCaught(Temp, {"a.inf", "b.zzz"}, ZDK_PROGRESS_INPLACE);
	const std::string Erase = "\x1b[K";
	std::string Expected = "\r[1/2] a.inf: 0%" + Erase + "\r[1/2] a.inf: 100%" + Erase + "\r[2/2] b.zzz: 0%" + Erase + "\r[2/2] b.zzz: 100%" +
		Erase + "\r" + Erase + "zdk: 2 jobs run, \x1b[1;31m1 failed\x1b[0m, ";
	EXPECT_EQ(Run.m_Err.substr(0, Expected.size()), Expected);
	// One line in all: the summary's.
	EXPECT_EQ(std::count(Run.m_Err.begin(), Run.m_Err.end(), '\n'), 1);
	EXPECT_EQ(Run.m_Err.back(), '\n');
}

// The executable copied into a read-only folder, run on a dropped folder and a file
// in another read-only folder: both folders and the working folder stay as they were,
// and the program's own files are in the state folder.
TEST(CommandLine, NothingIsWrittenBesideTheProgramOrIntoADroppedFolder)
{
	namespace fs = std::filesystem;
	NTestSupport::CTempFolder Temp;
	fs::create_directories(Temp / "bin");
	fs::create_directories(Temp / "drop/Textures/Sub");
	fs::create_directories(Temp / "src");
	fs::create_directories(Temp / "work");
	fs::create_directories(Temp / "home");
	fs::copy_file(ZDK_EXECUTABLE, Temp / "bin/zdk");
	WriteFile(Temp / "drop/Textures/stone.tga", "not read");
	WriteFile(Temp / "drop/Textures/Sub/moss.tga", "not read");
	WriteFile(Temp / "src/heroes.nam", "GROUP,1,1\nka\nGROUP,1,0\nrin\n");
	for (const char* pFolder : {"bin", "src", "drop/Textures", "drop/Textures/Sub"})
		fs::permissions(Temp / pFolder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec);

	auto List = [&](const char* _pFolder) {
		std::set<std::string> lEntries;
		for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Temp / _pFolder))
			lEntries.insert(Entry.path().string() + " " + std::to_string(Entry.is_directory() ? 0 : Entry.file_size()));
		return lEntries;
	};
	const char* lpWatched[] = {"bin", "src", "drop/Textures", "work"};
	std::vector<std::set<std::string>> lBefore;
	for (const char* pFolder : lpWatched)
		lBefore.push_back(List(pFolder));

	std::string Program = Temp / "bin/zdk";
	std::string Drop = Temp / "drop/Textures";
	std::string Names = Temp / "src/heroes.nam";
	std::vector<std::string> lEnv = {"HOME=" + (Temp / "home"), "ZDK_BEEP=0", "PATH=/usr/bin:/bin"};
	for (char** pp = environ; *pp; pp++)
		if (strncmp(*pp, "ASAN_OPTIONS=", 13) == 0 || strncmp(*pp, "UBSAN_OPTIONS=", 14) == 0)
			lEnv.push_back(*pp);
	std::vector<char*> lpEnv;
	for (std::string& Var : lEnv)
		lpEnv.push_back(Var.data());
	lpEnv.push_back(nullptr);
	std::vector<char*> lpArgs = {Program.data(), Drop.data(), Names.data(), nullptr};
	posix_spawn_file_actions_t Actions;
	posix_spawn_file_actions_init(&Actions);
	posix_spawn_file_actions_addchdir_np(&Actions, (Temp / "work").c_str());
	posix_spawn_file_actions_addopen(&Actions, 1, (Temp / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_addopen(&Actions, 2, (Temp / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	pid_t Pid = 0;
	ASSERT_EQ(posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, lpArgs.data(), lpEnv.data()), 0);
	posix_spawn_file_actions_destroy(&Actions);
	int Status = 0;
	ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
	ASSERT_TRUE(WIFEXITED(Status));
	EXPECT_EQ(WEXITSTATUS(Status), 0) << ReadFile(Temp / "err.txt");

	for (size_t i = 0; i < std::size(lpWatched); i++)
		EXPECT_EQ(List(lpWatched[i]), lBefore[i]) << lpWatched[i];
	// The folder job's output goes beside the folder, as it should.
	EXPECT_TRUE(fs::exists(Temp / "drop/TEXTURES.TXT"));
	const std::string State = Temp / "home/.local/state/zdk";
	for (const char* pName : {"NQX_LOG_ZDK.TXT", "USERDATA.TXT", "NQXFileUsage.txt", "Environment.cfg", "ZEVROnlyOneInstance.lock"})
		EXPECT_TRUE(fs::exists(State + "/" + pName)) << pName;
	EXPECT_NE(ReadFile(State + "/NQX_LOG_ZDK.TXT").find("        Sub\\moss.tga"), std::string::npos);
	std::vector<std::string> lOut = SplitLines(ReadFile(Temp / "out.txt"));
	ASSERT_GE(lOut.size(), 3u);
	EXPECT_EQ(lOut.front(), "Platform 0");
	EXPECT_EQ(lOut.back(), std::string(67, '-'));
	std::vector<std::string> lErr = SplitLines(ReadFile(Temp / "err.txt"));
	ASSERT_FALSE(lErr.empty());
	EXPECT_EQ(lErr.front(), "[1/2] Textures: 0%");
	EXPECT_EQ(lErr.back().rfind("zdk: 2 jobs run, 0 failed, ", 0), 0u);

	for (const char* pFolder : {"bin", "src", "drop/Textures", "drop/Textures/Sub"})
		fs::permissions(Temp / pFolder, fs::perms::owner_all);
}

TEST(CommandLine, BuildScriptsWriteWaveContainersWithThePlatformsCodecs)
{
	NTestSupport::CTempFolder Temp;
	std::vector<uint8> lMono, lStereo;
	for (int f = 0; f < 1280; f++)
	{
		NWaveTest::Put16(lMono, uint32(int(8000.0 * std::sin(f * 0.07))) & 0xFFFF);
		NWaveTest::Put16(lStereo, uint32(f * 11) & 0xFFFF);
		NWaveTest::Put16(lStereo, uint32(-f * 13) & 0xFFFF);
	}
	NTestSupport::WriteBytes(Temp / "blip.wav",
		NWaveTest::Riff({NWaveTest::Fmt(1, 1, 22050, 2, 16), NWaveTest::Chunk("data", lMono)}));
	NTestSupport::WriteBytes(Temp / "hum.wav",
		NWaveTest::Riff({NWaveTest::Fmt(1, 2, 22050, 4, 16), NWaveTest::Chunk("data", lStereo)}));
	WriteFile(Temp / "w.mpp", R"(void main()
{
	ZDK_Begin();
	ZDK_AddWave("blip", "blip.wav");
	ZDK_AddWaveStream("hum", "hum.wav");
	ZDK_End "out.xwc";
}
)");
	// The coded waves keep their codec's name at the head of their data.
	const struct
	{
		const char* m_pPlatform;
		std::set<std::string> m_lCodecs;
	} lCases[] = {{"pc", {"VORB"}}, {"xbox", {"XACM", "VORB"}}, {"ps2", {"SPU2"}}, {"gamecube", {"CUBE"}}};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pPlatform);
		std::filesystem::remove(Temp / "out.xwc");
		CCaughtRun Run = RunCaught(Temp, {"--platform", Case.m_pPlatform, "w.mpp"});
		EXPECT_EQ(Run.m_Result, 0) << Run.m_Out << Run.m_Err;
		const std::string Container = ReadFile(Temp / "out.xwc");
		for (const char* pCodec : {"VORB", "XACM", "SPU2", "CUBE"})
			EXPECT_EQ(Container.find(pCodec) != std::string::npos, Case.m_lCodecs.count(pCodec) != 0) << pCodec;
	}
}

// The Xbox codec's warnings about what it adds to a wave reach the batch's log, its
// standard output and the log file, like every other line of the job.
TEST(CommandLine, XboxCodecWarningsReachTheBatchLog)
{
	NTestSupport::CTempFolder Temp;
	// 100 frames of 8-bit mono: not whole 64-frame blocks, and widened to 16 bits.
	std::vector<uint8> lPCM(100);
	for (size_t i = 0; i < lPCM.size(); i++)
		lPCM[i] = uint8(128 + (i % 7) * 9);
	NTestSupport::WriteBytes(Temp / "tick.wav",
		NWaveTest::Riff({NWaveTest::Fmt(1, 1, 22050, 1, 8), NWaveTest::Chunk("data", lPCM)}));
	WriteFile(Temp / "w.mpp", R"(void main()
{
	ZDK_Begin();
	ZDK_AddWave("tick", "tick.wav");
	ZDK_End "out.xwc";
}
)");
	testing::internal::CaptureStdout(); // the coder prints its search to the process's own
	CCaughtRun Run = RunCaught(Temp, {"--platform", "xbox", "w.mpp"});
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(Run.m_Result, 0) << Run.m_Out << Run.m_Err;
	const std::string Log = ReadFile(Temp / "NQX_LOG_ZDK.TXT");
	const std::vector<std::string> lOut = SplitLines(Run.m_Out);
	for (const std::string Line : {"Warning, sample is not aligned on 64 sample boundrary. Silence will be added",
			 "Warning, converting 8 bit sample to 16 bit"})
	{
		EXPECT_EQ(std::count(lOut.begin(), lOut.end(), Line), 1) << Line << "\n" << Run.m_Out;
		EXPECT_EQ(std::count(Run.m_spBatch->m_lLog.begin(), Run.m_spBatch->m_lLog.end(), Line), 1) << Line;
		EXPECT_NE(Log.find(Line), std::string::npos) << Line;
	}
	EXPECT_NE(ReadFile(Temp / "out.xwc").find("XACM"), std::string::npos);
}

// A PlayStation 2 container holds waves no decoder here can give back as samples:
// recompressing it fails the job, says to rebuild it from its source waves, and
// writes nothing, rather than making waves of no frames.
TEST(CommandLine, RecompressingAConsoleContainerFailsTheJob)
{
	NTestSupport::CTempFolder Temp;
	std::filesystem::create_directories(Temp / "in");
	std::vector<uint8> lPCM;
	for (int f = 0; f < 640; f++)
		NWaveTest::Put16(lPCM, uint32(f * 37) & 0xFFFF);
	NTestSupport::WriteBytes(Temp / "step.wav", NWaveTest::Riff({NWaveTest::Fmt(1, 1, 22050, 2, 16), NWaveTest::Chunk("data", lPCM)}));
	WriteFile(Temp / "w.mpp", R"(void main()
{
	ZDK_Begin();
	ZDK_AddWave("step", "step.wav");
	ZDK_End "in/ps2.xwc";
}
)");
	ASSERT_EQ(RunCaught(Temp, {"--platform", "ps2", "w.mpp"}).m_Result, 0);
	WriteFile(Temp / "merge.xrg", "*compile SetDestPath\n{\n\t*Path \"" + (Temp / "out/") +
									   "\"\n" R"(}
*compile ScanWawes
{
	*source "in/*.xwc"
	*dest "all.xwc"
	*codec "VORB"
}
)");
	CCaughtRun Run = RunCaught(Temp, {"--platform", "ps2", "merge.xrg"});
	EXPECT_EQ(Run.m_Result, ZDK_EXIT_JOBFAILED) << Run.m_Out;
	const std::vector<std::string>& lLog = Run.m_spBatch->m_lLog;
	EXPECT_EQ(std::count(lLog.begin(), lLog.end(), "1 errors."), 1) << Run.m_Out;
	EXPECT_NE(Run.m_Out.find("rebuild such waves from their source waves"), std::string::npos) << Run.m_Out;
	EXPECT_FALSE(std::filesystem::exists(Temp / "out/all.xwc"));
}

// A file name holding terminal controls (a window-title sequence, a screen clear)
// reaches the progress line and the messages escaped, in both progress styles; the
// log keeps its bytes.
TEST(CommandLine, ControlCharactersOfNamesReachTheTerminalEscaped)
{
	NTestSupport::CTempFolder Temp;
	const std::string Name = "t\x1b]0;pwned\x07.inf";
	WriteFile(Temp / Name.c_str(), "x");
	for (int32 Style : {ZDK_PROGRESS_LINES, ZDK_PROGRESS_INPLACE})
	{
		CCaughtRun Run = RunCaught(Temp, {Name, "m\x1b[2J.nam"}, Style);
		EXPECT_EQ(Run.m_Result, ZDK_EXIT_JOBFAILED);
		EXPECT_NE(Run.m_Err.find("[1/2] t\\x1b]0;pwned\\x07.inf: 100%"), std::string::npos) << Run.m_Err;
		EXPECT_NE(Run.m_Err.find("zdk: m\\x1b[2J.nam: No such file or directory"), std::string::npos) << Run.m_Err;
		EXPECT_EQ(Run.m_Err.find("\x1b]"), std::string::npos);
		EXPECT_EQ(Run.m_Err.find('\x07'), std::string::npos);
		EXPECT_EQ(Run.m_Err.find("\x1b[2J"), std::string::npos);
		EXPECT_NE(ReadFile(Temp / "NQX_LOG_ZDK.TXT").find(Temp / "m\x1b[2J.nam"), std::string::npos);
	}
}

// A path that exists under its exact name is that file, before "\" is taken as a
// separator: a file named "back\slash.nam" runs as the name definition it is.
TEST(CommandLine, ANameThatExistsAsGivenIsUsedAsItIs)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "back\\slash.nam", "GROUP,1,1\nka\nlo\nGROUP,0,1\nen\nor\n");
	CCaughtRun Run = RunCaught(Temp, {Temp / "back\\slash.nam"});
	EXPECT_EQ(Run.m_Result, ZDK_EXIT_OK) << Run.m_Err;
	EXPECT_EQ(Run.m_spBatch->m_nFailed, 0);
}

// Maps and compiled worlds reach the world compiler: a ".map" is refused by the map
// reader, a damaged map or world fails its reader, and each job fails with its path.
TEST(CommandLine, MapAndWorldJobsReachTheWorldCompiler)
{
	NTestSupport::CTempFolder Temp;
	const std::pair<const char*, const char*> lCases[] = {
		{"w.map", "ERROR: MAP-files are not supported anymore, use XMP."},
		{"w.xmp", "ERROR: "},
		{"w.xw", "ERROR: "},
	};
	for (const auto& c : lCases)
	{
		WriteFile(Temp / c.first, "x");
		CCaughtRun Run = RunCaught(Temp, {c.first});
		EXPECT_EQ(Run.m_Result, ZDK_EXIT_JOBFAILED) << c.first;
		bool bError = false, bFailed = false;
		for (const std::string& Line : Run.m_spBatch->m_lLog)
		{
			bError = bError || Line.rfind(c.second, 0) == 0;
			bFailed = bFailed || Line == "Failed to convert: " + (Temp / c.first);
		}
		EXPECT_TRUE(bError && bFailed) << c.first << "\n" << Run.m_Out;
	}
}
