// CImage: the image model. Fields and lifetime, creation of owned, virtual and
// referencing images, locking, duplication, palettes, the pixel-format and
// memory-model tables with their names, and the text description of an image.
#include "Raster/MImage.h"
#include "MRTC_Exception.h"
#include "MDA_MemoryManager.h"

#include <algorithm>
#include <cstring>

// Keeps an image's description together with its pixel memory, and creates, copies, locks and
// describes such images. The memory is a block the image owns, memory of the caller's marked
// IMAGE_MEM_REFERENCE, or absent for a virtual image. The memory-model bits steer the rest:
// whether Destroy frees the block, whether __Lock hands out a pointer and which way Duplicate
// copies. The creating methods check their arguments before they call Destroy, so a rejected
// request leaves the old image as it was. Row lengths and size limits all rest on the format table
// below.
MRTC_IMPLEMENT_UNREGISTERED(CImage, CReferenceCount);

namespace
{
	struct CFormatInfo
	{
		int32 m_Format;
		const char* m_pName;
		// Whole bytes per pixel. It is 0 for the 4-bit palette format, so code that needs the true
		// size of such a row has to use m_BPP.
		int m_PixelSize;
		int m_BPP;
	};

	const CFormatInfo g_lFormats[] = {
		{IMAGE_FORMAT_VOID, "VOID", 0, 0},
		{IMAGE_FORMAT_CLUT4, "4-Bit Palette", 0, 4},
		{IMAGE_FORMAT_CLUT8, "8-Bit Palette", 1, 8},
		{IMAGE_FORMAT_RGB332, "RGB-332", 1, 8},
		{IMAGE_FORMAT_RGB555, "RGB-555", 2, 16},
		{IMAGE_FORMAT_RGB565, "RGB-565", 2, 16},
		{IMAGE_FORMAT_RGB24, "RGB-24", 3, 24},
		{IMAGE_FORMAT_RGB32, "RGB-32", 4, 32},
		{IMAGE_FORMAT_RGB48, "RGB-48", 6, 48},
		{IMAGE_FORMAT_RGBA4444, "RGBA-4444", 2, 16},
		{IMAGE_FORMAT_RGBA5551, "RGBA-5551", 2, 16},
		{IMAGE_FORMAT_RGBA3328, "RGBA-3328", 2, 16},
		{IMAGE_FORMAT_RGBA32, "RGBA-32", 4, 32},
		{IMAGE_FORMAT_RGBA64, "RGBA-64", 8, 64},
		{IMAGE_FORMAT_GRAY8, "GRAY8", 1, 8},
		{IMAGE_FORMAT_ABGR32, "ABGR-32", 4, 32},
		{IMAGE_FORMAT_GRAY16, "GRAY16", 2, 16},
		{IMAGE_FORMAT_BGR24, "BGR-24", 3, 24},
		{IMAGE_FORMAT_GRAY8_ALPHA8, "GRAY8-ALPHA8", 2, 16},
		{IMAGE_FORMAT_ALPHA8, "ALPHA8", 1, 8},
		{IMAGE_FORMAT_RGB_FLOAT, "RGB-FLOAT", 12, 96},
		{IMAGE_FORMAT_RGBA_FLOAT, "RGBA-FLOAT", 16, 128},
		{IMAGE_FORMAT_Z8, "Z-8", 1, 8},
		{IMAGE_FORMAT_Z16, "Z-16", 2, 16},
		{IMAGE_FORMAT_Z24, "Z-24", 3, 24},
		{IMAGE_FORMAT_Z32, "Z-32", 4, 32},
	};

	const CFormatInfo* FindFormat(int _Format)
	{
		// Linear search, so the table's order is free; if a format were listed twice, the first
		// row would win.
		for (const CFormatInfo& Info : g_lFormats)
			if (Info.m_Format == _Format)
				return &Info;
		return nullptr;
	}

	bool IsPowerOfTwo(int32 _v)
	{
		// _v & (_v - 1) clears the lowest set bit: 8 & 7 is 0, while 12 & 11 leaves 8. Zero and
		// negative values are ruled out first.
		return _v > 0 && (_v & (_v - 1)) == 0;
	}

	// Bytes of alignment slack a memory model asks for.
	int AlignSlack(int _MemModel)
	{
		// Rounding an address up to a multiple of 32 moves it by at most 31 bytes, and to one of
		// 16 by at most 15. The 32-byte mark wins when both are set, as in __Lock.
		if (_MemModel & IMAGE_MEM_ALIGN32)
			return 31;
		if (_MemModel & IMAGE_MEM_ALIGN16)
			return 15;
		return 0;
	}
}

// ---------------------------------------------------------------------------------
// Size limit
// ---------------------------------------------------------------------------------
int64 CImage::ModuloOf(int _Width, int _PixelSize)
{
	// Rows of widths that are not powers of two (from 4 on) are padded to 4 bytes.
	int64 Modulo = int64(_PixelSize) * int64(_Width);
	// With 3 bytes per pixel, width 5 gives 15 bytes padded to 16, while width 4 stays at 12 and
	// width 3 at 9.
	if (!IsPowerOfTwo(_Width) && _Width >= 4)
		Modulo = (Modulo + 3) & ~int64(3);
	return Modulo;
}

bool CImage::FitsImageLimit(int _Width, int _Height, int _Format, int64* _pMemSize)
{
	if (_Width < 0 || _Height < 0)
		return false;
	// Slack for the largest row alignment is left inside the limit.
	const int64 Limit = IMAGE_MAX_MEMSIZE - 31;
	// Format2PixelSize throws for an unknown format, so a false result here always means a bad
	// size. A width or height of 0 fits.
	const int64 Modulo = ModuloOf(_Width, Format2PixelSize(_Format));
	// Formats of less than a byte a pixel (4-bit palettes) are measured by their bits:
	// a row holds at least its bits in whole bytes, so their sizes are bounded too.
	const int64 RowBytes = (int64(_Width) * Format2BPP(_Format) + 7) / 8;
	// A 4-bit row 5 pixels wide has modulo 0 but RowBytes (20 + 7) / 8 = 3, so Row is 3 and the
	// height is still bounded.
	const int64 Row = Modulo > RowBytes ? Modulo : RowBytes;
	// Both factors are checked before they are multiplied: a modulo of up to 2^35 bytes
	// times a height of up to 2^31 does not fit 64 bits.
	if (Row > Limit || (Row > 0 && int64(_Height) > Limit / Row))
		return false;
	// The size handed back is built from the modulo, not from Row, so it is 0 for a format whose
	// pixel size is 0, and Create then allocates no block.
	if (_pMemSize)
		*_pMemSize = Modulo * int64(_Height);
	return true;
}

// ---------------------------------------------------------------------------------
// Construction and lifetime
// ---------------------------------------------------------------------------------
void CImage::Clear()
{
	// Resets the fields without freeing anything; a block the image owns must be released first,
	// as Destroy does.
	m_pBitmap = nullptr;
	m_AllocSize = 0;
	m_Width = 0;
	m_Height = 0;
	m_Modulo = 0;
	m_PixelSize = 0;
	m_Format = 0;
	m_Memmodel = 0;
	m_spPalette = nullptr;
	m_pCheckPtrStart = nullptr;
	m_pCheckPtrEnd = nullptr;
}

CImage::CImage()
{
	Clear();
}

CImage::CImage(int _Width, int _Height, int _Format, int _MemModel)
{
	// Create reads the current fields, in its early return and through Destroy, so they need
	// defined values before it runs.
	Clear();
	Create(_Width, _Height, _Format, _MemModel, nullptr);
}

CImage::~CImage()
{
	Destroy();
}

CImage& CImage::operator=(const CImage& _Src)
{
	// Duplicate is not a const method, hence the cast; it writes to the target passed in, here
	// this image.
	if (&_Src != this)
		const_cast<CImage&>(_Src).Duplicate(this);
	return *this;
}

void CImage::Destroy()
{
	// Referenced memory belongs to the caller and is only forgotten. The pointer freed is the one
	// Alloc returned, not the aligned address __Lock may hand out.
	if (m_pBitmap && !(m_Memmodel & IMAGE_MEM_REFERENCE))
		MRTC_GetMemoryManager()->Free(m_pBitmap);
	Clear();
}

void CImage::Create(const CImage& _Image)
{
	// Takes over the description only: neither pixels nor palette are copied, and a palette format
	// gets a new palette of its own.
	Create(_Image.m_Width, _Image.m_Height, _Image.m_Format, _Image.m_Memmodel, nullptr);
}

void CImage::Create(int _Width, int _Height, int _Format, int _MemModel, spCImagePalette _spPalette)
{
	// Owned, lockable memory: the virtual and reference marks of a description do not
	// carry over into an allocated image (a kept reference mark would leak the block).
	int MemModel = (_MemModel & ~(IMAGE_MEM_VIRTUAL | IMAGE_MEM_REFERENCE)) | IMAGE_MEM_LOCKABLE;

	// An image that already matches keeps its memory, and its pixels are not cleared. A
	// referencing image cannot match, because its memory model holds the mark masked out above;
	// the format test keeps an empty image from matching.
	if (_Width == m_Width && _Height == m_Height && _Format == m_Format && MemModel == m_Memmodel &&
		_spPalette.Get() == m_spPalette.Get() && m_Format != 0)
		return;

	if (MemModel & IMAGE_MEM_COMPRESSED)
		ThrowError("Create", "Cannot create compressed image.");
	int Kind = MemModel & IMAGE_MEM_TYPEMASK;
	if ((MemModel & IMAGE_MEM_VIDEO) || Kind == IMAGE_MEM_PRIMARY || Kind == IMAGE_MEM_PRIMARYDOUBLE)
		ThrowError("Create", "Unsupported image model.");
	const int PixelSize = Format2PixelSize(_Format);
	const int64 Modulo = ModuloOf(_Width, PixelSize);
	int64 MemSize = 0;
	if (!FitsImageLimit(_Width, _Height, _Format, &MemSize))
		ThrowError("Create", CStr("Invalid image size. (%d x %d)", _Width, _Height).Str());
	// FitsImageLimit held back 31 bytes of the limit, so adding the slack afterwards stays within
	// IMAGE_MAX_MEMSIZE. Empty images get no slack and no block.
	if (MemSize > 0)
		MemSize += AlignSlack(MemModel);

	// From here on the old image is gone: if the allocation below fails, this image is left empty.
	Destroy();

	uint8* pMem = nullptr;
	if (MemSize > 0)
	{
		pMem = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(MemSize));
		if (!pMem)
			ThrowMemError("Create");
	}

	m_pBitmap = pMem;
	m_AllocSize = int32(MemSize);
	m_Width = _Width;
	m_Height = _Height;
	m_Modulo = int32(Modulo);
	m_PixelSize = PixelSize;
	m_Format = _Format;
	m_Memmodel = MemModel;
	m_spPalette = _spPalette;

	// A palette format never stays without a palette; Duplicate relies on this when it fills the
	// target's.
	if ((_Format & IMAGE_FORMAT_PALETTE) && !m_spPalette)
	{
		CImagePalette* pPal = new CImagePalette(256);
		if (!pPal)
		{
			Destroy();
			ThrowMemError("Create");
		}
		m_spPalette = pPal;
	}
}

void CImage::CreateVirtual(int _Width, int _Height, int _Format, int _MemModel, spCImagePalette _spPalette)
{
	int PixelSize = Format2PixelSize(_Format);
	if (!FitsImageLimit(_Width, _Height, _Format))
		ThrowError("CreateVirtual", CStr("Invalid image size. (%d x %d)", _Width, _Height).Str());

	// Destroy leaves the pointer, allocation size and modulo at 0, so only the description is
	// filled in, and __Lock returns null whatever marks _MemModel carries.
	Destroy();
	m_Width = _Width;
	m_Height = _Height;
	m_Format = _Format;
	m_Memmodel = _MemModel | IMAGE_MEM_VIRTUAL;
	m_spPalette = _spPalette;
	m_PixelSize = PixelSize;
}

void CImage::CreateReference(
	int _Width, int _Height, int _Format, int _MemModel, int _Modulo, void* _pMem, spCImagePalette _spPalette)
{
	if (_Width < 0 || _Height < 0 || _Modulo < 0)
		ThrowError("CreateReference", CStr("Invalid image size. (%d x %d)", _Width, _Height).Str());
	int PixelSize = Format2PixelSize(_Format);
	int64 MemSize = int64(_Modulo) * int64(_Height);
	// Each row must hold all its pixels: 10 pixels of 3 bytes need a modulo of at least 30. The
	// padding of ModuloOf is not demanded, since the caller chose the layout.
	if (MemSize > IMAGE_MAX_MEMSIZE || (_Height > 0 && int64(_Modulo) < int64(PixelSize) * int64(_Width)))
		ThrowError("CreateReference", CStr("Invalid image size. (%d x %d)", _Width, _Height).Str());
	// A null pointer is accepted only when there are no bytes to refer to.
	if (!_pMem && MemSize > 0)
		ThrowError("CreateReference", "Invalid image memory.");

	Destroy();
	m_pBitmap = (uint8*)_pMem;
	m_AllocSize = int32(MemSize);
	m_Width = _Width;
	m_Height = _Height;
	m_Modulo = _Modulo;
	m_PixelSize = PixelSize;
	m_Format = _Format;
	// The reference mark is what stops Destroy from freeing the caller's memory, which must stay
	// valid for as long as this image uses it.
	m_Memmodel = _MemModel | IMAGE_MEM_LOCKABLE | IMAGE_MEM_REFERENCE;
	m_spPalette = _spPalette;
}

void CImage::Duplicate(CImage* _pTarget)
{
	if (!_pTarget)
		ThrowError("Duplicate", "Target is NULL.");
	if (_pTarget == this)
		return;

	// Compressed data is copied as raw bytes, m_AllocSize of them, because Create refuses
	// compressed models and __Lock without flag 1 returns null for them.
	if (IsCompressed())
	{
		_pTarget->Destroy();
		uint8* pMem = nullptr;
		if (m_AllocSize > 0)
		{
			pMem = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(m_AllocSize));
			if (!pMem)
				ThrowMemError("Duplicate");
			// A source that has a size but no memory gives a zeroed block, so the target never
			// holds uninitialised bytes.
			if (m_pBitmap)
				memcpy(pMem, m_pBitmap, m_AllocSize);
			else
				memset(pMem, 0, m_AllocSize);
		}
		_pTarget->m_pBitmap = pMem;
		_pTarget->m_AllocSize = m_AllocSize;
		// The target owns its new block even if the source only referred to one; keeping the mark
		// would leak it.
		_pTarget->m_Memmodel = m_Memmodel & ~IMAGE_MEM_REFERENCE;
		_pTarget->m_Format = m_Format;
		_pTarget->m_Width = m_Width;
		_pTarget->m_Height = m_Height;
		_pTarget->m_PixelSize = m_PixelSize;
		if (m_spPalette)
		{
			// The copy gets a palette object of its own instead of sharing the source's.
			CImagePalette* pPal = new CImagePalette(256);
			if (!pPal)
				ThrowMemError("Duplicate");
			_pTarget->m_spPalette = pPal;
			pPal->SetPalette(m_spPalette);
		}
		return;
	}

	if (!(m_Memmodel & IMAGE_MEM_LOCKABLE))
	{
		// Nothing to copy: allocating the described size would only hand out memory
		// that nothing writes (and a forged description may claim gigabytes).
		if (m_Memmodel == 0 && m_Format == 0)
		{
			_pTarget->Destroy(); // the empty image
			return;
		}
		spCImagePalette spPal;
		if (m_spPalette)
		{
			spPal = new CImagePalette(256);
			if (!spPal)
				ThrowMemError("Duplicate");
			spPal->SetPalette(m_spPalette);
		}
		// An image without lockable memory is copied as a description, with its own palette if the
		// source has one.
		_pTarget->CreateVirtual(m_Width, m_Height, m_Format, m_Memmodel & ~IMAGE_MEM_REFERENCE, spPal);
		return;
	}

	// Create drops the reference mark, so the copy of a referencing image owns its pixels, and its
	// modulo may differ from the source's. If the target already matches, its block is reused and
	// overwritten.
	_pTarget->Create(*this);
	// Between images of one format, Convert copies the rows.
	Convert(this, _pTarget, IMAGE_CONVERT_RGB);
	// Create was given no palette and made a new one for the target, so the colours still have to
	// be filled in.
	if ((m_Format & IMAGE_FORMAT_PALETTE) && m_spPalette && _pTarget->m_spPalette)
		_pTarget->m_spPalette->SetPalette(m_spPalette);
}

spCImage CImage::Duplicate()
{
	spCImage spImage = new CImage;
	if (!spImage)
		ThrowMemError("Duplicate");
	Duplicate(spImage);
	return spImage;
}

void CImage::Wait()
{
}

void CImage::SetPalette(spCImagePalette _spPalette)
{
	if (!_spPalette)
		ThrowError("SetPalette", "NULL palette.");
	// The palette object is shared with the caller, not copied as in Duplicate.
	m_spPalette = _spPalette;
}

// ---------------------------------------------------------------------------------
// Locking
// ---------------------------------------------------------------------------------
void* CImage::__Lock(int _Flags, const CRct* _pRect)
{
	(void)_pRect;
	// Flag 1 asks for compressed data. Each kind of lock refuses the other kind of image with
	// null, so blocks cannot be taken for pixels; compressed data is returned without alignment.
	if (_Flags & 1)
		return (m_Memmodel & IMAGE_MEM_COMPRESSED) ? m_pBitmap : nullptr;

	if (!(m_Memmodel & IMAGE_MEM_LOCKABLE) || (m_Memmodel & IMAGE_MEM_COMPRESSED) || !m_pBitmap)
		return nullptr;
	umint Align = 0;
	if (m_Memmodel & IMAGE_MEM_ALIGN32)
		Align = 32;
	else if (m_Memmodel & IMAGE_MEM_ALIGN16)
		Align = 16;
	if (!Align)
		return m_pBitmap;
	umint p = (umint)m_pBitmap;
	// Rounds up to the next multiple of Align, a power of two: 0x1009 with 32 gives 0x1028 & ~0x1F
	// = 0x1020. The slack added by Create makes room for this shift.
	return (void*)((p + Align - 1) & ~(Align - 1));
}

void CImage::__Unlock()
{
}

// ---------------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------------
CRct CImage::GetRect() const
{
	return CRct(0, 0, std::max(m_Width, 0), std::max(m_Height, 0));
}

CClipRect CImage::GetClipRect() const
{
	return CClipRect(0, 0, std::max(m_Width, 0), std::max(m_Height, 0));
}

// ---------------------------------------------------------------------------------
// Format helpers
// ---------------------------------------------------------------------------------
int CImage::Format2PixelSize(int _Format)
{
	const CFormatInfo* pInfo = FindFormat(_Format);
	// An unknown format throws here, while Format2BPP answers 0 and GetFormatName "Unknown".
	if (!pInfo)
		ThrowError_static("CImage::Format2PixelSize", CStr("Invalid format: %d", _Format).Str());
	return pInfo->m_PixelSize;
}

int CImage::Format2BPP(int _Format)
{
	const CFormatInfo* pInfo = FindFormat(_Format);
	return pInfo ? pInfo->m_BPP : 0;
}

int CImage::BPP2Format(int _BPP)
{
	// The depth alone cannot tell formats apart, so each depth maps to one format without alpha;
	// 16 means 5:6:5, and 5:5:5 has to be asked for as 15. Other depths give 0.
	switch (_BPP)
	{
	case 15: return IMAGE_FORMAT_RGB555;
	case 16: return IMAGE_FORMAT_RGB565;
	case 24: return IMAGE_FORMAT_RGB24;
	case 32: return IMAGE_FORMAT_RGB32;
	case 48: return IMAGE_FORMAT_RGB48;
	default: return 0;
	}
}

int CImage::ZBufferBits2Format(int _Bits)
{
	switch (_Bits)
	{
	case 8: return IMAGE_FORMAT_Z8;
	case 16: return IMAGE_FORMAT_Z16;
	case 24: return IMAGE_FORMAT_Z24;
	case 32: return IMAGE_FORMAT_Z32;
	default: return 0;
	}
}

int CImage::Convert2Format(int _PalBits, int _BPP, int _RBits, int _GBits, int _BBits, int _ABits)
{
	// For palette images only _BPP picks the format; _PalBits just has to be positive and the
	// channel widths are ignored.
	if (_PalBits > 0)
	{
		if (_BPP == 4)
			return IMAGE_FORMAT_CLUT4;
		if (_BPP == 8)
			return IMAGE_FORMAT_CLUT8;
		return 0;
	}

	struct CRow
	{
		int m_BPP, m_R, m_G, m_B, m_A;
		int32 m_Format;
	};
	static const CRow s_lRows[] = {
		{8, 3, 3, 2, 0, IMAGE_FORMAT_RGB332},
		{16, 5, 5, 5, 0, IMAGE_FORMAT_RGB555},
		{16, 5, 6, 5, 0, IMAGE_FORMAT_RGB565},
		{16, 5, 5, 5, 1, IMAGE_FORMAT_RGBA5551},
		{16, 4, 4, 4, 4, IMAGE_FORMAT_RGBA4444},
		{16, 3, 3, 2, 8, IMAGE_FORMAT_RGBA3328},
		{24, 8, 8, 8, 0, IMAGE_FORMAT_RGB24},
		{32, 8, 8, 8, 0, IMAGE_FORMAT_RGB32},
		{32, 8, 8, 8, 8, IMAGE_FORMAT_RGBA32},
		{48, 16, 16, 16, 0, IMAGE_FORMAT_RGB48},
		{64, 16, 16, 16, 16, IMAGE_FORMAT_RGBA64},
	};
	// All five numbers must match exactly: 16 with 5, 5, 5, 1 gives RGBA-5551, but 15 with 5, 5,
	// 5, 0 gives 0, although BPP2Format accepts 15.
	for (const CRow& Row : s_lRows)
		if (Row.m_BPP == _BPP && Row.m_R == _RBits && Row.m_G == _GBits && Row.m_B == _BBits && Row.m_A == _ABits)
			return Row.m_Format;
	return 0;
}

const char* CImage::GetFormatName(int _Format)
{
	const CFormatInfo* pInfo = FindFormat(_Format);
	return pInfo ? pInfo->m_pName : "Unknown";
}

const char* CImage::GetMemModelName(int _MemModel)
{
	// Indexed by the type bits of the memory model, so the order of the names must follow those
	// values.
	static const char* s_lNames[] = {"Void", "OffScr", "Primary", "PrimaryDB", "Texture", "ZBuffer"};
	int Kind = _MemModel & IMAGE_MEM_TYPEMASK;
	return (Kind < 6) ? s_lNames[Kind] : "Unknown";
}

const char* CImage::GetMemTypeName(int _MemModel)
{
	// The system mark is tested first and wins if both are set.
	if (_MemModel & IMAGE_MEM_SYSTEM)
		return "SystemMem";
	if (_MemModel & IMAGE_MEM_VIDEO)
		return "VideoMem";
	return "Void";
}

CStr CImage::IDString() const
{
	if (m_Memmodel & IMAGE_MEM_WINDOWED)
		return CStr("Windowed %s, %s, %s", GetFormatName(m_Format), GetMemModelName(m_Memmodel),
			GetMemTypeName(m_Memmodel));
	return CStr("%dx%d %s, %s, %s", m_Width, m_Height, GetFormatName(m_Format), GetMemModelName(m_Memmodel),
		GetMemTypeName(m_Memmodel));
}

int CImage::GetMemSize() const
{
	// An estimate from the pixel count, not m_AllocSize: one byte per pixel for formats with
	// alpha, half a byte rounded up for others, so 5 x 5 gives 25 or 13. These are the rates of 16
	// and 8 bytes per 4x4 tile.
	int64 nPixels = int64(m_Width) * int64(m_Height);
	if (nPixels <= 0)
		return 0;
	int64 Size = (m_Format & IMAGE_FORMAT_ALPHAMASK) ? nPixels : (nPixels + 1) / 2;
	// Clamped while still 64 bits wide, because large dimensions can exceed an int.
	return int(std::min(Size, int64(INT32_MAX)));
}

void CImage::SetCheckPtrWindow(const void* _pStart, const void* _pEnd)
{
	m_pCheckPtrStart = (const uint8*)_pStart;
	m_pCheckPtrEnd = (const uint8*)_pEnd;
}

void CImage::CheckPtr(const void* _pAddress) const
{
	// The window includes its start and excludes its end. Until SetCheckPtrWindow is called both
	// bounds are null, so every address is reported as an overrun. The distances are clamped to
	// fit the int that the message prints.
	umint p = (umint)_pAddress;
	umint Start = (umint)m_pCheckPtrStart;
	umint End = (umint)m_pCheckPtrEnd;
	if (p < Start)
		ThrowError("CheckPtr", CStr("Memory underrun by %d bytes", int(std::min(Start - p, umint(INT32_MAX)))).Str());
	if (p >= End)
		ThrowError("CheckPtr", CStr("Memory overrun by %d bytes", int(std::min(p - End, umint(INT32_MAX)))).Str());
}
