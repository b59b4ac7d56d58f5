// Thread objects, critical sections, events and the reader/writer lock.
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Trace text of the test, gathered from every thread.
std::mutex g_TraceLock;
// Shared by all threads that write trace text, so it is touched only while g_TraceLock is held.
std::string g_Trace;

// The sink runs on whichever thread writes the trace, worker threads included, hence the lock
// around the append.
void CaptureTrace(const char* _pText)
{
	std::lock_guard<std::mutex> Lock(g_TraceLock);
	g_Trace += _pText;
}

// Captures the trace for its lifetime.
class CTraceCapture
{
	PFN_MRTC_TraceSink m_pfnPrevious;

public:
	CTraceCapture()
	{
		// Clearing comes before the sink is installed, so text left by an earlier capture is
		// dropped and nothing written after the installation is lost.
		Clear();
		m_pfnPrevious = MRTC_SetTraceSink(CaptureTrace);
	}
	// Puts back the sink that was active before, so captures have to end in the reverse order of
	// their creation, as scopes do.
	~CTraceCapture() { MRTC_SetTraceSink(m_pfnPrevious); }
	std::string Text()
	{
		// The text is returned as a copy made under the lock; a reference would let the caller
		// read while a worker appends.
		std::lock_guard<std::mutex> Lock(g_TraceLock);
		return g_Trace;
	}
	void Clear()
	{
		std::lock_guard<std::mutex> Lock(g_TraceLock);
		g_Trace.clear();
	}
	bool Contains(const char* _pText) { return Text().find(_pText) != std::string::npos; }
};

// Polls a condition every millisecond, for at most about 10 seconds.
template <class TPred>
bool WaitFor(TPred _Pred)
{
	for (int i = 0; i < 10000; i++)
	{
		if (_Pred())
			return true;
		MRTC_SystemInfo::OS_Sleep(1);
	}
	// One last look after the final sleep, so a condition that came true during it still counts.
	return _Pred();
}

// A worker that loops until asked to stop and counts its hooks.
class CLoopThread : public MRTC_Thread_Core
{
public:
	std::atomic<int> m_nCreate {0};
	std::atomic<int> m_nDestroy {0};
	std::atomic<bool> m_bStarted {false};
	// -100 lies outside the range of nice values, so it cannot be mistaken for a measured one.
	std::atomic<int> m_Nice {-100};

	// The thread has to end here and not in the base class destructor: by then the atomics and the
	// overridden Thread_Main that the worker uses would be gone. The other worker classes do the
	// same for this reason.
	~CLoopThread() { Thread_Destroy(); }
	void Thread_OnCreate() override { m_nCreate++; }
	void Thread_OnDestroy() override { m_nDestroy++; }
	int Thread_Main() override
	{
		// On Linux the nice value belongs to the single thread, so the thread ID is passed. It is
		// stored before m_bStarted is set, so a test that has seen the flag may read it.
		m_Nice = getpriority(PRIO_PROCESS, id_t(gettid()));
		m_bStarted = true;
		while (!Thread_IsStopping())
			Thread_Sleep(0.001f);
		return 5;
	}
};

// A worker whose Thread_Main returns at once with a chosen result.
class CReturnThread : public MRTC_Thread_Core
{
public:
	int m_Result;
	explicit CReturnThread(int _Result) : m_Result(_Result) {}
	~CReturnThread() { Thread_Destroy(); }
	int Thread_Main() override { return m_Result; }
};

} // namespace

// ---------------------------------------------------------------------------------
// MRTC_Thread_Core
// ---------------------------------------------------------------------------------
TEST(ThreadCore, CreateRunsAndDestroyStopsAndResets)
{
	CTraceCapture Trace;
	CLoopThread Thread;
	int Param = 0;
	EXPECT_EQ(Thread.Thread_Create(&Param, 0, 0x8000), 1);
	EXPECT_TRUE(Thread.Thread_IsCreated());
	EXPECT_FALSE(Thread.Thread_IsStopping());
	EXPECT_EQ(Thread.Thread_GetParam(), &Param);
	EXPECT_EQ(Thread.m_nCreate, 1);
	// Thread_Create may return before Thread_Main has begun, so the checks that need a running
	// worker wait for its flag.
	ASSERT_TRUE(WaitFor([&] { return Thread.m_bStarted.load(); }));
	EXPECT_FALSE(Thread.Thread_IsDone());
	EXPECT_EQ(Thread.Thread_GetExitCode(), MRTC_THREAD_STILL_ACTIVE);

	// Stops the worker, waits for its end and then clears flags and parameter, which makes the
	// object ready for another Thread_Create.
	Thread.Thread_Destroy();
	EXPECT_TRUE(Thread.Thread_IsDone());
	EXPECT_EQ(Thread.Thread_GetFlags(), 0u);
	EXPECT_EQ(Thread.Thread_GetParam(), nullptr);
	EXPECT_EQ(Thread.m_nDestroy, 1);

	std::string Text = Trace.Text();
	const char* lExpected[] = {
		"(MRTC_Thread_Win32::Thread_Create) Creating thread.\n",
		"(MRTC_Thread_Win32::Thread_Create) Done.\n",
		"(MRTC_Thread_Core::Thread_Destroy) Begin\n",
		"(MRTC_Thread_Win32::Thread_Destroy) CloseHandle\n",
		"(MRTC_Thread_Win32::Thread_Destroy) Thread_OnDestroy\n",
		"(MRTC_Thread_Win32::Thread_Destroy) Done\n",
	};
	size_t Pos = 0;
	for (const char* pLine : lExpected)
	{
		// Each search starts where the previous line was found, so the lines must appear in this
		// order, though other text may stand between them.
		size_t At = Text.find(pLine, Pos);
		EXPECT_NE(At, std::string::npos) << "missing or out of order: " << pLine;
		if (At != std::string::npos)
			Pos = At;
	}

	// An object can be used again after Thread_Destroy.
	Thread.m_bStarted = false;
	// m_bStarted was set back to false just before; otherwise the wait below would succeed on the
	// value left by the first run.
	Thread.Thread_Create(nullptr);
	ASSERT_TRUE(WaitFor([&] { return Thread.m_bStarted.load(); }));
	Thread.Thread_Destroy();
	EXPECT_EQ(Thread.m_nCreate, 2);
	EXPECT_EQ(Thread.m_nDestroy, 2);
}

TEST(ThreadCore, CreateTwiceThrowsAlreadyCreatedAndChangesNothing)
{
	CLoopThread Thread;
	int First = 0, Second = 0;
	Thread.Thread_Create(&First);
	try
	{
		Thread.Thread_Create(&Second);
		// Reached only if the second Thread_Create did not throw.
		FAIL() << "no exception";
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Already created.");
		EXPECT_NE(std::string(e.GetFunction()).find("MRTC_Thread_Win32::Thread_Create"), std::string::npos);
	}
	// The second call was refused before its parameter was stored or the creation hook was called
	// again.
	EXPECT_EQ(Thread.Thread_GetParam(), &First);
	EXPECT_EQ(Thread.m_nCreate, 1);
	EXPECT_TRUE(Thread.Thread_IsCreated());
	Thread.Thread_Destroy();
}

TEST(ThreadCore, DestroyWithoutThreadOnlyClearsFields)
{
	CTraceCapture Trace;
	CLoopThread Thread;
	// A stop can be requested without a thread; it just sets a flag, which Thread_Destroy then
	// clears.
	Thread.Thread_RequestStop();
	EXPECT_TRUE(Thread.Thread_IsStopping());
	EXPECT_TRUE(Thread.Thread_IsDone());
	Thread.Thread_Destroy();
	EXPECT_EQ(Thread.Thread_GetFlags(), 0u);
	// The hook belongs to the end of a real thread, so without one neither the hook nor the trace
	// lines appear.
	EXPECT_EQ(Thread.m_nDestroy, 0);
	EXPECT_FALSE(Trace.Contains("Thread_Destroy) Begin"));
}

TEST(ThreadCore, ResultOf259IsNotTakenForRunning)
{
	CTraceCapture Trace;
	// Thread_Main returns the very number that Thread_GetExitCode reports for a running thread.
	// Whether the thread is done must come from something else than this code, or Thread_Destroy
	// would go on waiting for a thread that has ended.
	CReturnThread Thread(MRTC_THREAD_STILL_ACTIVE);
	Thread.Thread_Create();
	ASSERT_TRUE(WaitFor([&] { return Thread.Thread_IsDone(); }));
	Thread.Thread_Destroy();
	EXPECT_FALSE(Trace.Contains("Waiting for thread"));
	EXPECT_TRUE(Trace.Contains("(MRTC_Thread_Win32::Thread_Destroy) Done\n"));
	EXPECT_EQ(Thread.Thread_GetFlags(), 0u);
}

TEST(ThreadCore, ExitCodeIsTheResultOfThreadMain)
{
	CReturnThread Thread(1234);
	Thread.Thread_Create();
	ASSERT_TRUE(WaitFor([&] { return Thread.Thread_IsDone(); }));
	EXPECT_EQ(Thread.Thread_GetExitCode(), 1234);
	Thread.Thread_Destroy();
	EXPECT_EQ(Thread.Thread_GetExitCode(), 0); // no thread any more
}

namespace
{
// A system log that records its lines; the critical-error line releases a worker.
std::atomic<bool> g_bReleaseStubborn {false};

class CReleaseLog : public CReferenceCount, public ILogFile
{
public:
	std::mutex m_Lock;
	std::vector<std::string> m_lLines;
	void Create(CStr, bool) override {}
	void Log(const char* _pText) override
	{
		std::lock_guard<std::mutex> Lock(m_Lock);
		m_lLines.push_back(_pText);
		// The stubborn worker is let go only by this line, so it cannot end before the critical
		// error has been logged.
		if (strstr(_pText, "CRITICAL ERROR"))
			g_bReleaseStubborn = true;
	}
	void Log(const CStr& _Text) override { Log(_Text.Str()); }
	void SetFileName(const CStr&, bool) override {}
};

// Ignores the stop request until the system log has recorded the critical error,
// then takes the global lock (which Thread_Destroy must not hold while it waits) and
// finishes its work.
class CStubbornThread : public MRTC_Thread_Core
{
public:
	std::atomic<bool> m_bFinishedCleanly {false};
	~CStubbornThread() { Thread_Destroy(); }
	int Thread_Main() override
	{
		while (!g_bReleaseStubborn)
			MRTC_SystemInfo::OS_Sleep(1);
		{
			// Taking the global lock proves that it is free during the wait. If Thread_Destroy
			// held it, worker and waiter would block each other and the test would hang.
			MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
		}
		m_bFinishedCleanly = true;
		return 3;
	}
};

// Sets the destroy time limit for a scope.
class CTimeLimit
{
	fp64 m_Previous;

public:
	// The old limit is read in the initializer, before the body sets the new one; the destructor
	// needs it to undo the change.
	explicit CTimeLimit(fp64 _Seconds) : m_Previous(MRTC_Thread_Core::Thread_GetDestroyTimeLimit())
	{
		MRTC_Thread_Core::Thread_SetDestroyTimeLimit(_Seconds);
	}
	~CTimeLimit() { MRTC_Thread_Core::Thread_SetDestroyTimeLimit(m_Previous); }
};
} // namespace

TEST(ThreadCore, StubbornThreadIsLoggedAndWaitedForNotKilled)
{
	EXPECT_EQ(MRTC_Thread_Core::Thread_GetDestroyTimeLimit(), 20.0);
	CTimeLimit Limit(0.02);
	// The flag is global and keeps its value between runs, so it has to be cleared before the
	// worker starts, or the worker would end without any error being logged.
	g_bReleaseStubborn = false;
	TPtr<CReleaseLog> spLog = new CReleaseLog;
	// Whatever log is registered under this name is taken out first, so that the recording log is
	// the one found there.
	MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.LOG");
	MRTC_GetObjectManager()->RegisterObject(spLog.Get(), "SYSTEM.LOG");

	CStubbornThread Thread;
	Thread.Thread_Create();
	// Returns only after the worker has ended. With a limit of 0.02 seconds the critical error
	// comes almost at once, and the log line then releases the worker.
	Thread.Thread_Destroy();
	std::vector<std::string> lLines;
	{
		// The lines are copied under the log's own lock, the same one that Log takes.
		std::lock_guard<std::mutex> Hold(spLog->m_Lock);
		lLines = spLog->m_lLines;
	}
	MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.LOG");

	EXPECT_TRUE(Thread.m_bFinishedCleanly);
	EXPECT_EQ(Thread.Thread_GetFlags(), 0u);
	std::string Dashes(67, '-');
	std::vector<std::string> lExpected = {
		Dashes, "(MRTC_Thread_Core::Thread_Destroy) CRITICAL ERROR: thread does not stop, still waiting.", Dashes};
	// The whole list is compared, so a repeated report or an extra line would fail the test as
	// well.
	EXPECT_EQ(lLines, lExpected);
}

namespace
{
// Ends itself with Thread_Exit in the middle of Thread_Main.
class CExitThread : public MRTC_Thread_Core
{
public:
	std::atomic<bool> m_bUnwound {false};
	std::atomic<bool> m_bPastExit {false};
	// A local of this type in Thread_Main sets the flag from its destructor, which shows whether
	// Thread_Exit unwinds the stack or just cuts the thread off.
	struct CUnwindMark
	{
		std::atomic<bool>* m_pFlag;
		~CUnwindMark() { *m_pFlag = true; }
	};
	~CExitThread() { Thread_Destroy(); }
	int Thread_Main() override
	{
		CUnwindMark Mark {&m_bUnwound};
		Thread_Exit(42);
		m_bPastExit = true;
		return 1;
	}
};

class CThrowThread : public MRTC_Thread_Core
{
public:
	~CThrowThread() { Thread_Destroy(); }
	// No return statement is needed because the call leaves by throwing.
	int Thread_Main() override { ThrowError_static("CThrowThread::Thread_Main", "worker failed"); }
};

// Calls Thread_Destroy on itself, then stops when asked.
class CSelfDestroyThread : public MRTC_Thread_Core
{
public:
	std::atomic<bool> m_bReturned {false};
	~CSelfDestroyThread() { Thread_Destroy(); }
	int Thread_Main() override
	{
		// A thread cannot wait for its own end, so this call must come back after setting the stop
		// flag. If it waited, m_bReturned would stay false and the test would time out.
		Thread_Destroy();
		m_bReturned = true;
		return 0;
	}
};
} // namespace

TEST(ThreadCore, ThreadExitEndsOnlyTheCallingThread)
{
	CExitThread Thread;
	// From outside the thread, Thread_Exit does nothing.
	Thread.Thread_Exit(9);

	Thread.Thread_Create();
	ASSERT_TRUE(WaitFor([&] { return Thread.Thread_IsDone(); }));
	EXPECT_EQ(Thread.Thread_GetExitCode(), 42);
	EXPECT_TRUE(Thread.m_bUnwound);
	EXPECT_FALSE(Thread.m_bPastExit);
	Thread.Thread_Destroy();
}

TEST(ThreadCore, ExceptionInThreadMainEndsTheThreadWithMinusOne)
{
	CTraceCapture Trace;
	CThrowThread Thread;
	Thread.Thread_Create();
	ASSERT_TRUE(WaitFor([&] { return Thread.Thread_IsDone(); }));
	// The exception stops at the thread's outer frame: the result becomes -1 and its message goes
	// to the trace instead of ending the process.
	EXPECT_EQ(Thread.Thread_GetExitCode(), -1);
	EXPECT_TRUE(Trace.Contains("worker failed"));
	Thread.Thread_Destroy();
}

TEST(ThreadCore, DestroyFromTheThreadItselfOnlyRequestsTheStop)
{
	CSelfDestroyThread Thread;
	Thread.Thread_Create();
	ASSERT_TRUE(WaitFor([&] { return Thread.Thread_IsDone(); }));
	EXPECT_TRUE(Thread.m_bReturned);
	// The stop flag set from inside is still there after the thread has ended; the Thread_Destroy
	// from outside clears it.
	EXPECT_TRUE(Thread.Thread_IsStopping());
	Thread.Thread_Destroy();
	EXPECT_EQ(Thread.Thread_GetFlags(), 0u);
}

TEST(ThreadCore, PriorityTableMapsToLevels)
{
	struct
	{
		// The entries sit on both sides of each boundary, for example 0x3FFF (lowest) and 0x4000
		// (below normal). INT_MIN and -1 make sure the value is compared as a signed number and
		// not taken for a very high priority.
		int m_Priority;
		EMRTC_ThreadPriority m_Level;
	} lCases[] = {
		{INT_MIN, MRTC_THREAD_PRIORITY_IDLE},
		{-1, MRTC_THREAD_PRIORITY_IDLE},
		{0, MRTC_THREAD_PRIORITY_IDLE},
		{0x0FFF, MRTC_THREAD_PRIORITY_IDLE},
		{0x1000, MRTC_THREAD_PRIORITY_LOWEST},
		{0x3FFF, MRTC_THREAD_PRIORITY_LOWEST},
		{0x4000, MRTC_THREAD_PRIORITY_BELOW_NORMAL},
		{0x6FFF, MRTC_THREAD_PRIORITY_BELOW_NORMAL},
		{0x7000, MRTC_THREAD_PRIORITY_NORMAL},
		{0x9FFF, MRTC_THREAD_PRIORITY_NORMAL},
		{0xA000, MRTC_THREAD_PRIORITY_ABOVE_NORMAL},
		{0xCFFF, MRTC_THREAD_PRIORITY_ABOVE_NORMAL},
		{0xD000, MRTC_THREAD_PRIORITY_HIGHEST},
		{0xFFFE, MRTC_THREAD_PRIORITY_HIGHEST},
		{0xFFFF, MRTC_THREAD_PRIORITY_TIME_CRITICAL},
		{0x10000, MRTC_THREAD_PRIORITY_TIME_CRITICAL},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(MRTC_SystemInfo::OS_ThreadPriorityLevel(Case.m_Priority), Case.m_Level)
			<< "priority " << std::hex << Case.m_Priority;
}

TEST(ThreadCore, PriorityIsRecordedAndLowLevelsApplied)
{
	{
		CLoopThread Thread;
		EXPECT_EQ(Thread.Thread_GetPriorityLevel(), MRTC_THREAD_PRIORITY_NORMAL);
		Thread.Thread_Create(nullptr, 0, 0xFFFF);
		// Only the recorded level is checked here. Raising a thread needs privileges the test may
		// lack, so its nice value is not looked at.
		EXPECT_EQ(Thread.Thread_GetPriorityLevel(), MRTC_THREAD_PRIORITY_TIME_CRITICAL);
		ASSERT_TRUE(WaitFor([&] { return Thread.m_bStarted.load(); }));
		Thread.Thread_Destroy();
	}
	{
		CLoopThread Thread;
		Thread.Thread_Create(nullptr, 0, -1);
		EXPECT_EQ(Thread.Thread_GetPriorityLevel(), MRTC_THREAD_PRIORITY_IDLE);
		ASSERT_TRUE(WaitFor([&] { return Thread.m_bStarted.load(); }));
		// An idle thread runs at the lowest nice level, which needs no privilege.
		EXPECT_EQ(Thread.m_Nice, 19);
		Thread.Thread_Destroy();
	}
	// The other levels below normal, started by a thread at nice 0 and by one that
	// already runs lower: a thread is only ever lowered, never raised above the
	// priority it was started with.
	struct SCase
	{
		int m_Priority;
		EMRTC_ThreadPriority m_Level;
		int m_CreatorNice;
		// Nice value expected when the test itself runs at nice 0: the higher of the creator's
		// value and the one for the level. Lowest asks for 10, so a creator at 0 gives 10 and a
		// creator at 15 leaves 15.
		int m_Nice;
	};
	const SCase lCases[] = {
		{0x2000, MRTC_THREAD_PRIORITY_LOWEST, 0, 10},
		{0x5000, MRTC_THREAD_PRIORITY_BELOW_NORMAL, 0, 5},
		{0x2000, MRTC_THREAD_PRIORITY_LOWEST, 15, 15},
		{0x8000, MRTC_THREAD_PRIORITY_NORMAL, 15, 15},
	};
	// getpriority may rightly return -1, so only errno tells an error from a value, and it has to
	// be cleared beforehand.
	errno = 0;
	const int MainNice = getpriority(PRIO_PROCESS, id_t(gettid()));
	ASSERT_EQ(errno, 0);
	for (const SCase& c : lCases)
	{
		// A separate thread changes its own nice value, because an unprivileged process usually
		// cannot lower the number again and the main thread would keep it for all later tests. New
		// threads inherit the value of their creator.
		std::thread Creator([&] {
			if (c.m_CreatorNice)
			{
				// The maximum keeps this from being a request to raise the priority when the whole
				// test already runs at a higher nice value.
				ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(gettid()), std::max(c.m_CreatorNice, MainNice)), 0);
			}
			CLoopThread Thread;
			Thread.Thread_Create(nullptr, 0, c.m_Priority);
			EXPECT_EQ(Thread.Thread_GetPriorityLevel(), c.m_Level) << c.m_Priority;
			ASSERT_TRUE(WaitFor([&] { return Thread.m_bStarted.load(); }));
			EXPECT_EQ(Thread.m_Nice, std::max(c.m_Nice, MainNice)) << c.m_Priority << " " << c.m_CreatorNice;
			Thread.Thread_Destroy();
		});
		// The lambda refers to the loop's case by reference, so the thread has to end before the
		// next step.
		Creator.join();
	}
}

TEST(ThreadCore, SleepTimeIsTruncatedMillisecondsAtLeastOne)
{
	struct
	{
		fp32 m_Seconds;
		// Fractions are cut off (2.5 gives 2), results below 1 and NaN become 1, and huge values
		// stop at INT_MAX. 0.009f lies slightly below 0.009: a product in double precision would
		// be cut to 8, while one rounded to single precision gives 9.
		int m_Ms;
	} lCases[] = {
		{0.0004f, 1}, {0.0f, 1}, {-3.0f, 1}, {0.001f, 1}, {0.0025f, 2},
		{0.009f, 9}, {1.5f, 1500}, {NAN, 1}, {1e10f, INT_MAX},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(MRTC_Thread_Core::Thread_SleepTime(Case.m_Seconds), Case.m_Ms) << Case.m_Seconds;
	CReturnThread Thread(0);
	Thread.Thread_Sleep(0.0004f); // returns after about a millisecond
}

// ---------------------------------------------------------------------------------
// MRTC_CriticalSection and holders
// ---------------------------------------------------------------------------------
TEST(ThreadLock, CriticalSectionIsRecursiveAndExclusive)
{
	MRTC_CriticalSection Lock;
	Lock.Lock();
	// The second Lock on the same thread would hang if the section were not recursive. Each Lock
	// needs its own Unlock.
	Lock.Lock();
	Lock.Unlock();
	Lock.Unlock();

	// A plain int on purpose of the check: without exclusion the two threads would lose increments
	// and the sum would fall short of 2 * 20000.
	int Counter = 0;
	auto Work = [&] {
		for (int i = 0; i < 20000; i++)
		{
			MRTC_ScopedLock Hold(Lock);
			MRTC_ScopedLock Again(&Lock);
			Counter++;
		}
	};
	std::thread A(Work), B(Work);
	A.join();
	B.join();
	EXPECT_EQ(Counter, 40000);
}

TEST(ThreadLock, TryLockIsNotSupported)
{
	MRTC_CriticalSection Lock("test", 0);
	try
	{
		Lock.TryLock();
		FAIL() << "no exception";
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Not supported");
		EXPECT_NE(std::string(e.GetFunction()).find("MRTC_CriticalSection::TryLock"), std::string::npos);
	}
}

TEST(ThreadLock, ScopedUnlockGivesTheLockUpForItsScope)
{
	MRTC_CriticalSection Lock;
	// Both holders accept a null pointer and then do nothing, neither here nor in their
	// destructors.
	MRTC_ScopedLock Null(nullptr);
	MRTC_ScopedUnlock NullUnlock(nullptr);
	bool bOtherGotIt = false;
	{
		MRTC_ScopedLock Hold(Lock);
		{
			// Unlocks for the inner block and locks again at its end, so that Hold still owns the
			// section when its own destructor unlocks it.
			MRTC_ScopedUnlock Release(Lock);
			// Would never finish if the section were still held here.
			std::thread Other([&] {
				MRTC_ScopedLock OtherHold(Lock);
				bOtherGotIt = true;
			});
			Other.join();
		}
	}
	EXPECT_TRUE(bOtherGotIt);
}

// ---------------------------------------------------------------------------------
// MRTC_Event
// ---------------------------------------------------------------------------------
TEST(ThreadEvent, WaitTimesOutAndAPulseWithoutWaiterIsLost)
{
	MRTC_Event Event;
	EXPECT_FALSE(Event.Wait(0)); // waits at least 1 ms
	Event.Pulse();
	EXPECT_FALSE(Event.Wait(1));
	// A wait that times out takes itself off the count again.
	EXPECT_EQ(Event.GetNumWaiting(), 0);
}

TEST(ThreadEvent, PulseReleasesOneWaitingThread)
{
	MRTC_Event Event;
	std::atomic<int> nReleased {0};
	auto Waiter = [&] {
		if (Event.Wait(10000))
			nReleased++;
	};
	std::thread A(Waiter), B(Waiter);
	// Both threads must be counted as waiting before the pulse, since a pulse that finds no waiter
	// is lost.
	ASSERT_TRUE(WaitFor([&] { return Event.GetNumWaiting() == 2; }));

	Event.Pulse();
	ASSERT_TRUE(WaitFor([&] { return nReleased == 1; }));
	EXPECT_EQ(Event.GetNumWaiting(), 1);
	// A thread that begins to wait after the pulse does not take it.
	EXPECT_FALSE(Event.Wait(1));

	Event.Pulse();
	A.join();
	B.join();
	EXPECT_EQ(nReleased, 2);
	EXPECT_EQ(Event.GetNumWaiting(), 0);
}

TEST(ThreadEvent, LateWaiterDoesNotStealAPulse)
{
	MRTC_Event Event;
	std::atomic<bool> bReleased {false};
	std::thread A([&] { bReleased = Event.Wait(10000); });
	ASSERT_TRUE(WaitFor([&] { return Event.GetNumWaiting() == 1; }));
	Event.Pulse();
	// Thread A may not have woken up yet when this wait begins. The pulse was meant for the
	// threads waiting at that moment, so this wait must time out and A must still get it.
	EXPECT_FALSE(Event.Wait(1));
	A.join();
	EXPECT_TRUE(bReleased);
}

// ---------------------------------------------------------------------------------
// MRTC_ReadWriteLock
// ---------------------------------------------------------------------------------
TEST(ThreadRWLock, ReadersShareAndTryWriteLockAnswersTwo)
{
	MRTC_ReadWriteLock Lock;
	EXPECT_TRUE(Lock.ReadLock());
	EXPECT_TRUE(Lock.ReadLock());
	EXPECT_EQ(Lock.GetNumReaders(), 2);
	EXPECT_FALSE(Lock.IsBusy());
	// The answers are 1 for taken, 2 for held by someone else and, as a later test shows, 0 for
	// closed. A failed try leaves no writer behind in the count.
	EXPECT_EQ(Lock.TryWriteLock(), 2);
	EXPECT_EQ(Lock.GetNumWriters(), 0);
	Lock.ReadUnlock();
	EXPECT_EQ(Lock.TryWriteLock(), 2);
	Lock.ReadUnlock();

	EXPECT_EQ(Lock.TryWriteLock(), 1);
	EXPECT_TRUE(Lock.IsWriterActive());
	EXPECT_TRUE(Lock.IsBusy());
	Lock.WriteUnlock();
	EXPECT_FALSE(Lock.IsBusy());
	EXPECT_FALSE(Lock.IsWriterActive());
}

TEST(ThreadRWLock, ReadLockWaitsWhileAWriterWaits)
{
	MRTC_ReadWriteLock Lock;
	std::mutex OrderLock;
	std::string Order;
	auto Note = [&](const char* _p) {
		std::lock_guard<std::mutex> Hold(OrderLock);
		Order += _p;
	};

	ASSERT_TRUE(Lock.ReadLock());
	std::thread Writer([&] {
		if (Lock.WriteLock())
		{
			Note("W");
			Lock.WriteUnlock();
		}
	});
	// The writer count includes writers that are still waiting, which is how the test knows that
	// the thread has reached WriteLock.
	ASSERT_TRUE(WaitFor([&] { return Lock.GetNumWriters() == 1; }));

	std::atomic<bool> bReaderCalling {false};
	std::thread Reader([&] {
		bReaderCalling = true;
		if (Lock.ReadLock())
		{
			Note("R");
			Lock.ReadUnlock();
		}
	});
	ASSERT_TRUE(WaitFor([&] { return bReaderCalling.load(); }));
	// The flag is set just before ReadLock is called, so a short sleep gives the reader time to
	// get into the call.
	MRTC_SystemInfo::OS_Sleep(3);
	EXPECT_EQ(Lock.GetNumReaders(), 1); // the new reader is kept out
	Lock.ReadUnlock();
	Writer.join();
	Reader.join();
	// The writer came first and goes first; the reader gets in only after WriteUnlock.
	EXPECT_EQ(Order, "WR");
}

TEST(ThreadRWLock, ClosedLockRefusesAtOnceUntilReopened)
{
	MRTC_ReadWriteLock Lock;
	EXPECT_TRUE(Lock.Close());
	EXPECT_TRUE(Lock.IsClosedIdle());
	EXPECT_TRUE(Lock.IsBusy());
	EXPECT_FALSE(Lock.ReadLock());
	EXPECT_FALSE(Lock.WriteLock());
	// Both conversions refuse a closed lock and leave the counts at 0, although no read lock was
	// held to convert.
	EXPECT_FALSE(Lock.ReadToWrite());
	EXPECT_FALSE(Lock.ReadToClose());
	EXPECT_EQ(Lock.TryWriteLock(), 0);
	EXPECT_EQ(Lock.GetNumWriters(), 0);
	EXPECT_EQ(Lock.GetNumReaders(), 0);

	Lock.Reopen();
	EXPECT_FALSE(Lock.IsClosed());
	EXPECT_TRUE(Lock.ReadLock());
	Lock.ReadUnlock();
	EXPECT_TRUE(Lock.SetClosed());
	EXPECT_FALSE(Lock.ReadLock());
	Lock.Reopen();
}

TEST(ThreadRWLock, WaitingRequestsFailWhenTheLockIsClosed)
{
	MRTC_ReadWriteLock Lock;
	ASSERT_TRUE(Lock.ReadLock());
	// -1 stands for no answer yet, so a thread that never finished its call is not confused with a
	// refusal.
	std::atomic<int> WriteResult {-1};
	std::thread Writer([&] { WriteResult = Lock.WriteLock() ? 1 : 0; });
	ASSERT_TRUE(WaitFor([&] { return Lock.GetNumWriters() == 1; }));
	std::atomic<int> ReadResult {-1};
	std::thread Reader([&] { ReadResult = Lock.ReadLock() ? 1 : 0; });
	MRTC_SystemInfo::OS_Sleep(2);

	// SetClosed marks the lock and returns without waiting. Close would block here, because this
	// thread still holds a read lock itself.
	Lock.SetClosed();
	Writer.join();
	Reader.join();
	EXPECT_EQ(WriteResult, 0);
	EXPECT_EQ(ReadResult, 0);
	EXPECT_EQ(Lock.GetNumWriters(), 0);
	// Closing turns away waiting requests but does not take back access already given. The lock
	// counts as closed and idle only after this reader leaves.
	EXPECT_EQ(Lock.GetNumReaders(), 1);
	EXPECT_FALSE(Lock.IsClosedIdle());
	Lock.ReadUnlock();
	EXPECT_TRUE(Lock.IsClosedIdle());
	Lock.Reopen();
}

TEST(ThreadRWLock, CloseWaitsForTheHolders)
{
	MRTC_ReadWriteLock Lock;
	ASSERT_TRUE(Lock.ReadLock());
	std::atomic<bool> bClosed {false};
	std::thread Closer([&] {
		Lock.Close();
		bClosed = true;
	});
	// The closed state is visible while Close is still waiting for the reader, so new requests are
	// turned away from that moment on.
	ASSERT_TRUE(WaitFor([&] { return Lock.IsClosed(); }));
	EXPECT_FALSE(bClosed);
	Lock.ReadUnlock();
	Closer.join();
	EXPECT_TRUE(bClosed);
	EXPECT_TRUE(Lock.IsClosedIdle());
	Lock.Reopen();
}

TEST(ThreadRWLock, ConversionsMoveAccess)
{
	MRTC_ReadWriteLock Lock;
	ASSERT_TRUE(Lock.ReadLock());
	// The caller is the only reader, so the conversion succeeds at once and its read access turns
	// into write access.
	EXPECT_TRUE(Lock.ReadToWrite());
	EXPECT_EQ(Lock.GetNumReaders(), 0);
	EXPECT_EQ(Lock.GetNumWriters(), 1);
	EXPECT_TRUE(Lock.IsWriterActive());

	CTraceCapture Trace;
	Lock.WriteToRead();
	EXPECT_EQ(Lock.GetNumReaders(), 1);
	EXPECT_EQ(Lock.GetNumWriters(), 0);
	EXPECT_FALSE(Lock.IsWriterActive());
	// An empty trace shows that a proper downgrade trips none of the lock's checks.
	EXPECT_EQ(Trace.Text(), "");

	EXPECT_TRUE(Lock.ReadToClose());
	EXPECT_TRUE(Lock.IsClosedIdle());
	EXPECT_FALSE(Lock.ReadToClose());
	Lock.Reopen();
}

TEST(ThreadRWLock, ReadToWriteWaitsForTheOtherReaders)
{
	MRTC_ReadWriteLock Lock;
	ASSERT_TRUE(Lock.ReadLock());
	std::atomic<bool> bOtherReading {false}, bRelease {false};
	std::thread Other([&] {
		Lock.ReadLock();
		bOtherReading = true;
		while (!bRelease)
			MRTC_SystemInfo::OS_Sleep(1);
		Lock.ReadUnlock();
	});
	ASSERT_TRUE(WaitFor([&] { return bOtherReading.load(); }));
	// The other reader is told to leave before the conversion starts, because ReadToWrite blocks
	// this thread until that reader is gone and nothing could release it afterwards.
	bRelease = true;
	EXPECT_TRUE(Lock.ReadToWrite());
	EXPECT_EQ(Lock.GetNumReaders(), 0);
	Other.join();
	Lock.WriteUnlock();
}

TEST(ThreadRWLock, MisuseIsReportedAndCountsStayValid)
{
	struct
	{
		const char* m_pName;
		void (*m_pfnMisuse)(MRTC_ReadWriteLock& _Lock);
		const char* m_pReports; // the whole trace the misuse writes
		int m_nReaders;         // counts afterwards
		int m_nWriters;
	} lCases[] = {
		{"read unlock without lock", [](MRTC_ReadWriteLock& _L) { _L.ReadUnlock(); },
			"MRTC Assert: Unlocked more than locked\n", 0, 0},
		{"write unlock without lock", [](MRTC_ReadWriteLock& _L) { _L.WriteUnlock(); }, "MRTC Assert: Sanity check\n", 0,
			0},
		{"read to close without read", [](MRTC_ReadWriteLock& _L) { _L.ReadToClose(); },
			"MRTC Assert: Unlocked more than locked\n", 0, 0},
		{"eleventh reader",
			[](MRTC_ReadWriteLock& _L) {
				// Ten read locks pass silently. The eleventh is reported but still granted, so the
				// count reaches 11.
				for (int i = 0; i < 11; i++)
					EXPECT_TRUE(_L.ReadLock());
			},
			"MRTC Assert: Sanity check\n", 11, 0},
		{"second downgrade",
			[](MRTC_ReadWriteLock& _L) {
				_L.WriteLock();
				_L.WriteToRead();
				// There is no writer left to downgrade. The call reports twice, keeps the writer
				// count at 0 and still adds a reader, which makes 2.
				_L.WriteToRead();
			},
			"MRTC Assert: Sanity check\nMRTC Assert: 4k\n", 2, 0},
	};
	for (const auto& Case : lCases)
	{
		MRTC_ReadWriteLock Lock;
		CTraceCapture Trace;
		Case.m_pfnMisuse(Lock);
		EXPECT_EQ(Trace.Text(), Case.m_pReports) << Case.m_pName;
		EXPECT_EQ(Lock.GetNumReaders(), Case.m_nReaders) << Case.m_pName;
		EXPECT_EQ(Lock.GetNumWriters(), Case.m_nWriters) << Case.m_pName;
		// Some cases leave readers counted or may leave the lock closed, so both are reset before
		// the lock is destroyed.
		Lock.ResetReaders();
		Lock.Reopen();
	}

	// A count kept at 0 after an unbalanced unlock still keeps a writer out beside a
	// real reader.
	MRTC_ReadWriteLock Lock;
	CTraceCapture Trace;
	Lock.ReadUnlock();
	ASSERT_TRUE(Lock.ReadLock());
	// Had the unbalanced unlock left the count at -1, the real reader would have brought it to 0
	// and the writer would have been let in beside it.
	EXPECT_EQ(Lock.TryWriteLock(), 2);
	Lock.ReadUnlock();
}
