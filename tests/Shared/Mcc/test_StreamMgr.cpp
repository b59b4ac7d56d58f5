// The byte-stream manager, drives and cached file streams, over both request back ends.
#include <gtest/gtest.h>

#include "MFile_StreamMgr.h"
#include "MRTC_System.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MFile_XDF.h"
#include "FileBackendTest.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using NTestSupport::ReadFile;
using NTestSupport::WriteBytes;
using NTestSupport::WriteFile;


std::string g_Trace;
void CaptureTrace(const char* _pText) { g_Trace += _pText; }

class StreamMgr : public NTestSupport::CFileBackendTest
{
protected:
	static std::vector<uint8> Pattern(size_t _n)
	{
		std::vector<uint8> l(_n);
		for (size_t i = 0; i < _n; i++)
			l[i] = uint8(i * 7 + (i >> 8));
		return l;
	}
	static int64 FileSize(const std::string& _Path)
	{
		struct stat St;
		return stat(_Path.c_str(), &St) == 0 ? int64(St.st_size) : -1;
	}
};

TEST_P(StreamMgr, SmallFileReadsWithOneSectorOperation)
{
	std::string Name = P("ten.bin");
	WriteBytes(Name, Pattern(10));
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	CByteStreamDrive* pDrive = Stream.m_pData->m_pDrive;
	int64 nReads = pDrive->m_nReadsStarted;
	uint8 Buf[10];
	Stream.Read(Buf, 10);
	EXPECT_TRUE(Stream.Good());
	EXPECT_EQ(memcmp(Buf, Pattern(10).data(), 10), 0);
	EXPECT_EQ(pDrive->m_nReadsStarted - nReads, 1);
	EXPECT_EQ(pDrive->m_LastOpSize, pDrive->m_SectorSize);
	EXPECT_EQ(pDrive->m_LastOpExpected, 10);
	Stream.Close();
}

TEST_P(StreamMgr, ShortReadAtEndClearsGood)
{
	std::string Name = P("end.bin");
	std::vector<uint8> Data = Pattern(1000);
	WriteBytes(Name, Data);
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	Stream.SeekBeg(950);
	uint8 Buf[100];
	Stream.Read(Buf, 100);
	EXPECT_FALSE(Stream.Good());
	EXPECT_EQ(Stream.Pos(), 1000);
	EXPECT_EQ(memcmp(Buf, Data.data() + 950, 50), 0);
	Stream.ClearFlags();
	Stream.Read(Buf, 10);
	EXPECT_FALSE(Stream.Good());
	EXPECT_EQ(Stream.Pos(), 1000);
}

TEST_P(StreamMgr, WrittenFileHasExactLength)
{
	std::string Name = P("out.bin");
	std::vector<uint8> Data = Pattern(1000);
	{
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ | BYTESTREAM_WRITE | BYTESTREAM_CREATE | BYTESTREAM_TRUNCATE));
		Stream.Write(Data.data(), 1000);
		EXPECT_EQ(Stream.Len(), 1000);
		EXPECT_TRUE(Stream.Close());
	}
	EXPECT_EQ(FileSize(Name), 1000);
	CByteStream In;
	ASSERT_TRUE(In.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	std::vector<uint8> Back(1000);
	In.Read(Back.data(), 1000);
	EXPECT_EQ(Back, Data);
	In.Close();
	// A file written after a seek past its end has zeros in the gap, never what the
	// line's buffer held for an earlier file.
	std::string Gap = P("gap.bin");
	{
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr(Gap.c_str()), BYTESTREAM_WRITE | BYTESTREAM_CREATE | BYTESTREAM_TRUNCATE));
		Stream.SeekBeg(100);
		Stream.Write(Data.data(), 10);
		EXPECT_TRUE(Stream.Close());
	}
	std::string GapBack = ReadFile(Gap);
	ASSERT_EQ(GapBack.size(), 110u);
	EXPECT_EQ(GapBack.substr(0, 100), std::string(100, '\0'));
	EXPECT_EQ(memcmp(GapBack.data() + 100, Data.data(), 10), 0);
}

TEST_P(StreamMgr, LargeWriteAndReadBackAcrossLines)
{
	std::string Name = P("large.bin");
	std::vector<uint8> Data = Pattern(300000);
	{
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_WRITE | BYTESTREAM_CREATE | BYTESTREAM_TRUNCATE));
		for (size_t i = 0; i < Data.size(); i += 7000)
			Stream.Write(Data.data() + i, int64(std::min<size_t>(7000, Data.size() - i)));
		Stream.Close();
	}
	EXPECT_EQ(FileSize(Name), 300000);
	CByteStream In;
	ASSERT_TRUE(In.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	std::vector<uint8> Back(Data.size());
	for (size_t i = 0; i < Back.size(); i += 3333)
		In.Read(Back.data() + i, int64(std::min<size_t>(3333, Back.size() - i)));
	EXPECT_EQ(Back, Data);
	// Random access afterwards.
	uint8 b[16];
	In.SeekBeg(123457);
	In.Read(b, 16);
	EXPECT_EQ(memcmp(b, Data.data() + 123457, 16), 0);
}

TEST_P(StreamMgr, ReadAheadStartsAfter512BytesOfSequentialReads)
{
	std::string Name = P("ahead.bin");
	WriteBytes(Name, Pattern(4096 * 8));
	std::vector<uint8> Data = Pattern(4096 * 8);
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ, 0.0f, 4, 4096));
	CByteStreamDrive* pDrive = Stream.m_pData->m_pDrive;
	uint8 Buf[600];
	int64 n0 = pDrive->m_nReadsStarted;
	Stream.Read(Buf, 512);
	EXPECT_EQ(pDrive->m_nReadsStarted - n0, 1); // only the needed sectors
	Stream.Read(Buf, 1); // a new line, but exactly 512 bytes so far: no read-ahead yet
	EXPECT_EQ(pDrive->m_nReadsStarted - n0, 2);
	EXPECT_EQ(pDrive->m_LastOpSize, 512);
	Stream.Read(Buf, 600); // on into a new line after more than 512 bytes: 3 blocks ahead
	// At most two run at once: let the queued read-ahead start before counting.
	for (int k = 0; k < 1000 && !Stream.AsyncFlush(); k++)
		MRTC_SystemInfo::OS_Sleep(1);
	EXPECT_EQ(pDrive->m_nReadsStarted - n0, 1 + 1 + 1 + 3);
	EXPECT_EQ(pDrive->m_LastOpSize, 4096); // read-ahead lines are loaded whole
	EXPECT_EQ(memcmp(Buf, Data.data() + 513, 600), 0);
	// Read from the lines ahead: nothing more is started until a line runs out.
	int64 n1 = pDrive->m_nReadsStarted;
	Stream.SeekBeg(4096 * 3 + 5);
	Stream.Read(Buf, 600);
	EXPECT_EQ(memcmp(Buf, Data.data() + 4096 * 3 + 5, 600), 0);
	EXPECT_EQ(pDrive->m_nReadsStarted, n1);
}

TEST_P(StreamMgr, RandomReadsGoStraightToTheBufferWithoutReadAhead)
{
	std::string Name = P("random.bin");
	std::vector<uint8> Data = Pattern(4096 * 16);
	WriteBytes(Name, Data);
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ, 0.0f, 4, 4096));
	CByteStreamDrive* pDrive = Stream.m_pData->m_pDrive;
	uint8 Buf[700];
	Stream.Read(Buf, 600); // sequential from the start: a line
	int64 n0 = pDrive->m_nReadsStarted;
	const int64 lPos[] = {40000, 9000, 30001, 7777, 50000};
	for (int64 Pos : lPos)
	{
		Stream.SeekBeg(Pos);
		Stream.Read(Buf, 700);
		ASSERT_EQ(memcmp(Buf, Data.data() + Pos, 700), 0) << Pos;
		// Exactly the bytes asked for, in one operation: no line, no read-ahead.
		EXPECT_EQ(pDrive->m_LastOpPos, Pos);
		EXPECT_EQ(pDrive->m_LastOpSize, 700);
	}
	EXPECT_EQ(pDrive->m_nReadsStarted - n0, 5);
	// A random read inside what a line holds is served from the line.
	Stream.SeekBeg(100);
	Stream.Read(Buf, 400);
	EXPECT_EQ(memcmp(Buf, Data.data() + 100, 400), 0);
	EXPECT_EQ(pDrive->m_nReadsStarted - n0, 5);
}

TEST_P(StreamMgr, ReadOfALineOrMoreGoesStraightToTheBuffer)
{
	std::string Name = P("straight.bin");
	std::vector<uint8> Data = Pattern(4096 * 16);
	WriteBytes(Name, Data);
	CByteStream Stream;
	// One line: no read-ahead, so every operation below is one the reads asked for.
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ, 0.0f, 1, 4096));
	CByteStreamDrive* pDrive = Stream.m_pData->m_pDrive;
	std::vector<uint8> Buf(20000);
	int64 n0 = pDrive->m_nReadsStarted;
	Stream.Read(Buf.data(), 8192);
	EXPECT_EQ(pDrive->m_nReadsStarted - n0, 1);
	EXPECT_EQ(pDrive->m_LastOpSize, 8192);
	EXPECT_EQ(memcmp(Buf.data(), Data.data(), 8192), 0);
	for (CByteStreamCacheLine* pLine : Stream.m_pData->m_lReady)
		EXPECT_EQ(pLine->m_Valid, 0) << "no line took part";

	// Around a window a line holds: straight up to it, from the line, straight after.
	Stream.SeekBeg(20000 + 100);
	Stream.Read(Buf.data(), 10); // a random read in the middle of a line's window...
	Stream.Read(Buf.data(), 10); // ...and one that follows on: it takes a line
	int64 n1 = pDrive->m_nReadsStarted;
	EXPECT_EQ(pDrive->m_LastOpPos, 19968); // the sector of 20110
	Stream.SeekBeg(10000);
	Stream.Read(Buf.data(), 20000);
	EXPECT_EQ(memcmp(Buf.data(), Data.data() + 10000, 20000), 0);
	EXPECT_EQ(pDrive->m_nReadsStarted - n1, 2);
	EXPECT_EQ(pDrive->m_LastOpPos, 20480);
	EXPECT_EQ(pDrive->m_LastOpSize, 30000 - 20480);
	EXPECT_TRUE(Stream.Good());
}

TEST_P(StreamMgr, StraightReadSeesWhatALineHoldsUnwritten)
{
	std::string Name = P("dirty.bin");
	std::vector<uint8> Data = Pattern(4096 * 8);
	WriteBytes(Name, Data);
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ | BYTESTREAM_WRITE, 0.0f, 1, 4096));
	std::vector<uint8> Patch(100, 0xEE);
	Stream.SeekBeg(5000);
	Stream.Write(Patch.data(), 100); // held by the line, not yet on disk
	memset(Data.data() + 5000, 0xEE, 100);
	Stream.SeekBeg(0);
	std::vector<uint8> Back(16384);
	Stream.Read(Back.data(), 16384);
	EXPECT_EQ(memcmp(Back.data(), Data.data(), 16384), 0);
	Stream.Close();
	CByteStream In;
	ASSERT_TRUE(In.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	In.Read(Back.data(), 16384);
	EXPECT_EQ(memcmp(Back.data(), Data.data(), 16384), 0);
}

TEST_P(StreamMgr, WriteOfAWholeLineIsNotReadFirst)
{
	std::string Name = P("overwrite.bin");
	std::vector<uint8> Data = Pattern(4096 * 8);
	WriteBytes(Name, Data);
	{
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ | BYTESTREAM_WRITE, 0.0f, 1, 4096));
		CByteStreamDrive* pDrive = Stream.m_pData->m_pDrive;
		int64 nReads = pDrive->m_nReadsStarted, nWrites = pDrive->m_nWritesStarted;
		std::vector<uint8> Block(4096 * 2, 0x11);
		Stream.SeekBeg(4096);
		Stream.Write(Block.data(), int64(Block.size()));
		memset(Data.data() + 4096, 0x11, Block.size());
		EXPECT_EQ(pDrive->m_nReadsStarted, nReads);
		EXPECT_EQ(pDrive->m_nWritesStarted - nWrites, 1);
		EXPECT_EQ(pDrive->m_LastOpSize, 8192);
		// A short write goes through the line (read first: it keeps the rest), and a
		// long one that starts inside the line's window fills the line first.
		Stream.SeekBeg(20000);
		std::vector<uint8> Tail(7000, 0x22);
		Stream.Write(Tail.data(), 10);
		Stream.Write(Tail.data(), int64(Tail.size()));
		memset(Data.data() + 20000, 0x22, 7010);
		EXPECT_EQ(Stream.Len(), 4096 * 8);
		Stream.Close();
	}
	EXPECT_EQ(FileSize(Name), 4096 * 8);
	CByteStream In;
	ASSERT_TRUE(In.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	std::vector<uint8> Back(Data.size());
	In.Read(Back.data(), int64(Back.size()));
	EXPECT_EQ(Back, Data);
}

TEST_P(StreamMgr, ReadAheadFillsTheBlocksAfterTheCurrentLineWithSpareLines)
{
	std::string Name = P("spares.bin");
	std::vector<uint8> Data = Pattern(4096 * 16);
	WriteBytes(Name, Data);
	// Each case: reads (position, size) in order, and how many operations they start once
	// the queue has run dry.
	struct SCase
	{
		const char* m_pWhat;
		int m_nLines;
		std::vector<std::pair<int64, int64>> m_lReads;
		int64 m_nOps;
	};
	const SCase lCases[] = {
		// Two lines: one block ahead once more than 512 bytes have gone through.
		{"two lines", 2, {{0, 600}, {600, 600}}, 1 + 1 + 1},
		// A line left far beyond the window is a spare like any other: the read at 600
		// gets both blocks after it read ahead (the straight read at 0 is one operation).
		{"a line beyond the window", 3, {{40000, 10}, {0, 600}, {600, 600}}, 1 + 1 + 1 + 2},
		// Moving on into the first block read ahead keeps the second, which now starts
		// the window, and reads only the block after it.
		{"a line at the window's start", 3, {{0, 600}, {600, 600}, {1200, 336}, {1536, 100}}, 1 + 1 + 2 + 1},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ, 0.0f, Case.m_nLines, 4096));
		CByteStreamDrive* pDrive = Stream.m_pData->m_pDrive;
		int64 n0 = pDrive->m_nReadsStarted;
		std::vector<uint8> Buf;
		for (const auto& Read : Case.m_lReads)
		{
			Buf.assign(size_t(Read.second), 0);
			Stream.SeekBeg(Read.first);
			Stream.Read(Buf.data(), Read.second);
			ASSERT_EQ(memcmp(Buf.data(), Data.data() + Read.first, Buf.size()), 0) << Read.first;
		}
		for (int k = 0; k < 1000 && !Stream.AsyncFlush(); k++)
			MRTC_SystemInfo::OS_Sleep(1);
		EXPECT_EQ(pDrive->m_nReadsStarted - n0, Case.m_nOps);
		Stream.Close();
	}
}

TEST_P(StreamMgr, WriteBacksAndUnreadLinesKeepTheLineStatesSound)
{
	std::string Name = P("writeback.bin");
	std::vector<uint8> Data = Pattern(8192);
	// Without BYTESTREAM_NOPRELOAD a line is read before it is written into; with it
	// nothing is read and the line is written back whole.
	for (int Flags : {BYTESTREAM_READ | BYTESTREAM_WRITE, BYTESTREAM_READ | BYTESTREAM_WRITE | BYTESTREAM_NOPRELOAD})
	{
		SCOPED_TRACE(Flags);
		WriteBytes(Name, Data);
		std::vector<uint8> Expect = Data;
		g_Trace.clear();
		PFN_MRTC_TraceSink pPrev = MRTC_SetTraceSink(CaptureTrace);
		{
			CByteStream Stream;
			ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), Flags, 0.0f, 1, 4096));
			CByteStreamDrive* pDrive = Stream.m_pData->m_pDrive;
			int64 nReads = pDrive->m_nReadsStarted;
			std::vector<uint8> Patch(100, 0x5A);
			// Into the first line, then the second (the first is written back), a flush,
			// on past the end, and last a line's worth up to the line held at the end
			// (written straight when that line is the next one), whose tail goes into it.
			Stream.SeekBeg(10);
			Stream.Write(Patch.data(), 10);
			Stream.SeekBeg(5000);
			Stream.Write(Patch.data(), 10);
			for (int k = 0; k < 1000 && !Stream.AsyncFlush(); k++)
				MRTC_SystemInfo::OS_Sleep(1);
			Stream.SeekBeg(8150);
			Stream.Write(Patch.data(), 100);
			std::vector<uint8> Block = Pattern(4104);
			std::reverse(Block.begin(), Block.end());
			Stream.SeekBeg(4096);
			Stream.Write(Block.data(), int64(Block.size()));
			EXPECT_EQ(Stream.Len(), 8250);
			EXPECT_EQ(pDrive->m_nReadsStarted - nReads, (Flags & BYTESTREAM_NOPRELOAD) ? 0 : 3);
			EXPECT_TRUE(Stream.Close());
		}
		MRTC_SetTraceSink(pPrev);
		EXPECT_EQ(g_Trace.find("MRTC Assert: "), std::string::npos) << g_Trace;
		EXPECT_EQ(FileSize(Name), 8250);
		memset(Expect.data() + 10, 0x5A, 10);
		memset(Expect.data() + 5000, 0x5A, 10);
		Expect.resize(8150);
		Expect.insert(Expect.end(), 100, 0x5A);
		std::vector<uint8> Block = Pattern(4104);
		std::copy(Block.rbegin(), Block.rend(), Expect.begin() + 4096);
		std::string Back = ReadFile(Name);
		ASSERT_EQ(Back.size(), Expect.size());
		// Unread lines hold nothing of the file: only what was written into a line since
		// it was last placed is known to reach the file.
		const bool bUnread = (Flags & BYTESTREAM_NOPRELOAD) != 0;
		const size_t Begin = bUnread ? 4096 : 0, End = bUnread ? 8200 : Back.size();
		EXPECT_EQ(memcmp(Back.data() + 10, Expect.data() + 10, 10), 0);
		EXPECT_EQ(memcmp(Back.data() + Begin, Expect.data() + Begin, End - Begin), 0);
	}
}

TEST_P(StreamMgr, SeeksClampAndNeverGoNegative)
{
	std::string Name = P("seek.bin");
	WriteBytes(Name, Pattern(100));
	std::string Empty = P("empty.bin");
	WriteBytes(Empty, {});
	struct SCase
	{
		const char* m_pFile;
		int m_Flags;
		int m_Kind; // 0 SeekBeg, 1 SeekEnd, 2 SeekCur
		int64 m_Arg;
		int64 m_Pos;
		bool m_bGood;
	} lCases[] = {
		{"seek.bin", BYTESTREAM_READ, 0, 100, 100, true},
		{"seek.bin", BYTESTREAM_READ, 0, 500, 99, false},
		{"seek.bin", BYTESTREAM_READ | BYTESTREAM_WRITE, 0, 500, 500, true},
		{"seek.bin", BYTESTREAM_READ, 1, 0, 100, true},
		{"seek.bin", BYTESTREAM_READ, 1, 200, 0, false},
		{"seek.bin", BYTESTREAM_READ, 2, -5, 0, false},
		{"seek.bin", BYTESTREAM_READ, 2, 100, 100, true},
		{"seek.bin", BYTESTREAM_READ, 2, 101, 99, false},
		{"seek.bin", BYTESTREAM_READ | BYTESTREAM_WRITE, 2, 101, 101, true},
		{"empty.bin", BYTESTREAM_READ, 0, 10, 0, false},
		{"empty.bin", BYTESTREAM_READ, 2, 10, 0, false},
		// A negative distance for SeekBeg or SeekEnd is reported; the position is kept
		// inside the file all the same.
		{"seek.bin", BYTESTREAM_READ, 0, -5, 0, false},
		{"seek.bin", BYTESTREAM_READ, 1, -5, 99, false},
		{"seek.bin", BYTESTREAM_READ | BYTESTREAM_WRITE, 1, -5, 105, true},
	};
	for (const SCase& c : lCases)
	{
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr(P(c.m_pFile).c_str()), c.m_Flags));
		g_Trace.clear();
		PFN_MRTC_TraceSink pPrev = MRTC_SetTraceSink(CaptureTrace);
		if (c.m_Kind == 0)
			Stream.SeekBeg(c.m_Arg);
		else if (c.m_Kind == 1)
			Stream.SeekEnd(c.m_Arg);
		else
			Stream.SeekCur(c.m_Arg);
		MRTC_SetTraceSink(pPrev);
		EXPECT_EQ(Stream.Pos(), c.m_Pos) << c.m_pFile << " " << c.m_Kind << " " << c.m_Arg;
		EXPECT_EQ(Stream.Good(), c.m_bGood) << c.m_pFile << " " << c.m_Kind << " " << c.m_Arg;
		bool bReported = g_Trace.find("Cannot be negative") != std::string::npos;
		EXPECT_EQ(bReported, c.m_Arg < 0 && c.m_Kind != 2) << c.m_pFile << " " << c.m_Kind << " " << c.m_Arg;
		Stream.Close();
	}
}

TEST_P(StreamMgr, UncachedLengthIsAskedOfTheFileEachTime)
{
	std::string Name = P("grows.bin");
	WriteBytes(Name, Pattern(100));
	CByteStream Cached, Uncached;
	ASSERT_TRUE(Cached.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	ASSERT_TRUE(Uncached.Create(CStr(Name.c_str()), BYTESTREAM_READ | BYTESTREAM_NOCACHELEN));
	WriteBytes(Name, Pattern(300)); // grows underneath both
	EXPECT_EQ(Cached.Len(), 100);
	EXPECT_EQ(Uncached.Len(), 300);
	uint8 Buf[50];
	Uncached.SeekBeg(250);
	Uncached.Read(Buf, 50);
	EXPECT_TRUE(Uncached.Good());
	EXPECT_EQ(memcmp(Buf, Pattern(300).data() + 250, 50), 0);
	Uncached.Close();
	// A closed stream has no length and refuses transfers.
	EXPECT_EQ(Uncached.Len(), 0);
	EXPECT_EQ(NTestSupport::MessageOf([&] { Uncached.Read(Buf, 1); }), "File is not open");
	CAsyncRequest Request;
	Request.SetRequest(Buf, 0, 4);
	EXPECT_EQ(NTestSupport::MessageOf([&] { Uncached.Read(&Request); }), "File is not open");
}

TEST_P(StreamMgr, NonBlockingReadPastTheEndIsCutAtTheLength)
{
	std::string Name = P("asyncend.bin");
	std::vector<uint8> Data = Pattern(1000);
	WriteBytes(Name, Data);
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	std::vector<uint8> Buf(200, 0);
	CAsyncRequest Req;
	Req.SetRequest(Buf.data(), 900, 200);
	for (int k = 0; k < 100000 && !Stream.Read(&Req); k++)
		MRTC_SystemInfo::OS_Sleep(0);
	EXPECT_TRUE(Req.Done());
	EXPECT_EQ(Req.m_Size, 100);
	EXPECT_EQ(Req.m_BytesDone, 100);
	EXPECT_FALSE(Stream.Good());
	EXPECT_EQ(memcmp(Buf.data(), Data.data() + 900, 100), 0);
	EXPECT_EQ(Buf[100], 0);

	// Wholly past the end: nothing is read, and the stream at its end is not good.
	Stream.ClearFlags();
	Stream.SeekEnd(0);
	CAsyncRequest After;
	After.SetRequest(Buf.data(), 1200, 10);
	EXPECT_TRUE(Stream.Read(&After));
	EXPECT_EQ(After.m_Size, 0);
	EXPECT_FALSE(Stream.Good());
}

TEST_P(StreamMgr, WritesThatTheDeviceRefusesFailTheTransferOrTheClose)
{
	// Every write to this device fails as a full disk does.
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	{
		// Written back at close: the close fails, and the stream is closed all the same.
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr("/dev/full"), BYTESTREAM_WRITE, 0.0f, 1, 4096));
		std::vector<uint8> Data = Pattern(100);
		Stream.Write(Data.data(), 100);
		EXPECT_EQ(NTestSupport::MessageOf([&] { Stream.Close(); }), "Failed closing file");
		EXPECT_EQ(Stream.m_pData->m_hFile, nullptr);
		EXPECT_EQ(Stream.m_pData->m_Name.Len(), 0);
		EXPECT_TRUE(Stream.m_pData->m_lReady.empty());
		EXPECT_TRUE(Stream.m_pData->m_lInFlight.empty());
		EXPECT_TRUE(Stream.Close());
	}
	{
		// A line or more goes straight to the device and fails at once.
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr("/dev/full"), BYTESTREAM_WRITE, 0.0f, 1, 4096));
		std::vector<uint8> Data = Pattern(8192);
		EXPECT_THROW(Stream.Write(Data.data(), 8192), CCExceptionFile);
		// The destructor closes without raising what the close finds.
	}
}

TEST_P(StreamMgr, FileShortenedUnderneathRaisesReadError)
{
	std::string Name = P("shrink.bin");
	WriteBytes(Name, Pattern(2000));
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	truncate(Name.c_str(), 100); // the cached length still says 2000
	uint8 Buf[1000];
	EXPECT_THROW(Stream.Read(Buf, 1000), CCExceptionFile);
	// The short line is never served from: asking again fails again.
	Stream.SeekBeg(0);
	EXPECT_THROW(Stream.Read(Buf, 1000), CCExceptionFile);

	// A read of a line or more goes straight to the caller's buffer and fails alike.
	WriteBytes(Name, Pattern(2000));
	CByteStream Straight;
	ASSERT_TRUE(Straight.Create(CStr(Name.c_str()), BYTESTREAM_READ, 0.0f, 1, 512));
	truncate(Name.c_str(), 100);
	EXPECT_EQ(NTestSupport::MessageOf([&] { Straight.Read(Buf, 1000); }), "Read bytes diffrent from requested");
}

TEST_P(StreamMgr, TransfersOfNoBytesChangeNothing)
{
	std::string Name = P("none.bin");
	WriteBytes(Name, Pattern(100));
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	Stream.SeekBeg(40);
	uint8 b = 0;
	Stream.Read(&b, 0);
	Stream.Write(&b, 0); // not even refused, although the file is not open for writing
	Stream.Read(nullptr, 0);
	EXPECT_EQ(Stream.Pos(), 40);
	EXPECT_TRUE(Stream.Good());
	EXPECT_EQ(Stream.m_pData->m_nLines, 0);
	EXPECT_EQ(Stream.m_pData->m_LastAccessEnd, -1);
	EXPECT_EQ(Stream.m_pData->m_BytesTransferred, 0);
}

TEST_P(StreamMgr, LineSizeBeyondTheLimitFailsTheFirstTransferClearly)
{
	std::string Name = P("hugeline.bin");
	WriteBytes(Name, Pattern(100));
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ, 0.0f, 2, 0x7fffffff));
	uint8 Buf[10];
	EXPECT_EQ(NTestSupport::MessageOf([&] { Stream.Read(Buf, 10); }), "Cache line size too large (at most 1 GB)");
	EXPECT_EQ(Stream.m_pData->m_nLines, 0);
	EXPECT_TRUE(Stream.Close());
	// The same object opens again with a size that works.
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ, 0.0f, 2, 4096));
	Stream.Read(Buf, 10);
	EXPECT_EQ(memcmp(Buf, Pattern(10).data(), 10), 0);
}

TEST_P(StreamMgr, FailedCloseStillClosesAndReports)
{
	std::string Name = P("gone.bin");
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_WRITE | BYTESTREAM_CREATE));
	uint8 b[10] = {};
	Stream.Write(b, 10);
	remove(Name.c_str()); // resizing by name at close fails
	try
	{
		Stream.Close();
		FAIL() << "Close should fail";
	}
	catch (CCExceptionFile& e)
	{
		EXPECT_NE(strstr(e.GetMessage(), "Failed closing file"), nullptr);
	}
	EXPECT_EQ(Stream.m_pData->m_hFile, nullptr);
	EXPECT_EQ(Stream.m_pData->m_Name.Len(), 0);
	EXPECT_TRUE(Stream.Close());
}

TEST_P(StreamMgr, NonBlockingReadCompletesWithoutMovingPosition)
{
	std::string Name = P("async.bin");
	std::vector<uint8> Data = Pattern(20000);
	WriteBytes(Name, Data);
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	std::vector<uint8> Buf(5000);
	CAsyncRequest Req;
	Req.SetRequest(Buf.data(), 10000, 5000);
	int nPolls = 0;
	while (!Stream.Read(&Req) && nPolls < 100000)
	{
		nPolls++;
		MRTC_SystemInfo::OS_Sleep(0);
	}
	EXPECT_TRUE(Req.Done());
	EXPECT_EQ(Req.m_BytesDone, 5000);
	EXPECT_EQ(Stream.Pos(), 0);
	EXPECT_EQ(memcmp(Buf.data(), Data.data() + 10000, 5000), 0);
}

TEST_P(StreamMgr, WriteToReadOnlyStreamIsRefused)
{
	std::string Name = P("r.bin");
	WriteBytes(Name, Pattern(10));
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	uint8 b = 0;
	EXPECT_THROW(Stream.Write(&b, 1), CCExceptionFile);
	EXPECT_FALSE(CByteStream().Create(CStr(P("missing.bin").c_str()), BYTESTREAM_READ));
}

TEST_P(StreamMgr, BadTransfersAreFileErrorsAndChangeNothing)
{
	std::string Name = P("bad.bin");
	WriteBytes(Name, Pattern(64));
	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ | BYTESTREAM_WRITE));
	CByteStream ReadOnly;
	ASSERT_TRUE(ReadOnly.Create(CStr(Name.c_str()), BYTESTREAM_READ));
	uint8 Buf[8] = {};
	struct SRequest
	{
		const char* m_pWhat;
		int64 m_Pos;
		int32 m_BytesDone;
		int32 m_Size;
		bool m_bBuffer;
	};
	const SRequest lRequests[] = {
		{"negative position", -1, 0, 4, true},
		{"negative bytes done", 0, -1, 4, true},
		{"more done than asked", 0, 5, 4, true},
		{"no buffer", 0, 0, 4, false},
	};
	for (const SRequest& Case : lRequests)
	{
		SCOPED_TRACE(Case.m_pWhat);
		CAsyncRequest Request;
		Request.m_Pos = Case.m_Pos;
		Request.m_BytesDone = Case.m_BytesDone;
		Request.m_Size = Case.m_Size;
		Request.m_pBuffer = Case.m_bBuffer ? Buf : nullptr;
		for (bool bWrite : {false, true})
		{
			std::string Message;
			try
			{
				bWrite ? Stream.Write(&Request) : Stream.Read(&Request);
			}
			catch (CCExceptionFile& e)
			{
				Message = e.GetMessage();
			}
			EXPECT_EQ(Message, "Invalid request") << bWrite;
			EXPECT_EQ(Request.m_BytesDone, Case.m_BytesDone);
		}
	}
	auto MessageOfFile = [](auto _f) {
		try
		{
			_f();
		}
		catch (CCExceptionFile& e)
		{
			return std::string(e.GetMessage());
		}
		return std::string();
	};
	EXPECT_EQ(MessageOfFile([&] { Stream.Read(nullptr, 4); }), "Null destination buffer");
	EXPECT_EQ(MessageOfFile([&] { Stream.Write(nullptr, 4); }), "Null source buffer");
	CAsyncRequest Write;
	Write.SetRequest(Buf, 0, 4);
	EXPECT_EQ(MessageOfFile([&] { ReadOnly.Write(&Write); }), "File is not open for writing");
	// Nothing was written, and the stream still works.
	EXPECT_EQ(Stream.Pos(), 0);
	Stream.Read(Buf, 8);
	EXPECT_TRUE(Stream.Good());
	EXPECT_EQ(memcmp(Buf, Pattern(8).data(), 8), 0);
	Stream.Close();
	ReadOnly.Close();
	EXPECT_EQ(ReadFile(Name), std::string((const char*)Pattern(64).data(), 64));
}

// A file that stops growing part way through a write (here the process's file-size
// limit) takes fewer bytes than were given: a straight write of a line or more fails
// at once with the system's reason, and a write-back through a line cut short fails
// the close; either way the file holds no more than what fitted.
TEST_P(StreamMgr, WritesCutShortFailTheTransferOrTheClose)
{
	const std::string Name = P("limit.bin");
	struct CFileSizeLimit
	{
		rlimit m_Old;
		void (*m_pfnOld)(int);
		bool m_bSet = false;
		CFileSizeLimit(rlim_t _Limit)
		{
			m_pfnOld = signal(SIGXFSZ, SIG_IGN); // a write past the limit is an error, not a signal
			getrlimit(RLIMIT_FSIZE, &m_Old);
			rlimit New = m_Old;
			New.rlim_cur = _Limit;
			m_bSet = setrlimit(RLIMIT_FSIZE, &New) == 0;
		}
		~CFileSizeLimit()
		{
			setrlimit(RLIMIT_FSIZE, &m_Old);
			signal(SIGXFSZ, m_pfnOld);
		}
	};
	const std::vector<uint8> Data = Pattern(8192);
	{
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_WRITE | BYTESTREAM_CREATE | BYTESTREAM_TRUNCATE, 0.0f, 1, 4096));
		std::string Message;
		{
			CFileSizeLimit Limit(6000);
			ASSERT_TRUE(Limit.m_bSet);
			EXPECT_THROW(
				try { Stream.Write(Data.data(), 8192); } catch (CCExceptionFile& e) {
					Message = e.GetMessage();
					throw;
				},
				CCExceptionFile);
		}
		EXPECT_NE(Message.find("File too large"), std::string::npos) << Message;
		NTestSupport::MessageOf([&] { Stream.Close(); });
		EXPECT_LE(FileSize(Name), 6000);
	}
	{
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_WRITE | BYTESTREAM_CREATE | BYTESTREAM_TRUNCATE, 0.0f, 1, 4096));
		std::string Message;
		{
			CFileSizeLimit Limit(6000);
			ASSERT_TRUE(Limit.m_bSet);
			Stream.Write(Data.data(), 4096);
			Stream.Write(Data.data(), 2000); // the line from 4096 to 6096 does not fit
			Message = NTestSupport::MessageOf([&] { Stream.Close(); });
		}
		EXPECT_EQ(Message, "Failed closing file");
		EXPECT_LE(FileSize(Name), 6000);
	}
}

INSTANTIATE_TEST_SUITE_P(Backends, StreamMgr, ::testing::Values(false, true),
	[](const ::testing::TestParamInfo<bool>& _Info) { return _Info.param ? std::string("Worker") : std::string("AtIssue"); });

TEST(StreamMgrDrive, QueueStartsLowestPriorityFirst)
{
	CByteStreamManager* pMgr = CByteStream::GetManager();
	CByteStreamDrive* pDrive = pMgr->GetDrive(CStr("queue-test-drive"));
	NTestSupport::CTempFolder Temp;
	ASSERT_FALSE(Temp.m_Path.empty());
	std::string Name = Temp / "q.bin";
	WriteBytes(Name, std::vector<uint8>(8192, 0));

	float lPrio[5] = {9.0f, 9.0f, 1.0f, 0.5f, 1.0f};
	std::vector<CByteStreamData*> lOwners;
	std::vector<CByteStreamCacheLine*> lLines;
	for (int i = 0; i < 5; i++)
	{
		CByteStreamData* pData = new CByteStreamData(pMgr);
		ASSERT_TRUE(pData->Create(CStr(Name.c_str()), BYTESTREAM_READ, lPrio[i], 1, 512));
		pData->m_pDrive = pDrive;
		CByteStreamCacheLine* pLine = new CByteStreamCacheLine;
		pLine->Create(pData, 512, 512);
		pLine->m_Valid = 512;
		pLine->m_FilePos = 512 * i;
		lOwners.push_back(pData);
		lLines.push_back(pLine);
	}
	pDrive->m_lStartedPriorities.clear();
	pDrive->m_bLogStarts = true;
	MRTC_SystemInfo::OS_FileSetHold(true);
	for (CByteStreamCacheLine* pLine : lLines)
		pDrive->AddRequest(pLine);
	EXPECT_EQ(pDrive->m_lOperations.size(), 2u);
	EXPECT_EQ(pDrive->m_lQueue.size(), 3u);
	MRTC_SystemInfo::OS_FileSetHold(false);
	pDrive->Service();
	pDrive->Service();
	pDrive->Service();
	std::vector<float> Expected = {9.0f, 9.0f, 0.5f, 1.0f, 1.0f};
	EXPECT_EQ(pDrive->m_lStartedPriorities, Expected);
	pDrive->m_bLogStarts = false;
	for (size_t i = 0; i < lLines.size(); i++)
	{
		for (int k = 0; k < 100 && !lLines[i]->Done(); k++)
			MRTC_SystemInfo::OS_Sleep(1);
		delete lLines[i];
		delete lOwners[i];
	}
}

TEST(StreamMgrDrive, DriveKeysIgnoreCaseAndSettingsFollowRules)
{
	CByteStreamManager* pMgr = CByteStream::GetManager();
	EXPECT_EQ(pMgr->GetDrive(CStr("dev:ABC\\")), pMgr->GetDrive(CStr("DEV:abc\\")));
	EXPECT_NE(pMgr->GetDrive(CStr("dev:ABC\\")), pMgr->GetDrive(CStr("dev:ABD\\")));
	CByteStreamDrive* pDrive = pMgr->GetDrive(CStr("dev:settings\\"));
	pDrive->SetCacheSize(0);
	EXPECT_EQ(pDrive->m_EffectiveLineSize, pMgr->GetDefaultCacheSize());
	pDrive->SetCacheNum(-1);
	EXPECT_EQ(int(pDrive->m_lCacheMem.size()), pMgr->GetDefaultCacheNum());
	CCacheMem* pMem = pDrive->GetCacheMem(pDrive->m_EffectiveLineSize);
	ASSERT_NE(pMem, nullptr);
	EXPECT_EQ(pDrive->GetCacheMem(pDrive->m_EffectiveLineSize + 1), nullptr);
	EXPECT_THROW(pDrive->SetCacheSize(4096), CCException);
	EXPECT_THROW(pDrive->SetCacheNum(2), CCException);
	pDrive->ReturnCacheMem(pMem);
	EXPECT_NO_THROW(pDrive->SetCacheNum(2));
	EXPECT_EQ(pDrive->m_lCacheMem.size(), 2u);
}

TEST(StreamMgrManager, CorruptMaskAndSearchPaths)
{
	int Old = CByteStream::GetCorrupt();
	CByteStream::AddCorrupt(0x5);
	CByteStream::AddCorrupt(0x2);
	EXPECT_EQ(CByteStream::GetCorrupt() & 0x7, 0x7);
	CByteStream::RemoveCorrupt(0x4);
	EXPECT_EQ(CByteStream::GetCorrupt() & 0x7, 0x3);
	CByteStream::RemoveCorrupt(0x7);
	CByteStream::AddCorrupt(Old);

	int n = CByteStream::SearchPath_GetNumPaths();
	CByteStream::SearchPath_Add(CStr("Content/MixedCase"));
	EXPECT_STREQ(CByteStream::SearchPath_GetPath(n).Str(), "Content/MixedCase");
	EXPECT_ANY_THROW(CByteStream::SearchPath_GetPath(n + 1));
	CByteStream::SearchPath_SetBase(CStr("Base/PATH"));
	EXPECT_STREQ(CByteStream::SearchPath_GetBase().Str(), "base/path");
}

TEST(StreamMgrManager, UsageLogThatCannotBeCreatedIsReportedOnceAndDisabled)
{
	CByteStreamManager* pMgr = CByteStream::GetManager();
	const char* pOld = getenv("ZDK_LOGDIR");
	std::string Old = pOld ? pOld : "";
	// A state folder below a plain file can be created by no one, not even root.
	NTestSupport::CTempFolder BlockFolder;
	const std::string BlockFile = BlockFolder / "block";
	NTestSupport::WriteFile(BlockFile, "x");
	setenv("ZDK_LOGDIR", (BlockFile + "/sub").c_str(), 1);
	g_Trace.clear();
	PFN_MRTC_TraceSink pPrev = MRTC_SetTraceSink(CaptureTrace);
	bool b1 = pMgr->UsageLog_Create();
	bool b2 = pMgr->UsageLog_Create();
	MRTC_SetTraceSink(pPrev);
	EXPECT_FALSE(b1);
	EXPECT_FALSE(b2);
	size_t First = g_Trace.find("NQXFileUsage.txt");
	// Reported at most once per process (an earlier failure may have used it up).
	EXPECT_EQ(g_Trace.find("NQXFileUsage.txt", First == std::string::npos ? 0 : First + 1), std::string::npos);
	pMgr->UsageLog_Write("ignored");

	// With the log on in a writable folder, closing writes one closing line.
	NTestSupport::CTempFolder Temp;
	ASSERT_FALSE(Temp.m_Path.empty());
	setenv("ZDK_LOGDIR", Temp.m_Path.c_str(), 1);
	ASSERT_TRUE(pMgr->UsageLog_Create());
	pMgr->UsageLog_Enable(true);
	std::string Name = Temp / "file.bin";
	{
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_WRITE | BYTESTREAM_CREATE));
		Stream.Write("abc", 3);
		Stream.Close();
	}
	// A read that does not continue where the previous access ended writes a seek line
	// first; a file opened unrecorded writes no line at all.
	for (int Flags : {int(BYTESTREAM_READ), BYTESTREAM_READ | BYTESTREAM_NORECORD})
	{
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), Flags));
		char b[1];
		Stream.Read(b, 1);
		Stream.SeekBeg(2);
		Stream.Read(b, 1);
		Stream.Close();
	}
	pMgr->UsageLog_Enable(false);
	std::string LogName = Temp / "NQXFileUsage.txt";
	const std::string Text = ReadFile(LogName);
	EXPECT_NE(Text.find("Closed File"), std::string::npos);
	EXPECT_NE(Text.find("X         3 ("), std::string::npos);
	std::vector<std::string> lLines;
	for (size_t i = 0, j; (j = Text.find("\r\n", i)) != std::string::npos; i = j + 2)
		lLines.push_back(Text.substr(i, j - i));
	ASSERT_EQ(lLines.size(), 5u) << Text;
	EXPECT_EQ(lLines[0], Name);
	EXPECT_EQ(lLines[2], Name);
	EXPECT_EQ(lLines[3], "S         1 Seek In File " + Name);
	const std::string Closed = ") Closed File " + Name;
	for (int i : {1, 4})
	{
		ASSERT_GE(lLines[i].size(), Closed.size());
		EXPECT_EQ(lLines[i].substr(lLines[i].size() - Closed.size()), Closed);
		// The bytes moved (3 written, 2 read), the throughput and the time open.
		const std::string Head = std::string("X {9}") + (i == 1 ? "3" : "2") + " \\([0-9]+\\.[0-9]{3} MB/Sec, [0-9]+\\.[0-9] ms\\)";
		EXPECT_TRUE(std::regex_match(lLines[i].substr(0, lLines[i].size() - Closed.size() + 1), std::regex(Head))) << lLines[i];
	}
	if (pOld)
		setenv("ZDK_LOGDIR", Old.c_str(), 1);
	else
		unsetenv("ZDK_LOGDIR");
	pMgr->UsageLog_Create();
}

} // namespace

TEST(StreamMgrDrive, PerformOperationStartsTheLinesTransferAndClearsPending)
{
	CByteStreamManager* pMgr = CByteStream::GetManager();
	NTestSupport::CTempFolder Temp;
	ASSERT_FALSE(Temp.m_Path.empty());
	std::string Name = Temp / "line.bin";
	std::vector<uint8> lData(1024);
	for (size_t i = 0; i < lData.size(); i++)
		lData[i] = uint8(i * 3 + 1);
	WriteBytes(Name, lData);
	{
		CByteStreamData* pData = new CByteStreamData(pMgr);
		ASSERT_TRUE(pData->Create(CStr(Name.c_str()), BYTESTREAM_READ | BYTESTREAM_WRITE, 0.0f, 1, 512));
		CByteStreamCacheLine* pLine = new CByteStreamCacheLine;
		pLine->Create(pData, 512, 512);
		pLine->m_FilePos = 512;
		pLine->m_Valid = 512;
		EXPECT_EQ(pLine->GetCacheLineData(), pLine->m_pBuffer);

		// A read: pending is cleared as the transfer starts.
		pLine->SetPending(true);
		EXPECT_TRUE(pLine->GetPending());
		pLine->PerformOperation();
		EXPECT_FALSE(pLine->GetPending());
		for (int k = 0; k < 1000 && !pLine->Done(); k++)
			MRTC_SystemInfo::OS_Sleep(1);
		ASSERT_TRUE(pLine->Done());
		EXPECT_EQ(memcmp(pLine->GetCacheLineData(), lData.data() + 512, 512), 0);

		// A write-back of the same window.
		memset(pLine->GetCacheLineData(), 0xAB, 512);
		pLine->m_bWrite = true;
		pLine->SetPending(true);
		pLine->PerformOperation();
		EXPECT_FALSE(pLine->GetPending());
		for (int k = 0; k < 1000 && !pLine->Done(); k++)
			MRTC_SystemInfo::OS_Sleep(1);
		ASSERT_TRUE(pLine->Done());

		// Setting a flag to the value it has is reported.
		g_Trace.clear();
		PFN_MRTC_TraceSink pPrev = MRTC_SetTraceSink(CaptureTrace);
		pLine->SetPending(false);
		MRTC_SetTraceSink(pPrev);
		EXPECT_NE(g_Trace.find("MRTC Assert: "), std::string::npos);
		delete pLine;

		// Capacity is the size in whole sectors (a size or sector below 1 counts as 1 / 512).
		struct SSize
		{
			int m_Size, m_Sector, m_Capacity;
		};
		for (SSize Size : {SSize{1000, 512, 1024}, SSize{512, 512, 512}, SSize{0, 0, 512}, SSize{5000, 4096, 8192}})
		{
			CByteStreamCacheLine Line;
			Line.Create(pData, Size.m_Size, Size.m_Sector);
			EXPECT_EQ(Line.m_Capacity, Size.m_Capacity) << Size.m_Size << " " << Size.m_Sector;
			EXPECT_FALSE(Line.GetPending());
		}
		CByteStreamCacheLine Huge;
		std::string Message;
		try
		{
			Huge.Create(pData, 0x7fffffff, 512);
		}
		catch (CCException& e)
		{
			Message = e.GetMessage();
		}
		EXPECT_EQ(Message, "Cache line size too large (at most 1 GB)");
		delete pData;
	}
	std::string Back = ReadFile(Name);
	ASSERT_EQ(Back.size(), 1024u);
	EXPECT_EQ(memcmp(Back.data(), lData.data(), 512), 0);
	EXPECT_EQ(Back.substr(512), std::string(512, '\xAB'));
}

TEST(StreamMgrManager, CacheSettingsThroughTheByteStreamStatics)
{
	CByteStreamManager* pMgr = CByteStream::GetManager();
	const int OldSize = pMgr->GetDefaultCacheSize();
	const int OldNum = pMgr->GetDefaultCacheNum();
	static int s_Run = 0;
	const std::string Suffix = std::to_string(s_Run++);
	CByteStreamDrive* pOld = pMgr->GetDrive(CStr(("defaults-old-" + Suffix).c_str()));
	const size_t nOldBlocks = pOld->m_lCacheMem.size();

	// The defaults hold for drives made afterwards; existing drives keep their blocks.
	CByteStream::SetCacheSize_Default(8192);
	CByteStream::SetCacheNumber_Default(3);
	EXPECT_EQ(pMgr->GetDefaultCacheSize(), 8192);
	EXPECT_EQ(pMgr->GetDefaultCacheNum(), 3);
	CByteStreamDrive* pNew = pMgr->GetDrive(CStr(("defaults-new-" + Suffix).c_str()));
	EXPECT_EQ(pNew->m_lCacheMem.size(), 3u);
	EXPECT_EQ(pNew->m_EffectiveLineSize, 8192);
	EXPECT_EQ(pOld->m_lCacheMem.size(), nOldBlocks);

	// A drive's own settings, by the key given (compared without regard to case).
	const std::string Key = "settings-" + Suffix + ":\\";
	CByteStream::SetCacheSize_Dirve(Key.c_str(), 4096);
	CByteStreamDrive* pDrive = pMgr->GetDrive(CStr(Key.c_str()));
	EXPECT_EQ(pDrive->GetCacheSize(), 4096);
	EXPECT_EQ(pDrive->m_EffectiveLineSize, 4096);
	std::string Upper = Key;
	for (char& c : Upper)
		c = char(toupper(uint8(c)));
	CByteStream::SetCacheNumber_Drive(Upper.c_str(), 5);
	EXPECT_EQ(pMgr->GetDrive(CStr(Upper.c_str())), pDrive);
	EXPECT_EQ(pDrive->GetCacheNum(), 5);
	EXPECT_EQ(pDrive->m_lCacheMem.size(), 5u);
	EXPECT_EQ(pDrive->m_EffectiveLineSize, 4096);
	// A null key is the empty key.
	CByteStream::SetCacheSize_Dirve(nullptr, 2048);
	EXPECT_EQ(pMgr->GetDrive(CStr(""))->GetCacheSize(), 2048);
	CByteStream::SetCacheSize_Dirve(nullptr, -1);
	EXPECT_EQ(pMgr->GetDrive(CStr(""))->GetCacheSize(), -1);

	pMgr->Service();
	CByteStream::SetCacheSize_Default(OldSize);
	CByteStream::SetCacheNumber_Default(OldNum);
	EXPECT_EQ(pMgr->GetDefaultCacheSize(), OldSize);
}

TEST(StreamMgrManager, ANewRecordingWritesTheOldOneAndOtherThreadsLeaveBothAlone)
{
	NTestSupport::CTempFolder Temp;
	ASSERT_FALSE(Temp.m_Path.empty());
	const std::string Base = Temp.m_Path + "/";
	WriteBytes(Temp / "first.bin", std::vector<uint8>(300, 1));
	WriteBytes(Temp / "second.bin", std::vector<uint8>(300, 2));
	auto ReadSome = [](const std::string& _Name) {
		CByteStream Stream;
		ASSERT_TRUE(Stream.Create(CStr(_Name.c_str()), BYTESTREAM_READ));
		uint8 Buf[100];
		Stream.Read(Buf, 100);
		Stream.Close();
	};
	CByteStream::XDF_Stop();
	CByteStream::XDF_Record((Temp / "one.xdl").c_str(), Base.c_str());
	ReadSome(Temp / "first.bin");
	CXDF* pFirst = CByteStream::XDF_GetRecord();
	ASSERT_NE(pFirst, nullptr);
	// The second recording takes over; the first is written as it stands.
	CByteStream::XDF_Record((Temp / "two.xdl").c_str(), Base.c_str());
	ASSERT_NE(CByteStream::XDF_GetRecord(), nullptr);
	const std::string One = ReadFile(Temp / "one.xdl");
	EXPECT_NE(One.find("first.bin"), std::string::npos);
	ReadSome(Temp / "second.bin");

	// Off the main thread nothing is recorded, served, started or stopped.
	std::thread Other([&] {
		EXPECT_EQ(CByteStream::XDF_GetRecord(), nullptr);
		EXPECT_EQ(CByteStream::XDF_GetUse(), nullptr);
		CByteStream::XDF_Record((Temp / "three.xdl").c_str(), Base.c_str());
		CByteStream::XDF_Use((Temp / "missing.xdf").c_str(), Base.c_str());
		CByteStream::XDF_Stop();
		ReadSome(Temp / "first.bin");
	});
	Other.join();
	EXPECT_NE(CByteStream::XDF_GetRecord(), nullptr);
	EXPECT_EQ(CByteStream::XDF_GetUse(), nullptr);
	EXPECT_NE(access((Temp / "three.xdl").c_str(), F_OK), 0);
	CByteStream::XDF_Stop();
	EXPECT_EQ(CByteStream::XDF_GetRecord(), nullptr);
	const std::string Two = ReadFile(Temp / "two.xdl");
	EXPECT_NE(Two.find("second.bin"), std::string::npos);
	EXPECT_EQ(Two.find("first.bin"), std::string::npos);
	EXPECT_EQ(ReadFile(Temp / "one.xdl"), One);
}

TEST(StreamMgrWaiting, TransfersWaitForTheOnlyLineWhileItIsOnItsWay)
{
	NTestSupport::CTempFolder Temp;
	ASSERT_FALSE(Temp.m_Path.empty());
	std::vector<uint8> Data(16384);
	for (size_t i = 0; i < Data.size(); i++)
		Data[i] = uint8(i * 13 + (i >> 9));
	const std::string Name = Temp / "held.bin";
	WriteBytes(Name, Data);
	// The file service holds every request until it is let go.
	struct SRelease
	{
		~SRelease() { MRTC_SystemInfo::OS_FileSetHold(false); }
	} Release;
	MRTC_SystemInfo::OS_FileSetThreaded(false);
	MRTC_SystemInfo::OS_FileSetHold(true);

	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ | BYTESTREAM_WRITE, 0.0f, 1, 4096));
	uint8 BufA[100] = {}, BufB[100] = {};
	CAsyncRequest A, B;
	A.SetRequest(BufA, 0, 100);
	B.SetRequest(BufB, 8192, 100);
	// The one line is sent for the first window; nothing is ready for the second, and a
	// write cannot be taken either.
	EXPECT_FALSE(Stream.Read(&A));
	EXPECT_EQ(Stream.m_pData->m_lInFlight.size(), 1u);
	EXPECT_FALSE(Stream.Read(&B));
	uint8 Patch[10];
	memset(Patch, 0xC3, sizeof(Patch));
	CAsyncRequest W;
	W.SetRequest(Patch, 12000, 10);
	EXPECT_FALSE(Stream.Write(&W));
	EXPECT_EQ(A.m_BytesDone + B.m_BytesDone + W.m_BytesDone, 0);

	// A blocking read elsewhere waits until the line is back, then takes it.
	std::thread Releaser([] {
		MRTC_SystemInfo::OS_Sleep(30);
		MRTC_SystemInfo::OS_FileSetHold(false);
	});
	uint8 Buf[100];
	Stream.SeekBeg(4096);
	Stream.Read(Buf, 100);
	Releaser.join();
	EXPECT_TRUE(Stream.Good());
	EXPECT_EQ(memcmp(Buf, Data.data() + 4096, 100), 0);
	for (CAsyncRequest* pReq : {&A, &B})
	{
		for (int k = 0; k < 100000 && !Stream.Read(pReq); k++)
			MRTC_SystemInfo::OS_Sleep(0);
		EXPECT_TRUE(pReq->Done());
	}
	EXPECT_EQ(memcmp(BufA, Data.data(), 100), 0);
	EXPECT_EQ(memcmp(BufB, Data.data() + 8192, 100), 0);
	for (int k = 0; k < 100000 && !Stream.Write(&W); k++)
		MRTC_SystemInfo::OS_Sleep(0);
	EXPECT_TRUE(W.Done());
	Stream.Close();
	memcpy(Data.data() + 12000, Patch, sizeof(Patch));
	EXPECT_EQ(ReadFile(Name), std::string(Data.begin(), Data.end()));
}

TEST(StreamMgrDrive, AnOperationTheFileServiceRefusesLeavesTheDriveUsable)
{
	CByteStreamManager* pMgr = CByteStream::GetManager();
	CByteStreamDrive* pDrive = pMgr->GetDrive(CStr("refusal-test-drive"));
	NTestSupport::CTempFolder Temp;
	ASSERT_FALSE(Temp.m_Path.empty());
	const std::string Name = Temp / "good.bin";
	WriteBytes(Name, std::vector<uint8>(512, 0x42));
	MRTC_SystemInfo::OS_FileSetThreaded(false);

	// A line whose file never opened: starting its read fails at once.
	CByteStreamData Closed(pMgr);
	EXPECT_FALSE(Closed.Create(CStr((Temp / "missing.bin").c_str()), BYTESTREAM_READ, 0.0f, 1, 512));
	Closed.m_pDrive = pDrive;
	CByteStreamCacheLine Bad;
	Bad.Create(&Closed, 512, 512);
	Bad.m_Valid = 512;
	const std::string Message = NTestSupport::MessageOf([&] { pDrive->AddRequest(&Bad); });
	EXPECT_NE(Message.find("File Read Failed"), std::string::npos) << Message;
	EXPECT_FALSE(Bad.GetPending());
	EXPECT_TRUE(std::find(pDrive->m_lOperations.begin(), pDrive->m_lOperations.end(), &Bad) == pDrive->m_lOperations.end());
	EXPECT_TRUE(std::find(pDrive->m_lQueue.begin(), pDrive->m_lQueue.end(), &Bad) == pDrive->m_lQueue.end());

	// The drive goes on with the next line.
	CByteStreamData Open(pMgr);
	ASSERT_TRUE(Open.Create(CStr(Name.c_str()), BYTESTREAM_READ, 0.0f, 1, 512));
	Open.m_pDrive = pDrive;
	CByteStreamCacheLine Good;
	Good.Create(&Open, 512, 512);
	Good.m_Valid = 512;
	pDrive->AddRequest(&Good);
	for (int k = 0; k < 1000 && !Good.Done(); k++)
		MRTC_SystemInfo::OS_Sleep(1);
	ASSERT_TRUE(Good.Done());
	EXPECT_EQ(std::string((const char*)Good.GetCacheLineData(), 512), std::string(512, '\x42'));
	pDrive->Service();
	EXPECT_TRUE(pDrive->m_lOperations.empty());
}

TEST(StreamMgrDrive, BrokenLineInvariantsAreReportedAndWorkGoesOn)
{
	CByteStreamManager* pMgr = CByteStream::GetManager();
	CByteStreamDrive* pDrive = pMgr->GetDrive(CStr("invariant-test-drive"));
	NTestSupport::CTempFolder Temp;
	ASSERT_FALSE(Temp.m_Path.empty());
	const std::string Name = Temp / "inv.bin";
	WriteBytes(Name, std::vector<uint8>(512, 0x24));
	MRTC_SystemInfo::OS_FileSetThreaded(false);
	CByteStreamData Data(pMgr);
	ASSERT_TRUE(Data.Create(CStr(Name.c_str()), BYTESTREAM_READ, 0.0f, 1, 512));
	Data.m_pDrive = pDrive;

	const std::vector<std::pair<const char*, std::function<void(CByteStreamCacheLine&)>>> lBreaches = {
		{"operating set to the value it has", [](CByteStreamCacheLine& _Line) { _Line.SetOperating(false); }},
		{"a pending line queued again",
			[&](CByteStreamCacheLine& _Line) {
				_Line.m_Valid = 512;
				_Line.SetPending(true);
				pDrive->AddRequest(&_Line);
				for (int k = 0; k < 1000 && !_Line.Done(); k++)
					MRTC_SystemInfo::OS_Sleep(1);
				// It was started all the same.
				EXPECT_EQ(std::string((const char*)_Line.GetCacheLineData(), 512), std::string(512, '\x24'));
			}},
		{"a dirty line released",
			[](CByteStreamCacheLine& _Line) {
				_Line.m_bDirty = true;
				_Line.Destroy();
				EXPECT_EQ(_Line.GetCacheLineData(), nullptr);
			}},
	};
	for (const auto& Breach : lBreaches)
	{
		SCOPED_TRACE(Breach.first);
		CByteStreamCacheLine Line;
		Line.Create(&Data, 512, 512);
		g_Trace.clear();
		PFN_MRTC_TraceSink pPrev = MRTC_SetTraceSink(CaptureTrace);
		Breach.second(Line);
		MRTC_SetTraceSink(pPrev);
		EXPECT_NE(g_Trace.find("MRTC Assert: "), std::string::npos);
		pDrive->Service();
	}
	EXPECT_TRUE(pDrive->m_lOperations.empty());
	EXPECT_TRUE(pDrive->m_lQueue.empty());
}

TEST(StreamMgrWaiting, ANonBlockingWriteElsewhereStartsTheWriteBackAndComesBackLater)
{
	NTestSupport::CTempFolder Temp;
	ASSERT_FALSE(Temp.m_Path.empty());
	const std::string Name = Temp / "writeback.bin";
	WriteBytes(Name, std::vector<uint8>(16384, 0x11));
	struct SRelease
	{
		~SRelease() { MRTC_SystemInfo::OS_FileSetHold(false); }
	} Release;
	MRTC_SystemInfo::OS_FileSetThreaded(false);

	CByteStream Stream;
	ASSERT_TRUE(Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ | BYTESTREAM_WRITE, 0.0f, 1, 4096));
	uint8 First[100], Second[100];
	memset(First, 0xA1, sizeof(First));
	memset(Second, 0xB2, sizeof(Second));
	CAsyncRequest A, B;
	A.SetRequest(First, 100, 100);
	B.SetRequest(Second, 9000, 100);
	for (int k = 0; k < 100000 && !Stream.Write(&A); k++)
		MRTC_SystemInfo::OS_Sleep(0);
	ASSERT_TRUE(A.Done()); // held by the line, not yet on disk
	int64 nWrites = Stream.m_pData->m_pDrive->m_nWritesStarted;

	// The only line is dirty: the write elsewhere sends it back to disk first and,
	// without blocking, comes back with nothing done.
	MRTC_SystemInfo::OS_FileSetHold(true);
	EXPECT_FALSE(Stream.Write(&B));
	EXPECT_EQ(B.m_BytesDone, 0);
	EXPECT_EQ(Stream.m_pData->m_pDrive->m_nWritesStarted - nWrites, 1);
	MRTC_SystemInfo::OS_FileSetHold(false);
	for (int k = 0; k < 100000 && !Stream.Write(&B); k++)
		MRTC_SystemInfo::OS_Sleep(0);
	EXPECT_TRUE(B.Done());
	Stream.Close();
	std::string Expected(16384, '\x11');
	Expected.replace(100, 100, std::string(100, '\xA1'));
	Expected.replace(9000, 100, std::string(100, '\xB2'));
	EXPECT_EQ(ReadFile(Name), Expected);
}

TEST(StreamMgrManager, ARecordingThatCannotBeWrittenFailsAndLeavesTheSlotEmpty)
{
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full";
	NTestSupport::CTempFolder Temp;
	ASSERT_FALSE(Temp.m_Path.empty());
	const std::string Base = Temp.m_Path + "/";
	CByteStream::XDF_Stop();
	// A device that refuses every write takes the recording: ending it fails, by a stop
	// or by the next recording, and the slot is empty after either.
	for (bool bByNewRecording : {false, true})
	{
		SCOPED_TRACE(bByNewRecording);
		CByteStream::XDF_Record("/dev/full", Base.c_str());
		ASSERT_NE(CByteStream::XDF_GetRecord(), nullptr);
		const std::string Next = Temp / (bByNewRecording ? "next.xdl" : "unused.xdl");
		std::string Message = NTestSupport::MessageOf([&] {
			if (bByNewRecording)
				CByteStream::XDF_Record(Next.c_str(), Base.c_str());
			else
				CByteStream::XDF_Stop();
		});
		EXPECT_NE(Message, "");
		EXPECT_EQ(CByteStream::XDF_GetRecord(), nullptr);
	}
	// Recording works again afterwards.
	CByteStream::XDF_Record((Temp / "again.xdl").c_str(), Base.c_str());
	EXPECT_NE(CByteStream::XDF_GetRecord(), nullptr);
	CByteStream::XDF_Stop();
	EXPECT_EQ(access((Temp / "again.xdl").c_str(), F_OK), 0);
}
