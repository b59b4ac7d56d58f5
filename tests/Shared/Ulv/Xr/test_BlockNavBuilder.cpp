// The navigation-grid builder: its first state, the trimming and sharing of SetTile,
// Compile, the tile ranges, the hashed searches against the linear ones, and its
// 16-bit limits at and one past the limit.
#include "BlockNavTestSupport.h"

#include <gtest/gtest.h>

using namespace NBlockNavTest;
using NTestSupport::MessageOf;

namespace
{
// A plane with the same byte throughout: 0 and 0xFF give the two planes a new builder starts with,
// and other values serve as recognisable filler.
CXR_BlockNav_BitPlane Uniform(uint8 _Byte)
{
	CXR_BlockNav_BitPlane Plane;
	Plane.Fill(_Byte);
	return Plane;
}

// Makes a builder of an exact number of tile-tiles by handing over the layout directly, so no
// bound has to be rounded. The scale fields must agree with each other, as they are all set by
// hand here.
TPtr<CXR_BlockNav_GridBuilder> Builder(const TVector3Int32& _TileTiles)
{
	CXR_BlockNav_GridLayout Layout;
	Layout.TileTileGridDim = _TileTiles;
	// A tile-tile is 4 tiles of 16 cells on each axis, hence 64 cells.
	Layout.CellGridDim = TVector3Int32(_TileTiles.x * 64, _TileTiles.y * 64, _TileTiles.z * 64);
	Layout.UnitsPerCell = 8.0f;
	Layout.UnitsPerTile = 128.0f;
	Layout.UnitsPerTileTile = 512.0f;
	Layout.CellsPerUnit = 0.125f;
	Layout.TilesPerUnit = 1.0f / 128.0f;
	Layout.TileTilesPerUnit = 1.0f / 512.0f;
	TPtr<CXR_BlockNav_GridBuilder> spGrid = new CXR_BlockNav_GridBuilder;
	spGrid->Create_2(Layout);
	return spGrid;
}

// The builder's sharing as the linear searches do it, over the same steps.
class CLinearBuilder
{
public:
	// Unique planes in the order of first use; their position is the plane number stored in
	// m_lIndices.
	std::vector<CXR_BlockNav_BitPlane> m_lPlanes;
	std::vector<CXR_BlockNav_Tile> m_lTiles;
	// Plane numbers of the tiles laid end to end; a tile owns the run of m_nBitPlanes numbers from
	// its m_iBitPlaneIndex on.
	std::vector<uint16> m_lIndices;
	// One tile number for each tile position, ordered as Pos computes it; 0, the tile of zeros, is
	// the starting value.
	std::vector<uint16> m_lTileIndex;
	TVector3Int32 m_Dim;

	// Repeats the first state of the real builder in the same order: planes 0 and 1, then tiles
	// (1, 0) and (1, 1). The numbers compared later depend on it.
	explicit CLinearBuilder(const TVector3Int32& _TileDim) : m_Dim(_TileDim)
	{
		m_lTileIndex.assign(size_t(_TileDim.x) * size_t(_TileDim.y) * size_t(_TileDim.z), 0);
		AddPlane(Uniform(0));
		AddPlane(Uniform(0xFF));
		m_lIndices.push_back(0);
		AddTile(CXR_BlockNav_Tile(1, 0));
		m_lIndices.push_back(1);
		AddTile(CXR_BlockNav_Tile(1, 1));
	}
	int AddPlane(const CXR_BlockNav_BitPlane& _Plane)
	{
		// Searching from the front returns the lowest equal number, which is the result the hashed
		// search has to reproduce.
		for (size_t i = 0; i < m_lPlanes.size(); i++)
			if (memcmp(m_lPlanes[i].m_Bits, _Plane.m_Bits, 512) == 0)
				return int(i);
		m_lPlanes.push_back(_Plane);
		return int(m_lPlanes.size()) - 1;
	}
	int AddTile(const CXR_BlockNav_Tile& _Tile)
	{
		// Compares the records, not the planes behind them: two records with equal planes but
		// different first indices count as different.
		for (size_t i = 0; i < m_lTiles.size(); i++)
			if (m_lTiles[i].m_nBitPlanes == _Tile.m_nBitPlanes && m_lTiles[i].m_iBitPlaneIndex == _Tile.m_iBitPlaneIndex)
				return int(i);
		m_lTiles.push_back(_Tile);
		return int(m_lTiles.size()) - 1;
	}
	// x runs fastest, then y, then z. In a grid of 4 x 8 x 4 tiles, (1, 2, 3) gives 1 + (3 * 8 +
	// 2) * 4 = 105.
	size_t Pos(const TVector3Int32& t) const { return size_t(t.x + (t.z * m_Dim.y + t.y) * m_Dim.x); }
	int SetTile(const TVector3Int32& _t, const CXR_BlockNav_BitPlane* _p, int _n)
	{
		// Drops zero planes from the top but stops at plane 1, so a tile given with two or more
		// planes keeps at least two. Stripes followed by three zero planes leaves n = 2, and a
		// single plane gives n = 1.
		int i = _n - 1;
		while (i > 1 && _p[i].IsZero())
			i--;
		const int n = i + 1;
		// Looks for the first tile with the same number of planes and the same contents, going
		// from record to plane number to plane. A match just redirects the position and adds
		// nothing.
		for (size_t iTile = 0; iTile < m_lTiles.size(); iTile++)
		{
			const CXR_BlockNav_Tile& Tile = m_lTiles[iTile];
			if (Tile.m_nBitPlanes != n)
				continue;
			bool bEqual = true;
			for (int j = 0; j < n && bEqual; j++)
				bEqual = memcmp(m_lPlanes[m_lIndices[Tile.m_iBitPlaneIndex + j]].m_Bits, _p[j].m_Bits, 512) == 0;
			if (bEqual)
			{
				m_lTileIndex[Pos(_t)] = uint16(iTile);
				return int(iTile);
			}
		}
		// Taken before the numbers are added, so it is where the new run begins.
		const int iFirst = int(m_lIndices.size());
		// A plane may already exist although the tile as a whole is new; the run then simply
		// repeats its number.
		for (int j = 0; j < n; j++)
			m_lIndices.push_back(uint16(AddPlane(_p[j])));
		// The run starts behind those of earlier tiles, so AddTile can't find an equal record and
		// appends a new one.
		const int iTile = AddTile(CXR_BlockNav_Tile(n, iFirst));
		m_lTileIndex[Pos(_t)] = uint16(iTile);
		return iTile;
	}
};
} // namespace

TEST(BlockNavBuilder, ANewBuilderHoldsTheTwoUniformTiles)
{
	TPtr<CXR_BlockNav_GridBuilder> spGrid = Builder(TVector3Int32(1, 2, 1));
	ASSERT_EQ(spGrid->m_lUniqueBitPlanes.Len(), 2);
	EXPECT_TRUE(spGrid->m_lUniqueBitPlanes[0] == Uniform(0));
	EXPECT_TRUE(spGrid->m_lUniqueBitPlanes[1] == Uniform(0xFF));
	ASSERT_EQ(spGrid->m_lTiles.Len(), 2);
	EXPECT_TRUE(spGrid->m_lTiles[0] == CXR_BlockNav_Tile(1, 0));
	EXPECT_TRUE(spGrid->m_lTiles[1] == CXR_BlockNav_Tile(1, 1));
	ASSERT_EQ(spGrid->m_lBitPlaneIndices.Len(), 2);
	EXPECT_EQ(spGrid->m_lBitPlaneIndices[0], 0);
	EXPECT_EQ(spGrid->m_lBitPlaneIndices[1], 1);
	// 1 x 2 x 1 tile-tiles of 4 tiles on each axis make 4 x 8 x 4 = 128 tile positions.
	EXPECT_EQ(spGrid->m_TileGridDim, TVector3Int32(4, 8, 4));
	EXPECT_EQ(spGrid->m_lTileIndex.Len(), 128);
	int nSet = 0;
	for (int z = 0; z < 64; z++)
		for (int y = 0; y < 128; y++)
			for (int x = 0; x < 64; x++)
				nSet += spGrid->GetCellValue(TVector3Int32(x, y, z)) != 0;
	EXPECT_EQ(nSet, 0);
	// The codebook, the tile-tiles and the coded planes stay empty until Compile fills them.
	EXPECT_EQ(spGrid->m_lCodeBook.Len() + spGrid->m_lTileTiles.Len() + spGrid->m_BitPlanes.GetNumBitPlanes(), 0);

	// Made again, it forgets everything of the earlier build.
	CXR_BlockNav_BitPlane lPlanes[2] = {PlaneOf([](int x, int, int) { return x & 1; }), Uniform(0)};
	// Leaves an extra plane, extra indices and an extra tile behind, and Compile then fills the
	// output arrays, so the next Create has something to clear in each of them.
	spGrid->SetTile(TVector3Int32(1, 1, 1), lPlanes, 2);
	spGrid->Compile();
	spGrid->Create(CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(10, 10, 10)), 8.0f);
	EXPECT_EQ(spGrid->m_lBitPlaneIndices.Len(), 2);
	EXPECT_EQ(spGrid->m_lUniqueBitPlanes.Len(), 2);
	EXPECT_EQ(spGrid->m_lTiles.Len(), 2);
	EXPECT_EQ(spGrid->m_lCodeBook.Len() + spGrid->m_lTileTiles.Len() + spGrid->m_BitPlanes.GetNumBitPlanes(), 0);
}

TEST(BlockNavBuilder, SetTileTrimsAndShares)
{
	TPtr<CXR_BlockNav_GridBuilder> spGrid = Builder(TVector3Int32(1, 1, 1));
	// A pattern that is neither all zeros nor all ones, so it can't be mistaken for one of the two
	// planes the builder already has.
	const CXR_BlockNav_BitPlane Stripes = PlaneOf([](int x, int y, int) { return (x ^ y) & 1; });
	CXR_BlockNav_BitPlane lFour[4] = {Stripes, Uniform(0), Uniform(0), Uniform(0)};
	const int iTile = spGrid->SetTile(TVector3Int32(0, 0, 0), lFour, 4);
	EXPECT_EQ(iTile, 2);
	// Two of the four planes remain, and their indices start at 2, behind the two of the uniform
	// tiles.
	EXPECT_TRUE(spGrid->m_lTiles[2] == CXR_BlockNav_Tile(2, 2));
	EXPECT_EQ(spGrid->m_lUniqueBitPlanes.Len(), 3);
	EXPECT_EQ(spGrid->m_lBitPlaneIndices[2], 2);
	EXPECT_EQ(spGrid->m_lBitPlaneIndices[3], 0); // the zero plane that stays
	EXPECT_EQ(spGrid->GetCellValue(TVector3Int32(1, 0, 0)), 1);
	EXPECT_EQ(spGrid->GetCellValue(TVector3Int32(1, 1, 0)), 0);

	// The same planes elsewhere: the same tile, no new plane or index.
	EXPECT_EQ(spGrid->SetTile(TVector3Int32(3, 2, 1), lFour, 3), 2);
	// This call passed three planes and not four, but trimming brings both down to the same two,
	// so they share.
	EXPECT_EQ(spGrid->m_lUniqueBitPlanes.Len(), 3);
	EXPECT_EQ(spGrid->m_lBitPlaneIndices.Len(), 4);
	EXPECT_EQ(spGrid->GetTileIndex(TVector3Int32(3, 2, 1)), 2);
	// Cell 1 of tile 3 along x is cell 49. The value must come from the shared tile and not from
	// the position it was first set at.
	EXPECT_EQ(spGrid->GetCellValue(TVector3Int32(3 * 16 + 1, 2 * 16, 16)), 1);

	// One plane of ones is tile 1; a plane above the second that holds bits is kept.
	CXR_BlockNav_BitPlane One = Uniform(0xFF);
	EXPECT_EQ(spGrid->SetTile(TVector3Int32(1, 0, 0), &One, 1), 1);
	// The zero plane in the middle has to stay, because plane k supplies bit k of the cell value:
	// dropping it would turn the 4 from the stripes into a 2.
	CXR_BlockNav_BitPlane lThree[3] = {Uniform(0xFF), Uniform(0), Stripes};
	const int iThree = spGrid->SetTile(TVector3Int32(2, 0, 0), lThree, 3);
	EXPECT_EQ(spGrid->m_lTiles[iThree].m_nBitPlanes, 3);
	// Cell 33 is cell 1 of tile 2, where planes 0 and 2 are set: 1 + 4 = 5. Cell 32 has plane 0
	// alone.
	EXPECT_EQ(spGrid->GetCellValue(TVector3Int32(33, 0, 0)), 5);
	EXPECT_EQ(spGrid->GetCellValue(TVector3Int32(32, 0, 0)), 1);

	// GetTile clamps and copies at most the asked planes.
	CXR_BlockNav_Tile Record;
	CXR_BlockNav_BitPlane lOut[2];
	// A marker that shows whether GetTile writes beyond the one plane it is asked for.
	lOut[1] = Uniform(0x77);
	// The position is clamped to (2, 0, 0). The tile has 3 planes but the result is 1, the number
	// copied, while Record still describes the whole tile.
	EXPECT_EQ(spGrid->GetTile(TVector3Int32(2, -4, -1), Record, lOut, 1), 1);
	EXPECT_TRUE(Record == spGrid->m_lTiles[iThree]);
	EXPECT_TRUE(lOut[0] == Uniform(0xFF));
	EXPECT_TRUE(lOut[1] == Uniform(0x77));
	// Clamped to (3, 3, 3), a position not set so far, so it gives tile 0. Two planes are asked
	// for, but that tile has one.
	EXPECT_EQ(spGrid->GetTile(TVector3Int32(9, 9, 9), Record, lOut, 2), 1);
	EXPECT_TRUE(Record == CXR_BlockNav_Tile(1, 0));

	// Faults of the caller.
	EXPECT_EQ(MessageOf([&] { spGrid->SetTileIndex(TVector3Int32(0, 0, 0), 9); }), "Tile 9 does not exist (4 tiles).");
	// The grid has tiles 0 to 3 on each axis. Setting refuses a position outside it, whereas
	// GetTile above clamps.
	EXPECT_EQ(MessageOf([&] { spGrid->SetTileIndex(TVector3Int32(4, 0, 0), 1); }),
		"Tile (4, 0, 0) is outside the tile grid of 4 x 4 x 4 tiles.");
	// lFour holds four planes, so the count of 9 has to be refused before the planes are read.
	EXPECT_EQ(MessageOf([&] { spGrid->SetTile(TVector3Int32(0, 0, 0), lFour, 9); }), "A tile has 1 to 8 planes, not 9.");
}

TEST(BlockNavBuilder, CompileAndTileGeometry)
{
	// All blocked: one tile-tile of zeros, a codebook of zeros.
	TPtr<CXR_BlockNav_GridBuilder> spGrid = Builder(TVector3Int32(3, 2, 2));
	EXPECT_EQ(spGrid->Compile(), 2);
	ASSERT_EQ(spGrid->m_lTileTiles.Len(), 1);
	for (uint16 i : spGrid->m_lTileTiles[0].m_iTiles)
		EXPECT_EQ(i, 0);
	// 3 x 2 x 2 tile-tile positions; they share the single tile-tile, so the codebook has 12 equal
	// values.
	ASSERT_EQ(spGrid->m_lCodeBook.Len(), 12);
	for (int i = 0; i < 12; i++)
		EXPECT_EQ(spGrid->m_lCodeBook[i], 0);
	EXPECT_EQ(spGrid->m_BitPlanes.m_lData.Len(), 2);

	// Tile-tiles are numbered x outermost, and the codebook is x-major in memory.
	spGrid->SetTileIndex(TVector3Int32(4 * 0 + 1, 0, 4 * 1), 1); // tile-tile (0, 0, 1)
	// Tile (0, 3, 0) inside the tile-tile, which is slot 0 + 3 * 4 = 12.
	spGrid->SetTileIndex(TVector3Int32(4 * 2, 4 * 1 + 3, 0), 1); // tile-tile (2, 1, 0)
	// A second Compile has to start over: the old tile-tile isn't kept beside the new ones, so
	// three remain in total.
	spGrid->Compile();
	ASSERT_EQ(spGrid->m_lTileTiles.Len(), 3);
	// Positions are x + (z * 2 + y) * 3, here 6 and 5. With x outermost, (0, 0, 1) is met before
	// (2, 1, 0) and gets number 1, although its place in the codebook comes later.
	EXPECT_EQ(spGrid->m_lCodeBook[0 + (1 * 2 + 0) * 3], 1);
	EXPECT_EQ(spGrid->m_lCodeBook[2 + (0 * 2 + 1) * 3], 2);
	EXPECT_EQ(spGrid->m_lTileTiles[1].m_iTiles[1], 1);
	EXPECT_EQ(spGrid->m_lTileTiles[2].m_iTiles[12], 1);

	// Tile geometry of a grid with an origin.
	TPtr<CXR_BlockNav_GridBuilder> spAt = new CXR_BlockNav_GridBuilder;
	// -600 / 512 - 0.5 = -1.67 rounds to -2, so the origin lies at -1024, below the bound.
	spAt->Create(CBox3Dfp32(CVec3Dfp32(-600.0f, 0.0f, 0.0f), CVec3Dfp32(300.0f, 100.0f, 100.0f)), 8.0f);
	ASSERT_EQ(spAt->Origin.x, -1024.0f);
	// The box reaches past the grid on x and z, so both ends are clamped as well as rounded: -2000
	// becomes tile 0 and 5000 becomes tile 3, the last one.
	const CXR_BlockNav_TileBox Range = spAt->GetTileRange(CBox3Dfp32(CVec3Dfp32(-2000.0f, 10.0f, 127.0f), CVec3Dfp32(-768.0f, 130.0f, 5000.0f)));
	EXPECT_EQ(Range.m_Min, TVector3Int32(0, 0, 0));
	EXPECT_EQ(Range.m_Max, TVector3Int32(2, 1, 3)); // -768 is on a tile edge: 1.5 rounds to 2
	const CBox3Dfp32 Bound = spAt->GetTileBound(TVector3Int32(2, 0, 1));
	// Tile 2 starts at -1024 + 2 * 128 = -768 and is 128 units wide.
	EXPECT_EQ(Bound.m_Min.x, -768.0f);
	EXPECT_EQ(Bound.m_Max.x, -640.0f);
	EXPECT_EQ(Bound.m_Min.z, 128.0f);
	EXPECT_EQ(spAt->GetTileCellPos(TVector3Int32(2, 0, 1)), TVector3Int32(32, 0, 16));
	EXPECT_EQ(spAt->GetCellSize().y, 8.0f);
	// 4 * 8 = 32 is the lower corner of the cell, not its middle.
	EXPECT_EQ(spAt->GetCellPosition(TVector3Int32(2, 3, 4)).z, 32.0f);
}

TEST(BlockNavBuilder, HashedSearchesTakeTheFirstEqualElement)
{
	// Random steps over a small pool of planes, so planes, tiles and tile-tiles recur;
	// the builder must end where the linear searches of the same steps end.
	for (uint32 Seed = 1; Seed <= 4; Seed++)
	{
		std::mt19937 Rand(Seed);
		TPtr<CXR_BlockNav_GridBuilder> spGrid = Builder(TVector3Int32(2, 2, 2));
		// Takes its dimensions from the builder, so that the two position arrays can be compared
		// byte for byte later.
		CLinearBuilder Ref(spGrid->m_TileGridDim);
		// The uniform planes are in the pool so that zero planes get trimmed and the two first
		// tiles are hit again.
		std::vector<CXR_BlockNav_BitPlane> lPool = {Uniform(0), Uniform(0xFF)};
		for (int i = 0; i < 5; i++)
			lPool.push_back(RandomPlane(Rand));
		for (int Step = 0; Step < 600; Step++)
		{
			// Drawn once and given to both builders, so they take identical steps.
			const TVector3Int32 t(int(Rand() % 8), int(Rand() % 8), int(Rand() % 8));
			if (Rand() % 4 == 0)
			{
				// Chosen among the tiles that exist so far, as SetTileIndex refuses a number
				// beyond them.
				const int iTile = int(Rand() % Ref.m_lTiles.size());
				spGrid->SetTileIndex(t, iTile);
				Ref.m_lTileIndex[Ref.Pos(t)] = uint16(iTile);
				continue;
			}
			CXR_BlockNav_BitPlane lPlanes[8];
			const int n = 1 + int(Rand() % 8);
			for (int j = 0; j < n; j++)
				lPlanes[j] = lPool[Rand() % lPool.size()];
			// Stops at the first step whose tile numbers differ, as the later steps would then
			// differ as a consequence.
			ASSERT_EQ(spGrid->SetTile(t, lPlanes, n), Ref.SetTile(t, lPlanes, n)) << Seed << " " << Step;
		}
		ASSERT_EQ(spGrid->m_lTiles.Len(), int(Ref.m_lTiles.size()));
		for (size_t i = 0; i < Ref.m_lTiles.size(); i++)
			EXPECT_TRUE(spGrid->m_lTiles[int(i)] == Ref.m_lTiles[i]) << i;
		ASSERT_EQ(spGrid->m_lBitPlaneIndices.Len(), int(Ref.m_lIndices.size()));
		// Both arrays hold 16-bit values, hence two bytes for each element.
		EXPECT_EQ(memcmp(spGrid->m_lBitPlaneIndices.GetBasePtr(), Ref.m_lIndices.data(), Ref.m_lIndices.size() * 2), 0);
		ASSERT_EQ(spGrid->m_lUniqueBitPlanes.Len(), int(Ref.m_lPlanes.size()));
		for (size_t i = 0; i < Ref.m_lPlanes.size(); i++)
			EXPECT_TRUE(spGrid->m_lUniqueBitPlanes[int(i)] == Ref.m_lPlanes[i]) << i;
		EXPECT_EQ(memcmp(spGrid->m_lTileIndex.GetBasePtr(), Ref.m_lTileIndex.data(), Ref.m_lTileIndex.size() * 2), 0);

		// Tile-tiles: the linear search over the same positions.
		spGrid->Compile();
		std::vector<CXR_BlockNav_TileTile> lTT;
		std::vector<uint16> lCodeBook(8);
		// The loops run in the order in which Compile numbers tile-tiles, x outermost and z
		// innermost; another nesting would give the same tile-tiles different numbers.
		for (int x = 0; x < 2; x++)
			for (int y = 0; y < 2; y++)
				for (int z = 0; z < 2; z++)
				{
					CXR_BlockNav_TileTile TT;
					// Slot i splits into two bits for each axis: 27 = 3 + 2 * 4 + 1 * 16 is tile
					// (3, 2, 1) of the tile-tile.
					for (int i = 0; i < 64; i++)
						TT.m_iTiles[i] = Ref.m_lTileIndex[Ref.Pos(TVector3Int32(4 * x + (i & 3), 4 * y + ((i >> 2) & 3), 4 * z + (i >> 4)))];
					size_t k = 0;
					while (k < lTT.size() && !(lTT[k] == TT))
						k++;
					if (k == lTT.size())
						lTT.push_back(TT);
					lCodeBook[size_t(x + (z * 2 + y) * 2)] = uint16(k);
				}
		ASSERT_EQ(spGrid->m_lTileTiles.Len(), int(lTT.size()));
		for (size_t i = 0; i < lTT.size(); i++)
			EXPECT_TRUE(spGrid->m_lTileTiles[int(i)] == lTT[i]);
		EXPECT_EQ(memcmp(spGrid->m_lCodeBook.GetBasePtr(), lCodeBook.data(), 16), 0);
	}
}

// The 16-bit fields: tile indices, a tile's first plane index, plane numbers and
// tile-tile indices, each at its limit and one past it.
TEST(BlockNavBuilder, SixteenBitLimits)
{
	{
		TPtr<CXR_BlockNav_GridBuilder> spGrid = Builder(TVector3Int32(1, 1, 1));
		spGrid->m_lTiles.SetGrow(65536);
		// Records of no planes that differ in their first index are enough to fill the list, so no
		// real planes are needed. The count starts at 2 behind the uniform tiles.
		for (int i = 2; i < 65536; i++)
			ASSERT_EQ(spGrid->AddUniqueTile(CXR_BlockNav_Tile(0, i)), i);
		// A full list still finds a record it already has; just a new one is refused.
		EXPECT_EQ(spGrid->AddUniqueTile(CXR_BlockNav_Tile(0, 7)), 7);
		spGrid->SetTileIndex(TVector3Int32(0), 65535);
		EXPECT_EQ(spGrid->GetTileIndex(TVector3Int32(0)), 65535);
		EXPECT_EQ(MessageOf([&] { spGrid->AddUniqueTile(CXR_BlockNav_Tile(1, 0xFFFF)); }),
			"A navigation grid holds at most 65536 unique tiles.");
		// The refused record must not have been added before the error was raised.
		EXPECT_EQ(spGrid->m_lTiles.Len(), 65536);
	}
	{
		// 8191 tiles of 8 planes and one of 5 fill the indices up to 65535: the next tile
		// starts at 65535, the one after that would start past it.
		TPtr<CXR_BlockNav_GridBuilder> spGrid = Builder(TVector3Int32(8, 8, 8));
		spGrid->m_lUniqueBitPlanes.SetGrow(8192);
		spGrid->m_lBitPlaneIndices.SetGrow(65536);
		CXR_BlockNav_BitPlane lPlanes[8];
		// Planes 1 to 7 are ones, so trimming removes nothing and each tile adds exactly the
		// number of indices asked for.
		for (int j = 1; j < 8; j++)
			lPlanes[j] = Uniform(0xFF);
		// Makes plane 0 unique to i by storing the number in its first four bytes. The 1 in byte 4
		// keeps it apart from the zero plane when i is 0.
		auto Distinct = [&](int i) {
			lPlanes[0] = Uniform(0);
			memcpy(lPlanes[0].m_Bits, &i, sizeof(i));
			lPlanes[0].m_Bits[4] = 1;
		};
		int i = 0;
		for (; i < 8191; i++)
		{
			Distinct(i);
			// Spreads the tiles over the 32 x 32 x 32 positions; the last one, i = 8190, goes to
			// (30, 31, 7). Layer 31 stays free for the tiles below.
			spGrid->SetTile(TVector3Int32(i & 31, (i >> 5) & 31, i >> 10), lPlanes, 8);
		}
		Distinct(i++);
		spGrid->SetTile(TVector3Int32(0, 0, 31), lPlanes, 5);
		// 2 + 8191 * 8 + 5 = 65535.
		ASSERT_EQ(spGrid->m_lBitPlaneIndices.Len(), 65535);
		Distinct(i++);
		const int iLast = spGrid->SetTile(TVector3Int32(1, 0, 31), lPlanes, 2);
		// The limit applies to where a tile starts, not where it ends: this one uses indices 65535
		// and 65536, which leaves the next start at 65537.
		EXPECT_EQ(spGrid->m_lTiles[iLast].m_iBitPlaneIndex, 65535);
		Distinct(i++);
		EXPECT_EQ(MessageOf([&] { spGrid->SetTile(TVector3Int32(2, 0, 31), lPlanes, 2); }),
			"The tile at (2, 0, 31) would start at plane index 65537: a tile's first plane index is at most 65535.");
		// An equal tile still shares.
		Distinct(0);
		// Tile 2 was the first one made in the loop, with i = 0. Sharing adds no indices, so the
		// start limit doesn't come into it.
		EXPECT_EQ(spGrid->SetTile(TVector3Int32(3, 0, 31), lPlanes, 8), 2);
	}
	{
		TPtr<CXR_BlockNav_GridBuilder> spGrid = Builder(TVector3Int32(1, 1, 1));
		spGrid->m_lUniqueBitPlanes.SetGrow(65536);
		CXR_BlockNav_BitPlane Plane = Uniform(0);
		// The number in the first four bytes makes each plane new; 0 and 1 are taken by the
		// uniform planes.
		for (int i = 2; i < 65536; i++)
		{
			memcpy(Plane.m_Bits, &i, sizeof(i));
			ASSERT_EQ(spGrid->AddUniqueBitPlane(Plane), i);
		}
		// Byte 8 has been zero so far, so setting it gives a plane that isn't in the list, and the
		// search can't return an existing number.
		memcpy(Plane.m_Bits + 8, "x", 1);
		EXPECT_EQ(MessageOf([&] { spGrid->AddUniqueBitPlane(Plane); }), "A navigation grid holds at most 65536 unique bit planes.");
	}
	// 64 * 64 * 16 = 65536 tile-tiles just fit in 16-bit numbers; one more layer makes 69632.
	for (const int nZ : {16, 17})
	{
		// Every tile-tile position different: 64 x 64 x nZ tile-tiles.
		TPtr<CXR_BlockNav_GridBuilder> spGrid = Builder(TVector3Int32(64, 64, nZ));
		spGrid->m_lTileTiles.SetGrow(65536);
		for (int z = 0; z < nZ; z++)
			for (int y = 0; y < 64; y++)
				for (int x = 0; x < 64; x++)
				{
					// Numbers the positions from 0 up to 69631 in the larger grid, which needs 17
					// bits.
					const int i = x + 64 * (y + 64 * z);
					// Writes i in binary into the tile-tile: tile b is set to tile 1 where bit b
					// is set and stays tile 0 otherwise, so no two tile-tiles are equal. Bit 16
					// falls on slot 16, the first tile of the second layer.
					for (int b = 0; b < 17; b++)
						if (i & (1 << b))
							spGrid->SetTileIndex(TVector3Int32(4 * x + (b & 3), 4 * y + ((b >> 2) & 3), 4 * z + (b >> 4)), 1);
				}
		if (nZ == 16)
		{
			EXPECT_EQ(spGrid->Compile(), 2);
			EXPECT_EQ(spGrid->m_lTileTiles.Len(), 65536);
			// The last position, (63, 63, 15), is also the last one compiled, so it holds the
			// highest number a 16-bit field can take.
			EXPECT_EQ(spGrid->m_lCodeBook[65535], 65535);
		}
		else
			EXPECT_EQ(MessageOf([&] { spGrid->Compile(); }), "A navigation grid holds at most 65536 unique tile-tiles.");
	}
}
