// Runs the navigation-grid reader over the input as a data file: the grid entries at
// its top level, or inside a NAVIGATIONGRID directory as a world file holds them. A
// grid that reads is looked up at cells spread over it and past its borders, through
// a cache of two tiles so tiles are decoded again and again, and no lookup of it may
// fail. A bad grid must raise a CCException and leave the grid empty.
#include "FuzzDataFileEntry.h"
#include "XRBlockNav.h"

#include <cstdlib>

namespace
{
bool IsEmpty(const CXR_BlockNav_Grid& _Grid)
{
	return _Grid.m_lTiles.Len() == 0 && _Grid.m_lTileTiles.Len() == 0 && _Grid.m_lCodeBook.Len() == 0 &&
		_Grid.m_lBitPlaneIndices.Len() == 0 && _Grid.m_BitPlanes.m_lData.Len() == 0 && _Grid.m_BitPlanes.m_lOffsets.Len() == 0;
}

void LookUp(CXR_BlockNav_Grid& _Grid)
{
	_Grid.Create(2);
	const TVector3Int32 Dim = _Grid.CellGridDim;
	for (int i = 0; i < 64; i++)
	{
		const TVector3Int32 Cell(int32((int64(Dim.x) * i * 7 / 64) - 3), int32(int64(Dim.y) * ((i * 13) & 63) / 64),
			int32(int64(Dim.z) * ((i * 29) & 63) / 64 + (i & 1) * 5));
		const int v = _Grid.GetCellValue(Cell);
		if (v < 0 || v > 255)
			abort();
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	return Fuzz_ReadDataFileEntry<CXR_BlockNav_Grid>(_pData, _Size, "NAVIGATIONGRID", [](CXR_BlockNav_Grid& _Object) { return IsEmpty(_Object); },
		[](CXR_BlockNav_Grid& _Object) { LookUp(_Object); });
}
