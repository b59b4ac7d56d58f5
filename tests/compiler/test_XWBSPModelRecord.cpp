// The BSP-model record of the world file: CXR_BSP_Model::Write and CXR_BSP_Model::Read
// on models built from a small map, the entries with their user words and sizes, the
// old forms the reader takes, its refusals and the limits of the narrow fields.
#include "XWWorldFileFixture.h"

#include "LogCapture.h"
#include "MRTC_Exception.h"
#include "Raster/MTextureContainer_Plain.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace NXWFileTest;
using NTestSupport::MessageOf;

namespace
{
const char* const g_pFolder = "RAM:xwrecord";

void PutLE16(std::vector<uint8>& _l, uint32 _v)
{
	_l.push_back(uint8(_v));
	_l.push_back(uint8(_v >> 8));
}
void PutLE32(std::vector<uint8>& _l, uint32 _v)
{
	PutLE16(_l, _v & 0xFFFF);
	PutLE16(_l, _v >> 16);
}
uint32 LE32(const std::vector<uint8>& _l, size_t _Pos)
{
	return uint32(_l[_Pos]) | uint32(_l[_Pos + 1]) << 8 | uint32(_l[_Pos + 2]) << 16 | uint32(_l[_Pos + 3]) << 24;
}

class CXWBSPModelRecordTest : public ::testing::Test
{
protected:
	NTestSupport::CRenderEnv m_Env;
	NTestSupport::CSurfaceContextScope m_SC;
	NTestSupport::CLogCapture m_Log;
	NTestSupport::CTempFolder m_Dir;
	TPtr<CXWorld> m_spWorld;

	void SetUp() override { m_spWorld = BuildTwoRoomWorld(g_pFolder); }

	// The model written as the one "BSPMODEL" directory of a file; its entries.
	CDFLevel WriteModel(CXR_BSP_Model& _Model, const char* _pName = "model.xdf")
	{
		const std::string Path = m_Dir.File(_pName);
		CDataFile DFile;
		DFile.Create(Path.c_str());
		DFile.BeginEntry("BSPMODEL");
		DFile.EndEntry(0, 0);
		DFile.BeginSubDir();
		_Model.Write(&DFile);
		DFile.EndSubDir();
		DFile.Close();
		CDFLevel Top = ReadTree(Path);
		return Top.at(0).m_lChildren;
	}
	// A model read from the entries.
	TPtr<CXR_BSP_Model> ReadModel(const CDFLevel& _Entries, const char* _pName = "read.xdf")
	{
		const std::string Path = m_Dir.File(_pName);
		CDFNode Dir("BSPMODEL", 0);
		Dir.m_bDir = true;
		Dir.m_lChildren = _Entries;
		WriteTree(Path, {Dir});
		CDataFile DFile;
		DFile.Open(Path.c_str());
		DFile.GetNext("BSPMODEL");
		DFile.GetSubDir();
		TPtr<CXR_BSP_Model> spModel = new CXR_BSP_Model;
		spModel->Read(&DFile);
		DFile.Close();
		return spModel;
	}
	CXR_BSP_Model& World() { return *m_spWorld->m_lspModels[0]; }
	CXR_BSP_Model& Door() { return *m_spWorld->m_lspModels[1]; }
};

// An entry's name, its two user words and its record size (its data are UD1 records).
struct CEntryHead
{
	const char* m_pName;
	int32 m_UD1;
	int32 m_UD2;
	int m_RecordSize;
};

// Each entry is in _Entries with those user words and UD1 records of that size.
template <size_t N>
void ExpectEntryHeads(const CDFLevel& _Entries, const CEntryHead (&_lHeads)[N])
{
	for (const CEntryHead& c : _lHeads)
	{
		SCOPED_TRACE(c.m_pName);
		const CDFNode* pE = Find(_Entries, c.m_pName);
		ASSERT_TRUE(pE);
		EXPECT_EQ(pE->m_UD1, c.m_UD1);
		EXPECT_EQ(pE->m_UD2, c.m_UD2);
		EXPECT_EQ(pE->m_Data.size(), size_t(c.m_RecordSize) * size_t(c.m_UD1));
	}
}
// User word 2 of every entry of a record: the record version of the faces, nodes,
// visibility and light-grid points, the container's second count on "LIGHTMAPS2",
// and 0 on every other entry.
void ExpectSecondUserWords(const CDFLevel& _Entries)
{
	for (const CDFNode& E : _Entries)
	{
		if (E.m_Name == "LIGHTMAPS2" || E.m_Name == "LIGHTOCTTREE")
			continue;
		const int32 UD2 = E.m_Name == "FACES" ? 0x0300
			: (E.m_Name == "BSPNODES" || E.m_Name == "PVS") ? 0x0200
			: E.m_Name == "LIGHTVOLUMES" ? 0x0100
			: 0;
		EXPECT_EQ(E.m_UD2, UD2) << E.m_Name;
		for (const CDFNode& Child : E.m_lChildren)
		{
			if (Child.m_Name == "SPLINEBRUSH" || Child.m_Name == "IMAGELIST")
			{
				EXPECT_EQ(Child.m_UD2, 0) << Child.m_Name;
			}
		}
	}
}
} // namespace

// The entries of the record, in the writer's order, each with its user words and a
// size of count x record size.
TEST_F(CXWBSPModelRecordTest, EntriesStandInOrderWithTheirUserWordsAndRecordSizes)
{
	ASSERT_EQ(m_spWorld->m_lspModels.Len(), 2);
	const CDFLevel Entries = WriteModel(World());
	const std::vector<std::string> Order = {"VERSION", "PLANES", "VERTICES", "VERTEXINDICES", "FACES", "FACEINDICES",
		"EDGEINDICES", "EDGES", "EDGEFACES", "BSPNODES", "MAPPINGS", "SURFACES", "MEDIUMS", "SPLINEBRUSHES",
		"PORTALLEAVES2", "PORTALS", "PORTALINDICES", "PVS", "FOGPORTALS", "FOGPORTALFACES", "LIGHTRENDERPOS",
		"LIGHTNORMALINDX", "LIGHTMAPINFO2", "LIGHTMAPS2", "LIGHTMAPS3", "LIGHTMAPCLUSTERS2", "LIGHTVOLUMEINFO",
		"LIGHTVOLUMES", "LIGHTOCTTREE", "LIGHTVERTINFO", "LIGHTVERTICES", "BUMPDIRECTIONS"};
	size_t iOrder = 0;
	for (const CDFNode& E : Entries)
	{
		while (iOrder < Order.size() && Order[iOrder] != E.m_Name)
			iOrder++;
		ASSERT_LT(iOrder, Order.size()) << E.m_Name << " out of order";
	}
	for (const char* pName : {"VERSION", "PLANES", "VERTICES", "VERTEXINDICES", "FACES", "FACEINDICES", "BSPNODES",
			 "MAPPINGS", "SURFACES", "MEDIUMS", "PORTALLEAVES2", "PORTALS", "PORTALINDICES", "PVS", "LIGHTRENDERPOS"})
		EXPECT_TRUE(Find(Entries, pName)) << pName;

	const CXR_BSP_Model& M = World();
	const CEntryHead lCases[] = {
		{"VERSION", 0x0122, 0, 0},
		{"PLANES", M.m_lPlanes.Len(), 0, 16},
		{"VERTICES", M.m_lVertices.Len(), 0, 12},
		{"VERTEXINDICES", M.m_liVertices.Len(), 0, 4},
		{"FACES", M.m_lFaces.Len(), 0x0300, 20},
		{"FACEINDICES", M.m_liFaces.Len(), 0, 4},
		{"BSPNODES", M.m_lNodes.Len(), 0x0200, 16},
		{"MAPPINGS", M.m_lMappings.Len(), 0, 32},
		{"MEDIUMS", M.m_lMediums.Len(), 0, 104},
		{"PORTALLEAVES2", M.m_lPortalLeaves.Len(), 0, 66},
		{"PORTALS", M.m_lPortals.Len(), 0, 18},
		{"PORTALINDICES", M.m_liPortals.Len(), 0, 2},
		{"PVS", M.m_lPVS.Len(), 0x0200, 1},
	};
	ExpectEntryHeads(Entries, lCases);
	ExpectSecondUserWords(Entries);
	EXPECT_EQ(Find(Entries, "LIGHTRENDERPOS")->m_UD1, 0);
	EXPECT_EQ(Find(Entries, "LIGHTRENDERPOS")->m_Data.size(), 24u);
	EXPECT_EQ(Find(Entries, "SURFACES")->m_UD1, M.m_lspSurfaces.Len());
	// The visibility data start with their zero byte.
	ASSERT_GT(M.m_lPVS.Len(), 1);
	EXPECT_EQ(Find(Entries, "PVS")->m_Data[0], 0);
	// Plane 0 is the reserved plane (1, 0, 0), 0, as four floats.
	const std::vector<uint8>& Planes = Find(Entries, "PLANES")->m_Data;
	EXPECT_EQ(LE32(Planes, 0), 0x3F800000u);
	EXPECT_EQ(LE32(Planes, 4) | LE32(Planes, 8) | LE32(Planes, 12), 0u);
}

// What the reader makes of a written model is what was written: the lists of the
// record, and writing it again gives the same entries.
TEST_F(CXWBSPModelRecordTest, AModelReadBackHoldsWhatWasWrittenAndWritesTheSameEntries)
{
	for (int m = 0; m < 2; m++)
	{
		SCOPED_TRACE(m);
		CXR_BSP_Model& M = *m_spWorld->m_lspModels[m];
		const CDFLevel Entries = WriteModel(M);
		TPtr<CXR_BSP_Model> spRead = ReadModel(Entries);
		const CXR_BSP_Model& R = *spRead;
		ASSERT_EQ(R.m_lPlanes.Len(), M.m_lPlanes.Len());
		for (int i = 0; i < M.m_lPlanes.Len(); i++)
		{
			EXPECT_EQ(R.m_lPlanes[i].d, fp64(fp32(M.m_lPlanes[i].d)));
			for (int k = 0; k < 3; k++)
				EXPECT_EQ(R.m_lPlanes[i].n.k[k], fp64(fp32(M.m_lPlanes[i].n.k[k])));
		}
		ASSERT_EQ(R.m_lVertices.Len(), M.m_lVertices.Len());
		for (int i = 0; i < M.m_lVertices.Len(); i++)
			for (int k = 0; k < 3; k++)
				EXPECT_EQ(R.m_lVertices[i].k[k], fp64(fp32(M.m_lVertices[i].k[k])));
		ASSERT_EQ(R.m_lFaces.Len(), M.m_lFaces.Len());
		for (int i = 0; i < M.m_lFaces.Len(); i++)
		{
			const CBSP_FaceZdk &a = R.m_lFaces[i], &b = M.m_lFaces[i];
			EXPECT_EQ(a.m_iiVertices, b.m_iiVertices);
			EXPECT_EQ(a.m_nVertices, b.m_nVertices);
			EXPECT_EQ(a.m_iSurface, b.m_iSurface);
			EXPECT_EQ(a.m_Flags, b.m_Flags);
			EXPECT_EQ(a.m_iPlane, b.m_iPlane);
			EXPECT_EQ(a.m_iMedium, b.m_iMedium);
			// The compiler's own fields are not stored.
			EXPECT_EQ(a.iOriginal, -1);
			EXPECT_EQ(a.m_iiEdges, -1);
		}
		ASSERT_EQ(R.m_lNodes.Len(), M.m_lNodes.Len());
		for (int i = 0; i < M.m_lNodes.Len(); i++)
		{
			const CBSP_NodeZdk &a = R.m_lNodes[i], &b = M.m_lNodes[i];
			EXPECT_EQ(a.m_iPlane, b.m_iPlane);
			EXPECT_EQ(a.m_iFront, b.m_iFront);
			EXPECT_EQ(a.m_iBack, b.m_iBack);
			EXPECT_EQ(a.m_iParent, b.m_iParent);
			EXPECT_EQ(a.m_iiFaces, b.m_iiFaces);
			EXPECT_EQ(a.m_iiFaces2, 0);
			EXPECT_EQ(a.m_Flags, b.m_Flags);
			EXPECT_EQ(a.m_iPortalLeaf, b.m_iPortalLeaf);
		}
		EXPECT_EQ(R.m_liFaces.Len(), M.m_liFaces.Len());
		EXPECT_EQ(R.m_liVertices.Len(), M.m_liVertices.Len());
		EXPECT_EQ(R.m_lMediums.Len(), M.m_lMediums.Len());
		EXPECT_EQ(R.m_lspSurfaces.Len(), M.m_lspSurfaces.Len());
		EXPECT_EQ(R.m_lPortalLeaves.Len(), M.m_lPortalLeaves.Len());
		EXPECT_EQ(R.m_lPortals.Len(), M.m_lPortals.Len());
		EXPECT_EQ(R.m_liPortals.Len(), M.m_liPortals.Len());
		EXPECT_EQ(R.m_lPVS.Len(), M.m_lPVS.Len());
		EXPECT_EQ(R.m_lFogPortals.Len(), M.m_lFogPortals.Len());
		for (int i = 0; i < M.m_lPortalLeaves.Len(); i++)
		{
			EXPECT_EQ(R.m_lPortalLeaves[i].m_iPVS, M.m_lPortalLeaves[i].m_iPVS);
			EXPECT_EQ(R.m_lPortalLeaves[i].m_nPortals, M.m_lPortalLeaves[i].m_nPortals);
		}
		// The same entries again.
		const CDFLevel Again = WriteModel(*spRead, "again.xdf");
		ASSERT_EQ(Names(Again), Names(Entries));
		for (size_t i = 0; i < Entries.size(); i++)
		{
			EXPECT_EQ(Again[i].m_Data, Entries[i].m_Data) << Entries[i].m_Name;
			EXPECT_EQ(Again[i].m_UD1, Entries[i].m_UD1) << Entries[i].m_Name;
			EXPECT_EQ(Again[i].m_UD2, Entries[i].m_UD2) << Entries[i].m_Name;
		}
	}
}

// The door has no portals: none of the portal, visibility and fog entries.
TEST_F(CXWBSPModelRecordTest, AModelWithoutPortalsWritesNoPortalVisibilityOrFogEntries)
{
	ASSERT_EQ(Door().m_lPortals.Len(), 0);
	const CDFLevel Entries = WriteModel(Door());
	for (const char* pName : {"PORTALS", "PORTALINDICES", "PVS", "FOGPORTALS", "FOGPORTALFACES"})
		EXPECT_FALSE(Find(Entries, pName)) << pName;
	TPtr<CXR_BSP_Model> spRead = ReadModel(Entries);
	EXPECT_EQ(spRead->m_lPortals.Len(), 0);
	EXPECT_EQ(spRead->m_liPortals.Len(), 0);
	EXPECT_EQ(spRead->m_lPVS.Len(), 0);
	EXPECT_EQ(spRead->m_lFogPortals.Len(), 0);
}

// A model whose faces stand on the reserved plane and whose root is a leaf holding them
// all has one plane: its "PLANES" entry of one record is read.
TEST_F(CXWBSPModelRecordTest, AModelOfTheReservedPlaneAloneIsRead)
{
	CXR_BSP_Model& M = Door();
	for (int f = 0; f < M.m_lFaces.Len(); f++)
		M.m_lFaces[f].m_iPlane = 0;
	CBSP_NodeZdk Root = M.m_lNodes[0];
	ASSERT_FALSE(Root.IsNode());
	Root.m_iiFaces = 0;
	Root.m_nFaces = M.m_liFaces.Len();
	Root.m_iParent = 0;
	Root.m_Flags = 0;
	M.m_lNodes.SetLen(2);
	M.m_lNodes[1] = Root;
	M.m_lPlanes.SetLen(1);
	const CDFLevel Entries = WriteModel(M);
	EXPECT_EQ(Find(Entries, "PLANES")->m_UD1, 1);
	TPtr<CXR_BSP_Model> spRead = ReadModel(Entries);
	ASSERT_EQ(spRead->m_lPlanes.Len(), 1);
	EXPECT_EQ(spRead->m_lFaces.Len(), M.m_lFaces.Len());
}

// Versions up to 0x0122 are read; later ones, missing and damaged entries are refused
// with the reader's messages.
TEST_F(CXWBSPModelRecordTest, TheReaderTakesOlderVersionsAndRefusesLaterOnesAndDamagedEntries)
{
	const CDFLevel Entries = WriteModel(World());
	struct CCase
	{
		const char* m_pWhat;
		std::function<void(CDFLevel&)> m_Change;
		const char* m_pMessage; // "" reads
	};
	const CCase lCases[] = {
		{"version 0x0121", [](CDFLevel& l) { Find(l, "VERSION")->m_UD1 = 0x0121; }, ""},
		{"version 0x0123", [](CDFLevel& l) { Find(l, "VERSION")->m_UD1 = 0x0123; },
			"Invalid file-version. 0123 should be 0122"},
		{"no version", [](CDFLevel& l) { Remove(l, "VERSION"); }, "No VERSION entry."},
		{"no planes", [](CDFLevel& l) { Remove(l, "PLANES"); }, "No PLANES entry."},
		{"planes short", [](CDFLevel& l) { Find(l, "PLANES")->m_Data.resize(Find(l, "PLANES")->m_Data.size() - 4); },
			"Invalid entry size."},
		{"planes counted wrong", [](CDFLevel& l) { Find(l, "PLANES")->m_UD1++; }, "Invalid entry size."},
		{"vertices short", [](CDFLevel& l) { Find(l, "VERTICES")->m_Data.pop_back(); }, "Invalid entry size."},
		{"no vertex indices", [](CDFLevel& l) { Remove(l, "VERTEXINDICES"); }, "No VERTEXINDICES entry."},
		{"no faces", [](CDFLevel& l) { Remove(l, "FACES"); }, "No FACES entry."},
		{"no face indices", [](CDFLevel& l) { Remove(l, "FACEINDICES"); }, "No FACEINDICES entry."},
		{"no nodes", [](CDFLevel& l) { Remove(l, "BSPNODES"); }, "No NODES entry."},
		{"node version", [](CDFLevel& l) { Find(l, "BSPNODES")->m_UD2 = 0x0300; }, "Unsupported version 0300"},
		{"face version", [](CDFLevel& l) { Find(l, "FACES")->m_UD2 = 0x0100; }, "Invalid version: 0100"},
		{"one node, no root",
			[](CDFLevel& l) {
				CDFNode* p = Find(l, "BSPNODES");
				p->m_UD1 = 1;
				p->m_Data.resize(16);
			},
			"Invalid BSPNODES entry. (1 nodes, no root)"},
		{"no mappings", [](CDFLevel& l) { Remove(l, "MAPPINGS"); }, "No MAPPINGS entry."},
		{"no surfaces", [](CDFLevel& l) { Remove(l, "SURFACES"); }, "No SURFACES entry."},
		{"no mediums", [](CDFLevel& l) { Remove(l, "MEDIUMS"); }, "No MEDIUMS entry."},
		{"no portal indices", [](CDFLevel& l) { Remove(l, "PORTALINDICES"); }, "No PORTALINDICES entry."},
		{"edges without edge faces",
			[](CDFLevel& l) {
				CDFNode Edges("EDGES", 1);
				PutLE32(Edges.m_Data, 0);
				PutLE32(Edges.m_Data, 1);
				Remove(l, "EDGEFACES");
				Remove(l, "EDGES");
				l.insert(l.begin() + 6, Edges);
			},
			"Inconsistent edge count."},
		{"face index past the faces",
			[](CDFLevel& l) {
				CDFNode* p = Find(l, "FACEINDICES");
				p->m_Data[0] = p->m_Data[1] = p->m_Data[2] = 0xFF;
			},
			nullptr},
		{"node child past the nodes",
			[](CDFLevel& l) {
				CDFNode* p = Find(l, "BSPNODES");
				// Node 1 is the root, a split node: its front child at offset 2.
				p->m_Data[16 + 2] = 0xFF;
				p->m_Data[16 + 3] = 0x7F;
			},
			nullptr},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		CDFLevel Changed = Entries;
		c.m_Change(Changed);
		const std::string Message = MessageOf([&] { ReadModel(Changed); });
		if (!c.m_pMessage)
			EXPECT_EQ(Message.compare(0, 8, "Invalid "), 0) << Message;
		else
			EXPECT_EQ(Message, c.m_pMessage);
	}
}

// A split node's two carried values: a node written with m_iiFaces 0 reads back both
// 16-bit values 0; two values set apart come back apart.
TEST_F(CXWBSPModelRecordTest, ASplitNodeReadsBackItsTwoCarriedValues)
{
	CXR_BSP_Model& M = World();
	ASSERT_TRUE(M.m_lNodes[1].IsNode());
	ASSERT_EQ(M.m_lNodes[1].m_iiFaces, 0);
	M.m_lNodes[1].m_iiFaces = 5;
	M.m_lNodes[1].m_iiFaces2 = 7;
	TPtr<CXR_BSP_Model> spRead = ReadModel(WriteModel(M));
	EXPECT_EQ(spRead->m_lNodes[1].m_iiFaces, 5);
	EXPECT_EQ(spRead->m_lNodes[1].m_iiFaces2, 7);
	for (int n = 2; n < spRead->m_lNodes.Len(); n++)
		if (spRead->m_lNodes[n].IsNode())
		{
			EXPECT_EQ(spRead->m_lNodes[n].m_iiFaces, 0) << n;
			EXPECT_EQ(spRead->m_lNodes[n].m_iiFaces2, 0) << n;
		}
}

// Faces of versions 0 (24 bytes) and 0x0200 (28 bytes), built from the layout, read
// into the fields of version 0x0300.
TEST_F(CXWBSPModelRecordTest, OldFaceFormsReadIntoTheSameFields)
{
	const CXR_BSP_Model& M = World();
	const CDFLevel Entries = WriteModel(World());
	const TPtr<CXR_BSP_Model> spNew = ReadModel(Entries);
	for (int Version : {0, 0x0200})
	{
		SCOPED_TRACE(Version);
		CDFLevel Old = Entries;
		CDFNode* pFaces = Find(Old, "FACES");
		pFaces->m_UD2 = Version;
		pFaces->m_Data.clear();
		for (int f = 0; f < M.m_lFaces.Len(); f++)
		{
			const CBSP_FaceZdk& F = M.m_lFaces[f];
			std::vector<uint8>& d = pFaces->m_Data;
			if (Version == 0x0200)
				PutLE32(d, 0xDEADBEEF);
			PutLE32(d, F.m_iiVertices);
			PutLE16(d, F.m_nVertices);
			for (uint32 v : {uint32(F.m_iMapping), uint32(F.m_iSurface), uint32(F.m_Flags), uint32(F.m_iPlane),
					 uint32(F.m_iiLightNormals), uint32(F.m_iMedium)})
				PutLE16(d, v);
			PutLE16(d, 0xBEEF);
			PutLE16(d, F.m_iLightInfo);
			PutLE16(d, F.m_nLightInfo);
		}
		ASSERT_EQ(pFaces->m_Data.size(), size_t(M.m_lFaces.Len()) * (Version ? 28 : 24));
		TPtr<CXR_BSP_Model> spOld = ReadModel(Old);
		ASSERT_EQ(spOld->m_lFaces.Len(), spNew->m_lFaces.Len());
		for (int f = 0; f < spOld->m_lFaces.Len(); f++)
			EXPECT_EQ(memcmp(static_cast<const CBSP_CoreFace*>(&spOld->m_lFaces[f]),
						  static_cast<const CBSP_CoreFace*>(&spNew->m_lFaces[f]), sizeof(CBSP_CoreFace)),
				0)
				<< f;
	}
}

// Light maps in the record: the container's two counts on "LIGHTMAPS2", the images read
// back in the compiler's float form; the old "LIGHTMAPINFO" records read into the same
// bytes as "LIGHTMAPINFO2" (bytes 4 and 5 zero).
TEST_F(CXWBSPModelRecordTest, LightMapsAndOldLightMapInfosReadBack)
{
	CXR_BSP_Model& M = World();
	LightFaces(M, 3);
	for (int i = 0; i < M.m_lLightMapInfo.Len(); i++)
	{
		M.m_lLightMapInfo[i].m_PosX = uint8(i);
		M.m_lLightMapInfo[i].m_PosY = uint8(2 * i);
		M.m_lLightMapInfo[i].m_lCarried[0] = 9;
	}
	const CDFLevel Entries = WriteModel(M);
	const CDFNode* pLM2 = Find(Entries, "LIGHTMAPS2");
	ASSERT_TRUE(pLM2);
	int64 nTexels = 0;
	for (int i = 0; i < M.m_lspLightMaps.Len(); i++)
		nTexels += M.m_lspLightMaps[i]->GetWidth() * M.m_lspLightMaps[i]->GetHeight();
	EXPECT_EQ(pLM2->m_UD1, M.m_lspLightMaps.Len());
	EXPECT_EQ(pLM2->m_UD2, int32(3 * nTexels));
	const CDFNode* pLM3 = Find(Entries, "LIGHTMAPS3");
	ASSERT_TRUE(pLM3);
	EXPECT_EQ(pLM3->m_UD1, M.m_lspLightMaps.Len());
	ASSERT_EQ(pLM3->m_lChildren.size(), 1u);
	EXPECT_EQ(pLM3->m_lChildren[0].m_Name, "IMAGELIST");
	EXPECT_EQ(Find(Entries, "LIGHTMAPINFO2")->m_Data.size(), size_t(6 * M.m_lLightMapInfo.Len()));

	TPtr<CXR_BSP_Model> spRead = ReadModel(Entries);
	ASSERT_EQ(spRead->m_lspLightMaps.Len(), M.m_lspLightMaps.Len());
	for (int i = 0; i < M.m_lspLightMaps.Len(); i++)
	{
		EXPECT_EQ(spRead->m_lspLightMaps[i]->GetFormat(), IMAGE_FORMAT_RGB_FLOAT);
		EXPECT_EQ(Texels(*spRead->m_lspLightMaps[i]), Texels(*M.m_lspLightMaps[i])) << i;
		EXPECT_EQ(memcmp(&spRead->m_lLightMapInfo[i], &M.m_lLightMapInfo[i], 6), 0) << i;
	}

	// The same infos in the old 24-byte records: the low byte of the second word, the
	// first two halves doubled, the low byte of the third half.
	CDFLevel Old = Entries;
	CDFNode* pInfo = Find(Old, "LIGHTMAPINFO2");
	pInfo->m_Name = "LIGHTMAPINFO";
	pInfo->m_Data.clear();
	for (int i = 0; i < M.m_lLightMapInfo.Len(); i++)
	{
		const CBSP_LightMapInfo& I = M.m_lLightMapInfo[i];
		PutLE32(pInfo->m_Data, 0x11111111);
		PutLE32(pInfo->m_Data, 0xABCDEF00 | I.m_CoordBias);
		PutLE32(pInfo->m_Data, 0x22222222);
		PutLE32(pInfo->m_Data, 0x33333333);
		PutLE16(pInfo->m_Data, 2 * I.m_PosX + 1);
		PutLE16(pInfo->m_Data, 2 * I.m_PosY);
		PutLE16(pInfo->m_Data, 0x4400 | I.m_iCluster);
		PutLE16(pInfo->m_Data, 0x5555);
	}
	TPtr<CXR_BSP_Model> spOld = ReadModel(Old);
	ASSERT_EQ(spOld->m_lLightMapInfo.Len(), M.m_lLightMapInfo.Len());
	for (int i = 0; i < M.m_lLightMapInfo.Len(); i++)
	{
		const CBSP_LightMapInfo &a = spOld->m_lLightMapInfo[i], &b = M.m_lLightMapInfo[i];
		EXPECT_EQ(a.m_CoordBias, b.m_CoordBias);
		EXPECT_EQ(a.m_PosX, b.m_PosX);
		EXPECT_EQ(a.m_PosY, b.m_PosY);
		EXPECT_EQ(a.m_iCluster, b.m_iCluster);
		EXPECT_EQ(a.m_lCarried[0], 0);
		EXPECT_EQ(a.m_lCarried[1], 0);
	}

	// A light-map list that disagrees with the infos is refused before anything is
	// written.
	M.m_lspLightMaps.Del(0);
	EXPECT_EQ(MessageOf([&] { WriteModel(M, "bad.xdf"); }), "Internal error.");
}

// The 16-bit node fields: 65535 is written, 65536 refused naming the node, the field
// and the limit.
TEST_F(CXWBSPModelRecordTest, NodeFieldsPastSixteenBitsAreRefusedNamingTheLimit)
{
	CXR_BSP_Model& M = World();
	int iLeaf = -1;
	for (int n = 1; n < M.m_lNodes.Len() && iLeaf < 0; n++)
		if (M.m_lNodes[n].IsLeaf())
			iLeaf = n;
	ASSERT_GT(iLeaf, 0);
	struct CCase
	{
		int m_iNode;
		int32 CBSP_NodeZdk::*m_pField;
		const char* m_pName;
	};
	const CCase lCases[] = {
		{1, &CBSP_NodeZdk::m_iFront, "front child"},
		{1, &CBSP_NodeZdk::m_iBack, "back child"},
		{1, &CBSP_NodeZdk::m_iParent, "parent"},
		{iLeaf, &CBSP_NodeZdk::m_nFaces, "face count"},
		{iLeaf, &CBSP_NodeZdk::m_iMedium, "medium"},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		CBSP_NodeZdk& Node = M.m_lNodes[c.m_iNode];
		const int32 Kept = Node.*c.m_pField;
		Node.*c.m_pField = 0xFFFF;
		EXPECT_EQ(MessageOf([&] { WriteModel(M, "limit.xdf"); }), "");
		Node.*c.m_pField = 0x10000;
		EXPECT_EQ(MessageOf([&] { WriteModel(M, "past.xdf"); }),
			std::string(CStr("Node %d: %s 65536 does not fit the node record (0 to 65535).", c.m_iNode, c.m_pName).Str()));
		Node.*c.m_pField = Kept;
	}
	// A leaf's face run is a 32-bit position: a negative start is refused.
	M.m_lNodes[iLeaf].m_iiFaces = -1;
	EXPECT_EQ(MessageOf([&] { WriteModel(M, "negative.xdf"); }),
		std::string(CStr("Node %d: face-run start -1 is negative.", iLeaf).Str()));
}

namespace
{
// The optional entries the two-room model has none of: edges, light normals, one spline
// brush, a light volume of 2 x 2 x 2 points, vertex lighting and bump directions.
void AddOptionalLists(CXR_BSP_Model& _M)
{
	_M.CreateEdges();
	for (int i = 0; i < 5; i++)
		_M.m_liLightNormals.Add(uint32(i));

	TPtr<CSplineBrush> spBrush = new CSplineBrush;
	int iV[4];
	const CVec3Dfp32 lCorners[4] = {CVec3Dfp32(0, 0, 8), CVec3Dfp32(64, 0, 8), CVec3Dfp32(64, 64, 8), CVec3Dfp32(0, 64, 8)};
	for (int k = 0; k < 4; k++)
		iV[k] = spBrush->m_lVertices.Add(lCorners[k]);
	uint32 lE[4];
	for (int k = 0; k < 4; k++)
		lE[k] = uint32(spBrush->AddEdge(iV[k], iV[(k + 1) & 3], CVec3Dfp32(0, 0, k == 1 ? 4.0f : 0.0f)));
	spBrush->AddFace(lE[0], lE[1], lE[2], lE[3]);
	spBrush->m_lSurfaceNames.Add(_M.m_lspSurfaces[0]->m_Name);
	spBrush->m_lFaces[0].m_iSurface = 0;
	_M.m_lspSplineBrushes.Add(spBrush);

	CBSP_LightVolumeInfo Info;
	Info.m_VolumeWord = 0x12345678;
	Info.m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(64, 64, 64));
	Info.m_InvCellSize = CVec3Dfp32(1.0f / 64, 1.0f / 64, 1.0f / 64);
	Info.m_nCellsX = Info.m_nCellsY = Info.m_nCellsZ = 2;
	Info.m_nGroupVolumes = 1;
	Info.m_iFirstPoint = 0;
	_M.m_lLightVolumeInfo.Add(Info);
	for (int i = 0; i < 8; i++)
	{
		const int8 lDir[3] = {int8(i), int8(-i), 3};
		_M.m_lLightVolumes.Add(CXR_LightGridPoint(CPixel32(0x10203000u + uint32(i)), lDir, uint8(i * 3)));
	}

	for (int i = 0; i < 2; i++)
	{
		CBSP_LightVerticesInfo V;
		V.m_iLight = 7 + i;
		V.m_iLightVertices = 3 * i;
		V.m_lCarried[0] = 0xA0 + i;
		V.m_lCarried[1] = 0xB0 + i;
		_M.m_lLightVerticesInfo.Add(V);
	}
	for (int i = 0; i < 6; i++)
		_M.m_lLightVertices.Add(int32(0x01000000 * i - 5));
	_M.m_lBumpDirections.Add(CVec3Dfp32(0.25f, -0.5f, 1.0f));
	_M.m_lBumpDirections.Add(CVec3Dfp32(0, 1, 0));

	CBSP_FogPortal FP;
	FP.m_iVertices = 1;
	FP.m_nVertices = 3;
	FP.m_iFaces = 0;
	FP.m_nFaces = 1;
	_M.m_lFogPortals.Add(FP);
	CBSP_FogPortalFace FPF;
	FPF.m_iiVertices = 2;
	FPF.m_nVertices = 4;
	_M.m_lFogPortalFaces.Add(FPF);
	_M.m_lPortals[0].m_iFogPortal = 0;
}
} // namespace

// Every optional list stands in its entry with its user words and record size, reads
// back field for field, and writes the same entries again.
TEST_F(CXWBSPModelRecordTest, EveryOptionalEntryIsWrittenAndReadBack)
{
	CXR_BSP_Model& M = World();
	AddOptionalLists(M);
	ASSERT_GT(M.m_lEdges.Len(), 0);
	// A light octree of a 128-unit root divided once: its eight cells share one point.
	TPtr<CBSP_LightOcttree> spTree = new CBSP_LightOcttree;
	spTree->m_lNodes.SetLen(9);
	spTree->m_lNodes[0] = CBSP_LightOcttreeNode(0, 1);
	for (int c = 1; c < 9; c++)
		spTree->m_lNodes[c] = CBSP_LightOcttreeNode(0, 0);
	const int8 lTreeDir[3] = {1, 2, 3};
	spTree->m_lPoints.SetLen(1);
	spTree->m_lPoints[0] = CXR_LightGridPoint(CPixel32(0x40506070u), lTreeDir, 5);
	spTree->m_RootSize = 128;
	spTree->m_CellSize = 64;
	spTree->m_Origin = CVec3Dfp32(0, 0, -64);
	M.m_spLightOcttree = spTree;
	const CDFLevel Entries = WriteModel(M);
	ASSERT_TRUE(Find(Entries, "LIGHTOCTTREE"));
	const CEntryHead lCases[] = {
		{"EDGEINDICES", M.m_liEdges.Len(), 0, 4},
		{"EDGES", M.m_lEdges.Len(), 0, 8},
		{"EDGEFACES", M.m_lEdgeFaces.Len(), 0, 8},
		{"SPLINEBRUSHES", 1, 0, 0},
		{"LIGHTNORMALINDX", 5, 0, 4},
		{"LIGHTVOLUMEINFO", 1, 0, 71},
		{"LIGHTVOLUMES", 8, 0x0100, 8},
		{"LIGHTVERTINFO", 2, 0, 16},
		{"LIGHTVERTICES", 6, 0, 4},
		{"BUMPDIRECTIONS", 2, 0, 12},
		{"FOGPORTALS", 1, 0, 16},
		{"FOGPORTALFACES", 1, 0, 8},
	};
	ExpectEntryHeads(Entries, lCases);
	// The brush directory: one "SPLINEBRUSH" of no data, UD1 the brush count, holding
	// the brush's own entries.
	const CDFNode* pSB = Find(Entries, "SPLINEBRUSHES");
	ASSERT_EQ(pSB->m_lChildren.size(), 1u);
	EXPECT_EQ(pSB->m_lChildren[0].m_Name, "SPLINEBRUSH");
	EXPECT_EQ(pSB->m_lChildren[0].m_UD1, 1);
	EXPECT_TRUE(pSB->m_lChildren[0].m_Data.empty());
	EXPECT_TRUE(Find(pSB->m_lChildren[0].m_lChildren, "FACES"));
	// The light-volume record opens with its version word 0x0100; a grid point is its
	// colour word then the three direction bytes and the further byte.
	const std::vector<uint8>& LV = Find(Entries, "LIGHTVOLUMEINFO")->m_Data;
	EXPECT_EQ(LV[0] | LV[1] << 8, 0x0100);
	const std::vector<uint8>& LP = Find(Entries, "LIGHTVOLUMES")->m_Data;
	EXPECT_EQ(LE32(LP, 8), 0x10203001u);
	EXPECT_EQ(LP[12], 1);
	EXPECT_EQ(LP[13], 0xFF);
	EXPECT_EQ(LP[15], 3);

	TPtr<CXR_BSP_Model> spRead = ReadModel(Entries);
	const CXR_BSP_Model& R = *spRead;
	ASSERT_TRUE(R.m_spLightOcttree);
	ASSERT_EQ(R.m_spLightOcttree->m_lPoints.Len(), 1);
	EXPECT_EQ(uint32(R.m_spLightOcttree->m_lPoints[0].m_Color), 0x40506070u);
	EXPECT_EQ(R.m_spLightOcttree->m_RootSize, 128);
	EXPECT_EQ(R.m_spLightOcttree->m_lNodes.Len(), 9);
	EXPECT_EQ(R.m_spLightOcttree->m_Origin.k[2], -64.0f);
	ASSERT_EQ(R.m_liEdges.Len(), M.m_liEdges.Len());
	for (int i = 0; i < M.m_liEdges.Len(); i++)
		EXPECT_EQ(R.m_liEdges[i], M.m_liEdges[i]) << i;
	ASSERT_EQ(R.m_lEdges.Len(), M.m_lEdges.Len());
	ASSERT_EQ(R.m_lEdgeFaces.Len(), M.m_lEdgeFaces.Len());
	for (int i = 0; i < M.m_lEdges.Len(); i++)
	{
		EXPECT_EQ(R.m_lEdges[i].m_iV0, M.m_lEdges[i].m_iV0);
		EXPECT_EQ(R.m_lEdges[i].m_iV1, M.m_lEdges[i].m_iV1);
		EXPECT_EQ(R.m_lEdgeFaces[i].m_iFaces[0], M.m_lEdgeFaces[i].m_iFaces[0]);
		EXPECT_EQ(R.m_lEdgeFaces[i].m_iFaces[1], M.m_lEdgeFaces[i].m_iFaces[1]);
	}
	ASSERT_EQ(R.m_liLightNormals.Len(), 5);
	EXPECT_EQ(R.m_liLightNormals[4], 4u);
	ASSERT_EQ(R.m_lspSplineBrushes.Len(), 1);
	const CSplineBrush& B = *R.m_lspSplineBrushes[0];
	ASSERT_EQ(B.m_lFaces.Len(), 1);
	EXPECT_EQ(B.m_lVertices.Len(), 4);
	EXPECT_EQ(B.m_lFaces[0].m_iSurface, 0u);
	// Bound to its surface from the model's list.
	EXPECT_EQ(B.m_lFaces[0].m_pSurface, R.m_lspSurfaces[0].Get());
	ASSERT_EQ(R.m_lLightVolumeInfo.Len(), 1);
	const CBSP_LightVolumeInfo& I = R.m_lLightVolumeInfo[0];
	EXPECT_EQ(I.m_VolumeWord, 0x12345678);
	EXPECT_EQ(I.m_nCellsX * I.m_nCellsY * I.m_nCellsZ, 8);
	EXPECT_EQ(I.m_BoundBox.m_Max.k[2], 64.0f);
	EXPECT_EQ(I.m_nGroupVolumes, 1);
	ASSERT_EQ(R.m_lLightVolumes.Len(), 8);
	for (int i = 0; i < 8; i++)
	{
		EXPECT_EQ(uint32(R.m_lLightVolumes[i].m_Color), 0x10203000u + uint32(i));
		EXPECT_EQ(R.m_lLightVolumes[i].m_Dir[1], int8(-i));
		EXPECT_EQ(R.m_lLightVolumes[i].m_Extra, uint8(3 * i));
	}
	ASSERT_EQ(R.m_lLightVerticesInfo.Len(), 2);
	EXPECT_EQ(memcmp(&R.m_lLightVerticesInfo[1], &M.m_lLightVerticesInfo[1], 16), 0);
	ASSERT_EQ(R.m_lLightVertices.Len(), 6);
	EXPECT_EQ(R.m_lLightVertices[5], M.m_lLightVertices[5]);
	ASSERT_EQ(R.m_lBumpDirections.Len(), 2);
	EXPECT_EQ(R.m_lBumpDirections[0].k[1], -0.5f);
	ASSERT_EQ(R.m_lFogPortals.Len(), 1);
	EXPECT_EQ(memcmp(&R.m_lFogPortals[0], &M.m_lFogPortals[0], 16), 0);
	ASSERT_EQ(R.m_lFogPortalFaces.Len(), 1);
	EXPECT_EQ(R.m_lFogPortalFaces[0].m_iiVertices, 2u);
	EXPECT_EQ(R.m_lFogPortalFaces[0].m_nVertices, 4u);

	const CDFLevel Again = WriteModel(*spRead, "again.xdf");
	ASSERT_EQ(Names(Again), Names(Entries));
	for (size_t i = 0; i < Entries.size(); i++)
		EXPECT_EQ(Again[i].m_Data, Entries[i].m_Data) << Entries[i].m_Name;
	ExpectSecondUserWords(Entries);

	// The optional entries after "MEDIUMS" stand anywhere after it: in reverse order and
	// before the portal entries (which keep their own order), the same model is read.
	CDFLevel Moved(Entries.begin(), Entries.begin() + 13);
	ASSERT_EQ(Moved.back().m_Name, "MEDIUMS");
	CDFLevel Portal;
	for (size_t i = Entries.size(); i-- > 13;)
	{
		const std::string& Name = Entries[i].m_Name;
		if (Name == "PORTALS" || Name == "PORTALINDICES" || Name == "PVS" || Name == "FOGPORTALS" || Name == "FOGPORTALFACES")
			Portal.insert(Portal.begin(), Entries[i]);
		else
			Moved.push_back(Entries[i]);
	}
	ASSERT_EQ(Portal.size(), 5u);
	Moved.insert(Moved.end(), Portal.begin(), Portal.end());
	const CDFLevel FromMoved = WriteModel(*ReadModel(Moved, "moved.xdf"), "moved-again.xdf");
	ASSERT_EQ(Names(FromMoved), Names(Entries));
	for (size_t i = 0; i < Entries.size(); i++)
		EXPECT_EQ(FromMoved[i].m_Data, Entries[i].m_Data) << Entries[i].m_Name;
}

// Version 0x0100 portal leaves ("PORTALLEAVES", no version word, no m_Short2,
// m_Short3) read into the same fields as "PORTALLEAVES2".
TEST_F(CXWBSPModelRecordTest, OldPortalLeavesReadIntoTheSameFields)
{
	const CDFLevel Entries = WriteModel(World());
	const TPtr<CXR_BSP_Model> spNew = ReadModel(Entries);
	CDFLevel Old = Entries;
	CDFNode* pPL = Find(Old, "PORTALLEAVES2");
	pPL->m_Name = "PORTALLEAVES";
	std::vector<uint8> Data;
	for (size_t r = 0; r + 66 <= pPL->m_Data.size(); r += 66)
		Data.insert(Data.end(), pPL->m_Data.begin() + r + 6, pPL->m_Data.begin() + r + 66);
	pPL->m_Data = Data;
	ASSERT_EQ(Data.size(), size_t(60 * pPL->m_UD1));
	TPtr<CXR_BSP_Model> spOld = ReadModel(Old);
	ASSERT_EQ(spOld->m_lPortalLeaves.Len(), spNew->m_lPortalLeaves.Len());
	for (int i = 0; i < spOld->m_lPortalLeaves.Len(); i++)
	{
		const CBSP_PortalLeaf &a = spOld->m_lPortalLeaves[i], &b = spNew->m_lPortalLeaves[i];
		EXPECT_EQ(a.m_LeafWord, b.m_LeafWord) << i;
		EXPECT_EQ(a.m_nPortals, b.m_nPortals) << i;
		EXPECT_EQ(a.m_iiPortals, b.m_iiPortals) << i;
		EXPECT_EQ(a.m_iMedium, b.m_iMedium) << i;
		EXPECT_EQ(a.m_ContainsMedium, b.m_ContainsMedium) << i;
		EXPECT_EQ(a.m_lLeafHalves[0], b.m_lLeafHalves[0]) << i;
		EXPECT_EQ(a.m_iPVS, b.m_iPVS) << i;
		EXPECT_EQ(a.m_BoundBox.m_Max.k[0], b.m_BoundBox.m_Max.k[0]) << i;
	}
	// Beside "PORTALLEAVES2" the old entry is not read.
	Old.insert(Old.begin() + 14, *Find(Entries, "PORTALLEAVES2"));
	EXPECT_EQ(ReadModel(Old)->m_lPortalLeaves.Len(), spNew->m_lPortalLeaves.Len());
}

// The optional entries' refusals: missing partners, damaged directories and versions,
// and every index that points past its list.
TEST_F(CXWBSPModelRecordTest, DamagedOptionalEntriesAndBrokenReferencesAreRefused)
{
	CXR_BSP_Model& M = World();
	AddOptionalLists(M);
	LightFaces(M, 1);
	const CDFLevel Entries = WriteModel(M);
	struct CCase
	{
		const char* m_pWhat;
		std::function<void(CDFLevel&)> m_ChangeEntries;
		std::function<void(CXR_BSP_Model&)> m_ChangeModel;
		const char* m_pMessage; // the whole message, or with a trailing '*' its start
	};
	const CCase lCases[] = {
		{"vertex lighting without its colours", [](CDFLevel& l) { Remove(l, "LIGHTVERTICES"); }, nullptr,
			"No LIGHTVERTICES entry."},
		{"light-volume version",
			[](CDFLevel& l) { Find(l, "LIGHTVOLUMEINFO")->m_Data[1] = 0x02; }, nullptr,
			"Invalid light-volume version. 0200"},
		{"brushes without a directory", [](CDFLevel& l) { Find(l, "SPLINEBRUSHES")->m_bDir = false; }, nullptr,
			"Invalid SPLINEBRUSHES entry."},
		{"brush without a directory", [](CDFLevel& l) { Find(l, "SPLINEBRUSHES")->m_lChildren[0].m_bDir = false; },
			nullptr, "Invalid SPLINEBRUSH entry."},
		{"light maps missing",
			[](CDFLevel& l) {
				Remove(l, "LIGHTMAPS2");
				Remove(l, "LIGHTMAPS3");
			},
			nullptr, "No LIGHTMAPS entry."},
		{"light maps of another count",
			[](CDFLevel& l) {
				CDFNode* p = Find(l, "LIGHTMAPINFO2");
				p->m_UD1--;
				p->m_Data.resize(p->m_Data.size() - 6);
			},
			nullptr, "Corrupt LIGHTMAPS2 entry.*"},
		{"edge past the vertices", nullptr, [](CXR_BSP_Model& m) { m.m_lEdges[0].m_iV1 = m.m_lVertices.Len(); },
			"Invalid EDGES entry.*"},
		{"edge face past the faces", nullptr,
			[](CXR_BSP_Model& m) { m.m_lEdgeFaces[0].SetFace(0, m.m_lFaces.Len(), true); }, "Invalid EDGEFACES entry.*"},
		{"edge index past the edges", nullptr, [](CXR_BSP_Model& m) { m.m_liEdges[0] = m.m_lEdges.Len(); },
			"Invalid EDGEINDICES entry.*"},
		{"light normal past the vertices", nullptr,
			[](CXR_BSP_Model& m) { m.m_liLightNormals[0] = m.m_lVertices.Len(); }, "Invalid LIGHTNORMALINDX entry.*"},
		{"face light normals past the list", nullptr,
			[](CXR_BSP_Model& m) {
				m.m_lFaces[1].m_Flags |= XW_BSPFACE_LIGHTNORMALS;
				m.m_lFaces[1].m_iiLightNormals = 4;
			},
			"Invalid FACES entry. (face 1: light normals*"},
		{"face light maps past the infos", nullptr,
			[](CXR_BSP_Model& m) {
				for (int f = 0; f < m.m_lFaces.Len(); f++)
					if (m.m_lFaces[f].m_Flags & XW_BSPFACE_LIGHTMAP)
					{
						m.m_lFaces[f].m_iLightInfo = uint16(m.m_lLightMapInfo.Len());
						return;
					}
			},
			"Invalid FACES entry. (face *"},
		{"face surface past the surfaces", nullptr,
			[](CXR_BSP_Model& m) { m.m_lFaces[1].m_iSurface = uint16(m.m_lspSurfaces.Len()); }, "Invalid FACES entry. (face 1*"},
		{"face vertices past the indices", nullptr,
			[](CXR_BSP_Model& m) { m.m_lFaces[1].m_iiVertices = uint32(m.m_liVertices.Len()); }, "Invalid FACES entry. (face 1*"},
		{"face plane past the planes", nullptr,
			[](CXR_BSP_Model& m) { m.m_lFaces[1].m_iPlane = uint16(m.m_lPlanes.Len()); }, "Invalid FACES entry. (face 1*"},
		{"split node plane past the planes", nullptr,
			[](CXR_BSP_Model& m) { m.m_lNodes[1].m_iPlane = m.m_lPlanes.Len(); }, "Invalid BSPNODES entry. (node 1: plane*"},
		{"volume points past the points", nullptr, [](CXR_BSP_Model& m) { m.m_lLightVolumeInfo[0].m_iFirstPoint = 1; },
			"Invalid LIGHTVOLUMEINFO entry.*"},
		{"vertex lighting past the colours", nullptr,
			[](CXR_BSP_Model& m) { m.m_lLightVerticesInfo[1].m_iLightVertices = 7; }, "Invalid LIGHTVERTINFO entry.*"},
		{"brush surface past the surfaces", nullptr,
			[](CXR_BSP_Model& m) { m.m_lspSplineBrushes[0]->m_lFaces[0].m_iSurface = uint32(m.m_lspSurfaces.Len()); },
			"Invalid SPLINEBRUSH entry.*"},
		{"portal index past the portals", nullptr, [](CXR_BSP_Model& m) { m.m_liPortals[0] = uint16(m.m_lPortals.Len()); },
			"Invalid PORTALINDICES entry.*"},
		{"portal plane past the planes", nullptr, [](CXR_BSP_Model& m) { m.m_lPortals[0].m_iPlane = uint16(m.m_lPlanes.Len()); },
			"Invalid PORTALS entry.*"},
		{"portal leaf's portals past the indices", nullptr,
			[](CXR_BSP_Model& m) { m.m_lPortalLeaves[1].m_iiPortals = uint16(m.m_liPortals.Len()); },
			"Invalid PORTALLEAVES entry. (leaf 1: portal run*"},
		{"portal leaf medium past the mediums", nullptr,
			[](CXR_BSP_Model& m) { m.m_lPortalLeaves[1].m_iMedium = m.m_lMediums.Len(); },
			"Invalid PORTALLEAVES entry. (leaf 1: medium*"},
		{"portal leaf visibility past the bytes", nullptr,
			[](CXR_BSP_Model& m) { m.m_lPortalLeaves[1].m_iPVS = uint32(m.m_lPVS.Len()); }, "Invalid PVS entry.*"},
		{"fog portal vertices past the vertices", nullptr,
			[](CXR_BSP_Model& m) { m.m_lFogPortals[0].m_nVertices = m.m_lVertices.Len() + 1; }, "Invalid FOGPORTALS entry.*"},
		{"fog portal faces past the list", nullptr, [](CXR_BSP_Model& m) { m.m_lFogPortals[0].m_iFaces = 1; },
			"Invalid FOGPORTALS entry.*"},
		{"fog portal face past the vertex indices", nullptr,
			[](CXR_BSP_Model& m) { m.m_lFogPortalFaces[0].m_iiVertices = uint32(m.m_liVertices.Len()); },
			"Invalid FOGPORTALFACES entry.*"},
		{"portal's fog portal past the list", nullptr, [](CXR_BSP_Model& m) { m.m_lPortals[0].m_iFogPortal = 2; },
			"Invalid PORTALS entry.*"},
		{"a chain of split nodes deeper than the walks take", nullptr,
			[](CXR_BSP_Model& m) {
				CBSP_NodeZdk Leaf = m.m_lNodes[0];
				Leaf.m_Flags = 0;
				const int nSplit = 2048;
				m.m_lNodes.SetLen(nSplit + 2);
				m.m_lNodes[0] = Leaf;
				for (int n = 1; n <= nSplit; n++)
				{
					CBSP_NodeZdk& N = m.m_lNodes[n];
					N = CBSP_NodeZdk();
					N.m_iPlane = 1;
					N.m_iFront = n + 1;
					N.m_iBack = 0;
					N.m_iParent = n - 1;
				}
				m.m_lNodes[nSplit + 1] = Leaf;
				m.m_lNodes[nSplit + 1].m_iParent = nSplit;
				for (int p = 0; p < m.m_lPortals.Len(); p++)
					m.m_lPortals[p].m_iNodeFront = m.m_lPortals[p].m_iNodeBack = 0;
			},
			"Invalid BSPNODES entry. (tree deeper than 2048)"},
		{"node 0 a split node", nullptr,
			[](CXR_BSP_Model& m) {
				m.m_lNodes[0] = m.m_lNodes[1];
				m.m_lNodes[0].m_iFront = m.m_lNodes[0].m_iBack = 0;
			},
			"Invalid BSPNODES entry. (node 0 is not a leaf)"},
		{"node's portal leaf past the leaves", nullptr,
			[](CXR_BSP_Model& m) {
				m.m_lNodes[1].m_Flags |= XW_BSPNODE_PORTALLEAF;
				m.m_lNodes[1].m_iPortalLeaf = uint16(m.m_lPortalLeaves.Len());
			},
			"Invalid BSPNODES entry. (node 1: portal leaf*"},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		CDFLevel Changed = Entries;
		if (c.m_ChangeModel)
		{
			TPtr<CXR_BSP_Model> spModel = ReadModel(Entries);
			c.m_ChangeModel(*spModel);
			Changed = WriteModel(*spModel, "changed.xdf");
		}
		if (c.m_ChangeEntries)
			c.m_ChangeEntries(Changed);
		const std::string Message = MessageOf([&] { ReadModel(Changed); });
		const std::string Expected = c.m_pMessage;
		if (Expected.back() == '*')
			EXPECT_EQ(Message.substr(0, Expected.size() - 1), Expected.substr(0, Expected.size() - 1)) << Message;
		else
			EXPECT_EQ(Message, Expected);
	}
}

// The writer refuses a model without vertices, vertex indices or leaf faces, and portals
// without portal indices, before it writes any entry; no data file is refused by both.
TEST_F(CXWBSPModelRecordTest, TheWriterRefusesAModelWithoutItsRequiredListsBeforeWriting)
{
	const CDFLevel Entries = WriteModel(World());
	struct CCase
	{
		const char* m_pWhat;
		std::function<void(CXR_BSP_Model&)> m_Change;
	};
	const CCase lCases[] = {
		{"no vertices", [](CXR_BSP_Model& m) { m.m_lVertices.SetLen(0); }},
		{"no vertex indices", [](CXR_BSP_Model& m) { m.m_liVertices.SetLen(0); }},
		{"no leaf faces", [](CXR_BSP_Model& m) { m.m_liFaces.SetLen(0); }},
		{"portals without indices", [](CXR_BSP_Model& m) { m.m_liPortals.SetLen(0); }},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		TPtr<CXR_BSP_Model> spModel = ReadModel(Entries);
		c.m_Change(*spModel);
		const std::string Path = m_Dir.File("refused.xdf");
		CDataFile DFile;
		DFile.Create(Path.c_str());
		DFile.BeginEntry("BSPMODEL");
		DFile.EndEntry(0, 0);
		DFile.BeginSubDir();
		EXPECT_NE(MessageOf([&] { spModel->Write(&DFile); }), "");
		DFile.EndSubDir();
		DFile.Close();
		EXPECT_TRUE(ReadTree(Path).at(0).m_lChildren.empty());
	}
	CXR_BSP_Model Empty;
	EXPECT_EQ(MessageOf([&] { Empty.Write(nullptr); }), "No data file.");
	EXPECT_EQ(MessageOf([&] { Empty.Read(nullptr); }), "No data file.");
}

// A "SPLINEBRUSHES" count above the "SPLINEBRUSH" entries leaves exactly the brushes
// read; light maps in the old "LIGHTMAPS" entry (engine images one after another) read
// into the compiler's float form, refused when their count is not the infos' count.
TEST_F(CXWBSPModelRecordTest, BrushCountsAboveTheEntriesAndOldLightMapImagesRead)
{
	CXR_BSP_Model& M = World();
	AddOptionalLists(M);
	LightFaces(M, 5);
	CDFLevel Entries = WriteModel(M);
	Find(Entries, "SPLINEBRUSHES")->m_UD1 = 5;
	EXPECT_EQ(ReadModel(Entries)->m_lspSplineBrushes.Len(), 1);

	CDFLevel Old = Entries;
	Remove(Old, "LIGHTMAPS2");
	Remove(Old, "LIGHTMAPS3");
	CDFNode Images("LIGHTMAPS", M.m_lspLightMaps.Len());
	{
		TList_Vector<uint8> lBytes;
		CCFile File;
		File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		for (int i = 0; i < M.m_lspLightMaps.Len(); i++)
			M.m_lspLightMaps[i]->Convert(IMAGE_FORMAT_RGB24)->Write(&File);
		File.Close();
		Images.m_Data.assign(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
	}
	Old.push_back(Images);
	TPtr<CXR_BSP_Model> spOld = ReadModel(Old);
	ASSERT_EQ(spOld->m_lspLightMaps.Len(), M.m_lspLightMaps.Len());
	for (int i = 0; i < M.m_lspLightMaps.Len(); i++)
	{
		EXPECT_EQ(spOld->m_lspLightMaps[i]->GetFormat(), IMAGE_FORMAT_RGB_FLOAT);
		EXPECT_EQ(Texels(*spOld->m_lspLightMaps[i]), Texels(*M.m_lspLightMaps[i])) << i;
	}
	Find(Old, "LIGHTMAPS")->m_UD1--;
	EXPECT_EQ(MessageOf([&] { ReadModel(Old); }), "Corrupt LIGHTMAPS entry.");
}

// A light-map cluster naming light maps past the list is refused by the writer, with the
// cluster, the element and the run.
TEST_F(CXWBSPModelRecordTest, AClusterNamingLightMapsPastTheListIsRefused)
{
	CXR_BSP_Model& M = World();
	LightFaces(M, 2);
	TPtr<CXW_LMCluster> spCluster = new CXW_LMCluster;
	spCluster->m_Width = spCluster->m_Height = 64;
	spCluster->m_lElements.Add(CXW_LMCElement(0, 1));
	spCluster->m_lElements.Add(CXW_LMCElement(uint16(M.m_lspLightMaps.Len() - 1), 2));
	M.m_lspLMClusters.Add(spCluster);
	EXPECT_EQ(MessageOf([&] { WriteModel(M); }),
		std::string(CStr("Cluster 0 element 1 names light maps %d+2 of %d.", M.m_lspLightMaps.Len() - 1,
			M.m_lspLightMaps.Len()).Str()));
	spCluster->m_lElements[1].m_nLightMaps = 1;
	EXPECT_EQ(MessageOf([&] { WriteModel(M, "fits.xdf"); }), "");
}

// Light-grid points of the packed version 0x0200 (one word each: red, green, blue in 5
// bits from bit 0, direction x, y, z in 4 bits, the further byte in the top 5 bits) read
// into the full form; a version past it is refused with the point reader's message.
TEST_F(CXWBSPModelRecordTest, PackedLightGridPointsReadAndLaterVersionsAreRefused)
{
	CXR_BSP_Model& M = World();
	AddOptionalLists(M);
	const CDFLevel Entries = WriteModel(M);
	CDFLevel Packed = Entries;
	CDFNode* pLV = Find(Packed, "LIGHTVOLUMES");
	pLV->m_UD2 = 0x0200;
	pLV->m_Data.clear();
	for (int i = 0; i < 8; i++)
		PutLE32(pLV->m_Data, (i & 1) ? (31u | 15u << 15 | 31u << 27) : (31u << 10 | 15u << 23));
	TPtr<CXR_BSP_Model> spRead = ReadModel(Packed);
	ASSERT_EQ(spRead->m_lLightVolumes.Len(), 8);
	const CXR_LightGridPoint &Odd = spRead->m_lLightVolumes[1], &Even = spRead->m_lLightVolumes[0];
	EXPECT_EQ(uint32(Odd.m_Color) & 0xFFFFFF, 0xFF0000u);
	EXPECT_EQ(uint32(Even.m_Color) & 0xFFFFFF, 0x0000FFu);
	EXPECT_EQ(Odd.m_Dir[0], int8(-1));
	EXPECT_EQ(Odd.m_Dir[2], 0);
	EXPECT_EQ(Even.m_Dir[2], int8(-1));
	EXPECT_EQ(Odd.m_Extra, 255);
	EXPECT_EQ(Even.m_Extra, 0);

	CDFLevel Later = Entries;
	Find(Later, "LIGHTVOLUMES")->m_UD2 = 0x0300;
	EXPECT_EQ(MessageOf([&] { ReadModel(Later); }), "Unsupported version 0300");
}

// Entries cut short are refused, never read past their end nor taken as whole.
TEST_F(CXWBSPModelRecordTest, EntriesCutShortAreRefused)
{
	CXR_BSP_Model& M = World();
	AddOptionalLists(M);
	LightFaces(M, 4);
	const CDFLevel Entries = WriteModel(M);
	for (const char* pName : {"VERTEXINDICES", "FACES", "FACEINDICES", "EDGEINDICES", "EDGES", "EDGEFACES", "BSPNODES",
			 "MAPPINGS", "SURFACES", "MEDIUMS", "PORTALLEAVES2", "PORTALS", "PORTALINDICES", "FOGPORTALS",
			 "FOGPORTALFACES", "LIGHTNORMALINDX", "LIGHTMAPINFO2", "LIGHTMAPS2", "LIGHTVOLUMEINFO", "LIGHTVOLUMES",
			 "LIGHTVERTINFO", "LIGHTVERTICES", "BUMPDIRECTIONS"})
	{
		SCOPED_TRACE(pName);
		CDFLevel Cut = Entries;
		CDFNode* p = Find(Cut, pName);
		ASSERT_TRUE(p);
		ASSERT_GT(p->m_Data.size(), 1u);
		p->m_Data.resize(p->m_Data.size() - 1);
		EXPECT_NE(MessageOf([&] { ReadModel(Cut); }), "");
		p->m_Data.resize(p->m_Data.size() / 2);
		EXPECT_NE(MessageOf([&] { ReadModel(Cut); }), "");
	}
}

// Entries the reader takes in part: "PVS" of another version is not read, and
// "LIGHTRENDERPOS" gives the vectors it holds whole (12 bytes each); the others keep
// those of a new model.
TEST_F(CXWBSPModelRecordTest, PartlyReadEntriesGiveWhatTheyHold)
{
	CXR_BSP_Model& M = World();
	M.m_LightRenderPos[0] = CVec3Dfp32(1, 2, 3);
	M.m_LightRenderPos[1] = CVec3Dfp32(4, 5, 6);
	const CDFLevel Entries = WriteModel(M);
	CDFLevel OtherPVS = Entries;
	Find(OtherPVS, "PVS")->m_UD2 = 0x0100;
	EXPECT_EQ(ReadModel(OtherPVS)->m_lPVS.Len(), 0);

	const CXR_BSP_Model New;
	for (size_t Size : {24, 23, 12, 11, 0})
	{
		SCOPED_TRACE(Size);
		CDFLevel Cut = Entries;
		Find(Cut, "LIGHTRENDERPOS")->m_Data.resize(Size);
		TPtr<CXR_BSP_Model> spRead = ReadModel(Cut);
		for (int v = 0; v < 2; v++)
			for (int k = 0; k < 3; k++)
				EXPECT_EQ(spRead->m_LightRenderPos[v].k[k], Size >= 12 * size_t(v + 1) ? M.m_LightRenderPos[v].k[k] : New.m_LightRenderPos[v].k[k])
					<< v << " " << k;
	}
}

// Light maps packed into clusters: "LIGHTMAPCLUSTERS2" with the cluster count, and in
// "LIGHTMAPS3" one RGB-32 texture per cluster of the cluster's size, cleared, with every
// light map of the cluster drawn at twice its halved position, and the properties of a
// light-map page (flags 51, filters 2, 2, 1, picmip 9).
TEST_F(CXWBSPModelRecordTest, ClusterTexturesHoldTheirLightMapsAtTheirPositions)
{
	CXR_BSP_Model& M = World();
	LightFaces(M, 3);
	CLMIList lLMI;
	M.Light_ListLightmappedFaces(lLMI);
	// Clusters of 32 texels: the light maps take several.
	M.m_lspLMClusters = Light_MergeLightmaps(lLMI, nullptr, 32);
	ASSERT_GT(M.m_lspLMClusters.Len(), 1);
	// The first element of the first cluster draws two light maps.
	CXW_LMCElement& Two = M.m_lspLMClusters[0]->m_lElements[0];
	ASSERT_LT(Two.m_iLightMapInfo + 1, M.m_lspLightMaps.Len());
	Two.m_nLightMaps = 2;
	const CDFLevel Entries = WriteModel(M, "clusters.xdf");
	ExpectSecondUserWords(Entries);
	const CDFNode* pClusters = Find(Entries, "LIGHTMAPCLUSTERS2");
	ASSERT_TRUE(pClusters);
	EXPECT_EQ(pClusters->m_UD1, M.m_lspLMClusters.Len());
	const CDFNode* pLM3 = Find(Entries, "LIGHTMAPS3");
	ASSERT_TRUE(pLM3);
	ASSERT_EQ(pLM3->m_lChildren.size(), 1u);
	EXPECT_EQ(pLM3->m_lChildren[0].m_UD1, M.m_lspLightMaps.Len());
	EXPECT_EQ(pLM3->m_lChildren[0].m_UD2, 0);

	CDataFile DFile;
	DFile.Open(m_Dir.File("clusters.xdf").c_str());
	for (const char* pDir : {"BSPMODEL", "LIGHTMAPS3", "IMAGELIST"})
		ASSERT_TRUE(DFile.GetNext(pDir) && DFile.GetSubDir()) << pDir;
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddFromImageList(&DFile);
	DFile.Close();
	ASSERT_EQ(spTC->GetNumTextures(), M.m_lspLMClusters.Len());
	for (int c = 0; c < M.m_lspLMClusters.Len(); c++)
	{
		SCOPED_TRACE(c);
		const CXW_LMCluster& Cluster = *M.m_lspLMClusters[c];
		CTC_TextureProperties P;
		spTC->GetTextureProperties(c, P);
		EXPECT_EQ(P.m_Flags, 51u);
		EXPECT_EQ((std::vector<int>{P.m_MagFilter, P.m_MinFilter, P.m_MIPFilter, P.m_MIPMapLODBias, P.m_Anisotropy,
					  P.m_PicMip, P.m_Spare0, P.m_Spare1, int(P.m_Spare2)}),
			(std::vector<int>{2, 2, 1, 0, 0, 9, 0, 0, 0}));
		CImage* pImage = spTC->GetTexture(c, 0);
		ASSERT_TRUE(pImage);
		EXPECT_EQ(pImage->GetFormat(), IMAGE_FORMAT_RGB32);
		ASSERT_EQ(pImage->GetWidth(), Cluster.m_Width);
		ASSERT_EQ(pImage->GetHeight(), Cluster.m_Height);
		// The expected texels: black, then per element its light maps at the place of
		// its first one, the first copied, the others added (saturating).
		std::vector<uint32> lWant(size_t(Cluster.m_Width * Cluster.m_Height), 0);
		for (int e = 0; e < Cluster.m_lElements.Len(); e++)
		{
			const int iInfo = Cluster.m_lElements[e].m_iLightMapInfo;
			const CBSP_LightMapInfo& Info = M.m_lLightMapInfo[iInfo];
			for (int l = 0; l < Cluster.m_lElements[e].m_nLightMaps; l++)
			{
				CImage& LM = *M.m_lspLightMaps[iInfo + l];
				const CClipRect LMClip(0, 0, LM.GetWidth(), LM.GetHeight());
				for (int y = 0; y < LM.GetHeight(); y++)
					for (int x = 0; x < LM.GetWidth(); x++)
					{
						const int cx = 2 * Info.m_PosX + x, cy = 2 * Info.m_PosY + y;
						if (cx >= Cluster.m_Width || cy >= Cluster.m_Height)
							continue;
						const CVec3Dfp32 t = LM.GetPixel3f(LMClip, CPnt(x, y));
						uint32& w = lWant[size_t(cy * Cluster.m_Width + cx)];
						uint32 v = 0;
						for (int k = 0; k < 3; k++)
						{
							const uint32 Old = l ? (w >> (16 - 8 * k)) & 0xFF : 0;
							v |= std::min<uint32>(255, Old + uint32(t.k[k])) << (16 - 8 * k);
						}
						w = v;
					}
			}
		}
		const CClipRect Clip(0, 0, Cluster.m_Width, Cluster.m_Height);
		int nWrong = 0;
		for (int y = 0; y < Cluster.m_Height; y++)
			for (int x = 0; x < Cluster.m_Width; x++)
			{
				const CPixel32 p = pImage->GetPixel(Clip, CPnt(x, y));
				const uint32 Got = uint32(p.GetR()) << 16 | uint32(p.GetG()) << 8 | uint32(p.GetB());
				nWrong += Got != lWant[size_t(y * Cluster.m_Width + x)];
			}
		EXPECT_EQ(nWrong, 0);
	}
	// A model read back has no clusters.
	EXPECT_EQ(ReadModel(Entries)->m_lspLMClusters.Len(), 0);
}
