// Console memory orders: the Morton order and its refusals, the GameCube tile layouts
// (golden bytes written from the layout rules), the CMPR repacking of S3TC data and the
// per-format preparation of SwizzleGC.
#include "Raster/MImage.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MDA_MemoryManager.h"

#include "TextureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using NTestSupport::MessageOf;
using NTextureTest::MakeImage;
using NTextureTest::PixelOf;

// The packed bytes of an uncompressed image (rows without padding).
std::vector<uint8> BytesOf(CImage* _pImage)
{
	const uint8* p = (const uint8*)_pImage->Lock();
	std::vector<uint8> l(p, p + size_t(_pImage->GetModulo()) * size_t(_pImage->GetHeight()));
	_pImage->Unlock();
	return l;
}

std::vector<uint8> BlockOf(CImage* _pImage)
{
	const uint8* p = (const uint8*)_pImage->LockCompressed();
	std::vector<uint8> l(p, p + _pImage->GetAllocSize());
	_pImage->Unlock();
	return l;
}

// A DXT1 image of _w x _h whose block b holds colours (b, b + 0x100) and index bytes
// 0xE4, b, 0, 0.
spCImage MakeDXT1(int _w, int _h)
{
	const int nBlocks = ((_w + 3) / 4) * ((_h + 3) / 4);
	const int Size = 16 + nBlocks * 8;
	uint8* p = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(Size));
	memset(p, 0, size_t(Size));
	MRTC_StoreLE32(p + 4, uint32(nBlocks * 8));
	MRTC_StoreLE32(p + 12, 16);
	for (int b = 0; b < nBlocks; b++)
	{
		uint8* pB = p + 16 + 8 * b;
		MRTC_StoreLE16(pB, uint32(b));
		MRTC_StoreLE16(pB + 2, uint32(b + 0x100));
		pB[4] = 0xE4;
		pB[5] = uint8(b);
	}
	spCImage spImage = new CImage;
	spImage->CreateCompressed(p, Size, _w, _h, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN,
		IMAGE_MEM_COMPRESSTYPE_S3TC);
	return spImage;
}

// Pixel value = its index in row order.
spCImage Counting(int _w, int _h)
{
	return MakeImage(_w, _h, IMAGE_FORMAT_RGBA32, [_w](int x, int y) { return CPixel32(0xFF000000u | uint32(y * _w + x)); });
}
} // namespace

TEST(ImageSwizzle, MortonOrderOfSquareBlocksAndItsInverse)
{
	// Raw form: the element at index i of the output came from (x, y).
	uint32 lSrc[16], lDst[16];
	for (uint32 i = 0; i < 16; i++)
		lSrc[i] = i;
	CImage::Swizzle(lDst, 2, lSrc, 2, 2, 4);
	EXPECT_EQ(std::vector<uint32>(lDst, lDst + 4), (std::vector<uint32>{0, 1, 2, 3}));
	CImage::Swizzle(lDst, 4, lSrc, 4, 4, 4);
	EXPECT_EQ(lDst[4], 2u); // (2, 0)
	EXPECT_EQ(lDst[8], 8u); // (0, 2)
	EXPECT_EQ(lDst[3], 5u); // (1, 1)

	// Member form on a 4 x 8 image: two blocks of 4 x 4, each by itself; Unswizzle
	// restores it and clears the flag.
	spCImage spImage = Counting(4, 8);
	spCImage spSwizzled = spImage->Swizzle();
	EXPECT_TRUE(spSwizzled->GetMemModel() & IMAGE_MEM_SWIZZLED);
	EXPECT_EQ(PixelOf(spSwizzled, 0, 1).GetB(), 2);      // index 4 of block 0 holds (2, 0)
	EXPECT_EQ(PixelOf(spSwizzled, 0, 6).GetB(), 16 + 8); // index 8 of block 1 holds (0, 6)
	spCImage spBack = spSwizzled->Unswizzle();
	EXPECT_FALSE(spBack->GetMemModel() & IMAGE_MEM_SWIZZLED);
	NTextureTest::ExpectSameImage(spImage, spBack, "unswizzled");

	// In place.
	spCImage spInPlace = spImage->Duplicate();
	spInPlace->Swizzle(spInPlace);
	NTextureTest::ExpectSameImage(spSwizzled, spInPlace, "in place");
}

TEST(ImageSwizzle, MortonRefusals)
{
	spCImage spImage = Counting(4, 4);
	spCImage spOther = Counting(4, 8);
	spCImage spOdd = Counting(3, 4);
	spCImage spWide = Counting(8, 4);
	spCImage spDXT = MakeDXT1(4, 4);
	EXPECT_EQ(MessageOf([&] { spDXT->Swizzle(); }), "Cannot swizzle compressed textures.");
	EXPECT_EQ(MessageOf([&] { spImage->Unswizzle(); }), "Cannot unswizzle non-swizzled textures.");
	EXPECT_EQ(MessageOf([&] { spImage->Swizzle(spOther); }), "Destination image is not of same size.");
	EXPECT_EQ(MessageOf([&] { spOdd->Swizzle(); }), "Textures dimensions must be power of 2 to allow for swizzling.");
	EXPECT_NE(MessageOf([&] { spWide->Swizzle(); }).find("wider than high (8 x 4)"), std::string::npos);
}

TEST(ImageSwizzle, GameCubeTileLayouts)
{
	// 8 x 4 byte tiles: a 16 x 4 GRAY8 image is two tiles side by side.
	spCImage spGray = MakeImage(16, 4, IMAGE_FORMAT_GRAY8, [](int x, int y) { return CPixel32(0xFF000000u | uint32(y * 16 + x) * 0x010101u); });
	spGray->Swizzle_Dolphin();
	std::vector<uint8> lGray = BytesOf(spGray);
	EXPECT_EQ(lGray[1], 1);            // (1, 0)
	EXPECT_EQ(lGray[8], 16);           // (0, 1)
	EXPECT_EQ(lGray[32], 8);           // (8, 0) starts the second tile
	EXPECT_EQ(lGray[32 + 3 * 8 + 7], 3 * 16 + 15);

	// 4 x 4 16-bit tiles, big-endian; RGBA-4444 as RGB5A3.
	spCImage sp4444 = new CImage;
	sp4444->Create(8, 4, IMAGE_FORMAT_RGBA4444, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	uint8* p = (uint8*)sp4444->Lock();
	memset(p, 0, size_t(sp4444->GetModulo()) * 4); // every pixel converted has a value
	MRTC_StoreLE16(p + 0, 0xF123);                            // (0, 0)
	MRTC_StoreLE16(p + 2 * 4, 0x7123);                        // (4, 0)
	MRTC_StoreLE16(p + sp4444->GetModulo() + 2 * 5, 0x0F0F); // (5, 1)
	sp4444->Unlock();
	sp4444->Swizzle_Dolphin();
	std::vector<uint8> l16 = BytesOf(sp4444);
	EXPECT_EQ((l16[0] << 8) | l16[1], 0x8886); // opaque: bit 15, 5-bit channels 2, 4, 6
	EXPECT_EQ((l16[32] << 8) | l16[33], 0x3123);
	EXPECT_EQ((l16[32 + 2 * 5] << 8) | l16[33 + 2 * 5], 0x0F0F);

	spCImage sp565 = new CImage;
	sp565->Create(4, 4, IMAGE_FORMAT_RGB565, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	p = (uint8*)sp565->Lock();
	MRTC_StoreLE16(p + sp565->GetModulo() * 2 + 2 * 3, 0xF123); // (3, 2)
	sp565->Unlock();
	sp565->Swizzle_Dolphin();
	std::vector<uint8> l565 = BytesOf(sp565);
	EXPECT_EQ(l565[2 * 11], 0xF1);
	EXPECT_EQ(l565[2 * 11 + 1], 0x23);

	// RGBA8 tiles of 64 bytes: alpha-red pairs, then green-blue pairs.
	spCImage spRGBA = MakeImage(8, 4, IMAGE_FORMAT_RGBA32, [](int x, int y) { return CPixel32(x == 1 && y == 2 ? 0x11223344u : 0u); });
	spRGBA->Swizzle_Dolphin();
	std::vector<uint8> l32 = BytesOf(spRGBA);
	const int Pair = 2 * (2 * 4 + 1);
	EXPECT_EQ(l32[Pair], 0x11);
	EXPECT_EQ(l32[Pair + 1], 0x22);
	EXPECT_EQ(l32[32 + Pair], 0x33);
	EXPECT_EQ(l32[33 + Pair], 0x44);

	spCImage spNarrow = MakeImage(4, 16, IMAGE_FORMAT_GRAY8, [](int, int) { return CPixel32(0u); });
	EXPECT_EQ(MessageOf([&] { spNarrow->Swizzle_Dolphin(); }), "Image must be at least 8 pixels wide! (4 x 16)");
}

TEST(ImageSwizzle, DXT1BlocksBecomeCMPRGroups)
{
	// 16 x 8: 4 x 2 blocks, two groups; group 0 holds blocks 0, 1, 4, 5.
	spCImage spImage = MakeDXT1(16, 8);
	spImage->swizzleS3Dxt1();
	std::vector<uint8> l = BlockOf(spImage);
	ASSERT_EQ(l.size(), size_t(16 + 2 * 32));
	EXPECT_EQ(MRTC_LoadLE32(l.data() + 4), 64u); // header kept
	const int lOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
	for (int k = 0; k < 8; k++)
	{
		const uint8* pB = l.data() + 16 + 8 * k;
		EXPECT_EQ((pB[0] << 8) | pB[1], lOrder[k]) << k;
		EXPECT_EQ((pB[2] << 8) | pB[3], lOrder[k] + 0x100) << k;
		EXPECT_EQ(pB[4], 0x1B) << k;
		EXPECT_EQ(pB[5], ((lOrder[k] & 3) << 6) | (((lOrder[k] >> 2) & 3) << 4)) << k;
	}

	// One block still takes a whole group; the missing blocks are zero.
	spCImage spSmall = MakeDXT1(4, 4);
	spSmall->swizzleS3Dxt1();
	std::vector<uint8> lSmall = BlockOf(spSmall);
	ASSERT_EQ(lSmall.size(), size_t(16 + 32));
	EXPECT_EQ(lSmall[16 + 4], 0x1B);
	EXPECT_EQ(std::vector<uint8>(lSmall.begin() + 24, lSmall.end()), std::vector<uint8>(24, 0));
}

TEST(ImageSwizzle, SwizzleGCPreparesEachFormat)
{
	struct
	{
		int m_w, m_h, m_Format;
		int m_ResultW, m_ResultH, m_ResultFormat;
	} lCases[] = {
		{64, 32, IMAGE_FORMAT_RGBA32, 64, 32, IMAGE_FORMAT_RGBA32},     // 8192 bytes: RGBA8 tiles
		{128, 64, IMAGE_FORMAT_RGBA32, 128, 64, IMAGE_FORMAT_RGBA4444}, // 32768 bytes
		{8, 8, IMAGE_FORMAT_GRAY8, 16, 16, IMAGE_FORMAT_GRAY8},
		{4, 16, IMAGE_FORMAT_GRAY8, 16, 16, IMAGE_FORMAT_GRAY8},
		{2, 2, IMAGE_FORMAT_RGB24, 4, 4, IMAGE_FORMAT_RGB565},
	};
	for (auto& c : lCases)
	{
		spCImage spImage = MakeImage(c.m_w, c.m_h, c.m_Format, [](int x, int y) { return CPixel32(0x80000000u | uint32(x * 7 + y)); });
		spImage->SwizzleGC(false, false);
		EXPECT_EQ(spImage->GetWidth(), c.m_ResultW) << c.m_w << "x" << c.m_h;
		EXPECT_EQ(spImage->GetHeight(), c.m_ResultH) << c.m_w << "x" << c.m_h;
		EXPECT_EQ(spImage->GetFormat(), c.m_ResultFormat) << c.m_w << "x" << c.m_h;
	}
	spCImage spOdd = MakeImage(6, 8, IMAGE_FORMAT_RGB24, [](int, int) { return CPixel32(0u); });
	EXPECT_EQ(MessageOf([&] { spOdd->SwizzleGC(false, false); }), "Textures dimensions must be power of 2 to allow for swizzling.");

	// Small S3TC levels are left as they are.
	spCImage spSmall = MakeDXT1(4, 4);
	const std::vector<uint8> lBefore = BlockOf(spSmall);
	spSmall->SwizzleGC(true, false);
	EXPECT_EQ(BlockOf(spSmall), lBefore);
}

TEST(ImageSwizzle, DXT3BecomesColourAndAlphaDXT1Streams)
{
	spCImage spImage = MakeImage(16, 16, IMAGE_FORMAT_RGBA32, [](int x, int y) { return CPixel32(uint32(x * 16) << 24 | uint32(y * 16)); });
	spImage->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, spImage);
	ASSERT_EQ(MRTC_LoadLE32(BlockOf(spImage).data()), 2u);
	spImage->SwizzleGC(true, false);
	std::vector<uint8> l = BlockOf(spImage);
	const uint32 ColourBytes = 16 * 8; // 16 DXT1 blocks
	EXPECT_EQ(MRTC_LoadLE32(l.data()), 2u);
	EXPECT_EQ(MRTC_LoadLE32(l.data() + 4), ColourBytes);
	EXPECT_EQ(l.size(), size_t(16 + 2 * ColourBytes));

	// Unequal streams are refused.
	spCImage spColour = MakeDXT1(16, 16), spAlpha = MakeDXT1(8, 8);
	EXPECT_EQ(MessageOf([&] { spColour->mergeDXT3_Dolphin(spAlpha); }), "Alpha & Color needs to be equal size");
	EXPECT_EQ(MessageOf([&] { spColour->RepackS3TC_Dolphin(MakeDXT1(8, 8)); }), "");
}

TEST(ImageSwizzle, TargetFormsAndTileLayoutsRefuseWhatTheyCannotLayOut)
{
	spCImage spImage = Counting(4, 4);
	spCImage spSwizzled = spImage->Swizzle();
	spCImage spOther = Counting(4, 8);
	EXPECT_EQ(MessageOf([&] { spImage->Swizzle(nullptr); }), "Target is NULL.");
	EXPECT_EQ(MessageOf([&] { spSwizzled->Unswizzle(nullptr); }), "Target is NULL.");
	EXPECT_EQ(MessageOf([&] { spImage->Unswizzle(spOther); }), "Cannot unswizzle non-swizzled textures.");
	EXPECT_EQ(MessageOf([&] { spSwizzled->Unswizzle(spOther); }), "Destination image is not of same size.");
	EXPECT_EQ(MessageOf([&] { MakeDXT1(4, 4)->Swizzle(spOther); }), "Cannot swizzle compressed textures.");
	uint32 lRaw[4] = {};
	EXPECT_NE(MessageOf([&] { CImage::Swizzle(nullptr, 2, lRaw, 2, 2, 4); }), "");
	EXPECT_NE(MessageOf([&] { CImage::Swizzle(lRaw, 1, lRaw, 2, 2, 4); }), "") << "pitch below the width";

	// The tile layouts: RGBA-32 needs a width of 4 or more, 16-bit tiles a width in
	// fours, and formats without a layout are named.
	spCImage spRGBA = MakeImage(2, 2, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0u); });
	EXPECT_EQ(MessageOf([&] { spRGBA->Swizzle_Dolphin(); }), "Image must be at least 4 pixels wide! (2 x 2)");
	spCImage sp565 = MakeImage(2, 4, IMAGE_FORMAT_RGB565, [](int, int) { return CPixel32(0u); });
	EXPECT_EQ(MessageOf([&] { sp565->Swizzle_Dolphin(); }), "Image must be at least 4 pixels wide! (2 x 4)");
	spCImage sp24 = MakeImage(4, 4, IMAGE_FORMAT_RGB24, [](int, int) { return CPixel32(0u); });
	EXPECT_NE(MessageOf([&] { sp24->Swizzle_Dolphin(); }).find("No GameCube tile layout for RGB-24"), std::string::npos);

	// An image without pixel memory has nothing to lay out.
	spCImage spVirtual = new CImage;
	spVirtual->CreateVirtual(16, 4, IMAGE_FORMAT_GRAY8, IMAGE_MEM_SYSTEM);
	EXPECT_NE(MessageOf([&] { spVirtual->Swizzle_Dolphin(); }).find("Image has no pixels to swizzle (16x4 GRAY8"), std::string::npos);

	// Compressed data on the plain path is refused by name, not laid out as pixels.
	spCImage spDXT = MakeDXT1(8, 8);
	EXPECT_NE(MessageOf([&] { spDXT->SwizzleGC(false, false); }).find("Cannot swizzle compressed textures as plain pixels"),
		std::string::npos);
}

TEST(ImageSwizzle, DamagedS3TCHeadersAreRefused)
{
	// The header words (type, data size, 0, data offset) must describe the block.
	struct CCase
	{
		const char* m_pName;
		uint32 m_Type, m_DataSize, m_Offset;
		const char* m_pMessage;
	};
	const CCase lCases[] = {
		{"offset past the block", 0, 8, 100, "S3TC header (offset 100, 8 bytes) does not fit its block of 24 bytes."},
		{"offset inside the header", 0, 8, 4, "S3TC header (offset 4, 8 bytes) does not fit its block of 24 bytes."},
		{"data past the block", 0, 9, 16, "S3TC header (offset 16, 9 bytes) does not fit its block of 24 bytes."},
		{"unknown type", 5, 8, 16, "Unknown S3TC compression type"},
	};
	for (const CCase& C : lCases)
	{
		spCImage spImage = MakeDXT1(4, 4);
		ASSERT_EQ(spImage->GetAllocSize(), 24);
		uint8* p = (uint8*)spImage->LockCompressed();
		MRTC_StoreLE32(p + 0, C.m_Type);
		MRTC_StoreLE32(p + 4, C.m_DataSize);
		MRTC_StoreLE32(p + 12, C.m_Offset);
		spImage->Unlock();
		EXPECT_EQ(MessageOf([&] { spImage->RepackS3TC_Dolphin(spImage); }), C.m_pMessage) << C.m_pName;
	}
	// DXT3 data, or too few blocks for the size, is no DXT1 stream.
	spCImage spDXT3 = MakeDXT1(4, 4);
	MRTC_StoreLE32((uint8*)spDXT3->LockCompressed(), 2);
	spDXT3->Unlock();
	EXPECT_EQ(MessageOf([&] { spDXT3->swizzleS3Dxt1(); }),
		"Expected DXT1 blocks for 4 x 4 texels (8 bytes); the block holds type 2, 24 bytes.");
	spCImage spShort = MakeDXT1(4, 4);
	spCImage spLarge = new CImage;
	uint8* pCopy = (uint8*)MRTC_GetMemoryManager()->Alloc(24);
	memcpy(pCopy, spShort->LockCompressed(), 24);
	spShort->Unlock();
	spLarge->CreateCompressed(pCopy, 24, 8, 8, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN, IMAGE_MEM_COMPRESSTYPE_S3TC);
	EXPECT_EQ(MessageOf([&] { spLarge->swizzleS3Dxt1(); }),
		"Expected DXT1 blocks for 8 x 8 texels (32 bytes); the block holds type 0, 24 bytes.");
	// An image without S3TC data.
	spCImage spPlain = Counting(4, 4);
	EXPECT_NE(MessageOf([&] { spPlain->RepackS3TC_Dolphin(spPlain); }).find("The image holds no S3TC data"), std::string::npos);
	EXPECT_EQ(MessageOf([&] { spPlain->RepackS3TC_Dolphin(nullptr); }), "Image is NULL.");
}

TEST(ImageSwizzle, OtherCompressedTexturesAreDecompressedThenTiled)
{
	// JPEG-compressed flat textures: grey grows to 16 x 16 GRAY8; colour becomes
	// RGB-565, colour with alpha RGB5A3 (from RGBA-4444), both at least 4 x 4.
	struct CCase
	{
		int m_w, m_h, m_Format;
		uint32 m_Color;
		int m_ResultW, m_ResultH, m_ResultFormat;
		std::vector<uint8> m_Texel; // the first texel of the tiled result
	};
	const CCase lCases[] = {
		{8, 8, IMAGE_FORMAT_GRAY8, 0xFF808080, 16, 16, IMAGE_FORMAT_GRAY8, {0x80}},
		{8, 4, IMAGE_FORMAT_RGB24, 0xFFFF0000, 8, 4, IMAGE_FORMAT_RGB565, {0xF8, 0x00}},
		{4, 4, IMAGE_FORMAT_RGBA32, 0xFFFFFFFF, 4, 4, IMAGE_FORMAT_RGBA4444, {0xFF, 0xFF}},
	};
	for (const CCase& C : lCases)
	{
		SCOPED_TRACE(CImage::GetFormatName(C.m_Format));
		spCImage spSrc = MakeImage(C.m_w, C.m_h, C.m_Format, [&](int, int) { return CPixel32(C.m_Color); });
		spCImage spImage = new CImage;
		spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_JPG, 1.0f, spImage);
		ASSERT_TRUE(spImage->IsCompressed());
		spImage->SwizzleGC(true, false);
		EXPECT_FALSE(spImage->IsCompressed());
		EXPECT_EQ(spImage->GetWidth(), C.m_ResultW);
		EXPECT_EQ(spImage->GetHeight(), C.m_ResultH);
		EXPECT_EQ(spImage->GetFormat(), C.m_ResultFormat);
		const std::vector<uint8> l = BytesOf(spImage);
		EXPECT_EQ(std::vector<uint8>(l.begin(), l.begin() + C.m_Texel.size()), C.m_Texel);
	}
	// Below 3 texels in a direction the compressed data is kept as it is.
	spCImage spSrc = MakeImage(2, 4, IMAGE_FORMAT_RGB24, [](int, int) { return CPixel32(0xFF102030u); });
	spCImage spSmall = new CImage;
	spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_JPG, 1.0f, spSmall);
	const std::vector<uint8> lBefore = BlockOf(spSmall);
	spSmall->SwizzleGC(true, false);
	EXPECT_TRUE(spSmall->IsCompressed());
	EXPECT_EQ(BlockOf(spSmall), lBefore);
}

namespace
{
std::vector<std::string> g_lSwizzleTrace;
void SwizzleTraceSink(const char* _pText)
{
	g_lSwizzleTrace.push_back(_pText);
}
} // namespace

TEST(ImageSwizzle, TilePositionsPastAShortImageAreReportedAndNotWritten)
{
	// An 8 x 2 RGB-565 image is half a 4 x 4 tile high: texel (x, y) goes to 16-bit
	// position (x / 4) x 16 + y x 4 + x mod 4, so the right tile (x >= 4, positions
	// from 16 on) lies past its 16 texels. Those are reported as "bad offset" and left
	// out; the left tile's texels land in place.
	spCImage sp = new CImage;
	sp->Create(8, 2, IMAGE_FORMAT_RGB565, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	uint8* p = (uint8*)sp->Lock();
	for (int y = 0; y < 2; y++)
		for (int x = 0; x < 8; x++)
			MRTC_StoreLE16(p + sp->GetModulo() * y + 2 * x, uint32(0x100 * (y + 1) + x));
	sp->Unlock();
	g_lSwizzleTrace.clear();
	PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink(SwizzleTraceSink);
	sp->Swizzle_Dolphin();
	MRTC_SetTraceSink(pfnOld);
	EXPECT_EQ(g_lSwizzleTrace, std::vector<std::string>{"MRTC Assert: bad offset\n"});
	std::vector<uint8> l = BytesOf(sp);
	ASSERT_EQ(l.size(), 32u);
	auto At = [&](int _Pos) { return (l[size_t(2 * _Pos)] << 8) | l[size_t(2 * _Pos + 1)]; };
	EXPECT_EQ(At(0), 0x100);     // (0, 0), big-endian
	EXPECT_EQ(At(3), 0x103);     // (3, 0)
	EXPECT_EQ(At(5), 0x201);     // (1, 1)
	EXPECT_EQ(At(7), 0x203);     // (3, 1)
}
