// DXT block coder: turns a 32-bit (or any 1..4 byte) RGB(A) surface into S3TC DXT1 or
// DXT3 blocks and back.
//
// The block formats are the published ones; the encoder is the engine's own offline,
// quality-first colour search in double precision with per-channel error weights
// (uniform-block table, principal-axis and farthest-pair starts, iterated least-squares
// cluster fits with cycle detection, a box-constrained refit, endpoint variants and an
// exhaustive 5:6:5 rounding search). It is slow by design: it runs in the content
// compiler, not at load time.
//
// Image code and the coder talk through a surface description, a record with the
// fields of the classic surface-description / pixel-format pair (height, width, pitch,
// surface pointer, pixel format with FourCC, bit count and channel masks). It only
// lives in memory and is never written to a file, so it holds a real pointer.
//
// Every entry point checks the description and the byte counts it is handed and
// throws a CCException naming the fault; none reads or writes outside the given
// memory, so they are safe on untrusted block data and dimensions. The coder keeps no
// mutable process-wide state: several encodings may run on different threads.
#ifndef MDXTCODER_H
#define MDXTCODER_H

#include "MRTC_Types.h"

enum
{
	// Record sizes written into the size fields.
	DXT_SURFACEDESC_SIZE = 108,
	DXT_PIXELFORMAT_SIZE = 32,

	// Surface-description flags: which fields are valid.
	DXT_DDSD_HEIGHT = 0x2,
	DXT_DDSD_WIDTH = 0x4,
	DXT_DDSD_PITCH = 0x8,
	DXT_DDSD_SURFACE = 0x800,
	DXT_DDSD_PIXELFORMAT = 0x1000,
	DXT_DDSD_UNCOMPRESSED = 0x180E, // height, width, pitch, surface, pixel format
	DXT_DDSD_COMPRESSED = 0x1806,   // the same without a pitch

	// Pixel-format flags.
	DXT_DDPF_ALPHAPIXELS = 0x1,
	DXT_DDPF_FOURCC = 0x4,
	DXT_DDPF_PALETTEINDEXED4 = 0x8,
	DXT_DDPF_PALETTEINDEXED8 = 0x20,
	DXT_DDPF_RGB = 0x40,

	// Option word: bits 8-15 select the alpha handling.
	DXT_OPTION_ALPHAMASK = 0xFF00,
	DXT_OPTION_NOALPHA = 0x000,       // DXT1, 8 bytes per block
	DXT_OPTION_EXPLICITALPHA = 0x100, // DXT3, 16 bytes per block

	// Largest byte count the coder hands out or accepts for one surface (either side).
	DXT_MAX_SURFACE_BYTES = 0x7FFFFFFF,
};

// A FourCC code as a 32-bit word, first character in the low byte.
constexpr uint32 DXT_MakeFourCC(char _a, char _b, char _c, char _d)
{
	return uint32(uint8(_a)) | (uint32(uint8(_b)) << 8) | (uint32(uint8(_c)) << 16) | (uint32(uint8(_d)) << 24);
}
constexpr uint32 DXT_FOURCC_DXT1 = DXT_MakeFourCC('D', 'X', 'T', '1');
constexpr uint32 DXT_FOURCC_DXT3 = DXT_MakeFourCC('D', 'X', 'T', '3');

// Pixel-format record. On a compressed-side record m_Flags is DXT_DDPF_FOURCC, m_FourCC
// "DXT1" or "DXT3" and m_BitCount holds the coder's option word instead of a bit count.
class CDXT_PixelFormat
{
public:
	uint32 m_Size = DXT_PIXELFORMAT_SIZE;
	uint32 m_Flags = 0;
	uint32 m_FourCC = 0;
	uint32 m_BitCount = 0;
	uint32 m_RedMask = 0;
	uint32 m_GreenMask = 0;
	uint32 m_BlueMask = 0;
	uint32 m_AlphaMask = 0;
};

// Surface description. m_pSurface points at the first pixel (uncompressed side) or the
// first block (compressed side); it is not owned. m_Pitch is the byte distance from one
// pixel row to the next, 0 on a compressed-side record.
class CDXT_SurfaceDesc
{
public:
	uint32 m_Size = DXT_SURFACEDESC_SIZE;
	uint32 m_Flags = 0;
	uint32 m_Height = 0;
	uint32 m_Width = 0;
	int32 m_Pitch = 0;
	void* m_pSurface = nullptr;
	CDXT_PixelFormat m_PixelFormat;
};

// Bytes of block data for the surface's width and height: 8 per 4x4 tile when bits
// 8-15 of _Options are 0, else 16. Throws when the count passes DXT_MAX_SURFACE_BYTES.
uint32 DXT_GetCompressedSize(const CDXT_SurfaceDesc& _Src, uint32 _Options);

// Encodes the whole source surface into _pDstMem and returns 0.
// _Src: width, height, pitch, surface pointer and an RGB pixel format with 1..32 bits
// per pixel (pixels are (bit count + 7) / 8 little-endian bytes) and non-zero red,
// green and blue masks inside the pixel (plus a non-zero alpha mask for DXT3).
// _SrcBytes: bytes readable from _Src.m_pSurface; at least pitch x (height - 1) +
// width x bytes per pixel. _pDstMem: _DstBytes writable bytes, at least
// DXT_GetCompressedSize(_Src, _Options). _Options: DXT_OPTION_NOALPHA or
// DXT_OPTION_EXPLICITALPHA. The weights scale each channel's error (negative ones
// count as 0; they must be finite). _Dst is filled as the compressed-side description
// (flags 0x1806, the source's width and height, surface _pDstMem, FourCC and option
// word). Throws a CCException on any bad description, size or option; nothing is
// written to _Dst or _pDstMem then.
int DXT_Encode(const CDXT_SurfaceDesc& _Src, size_t _SrcBytes, CDXT_SurfaceDesc& _Dst, void* _pDstMem, size_t _DstBytes,
	uint32 _Options, fp32 _WeightRed, fp32 _WeightGreen, fp32 _WeightBlue);

// Bytes of 32-bit pixels the decoder writes for the surface: width x height x 4.
// Throws when the count passes DXT_MAX_SURFACE_BYTES.
uint32 DXT_GetDecompressedSize(const CDXT_SurfaceDesc& _Src);

// Decodes the compressed surface _Src (FourCC flag, "DXT1" with option word 0 or
// "DXT3" with 0x100 in the bit-count field, surface = the first block) into _pDstMem as
// 32-bit pixels 0xAARRGGBB, rows of width x 4 bytes. DXT3 gives alpha 17 x the stored
// nibble; DXT1 gives alpha 0xFF (the top byte carries nothing for an RGB-32 result).
// _SrcBytes: bytes readable at the blocks, at least DXT_GetCompressedSize.
// _DstBytes: bytes writable at _pDstMem, at least DXT_GetDecompressedSize.
// _Dst is filled as the decompressed-side description (flags 0x180E, pitch width x 4,
// RGBA-32 masks). Any block data decodes; bad descriptions and sizes throw a
// CCException before anything is written.
void DXT_Decode(const CDXT_SurfaceDesc& _Src, size_t _SrcBytes, CDXT_SurfaceDesc& _Dst, void* _pDstMem, size_t _DstBytes);

#endif
