// The tile facts of the standard body that the searches read instead of its block and
// ground tests: over generated grids (cell values of every kind, traversable flags that
// do and do not match the cells, the grid's borders, caches of one and of 64 tiles)
// they answer what the direct tests answer, before and after their rows are stored;
// and on the game world's grid, a blocking object that moves takes the facts read from
// its tiles with it, so that later searches answer as searches over the direct tests.
#include "BlockNavTestWorld.h"
#include "WBlockNavGrid.h"
#include "WBlockNav_CellTests.h"
#include "WObjTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace NBlockNavWorld;
using namespace NWorldTest;

namespace
{
// A service of a class of its own: the searches then ask it through the interface,
// whose cell tests read the cells directly.
class CDirectNav : public CWorld_BlockNav_Impl
{
};

// Every cell's facts against the direct tests, in scan order or backwards. Answers the
// number of cells compared.
int CompareFacts(CWorld_BlockNav_Impl& _Nav, bool _bBackwards)
{
	const TVector3Int32 Dim = _Nav.m_pGrid->CellGridDim;
	const int n = Dim.x * Dim.y * Dim.z;
	int nCompared = 0;
	for (int i = 0; i < n; i++)
	{
		const int j = _bBackwards ? n - 1 - i : i;
		const int x = j % Dim.x, y = (j / Dim.x) % Dim.y, z = j / (Dim.x * Dim.y);
		if (x >= 1 && x <= Dim.x - 2)
		{
			uint32 Direct = 0;
			for (int k = 0; k < 3; k++)
				Direct |= uint32(_Nav.IsBlockFree(x - 1 + k, y, z)) << k;
			const uint32 Facts = _Nav.StandardBlocks3(x, y, z);
			if (Facts != Direct)
			{
				ADD_FAILURE() << "blocks at " << x << " " << y << " " << z << ": " << Facts << " for " << Direct;
				return nCompared;
			}
		}
		int Count = -1;
		const bool bGround = _Nav.InlineIsOnGround_2(TVector3Int16(int16(x), int16(y), int16(z)), 1, &Count);
		const int Facts = _Nav.StandardGround(x, y, z);
		if (Facts != (Count | (bGround ? 16 : 0)))
		{
			ADD_FAILURE() << "ground at " << x << " " << y << " " << z << ": " << Facts << " for " << Count << " " << bGround;
			return nCompared;
		}
		nCompared++;
	}
	return nCompared;
}
} // namespace

TEST(WBlockNavFacts, TheFactsAnswerWhatTheDirectTestsAnswer)
{
	// Final cell values (nothing derived unless the case says so).
	auto Noise = [](uint32 _Seed, std::vector<int> _lValues) {
		auto spValues = std::make_shared<std::vector<uint8>>(64 * 64 * 64);
		std::mt19937 Rand(_Seed);
		for (uint8& v : *spValues)
			v = uint8(_lValues[Rand() % _lValues.size()]);
		return FCells([=](int _x, int _y, int _z) { return int((*spValues)[size_t((_z * 64 + _y) * 64 + _x)]); });
	};
	struct CCase
	{
		const char* m_pName;
		std::function<FCells(const CXR_BlockNav_GridLayout&)> m_Cells;
		int m_nCache;
	};
	const CCase lCases[] = {
		// Mostly free cells, the flag derived: blocks free by their flag and by their cells.
		{"sparse solids", [&](const CXR_BlockNav_GridLayout& _L) { return WithTraversable(_L, Noise(1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0})); }, 64},
		// Every kind of value with the flag set at random: the flag alone frees a block,
		// no entry and slippery count where the ground test says.
		{"every value", [&](const CXR_BlockNav_GridLayout&) { return Noise(2, {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 1, 1, 1}); }, 64},
		{"free or slippery", [&](const CXR_BlockNav_GridLayout&) { return Noise(3, {1, 1, 1, 1, 1, 1, 3, 4, 5, 0}); }, 64},
		// Floors and walls as a world has them, with one tile cached: every build decodes
		// tiles that push out the others.
		{"floors, one tile cached",
			[&](const CXR_BlockNav_GridLayout& _L) {
				return WithTraversable(_L, [](int _x, int _y, int _z) {
					if (_z < 4 || (_z >= 30 && _z < 32 && _x < 40))
						return 0;
					if (_x >= 14 && _x < 18 && _y > 10 && _z < 20)
						return 0;
					if (_y >= 30 && _y < 34 && _z < 8)
						return 9;
					return (_x + _y) % 11 == 0 ? 4 : 1;
				});
			},
			1},
		{"every value, two tiles cached", [&](const CXR_BlockNav_GridLayout&) { return Noise(4, {0, 1, 3, 4, 9, 11, 1, 3}); }, 2},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		const CXR_BlockNav_GridLayout L = Layout(TVector3Int32(1, 1, 1));
		TPtr<CXR_BlockNav_Grid> spGrid = new CXR_BlockNav_Grid;
		BuildGrid(*spGrid, L, c.m_Cells(L), c.m_nCache);
		TPtr<CWorld_BlockNav_Impl> spNav = new CWorld_BlockNav_Impl;
		spNav->Create(nullptr, spGrid, 1);
		ASSERT_TRUE(spNav->HasStandardFacts());
		// Built while compared, then read back stored in the other order.
		EXPECT_EQ(CompareFacts(*spNav, false), 64 * 64 * 64);
		EXPECT_EQ(CompareFacts(*spNav, true), 64 * 64 * 64);
	}
}

// A grid of another class may answer cells its own way: it has no facts, and its
// searches keep the direct tests.
TEST(WBlockNavFacts, OnlyTheStockLookupHasFacts)
{
	class COtherGrid : public CXR_BlockNav_Grid
	{
	};
	const CXR_BlockNav_GridLayout L = Layout(TVector3Int32(1, 1, 1));
	TPtr<CXR_BlockNav_Grid> spGrid = new COtherGrid;
	BuildGrid(*spGrid, L, WithTraversable(L, Floor(4)));
	CWorld_BlockNav_Impl Nav;
	Nav.m_pGrid = spGrid;
	EXPECT_FALSE(Nav.HasStandardFacts());
	Nav.m_pGrid = nullptr;
	EXPECT_FALSE(Nav.HasStandardFacts());
}

namespace
{
// A game world's grid of one tile-tile, a floor at z < 4, listening to the server, with
// a service of the facts and one of the direct tests over it. No cell has its
// traversable flag: every block is read by its cells, so that an object changes the
// blocks of the cells next to its cells in the tiles next to its own.
class WBlockNavFactsGameGrid : public WObjWorld
{
public:
	TPtr<CXR_BlockNav_Grid_GameWorld> m_spGrid;
	TPtr<CWorld_BlockNav_Impl> m_spNav;
	TPtr<CWorld_BlockNav_Impl> m_spDirect;

	void SetUp() override
	{
		WObjWorld::SetUp();
		m_spGrid = new CXR_BlockNav_Grid_GameWorld;
		const CXR_BlockNav_GridLayout L = Layout(TVector3Int32(1, 1, 1));
		BuildGrid(*m_spGrid, L, Floor(4));
		m_spGrid->Create(64, m_spServer);
		m_spServer->m_pNavListener = m_spGrid;
		m_spNav = new CWorld_BlockNav_Impl;
		m_spNav->Create(nullptr, m_spGrid, 1);
		m_spDirect = new CDirectNav;
		m_spDirect->Create(nullptr, m_spGrid, 1);
	}
	void TearDown() override
	{
		m_spServer->m_pNavListener = nullptr;
		WObjWorld::TearDown();
	}
	// A solid box of half-size 8 units (two cells each way) at a position.
	int Blocker(const CVec3Dfp32& _Pos)
	{
		CWObject* pObj = NewObject();
		pObj->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_PHYSMODEL, 0, 0, CVec3Dfp32(8, 8, 8), OBJECT_FLAGS_NAVIGATION, 0,
			m_spMapData->GetResourceIndex_Model("Solid"));
		m_spServer->Object_SetPosition_2(pObj->m_iObject, At(_Pos.k[0], _Pos.k[1], _Pos.k[2]), false);
		return pObj->m_iObject;
	}
	// A search's answer: code, counts, then cost and cell of every path node.
	static std::vector<int> Answer(CWorld_BlockNav_Impl& _Nav, const TVector3Int16& _From, const TVector3Int16& _To)
	{
		CWBN_SearchParams P;
		P.m_SrcPos = CVec3Dfp32(fp32(_From.x) * 8.0f + 4.0f, fp32(_From.y) * 8.0f + 4.0f, fp32(_From.z) * 8.0f + 4.0f);
		P.m_DstPos = CVec3Dfp32(fp32(_To.x) * 8.0f + 4.0f, fp32(_To.y) * 8.0f + 4.0f, fp32(_To.z) * 8.0f + 4.0f);
		P.m_WidthX = P.m_WidthY = 24;
		P.m_Height = P.m_StandHeight = 32;
		CWBN_SearchInstance* pS = _Nav.GetSearch(1);
		pS->Search_Create(&P);
		int Budget = 100000;
		std::vector<int> l = {pS->Search_Execute(&Budget, 0, 0), pS->m_nExpanded, pS->m_nNodes};
		for (const CWBN_SearchNode* p = pS->m_pFound; p; p = p->m_pParent)
			l.insert(l.end(), {p->m_Cost, p->m_Cell.x, p->m_Cell.y, p->m_Cell.z});
		return l;
	}
};
} // namespace

// The object straddles the tiles x 0 and 1 (cells 15 and 16) on the floor, across the
// straight way between the two cells searched; moving it away and back must open and
// close that way for the facts as for the direct tests, also for the facts of the
// cells next to its tiles.
TEST_F(WBlockNavFactsGameGrid, AMovingBlockerChangesLaterSearchesAsTheDirectTestsDo)
{
	const TVector3Int16 From(6, 12, 4), To(26, 12, 4);
	const std::vector<int> Open = Answer(*m_spDirect, From, To);
	EXPECT_EQ(Answer(*m_spNav, From, To), Open);

	const int iObj = Blocker(CVec3Dfp32(128, 100, 40)); // cells 15-16, 11-12, 4-5
	const std::vector<int> Blocked = Answer(*m_spDirect, From, To);
	EXPECT_NE(Blocked, Open);
	EXPECT_EQ(Answer(*m_spNav, From, To), Blocked);
	EXPECT_EQ(CompareFacts(*m_spNav, false), 64 * 64 * 64);

	struct CMove
	{
		CVec3Dfp32 m_Pos;
		bool m_bAcross; // across the way searched
	} const lMoves[] = {
		{CVec3Dfp32(400, 400, 40), false},
		{CVec3Dfp32(128, 100, 40), true},
		{CVec3Dfp32(124, 100, 40), true},  // cells 14-16
		{CVec3Dfp32(128, 300, 40), false}, // the same tiles in x, away in y
		{CVec3Dfp32(132, 92, 40), true},   // cells 15-17, 10-12
	};
	for (const CMove& m : lMoves)
	{
		m_spServer->Object_SetPosition_2(iObj, At(m.m_Pos.k[0], m.m_Pos.k[1], m.m_Pos.k[2]), false);
		const std::vector<int> Direct = Answer(*m_spDirect, From, To);
		EXPECT_EQ(Direct != Open, m.m_bAcross) << m.m_Pos.k[0] << " " << m.m_Pos.k[1];
		EXPECT_EQ(Answer(*m_spNav, From, To), Direct) << m.m_Pos.k[0] << " " << m.m_Pos.k[1];
	}
	EXPECT_EQ(CompareFacts(*m_spNav, true), 64 * 64 * 64);

	// Into tile z 1 only (cells 17-18), inside the blocks of cells z 14-15 of tile z 0:
	// their facts, just built, go too.
	m_spServer->Object_SetPosition_2(iObj, At(200, 200, 144), false);
	EXPECT_EQ(CompareFacts(*m_spNav, false), 64 * 64 * 64);
}
