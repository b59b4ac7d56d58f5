// The potentially-visible sets of the world compiler (CXR_BSP_Model::PVS_Build) on
// generated box mazes, at 1, 2, 4 and 8 workers.
//
// A maze is a grid of 64-unit cubes, one storey high: the corridors of a random
// spanning-tree maze with some extra openings that make loops, each open cube a room of
// the box-room trees of the compiler tests (touching rooms share a portal). The sizes
// give about 100 and 1,000 portal leaves (solid leaves count too); about 10,000 run
// when the environment holds ZDK_BENCH_PVS_LARGE=1.
//
// - PVS/Build/<leaves>/<workers>: one whole build of every set; the time is wall time.
//   "leaves" is the number of portal-leaf records, "density" the mean fraction of set
//   bits over the sets. No Debian package computes potentially-visible sets, so the
//   figure is the speed-up of 8 workers over 1 (goal at least 5x on an idle machine).
//   "cpu_ms" is the processor time of the whole process per build (every thread) and
//   "cpus" that time over the wall time: what the build got of the machine. On a
//   loaded or limited machine "cpus" bounds the speed-up, and cpu_ms at N workers over
//   cpu_ms at 1 is what running on threads costs in extra work.
#include "BenchMain.h"

#include <algorithm>
#include <chrono>

#include "compiler/XWBSPRoomFixture.h"
#include "XWBSP_PVS.h"

#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

using namespace NBSPRoomTest;

namespace
{
// The open cells of a maze of _w x _h junctions on a (2w + 1) x (2h + 1) grid.
std::vector<CRoom> MazeRooms(int _w, int _h, uint32 _Seed)
{
	const int nx = 2 * _w + 1, ny = 2 * _h + 1;
	std::vector<bool> lOpen(size_t(nx * ny), false);
	auto Open = [&](int _x, int _y) { lOpen[size_t(_y * nx + _x)] = true; };
	std::mt19937 Rand(_Seed);
	std::vector<bool> lSeen(size_t(_w * _h), false);
	std::vector<std::pair<int, int>> lStack{{0, 0}};
	lSeen[0] = true;
	Open(1, 1);
	const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
	while (!lStack.empty())
	{
		const auto [cx, cy] = lStack.back();
		int lNext[4], nNext = 0;
		for (int d = 0; d < 4; d++)
		{
			const int x = cx + dx[d], y = cy + dy[d];
			if (x >= 0 && y >= 0 && x < _w && y < _h && !lSeen[size_t(y * _w + x)])
				lNext[nNext++] = d;
		}
		if (!nNext)
		{
			lStack.pop_back();
			continue;
		}
		const int d = lNext[Rand() % uint32(nNext)];
		const int x = cx + dx[d], y = cy + dy[d];
		lSeen[size_t(y * _w + x)] = true;
		Open(2 * cx + 1 + dx[d], 2 * cy + 1 + dy[d]);
		Open(2 * x + 1, 2 * y + 1);
		lStack.push_back({x, y});
	}
	// Loops: one wall in ten between two junctions opens.
	for (int y = 1; y < ny - 1; y++)
		for (int x = 1; x < nx - 1; x++)
			if (((x + y) & 1) && Rand() % 10 == 0)
				Open(x, y);

	std::vector<CRoom> lRooms;
	for (int y = 0; y < ny; y++)
		for (int x = 0; x < nx; x++)
			if (lOpen[size_t(y * nx + x)])
				lRooms.push_back(CRoom(V(x * 64, y * 64, 0), V(x * 64 + 64, y * 64 + 64, 64)));
	return lRooms;
}

// One model per maze size, its portal graph built once.
CXR_BSP_Model& MazeModel(int _Size)
{
	// Kept to the end of the process and never released: the engine's object manager
	// may be gone by the time static objects are destroyed.
	static CXR_BSP_Model* s_lpModels[3] = {nullptr, nullptr, nullptr};
	const int iSize = (_Size == 100) ? 0 : (_Size == 1000) ? 1 : 2;
	if (!s_lpModels[iSize])
	{
		// Junction grids that give about 100, 1,000 and 10,000 portal leaves.
		static const int s_lJunctions[3] = {4, 12, 38};
		CXR_BSP_Model* pModel = new CXR_BSP_Model;
		pModel->MRTC_AddRef();
		AddMediums(*pModel);
		CRoomTree Tree(*pModel, MazeRooms(s_lJunctions[iSize], s_lJunctions[iSize], 17u + uint32(iSize)));
		pModel->Portal_Build(0, XW_MEDIUM_VIS);
		pModel->Portal_BuildLeaves(XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE, XW_MEDIUM_VIS, 0);
		s_lpModels[iSize] = pModel;
	}
	return *s_lpModels[iSize];
}

// Processor seconds of the whole process so far.
fp64 ProcessCpuSeconds()
{
	timespec t;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	return fp64(t.tv_sec) + fp64(t.tv_nsec) * 1e-9;
}

fp64 MeanDensity(const CXR_BSP_Model& _Model)
{
	const int nRecords = _Model.m_lPortalLeaves.Len();
	int64 nSet = 0, nSets = 0;
	for (int i = 1; i < nRecords; i++)
	{
		const CBSP_PortalLeaf& Rec = _Model.m_lPortalLeaves[i];
		if (Rec.XW_PVS_BITS == 0)
			continue;
		nSets++;
		for (int j = 0; j < nRecords; j++)
			nSet += (_Model.m_lPVS[Rec.m_iPVS + (j >> 3)] >> (j & 7)) & 1;
	}
	return nSets ? fp64(nSet) / (fp64(nSets) * fp64(nRecords)) : 0.0;
}

void BM_PVSBuild(benchmark::State& _State)
{
	const int Size = int(_State.range(0));
	const int nWorkers = int(_State.range(1));
	if (Size == 10000)
	{
		const char* pLarge = std::getenv("ZDK_BENCH_PVS_LARGE");
		if (!pLarge || std::atoi(pLarge) != 1)
		{
			_State.SkipWithError("set ZDK_BENCH_PVS_LARGE=1 for the maze of 10,000 leaves");
			return;
		}
	}
	CXR_BSP_Model& Model = MazeModel(Size);
	fp64 CpuSeconds = 0.0, WallSeconds = 0.0;
	for (auto _ : _State)
	{
		const fp64 Cpu0 = ProcessCpuSeconds();
		const auto Wall0 = std::chrono::steady_clock::now();
		Model.PVS_Build(nullptr, nWorkers);
		WallSeconds += std::chrono::duration<fp64>(std::chrono::steady_clock::now() - Wall0).count();
		CpuSeconds += ProcessCpuSeconds() - Cpu0;
	}
	const fp64 nBuilds = fp64(std::max<int64>(1, int64(_State.iterations())));
	_State.counters["cpu_ms"] = CpuSeconds * 1000.0 / nBuilds;
	_State.counters["cpus"] = WallSeconds > 0.0 ? CpuSeconds / WallSeconds : 0.0;
	_State.counters["leaves"] = fp64(Model.m_lPortalLeaves.Len());
	_State.counters["density"] = MeanDensity(Model);
	_State.counters["workers"] = nWorkers;
}
} // namespace

BENCHMARK(BM_PVSBuild)
	->Name("PVS/Build")
	->ArgsProduct({{100, 1000, 10000}, {1, 2, 4, 8}})
	->Unit(benchmark::kMillisecond)
	->UseRealTime()
	->MinTime(0.5);

ZDK_BENCH_MAIN()
