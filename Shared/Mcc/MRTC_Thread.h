// Threads, locks and events: a thread object with a cooperative stop protocol
// (MRTC_Thread_Core), a recursive reference-counted lock (MRTC_CriticalSection) with
// scoped holders, an auto-resetting event with pulse semantics (MRTC_Event), a holder
// of a process-local named mutex (MRTC_MutexLock) and a polling reader/writer lock
// that gives writers priority (MRTC_ReadWriteLock).
#ifndef MRTC_THREAD_H
#define MRTC_THREAD_H

#include "Mrtc.h"
#include "MRTC_System.h"

#include <atomic>
#include <pthread.h>

// ---------------------------------------------------------------------------------
// MRTC_CriticalSection: one recursive mutex (the owning thread may enter it again).
// Construction does not allocate, so the lock can be embedded in objects that exist
// before any allocator works (the memory manager).
// ---------------------------------------------------------------------------------
class MRTC_CriticalSection : public CReferenceCount
{
	pthread_mutex_t m_Mutex;

public:
	MRTC_CriticalSection();
	// The debug name and the second argument are accepted and not used.
	MRTC_CriticalSection(const char* _pName, int _Unused);
	~MRTC_CriticalSection();
	MRTC_CriticalSection(const MRTC_CriticalSection&) = delete;
	MRTC_CriticalSection& operator=(const MRTC_CriticalSection&) = delete;

	// Enters the section; waits while another thread holds it.
	void Lock();
	// Leaves the section once; the caller must hold it.
	void Unlock();
	// Not offered: always throws CCException "Not supported" from
	// "MRTC_CriticalSection::TryLock".
	void TryLock();
};

// Enters the section for the holder's lifetime. A null pointer holds nothing.
class MRTC_ScopedLock
{
	MRTC_CriticalSection* m_pLock;

public:
	MRTC_ScopedLock(MRTC_CriticalSection* _pLock);
	MRTC_ScopedLock(MRTC_CriticalSection& _Lock);
	~MRTC_ScopedLock();
	MRTC_ScopedLock(const MRTC_ScopedLock&) = delete;
	MRTC_ScopedLock& operator=(const MRTC_ScopedLock&) = delete;
};

// Leaves a section the caller holds for the holder's lifetime and enters it again at
// the end (also when an exception passes). A null pointer does nothing.
class MRTC_ScopedUnlock
{
	MRTC_CriticalSection* m_pLock;

public:
	MRTC_ScopedUnlock(MRTC_CriticalSection* _pLock);
	MRTC_ScopedUnlock(MRTC_CriticalSection& _Lock);
	~MRTC_ScopedUnlock();
	MRTC_ScopedUnlock(const MRTC_ScopedUnlock&) = delete;
	MRTC_ScopedUnlock& operator=(const MRTC_ScopedUnlock&) = delete;
};

// ---------------------------------------------------------------------------------
// MRTC_Event: auto-resetting, created not signalled. Pulse releases one thread that
// is waiting at that moment, if any, and leaves the event not signalled: a pulse with
// nobody waiting is lost. Construction does not allocate.
// ---------------------------------------------------------------------------------
class MRTC_Event : public CReferenceCount
{
	pthread_mutex_t m_Mutex;
	pthread_cond_t m_Cond;
	int32 m_nWaiting;  // threads inside Wait
	int32 m_nReleases; // pulses not yet taken by a waiting thread (never above m_nWaiting)
	uint32 m_Generation; // counts pulses; a waiter takes only pulses given after it began

public:
	MRTC_Event();
	~MRTC_Event();
	MRTC_Event(const MRTC_Event&) = delete;
	MRTC_Event& operator=(const MRTC_Event&) = delete;

	// Waits at most max(_Milliseconds, 1) ms; true when released by a pulse.
	bool Wait(int _Milliseconds);
	// Releases one waiting thread, if any.
	void Pulse();
	// Threads waiting at this moment (a snapshot, for diagnostics and tests).
	int GetNumWaiting();
};

// ---------------------------------------------------------------------------------
// MRTC_MutexLock: holds a handle from MRTC_SystemInfo::OS_MutexOpen (not owned; the
// mutex lives for the process). Lock and Unlock are explicit; the destructor does not
// unlock.
// ---------------------------------------------------------------------------------
class MRTC_MutexLock
{
	void* m_hMutex;

public:
	// _hMutex may be null; Lock and Unlock then do nothing.
	MRTC_MutexLock(void* _hMutex = nullptr) : m_hMutex(_hMutex) {}
	void SetMutex(void* _hMutex) { m_hMutex = _hMutex; }
	void* GetMutex() const { return m_hMutex; }
	// Waits for the mutex without time limit.
	void Lock();
	// Releases it; the caller must hold it.
	void Unlock();
};

// ---------------------------------------------------------------------------------
// MRTC_Thread_Core: base of the system's worker threads. A subclass implements
// Thread_Main, which loops until Thread_IsStopping is true; Thread_Destroy requests
// the stop and waits for the thread to end. Threads are never killed.
//
// A subclass whose Thread_Main uses its own members must call Thread_Destroy in its
// own destructor: the base destructor runs after the subclass is gone.
// ---------------------------------------------------------------------------------
class MRTC_Thread_Core
{
protected:
	std::atomic<uint32> m_ThreadFlags; // THREAD_FLAGS_*; written by the controller, read by the worker
	void* m_pThreadParam;
	void* m_hThread;                   // OS_ThreadCreate handle, null when there is no thread

	// Entry function given to OS_ThreadCreate: calls Thread_Main, then Thread_Exit.
	static int32 Thread_Entry(void* _pThis);

public:
	enum : uint32
	{
		THREAD_FLAGS_CREATED = 1,
		THREAD_FLAGS_STOPPING = 2,
	};

	// Seconds Thread_Destroy waits before it logs that the thread does not stop (20 by
	// default). It keeps waiting after that. Set it before threads are destroyed.
	static fp64 m_DestroyTimeLimit;
	static void Thread_SetDestroyTimeLimit(fp64 _Seconds) { m_DestroyTimeLimit = _Seconds; }
	static fp64 Thread_GetDestroyTimeLimit() { return m_DestroyTimeLimit; }

	MRTC_Thread_Core();
	// Calls Thread_Destroy.
	virtual ~MRTC_Thread_Core();
	MRTC_Thread_Core(const MRTC_Thread_Core&) = delete;
	MRTC_Thread_Core& operator=(const MRTC_Thread_Core&) = delete;

	virtual uint32 Thread_GetFlags();
	// The OS_ThreadCreate handle (null when there is no thread).
	void* Thread_GetHandle() const { return m_hThread; }
	virtual void* Thread_GetParam();
	virtual bool Thread_IsCreated();
	virtual bool Thread_IsStopping();
	// True when there is no thread or its Thread_Main has returned (whatever its
	// result, 259 included).
	virtual bool Thread_IsDone();
	virtual void Thread_RequestStop();
	// Starts the thread under the global lock. _StackSize 0 = the platform's default
	// (smaller requests also get the default); _Priority on the scale 0 to 0xFFFF.
	// Throws "Already created." when a thread exists and "Failed to create thread."
	// when the system refuses (after Thread_OnDestroy); returns 1.
	virtual int Thread_Create(void* _pParam = nullptr, int _StackSize = 0, int _Priority = 0x8000);
	// Requests the stop and waits until the thread has ended, releasing the global lock
	// while it waits; after Thread_GetDestroyTimeLimit seconds it writes a critical
	// error to the system log and goes on waiting. Then closes the thread, calls
	// Thread_OnDestroy and clears handle, flags and parameter. Without a thread it only
	// clears the fields. Called from the thread itself it only requests the stop.
	virtual void Thread_Destroy();
	// Called before the thread starts / after it ended (and when creation fails).
	virtual void Thread_OnCreate();
	virtual void Thread_OnDestroy();
	// Sleeps Thread_SleepTime(_Seconds) milliseconds.
	virtual void Thread_Sleep(fp32 _Seconds);
	// The thread's work; its result becomes the exit code.
	virtual int Thread_Main() = 0;
	// Ends the calling thread with the code, when the caller is this object's thread
	// (pthread_exit unwinds its stack). Called from any other thread it does nothing:
	// a thread is never ended from outside.
	virtual void Thread_Exit(int _ExitCode);

	// Milliseconds Thread_Sleep asks for: _Seconds * 1000 truncated, at least 1.
	static int Thread_SleepTime(fp32 _Seconds);
	// The priority level the thread was created with (normal when there is none).
	EMRTC_ThreadPriority Thread_GetPriorityLevel();
	// The exit code (MRTC_THREAD_STILL_ACTIVE while running, 0 without a thread).
	int32 Thread_GetExitCode();
};

// ---------------------------------------------------------------------------------
// MRTC_ReadWriteLock: reader/writer lock guarded by its own section; every wait polls
// (leave, sleep 1 ms, enter, test again). A waiting writer keeps new readers out.
// Misuse is reported with MRTC_AssertReport and the operation goes on; nothing throws.
// ---------------------------------------------------------------------------------
class MRTC_ReadWriteLock : public MRTC_CriticalSection
{
protected:
	int32 m_nReaders;      // threads holding read access
	int32 m_nWriters;      // threads holding or waiting for write access
	int32 m_bWriterActive;
	int32 m_bClosed;

public:
	MRTC_ReadWriteLock();
	// Closes the lock (waiting for every holder) before it goes.
	~MRTC_ReadWriteLock();

	// True when read access was granted; false when closed (also while waiting).
	bool ReadLock();
	void ReadUnlock();
	// True when write access was granted; false when closed (also while waiting).
	bool WriteLock();
	// 0 when closed, 2 when readers hold the lock, else the result of WriteLock.
	int TryWriteLock();
	void WriteUnlock();
	// Turns the caller's write access into read access.
	void WriteToRead();
	// Turns the caller's read access into write access; false when closed.
	bool ReadToWrite();
	// Closes the lock, gives up the caller's read access and waits until no reader
	// and no writer is left; false when it was closed already.
	bool ReadToClose();
	// Closes the lock and waits until no reader and no writer is left; true.
	bool Close();
	// Closes the lock without waiting; true.
	bool SetClosed();
	void Reopen();
	// Closed or a writer holds or waits.
	bool IsBusy();
	// Closed, and no readers and no writers.
	bool IsClosedIdle();
	void ResetReaders();

	// Snapshots for diagnostics and tests.
	int GetNumReaders();
	int GetNumWriters();
	bool IsWriterActive();
	bool IsClosed();
};

// Gives up read access the caller was granted when the holder goes (also when an
// exception passes). A null pointer holds nothing.
class MRTC_ReadLockHold
{
	MRTC_ReadWriteLock* m_pLock;

public:
	explicit MRTC_ReadLockHold(MRTC_ReadWriteLock* _pLock) : m_pLock(_pLock) {}
	~MRTC_ReadLockHold()
	{
		if (m_pLock)
			m_pLock->ReadUnlock();
	}
	MRTC_ReadLockHold(const MRTC_ReadLockHold&) = delete;
	MRTC_ReadLockHold& operator=(const MRTC_ReadLockHold&) = delete;
};

#endif
