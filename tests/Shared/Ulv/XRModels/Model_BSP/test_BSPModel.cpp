// CXR_Model_BSP: construction and destruction, parameters, Clear, the interface
// getters, the class-wide state, and the post-read steps on hand-made models.
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "BSPHandMadeModel.h"
#include "WBSPModel.h"
#include "XRLight.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using NTestSupport::CRenderEnv;
using NTestSupport::MessageOf;
using NTestSupport::RaisedOf;

// The constructor registers the model with the VB context, so a CRenderEnv has to exist before
// this is called.
TPtr<CXR_Model_BSP> NewModel()
{
	return TPtr<CXR_Model_BSP>(new CXR_Model_BSP);
}

using NBSPHandMade::Fill;
using NBSPHandMade::LeafNode;
using NBSPHandMade::SplitNode;

// Sets just the vertex run, _nV entries of m_liVertices from _iiV on. The other members keep their
// defaults, and the face list test relies on the default surface index being 0.
CBSP_Face Face(int _iiV, int _nV)
{
	CBSP_Face F;
	F.m_iiVertices = uint32(_iiV);
	F.m_nVertices = uint32(_nV);
	return F;
}
} // namespace

// ---------------------------------------------------------------------------------
// Construction, destruction and class-wide state
// ---------------------------------------------------------------------------------
TEST(BSPModel, ConstructionDefaultsAndVBContainerRegistration)
{
	CRenderEnv Env;
	// Kept outside the block so that the class number can be compared once the model is gone.
	int iClass = -1;
	{
		TPtr<CXR_Model_BSP> spModel = NewModel();
		EXPECT_FLOAT_EQ(spModel->m_SplineTessLevel, 0.5f);
		EXPECT_EQ(spModel->m_iVBFPFirstID, -1);
		EXPECT_EQ(spModel->m_iView, 0);
		EXPECT_EQ(spModel->m_pView, nullptr);
		EXPECT_EQ(spModel->m_nFogTags, 0);
		EXPECT_EQ(spModel->m_MaxFogTags, 0);
		EXPECT_EQ(spModel->m_RenderFrame, 0);
		EXPECT_EQ(spModel->m_pEngine, nullptr);
		EXPECT_EQ(spModel->m_spMaster.Get(), nullptr);
		EXPECT_EQ(spModel->m_spTempWallmarkContext.Get(), nullptr);
		EXPECT_EQ(spModel->m_spWallmarkContext.Get(), nullptr);
		EXPECT_EQ(spModel->m_lspVBInfo.Len(), 0);
		iClass = spModel->GetVBClass();
		ASSERT_GE(iClass, 0);
		// An id allocated under the model's class must lead back to the model. The cast matters
		// because the container is a base class part, whose address can differ from that of the
		// model.
		const int VBID = Env.m_spVBC->AllocID(iClass, 0);
		EXPECT_EQ(Env.m_spVBC->VB_GetContainer(VBID), static_cast<CXR_VBContainer*>(spModel.Get()));
		// The id was never entered in m_lspVBInfo, so the model does not know of it and the test
		// gives it back itself.
		Env.m_spVBC->FreeID(VBID);
	}
	// Destruction unregisters: the next model takes the freed slot.
	TPtr<CXR_Model_BSP> spNext = NewModel();
	// Getting the same class number again shows that the destructor released it; otherwise the new
	// model would be given another one.
	EXPECT_EQ(spNext->GetVBClass(), iClass);
}

TEST(BSPModel, ConstructionWithoutVBContextFails)
{
	// With -1 as second argument the environment offers no VB context to the constructor.
	CRenderEnv Env(256, -1);
	EXPECT_EQ(MessageOf([] { NewModel(); }), "No VB-context available.");
}

TEST(BSPModel, DestructionGivesBackVBIDsAndDropsTheWorldLightState)
{
	CRenderEnv Env;
	// Lives through the whole test for two reasons: it shows that the light state is dropped
	// although another model exists, and its class is used to allocate the id again.
	TPtr<CXR_Model_BSP> spOther = NewModel();
	int VBID = 0;
	{
		TPtr<CXR_Model_BSP> spModel = NewModel();
		TPtr<CBSP_VBInfo> spInfo = new CBSP_VBInfo;
		VBID = Env.m_spVBC->AllocID(spModel->GetVBClass(), 0);
		spInfo->m_VBID = VBID;
		// The destructor finds the ids to free through this list, so VBID has to be recorded here
		// and not merely allocated.
		spModel->m_lspVBInfo.Add(spInfo);
		spModel->m_lspVBInfo.Add(TPtr<CBSP_VBInfo>(new CBSP_VBInfo)); // id -1: nothing to give back
		CXR_Model_BSP::ms_spWLS = new CXR_WorldLightState;
		EXPECT_EQ(Env.m_spVBC->GetVBIDInfo(VBID).GetFlags(), int(CXR_VBIDFLAGS_ALLOCATED));
	}
	// Flags of 0 mean that the id is no longer allocated; inside the block they were
	// CXR_VBIDFLAGS_ALLOCATED.
	EXPECT_EQ(Env.m_spVBC->GetVBIDInfo(VBID).GetFlags(), 0);
	EXPECT_EQ(CXR_Model_BSP::ms_spWLS.Get(), nullptr) << "dropped even while another BSP model lives";
	EXPECT_EQ(Env.m_spVBC->AllocID(spOther->GetVBClass(), 0), VBID) << "the id is free again";
}

TEST(BSPModel, CreatedByClassName)
{
	CRenderEnv Env;
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_Model_BSP");
	ASSERT_NE(spObj.Get(), nullptr);
	EXPECT_NE(dynamic_cast<CXR_Model_BSP*>(spObj.Get()), nullptr);
	EXPECT_STREQ(spObj->MRTC_ClassName(), "CXR_Model_BSP");
}

TEST(BSPModel, ClassWideStaticsStartEmpty)
{
	// These members belong to the class, so the test holds only if whatever ran earlier in the
	// same process left them as they were.
	EXPECT_EQ(CXR_Model_BSP::ms_spRenderer.Get(), nullptr);
	EXPECT_EQ(CXR_Model_BSP::ms_lspPhongMaps.Len(), 0);
	EXPECT_EQ(CXR_Model_BSP::ms_lPhongData.Len(), 0);
	EXPECT_EQ(CXR_Model_BSP::ms_RenderState.m_Options, 0xFFFFFF9Fu);
}

// ---------------------------------------------------------------------------------
// Parameters, Clear, bounds and interfaces
// ---------------------------------------------------------------------------------
TEST(BSPModel, ParametersAnswerFacesVerticesOneAndTheRenderOptions)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = NewModel();
	spModel->m_lFaces.SetLen(3);
	spModel->m_lVertices.SetLen(7);
	// SetParam(512) changes the options for the whole class, so the old value is kept and put back
	// below for the tests that follow.
	const uint32 Saved = CXR_Model_BSP::ms_RenderState.m_Options;
	struct
	{
		int m_Param;
		int m_Expected;
	} lCases[] = {{4, 3}, {5, 7}, {10, 1}, {512, int(Saved)}, {0, 0}, {1, 0}, {7, 0}, {11, 0}, {513, 0}, {-1, 0}};
	// Parameter 4 answers the number of faces, 5 the number of vertices, 10 a constant 1 and 512
	// the render options. The remaining numbers, -1 among them, answer 0 instead of raising an
	// error.
	for (const auto& Case : lCases)
		EXPECT_EQ(spModel->GetParam(Case.m_Param), Case.m_Expected) << Case.m_Param;

	// Only 512 is taken, and it is class-wide.
	for (int Param : {4, 5, 10, 0, 511})
		spModel->SetParam(Param, 0x1234);
	EXPECT_EQ(CXR_Model_BSP::ms_RenderState.m_Options, Saved);
	spModel->SetParam(512, 0x1234);
	TPtr<CXR_Model_BSP> spOther = NewModel();
	// The value was written through spModel and is read through spOther, which shows that it is
	// not held per model.
	EXPECT_EQ(spOther->GetParam(512), 0x1234);
	EXPECT_EQ(spOther->GetRenderState(), &CXR_Model_BSP::ms_RenderState);
	CXR_Model_BSP::ms_RenderState.m_Options = Saved;

	// The negative values are markers: GetParamfv answers 0 and must leave the caller's array
	// untouched, even for a number that GetParam knows.
	fp32 lValues[2] = {-5.0f, -6.0f};
	EXPECT_EQ(spModel->GetParamfv(4, lValues), 0);
	EXPECT_EQ(lValues[0], -5.0f);
}

TEST(BSPModel, ClearIsNotImplemented)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = NewModel();
	const auto Raised = RaisedOf([&] { spModel->Clear(); });
	// RaisedOf returns the message first and the place that raised it second.
	EXPECT_EQ(Raised.first, "Not implemented.");
	EXPECT_EQ(Raised.second, "class CXR_Model_BSP::Clear");
}

TEST(BSPModel, InterfacesDependOnPortalLeaves)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = NewModel();
	CXR_Model* pModel = spModel.Get();
	// Without portal leaves the scene graph and wallmark interfaces are null, so callers must test
	// them. Fog, view and physics are available even on this empty model.
	EXPECT_EQ(pModel->SceneGraph_GetInterface(), nullptr);
	EXPECT_EQ(pModel->Wallmark_GetInterface(), nullptr);
	EXPECT_EQ(pModel->Fog_GetInterface(), static_cast<CXR_FogInterface*>(spModel.Get()));
	EXPECT_EQ(pModel->View_GetInterface(), static_cast<CXR_ViewClipInterface*>(spModel.Get()));
	EXPECT_EQ(pModel->Phys_GetInterface(), static_cast<CXR_PhysicsModel*>(spModel.Get()));

	spModel->m_lPortalLeaves.SetLen(1);
	EXPECT_EQ(pModel->SceneGraph_GetInterface(), static_cast<CXR_SceneGraphInterface*>(spModel.Get()));
	EXPECT_EQ(pModel->Wallmark_GetInterface(), static_cast<CXR_WallmarkInterface*>(spModel.Get()));
	// GetInterfaceByKind returns a void pointer, so it must hold the address of the interface
	// part. Casting it back would go wrong if it held the address of the whole model.
	EXPECT_EQ(pModel->GetInterfaceByKind(XR_INTERFACE_SCENEGRAPH), static_cast<void*>(pModel->SceneGraph_GetInterface()));
}

TEST(BSPModel, BoundsAndPhysicsSphere)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = NewModel();
	Fill(spModel->m_lVertices, {CVec3Dfp32(1, 2, 2), CVec3Dfp32(-3, 0, 0), CVec3Dfp32(0, 0, -1)});
	spModel->PostRead_Bounds();
	// The radius is the largest vertex distance from the origin plus 0.0001: (1, 2, 2) and (-3, 0,
	// 0) both lie at distance 3.
	EXPECT_FLOAT_EQ(spModel->GetBound_Sphere(), 3.0001f);
	CBox3Dfp32 Box;
	spModel->GetBound_Box(Box);
	// The box is widened by the same 0.0001 on its sides, so the smallest x of -3 becomes -3.0001
	// and the largest z of 2 becomes 2.0001.
	EXPECT_FLOAT_EQ(Box.m_Min.k[0], -3.0001f);
	EXPECT_FLOAT_EQ(Box.m_Min.k[2], -1.0001f);
	EXPECT_FLOAT_EQ(Box.m_Max.k[1], 2.0001f);
	EXPECT_FLOAT_EQ(Box.m_Max.k[2], 2.0001f);

	CMat4Dfp32 Pos;
	Pos.Unit();
	Pos.k[3][0] = 10, Pos.k[3][1] = 20, Pos.k[3][2] = 30;
	CVec3Dfp32 Centre;
	fp32 Radius = 0;
	// The sphere is centred on the translation of the matrix and keeps the radius of the model.
	spModel->Phys_GetBound_Sphere(Pos, Centre, Radius);
	EXPECT_FLOAT_EQ(Radius, 3.0001f);
	EXPECT_EQ(Centre.k[0], 10);
	EXPECT_EQ(Centre.k[2], 30);
}

TEST(BSPModel, InitializeListPtrsFollowsTheArrays)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = NewModel();
	// A leftover count, to show that InitializeListPtrs also sets the fog tags back to 0.
	spModel->m_nFogTags = 5;
	spModel->InitializeListPtrs();
	// An empty array gives a null pointer.
	EXPECT_EQ(spModel->m_pPlanes, nullptr);
	EXPECT_EQ(spModel->m_pLightVertices, nullptr);
	EXPECT_EQ(spModel->m_nFogTags, 0);
	spModel->m_lPlanes.SetLen(2);
	spModel->m_lNodes.SetLen(3);
	spModel->m_lLightVerticesInfo.SetLen(1);
	spModel->m_lLightVertices.SetLen(4);
	spModel->m_liVertices.SetLen(6);
	spModel->m_lPortals.SetLen(1);
	// The cached pointers do not follow the arrays by themselves. This has to run again after an
	// array changes length, since its storage may have moved.
	spModel->InitializeListPtrs();
	EXPECT_EQ(spModel->m_pPlanes, spModel->m_lPlanes.GetBasePtr());
	EXPECT_EQ(spModel->m_pNodes, spModel->m_lNodes.GetBasePtr());
	EXPECT_EQ(spModel->m_piVertices, spModel->m_liVertices.GetBasePtr());
	EXPECT_EQ(spModel->m_pLightVerticesInfo, spModel->m_lLightVerticesInfo.GetBasePtr());
	EXPECT_EQ(spModel->m_pLightVertices, spModel->m_lLightVertices.GetBasePtr());
	EXPECT_EQ(spModel->m_pPortals, spModel->m_lPortals.GetBasePtr());
	// m_Tree keeps its own copies of the node pointer and the counts, so they must be refreshed in
	// the same step.
	EXPECT_EQ(spModel->m_Tree.m_pNodes, spModel->m_lNodes.GetBasePtr());
	EXPECT_EQ(spModel->m_Tree.m_nNodes, 3);
	EXPECT_EQ(spModel->m_Tree.m_nPlanes, 2);
}

// ---------------------------------------------------------------------------------
// Post-read steps on hand-made models
// ---------------------------------------------------------------------------------
TEST(BSPModelPostRead, SplineTessLevelIsClampedFromTheEnvironment)
{
	CRenderEnv Env;
	{
		TPtr<CXR_Model_BSP> spModel = NewModel();
		spModel->m_SplineTessLevel = 0.25f;
		spModel->PostRead_TessLevel();
		EXPECT_FLOAT_EQ(spModel->m_SplineTessLevel, 0.25f) << "no system: the level is kept";
	}
	struct
	{
		const char* m_pValue;
		fp32 m_Expected;
	} lCases[] = {{"1.7", 1.0f}, {"-0.2", 0.0f}, {"0.3", 0.3f}, {nullptr, 0.5f}};
	// Values outside 0 to 1 are clamped, so 1.7 becomes 1 and -0.2 becomes 0. Without the key the
	// 0.5 from the constructor stays.
	for (const auto& Case : lCases)
	{
		// Made anew for each case so that a key set in one does not reach the next.
		NTestSupport::CSystemScope System;
		if (Case.m_pValue)
			System.m_pSystem->GetEnvironment()->SetKey("XR_SPLINETESSLEVEL", Case.m_pValue);
		TPtr<CXR_Model_BSP> spModel = NewModel();
		spModel->PostRead_TessLevel();
		EXPECT_NEAR(spModel->m_SplineTessLevel, Case.m_Expected, 1e-6f) << (Case.m_pValue ? Case.m_pValue : "absent");
		EXPECT_EQ(System.m_pSystem->GetEnvironment()->FindIndex("XR_SPLINETESSLEVEL") >= 0, Case.m_pValue != nullptr)
			<< "reading adds no key";
	}
}

TEST(BSPModelPostRead, AxisHintsOfSplitPlanes)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = NewModel();
	// Makes the slanted normal (s, s, 0) unit length, since s * s + s * s = 1.
	const fp32 s = std::sqrt(0.5f);
	Fill(spModel->m_lPlanes,
		{CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0), CPlane3Dfp32(CVec3Dfp32(0, 0, -1), 5), CPlane3Dfp32(CVec3Dfp32(1, 0, 0), 0),
			CPlane3Dfp32(CVec3Dfp32(0, -1, 0), 0), CPlane3Dfp32(CVec3Dfp32(s, s, 0), 0)});
	CBSP_Node Leaf = LeafNode(0, 0, 0, XW_NODE_LEAF);
	Fill(spModel->m_lNodes, {CBSP_Node(), SplitNode(1, 0, 0, 0), SplitNode(2, 0, 0, 0), SplitNode(3, 0, 0, 0),
		SplitNode(4, 0, 0, 0), Leaf});
	// A flag that is present beforehand must survive next to the hint.
	spModel->m_lNodes[1].m_Flags = 1;
	spModel->PostRead_AxisHints();
	// The hint is stored as a multiple of 16 and added to the flags. Plane 1 faces -z and gives 7,
	// so node 1 ends at 7 * 16 + 1 = 113; plane 2 faces +x and gives 1, and plane 3 faces -y and
	// gives 6.
	EXPECT_EQ(spModel->m_lNodes[1].m_Flags, 7 * 16 + 1);
	EXPECT_EQ(spModel->m_lNodes[2].m_Flags, 1 * 16);
	EXPECT_EQ(spModel->m_lNodes[3].m_Flags, 6 * 16);
	EXPECT_EQ(spModel->m_lNodes[4].m_Flags, 0) << "a slanted plane adds nothing";
	EXPECT_EQ(spModel->m_lNodes[5].m_Flags, XW_NODE_LEAF) << "leaves get no hint";
}

TEST(BSPModelPostRead, PhysicsPolygonsDropStraightContinuations)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = NewModel();
	// A square with an extra vertex in the middle of one edge, and a plain square.
	Fill(spModel->m_lVertices, {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(2, 0, 0), CVec3Dfp32(2, 2, 0),
		CVec3Dfp32(0, 2, 0)});
	// Face 0 reads entries 0 to 4 and face 1 entries 5 to 8. Vertex 1 lies on the straight line
	// from vertex 0 to vertex 2, so it adds no corner to face 0.
	const uint16 liV[] = {0, 1, 2, 3, 4, 0, 2, 3, 4};
	spModel->m_liVertices.Insertx(0, liV, 9);
	Fill(spModel->m_lFaces, {Face(0, 5), Face(5, 4)});
	spModel->CreatePhysVertIndices();
	const CBSP_Face& F0 = spModel->m_lFaces[0];
	ASSERT_EQ(F0.GetPhysCount(), 4);
	EXPECT_EQ(F0.GetPhysStart(), 9) << "appended behind the stored runs";
	// The nine stored entries stay, and the four corners of face 0 are added behind them, which
	// makes 13. Face 1 adds nothing because it can use its own run.
	ASSERT_EQ(spModel->m_liVertices.Len(), 13);
	const uint16 liExpected[] = {0, 2, 3, 4};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(spModel->m_liVertices[9 + i], liExpected[i]);
	EXPECT_EQ(spModel->m_lFaces[1].GetPhysStart(), 5) << "nothing dropped: the own run";
	EXPECT_EQ(spModel->m_lFaces[1].GetPhysCount(), 4);
	// Appending can move the array, so a pointer taken before CreatePhysVertIndices must not be
	// used after it.
	EXPECT_EQ(spModel->m_piVertices, spModel->m_liVertices.GetBasePtr()) << "pointers refreshed";
}

TEST(BSPModelPostRead, PhysicsPolygonsRefuseBadRuns)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = NewModel();
	Fill(spModel->m_lVertices, {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)});
	// Index 7 is past the three vertices, while the run itself fits the list.
	const uint16 liV[] = {0, 1, 7};
	spModel->m_liVertices.Insertx(0, liV, 3);
	Fill(spModel->m_lFaces, {Face(0, 3)});
	EXPECT_THROW(spModel->CreatePhysVertIndices(), CCException);
	// The index is repaired first, so the next failure comes from the run alone: three entries
	// from entry 1 on would need entry 3, and the list ends at entry 2.
	spModel->m_liVertices[2] = 2;
	spModel->m_lFaces[0] = Face(1, 3);
	EXPECT_THROW(spModel->CreatePhysVertIndices(), CCException);
}

TEST(BSPModelPostRead, StructureLeavesAndPortalLeafBounds)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = NewModel();
	Fill(spModel->m_lPlanes, {CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0), CPlane3Dfp32(CVec3Dfp32(1, 0, 0), 0)});
	Fill(spModel->m_lVertices, {CVec3Dfp32(-1, 0, 0), CVec3Dfp32(-2, 3, 0), CVec3Dfp32(-1, 0, 4)});
	const uint16 liV[] = {0, 1, 2};
	spModel->m_liVertices.Insertx(0, liV, 3);
	Fill(spModel->m_lFaces, {Face(0, 3)});
	Fill<uint16>(spModel->m_liFaces, {0});
	// Node 1 splits; its back is structure leaf 2 (portal leaf 2, one face), its front a
	// solid leaf. Portal leaves 0 and 1 are referred to by no node.
	Fill(spModel->m_lNodes, {CBSP_Node(), SplitNode(1, 3, 2, 0), LeafNode(1, 1, 0, XW_NODE_LEAF | XW_NODE_STRUCTURE, 2),
		LeafNode(1, 0, 0)});
	spModel->m_lPortalLeaves.SetLen(3);
	// A box away from the origin, so that the zeros expected for this leaf must come from the
	// post-read steps.
	spModel->m_lPortalLeaves[0].m_FaceBoundBox = CBox3Dfp32(CVec3Dfp32(5, 5, 5), CVec3Dfp32(6, 6, 6));
	spModel->PostRead_StructureLeaves();
	// One node is a structure leaf, yet the count is 3: it covers the portal leaf numbers 0 to 2
	// and not the nodes.
	EXPECT_EQ(spModel->m_nStructureLeaves, 3);
	EXPECT_EQ(spModel->m_lPortalLeaves[2].m_iNode, 2);
	EXPECT_EQ(spModel->m_lPortalLeaves[0].m_iNode, 0);
	// Runs after PostRead_StructureLeaves, which fills in m_iNode. That node leads to the faces of
	// the portal leaf, here the one triangle with x from -2 to -1, y from 0 to 3 and z from 0 to
	// 4.
	spModel->PostRead_PortalLeafBounds();
	const CBox3Dfp32& B = spModel->m_lPortalLeaves[2].m_FaceBoundBox;
	EXPECT_EQ(B.m_Min.k[0], -2);
	EXPECT_EQ(B.m_Max.k[1], 3);
	EXPECT_EQ(B.m_Max.k[2], 4);
	const CBox3Dfp32& Z = spModel->m_lPortalLeaves[0].m_FaceBoundBox;
	EXPECT_EQ(Z.m_Min.k[0], 0);
	EXPECT_EQ(Z.m_Max.k[2], 0) << "a leaf without node keeps the zero box";

	// A structure leaf naming a portal leaf past the list is refused.
	spModel->m_lNodes[2].m_iPortalLeaf = 3;
	// There are three portal leaves, so 3 is the first number refused.
	EXPECT_THROW(spModel->PostRead_StructureLeaves(), CCException);
}

TEST(BSPModelPostRead, LightVolumeGroupsAreChained)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = NewModel();
	// Four volumes of 2 * 2 * 2 = 8 points share this array, and volume i starts at point 8 * i.
	spModel->m_lLightVolume.SetLen(8 * 4);
	spModel->m_lLightVolumeInfo.SetLen(4);
	for (int i = 0; i < 4; i++)
	{
		CBSP_LightVolumeInfo& Info = spModel->m_lLightVolumeInfo[i];
		Info.m_nCellsX = Info.m_nCellsY = Info.m_nCellsZ = 2;
		Info.m_iFirstPoint = uint32(8 * i);
	}
	spModel->m_lLightVolumeInfo[0].m_nGroupVolumes = 3; // 0, 1, 2 form a group; 3 stands alone
	spModel->m_lLightVolumeInfo[3].m_nGroupVolumes = 1;
	spModel->PostRead_LightVolumes();
	const CBSP_LightVolumeInfo* pInfo = spModel->m_lLightVolumeInfo.GetBasePtr();
	// A group size of 3 on record 0 links records 0, 1 and 2, and the last of them ends the chain
	// with a null pointer.
	EXPECT_EQ(pInfo[0].m_pNext, &pInfo[1]);
	EXPECT_EQ(pInfo[1].m_pNext, &pInfo[2]);
	EXPECT_EQ(pInfo[2].m_pNext, nullptr);
	EXPECT_EQ(pInfo[3].m_pNext, nullptr);
	EXPECT_EQ(pInfo[3].m_pPoints, &spModel->m_lLightVolume[24]);

	// A group that runs past the array ends at its last record; a grid past the points
	// is refused.
	spModel->m_lLightVolumeInfo[3].m_nGroupVolumes = 5;
	// A group of 5 starting at record 3 would reach record 7, but the array ends at record 3, so
	// the chain stops there without an error.
	spModel->PostRead_LightVolumes();
	EXPECT_EQ(pInfo[3].m_pNext, nullptr);
	// Eight points from 25 on would end at 33, past the 32 that exist.
	spModel->m_lLightVolumeInfo[3].m_iFirstPoint = 25;
	EXPECT_THROW(spModel->PostRead_LightVolumes(), CCException);
}

TEST(BSPModelPostRead, TagListsAreSharedWithTheMaster)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spMaster = NewModel();
	spMaster->m_lFaces.SetLen(40);
	spMaster->PostRead_TagLists();
	EXPECT_EQ(spMaster->m_liTagFaces.Len(), 40);
	EXPECT_EQ(spMaster->m_lTagBatch.Len(), 40);
	// One bit per face plus spare bytes: 40 faces need 5 bytes and get 71 / 8 = 8.
	EXPECT_EQ(spMaster->m_lFaceTagBits.Len(), (40 + 31) / 8);
	EXPECT_EQ(spMaster->m_liFaceTagged.Len(), 40);
	EXPECT_EQ(spMaster->m_liTagFaces[39], 0);

	TPtr<CXR_Model_BSP> spSub = NewModel();
	spSub->m_spMaster = spMaster.Get();
	spSub->m_lFaces.SetLen(3000);
	spSub->PostRead_TagLists();
	EXPECT_EQ(spMaster->m_liTagFaces.Len(), 3000) << "the shared list grew";
	// The batch list follows the number of faces up to 2048, so it had 40 entries before and stops
	// at 2048 for 3000 faces.
	EXPECT_EQ(spMaster->m_lTagBatch.Len(), 2048);
	// The bits are sized by the sub-model's own faces: 3031 / 8 = 378 bytes, of which 3000 faces
	// need 375.
	EXPECT_EQ(spSub->m_lFaceTagBits.Len(), (3000 + 31) / 8);
	spSub->m_liTagFaces[5] = 77;
	EXPECT_EQ(spMaster->m_liTagFaces[5], 77) << "one block, seen by both";
	// The entries gained by growing must read as 0, up to the last one.
	EXPECT_EQ(spSub->m_liTagFaces[2999], 0);
	EXPECT_EQ(spSub->m_nLightTagged, 0);

	// A smaller sub-model keeps the master's longer lists.
	TPtr<CXR_Model_BSP> spSmall = NewModel();
	spSmall->m_spMaster = spMaster.Get();
	spSmall->m_lFaces.SetLen(2);
	spSmall->PostRead_TagLists();
	// Two faces would need two entries, but the shared list is not cut down, because the master
	// and the larger sub-model still use it.
	EXPECT_EQ(spSmall->m_liTagFaces.Len(), 3000);
}

TEST(BSPModelPostRead, FaceListsFilterBySurfaceAndMaskWithoutDuplicates)
{
	CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = NewModel();
	TPtr<CXW_Surface> spMirror = new CXW_Surface;
	spMirror->m_Flags = XW_SURFFLAGS_REFLECTION;
	TPtr<CXW_Surface> spPlain = new CXW_Surface;
	spPlain->m_Flags = 0;
	spModel->m_lspSurfaces.Add(spPlain);
	spModel->m_lspSurfaces.Add(spMirror);
	Fill(spModel->m_lFaces, {Face(0, 0), Face(0, 0), Face(0, 0)});
	spModel->m_lFaces[1].m_iSurface = 1;
	// Face 0 is in both leaves; face 1 (the mirror) only in the back leaf.
	Fill<uint16>(spModel->m_liFaces, {0, 2, 0, 1});
	spModel->m_lPlanes.SetLen(2);
	Fill(spModel->m_lNodes, {CBSP_Node(), SplitNode(1, 2, 3, 0), LeafNode(1, 2, 0), LeafNode(1, 2, 2)});
	uint16 liList[8] = {};
	// The front leaf is walked first and gives faces 0 and 2. The back leaf then offers 0 and 1,
	// and 0 is skipped because it is already listed, so the result is 0, 2, 1.
	ASSERT_EQ(spModel->GetFaceList_r(1, liList, 0, 8), 3);
	EXPECT_EQ(liList[0], 0);
	EXPECT_EQ(liList[1], 2);
	EXPECT_EQ(liList[2], 1);
	// A surface of -1 accepts faces of either surface, so the mask alone decides and leaves the
	// mirror face.
	ASSERT_EQ(spModel->GetFaceList_r(1, liList, 0, 8, -1, XW_SURFFLAGS_REFLECTION), 1);
	EXPECT_EQ(liList[0], 1);
	// Surface 0 without a mask keeps faces 0 and 2 and drops the mirror face.
	EXPECT_EQ(spModel->GetFaceList_r(1, liList, 0, 8, 0), 2);
	// The back leaf's two faces do not fit what the front leaf left of three.
	const auto Raised = RaisedOf([&] { spModel->GetFaceList_r(1, liList, 0, 3); });
	// The list would have held just the three different faces, yet the call fails. The room is
	// checked against the full face count of a leaf before duplicates are dropped: the front leaf
	// leaves 3 - 2 = 1 entry, and the back leaf asks for two.
	EXPECT_EQ(Raised.first, "Insufficient space in target array.");
	EXPECT_EQ(Raised.second, "class CXR_Model_BSP::GetFaceList_r");
}
