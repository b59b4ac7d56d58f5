// The light octree of the world compiler (CXR_BSP_Model::Light_BuildOcttree and
// Light_CompileOcttree) on a generated world of box rooms with pillars, lit by a point
// light, a sky light and a directional light, at cell size 64.
//
// - LightOcttree/Build/<workers>: one whole build (walk, sampling on the worker pool,
//   merges, border fill, reduction); the time is wall time. "cells_per_s" is the
//   sampled cells over the wall time, "nodes_merged" the tree after the merges,
//   "nodes_filled" after the border fill and "nodes" after the reduction to the stored
//   budget. No Debian package builds a light volume from a ray tracer, so the figure is
//   the speed-up of 8 workers over 1 (goal 6x on an otherwise idle machine). "cpus" is
//   the processor time of the process over the wall time: what the build got of the
//   machine, which bounds the speed-up on a loaded one. "ms_walk", "ms_sample",
//   "ms_merge", "ms_fill" and "ms_reduce" are the stages' wall times per build.
// - LightOcttree/Compile: Light_CompileOcttree of the tree the one-worker build made.
// Each benchmark labels its output with a digest of the compiled tree (nodes, points,
// root), so that runs of two versions, or of two worker counts, show that they built
// the same tree.
#include "BenchMain.h"

#include "TracerFixture.h"
#include "XWBSP_LightOcttree.h"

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
	CVec3Dfp32 m_Min, m_Max;
};

// Built once and kept to the end of the process (the engine's object manager may be
// gone by the time static objects are destroyed).
CWorld& World()
{
	static CWorld* s_pWorld = nullptr;
	if (!s_pWorld)
	{
		s_pWorld = new CWorld;
		s_pWorld->m_spModel = GeneratedWorld(3, 14, 23);
		s_pWorld->m_spTracer = new CZdk_Tracer;
		CZdk_Tracer& T = *s_pWorld->m_spTracer;
		T.AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(s_pWorld->m_spModel)), Translation(0, 0, 0));
		CZdk_Tracer_Light Point = Light(CZdk_Tracer_Light::TYPE_POINT, F(800, 260, 160), 700.0f);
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
		const CBox3Dfp64& B = s_pWorld->m_spModel->m_BoundBox;
		s_pWorld->m_Min = CVec3Dfp32(fp32(B.m_Min.x), fp32(B.m_Min.y), fp32(B.m_Min.z));
		s_pWorld->m_Max = CVec3Dfp32(fp32(B.m_Max.x), fp32(B.m_Max.y), fp32(B.m_Max.z));
	}
	return *s_pWorld;
}

// FNV-1a over the stored fields of the compiled tree.
CStr TreeDigest(CXR_BSP_Model& _Model, CBSP_LightOcttreeNode_Zdk* _pRoot)
{
	if (!_pRoot)
		return CStr("no tree");
	TPtr<CBSP_LightOcttree> spTree = _Model.Light_CompileOcttree(_pRoot);
	uint64 h = 0xcbf29ce484222325ull;
	auto Add = [&](uint32 _v, int _nBytes) {
		for (int i = 0; i < _nBytes; i++)
			h = (h ^ ((_v >> (8 * i)) & 0xff)) * 0x100000001b3ull;
	};
	for (int i = 0; i < spTree->m_lNodes.Len(); i++)
	{
		Add(spTree->m_lNodes[i].m_ChildMask, 1);
		Add(spTree->m_lNodes[i].m_Index, 2);
	}
	for (int i = 0; i < spTree->m_lPoints.Len(); i++)
	{
		const CXR_LightGridPoint& P = spTree->m_lPoints[i];
		Add(P.m_Color.m_Pixel, 4);
		Add(uint8(P.m_Dir[0]) | (uint8(P.m_Dir[1]) << 8) | (uint8(P.m_Dir[2]) << 16) | (uint32(P.m_Extra) << 24), 4);
	}
	Add(uint32(spTree->m_RootSize), 4);
	for (int a = 0; a < 3; a++)
		Add(uint32(M_RoundToInt(spTree->m_Origin.k[a])), 4);
	return CStr("digest %.8x%.8x", uint32(h >> 32), uint32(h));
}

fp64 ProcessCpuSeconds()
{
	timespec t;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
	return fp64(t.tv_sec) + fp64(t.tv_nsec) * 1e-9;
}

void BM_LightOcttreeBuild(benchmark::State& _State)
{
	const int nWorkers = int(_State.range(0));
	CWorld& W = World();
	CLightOcttreeBuild Build;
	int nNodes = 0;
	fp64 CpuSeconds = 0.0, WallSeconds = 0.0;
	fp64 lStage[5] = {0, 0, 0, 0, 0};
	TPtr<CBSP_LightOcttreeNode_Zdk> spLast;
	for (auto _ : _State)
	{
		const fp64 Cpu0 = ProcessCpuSeconds();
		const auto Wall0 = std::chrono::steady_clock::now();
		TPtr<CBSP_LightOcttreeNode_Zdk> spRoot;
		W.m_spModel->Light_BuildOcttree(spRoot, W.m_spTracer, W.m_Min, W.m_Max, 64, nWorkers, &Build);
		WallSeconds += std::chrono::duration<fp64>(std::chrono::steady_clock::now() - Wall0).count();
		CpuSeconds += ProcessCpuSeconds() - Cpu0;
		nNodes = spRoot ? spRoot->CountNodes() : 0;
		// The previous tree goes here, as it would at the end of the iteration.
		spLast = spRoot;
		lStage[0] += Build.m_WalkSeconds;
		lStage[1] += Build.m_SampleSeconds;
		lStage[2] += Build.m_MergeSeconds;
		lStage[3] += Build.m_FillSeconds;
		lStage[4] += Build.m_ReduceSeconds;
	}
	const fp64 nBuilds = fp64(std::max<int64>(1, int64(_State.iterations())));
	_State.counters["cells_per_s"] = WallSeconds > 0.0 ? fp64(Build.m_nCellsRendered) * nBuilds / WallSeconds : 0.0;
	_State.counters["cells"] = Build.m_nCellsRendered;
	_State.counters["nodes_merged"] = Build.m_nMergedNodes;
	_State.counters["nodes_filled"] = Build.m_nFilledNodes;
	_State.counters["nodes"] = nNodes;
	_State.counters["cpus"] = WallSeconds > 0.0 ? CpuSeconds / WallSeconds : 0.0;
	_State.counters["workers"] = nWorkers;
	const char* lpStage[5] = {"ms_walk", "ms_sample", "ms_merge", "ms_fill", "ms_reduce"};
	for (int i = 0; i < 5; i++)
		_State.counters[lpStage[i]] = lStage[i] * 1000.0 / nBuilds;
	_State.SetLabel(TreeDigest(*W.m_spModel, spLast).Str());
}

void BM_LightOcttreeCompile(benchmark::State& _State)
{
	CWorld& W = World();
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot;
	W.m_spModel->Light_BuildOcttree(spRoot, W.m_spTracer, W.m_Min, W.m_Max, 64, 1);
	if (!spRoot)
	{
		_State.SkipWithError("the world got no light octree");
		return;
	}
	int nPoints = 0;
	for (auto _ : _State)
	{
		TPtr<CBSP_LightOcttree> spTree = W.m_spModel->Light_CompileOcttree(spRoot);
		nPoints = spTree->m_lPoints.Len();
		benchmark::DoNotOptimize(spTree.Get());
	}
	_State.counters["nodes"] = spRoot->CountNodes();
	_State.counters["points"] = nPoints;
	_State.SetLabel(TreeDigest(*W.m_spModel, spRoot).Str());
}
} // namespace

BENCHMARK(BM_LightOcttreeBuild)->Name("LightOcttree/Build")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_LightOcttreeCompile)->Name("LightOcttree/Compile")->Unit(benchmark::kMillisecond);
ZDK_BENCH_MAIN()
