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
