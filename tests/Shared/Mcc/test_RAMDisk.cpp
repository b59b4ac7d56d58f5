// The RAM volume: name prefixes, creation and emptying by mode, growth, seeking, delete
// on close, and two streams on one file.
#include "MFile.h"
#include "MFile_Streams.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The default mode empties an existing file before writing; adding FILEMODE_APPEND keeps the old
// bytes and writes after them.
void WriteRAM(const char* _pName, const std::string& _Data, int _Mode = FILEMODE_WRITE | FILEMODE_BINARY)
{
	CCFile File;
	File.Open(_pName, _Mode);
	File.Write(_Data.data(), mint(_Data.size()));
	File.Close();
}

std::string ReadRAM(const char* _pName)
{
	CCFile File;
	File.Open(_pName, FILEMODE_READ | FILEMODE_BINARY);
	// The buffer is sized from the file's length first, so the read asks for exactly the bytes
	// that exist.
	std::string s(size_t(File.Length()), 0);
	File.Read(s.data(), mint(s.size()));
	File.Close();
	return s;
}

// Deletes by side effect: opening for writing alone empties the file, and closing the last stream
// on an empty file removes it. While another stream has the file open, it stays.
void DeleteRAM(const char* _pName)
{
	CStream_RAM Stream;
	Stream.Open(_pName, FILEMODE_WRITE);
	Stream.Close();
}
} // namespace

TEST(RAMDisk, NamePrefixes)
{
	WriteRAM("RAM:\\pfx", "abc");
	// The backslash after the prefix is not part of the name, so this finds the file written as
	// "RAM:\pfx".
	EXPECT_EQ(ReadRAM("RAM:pfx"), "abc");
	EXPECT_EQ(ReadRAM("ram:pfx"), "abc");
	CStream_RAM Stream;
	EXPECT_TRUE(Stream.FileExists("pfx", FILEMODE_READ));
	// The prefix is known in all capitals or all small letters, not in mixed case.
	EXPECT_FALSE(Stream.FileExists("Ram:pfx", FILEMODE_READ));
	// For writing, the prefix decides: "RAM:new" is accepted although no such file was made, while
	// plain "new" is not.
	EXPECT_TRUE(Stream.FileExists("RAM:new", FILEMODE_WRITE));
	EXPECT_FALSE(Stream.FileExists("new", FILEMODE_WRITE));
	EXPECT_STREQ(CStream_RAM::ReduceName("ram:\\x").Str(), "x");
	EXPECT_STREQ(CStream_RAM::ReduceName("RAMx").Str(), "RAMx");
	DeleteRAM("RAM:pfx");
	EXPECT_EQ(CRAMDisk::Get().Find("pfx"), nullptr);
}

TEST(RAMDisk, MissingFileForReadOrAppend)
{
	CStream_RAM Stream;
	// Neither mode creates a file: appending needs an existing one just as reading does, and both
	// fail with error value 2.
	for (int Mode : {int(FILEMODE_READ), FILEMODE_WRITE | FILEMODE_APPEND})
	{
		try
		{
			Stream.Open("RAM:absent", Mode);
			FAIL() << Mode;
		}
		catch (CCExceptionFile& e)
		{
			EXPECT_EQ(e.GetErrorValue(), 2);
			EXPECT_NE(std::string(e.GetMessage()).find("RAM:absent"), std::string::npos);
		}
	}
	// The handle falls through to the disk, where the name does not exist either.
	CCFile File;
	EXPECT_THROW(File.Open("RAM:absent", FILEMODE_READ), CCExceptionFile);
}

TEST(RAMDisk, ModesEmptyKeepOrAppend)
{
	WriteRAM("RAM:m", "hello");
	{
		CCFile File;
		// Reading combined with writing keeps the contents and starts at position 0, whereas
		// writing alone would empty the file.
		File.Open("RAM:m", FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
		EXPECT_EQ(File.Pos(), 0);
		EXPECT_EQ(File.Length(), 5);
		File.Close();
	}
	WriteRAM("RAM:m", "!!", FILEMODE_WRITE | FILEMODE_APPEND | FILEMODE_BINARY);
	EXPECT_EQ(ReadRAM("RAM:m"), "hello!!");
	WriteRAM("RAM:m", "x");
	EXPECT_EQ(ReadRAM("RAM:m"), "x");
	DeleteRAM("RAM:m");
}

TEST(RAMDisk, OverwriteThenGrow)
{
	CCFile File;
	File.Open("RAM:g", FILEMODE_WRITE | FILEMODE_BINARY);
	File.Write("abc", mint(3));
	File.Seek(1);
	// Writing five bytes from position 1 replaces "bc" and adds three more, so the length becomes
	// 1 + 5 = 6.
	File.Write("12345", mint(5));
	File.Close();
	EXPECT_EQ(ReadRAM("RAM:g"), "a12345");
	DeleteRAM("RAM:g");
}

TEST(RAMDisk, NeverWrittenFileIsDeletedAtClose)
{
	{
		CCFile File;
		File.Open("RAM:empty", FILEMODE_WRITE);
		// The node exists as soon as the file is opened, before any byte is written.
		EXPECT_NE(CRAMDisk::Get().Find("empty"), nullptr);
		File.Close();
	}
	EXPECT_EQ(CRAMDisk::Get().Find("empty"), nullptr);
	CStream_RAM Stream;
	EXPECT_THROW(Stream.Open("RAM:empty", FILEMODE_READ), CCExceptionFile);
}

TEST(RAMDisk, SeekBoundsAndEndFlag)
{
	WriteRAM("RAM:s", "abcd");
	CStream_RAM Stream;
	Stream.Open("RAM:s", FILEMODE_READ);
	EXPECT_FALSE(Stream.EndOfFile());
	char Buf[10];
	// Asking for 10 bytes of a 4-byte file is no error at this level: the read stops at the end
	// and the position shows how far it got.
	Stream.Read(Buf, 10);
	EXPECT_EQ(Stream.Pos(), 4);
	EXPECT_TRUE(Stream.EndOfFile());
	Stream.Read(Buf, 10);
	EXPECT_EQ(Stream.Pos(), 4);

	Stream.Seek(1);
	EXPECT_FALSE(Stream.EndOfFile());
	// The end itself is a valid position, so 4 is accepted in a 4-byte file and 5 is the first
	// offset refused.
	Stream.Seek(4);
	EXPECT_TRUE(Stream.EndOfFile());
	for (int Pos : {5, -1})
	{
		try
		{
			Stream.Seek(Pos);
			FAIL() << Pos;
		}
		catch (CCExceptionFile& e)
		{
			EXPECT_STREQ(e.GetMessage(), "RAM:s, Attempted to seek outside the file.");
		}
	}
	EXPECT_THROW(Stream.RelSeek(1), CCExceptionFile);
	// The refused seeks left the position at 4, so going back by 4 lands exactly on 0.
	Stream.RelSeek(-4);
	EXPECT_EQ(Stream.Pos(), 0);
	Stream.Close();
	DeleteRAM("RAM:s");
}

TEST(RAMDisk, TwoStreamsOnOneFile)
{
	WriteRAM("RAM:two", "ab");
	CStream_RAM Reader;
	Reader.Open("RAM:two", FILEMODE_READ);
	{
		// A second stream grows the file many times: the reader sees the new data.
		CStream_RAM Writer;
		Writer.Open("RAM:two", FILEMODE_WRITE | FILEMODE_APPEND);
		std::string More(10000, 'z');
		Writer.Write(More.data(), uint32(More.size()));
		Writer.Close();
	}
	// The length comes from the shared file, not from a copy made at opening: 2 old bytes plus
	// 10000 new ones.
	EXPECT_EQ(Reader.Length(), 10002);
	std::string Got(10002, 0);
	Reader.Read(Got.data(), 10002);
	EXPECT_EQ(Got.substr(0, 3), "abz");
	EXPECT_EQ(Got.back(), 'z');

	// Emptied and closed by another stream while the reader has it open: it stays.
	{
		CStream_RAM Emptier;
		Emptier.Open("RAM:two", FILEMODE_WRITE);
		Emptier.Close();
	}
	ASSERT_NE(CRAMDisk::Get().Find("two"), nullptr);
	EXPECT_EQ(Reader.Length(), 0);
	// The reader stood at 10002 in a file that is now empty, so it must go back to 0, the one
	// offset still in range. The read that follows gets no bytes and does not raise.
	Reader.Seek(0);
	Reader.Read(Got.data(), 4);
	Reader.Close(); // the last stream of an empty file deletes it
	EXPECT_EQ(CRAMDisk::Get().Find("two"), nullptr);
}

TEST(RAMDisk, RemoveFileRefusesOpenFile)
{
	WriteRAM("RAM:busy", "q");
	CStream_RAM Stream;
	Stream.Open("RAM:busy", FILEMODE_READ);
	CRAMDisk::CNode* pNode = CRAMDisk::Get().Find("busy");
	ASSERT_NE(pNode, nullptr);
	EXPECT_THROW(CRAMDisk::Get().RemoveFile(pNode), CCException);
	Stream.Close();
	// The node pointer outlives the close because the file still holds a byte; an empty file would
	// have been deleted there, leaving the pointer dangling.
	CRAMDisk::Get().RemoveFile(pNode);
	EXPECT_EQ(CRAMDisk::Get().Find("busy"), nullptr);
}

TEST(RAMDisk, TreeKeepsFilesThroughRemovals)
{
	const char* lNames[] = {"m", "c", "t", "a", "e", "r", "z", "d", "f"};
	// Each file holds one byte, the first letter of its name, so a node that ends up with another
	// node's data after a removal is noticed.
	for (const char* p : lNames)
		CRAMDisk::Get().CreateFile(p, 1)->m_Element.m_pData[0] = uint8(p[0]);
	// Remove nodes with two children, one child and none, checking the rest each time.
	const char* lRemove[] = {"c", "m", "z", "a"};
	int nLeft = 9;
	for (const char* pRemove : lRemove)
	{
		CRAMDisk::Get().RemoveFile(CRAMDisk::Get().Find(pRemove));
		nLeft--;
		int nFound = 0;
		for (const char* p : lNames)
		{
			CRAMDisk::CNode* pNode = CRAMDisk::Get().Find(p);
			if (pNode)
			{
				EXPECT_EQ(pNode->m_Element.m_pData[0], uint8(p[0]));
				nFound++;
			}
		}
		// After the first removal 8 of the 9 names must be found: a lower count means a lost
		// subtree, a higher one a node that was not removed.
		EXPECT_EQ(nFound, nLeft);
	}
	// These are the five names not removed above. The disk is shared by the tests, so they would
	// otherwise stay behind.
	for (const char* p : {"t", "e", "r", "d", "f"})
		CRAMDisk::Get().RemoveFile(CRAMDisk::Get().Find(p));
}

TEST(RAMDisk, ShortTypedReadRaisesThroughTheHandle)
{
	// Six bytes: a 32-bit read fits, the next finds two bytes and raises instead of
	// handing back bytes that were never read; at the end a byte read raises too.
	WriteRAM("RAM:short.bin", std::string("\x01\x02\x03\x04\x05\x06", 6));
	CCFile File;
	File.Open("RAM:short.bin", FILEMODE_READ | FILEMODE_BINARY);
	int32 Value = 0;
	File.ReadLE(Value);
	// The lowest byte comes first, so 01 02 03 04 reads as 0x04030201 and leaves 05 06 for the
	// next read.
	EXPECT_EQ(Value, 0x04030201);
	std::string Message;
	try
	{
		File.ReadLE(Value);
	}
	catch (CCException& e)
	{
		Message = e.GetMessage();
	}
	EXPECT_NE(Message.find("Read past end of file (2 of 4 bytes)"), std::string::npos) << Message;
	EXPECT_NE(Message.find("short.bin"), std::string::npos) << Message;
	uint8 Byte = 0;
	// The failed read used up the last two bytes, so not even one is left.
	EXPECT_THROW(File.Read(Byte), CCException);
	File.Close();
	DeleteRAM("RAM:short.bin");
}
