// The vector-quantisation coder behind CImage::Compress_VQ, exposed for tests and
// benchmarks. A picture is cut into vectors of four pixels (16 floats: blue, green,
// red, alpha of each pixel); a codebook of 256 vectors is built by splitting the
// vector set in a binary tree, optionally refined by generalized Lloyd passes, and
// every vector is replaced by the one-byte number of a codebook entry.
//
// Everything here works on caller memory and keeps no state between calls, so two
// compressions never share anything.
#ifndef MIMAGECOMPRESSVQ_H
#define MIMAGECOMPRESSVQ_H

#include "Mrtc.h"

#include <vector>

namespace NImageVQ
{
constexpr int VQ_ENTRIES = 256;
constexpr int VQ_VECTOR_FLOATS = 16;
// Bytes of the codebook area at the start of a compressed VQ block.
constexpr int VQ_CODEBOOK_BYTES = 4096;
// Pictures above this many pixels are not vector-quantised.
constexpr int VQ_MAX_PIXELS = 65536;

// The picture position of pixel _iPixel (0..3) of vector _iVector of a picture _Width
// pixels wide (_Width a multiple of 16). Every 16 x 4 tile is covered by 16 vectors,
// each pixel exactly once.
void GetVectorPixel(int _Width, int _iVector, int _iPixel, int& _x, int& _y);

// Gathers the _Width * _Height / 4 vectors of a picture (sizes multiples of 16) from
// locked memory: _BytesPerPixel 3 (blue, green, red; alpha taken as 255) or 4 (blue,
// green, red, alpha; with _bOpaque alpha is taken as 255). _Vectors receives 16
// floats per vector in vector order.
void GatherVectors(const uint8* _pMem, int _Modulo, int _Width, int _Height, int _BytesPerPixel, bool _bOpaque,
	std::vector<fp32>& _Vectors);

// Builds the split tree over _nVectors vectors (16 floats each) and writes the
// colour codebook (entry k at 16k: four pixels of blue, green, red, alpha, each byte
// the truncated centroid channel) into _pCodebook (4096 bytes) and every vector's index into _pIndices
// (_nVectors bytes). _nVectors must be at least 1.
void BuildCodebook(const fp32* _pVectors, int _nVectors, uint8* _pCodebook, uint8* _pIndices);

// Generalized Lloyd refinement of a codebook built by BuildCodebook (_pIndices holds
// the indices it wrote): repeated full searches until a pass no longer lowers the
// total distortion. Perturbations draw
// from the engine's 15-bit random generator (MRTC_Rand). Returns the passes run.
int RefineCodebook(const fp32* _pVectors, int _nVectors, uint8* _pCodebook, uint8* _pIndices);

// The nearest of 256 colours (4 bytes each, compared as bytes, the lowest number
// winning ties) of each of _n colours.
void NearestColors(const uint8* _pColors, int _n, const uint8* _pPalette, uint8* _pResult);
} // namespace NImageVQ

#endif
