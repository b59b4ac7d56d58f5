// The worker pool: dispatch of numbered items to worker threads and their commit in item
// order on the calling thread.
#include "MRTC_WorkerPool.h"

#include "MMisc.h"
#include "MRTC_Misc.h"
#include "MRTC_Thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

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
} // namespace

// Everything the workers and the calling thread share, under one mutex. A thread is only
// woken when it waits for what has just happened: waking a thread is a system call, and
// one per item (to every worker) cost more than the items of a fine-grained step.
class MRTC_WorkerPool::CShared
{
public:
	std::mutex m_Lock;
	std::condition_variable m_WorkReady; // workers wait here for an item or the stop
	std::condition_variable m_ItemDone;  // the calling thread waits here for the next commit
	std::condition_variable m_WorkersLeft; // the calling thread waits here for the threads to leave

	const FWork* m_pWork = nullptr; // null between runs
	int32 m_nItems = 0;
	int32 m_iNext = 0;   // the next item to start
	int32 m_iCommit = 0; // the next item to commit
	int32 m_Window = 1;
	int32 m_nRunning = 0;
	int32 m_PeakRunning = 0;
	int32 m_nWaitingWorkers = 0; // workers waiting on m_WorkReady
	bool m_bCallerWaiting = false; // the calling thread waits on m_ItemDone ...
	int32 m_iAwaited = -1;         // ... for this item (-1: for the running ones to end)
	bool m_bFailed = false; // an item threw: start nothing more
	bool m_bStop = false;   // the threads are to leave the pool
	int32 m_nAttached = 0;  // threads serving the pool
	std::vector<CItemSlot> m_lSlots;

	// A worker may start an item (the caller holds the lock).
	bool CanStart() const
	{
		return m_pWork && !m_bFailed && m_iNext < m_nItems && m_iNext < m_iCommit + m_Window;
	}
};

// The worker threads outlive the pools that use them. Starting a thread and ending it
// again (its stack mapped, its allocator state set up, its end waited for) costs about
// as much as a whole run of a small step, and a compile makes a pool per step: a pool
// takes its threads from the idle ones here and gives them back when it is done, and
// only makes threads when too few are idle. Idle threads wait on their own condition
// and touch nothing else; those still idle when the process ends are never woken.
namespace
{
std::mutex& ReservoirLock()
{
	// Never destroyed: idle threads may wait under it while the process ends.
	static std::mutex* s_pLock = new std::mutex;
	return *s_pLock;
}

// The idle threads (pool workers), used under the lock.
std::vector<MRTC_Thread_Core*>& IdleThreads()
{
	static std::vector<MRTC_Thread_Core*>* s_plpIdle = new std::vector<MRTC_Thread_Core*>;
	return *s_plpIdle;
}

enum
{
	RESERVOIR_MAXIDLE = 64, // idle threads kept; a pool's further threads end with it
};
} // namespace

class MRTC_WorkerPool::CWorkerThread : public MRTC_Thread_Core
{
public:
	// Under the reservoir's lock: the pool the thread serves next, as which worker,
	// how often it was given a pool, and the request to end.
	CShared* m_pShared = nullptr;
	int32 m_iWorker = 0;
	uint32 m_nAssigned = 0;
	bool m_bQuit = false;
	std::condition_variable m_Assigned;

	~CWorkerThread() override { Thread_Destroy(); }

	// The thread ends by returning from its start function, which keeps the exit
	// code as well: the default ends it through pthread_exit, whose forced unwinding
	// costs far more than the thread's return.
	void Thread_Exit(int) override {}

	int Thread_Main() override
	{
		uint32 nSeen = 0;
		for (;;)
		{
			CShared* pShared;
			int32 iWorker;
			{
				std::unique_lock<std::mutex> Lock(ReservoirLock());
				m_Assigned.wait(Lock, [&] { return m_bQuit || m_nAssigned != nSeen; });
				if (m_bQuit)
					return 0;
				nSeen = m_nAssigned;
				pShared = m_pShared;
				iWorker = m_iWorker;
			}
			// Each pool's items see a thread as a new one would.
			MRTC_SRand(1);
			Serve(*pShared, iWorker);
		}
	}

	// Runs the pool's items until the pool stops its threads; then leaves the pool,
	// which is not touched again.
	static void Serve(CShared& S, int32 _iWorker)
	{
		std::unique_lock<std::mutex> Lock(S.m_Lock);
		for (;;)
		{
			if (!S.m_bStop && !S.CanStart())
			{
				S.m_nWaitingWorkers++;
				S.m_WorkReady.wait(Lock, [&] { return S.m_bStop || S.CanStart(); });
				S.m_nWaitingWorkers--;
			}
			if (S.m_bStop)
			{
				S.m_nAttached--;
				if (S.m_nAttached == 0)
					S.m_WorkersLeft.notify_one();
				return;
			}
			int32 iItem = S.m_iNext++;
			CItemSlot& Slot = S.m_lSlots[iItem % S.m_Window];
			Slot.m_iItem = iItem;
			Slot.m_bDone = false;
			Slot.m_lLog.clear();
			Slot.m_pError = nullptr;
			S.m_nRunning++;
			S.m_PeakRunning = std::max(S.m_PeakRunning, S.m_nRunning);
			const FWork* pWork = S.m_pWork;
			Lock.unlock();

			std::vector<CStr> lLog;
			std::exception_ptr pError;
			// Whatever the item logs on this thread (an exception's "ERROR:" line too)
			// is kept for the commit.
			MRTC_SetThreadLogSink(&KeepLine, &lLog);
			try
			{
				CItem Item(iItem, _iWorker, &lLog);
				(*pWork)(Item);
			}
			catch (...)
			{
				pError = std::current_exception();
			}
			MRTC_SetThreadLogSink(nullptr, nullptr);

			Lock.lock();
			Slot.m_lLog = std::move(lLog);
			Slot.m_pError = pError;
			Slot.m_bDone = true;
			S.m_nRunning--;
			if (pError)
				S.m_bFailed = true;
			if (S.m_bCallerWaiting && (iItem == S.m_iAwaited || S.m_nRunning == 0 || pError))
				S.m_ItemDone.notify_one();
		}
	}
};

MRTC_WorkerPool::MRTC_WorkerPool(int32 _nWorkers)
	: m_nWorkers(std::clamp<int32>(_nWorkers, 1, MAXWORKERS)), m_Window(1), m_PeakRunning(0), m_pShared(new CShared)
{
	SetWindow(0);
}

MRTC_WorkerPool::~MRTC_WorkerPool()
{
	StopThreads();
}

void MRTC_WorkerPool::SetWindow(int32 _Window)
{
	const int32 Least = (m_nWorkers == 1) ? 1 : m_nWorkers * WINDOW_PER_WORKER;
	m_Window = (m_nWorkers == 1) ? 1 : std::max(Least, _Window);
	std::lock_guard<std::mutex> Lock(m_pShared->m_Lock);
	m_pShared->m_Window = m_Window;
}

void MRTC_WorkerPool::StartThreads()
{
	if (!m_lpThreads.empty())
		return;
	CShared& S = *m_pShared;
	try
	{
		// Idle threads first; each is counted as the pool's before it is woken.
		{
			std::lock_guard<std::mutex> Lock(ReservoirLock());
			std::vector<MRTC_Thread_Core*>& lpIdle = IdleThreads();
			while (int32(m_lpThreads.size()) < m_nWorkers && !lpIdle.empty())
			{
				m_lpThreads.emplace_back(static_cast<CWorkerThread*>(lpIdle.back()));
				lpIdle.pop_back();
				CWorkerThread& T = *m_lpThreads.back();
				{
					std::lock_guard<std::mutex> SharedLock(S.m_Lock);
					S.m_nAttached++;
				}
				T.m_pShared = &S;
				T.m_iWorker = int32(m_lpThreads.size()) - 1;
				T.m_nAssigned++;
				T.m_Assigned.notify_one();
			}
		}
		// New threads for the rest, given the pool before they start.
		while (int32(m_lpThreads.size()) < m_nWorkers)
		{
			std::unique_ptr<CWorkerThread> pThread(new CWorkerThread);
			pThread->m_pShared = &S;
			pThread->m_iWorker = int32(m_lpThreads.size());
			pThread->m_nAssigned = 1;
			{
				std::lock_guard<std::mutex> SharedLock(S.m_Lock);
				S.m_nAttached++;
			}
			try
			{
				pThread->Thread_Create();
			}
			catch (...)
			{
				std::lock_guard<std::mutex> SharedLock(S.m_Lock);
				S.m_nAttached--;
				throw;
			}
			m_lpThreads.push_back(std::move(pThread));
		}
	}
	catch (...)
	{
		StopThreads();
		throw;
	}
}

void MRTC_WorkerPool::StopThreads()
{
	if (m_lpThreads.empty())
		return;
	CShared& S = *m_pShared;
	{
		std::unique_lock<std::mutex> Lock(S.m_Lock);
		S.m_bStop = true;
		S.m_WorkReady.notify_all();
		S.m_WorkersLeft.wait(Lock, [&] { return S.m_nAttached == 0; });
		S.m_bStop = false;
	}
	// Every thread has left the pool: back to the idle ones, as many as are kept.
	std::vector<std::unique_ptr<CWorkerThread>> lpEnding;
	{
		std::lock_guard<std::mutex> Lock(ReservoirLock());
		std::vector<MRTC_Thread_Core*>& lpIdle = IdleThreads();
		for (std::unique_ptr<CWorkerThread>& pThread : m_lpThreads)
		{
			pThread->m_pShared = nullptr;
			if (int32(lpIdle.size()) < RESERVOIR_MAXIDLE)
				lpIdle.push_back(pThread.release());
			else
			{
				pThread->m_bQuit = true;
				pThread->m_Assigned.notify_one();
				lpEnding.push_back(std::move(pThread));
			}
		}
	}
	m_lpThreads.clear();
	// A thread that ends only returns from its start function, at once; Thread_Destroy
	// polls one still running in steps of several milliseconds, so it is given that
	// moment first.
	const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
	for (std::unique_ptr<CWorkerThread>& pThread : lpEnding)
		while (!pThread->Thread_IsDone() && std::chrono::steady_clock::now() < GiveUp)
			std::this_thread::yield();
	lpEnding.clear();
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

	CShared& S = *m_pShared;
	StartThreads();
	{
		std::lock_guard<std::mutex> Lock(S.m_Lock);
		S.m_lSlots.assign(size_t(S.m_Window), CItemSlot());
		S.m_nItems = _nItems;
		S.m_iNext = 0;
		S.m_iCommit = 0;
		S.m_nRunning = 0;
		S.m_PeakRunning = 0;
		S.m_bFailed = false;
		S.m_pWork = &_Work;
	}
	S.m_WorkReady.notify_all();

	// Ends the run: nothing more starts, the running items finish, and the peak is kept.
	auto EndRun = [&]() {
		std::unique_lock<std::mutex> Lock(S.m_Lock);
		S.m_bFailed = true;
		S.m_iAwaited = -1;
		S.m_bCallerWaiting = true;
		S.m_ItemDone.wait(Lock, [&] { return S.m_nRunning == 0; });
		S.m_bCallerWaiting = false;
		S.m_pWork = nullptr;
		S.m_nItems = 0;
		m_PeakRunning = S.m_PeakRunning;
	};

	try
	{
		std::vector<CStr> lLog;
		for (int32 i = 0; i < _nItems; i++)
		{
			std::exception_ptr pError;
			{
				std::unique_lock<std::mutex> Lock(S.m_Lock);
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
				std::lock_guard<std::mutex> Lock(S.m_Lock);
				S.m_iCommit = i + 1;
				bWake = S.m_nWaitingWorkers > 0 && S.CanStart();
			}
			if (bWake)
				S.m_WorkReady.notify_one();
		}
	}
	catch (...)
	{
		EndRun();
		StopThreads();
		throw;
	}
	EndRun();
}
