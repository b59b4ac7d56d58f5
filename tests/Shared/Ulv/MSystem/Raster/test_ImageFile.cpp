// The stored image form: golden header and rows, the older header, compressed blocks,
// virtual reads, raw row access and refusal of damaged or forged data.
#include "Raster/MImage.h"
#include "MFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
std::vector<uint8> WriteStored(CImage& _Image)
{
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	_Image.Write(&File);
	File.Close();
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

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

std::vector<uint8> Words(std::initializer_list<uint32> _l)
{
	std::vector<uint8> l;
	for (uint32 w : _l)
		for (int i = 0; i < 4; i++)
			l.push_back(uint8(w >> (i * 8)));
	return l;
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
	std::vector<uint8> l = Words({0x200, IMAGE_MEM_COMPRESSED | IMAGE_MEM_COMPRESSTYPE_S3TC, 5, 4, 4, 0x800});
	for (uint8 b : {9, 8, 7, 6, 5})
		l.push_back(b);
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
