// Blitting, scaling and mip reduction: rectangle copies between images with format
// conversion or blending (Blt), scaled multiply-add blending (BltStretch), the 2:1
// reductions that build mip levels (StretchHalf and its X and Y forms), pixel doubling
// up to a minimum size and two texture fix-ups of the console pipeline.
//
// Every copy is cut to the clip rectangle, the destination image and the source image,
// so rectangles partly or wholly outside an image never touch memory outside it.
#include "Raster/MImage.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cmath>
#include <cstring>

namespace
{
	// Locks an image for the scope; unlocks on exit, also when an exception passes.
	class CBltLock
	{
	public:
		CImage* m_pImage;
		uint8* m_pMem;

		explicit CBltLock(CImage* _pImage) : m_pImage(_pImage), m_pMem(static_cast<uint8*>(_pImage->Lock())) {}
		~CBltLock()
		{
			if (m_pMem)
				m_pImage->Unlock();
		}
		CBltLock(const CBltLock&) = delete;
		CBltLock& operator=(const CBltLock&) = delete;
	};

	bool IsLockable(const CImage* _pImage) { return (_pImage->GetMemModel() & IMAGE_MEM_LOCKABLE) != 0; }

	int32 AddSat(int32 _a, int32 _b)
	{
		int64 s = int64(_a) + int64(_b);
		if (s > INT32_MAX)
			return INT32_MAX;
		if (s < INT32_MIN)
			return INT32_MIN;
		return int32(s);
	}

	uint8* RowOf(CImage* _pImage, uint8* _pMem, int _y) { return _pMem + size_t(_y) * size_t(_pImage->GetModulo()); }

	// Halving of four (or three) packed 8-bit channels without carries between them.
	inline uint32 Half8x4(uint32 _x) { return (_x >> 1) & 0x7F7F7F7Fu; }
	// Halving of a packed RGB-565 value: red and blue lose one bit, green two.
	inline uint32 Half565(uint32 _x) { return (_x >> 1) & 0x7BCFu; }

	inline uint32 Read3(const uint8* _p) { return uint32(_p[0]) | (uint32(_p[1]) << 8) | (uint32(_p[2]) << 16); }
	inline void Write3(uint8* _p, uint32 _v)
	{
		_p[0] = uint8(_v);
		_p[1] = uint8(_v >> 8);
		_p[2] = uint8(_v >> 16);
	}
	inline uint32 Read4(const uint8* _p)
	{
		uint32 v;
		memcpy(&v, _p, 4);
		return v;
	}
	inline void Write4(uint8* _p, uint32 _v) { memcpy(_p, &_v, 4); }
	inline uint32 Read2(const uint8* _p)
	{
		uint16 v;
		memcpy(&v, _p, 2);
		return v;
	}
	inline void Write2(uint8* _p, uint32 _v)
	{
		uint16 v = uint16(_v);
		memcpy(_p, &v, 2);
	}

	// The 2:1 reduction shared by StretchHalf (both directions), StretchHalfX and
	// StretchHalfY. _bX and _bY tell which directions are halved; the caller has checked
	// the sizes and formats.
	void Reduce(const char* _pFunc, CImage* _pSrc, CImage* _pDst, bool _bX, bool _bY)
	{
		const int Format = _pSrc->GetFormat();
		const bool bBoth = _bX && _bY;
		switch (Format)
		{
		case IMAGE_FORMAT_RGB32:
		case IMAGE_FORMAT_RGBA32:
		case IMAGE_FORMAT_ABGR32:
		case IMAGE_FORMAT_RGB24:
		case IMAGE_FORMAT_BGR24:
		case IMAGE_FORMAT_RGB565:
		case IMAGE_FORMAT_GRAY8:
		case IMAGE_FORMAT_ALPHA8:
		case IMAGE_FORMAT_CLUT8:
			break;
		case IMAGE_FORMAT_RGB_FLOAT:
			if (bBoth)
				break;
			[[fallthrough]];
		default:
			ThrowError_static(_pFunc, CStr("Unsupported format: %s", CImage::GetFormatName(Format)).Str());
		}

		// The palette blend table is fetched before anything is locked.
		const uint8* pT = nullptr;
		if (Format == IMAGE_FORMAT_CLUT8)
		{
			spCImagePalette spSrcPal = _pSrc->GetPalette();
			spCImagePalette spDstPal = _pDst->GetPalette();
			if (!spSrcPal || !spDstPal)
				ThrowError_static(_pFunc, "NULL palette.");
			pT = static_cast<const uint8*>(spSrcPal->GetAcceleratorTable(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_CLUT8,
				IMAGE_PALETTE_TABLE_BLEND, spDstPal));
			if (!pT)
				ThrowError_static(_pFunc, "No blend table.");
		}

		CBltLock DstLock(_pDst);
		CBltLock SrcLock(_pSrc);
		if (!SrcLock.m_pMem)
			ThrowError_static(_pFunc, "Source NULL pointer.");
		if (!DstLock.m_pMem)
			ThrowError_static(_pFunc, "Destination NULL pointer.");

		const int w = _pDst->GetWidth();
		const int h = _pDst->GetHeight();
		const size_t ps = size_t(_pSrc->GetPixelSize());
		const size_t sx = _bX ? 2 * ps : 0; // bytes from p to q in the horizontal pair
		for (int y = 0; y < h; y++)
		{
			// p, q from the first row (or the pair), r, t from the second row.
			const uint8* pA = RowOf(_pSrc, SrcLock.m_pMem, _bY ? 2 * y : y);
			const uint8* pB = _bY ? RowOf(_pSrc, SrcLock.m_pMem, 2 * y + 1) : nullptr;
			uint8* pD = RowOf(_pDst, DstLock.m_pMem, y);
			for (int x = 0; x < w; x++)
			{
				const size_t so = _bX ? size_t(x) * sx : size_t(x) * ps;
				const uint8* p = pA + so;
				// The second pixel of the pair: right neighbour, or the pixel below.
				const uint8* q = _bX ? p + ps : pB + so;
				const uint8* r = bBoth ? pB + so : nullptr;
				const uint8* t = bBoth ? r + ps : nullptr;
				uint8* d = pD + size_t(x) * ps;
				switch (Format)
				{
				case IMAGE_FORMAT_RGB32:
				case IMAGE_FORMAT_RGBA32:
				case IMAGE_FORMAT_ABGR32:
					if (bBoth)
						Write4(d, Half8x4(Half8x4(Read4(p)) + Half8x4(Read4(q))) +
							Half8x4(Half8x4(Read4(r)) + Half8x4(Read4(t))));
					else
						Write4(d, Half8x4(Read4(p)) + Half8x4(Read4(q)));
					break;
				case IMAGE_FORMAT_RGB24:
				case IMAGE_FORMAT_BGR24:
					if (bBoth)
						Write3(d, Half8x4(Half8x4(Read3(p)) + Half8x4(Read3(q))) +
							Half8x4(Half8x4(Read3(r)) + Half8x4(Read3(t))));
					else
						Write3(d, Half8x4(Read3(p)) + Half8x4(Read3(q)));
					break;
				case IMAGE_FORMAT_RGB565:
					if (bBoth)
						Write2(d, Half565(Half565(Read2(p)) + Half565(Read2(q))) +
							Half565(Half565(Read2(r)) + Half565(Read2(t))));
					else
						Write2(d, Half565(Read2(p)) + Half565(Read2(q)));
					break;
				case IMAGE_FORMAT_GRAY8:
				case IMAGE_FORMAT_ALPHA8:
					if (bBoth)
						*d = uint8((uint32(*p) + *q + *r + *t) >> 2);
					else
						*d = uint8((uint32(*p) + *q) >> 1);
					break;
				case IMAGE_FORMAT_CLUT8:
					// Index pairs read as little-endian words: first pixel low.
					if (bBoth)
					{
						const uint32 Upper = pT[(uint32(*q) << 8) | *p];
						const uint32 Lower = pT[(uint32(*t) << 8) | *r];
						*d = pT[(Lower << 8) | Upper];
					}
					else
						*d = pT[(uint32(*q) << 8) | *p];
					break;
				case IMAGE_FORMAT_RGB_FLOAT:
				{
					fp32 a[3], b[3], c[3], e[3], o[3];
					memcpy(a, p, 12);
					memcpy(b, q, 12);
					memcpy(c, r, 12);
					memcpy(e, t, 12);
					for (int i = 0; i < 3; i++)
						o[i] = (a[i] + b[i] + c[i] + e[i]) * 0.25f;
					memcpy(d, o, 12);
					break;
				}
				default:
					break;
				}
			}
		}
	}

	// Size checks of the reductions, in the order width, height, format.
	void CheckHalf(const char* _pFunc, CImage* _pSrc, CImage* _pDst, bool _bX, bool _bY)
	{
		if (_bX)
		{
			if (int64(_pDst->GetWidth()) * 2 != _pSrc->GetWidth())
				ThrowError_static(_pFunc, CStr("Invalid target width. %d*2 != %d, %s", _pDst->GetWidth(),
					_pSrc->GetWidth(), _pSrc->IDString().Str()).Str());
		}
		else if (_pDst->GetWidth() != _pSrc->GetWidth())
			ThrowError_static(_pFunc, CStr("Invalid target width. %d != %d, %s", _pDst->GetWidth(), _pSrc->GetWidth(),
				_pSrc->IDString().Str()).Str());
		if (_bY)
		{
			if (int64(_pDst->GetHeight()) * 2 != _pSrc->GetHeight())
				ThrowError_static(_pFunc, CStr("Invalid target height. %d*2 != %d, %s", _pDst->GetHeight(),
					_pSrc->GetHeight(), _pSrc->IDString().Str()).Str());
		}
		else if (_pDst->GetHeight() != _pSrc->GetHeight())
			ThrowError_static(_pFunc, CStr("Invalid target height. %d != %d, %s", _pDst->GetHeight(),
				_pSrc->GetHeight(), _pSrc->IDString().Str()).Str());
		if (_pDst->GetFormat() != _pSrc->GetFormat())
			ThrowError_static(_pFunc, "Does not support color convertions.");
	}

	void StretchHalfAny(const char* _pFunc, CImage* _pSrc, CImage* _pDst, bool _bX, bool _bY)
	{
		if (!_pSrc || !_pDst)
			ThrowError_static(_pFunc, "NULL image.");
		if (!IsLockable(_pSrc) || !IsLockable(_pDst))
			return;
		CheckHalf(_pFunc, _pSrc, _pDst, _bX, _bY);
		Reduce(_pFunc, _pSrc, _pDst, _bX, _bY);
	}
}

// ---------------------------------------------------------------------------------
// Blt
// ---------------------------------------------------------------------------------
void CImage::Blt(const CClipRect& _Clip, CImage& _Src, int _Mode, const CPnt& _Pos, int32 _Color)
{
	if (!IsLockable(this))
		ThrowError("Blt", "Destination image cannot be locked.");

	// Destination rectangle: the source's size at the moved point, cut to the clip
	// area and to this image. The source start moves by what the top-left lost.
	const int32 SrcW = (_Src.GetWidth() > 0) ? _Src.GetWidth() : 0;
	const int32 SrcH = (_Src.GetHeight() > 0) ? _Src.GetHeight() : 0;
	const int32 px = AddSat(_Pos.x, _Clip.m_Ofs.x);
	const int32 py = AddSat(_Pos.y, _Clip.m_Ofs.y);
	CRct Dst(px, py, AddSat(px, SrcW), AddSat(py, SrcH));
	CRct Area = _Clip.m_Clip;
	Area.Clip(GetRect());
	Dst.Clip(Area);
	if (!Dst.IsValid())
		return;
	const int sx0 = int(int64(Dst.x0) - px);
	const int sy0 = int(int64(Dst.y0) - py);
	const int w = Dst.x1 - Dst.x0;
	const int h = Dst.y1 - Dst.y0;
	const int SrcFormat = _Src.GetFormat();
	const int DstFormat = m_Format;

	if (IsLockable(&_Src))
	{
		// Palette entries of a palettised source, for conversion and blending.
		CPixel32 Pal[256];
		const CPixel32* pPal = nullptr;
		if (SrcFormat & IMAGE_FORMAT_PALETTE)
		{
			spCImagePalette spPal = _Src.GetPalette();
			if (spPal)
			{
				memset(Pal, 0, sizeof(Pal));
				spPal->GetPalette(Pal, 0, 256);
				pPal = Pal;
			}
		}
		const int ConvertType = (DstFormat & IMAGE_FORMAT_ALPHAMASK) ? IMAGE_CONVERT_RGBA : IMAGE_CONVERT_RGB;

		CBltLock DstLock(this);
		CBltLock SrcLock(&_Src);
		if (!SrcLock.m_pMem)
			ThrowError("Move", "Source NULL pointer.");
		if (!DstLock.m_pMem)
			ThrowError("Move", "Destination NULL pointer.");
		const size_t SrcPS = size_t(_Src.GetPixelSize());
		const size_t DstPS = size_t(m_PixelSize);
		for (int y = 0; y < h; y++)
		{
			const uint8* pS = RowOf(&_Src, SrcLock.m_pMem, sy0 + y) + size_t(sx0) * SrcPS;
			uint8* pD = RowOf(this, DstLock.m_pMem, Dst.y0 + y) + size_t(Dst.x0) * DstPS;
			if (SrcFormat == DstFormat)
			{
				if (_Mode == IMAGE_OPER_COPY)
					// memmove: a blit of an image onto itself may overlap.
					memmove(pD, pS, size_t(w) * SrcPS);
				else
					ProcessPixelArray(_Mode, _Color, 0, pS, pD, SrcFormat, DstFormat, w, pPal);
			}
			else
				ConvertPixelArray(pS, pD, SrcFormat, DstFormat, w, pPal, ConvertType);
		}
	}
	else
	{
		if (SrcFormat != DstFormat)
			ThrowError("Blt", "Format convertion for unlockable-BLT not supported.");
		CBltLock DstLock(this);
		if (!DstLock.m_pMem)
			ThrowError("Move", "Destination NULL pointer.");
		const size_t PS = size_t(m_PixelSize);
		for (int y = 0; y < h; y++)
			_Src.GetRAWData(CPnt(sx0, sy0 + y), int(size_t(w) * PS),
				RowOf(this, DstLock.m_pMem, Dst.y0 + y) + size_t(Dst.x0) * PS);
	}
}

// ---------------------------------------------------------------------------------
// BltStretch
// ---------------------------------------------------------------------------------
void CImage::ProcessPixelArray_Stretch(int _Operation, int32 _Color, int32, const void* _pSrcRow, void* _pDest,
	int _SrcFormat, int _DestFormat, int _nPixels, const CPixel32*, int _SrcWidth, fp32 _Start, fp32 _Step)
{
	if (_Operation != IMAGE_OPER_MULADDSATURATE)
		return;
	if (_SrcFormat != _DestFormat)
		ThrowError_static("ProcessPixelArray_Stretch", "Does not support color convertion.");
	if (_SrcFormat != IMAGE_FORMAT_RGB32 && _SrcFormat != IMAGE_FORMAT_RGBA32)
		ThrowError_static("ProcessPixelArray_Stretch (MULADDSATURATE)",
			CStr("Unsupported format: %s", GetFormatName(_SrcFormat)).Str());
	if (!std::isfinite(_Start) || !std::isfinite(_Step) || _nPixels <= 0 || _SrcWidth <= 0)
		return;

	// 16.16 source column in 64 bits; the values are clamped so that stepping over a
	// whole row cannot overflow, and the loop ends once the column has left the row.
	const fp64 Lim = fp64(int64(1) << 46);
	fp64 StartFix = fp64(_Start) * 65536.0, StepFix = fp64(_Step) * 65536.0;
	StartFix = (StartFix > Lim) ? Lim : (StartFix < -Lim) ? -Lim : StartFix;
	StepFix = (StepFix > Lim) ? Lim : (StepFix < -Lim) ? -Lim : StepFix;
	int64 u = int64(StartFix);
	const int64 du = int64(StepFix);

	const uint8* pS = static_cast<const uint8*>(_pSrcRow);
	uint8* pD = static_cast<uint8*>(_pDest);
	const uint32 m[3] = {uint32(_Color) & 255, (uint32(_Color) >> 8) & 255, (uint32(_Color) >> 16) & 255};
	for (int i = 0; i < _nPixels; i++, u += du)
	{
		const int64 Col = u >> 16;
		if (Col < 0 || Col >= _SrcWidth)
		{
			if ((du >= 0 && Col >= _SrcWidth) || (du <= 0 && Col < 0))
				break;
			continue;
		}
		const uint8* s = pS + size_t(Col) * 4;
		uint8* d = pD + size_t(i) * 4;
		for (int c = 0; c < 3; c++)
		{
			const uint32 v = d[c] + ((uint32(s[c]) * m[c]) >> 8);
			d[c] = uint8((v > 255) ? 255 : v);
		}
		d[3] = 0;
	}
}

void CImage::BltStretch(const CClipRect& _Clip, CImage& _Src, int _Mode, const CVec2Dfp32& _Pos,
	const CVec2Dfp32& _Scale, int32 _Color, CRct* _pTouched)
{
	if (_pTouched)
		*_pTouched = CRct(0, 0, 0, 0);
	if (!IsLockable(this) || !IsLockable(&_Src))
		return;
	// A zero, negative or non-finite scale or position draws nothing.
	if (!(_Scale.k[0] > 0.0f) || !(_Scale.k[1] > 0.0f) || !std::isfinite(_Scale.k[0]) || !std::isfinite(_Scale.k[1]))
		return;
	if (!std::isfinite(_Pos.k[0]) || !std::isfinite(_Pos.k[1]))
		return;

	CRct Area = _Clip.m_Clip;
	Area.Clip(GetRect());
	if (!Area.IsValid())
		return;

	// Start point, first destination column and row (ties to even) and the fractions.
	const fp64 x = fp64(_Clip.m_Ofs.x) + _Pos.k[0];
	const fp64 y = fp64(_Clip.m_Ofs.y) + _Pos.k[1];
	if (std::fabs(x) > 1e9 || std::fabs(y) > 1e9)
		return;
	fp64 x0 = std::nearbyint(x - 0.5);
	fp64 y0 = std::nearbyint(y - 0.5);
	const fp64 fx = x - x0;
	const fp64 fy = y - y0;
	const fp64 sx = 1.0 / fp64(_Scale.k[0]);
	const fp64 sy = 1.0 / fp64(_Scale.k[1]);
	fp64 u0 = -sx * fx;
	fp64 v0 = -sy * fy;
	if (x0 < Area.x0)
	{
		u0 += sx * (Area.x0 - x0);
		x0 = Area.x0;
	}
	if (y0 < Area.y0)
	{
		v0 += sy * (Area.y0 - y0);
		y0 = Area.y0;
	}
	if (x0 >= Area.x1 || y0 >= Area.y1)
		return;

	// Columns and rows that the scaled source covers: those whose source sample
	// u0 + i x sx still lies inside the source, cut to the clip area.
	fp64 nCols = std::ceil((fp64(_Src.GetWidth()) - u0) / sx);
	fp64 nRows = std::ceil((fp64(_Src.GetHeight()) - v0) / sy);
	if (nCols > Area.x1 - x0)
		nCols = Area.x1 - x0;
	if (nRows > Area.y1 - y0)
		nRows = Area.y1 - y0;
	if (!(nCols >= 1.0) || !(nRows >= 1.0))
		return;
	const int ix0 = int(x0), iy0 = int(y0), Cols = int(nCols), Rows = int(nRows);
	if (_pTouched)
		*_pTouched = CRct(ix0, iy0, ix0 + Cols, iy0 + Rows);

	CBltLock DstLock(this);
	CBltLock SrcLock(&_Src);
	if (_Mode == IMAGE_OPER_COPY)
		ThrowError("BltStretch", "Copy blt not supported.");
	if (_Mode != IMAGE_OPER_MULADDSATURATE)
		ThrowError("BltStretch", "Invalid blt mode.");
	if (!DstLock.m_pMem || !SrcLock.m_pMem)
		return;
	const size_t DstPS = size_t(m_PixelSize);
	for (int i = 0; i < Rows; i++)
	{
		// The source row is truncated toward zero, then rows outside the source skipped.
		const fp64 v = std::trunc(v0 + i * sy);
		if (v < 0.0 || v >= fp64(_Src.GetHeight()))
			continue;
		ProcessPixelArray_Stretch(_Mode, _Color, 0, RowOf(&_Src, SrcLock.m_pMem, int(v)),
			RowOf(this, DstLock.m_pMem, iy0 + i) + size_t(ix0) * DstPS, _Src.GetFormat(), m_Format, Cols, nullptr,
			_Src.GetWidth(), fp32(u0), fp32(sx));
	}
}

// ---------------------------------------------------------------------------------
// Mip reduction
// ---------------------------------------------------------------------------------
void CImage::StretchHalf(CImage* _pSrc, CImage* _pTarget)
{
	StretchHalfAny("CImage::StretchHalf", _pSrc, _pTarget, true, true);
}

void CImage::StretchHalfX(CImage* _pSrc, CImage* _pTarget)
{
	StretchHalfAny("CImage::StretchHalfX", _pSrc, _pTarget, true, false);
}

void CImage::StretchHalfY(CImage* _pSrc, CImage* _pTarget)
{
	StretchHalfAny("CImage::StretchHalfY", _pSrc, _pTarget, false, true);
}

// ---------------------------------------------------------------------------------
// Doubling
// ---------------------------------------------------------------------------------
void CImage::DoubleWidth()
{
	if (!IsLockable(this))
		return;
	if (m_Width > INT32_MAX / 2)
		ThrowError("DoubleWidth", "Image too large to double.");
	// The temporary image owns its memory even when this one refers to caller memory.
	spCImage spTmp = new CImage;
	if (!spTmp)
		ThrowMemError("DoubleWidth");
	spTmp->Create(m_Width * 2, m_Height, m_Format, m_Memmodel & ~IMAGE_MEM_REFERENCE, m_spPalette);
	{
		CBltLock SrcLock(this);
		CBltLock DstLock(spTmp);
		if (!SrcLock.m_pMem || !DstLock.m_pMem)
			return;
		const size_t PS = size_t(m_PixelSize);
		for (int y = 0; y < m_Height; y++)
		{
			const uint8* pS = RowOf(this, SrcLock.m_pMem, y);
			uint8* pD = RowOf(spTmp, DstLock.m_pMem, y);
			for (int x = 0; x < m_Width; x++)
			{
				memcpy(pD + size_t(2 * x) * PS, pS + size_t(x) * PS, PS);
				memcpy(pD + size_t(2 * x + 1) * PS, pS + size_t(x) * PS, PS);
			}
		}
	}
	spTmp->Duplicate(this);
}

void CImage::DoubleHeight()
{
	if (!IsLockable(this))
		return;
	if (m_Height > INT32_MAX / 2)
		ThrowError("DoubleHeight", "Image too large to double.");
	spCImage spTmp = new CImage;
	if (!spTmp)
		ThrowMemError("DoubleHeight");
	spTmp->Create(m_Width, m_Height * 2, m_Format, m_Memmodel & ~IMAGE_MEM_REFERENCE, m_spPalette);
	{
		CBltLock SrcLock(this);
		CBltLock DstLock(spTmp);
		if (!SrcLock.m_pMem || !DstLock.m_pMem)
			return;
		const size_t RowBytes = size_t(m_PixelSize) * size_t(m_Width);
		for (int y = 0; y < m_Height; y++)
		{
			const uint8* pS = RowOf(this, SrcLock.m_pMem, y);
			memcpy(RowOf(spTmp, DstLock.m_pMem, 2 * y), pS, RowBytes);
			memcpy(RowOf(spTmp, DstLock.m_pMem, 2 * y + 1), pS, RowBytes);
		}
	}
	spTmp->Duplicate(this);
}

void CImage::AssureImageSize(int _MinWidth, int _MinHeight)
{
	if (_MinWidth < 1 || _MinHeight < 1)
		MRTC_AssertReport("bad input!");
	if (m_Width >= _MinWidth && m_Height >= _MinHeight)
		return;
	// Doubling stops as soon as a step does not grow the image (an empty or unlockable
	// image), so the loop always ends.
	while (m_Width < _MinWidth)
	{
		const int Before = m_Width;
		DoubleWidth();
		if (m_Width <= Before)
			break;
	}
	while (m_Height < _MinHeight)
	{
		const int Before = m_Height;
		DoubleHeight();
		if (m_Height <= Before)
			break;
	}
}

// ---------------------------------------------------------------------------------
// Texture fix-ups
// ---------------------------------------------------------------------------------
void CImage::ConvertAlphaToColor()
{
	if (m_Format != IMAGE_FORMAT_RGBA32)
		return;
	CBltLock Lock(this);
	if (!Lock.m_pMem)
		return;
	for (int y = 0; y < m_Height; y++)
	{
		uint8* p = RowOf(this, Lock.m_pMem, y);
		for (int x = 0; x < m_Width; x++, p += 4)
			p[0] = p[1] = p[2] = p[3];
	}
}

void CImage::clearLodForDetailTexture()
{
	// Only DXT1 blocks (block format word 0 at the start of the S3TC data) are cleared.
	const uint8* pData = (const uint8*)LockCompressed();
	const bool bDXT1 = pData && (m_Memmodel & IMAGE_MEM_COMPRESSTYPE_S3TC) && m_AllocSize >= 4 &&
		(pData[0] | pData[1] | pData[2] | pData[3]) == 0;
	Unlock();
	if (!bDXT1)
		ThrowError("clearLodForDetailTexture", "Detail texture can only be DXT1");

	spCImage spFlat = new CImage;
	if (!spFlat)
		ThrowMemError("clearLodForDetailTexture");
	Decompress(spFlat);
	spFlat->Fill(spFlat->GetClipRect(), int32(0x80808080u));
	spFlat->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, this);
}
