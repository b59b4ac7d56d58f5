// The world file: CXWorld::Write and CXWorld::Read on a world built from a small map,
// its top-level entries, the run-time multi model loading it, light maps gathered for
// the file and handed back, the write through a temporary file, damaged files and every
// truncation of a written world.
#include "XWWorldFileFixture.h"

#include "CSplineBrush.h"
#include "FuzzSeeds.h"
#include "LogCapture.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "TwoNodeNavGraph.h"
#include "WModel_Multi.h"
#include "WTriMesh.h"
#include "XRBlockNav.h"
#include "XRNavGraph.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace NXWFileTest;
using NTestSupport::MessageOf;

namespace
{
const char* const g_pFolder = "RAM:xwworld";

class CXWWorldFileTest : public ::testing::Test
{
protected:
	NTestSupport::CRenderEnv m_Env;
	NTestSupport::CSurfaceContextScope m_SC;
	NTestSupport::CLogCapture m_Log;
	NTestSupport::CTempFolder m_Dir;
	TPtr<CXWorld> m_spWorld;

	void SetUp() override
	{
		m_spWorld = BuildTwoRoomWorld(g_pFolder);
		m_spWorld->m_OutputFile = m_Dir.File("Worlds/tworooms.XW").c_str();
	}
	std::string Output() const { return m_spWorld->m_OutputFile.Str(); }
	TPtr<CXWorld> ReadWorld(const std::string& _Path)
	{
		TPtr<CXWorld> spWorld = new CXWorld;
		spWorld->Read(CStr(_Path.c_str()));
		return spWorld;
	}
	// Every model's light maps: per lit face its infos' bytes and texels.
	static std::vector<std::vector<fp32>> LightMapsOf(CXWorld& _World, std::vector<int>& _lInfoBytes)
	{
		std::vector<std::vector<fp32>> l;
		for (int m = 0; m < _World.m_lspModels.Len(); m++)
		{
			CXR_BSP_Model& M = *_World.m_lspModels[m];
			for (int f = 0; f < M.m_lFaces.Len(); f++)
			{
				const CBSP_FaceZdk& F = M.m_lFaces[f];
				if (!(F.m_Flags & XW_BSPFACE_LIGHTMAP))
					continue;
				l.push_back(Texels(*M.m_lspLightMaps[F.m_iLightInfo]));
				_lInfoBytes.push_back(M.m_lLightMapInfo[F.m_iLightInfo].m_CoordBias);
				_lInfoBytes.push_back(F.m_iLightInfo);
			}
		}
		return l;
	}
};
} // namespace

// The top level: BSPMODELS with one directory per model, no RESOURCES without
// resources, OBJECTATTRIBS with the entity count; each model's flags ORed with the
// world's. The run-time multi model loads it, and a second write gives the same bytes.
TEST_F(CXWWorldFileTest, TopLevelEntriesAndTheRunTimeModelLoadsTheWorld)
{
	m_spWorld->m_Flags = 0x0002;
	const int32 DoorFlags = m_spWorld->m_lspModels[1]->m_BuildFlags;
	m_spWorld->Write();
	EXPECT_EQ(m_spWorld->m_lspModels[0]->m_BuildFlags & 0x0002, 0x0002);
	EXPECT_EQ(m_spWorld->m_lspModels[1]->m_BuildFlags, DoorFlags | 0x0002);

	const CDFLevel Top = ReadTree(Output());
	EXPECT_EQ(Names(Top), (std::vector<std::string>{"BSPMODELS", "OBJECTATTRIBS"}));
	const CDFNode& Models = Top[0];
	EXPECT_EQ(Models.m_UD1, 2);
	EXPECT_EQ(Models.m_UD2, 0);
	EXPECT_TRUE(Models.m_Data.empty());
	ASSERT_EQ(Models.m_lChildren.size(), 2u);
	for (const CDFNode& Model : Models.m_lChildren)
	{
		EXPECT_EQ(Model.m_Name, "BSPMODEL");
		EXPECT_EQ(Model.m_UD1, 0);
		EXPECT_TRUE(Model.m_bDir);
		EXPECT_EQ(Model.m_lChildren.at(0).m_Name, "VERSION");
	}
	EXPECT_TRUE(Find(Models.m_lChildren[0].m_lChildren, "PORTALS"));
	EXPECT_FALSE(Find(Models.m_lChildren[1].m_lChildren, "PORTALS"));
	EXPECT_EQ(Top[1].m_UD1, m_spWorld->m_lspObjectAttributes.Len());
	EXPECT_EQ(Top[1].m_UD1, 3);

	// The run-time model: both models, the door placed by its attributes.
	{
		CXR_Model_Multi Multi;
		ASSERT_TRUE(Multi.CreateFromXW(Output().c_str()));
		EXPECT_EQ(Multi.m_lspModels.Len(), 2);
	}

	const std::vector<uint8> First = FileBytes(Output());
	m_spWorld->Write();
	EXPECT_EQ(FileBytes(Output()), First);
	// No temporary file is left beside it.
	EXPECT_FALSE(CDiskUtil::FileExists(CStr((Output() + ".tmp").c_str())));
}

// Resources, entities, a transit zone beside the world, and reading back: the same
// top-level entries in the same order, the resources' bytes and the entities' keys.
TEST_F(CXWWorldFileTest, ResourcesEntitiesAndZonesReadBackInOrder)
{
	TList_Vector<uint8> lRes;
	for (uint8 b : {1, 2, 3, 0, 255})
		lRes.Add(b);
	m_spWorld->m_llResources.Add(lRes);
	m_spWorld->m_llResources.Add(TList_Vector<uint8>());
	TPtr<CXWorld> spZone = BuildTwoRoomWorld(g_pFolder);
	spZone->m_SourcePath = "ZONE1.XTZ";
	m_spWorld->m_lspTransitZones.Add(spZone);
	m_spWorld->Write();

	const std::string Zone = m_Dir.File("Worlds/ZONE1.XTZ");
	EXPECT_TRUE(m_Log.Has("    Writing transitzone: " + Zone));
	EXPECT_EQ(Names(ReadTree(Zone)), (std::vector<std::string>{"BSPMODELS", "OBJECTATTRIBS"}));
	EXPECT_EQ(ReadWorld(Zone)->m_lspModels.Len(), 2);

	const CDFLevel Top = ReadTree(Output());
	EXPECT_EQ(Names(Top), (std::vector<std::string>{"BSPMODELS", "RESOURCES", "OBJECTATTRIBS"}));
	EXPECT_EQ(Top[1].m_UD1, 2);
	ASSERT_EQ(Top[1].m_lChildren.size(), 2u);
	EXPECT_EQ(Top[1].m_lChildren[0].m_Data, (std::vector<uint8>{1, 2, 3, 0, 255}));
	EXPECT_TRUE(Top[1].m_lChildren[1].m_Data.empty());

	TPtr<CXWorld> spRead = ReadWorld(Output());
	EXPECT_EQ(spRead->m_SourcePath.Str(), Output());
	EXPECT_EQ(spRead->m_OutputFile.Str(), Output());
	EXPECT_EQ(spRead->m_BasePath.Str(), m_Dir.File("Worlds/"));
	ASSERT_EQ(spRead->m_llResources.Len(), 2);
	EXPECT_EQ(spRead->m_llResources[0].Len(), 5);
	EXPECT_EQ(spRead->m_llResources[0][4], 255);
	ASSERT_EQ(spRead->m_lspObjectAttributes.Len(), 3);
	for (int e = 0; e < 3; e++)
	{
		const CRegistry* pA = m_spWorld->m_lspObjectAttributes[e];
		const CRegistry* pB = spRead->m_lspObjectAttributes[e];
		ASSERT_EQ(pB->GetNumChildren(), pA->GetNumChildren());
		for (int k = 0; k < pA->GetNumChildren(); k++)
		{
			EXPECT_EQ(std::string(pB->GetName(k).Str()), std::string(pA->GetName(k).Str()));
			EXPECT_EQ(std::string(pB->GetChild(k)->GetThisValue().Str()), std::string(pA->GetChild(k)->GetThisValue().Str()));
		}
	}

	// Written again from what was read: the same entries.
	spRead->m_lspTransitZones.Clear();
	spRead->m_OutputFile = m_Dir.File("again.XW").c_str();
	spRead->Write();
	const CDFLevel Again = ReadTree(m_Dir.File("again.XW"));
	EXPECT_EQ(Names(Again), Names(Top));
	EXPECT_EQ(Again[2].m_Data, Top[2].m_Data);
}

// A navigation grid and graph: their directories stand last, grid before graph, each
// with no data and user words 0, 0; the world read back holds the same cells and nodes.
// Every top-level entry but OBJECTATTRIBS has no data, and every one has user word 2 = 0.
TEST_F(CXWWorldFileTest, TheNavigationGridAndGraphAreWrittenLastAndReadBack)
{
	TPtr<CXR_BlockNav_GridBuilder> spGrid = NTestSupport::StripedGrid();
	TPtr<CXR_NavGraph_Writer> spGraph = NTestSupport::TwoNodeNavGraph();
	TList_Vector<uint8> lRes;
	lRes.Add(7);
	m_spWorld->m_llResources.Add(lRes);
	m_spWorld->m_spNavGrid = spGrid.Get();
	m_spWorld->m_spNavGraph = spGraph;
	m_spWorld->Write();

	const CDFLevel Top = ReadTree(Output());
	EXPECT_EQ(Names(Top),
		(std::vector<std::string>{"BSPMODELS", "RESOURCES", "OBJECTATTRIBS", "NAVIGATIONGRID", "NAVIGATIONGRAPH"}));
	for (const CDFNode& E : Top)
	{
		SCOPED_TRACE(E.m_Name);
		EXPECT_EQ(E.m_UD2, 0);
		EXPECT_EQ(E.m_Data.empty(), E.m_Name != "OBJECTATTRIBS");
		EXPECT_EQ(E.m_bDir, E.m_Name != "OBJECTATTRIBS");
		if (E.m_Name == "NAVIGATIONGRID" || E.m_Name == "NAVIGATIONGRAPH")
		{
			EXPECT_EQ(E.m_UD1, 0);
			EXPECT_FALSE(E.m_lChildren.empty());
		}
	}
	const CDFNode& Res = Top.at(1);
	ASSERT_EQ(Res.m_lChildren.size(), 1u);
	EXPECT_EQ(Res.m_lChildren[0].m_Name, "RESOURCE");
	EXPECT_EQ(Res.m_lChildren[0].m_UD1, 0);
	EXPECT_EQ(Res.m_lChildren[0].m_UD2, 0);
	EXPECT_FALSE(Res.m_lChildren[0].m_bDir);
	for (const CDFNode& Model : Top[0].m_lChildren)
	{
		EXPECT_EQ(Model.m_UD2, 0);
		EXPECT_TRUE(Model.m_Data.empty());
	}

	TPtr<CXWorld> spRead = ReadWorld(Output());
	ASSERT_TRUE(spRead->m_spNavGrid);
	ASSERT_TRUE(spRead->m_spNavGraph);
	spRead->m_spNavGrid->Create(4);
	// Tile 1 along x: plane 0 sets every other cell, plane 1 the cells of its odd bytes.
	EXPECT_EQ(spRead->m_spNavGrid->CellGridDim.x, spGrid->CellGridDim.x);
	for (int z = 0; z < 2; z++)
		for (int x = 12; x < 28; x++)
		{
			const TVector3Int32 Cell(x, 0, z);
			EXPECT_EQ(spRead->m_spNavGrid->GetCellValue(Cell), spGrid->GetCellValue(Cell)) << x << " " << z;
		}
	EXPECT_EQ(spRead->m_spNavGrid->GetCellValue(TVector3Int32(16, 0, 0)), 1);
	EXPECT_EQ(spRead->m_spNavGrid->GetCellValue(TVector3Int32(24, 0, 0)), 3);
	EXPECT_EQ(spRead->m_spNavGrid->GetCellValue(TVector3Int32(2, 0, 0)), 0);
	ASSERT_EQ(spRead->m_spNavGraph->GetNumNodes(), 2);
	EXPECT_EQ(spRead->m_spNavGraph->m_NodeSpacing, 32);
	EXPECT_EQ(spRead->m_spNavGraph->m_lNodes[1].m_Pos.k[0], 42);
	EXPECT_EQ(spRead->m_spNavGraph->m_lEdges[0].m_iNode, 1);
	EXPECT_EQ(spRead->m_spNavGraph->m_lEdges[1].m_Cost, 9);
}

// A world without entities still has OBJECTATTRIBS, with no data.
TEST_F(CXWWorldFileTest, AWorldWithoutEntitiesHasAnEmptyObjectAttribsEntry)
{
	m_spWorld->m_lspObjectAttributes.Clear();
	m_spWorld->Write();
	const CDFLevel Top = ReadTree(Output());
	const CDFNode* pAttribs = Find(Top, "OBJECTATTRIBS");
	ASSERT_TRUE(pAttribs);
	EXPECT_EQ(pAttribs->m_UD1, 0);
	EXPECT_TRUE(pAttribs->m_Data.empty());
	EXPECT_EQ(ReadWorld(Output())->m_lspObjectAttributes.Len(), 0);
}

// Light maps of both models: in the file all of them are model 0's, with one cluster
// texture per cluster; after the write and after a read every model has its own back,
// in face order, with the same texels.
TEST_F(CXWWorldFileTest, LightMapsAreGatheredIntoModelZeroAndHandedBackInFaceOrder)
{
	LightFaces(*m_spWorld->m_lspModels[0], 10);
	LightFaces(*m_spWorld->m_lspModels[1], 100);
	std::vector<int> lBytesBefore;
	const std::vector<std::vector<fp32>> Before = LightMapsOf(*m_spWorld, lBytesBefore);
	const int n0 = m_spWorld->m_lspModels[0]->m_lLightMapInfo.Len(), n1 = m_spWorld->m_lspModels[1]->m_lLightMapInfo.Len();
	ASSERT_GT(n0, 0);
	ASSERT_GT(n1, 0);
	m_spWorld->Write();

	const CDFLevel Top = ReadTree(Output());
	const CDFLevel& M0 = Top[0].m_lChildren[0].m_lChildren;
	const CDFLevel& M1 = Top[0].m_lChildren[1].m_lChildren;
	ASSERT_TRUE(Find(M0, "LIGHTMAPINFO2"));
	EXPECT_EQ(Find(M0, "LIGHTMAPINFO2")->m_UD1, n0 + n1);
	EXPECT_EQ(Find(M0, "LIGHTMAPS2")->m_UD1, n0 + n1);
	const CDFNode* pClusters = Find(M0, "LIGHTMAPCLUSTERS2");
	ASSERT_TRUE(pClusters);
	const CDFNode* pLM3 = Find(M0, "LIGHTMAPS3");
	ASSERT_TRUE(pLM3);
	ASSERT_EQ(pLM3->m_lChildren.size(), 1u);
	int nImages = 0;
	for (const CDFNode& N : pLM3->m_lChildren[0].m_lChildren)
		nImages += N.m_Name == "IMAGE";
	EXPECT_EQ(nImages, pClusters->m_UD1);
	for (const char* pName : {"LIGHTMAPINFO2", "LIGHTMAPS2", "LIGHTMAPS3", "LIGHTMAPCLUSTERS2"})
		EXPECT_FALSE(Find(M1, pName)) << pName;

	// Handed back after the write, then after a read.
	std::vector<int> lBytesAfter;
	EXPECT_EQ(LightMapsOf(*m_spWorld, lBytesAfter), Before);
	EXPECT_EQ(m_spWorld->m_lspModels[1]->m_lLightMapInfo.Len(), n1);
	TPtr<CXWorld> spRead = ReadWorld(Output());
	std::vector<int> lBytesRead;
	EXPECT_EQ(LightMapsOf(*spRead, lBytesRead), Before);
	EXPECT_EQ(lBytesRead, lBytesBefore);
	EXPECT_EQ(spRead->m_lspModels[0]->m_lLightMapInfo.Len(), n0);
	EXPECT_EQ(spRead->m_lspModels[1]->m_lLightMapInfo.Len(), n1);

	// The run-time model loads the light maps and the clusters.
	CXR_Model_Multi Multi;
	ASSERT_TRUE(Multi.CreateFromXW(Output().c_str()));
}

namespace
{
// A flat four-edged spline brush of one face, lit by light maps as lighting leaves it:
// _n infos and images of its own from the model's next one on (byte 0 = _Seed + k).
void AddLitSplineBrush(CXR_BSP_Model& _M, int _n, int _Seed)
{
	TPtr<CSplineBrush> spBrush = new CSplineBrush;
	int iV[4];
	const CVec3Dfp32 lCorners[4] = {CVec3Dfp32(272, 112, 8), CVec3Dfp32(304, 112, 8), CVec3Dfp32(304, 144, 8), CVec3Dfp32(272, 144, 8)};
	for (int k = 0; k < 4; k++)
		iV[k] = spBrush->m_lVertices.Add(lCorners[k]);
	uint32 lE[4];
	for (int k = 0; k < 4; k++)
		lE[k] = uint32(spBrush->AddEdge(iV[k], iV[(k + 1) & 3], CVec3Dfp32(0, 0, 0)));
	spBrush->AddFace(lE[0], lE[1], lE[2], lE[3]);
	spBrush->m_lSurfaceNames.Add(_M.m_lspSurfaces[0]->m_Name);
	CSplineBrush_Face& Face = spBrush->m_lFaces[0];
	Face.m_iSurface = 0;
	Face.m_Flags |= SPLINEBRUSH_FACE_LIGHTMAPPED;
	Face.m_iLightMapInfo = uint16(_M.m_lLightMapInfo.Len());
	Face.m_LightMapCount = uint16(_n);
	for (int k = 0; k < _n; k++)
	{
		CBSP_LightMapInfo Info;
		Info.m_CoordBias = uint8(_Seed + k);
		_M.m_lLightMapInfo.Add(Info);
		_M.m_lspLightMaps.Add(LightMap(5 + k, 4 + k, _Seed + k));
	}
	_M.m_lspSplineBrushes.Add(spBrush);
}

// Per light map of the spline faces of a model: the info byte and the texels.
std::vector<std::pair<int, std::vector<fp32>>> SplineLightMaps(CXR_BSP_Model& _M)
{
	std::vector<std::pair<int, std::vector<fp32>>> l;
	for (int b = 0; b < _M.m_lspSplineBrushes.Len(); b++)
		for (int f = 0; f < _M.m_lspSplineBrushes[b]->m_lFaces.Len(); f++)
		{
			const CSplineBrush_Face& Face = _M.m_lspSplineBrushes[b]->m_lFaces[f];
			if (!(Face.m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED))
				continue;
			for (int k = 0; k < Face.m_LightMapCount; k++)
				l.push_back({_M.m_lLightMapInfo[Face.m_iLightMapInfo + k].m_CoordBias, Texels(*_M.m_lspLightMaps[Face.m_iLightMapInfo + k])});
		}
	return l;
}
} // namespace

// Lit spline-brush faces are gathered and handed back as polygons are: after their
// model's faces, into model 0 for the file, and back to their own model after the
// write and after a read.
TEST_F(CXWWorldFileTest, SplineBrushLightMapsAreGatheredAndHandedBack)
{
	CXR_BSP_Model& Door = *m_spWorld->m_lspModels[1];
	LightFaces(Door, 100);
	const int nFaceInfos = Door.m_lLightMapInfo.Len();
	AddLitSplineBrush(Door, 2, 200);
	// A spline face without light maps keeps its light-map fields.
	AddLitSplineBrush(Door, 0, 0);
	CSplineBrush_Face& Unlit = Door.m_lspSplineBrushes[1]->m_lFaces[0];
	Unlit.m_Flags = decltype(Unlit.m_Flags)(Unlit.m_Flags & ~SPLINEBRUSH_FACE_LIGHTMAPPED);
	Unlit.m_iLightMapInfo = 1;
	const auto Before = SplineLightMaps(Door);
	ASSERT_EQ(Before.size(), 2u);
	m_spWorld->Write();
	EXPECT_EQ(Door.m_lspSplineBrushes[1]->m_lFaces[0].m_iLightMapInfo, 1);

	const CDFLevel Top = ReadTree(Output());
	EXPECT_EQ(Find(Top[0].m_lChildren[0].m_lChildren, "LIGHTMAPINFO2")->m_UD1, nFaceInfos + 2);
	EXPECT_EQ(SplineLightMaps(*m_spWorld->m_lspModels[1]), Before);
	EXPECT_EQ(Door.m_lspSplineBrushes[0]->m_lFaces[0].m_iLightMapInfo, nFaceInfos);
	EXPECT_EQ(Door.m_lLightMapInfo.Len(), nFaceInfos + 2);

	TPtr<CXWorld> spRead = ReadWorld(Output());
	ASSERT_EQ(spRead->m_lspModels[1]->m_lspSplineBrushes.Len(), 2);
	EXPECT_EQ(SplineLightMaps(*spRead->m_lspModels[1]), Before);
	EXPECT_EQ(spRead->m_lspModels[1]->m_lspSplineBrushes[1]->m_lFaces[0].m_iLightMapInfo, 1);
	EXPECT_EQ(spRead->m_lspModels[1]->m_lspSplineBrushes[0]->m_lFaces[0].m_iLightMapInfo, nFaceInfos);
	EXPECT_EQ(spRead->m_lspModels[0]->m_lLightMapInfo.Len(), 0);
}

// A lit face of a later model that names infos its model does not have fails the
// write with the face named; nothing is written.
TEST_F(CXWWorldFileTest, ALitFaceNamingMissingLightMapsFailsTheWrite)
{
	CXR_BSP_Model& Door = *m_spWorld->m_lspModels[1];
	AddLitSplineBrush(Door, 1, 0);
	Door.m_lspSplineBrushes[0]->m_lFaces[0].m_LightMapCount = 3;
	EXPECT_EQ(MessageOf([&] { m_spWorld->Write(); }), "Face 0 of spline brush 0 of model 1 names light-map infos 0+3 of 1.");
	struct stat St;
	EXPECT_NE(stat(Output().c_str(), &St), 0);

	Door.m_lspSplineBrushes[0]->m_lFaces[0].m_LightMapCount = 1;
	LightFaces(Door, 1);
	int f = 0;
	while (!(Door.m_lFaces[f].m_Flags & XW_BSPFACE_LIGHTMAP))
		f++;
	Door.m_lFaces[f].SetLightInfo(Door.m_lLightMapInfo.Len(), 1);
	EXPECT_EQ(MessageOf([&] { m_spWorld->Write(); }),
		CStr("Face %d of model 1 names light-map infos %d+1 of %d.", f, Door.m_lLightMapInfo.Len(), Door.m_lLightMapInfo.Len()).Str());
}

// A later model's lit faces name light maps in model 0's lists; a file whose model 0
// holds fewer than they name is refused on reading, naming the model, the face and the
// infos, before anything of the world is kept.
TEST_F(CXWWorldFileTest, LitFacesNamingLightMapsModelZeroLacksAreRefused)
{
	CXR_BSP_Model& Door = *m_spWorld->m_lspModels[1];
	auto WriteAs = [&](const char* _pName) {
		m_spWorld->m_OutputFile = m_Dir.File(_pName).c_str();
		m_spWorld->Write();
		Door.m_lspSplineBrushes.Clear();
		Door.m_lLightMapInfo.Clear();
		Door.m_lspLightMaps.Clear();
		for (int f = 0; f < Door.m_lFaces.Len(); f++)
			Door.m_lFaces[f].m_Flags &= ~uint32(XW_BSPFACE_LIGHTMAP);
		return ReadTree(m_Dir.File(_pName));
	};
	// One light map in model 0 (for a spline face of the door) ...
	AddLitSplineBrush(Door, 1, 0);
	const CDFLevel One = WriteAs("one.XW");
	// ... under a door whose spline face has three, or whose polygons are lit.
	AddLitSplineBrush(Door, 3, 0);
	const CDFLevel Spline = WriteAs("spline.XW");
	LightFaces(Door, 0);
	int iSecond = -1;
	for (int f = 0, n = 0; f < Door.m_lFaces.Len() && iSecond < 0; f++)
		if ((Door.m_lFaces[f].m_Flags & XW_BSPFACE_LIGHTMAP) && n++ == 1)
			iSecond = f;
	ASSERT_GE(iSecond, 0);
	const CDFLevel Faces = WriteAs("faces.XW");

	struct CCase
	{
		const CDFLevel* m_pTop;
		std::string m_Message;
	};
	const CCase lCases[] = {
		{&Spline, "Invalid SPLINEBRUSH entry. (model 1 brush 0 face 0: light-map infos 0+3, 1 infos in model 0)"},
		{&Faces, CStr("Invalid FACES entry. (model 1 face %d: light-map infos 1+1, 1 infos in model 0)", iSecond).Str()},
	};
	for (const CCase& C : lCases)
	{
		CDFLevel Top = *C.m_pTop;
		CDFLevel& M0 = Top[0].m_lChildren[0].m_lChildren;
		const CDFLevel& OneM0 = One[0].m_lChildren[0].m_lChildren;
		for (const char* pName : {"LIGHTMAPINFO2", "LIGHTMAPS2", "LIGHTMAPS3", "LIGHTMAPCLUSTERS2"})
		{
			SCOPED_TRACE(pName);
			ASSERT_TRUE(Find(M0, pName) && Find(OneM0, pName));
			*Find(M0, pName) = *Find(OneM0, pName);
		}
		const std::string Path = m_Dir.File("changed.XW");
		WriteTree(Path, Top);
		TPtr<CXWorld> spWorld = new CXWorld;
		EXPECT_EQ(MessageOf([&] { spWorld->Read(CStr(Path.c_str())); }), C.m_Message);
		EXPECT_EQ(spWorld->m_lspModels.Len(), 0);
	}
	// The files as written read.
	for (const char* pName : {"one.XW", "spline.XW", "faces.XW"})
		EXPECT_EQ(MessageOf([&] { ReadWorld(m_Dir.File(pName)); }), "") << pName;
}

// The world goes to a temporary file beside the target: a write that fails keeps the
// world that was there, and a write-protected target is a failed write. The light maps
// go back to their models either way.
TEST_F(CXWWorldFileTest, AFailedWriteKeepsTheOldWorldAndTheLightMaps)
{
	m_spWorld->Write();
	const std::vector<uint8> Old = FileBytes(Output());

	LightFaces(*m_spWorld->m_lspModels[1], 1);
	const int n1 = m_spWorld->m_lspModels[1]->m_lLightMapInfo.Len();
	// A light map of no texels fails the layout.
	m_spWorld->m_lspModels[1]->m_lspLightMaps[0] = new CImage;
	EXPECT_EQ(MessageOf([&] { m_spWorld->Write(); }), "Zero size block. (Was 0x0)");
	EXPECT_EQ(FileBytes(Output()), Old);
	EXPECT_EQ(m_spWorld->m_lspModels[1]->m_lLightMapInfo.Len(), n1);
	EXPECT_EQ(m_spWorld->m_lspModels[0]->m_lLightMapInfo.Len(), 0);

	m_spWorld->m_lspModels[1]->m_lspLightMaps[0] = LightMap(4, 4, 0);
	ASSERT_EQ(chmod(Output().c_str(), 0444), 0);
	EXPECT_EQ(MessageOf([&] { m_spWorld->Write(); }), Output() + " is write-protected.");
	EXPECT_EQ(FileBytes(Output()), Old);
	EXPECT_EQ(m_spWorld->m_lspModels[1]->m_lLightMapInfo.Len(), n1);
	ASSERT_EQ(chmod(Output().c_str(), 0644), 0);
	m_spWorld->Write();
	EXPECT_NE(FileBytes(Output()), Old);
}

// Damaged worlds: a model count that disagrees, no models entry, a damaged entity
// record; a damaged navigation grid or graph is left out and the rest is read.
TEST_F(CXWWorldFileTest, DamagedWorldsAreRefusedAndADamagedGridOrGraphIsLeftOut)
{
	m_spWorld->Write();
	const CDFLevel Top = ReadTree(Output());
	const std::string Changed = m_Dir.File("changed.XW");
	struct CCase
	{
		const char* m_pWhat;
		std::function<void(CDFLevel&)> m_Change;
		const char* m_pMessage;
	};
	const CCase lCases[] = {
		{"three models said", [](CDFLevel& l) { l[0].m_UD1 = 3; }, "Unexpected number of models read.  (2 should be 3)"},
		{"no models", [](CDFLevel& l) { l.erase(l.begin()); }, "No BSPMODELS entry."},
		{"entities short", [](CDFLevel& l) { l[1].m_Data.resize(l[1].m_Data.size() / 2); }, nullptr},
		{"entities said too many", [](CDFLevel& l) { l[1].m_UD1 = 1000000; }, nullptr},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		CDFLevel l = Top;
		c.m_Change(l);
		WriteTree(Changed, l);
		TPtr<CXWorld> spWorld = new CXWorld;
		const std::string Message = MessageOf([&] { spWorld->Read(CStr(Changed.c_str())); });
		if (c.m_pMessage)
			EXPECT_EQ(Message, c.m_pMessage);
		else
			EXPECT_EQ(Message.compare(0, 28, "Invalid OBJECTATTRIBS entry."), 0) << Message;
		// Nothing of the world was changed.
		EXPECT_EQ(spWorld->m_lspModels.Len(), 0);
		EXPECT_EQ(spWorld->m_lspObjectAttributes.Len(), 0);
	}

	// A grid and a graph without their records, and without a directory.
	for (bool bDir : {true, false})
	{
		SCOPED_TRACE(bDir);
		CDFLevel l = Top;
		for (const char* pName : {"NAVIGATIONGRID", "NAVIGATIONGRAPH"})
		{
			CDFNode Nav(pName, 0);
			Nav.m_bDir = bDir;
			CDFNode Bad("GRIDDESC", 1, 0x7777);
			Bad.m_Data = {1, 2, 3};
			Nav.m_lChildren.push_back(Bad);
			CDFNode Edges("EDGES", 5, 0x7777);
			Nav.m_lChildren.push_back(Edges);
			l.push_back(Nav);
		}
		WriteTree(Changed, l);
		TPtr<CXWorld> spWorld = ReadWorld(Changed);
		EXPECT_FALSE(spWorld->m_spNavGrid);
		EXPECT_FALSE(spWorld->m_spNavGraph);
		EXPECT_EQ(spWorld->m_lspModels.Len(), 2);
		EXPECT_EQ(spWorld->m_lspObjectAttributes.Len(), 3);
	}
}

// Every truncation of a written world ends in a CCException and leaves the world empty.
TEST_F(CXWWorldFileTest, EveryTruncationOfAWrittenWorldIsRefused)
{
	// The door alone, lit: a small world with every kind of top-level entry's neighbours.
	m_spWorld->m_lspModels.Del(0);
	m_spWorld->m_lspObjectAttributes.SetLen(1);
	LightFaces(*m_spWorld->m_lspModels[0], 1);
	for (int i = 0; i < m_spWorld->m_lspModels[0]->m_lspLightMaps.Len(); i++)
		m_spWorld->m_lspModels[0]->m_lspLightMaps[i] = LightMap(2 + i % 3, 2, i);
	m_spWorld->Write();
	const std::vector<uint8> Bytes = FileBytes(Output());
	ASSERT_GT(Bytes.size(), 100u);
	ASSERT_LT(Bytes.size(), 20000u);
	const std::string Cut = m_Dir.File("cut.XW");
	int nRefused = 0;
	for (size_t n = 0; n < Bytes.size(); n++)
	{
		WriteBytes(Cut, std::vector<uint8>(Bytes.begin(), Bytes.begin() + long(n)));
		TPtr<CXWorld> spWorld = new CXWorld;
		const std::string Message = MessageOf([&] { spWorld->Read(CStr(Cut.c_str())); });
		nRefused += !Message.empty();
		EXPECT_FALSE(Message.empty()) << n << " bytes";
		EXPECT_EQ(spWorld->m_lspModels.Len(), 0) << n << " bytes";
	}
	EXPECT_EQ(nRefused, int(Bytes.size()));
	// The whole file reads: the cuts were refused for what they lack.
	WriteBytes(Cut, Bytes);
	TPtr<CXWorld> spWhole = new CXWorld;
	spWhole->Read(CStr(Cut.c_str()));
	EXPECT_EQ(spWhole->m_lspModels.Len(), 1);
	NTestSupport::KeepFuzzSeed("fuzz_XWorld", "litroom.xw", Bytes);
}

// The shadow models and engine models of the light build: read once, cached by name;
// a missing file, or a name that leaves its folder, is logged and gives null.
TEST_F(CXWWorldFileTest, ShadowModelsAndMeshesAreReadOnceAndNamesStayBelowTheirFolders)
{
	m_spWorld->Write();
	TPtr<CXWorld> spWorld = new CXWorld;
	spWorld->m_SourcePath = m_Dir.File("Worlds/level.xmp").c_str();
	spWorld->m_GamePath = (m_Dir.m_Path + "/").c_str();
	TPtr<CXR_BSP_Model> spModel = spWorld->ReadShadowModel("tworooms");
	ASSERT_TRUE(spModel);
	EXPECT_GT(spModel->m_lFaces.Len(), 0);
	EXPECT_TRUE(m_Log.Has("    Read shadow-model " + m_Dir.File("Worlds/tworooms.XW")));
	EXPECT_EQ(spWorld->ReadShadowModel("tworooms").Get(), spModel.Get());
	EXPECT_EQ(m_Log.Count("    Read shadow-model "), 1);
	for (const char* pName : {"missing", "../Worlds/tworooms", "/etc/passwd"})
	{
		SCOPED_TRACE(pName);
		EXPECT_FALSE(spWorld->ReadShadowModel(pName));
		EXPECT_TRUE(m_Log.HasPart(std::string("    Unable to read shadow-model ")));
	}
	EXPECT_FALSE(spWorld->ReadTriangleMesh("missing"));
	EXPECT_TRUE(m_Log.Has("    Unable to read trianglemesh " + m_Dir.m_Path + "/Models\\missing.XMD"));
	EXPECT_FALSE(spWorld->ReadTriangleMesh("..\\..\\x.xmd"));
	// No world file: null; a world saying models it does not hold: refused.
	EXPECT_FALSE(spWorld->ReadBSPModel(m_Dir.File("none.XW").c_str(), 0));
	CDFLevel Top = ReadTree(Output());
	Top[0].m_lChildren.clear();
	WriteTree(m_Dir.File("empty.XW"), Top);
	EXPECT_EQ(MessageOf([&] { spWorld->ReadBSPModel(m_Dir.File("empty.XW").c_str(), 0); }),
		"Unexpected number of models read.  (0 should be 2)");
}

// The names a map gives for files below a folder (shadow models, engine models) and for
// plain files (transit zones): empty, absolute and ".." steps leave the folder, with
// either separator; a ".." inside a longer step does not.
TEST(XWWorldFileNames, NamesBelowAFolderAndPlainFileNames)
{
	struct CCase
	{
		const char* m_pName;
		bool m_bBelow;
		bool m_bPlain;
	};
	const CCase lCases[] = {
		{"level", true, true},
		{"level.xw", true, true},
		{"Sub/level", true, false},
		{"Sub\\level", true, false},
		{"..level", true, true},
		{"level..", true, true},
		{"a..b/c", true, false},
		{".", true, false},
		{"", false, false},
		{"..", false, false},
		{"../level", false, false},
		{"..\\level", false, false},
		{"Sub/../../level", false, false},
		{"Sub\\..\\..\\level", false, false},
		{"Sub/..", false, false},
		{"Sub\\..", false, false},
		{"/etc/level", false, false},
		{"\\level", false, false},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		EXPECT_EQ(XW_IsNameBelowFolder(c.m_pName), c.m_bBelow);
		EXPECT_EQ(XW_IsPlainFileName(c.m_pName), c.m_bPlain);
	}
}
