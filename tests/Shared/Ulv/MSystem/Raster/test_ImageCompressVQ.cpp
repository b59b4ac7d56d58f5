// Vector-quantisation compression: the block layout, the vector-gathering table, the
// palette step, the small and large picture cases, refinement and the decoder's
// refusal.
#include "Raster/MImageCompressVQ.h"
#include "Raster/MImage.h"
#include "Raster/MTexture.h"

#include "LogCapture.h"
#include "TestSupport.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

using NTestSupport::CLogCapture;
using NTestSupport::MessageOf;
using NTextureTest::MakeImage;

namespace
{
// A gradient with some texture, so every size has many distinct vectors.
spCImage Picture(int _w, int _h, int _Format)
{
	return MakeImage(_w, _h, _Format, [](int x, int y) {
		return CPixel32((x * 7 + y * 3) & 255, (x * y) & 255, (255 - x * 2 + y) & 255, 255);
	});
}

// Decodes a VQ block after its palette step, as the hardware does.
std::vector<uint32> Decode(CImage& _Image)
{
	const int w = _Image.GetWidth(), h = _Image.GetHeight();
	const uint8* p = (const uint8*)_Image.LockCompressed();
	std::vector<uint32> Pixels(size_t(w) * h);
	for (int v = 0; v < w * h / 4; v++)
	{
		const int k = p[NImageVQ::VQ_CODEBOOK_BYTES + v];
		for (int i = 0; i < 4; i++)
		{
			int x, y;
			NImageVQ::GetVectorPixel(w, v, i, x, y);
			const uint8* c = p + 1024 + 4 * p[4 * k + i];
			Pixels[size_t(y) * w + x] = uint32(c[0]) | (uint32(c[1]) << 8) | (uint32(c[2]) << 16) | (uint32(c[3]) << 24);
		}
	}
	_Image.Unlock();
	return Pixels;
}

// Exposes the protected decoder.
class CVQImage : public CImage
{
public:
	void DecodeInto(CImage* _pDest) { Decompress_VQ(_pDest); }
};
} // namespace

TEST(ImageCompressVQ, GatheringTableCoversEveryPixelOnce)
{
	for (auto Size : {std::pair<int, int>(16, 4), std::pair<int, int>(64, 32)})
	{
		const int w = Size.first, h = Size.second;
		std::set<int> Seen;
		for (int v = 0; v < w * h / 4; v++)
			for (int i = 0; i < 4; i++)
			{
				int x, y;
				NImageVQ::GetVectorPixel(w, v, i, x, y);
				ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h) << v << " " << i;
				EXPECT_TRUE(Seen.insert(y * w + x).second) << x << "," << y;
				// Vectors of one 16 x 4 tile stay inside it.
				EXPECT_EQ(x / 16 + (y / 4) * 100, (v % (w / 2)) / 8 + (v / (w / 2) / 2) * 100) << v;
			}
		EXPECT_EQ(int(Seen.size()), w * h);
	}
	// The table of the first tile, pixel 0 of each vector (row r, column a).
	int x, y;
	NImageVQ::GetVectorPixel(16, 3, 1, x, y); // i 0, j 3: b = 7, row 2
	EXPECT_EQ(x, 7);
	EXPECT_EQ(y, 2);
	NImageVQ::GetVectorPixel(32, 33, 0, x, y); // i 2 (XOR 4), j 1: a = 5, Y0 4
	EXPECT_EQ(x, 5);
	EXPECT_EQ(y, 4);
}

TEST(ImageCompressVQ, BlockLayoutAndPaletteStep)
{
	NTextureTest::CContextScope Scope;
	for (int Format : {IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA32})
	{
		spCImage spSrc = Picture(64, 64, Format);
		CTexture Texture;
		spSrc->Duplicate(&Texture.m_Image);
		CImage Dest;
		spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_VQ, 0.1f, &Dest, &Texture);
		EXPECT_EQ(Dest.GetAllocSize(), 1024 + 4096);
		EXPECT_EQ(Dest.GetWidth(), 64);
		EXPECT_EQ(Dest.GetHeight(), 64);
		EXPECT_EQ(Dest.GetFormat(), Format);
		EXPECT_EQ(Dest.GetMemModel(), (spSrc->GetMemModel() & ~IMAGE_MEM_LOCKABLE) | 0x801000);
		// The palette made from the codebook is the image's and the texture's, and is
		// stored at offset 1024.
		ASSERT_TRUE(Dest.GetPalette());
		EXPECT_EQ(Texture.m_Image.GetPalette().Get(), Dest.GetPalette().Get());
		const uint8* p = (const uint8*)Dest.LockCompressed();
		const CPixel32* pPal = Dest.GetPalette()->GetPalettePtr();
		for (int k = 0; k < 256; k++)
			ASSERT_EQ(uint32(p[1024 + 4 * k]) | (uint32(p[1025 + 4 * k]) << 8) | (uint32(p[1026 + 4 * k]) << 16) |
					(uint32(p[1027 + 4 * k]) << 24),
				uint32(pPal[k]));
		Dest.Unlock();
	}

	// A texture palette present: its colours are stored and every index points into it.
	spCImage spSrc = Picture(32, 32, IMAGE_FORMAT_RGB24);
	CTexture Texture;
	spSrc->Duplicate(&Texture.m_Image);
	spCImagePalette spPal = NTextureTest::Palette(0x123456);
	Texture.m_Image.SetPalette(spPal);
	CImage Dest;
	spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_VQ, 0.1f, &Dest, &Texture);
	const uint8* p = (const uint8*)Dest.LockCompressed();
	for (int k = 0; k < 256; k++)
	{
		uint32 c = 0;
		memcpy(&c, p + 1024 + 4 * k, 4); // little-endian host
		ASSERT_EQ(c, uint32(spPal->GetPalettePtr()[k])) << k;
	}
	Dest.Unlock();
	EXPECT_EQ(Texture.m_Image.GetPalette().Get(), spPal.Get());
}

TEST(ImageCompressVQ, FewDistinctVectorsAreReproducedExactly)
{
	// Every 16 x 4 tile one colour: four distinct vectors in all.
	const uint32 lColors[4] = {0xFF102030, 0xFF808080, 0xFFF0E0D0, 0xFF00FF00};
	spCImage spSrc = MakeImage(64, 64, IMAGE_FORMAT_RGBA32, [&](int x, int y) { return CPixel32(lColors[(x / 16 + y / 4) & 3]); });
	for (fp32 Quality : {0.1f, 0.8f})
	{
		CImage Dest;
		spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_VQ, Quality, &Dest, nullptr);
		std::vector<uint32> Pixels = Decode(Dest);
		for (int y = 0; y < 64; y++)
			for (int x = 0; x < 64; x++)
				ASSERT_EQ(Pixels[size_t(y) * 64 + x], lColors[(x / 16 + y / 4) & 3]) << x << "," << y << " q " << Quality;
	}
}

TEST(ImageCompressVQ, RefinementAboveHalfQualityOnly)
{
	spCImage spSrc = Picture(64, 64, IMAGE_FORMAT_RGB24);
	CTexture Texture;
	Texture.SetName("WALL");
	spSrc->Duplicate(&Texture.m_Image);
	auto ErrorOf = [&](CImage& _Dest) {
		std::vector<uint32> Pixels = Decode(_Dest);
		double Sum = 0;
		for (int y = 0; y < 64; y++)
			for (int x = 0; x < 64; x++)
			{
				const CPixel32 a = NTextureTest::PixelOf(spSrc, x, y), b(Pixels[size_t(y) * 64 + x]);
				Sum += std::pow(a.GetR() - b.GetR(), 2) + std::pow(a.GetG() - b.GetG(), 2) + std::pow(a.GetB() - b.GetB(), 2);
			}
		return Sum;
	};

	CLogCapture Log;
	CImage Plain, Refined;
	spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_VQ, 0.5f, &Plain, &Texture);
	EXPECT_TRUE(Log.Has("VQ Compress WALL ( 64 x 64 ) ")) << (Log.Lines().empty() ? "" : Log.Lines().back());
	Log.Clear();
	spSrc->Duplicate(&Texture.m_Image);
	spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_VQ, 0.51f, &Refined, &Texture);
	EXPECT_TRUE(Log.Has("VQ Compress WALL ( 64 x 64 ) GLA"));
	EXPECT_NE(memcmp(Plain.LockCompressed(), Refined.LockCompressed(), 5120), 0);
	Plain.Unlock();
	Refined.Unlock();
	EXPECT_LT(ErrorOf(Refined), ErrorOf(Plain));
}

TEST(ImageCompressVQ, SmallLargeAndHighQualityPictures)
{
	// Not a multiple of 16, no texture palette: an octree-quantised copy.
	{
		spCImage spSrc = Picture(24, 24, IMAGE_FORMAT_RGB24);
		CTexture Texture;
		spSrc->Duplicate(&Texture.m_Image);
		CImage Dest;
		spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_VQ, 0.1f, &Dest, &Texture);
		EXPECT_EQ(Dest.GetFormat(), IMAGE_FORMAT_CLUT8);
		EXPECT_FALSE(Dest.IsCompressed());
		ASSERT_TRUE(Dest.GetPalette());
		EXPECT_EQ(Texture.m_Image.GetPalette().Get(), Dest.GetPalette().Get());
	}
	// Too few pixels with a texture palette: mapped onto that palette by nearest colour.
	{
		spCImage spSrc = MakeImage(16, 16, IMAGE_FORMAT_RGB32, [](int x, int) { return CPixel32(x < 8 ? 0xFF000000u : 0xFFFFFFFFu); });
		CTexture Texture;
		spSrc->Duplicate(&Texture.m_Image);
		spCImagePalette spPal = new CImagePalette(256);
		CPixel32 lColors[256];
		for (int i = 0; i < 256; i++)
			lColors[i] = CPixel32(0xFF808080u);
		lColors[7] = CPixel32(0xFF000000u);
		lColors[9] = CPixel32(0xFFFFFFFFu);
		spPal->SetPalette(lColors, 0, 256);
		Texture.m_Image.SetPalette(spPal);
		CImage Dest;
		spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_VQ, 0.1f, &Dest, &Texture);
		ASSERT_EQ(Dest.GetFormat(), IMAGE_FORMAT_CLUT8);
		EXPECT_EQ(Dest.GetPalette().Get(), spPal.Get());
		EXPECT_EQ(Dest.GetRAWPixel(Dest.GetClipRect(), CPnt(0, 3)), 7u);
		EXPECT_EQ(Dest.GetRAWPixel(Dest.GetClipRect(), CPnt(12, 3)), 9u);
	}
	// A 32-bit picture too small for vectors and without palette stays as it is.
	{
		spCImage spSrc = Picture(4, 4, IMAGE_FORMAT_RGB32);
		CImage Dest;
		spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_VQ, 0.8f, &Dest, nullptr);
		EXPECT_EQ(Dest.GetFormat(), IMAGE_FORMAT_RGB32);
		EXPECT_FALSE(Dest.IsCompressed());
	}
	// Above 65536 pixels a 32-bit picture stays uncompressed, a 24-bit one becomes an
	// 8-bit palette image whose palette the texture's image receives (the palette its
	// smaller, coded levels then use), and the log names it.
	for (int Format : {IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB24})
	{
		CLogCapture Log;
		spCImage spSrc = Picture(512, 256, Format);
		CTexture Texture;
		Texture.SetName("BIG");
		spSrc->Duplicate(&Texture.m_Image);
		CImage Dest;
		spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_VQ, 0.1f, &Dest, &Texture);
		EXPECT_FALSE(Dest.IsCompressed());
		EXPECT_EQ(Dest.GetWidth(), 512);
		EXPECT_EQ(Dest.GetHeight(), 256);
		if (Format == IMAGE_FORMAT_RGB32)
		{
			EXPECT_EQ(Dest.GetFormat(), IMAGE_FORMAT_RGB32);
			EXPECT_TRUE(Log.HasPart("VQ Compress BIG ( 512 x 256 ): more than 65536 pixels, left uncompressed"));
		}
		else
		{
			EXPECT_EQ(Dest.GetFormat(), IMAGE_FORMAT_CLUT8);
			ASSERT_TRUE(Dest.GetPalette());
			EXPECT_EQ(Texture.m_Image.GetPalette().Get(), Dest.GetPalette().Get());
			EXPECT_TRUE(Log.HasPart("VQ Compress BIG ( 512 x 256 ): more than 65536 pixels, palettised"));
		}
	}
	// "hq" true-colour textures are not compressed.
	{
		spCImage spSrc = Picture(64, 64, IMAGE_FORMAT_RGB24);
		CTexture Texture;
		Texture.m_Properties.m_Flags = CTC_TEXTUREFLAGS_HIGHQUALITY;
		spSrc->Duplicate(&Texture.m_Image);
		CImage Dest;
		spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_VQ, 0.1f, &Dest, &Texture);
		EXPECT_FALSE(Dest.IsCompressed());
	}
	// Formats outside the coder's set.
	spCImage spGrey = MakeImage(64, 64, IMAGE_FORMAT_GRAY8, [](int, int) { return CPixel32(0xFF808080u); });
	CImage Dest;
	EXPECT_EQ(MessageOf([&] { spGrey->Compress(IMAGE_MEM_COMPRESSTYPE_VQ, 0.1f, &Dest, nullptr); }),
		"Image format not supported by VQ compressed format.");
}

TEST(ImageCompressVQ, OnlyHardwareDecodes)
{
	spCImage spSrc = Picture(32, 32, IMAGE_FORMAT_RGB24);
	CVQImage Dest;
	spSrc->Compress(IMAGE_MEM_COMPRESSTYPE_VQ, 0.1f, &Dest, nullptr);
	CImage Out;
	EXPECT_EQ(MessageOf([&] { Dest.DecodeInto(&Out); }), "Decompression of VQ textures not permitted other than by hardware!!.");
	EXPECT_EQ(MessageOf([&] { Dest.Decompress(&Out); }), "Unsupported compress-type.");
}
