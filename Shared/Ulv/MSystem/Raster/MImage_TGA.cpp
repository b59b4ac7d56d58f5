// Targa files: reading uncompressed and run-length-coded colour-mapped, true-colour
// and grey pictures (top-down or bottom-up, whole or a rectangle), reading their
// palette, and writing images as run-length-coded top-down files.
//
// 16-bit Targa files are 5-5-5 with an optional attribute bit in practice (whatever
// their descriptor says), so they read as "RGB-555" (0 alpha bits) or "RGBA-5551" (1
// alpha bit), and 16-bit images are written in that layout ("RGB-565" converted). A
// 32-bit file reads as "RGBA-32" whether its descriptor gives 8 alpha bits or none.
//
// Targa files come from outside: the header's sizes are checked against the bytes
// the file holds before any image is allocated, and pixel data is decoded from a
// bounded buffer, so a truncated or forged file raises a CCException naming the file.
// ReadInfo runs the same checks as Read, so the two never disagree on whether a file
// can be read.
#include "Raster/MImage.h"
#include "MRTC_ByteOrder.h"
#include "Raster/MImageIO_Util.h"
#include "MFile.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

using NImageIO::NameOf;

namespace
{
// The 18-byte Targa header.
class CTGA_Header
{
public:
	uint8 m_IDLength;
	uint8 m_ColorMapType;
	uint8 m_ImageType;
	uint16 m_FirstEntry;
	uint16 m_ColorMapLength;
	uint8 m_ColorMapBits;
	uint16 m_XOrigin;
	uint16 m_YOrigin;
	uint16 m_Width;
	uint16 m_Height;
	uint8 m_PixelDepth;
	uint8 m_Descriptor;

	void Read(CCFile& _File, const CStr& _FileName, const char* _pFunction)
	{
		uint8 b[18];
		NImageIO::ReadExact(_File, b, 18, _FileName, _pFunction);
		m_IDLength = b[0];
		m_ColorMapType = b[1];
		m_ImageType = b[2];
		m_FirstEntry = MRTC_LoadLE16(b + 3);
		m_ColorMapLength = MRTC_LoadLE16(b + 5);
		m_ColorMapBits = b[7];
		m_XOrigin = MRTC_LoadLE16(b + 8);
		m_YOrigin = MRTC_LoadLE16(b + 10);
		m_Width = MRTC_LoadLE16(b + 12);
		m_Height = MRTC_LoadLE16(b + 14);
		m_PixelDepth = b[16];
		m_Descriptor = b[17];
	}

	void Write(CCFile& _File) const
	{
		uint8 b[18] = {m_IDLength, m_ColorMapType, m_ImageType};
		MRTC_StoreLE16(b + 3, m_FirstEntry);
		MRTC_StoreLE16(b + 5, m_ColorMapLength);
		b[7] = m_ColorMapBits;
		MRTC_StoreLE16(b + 8, m_XOrigin);
		MRTC_StoreLE16(b + 10, m_YOrigin);
		MRTC_StoreLE16(b + 12, m_Width);
		MRTC_StoreLE16(b + 14, m_Height);
		b[16] = m_PixelDepth;
		b[17] = m_Descriptor;
		_File.Write(b, mint(18));
	}

	int AlphaBits() const { return m_Descriptor & 15; }
	bool IsTopDown() const { return (m_Descriptor & 0x20) != 0; }
	bool IsRightToLeft() const { return (m_Descriptor & 0x10) != 0; }
	bool IsRLE() const { return (m_ImageType & 8) != 0; }
	bool IsColorMapped() const { return (m_ImageType & 7) == 1; }
};

// The image format a header's pixels map onto, 0 for none. A format whose pixel size
// differs from the file's pixel depth counts as none, so rows never overrun.
int TGA_Format(const CTGA_Header& _H)
{
	int Format = 0;
	switch (_H.m_ImageType & 7)
	{
	case 1:
		Format = IMAGE_FORMAT_CLUT8;
		break;
	case 2:
		if (_H.m_PixelDepth == 32)
			Format = (_H.AlphaBits() == 8 || _H.AlphaBits() == 0) ? IMAGE_FORMAT_RGBA32 : 0;
		else if (_H.m_PixelDepth == 16)
			Format = (_H.AlphaBits() == 1) ? IMAGE_FORMAT_RGBA5551 : (_H.AlphaBits() == 0) ? IMAGE_FORMAT_RGB555 : 0;
		else if (_H.m_PixelDepth == 24)
			Format = (_H.AlphaBits() == 0) ? IMAGE_FORMAT_RGB24 : 0;
		break;
	case 3:
		Format = IMAGE_FORMAT_GRAY8;
		break;
	default:
		break;
	}
	if (Format && CImage::Format2PixelSize(Format) * 8 != _H.m_PixelDepth)
		Format = 0;
	return Format;
}

// Reads the header and checks the image type, depth and orientation (messages from
// "Read" or "ReadInfo").
void TGA_ReadCheckedHeader(CCFile& _File, CTGA_Header& _H, const CStr& _FileName, const char* _pFunction)
{
	_H.Read(_File, _FileName, _pFunction);
	int Type = _H.m_ImageType;
	if (Type != 1 && Type != 2 && Type != 3 && Type != 9 && Type != 10 && Type != 11)
		ThrowError_static(_pFunction, "Unsupported Targa format.");
	int Depth = _H.m_PixelDepth;
	if ((Type & 7) == 3 ? Depth != 8 : (Depth != 8 && Depth != 16 && Depth != 24 && Depth != 32))
		ThrowError_static(_pFunction, "Unsupported color depth.");
	if (_H.IsRightToLeft())
		ThrowError_static(_pFunction, "X-flipped file format not supported.");
}

// Reads a 256-entry, 24-bit colour map (blue, green, red) into the palette (alpha 0).
void TGA_ReadColorMap(CCFile& _File, CImagePalette* _pPalette, const CStr& _FileName, const char* _pFunction)
{
	uint8 lBytes[768];
	NImageIO::ReadExact(_File, lBytes, 768, _FileName, _pFunction);
	CPixel32 lColors[256];
	for (int i = 0; i < 256; i++)
		lColors[i] = CPixel32(lBytes[i * 3 + 2], lBytes[i * 3 + 1], lBytes[i * 3 + 0], 0);
	if (_pPalette)
		_pPalette->SetPalette(lColors, 0, 256);
}

// Everything Read needs to know before it makes the image, checked the same way for
// ReadInfo: the header, the format, the identification field and colour map, and
// whether the pixel data can fill the picture. Leaves the file at the 768-byte colour
// map when one is to be loaded (*_pbLoadMap), else at the pixel data.
int TGA_Examine(CCFile& _File, CTGA_Header& _H, bool* _pbLoadMap, const CStr& _FileName, const char* _pFunction)
{
	TGA_ReadCheckedHeader(_File, _H, _FileName, _pFunction);
	int Format = TGA_Format(_H);
	if (!Format)
		ThrowError_static(_pFunction, "Unsupported color depth.");
	const int PS = CImage::Format2PixelSize(Format);

	NImageIO::SkipExact(_File, _H.m_IDLength, _FileName, _pFunction);
	bool bLoadMap = false;
	if (_H.m_ColorMapType == 1)
	{
		if (_H.IsColorMapped())
		{
			if (_H.m_ColorMapLength != 256 || _H.m_ColorMapBits != 24)
				ThrowError_static(_pFunction, "Unsupported colormap type.");
			bLoadMap = true;
		}
		else
			NImageIO::SkipExact(_File, int64(_H.m_ColorMapLength) * ((_H.m_ColorMapBits + 7) / 8), _FileName, _pFunction);
	}
	else if (_H.m_ColorMapType != 0)
		ThrowError_static(_pFunction, "Unsupported colormap type.");

	// The pixel data must be able to fill the picture (a run-length packet of 1 + PS
	// bytes gives at most 128 pixels).
	int64 Remaining = _File.RemainingBytes() - (bLoadMap ? 768 : 0);
	int64 nPixels = int64(_H.m_Width) * _H.m_Height;
	if (Remaining < 0 || (_H.IsRLE() ? nPixels > ((Remaining + PS) / (1 + PS)) * 128 : nPixels * PS > Remaining))
		ThrowError_static(_pFunction, CStr("%s: pixel data ends before the %dx%d picture is complete.", NameOf(_FileName),
			int(_H.m_Width), int(_H.m_Height)).Str());
	*_pbLoadMap = bLoadMap;
	return Format;
}

// Decoder of the run-length stream, one picture row at a time: the input is read in
// blocks, and a packet may run across rows (its rest is kept for the next row).
class CTGA_RLEReader
{
	CCFile& m_File;
	const CStr& m_FileName;
	const size_t m_PixelSize;
	uint8 m_lBuffer[65536];
	size_t m_nBuffer = 0;
	size_t m_iBuffer = 0;
	size_t m_nLeft = 0;     // pixels left in the packet under way
	bool m_bRepeat = false; // repeat packet (its pixel in m_lPixel) or raw packet
	uint8 m_lPixel[4];

	[[noreturn]] void Truncated()
	{
		ThrowError_static("Read", CStr("%s: run-length data ends before the picture is complete.", NameOf(m_FileName)).Str());
	}
	// Copies _n input bytes to _pDst, refilling the block as needed.
	void Take(uint8* _pDst, size_t _n)
	{
		while (_n)
		{
			if (m_iBuffer >= m_nBuffer)
			{
				int64 Left = m_File.RemainingBytes();
				if (Left <= 0)
					Truncated();
				m_nBuffer = size_t(Left < int64(sizeof(m_lBuffer)) ? Left : int64(sizeof(m_lBuffer)));
				m_File.Read(m_lBuffer, mint(m_nBuffer));
				m_iBuffer = 0;
			}
			size_t n = m_nBuffer - m_iBuffer;
			if (n > _n)
				n = _n;
			memcpy(_pDst, m_lBuffer + m_iBuffer, n);
			m_iBuffer += n;
			_pDst += n;
			_n -= n;
		}
	}

public:
	CTGA_RLEReader(CCFile& _File, const CStr& _FileName, int _PixelSize)
		: m_File(_File), m_FileName(_FileName), m_PixelSize(size_t(_PixelSize))
	{
	}

	// Decodes the next _nPixels pixels into _pRow.
	void Row(uint8* _pRow, size_t _nPixels)
	{
		const size_t PS = m_PixelSize;
		while (_nPixels)
		{
			if (!m_nLeft)
			{
				uint8 h;
				Take(&h, 1);
				m_nLeft = size_t(h & 0x7f) + 1;
				m_bRepeat = (h & 0x80) != 0;
				if (m_bRepeat)
					Take(m_lPixel, PS);
			}
			size_t n = m_nLeft < _nPixels ? m_nLeft : _nPixels;
			if (m_bRepeat)
			{
				if (PS == 1)
					memset(_pRow, m_lPixel[0], n);
				else
					for (size_t i = 0; i < n; i++)
						for (size_t c = 0; c < PS; c++)
							_pRow[i * PS + c] = m_lPixel[c];
			}
			else
				Take(_pRow, n * PS);
			_pRow += n * PS;
			_nPixels -= n;
			m_nLeft -= n;
		}
	}
};

// Run-length coder of the writer: one continuous pixel stream over all rows.
class CTGA_RLEWriter
{
	int m_PixelSize;
	std::vector<uint8> m_lRaw; // pixels of the raw packet under way
	int m_nRaw = 0;
	uint8 m_lRepeat[4];        // pixel of the repeat packet under way
	int m_nRepeat = 0;

public:
	std::vector<uint8> m_lOut;

	explicit CTGA_RLEWriter(int _PixelSize) : m_PixelSize(_PixelSize), m_lRaw(size_t(_PixelSize) * 128) {}

	void FlushRaw(int _nPixels)
	{
		if (_nPixels <= 0)
			return;
		m_lOut.push_back(uint8(_nPixels - 1));
		m_lOut.insert(m_lOut.end(), m_lRaw.begin(), m_lRaw.begin() + size_t(_nPixels) * m_PixelSize);
	}
	void FlushRepeat()
	{
		if (m_nRepeat <= 0)
			return;
		m_lOut.push_back(uint8((m_nRepeat - 1) | 0x80));
		m_lOut.insert(m_lOut.end(), m_lRepeat, m_lRepeat + m_PixelSize);
		m_nRepeat = 0;
	}
	void Add(const uint8* _pPixel)
	{
		size_t PS = size_t(m_PixelSize);
		if (m_nRepeat)
		{
			if (memcmp(_pPixel, m_lRepeat, PS) == 0)
			{
				if (++m_nRepeat == 128)
					FlushRepeat();
				return;
			}
			FlushRepeat();
		}
		if (m_nRaw && memcmp(_pPixel, &m_lRaw[size_t(m_nRaw - 1) * PS], PS) == 0)
		{
			// The earlier pixel leaves the raw packet and starts a repeat packet.
			FlushRaw(m_nRaw - 1);
			m_nRaw = 0;
			memcpy(m_lRepeat, _pPixel, PS);
			m_nRepeat = 2;
			if (m_nRepeat == 128)
				FlushRepeat();
			return;
		}
		memcpy(&m_lRaw[size_t(m_nRaw) * PS], _pPixel, PS);
		if (++m_nRaw == 128)
		{
			FlushRaw(m_nRaw);
			m_nRaw = 0;
		}
	}
	void Finish()
	{
		FlushRepeat();
		FlushRaw(m_nRaw);
		m_nRaw = 0;
	}
};
} // namespace

spCImage CImageIO_TGA::ReadInfo(const CStr& _FileName)
{
	CCFile File;
	File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
	CTGA_Header H;
	bool bLoadMap;
	int Format = TGA_Examine(File, H, &bLoadMap, _FileName, "ReadInfo");
	File.Close();
	return NImageIO::VirtualImage(H.m_Width, H.m_Height, Format);
}

void CImageIO_TGA::Read(const CRct& _Rect, const CStr& _FileName, CImage* _pImage, int _MemModel)
{
	if (!_pImage)
		ThrowError("Read", "No destination image.");
	CCFile File;
	File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
	CTGA_Header H;
	bool bLoadMap;
	int Format = TGA_Examine(File, H, &bLoadMap, _FileName, "Read");
	const int PS = CImage::Format2PixelSize(Format);
	const int FileW = H.m_Width;
	const int FileH = H.m_Height;

	// The rectangle, measured from the top-left corner of the picture; the image takes
	// its size and the part outside the picture stays 0.
	int x0, y0, w, h;
	NImageIO::ResolveRect(_Rect, FileW, FileH, false, x0, y0, w, h, _FileName, "Read");

	_pImage->Create(w, h, Format, _MemModel);
	if (bLoadMap)
	{
		spCImagePalette spPal = _pImage->GetPalette();
		TGA_ReadColorMap(File, spPal, _FileName, "Read");
	}

	// Picture rows in storage order go straight into their image rows (top-down files
	// store row 0 first, bottom-up files the last row first); the part of the
	// rectangle outside the picture is 0.
	const size_t RowBytes = size_t(FileW) * PS;
	std::unique_ptr<uint8[]> spRow(new (std::nothrow) uint8[RowBytes + 1]);
	if (!spRow)
		ThrowMemError("Read");
	const bool bInside = int64(x0) + w <= FileW && int64(y0) + h <= FileH;
	if (!bInside)
	{
		std::unique_ptr<uint8[]> spZero(new (std::nothrow) uint8[size_t(w) * PS]());
		if (!spZero)
			ThrowMemError("Read");
		for (int iy = 0; iy < h; iy++)
			_pImage->SetRAWData(CPnt(0, iy), w * PS, spZero.get());
	}
	const int nCopy = (x0 < FileW) ? ((w < FileW - x0) ? w : FileW - x0) : 0;
	auto PlaceRow = [&](int _FileRow) {
		int64 py = H.IsTopDown() ? _FileRow : int64(FileH) - 1 - _FileRow;
		if (py >= y0 && py < int64(y0) + h && nCopy > 0)
			_pImage->SetRAWData(CPnt(0, int(py - y0)), nCopy * PS, spRow.get() + size_t(x0) * PS);
	};
	if (H.IsRLE())
	{
		std::unique_ptr<CTGA_RLEReader> spRLE(new (std::nothrow) CTGA_RLEReader(File, _FileName, PS));
		if (!spRLE)
			ThrowMemError("Read");
		for (int r = 0; r < FileH; r++)
		{
			spRLE->Row(spRow.get(), size_t(FileW));
			PlaceRow(r);
		}
	}
	else
	{
		// Only the file rows the rectangle needs are read.
		const int32 DataPos = File.Pos();
		for (int iy = 0; iy < h; iy++)
		{
			int64 py = int64(y0) + iy;
			if (py >= FileH || nCopy <= 0)
				continue;
			int64 FileRow = H.IsTopDown() ? py : FileH - 1 - py;
			File.Seek(int32(DataPos + FileRow * int64(RowBytes)));
			File.Read(spRow.get(), mint(RowBytes));
			PlaceRow(int(FileRow));
		}
	}
	File.Close();
}

void CImageIO_TGA::Write(const CRct& _Rect, const CStr& _FileName, CImage* _pImage)
{
	if (!_pImage)
		ThrowError("Write", "No source image.");
	CTGA_Header H;
	memset(&H, 0, sizeof(H));
	int Format = _pImage->GetFormat();
	switch (Format)
	{
	case IMAGE_FORMAT_GRAY8:
		H.m_ImageType = 11;
		H.m_PixelDepth = 8;
		H.m_Descriptor = 0x20;
		break;
	case IMAGE_FORMAT_CLUT8:
		H.m_ImageType = 9;
		H.m_ColorMapType = 1;
		H.m_ColorMapLength = 256;
		H.m_ColorMapBits = 24;
		H.m_PixelDepth = 8;
		H.m_Descriptor = 0x20;
		break;
	case IMAGE_FORMAT_RGB565: // converted to 5-5-5 row by row
	case IMAGE_FORMAT_RGB555:
		H.m_ImageType = 10;
		H.m_PixelDepth = 16;
		H.m_Descriptor = 0x20;
		break;
	case IMAGE_FORMAT_RGBA5551:
		H.m_ImageType = 10;
		H.m_PixelDepth = 16;
		H.m_Descriptor = 0x21;
		break;
	case IMAGE_FORMAT_RGB24:
		H.m_ImageType = 10;
		H.m_PixelDepth = 24;
		H.m_Descriptor = 0x20;
		break;
	case IMAGE_FORMAT_RGB32:
	case IMAGE_FORMAT_RGBA32:
		H.m_ImageType = 10;
		H.m_PixelDepth = 32;
		H.m_Descriptor = 0x28;
		break;
	default:
		ThrowError("Write", CStr("Unsupported color depth: %s", CImage::GetFormatName(Format)).Str());
	}
	const int PS = H.m_PixelDepth / 8;

	int x0 = 0, y0 = 0, w = _pImage->GetWidth(), h = _pImage->GetHeight();
	if (_Rect.x1 >= 1)
	{
		x0 = _Rect.x0;
		y0 = _Rect.y0;
		w = _Rect.GetWidth();
		h = _Rect.GetHeight();
	}
	if (w < 0 || h < 0 || w > 65535 || h > 65535)
		ThrowError("Write", CStr("%s: a Targa file cannot hold a %dx%d picture.", NameOf(_FileName), w, h).Str());
	H.m_Width = uint16(w);
	H.m_Height = uint16(h);

	std::unique_ptr<uint8[]> spRow(new (std::nothrow) uint8[size_t(w) * PS + 16]);
	std::unique_ptr<uint8[]> spConv(new (std::nothrow) uint8[(Format == IMAGE_FORMAT_RGB565) ? size_t(w) * PS + 16 : 1]);
	if (!spRow || !spConv)
		ThrowMemError("Write");

	CCFile File;
	File.Open(_FileName, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
	H.Write(File);
	if (Format == IMAGE_FORMAT_CLUT8)
	{
		CPixel32 lColors[256];
		for (int i = 0; i < 256; i++)
			lColors[i] = CPixel32(i, i, i, 0);
		spCImagePalette spPal = _pImage->GetPalette();
		if (spPal)
			spPal->GetPalette(lColors, 0, 256);
		uint8 lBytes[768];
		for (int i = 0; i < 256; i++)
		{
			lBytes[i * 3 + 0] = uint8(lColors[i].GetB());
			lBytes[i * 3 + 1] = uint8(lColors[i].GetG());
			lBytes[i * 3 + 2] = uint8(lColors[i].GetR());
		}
		File.Write(lBytes, mint(768));
	}

	CTGA_RLEWriter Coder(PS);
	for (int y = 0; y < h; y++)
	{
		memset(spRow.get(), 0, size_t(w) * PS);
		_pImage->GetRAWData(CPnt(x0, y0 + y), w * PS, spRow.get());
		if (Format == IMAGE_FORMAT_RGB565)
		{
			CImage::ConvertPixelArray(spRow.get(), spConv.get(), IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGB555, w, nullptr);
			memcpy(spRow.get(), spConv.get(), size_t(w) * PS);
		}
		for (int x = 0; x < w; x++)
			Coder.Add(spRow.get() + size_t(x) * PS);
		if (Coder.m_lOut.size() >= 65536)
		{
			File.Write(Coder.m_lOut.data(), mint(Coder.m_lOut.size()));
			Coder.m_lOut.clear();
		}
	}
	Coder.Finish();
	if (!Coder.m_lOut.empty())
		File.Write(Coder.m_lOut.data(), mint(Coder.m_lOut.size()));
	File.Close();
}

void CImageIO_TGA::ReadPalette(const CStr& _FileName, CImagePalette* _pPalette)
{
	if (!_pPalette)
		ThrowError("ReadPalette", "No palette.");
	CCFile File;
	File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
	CTGA_Header H;
	H.Read(File, _FileName, "ReadPalette");
	NImageIO::SkipExact(File, H.m_IDLength, _FileName, "ReadPalette");
	if (H.m_ColorMapType != 1)
		ThrowError("ReadPalette", "Targa palette is missing.");
	if (H.IsColorMapped())
	{
		if (H.m_ColorMapLength != 256 || H.m_ColorMapBits != 24)
			ThrowError("ReadPalette", "Unsupported colormap type.");
		TGA_ReadColorMap(File, _pPalette, _FileName, "ReadPalette");
	}
	File.Close();
}
