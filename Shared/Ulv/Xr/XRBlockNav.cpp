// The navigation grid: its layout, records, the octree code of a bit plane, the tile
// cache with its cell lookup, and the six data-file entries.
#include "XRBlockNav.h"

#include "MDataFile.h"
#include "MRTC_ByteOrder.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ScopeExit.h"

#include <cmath>
#include <cstring>
#include <typeinfo>

MRTC_IMPLEMENT_DYNAMIC(CXR_BlockNav_Grid, CReferenceCount);

namespace
{
[[noreturn]] void ThrowInvalid(const char* _pEntry, const CStr& _Fault)
{
	ThrowError_static("CXR_BlockNav_Grid::Read", (CStr("Invalid navigation grid: ") + _pEntry + ": " + _Fault).Str());
}

// Bits of a plane code, least significant first within each byte.
class CBitReader
{
	const uint8* m_pData;
	int64 m_iBit;
	int64 m_nBits;

public:
	CBitReader(const uint8* _pData, int64 _nBytes, int64 _iFirstBit) : m_pData(_pData), m_iBit(_iFirstBit), m_nBits(_nBytes * 8) {}
	// -1 past the end.
	int Get()
	{
		if (m_iBit >= m_nBits)
			return -1;
		const int Bit = (m_pData[m_iBit >> 3] >> (m_iBit & 7)) & 1;
		m_iBit++;
		return Bit;
	}
	int64 Pos() const { return m_iBit; }
};

// Rows of a plane: row y + 16 z holds the 16 cells of x in bytes 2 row and 2 row + 1.
inline uint32 PlaneRow(const uint8* _pBits, int _iRow)
{
	return uint32(_pBits[2 * _iRow]) | (uint32(_pBits[2 * _iRow + 1]) << 8);
}
inline void SetPlaneRow(uint8* _pBits, int _iRow, uint32 _Row)
{
	_pBits[2 * _iRow] = uint8(_Row);
	_pBits[2 * _iRow + 1] = uint8(_Row >> 8);
}

// Writes value _v into every cell of the cube (_x, _y, _z) of edge _s.
void FillCube(uint8* _pBits, int _x, int _y, int _z, int _s, int _v)
{
	const uint32 Mask = ((1u << _s) - 1) << _x;
	for (int z = _z; z < _z + _s; z++)
		for (int y = _y; y < _y + _s; y++)
		{
			const int iRow = y + 16 * z;
			const uint32 Row = PlaneRow(_pBits, iRow);
			SetPlaneRow(_pBits, iRow, _v ? (Row | Mask) : (Row & ~Mask));
		}
}

// Decodes one cube; false when the code runs out.
bool DecodeCube_r(CBitReader& _Reader, uint8* _pBits, int _x, int _y, int _z, int _s)
{
	const int First = _Reader.Get();
	if (First < 0)
		return false;
	if (_s == 1)
	{
		if (_pBits)
			FillCube(_pBits, _x, _y, _z, 1, First);
		return true;
	}
	if (First == 0)
	{
		const int Value = _Reader.Get();
		if (Value < 0)
			return false;
		if (_pBits)
			FillCube(_pBits, _x, _y, _z, _s, Value);
		return true;
	}
	const int h = _s >> 1;
	for (int i = 0; i < 8; i++)
		if (!DecodeCube_r(_Reader, _pBits, _x + ((i & 1) ? h : 0), _y + ((i & 2) ? h : 0), _z + ((i & 4) ? h : 0), h))
			return false;
	return true;
}

inline void PutBit(uint8* _pCode, int _iBit, int _v)
{
	_pCode[_iBit >> 3] = uint8(_pCode[_iBit >> 3] | ((_v & 1) << (_iBit & 7)));
}

// Elements of _Size bytes that an entry of _EntrySize bytes can hold.
bool CountFits(int32 _Count, int _Size, int32 _EntrySize)
{
	return _Count >= 0 && int64(_Count) * _Size <= int64(_EntrySize);
}

// An entry of records of _RecordSize bytes, found forward of the current one: the count
// in the first user word, the version in the second, checked by the record's Read.
template <class TRecord>
void ReadRecordList(const CObj* _pGrid, CDataFile* _pDFile, const char* _pEntry, const char* _pMissing, int _RecordSize,
	const char* _pWhat, TList_Vector<TRecord>& _lRecords)
{
	if (!_pDFile->GetNext(_pEntry))
		throw CCException(_pGrid, "Read", MRTC_LOCATION, _pMissing, 0);
	const int32 n = _pDFile->GetUserData();
	const int Version = _pDFile->GetUserData2();
	// The record's own version error, before anything is sized.
	if (Version != XR_BLOCKNAV_VERSION)
		TRecord().Read(nullptr, Version);
	if (!CountFits(n, _RecordSize, _pDFile->GetEntrySize()))
		ThrowInvalid(_pEntry, CStr("%d %s do not fit in %d bytes.", n, _pWhat, int(_pDFile->GetEntrySize())));
	_lRecords.SetLen(n);
	TPtr<CCFile> spFile = _pDFile->GetFile();
	for (int i = 0; i < n; i++)
		_lRecords[i].Read(spFile.Get(), Version);
}
} // namespace

// ---------------------------------------------------------------------------------
// CXR_BlockNav_GridLayout
// ---------------------------------------------------------------------------------
CXR_BlockNav_GridLayout::CXR_BlockNav_GridLayout()
	: TileTileGridDim(0), CellGridDim(0), Origin(0.0f, 0.0f, 0.0f), UnitsPerCell(1.0f), UnitsPerTile(16.0f),
	  UnitsPerTileTile(64.0f), CellsPerUnit(1.0f), TilesPerUnit(1.0f / 16.0f), TileTilesPerUnit(1.0f / 64.0f)
{
}

void CXR_BlockNav_GridLayout::Init(const CBox3Dfp32& _Bound, fp32 _CellSize)
{
	UnitsPerCell = _CellSize;
	UnitsPerTile = 16.0f * _CellSize;
	UnitsPerTileTile = 64.0f * _CellSize;
	CellsPerUnit = 1.0f / _CellSize;
	TilesPerUnit = 1.0f / (16.0f * _CellSize);
	TileTilesPerUnit = 1.0f / (64.0f * _CellSize);
	for (int i = 0; i < 3; i++)
	{
		const int32 Lo = M_FloorToInt(_Bound.m_Min.k[i] * TileTilesPerUnit);
		const int32 Hi = M_FloorToInt(_Bound.m_Max.k[i] * TileTilesPerUnit);
		Origin.k[i] = fp32(Lo) * UnitsPerTileTile;
		TileTileGridDim.k[i] = Hi - Lo + 1;
		CellGridDim.k[i] = TileTileGridDim.k[i] * 64;
	}

	LogToSystemLog("Creating navgrid.");
	LogToSystemLog(CStr("        Bound: ") + _Bound.GetString());
	LogToSystemLog(CStr("        UnitsPerCell:     %f", double(UnitsPerCell)));
	LogToSystemLog(CStr("        UnitsPerTile:     %f", double(UnitsPerTile)));
	LogToSystemLog(CStr("        UnitsPerTileTile: %f", double(UnitsPerTileTile)));
	LogToSystemLog(CStr("        CellsPerUnit:     %f", double(CellsPerUnit)));
	LogToSystemLog(CStr("        TilesPerUnit:     %f", double(TilesPerUnit)));
	LogToSystemLog(CStr("        TileTilesPerUnit: %f", double(TileTilesPerUnit)));
	LogToSystemLog(CStr("        TileTileGridDim:  %d, %d, %d", TileTileGridDim.x, TileTileGridDim.y, TileTileGridDim.z));
	LogToSystemLog(CStr("        CellGridDim:      %d, %d, %d", CellGridDim.x, CellGridDim.y, CellGridDim.z));
	LogToSystemLog(CStr("        Origin:           ") + Origin.GetString());
}

uint16 CXR_BlockNav_GridLayout::Read(CCFile* _pFile)
{
	uint16 Version = 0;
	_pFile->ReadLE(Version);
	if (Version != XR_BLOCKNAV_VERSION)
		ThrowError_static("CXR_BlockNav_Grid::Read", CStr("Invalid version: %.4x", int(Version)).Str());
	_pFile->ReadLE(TileTileGridDim.k, 3);
	_pFile->ReadLE(CellGridDim.k, 3);
	_pFile->ReadLE(Origin.k, 3);
	_pFile->ReadLE(UnitsPerCell);
	_pFile->ReadLE(UnitsPerTile);
	_pFile->ReadLE(UnitsPerTileTile);
	_pFile->ReadLE(CellsPerUnit);
	_pFile->ReadLE(TilesPerUnit);
	_pFile->ReadLE(TileTilesPerUnit);
	return Version;
}

void CXR_BlockNav_GridLayout::Write(CCFile* _pFile) const
{
	_pFile->WriteLE(uint16(XR_BLOCKNAV_VERSION));
	_pFile->WriteLE(TileTileGridDim.k, 3);
	_pFile->WriteLE(CellGridDim.k, 3);
	_pFile->WriteLE(Origin.k, 3);
	_pFile->WriteLE(UnitsPerCell);
	_pFile->WriteLE(UnitsPerTile);
	_pFile->WriteLE(UnitsPerTileTile);
	_pFile->WriteLE(CellsPerUnit);
	_pFile->WriteLE(TilesPerUnit);
	_pFile->WriteLE(TileTilesPerUnit);
}

// ---------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------
void CXR_BlockNav_Tile::Read(CCFile* _pFile, int _Version)
{
	if (_Version != XR_BLOCKNAV_VERSION)
		ThrowError_static("CXR_BlockNav_Tile::Read", CStr("Invalid version: %.4x", _Version).Str());
	uint8 Record[XR_BLOCKNAV_TILE_SIZE];
	_pFile->Read(Record, mint(sizeof(Record)));
	m_nBitPlanes = Record[0];
	m_iBitPlaneIndex = MRTC_LoadLE16(Record + 1);
}

void CXR_BlockNav_Tile::Write(CCFile* _pFile) const
{
	uint8 Record[XR_BLOCKNAV_TILE_SIZE];
	Record[0] = m_nBitPlanes;
	MRTC_StoreLE16(Record + 1, m_iBitPlaneIndex);
	_pFile->Write(Record, mint(sizeof(Record)));
}

bool CXR_BlockNav_TileTile::operator==(const CXR_BlockNav_TileTile& _Other) const
{
	return memcmp(m_iTiles, _Other.m_iTiles, sizeof(m_iTiles)) == 0;
}

void CXR_BlockNav_TileTile::Read(CCFile* _pFile, int _Version)
{
	if (_Version != XR_BLOCKNAV_VERSION)
		ThrowError_static("CXR_BlockNav_TileTile::Read", CStr("Invalid version: %.4x", _Version).Str());
	_pFile->ReadLE(m_iTiles, 64);
}

void CXR_BlockNav_TileTile::Write(CCFile* _pFile) const { _pFile->WriteLE(m_iTiles, 64); }

// ---------------------------------------------------------------------------------
// CXR_BlockNav_BitPlane
// ---------------------------------------------------------------------------------
void CXR_BlockNav_BitPlane::Fill(uint8 _Byte) { memset(m_Bits, _Byte, sizeof(m_Bits)); }

bool CXR_BlockNav_BitPlane::IsZero() const
{
	uint64 Any = 0;
	for (int i = 0; i < XR_BLOCKNAV_PLANE_BYTES; i += 8)
	{
		uint64 Word;
		memcpy(&Word, m_Bits + i, 8);
		Any |= Word;
	}
	return Any == 0;
}

bool CXR_BlockNav_BitPlane::operator==(const CXR_BlockNav_BitPlane& _Other) const
{
	return memcmp(m_Bits, _Other.m_Bits, sizeof(m_Bits)) == 0;
}

int CXR_BlockNav_BitPlane::CompressOcttree_r(const TVector3Int32& _Origin, int _Size, uint8* _pCode, int _iBit) const
{
	const int v = GetBit(_Origin.x, _Origin.y, _Origin.z);
	if (_Size == 1)
	{
		PutBit(_pCode, _iBit, v);
		return 1;
	}
	// Uniform: every row of the cube has all of its _Size cells equal to v.
	const uint32 Mask = ((1u << _Size) - 1) << _Origin.x;
	bool bUniform = true;
	for (int z = _Origin.z; z < _Origin.z + _Size && bUniform; z++)
		for (int y = _Origin.y; y < _Origin.y + _Size; y++)
			if ((PlaneRow(m_Bits, y + 16 * z) & Mask) != (v ? Mask : 0))
			{
				bUniform = false;
				break;
			}
	if (bUniform)
	{
		PutBit(_pCode, _iBit, 0);
		PutBit(_pCode, _iBit + 1, v);
		return 2;
	}
	if (_Size <= 1)
		ThrowError_static("CXR_BlockNav_BitPlane::CompressOcttree_r", "Internal error.");
	PutBit(_pCode, _iBit, 1);
	int nBits = 1;
	const int h = _Size >> 1;
	for (int i = 0; i < 8; i++)
	{
		const TVector3Int32 Sub(_Origin.x + ((i & 1) ? h : 0), _Origin.y + ((i & 2) ? h : 0), _Origin.z + ((i & 4) ? h : 0));
		nBits += CompressOcttree_r(Sub, h, _pCode, _iBit + nBits);
	}
	return nBits;
}

namespace
{
// The set bits of a 16-bit mask (without the processor's popcount, which the build may
// not target).
inline int Bits16(uint32 _Mask)
{
	_Mask = _Mask - ((_Mask >> 1) & 0x5555);
	_Mask = (_Mask & 0x3333) + ((_Mask >> 2) & 0x3333);
	_Mask = (_Mask + (_Mask >> 4)) & 0x0F0F;
	return int((_Mask + (_Mask >> 8)) & 0x1F);
}
} // namespace

int CXR_BlockNav_BitPlane::GetOcttreeCodeBits() const
{
	// The code visits the cube of the plane and the eight sub-cubes of every cube it
	// splits, which are the cubes that are not uniform; a visited cube of edge 1 takes 1
	// bit, a uniform one 2 and a split one 1. So with NU(s) the number of cubes of edge
	// s that are not uniform, 8 NU(2 s) cubes of edge s are visited and the code takes
	// (2 - NU(16)) + sum over s = 8, 4, 2 of (16 NU(2 s) - NU(s)) + 8 NU(2) bits.
	//
	// Uniformity by masks: per pair of rows (y, z) and edge s, the bit of the first
	// cell x of each cube of edge s along x is set in One when all of the cube's cells
	// are set, in Zero when none is.
	uint32 lOne[8][8], lZero[8][8]; // edge 2, [z][y] of the cube; then 4 and 8 in place
	int nNU2 = 0;
	for (int z = 0; z < 8; z++)
		for (int y = 0; y < 8; y++)
		{
			const int iRow = 2 * y + 32 * z;
			const uint32 r0 = PlaneRow(m_Bits, iRow), r1 = PlaneRow(m_Bits, iRow + 1);
			const uint32 r2 = PlaneRow(m_Bits, iRow + 16), r3 = PlaneRow(m_Bits, iRow + 17);
			const uint32 All = r0 & r1 & r2 & r3, None = ~(r0 | r1 | r2 | r3) & 0xFFFF;
			const uint32 One = All & (All >> 1) & 0x5555, Zero = None & (None >> 1) & 0x5555;
			lOne[z][y] = One;
			lZero[z][y] = Zero;
			nNU2 += 8 - Bits16(One | Zero);
		}
	// From edge s to 2 s in place: _n cubes a row along each axis, the first cell x of
	// a cube of edge s at bit x, its neighbour along x _Shift bits up.
	auto Double = [&](int _n, int _Shift, uint32 _Mask) {
		int nNU = 0;
		for (int z = 0; z < _n; z++)
			for (int y = 0; y < _n; y++)
			{
				const uint32 a = lOne[2 * z][2 * y] & lOne[2 * z][2 * y + 1] & lOne[2 * z + 1][2 * y] & lOne[2 * z + 1][2 * y + 1];
				const uint32 b = lZero[2 * z][2 * y] & lZero[2 * z][2 * y + 1] & lZero[2 * z + 1][2 * y] & lZero[2 * z + 1][2 * y + 1];
				const uint32 One = a & (a >> _Shift) & _Mask, Zero = b & (b >> _Shift) & _Mask;
				lOne[z][y] = One;
				lZero[z][y] = Zero;
				nNU += _n - Bits16(One | Zero);
			}
		return nNU;
	};
	const int nNU4 = Double(4, 2, 0x1111);
	const int nNU8 = Double(2, 4, 0x0101);
	const uint32 a = lOne[0][0] & lOne[0][1] & lOne[1][0] & lOne[1][1];
	const uint32 b = lZero[0][0] & lZero[0][1] & lZero[1][0] & lZero[1][1];
	const int nNU16 = ((a & (a >> 8) & 1) | (b & (b >> 8) & 1)) ? 0 : 1;
	return (2 - nNU16) + (16 * nNU16 - nNU8) + (16 * nNU8 - nNU4) + (16 * nNU4 - nNU2) + 8 * nNU2;
}

// ---------------------------------------------------------------------------------
// CXR_BlockNav_BitPlaneContainer
// ---------------------------------------------------------------------------------
int CXR_BlockNav_BitPlaneContainer::AddBitPlane(const CXR_BlockNav_BitPlane& _Plane)
{
	m_lData.SetGrow((m_lData.Len() < 0x20000) ? 0x10000 : (m_lData.Len() >> 1));
	uint8 Code[1536];
	memset(Code, 0, sizeof(Code));
	const int nBits = _Plane.CompressOcttree_r(TVector3Int32(0), 16, Code, 0);
	const int iPlane = m_lOffsets.Add(uint32(m_lData.Len()));
	m_lData.Insertx(m_lData.Len(), Code, (nBits + 7) >> 3);
	return iPlane;
}

int CXR_BlockNav_BitPlaneContainer::DecodeCode(uint32 _Offset, CXR_BlockNav_BitPlane* _pDest) const
{
	const int64 nBytes = m_lData.Len();
	if (int64(_Offset) >= nBytes)
		return -1;
	CBitReader Reader(m_lData.GetBasePtr(), nBytes, int64(_Offset) * 8);
	if (!DecodeCube_r(Reader, _pDest ? _pDest->m_Bits : nullptr, 0, 0, 0, 16))
		return -1;
	return int(Reader.Pos() - int64(_Offset) * 8);
}

void CXR_BlockNav_BitPlaneContainer::DecompressBitPlane(int _iPlane, CXR_BlockNav_BitPlane& _Dest) const
{
	if (DecodeCode(m_lOffsets[_iPlane], &_Dest) < 0)
		ThrowInvalid("COMPRESSEDBITPLANES", CStr("the code of plane %d runs past the data.", _iPlane));
}

void CXR_BlockNav_BitPlaneContainer::Read(CCFile* _pFile, int _Version, int64 _MaxBytes)
{
	if (_Version != XR_BLOCKNAV_VERSION)
		ThrowError_static("CXR_BlockNav_BitPlaneContainer::Read", CStr("Invalid version: %.4x", _Version).Str());
	m_lData.Clear();
	m_lOffsets.Clear();
	if (_MaxBytes < 8)
		ThrowInvalid("COMPRESSEDBITPLANES", CStr("the entry holds %d bytes, no counts.", int(_MaxBytes)));
	uint32 nBytes = 0, nPlanes = 0;
	_pFile->ReadLE(nBytes);
	_pFile->ReadLE(nPlanes);
	if (int64(nBytes) + 4 * int64(nPlanes) > _MaxBytes - 8 || nBytes > 0x7FFFFFFF || nPlanes > 0x7FFFFFFF)
		ThrowInvalid("COMPRESSEDBITPLANES", CStr("%u code bytes and %u offsets do not fit in %d bytes.", nBytes, nPlanes, int(_MaxBytes)));
	m_lData.SetLen(int(nBytes));
	m_lOffsets.SetLen(int(nPlanes));
	_pFile->ReadLE(m_lData.GetBasePtr(), int(nBytes));
	_pFile->ReadLE(m_lOffsets.GetBasePtr(), int(nPlanes));
}

void CXR_BlockNav_BitPlaneContainer::Write(CCFile* _pFile) const
{
	_pFile->WriteLE(uint32(m_lData.Len()));
	_pFile->WriteLE(uint32(m_lOffsets.Len()));
	_pFile->WriteLE(m_lData.GetBasePtr(), m_lData.Len());
	_pFile->WriteLE(m_lOffsets.GetBasePtr(), m_lOffsets.Len());
}

// ---------------------------------------------------------------------------------
// CXR_BlockNav_TileCacheEntry
// ---------------------------------------------------------------------------------
CXR_BlockNav_TileCacheEntry::CXR_BlockNav_TileCacheEntry() : m_iHash(-1), m_iPrev(-1), m_iNext(-1), m_LastUsed(0), m_nPlanes(0)
{
	m_TilePos[0] = m_TilePos[1] = m_TilePos[2] = 0xFFFFFFFF;
}

// ---------------------------------------------------------------------------------
// CXR_BlockNav_Grid
// ---------------------------------------------------------------------------------
namespace
{
inline int TileHash(uint32 _x, uint32 _y, uint32 _z) { return int((_x & 3) | ((_y & 3) << 2) | ((_z & 3) << 4)); }

// A least-recently-used stamp or clock moved back by 2^30 before it overflows, at 0
// at least: the order of the stamps is kept.
inline int32 RebasedStamp(int32 _v) { return (_v <= 0x40000000) ? 0 : _v - 0x40000000; }
} // namespace

CXR_BlockNav_Grid::CXR_BlockNav_Grid()
	: m_CacheClock(0), m_pLastEntry(nullptr), m_pPrevEntry(nullptr), m_bOwnLookup(false), m_nFactSets(0), m_FactsClock(0),
	  m_pLastFacts(nullptr), m_pPrevFacts(nullptr), m_nFactsForgotten(0), m_nTilesDecoded(0)
{
}

void CXR_BlockNav_Grid::Create(int _nCacheEntries)
{
	if (_nCacheEntries < 0 || _nCacheEntries > XR_BLOCKNAV_MAXCACHE)
		ThrowError("Create", CStr("A tile cache of %d entries was asked for: 0 to %d are possible.", _nCacheEntries,
			int(XR_BLOCKNAV_MAXCACHE)).Str());
	m_lTileHash.SetLen(XR_BLOCKNAV_TILEHASH_SIZE);
	for (int i = 0; i < XR_BLOCKNAV_TILEHASH_SIZE; i++)
		m_lTileHash[i] = -1;
	m_lTileCache.Destroy();
	m_lTileCache.SetLen(_nCacheEntries);
	m_pLastEntry = m_pPrevEntry = nullptr;
	// The facts' slots, all unused; made here so that building facts allocates nothing.
	m_nFactSets = 0;
	if (_nCacheEntries > 0)
		for (m_nFactSets = 2; m_nFactSets < 2 * _nCacheEntries && m_nFactSets < XR_BLOCKNAV_MAXFACTSETS;)
			m_nFactSets <<= 1;
	m_lTileFacts.SetLen(4 * m_nFactSets);
	m_pLastFacts = m_pPrevFacts = nullptr;
	m_FactsClock = 0;
	for (int i = 0; i < m_lTileFacts.Len(); i++)
	{
		CXR_BlockNav_TileFacts& F = m_lTileFacts[i];
		F.m_TilePos[0] = F.m_TilePos[1] = F.m_TilePos[2] = 0xFFFFFFFF;
		F.m_LastUsed = 0;
		F.Forget();
	}
	m_nFactsForgotten++;
	// Only this class's own lookup may be read inline; a class that answers cells
	// differently is always asked.
	m_bOwnLookup = typeid(*this) == typeid(CXR_BlockNav_Grid);
	// The decoded-plane slots are made here, so that lookups allocate nothing.
	ForgetDecodedPlanes();
	SizeDecodedPlanes();
}

void CXR_BlockNav_Grid::OnTileDecompressed(CXR_BlockNav_TileCacheEntry&) {}

TVector3Int32 CXR_BlockNav_Grid::ClampCell(const TVector3Int32& _Cell) const
{
	return TVector3Int32(Clamp(_Cell.x, CellGridDim.x), Clamp(_Cell.y, CellGridDim.y), Clamp(_Cell.z, CellGridDim.z));
}

int CXR_BlockNav_Grid::GetCellValue(const TVector3Int32& _Cell)
{
	return LookupClamped(Clamp(_Cell.x, CellGridDim.x), Clamp(_Cell.y, CellGridDim.y), Clamp(_Cell.z, CellGridDim.z));
}

int CXR_BlockNav_Grid::LookupCached(int32 _x, int32 _y, int32 _z)
{
	const uint32 tx = uint32(_x >> 4), ty = uint32(_y >> 4), tz = uint32(_z >> 4);

	// The cached tile through its bucket's chain.
	int iEntry = -1;
	CXR_BlockNav_TileCacheEntry* pCache = m_lTileCache.GetBasePtr();
	if (m_lTileHash.Len())
	{
		for (int i = m_lTileHash[TileHash(tx, ty, tz)]; i >= 0; i = pCache[i].m_iNext)
			if (pCache[i].m_TilePos[0] == tx && pCache[i].m_TilePos[1] == ty && pCache[i].m_TilePos[2] == tz)
			{
				iEntry = i;
				break;
			}
	}
	if (iEntry < 0)
	{
		const CXR_BlockNav_TileTile& TileTile = m_lTileTiles[GetTileTileIndex(TVector3Int32(_x, _y, _z))];
		const int iTile = TileTile.m_iTiles[(tx & 3) + 4 * (ty & 3) + 16 * (tz & 3)];
		iEntry = DecompressTile(iTile, TVector3Int32(int32(tx), int32(ty), int32(tz)));
	}

	// Last use; the clock is rebased long before it could overflow.
	CXR_BlockNav_TileCacheEntry& Entry = m_lTileCache[iEntry];
	if (m_pLastEntry != &Entry)
		m_pPrevEntry = m_pLastEntry;
	m_pLastEntry = &Entry;
	Entry.m_LastUsed = m_CacheClock++;
	if (m_CacheClock > 0x7FFF0000)
		RebaseClock();
	return Entry.GetValue(_x & 15, _y & 15, _z & 15);
}

CXR_BlockNav_TileFacts* CXR_BlockNav_Grid::FindTileFacts(uint32 _tx, uint32 _ty, uint32 _tz, bool _bTake)
{
	if (m_nFactSets <= 0 || m_lTileFacts.Len() != 4 * m_nFactSets)
		return nullptr;
	// The set: x and 8 y (the tiles of an 8 x 8 area in different sets when there are
	// 64 or more), and 67 z (the layers of tiles over one another in others).
	const uint32 iSet = (_tx + 8 * _ty + 67 * _tz) & uint32(m_nFactSets - 1);
	CXR_BlockNav_TileFacts* pSet = m_lTileFacts.GetBasePtr() + 4 * iSet;
	if (m_FactsClock > 0x7FFF0000)
	{
		for (int i = 0; i < m_lTileFacts.Len(); i++)
			m_lTileFacts[i].m_LastUsed = RebasedStamp(m_lTileFacts[i].m_LastUsed);
		m_FactsClock = RebasedStamp(m_FactsClock);
	}
	for (int i = 0; i < 4; i++)
	{
		CXR_BlockNav_TileFacts& F = pSet[i];
		if (F.m_TilePos[0] == _tx && F.m_TilePos[1] == _ty && F.m_TilePos[2] == _tz)
		{
			F.m_LastUsed = m_FactsClock++;
			if (m_pLastFacts != &F)
				m_pPrevFacts = m_pLastFacts;
			m_pLastFacts = &F;
			return &F;
		}
	}
	if (!_bTake)
		return nullptr;
	CXR_BlockNav_TileFacts* pOldest = pSet;
	for (int i = 1; i < 4; i++)
		if (pSet[i].m_LastUsed < pOldest->m_LastUsed)
			pOldest = &pSet[i];
	pOldest->m_TilePos[0] = _tx;
	pOldest->m_TilePos[1] = _ty;
	pOldest->m_TilePos[2] = _tz;
	pOldest->m_LastUsed = m_FactsClock++;
	pOldest->Forget();
	if (m_pPrevFacts == pOldest)
		m_pPrevFacts = nullptr;
	if (m_pLastFacts != pOldest)
		m_pPrevFacts = m_pLastFacts;
	m_pLastFacts = pOldest;
	return pOldest;
}

void CXR_BlockNav_Grid::ForgetTileFactsAround(uint32 _tx, uint32 _ty, uint32 _tz)
{
	m_nFactsForgotten++;
	for (int dz = -1; dz <= 1; dz++)
		for (int dy = -1; dy <= 1; dy++)
			for (int dx = -1; dx <= 1; dx++)
				if (CXR_BlockNav_TileFacts* pFacts = FindTileFacts(_tx + uint32(dx), _ty + uint32(dy), _tz + uint32(dz), false))
					pFacts->Forget();
}

void CXR_BlockNav_Grid::ForgetAllTileFacts()
{
	m_nFactsForgotten++;
	for (int i = 0; i < m_lTileFacts.Len(); i++)
		m_lTileFacts[i].Forget();
}

void CXR_BlockNav_Grid::RebaseClock()
{
	m_CacheClock = RebasedStamp(m_CacheClock);
	for (int i = 0; i < m_lTileCache.Len(); i++)
		m_lTileCache[i].m_LastUsed = RebasedStamp(m_lTileCache[i].m_LastUsed);
}

void CXR_BlockNav_Grid::ForgetDecodedPlanes()
{
	m_lDecodedPlanes.Destroy();
	m_liDecodedPlane.Destroy();
}

void CXR_BlockNav_Grid::SizeDecodedPlanes()
{
	// Up to 256 slots (128 KB), as many as there are planes rounded up to a power of two.
	const int nPlanes = m_BitPlanes.GetNumBitPlanes();
	int nSlots = 1;
	while (nSlots < nPlanes && nSlots < 256)
		nSlots <<= 1;
	m_lDecodedPlanes.SetLen(nSlots);
	m_liDecodedPlane.SetLen(nSlots);
	for (int i = 0; i < nSlots; i++)
		m_liDecodedPlane[i] = -1;
}

void CXR_BlockNav_Grid::DecodePlane(int _iPlane, CXR_BlockNav_BitPlane& _Dest)
{
	// A grid read after its Create gets its slots at its first decoding.
	if (!m_liDecodedPlane.Len())
		SizeDecodedPlanes();
	const int iSlot = _iPlane & (m_liDecodedPlane.Len() - 1);
	CXR_BlockNav_BitPlane& Slot = m_lDecodedPlanes[iSlot];
	if (m_liDecodedPlane[iSlot] != _iPlane)
	{
		m_liDecodedPlane[iSlot] = -1;
		m_BitPlanes.DecompressBitPlane(_iPlane, Slot);
		m_liDecodedPlane[iSlot] = _iPlane;
	}
	_Dest = Slot;
}

CVec3Dfp32 CXR_BlockNav_Grid::GetCellPosition(const TVector3Int32& _Cell)
{
	return CVec3Dfp32(fp32(_Cell.x) * UnitsPerCell, fp32(_Cell.y) * UnitsPerCell, fp32(_Cell.z) * UnitsPerCell);
}

int CXR_BlockNav_Grid::DecompressTile(int _iTile, const TVector3Int32& _Tile)
{
	// 1. The least recently used entry, the first of equals.
	int iEntry = -1;
	int32 Oldest = 0x7FFFFFFF;
	for (int i = 0; i < m_lTileCache.Len(); i++)
		if (m_lTileCache[i].m_LastUsed < Oldest)
		{
			Oldest = m_lTileCache[i].m_LastUsed;
			iEntry = i;
		}
	if (iEntry < 0 || m_lTileHash.Len() < XR_BLOCKNAV_TILEHASH_SIZE)
		ThrowError("DecompressTile", "Internal error.");
	CXR_BlockNav_TileCacheEntry* pCache = m_lTileCache.GetBasePtr();
	CXR_BlockNav_TileCacheEntry& Entry = pCache[iEntry];

	// 2. Out of its old bucket. Where decoding the tile again may give other cells, the
	// facts read from the tile go with it.
	m_nTilesDecoded++;
	if (Entry.m_iHash >= 0)
	{
		if (!m_bOwnLookup)
			ForgetTileFactsAround(Entry.m_TilePos[0], Entry.m_TilePos[1], Entry.m_TilePos[2]);
		if (Entry.m_iPrev >= 0)
			pCache[Entry.m_iPrev].m_iNext = Entry.m_iNext;
		else
			m_lTileHash[Entry.m_iHash] = Entry.m_iNext;
		if (Entry.m_iNext >= 0)
			pCache[Entry.m_iNext].m_iPrev = Entry.m_iPrev;
		Entry.m_iHash = Entry.m_iPrev = Entry.m_iNext = -1;
	}

	// 3. At the head of the new one.
	Entry.m_TilePos[0] = uint32(_Tile.x);
	Entry.m_TilePos[1] = uint32(_Tile.y);
	Entry.m_TilePos[2] = uint32(_Tile.z);
	const int iHash = TileHash(Entry.m_TilePos[0], Entry.m_TilePos[1], Entry.m_TilePos[2]);
	Entry.m_iHash = int16(iHash);
	Entry.m_iPrev = -1;
	Entry.m_iNext = m_lTileHash[iHash];
	if (Entry.m_iNext >= 0)
		pCache[Entry.m_iNext].m_iPrev = int16(iEntry);
	m_lTileHash[iHash] = int16(iEntry);

	// 4. The planes. Should a plane fail to decode, the entry holds no planes rather
	// than a part of the tile.
	const CXR_BlockNav_Tile& Tile = m_lTiles[_iTile];
	Entry.m_nPlanes = 0;
	for (int j = 0; j < Tile.m_nBitPlanes; j++)
		DecodePlane(m_lBitPlaneIndices[Tile.m_iBitPlaneIndex + j], Entry.m_lPlanes[j]);
	Entry.m_nPlanes = Tile.m_nBitPlanes;

	// 5.
	OnTileDecompressed(Entry);
	return iEntry;
}

void CXR_BlockNav_Grid::Clear()
{
	ForgetDecodedPlanes();
	ForgetAllTileFacts();
	m_lBitPlaneIndices.Clear();
	m_lCodeBook.Clear();
	m_lTileTiles.Clear();
	m_lTiles.Clear();
	m_BitPlanes.m_lData.Clear();
	m_BitPlanes.m_lOffsets.Clear();
}

void CXR_BlockNav_Grid::ReadIndexList(CDataFile* _pDFile, const char* _pEntry, const char* _pMissing, const char* _pVersionFormat,
	TList_Vector<uint16>& _lValues)
{
	if (!_pDFile->GetNext(_pEntry))
		ThrowError("Read", _pMissing);
	const int32 n = _pDFile->GetUserData();
	if (_pDFile->GetUserData2() != XR_BLOCKNAV_VERSION)
		ThrowError("Read", CStr(_pVersionFormat, int(_pDFile->GetUserData2())).Str());
	if (!CountFits(n, 2, _pDFile->GetEntrySize()))
		ThrowInvalid(_pEntry, CStr("%d values do not fit in %d bytes.", n, int(_pDFile->GetEntrySize())));
	_lValues.SetLen(n);
	TPtr<CCFile> spFile = _pDFile->GetFile();
	spFile->ReadLE(_lValues.GetBasePtr(), n);
}

void CXR_BlockNav_Grid::Read(CDataFile* _pDFile)
{
	// Whatever fails leaves the grid empty: a half-read grid is never used.
	Clear();
	bool bDone = false;
	TScopeExit Guard([&] {
		if (!bDone)
		{
			Clear();
			TileTileGridDim = CellGridDim = TVector3Int32(0);
		}
	});
	TPtr<CCFile> spFile;

	// 1. The layout.
	if (!_pDFile->GetNext("GRIDDESC"))
		ThrowError("Read", "No GRIDDESC entry.");
	spFile = _pDFile->GetFile();
	if (_pDFile->GetEntrySize() < XR_BLOCKNAV_GRIDDESC_SIZE)
		ThrowInvalid("GRIDDESC", CStr("%d bytes, %d expected.", int(_pDFile->GetEntrySize()), int(XR_BLOCKNAV_GRIDDESC_SIZE)));
	CXR_BlockNav_GridLayout::Read(spFile.Get());

	// 2. The codebook.
	ReadIndexList(_pDFile, "CODEBOOK", "No CODEBOOK entry.", "Unsupported codebook version %.4x", m_lCodeBook);

	// 3. The compressed planes.
	if (!_pDFile->GetNext("COMPRESSEDBITPLANES"))
		ThrowError("Read", "No BITPLANES entry.");
	spFile = _pDFile->GetFile();
	m_BitPlanes.Read(spFile.Get(), _pDFile->GetUserData2(), _pDFile->GetEntrySize());

	// 4. The plane indices.
	ReadIndexList(_pDFile, "BITPLANEINDICES", "No BITPLANEINDICES entry.", "Unsupported bitplane index version %.4x",
		m_lBitPlaneIndices);

	// 5.-6. The tiles and the tile-tiles.
	ReadRecordList(this, _pDFile, "TILES", "No TILES entry.", XR_BLOCKNAV_TILE_SIZE, "tiles", m_lTiles);
	ReadRecordList(this, _pDFile, "TILETILES", "No TILETILES entry.", XR_BLOCKNAV_TILETILE_SIZE, "tile-tiles", m_lTileTiles);

	CheckRead();
	bDone = true;
}

void CXR_BlockNav_Grid::CheckRead()
{
	// Dimensions of at least one tile-tile whose cell counts and product fit.
	int64 nPositions = 1;
	for (int i = 0; i < 3; i++)
	{
		const int32 d = TileTileGridDim.k[i];
		if (d < 1 || d > 0x7FFFFFFF / 64 || CellGridDim.k[i] != d * 64)
			ThrowInvalid("GRIDDESC", CStr("tile-tile dimensions %d, %d, %d with cell dimensions %d, %d, %d.",
				TileTileGridDim.x, TileTileGridDim.y, TileTileGridDim.z, CellGridDim.x, CellGridDim.y, CellGridDim.z));
		nPositions *= d;
		if (nPositions > 0x7FFFFFFF)
			ThrowInvalid("GRIDDESC", CStr("%d x %d x %d tile-tiles are too many.", TileTileGridDim.x, TileTileGridDim.y,
				TileTileGridDim.z));
	}
	if (m_lCodeBook.Len() != nPositions)
		ThrowInvalid("CODEBOOK", CStr("%d values for %d tile-tile positions.", m_lCodeBook.Len(), int(nPositions)));
	const int nTileTiles = m_lTileTiles.Len();
	for (int i = 0; i < m_lCodeBook.Len(); i++)
		if (m_lCodeBook[i] >= nTileTiles)
			ThrowInvalid("CODEBOOK", CStr("position %d names tile-tile %d of %d.", i, int(m_lCodeBook[i]), nTileTiles));
	const int nTiles = m_lTiles.Len();
	for (int i = 0; i < nTileTiles; i++)
		for (int j = 0; j < 64; j++)
			if (m_lTileTiles[i].m_iTiles[j] >= nTiles)
				ThrowInvalid("TILETILES", CStr("tile-tile %d names tile %d of %d.", i, int(m_lTileTiles[i].m_iTiles[j]), nTiles));
	const int nIndices = m_lBitPlaneIndices.Len();
	for (int i = 0; i < nTiles; i++)
	{
		const CXR_BlockNav_Tile& Tile = m_lTiles[i];
		if (Tile.m_nBitPlanes > XR_BLOCKNAV_MAXPLANES)
			ThrowInvalid("TILES", CStr("tile %d has %d planes, at most %d are possible.", i, int(Tile.m_nBitPlanes),
				int(XR_BLOCKNAV_MAXPLANES)));
		if (Tile.m_nBitPlanes && int(Tile.m_iBitPlaneIndex) + Tile.m_nBitPlanes > nIndices)
			ThrowInvalid("TILES", CStr("the planes of tile %d run to index %d of %d.", i,
				int(Tile.m_iBitPlaneIndex) + Tile.m_nBitPlanes - 1, nIndices));
	}
	const int nPlanes = m_BitPlanes.GetNumBitPlanes();
	for (int i = 0; i < nIndices; i++)
		if (m_lBitPlaneIndices[i] >= nPlanes)
			ThrowInvalid("BITPLANEINDICES", CStr("index %d names plane %d of %d.", i, int(m_lBitPlaneIndices[i]), nPlanes));
	const uint32 nBytes = uint32(m_BitPlanes.m_lData.Len());
	for (int i = 0; i < nPlanes; i++)
	{
		const uint32 Offset = m_BitPlanes.m_lOffsets[i];
		if (Offset >= nBytes)
			ThrowInvalid("COMPRESSEDBITPLANES", CStr("plane %d starts at byte %u of %u.", i, Offset, nBytes));
		if (m_BitPlanes.DecodeCode(Offset, nullptr) < 0)
			ThrowInvalid("COMPRESSEDBITPLANES", CStr("the code of plane %d runs past the data.", i));
	}
}

void CXR_BlockNav_Grid::Write(CDataFile* _pDFile)
{
	_pDFile->BeginEntry("GRIDDESC");
	CXR_BlockNav_GridLayout::Write(_pDFile->GetFile().Get());
	_pDFile->EndEntry(XR_BLOCKNAV_VERSION, 0);

	_pDFile->BeginEntry("CODEBOOK");
	_pDFile->GetFile()->WriteLE(m_lCodeBook.GetBasePtr(), m_lCodeBook.Len());
	_pDFile->EndEntry(m_lCodeBook.Len(), XR_BLOCKNAV_VERSION);

	_pDFile->BeginEntry("COMPRESSEDBITPLANES");
	m_BitPlanes.Write(_pDFile->GetFile().Get());
	_pDFile->EndEntry(m_BitPlanes.GetNumBitPlanes(), XR_BLOCKNAV_VERSION);

	_pDFile->BeginEntry("BITPLANEINDICES");
	_pDFile->GetFile()->WriteLE(m_lBitPlaneIndices.GetBasePtr(), m_lBitPlaneIndices.Len());
	_pDFile->EndEntry(m_lBitPlaneIndices.Len(), XR_BLOCKNAV_VERSION);

	_pDFile->BeginEntry("TILES");
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lTiles.Len(); i++)
			m_lTiles[i].Write(spFile.Get());
	}
	_pDFile->EndEntry(m_lTiles.Len(), XR_BLOCKNAV_VERSION);

	_pDFile->BeginEntry("TILETILES");
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lTileTiles.Len(); i++)
			m_lTileTiles[i].Write(spFile.Get());
	}
	_pDFile->EndEntry(m_lTileTiles.Len(), XR_BLOCKNAV_VERSION);
}
