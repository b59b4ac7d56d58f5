// Every entry kind and old record version the BSP-model loader reads, written by the
// world-fixture builder and read back by CXR_Model_BSP::Create; then a view, a frame
// and line traces on each. The world fuzz target's seeds are these worlds
// ("entry_<kind>") and the reproducers of refused cross-references ("bad_<fault>"):
// every seed of the first kind loads and renders, every one of the second is refused.
// With ZDK_WRITE_FUZZ_SEEDS naming a folder, WriteFuzzSeeds writes the seeds below it
// (fuzz_BSPModel/).
#include "BSPModelTestSupport.h"
#include "BSPViewFrameTrace.h"
#include "FuzzSeeds.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace NWorldFixture;
using NTestSupport::CBSPModelEnv;

namespace
{
struct CVariant
{
	const char* m_pName;
	std::function<void(CWorldDesc&)> m_Set;
};

// Each on the standard world (light maps, light volume, octree, spline brush,
// sub-model).
const std::vector<CVariant>& Variants()
{
	static const std::vector<CVariant> s_lVariants = {
		{"vertexlighting", [](CWorldDesc& _D) { _D.m_bLightVertices = true; }},
		{"lightnormals", [](CWorldDesc& _D) { _D.m_bLightNormals = true; }},
		{"lightmaps_images", [](CWorldDesc& _D) { _D.m_LightMapEntry = CWorldDesc::LIGHTMAPS_IMAGES; }},
		{"lightmaps_textures", [](CWorldDesc& _D) { _D.m_LightMapEntry = CWorldDesc::LIGHTMAPS_TEXTURES; }},
		{"lightmapinfo_old", [](CWorldDesc& _D) { _D.m_bOldLightMapInfos = true; }},
		{"faces_v0", [](CWorldDesc& _D) { _D.m_FaceVersion = XW_FACE_VERSION_LEGACY; }},
		{"faces_v200", [](CWorldDesc& _D) { _D.m_FaceVersion = XW_FACE_VERSION_LEGACY2; }},
		{"nodes_v0", [](CWorldDesc& _D) { _D.m_NodeVersion = XW_NODE_VERSION_LEGACY; }},
		{"portalleaves_v100", [](CWorldDesc& _D) { _D.m_PortalLeafVersion = XW_PORTALLEAF_VERSION_LEGACY; }},
		{"portalleaves_unversioned", [](CWorldDesc& _D) { _D.m_PortalLeafVersion = 0; }},
		{"lightgrid_v0", [](CWorldDesc& _D) { _D.m_LightGridVersion = 0; }},
		{"lightgrid_quantised", [](CWorldDesc& _D) { _D.m_LightGridVersion = XR_LIGHTGRIDPOINT_VERSION_PACKED; }},
		{"oldest", [](CWorldDesc& _D) {
			 _D.m_bLightVertices = _D.m_bLightNormals = _D.m_bOldLightMapInfos = true;
			 _D.m_LightMapEntry = CWorldDesc::LIGHTMAPS_IMAGES;
			 _D.m_FaceVersion = XW_FACE_VERSION_LEGACY;
			 _D.m_NodeVersion = XW_NODE_VERSION_LEGACY;
			 _D.m_PortalLeafVersion = 0;
			 _D.m_LightGridVersion = 0;
		 }},
	};
	return s_lVariants;
}

CWorldDesc DescOf(const CVariant& _V)
{
	CWorldDesc Desc = CWorldDesc::Standard();
	_V.m_Set(Desc);
	return Desc;
}

void PokeLE(CEntry& _E, size_t _Offset, uint32 _Value, int _nBytes)
{
	ASSERT_LE(_Offset + _nBytes, _E.m_Data.size()) << _E.m_Name;
	for (int b = 0; b < _nBytes; b++)
		_E.m_Data[_Offset + b] = uint8(_Value >> (8 * b));
}

// Worlds whose cross-references the view and the renderer would follow out of range.
struct CBadWorld
{
	const char* m_pName;
	const char* m_pEntry;
	std::function<void(CEntry&)> m_Forge;
};
const std::vector<CBadWorld>& BadWorlds()
{
	static const std::vector<CBadWorld> s_lBad = {
		{"face_1vertex", "FACES", [](CEntry& _E) { _E.m_Data[3] = 1; }},
		{"face_0vertices", "FACES", [](CEntry& _E) { _E.m_Data[3] = 0; }},
		// Portal 0's front node becomes its back node: it no longer links one of the
		// leaves that list it.
		{"portal_unlinked", "PORTALS", [](CEntry& _E) { PokeLE(_E, 10, uint32(_E.m_Data[12] | _E.m_Data[13] << 8), 2); }},
		{"fogportalface_outside", "FOGPORTALFACES", [](CEntry& _E) { PokeLE(_E, 0, 0, 4); }},
	};
	return s_lBad;
}

// Room 0's middle and the corners of its box pulled in by 8 units: the eye and the
// ends of the traces.
struct CViewPoints
{
	CVec3Dfp32 m_Eye;
	CVec3Dfp32 m_lPoints[4];
	explicit CViewPoints(const CWorldDesc& _Desc)
	{
		const CRoomDesc& Room = _Desc.m_lRooms[0];
		m_Eye = (Room.m_Min + Room.m_Max) * 0.5f;
		const CVec3Dfp32 Lo = Room.m_Min + CVec3Dfp32(8, 8, 8), Hi = Room.m_Max - CVec3Dfp32(8, 8, 8);
		m_lPoints[0] = Lo;
		m_lPoints[1] = Hi;
		m_lPoints[2] = CVec3Dfp32(Lo.x, Hi.y, Lo.z);
		m_lPoints[3] = CVec3Dfp32(Hi.x + 600.0f, Lo.y, Hi.z); // through the other rooms
	}
};
} // namespace

TEST(BSPModelEntryKinds, EveryEntryKindAndRecordVersionReadsBack)
{
	CBSPModelEnv Env;
	for (const CVariant& V : Variants())
	{
		SCOPED_TRACE(V.m_pName);
		const CWorldDesc Desc = DescOf(V);
		CWorldFixture World(Desc);
		ASSERT_TRUE(CWorldFixture::Checks(World.m_lModels[0]).empty());
		TPtr<CXR_Model_BSP> spModel;
		ASSERT_EQ(NTestSupport::MessageOf([&] { spModel = Env.Load(World); }), "");
		const CBuiltModel& B = World.m_lModels[0];

		ASSERT_EQ(spModel->m_lFaces.Len(), int(B.m_lFaces.size()));
		for (int f = 0; f < spModel->m_lFaces.Len(); f++)
		{
			const CBSP_CoreFace &L = spModel->m_lFaces[f], &W = B.m_lFaces[size_t(f)];
			ASSERT_EQ(L.m_iiVertices, W.m_iiVertices) << "face " << f;
			ASSERT_EQ(L.m_nVertices, W.m_nVertices);
			ASSERT_EQ(L.m_Flags, W.m_Flags);
			ASSERT_EQ(L.m_iPlane, W.m_iPlane);
			ASSERT_EQ(L.m_iSurface, W.m_iSurface);
			ASSERT_EQ(L.m_iMapping, W.m_iMapping);
			ASSERT_EQ(L.m_iiLightNormals, W.m_iiLightNormals);
			ASSERT_EQ(L.m_iLightInfo, W.m_iLightInfo);
			ASSERT_EQ(L.m_nLightInfo, W.m_nLightInfo);
		}
		ASSERT_EQ(spModel->m_lNodes.Len(), int(B.m_lNodes.size()));
		for (int n = 1; n < spModel->m_lNodes.Len(); n++)
		{
			const CBSP_Node &L = spModel->m_lNodes[n], &W = B.m_lNodes[size_t(n)];
			ASSERT_EQ(L.m_iPlane, W.m_iPlane) << "node " << n;
			ASSERT_EQ(L.m_iNodeFront, W.m_iNodeFront);
			ASSERT_EQ(L.m_iNodeBack, W.m_iNodeBack);
			ASSERT_EQ(L.m_iNodeParent, W.m_iNodeParent);
			// The stored flags (the post-read step adds marks of its own).
			const uint16 Stored = XW_NODE_LEAF | XW_NODE_STRUCTURE | XW_NODE_NAVIGATION;
			ASSERT_EQ(L.m_Flags & Stored, W.m_Flags & Stored);
			ASSERT_EQ(L.m_iPortalLeaf, W.m_iPortalLeaf);
			if (!W.m_iPlane)
			{
				ASSERT_EQ(L.m_iiFaces, W.m_iiFaces);
			}
		}
		ASSERT_EQ(spModel->m_lPortalLeaves.Len(), int(B.m_lPortalLeaves.size()));
		for (int i = 0; i < spModel->m_lPortalLeaves.Len(); i++)
		{
			const CBSP_PortalLeaf &L = spModel->m_lPortalLeaves[i], &W = B.m_lPortalLeaves[size_t(i)];
			EXPECT_EQ(L.m_BoundBox.m_Max.x, W.m_BoundBox.m_Max.x) << "portal leaf " << i;
			EXPECT_EQ(L.m_iiPortals, W.m_iiPortals);
			EXPECT_EQ(L.m_iPVS, W.m_iPVS);
			EXPECT_EQ(L.m_iLightVolume, W.m_iLightVolume) << "the old layouts hold none";
		}
		EXPECT_EQ(B.m_lPortalLeaves[0].m_iLightVolume, Desc.m_PortalLeafVersion == XW_PORTALLEAF_VERSION ? 1 : 0);

		ASSERT_EQ(spModel->m_lLightMapInfo.Len(), int(B.m_lLightMapInfo.size()));
		for (int i = 0; i < spModel->m_lLightMapInfo.Len(); i++)
		{
			const CBSP_LightMapInfo &L = spModel->m_lLightMapInfo[i], &W = B.m_lLightMapInfo[size_t(i)];
			EXPECT_EQ(L.m_CoordBias, W.m_CoordBias);
			EXPECT_EQ(L.m_PosX, W.m_PosX);
			EXPECT_EQ(L.m_PosY, W.m_PosY);
			EXPECT_EQ(L.m_iCluster, W.m_iCluster);
			EXPECT_EQ(L.m_lCarried[0], W.m_lCarried[0]);
			EXPECT_EQ(L.m_lCarried[1], W.m_lCarried[1]);
		}
		if (Desc.m_LightMapEntry == CWorldDesc::LIGHTMAPS_TEXTURES)
		{
			// The cluster textures come from the texture container of the entry.
			const CTextureContainer_VirtualXTC* pTC = dynamic_cast<CTextureContainer_VirtualXTC*>(spModel->m_spLMTC.Get());
			ASSERT_NE(pTC, nullptr);
			EXPECT_EQ(spModel->m_spLightMapContainer.Get(), nullptr);
			ASSERT_EQ(spModel->m_spLMTC->GetNumLocal(), int(B.m_lspLMClusters.size()));
			ASSERT_NE(spModel->m_lspLMClusters[0]->m_TextureID, 0);
			EXPECT_EQ(spModel->m_lspLMClusters[0]->m_TextureID, spModel->m_spLMTC->GetTextureID(0));
			CImage Desc0;
			int nMipmaps = 0;
			spModel->m_spLMTC->GetTextureDesc(0, &Desc0, nMipmaps);
			EXPECT_EQ(Desc0.GetWidth(), 16);
			EXPECT_EQ(Desc0.GetHeight(), 16);
		}
		else
		{
			ASSERT_NE(spModel->m_spLightMapContainer.Get(), nullptr);
			ASSERT_EQ(spModel->m_spLightMapContainer->GetNumLightMaps(), B.m_lspLightMapImages.Len());
			for (int i = 0; i < B.m_lspLightMapImages.Len(); i++)
			{
				EXPECT_EQ(spModel->m_spLightMapContainer->m_lLMDesc[i].m_Width, B.m_lspLightMapImages[i]->GetWidth());
				EXPECT_EQ(spModel->m_spLightMapContainer->m_lLMDesc[i].m_Height, B.m_lspLightMapImages[i]->GetHeight());
			}
		}

		ASSERT_EQ(spModel->m_liLightNormals.Len(), int(B.m_liLightNormals.size()));
		for (int i = 0; i < spModel->m_liLightNormals.Len(); i++)
		{
			ASSERT_EQ(spModel->m_liLightNormals[i], B.m_liLightNormals[size_t(i)]);
			// A normal is a vertex of unit length.
			EXPECT_NEAR(spModel->m_lVertices[spModel->m_liLightNormals[i]].Length(), 1.0f, 1e-5f);
		}
		EXPECT_EQ(B.m_liLightNormals.empty(), !Desc.m_bLightNormals);
		ASSERT_EQ(spModel->m_lLightVerticesInfo.Len(), int(B.m_lLightVertexInfos.size()));
		for (int i = 0; i < spModel->m_lLightVerticesInfo.Len(); i++)
		{
			EXPECT_EQ(spModel->m_lLightVerticesInfo[i].m_iLight, B.m_lLightVertexInfos[size_t(i)][0]);
			EXPECT_EQ(spModel->m_lLightVerticesInfo[i].m_iLightVertices, B.m_lLightVertexInfos[size_t(i)][1]);
		}
		ASSERT_EQ(spModel->m_lLightVertices.Len(), int(B.m_lLightVertices.size()));
		for (int i = 0; i < spModel->m_lLightVertices.Len(); i++)
			ASSERT_EQ(uint32(spModel->m_lLightVertices[i]), B.m_lLightVertices[size_t(i)]);
		EXPECT_EQ(B.m_lLightVertices.empty(), !Desc.m_bLightVertices);

		// Light-grid points: the full form exactly; the quantised one keeps the top 5
		// bits of each colour byte and the top 4 of each direction byte.
		ASSERT_EQ(spModel->m_lLightVolume.Len(), int(B.m_lLightVolume.size()));
		for (int i = 0; i < spModel->m_lLightVolume.Len(); i++)
		{
			const CXR_LightGridPoint &L = spModel->m_lLightVolume[i], &W = B.m_lLightVolume[size_t(i)];
			const bool bQuantised = Desc.m_LightGridVersion == XR_LIGHTGRIDPOINT_VERSION_PACKED;
			const uint32 ColorMask = bQuantised ? 0x00f8f8f8 : 0xffffffff;
			EXPECT_EQ(L.m_Color.m_Pixel & ColorMask, W.m_Color.m_Pixel & ColorMask) << "point " << i;
			for (int k = 0; k < 3; k++)
				EXPECT_EQ(uint8(L.m_Dir[k]) >> (bQuantised ? 4 : 0), uint8(W.m_Dir[k]) >> (bQuantised ? 4 : 0));
			EXPECT_EQ(L.m_Extra >> (bQuantised ? 3 : 0), W.m_Extra >> (bQuantised ? 3 : 0));
		}

		// The view, a frame and line traces run on what loaded, and the sub-model loads
		// against it.
		const CViewPoints Points(Desc);
		EXPECT_EQ(NTestSupport::BSPViewFrameAndTrace(*spModel, Points.m_Eye, Points.m_lPoints, 4), "");
		EXPECT_EQ(Env.LoadError(World, 1, spModel), "");
	}
}

TEST(BSPModelEntryKinds, RefusedCrossReferencesNameTheirEntry)
{
	CBSPModelEnv Env;
	for (const CBadWorld& Bad : BadWorlds())
	{
		CWorldFixture World(CWorldDesc::Standard());
		World.Forge(Bad.m_pEntry, Bad.m_Forge);
		EXPECT_EQ(Env.LoadError(World).rfind(std::string("Invalid ") + Bad.m_pEntry + " entry.", 0), 0u) << Bad.m_pName;
	}
}

// The committed seeds of the world fuzz target: "entry_*" worlds load both models and
// hold up under the view, the frame and the traces; "bad_*" worlds are refused.
TEST(BSPModelEntryKinds, FuzzSeedsLoadAndRenderOrAreRefused)
{
	namespace fs = std::filesystem;
	CBSPModelEnv Env;
	const fs::path Folder = fs::path(ZDK_FUZZ_CORPUS_DIR) / "fuzz_BSPModel";
	int nEntry = 0, nBad = 0;
	for (const fs::directory_entry& File : fs::directory_iterator(Folder))
	{
		const std::string Name = File.path().filename().string();
		const bool bEntry = Name.rfind("entry_", 0) == 0, bBad = Name.rfind("bad_", 0) == 0;
		if (!bEntry && !bBad)
			continue;
		SCOPED_TRACE(Name);
		const std::vector<uint8> lBytes = NTestSupport::ReadBytes(File.path().string());
		TList_Vector<uint8> lFile;
		lFile.Insertx(0, lBytes.data(), int(lBytes.size()));
		TPtr<CXR_Model_BSP> spWorld = new CXR_Model_BSP;
		const std::string Message = NTestSupport::MessageOf([&] {
			CDataFile DFile;
			CBSPModelEnv::OpenModelBytes(lFile, DFile, 0);
			spWorld->Create(0, &DFile, 0, nullptr);
		});
		if (bBad)
		{
			EXPECT_EQ(Message.rfind("Invalid ", 0), 0u) << Message;
			nBad++;
			continue;
		}
		ASSERT_EQ(Message, "");
		const CViewPoints Points(CWorldDesc::Standard());
		EXPECT_EQ(NTestSupport::BSPViewFrameAndTrace(*spWorld, Points.m_Eye, Points.m_lPoints, 4), "");
		EXPECT_EQ(NTestSupport::MessageOf([&] {
			CDataFile DFile;
			CBSPModelEnv::OpenModelBytes(lFile, DFile, 1);
			TPtr<CXR_Model_BSP> spSub = new CXR_Model_BSP;
			spSub->Create(0, &DFile, 0, spWorld);
		}),
			"");
		nEntry++;
	}
	EXPECT_EQ(nEntry, int(Variants().size()));
	EXPECT_EQ(nBad, int(BadWorlds().size()));
}

// The seeds, when ZDK_WRITE_FUZZ_SEEDS names a folder.
TEST(BSPModelEntryKinds, WriteFuzzSeeds)
{
	if (!getenv("ZDK_WRITE_FUZZ_SEEDS"))
		GTEST_SKIP() << "set ZDK_WRITE_FUZZ_SEEDS to a folder to write the world fuzz target's seeds";
	NTestSupport::CRenderEnv Render;
	NTestSupport::CSurfaceContextScope Surfaces;
	NTestSupport::CTempFolder Temp;
	auto Keep = [&](const CWorldFixture& _World, const std::string& _Name) {
		const std::string Path = Temp / _Name.c_str();
		_World.Write(Path);
		NTestSupport::KeepFuzzSeed("fuzz_BSPModel", _Name, NTestSupport::ReadBytes(Path));
	};
	for (const CVariant& V : Variants())
		Keep(CWorldFixture(DescOf(V)), std::string("entry_") + V.m_pName);
	for (const CBadWorld& Bad : BadWorlds())
	{
		CWorldFixture World(CWorldDesc::Standard());
		World.Forge(Bad.m_pEntry, Bad.m_Forge);
		Keep(World, std::string("bad_") + Bad.m_pName);
	}
}
