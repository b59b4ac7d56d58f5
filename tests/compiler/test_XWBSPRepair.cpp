// Face repair helpers of the world compiler's BSP model: fan start vertices, T-junction
// removal, regrouping per portal leaf, vertex look-up and surface texture scales.
#include "XWBSPFixture.h"

#include "LogCapture.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace NBSPTest;
using NTestSupport::CLogCapture;
using NTestSupport::MessageOf;

namespace
{
std::vector<int32> Polygon(const TList_Vector<int32>& _l)
{
	return std::vector<int32>(_l.GetBasePtr(), _l.GetBasePtr() + _l.Len());
}

TList_Vector<int32> ToList(const std::vector<int32>& _l)
{
	TList_Vector<int32> l;
	for (int32 i : _l)
		l.Add(i);
	return l;
}
} // namespace

TEST(XWBSPRepair, FanStartSkipsCollinearNeighbours)
{
	// A, B, C, D: the square's corners; M: the middle of A-B; N: the middle of C-D.
	const CVec3Dfp64 lV[] = {CVec3Dfp64(0, 0, 0), CVec3Dfp64(2, 0, 0), CVec3Dfp64(2, 2, 0), CVec3Dfp64(0, 2, 0), CVec3Dfp64(1, 0, 0),
		CVec3Dfp64(1, 2, 0)};
	enum { A, B, C, D, M, N };
	struct CCase
	{
		std::vector<int32> m_lIn, m_lOut;
	} lCases[] = {
		{{A, M, B, C, D}, {M, B, C, D, A}},
		{{A, B, C, N, D}, {A, B, C, N, D}},
		{{A, B, C, D}, {A, B, C, D}},
	};
	CLogCapture Log;
	for (CCase& Case : lCases)
	{
		std::vector<int32> l = Case.m_lIn;
		CXR_BSP_Model::FanStartVertexFix(l.data(), int(l.size()), lV);
		EXPECT_EQ(l, Case.m_lOut);
	}
	EXPECT_TRUE(Log.Lines().empty());
	EXPECT_TRUE(CXR_BSP_Model::IsCollinearVertex(1, lCases[0].m_lIn.data(), 5, lV));
	EXPECT_FALSE(CXR_BSP_Model::IsCollinearVertex(0, lCases[0].m_lIn.data(), 5, lV));
	// Turning back along the same line is not collinear in the same direction.
	const int32 lBack[] = {A, M, A};
	EXPECT_FALSE(CXR_BSP_Model::IsCollinearVertex(1, lBack, 3, lV));

	// A triangle with two points on each side: every vertex has a collinear neighbour.
	// Reported, order kept.
	std::vector<CVec3Dfp64> lTri;
	const CVec3Dfp64 lCorner[3] = {CVec3Dfp64(0, 0, 0), CVec3Dfp64(3, 0, 0), CVec3Dfp64(0, 3, 0)};
	for (int c = 0; c < 3; c++)
		for (int s = 0; s < 3; s++)
			lTri.push_back(lCorner[c].Lerp(lCorner[(c + 1) % 3], s / 3.0));
	std::vector<int32> liTri = {0, 1, 2, 3, 4, 5, 6, 7, 8};
	CXR_BSP_Model::FanStartVertexFix(liTri.data(), 9, lTri.data());
	EXPECT_EQ(liTri, (std::vector<int32>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
	EXPECT_TRUE(Log.Has("(::FanStartVertexFix) Could not find a good fan start vertex. nV == 9"));
}

TEST(XWBSPRepair, FanStartRefusesMoreThan128Vertices)
{
	for (int nV : {128, 129})
	{
		std::vector<CVec3Dfp64> lV;
		std::vector<int32> liV;
		for (int i = 0; i < nV; i++)
		{
			fp64 a = 2.0 * M_PI * i / nV;
			lV.push_back(CVec3Dfp64(64 * std::cos(a), 64 * std::sin(a), 0));
			liV.push_back(i);
		}
		if (nV == 128)
		{
			CXR_BSP_Model::FanStartVertexFix(liV.data(), nV, lV.data());
			EXPECT_EQ(liV[0], 0);
			EXPECT_EQ(liV[127], 127);
		}
		else
			EXPECT_EQ(MessageOf([&] { CXR_BSP_Model::FanStartVertexFix(liV.data(), nV, lV.data()); }), "Too many vertices.");
	}
}

namespace
{
// The polygon (0,0) (4,0) (4,4) (0,4) in z = 0, the faces given in one leaf (or, with a
// split at y = 2, the first face behind and the others in front), and the polygon's
// vertex indices.
struct CTCrossScene
{
	CXR_BSP_Model m_Model;
	std::vector<int32> m_lPoly;

	CTCrossScene(const std::vector<std::vector<CVec3Dfp64>>& _lFaces, const std::vector<int>& _lFlags, bool _bSplit)
	{
		for (const CVec3Dfp64& p : {CVec3Dfp64(0, 0, 0), CVec3Dfp64(4, 0, 0), CVec3Dfp64(4, 4, 0), CVec3Dfp64(0, 4, 0)})
			m_lPoly.push_back(m_Model.AddVertex(p, 0.001, 0));
		std::vector<int> liFaces;
		for (size_t f = 0; f < _lFaces.size(); f++)
		{
			const std::vector<CVec3Dfp64>& l = _lFaces[f];
			liFaces.push_back(AddFace(m_Model, {l[0], l[1], l[2], l[3]}, _lFlags[f]));
		}
		if (!_bSplit)
		{
			MakeSingleLeafTree(m_Model);
			return;
		}
		MakeSplitTree(m_Model, Plane(0, 1, 0, -2), std::vector<int>(liFaces.begin() + 1, liFaces.end()), {liFaces[0]});
	}
	std::vector<CVec3Dfp64> Points(const std::vector<int32>& _l) const
	{
		std::vector<CVec3Dfp64> lP;
		for (int32 i : _l)
			lP.push_back(m_Model.m_lVertices[i]);
		return lP;
	}
};
} // namespace

TEST(XWBSPRepair, TCrossInsertsVerticesOfNeighbouringFaces)
{
	auto v = [](fp64 x, fp64 y) { return CVec3Dfp64(x, y, 0); };
	const int V = XW_BSPFACE_VISIBLE;
	// Below the bottom edge, running the other way: (3,0) -> (1,0) ...
	const std::vector<CVec3Dfp64> lBelow = {v(3, 0), v(1, 0), v(1, -1), v(3, -1)};
	// ... and one whose ends are within 0.001 of the polygon's corners, in t.
	const std::vector<CVec3Dfp64> lAtEnds = {v(3.998, 0), v(0.002, 0), v(0.002, -1), v(3.998, -1)};
	// Above the top edge (4,4) -> (0,4), running the other way.
	const std::vector<CVec3Dfp64> lAbove = {v(1, 4), v(2, 4), v(2, 5), v(1, 5)};
	struct CCase
	{
		const char* m_pName;
		std::vector<std::vector<CVec3Dfp64>> m_lFaces;
		std::vector<int> m_lFlags;
		bool m_bSplit;
		std::vector<CVec3Dfp64> m_lResult;
	} lCases[] = {
		{"one T-junction face", {lBelow}, {V}, false, {v(0, 0), v(1, 0), v(3, 0), v(4, 0), v(4, 4), v(0, 4)}},
		{"ends at the corners", {lAtEnds}, {V}, false, {v(0, 0), v(4, 0), v(4, 4), v(0, 4)}},
		{"invisible neighbour", {lBelow}, {0}, false, {v(0, 0), v(4, 0), v(4, 4), v(0, 4)}},
		{"faces in both leaves", {lBelow, lAbove}, {V, V}, true,
			{v(0, 0), v(1, 0), v(3, 0), v(4, 0), v(4, 4), v(2, 4), v(1, 4), v(0, 4)}},
	};
	for (const CCase& Case : lCases)
	{
		CTCrossScene Scene(Case.m_lFaces, Case.m_lFlags, Case.m_bSplit);
		TList_Vector<int32> liPoly = ToList(Scene.m_lPoly);
		CLogCapture Log;
		Scene.m_Model.TCrossRemove_r(liPoly, 1);
		EXPECT_EQ(Scene.Points(Polygon(liPoly)), Case.m_lResult) << Case.m_pName;
		EXPECT_TRUE(Log.Lines().empty()) << Case.m_pName;
	}
}

TEST(XWBSPRepair, TCrossStopsAtThirtyTwoVertices)
{
	auto v = [](fp64 x, fp64 y) { return CVec3Dfp64(x, y, 0); };
	CTCrossScene Scene({{v(3, 0), v(1, 0), v(1, -1), v(3, -1)}}, {XW_BSPFACE_VISIBLE}, false);
	// 28 more corners on an arc over the top, 32 in all.
	std::vector<int32> lPoly = {Scene.m_lPoly[0], Scene.m_lPoly[1]};
	for (int i = 0; i < 30; i++)
	{
		fp64 a = M_PI * (i + 1) / 31.0;
		lPoly.push_back(Scene.m_Model.AddVertex(CVec3Dfp64(2 + 2 * std::cos(a), 2 * std::sin(a), 0), 0.001, 0));
	}
	TList_Vector<int32> liPoly = ToList(lPoly);
	CLogCapture Log;
	Scene.m_Model.TCrossRemove_r(liPoly, 1);
	EXPECT_EQ(Polygon(liPoly), lPoly);
	EXPECT_EQ(Log.Lines(), std::vector<std::string>{"WARNING: TCross removal incomplete. Too many vertices in face."});
}

TEST(XWBSPRepair, RegroupGivesEachPortalLeafItsOwnBlock)
{
	CXR_BSP_Model Model;
	auto v = [](fp64 x, fp64 y) { return CVec3Dfp64(x, y, 0); };
	// f0 and f1 share an edge; f1 and f2 share vertex (1,1); f3 sits in two leaves of one
	// portal leaf; f4 shares an edge with f3.
	AddFace(Model, {v(0, 0), v(1, 0), v(1, 1)});
	AddFace(Model, {v(0, 0), v(1, 1), v(0, 1)});
	AddFace(Model, {v(1, 1), v(2, 1), v(2, 2)});
	AddFace(Model, {v(3, 3), v(4, 3), v(4, 4)});
	AddFace(Model, {v(3, 3), v(4, 4), v(3, 4)});
	const int PL = XW_BSPNODE_PORTALLEAF;
	Model.m_lNodes.Add(CBSP_NodeZdk());
	Model.m_lNodes.Add(CBSP_NodeZdk()); // the root, filled below
	int iA = AddLeaf(Model, {0, 1}, 0, PL);
	int iL1 = AddLeaf(Model, {2, 3});
	int iL2 = AddLeaf(Model, {3, 4});
	int iB = AddSplit(Model, Plane(0, 1, 0, -2.5), iL1, iL2, PL);
	Model.m_lNodes[1].SetPlane(Model.AddPlane(Plane(1, 0, 0, -1.5)));
	Model.m_lNodes[1].m_iFront = iA;
	Model.m_lNodes[1].m_iBack = iB;

	TList_Vector<CBSP_FaceZdk> lNewFaces;
	TList_Vector<uint32> liNewFaces, liNewVertices;
	TList_Vector<CVec3Dfp64> lNewVertices;
	Model.RegroupPortalLeaves_r(lNewFaces, liNewFaces, lNewVertices, liNewVertices, 1, 0, 0);

	// Five distinct faces, f3 once, each a copy of its original.
	ASSERT_EQ(lNewFaces.Len(), 5);
	ASSERT_EQ(liNewFaces.Len(), 6);
	std::vector<int> lOriginal;
	for (int i = 0; i < 5; i++)
		lOriginal.push_back(lNewFaces[i].iOriginal);
	EXPECT_EQ(lOriginal, (std::vector<int>{0, 1, 2, 3, 4}));
	EXPECT_EQ(liNewFaces[Model.m_lNodes[iL1].m_iiFaces + 1], liNewFaces[Model.m_lNodes[iL2].m_iiFaces]);
	EXPECT_EQ(Model.m_lNodes[iA].m_iiFaces, 0);
	EXPECT_EQ(Model.m_lNodes[iL1].m_iiFaces, 2);
	EXPECT_EQ(Model.m_lNodes[iL2].m_iiFaces, 4);
	EXPECT_EQ(Model.m_lNodes[iL2].m_nFaces, 2);

	// The vertices of each portal leaf form one block; shared within, never across.
	auto VerticesOf = [&](std::vector<int> _lFaces) {
		std::set<uint32> s;
		for (int f : _lFaces)
			for (int k = 0; k < int(lNewFaces[f].m_nVertices); k++)
				s.insert(liNewVertices[int(lNewFaces[f].m_iiVertices) + k]);
		return s;
	};
	const std::set<uint32> sA = VerticesOf({0, 1}), sB = VerticesOf({2, 3, 4});
	EXPECT_EQ(sA, (std::set<uint32>{0, 1, 2, 3}));
	EXPECT_EQ(sB, (std::set<uint32>{4, 5, 6, 7, 8, 9, 10}));
	EXPECT_EQ(lNewVertices.Len(), 11);
	for (int f = 0; f < 5; f++)
		for (int k = 0; k < int(lNewFaces[f].m_nVertices); k++)
			EXPECT_EQ(lNewVertices[int(liNewVertices[int(lNewFaces[f].m_iiVertices) + k])],
				Model.m_lVertices[int(Model.m_liVertices[int(Model.m_lFaces[f].m_iiVertices) + k])]);
}

TEST(XWBSPRepair, FindVertexLooksAroundThePoint)
{
	CXR_BSP_Model Empty;
	EXPECT_EQ(Empty.FindVertex_r(CVec3Dfp64(0, 0, 0), 1), 1000000000);

	CXR_BSP_Model Model;
	AddFace(Model, {CVec3Dfp64(0, 0, 0), CVec3Dfp64(2, 0, 0), CVec3Dfp64(2, 2, 0)});
	AddFace(Model, {CVec3Dfp64(-2, 0, 0), CVec3Dfp64(-1, 0, 0), CVec3Dfp64(-1, 1, 0)});
	MakeSplitTree(Model, Plane(1, 0, 0, 0), {0}, {1});
	EXPECT_EQ(Model.FindVertex_r(CVec3Dfp64(2.0005, 1.9995, 0), 1), 2);
	EXPECT_EQ(Model.FindVertex_r(CVec3Dfp64(-1, 1, 0), 1), 5);
	EXPECT_EQ(Model.FindVertex_r(CVec3Dfp64(-1, 1.01, 0), 1), 1000000000);
	// A point on the plane searches both sides and answers the smaller index; the back
	// leaf alone answers its own copy.
	Model.m_liVertices[3] = 0;
	EXPECT_EQ(Model.FindVertex_r(CVec3Dfp64(0, 0, 0), 1), 0);
	EXPECT_EQ(Model.FindVertex_r(CVec3Dfp64(0, 0, 0), 3), 0);
	EXPECT_EQ(Model.FindVertex_r(CVec3Dfp64(-2, 0, 0), 2), 1000000000);
}

TEST(XWBSPRepair, SurfaceTextureScaleComparesThePasses)
{
	NTextureTest::CContextScope TC;
	spCTextureContainer_Plain spTextures = new CTextureContainer_Plain;
	auto Flat = [](int _w, int _h) {
		return NTextureTest::MakeImage(_w, _h, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xff808080); });
	};
	spTextures->AddTexture(Flat(64, 32), CTC_TextureProperties(), 1, "BASE");
	spTextures->AddTexture(Flat(512, 128), CTC_TextureProperties(), 1, "HIGH");
	CTC_TextureProperties Cube;
	Cube.m_Flags = CTC_TEXTUREFLAGS_CUBEMAP;
	spTextures->AddTexture(Flat(8, 8), Cube, 1, "CUBE");
	auto ID = [&](const char* _pName) { return spTextures->GetTextureID(spTextures->GetLocal(_pName)); };

	auto Surface = [](std::vector<std::pair<int, uint32>> _lLayers) {
		TPtr<CXW_Surface> spSurf = new CXW_Surface;
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
		for (const std::pair<int, uint32>& L : _lLayers)
		{
			CXW_SurfaceLayer Layer;
			Layer.m_TextureID = L.first;
			Layer.m_Flags = L.second;
			spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
		}
		return spSurf;
	};
	const uint32 R = XW_LAYERFLAGS_MAPPINGREFERENCE;
	// Pass 0: no reference layer, the cube map is passed over. Pass 1 (the version for
	// capability 0x40): the reference layer's texture, clamped to 256.
	TPtr<CXW_Surface> spSurf = Surface({{ID("CUBE"), 0}, {ID("BASE"), 0}});
	spSurf->m_Options = 1;
	spSurf->m_spNextSurf = Surface({{ID("BASE"), 0}, {ID("HIGH"), R}});
	spSurf->m_spNextSurf->m_Requirements = 0x40;
	fp32 sx = 0, sy = 0;
	CXR_BSP_Model::GetSurfaceTextureScale(spSurf, sx, sy);
	EXPECT_EQ(sx, 4.0f);
	EXPECT_EQ(sy, 4.0f);

	// The surface is its own pass 1 without versions: ratio 1.
	TPtr<CXW_Surface> spPlain = Surface({{ID("HIGH"), R}});
	CXR_BSP_Model::GetSurfaceTextureScale(spPlain, sx, sy);
	EXPECT_EQ(sx, 256.0f / 512.0f);
	EXPECT_EQ(sy, 1.0f);

	// Without a usable texture in pass 0 (none, a special ID, only a cube map) there is
	// nothing to divide by: (1, 1).
	for (std::vector<std::pair<int, uint32>> lLayers : std::vector<std::vector<std::pair<int, uint32>>>{
			 {}, {{0x1000003, R}}, {{ID("CUBE"), 0}}})
	{
		TPtr<CXW_Surface> spNone = Surface(lLayers);
		spNone->m_Options = 1;
		spNone->m_spNextSurf = Surface({{ID("HIGH"), R}});
		spNone->m_spNextSurf->m_Requirements = 0x40;
		sx = sy = 0;
		CXR_BSP_Model::GetSurfaceTextureScale(spNone, sx, sy);
		EXPECT_EQ(sx, 1.0f);
		EXPECT_EQ(sy, 1.0f);
	}
}
