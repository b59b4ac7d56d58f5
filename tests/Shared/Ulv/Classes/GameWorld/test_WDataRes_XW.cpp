// The world-file resources: the model index, every BSP model of a world loaded at
// once with model 0 as master, the sibling resources, the object resources, the
// navigation grid, the name rules and the world-folder rule, and every fault of a
// world file.
#include "WDataResTestSupport.h"

#include "FuzzSeeds.h"
#include "TwoNodeNavGraph.h"

#include "WBSPModel.h"
#include "WDataRes_XW.h"
#include "WorldFixture.h"
#include "XRBlockNav.h"
#include "XRNavGraph.h"

using namespace NWDataResTest;
using NTestSupport::MessageOf;

namespace
{
// Stands in for the BSP model class: reads the "ID" entry its directory holds and
// notes which master it was given.
class CTestBSP : public CXR_Model_BSP
{
	MRTC_DECLARE;

public:
	static std::vector<std::pair<int, CXR_PhysicsModel*>> ms_lRead;
	int m_ID = -1;
	using CXR_Model_BSP::Create;
	void Create(int, CDataFile* _pDFile, int, CXR_PhysicsModel* _pMaster) override
	{
		if (_pDFile->GetNext("ID"))
			m_ID = _pDFile->GetUserData();
		ms_lRead.push_back({m_ID, _pMaster});
	}
};
std::vector<std::pair<int, CXR_PhysicsModel*>> CTestBSP::ms_lRead;
CReferenceCount* CTestBSP::MRTC_CreateObject() { return new CTestBSP; }
constinit MRTC_RuntimeClass CTestBSP::m_RuntimeClass("CXR_Model_BSP", int32(sizeof(CTestBSP)), 0,
	&CTestBSP::MRTC_CreateObject, &CXR_Model_BSP::m_RuntimeClass);

class WorldRes : public ResWorld
{
public:
	void SetUp() override
	{
		ResWorld::SetUp();
		CTestBSP::ms_lRead.clear();
	}
	std::string World(const char* _pName) { return m_Data + "WORLDS/" + _pName; }
	CWRes_Model_XW* Model(const std::string& _Name)
	{
		return dynamic_cast<CWRes_Model_XW*>(m_spWData->GetResource(m_spWData->FindResource(_Name.c_str())));
	}
	int ModelID(CWRes_Model_XW* _pRc)
	{
		CTestBSP* pBSP = _pRc ? dynamic_cast<CTestBSP*>(_pRc->GetModel()) : nullptr;
		return pBSP ? pBSP->m_ID : -1;
	}
	int CountPrefix(const char* _pPrefix)
	{
		int n = 0;
		for (int i = 1; i <= m_spWData->GetLastResourceIndex(); i++)
			if (m_spWData->IsValidResource(i) && CStr(m_spWData->GetResourceName(i)).Left(4).CompareNoCase(_pPrefix) == 0)
				n++;
		return n;
	}
	// What ReadAllModels of a resource of that name raises.
	std::string ReadAllError(const char* _pName, const char* _pClass = "CXR_Model_BSP")
	{
		TPtr<CWRes_Model_XW> spRc;
		EXPECT_EQ(CreateError(spRc, _pName, WRESOURCE_CLASS_BSPMODEL), "");
		return MessageOf([&] { spRc->ReadAllModels(m_spWData, _pClass); });
	}
};

class WorldResStandIn : public WorldRes
{
public:
	CClassScope m_Classes{&CTestBSP::m_RuntimeClass};
};

CWorldFile Models(int _Count, int _nModels)
{
	CWorldFile W;
	W.m_Count = _Count;
	W.m_nModels = _nModels;
	return W;
}
} // namespace

TEST_F(WorldResStandIn, LoadingOneModelLoadsEveryModelOfTheWorldOnce)
{
	WriteWorld(World("Level01.xw"), Models(4, 4));
	// A sibling asked for before the load exists without a model: the load gives it
	// its model instead of adding a second resource of its name.
	const int iEarly = Index("BSP:Level01.xw:1");
	ASSERT_NE(iEarly, 0);
	const int iRc = Index("BSP:Level01.xw:2");
	m_spWData->Resource_loadWait(iRc);

	ASSERT_EQ(CTestBSP::ms_lRead.size(), 4u);
	CXR_PhysicsModel* pMaster = nullptr;
	for (int i = 0; i < 4; i++)
	{
		CWRes_Model_XW* pRc = Model("BSP:Level01.xw:" + std::to_string(i));
		ASSERT_NE(pRc, nullptr) << i;
		EXPECT_TRUE(pRc->IsLoaded()) << i;
		EXPECT_EQ(ModelID(pRc), i);
		EXPECT_EQ(CTestBSP::ms_lRead[size_t(i)].first, i);
		if (i == 0)
		{
			EXPECT_EQ(CTestBSP::ms_lRead[0].second, nullptr);
			pMaster = dynamic_cast<CXR_Model_BSP*>(pRc->GetModel());
		}
		else
			EXPECT_EQ(CTestBSP::ms_lRead[size_t(i)].second, pMaster) << i;
	}
	EXPECT_EQ(m_spWData->GetResource(iRc), Model("BSP:Level01.xw:2"));
	EXPECT_EQ(m_spWData->GetResource(iEarly), Model("BSP:Level01.xw:1"));
	EXPECT_EQ(CountPrefix("BSP:"), 4);

	// Loading another model of the world reads nothing and adds nothing; a reload of
	// the first keeps the siblings as they are.
	EXPECT_EQ(m_spMapData->GetResource_Model(m_spMapData->GetResourceIndex_BSPModel("Level01.xw:3")),
		Model("BSP:Level01.xw:3")->GetModel());
	EXPECT_EQ(CTestBSP::ms_lRead.size(), 4u);
	CXR_Model* pSibling = Model("BSP:Level01.xw:1")->GetModel();
	m_spWData->Resource_Unload(iRc);
	m_spWData->Resource_loadWait(iRc);
	EXPECT_EQ(CountPrefix("BSP:"), 4);
	EXPECT_EQ(Model("BSP:Level01.xw:1")->GetModel(), pSibling);
	EXPECT_EQ(ModelID(Model("BSP:Level01.xw:2")), 2);
}

TEST_F(WorldResStandIn, TheNameTakesTheWorldUpToItsLastColon)
{
	WriteWorld(World("Level01.xw"), Models(2, 2));
	m_spWData->Resource_loadWait(Index("BSP:Level01.xw"));
	EXPECT_EQ(ModelID(Model("BSP:Level01.xw")), 0);
	EXPECT_EQ(ModelID(Model("BSP:Level01.xw:1")), 1);

	// With a world folder, the world is that folder and the name; a drive letter stays
	// with a BSP name, while the index takes the text up to the first colon.
	const std::string Folder = m_Temp.m_Path + "/wf/";
	WriteWorld(Folder + "C:/Worlds/Level01.xw", Models(2, 2));
	WriteWorld(Folder + "C", Models(3, 3));
	m_spWData->SetWorldFolder(Folder.c_str());
	// With a world folder the worlds of "WORLDS\" are not looked at.
	EXPECT_EQ(Index("XWI:Level01.xw"), 0);
	const int iRc = Index("BSP:C:\\Worlds\\Level01.xw:1");
	m_spWData->Resource_loadWait(iRc);
	EXPECT_EQ(ModelID(dynamic_cast<CWRes_Model_XW*>(m_spWData->GetResource(iRc))), 1);
	EXPECT_NE(Model("BSP:C:\\Worlds\\Level01.xw:0"), nullptr);
	CWRes_XWIndex* pIndex = As<CWRes_XWIndex>("XWI:C:\\Worlds\\Level01.xw");
	ASSERT_NE(pIndex, nullptr);
	EXPECT_EQ(pIndex->m_lModelOffsets.Len(), 3);

	// The server and the compiler may name a world by its own path.
	m_spWData->SetWorldFolder("");
	const std::string Own = m_Temp.m_Path + "/own.xw";
	WriteWorld(Own, Models(1, 1));
	const int iOwn = Index(("BSP:" + Own + ":0").c_str());
	m_spWData->Resource_loadWait(iOwn);
	EXPECT_EQ(ModelID(dynamic_cast<CWRes_Model_XW*>(m_spWData->GetResource(iOwn))), 0);
	// A world that does not exist loads nothing, without a message.
	const int iNone = Index("BSP:NoWorld.xw:0");
	ASSERT_NE(iNone, 0);
	m_spWData->Resource_loadWait(iNone);
	EXPECT_EQ(dynamic_cast<CWRes_Model_XW*>(m_spWData->GetResource(iNone))->GetModel(), nullptr);
	EXPECT_EQ(m_spWData->GetResourceFlags(iNone) & WRESOURCE_FAILED, 0);
}

TEST_F(WorldResStandIn, BadModelDirectoriesAreClearErrors)
{
	WriteWorld(World("Three4.xw"), Models(3, 4));
	EXPECT_EQ(ReadAllError("BSP:Three4.xw:0"), "Invalid number of BSPMODEL entries. 4 > 3");
	// The fourth model was read and registered before the count was passed.
	EXPECT_NE(Model("BSP:Three4.xw:3"), nullptr);
	WriteWorld(World("Three2.xw"), Models(3, 2));
	EXPECT_EQ(ReadAllError("BSP:Three2.xw:0"), "Invalid number of BSPMODEL entries. 2 != 3");
	CWorldFile NoModels;
	NoModels.m_bModels = false;
	NoModels.m_lResources = {{1}};
	WriteWorld(World("NoModels.xw"), NoModels);
	EXPECT_EQ(ReadAllError("BSP:NoModels.xw"), "No BSP-Models in file.");
	CWorldFile NoDirs = Models(1, 1);
	NoDirs.m_bModelDirs = false;
	WriteWorld(World("NoDirs.xw"), NoDirs);
	EXPECT_EQ(ReadAllError("BSP:NoDirs.xw"), "Invalid BSP-Model entry.");
	EXPECT_EQ(ReadAllError("BSP:Three2.xw", "CWRes_XW"), "Unable to create BSP-model.");

	// The second BSP model class is not there: an XW2 load fails and marks the resource.
	WriteWorld(World("Level01.xw"), Models(1, 1));
	TPtr<CWRes_Model_XW2> spXW2;
	ASSERT_EQ(CreateError(spXW2, "XW2:Level01.xw:0", WRESOURCE_CLASS_XW2MODEL), "");
	EXPECT_EQ(MessageOf([&] { spXW2->OnLoad(); }), "Unable to create BSP-model.");
	const int iXW2 = Index("XW2:Level01.xw:0");
	m_spWData->Resource_loadWait(iXW2);
	EXPECT_NE(m_spWData->GetResourceFlags(iXW2) & WRESOURCE_FAILED, 0);
}

TEST_F(WorldRes, TheIndexHoldsAnOffsetPerModelAndRefusesBadCounts)
{
	WriteWorld(World("Level01.xw"), Models(4, 4));
	CWRes_XWIndex* pIndex = As<CWRes_XWIndex>("XWI:Level01.xw:whatever");
	ASSERT_NE(pIndex, nullptr);
	ASSERT_EQ(pIndex->m_lModelOffsets.Len(), 4);
	for (int i = 1; i < 4; i++)
		EXPECT_GT(pIndex->GetModelFileOffset(i), pIndex->GetModelFileOffset(i - 1));
	EXPECT_EQ(MessageOf([&] { pIndex->GetModelFileOffset(-1); }), "Invalid model index. -1/4");
	EXPECT_EQ(MessageOf([&] { pIndex->GetModelFileOffset(4); }), "Invalid model index. 4/4");

	struct CCase
	{
		int m_Count, m_nModels;
		const char* m_pError;
	};
	// A count beyond the entries, or below 0, is refused before anything is sized.
	for (const CCase& c : {CCase{3, 4, "Invalid number of BSPMODEL entries. 4 > 3"},
			 CCase{3, 2, "Invalid number of BSPMODEL entries. 2 != 3"},
			 CCase{0x7FFFFFFF, 1, "Invalid number of BSPMODEL entries. 1 != 2147483647"},
			 CCase{-1, 2, "Invalid number of BSPMODEL entries. 1 > -1"}, CCase{-1, 0, "Invalid number of BSPMODEL entries. 0 != -1"}})
	{
		WriteWorld(World("Bad.xw"), Models(c.m_Count, c.m_nModels));
		TPtr<CWRes_XWIndex> spRc;
		EXPECT_EQ(CreateError(spRc, "XWI:Bad.xw", WRESOURCE_CLASS_XWINDEX), c.m_pError) << c.m_Count << " " << c.m_nModels;
	}
	CWorldFile NoModels;
	NoModels.m_bModels = false;
	NoModels.m_lResources = {{1}};
	WriteWorld(World("NoModels.xw"), NoModels);
	TPtr<CWRes_XWIndex> spRc;
	EXPECT_EQ(CreateError(spRc, "XWI:NoModels.xw", WRESOURCE_CLASS_XWINDEX), "No BSP-Models in file.");

	// No world, or a name outside the data folders: no resource and no message.
	const size_t nLines = Console().size();
	EXPECT_EQ(Index("XWI:NoWorld.xw"), 0);
	EXPECT_EQ(Console().size(), nLines);
	Write("outside.xw");
	EXPECT_EQ(Index("XWI:..\\outside.xw"), 0);
	TPtr<CWRes_XW> spXW = new CWRes_XW;
	EXPECT_FALSE(spXW->Create(m_spWData, "XW:Level01.xw", m_spMapData, 0));
}

TEST_F(WorldRes, AnObjectResourceHoldsTheBytesOfItsEntry)
{
	CWorldFile W = Models(1, 1);
	W.m_lResources = {{'a', 'b', 'c'}, {'d', 'e'}};
	WriteWorld(World("Level01.xw"), W);
	CWRes_XWResource* pRc = As<CWRes_XWResource>("XWD:Level01.xw:1");
	ASSERT_NE(pRc, nullptr);
	ASSERT_EQ(pRc->GetDataSize(), 2);
	EXPECT_EQ(std::string((const char*)pRc->GetData(), 2), "de");
	EXPECT_EQ(As<CWRes_XWResource>("XWD:Level01.xw")->GetDataSize(), 3);
	EXPECT_EQ(As<CWRes_XWResource>("XWD:Level01.xw:0x1")->GetDataSize(), 2);

	// Through the mapping's world rule.
	int Size = -1;
	const void* pData = m_spMapData->GetResource_XWResource(m_spMapData->GetResourceIndex_XWResource("$WORLD:1"), Size);
	ASSERT_EQ(Size, 2);
	EXPECT_EQ(std::string((const char*)pData, 2), "de");
	EXPECT_EQ(m_spMapData->GetResource_XWResource(0, Size), nullptr);
	EXPECT_EQ(Size, 0);

	// An index beyond the count: one warning and no data.
	CWRes_XWResource* pNone = As<CWRes_XWResource>("XWD:Level01.xw:5");
	ASSERT_NE(pNone, nullptr);
	EXPECT_EQ(pNone->GetDataSize(), 0);
	EXPECT_EQ(pNone->GetData(), nullptr);
	EXPECT_EQ(ConsoleCount(g_Warning + "No resources in file: " + m_Data + "WORLDS\\Level01.xw"), 1);

	// A count the entries do not reach, an empty entry.
	CWorldFile Short = Models(1, 1);
	Short.m_lResources = {{1}, {}};
	Short.m_ResourceCount = 3;
	WriteWorld(World("Short.xw"), Short);
	TPtr<CWRes_XWResource> spRc;
	EXPECT_EQ(CreateError(spRc, "XWD:Short.xw:2", WRESOURCE_CLASS_XWRESOURCE), "Resource 2 not found in XWD:Short.xw:2.");
	EXPECT_EQ(CreateError(spRc, "XWD:Short.xw:1", WRESOURCE_CLASS_XWRESOURCE), "Invalid resource size.");
	EXPECT_EQ(Index("XWD:NoWorld.xw:0"), 0);
}

TEST_F(WorldRes, EveryTruncationOfAWorldFileIsAClearErrorOrReads)
{
	CWorldFile W = Models(3, 3);
	W.m_lResources = {{'a', 'b', 'c'}, {'d', 'e'}};
	WriteWorld(World("Full.xw"), W);
	const std::vector<uint8> lBytes = NTestSupport::ReadBytes(World("Full.xw"));
	NTestSupport::KeepFuzzSeed("fuzz_WorldResources", "world.xw", lBytes);
	CClassScope StandIn{&CTestBSP::m_RuntimeClass};
	int nRead = 0;
	for (size_t n = 0; n < lBytes.size(); n++)
	{
		{
			std::ofstream Out(World("Cut.xw"), std::ios::binary | std::ios::trunc);
			Out.write((const char*)lBytes.data(), std::streamsize(n));
		}
		TPtr<CWRes_XWIndex> spIndex;
		bool bIndex = false;
		const std::string IndexError = CreateError(spIndex, "XWI:Cut.xw", WRESOURCE_CLASS_XWINDEX, &bIndex);
		TPtr<CWRes_XWResource> spData;
		bool bData = false;
		const std::string DataError = CreateError(spData, "XWD:Cut.xw:1", WRESOURCE_CLASS_XWRESOURCE, &bData);
		const std::string ModelsError = ReadAllError("BSP:Cut.xw:0");
		// A file that reads gives what the whole file gives.
		if (IndexError.empty() && bIndex)
		{
			EXPECT_EQ(spIndex->m_lModelOffsets.Len(), 3) << n;
		}
		if (DataError.empty() && bData && spData->GetDataSize() > 0)
		{
			EXPECT_EQ(std::string((const char*)spData->GetData(), 2), "de") << n;
		}
		nRead += (IndexError.empty() && ModelsError.empty()) ? 1 : 0;
		m_spWData->Resource_DeleteUnreferenced(-1);
	}
	EXPECT_LT(nRead, int(lBytes.size()));
}

// The real BSP model class through the resource: the sub-model of a fixture world
// shares the world model's data.
TEST_F(WorldRes, TheRealBSPModelsOfAWorldLoadWithTheirMaster)
{
	NWorldFixture::CWorldDesc Desc = NWorldFixture::CWorldDesc::TwoRooms();
	Desc.m_bSubModel = true;
	NWorldFixture::CWorldFixture Fixture(Desc);
	fs::create_directories(m_Data + "WORLDS");
	Fixture.Write(World("Real.xw"));
	const int iRc = Index("BSP:Real.xw:1");
	m_spWData->Resource_loadWait(iRc);
	ASSERT_EQ(m_spWData->GetResourceFlags(iRc) & WRESOURCE_FAILED, 0);
	CXR_Model_BSP* pSub = dynamic_cast<CXR_Model_BSP*>(dynamic_cast<CWRes_Model_XW*>(m_spWData->GetResource(iRc))->GetModel());
	CWRes_Model_XW* pWorld = Model("BSP:Real.xw:0");
	ASSERT_NE(pSub, nullptr);
	ASSERT_NE(pWorld, nullptr);
	EXPECT_EQ(pSub->m_spMaster.Get(), static_cast<CXR_PhysicsModel*>(dynamic_cast<CXR_Model_BSP*>(pWorld->GetModel())));
}

// ---------------------------------------------------------------------------------
// The navigation grid of a world
// ---------------------------------------------------------------------------------
namespace
{
// Stands in for the game world's grid class until it is built.
class CTestNavGrid : public CXR_BlockNav_Grid
{
	MRTC_DECLARE;
};
CReferenceCount* CTestNavGrid::MRTC_CreateObject() { return new CTestNavGrid; }
constinit MRTC_RuntimeClass CTestNavGrid::m_RuntimeClass("CXR_BlockNav_Grid_GameWorld", int32(sizeof(CTestNavGrid)), 0,
	&CTestNavGrid::MRTC_CreateObject, &CXR_BlockNav_Grid::m_RuntimeClass);
// The game world's grid class as an abstract record: creating it by name gives nothing.
constinit MRTC_RuntimeClass g_NoGameWorldGrid("CXR_BlockNav_Grid_GameWorld", int32(sizeof(CTestNavGrid)), 0, nullptr,
	&CXR_BlockNav_Grid::m_RuntimeClass);

// A world of one model and, with _pGrid, the NAVIGATIONGRID directory holding it (a
// directory without entries when _pGrid is null and _bDir is set).
void WriteNavWorld(const std::string& _Path, CXR_BlockNav_Grid* _pGrid, bool _bDir = true)
{
	fs::create_directories(fs::path(_Path).parent_path());
	CDataFile DFile;
	DFile.Create(_Path.c_str());
	DFile.BeginEntry("BSPMODELS");
	DFile.EndEntry(0, 0);
	DFile.BeginEntry("NAVIGATIONGRID");
	DFile.EndEntry(0, 0);
	if (_bDir)
	{
		DFile.BeginSubDir();
		if (_pGrid)
			_pGrid->Write(&DFile);
		else
		{
			DFile.BeginEntry("GRIDDESC");
			DFile.EndEntry(0x0200, 0);
		}
		DFile.EndSubDir();
	}
	DFile.Close();
}
} // namespace

TEST_F(WorldRes, TheNavigationGridIsReadOnLoadIntoTheGameWorldsGridClass)
{
	TPtr<CXR_BlockNav_GridBuilder> spBuilt = NTestSupport::StripedGrid();
	WriteNavWorld(World("Level01.xw"), spBuilt);
	NTestSupport::KeepFuzzSeed("fuzz_NavGrid", "world.xw", NTestSupport::ReadBytes(World("Level01.xw")));

	// A world without the directory, or without the world, has no grid resource.
	WriteWorld(World("NoGrid.xw"), Models(1, 1));
	WriteNavWorld(World("NoDir.xw"), nullptr, false);
	const size_t nLines = Console().size();
	EXPECT_EQ(Index("XWG:NoGrid.xw"), 0);
	EXPECT_EQ(Index("XWG:NoDir.xw"), 0);
	EXPECT_EQ(Index("XWG:NoWorld.xw"), 0);
	EXPECT_EQ(Console().size(), nLines);

	// Without the game world's grid class the load fails: a record of that name that
	// creates nothing stands in for a program without the class.
	TPtr<CWRes_XWNavGrid> spRc;
	{
		CClassScope NoGridClass{&g_NoGameWorldGrid};
		ASSERT_EQ(CreateError(spRc, "XWG:Level01.xw", WRESOURCE_CLASS_XWNAVGRID), "");
		EXPECT_EQ(MessageOf([&] { spRc->OnLoad(); }), "Unable to instance CXR_BlockNav_Grid object.");
		EXPECT_EQ(spRc->GetNavGrid(), nullptr);
	}

	CClassScope Classes{&CTestNavGrid::m_RuntimeClass};
	// Through the mapping's world rule: "$WORLD:0" is this map's world.
	const int iMap = m_spMapData->GetResourceIndex_XWNavGrid("$WORLD:0");
	ASSERT_NE(iMap, 0);
	CXR_BlockNav_Grid* pGrid = m_spMapData->GetResource_XWNavGrid(iMap);
	ASSERT_NE(dynamic_cast<CTestNavGrid*>(pGrid), nullptr);
	pGrid->Create(4);
	for (int x = 0; x < 64; x += 3)
		for (int y = 0; y < 64; y += 5)
			EXPECT_EQ(pGrid->GetCellValue(TVector3Int32(x, y, 7)), spBuilt->GetCellValue(TVector3Int32(x, y, 7))) << x << " " << y;
	EXPECT_EQ(pGrid->GetCellValue(TVector3Int32(16, 0, 0)), 1);
	EXPECT_EQ(pGrid->GetCellValue(TVector3Int32(24, 0, 0)), 3);
	EXPECT_EQ(m_spMapData->GetResource_XWNavGrid(0), nullptr);
	EXPECT_EQ(m_spMapData->GetResource_XWNavGrid(m_spMapData->GetResourceIndex_XWResource("$WORLD:0")), nullptr);

	// Unloaded, the grid is released; loaded again, it is read again.
	CWRes_XWNavGrid* pRc = As<CWRes_XWNavGrid>("XWG:Level01.xw");
	ASSERT_NE(pRc, nullptr);
	m_spWData->Resource_Unload(pRc->m_iRc);
	EXPECT_EQ(pRc->GetNavGrid(), nullptr);
	m_spWData->Resource_loadWait(pRc->m_iRc);
	ASSERT_NE(pRc->GetNavGrid(), nullptr);
	EXPECT_NE(pRc->GetNavGrid(), pGrid);

	// A world whose file vanished after the resource was made throws "!" on load; a bad
	// grid fails with the reader's error and is not held.
	WriteNavWorld(World("Gone.xw"), spBuilt);
	ASSERT_EQ(CreateError(spRc, "XWG:Gone.xw", WRESOURCE_CLASS_XWNAVGRID), "");
	fs::remove(World("Gone.xw"));
	EXPECT_EQ(MessageOf([&] { spRc->OnLoad(); }), "!");
	WriteNavWorld(World("Gone.xw"), spBuilt, false);
	EXPECT_EQ(MessageOf([&] { spRc->OnLoad(); }), "!");
	WriteNavWorld(World("Bad.xw"), nullptr);
	ASSERT_EQ(CreateError(spRc, "XWG:Bad.xw", WRESOURCE_CLASS_XWNAVGRID), "");
	EXPECT_EQ(MessageOf([&] { spRc->OnLoad(); }), "Invalid navigation grid: GRIDDESC: 0 bytes, 62 expected.");
	EXPECT_EQ(spRc->GetNavGrid(), nullptr);
	const int iBad = Index("XWG:Bad.xw");
	m_spWData->Resource_loadWait(iBad);
	EXPECT_NE(m_spWData->GetResourceFlags(iBad) & WRESOURCE_FAILED, 0);
}

TEST_F(WorldRes, AGridNameTakesTheWorldUpToItsFirstColon)
{
	CClassScope Classes{&CTestNavGrid::m_RuntimeClass};
	const std::string Folder = m_Temp.m_Path + "/wf/";
	WriteNavWorld(Folder + "C", NTestSupport::StripedGrid());
	WriteWorld(Folder + "C:/Worlds/Level01.xw", Models(1, 1));
	m_spWData->SetWorldFolder(Folder.c_str());
	// "C:\Worlds\Level01.xw" is the world "C", with the rest ignored.
	CWRes_XWNavGrid* pRc = As<CWRes_XWNavGrid>("XWG:C:\\Worlds\\Level01.xw");
	ASSERT_NE(pRc, nullptr);
	m_spWData->Resource_loadWait(pRc->m_iRc);
	EXPECT_NE(pRc->GetNavGrid(), nullptr);
	EXPECT_EQ(As<CWRes_XWNavGrid>("XWG:C:anything"), As<CWRes_XWNavGrid>("XWG:C:anything"));
	EXPECT_NE(As<CWRes_XWNavGrid>("XWG:C:anything"), nullptr);
}

// ---------------------------------------------------------------------------------
// The navigation graph of a world
// ---------------------------------------------------------------------------------
namespace
{
// A world of one model and, with _pGraph, the NAVIGATIONGRAPH directory holding it (a
// directory with only the spacing entry when _pGraph is null and _bDir is set).
void WriteGraphWorld(const std::string& _Path, CXR_NavGraph_Writer* _pGraph, bool _bDir = true)
{
	fs::create_directories(fs::path(_Path).parent_path());
	CDataFile DFile;
	DFile.Create(_Path.c_str());
	DFile.BeginEntry("BSPMODELS");
	DFile.EndEntry(0, 0);
	DFile.BeginEntry("NAVIGATIONGRAPH");
	DFile.EndEntry(0, 0);
	if (_bDir)
	{
		DFile.BeginSubDir();
		if (_pGraph)
			_pGraph->Write(&DFile);
		else
		{
			DFile.BeginEntry("NAVGRAPH_DATA");
			DFile.GetFile()->WriteLE(int16(32));
			DFile.EndEntry(0, 0);
		}
		DFile.EndSubDir();
	}
	DFile.Close();
}
} // namespace

TEST_F(WorldRes, TheNavigationGraphIsReadOnLoad)
{
	TPtr<CXR_NavGraph_Writer> spWritten = NTestSupport::TwoNodeNavGraph();
	WriteGraphWorld(World("Level01.xw"), spWritten);
	NTestSupport::KeepFuzzSeed("fuzz_NavGraph", "world.xw", NTestSupport::ReadBytes(World("Level01.xw")));

	// A world without the directory, or without the world, has no graph resource.
	WriteWorld(World("NoGraph.xw"), Models(1, 1));
	WriteGraphWorld(World("NoDir.xw"), nullptr, false);
	const size_t nLines = Console().size();
	EXPECT_EQ(Index("XNG:NoGraph.xw"), 0);
	EXPECT_EQ(Index("XNG:NoDir.xw"), 0);
	EXPECT_EQ(Index("XNG:NoWorld.xw"), 0);
	EXPECT_EQ(Console().size(), nLines);

	// Through the mapping's world rule: "$WORLD" is this map's world; the graph read is
	// the one written.
	const int iMap = m_spMapData->GetResourceIndex_XWNavGraph("$WORLD:0");
	ASSERT_NE(iMap, 0);
	CXR_NavGraph* pGraph = m_spMapData->GetResource_XWNavGraph(iMap);
	ASSERT_NE(pGraph, nullptr);
	EXPECT_EQ(pGraph->GetNodeSpacing(), 32);
	ASSERT_EQ(pGraph->GetNumNodes(), 2);
	ASSERT_EQ(pGraph->GetNumEdges(), 2);
	for (int i = 0; i < 2; i++)
	{
		EXPECT_EQ(pGraph->m_lNodes[i].m_Pos, spWritten->m_lNodes[i].m_Pos);
		EXPECT_EQ(pGraph->m_lNodes[i].m_iFirstEdge, i);
		EXPECT_EQ(pGraph->m_lEdges[i].m_iNode, 1 - i);
		EXPECT_EQ(pGraph->m_lEdges[i].m_Cost, 8 + i);
	}
	EXPECT_EQ(m_spMapData->GetResource_XWNavGraph(0), nullptr);
	EXPECT_EQ(m_spMapData->GetResource_XWNavGraph(m_spMapData->GetResourceIndex_XWResource("$WORLD:0")), nullptr);

	// Unloaded, the graph is released; loaded again, it is read again.
	CWRes_XWNavGraph* pRc = As<CWRes_XWNavGraph>("XNG:Level01.xw");
	ASSERT_NE(pRc, nullptr);
	m_spWData->Resource_Unload(pRc->m_iRc);
	EXPECT_EQ(pRc->GetNavGraph(), nullptr);
	m_spWData->Resource_loadWait(pRc->m_iRc);
	ASSERT_NE(pRc->GetNavGraph(), nullptr);
	EXPECT_NE(pRc->GetNavGraph(), pGraph);
}

TEST_F(WorldRes, ABadOrVanishedGraphIsNeverHandedOut)
{
	TPtr<CXR_NavGraph_Writer> spWritten = NTestSupport::TwoNodeNavGraph();
	// A world whose file vanished after the resource was made throws "!" on load, and
	// so does one that lost its directory.
	TPtr<CWRes_XWNavGraph> spRc;
	WriteGraphWorld(World("Gone.xw"), spWritten);
	ASSERT_EQ(CreateError(spRc, "XNG:Gone.xw", WRESOURCE_CLASS_XWNAVGRAPH), "");
	fs::remove(World("Gone.xw"));
	EXPECT_EQ(MessageOf([&] { spRc->OnLoad(); }), "!");
	WriteGraphWorld(World("Gone.xw"), spWritten, false);
	EXPECT_EQ(MessageOf([&] { spRc->OnLoad(); }), "!");
	EXPECT_EQ(spRc->GetNavGraph(), nullptr);

	// A directory that misses its nodes prints the reader's line and holds no graph.
	WriteGraphWorld(World("Half.xw"), nullptr);
	const int iHalf = Index("XNG:Half.xw");
	ASSERT_NE(iHalf, 0);
	m_spWData->Resource_loadWait(iHalf);
	EXPECT_EQ(m_spMapData->GetResource_XWNavGraph(m_spMapData->GetResourceIndex_XWNavGraph("Half.xw")), nullptr);
	EXPECT_EQ(ConsoleCount("(CXR_NavGraph::Read) ERROR Failed to read .xng, no NAVGRAPH_NODES entry"), 1);

	// The name takes the world up to its first colon.
	WriteGraphWorld(World("Colon.xw"), spWritten);
	CWRes_XWNavGraph* pRc = As<CWRes_XWNavGraph>("XNG:Colon.xw:anything");
	ASSERT_NE(pRc, nullptr);
	m_spWData->Resource_loadWait(pRc->m_iRc);
	EXPECT_NE(pRc->GetNavGraph(), nullptr);

	// An edge to no node fails with the reader's error; the resource is marked failed
	// (last: a failed load marks the data corrupt, and nothing loads after it).
	spWritten->m_lEdges[1].m_iNode = 2;
	WriteGraphWorld(World("Bad.xw"), spWritten);
	ASSERT_EQ(CreateError(spRc, "XNG:Bad.xw", WRESOURCE_CLASS_XWNAVGRAPH), "");
	EXPECT_EQ(MessageOf([&] { spRc->OnLoad(); }), "Invalid navigation graph: edge 1 targets node 2 of 2.");
	EXPECT_EQ(spRc->GetNavGraph(), nullptr);
	const int iBad = Index("XNG:Bad.xw");
	m_spWData->Resource_loadWait(iBad);
	EXPECT_NE(m_spWData->GetResourceFlags(iBad) & WRESOURCE_FAILED, 0);
}
