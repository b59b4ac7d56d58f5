// PCX files: golden writer output (runs, escapes, even line length, palette), 8- and
// 24-bit reading with rectangles, and refusal of damaged files.
#include "Raster/MImage.h"
#include "MFile.h"
#include "TestSupport.h"
#include "ImageFileSupport.h"

#include <gtest/gtest.h>
#include <vector>

using namespace NImageFileTest;
using NTestSupport::MessageOf;

TEST(ImagePCX, WriterGolden8Bit)
{
	// 3 x 1: 7 7 0xC5; odd width gives 4 bytes per line and a trailing 0.
	spCImage sp = MakeImage(IMAGE_FORMAT_CLUT8, 3, 1, {7, 7, 0xC5});
	sp->Write(CRct(), "RAM:g.pcx");
	std::vector<uint8> l = GetFile("RAM:g.pcx");
	ASSERT_EQ(l.size(), 128u + 5 + 769);
	std::vector<uint8> lHeader(128, 0);
	lHeader[0] = 10, lHeader[1] = 5, lHeader[2] = 1, lHeader[3] = 8, lHeader[8] = 2, lHeader[65] = 1, lHeader[66] = 4,
	lHeader[68] = 1;
	EXPECT_EQ(std::vector<uint8>(l.begin(), l.begin() + 128), lHeader);
	EXPECT_EQ(std::vector<uint8>(l.begin() + 128, l.begin() + 133), (std::vector<uint8>{0xC2, 7, 0xC1, 0xC5, 0}));
	EXPECT_EQ(l[133], 12);
	EXPECT_EQ(l[134 + 3 * 9], 9); // grey ramp entry 9, red
	spCImage spBack = new CImage;
	spBack->Read(CRct(), "RAM:g.pcx", IMAGE_MEM_SYSTEM);
	EXPECT_EQ(spBack->GetFormat(), IMAGE_FORMAT_CLUT8);
	EXPECT_EQ(Rows(*spBack), (std::vector<uint8>{7, 7, 0xC5}));
}

TEST(ImagePCX, LongRunsSplitAt63)
{
	spCImage sp = MakeImage(IMAGE_FORMAT_CLUT8, 64, 1, std::vector<uint8>(64, 3));
	sp->Write(CRct(), "RAM:r.pcx");
	std::vector<uint8> l = GetFile("RAM:r.pcx");
	EXPECT_EQ(std::vector<uint8>(l.begin() + 128, l.begin() + 131), (std::vector<uint8>{0xFF, 3, 3}));
}

TEST(ImagePCX, Planes24BitRoundTripAndRectangle)
{
	// 3 x 2 RGB-24 (bytes b, g, r per pixel).
	std::vector<uint8> lPixels;
	for (int i = 0; i < 18; i++)
		lPixels.push_back(uint8(i * 3 + 1));
	spCImage sp = MakeImage(IMAGE_FORMAT_RGB24, 3, 2, lPixels);
	sp->Write(CRct(), "RAM:c.pcx");
	std::vector<uint8> l = GetFile("RAM:c.pcx");
	// First line: red plane (byte 2), green, blue, each 3 bytes and a 0.
	EXPECT_EQ(std::vector<uint8>(l.begin() + 128, l.begin() + 140),
		(std::vector<uint8>{7, 16, 25, 0, 4, 13, 22, 0, 1, 10, 19, 0}));
	spCImage spBack = new CImage;
	spBack->Read(CRct(), "RAM:c.pcx", IMAGE_MEM_SYSTEM);
	EXPECT_EQ(Rows(*spBack), lPixels);
	// Rectangle from (1, 1), clamped to the picture.
	spBack->Read(CRct(1, 1, 10, 10), "RAM:c.pcx", IMAGE_MEM_SYSTEM);
	EXPECT_EQ(spBack->GetWidth(), 2);
	EXPECT_EQ(spBack->GetHeight(), 1);
	EXPECT_EQ(Rows(*spBack), std::vector<uint8>(lPixels.begin() + 12, lPixels.end()));
	spCImage spInfo = CImage::ReadInfo("RAM:c.pcx");
	EXPECT_EQ(spInfo->GetWidth(), 3);
	EXPECT_EQ(spInfo->GetFormat(), IMAGE_FORMAT_RGB24);
}

TEST(ImagePCX, PaletteIsRead)
{
	spCImage sp = MakeImage(IMAGE_FORMAT_CLUT8, 2, 1, {1, 2});
	spCImagePalette spPal = sp->GetPalette();
	CPixel32 c[256];
	for (int i = 0; i < 256; i++)
		c[i] = CPixel32(i, 255 - i, 9, 0);
	spPal->SetPalette(c, 0, 256);
	sp->Write(CRct(), "RAM:p.pcx");
	CImagePalette Pal;
	Pal.Read("RAM:p.pcx");
	CPixel32 d[256];
	Pal.GetPalette(d, 0, 256);
	EXPECT_EQ(uint32(d[40]), uint32(CPixel32(40, 215, 9, 0)));
	spCImage sp24 = MakeImage(IMAGE_FORMAT_RGB24, 1, 1, {1, 2, 3});
	sp24->Write(CRct(), "RAM:q.pcx");
	EXPECT_EQ(MessageOf([&] { Pal.Read("RAM:q.pcx"); }), "PCX palette is missing.");
}

TEST(ImagePCX, RefusesDamagedFiles)
{
	spCImage sp = MakeImage(IMAGE_FORMAT_CLUT8, 2, 1, {1, 2});
	sp->Write(CRct(), "RAM:d.pcx");
	std::vector<uint8> lGood = GetFile("RAM:d.pcx");
	struct
	{
		int m_Offset;
		uint8 m_Value;
		const char* m_pMessage;
	} lCases[] = {
		{0, 11, "Not a PCX file."},
		{1, 3, "Unsupported PCX version."},
		{2, 0, "Unsupported PCX encoding."},
		{3, 4, "Unsupported color depth."},
		{128 + 2, 13, "PCX palette is missing."}, // marker byte, after the 2 data bytes
	};
	for (auto& Case : lCases)
	{
		std::vector<uint8> l = lGood;
		l[size_t(Case.m_Offset)] = Case.m_Value;
		PutFile("RAM:d.pcx", l);
		CImage Img;
		EXPECT_EQ(MessageOf([&] { Img.Read(CRct(), "RAM:d.pcx", IMAGE_MEM_SYSTEM); }), Case.m_pMessage);
	}
	// Line data that stops early: the decoder meets the end of the file.
	std::vector<uint8> l24 = GetFile("RAM:c.pcx");
	std::vector<uint8> lCut(l24.begin(), l24.begin() + 128 + 14);
	PutFile("RAM:d.pcx", lCut);
	CImage Img;
	EXPECT_EQ(MessageOf([&] { Img.Read(CRct(), "RAM:d.pcx", IMAGE_MEM_SYSTEM); }),
		"Unexpected end of file. (File pos: 142 4 3 2 142)");
	// Forged sizes and a line shorter than the picture are refused before allocation.
	std::vector<uint8> lForged = lGood;
	lForged[8] = 0xFF, lForged[9] = 0xFF, lForged[10] = 0xFF, lForged[11] = 0xFF, lForged[66] = 0xFF, lForged[67] = 0xFF;
	PutFile("RAM:d.pcx", lForged);
	EXPECT_NE(MessageOf([&] { Img.Read(CRct(), "RAM:d.pcx", IMAGE_MEM_SYSTEM); }), "");
	std::vector<uint8> lShort = lGood;
	lShort[66] = 1;
	PutFile("RAM:d.pcx", lShort);
	EXPECT_EQ(MessageOf([&] { Img.Read(CRct(), "RAM:d.pcx", IMAGE_MEM_SYSTEM); }),
		"RAM:d.pcx: PCX line of 1 bytes is shorter than the picture width 2.");
	// A file too short for its header names the file.
	PutFile("RAM:d.pcx", std::vector<uint8>(lGood.begin(), lGood.begin() + 127));
	EXPECT_EQ(MessageOf([&] { Img.Read(CRct(), "RAM:d.pcx", IMAGE_MEM_SYSTEM); }), "RAM:d.pcx: Unexpected end of file.");
	EXPECT_EQ(MessageOf([&] { CImage::ReadInfo("RAM:d.pcx"); }), "RAM:d.pcx: Unexpected end of file.");
}

TEST(ImagePCX, EveryTruncationIsRefused)
{
	for (int Format : {IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB24})
	{
		spCImage sp = MakeImage(Format, 3, 2, std::vector<uint8>(18, 0x42));
		sp->Write(CRct(), "RAM:v.pcx");
		std::vector<uint8> l = GetFile("RAM:v.pcx");
		for (size_t n = 0; n < l.size(); n++)
		{
			PutFile("RAM:w.pcx", std::vector<uint8>(l.begin(), l.begin() + n));
			CImage Img;
			EXPECT_NE(MessageOf([&] { Img.Read(CRct(), "RAM:w.pcx", IMAGE_MEM_SYSTEM); }), "") << n;
		}
	}
}
