// LightWave object import: axes and normals, polygons that are not triangles, morph
// frames, texture maps by point and by polygon, indices in both widths, surfaces, and
// bad images (another form, cut chunks, every cut of a sample, read errors).
#include "AseFixture.h"
#include "LWOFixture.h"

#include "LWO_Object.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using NLWOFixture::CBytes;
using NLWOFixture::CLWO2;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;

namespace
{
class LWO : public NAseFixture::CMeshFixture
{
protected:
	void Convert(const std::vector<uint8_t>& _lImage) { m_spMesh->ConvertLWO(_lImage.data(), int(_lImage.size())); }
	std::string ConvertError(const std::vector<uint8_t>& _lImage)
	{
		return MessageOf([&] { Convert(_lImage); });
	}
	CTM_Cluster* Cluster(int _i = 0) { return m_spMesh->m_lspClusters[_i]; }
	// Frame _f position and normal of the vertex at triangle corner _k.
	CVec3Dfp32 Pos(int _iTri, int _k, int _f = 0, int _iCluster = 0)
	{
		CTM_Cluster* pC = Cluster(_iCluster);
		return pC->m_lFrames[_f].m_lVertices[pC->m_lTriangles[_iTri].m_iV[_k]];
	}
	CVec3Dfp32 Normal(int _iTri, int _k, int _f = 0)
	{
		return Cluster()->m_lFrames[_f].m_lNormals[Cluster()->m_lTriangles[_iTri].m_iV[_k]];
	}
	CVec2Dfp32 TV(int _iTri, int _k)
	{
		return Cluster()->m_lTFrames[0].m_lTVertices[Cluster()->m_lTriangles[_iTri].m_iV[_k]];
	}
};

void ExpectVec(const CVec3Dfp32& _v, fp32 _x, fp32 _y, fp32 _z)
{
	EXPECT_NEAR(_v.x, _x, 1e-5f);
	EXPECT_NEAR(_v.y, _y, 1e-5f);
	EXPECT_NEAR(_v.z, _z, 1e-5f);
}

// Points (0, 0, 0), (1, 0, 0), (0, 1, 0) and (0, 0, 1); tag "Skin" and its surface.
CLWO2 Base(bool _bSurface = true)
{
	CLWO2 L;
	L.Tags({"Skin"});
	L.Points({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
	if (_bSurface)
		L.Surface("Skin");
	return L;
}
} // namespace

TEST_F(LWO, TriangleAxesAndNormal)
{
	CLWO2 L = Base();
	L.Polygons({{0, 1, 2}}).PolygonTags({{0, 0}});
	Convert(L.Bytes());
	ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 1);
	EXPECT_EQ(m_spMesh->m_lspSurfaces[Cluster()->m_iSurface]->m_Name, "Skin");
	ASSERT_EQ(Cluster()->m_lTriangles.Len(), 1);
	ExpectVec(Pos(0, 0), 0, 0, 0);
	ExpectVec(Pos(0, 1), 0, -1, 0);
	ExpectVec(Pos(0, 2), 0, 0, 1);
	for (int k = 0; k < 3; k++)
		ExpectVec(Normal(0, k), 1, 0, 0);
	EXPECT_EQ(m_spMesh->m_nFrames, 1);
	EXPECT_EQ(m_spMesh->m_nTFrames, 1);
}

TEST_F(LWO, QuadShapesNormalsButAddsNoTriangle)
{
	// The quad's first three points 0, 2, 3 give the face normal (0, -1, 0).
	CLWO2 L = Base();
	L.Polygons({{0, 1, 2}, {0, 2, 3, 1}}).PolygonTags({{0, 0}, {1, 0}});
	Convert(L.Bytes());
	ASSERT_EQ(Cluster()->m_lTriangles.Len(), 1);
	const fp32 h = std::sqrt(0.5f);
	ExpectVec(Normal(0, 0), h, -h, 0);
	ExpectVec(Normal(0, 1), 1, 0, 0);
	ExpectVec(Normal(0, 2), h, -h, 0);
}

TEST_F(LWO, MorphMapsBecomeFrames)
{
	CLWO2 L = Base();
	L.Polygons({{0, 1, 2}}).PolygonTags({{0, 0}});
	L.VertexMap("MORF", "1", 3, {{1, {0, 0, 0.5f}}});
	L.VertexMap("MORF", "2", 3, {{2, {0.25f, 0, 0}}});
	Convert(L.Bytes());
	EXPECT_EQ(m_spMesh->m_nFrames, 3);
	ASSERT_EQ(Cluster()->m_lFrames.Len(), 3);
	// The offsets turn with the points: (dx, dy, dz) moves by (dz, -dx, dy).
	ExpectVec(Pos(0, 1, 1), 0.5f, -1, 0);
	ExpectVec(Pos(0, 1, 2), 0, -1, 0);
	ExpectVec(Pos(0, 2, 2), 0, -0.25f, 1);
	ExpectVec(Pos(0, 2, 1), 0, 0, 1);
	// Later frames carry frame 0's normals.
	for (int f = 1; f < 3; f++)
		ExpectVec(Normal(0, 0, f), 1, 0, 0);

	m_spMesh->Clear();
	CLWO2 Bad = Base();
	Bad.Polygons({{0, 1, 2}}).VertexMap("MORF", "5", 3, {{1, {0, 0, 1}}});
	EXPECT_EQ(ConvertError(Bad.Bytes()), "Morph map \"5\" names frame 5 of 2");
}

TEST_F(LWO, TextureMapsByPointAndByPolygon)
{
	CLWO2 L = Base();
	L.Polygons({{0, 1, 2}, {0, 2, 3}}).PolygonTags({{0, 0}, {1, 0}});
	L.VertexMap("TXUV", "UV", 2, {{0, {0.25f, 0.75f}}, {1, {1, 0}}});
	L.VertexMapPolygon("UV", {{0, 1, 0.5f, 0.125f}});
	Convert(L.Bytes());
	ASSERT_EQ(Cluster()->m_lTriangles.Len(), 2);
	EXPECT_FLOAT_EQ(TV(0, 0).x, 0.25f);
	EXPECT_FLOAT_EQ(TV(0, 0).y, 0.25f);
	EXPECT_FLOAT_EQ(TV(0, 1).y, 1.0f);
	// The polygon map overrides point 0 in polygon 1 only.
	EXPECT_FLOAT_EQ(TV(1, 0).x, 0.5f);
	EXPECT_FLOAT_EQ(TV(1, 0).y, 0.875f);
	EXPECT_NE(Cluster()->m_lTriangles[0].m_iV[0], Cluster()->m_lTriangles[1].m_iV[0]);
	// Without any map a corner's coordinates stay (0, 0).
	EXPECT_FLOAT_EQ(TV(1, 2).x, 0.0f);
	EXPECT_FLOAT_EQ(TV(1, 2).y, 0.0f);
}

TEST_F(LWO, LongIndicesTakeThreeMoreBytes)
{
	// Point 2 written in the four-byte form, the others in two bytes.
	CLWO2 L = Base();
	CBytes Pols;
	Pols.ID("FACE").U2(3).U2(0).U2(1).U4(0xFF000002u);
	L.Chunk("POLS", Pols).PolygonTags({{0, 0}});
	Convert(L.Bytes());
	ASSERT_EQ(Cluster()->m_lTriangles.Len(), 1);
	ExpectVec(Pos(0, 2), 0, 0, 1);
}

TEST_F(LWO, SurfacesFoundMadeOrDefaulted)
{
	spCXW_Surface spKnown = new CXW_Surface;
	spKnown->m_Name = "Known";
	spKnown->m_DrawOrder = 5;
	m_spMesh->AddSourceSurface(spKnown);
	CLWO2 L;
	L.Tags({"New", "known"});
	L.Points({0, 0, 0, 1, 0, 0, 0, 1, 0});
	L.Surface("New").Surface("Known", "UV").Surface("KNOWN");
	L.Polygons({{0, 1, 2}, {0, 2, 1}, {1, 0, 2}}).PolygonTags({{0, 0}, {1, 1}});
	Convert(L.Bytes());
	ASSERT_EQ(m_spMesh->m_lspSurfaces.Len(), 2);
	EXPECT_EQ(m_spMesh->m_lspSurfaces[0]->m_Name, "New");
	EXPECT_EQ(m_spMesh->m_lspSurfaces[0]->GetBaseFrame()->m_lTextures.Len(), 1);
	EXPECT_EQ(m_spMesh->m_lspSurfaces[1].Get(), spKnown.Get());
	ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 2);
	// The untagged third polygon goes to surface 0.
	EXPECT_EQ(Cluster(0)->m_lTriangles.Len(), 2);
	EXPECT_EQ(Cluster(1)->m_iSurface, 1);

	// An object without surfaces gets one.
	m_spMesh->Clear();
	CLWO2 Bare = Base(false);
	Bare.Polygons({{0, 1, 2}});
	Convert(Bare.Bytes());
	ASSERT_EQ(m_spMesh->m_lspSurfaces.Len(), 1);
	EXPECT_EQ(Cluster()->m_lTriangles.Len(), 1);
}

TEST_F(LWO, BadImages)
{
	CLWO2 L = Base();
	L.Polygons({{0, 1, 2}});
	std::vector<uint8_t> lGood = L.Bytes();

	std::vector<uint8_t> lForm = lGood;
	memcpy(&lForm[8], "LWOB", 4);
	EXPECT_EQ(ConvertError(lForm), "Not an LWO2 file");
	std::vector<uint8_t> lLonger = lGood;
	lLonger.push_back(0);
	EXPECT_EQ(ConvertError(lLonger), "Not an LWO2 file");
	EXPECT_EQ(ConvertError({}), "Not an LWO2 file");

	// A chunk whose length passes the image, a string without its end, a polygon
	// index cut in the middle, tags naming polygons that do not exist.
	struct CCase
	{
		const char* m_pName;
		CLWO2 m_L;
		const char* m_pMessage;
	};
	CLWO2 Past = Base();
	Past.m_Body.ID("POLS").U4(1000).ID("FACE");
	CLWO2 Str = Base();
	Str.m_Body.ID("TAGS").U4(2).U1('a').U1('b');
	CLWO2 CutIndex = Base();
	CBytes Pols;
	Pols.ID("FACE").U2(3).U2(0).U2(1).U1(0xFF).U1(0);
	CutIndex.Chunk("POLS", Pols);
	CLWO2 Range = Base();
	Range.Polygons({{0, 1, 2}}).PolygonTags({{4, 0}});
	CLWO2 Surf;
	CBytes SurfBody;
	SurfBody.S0("S").S0("").ID("COLR").U2(40);
	Surf.Chunk("SURF", SurfBody);
	const CCase lCases[] = {
		{"chunk past the image", Past, "Truncated chunk"},
		{"string without end", Str, "Truncated chunk"},
		{"cut index", CutIndex, "Truncated chunk"},
		{"polygon out of range", Range, "Polygon 4 out of range (1 polygons)"},
		{"sub-chunk past its chunk", Surf, "Truncated chunk"},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		m_spMesh->Clear();
		EXPECT_EQ(ConvertError(Case.m_L.Bytes()), Case.m_pMessage);
	}
}

TEST_F(LWO, EveryCutOfAnObject)
{
	// Cut at every length with the form's length made to match, so the chunk walk
	// itself meets the cut.
	CLWO2 L = Base();
	L.Polygons({{0, 1, 2}, {0, 2, 3, 1}}).PolygonTags({{0, 0}, {1, 0}});
	L.VertexMap("TXUV", "UV", 2, {{0, {0.25f, 0.75f}}});
	L.VertexMap("MORF", "1", 3, {{1, {0, 0, 0.5f}}});
	L.VertexMapPolygon("UV", {{0, 1, 0.5f, 0.125f}});
	const std::vector<uint8_t> lFull = L.Bytes();
	int nFailed = 0;
	for (size_t n = 12; n <= lFull.size(); n++)
	{
		SCOPED_TRACE(n);
		std::vector<uint8_t> lCut(lFull.begin(), lFull.begin() + long(n));
		const uint32_t FormLen = uint32_t(n - 8);
		lCut[4] = uint8_t(FormLen >> 24);
		lCut[5] = uint8_t(FormLen >> 16);
		lCut[6] = uint8_t(FormLen >> 8);
		lCut[7] = uint8_t(FormLen);
		m_spMesh = new CTriangleMesh;
		const std::string Msg = ConvertError(lCut);
		if (!Msg.empty())
		{
			nFailed++;
			EXPECT_EQ(Msg, "Truncated chunk");
		}
	}
	EXPECT_GT(nFailed, int(lFull.size()) / 2);
	EXPECT_EQ(m_spMesh->m_nFrames, 2);
}

TEST_F(LWO, LoadNamesTheFileAndFailsOnReadErrors)
{
	CTempFolder Temp;
	CLWO2 L = Base();
	L.Polygons({{0, 1, 2}}).PolygonTags({{0, 0}});
	const std::vector<uint8_t> lBytes = L.Bytes();
	NTestSupport::WriteFile(Temp.File("a.lwo"), std::string(lBytes.begin(), lBytes.end()));
	m_spMesh->LoadLWO(Temp.File("a.lwo").c_str(), nullptr);
	EXPECT_EQ(m_spMesh->m_lspClusters.Len(), 1);
	EXPECT_TRUE(m_spMesh->m_spSkeleton);
	EXPECT_GT(m_spMesh->m_BoundRadius, 0.0f);

	NTestSupport::WriteFile(Temp.File("b.lwo"), "FORM");
	EXPECT_EQ(MessageOf([&] { m_spMesh->LoadLWO(Temp.File("b.lwo").c_str(), nullptr); }),
		"Not an LWO2 file (" + Temp.File("b.lwo") + ")");
	const std::string Msg = MessageOf([&] { m_spMesh->LoadLWO(Temp.File("absent.lwo").c_str(), nullptr); });
	EXPECT_NE(Msg.find(Temp.File("absent.lwo")), std::string::npos) << Msg;
}
