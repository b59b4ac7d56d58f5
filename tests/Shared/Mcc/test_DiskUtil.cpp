// The disk utilities: paths, folders and trees (without moving the current folder and
// without following links out of a tree), file copies, existence across the RAM
// volume and the disk, file times, whole-buffer compression and the forwards.
#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MFile_Streams.h"
#include "MFile_StreamMgr.h"

#include "TestSupport.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using NTestSupport::BytesOf;
using NTestSupport::ListOf;

namespace
{
using NTestSupport::ReadFile;
using NTestSupport::WriteFile;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;

bool IsFolder(const std::string& _Path)
{
	struct stat St;
	return stat(_Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool Exists(const std::string& _Path)
{
	struct stat St;
	return lstat(_Path.c_str(), &St) == 0;
}


// Text with repeats (compresses well) or noise (does not compress).
std::vector<uint8> Sample(int _Len, bool _bNoise)
{
	std::vector<uint8> v(static_cast<size_t>(_Len));
	uint32 Seed = 12345;
	for (int i = 0; i < _Len; i++)
	{
		Seed = Seed * 1103515245u + 12345u;
		v[size_t(i)] = _bNoise ? uint8(Seed >> 16) : uint8("the quick brown fox "[i % 20]);
	}
	return v;
}

// Restores the current folder when a test ends.
class CKeepDir
{
	std::string m_Dir;

public:
	CKeepDir() : m_Dir(CDiskUtil::GetDir().Str()) {}
	~CKeepDir() { (void)!chdir(m_Dir.c_str()); }
};
} // namespace

// ---------------------------------------------------------------------------------
// Paths and drives
// ---------------------------------------------------------------------------------
TEST(DiskUtil, GetFullPathKeepsAbsolutePathsAndJoinsBase)
{
	struct
	{
		const char* m_pPath;
		const char* m_pBase;
		const char* m_pExpected;
	} Cases[] = {
		{"C:\\x", "D:\\y\\", "C:\\x"},
		{"C:\\x", nullptr, "C:\\x"},
		{"/abs/file", "/base/", "/abs/file"},
		{"\\abs\\file", nullptr, "\\abs\\file"},
		{"\\\\server\\share\\f", "/base/", "\\\\server\\share\\f"},
		{"x", "D:\\y\\", "D:\\y\\x"},
		{"sub/x", "/base/", "/base/sub/x"},
		{"x", "%s%d", "%s%dx"}, // the base is text, never a format
	};
	for (const auto& Case : Cases)
		EXPECT_STREQ(CDiskUtil::GetFullPath(Case.m_pPath, Case.m_pBase).Str(), Case.m_pExpected)
			<< Case.m_pPath;

	std::string Expected = std::string(CDiskUtil::GetDir().Str()) + "/x";
	EXPECT_STREQ(CDiskUtil::GetFullPath("x").Str(), Expected.c_str());
}

TEST(DiskUtil, GetRelativePathStripsBaseWithoutRegardToCase)
{
	EXPECT_STREQ(CDiskUtil::GetRelativePath("c:\\data\\x.txt", "C:\\DATA\\").Str(), "x.txt");
	EXPECT_STREQ(CDiskUtil::GetRelativePath("c:\\data\\x.txt", "C:\\other\\").Str(), "c:\\data\\x.txt");
	// Either separator matches either.
	EXPECT_STREQ(CDiskUtil::GetRelativePath("/Tmp/A/b.txt", "\\tmp\\a\\").Str(), "b.txt");
	// A relative path is made full against the base first.
	EXPECT_STREQ(CDiskUtil::GetRelativePath("sub/y", "/base/").Str(), "sub/y");
	// A base longer than the path.
	EXPECT_STREQ(CDiskUtil::GetRelativePath("/a", "/a/b/c/").Str(), "/a");
}

TEST(DiskUtil, DrivesAreTheSingleRoot)
{
	struct
	{
		const char* m_pDrive;
		bool m_bResult;
	} Cases[] = {{"", false}, {"AB", false}, {"//", false}, {"C", false}, {"/", true}, {"\\", true}};
	CKeepDir Keep;
	std::string Before = CDiskUtil::GetDir().Str();
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(CDiskUtil::ChangeDrive(Case.m_pDrive), Case.m_bResult) << Case.m_pDrive;
		EXPECT_EQ(std::string(CDiskUtil::GetDir().Str()), Before);
	}
	EXPECT_STREQ(CDiskUtil::GetDrive().Str(), "/");
	TList_SortableVector<CStr> lDrives = CDiskUtil::GetDrives();
	ASSERT_GE(lDrives.Len(), 1);
	EXPECT_STREQ(lDrives[0].Str(), "/");
	EXPECT_EQ(std::string(CDiskUtil::GetDir().Str()), Before);
}

// ---------------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------------
TEST(DiskUtil, MakeChangeAndRemoveDir)
{
	CTempFolder Tmp;
	CKeepDir Keep;
	EXPECT_TRUE(CDiskUtil::MakeDir(Tmp.m_Path.c_str(), "one"));
	EXPECT_FALSE(CDiskUtil::MakeDir(Tmp.m_Path.c_str(), "one")); // exists
	EXPECT_TRUE(IsFolder(Tmp / "one"));

	EXPECT_TRUE(CDiskUtil::ChangeDir((Tmp / "ONE").c_str())); // resolved without regard to case
	EXPECT_STREQ(CDiskUtil::GetDir().Str(), (Tmp / "one").c_str());
	EXPECT_FALSE(CDiskUtil::ChangeDir((Tmp / "missing").c_str()));
	EXPECT_TRUE(CDiskUtil::ChangeDir(Tmp.m_Path.c_str()));

	WriteFile(Tmp / "one/f", "x");
	EXPECT_FALSE(CDiskUtil::RemoveDir(Tmp.m_Path.c_str(), "one")); // not empty
	ASSERT_EQ(unlink((Tmp / "one/f").c_str()), 0);
	EXPECT_TRUE(CDiskUtil::RemoveDir(Tmp.m_Path.c_str(), "one"));
	EXPECT_FALSE(Exists(Tmp / "one"));
	EXPECT_FALSE(CDiskUtil::RemoveDir((Tmp / "one").c_str()));

	// A current folder that was removed has no name: the text is empty.
	ASSERT_TRUE(CDiskUtil::MakeDir(Tmp.m_Path.c_str(), "gone"));
	ASSERT_TRUE(CDiskUtil::ChangeDir((Tmp / "gone").c_str()));
	ASSERT_EQ(rmdir((Tmp / "gone").c_str()), 0);
	EXPECT_STREQ(CDiskUtil::GetDir().Str(), "");
}

TEST(DiskUtil, CreatePathMakesEveryMissingFolder)
{
	CTempFolder Tmp;
	std::string Before = CDiskUtil::GetDir().Str();

	// Mixed separators, doubled and trailing ones.
	std::string Path = Tmp.m_Path + "\\a/b\\\\c/";
	EXPECT_TRUE(CDiskUtil::CreatePath(Path.c_str()));
	EXPECT_TRUE(IsFolder(Tmp / "a/b/c"));
	EXPECT_EQ(std::string(CDiskUtil::GetDir().Str()), Before);

	// Everything exists already.
	EXPECT_TRUE(CDiskUtil::CreatePath((Tmp / "a/b/c").c_str()));
	EXPECT_EQ(std::string(CDiskUtil::GetDir().Str()), Before);

	// An existing folder is found without regard to case and not made again.
	EXPECT_TRUE(CDiskUtil::CreatePath((Tmp / "A/B/d").c_str()));
	EXPECT_TRUE(IsFolder(Tmp / "a/b/d"));
	EXPECT_FALSE(Exists(Tmp / "A"));

	EXPECT_TRUE(CDiskUtil::CreatePath(""));
}

TEST(DiskUtil, CreatePathFailsOnAFileInTheWayWithoutMovingCurrentFolder)
{
	CTempFolder Tmp;
	WriteFile(Tmp / "file", "x");
	std::string Before = CDiskUtil::GetDir().Str();
	EXPECT_FALSE(CDiskUtil::CreatePath((Tmp / "file/sub").c_str()));
	EXPECT_FALSE(CDiskUtil::CreatePath((Tmp / "file").c_str()));
	EXPECT_EQ(std::string(CDiskUtil::GetDir().Str()), Before);
	EXPECT_EQ(ReadFile(Tmp / "file"), "x");
}

TEST(DiskUtil, CreatePathResolvesRelativePathsFromCurrentFolder)
{
	CTempFolder Tmp;
	CKeepDir Keep;
	ASSERT_EQ(chdir(Tmp.m_Path.c_str()), 0);
	ASSERT_EQ(mkdir("x", 0777), 0);
	// "x" exists; "x/y/z" must land below it, not be built from a folder entered on
	// the way.
	EXPECT_TRUE(CDiskUtil::CreatePath("x\\y\\z"));
	EXPECT_TRUE(IsFolder(Tmp / "x/y/z"));
	EXPECT_FALSE(Exists(Tmp / "x/y/x"));
	EXPECT_STREQ(CDiskUtil::GetDir().Str(), Tmp.m_Path.c_str());
}

TEST(DiskUtil, DelTreeDeletesEverythingBelow)
{
	CTempFolder Tmp;
	ASSERT_TRUE(CDiskUtil::CreatePath((Tmp / "t/a/b").c_str()));
	ASSERT_TRUE(CDiskUtil::CreatePath((Tmp / "t/empty").c_str()));
	WriteFile(Tmp / "t/top.txt", "1");
	WriteFile(Tmp / "t/a/mid.bin", "2");
	WriteFile(Tmp / "t/a/b/deep", "3");
	EXPECT_TRUE(CDiskUtil::DelTree((Tmp / "T").c_str()));
	EXPECT_FALSE(Exists(Tmp / "t"));

	EXPECT_FALSE(CDiskUtil::DelTree((Tmp / "t").c_str())); // gone
	WriteFile(Tmp / "plain", "x");
	EXPECT_FALSE(CDiskUtil::DelTree((Tmp / "plain").c_str())); // not a folder
	EXPECT_TRUE(Exists(Tmp / "plain"));
}

TEST(DiskUtil, DelTreeNeverFollowsLinksOutOfTheTree)
{
	CTempFolder Tmp;
	ASSERT_TRUE(CDiskUtil::CreatePath((Tmp / "outside/keep").c_str()));
	WriteFile(Tmp / "outside/keep/precious", "p");
	WriteFile(Tmp / "outside/file", "f");
	ASSERT_TRUE(CDiskUtil::CreatePath((Tmp / "tree/sub").c_str()));
	ASSERT_EQ(symlink((Tmp / "outside").c_str(), (Tmp / "tree/linkdir").c_str()), 0);
	ASSERT_EQ(symlink((Tmp / "outside/file").c_str(), (Tmp / "tree/sub/linkfile").c_str()), 0);
	ASSERT_EQ(symlink((Tmp / "nowhere").c_str(), (Tmp / "tree/dangling").c_str()), 0);

	EXPECT_TRUE(CDiskUtil::DelTree((Tmp / "tree").c_str()));
	EXPECT_FALSE(Exists(Tmp / "tree"));
	EXPECT_EQ(ReadFile(Tmp / "outside/keep/precious"), "p");
	EXPECT_EQ(ReadFile(Tmp / "outside/file"), "f");

	// A link given as the tree: only the link goes.
	ASSERT_EQ(symlink((Tmp / "outside").c_str(), (Tmp / "link").c_str()), 0);
	EXPECT_TRUE(CDiskUtil::DelTree((Tmp / "link").c_str()));
	EXPECT_FALSE(Exists(Tmp / "link"));
	EXPECT_EQ(ReadFile(Tmp / "outside/keep/precious"), "p");
}

// ---------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------
TEST(DiskUtil, DelFileOnDiskAndRAMVolume)
{
	CTempFolder Tmp;
	WriteFile(Tmp / "f", "x");
	EXPECT_TRUE(CDiskUtil::DelFile((Tmp / "F").c_str()));
	EXPECT_FALSE(Exists(Tmp / "f"));
	EXPECT_FALSE(CDiskUtil::DelFile((Tmp / "f").c_str()));
	ASSERT_EQ(mkdir((Tmp / "dir").c_str(), 0777), 0);
	EXPECT_FALSE(CDiskUtil::DelFile((Tmp / "dir").c_str())); // folders are not files
	EXPECT_TRUE(IsFolder(Tmp / "dir"));

	EXPECT_FALSE(CDiskUtil::DelFile("RAM:DiskUtil_missing"));
	CRAMDisk::Get().CreateFile("DiskUtil_del", 3);
	{
		CCFile Open;
		Open.Open("RAM:DiskUtil_del", FILEMODE_READ | FILEMODE_BINARY);
		EXPECT_FALSE(CDiskUtil::DelFile("RAM:DiskUtil_del")); // a stream has it open
	}
	EXPECT_TRUE(CDiskUtil::DelFile("RAM:DiskUtil_del"));
	EXPECT_EQ(CRAMDisk::Get().Find("DiskUtil_del"), nullptr);
}

TEST(DiskUtil, RenameFileMovesAndReplaces)
{
	CTempFolder Tmp;
	WriteFile(Tmp / "a", "A");
	WriteFile(Tmp / "b", "B");
	EXPECT_TRUE(CDiskUtil::RenameFile((Tmp / "a").c_str(), (Tmp / "b").c_str()));
	EXPECT_EQ(ReadFile(Tmp / "b"), "A");
	EXPECT_FALSE(Exists(Tmp / "a"));
	EXPECT_FALSE(CDiskUtil::RenameFile((Tmp / "a").c_str(), (Tmp / "c").c_str()));
}

TEST(DiskUtil, FileExistsAsksTheRightVolume)
{
	CTempFolder Tmp;
	WriteFile(Tmp / "here.txt", "x");
	ASSERT_EQ(mkdir((Tmp / "dir").c_str(), 0777), 0);
	EXPECT_TRUE(CDiskUtil::FileExists((Tmp / "here.txt").c_str()));
	EXPECT_TRUE(CDiskUtil::FileExists((Tmp / "HERE.TXT").c_str()));
	EXPECT_FALSE(CDiskUtil::FileExists((Tmp / "gone.txt").c_str()));
	EXPECT_FALSE(CDiskUtil::FileExists((Tmp / "dir").c_str()));
	EXPECT_FALSE(CDiskUtil::FileExists(""));

	CRAMDisk::Get().CreateFile("DiskUtil_exists", 1);
	EXPECT_TRUE(CDiskUtil::FileExists("RAM:DiskUtil_exists"));
	EXPECT_FALSE(CDiskUtil::FileExists("RAM:DiskUtil_none"));
	// A "RAM:" name never reaches the disk, even when the rest names a disk file.
	EXPECT_FALSE(CDiskUtil::FileExists(("RAM:" + (Tmp / "here.txt")).c_str()));
	EXPECT_TRUE(CDiskUtil::DelFile("RAM:DiskUtil_exists"));
}

TEST(DiskUtil, CpyFileCopiesInChunks)
{
	CTempFolder Tmp;
	std::vector<uint8> Data = Sample(1000, true);
	std::string Text(Data.begin(), Data.end());
	WriteFile(Tmp / "src", Text);
	WriteFile(Tmp / "empty", "");
	WriteFile(Tmp / "long", std::string(5000, 'z'));

	struct
	{
		const char* m_pSource;
		const char* m_pDest;
		int m_Chunk;
		std::string m_Expected;
	} Cases[] = {
		{"src", "d1", 524288, Text},
		{"src", "d2", 7, Text},   // 143 chunks, the last one short
		{"src", "d3", 1, Text},
		{"src", "long", 100, Text}, // a longer destination is cut to the source
		{"empty", "d4", 524288, ""},
	};
	for (const auto& Case : Cases)
	{
		EXPECT_TRUE(CDiskUtil::CpyFile((Tmp / Case.m_pSource).c_str(), (Tmp / Case.m_pDest).c_str(), Case.m_Chunk))
			<< Case.m_pDest;
		EXPECT_TRUE(std::filesystem::exists(Tmp / Case.m_pDest)) << Case.m_pDest;
		EXPECT_EQ(ReadFile(Tmp / Case.m_pDest), Case.m_Expected) << Case.m_pDest;
	}
}

TEST(DiskUtil, CpyFileRefusesWhatCannotWork)
{
	CTempFolder Tmp;
	WriteFile(Tmp / "src", "content");
	// A chunk of 0 would never make progress.
	EXPECT_FALSE(CDiskUtil::CpyFile((Tmp / "src").c_str(), (Tmp / "d0").c_str(), 0));
	EXPECT_FALSE(CDiskUtil::CpyFile((Tmp / "src").c_str(), (Tmp / "d0").c_str(), -5));
	EXPECT_FALSE(Exists(Tmp / "d0"));
	// Missing source, destination in a missing folder.
	EXPECT_FALSE(CDiskUtil::CpyFile((Tmp / "none").c_str(), (Tmp / "d1").c_str(), 16));
	EXPECT_FALSE(CDiskUtil::CpyFile((Tmp / "src").c_str(), (Tmp / "no/such/d").c_str(), 16));
	// Onto itself (also under another spelling): the source is kept.
	EXPECT_FALSE(CDiskUtil::CpyFile((Tmp / "src").c_str(), (Tmp / "src").c_str(), 16));
	EXPECT_FALSE(CDiskUtil::CpyFile((Tmp / "src").c_str(), (Tmp / "SRC").c_str(), 16));
	EXPECT_EQ(ReadFile(Tmp / "src"), "content");
}

TEST(DiskUtil, CpyFileBetweenRAMVolumeAndDisk)
{
	CTempFolder Tmp;
	WriteFile(Tmp / "src", "ram trip");
	ASSERT_TRUE(CDiskUtil::CpyFile((Tmp / "src").c_str(), "RAM:DiskUtil_copy", 3));
	ASSERT_TRUE(CDiskUtil::CpyFile("RAM:DiskUtil_copy", (Tmp / "back").c_str(), 3));
	EXPECT_EQ(ReadFile(Tmp / "back"), "ram trip");
	// Onto itself on the RAM volume: refused, the file is kept.
	EXPECT_FALSE(CDiskUtil::CpyFile("RAM:DiskUtil_copy", "RAM:DiskUtil_copy", 3));
	EXPECT_TRUE(CDiskUtil::FileExists("RAM:DiskUtil_copy"));
	EXPECT_TRUE(CDiskUtil::DelFile("RAM:DiskUtil_copy"));
}

TEST(DiskUtil, ReadFileToArrayAndCreateCCFile)
{
	CTempFolder Tmp;
	WriteFile(Tmp / "data", "abc");
	std::vector<uint8> Expected = {'a', 'b', 'c'};
	EXPECT_EQ(BytesOf(CDiskUtil::ReadFileToArray((Tmp / "data").c_str(), FILEMODE_READ | FILEMODE_BINARY)), Expected);
	WriteFile(Tmp / "empty", "");
	EXPECT_EQ(CDiskUtil::ReadFileToArray((Tmp / "empty").c_str(), FILEMODE_READ | FILEMODE_BINARY).Len(), 0);
	EXPECT_THROW(CDiskUtil::ReadFileToArray((Tmp / "none").c_str(), FILEMODE_READ | FILEMODE_BINARY), CCException);

	spCCFile spFile = CDiskUtil::CreateCCFile((Tmp / "new").c_str(), FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
	spFile->Write("xyz", mint(3));
	spFile->Close();
	EXPECT_EQ(ReadFile(Tmp / "new"), "xyz");
	EXPECT_THROW(CDiskUtil::CreateCCFile((Tmp / "none").c_str(), FILEMODE_READ), CCException);

	// A memory handle shares the array's data.
	TList_Vector<uint8> lBytes = ListOf({1, 2});
	spCCFile spMem = CDiskUtil::CreateCCFile(lBytes, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
	spMem->SeekToEnd();
	spMem->Write(uint8(3));
	spMem->Close();
	EXPECT_EQ(BytesOf(lBytes), (std::vector<uint8> {1, 2, 3}));
}

TEST(DiskUtil, FileTimesRoundTrip)
{
	CTempFolder Tmp;
	WriteFile(Tmp / "f", "12345");
	CFileInfo Info = CDiskUtil::FileTimeGet((Tmp / "f").c_str());
	EXPECT_EQ(Info.m_Size, 5u);
	// File times count from 1601: any file of this century is past 2000-01-01.
	EXPECT_GT(Info.m_TimeLastWrite, 125911584000000000LL);

	CFileInfo Set = Info;
	Set.m_TimeLastWrite = 130000000000000000LL; // 2012
	Set.m_TimeLastAccess = 130000000010000000LL;
	CDiskUtil::FileTimeSet((Tmp / "F").c_str(), Set);
	CFileInfo Back = CDiskUtil::FileTimeGet((Tmp / "f").c_str());
	EXPECT_EQ(Back.m_TimeLastWrite, Set.m_TimeLastWrite);
	EXPECT_EQ(Back.m_TimeLastAccess, Set.m_TimeLastAccess);
	EXPECT_TRUE(Back == Set);

	// A read-only file gets its times too.
	ASSERT_EQ(chmod((Tmp / "f").c_str(), 0444), 0);
	Set.m_TimeLastWrite += 10000000;
	CDiskUtil::FileTimeSet((Tmp / "f").c_str(), Set);
	EXPECT_EQ(CDiskUtil::FileTimeGet((Tmp / "f").c_str()).m_TimeLastWrite, Set.m_TimeLastWrite);
}

// File times past what the system clock counts (before 1678 or after 2262 in
// nanoseconds) are held at its ends, never wrapped to the other side of 1970; the file
// system may hold them closer still.
TEST(DiskUtil, ExtremeFileTimesDoNotWrap)
{
	CTempFolder Tmp;
	WriteFile(Tmp / "f", "x");
	const int64 Epoch1970 = 116444736000000000LL; // 1970-01-01 in file time
	const int64 Year2030 = 135379296000000000LL; // file systems keep at least up to 2038
	CFileInfo Set = CDiskUtil::FileTimeGet((Tmp / "f").c_str());
	Set.m_TimeLastWrite = INT64_MAX;
	Set.m_TimeLastAccess = INT64_MIN;
	CDiskUtil::FileTimeSet((Tmp / "f").c_str(), Set);
	CFileInfo Back = CDiskUtil::FileTimeGet((Tmp / "f").c_str());
	EXPECT_GT(Back.m_TimeLastWrite, Year2030);
	EXPECT_LT(Back.m_TimeLastAccess, Epoch1970);
}

TEST(DiskUtil, FileTimesReportMissingFiles)
{
	CTempFolder Tmp;
	std::string Missing = Tmp / "none%s";
	try
	{
		CDiskUtil::FileTimeGet(Missing.c_str());
		FAIL() << "no exception";
	}
	catch (CCException& e)
	{
		EXPECT_EQ(std::string(e.GetMessage()), "Unable to open file " + Missing);
		EXPECT_NE(std::string(e.GetFunction()).find("CDiskUtil::GetFileTime"), std::string::npos);
	}
	try
	{
		CDiskUtil::FileTimeSet(Missing.c_str(), CFileInfo());
		FAIL() << "no exception";
	}
	catch (CCException& e)
	{
		EXPECT_EQ(std::string(e.GetMessage()), "Unable to open file " + Missing);
		EXPECT_NE(std::string(e.GetFunction()).find("CDiskUtil::SetFileTime"), std::string::npos);
	}
}

TEST(DiskUtil, FileInfoComparisons)
{
	static_assert(sizeof(CFileInfo) == 32, "four 64-bit fields");
	CFileInfo a;
	a.m_Size = 10;
	a.m_TimeLastWrite = 1000000000;
	a.m_TimeCreation = 1;
	a.m_TimeLastAccess = 2;
	struct
	{
		uint64 m_Size;
		int64 m_WriteDelta;
		bool m_bEqual;
		bool m_bAlmost;
	} Cases[] = {
		{10, 0, true, true},
		{11, 0, false, false},
		{10, 1, false, true},
		{10, 20000001, false, true},
		{10, -40000000, false, true},
		{10, 40000001, false, false},
		{9, 5, false, false},
	};
	for (const auto& Case : Cases)
	{
		CFileInfo b;
		b.m_Size = Case.m_Size;
		b.m_TimeLastWrite = a.m_TimeLastWrite + Case.m_WriteDelta;
		b.m_TimeCreation = 77; // not compared
		EXPECT_EQ(a == b, Case.m_bEqual) << Case.m_WriteDelta;
		EXPECT_EQ(a.AlmostEqual(b), Case.m_bAlmost) << Case.m_WriteDelta;
	}
	// Extreme times do not overflow the comparison.
	CFileInfo Lo, Hi;
	Lo.m_TimeLastWrite = INT64_MIN;
	Hi.m_TimeLastWrite = INT64_MAX;
	EXPECT_FALSE(Lo.AlmostEqual(Hi));
}

// ---------------------------------------------------------------------------------
// Compression of whole contents
// ---------------------------------------------------------------------------------
TEST(DiskUtil, CompressDecompressRoundTripOfLZSS)
{
	for (int Type : {6, 7})
		for (int Level = 0; Level <= 2; Level++)
			for (bool bNoise : {false, true})
				for (int Len : {0, 1, 100, 20000})
				{
					std::vector<uint8> Data = Sample(Len, bNoise);
					TList_Vector<uint8> lBlock = CDiskUtil::Compress(ListOf(Data), ECompressTypes(Type), ESettings(Level));
					ASSERT_GE(lBlock.Len(), 5);
					EXPECT_EQ(CCompress::GetUncompressedLength(lBlock.GetBasePtr()), uint32(Len));
					EXPECT_EQ(BytesOf(CDiskUtil::Decompress(lBlock)), Data)
						<< "type " << Type << " level " << Level << " len " << Len;
				}
	// Text compresses: a match of at most 18 bytes per token of about 2 bytes.
	EXPECT_LT(CDiskUtil::Compress(ListOf(Sample(20000, false)), COMPRESSTYPE_LZSS, COMPRESSLEVEL_HIGH).Len(), 5000);
}

TEST(DiskUtil, DecompressTakesStoredBlocksOfEveryCoder)
{
	std::vector<uint8> Noise = Sample(300, true);
	for (int Type : {2, 3, 6, 7})
	{
		TList_Vector<uint8> lBlock = CDiskUtil::Compress(ListOf(Noise), ECompressTypes(Type), COMPRESSLEVEL_NORMAL);
		ASSERT_GE(lBlock.Len(), 5);
		// Noise does not shrink, so every coder stores it.
		ASSERT_EQ(lBlock[4], 0) << "type " << Type;
		EXPECT_EQ(BytesOf(CDiskUtil::Decompress(lBlock)), Noise) << "type " << Type;
	}
	// A stored block written by hand.
	TList_Vector<uint8> lStored = ListOf({3, 0, 0, 0, 0, 'a', 'b', 'c'});
	EXPECT_EQ(BytesOf(CDiskUtil::Decompress(lStored)), (std::vector<uint8> {'a', 'b', 'c'}));
}

TEST(DiskUtil, DecompressDataFileOpensTheExpandedFile)
{
	CTempFolder Dir;
	std::string Path = Dir / "packed.xdf";
	{
		TPtr<CDataFile> spWriter = new CDataFile;
		spWriter->Create(CStr(Path.c_str()), 3);
		spWriter->BeginEntry("FIRST");
		spWriter->GetFile()->Write("abcd", 4);
		spWriter->EndEntry(7, 8);
		spWriter->Close();
	}
	TList_Vector<uint8> lRaw = CDiskUtil::ReadFileToArray(CStr(Path.c_str()), FILEMODE_READ | FILEMODE_BINARY);
	TList_Vector<uint8> lPacked = CDiskUtil::Compress(lRaw, COMPRESSTYPE_LZSS, COMPRESSLEVEL_NORMAL);
	TPtr<CDataFile> spData = CDiskUtil::DecompressDataFile(lPacked);
	ASSERT_TRUE(spData);
	EXPECT_TRUE(spData->GetNext("FIRST"));
	EXPECT_EQ(spData->GetUserData(), 7);
	EXPECT_EQ(BytesOf(spData->ReadEntry()), (std::vector<uint8> {'a', 'b', 'c', 'd'}));

	// Expanded bytes that are no data file are refused as one.
	TList_Vector<uint8> lNoise = CDiskUtil::Compress(ListOf(Sample(200, true)), COMPRESSTYPE_LZSS, COMPRESSLEVEL_NORMAL);
	EXPECT_THROW(CDiskUtil::DecompressDataFile(lNoise), CCException);
}

TEST(DiskUtil, CompressRefusesTypesWithoutCoder)
{
	for (int Type : {0, 1, 4, 5, 8})
	{
		try
		{
			CDiskUtil::Compress(ListOf({1, 2, 3}), ECompressTypes(Type), COMPRESSLEVEL_NORMAL);
			ADD_FAILURE() << "type " << Type;
		}
		catch (CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), "No compressor.");
		}
	}
}

TEST(DiskUtil, DecompressRefusesDamagedBlocks)
{
	std::vector<uint8> Data = Sample(5000, false);
	for (int Type : {6, 7})
	{
		TList_Vector<uint8> lBlock = CDiskUtil::Compress(ListOf(Data), ECompressTypes(Type), COMPRESSLEVEL_HIGH);
		std::vector<uint8> Block = BytesOf(lBlock);
		// Every truncation raises (or, where the cut falls on the end, decodes right).
		for (size_t n = 0; n < Block.size(); n++)
		{
			TList_Vector<uint8> lCut = ListOf(std::vector<uint8>(Block.begin(), Block.begin() + long(n)));
			try
			{
				EXPECT_EQ(BytesOf(CDiskUtil::Decompress(lCut)), Data) << n;
			}
			catch (CCException&)
			{
			}
		}
	}
	// A claim of 2 GB in a tiny block is refused before anything is allocated.
	TList_Vector<uint8> lHuge = ListOf({0xFF, 0xFF, 0xFF, 0x7F, 0, 'x'});
	EXPECT_THROW(CDiskUtil::Decompress(lHuge), CCException);
	TList_Vector<uint8> lHugeCoded = ListOf({0xFF, 0xFF, 0xFF, 0x7F, 1, 1, 0, 0, 0, 0, 0, 0});
	EXPECT_THROW(CDiskUtil::Decompress(lHugeCoded), CCException);
	TList_Vector<uint8> lBadMethod = ListOf({1, 0, 0, 0, 9, 'x'});
	EXPECT_THROW(CDiskUtil::Decompress(lBadMethod), CCException);
}

namespace
{
// A well-formed type 6 block of _Size bytes (f = L = 24, t = 3) that expands to
// _Len bytes of 'z': three literals, then matches that copy everything so far (each
// doubles the output) up to the 16 MiB window, then whole windows.
TList_Vector<uint8> ExpandingBlock(uint32 _Len, size_t _Size)
{
	std::vector<uint8> Block = {uint8(_Len), uint8(_Len >> 8), uint8(_Len >> 16), uint8(_Len >> 24), 1, 0};
	uint64 Acc = 0;
	uint32 nAcc = 0;
	auto Put = [&](uint64 _Value, uint32 _nBits) {
		Acc |= _Value << nAcc;
		nAcc += _nBits;
		while (nAcc >= 8)
		{
			Block.push_back(uint8(Acc));
			Acc >>= 8;
			nAcc -= 8;
		}
	};
	Put(24, 8);
	Put(24, 8);
	Put(3, 8);
	Put(18, 8);
	for (int i = 0; i < 3; i++)
		Put(uint64('z') << 1, 9);
	const uint32 Window = 1u << 24;
	for (uint32 Pos = 3; Pos < _Len;)
	{
		uint32 Fill = Pos < Window ? Pos : Window;
		uint32 Copy = Fill < _Len - Pos ? Fill : _Len - Pos;
		Put(1 | (uint64(Copy - 3) << 25), 49);  // match at window position 0
		Pos += Copy;
	}
	Put(0, 7);
	EXPECT_LE(Block.size(), _Size) << "the tokens of " << _Len << " bytes do not fit";
	Block.resize(_Size, 0);
	return ListOf(Block);
}
} // namespace

TEST(DiskUtil, DecompressRefusesMoreThanTheLimit)
{
	// 551 bytes that expand to 1 GiB: refused under the default limit before the
	// output is allocated.
	std::string Message = MessageOf([] { CDiskUtil::Decompress(ExpandingBlock(1u << 30, 551)); });
	EXPECT_NE(Message.find("more than the limit of 268435456"), std::string::npos) << Message;
	EXPECT_NE(MessageOf([] { CDiskUtil::DecompressToMemoryFile(ExpandingBlock(1u << 30, 551)); }), "");
	EXPECT_NE(MessageOf([] { CDiskUtil::DecompressDataFile(ExpandingBlock(1u << 30, 551)); }), "");

	// The same form at 4 MiB decodes, and a caller's limit one byte lower refuses it.
	TList_Vector<uint8> lBlock = ExpandingBlock(4u << 20, 200);
	TList_Vector<uint8> lOut = CDiskUtil::Decompress(lBlock);
	ASSERT_EQ(lOut.Len(), 4 << 20);
	EXPECT_EQ(lOut[0], 'z');
	EXPECT_EQ(lOut[(4 << 20) - 1], 'z');
	EXPECT_EQ(std::count(lOut.GetBasePtr(), lOut.GetBasePtr() + lOut.Len(), uint8('z')), 4 << 20);
	EXPECT_NE(MessageOf([&] { CDiskUtil::Decompress(lBlock, (4u << 20) - 1); }).find("limit"), std::string::npos);
	EXPECT_EQ(CDiskUtil::DecompressToMemoryFile(lBlock, 4u << 20)->Length(), 4 << 20);
	// A limit past what an array can hold is held to that.
	EXPECT_EQ(CDiskUtil::Decompress(lBlock, 0xFFFFFFFFu).Len(), 4 << 20);
}

TEST(DiskUtil, DecompressToMemoryFileReadsBack)
{
	std::vector<uint8> Data = Sample(2000, false);
	TList_Vector<uint8> lBlock = CDiskUtil::Compress(ListOf(Data), COMPRESSTYPE_LZSS_HUFFMAN, COMPRESSLEVEL_HIGH);
	spCCFile spFile = CDiskUtil::DecompressToMemoryFile(lBlock);
	ASSERT_EQ(spFile->Length(), 2000);
	EXPECT_EQ(spFile->Pos(), 0);
	std::vector<uint8> Back(2000);
	spFile->Read(Back.data(), mint(Back.size()));
	EXPECT_EQ(Back, Data);
	EXPECT_TRUE(spFile->EndOfFile());
}

// ---------------------------------------------------------------------------------
// Switches and forwards
// ---------------------------------------------------------------------------------
TEST(DiskUtil, CorruptMaskForwardsToByteStreamManager)
{
	const int Old = CDiskUtil::GetCorrupt();
	CDiskUtil::RemoveCorrupt(-1);
	EXPECT_EQ(CDiskUtil::GetCorrupt(), 0);
	CDiskUtil::AddCorrupt(2);
	CDiskUtil::AddCorrupt(1);
	EXPECT_EQ(CDiskUtil::GetCorrupt(), 3);
	EXPECT_EQ(CByteStream::GetCorrupt(), 3);
	CDiskUtil::RemoveCorrupt(1);
	EXPECT_EQ(CDiskUtil::GetCorrupt(), 2);
	CDiskUtil::RemoveCorrupt(-1);
	CDiskUtil::AddCorrupt(Old);
}

TEST(DiskUtil, SearchPathForwards)
{
	CStr OldBase = CByteStream::SearchPath_GetBase();
	const int nOld = CByteStream::SearchPath_GetNumPaths();
	CDiskUtil::SearchPath_SetBase("DiskUtil_BASE\\");
	EXPECT_STREQ(CByteStream::SearchPath_GetBase().Str(), "diskutil_base\\");
	CDiskUtil::SearchPath_Add("/tmp/diskutil_search/");
	ASSERT_EQ(CByteStream::SearchPath_GetNumPaths(), nOld + 1);
	EXPECT_STREQ(CByteStream::SearchPath_GetPath(nOld).Str(), "/tmp/diskutil_search/");
	CDiskUtil::SearchPath_SetBase(OldBase);
}

TEST(DiskUtil, ArchiveSwitchesForwardToTheByteStreamManager)
{
	CTempFolder Dir;
	CDiskUtil::XDF_Stop();
	EXPECT_STREQ(CDiskUtil::XDF_GetRecord().Str(), "");
	EXPECT_STREQ(CDiskUtil::XDF_GetUse().Str(), "");
	const std::string Recording = Dir.File("rec.xdl");
	CDiskUtil::XDF_Record(Recording.c_str(), "base\\");
	EXPECT_STREQ(CDiskUtil::XDF_GetRecord().Str(), Recording.c_str());
	EXPECT_STREQ(CDiskUtil::XDF_GetRecordBase().Str(), "BASE\\");
	EXPECT_NE(CByteStream::XDF_GetRecord(), nullptr);
	// A missing archive is refused and none is in use.
	EXPECT_NE(MessageOf([&] { CDiskUtil::XDF_Use(Dir.File("arc.xdf").c_str(), nullptr); }), "");
	EXPECT_STREQ(CDiskUtil::XDF_GetUse().Str(), "");
	CDiskUtil::XDF_Stop();
	EXPECT_STREQ(CDiskUtil::XDF_GetRecord().Str(), "");
	EXPECT_STREQ(CDiskUtil::XDF_GetUse().Str(), "");
	// Stopping wrote the (empty) recording: no names, files or blocks.
	struct stat St;
	ASSERT_EQ(stat(Recording.c_str(), &St), 0);
	EXPECT_EQ(St.st_size, 12);
}
