// The BSP-model record of the world file: CXR_BSP_Model::Write and CXR_BSP_Model::Read
// on models built from a small map, the entries with their user words and sizes, the
// old forms the reader takes, its refusals and the limits of the narrow fields.
#include "XWWorldFileFixture.h"

#include "LogCapture.h"
#include "MRTC_Exception.h"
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
	struct CCase
	{
		const char* m_pName;
		int32 m_UD1;
		int32 m_UD2;
		int m_RecordSize;
	};
	const CCase lCases[] = {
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
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		const CDFNode* pE = Find(Entries, c.m_pName);
		ASSERT_TRUE(pE);
		EXPECT_EQ(pE->m_UD1, c.m_UD1);
		EXPECT_EQ(pE->m_UD2, c.m_UD2);
		EXPECT_EQ(pE->m_Data.size(), size_t(c.m_RecordSize) * size_t(c.m_UD1));
	}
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
}
