// System information and operating-system services over Linux.
#include "MRTC_System.h"

#include "MRTC_Alloc.h"

#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define MRTC_HAS_X86 1
#else
#define MRTC_HAS_X86 0
#endif

// ---------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------
// The monotonic clock in nanoseconds: the "performance counter" the time-stamp
// counter is calibrated against.
static int64 MRTC_MonotonicNs()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return int64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

static const int64 MRTC_PERFCOUNTER_FREQ = 1000000000;

static umint MRTC_PageSize()
{
	static umint s_PageSize = 0;
	if (!s_PageSize)
	{
		long Page = sysconf(_SC_PAGESIZE);
		s_PageSize = (Page > 0) ? umint(Page) : 4096;
	}
	return s_PageSize;
}

static umint MRTC_AlignDown(umint _Value, umint _Align)
{
	return _Value & ~(_Align - 1);
}

// Rounds up; false when the result does not fit.
static bool MRTC_AlignUp(umint _Value, umint _Align, umint& _Result)
{
	if (_Value > ~umint(0) - (_Align - 1))
		return false;
	_Result = (_Value + _Align - 1) & ~(_Align - 1);
	return true;
}

// Copies at most _Size - 1 characters and terminates.
static void MRTC_CopyText(char* _pDst, umint _Size, const char* _pSrc)
{
	if (!_Size)
		return;
	umint i = 0;
	if (_pSrc)
		for (; i + 1 < _Size && _pSrc[i]; i++)
			_pDst[i] = _pSrc[i];
	_pDst[i] = 0;
}

// Appends to a zero-terminated text in a buffer of _Size bytes, cutting what does not fit.
static void MRTC_AppendText(char* _pDst, umint _Size, const char* _pSrc)
{
	umint Len = strlen(_pDst);
	if (Len < _Size)
		MRTC_CopyText(_pDst + Len, _Size - Len, _pSrc);
}

// ---------------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------------
// Processor identification with the cpuid instruction: vendor (leaf 0), signature and
// feature bits (leaf 1).
static void MRTC_IdentifyCPU(MRTC_SystemInfo& _Info)
{
#if MRTC_HAS_X86
	uint32 a = 0, b = 0, c = 0, d = 0;
	if (!__get_cpuid(0, &a, &b, &c, &d))
	{
		MRTC_CopyText(_Info.m_CPUVendor, sizeof(_Info.m_CPUVendor), "Unknown");
		return;
	}
	uint32 MaxLeaf = a;
	memcpy(_Info.m_CPUVendor + 0, &b, 4);
	memcpy(_Info.m_CPUVendor + 4, &d, 4);
	memcpy(_Info.m_CPUVendor + 8, &c, 4);
	_Info.m_CPUVendor[12] = 0;

	if (MaxLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d))
	{
		_Info.m_CPUStepping = int32(a & 0xf);
		_Info.m_CPUModel = int32((a >> 4) & 0xf);
		_Info.m_CPUFamily = int32((a >> 8) & 0xf);
		uint32 Features = 0;
		if (_Info.m_CPUStepping >= 6)
			Features |= MRTC_SystemInfo::CPU_FEATURE_STEPPING6;
		if (d & (1u << 23))
			Features |= MRTC_SystemInfo::CPU_FEATURE_MMX;
		if (d & (1u << 25))
			Features |= MRTC_SystemInfo::CPU_FEATURE_SSE;
		_Info.m_CPUFeatures = Features;
	}
#else
	MRTC_CopyText(_Info.m_CPUVendor, sizeof(_Info.m_CPUVendor), "Unknown");
#endif
}

MRTC_SystemInfo::MRTC_SystemInfo()
{
	m_nCPU = 1;
	m_CPUFrequency = 1;
	m_CPUFrequency64 = 1;
	m_CyclesPerSecond = 1.0;
	m_SecondsPerCycle = 1.0;
	m_CPUFeatures = 0;
	m_CPUFeaturesEnabled = 0xffffffff;
	memset(m_CPUVendor, 0, sizeof(m_CPUVendor));
	m_CPUFamily = 0;
	m_CPUModel = 0;
	m_CPUStepping = 0;
	m_CPUNameShort[0] = 0;
	m_CPUNameLong[0] = 0;
	m_FrozenTime = 0.0;
	m_FrozenTimeSwitch = 0.0f;

	MRTC_IdentifyCPU(*this);
	long nCPU = sysconf(_SC_NPROCESSORS_ONLN);
	m_nCPU = (nCPU > 0) ? int32(nCPU) : 1;
	Calibrate(CALIBRATE_STARTUP_MS);
	BuildDescriptions();
}

const char* MRTC_SystemInfo::GetCPUName(bool _bLong) const
{
	return _bLong ? m_CPUNameLong : m_CPUNameShort;
}

void MRTC_SystemInfo::CPU_Enable(uint32 _Mask)
{
	m_CPUFeaturesEnabled |= _Mask;
	BuildDescriptions();
}

void MRTC_SystemInfo::CPU_Disable(uint32 _Mask)
{
	m_CPUFeaturesEnabled &= ~_Mask;
	BuildDescriptions();
}

void MRTC_SystemInfo::BuildDescriptions()
{
	snprintf(m_CPUNameShort, sizeof(m_CPUNameShort), "%s, %dth generation, Model %d", m_CPUVendor, int(m_CPUFamily),
		int(m_CPUModel));

	MRTC_CopyText(m_CPUNameLong, sizeof(m_CPUNameLong), m_CPUNameShort);
	// "(disabled)" follows the feature it belongs to; a feature the processor lacks
	// is not mentioned at all.
	if (m_CPUFeatures & CPU_FEATURE_MMX)
	{
		MRTC_AppendText(m_CPUNameLong, sizeof(m_CPUNameLong), ", MMX");
		if (!(m_CPUFeaturesEnabled & CPU_FEATURE_MMX))
			MRTC_AppendText(m_CPUNameLong, sizeof(m_CPUNameLong), "(disabled)");
	}
	if (m_CPUFeatures & CPU_FEATURE_SSE)
	{
		MRTC_AppendText(m_CPUNameLong, sizeof(m_CPUNameLong), ", SSE");
		if (!(m_CPUFeaturesEnabled & CPU_FEATURE_SSE))
			MRTC_AppendText(m_CPUNameLong, sizeof(m_CPUNameLong), "(disabled)");
	}
	char Freq[64];
	snprintf(Freq, sizeof(Freq), ", %.0f Mhz", m_CyclesPerSecond / 1000000.0);
	MRTC_AppendText(m_CPUNameLong, sizeof(m_CPUNameLong), Freq);
}

void MRTC_SystemInfo::SetFrequency(uint64 _Hz)
{
	if (!_Hz)
		return;
	m_CPUFrequency64 = _Hz;
	// The 32-bit form cannot hold a counter above 4.29 GHz: it saturates, and the time
	// scale is always taken from the full value.
	m_CPUFrequency = (_Hz > 0xffffffffull) ? 0xffffffffu : uint32(_Hz);
	m_CyclesPerSecond = fp64(_Hz);
	m_SecondsPerCycle = 1.0 / m_CyclesPerSecond;
}

uint64 MRTC_SystemInfo::Calibrate_TruncateMHz(fp64 _CyclesPerSecond)
{
	if (!std::isfinite(_CyclesPerSecond) || _CyclesPerSecond < 0.0)
		return 0;
	fp64 MHz = std::floor(_CyclesPerSecond / 1000000.0);
	if (MHz >= 1.8e13)
		MHz = 1.8e13;
	return uint64(MHz) * 1000000ull;
}

uint64 MRTC_SystemInfo::Calibrate_Median(const fp64* _pSamples, int _nSamples)
{
	enum { MAXSAMPLES = 64 };
	if (!_pSamples || _nSamples <= 0)
		return 0;
	if (_nSamples > MAXSAMPLES)
		_nSamples = MAXSAMPLES;

	uint64 lSamples[MAXSAMPLES];
	for (int i = 0; i < _nSamples; i++)
	{
		uint64 v = Calibrate_TruncateMHz(_pSamples[i]);
		int j = i;
		for (; j > 0 && lSamples[j - 1] > v; j--)
			lSamples[j] = lSamples[j - 1];
		lSamples[j] = v;
	}
	return lSamples[_nSamples / 2];
}

void MRTC_SystemInfo::Calibrate(int _SampleMs, int _nSamples)
{
	enum { MAXSAMPLES = 64 };
	if (_SampleMs < 1)
		_SampleMs = 1;
	if (_nSamples < 1)
		_nSamples = 1;
	if (_nSamples > MAXSAMPLES)
		_nSamples = MAXSAMPLES;

	fp64 lSamples[MAXSAMPLES];
	for (int i = 0; i < _nSamples; i++)
	{
		int64 Now = MRTC_MonotonicNs();
		int64 End = Now + (MRTC_PERFCOUNTER_FREQ / 1000) * _SampleMs;
		int64 Start = MRTC_MonotonicNs();
		int64 Clock0 = OS_Clock();
		int64 Stop;
		while ((Stop = MRTC_MonotonicNs()) < End)
		{
		}
		int64 Clock1 = OS_Clock();
		fp64 Seconds = fp64(Stop - Start) / fp64(MRTC_PERFCOUNTER_FREQ);
		lSamples[i] = (Seconds > 0.0) ? fp64(Clock1 - Clock0) / Seconds : 0.0;
	}
	SetFrequency(Calibrate_Median(lSamples, _nSamples));
}

void MRTC_SystemInfo::CalibrateFrequency()
{
	Calibrate(CALIBRATE_FULL_MS);
	BuildDescriptions();
}

void MRTC_SystemInfo::Timer_Start(CTimer& _Timer, fp64 _Seconds, int32 _Value) const
{
	if (_Timer.m_Flags & 1)
		return;
	_Timer.m_Value = _Value;
	_Timer.m_Flags = (_Timer.m_Flags & ~1u) | 2u;
	_Timer.m_Deadline = OS_Clock() + int64(_Seconds * m_CyclesPerSecond);
}

// ---------------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------------
int64 MRTC_SystemInfo::OS_Clock()
{
#if MRTC_HAS_X86
	return int64(__rdtsc());
#else
	return MRTC_MonotonicNs();
#endif
}

fp64 MRTC_GetTime()
{
	const MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	if (Info.m_FrozenTimeSwitch != 0.0f)
		return Info.m_FrozenTime;
	return fp64(MRTC_SystemInfo::OS_Clock()) * Info.m_SecondsPerCycle;
}

fp64 MRTC_GetTimeSeconds()
{
	return fp64(MRTC_SystemInfo::OS_Clock()) / MRTC_GetSystemInfo().m_CyclesPerSecond;
}

MRTC_SystemInfo& MRTC_GetSystemInfo()
{
	return MRTC_GetObjectManager()->GetSystemInfo();
}

// ---------------------------------------------------------------------------------
// Page memory. Each region carries one read-only header page in front of the caller's
// address that records the mapping's size, because munmap needs it.
// ---------------------------------------------------------------------------------
namespace
{
struct CHeapRegionHeader
{
	uint64 m_Magic;
	umint m_MapSize;  // bytes mapped, header page included
	void* m_pCaller;  // the address given to the caller
};
const uint64 MRTC_HEAPREGION_MAGIC = 0x4e4f494745525048ull;
} // namespace

void* MRTC_SystemInfo::OS_HeapAlloc(umint _Size, bool _bCommit)
{
	umint Page = MRTC_PageSize();
	umint Size;
	if (!_Size || !MRTC_AlignUp(_Size, Page, Size) || Size > ~umint(0) - Page)
		return nullptr;
	umint MapSize = Size + Page;

	void* pMap = mmap(nullptr, MapSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (pMap == MAP_FAILED)
		return nullptr;
	uint8* pBase = static_cast<uint8*>(pMap);
	uint8* pCaller = pBase + Page;
	if (mprotect(pBase, Page, PROT_READ | PROT_WRITE) != 0 ||
		(_bCommit && mprotect(pCaller, Size, PROT_READ | PROT_WRITE) != 0))
	{
		munmap(pMap, MapSize);
		return nullptr;
	}
	CHeapRegionHeader* pHeader = reinterpret_cast<CHeapRegionHeader*>(pBase);
	pHeader->m_Magic = MRTC_HEAPREGION_MAGIC;
	pHeader->m_MapSize = MapSize;
	pHeader->m_pCaller = pCaller;
	// The header stays readable only, so a stray write in front of the region faults.
	mprotect(pBase, Page, PROT_READ);
	return pCaller;
}

bool MRTC_SystemInfo::OS_HeapCommit(void* _pMem, umint _Size, bool _bCommit)
{
	if (!_pMem)
		return false;
	if (!_Size)
		return true;
	umint Page = MRTC_PageSize();
	umint Begin = umint(_pMem);
	if (Begin > ~umint(0) - _Size)
		return false;
	umint End = Begin + _Size;
	if (_bCommit)
	{
		// Every page that the range touches.
		umint First = MRTC_AlignDown(Begin, Page);
		umint Last;
		if (!MRTC_AlignUp(End, Page, Last))
			return false;
		return mprotect(reinterpret_cast<void*>(First), Last - First, PROT_READ | PROT_WRITE) == 0;
	}
	// Only the pages wholly inside the range: a partly covered page may hold data of
	// a neighbour.
	umint First;
	if (!MRTC_AlignUp(Begin, Page, First))
		return false;
	umint Last = MRTC_AlignDown(End, Page);
	if (Last <= First)
		return true;
	void* p = reinterpret_cast<void*>(First);
	if (madvise(p, Last - First, MADV_DONTNEED) != 0)
		return false;
	return mprotect(p, Last - First, PROT_NONE) == 0;
}

umint MRTC_SystemInfo::OS_HeapCommitGranularity()
{
	return 4096;
}

void MRTC_SystemInfo::OS_HeapFree(void* _pMem)
{
	if (!_pMem)
		return;
	umint Page = MRTC_PageSize();
	umint Addr = umint(_pMem);
	const CHeapRegionHeader* pHeader = nullptr;
	if ((Addr & (Page - 1)) == 0 && Addr >= Page)
	{
		pHeader = reinterpret_cast<const CHeapRegionHeader*>(Addr - Page);
		if (!OS_IsValidPointer(pHeader, sizeof(CHeapRegionHeader), false) || pHeader->m_Magic != MRTC_HEAPREGION_MAGIC ||
			pHeader->m_pCaller != _pMem)
			pHeader = nullptr;
	}
	if (!pHeader)
	{
		MRTC_AssertReport("MRTC_SystemInfo::OS_HeapFree: the address is not the start of a region of OS_HeapAlloc.");
		return;
	}
	munmap(const_cast<CHeapRegionHeader*>(pHeader), pHeader->m_MapSize);
}

// ---------------------------------------------------------------------------------
// C heap
// ---------------------------------------------------------------------------------
#if MRTC_CHEAP_REPLACED
// The program's malloc is the memory manager, which lands here in its system-heap mode:
// these go to the C library's allocator under its own names, never back to malloc.
extern "C"
{
	void* __libc_malloc(size_t _Size) noexcept;
	void* __libc_realloc(void* _pMem, size_t _Size) noexcept;
	void __libc_free(void* _pMem) noexcept;
	void* __libc_memalign(size_t _Alignment, size_t _Size) noexcept;
}

// The C library's own usable-size query has no second name: it is looked up past the
// program's definition once.
static std::atomic<size_t (*)(void*)> g_pfnLibcUsableSize {nullptr};

void* MRTC_SystemInfo::OS_Alloc(umint _Size)
{
	return __libc_malloc(_Size);
}

void* MRTC_SystemInfo::OS_AllocAlign(umint _Size, umint _Alignment)
{
	return __libc_memalign(_Alignment, _Size ? _Size : 1);
}

void* MRTC_SystemInfo::OS_Realloc(void* _pMem, umint _Size)
{
	return __libc_realloc(_pMem, _Size);
}

void MRTC_SystemInfo::OS_Free(void* _pMem)
{
	__libc_free(_pMem);
}

umint MRTC_SystemInfo::OS_MemSize(const void* _pMem)
{
	if (!_pMem)
		return 0;
	size_t (*pfn)(void*) = g_pfnLibcUsableSize.load(std::memory_order_acquire);
	if (!pfn)
	{
		pfn = (size_t (*)(void*))dlsym(RTLD_NEXT, "malloc_usable_size");
		if (!pfn)
			return 0;
		g_pfnLibcUsableSize.store(pfn, std::memory_order_release);
	}
	return pfn(const_cast<void*>(_pMem));
}
#else
void* MRTC_SystemInfo::OS_Alloc(umint _Size)
{
	return malloc(_Size);
}

void* MRTC_SystemInfo::OS_AllocAlign(umint _Size, umint _Alignment)
{
	void* p = nullptr;
	if (posix_memalign(&p, _Alignment, _Size ? _Size : 1) != 0)
		return nullptr;
	return p;
}

void* MRTC_SystemInfo::OS_Realloc(void* _pMem, umint _Size)
{
	return realloc(_pMem, _Size);
}

void MRTC_SystemInfo::OS_Free(void* _pMem)
{
	free(_pMem);
}

umint MRTC_SystemInfo::OS_MemSize(const void* _pMem)
{
	return _pMem ? malloc_usable_size(const_cast<void*>(_pMem)) : 0;
}
#endif

// ---------------------------------------------------------------------------------
// Memory figures
// ---------------------------------------------------------------------------------
// "MemAvailable:" of /proc/meminfo in bytes; false when it cannot be read.
static bool MRTC_ReadMemAvailable(uint64& _Bytes)
{
	int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	char Buffer[4096];
	umint Len = 0;
	while (Len < sizeof(Buffer) - 1)
	{
		ssize_t n = read(fd, Buffer + Len, sizeof(Buffer) - 1 - Len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		Len += umint(n);
	}
	close(fd);
	Buffer[Len] = 0;

	const char* pKey = strstr(Buffer, "MemAvailable:");
	if (!pKey)
		return false;
	const char* p = pKey + strlen("MemAvailable:");
	while (*p == ' ' || *p == '\t')
		p++;
	if (*p < '0' || *p > '9')
		return false;
	uint64 kB = 0;
	for (; *p >= '0' && *p <= '9'; p++)
		kB = kB * 10 + uint64(*p - '0');
	_Bytes = kB * 1024;
	return true;
}

uint64 MRTC_SystemInfo::OS_PhysMemAvail()
{
	uint64 Bytes;
	if (MRTC_ReadMemAvailable(Bytes))
		return Bytes;
	struct sysinfo Info;
	if (sysinfo(&Info) != 0)
		return 0;
	return (uint64(Info.freeram) + uint64(Info.bufferram)) * uint64(Info.mem_unit ? Info.mem_unit : 1);
}

uint64 MRTC_SystemInfo::OS_PhysMemTotal()
{
	struct sysinfo Info;
	if (sysinfo(&Info) != 0)
		return 0;
	return uint64(Info.totalram) * uint64(Info.mem_unit ? Info.mem_unit : 1);
}

umint MRTC_SystemInfo::OS_LargestFreeMem()
{
	return 0;
}

umint MRTC_SystemInfo::OS_UsedMem()
{
	return 0;
}

// ---------------------------------------------------------------------------------
// Sleeping
// ---------------------------------------------------------------------------------
int MRTC_SystemInfo::OS_SleepTime(int _Milliseconds)
{
	return (_Milliseconds < 1) ? 1 : _Milliseconds;
}

void MRTC_SystemInfo::OS_Sleep(int _Milliseconds)
{
	int Ms = OS_SleepTime(_Milliseconds);
	timespec Request;
	Request.tv_sec = Ms / 1000;
	Request.tv_nsec = long(Ms % 1000) * 1000000L;
	timespec Remaining;
	while (nanosleep(&Request, &Remaining) != 0 && errno == EINTR)
		Request = Remaining;
}

// ---------------------------------------------------------------------------------
// Threads. A handle is a record shared by the handle's owner and the thread (two
// references); the thread marks it finished when its entry function returns or the
// thread ends through OS_ThreadExit, so the running state never depends on the exit
// code's value.
// ---------------------------------------------------------------------------------
namespace
{
enum : uint32
{
	MRTC_HANDLE_THREAD = 0x44485454,
	MRTC_HANDLE_MUTEX = 0x5854554d,
};

struct CThreadRecord
{
	uint32 m_Magic;
	std::atomic<int32> m_nRef;
	std::atomic<bool> m_bRunning;
	std::atomic<int32> m_ExitCode;
	std::atomic<uint64> m_ThreadID;
	pthread_t m_Thread;
	PFN_MRTC_ThreadEntry m_pfnEntry;
	void* m_pArg;
	EMRTC_ThreadPriority m_Level;
};

thread_local CThreadRecord* t_pCurrentThread = nullptr;
thread_local bool t_bThreadExiting = false;

void MRTC_ReleaseThreadRecord(CThreadRecord* _pRec)
{
	if (_pRec->m_nRef.fetch_sub(1, std::memory_order_acq_rel) == 1)
	{
		_pRec->m_Magic = 0;
		_pRec->~CThreadRecord();
		free(_pRec);
	}
}

// Marks the record finished and drops the thread's reference when the thread's
// start function is left, by return or by the unwinding of pthread_exit.
struct CThreadFinish
{
	CThreadRecord* m_pRec;
	~CThreadFinish()
	{
		t_pCurrentThread = nullptr;
		m_pRec->m_bRunning.store(false, std::memory_order_release);
		MRTC_ReleaseThreadRecord(m_pRec);
	}
};

// Levels below normal as nice values: a thread may lower its own priority without
// privileges. Raising it above normal needs privileges, so those levels stay
// recorded only.
void MRTC_ApplyThreadLevel(EMRTC_ThreadPriority _Level)
{
	int Nice = 0;
	switch (_Level)
	{
	case MRTC_THREAD_PRIORITY_IDLE: Nice = 19; break;
	case MRTC_THREAD_PRIORITY_LOWEST: Nice = 10; break;
	case MRTC_THREAD_PRIORITY_BELOW_NORMAL: Nice = 5; break;
	default: return;
	}
	errno = 0;
	int Current = getpriority(PRIO_PROCESS, id_t(gettid()));
	if (errno == 0 && Current >= Nice)
		return;
	// A refusal is not an error: the thread runs at the priority it has.
	int r = setpriority(PRIO_PROCESS, id_t(gettid()), Nice);
	(void)r;
}

void* MRTC_ThreadStart(void* _pRec)
{
	CThreadRecord* pRec = static_cast<CThreadRecord*>(_pRec);
	t_pCurrentThread = pRec;
	pRec->m_ThreadID.store(uint64(gettid()), std::memory_order_release);
	CThreadFinish Finish {pRec};
	MRTC_ApplyThreadLevel(pRec->m_Level);
	int32 ExitCode = pRec->m_pfnEntry(pRec->m_pArg);
	pRec->m_ExitCode.store(ExitCode, std::memory_order_release);
	return nullptr;
}

CThreadRecord* MRTC_AsThread(void* _hThread)
{
	CThreadRecord* pRec = static_cast<CThreadRecord*>(_hThread);
	return (pRec && pRec->m_Magic == MRTC_HANDLE_THREAD) ? pRec : nullptr;
}
} // namespace

EMRTC_ThreadPriority MRTC_SystemInfo::OS_ThreadPriorityLevel(int _Priority)
{
	if (_Priority < 0x1000)
		return MRTC_THREAD_PRIORITY_IDLE;
	if (_Priority < 0x4000)
		return MRTC_THREAD_PRIORITY_LOWEST;
	if (_Priority < 0x7000)
		return MRTC_THREAD_PRIORITY_BELOW_NORMAL;
	if (_Priority < 0xA000)
		return MRTC_THREAD_PRIORITY_NORMAL;
	if (_Priority < 0xD000)
		return MRTC_THREAD_PRIORITY_ABOVE_NORMAL;
	if (_Priority < 0xFFFF)
		return MRTC_THREAD_PRIORITY_HIGHEST;
	return MRTC_THREAD_PRIORITY_TIME_CRITICAL;
}

void* MRTC_SystemInfo::OS_ThreadCreate(PFN_MRTC_ThreadEntry _pfnEntry, umint _StackSize, void* _pArg, int _Priority)
{
	if (!_pfnEntry)
		return nullptr;
	void* pMem = malloc(sizeof(CThreadRecord));
	if (!pMem)
		return nullptr;
	CThreadRecord* pRec = new (pMem) CThreadRecord;
	pRec->m_Magic = MRTC_HANDLE_THREAD;
	pRec->m_nRef.store(2);
	pRec->m_bRunning.store(true);
	pRec->m_ExitCode.store(MRTC_THREAD_STILL_ACTIVE);
	pRec->m_ThreadID.store(0);
	pRec->m_pfnEntry = _pfnEntry;
	pRec->m_pArg = _pArg;
	pRec->m_Level = OS_ThreadPriorityLevel(_Priority);

	pthread_attr_t Attr;
	bool bAttr = pthread_attr_init(&Attr) == 0;
	if (bAttr && _StackSize)
	{
		// The requested size is a minimum: smaller requests keep the default, which
		// leaves room for instrumented builds.
		size_t Default = 0;
		umint Size;
		if (pthread_attr_getstacksize(&Attr, &Default) == 0 && _StackSize > Default &&
			MRTC_AlignUp(_StackSize, MRTC_PageSize(), Size))
			pthread_attr_setstacksize(&Attr, Size);
	}
	int Err = pthread_create(&pRec->m_Thread, bAttr ? &Attr : nullptr, MRTC_ThreadStart, pRec);
	if (bAttr)
		pthread_attr_destroy(&Attr);
	if (Err != 0)
	{
		pRec->m_Magic = 0;
		pRec->~CThreadRecord();
		free(pRec);
		return nullptr;
	}
	return pRec;
}

int32 MRTC_SystemInfo::OS_ThreadExitCode(void* _hThread)
{
	CThreadRecord* pRec = MRTC_AsThread(_hThread);
	if (!pRec)
		return 0;
	if (pRec->m_bRunning.load(std::memory_order_acquire))
		return MRTC_THREAD_STILL_ACTIVE;
	return pRec->m_ExitCode.load(std::memory_order_acquire);
}

bool MRTC_SystemInfo::OS_ThreadIsRunning(void* _hThread)
{
	CThreadRecord* pRec = MRTC_AsThread(_hThread);
	return pRec && pRec->m_bRunning.load(std::memory_order_acquire);
}

EMRTC_ThreadPriority MRTC_SystemInfo::OS_ThreadGetPriorityLevel(void* _hThread)
{
	CThreadRecord* pRec = MRTC_AsThread(_hThread);
	return pRec ? pRec->m_Level : MRTC_THREAD_PRIORITY_NORMAL;
}

uint64 MRTC_SystemInfo::OS_ThreadGetID(void* _hThread)
{
	CThreadRecord* pRec = MRTC_AsThread(_hThread);
	return pRec ? pRec->m_ThreadID.load(std::memory_order_acquire) : 0;
}

void* MRTC_SystemInfo::OS_ThreadGetCurrent()
{
	return t_pCurrentThread;
}

void MRTC_SystemInfo::OS_ThreadExit(int32 _ExitCode)
{
	if (t_pCurrentThread)
		t_pCurrentThread->m_ExitCode.store(_ExitCode, std::memory_order_release);
	t_bThreadExiting = true;
	pthread_exit(nullptr);
}

bool MRTC_SystemInfo::OS_ThreadIsExiting()
{
	return t_bThreadExiting;
}

void MRTC_SystemInfo::OS_CloseHandle(void* _hHandle)
{
	CThreadRecord* pRec = MRTC_AsThread(_hHandle);
	if (!pRec)
		return; // null, or a mutex: mutexes live for the process
	if (pthread_equal(pRec->m_Thread, pthread_self()))
		pthread_detach(pRec->m_Thread);
	else if (pRec->m_bRunning.load(std::memory_order_acquire))
		pthread_detach(pRec->m_Thread); // a running thread is never stopped from here
	else
		pthread_join(pRec->m_Thread, nullptr);
	MRTC_ReleaseThreadRecord(pRec);
}

uint64 MRTC_SystemInfo::OS_GetThreadID()
{
	return uint64(gettid());
}

uint32 MRTC_SystemInfo::OS_GetProcessID()
{
	return uint32(getpid());
}

// ---------------------------------------------------------------------------------
// Named mutexes: a process-wide table of recursive mutexes, looked up by name. No
// object outside the process is created.
// ---------------------------------------------------------------------------------
namespace
{
struct CNamedMutex
{
	uint32 m_Magic;
	pthread_mutex_t m_Mutex;
	CNamedMutex* m_pNext;
	bool m_bNamed;
	char m_Name[1]; // the name follows, zero-terminated
};

pthread_mutex_t g_MutexTableLock = PTHREAD_MUTEX_INITIALIZER;
CNamedMutex* g_pMutexTable = nullptr;

CNamedMutex* MRTC_AsMutex(void* _hMutex)
{
	CNamedMutex* pMutex = static_cast<CNamedMutex*>(_hMutex);
	return (pMutex && pMutex->m_Magic == MRTC_HANDLE_MUTEX) ? pMutex : nullptr;
}
} // namespace

void* MRTC_SystemInfo::OS_MutexOpen(const char* _pName)
{
	bool bNamed = _pName && _pName[0];
	umint Len = bNamed ? strlen(_pName) : 0;

	pthread_mutex_lock(&g_MutexTableLock);
	if (bNamed)
	{
		for (CNamedMutex* p = g_pMutexTable; p; p = p->m_pNext)
			if (p->m_bNamed && strcmp(p->m_Name, _pName) == 0)
			{
				pthread_mutex_unlock(&g_MutexTableLock);
				return p;
			}
	}

	void* pMem = malloc(sizeof(CNamedMutex) + Len);
	if (!pMem)
	{
		pthread_mutex_unlock(&g_MutexTableLock);
		static const char s_Text[] = "MRTC_SystemInfo::OS_MutexOpen: out of memory, cannot create a mutex.\n";
		ssize_t r = write(2, s_Text, sizeof(s_Text) - 1);
		(void)r;
		_exit(-1);
	}
	CNamedMutex* pMutex = static_cast<CNamedMutex*>(pMem);
	pMutex->m_Magic = MRTC_HANDLE_MUTEX;
	pthread_mutexattr_t Attr;
	pthread_mutexattr_init(&Attr);
	pthread_mutexattr_settype(&Attr, PTHREAD_MUTEX_RECURSIVE);
	pthread_mutex_init(&pMutex->m_Mutex, &Attr);
	pthread_mutexattr_destroy(&Attr);
	pMutex->m_bNamed = bNamed;
	memcpy(pMutex->m_Name, bNamed ? _pName : "", Len + 1);
	// Unnamed mutexes are kept in the table as well, so every mutex stays reachable.
	pMutex->m_pNext = g_pMutexTable;
	g_pMutexTable = pMutex;
	pthread_mutex_unlock(&g_MutexTableLock);
	return pMutex;
}

bool MRTC_SystemInfo::OS_MutexWait(void* _hMutex)
{
	CNamedMutex* pMutex = MRTC_AsMutex(_hMutex);
	return pMutex && pthread_mutex_lock(&pMutex->m_Mutex) == 0;
}

bool MRTC_SystemInfo::OS_MutexRelease(void* _hMutex)
{
	CNamedMutex* pMutex = MRTC_AsMutex(_hMutex);
	return pMutex && pthread_mutex_unlock(&pMutex->m_Mutex) == 0;
}

void MRTC_SystemInfo::OS_MutexClose(void* _hMutex)
{
	(void)_hMutex;
}

// ---------------------------------------------------------------------------------
// Pointer probing
// ---------------------------------------------------------------------------------
// True when every page of the range can be read: one byte of each page is written
// to a pipe; the kernel answers EFAULT for an address it cannot read.
static bool MRTC_ProbeReadable(umint _Begin, umint _End)
{
	int lFd[2];
	if (pipe2(lFd, O_NONBLOCK | O_CLOEXEC) != 0)
		return false;
	bool bOk = true;
	umint Page = MRTC_PageSize();
	for (umint Addr = _Begin; Addr < _End;)
	{
		ssize_t n;
		do
			n = write(lFd[1], reinterpret_cast<const void*>(Addr), 1);
		while (n < 0 && errno == EINTR);
		if (n != 1)
		{
			bOk = false;
			break;
		}
		char c;
		ssize_t r = read(lFd[0], &c, 1);
		(void)r;
		umint Next = MRTC_AlignDown(Addr, Page) + Page;
		if (Next <= Addr)
			break; // the last page of the address space
		Addr = Next;
	}
	close(lFd[0]);
	close(lFd[1]);
	return bOk;
}

// True when the mappings of /proc/self/maps cover the range without a gap, all
// writable.
static bool MRTC_ProbeWritable(umint _Begin, umint _End)
{
	int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	char Buffer[4096];
	umint Len = 0;
	umint Cursor = _Begin;
	bool bDone = false, bOk = false, bEof = false;
	while (!bDone)
	{
		if (!bEof && Len < sizeof(Buffer))
		{
			ssize_t n = read(fd, Buffer + Len, sizeof(Buffer) - Len);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				bEof = true;
			else
				Len += umint(n);
		}
		char* pEol = static_cast<char*>(memchr(Buffer, '\n', Len));
		if (!pEol)
		{
			if (bEof || Len == sizeof(Buffer))
				break; // no more lines (or a line that cannot be read)
			continue;
		}
		*pEol = 0;
		// "start-end perms offset dev inode path"
		char* p = Buffer;
		umint Start = umint(strtoull(p, &p, 16));
		umint Stop = (*p == '-') ? umint(strtoull(p + 1, &p, 16)) : 0;
		while (*p == ' ')
			p++;
		bool bWrite = p[0] && p[1] == 'w';
		if (Stop > Cursor)
		{
			if (Start > Cursor || !bWrite)
				bDone = true; // a gap or a mapping that cannot be written
			else
			{
				Cursor = Stop;
				if (Cursor >= _End)
					bDone = bOk = true;
			}
		}
		umint LineLen = umint(pEol - Buffer) + 1;
		memmove(Buffer, Buffer + LineLen, Len - LineLen);
		Len -= LineLen;
	}
	close(fd);
	return bOk;
}

bool MRTC_SystemInfo::OS_IsValidPointer(const void* _pMem, umint _Size, bool _bWrite)
{
	if (!_pMem)
		return false;
	umint Begin = umint(_pMem);
	if (Begin > ~umint(0) - _Size)
		return false;
	if (!_Size)
		return true;
	umint End = Begin + _Size;
	if (!MRTC_ProbeReadable(Begin, End))
		return false;
	return !_bWrite || MRTC_ProbeWritable(Begin, End);
}

// ---------------------------------------------------------------------------------
// Dynamic libraries
// ---------------------------------------------------------------------------------
static thread_local char t_LoadError[512] = "";

static void MRTC_KeepLoadError(const char* _pDefault)
{
	const char* pError = dlerror();
	MRTC_CopyText(t_LoadError, sizeof(t_LoadError), pError ? pError : _pDefault);
}

void* MRTC_SystemInfo::OS_LoadLibrary(const char* _pName)
{
	if (!_pName || !_pName[0])
	{
		MRTC_CopyText(t_LoadError, sizeof(t_LoadError), "No library name given.");
		return nullptr;
	}
	dlerror();
	void* hLib = dlopen(_pName, RTLD_NOW | RTLD_LOCAL);
	if (!hLib)
		MRTC_KeepLoadError("The library could not be loaded.");
	else
		t_LoadError[0] = 0;
	return hLib;
}

void* MRTC_SystemInfo::OS_GetProcAddress(void* _hLib, const char* _pName)
{
	if (!_hLib || !_pName)
	{
		MRTC_CopyText(t_LoadError, sizeof(t_LoadError), "No library or symbol name given.");
		return nullptr;
	}
	dlerror();
	void* p = dlsym(_hLib, _pName);
	if (!p)
		MRTC_KeepLoadError("The symbol was not found.");
	return p;
}

void MRTC_SystemInfo::OS_FreeLibrary(void* _hLib)
{
	if (_hLib)
		dlclose(_hLib);
}

const char* MRTC_SystemInfo::OS_GetLoadError()
{
	return t_LoadError;
}
