// The block-navigation service: unit conversions, body and move tests, ground tests,
// straight ground walks and the lending of search instances.
#include "WBlockNav.h"
#include "WBlockNav_CellTests.h"

#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WData.h"
#include "WMapData.h"
#include "WNavGraph/WNavGraph.h"
#include "WBlockNavResult.h"
#include "XRBlockNav.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>

// Answers movement questions on a grid of navigation cells for bodies given in world units, and
// lends out pooled search instances. Public calls turn widths, heights and positions into cell
// radii, cell counts and cells, refuse what leaves the grid, and pass the rest to tests that work
// in cells alone. Row builders read whole tile rows as bit planes and store the results as facts
// of the tile. The straight ground walk joins the bounds, ground and move tests step by step. Grid
// and server are borrowed pointers set by Create, which must run before a search can be lent.
MRTC_IMPLEMENT(CWorld_BlockNav, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWorld_BlockNav_Impl, CWorld_BlockNav);

namespace
{
// A ceiling and a floor that let a value 2^-23 past a whole number stay that number.
int CeilTolerant(fp32 _v)
{
	// Adding 0.5 before rounding to nearest gives the ceiling of the fraction: 2.3 becomes 2 +
	// round(0.8) = 3. At exactly 2.0 the small subtraction leaves just under 0.5, which rounds to
	// 0, so the result stays 2. This relies on the default rounding mode.
	const fp32 t = std::trunc(_v);
	return int(t) + int(std::nearbyint((_v - t) - 1.1920929e-7f + 0.5f));
}
int FloorTolerant(fp32 _v)
{
	// The mirror of the ceiling, and right below zero too: -2.3 truncates to -2, the rest of -0.3
	// - 0.5 rounds to -1, and the result is -3.
	const fp32 t = std::trunc(_v);
	return int(t) + int(std::nearbyint((_v - t) + 1.1920929e-7f - 0.5f));
}

// A count of cells from a length, toward zero, at least 0 and within int16.
int CellsOfLength(fp32 _Cells)
{
	// Written as a negated comparison so that a NaN also ends up as 0 instead of reaching the
	// conversion to int.
	if (!(_Cells > 0.0f))
		return 0;
	return int(std::min(_Cells, 32767.0f));
}
} // namespace

CWorld_BlockNav_Impl::~CWorld_BlockNav_Impl()
{
	// The searches were created with a pointer to this object, so they are let go here, before the
	// other members are destroyed.
	m_lspSearches.Clear();
}

// ---------------------------------------------------------------------------------
// Search instances
// ---------------------------------------------------------------------------------
void CWorld_BlockNav_Impl::Create(CWorld_Server* _pWServer, CXR_BlockNav_Grid* _pGrid, int _nSearches)
{
	m_pWServer = _pWServer;
	m_pGrid = _pGrid;
	// Slot 0 stays empty because index 0 is how Search_Create reports that nothing was free.
	// Asking for 3 searches makes 4 slots, used from 1 to 3; a negative count leaves just the
	// empty slot.
	m_lspSearches.SetLen(std::max(_nSearches, 0) + 1);
	m_bSearchesCreated = true;
	for (int i = 1; i < m_lspSearches.Len(); i++)
	{
		TPtr<CWBN_SearchInstance> spSearch = new CWBN_SearchInstance;
		if (!spSearch)
			ThrowMemError("Create");
		spSearch->Create(_pGrid, this, 64, SEARCH_NODES);
		m_lspSearches[i] = spSearch;
	}
}

// Lends the first instance that is not busy for this owner and returns its index, or 0 when there
// is none. The index goes into Search_Execute and Search_GetResult and must be handed back through
// Search_Release, which clears the in-use flag set here.
int CWorld_BlockNav_Impl::Search_Create(const CWBN_SearchParams* _pParams, int _Owner)
{
	for (int i = 1; i < m_lspSearches.Len(); i++)
	{
		CWBN_SearchInstance* pSearch = m_lspSearches[i];
		if (!pSearch || pSearch->IsBusy(_Owner))
			continue;
		pSearch->m_bInUse = true;
		pSearch->Search_Create(_pParams);
		return i;
	}
	return 0;
}

int CWorld_BlockNav_Impl::Search_Execute(int _iSearch, int* _pNodeBudget, int _ExpansionLimit, int _Tolerance)
{
	// A bad index and an instance that is not lent out give different codes, so a caller can tell
	// a wrong handle from one already released.
	if (_iSearch <= 0 || _iSearch >= m_lspSearches.Len() || !m_lspSearches[_iSearch])
		return WBN_SEARCH_BADINDEX;
	CWBN_SearchInstance* pSearch = m_lspSearches[_iSearch];
	if (!pSearch->m_bInUse)
		return WBN_SEARCH_NOTINUSE;
	return pSearch->Search_Execute(_pNodeBudget, _ExpansionLimit, _Tolerance);
}

bool CWorld_BlockNav_Impl::Search_GetResult(int _iSearch, CWBN_SearchResult* _pResult, bool _bAllowPartial)
{
	if (_iSearch <= 0 || _iSearch >= m_lspSearches.Len() || !m_lspSearches[_iSearch] || !m_lspSearches[_iSearch]->m_bInUse)
		return false;
	return m_lspSearches[_iSearch]->GetResult(_pResult, _bAllowPartial);
}

void CWorld_BlockNav_Impl::Search_Release(int _iSearch, int _Owner)
{
	if (_iSearch <= 0 || _iSearch >= m_lspSearches.Len() || !m_lspSearches[_iSearch])
		return;
	// The instance stays in its slot for the next borrower. Only the flag is cleared and the owner
	// noted, so an index kept after this is refused by Search_Execute until the slot is lent
	// again.
	m_lspSearches[_iSearch]->m_bInUse = false;
	m_lspSearches[_iSearch]->m_iLastOwner = _Owner;
}

CWBN_SearchParams* CWorld_BlockNav_Impl::Search_GetParams(int _iSearch)
{
	// Unlike Search_GetResult, this does not ask for the in-use flag, so the parameters can still
	// be reached after a release.
	if (_iSearch <= 0 || _iSearch >= m_lspSearches.Len() || !m_lspSearches[_iSearch])
		return nullptr;
	return m_lspSearches[_iSearch]->GetParams();
}

int CWorld_BlockNav_Impl::GetNumSearches()
{
	// -1 means Create has not run, while 0 means it ran and made no searches. The empty slot 0 is
	// not counted.
	return m_bSearchesCreated ? m_lspSearches.Len() - 1 : -1;
}

CWBN_SearchInstance* CWorld_BlockNav_Impl::GetSearch(int _iSearch)
{
	if (_iSearch < 0 || _iSearch >= m_lspSearches.Len())
		return nullptr;
	return m_lspSearches[_iSearch];
}

// ---------------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------------
int CWorld_BlockNav_Impl::RadiusOf(int _Width) const
{
	// The centre cell is taken off first and the rest split over both sides, so a body covers 2r +
	// 1 cells. With 16 units per cell, a width of 48 gives (48 - 16) / 16 / 2 = 1, and a width of
	// 16 or less gives 0. The grid must exist; callers check it.
	return WBN_CeilTol(fp64(std::max(0.0f, fp32(_Width) - m_pGrid->UnitsPerCell) * m_pGrid->CellsPerUnit * 0.5f));
}

int CWorld_BlockNav_Impl::HeightOf(int _Height) const
{
	return WBN_CeilTol(fp64(fp32(_Height) * m_pGrid->CellsPerUnit));
}


int CWorld_BlockNav_Impl::GetCellValue(int _x, int _y, int _z)
{
	return m_pGrid ? Cell(_x, _y, _z) : 0;
}

// Gives the cell holding a world position, or -1 on all three axes when there is no grid or the
// position is outside it. That value fails later bounds tests, so callers can pass it on
// unchecked.
TVector3Int16& CWorld_BlockNav_Impl::GetGridPos(TVector3Int16& _Cell, const CVec3Dfp32& _Pos)
{
	_Cell = TVector3Int16(-1);
	if (!m_pGrid)
		return _Cell;
	TVector3Int16 c;
	for (int k = 0; k < 3; k++)
		c.k[k] = WBN_CellOf((_Pos.k[k] - m_pGrid->Origin.k[k]) * m_pGrid->CellsPerUnit);
	if (!IsOutsideGrid(c, 1, 1))
		_Cell = c;
	return _Cell;
}

// Gives the centre of the cell, hence the added half cell: with origin 0 and 16 units per cell,
// index 2 becomes 32 + 8 = 40. A cell outside the grid gives FLT_MAX on every axis, which callers
// must not take for a position.
CVec3Dfp32& CWorld_BlockNav_Impl::GetWorldPos(CVec3Dfp32& _Pos, const TVector3Int16& _Cell)
{
	if (!m_pGrid || IsOutsideGrid(_Cell, 0, 1))
	{
		_Pos = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
		return _Pos;
	}
	for (int k = 0; k < 3; k++)
		_Pos.k[k] = m_pGrid->Origin.k[k] + fp32(_Cell.k[k]) * m_pGrid->UnitsPerCell + m_pGrid->UnitsPerCell * 0.5f;
	return _Pos;
}

fp32 CWorld_BlockNav_Impl::GetUnitsPerCell()
{
	return m_pGrid ? m_pGrid->UnitsPerCell : 0.0f;
}

int CWorld_BlockNav_Impl::WidthToCellRadius(fp32 _Width)
{
	if (!m_pGrid)
		return 0;
	return WBN_CeilTol(fp64(std::max(0.0f, _Width - m_pGrid->UnitsPerCell) * m_pGrid->CellsPerUnit * 0.5f));
}

int CWorld_BlockNav_Impl::HeightToCells(fp32 _Height)
{
	if (!m_pGrid)
		return 0;
	// Rounds up, where UnitsToCells rounds toward zero: at 16 units per cell, 40 units are 3 cells
	// of body height but only 2 cells of length.
	return std::max(0, WBN_CeilTol(fp64(_Height * m_pGrid->CellsPerUnit)));
}

int CWorld_BlockNav_Impl::UnitsToCells(fp32 _Length)
{
	return m_pGrid ? CellsOfLength(_Length * m_pGrid->CellsPerUnit) : 0;
}

TVector3Int16& CWorld_BlockNav_Impl::GetGridDimensions(TVector3Int16& _Dim)
{
	_Dim = TVector3Int16(-1);
	if (m_pGrid)
		for (int k = 0; k < 3; k++)
			_Dim.k[k] = int16(std::min(m_pGrid->CellGridDim.k[k], int32(32767)));
	// The grid keeps 32-bit dimensions, so larger ones are reported as 32767 here; -1 on each axis
	// means there is no grid.
	return _Dim;
}

CXR_BlockNav_Grid* CWorld_BlockNav_Impl::GetGrid()
{
	return m_pGrid;
}

// Mode 0 builds the graph from the cell at _Pos and writes it to the file; mode 1 reads that file
// back, sets up the node hash and draws it, without using _Pos. Other modes do nothing.
void CWorld_BlockNav_Impl::CreateNavGraph(const CVec3Dfp32& _Pos, int _Mode)
{
	if (_Mode != 0 && _Mode != 1)
		return;
	CMapData* pMapData = m_pWServer ? m_pWServer->GetMapData() : nullptr;
	if (!pMapData || (_Mode == 1 && !m_pGrid))
		return;

	// The world's file as the world data resolves it, and the graph file beside the
	// worlds of its content folder.
	const CStr MapName = pMapData->GetWorld().GetFilenameNoExt();
	CStr WorldFile = pMapData->ResolvePath(MapName);
	if (WorldFile.Len() == 0 && pMapData->m_spWData)
		WorldFile = pMapData->m_spWData->GetWorldPath() + MapName;
	const CStr FileName = WorldFile.GetPath() + "worlds\\" + WorldFile.GetFilenameNoExt() + ".XNG";

	if (_Mode == 0)
	{
		CXR_NavGraph_Builder Builder;
		TVector3Int16 Start;
		GetGridPos(Start, _Pos);
		Builder.Build(this, m_pWServer, &Start, 32, 24, 32);
		CDataFile DFile;
		DFile.Create(FileName);
		Builder.Write(&DFile);
		DFile.Close();
		Builder.DebugRender(m_pWServer);
		return;
	}

	if (!CDiskUtil::FileExists(FileName))
	{
		ConsoleWriteL("ERROR No such file " + FileName);
		return;
	}
	CXR_NavGraph_Builder Builder;
	{
		CDataFile DFile;
		DFile.Open(FileName.Str());
		Builder.Read(&DFile);
		DFile.Close();
	}
	// The spacing comes from the file: the bucket height is kept within 16 bits.
	const int s = Builder.GetNodeSpacing();
	// The product below is formed in 64 bits so that it cannot overflow before the clamp: a
	// spacing of 8000 asks for a bucket height of 40000, which becomes 32767.
	auto To16 = [](int64 _v) { return int16(std::clamp<int64>(_v, 0, 32767)); };
	const TVector3Int32& Dim = m_pGrid->CellGridDim;
	Builder.InitNodeHash(TVector3Int16(To16(s), To16(s), To16(5 * int64(s))), TVector3Int16(To16(Dim.x), To16(Dim.y), To16(Dim.z)));
	Builder.DebugRender(m_pWServer);
}

// ---------------------------------------------------------------------------------
// Bounds and bodies
// ---------------------------------------------------------------------------------
// The interface's forms of the tests of WBlockNav_CellTests.h.
bool CWorld_BlockNav_Impl::IsOutsideGridImpl(const TVector3Int16& _Cell, int _r, int _h)
{
	return InlineIsOutsideGrid(_Cell, _r, _h);
}

bool CWorld_BlockNav_Impl::IsTraversableImpl(const TVector3Int16& _Cell, int _r, int _h, int _dx, int _dy, int _dz)
{
	return InlineIsTraversable(_Cell, _r, _h, _dx, _dy, _dz);
}

bool CWorld_BlockNav_Impl::IsOnGroundImpl(const TVector3Int16& _Cell, int _r)
{
	return InlineIsOnGround(_Cell, _r);
}

bool CWorld_BlockNav_Impl::IsOnGroundImpl_2(const TVector3Int16& _Cell, int _r, int* _pCount)
{
	return InlineIsOnGround_2(_Cell, _r, _pCount);
}

bool CWorld_BlockNav_Impl::IsOutsideGrid(const TVector3Int16& _Cell, int _Width, int _Height)
{
	// Having no grid counts as being outside, so callers refuse the cell and never reach RadiusOf,
	// which needs the grid.
	if (!m_pGrid)
		return true;
	return IsOutsideGridImpl(_Cell, RadiusOf(_Width), HeightOf(_Height));
}

// The standard body's block read cell by cell, once its traversable flag is not set.
bool CWorld_BlockNav_Impl::IsBlockFreeByCells(int _x, int _y, int _z)
{
	if (m_pGrid->m_bOwnLookup)
	{
		// The block from one tile's planes, or a row of three cells at a time: a grid of
		// the stock lookup gives the same values whatever it is asked first. Each cell
		// must be free (1) without no entry (8).
		const int InTile = m_pGrid->TestBlockAdmitsFast(_x - 1, _y - 1, _z);
		// A negative answer means the tile test could not decide, and the rows below do. There
		// each byte holds one cell, and the mask keeps flags 1 and 8: a cell value of 3 passes as
		// 1, while 9 stays 9 and blocks.
		if (InTile >= 0)
			return InTile != 0;
		for (int z = _z; z < _z + 4; z++)
			for (int y = _y - 1; y <= _y + 1; y++)
				if ((m_pGrid->GetCellRow3Fast(_x - 1, y, z) & 0x090909) != 0x010101)
					return false;
		return true;
	}
	for (int z = _z; z < _z + 4; z++)
		for (int y = _y - 1; y <= _y + 1; y++)
			for (int x = _x - 1; x <= _x + 1; x++)
				if (!AdmitsBody(x, y, z))
					return false;
	return true;
}

// ---------------------------------------------------------------------------------
// The standard body's tile facts
// ---------------------------------------------------------------------------------
void CWorld_BlockNav_Impl::ReadPlaneRows18(int _x0, int _y, int _z, uint32* _pRows)
{
	// Fills four rows, one per bit plane, for the 18 cells from _x0 - 1 to _x0 + 16: bit 0 is the
	// left neighbour, bits 1 to 16 the tile's own cells, bit 17 the right neighbour. Coordinates
	// outside the grid repeat the border cell, so the row builders need no edge cases of their
	// own.
	const TVector3Int32& Dim = m_pGrid->CellGridDim;
	const int y = std::clamp(_y, 0, Dim.y - 1), z = std::clamp(_z, 0, Dim.z - 1);
	const int ty = y & 15, tz = z & 15;
	// Each tile's rows are taken before the next lookup, which may reuse its entry.
	const CXR_BlockNav_TileCacheEntry* pTile = m_pGrid->GetTileOfBoxFast(_x0, y, z, _x0 + 15, y, z);
	uint32 lMid[4];
	for (int j = 0; j < 4; j++)
		lMid[j] = pTile->GetPlaneRow(j, ty, tz);
	uint32 lLeft[4], lRight[4];
	if (_x0 > 0)
	{
		pTile = m_pGrid->GetTileOfBoxFast(_x0 - 1, y, z, _x0 - 1, y, z);
		for (int j = 0; j < 4; j++)
			lLeft[j] = (pTile->GetPlaneRow(j, ty, tz) >> 15) & 1;
	}
	else
		for (int j = 0; j < 4; j++)
			lLeft[j] = lMid[j] & 1;
	if (_x0 + 16 < Dim.x)
	{
		pTile = m_pGrid->GetTileOfBoxFast(_x0 + 16, y, z, _x0 + 16, y, z);
		for (int j = 0; j < 4; j++)
			lRight[j] = pTile->GetPlaneRow(j, ty, tz) & 1;
	}
	else
		for (int j = 0; j < 4; j++)
			lRight[j] = (lMid[j] >> 15) & 1;
	for (int j = 0; j < 4; j++)
		_pRows[j] = lLeft[j] | (lMid[j] << 1) | (lRight[j] << 17);
}

// Works out IsBlockFree for 16 cells at once, bit x standing for the cell x0 + x. _iRow packs y in
// its low four bits and z above them: row 37 is y 5, z 2 within the tile.
uint32 CWorld_BlockNav_Impl::BuildBlockRow(uint32 _tx, uint32 _ty, uint32 _tz, int _iRow)
{
	const uint32 nForgotten = m_pGrid->m_nFactsForgotten;
	const int x0 = int(_tx) * 16, y = int(_ty) * 16 + (_iRow & 15), z = int(_tz) * 16 + (_iRow >> 4);
	// IsBlockFree: the cell's traversable flag, or every cell of the 3 x 3 x 4 block
	// free (flag 1) without no entry (flag 8).
	uint32 Admits = 0x3FFFF, Traversable = 0;
	for (int k = 0; k < 4; k++)
		for (int j = -1; j <= 1; j++)
		{
			uint32 lRows[4];
			ReadPlaneRows18(x0, y + j, z + k, lRows);
			Admits &= lRows[0] & ~lRows[3];
			if (!k && !j)
				Traversable = (lRows[1] >> 1) & 0xFFFF;
		}
	// Admits holds the columns that are free through all 12 rows of the block. Three neighbouring
	// bits must be set for a centre to pass: bits 4, 5 and 6 are the cells x0 + 3 to x0 + 5 and
	// give bit 4, the centre x0 + 4.
	const uint32 Row = (Traversable | (Admits & (Admits >> 1) & (Admits >> 2))) & 0xFFFF;
	// Reading the planes can go through other tiles. If the forgotten count moved meanwhile, the
	// row is still returned but not stored. The known bit is what tells a stored row of 0 from one
	// never built.
	if (m_pGrid->m_nFactsForgotten == nForgotten)
		if (CXR_BlockNav_TileFacts* pFacts = m_pGrid->GetTileFacts(_tx, _ty, _tz, true))
		{
			pFacts->m_lRows[_iRow] = uint16(Row);
			pFacts->m_lRowKnown[_iRow >> 5] |= 1u << (_iRow & 31);
		}
	return Row;
}

// Writes one byte per cell: the low bits hold the count of footprint cells that lack support, 0 to
// 9, and 16 is added when the body stands on ground. So 18 means on ground with two such cells.
// _pCells needs room for 16 bytes and is filled even when nothing is stored.
void CWorld_BlockNav_Impl::BuildGroundRow(uint32 _tx, uint32 _ty, uint32 _tz, int _iRow, uint8* _pCells)
{
	const uint32 nForgotten = m_pGrid->m_nFactsForgotten;
	const int x0 = int(_tx) * 16, y = int(_ty) * 16 + (_iRow & 15), z = int(_tz) * 16 + (_iRow >> 4);
	// InlineIsOnGround_2 with r = 1, for the footprint rows y - 1 .. y + 1: N the cells
	// of layer z - 1 that are not ground (free or slippery), C those of them that count
	// (slippery, or free or slippery below), and the traversable flags under the centre
	// at z - 1 and z - 2.
	uint32 lN[3], lC[3], Open1 = 0, Open2 = 0;
	for (int j = 0; j < 3; j++)
	{
		uint32 l1[4], l2[4];
		ReadPlaneRows18(x0, y - 1 + j, z - 1, l1);
		ReadPlaneRows18(x0, y - 1 + j, z - 2, l2);
		lN[j] = l1[0] | l1[2];
		// A cell that is free at z - 1 but has ground at z - 2 is left out of the count, so a drop
		// of one cell under part of the footprint does not add to it.
		lC[j] = lN[j] & (l1[2] | l2[0] | l2[2]);
		if (j == 1)
		{
			Open1 = l1[1] >> 1;
			Open2 = l2[1] >> 1;
		}
	}
	for (int x = 0; x < 16; x++)
	{
		if ((Open1 >> x) & (Open2 >> x) & 1)
		{
			// With the centre open through both layers there is no ground whatever the rest holds,
			// so the full count of 9 is given without the ground bit.
			_pCells[x] = 9;
			continue;
		}
		int Count = 0;
		bool bGround = false;
		for (int j = 0; j < 3; j++)
		{
			Count += __builtin_popcount((lC[j] >> x) & 7);
			bGround |= ((lN[j] >> x) & 7) != 7;
		}
		_pCells[x] = uint8(Count | ((bGround && !((Open1 >> x) & 1)) ? 16 : 0));
	}
	if (m_pGrid->m_nFactsForgotten == nForgotten)
		if (CXR_BlockNav_TileFacts* pFacts = m_pGrid->GetTileFacts(_tx, _ty, _tz, true))
		{
			std::memcpy(pFacts->m_lCells + 16 * _iRow, _pCells, 16);
			pFacts->m_lCellsKnown[_iRow >> 5] |= 1u << (_iRow & 31);
		}
}

// A step longer than 3 cells along x or y: a lattice of blocks landing on the end.
bool CWorld_BlockNav_Impl::IsStepClearLattice(int _x, int _y, int _z, int _dx, int _dy)
{
	// Tests each pair of lattice offsets, so a diagonal step needs the whole rectangle between
	// start and end to be free, not just the line across it. Signs are split off so that one loop
	// serves all directions.
	const int adx = std::abs(_dx), ady = std::abs(_dy);
	const int sx = _dx >= 0 ? 1 : -1, sy = _dy >= 0 ? 1 : -1;
	for (int i = 0; i <= adx; i += WBN_LatticeStep(adx, i))
		for (int j = 0; j <= ady; j += WBN_LatticeStep(ady, j))
			if (!IsBlockFree(_x + i * sx, _y + j * sy, _z))
				return false;
	return true;
}

// _Cell is the position being entered and the offset points back to where the body comes from.
// Only cells the earlier position does not already cover are read, so that position must have been
// tested before; a zero offset tests the whole body.
bool CWorld_BlockNav_Impl::IsMoveClear(const TVector3Int16& _Cell, int _r, int _h, int _dx, int _dy, int _dz)
{
	const int cx = _Cell.x, cy = _Cell.y, cz = _Cell.z;
	auto Box = [this](int _x0, int _x1, int _y0, int _y1, int _z0, int _z1) {
		for (int z = _z0; z <= _z1; z++)
			for (int y = _y0; y <= _y1; y++)
				for (int x = _x0; x <= _x1; x++)
					if (!AdmitsBody(x, y, z))
						return false;
		return true;
	};
	if (!_dx && !_dy && !_dz)
		return Box(cx - _r, cx + _r, cy - _r, cy + _r, cz, cz + _h - 1);

	// Horizontal slabs at the higher of the two body positions.
	const int z0 = _dz > 0 ? cz + _dz : cz;
	const int z1 = z0 + _h - 1;
	if (_dx)
	{
		// The columns the earlier body did not cover: with r = 1, cx = 10 and _dx = 1, that is
		// column 9 alone. Their y range spans both positions, and the slab for _dy then adds the
		// missing rows in the earlier body's columns.
		const int x0 = _dx > 0 ? cx - _r : cx + _r + _dx + 1;
		const int x1 = _dx > 0 ? cx - _r + _dx - 1 : cx + _r;
		const int y0 = _dy > 0 ? cy - _r : cy - _r + _dy;
		const int y1 = _dy > 0 ? cy + _r + _dy : cy + _r;
		if (!Box(x0, x1, y0, y1, z0, z1))
			return false;
	}
	if (_dy)
	{
		const int y0 = _dy > 0 ? cy - _r : cy + _r + _dy + 1;
		const int y1 = _dy > 0 ? cy - _r + _dy - 1 : cy + _r;
		if (!Box(cx - _r + _dx, cx + _r + _dx, y0, y1, z0, z1))
			return false;
	}
	// Coming from above, the shaft over the entered cell must be free down to its floor. Coming
	// from below, the next test checks the headroom over the earlier position instead.
	if (_dz > 0 && !Box(cx - _r, cx + _r, cy - _r, cy + _r, cz, cz + _dz - 1))
		return false;
	if (_dz < 0 && !Box(cx - _r + _dx, cx + _r + _dx, cy - _r + _dy, cy + _r + _dy, cz + _h + _dz, cz + _h - 1))
		return false;
	return true;
}

bool CWorld_BlockNav_Impl::IsMoveClearBlocks(const TVector3Int16& _Cell, int _r, int _h, int _dx, int _dy, int _dz)
{
	if (_dx || _dy || _dz)
		return IsMoveClear(_Cell, _r, _h, _dx, _dy, _dz);
	// Blocks of 3x3x4 sampled so that they cover the whole body.
	const int cx = _Cell.x, cy = _Cell.y, cz = _Cell.z;
	// Block centres stay one cell inside the body, since each block reaches one cell to either
	// side. The caller must bring r of at least 1 and h of at least 4, or no block is read. With h
	// = 6 the layers start at cz and cz + 2, the last block ending at the body's top.
	const int x1 = cx + _r - 1, y1 = cy + _r - 1;
	for (int z = cz; z < cz + _h - 3; z += std::clamp(cz + _h - 4 - z, 1, 4))
		for (int y = cy - _r + 1; y <= y1; y += WBN_LatticeStep(y1, y))
			for (int x = cx - _r + 1; x <= x1; x += WBN_LatticeStep(x1, x))
				if (!IsBlockFree(x, y, z))
					return false;
	return true;
}

bool CWorld_BlockNav_Impl::IsTraversable(const TVector3Int16& _Cell, int _Width, int _Height, int _dx, int _dy, int _dz)
{
	if (!m_pGrid)
		return false;
	const int m = std::max(std::abs(_dx), std::abs(_dy));
	const int r = RadiusOf(_Width), h = HeightOf(_Height);
	if (IsOutsideGrid(_Cell, int(fp32(_Width) + fp32(m) * m_pGrid->UnitsPerCell),
			int(fp32(_Height) + fp32(std::abs(_dz)) * m_pGrid->UnitsPerCell)))
		return false;
	// A move can reach m whole cells past the body on one side, so the radius grows by all of m: r
	// = 1 with _dx = 4 is checked as 5. This keeps the cells read by the move test inside the
	// grid.
	if (IsOutsideGridImpl(_Cell, r + m, h + std::abs(_dz)))
		return false;
	return IsTraversableImpl(_Cell, r, h, _dx, _dy, _dz);
}

// ---------------------------------------------------------------------------------
// Ground
// ---------------------------------------------------------------------------------
bool CWorld_BlockNav_Impl::IsOnGround_2(const TVector3Int16& _Cell, int _Width, int* _pCount)
{
	// Cleared before any refusal, so the caller reads 0 and not an old value when the cell is
	// outside the grid.
	if (_pCount)
		*_pCount = 0;
	if (!m_pGrid || IsOutsideGrid(_Cell, _Width, 1))
		return false;
	return IsOnGroundImpl_2(_Cell, RadiusOf(_Width), _pCount);
}

bool CWorld_BlockNav_Impl::IsOnGround(const TVector3Int16& _Cell, int _Width)
{
	if (!m_pGrid || IsOutsideGrid(_Cell, _Width, 1))
		return false;
	return IsOnGroundImpl(_Cell, RadiusOf(_Width));
}

// ---------------------------------------------------------------------------------
// Straight ground walks
// ---------------------------------------------------------------------------------
bool CWorld_BlockNav_Impl::GroundTraversable(const CVec3Dfp32& _From, const CVec3Dfp32& _To, int _Width, int _Height,
	int _StepUp, int _Drop, CVec3Dfp32* _pLastPos)
{
	if (!m_pGrid)
		return false;
	const int r = RadiusOf(_Width);
	const int h = std::max(0, HeightOf(_Height));
	// Step and drop round toward zero, so a part of a cell grants nothing, while the body's radius
	// and height round up. Both lean to the stricter side.
	const int Up = CellsOfLength(fp32(_StepUp) * m_pGrid->CellsPerUnit);
	const int Down = CellsOfLength(fp32(_Drop) * m_pGrid->CellsPerUnit);
	TVector3Int16 From, To, Last;
	GetGridPos(From, _From);
	GetGridPos(To, _To);
	const bool bOk = GroundTraversableImpl(From, To, r, h, Up, Down, _pLastPos ? &Last : nullptr);
	if (_pLastPos)
	{
		// The caller's own points are handed back exactly at either end of the walk; only a stop
		// in between is given as a cell centre. This also covers a start outside the grid, whose
		// cell has no world position.
		if (bOk)
			*_pLastPos = _To;
		else if (Last == From)
			*_pLastPos = _From;
		else
			GetWorldPos(*_pLastPos, Last);
	}
	return bOk;
}

bool CWorld_BlockNav_Impl::GroundTraversableImpl(const TVector3Int16& _From, const TVector3Int16& _To, int _r, int _h,
	int _MaxStepUp, int _MaxDrop, TVector3Int16* _pLast)
{
	if (_pLast)
		*_pLast = _From;
	if (!m_pGrid || IsOutsideGridImpl(_From, _r, _h) || IsOutsideGridImpl(_To, _r, _h) || !IsOnGroundImpl(_From, _r) ||
		!IsTraversableImpl(_From, _r, _h, 0, 0, 0))
		return false;
	// Without _pLast only the yes or no matters, so a bad end refuses at once. With it the walk
	// must still run, to find how far the body gets.
	if (!_pLast && (!IsOnGroundImpl(_To, _r) || !IsTraversableImpl(_To, _r, _h, 0, 0, 0)))
		return false;
	if (_From.x == _To.x && _From.y == _To.y)
		return _From.z == _To.z;

	// The longer axis advances one cell per pass. From (0, 0) to (4, 2), n is 4 and sy is 0.5, so
	// the first pass has y = 0.5: track 0 rounds it up to 1 and track 1 down to 0. Both tracks
	// must get through.
	const int n = std::max(std::abs(_To.x - _From.x), std::abs(_To.y - _From.y));
	const fp32 sx = fp32(_To.x - _From.x) / fp32(n), sy = fp32(_To.y - _From.y) / fp32(n);
	TVector3Int16 Track[2] = {_From, _From};
	auto Moves = [&](const TVector3Int16& _c, const TVector3Int16& _Prev) {
		return IsTraversableImpl(_c, _r, _h, _Prev.x - _c.x, _Prev.y - _c.y, _Prev.z - _c.z);
	};
	for (int i = 1; i <= n; i++)
	{
		const fp32 fx = fp32(_From.x) + fp32(i) * sx, fy = fp32(_From.y) + fp32(i) * sy;
		const TVector3Int16 Prev[2] = {Track[0], Track[1]};
		for (int t = 0; t < 2; t++)
		{
			TVector3Int16 c(int16(t ? FloorTolerant(fx) : CeilTolerant(fx)), int16(t ? FloorTolerant(fy) : CeilTolerant(fy)),
				Prev[t].z);
			// Noted before the tests, so each refusal below leaves the last cell that was reached.
			if (_pLast)
				*_pLast = Prev[t];
			if (IsOutsideGridImpl(c, _r, _h))
				return false;
			if (IsOnGroundImpl(c, _r))
			{
				int nUp = 0;
				// A blocked move is tried again one cell higher, at most _MaxStepUp times. Bounds
				// are checked after each raise, before the cells there are read.
				while (!Moves(c, Prev[t]))
				{
					if (++nUp > _MaxStepUp)
						return false;
					c.z++;
					if (IsOutsideGridImpl(c, _r, _h))
						return false;
				}
			}
			else
			{
				if (_MaxDrop == 0)
					return false;
				int nDown = 0;
				while (!IsOnGroundImpl(c, _r))
				{
					if (++nDown > _MaxDrop)
						return false;
					c.z--;
					if (IsOutsideGridImpl(c, _r, _h))
						return false;
				}
				// The fall is tested once, after the ground is found, as one move from the earlier
				// cell with the whole drop as its offset.
				if (!Moves(c, Prev[t]))
					return false;
			}
			Track[t] = c;
		}
		if (m_pWServer)
		{
			CVec3Dfp32 p0, p1;
			for (int t = 0; t < 2; t++)
				m_pWServer->Debug_RenderWire(GetWorldPos(p0, Prev[t]), GetWorldPos(p1, Track[t]), CPixel32(0xFFFFFF00u), 5.0f, true);
		}
	}
	// The loop ends in the target's column, but steps and drops may have led to another level.
	// Such a walk fails and reports where track 0 ended.
	if (Track[0].z == _To.z)
	{
		if (_pLast)
			*_pLast = _To;
		return true;
	}
	if (_pLast)
		*_pLast = Track[0];
	return false;
}
