// The XRG model loader: header and version, the text form's faces, welding, weights,
// bone slots and skeleton, the word stream's records and faults, and every cut of a
// word-stream file.
#include "AseFixture.h"
#include "BoneFixture.h"
#include "XRGFixture.h"

#include "Misc/MRegistry.h"
#include "TestSupport.h"
#include "XRG_Loader.h"
#include "XMDConv_Skeleton.h"
#include "XMDConv_Weld.h"
#include "XRSkeleton.h"
#include "XRThinSolid.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;
using namespace NXRGFixture;
using NBoneFixture::InfluencesOf;

namespace
{
class XRGLoader : public NAseFixture::CMeshFixture
{
protected:
	CTempFolder m_Temp;
	spCRegistry m_spTable = new CRegistry_Dynamic;
	spCXW_Skeleton m_spSkel = new CXW_Skeleton;

	XRGLoader()
	{
		// Bones "Pelvis" (node 0) and "Arm" (node 3) have conversions.
		m_spTable->AddKey("Pelvis", "0,1");
		m_spTable->AddKey("Arm", "3");
	}
	std::string Write(const std::string& _Text, const char* _pName = "m.xrg")
	{
		NTestSupport::WriteFile(m_Temp.File(_pName), _Text);
		return m_Temp.File(_pName);
	}
	std::string Write(const std::vector<uint8_t>& _lBytes, const char* _pName = "m.xrg")
	{
		return Write(std::string(_lBytes.begin(), _lBytes.end()), _pName);
	}
	bool Load(const std::string& _Path)
	{
		spCXRG_Loader spLoader = new CXRG_Loader;
		return spLoader->Load(m_spMesh, CStr(_Path.c_str()), m_spSkel, m_spTable);
	}
	std::string LoadError(const std::string& _Path)
	{
		return MessageOf([&] { Load(_Path); });
	}
	CTM_Cluster* Cluster(int _i = 0) { return m_spMesh->m_lspClusters[_i]; }
};

// A text vertex; _pExtra adds children (WEIGHT lines).
std::string TextVertex(const char* _pPos, const char* _pExtra = "", const char* _pNormal = "0 0 1", const char* _pUV = "0 0")
{
	return std::string("*VERTEX {\n*POSITION ") + _pPos + "\n*NORMAL " + _pNormal + "\n*UV " + _pUV + "\n*COLOR 0\n" +
		_pExtra + "}\n";
}

std::string TextFace(const std::string& _Corners, const char* _pFirst = "*MATERIALID 0", int _nVertex = 3)
{
	return std::string("*FACE {\n") + _pFirst + "\n*NUMVERTEX " + std::to_string(_nVertex) + "\n" + _Corners + "}\n";
}

std::string TextFile(const std::string& _Body, const char* _pVersion = "*VERSION 2")
{
	return std::string(_pVersion) + "\n*BONENAME Pelvis\n*BONENAME Arm\n*BONENAME Missing\n" + _Body;
}

std::string TextMesh(const std::string& _Faces, const char* _pMaterial = "Skin")
{
	return std::string("*MESH {\n*NAME body\n*MATERIAL ") + _pMaterial + "\n" + _Faces + "}\n";
}

const std::string g_Tri = TextVertex("0 0 0", "*WEIGHT 0 1.0\n") + TextVertex("1 0 0", "*WEIGHT 1 1.0\n") +
	TextVertex("0 1 0", "*WEIGHT 0 0.5\n*WEIGHT 1 0.5\n");
} // namespace

// ---------------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------------
TEST_F(XRGLoader, HeaderDecidesTheForm)
{
	struct CCase
	{
		const char* m_pHeader;
		bool m_bLoads;
	};
	const CCase lCases[] = {
		{"*VERSION 1", true}, {"*VERSION 2", true}, {"  *VERSION\t2", true}, {"*VERSION 4", false},
		{"VERSION 2", false}, {"*VERSION", false}, {"*VERSION x", false}, {"*VERSIONS 2", false},
		// The number reads as C writes it: hexadecimal after 0x, octal after a leading 0.
		{"*VERSION 0x2", true}, {"*VERSION 0X1", true}, {"*VERSION 02", true}, {"*VERSION 010", false}, {"*VERSION 0x10", false},
		// A leading plus sign is part of the number; an octal number stops at its first 8 or 9.
		{"*VERSION +2", true}, {"*VERSION 028", true}, {"*VERSION 027", false},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pHeader);
		m_spMesh->Clear();
		EXPECT_EQ(Load(Write(TextFile(TextMesh(TextFace(g_Tri)), Case.m_pHeader))), Case.m_bLoads);
		EXPECT_EQ(m_spMesh->m_lspClusters.Len(), Case.m_bLoads ? 1 : 0);
	}
	EXPECT_FALSE(Load(m_Temp.File("absent.xrg")));
	EXPECT_FALSE(Load(Write(std::string(5000, 'A'))));
	// A header word longer than any buffer is compared, not copied past its end.
	EXPECT_FALSE(Load(Write("*VERSION" + std::string(5000, 'X') + " 3\n")));
	EXPECT_EQ(MessageOf([&] { spCXRG_Loader(new CXRG_Loader)->Load(nullptr, "x", nullptr, nullptr); }), "_pTriMesh == NULL");
}

// ---------------------------------------------------------------------------------
// Text form
// ---------------------------------------------------------------------------------
TEST_F(XRGLoader, TextTriangleWithWeights)
{
	ASSERT_TRUE(Load(Write(TextFile(TextMesh(TextFace(g_Tri)), "*VERSION 1"))));
	ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 1);
	CTM_Cluster* pC = Cluster();
	EXPECT_EQ(m_spMesh->m_lspSurfaces[pC->m_iSurface]->m_Name, "Skin");
	ASSERT_EQ(pC->m_lTriangles.Len(), 1);
	EXPECT_EQ(pC->m_lTriangles[0].m_iV[0], 0);
	EXPECT_EQ(pC->m_lTriangles[0].m_iV[2], 2);
	EXPECT_FLOAT_EQ(pC->m_lFrames[0].m_lVertices[1].k[0], 1.0f);
	EXPECT_FLOAT_EQ(pC->m_lFrames[0].m_lNormals[1].k[2], 1.0f);
	EXPECT_EQ(InfluencesOf(pC, 0), (std::vector<std::pair<int, fp32>>{{0, 1.0f}}));
	EXPECT_EQ(InfluencesOf(pC, 1), (std::vector<std::pair<int, fp32>>{{3, 1.0f}}));
	EXPECT_EQ(InfluencesOf(pC, 2), (std::vector<std::pair<int, fp32>>{{0, 0.5f}, {3, 0.5f}}));
}

TEST_F(XRGLoader, TextFacesSkippedAndRefused)
{
	// Four corners: skipped without a message; so is a face without material.
	ASSERT_TRUE(Load(Write(TextFile(TextMesh(TextFace(g_Tri + TextVertex("1 1 0"), "*MATERIALID 0", 4) +
		TextFace(g_Tri, "*NUMVERTEX 3"))))));
	EXPECT_EQ(m_spMesh->m_lspClusters.Len(), 1);
	EXPECT_EQ(Cluster()->m_lTriangles.Len(), 0);
	EXPECT_EQ(m_Log.Count("Error"), 0);

	// A MATERIAL first child names the material directly; MATERIALID indexes this MESH.
	m_spMesh->Clear();
	ASSERT_TRUE(Load(Write(TextFile(TextMesh(TextFace(g_Tri, "*MATERIAL Other")) + TextMesh(TextFace(g_Tri), "Third")))));
	ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 2);
	EXPECT_EQ(m_spMesh->m_lspSurfaces[Cluster(0)->m_iSurface]->m_Name, "Other");
	EXPECT_EQ(m_spMesh->m_lspSurfaces[Cluster(1)->m_iSurface]->m_Name, "Third");
	EXPECT_EQ(Cluster(1)->m_lTriangles.Len(), 1);

	const std::string Name24(24, 'm'), Name25(25, 'm');
	m_spMesh->Clear();
	EXPECT_TRUE(Load(Write(TextFile(TextMesh(TextFace(g_Tri), Name24.c_str())))));
	const std::string Msg = LoadError(Write(TextFile(TextMesh(TextFace(g_Tri), Name25.c_str()))));
	EXPECT_EQ(Msg.rfind("Too long material name: " + Name25, 0), 0u) << Msg;
	EXPECT_NE(Msg.find("m.xrg"), std::string::npos);
	EXPECT_EQ(LoadError(Write(TextFile(TextMesh(TextFace(g_Tri, "*MATERIALID 1"))))).rfind("Material index 1 out of range", 0), 0u);
}

TEST_F(XRGLoader, TextWeldAndWeights)
{
	// The second corner lies 0.000005 from the first: one vertex, and its weight on a
	// bone without conversion is never read.
	const std::string Corners = TextVertex("0 0 0", "*WEIGHT 0 1.0\n") + TextVertex("0.000005 0 0", "*WEIGHT 2 1.0\n") +
		TextVertex("0 1 0", "*WEIGHT 0 0.0005\n*WEIGHT 1 0.0005\n*WEIGHT 1 0.9995\n");
	ASSERT_TRUE(Load(Write(TextFile(TextMesh(TextFace(Corners))))));
	CTM_Cluster* pC = Cluster();
	EXPECT_EQ(pC->m_lFrames[0].m_lVertices.Len(), 2);
	EXPECT_EQ(pC->m_lTriangles[0].m_iV[1], 0);
	// 0.0005 is kept only as the vertex's first weight.
	EXPECT_EQ(InfluencesOf(pC, 1), (std::vector<std::pair<int, fp32>>{{0, 0.0005f}, {3, 0.9995f}}));

	m_spMesh->Clear();
	const std::string Missing = TextVertex("0 0 0", "*WEIGHT 2 1.0\n") + TextVertex("1 0 0") + TextVertex("0 1 0");
	EXPECT_EQ(LoadError(Write(TextFile(TextMesh(TextFace(Missing))))).rfind("Found a bone that has no conversion: Missing", 0), 0u);
	// The bone's own "_ROT" does not stand in for the table.
	m_spMesh->Clear();
	const std::string Own = TextVertex("0 0 0", "*WEIGHT 0 1.0\n") + TextVertex("1 0 0") + TextVertex("0 1 0");
	EXPECT_EQ(LoadError(Write("*VERSION 2\n*BONENAME Hand_ROT5\n" + TextMesh(TextFace(Own)))).rfind(
		"Found a bone that has no conversion: Hand_ROT5", 0), 0u);
	m_spMesh->Clear();
	EXPECT_EQ(LoadError(Write(TextFile(TextMesh(TextFace(TextVertex("0 0 0", "*WEIGHT 7 1\n") + TextVertex("1 0 0") +
		TextVertex("0 1 0")))))).rfind("Bone number 7 out of range", 0), 0u);
}

TEST_F(XRGLoader, WeightsKeepTheFourLargestRenormalised)
{
	m_spTable->AddKey("B2", "2");
	m_spTable->AddKey("B4", "4");
	m_spTable->AddKey("B5", "5");
	m_spTable->AddKey("Far", "256");
	const std::string Head = "*VERSION 2\n*BONENAME Pelvis\n*BONENAME Arm\n*BONENAME B2\n*BONENAME B4\n*BONENAME B5\n*BONENAME Far\n";
	const std::string Six = TextVertex("0 0 0", "*WEIGHT 0 0.1\n*WEIGHT 1 0.3\n*WEIGHT 2 0.05\n*WEIGHT 3 0.3\n*WEIGHT 4 0.2\n*WEIGHT 0 0.05\n") +
		TextVertex("1 0 0", "*WEIGHT 0 1\n") + TextVertex("0 1 0", "*WEIGHT 0 1\n");
	ASSERT_TRUE(Load(Write(Head + TextMesh(TextFace(Six)))));
	const auto l = InfluencesOf(Cluster(), 0);
	ASSERT_EQ(l.size(), 4u);
	EXPECT_EQ(l[0].first, 3);
	EXPECT_EQ(l[1].first, 4);
	EXPECT_EQ(l[2].first, 5);
	EXPECT_EQ(l[3].first, 0);
	fp32 Sum = 0;
	for (const auto& w : l)
		Sum += w.second;
	EXPECT_NEAR(Sum, 1.0f, 1e-6f);
	EXPECT_NEAR(l[0].second, 0.3f / 0.9f, 1e-6f);

	// A node above 255 does not fit the run-time's influence record.
	m_spMesh->Clear();
	const std::string FarV = TextVertex("0 0 0", "*WEIGHT 5 1\n") + TextVertex("1 0 0") + TextVertex("0 1 0");
	EXPECT_EQ(LoadError(Write(Head + TextMesh(TextFace(FarV)))).rfind("Invalid node index 256 for bone Far", 0), 0u);
}

TEST_F(XRGLoader, BoneSlots)
{
	struct CCase
	{
		const char* m_pName;
		int m_Rot, m_Move;
		const char* m_pError;
	};
	const CCase lCases[] = {
		{"Spine_MOV1_ROT4", 4, 1, ""},
		{"Head_ROT7", 7, -1, ""},
		{"Root", 0, -1, ""},
		{"head_rot7,x", 7, -1, ""},
		{"A_ROT2_MOV3", 0, 3, ""},
		{"_MOV2_ROT5", 5, 2, ""},
		{"Leg_MOV2", 0, 0, "Invalid RotSlot, conversion table faulty or no rotslot specified"},
		{"Tail_ROT128", 0, 0, "Invalid rotation slot 128"},
		{"Tail_ROT-2", 0, 0, "Invalid rotation slot -2"},
		// From the table: "rot,move", a missing move reads 0, an empty value is no slot.
		{"Pelvis", 0, 1, ""},
		{"Arm", 3, 0, ""},
		{"Empty", 0, 0, "Invalid RotSlot, conversion table faulty or no rotslot specified"},
	};
	m_spTable->AddKey("Empty", "");
	spCXRG_Loader spWithTable = new CXRG_Loader;
	spCRegistry spEmpty = new CRegistry_Dynamic;
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		// The loader reads its table in Load; set it through a load of an empty file.
		spCXRG_Loader spLoader = new CXRG_Loader;
		const bool bTable = std::string(Case.m_pName) == "Pelvis" || std::string(Case.m_pName) == "Arm" ||
			std::string(Case.m_pName) == "Empty";
		ASSERT_TRUE(spLoader->Load(m_spMesh, Write("*VERSION 2\n").c_str(), m_spSkel, bTable ? m_spTable : spEmpty));
		int Rot = -5, Move = -5;
		const std::string Msg = MessageOf([&] { spLoader->GetBoneSlots(Case.m_pName, Rot, Move); });
		EXPECT_EQ(Msg, Case.m_pError);
		if (!*Case.m_pError)
		{
			EXPECT_EQ(Rot, Case.m_Rot);
			EXPECT_EQ(Move, Case.m_Move);
		}
	}
}

TEST_F(XRGLoader, TextSkeletonAttachPointsAndSolids)
{
	std::string Face;
	for (const auto& f : BoxFaces())
	{
		Face += "*FACE {\n*NUMVERTEX 3\n";
		for (int k = 0; k < 3; k++)
			Face += "*VERTEX { *POSITION " + std::to_string(f[k * 3]) + "," + std::to_string(f[k * 3 + 1]) + "," +
				std::to_string(f[k * 3 + 2]) + " }\n";
		Face += "}\n";
	}
	const std::string Text = R"(*VERSION 2
*BONENAME Root
*BONENAME Spine_ROT1
*SKELETON {
*BONE { *ID 0 *NAME First_ROT9 *TRANSFORM "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1" }
*BONE { *ID 0 *NAME Root *TRANSFORM "1 0 0 0 0 1 0 0 0 0 1 0 5 6 7 1"
  *BONE { *ID 1 *NAME Spine_MOV2_ROT1 *TRANSFORM 1,0,0,0,0,1,0,0,0,0,1,0,0,0,2,1
    *PHYSSOLID { *TYPE 7
)" + Face + "*FACE { *NUMVERTEX 4 }\n } }\n"
		"}\n"
		"*ATTACHPOINT { *ID 2 *POSITION 1 2 3 }\n"
		"}\n";
	ASSERT_TRUE(Load(Write(Text)));
	// Of two top-level bones the second is the root.
	CXW_SkeletonBone* pRoot = m_spSkel->m_spRoot;
	ASSERT_TRUE(pRoot);
	EXPECT_EQ(pRoot->m_iRotSlot, 0);
	EXPECT_FLOAT_EQ(pRoot->m_Transform.k[3][0], 5.0f);
	EXPECT_EQ(pRoot->m_Name.Len(), 0);
	ASSERT_EQ(pRoot->m_lspChildren.Len(), 1);
	CXW_SkeletonBone* pSpine = pRoot->m_lspChildren[0];
	EXPECT_EQ(pSpine->m_iBone, 1);
	EXPECT_EQ(pSpine->m_iMoveSlot, 2);
	EXPECT_FLOAT_EQ(pSpine->m_Transform.k[3][2], 2.0f);
	ASSERT_EQ(m_spMesh->m_lSolids.Len(), 1);
	EXPECT_EQ(m_spMesh->m_lSolids[0].m_iNode, 1);
	EXPECT_EQ(m_spMesh->m_lSolids[0].m_Field2, 7);
	ASSERT_TRUE(m_spMesh->m_spSkeleton);
	ASSERT_EQ(m_spMesh->m_spSkeleton->m_lAttachPoints.Len(), 3);
	EXPECT_FLOAT_EQ(m_spMesh->m_spSkeleton->m_lAttachPoints[2].m_LocalPos.k[1], 2.0f);

	m_spMesh->Clear();
	EXPECT_EQ(LoadError(Write("*VERSION 2\n*SKELETON { *ATTACHPOINT { *ID 256 } }")).rfind("Invalid attachment number 256", 0), 0u);
	EXPECT_EQ(LoadError(Write("*VERSION 2\n*SKELETON { *BONE { *ID 0 } }")).rfind("Bone number 0 out of range", 0), 0u);
	EXPECT_EQ(LoadError(Write("*VERSION 2\n*ANIMATEDMESH { }")).rfind("ANIMATEDMESH export is fucked up", 0), 0u);
}

TEST_F(XRGLoader, SourceSortsClustersByDrawOrder)
{
	const float lOrder[] = {3, 1, 2};
	const char* lpNames[] = {"Three", "One", "Two"};
	for (int i = 0; i < 3; i++)
	{
		spCXW_Surface spSurf = new CXW_Surface;
		spSurf->m_Name = lpNames[i];
		spSurf->m_DrawOrder = lOrder[i];
		m_spMesh->AddSourceSurface(spSurf);
	}
	const std::string Text = TextFile("*MESH {\n*MATERIAL Three\n*MATERIAL One\n*MATERIAL Two\n" +
		TextFace(g_Tri, "*MATERIALID 0") + TextFace(g_Tri, "*MATERIALID 1") + TextFace(g_Tri, "*MATERIALID 2") + "}\n");
	EXPECT_EQ(MessageOf([&] { m_spMesh->ReadXRGSource(Write(Text).c_str(), m_spSkel, m_spTable); }), "");
	ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 3);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(m_spMesh->m_lspSurfaces[Cluster(i)->m_iSurface]->m_DrawOrder, fp32(i + 1));
	EXPECT_TRUE(m_spMesh->m_spSkeleton);

	const std::string Msg = MessageOf([&] { m_spMesh->ReadXRGSource(Write("*VERSION 4\n").c_str(), m_spSkel, m_spTable); });
	EXPECT_EQ(Msg, "Could not read " + m_Temp.File("m.xrg"));
}

// ---------------------------------------------------------------------------------
// Word stream
// ---------------------------------------------------------------------------------
namespace
{
const CVertex g_A{{0, 0, 0}, {0, 0, 1}, {0, 0}, {{0, 1.0f}}};
const CVertex g_B{{1, 0, 0}, {0, 0, 1}, {1, 0}, {{0, 0.25f}, {1, 0.75f}, {1, 0.0005f}}};
const CVertex g_C{{0, 1, 0}, {0, 0, 1}, {0, 1}, {}};

// Two bone names, a mesh of two triangles (the second repeats two corners), and a
// skeleton block with a root bone carrying a physics box and a child, and an attach
// point.
CWriter FullFile()
{
	CWriter W;
	W.BoneName("Pelvis").BoneName("Arm");
	W.Meshes(1).MeshBegin().Material("Skin").Faces(2);
	W.Face(0, g_A, g_B, g_C);
	W.Face(0, g_C, g_B, CVertex{{1, 1, 0}, {0, 0, 1}, {1, 1}, {{1, 1.0f}}});
	W.MeshEnd();
	W.Skeletons(1).SkeletonBegin();
	const float M[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
	const std::vector<std::vector<float>> lTetra = {
		{0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
	W.Bone(0, "Root_ROT0", M).PhysSolids(1).PhysSolid(9, lTetra).ChildBones(1);
	W.Bone(1, "Arm_MOV3_ROT2", Identity()).BoneEnd();
	W.ChildBonesEnd();
	const float P[3] = {7, 8, 9};
	W.AttachPoints(1).AttachPoint(4, P);
	W.SkeletonEnd();
	W.End();
	return W;
}
} // namespace

TEST_F(XRGLoader, BinaryFullFile)
{
	ASSERT_TRUE(Load(Write(FullFile().m_lBytes)));
	ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 1);
	CTM_Cluster* pC = Cluster();
	EXPECT_EQ(pC->m_lTriangles.Len(), 2);
	EXPECT_EQ(pC->m_lFrames[0].m_lVertices.Len(), 4);
	EXPECT_EQ(pC->m_lTriangles[1].m_iV[0], 2);
	EXPECT_EQ(pC->m_lTriangles[1].m_iV[1], 1);
	EXPECT_EQ(pC->m_lTriangles[1].m_iV[2], 3);
	EXPECT_FLOAT_EQ(pC->m_lTFrames[0].m_lTVertices[3].k[1], 1.0f);
	EXPECT_EQ(InfluencesOf(pC, 0), (std::vector<std::pair<int, fp32>>{{0, 1.0f}}));
	EXPECT_EQ(InfluencesOf(pC, 1), (std::vector<std::pair<int, fp32>>{{0, 0.25f}, {3, 0.75f}}));
	// A vertex without a weight block has no influence.
	EXPECT_EQ(InfluencesOf(pC, 2).size(), 0u);
	EXPECT_EQ(InfluencesOf(pC, 3), (std::vector<std::pair<int, fp32>>{{3, 1.0f}}));

	CXW_SkeletonBone* pRoot = m_spSkel->m_spRoot;
	ASSERT_TRUE(pRoot);
	EXPECT_FLOAT_EQ(pRoot->m_Transform.k[3][1], 5.0f);
	ASSERT_EQ(pRoot->m_lspChildren.Len(), 1);
	EXPECT_EQ(pRoot->m_lspChildren[0]->m_iRotSlot, 2);
	EXPECT_EQ(pRoot->m_lspChildren[0]->m_iMoveSlot, 3);
	ASSERT_EQ(m_spMesh->m_lSolids.Len(), 1);
	EXPECT_EQ(m_spMesh->m_lSolids[0].m_Field2, 9);
	EXPECT_EQ(m_spMesh->m_lSolids[0].m_iNode, 0);
	EXPECT_EQ(m_spMesh->m_lSolids[0].m_lPlanes.Len(), 4);
	ASSERT_EQ(m_spMesh->m_spSkeleton->m_lAttachPoints.Len(), 5);
	EXPECT_FLOAT_EQ(m_spMesh->m_spSkeleton->m_lAttachPoints[4].m_LocalPos.k[2], 9.0f);
}

TEST_F(XRGLoader, BinaryFaults)
{
	struct CCase
	{
		const char* m_pName;
		std::function<void(CWriter&)> m_Build;
		const char* m_pMessage;
		const char* m_pFunction;
	};
	const CCase lCases[] = {
		{"top-level tag", [](CWriter& W) { W.Word(1234); }, "Bad tag", "CXRG_Loader::LoadVersion3"},
		{"mesh head", [](CWriter& W) { W.Meshes(1).Word(1003); }, "Bad tag", "CXRG_Loader::BuildMesh"},
		{"mesh entry", [](CWriter& W) { W.Meshes(1).MeshBegin().Word(77); }, "Bad tag", "CXRG_Loader::BuildMesh"},
		{"face head", [](CWriter& W) { W.Meshes(1).MeshBegin().Material("M").Faces(1).Word(1006).Word(1006).Word(0); },
			"Bad tag", "CXRG_Loader::BuildMesh"},
		{"face material", [](CWriter& W) { W.Meshes(1).MeshBegin().Material("M").Faces(1).Word(1021).Word(1005).Word(0); },
			"Bad tag", "CXRG_Loader::BuildFace"},
		{"face vertices", [](CWriter& W) { W.Meshes(1).MeshBegin().Material("M").Faces(1).Word(1021).Word(1006).Word(0).Word(1041); },
			"Bad tag", "CXRG_Loader::BuildFace"},
		{"vertex count", [](CWriter& W) { W.Meshes(1).MeshBegin().Material("M").Faces(1).Word(1021).Word(1006).Word(0).Word(1040).Word(4); },
			"Wrong nbr of vertices", "CXRG_Loader::BuildFace"},
		{"weight entry", [](CWriter& W) {
			 W.Meshes(1).MeshBegin().Material("M").Faces(1).Word(1021).Word(1006).Word(0).Word(1040).Word(3);
			 W.Word(0).Word(0);
			 for (int i = 0; i < 9; i++)
				 W.Float(0);
			 W.Word(1048).Word(1).Word(0).Word(1051).Word(0).Float(1);
		 },
			"Bad tag", "CXRG_Loader::BuildVertex"},
		{"bone head", [](CWriter& W) { W.Skeletons(1).SkeletonBegin().Bone(0, "Root", Identity()).ChildBones(1).Word(1072); },
			"Bad tag", "CXRG_Loader::BuildBone"},
		{"physics solid", [](CWriter& W) { W.Skeletons(1).SkeletonBegin().Bone(0, "Root", Identity()).PhysSolids(1).Word(1082); },
			"Bad tag", "CXRG_Loader::BuildPhysSolid"},
		{"physics face", [](CWriter& W) {
			 W.Skeletons(1).SkeletonBegin().Bone(0, "Root", Identity()).PhysSolids(1);
			 W.Word(1081).Word(0).String("s").Word(0).Word(0).Word(1020).Word(1).Word(1022);
		 },
			"Bad tag", "CXRG_Loader::BuildPhysFace"},
		{"physics face count", [](CWriter& W) {
			 W.Skeletons(1).SkeletonBegin().Bone(0, "Root", Identity()).PhysSolids(1);
			 W.Word(1081).Word(0).String("s").Word(0).Word(0).Word(1020).Word(1).Word(1021).Word(0).Word(0).Word(0).Word(4);
		 },
			"Wrong nbr of vertices", "CXRG_Loader::BuildPhysFace"},
		{"animated mesh", [](CWriter& W) { W.Word(1007).Word(1); },
			"ANIMATEDMESH export is fucked up and need to be rewritten.", "CXRG_Loader::LoadVersion3"},
		{"string past the end", [](CWriter& W) { W.Word(1072).Word(1000); }, "Truncated XRG file", "CXRG_Loader::LoadVersion3"},
		{"count past the end", [](CWriter& W) { W.Meshes(100000); }, "Truncated XRG file", "CXRG_Loader::LoadVersion3"},
		{"face material index", [](CWriter& W) { W.Meshes(1).MeshBegin().Faces(1).Word(1021).Word(1006).Word(0); },
			"Material index 0 out of range (0 materials)", "BuildFace"},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		m_spMesh->Clear();
		CWriter W;
		W.BoneName("Root");
		Case.m_Build(W);
		for (int i = 0; i < 40; i++)
			W.Word(0);
		std::string Msg;
		const std::string Function = NTestSupport::FunctionOf([&] { Load(Write(W.m_lBytes)); }, &Msg);
		EXPECT_EQ(Msg, std::string(Case.m_pMessage) + " (" + m_Temp.File("m.xrg") + ")");
		// The loader's own class stands before the function text.
		std::string Want = Case.m_pFunction;
		if (Want.rfind("CXRG_Loader::", 0) == 0)
			Want = Want.substr(13);
		Want = "CXRG_Loader::" + Want;
		EXPECT_EQ(Function.substr(Function.size() >= Want.size() ? Function.size() - Want.size() : 0), Want) << Function;
	}
}

TEST_F(XRGLoader, BinaryEndsAndMaterialLists)
{
	// 666 ends the data wherever it stands: what follows is never read.
	{
		CWriter W;
		W.Meshes(1).MeshBegin().Material("M").Faces(1).Face(0, g_C, g_C, g_C).End().Word(999);
		ASSERT_TRUE(Load(Write(W.m_lBytes)));
		EXPECT_EQ(Cluster()->m_lTriangles.Len(), 1);
	}
	// A file cut after a 1060 count ends without error, and so does one cut inside a
	// skeleton block's entries.
	for (int Cut : {0, 1})
	{
		CWriter W;
		W.Skeletons(3);
		if (Cut)
			W.SkeletonBegin().Word(5).Word(6);
		EXPECT_TRUE(Load(Write(W.m_lBytes)));
	}
	// An animated-mesh count of 0 is accepted.
	EXPECT_TRUE(Load(Write(CWriter().Word(1007).Word(0).End().m_lBytes)));

	// Material indices count every 1005 name read so far, over all meshes.
	m_spMesh->Clear();
	CWriter W;
	W.Meshes(2).MeshBegin().Material("A0").Material("A1").Faces(0).MeshEnd();
	W.MeshBegin().Material("B0").Faces(1).Face(2, g_C, g_C, g_C).MeshEnd();
	ASSERT_TRUE(Load(Write(W.m_lBytes)));
	ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 1);
	EXPECT_EQ(m_spMesh->m_lspSurfaces[Cluster()->m_iSurface]->m_Name, "B0");
}

TEST_F(XRGLoader, EveryCutOfABinaryFile)
{
	const std::vector<uint8_t> lFull = FullFile().m_lBytes;
	const std::string Path = m_Temp.File("cut.xrg");
	int nClean = 0;
	for (size_t n = 0; n < lFull.size(); n++)
	{
		SCOPED_TRACE(n);
		m_spMesh = new CTriangleMesh;
		m_spSkel = new CXW_Skeleton;
		Write(std::vector<uint8_t>(lFull.begin(), lFull.begin() + long(n)), "cut.xrg");
		std::string Msg;
		bool bLoaded = false;
		Msg = MessageOf([&] { bLoaded = Load(Path); });
		if (Msg.empty())
			nClean++;
		else
			EXPECT_NE(Msg.find("(" + Path + ")"), std::string::npos) << Msg;
		// Before the header's line end the file is no XRG file at all.
		if (n < 11)
		{
			EXPECT_FALSE(bLoaded);
		}
	}
	// Cuts inside the skeleton block end cleanly; cuts inside the mesh never do.
	EXPECT_GT(nClean, 0);
	EXPECT_LT(nClean, int(lFull.size()) / 2);
}

TEST_F(XRGLoader, AcceleratedSearchFindsTheLinearFirstMatch)
{
	// Positions on a coarse lattice with jitter around the tolerance, normals and
	// coordinates from a few values: many near-matches, some exact ones.
	std::mt19937 Rng(1234);
	std::uniform_int_distribution<int> Cell(0, 6), Pick(0, 2);
	std::uniform_real_distribution<float> Jitter(-0.00015f, 0.00015f);
	spCXRG_Loader spLoader = new CXRG_Loader;
	CTM_Cluster* pC = m_spMesh->GetClusterForSurface("S");
	const fp32 PosSqr = 9.99999905e-9f, Tol = 0.0001f;
	for (int i = 0; i < 4000; i++)
	{
		const CVec3Dfp32 P(Cell(Rng) * 0.00390625f + Jitter(Rng), Cell(Rng) * 0.5f + Jitter(Rng), Jitter(Rng));
		const CVec3Dfp32 N(0, 0, Pick(Rng) ? 1.0f : 1.00005f);
		const CVec2Dfp32 T(Pick(Rng) * 0.00007f, 0);
		const CTM_VertexFrame& F = pC->m_lFrames[0];
		int iLinear = -1;
		for (int v = 0; v < F.m_lVertices.Len() && iLinear < 0; v++)
		{
			const CVec3Dfp32 d = F.m_lVertices[v] - P;
			if (d.x * d.x + d.y * d.y + d.z * d.z <= PosSqr && std::fabs(F.m_lNormals[v].z - N.z) <= Tol &&
				std::fabs(pC->m_lTFrames[0].m_lTVertices[v].x - T.x) <= Tol)
				iLinear = v;
		}
		bool bNew = false;
		const int iFound = spLoader->FindOrAddVertex(pC, P, N, T, PosSqr, Tol, bNew);
		ASSERT_EQ(bNew, iLinear < 0) << i;
		if (!bNew)
		{
			ASSERT_EQ(iFound, iLinear) << i;
		}
	}
	EXPECT_GT(pC->m_lFrames[0].m_lVertices.Len(), 100);
	EXPECT_LT(pC->m_lFrames[0].m_lVertices.Len(), 3900);
}

// Bones nest at most 256 deep; a deeper tree is refused, not followed down the stack.
// In the text form the key reader's own limit on nested scopes refuses it first.
// The word that closes a bone's child list is read with that bone, so a sibling that
// follows a bone with children of its own is read from its own tag.
TEST_F(XRGLoader, SiblingBoneFollowsABoneWithChildren)
{
	CWriter W;
	W.BoneName("Root");
	W.Skeletons(1).SkeletonBegin();
	W.Bone(0, "Root", Identity()).ChildBones(2);
	W.Bone(0, "A_ROT1", Identity()).ChildBones(1).Bone(0, "C_ROT3", Identity()).BoneEnd().ChildBonesEnd();
	W.Bone(0, "B_ROT2", Identity()).BoneEnd();
	W.ChildBonesEnd().SkeletonEnd().End();
	ASSERT_EQ(LoadError(Write(W.m_lBytes)), "");
	CXW_SkeletonBone* pRoot = m_spSkel->m_spRoot;
	ASSERT_TRUE(pRoot);
	ASSERT_EQ(pRoot->m_lspChildren.Len(), 2);
	EXPECT_EQ(pRoot->m_lspChildren[0]->m_iRotSlot, 1);
	EXPECT_EQ(pRoot->m_lspChildren[1]->m_iRotSlot, 2);
	ASSERT_EQ(pRoot->m_lspChildren[0]->m_lspChildren.Len(), 1);
	EXPECT_EQ(pRoot->m_lspChildren[0]->m_lspChildren[0]->m_iRotSlot, 3);
}

TEST_F(XRGLoader, BonesNestAtMostTheLimitDeep)
{
	auto Binary = [](int _nDepth) {
		CWriter W;
		W.BoneName("Root");
		W.Skeletons(1).SkeletonBegin();
		for (int d = 0; d + 1 < _nDepth; d++)
			W.Bone(0, "b", Identity()).ChildBones(1);
		W.Bone(0, "b", Identity()).BoneEnd();
		for (int d = 0; d + 1 < _nDepth; d++)
			W.ChildBonesEnd();
		W.SkeletonEnd();
		W.End();
		return std::string(W.m_lBytes.begin(), W.m_lBytes.end());
	};
	auto Text = [](int _nDepth) {
		std::string t = "*VERSION 2\n*BONENAME Root\n*SKELETON {\n";
		for (int d = 0; d < _nDepth; d++)
			t += "*BONE { *ID 0 *NAME b *TRANSFORM \"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\"\n";
		for (int d = 0; d < _nDepth; d++)
			t += "}\n";
		return t + "}\n";
	};
	for (int nDepth : {256, 257})
	{
		SCOPED_TRACE(nDepth);
		m_spMesh->Clear();
		m_spSkel = new CXW_Skeleton;
		const std::string Msg = LoadError(Write(Binary(nDepth)));
		if (nDepth == 256)
		{
			EXPECT_EQ(Msg, "");
			int n = 0;
			for (CXW_SkeletonBone* p = m_spSkel->m_spRoot; p; p = p->m_lspChildren.Len() ? static_cast<CXW_SkeletonBone*>(p->m_lspChildren[0]) : nullptr)
				n++;
			EXPECT_EQ(n, 256);
		}
		else
			EXPECT_EQ(Msg.rfind("Bones nested deeper than 256", 0), 0u) << Msg;
	}
	m_spMesh->Clear();
	EXPECT_EQ(LoadError(Write(Text(257))).rfind("Exception reading file ", 0), 0u);
}

// A cluster holds at most 65535 vertices and 65535 bone influences, as its records
// count them in 16 bits: one more is refused with the surface named.
TEST_F(XRGLoader, AClusterPastItsVertexOrInfluenceCountIsRefused)
{
	struct CCase
	{
		const char* m_pName;
		int m_nFaces;   // each of three vertices of its own
		int m_nWeights; // per vertex, 0.25 each on bone 0
		const char* m_pMessage; // "" = loads
	};
	const CCase lCases[] = {
		{"65535 vertices", 21845, 1, ""},
		{"65538 vertices", 21846, 1, "Surface Skin has more than 65535 vertices in one cluster; split the mesh or its material."},
		{"65532 influences", 5461, 4, ""},
		{"65544 influences", 5462, 4, "More than 65535 bone influences in cluster Skin"},
	};
	for (const CCase& C : lCases)
	{
		SCOPED_TRACE(C.m_pName);
		m_spMesh->Clear();
		CWriter W;
		W.BoneName("Pelvis");
		W.Meshes(1).MeshBegin().Material("Skin").Faces(C.m_nFaces);
		const std::vector<std::pair<int32_t, float>> lWeights(size_t(C.m_nWeights), {0, 0.25f});
		for (int f = 0; f < C.m_nFaces; f++)
		{
			auto V = [&](int _k) { return CVertex{{float(f), float(_k), 0}, {0, 0, 1}, {0, 0}, lWeights}; };
			W.Face(0, V(0), V(1), V(2));
		}
		W.MeshEnd().End();
		const std::string Msg = LoadError(Write(W.m_lBytes));
		if (!*C.m_pMessage)
		{
			EXPECT_EQ(Msg, "");
			ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 1);
			EXPECT_EQ(Cluster()->m_lFrames[0].m_lVertices.Len(), 3 * C.m_nFaces);
		}
		else
			EXPECT_EQ(Msg.rfind(C.m_pMessage, 0), 0u) << Msg;
	}
}

// Binary records the other tests do not reach: a face of a material without a cluster
// (an empty name) is its three words and nothing more; an empty skeleton block is the
// single word 1062; the weight blocks of physics-face vertices are skipped; and 666
// met while skipping the rest of a welded vertex's record ends the data there.
TEST_F(XRGLoader, BinaryRecordsWithoutClustersWeightsOrEnds)
{
	const std::vector<std::vector<float>> lTetra = {
		{0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
	CWriter W;
	W.BoneName("Pelvis").BoneName("Arm");
	W.Meshes(1).MeshBegin().Material("").Material("Skin").Faces(2);
	W.Word(1021).Word(1006).Word(0); // no cluster: the record ends here
	W.Face(1, g_A, g_B, g_C);
	W.MeshEnd();
	W.Skeletons(2).Word(1062).SkeletonBegin();
	W.Bone(0, "Root", Identity()).PhysSolids(1);
	W.Word(1081).Word(0).String("solid").Word(0).Word(5).Word(1020).Word(int32_t(lTetra.size()));
	for (const auto& f : lTetra)
	{
		W.Word(1021).Word(0).Word(0).Word(0).Word(3);
		for (int k = 0; k < 3; k++)
		{
			W.Word(0).Vec(&f[size_t(k) * 3]);
			for (int s = 0; s < 6; s++)
				W.Word(0);
			W.Word(1048).Word(2).Word(0);
			for (int s = 0; s < 2; s++)
				W.Word(1050).Word(0).Float(0.5f);
			W.Word(0).Word(0);
		}
	}
	W.Word(0);
	W.BoneEnd();
	W.SkeletonEnd();
	// A second mesh whose face repeats g_A (welded) and breaks off inside its record.
	W.Meshes(1).MeshBegin().Material("Skin").Faces(1).Word(1021).Word(1006).Word(2).Word(1040).Word(3);
	W.Word(0).Word(0).Vec(g_A.m_P).Vec(g_A.m_N).Float(g_A.m_UV[0]).Float(g_A.m_UV[1]).Word(0).Word(7).Word(666);
	W.Word(1003).Meshes(1).MeshBegin().Material("Late").Faces(1).Face(3, g_A, g_B, g_C).MeshEnd().End();
	ASSERT_EQ(LoadError(Write(W.m_lBytes)), "");
	ASSERT_EQ(m_spMesh->m_lspClusters.Len(), 1);
	EXPECT_EQ(m_spMesh->m_lspSurfaces[Cluster()->m_iSurface]->m_Name, "Skin");
	EXPECT_EQ(Cluster()->m_lTriangles.Len(), 1);
	EXPECT_EQ(Cluster()->m_lFrames[0].m_lVertices.Len(), 3);
	ASSERT_TRUE(m_spSkel->m_spRoot);
	ASSERT_EQ(m_spMesh->m_lSolids.Len(), 1);
	EXPECT_EQ(m_spMesh->m_lSolids[0].m_Field2, 5);
	EXPECT_EQ(m_spMesh->m_lSolids[0].m_lPlanes.Len(), 4);
}
