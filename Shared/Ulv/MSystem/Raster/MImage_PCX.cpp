// PCX files: reading run-length-coded 8-bit (with the 256-colour palette at the end)
// and 24-bit (three planes) pictures, whole or a rectangle, reading their palette,
// and writing 1-byte and 3-byte images.
//
// PCX files come from outside: the header's sizes are checked against the line
// length and the bytes the file holds before any image is allocated, and the decoder
// never writes past its line buffer, so a truncated or forged file raises a
// CCException naming the file.
#include "Raster/MImage.h"
#include "Raster/MImageIO_Util.h"
#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

using NImageIO::NameOf;

namespace
{
// The 128-byte PCX header (the fields the system uses).
class CPCX_Header
{
public:
	uint8 m_Manufacturer = 0;
	uint8 m_Version = 0;
	uint8 m_Encoding = 0;
	uint8 m_BitsPerPixel = 0;
	uint16 m_XMin = 0, m_YMin = 0, m_XMax = 0, m_YMax = 0;
	uint16 m_HDpi = 0, m_VDpi = 0;
	uint8 m_Reserved = 0;
	uint8 m_nPlanes = 0;
	uint16 m_BytesPerLine = 0;
	uint16 m_PaletteInfo = 0;
	uint16 m_HScreenSize = 0, m_VScreenSize = 0;

	void Read(CCFile& _File, const CStr& _FileName, const char* _pFunction)
	{
		uint8 b[128];
		NImageIO::ReadExact(_File, b, 128, _FileName, _pFunction);
		m_Manufacturer = b[0];
		m_Version = b[1];
		m_Encoding = b[2];
		m_BitsPerPixel = b[3];
		m_XMin = MRTC_LoadLE16(b + 4);
		m_YMin = MRTC_LoadLE16(b + 6);
		m_XMax = MRTC_LoadLE16(b + 8);
		m_YMax = MRTC_LoadLE16(b + 10);
		m_HDpi = MRTC_LoadLE16(b + 12);
		m_VDpi = MRTC_LoadLE16(b + 14);
		m_Reserved = b[64];
		m_nPlanes = b[65];
		m_BytesPerLine = MRTC_LoadLE16(b + 66);
		m_PaletteInfo = MRTC_LoadLE16(b + 68);
		m_HScreenSize = MRTC_LoadLE16(b + 70);
		m_VScreenSize = MRTC_LoadLE16(b + 72);
	}

	void Write(CCFile& _File) const
	{
		uint8 b[128];
		memset(b, 0, sizeof(b));
		b[0] = m_Manufacturer;
		b[1] = m_Version;
		b[2] = m_Encoding;
		b[3] = m_BitsPerPixel;
		MRTC_StoreLE16(b + 4, m_XMin);
		MRTC_StoreLE16(b + 6, m_YMin);
		MRTC_StoreLE16(b + 8, m_XMax);
		MRTC_StoreLE16(b + 10, m_YMax);
		MRTC_StoreLE16(b + 12, m_HDpi);
		MRTC_StoreLE16(b + 14, m_VDpi);
		b[64] = m_Reserved;
		b[65] = m_nPlanes;
		MRTC_StoreLE16(b + 66, m_BytesPerLine);
		MRTC_StoreLE16(b + 68, m_PaletteInfo);
		MRTC_StoreLE16(b + 70, m_HScreenSize);
		MRTC_StoreLE16(b + 72, m_VScreenSize);
		_File.Write(b, mint(128));
	}

	// Picture size; negative when the maxima lie below the minima.
	int Width() const { return int(m_XMax) - int(m_XMin) + 1; }
	int Height() const { return int(m_YMax) - int(m_YMin) + 1; }
	int Depth() const { return int(m_BitsPerPixel) * int(m_nPlanes); }
};

// Reads the header and checks manufacturer, version and encoding.
void PCX_ReadCheckedHeader(CCFile& _File, CPCX_Header& _H, const CStr& _FileName, const char* _pFunction)
{
	_H.Read(_File, _FileName, _pFunction);
	if (_H.m_Manufacturer != 10)
		ThrowError_static(_pFunction, "Not a PCX file.");
	if (_H.m_Version != 5)
		ThrowError_static(_pFunction, "Unsupported PCX version.");
	if (_H.m_Encoding != 1)
		ThrowError_static(_pFunction, "Unsupported PCX encoding.");
}

int PCX_Format(const CPCX_Header& _H)
{
	if (_H.Depth() == 8)
		return IMAGE_FORMAT_CLUT8;
	if (_H.Depth() == 24)
		return IMAGE_FORMAT_RGB24;
	return 0;
}

// Loads the 256-colour palette behind the marker byte 12, 769 bytes before the end.
// Returns false when the marker is missing.
bool PCX_ReadPaletteBlock(CCFile& _File, CImagePalette* _pPalette)
{
	int32 Length = _File.Length();
	if (Length < 128 + 769)
		return false;
	_File.Seek(Length - 769);
	uint8 Marker = 0;
	_File.Read(Marker);
	if (Marker != 12)
		return false;
	uint8 lBytes[768];
	_File.Read(lBytes, mint(768));
	CPixel32 lColors[256];
	for (int i = 0; i < 256; i++)
		lColors[i] = CPixel32(lBytes[i * 3 + 0], lBytes[i * 3 + 1], lBytes[i * 3 + 2], 0);
	if (_pPalette)
		_pPalette->SetPalette(lColors, 0, 256);
	return true;
}

// Byte source over the pixel data, read in chunks.
class CPCX_Input
{
	CCFile& m_File;
	std::unique_ptr<uint8[]> m_spChunk;
	int m_ChunkSize;
	int m_nInChunk = 0;
	int m_iChunk = 0;
	int m_BytesPerLine, m_Width, m_Height;

public:
	CPCX_Input(CCFile& _File, int _ChunkSize, int _BytesPerLine, int _Width, int _Height)
		: m_File(_File), m_ChunkSize(_ChunkSize), m_BytesPerLine(_BytesPerLine), m_Width(_Width), m_Height(_Height)
	{
		m_spChunk.reset(new (std::nothrow) uint8[size_t(_ChunkSize)]);
		if (!m_spChunk)
			ThrowMemError_static("Read");
	}
	uint8 Get()
	{
		if (m_iChunk >= m_nInChunk)
		{
			int64 Left = m_File.RemainingBytes();
			if (Left <= 0)
				ThrowError_static("Read", CStr("Unexpected end of file. (File pos: %d %d %d %d %d)", m_File.Pos(),
					m_BytesPerLine, m_Width, m_Height, m_File.Length()).Str());
			m_nInChunk = (Left < m_ChunkSize) ? int(Left) : m_ChunkSize;
			m_File.Read(m_spChunk.get(), mint(m_nInChunk));
			m_iChunk = 0;
		}
		return m_spChunk[m_iChunk++];
	}
};

// Run-length coder of the writer for one plane line of _n bytes.
void PCX_EncodePlane(std::vector<uint8>& _lOut, const uint8* _pSrc, int _Stride, int _n)
{
	int i = 0;
	while (i < _n)
	{
		uint8 v = _pSrc[size_t(i) * _Stride];
		int Run = 1;
		while (i + Run < _n && Run < 63 && _pSrc[size_t(i + Run) * _Stride] == v)
			Run++;
		if (Run > 1 || (v & 0xC0) == 0xC0)
		{
			_lOut.push_back(uint8(0xC0 | Run));
			_lOut.push_back(v);
		}
		else
			_lOut.push_back(v);
		i += Run;
	}
}
} // namespace

spCImage CImageIO_PCX::ReadInfo(const CStr& _FileName)
{
	CCFile File;
	File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
	CPCX_Header H;
	PCX_ReadCheckedHeader(File, H, _FileName, "ReadInfo");
	File.Close();
	if (H.Width() <= 0 || H.Height() <= 0)
		ThrowError("ReadInfo", CStr("%s: invalid PCX picture size %dx%d.", NameOf(_FileName), H.Width(), H.Height()).Str());
	return NImageIO::VirtualImage(H.Width(), H.Height(), PCX_Format(H));
}

void CImageIO_PCX::Read(const CRct& _Rect, const CStr& _FileName, CImage* _pImage, int _MemModel)
{
	if (!_pImage)
		ThrowError("Read", "No destination image.");
	CCFile File;
	File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
	CPCX_Header H;
	PCX_ReadCheckedHeader(File, H, _FileName, "Read");

	const int PicW = H.Width();
	const int PicH = H.Height();
	const int BPL = H.m_BytesPerLine;
	if (PicW <= 0 || PicH <= 0)
		ThrowError("Read", CStr("%s: invalid PCX picture size %dx%d.", NameOf(_FileName), PicW, PicH).Str());

	// The rectangle, clamped so that it ends inside the picture.
	int x0 = 0, y0 = 0, w = PicW, h = PicH;
	if (_Rect.x1 >= 1)
	{
		x0 = _Rect.x0;
		y0 = _Rect.y0;
		w = _Rect.GetWidth();
		h = _Rect.GetHeight();
		if (x0 < 0 || y0 < 0 || x0 >= PicW || y0 >= PicH || w <= 0 || h <= 0)
			ThrowError("Read", CStr("%s: rectangle (%d, %d, %d, %d) lies outside the %dx%d picture.", NameOf(_FileName),
				_Rect.x0, _Rect.y0, _Rect.x1, _Rect.y1, PicW, PicH).Str());
		if (w > PicW - x0)
			w = PicW - x0;
		if (h > PicH - y0)
			h = PicH - y0;
	}

	// Only 8-bit (one plane) and 24-bit (three planes of 8 bits) pictures are read.
	int Format = PCX_Format(H);
	if (!Format || (Format == IMAGE_FORMAT_RGB24 && (H.m_BitsPerPixel != 8 || H.m_nPlanes != 3)))
		ThrowError("Read", "Unsupported color depth.");
	// Every plane line must hold the picture's width, and the data must be able to
	// decode into the lines that are needed, before the image is made.
	int nPlanes = (Format == IMAGE_FORMAT_RGB24) ? 3 : 1;
	if (BPL < PicW)
		ThrowError("Read", CStr("%s: PCX line of %d bytes is shorter than the picture width %d.", NameOf(_FileName), BPL,
			PicW).Str());
	int64 NeededBytes = int64(y0 + h) * BPL * nPlanes;
	int64 DataBytes = int64(File.Length()) - 128;
	if (NeededBytes > ((DataBytes + 1) / 2) * 63)
		ThrowError("Read", CStr("Unexpected end of file. (File pos: %d %d %d %d %d)", File.Length(), BPL, w, h,
			File.Length()).Str());

	_pImage->Create(w, h, Format, _MemModel);
	if (Format == IMAGE_FORMAT_CLUT8)
	{
		spCImagePalette spPal = _pImage->GetPalette();
		if (!PCX_ReadPaletteBlock(File, spPal))
			ThrowError("Read", "PCX palette is missing.");
	}
	File.Seek(128);

	const int PS = nPlanes;
	std::unique_ptr<uint8[]> spLine(new (std::nothrow) uint8[size_t(BPL) * PS + 1]());
	if (!spLine)
		ThrowMemError("Read");
	CPCX_Input Input(File, 2 * BPL * nPlanes > 0 ? 2 * BPL * nPlanes : 2, BPL, w, h);

	for (int Line = 0; Line < y0 + h; Line++)
	{
		for (int Plane = 0; Plane < nPlanes; Plane++)
		{
			// Planes come red, green, blue; pixels are stored blue, green, red.
			uint8* pDst = spLine.get() + ((nPlanes == 3) ? (2 - Plane) : 0);
			int n = 0;
			while (n < BPL)
			{
				uint8 b = Input.Get();
				int Count = 1;
				if (b >= 0xC0)
				{
					Count = b & 0x3F;
					b = Input.Get();
				}
				// A run is cut at the end of its line.
				if (Count > BPL - n)
					Count = BPL - n;
				for (int i = 0; i < Count; i++, n++)
					pDst[size_t(n) * PS] = b;
			}
		}
		if (Line >= y0)
			_pImage->SetRAWData(CPnt(0, Line - y0), w * PS, spLine.get() + size_t(x0) * PS);
	}
	File.Close();
}

void CImageIO_PCX::Write(const CRct& _Rect, const CStr& _FileName, CImage* _pImage)
{
	if (!_pImage)
		ThrowError("Write", "No source image.");
	int PS = _pImage->GetPixelSize();
	if (PS != 1 && PS != 3)
		ThrowError("Write", "Unsupported color depth.");

	int x0 = 0, y0 = 0, w = _pImage->GetWidth(), h = _pImage->GetHeight();
	if (_Rect.x1 >= 1)
	{
		x0 = _Rect.x0;
		y0 = _Rect.y0;
		w = _Rect.GetWidth();
		h = _Rect.GetHeight();
	}
	if (w <= 0 || h <= 0 || w > 65535 || h > 65535)
		ThrowError("Write", CStr("%s: a PCX file cannot hold a %dx%d picture.", NameOf(_FileName), w, h).Str());

	CPCX_Header H;
	H.m_Manufacturer = 10;
	H.m_Version = 5;
	H.m_Encoding = 1;
	H.m_BitsPerPixel = 8;
	H.m_XMax = uint16(w - 1);
	H.m_YMax = uint16(h - 1);
	H.m_nPlanes = uint8(PS);
	int BPL = (w + 1) & ~1;
	H.m_BytesPerLine = uint16(BPL);
	H.m_PaletteInfo = 1;

	std::unique_ptr<uint8[]> spRow(new (std::nothrow) uint8[size_t(w) * PS + 16]);
	if (!spRow)
		ThrowMemError("Write");
	std::vector<uint8> lOut;

	CCFile File;
	File.Open(_FileName, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
	H.Write(File);
	for (int y = 0; y < h; y++)
	{
		memset(spRow.get(), 0, size_t(w) * PS);
		_pImage->GetRAWData(CPnt(x0, y0 + y), w * PS, spRow.get());
		lOut.clear();
		for (int Plane = 0; Plane < PS; Plane++)
		{
			// 3-byte pixels go out as planes of byte 2, byte 1, byte 0.
			int Offset = (PS == 3) ? 2 - Plane : 0;
			PCX_EncodePlane(lOut, spRow.get() + Offset, PS, w);
			if (BPL > w)
				lOut.push_back(0);
		}
		File.Write(lOut.data(), mint(lOut.size()));
	}
	if (PS == 1)
	{
		// An image without a palette is written with the grey ramp.
		CPixel32 lColors[256];
		for (int i = 0; i < 256; i++)
			lColors[i] = CPixel32(i, i, i, 0);
		spCImagePalette spPal = _pImage->GetPalette();
		if (spPal)
			spPal->GetPalette(lColors, 0, 256);
		uint8 lBytes[769];
		lBytes[0] = 12;
		for (int i = 0; i < 256; i++)
		{
			lBytes[1 + i * 3 + 0] = uint8(lColors[i].GetR());
			lBytes[1 + i * 3 + 1] = uint8(lColors[i].GetG());
			lBytes[1 + i * 3 + 2] = uint8(lColors[i].GetB());
		}
		File.Write(lBytes, mint(769));
	}
	File.Close();
}

void CImageIO_PCX::ReadPalette(const CStr& _FileName, CImagePalette* _pPalette)
{
	if (!_pPalette)
		ThrowError("ReadPalette", "No palette.");
	CCFile File;
	File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
	CPCX_Header H;
	H.Read(File, _FileName, "ReadPalette");
	if (H.Depth() != 8 || !PCX_ReadPaletteBlock(File, _pPalette))
		ThrowError("ReadPalette", "PCX palette is missing.");
	File.Close();
}
