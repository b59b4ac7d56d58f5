// GIF files: reading single-image GIF87a and GIF89a files with a 256-colour global
// table into "8-Bit Palette" images (whole or a rectangle, plain or interlaced),
// reading their palette, and writing 1-byte images as GIF87a. The LZW coding is the
// engine's own coder in its GIF mode (clear and end codes); this file frames its
// input and output as GIF sub-blocks.
//
// GIF files come from outside: every block is bounded by the bytes the file still
// holds, sizes are computed in 64 bits, and the LZW decoder checks that the codes
// decode to exactly width x height indices before anything of the image is made, so
// a truncated or forged file raises a CCException naming the file.
#include "Raster/MImage.h"
#include "Raster/MImageIO_Util.h"
#include "MComp.h"
#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <memory>
#include <new>

using NImageIO::NameOf;
using NImageIO::ReadExact;
using NImageIO::SkipExact;

namespace
{
// The format errors of ReadInfo, Read and ReadPalette all name "Read".
const char* const GIF_FUNCTION = "Read";

// The image descriptor: left, top, width, height, flags (bit 7 local table, bit 6
// interlaced).
class CGIF_Descriptor
{
public:
	int m_Left = 0, m_Top = 0, m_Width = 0, m_Height = 0;
	uint8 m_Flags = 0;
};

// Signature, screen descriptor and the 256-entry global table (read into _pTable when
// given, else skipped). Gives the screen descriptor's flags.
void GIF_ReadPrologue(CCFile& _File, const CStr& _FileName, uint8* _pTable)
{
	uint8 lSig[6];
	ReadExact(_File, lSig, 6, _FileName, GIF_FUNCTION);
	if (memcmp(lSig, "GIF87a", 6) != 0 && memcmp(lSig, "GIF89a", 6) != 0)
		ThrowError_static(GIF_FUNCTION, "Not a GIF file.");
	uint8 lScreen[7];
	ReadExact(_File, lScreen, 7, _FileName, GIF_FUNCTION);
	if (!(lScreen[4] & 0x80))
		ThrowError_static(GIF_FUNCTION, "Global colormap is missing.");
	if ((lScreen[4] & 7) != 7)
		ThrowError_static(GIF_FUNCTION, "Supports only 8-bit GIF images.");
	if (_pTable)
		ReadExact(_File, _pTable, 768, _FileName, GIF_FUNCTION);
	else
		SkipExact(_File, 768, _FileName, GIF_FUNCTION);
}

// Skips a chain of data sub-blocks up to and including its 0 length; gives the sum of
// the sub-blocks' lengths.
int64 GIF_SkipSubBlocks(CCFile& _File, const CStr& _FileName)
{
	int64 Total = 0;
	for (;;)
	{
		uint8 Len;
		ReadExact(_File, &Len, 1, _FileName, GIF_FUNCTION);
		if (!Len)
			return Total;
		SkipExact(_File, Len, _FileName, GIF_FUNCTION);
		Total += Len;
	}
}

// An extension after its introducer: the label, then its sub-blocks.
void GIF_SkipExtension(CCFile& _File, const CStr& _FileName)
{
	uint8 Label;
	ReadExact(_File, &Label, 1, _FileName, GIF_FUNCTION);
	GIF_SkipSubBlocks(_File, _FileName);
}

// Steps over extensions up to the first image and reads its descriptor.
void GIF_FindImage(CCFile& _File, const CStr& _FileName, CGIF_Descriptor& _Desc)
{
	for (;;)
	{
		uint8 Code;
		ReadExact(_File, &Code, 1, _FileName, GIF_FUNCTION);
		if (Code == 0x21)
			GIF_SkipExtension(_File, _FileName);
		else if (Code == 0x3B)
			ThrowError_static(GIF_FUNCTION, "File contained no image.");
		else if (Code == 0x2C)
			break;
		else
			ThrowError_static(GIF_FUNCTION, "Unknown block code in file.");
	}
	uint8 b[9];
	ReadExact(_File, b, 9, _FileName, GIF_FUNCTION);
	_Desc.m_Left = MRTC_LoadLE16(b);
	_Desc.m_Top = MRTC_LoadLE16(b + 2);
	_Desc.m_Width = MRTC_LoadLE16(b + 4);
	_Desc.m_Height = MRTC_LoadLE16(b + 6);
	_Desc.m_Flags = b[8];
}

// The 768 table bytes (red, green, blue) as a palette (alpha 0).
void GIF_SetPalette(CImagePalette* _pPalette, const uint8* _pTable)
{
	CPixel32 lColors[256];
	for (int i = 0; i < 256; i++)
		lColors[i] = CPixel32(_pTable[i * 3 + 0], _pTable[i * 3 + 1], _pTable[i * 3 + 2], 0);
	_pPalette->SetPalette(lColors, 0, 256);
}

// Frees an output the LZW coder allocated.
struct CLZWOutputFree
{
	void operator()(void* _p) const { CCompress::FreeOutput(_p); }
};
} // namespace

spCImage CImageIO_GIF::ReadInfo(const CStr& _FileName)
{
	CCFile File;
	File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
	GIF_ReadPrologue(File, _FileName, nullptr);
	CGIF_Descriptor Desc;
	GIF_FindImage(File, _FileName, Desc);
	File.Close();
	return NImageIO::VirtualImage(Desc.m_Width, Desc.m_Height, IMAGE_FORMAT_CLUT8);
}

void CImageIO_GIF::Read(const CRct& _Rect, const CStr& _FileName, CImage* _pImage, int _MemModel)
{
	if (!_pImage)
		ThrowError("Read", "No destination image.");
	CCFile File;
	File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
	uint8 lTable[768];
	GIF_ReadPrologue(File, _FileName, lTable);
	CGIF_Descriptor Desc;
	GIF_FindImage(File, _FileName, Desc);
	if (Desc.m_Flags & 0x80)
		ThrowError("Read", "Local colormaps not supported.");
	const bool bInterlaced = (Desc.m_Flags & 0x40) != 0;
	const int PicW = Desc.m_Width;
	const int PicH = Desc.m_Height;
	const int64 nPixels = int64(PicW) * PicH;
	if (nPixels <= 0)
		ThrowError("Read", CStr("%s: the GIF image is empty (%dx%d).", NameOf(_FileName), PicW, PicH).Str());

	// The engine's GIF-mode coder works on 8-bit symbols with clear code 256 and end
	// code 257, which is what a 256-colour picture's minimum code size of 8 gives.
	uint8 MinCodeSize;
	ReadExact(File, &MinCodeSize, 1, _FileName, "Read");
	if (MinCodeSize != 8)
		ThrowError("Read", CStr("%s: LZW minimum code size %d is not supported; 256-colour pictures use 8.",
			NameOf(_FileName), int(MinCodeSize)).Str());

	// First pass: the sub-blocks' total length, each bounded by the bytes left.
	const int32 DataPos = File.Pos();
	const int64 CodeBytes = GIF_SkipSubBlocks(File, _FileName);
	const int64 BlockSize = CodeBytes + 4;

	// Second pass: the LZW block, the length word width x height and the codes.
	std::unique_ptr<uint8[]> spBlock(new (std::nothrow) uint8[size_t(BlockSize)]);
	if (!spBlock)
		ThrowMemError("Read");
	uint32 Len = uint32(nPixels);
	spBlock[0] = uint8(Len);
	spBlock[1] = uint8(Len >> 8);
	spBlock[2] = uint8(Len >> 16);
	spBlock[3] = uint8(Len >> 24);
	File.Seek(DataPos);
	int64 Filled = 4;
	for (;;)
	{
		uint8 SubLen;
		ReadExact(File, &SubLen, 1, _FileName, "Read");
		if (!SubLen)
			break;
		if (SubLen > BlockSize - Filled)
			ThrowError("Read", CStr("%s: GIF data changed while it was read.", NameOf(_FileName)).Str());
		ReadExact(File, spBlock.get() + Filled, SubLen, _FileName, "Read");
		Filled += SubLen;
	}

	// Decoding checks that the codes give exactly width x height indices; the coder
	// allocates them only once the codes can.
	CLZW Lzw;
	CLZW_GIFSettings Settings;
	Settings.SetMinimumBits(uint8(MinCodeSize + 1));
	Lzw.SetCompress(Settings);
	std::unique_ptr<uint8, CLZWOutputFree> spIndices(
		(uint8*)Lzw.DecompressChecked(spBlock.get(), umint(BlockSize), nullptr, Len));
	spBlock.reset();

	// The image at the rectangle's size, clamped to the picture.
	int x0, y0, w, h;
	NImageIO::ResolveRect(_Rect, PicW, PicH, true, x0, y0, w, h, _FileName, "Read");
	_pImage->Create(w, h, IMAGE_FORMAT_CLUT8, _MemModel);

	// Rows in decoding order: plain, or the four interlace passes (every 8th row from
	// 0, every 8th from 4, every 4th from 2, every 2nd from 1).
	static const int s_lPassStart[4] = {0, 4, 2, 1};
	static const int s_lPassStep[4] = {8, 8, 4, 2};
	const int nPasses = bInterlaced ? 4 : 1;
	int64 iDecoded = 0;
	for (int Pass = 0; Pass < nPasses; Pass++)
	{
		int Start = bInterlaced ? s_lPassStart[Pass] : 0;
		int Step = bInterlaced ? s_lPassStep[Pass] : 1;
		for (int Row = Start; Row < PicH; Row += Step, iDecoded++)
			if (Row >= y0 && Row < y0 + h)
				_pImage->SetRAWData(CPnt(0, Row - y0), w, spIndices.get() + iDecoded * PicW + x0);
	}
	spIndices.reset();

	spCImagePalette spPal = _pImage->GetPalette();
	if (spPal)
		GIF_SetPalette(spPal, lTable);

	// The rest of the file: extensions, then the trailer.
	for (;;)
	{
		uint8 Code;
		ReadExact(File, &Code, 1, _FileName, "Read");
		if (Code == 0x21)
			GIF_SkipExtension(File, _FileName);
		else if (Code == 0x2C)
			ThrowError("Read", "Multiple images not supported.");
		else if (Code == 0x3B)
			break;
		else
			ThrowError("Read", "GIF file is broken.");
	}
	File.Close();
}

void CImageIO_GIF::Write(const CRct& _Rect, const CStr& _FileName, CImage* _pImage)
{
	(void)_Rect; // the whole image is written
	if (!_pImage)
		ThrowError("Write", "No source image.");
	if (_pImage->GetPixelSize() != 1)
		ThrowError("Write", "Unsupported color depth.");
	const int W = _pImage->GetWidth();
	const int H = _pImage->GetHeight();
	if (W <= 0 || H <= 0 || W > 65535 || H > 65535)
		ThrowError("Write", CStr("%s: a GIF file cannot hold a %dx%d picture.", NameOf(_FileName), W, H).Str());
	const int64 nPixels = int64(W) * H;

	// The indices, top to bottom, then the code stream.
	std::unique_ptr<uint8[]> spIndices(new (std::nothrow) uint8[size_t(nPixels) + 4]);
	if (!spIndices)
		ThrowMemError("Write");
	for (int y = 0; y < H; y++)
		_pImage->GetRAWData(CPnt(0, y), W, spIndices.get() + int64(y) * W);

	std::unique_ptr<uint8, CLZWOutputFree> spCoded;
	const uint8* pCodes;
	int64 nCodeBytes;
	uint8 lSingle[4];
	if (nPixels == 1)
	{
		// One pixel: clear 256, the index, end 257 in 9 bits each (the coder wants more
		// input than one byte to stay within its budget).
		uint32 Bits = 256u | (uint32(spIndices[0]) << 9) | (257u << 18);
		for (int i = 0; i < 4; i++)
			lSingle[i] = uint8(Bits >> (8 * i));
		pCodes = lSingle;
		nCodeBytes = 4;
	}
	else
	{
		// Default GIF settings: 9-bit codes up to 12 bits, clear 256 first, end 257 last.
		CLZW Lzw;
		CLZW_GIFSettings Settings;
		Lzw.SetCompress(Settings);
		spCoded.reset((uint8*)Lzw.Compress(spIndices.get(), nullptr, uint32(nPixels)));
		pCodes = spCoded.get() + 4; // the length word is not part of a GIF
		nCodeBytes = int64(Lzw.GetCompressedLength()) - 4;
	}
	spIndices.reset();

	uint8 lTable[768];
	CPixel32 lColors[256];
	for (int i = 0; i < 256; i++)
		lColors[i] = CPixel32(i, i, i, 0);
	spCImagePalette spPal = _pImage->GetPalette();
	if (spPal)
		spPal->GetPalette(lColors, 0, 256);
	for (int i = 0; i < 256; i++)
	{
		lTable[i * 3 + 0] = uint8(lColors[i].GetR());
		lTable[i * 3 + 1] = uint8(lColors[i].GetG());
		lTable[i * 3 + 2] = uint8(lColors[i].GetB());
	}

	CCFile File;
	File.Open(_FileName, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
	File.Write("GIF87a", mint(6));
	uint8 lScreen[7] = {uint8(W), uint8(W >> 8), uint8(H), uint8(H >> 8), 0xF7, 0, 0};
	File.Write(lScreen, mint(7));
	File.Write(lTable, mint(768));
	uint8 lDesc[11] = {0x2C, 0, 0, 0, 0, uint8(W), uint8(W >> 8), uint8(H), uint8(H >> 8), 7, 8};
	File.Write(lDesc, mint(11));
	for (int64 i = 0; i < nCodeBytes; i += 255)
	{
		uint8 SubLen = uint8((nCodeBytes - i < 255) ? nCodeBytes - i : 255);
		File.Write(SubLen);
		File.Write(pCodes + i, mint(SubLen));
	}
	File.Write(uint8(0));
	File.Write(uint8(0x3B));
	File.Close();
}

void CImageIO_GIF::ReadPalette(const CStr& _FileName, CImagePalette* _pPalette)
{
	if (!_pPalette)
		ThrowError("ReadPalette", "No palette.");
	CCFile File;
	File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
	uint8 lTable[768];
	GIF_ReadPrologue(File, _FileName, lTable);
	File.Close();
	GIF_SetPalette(_pPalette, lTable);
}
