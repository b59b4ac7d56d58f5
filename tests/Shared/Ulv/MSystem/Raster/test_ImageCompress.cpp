// The compression dispatch and the S3TC image coder: method choice, the format sets
// of the methods, the compressed image's description and header, golden DXT1 and DXT3
// blocks, decoding, the detail-texture fix-up and refusal of forged S3TC headers.
#include "Raster/MImage.h"
#include "Raster/MDXTCoder.h"
#include "MFile.h"
#include "TestSupport.h"
#include "ImageFileSupport.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;
using NImageFileTest::Words;

namespace
{
const int MEM_SYS = IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN;

std::vector<uint8> Bytes(std::initializer_list<int> _l)
{
	std::vector<uint8> l;
	for (int b : _l)
		l.push_back(uint8(b));
	return l;
}

std::vector<uint8> Cat(std::vector<uint8> _a, const std::vector<uint8>& _b)
{
	_a.insert(_a.end(), _b.begin(), _b.end());
	return _a;
}

// An image filled with one 32-bit pixel word (RGB-32 or RGBA-32).
spCImage Flat32(int _w, int _h, int _Format, uint32 _Pixel)
{
	spCImage sp = new CImage;
	sp->Create(_w, _h, _Format, MEM_SYS);
	std::vector<uint32> lRow(size_t(_w), _Pixel);
	for (int y = 0; y < _h; y++)
		sp->SetRAWData(CPnt(0, y), _w * 4, lRow.data());
	return sp;
}

// The compressed block of an image as bytes.
std::vector<uint8> Block(CImage& _Img)
{
	const uint8* p = (const uint8*)_Img.LockCompressed();
	std::vector<uint8> l(p, p + _Img.GetAllocSize());
	_Img.Unlock();
	return l;
}

// A compressed S3TC image of the given size whose block is _lBlock, made through the
// stored form as a file would bring it.
void ReadS3TC(CImage& _Img, int _w, int _h, const std::vector<uint8>& _lBlock)
{
	std::vector<uint8> l = Words({0x200, IMAGE_MEM_COMPRESSED | IMAGE_MEM_COMPRESSTYPE_S3TC, uint32(_lBlock.size()),
		uint32(_w), uint32(_h), IMAGE_FORMAT_RGBA32});
	l = Cat(l, _lBlock);
	CCFile File;
	File.Open(l.data(), int(l.size()), int(l.size()));
	_Img.Read(&File, IMAGE_MEM_SYSTEM);
}

// The function text of an exception names the class of the raiser in front of the
// function ("class CImage::Compress").
bool Raised(const std::string& _Function, const std::string& _Name)
{
	return _Function == _Name ||
		(_Function.size() >= _Name.size() + 2 && _Function.compare(_Function.size() - _Name.size() - 2, std::string::npos, "::" + _Name) == 0);
}

uint32 Pixel(CImage& _Img, int _x, int _y)
{
	uint32 v = 0;
	_Img.GetRAWData(CPnt(_x, _y), 4, &v);
	return v;
}
} // namespace

// ---------------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------------
TEST(ImageCompress, MethodBitsChooseTheCoder)
{
	spCImage sp = Flat32(4, 4, IMAGE_FORMAT_RGB32, 0xFF102030);
	struct
	{
		int m_Bits;
		const char* m_pMessage;
	} lCases[] = {
		// JPEG is tested first (and takes no "RGB-32" image).
		{0x2000, "Image format not supported by JPG compressed format."},
		{0x6000, "Image format not supported by JPG compressed format."},
		{0x802000, "Image format not supported by JPG compressed format."},
		{0x8000, "Invalid compression-type: 00008000"},
		{0x1000, "Invalid compression-type: 00001000"},
		{0, "Invalid compression-type: 00000000"},
		{0x7FFFFFFF, "Image format not supported by JPG compressed format."},
		{0x10000, "Invalid compression-type: 00010000"},
	};
	for (auto& Case : lCases)
	{
		CImage Target;
		EXPECT_EQ(MessageOf([&] { sp->Compress(Case.m_Bits, 0.8f, &Target); }), Case.m_pMessage) << Case.m_Bits;
		EXPECT_PRED2(Raised, FunctionOf([&] { sp->Compress(Case.m_Bits, 0.8f, &Target); }), "Compress");
	}
	CImage Target;
	sp->Compress(0x4000 | 0x800000, 0.8f, &Target); // S3TC before VQ
	EXPECT_EQ(Target.GetMemModel() & IMAGE_MEM_COMPRESSTYPE_MASK, 0x5000);
}

TEST(ImageCompress, DecompressRefusals)
{
	// Not compressed comes before anything else, even a missing target.
	spCImage sp = Flat32(4, 4, IMAGE_FORMAT_RGBA32, 0);
	EXPECT_EQ(MessageOf([&] { sp->Decompress(nullptr); }), "Image is not compressed.");
	CImage Virtual;
	Virtual.CreateVirtual(4, 4, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(MessageOf([&] { Virtual.Decompress(sp); }), "Image is not compressed.");

	// A compressed description without data is virtual.
	Virtual.CreateVirtual(4, 4, IMAGE_FORMAT_RGBA32, IMAGE_MEM_COMPRESSED | IMAGE_MEM_COMPRESSTYPE_S3TC);
	EXPECT_EQ(MessageOf([&] { Virtual.Decompress(sp); }), "Image is virtual.");

	struct
	{
		int m_Bits;
		const char* m_pMessage;
	} lCases[] = {
		{IMAGE_MEM_COMPRESSTYPE_VQ, "Unsupported compress-type."},
		{0, "Unsupported compress-type."},
		{IMAGE_MEM_COMPRESSTYPE_JPG, "JPEG container of 4 bytes is too small for its two offsets."},
		{IMAGE_MEM_COMPRESSTYPE_SOUND, "Sound data of 4 bytes is too small for its codec name and wave record."},
	};
	for (auto& Case : lCases)
	{
		std::vector<uint8> l = Words({0x200, uint32(IMAGE_MEM_COMPRESSED | Case.m_Bits), 4, 4, 4, 0x800, 0});
		CCFile File;
		File.Open(l.data(), int(l.size()), int(l.size()));
		CImage Img;
		Img.Read(&File, IMAGE_MEM_SYSTEM);
		ASSERT_TRUE(Img.IsCompressed());
		CImage Target;
		EXPECT_EQ(MessageOf([&] { Img.Decompress(&Target); }), Case.m_pMessage) << Case.m_Bits;
		EXPECT_PRED2(Raised, FunctionOf([&] { Img.Decompress(&Target); }), "Decompress");
	}
}

TEST(ImageCompress, SoundCoderTakesTheDefaultCodec)
{
	// The sound coder is linked in; without a name it makes the MPEG codec, and only
	// then finds that a plain image is no waveform.
	spCImage sp = Flat32(4, 1, IMAGE_FORMAT_RGBA32, 0);
	CImage Target;
	EXPECT_EQ(MessageOf([&] { sp->CompressSound(nullptr, &Target, 0.5f, 0.5f, 0); }), "Image is not a waveform");
	EXPECT_EQ(MessageOf([&] { sp->CompressSound("NONE", &Target, 0.5f, 0.5f, 0); }), "No such codec");
	EXPECT_EQ(MessageOf([&] { sp->CompressSound(nullptr, nullptr, 0.5f, 0.5f, 0); }), "Target is NULL.");
}

TEST(ImageCompress, CanCompressOverEveryMethodAndFormat)
{
	const int lFormats[] = {IMAGE_FORMAT_CLUT4, IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB332, IMAGE_FORMAT_RGB555,
		IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB48, IMAGE_FORMAT_RGBA4444,
		IMAGE_FORMAT_RGBA5551, IMAGE_FORMAT_RGBA3328, IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGBA64, IMAGE_FORMAT_GRAY8,
		IMAGE_FORMAT_ABGR32, IMAGE_FORMAT_GRAY16, IMAGE_FORMAT_BGR24, IMAGE_FORMAT_GRAY8_ALPHA8, IMAGE_FORMAT_ALPHA8,
		IMAGE_FORMAT_RGB_FLOAT, IMAGE_FORMAT_RGBA_FLOAT, IMAGE_FORMAT_Z8, IMAGE_FORMAT_Z16, IMAGE_FORMAT_Z24,
		IMAGE_FORMAT_Z32};
	// Method word, then the formats it takes.
	struct
	{
		int m_Bits;
		std::vector<int> m_lTaken;
	} lMethods[] = {
		{0x2000, {IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_GRAY8}},
		{0x4000, {IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA32}},
		{0x800000, {IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA32}},
		{0x8000, {IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_GRAY8, IMAGE_FORMAT_GRAY16}},
		{0, {}},
		{0x1000, {}},
		{0x6000, {}},
		{0x5000, {}},
		{0x80F000, {}},
	};
	for (auto& Method : lMethods)
	{
		int Set = 0;
		for (int f : Method.m_lTaken)
			Set |= f;
		EXPECT_EQ(CImage::GetCompressFormats(Method.m_Bits), Set) << Method.m_Bits;
		for (int f : lFormats)
		{
			CImage Img;
			Img.CreateVirtual(4, 4, f, IMAGE_MEM_SYSTEM);
			bool bTaken = false;
			for (int t : Method.m_lTaken)
				bTaken |= (t == f);
			EXPECT_EQ(Img.CanCompress(Method.m_Bits), bTaken) << CImage::GetFormatName(f) << " " << Method.m_Bits;
		}
	}
	CImage Empty;
	EXPECT_FALSE(Empty.CanCompress(0x4000));
}

TEST(ImageCompress, LockOfACompressedImage)
{
	spCImage sp = Flat32(4, 4, IMAGE_FORMAT_RGB32, 0xFFFF0000);
	EXPECT_EQ(sp->LockCompressed(), nullptr);
	CImage Target;
	sp->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, &Target);
	EXPECT_EQ(Target.Lock(), nullptr);
	EXPECT_NE(Target.LockCompressed(), nullptr);
	EXPECT_TRUE(Target.IsCompressed());
}

// ---------------------------------------------------------------------------------
// S3TC: compressed description, header and golden blocks
// ---------------------------------------------------------------------------------
TEST(ImageS3TC, OnePixelRGB24GivesOneDXT1Block)
{
	spCImage sp = new CImage;
	sp->Create(1, 1, IMAGE_FORMAT_RGB24, MEM_SYS);
	const uint8 lRed[3] = {0x00, 0x00, 0xFF}; // blue, green, red
	sp->SetRAWData(CPnt(0, 0), 3, lRed);
	CImage Target;
	sp->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, &Target);
	// Pure red is a 5:6:5 colour: equal endpoints become F800 and F801 (a three-colour
	// block) with index 0; the 15 positions outside the image carry index 3.
	EXPECT_EQ(Block(Target), Cat(Words({0, 8, 0, 16}), Bytes({0x00, 0xF8, 0x01, 0xF8, 0xFC, 0xFF, 0xFF, 0xFF})));
	EXPECT_EQ(Target.GetAllocSize(), 24);
	EXPECT_EQ(Target.GetWidth(), 1);
	EXPECT_EQ(Target.GetHeight(), 1);
	EXPECT_EQ(Target.GetFormat(), IMAGE_FORMAT_RGBA32);
	EXPECT_EQ(Target.GetMemModel(), 0x5000 | MEM_SYS);
}

TEST(ImageS3TC, FiveByThreeRGBA32GivesTwoDXT3Blocks)
{
	spCImage sp = Flat32(5, 3, IMAGE_FORMAT_RGBA32, 0xFFFFFFFF);
	uint32 Half = 0x80FFFFFF; // alpha 128 codes as nibble 8
	sp->SetRAWData(CPnt(4, 0), 4, &Half);
	CImage Target;
	sp->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, &Target);
	ASSERT_EQ(Target.GetAllocSize(), 48);
	// White: the equal endpoints FFFF and 0000 are swapped into a three-colour block
	// 0000, FFFF whose index 1 is white.
	const std::vector<uint8> lTile0 = Cat(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}),
		Bytes({0x00, 0x00, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0xFF}));
	// Tile 1 holds column 4 of rows 0-2: alpha nibbles 8, 15, 15 in column 0; index 1
	// at positions 0, 4 and 8, index 3 elsewhere.
	const std::vector<uint8> lTile1 = Cat(Bytes({0x08, 0, 0x0F, 0, 0x0F, 0, 0, 0}),
		Bytes({0x00, 0x00, 0xFF, 0xFF, 0xFD, 0xFD, 0xFD, 0xFF}));
	EXPECT_EQ(Block(Target), Cat(Cat(Words({2, 32, 0, 16}), lTile0), lTile1));
}

TEST(ImageS3TC, MemoryModelAndBlockFormat)
{
	// RGB-32 gives DXT1 whatever its top bytes hold; RGBA-32 always DXT3.
	struct
	{
		int m_Format;
		uint32 m_Pixel;
		int m_MemModel;
		uint32 m_Type;
	} lCases[] = {
		{IMAGE_FORMAT_RGB32, 0x00336699, MEM_SYS, 0},
		{IMAGE_FORMAT_RGB32, 0x7F336699, IMAGE_MEM_TEXTURE | IMAGE_MEM_SYSTEM | IMAGE_MEM_ALIGN16, 0},
		{IMAGE_FORMAT_RGBA32, 0xFF336699, MEM_SYS, 2},
		{IMAGE_FORMAT_RGBA32, 0xFF000000, IMAGE_MEM_TEXTURE | IMAGE_MEM_SWIZZLED, 2},
	};
	for (auto& Case : lCases)
	{
		spCImage sp = new CImage;
		sp->Create(8, 4, Case.m_Format, Case.m_MemModel);
		std::vector<uint32> lRow(8, Case.m_Pixel);
		for (int y = 0; y < 4; y++)
			sp->SetRAWData(CPnt(0, y), 32, lRow.data());
		CImage Target;
		sp->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, &Target);
		EXPECT_EQ(Target.GetMemModel(), 0x5000 | (sp->GetMemModel() & ~0x800));
		std::vector<uint8> l = Block(Target);
		EXPECT_EQ(l[0], Case.m_Type);
		EXPECT_EQ(l.size(), 16u + (Case.m_Type ? 32 : 16));
	}
}

TEST(ImageS3TC, RefusesOtherFormats)
{
	for (int f : {IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB565, IMAGE_FORMAT_GRAY8, IMAGE_FORMAT_ABGR32})
	{
		spCImage sp = new CImage;
		sp->Create(4, 4, f, MEM_SYS);
		CImage Target;
		EXPECT_EQ(MessageOf([&] { sp->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, &Target); }),
			"Image format not supported by S3TC compressed format.");
		EXPECT_PRED2(Raised, FunctionOf([&] { sp->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, &Target); }), "Compress");
	}
	// A description without pixels has nothing to compress.
	CImage Virtual;
	Virtual.CreateVirtual(4, 4, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM);
	CImage Target;
	EXPECT_NE(MessageOf([&] { Virtual.Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, &Target); }), "");
	EXPECT_EQ(Target.GetFormat(), 0);
}

TEST(ImageS3TC, CompressIntoItself)
{
	spCImage sp = Flat32(4, 4, IMAGE_FORMAT_RGB32, 0xFFFF0000);
	sp->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, sp);
	EXPECT_EQ(Block(*sp), Cat(Words({0, 8, 0, 16}), Bytes({0x00, 0xF8, 0x01, 0xF8, 0, 0, 0, 0})));
	sp->Decompress(sp);
	EXPECT_EQ(sp->GetFormat(), IMAGE_FORMAT_RGB32);
	EXPECT_EQ(Pixel(*sp, 3, 3) & 0xFFFFFF, 0xFF0000u);
}

// ---------------------------------------------------------------------------------
// S3TC decoding
// ---------------------------------------------------------------------------------
TEST(ImageS3TC, DecodesDXT1AsRGB32)
{
	// 5 x 3 pixels, two four-colour blocks: c0 = F800 (red), c1 = 001F (blue); tile 0
	// uses index k % 4 at position k, tile 1 index 2 everywhere.
	std::vector<uint8> lBlocks = Cat(Bytes({0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4}),
		Bytes({0x00, 0xF8, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA}));
	CImage Img;
	ReadS3TC(Img, 5, 3, Cat(Words({0, 16, 0, 16}), lBlocks));
	CImage Out;
	Img.Decompress(&Out);
	EXPECT_EQ(Out.GetFormat(), IMAGE_FORMAT_RGB32);
	EXPECT_EQ(Out.GetWidth(), 5);
	EXPECT_EQ(Out.GetHeight(), 3);
	EXPECT_EQ(Out.GetModulo(), 20);
	EXPECT_EQ(Out.GetMemModel(), 0x811);
	// Palette: red, blue, (2 red + blue + 1) / 3, (red + 2 blue + 1) / 3.
	const uint32 lPal[4] = {0xFF0000, 0x0000FF, 0xAA0055, 0x5500AA};
	for (int y = 0; y < 3; y++)
	{
		for (int x = 0; x < 4; x++)
			EXPECT_EQ(Pixel(Out, x, y) & 0xFFFFFF, lPal[x]) << x << "," << y;
		EXPECT_EQ(Pixel(Out, 4, y) & 0xFFFFFF, lPal[2]);
	}
}

TEST(ImageS3TC, DecodesDXT3AlphaAsSeventeenTimesTheNibble)
{
	// One tile: alpha nibble = column + 4 x row; colour block c0 = 0, c1 = FFFF (three
	// colours) with index 1 (white) everywhere.
	std::vector<uint8> lTile = Cat(Bytes({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}),
		Bytes({0x00, 0x00, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0x55}));
	CImage Img;
	ReadS3TC(Img, 4, 4, Cat(Words({2, 16, 0, 16}), lTile));
	CImage Out;
	Img.Decompress(&Out);
	EXPECT_EQ(Out.GetFormat(), IMAGE_FORMAT_RGBA32);
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 4; x++)
			EXPECT_EQ(Pixel(Out, x, y), (uint32(17 * (x + 4 * y)) << 24) | 0xFFFFFF);
}

TEST(ImageS3TC, SizesSurviveTheRoundTrip)
{
	for (auto Size : {std::pair{1, 1}, std::pair{5, 3}, std::pair{7, 9}, std::pair{4, 8}, std::pair{13, 2}})
		for (int Format : {IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA32})
		{
			spCImage sp = Flat32(Size.first, Size.second, Format, 0xFF3060C0);
			CImage Packed, Out;
			sp->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, &Packed);
			Packed.Decompress(&Out);
			EXPECT_EQ(Out.GetWidth(), Size.first);
			EXPECT_EQ(Out.GetHeight(), Size.second);
			EXPECT_EQ(Out.GetModulo(), Size.first * 4);
			EXPECT_EQ(Out.GetFormat(), Format);
		}
}

TEST(ImageS3TC, RefusesForgedHeaders)
{
	const std::vector<uint8> lTile(8, 0);
	struct
	{
		std::vector<uint8> m_lBlock;
		int m_w, m_h;
		const char* m_pMessage; // null: any clear message
	} lCases[] = {
		{Cat(Words({1, 8, 0, 16}), lTile), 4, 4, "Unsupported format."},
		{Cat(Words({3, 16, 0, 16}), Cat(lTile, lTile)), 4, 4, "Unsupported format."},
		{Cat(Words({0xFFFFFFFF, 8, 0, 16}), lTile), 4, 4, "Unsupported format."},
		// Blocks elsewhere than behind the header.
		{Cat(Words({0, 8, 0, 0}), lTile), 4, 4, nullptr},
		{Cat(Words({0, 8, 0, 0x7FFFFFF0}), lTile), 4, 4, nullptr},
		// A data size that is not 8 (or 16) bytes per tile.
		{Cat(Words({0, 16, 0, 16}), Cat(lTile, lTile)), 4, 4, nullptr},
		{Cat(Words({2, 8, 0, 16}), lTile), 4, 4, nullptr},
		// Blocks that the image's memory does not hold.
		{Cat(Words({0, 16, 0, 16}), lTile), 8, 4, nullptr},
		{Cat(Words({0, 0x7FFFFFF8, 0, 16}), lTile), 0x7FFF, 0x3FFF, nullptr},
		// Too small for the header.
		{Words({0, 8, 0}), 4, 4, nullptr},
		{{}, 4, 4, nullptr},
	};
	for (auto& Case : lCases)
	{
		CImage Img;
		ReadS3TC(Img, Case.m_w, Case.m_h, Case.m_lBlock);
		CImage Out;
		std::string Msg = MessageOf([&] { Img.Decompress(&Out); });
		if (Case.m_pMessage)
			EXPECT_EQ(Msg, Case.m_pMessage);
		else
			EXPECT_NE(Msg, "");
		EXPECT_PRED2(Raised, FunctionOf([&] { Img.Decompress(&Out); }), "Decompress_S3TC");
	}
}

// ---------------------------------------------------------------------------------
// Pixel-format records
// ---------------------------------------------------------------------------------
TEST(ImageS3TC, PixelFormatRecords)
{
	struct
	{
		int m_Format;
		uint32 m_Flags, m_Bits, m_R, m_G, m_B, m_A;
	} lRows[] = {
		{0x1, 0x48, 4, 0, 0, 0, 0},
		{0x2, 0x60, 8, 0, 0, 0, 0},
		{0x4, 0x40, 8, 0xE0, 0x1C, 0x03, 0},
		{0x8, 0x40, 16, 0x7C00, 0x03E0, 0x001F, 0},
		{0x10, 0x40, 16, 0xF800, 0x07E0, 0x001F, 0},
		{0x20, 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0},
		{0x40, 0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0},
		{0x80, 0x40, 48, 0, 0, 0, 0},
		{0x100, 0x41, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
		{0x200, 0x41, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
		{0x400, 0x41, 16, 0xE0, 0x1C, 0x03, 0xFF00},
		{0x800, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
		{0x1000, 0x41, 64, 0, 0, 0, 0},
		{0x2000, 0x60, 8, 0, 0, 0, 0},
	};
	for (auto& Row : lRows)
	{
		CDXT_PixelFormat Pf = CImage::CImageFormat2DDPixelFormat(Row.m_Format);
		EXPECT_EQ(Pf.m_Size, 32u);
		EXPECT_EQ(Pf.m_FourCC, 0u);
		EXPECT_EQ(Pf.m_Flags, Row.m_Flags) << Row.m_Format;
		EXPECT_EQ(Pf.m_BitCount, Row.m_Bits) << Row.m_Format;
		EXPECT_EQ(Pf.m_RedMask, Row.m_R) << Row.m_Format;
		EXPECT_EQ(Pf.m_GreenMask, Row.m_G) << Row.m_Format;
		EXPECT_EQ(Pf.m_BlueMask, Row.m_B) << Row.m_Format;
		EXPECT_EQ(Pf.m_AlphaMask, Row.m_A) << Row.m_Format;
	}
	EXPECT_EQ(MessageOf([] { CImage::CImageFormat2DDPixelFormat(IMAGE_FORMAT_ABGR32); }),
		"Unsupported image format: 00004000");
	EXPECT_EQ(MessageOf([] { CImage::CImageFormat2DDPixelFormat(IMAGE_FORMAT_GRAY16); }),
		"Unsupported image format: 00008000");
	EXPECT_EQ(MessageOf([] { CImage::CImageFormat2DDPixelFormat(IMAGE_FORMAT_Z32); }),
		"Unsupported image format: 80000000");
	EXPECT_PRED2(Raised, FunctionOf([] { CImage::CImageFormat2DDPixelFormat(0); }), "CImage::CImageFormat2DDPixelFormat");
}

// ---------------------------------------------------------------------------------
// Detail textures
// ---------------------------------------------------------------------------------
TEST(ImageS3TC, DetailTextureBecomesFlatGrey)
{
	spCImage sp = new CImage;
	sp->Create(8, 4, IMAGE_FORMAT_RGB32, MEM_SYS);
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 8; x++)
		{
			uint32 v = 0xFF000000 | uint32(x * 30) << 16 | uint32(y * 60) << 8 | uint32(x * y * 7);
			sp->SetRAWData(CPnt(x, y), 4, &v);
		}
	CImage Img;
	sp->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, &Img);
	Img.clearLodForDetailTexture();
	EXPECT_EQ(Img.GetWidth(), 8);
	EXPECT_EQ(Img.GetHeight(), 4);
	std::vector<uint8> l = Block(Img);
	ASSERT_EQ(l.size(), 16u + 16);
	EXPECT_EQ(std::vector<uint8>(l.begin(), l.begin() + 16), Words({0, 16, 0, 16}));
	// Both tiles code the same flat colour.
	EXPECT_EQ(std::vector<uint8>(l.begin() + 16, l.begin() + 24), std::vector<uint8>(l.begin() + 24, l.end()));
	CImage Out;
	Img.Decompress(&Out);
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 8; x++)
		{
			uint32 v = Pixel(Out, x, y);
			for (int Shift : {0, 8, 16})
				EXPECT_NEAR(int((v >> Shift) & 0xFF), 0x80, 2) << x << "," << y;
		}
}

TEST(ImageS3TC, DetailTextureMustBeDXT1)
{
	spCImage sp = Flat32(4, 4, IMAGE_FORMAT_RGBA32, 0xFF808080);
	CImage Img;
	sp->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, &Img);
	std::vector<uint8> lBefore = Block(Img);
	EXPECT_EQ(MessageOf([&] { Img.clearLodForDetailTexture(); }), "Detail texture can only be DXT1");
	EXPECT_PRED2(Raised, FunctionOf([&] { Img.clearLodForDetailTexture(); }), "clearLodForDetailTexture");
	EXPECT_EQ(Block(Img), lBefore);
	EXPECT_EQ(MessageOf([&] { sp->clearLodForDetailTexture(); }), "Detail texture can only be DXT1");
}
