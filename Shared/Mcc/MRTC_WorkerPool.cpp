// The worker pool: dispatch of numbered items to worker threads and their commit in item
// order on the calling thread.
#include "MRTC_WorkerPool.h"

#include "MMisc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// One result slot of the window: item i uses slot i % window.
namespace
{
struct CItemSlot
{
	int32 m_iItem = -1;
	bool m_bDone = false;
	std::vector<CStr> m_lLog;
	std::exception_ptr m_pError;
};

// The thread's log sink while an item runs: the item's own lines.
void KeepLine(void* _pLines, const CStr& _Line)
{
	static_cast<std::vector<CStr>*>(_pLines)->push_back(_Line);
}

// The calling thread's part of one item: its lines, then its failure or its commit
// and progress step.
void CommitItem(int32 _iItem, const std::vector<CStr>& _lLog, const std::exception_ptr& _pError,
	const MRTC_WorkerPool::FCommit& _Commit, bool _bCountProgress)
{
	for (const CStr& Line : _lLog)
		LogToSystemLog(Line);
	if (_pError)
		std::rethrow_exception(_pError);
	if (_Commit)
		_Commit(_iItem);
	if (_bCountProgress)
		MRTC_IncProgress();
}

inline void SpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
	_mm_pause();
#else
	std::this_thread::yield();
#endif
}

// Takes the run's lock, trying it for a moment first: it is held only while a few
// counters change, and a thread that blocks on it sleeps for far longer than any
// holder keeps it (a wake-up costs tens of microseconds), so that a busy run's workers
// would queue up behind it.
template <class TLock>
void AcquireSpinning(TLock& _Lock)
{
	for (int i = 0; i < 256; i++)
	{
		if (_Lock.try_lock())
			return;
		SpinPause();
	}
	_Lock.lock();
}
} // namespace

// Everything the workers and the calling thread share during a run, under one mutex. A
// thread is only woken when it waits for what has just happened: waking a thread is a
// system call, and one per item (to every worker) cost more than the items of a
// fine-grained step.
class MRTC_WorkerPool::CShared
{
public:
	std::mutex m_Lock;
	std::condition_variable m_WorkReady; // workers wait here for an item they may start
	std::condition_variable m_ItemDone;  // the calling thread waits here (next commit, end of run)

	const FWork* m_pWork = nullptr; // null between runs
	int32 m_nItems = 0;
	int32 m_iNext = 0;   // the next item to start
	int32 m_iCommit = 0; // the next item to commit
	int32 m_Window = 1;
	int32 m_nRunning = 0;
	int32 m_PeakRunning = 0;
	int32 m_nWaitingWorkers = 0;   // workers waiting on m_WorkReady
	int32 m_nAttached = 0;         // threads that joined the run and have not left it
	int32 m_nJoined = 0;           // threads that joined the run
	uint32 m_RunSerial = 0;        // counts up as a run opens and as it ends
	int32 m_nAttachedAtStart = 0;  // the run's worker count
	bool m_bCallerWaiting = false; // the calling thread waits on m_ItemDone ...
	int32 m_iAwaited = -1;         // ... for this item (-1: for the run's threads to finish)
	bool m_bFailed = false;        // an item threw or the run ends: start nothing more
	// Set with m_bFailed, read by the items without the lock (CItem::IsRunEnding).
	std::atomic<bool> m_bEnding {false};
	std::vector<CItemSlot> m_lSlots;
	// Items done so far (counted after the slot is marked): the calling thread watches it
	// without the lock near the end of a run.
	std::atomic<uint32> m_nDoneCount {0};

	// A worker may start an item now (the caller holds the lock).
	bool CanStart() const
	{
		return m_pWork && !m_bFailed && m_iNext < m_nItems && m_iNext < m_iCommit + m_Window;
	}
	// An item of the run is still to start, now or once earlier ones are committed.
	bool AnyToStart() const { return m_pWork && !m_bFailed && m_iNext < m_nItems; }
	// Whether the calling thread, waiting for the item it commits next, is to be woken:
	// once that item is done and the workers are far enough ahead of it (twice their
	// number, or close to the end of the window) or nothing more is to start. The
	// calling thread then commits every item done so far in one go; waking it for each
	// item would take a processor from the workers once per item.
	bool WakeCommit() const
	{
		if (!m_bCallerWaiting || m_iAwaited < 0)
			return false;
		const CItemSlot& Slot = m_lSlots[size_t(m_iAwaited % m_Window)];
		if (Slot.m_iItem != m_iAwaited || !Slot.m_bDone)
			return false;
		const int32 Ahead = m_iNext - m_iAwaited;
		return !AnyToStart() || Ahead >= 2 * m_nAttachedAtStart || Ahead >= m_Window - m_nAttachedAtStart;
	}

	// Starts the next item (CanStart holds, the lock is held), runs it as worker
	// _iWorker without the lock and keeps its lines and failure in its slot; the lock
	// is held again on return.
	void RunNextItem(std::unique_lock<std::mutex>& _Lock, int32 _iWorker);
};

void MRTC_WorkerPool::CShared::RunNextItem(std::unique_lock<std::mutex>& _Lock, int32 _iWorker)
{
	const int32 iItem = m_iNext++;
	// The last item to start: the waiting workers have nothing left to wait for.
	if (m_iNext == m_nItems && m_nWaitingWorkers > 0)
		m_WorkReady.notify_all();
	if (WakeCommit())
		m_ItemDone.notify_one();
	CItemSlot& Slot = m_lSlots[size_t(iItem % m_Window)];
	Slot.m_iItem = iItem;
	Slot.m_bDone = false;
	Slot.m_lLog.clear();
	Slot.m_pError = nullptr;
	m_nRunning++;
	m_PeakRunning = std::max(m_PeakRunning, m_nRunning);
	const FWork* pWork = m_pWork;
	_Lock.unlock();

	std::vector<CStr> lLog;
	std::exception_ptr pError;
	// Whatever the item logs on this thread (an exception's "ERROR:" line too) is kept
	// for the commit.
	MRTC_SetThreadLogSink(&KeepLine, &lLog);
	try
	{
		CItem Item(iItem, _iWorker, &lLog, &m_bEnding);
		(*pWork)(Item);
	}
	catch (...)
	{
		pError = std::current_exception();
	}
	MRTC_SetThreadLogSink(nullptr, nullptr);

	AcquireSpinning(_Lock);
	Slot.m_lLog = std::move(lLog);
	Slot.m_pError = pError;
	Slot.m_bDone = true;
	m_nDoneCount.fetch_add(1, std::memory_order_release);
	m_nRunning--;
	if (pError)
	{
		m_bFailed = true;
		m_bEnding.store(true, std::memory_order_release);
		if (m_nWaitingWorkers > 0)
			m_WorkReady.notify_all();
	}
	if (m_bCallerWaiting && ((m_iAwaited < 0 && m_nRunning == 0) || pError || WakeCommit()))
		m_ItemDone.notify_one();
}

// The worker threads outlive the pools that use them. Starting a thread and ending it
// again (its stack mapped, its allocator state set up, its end waited for) costs about
// as much as a whole run of a small step, and a compile makes a pool per step: a run
// takes idle threads and makes new ones only when too few are idle. A thread serves a
// run until no item of it is left to start, then goes back to the idle ones at once, so
// that the end of a run never waits for sleeping threads. An idle thread first watches
// for its next run for a moment (steps often follow each other closely), then sleeps on
// its own assignment count and touches nothing else; those still idle when the process
// ends are never woken. A thread given a run while it watches starts at once, without
// the lock; those watching are given a run before those asleep.
namespace
{
std::mutex& ReservoirLock()
{
	// Never destroyed: idle threads may wait under it while the process ends.
	static std::mutex* s_pLock = new std::mutex;
	return *s_pLock;
}

// The idle threads (pool workers), under the lock.
std::vector<MRTC_Thread_Core*>& IdleThreads()
{
	static std::vector<MRTC_Thread_Core*>* s_plpIdle = new std::vector<MRTC_Thread_Core*>;
	return *s_plpIdle;
}

// Threads that found the idle ones full and ended, still to be destroyed, under the lock.
std::vector<MRTC_Thread_Core*>& EndedThreads()
{
	static std::vector<MRTC_Thread_Core*>* s_plpEnded = new std::vector<MRTC_Thread_Core*>;
	return *s_plpEnded;
}

// Threads given to a run that ended before they joined it, not yet back among the idle
// ones (under the lock). They are on their way back, slow to get a processor: a run
// that finds too few idle threads does not start new ones in their place, which would
// only add threads that wait for a processor as well.
int32 g_nLateThreads = 0;

// Threads still to give before a start fails (WorkerPool_SetThreadStartFailure), under
// the reservoir's lock; -1: none fails.
int32 g_nStartsBeforeFailure = -1;

// Counts a thread given to a run and raises the failure a test asked for (the caller
// holds the reservoir's lock).
void CountThreadStart()
{
	if (g_nStartsBeforeFailure < 0)
		return;
	if (g_nStartsBeforeFailure-- == 0)
	{
		// Slow to fail, so that the threads given before it are running items by then.
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		ThrowError_static("MRTC_Thread_Win32::Thread_Create", "Failed to create thread.");
	}
}

enum
{
	RESERVOIR_MAXIDLE = 64, // idle threads kept; further threads end after their run
	SPARE_MAXSLOTS = 16384, // result slots that the run state kept for a thread's next pool may have
};
const auto g_IdleWatch = std::chrono::microseconds(100); // how long an idle thread watches
// How long an idle thread watches once told that a run follows (MRTC_WorkerPool::Prepare):
// longer than a step's set-up between the call and its run.
const auto g_PreparedWatch = std::chrono::microseconds(1000);
// How long the calling thread, working with the run, watches for its last items.
const auto g_CallerWatch = std::chrono::microseconds(1000);
} // namespace

class MRTC_WorkerPool::CWorkerThread : public MRTC_Thread_Core
{
public:
	// Under the reservoir's lock: the run the thread serves next, as which worker, and
	// whether it sleeps; m_nAssigned counts the runs it was given (read while watching;
	// the run and the worker number are set before it counts up). m_nSignals counts
	// the runs given and the calls to watch for one (Wake), both under the lock: a
	// sleeping thread sleeps on it.
	std::shared_ptr<CShared> m_spShared;
	int32 m_iWorker = 0;
	uint32 m_RunSerial = 0; // the run's serial in m_spShared
	bool m_bSleeping = false;
	std::atomic<uint32> m_nAssigned {0};
	std::atomic<uint32> m_nSignals {0};

	~CWorkerThread() override { Thread_Destroy(); }

	// The thread ends by returning from its start function, which keeps the exit
	// code as well: the default ends it through pthread_exit, whose forced unwinding
	// costs far more than the thread's return.
	void Thread_Exit(int) override {}

	// Gives the thread a run (the caller holds the reservoir's lock).
	void Assign(const std::shared_ptr<CShared>& _spShared, int32 _iWorker, uint32 _RunSerial)
	{
		m_spShared = _spShared;
		m_iWorker = _iWorker;
		m_RunSerial = _RunSerial;
		m_nAssigned.fetch_add(1, std::memory_order_release);
		Signal();
	}

	// Tells the thread that a run follows soon: it watches for it (the caller holds the
	// reservoir's lock).
	void Wake() { Signal(); }

	// Counts a signal and wakes the thread if it sleeps. Woken while the lock is held: a
	// thread ends only under it, so the thread is still there; it starts without the
	// lock.
	void Signal()
	{
		m_nSignals.fetch_add(1, std::memory_order_release);
		if (m_bSleeping)
		{
			m_bSleeping = false;
			m_nSignals.notify_one();
		}
	}

	int Thread_Main() override
	{
		uint32 nSeen = 0;
		// The signals seen: one counted since makes the thread watch (again) for its run.
		uint32 nSignalsSeen = 0;
		auto Watch = g_IdleWatch;
		for (;;)
		{
			auto WatchEnd = std::chrono::steady_clock::now() + Watch;
			for (int i = 0; m_nAssigned.load(std::memory_order_acquire) == nSeen; i++)
			{
				SpinPause();
				if ((i & 63) != 63)
					continue;
				const uint32 nSignals = m_nSignals.load(std::memory_order_relaxed);
				if (nSignals != nSignalsSeen)
				{
					// Told that a run follows: it watches longer.
					nSignalsSeen = nSignals;
					WatchEnd = std::chrono::steady_clock::now() + g_PreparedWatch;
				}
				else if (std::chrono::steady_clock::now() > WatchEnd)
					break;
			}
			if (m_nAssigned.load(std::memory_order_acquire) == nSeen)
			{
				{
					std::lock_guard<std::mutex> Lock(ReservoirLock());
					// A signal counted since the thread last looked (under this lock) lets it
					// watch again at once.
					m_bSleeping = m_nSignals.load(std::memory_order_relaxed) == nSignalsSeen;
				}
				// Sleeps on the signal count (a signal between the lock and the wait
				// changes it, and the wait returns at once).
				while (m_nSignals.load(std::memory_order_acquire) == nSignalsSeen)
					m_nSignals.wait(nSignalsSeen, std::memory_order_acquire);
				nSignalsSeen = m_nSignals.load(std::memory_order_acquire);
				if (m_nAssigned.load(std::memory_order_acquire) == nSeen)
				{
					// Woken to watch for a run that is not given yet.
					Watch = g_PreparedWatch;
					continue;
				}
			}
			// The run and the worker number were set before the count, so the thread
			// starts without waiting for the lock, which the calling thread holds until
			// every thread of the run is given. Nothing gives the thread another run
			// before it goes back to the idle ones.
			nSeen = m_nAssigned.load(std::memory_order_acquire);
			nSignalsSeen = m_nSignals.load(std::memory_order_relaxed);
			Watch = g_IdleWatch;
			std::shared_ptr<CShared> spShared = std::move(m_spShared);
			const int32 iWorker = m_iWorker;
			const uint32 RunSerial = m_RunSerial;
			// Each run's items see a thread as a new one would.
			MRTC_SRand(1);
			if (!Serve(*spShared, iWorker, RunSerial))
				return 0;
		}
	}

	// Joins the run (_RunSerial) unless it has ended, which a thread that was slow to
	// get a processor finds; runs its items until none is left to start; then goes back
	// to the idle threads (false: to the ended ones, enough are idle) and leaves the
	// run. The thread is among the idle ones before the run counts it gone, so that a
	// run that follows at once finds it there instead of starting another thread. The
	// run ends without waiting for threads that have not joined it; the state shared
	// with it lives on as long as a thread of the run holds it.
	bool Serve(CShared& S, int32 _iWorker, uint32 _RunSerial)
	{
		std::unique_lock<std::mutex> Lock(S.m_Lock, std::defer_lock);
		AcquireSpinning(Lock);
		const bool bJoined = S.m_RunSerial == _RunSerial;
		if (bJoined)
		{
			S.m_nAttached++;
			S.m_nJoined++;
		}
		for (;;)
		{
			if (!bJoined || !S.CanStart())
			{
				if (!bJoined || !S.AnyToStart())
				{
					Lock.unlock();
					bool bIdle;
					{
						// From here another run may be given to the thread: it is seen once
						// this one is left.
						std::lock_guard<std::mutex> ReservoirGuard(ReservoirLock());
						bIdle = IdleThreads().size() < size_t(RESERVOIR_MAXIDLE);
						(bIdle ? IdleThreads() : EndedThreads()).push_back(this);
						if (!bJoined)
							g_nLateThreads--;
					}
					if (!bJoined)
						return bIdle;
					AcquireSpinning(Lock);
					S.m_nAttached--;
					if (S.m_bCallerWaiting && S.m_iAwaited < 0 && S.m_nAttached == 0)
						S.m_ItemDone.notify_one();
					return bIdle;
				}
				S.m_nWaitingWorkers++;
				S.m_WorkReady.wait(Lock, [&] { return S.CanStart() || !S.AnyToStart(); });
				S.m_nWaitingWorkers--;
				continue;
			}
			S.RunNextItem(Lock, _iWorker);
		}
	}
};

// The run state that the last pool of this thread left, for its next pool. Made anew
// for every pool, its result slots were often the first larger block the calling thread
// asked the C heap for after the items of its last run, and such a request first merges
// every small block those items gave back, while the threads wait for the run to start.
std::shared_ptr<MRTC_WorkerPool::CShared>& MRTC_WorkerPool::SpareShared()
{
	thread_local std::shared_ptr<CShared> t_spSpare;
	return t_spSpare;
}

MRTC_WorkerPool::MRTC_WorkerPool(int32 _nWorkers)
	: m_nWorkers(std::clamp<int32>(_nWorkers, 1, MAXWORKERS)), m_Window(1), m_PeakRunning(0), m_nGiven(0), m_bCallerWorks(false)
{
	m_spShared = std::move(SpareShared());
	if (!m_spShared)
		m_spShared = std::make_shared<CShared>();
	SetWindow(0);
}

MRTC_WorkerPool::~MRTC_WorkerPool()
{
	ReapEndedThreads();
	// Between runs the state is as a run left it (every thread that joined has left,
	// nothing to start), which is all a run needs to start from. A thread that was
	// given a run and gets to it only now finds the run serial moved on, as it would
	// on this pool, and goes back to the idle threads. The slots of a very wide window
	// are not kept for the thread's later pools.
	if (m_spShared->m_lSlots.capacity() <= size_t(SPARE_MAXSLOTS))
		SpareShared() = std::move(m_spShared);
}

void MRTC_WorkerPool::SetWindow(int32 _Window)
{
	const int32 Least = (m_nWorkers == 1) ? 1 : m_nWorkers * WINDOW_PER_WORKER;
	m_Window = (m_nWorkers == 1) ? 1 : std::max(Least, _Window);
	std::lock_guard<std::mutex> Lock(m_spShared->m_Lock);
	m_spShared->m_Window = m_Window;
}

// Gives the run up to _nThreads threads (workers 0 to m_nGiven - 1): idle ones first,
// new ones for the rest but those late threads will take. Each joins the run when it
// gets to it.
void MRTC_WorkerPool::StartThreads(int32 _nThreads)
{
	m_nGiven = 0;
	uint32 RunSerial;
	{
		std::lock_guard<std::mutex> SharedLock(m_spShared->m_Lock);
		RunSerial = m_spShared->m_RunSerial;
	}
	ReapEndedThreads();
	int32 nGiven = 0;
	{
		std::lock_guard<std::mutex> Lock(ReservoirLock());
		// The threads still watching first: they start at once, while a sleeping one
		// is woken by a system call.
		std::vector<MRTC_Thread_Core*>& lpIdle = IdleThreads();
		for (int Pass = 0; Pass < 2; Pass++)
			for (size_t k = lpIdle.size(); k-- > 0 && nGiven < _nThreads;)
			{
				CWorkerThread* pThread = static_cast<CWorkerThread*>(lpIdle[k]);
				if (pThread->m_bSleeping != (Pass == 1))
					continue;
				CountThreadStart();
				lpIdle.erase(lpIdle.begin() + std::ptrdiff_t(k));
				pThread->Assign(m_spShared, nGiven++, RunSerial);
				m_nGiven = nGiven;
			}
		// A run whose calling thread does not work has one thread at least.
		const int32 nLeast = (m_bCallerWorks || nGiven > 0) ? 0 : 1;
		// While a test's failure is armed a run asks for all its threads, so that the
		// failing start comes whatever threads are late.
		if (g_nStartsBeforeFailure < 0)
			_nThreads -= std::min(std::max<int32>(g_nLateThreads, 0), std::max<int32>(_nThreads - nGiven - nLeast, 0));
	}
	while (nGiven < _nThreads)
	{
		std::unique_ptr<CWorkerThread> pThread(new CWorkerThread);
		{
			std::lock_guard<std::mutex> Lock(ReservoirLock());
			CountThreadStart();
			pThread->Assign(m_spShared, nGiven, RunSerial);
		}
		pThread->Thread_Create();
		// From here the thread belongs to the idle ones or to the ended ones.
		pThread.release();
		m_nGiven = ++nGiven;
	}
}

// Wakes the idle threads that StartThreads will take, in the order it takes them (those
// watching, then those asleep), and starts the missing ones as idle threads that watch
// for the run. A thread that cannot be started now is left to the run, which starts it
// again or reports the failure.
void MRTC_WorkerPool::Prepare()
{
	if (m_nWorkers == 1)
		return;
	ReapEndedThreads();
	const int32 nThreads = GetNumThreads();
	int32 nWoken = 0;
	{
		std::lock_guard<std::mutex> Lock(ReservoirLock());
		std::vector<MRTC_Thread_Core*>& lpIdle = IdleThreads();
		for (int Pass = 0; Pass < 2; Pass++)
			for (size_t k = lpIdle.size(); k-- > 0 && nWoken < nThreads;)
			{
				CWorkerThread* pThread = static_cast<CWorkerThread*>(lpIdle[k]);
				if (pThread->m_bSleeping != (Pass == 1))
					continue;
				pThread->Wake();
				nWoken++;
			}
		// The late threads come back for the run.
		nWoken += std::min(std::max<int32>(g_nLateThreads, 0), nThreads - nWoken);
	}
	for (; nWoken < nThreads; nWoken++)
	{
		std::unique_ptr<CWorkerThread> pThread(new CWorkerThread);
		// A signal it has not seen: it watches as long as a woken thread.
		pThread->m_nSignals.store(1, std::memory_order_relaxed);
		try
		{
			pThread->Thread_Create();
		}
		catch (...)
		{
			return;
		}
		std::lock_guard<std::mutex> Lock(ReservoirLock());
		IdleThreads().push_back(pThread.release());
	}
}

// Destroys the threads that ended because enough were idle. A thread that ends only
// returns from its start function; Thread_Destroy polls one still running in steps of
// several milliseconds, so it is given that moment first.
void MRTC_WorkerPool::ReapEndedThreads()
{
	std::vector<MRTC_Thread_Core*> lpEnded;
	{
		std::lock_guard<std::mutex> Lock(ReservoirLock());
		lpEnded.swap(EndedThreads());
	}
	const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
	for (MRTC_Thread_Core* pThread : lpEnded)
		while (!pThread->Thread_IsDone() && std::chrono::steady_clock::now() < GiveUp)
			std::this_thread::yield();
	for (MRTC_Thread_Core* pThread : lpEnded)
		delete static_cast<CWorkerThread*>(pThread);
}

void MRTC_WorkerPool::RunOnCallingThread(int32 _nItems, const FWork& _Work, const FCommit& _Commit, bool _bCountProgress)
{
	m_PeakRunning = 1;
	std::vector<CStr> lLog;
	for (int32 i = 0; i < _nItems; i++)
	{
		lLog.clear();
		CItem Item(i, 0, &lLog);
		std::exception_ptr pError;
		// As on the worker threads: the item's lines are written when it is done.
		MRTC_SetThreadLogSink(&KeepLine, &lLog);
		try
		{
			_Work(Item);
		}
		catch (...)
		{
			pError = std::current_exception();
		}
		MRTC_SetThreadLogSink(nullptr, nullptr);
		// The lines an item kept before it failed are written, as on the threads.
		CommitItem(i, lLog, pError, _Commit, _bCountProgress);
	}
}

void MRTC_WorkerPool::Run(int32 _nItems, const FWork& _Work, const FCommit& _Commit, bool _bCountProgress)
{
	if (_nItems <= 0)
		return;
	if (_bCountProgress)
		MRTC_InitProgressCount(_nItems);
	if (m_nWorkers == 1)
	{
		RunOnCallingThread(_nItems, _Work, _Commit, _bCountProgress);
		return;
	}

	CShared& S = *m_spShared;
	{
		std::lock_guard<std::mutex> Lock(S.m_Lock);
		S.m_lSlots.assign(size_t(S.m_Window), CItemSlot());
		S.m_nItems = _nItems;
		S.m_iNext = 0;
		S.m_iCommit = 0;
		S.m_nRunning = 0;
		S.m_PeakRunning = 0;
		S.m_bFailed = false;
		S.m_bEnding.store(false, std::memory_order_relaxed);
		S.m_nAttachedAtStart = m_nWorkers;
		S.m_pWork = &_Work;
		S.m_RunSerial++;
		S.m_nJoined = 0;
	}

	// Ends the run: nothing more starts, the running items finish, every thread has
	// left the run, and the peak is kept. The threads leave at once when no item runs:
	// the calling thread watches for that for a moment before it sleeps. Woken by the
	// last one to leave, it would often be put on that thread's processor and hold the
	// thread back from the next run.
	auto EndRun = [&]() {
		std::unique_lock<std::mutex> Lock(S.m_Lock);
		S.m_bFailed = true;
		S.m_bEnding.store(true, std::memory_order_release);
		// Closed to threads that have not joined yet, which go back to the idle ones
		// when they get to it.
		S.m_RunSerial++;
		if (S.m_nJoined < m_nGiven)
		{
			std::lock_guard<std::mutex> ReservoirGuard(ReservoirLock());
			g_nLateThreads += m_nGiven - S.m_nJoined;
		}
		if (S.m_nWaitingWorkers > 0)
			S.m_WorkReady.notify_all();
		const auto WatchEnd = std::chrono::steady_clock::now() + g_CallerWatch;
		for (int k = 0; (S.m_nRunning != 0 || S.m_nAttached != 0) && std::chrono::steady_clock::now() < WatchEnd; k++)
		{
			Lock.unlock();
			for (int i = 0; i < 32; i++)
				SpinPause();
			AcquireSpinning(Lock);
		}
		S.m_iAwaited = -1;
		S.m_bCallerWaiting = true;
		S.m_ItemDone.wait(Lock, [&] { return S.m_nRunning == 0 && S.m_nAttached == 0; });
		S.m_bCallerWaiting = false;
		S.m_pWork = nullptr;
		S.m_nItems = 0;
		m_PeakRunning = S.m_PeakRunning;
	};

	// The calling thread's own per-thread state, which its items must not see or change.
	const uint32 CallerRand = MRTC_GetRandState();
	try
	{
		if (m_bCallerWorks)
		{
			StartThreads(m_nWorkers - 1);
			MRTC_SRand(1);
			RunAsWorker(_nItems, _Commit, _bCountProgress);
			MRTC_SRand(CallerRand);
		}
		else
		{
			StartThreads(m_nWorkers);
			std::vector<CStr> lLog;
			for (int32 i = 0; i < _nItems; i++)
			{
				std::exception_ptr pError;
				{
					std::unique_lock<std::mutex> Lock(S.m_Lock, std::defer_lock);
					AcquireSpinning(Lock);
					CItemSlot& Slot = S.m_lSlots[i % S.m_Window];
					S.m_iAwaited = i;
					S.m_bCallerWaiting = true;
					S.m_ItemDone.wait(Lock, [&] { return Slot.m_iItem == i && Slot.m_bDone; });
					S.m_bCallerWaiting = false;
					lLog = std::move(Slot.m_lLog);
					Slot.m_lLog.clear();
					pError = Slot.m_pError;
					Slot.m_pError = nullptr;
					Slot.m_bDone = false;
				}
				CommitItem(i, lLog, pError, _Commit, _bCountProgress);
				// Only now may item i + window take this item's slot: one more item may
				// start, so one waiting worker is woken.
				bool bWake = false;
				{
					std::unique_lock<std::mutex> Lock(S.m_Lock, std::defer_lock);
					AcquireSpinning(Lock);
					S.m_iCommit = i + 1;
					bWake = S.m_nWaitingWorkers > 0 && S.CanStart();
				}
				if (bWake)
					S.m_WorkReady.notify_one();
			}
		}
	}
	catch (...)
	{
		MRTC_SRand(CallerRand);
		EndRun();
		throw;
	}
	EndRun();
}

// The calling thread as the run's last worker: it commits the next item as soon as it
// is done, else starts an item itself, else waits for the next commit. Once nothing is
// left to start it watches for the last items for a moment before it sleeps, so that
// the end of a run does not wait for the calling thread to wake.
void MRTC_WorkerPool::RunAsWorker(int32 _nItems, const FCommit& _Commit, bool _bCountProgress)
{
	CShared& S = *m_spShared;
	const int32 iWorker = m_nWorkers - 1;
	std::vector<CStr> lLog;
	std::unique_lock<std::mutex> Lock(S.m_Lock, std::defer_lock);
	AcquireSpinning(Lock);
	for (int32 i = 0; i < _nItems;)
	{
		CItemSlot& Slot = S.m_lSlots[size_t(i % S.m_Window)];
		if (Slot.m_iItem == i && Slot.m_bDone)
		{
			lLog = std::move(Slot.m_lLog);
			Slot.m_lLog.clear();
			std::exception_ptr pError = Slot.m_pError;
			Slot.m_pError = nullptr;
			Slot.m_bDone = false;
			Lock.unlock();
			CommitItem(i, lLog, pError, _Commit, _bCountProgress);
			AcquireSpinning(Lock);
			// Only now may item i + window take this item's slot.
			S.m_iCommit = ++i;
			if (S.m_nWaitingWorkers > 0 && S.CanStart())
				S.m_WorkReady.notify_one();
			continue;
		}
		if (S.CanStart())
		{
			S.RunNextItem(Lock, iWorker);
			continue;
		}
		if (!S.AnyToStart())
		{
			// Only running items are left: watch the count of those done.
			const uint32 nDone = S.m_nDoneCount.load(std::memory_order_relaxed);
			Lock.unlock();
			const auto WatchEnd = std::chrono::steady_clock::now() + g_CallerWatch;
			for (int k = 0; S.m_nDoneCount.load(std::memory_order_acquire) == nDone; k++)
			{
				SpinPause();
				if ((k & 63) == 63 && std::chrono::steady_clock::now() > WatchEnd)
					break;
			}
			AcquireSpinning(Lock);
			if (S.m_nDoneCount.load(std::memory_order_relaxed) != nDone)
				continue;
		}
		S.m_iAwaited = i;
		S.m_bCallerWaiting = true;
		S.m_ItemDone.wait(Lock, [&] { return (Slot.m_iItem == i && Slot.m_bDone) || S.CanStart(); });
		S.m_bCallerWaiting = false;
	}
}

void WorkerPool_SetThreadStartFailure(int32 _nThreadsBefore)
{
	std::lock_guard<std::mutex> Lock(ReservoirLock());
	g_nStartsBeforeFailure = std::max<int32>(_nThreadsBefore, -1);
}

int32 WorkerPool_GetLateThreads()
{
	std::lock_guard<std::mutex> Lock(ReservoirLock());
	return g_nLateThreads;
}
