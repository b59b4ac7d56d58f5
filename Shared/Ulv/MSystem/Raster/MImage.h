// CImage: the engine's one raster type. A two-dimensional pixel image with a pixel
// format, a memory model, a row pitch ("modulo"), pixel memory that it owns or only
// refers to, an optional palette and a compression state. Textures, mip levels, fonts,
// light maps and sound samples (CWaveform derives from it) are all CImage objects.
//
// This header holds the whole class: the model, locking and description
// (MImage.cpp), pixel-format conversion (MImage_Convert.cpp), drawing
// (MImage_Draw.cpp), blitting and mip reduction (MImage_Blit.cpp), the stored form and
// raw data (MImage_File.cpp), the compression dispatch (MImage_Compress.cpp) with its
// S3TC coder (MImage_CompressS3TC.cpp) and VQ coder (MImageCompressVQ.cpp); and the image file reader interface CImageIO
// with its implementations.
//
// Image memory is reached only between Lock and Unlock; row y of a locked image starts
// at the locked pointer plus y x modulo. Multi-byte pixels are little-endian words.
#ifndef MIMAGE_H
#define MIMAGE_H

#include "Mrtc.h"
#include "MMath.h"
#include "MMath_Shapes.h"
#include "MRTC_Str.h"
#include "Raster/MImagePalette.h"

class CCFile;
class CTexture;
class CImage;
class CDXT_PixelFormat;

typedef TPtr<CImage> spCImage;

// ---------------------------------------------------------------------------------
// Pixel formats: one bit each. Sizes: Format2PixelSize (bytes), Format2BPP (bits).
// ---------------------------------------------------------------------------------
constexpr int32 IMAGE_FORMAT_VOID = 0;
constexpr int32 IMAGE_FORMAT_CLUT4 = 0x1;          // "4-Bit Palette", pixel size 0
constexpr int32 IMAGE_FORMAT_CLUT8 = 0x2;          // "8-Bit Palette"
constexpr int32 IMAGE_FORMAT_RGB332 = 0x4;         // "RGB-332"
constexpr int32 IMAGE_FORMAT_RGB555 = 0x8;         // "RGB-555": 14-10 r, 9-5 g, 4-0 b, bit 15 written 1
constexpr int32 IMAGE_FORMAT_RGB565 = 0x10;        // "RGB-565": 15-11 r, 10-5 g, 4-0 b
constexpr int32 IMAGE_FORMAT_RGB24 = 0x20;         // "RGB-24": bytes b, g, r
constexpr int32 IMAGE_FORMAT_RGB32 = 0x40;         // "RGB-32": word 0xXXRRGGBB
constexpr int32 IMAGE_FORMAT_RGB48 = 0x80;         // "RGB-48"
constexpr int32 IMAGE_FORMAT_RGBA4444 = 0x100;     // "RGBA-4444": 15-12 a, 11-8 r, 7-4 g, 3-0 b
constexpr int32 IMAGE_FORMAT_RGBA5551 = 0x200;     // "RGBA-5551": 15 a, 14-10 r, 9-5 g, 4-0 b
constexpr int32 IMAGE_FORMAT_RGBA3328 = 0x400;     // "RGBA-3328"
constexpr int32 IMAGE_FORMAT_RGBA32 = 0x800;       // "RGBA-32": word 0xAARRGGBB (CPixel32)
constexpr int32 IMAGE_FORMAT_RGBA64 = 0x1000;      // "RGBA-64"
constexpr int32 IMAGE_FORMAT_GRAY8 = 0x2000;       // "GRAY8"
constexpr int32 IMAGE_FORMAT_ABGR32 = 0x4000;      // "ABGR-32": word 0xAABBGGRR
constexpr int32 IMAGE_FORMAT_GRAY16 = 0x8000;      // "GRAY16"
constexpr int32 IMAGE_FORMAT_BGR24 = 0x10000;      // "BGR-24": bytes r, g, b
constexpr int32 IMAGE_FORMAT_GRAY8_ALPHA8 = 0x20000; // "GRAY8-ALPHA8"
constexpr int32 IMAGE_FORMAT_ALPHA8 = 0x40000;     // "ALPHA8"
constexpr int32 IMAGE_FORMAT_RGB_FLOAT = 0x80000;  // "RGB-FLOAT": 3 x fp32, 0-255 scale
constexpr int32 IMAGE_FORMAT_RGBA_FLOAT = 0x100000; // "RGBA-FLOAT": 4 x fp32
constexpr int32 IMAGE_FORMAT_Z8 = 0x10000000;      // "Z-8"
constexpr int32 IMAGE_FORMAT_Z16 = 0x20000000;     // "Z-16"
constexpr int32 IMAGE_FORMAT_Z24 = 0x40000000;     // "Z-24"
constexpr int32 IMAGE_FORMAT_Z32 = int32(0x80000000u); // "Z-32"

// The palettised formats.
constexpr int32 IMAGE_FORMAT_PALETTE = 0x3;
// The formats that carry alpha.
constexpr int32 IMAGE_FORMAT_ALPHAMASK = 0x165F00;

// ---------------------------------------------------------------------------------
// Memory model: the low four bits name the surface kind, the others are flags.
// ---------------------------------------------------------------------------------
constexpr int32 IMAGE_MEM_VOID = 0;            // "Void"
constexpr int32 IMAGE_MEM_OFFSCREEN = 1;       // "OffScr"
constexpr int32 IMAGE_MEM_PRIMARY = 2;         // "Primary"
constexpr int32 IMAGE_MEM_PRIMARYDOUBLE = 3;   // "PrimaryDB"
constexpr int32 IMAGE_MEM_TEXTURE = 4;         // "Texture"
constexpr int32 IMAGE_MEM_ZBUFFER = 5;         // "ZBuffer"
constexpr int32 IMAGE_MEM_TYPEMASK = 0xF;
constexpr int32 IMAGE_MEM_SYSTEM = 0x10;       // "SystemMem"
constexpr int32 IMAGE_MEM_VIDEO = 0x20;        // "VideoMem"
constexpr int32 IMAGE_MEM_WINDOWED = 0x80;     // described without its size
constexpr int32 IMAGE_MEM_VIRTUAL = 0x200;     // description only, no pixel memory
constexpr int32 IMAGE_MEM_REFERENCE = 0x400;   // pixel memory belongs to the caller
constexpr int32 IMAGE_MEM_LOCKABLE = 0x800;    // uncompressed pixel memory present
constexpr int32 IMAGE_MEM_COMPRESSED = 0x1000; // pixel memory holds compressed data
constexpr int32 IMAGE_MEM_COMPRESSTYPE_JPG = 0x2000;
constexpr int32 IMAGE_MEM_COMPRESSTYPE_S3TC = 0x4000;
constexpr int32 IMAGE_MEM_COMPRESSTYPE_SOUND = 0x8000;
constexpr int32 IMAGE_MEM_ALIGN16 = 0x100000;  // rows start 16-byte aligned
constexpr int32 IMAGE_MEM_ALIGN32 = 0x200000;  // rows start 32-byte aligned (wins over 16)
constexpr int32 IMAGE_MEM_SWIZZLED = 0x400000;
constexpr int32 IMAGE_MEM_COMPRESSTYPE_VQ = 0x800000;
// The bits the image file header keeps: compressed flag and compression method.
constexpr int32 IMAGE_MEM_COMPRESSTYPE_MASK = 0x80F000;

// ---------------------------------------------------------------------------------
// Conversion kinds.
// ---------------------------------------------------------------------------------
constexpr int32 IMAGE_CONVERT_RGB = 1;       // colour; destination alpha made opaque
constexpr int32 IMAGE_CONVERT_RGBA = 2;      // colour and alpha
constexpr int32 IMAGE_CONVERT_AFROMRGB = 3;  // colour kept, alpha from the colour
constexpr int32 IMAGE_CONVERT_INVALPHA = 11; // black, alpha from inverted brightness

// ---------------------------------------------------------------------------------
// Blit modes and pixel-run operations (Blt, BltStretch, ProcessPixelArray).
// ---------------------------------------------------------------------------------
constexpr int32 IMAGE_OPER_COPY = 0;
constexpr int32 IMAGE_OPER_ADDSATURATE = 1;
constexpr int32 IMAGE_OPER_MULADDSATURATE = 5;

// ---------------------------------------------------------------------------------
// Image limit: an image whose pixel memory (modulo x height plus slack) would exceed
// this many bytes is refused by Create and CreateVirtual, and by the stored-form
// readers before they allocate ("Invalid image.").
// ---------------------------------------------------------------------------------
constexpr int64 IMAGE_MAX_MEMSIZE = 0x7FFFFFC0; // fits the signed 32-bit memory size

// ---------------------------------------------------------------------------------
// Stored image header (version 0x200), all fields little-endian 32-bit.
// ---------------------------------------------------------------------------------
class CImage_FileHeader
{
public:
	int32 m_Version;  // 0x200 (0 for the older three-word form)
	int32 m_MemModel; // memory model & IMAGE_MEM_COMPRESSTYPE_MASK
	int32 m_DataSize; // memory size of the image
	int32 m_Width;
	int32 m_Height;
	int32 m_Format;

	CImage_FileHeader() : m_Version(0x200), m_MemModel(0), m_DataSize(0), m_Width(0), m_Height(0), m_Format(0) {}
	// Reads either form; another version throws "Unsupported version %.4x". _pFile
	// must not be null.
	void Read(CCFile* _pFile);
	// Writes the 0x200 form (24 bytes). _pFile must not be null.
	void Write(CCFile* _pFile) const;
};

// ---------------------------------------------------------------------------------
// CImage
// ---------------------------------------------------------------------------------
class CImage : public CReferenceCount
{
	MRTC_DECLARE;

protected:
	// Owned block, referenced memory or compressed data; null when none. Owned blocks
	// (pixels and compressed data alike) come from MRTC_GetMemoryManager()->Alloc and
	// are given back with its Free by Destroy.
	uint8* m_pBitmap;
	int32 m_AllocSize;    // bytes allocated or referenced (slack included), or compressed size
	int32 m_Width;
	int32 m_Height;
	int32 m_Modulo;       // bytes from one row to the next
	int32 m_PixelSize;    // Format2PixelSize(m_Format)
	int32 m_Format;       // one IMAGE_FORMAT_ bit, 0 when empty
	int32 m_Memmodel;     // IMAGE_MEM_ word, 0 when empty
	spCImagePalette m_spPalette; // present on every palettised image

	// Window of valid addresses for CheckPtr (first valid, first past the end).
	const uint8* m_pCheckPtrStart;
	const uint8* m_pCheckPtrEnd;

	// Sets every field to 0 without freeing anything.
	void Clear();

	// Coders of the compression dispatch (Compress / Decompress). Each replaces the
	// target whole; the target must not be null and must not be this image.
	// JPEG: the JPEG files' module.
	void Compress_JPG(fp32 _Quality, CImage* _pTarget);
	void Decompress_JPG(CImage* _pTarget);
	// S3TC (MImage_CompressS3TC.cpp): RGB-24, RGB-32 and RGBA-32 sources; RGBA-32 gives
	// DXT3, the others DXT1. The decoder checks the block's header before it reads a
	// block, so it is safe on blocks read from files.
	void Compress_S3TC(fp32 _Quality, CImage* _pTarget);
	void Decompress_S3TC(CImage* _pTarget);
	// Sound: the installed sound coder (see SetSoundCoder); without one both throw
	// "The sound coder is not linked into this program.".
	void Compress_Sound(const char* _pCodecName, CImage* _pTarget, fp32 _Unused, fp32 _Quality, uint32 _StreamFlag);
	void Decompress_Sound(CImage* _pTarget);
	// VQ (MImageCompressVQ.cpp): RGB-24, RGB-32 and RGBA-32 sources, 16 x 16 multiples
	// from 1024 to 65536 pixels, become a 4096-byte codebook area and one index byte
	// per four pixels; smaller or odd sizes become an 8-Bit Palette copy (or stay as
	// they are), larger ones stay uncompressed. _pTexture (may be null) supplies the
	// name, the "hq" flag and the palette, and receives the palette made here.
	void Compress_VQ(fp32 _Quality, CImage* _pDest, CTexture* _pTexture);
	// Always throws: only the console hardware decodes VQ data.
	void Decompress_VQ(CImage* _pDest);
	// _pDest (not this image) becomes an 8-Bit Palette image of this image's size and
	// memory model on _spPalette, each pixel its nearest palette colour.
	void RemapFromClut(spCImagePalette _spPalette, CImage* _pDest);

public:
	// ---------------------------------------------------------------------------------
	// Construction and lifetime (MImage.cpp)
	// ---------------------------------------------------------------------------------
	// The empty image: every field 0, no palette.
	CImage();
	// The empty image, then Create (w, h, format, memory model) with no palette.
	CImage(int _Width, int _Height, int _Format, int _MemModel);
	virtual ~CImage();
	// Images are not copied implicitly; use Duplicate or operator=.
	CImage(const CImage&) = delete;
	// Duplicate of the source into this image (see Duplicate).
	CImage& operator=(const CImage& _Src);

	// Lock hook: without flag 1 the (aligned) pixel memory of a lockable, uncompressed
	// image, else null; with flag 1 the compressed block of a compressed image, else
	// null. Flag 2 tells that a rectangle is given; the rectangle is not used.
	virtual void* __Lock(int _Flags, const CRct* _pRect);
	// Unlock hook; nothing for memory images.
	virtual void __Unlock();
	// Frees owned memory (a referencing image only forgets its pointer), releases the
	// palette, sets every field to 0.
	virtual void Destroy();
	// Create with the other image's width, height, format and memory model, no palette.
	virtual void Create(const CImage& _Image);
	// Allocates the image: nothing happens when the description and palette are
	// unchanged. IMAGE_MEM_VIRTUAL is cleared and IMAGE_MEM_LOCKABLE set. Throws "Cannot
	// create compressed image." for a compressed model, "Unsupported image model." for
	// video memory or a primary kind, "Invalid image size." for negative or too large
	// dimensions, "Invalid format: %d" for an unknown format and CCExceptionMemory when
	// the block cannot be allocated. A palettised format without a palette gets a new
	// 256-entry palette. The pixel memory is not cleared.
	virtual void Create(int _Width, int _Height, int _Format, int _MemModel, spCImagePalette _spPalette = nullptr);
	// Describes an image without memory (IMAGE_MEM_VIRTUAL added, modulo 0). Sizes
	// that are negative or past the image limit throw "Invalid image size.", an unknown
	// format "Invalid format: %d".
	virtual void CreateVirtual(int _Width, int _Height, int _Format, int _MemModel, spCImagePalette _spPalette = nullptr);
	// Describes caller memory (IMAGE_MEM_LOCKABLE and IMAGE_MEM_REFERENCE added); memory
	// size = height x modulo. The memory is never freed by the image and must outlive
	// it; negative dimensions or a modulo smaller than a row throw "Invalid image size.".
	virtual void CreateReference(int _Width, int _Height, int _Format, int _MemModel, int _Modulo, void* _pMem,
		spCImagePalette _spPalette = nullptr);
	// Copies this image into _pTarget (not null): compressed data byte for byte with a
	// copied palette; a description without pixels (not lockable) as the same
	// description, with no memory; otherwise Create from this image, a copy of the
	// pixels and the palette entries.
	virtual void Duplicate(CImage* _pTarget);
	// A new image filled by Duplicate (CImage*).
	virtual spCImage Duplicate();
	// Waits for pending work of a surface; nothing for memory images.
	virtual void Wait();
	// Takes the palette (null throws "NULL palette.").
	virtual void SetPalette(spCImagePalette _spPalette);

	// ---------------------------------------------------------------------------------
	// Raw data (MImage_File.cpp)
	// ---------------------------------------------------------------------------------
	// Copies _nBytes / pixel size pixels from _pData into row _Pos.y from column _Pos.x on,
	// clipped to the row; a negative x skips data pixels.
	virtual void SetRAWData(CPnt _Pos, int _nBytes, const void* _pData);
	// The reverse of SetRAWData: row pixels into _pData.
	virtual void GetRAWData(CPnt _Pos, int _nBytes, void* _pData);

	// ---------------------------------------------------------------------------------
	// Pixel access and drawing (MImage_Draw.cpp). Points are moved by the clip offset
	// and must lie inside the clip rectangle; unlockable images are left untouched.
	// ---------------------------------------------------------------------------------
	virtual void SetPixel(const CClipRect& _Clip, const CPnt& _Pos, CPixel32 _Color);
	virtual void SetPixel3f(const CClipRect& _Clip, const CPnt& _Pos, const CVec3Dfp32& _Color);
	virtual void SetPixel4f(const CClipRect& _Clip, const CPnt& _Pos, const CVec4Dfp32& _Color);
	virtual void SetRAWPixel(const CClipRect& _Clip, const CPnt& _Pos, uint32 _Value);
	// Colour 0 when unlockable or clipped.
	virtual CPixel32 GetPixel(const CClipRect& _Clip, const CPnt& _Pos);
	virtual CVec3Dfp32 GetPixel3f(const CClipRect& _Clip, const CPnt& _Pos);
	virtual CVec4Dfp32 GetPixel4f(const CClipRect& _Clip, const CPnt& _Pos);
	virtual uint32 GetRAWPixel(const CClipRect& _Clip, const CPnt& _Pos);
	// Fills the clip rectangle itself (the offset is not used).
	virtual void Fill(const CClipRect& _Clip, int32 _Color);
	// Depth and stencil hook; memory images ignore it.
	virtual void FillZStencil(const CClipRect& _Clip, int32 _Value);
	// Fills the rectangle moved by the offset and clipped.
	virtual void Rect(const CClipRect& _Clip, const CRct& _Rect, int32 _Color);
	// Line from _p0 to _p1, end point excluded.
	virtual void Line(const CClipRect& _Clip, const CPnt& _p0, const CPnt& _p1, int32 _Color);
	// Outline of the half-open rectangle (x0, y0, x1, y1).
	virtual void Frame(const CClipRect& _Clip, int _x0, int _y0, int _x1, int _y1, int32 _Color);

	// ---------------------------------------------------------------------------------
	// Blitting (MImage_Blit.cpp)
	// ---------------------------------------------------------------------------------
	// Copies the whole source to _Pos (moved by the offset), clipped; mode 0 copies or
	// converts, modes 1 and 5 blend equal formats; _Color is the multiplier of mode 5.
	virtual void Blt(const CClipRect& _Clip, CImage& _Src, int _Mode, const CPnt& _Pos, int32 _Color = int32(0xFFFFFFFFu));
	// Scaled multiply-add blend of the source at a float position; _pTouched (may be
	// null) receives the destination rectangle covered.
	virtual void BltStretch(const CClipRect& _Clip, CImage& _Src, int _Mode, const CVec2Dfp32& _Pos,
		const CVec2Dfp32& _Scale, int32 _Color, CRct* _pTouched = nullptr);
	// Exchanges rows y and height - 1 - y.
	virtual void FlipV();
	// Mirror hook; nothing for memory images.
	virtual void FlipH();
	// Textured, gouraud-shaded triangle; _pTexture may be null.
	virtual void Triangle(const CClipRect& _Clip, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _p2,
		int32 _Color0, int32 _Color1, int32 _Color2, const CVec2Dfp32& _tv0, const CVec2Dfp32& _tv1,
		const CVec2Dfp32& _tv2, CImage* _pTexture);
	// Flat-shaded triangle (vertices in image coordinates; z unused).
	virtual void Triangle(const CClipRect& _Clip, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _p2,
		int32 _Color);
	// Returns true.
	virtual bool CompareColor(const CClipRect& _Clip, const CRct& _Rect, int32 _Color);
	// Negates every byte of the supported formats ("Unsupported format: %s" otherwise).
	virtual void Invert();
	// Sum of the debug-font advances of the text (null gives 0).
	virtual int DebugTextLen(const char* _pText);
	// 8.
	virtual int DebugTextHeight();
	virtual void DebugText(const CClipRect& _Clip, const CPnt& _Pos, const char* _pText, int32 _Color);
	// The 256 x 8 palette strip of an 8-Bit Palette image.
	virtual void DrawPalette(const CClipRect& _Clip, const CPnt& _Pos);

	// ---------------------------------------------------------------------------------
	// Accessors (constant time)
	// ---------------------------------------------------------------------------------
	int GetWidth() const { return m_Width; }
	int GetHeight() const { return m_Height; }
	int GetFormat() const { return m_Format; }
	int GetMemModel() const { return m_Memmodel; }
	int GetModulo() const { return m_Modulo; }
	int GetPixelSize() const { return m_PixelSize; }
	// Bytes allocated or referenced (alignment slack included), or the compressed size.
	int GetAllocSize() const { return m_AllocSize; }
	// A new reference to the palette, or null.
	spCImagePalette GetPalette() const { return m_spPalette; }
	bool IsCompressed() const { return (m_Memmodel & IMAGE_MEM_COMPRESSED) != 0; }
	// Pixel size x width x height.
	int GetSize() const { return m_PixelSize * m_Width * m_Height; }
	// (0, 0, width, height), negative sizes as 0.
	CRct GetRect() const;
	// Offset (0, 0) and clip rectangle (0, 0, width, height).
	CClipRect GetClipRect() const;

	// ---------------------------------------------------------------------------------
	// Locking
	// ---------------------------------------------------------------------------------
	// Pixel memory of a lockable, uncompressed image, else null.
	void* Lock(const CRct* _pRect = nullptr) { return __Lock(_pRect ? 2 : 0, _pRect); }
	void Unlock() { __Unlock(); }
	// The compressed block of a compressed image, else null.
	void* LockCompressed() { return __Lock(1, nullptr); }

	// ---------------------------------------------------------------------------------
	// Format helpers and description (MImage.cpp)
	// ---------------------------------------------------------------------------------
	// Bytes per pixel; anything but a format of the table throws "Invalid format: %d".
	static int Format2PixelSize(int _Format);
	// Bits per pixel; 0 for anything else.
	static int Format2BPP(int _Format);
	// Bytes from one row to the next as Create lays rows out (64-bit, never overflows).
	static int64 ModuloOf(int _Width, int _PixelSize);
	// True when an image of this description fits the image limit: sizes not negative,
	// modulo x height (plus row-alignment slack) at most IMAGE_MAX_MEMSIZE, rows of
	// formats below a byte a pixel counted by their bits (Format2BPP). Computed in
	// 64 bits, so any sizes (from files too) may be asked. _pMemSize (may be null)
	// receives modulo x height. Unknown formats throw "Invalid format: %d".
	static bool FitsImageLimit(int _Width, int _Height, int _Format, int64* _pMemSize = nullptr);
	// 15, 16, 24, 32, 48 bits to RGB-555, -565, -24, -32, -48; else 0.
	static int BPP2Format(int _BPP);
	// 8, 16, 24, 32 bits to Z-8, Z-16, Z-24, Z-32; else 0.
	static int ZBufferBits2Format(int _Bits);
	// Format from a palette size and channel bit counts, 0 when none matches.
	static int Convert2Format(int _PalBits, int _BPP, int _RBits, int _GBits, int _BBits, int _ABits);
	// Static names; "VOID" for 0, "Unknown" for other values.
	static const char* GetFormatName(int _Format);
	// Kind name of the memory model's low four bits ("Unknown" for other values).
	static const char* GetMemModelName(int _MemModel);
	// "SystemMem", "VideoMem" or "Void".
	static const char* GetMemTypeName(int _MemModel);
	// "%dx%d %s, %s, %s" (or "Windowed %s, %s, %s") for logs and errors.
	CStr IDString() const;
	// Size as S3TC: width x height for alpha formats, half of it for the others, rounded.
	int GetMemSize() const;
	// Sets the CheckPtr window [_pStart, _pEnd).
	void SetCheckPtrWindow(const void* _pStart, const void* _pEnd);
	// Throws "Memory underrun by %d bytes" below the window and "Memory overrun by %d
	// bytes" at or past its end.
	void CheckPtr(const void* _pAddress) const;

	// ---------------------------------------------------------------------------------
	// Pixel-format conversion (MImage_Convert.cpp)
	// ---------------------------------------------------------------------------------
	// Converts _nPixels pixels of one run; source and destination do not overlap.
	// _pPalette (256 entries) is needed for palettised sources; without it nothing is
	// converted. Throws "Convertion not supported. (%s -> %s)" for a pair outside the
	// kind's table and "Convertion type not supported. (%d)" for an unknown kind.
	static void ConvertPixelArray(const void* _pSrc, void* _pDest, int _SrcFormat, int _DestFormat, int _nPixels,
		const CPixel32* _pPalette, int _ConvertType = IMAGE_CONVERT_RGB);
	// Converts the common top-left rectangle of two images (neither may be null).
	static void Convert(CImage* _pSrc, CImage* _pDest, int _ConvertType = IMAGE_CONVERT_RGB);
	// Makes _pTarget this image's size in _Format (memory model 0x11, this palette),
	// then converts into it; null throws "_pTarget == NULL". An image without lockable
	// pixels (virtual or compressed) throws "Image has no pixels to convert (%s).".
	void Convert(CImage* _pTarget, int _Format, int _ConvertType = IMAGE_CONVERT_RGB);
	// A new image holding this image converted to _Format.
	spCImage Convert(int _Format, int _ConvertType = IMAGE_CONVERT_RGB);
	// Raw pixel value of a colour in _Format (_pPalette may be null).
	static uint32 ConvertColor(CPixel32 _Color, int _Format, CImagePalette* _pPalette = nullptr);
	// Colour of a raw pixel value in _Format (_pPalette may be null).
	static CPixel32 ConvertRAWColor(uint32 _Raw, int _Format, CImagePalette* _pPalette = nullptr);
	// 16-bit packers (truncating) and unpackers (replicating).
	static uint16 ConvToRGB565(CPixel32 _Color);
	static uint16 ConvToRGBA4444(CPixel32 _Color);
	static uint16 ConvToRGBA5551(CPixel32 _Color);
	static CPixel32 ConvFromRGB565(uint16 _Value);
	static CPixel32 ConvFromRGBA4444(uint16 _Value);
	static CPixel32 ConvFromRGBA5551(uint16 _Value);
	// The destination formats a kind declares for a source format (0 for none).
	static int ConvertDestinationFormats(int _SrcFormat, int _ConvertType);
	// Blends one run into another: operation 1 add-saturate, 5 multiply-add-saturate by
	// _Color; other operations do nothing. Formats must be equal.
	static void ProcessPixelArray(int _Operation, int32 _Color, int32 _Unused, const void* _pSrc, void* _pDest,
		int _SrcFormat, int _DestFormat, int _nPixels, const CPixel32* _pPalette);

	// ---------------------------------------------------------------------------------
	// Drawing internals (MImage_Draw.cpp)
	// ---------------------------------------------------------------------------------
	// One raw value by pixel size (1, 2, 3 low byte first, 4) at (x, y) of locked memory;
	// no bounds checks.
	void Internal_SetPixel(int _x, int _y, uint32 _Value, uint8* _pMem);
	uint32 Internal_GetPixel(int _x, int _y, const uint8* _pMem);
	// Clips a line in place to the half-open rectangle; false when nothing is left.
	static bool ClipLine(const CRct& _Rect, int& _x0, int& _y0, int& _x1, int& _y1);
	static bool ClipLine(const CRct& _Rect, fp32& _x0, fp32& _y0, fp32& _x1, fp32& _y1);
	// Bresenham line into locked memory, end point excluded; _Value is the raw value.
	void Internal_Line(const CPnt& _p0, const CPnt& _p1, uint32 _Value, uint8* _pMem);
	// Writes _Value into each of _Count pixels from _pMem whose mask bit is set (bit 31
	// first).
	static void Internal_FillMask(uint32 _Mask, uint32 _Value, int _Count, uint8* _pMem, int _PixelSize);
	// Span of an 8-bit 128 x 128 texture (no user).
	static void Internal_TextureSpan_Clut8_Copy(uint8* _pDest, const uint8* _pTexture, int _nPixels, int _u, int _v,
		int _du, int _dv);
	// The debug font: 128 glyphs of 8 rows (bit 7 leftmost) and their advances.
	static const uint8 ms_DebugFont[128][8];
	static const uint8 ms_DebugFontWidth[128];

	// ---------------------------------------------------------------------------------
	// Scaling and mip reduction (MImage_Blit.cpp)
	// ---------------------------------------------------------------------------------
	// One scaled row of BltStretch (operation 5 only).
	static void ProcessPixelArray_Stretch(int _Operation, int32 _Color, int32 _Unused, const void* _pSrcRow,
		void* _pDest, int _SrcFormat, int _DestFormat, int _nPixels, const CPixel32* _pPalette, int _SrcWidth,
		fp32 _Start, fp32 _Step);
	// 2:1 reductions in both directions, in x only, in y only; neither may be null.
	static void StretchHalf(CImage* _pSrc, CImage* _pTarget);
	static void StretchHalfX(CImage* _pSrc, CImage* _pTarget);
	static void StretchHalfY(CImage* _pSrc, CImage* _pTarget);
	// Replace the image by one twice as wide or high.
	void DoubleWidth();
	void DoubleHeight();
	// Doubles until at least _MinWidth x _MinHeight.
	void AssureImageSize(int _MinWidth, int _MinHeight);
	// Replaces a DXT1 image by a flat grey one of the same size.
	void clearLodForDetailTexture();
	// RGBA-32 only: alpha copied into red, green and blue.
	void ConvertAlphaToColor();

	// ---------------------------------------------------------------------------------
	// Console memory orders (MImage_Swizzle.cpp)
	// ---------------------------------------------------------------------------------
	// Morton (Z) order: x bits in the even, y bits in the odd index bits. An image is
	// cut into square blocks of side = width, top to bottom. Both sides must be powers
	// of two, the height at least the width (a wider image is refused: its blocks would
	// not cover it), this image uncompressed and the target of the same size. The
	// target (may be this image) gets IMAGE_MEM_SWIZZLED.
	void Swizzle(CImage* _pTarget);
	// A new image in Morton order.
	spCImage Swizzle();
	// The inverse; this image must carry IMAGE_MEM_SWIZZLED, the target loses it.
	void Unswizzle(CImage* _pTarget);
	spCImage Unswizzle();
	// Morton order on raw memory: _pSrc holds _Height packed rows of _Width pixels of
	// _PixelSize bytes, _pDest rows of _DestPitch pixels. Same size rules as above.
	static void Swizzle(void* _pDest, int _DestPitch, const void* _pSrc, int _Width, int _Height, int _PixelSize);

	// GameCube preparation of one texture level: S3TC data repacked as CMPR (detail
	// textures flattened first), other compressed data decoded and re-tiled, plain
	// pixels converted to a GameCube texel format, grown to the hardware minimum and
	// tiled. _bCompressed selects the compressed path; sides must be powers of two.
	void SwizzleGC(bool _bCompressed, bool _bDetailTexture);
	// Rewrites the pixels in place in the GameCube tile order of the format: 8 x 4
	// byte tiles (8-Bit Palette, GRAY8, ALPHA8; width at least 8), RGBA8 tiles (RGBA-32
	// below 30000 bytes; width at least 4), 4 x 4 big-endian 16-bit tiles otherwise
	// (RGB-565 kept, RGBA-4444 as RGB5A3).
	void Swizzle_Dolphin();
	// Reorders this S3TC DXT1 image's blocks into the CMPR order: 2 x 2 block groups of
	// 32 bytes, colours big-endian, texel indices reversed within each byte. The block
	// grows so that every group fits; the header is kept.
	void swizzleS3Dxt1();
	// Turns _pImage's S3TC data (not null; DXT1 or DXT3) into CMPR data; a DXT3 image
	// becomes colour and alpha DXT1 data, merged, with type word 2. Returns true.
	bool RepackS3TC_Dolphin(CImage* _pImage);
	// Decodes _pImage's compressed data (not S3TC), converts it to GRAY8, RGBA-4444 or
	// RGB-565, grows and tiles it.
	void RepackCompressed_Dolphin(CImage* _pImage);
	// Appends the DXT1 data of _pAlpha (not null) to this image's DXT1 data. Both must
	// hold the same data size, else "Alpha & Color needs to be equal size".
	void mergeDXT3_Dolphin(CImage* _pAlpha);

	// ---------------------------------------------------------------------------------
	// Stored form and image files (MImage_File.cpp). _pFile must not be null.
	// ---------------------------------------------------------------------------------
	void WriteHeader(CCFile* _pFile);
	// Makes this image a virtual image of the header's description; data not read.
	void ReadHeader(CCFile* _pFile);
	// Header, then the compressed block or the rows.
	void Write(CCFile* _pFile);
	// Header and data into this image (_spPalette may be null).
	void Read(CCFile* _pFile, int _MemModel, spCImagePalette _spPalette = nullptr);
	// The rows only, width x pixel size bytes each.
	void WriteRAW(CCFile* _pFile);
	// Create, then the rows.
	void ReadRAW(CCFile* _pFile, int _Width, int _Height, int _Format, int _MemModel, spCImagePalette _spPalette = nullptr);
	// A new virtual image describing the named image file.
	static spCImage ReadInfo(const CStr& _FileName);
	// Reads a rectangle (x1 below 1: the whole picture) of the named file.
	void Read(const CRct& _Rect, const CStr& _FileName, int _MemModel);
	// Writes a rectangle (x1 below 1: the whole image) to the named file.
	void Write(const CRct& _Rect, const CStr& _FileName);

	// ---------------------------------------------------------------------------------
	// Compression dispatch (MImage_Compress.cpp)
	// ---------------------------------------------------------------------------------
	// JPEG (0x2000), else S3TC (0x4000), else VQ (0x800000) into _pTarget (not null; may
	// be this image); _pTexture may be null. Other values throw "Invalid
	// compression-type: %.8x". The target becomes an image with IMAGE_MEM_COMPRESSED and
	// the method bit instead of IMAGE_MEM_LOCKABLE, this image's size and format (the VQ
	// coder may leave small or large pictures uncompressed, see Compress_VQ).
	void Compress(int _MethodBits, fp32 _Quality, CImage* _pTarget, CTexture* _pTexture = nullptr);
	// Decompresses into _pTarget (not null; may be this image) by the method bit of this
	// image. Throws "Image is not compressed." first, then "Image is virtual."; VQ data
	// gives "Unsupported compress-type." (only console hardware decodes it).
	void Decompress(CImage* _pTarget);
	// Sound samples of this waveform through the codec "CMSound_Codec_" + name (null or
	// empty: "MPEG") into _pTarget (not null; may be this image). _Quality1 is the
	// codec's quality, _Quality0 is not used; a non-zero _Flags marks the wave as meant
	// for streaming.
	void CompressSound(const char* _pCodecName, CImage* _pTarget, fp32 _Quality0, fp32 _Quality1, uint32 _Flags);

	// The sound coder. Waveforms and codecs are sound classes, built in the sound
	// library above this one (a waveform is an image); that library installs its coder
	// here from a static initializer when it is linked into a program. Both functions
	// replace the target whole; the target is never the source.
	struct CSoundCoder
	{
		void (*m_pfnCompress)(CImage* _pSrc, const char* _pCodecName, CImage* _pTarget, fp32 _Quality,
			uint32 _StreamFlag);
		void (*m_pfnDecompress)(CImage* _pSrc, CImage* _pTarget);
	};
	// _pCoder must outlive every image operation (a static record); null uninstalls.
	static void SetSoundCoder(const CSoundCoder* _pCoder);
	// Makes this image a compressed image of the given description that owns _pBlock
	// (_Size bytes from MRTC_GetMemoryManager()->Alloc, freed by Destroy). What this
	// image held is destroyed first. _MemModel is the source's model:
	// IMAGE_MEM_LOCKABLE and IMAGE_MEM_REFERENCE are cleared, IMAGE_MEM_COMPRESSED and
	// _MethodBit set.
	void CreateCompressed(uint8* _pBlock, int32 _Size, int _Width, int _Height, int _Format, int _MemModel,
		int _MethodBit);
	// Palette step of a VQ-compressed image: every codebook pixel becomes the index of
	// its nearest colour of _pPalette (256 colours as blue, green, red, alpha bytes),
	// and the colours are stored after the indices. Throws for other images.
	void ClutVQ(const uint8* _pPalette);
	// The same with a palette made of the first pixel of every codebook entry; this
	// image and the texture's image (_pTexture may be null) get that palette. Nothing
	// for an image that is not VQ-compressed.
	void ClutVQ(CTexture* _pTexture);
	// True when this image's format is in the method's format set.
	bool CanCompress(int _MethodBits) const;
	// Formats a method (exactly one method bit) takes directly; 0 for any other value.
	static int GetCompressFormats(int _MethodBits);
	// The pixel-format record of an image format for the DXT block coder (MDXTCoder.h);
	// other formats throw "Unsupported image format: %.8X" (MImage_CompressS3TC.cpp).
	static CDXT_PixelFormat CImageFormat2DDPixelFormat(int _Format);
};

// Packed 32-bit colour runs (colour, source, destination, count): blue, green, red
// each (s x m) >> 8 with alpha 255; all four channels s x m / 255 rounded; blue, green,
// red min(255, d + (s x m) >> 8) with alpha 255.
void PPA_Mul_RGB32(int32 _Color, const void* _pSrc, void* _pDest, int _nPixels);
void PPA_Mul_RGBA32(int32 _Color, const void* _pSrc, void* _pDest, int _nPixels);
void PPA_MulAddSaturate_RGB32(int32 _Color, const void* _pSrc, void* _pDest, int _nPixels);

// ---------------------------------------------------------------------------------
// Image file readers and writers: one implementation per file type.
// ---------------------------------------------------------------------------------
class CImageIO : public CReferenceCount
{
public:
	// A new virtual image (memory model IMAGE_MEM_SYSTEM) describing the file.
	virtual spCImage ReadInfo(const CStr& _FileName) = 0;
	// Creates _pImage (not null) with the memory model and fills it from the rectangle
	// of the file (x1 below 1: the whole picture).
	virtual void Read(const CRct& _Rect, const CStr& _FileName, CImage* _pImage, int _MemModel) = 0;
	// Writes the rectangle of _pImage (not null) as a new file.
	virtual void Write(const CRct& _Rect, const CStr& _FileName, CImage* _pImage) = 0;
	// Loads the file's palette into _pPalette (not null).
	virtual void ReadPalette(const CStr& _FileName, CImagePalette* _pPalette) = 0;
};

typedef TPtr<CImageIO> spCImageIO;

class CImageIO_GIF : public CImageIO
{
public:
	spCImage ReadInfo(const CStr& _FileName) override;
	void Read(const CRct& _Rect, const CStr& _FileName, CImage* _pImage, int _MemModel) override;
	void Write(const CRct& _Rect, const CStr& _FileName, CImage* _pImage) override;
	void ReadPalette(const CStr& _FileName, CImagePalette* _pPalette) override;
};

class CImageIO_TGA : public CImageIO
{
public:
	spCImage ReadInfo(const CStr& _FileName) override;
	void Read(const CRct& _Rect, const CStr& _FileName, CImage* _pImage, int _MemModel) override;
	void Write(const CRct& _Rect, const CStr& _FileName, CImage* _pImage) override;
	void ReadPalette(const CStr& _FileName, CImagePalette* _pPalette) override;
};

class CImageIO_PCX : public CImageIO
{
public:
	spCImage ReadInfo(const CStr& _FileName) override;
	void Read(const CRct& _Rect, const CStr& _FileName, CImage* _pImage, int _MemModel) override;
	void Write(const CRct& _Rect, const CStr& _FileName, CImage* _pImage) override;
	void ReadPalette(const CStr& _FileName, CImagePalette* _pPalette) override;
};

class CImageIO_JPG : public CImageIO
{
public:
	// Throws "Not implemented.".
	spCImage ReadInfo(const CStr& _FileName) override;
	// The whole picture into _pImage (memory model 0x11); _Rect and _MemModel are not used.
	void Read(const CRct& _Rect, const CStr& _FileName, CImage* _pImage, int _MemModel) override;
	// "RGB-24", "RGB-32" or "GRAY8" at quality 60; _Rect is not used.
	void Write(const CRct& _Rect, const CStr& _FileName, CImage* _pImage) override;
	// Throws "Not implemented.".
	void ReadPalette(const CStr& _FileName, CImagePalette* _pPalette) override;

	// Decodes one JPEG stream from the file's position into _pImage (neither null).
	// Without _bKeep the image is made anew at the stream's size in _Format (0: "GRAY8"
	// for 1 component, "RGB-24" for 3); with it the existing image (of the stream's
	// size) is written into. One component fills the last byte of each pixel, three
	// fill bytes 2, 1, 0 with red, green, blue. Safe on untrusted data: libjpeg's
	// errors become CCException "JPEG error: ..." after the image is unlocked.
	// _MemModel is not used.
	static void ReadJPG(CCFile* _pFile, CImage* _pImage, bool _bKeep, int _MemModel = 0, int _Format = 0);
	// Encodes _pImage (neither null; rows of at most 12288 bytes) as one baseline JPEG
	// stream at the file's position: greyscale from the last byte of each pixel when
	// _bGrey is set or the image is "GRAY8", else RGB from bytes 2, 1, 0. _Quality is
	// 0 to 1.
	static void WriteJPG(CCFile* _pFile, CImage* _pImage, bool _bGrey, fp32 _Quality);
};

namespace ImageIO
{
	// The reader/writer of the file name's extension ("GIF", "TGA", "PCX", "JPG", any
	// case). Others throw "Unsupported file format: " followed by the name.
	spCImageIO GetImageIO(const CStr& _FileName);
}

#endif
