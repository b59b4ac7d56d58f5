// A program whose process memory manager runs on an own heap with the debug aids: every
// allocation of the process, the C library's, libstdc++'s and this test framework's
// included, is a block of that heap, recorded with its source position and counted in
// the usage report under the profiling group it was made in.
#include "MDA_MemoryManager.h"
#include "MRTC_Alloc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"

#include "../TraceBuffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

// Calls the C, debug and aligned allocation functions and looks at the blocks they give in three
// ways: through RecordOf, which reads the raw block, through the heap check, and through the usage
// report caught in a CTraceBuffer. The tests share one process heap, and a heap check covers more
// than the calling test's own blocks, so damage left behind by one test would show up in another.
// The damage test therefore lets the check run before it frees a block.
extern "C" const int MRTC_OwnProcessHeap = 1;

namespace
{
	using NTestSupport::CTraceBuffer;

	// What a debug block records (the block format of MDA_MemoryManager.h).
	struct SDebugRecord
	{
		// The kind comes from the block's header, the other three fields from its trailer.
		int m_Kind;
		const char* m_pFile;
		int m_Line;
		int m_Type;
	};
	// Steps back from the caller's pointer to the block header, then finds the trailer by the
	// block's size, counted from its end. _p must be the start of a live debug block, since
	// nothing here checks that before the trailer is read. Line and type are 16-bit fields in the
	// block and are widened here.
	SDebugRecord RecordOf(void* _p)
	{
		CDA_MemoryManager* pMM = MRTC_GetMemoryManager();
		SDA_Defraggable* pBlock = (SDA_Defraggable*)((uint8*)_p - MM_DEBUGFRONT);
		uint8* pTrailer = (uint8*)pBlock + pMM->GetBlockSizeOf(pBlock) - MM_DEBUGTRAILER;
		SDebugRecord r;
		r.m_Kind = pBlock->GetKind();
		uint16 Line, Type;
		memcpy(&r.m_pFile, pTrailer + 16, sizeof(r.m_pFile));
		memcpy(&Line, pTrailer + 24, 2);
		memcpy(&Type, pTrailer + 26, 2);
		r.m_Line = Line;
		r.m_Type = Type;
		return r;
	}
}

TEST(OwnHeap, TheProcessRunsOnAnOwnDebugHeap)
{
	CDA_MemoryManager* pMM = MRTC_GetMemoryManager();
	EXPECT_EQ(pMM->m_bUseSystemHeap, 0);
	EXPECT_EQ(pMM->m_bDebugMemory, 1);
	EXPECT_GT(MRTC_GetUsedMem(), 0);
	EXPECT_EQ(MRTC_GetUsedMemNegated(), -MRTC_GetUsedMem());
	EXPECT_EQ(MRTC_GetConstantMem(), 0);
	// A block of the C library is a debug block of this heap, without a position.
	char* p = strdup("made by the C library");
	SDebugRecord r = RecordOf(p);
	EXPECT_EQ(r.m_Kind, MM_KIND_DEBUG);
	EXPECT_EQ(r.m_pFile, nullptr);
	EXPECT_EQ(r.m_Type, 1);
	free(p);
}

TEST(OwnHeap, UsageReportShowsCLibraryStringAndLinkedLibraryBlocks)
{
	CDA_MemoryManager* pMM = MRTC_GetMemoryManager();
	// Declared outside the profiling scopes so that the blocks outlive the group they were made
	// in. They are freed later with no scope open, and the deletion must still count for the old
	// group.
	char* pCopy;
	std::string Grown;
	void* pException;
	{
		MRTC_ProfileScope Scope("StrDup", "CLIBRARY_STRDUP");
		pCopy = strdup("a copy made by the C library");
	}
	{
		MRTC_ProfileScope Scope("Grow", "STRING_GROWTH");
		// 1000 characters outgrow the string's inner buffer several times. With a capacity that
		// doubles from 15, the last buffer holds 1920 after 7 allocations and 6 deletions, which
		// leaves one live.
		for (int i = 0; i < 1000; i++)
			Grown.push_back(char('a' + i % 26));
	}
	{
		MRTC_ProfileScope Scope("Exception", "LINKED_LIBRARY");
		// The exception is never thrown, so it has to be given back by hand with
		// __cxa_free_exception.
		pException = abi::__cxa_allocate_exception(64);
	}
	{
		CTraceBuffer Trace;
		pMM->MemTracking_ReportMemUsage(0);
		EXPECT_TRUE(Trace.Has("Memory usage report:")) << Trace.Text();
		std::string Line = Trace.Line("CLIBRARY_STRDUP");
		// The first number counts live blocks, while the activity numbers add up everything the
		// group has done.
		EXPECT_NE(Line.find(" in 1 allocations, Activity: 1 Allocations, 0 Deletions"), std::string::npos) << Trace.Text();
		// Each growth takes a new buffer and gives the old one back.
		Line = Trace.Line("STRING_GROWTH");
		EXPECT_NE(Line.find(" in 1 allocations, Activity: "), std::string::npos) << Trace.Text();
		// The number of growth steps is up to the library, so only a lower bound and the
		// difference of one live buffer are checked.
		int nAlloc = 0, nDelete = 0;
		const char* pActivity = strstr(Line.c_str(), "Activity: ");
		ASSERT_NE(pActivity, nullptr);
		ASSERT_EQ(sscanf(pActivity, "Activity: %d Allocations, %d Deletions", &nAlloc, &nDelete), 2);
		EXPECT_GE(nAlloc, 2);
		EXPECT_EQ(nAlloc - nDelete, 1);
		Line = Trace.Line("LINKED_LIBRARY");
		EXPECT_NE(Line.find(" in 1 allocations, Activity: 1 Allocations, 0 Deletions"), std::string::npos) << Trace.Text();
		EXPECT_TRUE(Trace.Has("Total")) << Trace.Text();
	}
	free(pCopy);
	abi::__cxa_free_exception(pException);
	{
		// A new capture clears the shared text, so the lines found below come from the second
		// report only.
		CTraceBuffer Trace;
		pMM->MemTracking_ReportMemUsage(0);
		EXPECT_NE(Trace.Line("CLIBRARY_STRDUP").find(" in 0 allocations, Activity: 1 Allocations, 1 Deletions"),
			std::string::npos)
			<< Trace.Text();
	}
}

TEST(OwnHeap, DebugFormsRecordFileAndLine)
{
	// The record keeps the pointer and not the text, so the name must outlive the blocks; the
	// check below compares addresses.
	static const char s_File[] = "alloc_site.cpp";
	struct SCase
	{
		void* m_p;
		int m_Line;
		int m_Type;
	} lCases[] = {
		{_malloc_dbg(40, 1, s_File, 321), 321, 1},
		{_calloc_dbg(4, 10, 2, s_File, 322), 322, 2},
		{_nh_malloc_dbg(40, 7, 1, s_File, 323), 323, 1},
		{_realloc_dbg(nullptr, 40, 1, s_File, 324), 324, 1},
	};
	for (const SCase& c : lCases)
	{
		ASSERT_NE(c.m_p, nullptr) << c.m_Line;
		SDebugRecord r = RecordOf(c.m_p);
		EXPECT_EQ(r.m_Kind, MM_KIND_DEBUG) << c.m_Line;
		EXPECT_EQ(r.m_pFile, s_File) << c.m_Line;
		EXPECT_EQ(r.m_Line, c.m_Line);
		EXPECT_EQ(r.m_Type, c.m_Type) << c.m_Line;
		_free_dbg(c.m_p, c.m_Type);
	}
	void* p = _malloc_dbg_type(40, 2);
	SDebugRecord r = RecordOf(p);
	EXPECT_EQ(r.m_pFile, nullptr);
	EXPECT_EQ(r.m_Line, 0);
	EXPECT_EQ(r.m_Type, 2);
	free(p);
}

TEST(OwnHeap, MsizeGivesTheBlockSizeOfEveryForm)
{
	CDA_MemoryManager* pMM = MRTC_GetMemoryManager();
	for (size_t Size : {size_t(1), size_t(100), size_t(4000), size_t(100000)})
	{
		unsigned char* p = (unsigned char*)malloc(Size);
		ASSERT_NE(p, nullptr);
		size_t n = _msize(p);
		EXPECT_GE(n, Size);
		EXPECT_EQ(n, pMM->MemorySize(p));
		EXPECT_EQ(malloc_usable_size(p), n);
		// Every usable byte may be written without touching a guard.
		memset(p, 0x11, n);
		EXPECT_EQ(_CrtCheckMemory(), 1) << Size;
		free(p);
	}
}

TEST(OwnHeap, AlignedFormsGiveAlignedBlocks)
{
	std::vector<void*> lBlocks;
	for (size_t Alignment : {size_t(32), size_t(64), size_t(256), size_t(4096)})
	{
		void* lForms[] = {_aligned_malloc(100, Alignment), memalign(Alignment, 100), aligned_alloc(Alignment, 100)};
		for (void* p : lForms)
		{
			ASSERT_NE(p, nullptr) << Alignment;
			EXPECT_EQ(uintptr_t(p) % Alignment, 0u) << Alignment;
			EXPECT_GE(_msize(p), 100u);
			memset(p, 0x22, 100);
			lBlocks.push_back(p);
		}
		void* q = nullptr;
		// Reports failure by its return value and hands the block back through the pointer.
		ASSERT_EQ(posix_memalign(&q, Alignment, 100), 0);
		EXPECT_EQ(uintptr_t(q) % Alignment, 0u);
		lBlocks.push_back(q);
	}
	EXPECT_EQ(_CrtCheckMemory(), 1);
	// Plain free takes the blocks of all four forms, those of _aligned_malloc included.
	for (void* p : lBlocks)
		free(p);
	EXPECT_EQ(_CrtCheckMemory(), 1);
}

TEST(OwnHeap, HeapCheckFindsADamagedGuard)
{
	unsigned char* p = (unsigned char*)malloc(24);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(_CrtCheckMemory(), 1);
	// One capture serves both halves of the test, as the start and end messages differ and cannot
	// be mistaken for each other.
	CTraceBuffer Trace;
	p[_msize(p)] = 0; // the first guard byte after the caller's bytes
	EXPECT_EQ(_CrtCheckMemory(), 0);
	EXPECT_TRUE(Trace.Has("Damage at end of block")) << Trace.Text();
	// The check repaired the guard.
	EXPECT_EQ(_CrtCheckMemory(), 1);
	free(p);

	p = (unsigned char*)malloc(24);
	// Being volatile, the index is not a constant the compiler can see to lie outside the block.
	volatile ptrdiff_t Front = -9; // inside the guard bytes in front of the caller's bytes
	p[Front] = 0;
	EXPECT_EQ(_CrtCheckMemory(), 0);
	EXPECT_TRUE(Trace.Has("Damage at start of block")) << Trace.Text();
	free(p);
}

TEST(OwnHeap, RefusedRequestsFollowTheCRules)
{
	// The calloc case multiplies to 0x100010000. Cut to 32 bits that would be 0x10000, a small
	// request that would succeed, so the product must be judged at full width.
	struct SCase
	{
		const char* m_pName;
		void* (*m_pfn)();
	} lCases[] = {
		{"malloc above the largest request", [] { return malloc(0x7fff0001); }},
		{"malloc of half the address space", [] {
			 volatile size_t Half = ~size_t(0) / 2;
			 return malloc(Half);
		 }},
		{"calloc above 32 bits", [] { return calloc(0x10000, 0x10001); }},
		{"realloc above the largest request", [] { return realloc(nullptr, 0x7fff0001); }},
		{"debug malloc above the largest request", [] { return _malloc_dbg(0x7fff0001, 1, __FILE__, __LINE__); }},
	};
	for (const SCase& c : lCases)
	{
		// A successful call need not reset errno, so it is cleared before each case.
		errno = 0;
		EXPECT_EQ(c.m_pfn(), nullptr) << c.m_pName;
		EXPECT_EQ(errno, ENOMEM) << c.m_pName;
	}
	// Starting from a value other than ENOMEM or 0 shows that freeing null leaves errno alone.
	errno = EDOM;
	free(nullptr);
	EXPECT_EQ(errno, EDOM);
	EXPECT_EQ(_CrtCheckMemory(), 1);
}

TEST(OwnHeap, ThreadsShareTheProcessHeap)
{
	std::vector<std::thread> lThreads;
	// Each thread writes only its own element and the vector never grows, so no lock is needed.
	// The counts are read after the joins.
	std::vector<int> lBad(4, 0);
	for (int t = 0; t < 4; t++)
		lThreads.emplace_back([t, &lBad] {
			// All 500 strings stay alive until the second loop, so a block handed out twice would
			// show as changed text. Lengths run from 11 to 60, so many strings need a heap buffer.
			std::vector<std::string> lStrings;
			for (int i = 0; i < 500; i++)
			{
				char* p = strdup("thread text");
				lStrings.emplace_back(p);
				lStrings.back().append(size_t(i % 50), char('a' + t));
				free(p);
			}
			for (int i = 0; i < 500; i++)
				if (lStrings[i].compare(0, 11, "thread text") != 0 || lStrings[i].size() != 11u + size_t(i % 50))
					lBad[t]++;
		});
	for (std::thread& Thread : lThreads)
		Thread.join();
	for (int t = 0; t < 4; t++)
		EXPECT_EQ(lBad[t], 0) << t;
	EXPECT_EQ(_CrtCheckMemory(), 1);
}
