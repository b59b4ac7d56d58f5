// Folder listings: order, "." and "..", name formatting, case-insensitive patterns,
// folders and lookups.
#include "MFile_Misc.h"
#include "MRTC_Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// Checks the listings that CDirectoryNode reads from disk, then the name formatting and ordering
// of single CDir_FileRec records. Before each fixture test, SetUp fills a temporary folder with
// six three-byte files and two subfolders. A test reads a pattern into a node and compares Names,
// the decorated names in listing order, with an expected list. The record test at the end builds
// its records directly and needs no folder.
class DirectoryTest : public ::testing::Test
{
protected:
	NTestSupport::CTempFolder m_Temp;
	// Must stay declared after m_Temp, because members are initialised in declaration order.
	std::string m_Dir = m_Temp.m_Path;

	void SetUp() override
	{
		// With an empty path the names below would land in the root folder; a fatal failure here
		// also skips the test body.
		ASSERT_FALSE(m_Dir.empty());
		for (const char* pName : {"b.txt", "a.txt", "README.TXT", "Zed.bmp", "noext", "MiXed.Dat"})
			Touch(pName, 3);
		mkdir((m_Dir + "/data").c_str(), 0777);
		mkdir((m_Dir + "/ALPHA").c_str(), 0777);
	}
	void Touch(const char* _pName, int _Size) { NTestSupport::WriteFile(m_Dir + "/" + _pName, std::string(size_t(_Size), 'x')); }
	std::vector<std::string> Names(CDirectoryNode& _Node)
	{
		std::vector<std::string> l;
		for (int i = 0; i < _Node.GetFileCount(); i++)
			l.push_back(_Node.GetDecoratedName(i).Str());
		return l;
	}
};
} // namespace

TEST_F(DirectoryTest, FoldersFirstThenExtensionThenName)
{
	CDirectoryNode Node;
	Node.ReadDirectory(CStr((m_Dir + "/*").c_str()));
	// Extensions sort without regard to case: none, bmp, Dat, txt. Names decide only within one
	// extension.
	std::vector<std::string> Want = {"<.>", "<..>", "<Alpha>", "<data>", "noext", "Zed.bmp", "MiXed.Dat", "a.txt", "b.txt",
		"Readme.txt"};
	EXPECT_EQ(Names(Node), Want);

	int i = Node.FindFile("readme.txt");
	ASSERT_GE(i, 0);
	CDir_FileRec* pRec = Node.GetFileRec(i);
	EXPECT_STREQ(pRec->m_Ext.Str(), "TXT"); // the extension keeps the listed case
	EXPECT_EQ(pRec->m_Size, 3);
	EXPECT_TRUE(pRec->IsArchive());
	EXPECT_FALSE(Node.IsDirectory(i));
	EXPECT_EQ(Node.GetFileRec(0)->m_Ext.Len(), 0);
	EXPECT_TRUE(Node.IsDirectory(0));
}

TEST_F(DirectoryTest, PatternsMatchWithoutRegardToCase)
{
	struct
	{
		// Appended straight to m_Dir, so each pattern brings its own separator, of either kind.
		const char* m_pPattern;
		// An empty list covers both no match and a missing folder, neither of which may throw.
		std::vector<std::string> m_Want;
	} lCases[] = {
		{"/*.txt", {"a.txt", "b.txt", "Readme.txt"}},
		{"/?.TXT", {"a.txt", "b.txt"}},
		{"/*.*", {"<.>", "<..>", "<Alpha>", "<data>", "noext", "Zed.bmp", "MiXed.Dat", "a.txt", "b.txt", "Readme.txt"}},
		{"/mixed.dat", {"MiXed.Dat"}},
		{"/*.none", {}},
		{"/NoSuchFolder/*", {}},
		{"/DATA/*", {"<.>", "<..>"}}, // the folder itself is found without regard to case
		{"\\z*", {"Zed.bmp"}},
	};
	for (auto& Case : lCases)
	{
		CDirectoryNode Node;
		Node.ReadDirectory(CStr((m_Dir + Case.m_pPattern).c_str()));
		EXPECT_EQ(Names(Node), Case.m_Want) << Case.m_pPattern;
	}
}

TEST_F(DirectoryTest, LookupsSeparateFoldersFromFiles)
{
	CDirectoryNode Node;
	Node.ReadDirectory(CStr((m_Dir + "/*").c_str()));
	EXPECT_EQ(Node.FindFile("data"), -1);
	EXPECT_TRUE(Node.FileExists("DATA", true));
	EXPECT_FALSE(Node.FileExists("data", false));
	EXPECT_TRUE(Node.FileExists("B.TXT", false));
	EXPECT_FALSE(Node.FileExists("b.txt", true));
	EXPECT_EQ(Node.FindFile("missing"), -1);
	EXPECT_STREQ(Node.GetDecoratedName(Node.GetFileCount() - 1).Str(), "Readme.txt");
	// The count is one past the last valid index.
	EXPECT_THROW(Node.GetFileRec(Node.GetFileCount()), CCException);
	EXPECT_THROW(Node.GetFileName(-1), CCException);
}

TEST_F(DirectoryTest, ListingIsReplacedNotAppended)
{
	CDirectoryNode Node;
	Node.ReadDirectory(CStr((m_Dir + "/*.txt").c_str()));
	Node.ReadDirectory(CStr((m_Dir + "/*.bmp").c_str()));
	// Appending would give 4: three .txt files and one .bmp.
	EXPECT_EQ(Node.GetFileCount(), 1);
}

TEST(DirFileRec, NameFormatting)
{
	// A single lower-case letter keeps a name as it is; digits do not count, so "123_4.X" is still
	// lowered.
	struct
	{
		const char* m_pIn;
		const char* m_pOut;
	} lCases[] = {
		{"README.TXT", "Readme.txt"},
		{"MiXed.Dat", "MiXed.Dat"},
		{"123_4.X", "123_4.x"},
		{"..", ".."},
		{"lower", "lower"},
	};
	for (auto& Case : lCases)
	{
		CDir_FileRec Rec(CStr(Case.m_pIn), 0, -1);
		EXPECT_STREQ(Rec.m_Name.Str(), Case.m_pOut) << Case.m_pIn;
	}
	// By name alone "a" would precede "x", so only the folder attribute can put this record first.
	CDir_FileRec Folder(CStr("x"), 0x10, -1);
	CDir_FileRec File(CStr("a"), 0x20, -1);
	EXPECT_LT(Folder.Compare(File), 0);
	EXPECT_GT(File.Compare(Folder), 0);
}
