// The block-navigation grid: a voxel map of a compiled world whose cells carry a
// value of at most 8 bits (bit 0 free, bit 1 traversable, bit 2 slippery, bit 3 no
// entry).
//
// Storage shares at three levels: cells form tiles of 16x16x16, tiles form tile-tiles
// of 4x4x4. Equal tile-tiles, tiles and bit planes are stored once; a tile is a stack
// of up to 8 bit planes (plane j holds bit j of every cell), each unique plane stored
// octree-coded. A lookup walks codebook -> tile-tile -> tile and decodes the tile's
// planes into a small cache of decoded tiles, replaced least recently used first.
//
// - CXR_BlockNav_GridLayout: sizes, origin and scales of a grid, and the 62-byte
//   "GRIDDESC" record.
// - CXR_BlockNav_Grid: the grid, its tile cache and cell lookup, and its six entries
//   in a data file ("GRIDDESC", "CODEBOOK", "COMPRESSEDBITPLANES", "BITPLANEINDICES",
//   "TILES", "TILETILES", in that order).
// - CXR_BlockNav_GridBuilder: a grid under construction, filled tile by tile and then
//   compiled into an ordinary grid.
//
// The reader is safe on untrusted data: every count, dimension, index, offset and
// code is checked against what the entries hold; a bad grid raises a CCException that
// names the entry ("Invalid navigation grid: ...") and leaves the grid empty.
// A grid is used by one thread at a time: even a lookup changes the cache.
#ifndef XRBLOCKNAV_H
#define XRBLOCKNAV_H

#include "MDA_ThinArray.h"
#include "MDA_Vector.h"
#include "MMath_Shapes.h"
#include "Mrtc.h"

#include <memory>

class CCFile;
class CDataFile;

enum
{
	XR_BLOCKNAV_VERSION = 0x0200,       // every entry of a stored grid
	XR_BLOCKNAV_GRIDDESC_SIZE = 62,     // bytes of the "GRIDDESC" record
	XR_BLOCKNAV_TILE_SIZE = 3,          // bytes of a stored tile
	XR_BLOCKNAV_TILETILE_SIZE = 128,    // bytes of a stored tile-tile
	XR_BLOCKNAV_MAXPLANES = 8,          // bit planes of a tile
	XR_BLOCKNAV_PLANE_BYTES = 512,      // 16^3 cells, one bit each
	XR_BLOCKNAV_MAXCODE_BYTES = 586,    // octree code of a fully divided plane
	XR_BLOCKNAV_TILEHASH_SIZE = 4096,   // bucket heads of the tile cache
	XR_BLOCKNAV_MAXCACHE = 0x7FFF,      // cache entries: the links are int16
	XR_BLOCKNAV_MAXINDEX16 = 0xFFFF,    // largest value of a 16-bit index field
	XR_BLOCKNAV_MAXFACTSETS = 256,      // sets of tile facts (1024 slots, 4.8 MB) at most
};

// Cell values.
enum
{
	XR_CELL_FREE = 1,
	XR_CELL_TRAVERSABLE = 2,
	XR_CELL_SLIPPERY = 4,
	XR_CELL_NOENTRY = 8,
};

// ---------------------------------------------------------------------------------
// CXR_BlockNav_GridLayout: the sizes of a grid. Cell (0, 0, 0)'s minimum corner lies
// at Origin; the grid covers whole tile-tiles.
// ---------------------------------------------------------------------------------
class CXR_BlockNav_GridLayout
{
public:
	TVector3Int32 TileTileGridDim; // grid size in tile-tiles
	TVector3Int32 CellGridDim;     // TileTileGridDim * 64
	CVec3Dfp32 Origin;
	fp32 UnitsPerCell;
	fp32 UnitsPerTile;      // 16 * UnitsPerCell
	fp32 UnitsPerTileTile;  // 64 * UnitsPerCell
	fp32 CellsPerUnit;      // 1 / UnitsPerCell
	fp32 TilesPerUnit;      // 1 / UnitsPerTile
	fp32 TileTilesPerUnit;  // 1 / UnitsPerTileTile

	// An empty layout: no cells, unit scales.
	CXR_BlockNav_GridLayout();

	// Covers _Bound with whole tile-tiles of cells of _CellSize (> 0) units and writes
	// the "Creating navgrid." block to the system log. A bound edge on a tile-tile
	// boundary rounds ties to even, so such a grid may start one tile-tile lower.
	void Init(const CBox3Dfp32& _Bound, fp32 _CellSize);

	// The "GRIDDESC" record. Read answers the version it found after checking it
	// ("Invalid version: %.4x" from "CXR_BlockNav_Grid::Read" otherwise); it checks
	// nothing else.
	uint16 Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
};

// One unique tile: plane j is the compressed plane numbered by the bit-plane index
// list's element at m_iBitPlaneIndex + j. A tile of 0 planes reads 0 everywhere.
class CXR_BlockNav_Tile
{
public:
	uint8 m_nBitPlanes;
	uint16 m_iBitPlaneIndex;

	CXR_BlockNav_Tile() : m_nBitPlanes(0), m_iBitPlaneIndex(0) {}
	CXR_BlockNav_Tile(int _nPlanes, int _iFirst) : m_nBitPlanes(uint8(_nPlanes)), m_iBitPlaneIndex(uint16(_iFirst)) {}
	bool operator==(const CXR_BlockNav_Tile& _Other) const
	{
		return m_nBitPlanes == _Other.m_nBitPlanes && m_iBitPlaneIndex == _Other.m_iBitPlaneIndex;
	}

	// Three bytes: the plane count, then the first index. Read checks the version only.
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// One unique tile-tile: the tile index of tile (tx, ty, tz) (each 0-3) at
// tx + 4 ty + 16 tz.
class CXR_BlockNav_TileTile
{
public:
	uint16 m_iTiles[64];

	bool operator==(const CXR_BlockNav_TileTile& _Other) const;

	// 64 little-endian uint16. Read checks the version only.
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// One bit per cell of a tile: cell (x, y, z) is bit n = x + 16 y + 256 z, in byte n >> 3
// at bit n & 7 (least significant first).
class CXR_BlockNav_BitPlane
{
public:
	uint8 m_Bits[XR_BLOCKNAV_PLANE_BYTES];

	int GetBit(int _x, int _y, int _z) const
	{
		const int n = _x + (_y << 4) + (_z << 8);
		return (m_Bits[n >> 3] >> (n & 7)) & 1;
	}
	void SetBit(int _x, int _y, int _z, int _Value)
	{
		const int n = _x + (_y << 4) + (_z << 8);
		m_Bits[n >> 3] = uint8((m_Bits[n >> 3] & ~(1 << (n & 7))) | ((_Value & 1) << (n & 7)));
	}
	void Fill(uint8 _Byte);
	bool IsZero() const;
	bool operator==(const CXR_BlockNav_BitPlane& _Other) const;

	// Writes the octree code of the cube at _Origin (cell coordinates) of edge _Size
	// into _pCode from bit _iBit on (the bits it covers must be zero) and answers the
	// number of bits written. A whole plane is the cube (0, 0, 0) of edge 16: at most
	// 4681 bits. "Internal error." for a cube that would divide below one cell.
	int CompressOcttree_r(const TVector3Int32& _Origin, int _Size, uint8* _pCode, int _iBit) const;
	// The number of bits CompressOcttree_r writes for the whole plane, counted from the
	// bottom up without writing the code.
	int GetOcttreeCodeBits() const;
};

// The unique planes of a grid, octree-coded, each code starting on a byte boundary.
class CXR_BlockNav_BitPlaneContainer : public CReferenceCount
{
public:
	TList_Vector<uint8> m_lData;    // the codes
	TList_Vector<uint32> m_lOffsets; // start byte of code i in m_lData

	int GetNumBitPlanes() const { return m_lOffsets.Len(); }
	// Codes the plane and appends it; answers its number.
	int AddBitPlane(const CXR_BlockNav_BitPlane& _Plane);
	// Decodes plane _iPlane into all 512 bytes of _Dest. A code that runs past the data
	// raises "Invalid navigation grid: ..." (a grid that was read has been checked).
	void DecompressBitPlane(int _iPlane, CXR_BlockNav_BitPlane& _Dest) const;
	// Bits taken by the code starting at byte _Offset of the data, -1 when it runs past
	// the end (_Dest, when not null, receives the plane).
	int DecodeCode(uint32 _Offset, CXR_BlockNav_BitPlane* _pDest) const;

	// The record of the "COMPRESSEDBITPLANES" entry: uint32 byte count b, uint32 plane
	// count p, b code bytes, p uint32 offsets. Read checks the version ("Invalid
	// version: %.4x") and that the counts fit the _MaxBytes bytes the entry holds, and
	// sizes nothing before.
	void Read(CCFile* _pFile, int _Version, int64 _MaxBytes = INT64_MAX);
	void Write(CCFile* _pFile) const;
};

// One decoded tile of the cache. A new entry is linked nowhere, holds tile
// (-1, -1, -1) and no planes.
class CXR_BlockNav_TileCacheEntry
{
public:
	int16 m_iHash;  // bucket, -1 = not linked
	int16 m_iPrev;  // previous entry of the bucket chain, -1 = none
	int16 m_iNext;  // next entry, -1 = none
	uint32 m_TilePos[3];
	int32 m_LastUsed;
	int32 m_nPlanes;
	CXR_BlockNav_BitPlane m_lPlanes[XR_BLOCKNAV_MAXPLANES];

	CXR_BlockNav_TileCacheEntry();
	// The value of cell (x, y, z) of the tile (each 0-15).
	int GetValue(int _x, int _y, int _z) const
	{
		const int n = _x + (_y << 4) + (_z << 8);
		const int iByte = n >> 3, Shift = n & 7;
		auto Bit = [&](int _j) { return ((m_lPlanes[_j].m_Bits[iByte] >> Shift) & 1) << _j; };
		// The plane counts of stored grids first (the builder keeps at least two).
		switch (m_nPlanes)
		{
		case 2: return Bit(0) | Bit(1);
		case 3: return Bit(0) | Bit(1) | Bit(2);
		case 4: return Bit(0) | Bit(1) | Bit(2) | Bit(3);
		default: break;
		}
		int Value = 0;
		for (int j = 0; j < m_nPlanes; j++)
			Value |= Bit(j);
		return Value;
	}
	// Bit _iPlane of the 16 cells x = 0 .. 15 of row (_y, _z) of the tile, x in bit x:
	// what GetValue gives for them (0 for a plane the tile does not have).
	uint32 GetPlaneRow(int _iPlane, int _y, int _z) const
	{
		if (_iPlane >= m_nPlanes)
			return 0;
		const uint8* p = m_lPlanes[_iPlane].m_Bits + 2 * (_y + 16 * _z);
		return uint32(p[0]) | (uint32(p[1]) << 8);
	}
};

// Facts the navigation derives from the cells of a tile and of the cells next to it
// (at most one tile away on every axis), built a row of 16 cells at a time when first
// asked; their meaning is their user's. A grid keeps them in slots of their own, so
// that they outlive the tile's stay in the cache where decoding a tile always gives the
// same cells; the grid forgets a tile's rows whenever the cells they were built from
// may change (see CXR_BlockNav_Grid::ForgetTileFactsAround).
class CXR_BlockNav_TileFacts
{
public:
	uint32 m_TilePos[3];       // the tile, (-1, -1, -1) for an unused slot
	int32 m_LastUsed;
	uint32 m_lRowKnown[8];     // bit r & 31 of word r >> 5: row r (y + 16 z) of m_lRows is built
	uint32 m_lCellsKnown[8];   // the same for the rows of m_lCells
	uint16 m_lRows[256];       // a bit per cell of a row, x in bit x
	uint8 m_lCells[4096];      // a byte per cell, at x + 16 y + 256 z

	void Forget()
	{
		for (int i = 0; i < 8; i++)
			m_lRowKnown[i] = m_lCellsKnown[i] = 0;
	}
};

// ---------------------------------------------------------------------------------
// CXR_BlockNav_Grid
// ---------------------------------------------------------------------------------
class CXR_BlockNav_Grid : public CReferenceCount, public CXR_BlockNav_GridLayout
{
	MRTC_DECLARE;

public:
	TList_Vector<uint16> m_lBitPlaneIndices; // a run of plane numbers per tile
	TList_Vector<uint16> m_lCodeBook;        // tile-tile of each tile-tile position
	TList_Vector<CXR_BlockNav_TileTile> m_lTileTiles;
	TList_Vector<CXR_BlockNav_Tile> m_lTiles;
	CXR_BlockNav_BitPlaneContainer m_BitPlanes;
	TThinArray<int16> m_lTileHash;           // bucket heads, -1 = empty
	TThinArray<CXR_BlockNav_TileCacheEntry> m_lTileCache;
	int32 m_CacheClock;
	// The entries of the last two tiles looked up, tried first (null: none): the tests of a
	// body often alternate between the tile of its feet and the one below or beside.
	CXR_BlockNav_TileCacheEntry* m_pLastEntry;
	CXR_BlockNav_TileCacheEntry* m_pPrevEntry;
	// Set by Create when this object's class keeps the lookup of this class (see
	// GetCellValueFast).
	bool m_bOwnLookup;
	// Decoded planes by compressed-plane number, direct mapped: a tile that comes back
	// into the cache is copied from here instead of being decoded again. Emptied by
	// Create, Read and Clear (the stored planes do not change in between).
	TThinArray<CXR_BlockNav_BitPlane> m_lDecodedPlanes;
	TThinArray<int32> m_liDecodedPlane; // the plane number each slot holds, -1 = none
	// The tile facts: 4 slots per set, twice as many sets as cache entries rounded up to
	// a power of two, at most XR_BLOCKNAV_MAXFACTSETS (Create sizes them: 512 slots,
	// 2.4 MB, for 64 entries), the set of a tile from the low bits of its coordinates so
	// that the tiles of a region spread over all sets. A grid of exactly this class
	// (m_bOwnLookup) decodes a tile to the same cells every time, so its facts stay when
	// the tile leaves the cache. m_nFactsForgotten counts the times facts were forgotten (Create,
	// Clear, ForgetTileFactsAround, ForgetAllTileFacts), so that a row built from cells
	// read meanwhile is not stored; m_nTilesDecoded counts the tiles decoded into the
	// cache.
	TThinArray<CXR_BlockNav_TileFacts> m_lTileFacts;
	int32 m_nFactSets;
	int32 m_FactsClock;
	// The slots GetTileFacts found last and the one before, tried first (null: none),
	// unstamped: a slot found through them counts as used no later than when they
	// found it.
	CXR_BlockNav_TileFacts* m_pLastFacts;
	CXR_BlockNav_TileFacts* m_pPrevFacts;
	uint32 m_nFactsForgotten;
	uint32 m_nTilesDecoded;

	CXR_BlockNav_Grid();

	// A cache of _nCacheEntries (0 to 32767) decoded tiles, all new. Call it with at
	// least one entry before the first lookup of a grid that was read.
	virtual void Create(int _nCacheEntries);
	// Called once a cache entry holds a newly decoded tile; does nothing here.
	virtual void OnTileDecompressed(CXR_BlockNav_TileCacheEntry& _Entry);
	// The value of a cell; a cell outside the grid reads the nearest border cell.
	virtual int GetCellValue(const TVector3Int32& _Cell);
	// What GetCellValue answers, for the hot loops of the navigation queries. A grid of
	// this class or of the game world's grid class keeps this class's lookup (Create
	// finds out), and a cell in the tile of the previous lookup is read inline, with the
	// same stamp and clock; any other class is asked through its own GetCellValue.
	int GetCellValueFast(int _x, int _y, int _z)
	{
		if (!m_bOwnLookup)
			return GetCellValue(TVector3Int32(_x, _y, _z));
		return LookupClamped(Clamp(_x, CellGridDim.x), Clamp(_y, CellGridDim.y), Clamp(_z, CellGridDim.z));
	}
	// The cell's minimum corner relative to the grid (Origin is not added).
	virtual CVec3Dfp32 GetCellPosition(const TVector3Int32& _Cell);
	// The six entries from the current directory of an open data file, each found by
	// searching forward from the previous one. Leaves the cache alone: Create follows.
	virtual void Read(CDataFile* _pDFile);
	// The six entries into the current directory of a data file being written.
	virtual void Write(CDataFile* _pDFile);
	using CXR_BlockNav_GridLayout::Read;
	using CXR_BlockNav_GridLayout::Write;

	// Decodes tile _iTile at tile coordinates _Tile into the least recently used cache
	// entry and answers the entry's index; "Internal error." with an empty cache.
	int DecompressTile(int _iTile, const TVector3Int32& _Tile);

	// Empties every list of the grid (the layout and the cache stay).
	void Clear();

	// The values of the cells (_x .. _x + 2, _y, _z), 8 bits each with _x's lowest: what
	// three GetCellValueFast calls answer, with the same stamps and clock, in one lookup
	// when the three lie inside the grid in one tile.
	uint32 GetCellRow3Fast(int _x, int _y, int _z)
	{
		if (m_bOwnLookup && _x >= 0 && _x + 2 < CellGridDim.x && (_x >> 4) == ((_x + 2) >> 4) && _y >= 0 &&
			_y < CellGridDim.y && _z >= 0 && _z < CellGridDim.z)
		{
			const uint32 v0 = uint32(LookupClamped(_x, _y, _z));
			CXR_BlockNav_TileCacheEntry* pEntry = m_pLastEntry; // the tile just read
			uint32 Row = v0;
			for (int k = 1; k < 3; k++)
			{
				pEntry->m_LastUsed = m_CacheClock++;
				if (m_CacheClock > 0x7FFF0000)
					RebaseClock();
				Row |= uint32(pEntry->GetValue((_x + k) & 15, _y & 15, _z & 15)) << (8 * k);
			}
			return Row;
		}
		return uint32(GetCellValueFast(_x, _y, _z)) | (uint32(GetCellValueFast(_x + 1, _y, _z)) << 8) |
			   (uint32(GetCellValueFast(_x + 2, _y, _z)) << 16);
	}

	// For a grid of the stock lookup: whether every cell of the box _x .. _x + 2,
	// _y .. _y + 2, _z .. _z + 3 is free (flag 1) without no entry (flag 8), read from
	// the planes of the one cached tile that holds the box (the tile counts as used once).
	// -1 when the box does not lie in one tile inside the grid, or for another class:
	// then ask cell by cell.
	int TestBlockAdmitsFast(int _x, int _y, int _z)
	{
		if (!m_bOwnLookup || _x < 0 || _y < 0 || _z < 0 || _x + 2 >= CellGridDim.x || _y + 2 >= CellGridDim.y ||
			_z + 3 >= CellGridDim.z || (_x >> 4) != ((_x + 2) >> 4) || (_y >> 4) != ((_y + 2) >> 4) ||
			(_z >> 4) != ((_z + 3) >> 4))
			return -1;
		LookupClamped(_x, _y, _z);
		const CXR_BlockNav_TileCacheEntry& Entry = *m_pLastEntry; // the tile just read
		if (Entry.m_nPlanes < 1)
			return 0;
		const uint8* pFree = Entry.m_lPlanes[0].m_Bits;
		const uint8* pNoEntry = Entry.m_nPlanes > 3 ? Entry.m_lPlanes[3].m_Bits : nullptr;
		const int Shift = _x & 15;
		for (int z = _z & 15; z < (_z & 15) + 4; z++)
			for (int y = _y & 15; y < (_y & 15) + 3; y++)
			{
				// Row y + 16 z of a plane: its 16 cells of x in two bytes.
				const int iRow = 2 * (y + 16 * z);
				if ((((uint32(pFree[iRow]) | (uint32(pFree[iRow + 1]) << 8)) >> Shift) & 7) != 7)
					return 0;
				if (pNoEntry && (((uint32(pNoEntry[iRow]) | (uint32(pNoEntry[iRow + 1]) << 8)) >> Shift) & 7) != 0)
					return 0;
			}
		return 1;
	}

	// For a grid of the stock lookup: the cached tile holding every cell of the box
	// _x0 .. _x1, _y0 .. _y1, _z0 .. _z1, looked up once (the tile counts as used once),
	// whose GetValue and GetPlaneRow then answer what GetCellValue gives for those cells.
	// Null when the box does not lie in one tile inside the grid, or for another class:
	// then ask cell by cell. The entry stays valid until the next lookup.
	const CXR_BlockNav_TileCacheEntry* GetTileOfBoxFast(int _x0, int _y0, int _z0, int _x1, int _y1, int _z1)
	{
		if (!m_bOwnLookup || _x0 < 0 || _y0 < 0 || _z0 < 0 || _x1 >= CellGridDim.x || _y1 >= CellGridDim.y ||
			_z1 >= CellGridDim.z || (_x0 >> 4) != (_x1 >> 4) || (_y0 >> 4) != (_y1 >> 4) || (_z0 >> 4) != (_z1 >> 4))
			return nullptr;
		LookupClamped(_x0, _y0, _z0);
		return m_pLastEntry; // the tile just read
	}

	// The facts of the tile at tile coordinates (_tx, _ty, _tz), null when no slot holds
	// them; with _bTake, a slot is taken for them when none does (the least recently
	// used of the tile's set, forgotten), null only when there are no slots.
	CXR_BlockNav_TileFacts* GetTileFacts(uint32 _tx, uint32 _ty, uint32 _tz, bool _bTake = false)
	{
		CXR_BlockNav_TileFacts* p = m_pLastFacts;
		if (p && p->m_TilePos[0] == _tx && p->m_TilePos[1] == _ty && p->m_TilePos[2] == _tz)
			return p;
		p = m_pPrevFacts;
		if (p && p->m_TilePos[0] == _tx && p->m_TilePos[1] == _ty && p->m_TilePos[2] == _tz)
		{
			m_pPrevFacts = m_pLastFacts;
			m_pLastFacts = p;
			return p;
		}
		return FindTileFacts(_tx, _ty, _tz, _bTake);
	}
	// Forgets the facts of the tiles at most one tile away from (_tx, _ty, _tz) on every
	// axis, the tile's own included: called whenever the cells of that tile may change
	// (a tile forgotten by the cache, and every tile leaving the cache of a grid whose
	// decoding may give other cells).
	void ForgetTileFactsAround(uint32 _tx, uint32 _ty, uint32 _tz);
	// Forgets every tile's facts.
	void ForgetAllTileFacts();

protected:
	CXR_BlockNav_TileFacts* FindTileFacts(uint32 _tx, uint32 _ty, uint32 _tz, bool _bTake);
	// A coordinate clamped into 0 .. _Dim - 1 (0 for an empty axis).
	static int32 Clamp(int32 _v, int32 _Dim)
	{
		const int32 c = _v > _Dim - 1 ? _Dim - 1 : _v;
		return c < 0 ? 0 : c;
	}
	// The lookup of a cell inside the grid: the tile of the previous lookup inline, the
	// rest (cache chains, decoding) in LookupCached.
	static bool Holds(const CXR_BlockNav_TileCacheEntry* _pEntry, uint32 _tx, uint32 _ty, uint32 _tz)
	{
		return _pEntry && _pEntry->m_TilePos[0] == _tx && _pEntry->m_TilePos[1] == _ty && _pEntry->m_TilePos[2] == _tz;
	}
	int LookupClamped(int32 _x, int32 _y, int32 _z)
	{
		const uint32 tx = uint32(_x >> 4), ty = uint32(_y >> 4), tz = uint32(_z >> 4);
		CXR_BlockNav_TileCacheEntry* pEntry = m_pLastEntry;
		if (!Holds(pEntry, tx, ty, tz))
		{
			pEntry = m_pPrevEntry;
			if (!Holds(pEntry, tx, ty, tz))
				return LookupCached(_x, _y, _z);
			m_pPrevEntry = m_pLastEntry;
			m_pLastEntry = pEntry;
		}
		pEntry->m_LastUsed = m_CacheClock++;
		if (m_CacheClock > 0x7FFF0000)
			RebaseClock();
		return pEntry->GetValue(_x & 15, _y & 15, _z & 15);
	}
	int LookupCached(int32 _x, int32 _y, int32 _z);
	// Moves the clock and every stamp back by 0x40000000 (those at most that become 0).
	void RebaseClock();
	// Decodes plane _iPlane into _Dest through the decoded-plane slots.
	void DecodePlane(int _iPlane, CXR_BlockNav_BitPlane& _Dest);
	void ForgetDecodedPlanes();
	void SizeDecodedPlanes();
	// The tile-tile index of the tile-tile holding cell _Cell (inside the grid).
	int GetTileTileIndex(const TVector3Int32& _Cell) const
	{
		return m_lCodeBook[((_Cell.z >> 6) * TileTileGridDim.y + (_Cell.y >> 6)) * TileTileGridDim.x + (_Cell.x >> 6)];
	}
	TVector3Int32 ClampCell(const TVector3Int32& _Cell) const;
	// Checks that everything read fits together; "Invalid navigation grid: ...".
	void CheckRead();
	// One entry holding a list of uint16 (count in the first user word, the version in
	// the second), found forward of the current one.
	void ReadIndexList(CDataFile* _pDFile, const char* _pEntry, const char* _pMissing, const char* _pVersionFormat,
		TList_Vector<uint16>& _lValues);
};

// An integer box of tile coordinates, both corners included.
class CXR_BlockNav_TileBox
{
public:
	TVector3Int32 m_Min;
	TVector3Int32 m_Max;
};

// ---------------------------------------------------------------------------------
// CXR_BlockNav_GridBuilder: create with a bound (Create) or another grid's layout
// (Create_2), set tiles (SetTile, SetTileIndex; a tile never set is tile 0), read them
// back if needed (GetCellValue, GetTile), then Compile once: the result is an ordinary
// grid that Write stores. Tile 0 is one all-zero plane, tile 1 one all-one plane.
//
// Sharing is exact: equal planes, tiles and tile-tiles are found through hashes of
// their contents, and the first equal element in insertion order is the one taken.
// The 16-bit fields of a stored grid are checked where they narrow: more than 65536
// unique planes, tiles or tile-tiles, or a tile whose first plane index passes 65535,
// raise an error naming the limit.
// ---------------------------------------------------------------------------------
class CXR_BlockNav_GridBuilder : public CXR_BlockNav_Grid
{
	MRTC_DECLARE;

public:
	TVector3Int32 m_TileGridDim;          // TileTileGridDim * 4
	TList_Vector<uint16> m_lTileIndex;   // tile of every tile position
	TList_Vector<CXR_BlockNav_BitPlane> m_lUniqueBitPlanes;

	CXR_BlockNav_GridBuilder();
	~CXR_BlockNav_GridBuilder();

	// Reads the uncompressed planes (no cache).
	int GetCellValue(const TVector3Int32& _Cell) override;

	// Sizes the tile grid (every position tile 0), forgets all planes and tiles and
	// makes tiles 0 and 1.
	virtual void Reset();
	// Copies a layout, then Reset.
	virtual void Create_2(const CXR_BlockNav_GridLayout& _Layout);
	// CXR_BlockNav_GridLayout::Init, then Reset.
	virtual void Create(const CBox3Dfp32& _Bound, fp32 _CellSize);
	using CXR_BlockNav_Grid::Create;
	// Builds the codebook and the unique tile-tiles and compresses every unique plane;
	// answers the number of unique planes.
	virtual int Compile();
	virtual int AddUniqueBitPlane(const CXR_BlockNav_BitPlane& _Plane);
	// The first tile with the same plane count and first index, else a new one. The
	// tile's run of plane indices must lie in the index list.
	virtual int AddUniqueTile(const CXR_BlockNav_Tile& _Tile);
	// The tile at _Tile (clamped into the tile grid): its record, and min(its planes,
	// _MaxPlanes) planes copied to _pDest; answers the count copied.
	virtual int GetTile(const TVector3Int32& _Tile, CXR_BlockNav_Tile& _Record, CXR_BlockNav_BitPlane* _pDest, int _MaxPlanes);
	// _Tile must lie in the tile grid.
	virtual int GetTileIndex(const TVector3Int32& _Tile);
	// Stores _nPlanes planes (1 to 8) at _Tile; trailing zero planes are dropped down to
	// two. Answers the tile index, an existing tile's when one has equal planes.
	virtual int SetTile(const TVector3Int32& _Tile, const CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes);
	// _iTile must be an existing tile.
	virtual void SetTileIndex(const TVector3Int32& _Tile, int _iTile);
	// The tiles a world box touches, clamped into the tile grid.
	virtual CXR_BlockNav_TileBox GetTileRange(const CBox3Dfp32& _Box);
	virtual CBox3Dfp32 GetTileBound(const TVector3Int32& _Tile);
	virtual TVector3Int32 GetTileCellPos(const TVector3Int32& _Tile);
	virtual CVec3Dfp32 GetCellSize();

private:
	class CSearch;
	std::unique_ptr<CSearch> m_pSearch;

	int TilePosIndex(const TVector3Int32& _Tile) const;
	// The unique plane equal to _Plane, or -1.
	int FindBitPlane(const CXR_BlockNav_BitPlane& _Plane) const;
};

#endif
