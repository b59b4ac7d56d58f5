// The worker pool: dispatch of numbered items to worker threads and their commit in item
// order on the calling thread.
#include "MRTC_WorkerPool.h"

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
	bool m_bStop = false;   // the threads are to end
	std::vector<CItemSlot> m_lSlots;

	// A worker may start an item (the caller holds the lock).
	bool CanStart() const
	{
		return m_pWork && !m_bFailed && m_iNext < m_nItems && m_iNext < m_iCommit + m_Window;
	}
};

class MRTC_WorkerPool::CWorkerThread : public MRTC_Thread_Core
{
	CShared* m_pShared;
	int32 m_iWorker;

public:
	CWorkerThread(CShared* _pShared, int32 _iWorker) : m_pShared(_pShared), m_iWorker(_iWorker) {}
	~CWorkerThread() override { Thread_Destroy(); }

	int Thread_Main() override
	{
		CShared& S = *m_pShared;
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
				return 0;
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
				CItem Item(iItem, m_iWorker, &lLog);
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
	try
	{
		for (int32 w = 0; w < m_nWorkers; w++)
		{
			m_lpThreads.emplace_back(new CWorkerThread(m_pShared.get(), w));
			m_lpThreads.back()->Thread_Create();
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
	{
		std::lock_guard<std::mutex> Lock(m_pShared->m_Lock);
		m_pShared->m_bStop = true;
	}
	m_pShared->m_WorkReady.notify_all();
	// Every thread is only waiting for work and now returns at once. Thread_Destroy
	// polls a thread that is still running in steps of several milliseconds, which
	// would cost more than a whole run of a small step: the threads are first given
	// the moment they need to end, and only one that is not done by then is left to
	// Thread_Destroy's own wait.
	const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
	for (std::unique_ptr<CWorkerThread>& pThread : m_lpThreads)
		while (!pThread->Thread_IsDone() && std::chrono::steady_clock::now() < GiveUp)
			std::this_thread::yield();
	for (std::unique_ptr<CWorkerThread>& pThread : m_lpThreads)
		pThread->Thread_Destroy();
	m_lpThreads.clear();
	std::lock_guard<std::mutex> Lock(m_pShared->m_Lock);
	m_pShared->m_bStop = false;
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
