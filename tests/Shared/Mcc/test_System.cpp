// The system-information record, the clock and the operating-system services.
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MRTC_Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace
{
// Text received by CaptureSysTrace piles up here across calls, so a test clears it before
// installing the sink.
std::string g_SysTrace;
void CaptureSysTrace(const char* _pText)
{
	g_SysTrace += _pText;
}

// Polls a condition every millisecond, for at most about 10 seconds.
template <class TPred>
bool WaitUntil(TPred _Pred)
{
	for (int i = 0; i < 10000; i++)
	{
		if (_Pred())
			return true;
		MRTC_SystemInfo::OS_Sleep(1);
	}
	// One last check after the final sleep, so a condition that came true during that sleep still
	// counts.
	return _Pred();
}

// A record with chosen processor fields (the constructor's own measurement is
// replaced).
MRTC_SystemInfo MakeRecord(const char* _pVendor, int _Family, int _Model, uint32 _Features, uint64 _Hz)
{
	MRTC_SystemInfo Info;
	// The copy is unbounded, so the vendor text has to fit m_CPUVendor. The names used in these
	// tests have 12 characters, like a real x86 vendor string.
	strcpy(Info.m_CPUVendor, _pVendor);
	Info.m_CPUFamily = _Family;
	Info.m_CPUModel = _Model;
	Info.m_CPUFeatures = _Features;
	// With every mask bit set, a feature shows as disabled only once CPU_Disable has cleared its
	// bit.
	Info.m_CPUFeaturesEnabled = 0xffffffff;
	// The frequency goes in before the descriptions are built, because the full description ends
	// with the MHz figure.
	Info.SetFrequency(_Hz);
	Info.BuildDescriptions();
	return Info;
}
} // namespace

// ---------------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------------
TEST(SystemInfo, CalibrationMedianTruncatesToWholeMHzFirst)
{
	// Each sample is cut to whole MHz, then the middle one is taken. In the second case 999.9,
	// 999.95 and 1000.4 become 999, 999 and 1000, so the result is 999 MHz; rounding would give
	// 1000. The eleven samples sort to 0, 1, 2399, 2399, 2400 and so on, and the sixth is 2400.
	// With four samples the third in order is used. NAN and -5e6 turn into 0, so 0, 0, 7 has the
	// median 0.
	struct
	{
		const char* m_pName;
		std::vector<fp64> m_lSamples;
		uint64 m_Hz;
	} lCases[] = {
		{"truncated before the median", {999.9e6, 1000.2e6, 1000.4e6}, 1000000000ull},
		{"truncation, not rounding", {999.9e6, 999.95e6, 1000.4e6}, 999000000ull},
		{"unsorted input", {3000.5e6, 1000.1e6, 2000.9e6}, 2000000000ull},
		{"outliers of eleven samples",
			{2400.3e6, 2400.9e6, 1.0e6, 2399.7e6, 9000.0e6, 2400.1e6, 2400.2e6, 2401.8e6, 0.0, 2400.0e6, 2399.2e6},
			2400000000ull},
		{"even count takes the upper middle", {1e6, 2e6, 3e6, 4e6}, 3000000ull},
		{"unusable samples count as 0", {NAN, -5e6, 7e6}, 0ull},
		{"above 4.29 GHz", {5200.7e6}, 5200000000ull},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(MRTC_SystemInfo::Calibrate_Median(Case.m_lSamples.data(), int(Case.m_lSamples.size())), Case.m_Hz)
			<< Case.m_pName;
	EXPECT_EQ(MRTC_SystemInfo::Calibrate_Median(nullptr, 0), 0ull);
	// Just under 1 MHz truncates to 0 MHz.
	EXPECT_EQ(MRTC_SystemInfo::Calibrate_TruncateMHz(999999.9), 0ull);
	// Infinity counts as an unusable sample and gives 0, whereas a huge finite value such as 1e30
	// is capped instead.
	EXPECT_EQ(MRTC_SystemInfo::Calibrate_TruncateMHz(INFINITY), 0ull);
	// Beyond what 64 bits of hertz hold, the figure stops at 1.8e13 MHz.
	EXPECT_EQ(MRTC_SystemInfo::Calibrate_TruncateMHz(1e30), 18000000000000000000ull);
	// At most 64 samples count: the later ones are left out of the median.
	std::vector<fp64> lMany(64, 1000e6);
	// This makes 130 samples. If all of them counted, the upper middle (index 65) would be 5000
	// MHz; the first 64 alone give 1000 MHz.
	lMany.insert(lMany.end(), 66, 5000e6);
	EXPECT_EQ(MRTC_SystemInfo::Calibrate_Median(lMany.data(), int(lMany.size())), 1000000000ull);

	// A measurement of no time or no samples still takes one sample of a millisecond.
	MRTC_SystemInfo Info = MRTC_GetSystemInfo();
	// Info is a copy here, not a reference, so the new calibration does not overwrite the scale
	// fields of the process-wide record that the clock tests read.
	Info.Calibrate(0, 0);
	EXPECT_GT(Info.m_CyclesPerSecond, 0.0);
	Info.Calibrate(1, 1000);
	EXPECT_GT(Info.m_CyclesPerSecond, 0.0);
}

TEST(SystemInfo, ProcessRecordIsCalibratedAndIdentified)
{
	MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	EXPECT_GE(Info.m_nCPU, 1);
	EXPECT_GT(Info.m_CPUFrequency64, 1ull);
	// Calibration truncates to whole MHz, so nothing is left over below a million.
	EXPECT_EQ(Info.m_CPUFrequency64 % 1000000, 0ull);
	// Exact equality is fine: a whole number of hertz of this size converts to fp64 without loss.
	EXPECT_EQ(Info.m_CyclesPerSecond, fp64(Info.m_CPUFrequency64));
	EXPECT_NEAR(Info.m_SecondsPerCycle * Info.m_CyclesPerSecond, 1.0, 1e-12);
	// The clock must be running, not frozen, when a test starts; the test that freezes it switches
	// it back.
	EXPECT_EQ(Info.m_FrozenTimeSwitch, 0.0f);
#if defined(__x86_64__)
	// CPUID delivers the vendor as three 4-byte registers, hence 12 characters.
	EXPECT_EQ(strlen(Info.m_CPUVendor), 12u);
	// Every x86-64 processor has MMX and SSE.
	EXPECT_TRUE(Info.m_CPUFeatures & MRTC_SystemInfo::CPU_FEATURE_MMX);
	EXPECT_TRUE(Info.m_CPUFeatures & MRTC_SystemInfo::CPU_FEATURE_SSE);
	// The range is that of the four-bit base family in CPUID. Adding the extended family would
	// push newer processors past 15.
	EXPECT_GE(Info.m_CPUFamily, 1);
	EXPECT_LE(Info.m_CPUFamily, 15);
	// The flag and the stepping number have to agree in both directions: set from stepping 6
	// upwards, clear below.
	EXPECT_EQ((Info.m_CPUFeatures & MRTC_SystemInfo::CPU_FEATURE_STEPPING6) != 0, Info.m_CPUStepping >= 6);
#endif
	// The long name must start with the whole short name, so the comparison covers just the short
	// one's length.
	EXPECT_EQ(strncmp(Info.GetCPUName(true), Info.GetCPUName(false), strlen(Info.GetCPUName(false))), 0);
}

TEST(SystemInfo, DescriptionsFollowFeaturesAndMask)
{
	uint32 Both = MRTC_SystemInfo::CPU_FEATURE_MMX | MRTC_SystemInfo::CPU_FEATURE_SSE;
	MRTC_SystemInfo Info = MakeRecord("GenuineIntel", 6, 10, Both, 2400000000ull);
	EXPECT_STREQ(Info.GetCPUName(false), "GenuineIntel, 6th generation, Model 10");
	EXPECT_STREQ(Info.GetCPUName(true), "GenuineIntel, 6th generation, Model 10, MMX, SSE, 2400 Mhz");

	// No BuildDescriptions call follows, so CPU_Disable has to refresh the text itself. The
	// feature stays listed, because the processor still has it, and only gains the "(disabled)"
	// mark.
	Info.CPU_Disable(MRTC_SystemInfo::CPU_FEATURE_SSE);
	EXPECT_STREQ(Info.GetCPUName(true), "GenuineIntel, 6th generation, Model 10, MMX, SSE(disabled), 2400 Mhz");
	Info.CPU_Disable(MRTC_SystemInfo::CPU_FEATURE_MMX);
	EXPECT_STREQ(Info.GetCPUName(true),
		"GenuineIntel, 6th generation, Model 10, MMX(disabled), SSE(disabled), 2400 Mhz");
	// One call can take several feature bits, and it undoes both separate disables.
	Info.CPU_Enable(Both);
	EXPECT_STREQ(Info.GetCPUName(true), "GenuineIntel, 6th generation, Model 10, MMX, SSE, 2400 Mhz");

	MRTC_SystemInfo Plain = MakeRecord("AuthenticAMD", 15, 2, 0, 1000000000ull);
	// Disabling features the processor does not have adds nothing to the text: only bits in
	// m_CPUFeatures are listed.
	Plain.CPU_Disable(Both);
	EXPECT_STREQ(Plain.GetCPUName(true), "AuthenticAMD, 15th generation, Model 2, 1000 Mhz");
}

TEST(SystemInfo, FrequencyAbove32BitsKeepsTheFullTimeScale)
{
	MRTC_SystemInfo Info = MakeRecord("GenuineIntel", 6, 1, 0, 5000000000ull);
	// The 32-bit field stops at its maximum. Plain truncation of 5000000000 would leave 705032704,
	// which looks like a believable but wrong frequency.
	EXPECT_EQ(Info.m_CPUFrequency, 0xffffffffu);
	EXPECT_EQ(Info.m_CPUFrequency64, 5000000000ull);
	// The time scale comes from the 64-bit frequency, not from the capped field; otherwise times
	// would run about 16 percent too long.
	EXPECT_EQ(Info.m_CyclesPerSecond, 5e9);
	EXPECT_DOUBLE_EQ(Info.m_SecondsPerCycle, 1.0 / 5e9);
	EXPECT_NE(std::string(Info.GetCPUName(true)).find(", 5000 Mhz"), std::string::npos);

	// 0 is no measurement: the values stay.
	Info.SetFrequency(0);
	EXPECT_EQ(Info.m_CPUFrequency64, 5000000000ull);
}

TEST(SystemInfo, TimerStartArmsUnlessLocked)
{
	MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	// The initialiser order is flags, value, deadline, as the checks on Locked below show.
	MRTC_SystemInfo::CTimer Timer = {0, 0, 0};
	int64 Before = MRTC_SystemInfo::OS_Clock();
	Info.Timer_Start(Timer, 1.0, 77);
	EXPECT_EQ(Timer.m_Value, 77);
	EXPECT_EQ(Timer.m_Flags, 2u);
	// The deadline is the current counter plus one second of cycles. Before was read earlier, so
	// the deadline can only lie further on; the 1 leaves room for rounding.
	EXPECT_GE(Timer.m_Deadline, Before + int64(Info.m_CyclesPerSecond) - 1);

	// With flag 1 set, Timer_Start must leave all three fields as they are. An unlocked timer ends
	// up with flag 2 instead.
	MRTC_SystemInfo::CTimer Locked = {1, 5, 123};
	Info.Timer_Start(Locked, 1.0, 77);
	EXPECT_EQ(Locked.m_Flags, 1u);
	EXPECT_EQ(Locked.m_Value, 5);
	EXPECT_EQ(Locked.m_Deadline, 123);
}

// ---------------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------------
TEST(SystemClock, GetTimeFollowsTheCounterUnlessFrozen)
{
	// This is the process-wide record itself, so the frozen fields changed below have to be put
	// back before the test ends.
	MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	fp64 a = MRTC_GetTime();
	fp64 b = MRTC_GetTimeSeconds();
	fp64 c = MRTC_GetTime();
	EXPECT_LE(a, c);
	// Two readings of the same function are compared exactly; the two different functions get a
	// microsecond of tolerance.
	EXPECT_LE(a, b + 1e-6);
	EXPECT_LE(b, c + 1e-6);

	Info.m_FrozenTime = 1234.5;
	// The switch goes on only after the frozen time is stored, so a frozen reading cannot return
	// an older value.
	Info.m_FrozenTimeSwitch = 1.0f;
	EXPECT_EQ(MRTC_GetTime(), 1234.5);
	Info.m_FrozenTimeSwitch = 0.0f;
	EXPECT_NE(MRTC_GetTime(), 1234.5);
	// After unfreezing, the time comes from the counter again and does not continue from 1234.5,
	// so it cannot lie before the earlier reading c.
	EXPECT_GE(MRTC_GetTime(), c);
	Info.m_FrozenTime = 0.0;
}

TEST(SystemClock, SleepAsksForAtLeastOneMillisecond)
{
	struct
	{
		int m_In, m_Out;
	} lCases[] = {{0, 1}, {-20, 1}, {1, 1}, {7, 7}, {1500, 1500}};
	for (const auto& Case : lCases)
		EXPECT_EQ(MRTC_SystemInfo::OS_SleepTime(Case.m_In), Case.m_Out) << Case.m_In;
	MRTC_SystemInfo::OS_Sleep(0);

	// A signal caught during the sleep does not cut it short.
	struct sigaction Action = {}, Old = {};
	// An empty handler is needed: the default action of SIGUSR2 ends the process, and an ignored
	// signal would not interrupt the sleep.
	Action.sa_handler = [](int) {};
	sigemptyset(&Action.sa_mask);
	Action.sa_flags = 0; // no restart: the sleep itself sees the interruption
	ASSERT_EQ(sigaction(SIGUSR2, &Action, &Old), 0);
	std::atomic<bool> bAsleep{false};
	// Written by the sleeping thread and read only after the join, so it needs no lock.
	std::chrono::steady_clock::duration Slept{};
	std::thread Sleeper([&] {
		// Set just before the sleep, not during it, which is why the main thread waits a little
		// longer before it sends the signal.
		bAsleep = true;
		auto t0 = std::chrono::steady_clock::now();
		MRTC_SystemInfo::OS_Sleep(150);
		Slept = std::chrono::steady_clock::now() - t0;
	});
	while (!bAsleep)
		std::this_thread::yield();
	// 30 ms lets the thread get well into its 150 ms sleep. A signal that arrived before the sleep
	// began would prove nothing.
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	pthread_kill(Sleeper.native_handle(), SIGUSR2);
	Sleeper.join();
	// The old action returns only after the join, so the signal cannot meet the default action and
	// end the process.
	sigaction(SIGUSR2, &Old, nullptr);
	// The cast drops fractions, so even 149.9 ms would fail.
	EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Slept).count(), 150);
}

// ---------------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------------
TEST(SystemMemory, HeapRegionsReserveCommitDecommitAndFree)
{
	const umint Page = MRTC_SystemInfo::OS_HeapCommitGranularity();
	EXPECT_EQ(Page, 4096u);

	// With false the address range is only reserved; it cannot be read or written until
	// OS_HeapCommit is called on it.
	uint8* p = static_cast<uint8*>(MRTC_SystemInfo::OS_HeapAlloc(16 * Page, false));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(umint(p) % Page, 0u);
	EXPECT_FALSE(MRTC_SystemInfo::OS_IsValidPointer(p, 1, false)); // reserved only

	ASSERT_TRUE(MRTC_SystemInfo::OS_HeapCommit(p, 3 * Page, true));
	EXPECT_TRUE(MRTC_SystemInfo::OS_IsValidPointer(p, 3 * Page, true));
	// One byte more reaches into the fourth page, which is still only reserved.
	EXPECT_FALSE(MRTC_SystemInfo::OS_IsValidPointer(p, 3 * Page + 1, false));
	p[0] = 1;
	p[Page] = 2;
	p[2 * Page] = 3;

	// Only the pages wholly inside the range are given up.
	ASSERT_TRUE(MRTC_SystemInfo::OS_HeapCommit(p + 100, 2 * Page, false));
	// The released range was bytes 100 to 8291. Only page 1 (bytes 4096 to 8191) lies wholly
	// inside it, so pages 0 and 2 keep both their access and their contents.
	EXPECT_TRUE(MRTC_SystemInfo::OS_IsValidPointer(p, Page, true));
	EXPECT_FALSE(MRTC_SystemInfo::OS_IsValidPointer(p + Page, 1, false));
	EXPECT_TRUE(MRTC_SystemInfo::OS_IsValidPointer(p + 2 * Page, Page, true));
	EXPECT_EQ(p[0], 1);
	EXPECT_EQ(p[2 * Page], 3);

	// A page committed again comes back empty.
	ASSERT_TRUE(MRTC_SystemInfo::OS_HeapCommit(p + Page, 1, true));
	// The 2 written here earlier is gone, and a request for a single byte was enough to bring back
	// its page.
	EXPECT_EQ(p[Page], 0);
	MRTC_SystemInfo::OS_HeapFree(p);

	uint8* q = static_cast<uint8*>(MRTC_SystemInfo::OS_HeapAlloc(10000, true));
	ASSERT_NE(q, nullptr);
	memset(q, 0xAB, 10000);
	// 10000 bytes take three pages, 12288 bytes, and the tail of the last page is usable too.
	EXPECT_TRUE(MRTC_SystemInfo::OS_IsValidPointer(q, 3 * Page, true)); // rounded to whole pages
	MRTC_SystemInfo::OS_HeapFree(q);
}

TEST(SystemMemory, HeapRejectsBadRequests)
{
	EXPECT_EQ(MRTC_SystemInfo::OS_HeapAlloc(0, true), nullptr);
	// Rounding this size up to whole pages would wrap around to 0, so it has to be refused before
	// any mapping is made.
	EXPECT_EQ(MRTC_SystemInfo::OS_HeapAlloc(~umint(0) - 100, false), nullptr);
	EXPECT_FALSE(MRTC_SystemInfo::OS_HeapCommit(nullptr, 4096, true));
	// A range that runs past the end of the address space is refused.
	EXPECT_FALSE(MRTC_SystemInfo::OS_HeapCommit(reinterpret_cast<void*>(~umint(0) - 100), 4096, true));
	EXPECT_FALSE(MRTC_SystemInfo::OS_HeapCommit(reinterpret_cast<void*>(~umint(0) - 100), 4096, false));
	MRTC_SystemInfo::OS_HeapFree(nullptr);
	{
		// An empty range, and a release that covers no whole page, change nothing.
		uint8* pRegion = static_cast<uint8*>(MRTC_SystemInfo::OS_HeapAlloc(8192, true));
		ASSERT_NE(pRegion, nullptr);
		pRegion[5000] = 7;
		EXPECT_TRUE(MRTC_SystemInfo::OS_HeapCommit(pRegion, 0, false));
		// Bytes 4000 to 7999 cover neither page 0 (0 to 4095) nor page 1 (4096 to 8191)
		// completely, so nothing is released and the 7 at offset 5000 survives.
		EXPECT_TRUE(MRTC_SystemInfo::OS_HeapCommit(pRegion + 4000, 4000, false));
		EXPECT_TRUE(MRTC_SystemInfo::OS_IsValidPointer(pRegion, 8192, true));
		EXPECT_EQ(pRegion[5000], 7);
		MRTC_SystemInfo::OS_HeapFree(pRegion);
	}

	// An address that is not a region's start is reported and left alone.
	g_SysTrace.clear();
	// The previous sink is kept and put back before the checks, so later trace output does not end
	// up in this buffer.
	PFN_MRTC_TraceSink pfnPrev = MRTC_SetTraceSink(CaptureSysTrace);
	void* p = MRTC_SystemInfo::OS_HeapAlloc(8192, true);
	// This address is inside a live region but not at its start. Freeing it must not release any
	// part of the region, which is checked through p below.
	MRTC_SystemInfo::OS_HeapFree(static_cast<uint8*>(p) + 4096);
	// Static storage that OS_HeapAlloc never returned. It is page-aligned, so alignment alone
	// cannot tell it from a region's start.
	alignas(4096) static uint8 s_Page[8192];
	MRTC_SystemInfo::OS_HeapFree(s_Page + 4096);
	MRTC_SetTraceSink(pfnPrev);
	EXPECT_NE(g_SysTrace.find("MRTC Assert: MRTC_SystemInfo::OS_HeapFree"), std::string::npos);
	EXPECT_TRUE(MRTC_SystemInfo::OS_IsValidPointer(p, 8192, true));
	MRTC_SystemInfo::OS_HeapFree(p);
}

TEST(SystemMemory, CHeapAndFigures)
{
	void* p = MRTC_SystemInfo::OS_Alloc(100);
	ASSERT_NE(p, nullptr);
	// The allocator may round a block up, so its size is only bounded from below.
	EXPECT_GE(MRTC_SystemInfo::OS_MemSize(p), 100u);
	p = MRTC_SystemInfo::OS_Realloc(p, 5000);
	ASSERT_NE(p, nullptr);
	EXPECT_GE(MRTC_SystemInfo::OS_MemSize(p), 5000u);
	MRTC_SystemInfo::OS_Free(p);
	// Reallocating null acts as a plain allocation.
	void* q = MRTC_SystemInfo::OS_Realloc(nullptr, 10);
	EXPECT_NE(q, nullptr);
	MRTC_SystemInfo::OS_Free(q);
	EXPECT_EQ(MRTC_SystemInfo::OS_MemSize(nullptr), 0u);

	uint64 Total = MRTC_SystemInfo::OS_PhysMemTotal();
	uint64 Avail = MRTC_SystemInfo::OS_PhysMemAvail();
	EXPECT_GT(Total, 0u);
	EXPECT_GT(Avail, 0u);
	EXPECT_LE(Avail, Total);
	// These two figures are fixed at 0 here, so a caller cannot use them as a measure of memory.
	EXPECT_EQ(MRTC_SystemInfo::OS_LargestFreeMem(), 0u);
	EXPECT_EQ(MRTC_SystemInfo::OS_UsedMem(), 0u);
}

TEST(SystemMemory, IsValidPointerProbesWithoutTouching)
{
	int Local = 5;
	// A constant with static storage is placed in read-only memory, which is what makes the write
	// case below fail.
	static const char s_Text[] = "read only";
	void* pNone = mmap(nullptr, 8192, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(pNone, MAP_FAILED);
	void* pRead = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(pRead, MAP_FAILED);
	// A readable page followed by an inaccessible one.
	uint8* pMixed = static_cast<uint8*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	ASSERT_NE(pMixed, MAP_FAILED);
	ASSERT_EQ(mprotect(pMixed + 4096, 4096, PROT_NONE), 0);

	// Null is invalid even for size 0, while any other address used here with size 0 is valid. A
	// range is judged by all its pages, not just its start: 200 bytes from offset 4000 end at
	// 4200, past the readable 4096. A size that wraps around the address space is invalid as well.
	struct
	{
		const char* m_pName;
		const void* m_p;
		umint m_Size;
		bool m_bWrite;
		bool m_bValid;
	} lCases[] = {
		{"null", nullptr, 4, false, false},
		{"null, size 0", nullptr, 0, false, false},
		{"stack read", &Local, sizeof(Local), false, true},
		{"stack write", &Local, sizeof(Local), true, true},
		{"size 0", &Local, 0, true, true},
		{"constant read", s_Text, sizeof(s_Text), false, true},
		{"constant write", s_Text, sizeof(s_Text), true, false},
		{"no access", pNone, 1, false, false},
		{"read-only page read", pRead, 8192, false, true},
		{"read-only page write", pRead, 1, true, false},
		{"range runs into a bad page", pMixed + 4000, 200, false, false},
		{"range before the bad page", pMixed, 4096, true, true},
		{"wrapping range", pMixed, ~umint(0), false, false},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(MRTC_SystemInfo::OS_IsValidPointer(Case.m_p, Case.m_Size, Case.m_bWrite), Case.m_bValid)
			<< Case.m_pName;
	munmap(pNone, 8192);
	munmap(pRead, 8192);
	munmap(pMixed, 8192);
}

// ---------------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------------
namespace
{
// These carry data between a test and its ReturnArg thread, so they are atomic. They are shared by
// the thread tests, and each test sets the ones it relies on before creating its thread.
std::atomic<uint64> g_EntryThreadID {0};
std::atomic<size_t> g_EntryStackSize {0};
std::atomic<bool> g_bEntryRelease {false};

// Thread body for the tests: it publishes its ID, then its stack size, waits for the release flag
// and returns its argument as the exit code. A nonzero ID therefore does not mean that the stack
// size is ready yet.
int32 ReturnArg(void* _pArg)
{
	g_EntryThreadID = MRTC_SystemInfo::OS_GetThreadID();
	pthread_attr_t Attr;
	// This GNU call reports the real attributes of the running thread, not the requested ones. It
	// fills Attr with resources that must be destroyed; if it fails, the size stays at 0.
	if (pthread_getattr_np(pthread_self(), &Attr) == 0)
	{
		size_t Size = 0;
		pthread_attr_getstacksize(&Attr, &Size);
		g_EntryStackSize = Size;
		pthread_attr_destroy(&Attr);
	}
	// Holding the thread here lets a test examine it while it is certain to be running.
	while (!g_bEntryRelease)
		MRTC_SystemInfo::OS_Sleep(1);
	return int32(intptr_t(_pArg));
}
} // namespace

TEST(SystemThreads, CreateRunsUntilTheEntryReturns)
{
	g_bEntryRelease = false;
	g_EntryThreadID = 0;
	// The argument becomes the exit code, so this thread will finish with the very value that also
	// stands for "still running".
	void* h = MRTC_SystemInfo::OS_ThreadCreate(ReturnArg, 0, reinterpret_cast<void*>(intptr_t(MRTC_THREAD_STILL_ACTIVE)), 0x8000);
	ASSERT_NE(h, nullptr);
	EXPECT_TRUE(MRTC_SystemInfo::OS_ThreadIsRunning(h));
	EXPECT_EQ(MRTC_SystemInfo::OS_ThreadExitCode(h), MRTC_THREAD_STILL_ACTIVE);
	// 0 means the entry has not reported yet, so the ID is compared only after this wait.
	ASSERT_TRUE(WaitUntil([] { return g_EntryThreadID != 0; }));
	EXPECT_EQ(MRTC_SystemInfo::OS_ThreadGetID(h), g_EntryThreadID.load());
	EXPECT_NE(g_EntryThreadID.load(), MRTC_SystemInfo::OS_GetThreadID());
	EXPECT_EQ(MRTC_SystemInfo::OS_ThreadGetPriorityLevel(h), MRTC_THREAD_PRIORITY_NORMAL);

	g_bEntryRelease = true;
	// The result 259 does not make the thread look alive.
	ASSERT_TRUE(WaitUntil([&] { return !MRTC_SystemInfo::OS_ThreadIsRunning(h); }));
	// The code is the same as it was before the thread ended. Only OS_ThreadIsRunning tells the
	// two states apart.
	EXPECT_EQ(MRTC_SystemInfo::OS_ThreadExitCode(h), MRTC_THREAD_STILL_ACTIVE);
	MRTC_SystemInfo::OS_CloseHandle(h);

	EXPECT_EQ(MRTC_SystemInfo::OS_ThreadCreate(nullptr, 0, nullptr, 0), nullptr);
	EXPECT_EQ(MRTC_SystemInfo::OS_ThreadExitCode(nullptr), 0);
	EXPECT_FALSE(MRTC_SystemInfo::OS_ThreadIsRunning(nullptr));
	// The calling thread was not made by OS_ThreadCreate, so it has no handle to return.
	EXPECT_EQ(MRTC_SystemInfo::OS_ThreadGetCurrent(), nullptr);
	MRTC_SystemInfo::OS_CloseHandle(nullptr);
	EXPECT_EQ(MRTC_SystemInfo::OS_GetProcessID(), uint32(getpid()));
}

TEST(SystemThreads, StackSizeIsAMinimum)
{
	// The default comes from a fresh attribute object, because it depends on the system's
	// settings.
	size_t Default = 0;
	{
		pthread_attr_t Attr;
		pthread_attr_init(&Attr);
		pthread_attr_getstacksize(&Attr, &Default);
		pthread_attr_destroy(&Attr);
	}
	// 0 and 0x8000 (32 KB) are both raised to the default. The last request is larger and, with
	// its extra 123 bytes, no multiple of a page, so it must be rounded up and never down.
	struct
	{
		umint m_Request;
		size_t m_AtLeast;
	} lCases[] = {{0, Default}, {0x8000, Default}, {Default + 3 * 1024 * 1024 + 123, Default + 3 * 1024 * 1024 + 123}};
	for (const auto& Case : lCases)
	{
		// Released in advance, so the entry runs straight through without waiting.
		g_bEntryRelease = true;
		g_EntryStackSize = 0;
		void* h = MRTC_SystemInfo::OS_ThreadCreate(ReturnArg, Case.m_Request, nullptr, 0x8000);
		ASSERT_NE(h, nullptr);
		ASSERT_TRUE(WaitUntil([&] { return !MRTC_SystemInfo::OS_ThreadIsRunning(h); }));
		// The size is read only after the thread has ended, when ReturnArg has surely stored it.
		EXPECT_GE(g_EntryStackSize.load(), Case.m_AtLeast) << Case.m_Request;
		MRTC_SystemInfo::OS_CloseHandle(h);
	}
}

TEST(SystemThreads, ClosingARunningThreadLeavesItRunning)
{
	g_bEntryRelease = false;
	g_EntryThreadID = 0;
	void* h = MRTC_SystemInfo::OS_ThreadCreate(ReturnArg, 0, nullptr, 0x8000);
	ASSERT_NE(h, nullptr);
	// Waiting for the ID makes sure the entry is already running when its handle is closed.
	ASSERT_TRUE(WaitUntil([] { return g_EntryThreadID != 0; }));
	// From here on h must not be used: the record now belongs to the thread and goes away with it.
	MRTC_SystemInfo::OS_CloseHandle(h);
	// The thread still runs and ends by itself; it frees its record when it does.
	g_bEntryRelease = true;
}

// ---------------------------------------------------------------------------------
// Named mutexes
// ---------------------------------------------------------------------------------
TEST(SystemMutex, SameNameGivesTheSameProcessLocalMutex)
{
	void* a = MRTC_SystemInfo::OS_MutexOpen("ZdkTestMutex:1");
	void* b = MRTC_SystemInfo::OS_MutexOpen("ZdkTestMutex:1");
	void* c = MRTC_SystemInfo::OS_MutexOpen("ZdkTestMutex:2");
	void* d = MRTC_SystemInfo::OS_MutexOpen("zdktestmutex:1");
	void* u1 = MRTC_SystemInfo::OS_MutexOpen(nullptr);
	void* u2 = MRTC_SystemInfo::OS_MutexOpen("");
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a, b);
	EXPECT_NE(a, c);
	EXPECT_NE(a, d); // names are case-sensitive
	EXPECT_NE(u1, nullptr);
	// A null name still yields a mutex, but not a shared one: u1 matches none of the handles it is
	// compared with.
	EXPECT_NE(u1, u2);
	EXPECT_NE(u1, a);
	MRTC_SystemInfo::OS_MutexClose(b);
	MRTC_SystemInfo::OS_CloseHandle(b);
	// Two closes match the two opens of this name, yet the name still leads to the same mutex, and
	// a stays usable below.
	EXPECT_EQ(MRTC_SystemInfo::OS_MutexOpen("ZdkTestMutex:1"), a);

	// Recursive for the owner; only the owner can release it.
	EXPECT_TRUE(MRTC_SystemInfo::OS_MutexWait(a));
	EXPECT_TRUE(MRTC_SystemInfo::OS_MutexWait(a));
	// Starts as true so that the check fails unless the other thread really ran and was refused.
	bool bOtherReleased = true;
	std::thread Other([&] { bOtherReleased = MRTC_SystemInfo::OS_MutexRelease(a); });
	Other.join();
	EXPECT_FALSE(bOtherReleased);
	EXPECT_TRUE(MRTC_SystemInfo::OS_MutexRelease(a));
	EXPECT_TRUE(MRTC_SystemInfo::OS_MutexRelease(a));
	// Two waits need two releases; a third finds the mutex no longer owned and fails.
	EXPECT_FALSE(MRTC_SystemInfo::OS_MutexRelease(a));

	EXPECT_FALSE(MRTC_SystemInfo::OS_MutexWait(nullptr));
	EXPECT_FALSE(MRTC_SystemInfo::OS_MutexRelease(nullptr));
}

TEST(SystemMutex, MutexLockExcludesOtherThreads)
{
	void* h = MRTC_SystemInfo::OS_MutexOpen("ZdkTestMutex:counter");
	// A plain int on purpose: only the mutex protects it, so a lost update would leave the total
	// below 40000.
	int Counter = 0;
	auto Work = [&] {
		// Each thread opens the mutex by name itself, so the exclusion also depends on the name
		// giving both the same mutex.
		MRTC_MutexLock Lock(MRTC_SystemInfo::OS_MutexOpen("ZdkTestMutex:counter"));
		for (int i = 0; i < 20000; i++)
		{
			// Locking anew in every round makes the two threads compete up to 20000 times each,
			// rather than run one after the other.
			Lock.Lock();
			Counter++;
			Lock.Unlock();
		}
	};
	std::thread A(Work), B(Work);
	A.join();
	B.join();
	EXPECT_EQ(Counter, 40000);

	MRTC_MutexLock Lock;
	Lock.Lock(); // no mutex: nothing happens
	Lock.Unlock();
	Lock.SetMutex(h);
	EXPECT_EQ(Lock.GetMutex(), h);
}

// ---------------------------------------------------------------------------------
// Dynamic libraries
// ---------------------------------------------------------------------------------
TEST(SystemLibrary, LoadFindAndFree)
{
	void* hLib = MRTC_SystemInfo::OS_LoadLibrary("libm.so.6");
	ASSERT_NE(hLib, nullptr) << MRTC_SystemInfo::OS_GetLoadError();
	// After a successful load the error text is empty, so it can be used to tell success from
	// failure.
	EXPECT_STREQ(MRTC_SystemInfo::OS_GetLoadError(), "");
	typedef double (*PFN_Cos)(double);
	// The symbol comes back as an untyped address. The cast has to match the real signature of
	// cos, as nothing checks it.
	PFN_Cos pfnCos = reinterpret_cast<PFN_Cos>(MRTC_SystemInfo::OS_GetProcAddress(hLib, "cos"));
	ASSERT_NE(pfnCos, nullptr);
	EXPECT_EQ(pfnCos(0.0), 1.0);

	EXPECT_EQ(MRTC_SystemInfo::OS_GetProcAddress(hLib, "zdk_no_such_symbol"), nullptr);
	// A failed symbol lookup sets the same error text as a failed load, and the text names the
	// symbol.
	EXPECT_NE(std::string(MRTC_SystemInfo::OS_GetLoadError()).find("zdk_no_such_symbol"), std::string::npos);
	EXPECT_EQ(MRTC_SystemInfo::OS_GetProcAddress(nullptr, "cos"), nullptr);
	MRTC_SystemInfo::OS_FreeLibrary(hLib);
	MRTC_SystemInfo::OS_FreeLibrary(nullptr);
}

TEST(SystemLibrary, MissingLibraryGivesNullAndAReason)
{
	EXPECT_EQ(MRTC_SystemInfo::OS_LoadLibrary("libzdk_does_not_exist.so"), nullptr);
	// Copied into a string, because the next failing load sets a new text.
	std::string Error = MRTC_SystemInfo::OS_GetLoadError();
	EXPECT_NE(Error.find("libzdk_does_not_exist.so"), std::string::npos) << Error;

	EXPECT_EQ(MRTC_SystemInfo::OS_LoadLibrary(nullptr), nullptr);
	// A null name fails before any file is looked for, but it still leaves a reason.
	EXPECT_STRNE(MRTC_SystemInfo::OS_GetLoadError(), "");

	// The reason belongs to the thread that failed.
	std::string OtherError = "unset";
	// This thread has just failed a load, while the new one has not failed at all and must see no
	// error. The starting value "unset" shows that the assignment really took place.
	std::thread Other([&] { OtherError = MRTC_SystemInfo::OS_GetLoadError(); });
	Other.join();
	EXPECT_EQ(OtherError, "");
}
