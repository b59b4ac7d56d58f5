// Pixel access and drawing on memory images: single pixels as colours, raw values and
// floats, fills, rectangles, frames and clipped lines, the flat triangle rasteriser,
// flips, inversion, the built-in 8 x 8 debug font and the palette strip.
//
// Every operation works only on lockable images and locks them for its own duration.
// The clip rectangle a caller passes is always cut to the image as well, so a clip
// area larger than the image (or wholly outside it) never reaches memory outside it.
#include "Raster/MImage.h"
#include "MRTC_Exception.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
	// Locks an image for the scope; unlocks on exit, also when an exception passes.
	class CDrawLock
	{
	public:
		CImage* m_pImage;
		uint8* m_pMem;

		explicit CDrawLock(CImage* _pImage) : m_pImage(_pImage), m_pMem(nullptr)
		{
			if (_pImage->GetMemModel() & IMAGE_MEM_LOCKABLE)
				m_pMem = static_cast<uint8*>(_pImage->Lock());
		}
		~CDrawLock()
		{
			if (m_pMem)
				m_pImage->Unlock();
		}
		CDrawLock(const CDrawLock&) = delete;
		CDrawLock& operator=(const CDrawLock&) = delete;
	};

	bool IsLockable(const CImage* _pImage) { return (_pImage->GetMemModel() & IMAGE_MEM_LOCKABLE) != 0; }

	// The clip rectangle cut to the image.
	CRct ClipToImage(const CRct& _Clip, const CImage* _pImage)
	{
		CRct r = _Clip;
		r.Clip(_pImage->GetRect());
		return r;
	}

	// x + y computed without wrapping (offsets and points come from callers).
	int32 AddSat(int32 _a, int32 _b)
	{
		int64 s = int64(_a) + int64(_b);
		if (s > INT32_MAX)
			return INT32_MAX;
		if (s < INT32_MIN)
			return INT32_MIN;
		return int32(s);
	}
	CPnt MovePoint(const CPnt& _p, const CPnt& _Ofs) { return CPnt(AddSat(_p.x, _Ofs.x), AddSat(_p.y, _Ofs.y)); }

	void Write3(uint8* _p, uint32 _Value)
	{
		_p[0] = uint8(_Value);
		_p[1] = uint8(_Value >> 8);
		_p[2] = uint8(_Value >> 16);
	}

	// One pixel's worth of bytes as Fill writes it for a colour: the raw value for 1, 2
	// and 4-byte pixels; the colour in the format's byte order for 3-byte pixels; the
	// channels as floats for the float formats; 0xFF bytes for any other size.
	class CFillPattern
	{
	public:
		uint8 m_Bytes[16];
		int m_Size;

		CFillPattern(CImage* _pImage, int32 _Color)
		{
			m_Size = _pImage->GetPixelSize();
			if (m_Size > 16)
				m_Size = 16;
			memset(m_Bytes, 0xFF, sizeof(m_Bytes));
			const int Format = _pImage->GetFormat();
			const CPixel32 Col{uint32(_Color)};
			if (Format == IMAGE_FORMAT_RGB_FLOAT || Format == IMAGE_FORMAT_RGBA_FLOAT)
			{
				fp32 f[4] = {fp32(Col.GetR()), fp32(Col.GetG()), fp32(Col.GetB()), fp32(Col.GetA())};
				memcpy(m_Bytes, f, (Format == IMAGE_FORMAT_RGB_FLOAT) ? 12 : 16);
			}
			else if (Format == IMAGE_FORMAT_RGB24)
			{
				m_Bytes[0] = uint8(Col.GetB());
				m_Bytes[1] = uint8(Col.GetG());
				m_Bytes[2] = uint8(Col.GetR());
			}
			else if (Format == IMAGE_FORMAT_BGR24)
			{
				m_Bytes[0] = uint8(Col.GetR());
				m_Bytes[1] = uint8(Col.GetG());
				m_Bytes[2] = uint8(Col.GetB());
			}
			else if (m_Size >= 1 && m_Size <= 4)
			{
				spCImagePalette spPal = _pImage->GetPalette();
				uint32 Raw = CImage::ConvertColor(Col, Format, spPal);
				for (int i = 0; i < m_Size; i++)
					m_Bytes[i] = uint8(Raw >> (8 * i));
			}
		}

		// Writes _n pixels from _pDest on.
		void Row(uint8* _pDest, int _n) const
		{
			switch (m_Size)
			{
			case 0:
				return;
			case 1:
				memset(_pDest, m_Bytes[0], size_t(_n));
				return;
			case 2:
			{
				uint16 v;
				memcpy(&v, m_Bytes, 2);
				for (int i = 0; i < _n; i++)
					memcpy(_pDest + 2 * i, &v, 2);
				return;
			}
			case 4:
			{
				uint32 v;
				memcpy(&v, m_Bytes, 4);
				for (int i = 0; i < _n; i++)
					memcpy(_pDest + 4 * i, &v, 4);
				return;
			}
			default:
				for (int i = 0; i < _n; i++)
					memcpy(_pDest + size_t(i) * size_t(m_Size), m_Bytes, size_t(m_Size));
				return;
			}
		}
	};

	// Fills the rectangle (already inside the image) with the pattern.
	void FillArea(CImage* _pImage, const CRct& _Area, const CFillPattern& _Pattern)
	{
		if (_Area.x0 >= _Area.x1 || _Area.y0 >= _Area.y1)
			return;
		CDrawLock Lock(_pImage);
		if (!Lock.m_pMem)
			return;
		const size_t Modulo = size_t(_pImage->GetModulo());
		const size_t PixelSize = size_t(_pImage->GetPixelSize());
		for (int y = _Area.y0; y < _Area.y1; y++)
			_Pattern.Row(Lock.m_pMem + size_t(y) * Modulo + size_t(_Area.x0) * PixelSize, _Area.x1 - _Area.x0);
	}

	// Row start of pixel (x, y) of locked memory.
	uint8* PixelAddr(CImage* _pImage, uint8* _pMem, int _x, int _y)
	{
		return _pMem + size_t(_y) * size_t(_pImage->GetModulo()) + size_t(_x) * size_t(_pImage->GetPixelSize());
	}

	// Bresenham line, end point excluded, writing only pixels inside _Bound.
	void DrawLine(CImage* _pImage, uint8* _pMem, const CRct& _Bound, int _x0, int _y0, int _x1, int _y1, uint32 _Value)
	{
		int64 dx = int64(_x1) - _x0;
		int64 dy = int64(_y1) - _y0;
		if (dx < 0)
			dx = -dx;
		if (dy < 0)
			dy = -dy;
		if (dy < dx)
		{
			if (_x1 < _x0)
			{
				std::swap(_x0, _x1);
				std::swap(_y0, _y1);
			}
			const int yStep = (_y1 > _y0) ? 1 : -1;
			int64 Err = 0;
			int y = _y0;
			for (int x = _x0; x < _x1; x++)
			{
				if (_Bound.Contains(CPnt(x, y)))
					_pImage->Internal_SetPixel(x, y, _Value, _pMem);
				Err += dy;
				if (Err >= dx)
				{
					y += yStep;
					Err -= dx;
				}
			}
		}
		else
		{
			if (_y1 < _y0)
			{
				std::swap(_x0, _x1);
				std::swap(_y0, _y1);
			}
			const int xStep = (_x1 > _x0) ? 1 : -1;
			int64 Err = 0;
			int x = _x0;
			for (int y = _y0; y < _y1; y++)
			{
				if (_Bound.Contains(CPnt(x, y)))
					_pImage->Internal_SetPixel(x, y, _Value, _pMem);
				Err += dx;
				if (Err >= dy)
				{
					x += xStep;
					Err -= dy;
				}
			}
		}
	}
}

// ---------------------------------------------------------------------------------
// The debug font: 128 glyphs of 8 rows, bit 7 the leftmost pixel, and the advance of
// each character (the blank column after the glyph included).
// ---------------------------------------------------------------------------------
const uint8 CImage::ms_DebugFont[128][8] =
{
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 0
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 1
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 2
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 3
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 4
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 5
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 6
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 7
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 8
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 9
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 10
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 11
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 12
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 13
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 14
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 15
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 16
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 17
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 18
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 19
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 20
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 21
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 22
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 23
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 24
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 25
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 26
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 27
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 28
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 29
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 30
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// 31
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// ' '
	{0x80, 0x80, 0x80, 0x80, 0x00, 0x80, 0x00, 0x00},	// '!'
	{0xA0, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// '"'
	{0x50, 0xF8, 0x50, 0xF8, 0x50, 0x00, 0x00, 0x00},	// '#'
	{0x78, 0xA0, 0x70, 0x28, 0xF0, 0x20, 0x00, 0x00},	// '$'
	{0x90, 0x10, 0x20, 0x40, 0x80, 0x90, 0x00, 0x00},	// '%'
	{0x60, 0x90, 0x60, 0x94, 0x88, 0x74, 0x00, 0x00},	// '&'
	{0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// '''
	{0x40, 0x80, 0x80, 0x80, 0x80, 0x40, 0x00, 0x00},	// '('
	{0x80, 0x40, 0x40, 0x40, 0x40, 0x80, 0x00, 0x00},	// ')'
	{0x00, 0xA0, 0x40, 0xA0, 0x00, 0x00, 0x00, 0x00},	// '*'
	{0x00, 0x40, 0xE0, 0x40, 0x00, 0x00, 0x00, 0x00},	// '+'
	{0x00, 0x00, 0x00, 0x00, 0x40, 0x40, 0x80, 0x00},	// ','
	{0x00, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00},	// '-'
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00},	// '.'
	{0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x00},	// '/'
	{0x60, 0x90, 0xB0, 0xD0, 0x90, 0x60, 0x00, 0x00},	// '0'
	{0x40, 0xC0, 0x40, 0x40, 0x40, 0xE0, 0x00, 0x00},	// '1'
	{0x60, 0x90, 0x20, 0x40, 0x80, 0xF0, 0x00, 0x00},	// '2'
	{0xE0, 0x10, 0x60, 0x10, 0x10, 0xE0, 0x00, 0x00},	// '3'
	{0x90, 0x90, 0xF0, 0x10, 0x10, 0x10, 0x00, 0x00},	// '4'
	{0xF0, 0x80, 0xE0, 0x10, 0x10, 0xE0, 0x00, 0x00},	// '5'
	{0x60, 0x80, 0xE0, 0x90, 0x90, 0x60, 0x00, 0x00},	// '6'
	{0xF0, 0x10, 0x20, 0x40, 0x40, 0x40, 0x00, 0x00},	// '7'
	{0x60, 0x90, 0x60, 0x90, 0x90, 0x60, 0x00, 0x00},	// '8'
	{0x60, 0x90, 0x90, 0x70, 0x10, 0x60, 0x00, 0x00},	// '9'
	{0x00, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00},	// ':'
	{0x00, 0x80, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00},	// ';'
	{0x20, 0x40, 0x80, 0x40, 0x20, 0x00, 0x00, 0x00},	// '<'
	{0x00, 0xF0, 0x00, 0xF0, 0x00, 0x00, 0x00, 0x00},	// '='
	{0x80, 0x40, 0x20, 0x40, 0x80, 0x00, 0x00, 0x00},	// '>'
	{0x60, 0x90, 0x20, 0x40, 0x00, 0x40, 0x00, 0x00},	// '?'
	{0x60, 0x90, 0xB0, 0xB0, 0x80, 0x70, 0x00, 0x00},	// '@'
	{0x60, 0x90, 0xF0, 0x90, 0x90, 0x90, 0x00, 0x00},	// 'A'
	{0xE0, 0x90, 0xE0, 0x90, 0x90, 0xE0, 0x00, 0x00},	// 'B'
	{0x70, 0x80, 0x80, 0x80, 0x80, 0x70, 0x00, 0x00},	// 'C'
	{0xE0, 0x90, 0x90, 0x90, 0x90, 0xE0, 0x00, 0x00},	// 'D'
	{0xF0, 0x80, 0xE0, 0x80, 0x80, 0xF0, 0x00, 0x00},	// 'E'
	{0xF0, 0x80, 0xE0, 0x80, 0x80, 0x80, 0x00, 0x00},	// 'F'
	{0x70, 0x80, 0xB0, 0x90, 0x90, 0x70, 0x00, 0x00},	// 'G'
	{0x90, 0x90, 0xF0, 0x90, 0x90, 0x90, 0x00, 0x00},	// 'H'
	{0xE0, 0x40, 0x40, 0x40, 0x40, 0xE0, 0x00, 0x00},	// 'I'
	{0x10, 0x10, 0x10, 0x10, 0x90, 0x60, 0x00, 0x00},	// 'J'
	{0x90, 0xA0, 0xC0, 0xA0, 0x90, 0x90, 0x00, 0x00},	// 'K'
	{0x80, 0x80, 0x80, 0x80, 0x80, 0xF0, 0x00, 0x00},	// 'L'
	{0x88, 0xD8, 0xA8, 0x88, 0x88, 0x88, 0x00, 0x00},	// 'M'
	{0x90, 0xD0, 0xB0, 0x90, 0x90, 0x90, 0x00, 0x00},	// 'N'
	{0x60, 0x90, 0x90, 0x90, 0x90, 0x60, 0x00, 0x00},	// 'O'
	{0xE0, 0x90, 0xE0, 0x80, 0x80, 0x80, 0x00, 0x00},	// 'P'
	{0x60, 0x90, 0x90, 0x90, 0xA0, 0x50, 0x00, 0x00},	// 'Q'
	{0xE0, 0x90, 0xE0, 0xA0, 0x90, 0x90, 0x00, 0x00},	// 'R'
	{0x70, 0x80, 0x60, 0x10, 0x10, 0xE0, 0x00, 0x00},	// 'S'
	{0xF8, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00},	// 'T'
	{0x90, 0x90, 0x90, 0x90, 0x90, 0x60, 0x00, 0x00},	// 'U'
	{0x90, 0x90, 0x90, 0x90, 0x60, 0x40, 0x00, 0x00},	// 'V'
	{0x88, 0x88, 0x88, 0xA8, 0xD8, 0x88, 0x00, 0x00},	// 'W'
	{0x88, 0x50, 0x20, 0x20, 0x50, 0x88, 0x00, 0x00},	// 'X'
	{0x90, 0x90, 0x70, 0x10, 0x10, 0xE0, 0x00, 0x00},	// 'Y'
	{0xF0, 0x10, 0x20, 0x40, 0x80, 0xF0, 0x00, 0x00},	// 'Z'
	{0xC0, 0x80, 0x80, 0x80, 0x80, 0xC0, 0x00, 0x00},	// '['
	{0x80, 0x40, 0x20, 0x10, 0x08, 0x00, 0x00, 0x00},	// backslash
	{0xC0, 0x40, 0x40, 0x40, 0x40, 0xC0, 0x00, 0x00},	// ']'
	{0x20, 0x50, 0x88, 0x00, 0x00, 0x00, 0x00, 0x00},	// '^'
	{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00},	// '_'
	{0x80, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},	// '`'
	{0x00, 0x00, 0x70, 0x90, 0x90, 0x70, 0x00, 0x00},	// 'a'
	{0x80, 0x80, 0xE0, 0x90, 0x90, 0xE0, 0x00, 0x00},	// 'b'
	{0x00, 0x00, 0x70, 0x80, 0x80, 0x70, 0x00, 0x00},	// 'c'
	{0x10, 0x10, 0x70, 0x90, 0x90, 0x70, 0x00, 0x00},	// 'd'
	{0x00, 0x00, 0x60, 0xF0, 0x80, 0x70, 0x00, 0x00},	// 'e'
	{0x60, 0x80, 0xE0, 0x80, 0x80, 0x80, 0x00, 0x00},	// 'f'
	{0x00, 0x00, 0x70, 0x90, 0x90, 0x70, 0x10, 0x60},	// 'g'
	{0x80, 0x80, 0xE0, 0x90, 0x90, 0x90, 0x00, 0x00},	// 'h'
	{0x80, 0x00, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00},	// 'i'
	{0x40, 0x00, 0x40, 0x40, 0x40, 0x40, 0x40, 0x80},	// 'j'
	{0x80, 0x80, 0x90, 0xE0, 0x90, 0x90, 0x00, 0x00},	// 'k'
	{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00},	// 'l'
	{0x00, 0x00, 0xF0, 0xA8, 0xA8, 0xA8, 0x00, 0x00},	// 'm'
	{0x00, 0x00, 0xE0, 0x90, 0x90, 0x90, 0x00, 0x00},	// 'n'
	{0x00, 0x00, 0x60, 0x90, 0x90, 0x60, 0x00, 0x00},	// 'o'
	{0x00, 0x00, 0xE0, 0x90, 0x90, 0xE0, 0x80, 0x80},	// 'p'
	{0x00, 0x00, 0x70, 0x90, 0x90, 0x70, 0x10, 0x10},	// 'q'
	{0x00, 0x00, 0xB0, 0xC0, 0x80, 0x80, 0x00, 0x00},	// 'r'
	{0x00, 0x00, 0x70, 0xC0, 0x30, 0xE0, 0x00, 0x00},	// 's'
	{0x80, 0x80, 0xE0, 0x80, 0x80, 0x60, 0x00, 0x00},	// 't'
	{0x00, 0x00, 0x90, 0x90, 0x90, 0x70, 0x00, 0x00},	// 'u'
	{0x00, 0x00, 0x90, 0x90, 0x60, 0x40, 0x00, 0x00},	// 'v'
	{0x00, 0x00, 0x88, 0xA8, 0xA8, 0x50, 0x00, 0x00},	// 'w'
	{0x00, 0x00, 0x90, 0x60, 0x60, 0x90, 0x00, 0x00},	// 'x'
	{0x00, 0x00, 0x90, 0x90, 0x90, 0x70, 0x10, 0x60},	// 'y'
	{0x00, 0x00, 0xF0, 0x20, 0x40, 0xF0, 0x00, 0x00},	// 'z'
	{0x20, 0x40, 0xC0, 0x40, 0x40, 0x20, 0x00, 0x00},	// '{'
	{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},	// '|'
	{0x80, 0x40, 0x60, 0x40, 0x40, 0x80, 0x00, 0x00},	// '}'
	{0x00, 0x50, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00},	// '~'
	{0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0x00, 0x00},	// 127
};

const uint8 CImage::ms_DebugFontWidth[128] =
{
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	3, 2, 4, 6, 6, 5, 7, 2, 3, 3, 4, 4, 3, 4, 2, 7,
	5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 2, 2, 4, 5, 4, 5,
	5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 6, 5, 5,
	5, 5, 5, 5, 6, 5, 5, 6, 6, 5, 5, 3, 6, 3, 6, 5,
	3, 5, 5, 5, 5, 5, 4, 5, 5, 2, 3, 5, 2, 6, 5, 5,
	5, 5, 5, 5, 4, 5, 5, 6, 5, 5, 5, 4, 2, 4, 5, 5,
};

// ---------------------------------------------------------------------------------
// Raw pixel access on locked memory
// ---------------------------------------------------------------------------------
void CImage::Internal_SetPixel(int _x, int _y, uint32 _Value, uint8* _pMem)
{
	uint8* p = PixelAddr(this, _pMem, _x, _y);
	switch (m_PixelSize)
	{
	case 1:
		*p = uint8(_Value);
		break;
	case 2:
	{
		uint16 v = uint16(_Value);
		memcpy(p, &v, 2);
		break;
	}
	case 3:
		Write3(p, _Value);
		break;
	case 4:
		memcpy(p, &_Value, 4);
		break;
	default:
		break;
	}
}

uint32 CImage::Internal_GetPixel(int _x, int _y, const uint8* _pMem)
{
	const uint8* p = _pMem + size_t(_y) * size_t(m_Modulo) + size_t(_x) * size_t(m_PixelSize);
	switch (m_PixelSize)
	{
	case 1:
		return *p;
	case 2:
	{
		uint16 v;
		memcpy(&v, p, 2);
		return v;
	}
	case 3:
		return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16);
	case 4:
	{
		uint32 v;
		memcpy(&v, p, 4);
		return v;
	}
	default:
		return 0;
	}
}

// ---------------------------------------------------------------------------------
// Single pixels
// ---------------------------------------------------------------------------------
void CImage::SetPixel(const CClipRect& _Clip, const CPnt& _Pos, CPixel32 _Color)
{
	SetRAWPixel(_Clip, _Pos, ConvertColor(_Color, m_Format, m_spPalette));
}

void CImage::SetRAWPixel(const CClipRect& _Clip, const CPnt& _Pos, uint32 _Value)
{
	CPnt p = MovePoint(_Pos, _Clip.m_Ofs);
	if (!ClipToImage(_Clip.m_Clip, this).Contains(p))
		return;
	CDrawLock Lock(this);
	if (Lock.m_pMem)
		Internal_SetPixel(p.x, p.y, _Value, Lock.m_pMem);
}

CPixel32 CImage::GetPixel(const CClipRect& _Clip, const CPnt& _Pos)
{
	CPnt p = MovePoint(_Pos, _Clip.m_Ofs);
	if (!ClipToImage(_Clip.m_Clip, this).Contains(p))
		return CPixel32(0);
	uint32 Raw;
	{
		CDrawLock Lock(this);
		if (!Lock.m_pMem)
			return CPixel32(0);
		Raw = Internal_GetPixel(p.x, p.y, Lock.m_pMem);
	}
	return ConvertRAWColor(Raw, m_Format, m_spPalette);
}

uint32 CImage::GetRAWPixel(const CClipRect& _Clip, const CPnt& _Pos)
{
	CPnt p = MovePoint(_Pos, _Clip.m_Ofs);
	if (!ClipToImage(_Clip.m_Clip, this).Contains(p))
		return 0;
	CDrawLock Lock(this);
	if (!Lock.m_pMem)
		return 0;
	return Internal_GetPixel(p.x, p.y, Lock.m_pMem);
}

void CImage::SetPixel3f(const CClipRect& _Clip, const CPnt& _Pos, const CVec3Dfp32& _Color)
{
	if (m_Format != IMAGE_FORMAT_RGB_FLOAT && m_Format != IMAGE_FORMAT_RGBA_FLOAT)
		return;
	CPnt p = MovePoint(_Pos, _Clip.m_Ofs);
	if (!ClipToImage(_Clip.m_Clip, this).Contains(p))
		return;
	CDrawLock Lock(this);
	if (!Lock.m_pMem)
		return;
	fp32 f[4] = {_Color.k[0], _Color.k[1], _Color.k[2], 1.0f};
	memcpy(PixelAddr(this, Lock.m_pMem, p.x, p.y), f, (m_Format == IMAGE_FORMAT_RGB_FLOAT) ? 12 : 16);
}

void CImage::SetPixel4f(const CClipRect& _Clip, const CPnt& _Pos, const CVec4Dfp32& _Color)
{
	if (m_Format != IMAGE_FORMAT_RGBA_FLOAT)
		return;
	CPnt p = MovePoint(_Pos, _Clip.m_Ofs);
	if (!ClipToImage(_Clip.m_Clip, this).Contains(p))
		return;
	CDrawLock Lock(this);
	if (!Lock.m_pMem)
		return;
	fp32 f[4] = {_Color.k[0], _Color.k[1], _Color.k[2], _Color.k[3]};
	memcpy(PixelAddr(this, Lock.m_pMem, p.x, p.y), f, 16);
}

CVec3Dfp32 CImage::GetPixel3f(const CClipRect& _Clip, const CPnt& _Pos)
{
	CVec3Dfp32 Res(0.0f, 0.0f, 0.0f);
	if (m_Format != IMAGE_FORMAT_RGB_FLOAT && m_Format != IMAGE_FORMAT_RGBA_FLOAT)
		return Res;
	CPnt p = MovePoint(_Pos, _Clip.m_Ofs);
	if (!ClipToImage(_Clip.m_Clip, this).Contains(p))
		return Res;
	CDrawLock Lock(this);
	if (!Lock.m_pMem)
		return Res;
	fp32 f[3];
	memcpy(f, PixelAddr(this, Lock.m_pMem, p.x, p.y), 12);
	return CVec3Dfp32(f[0], f[1], f[2]);
}

CVec4Dfp32 CImage::GetPixel4f(const CClipRect& _Clip, const CPnt& _Pos)
{
	CVec4Dfp32 Res(0.0f, 0.0f, 0.0f, 0.0f);
	if (m_Format != IMAGE_FORMAT_RGBA_FLOAT)
		return Res;
	CPnt p = MovePoint(_Pos, _Clip.m_Ofs);
	if (!ClipToImage(_Clip.m_Clip, this).Contains(p))
		return Res;
	CDrawLock Lock(this);
	if (!Lock.m_pMem)
		return Res;
	fp32 f[4];
	memcpy(f, PixelAddr(this, Lock.m_pMem, p.x, p.y), 16);
	return CVec4Dfp32(f[0], f[1], f[2], f[3]);
}

// ---------------------------------------------------------------------------------
// Areas
// ---------------------------------------------------------------------------------
void CImage::Fill(const CClipRect& _Clip, int32 _Color)
{
	if (!IsLockable(this))
		return;
	FillArea(this, ClipToImage(_Clip.m_Clip, this), CFillPattern(this, _Color));
}

void CImage::FillZStencil(const CClipRect&, int32)
{
	// Memory images have no depth or stencil planes.
}

void CImage::Rect(const CClipRect& _Clip, const CRct& _Rect, int32 _Color)
{
	if (!IsLockable(this))
		return;
	CRct r(MovePoint(_Rect.GetP0(), _Clip.m_Ofs), MovePoint(_Rect.GetP1(), _Clip.m_Ofs));
	r.Clip(ClipToImage(_Clip.m_Clip, this));
	FillArea(this, r, CFillPattern(this, _Color));
}

bool CImage::CompareColor(const CClipRect&, const CRct&, int32)
{
	return true;
}

// ---------------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------------
bool CImage::ClipLine(const CRct& _Rect, int& _x0, int& _y0, int& _x1, int& _y1)
{
	// The corrections multiply two coordinate differences of up to 33 bits each, so
	// they are computed in 128 bits; every result lies between the original ends.
	typedef __int128 CWide;
	CWide x0 = _x0, y0 = _y0, x1 = _x1, y1 = _y1;
	const CWide Left = _Rect.x0, Right = _Rect.x1, Top = _Rect.y0, Bottom = _Rect.y1;
	if (x1 < x0)
	{
		std::swap(x0, x1);
		std::swap(y0, y1);
	}
	if (x0 >= Right || x1 < Left)
		return false;
	if (x0 < Left)
	{
		y0 += (Left - x0) * (y1 - y0) / (x1 - x0);
		x0 = Left;
	}
	if (x1 >= Right)
	{
		y1 += (y1 - y0) * (Right - x1) / (x1 - x0);
		x1 = Right;
	}

	if (y1 < y0)
	{
		std::swap(x0, x1);
		std::swap(y0, y1);
	}
	if (y0 >= Bottom || y1 < Top)
		return false;
	if (y0 < Top)
	{
		x0 += (Top - y0) * (x1 - x0) / (y1 - y0);
		y0 = Top;
	}
	if (y1 >= Bottom)
	{
		x1 += (x1 - x0) * (Bottom - y1) / (y1 - y0);
		y1 = Bottom;
	}

	if (x1 < x0)
	{
		std::swap(x0, x1);
		std::swap(y0, y1);
	}
	_x0 = int(x0);
	_y0 = int(y0);
	_x1 = int(x1);
	_y1 = int(y1);
	return true;
}

bool CImage::ClipLine(const CRct& _Rect, fp32& _x0, fp32& _y0, fp32& _x1, fp32& _y1)
{
	fp32 x0 = _x0, y0 = _y0, x1 = _x1, y1 = _y1;
	if (!(x0 == x0 && y0 == y0 && x1 == x1 && y1 == y1))
		return false; // NaN: nothing to draw
	const fp32 Left = fp32(_Rect.x0), Right = fp32(_Rect.x1), Top = fp32(_Rect.y0), Bottom = fp32(_Rect.y1);
	if (x1 < x0)
	{
		std::swap(x0, x1);
		std::swap(y0, y1);
	}
	if (x0 >= Right || x1 < Left)
		return false;
	if (x0 < Left)
	{
		y0 += (Left - x0) * (y1 - y0) / (x1 - x0);
		x0 = Left;
	}
	if (x1 >= Right && x1 > x0)
	{
		y1 += (y1 - y0) * (Right - x1) / (x1 - x0);
		x1 = Right;
	}

	if (y1 < y0)
	{
		std::swap(x0, x1);
		std::swap(y0, y1);
	}
	if (y0 >= Bottom || y1 < Top)
		return false;
	if (y0 < Top)
	{
		x0 += (Top - y0) * (x1 - x0) / (y1 - y0);
		y0 = Top;
	}
	if (y1 >= Bottom && y1 > y0)
	{
		x1 += (x1 - x0) * (Bottom - y1) / (y1 - y0);
		y1 = Bottom;
	}

	if (x1 < x0)
	{
		std::swap(x0, x1);
		std::swap(y0, y1);
	}
	_x0 = x0;
	_y0 = y0;
	_x1 = x1;
	_y1 = y1;
	return true;
}

void CImage::Internal_Line(const CPnt& _p0, const CPnt& _p1, uint32 _Value, uint8* _pMem)
{
	DrawLine(this, _pMem, GetRect(), _p0.x, _p0.y, _p1.x, _p1.y, _Value);
}

void CImage::Line(const CClipRect& _Clip, const CPnt& _p0, const CPnt& _p1, int32 _Color)
{
	if (!IsLockable(this))
		return;
	CPnt p0 = MovePoint(_p0, _Clip.m_Ofs);
	CPnt p1 = MovePoint(_p1, _Clip.m_Ofs);
	const CRct Bound = ClipToImage(_Clip.m_Clip, this);
	if (!ClipLine(Bound, p0.x, p0.y, p1.x, p1.y))
		return;
	const uint32 Raw = ConvertColor(CPixel32(uint32(_Color)), m_Format, m_spPalette);
	CDrawLock Lock(this);
	if (Lock.m_pMem)
		// Clipping rounds the moved ends; pixels are still tested against the area.
		DrawLine(this, Lock.m_pMem, Bound, p0.x, p0.y, p1.x, p1.y, Raw);
}

void CImage::Frame(const CClipRect& _Clip, int _x0, int _y0, int _x1, int _y1, int32 _Color)
{
	Line(_Clip, CPnt(_x0, _y0), CPnt(_x1, _y0), _Color);
	Line(_Clip, CPnt(_x0, _y1 - 1), CPnt(_x1, _y1 - 1), _Color);
	Line(_Clip, CPnt(_x0, _y0), CPnt(_x0, _y1), _Color);
	Line(_Clip, CPnt(_x1 - 1, _y0), CPnt(_x1 - 1, _y1), _Color);
}

// ---------------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------------
void CImage::Triangle(const CClipRect& _Clip, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _p2,
	int32 _Color)
{
	if (!IsLockable(this))
		return;
	const CVec3Dfp32* v[3] = {&_p0, &_p1, &_p2};
	for (int i = 0; i < 3; i++)
		if (!std::isfinite(v[i]->k[0]) || !std::isfinite(v[i]->k[1]))
			return;

	// One winding only is drawn.
	const fp64 x0 = _p0.k[0], y0 = _p0.k[1], x1 = _p1.k[0], y1 = _p1.k[1], x2 = _p2.k[0], y2 = _p2.k[1];
	if ((x1 - x0) * (y1 - y2) - (y1 - y0) * (x1 - x2) > 0.0)
		return;

	const CRct Bound = ClipToImage(_Clip.m_Clip, this);
	if (Bound.x0 >= Bound.x1 || Bound.y0 >= Bound.y1)
		return;

	// Rows and columns are sampled at pixel centres with half-open edges: a pixel is
	// drawn when its centre (x + 0.5, y + 0.5) satisfies top <= cy < bottom and
	// left <= cx < right, so triangles sharing an edge never draw a pixel twice.
	fp64 yMin = y0, yMax = y0;
	if (y1 < yMin) yMin = y1;
	if (y2 < yMin) yMin = y2;
	if (y1 > yMax) yMax = y1;
	if (y2 > yMax) yMax = y2;
	fp64 RowFirst = std::ceil(yMin - 0.5);
	fp64 RowEnd = std::ceil(yMax - 0.5);
	if (RowFirst < Bound.y0) RowFirst = Bound.y0;
	if (RowEnd > Bound.y1) RowEnd = Bound.y1;
	if (RowFirst >= RowEnd)
		return;

	const fp64 px[3] = {x0, x1, x2};
	const fp64 py[3] = {y0, y1, y2};
	const CFillPattern Pattern(this, _Color);
	CDrawLock Lock(this);
	if (!Lock.m_pMem)
		return;
	for (int y = int(RowFirst); y < int(RowEnd); y++)
	{
		const fp64 cy = y + 0.5;
		// The span is the range between the crossings of the edges that straddle the
		// row centre.
		fp64 xl = 0.0, xr = 0.0;
		int nCross = 0;
		for (int e = 0; e < 3; e++)
		{
			const fp64 ax = px[e], ay = py[e], bx = px[(e + 1) % 3], by = py[(e + 1) % 3];
			const fp64 ty = (ay < by) ? ay : by, by2 = (ay < by) ? by : ay;
			if (!(cy >= ty && cy < by2))
				continue;
			const fp64 x = ax + (cy - ay) * (bx - ax) / (by - ay);
			if (nCross == 0)
				xl = xr = x;
			else
			{
				if (x < xl) xl = x;
				if (x > xr) xr = x;
			}
			nCross++;
		}
		if (nCross < 2 || std::isnan(xl) || std::isnan(xr))
			continue;
		fp64 cFirst = std::ceil(xl - 0.5);
		fp64 cEnd = std::ceil(xr - 0.5);
		if (cFirst < Bound.x0) cFirst = Bound.x0;
		if (cEnd > Bound.x1) cEnd = Bound.x1;
		if (cFirst >= cEnd)
			continue;
		Pattern.Row(PixelAddr(this, Lock.m_pMem, int(cFirst), y), int(cEnd) - int(cFirst));
	}
}

void CImage::Triangle(const CClipRect&, const CVec3Dfp32&, const CVec3Dfp32&, const CVec3Dfp32&, int32, int32, int32,
	const CVec2Dfp32&, const CVec2Dfp32&, const CVec2Dfp32&, CImage*)
{
	// The textured, gouraud-shaded software triangle has no pixel writer on memory
	// images; render contexts draw textured geometry.
}

void CImage::Internal_TextureSpan_Clut8_Copy(uint8* _pDest, const uint8* _pTexture, int _nPixels, int _u, int _v,
	int _du, int _dv)
{
	// 16.16 coordinates into a 128 x 128 texture; both wrap, so no read leaves it.
	uint32 u = uint32(_u), v = uint32(_v);
	for (int i = 0; i < _nPixels; i++)
	{
		_pDest[i] = _pTexture[((v >> 16) & 127) * 128 + ((u >> 16) & 127)];
		u += uint32(_du);
		v += uint32(_dv);
	}
}

// ---------------------------------------------------------------------------------
// Whole-image operations
// ---------------------------------------------------------------------------------
void CImage::FlipV()
{
	CDrawLock Lock(this);
	if (!Lock.m_pMem)
		return;
	const size_t RowBytes = size_t(m_PixelSize) * size_t(m_Width);
	for (int y = 0; y < m_Height / 2; y++)
	{
		uint8* pA = Lock.m_pMem + size_t(y) * size_t(m_Modulo);
		uint8* pB = Lock.m_pMem + size_t(m_Height - 1 - y) * size_t(m_Modulo);
		std::swap_ranges(pA, pA + RowBytes, pB);
	}
}

void CImage::FlipH()
{
	// Mirrors every row left to right.
	CDrawLock Lock(this);
	if (!Lock.m_pMem || m_PixelSize <= 0)
		return;
	const size_t PixelSize = size_t(m_PixelSize);
	uint8 Tmp[16];
	for (int y = 0; y < m_Height; y++)
	{
		uint8* pRow = Lock.m_pMem + size_t(y) * size_t(m_Modulo);
		for (int a = 0, b = m_Width - 1; a < b; a++, b--)
		{
			memcpy(Tmp, pRow + size_t(a) * PixelSize, PixelSize);
			memcpy(pRow + size_t(a) * PixelSize, pRow + size_t(b) * PixelSize, PixelSize);
			memcpy(pRow + size_t(b) * PixelSize, Tmp, PixelSize);
		}
	}
}

void CImage::Invert()
{
	switch (m_Format)
	{
	case IMAGE_FORMAT_CLUT8:
	case IMAGE_FORMAT_RGB24:
	case IMAGE_FORMAT_RGB32:
	case IMAGE_FORMAT_RGBA32:
	case IMAGE_FORMAT_GRAY8:
	case IMAGE_FORMAT_ABGR32:
	case IMAGE_FORMAT_BGR24:
	case IMAGE_FORMAT_ALPHA8:
		break;
	default:
		ThrowError("Invert", CStr("Unsupported format: %s", GetFormatName(m_Format)).Str());
	}
	CDrawLock Lock(this);
	if (!Lock.m_pMem)
		return;
	const size_t RowBytes = size_t(m_PixelSize) * size_t(m_Width);
	for (int y = 0; y < m_Height; y++)
	{
		uint8* p = Lock.m_pMem + size_t(y) * size_t(m_Modulo);
		for (size_t i = 0; i < RowBytes; i++)
			p[i] = uint8(0u - p[i]);
	}
}

// ---------------------------------------------------------------------------------
// Debug text and the palette strip
// ---------------------------------------------------------------------------------
void CImage::Internal_FillMask(uint32 _Mask, uint32 _Value, int _Count, uint8* _pMem, int _PixelSize)
{
	for (int i = 0; i < _Count; i++, _Mask <<= 1)
	{
		if (!(_Mask & 0x80000000u))
			continue;
		uint8* p = _pMem + size_t(i) * size_t(_PixelSize);
		switch (_PixelSize)
		{
		case 1:
			*p = uint8(_Value);
			break;
		case 2:
		{
			uint16 v = uint16(_Value);
			memcpy(p, &v, 2);
			break;
		}
		case 3:
			Write3(p, _Value);
			break;
		case 4:
			memcpy(p, &_Value, 4);
			break;
		default:
			break;
		}
	}
}

int CImage::DebugTextLen(const char* _pText)
{
	if (!_pText)
		return 0;
	int Len = 0;
	for (const char* p = _pText; *p; p++)
		Len += ms_DebugFontWidth[uint8(*p) & 127];
	return Len;
}

int CImage::DebugTextHeight()
{
	return 8;
}

void CImage::DebugText(const CClipRect& _Clip, const CPnt& _Pos, const char* _pText, int32 _Color)
{
	if (!_pText || !IsLockable(this))
		return;
	const CPnt Pen0 = MovePoint(_Pos, _Clip.m_Ofs);
	const CRct Bound = ClipToImage(_Clip.m_Clip, this);
	const CRct Box(Pen0.x, Pen0.y, AddSat(Pen0.x, DebugTextLen(_pText)), AddSat(Pen0.y, 8));
	CRct Visible = Box;
	Visible.Clip(Bound);
	if (!Visible.IsValid())
		return;

	const uint32 Raw = ConvertColor(CPixel32(uint32(_Color)), m_Format, m_spPalette);
	CDrawLock Lock(this);
	if (!Lock.m_pMem)
		return;
	int64 PenX = Pen0.x;
	for (const char* p = _pText; *p && PenX < Bound.x1; p++)
	{
		const int c = uint8(*p) & 127;
		const int Advance = ms_DebugFontWidth[c];
		// The glyph cell is at most 8 columns, never wider than the advance.
		const int64 CellX0 = PenX, CellX1 = PenX + ((Advance < 8) ? Advance : 8);
		PenX += Advance;
		const int64 VisX0 = (CellX0 > Bound.x0) ? CellX0 : Bound.x0;
		const int64 VisX1 = (CellX1 < Bound.x1) ? CellX1 : Bound.x1;
		if (VisX0 >= VisX1)
			continue;
		const int Skip = int(VisX0 - CellX0);
		const int Count = int(VisX1 - VisX0);
		for (int Row = 0; Row < 8; Row++)
		{
			const int64 y = int64(Pen0.y) + Row;
			if (y < Bound.y0 || y >= Bound.y1)
				continue;
			const uint32 Mask = uint32(ms_DebugFont[c][Row]) << (24 + Skip);
			if (Mask)
				Internal_FillMask(Mask, Raw, Count, PixelAddr(this, Lock.m_pMem, int(VisX0), int(y)), m_PixelSize);
		}
	}
}

void CImage::DrawPalette(const CClipRect& _Clip, const CPnt& _Pos)
{
	if (m_Format != IMAGE_FORMAT_CLUT8 || !IsLockable(this))
		return;
	const CPnt p = MovePoint(_Pos, _Clip.m_Ofs);
	CRct Strip(p.x, p.y, AddSat(p.x, 256), AddSat(p.y, 8));
	Strip.Clip(ClipToImage(_Clip.m_Clip, this));
	if (!Strip.IsValid())
		return;
	CDrawLock Lock(this);
	if (!Lock.m_pMem)
		return;
	for (int y = Strip.y0; y < Strip.y1; y++)
	{
		uint8* pRow = Lock.m_pMem + size_t(y) * size_t(m_Modulo);
		for (int x = Strip.x0; x < Strip.x1; x++)
			pRow[x] = uint8(x);
	}
}
