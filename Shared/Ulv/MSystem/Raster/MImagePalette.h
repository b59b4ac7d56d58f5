// CImagePalette: the reference-counted colour table of paletted images (formats
// "8-Bit Palette" and "4-Bit Palette"), shared between images, textures and
// containers. Besides the colours it answers nearest-colour queries through a lazily
// built octree quantizer and builds, once each, the shade and blend lookup tables
// that renderers and mip reduction use on paletted pixels.
#ifndef MIMAGEPALETTE_H
#define MIMAGEPALETTE_H

#include "Mrtc.h"
#include "MMath.h"
#include "MRTC_Str.h"

class COctreeQuantize;
class CImagePalette;

typedef TPtr<CImagePalette> spCImagePalette;

// Table types of GetAcceleratorTable.
enum
{
	IMAGE_PALETTE_TABLE_SHADE = 1, // 64 light levels x 256 source indices
	IMAGE_PALETTE_TABLE_BLEND = 4, // 256 x 256 source index pairs, 50 % each
};

class CImagePalette : public CReferenceCount
{
	MRTC_DECLARE;

protected:
	int32 m_nColors;              // entry count (256 for every palette of the system)
	CPixel32* m_pPal;             // owned, max(m_nColors, 256) entries
	COctreeQuantize* m_pQuantize; // owned nearest-colour index, null until first use
	bool m_bQuantizeValid;        // the quantizer was built from the present entries
	uint8* m_pShadeTable8;        // owned 64 x 256 bytes (destination 8-Bit Palette)
	uint16* m_pShadeTable16;      // owned 64 x 256 words (destination RGB-565)
	uint8* m_pBlendTable;         // owned 256 x 256 bytes

	// Builds the quantizer from the entries when it is missing or stale. Throws
	// CCExceptionMemory ("GetIndex") when it cannot be allocated.
	void UpdateQuantizer();

public:
	// Allocates _nColors entries (at least 256 are kept) and fills entries 0..255 with
	// the grey ramp i, i, i, alpha 0. A count below 0 or above 65536 throws "Invalid
	// palette size."; a failed allocation throws CCExceptionMemory ("-").
	CImagePalette(int _nColors = 256);
	~CImagePalette();
	CImagePalette(const CImagePalette&) = delete;
	CImagePalette& operator=(const CImagePalette&) = delete;

	// Number of entries.
	int GetNumColors() const { return m_nColors; }
	// The entries themselves (at least 256); owned by the palette, valid while it lives.
	const CPixel32* GetPalettePtr() const { return m_pPal; }

	// Copies _pSrc[i] into entry i for i = _iFirst .. _iFirst + _nColors - 1 (the source
	// is the base of a whole palette). The range is cut to the entries that exist; a
	// null source throws "NULL palette.". Marks the quantizer stale.
	void SetPalette(const CPixel32* _pSrc, int _iFirst, int _nColors);
	// Copies entries 0 .. min(other count, own count) - 1 from _pSrc (null throws "NULL
	// palette."). Marks the quantizer stale.
	void SetPalette(const CImagePalette* _pSrc);
	// Copies entry i into _pDest[i] for i = _iFirst .. min(_iFirst + _nColors, count) - 1.
	void GetPalette(CPixel32* _pDest, int _iFirst, int _nColors) const;
	// Loads the palette of an image file through the reader of its extension; reader
	// errors propagate. Marks the quantizer stale.
	void Read(const CStr& _FileName);
	// A new 256-entry palette with this one's entries (CCExceptionMemory "Duplicate").
	spCImagePalette Duplicate();

	// Index 0..255 of the entry nearest to the colour (alpha ignored).
	int GetIndex(CPixel32 _Color);
	// Maps _n colours of _pSrc into _n index bytes of _pDest.
	void GetIndices(const CPixel32* _pSrc, uint8* _pDest, int _n);
	// The quantizer, up to date with the entries; owned by the palette.
	COctreeQuantize* GetQuantizer();

	// A lookup table owned by the palette (built on the first request and kept):
	// source format must be 2 (8-Bit Palette), destination 2 or 0x10 (RGB-565); type 1
	// (shade) for both, type 4 (blend) for destination 2 only; destination 2 needs
	// _pDestPal. Throws "Unsupported source format.", "Unsupported destination
	// format.", "Unsupported table type." or "NULL destination palette." from
	// "GetAcceleratorTable". Shade into 2: 64 x 256 bytes; shade into 0x10: 64 x 256
	// uint16; blend: 256 x 256 bytes.
	void* GetAcceleratorTable(int _SrcFormat, int _DestFormat, int _TableType, CImagePalette* _pDestPal = nullptr);
};

#endif
