// Memory diagnostics: debug blocks and guards, fill checks and repair, leak and
// tracking reports.
#include "MDA_MemoryManager.h"
#include "MDA_Pool.h"
#include "MDA_Vector.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
	std::string g_DbgTrace;
	void DbgTraceSink(const char* _pText) { g_DbgTrace += _pText; }

	class CDbgTraceCapture
	{
		PFN_MRTC_TraceSink m_pfnOld;

	public:
		CDbgTraceCapture()
		{
			g_DbgTrace.clear();
			m_pfnOld = MRTC_SetTraceSink(DbgTraceSink);
		}
		~CDbgTraceCapture() { MRTC_SetTraceSink(m_pfnOld); }
		bool Has(const char* _pText) const { return g_DbgTrace.find(_pText) != std::string::npos; }
		const std::string& Text() const { return g_DbgTrace; }
		void Clear() { g_DbgTrace.clear(); }
	};

	class CDebugHeap : public CDA_MemoryManager
	{
	public:
		CDebugHeap() { m_bDebugMemory = 1; }
		~CDebugHeap() { Destroy(); }
		umint BlockSizeOfDebug(void* _p) { return GetBlockSizeOf((SDA_Defraggable*)((uint8*)_p - MM_DEBUGFRONT)); }
	};

	const char* const TEST_FILE = "game/units.cpp";
}

TEST(MemoryDebug, DebugBlockLayout)
{
	CDebugHeap Heap;
	uint8* p = (uint8*)Heap.AllocDebug(1, 1, TEST_FILE, 42);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(umint(p) % 16, 0u);
	// 1 + 80 rounded up to 16: a 96-byte block with 15 padding bytes of 0xFD.
	EXPECT_EQ(Heap.BlockSizeOfDebug(p), 96u);
	EXPECT_EQ(Heap.MemorySize(p), 16u);
	uint8* b = p - MM_DEBUGFRONT;
	EXPECT_EQ(((SDA_Defraggable*)b)->GetKind(), MM_KIND_DEBUG);
	for (int i = 16; i < 24; ++i)
		EXPECT_EQ(b[i], 0xfd) << i;
	EXPECT_EQ(b[24], 0xbe);
	for (int i = 1; i < 16; ++i)
		EXPECT_EQ(p[i], 0xfd) << i;
	for (int i = 0; i < 16; ++i)
		EXPECT_EQ(p[16 + i], 0xfd) << i; // end guard
	int Seq = Heap.GetSequenceMark();
	void* q = Heap.Alloc(5);
	EXPECT_EQ(Heap.GetSequenceMark(), Seq + 1);
	Heap.Free(q);
	Heap.Free(p);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
}

TEST(MemoryDebug, OverrunOfAnExactBlockIsReportedAtFree)
{
	struct SCase
	{
		umint m_Size;
		bool m_bReported;
	} lCases[] = {
		{16, true},  // 16 + 80 = 96: the byte after the data is the first end guard byte
		{32, true},
		{20, false}, // padding follows the data: the overrun lands in it
	};
	for (const SCase& Case : lCases)
	{
		CDebugHeap Heap;
		uint8* p = (uint8*)Heap.Alloc(Case.m_Size);
		ASSERT_NE(p, nullptr);
		p[Case.m_Size] = 0;
		CDbgTraceCapture Trace;
		Heap.Free(p);
		EXPECT_EQ(Trace.Has("Damage at end of block when freeing"), Case.m_bReported) << Case.m_Size;
	}
}

TEST(MemoryDebug, UnderrunIsReportedAtFree)
{
	CDebugHeap Heap;
	uint8* p = (uint8*)Heap.Alloc(16);
	p[-2] = 0;
	CDbgTraceCapture Trace;
	Heap.Free(p);
	EXPECT_TRUE(Trace.Has("Damage at start of block when freeing"));
}

TEST(MemoryDebug, CheckMemoryReportsAndRepairsFillDamage)
{
	CDebugHeap Heap;
	uint8* p = (uint8*)Heap.Alloc(16);
	uint8* q = (uint8*)Heap.Alloc(64);
	Heap.Free(q); // a free block after p: filled with 0xDD
	EXPECT_TRUE(Heap.CheckMemory());
	p[16] = 0x11;  // end guard
	q[40] = 0x22;  // freed memory
	{
		CDbgTraceCapture Trace;
		EXPECT_FALSE(Heap.CheckMemory());
		EXPECT_TRUE(Trace.Has("Damage at end of block. (See above)"));
		EXPECT_TRUE(Trace.Has("Damage in freed memory. (See above)"));
		EXPECT_TRUE(Trace.Has("resetting memory to 0xfd"));
	}
	EXPECT_EQ(p[16], 0xfd);
	EXPECT_EQ(q[40], 0xdd);
	EXPECT_TRUE(Heap.CheckMemory());
	// With the debug switch off nothing is walked.
	Heap.m_bDebugMemory = 0;
	p[16] = 0;
	EXPECT_TRUE(Heap.CheckMemory());
	p[16] = 0xfd;
	Heap.m_bDebugMemory = 1;
	Heap.Free(p);
}

TEST(MemoryDebug, WriteAfterFreeIsFoundByTheNextAllocation)
{
	CDebugHeap Heap;
	uint8* p = (uint8*)Heap.Alloc(200);
	Heap.Free(p);
	p[100] = 1;
	CDbgTraceCapture Trace;
	void* q = Heap.Alloc(200);
	EXPECT_TRUE(Trace.Has("Freed memory was overwritten"));
	Heap.Free(q);
}

TEST(MemoryDebug, DebugShrinkKeepsTheTrailer)
{
	CDebugHeap Heap;
	uint8* p = (uint8*)Heap.AllocDebug(300, 1, TEST_FILE, 7);
	memset(p, 0x33, 300);
	EXPECT_EQ(Heap.Realloc(p, 40), p);
	EXPECT_EQ(Heap.MemorySize(p), 48u);
	CDbgTraceCapture Trace;
	EXPECT_TRUE(Heap.CheckMemory());
	Heap.Free(p);
	EXPECT_FALSE(Trace.Has("Damage"));
	EXPECT_EQ(Heap.GetUsedMem(), 0);
}

TEST(MemoryDebug, AlignedDebugBlocksHoldTheRequestInsideTheirGuards)
{
	CDebugHeap Heap;
	Heap.m_bLeakReport = 1;
	void* pProbe = Heap.Alloc(1);
	const umint Start = umint(pProbe) - MM_DEBUGFRONT;
	Heap.Free(pProbe);
	for (umint Alignment : {32, 64, 256})
	{
		SCOPED_TRACE(Alignment);
		// A lead block that puts the next caller address on the boundary: the worst case,
		// where the aligned address lies a whole alignment further on.
		umint PadBlock = (Alignment - (Start + MM_DEBUGFRONT) % Alignment) % Alignment;
		while (PadBlock < MM_DEBUGOVERHEAD + 16)
			PadBlock += Alignment;
		void* pLead = Heap.Alloc(PadBlock - MM_DEBUGOVERHEAD);
		ASSERT_EQ(Heap.BlockSizeOfDebug(pLead), PadBlock);
		uint8* p = (uint8*)Heap.AllocAlign(100, Alignment);
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(umint(p) % Alignment, 0u);
		EXPECT_GE(Heap.MemorySize(p), 100u);
		memset(p, 0x5a, 100);
		Heap.Free(pLead);
		CDbgTraceCapture Trace;
		EXPECT_TRUE(Heap.CheckMemory()) << Trace.Text();
		// It is a tracked block of the heap's own and counts as a leak while it lives.
		Heap.DisplayLeaks();
		EXPECT_TRUE(Trace.Has("MEMORY LEAKS DETECTED")) << Trace.Text();
		Trace.Clear();
		Heap.Free(p);
		EXPECT_FALSE(Trace.Has("Damage")) << Trace.Text();
		EXPECT_TRUE(Heap.CheckMemory()) << Trace.Text();
	}
	EXPECT_EQ(Heap.GetUsedMem(), 0);
}

TEST(MemoryDebug, LeakReportNamesFileLineAndData)
{
	CDebugHeap Heap;
	Heap.m_bLeakReport = 1;
	char* p = (char*)Heap.AllocDebug(10, 1, TEST_FILE, 42);
	memcpy(p, "leak\x01" "data", 10);
	void* pSkipped = Heap.AllocDebug(10, 2, TEST_FILE, 43);
	CDbgTraceCapture Trace;
	Heap.DisplayLeaks();
	EXPECT_TRUE(Trace.Has("MEMORY LEAKS DETECTED"));
	EXPECT_TRUE(Trace.Has("game/units.cpp(42) : 16 leaked uint8s at (0x"));
	EXPECT_FALSE(Trace.Has("(43)"));
	EXPECT_TRUE(Trace.Has("<leak data"));
	EXPECT_TRUE(Trace.Has("6C65616B0164617461")); // "leak\1data" in hex
	Trace.Clear();
	Heap.m_bSharedProcess = 1;
	Heap.DisplayLeaks();
	EXPECT_TRUE(Trace.Has("There might be a memory leak"));
	Heap.Free(p);
	Heap.Free(pSkipped);
}

TEST(MemoryDebug, TrackingCountsByScopeGroupAndHidesIgnore)
{
	CDebugHeap Heap;
	Heap.MemTracking_Start();
	void* lBlocks[4];
	{
		MRTC_ProfileScope Scope("LoadUnits", "Units");
		lBlocks[0] = Heap.Alloc(2000000);
		lBlocks[1] = Heap.Alloc(100);
	}
	{
		MRTC_ProfileScope Scope("Scratch", "IGNORE");
		lBlocks[2] = Heap.Alloc(100);
	}
	{
		MRTC_ProfileScope Scope("Sound", "Audio");
		lBlocks[3] = Heap.Alloc(10);
		Heap.Free(lBlocks[3]);
	}
	CDbgTraceCapture Trace;
	Heap.MemTracking_Report(true);
	EXPECT_TRUE(Trace.Has("___________________________MEMORYTRACK_________________________:\n"));
	// 2000000 + 80 rounded to 16 = 2000080, + 192 (100 + 80 rounded) = 2000272.
	EXPECT_TRUE(Trace.Has("Units               , MemDelta:    2 000 272 b, dAlloc            2 =            2 -           0"))
		<< Trace.Text();
	EXPECT_TRUE(Trace.Has("LoadUnits"));
	EXPECT_FALSE(Trace.Has("IGNORE"));
	EXPECT_FALSE(Trace.Has("Audio")); // its bytes did not change
	// A second report shows nothing new.
	Trace.Clear();
	Heap.MemTracking_Report(false);
	EXPECT_EQ(Trace.Text(), "");

	TList_Vector<CDA_MemoryManager::SMemInfo> lInfo;
	Heap.MemTracking_GetMemUsageInfo(lInfo, nullptr);
	ASSERT_EQ(lInfo.Len(), 3);
	EXPECT_STREQ(lInfo[0].m_Name, "Units");
	EXPECT_EQ(lInfo[0].m_Bytes, 2000272);
	EXPECT_EQ(lInfo[0].m_nLive, 2);
	TList_Vector<CDA_MemoryManager::SMemInfo> lSub;
	Heap.MemTracking_GetMemUsageInfo(lSub, "Units");
	ASSERT_EQ(lSub.Len(), 1);
	EXPECT_NE(std::string(lSub[0].m_Name).find("LoadUnits"), std::string::npos);

	Trace.Clear();
	Heap.MemTracking_ReportMemUsage(0);
	EXPECT_TRUE(Trace.Has("Memory usage report:\n\n"));
	EXPECT_TRUE(Trace.Has("Units               , Memused:    2 000 272 in 2 allocations, Activity: 2 Allocations, 0 Deletions\n"));
	EXPECT_TRUE(Trace.Has("Total               , Memused: "));
	// The heaviest class comes first.
	EXPECT_LT(Trace.Text().find("Units"), Trace.Text().find("IGNORE"));
	for (int i = 0; i < 3; ++i)
		Heap.Free(lBlocks[i]);
	Heap.MemTracking_Stop();
}

TEST(MemoryDebug, GroupedNumbersInReports)
{
	// The usage report prints bytes in the grouped form, read here from the "Total"
	// line: three groups above 999999, one group below 1000.
	CDebugHeap Heap;
	void* p = Heap.Alloc(1234560 - 80); // a block of 1234560 bytes
	CDbgTraceCapture Trace;
	Heap.MemTracking_ReportMemUsage(0);
	EXPECT_TRUE(Trace.Has("Total               , Memused:    1 234 560\n")) << Trace.Text();
	Heap.Free(p);
	Trace.Clear();
	void* q = Heap.Alloc(1);
	Heap.MemTracking_ReportMemUsage(1);
	EXPECT_TRUE(Trace.Has("Total               , Memused:           96\n")) << Trace.Text();
	Heap.Free(q);
}

TEST(MemoryDebug, ShowAllocsTracesMatchingClass)
{
	CDebugHeap Heap;
	Heap.ShowAllocs("Units");
	CDbgTraceCapture Trace;
	void* p;
	void* q;
	{
		MRTC_ProfileScope Scope("Load", "Units");
		p = Heap.AllocDebug(12, 1, TEST_FILE, 9);
	}
	{
		MRTC_ProfileScope Scope("Load", "Other");
		q = Heap.AllocDebug(13, 1, TEST_FILE, 10);
	}
	EXPECT_TRUE(Trace.Has("game/units.cpp(9) : Units alloced 12 bytes.\n"));
	EXPECT_FALSE(Trace.Has("(10)"));
	Heap.HideAllocs();
	Heap.Free(p);
	Heap.Free(q);
}

TEST(MemoryDebug, DebugReallocGrowsIntoANewDebugBlockAndShrinksInPlace)
{
	CDebugHeap Heap;
	Heap.m_bLeakReport = 1;
	// No block yet: a debug block of the caller's file and line.
	uint8* p = (uint8*)Heap.ReallocDebug(nullptr, 20, 1, TEST_FILE, 10);
	ASSERT_NE(p, nullptr);
	for (int i = 0; i < 20; ++i)
		p[i] = uint8(i + 1);

	// Growth: a new debug block holding the old bytes, named by the growing call.
	uint8* q = (uint8*)Heap.ReallocDebug(p, 500, 1, TEST_FILE, 11);
	ASSERT_NE(q, nullptr);
	EXPECT_NE(q, p);
	for (int i = 0; i < 20; ++i)
		ASSERT_EQ(q[i], uint8(i + 1)) << i;
	memset(q + 20, 0x44, 480);
	{
		CDbgTraceCapture Trace;
		EXPECT_TRUE(Heap.CheckMemory());
		Heap.DisplayLeaks();
		EXPECT_TRUE(Trace.Has("game/units.cpp(11) : 512 leaked uint8s")) << Trace.Text();
		EXPECT_FALSE(Trace.Has("(10)")) << Trace.Text();
	}

	// A shrink keeps the block, its bytes and its guards.
	EXPECT_EQ(Heap.ReallocDebug(q, 40, 1, TEST_FILE, 12), q);
	EXPECT_EQ(q[0], 1);
	EXPECT_EQ(q[39], 0x44);
	{
		CDbgTraceCapture Trace;
		EXPECT_TRUE(Heap.CheckMemory());
		EXPECT_FALSE(Trace.Has("Damage"));
	}

	// A growth past the largest request fails and leaves the block as it was.
	EXPECT_EQ(Heap.ReallocDebug(q, umint(0x7fffffff) * 4, 1, TEST_FILE, 13), nullptr);
	EXPECT_EQ(q[39], 0x44);

	// Size 0 frees; the freed address is then refused, not reused.
	EXPECT_EQ(Heap.ReallocDebug(q, 0, 1, TEST_FILE, 14), nullptr);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	CDbgTraceCapture Trace;
	EXPECT_EQ(Heap.ReallocDebug(q, 800, 1, TEST_FILE, 15), nullptr);
	EXPECT_TRUE(Trace.Has("Memory error"));
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_TRUE(Heap.IsHeapOk());
}

// The detailed report lists only the scopes whose counts moved since the last report,
// the usage report leaves out empty scopes below level 2, the per-class query only
// the scopes still holding memory, and a stopped tracking reports nothing.
TEST(MemoryDebug, ReportsListOnlyScopesThatMatter)
{
	CDebugHeap Heap;
	Heap.MemTracking_Start();
	void *pUnits, *pLoad, *pPlay;
	{
		MRTC_ProfileScope Scope("LoadUnits", "Units");
		pUnits = Heap.Alloc(100);
	}
	{
		MRTC_ProfileScope Scope("LoadAudio", "Audio");
		pLoad = Heap.Alloc(200);
	}
	{
		MRTC_ProfileScope Scope("PlayAudio", "Audio");
		pPlay = Heap.Alloc(300);
	}
	CDbgTraceCapture Trace;
	Heap.MemTracking_Report(true);
	Heap.Free(pPlay); // a block of 384 bytes (300 + 80, rounded up to 16)
	Trace.Clear();
	Heap.MemTracking_Report(true);
	EXPECT_TRUE(Trace.Has("Audio               , MemDelta:         -384 b, dAlloc           -1 =            0 -           1")) << Trace.Text();
	EXPECT_TRUE(Trace.Has("            -384 b, dAllocs           -1 =            0 -           1, ")) << Trace.Text();
	EXPECT_TRUE(Trace.Has("PlayAudio\n"));
	EXPECT_FALSE(Trace.Has("LoadAudio"));
	EXPECT_FALSE(Trace.Has("Units"));

	for (int Level : {1, 2})
	{
		SCOPED_TRACE(Level);
		Trace.Clear();
		Heap.MemTracking_ReportMemUsage(Level);
		EXPECT_TRUE(Trace.Has("Audio               , Memused:          288 in 1 allocations, Activity: 2 Allocations, 1 Deletions\n"))
			<< Trace.Text();
		EXPECT_TRUE(Trace.Has("LoadAudio"));
		EXPECT_EQ(Trace.Has("PlayAudio"), Level == 2);
	}

	TList_Vector<CDA_MemoryManager::SMemInfo> lInfo;
	Heap.MemTracking_GetMemUsageInfo(lInfo, "Audio");
	ASSERT_EQ(lInfo.Len(), 1);
	EXPECT_NE(std::string(lInfo[0].m_Name).find("LoadAudio"), std::string::npos);
	EXPECT_EQ(lInfo[0].m_Bytes, 288);
	EXPECT_EQ(lInfo[0].m_nLive, 1);
	TList_Vector<CDA_MemoryManager::SMemInfo> lNone;
	Heap.MemTracking_GetMemUsageInfo(lNone, "audio"); // names are case-sensitive
	EXPECT_EQ(lNone.Len(), 0);

	Heap.MemTracking_Stop();
	Heap.Free(pLoad);
	Trace.Clear();
	Heap.MemTracking_Report(true);
	EXPECT_EQ(Trace.Text(), "");
	Heap.Free(pUnits);
}

// Debug allocations from source files the manager has no record of, made while the
// record pool cannot grow, are still served; once the pool's page is full their leak
// lines name no file, and a later allocation from such a file (the pool working
// again) records it.
TEST(MemoryDebug, AllocationGoesOnWithoutItsFileRecord)
{
	CDebugHeap Heap;
	Heap.m_bLeakReport = 1;
	// The file is known by its name's address: every entry is a file of its own.
	const int nFiles = 400; // more records than one 64 KiB pool page holds
	std::vector<std::string> lNames;
	for (int i = 0; i < nFiles; ++i)
		lNames.push_back("game/file" + std::to_string(i) + ".cpp");
	std::vector<void*> lBlocks;
	void* pFirst = Heap.AllocDebug(10, 1, TEST_FILE, 1); // the heap's own records are had
	CDA_Pool_Static::FailNextPageRequests(1 << 30);
	for (int i = 0; i < nFiles; ++i)
		lBlocks.push_back(Heap.AllocDebug(10, 1, lNames[size_t(i)].c_str(), i));
	CDA_Pool_Static::FailNextPageRequests(0);
	for (void* p : lBlocks)
		ASSERT_NE(p, nullptr);
	CDbgTraceCapture Trace;
	Heap.DisplayLeaks();
	int nNamed = 0, nUnnamed = 0, iFirstUnnamed = -1;
	for (int i = 0; i < nFiles; ++i)
		if (Trace.Has((lNames[size_t(i)] + "(" + std::to_string(i) + ") : 16 leaked uint8s").c_str()))
			++nNamed;
		else if (iFirstUnnamed < 0)
			iFirstUnnamed = i;
	for (size_t i = Trace.Text().find("?(?) : 16 leaked uint8s"); i != std::string::npos; i = Trace.Text().find("?(?) : 16 leaked uint8s", i + 1))
		++nUnnamed;
	EXPECT_GT(nNamed, 0);
	ASSERT_GT(nUnnamed, 0) << "the record pool never needed a new page";
	EXPECT_EQ(nNamed + nUnnamed, nFiles);
	EXPECT_TRUE(Trace.Has("game/units.cpp(1) : 16 leaked uint8s"));

	Heap.Free(lBlocks[size_t(iFirstUnnamed)]);
	lBlocks[size_t(iFirstUnnamed)] = Heap.AllocDebug(10, 1, lNames[size_t(iFirstUnnamed)].c_str(), 9999);
	Trace.Clear();
	Heap.DisplayLeaks();
	EXPECT_TRUE(Trace.Has((lNames[size_t(iFirstUnnamed)] + "(9999) : 16 leaked uint8s").c_str())) << Trace.Text();
	for (void* p : lBlocks)
		Heap.Free(p);
	Heap.Free(pFirst);
}

// An allocation made while the tracking records cannot be had is served untracked;
// its free later leaves the counts of the class recorded afterwards alone.
TEST(MemoryDebug, TrackingSkipsWhatItCannotRecord)
{
	CDebugHeap Heap;
	void* pWarm = Heap.AllocDebug(10, 5, TEST_FILE, 1); // the heap's own records are had; type 5 is never tracked
	Heap.MemTracking_Start();
	void* p;
	{
		MRTC_ProfileScope Scope("LoadUnits", "Units");
		CDA_Pool_Static::FailNextPageRequests(1 << 30);
		p = Heap.Alloc(100);
		CDA_Pool_Static::FailNextPageRequests(0);
	}
	ASSERT_NE(p, nullptr);
	TList_Vector<CDA_MemoryManager::SMemInfo> lInfo;
	Heap.MemTracking_GetMemUsageInfo(lInfo, nullptr);
	EXPECT_EQ(lInfo.Len(), 0);

	void* q;
	{
		MRTC_ProfileScope Scope("LoadUnits", "Units");
		q = Heap.Alloc(100);
	}
	Heap.Free(p);
	lInfo.Clear();
	Heap.MemTracking_GetMemUsageInfo(lInfo, nullptr);
	ASSERT_EQ(lInfo.Len(), 1);
	EXPECT_STREQ(lInfo[0].m_Name, "Units");
	EXPECT_EQ(lInfo[0].m_Bytes, 192);
	EXPECT_EQ(lInfo[0].m_nLive, 1);
	Heap.Free(q);
	lInfo.Clear();
	Heap.MemTracking_GetMemUsageInfo(lInfo, nullptr);
	ASSERT_EQ(lInfo.Len(), 1);
	EXPECT_EQ(lInfo[0].m_Bytes, 0);
	EXPECT_EQ(lInfo[0].m_nLive, 0);
	Heap.MemTracking_Stop();
	Heap.Free(pWarm);
}
