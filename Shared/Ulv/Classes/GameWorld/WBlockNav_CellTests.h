// The cell tests that the grid searches run for every node they make: bounds, the
// standard body's blocks, steps and columns, the dispatch of the move test and the two
// ground tests. Defined here, inline, so that the searches of this service and of the
// navigation-graph builder call them without going through the service's interface.
// Included by the service's and the searches' own files (and tests of the cell tests).
#ifndef WBLOCKNAV_CELLTESTS_H
#define WBLOCKNAV_CELLTESTS_H

#include "WBlockNav.h"
#include "XRBlockNav.h"

#include <algorithm>
#include <cstdlib>

// Steps of a sampling lattice from _Cur toward _End: 1 to 3 cells, landing on _End.
inline int WBN_LatticeStep(int _End, int _Cur)
{
	return std::clamp(_End - _Cur, 1, 3);
}

inline int CWorld_BlockNav_Impl::Cell(int _x, int _y, int _z)
{
	return m_pGrid->GetCellValueFast(_x, _y, _z);
}

inline bool CWorld_BlockNav_Impl::InlineIsOutsideGrid(const TVector3Int16& _Cell, int _r, int _h)
{
	if (!m_pGrid)
		return true;
	const TVector3Int32& Dim = m_pGrid->CellGridDim;
	return !(_Cell.x >= _r && _Cell.x <= Dim.x - _r - 1 && _Cell.y >= _r && _Cell.y <= Dim.y - _r - 1 && _Cell.z >= 0 &&
			 _Cell.z <= Dim.z - _h);
}

inline bool CWorld_BlockNav_Impl::AdmitsBody(int _x, int _y, int _z)
{
	return (Cell(_x, _y, _z) & (XR_CELL_FREE | XR_CELL_NOENTRY)) == XR_CELL_FREE;
}

inline bool CWorld_BlockNav_Impl::HasStandardFacts() const
{
	return m_pGrid && m_pGrid->m_bOwnLookup;
}

inline uint32 CWorld_BlockNav_Impl::StandardBlocks3(int _x, int _y, int _z)
{
	const int x0 = _x - 1;
	const uint32 tx = uint32(x0 >> 4), ty = uint32(_y >> 4), tz = uint32(_z >> 4);
	const int iRow = (_y & 15) + 16 * (_z & 15);
	auto Row = [&](uint32 _tx) {
		const CXR_BlockNav_TileFacts* pFacts = m_pGrid->GetTileFacts(_tx, ty, tz);
		if (pFacts && ((pFacts->m_lRowKnown[iRow >> 5] >> (iRow & 31)) & 1))
			return uint32(pFacts->m_lRows[iRow]);
		return BuildBlockRow(_tx, ty, tz, iRow);
	};
	const int s = x0 & 15;
	const uint32 Bits = Row(tx) >> s;
	if (s <= 13)
		return Bits & 7;
	return (Bits | (Row(tx + 1) << (16 - s))) & 7;
}

inline uint32 CWorld_BlockNav_Impl::StandardBlocks3x3(int _x, int _y, int _z)
{
	const int x0 = _x - 1;
	if ((x0 & 15) > 13 || ((_y - 1) & 15) > 13)
		return StandardBlocks3(_x, _y - 1, _z) | (StandardBlocks3(_x, _y, _z) << 3) | (StandardBlocks3(_x, _y + 1, _z) << 6);
	// The three rows in one tile.
	const uint32 tx = uint32(x0 >> 4), ty = uint32((_y - 1) >> 4), tz = uint32(_z >> 4);
	const int iRow0 = ((_y - 1) & 15) + 16 * (_z & 15), s = x0 & 15;
	const CXR_BlockNav_TileFacts* pFacts = m_pGrid->GetTileFacts(tx, ty, tz);
	// The three rows' known bits lie in one word (the first row is among a word's first
	// 30).
	if (pFacts && ((pFacts->m_lRowKnown[iRow0 >> 5] >> (iRow0 & 31)) & 7) == 7)
	{
		const uint16* pRows = &pFacts->m_lRows[iRow0];
		return ((uint32(pRows[0]) >> s) & 7) | (((uint32(pRows[1]) >> s) & 7) << 3) | (((uint32(pRows[2]) >> s) & 7) << 6);
	}
	uint32 Bits = 0;
	for (int j = 0; j < 3; j++)
	{
		const int iRow = iRow0 + j;
		uint32 Row;
		if (pFacts && ((pFacts->m_lRowKnown[iRow >> 5] >> (iRow & 31)) & 1))
			Row = pFacts->m_lRows[iRow];
		else
		{
			Row = BuildBlockRow(tx, ty, tz, iRow);
			if (!pFacts)
				pFacts = m_pGrid->GetTileFacts(tx, ty, tz);
		}
		Bits |= ((Row >> s) & 7) << (3 * j);
	}
	return Bits;
}

inline int CWorld_BlockNav_Impl::StandardGround(int _x, int _y, int _z)
{
	const uint32 tx = uint32(_x >> 4), ty = uint32(_y >> 4), tz = uint32(_z >> 4);
	const int iRow = (_y & 15) + 16 * (_z & 15);
	const CXR_BlockNav_TileFacts* pFacts = m_pGrid->GetTileFacts(tx, ty, tz);
	if (pFacts && ((pFacts->m_lCellsKnown[iRow >> 5] >> (iRow & 31)) & 1))
		return pFacts->m_lCells[(_x & 15) + 16 * iRow];
	uint8 lCells[16];
	BuildGroundRow(tx, ty, tz, iRow, lCells);
	return lCells[_x & 15];
}

inline bool CWorld_BlockNav_Impl::IsBlockFree(int _x, int _y, int _z)
{
	if (Cell(_x, _y, _z) & XR_CELL_TRAVERSABLE)
		return true;
	return IsBlockFreeByCells(_x, _y, _z);
}

inline bool CWorld_BlockNav_Impl::IsStepClear(int _x, int _y, int _z, int _dx, int _dy)
{
	if (std::abs(_dx) > 3 || std::abs(_dy) > 3)
		return IsStepClearLattice(_x, _y, _z, _dx, _dy);
	if (!IsBlockFree(_x, _y, _z))
		return false;
	if (_dx && !IsBlockFree(_x + _dx, _y, _z))
		return false;
	if (_dy && !IsBlockFree(_x, _y + _dy, _z))
		return false;
	return true;
}

inline bool CWorld_BlockNav_Impl::IsColumnClear(int _x, int _y, int _z, int _dz)
{
	const int s = _dz >= 0 ? 1 : -1;
	for (int k = 0; k < std::abs(_dz); k += 4)
		if (!IsBlockFree(_x, _y, _z + k * s))
			return false;
	return true;
}

inline bool CWorld_BlockNav_Impl::InlineIsTraversable(const TVector3Int16& _Cell, int _r, int _h, int _dx, int _dy, int _dz)
{
	if (!m_pGrid)
		return false;
	if (_r == 1 && _h == 4)
	{
		const int cx = _Cell.x, cy = _Cell.y, cz = _Cell.z;
		if (!_dx && !_dy && !_dz)
			return IsBlockFree(cx, cy, cz);
		if (_dz < 0)
		{
			// Coming from below: the column up from the old cell, then the step.
			if (!IsColumnClear(cx + _dx, cy + _dy, cz, _dz))
				return false;
			return (_dx || _dy) ? IsStepClear(cx, cy, cz, _dx, _dy) : true;
		}
		if (_dz > 0)
		{
			// Coming from above: the step at the old level, then the drop.
			if ((_dx || _dy) && !IsStepClear(cx, cy, cz + _dz, _dx, _dy))
				return false;
			return IsColumnClear(cx, cy, cz, _dz);
		}
		return IsStepClear(cx, cy, cz, _dx, _dy);
	}
	if (_r < 1 || _h < 4)
		return IsMoveClear(_Cell, _r, _h, _dx, _dy, _dz);
	return IsMoveClearBlocks(_Cell, _r, _h, _dx, _dy, _dz);
}

inline bool CWorld_BlockNav_Impl::InlineIsOnGround(const TVector3Int16& _Cell, int _r)
{
	if (!m_pGrid)
		return false;
	const int cx = _Cell.x, cy = _Cell.y, z = _Cell.z - 1;
	if (_r == 1 && (Cell(cx, cy, z) & XR_CELL_TRAVERSABLE))
		return false;
	if (_r == 1 && m_pGrid->m_bOwnLookup)
	{
		// The same test a row of three cells at a time: a grid of the stock lookup gives
		// the same values whatever it is asked first.
		for (int y = cy - 1; y <= cy + 1; y++)
		{
			const uint32 Row = m_pGrid->GetCellRow3Fast(cx - 1, y, z);
			// Ground: a cell with neither flag 1 nor flag 4.
			if (!(Row & 0x05) || !(Row & 0x0500) || !(Row & 0x050000))
				return true;
		}
		return false;
	}
	for (int y = cy - _r; y <= cy + _r; y++)
		for (int x = cx - _r; x <= cx + _r; x++)
			if (!(Cell(x, y, z) & (XR_CELL_FREE | XR_CELL_SLIPPERY)))
				return true;
	return false;
}

inline bool CWorld_BlockNav_Impl::InlineIsOnGround_2(const TVector3Int16& _Cell, int _r, int* _pCount)
{
	int nDummy = 0;
	int& Count = _pCount ? *_pCount : nDummy;
	Count = 0;
	if (!m_pGrid)
		return false;
	const int cx = _Cell.x, cy = _Cell.y, cz = _Cell.z;
	// The counts of one row of the standard body's footprint from the planes of a tile
	// holding both layers of it: N the cells of layer cz - 1 that are not ground (free
	// or slippery), of which those count that are slippery or have a free or slippery
	// cell below. _x, _y, _z1 and _z2 are the row's first cell and layers in the tile.
	auto RowCounts = [&](const CXR_BlockNav_TileCacheEntry& _Tile, int _x, int _y, int _z1, int _z2, bool& _bGround) {
		auto Row = [&](int _iPlane, int _z) { return (_Tile.GetPlaneRow(_iPlane, _y, _z) >> _x) & 7; };
		const uint32 Slippery = Row(2, _z1);
		const uint32 N = Row(0, _z1) | Slippery;
		_bGround |= N != 7;
		// The number of bits of a 3-bit value v: two bits at 2 v of 0xE994.
		return int((0xE994u >> (2 * (N & (Slippery | Row(0, _z2) | Row(2, _z2))))) & 3);
	};
	bool bGround = false;
	if (_r == 1)
		if (const CXR_BlockNav_TileCacheEntry* pTile = m_pGrid->GetTileOfBoxFast(cx - 1, cy - 1, cz - 2, cx + 1, cy + 1, cz - 1))
		{
			// Both layers under the footprint lie in one tile.
			const int x = (cx - 1) & 15, y = (cy - 1) & 15, z1 = (cz - 1) & 15, z2 = (cz - 2) & 15;
			bool bOpenBelow = false;
			if (pTile->GetPlaneRow(1, y + 1, z1) & (2u << x))
			{
				if (pTile->GetPlaneRow(1, y + 1, z2) & (2u << x))
				{
					Count = 9;
					return false;
				}
				bOpenBelow = true;
			}
			for (int j = 0; j < 3; j++)
				Count += RowCounts(*pTile, x, y + j, z1, z2, bGround);
			return bGround && !bOpenBelow;
		}
	bool bOpenBelow = false;
	if (_r == 1 && (Cell(cx, cy, cz - 1) & XR_CELL_TRAVERSABLE))
	{
		if (Cell(cx, cy, cz - 2) & XR_CELL_TRAVERSABLE)
		{
			Count = 9;
			return false;
		}
		bOpenBelow = true;
	}
	if (_r == 1 && m_pGrid->m_bOwnLookup)
	{
		// Row by row: from one tile's planes where the row lies in one, else a row of
		// three cells at a time (see InlineIsOnGround).
		for (int y = cy - 1; y <= cy + 1; y++)
		{
			if (const CXR_BlockNav_TileCacheEntry* pTile = m_pGrid->GetTileOfBoxFast(cx - 1, y, cz - 2, cx + 1, y, cz - 1))
			{
				Count += RowCounts(*pTile, (cx - 1) & 15, y & 15, (cz - 1) & 15, (cz - 2) & 15, bGround);
				continue;
			}
			const uint32 Row = m_pGrid->GetCellRow3Fast(cx - 1, y, cz - 1);
			for (int k = 0; k < 3; k++)
			{
				const int a = int((Row >> (8 * k)) & 0xFF);
				if (!(a & (XR_CELL_FREE | XR_CELL_SLIPPERY)))
				{
					bGround = true;
					continue;
				}
				const int b = Cell(cx - 1 + k, y, cz - 2);
				if ((a & XR_CELL_SLIPPERY) || (b & (XR_CELL_FREE | XR_CELL_SLIPPERY)))
					Count++;
			}
		}
		return bGround && !bOpenBelow;
	}
	for (int y = cy - _r; y <= cy + _r; y++)
		for (int x = cx - _r; x <= cx + _r; x++)
		{
			const int a = Cell(x, y, cz - 1);
			if (!(a & (XR_CELL_FREE | XR_CELL_SLIPPERY)))
			{
				bGround = true;
				continue;
			}
			const int b = Cell(x, y, cz - 2);
			if ((a & XR_CELL_SLIPPERY) || (b & (XR_CELL_FREE | XR_CELL_SLIPPERY)))
				Count++;
		}
	return bGround && !bOpenBelow;
}

#endif
