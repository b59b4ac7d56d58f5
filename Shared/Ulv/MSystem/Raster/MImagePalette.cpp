// CImagePalette: colour entries, nearest-colour queries through the octree quantizer
// (built on the first query and rebuilt after the entries change), and the shade and
// blend lookup tables, each built once on request and kept until the palette dies.
#include "Raster/MImagePalette.h"
#include "Raster/MImage.h"
#include "Raster/MImage_Quantize.h"
#include "MRTC_Exception.h"
#include "MDA_MemoryManager.h"

#include <algorithm>
#include <cstring>

// Stores packed 32-bit colours and derives a nearest-colour index and lookup tables from them.
// Changing the entries through SetPalette or Read only clears m_bQuantizeValid; the next query
// goes through UpdateQuantizer, which rebuilds the octree before it answers. GetAcceleratorTable
// shades or mixes the source palette's entries and, for 8-bit output, asks the destination palette
// for each nearest index, so a table request can also trigger that palette's quantizer build.
MRTC_IMPLEMENT_UNREGISTERED(CImagePalette, CReferenceCount);

namespace
{
	// Largest entry count a palette accepts.
	constexpr int PALETTE_MAX_COLORS = 65536;

	// Each of the four channels times _f, truncated toward zero and clamped at 255.
	CPixel32 ScaleColor(CPixel32 _c, fp32 _f)
	{
		uint32 Result = 0;
		for (int Shift = 0; Shift < 32; Shift += 8)
		{
			fp32 v = fp32((_c.m_Pixel >> Shift) & 255) * _f;
			int i = int(v);
			// The clamps keep a channel within its eight bits; a larger value would spill into the
			// next channel when shifted back.
			if (i > 255)
				i = 255;
			if (i < 0)
				i = 0;
			Result |= uint32(i) << Shift;
		}
		return CPixel32(Result);
	}

	// Channel-wise sum, each channel clamped at 255.
	CPixel32 AddColor(CPixel32 _a, CPixel32 _b)
	{
		uint32 Result = 0;
		for (int Shift = 0; Shift < 32; Shift += 8)
		{
			// Summed outside the packed word, so a carry (up to 510) cannot reach the neighbouring
			// channel before the clamp.
			uint32 v = ((_a.m_Pixel >> Shift) & 255) + ((_b.m_Pixel >> Shift) & 255);
			Result |= std::min(v, uint32(255)) << Shift;
		}
		return CPixel32(Result);
	}

	// Red, green and blue plus _k, each clamped at 255; alpha 0.
	CPixel32 LightenColor(CPixel32 _c, int _k)
	{
		// Only the upper bound is checked, so _k must not be negative; ShadeColor passes 0..123.
		int r = std::min(_c.GetR() + _k, 255);
		int g = std::min(_c.GetG() + _k, 255);
		int b = std::min(_c.GetB() + _k, 255);
		return CPixel32(r, g, b, 0);
	}

	// Colour of row _Row (light level 0..63) of the shade table for one entry.
	CPixel32 ShadeColor(CPixel32 _c, int _Row)
	{
		// Rows 0..32 scale by _Row/32: row 0 is black, row 16 half brightness, row 32 the
		// unchanged colour. Later rows add a constant instead: row 33 adds 3 and row 63 adds
		// int(31 * 3.984375) = 123, which turns a channel of 100 into 223 and one of 200 into 255.
		if (_Row <= 32)
			return ScaleColor(_c, fp32(_Row) * 0.03125f);
		int k = int(fp32(_Row - 32) * 3.984375f);
		return LightenColor(_c, k);
	}
}

CImagePalette::CImagePalette(int _nColors)
	: m_nColors(0), m_pPal(nullptr), m_pQuantize(nullptr), m_bQuantizeValid(false), m_pShadeTable8(nullptr),
	  m_pShadeTable16(nullptr), m_pBlendTable(nullptr)
{
	if (_nColors < 0 || _nColors > PALETTE_MAX_COLORS)
		ThrowError("CImagePalette", CStr("Invalid palette size. (%d)", _nColors).Str());
	// The blend table reads 256 entries whatever m_nColors says, so a smaller palette still needs
	// that many allocated and initialised.
	int nAlloc = std::max(_nColors, 256);
	m_pPal = (CPixel32*)MRTC_GetMemoryManager()->Alloc(umint(nAlloc) * sizeof(CPixel32));
	if (!m_pPal)
		ThrowMemError("-");
	m_nColors = _nColors;
	for (int i = 0; i < nAlloc; i++)
		m_pPal[i] = CPixel32(i & 255, i & 255, i & 255, 0);
}

CImagePalette::~CImagePalette()
{
	// The quantizer comes from new, while the arrays come from the memory manager, so each must be
	// released its own way.
	delete m_pQuantize;
	m_pQuantize = nullptr;
	CDA_MemoryManager* pMM = MRTC_GetMemoryManager();
	pMM->Free(m_pPal);
	pMM->Free(m_pShadeTable8);
	pMM->Free(m_pShadeTable16);
	pMM->Free(m_pBlendTable);
}

void CImagePalette::SetPalette(const CPixel32* _pSrc, int _iFirst, int _nColors)
{
	if (!_pSrc)
		ThrowError("SetPalette", "NULL palette.");
	// A negative start is cut without shifting the source: first -2 with count 5 copies
	// _pSrc[0..2] into entries 0..2.
	int iFirst = std::max(_iFirst, 0);
	// The 64-bit sum keeps a large start plus count from overflowing before it is cut to
	// m_nColors.
	int64 iEnd = std::min(int64(_iFirst) + int64(_nColors), int64(m_nColors));
	for (int64 i = iFirst; i < iEnd; i++)
		m_pPal[i] = _pSrc[i];
	m_bQuantizeValid = false;
}

void CImagePalette::SetPalette(const CImagePalette* _pSrc)
{
	if (!_pSrc)
		ThrowError("SetPalette", "NULL palette.");
	if (_pSrc != this)
	{
		int n = std::min(_pSrc->m_nColors, m_nColors);
		memcpy(m_pPal, _pSrc->m_pPal, sizeof(CPixel32) * umint(std::max(n, 0)));
	}
	m_bQuantizeValid = false;
}

void CImagePalette::GetPalette(CPixel32* _pDest, int _iFirst, int _nColors) const
{
	if (!_pDest)
		ThrowError("GetPalette", "NULL palette.");
	int iFirst = std::max(_iFirst, 0);
	int64 iEnd = std::min(int64(_iFirst) + int64(_nColors), int64(m_nColors));
	for (int64 i = iFirst; i < iEnd; i++)
		_pDest[i] = m_pPal[i];
}

void CImagePalette::Read(const CStr& _FileName)
{
	spCImageIO spIO = ImageIO::GetImageIO(_FileName);
	// Cleared before the read so that a reader that throws midway leaves the index stale, and
	// again afterwards in case a query during the read rebuilt it.
	m_bQuantizeValid = false;
	spIO->ReadPalette(_FileName, this);
	m_bQuantizeValid = false;
}

spCImagePalette CImagePalette::Duplicate()
{
	spCImagePalette spPal = new CImagePalette(256);
	if (!spPal)
		ThrowMemError("Duplicate");
	// Copies at most 256 entries; when this palette has fewer, the rest of the copy keeps the
	// constructor's grey ramp.
	spPal->SetPalette(this);
	return spPal;
}

void CImagePalette::UpdateQuantizer()
{
	if (m_pQuantize && m_bQuantizeValid)
		return;
	if (!m_pQuantize)
	{
		m_pQuantize = new COctreeQuantize;
		if (!m_pQuantize)
			ThrowMemError("GetIndex");
	}
	// The same object is refilled on each rebuild, so the pointer from GetQuantizer stays the
	// same. The flag is set last, so a build that throws is retried on the next query.
	m_pQuantize->BuildFromPalette(m_pPal);
	m_bQuantizeValid = true;
}

int CImagePalette::GetIndex(CPixel32 _Color)
{
	UpdateQuantizer();
	return m_pQuantize->GetIndex(_Color);
}

void CImagePalette::GetIndices(const CPixel32* _pSrc, uint8* _pDest, int _n)
{
	// Tested before the pointers, so an empty run may pass null for both.
	if (_n <= 0)
		return;
	if (!_pSrc || !_pDest)
		ThrowError("GetIndices", "NULL pointer.");
	UpdateQuantizer();
	m_pQuantize->GetIndices(_pSrc, _pDest, _n);
}

COctreeQuantize* CImagePalette::GetQuantizer()
{
	UpdateQuantizer();
	return m_pQuantize;
}

void* CImagePalette::GetAcceleratorTable(int _SrcFormat, int _DestFormat, int _TableType, CImagePalette* _pDestPal)
{
	if (_SrcFormat != IMAGE_FORMAT_CLUT8)
		ThrowError("GetAcceleratorTable", "Unsupported source format.");
	if (_DestFormat != IMAGE_FORMAT_CLUT8 && _DestFormat != IMAGE_FORMAT_RGB565)
		ThrowError("GetAcceleratorTable", "Unsupported destination format.");
	if (_DestFormat == IMAGE_FORMAT_RGB565 ? _TableType != IMAGE_PALETTE_TABLE_SHADE
										  : (_TableType != IMAGE_PALETTE_TABLE_SHADE && _TableType != IMAGE_PALETTE_TABLE_BLEND))
		ThrowError("GetAcceleratorTable", "Unsupported table type.");
	if (_DestFormat == IMAGE_FORMAT_CLUT8 && !_pDestPal)
		ThrowError("GetAcceleratorTable", "NULL destination palette.");

	CDA_MemoryManager* pMM = MRTC_GetMemoryManager();
	int nColumns = std::min(m_nColors, 256);

	if (_DestFormat == IMAGE_FORMAT_RGB565)
	{
		if (!m_pShadeTable16)
		{
			uint16* pTable = (uint16*)pMM->Alloc(64 * 256 * sizeof(uint16));
			if (!pTable)
				ThrowMemError("GetAcceleratorTable");
			// Columns past the palette's entry count are not computed below and stay 0.
			memset(pTable, 0, 64 * 256 * sizeof(uint16));
			for (int r = 0; r < 64; r++)
				for (int i = 0; i < nColumns; i++)
				{
					CPixel32 c = ShadeColor(m_pPal[i], r);
					// Packs five, six and five bits with red on top: (255, 128, 8) becomes 0xFC01.
					pTable[r * 256 + i] = uint16(((c.GetR() >> 3) << 11) | ((c.GetG() >> 2) << 5) | (c.GetB() >> 3));
				}
			m_pShadeTable16 = pTable;
		}
		return m_pShadeTable16;
	}

	if (_TableType == IMAGE_PALETTE_TABLE_SHADE)
	{
		if (!m_pShadeTable8)
		{
			uint8* pTable = (uint8*)pMM->Alloc(64 * 256);
			if (!pTable)
				ThrowMemError("GetAcceleratorTable");
			memset(pTable, 0, 64 * 256);
			// GetIndex may build the destination's quantizer and throw; the table is not yet in a
			// member, so the destructor would not free it.
			try
			{
				for (int r = 0; r < 64; r++)
					for (int i = 0; i < nColumns; i++)
						pTable[r * 256 + i] = uint8(_pDestPal->GetIndex(ShadeColor(m_pPal[i], r)));
			}
			catch (...)
			{
				pMM->Free(pTable);
				throw;
			}
			m_pShadeTable8 = pTable;
		}
		return m_pShadeTable8;
	}

	if (!m_pBlendTable)
	{
		uint8* pTable = (uint8*)pMM->Alloc(256 * 256);
		if (!pTable)
			ThrowMemError("GetAcceleratorTable");
		try
		{
			CPixel32 lHalf[256];
			// Halves are truncated before they are added, so white with white gives 127 + 127 =
			// 254 per channel. The sum does not depend on order, which makes entries (a, b) and
			// (b, a) equal.
			for (int i = 0; i < 256; i++)
				lHalf[i] = ScaleColor(m_pPal[i], 0.5f);
			for (int a = 0; a < 256; a++)
				for (int b = 0; b < 256; b++)
					pTable[a * 256 + b] = uint8(_pDestPal->GetIndex(AddColor(lHalf[b], lHalf[a])));
		}
		catch (...)
		{
			pMM->Free(pTable);
			throw;
		}
		// Published only when complete, so a failed build leaves the member null and the next
		// request starts again.
		m_pBlendTable = pTable;
	}
	return m_pBlendTable;
}
