// Memory manager against glibc malloc and mimalloc: mixed 16-256-byte blocks, realloc
// chains and two-thread contention, for the system-heap manager and a private own
// heap. mimalloc is loaded at run time (linking it would replace malloc for the whole
// process); its benchmarks are skipped when the library is absent.
#include "MDA_MemoryManager.h"
#include "MRTC_System.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
	class COwnHeap : public CDA_MemoryManager
	{
	public:
		~COwnHeap() { Destroy(); }
	};

	struct SMiMalloc
	{
		void* (*m_pfnMalloc)(size_t) = nullptr;
		void (*m_pfnFree)(void*) = nullptr;
		void* (*m_pfnRealloc)(void*, size_t) = nullptr;
		SMiMalloc()
		{
			void* pLib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
			if (!pLib)
				return;
			m_pfnMalloc = (void* (*)(size_t))dlsym(pLib, "mi_malloc");
			m_pfnFree = (void (*)(void*))dlsym(pLib, "mi_free");
			m_pfnRealloc = (void* (*)(void*, size_t))dlsym(pLib, "mi_realloc");
		}
		bool Ok() const { return m_pfnMalloc && m_pfnFree && m_pfnRealloc; }
	};
	SMiMalloc& Mi()
	{
		static SMiMalloc s_Mi;
		return s_Mi;
	}

	// The allocators under test, behind one small interface.
	// glibc's allocator itself: the program's malloc is the memory manager.
	struct SGlibc
	{
		void* Alloc(size_t n) { return MRTC_SystemInfo::OS_Alloc(n); }
		void Free(void* p) { MRTC_SystemInfo::OS_Free(p); }
		void* Realloc(void* p, size_t n) { return MRTC_SystemInfo::OS_Realloc(p, n); }
	};
	struct SMi
	{
		void* Alloc(size_t n) { return Mi().m_pfnMalloc(n); }
		void Free(void* p) { Mi().m_pfnFree(p); }
		void* Realloc(void* p, size_t n) { return Mi().m_pfnRealloc(p, n); }
	};
	struct SManager
	{
		CDA_MemoryManager* m_pMM;
		void* Alloc(size_t n) { return m_pMM->Alloc(n); }
		void Free(void* p) { m_pMM->Free(p); }
		void* Realloc(void* p, size_t n) { return m_pMM->Realloc(p, n); }
	};

	// Sizes 16-256 from a fixed linear congruential sequence.
	std::vector<size_t> MixedSizes(int _n)
	{
		std::vector<size_t> l(_n);
		uint32 x = 12345;
		for (int i = 0; i < _n; ++i)
		{
			x = x * 1103515245u + 12345u;
			l[i] = 16 + ((x >> 16) % 241);
		}
		return l;
	}

	enum
	{
		NBLOCKS = 4096
	};

	template <class TA>
	void MixedAllocFree(TA& _A, const std::vector<size_t>& _lSizes, std::vector<void*>& _lBlocks)
	{
		for (int i = 0; i < NBLOCKS; ++i)
			_lBlocks[i] = _A.Alloc(_lSizes[i]);
		// Free every other block, refill the gaps, then free everything.
		for (int i = 0; i < NBLOCKS; i += 2)
			_A.Free(_lBlocks[i]);
		for (int i = 0; i < NBLOCKS; i += 2)
			_lBlocks[i] = _A.Alloc(_lSizes[NBLOCKS - 1 - i]);
		for (int i = 0; i < NBLOCKS; ++i)
			_A.Free(_lBlocks[i]);
	}

	template <class TA>
	void ReallocChains(TA& _A)
	{
		void* lChains[16];
		for (void*& p : lChains)
			p = _A.Alloc(16);
		for (size_t Size = 32; Size <= 4096; Size += 48)
			for (void*& p : lChains)
				p = _A.Realloc(p, Size);
		for (void* p : lChains)
			_A.Free(p);
	}

	template <class TA>
	void RunMixed(benchmark::State& _State, TA _A)
	{
		std::vector<size_t> lSizes = MixedSizes(NBLOCKS);
		std::vector<void*> lBlocks(NBLOCKS);
		for (auto _ : _State)
		{
			MixedAllocFree(_A, lSizes, lBlocks);
			benchmark::DoNotOptimize(lBlocks.data());
		}
		_State.SetItemsProcessed(_State.iterations() * NBLOCKS * 3 / 2);
	}

	template <class TA>
	void RunRealloc(benchmark::State& _State, TA _A)
	{
		for (auto _ : _State)
			ReallocChains(_A);
		_State.SetItemsProcessed(_State.iterations() * 16 * 86);
	}

	// Two threads allocating and freeing through the same allocator.
	template <class TA>
	void RunContention(benchmark::State& _State, TA _A)
	{
		std::vector<size_t> lSizes = MixedSizes(NBLOCKS);
		for (auto _ : _State)
		{
			auto Work = [&]() {
				std::vector<void*> lBlocks(NBLOCKS);
				TA A = _A;
				MixedAllocFree(A, lSizes, lBlocks);
			};
			std::thread t1(Work), t2(Work);
			t1.join();
			t2.join();
		}
		_State.SetItemsProcessed(_State.iterations() * NBLOCKS * 3);
	}

	COwnHeap& OwnHeap()
	{
		static COwnHeap* s_pHeap = new COwnHeap;
		return *s_pHeap;
	}

#define ZDK_MEMORY_BENCH(Kind)                                                                                        \
	void Kind##_Glibc(benchmark::State& _State) { Run##Kind(_State, SGlibc()); }                                     \
	void Kind##_MiMalloc(benchmark::State& _State)                                                                   \
	{                                                                                                                \
		if (!Mi().Ok())                                                                                              \
		{                                                                                                            \
			_State.SkipWithError("libmimalloc.so.2 not found");                                                      \
			return;                                                                                                  \
		}                                                                                                            \
		Run##Kind(_State, SMi());                                                                                    \
	}                                                                                                                \
	void Kind##_SystemHeapManager(benchmark::State& _State) { Run##Kind(_State, SManager {MRTC_GetMemoryManager()}); } \
	void Kind##_OwnHeap(benchmark::State& _State) { Run##Kind(_State, SManager {&OwnHeap()}); }                      \
	BENCHMARK(Kind##_Glibc);                                                                                         \
	BENCHMARK(Kind##_MiMalloc);                                                                                      \
	BENCHMARK(Kind##_SystemHeapManager);                                                                             \
	BENCHMARK(Kind##_OwnHeap);

	ZDK_MEMORY_BENCH(Mixed)
	ZDK_MEMORY_BENCH(Realloc)
	ZDK_MEMORY_BENCH(Contention)
}

BENCHMARK_MAIN();
