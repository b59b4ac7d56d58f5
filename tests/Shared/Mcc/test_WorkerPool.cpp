// The worker pool: results, log lines and progress in item order whatever the worker
// count, the bound on running items, the per-worker contexts and failures of an item.
#include "MRTC_WorkerPool.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MMisc.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Records the counted progress calls and the thread each came from.
class CRecordingProgress : public CReferenceCount, public IProgress
{
public:
	std::vector<std::string> m_lCalls;
	std::vector<pthread_t> m_lThreads;

	void InitProgressCount(int32 _Count, int32 _Arg) override
	{
		m_lCalls.push_back("init " + std::to_string(_Count));
		m_lThreads.push_back(pthread_self());
		IProgress::InitProgressCount(_Count, _Arg);
	}
	void IncProgress() override
	{
		m_lCalls.push_back("inc");
		m_lThreads.push_back(pthread_self());
		IProgress::IncProgress();
	}
};

// A result that depends on the item only, with some uneven work so items finish out of
// order on several threads.
uint64 ItemValue(int _iItem)
{
	uint64 h = 1469598103934665603ull ^ uint64(_iItem);
	int nRounds = 200 + (_iItem * 7919) % 3000;
	for (int i = 0; i < nRounds; i++)
		h = (h ^ uint64(i)) * 1099511628211ull;
	return h;
}

struct CRunRecord
{
	std::vector<uint64> m_lValues;     // in commit order
	std::vector<int> m_lCommitOrder;
	std::vector<std::string> m_lLog;
	int m_PeakRunning = 0;
};

CRunRecord RunPool(int _nWorkers, int _nItems, bool _bCallerWorks)
{
	CRunRecord Record;
	NTestSupport::CLogCapture Log;
	MRTC_WorkerPool Pool(_nWorkers);
	Pool.SetCallerWorks(_bCallerWorks);
	std::vector<uint64> lSlots(size_t(Pool.GetWindow()));
	Pool.Run(
		_nItems,
		[&](MRTC_WorkerPool::CItem& _Item) {
			lSlots[size_t(_Item.m_iItem % Pool.GetWindow())] = ItemValue(_Item.m_iItem);
			_Item.Log(CStr("item %d", _Item.m_iItem));
			// A line logged directly is kept for the commit as well.
			if (_Item.m_iItem % 3 == 0)
				LogToSystemLog(CStr("item %d again", _Item.m_iItem));
		},
		[&](int32 _iItem) {
			Record.m_lCommitOrder.push_back(_iItem);
			Record.m_lValues.push_back(lSlots[size_t(_iItem % Pool.GetWindow())]);
			LogToSystemLog(CStr("commit %d", _iItem));
		});
	Record.m_lLog = Log.Lines();
	Record.m_PeakRunning = Pool.GetPeakRunning();
	return Record;
}
} // namespace

TEST(WorkerPool, SameResultsAndLogInItemOrderWithOneTwoAndEightWorkers)
{
	const int nItems = 300;
	std::vector<std::string> lExpectedLog;
	std::vector<uint64> lExpectedValues;
	std::vector<int> lOrder;
	for (int i = 0; i < nItems; i++)
	{
		lExpectedLog.push_back("item " + std::to_string(i));
		if (i % 3 == 0)
			lExpectedLog.push_back("item " + std::to_string(i) + " again");
		lExpectedLog.push_back("commit " + std::to_string(i));
		lExpectedValues.push_back(ItemValue(i));
		lOrder.push_back(i);
	}
	for (bool bCallerWorks : {false, true})
	for (int nWorkers : {1, 2, 8})
	{
		SCOPED_TRACE(nWorkers);
		SCOPED_TRACE(bCallerWorks ? "the calling thread works" : "the calling thread commits");
		// Twice per count: a second run of a fresh pool gives the same again.
		for (int iRun = 0; iRun < 2; iRun++)
		{
			CRunRecord Record = RunPool(nWorkers, nItems, bCallerWorks);
			EXPECT_EQ(Record.m_lCommitOrder, lOrder);
			EXPECT_EQ(Record.m_lValues, lExpectedValues);
			EXPECT_EQ(Record.m_lLog, lExpectedLog);
			EXPECT_GE(Record.m_PeakRunning, 1);
			EXPECT_LE(Record.m_PeakRunning, nWorkers);
		}
	}
}

TEST(WorkerPool, NeverMoreThanTheWorkerCountRunAtOnceAndNeverBeyondTheWindow)
{
	for (bool bCallerWorks : {false, true})
	for (int nWorkers : {1, 2, 3, 8})
	{
		SCOPED_TRACE(nWorkers);
		SCOPED_TRACE(bCallerWorks ? "the calling thread works" : "the calling thread commits");
		MRTC_WorkerPool Pool(nWorkers);
		Pool.SetCallerWorks(bCallerWorks);
		std::atomic<int> nRunning(0), Peak(0), iCommitted(-1), MaxAhead(0);
		Pool.Run(
			64,
			[&](MRTC_WorkerPool::CItem& _Item) {
				int n = ++nRunning;
				int p = Peak.load();
				while (n > p && !Peak.compare_exchange_weak(p, n))
				{
				}
				int Ahead = _Item.m_iItem - iCommitted.load();
				int a = MaxAhead.load();
				while (Ahead > a && !MaxAhead.compare_exchange_weak(a, Ahead))
				{
				}
				EXPECT_GE(_Item.m_iWorker, 0);
				EXPECT_LT(_Item.m_iWorker, nWorkers);
				std::this_thread::sleep_for(std::chrono::microseconds(300 + 100 * (_Item.m_iItem % 5)));
				--nRunning;
			},
			[&](int32 _iItem) { iCommitted = _iItem; });
		EXPECT_LE(Peak.load(), nWorkers);
		EXPECT_EQ(Pool.GetPeakRunning(), Peak.load());
		EXPECT_LE(MaxAhead.load(), Pool.GetWindow());
		if (nWorkers > 1)
		{
			EXPECT_GT(Peak.load(), 1) << "items should overlap on several workers";
		}
	}
}

TEST(WorkerPool, PerWorkerContextsAreTouchedByOneThreadAtATime)
{
	// Each worker owns a context; an item writes it without a lock. The sanitizer build
	// finds a context shared between threads.
	struct CContext
	{
		std::vector<int> m_lItems;
		int64 m_Sum = 0;
	};
	const int nWorkers = 4, nItems = 200;
	for (bool bCallerWorks : {false, true})
	{
	SCOPED_TRACE(bCallerWorks ? "the calling thread works" : "the calling thread commits");
	MRTC_WorkerPool Pool(nWorkers);
	Pool.SetCallerWorks(bCallerWorks);
	std::vector<CContext> lContexts(nWorkers);
	Pool.Run(nItems, [&](MRTC_WorkerPool::CItem& _Item) {
		CContext& C = lContexts[size_t(_Item.m_iWorker)];
		C.m_lItems.push_back(_Item.m_iItem);
		C.m_Sum += _Item.m_iItem;
	}, nullptr);
	int64 Sum = 0;
	size_t nSeen = 0;
	for (const CContext& C : lContexts)
	{
		Sum += C.m_Sum;
		nSeen += C.m_lItems.size();
		for (size_t i = 1; i < C.m_lItems.size(); i++)
			EXPECT_LT(C.m_lItems[i - 1], C.m_lItems[i]) << "a worker takes items in rising order";
	}
	EXPECT_EQ(nSeen, size_t(nItems));
	EXPECT_EQ(Sum, int64(nItems) * (nItems - 1) / 2);
	}
}

TEST(WorkerPool, CountedProgressComesFromTheCallingThreadOnly)
{
	for (bool bCallerWorks : {false, true})
	for (int nWorkers : {1, 2, 8})
	{
		SCOPED_TRACE(nWorkers);
		NTestSupport::CPutAside Aside("SYSTEM.PROGRESS");
		TPtr<CRecordingProgress> spProgress = new CRecordingProgress;
		AddProgressHandler(TPtr<CReferenceCount>(spProgress.Get()));
		MRTC_WorkerPool Pool(nWorkers);
		Pool.SetCallerWorks(bCallerWorks);
		Pool.Run(
			25, [](MRTC_WorkerPool::CItem&) {}, nullptr, true);
		std::vector<std::string> lExpected = {"init 25"};
		lExpected.insert(lExpected.end(), 25, "inc");
		EXPECT_EQ(spProgress->m_lCalls, lExpected);
		for (pthread_t Thread : spProgress->m_lThreads)
			EXPECT_TRUE(pthread_equal(Thread, pthread_self()));
		RemoveProgressHandler(TPtr<CReferenceCount>(spProgress.Get()));
	}
}

TEST(WorkerPool, AnItemsExceptionReachesTheCallerAfterTheEarlierItemsAreCommitted)
{
	for (bool bCallerWorks : {false, true})
	for (int nWorkers : {1, 2, 8})
	{
		SCOPED_TRACE(nWorkers);
		SCOPED_TRACE(bCallerWorks ? "the calling thread works" : "the calling thread commits");
		NTestSupport::CLogCapture Log;
		MRTC_WorkerPool Pool(nWorkers);
		Pool.SetCallerWorks(bCallerWorks);
		std::vector<int> lCommitted;
		std::atomic<int> nStarted(0);
		bool bCaught = false;
		try
		{
			Pool.Run(
				1000,
				[&](MRTC_WorkerPool::CItem& _Item) {
					nStarted++;
					_Item.Log(CStr("item %d", _Item.m_iItem));
					if (_Item.m_iItem == 17)
						throw CCException(nullptr, "TestItem", "here", "Item 17 failed.");
				},
				[&](int32 _iItem) { lCommitted.push_back(_iItem); });
		}
		catch (CCException& _Ex)
		{
			bCaught = true;
			EXPECT_STREQ(_Ex.GetMessage(), "Item 17 failed.");
			EXPECT_NE(std::string(_Ex.GetFunction()).find("TestItem"), std::string::npos);
		}
		ASSERT_TRUE(bCaught);
		std::vector<int> lExpected;
		for (int i = 0; i < 17; i++)
			lExpected.push_back(i);
		EXPECT_EQ(lCommitted, lExpected);
		// The failed item's own lines are written, its exception's error line last,
		// and nothing of a later item.
		const std::vector<std::string>& lLines = Log.Lines();
		ASSERT_GE(lLines.size(), 2u);
		EXPECT_EQ(lLines[lLines.size() - 2], "item 17");
		EXPECT_EQ(lLines.back().rfind("ERROR: Item 17 failed.", 0), 0u) << lLines.back();
		EXPECT_EQ(std::count(lLines.begin(), lLines.end(), "item 16"), 1);
		EXPECT_EQ(std::count(lLines.begin(), lLines.end(), "item 18"), 0);
		EXPECT_LE(nStarted.load(), 17 + 1 + Pool.GetWindow());

		// The pool ran down cleanly and runs again.
		std::atomic<int> nRun(0);
		Pool.Run(
			50, [&](MRTC_WorkerPool::CItem&) { nRun++; }, nullptr);
		EXPECT_EQ(nRun.load(), 50);
	}
}

// A failed item ends the run at once, before the calling thread gets to its commit: an
// item still running sees the end, and no later item starts. Item 0 waits for the end,
// so one worker runs items 1 and 2, where it stops. A run may be given fewer threads
// than asked while threads of an earlier run are still on their way back: when no
// second worker has started item 1 by the time item 0 gives up waiting, item 0 was
// alone and its thread goes on to items 1 and 2 itself.
TEST(WorkerPool, AFailedItemEndsTheRunBeforeItsCommit)
{
	NTestSupport::CLogCapture Quiet;
	MRTC_WorkerPool Pool(2);
	const int nItems = 20;
	std::vector<std::atomic<int>> lStarted(static_cast<size_t>(nItems));
	std::atomic<int> nGaveUp(0);
	std::string Message;
	try
	{
		Pool.Run(
			nItems,
			[&](MRTC_WorkerPool::CItem& _Item) {
				lStarted[size_t(_Item.m_iItem)]++;
				if (_Item.m_iItem == 2)
					MRTC_ThrowError("TestItem", "Item 2 failed.");
				// Given up after a while, so that a fault fails the test instead of holding it.
				const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
				while (_Item.m_iItem == 0 && !_Item.IsRunEnding())
				{
					if (std::chrono::steady_clock::now() > GiveUp)
					{
						if (lStarted[1].load() != 0)
							nGaveUp++;
						break;
					}
					std::this_thread::yield();
				}
			},
			nullptr);
	}
	catch (CCException& _Ex)
	{
		Message = _Ex.GetMessage();
	}
	EXPECT_EQ(Message, "Item 2 failed.");
	EXPECT_EQ(nGaveUp.load(), 0);
	for (int i = 0; i < nItems; i++)
		EXPECT_EQ(lStarted[size_t(i)].load(), i <= 2 ? 1 : 0) << "item " << i;
}

// The failing commit takes a moment first, so that the workers wait for the window
// when it fails (with two workers and a working calling thread, one thread waits).
TEST(WorkerPool, ACommitsExceptionStopsTheRun)
{
	for (int nWorkers : {4, 2})
	for (bool bCallerWorks : {false, true})
	{
	SCOPED_TRACE(testing::Message() << nWorkers << " workers" << (bCallerWorks ? ", the calling thread works" : ""));
	MRTC_WorkerPool Pool(nWorkers);
	Pool.SetCallerWorks(bCallerWorks);
	std::atomic<int> nStarted(0);
	EXPECT_THROW(Pool.Run(
					 500, [&](MRTC_WorkerPool::CItem&) { nStarted++; },
					 [&](int32 _iItem) {
						 if (_iItem == 5)
						 {
							 std::this_thread::sleep_for(std::chrono::milliseconds(20));
							 MRTC_ThrowError("TestCommit", "Commit failed.");
						 }
					 }),
		CCException);
	EXPECT_LE(nStarted.load(), 6 + Pool.GetWindow());
	}
}

TEST(WorkerPool, AWidenedWindowLetsEveryItemStartWhileTheFirstStillRuns)
{
	{
		MRTC_WorkerPool Pool(2);
		Pool.SetWindow(3);
		EXPECT_EQ(Pool.GetWindow(), 8) << "never below 4 N";
		MRTC_WorkerPool One(1);
		One.SetWindow(50);
		EXPECT_EQ(One.GetWindow(), 1) << "one worker runs nothing ahead";
	}
	// Item 0 waits until every other item has started: only a window of all 40 items
	// lets them start before item 0 is committed. The results still come in order.
	const int nItems = 40;
	// Threads of earlier runs still on their way back would be counted against this
	// run's (on a loaded machine that can leave it without helpers): wait for them.
	for (int k = 0; k < 20000 && WorkerPool_GetLateThreads() > 0; k++)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_EQ(WorkerPool_GetLateThreads(), 0);
	MRTC_WorkerPool Pool(3);
	Pool.SetWindow(nItems);
	EXPECT_EQ(Pool.GetWindow(), nItems);
	std::atomic<int> nStarted(0);
	std::vector<uint64> lSlots(size_t(nItems), 0);
	std::vector<uint64> lCommitted;
	bool bAllStarted = false;
	Pool.Run(
		nItems,
		[&](MRTC_WorkerPool::CItem& _Item) {
			nStarted++;
			if (_Item.m_iItem == 0)
			{
				const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(20);
				while (nStarted.load() < nItems && std::chrono::steady_clock::now() < End)
					std::this_thread::sleep_for(std::chrono::milliseconds(1));
				bAllStarted = nStarted.load() == nItems;
			}
			lSlots[size_t(_Item.m_iItem)] = ItemValue(_Item.m_iItem);
		},
		[&](int32 _iItem) { lCommitted.push_back(lSlots[size_t(_iItem)]); });
	EXPECT_TRUE(bAllStarted);
	ASSERT_EQ(int(lCommitted.size()), nItems);
	for (int i = 0; i < nItems; i++)
		EXPECT_EQ(lCommitted[size_t(i)], ItemValue(i)) << i;
}

TEST(WorkerPool, WorkerCountsAreClampedAndEmptyRunsDoNothing)
{
	EXPECT_EQ(MRTC_WorkerPool(0).GetNumWorkers(), 1);
	EXPECT_EQ(MRTC_WorkerPool(-3).GetNumWorkers(), 1);
	EXPECT_EQ(MRTC_WorkerPool(100000).GetNumWorkers(), int(MRTC_WorkerPool::MAXWORKERS));
	EXPECT_EQ(MRTC_WorkerPool(1).GetWindow(), 1);
	EXPECT_EQ(MRTC_WorkerPool(3).GetWindow(), 12);
	MRTC_WorkerPool Pool(3);
	bool bCalled = false;
	Pool.Run(
		0, [&](MRTC_WorkerPool::CItem&) { bCalled = true; }, [&](int32) { bCalled = true; });
	EXPECT_FALSE(bCalled);
	EXPECT_EQ(Pool.GetPeakRunning(), 0);
}

// Unless told to work, the calling thread only commits: every item runs on a worker
// thread.
TEST(WorkerPool, ByDefaultTheCallingThreadOnlyCommits)
{
	MRTC_WorkerPool Pool(3);
	const std::thread::id Caller = std::this_thread::get_id();
	std::atomic<int> nOnCaller(0);
	Pool.Run(
		60, [&](MRTC_WorkerPool::CItem& _Item) {
			ItemValue(_Item.m_iItem);
			nOnCaller += std::this_thread::get_id() == Caller;
		},
		nullptr);
	EXPECT_EQ(nOnCaller.load(), 0);
}

// The armed thread-start failure lets the given number of threads start and fails the
// next: with one let through, the first run of one thread runs, the second fails, and
// once disarmed the pool runs again.
TEST(WorkerPool, TheArmedStartFailureFailsTheThreadAfterTheGivenNumber)
{
	NTestSupport::CLogCapture Quiet;
	MRTC_WorkerPool Pool(2);
	Pool.SetCallerWorks(true); // one thread per run
	std::atomic<int> nRun(0);
	auto Work = [&](MRTC_WorkerPool::CItem&) { nRun++; };
	auto MessageOfRun = [&]() {
		nRun = 0;
		try
		{
			Pool.Run(20, Work, nullptr);
		}
		catch (CCException& _Ex)
		{
			return std::string(_Ex.GetMessage());
		}
		return std::string();
	};
	WorkerPool_SetThreadStartFailure(1);
	EXPECT_EQ(MessageOfRun(), "");
	EXPECT_EQ(nRun.load(), 20);
	EXPECT_EQ(MessageOfRun(), "Failed to create thread.");
	WorkerPool_SetThreadStartFailure(-1);
	EXPECT_EQ(MessageOfRun(), "");
	EXPECT_EQ(nRun.load(), 20);
}

// Pools one after another and pools of two threads at once share the process's worker
// threads: every run keeps its own results, and the first item of each worker in a run
// draws from the random generator what a thread new to the process draws.
TEST(WorkerPool, ManyPoolsInARowAndAtOnceKeepTheirResultsAndFreshThreadState)
{
	int FreshDraw = 0;
	std::thread([&] { FreshDraw = MRTC_Rand(); }).join();

	auto RunPools = [&](int _nPools, int _nWorkers, std::vector<std::string>& _lFaults) {
		for (int p = 0; p < _nPools; p++)
		{
			MRTC_WorkerPool Pool(_nWorkers);
			Pool.SetCallerWorks(p % 2 == 1);
			const int nItems = 3 + p % 40;
			Pool.SetWindow(nItems);
			std::vector<uint64> lSlots(size_t(Pool.GetWindow()));
			std::vector<int> lWorkerItems(size_t(_nWorkers), 0);
			std::vector<int> lFirstDraws(size_t(_nWorkers), -1);
			uint64 Sum = 0, Expected = 0;
			Pool.Run(
				nItems,
				[&](MRTC_WorkerPool::CItem& _Item) {
					if (lWorkerItems[size_t(_Item.m_iWorker)]++ == 0)
						lFirstDraws[size_t(_Item.m_iWorker)] = MRTC_Rand();
					else
						MRTC_Rand();
					lSlots[size_t(_Item.m_iItem)] = ItemValue(_Item.m_iItem + p);
				},
				[&](int32 _iItem) { Sum += lSlots[size_t(_iItem)]; });
			for (int i = 0; i < nItems; i++)
				Expected += ItemValue(i + p);
			if (Sum != Expected)
				_lFaults.push_back("pool " + std::to_string(p) + ": wrong results");
			for (int w = 0; w < _nWorkers; w++)
				if (lWorkerItems[size_t(w)] && lFirstDraws[size_t(w)] != FreshDraw)
					_lFaults.push_back("pool " + std::to_string(p) + ": worker " + std::to_string(w) + " drew " +
						std::to_string(lFirstDraws[size_t(w)]));
		}
	};

	std::vector<std::string> lFaults, lFaultsA, lFaultsB;
	RunPools(60, 8, lFaults);
	std::thread A([&] { RunPools(40, 3, lFaultsA); });
	std::thread B([&] { RunPools(40, 5, lFaultsB); });
	A.join();
	B.join();
	for (const std::vector<std::string>* pl : {&lFaults, &lFaultsA, &lFaultsB})
		for (const std::string& Fault : *pl)
			ADD_FAILURE() << Fault;
}

// Items that record how often each ran and whether a worker number ever ran two at
// once, each busy for a while that depends on its number.
struct CRunCheck
{
	std::vector<std::atomic<int>> m_lRuns, m_lBusy;
	std::atomic<int> m_nOverlaps {0};

	CRunCheck(int _nItems, int _nWorkers) : m_lRuns(size_t(_nItems)), m_lBusy(size_t(_nWorkers)) {}
	void Item(const MRTC_WorkerPool::CItem& _Item, int _BusyUs)
	{
		if (m_lBusy[size_t(_Item.m_iWorker)]++ != 0)
			m_nOverlaps++;
		m_lRuns[size_t(_Item.m_iItem)]++;
		std::this_thread::sleep_for(std::chrono::microseconds(_BusyUs));
		m_lBusy[size_t(_Item.m_iWorker)]--;
	}
};

// Runs that follow each other after pauses of every length: the threads of the last
// run are still watching, some have gone to sleep, or all sleep. Every given thread
// joins its run (one that missed its wake-up would hold the run's end for ever), each
// worker number runs on one thread at a time, every item runs once, commits in order.
TEST(WorkerPool, RunsAfterPausesFindTheirThreadsWatchingOrAsleep)
{
	const int nWorkers = 6;
	const int lPausesUs[] = {0, 20, 150, 2000, 0, 5000, 90, 0};
	for (int Round = 0; Round < 3; Round++)
		for (int PauseUs : lPausesUs)
		{
			std::this_thread::sleep_for(std::chrono::microseconds(PauseUs));
			MRTC_WorkerPool Pool(nWorkers);
			Pool.SetCallerWorks(Round == 1);
			const int nItems = 40;
			Pool.SetWindow(nItems);
			CRunCheck Check(nItems, nWorkers);
			int nCommitted = 0;
			Pool.Run(
				nItems, [&](MRTC_WorkerPool::CItem& _Item) { Check.Item(_Item, 20 + 15 * (_Item.m_iItem % 4)); },
				[&](int32 _iItem) { EXPECT_EQ(_iItem, nCommitted++); });
			EXPECT_EQ(nCommitted, nItems) << "pause " << PauseUs;
			EXPECT_EQ(Check.m_nOverlaps.load(), 0) << "pause " << PauseUs;
			for (int i = 0; i < nItems; i++)
				EXPECT_EQ(Check.m_lRuns[size_t(i)].load(), 1) << "pause " << PauseUs << ", item " << i;
			EXPECT_LE(Pool.GetPeakRunning(), nWorkers);
		}
}

// With the calling thread working, it is worker N - 1: the items of that number run on
// it and no others do; it joins while the first item it must commit still runs. Its
// items draw what a new thread draws, and its own sequence goes on after the run as if
// the run had not been.
TEST(WorkerPool, TheWorkingCallingThreadIsTheLastWorkerAndKeepsItsRandomSequence)
{
	int FreshDraw = 0;
	std::thread([&] { FreshDraw = MRTC_Rand(); }).join();
	MRTC_SRand(77);
	MRTC_Rand();
	const int ExpectedNext = MRTC_Rand();
	MRTC_SRand(77);
	MRTC_Rand();

	const int nWorkers = 4, nItems = 60;
	MRTC_WorkerPool Pool(nWorkers);
	Pool.SetCallerWorks(true);
	Pool.SetWindow(nItems);
	const std::thread::id Caller = std::this_thread::get_id();
	std::vector<std::thread::id> lThreads(static_cast<size_t>(nItems));
	std::vector<int> lWorkers(size_t(nItems), -1), lDraws(size_t(nItems), -1);
	std::vector<std::atomic<int>> lBusy(static_cast<size_t>(nWorkers));
	std::atomic<int> nOnCaller {0}, nOverlaps {0};
	std::vector<int> lCommitted;
	Pool.Run(
		nItems,
		[&](MRTC_WorkerPool::CItem& _Item) {
			const size_t i = size_t(_Item.m_iItem);
			if (lBusy[size_t(_Item.m_iWorker)]++ != 0)
				nOverlaps++;
			lThreads[i] = std::this_thread::get_id();
			lWorkers[i] = _Item.m_iWorker;
			if (lThreads[i] == Caller && nOnCaller++ == 0)
				lDraws[i] = MRTC_Rand();
			// Items on the pool's threads hold until the calling thread has run one, so that
			// however late the calling thread joins, items are left for it (were only item 0
			// held, the other threads could finish the rest first on a busy machine).
			const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			while (lThreads[i] != Caller && nOnCaller.load() == 0 && std::chrono::steady_clock::now() < End)
				std::this_thread::sleep_for(std::chrono::microseconds(200));
			lBusy[size_t(_Item.m_iWorker)]--;
		},
		[&](int32 _iItem) {
			EXPECT_EQ(std::this_thread::get_id(), Caller);
			lCommitted.push_back(_iItem);
		});
	EXPECT_EQ(MRTC_Rand(), ExpectedNext) << "the caller's own sequence goes on";
	EXPECT_GT(nOnCaller.load(), 0);
	EXPECT_EQ(nOverlaps.load(), 0);
	EXPECT_LE(Pool.GetPeakRunning(), nWorkers);
	ASSERT_EQ(int(lCommitted.size()), nItems);
	bool bFirstDrawSeen = false;
	for (int i = 0; i < nItems; i++)
	{
		EXPECT_EQ(lCommitted[size_t(i)], i);
		EXPECT_EQ(lThreads[size_t(i)] == Caller, lWorkers[size_t(i)] == nWorkers - 1) << "item " << i;
		if (lDraws[size_t(i)] >= 0)
		{
			EXPECT_EQ(lDraws[size_t(i)], FreshDraw) << "item " << i;
			bFirstDrawSeen = true;
		}
	}
	EXPECT_TRUE(bFirstDrawSeen);
}

namespace
{
// The threads of the process now (Linux: the "Threads:" line of /proc/self/status).
int ProcessThreadCount()
{
	FILE* pFile = fopen("/proc/self/status", "r");
	if (!pFile)
		return -1;
	char Line[256];
	int nThreads = -1;
	while (fgets(Line, sizeof(Line), pFile))
		if (sscanf(Line, "Threads: %d", &nThreads) == 1)
			break;
	fclose(pFile);
	return nThreads;
}
} // namespace

// A run told of in advance (Prepare) after pauses of every length, from threads still
// watching to threads asleep, or never followed by a run: every item runs once on one
// worker at a time and commits in order, as without the call; a pool that starts with
// no thread of its own (more workers than idle threads) gets them from Prepare.
TEST(WorkerPool, PreparedRunsAfterPausesKeepTheirItemsAndOrder)
{
	const int lPausesUs[] = {0, 150, 3000};
	for (bool bCallerWorks : {false, true})
		for (int nWorkers : {1, 5, 12})
			for (int PauseUs : lPausesUs)
			{
				SCOPED_TRACE(std::to_string(nWorkers) + " workers, pause " + std::to_string(PauseUs) +
					(bCallerWorks ? ", the calling thread works" : ""));
				std::this_thread::sleep_for(std::chrono::microseconds(PauseUs));
				{
					// Told of a run that never comes.
					MRTC_WorkerPool Unused(nWorkers);
					Unused.Prepare();
				}
				MRTC_WorkerPool Pool(nWorkers);
				Pool.SetCallerWorks(bCallerWorks);
				Pool.Prepare();
				// The set-up between the call and the run.
				std::this_thread::sleep_for(std::chrono::microseconds(PauseUs / 3));
				const int nItems = 50;
				Pool.SetWindow(nItems);
				CRunCheck Check(nItems, nWorkers);
				std::vector<int> lCommitted;
				Pool.Run(
					nItems, [&](MRTC_WorkerPool::CItem& _Item) { Check.Item(_Item, 10 + 10 * (_Item.m_iItem % 3)); },
					[&](int32 _iItem) { lCommitted.push_back(_iItem); });
				ASSERT_EQ(int(lCommitted.size()), nItems);
				for (int i = 0; i < nItems; i++)
				{
					EXPECT_EQ(lCommitted[size_t(i)], i);
					EXPECT_EQ(Check.m_lRuns[size_t(i)].load(), 1) << "item " << i;
				}
				EXPECT_EQ(Check.m_nOverlaps.load(), 0);
				EXPECT_LE(Pool.GetPeakRunning(), nWorkers);
			}
}

// Runs that follow each other at once take the threads the last one left: each thread
// that joined a run is back among the idle ones by the time the run returns, whether
// the run was told of in advance or not. A thread given a run that ended before it got
// a processor is stood in for by a new one when no other is idle (on a loaded machine),
// and the process keeps at most 64 idle threads, so 400 runs of six workers never
// leave more than that beside the threads there were.
TEST(WorkerPool, BackToBackRunsKeepTheirThreadsBounded)
{
	const int nWorkers = 6;
	auto RunOnce = [&](bool _bPrepare, bool _bCallerWorks) {
		MRTC_WorkerPool Pool(nWorkers);
		Pool.SetCallerWorks(_bCallerWorks);
		if (_bPrepare)
			Pool.Prepare();
		std::atomic<uint64> Sum {0};
		Pool.Run(30, [&](MRTC_WorkerPool::CItem& _Item) { Sum += ItemValue(_Item.m_iItem); }, nullptr);
		return Sum.load();
	};
	const uint64 Expected = RunOnce(false, false);
	RunOnce(true, true);
	const int nThreads = ProcessThreadCount();
	ASSERT_GT(nThreads, 0);
	for (int i = 0; i < 400; i++)
		ASSERT_EQ(RunOnce(i % 2 == 0, i % 3 == 0), Expected) << "run " << i;
	EXPECT_LE(ProcessThreadCount(), nThreads + 64 + nWorkers);
}

// The threads of the process (their kernel IDs).
static std::set<long> ProcessThreadIDs()
{
	std::set<long> IDs;
	if (DIR* pDir = opendir("/proc/self/task"))
	{
		while (dirent* pEntry = readdir(pDir))
			if (pEntry->d_name[0] != '.')
				IDs.insert(atol(pEntry->d_name));
		closedir(pDir);
	}
	return IDs;
}

// Runs after pauses long enough for every idle thread to sleep take those threads
// again, and Prepare starts no thread when enough are idle: every item runs on a
// thread that was there before.
TEST(WorkerPool, SleepingIdleThreadsServeTheNextRuns)
{
	std::mutex Lock;
	std::set<long> lUsed;
	auto RunOnce = [&](bool _bPrepare) {
		MRTC_WorkerPool Pool(4);
		if (_bPrepare)
			Pool.Prepare();
		std::atomic<int> nRun(0);
		Pool.Run(
			40,
			[&](MRTC_WorkerPool::CItem&) {
				nRun++;
				std::lock_guard<std::mutex> Guard(Lock);
				lUsed.insert(long(syscall(SYS_gettid)));
			},
			nullptr);
		EXPECT_EQ(nRun.load(), 40);
	};
	RunOnce(false);
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	const std::set<long> lBefore = ProcessThreadIDs();
	ASSERT_FALSE(lBefore.empty());
	lUsed.clear();
	for (bool bPrepare : {false, true, false, true})
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		RunOnce(bPrepare);
	}
	for (long ID : lUsed)
		EXPECT_EQ(lBefore.count(ID), 1u) << "thread " << ID << " is new";
}

// A pool after others on the same thread, whatever their runs left (a failed run with
// items still in their slots, a wider or a narrower window, no run at all): every item
// of its run runs once, commits in order, and only its own items' lines are written.
TEST(WorkerPool, APoolAfterFailedAndOtherwiseShapedPoolsStartsClean)
{
	struct CCase
	{
		int m_nWorkers;
		int m_WindowBefore; // 0: the least window; -1: the pool before never runs
		bool m_bFailBefore;
		int m_Window;
	};
	const CCase lCases[] = {
		{8, 0, true, 0},
		{8, 400, true, 0},
		{8, 0, true, 300},
		{3, 200, false, 0},
		{8, -1, false, 100},
		{1, 0, true, 0},
	};
	for (bool bCallerWorks : {false, true})
		for (const CCase& C : lCases)
		{
			SCOPED_TRACE(std::to_string(C.m_nWorkers) + " workers, window before " + std::to_string(C.m_WindowBefore) +
				(C.m_bFailBefore ? ", failed before" : "") + (bCallerWorks ? ", the calling thread works" : ""));
			{
				MRTC_WorkerPool Before(C.m_nWorkers);
				Before.SetCallerWorks(bCallerWorks);
				if (C.m_WindowBefore > 0)
					Before.SetWindow(C.m_WindowBefore);
				if (C.m_WindowBefore >= 0)
				{
					NTestSupport::CLogCapture Log;
					try
					{
						Before.Run(
							500,
							[&](MRTC_WorkerPool::CItem& _Item) {
								_Item.Log(CStr("before %d", _Item.m_iItem));
								if (C.m_bFailBefore && _Item.m_iItem == 9)
									throw CCException(nullptr, "TestItem", "here", "Item 9 failed.");
							},
							nullptr);
						EXPECT_FALSE(C.m_bFailBefore);
					}
					catch (CCException&)
					{
						EXPECT_TRUE(C.m_bFailBefore);
					}
				}
			}
			NTestSupport::CLogCapture Log;
			MRTC_WorkerPool Pool(C.m_nWorkers);
			Pool.SetCallerWorks(bCallerWorks);
			if (C.m_Window > 0)
				Pool.SetWindow(C.m_Window);
			const int nItems = 120;
			std::vector<std::atomic<int>> lRuns(static_cast<size_t>(nItems));
			std::vector<int> lCommitted;
			Pool.Run(
				nItems,
				[&](MRTC_WorkerPool::CItem& _Item) {
					lRuns[size_t(_Item.m_iItem)]++;
					_Item.Log(CStr("item %d", _Item.m_iItem));
				},
				[&](int32 _iItem) { lCommitted.push_back(_iItem); });
			std::vector<std::string> lExpected;
			ASSERT_EQ(int(lCommitted.size()), nItems);
			for (int i = 0; i < nItems; i++)
			{
				EXPECT_EQ(lCommitted[size_t(i)], i);
				EXPECT_EQ(lRuns[size_t(i)].load(), 1) << "item " << i;
				lExpected.push_back("item " + std::to_string(i));
			}
			EXPECT_EQ(Log.Lines(), lExpected);
		}
}

// Items that wait for what later commits make (as a step's helpers wait for a commit to
// hand them more work) learn that the run ends early, whatever ends it: a failed item, a
// failed commit or a thread the pool could not start. Without that the run would wait
// for them for ever. The waiting items never wait on the calling thread, whose commits
// they wait for; in a run that ends normally no item sees the end.
TEST(WorkerPool, ItemsWaitingForLaterCommitsLearnThatTheRunEndsEarly)
{
	enum EEnd
	{
		ItemFails,
		CommitFails,
		ThreadStartFails,
	};
	struct CCase
	{
		const char* m_pName;
		EEnd m_End;
		const char* m_pMessage;
	};
	const CCase lCases[] = {
		{"an item fails", ItemFails, "Item failed."},
		{"a commit fails", CommitFails, "Commit failed."},
		{"a thread cannot start", ThreadStartFails, "Failed to create thread."},
	};
	for (bool bCallerWorks : {false, true})
		for (const CCase& C : lCases)
		{
			SCOPED_TRACE(CStr("%s%s", C.m_pName, bCallerWorks ? ", the calling thread works" : "").Str());
			NTestSupport::CLogCapture Quiet;
			MRTC_WorkerPool Pool(4);
			Pool.SetCallerWorks(bCallerWorks);
			const std::thread::id Caller = std::this_thread::get_id();
			std::atomic<int> nStarted(0), nReturned(0), nGaveUp(0);
			if (C.m_End == ThreadStartFails)
				WorkerPool_SetThreadStartFailure(1);
			std::string Message;
			// As many items as workers: all start at once, so the calling thread commits
			// item 0 as soon as it is done (with more items to start it would wait for
			// the workers to get further ahead, which the waiting items never do).
			try
			{
				Pool.Run(
					4,
					[&](MRTC_WorkerPool::CItem& _Item) {
						nStarted++;
						if (C.m_End == ItemFails && _Item.m_iItem == 0)
						{
							nReturned++;
							MRTC_ThrowError("TestItem", "Item failed.");
						}
						const bool bWaits = std::this_thread::get_id() != Caller && (_Item.m_iItem > 0 || C.m_End == ThreadStartFails);
						// Given up after a while, so that a fault fails the test instead of
						// holding it.
						const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
						while (bWaits && !_Item.IsRunEnding())
						{
							if (std::chrono::steady_clock::now() > GiveUp)
							{
								nGaveUp++;
								break;
							}
							std::this_thread::yield();
						}
						nReturned++;
					},
					[&](int32) {
						if (C.m_End == CommitFails)
							MRTC_ThrowError("TestCommit", "Commit failed.");
					});
			}
			catch (CCException& _Ex)
			{
				Message = _Ex.GetMessage();
			}
			WorkerPool_SetThreadStartFailure(-1);
			EXPECT_EQ(Message, C.m_pMessage);
			EXPECT_EQ(nReturned.load(), nStarted.load());
			EXPECT_EQ(nGaveUp.load(), 0);

			// The pool runs again, and no item of a run that ends normally sees the end.
			std::atomic<int> nRun(0), nSawEnd(0);
			Pool.Run(
				50,
				[&](MRTC_WorkerPool::CItem& _Item) {
					nRun++;
					nSawEnd += _Item.IsRunEnding();
				},
				nullptr);
			EXPECT_EQ(nRun.load(), 50);
			EXPECT_EQ(nSawEnd.load(), 0);
		}
}
