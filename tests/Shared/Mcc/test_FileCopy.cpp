// The asynchronous file copier: request order, pause counting, empty and missing
// sources, failures on the worker and destruction during a copy.
#include "MFile_Copy.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
using NTestSupport::ReadBytes;
using NTestSupport::WriteBytes;

using NTestSupport::CTempFolder;

std::vector<uint8> MakeBytes(size_t _n)
{
	std::vector<uint8> l(_n);
	uint32 x = 12345;
	for (uint8& b : l)
	{
		x = x * 1103515245u + 12345u;
		b = uint8(x >> 16);
	}
	return l;
}

// Polls Done with 1 ms waits; false when the copy has not ended within _Seconds.
bool WaitDone(CFileAsyncCopy& _Copy, fp64 _Seconds = 20.0)
{
	auto End = std::chrono::steady_clock::now() + std::chrono::duration<fp64>(_Seconds);
	while (!_Copy.Done())
	{
		if (std::chrono::steady_clock::now() > End)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

// Waits until the worker has opened the destination; the open and the first copy
// step run under one hold of the copier's lock, so once GetRequestLog (which takes
// the lock) returns after this, the first step has run.
bool WaitStarted(CFileAsyncCopy& _Copy, const std::string& _Dest)
{
	for (int i = 0; i < 20000 && !std::filesystem::exists(_Dest); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	CFileAsyncCopy_Request Dummy;
	_Copy.GetRequestLog(&Dummy, 0);
	return std::filesystem::exists(_Dest);
}

std::vector<CFileAsyncCopy_Request> GetLog(CFileAsyncCopy& _Copy)
{
	std::vector<CFileAsyncCopy_Request> l(CFileAsyncCopy_Internal::LOG_MAX);
	l.resize(_Copy.GetRequestLog(l.data(), int(l.size())));
	return l;
}

std::string g_Trace;
void CopyTraceSink(const char* _pText)
{
	g_Trace += _pText;
}

} // namespace

TEST(FileCopy, ThreeChunksAndOneByteTakeFiveReadsAndFourWrites)
{
	CTempFolder Tmp;
	const int Chunk = 4096;
	const std::vector<uint8> lData = MakeBytes(3 * Chunk + 1);
	WriteBytes(Tmp.File("src.bin"), lData);

	CFileAsyncCopy Copy;
	ASSERT_TRUE(Copy.CpyFile(Tmp.File("src.bin").c_str(), Tmp.File("dst.bin").c_str(), Chunk));
	ASSERT_TRUE(WaitDone(Copy));
	EXPECT_FALSE(Copy.Failed());
	const std::vector<uint8> lCopied = ReadBytes(Tmp.File("dst.bin"));
	EXPECT_EQ(lCopied.size(), lData.size());
	EXPECT_TRUE(lCopied == lData);

	const struct
	{
		char m_Kind;
		int64 m_Pos;
		int32 m_Size;
	} Want[] = {
		{'R', 0, Chunk},
		{'W', 0, Chunk}, {'R', Chunk, Chunk},
		{'W', Chunk, Chunk}, {'R', 2 * Chunk, Chunk},
		{'W', 2 * Chunk, Chunk}, {'R', 3 * Chunk, 1},
		{'W', 3 * Chunk, 1}, {'R', 3 * Chunk + 1, 0},
	};
	std::vector<CFileAsyncCopy_Request> lLog = GetLog(Copy);
	std::string Seen;
	for (const CFileAsyncCopy_Request& r : lLog)
		Seen += std::string(1, r.m_Kind) + "(" + std::to_string(r.m_Pos) + "," + std::to_string(r.m_Size) + ") ";
	ASSERT_EQ(lLog.size(), std::size(Want)) << Seen;
	for (size_t i = 0; i < lLog.size(); i++)
	{
		SCOPED_TRACE(i);
		EXPECT_EQ(lLog[i].m_Kind, Want[i].m_Kind);
		EXPECT_EQ(lLog[i].m_Pos, Want[i].m_Pos);
		EXPECT_EQ(lLog[i].m_Size, Want[i].m_Size);
	}
}

TEST(FileCopy, CopiesLargerFilesAndRunsAgain)
{
	CTempFolder Tmp;
	const std::vector<uint8> lA = MakeBytes(1000003);
	const std::vector<uint8> lB = MakeBytes(131072 * 2);
	WriteBytes(Tmp.File("a.bin"), lA);
	WriteBytes(Tmp.File("b.bin"), lB);
	CFileAsyncCopy Copy;
	ASSERT_TRUE(Copy.CpyFile(Tmp.File("a.bin").c_str(), Tmp.File("a2.bin").c_str(), 131072));
	ASSERT_TRUE(WaitDone(Copy));
	EXPECT_EQ(ReadBytes(Tmp.File("a2.bin")), lA);
	// The same worker serves the next copy; an existing destination is truncated.
	ASSERT_TRUE(Copy.CpyFile(Tmp.File("b.bin").c_str(), Tmp.File("a2.bin").c_str(), 65536));
	ASSERT_TRUE(WaitDone(Copy));
	EXPECT_EQ(ReadBytes(Tmp.File("a2.bin")), lB);
}

TEST(FileCopy, EmptyFileCompletesAtOnce)
{
	CTempFolder Tmp;
	WriteBytes(Tmp.File("empty.bin"), {});
	WriteBytes(Tmp.File("dst.bin"), MakeBytes(100)); // truncated by the copy
	CFileAsyncCopy Copy;
	ASSERT_TRUE(Copy.CpyFile(Tmp.File("empty.bin").c_str(), Tmp.File("dst.bin").c_str(), 4096));
	ASSERT_TRUE(WaitDone(Copy));
	EXPECT_FALSE(Copy.Failed());
	EXPECT_TRUE(std::filesystem::exists(Tmp.File("dst.bin")));
	EXPECT_EQ(std::filesystem::file_size(Tmp.File("dst.bin")), 0u);
	EXPECT_TRUE(GetLog(Copy).empty());
}

TEST(FileCopy, MissingSourceChangesNothing)
{
	CTempFolder Tmp;
	CFileAsyncCopy Copy;
	EXPECT_FALSE(Copy.CpyFile(Tmp.File("nothere.bin").c_str(), Tmp.File("dst.bin").c_str(), 4096));
	EXPECT_TRUE(Copy.Done());
	EXPECT_FALSE(Copy.Failed());
	EXPECT_FALSE(std::filesystem::exists(Tmp.File("dst.bin")));
}

TEST(FileCopy, BadParametersAreRefused)
{
	CTempFolder Tmp;
	WriteBytes(Tmp.File("src.bin"), MakeBytes(10));
	CFileAsyncCopy Copy;
	const std::string Src = Tmp.File("src.bin"), Dst = Tmp.File("dst.bin");
	EXPECT_THROW(Copy.CpyFile(Src.c_str(), Dst.c_str(), 0), CCException);
	EXPECT_THROW(Copy.CpyFile(Src.c_str(), Dst.c_str(), -5), CCException);
	EXPECT_THROW(Copy.CpyFile(nullptr, Dst.c_str(), 16), CCException);
	EXPECT_THROW(Copy.CpyFile(Src.c_str(), nullptr, 16), CCException);
	EXPECT_TRUE(Copy.Done());
}

TEST(FileCopy, PauseCountMustReturnToZero)
{
	struct
	{
		const char* m_pName;
		int m_nPause, m_nResumeBefore; // calls before the check; the rest brings it to 0
	} Cases[] = {{"two pauses, one resume", 2, 1}, {"resume without pause", 0, 1}};
	for (const auto& c : Cases)
	{
		SCOPED_TRACE(c.m_pName);
		CTempFolder Tmp;
		const std::vector<uint8> lData = MakeBytes(5000);
		WriteBytes(Tmp.File("src.bin"), lData);
		CFileAsyncCopy Copy;
		for (int i = 0; i < c.m_nPause; i++)
			Copy.Pause();
		ASSERT_TRUE(Copy.CpyFile(Tmp.File("src.bin").c_str(), Tmp.File("dst.bin").c_str(), 1024));
		for (int i = 0; i < c.m_nResumeBefore; i++)
			Copy.Resume();
		ASSERT_TRUE(WaitStarted(Copy, Tmp.File("dst.bin")));
		for (int i = 0; i < 5; i++)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
			EXPECT_TRUE(GetLog(Copy).empty());
			EXPECT_FALSE(Copy.Done());
		}
		// Back to a count of 0: the copy runs to the end.
		int Count = c.m_nPause - c.m_nResumeBefore;
		for (; Count > 0; Count--)
			Copy.Resume();
		for (; Count < 0; Count++)
			Copy.Pause();
		ASSERT_TRUE(WaitDone(Copy));
		EXPECT_EQ(ReadBytes(Tmp.File("dst.bin")), lData);
	}
}

TEST(FileCopy, OpenFailureEndsDoneAndFailed)
{
	CTempFolder Tmp;
	const std::vector<uint8> lData = MakeBytes(3000);
	WriteBytes(Tmp.File("src.bin"), lData);
	CFileAsyncCopy Copy;
	// The destination is a folder: it cannot be opened for writing.
	ASSERT_TRUE(Copy.CpyFile(Tmp.File("src.bin").c_str(), Tmp.m_Path.c_str(), 1024));
	ASSERT_TRUE(WaitDone(Copy));
	EXPECT_TRUE(Copy.Failed());
	EXPECT_GT(Copy.GetFailMessage().Len(), 0);

	// The worker is still serving: the next copy succeeds and clears the failure.
	ASSERT_TRUE(Copy.CpyFile(Tmp.File("src.bin").c_str(), Tmp.File("dst.bin").c_str(), 1024));
	ASSERT_TRUE(WaitDone(Copy));
	EXPECT_FALSE(Copy.Failed());
	EXPECT_EQ(ReadBytes(Tmp.File("dst.bin")), lData);
	// The source was closed after the failure and after the copy: it can be removed
	// and replaced.
	EXPECT_TRUE(std::filesystem::remove(Tmp.File("src.bin")));
}

TEST(FileCopy, DestroyDuringCopyStopsTheWorker)
{
	CTempFolder Tmp;
	const std::vector<uint8> lData = MakeBytes(4 << 20);
	WriteBytes(Tmp.File("big.bin"), lData);
	{
		CFileAsyncCopy Copy;
		// 4 KB chunks, at most 4 per 10 ms step: far from done when destroyed.
		ASSERT_TRUE(Copy.CpyFile(Tmp.File("big.bin").c_str(), Tmp.File("dst.bin").c_str(), 4096));
		for (int i = 0; i < 5000 && GetLog(Copy).size() < 4; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		EXPECT_FALSE(Copy.Done());
	}
	// The destination exists and is no longer held open for writing.
	EXPECT_TRUE(std::filesystem::exists(Tmp.File("dst.bin")));
	EXPECT_LE(std::filesystem::file_size(Tmp.File("dst.bin")), lData.size());
}

TEST(FileCopy, NewCopyDuringACopyAssertsAndReplacesIt)
{
	CTempFolder Tmp;
	WriteBytes(Tmp.File("big.bin"), MakeBytes(4 << 20));
	const std::vector<uint8> lSmall = MakeBytes(777);
	WriteBytes(Tmp.File("small.bin"), lSmall);
	CFileAsyncCopy Copy;
	ASSERT_TRUE(Copy.CpyFile(Tmp.File("big.bin").c_str(), Tmp.File("dst1.bin").c_str(), 4096));
	g_Trace.clear();
	PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink(CopyTraceSink);
	const bool bAccepted = Copy.CpyFile(Tmp.File("small.bin").c_str(), Tmp.File("dst2.bin").c_str(), 256);
	MRTC_SetTraceSink(pfnOld);
	ASSERT_TRUE(bAccepted);
	EXPECT_NE(g_Trace.find("MRTC Assert: Must not do this"), std::string::npos) << g_Trace;
	ASSERT_TRUE(WaitDone(Copy));
	EXPECT_FALSE(Copy.Failed());
	EXPECT_EQ(ReadBytes(Tmp.File("dst2.bin")), lSmall);
}

TEST(FileCopy, FailureHalfWayReportsItAndLeavesNoPartialDestination)
{
	CTempFolder Tmp;
	const std::vector<uint8> lData = MakeBytes(8000);
	WriteBytes(Tmp.File("src.bin"), lData);
	CFileAsyncCopy Copy;
	Copy.Pause();
	ASSERT_TRUE(Copy.CpyFile(Tmp.File("src.bin").c_str(), Tmp.File("dst.bin").c_str(), 1024));
	ASSERT_TRUE(WaitStarted(Copy, Tmp.File("dst.bin")));
	// The destination is made; the source then loses its tail, so a read in the
	// middle of the copy comes up short.
	std::filesystem::resize_file(Tmp.File("src.bin"), 2500);
	Copy.Resume();
	ASSERT_TRUE(WaitDone(Copy));
	EXPECT_TRUE(Copy.Failed());
	EXPECT_GT(Copy.GetFailMessage().Len(), 0);
	EXPECT_FALSE(std::filesystem::exists(Tmp.File("dst.bin")));
	// The source was closed: it can be removed.
	EXPECT_TRUE(std::filesystem::remove(Tmp.File("src.bin")));
}
