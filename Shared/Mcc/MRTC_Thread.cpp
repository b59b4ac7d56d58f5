// Threads, locks and events over pthreads.
#include "MRTC_Thread.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <exception>

// ---------------------------------------------------------------------------------
// MRTC_CriticalSection
// ---------------------------------------------------------------------------------
static void MRTC_InitRecursiveMutex(pthread_mutex_t* _pMutex)
{
	// A recursive mutex counts its holds, so each Lock by the owner needs its own Unlock. The
	// attributes are read only during pthread_mutex_init, so they can be destroyed right after it.
	pthread_mutexattr_t Attr;
	pthread_mutexattr_init(&Attr);
	pthread_mutexattr_settype(&Attr, PTHREAD_MUTEX_RECURSIVE);
	pthread_mutex_init(_pMutex, &Attr);
	pthread_mutexattr_destroy(&Attr);
}

MRTC_CriticalSection::MRTC_CriticalSection()
{
	MRTC_InitRecursiveMutex(&m_Mutex);
}

MRTC_CriticalSection::MRTC_CriticalSection(const char* _pName, int _Unused)
{
	(void)_pName;
	(void)_Unused;
	MRTC_InitRecursiveMutex(&m_Mutex);
}

MRTC_CriticalSection::~MRTC_CriticalSection()
{
	pthread_mutex_destroy(&m_Mutex);
}

void MRTC_CriticalSection::Lock()
{
	pthread_mutex_lock(&m_Mutex);
}

void MRTC_CriticalSection::Unlock()
{
	pthread_mutex_unlock(&m_Mutex);
}

void MRTC_CriticalSection::TryLock()
{
	ThrowError("MRTC_CriticalSection::TryLock", "Not supported");
}

// ---------------------------------------------------------------------------------
// Scoped holders
// ---------------------------------------------------------------------------------
MRTC_ScopedLock::MRTC_ScopedLock(MRTC_CriticalSection* _pLock) : m_pLock(_pLock)
{
	if (m_pLock)
		m_pLock->Lock();
}

MRTC_ScopedLock::MRTC_ScopedLock(MRTC_CriticalSection& _Lock) : m_pLock(&_Lock)
{
	m_pLock->Lock();
}

MRTC_ScopedLock::~MRTC_ScopedLock()
{
	if (m_pLock)
		m_pLock->Unlock();
}

// Gives up one hold only. If the calling thread has entered the recursive section twice, other
// threads stay out for the holder's lifetime.
MRTC_ScopedUnlock::MRTC_ScopedUnlock(MRTC_CriticalSection* _pLock) : m_pLock(_pLock)
{
	if (m_pLock)
		m_pLock->Unlock();
}

MRTC_ScopedUnlock::MRTC_ScopedUnlock(MRTC_CriticalSection& _Lock) : m_pLock(&_Lock)
{
	m_pLock->Unlock();
}

MRTC_ScopedUnlock::~MRTC_ScopedUnlock()
{
	if (m_pLock)
		m_pLock->Lock();
}

// ---------------------------------------------------------------------------------
// MRTC_Event. A pulse may only be taken by a thread that was already waiting when it
// was given: each pulse starts a new generation, and a waiter takes a release only
// when the generation has moved since it began to wait.
// ---------------------------------------------------------------------------------
MRTC_Event::MRTC_Event() : m_nWaiting(0), m_nReleases(0), m_Generation(0)
{
	pthread_mutex_init(&m_Mutex, nullptr);
	pthread_condattr_t Attr;
	pthread_condattr_init(&Attr);
	// Wait computes its deadline on this same clock. Setting the system time therefore neither
	// shortens nor stretches a wait.
	pthread_condattr_setclock(&Attr, CLOCK_MONOTONIC);
	pthread_cond_init(&m_Cond, &Attr);
	pthread_condattr_destroy(&Attr);
}

MRTC_Event::~MRTC_Event()
{
	pthread_cond_destroy(&m_Cond);
	pthread_mutex_destroy(&m_Mutex);
}

bool MRTC_Event::Wait(int _Milliseconds)
{
	int Ms = (_Milliseconds < 1) ? 1 : _Milliseconds;
	timespec Deadline;
	clock_gettime(CLOCK_MONOTONIC, &Deadline);
	// The deadline is absolute. For 2500 ms from a tv_nsec of 700000000, the sums are +2 s and
	// 1200000000 ns, which the carry below turns into +3 s and 200000000 ns.
	// pthread_cond_timedwait rejects a tv_nsec of 1000000000 or more.
	Deadline.tv_sec += Ms / 1000;
	Deadline.tv_nsec += long(Ms % 1000) * 1000000L;
	if (Deadline.tv_nsec >= 1000000000L)
	{
		Deadline.tv_sec++;
		Deadline.tv_nsec -= 1000000000L;
	}

	pthread_mutex_lock(&m_Mutex);
	// Read under the mutex together with the count of waiters, so a pulse falls clearly before or
	// after this wait.
	uint32 Generation = m_Generation;
	m_nWaiting++;
	bool bReleased = false;
	for (;;)
	{
		// Say A waits with generation 5 and a pulse makes it 6 with one release. If B enters
		// before A wakes, B notes 6, finds the generation unmoved and goes to sleep, which leaves
		// the release to A.
		if (m_nReleases > 0 && m_Generation != Generation)
		{
			m_nReleases--;
			bReleased = true;
			break;
		}
		// Gives up the mutex while asleep and holds it again on return. A wake-up without a
		// release for this thread goes round the loop, and the fixed deadline keeps the total wait
		// from growing.
		int r = pthread_cond_timedwait(&m_Cond, &m_Mutex, &Deadline);
		if (r != 0 && r != EINTR)
		{
			// Timed out (or failed): a release given meanwhile is still taken.
			if (m_nReleases > 0 && m_Generation != Generation)
			{
				m_nReleases--;
				bReleased = true;
			}
			break;
		}
	}
	m_nWaiting--;
	// With nobody inside, no release may be left over: Pulse compares the two counts, and a stale
	// release would make it pass over the next waiter.
	if (!m_nWaiting)
		m_nReleases = 0;
	pthread_mutex_unlock(&m_Mutex);
	return bReleased;
}

void MRTC_Event::Pulse()
{
	pthread_mutex_lock(&m_Mutex);
	// With two threads waiting and three pulses before either wakes, m_nReleases goes to 2 and the
	// third pulse is lost.
	if (m_nWaiting > m_nReleases)
	{
		m_Generation++;
		m_nReleases++;
		// Wakes every waiter, because a single signal could reach one that began after this pulse.
		// That one would sleep again while the entitled thread slept on.
		pthread_cond_broadcast(&m_Cond);
	}
	pthread_mutex_unlock(&m_Mutex);
}

int MRTC_Event::GetNumWaiting()
{
	// The count still includes a thread that has been released but has not yet taken the mutex
	// back to leave Wait.
	pthread_mutex_lock(&m_Mutex);
	int n = m_nWaiting;
	pthread_mutex_unlock(&m_Mutex);
	return n;
}

// ---------------------------------------------------------------------------------
// MRTC_MutexLock
// ---------------------------------------------------------------------------------
void MRTC_MutexLock::Lock()
{
	if (m_hMutex)
		MRTC_SystemInfo::OS_MutexWait(m_hMutex);
}

void MRTC_MutexLock::Unlock()
{
	if (m_hMutex)
		MRTC_SystemInfo::OS_MutexRelease(m_hMutex);
}

// ---------------------------------------------------------------------------------
// MRTC_Thread_Core
// ---------------------------------------------------------------------------------
fp64 MRTC_Thread_Core::m_DestroyTimeLimit = 20.0;

namespace
{
// The thread object whose Thread_Main runs on the calling thread.
thread_local MRTC_Thread_Core* t_pCurrentThreadCore = nullptr;
}

MRTC_Thread_Core::MRTC_Thread_Core() : m_ThreadFlags(0), m_pThreadParam(nullptr), m_hThread(nullptr)
{
}

MRTC_Thread_Core::~MRTC_Thread_Core()
{
	// Virtual calls made from here reach this class's own versions, so a subclass's
	// Thread_OnDestroy does not run. If the subclass has already destroyed its thread, the handle
	// is null and only fields are cleared.
	Thread_Destroy();
}

uint32 MRTC_Thread_Core::Thread_GetFlags()
{
	return m_ThreadFlags.load(std::memory_order_acquire);
}

void* MRTC_Thread_Core::Thread_GetParam()
{
	return m_pThreadParam;
}

bool MRTC_Thread_Core::Thread_IsCreated()
{
	return (Thread_GetFlags() & THREAD_FLAGS_CREATED) != 0;
}

bool MRTC_Thread_Core::Thread_IsStopping()
{
	return (Thread_GetFlags() & THREAD_FLAGS_STOPPING) != 0;
}

bool MRTC_Thread_Core::Thread_IsDone()
{
	// Looks at the handle and not at the flags: a thread that has ended by itself still counts as
	// created until Thread_Destroy clears the flags.
	return !m_hThread || !MRTC_SystemInfo::OS_ThreadIsRunning(m_hThread);
}

void MRTC_Thread_Core::Thread_RequestStop()
{
	// Adds the bit and keeps the others, so a created thread goes from 1 to 3. Nothing is
	// interrupted; Thread_Main has to look at Thread_IsStopping.
	m_ThreadFlags.fetch_or(THREAD_FLAGS_STOPPING, std::memory_order_acq_rel);
}

int32 MRTC_Thread_Core::Thread_Entry(void* _pThis)
{
	MRTC_Thread_Core* pThis = static_cast<MRTC_Thread_Core*>(_pThis);
	// Set before Thread_Main, because Thread_Exit and Thread_Destroy compare it with their object
	// to tell whether the thread itself is calling.
	t_pCurrentThreadCore = pThis;
	int Result = 0;
	// An exception must not leave the thread (that would end the process): it ends
	// Thread_Main with the result -1 and a trace. The unwinding of pthread_exit passes.
	try
	{
		Result = pThis->Thread_Main();
	}
	catch (CCException& e)
	{
		MRTC_Trace("(MRTC_Thread_Core::Thread_Entry) Thread_Main ended by an exception: %s\n", e.GetMessage());
		Result = -1;
	}
	catch (std::exception& e)
	{
		MRTC_Trace("(MRTC_Thread_Core::Thread_Entry) Thread_Main ended by an exception: %s\n", e.what());
		Result = -1;
	}
	catch (...)
	{
		// With glibc, pthread_exit unwinds the stack through catch (...) as well, and the process
		// is aborted if that unwinding is not passed on.
		if (MRTC_SystemInfo::OS_ThreadIsExiting())
			throw;
		MRTC_Trace("(MRTC_Thread_Core::Thread_Entry) Thread_Main ended by an unknown exception.\n");
		Result = -1;
	}
	// The base version ends the thread inside this call. The lines below run when an override
	// returns, and the returned value is then the exit code.
	pThis->Thread_Exit(Result);
	t_pCurrentThreadCore = nullptr;
	return Result;
}

int MRTC_Thread_Core::Thread_Create(void* _pParam, int _StackSize, int _Priority)
{
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
	// The handle stays set after Thread_Main has returned, so an object can start a second thread
	// only after Thread_Destroy.
	if (m_hThread)
		ThrowError_static("MRTC_Thread_Win32::Thread_Create", "Already created.");

	m_pThreadParam = _pParam;
	// Runs before the thread exists, so Thread_Main can rely on what the hook prepares. The
	// parameter and the created flag are also set first, since the new thread may run before
	// OS_ThreadCreate returns here.
	Thread_OnCreate();
	m_ThreadFlags.fetch_or(THREAD_FLAGS_CREATED, std::memory_order_acq_rel);
	MRTC_Trace("(MRTC_Thread_Win32::Thread_Create) Creating thread.\n");

	m_hThread = MRTC_SystemInfo::OS_ThreadCreate(Thread_Entry, (_StackSize > 0) ? umint(_StackSize) : 0, this, _Priority);
	if (!m_hThread)
	{
		Thread_OnDestroy();
		m_ThreadFlags.fetch_and(~uint32(THREAD_FLAGS_CREATED), std::memory_order_acq_rel);
		ThrowError_static("MRTC_Thread_Win32::Thread_Create", "Failed to create thread.");
	}
	MRTC_Trace("(MRTC_Thread_Win32::Thread_Create) Done.\n");
	return 1;
}

void MRTC_Thread_Core::Thread_Destroy()
{
	MRTC_CriticalSection* pGlobalLock = MRTC_GetObjectManager()->GetGlobalLock();
	MRTC_ScopedLock Lock(pGlobalLock);
	// Also wipes a stop requested while there was no thread, which would otherwise still be set
	// for the next one created.
	if (!m_hThread)
	{
		m_hThread = nullptr;
		m_ThreadFlags.store(0, std::memory_order_release);
		m_pThreadParam = nullptr;
		return;
	}
	if (t_pCurrentThreadCore == this)
	{
		// The thread cannot wait for its own end.
		MRTC_Trace("(MRTC_Thread_Core::Thread_Destroy) Called from the thread itself: stop requested, not waited for.\n");
		Thread_RequestStop();
		return;
	}

	try
	{
		MRTC_Trace("(MRTC_Thread_Core::Thread_Destroy) Begin\n");
		Thread_RequestStop();
		fp64 Start = MRTC_GetTimeSeconds();
		fp64 LastReport = Start;
		fp64 TimeLimit = m_DestroyTimeLimit;
		int nReports = 0;
		bool bLogged = false;

		// The thread is never terminated: past the time limit the failure is logged
		// once and the wait goes on. The global lock is given up around every sleep so
		// that the thread can take it in its last steps.
		while (!Thread_IsDone())
		{
			{
				// Gives up only the hold taken above. A caller must not hold the global lock
				// itself when the thread needs that lock to finish.
				MRTC_ScopedUnlock Unlock(pGlobalLock);
				MRTC_SystemInfo::OS_Sleep(5);
			}
			fp64 Now = MRTC_GetTimeSeconds();
			if (Now - LastReport > 1.0)
			{
				MRTC_Trace("(MRTC_Thread_Win32::Thread_Destroy) Waiting for thread %.8x to terminate. (%d)\n",
					uint32(MRTC_SystemInfo::OS_ThreadGetID(m_hThread)), nReports);
				nReports++;
				LastReport = Now;
			}
			// Asks once more whether the thread is done, so one that ended since the loop test is
			// not reported as stuck.
			if (!bLogged && Now - Start >= TimeLimit && !Thread_IsDone())
			{
				LogToSystemLog("-------------------------------------------------------------------");
				LogToSystemLog("(MRTC_Thread_Core::Thread_Destroy) CRITICAL ERROR: thread does not stop, still waiting.");
				LogToSystemLog("-------------------------------------------------------------------");
				bLogged = true;
			}
		}

		MRTC_Trace("(MRTC_Thread_Win32::Thread_Destroy) CloseHandle\n");
		// Thread_IsDone is virtual and may be overridden, so the handle itself is asked before it
		// is closed.
		while (MRTC_SystemInfo::OS_ThreadIsRunning(m_hThread))
		{
			MRTC_ScopedUnlock Unlock(pGlobalLock);
			MRTC_SystemInfo::OS_Sleep(1);
		}
		MRTC_SystemInfo::OS_CloseHandle(m_hThread);
		m_hThread = nullptr;

		MRTC_Trace("(MRTC_Thread_Win32::Thread_Destroy) Thread_OnDestroy\n");
		// The thread has ended and the handle is null by now, but flags and parameter are cleared
		// only afterwards, so the hook can still read them.
		Thread_OnDestroy();
		MRTC_Trace("(MRTC_Thread_Win32::Thread_Destroy) Done\n");
		m_ThreadFlags.store(0, std::memory_order_release);
		m_pThreadParam = nullptr;
	}
	catch (CCException&)
	{
	}
}

void MRTC_Thread_Core::Thread_OnCreate()
{
}

void MRTC_Thread_Core::Thread_OnDestroy()
{
}

int MRTC_Thread_Core::Thread_SleepTime(fp32 _Seconds)
{
	fp32 Ms = _Seconds * 1000.0f;
	// 0.0025 s gives 2.5 and so 2 ms, while 0.0004 s, zero and negative times give 1.
	if (!(Ms >= 1.0f)) // also NaN
		return 1;
	// As a float INT_MAX rounds up to 2147483648, so this catches every value that the cast below
	// could not hold.
	if (Ms >= fp32(INT_MAX))
		return INT_MAX;
	return int(Ms);
}

void MRTC_Thread_Core::Thread_Sleep(fp32 _Seconds)
{
	MRTC_SystemInfo::OS_Sleep(Thread_SleepTime(_Seconds));
}

void MRTC_Thread_Core::Thread_Exit(int _ExitCode)
{
	if (t_pCurrentThreadCore == this)
		MRTC_SystemInfo::OS_ThreadExit(_ExitCode);
}

EMRTC_ThreadPriority MRTC_Thread_Core::Thread_GetPriorityLevel()
{
	return MRTC_SystemInfo::OS_ThreadGetPriorityLevel(m_hThread);
}

int32 MRTC_Thread_Core::Thread_GetExitCode()
{
	return MRTC_SystemInfo::OS_ThreadExitCode(m_hThread);
}

// ---------------------------------------------------------------------------------
// MRTC_ReadWriteLock. Every wait leaves the section, sleeps 1 ms and enters again.
// Counts never go below 0: an unbalanced unlock is reported and ignored, so that it
// cannot later let a writer in beside a reader.
// ---------------------------------------------------------------------------------
MRTC_ReadWriteLock::MRTC_ReadWriteLock() : m_nReaders(0), m_nWriters(0), m_bWriterActive(0), m_bClosed(0)
{
}

MRTC_ReadWriteLock::~MRTC_ReadWriteLock()
{
	// Waits until both counts are 0, so a holder that never gives up its access keeps the
	// destructor here.
	Close();
	// A thread still leaving the section finishes before the section goes.
	Lock();
	Unlock();
}

// Leaves the section for one poll interval.
#define MRTC_RWLOCK_POLL()              \
	do                                  \
	{                                   \
		Unlock();                       \
		MRTC_SystemInfo::OS_Sleep(1);   \
		Lock();                         \
	} while (0)

bool MRTC_ReadWriteLock::ReadLock()
{
	// Has to be the thread's only hold on the section: the poll leaves it once, and with a deeper
	// hold no other thread could get in to change the counts.
	MRTC_ScopedLock Guard(this);
	if (m_bClosed)
		return false;
	// Counts waiting writers too. A thread must not ask for read access it already has: a writer
	// waiting for the first access would block the second request for good.
	while (m_nWriters != 0)
	{
		MRTC_RWLOCK_POLL();
		if (m_bClosed)
			return false;
	}
	// Only a report: the eleventh reader is still let in.
	if (m_nReaders >= 10)
		MRTC_AssertReport("Sanity check");
	m_nReaders++;
	return true;
}

void MRTC_ReadWriteLock::ReadUnlock()
{
	MRTC_ScopedLock Guard(this);
	if (m_nReaders <= 0)
	{
		MRTC_AssertReport("Unlocked more than locked");
		m_nReaders = 0;
		return;
	}
	m_nReaders--;
}

bool MRTC_ReadWriteLock::WriteLock()
{
	MRTC_ScopedLock Guard(this);
	if (m_bClosed)
		return false;
	// Counted before the wait, which shuts out new readers. With two readers inside, they leave
	// one by one, m_nReaders reaches 0 and the writer goes in.
	m_nWriters++;
	while (m_bWriterActive || m_nReaders > 0)
	{
		MRTC_RWLOCK_POLL();
		if (m_bClosed)
		{
			// Withdraws the request, since Close and ReadToClose wait for m_nWriters to reach 0.
			m_nWriters--;
			return false;
		}
	}
	m_bWriterActive = 1;
	return true;
}

int MRTC_ReadWriteLock::TryWriteLock()
{
	{
		MRTC_ScopedLock Guard(this);
		if (m_bClosed)
			return 0;
		// Only readers give the quick answer. With another writer active, the call goes on to
		// WriteLock and waits there.
		if (m_nReaders > 0)
			return 2;
	}
	// Outside the section: a recursive hold would keep it locked through the waits.
	return WriteLock() ? 1 : 0;
}

void MRTC_ReadWriteLock::WriteUnlock()
{
	MRTC_ScopedLock Guard(this);
	if (m_nWriters <= 0)
	{
		MRTC_AssertReport("Sanity check");
		m_nWriters = 0;
	}
	else
		m_nWriters--;
	m_bWriterActive = 0;
}

void MRTC_ReadWriteLock::WriteToRead()
{
	MRTC_ScopedLock Guard(this);
	// Both counts change under one hold of the section, so no writer can slip in between. From no
	// readers and one writer it becomes one reader and none, hence the check for 1 below.
	m_nReaders++;
	if (m_nWriters <= 0)
	{
		MRTC_AssertReport("Sanity check");
		m_nWriters = 0;
	}
	else
		m_nWriters--;
	m_bWriterActive = 0;
	if (m_nReaders != 1)
		MRTC_AssertReport("4k");
}

bool MRTC_ReadWriteLock::ReadToWrite()
{
	MRTC_ScopedLock Guard(this);
	// On false the caller still has its read access and must give it up itself.
	if (m_bClosed)
		return false;
	if (m_nReaders <= 0)
	{
		MRTC_AssertReport("Unlocked more than locked");
		m_nReaders = 0;
	}
	else
		m_nReaders--;
	// The read access is gone before the wait, so two readers upgrading together do not wait for
	// each other. Another writer may get in first, so what was read before must be read again.
	m_nWriters++;
	while (m_bWriterActive)
		MRTC_RWLOCK_POLL();
	// Claimed before the remaining readers have left, which keeps other writers waiting. Neither
	// loop looks at m_bClosed: a closing thread waits for this writer, which is already counted.
	m_bWriterActive = 1;
	while (m_nReaders > 0)
		MRTC_RWLOCK_POLL();
	return true;
}

bool MRTC_ReadWriteLock::ReadToClose()
{
	MRTC_ScopedLock Guard(this);
	if (m_bClosed)
		return false;
	// Set before the wait, so nobody new gets in and waiting threads give up at their next poll.
	// When the lock was closed already, the return above leaves the caller's read access in place.
	m_bClosed = 1;
	if (m_nReaders <= 0)
	{
		MRTC_AssertReport("Unlocked more than locked");
		m_nReaders = 0;
	}
	else
		m_nReaders--;
	while (m_nReaders > 0 || m_nWriters > 0)
		MRTC_RWLOCK_POLL();
	return true;
}

bool MRTC_ReadWriteLock::Close()
{
	MRTC_ScopedLock Guard(this);
	m_bClosed = 1;
	// The caller must hold no access itself, or it would wait for its own. Unlike ReadToClose,
	// this also waits when the lock was closed before.
	while (m_nReaders > 0 || m_nWriters > 0)
		MRTC_RWLOCK_POLL();
	return true;
}

bool MRTC_ReadWriteLock::SetClosed()
{
	MRTC_ScopedLock Guard(this);
	m_bClosed = 1;
	return true;
}

void MRTC_ReadWriteLock::Reopen()
{
	MRTC_ScopedLock Guard(this);
	m_bClosed = 0;
}

bool MRTC_ReadWriteLock::IsBusy()
{
	MRTC_ScopedLock Guard(this);
	// Readers alone do not make the lock busy.
	return m_bClosed || m_nWriters != 0;
}

bool MRTC_ReadWriteLock::IsClosedIdle()
{
	MRTC_ScopedLock Guard(this);
	// Once true this stays true until Reopen, because a closed lock grants no new access.
	return m_bClosed && m_nReaders == 0 && m_nWriters == 0;
}

void MRTC_ReadWriteLock::ResetReaders()
{
	MRTC_ScopedLock Guard(this);
	// Forgets the readers without waiting for them. A former holder that still calls ReadUnlock at
	// count 0 gets the report, and the count stays 0.
	m_nReaders = 0;
}

int MRTC_ReadWriteLock::GetNumReaders()
{
	MRTC_ScopedLock Guard(this);
	return m_nReaders;
}

int MRTC_ReadWriteLock::GetNumWriters()
{
	MRTC_ScopedLock Guard(this);
	return m_nWriters;
}

bool MRTC_ReadWriteLock::IsWriterActive()
{
	MRTC_ScopedLock Guard(this);
	return m_bWriterActive != 0;
}

bool MRTC_ReadWriteLock::IsClosed()
{
	MRTC_ScopedLock Guard(this);
	return m_bClosed != 0;
}
