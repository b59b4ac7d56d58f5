// Own-heap mode of the memory manager: split and merge, exhaustion, aligned blocks,
// realloc, refused double frees and pool failures.
#include "MDA_MemoryManager.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
	std::string g_MemTrace;
	void MemTraceSink(const char* _pText) { g_MemTrace += _pText; }

	class CMemTraceCapture
	{
		PFN_MRTC_TraceSink m_pfnOld;

	public:
		CMemTraceCapture()
		{
			g_MemTrace.clear();
			m_pfnOld = MRTC_SetTraceSink(MemTraceSink);
		}
		~CMemTraceCapture() { MRTC_SetTraceSink(m_pfnOld); }
		bool Has(const char* _pText) const { return g_MemTrace.find(_pText) != std::string::npos; }
	};

	// A private own heap; counts its chunk requests.
	class CTestHeap : public CDA_MemoryManager
	{
	public:
		int m_nHeapAllocs = 0;
		int m_nHeapFrees = 0;
		umint m_LastHeapSize = 0; // size of the last chunk requested
		bool m_bRefuseHeap = false; // the system has no memory for a chunk
		CTestHeap() {}
		// InitStatic from here, so that the chunk request reaches this class's AllocHeap.
		CTestHeap(umint _Size) { InitStatic(_Size, false); }
		~CTestHeap() { Destroy(); }
		void* AllocHeap(umint _Size, bool _bCommit) override
		{
			++m_nHeapAllocs;
			m_LastHeapSize = _Size;
			return m_bRefuseHeap ? nullptr : CDA_MemoryManager::AllocHeap(_Size, _bCommit);
		}
		void FreeHeap(void* _pMem) override
		{
			++m_nHeapFrees;
			CDA_MemoryManager::FreeHeap(_pMem);
		}
		using CDA_MemoryManager::m_lSizeClasses;
		using CDA_MemoryManager::GetBlockSizeOf;
		using CDA_MemoryManager::AllocImp;
		using CDA_MemoryManager::AllocDebugImp;
		SDA_Defraggable* BlockOf(void* _p) { return (SDA_Defraggable*)((uint8*)_p - MM_HEADER); }
		umint SizeOf(void* _p) { return GetBlockSizeOf(BlockOf(_p)); }
	};
}

TEST(MemoryManager, SplitsOnlyWhenTheRemainderExceeds16Bytes)
{
	// A free block of 96 bytes (a 128-byte heap after one 32-byte block) serves a
	// need of 64 (remainder 32: split) and a need of 80 (remainder 16: whole block).
	struct SCase
	{
		umint m_Request;
		umint m_Block;
		int m_nFree;
	} lCases[] = {
		{48, 64, 1},  // need 64, remainder 32: split
		{64, 96, 0},  // need 80, remainder 16: handed out whole
		{65, 96, 0},  // need 96: exact
	};
	for (const SCase& Case : lCases)
	{
		CTestHeap Heap(128);
		void* pFirst = Heap.Alloc(1);
		ASSERT_NE(pFirst, nullptr);
		EXPECT_EQ(Heap.SizeOf(pFirst), 32u);
		EXPECT_EQ(Heap.GetLargestFreeMem(), 96);
		void* p = Heap.Alloc(Case.m_Request);
		ASSERT_NE(p, nullptr) << Case.m_Request;
		EXPECT_EQ(Heap.SizeOf(p), Case.m_Block) << Case.m_Request;
		EXPECT_EQ(Heap.GetNumSizeClasses(), Case.m_nFree) << Case.m_Request;
		EXPECT_EQ(Heap.GetUsedMem(), int(32 + Case.m_Block));
		EXPECT_TRUE(Heap.IsHeapOk());
	}
}

TEST(MemoryManager, ZeroByteRequestGetsTheSmallestBlockAnd16ByteAlignment)
{
	CTestHeap Heap;
	void* p0 = Heap.Alloc(0);
	ASSERT_NE(p0, nullptr);
	EXPECT_EQ(Heap.SizeOf(p0), MM_MINBLOCK);
	EXPECT_EQ(Heap.MemorySize(p0), MM_MINBLOCK - MM_HEADER);
	for (umint Size : {1, 3, 7, 15, 17, 100, 255})
	{
		void* p = Heap.Alloc(Size);
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(umint(p) % 16, 0u) << Size;
		EXPECT_GE(Heap.MemorySize(p), Size);
	}
	EXPECT_EQ(Heap.m_nHeapAllocs, 1);
}

TEST(MemoryManager, FreeMergesBothNeighboursIntoOneClass)
{
	CTestHeap Heap(1024);
	void* a = Heap.Alloc(16); // 32-byte blocks
	void* b = Heap.Alloc(16);
	void* c = Heap.Alloc(32); // 48
	void* d = Heap.Alloc(16); // keeps c's run away from the tail
	ASSERT_TRUE(a && b && c && d);
	Heap.Free(a);
	Heap.Free(c);
	// Free classes now: 32 (a), 48 (c), tail.
	EXPECT_EQ(Heap.GetNumSizeClasses(), 3);
	Heap.Free(b);
	// a, b and c are one free block of 112 bytes; the 32 and 48 classes are gone.
	EXPECT_EQ(Heap.GetNumSizeClasses(), 2);
	SDA_Defraggable* pFirst = Heap.GetFirstBlock(0);
	EXPECT_EQ(pFirst->GetKind(), MM_KIND_FREE);
	EXPECT_EQ(Heap.GetBlockSizeOf(pFirst), 112u);
	EXPECT_EQ((void*)pFirst->m_pNext, (void*)((uint8*)d - MM_HEADER));
	EXPECT_TRUE(Heap.IsHeapOk());
	// The merged block serves a request of exactly its size.
	void* e = Heap.Alloc(96);
	EXPECT_EQ(e, a);
}

TEST(MemoryManager, FixedHeapExhaustionReturnsNullWithoutGrowing)
{
	CMemTraceCapture Trace;
	CTestHeap Heap(256);
	EXPECT_EQ(Heap.m_nHeapAllocs, 1);
	std::vector<void*> lBlocks;
	while (void* p = Heap.Alloc(16))
		lBlocks.push_back(p);
	EXPECT_EQ(lBlocks.size(), 256u / 32u);
	EXPECT_EQ(Heap.GetFreeMem(), 0);
	EXPECT_EQ(Heap.GetLargestFreeMem(), 0);
	EXPECT_EQ(Heap.Alloc(1), nullptr);
	EXPECT_EQ(Heap.m_nHeapAllocs, 1);
	EXPECT_EQ(Heap.GetMinFreeMem(), 0);
	for (void* p : lBlocks)
		Heap.Free(p);
	EXPECT_EQ(Heap.GetFreeMem(), 256);
	EXPECT_EQ(Heap.GetLargestFreeMem(), 256);
}

TEST(MemoryManager, GrowingHeapAddsChunksAndLargeRequestsGetTheirOwn)
{
	CTestHeap Heap;
	EXPECT_EQ(Heap.m_nHeapAllocs, 0);
	void* pSmall = Heap.Alloc(100);
	ASSERT_NE(pSmall, nullptr);
	EXPECT_EQ(Heap.m_nHeapAllocs, 1);
	void* pLarge = Heap.Alloc(0x180000); // above the chunk size: a chunk of its own
	ASSERT_NE(pLarge, nullptr);
	EXPECT_EQ(Heap.m_nHeapAllocs, 2);
	EXPECT_EQ(Heap.MemorySize(pLarge), umint(0x180000));
	memset(pLarge, 0x5a, 0x180000);
	EXPECT_EQ(Heap.GetUsedMem(), 0x180000 + 16 + 128);
	Heap.Free(pLarge);
	Heap.Free(pSmall);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_TRUE(Heap.IsHeapOk());

	// Above 32768 bytes or above the chunk size a request gets a chunk of its own,
	// rounded up to 4096 bytes; smaller ones get a whole chunk of 1 MB.
	struct SChunkCase
	{
		umint m_Request;
		umint m_Chunk;
	};
	const SChunkCase lChunks[] = {
		{100, 0x100000},
		{32768 - 16, 0x100000},
		{32768 - 15, 36864},
		{40000, 40960},
		{0x100000, 0x101000},
	};
	for (const SChunkCase& c : lChunks)
	{
		CTestHeap Fresh;
		void* p = Fresh.Alloc(c.m_Request);
		ASSERT_NE(p, nullptr) << c.m_Request;
		EXPECT_EQ(Fresh.m_LastHeapSize, c.m_Chunk) << c.m_Request;
		Fresh.Free(p);
	}
}

TEST(MemoryManager, LargestFreeBlockAfterASplitThatLeavesLessThanAnotherClass)
{
	// A free block of 10240 bytes, then a split of the tail that leaves 9216: the largest
	// free block is still the one of 10240.
	CTestHeap Heap(65536);
	void* pC = Heap.Alloc(10240 - MM_HEADER);
	void* pSep = Heap.Alloc(16);
	Heap.Free(pC);
	const umint Tail = 65536 - 10240 - 32;
	void* pBig = Heap.Alloc(Tail - 9216 - MM_HEADER);
	ASSERT_NE(pBig, nullptr);
	EXPECT_EQ(Heap.GetLargestFreeMem(), 10240);
	EXPECT_EQ(Heap.GetFreeMem(), 10240 + 9216);
	EXPECT_EQ(Heap.GetNumSizeClasses(), 2);
	Heap.Free(pBig);
	EXPECT_EQ(Heap.GetLargestFreeMem(), 65536 - 10240 - 32);
	Heap.Free(pSep);
	EXPECT_EQ(Heap.GetLargestFreeMem(), 65536);
}

TEST(MemoryManager, ReallocShrinksInPlaceAndGrowsByCopy)
{
	CTestHeap Heap(4096);
	uint8* p = (uint8*)Heap.Alloc(200);
	ASSERT_NE(p, nullptr);
	for (int i = 0; i < 200; ++i)
		p[i] = uint8(i);
	umint Before = Heap.MemorySize(p);
	// Shrinking by 16 bytes or less changes nothing.
	EXPECT_EQ(Heap.Realloc(p, Before - 16), p);
	EXPECT_EQ(Heap.MemorySize(p), Before);
	// By more: same address, the tail becomes free and merges with the free rest.
	int FreeBefore = Heap.GetFreeMem();
	EXPECT_EQ(Heap.Realloc(p, 40), p);
	EXPECT_EQ(Heap.MemorySize(p), 48u);
	EXPECT_EQ(Heap.GetFreeMem(), FreeBefore + int(Before - 48));
	EXPECT_EQ(Heap.GetNumSizeClasses(), 1);
	for (int i = 0; i < 40; ++i)
		ASSERT_EQ(p[i], uint8(i));
	// Growth copies the data.
	uint8* q = (uint8*)Heap.Realloc(p, 1000);
	ASSERT_NE(q, nullptr);
	for (int i = 0; i < 40; ++i)
		ASSERT_EQ(q[i], uint8(i));
	EXPECT_TRUE(Heap.IsHeapOk());
	// A growth the heap cannot serve returns null and keeps the block.
	EXPECT_EQ(Heap.Realloc(q, 100000), nullptr);
	EXPECT_EQ(q[39], 39);
	EXPECT_GE(Heap.MemorySize(q), 1000u);
	// Size 0 frees; a null block allocates.
	EXPECT_EQ(Heap.Realloc(q, 0), nullptr);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	void* r = Heap.Realloc(nullptr, 10);
	EXPECT_NE(r, nullptr);
}

TEST(MemoryManager, AllocAlignGivesTheAlignmentAndFreesTheWholeBlock)
{
	CTestHeap Heap(8192);
	void* pPad = Heap.Alloc(8); // moves the next block off any natural 64 boundary
	for (umint Alignment : {32, 64, 256, 1024})
	{
		void* p = Heap.AllocAlign(100, Alignment);
		ASSERT_NE(p, nullptr) << Alignment;
		EXPECT_EQ(umint(p) % Alignment, 0u) << Alignment;
		EXPECT_GE(Heap.MemorySize(p), 100u);
		memset(p, 0x77, 100);
		Heap.Free(p);
		EXPECT_EQ(Heap.GetUsedMem(), 32) << Alignment;
	}
	// The worst placement: the block's caller address already lies on the boundary, so
	// the aligned address is a whole alignment further on and the request still fits.
	Heap.Free(pPad);
	const umint Start = umint(Heap.GetFirstBlock(0));
	for (umint Alignment : {32, 64, 256})
	{
		umint PadBlock = (Alignment - (Start + MM_HEADER) % Alignment) % Alignment;
		while (PadBlock < MM_MINBLOCK)
			PadBlock += Alignment;
		void* pLead = Heap.Alloc(PadBlock - MM_HEADER);
		ASSERT_EQ((umint(pLead) + PadBlock) % Alignment, 0u) << Alignment;
		uint8* p = (uint8*)Heap.AllocAlign(100, Alignment);
		ASSERT_NE(p, nullptr) << Alignment;
		EXPECT_EQ(umint(p) % Alignment, 0u) << Alignment;
		EXPECT_GE(Heap.MemorySize(p), 100u) << Alignment;
		Heap.Free(p);
		Heap.Free(pLead);
		EXPECT_TRUE(Heap.IsHeapOk());
	}
	pPad = Heap.Alloc(8);
	// Up to 16 the plain block already qualifies: the request costs what Alloc's does.
	for (umint Alignment : {1, 2, 4, 8, 16})
	{
		void* p = Heap.AllocAlign(10, Alignment);
		ASSERT_NE(p, nullptr) << Alignment;
		EXPECT_EQ(umint(p) % 16, 0u) << Alignment;
		EXPECT_EQ(Heap.GetUsedMem(), 32 + 32) << Alignment;
		EXPECT_EQ(Heap.MemorySize(p), 16u) << Alignment;
		Heap.Free(p);
	}
	Heap.Free(pPad);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_TRUE(Heap.IsHeapOk());
}

TEST(MemoryManager, GlobalAlignmentAppliesToEveryAlloc)
{
	CTestHeap Heap;
	void* pPad = Heap.Alloc(8);
	{
		CDA_Alignment Align(128, &Heap);
		void* p = Heap.Alloc(10);
		EXPECT_EQ(umint(p) % 128, 0u);
		Heap.Free(p);
	}
	EXPECT_EQ(Heap.GetGlobalAlignment(), 0);
	Heap.Free(pPad);
}

TEST(MemoryManager, DoubleFreeIsReportedAndRefused)
{
	// Every way a block can look after its free: still a free block of its own,
	// merged into the free block before it, merged with the free block after it.
	for (int Layout = 0; Layout < 3; ++Layout)
	{
		CTestHeap Heap(1024);
		void* a = Heap.Alloc(16);
		void* b = Heap.Alloc(16);
		void* c = Heap.Alloc(16);
		void* d = Heap.Alloc(16);
		if (Layout == 1)
			Heap.Free(a);
		Heap.Free(b);
		if (Layout == 2)
			Heap.Free(c);
		int Free = Heap.GetFreeMem();
		int nClasses = Heap.GetNumSizeClasses();
		{
			CMemTraceCapture Trace;
			Heap.Free(b);
			EXPECT_TRUE(Trace.Has("Memory error")) << Layout;
		}
		EXPECT_EQ(Heap.GetFreeMem(), Free) << Layout;
		EXPECT_EQ(Heap.GetNumSizeClasses(), nClasses) << Layout;
		EXPECT_TRUE(Heap.IsHeapOk()) << Layout;
		// The heap still hands every byte out once.
		EXPECT_EQ(Heap.MemorySize(b), 0u);
		EXPECT_EQ(Heap.Realloc(b, 8), nullptr);
		(void)d;
	}
}

TEST(MemoryManager, ForeignAndMisalignedAddressesAreRefused)
{
	CTestHeap Heap(1024);
	uint8* p = (uint8*)Heap.Alloc(64);
	int Used = Heap.GetUsedMem();
	CMemTraceCapture Trace;
	// Aligned like a block, so that only its place outside the heap is at fault.
	alignas(16) umint Local = 0;
	Heap.Free(&Local);
	Heap.Free(p + 4);
	Heap.Free(p + 16);
	EXPECT_TRUE(Trace.Has("Memory error"));
	EXPECT_EQ(Heap.GetUsedMem(), Used);
	EXPECT_TRUE(Heap.IsHeapOk());
	Heap.Free(p);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
}

TEST(MemoryManager, ForgedAddressesNameTheirFault)
{
	// Addresses made to look like blocks inside blocks the caller owns: each is refused
	// with the fault it shows, and nothing changes.
	CTestHeap Heap(65536);
	uint8* pFirst = (uint8*)Heap.Alloc(64); // the chunk's first block
	uint8* pX = (uint8*)Heap.Alloc(128);
	uint8* pY = (uint8*)Heap.AllocAlign(128, 64);
	ASSERT_NE(pY, nullptr);
	// Aligned like a block, so that only its place outside the heap is at fault.
	alignas(16) umint Local = 0;
	auto Tag = [](uint8* _p, umint _Word) { *(umint*)(_p - 8) = _Word; };
	struct SCase
	{
		const char* m_pFault;
		uint8* m_p;
		std::function<void()> m_Forge;
	};
	const SCase lCases[] = {
		{"address not aligned like a block", pX + 4, [] {}},
		{"address not aligned like a block", pX + 1, [] {}},
		{"address outside this heap", (uint8*)&Local, [] {}},
		{"address outside this heap", pFirst - MM_HEADER, [] {}},
		{"block header out of place", pX + 32, [&] { Tag(pX + 32, umint(pX + 48) | MM_KIND_ALIGNED); }},
		{"block kind does not match", pX + 32,
			[&] {
				Tag(pX + 32, MM_KIND_DEBUG); // a debug block would start at pX
				*(umint*)(pX + 8) = MM_KIND_PLAIN;
			}},
		{"aligned block does not name this address", pY + 16, [&] { Tag(pY + 16, *(umint*)(pY - 8)); }},
		// Last blocks whose predecessor lies below or above the heap, or is a real block
		// that does not lead to them: refused without reading through a stray address.
		{"block is not linked to its predecessor (freed twice?)", pX + 32,
			[&] {
				*(umint*)(pX + 16) = 0;
				Tag(pX + 32, 16 | MM_KIND_PLAIN);
			}},
		{"block is not linked to its predecessor (freed twice?)", pX + 32,
			[&] { Tag(pX + 32, umint(0xffffffffffff0000ull) | MM_KIND_PLAIN); }},
		{"block is not linked to its predecessor (freed twice?)", pX + 32,
			[&] { Tag(pX + 32, umint(pFirst - MM_HEADER) | MM_KIND_PLAIN); }},
	};
	const int Used = Heap.GetUsedMem();
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pFault);
		c.m_Forge();
		CMemTraceCapture Trace;
		Heap.Free(c.m_p);
		char Line[160];
		snprintf(Line, sizeof(Line), "Memory error at 0x%llx: %s; the request is refused", (unsigned long long)umint(c.m_p), c.m_pFault);
		EXPECT_TRUE(Trace.Has(Line)) << g_MemTrace;
		EXPECT_EQ(Heap.GetUsedMem(), Used);
		EXPECT_TRUE(Heap.IsHeapOk());
	}
	Heap.Free(pY);
	Heap.Free(pX);
	Heap.Free(pFirst);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
}

TEST(MemoryManager, RefusedPoolPageFailsTheRequestWithNull)
{
	// A fresh growing heap needs a chunk record first: with the page refused the
	// request fails cleanly, and works again afterwards.
	CTestHeap Heap;
	CDA_Pool_Static::FailNextPageRequests(1);
	void* p = Heap.Alloc(10);
	CDA_Pool_Static::FailNextPageRequests(0);
	EXPECT_EQ(p, nullptr);
	EXPECT_EQ(Heap.m_nHeapAllocs, 0);
	void* q = Heap.Alloc(10);
	EXPECT_NE(q, nullptr);
	EXPECT_TRUE(Heap.IsHeapOk());
}

TEST(MemoryManager, FreeBlockWithoutAClassRecordStaysUnusedUntilItsNeighbourIsFreed)
{
	// Free blocks of ever new sizes, each between two blocks in use, need a class record
	// each; once the record pool cannot grow, a freed block is left outside every list.
	// One chunk keeps the blocks in the order they were asked for.
	const int nBlocks = 1200; // more than one page of the record pool holds
	CTestHeap Heap(umint(16 * nBlocks * (nBlocks + 8)));
	std::vector<void*> lFree, lKept;
	for (int i = 0; i < nBlocks; ++i)
	{
		lFree.push_back(Heap.Alloc(umint(16 * i + 16))); // blocks of 16 * i + 32 bytes
		lKept.push_back(Heap.Alloc(16));
	}
	int iUnlisted = -1;
	{
		CMemTraceCapture Trace;
		CDA_Pool_Static::FailNextPageRequests(1 << 30);
		for (int i = 0; i < nBlocks && iUnlisted < 0; ++i)
		{
			Heap.Free(lFree[size_t(i)]);
			lFree[size_t(i)] = nullptr;
			if (Trace.Has("no size-class record"))
				iUnlisted = i;
		}
		CDA_Pool_Static::FailNextPageRequests(0);
		ASSERT_GE(iUnlisted, 0) << "the record pool never needed a new page";
		const std::string Line = "Memory manager: no size-class record for a free block of " + std::to_string(16 * iUnlisted + 32) +
			" bytes; it stays unused\n";
		EXPECT_TRUE(Trace.Has(Line.c_str())) << g_MemTrace;
	}
	EXPECT_TRUE(Heap.IsHeapOk());
	// A request of exactly its size is served from elsewhere.
	void* p = Heap.Alloc(umint(16 * iUnlisted + 16));
	ASSERT_NE(p, nullptr);
	EXPECT_NE(p, (void*)((uint8*)lKept[size_t(iUnlisted)] - (16 * iUnlisted + 32)));
	Heap.Free(p);
	// Freed next to it, the block joins its neighbour's run and every byte comes back.
	for (void* q : lFree)
		Heap.Free(q);
	for (void* q : lKept)
		Heap.Free(q);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_TRUE(Heap.IsHeapOk());
	EXPECT_EQ(Heap.GetNumSizeClasses(), 1);
	void* pAll = Heap.Alloc(umint(Heap.GetLargestFreeMem() - 16));
	EXPECT_NE(pAll, nullptr);
	Heap.Free(pAll);
}

TEST(MemoryManager, VirtualMemoryHeapsAreRefused)
{
	CTestHeap Heap;
	EXPECT_THROW(Heap.InitStatic(4096, true), CCException);
	EXPECT_EQ(Heap.m_nHeapAllocs, 0);
	EXPECT_TRUE(Heap.m_bCanGrow);
	std::string Message;
	try
	{
		Heap.InitStatic(umint(0x80000000u), false);
	}
	catch (CCException& e)
	{
		Message = e.GetMessage();
	}
	EXPECT_EQ(Message, "Heap size too large: at most 0x7fff0000 bytes per chunk");
	EXPECT_EQ(Heap.m_nHeapAllocs, 0);
	EXPECT_TRUE(Heap.m_bCanGrow);
}

TEST(MemoryManager, ExhaustionIsTracedOnLargeHeapsAndForDebugRequests)
{
	// A plain request that finds no room is traced only once the heap passes 0x1600000
	// bytes; a debug request always is, and reports an assertion as well.
	struct SCase
	{
		const char* m_pWhat;
		umint m_HeapSize;
		bool m_bDebug;
		const char* m_pTrace; // nullptr: nothing is traced
	};
	const SCase lCases[] = {
		{"small heap", 4096, false, nullptr},
		{"heap of exactly the limit", 0x1600000, false, nullptr},
		{"large heap", 0x1700000, false, "OUT OF MEMORY: Requested "},
		{"debug request", 4096, true, "OUT OF MEMORY: Free mem 0.0, Largest free block 0.0\n"},
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		CTestHeap Heap(c.m_HeapSize);
		umint Size = c.m_HeapSize + 4096;
		CMemTraceCapture Trace;
		void* p = c.m_bDebug ? Heap.AllocDebug(Size, 1, "debug.cpp", 7) : Heap.Alloc(Size);
		EXPECT_EQ(p, nullptr);
		size_t At = g_MemTrace.find("OUT OF MEMORY");
		if (!c.m_pTrace)
		{
			EXPECT_EQ(At, std::string::npos) << g_MemTrace;
			continue;
		}
		ASSERT_NE(At, std::string::npos) << g_MemTrace;
		EXPECT_EQ(g_MemTrace.compare(At, strlen(c.m_pTrace), c.m_pTrace), 0) << g_MemTrace.substr(At, 100);
		if (!c.m_bDebug)
		{
			// The figures are the heap's own at the time.
			const std::string Figures = ", Free mem " + std::to_string(Heap.GetFreeMem()) + ", Largest free block " +
				std::to_string(Heap.GetLargestFreeMem()) + "\n";
			EXPECT_NE(g_MemTrace.find(Figures, At), std::string::npos) << g_MemTrace.substr(At, 100);
		}
		EXPECT_EQ(Trace.Has("MRTC Assert: "), c.m_bDebug);
		// Both usage reports follow the exhaustion.
		int nReports = 0;
		for (size_t i = g_MemTrace.find("Memory usage report:"); i != std::string::npos;
			 i = g_MemTrace.find("Memory usage report:", i + 1))
			++nReports;
		EXPECT_EQ(nReports, 2);
		EXPECT_TRUE(Heap.IsHeapOk());
	}

	// A growing heap that gets no chunk from the system fails the request the same way,
	// and grows once the system has memory again.
	CTestHeap Growing;
	Growing.m_bRefuseHeap = true;
	{
		// Only the debug request reports an assertion.
		CMemTraceCapture Trace;
		EXPECT_EQ(Growing.Alloc(100), nullptr);
		EXPECT_FALSE(Trace.Has("MRTC Assert: ")) << g_MemTrace;
		EXPECT_EQ(Growing.AllocDebug(100, 1, "debug.cpp", 9), nullptr);
		EXPECT_TRUE(Trace.Has("MRTC Assert: "));
	}
	EXPECT_EQ(Growing.m_nHeapAllocs, 2);
	EXPECT_EQ(Growing.GetFreeMem(), 0);
	Growing.m_bRefuseHeap = false;
	void* p = Growing.Alloc(100);
	EXPECT_NE(p, nullptr);
	Growing.Free(p);
}

TEST(MemoryManager, DamagedLinksFailTheHeapWalkAndTheTreeCheck)
{
	CTestHeap Heap(65536);
	void* a = Heap.Alloc(16);
	void* b = Heap.Alloc(16);
	void* c = Heap.Alloc(16);
	void* d = Heap.Alloc(16);
	Heap.Free(a);
	SDA_Defraggable* pA = Heap.BlockOf(a);
	SDA_Defraggable* pB = Heap.BlockOf(b);
	SDA_Defraggable* pC = Heap.BlockOf(c);
	// Each damage in turn, put right again before the next.
	struct SDamage
	{
		const char* m_pWhat;
		umint* m_pWord;
		umint m_Value;
	};
	const SDamage lDamage[] = {
		{"previous address of another block", &pC->m_PrevAndKind, umint(pA) | umint(pC->GetKind())},
		{"next block lies before the block", (umint*)&pB->m_pNext, umint(pA)},
		{"two free blocks side by side", &pB->m_PrevAndKind, umint(pA) | MM_KIND_FREE},
	};
	for (const SDamage& Damage : lDamage)
	{
		SCOPED_TRACE(Damage.m_pWhat);
		const umint Saved = *Damage.m_pWord;
		*Damage.m_pWord = Damage.m_Value;
		EXPECT_FALSE(Heap.IsHeapOk());
		{
			CMemTraceCapture Trace;
			Heap.ValidateHeap();
			EXPECT_TRUE(Trace.Has("Invalid heap"));
		}
		*Damage.m_pWord = Saved;
		EXPECT_TRUE(Heap.IsHeapOk());
	}

	// Size classes out of order in the search tree: free blocks of three sizes above
	// the direct table, then the smallest class claims to be the largest.
	void* lBig[4] = {Heap.Alloc(10000), Heap.Alloc(16), Heap.Alloc(20000), Heap.Alloc(16)};
	Heap.Free(lBig[0]);
	Heap.Free(lBig[2]);
	CDA_MemoryManager_SizeClass* pSmallest = nullptr;
	for (CDA_Link* pL = Heap.m_lSizeClasses.m_Head.m_pNext; pL != &Heap.m_lSizeClasses.m_Tail; pL = pL->m_pNext)
	{
		CDA_MemoryManager_SizeClass* pClass = (CDA_MemoryManager_SizeClass*)pL->m_pElement;
		if (pClass->m_Size >= MM_DIRECTCLASSES * MM_GRANULARITY && (!pSmallest || pClass->m_Size < pSmallest->m_Size))
			pSmallest = pClass;
	}
	ASSERT_NE(pSmallest, nullptr);
	const umint Saved = pSmallest->m_Size;
	pSmallest->m_Size = 0x7fff0000;
	{
		CMemTraceCapture Trace;
		Heap.ValidateHeap();
		EXPECT_TRUE(Trace.Has("Invalid tree"));
	}
	pSmallest->m_Size = Saved;
	{
		CMemTraceCapture Trace;
		Heap.ValidateHeap();
		EXPECT_FALSE(Trace.Has("Invalid"));
	}
	for (void* p : {b, c, d, lBig[1], lBig[3]})
		Heap.Free(p);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
}

TEST(MemoryManager, LeakMessageWhenAHeapGoesWithBlocksInUse)
{
	for (bool bLeak : {false, true})
	{
		CMemTraceCapture Trace;
		{
			CTestHeap Heap(4096);
			Heap.m_bLeakMessages = 1;
			void* p = Heap.Alloc(100);
			if (!bLeak)
				Heap.Free(p);
		}
		EXPECT_EQ(Trace.Has("Mem leak detected"), bLeak);
	}
}

TEST(MemoryManager, LeakReportGivesTheUsableSizeOfPlainAndAlignedBlocks)
{
	CTestHeap Heap(65536);
	Heap.m_bLeakReport = 1;
	uint8* pPlain = (uint8*)Heap.Alloc(40);
	uint8* pAligned = (uint8*)Heap.AllocAlign(100, 64);
	ASSERT_NE(pAligned, nullptr);
	memset(pPlain, 'p', 40);
	memset(pAligned, 'a', 100);
	// An aligned block's usable bytes run from the aligned address to the block's end.
	SDA_Defraggable* pBlock = (SDA_Defraggable*)(*(umint*)(pAligned - 8) & ~umint(3));
	const umint AlignedSize = Heap.GetBlockSizeOf(pBlock) - umint(pAligned - (uint8*)pBlock);
	ASSERT_GE(AlignedSize, 100u);
	CMemTraceCapture Trace;
	Heap.DisplayLeaks();
	char Line[200];
	snprintf(Line, sizeof(Line), "?(?) : %d leaked uint8s at (0x%08llx), Type: unknow class. First %d uint8s:\n", 48,
		(unsigned long long)umint(pPlain), 48);
	EXPECT_TRUE(Trace.Has(Line)) << g_MemTrace;
	snprintf(Line, sizeof(Line), "?(?) : %d leaked uint8s at (0x%08llx), Type: unknow class. First %d uint8s:\n", int(AlignedSize),
		(unsigned long long)umint(pAligned), int(AlignedSize));
	EXPECT_TRUE(Trace.Has(Line)) << g_MemTrace;
	EXPECT_TRUE(Trace.Has(("<" + std::string(40, 'p')).c_str()));
	EXPECT_TRUE(Trace.Has(("<" + std::string(100, 'a')).c_str()));
	Heap.Free(pPlain);
	Heap.Free(pAligned);
}

TEST(MemoryManager, ADerivedManagerThatSkipsDestroyIsReported)
{
	// A manager that never made a chunk owns nothing, so skipping Destroy loses nothing
	// here; the base destructor says what the derived class forgot.
	class CForgetful : public CDA_MemoryManager
	{
	};
	CMemTraceCapture Trace;
	{
		CForgetful Heap;
	}
	EXPECT_TRUE(Trace.Has("You have to call destroy in the inherited destructor, or else!!!"));
	g_MemTrace.clear();
	{
		CTestHeap Heap;
	}
	EXPECT_FALSE(Trace.Has("You have to call destroy"));
}

TEST(MemoryManager, AlignmentThatIsNoPowerOfTwoIsReportedAndServedWithTheNextOne)
{
	CTestHeap Heap(65536);
	void* p;
	{
		CMemTraceCapture Trace;
		p = Heap.AllocAlign(100, 48);
		EXPECT_TRUE(Trace.Has("AllocAlign can only align to power of two alignment"));
	}
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(umint(p) % 64, 0u);
	EXPECT_GE(Heap.MemorySize(p), 100u);
	memset(p, 0x5a, 100);
	Heap.Free(p);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_TRUE(Heap.IsHeapOk());

	// A global alignment holds for debug requests too.
	{
		CDA_Alignment Align(256, &Heap);
		void* q = Heap.AllocDebug(40, 1, "align.cpp", 3);
		ASSERT_NE(q, nullptr);
		EXPECT_EQ(umint(q) % 256, 0u);
		Heap.Free(q);
	}
	EXPECT_EQ(Heap.GetUsedMem(), 0);
}

TEST(MemoryManager, ValidationWalksEveryOperation)
{
	CTestHeap Heap;
	Heap.m_bValidate = 1;
	CMemTraceCapture Trace;
	std::vector<void*> lBlocks;
	for (int i = 0; i < 200; ++i)
		lBlocks.push_back(Heap.Alloc(16 + (i * 37) % 300));
	for (int i = 0; i < 200; i += 2)
		Heap.Free(lBlocks[i]);
	for (int i = 1; i < 200; i += 4)
		lBlocks[i] = Heap.Realloc(lBlocks[i], 8);
	for (int i = 1; i < 200; i += 2)
		Heap.Free(lBlocks[i]);
	Heap.ValidateHeap();
	EXPECT_FALSE(Trace.Has("Invalid"));
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_EQ(Heap.GetNumSizeClasses(), 1);
}

TEST(MemoryManager, BestFitSpansSmallAndLargeClasses)
{
	// Free blocks of 8160, 8192 and 8208 bytes held apart by live 32-byte blocks, and
	// the heap's tail (40,880 bytes) behind them. Size classes below 8192 bytes and
	// the larger ones are kept apart; a request must still get the smallest block
	// that fits, on either side of that line.
	struct SCase
	{
		umint m_Request;
		int m_iBlock; // 0-2: the three free blocks, 3: the tail
	} lCases[] = {
		{100, 0},   // need 128: the smallest free class
		{8144, 0},  // need 8160: exact
		{8145, 1},  // need 8176: nothing small fits, the smallest large class
		{8176, 1},  // need 8192: exact
		{8177, 2},  // need 8208
		{8193, 3},  // need 8224: only the tail
	};
	for (const SCase& Case : lCases)
	{
		CTestHeap Heap(65536);
		Heap.m_bValidate = 1;
		CMemTraceCapture Trace;
		void* lFree[3];
		umint lRequests[3] = {8144, 8176, 8192};
		for (int i = 0; i < 3; ++i)
		{
			lFree[i] = Heap.Alloc(lRequests[i]);
			ASSERT_NE(Heap.Alloc(16), nullptr);
		}
		void* pTail = (uint8*)lFree[2] + 8208 + 32;
		for (void* p : lFree)
			Heap.Free(p);
		EXPECT_EQ(Heap.GetNumSizeClasses(), 4);
		EXPECT_EQ(Heap.GetLargestFreeMem(), 65536 - (8160 + 8192 + 8208 + 3 * 32));
		void* p = Heap.Alloc(Case.m_Request);
		EXPECT_EQ(p, Case.m_iBlock < 3 ? lFree[Case.m_iBlock] : pTail) << Case.m_Request;
		// The tail shrinks step by step from the large classes into the small ones.
		for (umint Step : {20000, 8000, 4000, 2000})
			EXPECT_NE(Heap.Alloc(Step), nullptr) << Case.m_Request << " " << Step;
		Heap.ValidateHeap();
		EXPECT_FALSE(Trace.Has("Invalid")) << Case.m_Request;
	}
}

TEST(MemoryManager, ThreadsShareOneHeapSafely)
{
	CTestHeap Heap;
	auto Work = [&Heap](int _Seed) {
		std::vector<void*> l;
		for (int i = 0; i < 2000; ++i)
		{
			l.push_back(Heap.Alloc(16 + ((i + _Seed) * 13) % 240));
			if (l.size() > 32)
			{
				Heap.Free(l.front());
				l.erase(l.begin());
			}
		}
		for (void* p : l)
			Heap.Free(p);
	};
	std::thread t1(Work, 1), t2(Work, 7);
	t1.join();
	t2.join();
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_TRUE(Heap.IsHeapOk());
}

namespace
{
	// Uses the heap on a second thread once, which turns its thread caches on.
	void UseFromSecondThread(CDA_MemoryManager& _Heap)
	{
		std::thread([&_Heap] { _Heap.Free(_Heap.Alloc(40)); }).join();
	}
}

TEST(MemoryManager, ThreadCachesRefuseDoubleFreesAndKeepTheFigures)
{
	CTestHeap Heap;
	Heap.Free(Heap.Alloc(16));
	UseFromSecondThread(Heap);
	ASSERT_EQ(Heap.GetUsedMem(), 0);
	int Free = Heap.GetFreeMem();

	// Blocks freed on this thread wait in its cache, yet count as free at once.
	std::vector<void*> l;
	for (int i = 0; i < 200; ++i)
		l.push_back(Heap.Alloc(16 + (i * 37) % 500));
	EXPECT_GT(Heap.GetUsedMem(), 0);
	for (void* p : l)
		Heap.Free(p);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_EQ(Heap.GetFreeMem(), Free);

	// A second free of a cached block, of a block waiting in the batch and of a
	// block handed back to the heap: each is reported and refused.
	void* a = Heap.Alloc(100);
	Heap.Free(a);
	Heap.GetUsedMem(); // a is now in the cache
	void* pBig = Heap.Alloc(4000);
	Heap.Free(pBig); // not a cached size: back to the heap at once
	{
		CMemTraceCapture Trace;
		Heap.Free(a);
		Heap.Free(pBig);
		void* b = Heap.Alloc(200);
		Heap.Free(b);
		Heap.Free(b);
		EXPECT_EQ(Heap.GetUsedMem(), 0);
		EXPECT_EQ(Heap.MemorySize(a), 0u);
		int nReports = 0;
		for (size_t i = g_MemTrace.find("Memory error at"); i != std::string::npos; i = g_MemTrace.find("Memory error at", i + 1))
			++nReports;
		EXPECT_EQ(nReports, 4) << g_MemTrace; // a twice (free and size query), pBig, b
	}
	// Every block is still handed out once: a fresh round of allocations never
	// returns one address twice.
	std::vector<void*> lAgain;
	for (int i = 0; i < 100; ++i)
		lAgain.push_back(Heap.Alloc(100));
	std::vector<void*> lSorted = lAgain;
	std::sort(lSorted.begin(), lSorted.end());
	EXPECT_EQ(std::adjacent_find(lSorted.begin(), lSorted.end()), lSorted.end());
	for (void* p : lAgain)
		Heap.Free(p);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_TRUE(Heap.IsHeapOk());
}

TEST(MemoryManager, FixedHeapTakesBackTheCallersCacheBeforeFailing)
{
	CTestHeap Heap(65536);
	Heap.Free(Heap.Alloc(16));
	UseFromSecondThread(Heap);
	// Small blocks of a whole fixed heap end up in this thread's cache; a large
	// request and then small ones of another size still find the memory.
	for (umint Size : {200, 60000, 500})
	{
		std::vector<void*> l;
		while (void* p = Heap.Alloc(Size))
			l.push_back(p);
		EXPECT_GT(l.size(), 0u) << Size;
		for (void* p : l)
			Heap.Free(p);
	}
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_TRUE(Heap.IsHeapOk());
}

TEST(MemoryManager, ThreadCachesGoBackWhenTheirThreadEnds)
{
	CTestHeap Heap;
	Heap.Free(Heap.Alloc(16));
	// Blocks allocated on one thread and freed on another, many times over.
	std::vector<void*> lShared(3000);
	std::thread tAlloc([&] {
		for (void*& p : lShared)
			p = Heap.Alloc(16 + (umint(&p - lShared.data()) * 29) % 900);
	});
	tAlloc.join();
	std::thread tFree([&] {
		for (void* p : lShared)
			Heap.Free(p);
		for (int i = 0; i < 500; ++i)
			Heap.Free(Heap.Alloc(64));
	});
	tFree.join();
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_TRUE(Heap.IsHeapOk());
	// Nothing is left in a cache: every chunk is one free block again.
	for (int i = 0; SDA_Defraggable* pFirst = Heap.GetFirstBlock(i); ++i)
		EXPECT_EQ(pFirst->m_pNext, nullptr) << i;
}

TEST(MemoryManager, HeapDestroyedWhileAThreadStillCachesItsBlocks)
{
	std::mutex Lock;
	std::condition_variable Cond;
	int Step = 0;
	auto WaitFor = [&](int _Step) {
		std::unique_lock<std::mutex> Guard(Lock);
		Cond.wait(Guard, [&] { return Step >= _Step; });
	};
	auto Go = [&](int _Step) {
		std::lock_guard<std::mutex> Guard(Lock);
		Step = _Step;
		Cond.notify_all();
	};
	CMemTraceCapture Leaks;
	auto* pHeap = new CTestHeap;
	pHeap->m_bLeakMessages = 1;
	pHeap->Free(pHeap->Alloc(16));
	std::thread t([&] {
		for (int i = 0; i < 50; ++i)
			pHeap->Free(pHeap->Alloc(48));
		Go(1);
		WaitFor(2);
		// A new heap, maybe at the old address, is not mistaken for the old one.
		CTestHeap Heap2;
		Heap2.Free(Heap2.Alloc(48));
		EXPECT_EQ(Heap2.GetUsedMem(), 0);
	});
	WaitFor(1);
	delete pHeap; // the thread's cache goes back first: no leak is reported
	Go(2);
	t.join();
	EXPECT_FALSE(Leaks.Has("Mem leak detected"));
}

TEST(MemoryManager, SystemHeapModeKeepsItsStatistics)
{
	CDA_MemoryManager* pMM = MRTC_GetMemoryManager();
	EXPECT_TRUE(pMM->m_bUseSystemHeap);
	EXPECT_EQ(pMM->GetUsedMem(), 0);
	EXPECT_EQ(pMM->GetLargestFreeMem(), 0);
	EXPECT_GT(pMM->GetFreeMem(), 0);
	void* p = pMM->AllocAlign(100, 64);
	EXPECT_EQ(umint(p) % 64, 0u);
	pMM->Free(p);
	// Past 2^31 no block is served, on the C heap as on the manager's own.
	CTestHeap Heap(8192);
	for (umint Alignment : {umint(1) << 32, umint(1) << 40})
	{
		EXPECT_EQ(pMM->AllocAlign(100, Alignment), nullptr) << Alignment;
		EXPECT_EQ(Heap.AllocAlign(100, Alignment), nullptr) << Alignment;
	}
}

// Requests past the largest a chunk can hold are refused with null before any size
// arithmetic can wrap, and without asking the system for memory; a refused growth
// keeps the block.
TEST(MemoryManager, OversizedRequestsAreRefusedWithNull)
{
	CTestHeap Heap;
	uint8* p = (uint8*)Heap.Alloc(100);
	ASSERT_NE(p, nullptr);
	memset(p, 0x5a, 100);
	const int nHeapAllocs = Heap.m_nHeapAllocs;
	const int Used = Heap.GetUsedMem();
	const umint lSizes[] = {umint(MM_MAXREQUEST) + 1, ~umint(0), ~umint(0) - 7};
	for (umint Size : lSizes)
	{
		SCOPED_TRACE(Size);
		EXPECT_EQ(Heap.Alloc(Size), nullptr);
		EXPECT_EQ(Heap.AllocDebug(Size, 1, __FILE__, __LINE__), nullptr);
		EXPECT_EQ(Heap.AllocAlign(Size, 64), nullptr);
		EXPECT_EQ(Heap.Realloc(p, Size), nullptr);
	}
	// The size fits, the alignment on top of it does not.
	EXPECT_EQ(Heap.AllocAlign(umint(MM_MAXREQUEST) - 32, 64), nullptr);
	EXPECT_EQ(Heap.m_nHeapAllocs, nHeapAllocs);
	EXPECT_EQ(Heap.GetUsedMem(), Used);
	for (int i = 0; i < 100; ++i)
		ASSERT_EQ(p[i], 0x5a) << i;
	EXPECT_EQ(Heap.MemorySize(nullptr), 0u);
	EXPECT_TRUE(Heap.IsHeapOk());
}

// The own-heap paths refuse to run for a manager in system-heap mode: each reports
// its assertion and returns null.
TEST(MemoryManager, OwnHeapPathsRefuseSystemHeapMode)
{
	CTestHeap Heap(4096);
	Heap.m_bUseSystemHeap = 1;
	{
		CMemTraceCapture Trace;
		EXPECT_EQ(Heap.AllocImp(16), nullptr);
		EXPECT_TRUE(Trace.Has("Cannot alloc with default heap")) << g_MemTrace;
	}
	{
		CMemTraceCapture Trace;
		EXPECT_EQ(Heap.AllocDebugImp(16, 1, __FILE__, __LINE__), nullptr);
		EXPECT_TRUE(Trace.Has("Cannot alloc aligned wth default heap")) << g_MemTrace;
	}
	Heap.m_bUseSystemHeap = 0;
	EXPECT_EQ(Heap.GetUsedMem(), 0);
}

// While this thread caches freed blocks, a freed block waits unchecked in a batch:
// a realloc of it must still see it freed (reported, null) rather than resize a block
// the heap is about to take back; a live block next to it resizes as usual.
TEST(MemoryManager, ReallocWithThreadCachesRefusesAFreedBlock)
{
	CTestHeap Heap;
	Heap.Free(Heap.Alloc(16));
	UseFromSecondThread(Heap);
	ASSERT_EQ(Heap.GetUsedMem(), 0);
	uint8* a = (uint8*)Heap.Alloc(400);
	void* b = Heap.Alloc(100);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	for (int i = 0; i < 400; ++i)
		a[i] = uint8(i);
	for (umint Size : {umint(40), umint(3000)})
	{
		SCOPED_TRACE(Size);
		Heap.Free(b);
		CMemTraceCapture Trace;
		EXPECT_EQ(Heap.Realloc(b, Size), nullptr);
		EXPECT_TRUE(Trace.Has("Memory error at")) << g_MemTrace;
		b = Heap.Alloc(100);
	}
	EXPECT_EQ(Heap.Realloc(a, 40), a);
	EXPECT_EQ(Heap.MemorySize(a), 48u);
	uint8* c = (uint8*)Heap.Realloc(a, 3000);
	ASSERT_NE(c, nullptr);
	for (int i = 0; i < 40; ++i)
		ASSERT_EQ(c[i], uint8(i)) << i;
	Heap.Free(c);
	Heap.Free(b);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_TRUE(Heap.IsHeapOk());
}

// The commit hook of a manager commits reserved pages so they can be written, and
// gives them back; a range it cannot touch is refused.
TEST(MemoryManager, HeapCommitCommitsAndGivesBackPages)
{
	CTestHeap Heap;
	const umint Page = Heap.HeapCommitGranularity();
	uint8* p = (uint8*)Heap.AllocHeap(4 * Page, false);
	ASSERT_NE(p, nullptr);
	ASSERT_TRUE(Heap.HeapCommit(p + Page, 2 * Page, true));
	memset(p + Page, 0x11, 2 * Page);
	EXPECT_EQ(p[3 * Page - 1], 0x11);
	EXPECT_TRUE(Heap.HeapCommit(p + Page, 2 * Page, false));
	EXPECT_TRUE(Heap.HeapCommit(p + Page, Page, true));
	EXPECT_EQ(p[Page], 0); // given back pages come back empty
	EXPECT_FALSE(Heap.HeapCommit(nullptr, Page, true));
	Heap.FreeHeap(p);
}

// The default manager's destructor destroys its heap itself.
TEST(MemoryManager, DefaultManagerDestroysItsHeap)
{
	CMemTraceCapture Trace;
	{
		CDA_DefaultMemoryManager Manager;
		void* p = Manager.Alloc(100);
		ASSERT_NE(p, nullptr);
		Manager.Free(p);
	}
	EXPECT_FALSE(Trace.Has("You have to call destroy")) << g_MemTrace;
	EXPECT_FALSE(Trace.Has("Mem leak detected")) << g_MemTrace;
}

// A new chunk whose free block can get no size-class record (the record pool cannot
// grow) is given back to the system at once: the request fails with null, and the
// heap is as it was.
TEST(MemoryManager, ChunkWithoutAClassRecordIsGivenBack)
{
	// One chunk keeps the blocks in the order asked for (as in the test above); then
	// the heap may grow.
	const int nBlocks = 1200;
	CTestHeap Heap(umint(16 * nBlocks * (nBlocks + 8)));
	Heap.m_bCanGrow = 1;
	std::vector<void*> lFree, lKept;
	for (int i = 0; i < nBlocks; ++i)
	{
		lFree.push_back(Heap.Alloc(umint(16 * i + 16)));
		lKept.push_back(Heap.Alloc(16));
	}
	bool bExhausted = false;
	umint Big = 0;
	{
		CMemTraceCapture Trace;
		CDA_Pool_Static::FailNextPageRequests(1 << 30);
		for (size_t i = 0; i < lFree.size() && !bExhausted; ++i)
		{
			Heap.Free(lFree[i]);
			lFree[i] = nullptr;
			bExhausted = Trace.Has("no size-class record");
		}
		ASSERT_TRUE(bExhausted) << "the record pool never needed a new page";
		const int nAllocs = Heap.m_nHeapAllocs, nFrees = Heap.m_nHeapFrees;
		const int Free = Heap.GetFreeMem(), Used = Heap.GetUsedMem();
		Big = umint(Heap.GetLargestFreeMem()) + 4096; // more than the chunk has left
		EXPECT_EQ(Heap.Alloc(Big), nullptr);
		CDA_Pool_Static::FailNextPageRequests(0);
		EXPECT_EQ(Heap.m_nHeapAllocs, nAllocs + 1);
		EXPECT_EQ(Heap.m_nHeapFrees, nFrees + 1);
		EXPECT_EQ(Heap.GetFreeMem(), Free);
		EXPECT_EQ(Heap.GetUsedMem(), Used);
		EXPECT_TRUE(Heap.IsHeapOk());
	}
	void* p = Heap.Alloc(Big);
	EXPECT_NE(p, nullptr);
	EXPECT_EQ(Heap.m_nHeapAllocs, 3);
	Heap.Free(p);
	for (void* q : lFree)
		Heap.Free(q);
	for (void* q : lKept)
		Heap.Free(q);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_TRUE(Heap.IsHeapOk());
}
