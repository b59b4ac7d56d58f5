// Memory, sub-file and disk streams, alone and behind the file handle.
#include "MFile.h"
#include "MFile_Streams.h"
#include "MRTC_System.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using NTestSupport::ReadFile;
using NTestSupport::WriteFile;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;

// Gives a file over the caller's array in which each byte holds its own index, so a value read
// back tells its position. The file works on the array itself, so _lData must outlive it. Callers
// start at position 0.
TPtr<CCFile> MemoryFile(TList_Vector<uint8>& _lData, int _Len)
{
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(_lData, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
	for (int i = 0; i < _Len; i++)
		spFile->Write(uint8(i));
	spFile->Seek(0);
	return spFile;
}
} // namespace

// --- Memory stream ---

TEST(FileStreams, MemoryBlockIsFixed)
{
	uint8 Block[16];
	// The arguments are block, length and capacity: no content yet, and room for 16 bytes.
	CStream_Memory Stream(Block, 0, 16);
	uint8 Data[16] = {};
	// Filling the block to its last byte is allowed; only the byte after that raises.
	Stream.Write(Data, 16);
	try
	{
		Stream.Write(Data, 1);
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Memory-file full.");
	}
	EXPECT_EQ(Stream.Length(), 16);
	// A length of 20 cannot lie in a capacity of 16, so the constructor itself refuses.
	EXPECT_THROW(CStream_Memory(Block, 20, 16), CCException);
}

TEST(FileStreams, MemoryArrayGrowsAndTrimsAtClose)
{
	TList_Vector<uint8> lData;
	CStream_Memory Stream;
	Stream.Open(lData, FILEMODE_WRITE, 32768);
	Stream.Write("hello", 5);
	// Five bytes make the array grow by the whole step of 32768. The stream keeps the real length
	// apart from this, and Close cuts the array down to it.
	EXPECT_EQ(lData.Len(), 32768); // growth is seen by the caller's array
	Stream.Close();
	ASSERT_EQ(lData.Len(), 5);
	EXPECT_EQ(memcmp(lData.GetBasePtr(), "hello", 5), 0);

	// One write larger than the step makes the array exactly as long as needed. The next byte then
	// doubles it from 40000 to 80000 instead of adding 32768.
	std::vector<uint8> Big(40000, 7);
	Stream.Open(lData, FILEMODE_WRITE, 32768);
	Stream.Write(Big.data(), uint32(Big.size()));
	EXPECT_EQ(lData.Len(), 40000);
	Stream.Write(Big.data(), 1);
	EXPECT_EQ(lData.Len(), 80000);
	Stream.Close();
	EXPECT_EQ(lData.Len(), 40001);
}

TEST(FileStreams, MemorySeekAndShortRead)
{
	CStream_Memory Stream;
	// Seeking past the end makes a memory stream longer, with no write needed.
	Stream.Seek(100);
	EXPECT_EQ(Stream.Length(), 100);
	EXPECT_TRUE(Stream.EndOfFile());
	EXPECT_THROW(Stream.Seek(-1), CCException);
	// From 100 this would lead to -1. Both refused seeks leave the position where it was.
	EXPECT_THROW(Stream.RelSeek(-101), CCException);
	EXPECT_EQ(Stream.Pos(), 100);
	Stream.Seek(98);
	// Filled with ones so that untouched bytes can be told: only the bytes at 98 and 99 arrive,
	// and Buf[2] keeps its 1.
	uint8 Buf[8] = {1, 1, 1, 1, 1, 1, 1, 1};
	Stream.Read(Buf, 8); // two bytes left: a short read, no error
	EXPECT_EQ(Stream.Pos(), 100);
	EXPECT_EQ(Buf[2], 1);
}

TEST(FileStreams, MemoryNoPosMode)
{
	TList_Vector<uint8> lData;
	CStream_Memory Stream;
	// In this mode the stream refuses to tell its position but still knows its length.
	Stream.Open(lData, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_NOPOS, 32768);
	Stream.Write("ab", 2);
	try
	{
		Stream.Pos();
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Invalid operation.");
	}
	EXPECT_EQ(Stream.Length(), 2);
}

TEST(FileStreams, MemoryRequests)
{
	CStream_Memory Stream;
	CAsyncRequest Write;
	// A request brings its own position. Six bytes at 10 make the length 16, while the position of
	// the stream stays at 0.
	Write.SetRequest((void*)"abcdef", 10, 6);
	EXPECT_TRUE(Stream.Write(&Write));
	EXPECT_EQ(Stream.Length(), 16);
	EXPECT_EQ(Stream.Pos(), 0);

	char Buf[8] = {};
	CAsyncRequest Read;
	// The text starts at 10, so position 12 is "c" and four bytes remain up to 16. The call gives
	// false, yet m_BytesDone tells how much did arrive.
	Read.SetRequest(Buf, 12, 8); // runs past the end: 4 bytes
	EXPECT_FALSE(Stream.Read(&Read));
	EXPECT_EQ(Read.m_BytesDone, 4);
	EXPECT_EQ(std::string(Buf, 4), "cdef");
	CAsyncRequest Past;
	// A start beyond the end is no exception either: false, with nothing transferred.
	Past.SetRequest(Buf, 1000, 2);
	EXPECT_FALSE(Stream.Read(&Past));
	EXPECT_EQ(Past.m_BytesDone, 0);
}

// --- Sub-file stream ---

TEST(FileStreams, ShortStreamReadsRaiseThroughTheHandle)
{
	// Memory files in both modes: a typed read with too few bytes left raises and
	// never yields stale bytes; a read that fits still works.
	TList_Vector<uint8> lBytes;
	lBytes.SetLen(6);
	for (int i = 0; i < 6; i++)
		lBytes[i] = uint8(i + 1);
	CCFile ArrayFile;
	ArrayFile.Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	uint8 Block[6] = {1, 2, 3, 4, 5, 6};
	CCFile BlockFile;
	BlockFile.Open(Block, 6, 6);
	for (CCFile* pFile : {&ArrayFile, &BlockFile})
	{
		int32 Value = 0;
		// Takes the bytes 1, 2, 3, 4 with the low byte first and leaves two.
		pFile->ReadLE(Value);
		EXPECT_EQ(Value, 0x04030201);
		// The failed read still uses up the two bytes that were left, which is why the single-byte
		// read after it finds nothing.
		std::string Msg = MessageOf([&] { pFile->ReadLE(Value); });
		EXPECT_NE(Msg.find("Read past end of file (2 of 4 bytes)"), std::string::npos) << Msg;
		uint8 Byte = 0;
		EXPECT_NE(MessageOf([&] { pFile->Read(Byte); }), ""); // at the end: nothing left
		// A read of no bytes is valid at the end of the file, even with a null buffer.
		EXPECT_EQ(MessageOf([&] { pFile->Read(nullptr, mint(0)); }), "");
	}
}

TEST(FileStreams, SubFileWindow)
{
	TList_Vector<uint8> lShort;
	TPtr<CCFile> spShort = MemoryFile(lShort, 12);
	try
	{
		// The window would reach from 10 to 14, but the file has only 12 bytes.
		CStream_SubFile Sub(spShort, 10, 4);
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "The file can not contain the subfile");
	}

	TList_Vector<uint8> lData;
	TPtr<CCFile> spFile = MemoryFile(lData, 20);
	// The window covers bytes 10 to 13 of the file, and the handle opened on it below takes over
	// the stream.
	CStream_SubFile* pSub = new CStream_SubFile(spFile, 10, 4);
	CCFile File;
	File.Open(pSub, 0, true);
	uint8 Buf[10] = {};
	// The window holds 4 bytes: the handle raises the read error after they arrive.
	EXPECT_NE(MessageOf([&] { File.Read(Buf, mint(10)); }).find("Read past end of file (4 of 10 bytes)"), std::string::npos);
	EXPECT_EQ(Buf[0], 10);
	EXPECT_EQ(Buf[3], 13);
	EXPECT_EQ(Buf[4], 0);
	// Positions count from the start of the window, so 4 here is 14 in the file.
	EXPECT_EQ(File.Pos(), 4);
	EXPECT_TRUE(File.EndOfFile());
	EXPECT_EQ(File.Length(), 4);

	File.Seek(0);
	uint8 Ones[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
	// Only four of the ten bytes fit. The rest is dropped without an error, and byte 14 behind the
	// window keeps its value.
	File.Write(Ones, mint(10));
	EXPECT_EQ(lData[13], 1);
	EXPECT_EQ(lData[14], 14);

	char Req[4] = {};
	CAsyncRequest r;
	// Position 1 in the window is byte 11 of the file. The request must come back with the
	// caller's 1, not with the position in the file.
	r.SetRequest(Req, 1, 2);
	EXPECT_TRUE(File.Read(&r));
	EXPECT_EQ(r.m_Pos, 1);
	EXPECT_EQ(r.m_BytesDone, 2);
	EXPECT_EQ(Req[0], 1);

	File.SeekToEnd();
	// The window has no position of its own apart from the file: seeking to its end moves the file
	// under it to 10 + 4.
	EXPECT_EQ(spFile->Pos(), 14);
}

TEST(FileStreams, SubFileRefusals)
{
	// Constructed without a file, so each of the three operations in the loop has to raise.
	CStream_SubFile Sub;
	uint8 b;
	for (int i = 0; i < 3; i++)
	{
		try
		{
			if (i == 0)
				Sub.Read(&b, 1);
			else if (i == 1)
				Sub.Pos();
			else
				Sub.Seek(0);
			FAIL();
		}
		catch (CCException& e)
		{
			// Compared letter for letter, so this text and the one in the stream can only change
			// together.
			EXPECT_STREQ(e.GetMessage(), "Stream is not opon");
			EXPECT_NE(std::string(e.GetFunction()).find("CStream_SubFile::"), std::string::npos);
		}
	}
	try
	{
		Sub.Open(CStr("a"), FILEMODE_READ);
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Makes no sense!!");
	}
	// A window has no names: opening by name raises, while asking for a name simply gives false.
	EXPECT_FALSE(Sub.FileExists("a", FILEMODE_READ));
	TList_Vector<uint8> lData;
	TPtr<CCFile> spFile = MemoryFile(lData, 8);
	EXPECT_THROW(Sub.Open(spFile, -1, 2), CCException);
	EXPECT_THROW(Sub.Open(spFile, 4, -2), CCException);
}

// --- Disk stream ---

TEST(FileStreams, DiskModeFlags)
{
	struct
	{
		int m_Mode;
		// Writing alone creates and truncates. Adding read drops both, append drops only the
		// truncation, and an explicit truncate does not bring creation back. The binary, wide text
		// and no-position flags have no counterpart here.
		int m_Flags;
	} lCases[] = {
		{FILEMODE_READ, BYTESTREAM_READ},
		{FILEMODE_WRITE, BYTESTREAM_WRITE | BYTESTREAM_CREATE | BYTESTREAM_TRUNCATE},
		{FILEMODE_READ | FILEMODE_WRITE, BYTESTREAM_READ | BYTESTREAM_WRITE},
		{FILEMODE_WRITE | FILEMODE_APPEND, BYTESTREAM_WRITE | BYTESTREAM_CREATE},
		{FILEMODE_READ | FILEMODE_WRITE | FILEMODE_TRUNCATE, BYTESTREAM_READ | BYTESTREAM_WRITE | BYTESTREAM_TRUNCATE},
		{FILEMODE_READ | FILEMODE_BINARY | FILEMODE_NOARCHIVE, BYTESTREAM_READ | BYTESTREAM_NORECORD},
		{FILEMODE_WRITE | FILEMODE_WIDETEXT | FILEMODE_NOPOS, BYTESTREAM_WRITE | BYTESTREAM_CREATE | BYTESTREAM_TRUNCATE},
	};
	for (auto& Case : lCases)
		EXPECT_EQ(CStream_Disk::ByteStreamFlags(Case.m_Mode), Case.m_Flags) << Case.m_Mode;
}

TEST(FileStreams, DiskOpenModes)
{
	CTempFolder Dir;
	std::string Path = Dir.File("modes.bin");
	struct
	{
		int m_Mode;
		int32 m_StartPos;
		// The content after one "Z" is written at the start position: alone after truncation,
		// behind "hello" when appending, over the "h" when opened for both.
		std::string m_After;
	} lCases[] = {
		{FILEMODE_WRITE | FILEMODE_BINARY, 0, "Z"},
		{FILEMODE_WRITE | FILEMODE_APPEND | FILEMODE_BINARY, 5, "helloZ"},
		{FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY, 0, "Zello"},
	};
	for (auto& Case : lCases)
	{
		WriteFile(Path, "hello");
		CCFile File;
		File.Open(Path.c_str(), Case.m_Mode);
		EXPECT_EQ(File.Pos(), Case.m_StartPos) << Case.m_Mode;
		File.Write(uint8('Z'));
		File.Close();
		EXPECT_EQ(ReadFile(Path), Case.m_After) << Case.m_Mode;
	}
}

TEST(FileStreams, DiskNewFileAndExistingFileKinds)
{
	CTempFolder Dir;
	std::string Path = Dir.File("kinds.txt");
	{
		CCFile File;
		File.Open(Path.c_str(), FILEMODE_WRITE);
		// A file opened for writing is served through a stream, while the same file opened for
		// reading below reports the disk kind.
		EXPECT_EQ(File.GetConnectionKind(), CCFile::CONNECTION_STREAM);
		std::vector<uint8> Data(1000, 'k');
		File.Write(Data.data(), mint(Data.size()));
		File.Close();
	}
	struct stat St;
	ASSERT_EQ(stat(Path.c_str(), &St), 0);
	EXPECT_EQ(St.st_size, 1000);
	CCFile File;
	File.Open(Path.c_str(), FILEMODE_READ);
	EXPECT_EQ(File.GetConnectionKind(), CCFile::CONNECTION_DISK);
	EXPECT_EQ(File.Length(), 1000);
	EXPECT_EQ(File.RemainingBytes(), 1000);
}

TEST(FileStreams, DiskShortReadRaisesOnEveryKind)
{
	CTempFolder Dir;
	std::string Path = Dir.File("short.bin");
	WriteFile(Path, "0123456789");
	// Kind 0 hands the handle a disk stream made by the test, kind 1 opens by name; both must fail
	// in the same way.
	for (int Kind = 0; Kind < 2; Kind++)
	{
		CCFile File;
		if (Kind == 0)
		{
			CStream_Disk* pDisk = new CStream_Disk;
			pDisk->Open(Path.c_str(), FILEMODE_READ | FILEMODE_BINARY);
			File.Open(pDisk, 0, true);
		}
		else
			File.Open(Path.c_str(), FILEMODE_READ | FILEMODE_BINARY);
		// Four of the ten bytes remain, so the read of eight comes up short.
		File.Seek(6);
		uint8 Buf[8];
		memset(Buf, 0xEE, sizeof(Buf));
		try
		{
			File.Read(Buf, mint(8));
			FAIL() << Kind;
		}
		catch (CCExceptionFile& e)
		{
			EXPECT_NE(std::string(e.GetFunction()).find("Read"), std::string::npos);
			EXPECT_NE(std::string(e.GetMessage()).find("short.bin"), std::string::npos);
		}
		// The next seek clears the state.
		File.Seek(0);
		uint8 b = 0;
		File.Read(b);
		EXPECT_EQ(b, '0');
	}
}

TEST(FileStreams, DiskTextOpenOfTinyFiles)
{
	CTempFolder Dir;
	struct
	{
		const char* m_pName;
		// The mark and the "a" are separate literals in the last case, because a hex escape would
		// take the "a" as one more digit.
		std::string m_Data;
		bool m_bWide;
		int32 m_Pos;
	} lCases[] = {
		{"empty.txt", "", false, 0},
		{"one.txt", "a", false, 0},
		{"two.txt", "ab", false, 0},
		{"mark.txt", "\xFF\xFE" "a\0", true, 2},
	};
	for (auto& Case : lCases)
	{
		std::string Path = Dir.File(Case.m_pName);
		WriteFile(Path, Case.m_Data);
		CCFile File;
		File.Open(Path.c_str(), FILEMODE_READ);
		EXPECT_EQ(bool(File.GetStream()->m_Mode & FILEMODE_WIDETEXT), Case.m_bWide) << Case.m_pName;
		EXPECT_EQ(File.Pos(), Case.m_Pos) << Case.m_pName;
	}
}

TEST(FileStreams, DiskSeekPastEndOfEmptyReadOnlyFile)
{
	CTempFolder Dir;
	std::string Path = Dir.File("empty.bin");
	WriteFile(Path, "");
	CCFile File;
	File.Open(Path.c_str(), FILEMODE_READ | FILEMODE_BINARY);
	// A file opened only for reading cannot grow, so this seek raises, where a memory stream would
	// become longer. The handle stays usable afterwards.
	EXPECT_THROW(File.Seek(5), CCExceptionFile);
	File.Seek(0);
	EXPECT_EQ(File.Pos(), 0);
	EXPECT_TRUE(File.EndOfFile());
}

TEST(FileStreams, DiskRenameAndRemoveRefused)
{
	CTempFolder Dir;
	std::string Path = Dir.File("r.bin");
	WriteFile(Path, "x");
	CCFile File;
	File.Open(Path.c_str(), FILEMODE_READ | FILEMODE_BINARY);
	for (int i = 0; i < 2; i++)
	{
		try
		{
			if (i == 0)
				File.Rename("other");
			else
				File.Remove();
			FAIL();
		}
		catch (CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), "Not implemented.");
		}
	}
}

TEST(FileStreams, DiskNamesInAnotherCase)
{
	CTempFolder Dir;
	ASSERT_EQ(mkdir(Dir.File("Data").c_str(), 0755), 0);
	ASSERT_EQ(mkdir(Dir.File("Data/Sub").c_str(), 0755), 0);
	{
		CCFile File;
		File.Open(Dir.File("Data/Sub/MixedCase.Txt").c_str(), FILEMODE_WRITE);
		File.Writeln("line");
		File.Close();
	}
	// Differs from the real path in the case of the folders and the file and uses backslashes, so
	// the open has to find the existing names behind it.
	std::string Other = Dir.m_Path + "\\DATA\\sub\\mixedcase.TXT";
	CCFile File;
	File.Open(Other.c_str(), FILEMODE_READ);
	EXPECT_EQ(File.GetConnectionKind(), CCFile::CONNECTION_DISK);
	EXPECT_STREQ(File.Readln().Str(), "line");
}

TEST(FileStreams, DiskOpenFailureNamesTheFile)
{
	CTempFolder Dir;
	// The parent folders do not exist either, so even an open for writing cannot create the file.
	std::string Path = Dir.File("missing/deeper/file.bin");
	CCFile File;
	try
	{
		File.Open(Path.c_str(), FILEMODE_WRITE | FILEMODE_BINARY);
		FAIL();
	}
	catch (CCExceptionFile& e)
	{
		EXPECT_NE(std::string(e.GetMessage()).find("file.bin"), std::string::npos);
		EXPECT_NE(e.GetErrorValue(), 0);
	}
}

// A failed open names what the system gave as its cause, also when the byte stream
// looked at other paths after the open failed.
TEST(FileStreams, DiskOpenFailureNamesTheSystemsCause)
{
	CTempFolder Dir;
	ASSERT_EQ(mkdir(Dir.File("ro").c_str(), 0755), 0);
	WriteFile(Dir.File("plain"), "x");
	// Without the write right no file can be made in this folder. Root is not bound by these bits,
	// hence the run without privileges below.
	ASSERT_EQ(chmod(Dir.File("ro").c_str(), 0555), 0);
	// The child that drops root's rights must reach the folder.
	ASSERT_EQ(chmod(Dir.m_Path.c_str(), 0755), 0);
	struct SCase
	{
		std::string m_Path;
		int m_Mode;
		const char* m_pCause;
	};
	// Each path fails for a different reason: no right to write, a missing folder, a missing file,
	// a plain file used as a folder, and a folder opened as a file.
	const SCase lCases[] = {
		{Dir.File("ro/new.bin"), FILEMODE_WRITE | FILEMODE_BINARY, "Permission denied"},
		{Dir.File("missing/new.bin"), FILEMODE_WRITE | FILEMODE_BINARY, "No such file or directory"},
		{Dir.File("missing.bin"), FILEMODE_READ | FILEMODE_BINARY, "No such file or directory"},
		{Dir.File("plain/new.bin"), FILEMODE_WRITE | FILEMODE_BINARY, "Not a directory"},
		{Dir.File("ro"), FILEMODE_READ | FILEMODE_BINARY, "Is a directory"},
	};
	for (const SCase& c : lCases)
	{
		std::string Message = NTestSupport::RunUnprivileged([&] {
			return MessageOf([&] {
				CCFile File;
				File.Open(c.m_Path.c_str(), c.m_Mode);
			});
		});
		// The whole message is compared: the cause in the system's words, two spaces, then the
		// path as it was given, in parentheses.
		EXPECT_EQ(Message, std::string(c.m_pCause) + "  (" + c.m_Path + ")") << c.m_Path;
	}
}
