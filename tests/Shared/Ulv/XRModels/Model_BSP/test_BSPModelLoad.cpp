// CXR_Model_BSP::Create on fixture worlds: what it reads, the failure table, the
// sharing with a master, and the post-read steps on loaded worlds.
#include "BSPHandMadeModel.h"
#include "BSPModelTestSupport.h"
#include "CSplineBrush.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "WBSPLMC.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace NWorldFixture;
using NTestSupport::CBSPModelEnv;
using NTestSupport::RaisedOf;

namespace
{
// Builds an entry with no data bytes and no sub-directory. The count goes into m_UserData and the
// version into m_UserData2, so NamedEntry("LIGHTMAPS2", 0, 7) is an empty entry of version 7.
// Callers that need bytes fill m_Data afterwards.
CEntry NamedEntry(const char* _pName, int32 _Count = 0, int32 _Version = 0)
{
	CEntry E;
	E.m_Name = _pName;
	E.m_UserData = _Count;
	E.m_UserData2 = _Version;
	return E;
}

// Copies the characters into a std::string, so the result outlives a temporary CStr formatted in
// the same expression. The forged cases below return their expected messages this way.
std::string Str(const CStr& _s)
{
	return std::string(_s.Str());
}

// The stored 60-byte form (no version word) of portal leaves.
CEntry OldPortalLeaves(const std::vector<CBSP_PortalLeaf>& _lLeaves)
{
	CEntry E = NamedEntry("PORTALLEAVES", int32(_lLeaves.size()));
	// Each leaf is written in its present form and the first six bytes are dropped. What remains
	// must be the old record exactly, because the records lie back to back and one wrong length
	// would shift all that follow.
	for (const CBSP_PortalLeaf& Leaf : _lLeaves)
	{
		std::vector<uint8> Bytes = NTestSupport::WrittenBytes([&](CCFile* _pF) { Leaf.Write(_pF); });
		E.m_Data.insert(E.m_Data.end(), Bytes.begin() + 6, Bytes.end());
	}
	return E;
}
} // namespace

// Compares the loaded lists with the built model the world was written from. Lengths are asserted
// before a loop indexes both sides, so a short list ends the test instead of reading out of range.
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
	// The loaded list may be longer than the stored one, so the length is a lower bound. The
	// stored indices must still come first and unchanged, since faces and portals address their
	// runs by position in this list.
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
	// Node 1 is the root. Index 0 stands for "no node" in child links, so its record holds nothing
	// to compare.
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
	// For 3 leaves the row is (3 >> 3) + 2 = 2 bytes, so the loaded list is two bytes longer than
	// the stored one. The two loops then check the stored part and the zero tail separately.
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
	// Cluster c and local texture c of the container must be the same texture. A cluster that kept
	// ID 0 would have no texture assigned.
	for (int c = 0; c < spModel->m_lspLMClusters.Len(); c++)
	{
		EXPECT_NE(spModel->m_lspLMClusters[c]->m_TextureID, 0);
		EXPECT_EQ(spModel->m_spLMTC->GetTextureID(c), spModel->m_lspLMClusters[c]->m_TextureID);
	}

	// Portal boxes: the box of each portal's vertices.
	for (int p = 0; p < spModel->m_lPortals.Len(); p++)
	{
		// The test is containment on each axis, not equality, so a box somewhat larger than the
		// vertices also passes.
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
	// m_pPlanes is a raw pointer to the list's storage. It has to be set again once the list has
	// its final storage, or it would point at an old block.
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
	// The expected box is the world's extent widened by 0.0001 on each side: 0 becomes -0.0001 and
	// 640 becomes 640.0001 along x.
	spModel->GetBound_Box(Box);
	EXPECT_FLOAT_EQ(Box.m_Min.k[0], -0.0001f);
	EXPECT_FLOAT_EQ(Box.m_Max.k[0], 640.0001f);
	// A sphere around the origin that holds a box reaching past x = 640 needs a radius above 640,
	// whatever the extents along y and z.
	EXPECT_GT(spModel->GetBound_Sphere(), 640.0f);

	// Structure leaves: every room's leaf node names its portal leaf, and its faces'
	// box is the room's.
	EXPECT_EQ(spModel->m_nStructureLeaves, 3);
	for (int r = 0; r < 3; r++)
	{
		const CBSP_PortalLeaf& PL = spModel->m_lPortalLeaves[r];
		// The link is checked from the portal leaf back to the tree: portal leaf r must name the
		// node the fixture made for room r. The fixture numbers rooms and portal leaves alike.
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
			// The mask 0x70 covers three flag bits. At least one must be set on a split node;
			// which one is not compared with the plane's direction.
			EXPECT_NE(spModel->m_lNodes[n].m_Flags & 0x70, 0) << n;
		}

	// Light volumes point at their grid points.
	for (int i = 0; i < spModel->m_lLightVolumeInfo.Len(); i++)
	{
		const CBSP_LightVolumeInfo& Info = spModel->m_lLightVolumeInfo[i];
		// A volume without points is skipped, since its first-point index need not name an element
		// of the grid list. For the others the address itself is compared, so the grid list must
		// keep its storage after the pointers are set.
		if (Info.GetNumPoints())
		{
			EXPECT_EQ(Info.m_pPoints, &spModel->m_lLightVolume[int(Info.m_iFirstPoint)]);
		}
	}

	// Tag lists for every face.
	const int nF = spModel->m_lFaces.Len();
	EXPECT_EQ(spModel->m_liTagFaces.Len(), nF);
	// The size is in bytes, with room to read the bits as whole 32-bit words: 33 faces give (33 +
	// 31) / 8 = 8 bytes, which is two words.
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
	// Asks for the leaves of brush 0, with room for eight. The assertion on the count comes first
	// because liLeaves is uninitialised and its first element means something only when at least
	// one leaf was written.
	const int nLeaves = spModel->m_spSBLink->EnumPortalLeaves(0, liLeaves, 8);
	ASSERT_GE(nLeaves, 1);
	EXPECT_EQ(liLeaves[0], 0);
}

// Leaves out one entry at a time and checks both the message and the function that raised it. Some
// messages use another name than the entry's: BSPNODES is reported as NODES, MAPPINGS as LEAVES,
// and LIGHTMAPS2 as LIGHTMAPS. A missing LIGHTMAPCLUSTERS2 is raised in Create, the others in
// Read.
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
		// A new world is built for each case because Omit changes the fixture; reusing one would
		// pile up the omissions and the first missing entry would hide the later ones.
		CWorldFixture World(CWorldDesc::Standard());
		World.Omit(Case.m_pOmit);
		const auto Raised = RaisedOf([&] { Env.Load(World); });
		EXPECT_EQ(Raised.first, Case.m_pMessage) << Case.m_pOmit;
		// The raised location has the form "class CXR_Model_BSP::" followed by the function name,
		// so the table holds just the last part.
		EXPECT_EQ(Raised.second, std::string("class CXR_Model_BSP::") + Case.m_pFunction) << Case.m_pOmit;
	}
}

TEST(BSPModelLoad, VersionAndPlaneChecks)
{
	CBSPModelEnv Env;
	{
		CWorldFixture World(CWorldDesc::TwoRooms());
		// 0x0122 is the highest version accepted. This case and the next lie on the two sides of
		// that limit, so raising the format version means changing both, and the message text.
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
		// The plane count stays as it was and the data becomes 20 bytes per plane. The old layout
		// is thus recognised by the size of the entry against its count, not by a version number.
		World.Forge("PLANES", [](CEntry& _E) {
			_E.m_Data.resize(size_t(_E.m_UserData) * 20);
		});
		EXPECT_EQ(Env.LoadError(World), "Ouch!, THAT's an old file! (Old plane def.)");
	}
	{
		CWorldFixture World(CWorldDesc::TwoRooms());
		World.Forge("PLANES", [](CEntry& _E) {
			// Count and data are cleared together so that they agree. With just one of them
			// changed, a size error could come before the check on zero planes.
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
		// m_SubDir is the function that writes an entry's sub-entries. With none the entry is
		// still present but is no directory, a different error from leaving it out.
		World.Forge("SPLINEBRUSHES", [](CEntry& _E) { _E.m_SubDir = nullptr; });
		EXPECT_EQ(Env.LoadError(World), "Invalid SPLINEBRUSHES entry.");
	}
	{
		CWorldFixture World(CWorldDesc::Standard());
		World.Forge("SPLINEBRUSHES", [](CEntry& _E) {
			// Here the outer directory is fine and holds one SPLINEBRUSH entry without a directory
			// of its own, so the error names the inner entry.
			_E.m_SubDir = [](CDataFile& _DFile) {
				_DFile.BeginEntry("SPLINEBRUSH");
				_DFile.EndEntry(0, 0);
			};
		});
		EXPECT_EQ(Env.LoadError(World), "Invalid SPLINEBRUSH entry.");
	}
	{
		CWorldFixture World(CWorldDesc::Standard());
		// The valid LIGHTMAPS2 entry is still in the world, yet the load fails on LIGHTMAPS3. So a
		// LIGHTMAPS3 entry that is present is taken up even when an older form is there too, and a
		// faulty one does not fall back.
		World.Insert(NamedEntry("LIGHTMAPS3"), "LIGHTMAPS2");
		const auto Raised = RaisedOf([&] { Env.Load(World); });
		EXPECT_EQ(Raised.first, "Invalid LIGHTMAPS3 entry.");
		EXPECT_EQ(Raised.second, "class CXR_Model_BSP::Create");
	}
	{
		CWorldFixture World(CWorldDesc::Standard());
		// The two light-vertex entries go together: an info entry without its colours is refused,
		// even when the info entry itself is empty.
		World.Insert(NamedEntry("LIGHTVERTINFO"), "");
		EXPECT_EQ(Env.LoadError(World), "No LIGHTVERTICES entry.");
	}
}

// CBSPModelEnv is not used, because loads through it get past the texture-context check. The test
// sets up rendering, surfaces and a folder itself, writes the world to a file and calls Create
// directly. The model is declared after the data file and so is destroyed before it.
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
		// The old entry holds one leaf and the new one two, so the length read back tells which
		// entry was used: 2 means PORTALLEAVES2.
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
		// The second leaf's box starts at x = 256, where room 1 begins. Checking the second record
		// rather than the first shows that the old records are stepped through with the right
		// size.
		EXPECT_EQ(spModel->m_lPortalLeaves[1].m_BoundBox.m_Min.k[0], 256.0f);
	}
	{
		CWorldFixture World(CWorldDesc::TwoRooms());
		// A PVS entry of this version is dropped without an error. The list stays fully empty,
		// without even the zero row that follows a PVS that was read, so code using the PVS has to
		// accept an empty one.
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
	// The load succeeds because a world without light-map infos needs no light maps. Moving the
	// search for the light-map entries ahead of that test would make this load fail on the first
	// of the inserted ones.
	TPtr<CXR_Model_BSP> spModel = Env.Load(World);
	EXPECT_EQ(spModel->m_spLMTC.Get(), nullptr);
	EXPECT_EQ(spModel->m_spLightMapContainer.Get(), nullptr);
	EXPECT_EQ(spModel->m_lspLMClusters.Len(), 0);
}

// Loads model 0 as the master and then model 1 against it, and checks which data is merged, which
// is shared by pointer and which is renumbered. The master must be loaded first, and loading the
// sub-model changes it.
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
	// The length is taken before the sub-model loads, because that load appends to this same
	// table.
	const int nMasterMediums = spMaster->m_lMediums.Len();
	TPtr<CXR_Model_BSP> spSub = Env.Load(World, 1, spMaster);

	EXPECT_EQ(spSub->m_spMaster.Get(), static_cast<CXR_PhysicsModel*>(spMaster.Get()));
	// Mediums: the sub-model's own equal ones add nothing, the others (the liquid last)
	// are appended, and both models see one table.
	const CBuiltModel& BMaster = World.m_lModels[0];
	// Starts at 1 for the liquid added above, which is in the written entry but not in the
	// fixture's own medium list. With two mediums in that list, one of them shared with the
	// master, nNew becomes 2.
	int nNew = 1;
	for (const CXR_MediumDesc& M : World.m_lModels[1].m_lMediums)
	{
		bool bFound = false;
		for (const CXR_MediumDesc& MM : BMaster.m_lMediums)
			bFound = bFound || MM.Equal(M);
		nNew += bFound ? 0 : 1;
	}
	// At least one medium must be shared, or the case where an equal medium adds nothing would go
	// untested.
	ASSERT_LT(nNew, 1 + int(World.m_lModels[1].m_lMediums.size())) << "the fixture shares a medium";
	ASSERT_EQ(spMaster->m_lMediums.Len(), nMasterMediums + nNew);
	EXPECT_EQ(spMaster->m_lMediums[nMasterMediums + nNew - 1].m_MediumFlags, int(XW_MEDIUM_LIQUID));
	EXPECT_EQ(spSub->m_lMediums.GetBasePtr(), spMaster->m_lMediums.GetBasePtr());
	const CBuiltModel& BSub = World.m_lModels[1];
	for (int f = 0; f < spSub->m_lFaces.Len(); f++)
	{
		// A face's medium index is rewritten at load from the sub-model's own list to the shared
		// table. The two indices may therefore differ, and the mediums they name are compared
		// instead.
		const CXR_MediumDesc& Own = BSub.m_lMediums[BSub.m_lFaces[f].m_iMedium];
		EXPECT_TRUE(spMaster->m_lMediums[spSub->m_lFaces[f].m_iMedium].Equal(Own)) << f;
	}
	// The surface named like a master surface is the master's object.
	ASSERT_EQ(spSub->m_lspSurfaces.Len(), 1);
	// Object identity is tested, not equal contents: the sub-model drops its own copy and holds
	// the master's surface.
	EXPECT_EQ(spSub->m_lspSurfaces[0].Get(), spMaster->m_lspSurfaces[0].Get());
	// No light maps of its own: the master's.
	EXPECT_EQ(spSub->m_lspLMClusters.Len(), spMaster->m_lspLMClusters.Len());
	EXPECT_EQ(spSub->m_spLightMapContainer.Get(), spMaster->m_spLightMapContainer.Get());
	EXPECT_EQ(spSub->m_lLightMapInfo.GetBasePtr(), spMaster->m_lLightMapInfo.GetBasePtr());
	// Tag lists are one block.
	spSub->m_liTagFaces[0] = 5;
	// A value written through the sub-model shows up in the master, which proves shared storage.
	// Tags left by work on one model are therefore visible to the other.
	EXPECT_EQ(spMaster->m_liTagFaces[0], 5);
}

// The stored count is an upper limit on the brushes, not an exact number. A count of 5 with one
// brush entry loads one brush, while a count of 0 with one entry present fails.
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
	// Overwrites four bytes in little-endian order: 65536 becomes 0, 0, 1, 0. A failed ASSERT
	// returns from the lambda alone, so the world would then be loaded unforged and the case fails
	// on its message.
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
	// The offsets follow the stored records. In a face, bytes 0 to 2 hold the start of the vertex
	// run and byte 3 its length, then come mapping at 4, surface at 6, plane at 10 and medium at
	// 14. A node takes 16 bytes, so 16 + 0 is the plane of node 1 and 16 + 2 one of its children.
	// A portal's two nodes are at 10 and 12. A change of record layout must be followed here.
	struct
	{
		const char* m_pEntry;
		// Where data is shortened and the count set to match, the entry agrees with itself, so the
		// check on its contents is reached rather than the one on its size. Indices are chosen
		// likewise: 65536 exceeds 16 bits, while 60000 fits but names no vertex.
		std::function<void(CEntry&)> m_Forge;
		// Just the start of the message is compared, so the limits printed after it can change
		// with the fixture without touching the table.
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
		// Forge alters the fixture, so each case gets its own world and carries a single fault.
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
	// The loop stops one byte short of the full length, since the whole file loads. The run time
	// grows with the square of the file size, so a larger fixture makes this test notably slower.
	for (size_t Len = 0; Len < lBytes.size(); Len++)
	{
		TList_Vector<uint8> lCut;
		// For a length of 0 the list is left empty, so the first round is a file of no bytes.
		if (Len)
			lCut.Insertx(0, lBytes.data(), int(Len));
		const std::string Message = NTestSupport::MessageOf([&] {
			CDataFile DFile;
			// The file is opened inside the guarded call because a short prefix can fail at
			// opening, before Create is reached. Either failure counts.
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
		// An entry of 100 bytes is cut to 99, 50 and 0. The first catches a missing check on the
		// last field, the last an entry that is present but empty. The stored count is left
		// unchanged and so promises more than the data holds.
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
	// The fixture's light maps are turned back into single RGBA32 images, which are written one
	// after another as the old entry stored them. The entry's count is the number of images.
	TList_Vector<TPtr<CImage>> lspMaps = World.m_lModels[0].m_spLightMaps->GetLightMaps(IMAGE_FORMAT_RGBA32);
	CEntry Images = NamedEntry("LIGHTMAPS", lspMaps.Len());
	Images.m_Data = NTestSupport::WrittenBytes([&](CCFile* _pF) {
		for (int i = 0; i < lspMaps.Len(); i++)
			lspMaps[i]->Write(_pF);
	});
	// LIGHTMAPS2 has to go, so that the old LIGHTMAPS entry is the one left to supply the light
	// maps.
	World.Omit("LIGHTMAPS2").Insert(Images, "LIGHTMAPCLUSTERS2");
	TPtr<CXR_Model_BSP> spModel = Env.Load(World);
	ASSERT_NE(spModel->m_spLightMapContainer.Get(), nullptr);
	ASSERT_EQ(spModel->m_spLightMapContainer->GetNumLightMaps(), lspMaps.Len());
	for (int i = 0; i < lspMaps.Len(); i++)
	{
		// Sizes are compared index by index: packing may place the maps anywhere, but it must keep
		// their numbering, since the light-map infos refer to them by that.
		EXPECT_EQ(spModel->m_spLightMapContainer->m_lLMDesc[i].m_Width, lspMaps[i]->GetWidth());
		EXPECT_EQ(spModel->m_spLightMapContainer->m_lLMDesc[i].m_Height, lspMaps[i]->GetHeight());
	}

	// Fewer stored images than the count: the read error of the entry.
	CWorldFixture Short(CWorldDesc::Standard());
	// With n images stored the entry now claims n + 1, so the reader runs out of data at the last
	// one. The message is not fixed, just that there is one.
	Images.m_UserData++;
	Short.Omit("LIGHTMAPS2").Insert(Images, "LIGHTMAPCLUSTERS2");
	EXPECT_NE(Env.LoadError(Short), "");
}

// After loading, a spline-brush face's texture mapping is in units of its surface's
// texture size, and a light-mapped face's second coordinates address its light map in
// the cluster texture: scale (2w - 1) / W and (2h - 1) / H, offset (2x + 0.5) / W and
// (2y + 0.5) / H, with the info's position (x, y) and size (w, h) in units of two
// texels and the cluster's W x H texels.
TEST(BSPModelLoad, SplineBrushFacesTakeTheirTextureSizeAndLightMapPlace)
{
	CBSPModelEnv Env;
	spCTextureContainer_Plain spTextures = new CTextureContainer_Plain;
	// Width and height differ on purpose: swapping them in the scaling would pass unnoticed with a
	// square texture. The container stays alive through the load so that the surface's texture
	// name can be resolved to this size.
	spTextures->AddTexture(NTextureTest::MakeImage(32, 16, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); }),
		CTC_TextureProperties(), 1, CStr("BSPLOAD_SB"));
	CWorldFixture World(CWorldDesc::Standard());
	CBuiltModel& B = World.m_lModels[0];
	ASSERT_EQ(B.m_lspSplineBrushes.size(), 1u);
	// A reference into the built model, so the edits below reach the world that Env.Load writes.
	// They must be made before that call.
	CSplineBrush_Face& Face = B.m_lspSplineBrushes[0]->m_lFaces[0];
	CXW_SurfaceLayer Layer;
	Layer.SetTextureName("BSPLOAD_SB");
	B.m_lspSurfaces[int(Face.m_iSurface)]->GetBaseFrame()->m_lTextures.Add(Layer);
	ASSERT_GE(B.m_lLightMapInfo.size(), 2u);
	Face.m_Flags |= SPLINEBRUSH_FACE_LIGHTMAPPED;
	Face.m_iLightMapInfo = 1;
	fp32 lStored[8];
	// The mapping is copied before the load, as the values the scaled result is measured against.
	for (int i = 0; i < 8; i++)
		lStored[i] = Face.m_Mapping[i];
	int nNonZero = 0;
	for (int i = 0; i < 8; i++)
		nNonZero += lStored[i] != 0.0f;
	// A zero stays zero under any division, so an all-zero mapping would pass without any scaling.
	ASSERT_GE(nNonZero, 2) << "a mapping the scaling changes";

	TPtr<CXR_Model_BSP> spModel = Env.Load(World);
	const CSplineBrush_Face& F = spModel->m_lspSplineBrushes[0]->m_lFaces[0];
	EXPECT_EQ(F.m_pSurface, spModel->m_lspSurfaces[int(F.m_iSurface)].Get());
	// Even elements belong to the first texture coordinate and are divided by the width 32, odd
	// ones to the second and divided by the height 16.
	for (int i = 0; i < 8; i++)
		EXPECT_FLOAT_EQ(F.m_Mapping[i], lStored[i] / ((i & 1) ? 16.0f : 32.0f)) << i;
	const CBSP_LightMapInfo& LMI = B.m_lLightMapInfo[1];
	const fp32 W = fp32(B.m_lspLMClusters[LMI.m_iCluster]->m_Width), H = fp32(B.m_lspLMClusters[LMI.m_iCluster]->m_Height);
	ASSERT_EQ(W, 16.0f);
	ASSERT_EQ(H, 16.0f);
	// With w = 1, h = 4 and a 16 x 16 cluster the scales are 1/16 and 7/16. The half texel in the
	// offsets and the 1 taken off the scales keep the coordinates between texel centres: along h
	// they run from 0.5 to 7.5 texels past the map's edge, so filtering does not reach
	// neighbouring maps.
	EXPECT_FLOAT_EQ(F.m_LMMapping[0], (2.0f * LMI.m_lCarried[0] - 1.0f) / W);
	EXPECT_FLOAT_EQ(F.m_LMMapping[1], (2.0f * LMI.m_lCarried[1] - 1.0f) / H);
	EXPECT_FLOAT_EQ(F.m_LMMapping[2], (2.0f * LMI.m_PosX + 0.5f) / W);
	EXPECT_FLOAT_EQ(F.m_LMMapping[3], (2.0f * LMI.m_PosY + 0.5f) / H);
	// The 2 x 8 light map: one by four units of two texels.
	EXPECT_EQ(LMI.m_lCarried[0], 1);
	EXPECT_EQ(LMI.m_lCarried[1], 4);
}

// Records that each read well but together name what is not there: runs past the end
// of the lists they point into, counts the drawing code cannot hold, two structure
// leaves of one portal leaf. Each fails the load with a message naming the entry.
TEST(BSPModelLoad, CrossReferencesOfTheRecordsAreChecked)
{
	CBSPModelEnv Env;
	struct
	{
		// A label for failure output.
		const char* m_pWhat;
		// Set for the cases that forge light-vertex data, which the standard description does not
		// produce.
		bool m_bLightVertices;
		std::function<std::string(CBuiltModel&)> m_Forge; // returns the message expected to start the error
	} lCases[] = {
		{"portal run of a leaf", false,
			[](CBuiltModel& _B) {
				// The run starts at 0 and is one longer than the index list, the smallest overrun,
				// so a comparison off by one would let it through.
				_B.m_lPortalLeaves[0].m_iiPortals = 0;
				_B.m_lPortalLeaves[0].m_nPortals = uint16(_B.m_liPortals.size() + 1);
				return Str(CStr("Invalid PORTALLEAVES entry. (leaf 0: portal run 0+%d, %d portal indices)",
					int(_B.m_liPortals.size() + 1), int(_B.m_liPortals.size())));
			}},
		{"two structure leaves of one portal leaf", false,
			[](CBuiltModel& _B) {
				_B.m_lNodes[_B.m_liRoomNode[1]].m_iPortalLeaf = 0;
				const int n0 = _B.m_liRoomNode[0], n1 = _B.m_liRoomNode[1];
				// Nodes are checked in index order, so the later node is reported and names the
				// earlier. For room nodes 3 and 5 the text reads node 5, with the portal leaf
				// being node 3's already.
				return Str(CStr("Invalid BSPNODES entry. (node %d: portal leaf 0 is node %d's already)",
					std::max(n0, n1), std::min(n0, n1)));
			}},
		{"fog-portal face of 254 vertices", false,
			[](CBuiltModel& _B) {
				// (Enough vertex indices that the run itself is not too long.)
				_B.m_liVertices.resize(std::max<size_t>(_B.m_liVertices.size(), 300), 0);
				_B.m_lFogPortalFaces[0].m_iiVertices = 0;
				_B.m_lFogPortalFaces[0].m_nVertices = 254;
				return std::string("Invalid FOGPORTALFACES entry. (face 0: 254 vertices, at most 253)");
			}},
		{"fog portals sharing their faces", false,
			[](CBuiltModel& _B) {
				const int nFaces = int(_B.m_lFogPortalFaces.size());
				// Portal 0 takes the whole face list while portal 1 keeps its own part, so each
				// run is in range and just the sum is too large. With 4 faces, 2 of them portal
				// 1's, the portals name 6.
				_B.m_lFogPortals[0].m_iFaces = 0;
				_B.m_lFogPortals[0].m_nFaces = nFaces;
				return Str(CStr("Invalid FOGPORTALS entry. (the fog portals name %d faces, %d fog-portal faces)",
					nFaces + int(_B.m_lFogPortals[1].m_nFaces), nFaces));
			}},
		{"fog portal of 65536 vertices", false,
			[](CBuiltModel& _B) {
				// 70000 vertices make the run of 65536 valid in itself, so the load fails on the
				// limit for the count and not on the range.
				_B.m_lVertices.resize(70000, CVec3Dfp32(600, 100, 50));
				_B.m_lFogPortals[1].m_iVertices = 0;
				_B.m_lFogPortals[1].m_nVertices = 65536;
				return std::string("Invalid FOGPORTALS entry. (fog portal 1: 65536 vertices, at most 65535)");
			}},
		{"light-vertex infos of a face", true,
			[](CBuiltModel& _B) {
				for (size_t f = 0; f < _B.m_lFaces.size(); f++)
					if (_B.m_lFaces[f].m_Flags & XW_FACE_LIGHTVERTICES)
					{
						CBSP_CoreFace& F = _B.m_lFaces[f];
						// The count is chosen so that start plus count is one past the end: with 6
						// infos and a start of 2 it becomes 5, and 2 + 5 = 7.
						F.m_nLightInfo = uint16(_B.m_lLightVertexInfos.size() + 1 - F.m_iLightInfo);
						return Str(CStr("Invalid FACES entry. (face %d: light-vertex infos %d+%d, %d infos)", int(f),
							int(F.m_iLightInfo), int(F.m_nLightInfo), int(_B.m_lLightVertexInfos.size())));
					}
				// Reached if the fixture has no vertex-lit face. No load raises this text, so the
				// comparison fails and shows what is missing.
				return std::string("no vertex-lit face");
			}},
		{"first colour of a light-vertex info", true,
			[](CBuiltModel& _B) {
				_B.m_lLightVertexInfos[0][1] = int32(_B.m_lLightVertices.size() + 1);
				return Str(CStr("Invalid LIGHTVERTINFO entry. (info 0: first colour %d, %d colours)",
					int(_B.m_lLightVertices.size() + 1), int(_B.m_lLightVertices.size())));
			}},
		{"light-map infos of a cluster element", false,
			[](CBuiltModel& _B) {
				CXW_LMCElement& E = _B.m_lspLMClusters[0]->m_lElements[0];
				// The count is one byte, so infos + 1 - start must stay below 256; a fixture with
				// more light maps would wrap it and no longer overrun the list.
				E.m_nLightMaps = uint8(_B.m_lLightMapInfo.size() + 1 - E.m_iLightMapInfo);
				return Str(CStr("Invalid LIGHTMAPCLUSTERS2 entry. (cluster 0 element 0: infos %d+%d, %d infos)",
					int(E.m_iLightMapInfo), int(E.m_nLightMaps), int(_B.m_lLightMapInfo.size())));
			}},
		{"surface of a spline-brush face", false,
			[](CBuiltModel& _B) {
				_B.m_lspSplineBrushes[0]->m_lFaces[0].m_iSurface = 7;
				return std::string("Invalid SPLINEBRUSH entry. (brush 0 face 0: surface 7, 2 surfaces)");
			}},
		{"cluster of no texels under a light-mapped spline-brush face", false,
			[](CBuiltModel& _B) {
				CSplineBrush_Face& F = _B.m_lspSplineBrushes[0]->m_lFaces[0];
				F.m_Flags |= SPLINEBRUSH_FACE_LIGHTMAPPED;
				F.m_iLightMapInfo = 1;
				// The cluster's size is the divisor in the light-map mapping of the brush face, so
				// a width of 0 has to be refused before that mapping is worked out.
				_B.m_lspLMClusters[_B.m_lLightMapInfo[1].m_iCluster]->m_Width = 0;
				return Str(CStr("Invalid LIGHTMAPCLUSTERS2 entry. (cluster %d of 0 x 16 texels)", int(_B.m_lLightMapInfo[1].m_iCluster)));
			}},
		{"light-map info of a spline-brush face", false,
			[](CBuiltModel& _B) {
				CSplineBrush_Face& F = _B.m_lspSplineBrushes[0]->m_lFaces[0];
				F.m_Flags |= SPLINEBRUSH_FACE_LIGHTMAPPED;
				F.m_iLightMapInfo = 99;
				return Str(CStr("Invalid SPLINEBRUSH entry. (brush 0 face 0: light-map info 99, %d infos)",
					int(_B.m_lLightMapInfo.size())));
			}},
	};
	for (const auto& Case : lCases)
	{
		CWorldDesc Desc = CWorldDesc::Standard();
		Desc.m_bLightVertices = Case.m_bLightVertices;
		CWorldFixture World(Desc);
		// The forge runs on the built model before Env.Load writes it, and it works out the
		// expected message from the same lists, so the numbers follow the fixture.
		const std::string Expected = Case.m_Forge(World.m_lModels[0]);
		const auto Raised = RaisedOf([&] { Env.Load(World); });
		EXPECT_EQ(Raised.first, Expected) << Case.m_pWhat;
		EXPECT_EQ(Raised.second, "class CXR_Model_BSP::Read") << Case.m_pWhat;
	}
}

// The tree's walks recurse, so a tree whose inner nodes lie deeper than 2048 (the root
// at depth 1) is refused; one whose deepest inner node lies at 2047 loads.
TEST(BSPModelLoad, TreeDepthLimit)
{
	CBSPModelEnv Env;
	for (const int DeepestSplit : {2047, 2048})
	{
		CWorldFixture World(CWorldDesc::TwoRooms());
		CBuiltModel& B = World.m_lModels[0];
		// A solid leaf, replaced by a chain of splits (each with its front child the next)
		// that ends in that leaf.
		int iLeaf = 0;
		// The search starts at 2 because node 1 is the root, and stops at the first leaf without
		// the structure flag. A structure leaf would not do, since its portal leaf and its room
		// refer to it by index.
		for (int n = 2; n < int(B.m_lNodes.size()) && !iLeaf; n++)
			if (B.m_lNodes[n].IsLeaf() && !(B.m_lNodes[n].m_Flags & XW_NODE_STRUCTURE))
				iLeaf = n;
		ASSERT_GT(iLeaf, 0);
		// Counts the leaf's depth by climbing the parent links, with the root as 1.
		int Depth = 1;
		for (int n = iLeaf; n != 1; n = B.m_lNodes[n].m_iNodeParent)
			Depth++;
		// The first split takes the leaf's own place at Depth and the last lies at DeepestSplit.
		// For a leaf at depth 3 and a deepest split of 2047 that is 2045 splits, at depths 3 to
		// 2047.
		const int nSplits = DeepestSplit - Depth + 1;
		// A copy, not a reference: the slot is overwritten next, and push_back may move the whole
		// list.
		const CBSP_Node Leaf = B.m_lNodes[iLeaf];
		const int iPlane = B.m_lNodes[Leaf.m_iNodeParent].m_iPlane;
		const int nOld = int(B.m_lNodes.size());
		B.m_lNodes[iLeaf] = NBSPHandMade::SplitNode(iPlane, nOld, 0, Leaf.m_iNodeParent);
		B.m_lNodes[iLeaf].m_Flags = 0;
		for (int k = 1; k < nSplits; k++)
		{
			// Round k appends at index nOld + k - 1, so the front child nOld + k is the node
			// appended after it. The parent is iLeaf for k = 1 and the previously appended node
			// otherwise: for k = 2 the node is nOld + 1 and its parent nOld.
			B.m_lNodes.push_back(NBSPHandMade::SplitNode(iPlane, nOld + k, 0, (k == 1) ? iLeaf : nOld + k - 2));
			B.m_lNodes.back().m_Flags = 0;
		}
		B.m_lNodes.push_back(Leaf);
		// The moved leaf hangs under the last split, which is iLeaf itself when there is one split
		// and the last appended node otherwise. A stale parent link would make the tree
		// inconsistent and could fail the load for another reason.
		B.m_lNodes.back().m_iNodeParent = uint16((nSplits == 1) ? iLeaf : nOld + nSplits - 2);
		// The leaf ends one level below the deepest split. With splits down to 2047 it lies at
		// 2048 and the tree loads; with one at 2048 it lies at 2049, beyond the limit.
		EXPECT_EQ(Env.LoadError(World), DeepestSplit < 2048 ? "" : "Invalid BSPNODES entry. (tree deeper than 2048)")
			<< DeepestSplit;
	}
}

// A sub-model's mediums that the master lacks are appended to the master's table, whose
// indices are 16-bit: it may grow to 65535 mediums, and a sub-model that would take it
// past that fails to load.
TEST(BSPModelLoad, MasterMediumTableLimit)
{
	CBSPModelEnv Env;
	CXR_MediumDesc Water;
	Water.m_MediumFlags = XW_MEDIUM_LIQUID;
	// The two values are the table lengths the sub-model's load would lead to: the largest allowed
	// and one more.
	for (const int nAfter : {0xffff, 0x10000})
	{
		CWorldFixture World(CWorldDesc::Standard());
		World.Forge("MEDIUMS", [&](CEntry& _E) {
			std::vector<uint8> Bytes = NTestSupport::WrittenBytes([&](CCFile* _pF) { Water.Write(_pF); });
			_E.m_Data.insert(_E.m_Data.end(), Bytes.begin(), Bytes.end());
			_E.m_UserData++;
		}, 1);
		// What the sub-model adds: its mediums the master lacks, and the liquid.
		int nNew = 1;
		for (const CXR_MediumDesc& M : World.m_lModels[1].m_lMediums)
		{
			bool bFound = false;
			for (const CXR_MediumDesc& MM : World.m_lModels[0].m_lMediums)
				bFound = bFound || MM.Equal(M);
			nNew += bFound ? 0 : 1;
		}
		// The master padded with copies of its first medium.
		std::vector<CXR_MediumDesc>& lMaster = World.m_lModels[0].m_lMediums;
		// The padding leaves room for exactly the new mediums: with nNew = 2 the master starts at
		// 65533 for the first round and 65534 for the second. Copies of a medium already there
		// leave nNew correct, as they match nothing further.
		lMaster.resize(size_t(nAfter - nNew), lMaster[0]);
		// The master is loaded anew in each round, because a sub-model's load extends its table.
		TPtr<CXR_Model_BSP> spMaster = Env.Load(World, 0);
		ASSERT_EQ(spMaster->m_lMediums.Len(), nAfter - nNew);
		const auto Raised = RaisedOf([&] { Env.Load(World, 1, spMaster); });
		if (nAfter <= 0xffff)
		{
			EXPECT_EQ(Raised.first, "");
			EXPECT_EQ(spMaster->m_lMediums.Len(), 0xffff);
			// Index 0xfffe is the last of 65535 mediums. The liquid was written last in the
			// sub-model's entry, so finding it there shows the appended mediums kept their order.
			EXPECT_EQ(spMaster->m_lMediums[0xfffe].m_MediumFlags, int(XW_MEDIUM_LIQUID));
		}
		else
		{
			EXPECT_EQ(Raised.first, "Too many mediums in the master model.");
			EXPECT_EQ(Raised.second, "class CXR_Model_BSP::Read");
		}
	}
}
