// The texture record: chain lengths, building the mip chain, the sharpening and bump
// filters, copies, compression and level residency.
#include "Raster/MTexture.h"

#include "MFile.h"
#include "TestSupport.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NTestSupport::MessageOf;
using NTextureTest::MakeImage;
using NTextureTest::PixelOf;

namespace
{
CPixel32 Grey(int _v)
{
	return CPixel32(_v, _v, _v, 255);
}
} // namespace

TEST(Texture, GetMipMapLevels)
{
	struct CCase
	{
		int m_w, m_h, m_Min, m_Levels;
	};
	const CCase lCases[] = {
		{1, 1, 1, 1}, {512, 1, 1, 10}, {256, 64, 4, 7}, {256, 64, 1, 9}, {2048, 2048, 1, 12}, {4, 4, 8, 1},
	};
	for (const CCase& c : lCases)
		EXPECT_EQ(CTexture::GetMipMapLevels(c.m_w, c.m_h, c.m_Min), c.m_Levels) << c.m_w << "x" << c.m_h << " min " << c.m_Min;
	EXPECT_EQ(MessageOf([] { CTexture::GetMipMapLevels(96, 64, 1); }), "Not 2^x width.");
	EXPECT_EQ(MessageOf([] { CTexture::GetMipMapLevels(0, 64, 1); }), "Not 2^x width.");
	EXPECT_EQ(MessageOf([] { CTexture::GetMipMapLevels(64, 96, 1); }), "Not 2^x height.");
}

TEST(Texture, CreateStopsAtMaxLevels)
{
	spCTexture spTex = new CTexture;
	spTex->Create(MakeImage(256, 256, IMAGE_FORMAT_RGBA32, [](int, int) { return Grey(80); }), 4, -1);
	ASSERT_EQ(spTex->m_nMipmaps, 4);
	EXPECT_EQ(spTex->m_LoadedMask, 0xF);
	for (int i = 0; i < 4; i++)
	{
		ASSERT_NE(spTex->GetMipMap(i), nullptr) << i;
		EXPECT_EQ(spTex->GetMipMap(i)->GetWidth(), 256 >> i);
		EXPECT_EQ(spTex->GetMipMap(i)->GetHeight(), 256 >> i);
		EXPECT_EQ(spTex->GetMipMap(i)->GetFormat(), IMAGE_FORMAT_RGBA32);
	}
	EXPECT_EQ(spTex->GetMipMap(4), nullptr);
	// A flat picture stays flat through the reduction and the sharpening; each 2 x 2
	// reduction halves before it adds, so alpha 255 becomes 254.
	EXPECT_EQ(uint32(PixelOf(spTex->GetMipMap(3), 5, 7)), uint32(CPixel32(80, 80, 80, 254)));
}

TEST(Texture, CreateOfARowReducesInXOnlyAndSharpensWithWrap)
{
	// Pairs of equal pixels, so the 2:1 reduction is exact: 0, 100, 200, 40.
	const int lRow[8] = {0, 0, 100, 100, 200, 200, 40, 40};
	spCTexture spTex = new CTexture;
	spTex->Create(MakeImage(8, 1, IMAGE_FORMAT_RGBA32, [&](int x, int) { return Grey(lRow[x]); }), 12, -1);
	ASSERT_EQ(spTex->m_nMipmaps, 4);
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(spTex->GetMipMap(i)->GetWidth(), 8 >> i);
		EXPECT_EQ(spTex->GetMipMap(i)->GetHeight(), 1);
	}
	// One row wraps onto itself: 1.8 v[x] - 0.4 (v[x - 1] + v[x + 1]), clamped to 0..255.
	// Alpha: the pair reduction gives (255 >> 1) x 2 = 254, which the kernel keeps.
	const int lLevel1[4] = {0, 100, 255, 0};
	for (int x = 0; x < 4; x++)
	{
		const int v = lLevel1[x];
		EXPECT_EQ(uint32(PixelOf(spTex->GetMipMap(1), x, 0)), uint32(CPixel32(v, v, v, 254))) << x;
	}
}

TEST(Texture, TooLargeSourceIsRefusedBeforeAnythingChanges)
{
	spCImage spSource = new CImage;
	spSource->CreateVirtual(4096, 4096, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	spCTexture spTex = new CTexture;
	EXPECT_EQ(MessageOf([&] { spTex->Create(spSource, 13, -1); }), "Too large texture (4096x4096)");
	EXPECT_EQ(spTex->m_nMipmaps, 0);
}

TEST(Texture, SharpenKernelWrapsAtTheEdges)
{
	// 4 x 4 tile of 50 with 200 at (0, 0): its neighbours across the edges see it too.
	spCImage spSrc = MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int x, int y) { return Grey((x == 0 && y == 0) ? 200 : 50); });
	spCImage spDst = new CImage;
	spDst->Create(*spSrc);
	CTexture::Sharpen(spSrc, spDst);
	// centre 2.2 x 200 - 0.2 x 4 x 50 - 0.1 x 4 x 50 = 380; side neighbour 2.2 x 50 -
	// 0.2 x 350 - 0.1 x 200 = 20; corner neighbour 110 - 40 - 0.1 x 350 = 35; others 50.
	const int lExpect[4][4] = {
		{255, 20, 50, 20},
		{20, 35, 50, 35},
		{50, 50, 50, 50},
		{20, 35, 50, 35},
	};
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 4; x++)
			EXPECT_EQ(uint32(PixelOf(spDst, x, y)), uint32(Grey(lExpect[y][x]))) << x << "," << y;

	spCImage spGrey = new CImage;
	spGrey->Create(4, 4, IMAGE_FORMAT_GRAY8, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	EXPECT_EQ(MessageOf([&] { CTexture::Sharpen(spGrey, spGrey); }), "Unsupported format.");
}

TEST(Texture, BumpLevelsAreRenormalised)
{
	// Pixels (red, green, blue) with the vector (blue - 127, green - 127, red - 127).
	struct CCase
	{
		CPixel32 m_In, m_Out;
	};
	const CCase lCases[] = {
		{CPixel32(127, 167, 157, 9), CPixel32(127, 228, 203, 255)}, // (30, 40, 0) -> (0.6, 0.8, 0)
		{CPixel32(127, 127, 127, 0), CPixel32(127, 127, 127, 255)}, // the zero vector stays zero
		{CPixel32(0, 127, 127, 0), CPixel32(0, 127, 127, 255)},     // (0, 0, -127) -> (0, 0, -1)
		{CPixel32(255, 127, 127, 0), CPixel32(254, 127, 127, 255)}, // (0, 0, 128) -> (0, 0, 1)
	};
	spCImage spSrc = MakeImage(4, 1, IMAGE_FORMAT_RGBA32, [&](int x, int) { return lCases[x].m_In; });
	spCImage spDst = new CImage;
	spDst->Create(*spSrc);
	CTexture::NormalizeBump(spSrc, spDst);
	for (int x = 0; x < 4; x++)
		EXPECT_EQ(uint32(PixelOf(spDst, x, 0)), uint32(lCases[x].m_Out)) << x;

	// A bump texture's levels are renormalised instead of sharpened: bytes 128 reduce
	// to 128 and the vector (1, 1, 1) becomes (1 / sqrt 3 + 1) x 127 = 200 each.
	spCTexture spTex = new CTexture;
	spTex->m_Properties.m_Flags = CTC_TEXTUREFLAGS_BUMPMAP;
	spTex->Create(MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(128, 128, 128, 255); }), 3, -1);
	EXPECT_EQ(uint32(PixelOf(spTex->GetMipMap(1), 1, 1)), uint32(CPixel32(200, 200, 200, 255)));
	EXPECT_EQ(uint32(PixelOf(spTex->GetMipMap(0), 1, 1)), uint32(CPixel32(128, 128, 128, 255)));
}

TEST(Texture, CompressSkipsNocompressAndSmallLevelZero)
{
	auto Make = [](int _Size, uint32 _Flags) {
		spCTexture spTex = new CTexture;
		spTex->m_Properties.m_Flags = _Flags;
		spTex->Create(MakeImage(_Size, _Size, IMAGE_FORMAT_RGB32, [](int x, int y) { return CPixel32(x * 9, y * 5, 7, 255); }), 12, -1);
		spTex->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 1.0f);
		return spTex;
	};
	spCTexture spNo = Make(64, CTC_TEXTUREFLAGS_NOCOMPRESS);
	for (int i = 0; i < spNo->m_nMipmaps; i++)
		EXPECT_FALSE(spNo->GetMipMap(i)->IsCompressed()) << i;

	// 16 x 16 is 256 pixels: level 0 stays, the smaller levels are compressed.
	spCTexture spSmall = Make(16, 0);
	EXPECT_FALSE(spSmall->IsCompressed());
	EXPECT_TRUE(spSmall->GetMipMap(1)->IsCompressed());

	spCTexture spBig = Make(32, 0);
	EXPECT_TRUE(spBig->IsCompressed());
	EXPECT_TRUE(spBig->GetMipMap(0)->GetMemModel() & IMAGE_MEM_COMPRESSTYPE_S3TC);
	spBig->Decompress(true);
	for (int i = 0; i < spBig->m_nMipmaps; i++)
		EXPECT_FALSE(spBig->GetMipMap(i)->IsCompressed()) << i;
	EXPECT_EQ(spBig->m_Image.GetWidth(), 32);
}

TEST(Texture, DuplicateIsDeepAndHasNoID)
{
	spCTexture spTex = new CTexture;
	spTex->m_Properties.m_PicMip = 3;
	spTex->m_Properties.m_Flags = 0x85;
	spTex->Create(MakeImage(8, 8, IMAGE_FORMAT_RGBA32, [](int x, int y) { return CPixel32(x * 30, y * 30, 1, 255); }), 12, -1);
	spTex->SetName("Wall");
	spTex->m_TextureID = 5;
	spTex->m_iPalette = 2;
	spTex->m_FilePos = 77;

	spCTexture spCopy = spTex->Duplicate();
	EXPECT_EQ(spCopy->m_TextureID, -1);
	EXPECT_EQ(spCopy->m_iPalette, -1);
	EXPECT_EQ(spCopy->m_FilePos, 0u);
	EXPECT_STREQ(spCopy->m_Name, "Wall");
	EXPECT_EQ(spCopy->m_Properties, spTex->m_Properties);
	ASSERT_EQ(spCopy->m_nMipmaps, 4);
	EXPECT_EQ(spCopy->m_LoadedMask, 0xF);
	for (int i = 0; i < 4; i++)
	{
		ASSERT_NE(spCopy->GetMipMap(i), spTex->GetMipMap(i));
		EXPECT_EQ(uint32(PixelOf(spCopy->GetMipMap(i), 0, 0)), uint32(PixelOf(spTex->GetMipMap(i), 0, 0))) << i;
	}
	// The copy owns its pixels.
	spCopy->m_Image.SetPixel(spCopy->m_Image.GetClipRect(), CPnt(1, 1), CPixel32(0xFF123456));
	EXPECT_NE(uint32(PixelOf(&spTex->m_Image, 1, 1)), 0xFF123456u);
}

TEST(Texture, VirtualLoadOfALoadedLevelReadsNothingAndUnloadClearsOneBit)
{
	spCTexture spTex = new CTexture;
	spTex->Create(MakeImage(16, 16, IMAGE_FORMAT_RGBA32, [](int, int) { return Grey(9); }), 12, -1);
	ASSERT_EQ(spTex->m_LoadedMask, 0x1F);
	// An empty file: any read would fail.
	uint8 Empty[4];
	CCFile File;
	File.Open(Empty, 0, 0);
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(MessageOf([&] { spTex->Virtual_Load(&File, i); }), "") << i;

	spTex->Virtual_Unload(2);
	EXPECT_EQ(spTex->m_LoadedMask, 0x1B);
	EXPECT_EQ(spTex->Virtual_IsLoaded(2), 0);
	EXPECT_EQ(spTex->Virtual_IsLoaded(3), 1);
	CImage* pLevel2 = spTex->GetMipMap(2);
	EXPECT_TRUE(pLevel2->GetMemModel() & IMAGE_MEM_VIRTUAL);
	EXPECT_EQ(pLevel2->Lock(), nullptr);
	EXPECT_EQ(pLevel2->GetWidth(), 4);
	EXPECT_FALSE(spTex->GetMipMap(1)->GetMemModel() & IMAGE_MEM_VIRTUAL);

	// Loading it again reads at its offset, here from an empty file: a clear error.
	EXPECT_NE(MessageOf([&] { spTex->Virtual_Load(&File, 2); }), "");
	EXPECT_EQ(spTex->Virtual_IsLoaded(2), 0);
	EXPECT_NE(MessageOf([&] { spTex->Virtual_Load(&File, 5); }), "");

	spTex->Virtual_Unload();
	EXPECT_EQ(spTex->m_LoadedMask, 0);
	EXPECT_TRUE(spTex->m_Image.GetMemModel() & IMAGE_MEM_VIRTUAL);
}

TEST(Texture, PaletteFollowsEveryLevel)
{
	spCImagePalette spPal = new CImagePalette(256);
	spCImage spSource = new CImage;
	spSource->Create(4, 4, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN, spPal);
	spSource->Fill(spSource->GetClipRect(), 3);
	spCTexture spTex = new CTexture;
	spTex->Create(spSource, 12, -1);
	EXPECT_TRUE(spTex->IsPalettized());

	spCImagePalette spShared = new CImagePalette(256);
	spTex->SetPalette(spShared, 4);
	EXPECT_EQ(spTex->m_iPalette, 4);
	for (int i = 0; i < spTex->m_nMipmaps; i++)
		EXPECT_EQ(spTex->GetMipMap(i)->GetPalette().Get(), spShared.Get()) << i;

	// A texture without a palette format keeps its index.
	spCTexture spRGB = new CTexture;
	spRGB->Create(MakeImage(2, 2, IMAGE_FORMAT_RGBA32, [](int, int) { return Grey(1); }), 1, -1);
	spRGB->SetPalette(spShared, 4);
	EXPECT_EQ(spRGB->m_iPalette, -1);
}
