// The index stream of a regular grid of water vertices (vertex index = column + row x
// columns): one triangle-strip entry per pair of rows, the header word (2 columns + 2)
// x 256 + 3 and the count word 2 x columns before the index pairs (column + columns x
// row, column + columns x (row + 1)), then the end word 256.
#ifndef GRIDSTRIPS_H
#define GRIDSTRIPS_H

#include "MRTC_Types.h"

class CXR_VBManager;

// A strip's header word holds its word count (2 columns + 2) in its high byte, so a
// grid has at most 126 columns; rows are held to the same, which keeps the vertex
// count (columns x rows) inside the vertex buffer's 16-bit count.
enum { GRIDSTRIPS_MAXSIDE = 126 };
// The grid side for a number of segments along an edge: the segments rounded up
// (0.001 of slack) plus one, held to 1..GRIDSTRIPS_MAXSIDE; a value that is not a
// number gives 1. Safe on any input (creation text reaches it).
int GridStrips_Side(fp32 _Segments);
// Words the stream of a grid needs: (rows - 1)(columns + 1) x 2 + 1.
inline int GridStrips_Words(int _nColumns, int _nRows) { return (_nRows - 1) * (_nColumns + 1) * 2 + 1; }
// The stream from the manager's heap; null when the heap is full. _nWords gets its
// length.
uint16* GridStrips_Alloc(CXR_VBManager* _pVBM, int _nColumns, int _nRows, int& _nWords);

#endif
