// Helpers of the navigation-grid tests: data files in memory, the entries of a stored
// grid as editable records, and a sample grid with shared and varied tiles.
#ifndef BLOCKNAVTESTSUPPORT_H
#define BLOCKNAVTESTSUPPORT_H

#include "MDataFile.h"
#include "MFile.h"
#include "TestSupport.h"
#include "XRBlockNav.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace NBlockNavTest
{
typedef std::vector<uint8> CBytes;

// A data file written in memory by _Write.
inline CBytes WriteDataFile(const std::function<void(CDataFile&)>& _Write)
{
	TList_Vector<uint8> lBytes;
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	CDataFile DFile;
	DFile.Create(spFile, 3);
	_Write(DFile);
	DFile.Close();
	return CBytes(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

// Opens the bytes as a data file and runs _Read at its top level.
inline void ReadDataFile(const CBytes& _Bytes, const std::function<void(CDataFile&)>& _Read)
{
	CBytes lCopy = _Bytes;
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lCopy.data(), int(lCopy.size()), int(lCopy.size()));
	CDataFile DFile;
	DFile.OpenFileAtStart(spFile);
	_Read(DFile);
	DFile.Close();
}

// One entry of a data file's top level.
struct CEntry
{
	std::string m_Name;
	int32 m_User1 = 0, m_User2 = 0;
	CBytes m_Data;
};

inline std::vector<CEntry> EntriesOf(const CBytes& _File)
{
	std::vector<CEntry> lEntries;
	ReadDataFile(_File, [&](CDataFile& _DFile) {
		for (;;)
		{
			const std::string Name = _DFile.GetNext();
			if (Name.empty())
				break;
			// The file's own header record comes first.
			if (Name == "DIRECTORYHEADER" || Name.compare(0, 12, "ULV DATAFILE") == 0)
				continue;
			TList_Vector<uint8> lData = _DFile.ReadEntry();
			lEntries.push_back({Name, _DFile.GetUserData(), _DFile.GetUserData2(), CBytes(lData.GetBasePtr(), lData.GetBasePtr() + lData.Len())});
		}
	});
	return lEntries;
}

inline CBytes FileOf(const std::vector<CEntry>& _lEntries)
{
	return WriteDataFile([&](CDataFile& _DFile) {
		for (const CEntry& e : _lEntries)
		{
			_DFile.BeginEntry(e.m_Name.c_str());
			if (!e.m_Data.empty())
				_DFile.GetFile()->Write(e.m_Data.data(), mint(e.m_Data.size()));
			_DFile.EndEntry(e.m_User1, e.m_User2);
		}
	});
}

inline CBytes WriteGrid(CXR_BlockNav_Grid& _Grid)
{
	return WriteDataFile([&](CDataFile& _DFile) { _Grid.Write(&_DFile); });
}

// Reads a grid from the top level of the bytes.
inline void ReadGrid(CXR_BlockNav_Grid& _Grid, const CBytes& _File)
{
	ReadDataFile(_File, [&](CDataFile& _DFile) { _Grid.Read(&_DFile); });
}

// A plane whose cells are _Fn(x, y, z).
inline CXR_BlockNav_BitPlane PlaneOf(const std::function<int(int, int, int)>& _Fn)
{
	CXR_BlockNav_BitPlane Plane;
	Plane.Fill(0);
	for (int z = 0; z < 16; z++)
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++)
				Plane.SetBit(x, y, z, _Fn(x, y, z));
	return Plane;
}

// A random plane: blocks of random edge (1, 2, 4 or 8 cells) of random bits, so codes of
// every depth occur.
inline CXR_BlockNav_BitPlane RandomPlane(std::mt19937& _Rand)
{
	const int Edge = 1 << (_Rand() % 4);
	const uint32 Seed = _Rand();
	return PlaneOf([&](int x, int y, int z) {
		uint32 h = Seed ^ (uint32(x / Edge) * 73856093u) ^ (uint32(y / Edge) * 19349663u) ^ (uint32(z / Edge) * 83492791u);
		h ^= h >> 13;
		h *= 0x5bd1e995u;
		return int((h >> 15) & 1);
	});
}

// A compiled sample grid of 2 x 2 x 1 tile-tiles: uniform tiles, tiles of two to five
// planes drawn from a small pool (so planes and tiles are shared) and a tile of 0
// planes.
inline TPtr<CXR_BlockNav_GridBuilder> SampleGrid(uint32 _Seed = 1)
{
	TPtr<CXR_BlockNav_GridBuilder> spGrid = new CXR_BlockNav_GridBuilder;
	spGrid->Create(CBox3Dfp32(CVec3Dfp32(100.0f, 0.0f, 0.0f), CVec3Dfp32(1000.0f, 1000.0f, 300.0f)), 8.0f);
	std::mt19937 Rand(_Seed);
	std::vector<CXR_BlockNav_BitPlane> lPool;
	for (int i = 0; i < 6; i++)
		lPool.push_back(RandomPlane(Rand));
	const int iEmpty = spGrid->AddUniqueTile(CXR_BlockNav_Tile(0, 0));
	for (int z = 0; z < spGrid->m_TileGridDim.z; z++)
		for (int y = 0; y < spGrid->m_TileGridDim.y; y++)
			for (int x = 0; x < spGrid->m_TileGridDim.x; x++)
			{
				const TVector3Int32 t(x, y, z);
				const uint32 Kind = Rand() % 6;
				if (Kind <= 1)
					spGrid->SetTileIndex(t, int(Kind));
				else if (Kind == 2 && x == 1)
					spGrid->SetTileIndex(t, iEmpty);
				else
				{
					CXR_BlockNav_BitPlane lPlanes[5];
					const int n = 2 + int(Rand() % 4);
					for (int j = 0; j < n; j++)
						lPlanes[j] = lPool[Rand() % lPool.size()];
					spGrid->SetTile(t, lPlanes, n);
				}
			}
	spGrid->Compile();
	return spGrid;
}
} // namespace NBlockNavTest

#endif
