// The navigation graph of a world against a Recast navigation mesh of the same world.
//
// The world: 8 box rooms of 512 x 512 x 256 in a row joined by doorways, with pillars
// (TracerFixture.h's generated world, the one of bench_NavGrid), built as the world model.
//
// - NavGraphBuild/ClassifyAndGraph: what the world compile runs to give a world its
//   graph: the grid classification of model 0 (CXR_BSP_Model::BuildNavGrid through the
//   BSP-model tracer object, 8-unit cells), the grid compiled, stored and read back by
//   the engine, a block-navigation service over it, and CXR_NavGraph_Builder::Build from
//   a cell of the first room with the compile's parameters (spacing 32, width 24, height
//   32). Counters: "classify_s" and "graph_s" the two halves of the last iteration,
//   "nodes" and "edges" of the graph, "nodes_per_Mcell" and "edges_per_Mcell" per
//   million walkable cells (cells where the standard body stands), "culled" the share of
//   the edges made that the third pass culled, "digest" a hash of the compact nodes
//   and edges (a change of the graph changes it).
// - NavGraphBuild/RecastDetour: what a level designer would otherwise run: Recast's
//   build of a Detour navigation mesh from the same triangles (every face of the model
//   as a fan, y and z swapped into Recast's y-up space): heightfield of 8 x 8 cells,
//   walkable slope 46 degrees, agent height 4 cells, climb 1, radius 1 (the body 24 wide
//   and 32 high), ledge and low-height filters, compact heightfield, erosion, distance
//   field, watershed regions, contours, polygon mesh (6 vertices a polygon), detail
//   mesh, dtCreateNavMeshData and dtNavMesh::init. "polys" counts its polygons.
// Both rows start from the world model's triangles and end with a structure the game's
// path finder can query. The goal is ClassifyAndGraph within 2x RecastDetour's time.
#include "NavGraphWorldFixture.h"

#include "BenchMain.h"
#include "MRTC_System.h"
#include "WNavGraph/WNavGraph.h"

#include <vector>

#include "RecastNavMesh.h"

namespace
{
using NNavGraphWorld::CClassifiedWorld;

CClassifiedWorld& World()
{
	static CClassifiedWorld s_World(NTracerTest::GeneratedWorld(8, 30, 7));
	return s_World;
}

fp64 Seconds(int64 _Cycles)
{
	return fp64(_Cycles) / fp64(MRTC_GetSystemInfo().m_CPUFrequency64);
}

void BM_ClassifyAndGraph(benchmark::State& _State)
{
	CClassifiedWorld& W = World();
	const int64 nWalkable = W.CountWalkable();
	TPtr<CXR_NavGraph_Builder> spB = new CXR_NavGraph_Builder;
	fp64 Classify = 0.0, Graph = 0.0;
	int nMade = 0;
	for (auto _ : _State)
	{
		NTestSupport::CLogCapture Log;
		const int64 t0 = MRTC_SystemInfo::OS_Clock();
		W.Classify();
		W.MakeService();
		const int64 t1 = MRTC_SystemInfo::OS_Clock();
		const TVector3Int16 Start = W.Cell(CVec3Dfp32(256.0f, 256.0f, 4.0f));
		spB->Build(W.m_spNav, nullptr, &Start, 32, 24, 32);
		const int64 t2 = MRTC_SystemInfo::OS_Clock();
		Classify = Seconds(t1 - t0);
		Graph = Seconds(t2 - t1);
		nMade = spB->GetNumEdges() + spB->m_nCulled;
		benchmark::DoNotOptimize(spB->m_lNodes.GetBasePtr());
	}
	const fp64 Mcells = fp64(nWalkable) / 1.0e6;
	_State.counters["classify_s"] = Classify;
	_State.counters["graph_s"] = Graph;
	_State.counters["nodes"] = spB->GetNumNodes();
	_State.counters["edges"] = spB->GetNumEdges();
	_State.counters["walkable_cells"] = fp64(nWalkable);
	_State.counters["nodes_per_Mcell"] = Mcells > 0.0 ? spB->GetNumNodes() / Mcells : 0.0;
	_State.counters["edges_per_Mcell"] = Mcells > 0.0 ? spB->GetNumEdges() / Mcells : 0.0;
	_State.counters["culled"] = nMade ? fp64(spB->m_nCulled) / fp64(nMade) : 0.0;
	uint32 Digest = 2166136261u;
	auto Mix = [&Digest](uint32 _v) { Digest = (Digest ^ _v) * 16777619u; };
	for (int i = 0; i < spB->m_lNodes.Len(); i++)
	{
		const CXR_NavGraph_Node& N = spB->m_lNodes[i];
		Mix(uint32(N.m_Pos.x) | (uint32(N.m_Pos.y) << 16));
		Mix(uint32(N.m_Pos.z) | (uint32(N.m_iFirstEdge) << 16));
		Mix(N.m_nEdges);
	}
	for (int i = 0; i < spB->m_lEdges.Len(); i++)
		Mix(uint32(spB->m_lEdges[i].m_iNode) | (uint32(spB->m_lEdges[i].m_Cost) << 16));
	_State.counters["digest"] = fp64(Digest);
}
BENCHMARK(BM_ClassifyAndGraph)->Name("NavGraphBuild/ClassifyAndGraph")->Unit(benchmark::kMillisecond);

#ifdef ZDK_HAVE_RECAST
// The model's faces as Recast triangles in its y-up space.
class CRecastInput
{
public:
	std::vector<fp32> m_lVerts;
	std::vector<int> m_lTris;
	fp32 m_BMin[3], m_BMax[3];
	CRecastInput()
	{
		const CXR_BSP_Model& M = *World().m_spModel;
		for (int v = 0; v < M.m_lVertices.Len(); v++)
		{
			m_lVerts.push_back(fp32(M.m_lVertices[v].k[0]));
			m_lVerts.push_back(fp32(M.m_lVertices[v].k[2]));
			m_lVerts.push_back(fp32(M.m_lVertices[v].k[1]));
		}
		for (int f = 0; f < M.m_lFaces.Len(); f++)
		{
			const CBSP_FaceZdk& Face = M.m_lFaces[f];
			// The faces' winding turns into Recast's with the swap of y and z.
			for (int k = 2; k < int(Face.m_nVertices); k++)
			{
				m_lTris.push_back(int(M.m_liVertices[Face.m_iiVertices]));
				m_lTris.push_back(int(M.m_liVertices[Face.m_iiVertices + k - 1]));
				m_lTris.push_back(int(M.m_liVertices[Face.m_iiVertices + k]));
			}
		}
		const CBox3Dfp32& B = World().m_Bound;
		m_BMin[0] = B.m_Min.k[0], m_BMin[1] = B.m_Min.k[2], m_BMin[2] = B.m_Min.k[1];
		m_BMax[0] = B.m_Max.k[0], m_BMax[1] = B.m_Max.k[2], m_BMax[2] = B.m_Max.k[1];
	}
};

void BM_RecastDetour(benchmark::State& _State)
{
	static CRecastInput s_In;
	const int nv = int(s_In.m_lVerts.size() / 3), nt = int(s_In.m_lTris.size() / 3);
	NBenchRecast::CParams Params;
	Params.m_MaxSlope = 46.0f;
	rcContext Ctx(false);
	int nPolys = 0;
	for (auto _ : _State)
	{
		unsigned char* pData = nullptr;
		int nData = 0;
		if (NBenchRecast::BuildNavMeshData(Ctx, s_In.m_lVerts.data(), nv, s_In.m_lTris.data(), nt, s_In.m_BMin, s_In.m_BMax, Params,
				&pData, &nData, &nPolys))
		{
			dtNavMesh* pMesh = dtAllocNavMesh();
			pMesh->init(pData, nData, DT_TILE_FREE_DATA);
			benchmark::DoNotOptimize(pMesh);
			dtFreeNavMesh(pMesh);
		}
	}
	_State.counters["polys"] = nPolys;
	_State.counters["triangles"] = nt;
}
BENCHMARK(BM_RecastDetour)->Name("NavGraphBuild/RecastDetour")->Unit(benchmark::kMillisecond);
#endif
} // namespace

ZDK_BENCH_MAIN();
