// File services: open modes, sizes, times, requests over both back ends, and the
// case-insensitive path resolver.
#include <gtest/gtest.h>

#include "MRTC_System.h"
#include "MRTC_Str.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "FileBackendTest.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using NTestSupport::WriteFile;

// The debug output (assertion reports) written while it lives.
std::string g_FileTrace;
// The sink type is used with a plain function that gets only the text, so the captured output has
// to live in a global. A null text counts as empty, because appending a null pointer to a
// std::string is undefined.
void FileTraceSink(const char* _pText)
{
	g_FileTrace += _pText ? _pText : "";
}
// Scope guard around the global trace sink: the constructor swaps in FileTraceSink and keeps the
// previous sink, the destructor puts that one back. The captured text stays in g_FileTrace until
// the next capture clears it, so a nested capture would wipe what the outer one had gathered.
class CFileTraceCapture
{
	PFN_MRTC_TraceSink m_pfnOld;

public:
	CFileTraceCapture()
	{
		g_FileTrace.clear();
		m_pfnOld = MRTC_SetTraceSink(FileTraceSink);
	}
	~CFileTraceCapture() { MRTC_SetTraceSink(m_pfnOld); }
	// Not copyable, since each copy would restore the saved sink in its own destructor, and the
	// first to go would end the capture early for the other.
	CFileTraceCapture(const CFileTraceCapture&) = delete;
	CFileTraceCapture& operator=(const CFileTraceCapture&) = delete;
};

// Each TEST_P below runs twice, with the bool parameter false and true, as listed in the
// instantiation further down. Expectations must therefore hold for both back ends, or branch on
// GetParam() where they differ.
class SystemFile : public NTestSupport::CFileBackendTest
{
protected:
	// Turns a queued read into a blocking one: issue, poll until finished, take the byte count,
	// then close the request. The count has to be fetched before the close, because the request is
	// given up there.
	static int64 ReadAt(void* _hFile, void* _pBuf, int64 _Size, int64 _Offset)
	{
		void* pReq = MRTC_SystemInfo::OS_FileAsyncRead(_hFile, _pBuf, _Size, _Offset);
		// With a worker the request may still be pending here, and asking for the byte count of an
		// unfinished request raises CCExceptionFile.
		while (!MRTC_SystemInfo::OS_FileAsyncIsFinished(pReq))
			MRTC_SystemInfo::OS_Sleep(1);
		int64 n = MRTC_SystemInfo::OS_FileAsyncBytesProcessed(pReq);
		MRTC_SystemInfo::OS_FileAsyncClose(pReq);
		return n;
	}
};

// Runs all eight combinations of existing file, create flag and truncate flag. Truncate alone does
// not create: a missing file opens only with the create flag. An existing file opens in every case
// and keeps its 5 bytes unless truncate is set.
TEST_P(SystemFile, OpenDispositions)
{
	struct SCase
	{
		bool m_bExists, m_bCreate, m_bTruncate;
		bool m_bOpens;
		// Size expected right after opening. The -1 rows are those that must not open, so their
		// value is never compared.
		int64 m_SizeAfter;
	} lCases[] = {
		{false, false, false, false, -1},
		{false, true, false, true, 0},
		{false, true, true, true, 0},
		{false, false, true, false, -1},
		{true, false, false, true, 5},
		{true, true, false, true, 5},
		{true, true, true, true, 0},
		{true, false, true, true, 0},
	};
	int i = 0;
	for (const SCase& c : lCases)
	{
		// Each row gets its own file, f0 to f7, so no row sees what an earlier one created.
		// Because i is raised here, a failure message shows the row's index plus one: the first
		// row reports 1.
		std::string Name = P(CStr("f%d", i++).Str());
		if (c.m_bExists)
			WriteFile(Name, "hello");
		void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, true, c.m_bCreate, c.m_bTruncate);
		EXPECT_EQ(h != nullptr, c.m_bOpens) << i;
		if (h)
		{
			EXPECT_EQ(MRTC_SystemInfo::OS_FileSize(h), c.m_SizeAfter) << i;
			MRTC_SystemInfo::OS_FileClose(h);
		}
	}
}

// Mode 0444 takes away every write bit. Opening for writing must succeed and leave the owner's
// write bit set on disk. Checking the mode as well keeps the test meaningful when run as root, who
// could open the file regardless of its bits.
TEST_P(SystemFile, WriteOnReadOnlyFileClearsAttribute)
{
	std::string Name = P("ro.bin");
	WriteFile(Name, "abc");
	chmod(Name.c_str(), 0444);
	void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, true, false, false);
	ASSERT_NE(h, nullptr);
	MRTC_SystemInfo::OS_FileClose(h);
	struct stat St;
	ASSERT_EQ(stat(Name.c_str(), &St), 0);
	EXPECT_TRUE(St.st_mode & S_IWUSR);
}

// POSIX lets a folder be opened read-only, so a successful system open is not enough: the layer
// itself has to tell folders from files, both when opening and when asked whether a file exists.
TEST_P(SystemFile, DirectoryIsNotAFile)
{
	EXPECT_EQ(MRTC_SystemInfo::OS_FileOpen(m_Dir.c_str(), true, false, false, false), nullptr);
	EXPECT_FALSE(MRTC_SystemInfo::OS_FileExists(m_Dir.c_str()));
	EXPECT_FALSE(MRTC_SystemInfo::OS_FileExists(P("missing").c_str()));
}

TEST_P(SystemFile, ReadsAndWritesReportBytes)
{
	std::string Name = P("rw.bin");
	void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, true, true, true);
	ASSERT_NE(h, nullptr);
	char Data[100];
	// Each byte holds its own offset, so the first byte of a later read shows where that read
	// really started.
	for (int i = 0; i < 100; i++)
		Data[i] = char(i);
	void* pReq = MRTC_SystemInfo::OS_FileAsyncWrite(h, Data, 100, 0);
	while (!MRTC_SystemInfo::OS_FileAsyncIsFinished(pReq))
		MRTC_SystemInfo::OS_Sleep(1);
	EXPECT_EQ(MRTC_SystemInfo::OS_FileAsyncBytesProcessed(pReq), 100);
	MRTC_SystemInfo::OS_FileAsyncClose(pReq);

	// A read at the end reports the bytes it actually got.
	char Buf[64] = {};
	// The file has 100 bytes, so 64 bytes asked for at offset 80 give 100 - 80 = 20, and the first
	// of them is 80.
	EXPECT_EQ(ReadAt(h, Buf, 64, 80), 20);
	EXPECT_EQ(Buf[0], char(80));
	// Starting exactly at the end is a finished read of zero bytes, not an error.
	EXPECT_EQ(ReadAt(h, Buf, 64, 100), 0);
	MRTC_SystemInfo::OS_FileClose(h);
}

// Bad sizes and offsets must raise in the issuing call itself, with or without a worker. No
// request comes back, so there is nothing to poll or close, and the 4-byte buffer is never used
// for the huge sizes.
TEST_P(SystemFile, OversizedAndNegativeTransfersAreRefused)
{
	std::string Name = P("big.bin");
	void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, true, true, true);
	ASSERT_NE(h, nullptr);
	char Buf[4];
	EXPECT_THROW(MRTC_SystemInfo::OS_FileAsyncRead(h, Buf, int64(0x100000000ll), 0), CCExceptionFile);
	EXPECT_THROW(MRTC_SystemInfo::OS_FileAsyncRead(h, Buf, -1, 0), CCExceptionFile);
	EXPECT_THROW(MRTC_SystemInfo::OS_FileAsyncWrite(h, Buf, 4, -4), CCExceptionFile);
	try
	{
		// Cut to 32 bits, 0x100000004 becomes 4, which would pass for a valid write of this
		// buffer. The size must be judged at its full 64 bits; likewise 0x100000000 above would
		// become 0.
		MRTC_SystemInfo::OS_FileAsyncWrite(h, Buf, int64(0x100000004ll), 0);
		FAIL();
	}
	catch (CCExceptionFile& e)
	{
		EXPECT_NE(strstr(e.GetMessage(), "File Write Failed"), nullptr);
	}
	MRTC_SystemInfo::OS_FileClose(h);
}

TEST_P(SystemFile, SetFileSizeAndTimes)
{
	std::string Name = P("size.bin");
	WriteFile(Name, "0123456789");
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileSetFileSize(Name.c_str(), 4));
	// Setting a size needs an existing file: a missing name raises instead of being created.
	EXPECT_THROW(MRTC_SystemInfo::OS_FileSetFileSize(P("nope").c_str(), 4), CCExceptionFile);
	void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, true, false, false);
	ASSERT_NE(h, nullptr);
	EXPECT_EQ(MRTC_SystemInfo::OS_FileSize(h), 4);
	// Times are nanoseconds since 1970: 1000000000 * 1000000 is one million seconds. The two
	// values differ, so swapped access and write times would show up.
	int64 Access = 1000000000ll * 1000000, Write = 1000000000ll * 2000000;
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileSetTime(h, nullptr, &Access, &Write));
	// The creation time is asked for but not compared, since the set call passed null for it.
	int64 c = 0, a = 0, w = 0;
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileGetTime(h, &c, &a, &w));
	EXPECT_EQ(a, Access);
	EXPECT_EQ(w, Write);
	MRTC_SystemInfo::OS_FileClose(h);
}

TEST_P(SystemFile, ClosingDropsQueuedWorkSafely)
{
	std::string Name = P("q.bin");
	WriteFile(Name, std::string(4096, 'x'));
	void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, false, false, false);
	ASSERT_NE(h, nullptr);
	static char Buf[8][512];
	void* lReq[8];
	// Eight reads of 512 bytes cover the 4096-byte file exactly, so any read that is carried out
	// is a full one.
	for (int i = 0; i < 8; i++)
		lReq[i] = MRTC_SystemInfo::OS_FileAsyncRead(h, Buf[i], 512, i * 512);
	// The file is closed while requests may still be queued. Requests outlive the handle: each one
	// can still be queried afterwards and needs its own close.
	MRTC_SystemInfo::OS_FileClose(h);
	// Every request ends: done, or dropped and reported as failed.
	for (void* pReq : lReq)
	{
		// There is no polling here on purpose of the check: once the file close has returned, no
		// request may still be pending.
		EXPECT_TRUE(MRTC_SystemInfo::OS_FileAsyncIsFinished(pReq));
		try
		{
			// How many reads were done before the close depends on timing, so both outcomes pass:
			// all 512 bytes, or a CCExceptionFile. A partial count does not.
			EXPECT_EQ(MRTC_SystemInfo::OS_FileAsyncBytesProcessed(pReq), 512);
		}
		catch (CCExceptionFile&)
		{
		}
		MRTC_SystemInfo::OS_FileAsyncClose(pReq);
	}
}

TEST_P(SystemFile, MixedCasePathOpensByOtherCaseAndBackslashes)
{
	ASSERT_EQ(mkdir(P("Data").c_str(), 0755), 0);
	ASSERT_EQ(mkdir(P("Data/Worlds").c_str(), 0755), 0);
	WriteFile(P("Data/Worlds/Level01.XW"), "world");
	// On a case-sensitive file system this name matches nothing as written, and a backslash is an
	// ordinary character there, so opening it depends on both separator conversion and the
	// case-insensitive search.
	std::string Other = m_Dir + "\\data\\WORLDS\\level01.xw";
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileExists(Other.c_str()));
	void* h = MRTC_SystemInfo::OS_FileOpen(Other.c_str(), true, false, false, false);
	ASSERT_NE(h, nullptr);
	EXPECT_EQ(MRTC_SystemInfo::OS_FileSize(h), 5);
	MRTC_SystemInfo::OS_FileClose(h);

	CStr Resolved;
	EXPECT_TRUE(MRTC_SystemInfo::OS_ResolvePath(Other.c_str(), Resolved));
	EXPECT_STREQ(Resolved.Str(), P("Data/Worlds/Level01.XW").c_str());
	// A new file goes into the existing folders, keeping its own case.
	std::string NewName = m_Dir + "/DATA/worlds/NewFile.Txt";
	void* hNew = MRTC_SystemInfo::OS_FileOpen(NewName.c_str(), true, true, true, false);
	ASSERT_NE(hNew, nullptr);
	MRTC_SystemInfo::OS_FileClose(hNew);
	// access() looks for the exact spelling, so this proves that the file landed in the existing
	// Data/Worlds and that no case was changed in its own name.
	EXPECT_EQ(access(P("Data/Worlds/NewFile.Txt").c_str(), F_OK), 0);
}

// The open handle tells the size as opened and the same drive as the name, whether the
// name opens as given or only through the resolver.
TEST_P(SystemFile, OpenTellsSizeAndDrive)
{
	ASSERT_EQ(mkdir(P("Maps").c_str(), 0755), 0);
	WriteFile(P("Maps/Town.xtc"), std::string(1234, 'm'));
	for (const std::string& Name : {P("Maps/Town.xtc"), m_Dir + "\\maps\\TOWN.XTC"})
	{
		// Starts at -1 so that the expected 1234 can only have been written by the open call.
		int64 Size = -1;
		void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, false, false, false, &Size);
		ASSERT_NE(h, nullptr) << Name;
		EXPECT_EQ(Size, 1234) << Name;
		char ByHandle[64], ByName[64];
		MRTC_SystemInfo::OS_FileGetDriveRoot(h, ByHandle, sizeof(ByHandle));
		MRTC_SystemInfo::OS_GetDriveRoot(Name.c_str(), ByName, sizeof(ByName));
		EXPECT_STREQ(ByHandle, ByName) << Name;
		MRTC_SystemInfo::OS_FileClose(h);
	}
	// Creating through a name that differs in case writes the existing file, never a
	// second one beside it.
	int64 Size = -1;
	// With truncate set, the size told is the one after truncation: 0, not the 1234 bytes the file
	// had before.
	void* h = MRTC_SystemInfo::OS_FileOpen((m_Dir + "/MAPS/town.xtc").c_str(), true, true, true, true, &Size);
	ASSERT_NE(h, nullptr);
	EXPECT_EQ(Size, 0);
	MRTC_SystemInfo::OS_FileClose(h);
	struct stat St;
	ASSERT_EQ(stat(P("Maps/Town.xtc").c_str(), &St), 0);
	EXPECT_EQ(St.st_size, 0);
	// The differing folder name must not have been created either; this relies on a case-sensitive
	// file system.
	EXPECT_NE(access(P("MAPS").c_str(), F_OK), 0);
}

// The parameter picks the back end: false runs without a worker and is named AtIssue, true runs
// with one and is named Worker.
INSTANTIATE_TEST_SUITE_P(Backends, SystemFile, ::testing::Values(false, true),
	[](const ::testing::TestParamInfo<bool>& _Info) { return _Info.param ? std::string("Worker") : std::string("AtIssue"); });

TEST(SystemFileDrive, DriveRootAndSectorSize)
{
	char a[64], b[64];
	MRTC_SystemInfo::OS_GetDriveRoot("/tmp", a, sizeof(a));
	// Only /tmp has to exist: the missing rest of the path must not change the drive, so a file's
	// drive can be asked for before the file is created.
	MRTC_SystemInfo::OS_GetDriveRoot("/tmp/does/not/exist/yet.bin", b, sizeof(b));
	EXPECT_STREQ(a, b);
	EXPECT_EQ(strncmp(a, "dev:", 4), 0);
	int Sector = MRTC_SystemInfo::OS_GetSectorSize("/tmp");
	EXPECT_GE(Sector, 512);
	// A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 520 & 519 is
	// 512. Zero would pass this test too, which the lower bound above rules out.
	EXPECT_EQ(Sector & (Sector - 1), 0);
}

} // namespace

// Each row makes a call without a valid file, request or name, and states the message and function
// name its exception must carry. Both are matched as substrings, so "BytesProcessed" is enough for
// a longer name.
TEST(SystemFileErrors, CallsWithoutAFileRaiseTheLayersFileErrors)
{
	using NTestSupport::FunctionOf;
	char Buf[4] = {};
	int64 t = 0;
	struct SCase
	{
		const char* m_pWhat;
		std::function<void()> m_Call;
		const char* m_pMessage;
		const char* m_pFunction;
	};
	// The "transfer now" row expects OS_FileAsyncRead as the function: with its last argument
	// false, OS_FileTransferNow reads and reports a missing file under that name.
	const SCase lCases[] = {
		{"size", [] { MRTC_SystemInfo::OS_FileSize(nullptr); }, "Could not get filesize for file", "MRTC_SystemInfo::OS_FileSize"},
		{"get time", [&] { MRTC_SystemInfo::OS_FileGetTime(nullptr, &t, &t, &t); }, "Could not get file time",
			"MRTC_SystemInfo::OS_FileGetTime"},
		{"set time", [&] { MRTC_SystemInfo::OS_FileSetTime(nullptr, nullptr, &t, &t); }, "Could not set file time",
			"MRTC_SystemInfo::OS_FileSetTime"},
		{"read", [&] { MRTC_SystemInfo::OS_FileAsyncRead(nullptr, Buf, 4, 0); }, "File Read Failed",
			"MRTC_SystemInfo::OS_FileAsyncRead"},
		{"write", [&] { MRTC_SystemInfo::OS_FileAsyncWrite(nullptr, Buf, 4, 0); }, "File Write Failed",
			"MRTC_SystemInfo::OS_FileAsyncWrite"},
		{"transfer now", [&] { MRTC_SystemInfo::OS_FileTransferNow(nullptr, Buf, 4, 0, false); }, "File Read Failed",
			"MRTC_SystemInfo::OS_FileAsyncRead"},
		{"bytes of no request", [] { MRTC_SystemInfo::OS_FileAsyncBytesProcessed(nullptr); },
			"Cannot be called before the file is done", "BytesProcessed"},
		{"size of no name", [] { MRTC_SystemInfo::OS_FileSetFileSize(nullptr, 0); }, "Could not set file size",
			"MRTC_SystemInfo::OS_FileSetFileSize"},
	};
	for (const SCase& c : lCases)
	{
		std::string Message;
		const std::string Function = FunctionOf(c.m_Call, &Message);
		EXPECT_NE(Message.find(c.m_pMessage), std::string::npos) << c.m_pWhat << ": " << Message;
		EXPECT_NE(Function.find(c.m_pFunction), std::string::npos) << c.m_pWhat << ": " << Function;
	}
	// The table compares only texts; this pins the exception type as well.
	EXPECT_THROW(MRTC_SystemInfo::OS_FileAsyncRead(nullptr, Buf, 4, 0), CCExceptionFile);

	// The calls that answer instead of raising.
	errno = 0;
	EXPECT_EQ(MRTC_SystemInfo::OS_FileOpen("", true, false, false, false), nullptr);
	// errno was zeroed before the open, so ENOENT must come from the empty name and not from an
	// earlier call.
	EXPECT_EQ(errno, ENOENT);
	EXPECT_EQ(MRTC_SystemInfo::OS_FileOpen(nullptr, true, false, false, false), nullptr);
	MRTC_SystemInfo::OS_FileClose(nullptr);
	// No request counts as finished, so a polling loop on null ends at once, although asking for
	// its byte count raises, as the table shows.
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileAsyncIsFinished(nullptr));
	MRTC_SystemInfo::OS_FileAsyncClose(nullptr);
	EXPECT_FALSE(MRTC_SystemInfo::OS_FileExists(nullptr));
	MRTC_SystemInfo::OS_GetDriveRoot("/", nullptr, 8);
	MRTC_SystemInfo::OS_FileGetDriveRoot(nullptr, Buf, 0);
	char Root[32] = "unchanged";
	// A zero size means not even a terminator may be written, so the old text survives.
	MRTC_SystemInfo::OS_GetDriveRoot("/", Root, 0);
	EXPECT_STREQ(Root, "unchanged");
	MRTC_SystemInfo::OS_GetDriveRoot(nullptr, Root, sizeof(Root));
	EXPECT_STREQ(Root, "dev:0\\");
}

TEST_P(SystemFile, FailedTransfersAndSizeChangesAreFileErrors)
{
	// Confirms that the threaded setting in force matches the parameter, since the branches below
	// depend on it.
	EXPECT_EQ(MRTC_SystemInfo::OS_FileGetThreaded(), GetParam());
	std::string Name = P("ro.bin");
	WriteFile(Name, "0123456789");
	void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, false, false, false);
	ASSERT_NE(h, nullptr);
	// A write to a file opened for reading fails: at once without a worker, through
	// the finished request with one.
	const char Data[4] = {'a', 'b', 'c', 'd'};
	if (!GetParam())
	{
		// Without a worker the write is tried inside the issuing call, so the failure is raised
		// there and no request is left to close.
		const std::string Queued = NTestSupport::MessageOf([&] { MRTC_SystemInfo::OS_FileAsyncWrite(h, Data, 4, 0); });
		EXPECT_NE(Queued.find("File Write Failed"), std::string::npos) << Queued;
		const std::string Now = NTestSupport::MessageOf([&] { MRTC_SystemInfo::OS_FileTransferNow(h, (void*)Data, 4, 0, true); });
		EXPECT_NE(Now.find("File Write Failed"), std::string::npos) << Now;
	}
	else
	{
		void* pReq = MRTC_SystemInfo::OS_FileAsyncWrite(h, Data, 4, 0);
		// A failed request still becomes finished, so this loop ends normally; the error comes out
		// only when the byte count is asked for.
		while (!MRTC_SystemInfo::OS_FileAsyncIsFinished(pReq))
			MRTC_SystemInfo::OS_Sleep(1);
		std::string Message;
		const std::string Function = NTestSupport::FunctionOf([&] { MRTC_SystemInfo::OS_FileAsyncBytesProcessed(pReq); }, &Message);
		EXPECT_NE(Function.find("ReadFile"), std::string::npos) << Function;
		EXPECT_NE(Message.find("Failed to read from file"), std::string::npos) << Message;
		MRTC_SystemInfo::OS_FileAsyncClose(pReq);
		// Queued work of a file with a worker is not done at once.
		EXPECT_EQ(MRTC_SystemInfo::OS_FileTransferNow(h, (void*)Data, 4, 0, true), -1);
	}
	MRTC_SystemInfo::OS_FileClose(h);
	// Read back after the close, when no queued write can be outstanding, to show that the refused
	// writes changed nothing.
	EXPECT_EQ(NTestSupport::ReadFile(Name), "0123456789");

	// The size of a folder or a negative size cannot be set.
	EXPECT_THROW(MRTC_SystemInfo::OS_FileSetFileSize(m_Dir.c_str(), 0), CCExceptionFile);
	EXPECT_THROW(MRTC_SystemInfo::OS_FileSetFileSize(Name.c_str(), -1), CCExceptionFile);
	EXPECT_EQ(NTestSupport::ReadFile(Name), "0123456789");
}

// A timespec needs its nanoseconds between 0 and 999999999, so -1500000000 has to be stored as -2
// s plus 500000000 ns. Plain division would give -1 s and -500000000 ns, which is not a valid
// pair.
TEST_P(SystemFile, TimesBeforeTheEpochKeepTheirNanoseconds)
{
	std::string Name = P("old.bin");
	WriteFile(Name, "x");
	void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, true, false, false);
	ASSERT_NE(h, nullptr);
	const int64 Write = -1500000000ll; // 1.5 s before 1970
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileSetTime(h, nullptr, nullptr, &Write));
	int64 w = 0;
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileGetTime(h, nullptr, nullptr, &w));
	EXPECT_EQ(w, Write);
	MRTC_SystemInfo::OS_FileClose(h);
}

// Holding keeps requests pending even without a worker, which makes the states between issue and
// completion testable without timing. Closing one file must then end its own request as failed and
// leave the other file's request waiting.
TEST(SystemFileHold, ClosingAFileCancelsItsHeldRequestsOnly)
{
	NTestSupport::CTempFolder Temp;
	const std::string A = Temp / "a.bin", B = Temp / "b.bin";
	NTestSupport::WriteFile(A, "aaaa");
	NTestSupport::WriteFile(B, "bbbb");
	// This test does not use the parameterised fixture, so it selects the back end itself, before
	// opening the files.
	MRTC_SystemInfo::OS_FileSetThreaded(false);
	void* hA = MRTC_SystemInfo::OS_FileOpen(A.c_str(), true, false, false, false);
	void* hB = MRTC_SystemInfo::OS_FileOpen(B.c_str(), true, false, false, false);
	ASSERT_TRUE(hA && hB);
	char BufA[4] = {}, BufB[4] = {};
	MRTC_SystemInfo::OS_FileSetHold(true);
	void* pReqA = MRTC_SystemInfo::OS_FileAsyncRead(hA, BufA, 4, 0);
	void* pReqB = MRTC_SystemInfo::OS_FileAsyncRead(hB, BufB, 4, 0);
	EXPECT_FALSE(MRTC_SystemInfo::OS_FileAsyncIsFinished(pReqA));
	EXPECT_EQ(MRTC_SystemInfo::OS_FileTransferNow(hB, BufB, 4, 0, false), -1); // held work keeps its order
	MRTC_SystemInfo::OS_FileClose(hA);
	// The cancelled request counts as finished, so waiting on it ends, but its byte count raises
	// because the read was dropped.
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileAsyncIsFinished(pReqA));
	EXPECT_THROW(MRTC_SystemInfo::OS_FileAsyncBytesProcessed(pReqA), CCExceptionFile);
	EXPECT_FALSE(MRTC_SystemInfo::OS_FileAsyncIsFinished(pReqB));
	{
		// Not done yet: reported as an assertion, then refused.
		CFileTraceCapture Trace;
		EXPECT_THROW(MRTC_SystemInfo::OS_FileAsyncBytesProcessed(pReqB), CCExceptionFile);
		EXPECT_NE(g_FileTrace.find("MRTC Assert: Make sure the operation has finished\n"), std::string::npos) << g_FileTrace;
	}
	MRTC_SystemInfo::OS_FileSetHold(false);
	// Without a worker, lifting the hold carries out the waiting read before returning, so no
	// polling is needed.
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileAsyncIsFinished(pReqB));
	EXPECT_EQ(MRTC_SystemInfo::OS_FileAsyncBytesProcessed(pReqB), 4);
	EXPECT_EQ(std::string(BufB, 4), "bbbb");
	// A cancelled request still has to be closed by its issuer, even though its file is already
	// gone.
	MRTC_SystemInfo::OS_FileAsyncClose(pReqA);
	MRTC_SystemInfo::OS_FileAsyncClose(pReqB);
	MRTC_SystemInfo::OS_FileClose(hB);
}

TEST(SystemFileResolve, RepeatedSeparatorsTrailingSlashesAndEmptyNames)
{
	NTestSupport::CTempFolder Temp;
	NTestSupport::WriteFile(Temp / "Sounds/Step.wav", "w");
	CStr Resolved;
	// Doubled separators of either kind fold into one between the found components.
	EXPECT_TRUE(MRTC_SystemInfo::OS_ResolvePath((Temp.m_Path + "//SOUNDS\\\\step.WAV").c_str(), Resolved));
	EXPECT_STREQ(Resolved.Str(), (Temp / "Sounds/Step.wav").c_str());
	// A folder keeps the trailing separator it was named with.
	EXPECT_TRUE(MRTC_SystemInfo::OS_ResolvePath((Temp.m_Path + "/sounds/").c_str(), Resolved));
	EXPECT_STREQ(Resolved.Str(), (Temp / "Sounds/").c_str());
	// What is found is kept when the rest is missing; the answer is false.
	EXPECT_FALSE(MRTC_SystemInfo::OS_ResolvePath((Temp.m_Path + "/SOUNDS/Missing/Step.wav").c_str(), Resolved));
	// SOUNDS is corrected to Sounds because it was found; from Missing on, the components stay as
	// given. This is what lets a new file go into an existing folder named in another case.
	EXPECT_STREQ(Resolved.Str(), (Temp / "Sounds/Missing/Step.wav").c_str());
	EXPECT_FALSE(MRTC_SystemInfo::OS_ResolvePath("", Resolved));
	EXPECT_FALSE(MRTC_SystemInfo::OS_ResolvePath(nullptr, Resolved));
	// An empty name is the current folder's drive.
	char Empty[64], Here[64];
	MRTC_SystemInfo::OS_GetDriveRoot("", Empty, sizeof(Empty));
	MRTC_SystemInfo::OS_GetDriveRoot(".", Here, sizeof(Here));
	EXPECT_STREQ(Empty, Here);
}
