// Light maps of the world compiler (CXR_BSP_Model::Light_Build) on a generated world of
// box rooms with pillars, about 10,000 faces, every surface lit, with a point light, a
// sky light and a directional light; texel size 32, 2 x 2 samples a texel, light
// octree cells of 256.
//
// - Lightmaps/Build/<workers>: one whole light build (the light octree, then every face's
//   map on the worker pool, committed in face order); the time is wall time.
//   "texels_per_s" is the texels of the stored maps over the wall time, "texels" and
//   "maps" what one build stores, "faces" the model's faces. No Debian package computes
//   light maps, so the figure is the speed-up of 8 workers over 1 (goal 6x on an
//   otherwise idle machine). "cpus" is the processor time of the process over the wall
//   time: what the build got of the machine, which bounds the speed-up on a loaded one.
#include "BenchMain.h"

#include "TracerFixture.h"

#include <algorithm>
#include <chrono>
#include <ctime>

using namespace NTracerTest;

namespace
{
struct CWorld
{
	TPtr<CXR_BSP_Model> m_spModel;
	TPtr<CZdk_Tracer> m_spTracer;
};

// Built once and kept to the end of the process (the engine's object manager may be
// gone by the time static objects are destroyed).
CWorld& World()
{
	static CWorld* s_pWorld = nullptr;
	if (!s_pWorld)
	{
		s_pWorld = new CWorld;
		s_pWorld->m_spModel = GeneratedWorld(24, 60, 23);
		CXR_BSP_Model& M = *s_pWorld->m_spModel;
		for (int i = 0; i < M.m_lspSurfaces.Len(); i++)
			M.m_lspSurfaces[i]->m_Flags |= XW_SURFFLAGS_LIGHTING;
		s_pWorld->m_spTracer = new CZdk_Tracer;
		CZdk_Tracer& T = *s_pWorld->m_spTracer;
		T.AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(s_pWorld->m_spModel)), Translation(0, 0, 0));
		CZdk_Tracer_Light Point = Light(CZdk_Tracer_Light::TYPE_POINT, F(1400, 260, 160), 900.0f);
		Point.m_Color = F(255, 200, 100);
		T.AddLight(Point);
		CZdk_Tracer_Light Sky = Light(CZdk_Tracer_Light::TYPE_SKY, F(0, 0, 0), 0.0f, 2000.0f);
		Sky.m_Color = F(40, 60, 90);
		T.AddLight(Sky);
		CZdk_Tracer_Light Sun = DirectionalLight(F(0.3f, 0.2f, -0.93f), 2000.0f);
		Sun.m_Color = F(90, 80, 60);
		T.AddLight(Sun);
		CMat4Dfp64 I;
		I.Unit();
		T.SetTransform(I);
		T.InitBounds();
	}
	return *s_pWorld;
}

fp64 ProcessCpuSeconds()
{
	timespec t;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	return fp64(t.tv_sec) + fp64(t.tv_nsec) * 1e-9;
}

void BM_LightmapsBuild(benchmark::State& _State)
{
	const int nWorkers = int(_State.range(0));
	CWorld& W = World();
	CXR_BSP_Model& M = *W.m_spModel;
	fp64 CpuSeconds = 0.0, WallSeconds = 0.0;
	int64 nTexels = 0;
	for (auto _ : _State)
	{
		const fp64 Cpu0 = ProcessCpuSeconds();
		const auto Wall0 = std::chrono::steady_clock::now();
		M.Light_Build(W.m_spTracer, 0, 32.0f, 1, 256, nWorkers);
		WallSeconds += std::chrono::duration<fp64>(std::chrono::steady_clock::now() - Wall0).count();
		CpuSeconds += ProcessCpuSeconds() - Cpu0;
		nTexels = 0;
		for (int i = 0; i < M.m_lspLightMaps.Len(); i++)
			nTexels += int64(M.m_lspLightMaps[i]->GetWidth()) * M.m_lspLightMaps[i]->GetHeight();
	}
	const fp64 nBuilds = fp64(std::max<int64>(1, int64(_State.iterations())));
	_State.counters["texels_per_s"] = WallSeconds > 0.0 ? fp64(nTexels) * nBuilds / WallSeconds : 0.0;
	_State.counters["texels"] = fp64(nTexels);
	_State.counters["maps"] = M.m_lspLightMaps.Len();
	_State.counters["faces"] = M.m_lFaces.Len();
	_State.counters["cpus"] = WallSeconds > 0.0 ? CpuSeconds / WallSeconds : 0.0;
	_State.counters["workers"] = nWorkers;
}
} // namespace

BENCHMARK(BM_LightmapsBuild)->Name("Lightmaps/Build")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
ZDK_BENCH_MAIN()
