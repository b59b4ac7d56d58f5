// Block compression: the coder interface CCompress, its settings records, the three
// coders (Huffman, LZW, LZSS) and the factory that turns a compression type and level
// into a configured coder.
//
// Every coder compresses or decompresses one whole buffer in memory. A block starts
// with the uncompressed length (unsigned 32-bit, little-endian) and a method byte
// (0 stored, 1 coded); the coder's own layout follows. The block does not say which
// coder made it: the reader must know. The LZW control-code mode (GIF-style data) has
// no method byte: its codes follow the length word directly.
//
// Output buffers the coders allocate themselves (a null destination) come from the
// array allocation (new uint8[]); the caller owns them and frees them with
// CCompress::FreeOutput (or delete[] of a uint8 pointer).
#ifndef MCOMP_H
#define MCOMP_H

#include "Mrtc.h"

enum ECompressTypes : int32
{
	COMPRESSTYPE_NONE = 0,
	COMPRESSTYPE_HUFFMAN = 2,       // CHuffman, 8-bit symbols
	COMPRESSTYPE_LZW = 3,           // CLZW with variable code width
	COMPRESSTYPE_LZW_GIF = 4,       // CLZW with clear and end codes; the factory makes none
	COMPRESSTYPE_LZSS = 6,          // CLZSS
	COMPRESSTYPE_LZSS_HUFFMAN = 7,  // CLZSS with Huffman-coded token streams (factory input only)
};

// Compression level; each type maps it to its own parameters (see GetCompressor).
enum ESettings : int32
{
	COMPRESSLEVEL_LOW = 0,
	COMPRESSLEVEL_NORMAL = 1,
	COMPRESSLEVEL_HIGH = 2,
};

// ---------------------------------------------------------------------------------
// Settings records: plain values. A coder copies what it needs in SetCompress and
// keeps no reference to the record.
// ---------------------------------------------------------------------------------
class CCompressSettings
{
public:
	virtual ~CCompressSettings() {}
	virtual ECompressTypes GetCompressType() const = 0;
};

class CHuffmanSettings : public CCompressSettings
{
protected:
	uint8 m_InputSize; // bits per symbol

public:
	CHuffmanSettings() : m_InputSize(8) {}
	ECompressTypes GetCompressType() const override { return COMPRESSTYPE_HUFFMAN; }
	// Bits per symbol; the coder accepts 1 to 16 (checked by CHuffman::SetCompress).
	virtual void SetInputSize(uint8 _InputSize) { m_InputSize = _InputSize; }
	uint8 GetInputSize() const { return m_InputSize; }
};

class CLZWSettings : public CCompressSettings
{
protected:
	uint8 m_MinimumBits; // 0 means 9
	uint8 m_MaximumBits;

public:
	CLZWSettings() : m_MinimumBits(0), m_MaximumBits(13) {}
	ECompressTypes GetCompressType() const override { return COMPRESSTYPE_LZW; }
	virtual uint8 GetMaximumBits() const { return m_MaximumBits; }
	virtual uint8 GetMinimumBits() const { return m_MinimumBits; }
	virtual bool GetControlCodesFlag() const { return false; }
	// Widths are checked by CLZW::SetCompress, not here.
	void SetMaximumBits(uint8 _Bits) { m_MaximumBits = _Bits; }
	void SetMinimumBits(uint8 _Bits) { m_MinimumBits = _Bits; }
};

// Settings of the control-code mode (GIF picture data): clear and end codes, widths up
// to 12.
class CLZW_GIFSettings : public CLZWSettings
{
public:
	CLZW_GIFSettings() { m_MinimumBits = 0; m_MaximumBits = 12; }
	ECompressTypes GetCompressType() const override { return COMPRESSTYPE_LZW_GIF; }
	bool GetControlCodesFlag() const override { return true; }
	// The maximum of GIF data is fixed: the argument is ignored and 12 stored.
	void SetMaximumBits(uint8 _Bits)
	{
		(void)_Bits;
		m_MaximumBits = 12;
	}
};

class CLZSSSettings : public CCompressSettings
{
protected:
	uint32 m_WindowSize;
	uint16 m_MaxMatchLength;
	bool m_bHuffman;

public:
	CLZSSSettings() : m_WindowSize(4096), m_MaxMatchLength(18), m_bHuffman(false) {}
	// Always type 6: the Huffman variant (type 7) is carried by the flag.
	ECompressTypes GetCompressType() const override { return COMPRESSTYPE_LZSS; }
	uint32 GetWindowSize() const { return m_WindowSize; }
	// A power of two from 4 to 32768 (checked by CLZSS::SetCompress).
	void SetWindowSize(uint32 _Size) { m_WindowSize = _Size; }
	uint16 GetMaxMatchLength() const { return m_MaxMatchLength; }
	// At least 4 (checked by CLZSS::SetCompress).
	void SetMaxMatchLength(uint16 _Length) { m_MaxMatchLength = _Length; }
	bool GetHuffman() const { return m_bHuffman; }
	// Also resets the maximum match length: 96 with Huffman, 18 without.
	void SetHuffman(bool _bHuffman)
	{
		m_bHuffman = _bHuffman;
		m_MaxMatchLength = _bHuffman ? 96 : 18;
	}
};

// ---------------------------------------------------------------------------------
// CCompress: one coder. An object holds per-call working state: never use one object
// from two threads at once; distinct objects are independent.
// ---------------------------------------------------------------------------------
class CCompress : public CObj
{
protected:
	uint32 m_CompressedLength; // bytes written by the last Compress

public:
	CCompress() : m_CompressedLength(0) {}

	// Compresses _SrcLen bytes at _pSrc into _pDst and returns _pDst. _pSrc must be
	// readable for _SrcLen + GetCompSrcExtra() bytes; a non-null _pDst must hold
	// _SrcLen + GetCompDestExtra() bytes. With a null _pDst the coder allocates the
	// output (caller owns it, see FreeOutput). GetCompressedLength() then gives the
	// block length. Throws CCExceptionMemory when memory runs out.
	virtual void* Compress(const void* _pSrc, void* _pDst, uint32 _SrcLen) = 0;

	// Decodes a block this process made or otherwise trusts: the block must be
	// readable for its own length + GetDecompSrcExtra() bytes. A non-null _pDst must
	// hold GetUncompressedLength(_pSrc) + GetDecompDestExtra() bytes; with a null _pDst
	// the coder allocates the output (caller owns it). Writes never pass the claimed
	// length; reads are bounded only by the block's own content, so use
	// DecompressChecked for data from outside. Returns the output.
	virtual void* Decompress(const void* _pSrc, void* _pDst);

	// Takes over the parameters of a settings record of the coder's own type. Every
	// check runs before anything is stored, so a refused record (CCException) leaves
	// the earlier settings in force.
	virtual void SetCompress(const CCompressSettings& _Settings) = 0;

	// Bytes the compressor may read beyond the end of its input.
	virtual uint32 GetCompSrcExtra() const = 0;
	// Bytes beyond the source length a caller-supplied compression output must hold.
	virtual uint32 GetCompDestExtra() const = 0;
	// Bytes the decompressor may read beyond the end of a block (Decompress only;
	// DecompressChecked reads nothing outside the size it is given).
	virtual uint32 GetDecompSrcExtra() const = 0;
	// Bytes beyond the uncompressed length a caller-supplied output must hold.
	virtual uint32 GetDecompDestExtra() const = 0;

	// Decodes a block from outside data, safe on any input: reads only the
	// _BlockSize bytes at _pBlock, refuses a claimed uncompressed length above
	// _MaxLength or above what the block can possibly produce (before anything is
	// allocated or written), checks every code, position and length, and never
	// writes past the claimed length. A non-null _pDst must hold the claimed length
	// (read it with GetUncompressedLength) + GetDecompDestExtra() bytes; with a null
	// _pDst the coder allocates the output (caller owns it). A damaged or truncated
	// block raises a CCException naming the fault; an output the coder allocated is
	// freed first.
	virtual void* DecompressChecked(const void* _pBlock, umint _BlockSize, void* _pDst, uint32 _MaxLength) = 0;

	// The uncompressed length stored in the first 4 bytes of a block (_pBlock must
	// hold at least 4 bytes).
	static uint32 GetUncompressedLength(const void* _pBlock);
	// Block length written by the last Compress call.
	uint32 GetCompressedLength() const { return m_CompressedLength; }
	// Frees an output that Compress or Decompress allocated (null is ignored).
	static void FreeOutput(void* _pOutput);
};

// ---------------------------------------------------------------------------------
// Huffman coder (type 2): one static code per buffer over symbols of 1 to 16 bits
// (8 by default), the code table in front of the coded data; stored when coding
// would not make the buffer smaller.
// ---------------------------------------------------------------------------------
class CHuffman : public CCompress
{
protected:
	uint8 m_InputSize; // bits per symbol

public:
	CHuffman() : m_InputSize(8) {}

	void* Compress(const void* _pSrc, void* _pDst, uint32 _SrcLen) override;
	void* DecompressChecked(const void* _pBlock, umint _BlockSize, void* _pDst, uint32 _MaxLength) override;
	// Accepts only a CHuffmanSettings (type 2) with a symbol size of 1 to 16 bits.
	void SetCompress(const CCompressSettings& _Settings) override;
	uint32 GetCompSrcExtra() const override { return m_InputSize == 8 ? 0 : 4; }
	uint32 GetCompDestExtra() const override { return 9; }
	uint32 GetDecompSrcExtra() const override { return 4; }
	uint32 GetDecompDestExtra() const override { return 4; }

	uint8 GetInputSize() const { return m_InputSize; }
};

// ---------------------------------------------------------------------------------
// LZW coder (type 3, and type 4 in its control-code mode): codes grow from the minimum
// width to the maximum width and the dictionary starts again when it is full. The
// block does not record the minimum width (nor, in control-code mode, the maximum):
// the decoding coder must carry the coding coder's settings.
// ---------------------------------------------------------------------------------
class CLZW : public CCompress
{
protected:
	uint8 m_MinimumBits;   // 0 means 9
	uint8 m_MaximumBits;   // 9 to 15
	bool m_bControlCodes;  // GIF-style clear and end codes

	void* CompressWithCC(const void* _pSrc, void* _pDst, uint32 _SrcLen);
	void* DecompressWithCC(const uint8* _pBlock, umint _BlockSize, void* _pDst, uint32 _MaxLength);

public:
	CLZW() : m_MinimumBits(0), m_MaximumBits(13), m_bControlCodes(false) {}

	// Control-code mode: raises "Compression failed." when the codes do not fit 16
	// bits per input byte (an empty or one-byte input), or, with a caller-supplied
	// _pDst (which holds _SrcLen + GetCompDestExtra() bytes as in every mode), when
	// the block does not fit it; the coder never writes past that size. With a null
	// _pDst the coder allocates the 2 x _SrcLen + 8 bytes the mode can need.
	void* Compress(const void* _pSrc, void* _pDst, uint32 _SrcLen) override;
	void* DecompressChecked(const void* _pBlock, umint _BlockSize, void* _pDst, uint32 _MaxLength) override;
	// Accepts a CLZWSettings (type 3 or 4): minimum 0 or 9-15, maximum 9-15 and not
	// below the minimum.
	void SetCompress(const CCompressSettings& _Settings) override;
	uint32 GetCompSrcExtra() const override { return 0; }
	uint32 GetCompDestExtra() const override { return 10; }
	uint32 GetDecompSrcExtra() const override { return 4; }
	uint32 GetDecompDestExtra() const override { return 0; }

	uint8 GetMinimumBits() const { return m_MinimumBits; }
	uint8 GetMaximumBits() const { return m_MaximumBits; }
	bool GetControlCodesFlag() const { return m_bControlCodes; }
};

// ---------------------------------------------------------------------------------
// LZSS coder (types 6 and 7): literals and (position, length) matches against the
// last window-size bytes, found with a binary search tree per two-byte prefix. With
// the Huffman flag the tokens go into five streams, each Huffman-coded. Every
// parameter the decoder needs is in the block, so one CLZSS decodes blocks made with
// any window and match settings.
// ---------------------------------------------------------------------------------
class CLZSS : public CCompress
{
protected:
	uint32 m_WindowSize;     // power of two, 4 to 32768
	int32 m_MinMatchLength;  // derived: shortest match worth a token
	int32 m_MaxMatchLength;
	bool m_bHuffman;
	int32 m_OffsetBits;      // derived: log2(window)
	int32 m_LengthBits;      // derived: binary digits of max - min

	void* CompressWithHuffman(const void* _pSrc, void* _pDst, uint32 _SrcLen);
	void* DecompressWithHuffman(const uint8* _pBlock, umint _BlockSize, void* _pDst, uint32 _MaxLength);

public:
	CLZSS();

	void* Compress(const void* _pSrc, void* _pDst, uint32 _SrcLen) override;
	void* DecompressChecked(const void* _pBlock, umint _BlockSize, void* _pDst, uint32 _MaxLength) override;
	// Accepts a CLZSSSettings (type 6): window a power of two from 4 to 32768, maximum
	// match length at least 4.
	void SetCompress(const CCompressSettings& _Settings) override;
	uint32 GetCompSrcExtra() const override { return 0; }
	uint32 GetCompDestExtra() const override { return m_bHuffman ? 79 : 14; }
	uint32 GetDecompSrcExtra() const override { return 4; }
	uint32 GetDecompDestExtra() const override { return 0; }

	uint32 GetWindowSize() const { return m_WindowSize; }
	int32 GetMinMatchLength() const { return m_MinMatchLength; }
	int32 GetMaxMatchLength() const { return m_MaxMatchLength; }
	bool GetHuffman() const { return m_bHuffman; }
	int32 GetOffsetBits() const { return m_OffsetBits; }
	int32 GetLengthBits() const { return m_LengthBits; }
};

// ---------------------------------------------------------------------------------
// Factory. No state.
// ---------------------------------------------------------------------------------
class CCompressorInterface : public CObj
{
public:
	// A new coder for the type and level (caller owns it and deletes it), or null for
	// a type without a factory coder (0, 1, 4, 5, above 7). Levels:
	//   2: CHuffman, 8-bit symbols, every level;
	//   3: CLZW, maximum width 12 / 13 / 14 for levels 0 / 1 / 2 (13 otherwise);
	//   6: CLZSS, maximum match 18, window 4096 / 8192 / 16384 (4096 otherwise);
	//   7: CLZSS with Huffman, maximum match 96, window 1024 / 2048 / 4096 (4096
	//      otherwise).
	// Throws CCExceptionMemory under "GetCompressor" when the coder cannot be made.
	static CCompress* GetCompressor(ECompressTypes _Type, ESettings _Level);
};

#endif
