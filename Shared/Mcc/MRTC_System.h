// System information and operating-system services.
//
// MRTC_SystemInfo has two halves:
// - the per-process record kept inside the object manager: processor vendor, family,
//   model and features, the processor count, the measured frequency of the time-stamp
//   counter with the derived time scale, two description texts and the frozen time;
// - static services over the operating system: the time-stamp clock, sleeping, page
//   and C-heap memory, physical-memory figures, threads, process-local named mutexes,
//   pointer probing, dynamic libraries and files (open, size, times, asynchronous
//   reads and writes; see MRTC_SystemFile.cpp).
//
// Apart from the file services (which raise CCExceptionFile as each says), none of
// the static services raises an exception; failures are reported by their
// results (null, false, 0). The record is built without allocating from the engine's
// allocator, because it is constructed while the object manager is being made.
#ifndef MRTC_SYSTEM_H
#define MRTC_SYSTEM_H

#include "MRTC_Types.h"

class CStr;

// Exit code a thread reports while it runs (OS_ThreadExitCode).
enum : int32
{
	MRTC_THREAD_STILL_ACTIVE = 259,
};

// Operating-system priority levels of threads. The engine gives priorities on a scale
// of 0 to 0xFFFF; OS_ThreadPriorityLevel maps them to these levels.
enum EMRTC_ThreadPriority
{
	MRTC_THREAD_PRIORITY_IDLE = 0,
	MRTC_THREAD_PRIORITY_LOWEST,
	MRTC_THREAD_PRIORITY_BELOW_NORMAL,
	MRTC_THREAD_PRIORITY_NORMAL,
	MRTC_THREAD_PRIORITY_ABOVE_NORMAL,
	MRTC_THREAD_PRIORITY_HIGHEST,
	MRTC_THREAD_PRIORITY_TIME_CRITICAL,
};

// Entry function of a thread made by OS_ThreadCreate; its result is the exit code.
typedef int32 (*PFN_MRTC_ThreadEntry)(void* _pArg);

class MRTC_SystemInfo
{
public:
	// Feature flags (m_CPUFeatures, m_CPUFeaturesEnabled).
	enum : uint32
	{
		CPU_FEATURE_STEPPING6 = 1, // stepping number 6 or more
		CPU_FEATURE_MMX = 2,
		CPU_FEATURE_SSE = 4,
	};

	// Sizes of the text fields.
	enum
	{
		CPU_VENDOR_LEN = 13,
		CPU_NAME_LEN = 256,
	};

	// Calibration defaults: the object manager's start-up calibration is short
	// (11 samples of 1 ms), CalibrateFrequency measures 11 samples of 10 ms.
	enum
	{
		CALIBRATE_SAMPLES = 11,
		CALIBRATE_STARTUP_MS = 1,
		CALIBRATE_FULL_MS = 10,
	};

	// A count-down record for Timer_Start.
	struct CTimer
	{
		uint32 m_Flags;   // bit 0: locked (Timer_Start does nothing); bit 1: running
		int32 m_Value;
		int64 m_Deadline; // time-stamp counter value at which the time is up
	};

	// --- The record ---
	int32 m_nCPU;                  // processor count
	uint32 m_CPUFrequency;         // Hz as 32 bits (saturated at 0xFFFFFFFF); 1 before calibration
	uint64 m_CPUFrequency64;       // Hz; 1 before calibration
	fp64 m_CyclesPerSecond;        // 1.0 before calibration
	fp64 m_SecondsPerCycle;        // 1 / m_CyclesPerSecond
	uint32 m_CPUFeatures;          // CPU_FEATURE_* found on the processor
	uint32 m_CPUFeaturesEnabled;   // features the user has not switched off; all bits at start
	char m_CPUVendor[CPU_VENDOR_LEN]; // leaf 0 vendor text, zero-terminated
	int32 m_CPUFamily;
	int32 m_CPUModel;
	int32 m_CPUStepping;
	char m_CPUNameShort[CPU_NAME_LEN];
	char m_CPUNameLong[CPU_NAME_LEN];
	fp64 m_FrozenTime;             // seconds
	fp32 m_FrozenTimeSwitch;       // not 0: MRTC_GetTime returns m_FrozenTime

	// Sets the start values, identifies the processor, calibrates the frequency with
	// the short start-up samples and builds the descriptions. Does not allocate.
	MRTC_SystemInfo();

	// The long or the short description; the pointer stays valid as long as the record
	// and is rewritten by CPU_Enable, CPU_Disable and calibration.
	const char* GetCPUName(bool _bLong) const;
	// Set / clear bits of the enabled-feature mask and rebuild the descriptions.
	void CPU_Enable(uint32 _Mask);
	void CPU_Disable(uint32 _Mask);
	// Measures the frequency again with 10 ms samples (busy-waits about 110 ms) and
	// rebuilds the descriptions.
	void CalibrateFrequency();
	// Measures _nSamples samples of _SampleMs milliseconds each and stores the median
	// (whole MHz). A measurement that gives nothing usable keeps the previous values.
	void Calibrate(int _SampleMs, int _nSamples = CALIBRATE_SAMPLES);
	// Rebuilds the short and long descriptions from the fields.
	void BuildDescriptions();
	// Stores a frequency in Hz in the four frequency fields; 0 is ignored.
	void SetFrequency(uint64 _Hz);
	// Starts a count-down: nothing when bit 0 of the timer's flags is set; otherwise
	// stores the value, clears bit 0, sets bit 1 and sets the deadline to now +
	// _Seconds in time-stamp cycles.
	void Timer_Start(CTimer& _Timer, fp64 _Seconds, int32 _Value) const;

	// The calibration's median step: each sample (cycles per second) is truncated to a
	// whole number of MHz, the samples are sorted and the middle one (index n / 2) is
	// returned in Hz. _pSamples holds _nSamples values and is not changed; at most 64
	// samples are used. Returns 0 when there are none.
	static uint64 Calibrate_Median(const fp64* _pSamples, int _nSamples);
	// One sample truncated to whole MHz, in Hz (0 for negative or non-finite input).
	static uint64 Calibrate_TruncateMHz(fp64 _CyclesPerSecond);

	// --- Clock ---
	// The 64-bit time-stamp counter (rdtsc on x86-64, else monotonic nanoseconds).
	static int64 OS_Clock();

	// --- Page memory (the memory manager's address space) ---
	// Reserves (_bCommit false: no access) or reserves and commits read/write _Size
	// bytes, rounded up to whole pages. The result is page-aligned; null on failure or
	// for size 0. Release it with OS_HeapFree.
	static void* OS_HeapAlloc(umint _Size, bool _bCommit);
	// Commits (read/write) or decommits (contents dropped, no access) the pages that
	// hold [_pMem, _pMem + _Size) inside a region of OS_HeapAlloc; true on success.
	static bool OS_HeapCommit(void* _pMem, umint _Size, bool _bCommit);
	// 4096.
	static umint OS_HeapCommitGranularity();
	// Releases a whole region returned by OS_HeapAlloc; null does nothing. An address
	// that is not the start of such a region is reported and left alone.
	static void OS_HeapFree(void* _pMem);

	// --- C heap ---
	// The C library's own heap, reached without the program's malloc (see MRTC_Alloc.h):
	// malloc / realloc (a null block allocates) / free / usable size (0 for null), and
	// a block aligned to _Alignment (a power of two, at least the size of a pointer).
	static void* OS_Alloc(umint _Size);
	static void* OS_AllocAlign(umint _Size, umint _Alignment);
	static void* OS_Realloc(void* _pMem, umint _Size);
	static void OS_Free(void* _pMem);
	static umint OS_MemSize(const void* _pMem);

	// --- Memory figures ---
	// Available (MemAvailable of /proc/meminfo, else free + buffers) and total physical
	// memory in bytes.
	static uint64 OS_PhysMemAvail();
	static uint64 OS_PhysMemTotal();
	// 0: the memory manager's system mode reports these itself.
	static umint OS_LargestFreeMem();
	static umint OS_UsedMem();

	// --- Sleeping ---
	// Sleeps OS_SleepTime(_Milliseconds) milliseconds.
	static void OS_Sleep(int _Milliseconds);
	// The milliseconds OS_Sleep asks the system for: max(_Milliseconds, 1).
	static int OS_SleepTime(int _Milliseconds);

	// --- Threads ---
	// Maps an engine priority (signed, 0 to 0xFFFF) to a level: below 0x1000 idle,
	// 0x4000 lowest, 0x7000 below normal, 0xA000 normal, 0xD000 above normal, 0xFFFF
	// highest, else time critical.
	static EMRTC_ThreadPriority OS_ThreadPriorityLevel(int _Priority);
	// Starts a thread running _pfnEntry(_pArg) with at least _StackSize bytes of stack
	// (0 or less than the platform's default gives the default) at the level of
	// _Priority. Levels below normal are applied (a higher nice value); levels above
	// normal need privileges on Linux and are only recorded. Returns the thread handle
	// (close it with OS_CloseHandle), null on failure.
	static void* OS_ThreadCreate(PFN_MRTC_ThreadEntry _pfnEntry, umint _StackSize, void* _pArg, int _Priority);
	// MRTC_THREAD_STILL_ACTIVE while the thread runs, then its exit code; 0 for null.
	// A thread counts as running until its entry function has returned or it called
	// OS_ThreadExit, whatever its exit code.
	static int32 OS_ThreadExitCode(void* _hThread);
	// True until the thread's entry function has returned (or it called OS_ThreadExit).
	static bool OS_ThreadIsRunning(void* _hThread);
	// The level recorded for the thread (normal for null).
	static EMRTC_ThreadPriority OS_ThreadGetPriorityLevel(void* _hThread);
	// The kernel thread id of the thread behind the handle (0 for null or while the
	// thread has not started yet).
	static uint64 OS_ThreadGetID(void* _hThread);
	// The handle of the calling thread when OS_ThreadCreate made it, else null.
	static void* OS_ThreadGetCurrent();
	// Ends the calling thread with the exit code (pthread_exit: the stack is unwound,
	// destructors run; a catch (...) that swallows the unwinding ends the process).
	static void OS_ThreadExit(int32 _ExitCode);
	// True on a thread whose stack is being unwound by OS_ThreadExit: a catch (...) on
	// the way must rethrow.
	static bool OS_ThreadIsExiting();
	// Closes a thread handle: a finished thread is joined, a running one is detached
	// and keeps running. Mutex handles are kept for the process (nothing happens).
	// Null does nothing. Threads are never terminated from outside.
	static void OS_CloseHandle(void* _hHandle);
	// Id of the calling thread (kernel thread id).
	static uint64 OS_GetThreadID();
	// Id of the process.
	static uint32 OS_GetProcessID();

	// --- Named mutexes (process-local) ---
	// The mutex of that name from a process-wide table, created on first use; the same
	// name (case-sensitive) gives the same mutex. A null or empty name gives a new
	// unnamed mutex. No system-wide object is created. Ends the process with exit code
	// -1 only when no memory is left for the table entry. Mutexes are recursive and
	// live until the process ends.
	static void* OS_MutexOpen(const char* _pName);
	// Waits for the mutex without time limit; false for null.
	static bool OS_MutexWait(void* _hMutex);
	// Releases the mutex; false for null or when the caller does not own it.
	static bool OS_MutexRelease(void* _hMutex);
	// Closes the caller's handle (the mutex itself stays in the table).
	static void OS_MutexClose(void* _hMutex);

	// --- Pointer probing ---
	// False when _pMem is null, the range wraps, or the _Size bytes at it cannot be read
	// or, with _bWrite, cannot be written; else true. Never touches the memory itself.
	static bool OS_IsValidPointer(const void* _pMem, umint _Size, bool _bWrite);

	// --- Files ---
	// A file handle is an opaque object of this layer (null = none). Requests are
	// served either at issue with pread/pwrite (the default) or by a worker thread per
	// open file (OS_FileSetThreaded); a handle keeps the mode it was opened with. Every
	// name goes through OS_ResolvePath. Sizes and offsets are 64-bit throughout.

	// Chooses how files opened from now on serve their requests: false = at issue
	// (pread/pwrite, deterministic), true = one worker thread per open file (workers
	// are kept on an idle list and reused, never destroyed).
	static void OS_FileSetThreaded(bool _bThreaded);
	static bool OS_FileGetThreaded();
	// Test hook: while held, requests issued on handles served at issue are queued and
	// only performed when the hold is released (so queued work can be observed).
	static void OS_FileSetHold(bool _bHold);

	// Resolves a name as the file system holds it: "\" and "/" both separate
	// components; a component that does not exist under its exact name is matched
	// without regard to case in its folder. Components that match nothing are kept as
	// given (so a file to be created keeps its own case). True when the whole path
	// exists. _pName may not be null.
	static bool OS_ResolvePath(const char* _pName, CStr& _Resolved);

	// Opens a file: _bRead read access, _bWrite read and write access (a read-only
	// permission of an existing file is cleared first). _bCreate and _bTruncate: both =
	// always a new empty file, create alone = open or create, truncate alone = truncate
	// an existing file, neither = open an existing file. Null when it cannot be opened
	// (missing, a directory, no permission). _pSize, when given, receives the size of
	// the file as opened.
	static void* OS_FileOpen(const char* _pName, bool _bRead, bool _bWrite, bool _bCreate, bool _bTruncate,
		int64* _pSize = nullptr);
	// Closes a handle of OS_FileOpen; queued requests of a worker-served file are
	// dropped (their records stay valid until OS_FileAsyncClose). Null does nothing.
	static void OS_FileClose(void* _hFile);
	// The size of the open file; raises CCExceptionFile "Could not get filesize for file".
	static int64 OS_FileSize(void* _hFile);
	// Sets the size of an existing file by name (cut or extended with zeros); true.
	// Raises CCExceptionFile "Could not set file size" when it cannot be opened or
	// resized, or for a negative size.
	static bool OS_FileSetFileSize(const char* _pName, int64 _Size);
	// File times in nanoseconds since 1970 (creation = the status-change time, which
	// is all Linux keeps). Any pointer may be null. Get raises "Could not get file
	// time", Set "Could not set file time" (the creation time cannot be set and is
	// ignored).
	static bool OS_FileGetTime(void* _hFile, int64* _pCreation, int64* _pLastAccess, int64* _pLastWrite);
	static bool OS_FileSetTime(void* _hFile, const int64* _pCreation, const int64* _pLastAccess, const int64* _pLastWrite);
	// Starts a read of _Size bytes at _Offset into _pBuffer (which must stay valid until
	// the request is done) and returns the request. Raises CCExceptionFile "File Read
	// Failed" / "File Write Failed" when the transfer fails at issue, or when the size
	// is negative or above 0xFFFFFFFF or the offset is negative (refused, not wrapped).
	static void* OS_FileAsyncRead(void* _hFile, void* _pBuffer, int64 _Size, int64 _Offset);
	static void* OS_FileAsyncWrite(void* _hFile, const void* _pBuffer, int64 _Size, int64 _Offset);
	// The same transfer done at once on the calling thread, when the file is served at
	// issue (no worker thread and requests not held): the bytes moved (a read stops at
	// the end of the file). -1, with nothing done, when it must go through a request.
	// Raises what OS_FileAsyncRead and OS_FileAsyncWrite raise, also for a failed
	// transfer.
	static int64 OS_FileTransferNow(void* _hFile, void* _pBuffer, int64 _Size, int64 _Offset, bool _bWrite);
	// True when the request is done.
	static bool OS_FileAsyncIsFinished(void* _pRequest);
	// Bytes transferred by a finished request (a read at the end reports what it got).
	// Raises CCExceptionFile "Cannot be called before the file is done" when it is not
	// finished, "Failed to read from file" when the transfer failed in the worker.
	static int64 OS_FileAsyncBytesProcessed(void* _pRequest);
	// Waits for the request (1 ms polls) and frees it. Null does nothing.
	static void OS_FileAsyncClose(void* _pRequest);
	// True when the name exists and is not a directory.
	static bool OS_FileExists(const char* _pName);
	// The "drive" of a name: the file system (device id) that holds it, or would hold
	// it (its nearest existing folder), as text "dev:<hex>\" written to _pDst
	// (at most _DstSize bytes, zero-terminated; 32 are always enough).
	static void OS_GetDriveRoot(const char* _pName, char* _pDst, int _DstSize = 260);
	// The same text for the device that holds an open file of OS_FileOpen ("dev:0\" for
	// null).
	static void OS_FileGetDriveRoot(void* _hFile, char* _pDst, int _DstSize = 260);
	// Logical sector size of the device that holds the name; when the system cannot
	// tell: the trace "WARNING: Could not determine SectorSize for file\r" and 512.
	static int OS_GetSectorSize(const char* _pName);

	// --- Dynamic libraries ---
	// dlopen (now-binding); null on failure, with the reason kept for OS_GetLoadError.
	static void* OS_LoadLibrary(const char* _pName);
	// dlsym; null when the library or the name is null or the symbol is missing.
	static void* OS_GetProcAddress(void* _hLib, const char* _pName);
	// dlclose; null does nothing.
	static void OS_FreeLibrary(void* _hLib);
	// The reason of the calling thread's last failed load or lookup ("" when none).
	static const char* OS_GetLoadError();
};

// Seconds: the frozen time when the record's frozen-time switch is not 0, else the
// time-stamp counter times seconds per cycle.
fp64 MRTC_GetTime();
// The time-stamp counter divided by cycles per second.
fp64 MRTC_GetTimeSeconds();
// The process's record (inside the object manager).
MRTC_SystemInfo& MRTC_GetSystemInfo();

#endif
