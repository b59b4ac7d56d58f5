// An image over test-owned memory with guard bytes before it, after it and in the
// padding at the end of every row, so any read past or write outside the pixels of
// an image operation shows up.
#ifndef GUARDEDIMAGE_H
#define GUARDEDIMAGE_H

#include "Raster/MImage.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace NTestSupport
{
class CGuardedImage
{
public:
	enum
	{
		GUARD = 16,       // guard bytes before and after the rows
		ROWPAD = 8,       // guard bytes at the end of every row
		GUARDBYTE = 0xCD,
	};
	std::vector<uint8> m_Buf;
	spCImage m_spImg;
	int m_Row;
	int m_Modulo;
	int m_Height;
	int m_PixelSize;

	// A _w x _h image of _Format in system memory, every pixel byte _Init. A palette
	// format without _spPal gets a fresh 256-entry palette.
	CGuardedImage(int _w, int _h, int _Format, uint8 _Init = 0, spCImagePalette _spPal = nullptr)
	{
		m_PixelSize = CImage::Format2PixelSize(_Format);
		m_Row = _w * m_PixelSize;
		m_Modulo = m_Row + ROWPAD;
		m_Height = _h;
		m_Buf.assign(size_t(GUARD + m_Modulo * _h + GUARD), GUARDBYTE);
		for (int y = 0; y < _h; y++)
			memset(Base() + y * m_Modulo, _Init, size_t(m_Row));
		m_spImg = new CImage;
		if ((_Format & IMAGE_FORMAT_PALETTE) && !_spPal)
			_spPal = new CImagePalette(256);
		m_spImg->CreateReference(_w, _h, _Format, IMAGE_MEM_OFFSCREEN | IMAGE_MEM_SYSTEM, m_Modulo, Base(), _spPal);
	}
	uint8* Base() { return m_Buf.data() + GUARD; }
	uint8* Px(int _x, int _y) { return Base() + _y * m_Modulo + _x * m_PixelSize; }
	CImage* operator->() { return m_spImg; }
	CImage& Img() { return *m_spImg; }
	// The first (up to) four bytes of pixel (_x, _y) as a little-endian word.
	uint32 Get32(int _x, int _y)
	{
		uint32 v = 0;
		memcpy(&v, Px(_x, _y), size_t(m_PixelSize < 4 ? m_PixelSize : 4));
		return v;
	}
	void Set32(int _x, int _y, uint32 _v) { memcpy(Px(_x, _y), &_v, size_t(m_PixelSize < 4 ? m_PixelSize : 4)); }
	bool GuardsIntact() const
	{
		for (int i = 0; i < GUARD; i++)
			if (m_Buf[size_t(i)] != GUARDBYTE || m_Buf[m_Buf.size() - 1 - size_t(i)] != GUARDBYTE)
				return false;
		for (int y = 0; y < m_Height; y++)
			for (int i = m_Row; i < m_Modulo; i++)
				if (m_Buf[size_t(GUARD + y * m_Modulo + i)] != GUARDBYTE)
					return false;
		return true;
	}
	// The set pixels (non-zero first byte) as (x, y) pairs.
	std::set<std::pair<int, int>> SetPixels()
	{
		std::set<std::pair<int, int>> s;
		for (int y = 0; y < m_Height; y++)
			for (int x = 0; x < m_Row / m_PixelSize; x++)
				if (*Px(x, y))
					s.insert({x, y});
		return s;
	}
};
} // namespace NTestSupport

#endif
