// The report jobs: source-line counts over a folder tree and the profile-export summary.
#include "ZDK_Reports.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
class ReportsTest : public ::testing::Test
{
protected:
	// The lines written to "SYSTEM.LOG" during the test.
	NTestSupport::CLogCapture m_Log;
	TPtr<NTestSupport::CTestLog> m_spLog = m_Log.m_spLog;
	NTestSupport::CTempFolder m_Temp;

	std::string Write(const std::string& _Name, const std::string& _Text)
	{
		std::string Path = m_Temp.File(_Name.c_str());
		std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
		std::ofstream(Path, std::ios::binary) << _Text;
		return Path;
	}
	std::vector<std::string> Sorted() const
	{
		std::vector<std::string> l = m_spLog->m_lLines;
		std::sort(l.begin(), l.end());
		return l;
	}
};
} // namespace

TEST_F(ReportsTest, FolderWithOneSourceFile)
{
	Write("Projects/main.cpp", "int a;\nint b;\nint c; // three lines, 40\n");
	ASSERT_EQ(std::filesystem::file_size(m_Temp.File("Projects/main.cpp")), 40u);
	std::string Folder = m_Temp.File("Projects");
	int32 Lines = 0, Bytes = 0;
	CountSourceLines_r(Folder.c_str(), Lines, Bytes);
	EXPECT_EQ(Lines, 3);
	EXPECT_EQ(Bytes, 40);
	std::vector<std::string> Expected = {
		"               3,       40, " + Folder + "\\main.cpp",
		"Lines        3, Size       40, " + Folder + "\\",
	};
	EXPECT_EQ(m_spLog->m_lLines, Expected);
}

TEST_F(ReportsTest, ExtensionsSubfoldersAndTotals)
{
	Write("P/main.Cpp", "a\nb");            // counted, any case
	Write("P/x.H", "a\n");                   // counted
	Write("P/y.c", "");                      // counted, 0 lines
	Write("P/z.hpp", "a\n");                 // the rest are not
	Write("P/z.cxx", "a\n");
	Write("P/z.inl", "a\n");
	Write("P/cpp", "a\n");
	Write("P/Sub/Deep/d.cpp", "1\n2\n3\n4\n");
	Write("P/Empty/e.h", "");                // a file of 0 lines: no folder line
	std::string Folder = m_Temp.File("P");
	int32 Lines = 10, Bytes = 100;           // the caller's totals are added to
	CountSourceLines_r(Folder.c_str(), Lines, Bytes);
	EXPECT_EQ(Lines, 10 + 2 + 1 + 4);
	EXPECT_EQ(Bytes, 100 + 3 + 2 + 8);
	std::vector<std::string> Expected = {
		"               0,        0, " + Folder + "\\Empty\\e.h",
		"               0,        0, " + Folder + "\\y.c",
		"               1,        2, " + Folder + "\\x.H",
		"               2,        3, " + Folder + "\\main.Cpp",
		"               4,        8, " + Folder + "\\Sub\\Deep\\d.cpp",
		"Lines        4, Size        8, " + Folder + "\\Sub\\",
		"Lines        4, Size        8, " + Folder + "\\Sub\\Deep\\",
		"Lines        7, Size       13, " + Folder + "\\",
	};
	std::sort(Expected.begin(), Expected.end());
	EXPECT_EQ(Sorted(), Expected);

	// A subfolder's line comes after its files, the folder's own line last.
	ASSERT_FALSE(m_spLog->m_lLines.empty());
	EXPECT_EQ(m_spLog->m_lLines.back(), "Lines        7, Size       13, " + Folder + "\\");
	auto Index = [&](const std::string& _Line) {
		return std::find(m_spLog->m_lLines.begin(), m_spLog->m_lLines.end(), _Line) - m_spLog->m_lLines.begin();
	};
	EXPECT_LT(Index("               4,        8, " + Folder + "\\Sub\\Deep\\d.cpp"),
		Index("Lines        4, Size        8, " + Folder + "\\Sub\\Deep\\"));
	EXPECT_LT(Index("Lines        4, Size        8, " + Folder + "\\Sub\\Deep\\"),
		Index("Lines        4, Size        8, " + Folder + "\\Sub\\"));
}

TEST_F(ReportsTest, MissingFolderAndLinkLoops)
{
	int32 Lines = 0, Bytes = 0;
	CountSourceLines_r(m_Temp.File("nothing").c_str(), Lines, Bytes);
	EXPECT_EQ(Lines, 0);
	EXPECT_EQ(Bytes, 0);
	EXPECT_TRUE(m_spLog->m_lLines.empty());

	// Folders nested deeper than 64 levels are refused rather than followed without
	// end; 64 levels are fine.
	std::string Deep = "Deep";
	for (int i = 0; i < 64; i++)
		Deep += "/d";
	Write(Deep + "/a.cpp", "x\n");
	Lines = 0;
	EXPECT_EQ(NTestSupport::MessageOf([&] { CountSourceLines_r(m_Temp.File("Deep").c_str(), Lines, Bytes); }), "");
	EXPECT_EQ(Lines, 1);
	Write(Deep + "/d/b.cpp", "x\n");
	std::string Message =
		NTestSupport::MessageOf([&] { CountSourceLines_r(m_Temp.File("Deep").c_str(), Lines, Bytes); });
	EXPECT_NE(Message.find("nested more than 64 levels"), std::string::npos) << Message;

	// A link back to a parent folder ends when the system stops resolving the path.
	Write("Loop/a.cpp", "x\n");
	std::filesystem::create_directory_symlink(m_Temp.File("Loop"), m_Temp.File("Loop/back"));
	NTestSupport::MessageOf([&] { CountSourceLines_r(m_Temp.File("Loop").c_str(), Lines, Bytes); });
}

TEST_F(ReportsTest, CountLines)
{
	struct
	{
		std::string m_Text;
		int m_Lines;
	} Cases[] = {
		{"", 0},
		{"a", 1},
		{"a\n", 1},
		{"a\r\n", 1},
		{"a\nb", 2},
		{"a\n\n", 2},
		{"\n", 1},
		{"\n\n\n", 3},
		{std::string(10000, 'x') + "\n" + std::string(70000, 'y'), 2}, // long lines count once
	};
	for (const auto& Case : Cases)
		EXPECT_EQ(CountLines(Write("f.cpp", Case.m_Text).c_str()), Case.m_Lines)
			<< "text: " << Case.m_Text.substr(0, 20);
	EXPECT_NE(NTestSupport::MessageOf([&] { CountLines(m_Temp.File("missing.cpp").c_str()); }), "");
}

TEST_F(ReportsTest, ProfileSummaryGoldenLines)
{
	PrintProfileXLS(Write("p.xls", "Name\tCount\ng\t100\nf\t300\n").c_str());
	std::vector<std::string> Expected = {
		"75.00% (75.00%),  300, 24.75ms (24.75ms), f",
		"25.00% (100.00%),  100,  8.25ms (33.00ms), g",
	};
	EXPECT_EQ(m_spLog->m_lLines, Expected);
}

TEST_F(ReportsTest, ProfileLineForms)
{
	// Blank lines are skipped; a name keeps no white space at its ends; a line without
	// a tab is all name with count 0; the count is C notation and stops at the first
	// other character, so later columns are ignored.
	PrintProfileXLS(Write("p.xls", "Heading \t line\n"
									"\n"
									" \t \r\n"
									"  spaced name  \t 0x32\t99\r\n"
									"no tab here\n"
									"octal\t031 rest\n"
									"five\t5x\n"
									"last\t20")
						.c_str());
	std::vector<std::string> Expected = {
		"50.00% (50.00%),   50, 16.50ms (16.50ms), spaced name",
		"25.00% (75.00%),   25,  8.25ms (24.75ms), octal",
		"20.00% (95.00%),   20,  6.60ms (31.35ms), last",
		" 5.00% (100.00%),    5,  1.65ms (33.00ms), five",
		" 0.00% (100.00%),    0,  0.00ms (33.00ms), no tab here",
	};
	EXPECT_EQ(m_spLog->m_lLines, Expected);
}

TEST_F(ReportsTest, ProfileEdgeFiles)
{
	// All counts 0: every share is 0 rather than a division by zero.
	PrintProfileXLS(Write("zero.xls", "h\na\t0\n").c_str());
	EXPECT_EQ(m_spLog->m_lLines, (std::vector<std::string>{" 0.00% ( 0.00%),    0,  0.00ms ( 0.00ms), a"}));

	// Only a heading, or nothing at all: no lines.
	m_spLog->m_lLines.clear();
	PrintProfileXLS(Write("head.xls", "Name\tCount").c_str());
	PrintProfileXLS(Write("empty.xls", "").c_str());
	EXPECT_TRUE(m_spLog->m_lLines.empty());

	EXPECT_NE(NTestSupport::MessageOf([&] { PrintProfileXLS(m_Temp.File("missing.xls").c_str()); }), "");
}
