// Cube maps of the editable texture container: border smoothing of single cube-map
// textures and six-face chains, and the dual-paraboloid conversion of chains.
#include "Raster/MTextureContainer_Plain.h"

#include "MRTC_Exception.h"

#include "LogCapture.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

#include <string>

using NTestSupport::CLogCapture;
using NTestSupport::MessageOf;
using NTextureTest::CContextScope;
using NTextureTest::MakeImage;
using NTextureTest::PixelOf;

namespace
{
// Face f's colour in the smoothing tests.
CPixel32 FaceColor(int _f)
{
	return CPixel32(40 * _f + 3, 10 + 7 * _f, 200 - 30 * _f, 255 - _f);
}

uint32 Avg2(CPixel32 _a, CPixel32 _b)
{
	return CPixel32((_a.GetR() + _b.GetR()) >> 1, (_a.GetG() + _b.GetG()) >> 1, (_a.GetB() + _b.GetB()) >> 1, (_a.GetA() + _b.GetA()) >> 1);
}

uint32 Avg3(CPixel32 _a, CPixel32 _b, CPixel32 _c)
{
	return CPixel32((_a.GetR() + _b.GetR() + _c.GetR()) / 3, (_a.GetG() + _b.GetG() + _c.GetG()) / 3,
		(_a.GetB() + _b.GetB() + _c.GetB()) / 3, (_a.GetA() + _b.GetA() + _c.GetA()) / 3);
}

class CTextureCubemap : public ::testing::Test
{
protected:
	NTestSupport::CSystemScope m_System;
	CContextScope m_Scope;
	CLogCapture m_Log;
	spCTextureContainer_Plain m_spTC = new CTextureContainer_Plain;

	// An RGBA-32 texture of the full chain, coloured by _Color(x, y) on every level.
	template <class F>
	int Add(const char* _pName, int _Size, uint32 _Flags, F _Color)
	{
		CTC_TextureProperties Properties;
		Properties.m_Flags = _Flags;
		const int i = m_spTC->AddTexture(MakeImage(_Size, _Size, IMAGE_FORMAT_RGBA32, _Color), Properties, -1, _pName);
		CTexture* pTex = m_spTC->GetTexture(i, true);
		for (int l = 1; l < pTex->m_nMipmaps; l++)
		{
			CImage* pLevel = pTex->GetMipMap(l);
			for (int y = 0; y < pLevel->GetHeight(); y++)
				for (int x = 0; x < pLevel->GetWidth(); x++)
					pLevel->SetPixel(pLevel->GetClipRect(), CPnt(x, y), _Color(x, y));
		}
		return i;
	}
	// Six faces of one colour each; face 0 carries the chain flag.
	void AddChain(int _Size)
	{
		for (int f = 0; f < 6; f++)
			Add(CStr("face%d", f).Str(), _Size, f ? 0 : CTC_TEXTUREFLAGS_CUBEMAPCHAIN, [f](int, int) { return FaceColor(f); });
	}
	uint32 At(int _iTex, int _Level, int _x, int _y) { return PixelOf(m_spTC->GetTexture(_iTex, _Level), _x, _y); }
};
} // namespace

TEST_F(CTextureCubemap, SingleCubemapLevelTilesAtItsBorder)
{
	// A 3 x 3 level: only the border changes.
	spCTexture spTex = new CTexture;
	spTex->m_Image.Create(3, 3, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	spTex->m_nMipmaps = 1;
	spTex->m_Properties.m_Flags = CTC_TEXTUREFLAGS_CUBEMAP;
	spTex->SetName("sky");
	CPixel32 lIn[3][3];
	for (int y = 0; y < 3; y++)
		for (int x = 0; x < 3; x++)
		{
			lIn[y][x] = CPixel32(20 * x + 60 * y, 100 + 10 * x, 250 - 40 * y, 255);
			spTex->m_Image.SetPixel(spTex->m_Image.GetClipRect(), CPnt(x, y), lIn[y][x]);
		}
	m_spTC->AddTexture(spTex);
	m_spTC->SmoothCubemaps();

	EXPECT_EQ(At(0, 0, 1, 1), uint32(lIn[1][1]));
	EXPECT_EQ(At(0, 0, 0, 1), Avg2(lIn[1][0], lIn[1][2]));
	EXPECT_EQ(At(0, 0, 2, 1), Avg2(lIn[1][0], lIn[1][2]));
	EXPECT_EQ(At(0, 0, 1, 0), Avg2(lIn[0][1], lIn[2][1]));
	EXPECT_EQ(At(0, 0, 1, 2), Avg2(lIn[0][1], lIn[2][1]));
	const CPixel32 a = lIn[0][0], b = lIn[0][2], c = lIn[2][0], d = lIn[2][2];
	const uint32 Corner = CPixel32((a.GetR() + b.GetR() + c.GetR() + d.GetR()) >> 2, (a.GetG() + b.GetG() + c.GetG() + d.GetG()) >> 2,
		(a.GetB() + b.GetB() + c.GetB() + d.GetB()) >> 2, 255);
	for (int y : {0, 2})
		for (int x : {0, 2})
			EXPECT_EQ(At(0, 0, x, y), Corner) << x << "," << y;
}

TEST_F(CTextureCubemap, ChainEdgesAndCornersMeet)
{
	AddChain(8);
	m_spTC->SmoothCubemaps();
	// Edges as (face, x, y) pairs, corners as triples, for W = H = 8 (level 0) and 4
	// (level 1); levels of 2 x 2 and 1 x 1 stay.
	for (int Level = 0; Level < 2; Level++)
	{
		const int W = 8 >> Level, H = W;
		struct CT
		{
			int f, x, y;
		};
		for (int m = 1; m <= W - 2; m++)
		{
			const CT lEdges[12][2] = {{{1, m, 0}, {2, 0, m}}, {{1, m, H - 1}, {3, 0, H - 1 - m}}, {{0, m, 0}, {2, W - 1, H - 1 - m}},
				{{0, m, H - 1}, {3, W - 1, m}}, {{4, W - 1, m}, {0, 0, m}}, {{4, 0, m}, {1, W - 1, m}}, {{4, m, 0}, {2, m, H - 1}},
				{{4, m, H - 1}, {3, m, 0}}, {{0, W - 1, m}, {5, 0, m}}, {{1, 0, m}, {5, W - 1, m}}, {{2, W - 1 - m, 0}, {5, m, 0}},
				{{3, m, H - 1}, {5, W - 1 - m, H - 1}}};
			for (int e = 0; e < 12; e++)
			{
				const uint32 Want = Avg2(FaceColor(lEdges[e][0].f), FaceColor(lEdges[e][1].f));
				for (const CT& t : lEdges[e])
					EXPECT_EQ(At(t.f, Level, t.x, t.y), Want) << "level " << Level << " edge " << e + 1 << " m " << m;
			}
		}
		const CT lCorners[8][3] = {{{4, 0, 0}, {1, W - 1, 0}, {2, 0, H - 1}}, {{4, W - 1, 0}, {0, 0, 0}, {2, W - 1, H - 1}},
			{{4, 0, H - 1}, {1, W - 1, H - 1}, {3, 0, 0}}, {{4, W - 1, H - 1}, {0, 0, H - 1}, {3, W - 1, 0}},
			{{5, 0, 0}, {2, W - 1, 0}, {0, W - 1, 0}}, {{5, W - 1, 0}, {2, 0, 0}, {1, 0, 0}},
			{{5, 0, H - 1}, {3, W - 1, H - 1}, {0, W - 1, H - 1}}, {{5, W - 1, H - 1}, {3, 0, H - 1}, {1, 0, H - 1}}};
		for (int c = 0; c < 8; c++)
		{
			const uint32 Want = Avg3(FaceColor(lCorners[c][0].f), FaceColor(lCorners[c][1].f), FaceColor(lCorners[c][2].f));
			for (const CT& t : lCorners[c])
				EXPECT_EQ(At(t.f, Level, t.x, t.y), Want) << "level " << Level << " corner " << c + 1;
		}
		for (int f = 0; f < 6; f++)
			EXPECT_EQ(At(f, Level, 1, 1), uint32(FaceColor(f))) << "inner texel of face " << f;
	}
	for (int f = 0; f < 6; f++)
		EXPECT_EQ(At(f, 2, 0, 0), uint32(FaceColor(f))) << "2 x 2 level of face " << f;
}

TEST_F(CTextureCubemap, ChainsThatDoNotFit)
{
	// Four textures from the chain's start to the end: smoothing skips it, the
	// conversion meets the list's end.
	for (int i = 0; i < 4; i++)
		Add(CStr("t%d", i).Str(), 4, i ? 0 : CTC_TEXTUREFLAGS_CUBEMAPCHAIN, [i](int, int) { return FaceColor(i); });
	m_spTC->SmoothCubemaps();
	EXPECT_EQ(At(0, 0, 0, 1), uint32(FaceColor(0)));
	EXPECT_NE(MessageOf([&] { m_spTC->createDualParaboloidMaps(); }), "");

	// A face of another size.
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	m_spTC = spTC;
	for (int f = 0; f < 6; f++)
		Add(CStr("side%d", f).Str(), f == 3 ? 8 : 4, f ? 0 : CTC_TEXTUREFLAGS_CUBEMAPCHAIN, [](int, int) { return CPixel32(0); });
	EXPECT_EQ(MessageOf([&] { m_spTC->SmoothCubemaps(); }), "All textures in cubemap does not have same size and format. (side0)");
}

TEST_F(CTextureCubemap, DualParaboloidMapsSampleTheFaces)
{
	// Texel (x, y) of face f encodes x, y and f.
	for (int f = 0; f < 6; f++)
		Add(CStr("env%d", f).Str(), 64, f ? 0 : CTC_TEXTUREFLAGS_CUBEMAPCHAIN,
			[f](int x, int y) { return CPixel32(x * 4, y * 4, f * 40, 255); });
	Add("plain", 4, 0, [](int, int) { return CPixel32(1, 2, 3, 4); });
	m_spTC->createDualParaboloidMaps();

	auto Texel = [](int f, int x, int y) { return uint32(CPixel32(x * 4, y * 4, f * 40, 255)); };
	EXPECT_EQ(At(0, 0, 32, 32), Texel(4, 32, 32)); // back centre: +Z
	EXPECT_EQ(At(1, 0, 32, 32), Texel(5, 32, 32)); // front centre: -Z
	EXPECT_EQ(At(0, 0, 0, 32), Texel(1, 32, 32));  // u = -1 lies on the x axis
	EXPECT_EQ(At(1, 0, 0, 32), Texel(0, 32, 32));  // the front map is mirrored in u
	EXPECT_EQ(At(0, 0, 32, 0), Texel(2, 32, 32));  // v = 1: +Y
	// Outside the unit circle the rim's direction repeats.
	EXPECT_EQ(At(0, 0, 0, 0), At(0, 0, 1, 1));
	// Every level is converted; faces 2 to 5 and other textures stay.
	EXPECT_EQ(At(0, 1, 16, 16), uint32(CPixel32(16 * 4, 16 * 4, 4 * 40, 255)));
	EXPECT_EQ(At(2, 0, 5, 6), Texel(2, 5, 6));
	EXPECT_EQ(At(6, 0, 0, 0), uint32(CPixel32(1, 2, 3, 4)));
	EXPECT_TRUE(m_Log.Has("[paraboloiding back (64x64)]"));
	EXPECT_TRUE(m_Log.Has("[paraboloiding front (2x2)]"));
}

TEST_F(CTextureCubemap, SingleCubemapIsNotConverted)
{
	Add("sky", 4, CTC_TEXTUREFLAGS_CUBEMAP, [](int x, int y) { return CPixel32(x * 50, y * 50, 0, 255); });
	m_spTC->createDualParaboloidMaps();
	EXPECT_EQ(At(0, 0, 3, 2), uint32(CPixel32(150, 100, 0, 255)));
	EXPECT_TRUE(m_Log.HasPart("Skipping cubemap sky"));
}
