// Octree quantiser: palettes built from images (golden order, exact colours up to 256,
// reduction beyond), mapping onto a fixed palette, and error diffusion.
#include "Raster/MImage.h"
#include "Raster/MImage_Quantize.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
spCImage MakeRGB24(int _w, int _h, const std::vector<CPixel32>& _lColors)
{
	spCImage sp = new CImage;
	sp->Create(_w, _h, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM);
	std::vector<uint8> lRow = std::vector<uint8>(size_t(_w) * 3);
	for (int y = 0; y < _h; y++)
	{
		for (int x = 0; x < _w; x++)
		{
			CPixel32 c = _lColors[size_t(y) * _w + x];
			lRow[x * 3 + 0] = uint8(c.GetB());
			lRow[x * 3 + 1] = uint8(c.GetG());
			lRow[x * 3 + 2] = uint8(c.GetR());
		}
		sp->SetRAWData(CPnt(0, y), _w * 3, lRow.data());
	}
	return sp;
}

std::vector<uint8> Indices(CImage& _Img)
{
	std::vector<uint8> l = std::vector<uint8>(size_t(_Img.GetWidth()) * _Img.GetHeight());
	for (int y = 0; y < _Img.GetHeight(); y++)
		_Img.GetRAWData(CPnt(0, y), _Img.GetWidth(), l.data() + size_t(y) * _Img.GetWidth());
	return l;
}
} // namespace

TEST(Quantize, PaletteFollowsChildSlotOrder)
{
	CPixel32 Red(255, 0, 0, 0), Blue(0, 0, 255, 0);
	spCImage sp = MakeRGB24(3, 1, {Red, Blue, Red});
	TPtr<COctreeQuantize> spQ = new COctreeQuantize;
	spQ->Begin();
	spQ->Include(sp);
	spQ->End();
	ASSERT_EQ(spQ->GetNumColors(), 2);
	EXPECT_EQ(uint32(spQ->GetPalette()[0]), uint32(Blue));
	EXPECT_EQ(uint32(spQ->GetPalette()[1]), uint32(Red));
	spCImage spOut = spQ->Quantize(sp, 1);
	EXPECT_EQ(spOut->GetFormat(), IMAGE_FORMAT_CLUT8);
	EXPECT_EQ(Indices(*spOut), (std::vector<uint8>{1, 0, 1}));
	CPixel32 c[256];
	spOut->GetPalette()->GetPalette(c, 0, 256);
	EXPECT_EQ(uint32(c[1]), uint32(Red));
	// A colour never included cannot be mapped exactly.
	spCImage spGreen = MakeRGB24(1, 1, {CPixel32(0, 255, 0, 0)});
	EXPECT_EQ(MessageOf([&] { spQ->Quantize(spGreen, 1); }), "Color not represented in octree.");
	EXPECT_EQ(MessageOf([&] { spQ->Quantize(nullptr, 1); }), "pSrcImage == NULL");
}

TEST(Quantize, UpTo256ColoursStayExact)
{
	std::vector<CPixel32> l;
	for (int i = 0; i < 256; i++)
		l.push_back(CPixel32((i * 37) & 255, (i * 91 + 3) & 255, i, 0));
	spCImage sp = MakeRGB24(16, 16, l);
	COctreeQuantize Q;
	Q.Begin();
	Q.Include(sp);
	Q.End();
	EXPECT_EQ(Q.GetNumColors(), 256);
	for (int Dither : {1, 0})
	{
		spCImage spOut = Q.Quantize(sp, Dither);
		std::vector<uint8> lIdx = Indices(*spOut);
		for (int i = 0; i < 256; i++)
			EXPECT_EQ(uint32(Q.GetPalette()[lIdx[i]]), uint32(l[i])) << i;
	}
}

TEST(Quantize, MoreColoursReduceTo256)
{
	std::vector<CPixel32> l;
	for (int i = 0; i < 64 * 64; i++)
		l.push_back(CPixel32((i * 13) & 255, (i >> 4) & 255, (i * 7) & 255, 0));
	spCImage sp = MakeRGB24(64, 64, l);
	COctreeQuantize Q;
	Q.Begin();
	Q.Include(sp);
	EXPECT_LE(Q.GetNumLeaves(), 256);
	Q.End();
	EXPECT_LE(Q.GetNumColors(), 256);
	EXPECT_GT(Q.GetNumColors(), 1);
	for (int Dither : {1, 0})
	{
		spCImage spOut = Q.Quantize(sp, Dither);
		EXPECT_EQ(spOut->GetWidth(), 64);
		for (uint8 i : Indices(*spOut))
			EXPECT_LT(int(i), Q.GetNumColors());
	}
}

TEST(Quantize, FixedPaletteAndDithering)
{
	// Palette: black everywhere except entry 1, white; the later duplicate wins.
	CPixel32 lPal[256];
	for (int i = 0; i < 256; i++)
		lPal[i] = CPixel32(0, 0, 0, 0);
	lPal[1] = CPixel32(255, 255, 255, 0);
	spCImagePalette spPal = new CImagePalette;
	spPal->SetPalette(lPal, 0, 256);
	COctreeQuantize Q;
	Q.BuildFromPalette(spPal);
	EXPECT_EQ(Q.GetIndex(CPixel32(255, 255, 255, 0)), 1);
	EXPECT_EQ(Q.GetIndex(CPixel32(0, 0, 0, 0)), 255);
	EXPECT_EQ(Q.GetIndex(CPixel32(200, 180, 250, 0)), 1); // nearest in the subtree
	uint8 lIdx[2];
	CPixel32 lSrc[2] = {CPixel32(10, 0, 0, 0), CPixel32(250, 250, 250, 0)};
	Q.GetIndices(lSrc, lIdx, 2);
	EXPECT_EQ(lIdx[0], 255);
	EXPECT_EQ(lIdx[1], 1);

	// Mid grey: without dithering both pixels go white; with it, the error of the first
	// (128 - 255) pushes the second to black. The result shares the palette object.
	spCImage sp = MakeRGB24(2, 1, {CPixel32(128, 128, 128, 0), CPixel32(128, 128, 128, 0)});
	spCImage spPlain = Q.Quantize(sp, 1);
	EXPECT_EQ(Indices(*spPlain), (std::vector<uint8>{1, 1}));
	EXPECT_EQ(spPlain->GetPalette().Get(), spPal.Get());
	EXPECT_EQ(Indices(*Q.Quantize(sp, 0)), (std::vector<uint8>{1, 255}));
	// The last row passes nothing down: a 1 x 2 column dithers down, not beyond.
	spCImage spCol = MakeRGB24(1, 2, {CPixel32(128, 128, 128, 0), CPixel32(128, 128, 128, 0)});
	EXPECT_EQ(Indices(*Q.Quantize(spCol, 0)), (std::vector<uint8>{1, 255}));
}

TEST(Quantize, PaletteImagesIncludeAllEntries)
{
	spCImage sp = new CImage;
	sp->Create(2, 1, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM);
	uint8 l[2] = {0, 0};
	sp->SetRAWData(CPnt(0, 0), 2, l);
	COctreeQuantize Q;
	Q.Begin();
	Q.Include(sp); // the grey ramp: 256 distinct colours
	Q.End();
	EXPECT_EQ(Q.GetNumColors(), 256);
	spCImage spOut = Q.Quantize(sp, 1);
	EXPECT_EQ(uint32(Q.GetPalette()[Indices(*spOut)[0]]), uint32(CPixel32(0, 0, 0, 0)));
}

TEST(Quantize, PaletteSourcesDitherThroughTheirColours)
{
	// The fixed palette of the test above; an 8-bit source whose entry 0 is mid grey
	// dithers exactly as mid-grey RGB pixels do.
	CPixel32 lPal[256];
	for (int i = 0; i < 256; i++)
		lPal[i] = CPixel32(0, 0, 0, 0);
	lPal[1] = CPixel32(255, 255, 255, 0);
	COctreeQuantize Q;
	Q.BuildFromPalette(lPal);
	CPixel32 lSrcPal[256];
	for (int i = 0; i < 256; i++)
		lSrcPal[i] = CPixel32(128, 128, 128, 0);
	spCImagePalette spSrcPal = new CImagePalette;
	spSrcPal->SetPalette(lSrcPal, 0, 256);
	spCImage sp = new CImage;
	sp->Create(2, 1, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM, spSrcPal);
	uint8 l[2] = {0, 0};
	sp->SetRAWData(CPnt(0, 0), 2, l);
	EXPECT_EQ(Indices(*Q.Quantize(sp, 1)), (std::vector<uint8>{1, 1}));
	EXPECT_EQ(Indices(*Q.Quantize(sp, 0)), (std::vector<uint8>{1, 255}));
	// An empty source gives an empty result.
	spCImage spEmpty = new CImage;
	spEmpty->Create(0, 0, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(Q.Quantize(spEmpty, 0)->GetWidth(), 0);
}

TEST(Quantize, RefusalsNameWhatIsMissing)
{
	COctreeQuantize Q;
	spCImage sp = MakeRGB24(1, 1, {CPixel32(1, 2, 3, 0)});
	EXPECT_EQ(MessageOf([&] { Q.Include(sp); }), "Begin must be called before Include.");
	Q.Begin();
	EXPECT_EQ(MessageOf([&] { Q.Include(nullptr); }), "No image to include.");
	EXPECT_EQ(MessageOf([&] { Q.Quantize(nullptr, 1); }), "pSrcImage == NULL");
	EXPECT_EQ(MessageOf([&] { Q.BuildFromPalette(static_cast<const CPixel32*>(nullptr)); }), "NULL palette.");
	EXPECT_EQ(MessageOf([&] { Q.BuildFromPalette(TPtr<CImagePalette>()); }), "NULL palette.");
	uint8 lIdx[1];
	EXPECT_EQ(MessageOf([&] { Q.GetIndices(nullptr, lIdx, 1); }), "NULL buffer.");
	// A source the converter has no RGB-24 conversion for.
	spCImage spDepth = new CImage;
	spDepth->Create(4, 4, IMAGE_FORMAT_Z16, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(MessageOf([&] { Q.Include(spDepth); }), "Unable to convert source to RGB24.");
	EXPECT_EQ(MessageOf([&] { Q.Quantize(spDepth, 1); }), "Unable to convert source to RGB24.");

	// Without a tree (neither Begin nor a palette) no colour can be mapped, with or
	// without dithering; an image without pixels needs no mapping.
	for (int eDither : {1, 0})
	{
		COctreeQuantize E;
		EXPECT_EQ(MessageOf([&] { E.GetIndex(CPixel32(1, 2, 3, 0)); }), "Color not represented in octree.");
		EXPECT_EQ(MessageOf([&] { E.Quantize(sp, eDither); }), "Color not represented in octree.");
		spCImage spNone = new CImage;
		spNone->Create(0, 0, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM);
		TPtr<CImage> spOut = E.Quantize(spNone, eDither);
		ASSERT_TRUE(spOut);
		EXPECT_EQ(spOut->GetFormat(), IMAGE_FORMAT_CLUT8);
		EXPECT_EQ(spOut->GetWidth(), 0);
	}
}
