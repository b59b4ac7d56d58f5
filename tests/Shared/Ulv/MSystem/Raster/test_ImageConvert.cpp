// Pixel-format conversion: golden pixels for every pair each conversion kind converts
// (rounding, alpha rules, palette lookups, 16-bit layouts), the refusals, the declared
// destination sets, image-level conversion, single colours and the blending runs.
#include "Raster/MImage.h"
#include "MRTC_Exception.h"
#include "MRTC_System.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;
using Bytes = std::vector<uint8>;

namespace
{
// Palette of the palette cases: index 1 is 0x40C08020 (alpha 0x40 is never used).
struct CTestPalette
{
	// All 256 entries exist because ConvertPixelArray receives a bare pointer without a count, and
	// a source byte of a CLUT8 row can be any index from 0 to 255.
	CPixel32 m_lColors[256];
	CTestPalette()
	{
		// A grey ramp with alpha 0: index 0x35 gives 0x00353535. An opaque result can then only
		// come from the conversion rule, not from the stored colour.
		for (int i = 0; i < 256; i++)
			m_lColors[i] = CPixel32(uint32(i * 0x010101));
		// Three different channel values make a swap of red and blue visible: a little-endian
		// blue-first format must show 0x20, 0x80, 0xC0 and a red-first one the reverse. The stored
		// alpha differs from both 0x00 and 0xFF, so a converter that copied it would be noticed.
		m_lColors[1] = CPixel32(0x40C08020u);
	}
};
const CTestPalette g_Palette;

// Packs one RGB-FLOAT pixel with red at offset 0, green at 4 and blue at 8. That is the reverse of
// the RGB-24 byte order, where blue comes first, so the bytes 0x12, 0x34, 0x56 correspond to
// Floats(86, 52, 18).
Bytes Floats(fp32 _r, fp32 _g, fp32 _b)
{
	Bytes Out(12);
	// The float's bits are copied with memcpy, as writing through a float pointer into a byte
	// vector would break the aliasing rules.
	memcpy(&Out[0], &_r, 4);
	memcpy(&Out[4], &_g, 4);
	memcpy(&Out[8], &_b, 4);
	return Out;
}

// Converts one pixel and returns the destination bytes (pre-filled with 0xCD).
Bytes ConvertOne(int _Kind, int32 _Src, const Bytes& _Pixel, int32 _Dest)
{
	// The buffer is exactly one destination pixel long, so the comparison with the expected bytes
	// checks the pixel size as well. A byte the converter leaves unwritten stays 0xCD and fails
	// against the golden value.
	Bytes Out(CImage::Format2PixelSize(_Dest), 0xCD);
	// The palette is handed over for every source format, since a palettised source without one
	// converts nothing and would leave the fill pattern behind.
	CImage::ConvertPixelArray(_Pixel.data(), Out.data(), _Src, _Dest, 1, g_Palette.m_lColors, _Kind);
	return Out;
}

// One golden row. Source and expected pixels are given as bytes in memory order, so 16-bit formats
// appear low byte first: the RGB-565 word 0xF800 is written {0x00, 0xF8}.
struct CConvertCase
{
	int m_Kind;
	int32 m_Src;
	Bytes m_Pixel;
	int32 m_Dest;
	Bytes m_Expected;
};

// Each format is a single bit, so an entry serves both as a format value and as a mask against the
// sets below. The tests that walk all pairs cover only what is listed here, so a new format has to
// be added to be checked.
const int32 g_lAllFormats[] = {IMAGE_FORMAT_CLUT4, IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB332, IMAGE_FORMAT_RGB555,
	IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB48, IMAGE_FORMAT_RGBA4444,
	IMAGE_FORMAT_RGBA5551, IMAGE_FORMAT_RGBA3328, IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGBA64, IMAGE_FORMAT_GRAY8,
	IMAGE_FORMAT_ABGR32, IMAGE_FORMAT_GRAY16, IMAGE_FORMAT_BGR24, IMAGE_FORMAT_GRAY8_ALPHA8, IMAGE_FORMAT_ALPHA8,
	IMAGE_FORMAT_RGB_FLOAT, IMAGE_FORMAT_RGBA_FLOAT, IMAGE_FORMAT_Z8, IMAGE_FORMAT_Z16, IMAGE_FORMAT_Z24,
	IMAGE_FORMAT_Z32};
// The kinds that ConvertPixelArray knows. Tests that need an unknown kind pass 7 or 99 instead.
const int g_lKinds[] = {IMAGE_CONVERT_RGB, IMAGE_CONVERT_RGBA, IMAGE_CONVERT_AFROMRGB, IMAGE_CONVERT_INVALPHA};
} // namespace

TEST(ImageConvert, GoldenPixelsOfEveryConvertedPair)
{
	const int RGB = IMAGE_CONVERT_RGB, RGBA = IMAGE_CONVERT_RGBA, AFROM = IMAGE_CONVERT_AFROMRGB,
			  INV = IMAGE_CONVERT_INVALPHA;
	const Bytes Pal = {1};
	// Blue, green, red in memory, so the colour is red 0x56, green 0x34, blue 0x12. Its grey value
	// Y is (R + 2G + B) >> 2 = (86 + 104 + 18) >> 2 = 52, or 0x34, which the GRAY8 rows expect.
	const Bytes Rgb24 = {0x12, 0x34, 0x56};
	// The top byte is 0, so an expected alpha of 0xFF proves that the converter sets it rather
	// than copying the source byte.
	const Bytes Rgb32 = {0x12, 0x34, 0x56, 0x00};
	// This pixel and the next lie on either side of the one-bit alpha threshold. In kind RGBA,
	// alpha 0x80 sets bit 15 of RGBA-5551 (high byte 0xA8) and 0x7F leaves it clear (0x28); in
	// kind RGB the bit is set even for 0x7F.
	const Bytes Rgba80 = {0x12, 0x34, 0x56, 0x80};
	const Bytes Rgba7F = {0x12, 0x34, 0x56, 0x7F};
	const Bytes Gray = {0x84};
	const Bytes Alpha = {0x42};
	// Odd values in every channel (blue 0x13, green 0x35, red 0x57, alpha 0x81), whose
	// low bits show in byte copies, Y = 0x35 and AFromRGB's 0x2C.
	const Bytes Odd24 = {0x13, 0x35, 0x57};
	const Bytes Odd32 = {0x13, 0x35, 0x57, 0x81};
	const Bytes OddPal = {0x35}; // palette colour 0x353535

	// Expected 16-bit words can be worked out by hand. Palette colour C0, 80, 20 into RGB-555 is
	// 24 << 10 | 16 << 5 | 4 = 0x6204, with bit 15 set 0xE204, stored as 04 E2. Into RGB-565 it is
	// 24 << 11 | 32 << 5 | 4 = 0xC404. AFromRGB gives alpha (192 + 128 + 64) >> 2 = 0x60. InvAlpha
	// takes Y = (192 + 256 + 32) >> 2 = 120 and stores 255 - 120 = 0x87. When a rule changes,
	// every row of that pair has to be recomputed this way.
	const CConvertCase lCases[] = {
		// Kind RGB from the palette (colour 0xC0, 0x80, 0x20): truncation, bit 15 set.
		{RGB, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_RGB555, {0x04, 0xE2}},
		{RGB, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_RGBA5551, {0x04, 0xE2}},
		{RGB, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_RGB565, {0x04, 0xC4}},
		{RGB, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_RGB24, {0x20, 0x80, 0xC0}},
		{RGB, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_BGR24, {0xC0, 0x80, 0x20}},
		{RGB, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_RGB32, {0x20, 0x80, 0xC0, 0xFF}},
		{RGB, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_RGBA32, {0x20, 0x80, 0xC0, 0xFF}},
		{RGB, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_RGBA4444, {0x82, 0xFC}},
		{RGB, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_ABGR32, {0xC0, 0x80, 0x20, 0xFF}},
		// RGB-565: shift expansion; green loses its low bit into 555.
		{RGB, IMAGE_FORMAT_RGB565, {0xFF, 0xFF}, IMAGE_FORMAT_RGB32, {0xF8, 0xFC, 0xF8, 0xFF}},
		{RGB, IMAGE_FORMAT_RGB565, {0x00, 0xF8}, IMAGE_FORMAT_RGBA32, {0x00, 0x00, 0xF8, 0xFF}},
		{RGB, IMAGE_FORMAT_RGB565, {0xE0, 0x07}, IMAGE_FORMAT_RGB24, {0x00, 0xFC, 0x00}},
		{RGB, IMAGE_FORMAT_RGB565, {0xE0, 0x07}, IMAGE_FORMAT_RGB555, {0xE0, 0x83}},
		{RGB, IMAGE_FORMAT_RGB565, {0x1F, 0xF8}, IMAGE_FORMAT_RGBA5551, {0x1F, 0xFC}},
		// RGB-24.
		{RGB, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_RGB555, {0xC2, 0xA8}},
		{RGB, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_RGBA5551, {0xC2, 0xA8}},
		{RGB, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_RGB565, {0xA2, 0x51}},
		{RGB, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_RGB32, {0x12, 0x34, 0x56, 0xFF}},
		{RGB, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_RGBA32, {0x12, 0x34, 0x56, 0xFF}},
		{RGB, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_ABGR32, {0x56, 0x34, 0x12, 0xFF}},
		{RGB, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_BGR24, {0x56, 0x34, 0x12}},
		{RGB, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_GRAY8, {0x34}},
		{RGB, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_RGB_FLOAT, Floats(86.0f, 52.0f, 18.0f)},
		// RGB-32 and RGBA-32 in kind RGB: alpha becomes opaque.
		{RGB, IMAGE_FORMAT_RGB32, Rgb32, IMAGE_FORMAT_RGBA32, {0x12, 0x34, 0x56, 0xFF}},
		{RGB, IMAGE_FORMAT_RGBA32, Rgba80, IMAGE_FORMAT_RGB32, {0x12, 0x34, 0x56, 0xFF}},
		{RGB, IMAGE_FORMAT_RGBA32, Rgba80, IMAGE_FORMAT_RGB24, {0x12, 0x34, 0x56}},
		{RGB, IMAGE_FORMAT_RGBA32, Rgba7F, IMAGE_FORMAT_RGBA5551, {0xC2, 0xA8}},
		{RGB, IMAGE_FORMAT_RGB32, Rgb32, IMAGE_FORMAT_RGB555, {0xC2, 0xA8}},
		{RGB, IMAGE_FORMAT_RGB32, Rgb32, IMAGE_FORMAT_RGB565, {0xA2, 0x51}},
		{RGB, IMAGE_FORMAT_RGBA32, Rgba80, IMAGE_FORMAT_RGBA4444, {0x31, 0xF5}},
		{RGB, IMAGE_FORMAT_RGBA32, Rgba80, IMAGE_FORMAT_GRAY8, {0x34}},
		{RGB, IMAGE_FORMAT_RGBA32, Rgba80, IMAGE_FORMAT_ABGR32, {0x56, 0x34, 0x12, 0xFF}},
		{RGB, IMAGE_FORMAT_RGB32, Rgb32, IMAGE_FORMAT_BGR24, {0x56, 0x34, 0x12}},
		{RGB, IMAGE_FORMAT_RGBA32, Rgba80, IMAGE_FORMAT_RGB_FLOAT, Floats(86.0f, 52.0f, 18.0f)},
		// GRAY8 and ALPHA8.
		{RGB, IMAGE_FORMAT_GRAY8, Gray, IMAGE_FORMAT_RGB565, {0x30, 0x84}},
		{RGB, IMAGE_FORMAT_GRAY8, Gray, IMAGE_FORMAT_RGB24, {0x84, 0x84, 0x84}},
		{RGB, IMAGE_FORMAT_GRAY8, Gray, IMAGE_FORMAT_RGB32, {0x84, 0x84, 0x84, 0xFF}},
		{RGB, IMAGE_FORMAT_GRAY8, Gray, IMAGE_FORMAT_RGBA32, {0x84, 0x84, 0x84, 0xFF}},
		{RGB, IMAGE_FORMAT_GRAY8, Gray, IMAGE_FORMAT_ABGR32, {0x84, 0x84, 0x84, 0xFF}},
		{RGB, IMAGE_FORMAT_ALPHA8, Alpha, IMAGE_FORMAT_RGBA32, {0xFF, 0xFF, 0xFF, 0x42}},
		// RGB-FLOAT: capped at 255, ties to even, 32-bit results with alpha 0; negative
		// values and NaN give 0.
		{RGB, IMAGE_FORMAT_RGB_FLOAT, Floats(300.0f, 127.5f, 126.5f), IMAGE_FORMAT_RGB24, {0x7E, 0x80, 0xFF}},
		{RGB, IMAGE_FORMAT_RGB_FLOAT, Floats(300.0f, 127.5f, 126.5f), IMAGE_FORMAT_RGB32, {0x7E, 0x80, 0xFF, 0x00}},
		{RGB, IMAGE_FORMAT_RGB_FLOAT, Floats(1.49f, 254.5f, 0.5f), IMAGE_FORMAT_RGBA32, {0x00, 0xFE, 0x01, 0x00}},
		{RGB, IMAGE_FORMAT_RGB_FLOAT, Floats(-5.0f, NAN, -INFINITY), IMAGE_FORMAT_RGB24, {0x00, 0x00, 0x00}},

		// Kind RGBA.
		{RGBA, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_RGBA4444, {0x82, 0xFC}},
		{RGBA, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_RGBA5551, {0x04, 0xE2}},
		{RGBA, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_RGBA32, {0x20, 0x80, 0xC0, 0xFF}},
		{RGBA, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_ABGR32, {0xC0, 0x80, 0x20, 0xFF}},
		{RGBA, IMAGE_FORMAT_RGB565, {0x00, 0xF8}, IMAGE_FORMAT_RGBA5551, {0x00, 0xFC}},
		{RGBA, IMAGE_FORMAT_RGB565, {0x00, 0xF8}, IMAGE_FORMAT_RGBA32, {0x00, 0x00, 0xF8, 0xFF}},
		{RGBA, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_RGBA5551, {0xC2, 0xA8}},
		{RGBA, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_RGBA32, {0x12, 0x34, 0x56, 0xFF}},
		{RGBA, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_ABGR32, {0x56, 0x34, 0x12, 0xFF}},
		{RGBA, IMAGE_FORMAT_RGB32, Rgb32, IMAGE_FORMAT_RGBA4444, {0x31, 0xF5}},
		{RGBA, IMAGE_FORMAT_RGB32, Rgb32, IMAGE_FORMAT_RGBA5551, {0xC2, 0xA8}},
		{RGBA, IMAGE_FORMAT_RGB32, Rgb32, IMAGE_FORMAT_RGBA32, {0x12, 0x34, 0x56, 0xFF}},
		{RGBA, IMAGE_FORMAT_RGB32, Rgba80, IMAGE_FORMAT_ABGR32, {0x56, 0x34, 0x12, 0xFF}},
		{RGBA, IMAGE_FORMAT_RGBA32, Rgba80, IMAGE_FORMAT_RGBA4444, {0x31, 0x85}},
		{RGBA, IMAGE_FORMAT_RGBA32, Rgba80, IMAGE_FORMAT_RGBA5551, {0xC2, 0xA8}},
		{RGBA, IMAGE_FORMAT_RGBA32, Rgba7F, IMAGE_FORMAT_RGBA5551, {0xC2, 0x28}},
		{RGBA, IMAGE_FORMAT_RGBA32, Rgba80, IMAGE_FORMAT_ABGR32, {0x56, 0x34, 0x12, 0x80}},
		{RGBA, IMAGE_FORMAT_RGBA32, Rgba80, IMAGE_FORMAT_ALPHA8, {0x80}},
		{RGBA, IMAGE_FORMAT_GRAY8, Gray, IMAGE_FORMAT_RGBA32, {0x84, 0x84, 0x84, 0xFF}},
		{RGBA, IMAGE_FORMAT_GRAY8, Gray, IMAGE_FORMAT_ABGR32, {0x84, 0x84, 0x84, 0xFF}},
		{RGBA, IMAGE_FORMAT_ALPHA8, Alpha, IMAGE_FORMAT_RGBA32, {0xFF, 0xFF, 0xFF, 0x42}},

		// Kind AFromRGB: colour kept, alpha (R + G + 2B) >> 2.
		{AFROM, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_RGBA32, {0x20, 0x80, 0xC0, 0x60}},
		{AFROM, IMAGE_FORMAT_RGB24, Rgb24, IMAGE_FORMAT_RGBA32, {0x12, 0x34, 0x56, 0x2B}},
		{AFROM, IMAGE_FORMAT_RGB32, Rgb32, IMAGE_FORMAT_RGBA32, {0x12, 0x34, 0x56, 0x2B}},
		{AFROM, IMAGE_FORMAT_RGBA32, Rgba80, IMAGE_FORMAT_RGBA32, {0x12, 0x34, 0x56, 0x2B}},

		// Kind InvAlpha: black, alpha 255 - Y.
		{INV, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_RGBA32, {0x00, 0x00, 0x00, 0x87}},
		{INV, IMAGE_FORMAT_CLUT8, Pal, IMAGE_FORMAT_ABGR32, {0x00, 0x00, 0x00, 0x87}},
		{INV, IMAGE_FORMAT_RGB32, Rgb32, IMAGE_FORMAT_RGBA32, {0x00, 0x00, 0x00, 0xCB}},
		{INV, IMAGE_FORMAT_RGB32, Rgb32, IMAGE_FORMAT_ABGR32, {0x00, 0x00, 0x00, 0xCB}},
		{INV, IMAGE_FORMAT_RGB32, Rgb32, IMAGE_FORMAT_RGBA4444, {0x00, 0xC0}},

		// Every bit of every channel is carried.
		{RGB, IMAGE_FORMAT_CLUT8, OddPal, IMAGE_FORMAT_RGB24, {0x35, 0x35, 0x35}},
		{RGB, IMAGE_FORMAT_RGB24, Odd24, IMAGE_FORMAT_BGR24, {0x57, 0x35, 0x13}},
		{RGB, IMAGE_FORMAT_RGB24, Odd24, IMAGE_FORMAT_GRAY8, {0x35}},
		{RGB, IMAGE_FORMAT_RGB24, Odd24, IMAGE_FORMAT_ABGR32, {0x57, 0x35, 0x13, 0xFF}},
		{RGB, IMAGE_FORMAT_RGB24, Odd24, IMAGE_FORMAT_RGB_FLOAT, Floats(87.0f, 53.0f, 19.0f)},
		{RGB, IMAGE_FORMAT_RGB32, Odd32, IMAGE_FORMAT_RGBA32, {0x13, 0x35, 0x57, 0xFF}},
		{RGB, IMAGE_FORMAT_RGBA32, Odd32, IMAGE_FORMAT_RGB24, {0x13, 0x35, 0x57}},
		{RGB, IMAGE_FORMAT_RGB32, Odd32, IMAGE_FORMAT_BGR24, {0x57, 0x35, 0x13}},
		{RGB, IMAGE_FORMAT_RGB32, Odd32, IMAGE_FORMAT_GRAY8, {0x35}},
		{RGB, IMAGE_FORMAT_RGBA32, Odd32, IMAGE_FORMAT_ABGR32, {0x57, 0x35, 0x13, 0xFF}},
		{RGB, IMAGE_FORMAT_RGBA32, Odd32, IMAGE_FORMAT_RGB_FLOAT, Floats(87.0f, 53.0f, 19.0f)},
		{RGBA, IMAGE_FORMAT_RGBA32, Odd32, IMAGE_FORMAT_ABGR32, {0x57, 0x35, 0x13, 0x81}},
		{RGBA, IMAGE_FORMAT_RGBA32, Odd32, IMAGE_FORMAT_ALPHA8, {0x81}},
		{AFROM, IMAGE_FORMAT_RGBA32, Odd32, IMAGE_FORMAT_RGBA32, {0x13, 0x35, 0x57, 0x2C}},
		{INV, IMAGE_FORMAT_RGB32, Odd32, IMAGE_FORMAT_RGBA32, {0x00, 0x00, 0x00, 0xCA}},
	};

	// EXPECT rather than ASSERT lets the loop go on, so one run reports every failing pair, each
	// named by kind and formats.
	for (const CConvertCase& Case : lCases)
		EXPECT_EQ(ConvertOne(Case.m_Kind, Case.m_Src, Case.m_Pixel, Case.m_Dest), Case.m_Expected)
			<< "kind " << Case.m_Kind << ": " << CImage::GetFormatName(Case.m_Src) << " -> "
			<< CImage::GetFormatName(Case.m_Dest);
}

// The golden rows convert one pixel each; this run of three checks the step from pixel to pixel, 2
// bytes in the source against 4 in the destination.
TEST(ImageConvert, RunsConvertEveryPixelOfTheRow)
{
	// The words 0xF800, 0x07E0 and 0x001F, low byte first: pure red, pure green and pure blue at
	// full strength.
	uint8 Src[] = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00};
	uint32 Dest[3] = {};
	CImage::ConvertPixelArray(Src, Dest, IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGBA32, 3, nullptr, IMAGE_CONVERT_RGB);
	// Channels are widened by a shift alone, so the low bits stay 0: 31 << 3 is 0xF8 and 63 << 2
	// is 0xFC, not 0xFF.
	EXPECT_EQ(Dest[0], 0xFFF80000u);
	EXPECT_EQ(Dest[1], 0xFF00FC00u);
	EXPECT_EQ(Dest[2], 0xFF0000F8u);
}

// Rows of the conversions with whole-word and vector paths give, whatever their
// length and alignment and with the SSE code on and off, what the conversion rules
// give for each pixel, and write nothing past the row:
// - 32-bit to RGB-565: red >> 3, green >> 2, blue >> 3 of the bytes blue, green, red;
// - RGB-24 to RGB-32 and RGBA-32: the three bytes, then alpha 255;
// - 8-Bit Palette to RGB-32 and RGBA-32: the palette colour with alpha 255.
TEST(ImageConvert, FastRowsMatchThePixelRulesOnEveryPath)
{
	// Room for the longest case: 1099 pixels of 4 bytes starting at offset 3 end at byte 4399,
	// inside the 4403 bytes held here. Raising the largest count or offset below requires a larger
	// buffer.
	Bytes lSrc(4 * 1100 + 3);
	// A fixed seed makes the data the same in every run, so a failure can be repeated.
	uint32 Seed = 99;
	for (uint8& b : lSrc)
	{
		Seed = Seed * 1103515245u + 12345u;
		// The byte is taken from bits 23 to 30, because the low bits of such a generator with a
		// power-of-two modulus repeat after short periods.
		b = uint8(Seed >> 23);
	}
	// Every channel value at both ends of the range too.
	for (int i = 0; i < 8; i++)
		lSrc[i] = (i & 1) ? 0xFF : 0x00;
	CPixel32 lPal[256];
	for (int i = 0; i < 256; i++)
	{
		Seed = Seed * 1103515245u + 12345u;
		// The whole word is random, alpha included, so a path that keeps the palette's alpha
		// instead of writing 255 gives a mismatch.
		lPal[i] = CPixel32(Seed);
	}
	// Computes the expected destination pixel from one source pixel, independently of the
	// converter. The result is a number whose lowest byte is the first byte in memory; for RGB-565
	// only the low 16 bits are used. Lambdas without captures convert to this plain function
	// pointer.
	typedef uint32 (*PFN_Want)(const uint8* _p, const CPixel32* _pPal);
	const PFN_Want To565 = [](const uint8* p, const CPixel32*) {
		return uint32(p[2] >> 3) << 11 | uint32(p[1] >> 2) << 5 | uint32(p[0] >> 3);
	};
	const PFN_Want FromRGB24 = [](const uint8* p, const CPixel32*) {
		return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | 0xFF000000u;
	};
	const PFN_Want FromPalette = [](const uint8* p, const CPixel32* _pPal) { return uint32(_pPal[p[0]]) | 0xFF000000u; };
	struct
	{
		int m_Src, m_Dest, m_Kind;
		PFN_Want m_pfnWant;
	} lCases[] = {
		{IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB565, IMAGE_CONVERT_RGB, To565},
		{IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGB565, IMAGE_CONVERT_RGB, To565},
		{IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, IMAGE_CONVERT_RGB, FromRGB24},
		{IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGBA32, IMAGE_CONVERT_RGBA, FromRGB24},
		{IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB32, IMAGE_CONVERT_RGB, FromPalette},
		{IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGBA32, IMAGE_CONVERT_RGBA, FromPalette},
	};
	// A reference to the system's own record, not a copy: switching SSE off here changes which
	// path ConvertPixelArray may take, and the setting outlives this test.
	MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	// The same cases run with the feature as found and then with it switched off, so both paths
	// are held to the same per-pixel rules.
	for (bool bSSE : {true, false})
	{
		if (!bSSE)
			Info.CPU_Disable(MRTC_SystemInfo::CPU_FEATURE_SSE);
		for (auto& Case : lCases)
		{
			const int SrcSize = CImage::Format2PixelSize(Case.m_Src), DestSize = CImage::Format2PixelSize(Case.m_Dest);
			// Offsets 0 to 3 move the source through each alignment relative to a 32-bit word. The
			// counts lie on and around multiples of 4, 8, 16 and 32, where a block loop hands over
			// to its remainder loop; 0 must write nothing, and 1024 and 1099 exercise long rows
			// without and with a remainder.
			for (int Offset = 0; Offset < 4; Offset++)
				for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 1024, 1099})
				{
					// Four guard bytes follow the row. For a count of 0 they are the whole buffer.
					Bytes lDest(size_t(DestSize) * n + 4, 0xAB);
					CImage::ConvertPixelArray(lSrc.data() + Offset, lDest.data(), Case.m_Src, Case.m_Dest, n, lPal,
						Case.m_Kind);
					// Mismatches are counted and checked once per row; a check for each pixel
					// could print over a thousand messages for a single broken path.
					int nBad = 0;
					for (int i = 0; i < n; i++)
					{
						// The pixel is put together byte by byte, lowest first, so the 2-byte and
						// 4-byte destinations can share one comparison.
						uint32 Got = 0;
						for (int b = 0; b < DestSize; b++)
							Got |= uint32(lDest[size_t(DestSize) * i + b]) << (8 * b);
						// The expected value must be read from the same shifted start and with the
						// source's own pixel size, otherwise correct rows would be counted as bad.
						nBad += Got != Case.m_pfnWant(lSrc.data() + Offset + size_t(SrcSize) * i, lPal);
					}
					const std::string Where = std::string(CImage::GetFormatName(Case.m_Src)) + " -> " +
						CImage::GetFormatName(Case.m_Dest) + ", SSE " + (bSSE ? "on" : "off") + ", offset " +
						std::to_string(Offset) + ", " + std::to_string(n) + " pixels";
					EXPECT_EQ(nBad, 0) << Where;
					// A store wider than the remaining pixels would spill into the guard bytes,
					// even when all pixels of the row are right.
					EXPECT_EQ(Bytes(lDest.end() - 4, lDest.end()), Bytes(4, 0xAB)) << Where;
				}
		}
		// Puts the process-wide setting back so that later tests do not run with SSE off. The
		// checks in the loops are EXPECTs for this reason too: a failing ASSERT would return from
		// the test and skip this line.
		Info.CPU_Enable(MRTC_SystemInfo::CPU_FEATURE_SSE);
	}
}

TEST(ImageConvert, RefusalsNameTheFormatsAndTheKind)
{
	uint8 Src[16] = {}, Dest[16] = {};
	// Builds a callable for MessageOf and FunctionOf. The three parameters are captured by value
	// because they are gone once Run returns, while the buffers live in the test body and can be
	// captured by reference.
	auto Run = [&](int32 _S, int32 _D, int _Kind) {
		return [&, _S, _D, _Kind] { CImage::ConvertPixelArray(Src, Dest, _S, _D, 1, g_Palette.m_lColors, _Kind); };
	};
	// The message names the pair of formats and the function text names the kind, so the two are
	// checked separately.
	EXPECT_EQ(MessageOf(Run(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGB24, IMAGE_CONVERT_RGBA)),
		"Convertion not supported. (RGBA-32 -> RGB-24)");
	EXPECT_THAT(FunctionOf(Run(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGB24, IMAGE_CONVERT_RGBA)),
		::testing::EndsWith("ConvertScanline (RGBA)"));
	EXPECT_THAT(FunctionOf(Run(IMAGE_FORMAT_GRAY16, IMAGE_FORMAT_RGB24, IMAGE_CONVERT_RGB)),
		::testing::EndsWith("ConvertScanline (RGB)"));
	// Equal formats are no plain copy in this kind: AFromRGB would have to compute an alpha that
	// RGB-24 cannot hold, so the pair is refused. InvAlpha refuses RGB-32 to RGB-32 in the same
	// way.
	EXPECT_THAT(FunctionOf(Run(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB24, IMAGE_CONVERT_AFROMRGB)),
		::testing::EndsWith("ConvertScanline (AFromRGB)"));
	EXPECT_EQ(MessageOf(Run(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB32, IMAGE_CONVERT_INVALPHA)),
		"Convertion not supported. (RGB-32 -> RGB-32)");
	EXPECT_THAT(FunctionOf(Run(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB32, IMAGE_CONVERT_INVALPHA)),
		::testing::EndsWith("ConvertScanline (InvAlpha)"));
	// The formats must differ here, since equal formats are copied before the kind is judged. With
	// an unknown kind the message carries the number, and the function text has no kind in
	// brackets.
	EXPECT_EQ(MessageOf(Run(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, 7)), "Convertion type not supported. (7)");
	EXPECT_THAT(FunctionOf(Run(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, 7)), ::testing::EndsWith("ConvertScanline"));
	// The palettised source with a palette but toward a palette format.
	EXPECT_EQ(MessageOf(Run(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_CLUT8, IMAGE_CONVERT_RGB)),
		"Convertion not supported. (RGB-24 -> 8-Bit Palette)");
}

TEST(ImageConvert, EqualFormatsCopyAndNullPointersAreRefused)
{
	uint8 Src[6] = {1, 2, 3, 4, 5, 6}, Dest[6] = {};
	// Kind 7 would be refused for two different formats; for equal ones it is not looked at. Two
	// pixels of 3 bytes make up the 6 bytes compared.
	CImage::ConvertPixelArray(Src, Dest, IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB24, 2, nullptr, 7);
	EXPECT_EQ(memcmp(Src, Dest, 6), 0);
	// Alpha kept: equal formats are a copy whatever the kind says about alpha.
	uint8 Rgba[4] = {1, 2, 3, 4}, Out[4] = {};
	// Kind RGB makes alpha opaque when it converts RGBA-32 to another format, but here the 4
	// survives because no converter runs.
	CImage::ConvertPixelArray(Rgba, Out, IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGBA32, 1, nullptr, IMAGE_CONVERT_RGB);
	EXPECT_EQ(Out[3], 4);
	// Nothing to copy: null pointers do not matter.
	CImage::ConvertPixelArray(nullptr, nullptr, IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB24, 0, nullptr, IMAGE_CONVERT_RGB);

	EXPECT_EQ(MessageOf([&] { CImage::ConvertPixelArray(nullptr, Dest, IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB24, 1, nullptr,
				  IMAGE_CONVERT_RGB); }),
		"Source NULL pointer.");
	// The copy has its own pointer check, raised from a function whose name ends in "Move", apart
	// from the check on the converting path tested next.
	EXPECT_THAT(FunctionOf([&] { CImage::ConvertPixelArray(Src, nullptr, IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB24, 1,
					nullptr, IMAGE_CONVERT_RGB); }),
		::testing::EndsWith("Move"));
	EXPECT_EQ(MessageOf([&] { CImage::ConvertPixelArray(Src, nullptr, IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, 1, nullptr,
				  IMAGE_CONVERT_RGB); }),
		"Destination NULL pointer.");
	EXPECT_EQ(MessageOf([&] { CImage::ConvertPixelArray(nullptr, Dest, IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, 1, nullptr,
				  IMAGE_CONVERT_RGB); }),
		"Source NULL pointer.");

	// A palettised source without a palette converts nothing, whatever the kind.
	uint8 Index[1] = {1};
	// A marker value that must survive both calls.
	uint32 Word = 0xDEADBEEF;
	CImage::ConvertPixelArray(Index, &Word, IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGBA32, 1, nullptr, IMAGE_CONVERT_RGB);
	// The missing palette is noticed before the kind is judged, as kind 99 would otherwise raise
	// an exception. A caller therefore gets neither an error nor any pixels.
	CImage::ConvertPixelArray(Index, &Word, IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGBA32, 1, nullptr, 99);
	EXPECT_EQ(Word, 0xDEADBEEFu);
}

TEST(ImageConvert, DeclaredDestinationsConvertAndFormatsWithoutConvertersAreRefused)
{
	// The declared table: every source of every kind, and the empty set elsewhere.
	const int32 RGB555 = IMAGE_FORMAT_RGB555, RGB565 = IMAGE_FORMAT_RGB565, RGB24 = IMAGE_FORMAT_RGB24,
				RGB32 = IMAGE_FORMAT_RGB32, RGBA4444 = IMAGE_FORMAT_RGBA4444, RGBA5551 = IMAGE_FORMAT_RGBA5551,
				RGBA32 = IMAGE_FORMAT_RGBA32, ABGR32 = IMAGE_FORMAT_ABGR32, GRAY8 = IMAGE_FORMAT_GRAY8,
				ALPHA8 = IMAGE_FORMAT_ALPHA8, FLOAT = IMAGE_FORMAT_RGB_FLOAT;
	// Each row gives the destinations shared by all sources in its mask. Within one kind no source
	// appears in two rows, which the lookup below relies on, as it assigns the set instead of
	// merging sets.
	const struct
	{
		int m_Kind;
		int32 m_Sources, m_Destinations;
	} lDeclared[] = {
		{IMAGE_CONVERT_RGB, IMAGE_FORMAT_CLUT8, RGB555 | RGB565 | RGB24 | RGB32 | RGBA4444 | RGBA5551 | RGBA32 | ABGR32},
		{IMAGE_CONVERT_RGB, RGB565, RGB555 | RGB24 | RGB32 | RGBA5551 | RGBA32},
		{IMAGE_CONVERT_RGB, RGB24, RGB555 | RGB565 | RGB32 | RGBA5551 | RGBA32 | GRAY8 | ABGR32 | FLOAT},
		{IMAGE_CONVERT_RGB, RGB32 | RGBA32, RGB555 | RGB565 | RGB24 | RGBA4444 | RGBA5551 | RGBA32 | GRAY8 | ABGR32},
		{IMAGE_CONVERT_RGB, GRAY8, RGB565 | RGB32 | RGBA32 | ABGR32},
		{IMAGE_CONVERT_RGB, ALPHA8, RGBA32},
		{IMAGE_CONVERT_RGB, FLOAT, RGB24 | RGB32 | RGBA32},
		{IMAGE_CONVERT_RGBA, IMAGE_FORMAT_CLUT8 | RGB32, RGBA4444 | RGBA5551 | RGBA32 | ABGR32},
		{IMAGE_CONVERT_RGBA, RGB565, RGBA5551 | RGBA32},
		{IMAGE_CONVERT_RGBA, RGB24, RGBA5551 | RGBA32 | ABGR32},
		{IMAGE_CONVERT_RGBA, RGBA32, RGBA4444 | RGBA5551 | ABGR32 | ALPHA8},
		{IMAGE_CONVERT_RGBA, GRAY8, RGBA32 | ABGR32},
		{IMAGE_CONVERT_RGBA, ALPHA8, RGBA32},
		{IMAGE_CONVERT_AFROMRGB, RGB24 | RGB32 | RGBA32, RGBA32},
		{IMAGE_CONVERT_INVALPHA, RGB32, RGBA4444 | RGBA32 | ABGR32},
	};
	// Kind 7 has no row, so the expected set is 0 for every source. For the real kinds the
	// comparison is for equality: a destination declared in excess fails just like a missing one.
	for (int Kind : {IMAGE_CONVERT_RGB, IMAGE_CONVERT_RGBA, IMAGE_CONVERT_AFROMRGB, IMAGE_CONVERT_INVALPHA, 7})
		for (int32 s : g_lAllFormats)
		{
			int32 Want = 0;
			for (const auto& Row : lDeclared)
				if (Row.m_Kind == Kind && (Row.m_Sources & s))
					Want = Row.m_Destinations;
			EXPECT_EQ(CImage::ConvertDestinationFormats(s, Kind), Want) << Kind << " " << CImage::GetFormatName(s);
		}

	// Formats that no converter takes, neither as source nor as destination. BGR-24 is not among
	// them although the table above does not declare it, because the golden rows convert into it.
	const int32 NoConverter = IMAGE_FORMAT_RGB332 | IMAGE_FORMAT_RGB48 | IMAGE_FORMAT_RGBA3328 | IMAGE_FORMAT_RGBA64 |
							  IMAGE_FORMAT_GRAY16 | IMAGE_FORMAT_GRAY8_ALPHA8 | IMAGE_FORMAT_RGBA_FLOAT |
							  IMAGE_FORMAT_Z8 | IMAGE_FORMAT_Z16 | IMAGE_FORMAT_Z24 | IMAGE_FORMAT_Z32;
	uint8 Src[16] = {}, Dest[16] = {};
	for (int Kind : g_lKinds)
		for (int32 s : g_lAllFormats)
		{
			int Declared = CImage::ConvertDestinationFormats(s, Kind);
			for (int32 d : g_lAllFormats)
			{
				// An empty text means that nothing was raised. The colours themselves are not
				// checked here, only whether the pair is accepted.
				std::string Msg = MessageOf(
					[&] { CImage::ConvertPixelArray(Src, Dest, s, d, 1, g_Palette.m_lColors, Kind); });
				// The declared set is a lower bound of what converts: GRAY8 to RGB-24 in kind RGB
				// has a golden row and is not declared. A pair that is undeclared but has no
				// format from NoConverter is therefore left without a check.
				if (Declared & d)
				{
					EXPECT_EQ(Msg, "") << Kind << " " << CImage::GetFormatName(s) << " -> " << CImage::GetFormatName(d);
				}
				// In kinds RGB and RGBA equal formats are copied without a converter, so GRAY16 to
				// GRAY16 raises nothing there, while AFromRGB and InvAlpha refuse it.
				bool bCopy = s == d && Kind != IMAGE_CONVERT_AFROMRGB && Kind != IMAGE_CONVERT_INVALPHA;
				if (((s | d) & NoConverter) && !bCopy)
				{
					EXPECT_EQ(Msg, std::string("Convertion not supported. (") + CImage::GetFormatName(s) + " -> " +
										CImage::GetFormatName(d) + ")");
				}
			}
		}
}

TEST(ImageConvert, SingleColoursAndPackers)
{
	// Single colours are widened differently from pixel runs: a full 5-bit or 6-bit channel
	// becomes 0xFF here, whereas ConvertPixelArray turns the same 0xFFFF into F8, FC, F8.
	EXPECT_EQ(CImage::ConvFromRGB565(0xFFFF).m_Pixel, 0xFFFFFFFFu);
	// The channels are 16, 32 and 16. The results match filling the low bits with the top ones: 16
	// << 3 | 16 >> 2 = 0x84 and 32 << 2 | 32 >> 4 = 0x82.
	EXPECT_EQ(CImage::ConvFromRGB565(0x8410).m_Pixel, 0xFF848284u);
	EXPECT_EQ(CImage::ConvFromRGBA5551(0x7FFF).m_Pixel, 0x00FFFFFFu);
	EXPECT_EQ(CImage::ConvFromRGBA5551(0x8421).m_Pixel, 0xFF080808u);
	// Each nibble is doubled into a byte, which equals 17 times its value: 1, F, 8, C become 11,
	// FF, 88, CC.
	EXPECT_EQ(CImage::ConvFromRGBA4444(0x1F8C).m_Pixel, 0x11FF88CCu);
	// Packing truncates and drops alpha: 31 << 11 | 32 << 5 | 8 = 0xFC08.
	EXPECT_EQ(CImage::ConvToRGB565(CPixel32(0x80FF8040u)), 0xFC08);
	// Alpha 0x7F leaves bit 15 clear and 0x80 in the next line sets it; the colour bits 0x7E08 are
	// the same in both.
	EXPECT_EQ(CImage::ConvToRGBA5551(CPixel32(0x7FFF8040u)), 0x7E08);
	EXPECT_EQ(CImage::ConvToRGBA5551(CPixel32(0x80FF8040u)), 0xFE08);
	EXPECT_EQ(CImage::ConvToRGBA4444(CPixel32(0x9AFF8040u)), 0x9F84);

	// Colours are alpha, red, green, blue from the top byte down. ABGR-32 swaps red and blue only,
	// so 0x12345678 becomes 0x12785634. GRAY8 takes (0x56 + 2 x 0x34 + 0x12) >> 2 = 0x34. RGB-24,
	// RGBA-32 and Z16 return the word unchanged, RGB-24 with its top byte too. GRAY16 gives the
	// fixed value 0xFFFFFF, and CLUT8 without a palette gives 0.
	struct
	{
		int32 m_Format;
		uint32 m_Color;
		uint32 m_Raw;
	} lTo[] = {
		{IMAGE_FORMAT_RGB555, 0x80FF8040u, 0xFE08}, {IMAGE_FORMAT_RGBA5551, 0x00FF8040u, 0x7E08},
		{IMAGE_FORMAT_RGB565, 0x80FF8040u, 0xFC08}, {IMAGE_FORMAT_RGBA4444, 0x9AFF8040u, 0x9F84},
		{IMAGE_FORMAT_RGB24, 0x12345678u, 0x12345678u}, {IMAGE_FORMAT_RGBA32, 0x12345678u, 0x12345678u},
		{IMAGE_FORMAT_Z16, 0x12345678u, 0x12345678u}, {IMAGE_FORMAT_GRAY8, 0x00563412u, 0x34},
		{IMAGE_FORMAT_ABGR32, 0x12345678u, 0x12785634u}, {IMAGE_FORMAT_ALPHA8, 0x12345678u, 0x12},
		{IMAGE_FORMAT_GRAY16, 0x12345678u, 0xFFFFFF}, {IMAGE_FORMAT_CLUT8, 0x12345678u, 0},
	};
	for (const auto& c : lTo)
		EXPECT_EQ(CImage::ConvertColor(CPixel32(c.m_Color), c.m_Format), c.m_Raw) << CImage::GetFormatName(c.m_Format);

	// The way back. RGB-24 and RGB-32 ignore the raw top byte and become opaque, while RGBA-32 and
	// Z32 pass through whole. A GRAY8 or ALPHA8 value above 255 is not cut to its low byte: 0x1234
	// gives white, not grey 0x34. RGB-FLOAT, which does not fit in one word, gives opaque white,
	// and CLUT8 without a palette gives 0.
	struct
	{
		int32 m_Format;
		uint32 m_Raw;
		uint32 m_Color;
	} lFrom[] = {
		{IMAGE_FORMAT_RGB555, 0x7FFF, 0x00FFFFFFu}, {IMAGE_FORMAT_RGB565, 0xF800, 0xFFFF0000u},
		{IMAGE_FORMAT_RGBA4444, 0x1F8C, 0x11FF88CCu}, {IMAGE_FORMAT_RGB24, 0x12345678u, 0xFF345678u},
		{IMAGE_FORMAT_RGB32, 0x12345678u, 0xFF345678u}, {IMAGE_FORMAT_RGBA32, 0x12345678u, 0x12345678u},
		{IMAGE_FORMAT_Z32, 0x12345678u, 0x12345678u}, {IMAGE_FORMAT_GRAY8, 0x40, 0xFF404040u},
		{IMAGE_FORMAT_GRAY8, 0x1234, 0xFFFFFFFFu}, {IMAGE_FORMAT_ABGR32, 0x12345678u, 0x12785634u},
		{IMAGE_FORMAT_ALPHA8, 0x40, 0x40FFFFFFu}, {IMAGE_FORMAT_ALPHA8, 0x400, 0xFFFFFFFFu},
		{IMAGE_FORMAT_RGB_FLOAT, 0x40, 0xFFFFFFFFu}, {IMAGE_FORMAT_CLUT8, 3, 0},
	};
	for (const auto& c : lFrom)
		EXPECT_EQ(CImage::ConvertRAWColor(c.m_Raw, c.m_Format).m_Pixel, c.m_Color) << CImage::GetFormatName(c.m_Format);

	// Palette lookups both ways; an index beyond the palette gives colour 0.
	spCImagePalette spPal = new CImagePalette;
	CPixel32 lColors[3] = {CPixel32(0xFF000000u), CPixel32(0xFFFF0000u), CPixel32(0xFF00FF00u)};
	spPal->SetPalette(lColors, 0, 3);
	EXPECT_EQ(CImage::ConvertRAWColor(1, IMAGE_FORMAT_CLUT8, spPal).m_Pixel, 0xFFFF0000u);
	EXPECT_EQ(CImage::ConvertRAWColor(300, IMAGE_FORMAT_CLUT8, spPal).m_Pixel, 0u);
	// The searched colour has alpha 0 and entry 2 has alpha 255, yet index 2 is found: the
	// difference in alpha does not prevent the match.
	EXPECT_EQ(CImage::ConvertColor(CPixel32(0x0000FF00u), IMAGE_FORMAT_CLUT8, spPal), 2u);
}

TEST(ImageConvert, ImagesConvertTheirCommonRectangle)
{
	// Source and destination differ in both directions, 3 x 2 against 2 x 3, so the common
	// rectangle is 2 x 2 and each image has a part that must be left out.
	CImage Src(3, 2, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM);
	uint8* p = (uint8*)Src.Lock();
	// Rows are addressed through the modulo, as a row may be longer than its 9 bytes of pixels.
	// The first row holds 0x10 to 0x18 and the second 0x20 to 0x28.
	for (int y = 0; y < 2; y++)
		for (int i = 0; i < 9; i++)
			p[y * Src.GetModulo() + i] = uint8(0x10 * (y + 1) + i);
	CImage Dest(2, 3, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM);
	uint32* pDest = (uint32*)Dest.Lock();
	for (int i = 0; i < 6; i++)
		pDest[i] = 0xDEADBEEF;
	CImage::Convert(&Src, &Dest, IMAGE_CONVERT_RGB);
	// Bytes 10, 11, 12 are blue, green and red, hence 0xFF121110. Index 2 is the start of the
	// second row, as the destination's rows are two pixels long without padding; the third source
	// column appears nowhere, and the third destination row keeps its marker.
	EXPECT_EQ(pDest[0], 0xFF121110u);
	EXPECT_EQ(pDest[1], 0xFF151413u);
	EXPECT_EQ(pDest[2], 0xFF222120u);
	EXPECT_EQ(pDest[3], 0xFF252423u);
	EXPECT_EQ(pDest[4], 0xDEADBEEFu);
	EXPECT_EQ(pDest[5], 0xDEADBEEFu);

	// The member forms make a target of this size in the format, memory model 0x11.
	spCImage spGray = Src.Convert(IMAGE_FORMAT_GRAY8, IMAGE_CONVERT_RGB);
	ASSERT_TRUE(spGray);
	EXPECT_EQ(spGray->GetWidth(), 3);
	EXPECT_EQ(spGray->GetHeight(), 2);
	EXPECT_EQ(spGray->GetMemModel(), IMAGE_MEM_OFFSCREEN | IMAGE_MEM_SYSTEM | IMAGE_MEM_LOCKABLE);
	// Y of the first pixel: (18 + 34 + 16) >> 2 = 17, or 0x11.
	EXPECT_EQ(((uint8*)spGray->Lock())[0], (0x12 + 2 * 0x11 + 0x10) >> 2);

	CImage Target(3, 2, IMAGE_FORMAT_RGB565, IMAGE_MEM_SYSTEM);
	// The address is kept to show that a fitting target is filled in place, so its memory stays
	// where it was.
	void* pKept = Target.Lock();
	Src.Convert(&Target, IMAGE_FORMAT_RGB565, IMAGE_CONVERT_RGB);
	EXPECT_EQ(Target.Lock(), pKept); // same size and format: not re-created
	EXPECT_EQ(MessageOf([&] { Src.Convert((CImage*)nullptr, IMAGE_FORMAT_RGB565, IMAGE_CONVERT_RGB); }),
		"_pTarget == NULL");
	EXPECT_EQ(MessageOf([&] { CImage::Convert(nullptr, &Dest, IMAGE_CONVERT_RGB); }), "Source is NULL.");
	EXPECT_EQ(MessageOf([&] { CImage::Convert(&Src, nullptr, IMAGE_CONVERT_RGB); }), "Destination is NULL.");
	// A refused row leaves both images unlocked and raises the conversion's message.
	CImage Gray16(2, 2, IMAGE_FORMAT_GRAY16, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(MessageOf([&] { CImage::Convert(&Src, &Gray16, IMAGE_CONVERT_RGB); }),
		"Convertion not supported. (RGB-24 -> GRAY16)");

	// Unlockable images convert nothing.
	CImage Virtual;
	// A virtual image has a description but no pixels, so Lock gives null. Image conversion then
	// returns quietly, unlike ConvertPixelArray, which raises an exception for a null pointer when
	// there are pixels to convert.
	Virtual.CreateVirtual(3, 2, IMAGE_FORMAT_RGBA32, 0);
	CImage::Convert(&Src, &Virtual, IMAGE_CONVERT_RGB);
	EXPECT_EQ(Virtual.Lock(), nullptr);
}

TEST(ImageConvert, PaletteImagesConvertThroughTheirPalettes)
{
	spCImagePalette spPal = new CImagePalette;
	// Black, red, green and blue at indices 0 to 3. They lie far apart, so the nearest-colour
	// search on the way back has one clear answer for each.
	CPixel32 lColors[4] = {CPixel32(0xFF000000u), CPixel32(0xFFFF0000u), CPixel32(0xFF00FF00u), CPixel32(0xFF0000FFu)};
	spPal->SetPalette(lColors, 0, 4);

	CImage Indexed;
	Indexed.Create(4, 1, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM, spPal);
	uint8* pIdx = (uint8*)Indexed.Lock();
	// The indices run backwards, so a conversion that used the pixel position instead of the
	// stored index would give the colours in the wrong order.
	pIdx[0] = 3;
	pIdx[1] = 2;
	pIdx[2] = 1;
	pIdx[3] = 0;
	spCImage spRgb = Indexed.Convert(IMAGE_FORMAT_RGB32, IMAGE_CONVERT_RGB);
	const uint32* pRgb = (const uint32*)spRgb->Lock();
	EXPECT_EQ(pRgb[0], 0xFF0000FFu);
	EXPECT_EQ(pRgb[1], 0xFF00FF00u);
	EXPECT_EQ(pRgb[2], 0xFFFF0000u);
	EXPECT_EQ(pRgb[3], 0xFF000000u);

	// Back into a palette image: each colour is quantised onto the target's palette.
	CImage Back;
	Back.Create(4, 1, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM, spPal);
	// 0x77 is no index of a four-colour palette, so a pixel that is not written cannot pass for a
	// result.
	memset(Back.Lock(), 0x77, 4);
	CImage::Convert(spRgb, &Back, IMAGE_CONVERT_RGB);
	// Source colours that are in the palette exactly must return to their original indices.
	EXPECT_EQ(memcmp(Back.Lock(), pIdx, 4), 0);

	// A palette image can be a target in kind RGB only, even for an RGB source; the next check
	// shows the same for a source that is palettised itself.
	EXPECT_EQ(MessageOf([&] { CImage::Convert(spRgb, &Back, IMAGE_CONVERT_RGBA); }),
		"Only RGB convertion supported on palettized images.");
	EXPECT_EQ(MessageOf([&] { CImage::Convert(&Indexed, &Back, IMAGE_CONVERT_AFROMRGB); }),
		"Only RGB convertion supported on palettized images.");
	// This target is made over a 4-byte buffer and is given no palette, so there is nothing to
	// quantise the colours onto and the conversion is refused.
	uint8 Mem[4];
	CImage NoPal;
	NoPal.CreateReference(4, 1, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM, 4, Mem);
	EXPECT_EQ(MessageOf([&] { CImage::Convert(spRgb, &NoPal, IMAGE_CONVERT_RGB); }),
		"No destination palette for palette-convertion.");
}

TEST(ImageConvert, BlendingRuns)
{
	// Add-saturate: RGB-24 byte by byte, 32-bit at 7-bit precision.
	uint8 s24[] = {0x10, 0x80, 0xFF}, d24[] = {0x20, 0x90, 0x01};
	// Operation 1 adds. In RGB-24 the sums keep full 8-bit precision: 0x10 + 0x20 = 0x30, while
	// 0x80 + 0x90 = 0x110 is held at 0xFF instead of wrapping to 0x10.
	CImage::ProcessPixelArray(1, 0, 0, s24, d24, IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB24, 1, nullptr);
	EXPECT_EQ(d24[0], 0x30);
	EXPECT_EQ(d24[1], 0xFF);
	EXPECT_EQ(d24[2], 0xFF);
	uint32 s32[] = {0x10FF0381u}, d32[] = {0x2001FF81u};
	CImage::ProcessPixelArray(1, 0, 0, s32, d32, IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGBA32, 1, nullptr);
	// 0x10+0x20 -> 2*(8+16) = 0x30; 0xFF+0x01 -> 2*(127+0) = 0xFE; 0x03+0xFF -> 2*min(127,1+127) = 0xFE;
	// 0x81+0x81 -> 2*min(127, 64+64) = 0xFE.
	EXPECT_EQ(d32[0], 0x30FEFEFEu);

	// Multiply-add-saturate: d + (s x m) >> 8 per colour channel, alpha 0.
	uint32 s[] = {0xFF804020u}, d[] = {0xFFF01010u};
	// The second argument of operation 5 holds one multiplier per channel. The shift by 8 divides
	// by 256, so even 0xFF is slightly less than one: 0x80 becomes 0x7F. Alpha ends as 0 although
	// source and destination both had 0xFF.
	CImage::ProcessPixelArray(5, int32(0x00FF8040u), 0, s, d, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB32, 1, nullptr);
	// red 0xF0 + (0x80*0xFF>>8 = 0x7F) -> 0xFF; green 0x10 + (0x40*0x80>>8 = 0x20); blue 0x10 + (0x20*0x40>>8 = 8).
	EXPECT_EQ(d[0], 0x00FF3018u);

	// Other operations do nothing; mismatched or unsupported formats are refused.
	uint32 Keep = 0x12345678;
	// The formats differ here, which operation 1 refuses below; an operation without an
	// implementation returns before that check.
	CImage::ProcessPixelArray(2, 0, 0, s, &Keep, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB24, 1, nullptr);
	EXPECT_EQ(Keep, 0x12345678u);
	EXPECT_EQ(MessageOf([&] { CImage::ProcessPixelArray(1, 0, 0, s, d, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA32, 1,
				  nullptr); }),
		"Does not support color convertion.");
	EXPECT_EQ(MessageOf([&] { CImage::ProcessPixelArray(1, 0, 0, s, d, IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGB565, 1,
				  nullptr); }),
		"Unsupported format: RGB-565");
	// The supported formats depend on the operation: adding takes RGB-24, multiply-add does not,
	// and the function text tells which one refused.
	EXPECT_THAT(FunctionOf([&] { CImage::ProcessPixelArray(5, 0, 0, s, d, IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB24, 1,
					nullptr); }),
		::testing::EndsWith("ProcessPixelArray (MULADDSATURATE)"));

	// The packed colour operations.
	uint32 In[] = {0x80FF8040u}, Out[] = {0x10101010u};
	// The destination is overwritten, not blended: its 0x10 bytes leave no trace. Red is 0xFF x
	// 0x80 >> 8 = 0x7F, green 0x40 and blue 0x20, and alpha becomes 0xFF whatever the source had.
	PPA_Mul_RGB32(int32(0x00808080u), In, Out, 1);
	EXPECT_EQ(Out[0], 0xFF7F4020u);
	PPA_Mul_RGBA32(int32(0xFF808080u), In, Out, 1);
	// 0x80*0xFF/255 = 0x80; 0xFF*0x80/255 = 0x80; 0x80*0x80/255 = 64.25 -> 0x40; 0x40*0x80/255 -> 0x20.
	EXPECT_EQ(Out[0], 0x80804020u);
	Out[0] = 0x00F01010u;
	// Red 0xF0 + 0xFE saturates at 0xFF, green is 0x10 + 0x40 = 0x50 and blue 0x10 + 0x10 = 0x20.
	// Alpha ends as 0xFF here, while operation 5 of ProcessPixelArray leaves 0, so the two cannot
	// be exchanged where alpha matters.
	PPA_MulAddSaturate_RGB32(int32(0x00FF8040u), In, Out, 1);
	EXPECT_EQ(Out[0], 0xFFFF5020u);
}
