// The dispatch of queued paths by file kind, end to end through the zdk command line
// on files made here: names, profile reports, line counts, texture and surface
// scripts, the retired HDV scripts, unknown and failing jobs, compile scripts and
// build scripts that write data files.
#include "ZDK_CommandLine.h"
#include "ZDK_Win32.h"

#include "MDataFile.h"
#include "MMisc.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ZdkRunSupport.h"

using namespace NZdkTest;
using NTestSupport::ReadFile;
using NTestSupport::WriteFile;

namespace
{
const char* const g_pQuietEnv = "ZDK_BEEP=0\n";

// The log lines that follow the first line equal to _Marker (all of them when
// _nLines is -1).
std::vector<std::string> LinesAfter(const CZdkBatch& _Batch, const std::string& _Marker, int _nLines)
{
	std::vector<std::string> lLines;
	for (size_t i = 0; i < _Batch.m_lLog.size(); i++)
		if (_Batch.m_lLog[i] == _Marker)
		{
			for (size_t j = i + 1; j < _Batch.m_lLog.size() && (_nLines < 0 || int(lLines.size()) < _nLines); j++)
				lLines.push_back(_Batch.m_lLog[j]);
			break;
		}
	return lLines;
}

// The engine writes text files with CR LF line ends.
std::string Crlf(const std::string& _Text)
{
	std::string Out;
	for (char c : _Text)
	{
		if (c == '\n')
			Out += '\r';
		Out += c;
	}
	return Out;
}

std::string Upper(std::string _s)
{
	for (char& c : _s)
		c = char(toupper((unsigned char)c));
	return _s;
}
} // namespace

TEST(Dispatch, NamesAreGeneratedFromTheDefinition)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "people.nam", "GROUP,1,1\nka\nlo\nGROUP,1,0\nrin\nmar\n");
	std::vector<std::string> lRuns[2];
	for (auto& lNames : lRuns)
	{
		CZdkBatch Batch;
		MRTC_SRand(7);
		ASSERT_EQ(RunZdk(Temp, {Temp / "people.nam"}, Batch, g_pQuietEnv, nullptr), 0);
		lNames = LinesAfter(Batch, "Reading " + (Temp / "people.nam"), 52);
		ASSERT_EQ(lNames.size(), 52u);
		EXPECT_EQ(lNames[0], std::string(67, '-'));
		EXPECT_EQ(lNames[51], std::string(67, '-')); // the batch frame follows the 50 names
		lNames.erase(lNames.begin());
		lNames.pop_back();
	}
	// The same seed gives the same names; every name is one or two first syllables
	// and one second syllable.
	EXPECT_EQ(lRuns[0], lRuns[1]);
	const std::vector<std::string> lGolden = {"lorin", "kamar", "karin", "karin", "lomar", "lomar", "lorin", "karin"};
	EXPECT_EQ(std::vector<std::string>(lRuns[0].begin(), lRuns[0].begin() + 8), lGolden);
	for (const std::string& Name : lRuns[0])
		EXPECT_TRUE(Name == "karin" || Name == "kamar" || Name == "lorin" || Name == "lomar" || Name.size() == 7) << Name;
}

TEST(Dispatch, ProfileExportReport)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "frame.xls", "Function\tSamples\ng\t100\n   \nf\t300\n");
	CZdkBatch Batch;
	ASSERT_EQ(RunZdk(Temp, {Temp / "frame.xls"}, Batch, g_pQuietEnv, nullptr), 0);
	EXPECT_EQ(LinesAfter(Batch, "Platform 0", 2),
		(std::vector<std::string>{"75.00% (75.00%),  300, 24.75ms (24.75ms), f", "25.00% (100.00%),  100,  8.25ms (33.00ms), g"}));
}

TEST(Dispatch, ProjectsFolderCountsSourceLines)
{
	NTestSupport::CTempFolder Temp;
	std::filesystem::create_directories(Temp / "Projects/Sub");
	WriteFile(Temp / "Projects/main.cpp", "int a;\nint b;\nint main() { return 0; }\n" + std::string(40 - 39, ' '));
	WriteFile(Temp / "Projects/notes.inl", "not counted\n");
	WriteFile(Temp / "Projects/Sub/x.H", "#pragma once\n");
	CZdkBatch Batch;
	ASSERT_EQ(RunZdk(Temp, {Temp / "Projects/"}, Batch, g_pQuietEnv, nullptr), 0);
	std::string D = Upper(Temp / "Projects");
	EXPECT_EQ(LinesAfter(Batch, "Platform 0", 5), (std::vector<std::string>{
		"               1,       13, " + D + "\\Sub\\x.H",
		"Lines        1, Size       13, " + D + "\\Sub\\",
		"               4,       40, " + D + "\\main.cpp",
		"Lines        5, Size       53, " + D + "\\",
		"Total lines        5, Size       53",
	}));
}

TEST(Dispatch, ImageFolderGetsTextureAndSurfaceScripts)
{
	NTestSupport::CTempFolder Temp;
	// The folder sits under a dotted folder: it is still dispatched as a folder.
	std::string F = Temp / "v1.2/Walls";
	std::filesystem::create_directories(F + "/Sub");
	for (const char* pName : {"a.tga", "wall.old.TGA", "Sub/c.tga", "readme.txt"})
		WriteFile(F + "/" + pName, "not decoded");
	CZdkBatch Batch;
	ASSERT_EQ(RunZdk(Temp, {F}, Batch, g_pQuietEnv, nullptr), 0);
	std::string UF = Upper(F);
	EXPECT_EQ(LinesAfter(Batch, "Platform 0", 4), (std::vector<std::string>{"Creating texture-script for folder " + UF,
		"        Sub\\c.tga", "        a.tga", "        wall.old.TGA"}));
	EXPECT_EQ(ReadFile(Temp / "v1.2/WALLS.TXT"),
		Crlf("{\n\t\"CLASSNAME\" \"XTC\"\n\t\"BASEDIR\" \"" + UF + "\\\"\n" R"(	{
		"PATH" "Sub\c.tga"
		"NAME" "c"
	}
	{
		"PATH" "a.tga"
		"NAME" "a"
	}
	{
		"PATH" "wall.old.TGA"
		"NAME" "wall"
	}
}
)"));
	std::string Surf = ReadFile(Temp / "v1.2/WALLSSURF.TXT");
	EXPECT_EQ(Surf.substr(0, Surf.find(Crlf("\t{\n\t\t\"CLASSNAME\" \"SURFACE\"\n\t\t\"NAME\" \"a\""))),
		Crlf(R"({
	{
		"CLASSNAME" "SURFACE"
		"NAME" "c"
		{
			"CLASSNAME" "TLAYER"
			"LAYER" "0"
			"TEXTURE" "c"
			"FLAGS" "2"
		}
	}
)"));
	EXPECT_NE(Surf.find("\"TEXTURE\" \"wall\""), std::string::npos);
}

TEST(Dispatch, RetiredUnknownAndFailingJobs)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "old.INF", "x");
	WriteFile(Temp / "level.map", "{ }");
	WriteFile(Temp / "noclass.txt", R"({
"NAME" "x"
}
)");
	WriteFile(Temp / "other.txt", R"({
"CLASSNAME" "SOMETHING"
}
)");
	WriteFile(Temp / "data.bin", "x");
	CZdkBatch Batch;
	std::vector<std::string> lPaths = {Temp / "old.INF", Temp / "data.bin", Temp / "level.map", Temp / "missing.xls", Temp / "noclass.txt",
		Temp / "other.txt"};
	EXPECT_EQ(RunZdk(Temp, lPaths, Batch, g_pQuietEnv, nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(LinesAfter(Batch, "Platform 0", 3),
		(std::vector<std::string>{std::string(39, '-'), "HDV-Scripts no longer supported.", "Done."}));
	EXPECT_EQ(Count(Batch, "Unrecoginized file: " + (Temp / "data.bin")), 1);
	EXPECT_EQ(Count(Batch, "Failed to convert: " + (Temp / "level.map")), 1);
	EXPECT_EQ(Count(Batch, "Failed to convert: " + (Temp / "missing.xls")), 1);
	EXPECT_EQ(Count(Batch, "No CLASSNAME in script-root."), 1);
	EXPECT_EQ(Count(Batch, "Platform 0"), 6); // every job ran
	EXPECT_EQ(Batch.m_nFailed, 4);
}

TEST(Dispatch, CompileScriptRunsItsSteps)
{
	NTestSupport::CTempFolder Temp;
	std::filesystem::create_directories(Temp / "src");
	WriteFile(Temp / "src/a.txt", "alpha");
	WriteFile(Temp / "build.xrg", "*compile SetDestPath\n{\n\t*Path \"" + (Temp / "out/") +
									   "\"\n" R"(}
*compile Copy
{
	*source "src/*.txt"
}
)");
	WriteFile(Temp / "broken.xrg", R"(*compile Copy
{
	*source "x
}}}
)");
	{
		CZdkBatch Batch;
		EXPECT_EQ(RunZdk(Temp, {"--platform", "ps2", Temp / "build.xrg"}, Batch, g_pQuietEnv, nullptr), 0);
		EXPECT_EQ(Count(Batch, "0 errors."), 1);
		EXPECT_EQ(ReadFile(Temp / "out/src/a.txt"), "alpha");
	}
	{
		CZdkBatch Batch;
		EXPECT_EQ(RunZdk(Temp, {Temp / "broken.xrg"}, Batch, g_pQuietEnv, nullptr), ZDK_EXIT_JOBFAILED);
		EXPECT_EQ(Count(Batch, "Invalid XRG '" + (Temp / "broken.xrg") + "'."), 1);
		EXPECT_EQ(Count(Batch, "Failed to convert: " + (Temp / "broken.xrg")), 1);
	}
}

// The compile driver's behaviour as a user meets it through zdk: a second run skips
// what is unchanged, an unknown step counts one error (the next step still runs and
// the run fails), and relative step folders are taken below the script.
TEST(Dispatch, CompileScriptRerunsAndUnknownSteps)
{
	NTestSupport::CTempFolder Temp;
	std::filesystem::create_directories(Temp / "src/sub");
	WriteFile(Temp / "src/a.txt", "alpha");
	WriteFile(Temp / "src/sub/b.txt", "beta");
	WriteFile(Temp / "mirror.xrg", R"(*compile SetDestPath
{
	*Path "out/"
}
*compile Copy
{
	*source "src/*.txt"
	*recursive 1
}
*compile PS2DirTree
{
	*dest "src/"
}
)");
	{
		CZdkBatch Batch;
		EXPECT_EQ(RunZdk(Temp, {Temp / "mirror.xrg"}, Batch, g_pQuietEnv, nullptr), 0);
		EXPECT_EQ(ReadFile(Temp / "out/src/sub/b.txt"), "beta");
		// Folders first, then files (the listing's order).
		EXPECT_EQ(ReadFile(Temp / "out/src/dirtree.ps2"), "D 0 sub\nF 5 a.txt\n");
	}
	{
		CZdkBatch Batch;
		EXPECT_EQ(RunZdk(Temp, {Temp / "mirror.xrg"}, Batch, g_pQuietEnv, nullptr), 0);
		EXPECT_EQ(Count(Batch, "    Skipping " + (Temp / "src/a.txt") + " to " + (Temp / "out/src/a.txt")), 1);
	}
	WriteFile(Temp / "unknown.xrg", R"(*compile NoSuchStep
{
}
*compile Delete
{
	*source "src/a.txt"
}
)");
	{
		CZdkBatch Batch;
		EXPECT_EQ(RunZdk(Temp, {Temp / "unknown.xrg"}, Batch, g_pQuietEnv, nullptr), ZDK_EXIT_JOBFAILED);
		EXPECT_EQ(Count(Batch, "1 errors."), 1);
		EXPECT_FALSE(std::filesystem::exists(Temp / "src/a.txt"));
	}
}

// A build script that fails after creating its output leaves nothing at that name:
// neither the incomplete data file nor its temporary file, and an earlier file stays.
TEST(Dispatch, FailedBuildScriptLeavesNoIncompleteOutput)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "font.mpp", R"(void main()
{
int f = DFile_Create("none.xfc");
XFC_WriteFont(f, 0);
DFile_Close(f);
}
)");
	WriteFile(Temp / "old.mpp", R"(void main()
{
int f = DFile_Create("old.xdf");
DFile_BeginEntry(7, "X");
}
)");
	WriteFile(Temp / "old.xdf", "earlier");
	CZdkBatch Batch;
	EXPECT_EQ(RunZdk(Temp, {Temp / "font.mpp", Temp / "old.mpp"}, Batch, g_pQuietEnv, nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(Count(Batch, "Failed to convert: " + (Temp / "font.mpp")), 1);
	EXPECT_EQ(Count(Batch, "Failed to convert: " + (Temp / "old.mpp")), 1);
	EXPECT_FALSE(std::filesystem::exists(Temp / "none.xfc"));
	EXPECT_FALSE(std::filesystem::exists(Temp / "none.xfc.tmp"));
	EXPECT_EQ(NTestSupport::ReadFile(Temp / "old.xdf"), "earlier");
	EXPECT_FALSE(std::filesystem::exists(Temp / "old.xdf.tmp"));
}

TEST(Dispatch, BuildScriptWritesADataFile)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "pack.mpp", R"(void main()
{
int f = DFile_Create("pack.xdf");
DFile_BeginEntry(f, "HEADER"); DFile_EndEntry(f, 7);
DFile_BeginEntry(f, "BODY"); DFile_EndEntry(f, 42);
DFile_Close(f);
Log("packed");
}
)");
	WriteFile(Temp / "bad.mpp", R"(void main()
{
DFile_BeginEntry(0, "X");
}
)");
	CZdkBatch Batch;
	EXPECT_EQ(RunZdk(Temp, {Temp / "pack.mpp", Temp / "bad.mpp"}, Batch, g_pQuietEnv, nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(Count(Batch, "packed"), 1);
	EXPECT_EQ(Count(Batch, "Failed to convert: " + (Temp / "bad.mpp")), 1);

	TPtr<CDataFile> spFile = new CDataFile;
	spFile->Open((Temp / "pack.xdf").c_str());
	ASSERT_TRUE(spFile->GetNext("HEADER"));
	EXPECT_EQ(spFile->GetUserData(), 7);
	EXPECT_EQ(spFile->GetUserData2(), 0);
	ASSERT_TRUE(spFile->GetNext("BODY"));
	EXPECT_EQ(spFile->GetUserData(), 42);
	spFile->Close();
}
