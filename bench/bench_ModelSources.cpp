// Model sources of the converter: a LightWave object of 100,352 triangles (a grid with
// a texture map and one surface) converted into welded clusters, against Assimp
// (libassimp-dev) importing the same image with vertex joining; and an XRG word-stream
// file of a grid with 100,489 vertices in two materials, each written again by every triangle that
// uses it, loaded with its welded vertex search and bone weights.
#include "compiler/LWOFixture.h"
#include "compiler/XRGFixture.h"
#include "Misc/MRegistry.h"
#include "TestSystem.h"
#include "XMDConv.h"
#include "XMDConv_Skeleton.h"

#include "BenchMain.h"

#ifdef ZDK_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int LWO_GRID_SIDE = 224; // 224 x 224 quads, two triangles each
constexpr int XRG_GRID_SIDE = 316; // 317 x 317 vertices

const std::vector<uint8_t>& LWOImage()
{
	static const std::vector<uint8_t> l = NLWOFixture::GridObject(LWO_GRID_SIDE);
	return l;
}

int ConvertZDK(const std::vector<uint8_t>& _lImage)
{
	TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
	spMesh->ConvertLWO(_lImage.data(), int(_lImage.size()));
	spMesh->SortClusters();
	spMesh->CalcBounds();
	return spMesh->m_lspClusters[0]->GetNumVertices();
}

#ifdef ZDK_HAVE_ASSIMP
int ConvertAssimp(const std::vector<uint8_t>& _lImage)
{
	Assimp::Importer Importer;
	const aiScene* pScene = Importer.ReadFileFromMemory(_lImage.data(), _lImage.size(), aiProcess_JoinIdenticalVertices, "lwo");
	if (!pScene || !pScene->mNumMeshes)
	{
		fprintf(stderr, "Assimp: %s\n", Importer.GetErrorString());
		abort();
	}
	return int(pScene->mMeshes[0]->mNumVertices);
}
#endif

void Report(benchmark::State& _State, int _nVertices, size_t _Bytes)
{
	_State.counters["vertices"] = _nVertices;
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(_Bytes));
}

void BM_ModelSources_LWO_ZDK(benchmark::State& _State)
{
	NTestSupport::ProcessTestSystem();
	const std::vector<uint8_t>& lImage = LWOImage();
	int nVertices = ConvertZDK(lImage);
	for (auto _ : _State)
		nVertices = ConvertZDK(lImage);
	Report(_State, nVertices, lImage.size());
}

#ifdef ZDK_HAVE_ASSIMP
void BM_ModelSources_LWO_Assimp(benchmark::State& _State)
{
	const std::vector<uint8_t>& lImage = LWOImage();
	int nVertices = ConvertAssimp(lImage);
	for (auto _ : _State)
		nVertices = ConvertAssimp(lImage);
	Report(_State, nVertices, lImage.size());
}
#endif

// The XRG file on disk for the run, removed at exit.
class CXRGFile
{
public:
	std::string m_Path;
	size_t m_Bytes = 0;
	CXRGFile()
	{
		char Name[] = "/tmp/zdk_bench_xrg_XXXXXX";
		const int fd = mkstemp(Name);
		if (fd < 0)
			abort();
		close(fd);
		m_Path = Name;
		const std::vector<uint8_t> l = NXRGFixture::GridFile(XRG_GRID_SIDE, 2);
		m_Bytes = l.size();
		std::ofstream(m_Path, std::ios::binary).write((const char*)l.data(), std::streamsize(l.size()));
	}
	~CXRGFile() { unlink(m_Path.c_str()); }
};

void BM_ModelSources_XRG_ZDK(benchmark::State& _State)
{
	NTestSupport::ProcessTestSystem();
	static CXRGFile File;
	spCRegistry spTable = new CRegistry_Dynamic;
	spTable->AddKey("Root", "0");
	int nVertices = 0;
	for (auto _ : _State)
	{
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		spCXW_Skeleton spSkel = new CXW_Skeleton;
		spMesh->ReadXRGSource(File.m_Path.c_str(), spSkel, spTable);
		nVertices = spMesh->m_lspClusters[0]->GetNumVertices() + spMesh->m_lspClusters[1]->GetNumVertices();
	}
	Report(_State, nVertices, File.m_Bytes);
}
} // namespace

BENCHMARK(BM_ModelSources_LWO_ZDK)->Unit(benchmark::kMillisecond);
#ifdef ZDK_HAVE_ASSIMP
BENCHMARK(BM_ModelSources_LWO_Assimp)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_ModelSources_XRG_ZDK)->Unit(benchmark::kMillisecond);

ZDK_BENCH_MAIN();
