// The game world's navigation grid: blocking objects written into decoded tiles, the
// objects that do not count, tiles forgotten when an object moves (both of its
// boxes, through the physics state's listener), tiles of no or one plane, and boxes
// outside the grid.
#include "BlockNavTestWorld.h"
#include "WBlockNavGrid.h"
#include "WObjTestSupport.h"

#include "MRTC_Misc.h"

#include <random>

using namespace NWorldTest;
using namespace NBlockNavWorld;

namespace
{
std::vector<std::string> g_lTrace;
void TraceSink(const char* _pText)
{
	g_lTrace.push_back(_pText);
}

class WBlockNavGameGrid : public WObjWorld
{
public:
	TPtr<CXR_BlockNav_Grid_GameWorld> m_spGrid;

	// One tile-tile of 8-unit cells from the origin (tiles of 128 units) holding _Value
	// everywhere, bound to the server and listening to its physics state.
	void MakeGrid(int _Value)
	{
		m_spGrid = new CXR_BlockNav_Grid_GameWorld;
		BuildGrid(*m_spGrid, Layout(TVector3Int32(1, 1, 1)), [=](int, int, int) { return _Value; });
		m_spGrid->Create(64, m_spServer);
		m_spServer->m_pNavListener = m_spGrid;
	}
	void TearDown() override
	{
		m_spServer->m_pNavListener = nullptr;
		WObjWorld::TearDown();
	}
	// A solid box object of half-size 8 at a position, with the object flags given.
	int Blocker(const CVec3Dfp32& _Pos, int _ObjectFlags = OBJECT_FLAGS_NAVIGATION)
	{
		CWObject* pObj = NewObject();
		pObj->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_PHYSMODEL, 0, 0, CVec3Dfp32(8, 8, 8), _ObjectFlags, 0,
			m_spMapData->GetResourceIndex_Model("Solid"));
		m_spServer->Object_SetPosition_2(pObj->m_iObject, At(_Pos.k[0], _Pos.k[1], _Pos.k[2]), false);
		return pObj->m_iObject;
	}
	int Cell(int _x, int _y, int _z) { return m_spGrid->GetCellValue(TVector3Int32(_x, _y, _z)); }
	int Cached() const
	{
		int n = 0;
		for (int i = 0; i < m_spGrid->m_lTileCache.Len(); i++)
			n += m_spGrid->m_lTileCache[i].m_iHash != -1;
		return n;
	}
	bool IsCached(int _tx, int _ty, int _tz) const
	{
		for (int i = 0; i < m_spGrid->m_lTileCache.Len(); i++)
		{
			const CXR_BlockNav_TileCacheEntry& E = m_spGrid->m_lTileCache[i];
			if (E.m_iHash != -1 && E.m_TilePos[0] == uint32(_tx) && E.m_TilePos[1] == uint32(_ty) && E.m_TilePos[2] == uint32(_tz))
				return true;
		}
		return false;
	}
	// The cells of a tile of the given value, as a count.
	int CountInTile(int _tx, int _ty, int _tz, int _Value)
	{
		int n = 0;
		for (int z = 0; z < 16; z++)
			for (int y = 0; y < 16; y++)
				for (int x = 0; x < 16; x++)
					n += Cell(_tx * 16 + x, _ty * 16 + y, _tz * 16 + z) == _Value;
		return n;
	}
};
} // namespace

TEST_F(WBlockNavGameGrid, ABlockingObjectClearsItsCellsAndTheTilesTraversableFlags)
{
	MakeGrid(3);
	// Box 188..204 in each axis: cells 23 to 25 (cell 23 is 184..192) of tile (1, 1, 1).
	Blocker(CVec3Dfp32(196, 196, 196));
	EXPECT_EQ(Cell(24, 24, 24), 0);
	EXPECT_EQ(Cell(23, 25, 23), 0);
	EXPECT_EQ(Cell(22, 24, 24), 1); // the tile keeps its free bits, loses plane 1
	EXPECT_EQ(Cell(26, 24, 24), 1);
	EXPECT_EQ(CountInTile(1, 1, 1, 0), 27);
	EXPECT_EQ(CountInTile(1, 1, 1, 1), 4096 - 27);
	EXPECT_EQ(Cell(40, 40, 40), 3); // another tile

	// Objects that are the world or triggers do not count, nor objects without 0x1000.
	Blocker(CVec3Dfp32(324, 324, 324), OBJECT_FLAGS_NAVIGATION | OBJECT_FLAGS_TRIGGER);
	Blocker(CVec3Dfp32(324, 196, 324), OBJECT_FLAGS_NAVIGATION | OBJECT_FLAGS_WORLD);
	Blocker(CVec3Dfp32(196, 324, 324), OBJECT_FLAGS_PHYSOBJECT);
	EXPECT_EQ(Cell(40, 40, 40), 3);
	EXPECT_EQ(Cell(40, 24, 40), 3);
	EXPECT_EQ(Cell(24, 40, 40), 3);
	EXPECT_EQ(m_spServer->m_iSelectionStack, 0);
}

// The searches read the body tests' cells a tile row at a time: the rows of a box's
// tile give what GetCellValue gives, an object's cells included, and a box that is not
// in one tile inside the grid gets no tile.
TEST_F(WBlockNavGameGrid, TheTileOfABoxReadsAsItsCells)
{
	MakeGrid(3);
	Blocker(CVec3Dfp32(196, 196, 196)); // cells 23 to 25 of tile (1, 1, 1)
	struct
	{
		int m_x0, m_y0, m_z0, m_x1, m_y1, m_z1;
		bool m_bInOneTile;
	} const lCases[] = {
		{22, 22, 22, 24, 24, 23, true},  // over the object
		{16, 16, 16, 31, 31, 31, true},  // the whole tile
		{0, 0, 0, 2, 2, 1, true},        // the grid's corner
		{61, 61, 62, 63, 63, 63, true},  // the far corner
		{14, 20, 20, 16, 22, 21, false}, // across x
		{20, 15, 20, 22, 17, 21, false}, // across y
		{20, 20, 15, 22, 22, 16, false}, // across z
		{-1, 20, 20, 1, 22, 21, false},  // left of the grid
		{62, 20, 20, 64, 22, 21, false}, // right of it
		{20, 20, 63, 22, 22, 64, false}, // over it
	};
	for (const auto& c : lCases)
	{
		const CXR_BlockNav_TileCacheEntry* pTile = m_spGrid->GetTileOfBoxFast(c.m_x0, c.m_y0, c.m_z0, c.m_x1, c.m_y1, c.m_z1);
		ASSERT_EQ(pTile != nullptr, c.m_bInOneTile) << c.m_x0 << " " << c.m_y0 << " " << c.m_z0;
		if (!pTile)
			continue;
		// Copied first: a lookup of another tile may reuse the entry.
		const CXR_BlockNav_TileCacheEntry Tile = *pTile;
		for (int z = c.m_z0; z <= c.m_z1; z++)
			for (int y = c.m_y0; y <= c.m_y1; y++)
				for (int x = c.m_x0; x <= c.m_x1; x++)
				{
					int Value = 0;
					for (int j = 0; j < 4; j++)
						Value |= int((Tile.GetPlaneRow(j, y & 15, z & 15) >> (x & 15)) & 1) << j;
					ASSERT_EQ(Value, Cell(x, y, z)) << x << " " << y << " " << z;
				}
	}
	EXPECT_EQ(Cell(24, 24, 24), 0);
}

TEST_F(WBlockNavGameGrid, MovingAnObjectForgetsTheTilesOfBothBoxes)
{
	MakeGrid(3);
	const int iObj = Blocker(CVec3Dfp32(196, 196, 196));
	// The cache clock starts at 0, so the first tile's stamp ties with the fresh
	// entries until it is used again.
	ASSERT_EQ(Cell(60, 60, 60), 3);
	ASSERT_EQ(Cell(60, 60, 60), 3);
	ASSERT_EQ(Cell(24, 24, 24), 0);
	ASSERT_EQ(Cell(41, 24, 24), 3);
	ASSERT_TRUE(IsCached(1, 1, 1) && IsCached(2, 1, 1) && IsCached(3, 3, 3));
	// Into tile (2, 1, 1): box 322..338, cells 40 to 42. The old tile and the new one
	// are forgotten, the other stays.
	m_spServer->Object_SetPosition_2(iObj, At(330, 196, 196), false);
	EXPECT_FALSE(IsCached(1, 1, 1));
	EXPECT_FALSE(IsCached(2, 1, 1));
	EXPECT_TRUE(IsCached(3, 3, 3));
	EXPECT_EQ(Cell(24, 24, 24), 3);
	EXPECT_EQ(Cell(41, 24, 24), 0);
	EXPECT_EQ(Cell(43, 24, 24), 1);
	// A freed entry is the first one used again.
	for (int i = 0; i < m_spGrid->m_lTileCache.Len(); i++)
	{
		if (m_spGrid->m_lTileCache[i].m_iHash == -1)
		{
			EXPECT_EQ(m_spGrid->m_lTileCache[i].m_LastUsed, 0);
		}
	}
}

TEST_F(WBlockNavGameGrid, StoredTilesOfOneAndOfNoPlanes)
{
	// Tile 1 (one all-one plane): the object's cells read 0, the rest 1.
	MakeGrid(1);
	Blocker(CVec3Dfp32(196, 196, 196));
	EXPECT_EQ(CountInTile(1, 1, 1, 0), 27);
	EXPECT_EQ(CountInTile(1, 1, 1, 1), 4096 - 27);

	// A tile of no planes gets one zero plane and still reads 0 everywhere.
	MakeGrid(1);
	m_spGrid->m_lTiles.Add(CXR_BlockNav_Tile(0, 0));
	m_spGrid->m_lTileTiles[m_spGrid->m_lCodeBook[0]].m_iTiles[1 + 4 + 16] = uint16(m_spGrid->m_lTiles.Len() - 1);
	m_spGrid->Create(64, m_spServer);
	EXPECT_EQ(CountInTile(1, 1, 1, 0), 4096);
	bool bSeen = false;
	for (int i = 0; i < m_spGrid->m_lTileCache.Len(); i++)
	{
		const CXR_BlockNav_TileCacheEntry& E = m_spGrid->m_lTileCache[i];
		if (E.m_iHash != -1 && E.m_TilePos[0] == 1 && E.m_TilePos[1] == 1 && E.m_TilePos[2] == 1)
		{
			EXPECT_EQ(E.m_nPlanes, 1);
			bSeen = true;
		}
	}
	EXPECT_TRUE(bSeen);

	// More than 8 planes is reported and changes nothing.
	CXR_BlockNav_TileCacheEntry Entry;
	Entry.m_nPlanes = 2;
	g_lTrace.clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(TraceSink);
	CXR_BlockNav_Grid_GameWorld::SetNumPlanes(Entry, 9);
	MRTC_SetTraceSink(pOld);
	EXPECT_EQ(Entry.m_nPlanes, 2);
	EXPECT_EQ(g_lTrace, (std::vector<std::string> {"MRTC Assert: Too many bitplanes.\n"}));
	CXR_BlockNav_Grid_GameWorld::SetNumPlanes(Entry, 4);
	EXPECT_EQ(Entry.m_nPlanes, 4);
	EXPECT_TRUE(Entry.m_lPlanes[3].IsZero());
}

TEST_F(WBlockNavGameGrid, BoxesOutsideTheGrid)
{
	MakeGrid(3);
	Blocker(CVec3Dfp32(196, 196, 196));
	ASSERT_EQ(Cell(24, 24, 24), 0);
	const int nCached = Cached();
	m_Con.m_lLines.clear();
	m_spGrid->InvalidateBox(CBox3Dfp32(CVec3Dfp32(-500, 0, 0), CVec3Dfp32(-400, 10, 10)));
	EXPECT_EQ(m_Con.m_lLines, (std::vector<std::string> {"\xA7" "c0f0NOTE: Nav-grid invalidation outside grid. (-3,0,0 - -3,0,0)"}));
	EXPECT_EQ(Cached(), nCached);
	// One past the last tile is not outside by the note's rule; two is.
	m_Con.m_lLines.clear();
	m_spGrid->InvalidateBox(CBox3Dfp32(CVec3Dfp32(500, 0, 0), CVec3Dfp32(520, 10, 10)));
	EXPECT_TRUE(m_Con.m_lLines.empty());
	m_spGrid->InvalidateBox(CBox3Dfp32(CVec3Dfp32(500, 0, 0), CVec3Dfp32(700, 10, 10)));
	EXPECT_EQ(m_Con.m_lLines.size(), 1u);
	// A box reaching far outside on every side is clamped to the grid: it ends at once
	// and forgets every cached tile.
	m_Con.m_lLines.clear();
	m_spGrid->InvalidateBox(CBox3Dfp32(CVec3Dfp32(-1.0e9f, -1.0e9f, -1.0e9f), CVec3Dfp32(1.0e9f, 1.0e9f, 1.0e9f)));
	EXPECT_EQ(m_Con.m_lLines.size(), 1u);
	EXPECT_EQ(Cached(), 0);
	EXPECT_EQ(Cell(24, 24, 24), 0); // decoded again with the object in it
}

// Blocking objects of many sizes moved about at random, some out of the grid and back,
// while cells, body tests and searches read the grid through a small cache (tiles
// evicted and decoded again) and its tile facts: every answer equals the one of a grid
// made afresh with the objects where they are now.
TEST_F(WBlockNavGameGrid, AnswersAfterRandomMovesEqualThoseOfAFreshGrid)
{
	const CXR_BlockNav_GridLayout L = Layout(TVector3Int32(1, 1, 1));
	const FCells Scene = WithTraversable(L, [](int _x, int _y, int _z) { return (_z < 3 || (_x == 30 && _y < 40)) ? 0 : 1; });
	// The scene is built once; each grid takes its compiled arrays, with a cache of its
	// own and the objects applied as its tiles are decoded.
	TPtr<CXR_BlockNav_Grid> spBase = new CXR_BlockNav_Grid;
	BuildGrid(*spBase, L, Scene);
	auto Grid = [&](int _nCache) {
		TPtr<CXR_BlockNav_Grid_GameWorld> spGrid = new CXR_BlockNav_Grid_GameWorld;
		TakeGridArrays(*spGrid, L, *spBase);
		spGrid->Create(_nCache, m_spServer);
		return spGrid;
	};
	m_spGrid = Grid(6);
	m_spServer->m_pNavListener = m_spGrid;
	TPtr<CWorld_BlockNav_Impl> spNav = new CWorld_BlockNav_Impl;
	spNav->Create(nullptr, m_spGrid, 2);

	std::mt19937 Rand(77);
	auto Uniform = [&](fp32 _Lo, fp32 _Hi) { return _Lo + (_Hi - _Lo) * fp32(Rand() % 10001) / 10000.0f; };
	std::vector<int> liObj;
	for (int i = 0; i < 8; i++)
	{
		CWObject* pObj = NewObject();
		const fp32 r = 2.0f + fp32(i) * 5.0f;
		pObj->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_PHYSMODEL, 0, 0, CVec3Dfp32(r, r * 0.7f, r * 0.5f),
			OBJECT_FLAGS_NAVIGATION, 0, m_spMapData->GetResourceIndex_Model("Solid"));
		m_spServer->Object_SetPosition_2(pObj->m_iObject, At(Uniform(0, 512), Uniform(0, 512), Uniform(20, 200)), false);
		liObj.push_back(pObj->m_iObject);
	}
	auto RandomCell = [&]() { return TVector3Int16(int16(Rand() % 64), int16(Rand() % 64), int16(Rand() % 40)); };
	auto Search = [&](CWorld_BlockNav_Impl& _Nav, const TVector3Int16& _a, const TVector3Int16& _b) {
		CWBN_SearchParams P;
		P.m_SrcPos = CVec3Dfp32(_a.x * 8.0f + 4.0f, _a.y * 8.0f + 4.0f, _a.z * 8.0f + 4.0f);
		P.m_DstPos = CVec3Dfp32(_b.x * 8.0f + 4.0f, _b.y * 8.0f + 4.0f, _b.z * 8.0f + 4.0f);
		P.m_WidthX = P.m_WidthY = 24;
		P.m_Height = P.m_StandHeight = 32;
		const int iSearch = _Nav.Search_Create(&P, -1);
		int Code = WBN_SEARCH_INPROGRESS;
		for (int n = 0; n < 200 && Code == WBN_SEARCH_INPROGRESS; n++)
		{
			int Budget = 50;
			Code = _Nav.Search_Execute(iSearch, &Budget, 0, 0);
		}
		const CWBN_SearchInstance* pS = _Nav.GetSearch(iSearch);
		std::vector<int> l {Code, pS->m_nExpanded, pS->m_nNodes};
		for (int n = 0; n < pS->m_nNodes; n++)
			for (int v : {int(pS->m_lNodes[n].m_Cell.x), int(pS->m_lNodes[n].m_Cell.y), int(pS->m_lNodes[n].m_Cell.z),
					 int(pS->m_lNodes[n].m_Cost)})
				l.push_back(v);
		_Nav.Search_Release(iSearch, -1);
		return l;
	};
	for (int Step = 0; Step < 60; Step++)
	{
		// Reads that fill the cache and the tile facts, then a few moves.
		for (int k = 0; k < 20; k++)
		{
			const TVector3Int16 c = RandomCell();
			(void)m_spGrid->GetCellValue(TVector3Int32(c.x, c.y, c.z));
			(void)spNav->IsTraversableImpl(c, 1, 4, 1, 0, 0);
			(void)spNav->IsOnGroundImpl(c, 1);
		}
		for (int m = 0; m < 3; m++)
		{
			const int iObj = liObj[Rand() % liObj.size()];
			const bool bOut = Rand() % 10 == 0;
			m_spServer->Object_SetPosition_2(
				iObj, At(bOut ? -300.0f : Uniform(0, 512), Uniform(0, 512), Uniform(20, 200)), false);
		}

		TPtr<CXR_BlockNav_Grid_GameWorld> spFresh = Grid(64);
		TPtr<CWorld_BlockNav_Impl> spFreshNav = new CWorld_BlockNav_Impl;
		spFreshNav->Create(nullptr, spFresh, 2);
		for (int k = 0; k < 300; k++)
		{
			const TVector3Int16 c = RandomCell();
			ASSERT_EQ(m_spGrid->GetCellValue(TVector3Int32(c.x, c.y, c.z)), spFresh->GetCellValue(TVector3Int32(c.x, c.y, c.z)))
				<< "step " << Step << " cell " << c.x << " " << c.y << " " << c.z;
			for (int dx = -1; dx <= 1; dx++)
				ASSERT_EQ(spNav->IsTraversableImpl(c, 1, 4, dx, 1, 0), spFreshNav->IsTraversableImpl(c, 1, 4, dx, 1, 0))
					<< "step " << Step << " cell " << c.x << " " << c.y << " " << c.z;
			ASSERT_EQ(spNav->IsOnGroundImpl(c, 1), spFreshNav->IsOnGroundImpl(c, 1)) << "step " << Step;
		}
		if (Step % 6 == 0)
		{
			const TVector3Int16 a(int16(4 + Rand() % 56), int16(4 + Rand() % 56), 3), b(int16(4 + Rand() % 56), int16(4 + Rand() % 56), 3);
			ASSERT_EQ(Search(*spNav, a, b), Search(*spFreshNav, a, b)) << "step " << Step;
		}
	}
}
