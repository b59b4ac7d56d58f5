// CXR_Model_BSP::Create on fixture worlds: what it reads, the failure table, the
// sharing with a master, and the post-read steps on loaded worlds.
#include "BSPModelTestSupport.h"
#include "WBSPLMC.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

using namespace NWorldFixture;
using NTestSupport::CBSPModelEnv;
using NTestSupport::RaisedOf;

namespace
{
CEntry NamedEntry(const char* _pName, int32 _Count = 0, int32 _Version = 0)
{
	CEntry E;
	E.m_Name = _pName;
	E.m_UserData = _Count;
	E.m_UserData2 = _Version;
	return E;
}

// The stored 60-byte form (no version word) of portal leaves.
CEntry OldPortalLeaves(const std::vector<CBSP_PortalLeaf>& _lLeaves)
{
	CEntry E = NamedEntry("PORTALLEAVES", int32(_lLeaves.size()));
	for (const CBSP_PortalLeaf& Leaf : _lLeaves)
	{
		std::vector<uint8> Bytes = NTestSupport::WrittenBytes([&](CCFile* _pF) { Leaf.Write(_pF); });
		E.m_Data.insert(E.m_Data.end(), Bytes.begin() + 6, Bytes.end());
	}
	return E;
}
} // namespace

TEST(BSPModelLoad, StandardWorldLoadsEveryEntry)
{
	CBSPModelEnv Env;
	CWorldFixture World(CWorldDesc::Standard());
	TPtr<CXR_Model_BSP> spModel = Env.Load(World);
	const CBuiltModel& B = World.m_lModels[0];
	ASSERT_EQ(spModel->m_lPlanes.Len(), int(B.m_lPlanes.size()));
	for (int i = 0; i < spModel->m_lPlanes.Len(); i++)
	{
		EXPECT_EQ(spModel->m_lPlanes[i].n.k[0], B.m_lPlanes[i].n.k[0]);
		EXPECT_EQ(spModel->m_lPlanes[i].d, B.m_lPlanes[i].d);
	}
	ASSERT_EQ(spModel->m_lVertices.Len(), int(B.m_lVertices.size()));
	EXPECT_EQ(spModel->m_lVertices[3].k[1], B.m_lVertices[3].k[1]);
	EXPECT_GE(spModel->m_liVertices.Len(), int(B.m_liVertices.size())) << "physics runs appended";
	for (size_t i = 0; i < B.m_liVertices.size(); i++)
		ASSERT_EQ(spModel->m_liVertices[int(i)], B.m_liVertices[i]);
	ASSERT_EQ(spModel->m_lFaces.Len(), int(B.m_lFaces.size()));
	for (int f = 0; f < spModel->m_lFaces.Len(); f++)
	{
		EXPECT_EQ(spModel->m_lFaces[f].m_iiVertices, B.m_lFaces[f].m_iiVertices);
		EXPECT_EQ(spModel->m_lFaces[f].m_iSurface, B.m_lFaces[f].m_iSurface);
		EXPECT_EQ(spModel->m_lFaces[f].m_Flags, B.m_lFaces[f].m_Flags);
	}
	ASSERT_EQ(spModel->m_liFaces.Len(), int(B.m_liFaces.size()));
	ASSERT_EQ(spModel->m_lNodes.Len(), int(B.m_lNodes.size()));
	for (int n = 1; n < spModel->m_lNodes.Len(); n++)
	{
		EXPECT_EQ(spModel->m_lNodes[n].m_iPlane, B.m_lNodes[n].m_iPlane);
		EXPECT_EQ(spModel->m_lNodes[n].m_iNodeParent, B.m_lNodes[n].m_iNodeParent);
	}
	EXPECT_EQ(spModel->m_lMappings.Len(), int(B.m_lMappings.size()));
	ASSERT_EQ(spModel->m_lspSurfaces.Len(), 2);
	EXPECT_EQ(spModel->m_lspSurfaces[1]->m_Name, CStr("FIXTURE_FLOOR"));
	EXPECT_EQ(spModel->m_lMediums.Len(), int(B.m_lMediums.size()));
	EXPECT_EQ(spModel->m_lPortalLeaves.Len(), int(B.m_lPortalLeaves.size()));
	EXPECT_EQ(spModel->m_lPortals.Len(), int(B.m_lPortals.size()));
	EXPECT_EQ(spModel->m_liPortals.Len(), int(B.m_liPortals.size()));
	// The loaded PVS is the stored bytes followed by one zero row of the view's row
	// length, so the last leaf's row can be read whole.
	const int PVSRow = (int(B.m_lPortalLeaves.size()) >> 3) + 2;
	ASSERT_EQ(spModel->m_lPVS.Len(), int(B.m_lPVS.size()) + PVSRow);
	for (int i = 0; i < int(B.m_lPVS.size()); i++)
		EXPECT_EQ(spModel->m_lPVS[i], B.m_lPVS[i]);
	for (int i = int(B.m_lPVS.size()); i < spModel->m_lPVS.Len(); i++)
		EXPECT_EQ(spModel->m_lPVS[i], 0);
	EXPECT_EQ(spModel->m_lFogPortals.Len(), int(B.m_lFogPortals.size()));
	EXPECT_EQ(spModel->m_lFogPortalFaces.Len(), int(B.m_lFogPortalFaces.size()));
	EXPECT_EQ(spModel->m_lspSplineBrushes.Len(), 1);
	EXPECT_EQ(spModel->m_lLightMapInfo.Len(), int(B.m_lLightMapInfo.size()));
	EXPECT_NE(spModel->m_spLightMapContainer.Get(), nullptr);
	EXPECT_EQ(spModel->m_lspLMClusters.Len(), int(B.m_lspLMClusters.size()));
	EXPECT_EQ(spModel->m_lLightVolumeInfo.Len(), int(B.m_lLightVolumeInfo.size()));
	EXPECT_EQ(spModel->m_lLightVolume.Len(), int(B.m_lLightVolume.size()));
	EXPECT_NE(spModel->m_spLightOcttree.Get(), nullptr);
	// Light maps of LIGHTMAPS2 become textures of the light-map texture container.
	ASSERT_NE(dynamic_cast<CTextureContainer_LMC*>(spModel->m_spLMTC.Get()), nullptr);
	for (int c = 0; c < spModel->m_lspLMClusters.Len(); c++)
	{
		EXPECT_NE(spModel->m_lspLMClusters[c]->m_TextureID, 0);
		EXPECT_EQ(spModel->m_spLMTC->GetTextureID(c), spModel->m_lspLMClusters[c]->m_TextureID);
	}

	// Portal boxes: the box of each portal's vertices.
	for (int p = 0; p < spModel->m_lPortals.Len(); p++)
	{
		const CBSP_Portal& P = spModel->m_lPortals[p];
		for (int v = 0; v < P.m_nVertices; v++)
		{
			const CVec3Dfp32& V = spModel->m_lVertices[spModel->m_liVertices[P.m_iiVertices + v]];
			for (int k = 0; k < 3; k++)
			{
				EXPECT_LE(P.m_BoundBox.m_Min.k[k], V.k[k]);
				EXPECT_GE(P.m_BoundBox.m_Max.k[k], V.k[k]);
			}
		}
	}
	EXPECT_EQ(spModel->m_pPlanes, spModel->m_lPlanes.GetBasePtr()) << "pointers refreshed after loading";
}

TEST(BSPModelLoad, PostReadOnTheStandardWorld)
{
	CBSPModelEnv Env;
	CWorldFixture World(CWorldDesc::Standard());
	TPtr<CXR_Model_BSP> spModel = Env.Load(World);
	const CBuiltModel& B = World.m_lModels[0];

	// Bounds: rooms 0-256 and 256-512 along x, the fog room up to 640, and the brush.
	CBox3Dfp32 Box;
	spModel->GetBound_Box(Box);
	EXPECT_FLOAT_EQ(Box.m_Min.k[0], -0.0001f);
	EXPECT_FLOAT_EQ(Box.m_Max.k[0], 640.0001f);
	EXPECT_GT(spModel->GetBound_Sphere(), 640.0f);

	// Structure leaves: every room's leaf node names its portal leaf, and its faces'
	// box is the room's.
	EXPECT_EQ(spModel->m_nStructureLeaves, 3);
	for (int r = 0; r < 3; r++)
	{
		const CBSP_PortalLeaf& PL = spModel->m_lPortalLeaves[r];
		EXPECT_EQ(PL.m_iNode, B.m_liRoomNode[r]) << r;
		for (int k = 0; k < 3; k++)
		{
			EXPECT_EQ(PL.m_FaceBoundBox.m_Min.k[k], B.m_lRoomBoxes[r].m_Min.k[k]) << r;
			EXPECT_EQ(PL.m_FaceBoundBox.m_Max.k[k], B.m_lRoomBoxes[r].m_Max.k[k]) << r;
		}
	}

	// Axis hints: every split plane of the fixture is an axis plane.
	for (int n = 1; n < spModel->m_lNodes.Len(); n++)
		if (spModel->m_lNodes[n].IsNode())
		{
			EXPECT_NE(spModel->m_lNodes[n].m_Flags & 0x70, 0) << n;
		}

	// Light volumes point at their grid points.
	for (int i = 0; i < spModel->m_lLightVolumeInfo.Len(); i++)
	{
		const CBSP_LightVolumeInfo& Info = spModel->m_lLightVolumeInfo[i];
		if (Info.GetNumPoints())
		{
			EXPECT_EQ(Info.m_pPoints, &spModel->m_lLightVolume[int(Info.m_iFirstPoint)]);
		}
	}

	// Tag lists for every face.
	const int nF = spModel->m_lFaces.Len();
	EXPECT_EQ(spModel->m_liTagFaces.Len(), nF);
	EXPECT_EQ(spModel->m_lFaceTagBits.Len(), (nF + 31) / 8);

	// Rectangles keep their own runs as physics polygons.
	for (int f = 0; f < nF; f++)
		if (spModel->m_lFaces[f].m_nVertices == 4)
		{
			EXPECT_EQ(spModel->m_lFaces[f].GetPhysStart(), int(spModel->m_lFaces[f].m_iiVertices));
		}

	// The spline brush over room 0's floor is filed into room 0's portal leaf.
	ASSERT_NE(spModel->m_spSBLink.Get(), nullptr);
	uint16 liLeaves[8];
	const int nLeaves = spModel->m_spSBLink->EnumPortalLeaves(0, liLeaves, 8);
	ASSERT_GE(nLeaves, 1);
	EXPECT_EQ(liLeaves[0], 0);
}

TEST(BSPModelLoad, FailureTable)
{
	CBSPModelEnv Env;
	struct
	{
		const char* m_pOmit;
		const char* m_pMessage;
		const char* m_pFunction;
	} lCases[] = {
		{"VERSION", "No VERSION entry.", "Read"},
		{"PLANES", "No PLANES entry.", "Read"},
		{"VERTICES", "No VERTICES entry.", "Read"},
		{"VERTEXINDICES", "No VERTEXINDICES entry.", "Read"},
		{"FACES", "No FACES entry.", "Read"},
		{"FACEINDICES", "No FACEINDICES entry.", "Read"},
		{"BSPNODES", "No NODES entry.", "Read"},
		{"MAPPINGS", "No LEAVES entry.", "Read"},
		{"SURFACES", "No SURFACES entry.", "Read"},
		{"MEDIUMS", "No MEDIUMS entry.", "Read"},
		{"PORTALINDICES", "No PORTALINDICES entry.", "Read"},
		{"LIGHTMAPS2", "No LIGHTMAPS entry.", "Read"},
		{"LIGHTMAPCLUSTERS2", "LIGHTMAPCLUSTERS2 entry not found. Drop XW into Zdk to update file format.", "Create"},
	};
	for (const auto& Case : lCases)
	{
		CWorldFixture World(CWorldDesc::Standard());
		World.Omit(Case.m_pOmit);
		const auto Raised = RaisedOf([&] { Env.Load(World); });
		EXPECT_EQ(Raised.first, Case.m_pMessage) << Case.m_pOmit;
		EXPECT_EQ(Raised.second, std::string("class CXR_Model_BSP::") + Case.m_pFunction) << Case.m_pOmit;
	}
}

TEST(BSPModelLoad, VersionAndPlaneChecks)
{
	CBSPModelEnv Env;
	{
		CWorldFixture World(CWorldDesc::TwoRooms());
		World.Forge("VERSION", [](CEntry& _E) { _E.m_UserData = 0x0122; });
		EXPECT_EQ(Env.LoadError(World), "");
	}
	{
		CWorldFixture World(CWorldDesc::TwoRooms());
		World.Forge("VERSION", [](CEntry& _E) { _E.m_UserData = 0x0123; });
		EXPECT_EQ(Env.LoadError(World), "Invalid XW-version. 0123 should be less or equal to 0122");
	}
	{
		// 20-byte planes of the old layout.
		CWorldFixture World(CWorldDesc::TwoRooms());
		World.Forge("PLANES", [](CEntry& _E) {
			_E.m_Data.resize(size_t(_E.m_UserData) * 20);
		});
		EXPECT_EQ(Env.LoadError(World), "Ouch!, THAT's an old file! (Old plane def.)");
	}
	{
		CWorldFixture World(CWorldDesc::TwoRooms());
		World.Forge("PLANES", [](CEntry& _E) {
			_E.m_UserData = 0;
			_E.m_Data.clear();
		});
		EXPECT_EQ(Env.LoadError(World), "Invalid PLANES entry. (0 planes)");
	}
	EXPECT_EQ(NTestSupport::MessageOf([] {
		TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
		spModel->Create(0, nullptr, 0, nullptr);
	}), "Datafile expected.");
}

TEST(BSPModelLoad, DirectoryEntriesThatAreNotDirectories)
{
	CBSPModelEnv Env;
	{
		CWorldFixture World(CWorldDesc::Standard());
		World.Forge("SPLINEBRUSHES", [](CEntry& _E) { _E.m_SubDir = nullptr; });
		EXPECT_EQ(Env.LoadError(World), "Invalid SPLINEBRUSHES entry.");
	}
	{
		CWorldFixture World(CWorldDesc::Standard());
		World.Forge("SPLINEBRUSHES", [](CEntry& _E) {
			_E.m_SubDir = [](CDataFile& _DFile) {
				_DFile.BeginEntry("SPLINEBRUSH");
				_DFile.EndEntry(0, 0);
			};
		});
		EXPECT_EQ(Env.LoadError(World), "Invalid SPLINEBRUSH entry.");
	}
	{
		CWorldFixture World(CWorldDesc::Standard());
		World.Insert(NamedEntry("LIGHTMAPS3"), "LIGHTMAPS2");
		const auto Raised = RaisedOf([&] { Env.Load(World); });
		EXPECT_EQ(Raised.first, "Invalid LIGHTMAPS3 entry.");
		EXPECT_EQ(Raised.second, "class CXR_Model_BSP::Create");
	}
	{
		CWorldFixture World(CWorldDesc::Standard());
		World.Insert(NamedEntry("LIGHTVERTINFO"), "");
		EXPECT_EQ(Env.LoadError(World), "No LIGHTVERTICES entry.");
	}
}

TEST(BSPModelLoad, NoTextureContext)
{
	NTestSupport::CRenderEnv Render(0, 256);
	NTestSupport::CSurfaceContextScope Surfaces;
	NTestSupport::CTempFolder Folder;
	CWorldFixture World(CWorldDesc::TwoRooms());
	const std::string Path = Folder / "world.xw";
	World.Write(Path);
	CDataFile DFile;
	CBSPModelEnv::OpenModelFile(Path, DFile, 0);
	TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
	EXPECT_EQ(NTestSupport::MessageOf([&] { spModel->Create(0, &DFile, 0, nullptr); }), "No texture-context available.");
}

TEST(BSPModelLoad, PortalLeafEntriesAndPVSVersion)
{
	CBSPModelEnv Env;
	{
		// Both entries: only PORTALLEAVES2 is read (the old one holds a single leaf).
		CWorldFixture World(CWorldDesc::TwoRooms());
		World.Insert(OldPortalLeaves({World.m_lModels[0].m_lPortalLeaves[0]}), "PORTALS");
		TPtr<CXR_Model_BSP> spModel = Env.Load(World);
		EXPECT_EQ(spModel->m_lPortalLeaves.Len(), 2);
	}
	{
		// PORTALLEAVES2 without leaves falls back to PORTALLEAVES.
		CWorldFixture World(CWorldDesc::TwoRooms());
		World.Insert(OldPortalLeaves(World.m_lModels[0].m_lPortalLeaves), "PORTALS");
		World.Forge("PORTALLEAVES2", [](CEntry& _E) {
			_E.m_UserData = 0;
			_E.m_Data.clear();
		});
		TPtr<CXR_Model_BSP> spModel = Env.Load(World);
		ASSERT_EQ(spModel->m_lPortalLeaves.Len(), 2);
		EXPECT_EQ(spModel->m_lPortalLeaves[1].m_BoundBox.m_Min.k[0], 256.0f);
	}
	{
		CWorldFixture World(CWorldDesc::TwoRooms());
		World.Forge("PVS", [](CEntry& _E) { _E.m_UserData2 = 0x0100; });
		TPtr<CXR_Model_BSP> spModel = Env.Load(World);
		EXPECT_EQ(spModel->m_lPVS.Len(), 0);
	}
}

TEST(BSPModelLoad, WithoutLightMapInfosNoLightMapEntryIsSought)
{
	CBSPModelEnv Env;
	CWorldFixture World(CWorldDesc::TwoRooms());
	// Entries that would fail if they were read.
	World.Insert(NamedEntry("LIGHTMAPS3"), "").Insert(NamedEntry("LIGHTMAPS2", 0, 7), "").Insert(NamedEntry("LIGHTMAPS", 5), "");
	TPtr<CXR_Model_BSP> spModel = Env.Load(World);
	EXPECT_EQ(spModel->m_spLMTC.Get(), nullptr);
	EXPECT_EQ(spModel->m_spLightMapContainer.Get(), nullptr);
	EXPECT_EQ(spModel->m_lspLMClusters.Len(), 0);
}

TEST(BSPModelLoad, SubModelSharesWithTheMaster)
{
	CBSPModelEnv Env;
	CWorldFixture World(CWorldDesc::Standard());
	// The sub-model gets one medium the master lacks, appended after its own.
	CXR_MediumDesc Water;
	Water.m_MediumFlags = XW_MEDIUM_LIQUID;
	World.Forge("MEDIUMS", [&](CEntry& _E) {
		std::vector<uint8> Bytes = NTestSupport::WrittenBytes([&](CCFile* _pF) { Water.Write(_pF); });
		_E.m_Data.insert(_E.m_Data.end(), Bytes.begin(), Bytes.end());
		_E.m_UserData++;
	}, 1);
	TPtr<CXR_Model_BSP> spMaster = Env.Load(World, 0);
	const int nMasterMediums = spMaster->m_lMediums.Len();
	TPtr<CXR_Model_BSP> spSub = Env.Load(World, 1, spMaster);

	EXPECT_EQ(spSub->m_spMaster.Get(), static_cast<CXR_PhysicsModel*>(spMaster.Get()));
	// Mediums: the sub-model's own equal ones add nothing, the others (the liquid last)
	// are appended, and both models see one table.
	const CBuiltModel& BMaster = World.m_lModels[0];
	int nNew = 1;
	for (const CXR_MediumDesc& M : World.m_lModels[1].m_lMediums)
	{
		bool bFound = false;
		for (const CXR_MediumDesc& MM : BMaster.m_lMediums)
			bFound = bFound || MM.Equal(M);
		nNew += bFound ? 0 : 1;
	}
	ASSERT_LT(nNew, 1 + int(World.m_lModels[1].m_lMediums.size())) << "the fixture shares a medium";
	ASSERT_EQ(spMaster->m_lMediums.Len(), nMasterMediums + nNew);
	EXPECT_EQ(spMaster->m_lMediums[nMasterMediums + nNew - 1].m_MediumFlags, int(XW_MEDIUM_LIQUID));
	EXPECT_EQ(spSub->m_lMediums.GetBasePtr(), spMaster->m_lMediums.GetBasePtr());
	const CBuiltModel& BSub = World.m_lModels[1];
	for (int f = 0; f < spSub->m_lFaces.Len(); f++)
	{
		const CXR_MediumDesc& Own = BSub.m_lMediums[BSub.m_lFaces[f].m_iMedium];
		EXPECT_TRUE(spMaster->m_lMediums[spSub->m_lFaces[f].m_iMedium].Equal(Own)) << f;
	}
	// The surface named like a master surface is the master's object.
	ASSERT_EQ(spSub->m_lspSurfaces.Len(), 1);
	EXPECT_EQ(spSub->m_lspSurfaces[0].Get(), spMaster->m_lspSurfaces[0].Get());
	// No light maps of its own: the master's.
	EXPECT_EQ(spSub->m_lspLMClusters.Len(), spMaster->m_lspLMClusters.Len());
	EXPECT_EQ(spSub->m_spLightMapContainer.Get(), spMaster->m_spLightMapContainer.Get());
	EXPECT_EQ(spSub->m_lLightMapInfo.GetBasePtr(), spMaster->m_lLightMapInfo.GetBasePtr());
	// Tag lists are one block.
	spSub->m_liTagFaces[0] = 5;
	EXPECT_EQ(spMaster->m_liTagFaces[0], 5);
}

TEST(BSPModelLoad, SplineBrushCountAgainstEntries)
{
	CBSPModelEnv Env;
	{
		CWorldFixture World(CWorldDesc::Standard());
		World.Forge("SPLINEBRUSHES", [](CEntry& _E) { _E.m_UserData = 5; });
		TPtr<CXR_Model_BSP> spModel = Env.Load(World);
		EXPECT_EQ(spModel->m_lspSplineBrushes.Len(), 1);
	}
	{
		CWorldFixture World(CWorldDesc::Standard());
		World.Forge("SPLINEBRUSHES", [](CEntry& _E) { _E.m_UserData = 0; });
		EXPECT_NE(Env.LoadError(World), "");
	}
}

TEST(BSPModelLoad, StoredIndicesAreChecked)
{
	CBSPModelEnv Env;
	auto Poke32 = [](CEntry& _E, size_t _Offset, uint32 _Value) {
		ASSERT_LE(_Offset + 4, _E.m_Data.size()) << _E.m_Name;
		for (int b = 0; b < 4; b++)
			_E.m_Data[_Offset + b] = uint8(_Value >> (8 * b));
	};
	auto Poke16 = [](CEntry& _E, size_t _Offset, uint16 _Value) {
		ASSERT_LE(_Offset + 2, _E.m_Data.size()) << _E.m_Name;
		_E.m_Data[_Offset] = uint8(_Value);
		_E.m_Data[_Offset + 1] = uint8(_Value >> 8);
	};
	struct
	{
		const char* m_pEntry;
		std::function<void(CEntry&)> m_Forge;
		const char* m_pMessageStart;
	} lCases[] = {
		{"VERTEXINDICES", [&](CEntry& _E) { Poke32(_E, 0, 65536); }, "Invalid VERTEXINDICES entry. (index 0 is 65536"},
		{"VERTEXINDICES", [&](CEntry& _E) { Poke32(_E, 4, 60000); }, "Invalid VERTEXINDICES entry. (index 1 is 60000"},
		{"FACEINDICES", [&](CEntry& _E) { Poke32(_E, 0, 999); }, "Invalid FACEINDICES entry."},
		{"LIGHTMAPINFO2", [&](CEntry& _E) { _E.m_Data.push_back(0); }, "Invalid LIGHTMAPINFO2 entry."},
		{"FACES", [&](CEntry& _E) { _E.m_Data.resize(_E.m_Data.size() - 1); }, "Invalid FACES entry."},
		{"FACES", [&](CEntry& _E) { _E.m_UserData2 = 0x0100; }, "Invalid version: 0100"},
		{"BSPNODES", [&](CEntry& _E) { _E.m_UserData2 = 0x0100; }, "Unsupported version 0100"},
		{"FACES", [&](CEntry& _E) { Poke16(_E, 6, 77); }, "Invalid FACES entry. (face 0: surface 77"},
		{"FACES", [&](CEntry& _E) { Poke16(_E, 10, 999); }, "Invalid FACES entry. (face 0: plane 999"},
		{"FACES", [&](CEntry& _E) { Poke16(_E, 14, 99); }, "Invalid FACES entry. (face 0: medium 99"},
		{"FACES", [&](CEntry& _E) { Poke16(_E, 4, 99); }, "Invalid FACES entry. (face 0: mapping 99"},
		{"FACES", [&](CEntry& _E) { Poke32(_E, 0, (4u << 24) | 0xfffff0u); }, "Invalid FACES entry. (face 0: vertex run"},
		{"BSPNODES", [&](CEntry& _E) { Poke16(_E, 16 + 2, 9999); }, "Invalid BSPNODES entry. (node 1: child 9999"},
		{"BSPNODES", [&](CEntry& _E) { Poke16(_E, 16 + 2, 1); }, "Invalid BSPNODES entry. (node 1: child 1"},
		{"BSPNODES", [&](CEntry& _E) { Poke16(_E, 16 + 0, 999); }, "Invalid BSPNODES entry. (node 1: plane 999"},
		{"BSPNODES", [&](CEntry& _E) { _E.m_Data.resize(16); _E.m_UserData = 1; }, "Invalid BSPNODES entry. (1 nodes"},
		{"PORTALINDICES", [&](CEntry& _E) { Poke16(_E, 0, 500); }, "Invalid PORTALINDICES entry."},
		{"PORTALS", [&](CEntry& _E) { Poke32(_E, 0, 100000); }, "Invalid PORTALS entry. (portal 0: vertex run"},
		{"PORTALS", [&](CEntry& _E) { Poke16(_E, 10, 999); }, "Invalid PORTALS entry. (portal 0"},
		{"PVS", [&](CEntry& _E) { _E.m_Data.resize(2); _E.m_UserData = 2; }, "Invalid PVS entry."},
		{"FOGPORTALS", [&](CEntry& _E) { Poke32(_E, 12, 100); }, "Invalid FOGPORTALS entry."},
		{"FOGPORTALFACES", [&](CEntry& _E) { Poke32(_E, 0, 1u << 30); }, "Invalid FOGPORTALFACES entry."},
		{"LIGHTMAPINFO2", [&](CEntry& _E) { _E.m_Data[3] = 9; }, "Invalid LIGHTMAPINFO entry. (info 0: cluster 9"},
		// Cross-references the view and the renderer follow: faces of fewer than three
		// vertices, a portal that does not link the leaf listing it, and a fog-portal
		// face naming vertices outside its portal's own.
		{"FACES", [&](CEntry& _E) { _E.m_Data[3] = 1; }, "Invalid FACES entry. (face 0: 1 vertices, a polygon has at least 3)"},
		{"FACES", [&](CEntry& _E) { _E.m_Data[3] = 0; }, "Invalid FACES entry. (face 0: 0 vertices, a polygon has at least 3)"},
		{"PORTALS", [&](CEntry& _E) { Poke16(_E, 10, uint16(_E.m_Data[12] | _E.m_Data[13] << 8)); },
			"Invalid PORTALS entry. (portal 0 of leaf "},
		{"FOGPORTALFACES", [&](CEntry& _E) { Poke32(_E, 0, 0); }, "Invalid FOGPORTALFACES entry. (face 0 of fog portal 1: vertex "},
		{"LIGHTVOLUMES", [&](CEntry& _E) { _E.m_Data.resize(8); _E.m_UserData = 1; }, "Invalid LIGHTVOLUMEINFO entry."},
	};
	for (const auto& Case : lCases)
	{
		CWorldFixture World(CWorldDesc::Standard());
		World.Forge(Case.m_pEntry, Case.m_Forge);
		const std::string Message = Env.LoadError(World);
		EXPECT_EQ(Message.substr(0, strlen(Case.m_pMessageStart)), Case.m_pMessageStart) << Case.m_pEntry << ": " << Message;
	}
}

// Every prefix of a world file, and every entry of a world cut short, fails to load
// with a CCException.
TEST(BSPModelLoad, TruncatedWorldsFail)
{
	CBSPModelEnv Env;
	CWorldFixture World(CWorldDesc::Standard());
	const std::string Path = Env.m_Folder / "whole.xw";
	World.Write(Path);
	const std::vector<uint8> lBytes = NTestSupport::ReadBytes(Path);
	for (size_t Len = 0; Len < lBytes.size(); Len++)
	{
		TList_Vector<uint8> lCut;
		if (Len)
			lCut.Insertx(0, lBytes.data(), int(Len));
		const std::string Message = NTestSupport::MessageOf([&] {
			CDataFile DFile;
			CBSPModelEnv::OpenModelBytes(lCut, DFile, 0);
			TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
			spModel->Create(0, &DFile, 0, nullptr);
		});
		ASSERT_NE(Message, "") << Len << " of " << lBytes.size() << " bytes";
	}

	for (const CEntry& Entry : World.Entries(0))
	{
		if (Entry.m_Data.empty())
			continue;
		for (size_t Keep : {Entry.m_Data.size() - 1, Entry.m_Data.size() / 2, size_t(0)})
		{
			CWorldFixture Short(CWorldDesc::Standard());
			Short.Forge(Entry.m_Name.c_str(), [&](CEntry& _E) { _E.m_Data.resize(Keep); });
			const std::string Message = Env.LoadError(Short);
			EXPECT_NE(Message, "") << Entry.m_Name << " cut to " << Keep;
		}
	}
}

// The oldest layout: one stored image per light map, converted and packed into a
// light-map container.
TEST(BSPModelLoad, OldLightMapImages)
{
	CBSPModelEnv Env;
	CWorldFixture World(CWorldDesc::Standard());
	TList_Vector<TPtr<CImage>> lspMaps = World.m_lModels[0].m_spLightMaps->GetLightMaps(IMAGE_FORMAT_RGBA32);
	CEntry Images = NamedEntry("LIGHTMAPS", lspMaps.Len());
	Images.m_Data = NTestSupport::WrittenBytes([&](CCFile* _pF) {
		for (int i = 0; i < lspMaps.Len(); i++)
			lspMaps[i]->Write(_pF);
	});
	World.Omit("LIGHTMAPS2").Insert(Images, "LIGHTMAPCLUSTERS2");
	TPtr<CXR_Model_BSP> spModel = Env.Load(World);
	ASSERT_NE(spModel->m_spLightMapContainer.Get(), nullptr);
	ASSERT_EQ(spModel->m_spLightMapContainer->GetNumLightMaps(), lspMaps.Len());
	for (int i = 0; i < lspMaps.Len(); i++)
	{
		EXPECT_EQ(spModel->m_spLightMapContainer->m_lLMDesc[i].m_Width, lspMaps[i]->GetWidth());
		EXPECT_EQ(spModel->m_spLightMapContainer->m_lLMDesc[i].m_Height, lspMaps[i]->GetHeight());
	}

	// Fewer stored images than the count: the read error of the entry.
	CWorldFixture Short(CWorldDesc::Standard());
	Images.m_UserData++;
	Short.Omit("LIGHTMAPS2").Insert(Images, "LIGHTMAPCLUSTERS2");
	EXPECT_NE(Env.LoadError(Short), "");
}
