// DXT block coder: golden blocks for the block shapes the encoder produces, the 5:6:5
// endpoint-order rules, whole surfaces of odd sizes, other source pixel layouts and
// every size and description check.
#include "Raster/MDXTCoder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
const fp32 WR = 0.3086f, WG = 0.6094f, WB = 0.0820f;

uint32 Argb(uint32 _a, uint32 _r, uint32 _g, uint32 _b)
{
	return (_a << 24) | (_r << 16) | (_g << 8) | _b;
}
uint32 Grey(uint32 _v)
{
	return Argb(255, _v, _v, _v);
}

CDXT_SurfaceDesc RGBA32(uint32 _w, uint32 _h, const void* _p)
{
	CDXT_SurfaceDesc d;
	d.m_Flags = DXT_DDSD_UNCOMPRESSED;
	d.m_Width = _w;
	d.m_Height = _h;
	d.m_Pitch = int32(_w * 4);
	d.m_pSurface = const_cast<void*>(_p);
	d.m_PixelFormat.m_Flags = DXT_DDPF_RGB | DXT_DDPF_ALPHAPIXELS;
	d.m_PixelFormat.m_BitCount = 32;
	d.m_PixelFormat.m_RedMask = 0xFF0000;
	d.m_PixelFormat.m_GreenMask = 0xFF00;
	d.m_PixelFormat.m_BlueMask = 0xFF;
	d.m_PixelFormat.m_AlphaMask = 0xFF000000;
	return d;
}

CDXT_SurfaceDesc Compressed(uint32 _w, uint32 _h, const void* _p, uint32 _Options)
{
	CDXT_SurfaceDesc d;
	d.m_Flags = DXT_DDSD_COMPRESSED;
	d.m_Width = _w;
	d.m_Height = _h;
	d.m_pSurface = const_cast<void*>(_p);
	d.m_PixelFormat.m_Flags = DXT_DDPF_FOURCC;
	d.m_PixelFormat.m_FourCC = _Options ? DXT_FOURCC_DXT3 : DXT_FOURCC_DXT1;
	d.m_PixelFormat.m_BitCount = _Options;
	return d;
}

// Pixels are 0xAARRGGBB words (little-endian bytes B, G, R, A in memory).
std::vector<uint8> Encode(const std::vector<uint32>& _Pixels, uint32 _w, uint32 _h, uint32 _Options = 0)
{
	CDXT_SurfaceDesc Src = RGBA32(_w, _h, _Pixels.data()), Dst;
	std::vector<uint8> Out(DXT_GetCompressedSize(Src, _Options));
	EXPECT_EQ(DXT_Encode(Src, _Pixels.size() * 4, Dst, Out.data(), Out.size(), _Options, WR, WG, WB), 0);
	return Out;
}

std::vector<uint32> Decode(const std::vector<uint8>& _Blocks, uint32 _w, uint32 _h, uint32 _Options = 0)
{
	CDXT_SurfaceDesc Src = Compressed(_w, _h, _Blocks.data(), _Options), Dst;
	std::vector<uint32> Out(size_t(_w) * _h, 0xDEADBEEF);
	DXT_Decode(Src, _Blocks.size(), Dst, Out.data(), Out.size() * 4);
	return Out;
}

std::vector<uint32> Tile(std::initializer_list<uint32> _Pixels)
{
	return std::vector<uint32>(_Pixels);
}

// Weighted squared colour error between two pixels, channels in 0..1.
double WeightedError(uint32 _a, uint32 _b)
{
	const double w[3] = {WR, WG, WB};
	double e = 0.0;
	for (int Ch = 0; Ch < 3; Ch++)
	{
		const int Shift = 16 - 8 * Ch;
		const double d = w[Ch] * (int((_a >> Shift) & 255) - int((_b >> Shift) & 255)) / 255.0;
		e += d * d;
	}
	return e;
}

// A 15-bit linear congruential generator: deterministic test data.
struct CRand
{
	uint32 m_s;
	explicit CRand(uint32 _Seed) : m_s(_Seed) {}
	uint32 Next()
	{
		m_s = m_s * 214013u + 2531011u;
		return (m_s >> 16) & 0x7FFF;
	}
};

uint32 Expand5(uint32 _v)
{
	return (_v << 3) | (_v >> 2);
}
uint32 Expand6(uint32 _v)
{
	return (_v << 2) | (_v >> 4);
}
uint32 From565(uint32 _c)
{
	return Argb(255, Expand5(_c >> 11), Expand6((_c >> 5) & 63), Expand5(_c & 31));
}
} // namespace

TEST(DXTCoder, GoldenBlocks)
{
	struct CCase
	{
		const char* m_pName;
		std::vector<uint32> m_Pixels;
		uint32 m_w, m_h;
		std::vector<uint8> m_Block;
	};
	// 5:6:5 colour (16, 32, 8) expands to (132, 130, 66).
	const uint32 Exact = Argb(255, 132, 130, 66);
	const uint32 B = Grey(0), W = Grey(255);
	const CCase lCases[] = {
		// Equal endpoints: c1 = c0 + 1, three-colour block, every index 0.
		{"solid 5:6:5 colour", std::vector<uint32>(16, Exact), 4, 4, {0x08, 0x84, 0x09, 0x84, 0, 0, 0, 0}},
		// White: c1 wraps to 0, the pair is swapped and every index becomes 1.
		{"solid white", std::vector<uint32>(16, W), 4, 4, {0x00, 0x00, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0x55}},
		// Grey 12 lies halfway between the red/blue levels 8 and 16: met exactly by the
		// three-colour midpoint, endpoints swapped so that c0 < c1.
		{"solid midpoint colour", std::vector<uint32>(16, Grey(12)), 4, 4, {0x61, 0x08, 0x62, 0x10, 0xAA, 0xAA, 0xAA, 0xAA}},
		// Two colours, black first: three-colour block black -> white, no swap.
		{"checker black first", Tile({B, W, B, W, W, B, W, B, B, W, B, W, W, B, W, B}), 4, 4,
			{0x00, 0x00, 0xFF, 0xFF, 0x44, 0x11, 0x44, 0x11}},
		// The same with white first: swapped into the same block.
		{"checker white first", Tile({W, B, W, B, B, W, B, W, W, B, W, B, B, W, B, W}), 4, 4,
			{0x00, 0x00, 0xFF, 0xFF, 0x11, 0x44, 0x11, 0x44}},
		// Four equally spaced greys: four-colour block white -> black (c0 > c1).
		{"gradient", Tile({B, Grey(85), Grey(170), W, B, Grey(85), Grey(170), W, B, Grey(85), Grey(170), W, B, Grey(85),
						   Grey(170), W}),
			4, 4, {0xFF, 0xFF, 0x00, 0x00, 0x2D, 0x2D, 0x2D, 0x2D}},
		// Black, white and the three-colour midpoint 127 on a 2x2 surface: a three-colour
		// block whose positions outside the image carry the transparent index 3.
		{"three-colour with transparent texels", Tile({B, W, Grey(127), Grey(127)}), 2, 2,
			{0x00, 0x00, 0xFF, 0xFF, 0xF4, 0xFA, 0xFF, 0xFF}},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		EXPECT_EQ(Encode(c.m_Pixels, c.m_w, c.m_h), c.m_Block);
		// And they decode back to the source exactly.
		EXPECT_EQ(Decode(c.m_Block, c.m_w, c.m_h), c.m_Pixels);
	}
}

TEST(DXTCoder, GoldenExplicitAlpha)
{
	// Nibble = round(a x 15 / 255): 8 -> 0, 9 -> 1, 128 -> 8, 119 -> 7, 246 -> 14, 247 -> 15.
	const uint32 lAlpha[16] = {0, 8, 9, 17, 128, 136, 119, 120, 255, 247, 246, 238, 255, 255, 255, 255};
	std::vector<uint32> Pixels;
	for (uint32 a : lAlpha)
		Pixels.push_back(Argb(a, 132, 130, 66));
	const std::vector<uint8> Golden = {0x00, 0x11, 0x88, 0x77, 0xFF, 0xEE, 0xFF, 0xFF, 0x08, 0x84, 0x09, 0x84, 0, 0, 0, 0};
	EXPECT_EQ(Encode(Pixels, 4, 4, DXT_OPTION_EXPLICITALPHA), Golden);

	// Decoding gives 17 x nibble.
	const std::vector<uint32> Out = Decode(Golden, 4, 4, DXT_OPTION_EXPLICITALPHA);
	const uint32 lNibbles[16] = {0, 0, 1, 1, 8, 8, 7, 7, 15, 15, 14, 14, 15, 15, 15, 15};
	for (int k = 0; k < 16; k++)
		EXPECT_EQ(Out[k], Argb(17 * lNibbles[k], 132, 130, 66)) << k;

	// On a 3x2 surface the alpha of positions outside the image is 0.
	std::vector<uint32> Small(6, Argb(255, 0, 0, 0));
	const std::vector<uint8> Block = Encode(Small, 3, 2, DXT_OPTION_EXPLICITALPHA);
	const std::vector<uint8> Alpha(Block.begin(), Block.begin() + 8);
	EXPECT_EQ(Alpha, (std::vector<uint8>{0xFF, 0x0F, 0xFF, 0x0F, 0, 0, 0, 0}));
}

TEST(DXTCoder, DecodesPublishedBlockLayout)
{
	// Four-colour block c0 = pure red (0xF800) > c1 = pure blue (0x001F); indices 0..3
	// in row 0, then all 2, all 3, all 1.
	const std::vector<uint8> Four = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xAA, 0xFF, 0x55};
	const std::vector<uint32> Out4 = Decode(Four, 4, 4);
	const uint32 Red = Argb(255, 255, 0, 0), Blue = Argb(255, 0, 0, 255);
	const uint32 TwoThirdsRed = Argb(255, 170, 0, 85), OneThirdRed = Argb(255, 85, 0, 170);
	EXPECT_EQ(Out4[0], Red);
	EXPECT_EQ(Out4[1], Blue);
	EXPECT_EQ(Out4[2], TwoThirdsRed);
	EXPECT_EQ(Out4[3], OneThirdRed);
	EXPECT_EQ(Out4[4], TwoThirdsRed);
	EXPECT_EQ(Out4[8], OneThirdRed);
	EXPECT_EQ(Out4[12], Blue);

	// Three-colour block (c0 <= c1): index 2 is the midpoint, index 3 decodes to magenta,
	// in DXT3 as in DXT1.
	const std::vector<uint8> Three = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
	const std::vector<uint32> Out3 = Decode(Three, 4, 4);
	EXPECT_EQ(Out3[0], Blue);
	EXPECT_EQ(Out3[1], Red);
	EXPECT_EQ(Out3[2], Argb(255, 127, 0, 127));
	EXPECT_EQ(Out3[3], Argb(255, 255, 0, 255));
	std::vector<uint8> Three3 = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F};
	Three3.insert(Three3.end(), Three.begin(), Three.end());
	const std::vector<uint32> Out33 = Decode(Three3, 4, 4, DXT_OPTION_EXPLICITALPHA);
	EXPECT_EQ(Out33[0], Argb(17 * 1, 0, 0, 255));
	EXPECT_EQ(Out33[3], Argb(17 * 4, 255, 0, 255));
	EXPECT_EQ(Out33[15], Argb(0, 255, 0, 255));
}

TEST(DXTCoder, UniformTilesOfEvery565ColourRoundTripExactly)
{
	// One 4x4 tile per 5:6:5 colour: 256 x 256 tiles. This covers the equal-endpoint
	// rule for every colour, 0xFFFF included.
	const uint32 Tiles = 256, Size = Tiles * 4;
	std::vector<uint32> Pixels(size_t(Size) * Size);
	for (uint32 y = 0; y < Size; y++)
		for (uint32 x = 0; x < Size; x++)
			Pixels[size_t(y) * Size + x] = From565((y / 4) * Tiles + x / 4);
	const std::vector<uint8> Blocks = Encode(Pixels, Size, Size);
	EXPECT_TRUE(Decode(Blocks, Size, Size) == Pixels);
	for (uint32 c = 0; c < 65536; c++)
	{
		const uint8* p = &Blocks[8 * size_t(c)];
		const uint32 c0 = p[0] | (p[1] << 8), c1 = p[2] | (p[3] << 8);
		const uint32 Word = p[4] | (p[5] << 8) | (p[6] << 16) | (uint32(p[7]) << 24);
		ASSERT_LT(c0, c1) << c; // three-colour block
		ASSERT_EQ(c == 0xFFFF ? c1 : c0, c) << c;
		ASSERT_EQ(Word, c == 0xFFFF ? 0x55555555u : 0u) << c;
	}
}

// A uniform tile takes one palette placement for all three channels (an endpoint, the
// midpoint of two endpoints or the point a third of the way from one to the other) and
// in every channel the value nearest to its own that the placement can give: it comes
// back with the least weighted error of any such choice.
TEST(DXTCoder, UniformTilesComeAsCloseAsAnyPlacementAllows)
{
	// lReach[placement][channel][v]: whether the placement gives the 8-bit value v.
	std::vector<bool> lReach[3][3];
	for (int Pl = 0; Pl < 3; Pl++)
		for (int Ch = 0; Ch < 3; Ch++)
		{
			lReach[Pl][Ch].assign(256, false);
			const uint32 n = (Ch == 1) ? 64 : 32;
			for (uint32 p = 0; p < n; p++)
				for (uint32 q = 0; q < n; q++)
				{
					const uint32 P = (Ch == 1) ? Expand6(p) : Expand5(p), Q = (Ch == 1) ? Expand6(q) : Expand5(q);
					lReach[Pl][Ch][(Pl == 0) ? P : (Pl == 1) ? (P + Q) / 2 : (P + 2 * Q + 1) / 3] = true;
				}
		}
	const double w[3] = {WR, WG, WB};
	for (uint32 i = 0; i < 256; i++)
	{
		const uint32 lV[3] = {i, 255 - i, (i * 7) & 255}; // red, green, blue
		double Best = 1e9;
		for (int Pl = 0; Pl < 3; Pl++)
		{
			double Total = 0.0;
			for (int Ch = 0; Ch < 3; Ch++)
			{
				double Least = 1e9;
				for (int a = 0; a < 256; a++)
					if (lReach[Pl][Ch][size_t(a)])
					{
						const double d = w[Ch] * (a - int(lV[Ch])) / 255.0;
						Least = std::min(Least, d * d);
					}
				Total += Least;
			}
			Best = std::min(Best, Total);
		}
		const uint32 Pixel = Argb(255, lV[0], lV[1], lV[2]);
		const std::vector<uint32> lBack = Decode(Encode(std::vector<uint32>(16, Pixel), 4, 4), 4, 4);
		EXPECT_NEAR(WeightedError(lBack[0], Pixel), Best, 1e-12) << i;
		EXPECT_EQ(lBack, std::vector<uint32>(16, lBack[0])) << i;
	}
}

TEST(DXTCoder, EndpointOrderMatchesPaletteMode)
{
	// Random full tiles: the endpoint order of every block must say the palette the
	// encoder chose, so a three-colour block (c0 <= c1) never uses the transparent
	// index 3 inside the image; both block kinds occur.
	CRand Rand(7);
	const uint32 Size = 64;
	std::vector<uint32> Pixels(Size * Size);
	for (uint32 y = 0; y < Size; y++)
		for (uint32 x = 0; x < Size; x++)
		{
			// Half the tiles get three colours on a line through the middle of the box.
			const uint32 v = Rand.Next() % 3;
			const bool bLine = ((x / 4 + y / 4) & 1) != 0;
			Pixels[y * Size + x] = bLine ? Grey(v * 127 + (v == 2)) :
				Argb(255, Rand.Next() & 255, Rand.Next() & 255, Rand.Next() & 255);
		}
	const std::vector<uint8> Blocks = Encode(Pixels, Size, Size);
	int nFour = 0, nThree = 0;
	for (size_t b = 0; b < Blocks.size(); b += 8)
	{
		const uint32 c0 = Blocks[b] | (Blocks[b + 1] << 8), c1 = Blocks[b + 2] | (Blocks[b + 3] << 8);
		if (c0 > c1)
		{
			nFour++;
			continue;
		}
		nThree++;
		for (int k = 0; k < 16; k++)
			ASSERT_NE((Blocks[b + 4 + k / 4] >> (2 * (k % 4))) & 3, 3) << b / 8;
	}
	EXPECT_GT(nFour, 0);
	EXPECT_GT(nThree, 0);
}

TEST(DXTCoder, RepresentableTilesComeBackWithinRounding)
{
	// Tiles drawn from a real four-colour palette: the search must find that palette
	// (or one as good), so the decoded error stays at the palette's own rounding.
	CRand Rand(99);
	const int nTiles = 200;
	std::vector<uint32> Pixels(size_t(nTiles) * 16);
	for (int t = 0; t < nTiles; t++)
	{
		uint32 c0 = Rand.Next() * 2 + (Rand.Next() & 1), c1 = Rand.Next() * 2;
		c0 &= 0xFFFF;
		c1 &= 0xFFFF;
		if (c0 == c1)
			c0 ^= 0x8000;
		if (c0 < c1)
			std::swap(c0, c1);
		std::vector<uint8> Block = {uint8(c0), uint8(c0 >> 8), uint8(c1), uint8(c1 >> 8), 0, 0, 0, 0};
		for (int k = 0; k < 4; k++)
			Block[4 + k] = uint8(Rand.Next());
		const std::vector<uint32> Src = Decode(Block, 4, 4);
		for (int k = 0; k < 16; k++)
			Pixels[size_t(t) * 16 + k] = Src[k];
	}
	// Tiles side by side: a (nTiles x 4) x 4 surface with tile t in columns 4t..4t+3.
	std::vector<uint32> Surface(size_t(nTiles) * 16);
	for (int t = 0; t < nTiles; t++)
		for (int k = 0; k < 16; k++)
			Surface[size_t(k / 4) * nTiles * 4 + t * 4 + k % 4] = Pixels[size_t(t) * 16 + k];
	const std::vector<uint32> Out = Decode(Encode(Surface, nTiles * 4, 4), nTiles * 4, 4);
	double Worst = 0.0, Total = 0.0;
	for (size_t i = 0; i < Surface.size(); i++)
	{
		const double e = WeightedError(Surface[i], Out[i]);
		Total += e;
		Worst = std::max(Worst, e);
	}
	// One 8-bit step of green is (0.6094 / 255)^2 = 5.7e-6.
	EXPECT_LT(Total / Surface.size(), 2e-5);
	EXPECT_LT(Worst, 4e-4);
}

TEST(DXTCoder, SearchBeatsBoundingBoxEndpoints)
{
	// On noisy tiles the search's error is never above that of the plain bounding-box
	// corner endpoints with nearest-index choice.
	CRand Rand(3);
	const uint32 Size = 32;
	std::vector<uint32> Pixels(Size * Size);
	for (uint32 y = 0; y < Size; y++)
		for (uint32 x = 0; x < Size; x++)
		{
			auto Ch = [&](uint32 _Base) { return std::min<uint32>(255, _Base + (Rand.Next() & 63)); };
			Pixels[y * Size + x] = Argb(255, Ch(x * 6), Ch(y * 6), Ch(128));
		}
	const std::vector<uint32> Out = Decode(Encode(Pixels, Size, Size), Size, Size);
	for (uint32 ty = 0; ty < Size; ty += 4)
		for (uint32 tx = 0; tx < Size; tx += 4)
		{
			uint32 Lo[3] = {255, 255, 255}, Hi[3] = {0, 0, 0};
			for (uint32 k = 0; k < 16; k++)
			{
				const uint32 p = Pixels[(ty + k / 4) * Size + tx + k % 4];
				for (int Ch = 0; Ch < 3; Ch++)
				{
					const uint32 v = (p >> (16 - 8 * Ch)) & 255;
					Lo[Ch] = std::min(Lo[Ch], v);
					Hi[Ch] = std::max(Hi[Ch], v);
				}
			}
			const uint32 c0 = ((Hi[0] >> 3) << 11) | ((Hi[1] >> 2) << 5) | (Hi[2] >> 3);
			const uint32 c1 = ((Lo[0] >> 3) << 11) | ((Lo[1] >> 2) << 5) | (Lo[2] >> 3);
			const std::vector<uint8> Block = {uint8(c0), uint8(c0 >> 8), uint8(c1), uint8(c1 >> 8)};
			// Palette of the bounding-box block, nearest entry per pixel.
			std::vector<uint32> Pal;
			for (uint32 Index = 0; Index < 4; Index++)
			{
				std::vector<uint8> b = Block;
				const uint8 w = uint8(Index * 0x55);
				b.insert(b.end(), {w, w, w, w});
				Pal.push_back(Decode(b, 1, 1)[0]);
			}
			double Ours = 0.0, Box = 0.0;
			for (uint32 k = 0; k < 16; k++)
			{
				const size_t i = (ty + k / 4) * Size + tx + k % 4;
				Ours += WeightedError(Pixels[i], Out[i]);
				double Best = 1e9;
				for (uint32 c : Pal)
					if ((c & 0xFFFFFF) != 0xFF00FF)
						Best = std::min(Best, WeightedError(Pixels[i], c));
				Box += Best;
			}
			EXPECT_LE(Ours, Box * 1.0000001 + 1e-12) << tx << "," << ty;
		}
}

TEST(DXTCoder, OddSizedSurfacesRoundTrip)
{
	struct CSize
	{
		uint32 m_w, m_h;
	};
	const CSize lSizes[] = {{1, 1}, {2, 3}, {5, 3}, {7, 9}, {13, 6}, {4, 1}, {1, 8}};
	for (const CSize& s : lSizes)
		for (uint32 Options : {uint32(DXT_OPTION_NOALPHA), uint32(DXT_OPTION_EXPLICITALPHA)})
		{
			SCOPED_TRACE(testing::Message() << s.m_w << "x" << s.m_h << " options " << Options);
			std::vector<uint32> Pixels(size_t(s.m_w) * s.m_h);
			for (uint32 y = 0; y < s.m_h; y++)
				for (uint32 x = 0; x < s.m_w; x++)
					Pixels[y * s.m_w + x] = Argb(17 * ((x + y) % 16), 4 * x, 3 * y, 200);
			CDXT_SurfaceDesc Src = RGBA32(s.m_w, s.m_h, Pixels.data()), Dst;
			const uint32 Bytes = DXT_GetCompressedSize(Src, Options);
			EXPECT_EQ(Bytes, (Options ? 16u : 8u) * ((s.m_w + 3) / 4) * ((s.m_h + 3) / 4));
			std::vector<uint8> Blocks(Bytes);
			DXT_Encode(Src, Pixels.size() * 4, Dst, Blocks.data(), Blocks.size(), Options, WR, WG, WB);
			EXPECT_EQ(Dst.m_Flags, 0x1806u);
			EXPECT_EQ(Dst.m_Width, s.m_w);
			EXPECT_EQ(Dst.m_Height, s.m_h);
			EXPECT_EQ(Dst.m_pSurface, Blocks.data());
			EXPECT_EQ(Dst.m_PixelFormat.m_Flags, 0x4u);
			EXPECT_EQ(Dst.m_PixelFormat.m_BitCount, Options);
			EXPECT_EQ(Dst.m_PixelFormat.m_FourCC, Options ? DXT_FOURCC_DXT3 : DXT_FOURCC_DXT1);

			// Decoding into exactly width x height x 4 bytes.
			CDXT_SurfaceDesc Out;
			EXPECT_EQ(DXT_GetDecompressedSize(Dst), s.m_w * s.m_h * 4);
			std::vector<uint32> Pixels2(Pixels.size());
			DXT_Decode(Dst, Blocks.size(), Out, Pixels2.data(), Pixels2.size() * 4);
			EXPECT_EQ(Out.m_Flags, 0x180Eu);
			EXPECT_EQ(Out.m_Pitch, int32(s.m_w * 4));
			EXPECT_EQ(Out.m_PixelFormat.m_Flags, 0x41u);
			EXPECT_EQ(Out.m_PixelFormat.m_BitCount, 32u);
			EXPECT_EQ(Out.m_PixelFormat.m_AlphaMask, 0xFF000000u);
			for (size_t i = 0; i < Pixels.size(); i++)
			{
				EXPECT_LT(WeightedError(Pixels[i], Pixels2[i]), 1e-3) << i;
				EXPECT_EQ(Pixels2[i] >> 24, Options ? Pixels[i] >> 24 : 0xFFu) << i;
			}
			// Positions outside the image carry index 3.
			const uint8* pLast = &Blocks[Blocks.size() - 8];
			const uint32 Word = pLast[4] | (pLast[5] << 8) | (pLast[6] << 16) | (uint32(pLast[7]) << 24);
			const uint32 Rows = (s.m_h - 1) % 4 + 1, Cols = (s.m_w - 1) % 4 + 1;
			for (uint32 k = 0; k < 16; k++)
			{
				if (k / 4 >= Rows || k % 4 >= Cols)
				{
					EXPECT_EQ((Word >> (2 * k)) & 3, 3u) << k;
				}
			}
		}
}

TEST(DXTCoder, OtherSourceLayoutsGiveTheSameBlocks)
{
	// A 6x5 image as RGBA-32 and as 24-bit B,G,R bytes with a padded pitch give the same
	// blocks.
	const uint32 w = 6, h = 5;
	std::vector<uint32> Pixels(w * h);
	for (uint32 i = 0; i < w * h; i++)
	{
		const uint32 c = (i * 7919u) & 0xFFFF;
		Pixels[i] = From565(c);
	}
	const std::vector<uint8> Golden = Encode(Pixels, w, h);

	const int32 Pitch24 = w * 3 + 5;
	std::vector<uint8> Bytes24(size_t(Pitch24) * (h - 1) + w * 3, 0xCC);
	for (uint32 y = 0; y < h; y++)
		for (uint32 x = 0; x < w; x++)
			for (int b = 0; b < 3; b++)
				Bytes24[y * Pitch24 + x * 3 + b] = uint8(Pixels[y * w + x] >> (8 * b));
	CDXT_SurfaceDesc Src = RGBA32(w, h, Bytes24.data()), Dst;
	Src.m_Pitch = Pitch24;
	Src.m_PixelFormat.m_Flags = DXT_DDPF_RGB;
	Src.m_PixelFormat.m_BitCount = 24;
	Src.m_PixelFormat.m_AlphaMask = 0;
	std::vector<uint8> Out(Golden.size());
	DXT_Encode(Src, Bytes24.size(), Dst, Out.data(), Out.size(), 0, WR, WG, WB);
	EXPECT_EQ(Out, Golden);

	// RGB-565 pixels (shifts 11, 5, 0): uniform tiles of two colours. Channels are read as
	// fractions v / 31 and v / 63, which lie up to one 8-bit step from the bit-replicated
	// values, so the result is within one step of them.
	std::vector<uint16> Tiles565(8 * 4);
	for (uint32 i = 0; i < Tiles565.size(); i++)
		Tiles565[i] = (i % 8 < 4) ? 0x1234 : 0xFEDC;
	Src = RGBA32(8, 4, Tiles565.data());
	Src.m_Pitch = 8 * 2;
	Src.m_PixelFormat.m_Flags = DXT_DDPF_RGB;
	Src.m_PixelFormat.m_BitCount = 16;
	Src.m_PixelFormat.m_RedMask = 0xF800;
	Src.m_PixelFormat.m_GreenMask = 0x07E0;
	Src.m_PixelFormat.m_BlueMask = 0x001F;
	Src.m_PixelFormat.m_AlphaMask = 0;
	std::vector<uint8> Out565(16);
	DXT_Encode(Src, Tiles565.size() * 2, Dst, Out565.data(), Out565.size(), 0, WR, WG, WB);
	const std::vector<uint32> Back = Decode(Out565, 8, 4);
	for (uint32 i = 0; i < Back.size(); i++)
		for (int Shift = 0; Shift < 24; Shift += 8)
			EXPECT_LE(std::abs(int((Back[i] >> Shift) & 255) - int((From565(Tiles565[i]) >> Shift) & 255)), 1) << i;
}

TEST(DXTCoder, NegativeWeightsCountAsZero)
{
	std::vector<uint32> Pixels(16);
	for (uint32 k = 0; k < 16; k++)
		Pixels[k] = Argb(255, k * 16, 255 - k * 16, (k * 40) & 255);
	CDXT_SurfaceDesc Src = RGBA32(4, 4, Pixels.data()), Dst;
	std::vector<uint8> a(8), b(8), c(8);
	DXT_Encode(Src, 64, Dst, a.data(), 8, 0, 0.3f, 0.0f, 0.1f);
	DXT_Encode(Src, 64, Dst, b.data(), 8, 0, 0.3f, -2.0f, 0.1f);
	EXPECT_EQ(a, b);
	// All weights zero: every colour is the same to the search; still a valid block.
	DXT_Encode(Src, 64, Dst, c.data(), 8, 0, 0.0f, 0.0f, 0.0f);
	EXPECT_EQ(c, (std::vector<uint8>{0, 0, 1, 0, 0, 0, 0, 0}));
}

TEST(DXTCoder, EncodeRefusesBadDescriptionsAndSizes)
{
	std::vector<uint32> Pixels(5 * 3, Grey(100));
	const size_t SrcBytes = Pixels.size() * 4;
	std::vector<uint8> Out(64);
	struct CCase
	{
		const char* m_pName;
		void (*m_pBreak)(CDXT_SurfaceDesc&, size_t&, size_t&, uint32&, fp32&);
		const char* m_pMessage;
	};
	const CCase lCases[] = {
		{"bit count 0", [](CDXT_SurfaceDesc& d, size_t&, size_t&, uint32&, fp32&) { d.m_PixelFormat.m_BitCount = 0; },
			"Source pixel bit count 0 is not 1..32"},
		{"bit count 64", [](CDXT_SurfaceDesc& d, size_t&, size_t&, uint32&, fp32&) { d.m_PixelFormat.m_BitCount = 64; },
			"Source pixel bit count 64 is not 1..32"},
		{"no green mask", [](CDXT_SurfaceDesc& d, size_t&, size_t&, uint32&, fp32&) { d.m_PixelFormat.m_GreenMask = 0; },
			"Source pixel format needs non-zero red, green and blue masks"},
		{"DXT3 without alpha", [](CDXT_SurfaceDesc& d, size_t&, size_t&, uint32& o, fp32&) {
			 d.m_PixelFormat.m_AlphaMask = 0;
			 o = DXT_OPTION_EXPLICITALPHA;
		 },
			"Explicit alpha (DXT3) needs a source alpha mask"},
		{"mask outside pixel", [](CDXT_SurfaceDesc& d, size_t&, size_t&, uint32&, fp32&) { d.m_PixelFormat.m_BitCount = 16; },
			"Source channel mask lies outside the 16-bit pixel"},
		{"alpha mode 2", [](CDXT_SurfaceDesc&, size_t&, size_t&, uint32& o, fp32&) { o = 0x200; },
			"Unsupported DXT option word 00000200 (alpha handling must be 0 or 1)"},
		{"NaN weight", [](CDXT_SurfaceDesc&, size_t&, size_t&, uint32&, fp32& w) { w = std::nanf(""); },
			"Channel weights must be finite numbers"},
		{"infinite weight", [](CDXT_SurfaceDesc&, size_t&, size_t&, uint32&, fp32& w) { w = INFINITY; },
			"Channel weights must be finite numbers"},
		{"null surface", [](CDXT_SurfaceDesc& d, size_t&, size_t&, uint32&, fp32&) { d.m_pSurface = nullptr; },
			"Source surface pointer is null"},
		{"short pitch", [](CDXT_SurfaceDesc& d, size_t&, size_t&, uint32&, fp32&) { d.m_Pitch = 19; },
			"Source pitch 19 is smaller than a row of 20 bytes"},
		{"negative pitch", [](CDXT_SurfaceDesc& d, size_t&, size_t&, uint32&, fp32&) { d.m_Pitch = -20; },
			"Source pitch -20 is smaller than a row of 20 bytes"},
		{"source one byte short", [](CDXT_SurfaceDesc&, size_t& s, size_t&, uint32&, fp32&) { s -= 1; },
			"Source surface needs 60 bytes but only 59 are given"},
		{"pitch beyond source", [](CDXT_SurfaceDesc& d, size_t&, size_t&, uint32&, fp32&) { d.m_Pitch = 24; },
			"Source surface needs 68 bytes but only 60 are given"},
		{"destination short", [](CDXT_SurfaceDesc&, size_t&, size_t& n, uint32&, fp32&) { n = 15; },
			"Destination needs 16 bytes of blocks but only 15 are given"},
		{"huge surface", [](CDXT_SurfaceDesc& d, size_t&, size_t&, uint32&, fp32&) { d.m_Width = d.m_Height = 0xFFFFFFFF; },
			"Surface of 4294967295 x 4294967295 pixels is too large for DXT compression"},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		CDXT_SurfaceDesc Src = RGBA32(5, 3, Pixels.data()), Dst;
		Dst.m_Width = 12345;
		size_t s = SrcBytes, n = 16;
		uint32 Options = 0;
		fp32 Weight = WG;
		c.m_pBreak(Src, s, n, Options, Weight);
		std::fill(Out.begin(), Out.end(), 0xAB);
		EXPECT_EQ(MessageOf([&] { DXT_Encode(Src, s, Dst, Out.data(), n, Options, WR, Weight, WB); }), c.m_pMessage);
		EXPECT_EQ(Dst.m_Width, 12345u);
		EXPECT_EQ(Out[0], 0xAB);
	}
	// The exact sizes pass; an empty surface needs no memory at all.
	CDXT_SurfaceDesc Src = RGBA32(5, 3, Pixels.data()), Dst;
	EXPECT_EQ(MessageOf([&] { DXT_Encode(Src, SrcBytes, Dst, Out.data(), 16, 0, WR, WG, WB); }), "");
	Src = RGBA32(0, 7, nullptr);
	EXPECT_EQ(MessageOf([&] { DXT_Encode(Src, 0, Dst, nullptr, 0, 0, WR, WG, WB); }), "");
}

TEST(DXTCoder, DecodeRefusesBadDescriptionsAndSizes)
{
	std::vector<uint8> Blocks(32, 0x5A);
	std::vector<uint32> Out(15);
	struct CCase
	{
		const char* m_pName;
		void (*m_pBreak)(CDXT_SurfaceDesc&, size_t&, size_t&);
		const char* m_pMessage;
	};
	const CCase lCases[] = {
		{"no FourCC flag", [](CDXT_SurfaceDesc& d, size_t&, size_t&) { d.m_PixelFormat.m_Flags = 0x41; },
			"Compressed surface description lacks the FourCC flag (pixel-format flags 00000041)"},
		{"DXT5", [](CDXT_SurfaceDesc& d, size_t&, size_t&) { d.m_PixelFormat.m_FourCC = DXT_MakeFourCC('D', 'X', 'T', '5'); },
			"Unsupported FourCC code 35545844 (only DXT1 and DXT3 decode)"},
		{"DXT1 with alpha option", [](CDXT_SurfaceDesc& d, size_t&, size_t&) { d.m_PixelFormat.m_FourCC = DXT_FOURCC_DXT1; },
			"FourCC code and option word 00000100 disagree on the alpha block"},
		{"alpha mode 3", [](CDXT_SurfaceDesc& d, size_t&, size_t&) { d.m_PixelFormat.m_BitCount = 0x300; },
			"Unsupported DXT option word 00000300 (alpha handling must be 0 or 1)"},
		{"blocks short", [](CDXT_SurfaceDesc&, size_t& s, size_t&) { s = 31; },
			"Block data holds 31 bytes but the surface needs 32"},
		{"pixels short", [](CDXT_SurfaceDesc&, size_t&, size_t& n) { n = 59; },
			"Destination needs 60 bytes of pixels but only 59 are given"},
		{"null blocks", [](CDXT_SurfaceDesc& d, size_t&, size_t&) { d.m_pSurface = nullptr; },
			"Block or pixel memory pointer is null"},
		{"huge surface", [](CDXT_SurfaceDesc& d, size_t&, size_t&) { d.m_Width = 0x10000; d.m_Height = 0x8000; },
			"Surface of 65536 x 32768 pixels is too large to decompress"},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		CDXT_SurfaceDesc Src = Compressed(5, 3, Blocks.data(), DXT_OPTION_EXPLICITALPHA), Dst;
		size_t s = Blocks.size(), n = Out.size() * 4;
		c.m_pBreak(Src, s, n);
		std::fill(Out.begin(), Out.end(), 0xABABABAB);
		EXPECT_EQ(MessageOf([&] { DXT_Decode(Src, s, Dst, Out.data(), n); }), c.m_pMessage);
		EXPECT_EQ(Out[0], 0xABABABABu);
	}
}

TEST(DXTCoder, DecodeOfEveryTruncationIsRefused)
{
	std::vector<uint32> Pixels(5 * 3);
	for (uint32 i = 0; i < Pixels.size(); i++)
		Pixels[i] = Argb(i * 17, i * 10, 255 - i * 10, 40);
	for (uint32 Options : {uint32(DXT_OPTION_NOALPHA), uint32(DXT_OPTION_EXPLICITALPHA)})
	{
		const std::vector<uint8> Blocks = Encode(Pixels, 5, 3, Options);
		for (size_t Len = 0; Len < Blocks.size(); Len++)
		{
			// An exact-size copy, so any read past the end is caught.
			std::vector<uint8> Cut(Blocks.begin(), Blocks.begin() + Len);
			CDXT_SurfaceDesc Src = Compressed(5, 3, Len ? Cut.data() : Blocks.data(), Options), Dst;
			std::vector<uint32> Out(15);
			EXPECT_NE(MessageOf([&] { DXT_Decode(Src, Len, Dst, Out.data(), 60); }), "") << Len;
		}
		EXPECT_EQ(Decode(Blocks, 5, 3, Options).size(), 15u);
	}
}
