// Small navigation grids for the tests of the block-navigation service, its searches
// and results: a scene is a function of the cell giving its raw value (0 solid, 1
// free, 9 free and no entry, 4 slippery solid), from which the traversable flag is
// derived as the world compiler does (the whole 3x3x4 block free and enterable). The
// grid is built through the grid builder, compiled and copied into any grid class.
#ifndef BLOCKNAVTESTWORLD_H
#define BLOCKNAVTESTWORLD_H

#include "WBlockNav.h"
#include "WBlockNavResult.h"
#include "XRBlockNav.h"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

namespace NBlockNavWorld
{
typedef std::function<int(int, int, int)> FCells;

// The raw scene with bit 1 added where the standard body fits.
inline FCells WithTraversable(const CXR_BlockNav_GridLayout& _Layout, FCells _Raw)
{
	const TVector3Int32 Dim = _Layout.CellGridDim;
	auto Clamped = [=](int _x, int _y, int _z) {
		return _Raw(std::clamp(_x, 0, Dim.x - 1), std::clamp(_y, 0, Dim.y - 1), std::clamp(_z, 0, Dim.z - 1));
	};
	return [=](int _x, int _y, int _z) {
		int v = Clamped(_x, _y, _z);
		if ((v & 9) != 1)
			return v;
		for (int z = _z; z < _z + 4; z++)
			for (int y = _y - 1; y <= _y + 1; y++)
				for (int x = _x - 1; x <= _x + 1; x++)
					if ((Clamped(x, y, z) & 9) != 1)
						return v;
		return v | 2;
	};
}

// A layout of _TileTiles tile-tiles of _UnitsPerCell units per cell at _Origin.
inline CXR_BlockNav_GridLayout Layout(const TVector3Int32& _TileTiles, fp32 _UnitsPerCell = 8.0f,
	const CVec3Dfp32& _Origin = CVec3Dfp32(0.0f, 0.0f, 0.0f))
{
	CXR_BlockNav_GridLayout L;
	L.TileTileGridDim = _TileTiles;
	L.CellGridDim = TVector3Int32(_TileTiles.x * 64, _TileTiles.y * 64, _TileTiles.z * 64);
	L.Origin = _Origin;
	L.UnitsPerCell = _UnitsPerCell;
	L.UnitsPerTile = 16.0f * _UnitsPerCell;
	L.UnitsPerTileTile = 64.0f * _UnitsPerCell;
	L.CellsPerUnit = 1.0f / _UnitsPerCell;
	L.TilesPerUnit = 1.0f / L.UnitsPerTile;
	L.TileTilesPerUnit = 1.0f / L.UnitsPerTileTile;
	return L;
}

// Gives _Grid the compiled arrays of _From (a grid builder or another grid) and
// _Layout; the caller creates its cache.
template <class T>
inline void TakeGridArrays(CXR_BlockNav_Grid& _Grid, const CXR_BlockNav_GridLayout& _Layout, const T& _From)
{
	static_cast<CXR_BlockNav_GridLayout&>(_Grid) = _Layout;
	_Grid.m_lBitPlaneIndices = _From.m_lBitPlaneIndices;
	_Grid.m_lCodeBook = _From.m_lCodeBook;
	_Grid.m_lTileTiles = _From.m_lTileTiles;
	_Grid.m_lTiles = _From.m_lTiles;
	_Grid.m_BitPlanes.m_lData = _From.m_BitPlanes.m_lData;
	_Grid.m_BitPlanes.m_lOffsets = _From.m_BitPlanes.m_lOffsets;
}

// Builds the cells _Values (final values, nothing derived) into _Grid, which gets a
// cache of _nCache entries. Tiles whose cells are all 0 or all 1 become the builder's
// tiles 0 and 1.
inline void BuildGrid(CXR_BlockNav_Grid& _Grid, const CXR_BlockNav_GridLayout& _Layout, const FCells& _Values,
	int _nCache = 64)
{
	TPtr<CXR_BlockNav_GridBuilder> spB = new CXR_BlockNav_GridBuilder;
	spB->Create_2(_Layout);
	const TVector3Int32 nTiles(_Layout.CellGridDim.x / 16, _Layout.CellGridDim.y / 16, _Layout.CellGridDim.z / 16);
	for (int tz = 0; tz < nTiles.z; tz++)
		for (int ty = 0; ty < nTiles.y; ty++)
			for (int tx = 0; tx < nTiles.x; tx++)
			{
				CXR_BlockNav_BitPlane lPlanes[4];
				for (auto& P : lPlanes)
					P.Fill(0);
				bool bAllZero = true, bAllOne = true;
				for (int z = 0; z < 16; z++)
					for (int y = 0; y < 16; y++)
						for (int x = 0; x < 16; x++)
						{
							const int v = _Values(tx * 16 + x, ty * 16 + y, tz * 16 + z);
							bAllZero &= v == 0;
							bAllOne &= v == 1;
							for (int j = 0; j < 4; j++)
								lPlanes[j].SetBit(x, y, z, (v >> j) & 1);
						}
				const TVector3Int32 t(tx, ty, tz);
				if (bAllOne)
					spB->SetTileIndex(t, 1);
				else if (!bAllZero)
					spB->SetTile(t, lPlanes, 4);
			}
	spB->Compile();
	TakeGridArrays(_Grid, _Layout, *spB);
	_Grid.Create(_nCache);
}

// A floor of solid cells at z < _Floor (all else free), over one tile-tile.
inline FCells Floor(int _Floor)
{
	return [=](int, int, int _z) { return _z < _Floor ? 0 : 1; };
}

// A search that keeps its visited cells in a set of its own: a derived class's visited
// set, so its searches also take the general expansion of a node rather than the one of
// the standard body. It answers as the plain search does.
class CSetVisitedSearch : public CWBN_SearchInstance
{
public:
	std::set<std::tuple<int, int, int>> m_Visited;
	bool IsVisited(const TVector3Int16& _c) override { return m_Visited.count({_c.x, _c.y, _c.z}) != 0; }
	void AddVisited(CWBN_SearchNode* _p) override { m_Visited.insert({_p->m_Cell.x, _p->m_Cell.y, _p->m_Cell.z}); }
	void Search_Create(const CWBN_SearchParams* _pParams) override
	{
		m_Visited.clear();
		CWBN_SearchInstance::Search_Create(_pParams);
	}
};

// A service over a grid of one tile-tile (64 cells each way) of 8 units per cell,
// without a world server.
class CNavWorld
{
public:
	CXR_BlockNav_GridLayout m_Layout;
	TPtr<CXR_BlockNav_Grid> m_spGrid;
	TPtr<CWorld_BlockNav_Impl> m_spNav;

	explicit CNavWorld(const FCells& _Raw, const TVector3Int32& _TileTiles = TVector3Int32(1, 1, 1))
		: m_Layout(Layout(_TileTiles))
	{
		m_spGrid = new CXR_BlockNav_Grid;
		BuildGrid(*m_spGrid, m_Layout, WithTraversable(m_Layout, _Raw));
		m_spNav = new CWorld_BlockNav_Impl;
		m_spNav->Create(nullptr, m_spGrid, 2);
	}
	CWorld_BlockNav_Impl* operator->() { return m_spNav; }
	// The centre of a cell in world units.
	CVec3Dfp32 At(int _x, int _y, int _z) const
	{
		return CVec3Dfp32(fp32(_x) * 8.0f + 4.0f, fp32(_y) * 8.0f + 4.0f, fp32(_z) * 8.0f + 4.0f);
	}
	// The parameters of the standard body (24 wide, 32 high) from one cell to another.
	CWBN_SearchParams Params(const TVector3Int16& _From, const TVector3Int16& _To, bool _bNear = false) const
	{
		CWBN_SearchParams P;
		P.m_SrcPos = At(_From.x, _From.y, _From.z);
		P.m_DstPos = At(_To.x, _To.y, _To.z);
		P.m_WidthX = P.m_WidthY = 24;
		P.m_Height = P.m_StandHeight = 32;
		P.m_bSearchNearDst = uint8(_bNear);
		return P;
	}
	// Runs a search to its end with a large budget; the last code.
	int Run(CWBN_SearchInstance* _pSearch, int _Tolerance = 0)
	{
		int Code = WBN_SEARCH_INPROGRESS;
		for (int i = 0; i < 1000 && Code == WBN_SEARCH_INPROGRESS; i++)
		{
			int Budget = 64;
			Code = _pSearch->Search_Execute(&Budget, 0, _Tolerance);
		}
		return Code;
	}
};
} // namespace NBlockNavWorld

#endif
