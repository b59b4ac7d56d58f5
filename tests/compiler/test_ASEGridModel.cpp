// A real-sized exported grid converted into a model file: the written bytes stay the
// same as the scene reader and the mesh builder are made faster.
#include "AseFixture.h"
#include "MFile.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "XMDConv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace NTestSupport;

namespace
{
// A grid of _W x _H quads of two faces in one smoothing group on a gentle height
// field, with a texture vertex per vertex, in the exporter's layout.
std::string GridScene(int _W, int _H)
{
	char Buf[256];
	const int nV = (_W + 1) * (_H + 1), nF = _W * _H * 2;
	std::string s = "*3DSMAX_ASCIIEXPORT\t200\r\n*COMMENT \"AsciiExport Version  2,00\"\r\n*SCENE {\r\n"
					"\t*SCENE_FILENAME \"Grid.max\"\r\n\t*SCENE_FIRSTFRAME 0\r\n\t*SCENE_LASTFRAME 100\r\n}\r\n"
					"*MATERIAL_LIST {\r\n\t*MATERIAL_COUNT 1\r\n" +
		NAseFixture::Material(0, "Ground") + "}\r\n*GEOMOBJECT {\r\n\t*NODE_NAME \"Ground\"\r\n\t*MESH {\r\n\t\t*TIMEVALUE 0\r\n";
	snprintf(Buf, sizeof(Buf), "\t\t*MESH_NUMVERTEX %d\r\n\t\t*MESH_NUMFACES %d\r\n\t\t*MESH_VERTEX_LIST {\r\n", nV, nF);
	s += Buf;
	for (int y = 0; y <= _H; y++)
		for (int x = 0; x <= _W; x++)
		{
			snprintf(Buf, sizeof(Buf), "\t\t\t*MESH_VERTEX %5d\t%.4f\t%.4f\t%.4f\r\n", y * (_W + 1) + x, x * 1.5 - 20.0,
				y * 0.75, 0.25 * ((x * 7 + y * 13) % 5) - 0.5);
			s += Buf;
		}
	auto AddFaces = [&](const char* _pFormat) {
		int iF = 0;
		for (int y = 0; y < _H; y++)
			for (int x = 0; x < _W; x++)
			{
				const int a = y * (_W + 1) + x, b = a + 1, c = a + _W + 1, d = c + 1;
				snprintf(Buf, sizeof(Buf), _pFormat, iF, a, b, d);
				s += Buf;
				snprintf(Buf, sizeof(Buf), _pFormat, iF + 1, a, d, c);
				s += Buf;
				iF += 2;
			}
	};
	s += "\t\t}\r\n\t\t*MESH_FACE_LIST {\r\n";
	AddFaces("\t\t\t*MESH_FACE %5d:    A: %5d B: %5d C: %5d AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\r\n");
	snprintf(Buf, sizeof(Buf), "\t\t}\r\n\t\t*MESH_NUMTVERTEX %d\r\n\t\t*MESH_TVERTLIST {\r\n", nV);
	s += Buf;
	for (int y = 0; y <= _H; y++)
		for (int x = 0; x <= _W; x++)
		{
			snprintf(Buf, sizeof(Buf), "\t\t\t*MESH_TVERT %5d\t%.4f\t%.4f\t0.0000\r\n", y * (_W + 1) + x, x / double(_W),
				y / double(_H));
			s += Buf;
		}
	snprintf(Buf, sizeof(Buf), "\t\t}\r\n\t\t*MESH_NUMTVFACES %d\r\n\t\t*MESH_TFACELIST {\r\n", nF);
	s += Buf;
	AddFaces("\t\t\t*MESH_TFACE %5d\t%5d\t%5d\t%5d\r\n");
	s += "\t\t}\r\n\t}\r\n\t*MATERIAL_REF 0\r\n}\r\n";
	return s;
}

uint64 Fnv1a64(const std::string& _Bytes)
{
	uint64 h = 14695981039346656037ull;
	for (unsigned char c : _Bytes)
		h = (h ^ c) * 1099511628211ull;
	return h;
}

// FNV-1a over values and byte ranges, for the digests of a node tree and of clusters.
struct CDigest
{
	uint64 m_h = 14695981039346656037ull;
	void Bytes(const void* _p, size_t _n)
	{
		const unsigned char* p = static_cast<const unsigned char*>(_p);
		for (size_t i = 0; i < _n; i++)
			m_h = (m_h ^ p[i]) * 1099511628211ull;
	}
	void Int(int64 _v) { Bytes(&_v, sizeof(_v)); }
	void Text(const CStr& _s)
	{
		Int(_s.Len());
		Bytes(_s.Str(), size_t(_s.Len()));
	}
};

// Every node in tree order: its depth, name, values and child count.
void DigestTree(CDigest& _D, const CParamNode* _pNode, int _Depth)
{
	_D.Int(_Depth);
	_D.Text(_pNode->m_Name);
	_D.Int(_pNode->m_lParams.Len());
	for (int i = 0; i < _pNode->m_lParams.Len(); i++)
		_D.Text(_pNode->m_lParams[i]);
	_D.Int(_pNode->m_lChildren.Len());
	for (int i = 0; i < _pNode->m_lChildren.Len(); i++)
		DigestTree(_D, _pNode->m_lChildren[i], _Depth + 1);
}

// Every cluster in order: surface, animation time, each frame's time, positions and
// normals, each texture frame's coordinates, and the triangles (float bits exact).
uint64 DigestClusters(CTriangleMesh& _Mesh)
{
	CDigest D;
	D.Int(_Mesh.m_lspClusters.Len());
	for (int c = 0; c < _Mesh.m_lspClusters.Len(); c++)
	{
		CTM_Cluster* pC = _Mesh.m_lspClusters[c];
		D.Int(pC->m_iSurface);
		D.Bytes(&pC->m_AnimTime, sizeof(fp32));
		D.Int(pC->m_lFrames.Len());
		for (int f = 0; f < pC->m_lFrames.Len(); f++)
		{
			const CTM_VertexFrame& F = pC->m_lFrames[f];
			D.Bytes(&F.m_Time, sizeof(fp32));
			D.Int(F.m_lVertices.Len());
			D.Bytes(F.m_lVertices.GetBasePtr(), sizeof(CVec3Dfp32) * size_t(F.m_lVertices.Len()));
			D.Int(F.m_lNormals.Len());
			D.Bytes(F.m_lNormals.GetBasePtr(), sizeof(CVec3Dfp32) * size_t(F.m_lNormals.Len()));
		}
		D.Int(pC->m_lTFrames.Len());
		for (int f = 0; f < pC->m_lTFrames.Len(); f++)
		{
			const CTM_TVertexFrame& F = pC->m_lTFrames[f];
			D.Int(F.m_lTVertices.Len());
			D.Bytes(F.m_lTVertices.GetBasePtr(), sizeof(CVec2Dfp32) * size_t(F.m_lTVertices.Len()));
		}
		D.Int(pC->m_lTriangles.Len());
		D.Bytes(pC->m_lTriangles.GetBasePtr(), sizeof(CTM_Triangle) * size_t(pC->m_lTriangles.Len()));
	}
	return D.m_h;
}
} // namespace

// The grid of 41 x 40 quads (9,840 corners) written as a model file: its length and
// digest were taken from the converter before its scene reader was tuned.
TEST(ASEGridModel, ConvertedGridBytesStayTheSame)
{
	CTempFolder Dir;
	const std::string Source = Dir / "grid.ase", Dest = Dir / "grid.xmd";
	WriteFile(Source, GridScene(41, 40));
	{
		CSystemScope System;
		CSurfaceContextScope Surfaces;
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		ASSERT_EQ(MessageOf([&] {
			spMesh->ASE_ConvertFile(Source.c_str());
			spMesh->WriteXMD(Dest.c_str());
		}),
			"");
	}
	const std::string Bytes = ReadFile(Dest);
	EXPECT_EQ(Bytes.size(), size_t(43222));
	EXPECT_EQ(Fnv1a64(Bytes), 0xbd6cd86a170569a5ull);
}

// The grids of about 10k, 100k and 1M corners (the largest splits into clusters of
// 65,535 vertices): the digests of the parsed node tree and of the welded clusters
// were taken from the reader and the converter before they were tuned for speed.
TEST(ASEGridModel, GridTreesAndClustersStayTheSame)
{
	const struct
	{
		int m_W, m_H;
		uint64 m_TreeDigest, m_ClusterDigest;
		int m_nClusters;
	} lCases[] = {
		{41, 40, 0xe957681d260186a7ull, 0x0f18e0781b38f5deull, 1},
		{130, 129, 0x0bd8c10f9086deb9ull, 0xc1cb2433d0558efeull, 1},
		{409, 408, 0x5cb740b6176d7e9bull, 0x79f53a0b0d1af744ull, 3},
	};
	CSystemScope System;
	CSurfaceContextScope Surfaces;
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_W);
		const std::string Text = GridScene(Case.m_W, Case.m_H);
		spCParamNode spRoot = new CParamNode;
		spRoot->ASE_Parse(Text.data(), int32(Text.size()));
		CDigest Tree;
		DigestTree(Tree, spRoot, 0);
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		spMesh->ASE_Parse(spRoot);
		EXPECT_EQ(Tree.m_h, Case.m_TreeDigest);
		EXPECT_EQ(DigestClusters(*spMesh), Case.m_ClusterDigest);
		EXPECT_EQ(spMesh->m_lspClusters.Len(), Case.m_nClusters);
	}
}
