// Console memory orders of image data: the Morton (Z) order of square blocks, and the
// GameCube texel formats and tile layouts, including S3TC data repacked into the
// GameCube's CMPR block order. Every multi-byte value the GameCube reads is stored
// big-endian. Nothing here reads a GameCube layout back.
#include "Raster/MImage.h"
#include "MDA_MemoryManager.h"
#include "MMath_Shapes.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cstring>
#include <vector>

namespace
{
constexpr int32 S3TC_HEADER = 16;
constexpr uint32 S3TC_TYPE_DXT1 = 0;
constexpr uint32 S3TC_TYPE_DXT3 = 2;
constexpr int32 DXT1_BLOCK = 8;
constexpr int32 CMPR_GROUP = 32; // 2 x 2 DXT1 blocks, an 8 x 8 texel group
// RGBA-32 images up to this many bytes keep their 32 bits in RGBA8 tiles; larger ones
// are reduced to 16 bits to save console memory.
constexpr int RGBA8_MAX_SIZE = 30000;

// Morton index of (x, y): x bits in the even, y bits in the odd positions.
uint32 MortonIndex(uint32 _x, uint32 _y)
{
	uint32 g = 0;
	for (int b = 0; b < 16; b++)
		g |= (((_x >> b) & 1) << (2 * b)) | (((_y >> b) & 1) << (2 * b + 1));
	return g;
}

// The refusals shared by the Morton forms.
void CheckMortonSize(int _Width, int _Height)
{
	if (!IsPow2(int32(_Width)) || !IsPow2(int32(_Height)))
		ThrowError_static("Swizzle", "Textures dimensions must be power of 2 to allow for swizzling.");
	if (_Width > _Height)
		ThrowError_static("Swizzle", CStr("Cannot swizzle an image wider than high (%d x %d): the order covers square "
										  "blocks stacked downward. Turn the image upright first.",
										  _Width, _Height)
										 .Str());
}

// Position of the Morton element g in a block of side _Side whose first row is _Row0.
inline int MortonColumn(uint32 _g, int _Side) { return int(_g % uint32(_Side)); }
inline int MortonRow(uint32 _g, int _Side, int _Row0) { return _Row0 + int(_g / uint32(_Side)); }

// Copies every pixel of _pSrc to _pDst between row order and Morton order (_bInverse:
// from Morton order back). The images have one size, checked by the caller.
void MortonCopy(CImage* _pSrc, CImage* _pDst, bool _bInverse)
{
	// Rearranging an image into itself reads from a copy, so no pixel is read after
	// it moved.
	spCImage spCopy;
	if (_pSrc == _pDst)
	{
		spCopy = _pSrc->Duplicate();
		_pSrc = spCopy;
	}
	const CClipRect SrcClip = _pSrc->GetClipRect();
	const CClipRect DstClip = _pDst->GetClipRect();
	const int w = _pSrc->GetWidth();
	for (int Row0 = 0; Row0 < _pSrc->GetHeight(); Row0 += w)
		for (int y = 0; y < w; y++)
			for (int x = 0; x < w; x++)
			{
				const uint32 g = MortonIndex(uint32(x), uint32(y));
				const CPnt Linear(x, Row0 + y);
				const CPnt Morton(MortonColumn(g, w), MortonRow(g, w, Row0));
				_pDst->SetPixel(DstClip, _bInverse ? Linear : Morton, _pSrc->GetPixel(SrcClip, _bInverse ? Morton : Linear));
			}
}

// GameCube RGB5A3 texel of an RGBA-4444 value: opaque texels (alpha 0xE0 or more
// after widening to 8 bits) as 1:5:5:5, others as 0:3:4:4:4.
uint16 RGBA4444ToRGB5A3(uint16 _v)
{
	const uint32 a = ((_v >> 12) & 0xF) * 17;
	const uint32 r = (_v >> 8) & 0xF, g = (_v >> 4) & 0xF, b = _v & 0xF;
	if (a >= 0xE0)
		return uint16(0x8000 | (((r * 17) >> 3) << 10) | (((g * 17) >> 3) << 5) | ((b * 17) >> 3));
	return uint16(((a >> 5) << 12) | (r << 8) | (g << 4) | b);
}

// 2-bit texel indices of a DXT1 index byte in the opposite order.
inline uint8 ReverseIndices(uint8 _b)
{
	return uint8(((_b & 3) << 6) | (((_b >> 2) & 3) << 4) | (((_b >> 4) & 3) << 2) | ((_b >> 6) & 3));
}

bool IsByteTileFormat(int _Format)
{
	return _Format == IMAGE_FORMAT_CLUT8 || _Format == IMAGE_FORMAT_GRAY8 || _Format == IMAGE_FORMAT_ALPHA8;
}

// A compressed block locked for reading with its header words checked against it.
struct CS3TCBlock
{
	uint8* m_pData = nullptr;
	int32 m_Size = 0;
	uint32 m_Type = 0;
	uint32 m_DataSize = 0;
	uint32 m_Offset = 0;
};

CS3TCBlock ReadS3TCHeader(CImage* _pImage, const char* _pFunction)
{
	CS3TCBlock B;
	B.m_pData = (uint8*)_pImage->LockCompressed();
	B.m_Size = _pImage->GetAllocSize();
	_pImage->Unlock();
	if (!B.m_pData || !(_pImage->GetMemModel() & IMAGE_MEM_COMPRESSTYPE_S3TC) || B.m_Size < S3TC_HEADER)
		ThrowError_static(_pFunction, CStr("The image holds no S3TC data (%s).", _pImage->IDString().Str()).Str());
	B.m_Type = MRTC_LoadLE32(B.m_pData + 0);
	B.m_DataSize = MRTC_LoadLE32(B.m_pData + 4);
	B.m_Offset = MRTC_LoadLE32(B.m_pData + 12);
	if (B.m_Offset < uint32(S3TC_HEADER) || B.m_Offset > uint32(B.m_Size) || B.m_DataSize > uint32(B.m_Size) - B.m_Offset)
		ThrowError_static(_pFunction, CStr("S3TC header (offset %u, %u bytes) does not fit its block of %d bytes.",
										  unsigned(B.m_Offset), unsigned(B.m_DataSize), B.m_Size)
										 .Str());
	return B;
}

uint8* AllocBlock(umint _Size, const char* _pFunction)
{
	uint8* p = (uint8*)MRTC_GetMemoryManager()->Alloc(_Size);
	if (!p)
		throw CCExceptionMemory(nullptr, _pFunction, MRTC_LOCATION);
	return p;
}
} // namespace

// ---------------------------------------------------------------------------------
// Morton order
// ---------------------------------------------------------------------------------
void CImage::Swizzle(CImage* _pTarget)
{
	if (!_pTarget)
		ThrowError("Swizzle", "Target is NULL.");
	if (IsCompressed())
		ThrowError("Swizzle", "Cannot swizzle compressed textures.");
	if (_pTarget->m_Width != m_Width || _pTarget->m_Height != m_Height)
		ThrowError("Swizzle", "Destination image is not of same size.");
	CheckMortonSize(m_Width, m_Height);

	MortonCopy(this, _pTarget, false);
	_pTarget->m_Memmodel |= IMAGE_MEM_SWIZZLED;
	_pTarget->m_PixelSize = Format2PixelSize(_pTarget->m_Format);
}

spCImage CImage::Swizzle()
{
	if (IsCompressed())
		ThrowError("Swizzle", "Cannot swizzle compressed textures.");
	spCImage spTarget = new CImage;
	if (!spTarget)
		ThrowMemError("Swizzle");
	spTarget->Create(*this);
	Swizzle(spTarget);
	return spTarget;
}

void CImage::Unswizzle(CImage* _pTarget)
{
	if (!_pTarget)
		ThrowError("Swizzle", "Target is NULL.");
	if (!(m_Memmodel & IMAGE_MEM_SWIZZLED))
		ThrowError("Swizzle", "Cannot unswizzle non-swizzled textures.");
	if (IsCompressed())
		ThrowError("Swizzle", "Cannot swizzle compressed textures.");
	if (_pTarget->m_Width != m_Width || _pTarget->m_Height != m_Height)
		ThrowError("Swizzle", "Destination image is not of same size.");
	CheckMortonSize(m_Width, m_Height);

	MortonCopy(this, _pTarget, true);
	_pTarget->m_Memmodel &= ~IMAGE_MEM_SWIZZLED;
	_pTarget->m_PixelSize = Format2PixelSize(_pTarget->m_Format);
}

spCImage CImage::Unswizzle()
{
	if (!(m_Memmodel & IMAGE_MEM_SWIZZLED))
		ThrowError("Swizzle", "Cannot unswizzle non-swizzled textures.");
	spCImage spTarget = new CImage;
	if (!spTarget)
		ThrowMemError("Swizzle");
	spTarget->Create(*this);
	Unswizzle(spTarget);
	return spTarget;
}

void CImage::Swizzle(void* _pDest, int _DestPitch, const void* _pSrc, int _Width, int _Height, int _PixelSize)
{
	if (!_pDest || !_pSrc || _PixelSize <= 0 || _DestPitch < _Width)
		ThrowError_static("Swizzle", "Swizzle needs source and destination memory and a pitch of at least the width.");
	CheckMortonSize(_Width, _Height);
	const uint8* pSrc = (const uint8*)_pSrc;
	uint8* pDest = (uint8*)_pDest;
	const size_t PS = size_t(_PixelSize);
	const int w = _Width;
	for (int Row0 = 0; Row0 < _Height; Row0 += w)
		for (int y = 0; y < w; y++)
			for (int x = 0; x < w; x++)
			{
				const uint32 g = MortonIndex(uint32(x), uint32(y));
				const size_t To = size_t(MortonRow(g, w, Row0)) * size_t(_DestPitch) + size_t(MortonColumn(g, w));
				const size_t From = size_t(Row0 + y) * size_t(w) + size_t(x);
				memcpy(pDest + To * PS, pSrc + From * PS, PS);
			}
}

// ---------------------------------------------------------------------------------
// GameCube
// ---------------------------------------------------------------------------------
void CImage::SwizzleGC(bool _bCompressed, bool _bDetailTexture)
{
	if (!IsPow2(int32(m_Width)) || !IsPow2(int32(m_Height)))
		ThrowError("SwizzleGC", "Textures dimensions must be power of 2 to allow for swizzling.");

	if (_bCompressed)
	{
		if (m_Memmodel & IMAGE_MEM_COMPRESSTYPE_S3TC)
		{
			// Below one 8 x 8 CMPR group the hardware takes the data as it is.
			if (m_Width < 5 || m_Height < 5)
				return;
			if (_bDetailTexture)
				clearLodForDetailTexture();
			RepackS3TC_Dolphin(this);
		}
		else
		{
			if (m_Width < 3 || m_Height < 3)
				return;
			RepackCompressed_Dolphin(this);
		}
		return;
	}

	if (IsCompressed())
		ThrowError("SwizzleGC", CStr("Cannot swizzle compressed textures as plain pixels (%s).", IDString().Str()).Str());

	if (IsByteTileFormat(m_Format))
		AssureImageSize(16, 16);
	else if (m_Format == IMAGE_FORMAT_RGBA32 && GetSize() < RGBA8_MAX_SIZE)
		AssureImageSize(4, 4);
	else
	{
		const bool bAlpha = (m_Format & IMAGE_FORMAT_ALPHAMASK) != 0;
		spCImage spWork = Convert(bAlpha ? IMAGE_FORMAT_RGBA4444 : IMAGE_FORMAT_RGB565,
			bAlpha ? IMAGE_CONVERT_RGBA : IMAGE_CONVERT_RGB);
		if (!spWork)
			ThrowMemError("SwizzleGC");
		spWork->Duplicate(this);
		AssureImageSize(4, 4);
	}
	Swizzle_Dolphin();
}

void CImage::Swizzle_Dolphin()
{
	spCImage spCopy = new CImage;
	if (!spCopy)
		ThrowMemError("swizzle_Dolphin(): Memory error");
	Duplicate(spCopy);

	const int w = m_Width, h = m_Height;
	enum
	{
		TILE_BYTES,
		TILE_RGBA8,
		TILE_16
	} Kind;
	if (IsByteTileFormat(m_Format))
	{
		if (!IsPow2(int32(h)) || w < 8 || (w % 8) != 0)
			ThrowError("CImage::swizzle_Dolphin", CStr("Image must be at least 8 pixels wide! (%d x %d)", w, h).Str());
		Kind = TILE_BYTES;
	}
	else if (m_Format == IMAGE_FORMAT_RGBA32 && GetSize() < RGBA8_MAX_SIZE)
	{
		if (!IsPow2(int32(w)) || w < 4)
			ThrowError("CImage::swizzle_Dolphin", CStr("Image must be at least 4 pixels wide! (%d x %d)", w, h).Str());
		Kind = TILE_RGBA8;
	}
	else
	{
		if (m_Format != IMAGE_FORMAT_RGB565 && m_Format != IMAGE_FORMAT_RGBA4444)
			ThrowError("CImage::swizzle_Dolphin",
				CStr("No GameCube tile layout for %s; convert to RGB-565 or RGBA-4444 first.", GetFormatName(m_Format)).Str());
		if (w % 4 != 0)
			ThrowError("CImage::swizzle_Dolphin", CStr("Image must be at least 4 pixels wide! (%d x %d)", w, h).Str());
		Kind = TILE_16;
	}

	const uint8* pSrc = (const uint8*)spCopy->Lock();
	uint8* pDst = (uint8*)Lock();
	if (!pSrc || !pDst)
	{
		if (pSrc)
			spCopy->Unlock();
		if (pDst)
			Unlock();
		ThrowError("CImage::swizzle_Dolphin", CStr("Image has no pixels to swizzle (%s).", IDString().Str()).Str());
	}
	const int SrcModulo = spCopy->m_Modulo;
	// The tiles are written as one packed run over this image's memory.
	const size_t MemBytes = size_t(m_Modulo) * size_t(h);
	bool bBadOffset = false;
	for (int y = 0; y < h; y++)
	{
		const uint8* pRow = pSrc + size_t(y) * size_t(SrcModulo);
		for (int x = 0; x < w; x++)
		{
			size_t Offset = 0, Size = 0;
			if (Kind == TILE_BYTES)
			{
				Offset = size_t(y / 4) * size_t(w) * 4 + size_t(x / 8) * 32 + size_t(y % 4) * 8 + size_t(x % 8);
				Size = 1;
			}
			else if (Kind == TILE_16)
			{
				Offset = 2 * (size_t(y / 4) * size_t(w) * 4 + size_t(x / 4) * 16 + size_t(y % 4) * 4 + size_t(x % 4));
				Size = 2;
			}
			else
			{
				const size_t Tile = size_t(y / 4) * size_t(w / 4) + size_t(x / 4);
				Offset = Tile * 64 + 2 * size_t((y % 4) * 4 + (x % 4));
				Size = 34; // the green-blue pair lies 32 bytes after the alpha-red pair
			}
			if (Offset + Size > MemBytes)
			{
				bBadOffset = true;
				continue;
			}
			if (Kind == TILE_BYTES)
				pDst[Offset] = pRow[x];
			else if (Kind == TILE_16)
			{
				uint16 v = MRTC_LoadLE16(pRow + 2 * x);
				if (m_Format == IMAGE_FORMAT_RGBA4444)
					v = RGBA4444ToRGB5A3(v);
				pDst[Offset] = uint8(v >> 8);
				pDst[Offset + 1] = uint8(v);
			}
			else
			{
				// CPixel32 bytes in memory: blue, green, red, alpha.
				const uint8* p = pRow + 4 * x;
				pDst[Offset + 0] = p[3];
				pDst[Offset + 1] = p[2];
				pDst[Offset + 32] = p[1];
				pDst[Offset + 33] = p[0];
			}
		}
	}
	spCopy->Unlock();
	Unlock();
	if (bBadOffset)
		MRTC_AssertReport("bad offset");
}

void CImage::swizzleS3Dxt1()
{
	CS3TCBlock B = ReadS3TCHeader(this, "swizzleS3Dxt1");
	const int bw = (m_Width + 3) / 4, bh = (m_Height + 3) / 4;
	const size_t SrcBytes = size_t(bw) * size_t(bh) * DXT1_BLOCK;
	if (B.m_Type != S3TC_TYPE_DXT1 || size_t(B.m_Size) - B.m_Offset < SrcBytes)
		ThrowError("swizzleS3Dxt1", CStr("Expected DXT1 blocks for %d x %d texels (%d bytes); the block holds type %u, "
										 "%d bytes.",
										 m_Width, m_Height, int(SrcBytes), unsigned(B.m_Type), B.m_Size)
										.Str());

	// The blocks are read from a copy; every CMPR group takes 32 bytes even when the
	// image has fewer blocks in a direction, so the output may need more room.
	std::vector<uint8> lCopy(B.m_pData, B.m_pData + B.m_Size);
	const uint8* pBlocks = lCopy.data() + B.m_Offset;

	const int gw = (bw + 1) / 2, gh = (bh + 1) / 2;
	const size_t OutBytes = size_t(S3TC_HEADER) + size_t(gw) * size_t(gh) * CMPR_GROUP;
	const size_t NewSize = std::max(OutBytes, size_t(B.m_Size));
	uint8* pNew = AllocBlock(NewSize, "CImage_swizzleS3Dxt1(): Memory error");
	memset(pNew, 0, NewSize);
	memcpy(pNew, lCopy.data(), size_t(S3TC_HEADER));
	SetCheckPtrWindow(pNew + S3TC_HEADER, pNew + NewSize);
	try
	{
		uint8* pOut = pNew + S3TC_HEADER;
		for (int gy = 0; gy < gh; gy++)
			for (int gx = 0; gx < gw; gx++, pOut += CMPR_GROUP)
				for (int k = 0; k < 4; k++)
				{
					const int bx = 2 * gx + (k & 1), by = 2 * gy + (k >> 1);
					if (bx >= bw || by >= bh)
						continue;
					const uint8* pIn = pBlocks + (size_t(by) * size_t(bw) + size_t(bx)) * DXT1_BLOCK;
					uint8* pB = pOut + k * DXT1_BLOCK;
					CheckPtr(pB);
					CheckPtr(pB + DXT1_BLOCK - 1);
					pB[0] = pIn[1];
					pB[1] = pIn[0];
					pB[2] = pIn[3];
					pB[3] = pIn[2];
					for (int i = 4; i < 8; i++)
						pB[i] = ReverseIndices(pIn[i]);
				}
	}
	catch (...)
	{
		MRTC_GetMemoryManager()->Free(pNew);
		SetCheckPtrWindow(nullptr, nullptr);
		throw;
	}
	SetCheckPtrWindow(nullptr, nullptr);
	CreateCompressed(pNew, int32(NewSize), m_Width, m_Height, m_Format, m_Memmodel, IMAGE_MEM_COMPRESSTYPE_S3TC);
}

bool CImage::RepackS3TC_Dolphin(CImage* _pImage)
{
	if (!_pImage)
		ThrowError("RepackS3TC_Dolphin", "Image is NULL.");
	CS3TCBlock B = ReadS3TCHeader(_pImage, "RepackS3TC_Dolphin");
	if (B.m_Type == S3TC_TYPE_DXT1)
	{
		_pImage->swizzleS3Dxt1();
		return true;
	}
	if (B.m_Type != S3TC_TYPE_DXT3)
		ThrowError("RepackS3TC_Dolphin", "Unknown S3TC compression type");

	// The console has no DXT3: the colours and the alpha (as grey) become two DXT1
	// streams, the alpha stream after the colour stream.
	spCImage spPixels = new CImage;
	spCImage spAlpha = new CImage;
	spCImage spAlphaDXT = new CImage;
	if (!spPixels || !spAlpha || !spAlphaDXT)
		ThrowMemError("RepackS3TC_Dolphin");
	_pImage->Decompress(spPixels);
	spAlpha->Create(spPixels->GetWidth(), spPixels->GetHeight(), IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	{
		const uint8* pS = (const uint8*)spPixels->Lock();
		uint8* pD = (uint8*)spAlpha->Lock();
		if (pS && pD && spPixels->GetFormat() == IMAGE_FORMAT_RGBA32)
			for (int y = 0; y < spAlpha->GetHeight(); y++)
			{
				const uint8* s = pS + size_t(y) * size_t(spPixels->GetModulo());
				uint8* d = pD + size_t(y) * size_t(spAlpha->GetModulo());
				for (int x = 0; x < spAlpha->GetWidth(); x++)
					d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[4 * x + 3];
			}
		if (pS)
			spPixels->Unlock();
		if (pD)
			spAlpha->Unlock();
	}
	spAlpha->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, spAlphaDXT);
	spAlphaDXT->swizzleS3Dxt1();

	spCImage spColour = spPixels->Convert(IMAGE_FORMAT_RGB24, IMAGE_CONVERT_RGB);
	spColour->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, _pImage);
	_pImage->swizzleS3Dxt1();
	_pImage->mergeDXT3_Dolphin(spAlphaDXT);
	uint8* pData = (uint8*)_pImage->LockCompressed();
	MRTC_StoreLE32(pData, S3TC_TYPE_DXT3);
	_pImage->Unlock();
	return true;
}

void CImage::mergeDXT3_Dolphin(CImage* _pAlpha)
{
	if (!_pAlpha)
		ThrowError("mergeDXT3_Dolphin", "Alpha image is NULL.");
	CS3TCBlock C = ReadS3TCHeader(this, "mergeDXT3_Dolphin");
	CS3TCBlock A = ReadS3TCHeader(_pAlpha, "mergeDXT3_Dolphin");
	if (C.m_DataSize != A.m_DataSize)
		ThrowError("mergeDXT3_Dolphin", "Alpha & Color needs to be equal size");

	// The colour block is kept whole (header and CMPR groups), the alpha block's data
	// follows it; both streams have the same length.
	const size_t ColourBytes = size_t(C.m_Size);
	const size_t AlphaBytes = size_t(A.m_Size) - A.m_Offset;
	const size_t Total = ColourBytes + AlphaBytes;
	if (Total > size_t(INT32_MAX))
		ThrowError("mergeDXT3_Dolphin", "Merged S3TC data too large.");
	uint8* pNew = AllocBlock(Total, "mergeDXT3_Dolphin");
	memcpy(pNew, C.m_pData, ColourBytes);
	memcpy(pNew + ColourBytes, A.m_pData + A.m_Offset, AlphaBytes);
	CreateCompressed(pNew, int32(Total), m_Width, m_Height, m_Format, m_Memmodel, IMAGE_MEM_COMPRESSTYPE_S3TC);
}

void CImage::RepackCompressed_Dolphin(CImage* _pImage)
{
	if (!_pImage)
		ThrowError("RepackCompressed_Dolphin", "Image is NULL.");
	spCImage spWork = new CImage;
	if (!spWork)
		ThrowMemError("RepackCompressed_Dolphin");
	_pImage->Decompress(spWork);
	if (spWork->GetFormat() == IMAGE_FORMAT_GRAY8)
	{
		spWork->Duplicate(_pImage);
		_pImage->AssureImageSize(16, 16);
	}
	else
	{
		const bool bAlpha = (spWork->GetFormat() & IMAGE_FORMAT_ALPHAMASK) != 0;
		spWork->Convert(_pImage, bAlpha ? IMAGE_FORMAT_RGBA4444 : IMAGE_FORMAT_RGB565,
			bAlpha ? IMAGE_CONVERT_RGBA : IMAGE_CONVERT_RGB);
		_pImage->AssureImageSize(4, 4);
	}
	_pImage->Swizzle_Dolphin();
}
