// The navigation-grid builder: a grid filled tile by tile with uncompressed planes,
// shared by exact comparison, and compiled into the stored form.
#include "XRBlockNav.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <unordered_map>
#include <vector>

MRTC_IMPLEMENT_DYNAMIC(CXR_BlockNav_GridBuilder, CReferenceCount);

namespace
{
inline uint64 MixWord(uint64 _h, uint64 _w)
{
	_h = (_h ^ _w) * 0x9E3779B97F4A7C15ull;
	return _h ^ (_h >> 29);
}

uint64 HashBytes(const void* _pData, int _nBytes)
{
	const uint8* p = (const uint8*)_pData;
	uint64 h = 0x84222325CBF29CE4ull ^ uint64(_nBytes);
	int i = 0;
	for (; i + 8 <= _nBytes; i += 8)
	{
		uint64 w;
		memcpy(&w, p + i, 8);
		h = MixWord(h, w);
	}
	for (; i < _nBytes; i++)
		h = MixWord(h, p[i]);
	return h;
}
} // namespace

// The hashes that stand in for the linear searches. Each bucket lists its elements in
// insertion order, so the first equal element found is the first one inserted.
class CXR_BlockNav_GridBuilder::CSearch
{
public:
	std::unordered_map<uint64, std::vector<int32>> m_Planes;        // plane bytes -> plane numbers
	std::unordered_map<uint64, std::vector<int32>> m_TilesByPlanes; // plane-number run -> tiles
	std::unordered_map<uint32, int32> m_TilesByRecord;              // (count, first index) -> first tile

	void Clear()
	{
		m_Planes.clear();
		m_TilesByPlanes.clear();
		m_TilesByRecord.clear();
	}
	static uint64 HashRun(const uint16* _pPlanes, int _n) { return HashBytes(_pPlanes, _n * int(sizeof(uint16))); }
};

CXR_BlockNav_GridBuilder::CXR_BlockNav_GridBuilder() : m_TileGridDim(0), m_pSearch(new CSearch) {}
CXR_BlockNav_GridBuilder::~CXR_BlockNav_GridBuilder() {}

int CXR_BlockNav_GridBuilder::TilePosIndex(const TVector3Int32& _Tile) const
{
	if (_Tile.x < 0 || _Tile.y < 0 || _Tile.z < 0 || _Tile.x >= m_TileGridDim.x || _Tile.y >= m_TileGridDim.y ||
		_Tile.z >= m_TileGridDim.z)
		ThrowError("GetTileIndex", CStr("Tile (%d, %d, %d) is outside the tile grid of %d x %d x %d tiles.", _Tile.x, _Tile.y,
			_Tile.z, m_TileGridDim.x, m_TileGridDim.y, m_TileGridDim.z).Str());
	return _Tile.x + (_Tile.z * m_TileGridDim.y + _Tile.y) * m_TileGridDim.x;
}

void CXR_BlockNav_GridBuilder::Reset()
{
	// 1. The tile grid, every position tile 0.
	int64 nPositions = 1;
	for (int i = 0; i < 3; i++)
	{
		const int64 d = int64(TileTileGridDim.k[i]) * 4;
		if (d < 1 || d > 0x7FFFFFFF)
			ThrowError("Reset", CStr("Invalid tile-tile dimensions %d, %d, %d.", TileTileGridDim.x, TileTileGridDim.y,
				TileTileGridDim.z).Str());
		m_TileGridDim.k[i] = int32(d);
		nPositions *= d;
		if (nPositions > 0x7FFFFFFF)
			ThrowError("Reset", CStr("A grid of %d x %d x %d tile-tiles holds too many tiles.", TileTileGridDim.x,
				TileTileGridDim.y, TileTileGridDim.z).Str());
	}
	m_lTileIndex.Clear();
	m_lTileIndex.SetLen(int(nPositions));
	memset(m_lTileIndex.GetBasePtr(), 0, size_t(nPositions) * sizeof(uint16));

	// 2. What an earlier build left is dropped, the plane indices and the compiled
	// lists included, so a builder made again writes only what it holds now. Then the
	// growth steps (emptying a list forgets its step).
	m_pSearch->Clear();
	m_lUniqueBitPlanes.Clear();
	Clear();
	m_lUniqueBitPlanes.SetGrow(256);
	m_lTiles.SetGrow(256);
	m_lTileTiles.SetGrow(256);
	m_lBitPlaneIndices.SetGrow(2048);

	// 3. The planes of all zeros and all ones.
	CXR_BlockNav_BitPlane Plane;
	Plane.Fill(0);
	AddUniqueBitPlane(Plane);
	Plane.Fill(0xFF);
	AddUniqueBitPlane(Plane);

	// 4. Tiles 0 (blocked) and 1 (free).
	m_lBitPlaneIndices.Add(0);
	AddUniqueTile(CXR_BlockNav_Tile(1, m_lBitPlaneIndices.Len() - 1));
	m_lBitPlaneIndices.Add(1);
	AddUniqueTile(CXR_BlockNav_Tile(1, m_lBitPlaneIndices.Len() - 1));
}

void CXR_BlockNav_GridBuilder::Create_2(const CXR_BlockNav_GridLayout& _Layout)
{
	MSCOPE(CXR_BlockNav_GridBuilder::Create_2, XR_BLOCKNAV);
	static_cast<CXR_BlockNav_GridLayout&>(*this) = _Layout;
	Reset();
}

void CXR_BlockNav_GridBuilder::Create(const CBox3Dfp32& _Bound, fp32 _CellSize)
{
	MSCOPE(CXR_BlockNav_GridBuilder::Create, XR_BLOCKNAV);
	if (!(_CellSize > 0.0f))
		ThrowError("Create", CStr("Invalid cell size %f.", double(_CellSize)).Str());
	Init(_Bound, _CellSize);
	Reset();
}

int CXR_BlockNav_GridBuilder::FindBitPlane(const CXR_BlockNav_BitPlane& _Plane) const
{
	// Most planes of a tile are the first two (zeros and ones, after Reset): unique
	// planes are unique, so an equal one is the answer, found without the hash.
	for (int i = 0; i < 2 && i < m_lUniqueBitPlanes.Len(); i++)
		if (m_lUniqueBitPlanes[i] == _Plane)
			return i;
	auto It = m_pSearch->m_Planes.find(HashBytes(_Plane.m_Bits, XR_BLOCKNAV_PLANE_BYTES));
	if (It == m_pSearch->m_Planes.end())
		return -1;
	for (int32 i : It->second)
		if (m_lUniqueBitPlanes[i] == _Plane)
			return i;
	return -1;
}

int CXR_BlockNav_GridBuilder::AddUniqueBitPlane(const CXR_BlockNav_BitPlane& _Plane)
{
	const int iFound = FindBitPlane(_Plane);
	if (iFound >= 0)
		return iFound;
	// Plane numbers are stored in 16 bits.
	if (m_lUniqueBitPlanes.Len() > XR_BLOCKNAV_MAXINDEX16)
		ThrowError("AddUniqueBitPlane", CStr("A navigation grid holds at most %d unique bit planes.", XR_BLOCKNAV_MAXINDEX16 + 1).Str());
	const int iPlane = m_lUniqueBitPlanes.Add(_Plane);
	m_pSearch->m_Planes[HashBytes(_Plane.m_Bits, XR_BLOCKNAV_PLANE_BYTES)].push_back(iPlane);
	return iPlane;
}

int CXR_BlockNav_GridBuilder::AddUniqueTile(const CXR_BlockNav_Tile& _Tile)
{
	const uint32 Key = (uint32(_Tile.m_nBitPlanes) << 16) | _Tile.m_iBitPlaneIndex;
	auto It = m_pSearch->m_TilesByRecord.find(Key);
	if (It != m_pSearch->m_TilesByRecord.end())
		return It->second;
	// Tile indices are stored in 16 bits.
	if (m_lTiles.Len() > XR_BLOCKNAV_MAXINDEX16)
		ThrowError("AddUniqueTile", CStr("A navigation grid holds at most %d unique tiles.", XR_BLOCKNAV_MAXINDEX16 + 1).Str());
	const int nPlanes = _Tile.m_nBitPlanes, iFirst = _Tile.m_iBitPlaneIndex;
	if (nPlanes > XR_BLOCKNAV_MAXPLANES || (nPlanes && iFirst + nPlanes > m_lBitPlaneIndices.Len()))
		ThrowError("AddUniqueTile", CStr("A tile of %d planes from plane index %d does not fit the %d plane indices.", nPlanes,
			iFirst, m_lBitPlaneIndices.Len()).Str());
	const int iTile = m_lTiles.Add(_Tile);
	m_pSearch->m_TilesByRecord[Key] = iTile;
	const uint16* pRun = nPlanes ? &m_lBitPlaneIndices[iFirst] : nullptr;
	m_pSearch->m_TilesByPlanes[CSearch::HashRun(pRun, nPlanes) ^ uint64(nPlanes)].push_back(iTile);
	return iTile;
}

int CXR_BlockNav_GridBuilder::GetTileIndex(const TVector3Int32& _Tile) { return m_lTileIndex[TilePosIndex(_Tile)]; }

void CXR_BlockNav_GridBuilder::SetTileIndex(const TVector3Int32& _Tile, int _iTile)
{
	if (_iTile < 0 || _iTile >= m_lTiles.Len())
		ThrowError("SetTileIndex", CStr("Tile %d does not exist (%d tiles).", _iTile, m_lTiles.Len()).Str());
	m_lTileIndex[TilePosIndex(_Tile)] = uint16(_iTile);
}

int CXR_BlockNav_GridBuilder::SetTile(const TVector3Int32& _Tile, const CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes)
{
	if (_nPlanes < 1 || _nPlanes > XR_BLOCKNAV_MAXPLANES)
		ThrowError("SetTile", CStr("A tile has 1 to %d planes, not %d.", int(XR_BLOCKNAV_MAXPLANES), _nPlanes).Str());
	TilePosIndex(_Tile);

	// 1. Trailing planes of zeros are dropped, down to two planes.
	int iLast = _nPlanes - 1;
	while (iLast > 1 && _pPlanes[iLast].IsZero())
		iLast--;
	const int nPlanes = iLast + 1;

	// 2. A tile whose planes are these. Unique planes are unique by content, so equal
	// planes are equal plane numbers.
	uint16 lRun[XR_BLOCKNAV_MAXPLANES];
	bool bAllKnown = true;
	for (int j = 0; j < nPlanes && bAllKnown; j++)
	{
		const int iPlane = FindBitPlane(_pPlanes[j]);
		bAllKnown = iPlane >= 0;
		lRun[j] = uint16(iPlane);
	}
	if (bAllKnown)
	{
		auto It = m_pSearch->m_TilesByPlanes.find(CSearch::HashRun(lRun, nPlanes) ^ uint64(nPlanes));
		if (It != m_pSearch->m_TilesByPlanes.end())
			for (int32 iTile : It->second)
			{
				const CXR_BlockNav_Tile& Tile = m_lTiles[iTile];
				if (Tile.m_nBitPlanes == nPlanes &&
					memcmp(&m_lBitPlaneIndices[Tile.m_iBitPlaneIndex], lRun, sizeof(uint16) * size_t(nPlanes)) == 0)
				{
					SetTileIndex(_Tile, iTile);
					return iTile;
				}
			}
	}

	// 3. A new tile. Its first plane index is stored in 16 bits.
	const int iFirst = m_lBitPlaneIndices.Len();
	if (iFirst > XR_BLOCKNAV_MAXINDEX16)
		ThrowError("SetTile", CStr("The tile at (%d, %d, %d) would start at plane index %d: a tile's first plane index is at most %d.",
			_Tile.x, _Tile.y, _Tile.z, iFirst, int(XR_BLOCKNAV_MAXINDEX16)).Str());
	if (m_lTiles.Len() > XR_BLOCKNAV_MAXINDEX16)
		ThrowError("SetTile", CStr("A navigation grid holds at most %d unique tiles.", XR_BLOCKNAV_MAXINDEX16 + 1).Str());
	for (int j = 0; j < nPlanes; j++)
		m_lBitPlaneIndices.Add(uint16(AddUniqueBitPlane(_pPlanes[j])));
	const int iTile = AddUniqueTile(CXR_BlockNav_Tile(nPlanes, iFirst));
	SetTileIndex(_Tile, iTile);
	return iTile;
}

int CXR_BlockNav_GridBuilder::GetTile(const TVector3Int32& _Tile, CXR_BlockNav_Tile& _Record, CXR_BlockNav_BitPlane* _pDest, int _MaxPlanes)
{
	TVector3Int32 t;
	for (int i = 0; i < 3; i++)
		t.k[i] = (_Tile.k[i] < 0) ? 0 : (_Tile.k[i] >= m_TileGridDim.k[i]) ? m_TileGridDim.k[i] - 1 : _Tile.k[i];
	_Record = m_lTiles[GetTileIndex(t)];
	const int n = (_Record.m_nBitPlanes < _MaxPlanes) ? _Record.m_nBitPlanes : (_MaxPlanes > 0 ? _MaxPlanes : 0);
	for (int j = 0; j < n; j++)
		_pDest[j] = m_lUniqueBitPlanes[m_lBitPlaneIndices[_Record.m_iBitPlaneIndex + j]];
	return n;
}

int CXR_BlockNav_GridBuilder::GetCellValue(const TVector3Int32& _Cell)
{
	const TVector3Int32 c = ClampCell(_Cell);
	const CXR_BlockNav_Tile& Tile = m_lTiles[GetTileIndex(TVector3Int32(c.x >> 4, c.y >> 4, c.z >> 4))];
	const int x = c.x & 15, y = c.y & 15, z = c.z & 15;
	int Value = 0;
	for (int j = 0; j < Tile.m_nBitPlanes; j++)
		Value |= m_lUniqueBitPlanes[m_lBitPlaneIndices[Tile.m_iBitPlaneIndex + j]].GetBit(x, y, z) << j;
	return Value;
}

int CXR_BlockNav_GridBuilder::Compile()
{
	MSCOPE(CXR_BlockNav_GridBuilder::Compile, XR_BLOCKNAV);
	// 1.-2. The codebook and the unique tile-tiles, x outermost.
	const TVector3Int32 d = TileTileGridDim;
	m_lCodeBook.QuickSetLen(0);
	m_lCodeBook.SetLen(d.x * d.y * d.z);
	m_lTileTiles.QuickSetLen(0); // keeps the growth step
	std::unordered_map<uint64, std::vector<int32>> TileTiles;
	for (int x = 0; x < d.x; x++)
		for (int y = 0; y < d.y; y++)
			for (int z = 0; z < d.z; z++)
			{
				CXR_BlockNav_TileTile TT;
				for (int c = 0; c < 4; c++)
					for (int b = 0; b < 4; b++)
						for (int a = 0; a < 4; a++)
							TT.m_iTiles[a + 4 * b + 16 * c] = uint16(GetTileIndex(TVector3Int32(4 * x + a, 4 * y + b, 4 * z + c)));
				std::vector<int32>& lBucket = TileTiles[HashBytes(TT.m_iTiles, int(sizeof(TT.m_iTiles)))];
				int iTT = -1;
				for (int32 i : lBucket)
					if (m_lTileTiles[i] == TT)
					{
						iTT = i;
						break;
					}
				if (iTT < 0)
				{
					// Tile-tile indices are stored in 16 bits.
					if (m_lTileTiles.Len() > XR_BLOCKNAV_MAXINDEX16)
						ThrowError("Compile", CStr("A navigation grid holds at most %d unique tile-tiles.", XR_BLOCKNAV_MAXINDEX16 + 1).Str());
					iTT = m_lTileTiles.Add(TT);
					lBucket.push_back(iTT);
				}
				m_lCodeBook[x + (z * d.y + y) * d.x] = uint16(iTT);
			}

	// 3.-4. The compressed planes, in the order of the unique planes.
	m_BitPlanes.m_lData.Clear();
	m_BitPlanes.m_lOffsets.Clear();
	m_BitPlanes.m_lData.SetGrow(0x200000);
	m_BitPlanes.m_lOffsets.SetGrow(0x40000);
	for (int i = 0; i < m_lUniqueBitPlanes.Len(); i++)
		m_BitPlanes.AddBitPlane(m_lUniqueBitPlanes[i]);
	return m_lUniqueBitPlanes.Len();
}

CXR_BlockNav_TileBox CXR_BlockNav_GridBuilder::GetTileRange(const CBox3Dfp32& _Box)
{
	CXR_BlockNav_TileBox Range;
	for (int i = 0; i < 3; i++)
	{
		const int32 Lo = M_FloorToInt((_Box.m_Min.k[i] - Origin.k[i]) * TilesPerUnit);
		const int32 Hi = M_FloorToInt((_Box.m_Max.k[i] - Origin.k[i]) * TilesPerUnit);
		Range.m_Min.k[i] = (Lo < 0) ? 0 : Lo;
		Range.m_Max.k[i] = (Hi > m_TileGridDim.k[i] - 1) ? m_TileGridDim.k[i] - 1 : Hi;
	}
	return Range;
}

CBox3Dfp32 CXR_BlockNav_GridBuilder::GetTileBound(const TVector3Int32& _Tile)
{
	CBox3Dfp32 Box;
	for (int i = 0; i < 3; i++)
	{
		Box.m_Min.k[i] = Origin.k[i] + fp32(_Tile.k[i]) * UnitsPerTile;
		Box.m_Max.k[i] = Origin.k[i] + fp32(_Tile.k[i] + 1) * UnitsPerTile;
	}
	return Box;
}

TVector3Int32 CXR_BlockNav_GridBuilder::GetTileCellPos(const TVector3Int32& _Tile)
{
	return TVector3Int32(_Tile.x * 16, _Tile.y * 16, _Tile.z * 16);
}

CVec3Dfp32 CXR_BlockNav_GridBuilder::GetCellSize() { return CVec3Dfp32(UnitsPerCell, UnitsPerCell, UnitsPerCell); }
