// Vertex-register formats and the interleaving of vertex arrays, for back ends that
// feed a device from CRC_VertexBuffer arrays.
//
// A register format names how one vertex attribute is stored (floats, 16-bit
// integers, a packed 32-bit normal or four bytes) and how it reads as four floats
// (x, y, z, w); missing components read as 0, 0, 1.
#ifndef MRC_VERTEXFORMAT_H
#define MRC_VERTEXFORMAT_H

#include "MMath.h"

enum
{
	CRC_VREGFMT_VOID = 0,  // no register
	CRC_VREGFMT_V1_F32 = 1,
	CRC_VREGFMT_V2_F32 = 2,
	CRC_VREGFMT_V3_F32 = 3,
	CRC_VREGFMT_V4_F32 = 4,
	CRC_VREGFMT_V1_I16 = 5,
	CRC_VREGFMT_V2_I16 = 6,
	CRC_VREGFMT_V3_I16 = 7,
	CRC_VREGFMT_V4_I16 = 8,
	CRC_VREGFMT_NS3_I16 = 9,    // 3 signed 16-bit, each x 2^-15
	CRC_VREGFMT_N3_P32 = 10,    // x bits 0-10, y 11-21 (/1023), z 22-31 (/511), unsigned
	CRC_VREGFMT_U4_BYTE = 11,   // bytes x, y, z, w, each / 255
	CRC_VREGFMT_U4_BGRA = 12,   // bytes z, y, x, w, each / 255 (a CPixel32 read as colour)
	CRC_VREGFMT_NUM = 13,

	CRC_MAXVREGS = 10,
	CRC_MAXVREGS_SCALED = 5, // registers 0-4 may carry a scale and bias
};

class CRC_VertexFormat
{
public:
	// Bytes one element of a format occupies; 0 for the void format and for a value
	// outside 0-12.
	static int GetSize(int _Format);
	// Reads one element of a format (1-12) as four floats.
	static void Read(const uint8* _pSrc, int _Format, fp32 _lOut[4]);
	// Writes four floats as one element of a format (1-12): floats as they are, 16-bit
	// integers truncated, format 9 as value x 32768 truncated, format 10 packed from
	// the truncated x 1023, y 1023, z 511, formats 11 and 12 as value x 255 rounded.
	static void Write(uint8* _pDst, int _Format, const fp32 _lIn[4]);

	// Converts _nElements elements from _pSrc (format _SrcFmt, _SrcStride bytes apart)
	// to _pDst (format _DstFmt, _DstStride bytes apart). _pScaleBias (may be null) holds
	// scale x, y, z, w and bias x, y, z, w applied after reading; _pProject (may be
	// null, 8 floats p) replaces x with (w - p[7]) / p[3]. A format outside 1-12 throws
	// "Invalid source format %d" or "Invalid destination format %d" before anything is
	// written. Both buffers must hold _nElements strides. Returns _nElements.
	static int ConvertRegisterFormat(const void* _pSrc, int _SrcFmt, int _SrcStride, const fp32* _pScaleBias,
		void* _pDst, int _DstFmt, int _DstStride, const fp32* _pProject, int _nElements);
};

// The source of an interleaved conversion: up to ten source arrays (registers) of one
// vertex count, each in its own format (0 = absent).
class CRC_BuildVertexBuffer
{
public:
	const void* m_lpReg[CRC_MAXVREGS];
	const fp32* m_lpScaleBias[CRC_MAXVREGS_SCALED]; // 8 floats each; null = none
	uint32 m_nV;
	uint8 m_lRegFormat[CRC_MAXVREGS];

	CRC_BuildVertexBuffer() { Clear(); }
	void Clear();

	// Bytes of one interleaved vertex for ten destination formats.
	static int GetStride(const uint8* _lDstFormats);
	// Writes the registers with a source format into _pDst, one vertex after the other,
	// each register at the offset the destination formats before it take (registers
	// without a source format take no room). _pProject (may be null) gives, for
	// registers 0-4, the projection parameters of ConvertRegisterFormat by its own
	// register pointers. _pDst must hold m_nV x GetStride bytes. Throws "Void
	// destination format." or "NULL source vertex register." for a present register
	// without a destination format or without an array.
	void ConvertToInterleaved(void* _pDst, const uint8* _lDstFormats, const CRC_BuildVertexBuffer* _pProject,
		int _Unused = 0) const;
};

#endif
