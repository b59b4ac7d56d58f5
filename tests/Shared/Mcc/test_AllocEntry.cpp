// The allocation entry points on the process memory manager (the C library's heap in
// this program): which allocations of the process reach the manager, and the C forms'
// answers. The own-heap program (OwnHeap/) checks what an own heap records.
#include "MDA_MemoryManager.h"
#include "MRTC_Alloc.h"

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

namespace
{
	// Blocks the process manager handed out and took back on this thread since the
	// counter was made.
	class CBlockCounter
	{
		CDA_MemoryManager::SBlockCounts m_Start;

	public:
		CBlockCounter() : m_Start(CDA_MemoryManager::GetThreadSystemBlocks()) {}
		int64 Allocs() const { return CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - m_Start.m_nAllocs; }
		int64 Frees() const { return CDA_MemoryManager::GetThreadSystemBlocks().m_nFrees - m_Start.m_nFrees; }
	};

	// Blocks of the C library's own names reach the manager only where the program
	// replaces them; the sanitizer build keeps its C heap.
	const int64 CBLOCK = MRTC_CHEAP_REPLACED ? 1 : 0;
}

TEST(AllocEntry, StrdupStringGrowthAndALinkedLibraryAllocateFromTheManager)
{
	ASSERT_EQ(MRTC_GetMemoryManager()->m_bUseSystemHeap, 1);
	{
		// The C library's own allocation.
		CBlockCounter Count;
		char* p = strdup("a copy made by the C library");
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(Count.Allocs(), CBLOCK);
		free(p);
		EXPECT_EQ(Count.Frees(), CBLOCK);
	}
	{
		// A growing std::string: every buffer comes from operator new and goes back
		// through operator delete, one live at a time.
		CBlockCounter Count;
		{
			std::string s;
			for (int i = 0; i < 1000; i++)
				s.push_back(char('a' + i % 26));
			EXPECT_GE(Count.Allocs(), 2);
			EXPECT_EQ(Count.Allocs() - Count.Frees(), 1);
		}
		EXPECT_EQ(Count.Allocs(), Count.Frees());
	}
	{
		// libstdc++ makes exception objects with malloc from its own shared library.
		CBlockCounter Count;
		void* pException = abi::__cxa_allocate_exception(64);
		ASSERT_NE(pException, nullptr);
		EXPECT_EQ(Count.Allocs(), CBLOCK);
		abi::__cxa_free_exception(pException);
		EXPECT_EQ(Count.Frees(), CBLOCK);
	}
}

TEST(AllocEntry, EachThreadCountsItsOwnBlocks)
{
	int64 nOther = -1;
	std::thread Other([&nOther] {
		CBlockCounter OtherCount;
		for (int i = 0; i < 100; i++)
		{
			// Through a volatile pointer, so the optimiser keeps the pair.
			char* volatile p = new char[32 + i];
			delete[] p;
		}
		nOther = OtherCount.Allocs();
	});
	Other.join();
	EXPECT_EQ(nOther, 100);
}

TEST(AllocEntry, OneManagerServesEveryForm)
{
	// A block of any form can be given back through any other.
	void* p = MRTC_Malloc(40);
	ASSERT_NE(p, nullptr);
	operator delete(p);
	char* q = new char[40];
	MRTC_Free(q);
	void* r = _malloc_dbg(40, 1, __FILE__, __LINE__);
	ASSERT_NE(r, nullptr);
	_free_dbg(r, 1);

	// _msize is the manager's size query, at least the size asked for.
	void* s = _malloc_dbg_type(100, 1);
	ASSERT_NE(s, nullptr);
	EXPECT_GE(_msize(s), 100u);
	EXPECT_EQ(_msize(s), MRTC_GetMemoryManager()->MemorySize(s));
	EXPECT_EQ(_msize_dbg(s, 1), _msize(s));
	MRTC_Free(s);
	EXPECT_EQ(_msize(nullptr), 0u);
}

TEST(AllocEntry, DebugCallocAndReallocKeepTheirContents)
{
	unsigned char* p = (unsigned char*)_calloc_dbg(3, 5, 1, __FILE__, __LINE__);
	ASSERT_NE(p, nullptr);
	for (int i = 0; i < 15; i++)
		EXPECT_EQ(p[i], 0) << i;
	memcpy(p, "fifteen bytes!", 15);
	p = (unsigned char*)_realloc_dbg(p, 4000, 1, __FILE__, __LINE__);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(memcmp(p, "fifteen bytes!", 15), 0);
	EXPECT_EQ(_realloc_dbg(p, 0, 1, __FILE__, __LINE__), nullptr); // frees
	errno = 0;
	EXPECT_EQ(_calloc_dbg(0x10000, 0x10001, 1, __FILE__, __LINE__), nullptr);
	EXPECT_EQ(errno, ENOMEM);
}

TEST(AllocEntry, AlignedFormsGiveAlignedBlocks)
{
	for (size_t Alignment : {size_t(16), size_t(64), size_t(256), size_t(4096)})
	{
		void* p = _aligned_malloc(200, Alignment);
		ASSERT_NE(p, nullptr) << Alignment;
		EXPECT_EQ(uintptr_t(p) % Alignment, 0u) << Alignment;
		memset(p, 0x5a, 200);
		_aligned_free(p);
	}
	errno = 0;
	EXPECT_EQ(_aligned_malloc(200, 24), nullptr);
	EXPECT_EQ(errno, EINVAL);
}

TEST(AllocEntry, ExpandNeverMovesABlock)
{
	char* p = (char*)MRTC_Malloc(400);
	ASSERT_NE(p, nullptr);
	memcpy(p, "kept", 5);
	EXPECT_EQ(_expand(p, 100), p);
	errno = 0;
	EXPECT_EQ(_expand(p, 1u << 20), nullptr); // cannot grow in place
	EXPECT_EQ(errno, ENOMEM);
	EXPECT_STREQ(p, "kept");
	MRTC_Free(p);
}

TEST(AllocEntry, HeapCheckAndFigures)
{
	// The C library's heap has nothing to check; its figures are all 0.
	EXPECT_EQ(_CrtCheckMemory(), 1);
	EXPECT_EQ(MRTC_GetUsedMemNegated(), -MRTC_GetUsedMem());
	EXPECT_EQ(MRTC_GetConstantMem(), 0);
}

#if MRTC_CHEAP_REPLACED
TEST(AllocEntry, CLibraryNamesFollowTheCRules)
{
	// A refused request is null with errno set; freeing null does nothing and keeps
	// errno.
	errno = 0;
	volatile size_t HalfSpace = ~size_t(0) / 2;
	EXPECT_EQ(malloc(HalfSpace), nullptr);
	EXPECT_EQ(errno, ENOMEM);
	errno = EDOM;
	free(nullptr);
	EXPECT_EQ(errno, EDOM);

	errno = 0;
	EXPECT_EQ(calloc(0x10000, 0x10001), nullptr); // above 32 bits
	EXPECT_EQ(errno, ENOMEM);
	unsigned char* p = (unsigned char*)calloc(3, 5);
	ASSERT_NE(p, nullptr);
	for (int i = 0; i < 15; i++)
		EXPECT_EQ(p[i], 0) << i;
	EXPECT_EQ(malloc_usable_size(p), _msize(p));
	p = (unsigned char*)realloc(p, 3000);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p[14], 0);
	free(p);
	volatile size_t Huge = ~size_t(0) / 2; // kept from the compiler's size checks
	errno = 0;
	EXPECT_EQ(reallocarray(nullptr, Huge, 4), nullptr);
	EXPECT_EQ(errno, ENOMEM);

	void* q = nullptr;
	EXPECT_EQ(posix_memalign(&q, 24, 100), EINVAL);
	EXPECT_EQ(q, nullptr);
	ASSERT_EQ(posix_memalign(&q, 128, 100), 0);
	EXPECT_EQ(uintptr_t(q) % 128, 0u);
	free(q);
	for (void* r : {memalign(512, 10), aligned_alloc(64, 128), valloc(10), pvalloc(10)})
	{
		ASSERT_NE(r, nullptr);
		EXPECT_EQ(uintptr_t(r) % 64, 0u);
		free(r);
	}
	// Powers of two past 2^31 cannot be served: refused as invalid, never a block of
	// a smaller alignment.
	for (size_t Alignment : {size_t(1) << 32, size_t(1) << 40, size_t(1) << 63})
	{
		q = nullptr;
		EXPECT_EQ(posix_memalign(&q, Alignment, 100), EINVAL) << Alignment;
		EXPECT_EQ(q, nullptr);
		errno = 0;
		EXPECT_EQ(aligned_alloc(Alignment, 100), nullptr) << Alignment;
		EXPECT_EQ(errno, EINVAL);
		errno = 0;
		EXPECT_EQ(memalign(Alignment, 100), nullptr) << Alignment;
		EXPECT_EQ(errno, EINVAL);
	}
}

TEST(AllocEntry, CLibraryNamesServeManyThreads)
{
	std::vector<std::thread> lThreads;
	std::vector<int> lBad(4, 0);
	for (int t = 0; t < 4; t++)
		lThreads.emplace_back([t, &lBad] {
			std::vector<unsigned char*> l;
			for (int i = 0; i < 2000; i++)
			{
				unsigned char* p = (unsigned char*)malloc(16 + (i * 7) % 300);
				p[0] = (unsigned char)(t + i);
				l.push_back(p);
				if (i % 3 == 0)
				{
					unsigned char* q = l[size_t(i) / 2];
					l[size_t(i) / 2] = (unsigned char*)realloc(q, 400);
				}
			}
			for (unsigned char* p : l)
			{
				lBad[t] += p ? 0 : 1;
				free(p);
			}
		});
	for (std::thread& Thread : lThreads)
		Thread.join();
	for (int t = 0; t < 4; t++)
		EXPECT_EQ(lBad[t], 0) << t;
}
#endif
