// Palettes: the grey ramp, entry ranges, duplication, nearest-colour queries that
// follow changes of the entries, and the shade and blend tables with their refusals.
#include "Raster/MImage.h"
#include "Raster/MImagePalette.h"
#include "Raster/MImage_Quantize.h"
#include "MRTC_Exception.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
// A palette of distinct, well separated colours: entry i = (i, 255 - i, (i * 37) & 255).
spCImagePalette MakeDistinctPalette()
{
	// The factor 37 is odd, so the blue values also differ between all 256 entries. Entry 77, for
	// example, is (77, 178, 33), as 77 * 37 = 2849 and its low byte is 33.
	spCImagePalette spPal = new CImagePalette;
	CPixel32 lColors[256];
	for (int i = 0; i < 256; i++)
		lColors[i] = CPixel32(i, 255 - i, (i * 37) & 255, 255);
	spPal->SetPalette(lColors, 0, 256);
	return spPal;
}
} // namespace

TEST(ImagePalette, NewPaletteIsAGreyRampWithAlphaZero)
{
	CImagePalette Pal;
	EXPECT_EQ(Pal.GetNumColors(), 256);
	CPixel32 lOut[256];
	Pal.GetPalette(lOut, 0, 256);
	// Multiplying by 0x010101 copies the index into red, green and blue and leaves the top byte 0,
	// so entry 200 reads 0x00C8C8C8.
	for (int i = 0; i < 256; i++)
		EXPECT_EQ(lOut[i].m_Pixel, uint32(i * 0x010101)) << i;

	EXPECT_EQ(MessageOf([] { CImagePalette Bad(-1); }), "Invalid palette size. (-1)");
	EXPECT_EQ(MessageOf([] { CImagePalette Bad(0x7FFFFFFF); }), "Invalid palette size. (2147483647)");
	// Smaller palettes still keep 256 addressable entries.
	CImagePalette Small(16);
	EXPECT_EQ(Small.GetNumColors(), 16);
	// The pointer reaches past the reported count: with 16 colours, entry 255 still holds its ramp
	// value and can be read.
	EXPECT_EQ(Small.GetPalettePtr()[255].m_Pixel, 0x00FFFFFFu);
}

TEST(ImagePalette, EntryRangesAreIndexedLikeTheWholePalette)
{
	CImagePalette Pal;
	CPixel32 lSrc[256];
	// The opaque alpha sets these colours apart from the ramp, even at index 0, where the ramp
	// holds 0 and the source 0xFF000000.
	for (int i = 0; i < 256; i++)
		lSrc[i] = CPixel32(0xFF000000u | uint32(i));
	// The start index applies to both sides: entry 10 comes from lSrc[10], not lSrc[0]. A caller
	// must therefore pass an array that reaches as far as the last entry written.
	Pal.SetPalette(lSrc, 10, 5);
	for (int i = 0; i < 256; i++)
		EXPECT_EQ(Pal.GetPalettePtr()[i].m_Pixel, (i >= 10 && i < 15) ? (0xFF000000u | uint32(i)) : uint32(i * 0x010101))
			<< i;

	// Ranges are cut to the entries.
	Pal.SetPalette(lSrc, 250, 100);
	EXPECT_EQ(Pal.GetPalettePtr()[255].m_Pixel, 0xFF0000FFu);
	// The range covers -5 to 0, so one entry remains after the cut. It takes lSrc[0], which shows
	// that cutting the front does not shift the source.
	Pal.SetPalette(lSrc, -5, 6);
	EXPECT_EQ(Pal.GetPalettePtr()[0].m_Pixel, 0xFF000000u);

	CPixel32 lOut[256];
	// The fill value reveals which output slots GetPalette leaves alone. The output is indexed by
	// entry as well, so the read from 254 fills slots 254 and 255 and not slot 0.
	for (CPixel32& c : lOut)
		c = CPixel32(0xDEADBEEFu);
	Pal.GetPalette(lOut, 254, 10);
	EXPECT_EQ(lOut[253].m_Pixel, 0xDEADBEEFu);
	EXPECT_EQ(lOut[254].m_Pixel, 0xFF0000FEu);
	EXPECT_EQ(lOut[255].m_Pixel, 0xFF0000FFu);

	EXPECT_EQ(MessageOf([&] { Pal.SetPalette((const CPixel32*)nullptr, 0, 1); }), "NULL palette.");
	EXPECT_EQ(MessageOf([&] { Pal.SetPalette((const CImagePalette*)nullptr); }), "NULL palette.");
}

TEST(ImagePalette, DuplicateAndCopyFromAnotherPalette)
{
	spCImagePalette spPal = MakeDistinctPalette();
	spCImagePalette spCopy = spPal->Duplicate();
	ASSERT_TRUE(spCopy);
	EXPECT_NE(spCopy.Get(), spPal.Get());
	for (int i = 0; i < 256; i++)
		EXPECT_EQ(spCopy->GetPalettePtr()[i].m_Pixel, spPal->GetPalettePtr()[i].m_Pixel);

	CImagePalette Small(16);
	Small.SetPalette(spPal);
	EXPECT_EQ(Small.GetPalettePtr()[15].m_Pixel, spPal->GetPalettePtr()[15].m_Pixel);
	EXPECT_EQ(Small.GetPalettePtr()[16].m_Pixel, 0x00101010u); // beyond its count: untouched
	// Here the smaller count is on the source side: 16 entries are copied and entry 16 keeps its
	// old colour. The duplicate made above still holds the original colours and serves as the
	// reference.
	spPal->SetPalette(&Small);
	EXPECT_EQ(spPal->GetPalettePtr()[16].m_Pixel, spCopy->GetPalettePtr()[16].m_Pixel);
}

TEST(ImagePalette, NearestColourFollowsTheEntries)
{
	spCImagePalette spPal = MakeDistinctPalette();
	// An exact match must return its own index, which works as a check only because no two entries
	// of this palette are equal.
	for (int i : {0, 1, 77, 128, 255})
		EXPECT_EQ(spPal->GetIndex(spPal->GetPalettePtr()[i]), i);
	// Alpha is ignored.
	EXPECT_EQ(spPal->GetIndex(CPixel32(77, 255 - 77, (77 * 37) & 255, 0)), 77);

	// A colour present twice answers its last index.
	CPixel32 lTwice[256] = {};
	lTwice[3] = lTwice[9] = CPixel32(0xFF123456u);
	// Each call moves a single entry, since the zeroes elsewhere in lTwice would otherwise
	// overwrite the rest of the palette.
	spPal->SetPalette(lTwice, 3, 1);
	spPal->SetPalette(lTwice, 9, 1);
	EXPECT_EQ(spPal->GetIndex(CPixel32(0xFF123456u)), 9);

	// After a change the next query sees the new colours.
	CPixel32 lGrey[256];
	for (int i = 0; i < 256; i++)
		lGrey[i] = CPixel32(i, i, i, 0);
	spPal->SetPalette(lGrey, 0, 256);
	EXPECT_EQ(spPal->GetIndex(CPixel32(200, 200, 200, 255)), 200);

	CPixel32 lQuery[3] = {CPixel32(5, 5, 5, 0), CPixel32(250, 250, 250, 0), CPixel32(64, 64, 64, 0)};
	uint8 lIndex[3] = {};
	spPal->GetIndices(lQuery, lIndex, 3);
	EXPECT_EQ(lIndex[0], 5);
	EXPECT_EQ(lIndex[1], 250);
	EXPECT_EQ(lIndex[2], 64);
	EXPECT_NE(spPal->GetQuantizer(), nullptr);
	// With no change of colours in between, repeated requests return the same quantizer object.
	EXPECT_EQ(spPal->GetQuantizer(), spPal->GetQuantizer());
}

TEST(ImagePalette, ShadeTablesScaleThenLighten)
{
	spCImagePalette spPal = MakeDistinctPalette();
	// The table is addressed as row * 256 + entry, with the row as brightness from 0 to 63. Its
	// element type follows the destination format: 16 bits for RGB-565, 8 bits for palette
	// indices.
	const uint16* pTable = (const uint16*)spPal->GetAcceleratorTable(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB565, 1);
	ASSERT_NE(pTable, nullptr);
	for (int i = 0; i < 256; i++)
	{
		CPixel32 c = spPal->GetPalettePtr()[i];
		// Row 0 is black, row 32 the entry itself, row 63 adds 123.
		EXPECT_EQ(pTable[i], 0);
		EXPECT_EQ(pTable[32 * 256 + i], CImage::ConvToRGB565(c)) << i;
		// Channels saturate instead of wrapping: entry 200 is (200, 55, 232) and becomes (255,
		// 178, 255).
		CPixel32 Light(std::min(c.GetR() + 123, 255), std::min(c.GetG() + 123, 255), std::min(c.GetB() + 123, 255), 0);
		EXPECT_EQ(pTable[63 * 256 + i], CImage::ConvToRGB565(Light)) << i;
	}
	// Row 16 halves (truncating), row 33 adds 3.
	CPixel32 c = spPal->GetPalettePtr()[77];
	// Entry 77, (77, 178, 33), gives (38, 89, 16) in row 16 and (80, 181, 36) in row 33.
	EXPECT_EQ(pTable[16 * 256 + 77], CImage::ConvToRGB565(CPixel32(c.GetR() / 2, c.GetG() / 2, c.GetB() / 2, 0)));
	EXPECT_EQ(pTable[33 * 256 + 77],
		CImage::ConvToRGB565(CPixel32(std::min(c.GetR() + 3, 255), std::min(c.GetG() + 3, 255), c.GetB() + 3, 0)));

	// Into a palette: indices of the destination palette.
	spCImagePalette spGrey = new CImagePalette;
	const uint8* pShade = (const uint8*)spPal->GetAcceleratorTable(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_CLUT8, 1, spGrey);
	ASSERT_NE(pShade, nullptr);
	EXPECT_EQ(pShade[0 * 256 + 200], 0); // black is grey 0
	CImagePalette Self;
	Self.SetPalette(spPal);
	// With the same colours on both sides, row 32 must map each index to itself, because the
	// colours are distinct and the nearest match is exact.
	const uint8* pOwn = (const uint8*)Self.GetAcceleratorTable(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_CLUT8, 1, &Self);
	for (int i = 0; i < 256; i++)
		EXPECT_EQ(pOwn[32 * 256 + i], i);

	// Asked again, even after the colours change, the same block comes back.
	CPixel32 Black(0u);
	spPal->SetPalette(&Black, 0, 1);
	EXPECT_EQ(spPal->GetAcceleratorTable(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB565, 1), pTable);
	EXPECT_EQ(spPal->GetAcceleratorTable(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_CLUT8, 1, spGrey), pShade);
	// Entry 0 was (0, 255, 0) when the table was built and is black now. The block still holds the
	// green, so a table reflects the colours at its first request, not later changes.
	EXPECT_EQ(pTable[32 * 256 + 0], CImage::ConvToRGB565(CPixel32(0, 255, 0, 255)));
}

TEST(ImagePalette, BlendTableAveragesPairs)
{
	CImagePalette Pal;
	// These replace entries 0 to 2 only. The ramp stays from entry 3 on, which provides the greys
	// 100, 150 and 200 used below.
	CPixel32 lColors[3] = {CPixel32(0xFFFF0000u), CPixel32(0xFF0000FEu), CPixel32(0xFF7E7E7Eu)};
	Pal.SetPalette(lColors, 0, 3);
	const uint8* pBlend = (const uint8*)Pal.GetAcceleratorTable(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_CLUT8, 4, &Pal);
	ASSERT_NE(pBlend, nullptr);
	// Every index blended with itself stays (halves of even channels add back up).
	EXPECT_EQ(pBlend[0 * 256 + 0], 0);
	EXPECT_EQ(pBlend[1 * 256 + 1], 1);
	EXPECT_EQ(pBlend[200 * 256 + 200], 200);
	// Grey 100 and grey 200 give grey 150; red and blue give (127, 0, 127).
	EXPECT_EQ(pBlend[100 * 256 + 200], 150);
	// Both colours are halved before they are added: red 255 / 2 = 127 and blue 254 / 2 = 127. The
	// palette lacks that exact colour, so the expected index comes from the same nearest-colour
	// query.
	EXPECT_EQ(pBlend[0 * 256 + 1], Pal.GetIndex(CPixel32(127, 0, 127, 0)));
	EXPECT_EQ(Pal.GetAcceleratorTable(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_CLUT8, 4, &Pal), pBlend);
}

TEST(ImagePalette, TableRequestsAreValidatedInOrder)
{
	CImagePalette Pal;
	struct
	{
		// The second case has a bad source, destination and type and no palette, yet reports the
		// source, so that check comes first. The value 0x10 is refused as a source but accepted as
		// a destination.
		int m_Src, m_Dest, m_Type;
		bool m_bDestPal;
		const char* m_pMessage;
	} lCases[] = {
		{1, 0x10, 1, true, "Unsupported source format."},
		{0x10, 7, 9, false, "Unsupported source format."},
		{2, 0x20, 1, true, "Unsupported destination format."},
		{2, 0x10, 4, true, "Unsupported table type."},
		{2, 0x10, 2, true, "Unsupported table type."},
		{2, 2, 2, true, "Unsupported table type."},
		{2, 2, 1, false, "NULL destination palette."},
		{2, 2, 4, false, "NULL destination palette."},
	};
	for (const auto& Case : lCases)
	{
		EXPECT_EQ(MessageOf([&] { Pal.GetAcceleratorTable(Case.m_Src, Case.m_Dest, Case.m_Type, Case.m_bDestPal ? &Pal : nullptr); }),
			Case.m_pMessage);
		// The error must also name GetAcceleratorTable as its function. Matching only the end of
		// the name leaves room for a class qualifier in front.
		EXPECT_THAT(FunctionOf([&] { Pal.GetAcceleratorTable(Case.m_Src, Case.m_Dest, Case.m_Type, Case.m_bDestPal ? &Pal : nullptr); }),
			::testing::EndsWith("GetAcceleratorTable"));
	}
}
