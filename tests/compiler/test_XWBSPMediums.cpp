// Leaf mediums and bounds of BSP construction on hand-built trees in the box 0..100:
// the medium a leaf takes from the brushes that fill it, solid leaves cut off the tree,
// the split nodes that close a leaf at its faces, and the boxes of portal leaves.
#include "BSPBoxFixture.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NBSPBoxTest;
using NTestSupport::CLogCapture;
using NTestSupport::FunctionOf;

namespace
{
// A model of the box 0.._Size whose medium 0 is air and whose node 1 is an empty leaf.
void MakeLeafModel(CXR_BSP_Model& _Model, fp64 _Size = 100)
{
	CXR_MediumDesc Air;
	Air.SetAir();
	_Model.m_lMediums.Add(Air);
	_Model.m_BoundBox = CBox3Dfp64(V(0, 0, 0), V(_Size, _Size, _Size));
	_Model.m_lNodes.Add(CBSP_NodeZdk());
	_Model.m_lNodes.Add(CBSP_NodeZdk());
}

// A brush solid of the kind over the box, with the brush flags.
int AddBrush(CXR_BSP_Model& _Model, const CVec3Dfp64& _Min, const CVec3Dfp64& _Max, int _Kind, int _BrushFlags = 0)
{
	CBoxBrush B;
	B.m_Min = _Min;
	B.m_Max = _Max;
	B.m_Kind = _Kind;
	TPtr<CSolid> spSolid = BrushSolid(B);
	spSolid->m_BrushFlags = _BrushFlags;
	return _Model.m_lspLeafSolids.Add(spSolid);
}

// Node 1 split at x = 50 (normal +x): front leaf 2 (x > 50), back leaf 3 (x < 50).
void MakeSplitModel(CXR_BSP_Model& _Model)
{
	MakeLeafModel(_Model);
	CBSP_NodeZdk& Root = _Model.m_lNodes[1];
	Root.SetPlane(_Model.AddPlane(CPlane3Dfp64(V(1, 0, 0), -50)));
	Root.m_iFront = 2;
	Root.m_iBack = 3;
	CBSP_NodeZdk Leaf;
	Leaf.m_iParent = 1;
	_Model.m_lNodes.Add(Leaf);
	_Model.m_lNodes.Add(Leaf);
}

int MediumFlags(CXR_BSP_Model& _Model, int _iLeaf)
{
	return _Model.m_lMediums[_Model.m_lNodes[_iLeaf].m_iMedium].m_MediumFlags;
}
} // namespace

TEST(XWBSPMediums, LeafTakesTheHigherRankedMediumOfBrushesFillingATenth)
{
	CXR_MediumDesc Liquid;
	Liquid.SetLiquid();
	CXR_MediumDesc Air;
	Air.SetAir();
	struct CCase
	{
		const char* m_pName;
		std::vector<std::pair<fp64, int>> m_lBrushes; // each: the x the brush reaches from 0, its kind
		int m_Flags;
	};
	// The leaf is the box 0..60, whose volume and a 6-unit slice's the solids' single
	// precision sums give exactly (216000 and 21600).
	const CCase lCases[] = {
		{"half in water", {{30, BRUSH_WATER}}, Liquid.m_MediumFlags},
		{"exactly 10 % water", {{6, BRUSH_WATER}}, Air.m_MediumFlags},
		{"11 % water", {{6.6, BRUSH_WATER}}, Liquid.m_MediumFlags},
		{"water outranks fog, first", {{36, BRUSH_WATER}, {48, BRUSH_FOG}}, Liquid.m_MediumFlags},
		{"water outranks fog, last", {{48, BRUSH_FOG}, {36, BRUSH_WATER}}, Liquid.m_MediumFlags},
		{"fog ranks with air: the later brush wins", {{48, BRUSH_FOG}}, Air.m_MediumFlags | XW_MEDIUM_FOG},
	};
	for (const CCase& C : lCases)
	{
		CXR_BSP_Model Model;
		MakeLeafModel(Model, 60);
		for (const auto& B : C.m_lBrushes)
			AddBrush(Model, V(0, 0, 0), V(B.first, 60, 60), B.second);
		CLogCapture Log;
		Model.CalcLeafMediums(0);
		EXPECT_EQ(MediumFlags(Model, 1), C.m_Flags) << C.m_pName;
		EXPECT_TRUE(Model.m_lNodes[1].IsLeaf()) << C.m_pName;
	}

	// A leaf region whose box diagonal reaches 1,000,000 keeps air untested.
	CXR_BSP_Model Huge;
	MakeLeafModel(Huge);
	Huge.m_BoundBox = CBox3Dfp64(V(0, 0, 0), V(600000, 600000, 600000));
	AddBrush(Huge, V(0, 0, 0), V(600000, 600000, 600000), BRUSH_WATER);
	Huge.CalcLeafMediums(0);
	EXPECT_EQ(MediumFlags(Huge, 1), Air.m_MediumFlags);
}

TEST(XWBSPMediums, BrushTypesSelectTheirSolids)
{
	struct CCase
	{
		int m_Type;
		int m_nSolids;
	};
	// Brush flags 0, 0x1, 0x80, 0x100, 0x81: type 0 takes 0 and 0x100, type 1 0x1 and
	// 0x81, type 2 0x80, 0x100 and 0x81.
	const CCase lCases[] = {{0, 2}, {1, 2}, {2, 3}};
	for (const CCase& C : lCases)
	{
		CXR_BSP_Model Model;
		MakeLeafModel(Model);
		for (int Flags : {0, 0x1, 0x80, 0x100, 0x81})
			AddBrush(Model, V(0, 0, 0), V(5, 5, 5), BRUSH_WATER, Flags);
		CLogCapture Log;
		Model.CalcLeafMediums(C.m_Type);
		EXPECT_TRUE(Log.Has("(CalcLeafMediums) Bounding leaves... (2 nodes)"));
		EXPECT_TRUE(Log.Has(CStr("(CalcLeafMediums) %d solids, brushtype %d", C.m_nSolids, C.m_Type).Str())) << C.m_Type;
	}
	CXR_BSP_Model Model;
	MakeLeafModel(Model);
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { Model.CalcLeafMediums(3); }, &Message), "class CXR_BSP_Model::CalcLeafMediums");
	EXPECT_EQ(Message, "Invalid brush-type.");
}

TEST(XWBSPMediums, SolidLeafIsCutOffTheTree)
{
	CXR_BSP_Model Model;
	MakeSplitModel(Model);
	// Leaf 3 (x < 50) lists a face; a solid brush fills x 0..50.
	const int iFace = AddFloor(Model, 10, 10, 10, 50);
	Model.m_lNodes[3].m_iiFaces = Model.m_liFaces.Len();
	Model.m_lNodes[3].m_nFaces = 1;
	Model.m_liFaces.Add(uint32(iFace));
	AddBrush(Model, V(0, 0, 0), V(50, 100, 100), BRUSH_WALL);
	TList_Vector<int32> liSolids;
	liSolids.Add(0);
	Model.GetLeafMediums(1, liSolids);

	EXPECT_EQ(Model.m_lNodes[1].m_iFront, 2);
	EXPECT_EQ(Model.m_lNodes[1].m_iBack, 0);
	const CBSP_NodeZdk Cut = Model.m_lNodes[3];
	EXPECT_EQ(Cut.m_iPlane, 1);
	EXPECT_EQ(Cut.m_iFront, 0);
	EXPECT_EQ(Cut.m_iBack, 0);
	EXPECT_EQ(Cut.m_iiFaces, 0);
	EXPECT_EQ(Model.m_lFaces[iFace].m_nVertices, 0);
	EXPECT_EQ(Model.m_lFaces[iFace].m_iiVertices, 0);
	// The other leaf is air; faces of open leaves name their leaf's medium.
	EXPECT_EQ(MediumFlags(Model, 2) & XW_MEDIUM_AIR, XW_MEDIUM_AIR);

	// The root itself solid: logged, and still cut off.
	CXR_BSP_Model Root;
	MakeLeafModel(Root);
	AddBrush(Root, V(-10, -10, -10), V(110, 110, 110), BRUSH_WALL);
	CLogCapture Log;
	Root.GetLeafMediums(1, liSolids);
	EXPECT_TRUE(Log.Has("That strange situation."));
	EXPECT_EQ(Root.m_lNodes[1].m_iPlane, 1);

	// A parent that does not link to the solid leaf.
	CXR_BSP_Model Broken;
	MakeSplitModel(Broken);
	Broken.m_lNodes[1].m_iBack = 0;
	AddBrush(Broken, V(0, 0, 0), V(50, 100, 100), BRUSH_WALL);
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { Broken.GetLeafMediums(3, liSolids); }, &Message), "class CXR_BSP_Model::GetLeafMediums");
	EXPECT_EQ(Message, "Internal error. 3, 1");
}

TEST(XWBSPMediums, FacesOfAnOpenLeafNameItsMedium)
{
	CXR_BSP_Model Model;
	MakeLeafModel(Model);
	const int iFace = AddFloor(Model, 10, 10, 10, 50);
	Model.m_lNodes[1].m_nFaces = 1;
	Model.m_liFaces.Add(uint32(iFace));
	AddBrush(Model, V(0, 0, 0), V(100, 100, 60), BRUSH_WATER);
	Model.CalcLeafMediums(0);
	// Bounding put the face's plane above the leaf: the leaf is now node 2 (z > 50).
	ASSERT_EQ(Model.m_lNodes.Len(), 3);
	EXPECT_EQ(Model.m_lFaces[iFace].iLeafMedium, Model.m_lNodes[2].m_iMedium);
	CXR_MediumDesc Liquid;
	Liquid.SetLiquid();
	EXPECT_EQ(MediumFlags(Model, 2), Liquid.m_MediumFlags); // 10 of 50 units up: 20 %
}

TEST(XWBSPMediums, BoundLeafAddsANodePerNewFacePlane)
{
	// Node 1 splits at z = 0 (normal +z); leaf 2 above it lists a floor in that plane, a
	// wall at x = 0, a second floor tile and a wall at x = 10.
	CXR_BSP_Model Model;
	MakeLeafModel(Model);
	const int iFloor = AddFloor(Model, 0, 0, 5);
	const int iWall0 = AddWoundFace(Model, {V(0, 0, 0), V(0, 0, 10), V(0, 10, 10), V(0, 10, 0)});
	const int iTile = AddFloor(Model, 5, 0, 5);
	const int iWall10 = AddWoundFace(Model, {V(10, 10, 0), V(10, 10, 10), V(10, 0, 10), V(10, 0, 0)});
	CBSP_NodeZdk& Root = Model.m_lNodes[1];
	Root.SetPlane(Model.m_lFaces[iFloor].m_iPlane);
	Root.m_iFront = 2;
	CBSP_NodeZdk Leaf;
	Leaf.m_iParent = 1;
	Leaf.m_nFaces = 4;
	Leaf.m_iMedium = 0;
	Leaf.m_Flags = XW_BSPNODE_STRUCTURE | XW_BSPNODE_MARK10 | XW_BSPNODE_MARK800;
	for (int f : {iFloor, iWall0, iTile, iWall10})
		Model.m_liFaces.Add(uint32(f));
	Model.m_lNodes.Add(Leaf);

	Model.BoundLeaf(2);
	// The floor and the tile lie in the ancestor's plane; the walls each add a node.
	ASSERT_EQ(Model.m_lNodes.Len(), 5);
	const CBSP_NodeZdk N2 = Model.m_lNodes[2], N3 = Model.m_lNodes[3], N4 = Model.m_lNodes[4];
	EXPECT_EQ(N2.m_iPlane, Model.m_lFaces[iWall0].m_iPlane);
	EXPECT_EQ(N2.m_iFront, 3);
	EXPECT_EQ(N2.m_iBack, 0);
	EXPECT_EQ(N3.m_iPlane, Model.m_lFaces[iWall10].m_iPlane);
	EXPECT_EQ(N3.m_iParent, 2);
	EXPECT_EQ(N3.m_iFront, 4);
	EXPECT_EQ(N3.m_iBack, 0);
	EXPECT_TRUE(N4.IsLeaf());
	EXPECT_EQ(N4.m_iParent, 3);
	EXPECT_EQ(N4.m_nFaces, 4);
	EXPECT_EQ(N4.m_iiFaces, 0);
	EXPECT_EQ(N4.m_Flags, XW_BSPNODE_STRUCTURE);
	EXPECT_EQ(N4.m_iPortalLeaf, 0);
	// The leaf's region now ends at its walls.
	EXPECT_EQ(Model.GetLeaf(V(5, 5, 5)), 4);
	EXPECT_EQ(Model.GetLeaf(V(-5, 5, 5)), 0);
	EXPECT_EQ(Model.GetLeaf(V(15, 5, 5)), 0);

	std::string Message;
	EXPECT_EQ(FunctionOf([&] { Model.BoundLeaf(1); }, &Message), "class CXR_BSP_Model::BoundLeaf");
	EXPECT_EQ(Message, "Not a leaf!");
}

TEST(XWBSPMediums, PortalLeavesGetTheBoxesOfTheirRegions)
{
	CXR_BSP_Model Model;
	MakeSplitModel(Model);
	Model.m_lPortalLeaves.SetLen(3);
	Model.m_lNodes[2].m_Flags = XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE;
	Model.m_lNodes[2].m_iPortalLeaf = 1;
	Model.m_lNodes[3].m_iPortalLeaf = 2; // a plain leaf names a record too
	Model.SetPortalLeafBounds_r(1);
	const CBox3Dfp32 A = Model.m_lPortalLeaves[1].m_BoundBox, B = Model.m_lPortalLeaves[2].m_BoundBox;
	auto Text = [](const CVec3Dfp32& _v) { return std::string(_v.GetFilteredString(0).Str()); };
	EXPECT_EQ(Text(A.m_Min), Text(CVec3Dfp32(50, 0, 0)));
	EXPECT_EQ(Text(A.m_Max), Text(CVec3Dfp32(100, 100, 100)));
	EXPECT_EQ(Text(B.m_Min), Text(CVec3Dfp32(0, 0, 0)));
	EXPECT_EQ(Text(B.m_Max), Text(CVec3Dfp32(50, 100, 100)));
}

TEST(XWBSPMediums, BoundLeafClosesALeafOfManyFacePlanes)
{
	// 600 floor tiles at heights 0.5, 1.5, ...: more planes than a fixed list of 512
	// held; each adds its node, the last record stays the leaf.
	CXR_BSP_Model Model;
	MakeLeafModel(Model, 1000);
	const int nTiles = 600;
	Model.m_lNodes[1].m_nFaces = nTiles;
	for (int i = 0; i < nTiles; i++)
		Model.m_liFaces.Add(uint32(AddFloor(Model, 0, 0, 10, 0.5 + i)));
	Model.BoundLeaf(1);
	ASSERT_EQ(Model.m_lNodes.Len(), 2 + nTiles);
	const int iLeaf = 1 + nTiles;
	EXPECT_TRUE(Model.m_lNodes[iLeaf].IsLeaf());
	EXPECT_EQ(Model.m_lNodes[iLeaf].m_nFaces, nTiles);
	EXPECT_EQ(Model.GetLeaf(V(5, 5, 700)), iLeaf);
	EXPECT_EQ(Model.GetLeaf(V(5, 5, 300)), 0);
}
