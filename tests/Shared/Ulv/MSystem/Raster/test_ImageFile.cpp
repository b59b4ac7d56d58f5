// The stored image form: golden header and rows, the older header, compressed blocks,
// virtual reads, raw row access and refusal of damaged or forged data.
#include "Raster/MImage.h"
#include "MFile.h"
#include "TestSupport.h"
#include "ImageFileSupport.h"

#include <gtest/gtest.h>
#include <vector>

using NTestSupport::MessageOf;
using NImageFileTest::WriteStored;
using NImageFileTest::Words;

namespace
{
spCImage MakeRGB24(int _w, int _h)
{
	spCImage sp = new CImage;
	sp->Create(_w, _h, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	std::vector<uint8> lRow(size_t(_w) * 3);
	for (int y = 0; y < _h; y++)
	{
		for (int i = 0; i < _w * 3; i++)
			lRow[i] = uint8(y * 100 + i + 1);
		sp->SetRAWData(CPnt(0, y), _w * 3, lRow.data());
	}
	return sp;
}

void ReadStored(std::vector<uint8> _lBytes, CImage& _Image, int _MemModel, int32* _pPos = nullptr)
{
	CCFile File;
	File.Open(_lBytes.data(), int(_lBytes.size()), int(_lBytes.size()));
	_Image.Read(&File, _MemModel);
	if (_pPos)
		*_pPos = File.Pos();
}

} // namespace

TEST(ImageFile, GoldenHeaderAndRows)
{
	spCImage sp = MakeRGB24(2, 2);
	std::vector<uint8> lExpected = Words({0x200, 0, 12, 2, 2, 0x20});
	for (uint8 b : {1, 2, 3, 4, 5, 6, 101, 102, 103, 104, 105, 106})
		lExpected.push_back(b);
	EXPECT_EQ(WriteStored(*sp), lExpected);
}

TEST(ImageFile, PaddedRowsRoundTripWithoutPadding)
{
	spCImage sp = MakeRGB24(6, 2);
	ASSERT_EQ(sp->GetModulo(), 20);
	std::vector<uint8> lBytes = WriteStored(*sp);
	ASSERT_EQ(lBytes.size(), 24u + 2 * 18);
	CImage Back;
	ReadStored(lBytes, Back, IMAGE_MEM_SYSTEM);
	ASSERT_EQ(Back.GetWidth(), 6);
	ASSERT_EQ(Back.GetFormat(), IMAGE_FORMAT_RGB24);
	for (int y = 0; y < 2; y++)
	{
		uint8 a[18], b[18];
		sp->GetRAWData(CPnt(0, y), 18, a);
		Back.GetRAWData(CPnt(0, y), 18, b);
		EXPECT_EQ(0, memcmp(a, b, 18));
	}
}

TEST(ImageFile, OlderHeaderForm)
{
	std::vector<uint8> l = Words({0, 2, 1, 0x2000});
	l.push_back(7);
	l.push_back(9);
	CImage Img;
	ReadStored(l, Img, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(Img.GetWidth(), 2);
	EXPECT_EQ(Img.GetFormat(), IMAGE_FORMAT_GRAY8);
	uint8 b[2];
	Img.GetRAWData(CPnt(0, 0), 2, b);
	EXPECT_EQ(b[0], 7);
	EXPECT_EQ(b[1], 9);
}

TEST(ImageFile, VirtualReadStopsBehindHeader)
{
	std::vector<uint8> l = WriteStored(*MakeRGB24(4, 3));
	CImage Img;
	int32 Pos = 0;
	ReadStored(l, Img, IMAGE_MEM_VIRTUAL | IMAGE_MEM_SYSTEM, &Pos);
	EXPECT_EQ(Pos, 24);
	EXPECT_EQ(Img.GetWidth(), 4);
	EXPECT_EQ(Img.GetHeight(), 3);
	EXPECT_TRUE(Img.GetMemModel() & IMAGE_MEM_VIRTUAL);
	EXPECT_EQ(Img.Lock(), nullptr);
}

TEST(ImageFile, CompressedBlockRoundTrips)
{
	// The 16-byte block header and one 8-byte block of 4 x 4 pixels.
	std::vector<uint8> l = Words({0x200, IMAGE_MEM_COMPRESSED | IMAGE_MEM_COMPRESSTYPE_S3TC, 24, 4, 4, 0x800});
	for (int b = 0; b < 24; b++)
		l.push_back(uint8(9 + b));
	CImage Img;
	ReadStored(l, Img, IMAGE_MEM_SYSTEM);
	EXPECT_TRUE(Img.IsCompressed());
	EXPECT_EQ(Img.GetMemModel() & IMAGE_MEM_COMPRESSTYPE_MASK, IMAGE_MEM_COMPRESSED | IMAGE_MEM_COMPRESSTYPE_S3TC);
	EXPECT_EQ(WriteStored(Img), l);
}

TEST(ImageFile, RefusesDamagedHeaders)
{
	struct
	{
		std::vector<uint8> m_lBytes;
		const char* m_pMessage;
	} lCases[] = {
		{Words({0x100, 0, 0, 1, 1, 0x20}), "Unsupported version 0100"},
		{Words({0x200, 0, 0, 1, uint32(-1), 0x20}), "Invalid image."},
		{Words({0x200, 0, 0, 1, 1, 0x3}), "Invalid format: 3"},
	};
	for (auto& Case : lCases)
	{
		CImage Img;
		EXPECT_EQ(MessageOf([&] { ReadStored(Case.m_lBytes, Img, IMAGE_MEM_SYSTEM); }), Case.m_pMessage);
	}
	// Forged sizes never allocate: the data must be in the file.
	for (auto l : {Words({0x200, 0, 0, 30000, 30000, 0x800}),
			 Words({0x200, IMAGE_MEM_COMPRESSED, 0x7FFFFFF0, 4, 4, 0x800})})
	{
		CImage Img;
		EXPECT_NE(MessageOf([&] { ReadStored(l, Img, IMAGE_MEM_SYSTEM); }), "");
	}
}

TEST(ImageFile, EveryTruncationIsRefused)
{
	std::vector<uint8> l = WriteStored(*MakeRGB24(3, 2));
	for (size_t n = 0; n < l.size(); n++)
	{
		std::vector<uint8> lCut(l.begin(), l.begin() + n);
		CImage Img;
		EXPECT_NE(MessageOf([&] { ReadStored(lCut, Img, IMAGE_MEM_SYSTEM); }), "") << n;
	}
}

TEST(ImageFile, RawDataClipsToTheRow)
{
	spCImage sp = new CImage;
	sp->Create(4, 2, IMAGE_FORMAT_GRAY8, IMAGE_MEM_SYSTEM);
	uint8 lZero[4] = {0, 0, 0, 0};
	sp->SetRAWData(CPnt(0, 0), 4, lZero);
	uint8 lData[5] = {10, 11, 12, 13, 14};
	sp->SetRAWData(CPnt(-2, 0), 5, lData);
	uint8 lRow[4];
	sp->GetRAWData(CPnt(0, 0), 4, lRow);
	EXPECT_EQ(std::vector<uint8>(lRow, lRow + 4), (std::vector<uint8>{12, 13, 14, 0}));
	sp->SetRAWData(CPnt(2, 0), 5, lData); // cut at the right edge
	sp->GetRAWData(CPnt(0, 0), 4, lRow);
	EXPECT_EQ(std::vector<uint8>(lRow, lRow + 4), (std::vector<uint8>{12, 13, 10, 11}));
	sp->SetRAWData(CPnt(0, 2), 4, lData);  // row outside: nothing
	sp->SetRAWData(CPnt(4, 0), 4, lData);  // column outside: nothing
	EXPECT_EQ(MessageOf([&] { sp->SetRAWData(CPnt(0, 0), 4, nullptr); }), "Source NULL pointer.");
	EXPECT_EQ(MessageOf([&] { sp->GetRAWData(CPnt(0, 0), 4, nullptr); }), "Destination NULL pointer.");
}

TEST(ImageFile, NameChoosesTheReader)
{
	EXPECT_NE(dynamic_cast<CImageIO_TGA*>(ImageIO::GetImageIO("a.tga").Get()), nullptr);
	EXPECT_NE(dynamic_cast<CImageIO_TGA*>(ImageIO::GetImageIO("dir.x/A.TGA").Get()), nullptr);
	EXPECT_NE(dynamic_cast<CImageIO_PCX*>(ImageIO::GetImageIO("b.Pcx").Get()), nullptr);
	EXPECT_EQ(MessageOf([] { ImageIO::GetImageIO("c.jpeg"); }), "Unsupported file format: c.jpeg");
	EXPECT_EQ(MessageOf([] { ImageIO::GetImageIO("nodot"); }), "Unsupported file format: nodot");
}

// ---------------------------------------------------------------------------------
// Round trips of every stored form, with every truncation
// ---------------------------------------------------------------------------------
namespace
{
const int g_lAllFormats[] = {IMAGE_FORMAT_CLUT4, IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB332, IMAGE_FORMAT_RGB555,
	IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB48, IMAGE_FORMAT_RGBA4444,
	IMAGE_FORMAT_RGBA5551, IMAGE_FORMAT_RGBA3328, IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGBA64, IMAGE_FORMAT_GRAY8,
	IMAGE_FORMAT_ABGR32, IMAGE_FORMAT_GRAY16, IMAGE_FORMAT_BGR24, IMAGE_FORMAT_GRAY8_ALPHA8, IMAGE_FORMAT_ALPHA8,
	IMAGE_FORMAT_RGB_FLOAT, IMAGE_FORMAT_RGBA_FLOAT, IMAGE_FORMAT_Z8, IMAGE_FORMAT_Z16, IMAGE_FORMAT_Z24,
	IMAGE_FORMAT_Z32};

std::vector<uint8> RowsOf(CImage& _Img)
{
	const int RowBytes = _Img.GetWidth() * _Img.GetPixelSize();
	std::vector<uint8> l(size_t(RowBytes) * _Img.GetHeight());
	for (int y = 0; y < _Img.GetHeight(); y++)
		_Img.GetRAWData(CPnt(0, y), RowBytes, l.data() + size_t(y) * RowBytes);
	return l;
}

void ExpectEveryTruncationRefused(const std::vector<uint8>& _l, const char* _pWhat)
{
	for (size_t n = 0; n < _l.size(); n++)
	{
		std::vector<uint8> lCut(_l.begin(), _l.begin() + n);
		CImage Img;
		EXPECT_NE(MessageOf([&] { ReadStored(lCut, Img, IMAGE_MEM_SYSTEM); }), "") << _pWhat << " cut at " << n;
	}
}
} // namespace

TEST(ImageFile, EveryFormatRoundTripsWithEveryTruncationRefused)
{
	for (int Format : g_lAllFormats)
	{
		const char* pName = CImage::GetFormatName(Format);
		spCImage sp = new CImage;
		sp->Create(5, 3, Format, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		const int RowBytes = 5 * sp->GetPixelSize();
		std::vector<uint8> lRow(size_t(RowBytes) + 1);
		for (int y = 0; y < 3; y++)
		{
			for (int i = 0; i < RowBytes; i++)
				lRow[i] = uint8(31 * y + 7 * i + 1);
			sp->SetRAWData(CPnt(0, y), RowBytes, lRow.data());
		}
		std::vector<uint8> l = WriteStored(*sp);
		// Header, then the rows without padding.
		ASSERT_EQ(l.size(), 24u + size_t(RowBytes) * 3) << pName;
		EXPECT_EQ(std::vector<uint8>(l.begin(), l.begin() + 24), Words({0x200, 0, uint32(sp->GetAllocSize()), 5, 3, uint32(Format)}))
			<< pName;
		CImage Back;
		ReadStored(l, Back, IMAGE_MEM_SYSTEM);
		EXPECT_EQ(Back.GetWidth(), 5) << pName;
		EXPECT_EQ(Back.GetHeight(), 3) << pName;
		EXPECT_EQ(Back.GetFormat(), Format) << pName;
		EXPECT_EQ(RowsOf(Back), RowsOf(*sp)) << pName;
		EXPECT_EQ(WriteStored(Back), l) << pName;
		if (RowBytes)
			ExpectEveryTruncationRefused(l, pName);
	}
}

TEST(ImageFile, S3TCImageRoundTripsWithEveryTruncationRefused)
{
	spCImage sp = new CImage;
	sp->Create(6, 5, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	for (int y = 0; y < 5; y++)
		for (int x = 0; x < 6; x++)
		{
			uint32 v = uint32(x * 40) << 24 | uint32(y * 50) << 16 | uint32(x * 20 + y) << 8 | uint32(255 - x * y);
			sp->SetRAWData(CPnt(x, y), 4, &v);
		}
	CImage Packed;
	sp->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, &Packed);
	std::vector<uint8> l = WriteStored(Packed);
	// Header with the compression bits and the block size, then the block.
	ASSERT_EQ(l.size(), 24u + 16 + 4 * 16);
	EXPECT_EQ(std::vector<uint8>(l.begin(), l.begin() + 40), Words({0x200, 0x5000, 80, 6, 5, 0x800, 2, 64, 0, 16}));
	CImage Back;
	ReadStored(l, Back, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(Back.GetMemModel() & IMAGE_MEM_COMPRESSTYPE_MASK, 0x5000);
	EXPECT_EQ(WriteStored(Back), l);
	CImage a, b;
	Packed.Decompress(&a);
	Back.Decompress(&b);
	EXPECT_EQ(RowsOf(a), RowsOf(b));
	ExpectEveryTruncationRefused(l, "S3TC");
}

// ---------------------------------------------------------------------------------
// Forged sizes: refused at once, or read at once with nothing of the claimed size
// allocated or looped over afterwards
// ---------------------------------------------------------------------------------
TEST(ImageFile, ForgedSizesAreRefusedOrCheap)
{
	struct
	{
		std::vector<uint8> m_lBytes;
		int m_MemModel;
		const char* m_pMessage; // null: read, then written, duplicated and decompressed
	} lCases[] = {
		// Older form, 956,367,616 x 0 RGB-555: no rows, so read; writing it needs no row
		// buffer.
		{Words({0, 956367616, 0, 0x8}), IMAGE_MEM_SYSTEM, nullptr},
		// Older form, 2,013,265,920 x 1,073,741,824 RGBA-64: the byte count does not even
		// fit 64 bits.
		{Words({0, 2013265920, 1073741824, 0x1000}), IMAGE_MEM_SYSTEM, "Invalid image."},
		{Words({0x200, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x100000}), IMAGE_MEM_SYSTEM, "Invalid image."},
		{Words({0x200, 0, 0, 0x7FFFFFFF, 0, 0x100000}), IMAGE_MEM_SYSTEM, "Invalid image."},
		{Words({0x200, 0, 0, 0x7FFFFFFF, 0, 0x2}), IMAGE_MEM_SYSTEM, "Invalid image."},
		{Words({0x200, 0, 0, 0x40000000, 0, 0x2}), IMAGE_MEM_SYSTEM, nullptr},
		{Words({0x200, 0, 0, 0, 0x7FFFFFFF, 0x800}), IMAGE_MEM_SYSTEM, nullptr},
		// 4-Bit Palette pixels take half a byte: sizes past the limit are refused, sizes
		// within it need their rows in the file.
		{Words({0x200, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x1}), IMAGE_MEM_SYSTEM, "Invalid image."},
		{Words({0, 0x7FFFFFFF, 0x7FFFFFFF, 0x1}), IMAGE_MEM_SYSTEM, "Invalid image."},
		{Words({0x200, 0, 0, 255, 255, 0x1}), IMAGE_MEM_SYSTEM, nullptr},
		// Pixels of no size (VOID) describe no data: refused, compressed or not (48
		// bytes that once reached the S3TC decoder at 2^31 - 1 squared).
		{Words({0x200, 0x5000, 24, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0, 0, 0, 0, 0}), IMAGE_MEM_SYSTEM,
			"Invalid image: 2147483647x2147483647 pixels of format VOID, which has no pixel size."},
		{Words({0x200, 0, 0, 4, 4, 0}), IMAGE_MEM_SYSTEM, "Invalid image: 4x4 pixels of format VOID, which has no pixel size."},
		// Virtual reads: a description within the limit reads, one past it is refused.
		{Words({0x200, 0, 0, 20000, 20000, 0x800}), IMAGE_MEM_VIRTUAL | IMAGE_MEM_SYSTEM, nullptr},
		{Words({0x200, 0, 0, 30000, 30000, 0x800}), IMAGE_MEM_VIRTUAL | IMAGE_MEM_SYSTEM, "Invalid image."},
		// Compressed: the block must be in the file, and the size must be one an image
		// can have.
		{Words({0x200, 0x5000, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x800}), IMAGE_MEM_SYSTEM, "Invalid image."},
		{Words({0x200, 0x5000, 0, 20000, 20000, 0x800}), IMAGE_MEM_SYSTEM, nullptr},
		{Words({0x200, 0x5000, uint32(-5), 4, 4, 0x800}), IMAGE_MEM_SYSTEM, "Invalid image."},
		// Rows that are not in the file.
		{Words({0x200, 0, 0, 20000, 20000, 0x800}), IMAGE_MEM_SYSTEM, nullptr},
	};
	int i = 0;
	for (auto& Case : lCases)
	{
		SCOPED_TRACE(i++);
		CImage Img;
		std::string Msg = MessageOf([&] { ReadStored(Case.m_lBytes, Img, Case.m_MemModel); });
		if (Case.m_pMessage)
		{
			EXPECT_EQ(Msg, Case.m_pMessage);
			continue;
		}
		if (!Msg.empty())
		{
			// Refused for want of data: the message names the missing bytes.
			EXPECT_NE(Msg.find("past the end"), std::string::npos) << Msg;
			continue;
		}
		// Whatever was read costs only what the file held.
		EXPECT_EQ(Img.GetAllocSize() <= int(Case.m_lBytes.size()), true) << Img.IDString().Str();
		MessageOf([&] { WriteStored(Img); });
		spCImage spCopy;
		EXPECT_EQ(MessageOf([&] { spCopy = Img.Duplicate(); }), "");
		if (spCopy)
		{
			EXPECT_EQ(spCopy->GetWidth(), Img.GetWidth());
		}
		CImage Out;
		MessageOf([&] { Img.Decompress(&Out); });
		MessageOf([&] { Img.Convert(IMAGE_FORMAT_RGB32); });
	}
}

TEST(ImageFile, DescriptionsWithoutPixels)
{
	// A virtual read writes no rows it does not have and duplicates as a description.
	CImage Img;
	ReadStored(Words({0x200, 0, 0, 20000, 20000, 0x800}), Img, IMAGE_MEM_VIRTUAL | IMAGE_MEM_SYSTEM);
	EXPECT_NE(MessageOf([&] { WriteStored(Img); }).find("Image has no pixels to write"), std::string::npos);
	spCImage spCopy = Img.Duplicate();
	EXPECT_EQ(spCopy->GetWidth(), 20000);
	EXPECT_EQ(spCopy->GetHeight(), 20000);
	EXPECT_TRUE(spCopy->GetMemModel() & IMAGE_MEM_VIRTUAL);
	EXPECT_EQ(spCopy->Lock(), nullptr);
	EXPECT_NE(MessageOf([&] { Img.Convert(IMAGE_FORMAT_RGB24); }).find("Image has no pixels to convert"), std::string::npos);

	// No rows: the stored form is the header alone, written without a row buffer.
	CImage Wide;
	ReadStored(Words({0, 956367616, 0, 0x8}), Wide, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(Wide.GetWidth(), 956367616);
	EXPECT_EQ(WriteStored(Wide), Words({0x200, 0, 0, 956367616, 0, 0x8}));

	// ReadHeader describes only sizes an image can have.
	std::vector<uint8> l = Words({0x200, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x20});
	CCFile File;
	File.Open(l.data(), int(l.size()), int(l.size()));
	EXPECT_EQ(MessageOf([&] { Img.ReadHeader(&File); }), "Invalid image.");

	// The empty image duplicates as the empty image.
	CImage Empty;
	spCImage spEmpty = Empty.Duplicate();
	EXPECT_EQ(spEmpty->GetFormat(), 0);
	EXPECT_EQ(spEmpty->GetMemModel(), 0);
}

TEST(ImageFile, SizeLimitIsComputedWithoutOverflow)
{
	EXPECT_TRUE(CImage::FitsImageLimit(0, 0, IMAGE_FORMAT_RGBA32));
	// 4-Bit Palette rows are counted in bits: 65536 pixels a row take 32 KB, so 65535
	// rows fit the 2 GB limit and 65536 do not. VOID has no pixels to count.
	EXPECT_FALSE(CImage::FitsImageLimit(0x7FFFFFFF, 0x7FFFFFFF, IMAGE_FORMAT_CLUT4));
	EXPECT_TRUE(CImage::FitsImageLimit(65536, 65535, IMAGE_FORMAT_CLUT4));
	EXPECT_FALSE(CImage::FitsImageLimit(65536, 65536, IMAGE_FORMAT_CLUT4));
	EXPECT_TRUE(CImage::FitsImageLimit(0x7FFFFFFF, 0x7FFFFFFF, IMAGE_FORMAT_VOID));
	EXPECT_FALSE(CImage::FitsImageLimit(-1, 1, IMAGE_FORMAT_RGB24));
	EXPECT_FALSE(CImage::FitsImageLimit(2013265920, 1073741824, IMAGE_FORMAT_RGBA64));
	EXPECT_FALSE(CImage::FitsImageLimit(0x7FFFFFFF, 0, IMAGE_FORMAT_RGBA_FLOAT));
	EXPECT_TRUE(CImage::FitsImageLimit(16384, 16384, IMAGE_FORMAT_RGBA32));
	EXPECT_FALSE(CImage::FitsImageLimit(32768, 16384, IMAGE_FORMAT_RGBA32));
	int64 Size = 0;
	EXPECT_TRUE(CImage::FitsImageLimit(6, 2, IMAGE_FORMAT_RGB24, &Size));
	EXPECT_EQ(Size, 40);
	CImage Img;
	EXPECT_NE(MessageOf([&] { Img.Create(2013265920, 1073741824, IMAGE_FORMAT_RGBA64, IMAGE_MEM_SYSTEM); }), "");
	EXPECT_NE(MessageOf([&] { Img.CreateVirtual(0x7FFFFFFF, 0x7FFFFFFF, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM); }), "");
}
