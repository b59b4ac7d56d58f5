// JPEG files: streams made here through libjpeg read into "GRAY8" and "RGB-24" images
// (or are refused), the writer's formats, width limit and quality, the keep flag, and
// libjpeg's errors and warnings arriving as CCException and log lines.
#include "Raster/MImage.h"
#include "MFile.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "ImageFileSupport.h"
#include "PlainJpeg.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <limits>
#include <string>
#include <vector>

using namespace NImageFileTest;
using NTestSupport::MessageOf;

namespace
{
// A baseline JPEG of _w x _h samples of _nComp components (interleaved, in the
// colour space given) at _Quality, made by libjpeg itself.
std::vector<uint8> MakeJpeg(int _w, int _h, int _nComp, J_COLOR_SPACE _Space, const std::vector<uint8>& _lSamples,
	int _Quality = 95)
{
	unsigned char* pOut = nullptr;
	unsigned long OutSize = 0;
	NPlainJpeg::Encode(_w, _h, _nComp, _Space, _lSamples.data(), _Quality, &pOut, &OutSize);
	std::vector<uint8> l(pOut, pOut + OutSize);
	free(pOut);
	return l;
}

std::vector<uint8> Ramp(size_t _n, int _Step = 3)
{
	std::vector<uint8> l(_n);
	for (size_t i = 0; i < _n; i++)
		l[i] = uint8((i * _Step) & 0xFF);
	return l;
}

spCImage ReadJpeg(const std::vector<uint8>& _l)
{
	PutFile("RAM:t.jpg", _l);
	spCImage sp = new CImage;
	sp->Read(CRct(), "RAM:t.jpg", IMAGE_MEM_SYSTEM);
	return sp;
}

// The largest difference between two byte arrays of one length.
int MaxDiff(const std::vector<uint8>& _a, const std::vector<uint8>& _b)
{
	EXPECT_EQ(_a.size(), _b.size());
	int d = 0;
	for (size_t i = 0; i < _a.size() && i < _b.size(); i++)
		d = std::max(d, std::abs(int(_a[i]) - int(_b[i])));
	return d;
}

// The first quantisation table of a stream (64 values in zig-zag order).
std::vector<int> FirstQuantTable(const std::vector<uint8>& _l)
{
	for (size_t i = 2; i + 4 < _l.size(); i++)
		if (_l[i] == 0xFF && _l[i + 1] == 0xDB)
			return std::vector<int>(_l.begin() + i + 5, _l.begin() + i + 5 + 64);
	return {};
}
} // namespace

TEST(ImageJPG, ReadsGreyAndColourAndRefusesOthers)
{
	// Flat 16 x 16 pictures decode to their values almost exactly.
	std::vector<uint8> lGrey(16 * 16, 0x80);
	spCImage spG = ReadJpeg(MakeJpeg(16, 16, 1, JCS_GRAYSCALE, lGrey));
	EXPECT_EQ(spG->GetFormat(), IMAGE_FORMAT_GRAY8);
	EXPECT_EQ(spG->GetMemModel() & (IMAGE_MEM_SYSTEM | IMAGE_MEM_TYPEMASK), IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	EXPECT_LE(MaxDiff(Rows(*spG), lGrey), 1);

	// Red 250, green 20, blue 120 lands as bytes blue, green, red.
	std::vector<uint8> lRgb;
	for (int i = 0; i < 16 * 16; i++)
		lRgb.insert(lRgb.end(), {250, 20, 120});
	spCImage spC = ReadJpeg(MakeJpeg(16, 16, 3, JCS_RGB, lRgb));
	EXPECT_EQ(spC->GetFormat(), IMAGE_FORMAT_RGB24);
	std::vector<uint8> lBgr;
	for (int i = 0; i < 16 * 16; i++)
		lBgr.insert(lBgr.end(), {120, 20, 250});
	EXPECT_LE(MaxDiff(Rows(*spC), lBgr), 3);

	EXPECT_EQ(MessageOf([&] { ReadJpeg(MakeJpeg(8, 8, 4, JCS_CMYK, Ramp(8 * 8 * 4))); }),
		"Invalid number of JPG components.");
	EXPECT_EQ(MessageOf([&] { ReadJpeg(MakeJpeg(4097, 1, 1, JCS_GRAYSCALE, Ramp(4097))); }), "Max-width == 4096");
	EXPECT_EQ(ReadJpeg(MakeJpeg(4096, 1, 1, JCS_GRAYSCALE, Ramp(4096)))->GetWidth(), 4096);

	EXPECT_EQ(MessageOf([] { CImage::ReadInfo("RAM:t.jpg"); }), "Not implemented.");
	CImagePalette Pal;
	EXPECT_EQ(MessageOf([&] { Pal.Read("RAM:t.jpg"); }), "Not implemented.");
}

TEST(ImageJPG, WriterFormatsWidthsAndQuality)
{
	struct
	{
		int m_Format;
		int m_Width;
		const char* m_pMessage;
	} lCases[] = {
		{IMAGE_FORMAT_RGB32, 3072, ""},
		{IMAGE_FORMAT_RGB32, 3073, "Max width == 4096"},
		{IMAGE_FORMAT_RGB24, 4096, ""},
		{IMAGE_FORMAT_RGB24, 4097, "Max width == 4096"},
		{IMAGE_FORMAT_GRAY8, 12288, ""},
		{IMAGE_FORMAT_GRAY8, 12289, "Max width == 4096"},
		{IMAGE_FORMAT_RGBA32, 8, "Unsupported image-format."},
		{IMAGE_FORMAT_CLUT8, 8, "Unsupported image-format."},
	};
	for (auto& Case : lCases)
	{
		spCImage sp = new CImage;
		sp->Create(Case.m_Width, 2, Case.m_Format, IMAGE_MEM_SYSTEM);
		sp->Fill(sp->GetClipRect(), 0x404040);
		EXPECT_EQ(MessageOf([&] { sp->Write(CRct(), "RAM:w.jpg"); }), Case.m_pMessage) << Case.m_Width;
		// (Reading takes at most 4096 pixels a row: a wider grey stream stays unread.)
		if (!*Case.m_pMessage && Case.m_Width <= 4096)
		{
			spCImage spBack = new CImage;
			spBack->Read(CRct(), "RAM:w.jpg", IMAGE_MEM_SYSTEM);
			EXPECT_EQ(spBack->GetWidth(), Case.m_Width);
			EXPECT_EQ(spBack->GetFormat(), Case.m_Format == IMAGE_FORMAT_GRAY8 ? IMAGE_FORMAT_GRAY8 : IMAGE_FORMAT_RGB24);
		}
	}

	// Quality 60 scales the standard luminance table (16, 11, 12 ... in zig-zag order)
	// by 80 %: 13, 9, 10.
	std::vector<uint8> lSmooth;
	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 16; x++)
			lSmooth.insert(lSmooth.end(), {uint8(x * 8), uint8(y * 8), 128});
	spCImage sp = MakeImage(IMAGE_FORMAT_RGB24, 16, 16, lSmooth);
	sp->Write(CRct(), "RAM:q.jpg");
	std::vector<int> lTable = FirstQuantTable(GetFile("RAM:q.jpg"));
	ASSERT_EQ(lTable.size(), 64u);
	EXPECT_EQ(std::vector<int>(lTable.begin(), lTable.begin() + 3), (std::vector<int>{13, 9, 10}));
	// And the picture comes back close to what was written.
	spCImage spBack = new CImage;
	spBack->Read(CRct(), "RAM:q.jpg", IMAGE_MEM_SYSTEM);
	EXPECT_LE(MaxDiff(Rows(*spBack), Rows(*sp)), 24);
}

TEST(ImageJPG, KeepFlagWithAGreyStreamChangesOnlyAlpha)
{
	std::vector<uint8> lGrey(8 * 8, 200);
	PutFile("RAM:a.jpg", MakeJpeg(8, 8, 1, JCS_GRAYSCALE, lGrey));
	std::vector<uint8> lPixels = Ramp(8 * 8 * 4, 7);
	spCImage sp = MakeImage(IMAGE_FORMAT_RGBA32, 8, 8, lPixels);
	CCFile File;
	File.Open("RAM:a.jpg", FILEMODE_READ | FILEMODE_BINARY);
	CImageIO_JPG::ReadJPG(&File, sp, true);
	std::vector<uint8> lAfter = Rows(*sp);
	for (size_t i = 0; i < lAfter.size(); i++)
		if (i % 4 == 3)
			EXPECT_NEAR(lAfter[i], 200, 1) << i;
		else
			EXPECT_EQ(lAfter[i], lPixels[i]) << i;

	// A stream of another size, or of more components than the pixels hold, is refused.
	spCImage spSmall = MakeImage(IMAGE_FORMAT_RGBA32, 4, 8, Ramp(4 * 8 * 4));
	File.Seek(0);
	EXPECT_EQ(MessageOf([&] { CImageIO_JPG::ReadJPG(&File, spSmall, true); }),
		"RAM:a.jpg: a 8x8 JPEG stream does not match the 4x8 image.");
	PutFile("RAM:c.jpg", MakeJpeg(8, 8, 3, JCS_RGB, Ramp(8 * 8 * 3)));
	CCFile FileC;
	FileC.Open("RAM:c.jpg", FILEMODE_READ | FILEMODE_BINARY);
	spCImage spGrey = new CImage;
	EXPECT_EQ(MessageOf([&] { CImageIO_JPG::ReadJPG(&FileC, spGrey, false, 0, IMAGE_FORMAT_GRAY8); }),
		"RAM:c.jpg: a JPEG stream of 3 components cannot fill 1-byte pixels.");
}

namespace
{
// What plain libjpeg decodes a stream to: rows of its components, red first.
std::vector<uint8> DecodeJpeg(const std::vector<uint8>& _l)
{
	std::vector<uint8> lSamples;
	NPlainJpeg::Decode(_l.data(), _l.size(), lSamples);
	return lSamples;
}

// A busy picture of _w x _h pixels of _nComp samples, with edges and noise, so that
// every colour-conversion and upsampling path has work.
std::vector<uint8> BusySamples(int _w, int _h, int _nComp)
{
	std::vector<uint8> l;
	uint32 s = 7;
	for (int y = 0; y < _h; y++)
		for (int x = 0; x < _w; x++)
			for (int c = 0; c < _nComp; c++)
			{
				s = s * 1103515245u + 12345u;
				l.push_back(uint8(((x ^ y) & 8) ? (s >> 24) : (x * 9 + y * 5 + c * 80)));
			}
	return l;
}
} // namespace

// Reading and writing give exactly plain libjpeg's samples and bytes, whatever the
// pixel layout: the engine's blue-green-red order changes only where samples go.
TEST(ImageJPG, PixelsAndStreamsAreExactlyLibjpegs)
{
	const int W = 37, H = 21; // partial blocks at the right and bottom edges
	std::vector<uint8> lRgb = BusySamples(W, H, 3), lGrey = BusySamples(W, H, 1);
	std::vector<uint8> lColour = MakeJpeg(W, H, 3, JCS_RGB, lRgb, 75), lGreyJpeg = MakeJpeg(W, H, 1, JCS_GRAYSCALE, lGrey, 75);
	std::vector<uint8> lRgbOut = DecodeJpeg(lColour), lGreyOut = DecodeJpeg(lGreyJpeg);

	// Decoding into every pixel layout that takes the stream.
	struct
	{
		int m_Format;
		bool m_bGrey;
		bool m_bKeep;
	} lReads[] = {
		{IMAGE_FORMAT_RGB24, false, false},
		{IMAGE_FORMAT_RGB32, false, false},
		{IMAGE_FORMAT_RGB24, false, true},
		{IMAGE_FORMAT_RGBA32, false, true},
		{IMAGE_FORMAT_GRAY8, true, false},
		{IMAGE_FORMAT_GRAY8, true, true},
		{IMAGE_FORMAT_RGBA32, true, true},
	};
	for (auto& Case : lReads)
	{
		SCOPED_TRACE(std::string(CImage::GetFormatName(Case.m_Format)) + (Case.m_bGrey ? " grey" : " colour") +
			(Case.m_bKeep ? " kept" : ""));
		spCImage sp = new CImage;
		const int PS = CImage::Format2PixelSize(Case.m_Format);
		std::vector<uint8> lBefore = Ramp(size_t(W) * H * PS, 11);
		if (Case.m_bKeep)
			sp = MakeImage(Case.m_Format, W, H, lBefore);
		PutFile("RAM:x.jpg", Case.m_bGrey ? lGreyJpeg : lColour);
		CCFile File;
		File.Open("RAM:x.jpg", FILEMODE_READ | FILEMODE_BINARY);
		CImageIO_JPG::ReadJPG(&File, sp, Case.m_bKeep, 0, Case.m_bKeep ? 0 : Case.m_Format);
		ASSERT_EQ(sp->GetFormat(), Case.m_Format);
		std::vector<uint8> lGot = Rows(*sp);
		int nBad = 0;
		for (size_t i = 0; i < size_t(W) * H; i++)
			for (int b = 0; b < PS; b++)
			{
				int Want;
				if (Case.m_bGrey)
					Want = b == PS - 1 ? lGreyOut[i] : lBefore[i * PS + b];
				else if (b < 3)
					Want = lRgbOut[i * 3 + 2 - b];
				else if (Case.m_bKeep)
					Want = lBefore[i * PS + b]; // left as it was
				else
					continue; // a new image's fourth byte is not part of the picture
				nBad += lGot[i * PS + b] != Want;
			}
		EXPECT_EQ(nBad, 0);
	}

	// Encoding at quality 60 from every layout gives the bytes libjpeg writes for the
	// same samples; a fourth byte is not part of the picture.
	const int lWrites[] = {IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_GRAY8};
	for (int Format : lWrites)
	{
		SCOPED_TRACE(CImage::GetFormatName(Format));
		const int PS = CImage::Format2PixelSize(Format);
		const bool bGrey = Format == IMAGE_FORMAT_GRAY8;
		std::vector<uint8> lPixels = Ramp(size_t(W) * H * PS, 13);
		for (size_t i = 0; i < size_t(W) * H; i++)
			for (int b = 0; b < (bGrey ? 1 : 3); b++)
				lPixels[i * PS + (bGrey ? 0 : b)] = bGrey ? lGrey[i] : lRgb[i * 3 + 2 - b];
		spCImage sp = MakeImage(Format, W, H, lPixels);
		sp->Write(CRct(), "RAM:y.jpg");
		EXPECT_TRUE(GetFile("RAM:y.jpg") == MakeJpeg(W, H, bGrey ? 1 : 3, bGrey ? JCS_GRAYSCALE : JCS_RGB,
			bGrey ? lGrey : lRgb, 60));
	}
}

TEST(ImageJPG, LibjpegErrorsBecomeExceptions)
{
	std::string Msg = MessageOf([] { ReadJpeg({'G', 'I', 'F', '8', '7', 'a', 0, 0}); });
	EXPECT_EQ(Msg, "JPEG error: Not a JPEG file: starts with 0x47 0x49 (RAM:t.jpg)");
	NTestSupport::CTempFolder Folder;
	std::string Empty = Folder / "empty.jpg";
	PutFile(Empty.c_str(), {});
	CImage Img;
	EXPECT_EQ(MessageOf([&] { Img.Read(CRct(), Empty.c_str(), IMAGE_MEM_SYSTEM); }),
		"JPEG error: Empty input file (" + Empty + ")");

	// A destination that refuses bytes (a handle with no stream): libjpeg's write error.
	CCFile File;
	spCImage sp = MakeImage(IMAGE_FORMAT_GRAY8, 8, 8, Ramp(64));
	EXPECT_EQ(MessageOf([&] { CImageIO_JPG::WriteJPG(&File, sp, false, 0.6f); }),
		"JPEG error: Output file write error --- out of disk space?");
	// The image was unlocked and can be written again.
	EXPECT_EQ(MessageOf([&] { sp->Write(CRct(), "RAM:ok.jpg"); }), "");
}

TEST(ImageJPG, StreamsLongerThanTheOutputBlockAreWrittenWhole)
{
	// A busy 256 x 192 picture codes to several 4096-byte output blocks; the file
	// holds exactly libjpeg's stream for the same samples.
	const int W = 256, H = 192;
	std::vector<uint8> lRgb = BusySamples(W, H, 3);
	std::vector<uint8> lPixels(lRgb.size());
	for (size_t i = 0; i < size_t(W) * H; i++)
		for (int b = 0; b < 3; b++)
			lPixels[i * 3 + size_t(b)] = lRgb[i * 3 + 2 - size_t(b)];
	spCImage sp = MakeImage(IMAGE_FORMAT_RGB24, W, H, lPixels);
	sp->Write(CRct(), "RAM:big.jpg");
	const std::vector<uint8> lFile = GetFile("RAM:big.jpg");
	EXPECT_GT(lFile.size(), size_t(3 * 4096));
	EXPECT_TRUE(lFile == MakeJpeg(W, H, 3, JCS_RGB, lRgb, 60));
}

TEST(ImageJPG, ReadersAndWritersRefuseWhatTheyCannotCode)
{
	CImageIO_JPG IO;
	spCImage sp = MakeImage(IMAGE_FORMAT_GRAY8, 8, 8, Ramp(64));
	CCFile File;
	EXPECT_EQ(MessageOf([&] { IO.Read(CRct(), "RAM:t.jpg", nullptr, IMAGE_MEM_SYSTEM); }), "No destination image.");
	EXPECT_EQ(MessageOf([&] { IO.Write(CRct(), "RAM:t.jpg", nullptr); }), "No source image.");
	EXPECT_EQ(MessageOf([&] { CImageIO_JPG::ReadJPG(nullptr, sp, false); }), "No file or no image.");
	EXPECT_EQ(MessageOf([&] { CImageIO_JPG::WriteJPG(&File, nullptr, false, 0.6f); }), "No file or no image.");
	// A file with no stream gives no bytes: libjpeg's empty input.
	EXPECT_NE(MessageOf([&] { CImageIO_JPG::ReadJPG(&File, sp, false); }).find("JPEG error: Empty input file"),
		std::string::npos);
	EXPECT_EQ(sp->GetWidth(), 8) << "the image is left as it was";
	// Colour needs three bytes a pixel; a stream holds at least one pixel.
	spCImage sp565 = new CImage;
	sp565->Create(4, 4, IMAGE_FORMAT_RGB565, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(MessageOf([&] { CImageIO_JPG::WriteJPG(&File, sp565, false, 0.6f); }),
		"RGB-565 pixels cannot give 3 JPEG components.");
	spCImage spEmpty = new CImage;
	spEmpty->Create(0, 0, IMAGE_FORMAT_GRAY8, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(MessageOf([&] { CImageIO_JPG::WriteJPG(&File, spEmpty, false, 0.6f); }),
		"A JPEG stream cannot hold a 0x0 picture.");

	// A header claiming 4096 x 65500 colour pixels (768 MB) over a few hundred bytes is
	// refused before any memory is taken.
	std::vector<uint8> l = MakeJpeg(16, 16, 3, JCS_RGB, BusySamples(16, 16, 3));
	size_t iSOF = 0;
	for (size_t i = 2; i + 8 < l.size() && !iSOF; i++)
		if (l[i] == 0xFF && l[i + 1] == 0xC0)
			iSOF = i;
	ASSERT_NE(iSOF, 0u);
	l[iSOF + 5] = 0xFF; // height 65500
	l[iSOF + 6] = 0xDC;
	l[iSOF + 7] = 0x10; // width 4096
	l[iSOF + 8] = 0x00;
	const std::string Message = MessageOf([&] { ReadJpeg(l); });
	EXPECT_NE(Message.find("a 4096x65500 JPEG picture cannot be coded in the"), std::string::npos) << Message;
}

TEST(ImageJPG, QualitiesOutsideTheRangeTakeTheNearestEnd)
{
	// trunc(quality x 100) goes to libjpeg, which takes 1 to 100: a quality far above 1
	// is 100, one below 0 (or not a number) is 1, never a value wrapped past the int
	// range.
	const int W = 16, H = 16;
	std::vector<uint8> lGrey = BusySamples(W, H, 1);
	spCImage sp = MakeImage(IMAGE_FORMAT_GRAY8, W, H, lGrey);
	auto Encoded = [&](fp32 _Quality) {
		PutFile("RAM:qq.jpg", {});
		CCFile File;
		File.Open("RAM:qq.jpg", FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		CImageIO_JPG::WriteJPG(&File, sp, false, _Quality);
		File.Close();
		return GetFile("RAM:qq.jpg");
	};
	const std::vector<uint8> lBest = MakeJpeg(W, H, 1, JCS_GRAYSCALE, lGrey, 100);
	const std::vector<uint8> lWorst = MakeJpeg(W, H, 1, JCS_GRAYSCALE, lGrey, 1);
	EXPECT_TRUE(Encoded(1.0f) == lBest);
	EXPECT_TRUE(Encoded(1e30f) == lBest);
	EXPECT_TRUE(Encoded(std::numeric_limits<fp32>::infinity()) == lBest);
	EXPECT_TRUE(Encoded(0.0f) == lWorst);
	EXPECT_TRUE(Encoded(-1e30f) == lWorst);
	EXPECT_TRUE(Encoded(std::numeric_limits<fp32>::quiet_NaN()) == lWorst);
	EXPECT_TRUE(Encoded(0.75f) == MakeJpeg(W, H, 1, JCS_GRAYSCALE, lGrey, 75));
}

TEST(ImageJPG, ReadingOverAPaletteImageMakesItAnew)
{
	// An 8-bit palette image read over becomes the stream's grey image, palette gone.
	std::vector<uint8> lGrey(16 * 16, 0x80);
	PutFile("RAM:p.jpg", MakeJpeg(16, 16, 1, JCS_GRAYSCALE, lGrey));
	spCImage sp = new CImage;
	sp->Create(4, 4, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM, new CImagePalette(256));
	CCFile File;
	File.Open("RAM:p.jpg", FILEMODE_READ | FILEMODE_BINARY);
	CImageIO_JPG::ReadJPG(&File, sp, false);
	EXPECT_EQ(sp->GetFormat(), IMAGE_FORMAT_GRAY8);
	EXPECT_EQ(sp->GetWidth(), 16);
	EXPECT_FALSE(sp->GetPalette());
	EXPECT_LE(MaxDiff(Rows(*sp), lGrey), 1);
}

TEST(ImageJPG, EveryTruncationEndsInAnExceptionOrAWarnedEnd)
{
	std::vector<uint8> l = MakeJpeg(24, 16, 3, JCS_RGB, Ramp(24 * 16 * 3, 5), 80);
	int nWarned = 0, nRefused = 0;
	// (An empty file is the empty-input error above.)
	for (size_t n = 1; n < l.size(); n++)
	{
		NTestSupport::CLogCapture Log;
		std::string Msg = MessageOf([&] { ReadJpeg(std::vector<uint8>(l.begin(), l.begin() + n)); });
		if (Msg.empty())
		{
			// Cut inside the coded data: libjpeg ends the stream with its own end marker
			// and says so.
			EXPECT_TRUE(Log.HasPart("WARNING: (CImageIO_JPG) libjpeg: ")) << n;
			nWarned++;
		}
		else
		{
			EXPECT_EQ(Msg.rfind("JPEG error: ", 0), 0u) << n << " " << Msg;
			nRefused++;
		}
	}
	EXPECT_GT(nWarned, 0);
	EXPECT_GT(nRefused, 0);
	NTestSupport::CLogCapture Log;
	EXPECT_EQ(ReadJpeg(l)->GetWidth(), 24);
	EXPECT_FALSE(Log.HasPart("WARNING"));
}

// ---------------------------------------------------------------------------------
// JPEG image compression: the container of a colour and an optional alpha stream
// ---------------------------------------------------------------------------------
namespace
{
// The container bytes of a compressed image.
std::vector<uint8> ContainerOf(CImage& _Img)
{
	const uint8* p = (const uint8*)_Img.LockCompressed();
	std::vector<uint8> l(p, p + _Img.GetAllocSize());
	_Img.Unlock();
	return l;
}

uint32 Word(const std::vector<uint8>& _l, size_t _i)
{
	return uint32(_l[_i]) | (uint32(_l[_i + 1]) << 8) | (uint32(_l[_i + 2]) << 16) | (uint32(_l[_i + 3]) << 24);
}

// The component count of a stream's start-of-frame marker, -1 when it has none.
int FrameComponents(const std::vector<uint8>& _l, size_t _Start)
{
	for (size_t i = _Start; i + 9 < _l.size(); i++)
		if (_l[i] == 0xFF && _l[i + 1] == 0xC0)
			return _l[i + 9];
	return -1;
}

// A compressed image read from its stored form: the header, then _lData.
spCImage CompressedFrom(int _w, int _h, int _Format, const std::vector<uint8>& _lData)
{
	std::vector<uint8> l;
	for (uint32 v : {uint32(0x200), uint32(IMAGE_MEM_COMPRESSED | IMAGE_MEM_COMPRESSTYPE_JPG), uint32(_lData.size()),
			 uint32(_w), uint32(_h), uint32(_Format)})
		for (int i = 0; i < 4; i++)
			l.push_back(uint8(v >> (8 * i)));
	l.insert(l.end(), _lData.begin(), _lData.end());
	CCFile File;
	File.Open(l.data(), int(l.size()), int(l.size()));
	spCImage sp = new CImage;
	sp->Read(&File, IMAGE_MEM_SYSTEM);
	return sp;
}

// 16 x 16 pixels of _PixelSize bytes: smooth colour, alpha rising with x + y.
std::vector<uint8> SmoothPixels(int _PixelSize)
{
	std::vector<uint8> l;
	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 16; x++)
		{
			uint8 lPixel[4] = {uint8(x * 8), uint8(y * 8), 128, uint8((x + y) * 7)};
			l.insert(l.end(), lPixel + (_PixelSize == 1 ? 3 : 0), lPixel + (_PixelSize == 1 ? 4 : _PixelSize));
		}
	return l;
}
} // namespace

TEST(ImageJPG, ContainerHoldsOneOrTwoStreams)
{
	struct
	{
		int m_Format;
		int m_PixelSize;
		bool m_bAlpha;
		int m_nColorComponents;
	} lCases[] = {{IMAGE_FORMAT_RGB24, 3, false, 3}, {IMAGE_FORMAT_RGBA32, 4, true, 3}, {IMAGE_FORMAT_GRAY8, 1, false, 1}};
	for (auto& Case : lCases)
	{
		std::vector<uint8> lPixels = SmoothPixels(Case.m_PixelSize);
		spCImage sp = MakeImage(Case.m_Format, 16, 16, lPixels);
		CImage Packed;
		sp->Compress(IMAGE_MEM_COMPRESSTYPE_JPG, 0.9f, &Packed);
		EXPECT_EQ(Packed.GetWidth(), 16);
		EXPECT_EQ(Packed.GetHeight(), 16);
		EXPECT_EQ(Packed.GetFormat(), Case.m_Format);
		EXPECT_EQ(Packed.GetMemModel() & (IMAGE_MEM_LOCKABLE | IMAGE_MEM_COMPRESSED | IMAGE_MEM_COMPRESSTYPE_JPG),
			IMAGE_MEM_COMPRESSED | IMAGE_MEM_COMPRESSTYPE_JPG);

		std::vector<uint8> l = ContainerOf(Packed);
		ASSERT_GT(l.size(), 12u);
		EXPECT_EQ(Word(l, 0), 8u);
		EXPECT_EQ(l[8], 0xFF);
		EXPECT_EQ(l[9], 0xD8);
		EXPECT_EQ(FrameComponents(l, 8), Case.m_nColorComponents);
		uint32 AlphaPos = Word(l, 4);
		if (!Case.m_bAlpha)
		{
			// One stream: its end marker closes the container.
			EXPECT_EQ(AlphaPos, 0u);
			EXPECT_EQ(l[l.size() - 2], 0xFF);
			EXPECT_EQ(l[l.size() - 1], 0xD9);
		}
		else
		{
			ASSERT_GT(AlphaPos, 8u);
			ASSERT_LT(AlphaPos, l.size());
			EXPECT_EQ(l[AlphaPos - 2], 0xFF);
			EXPECT_EQ(l[AlphaPos - 1], 0xD9);
			EXPECT_EQ(l[AlphaPos], 0xFF);
			EXPECT_EQ(l[AlphaPos + 1], 0xD8);
			EXPECT_EQ(FrameComponents(l, AlphaPos), 1);
		}

		CImage Back;
		Packed.Decompress(&Back);
		EXPECT_EQ(Back.GetFormat(), Case.m_Format);
		EXPECT_EQ(Back.GetWidth(), 16);
		EXPECT_LE(MaxDiff(Rows(Back), lPixels), 16) << Case.m_Format;
		if (Case.m_bAlpha)
		{
			// The alpha bytes are the alpha stream's decoded values, exactly.
			jpeg_decompress_struct Info;
			jpeg_error_mgr Err;
			Info.err = jpeg_std_error(&Err);
			jpeg_create_decompress(&Info);
			jpeg_mem_src(&Info, l.data() + AlphaPos, (unsigned long)(l.size() - AlphaPos));
			jpeg_read_header(&Info, TRUE);
			jpeg_start_decompress(&Info);
			std::vector<uint8> lGrey(16 * 16);
			while (Info.output_scanline < Info.output_height)
			{
				JSAMPROW Row = lGrey.data() + Info.output_scanline * 16;
				jpeg_read_scanlines(&Info, &Row, 1);
			}
			jpeg_finish_decompress(&Info);
			jpeg_destroy_decompress(&Info);
			std::vector<uint8> lRows = Rows(Back);
			for (size_t i = 0; i < lGrey.size(); i++)
				EXPECT_EQ(lRows[i * 4 + 3], lGrey[i]) << i;
		}
	}
	spCImage sp32 = MakeImage(IMAGE_FORMAT_RGB32, 2, 2, std::vector<uint8>(16, 1));
	CImage Packed;
	EXPECT_EQ(MessageOf([&] { sp32->Compress(IMAGE_MEM_COMPRESSTYPE_JPG, 0.9f, &Packed); }),
		"Image format not supported by JPG compressed format.");
}

TEST(ImageJPG, StoredContainersAreChecked)
{
	std::vector<uint8> lColour = MakeJpeg(16, 16, 3, JCS_RGB, SmoothPixels(3));
	std::vector<uint8> lSmallGrey = MakeJpeg(8, 8, 1, JCS_GRAYSCALE, std::vector<uint8>(64, 9));
	auto Container = [](uint32 _Colour, uint32 _Alpha, std::vector<std::vector<uint8>> _lStreams) {
		std::vector<uint8> l;
		for (uint32 v : {_Colour, _Alpha})
			for (int i = 0; i < 4; i++)
				l.push_back(uint8(v >> (8 * i)));
		for (auto& s : _lStreams)
			l.insert(l.end(), s.begin(), s.end());
		return l;
	};
	const uint32 End = uint32(8 + lColour.size());
	const std::string Size = std::to_string(End);
	struct
	{
		int m_w, m_h, m_Format;
		std::vector<uint8> m_lData;
		std::string m_Message;
	} lCases[] = {
		{16, 16, IMAGE_FORMAT_RGBA32, Container(8, End, {lColour, lSmallGrey}),
			"memory file: a 8x8 JPEG stream does not match the 16x16 image."},
		{16, 16, IMAGE_FORMAT_RGB24, Container(8, End + 100, {lColour}),
			"JPEG container offsets 8 and " + std::to_string(End + 100) + " do not lie inside its " + Size + " bytes."},
		{16, 16, IMAGE_FORMAT_RGB24, Container(4, 0, {lColour}),
			"JPEG container offsets 4 and 0 do not lie inside its " + Size + " bytes."},
		{8, 8, IMAGE_FORMAT_RGB24, Container(8, 0, {lColour}), "JPEG colour stream of 16x16 does not match the 8x8 image."},
		{16, 16, IMAGE_FORMAT_GRAY8, Container(8, 0, {lColour}),
			"memory file: a JPEG stream of 3 components cannot fill 1-byte pixels."},
		{16, 16, IMAGE_FORMAT_RGB565, Container(8, 0, {lColour}), "A JPEG container cannot hold a RGB-565 image."},
	};
	for (auto& Case : lCases)
	{
		spCImage sp = CompressedFrom(Case.m_w, Case.m_h, Case.m_Format, Case.m_lData);
		CImage Back;
		EXPECT_EQ(MessageOf([&] { sp->Decompress(&Back); }), Case.m_Message);
	}
}

TEST(ImageJPG, EveryTruncationOfAContainerEndsInAnExceptionOrAWarnedEnd)
{
	spCImage sp = MakeImage(IMAGE_FORMAT_RGBA32, 16, 16, SmoothPixels(4));
	CImage Packed;
	sp->Compress(IMAGE_MEM_COMPRESSTYPE_JPG, 0.8f, &Packed);
	std::vector<uint8> l = ContainerOf(Packed);
	int nRefused = 0;
	for (size_t n = 0; n < l.size(); n++)
	{
		NTestSupport::CLogCapture Log;
		spCImage spCut = CompressedFrom(16, 16, IMAGE_FORMAT_RGBA32, std::vector<uint8>(l.begin(), l.begin() + n));
		CImage Back;
		std::string Msg = MessageOf([&] { spCut->Decompress(&Back); });
		if (Msg.empty())
			EXPECT_TRUE(Log.HasPart("WARNING: (CImageIO_JPG) libjpeg: ")) << n;
		else
			nRefused++;
	}
	EXPECT_GT(nRefused, 0);
}
