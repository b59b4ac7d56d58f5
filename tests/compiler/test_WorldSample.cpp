// The sample map compiled by zdk end to end: a copy of the sample game folder (nqx1/
// with its surfaces and registries), its texture script compiled first, then
// maps/tworooms.xmp into nqx1/Worlds/tworooms.XW. The world file is read entry by entry
// and loaded by the run-time multi model; a second run writes the same bytes, and the
// GameCube run packs its light maps into clusters of at most 256 x 256.
#include "XWWorldFileFixture.h"

#include "MFile.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "WBSPDef.h"
#include "WModel_Multi.h"
#include "XWWorld.h"
#include "XRNavGraph.h"
#include "ZdkRunSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace NXWFileTest;
using namespace NZdkTest;
namespace fs = std::filesystem;

namespace
{
// The entries of a model's record in the order the writer emits them, each with the
// second user word it carries and the bytes per counted element of its data (0: not
// checked here).
struct CRecordEntry
{
	const char* m_pName;
	int32 m_UD2;
	int32 m_ElementSize;
};
const CRecordEntry g_lRecordOrder[] = {
	{"VERSION", 0, 0},
	{"PLANES", 0, 16},
	{"VERTICES", 0, 12},
	{"VERTEXINDICES", 0, 4},
	{"FACES", 0x0300, 20},
	{"FACEINDICES", 0, 4},
	{"EDGEINDICES", 0, 4},
	{"EDGES", 0, 8},
	{"EDGEFACES", 0, 8},
	{"BSPNODES", 0x0200, 16},
	{"MAPPINGS", 0, 32},
	{"SURFACES", 0, 0},
	{"MEDIUMS", 0, 0},
	{"SPLINEBRUSHES", 0, 0},
	{"PORTALLEAVES2", 0, 66},
	{"PORTALS", 0, 18},
	{"PORTALINDICES", 0, 2},
	{"PVS", 0x0200, 1},
	{"FOGPORTALS", 0, 16},
	{"FOGPORTALFACES", 0, 8},
	{"LIGHTRENDERPOS", 0, 0},
	{"LIGHTNORMALINDX", 0, 4},
	{"LIGHTMAPINFO2", 0, 6},
	{"LIGHTMAPS2", -1, 0},
	{"LIGHTMAPS3", 0, 0},
	{"LIGHTMAPCLUSTERS2", 0, 0},
	{"LIGHTVOLUMEINFO", 0, 71},
	{"LIGHTVOLUMES", 0x0100, 8},
	{"LIGHTOCTTREE", -1, 0},
	{"LIGHTVERTINFO", 0, 16},
	{"LIGHTVERTICES", 0, 4},
	{"BUMPDIRECTIONS", 0, 12},
};

int OrderOf(const std::string& _Name)
{
	for (size_t i = 0; i < sizeof(g_lRecordOrder) / sizeof(g_lRecordOrder[0]); i++)
		if (_Name == g_lRecordOrder[i].m_pName)
			return int(i);
	return -1;
}

// A memory file over the entry's bytes.
struct CEntryFile
{
	std::vector<uint8> m_Data;
	CCFile m_File;
	explicit CEntryFile(const CDFNode& _Node) : m_Data(_Node.m_Data)
	{
		static uint8 s_Empty = 0;
		m_File.Open(m_Data.empty() ? &s_Empty : m_Data.data(), int(m_Data.size()), int(m_Data.size()));
	}
};

// The clusters of a model's "LIGHTMAPCLUSTERS2" entry, read by the engine's reader.
std::vector<TPtr<CXW_LMCluster>> ReadClusters(const CDFNode& _Node)
{
	CEntryFile File(_Node);
	std::vector<TPtr<CXW_LMCluster>> l;
	for (int i = 0; i < _Node.m_UD1; i++)
	{
		TPtr<CXW_LMCluster> spCluster = new CXW_LMCluster;
		spCluster->Read(&File.m_File);
		l.push_back(spCluster);
	}
	return l;
}

class CSampleGame
{
public:
	NTestSupport::CTempFolder m_Temp;

	CSampleGame()
	{
		for (const char* pFolder : {"maps", "Textures", "nqx1"})
			fs::copy(fs::path(ZDK_SAMPLES) / pFolder, m_Temp / pFolder, fs::copy_options::recursive);
	}
	std::string World() const { return m_Temp / "nqx1/Worlds/tworooms.XW"; }
	std::string Zone() const { return m_Temp / "nqx1/Worlds/ZONE1.XTZ"; }
	// The texture script, then the map; the game folder is given relative to the
	// program's folder (the temporary folder).
	int Run(CZdkBatch& _Batch, const std::vector<std::string>& _lOptions = {})
	{
		std::vector<std::string> lArgs = _lOptions;
		lArgs.push_back(m_Temp / "maps/tworooms_tex.xtx");
		lArgs.push_back(m_Temp / "maps/tworooms.xmp");
		return RunZdk(m_Temp, lArgs, _Batch, "ZDK_BEEP=0\nZDK_GAME=Sample\nZDK_GAMEPATH=nqx1/\n", nullptr);
	}
};

void CheckSampleWorld(CSampleGame& _Game);

std::string Value(const CRegistry* _pEntity, const char* _pKey)
{
	const CRegistry* p = _pEntity->FindChild(_pKey);
	return p ? p->GetThisValue().Str() : "<none>";
}
} // namespace

TEST(WorldSample, TheSampleMapCompilesIntoAWorldFileEntryByEntry)
{
	CSampleGame Game;
	CZdkBatch Batch;
	ASSERT_EQ(Game.Run(Batch), 0) << [&] {
		std::string s;
		for (const std::string& Line : Batch.m_lLog)
			s += Line + "\n";
		return s;
	}();
	EXPECT_TRUE(HasPrefix(Batch, "Scanning " + (Game.m_Temp / "nqx1/Surfaces") + "\\ for surfaces..."));
	EXPECT_EQ(Count(Batch, "        " + (Game.m_Temp / "nqx1/Surfaces") + "\\tworooms.xtx"), 1);
	EXPECT_EQ(Count(Batch, "    Created transitzone: ZONE1.XTZ"), 1);
	// The sample server registry's templates: the door, the player and the hero.
	EXPECT_EQ(Count(Batch, "(BuildLight) 3 entity-templates found."), 1);
	EXPECT_FALSE(HasPrefix(Batch, "WARNING: Failure reading texture-container: "));
	EXPECT_EQ(Count(Batch, "Done."), 1);

	CheckSampleWorld(Game);

	// A second compile of the same map writes the same bytes.
	const std::vector<uint8> First = FileBytes(Game.World());
	const std::vector<uint8> FirstZone = FileBytes(Game.Zone());
	CZdkBatch Again;
	ASSERT_EQ(Game.Run(Again), 0);
	EXPECT_TRUE(FileBytes(Game.World()) == First);
	EXPECT_TRUE(FileBytes(Game.Zone()) == FirstZone);
	EXPECT_FALSE(fs::exists(Game.World() + ".tmp"));
}

// The file read entry by entry, by the compiler's reader and by the engine's.
namespace
{
void CheckSampleWorld(CSampleGame& Game)
{
	NTestSupport::CRenderEnv Env;
	NTestSupport::CSurfaceContextScope SC;
	// The top level.
	const CDFLevel Top = ReadTree(Game.World());
	ASSERT_EQ(Names(Top), (std::vector<std::string>{"BSPMODELS", "OBJECTATTRIBS", "NAVIGATIONGRID", "NAVIGATIONGRAPH"}));
	TPtr<CXWorld> spWorld = new CXWorld;
	ASSERT_EQ(NTestSupport::MessageOf([&] { spWorld->Read(Game.World().c_str()); }), "");
	const int nModels = spWorld->m_lspModels.Len();
	EXPECT_EQ(Top[0].m_UD1, nModels);
	ASSERT_EQ(int(Top[0].m_lChildren.size()), nModels);
	EXPECT_EQ(Top[1].m_UD1, spWorld->m_lspObjectAttributes.Len());
	EXPECT_TRUE(Top[2].m_bDir);
	// The graph built from the player start, read back with the world.
	EXPECT_TRUE(Top[3].m_bDir);
	ASSERT_TRUE(spWorld->m_spNavGraph);
	EXPECT_GT(spWorld->m_spNavGraph->GetNumNodes(), 1);

	// The zone's lift left the world for ZONE1.XTZ, where it names its model.
	int iLiftModel = -1;
	for (int i = 0; i < spWorld->m_lspObjectAttributes.Len(); i++)
	{
		const CRegistry* pEntity = spWorld->m_lspObjectAttributes[i];
		EXPECT_NE(Value(pEntity, "TARGETNAME"), "lift1");
		if (Value(pEntity, "CLASSNAME") == "TRIGGER_TRANSITZONE")
		{
			EXPECT_NE(Value(pEntity, "BSPMODELINDEX"), "<none>");
		}
	}
	{
		TPtr<CXWorld> spZone = new CXWorld;
		ASSERT_EQ(NTestSupport::MessageOf([&] { spZone->Read(Game.Zone().c_str()); }), "");
		ASSERT_EQ(spZone->m_lspObjectAttributes.Len(), 1);
		const CRegistry* pLift = spZone->m_lspObjectAttributes[0];
		EXPECT_EQ(Value(pLift, "TARGETNAME"), "lift1");
		EXPECT_EQ(Value(pLift, "BSPMODELINDEX"), "<none>");
		const std::string Model = Value(pLift, "MODEL");
		ASSERT_EQ(Model.rfind("tworooms.xmp:", 0), 0u) << Model;
		iLiftModel = std::stoi(Model.substr(13));
		EXPECT_GT(iLiftModel, 0);
		EXPECT_LT(iLiftModel, nModels);
		EXPECT_EQ(spZone->m_lspModels.Len(), 0);
	}

	// Every model's record: the writer's order, the user words and the record sizes.
	std::vector<TPtr<CXW_LMCluster>> lspClusters;
	for (int m = 0; m < nModels; m++)
	{
		SCOPED_TRACE("model " + std::to_string(m));
		const CDFLevel& Record = Top[0].m_lChildren[size_t(m)].m_lChildren;
		int iLast = -1;
		for (const CDFNode& Entry : Record)
		{
			SCOPED_TRACE(Entry.m_Name);
			const int iOrder = OrderOf(Entry.m_Name);
			ASSERT_GE(iOrder, 0) << "unknown entry";
			EXPECT_GT(iOrder, iLast) << "out of order";
			iLast = iOrder;
			const CRecordEntry& Spec = g_lRecordOrder[iOrder];
			if (Spec.m_UD2 >= 0)
			{
				EXPECT_EQ(Entry.m_UD2, Spec.m_UD2);
			}
			if (Spec.m_ElementSize)
			{
				EXPECT_EQ(Entry.m_Data.size(), size_t(Entry.m_UD1) * size_t(Spec.m_ElementSize));
			}
		}
		for (const char* pName : {"VERSION", "PLANES", "VERTICES", "FACES", "BSPNODES", "MAPPINGS", "SURFACES", "MEDIUMS", "LIGHTRENDERPOS"})
			EXPECT_TRUE(Find(Record, pName)) << pName;
		EXPECT_EQ(Find(Record, "VERSION")->m_UD1, 0x0122);
		const CDFNode* pMediums = Find(Record, "MEDIUMS");
		ASSERT_GE(pMediums->m_Data.size(), 4u);
		EXPECT_EQ(pMediums->m_Data[0] | (pMediums->m_Data[1] << 8), 0x0103);

		// Portals, visibility and fog only in the world's structure.
		for (const char* pName : {"PORTALLEAVES2", "PORTALS", "PORTALINDICES", "PVS", "FOGPORTALS", "FOGPORTALFACES"})
			EXPECT_EQ(Find(Record, pName) != nullptr, m == 0) << pName;
		if (const CDFNode* pPVS = Find(Record, "PVS"))
		{
			ASSERT_FALSE(pPVS->m_Data.empty());
			EXPECT_EQ(pPVS->m_Data[0], 0);
		}

		// The light maps of every model stand in model 0, packed into clusters.
		for (const char* pName : {"LIGHTMAPINFO2", "LIGHTMAPS2", "LIGHTMAPS3", "LIGHTMAPCLUSTERS2"})
			EXPECT_EQ(Find(Record, pName) != nullptr, m == 0) << pName;
		if (m != 0)
			continue;
		const CDFNode* pInfo = Find(Record, "LIGHTMAPINFO2");
		const CDFNode* pMaps = Find(Record, "LIGHTMAPS2");
		const CDFNode* pImages = Find(Record, "LIGHTMAPS3");
		const CDFNode* pClusters = Find(Record, "LIGHTMAPCLUSTERS2");
		ASSERT_TRUE(pInfo && pMaps && pImages && pClusters);
		EXPECT_GT(pInfo->m_UD1, 0);
		{
			CEntryFile File(*pMaps);
			CBSP_LightMapContainer Container;
			Container.Read(&File.m_File);
			EXPECT_EQ(pMaps->m_UD1, Container.m_lLMDesc.Len());
			EXPECT_EQ(pMaps->m_UD2, Container.m_lData.Len());
		}
		lspClusters = ReadClusters(*pClusters);
		ASSERT_FALSE(lspClusters.empty());
		ASSERT_EQ(pImages->m_lChildren.size(), 1u);
		EXPECT_EQ(pImages->m_lChildren[0].m_Name, "IMAGELIST");
		// The image list counts the light maps and holds one image per cluster.
		EXPECT_EQ(pImages->m_UD1, pMaps->m_UD1);
		EXPECT_EQ(pImages->m_lChildren[0].m_UD1, pMaps->m_UD1);
		const std::vector<std::string> lImages = Names(pImages->m_lChildren[0].m_lChildren);
		EXPECT_EQ(std::count(lImages.begin(), lImages.end(), "IMAGE"), long(lspClusters.size()));
	}
	for (const TPtr<CXW_LMCluster>& spCluster : lspClusters)
	{
		EXPECT_LE(spCluster->m_Width, 512);
		EXPECT_LE(spCluster->m_Height, 512);
	}

	// The engine loads the world with every model.
	{
		CXR_Model_Multi Multi;
		ASSERT_TRUE(Multi.CreateFromXW(Game.World().c_str()));
		EXPECT_EQ(Multi.m_lspModels.Len(), nModels);
	}
}
} // namespace

TEST(WorldSample, GameCubeLightMapsPackIntoClustersOf256)
{
	CSampleGame Game;
	CZdkBatch Batch;
	ASSERT_EQ(Game.Run(Batch, {"--platform", "gamecube"}), 0);
	const CDFLevel Top = ReadTree(Game.World());
	ASSERT_FALSE(Top.empty());
	const CDFNode* pClusters = Find(Top[0].m_lChildren.at(0).m_lChildren, "LIGHTMAPCLUSTERS2");
	ASSERT_TRUE(pClusters);
	const std::vector<TPtr<CXW_LMCluster>> lspClusters = ReadClusters(*pClusters);
	ASSERT_FALSE(lspClusters.empty());
	for (const TPtr<CXW_LMCluster>& spCluster : lspClusters)
	{
		EXPECT_LE(spCluster->m_Width, 256);
		EXPECT_LE(spCluster->m_Height, 256);
	}
}
