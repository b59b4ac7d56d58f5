// S3TC (DXT) compression of images: the image-level entry points over the DXT block
// coder (MDXTCoder.h) and the pixel-format records the coder is described with.
//
// A compressed S3TC image is an RGBA-32 image whose memory holds a 16-byte header of
// four little-endian words (block format 0 = DXT1 or 2 = DXT3, byte count of the
// blocks, 0, offset of the blocks = 16) followed by the blocks. RGBA-32 sources become
// DXT3 (explicit 4-bit alpha), RGB-24 and RGB-32 sources DXT1.
//
// The block of a compressed image may come from a file: the decoder checks every
// header word against the block's size before it reads a block.
#include "Raster/MImage.h"
#include "Raster/MDXTCoder.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "MDA_MemoryManager.h"

#include <cstring>

namespace
{
// Block formats of the header's first word.
constexpr uint32 S3TC_DXT1 = 0;
constexpr uint32 S3TC_DXT3 = 2;
constexpr int32 S3TC_HEADER_SIZE = 16;

// Error weights of the red, green and blue channels (luminance).
constexpr fp32 S3TC_WEIGHT_RED = 0.3086f;
constexpr fp32 S3TC_WEIGHT_GREEN = 0.6094f;
constexpr fp32 S3TC_WEIGHT_BLUE = 0.0820f;

CDXT_PixelFormat MakePixelFormat(uint32 _Flags, uint32 _BitCount, uint32 _Red, uint32 _Green, uint32 _Blue, uint32 _Alpha)
{
	CDXT_PixelFormat Pf;
	Pf.m_Flags = _Flags;
	Pf.m_BitCount = _BitCount;
	Pf.m_RedMask = _Red;
	Pf.m_GreenMask = _Green;
	Pf.m_BlueMask = _Blue;
	Pf.m_AlphaMask = _Alpha;
	return Pf;
}
} // namespace

CDXT_PixelFormat CImage::CImageFormat2DDPixelFormat(int _Format)
{
	const uint32 RGB = DXT_DDPF_RGB;
	const uint32 RGBA = DXT_DDPF_RGB | DXT_DDPF_ALPHAPIXELS;
	switch (_Format)
	{
	case IMAGE_FORMAT_CLUT4: return MakePixelFormat(RGB | DXT_DDPF_PALETTEINDEXED4, 4, 0, 0, 0, 0);
	case IMAGE_FORMAT_CLUT8: return MakePixelFormat(RGB | DXT_DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0);
	case IMAGE_FORMAT_RGB332: return MakePixelFormat(RGB, 8, 0xE0, 0x1C, 0x03, 0);
	case IMAGE_FORMAT_RGB555: return MakePixelFormat(RGB, 16, 0x7C00, 0x03E0, 0x001F, 0);
	case IMAGE_FORMAT_RGB565: return MakePixelFormat(RGB, 16, 0xF800, 0x07E0, 0x001F, 0);
	case IMAGE_FORMAT_RGB24: return MakePixelFormat(RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0);
	case IMAGE_FORMAT_RGB32: return MakePixelFormat(RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0);
	case IMAGE_FORMAT_RGB48: return MakePixelFormat(RGB, 48, 0, 0, 0, 0);
	case IMAGE_FORMAT_RGBA4444: return MakePixelFormat(RGBA, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
	case IMAGE_FORMAT_RGBA5551: return MakePixelFormat(RGBA, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
	case IMAGE_FORMAT_RGBA3328: return MakePixelFormat(RGBA, 16, 0xE0, 0x1C, 0x03, 0xFF00);
	case IMAGE_FORMAT_RGBA32: return MakePixelFormat(RGBA, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
	case IMAGE_FORMAT_RGBA64: return MakePixelFormat(RGBA, 64, 0, 0, 0, 0);
	case IMAGE_FORMAT_GRAY8: return MakePixelFormat(RGB | DXT_DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0);
	default:
		ThrowError_static("CImage::CImageFormat2DDPixelFormat", CStr("Unsupported image format: %.8X", _Format).Str());
	}
}

void CImage::Compress_S3TC(fp32 _Quality, CImage* _pTarget)
{
	(void)_Quality; // the coder has one quality only: its best
	if (!CanCompress(IMAGE_MEM_COMPRESSTYPE_S3TC))
		ThrowError("Compress", "Image format not supported by S3TC compressed format.");
	if (!_pTarget || _pTarget == this)
		ThrowError("Compress_S3TC", "The target must be another image.");
	// A description without pixels (virtual, or already compressed) has nothing to
	// compress; converting it would hand the coder memory that was never written.
	if (!(m_Memmodel & IMAGE_MEM_LOCKABLE) || (m_Memmodel & (IMAGE_MEM_COMPRESSED | IMAGE_MEM_VIRTUAL)) ||
		(!m_pBitmap && m_AllocSize > 0))
		ThrowError("Compress_S3TC", CStr("Image has no pixels to compress (%s).", IDString().Str()).Str());

	// The block format follows the source format as it is on entry.
	const bool bDXT3 = (m_Format == IMAGE_FORMAT_RGBA32);
	const uint32 Options = bDXT3 ? DXT_OPTION_EXPLICITALPHA : DXT_OPTION_NOALPHA;
	const int SrcMemModel = m_Memmodel;

	// The coder reads RGBA-32: other sources are converted first (their alpha is opaque,
	// and DXT1 ignores it anyway).
	spCImage spTemp;
	CImage* pSrc = this;
	if (m_Format != IMAGE_FORMAT_RGBA32)
	{
		spTemp = new CImage;
		if (!spTemp)
			ThrowMemError("Compress_S3TC");
		Convert(spTemp, IMAGE_FORMAT_RGBA32, IMAGE_CONVERT_RGBA);
		pSrc = spTemp;
	}

	uint8* pPixels = (uint8*)pSrc->__Lock(0, nullptr);
	try
	{
		CDXT_SurfaceDesc Src;
		Src.m_Flags = DXT_DDSD_UNCOMPRESSED;
		Src.m_Width = uint32(pSrc->m_Width);
		Src.m_Height = uint32(pSrc->m_Height);
		Src.m_Pitch = pSrc->m_Modulo;
		Src.m_pSurface = pPixels;
		Src.m_PixelFormat = CImageFormat2DDPixelFormat(pSrc->m_Format);
		const size_t SrcBytes = pPixels ? size_t(pSrc->m_AllocSize - (pPixels - pSrc->m_pBitmap)) : 0;

		const uint32 nBlockBytes = DXT_GetCompressedSize(Src, Options);
		if (int64(nBlockBytes) + S3TC_HEADER_SIZE > IMAGE_MAX_MEMSIZE)
			ThrowError("Compress_S3TC", "Invalid image.");
		const int32 MemSize = int32(nBlockBytes) + S3TC_HEADER_SIZE;

		_pTarget->Destroy();
		uint8* pMem = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(MemSize));
		if (!pMem)
			ThrowMemError("Compress_S3TC");
		_pTarget->CreateCompressed(pMem, MemSize, m_Width, m_Height, IMAGE_FORMAT_RGBA32, SrcMemModel,
			IMAGE_MEM_COMPRESSTYPE_S3TC);

		CDXT_SurfaceDesc Dst;
		DXT_Encode(Src, SrcBytes, Dst, pMem + S3TC_HEADER_SIZE, nBlockBytes, Options, S3TC_WEIGHT_RED, S3TC_WEIGHT_GREEN,
			S3TC_WEIGHT_BLUE);
		MRTC_StoreLE32(pMem + 0, bDXT3 ? S3TC_DXT3 : S3TC_DXT1);
		MRTC_StoreLE32(pMem + 4, nBlockBytes);
		MRTC_StoreLE32(pMem + 8, 0);
		MRTC_StoreLE32(pMem + 12, uint32(S3TC_HEADER_SIZE));
	}
	catch (...)
	{
		pSrc->__Unlock();
		throw;
	}
	pSrc->__Unlock();
}

void CImage::Decompress_S3TC(CImage* _pTarget)
{
	if (!_pTarget || _pTarget == this)
		ThrowError("Decompress_S3TC", "The target must be another image.");
	// Each side is bounded before the product is taken, so the product fits 64 bits.
	if (m_Width < 0 || m_Height < 0 || m_Width > IMAGE_MAX_MEMSIZE / 4 || m_Height > IMAGE_MAX_MEMSIZE / 4 ||
		int64(m_Width) * int64(m_Height) * 4 > IMAGE_MAX_MEMSIZE)
		ThrowError("Decompress_S3TC", "Invalid image.");

	const uint8* pData = (const uint8*)__Lock(1, nullptr);
	try
	{
		// Every header word is checked against the block before a block is read.
		if (!pData || m_AllocSize < S3TC_HEADER_SIZE)
			ThrowError("Decompress_S3TC",
				CStr("S3TC block of %d bytes is too small for its 16-byte header.", pData ? m_AllocSize : 0).Str());
		const uint32 Type = MRTC_LoadLE32(pData + 0);
		const uint32 DataSize = MRTC_LoadLE32(pData + 4);
		const uint32 DataOffset = MRTC_LoadLE32(pData + 12);

		CDXT_SurfaceDesc Src;
		Src.m_Flags = DXT_DDSD_COMPRESSED;
		Src.m_Width = uint32(m_Width);
		Src.m_Height = uint32(m_Height);
		Src.m_Pitch = 0;
		Src.m_PixelFormat.m_Flags = DXT_DDPF_FOURCC;
		int ResultFormat;
		if (Type == S3TC_DXT1)
		{
			Src.m_PixelFormat.m_FourCC = DXT_FOURCC_DXT1;
			Src.m_PixelFormat.m_BitCount = DXT_OPTION_NOALPHA;
			ResultFormat = IMAGE_FORMAT_RGB32;
		}
		else if (Type == S3TC_DXT3)
		{
			Src.m_PixelFormat.m_FourCC = DXT_FOURCC_DXT3;
			Src.m_PixelFormat.m_BitCount = DXT_OPTION_EXPLICITALPHA;
			ResultFormat = IMAGE_FORMAT_RGBA32;
		}
		else
			ThrowError("Decompress_S3TC", "Unsupported format.");

		if (DataOffset != uint32(S3TC_HEADER_SIZE))
			ThrowError("Decompress_S3TC",
				CStr("S3TC header gives the blocks at offset %u; they follow the 16-byte header.", unsigned(DataOffset)).Str());
		const uint32 Expected = DXT_GetCompressedSize(Src, Src.m_PixelFormat.m_BitCount);
		if (DataSize != Expected)
			ThrowError("Decompress_S3TC", CStr("S3TC header gives %u bytes of blocks; a %dx%d image has %u.",
				unsigned(DataSize), m_Width, m_Height, unsigned(Expected)).Str());
		if (int64(DataOffset) + int64(DataSize) > int64(m_AllocSize))
			ThrowError("Decompress_S3TC", CStr("S3TC blocks of %u bytes run past the %d bytes of the image.",
				unsigned(DataSize), m_AllocSize).Str());
		Src.m_pSurface = const_cast<uint8*>(pData) + DataOffset;

		const uint32 nPixelBytes = DXT_GetDecompressedSize(Src);
		_pTarget->Destroy();
		uint8* pMem = nullptr;
		if (nPixelBytes > 0)
		{
			pMem = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(nPixelBytes));
			if (!pMem)
				ThrowMemError("Decompress_S3TC");
		}
		_pTarget->m_pBitmap = pMem;
		_pTarget->m_AllocSize = int32(nPixelBytes);
		_pTarget->m_Format = ResultFormat;
		_pTarget->m_PixelSize = Format2PixelSize(ResultFormat);
		_pTarget->m_Memmodel = IMAGE_MEM_LOCKABLE | IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN;

		CDXT_SurfaceDesc Dst;
		DXT_Decode(Src, DataSize, Dst, pMem, nPixelBytes);
		_pTarget->m_Width = int32(Dst.m_Width);
		_pTarget->m_Height = int32(Dst.m_Height);
		_pTarget->m_Modulo = Dst.m_Pitch;
	}
	catch (...)
	{
		__Unlock();
		throw;
	}
	__Unlock();
}
