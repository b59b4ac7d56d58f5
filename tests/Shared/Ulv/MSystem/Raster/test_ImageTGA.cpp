// Targa files: golden run-length output, every variant the reader takes (depths,
// colour maps, origins, packets across rows, rectangles), and refusal of damaged files.
#include "Raster/MImage.h"
#include "MFile.h"
#include "TestSupport.h"
#include "ImageFileSupport.h"

#include <gtest/gtest.h>
#include <vector>

using namespace NImageFileTest;
using NTestSupport::MessageOf;

namespace
{
std::vector<uint8> TgaHeader(int _Type, int _w, int _h, int _Depth, int _Desc, int _MapType = 0, int _MapLen = 0,
	int _MapBits = 0)
{
	return {0, uint8(_MapType), uint8(_Type), 0, 0, uint8(_MapLen), uint8(_MapLen >> 8), uint8(_MapBits), 0, 0, 0, 0,
		uint8(_w), uint8(_w >> 8), uint8(_h), uint8(_h >> 8), uint8(_Depth), uint8(_Desc)};
}

spCImage ReadTga(const std::vector<uint8>& _l, CRct _Rect = CRct())
{
	PutFile("RAM:t.tga", _l);
	spCImage sp = new CImage;
	sp->Read(_Rect, "RAM:t.tga", IMAGE_MEM_SYSTEM);
	return sp;
}
} // namespace

TEST(ImageTGA, WriterGoldenRunLengthStream)
{
	// 3 x 2 GRAY8: 5 5 7 / 7 7 9: a repeat of 2, then a repeat of 3 across the row end,
	// then a raw pixel.
	spCImage sp = new CImage;
	sp->Create(3, 2, IMAGE_FORMAT_GRAY8, IMAGE_MEM_SYSTEM);
	uint8 l0[3] = {5, 5, 7}, l1[3] = {7, 7, 9};
	sp->SetRAWData(CPnt(0, 0), 3, l0);
	sp->SetRAWData(CPnt(0, 1), 3, l1);
	sp->Write(CRct(), "RAM:g.tga");
	std::vector<uint8> lExpected = TgaHeader(11, 3, 2, 8, 0x20);
	for (uint8 b : {0x81, 5, 0x82, 7, 0x00, 9})
		lExpected.push_back(b);
	EXPECT_EQ(GetFile("RAM:g.tga"), lExpected);

	// RGB-24 1 x 1 raw packet, and the palette form's colour map.
	spCImage spP = new CImage;
	spP->Create(2, 1, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM);
	uint8 lIdx[2] = {1, 2};
	spP->SetRAWData(CPnt(0, 0), 2, lIdx);
	spP->Write(CRct(), "RAM:p.tga");
	std::vector<uint8> lP = GetFile("RAM:p.tga");
	ASSERT_EQ(lP.size(), 18u + 768 + 3);
	EXPECT_EQ(std::vector<uint8>(lP.begin(), lP.begin() + 18), TgaHeader(9, 2, 1, 8, 0x20, 1, 256, 24));
	EXPECT_EQ(lP[18 + 3 * 200], 200); // grey ramp entry 200, blue byte
	EXPECT_EQ(std::vector<uint8>(lP.end() - 3, lP.end()), (std::vector<uint8>{0x01, 1, 2}));
}

TEST(ImageTGA, WriterLimitsPacketsTo128)
{
	spCImage sp = new CImage;
	sp->Create(130, 2, IMAGE_FORMAT_GRAY8, IMAGE_MEM_SYSTEM);
	std::vector<uint8> lSame(130, 4), lRamp(130);
	for (int i = 0; i < 130; i++)
		lRamp[i] = uint8(i);
	sp->SetRAWData(CPnt(0, 0), 130, lSame.data());
	sp->SetRAWData(CPnt(0, 1), 130, lRamp.data());
	sp->Write(CRct(), "RAM:l.tga");
	std::vector<uint8> l = GetFile("RAM:l.tga");
	// 128 x 4 repeat, then 2 x 4 repeat, then raw packets of 128 and 2 pixels.
	std::vector<uint8> lExpected = TgaHeader(11, 130, 2, 8, 0x20);
	for (uint8 b : {0xFF, 4, 0x81, 4, 0x7F})
		lExpected.push_back(b);
	for (int i = 0; i < 128; i++)
		lExpected.push_back(uint8(i));
	for (uint8 b : {0x01, 128, 129})
		lExpected.push_back(b);
	EXPECT_EQ(l, lExpected);
	EXPECT_EQ(Rows(*ReadTga(l)), [&] { auto r = lSame; r.insert(r.end(), lRamp.begin(), lRamp.end()); return r; }());
}

TEST(ImageTGA, FormatsRoundTrip)
{
	struct
	{
		int m_Format;
		int m_ReadBack;
	} lCases[] = {{IMAGE_FORMAT_GRAY8, IMAGE_FORMAT_GRAY8}, {IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_CLUT8},
		{IMAGE_FORMAT_RGB555, IMAGE_FORMAT_RGB555}, {IMAGE_FORMAT_RGBA5551, IMAGE_FORMAT_RGBA5551},
		{IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB24}, {IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGBA32}};
	for (auto& Case : lCases)
	{
		spCImage sp = new CImage;
		sp->Create(5, 3, Case.m_Format, IMAGE_MEM_SYSTEM);
		int n = 5 * sp->GetPixelSize();
		std::vector<uint8> lRow = std::vector<uint8>(size_t(n));
		for (int y = 0; y < 3; y++)
		{
			for (int i = 0; i < n; i++)
				lRow[i] = uint8((i / 2) * 7 + y);
			sp->SetRAWData(CPnt(0, y), n, lRow.data());
		}
		sp->Write(CRct(), "RAM:f.tga");
		spCImage spBack = new CImage;
		spBack->Read(CRct(), "RAM:f.tga", IMAGE_MEM_SYSTEM);
		EXPECT_EQ(spBack->GetFormat(), Case.m_ReadBack);
		EXPECT_EQ(Rows(*spBack), Rows(*sp)) << Case.m_Format;
		spCImage spInfo = CImage::ReadInfo("RAM:f.tga");
		EXPECT_EQ(spInfo->GetWidth(), 5);
		EXPECT_EQ(spInfo->GetFormat(), Case.m_ReadBack);
	}
	// "RGB-565" goes out as 5-5-5: red 31, green 63 (to 31), blue 1 becomes 0x7C00 |
	// 0x3E0 | 1 under a descriptor of 0 alpha bits, and reads back as "RGB-555".
	spCImage sp565 = new CImage;
	sp565->Create(1, 1, IMAGE_FORMAT_RGB565, IMAGE_MEM_SYSTEM);
	uint8 l565[2] = {0xE1, 0xFF}; // 0xFFE1
	sp565->SetRAWData(CPnt(0, 0), 2, l565);
	sp565->Write(CRct(), "RAM:565.tga");
	std::vector<uint8> l = GetFile("RAM:565.tga");
	ASSERT_EQ(l.size(), 18u + 3);
	EXPECT_EQ(std::vector<uint8>(l.begin(), l.begin() + 18), TgaHeader(10, 1, 1, 16, 0x20));
	EXPECT_EQ(l[18], 0x00); // a raw packet of one pixel
	EXPECT_EQ((l[19] | (l[20] << 8)) & 0x7FFF, 0x7FE1);
	spCImage spBack565 = new CImage;
	spBack565->Read(CRct(), "RAM:565.tga", IMAGE_MEM_SYSTEM);
	EXPECT_EQ(spBack565->GetFormat(), IMAGE_FORMAT_RGB555);

	spCImage spBad = new CImage;
	spBad->Create(2, 2, IMAGE_FORMAT_ABGR32, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(MessageOf([&] { spBad->Write(CRct(), "RAM:x.tga"); }), "Unsupported color depth: ABGR-32");
}

TEST(ImageTGA, OriginsAndEncodingsReadAlike)
{
	// 3 x 2 RGB-24 picture, top row A B C, bottom row D E F (one byte value per pixel).
	auto Px = [](uint8 v) { return std::vector<uint8>{v, uint8(v + 1), uint8(v + 2)}; };
	auto Cat = [](std::vector<std::vector<uint8>> _l) {
		std::vector<uint8> r;
		for (auto& p : _l)
			r.insert(r.end(), p.begin(), p.end());
		return r;
	};
	std::vector<uint8> A = Px(10), B = Px(20), C = Px(30), D = Px(40), E = Px(50), F = Px(60);
	std::vector<uint8> Expected = Cat({A, B, C, D, E, F});
	std::vector<uint8> lTopRaw = Cat({TgaHeader(2, 3, 2, 24, 0x20), A, B, C, D, E, F});
	std::vector<uint8> lBottomRaw = Cat({TgaHeader(2, 3, 2, 24, 0x00), D, E, F, A, B, C});
	// RLE top-down: raw packet of 4 pixels crossing the row end, then a repeat of 2 (E E).
	std::vector<uint8> lTopRle = Cat({TgaHeader(10, 3, 2, 24, 0x20), {3}, A, B, C, D, {0x81}, E});
	std::vector<uint8> ExpectedRle = Cat({A, B, C, D, E, E});
	std::vector<uint8> lBottomRle = Cat({TgaHeader(10, 3, 2, 24, 0x00), {3}, D, E, E, A, {0x01}, B, C});
	EXPECT_EQ(Rows(*ReadTga(lTopRaw)), Expected);
	EXPECT_EQ(Rows(*ReadTga(lBottomRaw)), Expected);
	EXPECT_EQ(Rows(*ReadTga(lTopRle)), ExpectedRle);
	EXPECT_EQ(Rows(*ReadTga(lBottomRle)), ExpectedRle);
	// Rectangle (1, 1)-(3, 2): E F from every form; a rectangle reaching outside is 0.
	for (auto* pl : {&lTopRaw, &lBottomRaw})
		EXPECT_EQ(Rows(*ReadTga(*pl, CRct(1, 1, 3, 2))), Cat({E, F}));
	for (auto* pl : {&lTopRle, &lBottomRle})
		EXPECT_EQ(Rows(*ReadTga(*pl, CRct(1, 1, 3, 2))), Cat({E, E}));
	EXPECT_EQ(Rows(*ReadTga(lTopRaw, CRct(2, 1, 4, 3))), Cat({F, {0, 0, 0}, {0, 0, 0, 0, 0, 0}}));
}

TEST(ImageTGA, ColorMappedAndGrey)
{
	std::vector<uint8> l = TgaHeader(1, 2, 1, 8, 0x20, 1, 256, 24);
	for (int i = 0; i < 256; i++)
		for (uint8 b : {uint8(i), uint8(255 - i), uint8(i / 2)})
			l.push_back(b);
	l.push_back(3);
	l.push_back(200);
	spCImage sp = ReadTga(l);
	EXPECT_EQ(sp->GetFormat(), IMAGE_FORMAT_CLUT8);
	EXPECT_EQ(Rows(*sp), (std::vector<uint8>{3, 200}));
	CPixel32 c[256];
	sp->GetPalette()->GetPalette(c, 0, 256);
	EXPECT_EQ(uint32(c[3]), uint32(CPixel32(1, 252, 3, 0)));
	CImagePalette Pal;
	Pal.Read("RAM:t.tga");
	Pal.GetPalette(c, 0, 256);
	EXPECT_EQ(uint32(c[200]), uint32(CPixel32(100, 55, 200, 0)));

	std::vector<uint8> l16 = TgaHeader(1, 2, 1, 8, 0x20, 1, 16, 24);
	l16.resize(l16.size() + 48 + 2);
	EXPECT_EQ(MessageOf([&] { ReadTga(l16); }), "Unsupported colormap type.");
	std::vector<uint8> lGrey = TgaHeader(3, 2, 1, 8, 0x00);
	lGrey.push_back(1);
	lGrey.push_back(2);
	EXPECT_EQ(Rows(*ReadTga(lGrey)), (std::vector<uint8>{1, 2}));
	PutFile("RAM:t.tga", lGrey);
	EXPECT_EQ(MessageOf([&] { Pal.Read("RAM:t.tga"); }), "Targa palette is missing.");
}

TEST(ImageTGA, RefusesUnsupportedAndDamagedFiles)
{
	struct
	{
		std::vector<uint8> m_lBytes;
		const char* m_pMessage;
	} lCases[] = {
		{TgaHeader(4, 1, 1, 8, 0), "Unsupported Targa format."},
		{TgaHeader(3, 1, 1, 16, 0), "Unsupported color depth."},
		{TgaHeader(2, 1, 1, 12, 0), "Unsupported color depth."},
		{TgaHeader(2, 1, 1, 24, 8), "Unsupported color depth."}, // 16 colour bits in 3 bytes
		{TgaHeader(2, 1, 1, 24, 0x10), "X-flipped file format not supported."},
	};
	for (auto& Case : lCases)
	{
		std::vector<uint8> l = Case.m_lBytes;
		l.resize(l.size() + 16);
		EXPECT_EQ(MessageOf([&] { ReadTga(l); }), Case.m_pMessage);
	}
	// A forged size is refused before anything is allocated.
	EXPECT_NE(MessageOf([&] { ReadTga(TgaHeader(10, 65535, 65535, 32, 8)); }), "");
	EXPECT_NE(MessageOf([&] { ReadTga(TgaHeader(2, 65535, 65535, 32, 8)); }), "");
}

TEST(ImageTGA, EveryTruncationIsRefused)
{
	for (int Format : {IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB24})
	{
		spCImage sp = new CImage;
		sp->Create(3, 2, Format, IMAGE_MEM_SYSTEM);
		uint8 lRow[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
		sp->SetRAWData(CPnt(0, 0), 9, lRow);
		sp->SetRAWData(CPnt(0, 1), 9, lRow);
		sp->Write(CRct(), "RAM:v.tga");
		std::vector<uint8> l = GetFile("RAM:v.tga");
		for (size_t n = 0; n < l.size(); n++)
			EXPECT_NE(MessageOf([&] { ReadTga(std::vector<uint8>(l.begin(), l.begin() + n)); }), "") << n;
	}
}

TEST(ImageTGA, SixteenAndThirtyTwoBitFilesAsOtherProgramsWriteThem)
{
	// 2 x 1 true-colour files, top-down: 16-bit words 0x7C00 (red) and 0x801F (blue
	// with the attribute bit), and 32-bit pixels with their fourth byte.
	struct
	{
		int m_Depth;
		int m_Descriptor;
		std::vector<uint8> m_lPixels;
		int m_Format;
	} lCases[] = {
		{16, 0x20, {0x00, 0x7C, 0x1F, 0x80}, IMAGE_FORMAT_RGB555},
		{16, 0x21, {0x00, 0x7C, 0x1F, 0x80}, IMAGE_FORMAT_RGBA5551},
		{32, 0x20, {1, 2, 3, 0x40, 4, 5, 6, 0xFF}, IMAGE_FORMAT_RGBA32}, // 0 alpha bits: byte kept
		{32, 0x28, {1, 2, 3, 0x40, 4, 5, 6, 0xFF}, IMAGE_FORMAT_RGBA32},
	};
	for (auto& Case : lCases)
	{
		std::vector<uint8> l = TgaHeader(2, 2, 1, Case.m_Depth, Case.m_Descriptor);
		l.insert(l.end(), Case.m_lPixels.begin(), Case.m_lPixels.end());
		spCImage sp = ReadTga(l);
		EXPECT_EQ(sp->GetFormat(), Case.m_Format) << Case.m_Descriptor;
		EXPECT_EQ(Rows(*sp), Case.m_lPixels);
		EXPECT_EQ(CImage::ReadInfo("RAM:t.tga")->GetFormat(), Case.m_Format);
	}
	// The colours of the 5-5-5 words, not of 5-6-5 ones.
	spCImage sp = ReadTga([] {
		std::vector<uint8> l = TgaHeader(2, 2, 1, 16, 0x20);
		for (uint8 b : {0x00, 0x7C, 0xE0, 0x03})
			l.push_back(b);
		return l;
	}());
	EXPECT_EQ(sp->GetPixel(sp->GetClipRect(), CPnt(0, 0)).GetR(), 255);
	EXPECT_EQ(sp->GetPixel(sp->GetClipRect(), CPnt(1, 0)).GetG(), 255);
	EXPECT_EQ(sp->GetPixel(sp->GetClipRect(), CPnt(1, 0)).GetR(), 0);
}

TEST(ImageTGA, ReadInfoAndReadAgreeOnEveryHeader)
{
	// Headers of every type, depth and descriptor: ReadInfo refuses exactly what Read
	// refuses, with the same message.
	for (int Type : {1, 2, 3, 9, 10, 11})
		for (int Depth : {8, 15, 16, 24, 32})
			for (int Desc : {0x00, 0x01, 0x08, 0x20, 0x21, 0x28, 0x10})
			{
				std::vector<uint8> l = TgaHeader(Type, 2, 2, Depth, Desc, (Type & 7) == 1 ? 1 : 0,
					(Type & 7) == 1 ? 256 : 0, (Type & 7) == 1 ? 24 : 0);
				if ((Type & 7) == 1)
					l.resize(l.size() + 768);
				l.resize(l.size() + 2 * 2 * 4 * 2, 0); // raw pixels or 1-pixel packets
				PutFile("RAM:a.tga", l);
				std::string Info = MessageOf([&] { CImage::ReadInfo("RAM:a.tga"); });
				std::string Read = MessageOf([&] {
					spCImage sp = new CImage;
					sp->Read(CRct(), "RAM:a.tga", IMAGE_MEM_SYSTEM);
				});
				EXPECT_EQ(Info, Read) << Type << " " << Depth << " " << Desc;
			}
}

TEST(ImageTGA, ShortFilesNameTheFile)
{
	NTestSupport::CTempFolder Folder;
	std::string Name = Folder / "short.tga";
	for (size_t n : {size_t(0), size_t(1), size_t(17)})
	{
		std::vector<uint8> l = TgaHeader(2, 1, 1, 24, 0x20);
		l.resize(n);
		PutFile(Name.c_str(), l);
		std::string Expected = Name + ": Unexpected end of file.";
		EXPECT_EQ(MessageOf([&] { CImage::ReadInfo(Name.c_str()); }), Expected);
		EXPECT_EQ(MessageOf([&] {
			spCImage sp = new CImage;
			sp->Read(CRct(), Name.c_str(), IMAGE_MEM_SYSTEM);
		}), Expected);
		CImagePalette Pal;
		EXPECT_EQ(MessageOf([&] { Pal.Read(Name.c_str()); }), Expected);
	}
}

// Files written by netpbm 11 from this 4 x 3 picture (P3 text, rows top to bottom):
//   255 0 0    0 255 0      0 0 255      255 255 255
//   10 20 30   10 20 30     10 20 30     200 100 50
//   0 0 0      1 2 3        250 251 252  128 64 32
// "pamtotga -rgb -norle", "pamtotga -rgb", "ppmtopgm | pamtotga -mono" and
// "pamtotga -cmap -norle" (a 10-entry colour map); netpbm writes a 1-byte ID field
// and bottom-up rows. And a 2 x 2 RGB_ALPHA PAM through pamtotga: 32 bits with a
// descriptor of 0 alpha bits, its fourth byte the alpha.
TEST(ImageTGA, FilesOfOtherProgramsReadToTheirPixels)
{
	const std::vector<uint8> lRgbRaw = {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04,
		0x00, 0x03, 0x00, 0x18, 0x00, 0x63, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0xfc, 0xfb, 0xfa, 0x20, 0x40, 0x80,
		0x1e, 0x14, 0x0a, 0x1e, 0x14, 0x0a, 0x1e, 0x14, 0x0a, 0x32, 0x64, 0xc8, 0x00, 0x00, 0xff, 0x00, 0xff, 0x00,
		0xff, 0x00, 0x00, 0xff, 0xff, 0xff};
	const std::vector<uint8> lRgbRle = {0x01, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04,
		0x00, 0x03, 0x00, 0x18, 0x00, 0x63, 0x03, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0xfc, 0xfb, 0xfa, 0x20, 0x40,
		0x80, 0x82, 0x1e, 0x14, 0x0a, 0x00, 0x32, 0x64, 0xc8, 0x03, 0x00, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0x00,
		0x00, 0xff, 0xff, 0xff};
	const std::vector<uint8> lGreyRle = {0x01, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04,
		0x00, 0x03, 0x00, 0x08, 0x00, 0x67, 0x03, 0x00, 0x02, 0xfb, 0x50, 0x82, 0x12, 0x00, 0x7c, 0x03, 0x4d, 0x95,
		0x1d, 0xff};
	const std::vector<uint8> lRgba = {0x01, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
		0x00, 0x02, 0x00, 0x20, 0x00, 0x61, 0x01, 0x90, 0x80, 0x70, 0xff, 0x03, 0x02, 0x01, 0x04, 0x01, 0x30, 0x20,
		0x10, 0x00, 0x60, 0x50, 0x40, 0x80};
	const std::vector<uint8> lCmap10 = {0x01, 0x01, 0x01, 0x00, 0x00, 0x0a, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x04,
		0x00, 0x03, 0x00, 0x08, 0x00, 0x63, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xfc, 0xfb, 0xfa, 0x03, 0x02, 0x01,
		0xff, 0xff, 0xff, 0x00, 0xff, 0x00, 0x1e, 0x14, 0x0a, 0x20, 0x40, 0x80, 0xff, 0x00, 0x00, 0x32, 0x64, 0xc8,
		0x00, 0x03, 0x02, 0x07, 0x06, 0x06, 0x06, 0x09, 0x01, 0x05, 0x08, 0x04};

	// The picture as "RGB-24" rows (blue, green, red per pixel).
	const int lRgb[12][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {10, 20, 30}, {10, 20, 30},
		{10, 20, 30}, {200, 100, 50}, {0, 0, 0}, {1, 2, 3}, {250, 251, 252}, {128, 64, 32}};
	std::vector<uint8> lExpected;
	for (auto& c : lRgb)
		for (int i : {2, 1, 0})
			lExpected.push_back(uint8(c[i]));
	for (auto* pl : {&lRgbRaw, &lRgbRle})
	{
		spCImage sp = ReadTga(*pl);
		EXPECT_EQ(sp->GetFormat(), IMAGE_FORMAT_RGB24);
		EXPECT_EQ(Rows(*sp), lExpected);
		// A rectangle of the bottom-up file: rows 1-2, columns 1-3.
		spCImage spR = ReadTga(*pl, CRct(1, 1, 4, 3));
		std::vector<uint8> lPart;
		for (int y = 1; y < 3; y++)
			lPart.insert(lPart.end(), lExpected.begin() + (y * 4 + 1) * 3, lExpected.begin() + (y * 4 + 4) * 3);
		EXPECT_EQ(Rows(*spR), lPart);
	}
	spCImage spG = ReadTga(lGreyRle);
	EXPECT_EQ(spG->GetFormat(), IMAGE_FORMAT_GRAY8);
	EXPECT_EQ(Rows(*spG), (std::vector<uint8>{0x4d, 0x95, 0x1d, 0xff, 0x12, 0x12, 0x12, 0x7c, 0x00, 0x02, 0xfb, 0x50}));
	spCImage spA = ReadTga(lRgba);
	EXPECT_EQ(spA->GetFormat(), IMAGE_FORMAT_RGBA32);
	EXPECT_EQ(Rows(*spA), (std::vector<uint8>{0x30, 0x20, 0x10, 0x00, 0x60, 0x50, 0x40, 0x80, 0x90, 0x80, 0x70, 0xff,
		0x03, 0x02, 0x01, 0x04}));
	EXPECT_EQ(spA->GetPixel(spA->GetClipRect(), CPnt(1, 0)).GetA(), 0x80);
	EXPECT_EQ(MessageOf([&] { ReadTga(lCmap10); }), "Unsupported colormap type.");
}
