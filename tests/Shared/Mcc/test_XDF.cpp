// The read-order archive: recording the reads of files through CCFile, the stored
// tables (golden bytes), checking forged tables, compiling and serving reads from the
// archive with the fall-back to the disk file.
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MFile_Streams.h"
#include "MFile_XDF.h"
#include "MRTC_Misc.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{
using NTestSupport::ReadBytes;
using NTestSupport::WriteBytes;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;

std::string g_XDFTrace;
void XDFTraceSink(const char* _pText)
{
	g_XDFTrace += _pText;
}

// Captures trace text and ends any recording or archive use when the test ends.
class CXDFSession
{
	PFN_MRTC_TraceSink m_pfnOld;

public:
	CXDFSession()
	{
		CByteStream::XDF_Stop();
		g_XDFTrace.clear();
		m_pfnOld = MRTC_SetTraceSink(XDFTraceSink);
	}
	~CXDFSession()
	{
		CByteStream::XDF_Stop();
		MRTC_SetTraceSink(m_pfnOld);
	}
};

std::vector<uint8> Pattern(int _Len, int _Seed)
{
	std::vector<uint8> l(static_cast<size_t>(_Len));
	for (int i = 0; i < _Len; i++)
		l[size_t(i)] = uint8((i * 7 + _Seed * 31 + (i >> 8)) & 0xFF);
	return l;
}

// Little-endian table builder.
struct CLE
{
	std::vector<uint8> m_l;
	CLE& I(int32 _v)
	{
		for (int i = 0; i < 4; i++)
			m_l.push_back(uint8(uint32(_v) >> (i * 8)));
		return *this;
	}
	CLE& S(const char* _p, size_t _n)
	{
		m_l.insert(m_l.end(), (const uint8*)_p, (const uint8*)_p + _n);
		return *this;
	}
};

// The tables of the two-block chain: file "a.bin", 100 bytes at 0 and 100 at 500.
std::vector<uint8> TwoBlockTables()
{
	CLE t;
	t.I(6).S("a.bin", 6);
	t.I(1).I(0).I(0).I(1).I(0);
	t.I(2).I(1).I(0).I(100).I(0).I(0).I(-1).I(0).I(100).I(500).I(0);
	return t.m_l;
}

// Reads the tables in _lBytes with CXDF::Read over a memory file.
void ReadTables(CXDF& _XDF, std::vector<uint8> _lBytes)
{
	CCFile File;
	File.Open(_lBytes.data(), int(_lBytes.size()), int(_lBytes.size()));
	_XDF.Read(&File);
}

void ReadTablesFromFile(CXDF& _XDF, const std::string& _Path)
{
	ReadTables(_XDF, ReadBytes(_Path));
}

std::vector<uint8> ReadThroughFile(CCFile& _File, int _Pos, int _Len)
{
	std::vector<uint8> l(static_cast<size_t>(_Len));
	_File.Seek(_Pos);
	_File.Read(l.data(), mint(_Len));
	return l;
}

std::vector<uint8> Slice(const std::vector<uint8>& _l, int _Pos, int _Len)
{
	return std::vector<uint8>(_l.begin() + _Pos, _l.begin() + _Pos + _Len);
}
} // namespace

// ---------------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------------
TEST(XDFRecord, TwoReadsApartGiveTheTwoBlockChainByteForByte)
{
	CTempFolder Dir;
	CXDFSession Session;
	WriteBytes(Dir.File("a.bin"), Pattern(1000, 1));
	const std::string Base = Dir.m_Path + "/";
	CByteStream::XDF_Record(Dir.File("rec.xdl").c_str(), Base.c_str());
	{
		CCFile File;
		File.Open(Dir.File("a.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
		ReadThroughFile(File, 0, 100);
		ReadThroughFile(File, 500, 100);
		File.Close();
	}
	CByteStream::XDF_Stop();
	EXPECT_EQ(ReadBytes(Dir.File("rec.xdl")), TwoBlockTables());
}

TEST(XDFRecord, RecordingRules)
{
	CTempFolder Dir;
	CXDFSession Session;
	WriteBytes(Dir.File("a.bin"), Pattern(300, 1));
	WriteBytes(Dir.File("b.bin"), Pattern(300, 2));
	WriteBytes(Dir.File("empty.bin"), {});
	const std::string Base = Dir.m_Path + "/";
	CByteStream::XDF_Record(Dir.File("sub/rec.xdl").c_str(), Base.c_str());
	EXPECT_STREQ(CDiskUtil::XDF_GetRecordBase().Str(), CStr(Base.c_str()).UpperCase().Str());
	{
		// Consecutive reads extend one block.
		CCFile A;
		A.Open(Dir.File("a.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
		for (int i = 0; i < 3; i++)
			ReadThroughFile(A, i * 10, 10);
		A.Close();
		// Reopened under another case: the same record, the new block chained.
		std::string Upper = Base + "A.BIN";
		WriteBytes(Upper, Pattern(300, 1));
		CCFile A2;
		A2.Open(Upper.c_str(), FILEMODE_READ | FILEMODE_BINARY);
		ReadThroughFile(A2, 200, 50);
		// An untracked file read meanwhile does not extend the current block.
		CCFile Untracked;
		Untracked.Open(Dir.File("b.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY | FILEMODE_NOARCHIVE);
		ReadThroughFile(Untracked, 0, 100);
		Untracked.Close();
		A2.Close();
		// A file outside the base path is not recorded.
		CCFile Outside;
		std::string OutsideName = Dir.m_Path + "_other.bin";
		WriteBytes(OutsideName, Pattern(20, 3));
		Outside.Open(OutsideName.c_str(), FILEMODE_READ | FILEMODE_BINARY);
		ReadThroughFile(Outside, 0, 20);
		Outside.Close();
		std::remove(OutsideName.c_str());
		// A read that delivers nothing opens no block.
		CCFile Empty;
		Empty.Open(Dir.File("empty.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
		uint8 Byte;
		EXPECT_NE(MessageOf([&] { Empty.Read(&Byte, mint(1)); }), "");
		Empty.Close();
	}
	CByteStream::XDF_Stop();

	CXDF XDF;
	ReadTablesFromFile(XDF, Dir.File("sub/rec.xdl"));
	ASSERT_EQ(XDF.GetNumFiles(), 2);
	ASSERT_EQ(XDF.GetNumBlocks(), 2);
	EXPECT_STREQ(XDF.GetFileName(XDF.GetFile(0)->m_iName), "a.bin");
	EXPECT_STREQ(XDF.GetFileName(XDF.GetFile(1)->m_iName), "empty.bin");
	EXPECT_EQ(XDF.GetFile("A.Bin"), 0);
	EXPECT_EQ(XDF.GetFile("b.bin"), -1);
	EXPECT_EQ(XDF.GetFile(0)->m_iFirstBlock, 0);
	EXPECT_EQ(XDF.GetFile(0)->m_iLastBlock, 1);
	EXPECT_EQ(XDF.GetFile(1)->m_iFirstBlock, -1);
	EXPECT_EQ(XDF.GetFile(1)->m_iLastBlock, -1);
	EXPECT_EQ(XDF.GetBlock(0)->m_SourceOffset, 0);
	EXPECT_EQ(XDF.GetBlock(0)->m_Length, 30);
	EXPECT_EQ(XDF.GetBlock(0)->m_iNext, 1);
	EXPECT_EQ(XDF.GetBlock(1)->m_SourceOffset, 200);
	EXPECT_EQ(XDF.GetBlock(1)->m_Length, 50);
	EXPECT_EQ(XDF.GetBlock(1)->m_iNext, -1);
	EXPECT_EQ(g_XDFTrace.find("MRTC Assert"), std::string::npos) << g_XDFTrace;
}

TEST(XDFRecord, SecondOpenWhileOneIsCurrentKeepsTheFirstBlock)
{
	CTempFolder Dir;
	CXDFSession Session;
	WriteBytes(Dir.File("a.bin"), Pattern(100, 1));
	WriteBytes(Dir.File("b.bin"), Pattern(100, 2));
	const std::string Base = Dir.m_Path + "/";
	CByteStream::XDF_Record(Dir.File("rec.xdl").c_str(), Base.c_str());
	{
		CCFile A, B;
		A.Open(Dir.File("a.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
		ReadThroughFile(A, 0, 10);
		B.Open(Dir.File("b.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
		ReadThroughFile(B, 0, 20);
		B.Close();
		A.Close();
	}
	CByteStream::XDF_Stop();
	EXPECT_NE(g_XDFTrace.find("No good if we start opening files out of order"), std::string::npos);
	EXPECT_EQ(g_XDFTrace.find("shorter than one byte"), std::string::npos) << g_XDFTrace;

	CXDF XDF;
	ReadTablesFromFile(XDF, Dir.File("rec.xdl"));
	ASSERT_EQ(XDF.GetNumBlocks(), 2);
	EXPECT_EQ(XDF.GetBlock(0)->m_iFile, 0);
	EXPECT_EQ(XDF.GetBlock(0)->m_Length, 10);
	EXPECT_EQ(XDF.GetBlock(1)->m_iFile, 1);
	EXPECT_EQ(XDF.GetBlock(1)->m_Length, 20);
}

TEST(XDFRecord, RecordingWithoutReadsListsTheFilesOnly)
{
	CTempFolder Dir;
	CXDFSession Session;
	WriteBytes(Dir.File("x.bin"), Pattern(10, 1));
	CByteStream::XDF_Record(Dir.File("rec.xdl").c_str(), (Dir.m_Path + "/").c_str());
	{
		CCFile File;
		File.Open(Dir.File("x.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
		File.Close();
	}
	CByteStream::XDF_Stop();
	CLE Expected;
	Expected.I(6).S("x.bin", 6).I(1).I(0).I(-1).I(-1).I(0).I(0);
	EXPECT_EQ(ReadBytes(Dir.File("rec.xdl")), Expected.m_l);
}

// A block whose reads end before it starts (a read end reported out of order) is
// reported when it is finished and taken out of the tables and out of its file's chain,
// so the recording stays readable; the next block takes its place.
TEST(XDFRecord, ABlockEndingBeforeItStartsIsReportedAndLeftOut)
{
	CTempFolder Dir;
	CXDFSession Session;
	const std::string Base = Dir.m_Path + "/";
	{
		CXDF Rec;
		Rec.Record_Start(Dir.File("rec.xdl").c_str(), Base.c_str());
		Rec.Record_OpenFile(Dir.File("a.bin").c_str());
		Rec.Record_Read(100);
		Rec.Record_Seek(300);
		Rec.Record_Read(400);
		Rec.Record_Read(250); // the second block of a.bin ends at -50
		Rec.Record_CloseFile(nullptr);
		Rec.Record_OpenFile(Dir.File("b.bin").c_str());
		Rec.Record_Seek(50);
		Rec.Record_Read(60);
		Rec.Record_Read(20); // the only block of b.bin ends at -30
		Rec.Record_Seek(0);
		Rec.Record_Read(5);
		Rec.Record_CloseFile(nullptr);
		EXPECT_EQ(Rec.GetNumBlocks(), 2);
	}
	size_t First = g_XDFTrace.find("MRTC Assert: XDF block shorter than one byte");
	ASSERT_NE(First, std::string::npos) << g_XDFTrace;
	EXPECT_NE(g_XDFTrace.find("XDF block shorter than one byte", First + 1), std::string::npos) << g_XDFTrace;

	CXDF XDF;
	ReadTablesFromFile(XDF, Dir.File("rec.xdl"));
	ASSERT_EQ(XDF.GetNumFiles(), 2);
	ASSERT_EQ(XDF.GetNumBlocks(), 2);
	struct
	{
		int m_iNext, m_iFile, m_Length, m_Source;
	} s_Blocks[] = {{-1, 0, 100, 0}, {-1, 1, 5, 0}};
	for (int i = 0; i < 2; i++)
	{
		EXPECT_EQ(XDF.GetBlock(i)->m_iNext, s_Blocks[i].m_iNext) << i;
		EXPECT_EQ(XDF.GetBlock(i)->m_iFile, s_Blocks[i].m_iFile) << i;
		EXPECT_EQ(XDF.GetBlock(i)->m_Length, s_Blocks[i].m_Length) << i;
		EXPECT_EQ(XDF.GetBlock(i)->m_SourceOffset, s_Blocks[i].m_Source) << i;
		EXPECT_EQ(XDF.GetFile(i)->m_iFirstBlock, i);
		EXPECT_EQ(XDF.GetFile(i)->m_iLastBlock, i);
	}

	// The first block of a recording left out the same way: the file keeps no block.
	{
		CXDF Rec;
		Rec.Record_Start(Dir.File("rec2.xdl").c_str(), Base.c_str());
		Rec.Record_OpenFile(Dir.File("c.bin").c_str());
		Rec.Record_Seek(300);
		Rec.Record_Read(400);
		Rec.Record_Read(250);
		Rec.Record_CloseFile(nullptr);
		EXPECT_EQ(Rec.GetNumBlocks(), 0);
	}
	CXDF XDF2;
	ReadTablesFromFile(XDF2, Dir.File("rec2.xdl"));
	ASSERT_EQ(XDF2.GetNumFiles(), 1);
	EXPECT_EQ(XDF2.GetNumBlocks(), 0);
	EXPECT_EQ(XDF2.GetFile(0)->m_iFirstBlock, -1);
	EXPECT_EQ(XDF2.GetFile(0)->m_iLastBlock, -1);
}

// A recording whose file cannot take the tables is given up when the recording object
// is deleted: the failure does not leave the destructor.
TEST(XDFRecord, RecordingThatCannotBeWrittenIsDroppedQuietly)
{
	struct stat St;
	if (stat("/dev/full", &St) != 0 || !S_ISCHR(St.st_mode))
		GTEST_SKIP() << "no /dev/full to refuse the writes";
	CXDFSession Session;
	auto Record = [](CXDF& _Rec) {
		_Rec.Record_Start("/dev/full", "/");
		_Rec.Record_OpenFile("/a.bin");
		_Rec.Record_Read(10);
		_Rec.Record_CloseFile(nullptr);
	};
	{
		CXDF Rec;
		Record(Rec);
		EXPECT_NE(MessageOf([&] { Rec.Record_Finish(); }), ""); // finishing it raises
	}
	EXPECT_EQ(MessageOf([&] {
		CXDF Rec;
		Record(Rec);
	}), "");
}

TEST(XDFRecord, RecordingFileThatCannotBeCreatedRaises)
{
	CXDFSession Session;
	EXPECT_NE(MessageOf([] { CByteStream::XDF_Record("/proc/no_such_dir/rec.xdl", "/"); }), "");
	EXPECT_EQ(CByteStream::XDF_GetRecord(), nullptr);
}

// ---------------------------------------------------------------------------------
// Reading the tables
// ---------------------------------------------------------------------------------
TEST(XDFTables, ValidTablesReadBack)
{
	CXDF XDF;
	ReadTables(XDF, TwoBlockTables());
	EXPECT_EQ(XDF.GetNumFiles(), 1);
	EXPECT_EQ(XDF.GetNumBlocks(), 2);
	EXPECT_EQ(XDF.GetBlock(1)->m_SourceOffset, 500);
	EXPECT_EQ(MessageOf([&] { XDF.GetBlock(2); }), "Index out of range. 2/2");
	EXPECT_EQ(MessageOf([&] { XDF.GetFile(-1); }), "Index out of range. -1/1");
	EXPECT_EQ(MessageOf([&] { XDF.GetFile(1); }), "Index out of range. 1/1");

	// A recording during which no file was opened: no names, files or blocks.
	CXDF Empty;
	ReadTables(Empty, CLE().I(0).I(0).I(0).m_l);
	EXPECT_EQ(Empty.GetNumFiles(), 0);
	EXPECT_EQ(Empty.GetNumBlocks(), 0);

	// Write gives the same bytes back.
	TList_Vector<uint8> lOut;
	CCFile Out;
	Out.Open(lOut, FILEMODE_WRITE | FILEMODE_BINARY);
	XDF.Write(&Out);
	Out.Close();
	EXPECT_EQ(std::vector<uint8>(lOut.GetBasePtr(), lOut.GetBasePtr() + lOut.Len()), TwoBlockTables());
}

TEST(XDFTables, ForgedTablesAreRefused)
{
	// Byte offsets in the two-block tables: N 0, names 4, F 10, file 14..29, B 30,
	// block 0 at 34 (next, file, length, source, data), block 1 at 54.
	struct CCase
	{
		const char* m_pWhat;
		int m_Offset;
		int32 m_Value;
		const char* m_pExpect;
	};
	const CCase s_Cases[] = {
		{"negative name table size", 0, -1, "Invalid name table size"},
		{"name table past the end", 0, 0x7FFFFFF0, "Truncated file"},
		{"names without a final zero", 6, 0x41414141, "does not end with a zero byte"},
		{"negative file count", 10, -5, "Invalid file count"},
		{"file count past the end", 10, 100000, "Invalid file count"},
		{"file records past the end", 10, 30000, "Truncated file"},
		{"name offset outside the table", 14, 6, "outside the name table"},
		{"negative file length", 26, -1, "invalid length"},
		{"first block out of range", 18, 2, "invalid block chain ends"},
		{"only one chain end", 22, -1, "invalid block chain ends"},
		{"block count past the end", 30, 0x10000000, "Truncated file"},
		{"negative block count", 30, -2, "Invalid block count"},
		{"next block out of range", 34, 7, "next block 7 out of range"},
		{"file index out of range", 38, 1, "file 1 out of range"},
		{"zero block length", 42, 0, "invalid length 0"},
		{"negative source offset", 46, -4, "invalid source range"},
		{"source range past 2 GB", 66, 0x7FFFFFC0, "invalid source range"},
		{"chain loop", 54, 0, "is on a chain twice"},
		{"chain ends early", 34, -1, "not at its last block"},
	};
	for (const CCase& c : s_Cases)
	{
		std::vector<uint8> l = TwoBlockTables();
		for (int i = 0; i < 4; i++)
			l[size_t(c.m_Offset + i)] = uint8(uint32(c.m_Value) >> (i * 8));
		CXDF XDF;
		std::string Msg = MessageOf([&] { ReadTables(XDF, l); });
		EXPECT_NE(Msg.find(c.m_pExpect), std::string::npos) << c.m_pWhat << ": " << Msg;
		EXPECT_EQ(XDF.GetNumBlocks(), 1) << c.m_pWhat; // a refused read changes nothing
	}

	// A block on no chain: a second file whose chain is empty, with block 1 moved to it.
	{
		CLE t;
		t.I(12).S("a.bin\0b.bin", 12);
		t.I(2).I(0).I(0).I(0).I(0).I(6).I(-1).I(-1).I(0);
		t.I(2).I(-1).I(0).I(100).I(0).I(0).I(-1).I(1).I(100).I(500).I(0);
		CXDF XDF;
		EXPECT_NE(MessageOf([&] { ReadTables(XDF, t.m_l); }).find("Block 1 is on no file's chain"), std::string::npos);
	}
	// A chain that runs into a block of another file.
	{
		CLE t;
		t.I(12).S("a.bin\0b.bin", 12);
		t.I(2).I(0).I(0).I(1).I(0).I(6).I(-1).I(-1).I(0);
		t.I(2).I(1).I(0).I(100).I(0).I(0).I(-1).I(1).I(100).I(500).I(0);
		CXDF XDF;
		EXPECT_NE(MessageOf([&] { ReadTables(XDF, t.m_l); }).find("File 0: its chain holds block 1 of file 1."), std::string::npos);
	}
	// No file at all.
	{
		CXDF XDF;
		EXPECT_EQ(MessageOf([&] { XDF.Read(nullptr); }), "No file given.");
	}
	// Two names that differ only in case.
	{
		CLE t;
		t.I(12).S("a.bin\0A.BIN", 12);
		t.I(2).I(0).I(-1).I(-1).I(0).I(6).I(-1).I(-1).I(0).I(0);
		CXDF XDF;
		EXPECT_NE(MessageOf([&] { ReadTables(XDF, t.m_l); }).find("listed twice"), std::string::npos);
	}
}

TEST(XDFTables, EveryTruncationIsRefused)
{
	const std::vector<uint8> lFull = TwoBlockTables();
	for (size_t n = 0; n < lFull.size(); n++)
	{
		std::vector<uint8> l(lFull.begin(), lFull.begin() + long(n));
		CXDF XDF;
		EXPECT_NE(MessageOf([&] { ReadTables(XDF, l); }), "") << n;
	}
}

// ---------------------------------------------------------------------------------
// Compiling and using the archive
// ---------------------------------------------------------------------------------
TEST(XDFArchive, BlocksOf100And50GiveTheHeaderAnd150DataBytes)
{
	CTempFolder Dir;
	CXDFSession Session;
	const std::vector<uint8> lSource = Pattern(400, 5);
	WriteBytes(Dir.File("b.bin"), lSource);
	CLE Rec;
	Rec.I(6).S("b.bin", 6).I(1).I(0).I(0).I(1).I(0);
	Rec.I(2).I(1).I(0).I(100).I(200).I(0).I(-1).I(0).I(50).I(10).I(0);
	WriteBytes(Dir.File("rec.xdl"), Rec.m_l);

	const std::string Base = Dir.m_Path + "/";
	// An older, longer archive of that name is replaced as a whole.
	WriteBytes(Dir.File("arc.xdf"), std::vector<uint8>(5000, 0xEE));
	CXDF::CompileFile(Dir.File("rec.xdl").c_str(), Dir.File("arc.xdf").c_str(), Base.c_str());

	const int Header = 4 + 6 + 4 + 16 + 4 + 40;
	CLE Expected;
	Expected.I(6).S("b.bin", 6).I(1).I(0).I(0).I(1).I(400);
	Expected.I(2).I(1).I(0).I(100).I(200).I(Header).I(-1).I(0).I(50).I(10).I(Header + 100);
	ASSERT_EQ(int(Expected.m_l.size()), Header);
	std::vector<uint8> lData = Slice(lSource, 200, 100);
	std::vector<uint8> lData2 = Slice(lSource, 10, 50);
	Expected.m_l.insert(Expected.m_l.end(), lData.begin(), lData.end());
	Expected.m_l.insert(Expected.m_l.end(), lData2.begin(), lData2.end());
	EXPECT_EQ(ReadBytes(Dir.File("arc.xdf")), Expected.m_l);

	// A block one byte longer than a copy piece keeps its last byte.
	CLE Rec257;
	Rec257.I(6).S("b.bin", 6).I(1).I(0).I(0).I(0).I(0);
	Rec257.I(1).I(-1).I(0).I(257).I(1).I(0);
	WriteBytes(Dir.File("rec257.xdl"), Rec257.m_l);
	CXDF::CompileFile(Dir.File("rec257.xdl").c_str(), Dir.File("arc257.xdf").c_str(), Base.c_str());
	std::vector<uint8> lArchive = ReadBytes(Dir.File("arc257.xdf"));
	ASSERT_EQ(lArchive.size(), Rec257.m_l.size() + 257);
	EXPECT_EQ(Slice(lArchive, int(Rec257.m_l.size()), 257), Slice(lSource, 1, 257));
}

TEST(XDFArchive, CompileRefusesMissingSourcesAndShrunkFiles)
{
	CTempFolder Dir;
	CXDFSession Session;
	WriteBytes(Dir.File("rec.xdl"), TwoBlockTables());
	const std::string Base = Dir.m_Path + "/";
	EXPECT_NE(MessageOf([&] { CXDF::CompileFile(Dir.File("rec.xdl").c_str(), Dir.File("arc.xdf").c_str(), Base.c_str()); }), "");
	WriteBytes(Dir.File("a.bin"), Pattern(550, 1)); // the block at 500 needs 600 bytes
	EXPECT_NE(MessageOf([&] { CXDF::CompileFile(Dir.File("rec.xdl").c_str(), Dir.File("arc.xdf").c_str(), Base.c_str()); })
				  .find("past the end of the file"),
		std::string::npos);
}

TEST(XDFArchive, DamagedArchivesAreRefusedAtUse)
{
	CTempFolder Dir;
	CXDFSession Session;
	const std::string Base = Dir.m_Path + "/";
	WriteBytes(Dir.File("a.bin"), Pattern(1000, 1));
	WriteBytes(Dir.File("rec.xdl"), TwoBlockTables());
	CXDF::CompileFile(Dir.File("rec.xdl").c_str(), Dir.File("arc.xdf").c_str(), Base.c_str());
	const std::vector<uint8> lFull = ReadBytes(Dir.File("arc.xdf"));
	ASSERT_EQ(lFull.size(), size_t(74 + 200));

	// Every truncation (the tables or the data cut short).
	for (size_t n = 0; n < lFull.size(); n++)
	{
		WriteBytes(Dir.File("cut.xdf"), std::vector<uint8>(lFull.begin(), lFull.begin() + long(n)));
		EXPECT_NE(MessageOf([&] { CByteStream::XDF_Use(Dir.File("cut.xdf").c_str(), Base.c_str()); }), "") << n;
		EXPECT_EQ(CByteStream::XDF_GetUse(), nullptr);
	}
	// Forged data offsets and file lengths.
	struct CCase
	{
		int m_Offset;
		int32 m_Value;
		const char* m_pExpect;
	};
	const CCase s_Cases[] = {
		{50, 10, "outside the archive's data"},   // block 0 data inside the tables
		{70, 200, "outside the archive's data"},  // block 1 data past the end
		{26, 550, "past the length"},             // file shorter than its blocks
	};
	for (const CCase& c : s_Cases)
	{
		std::vector<uint8> l = lFull;
		for (int i = 0; i < 4; i++)
			l[size_t(c.m_Offset + i)] = uint8(uint32(c.m_Value) >> (i * 8));
		WriteBytes(Dir.File("forged.xdf"), l);
		std::string Msg = MessageOf([&] { CByteStream::XDF_Use(Dir.File("forged.xdf").c_str(), Base.c_str()); });
		EXPECT_NE(Msg.find(c.m_pExpect), std::string::npos) << c.m_Offset << ": " << Msg;
	}
	EXPECT_NE(MessageOf([&] { CDiskUtil::XDF_Use(Dir.File("missing.xdf").c_str(), Base.c_str()); }), "");
	EXPECT_STREQ(CDiskUtil::XDF_GetUse().Str(), "");
}

// The round trip: record the reads of generated files, compile, replay. Every
// replayed read comes from the archive (the disk files are changed after compiling);
// a read never recorded falls back to the disk with the two traces.
TEST(XDFArchive, RecordCompileAndReplayServesEveryReadFromTheArchive)
{
	CTempFolder Dir;
	CXDFSession Session;
	const std::string Base = Dir.m_Path + "/";
	const std::vector<uint8> lA = Pattern(5000, 1), lB = Pattern(3000, 2);
	WriteBytes(Dir.File("a.bin"), lA);
	WriteBytes(Dir.File("b.bin"), lB);
	WriteBytes(Dir.File("c.txt"), {'o', 'n', 'e', '\r', '\n', 't', 'w', 'o', '\r', '\n'});

	// The load: a read of a.bin in pieces, b.bin at two places, c.txt as text.
	struct CLoad
	{
		std::vector<std::vector<uint8>> m_lReads;
		std::vector<std::string> m_lLines;
	};
	auto Load = [&](CLoad& _Load, bool _bCheckArchive)
	{
		CCFile A;
		A.Open(Dir.File("a.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
		if (_bCheckArchive)
		{
			EXPECT_EQ(A.GetConnectionKind(), CCFile::CONNECTION_ARCHIVE);
		}
		EXPECT_EQ(A.Length(), 5000);
		for (int i = 0; i < 4; i++)
			_Load.m_lReads.push_back(ReadThroughFile(A, i * 1000, 1000));
		int32 Value;
		A.ReadLE(Value);
		_Load.m_lReads.push_back(std::vector<uint8>((uint8*)&Value, (uint8*)&Value + 4));
		A.Close();

		CCFile B;
		B.Open(Dir.File("b.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
		_Load.m_lReads.push_back(ReadThroughFile(B, 2000, 500));
		_Load.m_lReads.push_back(ReadThroughFile(B, 100, 300));
		if (_bCheckArchive)
		{
			EXPECT_FALSE(static_cast<CStream_XDF*>(B.GetStream())->IsFallingBack());
		}
		B.Close();

		CCFile C;
		C.Open(Dir.File("c.txt").c_str(), FILEMODE_READ);
		while (!C.EndOfFile())
			_Load.m_lLines.push_back(C.Readln().Str());
		C.Close();
	};

	CByteStream::XDF_Record(Dir.File("level.xdl").c_str(), Base.c_str());
	CLoad Recorded;
	Load(Recorded, false);
	CByteStream::XDF_Stop();
	CXDF::CompileFile(Dir.File("level.xdl").c_str(), Dir.File("level.xdf").c_str(), Base.c_str());

	// Change the disk files: what the replay reads can only come from the archive.
	WriteBytes(Dir.File("a.bin"), Pattern(5000, 9));
	WriteBytes(Dir.File("b.bin"), Pattern(10, 9));
	std::remove(Dir.File("c.txt").c_str());

	CByteStream::XDF_Use(Dir.File("level.xdf").c_str(), Base.c_str());
	EXPECT_TRUE(CDiskUtil::FileExists(Dir.File("c.txt").c_str()));
	g_XDFTrace.clear();
	CLoad Replayed;
	Load(Replayed, true);
	EXPECT_EQ(g_XDFTrace, "");
	EXPECT_EQ(Replayed.m_lReads, Recorded.m_lReads);
	EXPECT_EQ(Replayed.m_lLines, (std::vector<std::string>{"one", "two"}));
	EXPECT_EQ(Replayed.m_lLines, Recorded.m_lLines);
	EXPECT_EQ(CByteStream::XDF_GetUse()->m_iWorkBlock, CByteStream::XDF_GetUse()->GetNumBlocks());

	// A read beyond what the load read: traces, then the disk file from that point on.
	g_XDFTrace.clear();
	{
		CCFile A;
		A.Open(Dir.File("a.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
		EXPECT_EQ(ReadThroughFile(A, 4500, 100), Slice(Pattern(5000, 9), 4500, 100));
		CStr Expected("Searched(1) in XDF file %s found nothing\nFalling back XDF file %s, Pos 4500\n",
			Dir.File("a.bin").c_str(), Dir.File("a.bin").c_str());
		EXPECT_EQ(g_XDFTrace, Expected.Str());
		g_XDFTrace.clear();
		EXPECT_EQ(ReadThroughFile(A, 0, 10), Slice(Pattern(5000, 9), 0, 10));
		EXPECT_EQ(g_XDFTrace, "");
	}

	// The archive is bypassed on request, and never used for writing.
	{
		CCFile A;
		A.Open(Dir.File("a.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY | FILEMODE_NOARCHIVE);
		EXPECT_EQ(A.GetConnectionKind(), CCFile::CONNECTION_DISK);
		CStream_XDF Probe;
		EXPECT_TRUE(Probe.FileExists(Dir.File("a.bin").c_str(), FILEMODE_READ));
		EXPECT_FALSE(Probe.FileExists(Dir.File("a.bin").c_str(), FILEMODE_WRITE));
		EXPECT_FALSE(Probe.FileExists(Dir.File("other.bin").c_str(), FILEMODE_READ));
	}
}

TEST(XDFStream, LengthSeekWriteAndReplacedArchive)
{
	CTempFolder Dir;
	CXDFSession Session;
	const std::string Base = Dir.m_Path + "/";
	WriteBytes(Dir.File("a.bin"), Pattern(1000, 1));
	WriteBytes(Dir.File("rec.xdl"), TwoBlockTables());
	CXDF::CompileFile(Dir.File("rec.xdl").c_str(), Dir.File("arc.xdf").c_str(), Base.c_str());
	WriteBytes(Dir.File("a.bin"), Pattern(700, 1)); // the recorded length stays 1000
	CByteStream::XDF_Use(Dir.File("arc.xdf").c_str(), Base.c_str());
	EXPECT_STREQ(CDiskUtil::XDF_GetUse().Str(), Dir.File("arc.xdf").c_str());
	EXPECT_STREQ(CDiskUtil::XDF_GetUseBase().Str(), Base.c_str()); // kept as given

	CCFile A;
	A.Open(Dir.File("a.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
	ASSERT_EQ(A.GetConnectionKind(), CCFile::CONNECTION_ARCHIVE);
	EXPECT_EQ(A.Length(), 1000);
	EXPECT_EQ(MessageOf([&] { A.Seek(1000); }), "");
	EXPECT_TRUE(A.EndOfFile());
	EXPECT_EQ(MessageOf([&] { A.Seek(1001); }), "Seek past end of file");
	EXPECT_EQ(MessageOf([&] { A.Seek(-1); }), "Seek before start of file");
	uint8 Byte = 0;
	EXPECT_EQ(MessageOf([&] { A.Write(&Byte, mint(1)); }), "Cant write to a XDF stream");

	// A read that runs past its block: the rest of the block, then the disk file.
	g_XDFTrace.clear();
	EXPECT_EQ(ReadThroughFile(A, 50, 100), Slice(Pattern(1000, 1), 50, 100));
	EXPECT_NE(g_XDFTrace.find("Falling back XDF file"), std::string::npos);

	// A stream opened on an archive that is then replaced reads from the disk.
	CCFile A2;
	A2.Open(Dir.File("a.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
	CByteStream::XDF_Use(Dir.File("arc.xdf").c_str(), Base.c_str());
	EXPECT_EQ(ReadThroughFile(A2, 500, 100), Slice(Pattern(1000, 1), 500, 100));
	EXPECT_TRUE(static_cast<CStream_XDF*>(A2.GetStream())->IsFallingBack());
}
