// The converter's mesh builder: ASE scenes to clusters, vertex welding, surfaces,
// frame durations, bounds, draw order, the cluster table and damaged scene files.
#include "AseFixture.h"
#include "LogCapture.h"
#include "MAX_Scene.h"
#include "MFile.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "XMDConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace NTestSupport;
using namespace NAseFixture;

// A material that is a standard one only by derivation.
class CTestMaterial : public CMAX_Material_Standard
{
	// Gives the class a runtime class of its own. Without it the object would report its base's
	// class, and the failure "Found non-standard material: CTestMaterial" could not be provoked.
	MRTC_DECLARE;
};
MRTC_IMPLEMENT_UNREGISTERED(CTestMaterial, CMAX_Material_Standard);

namespace
{
// A null _pBitmap leaves the material with no diffuse map at all, which is a different case from a
// map whose bitmap has no name. The failure tests rely on the former.
TPtr<CMAX_Material_Standard> StandardMaterial(const char* _pName, const char* _pBitmap = "wood.tga")
{
	TPtr<CMAX_Material_Standard> spMat = new CMAX_Material_Standard;
	spMat->m_Name = _pName;
	if (_pBitmap)
	{
		spMat->m_spDiffuse = new CMAX_Map;
		spMat->m_spDiffuse->m_BitmapName = _pBitmap;
	}
	return spMat;
}

// A mesh of one triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) with _nFrames position frames
// (frame f moved up by f) and _nTFrames texture frames.
spCMAX_Mesh Triangle(int _nFrames = 1, int _nTFrames = 1, int _iMaterialId = 0)
{
	spCMAX_Mesh spMesh = new CMAX_Mesh;
	spMesh->SetNumVertices(3);
	spMesh->SetNumTVertices(3);
	const CVec3Dfp32 lP[3] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)};
	for (int v = 0; v < 3; v++)
	{
		// Position and texture frames are sized separately, so a test can give them counts that
		// disagree. m_lFrameTimes is not filled here; tests of durations add their own.
		spMesh->m_lVertices[v].SetLen(_nFrames);
		for (int f = 0; f < _nFrames; f++)
			spMesh->m_lVertices[v][f] = lP[v] + CVec3Dfp32(0, 0, fp32(f));
		spMesh->m_lTVertices[v].SetLen(_nTFrames);
		for (int f = 0; f < _nTFrames; f++)
			spMesh->m_lTVertices[v][f] = CVec2Dfp32(lP[v].k[0] + fp32(f), lP[v].k[1]);
	}
	spMesh->m_lFaces.SetLen(1);
	CMAX_Face& F = spMesh->m_lFaces[0];
	F = CMAX_Face();
	for (int k = 0; k < 3; k++)
		F.m_iV[k] = F.m_iTV[k] = k;
	F.m_iMaterial = _iMaterialId;
	// Normals come last because they are worked out from the positions and the face set above.
	spMesh->CalcNormals();
	return spMesh;
}

// The material often comes from a temporary smart pointer in the caller's argument. That temporary
// lives until the caller's full expression ends, by which time the scene has its own pointer to
// the material.
spCMAX_Scene SceneOf(CMAX_Material* _pMaterial, std::initializer_list<spCMAX_Mesh> _lMeshes)
{
	spCMAX_Scene spScene = new CMAX_Scene;
	spScene->m_lspMaterials.Add(spCMAX_Material(_pMaterial));
	for (const spCMAX_Mesh& sp : _lMeshes)
		spScene->m_lspMeshes.Add(sp);
	return spScene;
}

// A corner of one frame at _P with normal +z and coordinates _T; the lists live in
// the corner.
struct CCorner
{
	TList_Vector<CVec3Dfp32> m_lP, m_lN;
	TList_Vector<CVec2Dfp32> m_lT;
	CConvVertex m_V;
	// m_V only points at the lists, so a corner must outlive the triangles made from it until
	// AddTriangle has returned. A copied CCorner would still point at the lists of its source,
	// which is why corners are passed by reference.
	CCorner(const CVec3Dfp32& _P, const CVec2Dfp32& _T = CVec2Dfp32(0, 0), const CVec3Dfp32& _N = CVec3Dfp32(0, 0, 1))
	{
		m_lP.Add(_P);
		m_lN.Add(_N);
		m_lT.Add(_T);
		m_V.m_plPositions = &m_lP;
		m_V.m_plNormals = &m_lN;
		m_V.m_plTVertices = &m_lT;
	}
};

CConvTriangle Tri(const CCorner& _a, const CCorner& _b, const CCorner& _c, int _iSurface = 0)
{
	CConvTriangle T;
	T.m_lV[0] = _a.m_V;
	T.m_lV[1] = _b.m_V;
	T.m_lV[2] = _c.m_V;
	T.m_iSurface = _iSurface;
	return T;
}

typedef CMeshFixture MeshBuild;
} // namespace

TEST_F(MeshBuild, GeometryParentedToBonesGivesNoCluster)
{
	// The second argument of Quad is the parent's name. "Bip01 R bOnE" and "SKELETON_BONE_2" show
	// that the word is found in mixed case and in the middle of a name.
	spCParamNode spRoot = Parse("*MATERIAL_LIST {\n" + Material(0, "Wood") + "}\n" + Quad("Arm", "Bip01 R bOnE") +
		Quad("Leg", "SKELETON_BONE_2"));
	m_spMesh->ASE_Parse(spRoot);
	EXPECT_EQ(m_spMesh->m_lspClusters.Len(), 0);

	TPtr<CTriangleMesh> spOther = new CTriangleMesh;
	spOther->ASE_Parse(Parse("*MATERIAL_LIST {\n" + Material(0, "Wood") + "}\n" + Quad("Box", "Dummy01")));
	EXPECT_EQ(spOther->m_lspClusters.Len(), 1);
	EXPECT_TRUE(m_Log.Has("NFRAMES 1"));

	// Having no geometry at all is a failure, while geometry that was dropped for its bone
	// parents, as above, just leaves zero clusters.
	EXPECT_EQ(MessageOf([&] { spOther->ASE_Parse(Parse("*MATERIAL_LIST {\n" + Material(0, "Wood") + "}\n")); }),
		"No meshes.");
}

TEST_F(MeshBuild, TextureFramesMustMatchVertexFrames)
{
	m_spMesh->MAX_ConvertScene(SceneOf(StandardMaterial("Wood"), {Triangle(4, 1)}));
	EXPECT_EQ(m_spMesh->m_nFrames, 4);
	EXPECT_EQ(m_spMesh->m_nTFrames, 1);
	ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 1);
	EXPECT_EQ(m_spMesh->m_lspClusters[0]->GetNumFrames(), 4);
	EXPECT_EQ(m_spMesh->m_lspClusters[0]->GetNumTFrames(), 1);
	EXPECT_FLOAT_EQ(m_spMesh->m_lspClusters[0]->m_lFrames[3].m_lVertices[0].k[2], 3.0f);

	TPtr<CTriangleMesh> spBad = new CTriangleMesh;
	// Each mesh alone would pass, one with 4 position frames and 1 texture frame and the other
	// with 2 and 2. Together they fail, so the counts are compared across the scene and not mesh
	// by mesh.
	EXPECT_EQ(MessageOf([&] {
		spBad->MAX_ConvertScene(SceneOf(StandardMaterial("Wood"), {Triangle(4, 1), Triangle(2, 2)}));
	}),
		"TexCoord animation mismatch.");

	TPtr<CTriangleMesh> spAnimated = new CTriangleMesh;
	spAnimated->MAX_ConvertScene(SceneOf(StandardMaterial("Wood"), {Triangle(3, 3)}));
	EXPECT_EQ(spAnimated->m_lspClusters[0]->GetNumTFrames(), 3);
}

TEST_F(MeshBuild, MaterialIdsBeyondTheSubMaterialsUseTheLast)
{
	TPtr<CMAX_Material_Multi> spMulti = new CMAX_Material_Multi;
	spMulti->m_lspSubMaterials.Add(spCMAX_Material(StandardMaterial("A").Get()));
	spMulti->m_lspSubMaterials.Add(spCMAX_Material(StandardMaterial("B").Get()));
	// Material id 5 is past the two sub-materials and falls back to the last, index 1. Both
	// sub-materials become surfaces, but only the one in use gets a cluster.
	m_spMesh->MAX_ConvertScene(SceneOf(spMulti, {Triangle(1, 1, 5)}));
	ASSERT_EQ(m_spMesh->m_lspSurfaces.Len(), 2);
	ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 1);
	EXPECT_STREQ(m_spMesh->m_lspSurfaces[m_spMesh->m_lspClusters[0]->m_iSurface]->m_Name.Str(), "B");
}

TEST_F(MeshBuild, SurfacesComeFromTheMeshTheLibraryOrATexture)
{
	spCXW_Surface spMetal = new CXW_Surface;
	spMetal->m_Name = "METALL1";
	m_spMesh->AddSourceSurface(spMetal);
	// The suffix is appended to the material's name before the lookup: "metal" and "L1" give
	// "metalL1", which matches "METALL1" because case is ignored.
	m_spMesh->m_SurfLODSuffix = "L1";
	m_spMesh->MAX_ConvertScene(SceneOf(StandardMaterial("metal"), {Triangle()}));
	ASSERT_EQ(m_spMesh->m_lspSurfaces.Len(), 1);
	EXPECT_EQ(m_spMesh->m_lspSurfaces[0], spMetal); // shared, not copied
	EXPECT_TRUE(m_Log.Has("Using surface: metalL1"));

	// A name only the library holds is appended once.
	EXPECT_EQ(m_spMesh->FindSurface("metall1"), 0);
	EXPECT_EQ(m_spMesh->m_lspSurfaces.Len(), 1);
	EXPECT_EQ(m_spMesh->FindSurface("Other"), -1);

	const char* pLong = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"; // 30 characters
	// The name has 30 characters, so the surface can keep it whole while the layer's fixed-size
	// texture field has to cut it.
	const int iTex = m_spMesh->AddSurface_Texture(pLong);
	ASSERT_EQ(iTex, 1);
	CXW_Surface* pSurf = m_spMesh->m_lspSurfaces[iTex];
	EXPECT_STREQ(pSurf->m_Name.Str(), pLong);
	EXPECT_EQ(pSurf->m_Flags & XW_SURFFLAGS_LIGHTING, uint32(XW_SURFFLAGS_LIGHTING));
	ASSERT_EQ(pSurf->GetNumSequences(), 1);
	ASSERT_EQ(pSurf->m_lspSequences[0]->GetNumKeyFrames(), 1);
	ASSERT_EQ(pSurf->GetBaseFrame()->m_lTextures.Len(), 1);
	const CXW_SurfaceLayer& Layer = pSurf->GetBaseFrame()->m_lTextures[0];
	EXPECT_STREQ(Layer.m_TextureName, "ABCDEFGHIJKLMNOPQRSTUVW"); // the field's 23 characters
	EXPECT_EQ(Layer.m_Flags & XW_LAYERFLAGS_LIGHTING, uint32(XW_LAYERFLAGS_LIGHTING));
	EXPECT_EQ(m_spMesh->AddSurface_Texture(""), -1);

	// Asking for a cluster of an unknown name creates the surface as well, here at index 2 after
	// the metal and the texture surface. A second request in other case returns the same cluster,
	// and an empty name gives null.
	CTM_Cluster* pCluster = m_spMesh->GetClusterForSurface("Fresh");
	ASSERT_TRUE(pCluster);
	EXPECT_EQ(pCluster->m_iSurface, 2);
	EXPECT_EQ(m_spMesh->GetClusterForSurface("fresh"), pCluster);
	EXPECT_EQ(m_spMesh->GetClusterForSurface(""), nullptr);
}

TEST_F(MeshBuild, CornersWeldWithinTheToleranceInFrameZero)
{
	struct
	{
		// The tolerance is 0.00001. An offset of half that welds a2 to a and leaves 3 vertices;
		// twice that makes a2 a fourth.
		fp32 m_Offset;
		int m_nVertices;
	} lCases[] = {{0.0f, 3}, {0.000005f, 3}, {0.00002f, 4}};
	for (const auto& c : lCases)
	{
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		CCorner a(CVec3Dfp32(0, 0, 0)), b(CVec3Dfp32(1, 0, 0)), d(CVec3Dfp32(0, 1, 0));
		CCorner a2(CVec3Dfp32(c.m_Offset, 0, 0));
		spMesh->AddTriangle(Tri(a, b, d));
		spMesh->AddTriangle(Tri(a2, d, b));
		ASSERT_EQ(spMesh->m_lspClusters.Len(), 1);
		EXPECT_EQ(spMesh->m_lspClusters[0]->GetNumVertices(), c.m_nVertices) << c.m_Offset;
		// Corner 1 of the second triangle is d, which the first triangle stored as vertex 2. It
		// welds whether or not a2 does.
		EXPECT_EQ(spMesh->m_lspClusters[0]->m_lTriangles[1].m_iV[1], 2);
	}

	// Equal in frame 0, apart in frame 1: one vertex.
	{
	TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
	// Frame counts normally come from the scene conversion. Here the count is set by hand before
	// the first triangle, and corners must then bring exactly that many positions and normals.
	spMesh->m_nFrames = 2;
	CCorner a(CVec3Dfp32(0, 0, 0)), b(CVec3Dfp32(1, 0, 0)), d(CVec3Dfp32(0, 1, 0)), a2(CVec3Dfp32(0, 0, 0));
	for (CCorner* p : {&a, &b, &d})
	{
		p->m_lP.Add(p->m_lP[0]);
		p->m_lN.Add(p->m_lN[0]);
	}
	// Only frame 0 decides, so a2 becomes vertex 0 and its position (5, 5, 5) in frame 1 has no
	// vertex of its own.
	a2.m_lP.Add(CVec3Dfp32(5, 5, 5));
	a2.m_lN.Add(CVec3Dfp32(0, 0, 1));
	spMesh->AddTriangle(Tri(a, b, d));
	spMesh->AddTriangle(Tri(a2, d, b));
	EXPECT_EQ(spMesh->m_lspClusters[0]->GetNumVertices(), 3);
	EXPECT_EQ(MessageOf([&] { spMesh->AddTriangle(Tri(a, b, CCorner(CVec3Dfp32(0, 0, 0)))); }),
		"Vertex-anim length missmatch. (1 != 2)");
	CCorner t2(CVec3Dfp32(0, 0, 0));
	t2.m_lP.Add(t2.m_lP[0]);
	t2.m_lN.Add(t2.m_lN[0]);
	t2.m_lT.Add(t2.m_lT[0]);
	EXPECT_EQ(MessageOf([&] { spMesh->AddTriangle(Tri(a, b, t2)); }), "TVertex-anim length missmatch. (2 != 1)");
	}

	// Normals and coordinates count too; different surfaces never share a cluster.
	TPtr<CTriangleMesh> spOther = new CTriangleMesh;
	CCorner a(CVec3Dfp32(0, 0, 0)), b(CVec3Dfp32(1, 0, 0)), d(CVec3Dfp32(0, 1, 0));
	// n1 and t1 share a's position but differ from it in the normal or the coordinates, so each
	// adds a vertex: a, b, d, n1 and t1 make 5, with b reused.
	CCorner n1(CVec3Dfp32(0, 0, 0), CVec2Dfp32(0, 0), CVec3Dfp32(1, 0, 0));
	CCorner t1(CVec3Dfp32(0, 0, 0), CVec2Dfp32(0.5f, 0));
	spOther->AddTriangle(Tri(a, b, d));
	spOther->AddTriangle(Tri(n1, t1, b));
	// The same three corners under surface 3 start again with 3 vertices, since welding looks only
	// within one cluster.
	spOther->AddTriangle(Tri(a, b, d, 3));
	ASSERT_EQ(spOther->m_lspClusters.Len(), 2);
	EXPECT_EQ(spOther->m_lspClusters[0]->GetNumVertices(), 5);
	EXPECT_EQ(spOther->m_lspClusters[1]->m_iSurface, 3);
	EXPECT_EQ(spOther->m_lspClusters[1]->GetNumVertices(), 3);
}

// The welding rule written out as the plain scan over all vertices of the cluster.
TEST_F(MeshBuild, WeldingFindsWhatTheLinearScanFinds)
{
	std::mt19937 Rng(7);
	std::uniform_int_distribution<int> Pick(0, 40);
	std::uniform_int_distribution<int> Jitter(-3, 3);
	// A NaN makes the comparison false, so a corner with one matches no vertex, not even an
	// identical corner, and adds a new vertex each time.
	auto Eq = [](fp32 _a, fp32 _b) { return std::fabs(_a - _b) <= 0.00001f; };
	std::vector<CVec3Dfp32> lRefP, lRefN;
	std::vector<CVec2Dfp32> lRefT;
	CTM_Cluster* pCluster = nullptr;
	for (int i = 0; i < 3000; i++)
	{
		// Positions on a coarse lattice near cell borders, nudged by multiples of 4e-6,
		// so many corners fall just inside or just outside the tolerance.
		const int g = Pick(Rng);
		const fp32 Base = fp32(g % 5) * (1.0f / 256.0f);
		// Every third corner has z = -0.0, which must weld with +0.0 although the bits differ. An
		// index keyed on raw bits would separate them.
		CVec3Dfp32 P(Base + fp32(Jitter(Rng)) * 4e-6f, fp32(g / 5) * 0.25f + fp32(Jitter(Rng)) * 4e-6f,
			(i % 3 == 0) ? -0.0f : fp32(Jitter(Rng)) * 3e-6f);
		if (i % 97 == 50)
			P.k[1] = NAN;
		CVec3Dfp32 N(0, 0, (g % 2) ? 1.0f : 1.0f + fp32(Jitter(Rng)) * 4e-6f);
		CVec2Dfp32 T(fp32(g % 3) * 0.5f, 0);
		CCorner C(P, T, N);
		if (!pCluster)
		{
			// Three equal corners weld into one vertex, so the cluster starts in step with a
			// reference list of one entry.
			m_spMesh->AddTriangle(Tri(C, C, C));
			pCluster = m_spMesh->m_lspClusters[0];
			lRefP.push_back(P);
			lRefN.push_back(N);
			lRefT.push_back(T);
			continue;
		}
		int iExpect = -1;
		// Welding is not transitive, so the order of the scan matters. With vertices at 0 and
		// 1.2e-5, a corner at 8e-6 lies within the tolerance of both, and the lower index has to
		// win.
		for (size_t v = 0; v < lRefP.size() && iExpect < 0; v++)
			if (Eq(lRefP[v].k[0], P.k[0]) && Eq(lRefP[v].k[1], P.k[1]) && Eq(lRefP[v].k[2], P.k[2]) &&
				Eq(lRefN[v].k[0], N.k[0]) && Eq(lRefN[v].k[1], N.k[1]) && Eq(lRefN[v].k[2], N.k[2]) &&
				Eq(lRefT[v].k[0], T.k[0]) && Eq(lRefT[v].k[1], T.k[1]))
				iExpect = int(v);
		if (iExpect < 0)
		{
			iExpect = int(lRefP.size());
			lRefP.push_back(P);
			lRefN.push_back(N);
			lRefT.push_back(T);
		}
		// FindVertex adds the corner when nothing matches and returns its new index. One wrong
		// answer would shift the later indices, so the test stops at the first.
		ASSERT_EQ(m_spMesh->FindVertex(pCluster, C.m_V), iExpect) << i;
	}
	EXPECT_EQ(pCluster->GetNumVertices(), int(lRefP.size()));
}

// A mesh of real size through the weld index, against the plain scan of every vertex
// in index order: corners on and around every fraction of a grid cell (whole, half and
// quarter cells, either side of a cell side by less and more than the tolerance), far
// from the origin and at large coordinates, each triangle of three corners.
TEST_F(MeshBuild, WeldingOfARealSizedMeshIsTheLinearScansAtEveryCellOffset)
{
	std::mt19937 Rng(11);
	std::uniform_int_distribution<int> Pick(0, 599);
	std::uniform_int_distribution<int> Nudge(-4, 4);
	// At 1000 neighbouring fp32 values are about 6e-5 apart and at 65536.5 about 0.008, so nudges
	// of at most 1.2e-5 vanish in rounding there. Near 0 the nudges survive and fall on both sides
	// of the tolerance.
	const fp32 lOffsets[] = {0.0f, 0.5f / 256.0f, 0.25f / 256.0f, 1.0f, -7.5f / 256.0f, 1000.0f, 65536.5f};
	auto Eq = [](fp32 _a, fp32 _b) { return std::fabs(_a - _b) <= 0.00001f; };
	std::vector<CVec3Dfp32> lRefP;
	std::vector<CVec2Dfp32> lRefT;
	std::vector<int> liGot, liExpect;
	for (int t = 0; t < 7000; t++)
	{
		CVec3Dfp32 lP[3];
		CVec2Dfp32 lT[3];
		for (int k = 0; k < 3; k++)
		{
			const int g = Pick(Rng);
			const fp32 Base = lOffsets[g % 7] + fp32(g / 7 % 4) / 256.0f;
			const CVec3Dfp32 P(Base + fp32(Nudge(Rng)) * 3e-6f, fp32(g / 28) + fp32(Nudge(Rng)) * 3e-6f,
				lOffsets[(g / 3) % 7] - fp32(Nudge(Rng)) * 3e-6f);
			const CVec2Dfp32 T(fp32(g % 2) * 0.5f, 0);
			lP[k] = P;
			lT[k] = T;
			int iExpect = -1;
			for (size_t v = 0; v < lRefP.size() && iExpect < 0; v++)
				if (Eq(lRefP[v].k[0], P.k[0]) && Eq(lRefP[v].k[1], P.k[1]) && Eq(lRefP[v].k[2], P.k[2]) &&
					Eq(lRefT[v].k[0], T.k[0]) && Eq(lRefT[v].k[1], T.k[1]))
					iExpect = int(v);
			if (iExpect < 0)
			{
				iExpect = int(lRefP.size());
				lRefP.push_back(P);
				lRefT.push_back(T);
			}
			liExpect.push_back(iExpect);
		}
		const CCorner a(lP[0], lT[0]), b(lP[1], lT[1]), c(lP[2], lT[2]);
		m_spMesh->AddTriangle(Tri(a, b, c));
	}
	// 7000 triangles have 21000 corners, well below the 16-bit vertex limit, so the one surface
	// stays in one cluster and its indices can be compared directly.
	ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 1);
	CTM_Cluster* pCluster = m_spMesh->m_lspClusters[0];
	// Triangles are read back in the order they were added, corner by corner, to line up with
	// liExpect.
	for (int t = 0; t < pCluster->m_lTriangles.Len(); t++)
		for (int k = 0; k < 3; k++)
			liGot.push_back(pCluster->m_lTriangles[t].m_iV[k]);
	EXPECT_EQ(pCluster->GetNumVertices(), int(lRefP.size()));
	EXPECT_EQ(liGot, liExpect);
}

// A record counts a cluster's vertices in 16 bits: a cluster that could not take a
// triangle's three new vertices within 65535 is closed, and the surface goes on in a
// new cluster.
TEST_F(MeshBuild, ASurfacePastSixteenBitVertexCountsGoesOnInANewCluster)
{
	m_spMesh->AddSurface_Texture("Huge");
	CCorner a(CVec3Dfp32(0, 0, 0)), b(CVec3Dfp32(0, 0, 0)), c(CVec3Dfp32(0, 0, 0));
	// 21845 triangles of 3 new vertices make exactly 65535, so one more is needed to open the
	// second cluster. Steps of 1 in x keep corners of different triangles from welding.
	for (int t = 0; t < 21846; t++)
	{
		// The same three corners are refilled on each pass, so AddTriangle has to copy the
		// positions and not keep the pointers.
		a.m_lP[0] = CVec3Dfp32(fp32(t), 0, 0);
		b.m_lP[0] = CVec3Dfp32(fp32(t), 1, 0);
		c.m_lP[0] = CVec3Dfp32(fp32(t), 2, 0);
		ASSERT_EQ(MessageOf([&] { m_spMesh->AddTriangle(Tri(a, b, c)); }), "") << t;
	}
	ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 2);
	// The first cluster is full at 65535 vertices; the last triangle's corners are in
	// the second, numbered from 0.
	EXPECT_EQ(m_spMesh->m_lspClusters[0]->GetNumVertices(), 65535);
	EXPECT_EQ(m_spMesh->m_lspClusters[0]->m_lTriangles.Len(), 21845);
	EXPECT_EQ(m_spMesh->m_lspClusters[1]->GetNumVertices(), 3);
	EXPECT_EQ(m_spMesh->m_lspClusters[1]->m_iSurface, 0);
	const CTM_Triangle& T = m_spMesh->m_lspClusters[1]->m_lTriangles[0];
	EXPECT_EQ(T.m_iV[0], 0);
	EXPECT_EQ(m_spMesh->m_lspClusters[1]->m_lFrames[0].m_lVertices[T.m_iV[2]].k[0], 21845.0f);
}

TEST_F(MeshBuild, TwoSidedFacesDoubleWithTheirOwnWindingAndNegatedNormals)
{
	TPtr<CMAX_Material_Standard> spMat = StandardMaterial("Leaf");
	spMat->m_bTwoSided = 1;
	m_spMesh->MAX_ConvertScene(SceneOf(spMat, {Triangle()}));
	CTM_Cluster* pC = m_spMesh->m_lspClusters[0];
	// One face gives two triangles. Their corners share positions, but the opposite normals keep
	// them from welding, hence 6 vertices and not 3.
	ASSERT_EQ(pC->m_lTriangles.Len(), 2);
	ASSERT_EQ(pC->GetNumVertices(), 6);
	const CTM_VertexFrame& F = pC->m_lFrames[0];
	// First triangle: the face's corners reversed, normal +z (face (0,1,2) winds to +z).
	const CTM_Triangle& T0 = pC->m_lTriangles[0];
	EXPECT_EQ(F.m_lVertices[T0.m_iV[0]], CVec3Dfp32(0, 1, 0));
	EXPECT_EQ(F.m_lVertices[T0.m_iV[2]], CVec3Dfp32(0, 0, 0));
	EXPECT_FLOAT_EQ(F.m_lNormals[T0.m_iV[0]].k[2], 1.0f);
	const CTM_Triangle& T1 = pC->m_lTriangles[1];
	EXPECT_EQ(F.m_lVertices[T1.m_iV[0]], CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(F.m_lVertices[T1.m_iV[2]], CVec3Dfp32(0, 1, 0));
	EXPECT_FLOAT_EQ(F.m_lNormals[T1.m_iV[0]].k[2], -1.0f);
	// Texture coordinates through the map: (u, 1 - v).
	EXPECT_FLOAT_EQ(pC->m_lTFrames[0].m_lTVertices[T0.m_iV[0]].k[1], 0.0f);
}

TEST_F(MeshBuild, FrameDurationsComeFromTheFrameTimes)
{
	spCMAX_Mesh spTri = Triangle(3, 1);
	spTri->m_lFrameTimes.Add(0.0f);
	spTri->m_lFrameTimes.Add(1.0f);
	spTri->m_lFrameTimes.Add(3.0f);
	m_spMesh->MAX_ConvertScene(SceneOf(StandardMaterial("Wood"), {spTri}));
	CTM_Cluster* pC = m_spMesh->m_lspClusters[0];
	// A frame lasts until the next one starts: times 0, 1 and 3 give 1 - 0 = 1 and 3 - 1 = 2. The
	// last frame has no successor and gets 0, and the animation time is the total, 3.
	EXPECT_FLOAT_EQ(pC->m_lFrames[0].m_Time, 1.0f);
	EXPECT_FLOAT_EQ(pC->m_lFrames[1].m_Time, 2.0f);
	EXPECT_FLOAT_EQ(pC->m_lFrames[2].m_Time, 0.0f);
	EXPECT_FLOAT_EQ(pC->m_AnimTime, 3.0f);

	// More times than frames reach past the cluster's frames.
	spCMAX_Mesh spLong = Triangle(1, 1);
	spLong->m_lFrameTimes.Add(0.0f);
	spLong->m_lFrameTimes.Add(1.0f);
	TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
	EXPECT_EQ(MessageOf([&] { spMesh->MAX_ConvertScene(SceneOf(StandardMaterial("Wood"), {spLong})); }),
		"Index out of range. 1/1");
}

TEST_F(MeshBuild, ConversionFailures)
{
	TPtr<CMAX_Material_Multi> spNested = new CMAX_Material_Multi;
	TPtr<CMAX_Material_Multi> spInner = new CMAX_Material_Multi;
	spInner->m_Name = "Inner";
	spInner->m_lspSubMaterials.Add(spCMAX_Material(StandardMaterial("A").Get()));
	spNested->m_lspSubMaterials.Add(spCMAX_Material(spInner.Get()));
	// The derived material is otherwise complete, with a name and a bitmap, so only the check of
	// its class can fail.
	TPtr<CTestMaterial> spDerived = new CTestMaterial;
	spDerived->m_spDiffuse = new CMAX_Map;
	spDerived->m_spDiffuse->m_BitmapName = "d.tga";
	spDerived->m_Name = "Derived";
	struct
	{
		spCMAX_Scene m_spScene;
		const char* m_pMessage;
		// The same fault surfaces in different steps: the bare material is caught in
		// MAX_ConvertMesh when a face uses id 0, but with id -1 it gets as far as MAX_AddMesh.
		const char* m_pFunction;
	} lCases[] = {
		{SceneOf(StandardMaterial("Bare", nullptr), {Triangle()}), "Material Bare has a null diffuse-map.",
			"class CTriangleMesh::MAX_ConvertMesh"},
		{SceneOf(StandardMaterial("", "x.tga"), {Triangle()}), "Undefined surface: (x.tga)", "class CTriangleMesh::MAX_AddMesh"},
		{SceneOf(spNested, {Triangle()}), "Material Inner has a null diffuse-map.", "class CTriangleMesh::MAX_ConvertMesh"},
		{SceneOf(spDerived, {Triangle()}), "Found non-standard material: CTestMaterial",
			"class CTriangleMesh::MAX_ConvertMesh"},
		{SceneOf(StandardMaterial("Bare", nullptr), {Triangle(1, 1, -1)}), "Unexpected NULL-map.",
			"class CTriangleMesh::MAX_AddMesh"},
		{SceneOf(StandardMaterial("Neg"), {Triangle(1, 1, -1)}), "Undefined surface: Neg(wood.tga)",
			"class CTriangleMesh::MAX_AddMesh"},
	};
	for (const auto& c : lCases)
	{
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		std::string Message;
		EXPECT_EQ(FunctionOf([&] { spMesh->MAX_ConvertScene(c.m_spScene); }, &Message), c.m_pFunction);
		EXPECT_EQ(Message, c.m_pMessage);
	}
	// The gap before the bracket is the empty surface name. The log is shared by all the cases, so
	// it can be searched after the loop.
	EXPECT_TRUE(m_Log.Has("    FAILED:  (x.tga)"));
}

TEST_F(MeshBuild, BoundsHoldEveryPosition)
{
	std::mt19937 Rng(3);
	std::uniform_real_distribution<fp32> U(-10.0f, 10.0f);
	TPtr<CTM_Cluster> spC = new CTM_Cluster;
	spC->SetNumFrames(2);
	for (int v = 0; v < 200; v++)
	{
		// The cloud is flat in y, within 2 of zero, and lies at z 20 to 40, so a bound centred on
		// the origin or a box of equal sides would be a poor fit.
		spC->m_lFrames[0].m_lVertices.Add(CVec3Dfp32(U(Rng), U(Rng) * 0.2f, U(Rng) + 30.0f));
		spC->m_lFrames[0].m_lNormals.Add(CVec3Dfp32(0, 0, 1));
		// Frame 1: every position at one point away from the origin.
		spC->m_lFrames[1].m_lVertices.Add(CVec3Dfp32(5, 5, 5));
		spC->m_lFrames[1].m_lNormals.Add(CVec3Dfp32(0, 0, 1));
	}
	m_spMesh->m_lspClusters.Add(spC);
	m_spMesh->CalcBounds();
	for (int f = 0; f < 2; f++)
	{
		const CTM_VertexFrame& F = spC->m_lFrames[f];
		for (int v = 0; v < F.m_lVertices.Len(); v++)
		{
			// The factor leaves room for rounding in the distance; the box limits are copies of
			// coordinates and are compared without slack.
			EXPECT_LE(F.m_lVertices[v].Distance(F.m_BoundCenter), F.m_BoundRadius * 1.000001f);
			for (int i = 0; i < 3; i++)
			{
				EXPECT_LE(F.m_BoundBox.m_Min.k[i], F.m_lVertices[v].k[i]);
				EXPECT_GE(F.m_BoundBox.m_Max.k[i], F.m_lVertices[v].k[i]);
			}
		}
	}
	EXPECT_LT(spC->m_lFrames[1].m_BoundCenter.Distance(CVec3Dfp32(5, 5, 5)), 1.0f);
	// The mesh bound then takes every frame's box.
	EXPECT_EQ(spC->m_BoundBox.m_Max.k[2], spC->m_lFrames[0].m_BoundBox.m_Max.k[2]);
	// The two frames meet in the cluster's box: its top comes from frame 0, which starts at z =
	// 20, and its bottom from the single point of frame 1.
	EXPECT_EQ(spC->m_BoundBox.m_Min.k[2], 5.0f);
}

TEST_F(MeshBuild, ClustersSortByDrawOrder)
{
	const fp32 lOrder[] = {2.0f, 1.0f, 2.0f, 0.0f};
	for (int i = 0; i < 4; i++)
	{
		const int iSurf = m_spMesh->AddSurface_Texture(CStr("S%d", i));
		m_spMesh->m_lspSurfaces[iSurf]->m_DrawOrder = lOrder[i];
		m_spMesh->GetClusterForSurface(CStr("S%d", i));
	}
	// By surface, the clusters start as 0, 1, 2, 3 with keys 2, 1, 2, 0. The first position swaps
	// with 1 and then with 3, giving 3, 0, 2, 1. The second swaps 0 with 1, giving 3, 1, 2, 0, and
	// the equal keys at the end stay.
	m_spMesh->SortClusters();
	// Position by position, each later cluster with a smaller key swaps in; equal keys
	// do not swap, but the exchanges may still reorder them.
	const int lExpect[] = {3, 1, 2, 0};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(m_spMesh->m_lspClusters[i]->m_iSurface, lExpect[i]);
}

TEST_F(MeshBuild, ClusterTable)
{
	m_spMesh->ASE_Parse(Parse(QuadScene()));
	m_spMesh->CalcBounds();
	// Parsing writes log lines of its own. They are cleared because the whole log is compared
	// below, while the bounds have to be computed first for BoundR to be filled.
	m_Log.Clear();
	m_spMesh->LogClusters();
	// Welded quad: the shared corners agree in position, normal and coordinates. The
	// centre walk ends between (0.5, 0.5, 0) and (0.14, 0.14, 0); the last evaluation
	// is at the latter, 0.86 * sqrt(2) from (1, 1, 0).
	const std::vector<std::string> lExpect = {
		"Cluster 0, nTri 2, nV 4, nVFrames 1, nTV 4, nTVFrames 1, Surface 0, BoundR 1.216224",
		"Triangles 2, Vertices 4",
	};
	EXPECT_EQ(m_Log.Lines(), lExpect);
}

TEST_F(MeshBuild, EveryTruncationOfASceneFileFailsNamingTheFile)
{
	CTempFolder Dir;
	const std::string Written = Dir / "written.xmd";
	WriteFile(Written, "model bytes");
	const std::string Scene = QuadScene();
	CCFile File;
	int nFailed = 0;
	// The loop runs from an empty file up to and including the whole text. The file is truncated
	// on each opening, so a pass sees its own bytes only.
	for (size_t n = 0; n <= Scene.size(); n++)
	{
		File.Open("RAM:trunc.ase", FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		if (n)
			File.Write(Scene.data(), mint(n));
		File.Close();
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		// Conversion and primitive building share one lambda, because a cut scene may load and
		// then fail in the later step.
		const std::string Message = MessageOf([&] {
			spMesh->ASE_ConvertFile("RAM:trunc.ase");
			spMesh->CreateOptimizedPrimitives();
		});
		// A length that converts without failure is let through; when one does fail, its message
		// must hold the file name.
		if (!Message.empty())
		{
			nFailed++;
			EXPECT_NE(Message.find("(RAM:trunc.ase)"), std::string::npos) << n << ": " << Message;
		}
	}
	// Without this the loop would also pass if no length failed at all.
	EXPECT_GT(nFailed, 0);
	EXPECT_EQ(ReadFile(Written), "model bytes");
}
