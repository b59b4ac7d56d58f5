// The navigation grid: plane codes, the stored entries byte for byte, the cell lookup
// through the tile cache, and the reader on good, damaged and truncated grids.
#include "BlockNavTestSupport.h"

#include "FuzzSeeds.h"
#include "LogCapture.h"
#include "MRTC_ByteOrder.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

using namespace NBlockNavTest;
using NTestSupport::FunctionOf;
using NTestSupport::CByteBuilder;
using NTestSupport::MessageOf;

namespace
{
// Codes one plane from its root, the whole 16-cell cube at bit 0, and returns just the bytes the
// code touches. The coder's return value is taken as the length in bits and rounded up to bytes:
// 54 bits give (54 + 7) / 8 = 7 bytes.
CBytes CodeOf(const CXR_BlockNav_BitPlane& _Plane, int* _pBits = nullptr)
{
	// Zeroed so that the spare high bits of the last byte compare equal in the expected bytes. The
	// longest code measured below, the checkerboard's, needs 586 bytes, well within the buffer.
	uint8 Code[1536] = {};
	const int nBits = _Plane.CompressOcttree_r(TVector3Int32(0), 16, Code, 0);
	if (_pBits)
		*_pBits = nBits;
	return CBytes(Code, Code + (nBits + 7) / 8);
}

// Linear search by name that returns the first match, or nullptr when no entry has it. Most
// callers dereference the result directly, so they must ask for a name the written grid contains.
// The pointer goes stale once the vector reallocates.
const CEntry* Find(const std::vector<CEntry>& _lEntries, const std::string& _Name)
{
	for (const CEntry& e : _lEntries)
		if (e.m_Name == _Name)
			return &e;
	return nullptr;
}
// The same search for a list that may be edited; the constness of the vector picks the overload.
// The tests use it to damage an entry in place in their own copy of the list.
CEntry* Find(std::vector<CEntry>& _lEntries, const std::string& _Name)
{
	for (CEntry& e : _lEntries)
		if (e.m_Name == _Name)
			return &e;
	return nullptr;
}

// Counts the tiles a grid decodes.
class CCountingGrid : public CXR_BlockNav_Grid
{
public:
	// Running count that grows across lookups; a test sets it to 0 just before the lookups it
	// wants to measure.
	int m_nDecoded = 0;
	// Relies on the grid calling this hook once for each tile it decodes and not on a cache hit,
	// which makes cache behaviour visible from outside.
	void OnTileDecompressed(CXR_BlockNav_TileCacheEntry&) override { m_nDecoded++; }
};

// The message of reading the entries into a new grid ("" when it reads), which must
// then be empty.
std::string ReadError(const std::vector<CEntry>& _lEntries, std::string* _pFunction = nullptr)
{
	// A new grid for each call, so the emptiness check below can't be disturbed by what an earlier
	// read left behind.
	TPtr<CXR_BlockNav_Grid> spGrid = new CXR_BlockNav_Grid;
	std::string Message;
	// FunctionOf runs the read and yields the function named by the error, while the message comes
	// back through the pointer. Message stays empty when the read succeeds.
	const std::string Function = FunctionOf([&] { ReadGrid(*spGrid, FileOf(_lEntries)); }, &Message);
	if (_pFunction)
		*_pFunction = Function;
	if (!Message.empty())
	{
		// Lengths can't be negative, so a sum of 0 proves each of the six arrays empty. A read
		// that fails late, for instance in TILETILES, must therefore also drop the entries it had
		// already accepted.
		EXPECT_EQ(spGrid->m_lTiles.Len() + spGrid->m_lTileTiles.Len() + spGrid->m_lCodeBook.Len() + spGrid->m_lBitPlaneIndices.Len() +
				spGrid->m_BitPlanes.m_lData.Len() + spGrid->m_BitPlanes.m_lOffsets.Len(),
			0)
			<< Message;
		// The header is read first, so its dimensions must be undone as well; otherwise a lookup
		// could use dimensions with no tiles behind them.
		EXPECT_EQ(spGrid->CellGridDim, TVector3Int32(0)) << Message;
	}
	return Message;
}
} // namespace

TEST(BlockNavGrid, PlaneCodes)
{
	// Cell (x, y, z) is bit x + 16 y + 256 z, least significant first.
	CXR_BlockNav_BitPlane Plane;
	// The plane is cleared explicitly before single bits are set, so the byte checks below don't
	// depend on what a new plane holds.
	Plane.Fill(0);
	Plane.SetBit(3, 0, 0, 1);
	Plane.SetBit(9, 1, 0, 1);
	Plane.SetBit(0, 0, 2, 1);
	// Cell (3, 0, 0) is bit 3, which lies in byte 3 / 8 = 0 with the value 1 << 3 = 0x08.
	EXPECT_EQ(Plane.m_Bits[0], 0x08);
	EXPECT_EQ(Plane.m_Bits[3], 0x02); // bit 25
	EXPECT_EQ(Plane.m_Bits[64], 0x01); // bit 512
	EXPECT_EQ(Plane.GetBit(9, 1, 0), 1);
	EXPECT_EQ(Plane.GetBit(8, 1, 0), 0);

	int nBits = 0;
	// A uniform cube takes two bits: a 0 for "not split", then the value of its cells. Zeros give
	// 00, and ones give binary 10, which is 0x02 with the lowest bit first.
	EXPECT_EQ(CodeOf(PlaneOf([](int, int, int) { return 0; }), &nBits), CBytes({0x00}));
	EXPECT_EQ(nBits, 2);
	EXPECT_EQ(CodeOf(PlaneOf([](int, int, int) { return 1; })), CBytes({0x02}));
	// One set corner cell splits the cubes of 16, 8, 4 and 2 cells. The first three cost 1 + 7 * 2
	// = 15 bits each, with seven uniform children, and the last costs 1 + 8 single cells = 9, so 3
	// * 15 + 9 = 54. The four split bits and the set cell come first, hence 0x1F.
	EXPECT_EQ(CodeOf(PlaneOf([](int x, int y, int z) { return x + y + z == 0; }), &nBits),
		CBytes({0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
	EXPECT_EQ(nBits, 54);
	// In a checkerboard no cube of 2 or more cells is uniform, so each one splits: 1 + 8 + 64 +
	// 512 split bits plus 4096 cell bits make 4681.
	const CBytes Checker = CodeOf(PlaneOf([](int x, int y, int z) { return (x + y + z) & 1; }), &nBits);
	EXPECT_EQ(nBits, 4681);
	EXPECT_EQ(Checker.size(), 586u);

	// Codes of random planes, stored one after another, decode to the planes.
	std::mt19937 Rand(7);
	CXR_BlockNav_BitPlaneContainer Container;
	std::vector<CXR_BlockNav_BitPlane> lPlanes;
	for (int i = 0; i < 200; i++)
	{
		lPlanes.push_back(RandomPlane(Rand));
		// The returned number must follow the order of adding, because the loop below pairs plane
		// i of the container with lPlanes[i].
		EXPECT_EQ(Container.AddBitPlane(lPlanes.back()), i);
	}
	for (int i = 0; i < 200; i++)
	{
		CXR_BlockNav_BitPlane Out;
		// Filled with a mixed pattern first, so a decoder that writes just the ones, or just the
		// zeros, leaves wrong bits behind and fails the comparison.
		Out.Fill(0x5A);
		Container.DecompressBitPlane(i, Out);
		EXPECT_TRUE(Out == lPlanes[size_t(i)]) << i;
		// With a null output DecodeCode just measures the code. Its length in bits must match what
		// the coder reported for the same plane, which shows that the decoder stops exactly at the
		// end of one code although others follow.
		EXPECT_EQ(Container.DecodeCode(Container.m_lOffsets[i], nullptr), [&] {
			int n = 0;
			CodeOf(lPlanes[size_t(i)], &n);
			return n;
		}()) << i;
	}
}

TEST(BlockNavGrid, CodeLengthsAreCountedWithoutCoding)
{
	// The lengths of the codes above, counted, and those of random planes as their codes
	// take them.
	const struct
	{
		// A plain function pointer is enough because the lambdas in the table capture nothing.
		int (*m_pCell)(int, int, int);
		int m_nBits;
	} lCases[] = {
		{[](int, int, int) { return 0; }, 2},
		{[](int, int, int) { return 1; }, 2},
		{[](int x, int y, int z) { return int(x + y + z == 0); }, 54},
		{[](int x, int y, int z) { return (x + y + z) & 1; }, 4681},
	};
	// The count is checked first against the fixed lengths worked out for PlaneCodes, so an error
	// shared by counter and coder would still show.
	for (const auto& Case : lCases)
		EXPECT_EQ(PlaneOf(Case.m_pCell).GetOcttreeCodeBits(), Case.m_nBits);
	std::mt19937 Rand(11);
	for (int i = 0; i < 300; i++)
	{
		const CXR_BlockNav_BitPlane Plane = RandomPlane(Rand);
		int nBits = 0;
		CodeOf(Plane, &nBits);
		EXPECT_EQ(Plane.GetOcttreeCodeBits(), nBits) << i;
	}

	// A plane is zero only when none of its 512 bytes has a bit.
	CXR_BlockNav_BitPlane Plane;
	Plane.Fill(0);
	EXPECT_TRUE(Plane.IsZero());
	// The positions cover the first and last byte of the plane and both sides of an 8-byte border,
	// 7 and 8, so a test for zero that works in wider words can't skip an edge unnoticed.
	for (int iByte : {0, 7, 8, 255, 504, 511})
	{
		Plane.Fill(0);
		// Just the top bit of one byte is set, so the byte must be tested whole and not by its low
		// bits.
		Plane.m_Bits[iByte] = 0x80;
		EXPECT_FALSE(Plane.IsZero()) << iByte;
	}
}

TEST(BlockNavGrid, GoldenEntries)
{
	// The capture must exist before Create, which writes the log lines compared below.
	NTestSupport::CLogCapture Log;
	TPtr<CXR_BlockNav_GridBuilder> spGrid = new CXR_BlockNav_GridBuilder;
	// A cell of 8 units gives tiles of 16 cells = 128 units and tile-tiles of 4 tiles = 512 units.
	// The bound of 1000 x 1000 x 300 units then needs 2 x 2 x 1 tile-tiles, or 128 x 128 x 64
	// cells.
	spGrid->Create(CBox3Dfp32(CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(1000.0f, 1000.0f, 300.0f)), 8.0f);
	EXPECT_EQ(Log.Lines(), std::vector<std::string>({
							   "Creating navgrid.",
							   "        Bound: (0.000,0.000,0.000), (1000.000,1000.000,300.000)",
							   "        UnitsPerCell:     8.000000",
							   "        UnitsPerTile:     128.000000",
							   "        UnitsPerTileTile: 512.000000",
							   "        CellsPerUnit:     0.125000",
							   "        TilesPerUnit:     0.007813",
							   "        TileTilesPerUnit: 0.001953",
							   "        TileTileGridDim:  2, 2, 1",
							   "        CellGridDim:      128, 128, 64",
							   "        Origin:           (0.000,0.000,0.000)",
						   }));
	EXPECT_EQ(spGrid->Compile(), 2);
	const std::vector<CEntry> lEntries = EntriesOf(WriteGrid(*spGrid));
	ASSERT_EQ(lEntries.size(), 6u);
	// The order is part of the format: the reader searches forward from one entry to the next.
	const char* lNames[6] = {"GRIDDESC", "CODEBOOK", "COMPRESSEDBITPLANES", "BITPLANEINDICES", "TILES", "TILETILES"};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(lEntries[size_t(i)].m_Name, lNames[i]);

	// Layout of the 62 bytes: version at 0, tile-tile dimensions at 2, cell dimensions at 14,
	// origin at 26 and six scale factors from 38. The tests that damage GRIDDESC use these
	// offsets.
	CByteBuilder Desc;
	Desc.U16(0x0200).U32(2).U32(2).U32(1).U32(128).U32(128).U32(64).F32(0).F32(0).F32(0);
	Desc.F32(8.0f).F32(128.0f).F32(512.0f).F32(0.125f).F32(1.0f / 128.0f).F32(1.0f / 512.0f);
	ASSERT_EQ(Desc.m_Bytes.size(), 62u);
	EXPECT_EQ(lEntries[0].m_Data, Desc.m_Bytes);
	EXPECT_EQ(lEntries[0].m_User1, 0x0200);
	EXPECT_EQ(lEntries[0].m_User2, 0);

	// The others carry their counts and the version; all positions are tile-tile 0, of
	// 64 zeros; planes 0 and 1 code as 00 and 02.
	const int lCounts[6] = {0, 4, 2, 2, 2, 1};
	// GRIDDESC is left out because it carries its version in m_User1 and at the head of its data,
	// and has no count.
	for (int i = 1; i < 6; i++)
	{
		EXPECT_EQ(lEntries[size_t(i)].m_User1, lCounts[i]) << lNames[i];
		EXPECT_EQ(lEntries[size_t(i)].m_User2, 0x0200) << lNames[i];
	}
	EXPECT_EQ(lEntries[1].m_Data, CBytes(8, 0));
	// Two code bytes and two offsets are announced, then come the codes 00 and 02, then their byte
	// offsets 0 and 1. Each code starts on a whole byte although it uses two bits.
	EXPECT_EQ(lEntries[2].m_Data, CByteBuilder().U32(2).U32(2).U8(0x00).U8(0x02).U32(0).U32(1).m_Bytes);
	EXPECT_EQ(lEntries[3].m_Data, CBytes({0, 0, 1, 0}));
	// A tile record is 3 bytes: the number of planes, then the first plane index in 16 bits, low
	// byte first. The two tiles are (1, 0) and (1, 1).
	EXPECT_EQ(lEntries[4].m_Data, CBytes({1, 0, 0, 1, 1, 0}));
	EXPECT_EQ(lEntries[5].m_Data, CBytes(128, 0));

	// A bound edge on an odd tile-tile boundary rounds to the even one below: 1536 / 512
	// - 0.5 = 2.5 gives 2, -512 / 512 - 0.5 = -1.5 gives -2; 0 / 512 - 0.5 gives 0.
	spGrid->Create(CBox3Dfp32(CVec3Dfp32(1536.0f, 1537.0f, -512.0f), CVec3Dfp32(2000.0f, 2000.0f, 0.0f)), 8.0f);
	EXPECT_EQ(spGrid->Origin.x, 1024.0f);
	EXPECT_EQ(spGrid->Origin.y, 1536.0f);
	EXPECT_EQ(spGrid->Origin.z, -1024.0f);
	// An upper edge lying exactly on a boundary still takes the tile-tile above it: z runs from
	// tile-tile -2 to 0 inclusive, which makes 3.
	EXPECT_EQ(spGrid->TileTileGridDim, TVector3Int32(2, 1, 3));
}

TEST(BlockNavGrid, Lookup)
{
	TPtr<CXR_BlockNav_GridBuilder> spBuilt = SampleGrid();
	const CBytes File = WriteGrid(*spBuilt);
	TPtr<CCountingGrid> spGrid = new CCountingGrid;
	// The grid under test sees just the written bytes; the builder stays as an independent
	// reference for the expected cell values.
	ReadGrid(*spGrid, File);

	// Before Create there is no cache.
	std::string Message;
	// Reading doesn't set up the cache, so the lookup must fail with an error in DecompressTile
	// instead of indexing an empty cache.
	EXPECT_NE(FunctionOf([&] { spGrid->GetCellValue(TVector3Int32(0)); }, &Message).find("DecompressTile"), std::string::npos);
	EXPECT_EQ(Message, "Internal error.");

	// Every cell, and cells outside the grid read the clamped border cell.
	spGrid->Create(64);
	// The grid has 8 x 8 x 4 = 256 tiles against 64 cache entries, so the sweep below also
	// replaces entries and can't be served from a cache that holds the whole grid.
	const TVector3Int32 Dim = spGrid->CellGridDim;
	ASSERT_EQ(Dim, TVector3Int32(128, 128, 64));
	int nMismatch = 0, nValues[32] = {};
	for (int z = 0; z < Dim.z; z++)
		for (int y = 0; y < Dim.y; y++)
			for (int x = 0; x < Dim.x; x++)
			{
				const int v = spGrid->GetCellValue(TVector3Int32(x, y, z));
				nMismatch += (v != spBuilt->GetCellValue(TVector3Int32(x, y, z)));
				// The mask keeps the index inside the 32 counters even for a value above 31; the
				// mismatch count has already compared the full value.
				nValues[v & 31]++;
			}
	EXPECT_EQ(nMismatch, 0);
	// These counts guard the sample itself: it must contain blocked cells, plain cells and cells
	// with several planes, or the comparison would prove little.
	EXPECT_GT(nValues[0], 0);
	EXPECT_GT(nValues[1], 0);
	EXPECT_GT(nValues[31] + nValues[15] + nValues[7], 0);
	// Each axis is clamped on its own: (-5, 3, 200) becomes (0, 3, 63) in a grid of 128 x 128 x
	// 64. The int32 extremes must be clamped in the same way.
	for (const auto& [Out, In] : std::vector<std::pair<TVector3Int32, TVector3Int32>>{
			 {{-5, 3, 200}, {0, 3, 63}}, {{128, -1, 64}, {127, 0, 63}}, {{INT32_MIN, INT32_MAX, 30}, {0, 127, 30}}})
		EXPECT_EQ(spGrid->GetCellValue(Out), spGrid->GetCellValue(In));

	// A tile of 0 planes reads 0.
	const int iEmpty = 2;
	// The number 2 depends on how SampleGrid is built, so the test stops here if that tile ever
	// gains planes.
	ASSERT_EQ(spBuilt->m_lTiles[iEmpty].m_nBitPlanes, 0);
	int nEmptyTiles = 0;
	for (int z = 0; z < spBuilt->m_TileGridDim.z; z++)
		for (int y = 0; y < spBuilt->m_TileGridDim.y; y++)
			for (int x = 0; x < spBuilt->m_TileGridDim.x; x++)
				if (spBuilt->GetTileIndex(TVector3Int32(x, y, z)) == iEmpty)
				{
					nEmptyTiles++;
					// Cell (5, 9, 15) inside the tile: tile coordinates times 16 give its first
					// cell.
					EXPECT_EQ(spGrid->GetCellValue(TVector3Int32(16 * x + 5, 16 * y + 9, 16 * z + 15)), 0);
				}
	// Without this the loop would pass even if no position used the empty tile.
	EXPECT_GT(nEmptyTiles, 0);

	// With one entry, alternating between two tiles decodes every time and stays right.
	spGrid->Create(1);
	// Reset after Create, so just the lookups that follow are counted.
	spGrid->m_nDecoded = 0;
	// With 16 cells to a tile, a lies in tile (0, 0, 0) and b in tile (2, 4, 1), so the two
	// compete for the single entry.
	const TVector3Int32 a(3, 4, 5), b(40, 70, 20);
	const int va = spBuilt->GetCellValue(a), vb = spBuilt->GetCellValue(b);
	for (int i = 0; i < 10; i++)
	{
		EXPECT_EQ(spGrid->GetCellValue(a), va);
		EXPECT_EQ(spGrid->GetCellValue(b), vb);
	}
	EXPECT_EQ(spGrid->m_nDecoded, 20);
	// Cell x = 41 is still in tile 2 along x, and b was looked up last, so this is a hit and the
	// count stays at 20.
	spGrid->GetCellValue(TVector3Int32(b.x + 1, b.y, b.z));
	EXPECT_EQ(spGrid->m_nDecoded, 20);
}

TEST(BlockNavGrid, TheCacheClockIsRebasedInOrder)
{
	TPtr<CCountingGrid> spGrid = new CCountingGrid;
	ReadGrid(*spGrid, WriteGrid(*SampleGrid()));
	spGrid->Create(3);
	// One cell from each of four neighbouring tiles along x, one tile more than the cache can
	// hold.
	const TVector3Int32 A(0, 0, 0), B(16, 0, 0), C(32, 0, 0), D(48, 0, 0);
	// Each lookup stamps its entry with the clock and then advances it. Starting two below the
	// limit of 0x7FFF0000, A and B bring the clock exactly to the limit.
	spGrid->m_CacheClock = 0x7FFEFFFE;
	spGrid->GetCellValue(A);
	spGrid->GetCellValue(B);
	EXPECT_EQ(spGrid->m_CacheClock, 0x7FFF0000); // not yet above the limit
	spGrid->GetCellValue(C);
	// C takes the clock to 0x7FFF0001, above the limit, so 0x40000000 is subtracted from the clock
	// and from the stamps alike.
	EXPECT_EQ(spGrid->m_CacheClock, 0x3FFF0001);
	std::vector<int32> lStamps;
	for (int i = 0; i < 3; i++)
		lStamps.push_back(spGrid->m_lTileCache[i].m_LastUsed);
	// A's stamp 0x7FFEFFFE becomes 0x3FFEFFFE, and B and C follow one apart. Equal subtraction
	// keeps the order, on which the choice of the oldest entry depends.
	EXPECT_EQ(lStamps, std::vector<int32>({0x3FFEFFFE, 0x3FFEFFFF, 0x3FFF0000}));

	// The oldest, A, gives way to D; B and C stay cached.
	spGrid->m_nDecoded = 0;
	spGrid->GetCellValue(D);
	// Entry 0 held A; x = 48 lies in tile 48 / 16 = 3.
	EXPECT_EQ(spGrid->m_lTileCache[0].m_TilePos[0], 3u);
	spGrid->GetCellValue(B);
	spGrid->GetCellValue(C);
	EXPECT_EQ(spGrid->m_nDecoded, 1);
	// A was replaced by D, so it has to be decoded again, which confirms that it was the one
	// dropped.
	spGrid->GetCellValue(A);
	EXPECT_EQ(spGrid->m_nDecoded, 2);

	// Small stamps become 0.
	spGrid->m_CacheClock = 0x7FFF0000;
	// This stamp is smaller than the 0x40000000 to be subtracted and would turn negative, so it is
	// held at 0. The lookup of C is a hit, yet it still advances the clock and sets off the
	// rebase.
	spGrid->m_lTileCache[1].m_LastUsed = 0x30000000;
	spGrid->GetCellValue(C);
	EXPECT_EQ(spGrid->m_lTileCache[1].m_LastUsed, 0);
	EXPECT_EQ(spGrid->m_CacheClock, 0x3FFF0001);
	EXPECT_EQ(MessageOf([&] { spGrid->Create(0x8000); }), "A tile cache of 32768 entries was asked for: 0 to 32767 are possible.");
}

TEST(BlockNavGrid, ReadingMissingEntriesAndVersions)
{
	const std::vector<CEntry> lGood = EntriesOf(WriteGrid(*SampleGrid()));
	// The undamaged entries must read first, or the errors expected below could come from the
	// sample itself.
	EXPECT_EQ(ReadError(lGood), "");

	struct CMissing
	{
		const char* m_pEntry;
		const char* m_pMessage;
	};
	for (const CMissing& c : {CMissing{"GRIDDESC", "No GRIDDESC entry."}, CMissing{"CODEBOOK", "No CODEBOOK entry."},
			 CMissing{"COMPRESSEDBITPLANES", "No BITPLANES entry."}, CMissing{"BITPLANEINDICES", "No BITPLANEINDICES entry."},
			 CMissing{"TILES", "No TILES entry."}, CMissing{"TILETILES", "No TILETILES entry."}})
	{
		// The list is rebuilt without the one entry and the others keep their order, so the
		// missing entry is the sole cause of the error.
		std::vector<CEntry> l;
		for (const CEntry& e : lGood)
			if (e.m_Name != c.m_pEntry)
				l.push_back(e);
		EXPECT_EQ(ReadError(l), c.m_pMessage);
	}
	// The search runs forward only: entries out of order are not found.
	std::vector<CEntry> lSwapped = lGood;
	// With CODEBOOK now behind the planes, the reader finds it at position 2 and looks for the
	// planes after it, where there are none.
	std::swap(lSwapped[1], lSwapped[2]);
	EXPECT_EQ(ReadError(lSwapped), "No BITPLANES entry.");
	// The first swap is undone so that the next case has a single disorder. With GRIDDESC last,
	// nothing follows it and CODEBOOK is the first entry missed.
	std::swap(lSwapped[1], lSwapped[2]);
	std::swap(lSwapped[0], lSwapped[5]);
	EXPECT_EQ(ReadError(lSwapped), "No CODEBOOK entry.");

	struct CVersion
	{
		const char* m_pEntry;
		const char* m_pMessage;
		const char* m_pFunction;
	};
	for (const CVersion& c : {CVersion{"GRIDDESC", "Invalid version: 0201", "CXR_BlockNav_Grid::Read"},
			 CVersion{"CODEBOOK", "Unsupported codebook version 0201", "Read"},
			 CVersion{"COMPRESSEDBITPLANES", "Invalid version: 0201", "CXR_BlockNav_BitPlaneContainer::Read"},
			 CVersion{"BITPLANEINDICES", "Unsupported bitplane index version 0201", "Read"},
			 CVersion{"TILES", "Invalid version: 0201", "CXR_BlockNav_Tile::Read"},
			 CVersion{"TILETILES", "Invalid version: 0201", "CXR_BlockNav_TileTile::Read"}})
	{
		std::vector<CEntry> l = lGood;
		CEntry* pEntry = Find(l, c.m_pEntry);
		// GRIDDESC is checked by the version in its data, stored low byte first: changing 00 02 to
		// 01 02 makes 0x0201. The other entries carry theirs in m_User2.
		if (std::string(c.m_pEntry) == "GRIDDESC")
			pEntry->m_Data[0] = 0x01;
		else
			pEntry->m_User2 = 0x0201;
		std::string Function;
		EXPECT_EQ(ReadError(l, &Function), c.m_pMessage) << c.m_pEntry;
		// The function name shows which reader refused the version, as several of them share the
		// same message.
		EXPECT_NE(Function.find(c.m_pFunction), std::string::npos) << Function;
	}
}

TEST(BlockNavGrid, ReadingRefusesWhatDoesNotFit)
{
	const std::vector<CEntry> lGood = EntriesOf(WriteGrid(*SampleGrid()));
	// Each edit works on its own copy of the good entries, so damage from one case can't reach the
	// next.
	auto Edited = [&](const char* _pEntry, const std::function<void(CEntry&)>& _Edit) {
		std::vector<CEntry> l = lGood;
		_Edit(*Find(l, _pEntry));
		return ReadError(l);
	};
	auto SetU16 = [](CBytes& _b, size_t _Pos, uint16 _v) { MRTC_StoreLE16(&_b[_Pos], _v); };
	auto SetU32 = [](CBytes& _b, size_t _Pos, uint32 _v) { MRTC_StoreLE32(&_b[_Pos], _v); };
	const CEntry& Planes = *Find(lGood, "COMPRESSEDBITPLANES");
	// The planes entry opens with two 32-bit counts, code bytes and planes. The codes start at
	// byte 8 and the offsets at byte 8 + nCode.
	const uint32 nCode = MRTC_LoadLE32(&Planes.m_Data[0]), nPlanes = MRTC_LoadLE32(&Planes.m_Data[4]);
	const int nTiles = Find(lGood, "TILES")->m_User1;
	const std::string P = "Invalid navigation grid: ";

	struct CCase
	{
		std::string m_Message;
		std::function<void(CEntry&)> m_Edit;
		const char* m_pEntry;
	};
	// Numbers that depend on the sample are computed from the good entries. Edits use record
	// offsets: the count of tile 2 is at byte 2 * 3 = 6, and the first index of tile 3 at 3 * 3 +
	// 1 = 10. That index is set so that first + count - 1 is 65535.
	const std::vector<CCase> lCases = {
		{P + "GRIDDESC: 61 bytes, 62 expected.", [](CEntry& e) { e.m_Data.pop_back(); }, "GRIDDESC"},
		{P + "GRIDDESC: tile-tile dimensions 0, 2, 1 with cell dimensions 128, 128, 64.", [&](CEntry& e) { SetU32(e.m_Data, 2, 0); }, "GRIDDESC"},
		{P + "GRIDDESC: tile-tile dimensions 2, 2, 1 with cell dimensions 128, 127, 64.", [&](CEntry& e) { SetU32(e.m_Data, 18, 127); }, "GRIDDESC"},
		{P + "GRIDDESC: 33554431 x 33554431 x 1 tile-tiles are too many.", [&](CEntry& e) {
			 // The cell dimensions are raised along with the tile-tiles, 33554431 * 64 =
			 // 0x7FFFFFC0, so the check that they agree passes and the size check is the one
			 // reached. The product of the dimensions is far beyond 32 bits.
			 SetU32(e.m_Data, 2, 0x1FFFFFF), SetU32(e.m_Data, 6, 0x1FFFFFF), SetU32(e.m_Data, 14, 0x7FFFFFC0), SetU32(e.m_Data, 18, 0x7FFFFFC0);
		 }, "GRIDDESC"},
		{P + "CODEBOOK: 3 values for 4 tile-tile positions.", [](CEntry& e) { e.m_User1 = 3; }, "CODEBOOK"},
		{P + "CODEBOOK: 2147483647 values do not fit in 8 bytes.", [](CEntry& e) { e.m_User1 = 0x7FFFFFFF; }, "CODEBOOK"},
		{P + "CODEBOOK: -1 values do not fit in 8 bytes.", [](CEntry& e) { e.m_User1 = -1; }, "CODEBOOK"},
		{P + "CODEBOOK: position 2 names tile-tile 9 of " + std::to_string(Find(lGood, "TILETILES")->m_User1) + ".",
			[&](CEntry& e) { SetU16(e.m_Data, 4, 9); }, "CODEBOOK"},
		{P + "COMPRESSEDBITPLANES: " + std::to_string(nCode + 1) + " code bytes and " + std::to_string(nPlanes) + " offsets do not fit in " +
				std::to_string(Planes.m_Data.size()) + " bytes.",
			[&](CEntry& e) { SetU32(e.m_Data, 0, nCode + 1); }, "COMPRESSEDBITPLANES"},
		{P + "COMPRESSEDBITPLANES: 4294967295 code bytes and " + std::to_string(nPlanes) + " offsets do not fit in " +
				std::to_string(Planes.m_Data.size()) + " bytes.",
			[&](CEntry& e) { SetU32(e.m_Data, 0, 0xFFFFFFFF); }, "COMPRESSEDBITPLANES"},
		{P + "COMPRESSEDBITPLANES: the entry holds 7 bytes, no counts.", [](CEntry& e) { e.m_Data.resize(7); }, "COMPRESSEDBITPLANES"},
		{P + "COMPRESSEDBITPLANES: plane 1 starts at byte " + std::to_string(nCode) + " of " + std::to_string(nCode) + ".",
			[&](CEntry& e) { SetU32(e.m_Data, 8 + nCode + 4, nCode); }, "COMPRESSEDBITPLANES"},
		// The last code cut short: the code data ends before it does.
		{P + "COMPRESSEDBITPLANES: the code of plane " + std::to_string(nPlanes - 1) + " runs past the data.",
			[&](CEntry& e) {
				// The last code keeps just its first byte. The offsets stay valid, since the last
				// one still points inside the shortened data, so the error has to come from
				// walking the code.
				const uint32 Last = MRTC_LoadLE32(&e.m_Data[8 + nCode + 4 * (nPlanes - 1)]);
				CBytes Code(e.m_Data.begin() + 8, e.m_Data.begin() + 8 + Last + 1);
				// Codes and offsets are copied out before the clear, since both come from the data
				// being replaced.
				CBytes Offsets(e.m_Data.begin() + 8 + nCode, e.m_Data.end());
				e.m_Data.clear();
				CBytes Head(8);
				// The byte count is lowered to match, so the size check passes and the reader gets
				// as far as the codes.
				SetU32(Head, 0, uint32(Code.size()));
				SetU32(Head, 4, nPlanes);
				e.m_Data = Head;
				e.m_Data.insert(e.m_Data.end(), Code.begin(), Code.end());
				e.m_Data.insert(e.m_Data.end(), Offsets.begin(), Offsets.end());
			},
			"COMPRESSEDBITPLANES"},
		{P + "BITPLANEINDICES: index 3 names plane " + std::to_string(nPlanes) + " of " + std::to_string(nPlanes) + ".",
			[&](CEntry& e) { SetU16(e.m_Data, 6, uint16(nPlanes)); }, "BITPLANEINDICES"},
		{P + "TILES: tile 2 has 9 planes, at most 8 are possible.", [](CEntry& e) { e.m_Data[6] = 9; }, "TILES"},
		{P + "TILES: the planes of tile 3 run to index 65535 of " + std::to_string(Find(lGood, "BITPLANEINDICES")->m_User1) + ".",
			[&](CEntry& e) { SetU16(e.m_Data, 10, 0xFFFF - uint16(e.m_Data[9]) + 1); }, "TILES"},
		{P + "TILES: 100000 tiles do not fit in " + std::to_string(3 * nTiles) + " bytes.", [](CEntry& e) { e.m_User1 = 100000; }, "TILES"},
		{P + "TILETILES: tile-tile 0 names tile " + std::to_string(nTiles) + " of " + std::to_string(nTiles) + ".",
			[&](CEntry& e) { SetU16(e.m_Data, 2, uint16(nTiles)); }, "TILETILES"},
		{P + "TILETILES: 2000000000 tile-tiles do not fit in " + std::to_string(Find(lGood, "TILETILES")->m_Data.size()) + " bytes.",
			[](CEntry& e) { e.m_User1 = 2000000000; }, "TILETILES"},
	};
	// The whole message is compared, so each case must be caught by its own check and not by an
	// earlier or later one.
	for (const CCase& c : lCases)
		EXPECT_EQ(Edited(c.m_pEntry, c.m_Edit), c.m_Message);
}

TEST(BlockNavGrid, EveryTruncationIsAClearError)
{
	// A sample of its own, since the file is read again once for each of its bytes.
	TPtr<CXR_BlockNav_GridBuilder> spBuilt = SampleGrid(3);
	const CBytes File = WriteGrid(*spBuilt);
	NTestSupport::KeepFuzzSeed("fuzz_NavGrid", "grid.xdf", File);

	// The whole file cut short.
	int nRead = 0;
	// Runs from the empty file to one byte short; the complete file is read separately at the end.
	for (size_t n = 0; n < File.size(); n++)
	{
		const CBytes Cut(File.begin(), File.begin() + std::ptrdiff_t(n));
		TPtr<CXR_BlockNav_Grid> spGrid = new CXR_BlockNav_Grid;
		// An empty message means that the cut file was accepted, which is what gets counted.
		nRead += MessageOf([&] { ReadGrid(*spGrid, Cut); }).empty() ? 1 : 0;
	}
	EXPECT_EQ(nRead, 0);

	// Each entry's data cut short in a file that is otherwise whole.
	const std::vector<CEntry> lGood = EntriesOf(File);
	for (size_t i = 0; i < lGood.size(); i++)
		for (size_t n = 0; n < lGood[i].m_Data.size(); n++)
		{
			std::vector<CEntry> l = lGood;
			// The counts in m_User1 and m_User2 stay as they were, so the reader has to compare
			// them with the bytes that are really there.
			l[i].m_Data.resize(n);
			EXPECT_NE(ReadError(l), "") << lGood[i].m_Name << " " << n;
		}

	// What reads is the grid that was written.
	TPtr<CXR_BlockNav_Grid> spGrid = new CXR_BlockNav_Grid;
	ReadGrid(*spGrid, File);
	// Eight entries hold one row of 8 tiles along x, so the sweep also replaces tiles.
	spGrid->Create(8);
	int nMismatch = 0;
	// Steps of 3 in z still visit each of the four tile layers while saving two thirds of the
	// lookups.
	for (int z = 0; z < 64; z += 3)
		for (int y = 0; y < 128; y++)
			for (int x = 0; x < 128; x++)
				nMismatch += spGrid->GetCellValue(TVector3Int32(x, y, z)) != spBuilt->GetCellValue(TVector3Int32(x, y, z));
	EXPECT_EQ(nMismatch, 0);
	// Writing what was read must give the same bytes, so reading loses nothing the file stores.
	EXPECT_EQ(WriteGrid(*spGrid), File);
}
