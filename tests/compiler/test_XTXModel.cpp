// The model node of XTX registries (XTX_Compile: sources by extension, levels of
// detail, distances, the shadow level, attach points, keys), the shadow model's
// welding, the mesh's own texture container, and the copies between registry and
// key-container trees.
#include "XMDConv.h"
#include "XMDConv_KeyTree.h"

#include "LogCapture.h"
#include "MDA_KeyContainer.h"
#include "Misc/MRegistry.h"
#include "Raster/MTextureContainer_Plain.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "XRSkeleton.h"
#include "LWOFixture.h"
#include "XRGFixture.h"
#include "XTXFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace NTestSupport;
using namespace NXTXFixture;

namespace
{
// A registry node named _pName with leaf children (name, value) in order.
spCRegistry Node(const char* _pName, const std::vector<std::pair<std::string, std::string>>& _lChildren)
{
	// The pairs stay a list, not a map, because order matters and a key may occur twice, as
	// VERTEXFORMAT does in one test below. The node itself gets an empty value.
	spCRegistry spNode((CRegistry*)new CRegistry_Dynamic);
	spNode->SetThisKey(_pName, CStr());
	for (const auto& Child : _lChildren)
	{
		spCRegistry spChild((CRegistry*)new CRegistry_Dynamic);
		spChild->SetThisKey(Child.first.c_str(), CStr(Child.second.c_str()));
		spNode->AddReg(spChild);
	}
	return spNode;
}

// Fixture for the tests that work on a mesh. Members are built in the order declared and destroyed
// in reverse, so the mesh goes before the temporary folder, the log capture, the surface context
// and the system it was made under.
class XTXModel : public ::testing::Test
{
protected:
	CSystemScope m_System;
	CSurfaceContextScope m_Surfaces;
	CLogCapture m_Log;
	CTempFolder m_Temp;
	// Tests that compile several times put a new mesh here first, so that levels, keys and biases
	// of one case cannot show up in the next.
	TPtr<CTriangleMesh> m_spMesh = new CTriangleMesh;

	void SetUp() override
	{
		WriteQuad(m_Temp / "quad.ase");
		WriteTube(m_Temp / "tube.ase");
		WriteBox(m_Temp / "box.ase");
	}
	// Wraps the children in a node named XMD and compiles it into the current m_spMesh. The folder
	// is passed with a closing slash, so sources are named by bare file name. The returned string
	// is XTX_Compile's own, and errors pass through to the caller.
	CStr Compile(const std::vector<std::pair<std::string, std::string>>& _lChildren, CRegistry* _pConvTable = nullptr)
	{
		spCRegistry spNode = Node("XMD", _lChildren);
		return m_spMesh->XTX_Compile(spNode, (m_Temp.m_Path + "/").c_str(), _pConvTable);
	}
};
} // namespace

TEST_F(XTXModel, ShadowLevelComesFromTheLevelItNames)
{
	// The quad has 2 triangles, the tube 24, the box 12.
	struct
	{
		const char* m_pShadowLOD;
		const char* m_pLODs;
		int m_Triangles;
	} lCases[] = {
		{"0", "tube.ase;box.ase", 2},
		{"2", "tube.ase;box.ase;quad.ase", 12},
		{"5", "tube.ase", 24},
	};
	for (const auto& Case : lCases)
	{
		m_spMesh = new CTriangleMesh;
		m_Log.Clear();
		// SHADOWLOD counts the model as level 0 and the SOURCE_LODS entries from 1. With "2" and
		// "tube.ase;box.ase;quad.ase" the box is level 2, giving 12 triangles. With "5" and only
		// the tube there is no such level, and the last one, the tube's 24 triangles, is taken.
		Compile({{"SOURCE_MODEL", "quad.ase"}, {"SOURCE_LODS", Case.m_pLODs}, {"SHADOWLOD", Case.m_pShadowLOD}});
		// One entry of SOURCE_LODS plus the shadow level makes at least 2. The shadow level is
		// appended last, which is why it is fetched by Len() - 1.
		ASSERT_GE(m_spMesh->m_lspLOD.Len(), 2) << Case.m_pShadowLOD;
		CTriangleMesh* pShadow = m_spMesh->m_lspLOD[m_spMesh->m_lspLOD.Len() - 1];
		ASSERT_EQ(pShadow->m_lspClusters.Len(), 1);
		EXPECT_EQ(Triangles(pShadow), Case.m_Triangles) << Case.m_pShadowLOD;
		EXPECT_TRUE(m_Log.Has("Creating shadow model..."));
		EXPECT_TRUE(m_Log.Has(CStr("    %d triangles", Case.m_Triangles).Str()));
	}
	// Without SHADOWLOD no shadow level is made.
	m_spMesh = new CTriangleMesh;
	m_Log.Clear();
	Compile({{"SOURCE_MODEL", "quad.ase"}, {"SOURCE_LODS", "tube.ase"}});
	// The one level is the tube: the source model is the mesh itself and does not count in
	// m_lspLOD.
	EXPECT_EQ(m_spMesh->m_lspLOD.Len(), 1);
	EXPECT_FALSE(m_Log.Has("Creating shadow model..."));
}

TEST_F(XTXModel, BiasesPerLevelWithTheShadowLevelLast)
{
	Compile({{"SOURCE_MODEL", "quad.ase"}, {"SOURCE_LODS", "tube.ase;box.ase"}, {"SHADOWLOD", "0"}, {"LOD_DISTANCES", "10;20"}});
	// Two SOURCE_LODS entries and the shadow level. Biases run parallel to m_lspLOD, so entry 0
	// belongs to the tube and not to the quad.
	ASSERT_EQ(m_spMesh->m_lspLOD.Len(), 3);
	ASSERT_EQ(m_spMesh->m_lLODBias.Len(), 3);
	EXPECT_FLOAT_EQ(m_spMesh->m_lLODBias[0], 10.0f);
	EXPECT_FLOAT_EQ(m_spMesh->m_lLODBias[1], 20.0f);
	// LOD_DISTANCES has no entry for the shadow level. It gets the same 10000000 that ordinary
	// levels get when no distances are given at all.
	EXPECT_FLOAT_EQ(m_spMesh->m_lLODBias[2], 10000000.0f);
	EXPECT_EQ(Triangles(m_spMesh->m_lspLOD[0]), 24);
	EXPECT_EQ(Triangles(m_spMesh->m_lspLOD[1]), 12);
	// The shadow level: the quad's 4 corners, no texture coordinates or normals.
	CTriangleMesh* pShadow = m_spMesh->m_lspLOD[2];
	EXPECT_EQ(pShadow->m_lspClusters[0]->m_lFrames[0].m_lVertices.Len(), 4);
	EXPECT_TRUE(m_Log.Has("    4 vertices"));
	// Compares pointers: the shadow level refers to the very surface object of the model, not to
	// an equal copy.
	EXPECT_EQ(pShadow->m_lspSurfaces[0].Get(), m_spMesh->m_lspSurfaces[0].Get());
}

TEST_F(XTXModel, DistancesLeftOutTakeTheLastOneGivenWithAWarning)
{
	struct
	{
		const char* m_pDistances;
		std::vector<fp32> m_lBias;
	} lCases[] = {
		{"10", {10.0f, 10.0f}},
		{nullptr, {10000000.0f, 10000000.0f}},
		{"1;2;3", {1.0f, 2.0f}},
	};
	// Both levels need a distance. "10" fills the second from the first, a missing key gives both
	// 10000000, and of "1;2;3" the surplus 3 is dropped.
	for (const auto& Case : lCases)
	{
		m_spMesh = new CTriangleMesh;
		m_Log.Clear();
		std::vector<std::pair<std::string, std::string>> lChildren = {{"SOURCE_MODEL", "quad.ase"}, {"SOURCE_LODS", "tube.ase;box.ase"}};
		// A null entry leaves the key out of the registry altogether, which differs from giving it
		// an empty value.
		if (Case.m_pDistances)
			lChildren.push_back({"LOD_DISTANCES", Case.m_pDistances});
		Compile(lChildren);
		ASSERT_EQ(m_spMesh->m_lLODBias.Len(), int(Case.m_lBias.size()));
		for (size_t i = 0; i < Case.m_lBias.size(); i++)
			EXPECT_FLOAT_EQ(m_spMesh->m_lLODBias[int(i)], Case.m_lBias[i]) << i;
		// Only the "1;2;3" case has 2 as its second bias, so this comparison expects the warning
		// in the two cases with too few distances and its absence where there are enough or more.
		EXPECT_EQ(m_Log.HasPart("WARNING: LOD_DISTANCES gives"), Case.m_lBias[1] != 2.0f);
	}
}

TEST_F(XTXModel, KeysAttachPointsVertexFormatAndExtensions)
{
	// The file is written with the same capitals as the registry names it, since a case-sensitive
	// file system would not find it otherwise. Just the choice of reader ignores case.
	WriteQuad(m_Temp / "CAPS.ASE");
	// The order of the two VERTEXFORMAT children matters: the valid 16 comes first, so a later 24
	// that reset the format would be noticed. No none.obj is written to the folder, yet the
	// compile succeeds, unlike with a missing .ase.
	const CStr Result = Compile({{"MODEL", "Props\\crate.xmd"}, {"SOURCE_SKELETON", "tube.ase"}, {"SOURCE_MODEL", "CAPS.ASE"},
		{"VERTEXFORMAT", "16"}, {"VERTEXFORMAT", "24"}, {"ATTACH2", "1,2,3"}, {"PARALIGHTTRESH", "0.5"}, {"SOURCE_LODS", "none.obj"}});
	EXPECT_STREQ(Result.Str(), "Props\\crate.xmd");
	// The capitals' extension reads as "ase".
	EXPECT_EQ(Triangles(m_spMesh), 2);
	// 24 is no vertex format: 16's stays.
	EXPECT_EQ(m_spMesh->m_VertexFormat, 1);
	// Every other child is a key, MODEL and SOURCE_SKELETON included, no prefix filtered.
	CKeyContainer& Keys = m_spMesh->m_Keys;
	for (const char* pKey : {"MODEL", "SOURCE_SKELETON", "PARALIGHTTRESH"})
		EXPECT_GE(Keys.GetKeyIndex(pKey), 0) << pKey;
	EXPECT_STREQ(Keys.GetKeyValue(Keys.GetKeyIndex("SOURCE_SKELETON")).Str(), "tube.ase");
	// A negative index means the key is absent: ATTACH2 is used up as an attach point.
	EXPECT_LT(Keys.GetKeyIndex("ATTACH2"), 0);
	ASSERT_TRUE(m_spMesh->m_spSkeleton);
	// The number in the key is the index, so ATTACH2 needs a list of at least 3 entries. Its value
	// "1,2,3" is read as x, y, z, which makes y 2.
	ASSERT_GE(m_spMesh->m_spSkeleton->m_lAttachPoints.Len(), 3);
	EXPECT_FLOAT_EQ(m_spMesh->m_spSkeleton->m_lAttachPoints[2].m_LocalPos.y, 2.0f);
	// An unknown extension leaves its level empty; the skeleton's bones joined the model.
	ASSERT_EQ(m_spMesh->m_lspLOD.Len(), 1);
	EXPECT_EQ(m_spMesh->m_lspLOD[0]->m_lspClusters.Len(), 0);
	EXPECT_EQ(m_spMesh->m_spSkeleton->m_lNodes.Len(), 3);
}

TEST_F(XTXModel, XRGAndLightWaveSources)
{
	WriteBytes(m_Temp / "grid.xrg", NXRGFixture::GridFile(2));
	WriteBytes(m_Temp / "grid.lwo", NLWOFixture::GridObject(1));
	// Passed as the conversion table, which the other tests leave null. It has an entry for the
	// bone Root.
	spCRegistry spTable = Node("jointconversion", {{"Root", "0,-1"}});
	Compile({{"SOURCE_MODEL", "grid.xrg"}, {"SOURCE_LODS", "grid.lwo"}}, spTable);
	// The XRG file's own weights came with it (its bone slots through the table).
	EXPECT_EQ(Triangles(m_spMesh), 8);
	EXPECT_TRUE(m_spMesh->m_spSkeleton);
	EXPECT_GT(m_spMesh->m_lspClusters[0]->m_lBDVertexInfo.Len(), 0);
	ASSERT_EQ(m_spMesh->m_lspLOD.Len(), 1);
	EXPECT_EQ(Triangles(m_spMesh->m_lspLOD[0]), 2);
}

TEST_F(XTXModel, ReaderErrorsPropagate)
{
	// Neither missing.ase nor bad.lwo is in the folder, so these two cases check that each
	// reader's failure on an absent file leaves XTX_Compile as an exception.
	EXPECT_NE(MessageOf([&] { Compile({{"SOURCE_MODEL", "missing.ase"}}); }), "");
	m_spMesh = new CTriangleMesh;
	EXPECT_NE(MessageOf([&] { Compile({{"SOURCE_MODEL", "bad.lwo"}}); }), "");
	m_spMesh = new CTriangleMesh;
	// A shadow level of a model without surfaces raises the list's range error.
	EXPECT_NE(MessageOf([&] { Compile({{"SOURCE_MODEL", "none.obj"}, {"SHADOWLOD", "0"}}); }), "");
}

// ---------------------------------------------------------------------------------
// Shadow model
// ---------------------------------------------------------------------------------
namespace
{
// Adds a triangle of surface _iSurface with a normal of its own and no texture
// coordinates to watch.
void AddTri(CTriangleMesh* _pMesh, int _iSurface, CVec3Dfp32 _a, CVec3Dfp32 _b, CVec3Dfp32 _c, fp32 _NormalZ)
{
	// The positions have a list for each corner, while one normal and one texture coordinate serve
	// all three.
	TList_Vector<CVec3Dfp32> lPos[3], lNrm;
	TList_Vector<CVec2Dfp32> lTV;
	lNrm.Add(CVec3Dfp32(0, 0, _NormalZ));
	// The surface index is used as the u coordinate, so corners of surface 1 carry a value other
	// than zero that the shadow model has to discard.
	lTV.Add(CVec2Dfp32(_iSurface, 0));
	const CVec3Dfp32 lP[3] = {_a, _b, _c};
	CConvTriangle Tri;
	Tri.m_iSurface = _iSurface;
	for (int k = 0; k < 3; k++)
	{
		lPos[k].Add(lP[k]);
		// The corners point into lists local to this function, so Tri must not be used after it
		// returns.
		Tri.m_lV[k].m_plPositions = &lPos[k];
		Tri.m_lV[k].m_plNormals = &lNrm;
		Tri.m_lV[k].m_plTVertices = &lTV;
	}
	_pMesh->AddTriangle(Tri);
}
} // namespace

TEST_F(XTXModel, ShadowModelWeldsCornersByPositionAcrossClusters)
{
	// Two clusters whose triangles meet at the origin (or nearly).
	struct
	{
		fp32 m_Offset;
		int m_nVertices;
	} lCases[] = {{0.0f, 5}, {0.000005f, 5}, {0.00002f, 6}};
	// Two triangles have 6 corners. Welding the pair near the origin leaves 5, as at offsets 0 and
	// 0.000005; at 0.00002 they stay apart and 6 remain, so the tolerance lies between those two.
	for (const auto& Case : lCases)
	{
		TPtr<CTriangleMesh> spSource = new CTriangleMesh;
		spSource->AddSurface_Texture("a");
		spSource->AddSurface_Texture("b");
		AddTri(spSource, 0, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), 1.0f);
		AddTri(spSource, 1, CVec3Dfp32(Case.m_Offset, 0, 0), CVec3Dfp32(-1, 0, 0), CVec3Dfp32(0, -1, 0), -1.0f);
		// Without two source clusters the case would not show welding across clusters.
		ASSERT_EQ(spSource->m_lspClusters.Len(), 2);

		TPtr<CTriangleMesh> spShadow = new CTriangleMesh;
		spShadow->CreateShadowModel(spSource, nullptr);
		ASSERT_EQ(spShadow->m_lspClusters.Len(), 1);
		CTM_Cluster* pCluster = spShadow->m_lspClusters[0];
		EXPECT_EQ(pCluster->m_lTriangles.Len(), 2);
		EXPECT_EQ(pCluster->m_lFrames[0].m_lVertices.Len(), Case.m_nVertices) << Case.m_Offset;
		// The triangle of surface "b" ends up under the first surface too, the sole one the shadow
		// model keeps.
		EXPECT_EQ(pCluster->m_iSurface, 0);
		ASSERT_EQ(spShadow->m_lspSurfaces.Len(), 1);
		EXPECT_EQ(spShadow->m_lspSurfaces[0].Get(), spSource->m_lspSurfaces[0].Get());
		for (int v = 0; v < pCluster->m_lFrames[0].m_lNormals.Len(); v++)
		{
			// The source normals have z of 1 and -1 and surface "b" has u of 1, so a value carried
			// over would show in just these components. Normals and texture coordinates share the
			// vertex index.
			EXPECT_EQ(pCluster->m_lFrames[0].m_lNormals[v].k[2], 0.0f);
			EXPECT_EQ(pCluster->m_lTFrames[0].m_lTVertices[v].k[0], 0.0f);
		}
		// The skeleton-less bones still give the model its run-time skeleton.
		EXPECT_TRUE(spShadow->m_spSkeleton);
	}
}

// A shadow level past a cluster's 65535 vertices goes on in a further cluster: every
// triangle is kept, and no cluster passes the count.
TEST_F(XTXModel, AShadowModelPastSixteenBitVertexCountsGoesOnInANewCluster)
{
	TPtr<CTriangleMesh> spSource = new CTriangleMesh;
	spSource->AddSurface_Texture("a");
	// 21846 triangles of 3 corners make 65538 vertices. Each triangle has its own x, one unit from
	// the next, so nothing welds. The first 21845 fill a cluster with exactly 65535 and the last
	// one opens the second with 3. The corners are collinear, so the total also shows that
	// triangles without area are kept.
	for (int t = 0; t < 21846; t++)
		AddTri(spSource, 0, CVec3Dfp32(fp32(t), 0, 0), CVec3Dfp32(fp32(t), 1, 0), CVec3Dfp32(fp32(t), 2, 0), 1.0f);
	TPtr<CTriangleMesh> spShadow = new CTriangleMesh;
	spShadow->CreateShadowModel(spSource, nullptr);
	ASSERT_EQ(spShadow->m_lspClusters.Len(), 2);
	EXPECT_EQ(spShadow->m_lspClusters[0]->GetNumVertices(), 65535);
	EXPECT_EQ(spShadow->m_lspClusters[1]->GetNumVertices(), 3);
	EXPECT_EQ(spShadow->m_lspClusters[0]->m_lTriangles.Len() + spShadow->m_lspClusters[1]->m_lTriangles.Len(), 21846);
}

TEST_F(XTXModel, TexturesGoToTheMeshsOwnContainer)
{
	NTextureTest::CContextScope TC;
	WriteImage(m_Temp / "a.tga", 16, 16);
	WriteImage(m_Temp / "b.tga", 8, 8);
	// The container is made on the first AddTexture. The pointer kept below shows that the second
	// call adds to the same one, at the next index.
	EXPECT_FALSE(m_spMesh->m_spTextures);
	EXPECT_EQ(m_spMesh->AddTexture((m_Temp / "a.tga").c_str(), "a", 0), 0);
	CTextureContainer_Plain* pFirst = m_spMesh->m_spTextures;
	ASSERT_TRUE(pFirst);
	EXPECT_EQ(m_spMesh->AddTexture((m_Temp / "b.tga").c_str(), "b", 0), 1);
	EXPECT_EQ(m_spMesh->m_spTextures.Get(), pFirst);
	EXPECT_EQ(pFirst->GetNumTextures(), 2);

	// Width and height differ so that a swap of the two would be caught.
	TPtr<CImage> spMap = m_spMesh->CreateNormalMap(8, 4);
	EXPECT_EQ(spMap->GetWidth(), 8);
	EXPECT_EQ(spMap->GetHeight(), 4);
	EXPECT_EQ(spMap->GetFormat(), IMAGE_FORMAT_RGB_FLOAT);
}

// ---------------------------------------------------------------------------------
// Registry and key trees
// ---------------------------------------------------------------------------------
namespace
{
// The tree as text: keys in order, then the children in braces.
std::string Describe(const CKeyContainerNode* _pNode)
{
	// Calls itself for each child, so two trees can be compared as one string. Keys come out
	// before children, hence their order relative to each other is not shown.
	std::string s;
	TPtr<CKeyContainer> spKeys = _pNode->GetKeys();
	// A null Str() is written as nothing, because making a std::string from a null pointer is
	// undefined.
	for (int k = 0; k < spKeys->GetnKeys(); k++)
		s += std::string(spKeys->GetKeyName(k).Str() ? spKeys->GetKeyName(k).Str() : "") + "=" +
			(spKeys->GetKeyValue(k).Str() ? spKeys->GetKeyValue(k).Str() : "") + " ";
	for (int c = 0; c < _pNode->GetNumChildren(); c++)
		s += "{ " + Describe(_pNode->GetChild(c)) + "} ";
	return s;
}
} // namespace

TEST(KeyTree, RegistryBecomesTypedNodesAndKeysInOrder)
{
	// The marker is matched with case: "$forcechild" turns the leaf SPECIAL into a child node,
	// while "$ForceChild" stays the plain value of OTHER.
	spCRegistry spRoot = Node("", {{"NAME", "wall"}, {"SPECIAL", "$forcechild"}, {"OTHER", "$ForceChild"}, {"LAST", "1"}});
	// LAYER needs no marker, as having a child of its own already makes it a node.
	spCRegistry spLayer = Node("LAYER", {{"TEXTURE", "stone"}});
	spRoot->AddReg(spLayer);
	TPtr<CKeyContainerNode> spTree = new CKeyContainerNode;
	CRegistryToKeyTree(spRoot, spTree);
	EXPECT_EQ(Describe(spTree), "NAME=wall OTHER=$ForceChild LAST=1 { CLASSNAME=SPECIAL } { CLASSNAME=LAYER TEXTURE=stone } ");

	// A registry node with a name gives its tree node a CLASSNAME key ahead of the others; the
	// unnamed root above got none.
	spCRegistry spNamed = Node("SURFACE", {{"NAME", "floor"}});
	TPtr<CKeyContainerNode> spNamedTree = new CKeyContainerNode;
	CRegistryToKeyTree(spNamed, spNamedTree);
	EXPECT_EQ(Describe(spNamedTree), "CLASSNAME=SURFACE NAME=floor ");
}

TEST(KeyTree, KeyTreeToRegistryRoundTrips)
{
	TPtr<CKeyContainerNode> spTree = new CKeyContainerNode;
	spTree->GetKeys()->AddKey("CLASSNAME", "SURFACE");
	spTree->GetKeys()->AddKey("NAME", "wall");
	TPtr<CKeyContainerNode> spLayer = new CKeyContainerNode;
	spLayer->GetKeys()->AddKey("CLASSNAME", "TLAYER");
	spLayer->GetKeys()->AddKey("TEXTURE", "stone");
	spTree->AddChild(spLayer);
	// With no key but its class, this node becomes a registry leaf. Only a marker value keeps such
	// a leaf from being read back as a plain key.
	TPtr<CKeyContainerNode> spEmpty = new CKeyContainerNode;
	spEmpty->GetKeys()->AddKey("CLASSNAME", "MARK");
	spTree->AddChild(spEmpty);

	spCRegistry spReg((CRegistry*)new CRegistry_Dynamic);
	KeyTreeToRegistry(spTree, spReg);
	EXPECT_STREQ(spReg->GetThisName().Str(), "SURFACE");
	EXPECT_STREQ(spReg->GetThisValue().Str(), "$forcechild");
	// NAME, TLAYER and MARK: the class moved into the node's own name and is not repeated as a
	// child.
	ASSERT_EQ(spReg->GetNumChildren(), 3);
	EXPECT_STREQ(spReg->GetChild(0)->GetThisName().Str(), "NAME");
	EXPECT_STREQ(spReg->GetChild(2)->GetThisName().Str(), "MARK");

	TPtr<CKeyContainerNode> spBack = new CKeyContainerNode;
	CRegistryToKeyTree(spReg, spBack);
	// The texts can match because the class names here are already in capitals and CLASSNAME is
	// the first key of each node, where the way back puts it.
	EXPECT_EQ(Describe(spBack), Describe(spTree));

	// Data values become "$D<j>" children after the keys; class names are upper-cased.
	TPtr<CKeyContainerNode> spData = new CKeyContainerNode;
	spData->GetKeys()->AddKey("CLASSNAME", "node");
	spData->GetData()->AddKey("", "first");
	spCRegistry spDataReg((CRegistry*)new CRegistry_Dynamic);
	KeyTreeToRegistry(spData, spDataReg);
	EXPECT_STREQ(spDataReg->GetThisName().Str(), "NODE");
	ASSERT_EQ(spDataReg->GetNumChildren(), 1);
	EXPECT_STREQ(spDataReg->GetChild(0)->GetThisName().Str(), "$D0");
	EXPECT_STREQ(spDataReg->GetChild(0)->GetThisValue().Str(), "first");
}
