// Brush-solid face display through frame vertex buffers and the render list, the
// retired immediate-mode path, and the ray tests.
#include "DirectRenderTestSupport.h"
#include "SolidTestSupport.h"
#include "SurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

using namespace NSolidTest;
using namespace NTestSupport;

namespace
{
class CSolidRenderTest : public CDirectRenderTest
{
};

CVec3Dfp64 VD(fp64 _x, fp64 _y, fp64 _z) { return CVec3Dfp64(_x, _y, _z); }

// Every plane gets a box mapping, plane i the surface _lpSurfaces[i].
void MapSurfaces(CSolid& _Solid, const std::vector<CXW_Surface*>& _lpSurfaces)
{
	for (int i = 0; i < _Solid.m_lspPlanes.Len(); i++)
	{
		_Solid.m_lspPlanes[i]->m_spMapping = new CSolid_MappingMAP;
		_Solid.SetSurface(_lpSurfaces[size_t(i)], i);
	}
}

// The records of a primitive stream: (header, count) of each up to the end word, and
// whether every record's indices run on from the previous one's.
std::vector<std::pair<int, int>> StreamRecords(const CXR_VertexBuffer& _VB, bool& _bSequential)
{
	std::vector<std::pair<int, int>> l;
	_bSequential = true;
	int iW = 0, iNext = 0;
	while (iW < _VB.m_nPrim && _VB.m_piPrim[iW] != 256)
	{
		const int Header = _VB.m_piPrim[iW], n = _VB.m_piPrim[iW + 1];
		l.push_back({Header, n});
		for (int k = 0; k < n; k++)
			_bSequential &= _VB.m_piPrim[iW + 2 + k] == iNext++;
		iW += Header >> 8;
	}
	_bSequential &= iW == _VB.m_nPrim - 1 && iNext == _VB.m_nV;
	return l;
}
} // namespace

TEST_F(CSolidRenderTest, UntexturedFacesMakeOneGroupOfPolygonRecords)
{
	TPtr<CSolid> spCube = BoxSolid(VD(0, 0, 0), VD(1, 1, 1));
	spCube->RenderSolidVB(&m_RC, m_spVBM, At(CVec3Dfp32(0, 0, 10)), m_Unit, 0xFFFFFFFF, 0, 0, &m_List);
	ASSERT_EQ(m_List.GetNumEntries(), 1);
	const CXR_VertexBuffer& VB = *m_List.GetEntry(0).m_pVB;
	EXPECT_EQ(m_List.GetEntry(0).m_pSurface, nullptr);
	EXPECT_EQ(VB.m_pTV[0], nullptr);
	EXPECT_EQ(VB.m_pN, nullptr);
	ASSERT_NE(VB.m_pCol, nullptr);
	// Six records of six words (header 1540, count 4, four indices) and the end word:
	// 37 words, as allocated.
	ASSERT_EQ(VB.m_nV, 24);
	ASSERT_EQ(VB.m_nPrim, 37);
	EXPECT_EQ(VB.m_PrimType, CRC_PRIMTYPE_PRIMSTREAM);
	bool bSequential = false;
	const std::vector<std::pair<int, int>> lRec = StreamRecords(VB, bSequential);
	EXPECT_EQ(lRec, (std::vector<std::pair<int, int>>(6, {1540, 4})));
	EXPECT_TRUE(bSequential);
	EXPECT_EQ(VB.m_piPrim[36], 256);
	// Camera-space positions, and white x white x white colours.
	for (int i = 0; i < 24; i++)
		EXPECT_GE(VB.m_pV[i].k[2], 10.0f);
	EXPECT_EQ(uint32(VB.m_pCol[0]), uint32(CPixel32(0xFFFFFFFF) * CPixel32(0xFFFFFFFF) * CPixel32(0xFFFFFFFF)));
	EXPECT_EQ(VB.m_Priority, 0.0f);
}

TEST_F(CSolidRenderTest, TexturedFacesAreGroupedBySurfaceInOrderOfAppearance)
{
	TPtr<CSizedSurface> spA = new CSizedSurface, spB = new CSizedSurface, spC = new CSizedSurface;
	for (CSizedSurface* p : {spA.Get(), spB.Get(), spC.Get()})
		p->m_Size = CVec3Dfp32(64, 64, 256);
	TPtr<CSolid> spCube = BoxSolid(VD(0, 0, 0), VD(1, 1, 1));
	MapSurfaces(*spCube, {spB, spA, spB, spC, spA, spB});
	spCube->RenderSolidVB(
		&m_RC, m_spVBM, At(CVec3Dfp32(0, 0, 10)), m_Unit, 0xFFFFFFFF, SOLID_RENDER_TEXTURED, 0, &m_List);
	ASSERT_EQ(m_List.GetNumEntries(), 3);
	const CXW_Surface* lExpected[3] = {spB, spA, spC};
	const int lFaces[3] = {3, 2, 1};
	for (int g = 0; g < 3; g++)
	{
		const CXR_VertexBuffer& VB = *m_List.GetEntry(g).m_pVB;
		EXPECT_EQ(m_List.GetEntry(g).m_pSurface, lExpected[g]);
		EXPECT_EQ(VB.m_nV, 4 * lFaces[g]);
		EXPECT_EQ(VB.m_nPrim, 6 * lFaces[g] + 1);
		ASSERT_NE(VB.m_pTV[0], nullptr);
		EXPECT_EQ(VB.m_nTVComp[0], 2);
		ASSERT_NE(VB.m_pN, nullptr);
	}
	// Group B's first face is +x: its coordinates are the face's own, its normal the
	// plane's under the matrix's rotation.
	const CXR_VertexBuffer& VB = *m_List.GetEntry(0).m_pVB;
	const CSolid_Face& Face0 = *spCube->m_lspFaces[0];
	for (int k = 0; k < 4; k++)
	{
		EXPECT_EQ(VB.m_pTV[0][2 * k], Face0.m_lTVertices[k].k[0]);
		EXPECT_EQ(VB.m_pTV[0][2 * k + 1], Face0.m_lTVertices[k].k[1]);
		EXPECT_EQ(VB.m_pN[k].k[0], 1.0f);
	}

	// Without flag 2 the surfaces do not group.
	m_List.Clear();
	spCube->RenderSolidVB(&m_RC, m_spVBM, At(CVec3Dfp32(0, 0, 10)), m_Unit, 0xFFFFFFFF, 0, 0, &m_List);
	EXPECT_EQ(m_List.GetNumEntries(), 1);
}

TEST_F(CSolidRenderTest, TheFirstFaceDecidesTranslucency)
{
	TPtr<CSolid> spCube = BoxSolid(VD(0, 0, 0), VD(1, 1, 1));
	const CMat4Dfp32 W = At(CVec3Dfp32(0, 0, 10));
	spCube->m_lspFaces[3]->m_Color = 0x80FFFFFF;
	spCube->RenderSolidVB(&m_RC, m_spVBM, W, m_Unit, 0xFFFFFFFF, 0, 0, &m_List);
	ASSERT_EQ(m_List.GetNumEntries(), 1);
	EXPECT_FALSE(m_List.GetEntry(0).m_bTranslucent);

	m_List.Clear();
	spCube->m_lspFaces[0]->m_Color = 0x80FFFFFF;
	spCube->RenderSolidVB(&m_RC, m_spVBM, W, m_Unit, 0xFFFFFFFF, 0, 0, &m_List);
	ASSERT_EQ(m_List.GetNumEntries(), 1);
	EXPECT_TRUE(m_List.GetEntry(0).m_bTranslucent);
	EXPECT_GT(m_List.GetEntry(0).m_pVB->m_Priority, 8.9f);

	// The colour argument's alpha makes every group translucent.
	m_List.Clear();
	spCube->m_lspFaces[0]->m_Color = 0xFFFFFFFF;
	spCube->RenderSolidVB(&m_RC, m_spVBM, W, m_Unit, 0xFEFFFFFF, 0, 0, &m_List);
	EXPECT_TRUE(m_List.GetEntry(0).m_bTranslucent);
}

TEST_F(CSolidRenderTest, ShadingScalesByTheFixedLight)
{
	// A world rotation whose third row is the light: the +z face's world normal is
	// the light (k = 1), the -z face's its opposite (k = 0.2).
	CVec3Dfp32 L(-0.4f, -0.6f, 1.0f);
	L.Normalize();
	CVec3Dfp32 X, Y;
	CVec3Dfp32(0, 1, 0).CrossProduct(L, X);
	X.Normalize();
	L.CrossProduct(X, Y);
	CMat4Dfp32 W;
	W.Unit();
	W.SetRow(0, X);
	W.SetRow(1, Y);
	W.SetRow(2, L);
	W.SetRow(3, CVec3Dfp32(0, 0, 20));
	TPtr<CSolid> spCube = BoxSolid(VD(0, 0, 0), VD(1, 1, 1));
	spCube->m_Color = 0xFFC08040;
	spCube->RenderSolidVB(&m_RC, m_spVBM, W, m_Unit, 0xFFFFFFFF, SOLID_RENDER_SHADED, 0, &m_List);
	ASSERT_EQ(m_List.GetNumEntries(), 1);
	const CXR_VertexBuffer& VB = *m_List.GetEntry(0).m_pVB;
	const CPixel32 c = CPixel32(0xFFFFFFFF) * CPixel32(0xFFC08040) * CPixel32(0xFFFFFFFF);
	// Faces +x, -x, +y, -y, +z, -z, four vertices each.
	EXPECT_EQ(uint32(VB.m_pCol[4 * 4]), uint32(c));
	const CPixel32 Dark(int(c.GetR() * 0.2f), int(c.GetG() * 0.2f), int(c.GetB() * 0.2f), c.GetA());
	EXPECT_EQ(uint32(VB.m_pCol[5 * 4]), uint32(Dark));
}

TEST_F(CSolidRenderTest, CullingSkipsFacesTurnedAway)
{
	// The eye at (-0.5, -0.5, -10) in the cube's space sees -x, -y and -z.
	TPtr<CSolid> spCube = BoxSolid(VD(0, 0, 0), VD(1, 1, 1));
	spCube->RenderSolidVB(
		&m_RC, m_spVBM, At(CVec3Dfp32(0.5f, 0.5f, 10)), m_Unit, 0xFFFFFFFF, SOLID_RENDER_CULL, 0, &m_List);
	ASSERT_EQ(m_List.GetNumEntries(), 1);
	EXPECT_EQ(m_List.GetEntry(0).m_pVB->m_nV, 12);

	// Faces of a surface with flag 0x01000000 are never drawn.
	TPtr<CSizedSurface> spHidden = new CSizedSurface;
	spHidden->m_Size = CVec3Dfp32(64, 64, 256);
	spHidden->m_Flags = 0x01000000;
	MapSurfaces(*spCube, {nullptr, spHidden, nullptr, nullptr, nullptr, spHidden});
	m_List.Clear();
	spCube->RenderSolidVB(&m_RC, m_spVBM, At(CVec3Dfp32(0, 0, 10)), m_Unit, 0xFFFFFFFF, 0, 0, &m_List);
	ASSERT_EQ(m_List.GetNumEntries(), 1);
	EXPECT_EQ(m_List.GetEntry(0).m_pVB->m_nV, 16);
}

TEST_F(CSolidRenderTest, ManyFacedSolidDrawsWhole)
{
	TPtr<CSolid> spBall = SolidOf(SpherePlanes(100, 10.0));
	ASSERT_EQ(spBall->m_lspFaces.Len(), 100);
	int nV = 0;
	for (int f = 0; f < 100; f++)
		nV += spBall->m_lspFaces[f]->m_liVertices.Len();
	TPtr<CSizedSurface> spSurf = new CSizedSurface;
	spSurf->m_Size = CVec3Dfp32(64, 64, 256);
	spBall->RenderSolidVB(&m_RC, m_spVBM, At(CVec3Dfp32(0, 0, 100)), m_Unit, 0xFFFFFFFF, 0, 0, &m_List);
	ASSERT_EQ(m_List.GetNumEntries(), 1);
	const CXR_VertexBuffer& VB = *m_List.GetEntry(0).m_pVB;
	EXPECT_EQ(VB.m_nV, nV);
	bool bSequential = false;
	EXPECT_EQ(StreamRecords(VB, bSequential).size(), 100u);
	EXPECT_TRUE(bSequential);

	// 100 surfaces: 100 groups.
	std::vector<TPtr<CSizedSurface>> lspSurf;
	std::vector<CXW_Surface*> lpSurf;
	for (int i = 0; i < 100; i++)
	{
		lspSurf.push_back(new CSizedSurface);
		lspSurf.back()->m_Size = CVec3Dfp32(64, 64, 256);
		lpSurf.push_back(lspSurf.back());
	}
	MapSurfaces(*spBall, lpSurf);
	m_List.Clear();
	spBall->RenderSolidVB(
		&m_RC, m_spVBM, At(CVec3Dfp32(0, 0, 100)), m_Unit, 0xFFFFFFFF, SOLID_RENDER_TEXTURED, 0, &m_List);
	EXPECT_EQ(m_List.GetNumEntries(), 100);
}

TEST_F(CSolidRenderTest, ExhaustedHeapSubmitsNothing)
{
	TPtr<CSolid> spCube = BoxSolid(VD(0, 0, 0), VD(1, 1, 1));
	for (int Heap : {0, 64, 512})
	{
		TPtr<CXR_VBManager> spSmall = new CXR_VBManager;
		spSmall->Create(Heap, 16);
		spSmall->Begin(&m_RC);
		spCube->RenderSolidVB(&m_RC, spSmall, At(CVec3Dfp32(0, 0, 10)), m_Unit, 0xFFFFFFFF, 0, 0, &m_List);
		EXPECT_EQ(m_List.GetNumEntries(), 0) << Heap;
	}
}

TEST_F(CSolidRenderTest, VisibilityAndWireDisplayChooseThePath)
{
	TPtr<CSolid> spCube = BoxSolid(VD(0, 0, 0), VD(1, 1, 1));
	spCube->Render(&m_RC, m_spVBM, At(CVec3Dfp32(0, 0, -50)), m_Unit, 0xFFFFFFFF, 0, 0, &m_List);
	EXPECT_EQ(m_List.GetNumEntries(), 0);
	spCube->Render(&m_RC, m_spVBM, At(CVec3Dfp32(0, 0, 50)), m_Unit, 0xFFFFFFFF, 0, 0, &m_List);
	EXPECT_EQ(m_List.GetNumEntries(), 1);
	m_List.Clear();
	spCube->Render(&m_RC, m_spVBM, At(CVec3Dfp32(0, 0, 50)), m_Unit, 0xFFFFFFFF, SOLID_RENDER_WIRE, 0, &m_List);
	EXPECT_EQ(m_List.GetNumEntries(), 0);
	EXPECT_GE(m_RC.Count("Render_IndexedWires"), 1);
}

TEST_F(CSolidRenderTest, LegacyPathRaisesWithTheStacksRestored)
{
	TPtr<CSolid> spCube = BoxSolid(VD(0, 0, 0), VD(1, 1, 1));
	const int Attrib = m_RC.AttribDepth(), Matrix = m_RC.MatrixDepth();
	// The eye inside with culling: no face is drawable, nothing is raised.
	const CMat4Dfp32 Inside = At(CVec3Dfp32(-0.5f, -0.5f, -0.5f));
	EXPECT_EQ(RaisedAt([&] { spCube->RenderSolidNoCull(&m_RC, Inside, m_Unit, 0xFFFFFFFF, SOLID_RENDER_CULL); }),
		std::make_pair(std::string(), std::string()));
	EXPECT_EQ(m_RC.AttribDepth(), Attrib);
	EXPECT_EQ(m_RC.MatrixDepth(), Matrix);

	// A drawable face raises.
	TPtr<CSizedSurface> spSurf = new CSizedSurface;
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	CXW_SurfaceLayer Layer;
	Layer.m_Flags = 0x10;
	Layer.m_TextureID = 5;
	spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
	MapSurfaces(*spCube, std::vector<CXW_Surface*>(6, spSurf.Get()));
	for (int Flags : {0, int(SOLID_RENDER_TEXTURED), SOLID_RENDER_CULL | SOLID_RENDER_TEXTURED})
	{
		EXPECT_EQ(RaisedAt([&] { spCube->RenderSolidNoCull(&m_RC, At(CVec3Dfp32(0, 0, 10)), m_Unit, 0xFFFFFFFF, Flags); }),
			std::make_pair(std::string("FixMe, using legacy rendering API."), std::string("RenderSolidNoCull")))
			<< Flags;
		EXPECT_EQ(m_RC.AttribDepth(), Attrib);
		EXPECT_EQ(m_RC.MatrixDepth(), Matrix);
	}

	// Every face hidden: returns normally.
	spSurf->m_Flags = 0x01000000;
	EXPECT_EQ(RaisedAt([&] { spCube->RenderSolidNoCull(&m_RC, At(CVec3Dfp32(0, 0, 10)), m_Unit, 0xFFFFFFFF, 0); }),
		std::make_pair(std::string(), std::string()));
	EXPECT_EQ(m_RC.AttribDepth(), Attrib);
}

TEST(SolidRay, TraceRayFindsTheNearestFaceHitFromInFront)
{
	TPtr<CSolid> spBox = BoxSolid(VD(0, 0, 0), VD(1, 1, 1));
	struct CCase
	{
		CVec3Dfp32 m_Origin, m_Dir;
		int m_iFace;
		fp32 m_Distance;
	};
	const CCase lCases[] = {
		{CVec3Dfp32(0.5f, 0.5f, 5), CVec3Dfp32(0, 0, -1), 4, 4.0f},
		{CVec3Dfp32(0.5f, 0.5f, 5), CVec3Dfp32(0, 0, -7), 4, 4.0f}, // any length of direction
		{CVec3Dfp32(5, 0.5f, 0.5f), CVec3Dfp32(-1, 0, 0), 0, 4.0f},
		{CVec3Dfp32(0.25f, -3, 0.75f), CVec3Dfp32(0, 1, 0), 3, 3.0f},
		{CVec3Dfp32(0.5f, 0.5f, 0.5f), CVec3Dfp32(0, 0, -1), -1, FLT_MAX}, // from inside
		{CVec3Dfp32(0.5f, 0.5f, 5), CVec3Dfp32(0, 0, 1), -1, FLT_MAX},     // away
		{CVec3Dfp32(0.5f, 0.5f, 5), CVec3Dfp32(1, 0, 0), -1, FLT_MAX},     // parallel to +z
		{CVec3Dfp32(3, 3, 5), CVec3Dfp32(0, 0, -1), -1, FLT_MAX},          // beside
	};
	for (const CCase& c : lCases)
	{
		fp32 Distance = 0;
		EXPECT_EQ(spBox->TraceRay(c.m_Origin, c.m_Dir, &Distance), c.m_iFace);
		EXPECT_FLOAT_EQ(Distance, c.m_Distance);
	}
	EXPECT_EQ(3.4028235e38f, FLT_MAX);
	// A ray in the plane of a face never hits it.
	EXPECT_EQ(spBox->Face_IntersectRay(CVec3Dfp32(-2, 0.5f, 1), CVec3Dfp32(1, 0, 0), 4), -1.0f);

	// A face of a surface with flag 0x01000000 is passed through: the ray then meets
	// the -z face from behind, which does not count.
	TPtr<CSizedSurface> spHidden = new CSizedSurface;
	spHidden->m_Size = CVec3Dfp32(64, 64, 256);
	spHidden->m_Flags = 0x01000000;
	spBox->m_lspPlanes[4]->m_spMapping = new CSolid_MappingMAP;
	spBox->SetSurface(spHidden, 4);
	fp32 Distance = 0;
	EXPECT_EQ(spBox->TraceRay(CVec3Dfp32(0.5f, 0.5f, 5), CVec3Dfp32(0, 0, -1), &Distance), -1);
	EXPECT_EQ(Distance, FLT_MAX);
	EXPECT_FLOAT_EQ(spBox->Face_IntersectRay(CVec3Dfp32(0.5f, 0.5f, 5), CVec3Dfp32(0, 0, -1), 4), 4.0f);
}
