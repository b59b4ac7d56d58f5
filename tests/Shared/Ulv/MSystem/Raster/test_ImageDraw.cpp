// Pixel access and drawing on memory images: golden pixels per format, clipping of
// every drawing operation to the clip area and the image, lines, frames, triangles,
// flips, inversion, the debug font and the palette strip.
#include <gtest/gtest.h>

#include "Raster/MImage.h"
#include "GuardedImage.h"
#include "TestSupport.h"

#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
	const int MEM_SYS = IMAGE_MEM_OFFSCREEN | IMAGE_MEM_SYSTEM;

	using NTestSupport::CGuardedImage;

	typedef std::set<std::pair<int, int>> CPixelSet;

	CClipRect FullClip(CImage& _Img) { return _Img.GetClipRect(); }
}

// ---------------------------------------------------------------------------------
// Pixels
// ---------------------------------------------------------------------------------
TEST(ImageDraw, SetAndGetPixelGoldenPerFormat)
{
	struct SCase
	{
		int m_Format;
		uint32 m_Color;
		std::vector<uint8> m_Bytes; // the pixel in memory
		uint32 m_ReadBack;          // GetPixel
	};
	const SCase Cases[] = {
		{IMAGE_FORMAT_RGB565, 0xFFFF0000, {0x00, 0xF8}, 0xFFFF0000},
		{IMAGE_FORMAT_RGBA4444, 0x80FF8040, {0x84, 0x8F}, 0x88FF8844},
		{IMAGE_FORMAT_RGBA5551, 0x80FF8040, {0x08, 0xFE}, 0xFFFF8442},
		{IMAGE_FORMAT_RGBA5551, 0x7FFF8040, {0x08, 0x7E}, 0x00FF8442},
		{IMAGE_FORMAT_RGB24, 0x12345678, {0x78, 0x56, 0x34}, 0xFF345678},
		{IMAGE_FORMAT_RGB32, 0x12345678, {0x78, 0x56, 0x34, 0x12}, 0xFF345678},
		{IMAGE_FORMAT_RGBA32, 0x12345678, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
		{IMAGE_FORMAT_ABGR32, 0x11223344, {0x22, 0x33, 0x44, 0x11}, 0x11223344},
		{IMAGE_FORMAT_GRAY8, 0xFF204080, {0x48}, 0xFF484848},
		{IMAGE_FORMAT_ALPHA8, 0x7F123456, {0x7F}, 0x7FFFFFFF},
		{IMAGE_FORMAT_CLUT8, 0x00808080, {0x80}, 0x00808080},
		{IMAGE_FORMAT_Z16, 0x12345678, {0x78, 0x56}, 0x00005678},
		{IMAGE_FORMAT_Z32, 0x12345678, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
	};
	for (const SCase& c : Cases)
	{
		SCOPED_TRACE(CImage::GetFormatName(c.m_Format));
		CGuardedImage g(3, 2, c.m_Format);
		g->SetPixel(FullClip(g.Img()), CPnt(1, 1), CPixel32(c.m_Color));
		EXPECT_EQ(std::vector<uint8>(g.Px(1, 1), g.Px(1, 1) + c.m_Bytes.size()), c.m_Bytes);
		EXPECT_EQ(uint32(g->GetPixel(FullClip(g.Img()), CPnt(1, 1))), c.m_ReadBack);
		EXPECT_EQ(*g.Px(0, 1), 0) << "neighbour untouched";
		EXPECT_TRUE(g.GuardsIntact());
	}
}

TEST(ImageDraw, RawPixelsBySize)
{
	// 1, 2, 3 (low byte first) and 4-byte pixels; other sizes are neither written nor read.
	const std::pair<int, std::vector<uint8>> Cases[] = {
		{IMAGE_FORMAT_GRAY8, {0x44}},
		{IMAGE_FORMAT_RGB565, {0x44, 0x33}},
		{IMAGE_FORMAT_BGR24, {0x44, 0x33, 0x22}},
		{IMAGE_FORMAT_RGBA32, {0x44, 0x33, 0x22, 0x11}},
		{IMAGE_FORMAT_RGB48, {0, 0, 0, 0, 0, 0}},
	};
	for (const auto& c : Cases)
	{
		SCOPED_TRACE(CImage::GetFormatName(c.first));
		CGuardedImage g(2, 2, c.first);
		g->SetRAWPixel(FullClip(g.Img()), CPnt(1, 0), 0x11223344);
		EXPECT_EQ(std::vector<uint8>(g.Px(1, 0), g.Px(1, 0) + c.second.size()), c.second);
		uint32 Expect = 0;
		for (size_t i = 0; i < c.second.size() && i < 4; i++)
			Expect |= uint32(c.second[i]) << (8 * i);
		EXPECT_EQ(g->GetRAWPixel(FullClip(g.Img()), CPnt(1, 0)), (c.first == IMAGE_FORMAT_RGB48) ? 0u : Expect);
		EXPECT_TRUE(g.GuardsIntact());
	}
}

TEST(ImageDraw, PixelClippingAndOffset)
{
	CGuardedImage g(4, 4, IMAGE_FORMAT_GRAY8);
	// Clip area (1, 1, 3, 3) with offset (1, 0).
	const CClipRect Clip(CRct(1, 1, 3, 3), 1, 0);
	g->SetRAWPixel(Clip, CPnt(0, 1), 7); // lands on (1, 1): inside
	g->SetRAWPixel(Clip, CPnt(2, 1), 8); // lands on (3, 1): the right edge, dropped
	g->SetRAWPixel(Clip, CPnt(0, 0), 9); // lands on (1, 0): above, dropped
	EXPECT_EQ((CPixelSet{{1, 1}}), g.SetPixels());
	EXPECT_EQ(g->GetRAWPixel(Clip, CPnt(0, 1)), 7u);
	EXPECT_EQ(g->GetRAWPixel(Clip, CPnt(2, 1)), 0u);
	EXPECT_EQ(uint32(g->GetPixel(Clip, CPnt(-1, 1))), 0u);

	// A clip area far larger than the image still stops at the image.
	const CClipRect Huge(CRct(-100, -100, 100, 100), 0, 0);
	for (int y = -2; y < 6; y++)
		for (int x = -2; x < 6; x++)
			g->SetRAWPixel(Huge, CPnt(x, y), 1);
	EXPECT_EQ(g.SetPixels().size(), 16u);
	EXPECT_EQ(g->GetRAWPixel(Huge, CPnt(4, 0)), 0u);
	EXPECT_TRUE(g.GuardsIntact());

	// Offsets near the int range do not wrap around into the image.
	const CClipRect Far(CRct(0, 0, 4, 4), INT32_MAX, INT32_MAX);
	g->SetRAWPixel(Far, CPnt(INT32_MAX, INT32_MAX), 2);
	// INT32_MIN twice plus one would wrap onto (1, 1): it stops at INT32_MIN instead.
	const CClipRect Low(CRct(0, 0, 4, 4), INT32_MIN, INT32_MIN);
	g->SetRAWPixel(Low, CPnt(INT32_MIN + 1, INT32_MIN + 1), 3);
	EXPECT_EQ(*g.Px(1, 1), 1);
	EXPECT_EQ(g->GetRAWPixel(Low, CPnt(INT32_MIN + 1, INT32_MIN + 1)), 0u);
	EXPECT_TRUE(g.GuardsIntact());
}

TEST(ImageDraw, FloatPixels)
{
	CGuardedImage f3(2, 1, IMAGE_FORMAT_RGB_FLOAT);
	CGuardedImage f4(2, 1, IMAGE_FORMAT_RGBA_FLOAT);
	f3->SetPixel3f(FullClip(f3.Img()), CPnt(1, 0), CVec3Dfp32(1.5f, 2.5f, 300.0f));
	f4->SetPixel3f(FullClip(f4.Img()), CPnt(0, 0), CVec3Dfp32(1.0f, 2.0f, 3.0f));
	f4->SetPixel4f(FullClip(f4.Img()), CPnt(1, 0), CVec4Dfp32(4.0f, 5.0f, 6.0f, 0.5f));
	CVec3Dfp32 a = f3->GetPixel3f(FullClip(f3.Img()), CPnt(1, 0));
	EXPECT_EQ(a.k[0], 1.5f);
	EXPECT_EQ(a.k[2], 300.0f);
	CVec4Dfp32 b = f4->GetPixel4f(FullClip(f4.Img()), CPnt(0, 0));
	EXPECT_EQ(b.k[2], 3.0f);
	EXPECT_EQ(b.k[3], 1.0f) << "three floats into RGBA-FLOAT set alpha 1";
	CVec4Dfp32 c = f4->GetPixel4f(FullClip(f4.Img()), CPnt(1, 0));
	EXPECT_EQ(c.k[3], 0.5f);
	// Wrong formats: untouched and zeros.
	CGuardedImage g(1, 1, IMAGE_FORMAT_RGBA32, 0x11);
	g->SetPixel3f(FullClip(g.Img()), CPnt(0, 0), CVec3Dfp32(9.0f, 9.0f, 9.0f));
	g->SetPixel4f(FullClip(g.Img()), CPnt(0, 0), CVec4Dfp32(9.0f, 9.0f, 9.0f, 9.0f));
	EXPECT_EQ(*g.Px(0, 0), 0x11);
	EXPECT_EQ(g->GetPixel4f(FullClip(g.Img()), CPnt(0, 0)).k[0], 0.0f);
	EXPECT_EQ(f3->GetPixel4f(FullClip(f3.Img()), CPnt(0, 0)).k[0], 0.0f);
	EXPECT_TRUE(f3.GuardsIntact() && f4.GuardsIntact() && g.GuardsIntact());
	// Outside the clip area, and on an image without memory, nothing is written and
	// zeros are read.
	const CClipRect Corner(0, 0, 1, 1);
	f4->SetPixel3f(Corner, CPnt(1, 0), CVec3Dfp32(7.0f, 7.0f, 7.0f));
	f4->SetPixel4f(Corner, CPnt(1, 0), CVec4Dfp32(7.0f, 7.0f, 7.0f, 7.0f));
	EXPECT_EQ(f4->GetPixel4f(FullClip(f4.Img()), CPnt(1, 0)).k[0], 4.0f);
	EXPECT_EQ(f4->GetPixel4f(Corner, CPnt(1, 0)).k[0], 0.0f);
	EXPECT_EQ(f3->GetPixel3f(Corner, CPnt(1, 0)).k[0], 0.0f);
	EXPECT_EQ(g->GetPixel3f(FullClip(g.Img()), CPnt(0, 0)).k[0], 0.0f);
	for (int Format : {IMAGE_FORMAT_RGB_FLOAT, IMAGE_FORMAT_RGBA_FLOAT})
	{
		CImage v;
		v.CreateVirtual(2, 2, Format, MEM_SYS);
		const CClipRect Clip(0, 0, 2, 2);
		v.SetPixel3f(Clip, CPnt(0, 0), CVec3Dfp32(1.0f, 1.0f, 1.0f));
		v.SetPixel4f(Clip, CPnt(0, 0), CVec4Dfp32(1.0f, 1.0f, 1.0f, 1.0f));
		EXPECT_EQ(v.GetPixel3f(Clip, CPnt(0, 0)).k[0], 0.0f);
		EXPECT_EQ(v.GetPixel4f(Clip, CPnt(0, 0)).k[0], 0.0f);
	}
}

TEST(ImageDraw, UnlockableImagesAreLeftAlone)
{
	CImage v;
	v.CreateVirtual(4, 4, IMAGE_FORMAT_RGBA32, MEM_SYS);
	const CClipRect Clip(0, 0, 4, 4);
	v.SetPixel(Clip, CPnt(1, 1), CPixel32(0xFFFFFFFF));
	v.Fill(Clip, -1);
	v.Line(Clip, CPnt(0, 0), CPnt(4, 4), -1);
	v.Rect(Clip, CRct(0, 0, 4, 4), -1);
	v.Triangle(Clip, CVec3Dfp32(0, 0, 0), CVec3Dfp32(4, 0, 0), CVec3Dfp32(0, 4, 0), -1);
	v.DebugText(Clip, CPnt(0, 0), "Hi", -1);
	v.FlipV();
	v.FlipH();
	EXPECT_EQ(uint32(v.GetPixel(Clip, CPnt(1, 1))), 0u);
	EXPECT_EQ(v.GetRAWPixel(Clip, CPnt(1, 1)), 0u);
}

// ---------------------------------------------------------------------------------
// Fills and rectangles
// ---------------------------------------------------------------------------------
TEST(ImageDraw, FillPatternPerFormat)
{
	fp32 f[4] = {0x11, 0x22, 0x33, 0x80};
	std::vector<uint8> Float3(12), Float4(16);
	memcpy(Float3.data(), f, 12);
	memcpy(Float4.data(), f, 16);
	const std::pair<int, std::vector<uint8>> Cases[] = {
		{IMAGE_FORMAT_RGB24, {0x33, 0x22, 0x11}},
		{IMAGE_FORMAT_BGR24, {0x11, 0x22, 0x33}},
		{IMAGE_FORMAT_RGBA32, {0x33, 0x22, 0x11, 0x80}},
		{IMAGE_FORMAT_RGB565, {0x06, 0x11}},
		{IMAGE_FORMAT_GRAY8, {0x22}},
		{IMAGE_FORMAT_RGB_FLOAT, Float3},
		{IMAGE_FORMAT_RGBA_FLOAT, Float4},
		{IMAGE_FORMAT_RGB48, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
	};
	for (const auto& c : Cases)
	{
		SCOPED_TRACE(CImage::GetFormatName(c.first));
		CGuardedImage g(3, 3, c.first);
		g->Fill(CClipRect(1, 1, 3, 2), int32(0x80112233));
		EXPECT_EQ(std::vector<uint8>(g.Px(1, 1), g.Px(1, 1) + c.second.size()), c.second);
		EXPECT_EQ(std::vector<uint8>(g.Px(2, 1), g.Px(2, 1) + c.second.size()), c.second);
		EXPECT_EQ(*g.Px(0, 1), 0);
		EXPECT_EQ(*g.Px(1, 0), 0);
		EXPECT_EQ(*g.Px(1, 2), 0);
		EXPECT_TRUE(g.GuardsIntact());
	}
}

TEST(ImageDraw, FillAndRectClipToImage)
{
	CGuardedImage g(4, 3, IMAGE_FORMAT_GRAY8);
	// The fill ignores the offset and uses the clip area, cut to the image.
	g->Fill(CClipRect(CRct(-5, -5, 50, 50), 2, 2), -1);
	EXPECT_EQ(g.SetPixels().size(), 12u);
	EXPECT_TRUE(g.GuardsIntact());

	CGuardedImage r(4, 3, IMAGE_FORMAT_GRAY8);
	const CClipRect Clip(CRct(0, 0, 3, 3), 1, 1);
	r->Rect(Clip, CRct(0, 0, 5, 1), -1); // moved to (1, 1)-(6, 2), clipped to x < 3
	EXPECT_EQ((CPixelSet{{1, 1}, {2, 1}}), r.SetPixels());
	r->Rect(Clip, CRct(10, 10, 12, 12), -1); // outside: nothing
	r->Rect(Clip, CRct(-9, -9, -1, -1), -1);
	r->Rect(CClipRect(CRct(-100, -100, 100, 100), -50, -50), CRct(0, 0, 200, 200), -1);
	EXPECT_EQ(r.SetPixels().size(), 12u);
	EXPECT_TRUE(r.GuardsIntact());

	// A clip area outside the image fills nothing; depth and stencil fills and colour
	// comparison have nothing to work on in memory images.
	CGuardedImage e(4, 3, IMAGE_FORMAT_GRAY8);
	e->Fill(CClipRect(10, 10, 20, 20), -1);
	e->Fill(CClipRect(2, 2, 2, 3), -1);
	e->FillZStencil(FullClip(e.Img()), -1);
	EXPECT_TRUE(e.SetPixels().empty());
	EXPECT_TRUE(e->CompareColor(FullClip(e.Img()), CRct(0, 0, 4, 3), 0x123456));
}

// ---------------------------------------------------------------------------------
// Lines and frames
// ---------------------------------------------------------------------------------
TEST(ImageDraw, LinesEndPointExcluded)
{
	struct SCase
	{
		CPnt m_p0, m_p1;
		CPixelSet m_Set;
	};
	const SCase Cases[] = {
		{CPnt(0, 0), CPnt(4, 0), {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
		{CPnt(0, 0), CPnt(0, 0), {}},
		{CPnt(0, 0), CPnt(3, 3), {{0, 0}, {1, 1}, {2, 2}}},
		{CPnt(0, 0), CPnt(4, 2), {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
		{CPnt(1, 0), CPnt(1, 3), {{1, 0}, {1, 1}, {1, 2}}},
		{CPnt(1, 3), CPnt(1, 0), {{1, 0}, {1, 1}, {1, 2}}},
		// Steep (and diagonal) lines run down from the upper point and leave out the lower.
		{CPnt(0, 3), CPnt(3, 0), {{3, 0}, {2, 1}, {1, 2}}},
		// Shallow lines run from the left point and leave out the right one, in either
		// direction.
		{CPnt(4, 0), CPnt(0, 0), {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
		{CPnt(4, 0), CPnt(0, 2), {{0, 2}, {1, 2}, {2, 1}, {3, 1}}},
		// Clipped to the 6 x 5 image.
		{CPnt(-3, 1), CPnt(20, 1), {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
		{CPnt(2, -7), CPnt(2, 40), {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}},
		{CPnt(-5, -5), CPnt(-1, -1), {}},
		{CPnt(6, 0), CPnt(6, 4), {}},
		{CPnt(0, 5), CPnt(5, 5), {}},
	};
	for (const SCase& c : Cases)
	{
		SCOPED_TRACE(testing::Message() << c.m_p0.x << "," << c.m_p0.y << " - " << c.m_p1.x << "," << c.m_p1.y);
		CGuardedImage g(6, 5, IMAGE_FORMAT_GRAY8);
		g->Line(CClipRect(CRct(-100, -100, 100, 100), 0, 0), c.m_p0, c.m_p1, -1);
		EXPECT_EQ(c.m_Set, g.SetPixels());
		EXPECT_TRUE(g.GuardsIntact());
	}
}

TEST(ImageDraw, LineClipAreaAndOffset)
{
	CGuardedImage g(8, 8, IMAGE_FORMAT_GRAY8);
	// Offset (1, 1); clip area (2, 0, 5, 8): the diagonal 0..7 lands on 1..8 and keeps x 2..4.
	g->Line(CClipRect(CRct(2, 0, 5, 8), 1, 1), CPnt(0, 0), CPnt(7, 7), -1);
	EXPECT_EQ((CPixelSet{{2, 2}, {3, 3}, {4, 4}}), g.SetPixels());
	EXPECT_TRUE(g.GuardsIntact());

	int x0 = -4, y0 = 0, x1 = 12, y1 = 8;
	ASSERT_TRUE(CImage::ClipLine(CRct(0, 0, 8, 8), x0, y0, x1, y1));
	EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{0, 2, 8, 6}));
	int a0 = 0, b0 = 0, a1 = 5, b1 = 0;
	EXPECT_FALSE(CImage::ClipLine(CRct(0, 1, 8, 8), a0, b0, a1, b1));
	fp32 f0 = -1.0f, g0 = 0.5f, f1 = 3.0f, g1 = 0.5f;
	ASSERT_TRUE(CImage::ClipLine(CRct(0, 0, 2, 2), f0, g0, f1, g1));
	EXPECT_EQ(f0, 0.0f);
	EXPECT_EQ(f1, 2.0f);
	// Extreme coordinates and areas clip without overflow.
	int e0 = INT32_MIN, e1 = 0, e2 = INT32_MAX, e3 = INT32_MAX;
	EXPECT_FALSE(CImage::ClipLine(CRct(0, 0, 8, 8), e0, e1, e2, e3));
	int h0 = INT32_MIN, h1 = INT32_MIN, h2 = INT32_MAX, h3 = INT32_MAX;
	ASSERT_TRUE(CImage::ClipLine(CRct(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), h0, h1, h2, h3));
	EXPECT_LE(h0, h2);
	g->Line(CClipRect(CRct(-100, -100, 100, 100), 0, 0), CPnt(INT32_MIN, 3), CPnt(INT32_MAX, 4), -1);
	EXPECT_TRUE(g.GuardsIntact());
}

TEST(ImageDraw, FloatClipLineTable)
{
	struct CCase
	{
		const char* m_pName;
		fp32 m_In[4];
		bool m_bKept;
		fp32 m_Out[4];
	};
	const fp32 NaN = std::numeric_limits<fp32>::quiet_NaN();
	const CCase lCases[] = {
		{"vertical through top and bottom", {5, -5, 5, 15}, true, {5, 0, 5, 10}},
		{"diagonal through every side, ends swapped back", {12, -2, -2, 12}, true, {0, 10, 10, 0}},
		{"ends reaching the right and bottom edges exactly", {2, 2, 10, 10}, true, {2, 2, 10, 10}},
		{"a slope clipped at the top", {0, -4, 8, 4}, true, {4, 0, 8, 4}},
		{"wholly above", {0, -5, 10, -1}, false, {}},
		{"along the bottom edge", {0, 10, 5, 10}, false, {}},
		{"a point on the right edge", {10, 5, 10, 5}, false, {}},
		{"a point inside", {3, 2, 3, 2}, true, {3, 2, 3, 2}},
		{"not a number", {NaN, 0, 5, 5}, false, {}},
	};
	for (const CCase& C : lCases)
	{
		fp32 x0 = C.m_In[0], y0 = C.m_In[1], x1 = C.m_In[2], y1 = C.m_In[3];
		const bool bKept = CImage::ClipLine(CRct(0, 0, 10, 10), x0, y0, x1, y1);
		ASSERT_EQ(bKept, C.m_bKept) << C.m_pName;
		if (!bKept)
		{
			// A rejected line is left as it was given.
			EXPECT_EQ(std::memcmp(&x0, &C.m_In[0], 4) | std::memcmp(&y1, &C.m_In[3], 4), 0) << C.m_pName;
			continue;
		}
		EXPECT_FLOAT_EQ(x0, C.m_Out[0]) << C.m_pName;
		EXPECT_FLOAT_EQ(y0, C.m_Out[1]) << C.m_pName;
		EXPECT_FLOAT_EQ(x1, C.m_Out[2]) << C.m_pName;
		EXPECT_FLOAT_EQ(y1, C.m_Out[3]) << C.m_pName;
	}
}

TEST(ImageDraw, FrameOutlinesHalfOpenRectangle)
{
	CGuardedImage g(6, 5, IMAGE_FORMAT_GRAY8);
	g->Frame(FullClip(g.Img()), 0, 0, 4, 3, -1);
	EXPECT_EQ((CPixelSet{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {0, 1}, {3, 1}}),
		g.SetPixels());
	CGuardedImage h(4, 4, IMAGE_FORMAT_GRAY8);
	h->Frame(FullClip(h.Img()), -2, -2, 10, 10, -1); // every side outside
	EXPECT_TRUE(h.SetPixels().empty());
	EXPECT_TRUE(h.GuardsIntact());
}

// ---------------------------------------------------------------------------------
// Triangles
// ---------------------------------------------------------------------------------
TEST(ImageDraw, TriangleCoversPixelCentresOnce)
{
	CGuardedImage g(6, 6, IMAGE_FORMAT_GRAY8);
	g->Triangle(FullClip(g.Img()), CVec3Dfp32(0, 0, 0), CVec3Dfp32(4, 0, 0), CVec3Dfp32(0, 4, 0), 0xFFFFFFFF);
	EXPECT_EQ((CPixelSet{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 2}}), g.SetPixels());

	// The other winding is culled.
	CGuardedImage c(6, 6, IMAGE_FORMAT_GRAY8);
	c->Triangle(FullClip(c.Img()), CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 4, 0), CVec3Dfp32(4, 0, 0), -1);
	EXPECT_TRUE(c.SetPixels().empty());

	// Two triangles sharing the diagonal of a square cover it exactly once.
	CGuardedImage h(6, 6, IMAGE_FORMAT_GRAY8);
	h->Triangle(FullClip(h.Img()), CVec3Dfp32(4, 0, 0), CVec3Dfp32(4, 4, 0), CVec3Dfp32(0, 4, 0), -1);
	CPixelSet A = g.SetPixels(), B = h.SetPixels();
	for (const auto& p : A)
		EXPECT_EQ(B.count(p), 0u) << p.first << "," << p.second;
	EXPECT_EQ(A.size() + B.size(), 16u);
	for (const auto& p : B)
		EXPECT_TRUE(p.first < 4 && p.second < 4);
}

TEST(ImageDraw, TriangleClippedToAreaAndImage)
{
	CGuardedImage g(5, 4, IMAGE_FORMAT_RGB24);
	// Much larger than the image: every pixel, no write outside.
	g->Triangle(CClipRect(CRct(-1000, -1000, 1000, 1000), 0, 0), CVec3Dfp32(-100, -100, 0),
		CVec3Dfp32(300, -100, 0), CVec3Dfp32(-100, 300, 0), int32(0xFF112233));
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 5; x++)
			ASSERT_EQ(std::vector<uint8>(g.Px(x, y), g.Px(x, y) + 3), (std::vector<uint8>{0x33, 0x22, 0x11}));
	EXPECT_TRUE(g.GuardsIntact());

	CGuardedImage h(5, 4, IMAGE_FORMAT_GRAY8);
	h->Triangle(CClipRect(1, 1, 3, 3), CVec3Dfp32(-100, -100, 0), CVec3Dfp32(300, -100, 0), CVec3Dfp32(-100, 300, 0),
		-1);
	EXPECT_EQ((CPixelSet{{1, 1}, {2, 1}, {1, 2}, {2, 2}}), h.SetPixels());
	// Degenerate and non-finite vertices draw nothing.
	CGuardedImage d(5, 4, IMAGE_FORMAT_GRAY8);
	d->Triangle(FullClip(d.Img()), CVec3Dfp32(0, 0, 0), CVec3Dfp32(4, 0, 0), CVec3Dfp32(2, 0, 0), -1);
	d->Triangle(FullClip(d.Img()), CVec3Dfp32(0, 0, 0), CVec3Dfp32(1e30f, 0, 0), CVec3Dfp32(0, std::numeric_limits<fp32>::infinity(), 0), -1);
	EXPECT_TRUE(d.SetPixels().empty());
	EXPECT_TRUE(d.GuardsIntact());
	// A clip area beside the image leaves nothing to fill.
	d->Triangle(CClipRect(CRct(5, 0, 50, 4), 0, 0), CVec3Dfp32(-100, -100, 0), CVec3Dfp32(300, -100, 0),
		CVec3Dfp32(-100, 300, 0), -1);
	EXPECT_TRUE(d.SetPixels().empty());
}

TEST(ImageDraw, InternalLineStaysInTheImageAndTexturedTrianglesWriteNothing)
{
	// On locked memory, without a clip area: only the image bounds hold.
	CGuardedImage g(4, 3, IMAGE_FORMAT_GRAY8);
	uint8* pMem = static_cast<uint8*>(g->Lock());
	g->Internal_Line(CPnt(-2, 1), CPnt(3, 1), 0x7F, pMem);
	g->Internal_Line(CPnt(1, -5), CPnt(1, 10), 0x7F, pMem);
	g->Unlock();
	EXPECT_EQ((CPixelSet{{0, 1}, {1, 1}, {2, 1}, {1, 0}, {1, 2}}), g.SetPixels());
	EXPECT_TRUE(g.GuardsIntact());
	// A shallow line given right to left is ordered by x first: it runs from (0, 1) and
	// leaves out (3, 2).
	CGuardedImage r(4, 3, IMAGE_FORMAT_GRAY8);
	pMem = static_cast<uint8*>(r->Lock());
	r->Internal_Line(CPnt(3, 2), CPnt(0, 1), 0x7F, pMem);
	r->Unlock();
	EXPECT_EQ((CPixelSet{{0, 1}, {1, 1}, {2, 1}}), r.SetPixels());
	EXPECT_TRUE(r.GuardsIntact());

	CGuardedImage t(6, 6, IMAGE_FORMAT_GRAY8);
	t->Triangle(FullClip(t.Img()), CVec3Dfp32(0, 0, 1), CVec3Dfp32(4, 0, 1), CVec3Dfp32(0, 4, 1), -1, -1, -1,
		CVec2Dfp32(0, 0), CVec2Dfp32(1, 0), CVec2Dfp32(0, 1), nullptr);
	EXPECT_TRUE(t.SetPixels().empty());

	// The 128 x 128 span copier steps 16.16 coordinates and wraps both.
	std::vector<uint8> lTexture(128 * 128);
	for (int v = 0; v < 128; v++)
		for (int u = 0; u < 128; u++)
			lTexture[size_t(v) * 128 + size_t(u)] = uint8(u + 3 * v);
	uint8 lSpan[4];
	CImage::Internal_TextureSpan_Clut8_Copy(lSpan, lTexture.data(), 4, 126 << 16, 127 << 16, 1 << 16, 1 << 15);
	// (u, v) = (126, 127), (127, 127.5), (0, 128 -> 0), (1, 0.5)
	EXPECT_EQ(std::vector<uint8>(lSpan, lSpan + 4),
		(std::vector<uint8>{uint8(126 + 381), uint8(127 + 381), 0, 1}));
}

// ---------------------------------------------------------------------------------
// Whole-image operations
// ---------------------------------------------------------------------------------
TEST(ImageDraw, FlipVAndFlipH)
{
	for (int h : {4, 5})
	{
		CGuardedImage g(2, h, IMAGE_FORMAT_GRAY8);
		for (int y = 0; y < h; y++)
			*g.Px(0, y) = uint8(y);
		g->FlipV();
		for (int y = 0; y < h; y++)
			EXPECT_EQ(*g.Px(0, y), h - 1 - y);
		EXPECT_TRUE(g.GuardsIntact());
	}
	CGuardedImage g(3, 1, IMAGE_FORMAT_RGB24);
	for (int i = 0; i < 9; i++)
		g.Px(0, 0)[i] = uint8(i);
	g->FlipH();
	EXPECT_EQ(std::vector<uint8>(g.Px(0, 0), g.Px(0, 0) + 9), (std::vector<uint8>{6, 7, 8, 3, 4, 5, 0, 1, 2}));
}

TEST(ImageDraw, InvertNegatesBytes)
{
	CGuardedImage g(3, 1, IMAGE_FORMAT_GRAY8);
	g.Px(0, 0)[0] = 0;
	g.Px(0, 0)[1] = 1;
	g.Px(0, 0)[2] = 255;
	g->Invert();
	EXPECT_EQ(std::vector<uint8>(g.Px(0, 0), g.Px(0, 0) + 3), (std::vector<uint8>{0, 255, 1}));
	EXPECT_TRUE(g.GuardsIntact());
	CGuardedImage r(1, 1, IMAGE_FORMAT_RGB565);
	EXPECT_EQ(MessageOf([&] { r->Invert(); }), "Unsupported format: RGB-565");

	// Every byte of every pixel, in each format that can be inverted.
	for (int Format : {IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA32,
		     IMAGE_FORMAT_ABGR32, IMAGE_FORMAT_BGR24, IMAGE_FORMAT_ALPHA8})
	{
		SCOPED_TRACE(CImage::GetFormatName(Format));
		CGuardedImage f(2, 2, Format);
		const int n = 2 * f.m_PixelSize;
		for (int y = 0; y < 2; y++)
			for (int i = 0; i < n; i++)
				f.Px(0, y)[i] = uint8(y * n + i);
		f->Invert();
		for (int y = 0; y < 2; y++)
			for (int i = 0; i < n; i++)
				EXPECT_EQ(f.Px(0, y)[i], uint8(256 - (y * n + i))) << y << "," << i;
		EXPECT_TRUE(f.GuardsIntact());
	}
	CGuardedImage a(1, 1, IMAGE_FORMAT_RGBA4444);
	EXPECT_EQ(MessageOf([&] { a->Invert(); }), "Unsupported format: RGBA-4444");
}

// ---------------------------------------------------------------------------------
// Debug text and palette strip
// ---------------------------------------------------------------------------------
TEST(ImageDraw, DebugFontMetrics)
{
	CImage i;
	EXPECT_EQ(i.DebugTextLen("Hi!"), 9);
	EXPECT_EQ(i.DebugTextLen(""), 0);
	EXPECT_EQ(i.DebugTextLen(nullptr), 0);
	EXPECT_EQ(i.DebugTextLen("\xC8"), i.DebugTextLen("H")) << "characters are taken modulo 128";
	EXPECT_EQ(i.DebugTextHeight(), 8);
	const uint8 A[8] = {0x60, 0x90, 0xF0, 0x90, 0x90, 0x90, 0, 0};
	EXPECT_EQ(memcmp(CImage::ms_DebugFont[int('A')], A, 8), 0);
	// Every glyph fits in its advance.
	for (int c = 0; c < 128; c++)
		for (int r = 0; r < 8; r++)
		{
			const int w = CImage::ms_DebugFontWidth[c];
			const uint32 Outside = (w >= 1 && w <= 8) ? (0xFFu >> (w - 1)) : 0xFFu;
			EXPECT_EQ(CImage::ms_DebugFont[c][r] & Outside, 0) << c;
		}
}

TEST(ImageDraw, DebugTextGoldenAndClipped)
{
	// "A" at (1, 0): the glyph rows at columns 1..4.
	CGuardedImage g(7, 8, IMAGE_FORMAT_GRAY8);
	g->DebugText(FullClip(g.Img()), CPnt(1, 0), "A", -1);
	for (int r = 0; r < 8; r++)
		for (int c = 0; c < 6; c++)
		{
			const bool bSet = (CImage::ms_DebugFont[int('A')][r] << c) & 0x80;
			EXPECT_EQ(*g.Px(1 + c, r) != 0, bSet) << r << "," << c;
		}
	EXPECT_EQ(*g.Px(0, 2), 0);

	// Cut at the left edge by two columns, the right edge and the bottom.
	CGuardedImage l(3, 4, IMAGE_FORMAT_GRAY8);
	l->DebugText(FullClip(l.Img()), CPnt(-2, 0), "AA", -1);
	// Row 2 of "A" is 0xF0 (####): columns 2, 3 of the first glyph at x 0, 1; the second
	// glyph starts at x = 3, outside.
	EXPECT_NE(*l.Px(0, 2), 0);
	EXPECT_NE(*l.Px(1, 2), 0);
	EXPECT_EQ(*l.Px(2, 2), 0);
	// Row 0 of "A" is 0x60 (.##.): glyph column 2 set at x 0, column 3 clear at x 1.
	EXPECT_NE(*l.Px(0, 0), 0);
	EXPECT_EQ(*l.Px(1, 0), 0);
	EXPECT_TRUE(l.GuardsIntact());

	// Two- and three-byte pixels take the colour's raw value: RGB-565 0x1106 for
	// 0xFF102030, RGB-24 the bytes blue, green, red. Row 0 of "A" sets glyph columns 1, 2.
	CGuardedImage w16(6, 1, IMAGE_FORMAT_RGB565);
	w16->DebugText(FullClip(w16.Img()), CPnt(1, 0), "A", int32(0xFF102030));
	CGuardedImage w24(6, 1, IMAGE_FORMAT_RGB24);
	w24->DebugText(FullClip(w24.Img()), CPnt(1, 0), "A", int32(0xFF102030));
	for (int x = 0; x < 6; x++)
	{
		const bool bSet = x == 2 || x == 3;
		EXPECT_EQ(w16.Get32(x, 0), bSet ? 0x1106u : 0u) << x;
		EXPECT_EQ(w24.Get32(x, 0), bSet ? 0x102030u : 0u) << x;
	}
	EXPECT_TRUE(w16.GuardsIntact() && w24.GuardsIntact());

	// A glyph wholly left of the clip area is passed over; the next one is drawn whole.
	const int AdvA = CImage::ms_DebugFontWidth[int('A')];
	CGuardedImage n(10, 8, IMAGE_FORMAT_GRAY8);
	n->DebugText(FullClip(n.Img()), CPnt(-AdvA, 0), "AA", -1);
	for (int r = 0; r < 8; r++)
		for (int c = 0; c < 8; c++)
		{
			const bool bSet = c < AdvA && ((CImage::ms_DebugFont[int('A')][r] << c) & 0x80);
			EXPECT_EQ(*n.Px(c, r) != 0, bSet) << r << "," << c;
		}
	EXPECT_TRUE(n.GuardsIntact());

	CGuardedImage b(40, 3, IMAGE_FORMAT_RGB32);
	b->DebugText(CClipRect(CRct(-50, -50, 500, 500), 0, 0), CPnt(30, -2), "WWWWWWWW", -1);
	b->DebugText(CClipRect(CRct(0, 0, 40, 3), 0, 0), CPnt(-1000, 0), "Hello", -1);
	b->DebugText(CClipRect(CRct(0, 0, 40, 3), 0, 0), CPnt(INT32_MAX - 2, INT32_MAX - 2), "Hello", -1);
	EXPECT_TRUE(b.GuardsIntact());
}

TEST(ImageDraw, PaletteStrip)
{
	CGuardedImage g(300, 10, IMAGE_FORMAT_CLUT8);
	g->DrawPalette(FullClip(g.Img()), CPnt(0, 1));
	for (int x = 0; x < 256; x += 51)
		EXPECT_EQ(*g.Px(x, 1), x);
	EXPECT_EQ(*g.Px(255, 8), 255);
	EXPECT_EQ(*g.Px(255, 9), 0);
	EXPECT_EQ(*g.Px(256, 1), 0);
	EXPECT_EQ(*g.Px(5, 0), 0);

	CGuardedImage h(20, 4, IMAGE_FORMAT_CLUT8);
	h->DrawPalette(CClipRect(CRct(0, 0, 100, 100), 0, 0), CPnt(-250, -2));
	EXPECT_EQ(*h.Px(3, 0), 3);
	EXPECT_EQ(*h.Px(3, 5 - 2), 3);
	EXPECT_TRUE(h.GuardsIntact());

	// A clip area below the image leaves no strip.
	CGuardedImage o(20, 4, IMAGE_FORMAT_CLUT8);
	o->DrawPalette(CClipRect(CRct(0, 4, 20, 40), 0, 0), CPnt(0, 0));
	EXPECT_TRUE(o.SetPixels().empty());

	CGuardedImage r(4, 4, IMAGE_FORMAT_RGBA32);
	r->DrawPalette(FullClip(r.Img()), CPnt(0, 0));
	EXPECT_EQ(*r.Px(1, 0), 0) << "only 8-bit palette images get a strip";
}
