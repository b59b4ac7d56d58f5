// Memory manager against glibc malloc and mimalloc: mixed 16-256-byte blocks, realloc
// chains and two-thread contention, for the system-heap manager and a private own
// heap. mimalloc is loaded at run time (linking it would replace malloc for the whole
// process); its benchmarks are skipped when the library is absent. What both sides do:
//   - Mixed: 4,096 blocks of 16-256 bytes allocated, every other one freed and
//     refilled, then all freed, on one thread;
//   - Realloc: 16 chains grown from 16 to 4,096 bytes in steps of 48;
//   - Contention: the Mixed work on each of two threads at once through the same
//     allocator. The threads are made by the benchmark library before timing starts
//     and wait at its barrier; the figure is wall time (UseRealTime), items counted
//     over both threads.
// The allocators of one case are registered next to each other, and unless the
// command line says otherwise every case runs 3 repetitions in random interleaved
// order, so a change of machine load falls on all sides alike.
#include "MDA_MemoryManager.h"
#include "MRTC_System.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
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

	// One of two threads allocating and freeing through the same allocator (the
	// benchmark runs on two threads, see the registration).
	template <class TA>
	void RunContention(benchmark::State& _State, TA _A)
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
	void Register##Kind(int _nThreads)                                                                               \
	{                                                                                                                \
		for (auto* p : {benchmark::RegisterBenchmark(#Kind "_Glibc", Kind##_Glibc),                                  \
				 benchmark::RegisterBenchmark(#Kind "_SystemHeapManager", Kind##_SystemHeapManager),                 \
				 benchmark::RegisterBenchmark(#Kind "_OwnHeap", Kind##_OwnHeap),                                     \
				 benchmark::RegisterBenchmark(#Kind "_MiMalloc", Kind##_MiMalloc)})                                  \
			if (_nThreads > 1)                                                                                       \
				p->Threads(_nThreads)->UseRealTime();                                                                \
	}

	ZDK_MEMORY_BENCH(Mixed)
	ZDK_MEMORY_BENCH(Realloc)
	ZDK_MEMORY_BENCH(Contention)

	bool HasFlag(int _argc, char** _argv, const char* _pPrefix)
	{
		for (int i = 1; i < _argc; i++)
			if (strncmp(_argv[i], _pPrefix, strlen(_pPrefix)) == 0)
				return true;
		return false;
	}
}

int main(int _argc, char** _argv)
{
	RegisterMixed(1);
	RegisterRealloc(1);
	RegisterContention(2);
	// Interleaved repetitions by default (see the top of the file).
	std::vector<char*> lArgs(_argv, _argv + _argc);
	char aRepetitions[] = "--benchmark_repetitions=3";
	char aInterleave[] = "--benchmark_enable_random_interleaving=true";
	if (!HasFlag(_argc, _argv, "--benchmark_repetitions"))
		lArgs.push_back(aRepetitions);
	if (!HasFlag(_argc, _argv, "--benchmark_enable_random_interleaving"))
		lArgs.push_back(aInterleave);
	int nArgs = int(lArgs.size());
	lArgs.push_back(nullptr);
	benchmark::Initialize(&nArgs, lArgs.data());
	if (benchmark::ReportUnrecognizedArguments(nArgs, lArgs.data()))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
