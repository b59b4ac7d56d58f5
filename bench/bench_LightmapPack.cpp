// Light-map packing of the world compiler against stb_rect_pack, on the same maps in one
// run: 10,000 light maps of 2 to 64 texels a side (fixed seed) placed into clusters of
// 512 x 512 texels.
//   - LightmapPack/Fill: the compiler's packer (CLMAlloc_Fill, cells of 2 x 2 texels)
//     places the maps in the order given, as the world's layout step does: a map that
//     does not fit closes the cluster and opens the next one.
//   - LightmapPack/StbRectPack: stb_rect_pack's skyline packer, in its own best use:
//     each cluster is handed every map not yet placed in one call (stb sorts them by
//     height), and the maps it leaves go to the next cluster.
// "clusters" is the clusters used, "occupancy" the maps' texels over the clusters'
// texels (the texels placed, for the compiler's packer counted in whole cells). The goal
// is Fill's time at most 3x stb's.
#include "XWLightmapLayout.h"

#include "BenchMain.h"

#include <vector>

#ifdef ZDK_HAVE_STB
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>
#endif

namespace
{
constexpr int CLUSTER = 512;
constexpr int NMAPS = 10000;

struct CMapSize
{
	int w, h;
};

const std::vector<CMapSize>& Maps()
{
	static std::vector<CMapSize> s_lMaps;
	if (s_lMaps.empty())
	{
		uint32 Seed = 1;
		auto Rand = [&Seed]() {
			Seed = Seed * 1103515245u + 12345u;
			return int((Seed >> 16) & 0x7FFF);
		};
		for (int i = 0; i < NMAPS; i++)
			s_lMaps.push_back({2 + Rand() % 63, 2 + Rand() % 63});
	}
	return s_lMaps;
}

double MapTexels()
{
	double n = 0;
	for (const CMapSize& M : Maps())
		n += double(M.w) * double(M.h);
	return n;
}

void BM_Fill(benchmark::State& _State)
{
	const std::vector<CMapSize>& lMaps = Maps();
	int nClusters = 0;
	for (auto _ : _State)
	{
		CLMAlloc_Fill Alloc;
		Alloc.Init(0, 1, CLUSTER);
		nClusters = 1;
		for (const CMapSize& M : lMaps)
		{
			CRct Rect;
			if (Alloc.GetBlockSize(M.w, M.h, Rect) < 0)
			{
				Alloc.Init(0, 1, CLUSTER);
				nClusters++;
				if (Alloc.GetBlockSize(M.w, M.h, Rect) < 0)
					_State.SkipWithError("a map did not fit an empty cluster");
			}
			benchmark::DoNotOptimize(Rect);
		}
	}
	_State.counters["clusters"] = nClusters;
	_State.counters["occupancy"] = MapTexels() / (double(nClusters) * CLUSTER * CLUSTER);
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NMAPS);
}
BENCHMARK(BM_Fill)->Name("LightmapPack/Fill")->Unit(benchmark::kMillisecond);

#ifdef ZDK_HAVE_STB
void BM_Stb(benchmark::State& _State)
{
	const std::vector<CMapSize>& lMaps = Maps();
	int nClusters = 0;
	std::vector<stbrp_node> lNodes(CLUSTER);
	std::vector<stbrp_rect> lRects(lMaps.size()), lLeft;
	for (auto _ : _State)
	{
		for (size_t i = 0; i < lMaps.size(); i++)
		{
			lRects[i].id = int(i);
			lRects[i].w = lMaps[i].w;
			lRects[i].h = lMaps[i].h;
			lRects[i].was_packed = 0;
		}
		std::vector<stbrp_rect> lTodo = lRects;
		nClusters = 0;
		while (!lTodo.empty())
		{
			stbrp_context Context;
			stbrp_init_target(&Context, CLUSTER, CLUSTER, lNodes.data(), int(lNodes.size()));
			stbrp_pack_rects(&Context, lTodo.data(), int(lTodo.size()));
			nClusters++;
			lLeft.clear();
			for (const stbrp_rect& R : lTodo)
				if (!R.was_packed)
					lLeft.push_back(R);
			if (lLeft.size() == lTodo.size())
			{
				_State.SkipWithError("a map did not fit an empty cluster");
				break;
			}
			lTodo.swap(lLeft);
		}
		benchmark::DoNotOptimize(lTodo.data());
	}
	_State.counters["clusters"] = nClusters;
	_State.counters["occupancy"] = MapTexels() / (double(nClusters) * CLUSTER * CLUSTER);
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NMAPS);
}
BENCHMARK(BM_Stb)->Name("LightmapPack/StbRectPack")->Unit(benchmark::kMillisecond);
#endif
} // namespace

ZDK_BENCH_MAIN()
