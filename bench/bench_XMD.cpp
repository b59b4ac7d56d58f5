// Model files: reading and writing a 100,000-vertex triangle mesh as an XMD mesh
// directory (whole, and with deferred loading followed by loading every block through
// the accessors) against tinygltf (libtinygltf-dev) loading and saving the same mesh as
// binary glTF. Both files hold positions, normals, one set of texture coordinates and
// 16-bit triangles in four parts of 25,000 vertices; the XMD side stores them quantised.
// The counter "bytes_per_vertex" is the file size over the vertex count.
#include "MDataFile.h"
#include "TestSystem.h"
#include "XMDCommn.h"

#include "BenchMain.h"

#ifdef ZDK_HAVE_TINYGLTF
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// 25,000 vertices and 49,352 triangles per part: a cluster holds at most 65,535 of
// each, so the 100,000 vertices are four parts (clusters) side by side.
const int GRID_W = 125;
// Each part has 125 x 200 = 25,000 vertices and 124 x 199 cells of two triangles, 49,352 in all.
// Indices are uint16, so GRID_W * GRID_H must stay within 65,536 if the grid is enlarged.
const int GRID_H = 200;
const int NUMPARTS = 4;

// Positions, normals and texture coordinates run in parallel, one of each per vertex. Indices come
// in threes and count from the part's own first vertex.
struct CPart
{
	std::vector<CVec3Dfp32> m_lP, m_lN;
	std::vector<CVec2Dfp32> m_lT;
	std::vector<uint16> m_liIndices;
};

// A rippled grid per part, the second part beside the first.
std::vector<CPart> MakeParts()
{
	std::vector<CPart> lParts(NUMPARTS);
	for (int p = 0; p < NUMPARTS; p++)
	{
		CPart& Part = lParts[size_t(p)];
		for (int y = 0; y < GRID_H; y++)
			for (int x = 0; x < GRID_W; x++)
			{
				// Each part is shifted by 12.5 in x: part 0 ends at 12.4 and part 1 starts at
				// 12.5. No triangle spans that gap, so the parts share no vertices.
				const fp32 fx = fp32(x) * 0.1f + fp32(p) * fp32(GRID_W) * 0.1f, fy = fp32(y) * 0.1f;
				const fp32 h = 0.3f * std::sin(fx * 0.7f) * std::cos(fy * 0.5f);
				Part.m_lP.push_back(CVec3Dfp32(fx, fy, h));
				// The normal is (-dh/dx, -dh/dy, 1) of the height above: 0.3 * 0.7 gives the 0.21
				// and 0.3 * 0.5 the 0.15. Changing the ripple means changing these factors too.
				CVec3Dfp32 n(-0.21f * std::cos(fx * 0.7f) * std::cos(fy * 0.5f), 0.15f * std::sin(fx * 0.7f) * std::sin(fy * 0.5f), 1.0f);
				Part.m_lN.push_back(n.Normalize());
				Part.m_lT.push_back(CVec2Dfp32(fp32(x) / fp32(GRID_W - 1), fp32(y) / fp32(GRID_H - 1)));
			}
		for (int y = 0; y + 1 < GRID_H; y++)
			for (int x = 0; x + 1 < GRID_W; x++)
			{
				// The cell's corners: a and b on row y, c and d on the row after. For x = 0, y = 1
				// they are 125, 126, 250 and 251, giving triangles (125, 126, 250) and (126, 251,
				// 250), both wound the same way. The largest index is 24,999.
				const uint16 a = uint16(y * GRID_W + x), b = uint16(a + 1), c = uint16(a + GRID_W), d = uint16(c + 1);
				const uint16 lTri[6] = {a, b, c, b, d, c};
				Part.m_liIndices.insert(Part.m_liIndices.end(), lTri, lTri + 6);
			}
	}
	return lParts;
}

class CBenchMesh : public CTriangleMeshCore
{
};

void BuildMesh(CBenchMesh& _Mesh, const std::vector<CPart>& _lParts)
{
	for (const CPart& Part : _lParts)
	{
		TPtr<CTM_Cluster> spC = new CTM_Cluster;
		// The cluster refers back to the mesh by address, so _Mesh has to stay where it is while
		// its clusters are in use.
		spC->m_pMesh = &_Mesh;
		spC->m_lFrames.SetLen(1);
		CTM_VertexFrame& F = spC->m_lFrames[0];
		F.m_lVertices.Insertx(0, Part.m_lP.data(), int(Part.m_lP.size()));
		F.m_lNormals.Insertx(0, Part.m_lN.data(), int(Part.m_lN.size()));
		// Bounds follow the data: the frame's once its vertices are in, the mesh's once every
		// cluster has been added.
		F.CalcBound();
		spC->m_lTFrames.SetLen(1);
		spC->m_lTFrames[0].m_lTVertices.Insertx(0, Part.m_lT.data(), int(Part.m_lT.size()));
		// The flat index list is reinterpreted as triangles, which relies on CTM_Triangle being
		// exactly three packed 16-bit indices. 148,056 indices make 49,352 triangles.
		spC->m_lTriangles.Insertx(0, (const CTM_Triangle*)Part.m_liIndices.data(), int(Part.m_liIndices.size() / 3));
		_Mesh.m_lspClusters.Add(spC);
	}
	_Mesh.CalcBound();
}

void WriteXMD(CTriangleMeshCore& _Mesh, const std::string& _Path)
{
	CDataFile DF;
	DF.Create(_Path.c_str(), 3);
	// The mesh goes into the subdirectory of this entry. BM_XMD_Read walks the same path, so the
	// entry name and nesting must match there.
	DF.BeginEntry("EXTENDEDMODEL");
	DF.EndEntry(0, 0);
	DF.BeginSubDir();
	_Mesh.Write(&DF);
	DF.EndSubDir();
	DF.Close();
}

#ifdef ZDK_HAVE_TINYGLTF
// Appends _n bytes to the buffer as one view and one accessor.
int AddAccessor(tinygltf::Model& _Model, const void* _pData, size_t _Bytes, int _Count, int _Type, int _Component,
	int _Target)
{
	tinygltf::Buffer& Buf = _Model.buffers[0];
	// Padding has to come before byteOffset is taken, since glTF wants accessor data aligned to
	// its component size. buffers[0] must already exist; WriteGLB creates it.
	while (Buf.data.size() % 4)
		Buf.data.push_back(0);
	tinygltf::BufferView View;
	View.buffer = 0;
	View.byteOffset = Buf.data.size();
	View.byteLength = _Bytes;
	View.target = _Target;
	Buf.data.insert(Buf.data.end(), (const uint8*)_pData, (const uint8*)_pData + _Bytes);
	_Model.bufferViews.push_back(View);
	tinygltf::Accessor Acc;
	Acc.bufferView = int(_Model.bufferViews.size()) - 1;
	Acc.componentType = _Component;
	Acc.count = size_t(_Count);
	Acc.type = _Type;
	_Model.accessors.push_back(Acc);
	return int(_Model.accessors.size()) - 1;
}

void WriteGLB(const std::vector<CPart>& _lParts, const std::string& _Path)
{
	tinygltf::Model Model;
	Model.buffers.resize(1);
	tinygltf::Mesh Mesh;
	for (const CPart& Part : _lParts)
	{
		tinygltf::Primitive Prim;
		const int n = int(Part.m_lP.size());
		// The byte counts assume tightly packed vectors: 12 bytes for three floats, 8 for the two
		// of a texture coordinate.
		const int iPos = AddAccessor(Model, Part.m_lP.data(), size_t(n) * 12, n, TINYGLTF_TYPE_VEC3,
			TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TARGET_ARRAY_BUFFER);
		// The box is seeded from the first vertex, so a part may not be empty. glTF requires min
		// and max on the POSITION accessor.
		CBox3Dfp32 Box(Part.m_lP[0], Part.m_lP[0]);
		for (const CVec3Dfp32& p : Part.m_lP)
			Box.Expand(p);
		// The accessor is reached by index because each further AddAccessor call may reallocate
		// the vector.
		Model.accessors[size_t(iPos)].minValues = {Box.m_Min.x, Box.m_Min.y, Box.m_Min.z};
		Model.accessors[size_t(iPos)].maxValues = {Box.m_Max.x, Box.m_Max.y, Box.m_Max.z};
		Prim.attributes["POSITION"] = iPos;
		Prim.attributes["NORMAL"] = AddAccessor(Model, Part.m_lN.data(), size_t(n) * 12, n, TINYGLTF_TYPE_VEC3,
			TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TARGET_ARRAY_BUFFER);
		Prim.attributes["TEXCOORD_0"] = AddAccessor(Model, Part.m_lT.data(), size_t(n) * 8, n, TINYGLTF_TYPE_VEC2,
			TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TARGET_ARRAY_BUFFER);
		Prim.indices = AddAccessor(Model, Part.m_liIndices.data(), Part.m_liIndices.size() * 2, int(Part.m_liIndices.size()),
			TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
		Prim.mode = TINYGLTF_MODE_TRIANGLES;
		Mesh.primitives.push_back(Prim);
	}
	Model.meshes.push_back(Mesh);
	tinygltf::Node Node;
	Node.mesh = 0;
	Model.nodes.push_back(Node);
	tinygltf::Scene Scene;
	Scene.nodes.push_back(0);
	Model.scenes.push_back(Scene);
	Model.defaultScene = 0;
	Model.asset.version = "2.0";
	tinygltf::TinyGLTF Writer;
	// The flags are, in order: embed images, embed buffers, pretty print, write binary. Embedding
	// the buffer with binary output puts everything into the one .glb file.
	Writer.WriteGltfSceneToFile(&Model, _Path, false, true, false, true);
}
#endif

// Returns 0 when the file can't be opened, which Report would then show as 0 bytes per vertex.
int64 FileSize(const std::string& _Path)
{
	FILE* f = fopen(_Path.c_str(), "rb");
	if (!f)
		return 0;
	fseek(f, 0, SEEK_END);
	const int64 n = ftell(f);
	fclose(f);
	return n;
}

// The files, written once per process into a folder under /tmp.
struct CFiles
{
	std::string m_Dir, m_XMD, m_GLB;
	std::vector<CPart> m_lParts;
	int m_nVertices = 0;
	CFiles()
	{
		char Template[] = "/tmp/zdk_bench_xmd_XXXXXX";
		const char* p = mkdtemp(Template);
		// mkdtemp fills in Template and returns it, or null on failure, in which case the files go
		// straight into /tmp.
		m_Dir = p ? p : "/tmp";
		m_XMD = m_Dir + "/mesh.xmd";
		m_GLB = m_Dir + "/mesh.glb";
		m_lParts = MakeParts();
		for (const CPart& Part : m_lParts)
			m_nVertices += int(Part.m_lP.size());
		CBenchMesh Mesh;
		BuildMesh(Mesh, m_lParts);
		WriteXMD(Mesh, m_XMD);
#ifdef ZDK_HAVE_TINYGLTF
		WriteGLB(m_lParts, m_GLB);
#endif
	}
	~CFiles()
	{
		unlink(m_XMD.c_str());
		unlink(m_GLB.c_str());
		unlink((m_Dir + "/out.xmd").c_str());
		unlink((m_Dir + "/out.glb").c_str());
		// rmdir removes only an empty folder, so the benchmarks' output files are unlinked first.
		// Names that were never written just fail to unlink.
		rmdir(m_Dir.c_str());
	}
};

CFiles& Files()
{
	// Built on the first call and destroyed at process exit. The benchmarks call this ahead of
	// their loops, which keeps the setup out of the timings.
	static CFiles s_Files;
	return s_Files;
}

void Report(benchmark::State& _State, const std::string& _Path)
{
	CFiles& F = Files();
	_State.SetItemsProcessed(int64_t(_State.iterations()) * F.m_nVertices);
	_State.counters["bytes_per_vertex"] = fp64(FileSize(_Path)) / fp64(F.m_nVertices);
}

// /0 whole, /1 deferred and then every block loaded through the accessors.
void BM_XMD_Read(benchmark::State& _State)
{
	CFiles& F = Files();
	const bool bDefer = _State.range(0) != 0;
	// The setting is process-wide, so it is put back to 0 after the loop; otherwise later
	// benchmarks would run with it.
	NTestSupport::ProcessTestSystem()->m_spEnv->SetKeyi("XDF_CREATE", bDefer ? 1 : 0);
	for (auto _ : _State)
	{
		CBenchMesh Mesh;
		CDataFile DF;
		DF.Open(F.m_XMD.c_str());
		DF.GetNext("EXTENDEDMODEL");
		DF.GetSubDir();
		Mesh.Read(&DF);
		// The file is closed before the accessors run, so in deferred mode the blocks are loaded
		// after this point.
		DF.Close();
		int64 Sum = 0;
		for (int c = 0; c < Mesh.m_lspClusters.Len(); c++)
		{
			CTM_Cluster* pC = Mesh.m_lspClusters[c];
			Sum += pC->GetNumVertices() + pC->GetNumTriangles();
			benchmark::DoNotOptimize(pC->GetNormals(0));
			benchmark::DoNotOptimize(pC->GetTVertices(0));
		}
		benchmark::DoNotOptimize(Sum);
	}
	NTestSupport::ProcessTestSystem()->m_spEnv->SetKeyi("XDF_CREATE", 0);
	Report(_State, F.m_XMD);
}

void BM_XMD_Write(benchmark::State& _State)
{
	CFiles& F = Files();
	CBenchMesh Mesh;
	BuildMesh(Mesh, F.m_lParts);
	// A separate output name keeps the file that BM_XMD_Read loads untouched. The mesh is built
	// once, outside the timing.
	const std::string Out = F.m_Dir + "/out.xmd";
	for (auto _ : _State)
		WriteXMD(Mesh, Out);
	Report(_State, Out);
}

#ifdef ZDK_HAVE_TINYGLTF
void BM_GLB_Read(benchmark::State& _State)
{
	CFiles& F = Files();
	for (auto _ : _State)
	{
		tinygltf::Model Model;
		tinygltf::TinyGLTF Loader;
		std::string Err, Warn;
		if (!Loader.LoadBinaryFromFile(&Model, &Err, &Warn, F.m_GLB))
		{
			_State.SkipWithError(Err.c_str());
			// Leaves before Report, so a failed load publishes no figures.
			return;
		}
		benchmark::DoNotOptimize(Model.buffers[0].data.data());
	}
	Report(_State, F.m_GLB);
}

void BM_GLB_Write(benchmark::State& _State)
{
	CFiles& F = Files();
	const std::string Out = F.m_Dir + "/out.glb";
	for (auto _ : _State)
		WriteGLB(F.m_lParts, Out);
	Report(_State, Out);
}
#endif
} // namespace

BENCHMARK(BM_XMD_Read)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMD_Write)->Unit(benchmark::kMillisecond);
#ifdef ZDK_HAVE_TINYGLTF
BENCHMARK(BM_GLB_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GLB_Write)->Unit(benchmark::kMillisecond);
#endif

ZDK_BENCH_MAIN();
