// The block-navigation service: conversions and bounds, body and move tests (through
// the cells they read), ground tests, straight ground walks, and the lending of
// search instances.
#include "BlockNavTestWorld.h"
#include "WBlockNav_CellTests.h"
#include "WorldDoubles.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <set>
#include <tuple>

using namespace NBlockNavWorld;

namespace
{
// A grid that records the cells it is asked for.
class CReadLogGrid : public CXR_BlockNav_Grid
{
public:
	std::vector<std::tuple<int, int, int>> m_lReads;
	int GetCellValue(const TVector3Int32& _Cell) override
	{
		m_lReads.emplace_back(_Cell.x, _Cell.y, _Cell.z);
		return CXR_BlockNav_Grid::GetCellValue(_Cell);
	}
};

// A service over a recording grid of the raw scene.
struct CLogWorld
{
	TPtr<CReadLogGrid> m_spGrid = new CReadLogGrid;
	TPtr<CWorld_BlockNav_Impl> m_spNav = new CWorld_BlockNav_Impl;
	explicit CLogWorld(const FCells& _Raw)
	{
		const CXR_BlockNav_GridLayout L = Layout(TVector3Int32(1, 1, 1));
		BuildGrid(*m_spGrid, L, WithTraversable(L, _Raw));
		m_spNav->Create(nullptr, m_spGrid, 2);
	}
	std::set<std::tuple<int, int, int>> Reads(const std::function<void()>& _f)
	{
		m_spGrid->m_lReads.clear();
		_f();
		return std::set<std::tuple<int, int, int>>(m_spGrid->m_lReads.begin(), m_spGrid->m_lReads.end());
	}
};

// A world server that records its debug lines.
class CWireServer : public NWorldTest::CTestWorldServer
{
public:
	std::vector<std::tuple<CVec3Dfp32, CVec3Dfp32, uint32, fp32, bool>> m_lWires;
	void Debug_RenderWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32 _Duration, bool _bFlag) override
	{
		m_lWires.emplace_back(_p0, _p1, uint32(_Color), _Duration, _bFlag);
	}
};

TVector3Int16 C(int _x, int _y, int _z)
{
	return TVector3Int16(int16(_x), int16(_y), int16(_z));
}
} // namespace

TEST(WBlockNavService, ConversionsAndBounds)
{
	CNavWorld W(Floor(10));
	// Widths 24, 26, 40 and height 32 at 8 units a cell; 40 gives exactly 2.0.
	EXPECT_EQ(W->WidthToCellRadius(24.0f), 1);
	EXPECT_EQ(W->WidthToCellRadius(26.0f), 2);
	EXPECT_EQ(W->WidthToCellRadius(40.0f), 2);
	EXPECT_EQ(W->WidthToCellRadius(4.0f), 0);
	EXPECT_EQ(W->HeightToCells(32.0f), 4);
	EXPECT_EQ(W->HeightToCells(-8.0f), 0);
	EXPECT_EQ(W->UnitsToCells(15.9f), 1);
	EXPECT_EQ(W->UnitsToCells(-3.0f), 0);
	EXPECT_EQ(W->UnitsToCells(1.0e30f), 32767);
	EXPECT_EQ(W->GetUnitsPerCell(), 8.0f);

	// Positions to cells: an odd boundary goes to the cell below, an even one stays.
	TVector3Int16 c;
	EXPECT_EQ(W->GetGridPos(c, CVec3Dfp32(24.0f, 16.0f, 100.0f)), C(2, 2, 12));
	EXPECT_EQ(W->GetGridPos(c, CVec3Dfp32(23.9f, 16.1f, 8.0f)), C(2, 2, 0));
	// Toward zero: half a cell left of the grid is still cell 0, one and a half is out.
	EXPECT_EQ(W->GetGridPos(c, CVec3Dfp32(-4.0f, 10.0f, 10.0f)), C(0, 1, 1));
	EXPECT_EQ(W->GetGridPos(c, CVec3Dfp32(-12.0f, 10.0f, 10.0f)), C(-1, -1, -1));
	EXPECT_EQ(W->GetGridPos(c, CVec3Dfp32(600.0f, 10.0f, 10.0f)), C(-1, -1, -1));
	EXPECT_EQ(W->GetGridPos(c, CVec3Dfp32(1.0e30f, std::nanf(""), 10.0f)), C(-1, -1, -1));
	CVec3Dfp32 p;
	EXPECT_EQ(W->GetWorldPos(p, C(2, 3, 4)), CVec3Dfp32(20.0f, 28.0f, 36.0f));
	EXPECT_EQ(W->GetWorldPos(p, C(-1, -1, -1)), CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX));
	EXPECT_EQ(p.k[0], 3.4028235e38f);
	EXPECT_EQ(W->GetGridDimensions(c), C(64, 64, 64));

	// r = 0, h = 1: exactly the cells of the grid; r = 1: the outer x and y layers are out.
	struct CCase
	{
		TVector3Int16 m_Cell;
		int m_r, m_h;
		bool m_bOutside;
	};
	for (const CCase& t : {CCase {C(0, 0, 0), 0, 1, false}, CCase {C(63, 63, 63), 0, 1, false},
			 CCase {C(64, 0, 0), 0, 1, true}, CCase {C(0, -1, 0), 0, 1, true}, CCase {C(0, 0, 64), 0, 1, true},
			 CCase {C(0, 5, 5), 1, 1, true}, CCase {C(1, 1, 5), 1, 1, false}, CCase {C(62, 62, 5), 1, 1, false},
			 CCase {C(63, 5, 5), 1, 1, true}, CCase {C(5, 63, 5), 1, 1, true}, CCase {C(5, 5, 60), 1, 4, false},
			 CCase {C(5, 5, 61), 1, 4, true}})
		EXPECT_EQ(W->IsOutsideGridImpl(t.m_Cell, t.m_r, t.m_h), t.m_bOutside)
			<< t.m_Cell.x << "," << t.m_Cell.y << "," << t.m_Cell.z << " r " << t.m_r << " h " << t.m_h;
	EXPECT_TRUE(W->IsOutsideGrid(C(0, 5, 5), 24, 32));
	EXPECT_FALSE(W->IsOutsideGrid(C(1, 5, 5), 24, 32));
}

TEST(WBlockNavService, WithoutAGridEverySlotGivesItsFixedValue)
{
	TPtr<CWorld_BlockNav_Impl> spNav = new CWorld_BlockNav_Impl;
	EXPECT_EQ(spNav->GetNumSearches(), -1);
	spNav->Create(nullptr, nullptr, 2);
	const TVector3Int16 c = C(1, 1, 1);
	TVector3Int16 Out = c;
	CVec3Dfp32 Pos(1.0f, 2.0f, 3.0f);
	int Count = 5;
	EXPECT_EQ(spNav->GetCellValue(1, 1, 1), 0);
	EXPECT_TRUE(spNav->IsOutsideGrid(c, 24, 32));
	EXPECT_TRUE(spNav->IsOutsideGridImpl(c, 1, 4));
	EXPECT_FALSE(spNav->IsTraversable(c, 24, 32, 0, 0, 0));
	EXPECT_FALSE(spNav->IsTraversableImpl(c, 1, 4, 0, 0, 0));
	EXPECT_FALSE(spNav->GroundTraversable(Pos, Pos, 24, 32, 8, 8, &Pos));
	EXPECT_FALSE(spNav->GroundTraversableImpl(C(4, 4, 4), c, 1, 4, 1, 1, &Out));
	EXPECT_EQ(Out, C(4, 4, 4));
	EXPECT_FALSE(spNav->IsOnGround_2(c, 24, &Count));
	EXPECT_FALSE(spNav->IsOnGround(c, 24));
	Count = 5;
	EXPECT_FALSE(spNav->IsOnGroundImpl_2(c, 1, &Count));
	EXPECT_EQ(Count, 0);
	EXPECT_FALSE(spNav->IsOnGroundImpl(c, 1));
	EXPECT_EQ(spNav->GetGridPos(Out, Pos), C(-1, -1, -1));
	EXPECT_EQ(spNav->GetWorldPos(Pos, c), CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX));
	EXPECT_EQ(spNav->GetUnitsPerCell(), 0.0f);
	EXPECT_EQ(spNav->WidthToCellRadius(24.0f), 0);
	EXPECT_EQ(spNav->HeightToCells(32.0f), 0);
	EXPECT_EQ(spNav->UnitsToCells(32.0f), 0);
	EXPECT_EQ(spNav->GetGridDimensions(Out), C(-1, -1, -1));
	EXPECT_EQ(spNav->GetGrid(), nullptr);
	// The searches exist but cannot start without a grid.
	EXPECT_EQ(spNav->GetNumSearches(), 2);
	CWBN_SearchParams P;
	const int i = spNav->Search_Create(&P, -1);
	int Budget = 4;
	EXPECT_EQ(spNav->Search_Execute(i, &Budget, 0, 0), WBN_SEARCH_NOGRID);
}

TEST(WBlockNavService, StandardBodyTestsReadTheBlocksTheyNeed)
{
	// Everything above the floor is traversable, so each block test is one read.
	CLogWorld W(Floor(10));
	CWorld_BlockNav_Impl& N = *W.m_spNav;
	typedef std::set<std::tuple<int, int, int>> CReads;
	bool b = false;
	EXPECT_EQ(W.Reads([&] { b = N.IsTraversableImpl(C(10, 10, 12), 1, 4, 0, 0, 0); }), (CReads {{10, 10, 12}}));
	EXPECT_TRUE(b);
	// A diagonal step: the cell, (x + 1, y) and (x, y + 1), not (x + 1, y + 1).
	EXPECT_EQ(W.Reads([&] { b = N.IsTraversableImpl(C(10, 10, 12), 1, 4, 1, 1, 0); }),
		(CReads {{10, 10, 12}, {11, 10, 12}, {10, 11, 12}}));
	EXPECT_TRUE(b);
	// Rising by 2 tests k = 0 of the column, rising by 5 k = 0 and 4.
	EXPECT_EQ(W.Reads([&] { N.IsTraversableImpl(C(10, 10, 20), 1, 4, 0, 0, -2); }), (CReads {{10, 10, 20}}));
	EXPECT_EQ(W.Reads([&] { N.IsTraversableImpl(C(10, 10, 20), 1, 4, 0, 0, -5); }), (CReads {{10, 10, 20}, {10, 10, 16}}));
	// Dropping by 2 with a step: the step at the old level, then the column.
	EXPECT_EQ(W.Reads([&] { N.IsTraversableImpl(C(10, 10, 20), 1, 4, 1, 0, 2); }),
		(CReads {{10, 10, 22}, {11, 10, 22}, {10, 10, 20}}));
	// A long step samples every third column, landing on the end.
	EXPECT_EQ(W.Reads([&] { N.IsStepClear(10, 10, 20, 5, 0); }),
		(CReads {{10, 10, 20}, {13, 10, 20}, {15, 10, 20}}));
	// A bigger body of height 5 samples blocks at z = cz and cz + 1; height 4 at cz only.
	std::set<int> lZ;
	for (auto& r : W.Reads([&] { N.IsTraversableImpl(C(10, 10, 20), 2, 5, 0, 0, 0); }))
		lZ.insert(std::get<2>(r));
	EXPECT_EQ(lZ, (std::set<int> {20, 21}));
	lZ.clear();
	for (auto& r : W.Reads([&] { N.IsTraversableImpl(C(10, 10, 20), 2, 4, 0, 0, 0); }))
		lZ.insert(std::get<2>(r));
	EXPECT_EQ(lZ, (std::set<int> {20}));
}

TEST(WBlockNavService, BodyAndMoveTestsAgainstSolids)
{
	// A floor, a pillar at (20, 20) and a no-entry cell at (30, 30, 11).
	CNavWorld W([](int _x, int _y, int _z) {
		if (_z < 10 || (_x == 20 && _y == 20))
			return 0;
		return (_x == 30 && _y == 30 && _z == 11) ? 9 : 1;
	});
	// The standard body without a move is IsBlockFree, cell for cell.
	for (int y = 17; y <= 23; y++)
		for (int x = 17; x <= 33; x++)
			for (int z = 9; z <= 12; z++)
				ASSERT_EQ(W->IsTraversableImpl(C(x, y, z), 1, 4, 0, 0, 0), W->IsBlockFree(x, y, z)) << x << "," << y << "," << z;
	EXPECT_FALSE(W->IsBlockFree(21, 21, 10)); // the pillar in the block
	EXPECT_TRUE(W->IsBlockFree(22, 22, 10));
	EXPECT_FALSE(W->IsBlockFree(31, 31, 10)); // the no-entry cell
	EXPECT_FALSE(W->IsBlockFree(10, 10, 9));  // in the floor
	// A diagonal step past the pillar's corner does not read the corner block.
	EXPECT_TRUE(W->IsTraversableImpl(C(22, 18, 10), 1, 4, -1, 1, 0) == (W->IsBlockFree(22, 18, 10) &&
		W->IsBlockFree(21, 18, 10) && W->IsBlockFree(22, 19, 10)));
	EXPECT_FALSE(W->IsTraversableImpl(C(22, 21, 10), 1, 4, -1, 0, 0)); // from the pillar's block
	EXPECT_TRUE(W->IsTraversableImpl(C(22, 22, 10), 1, 4, -1, 0, 0));
	// A thin body cell by cell, reading only the slab it enters: leaving the pillar's
	// cell is clear, entering it is not.
	EXPECT_TRUE(W->IsTraversableImpl(C(21, 20, 10), 0, 2, -1, 0, 0));
	EXPECT_FALSE(W->IsTraversableImpl(C(20, 20, 10), 0, 2, 1, 0, 0));
	EXPECT_FALSE(W->IsTraversableImpl(C(20, 20, 12), 0, 2, 0, 0, -2)); // rising into it
	EXPECT_TRUE(W->IsTraversableImpl(C(21, 21, 12), 0, 2, 0, 0, -2));
	EXPECT_TRUE(W->IsMoveClear(C(25, 25, 10), 0, 2, 0, 0, 0));
	EXPECT_FALSE(W->IsMoveClear(C(30, 30, 10), 0, 2, 0, 0, 0));
	// The world-size form: a width and height that leave the grid at the border.
	EXPECT_FALSE(W->IsTraversable(C(1, 5, 10), 24, 32, 1, 0, 0));
	EXPECT_TRUE(W->IsTraversable(C(2, 5, 10), 24, 32, 1, 0, 0));
	EXPECT_TRUE(W->IsTraversable(C(5, 5, 10), 24, 32, 0, 0, 0));
}

TEST(WBlockNavService, GroundTests)
{
	// Ground z < 10 for x <= 20; beyond it a drop to z < 2, and one column at
	// (30, 30) up to z = 9.
	CNavWorld W([](int _x, int _y, int _z) {
		if (_x <= 20)
			return _z < 10 ? 0 : 1;
		if (_x == 30 && _y == 30)
			return _z < 10 ? 0 : 1;
		return _z < 2 ? 0 : 1;
	});
	EXPECT_TRUE(W->IsOnGroundImpl(C(10, 10, 10), 1));
	EXPECT_FALSE(W->IsOnGroundImpl(C(10, 10, 11), 1)); // hovering over free cells
	EXPECT_FALSE(W->IsOnGroundImpl(C(40, 40, 10), 1));
	EXPECT_TRUE(W->IsOnGroundImpl(C(31, 31, 10), 1)); // one solid column below
	EXPECT_FALSE(W->IsOnGroundImpl(C(32, 32, 10), 1));
	EXPECT_TRUE(W->IsOnGroundImpl(C(31, 31, 10), 2));
	int Count = -1;
	EXPECT_TRUE(W->IsOnGroundImpl_2(C(10, 10, 10), 1, &Count));
	EXPECT_EQ(Count, 0);
	EXPECT_TRUE(W->IsOnGroundImpl_2(C(20, 10, 10), 1, &Count)); // at the ledge
	EXPECT_EQ(Count, 3);
	EXPECT_FALSE(W->IsOnGroundImpl_2(C(40, 40, 10), 1, &Count)); // open below twice
	EXPECT_EQ(Count, 9);
	EXPECT_TRUE(W->IsOnGroundImpl_2(C(20, 10, 10), 2, &Count));
	EXPECT_EQ(Count, 10);
	// The world-size forms check the grid first.
	EXPECT_TRUE(W->IsOnGround(C(10, 10, 10), 24));
	EXPECT_FALSE(W->IsOnGround(C(0, 10, 10), 24));
	EXPECT_TRUE(W->IsOnGround_2(C(20, 10, 10), 24, &Count));
	EXPECT_EQ(Count, 3);
}

TEST(WBlockNavService, GroundWalks)
{
	// Ground z < 10 for x < 30, a step down to z < 8 beyond; a gap at x = 20..22 for
	// y >= 40; a wall at x = 12 for y < 5.
	CNavWorld W([](int _x, int _y, int _z) {
		if (_x == 12 && _y < 5 && _z < 20)
			return 0;
		if (_y >= 40 && _x >= 20 && _x <= 22)
			return _z < 2 ? 0 : 1;
		return _z < (_x < 30 ? 10 : 8) ? 0 : 1;
	});
	TPtr<CWireServer> spServer = new CWireServer;
	W->m_pWServer = spServer;
	TVector3Int16 Last;
	// Equal x and y: whether z agrees, without walking.
	EXPECT_TRUE(W->GroundTraversableImpl(C(10, 10, 10), C(10, 10, 10), 1, 4, 1, 1, &Last));
	EXPECT_FALSE(W->GroundTraversableImpl(C(10, 10, 10), C(10, 10, 12), 1, 4, 1, 1, &Last));
	EXPECT_TRUE(spServer->m_lWires.empty());
	// Flat ground: both tracks in every step, two yellow lines of 5 s each.
	EXPECT_TRUE(W->GroundTraversableImpl(C(10, 10, 10), C(16, 13, 10), 1, 4, 1, 1, &Last));
	EXPECT_EQ(Last, C(16, 13, 10));
	ASSERT_EQ(spServer->m_lWires.size(), 12u);
	for (auto& w : spServer->m_lWires)
	{
		EXPECT_EQ(std::get<2>(w), 0xFFFFFF00u);
		EXPECT_EQ(std::get<3>(w), 5.0f);
		EXPECT_TRUE(std::get<4>(w));
	}
	EXPECT_EQ(std::get<0>(spServer->m_lWires[0]), W.At(10, 10, 10));
	EXPECT_EQ(std::get<1>(spServer->m_lWires[0]), W.At(11, 11, 10)); // track 0 rounds up
	EXPECT_EQ(std::get<1>(spServer->m_lWires[1]), W.At(11, 10, 10)); // track 1 rounds down
	// Across the gap: with down 0 the first track that leaves the ground fails.
	EXPECT_FALSE(W->GroundTraversableImpl(C(10, 50, 10), C(28, 50, 10), 1, 4, 1, 0, &Last));
	EXPECT_EQ(Last, C(20, 50, 10));
	// Down a step: the walk sinks and ends on another level than the destination.
	EXPECT_FALSE(W->GroundTraversableImpl(C(20, 20, 10), C(40, 20, 10), 1, 4, 1, 3, &Last));
	EXPECT_EQ(Last, C(40, 20, 8));
	EXPECT_TRUE(W->GroundTraversableImpl(C(20, 20, 10), C(40, 20, 8), 1, 4, 1, 3, &Last));
	// Back up needs the step-up allowance.
	EXPECT_FALSE(W->GroundTraversableImpl(C(40, 20, 8), C(20, 20, 10), 1, 4, 1, 3, &Last));
	EXPECT_TRUE(W->GroundTraversableImpl(C(40, 20, 8), C(20, 20, 10), 1, 4, 2, 3, &Last));
	// Without an out cell the destination must hold the body on ground.
	EXPECT_FALSE(W->GroundTraversableImpl(C(20, 20, 10), C(40, 20, 10), 1, 4, 1, 3, nullptr));

	// World units: a walk blocked on its first step reports the exact start position;
	// a success the exact destination.
	const CVec3Dfp32 From(10.3f * 8.0f, 2.6f * 8.0f, 10.2f * 8.0f);
	CVec3Dfp32 Out;
	EXPECT_FALSE(W->GroundTraversable(From, W.At(14, 2, 10), 24, 32, 8, 8, &Out));
	EXPECT_EQ(Out, From);
	const CVec3Dfp32 To(15.7f * 8.0f, 20.2f * 8.0f, 10.5f * 8.0f);
	EXPECT_TRUE(W->GroundTraversable(W.At(14, 20, 10), To, 24, 32, 8, 8, &Out));
	EXPECT_EQ(Out, To);
	// A failure later on reports the centre of the last cell reached.
	EXPECT_FALSE(W->GroundTraversable(W.At(10, 50, 10), W.At(28, 50, 10), 24, 32, 8, 0, &Out));
	EXPECT_EQ(Out, W.At(20, 50, 10));
}

TEST(WBlockNavService, SearchInstancesAreLentByTheOwnerRule)
{
	CNavWorld W(Floor(10));
	ASSERT_EQ(W->GetNumSearches(), 2);
	EXPECT_EQ(W->GetSearch(0), nullptr);
	EXPECT_EQ(W->GetSearch(3), nullptr);
	for (int i = 1; i <= 2; i++)
	{
		ASSERT_NE(W->GetSearch(i), nullptr);
		EXPECT_EQ(W->GetSearch(i)->m_MaxNodes, 4096);
		EXPECT_EQ(W->GetSearch(i)->m_iLastOwner, -1);
	}
	const CWBN_SearchParams P = W.Params(C(10, 10, 10), C(20, 10, 10));
	const int A = 7, B = 8;
	EXPECT_EQ(W->Search_Create(&P, A), 1);
	EXPECT_NE(W->Search_GetParams(1), nullptr);
	W->Search_Release(1, A);
	EXPECT_EQ(W->Search_GetParams(1), nullptr);
	EXPECT_EQ(W->Search_Create(&P, A), 2); // not the one A just gave back
	W->Search_Release(2, A);
	EXPECT_EQ(W->Search_Create(&P, B), 1);
	EXPECT_EQ(W->Search_Create(&P, A), 0); // only the one A gave back is free
	EXPECT_EQ(W->Search_Create(&P, -1), 2);
	EXPECT_EQ(W->Search_Create(&P, -1), 0);

	int Budget = 4;
	EXPECT_EQ(W->Search_Execute(0, &Budget, 0, 0), WBN_SEARCH_BADINDEX);
	EXPECT_EQ(W->Search_Execute(3, &Budget, 0, 0), WBN_SEARCH_BADINDEX);
	W->Search_Release(2, B);
	EXPECT_EQ(W->Search_Execute(2, &Budget, 0, 0), WBN_SEARCH_NOTINUSE);
	TPtr<CWBN_SearchResult> spResult = new CWBN_SearchResult;
	EXPECT_FALSE(W->Search_GetResult(2, spResult, true));
	EXPECT_FALSE(W->Search_GetResult(0, spResult, true));
	EXPECT_EQ(W->Search_GetParams(0), nullptr);
	W->Search_Release(0, B); // nothing to release
	W->Search_Release(5, B);
}
