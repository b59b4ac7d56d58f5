/*
 * Turns a grid's size into a triangle-strip index stream; the side limit from GridStrips_Side
 * keeps the header words that GridStrips_Alloc writes within 16 bits.
 */
#include "GridStrips.h"
#include "Raster/MXR_VBManager.h"
#include <algorithm>
#include <cmath>

int GridStrips_Side(fp32 _Segments)
{
	if (!(_Segments > 0.0f))
		return 1; // zero, negative or not a number
	if (_Segments >= fp32(GRIDSTRIPS_MAXSIDE))
		return GRIDSTRIPS_MAXSIDE;
	// 4.0 segments give ceil(3.999) + 1 = 5 vertices.
	return std::min(int(std::ceil(_Segments - 0.001f)) + 1, int(GRIDSTRIPS_MAXSIDE));
}

uint16* GridStrips_Alloc(CXR_VBManager* _pVBM, int _nColumns, int _nRows, int& _nWords)
{
	_nWords = GridStrips_Words(_nColumns, _nRows);
	uint16* pPrim = _pVBM->Alloc_Int16(_nWords);
	if (!pPrim)
		return nullptr;
	int iW = 0;
	for (int Row = 0; Row + 1 < _nRows; Row++)
	{
		// 126 columns put 254 in the high byte; 127 would need 256 and overflow.
		pPrim[iW++] = uint16((2 * _nColumns + 2) * 256 + 3);
		pPrim[iW++] = uint16(2 * _nColumns);
		for (int Col = 0; Col < _nColumns; Col++)
		{
			pPrim[iW++] = uint16(Col + _nColumns * Row);
			pPrim[iW++] = uint16(Col + _nColumns * (Row + 1));
		}
	}
	pPrim[iW++] = 256;
	return pPrim;
}
