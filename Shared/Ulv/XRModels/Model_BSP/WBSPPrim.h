// The primitive streams the BSP model draws its faces with, in the render core's
// 16-bit stream format: blocks of a header word (block length in words, header
// included, times 256 plus the block type), a count word and vertex indices.
//
// BSP faces are convex polygons whose vertices sit in runs of one vertex buffer. A
// face list is written either as triangle lists (each face a fan) or as knit strips
// (every face one zig-zag strip, faces joined by repeated indices). The counting forms
// walk exactly as the writers do and give the length the writers will need, so a
// caller sizes its array first. Spline-brush faces are grids written as one strip per
// pair of rows.
//
// The writers take the faces through an accessor: _GetFace(i, n, b) sets n to the
// vertex count and b to the first vertex (in the buffer) of list entry i; every form
// asks for each entry once, in list order. A face of fewer than three vertices writes
// nothing. The writers assume every face fits one block (BSP_PRIM_TRILIST_MAXFACEV
// vertices for triangle lists, BSP_PRIM_KNIT_MAXFACEV for knit strips); the model
// refuses a world with a larger face when it loads it. An out array must hold the
// length its counting form gave.
#ifndef WBSPPRIM_H
#define WBSPPRIM_H

#include "MRTC_Types.h"

enum
{
	BSP_PRIM_MAXBLOCK = 255,       // a block's length in words fits the header's high byte
	BSP_PRIM_TRILIST = 1,          // block type: triangle list (count = triangles)
	BSP_PRIM_TRISTRIP = 3,         // block type: triangle strip (count = indices)
	BSP_PRIM_END = 0x0100,         // the word that ends a stream
	BSP_PRIM_TRILIST_MAXFACEV = 86, // 2 + 3 x 84 words
	BSP_PRIM_KNIT_MAXFACEV = 250,  // 2 + 252 words
};

// ---------------------------------------------------------------------------------
// Triangle lists. A block is closed when the next face's fan would pass 255 words.
// ---------------------------------------------------------------------------------
template <class TGetFace>
void BSPPrim_CountTriList(int _nFaces, const TGetFace& _GetFace, int& _nV, int& _nPrim)
{
	int nV = 0, nPrim = 0, Used = 2;
	for (int i = 0; i < _nFaces; i++)
	{
		int n = 0, b = 0;
		_GetFace(i, n, b);
		nV += n;
		if (n < 3)
			continue;
		if (Used + 3 * (n - 2) > BSP_PRIM_MAXBLOCK)
		{
			nPrim += Used;
			Used = 2;
		}
		Used += 3 * (n - 2);
	}
	if (Used > 2)
		nPrim += Used;
	_nV = nV;
	_nPrim = nPrim;
}

// Returns the number of words written.
template <class TGetFace>
int BSPPrim_WriteTriList(int _nFaces, const TGetFace& _GetFace, uint16* _piPrim)
{
	int Pos = 0;   // start of the open block
	int Used = 2;  // words of the open block, header and count included
	int nTri = 0;
	for (int i = 0; i < _nFaces; i++)
	{
		int n = 0, b = 0;
		_GetFace(i, n, b);
		if (n < 3)
			continue;
		if (Used + 3 * (n - 2) > BSP_PRIM_MAXBLOCK)
		{
			_piPrim[Pos] = uint16((Used << 8) | BSP_PRIM_TRILIST);
			_piPrim[Pos + 1] = uint16(nTri);
			Pos += Used;
			Used = 2;
			nTri = 0;
		}
		uint16* pI = _piPrim + Pos + Used;
		for (int k = 0; k < n - 2; k++)
		{
			pI[0] = uint16(b);
			pI[1] = uint16(b + k + 1);
			pI[2] = uint16(b + k + 2);
			pI += 3;
		}
		Used += 3 * (n - 2);
		nTri += n - 2;
	}
	if (Used > 2)
	{
		_piPrim[Pos] = uint16((Used << 8) | BSP_PRIM_TRILIST);
		_piPrim[Pos + 1] = uint16(nTri);
		Pos += Used;
	}
	return Pos;
}

// ---------------------------------------------------------------------------------
// Knit strips. Face of n vertices from b, m = n rounded up to even: b, b, then
// alternately from the end and from the start (b + n - 1, b + 1, b + n - 2, ...), the
// last index once more when n is odd, and the last index once more: m + 2 indices.
// The vertex count is the sum of m. An empty list still writes one empty block.
// ---------------------------------------------------------------------------------
template <class TGetFace>
void BSPPrim_CountKnitStrip(int _nFaces, const TGetFace& _GetFace, int& _nV, int& _nPrim)
{
	int nV = 0, nPrim = 2, c = 0;
	for (int i = 0; i < _nFaces; i++)
	{
		int n = 0, b = 0;
		_GetFace(i, n, b);
		const int m = (n + 1) & ~1;
		nV += m;
		if (n < 3)
			continue;
		if (m + c + 2 > BSP_PRIM_MAXBLOCK - 2)
		{
			nPrim += 2;
			c = 0;
		}
		c += m + 2;
		nPrim += m + 2;
	}
	_nV = nV;
	_nPrim = nPrim;
}

template <class TGetFace>
int BSPPrim_WriteKnitStrip(int _nFaces, const TGetFace& _GetFace, uint16* _piPrim)
{
	int Pos = 0;
	int c = 0; // indices of the open block
	for (int i = 0; i < _nFaces; i++)
	{
		int n = 0, b = 0;
		_GetFace(i, n, b);
		if (n < 3)
			continue;
		const int m = (n + 1) & ~1;
		if (m + c + 2 > BSP_PRIM_MAXBLOCK - 2)
		{
			_piPrim[Pos] = uint16(((c + 2) << 8) | BSP_PRIM_TRISTRIP);
			_piPrim[Pos + 1] = uint16(c);
			Pos += c + 2;
			c = 0;
		}
		uint16* pI = _piPrim + Pos + 2 + c;
		int w = 0;
		pI[w++] = uint16(b);
		pI[w++] = uint16(b);
		int Lo = 1, Hi = n - 1;
		for (bool bFromEnd = true; Lo <= Hi; bFromEnd = !bFromEnd)
			pI[w++] = uint16(b + (bFromEnd ? Hi-- : Lo++));
		if (n & 1)
		{
			pI[w] = pI[w - 1];
			w++;
		}
		pI[w] = pI[w - 1];
		w++;
		c += w;
	}
	_piPrim[Pos] = uint16(((c + 2) << 8) | BSP_PRIM_TRISTRIP);
	_piPrim[Pos + 1] = uint16(c);
	return Pos + c + 2;
}

// ---------------------------------------------------------------------------------
// A spline-brush face tessellated into _nRows rows of _nCols vertices, numbered row by
// row from _Base: one strip per pair of rows g, g + 1, each a header
// ((2 C + 2) x 256 + 3), the count 2 C and the pairs (b + c + C (g + 1), b + c + C g).
// ---------------------------------------------------------------------------------
inline int BSPPrim_SplineStripLen(int _nRows, int _nCols)
{
	return (_nRows > 1) ? (_nRows - 1) * (2 * _nCols + 2) : 0;
}

// Returns the number of words written (BSPPrim_SplineStripLen). A strip must fit one
// block: 2 C + 2 <= 255.
inline int BSPPrim_WriteSplineStrips(int _nRows, int _nCols, int _Base, uint16* _piPrim)
{
	int w = 0;
	for (int g = 0; g < _nRows - 1; g++)
	{
		_piPrim[w++] = uint16(((2 * _nCols + 2) << 8) | BSP_PRIM_TRISTRIP);
		_piPrim[w++] = uint16(2 * _nCols);
		for (int c = 0; c < _nCols; c++)
		{
			_piPrim[w++] = uint16(_Base + c + _nCols * (g + 1));
			_piPrim[w++] = uint16(_Base + c + _nCols * g);
		}
	}
	return w;
}

#endif
