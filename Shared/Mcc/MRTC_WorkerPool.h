// MRTC_WorkerPool: a small pool of worker threads (MRTC_Thread_Core) that runs the
// numbered work items of one compile step while the calling thread commits their
// results, log lines and progress strictly in item order, so that what the step writes
// reads exactly as if every item had run on the calling thread.
//
// Contract:
// - A step makes a pool for its run with the worker count it wants (the compiler takes
//   it from Zdk_GetNumWorkers). Worker w (0 to N - 1) runs items on its own thread;
//   with N = 1 there is no thread and every item runs on the calling thread.
// - Run (n, work, commit) calls work (item) for items 0 to n - 1, never more than N at
//   once, and commit (item) on the calling thread in item order 0, 1, 2 ... once that
//   item's work has returned. An item's work may start while earlier items are not yet
//   committed, but never more than a window of items ahead of the next commit (4 N
//   unless the step widens it with SetWindow), so a step can keep per-item results in a
//   ring of GetWindow () slots (item % window).
// - The work function gets the item's CItem: its item number, the worker number (an
//   index into the step's per-worker contexts, which no other thread touches while the
//   item runs) and Log, which keeps a line for the commit. Every line the item sends
//   to the system log (LogToSystemLog, the "ERROR:" line of an
//   exception it raises) is kept the same way. Work must not report progress or change
//   shared data itself; it writes its result where only its item reads it back (a
//   result slot of its own) and reads shared data that nothing writes during the run.
// - Before commit (item) the pool sends the item's kept lines to the system log, in the
//   order they were kept; with counted progress the pool starts "SYSTEM.PROGRESS" with
//   n steps (MRTC_InitProgressCount) and advances it by one after every commit
//   (MRTC_IncProgress), always from the calling thread.
// - An exception thrown by an item's work (or by a commit) ends the run: items after it
//   are not started, the running ones finish, every worker thread leaves the run,
//   the items before the failed one are committed, and the exception reaches the caller
//   of Run unchanged. The pool can run again afterwards.
// - Worker threads outlive the pool: a run takes idle threads of the process (making
//   new ones when too few are idle), and each goes back as soon as no item of the run
//   is left to start; an item still sees a thread with the state of a new one where
//   the engine keeps state per thread for its callers (the random generator). A run
//   never waits for a thread that has not got to it yet (one the system has not given
//   a processor): the others run its items, and the thread, once it gets there, finds
//   the run over and goes back to the idle ones. A pool also takes over the run state
//   and result slots that the last pool of its calling thread left, so that a run does
//   not start by asking the heap for them.
// - A thread waits only for what it needs: a worker for an item it may start, the
//   calling thread for the item it commits next; each is woken only then (the calling
//   thread once that item is done and the workers are twice their number ahead of it,
//   near the end of the window, or out of items to start; it then commits every item
//   done so far), so an item costs no system call of the pool unless a thread had to
//   wait for it.
// - One Run at a time; the pool object itself belongs to the calling thread.
#ifndef MRTC_WORKERPOOL_H
#define MRTC_WORKERPOOL_H

#include "MRTC_Str.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class MRTC_WorkerPool
{
public:
	// What a work item sees of the run.
	class CItem
	{
		friend class MRTC_WorkerPool;
		std::vector<CStr>* m_plLog;
		const std::atomic<bool>* m_pbEnding;

	public:
		int32 m_iItem;   // the item number, 0 to n - 1
		int32 m_iWorker; // the worker running it, 0 to N - 1

		CItem(int32 _iItem, int32 _iWorker, std::vector<CStr>* _plLog, const std::atomic<bool>* _pbEnding = nullptr)
			: m_plLog(_plLog), m_pbEnding(_pbEnding), m_iItem(_iItem), m_iWorker(_iWorker)
		{
		}
		// Keeps a line for the system log; it is written on the calling thread just
		// before the item's commit.
		void Log(const CStr& _Line) { m_plLog->push_back(_Line); }
		// Whether the run ends before its items are done: an item or a commit failed, or
		// the pool could not start its threads. No further commit comes then, so an item
		// that waits for what later commits or other items make polls this and returns.
		bool IsRunEnding() const { return m_pbEnding && m_pbEnding->load(std::memory_order_acquire); }
	};

	typedef std::function<void(CItem& _Item)> FWork;
	typedef std::function<void(int32 _iItem)> FCommit;

	enum
	{
		MAXWORKERS = 1024,
		WINDOW_PER_WORKER = 4,
	};

	// _nWorkers is clamped to 1 to MAXWORKERS. No thread starts before the first Run.
	explicit MRTC_WorkerPool(int32 _nWorkers);
	// Destroys the worker threads that ended (the threads of a run go back to the
	// process's idle ones when the run ends).
	~MRTC_WorkerPool();
	MRTC_WorkerPool(const MRTC_WorkerPool&) = delete;
	MRTC_WorkerPool& operator=(const MRTC_WorkerPool&) = delete;

	int32 GetNumWorkers() const { return m_nWorkers; }
	// How far ahead of the next commit an item may start: 4 N (1 with one worker) unless
	// SetWindow widened it.
	int32 GetWindow() const { return m_Window; }
	// Widens the window to _Window items (never below 4 N; 1 with one worker, where
	// nothing runs ahead). A step whose item results are small sets it to its item
	// count, so that no costly item holds back the workers; it then keeps that many
	// result slots. Not during a Run.
	void SetWindow(int32 _Window);

	// With _bWorks the calling thread is worker N - 1 of the runs: the pool starts N - 1
	// threads, and the calling thread runs items between its commits (when the next
	// commit is not done yet and an item may start) instead of sleeping. Its items see
	// the calling thread's random sequence started anew, as on a worker thread, and the
	// caller's own sequence is as it was after the run. Suits steps whose commits are
	// light; a long item on the calling thread delays the commits behind it. Not
	// during a Run.
	void SetCallerWorks(bool _bWorks) { m_bCallerWorks = _bWorks; }

	// Tells the process's idle threads that a Run of this pool follows soon, so that it
	// does not wait for sleeping threads to wake (a wake-up takes tens of microseconds
	// per thread): the threads the run will take are woken now and watch for it while
	// the calling thread does its set-up, and threads still missing are started. They
	// go back to sleep after a moment (about a millisecond) when no run comes. Call it
	// after SetCallerWorks, before the set-up that precedes Run; it changes nothing of
	// what a run does. Does nothing with one worker. Not during a Run.
	void Prepare();

	// Runs items 0 to _nItems - 1 as described above. _Commit may be empty (nothing to
	// commit but the log lines and progress). With _bCountProgress the run reports a
	// counted progress of _nItems steps. _nItems <= 0 does nothing.
	void Run(int32 _nItems, const FWork& _Work, const FCommit& _Commit, bool _bCountProgress = false);

	// The largest number of items that ran at the same moment during the last Run.
	int32 GetPeakRunning() const { return m_PeakRunning; }

private:
	class CShared;
	class CWorkerThread;

	int32 m_nWorkers;
	int32 m_Window;
	int32 m_PeakRunning;
	int32 m_nGiven; // threads given to the current run
	bool m_bCallerWorks;
	std::shared_ptr<CShared> m_spShared; // shared with the threads of a run

	static std::shared_ptr<CShared>& SpareShared();
	int32 GetNumThreads() const { return m_bCallerWorks ? m_nWorkers - 1 : m_nWorkers; }
	void StartThreads(int32 _nThreads);
	void RunAsWorker(int32 _nItems, const FCommit& _Commit, bool _bCountProgress);
	void ReapEndedThreads();
	void RunOnCallingThread(int32 _nItems, const FWork& _Work, const FCommit& _Commit, bool _bCountProgress);
};

// Makes the thread starts of the worker pools fail for tests of a step's failure paths:
// once _nThreadsBefore more threads have been given to runs, the next one a run asks for
// raises the error of a thread the system could not create, 20 ms later, so that the
// threads given before it are running items by then (then starts succeed again). While
// it is armed a run asks for all its threads, even when some of an earlier run are
// late. -1 (the default) never fails.
void WorkerPool_SetThreadStartFailure(int32 _nThreadsBefore);
// The threads given to runs that ended before they joined, still on their way back to
// the idle ones: a run takes that many fewer new threads. For tests that need all of
// a run's threads to be there.
int32 WorkerPool_GetLateThreads();

#endif
