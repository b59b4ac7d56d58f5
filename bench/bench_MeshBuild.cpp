// Building a mesh from an exported scene: the converter's ASE parse into a node tree,
// the scene readers with their smoothed normals and the scene conversion that welds
// the corners into per-surface clusters, against Assimp (libassimp-dev) importing the
// same ASE text from memory with aiProcess_JoinIdenticalVertices (its ASE loader also
// builds smoothing-group normals). Both sides parse the text, build smoothing-group
// normals and join equal corners into one vertex (the converter within 0.00001 per
// component of position, normal and texture coordinates, Assimp those its vertex
// joining finds identical: on this grid both give the grid's vertex count, which both
// print as Vertices). The scene is a grid in one
// smoothing group with a texture vertex per vertex, in three sizes so the growth with
// the size shows: the argument asks for about 10k, 100k or 1M corners and gets
// 9,840, 99,840 or 1,001,232; the counter SecondsPer100kCorners scales each time to
// 100,000 corners, so it stays flat while the time grows linearly. Goal: 1.0x or
// better. Both sides must end with the grid's vertex count before they are timed
// (the converter's clusters hold at most 65,536 vertices: the largest grid is split
// into several, which count each vertex on a border between them once per cluster,
// so there the count is at least the grid's), and both run once untimed first, so
// neither pays for the first growth of the process heap.
#include "MASE.h"
#include "TestSystem.h"
#include "XMDConv.h"

#include "BenchMain.h"

#ifdef ZDK_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace
{
// The grid of about _nCorners corners: W x H quads of two triangles.
struct CGrid
{
	int m_W, m_H;
	explicit CGrid(int64_t _nCorners)
	{
		m_W = (_nCorners <= 10000) ? 41 : (_nCorners <= 100000) ? 130 : 409;
		m_H = m_W - 1 - (m_W == 130);
	}
	int Corners() const { return m_W * m_H * 6; }
	int Vertices() const { return (m_W + 1) * (m_H + 1); }
};

const std::string& SceneText(const CGrid& _G)
{
	static std::map<int, std::string> s_Texts;
	const int GRID_W = _G.m_W, GRID_H = _G.m_H;
	std::string& s = s_Texts[GRID_W];
	if (!s.empty())
		return s;
	char Buf[256];
	const int nV = (GRID_W + 1) * (GRID_H + 1), nF = GRID_W * GRID_H * 2;
	s = "*3DSMAX_ASCIIEXPORT\t200\n*SCENE {\n\t*SCENE_FIRSTFRAME 0\n\t*SCENE_LASTFRAME 100\n\t*SCENE_FRAMESPEED 30\n"
		"\t*SCENE_TICKSPERFRAME 160\n}\n*MATERIAL_LIST {\n\t*MATERIAL_COUNT 1\n\t*MATERIAL 0 {\n"
		"\t\t*MATERIAL_NAME \"Ground\"\n\t\t*MATERIAL_CLASS \"Standard\"\n\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_NAME \"Map #1\"\n"
		"\t\t\t*MAP_CLASS \"Bitmap\"\n\t\t\t*BITMAP \"ground.tga\"\n\t\t\t*UVW_U_OFFSET 0.0000\n\t\t\t*UVW_V_OFFSET 0.0000\n"
		"\t\t\t*UVW_U_TILING 1.0000\n\t\t\t*UVW_V_TILING 1.0000\n\t\t\t*UVW_ANGLE 0.0000\n\t\t}\n\t}\n}\n"
		"*GEOMOBJECT {\n\t*NODE_NAME \"Ground\"\n\t*MESH {\n\t\t*TIMEVALUE 0\n";
	snprintf(Buf, sizeof(Buf), "\t\t*MESH_NUMVERTEX %d\n\t\t*MESH_NUMFACES %d\n\t\t*MESH_VERTEX_LIST {\n", nV, nF);
	s += Buf;
	for (int y = 0; y <= GRID_H; y++)
		for (int x = 0; x <= GRID_W; x++)
		{
			// A gentle height field, so normals differ from vertex to vertex.
			snprintf(Buf, sizeof(Buf), "\t\t\t*MESH_VERTEX %5d\t%.4f\t%.4f\t%.4f\n", y * (GRID_W + 1) + x, x * 1.0,
				y * 1.0, 0.25 * ((x * 7 + y * 13) % 5));
			s += Buf;
		}
	// Two faces per quad, each line of _pFormat given the face number and its corners.
	auto AddFaces = [&](const char* _pFormat) {
		int iF = 0;
		for (int y = 0; y < GRID_H; y++)
			for (int x = 0; x < GRID_W; x++)
			{
				const int a = y * (GRID_W + 1) + x, b = a + 1, c = a + GRID_W + 1, d = c + 1;
				snprintf(Buf, sizeof(Buf), _pFormat, iF, a, b, d);
				s += Buf;
				snprintf(Buf, sizeof(Buf), _pFormat, iF + 1, a, d, c);
				s += Buf;
				iF += 2;
			}
	};
	s += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
	AddFaces("\t\t\t*MESH_FACE %5d:    A: %5d B: %5d C: %5d AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n");
	snprintf(Buf, sizeof(Buf), "\t\t}\n\t\t*MESH_NUMTVERTEX %d\n\t\t*MESH_TVERTLIST {\n", nV);
	s += Buf;
	for (int y = 0; y <= GRID_H; y++)
		for (int x = 0; x <= GRID_W; x++)
		{
			snprintf(Buf, sizeof(Buf), "\t\t\t*MESH_TVERT %5d\t%.4f\t%.4f\t0.0000\n", y * (GRID_W + 1) + x,
				x / double(GRID_W), y / double(GRID_H));
			s += Buf;
		}
	snprintf(Buf, sizeof(Buf), "\t\t}\n\t\t*MESH_NUMTVFACES %d\n\t\t*MESH_TFACELIST {\n", nF);
	s += Buf;
	AddFaces("\t\t\t*MESH_TFACE %5d\t%5d\t%5d\t%5d\n");
	s += "\t\t}\n\t}\n\t*MATERIAL_REF 0\n}\n";
	return s;
}

// _bAtLeast: the converter's count, which counts a vertex on the border of two
// clusters in both.
void Report(benchmark::State& _State, const CGrid& _G, int _nVertices, bool _bAtLeast)
{
	_State.counters["Vertices"] = _nVertices;
	_State.counters["Corners"] = _G.Corners();
	_State.counters["SecondsPer100kCorners"] = benchmark::Counter(
		_G.Corners() / 100000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	const int nExpect = _G.Vertices();
	if (_bAtLeast ? _nVertices < nExpect : _nVertices != nExpect)
	{
		fprintf(stderr, "%d vertices, expected %s%d\n", _nVertices, _bAtLeast ? "at least " : "", nExpect);
		abort();
	}
}

int ClusterVertices(const CTriangleMesh& _Mesh)
{
	int n = 0;
	for (int c = 0; c < _Mesh.m_lspClusters.Len(); c++)
		n += _Mesh.m_lspClusters[c]->GetNumVertices();
	return n;
}

int BuildZDK(const std::string& _Text)
{
	spCParamNode spRoot = new CParamNode;
	spRoot->ASE_Parse(_Text.data(), int32(_Text.size()));
	TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
	spMesh->ASE_Parse(spRoot);
	return ClusterVertices(*spMesh);
}

#ifdef ZDK_HAVE_ASSIMP
int BuildAssimp(const std::string& _Text)
{
	Assimp::Importer Importer;
	const aiScene* pScene = Importer.ReadFileFromMemory(_Text.data(), _Text.size(), aiProcess_JoinIdenticalVertices, "ase");
	if (!pScene || !pScene->mNumMeshes)
	{
		fprintf(stderr, "Assimp: %s\n", Importer.GetErrorString());
		abort();
	}
	return int(pScene->mMeshes[0]->mNumVertices);
}
#endif

void BM_MeshBuild_ZDK(benchmark::State& _State)
{
	NTestSupport::ProcessTestSystem();
	const CGrid G(_State.range(0));
	const std::string& Text = SceneText(G);
	int nVertices = BuildZDK(Text);
	for (auto _ : _State)
		nVertices = BuildZDK(Text);
	Report(_State, G, nVertices, true);
}

// The two halves of the converter's side alone: the text into a node tree, and the
// tree into the welded mesh.
void BM_MeshBuild_ZDK_Parse(benchmark::State& _State)
{
	const CGrid G(_State.range(0));
	const std::string& Text = SceneText(G);
	BuildZDK(Text);
	for (auto _ : _State)
	{
		spCParamNode spRoot = new CParamNode;
		spRoot->ASE_Parse(Text.data(), int32(Text.size()));
		benchmark::DoNotOptimize(spRoot.Get());
	}
}

void BM_MeshBuild_ZDK_Convert(benchmark::State& _State)
{
	NTestSupport::ProcessTestSystem();
	const CGrid G(_State.range(0));
	const std::string& Text = SceneText(G);
	spCParamNode spRoot = new CParamNode;
	spRoot->ASE_Parse(Text.data(), int32(Text.size()));
	int nVertices = BuildZDK(Text);
	for (auto _ : _State)
	{
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		spMesh->ASE_Parse(spRoot);
		nVertices = ClusterVertices(*spMesh);
	}
	Report(_State, G, nVertices, true);
}

#ifdef ZDK_HAVE_ASSIMP
void BM_MeshBuild_Assimp(benchmark::State& _State)
{
	const CGrid G(_State.range(0));
	const std::string& Text = SceneText(G);
	int nVertices = BuildAssimp(Text);
	for (auto _ : _State)
		nVertices = BuildAssimp(Text);
	Report(_State, G, nVertices, false);
}
#endif

void Sizes(benchmark::internal::Benchmark* _pB)
{
	_pB->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}
} // namespace

BENCHMARK(BM_MeshBuild_ZDK)->Apply(Sizes);
BENCHMARK(BM_MeshBuild_ZDK_Parse)->Apply(Sizes);
BENCHMARK(BM_MeshBuild_ZDK_Convert)->Apply(Sizes);
#ifdef ZDK_HAVE_ASSIMP
BENCHMARK(BM_MeshBuild_Assimp)->Apply(Sizes);
#endif

ZDK_BENCH_MAIN();
