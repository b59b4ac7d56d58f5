// The particle-effect meshes: generator shapes and counts, the cube's table, the plane
// normals, the Gerstner walk, the bounds on parameter texts and the descriptor texts.
#include "VavMesh.h"

#include "ConsoleScope.h"

#include <gtest/gtest.h>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>

using namespace vav;

namespace
{
std::unique_ptr<CVavMesh> Make(int _Type, const char* _pParams)
{
	std::unique_ptr<CVavMesh> p(CreateMesh(_Type));
	if (p)
	{
		p->setParams(_pParams);
		p->generate();
		p->finish();
	}
	return p;
}
} // namespace

TEST(VavMesh, GeneratorCounts)
{
	struct Case
	{
		int m_Type;
		const char* m_pParams;
		uint32 m_nV, m_nT;
	} lCases[] = {
		{1, "4,0,4,2,2,1,1,0", 4, 2},     // a plane in x-z
		{1, "4,4,4,2,2,1,1,0", 0, 0},     // no zero size: no plane
		{1, "0,0,4,2,2,1,1,0", 0, 0},     // two zero sizes
		{1, "4,0,4,3,5,1,1,0", 15, 16},   // 2 (W - 1)(H - 1)
		{2, "1,1,8,4,1,1", 26, 48},       // 8 slices, 4 stacks
		{2, "1,1,0,1,1,1", 4, 4},         // counts below 2 are raised to 2
		{4, "10,1,2,3,4,8,2,1,1", 8, 0},  // one ring, no triangle
		{4, "10,1,2,3,4,8,4,1,1", 24, 32},
		{0, "1,2,3,1,1", 26, 12},
		{3, "64,64,0,32,32,1,1", 1024, 2 * 31 * 31},
		{7, "", 0, 0},                    // no such generator
	};
	for (const Case& C : lCases)
	{
		std::unique_ptr<CVavMesh> p = Make(C.m_Type, C.m_pParams);
		if (C.m_Type > 4)
		{
			EXPECT_FALSE(p);
			continue;
		}
		ASSERT_TRUE(p);
		EXPECT_EQ(p->getVertexCount(), C.m_nV) << C.m_Type << " " << C.m_pParams;
		EXPECT_EQ(p->getTriangleCount(), C.m_nT) << C.m_Type << " " << C.m_pParams;
		for (uint32 t = 0; t < 3 * p->getTriangleCount(); t++)
			ASSERT_LT(p->getIndices()[t], p->getVertexCount());
	}
}

TEST(VavMesh, PlaneIsAtItsSizesWithTheNormalsOfItsAxis)
{
	std::unique_ptr<CVavMesh> p = Make(1, "4,0,4,2,2,1,1,0");
	std::set<std::pair<fp32, fp32>> Corners;
	for (uint32 i = 0; i < p->getVertexCount(); i++)
	{
		const CVavVertex& V = p->getVertices()[i];
		EXPECT_EQ(V.y, 0.0f);
		EXPECT_EQ(std::fabs(V.x), 2.0f);
		EXPECT_EQ(std::fabs(V.z), 2.0f);
		Corners.insert({V.x, V.z});
		EXPECT_EQ(std::fabs(V.ny), 1.0f);
		EXPECT_EQ(V.nx, 0.0f);
		EXPECT_EQ(V.nz, 0.0f);
	}
	EXPECT_EQ(Corners.size(), 4u);
	// A plane with its zero size on z: normals along z, all one way; u, v from the grid.
	std::unique_ptr<CVavMesh> q = Make(1, "8,8,0,3,3,1,1,0");
	const fp32 n0 = q->getVertices()[0].nz;
	EXPECT_EQ(std::fabs(n0), 1.0f);
	for (uint32 i = 0; i < q->getVertexCount(); i++)
		EXPECT_EQ(q->getVertices()[i].nz, n0);
	EXPECT_EQ(q->getVertices()[0].u, 0.0f);
	EXPECT_EQ(q->getVertices()[8].u, 1.0f);
	EXPECT_EQ(q->getVertices()[8].v, 1.0f);
	// UV-Rot 90 turns the texture a quarter: u = b + 0.5, v = 0.5 - a.
	std::unique_ptr<CVavMesh> r = Make(1, "8,8,0,2,2,1,1,90");
	EXPECT_NEAR(r->getVertices()[1].u, 0.0f, 1e-6f); // a = 0.5, b = -0.5
	EXPECT_NEAR(r->getVertices()[1].v, 0.0f, 1e-6f);
}

TEST(VavMesh, CubeTable)
{
	// The cube's fixed table of sign triples and texture coordinates, vertex by vertex.
	const int lSigns[26][5] = {{-1, -1, -1, 1, 0}, {1, -1, -1, 0, 0}, {-1, -1, 1, 1, 1}, {1, -1, 1, 0, 1},
		{-1, 1, -1, 0, 0}, {1, 1, -1, 1, 0}, {-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {-1, -1, -1, 0, 0}, {1, -1, -1, 1, 0},
		{1, 1, -1, 1, 1}, {1, 1, -1, 1, 1}, {-1, 1, -1, 0, 1}, {-1, -1, -1, 0, 0}, {1, -1, 1, 1, 0}, {1, 1, -1, 0, 1},
		{1, -1, 1, 0, 0}, {-1, -1, 1, 1, 0}, {-1, 1, 1, 1, 1}, {-1, 1, 1, 1, 1}, {1, 1, 1, 0, 1}, {1, -1, 1, 0, 0},
		{-1, -1, 1, 0, 0}, {-1, 1, -1, 1, 1}, {-1, 1, -1, 1, 1}, {-1, -1, 1, 0, 0}};
	const int lTris[12][3] = {{0, 2, 3}, {3, 1, 0}, {4, 5, 7}, {7, 6, 4}, {8, 9, 10}, {11, 12, 13}, {1, 14, 7},
		{7, 15, 1}, {16, 17, 18}, {19, 20, 21}, {22, 0, 23}, {24, 6, 25}};
	std::unique_ptr<CVavMesh> p = Make(0, "1,2,3,4,5");
	ASSERT_EQ(p->getVertexCount(), 26u);
	for (int i = 0; i < 26; i++)
	{
		const CVavVertex& V = p->getVertices()[i];
		EXPECT_EQ(V.x, fp32(lSigns[i][0]));
		EXPECT_EQ(V.y, fp32(2 * lSigns[i][1]));
		EXPECT_EQ(V.z, fp32(3 * lSigns[i][2]));
		EXPECT_EQ(V.u, fp32(lSigns[i][3])) << i;
		EXPECT_EQ(V.v, fp32(lSigns[i][4])) << i;
	}
	for (int t = 0; t < 12; t++)
		for (int k = 0; k < 3; k++)
			EXPECT_EQ(p->getIndices()[3 * t + k], lTris[t][k]);
	EXPECT_EQ(p->m_UTile, 4.0f);
	EXPECT_EQ(p->m_VTile, 5.0f);
}

TEST(VavMesh, SphereAndConeShapes)
{
	std::unique_ptr<CVavMesh> s = Make(2, "3,5,8,4,1,1");
	const CVavVertex* pV = s->getVertices();
	EXPECT_EQ(pV[0].z, 5.0f);
	EXPECT_EQ(pV[1].z, -5.0f);
	// Ring 2 of 4 stacks is the equator, at the W radius.
	for (int j = 0; j < 8; j++)
	{
		const CVavVertex& V = pV[2 + 8 + j];
		EXPECT_NEAR(std::sqrt(V.x * V.x + V.y * V.y), 3.0f, 1e-5f);
		EXPECT_NEAR(V.z, 0.0f, 1e-5f);
		EXPECT_NEAR(V.v, 0.5f, 1e-6f);
	}
	// Closed: every edge of the sphere is shared by two triangles.
	std::map<std::pair<int, int>, int> lEdges;
	for (uint32 t = 0; t < s->getTriangleCount(); t++)
		for (int k = 0; k < 3; k++)
		{
			int a = s->getIndices()[3 * t + k], b = s->getIndices()[3 * t + (k + 1) % 3];
			lEdges[{std::min(a, b), std::max(a, b)}]++;
		}
	for (const auto& E : lEdges)
		EXPECT_EQ(E.second, 2);
	// The cone: ring i at z = i / Hs x Length / 2, radius along the Bezier profile.
	std::unique_ptr<CVavMesh> c = Make(4, "10,2,2,2,2,4,4,1,1");
	for (uint32 i = 0; i < c->getVertexCount(); i++)
	{
		const CVavVertex& V = c->getVertices()[i];
		EXPECT_NEAR(std::sqrt(V.x * V.x + V.y * V.y), 2.0f, 1e-5f);
		EXPECT_NEAR(V.z, fp32(i / 4 + 1) / 4.0f * 5.0f, 1e-5f);
		EXPECT_NEAR(V.v, fp32(i / 4 + 1) / 4.0f, 1e-6f);
	}
}

TEST(VavMesh, GerstnerWalksWholeColumns)
{
	std::unique_ptr<CVavMesh> p(CreateMesh(3));
	CVavGerstnerOcean& O = static_cast<CVavGerstnerOcean&>(*p);
	O.setParams("64,64,0,32,32,1,1");
	O.generate();
	for (auto& W : O.m_lWaves)
		W.m_Amplitude = 0.0f;
	O.animate(0.5f);
	EXPECT_EQ(O.m_Time, 0.5f);
	// Without wave amplitude the working grid sits at the walked coordinates, centred.
	const CVavVertex* pW = O.m_pWorking->getVertices();
	for (int c = 0; c < 32; c++)
	{
		EXPECT_EQ(O.walkCoordinate(0, c), fp32(2 * c));
		EXPECT_EQ(pW[c].x, fp32(2 * c) - 32.0f);
		EXPECT_EQ(pW[32 * 5 + c].y, 10.0f - 32.0f);
	}
	// Steps below 1 or fractional ones still visit the W x H grid once each.
	for (const char* pParams : {"4,4,0,32,32,1,1", "10,10,0,4,4,1,1", "1e30,1e30,0,3,3,0,0", "nan,5,0,3,3,0,0"})
	{
		std::unique_ptr<CVavMesh> q(CreateMesh(3));
		q->setParams(pParams);
		q->generate();
		q->animate(0.1f);
		q->finish();
		EXPECT_GT(q->getVertexCount(), 0u) << pParams;
	}
	EXPECT_EQ(O.walkCoordinate(0, 3), 6.0f);
}

TEST(VavMesh, HostileParametersMakeNoMeshOrABoundedOne)
{
	NTestSupport::CConsoleScope Con;
	struct Case
	{
		int m_Type;
		const char* m_pParams;
		bool m_bMesh;
	} lCases[] = {{1, "4,0,4,1,9,0,0,0", false}, {1, "4,0,4,257,256,0,0,0", false}, {1, "4,0,4,256,256,0,0,0", true},
		{1, "4,0,4,-5,3,0,0,0", false}, {1, "4,0,4,1e30,1e30,0,0,0", false}, {1, "4,0,4,nan,3,0,0,0", false},
		{2, "1,1,-1,300,1,1", true}, {4, "1,1,1,1,1,0,0,0,0", true}, {0, "inf,nan,-inf,1e30,-7", true}};
	for (const Case& C : lCases)
	{
		std::unique_ptr<CVavMesh> p = Make(C.m_Type, C.m_pParams);
		EXPECT_EQ(p->getVertexCount() > 0, C.m_bMesh) << C.m_pParams;
		EXPECT_LE(p->getVertexCount(), VAV_MESH_MAX_VERTICES);
	}
	EXPECT_TRUE(Con.Has("\xA7" "cf80WARNING: VAV: Plane mesh of 1 x 9 vertices is outside 2 x 2..65536 vertices, no mesh made."));
}

TEST(VavMesh, DescriptorTexts)
{
	struct Case
	{
		int m_Type;
		const char* m_lTexts[4];
	} lCases[] = {
		{0, {"X-Size,Y-Size,Z-Size,U-Tile,V-Tile", "e,e,e,e,e", "0,i,0,i,0,i,0,i,0,i", "%f, %f, %f, %f, %f"}},
		{1, {"X-Size,Y-Size,Z-Size,W-Tesselation,H-Tesselation,U-Tile,V-Tile,UV-Rot", "e,e,e,e,e,e,e,e",
				"0,i,0,i,0,i,0,32,0,32,0,i,0,i,0,360", "%f, %f, %f, %f, %f, %f, %f, %f"}},
		{2, {"W-Radius,H-Radius,W-Tesselation,H-Tesselation,U-Tile,V-Tile", "e,e,e,e,e,e", "0,i,0,i,0,32,0,32,0,i,0,i",
				"%f, %f, %d, %d, %d, %d"}},
		{3, {"X-Size,Y-Size,Z-Size,W-Tesselation,H-Tesselation,U-Tile,V-Tile", "e,e,e,e,e,e,e",
				"0,i,0,i,0,i,0,32,0,32,0,i,0,i", "%f, %f, %f, %f, %f, %f, %f"}},
		{4, {"Length,Radius 1,Radius 2,Radius 3,Radius 4,W-Tesselation,H-Tesselation,U-Tile,V-Tile",
				"e,e,e,e,e,e,e,e,e", "0,i,0,i,0,i,0,i,0,i,0,32,0,32,0,i,0,i", "%f, %f, %f, %f, %f, %f, %f, %f, %f"}},
	};
	for (const Case& C : lCases)
	{
		std::unique_ptr<CVavMesh> p(CreateMesh(C.m_Type));
		EXPECT_STREQ(p->getNames().Str(), C.m_lTexts[0]);
		EXPECT_STREQ(p->getKinds().Str(), C.m_lTexts[1]);
		EXPECT_STREQ(p->getRanges().Str(), C.m_lTexts[2]);
		EXPECT_STREQ(p->getFormat().Str(), C.m_lTexts[3]);
	}
}
