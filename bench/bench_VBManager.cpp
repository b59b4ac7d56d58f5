// The frame heap of the renderer against the toolchain's own monotonic arena, and its
// sort against std::sort and qsort with the same order.
//   - Alloc: one frame of N mixed allocations (16 to 1,024 bytes, 8-byte aligned)
//     from CXR_VBManager::Alloc after Begin, and from a
//     std::pmr::monotonic_buffer_resource over a buffer of the same size, released
//     each frame.
//   - AllocVB: one frame of N cleared records (Alloc_VB, and the arena's allocate
//     followed by the same Clear).
//   - AddVB: one frame of N records taken, given a block and a triangle, and listed
//     (Alloc_VB + AddVB, and the arena with a std::vector of pointers that keeps
//     its storage across frames).
//   - Sort: N listed records of 16 priorities, each record with a block of its own
//     whose contents are one of 1, 10 or 50 % x N distinct ones, sorted by
//     CXR_VBManager::Sort, by std::sort and by qsort with the manager's order (equal
//     blocks share a pointer afterwards, as the manager's sort makes them). Each
//     iteration first gives every record its own block back and lists the records
//     again, the same work on all three sides.
// N is 10k, 50k and 100k records a frame. Both heaps are called as their users call
// them: the manager through a pointer to the class, the arena through a
// std::pmr::memory_resource pointer (as a pmr container holds it), each a virtual call.
#include "Raster/MXR_VBManager.h"
#include "Raster/MRC_Attributes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory_resource>
#include <new>
#include <vector>

namespace
{
constexpr int HEAPBYTES = 96 << 20;

// Sizes of the mixed allocations: a record's worth of typical arrays.
int AllocSize(int _i)
{
	static const int s_lSizes[8] = {16, 64, 96, 200, 12, 1024, 48, 300};
	return s_lSizes[_i & 7];
}

CXR_VBManager& Manager()
{
	static TPtr<CXR_VBManager> s_spVBM;
	if (!s_spVBM)
	{
		s_spVBM = new CXR_VBManager;
		s_spVBM->Create(HEAPBYTES, 1024);
	}
	return *s_spVBM;
}

std::vector<uint8>& ArenaBuffer()
{
	static std::vector<uint8> s_lBuffer(HEAPBYTES);
	return s_lBuffer;
}

// The arena as its users hold it; the optimizer is not told which resource it is.
std::pmr::memory_resource* AsResource(std::pmr::monotonic_buffer_resource& _Arena)
{
	std::pmr::memory_resource* pRes = &_Arena;
	benchmark::DoNotOptimize(pRes);
	return pRes;
}

void BM_Alloc_VBManager(benchmark::State& _State)
{
	CXR_VBManager* pVBM = &Manager();
	benchmark::DoNotOptimize(pVBM);
	CXR_VBManager& VBM = *pVBM;
	const int n = int(_State.range(0));
	for (auto _ : _State)
	{
		VBM.Begin(nullptr);
		for (int i = 0; i < n; i++)
			benchmark::DoNotOptimize(VBM.Alloc(AllocSize(i)));
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_Alloc_Monotonic(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	std::pmr::monotonic_buffer_resource Arena(ArenaBuffer().data(), ArenaBuffer().size(), std::pmr::null_memory_resource());
	std::pmr::memory_resource* pRes = AsResource(Arena);
	for (auto _ : _State)
	{
		Arena.release();
		for (int i = 0; i < n; i++)
			benchmark::DoNotOptimize(pRes->allocate(size_t(AllocSize(i)), 8));
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_AllocVB_VBManager(benchmark::State& _State)
{
	CXR_VBManager* pVBM = &Manager();
	benchmark::DoNotOptimize(pVBM);
	CXR_VBManager& VBM = *pVBM;
	const int n = int(_State.range(0));
	for (auto _ : _State)
	{
		VBM.Begin(nullptr);
		for (int i = 0; i < n; i++)
			benchmark::DoNotOptimize(VBM.Alloc_VB());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_AllocVB_Monotonic(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	std::pmr::monotonic_buffer_resource Arena(ArenaBuffer().data(), ArenaBuffer().size(), std::pmr::null_memory_resource());
	std::pmr::memory_resource* pRes = AsResource(Arena);
	for (auto _ : _State)
	{
		Arena.release();
		for (int i = 0; i < n; i++)
		{
			CXR_VertexBuffer* pVB = static_cast<CXR_VertexBuffer*>(pRes->allocate(sizeof(CXR_VertexBuffer), 8));
			pVB->Clear();
			benchmark::DoNotOptimize(pVB);
		}
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

CVec3Dfp32 g_lV[3] = {CVec3Dfp32(0, 0, 1), CVec3Dfp32(1, 0, 1), CVec3Dfp32(0, 1, 1)};
uint16 g_lTri[3] = {0, 1, 2};
CRC_Attributes g_Attrib;

void BM_AddVB_VBManager(benchmark::State& _State)
{
	CXR_VBManager* pVBM = &Manager();
	benchmark::DoNotOptimize(pVBM);
	CXR_VBManager& VBM = *pVBM;
	const int n = int(_State.range(0));
	for (auto _ : _State)
	{
		VBM.Begin(nullptr);
		for (int i = 0; i < n; i++)
		{
			CXR_VertexBuffer* pVB = VBM.Alloc_VB();
			pVB->m_pAttrib = &g_Attrib;
			pVB->m_pV = g_lV;
			pVB->m_nV = 3;
			pVB->Render_IndexedTriangles(g_lTri, 1);
			VBM.AddVB(pVB);
		}
		benchmark::DoNotOptimize(VBM.GetVBCount());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_AddVB_Monotonic(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	std::pmr::monotonic_buffer_resource Arena(ArenaBuffer().data(), ArenaBuffer().size(), std::pmr::null_memory_resource());
	std::pmr::memory_resource* pRes = AsResource(Arena);
	// The list keeps its storage across frames, as the manager's does.
	std::vector<CXR_VertexBuffer*> lpVB;
	for (auto _ : _State)
	{
		Arena.release();
		lpVB.clear();
		for (int i = 0; i < n; i++)
		{
			CXR_VertexBuffer* pVB = static_cast<CXR_VertexBuffer*>(pRes->allocate(sizeof(CXR_VertexBuffer), 8));
			pVB->Clear();
			pVB->m_pAttrib = &g_Attrib;
			pVB->m_pV = g_lV;
			pVB->m_nV = 3;
			pVB->Render_IndexedTriangles(g_lTri, 1);
			if (pVB->IsValid())
				lpVB.push_back(pVB);
		}
		benchmark::DoNotOptimize(lpVB.data());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

// ---------------------------------------------------------------------------------
// Sorting
// ---------------------------------------------------------------------------------
struct CSortScene
{
	std::vector<CXR_VertexBuffer> m_lVB;
	std::vector<CRC_Attributes> m_lAttrib; // one per record

	CSortScene(int _n, int _PercentDistinct)
	{
		m_lVB.resize(size_t(_n));
		m_lAttrib.resize(size_t(_n));
		const int nDistinct = std::max(1, _n * _PercentDistinct / 100);
		uint32 s = 12345;
		for (int i = 0; i < _n; i++)
		{
			s = s * 1664525u + 1013904223u;
			CRC_Attributes& A = m_lAttrib[size_t(i)];
			A.SetDefault();
			const int iContent = int((s >> 8) % uint32(nDistinct));
			A.Attrib_TextureID(0, 1 + iContent % 4096);
			A.Attrib_TextureID(1, iContent / 4096);
			CXR_VertexBuffer& VB = m_lVB[size_t(i)];
			VB.m_pV = g_lV;
			VB.m_nV = 3;
			VB.Render_IndexedTriangles(g_lTri, 1);
			VB.m_Priority = fp32((s >> 4) & 15);
		}
	}
	// Every record its own block again, and listed in the first order.
	void Relist(CXR_VBManager& _VBM)
	{
		_VBM.Begin(nullptr);
		for (size_t i = 0; i < m_lVB.size(); i++)
		{
			m_lVB[i].m_pAttrib = &m_lAttrib[i];
			_VBM.AddVB(&m_lVB[i]);
		}
	}
};

// The manager's order as a comparison of two records, for the library sorts.
int CompareVB(CXR_VertexBuffer* _pA, CXR_VertexBuffer* _pB)
{
	if (_pA->m_Priority < _pB->m_Priority)
		return -1;
	if (_pA->m_Priority > _pB->m_Priority)
		return 1;
	if (_pA->m_pAttrib == _pB->m_pAttrib)
		return 0;
	const int c = _pA->m_pAttrib->Compare(*_pB->m_pAttrib);
	if (c == 0)
		_pB->m_pAttrib = _pA->m_pAttrib;
	return c;
}

int CompareVBQ(const void* _pA, const void* _pB)
{
	return CompareVB(*static_cast<CXR_VertexBuffer* const*>(_pA), *static_cast<CXR_VertexBuffer* const*>(_pB));
}

void BM_Sort_VBManager(benchmark::State& _State)
{
	CSortScene Scene(int(_State.range(0)), int(_State.range(1)));
	CXR_VBManager* pVBM = &Manager();
	benchmark::DoNotOptimize(pVBM);
	CXR_VBManager& VBM = *pVBM;
	for (auto _ : _State)
	{
		Scene.Relist(VBM);
		VBM.Sort();
		benchmark::DoNotOptimize(VBM.GetVBList());
	}
	_State.SetItemsProcessed(_State.iterations() * _State.range(0));
}

void BM_Sort_StdSort(benchmark::State& _State)
{
	CSortScene Scene(int(_State.range(0)), int(_State.range(1)));
	CXR_VBManager* pVBM = &Manager();
	benchmark::DoNotOptimize(pVBM);
	CXR_VBManager& VBM = *pVBM;
	for (auto _ : _State)
	{
		Scene.Relist(VBM);
		CXR_VBPtr* ppVB = VBM.GetVBList();
		std::sort(ppVB, ppVB + VBM.GetVBCount(), [](CXR_VertexBuffer* _pA, CXR_VertexBuffer* _pB) { return CompareVB(_pA, _pB) < 0; });
		benchmark::DoNotOptimize(ppVB);
	}
	_State.SetItemsProcessed(_State.iterations() * _State.range(0));
}

void BM_Sort_Qsort(benchmark::State& _State)
{
	CSortScene Scene(int(_State.range(0)), int(_State.range(1)));
	CXR_VBManager* pVBM = &Manager();
	benchmark::DoNotOptimize(pVBM);
	CXR_VBManager& VBM = *pVBM;
	for (auto _ : _State)
	{
		Scene.Relist(VBM);
		qsort(VBM.GetVBList(), size_t(VBM.GetVBCount()), sizeof(CXR_VBPtr), CompareVBQ);
		benchmark::DoNotOptimize(VBM.GetVBList());
	}
	_State.SetItemsProcessed(_State.iterations() * _State.range(0));
}

void FrameSizes(benchmark::internal::Benchmark* _p)
{
	for (int n : {10000, 50000, 100000})
		_p->Arg(n);
}

void SortCases(benchmark::internal::Benchmark* _p)
{
	for (int n : {10000, 50000, 100000})
		for (int Percent : {1, 10, 50})
			_p->Args({n, Percent});
}
} // namespace

BENCHMARK(BM_Alloc_VBManager)->Apply(FrameSizes);
BENCHMARK(BM_Alloc_Monotonic)->Apply(FrameSizes);
BENCHMARK(BM_AllocVB_VBManager)->Apply(FrameSizes);
BENCHMARK(BM_AllocVB_Monotonic)->Apply(FrameSizes);
BENCHMARK(BM_AddVB_VBManager)->Apply(FrameSizes);
BENCHMARK(BM_AddVB_Monotonic)->Apply(FrameSizes);
BENCHMARK(BM_Sort_VBManager)->Apply(SortCases);
BENCHMARK(BM_Sort_StdSort)->Apply(SortCases);
BENCHMARK(BM_Sort_Qsort)->Apply(SortCases);

BENCHMARK_MAIN();
