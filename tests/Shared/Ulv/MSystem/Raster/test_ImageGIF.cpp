// GIF files: the writer's golden bytes, its files decoded by giflib, files giflib
// writes (GIF87a and GIF89a, plain and interlaced) read to the same picture, and
// refusal of the variants the reader does not take and of every truncation.
#include "Raster/MImage.h"
#include "MFile.h"
#include "TestSupport.h"
#include "ImageFileSupport.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace NImageFileTest;
using NTestSupport::MessageOf;

namespace
{
// A palette whose entry i is (i, 255 - i, i / 2).
void FillPalette(CImage& _Img)
{
	CPixel32 lColors[256];
	for (int i = 0; i < 256; i++)
		lColors[i] = CPixel32(i, 255 - i, i / 2, 0);
	_Img.GetPalette()->SetPalette(lColors, 0, 256);
}

std::vector<uint8> Pattern(int _w, int _h)
{
	std::vector<uint8> l(size_t(_w) * _h);
	uint32 Seed = 12345;
	for (int y = 0; y < _h; y++)
		for (int x = 0; x < _w; x++)
		{
			Seed = Seed * 1103515245u + 12345u;
			// Flat areas and noise, so the dictionary fills and starts again.
			l[size_t(y) * _w + x] = (x < _w / 2) ? uint8((x / 4 + y / 3) & 0xFF) : uint8(Seed >> 24);
		}
	return l;
}

// A file written by giflib 5: the picture (rows top to bottom) with the palette of
// FillPalette, as GIF87a, or as GIF89a with a graphic-control and a comment extension
// before the image; interlaced when asked (rows then go out in the four passes).
void WriteWithGiflib(const std::string& _Name, int _w, int _h, const std::vector<uint8>& _lPixels, bool _b89a,
	bool _bInterlaced)
{
	int Err = 0;
	GifFileType* pGif = EGifOpenFileName(_Name.c_str(), false, &Err);
	ASSERT_NE(pGif, nullptr);
	GifColorType lColors[256];
	for (int i = 0; i < 256; i++)
		lColors[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i / 2)};
	ColorMapObject* pMap = GifMakeMapObject(256, lColors);
	EGifSetGifVersion(pGif, _b89a);
	ASSERT_EQ(EGifPutScreenDesc(pGif, _w, _h, 8, 0, pMap), GIF_OK);
	if (_b89a)
	{
		GifByteType lGce[4] = {1, 10, 0, 7}; // transparent index 7, ignored by the reader
		ASSERT_EQ(EGifPutExtension(pGif, GRAPHICS_EXT_FUNC_CODE, 4, lGce), GIF_OK);
		const char* pComment = "made for the GIF reader's test";
		ASSERT_EQ(EGifPutComment(pGif, pComment), GIF_OK);
	}
	ASSERT_EQ(EGifPutImageDesc(pGif, 0, 0, _w, _h, _bInterlaced, nullptr), GIF_OK);
	static const int lStart[4] = {0, 4, 2, 1}, lStep[4] = {8, 8, 4, 2};
	for (int Pass = 0; Pass < (_bInterlaced ? 4 : 1); Pass++)
		for (int y = _bInterlaced ? lStart[Pass] : 0; y < _h; y += _bInterlaced ? lStep[Pass] : 1)
			ASSERT_EQ(EGifPutLine(pGif, (GifPixelType*)_lPixels.data() + size_t(y) * _w, _w), GIF_OK);
	ASSERT_EQ(EGifCloseFile(pGif, &Err), GIF_OK);
	GifFreeMapObject(pMap);
}

spCImage ReadGif(const std::string& _Name, CRct _Rect = CRct())
{
	spCImage sp = new CImage;
	sp->Read(_Rect, _Name.c_str(), IMAGE_MEM_SYSTEM);
	return sp;
}

std::vector<uint8> Part(const std::vector<uint8>& _l, int _w, int _x0, int _y0, int _x1, int _y1)
{
	std::vector<uint8> r;
	for (int y = _y0; y < _y1; y++)
		r.insert(r.end(), _l.begin() + size_t(y) * _w + _x0, _l.begin() + size_t(y) * _w + _x1);
	return r;
}
} // namespace

TEST(ImageGIF, NameChoosesTheReader)
{
	for (const char* p : {"a.gif", "A.GIF", "b.Gif"})
		EXPECT_NE(dynamic_cast<CImageIO_GIF*>(ImageIO::GetImageIO(p).Get()), nullptr) << p;
	for (const char* p : {"a.jpg", "A.JPG", "b.Jpg"})
		EXPECT_NE(dynamic_cast<CImageIO_JPG*>(ImageIO::GetImageIO(p).Get()), nullptr) << p;
}

TEST(ImageGIF, WriterGolden)
{
	// 2 x 2 indices 1 2 / 3 4: codes 256 1 2 3 4 257 in 9 bits each, least significant
	// bit first: 7 bytes in one sub-block.
	spCImage sp = MakeImage(IMAGE_FORMAT_CLUT8, 2, 2, {1, 2, 3, 4});
	FillPalette(*sp);
	sp->Write(CRct(), "RAM:g.gif");
	std::vector<uint8> lExpected = {'G', 'I', 'F', '8', '7', 'a', 2, 0, 2, 0, 0xF7, 0, 0};
	for (int i = 0; i < 256; i++)
		for (int c : {i, 255 - i, i / 2})
			lExpected.push_back(uint8(c));
	for (uint8 b : {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 7, 8})
		lExpected.push_back(b);
	for (uint8 b : {7, 0x00, 0x03, 0x08, 0x18, 0x40, 0x20, 0x20, 0, 0x3B})
		lExpected.push_back(b);
	EXPECT_EQ(GetFile("RAM:g.gif"), lExpected);

	// One pixel is coded without the coder: 256, 9, 257.
	spCImage sp1 = MakeImage(IMAGE_FORMAT_CLUT8, 1, 1, {9});
	sp1->Write(CRct(), "RAM:one.gif");
	std::vector<uint8> l1 = GetFile("RAM:one.gif");
	std::vector<uint8> lTail1(l1.end() - 7, l1.end());
	uint32 Bits = 256 | (9 << 9) | (257 << 18);
	EXPECT_EQ(lTail1, (std::vector<uint8>{4, uint8(Bits), uint8(Bits >> 8), uint8(Bits >> 16), uint8(Bits >> 24), 0, 0x3B}));
	EXPECT_EQ(Rows(*ReadGif("RAM:one.gif")), (std::vector<uint8>{9}));
}

TEST(ImageGIF, WriterSubBlocksAndGiflibDecodesThem)
{
	NTestSupport::CTempFolder Folder;
	const int W = 301, H = 97;
	std::vector<uint8> lPixels = Pattern(W, H);
	spCImage sp = MakeImage(IMAGE_FORMAT_CLUT8, W, H, lPixels);
	FillPalette(*sp);
	std::string Name = Folder / "w.gif";
	sp->Write(CRct(), Name.c_str());

	// Sub-blocks of 255 bytes, the last one shorter, then 0 and the trailer; the codes
	// start with a 9-bit clear code.
	std::vector<uint8> l = GetFile(Name.c_str());
	size_t i = 13 + 768 + 10;
	ASSERT_EQ(l[i++], 8);
	EXPECT_EQ(l[i], 255);
	EXPECT_EQ(l[i + 1], 0x00);
	EXPECT_EQ(l[i + 2] & 1, 1);
	size_t nBlocks = 0;
	while (l[i] == 255)
		i += 256, nBlocks++;
	EXPECT_GT(nBlocks, 10u);
	EXPECT_GT(l[i], 0);
	i += 1 + l[i];
	EXPECT_EQ(std::vector<uint8>(l.begin() + i, l.end()), (std::vector<uint8>{0, 0x3B}));

	int Err = 0;
	GifFileType* pGif = DGifOpenFileName(Name.c_str(), &Err);
	ASSERT_NE(pGif, nullptr);
	ASSERT_EQ(DGifSlurp(pGif), GIF_OK);
	ASSERT_EQ(pGif->ImageCount, 1);
	EXPECT_EQ(pGif->SWidth, W);
	EXPECT_EQ(pGif->SHeight, H);
	ASSERT_NE(pGif->SColorMap, nullptr);
	ASSERT_EQ(pGif->SColorMap->ColorCount, 256);
	for (int c = 0; c < 256; c++)
	{
		EXPECT_EQ(pGif->SColorMap->Colors[c].Red, c);
		EXPECT_EQ(pGif->SColorMap->Colors[c].Green, 255 - c);
		EXPECT_EQ(pGif->SColorMap->Colors[c].Blue, c / 2);
	}
	std::vector<uint8> lDecoded(pGif->SavedImages[0].RasterBits, pGif->SavedImages[0].RasterBits + W * H);
	EXPECT_EQ(lDecoded, lPixels);
	DGifCloseFile(pGif, &Err);

	// And it reads back here.
	spCImage spBack = ReadGif(Name);
	EXPECT_EQ(spBack->GetFormat(), IMAGE_FORMAT_CLUT8);
	EXPECT_EQ(Rows(*spBack), lPixels);
	CPixel32 c[256];
	spBack->GetPalette()->GetPalette(c, 0, 256);
	EXPECT_EQ(uint32(c[200]), uint32(CPixel32(200, 55, 100, 0)));
}

TEST(ImageGIF, GiflibFilesReadAlike)
{
	// GIF87a, GIF89a with extensions, and interlaced forms of one picture read into the
	// same image, whole and for a rectangle that starts at neither row nor column 0.
	NTestSupport::CTempFolder Folder;
	const int W = 37, H = 21;
	std::vector<uint8> lPixels = Pattern(W, H);
	struct
	{
		const char* m_pName;
		bool m_b89a;
		bool m_bInterlaced;
	} lCases[] = {{"plain87.gif", false, false}, {"gce89.gif", true, false}, {"inter87.gif", false, true},
		{"inter89.gif", true, true}};
	for (auto& Case : lCases)
	{
		std::string Name = Folder / Case.m_pName;
		WriteWithGiflib(Name, W, H, lPixels, Case.m_b89a, Case.m_bInterlaced);
		std::vector<uint8> l = GetFile(Name.c_str());
		ASSERT_EQ(std::string(l.begin(), l.begin() + 6), Case.m_b89a ? "GIF89a" : "GIF87a");
		spCImage sp = ReadGif(Name);
		EXPECT_EQ(sp->GetWidth(), W);
		EXPECT_EQ(sp->GetHeight(), H);
		EXPECT_EQ(Rows(*sp), lPixels) << Case.m_pName;
		EXPECT_EQ(Rows(*ReadGif(Name, CRct(3, 5, 30, 19))), Part(lPixels, W, 3, 5, 30, 19)) << Case.m_pName;
		// Clamped to the picture.
		EXPECT_EQ(Rows(*ReadGif(Name, CRct(30, 13, 60, 40))), Part(lPixels, W, 30, 13, W, H)) << Case.m_pName;
		spCImage spInfo = CImage::ReadInfo(Name.c_str());
		EXPECT_EQ(spInfo->GetWidth(), W);
		EXPECT_EQ(spInfo->GetHeight(), H);
		EXPECT_EQ(spInfo->GetFormat(), IMAGE_FORMAT_CLUT8);
		CImagePalette Pal;
		Pal.Read(Name.c_str());
		CPixel32 c[256];
		Pal.GetPalette(c, 0, 256);
		EXPECT_EQ(uint32(c[3]), uint32(CPixel32(3, 252, 1, 0)));
	}
}

TEST(ImageGIF, RefusesWhatItDoesNotTake)
{
	spCImage sp = MakeImage(IMAGE_FORMAT_CLUT8, 4, 3, Pattern(4, 3));
	sp->Write(CRct(), "RAM:r.gif");
	const std::vector<uint8> lGood = GetFile("RAM:r.gif");
	const size_t iImage = 13 + 768;
	std::vector<uint8> lImageBlock(lGood.begin() + iImage, lGood.end() - 1);

	auto With = [&](size_t _Offset, uint8 _Value) {
		std::vector<uint8> l = lGood;
		l[_Offset] = _Value;
		return l;
	};
	std::vector<uint8> lTwo = lGood;
	lTwo.insert(lTwo.end() - 1, lImageBlock.begin(), lImageBlock.end());
	std::vector<uint8> lNoImage(lGood.begin(), lGood.begin() + iImage);
	lNoImage.push_back(0x3B);
	struct
	{
		std::vector<uint8> m_lBytes;
		const char* m_pMessage;
	} lCases[] = {
		{With(10, 0xF6), "Supports only 8-bit GIF images."}, // a 128-entry table
		{With(10, 0x77), "Global colormap is missing."},
		{With(iImage + 9, 0x87), "Local colormaps not supported."},
		{lTwo, "Multiple images not supported."},
		{With(4, '8'), "Not a GIF file."},
		{With(iImage, 0x99), "Unknown block code in file."},
		{lNoImage, "File contained no image."},
		{With(lGood.size() - 1, 0x99), "GIF file is broken."},
		{With(iImage + 10, 7), "RAM:r.gif: LZW minimum code size 7 is not supported; 256-colour pictures use 8."},
	};
	for (auto& Case : lCases)
	{
		PutFile("RAM:r.gif", Case.m_lBytes);
		EXPECT_EQ(MessageOf([&] { ReadGif("RAM:r.gif"); }), Case.m_pMessage);
	}
	PutFile("RAM:r.gif", With(10, 0xF6));
	EXPECT_EQ(MessageOf([&] { CImage::ReadInfo("RAM:r.gif"); }), "Supports only 8-bit GIF images.");

	spCImage sp24 = new CImage;
	sp24->Create(2, 2, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(MessageOf([&] { sp24->Write(CRct(), "RAM:x.gif"); }), "Unsupported color depth.");
}

TEST(ImageGIF, ForgedSizesAreRefused)
{
	// The descriptor claims 65535 x 65535 over a handful of codes: the decoder refuses
	// the length before anything that size is allocated.
	spCImage sp = MakeImage(IMAGE_FORMAT_CLUT8, 4, 3, Pattern(4, 3));
	sp->Write(CRct(), "RAM:f.gif");
	std::vector<uint8> l = GetFile("RAM:f.gif");
	const size_t iDesc = 13 + 768 + 1;
	for (size_t k = 4; k < 8; k++)
		l[iDesc + k] = 0xFF;
	PutFile("RAM:f.gif", l);
	EXPECT_NE(MessageOf([&] { ReadGif("RAM:f.gif"); }), "");
	// Codes that decode to fewer indices than width x height.
	l = GetFile("RAM:f.gif");
	sp->Write(CRct(), "RAM:f.gif");
	l = GetFile("RAM:f.gif");
	l[iDesc + 6] = 4; // height 4 instead of 3
	PutFile("RAM:f.gif", l);
	EXPECT_NE(MessageOf([&] { ReadGif("RAM:f.gif"); }), "");
}

TEST(ImageGIF, EveryTruncationIsRefused)
{
	NTestSupport::CTempFolder Folder;
	std::string Name = Folder / "t.gif";
	WriteWithGiflib(Name, 23, 11, Pattern(23, 11), true, true);
	std::vector<uint8> l = GetFile(Name.c_str());
	for (size_t n = 0; n < l.size(); n++)
	{
		PutFile("RAM:cut.gif", std::vector<uint8>(l.begin(), l.begin() + n));
		EXPECT_NE(MessageOf([&] { ReadGif("RAM:cut.gif"); }), "") << n;
	}
	PutFile("RAM:cut.gif", std::vector<uint8>(l.begin(), l.begin() + 3));
	EXPECT_EQ(MessageOf([&] { ReadGif("RAM:cut.gif"); }), "RAM:cut.gif: Unexpected end of file.");
}
