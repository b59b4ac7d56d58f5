// Blitting between formats with clipping, scaled blending, 2:1 mip reduction per
// format (golden 4 x 4 -> 2 x 2 -> 1 x 1), odd sizes, doubling and the alpha fix-up.
// Images sit in guarded memory so that any read or write outside them shows up.
#include <gtest/gtest.h>

#include "Raster/MImage.h"
#include "MRTC_Misc.h"
#include "GuardedImage.h"
#include "TestSupport.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
	const int MEM_SYS = IMAGE_MEM_OFFSCREEN | IMAGE_MEM_SYSTEM;

	using NTestSupport::CGuardedImage;

	// A GRAY8 image whose pixel (x, y) holds x + 10 y.
	void FillCoords(CGuardedImage& _g, int _w, int _h)
	{
		for (int y = 0; y < _h; y++)
			for (int x = 0; x < _w; x++)
				*_g.Px(x, y) = uint8(x + 10 * y);
	}
}

// ---------------------------------------------------------------------------------
// Blt
// ---------------------------------------------------------------------------------
TEST(ImageBlit, BltClipsSourceAndDestination)
{
	CGuardedImage s(10, 10, IMAGE_FORMAT_GRAY8);
	FillCoords(s, 10, 10);
	CGuardedImage d(10, 10, IMAGE_FORMAT_GRAY8, 0xEE);
	d->Blt(d->GetClipRect(), s.Img(), 0, CPnt(-3, -2));
	for (int y = 0; y < 10; y++)
		for (int x = 0; x < 10; x++)
			ASSERT_EQ(*d.Px(x, y), (x < 7 && y < 8) ? uint8(x + 3 + 10 * (y + 2)) : 0xEE) << x << "," << y;
	EXPECT_TRUE(d.GuardsIntact() && s.GuardsIntact());

	struct SCase
	{
		CClipRect m_Clip;
		CPnt m_Pos;
		int m_nWritten;
	};
	const SCase Cases[] = {
		{CClipRect(CRct(-100, -100, 100, 100), 0, 0), CPnt(2, 3), 3 * 2}, // clip area beyond the image
		{CClipRect(CRct(0, 0, 5, 5), 0, 0), CPnt(-10, 0), 0},             // wholly left
		{CClipRect(CRct(0, 0, 5, 5), 0, 0), CPnt(5, 5), 0},               // at the far corner
		{CClipRect(CRct(1, 1, 3, 3), 2, 0), CPnt(-2, 0), 2},              // offset and inner clip
		{CClipRect(CRct(0, 0, 5, 5), INT32_MAX, INT32_MAX), CPnt(INT32_MAX, 1), 0},
		{CClipRect(CRct(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), INT32_MIN, 0), CPnt(INT32_MIN, 0), 0},
	};
	for (const SCase& c : Cases)
	{
		CGuardedImage sm(3, 2, IMAGE_FORMAT_GRAY8, 1);
		CGuardedImage dm(5, 5, IMAGE_FORMAT_GRAY8);
		dm->Blt(c.m_Clip, sm.Img(), 0, c.m_Pos);
		int n = 0;
		for (int y = 0; y < 5; y++)
			for (int x = 0; x < 5; x++)
				n += *dm.Px(x, y);
		EXPECT_EQ(n, c.m_nWritten) << c.m_Pos.x << "," << c.m_Pos.y;
		EXPECT_TRUE(dm.GuardsIntact());
	}
}

TEST(ImageBlit, BltConvertsBetweenFormats)
{
	CGuardedImage s(2, 1, IMAGE_FORMAT_RGB565);
	s.Set32(0, 0, 0xF800);
	s.Set32(1, 0, 0xFFFF);
	// Into an alpha format: kind RGBA, alpha 255, shift expansion.
	CGuardedImage a(2, 1, IMAGE_FORMAT_RGBA32);
	a->Blt(a->GetClipRect(), s.Img(), 0, CPnt(0, 0));
	EXPECT_EQ(a.Get32(0, 0), 0xFFF80000u);
	EXPECT_EQ(a.Get32(1, 0), 0xFFF8FCF8u);
	// Into RGB-24: kind RGB.
	CGuardedImage b(2, 1, IMAGE_FORMAT_RGB24);
	b->Blt(b->GetClipRect(), s.Img(), 5, CPnt(0, 0)); // the mode is not used when converting
	EXPECT_EQ(std::vector<uint8>(b.Px(0, 0), b.Px(0, 0) + 6), (std::vector<uint8>{0, 0, 0xF8, 0xF8, 0xFC, 0xF8}));
	EXPECT_TRUE(a.GuardsIntact() && b.GuardsIntact());

	// Palettised source: through its palette.
	spCImagePalette spPal = new CImagePalette(256);
	std::vector<CPixel32> Entries(256, CPixel32(0u));
	Entries[7] = CPixel32(0xFF0000FFu);
	spPal->SetPalette(Entries.data(), 7, 1);
	CGuardedImage p(1, 1, IMAGE_FORMAT_CLUT8, 7, spPal);
	CGuardedImage q(1, 1, IMAGE_FORMAT_RGB32);
	q->Blt(q->GetClipRect(), p.Img(), 0, CPnt(0, 0));
	EXPECT_EQ(q.Get32(0, 0), 0xFF0000FFu);

	// A pair without a converter throws and leaves both images unlocked.
	CGuardedImage f(1, 1, IMAGE_FORMAT_RGBA4444);
	EXPECT_EQ(MessageOf([&] { f->Blt(f->GetClipRect(), q.Img(), 0, CPnt(0, 0)); }), "");
	CGuardedImage z(1, 1, IMAGE_FORMAT_RGBA64);
	EXPECT_NE(MessageOf([&] { z->Blt(z->GetClipRect(), q.Img(), 0, CPnt(0, 0)); }), "");
}

TEST(ImageBlit, BltBlendModesOnEqualFormats)
{
	CGuardedImage s(2, 1, IMAGE_FORMAT_RGB32);
	s.Set32(0, 0, 0x00804020);
	s.Set32(1, 0, 0x00FFFFFF);
	// Mode 5: d = min(255, d + (s x m) >> 8) per colour channel, alpha 0.
	CGuardedImage d(2, 1, IMAGE_FORMAT_RGB32);
	d.Set32(0, 0, 0xFF010101);
	d.Set32(1, 0, 0xFF808080);
	d->Blt(d->GetClipRect(), s.Img(), 5, CPnt(0, 0), int32(0xFF808080));
	EXPECT_EQ(d.Get32(0, 0), 0x00412111u);
	EXPECT_EQ(d.Get32(1, 0), 0x00FFFFFFu);
	// Mode 1 on RGB-24: bytes added and capped.
	CGuardedImage s3(1, 1, IMAGE_FORMAT_RGB24, 0x90);
	CGuardedImage d3(1, 1, IMAGE_FORMAT_RGB24, 0x80);
	d3->Blt(d3->GetClipRect(), s3.Img(), 1, CPnt(0, 0));
	EXPECT_EQ(std::vector<uint8>(d3.Px(0, 0), d3.Px(0, 0) + 3), (std::vector<uint8>{0xFF, 0xFF, 0xFF}));
	// Another mode leaves the destination as it was.
	CGuardedImage d4(1, 1, IMAGE_FORMAT_RGB24, 0x12);
	d4->Blt(d4->GetClipRect(), s3.Img(), 3, CPnt(0, 0));
	EXPECT_EQ(*d4.Px(0, 0), 0x12);
}

TEST(ImageBlit, BltRefusals)
{
	CImage v;
	v.CreateVirtual(2, 2, IMAGE_FORMAT_RGB32, MEM_SYS);
	CGuardedImage s(2, 2, IMAGE_FORMAT_RGB32);
	EXPECT_EQ(MessageOf([&] { v.Blt(v.GetClipRect(), s.Img(), 0, CPnt(0, 0)); }), "Destination image cannot be locked.");
	CGuardedImage d(2, 2, IMAGE_FORMAT_RGB24);
	EXPECT_EQ(MessageOf([&] { d->Blt(d->GetClipRect(), v, 0, CPnt(0, 0)); }),
		"Format convertion for unlockable-BLT not supported.");
}

namespace
{
	// An image without lockable memory whose rows come from GetRAWData: byte i of a
	// run from (x, y) is x + i + 10 y. Every request is kept.
	class CRowSourceImage : public CImage
	{
	public:
		std::vector<std::string> m_lCalls;
		void GetRAWData(CPnt _Pos, int _nBytes, void* _pData) override
		{
			m_lCalls.push_back(std::to_string(_Pos.x) + "," + std::to_string(_Pos.y) + ":" + std::to_string(_nBytes));
			for (int i = 0; i < _nBytes; i++)
				static_cast<uint8*>(_pData)[i] = uint8(_Pos.x + i + 10 * _Pos.y);
		}
	};
}

TEST(ImageBlit, BltFromAnUnlockableSourceFetchesEachClippedRow)
{
	TPtr<CRowSourceImage> spSrc = new CRowSourceImage;
	spSrc->CreateVirtual(4, 4, IMAGE_FORMAT_GRAY8, MEM_SYS);
	ASSERT_EQ(spSrc->GetMemModel() & IMAGE_MEM_LOCKABLE, 0);
	CGuardedImage d(6, 4, IMAGE_FORMAT_GRAY8, 0xEE);
	// At (-1, 2): one source column is cut on the left, two rows at the bottom.
	d->Blt(d->GetClipRect(), *spSrc, 0, CPnt(-1, 2));
	EXPECT_EQ(spSrc->m_lCalls, (std::vector<std::string>{"1,0:3", "1,1:3"}));
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 6; x++)
		{
			const uint8 Want = (y >= 2 && x < 3) ? uint8(x + 1 + 10 * (y - 2)) : uint8(0xEE);
			EXPECT_EQ(*d.Px(x, y), Want) << x << "," << y;
		}
	EXPECT_TRUE(d.GuardsIntact());

	// Three-byte pixels: the run is width x pixel size bytes.
	TPtr<CRowSourceImage> spSrc24 = new CRowSourceImage;
	spSrc24->CreateVirtual(2, 1, IMAGE_FORMAT_RGB24, MEM_SYS);
	CGuardedImage d24(3, 1, IMAGE_FORMAT_RGB24, 0xEE);
	d24->Blt(d24->GetClipRect(), *spSrc24, 0, CPnt(1, 0));
	EXPECT_EQ(spSrc24->m_lCalls, (std::vector<std::string>{"0,0:6"}));
	EXPECT_EQ(std::vector<uint8>(d24.Px(0, 0), d24.Px(0, 0) + 9), (std::vector<uint8>{0xEE, 0xEE, 0xEE, 0, 1, 2, 3, 4, 5}));
	EXPECT_TRUE(d24.GuardsIntact());
}

TEST(ImageBlit, BltOntoItselfMayOverlap)
{
	CGuardedImage g(6, 1, IMAGE_FORMAT_GRAY8);
	FillCoords(g, 6, 1);
	g->Blt(g->GetClipRect(), g.Img(), 0, CPnt(2, 0));
	EXPECT_EQ(std::vector<uint8>(g.Px(0, 0), g.Px(0, 0) + 6), (std::vector<uint8>{0, 1, 0, 1, 2, 3}));
	EXPECT_TRUE(g.GuardsIntact());
}

// ---------------------------------------------------------------------------------
// BltStretch
// ---------------------------------------------------------------------------------
TEST(ImageBlit, BltStretchScalesAndReportsTouched)
{
	CGuardedImage s(2, 2, IMAGE_FORMAT_RGB32);
	s.Set32(0, 0, 0x00400000);
	s.Set32(1, 0, 0x00004000);
	s.Set32(0, 1, 0x00000040);
	s.Set32(1, 1, 0x00404040);
	const int32 White = int32(0xFFFFFFFF); // m = 255: (0x40 x 255) >> 8 = 0x3F

	// Scale 1 at 0, 0: a plain multiply-add copy.
	CGuardedImage d(4, 4, IMAGE_FORMAT_RGB32);
	CRct Touched(9, 9, 9, 9);
	d->BltStretch(d->GetClipRect(), s.Img(), 5, CVec2Dfp32(0, 0), CVec2Dfp32(1, 1), White, &Touched);
	EXPECT_EQ(Touched, CRct(0, 0, 2, 2));
	EXPECT_EQ(d.Get32(0, 0), 0x003F0000u);
	EXPECT_EQ(d.Get32(1, 1), 0x003F3F3Fu);
	EXPECT_EQ(d.Get32(2, 0), 0u);

	// Scale 2: every source pixel covers 2 x 2 destination pixels.
	CGuardedImage e(5, 5, IMAGE_FORMAT_RGB32);
	e->BltStretch(e->GetClipRect(), s.Img(), 5, CVec2Dfp32(0, 0), CVec2Dfp32(2, 2), White, &Touched);
	EXPECT_EQ(Touched, CRct(0, 0, 4, 4));
	EXPECT_EQ(e.Get32(1, 1), 0x003F0000u);
	EXPECT_EQ(e.Get32(2, 1), 0x00003F00u);
	EXPECT_EQ(e.Get32(3, 3), 0x003F3F3Fu);
	EXPECT_EQ(e.Get32(4, 4), 0u);

	// Scale 0.5: every other source pixel.
	CGuardedImage big(4, 1, IMAGE_FORMAT_RGB32);
	for (int x = 0; x < 4; x++)
		big.Set32(x, 0, uint32(0x10 * (x + 1)));
	CGuardedImage f(4, 4, IMAGE_FORMAT_RGB32);
	f->BltStretch(f->GetClipRect(), big.Img(), 5, CVec2Dfp32(0, 0), CVec2Dfp32(0.5f, 1), White, &Touched);
	EXPECT_EQ(Touched, CRct(0, 0, 2, 1));
	EXPECT_EQ(f.Get32(0, 0), 0x0Fu);
	EXPECT_EQ(f.Get32(1, 0), 0x2Fu);
	EXPECT_TRUE(d.GuardsIntact() && e.GuardsIntact() && f.GuardsIntact());
}

TEST(ImageBlit, BltStretchClipping)
{
	CGuardedImage s(4, 4, IMAGE_FORMAT_RGBA32);
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 4; x++)
			s.Set32(x, y, uint32(x + 4 * y) * 0x10);
	CRct Touched;
	// Left and top cut: destination (0, 0) shows source (2, 2).
	CGuardedImage d(4, 4, IMAGE_FORMAT_RGBA32);
	d->BltStretch(d->GetClipRect(), s.Img(), 5, CVec2Dfp32(-2, -2), CVec2Dfp32(1, 1), -1, &Touched);
	EXPECT_EQ(Touched, CRct(0, 0, 2, 2));
	EXPECT_EQ(d.Get32(0, 0), ((10 * 0x10 * 255) >> 8) & 0xFFu);
	// Right and bottom cut, and a clip area larger than the image.
	CGuardedImage e(4, 4, IMAGE_FORMAT_RGBA32);
	e->BltStretch(CClipRect(CRct(-50, -50, 50, 50), 0, 0), s.Img(), 5, CVec2Dfp32(2.5f, 3.5f), CVec2Dfp32(3, 3), -1,
		&Touched);
	EXPECT_EQ(Touched, CRct(2, 3, 4, 4));
	// Wholly outside, huge and degenerate positions and scales draw nothing.
	const CVec2Dfp32 Pos[] = {CVec2Dfp32(10, 0), CVec2Dfp32(-100, 0), CVec2Dfp32(1e30f, 0), CVec2Dfp32(0, -1e30f)};
	for (const CVec2Dfp32& p : Pos)
	{
		Touched = CRct(1, 1, 2, 2);
		e->BltStretch(e->GetClipRect(), s.Img(), 5, p, CVec2Dfp32(1, 1), -1, &Touched);
		EXPECT_EQ(Touched, CRct(0, 0, 0, 0));
	}
	const CVec2Dfp32 Scales[] = {CVec2Dfp32(0, 1), CVec2Dfp32(1, 0), CVec2Dfp32(-1, 1), CVec2Dfp32(1e-30f, 1e-30f)};
	for (const CVec2Dfp32& sc : Scales)
		e->BltStretch(e->GetClipRect(), s.Img(), 5, CVec2Dfp32(0, 0), sc, -1, &Touched);
	e->BltStretch(e->GetClipRect(), s.Img(), 5, CVec2Dfp32(0, 0), CVec2Dfp32(1e30f, 1e30f), -1, &Touched);
	EXPECT_TRUE(d.GuardsIntact() && e.GuardsIntact() && s.GuardsIntact());

	// Scale 0 reports nothing touched.
	Touched = CRct(1, 1, 2, 2);
	e->BltStretch(e->GetClipRect(), s.Img(), 0, CVec2Dfp32(0, 0), CVec2Dfp32(0, 0), -1, &Touched);
	EXPECT_EQ(Touched, CRct(0, 0, 0, 0));
}

TEST(ImageBlit, BltStretchRefusals)
{
	CGuardedImage s(2, 2, IMAGE_FORMAT_RGB32);
	CGuardedImage d(2, 2, IMAGE_FORMAT_RGB32);
	const CVec2Dfp32 P(0, 0), S(1, 1);
	EXPECT_EQ(MessageOf([&] { d->BltStretch(d->GetClipRect(), s.Img(), 0, P, S, -1); }), "Copy blt not supported.");
	EXPECT_EQ(MessageOf([&] { d->BltStretch(d->GetClipRect(), s.Img(), 1, P, S, -1); }), "Invalid blt mode.");
	CGuardedImage g(2, 2, IMAGE_FORMAT_RGB24);
	EXPECT_EQ(MessageOf([&] { g->BltStretch(g->GetClipRect(), s.Img(), 5, P, S, -1); }),
		"Does not support color convertion.");
	CGuardedImage h(2, 2, IMAGE_FORMAT_RGB24);
	EXPECT_EQ(MessageOf([&] { h->BltStretch(h->GetClipRect(), g.Img(), 5, P, S, -1); }), "Unsupported format: RGB-24");
	// The row routine does nothing for other operations.
	uint32 Src = 0xFFFFFFFF, Dst = 0x01020304;
	CImage::ProcessPixelArray_Stretch(1, -1, 0, &Src, &Dst, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB32, 1, nullptr, 1, 0, 1);
	EXPECT_EQ(Dst, 0x01020304u);
	// A start or step that is not a number, or no pixels, leave the row alone.
	const fp32 NaN = std::numeric_limits<fp32>::quiet_NaN();
	CImage::ProcessPixelArray_Stretch(5, -1, 0, &Src, &Dst, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB32, 1, nullptr, 1, NaN, 1);
	CImage::ProcessPixelArray_Stretch(5, -1, 0, &Src, &Dst, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB32, 1, nullptr, 1, 0,
		std::numeric_limits<fp32>::infinity());
	CImage::ProcessPixelArray_Stretch(5, -1, 0, &Src, &Dst, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB32, 0, nullptr, 1, 0, 1);
	EXPECT_EQ(Dst, 0x01020304u);

	// A position that is not a number, or a clip area outside the image, draw nothing
	// and touch nothing.
	for (int i = 0; i < 4; i++)
		s.Set32(i % 2, i / 2, 0xFFFFFFFF);
	struct SCase
	{
		CClipRect m_Clip;
		CVec2Dfp32 m_Pos;
	};
	const SCase Cases[] = {
		{d->GetClipRect(), CVec2Dfp32(NaN, 0)},
		{d->GetClipRect(), CVec2Dfp32(0, std::numeric_limits<fp32>::infinity())},
		{CClipRect(CRct(5, 5, 9, 9), 0, 0), CVec2Dfp32(0, 0)},
		{CClipRect(CRct(1, 1, 1, 2), 0, 0), CVec2Dfp32(0, 0)},
	};
	for (const SCase& c : Cases)
	{
		CRct Touched(7, 7, 8, 8);
		d->BltStretch(c.m_Clip, s.Img(), 5, c.m_Pos, S, -1, &Touched);
		EXPECT_EQ(Touched.x0, 0);
		EXPECT_EQ(Touched.x1, 0);
		EXPECT_EQ(Touched.y1, 0);
		for (int i = 0; i < 4; i++)
			EXPECT_EQ(d.Get32(i % 2, i / 2), 0u);
	}
	EXPECT_TRUE(d.GuardsIntact());
}

// ---------------------------------------------------------------------------------
// Mip reduction
// ---------------------------------------------------------------------------------
namespace
{
	// Reference reduction of 8-bit channels, channel by channel.
	uint8 Ref8(uint8 p, uint8 q, uint8 r, uint8 t) { return uint8((((p >> 1) + (q >> 1)) >> 1) + (((r >> 1) + (t >> 1)) >> 1)); }

	// 4 x 4 -> 2 x 2 -> 1 x 1 through StretchHalf; returns the 2 x 2 and 1 x 1 bytes.
	void Chain(int _Format, const std::vector<uint8>& _Src, std::vector<uint8>& _Half, std::vector<uint8>& _One,
		spCImagePalette _spPal = nullptr)
	{
		CGuardedImage s(4, 4, _Format, 0, _spPal);
		const int ps = s.m_PixelSize;
		for (int y = 0; y < 4; y++)
			memcpy(s.Px(0, y), _Src.data() + y * 4 * ps, size_t(4 * ps));
		CGuardedImage h(2, 2, _Format, 0, _spPal);
		CImage::StretchHalf(s.m_spImg, h.m_spImg);
		CGuardedImage o(1, 1, _Format, 0, _spPal);
		CImage::StretchHalf(h.m_spImg, o.m_spImg);
		_Half.clear();
		for (int y = 0; y < 2; y++)
			_Half.insert(_Half.end(), h.Px(0, y), h.Px(0, y) + 2 * ps);
		_One.assign(o.Px(0, 0), o.Px(0, 0) + ps);
		EXPECT_TRUE(s.GuardsIntact() && h.GuardsIntact() && o.GuardsIntact());
	}
}

TEST(ImageBlit, StretchHalfEightBitChannelsGolden)
{
	// RGBA-32 (alpha included), RGB-32, ABGR-32, RGB-24 and BGR-24 against a channel-wise
	// reference; white becomes 254.
	for (int Format : {IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGB32, IMAGE_FORMAT_ABGR32, IMAGE_FORMAT_RGB24,
		     IMAGE_FORMAT_BGR24})
	{
		SCOPED_TRACE(CImage::GetFormatName(Format));
		const int ps = CImage::Format2PixelSize(Format);
		std::vector<uint8> Src(size_t(16 * ps));
		for (size_t i = 0; i < Src.size(); i++)
			Src[i] = uint8(i * 37 + 11);
		std::vector<uint8> Half, One;
		Chain(Format, Src, Half, One);
		for (int y = 0; y < 2; y++)
			for (int x = 0; x < 2; x++)
				for (int c = 0; c < ps; c++)
				{
					auto S = [&](int sx, int sy) { return Src[size_t((sy * 4 + sx) * ps + c)]; };
					EXPECT_EQ(Half[size_t((y * 2 + x) * ps + c)],
						Ref8(S(2 * x, 2 * y), S(2 * x + 1, 2 * y), S(2 * x, 2 * y + 1), S(2 * x + 1, 2 * y + 1)));
				}
		for (int c = 0; c < ps; c++)
			EXPECT_EQ(One[size_t(c)], Ref8(Half[size_t(c)], Half[size_t(ps + c)], Half[size_t(2 * ps + c)],
				Half[size_t(3 * ps + c)]));
	}
	std::vector<uint8> White(64, 0xFF), Half, One;
	Chain(IMAGE_FORMAT_RGBA32, White, Half, One);
	EXPECT_EQ(Half, std::vector<uint8>(16, 0xFE));
	EXPECT_EQ(One, (std::vector<uint8>{0xFE, 0xFE, 0xFE, 0xFE}));
}

TEST(ImageBlit, StretchHalfOtherFormatsGolden)
{
	std::vector<uint8> Half, One;
	// RGB-565 halves packed values: white gives 0xF79E at every level.
	std::vector<uint8> W565(32);
	for (int i = 0; i < 16; i++)
		W565[size_t(2 * i)] = 0xFF, W565[size_t(2 * i + 1)] = 0xFF;
	Chain(IMAGE_FORMAT_RGB565, W565, Half, One);
	EXPECT_EQ(Half, (std::vector<uint8>{0x9E, 0xF7, 0x9E, 0xF7, 0x9E, 0xF7, 0x9E, 0xF7}));
	EXPECT_EQ(One, (std::vector<uint8>{0x9E, 0xF7}));
	// Pure red and pure blue next to black: each channel halved on its own.
	std::vector<uint8> RB(32, 0);
	RB[0] = 0x00, RB[1] = 0xF8; // (0, 0) red 31
	RB[2] = 0x1F, RB[3] = 0x00; // (1, 0) blue 31
	Chain(IMAGE_FORMAT_RGB565, RB, Half, One);
	// h(h(0xF800) + h(0x001F)) + h(h(0) + h(0)) = h(0x7800 + 0x000F) = 0x3807
	EXPECT_EQ(Half[0] | (Half[1] << 8), 0x3807);

	// GRAY8 and ALPHA8: plain averages.
	for (int Format : {IMAGE_FORMAT_GRAY8, IMAGE_FORMAT_ALPHA8})
	{
		const std::vector<uint8> G = {10, 20, 0, 0, 30, 41, 0, 0, 0, 0, 255, 255, 0, 0, 255, 254};
		Chain(Format, G, Half, One);
		EXPECT_EQ(Half, (std::vector<uint8>{25, 0, 0, 254}));
		EXPECT_EQ(One, (std::vector<uint8>{69}));
	}

	// 8-Bit Palette through the blend table of the grey ramp: T[hi, lo] = hi / 2 + lo / 2.
	spCImagePalette spPal = new CImagePalette(256);
	const std::vector<uint8> P = {10, 20, 0, 0, 30, 41, 0, 0, 0, 0, 100, 100, 0, 0, 100, 100};
	Chain(IMAGE_FORMAT_CLUT8, P, Half, One, spPal);
	// Upper pair T[20, 10] = 15, lower T[41, 30] = 35, then T[35, 15] = 17 + 7.
	EXPECT_EQ(Half, (std::vector<uint8>{24, 0, 0, 100}));
	// Upper T[0, 24] = 12, lower T[100, 0] = 50, then T[50, 12] = 25 + 6.
	EXPECT_EQ(One, (std::vector<uint8>{31}));

	// RGB-FLOAT: the mean of four floats.
	std::vector<uint8> F(16 * 12);
	for (int i = 0; i < 16; i++)
	{
		const fp32 v[3] = {fp32(i), 2.0f * fp32(i), 255.0f};
		memcpy(F.data() + i * 12, v, 12);
	}
	Chain(IMAGE_FORMAT_RGB_FLOAT, F, Half, One);
	fp32 h0[3], o[3];
	memcpy(h0, Half.data(), 12);
	memcpy(o, One.data(), 12);
	EXPECT_EQ(h0[0], (0 + 1 + 4 + 5) * 0.25f);
	EXPECT_EQ(h0[2], 255.0f);
	EXPECT_EQ(o[0], 7.5f);
	EXPECT_EQ(o[1], 15.0f);
}

TEST(ImageBlit, StretchHalfXAndY)
{
	CGuardedImage s(4, 3, IMAGE_FORMAT_GRAY8);
	FillCoords(s, 4, 3);
	CGuardedImage x(2, 3, IMAGE_FORMAT_GRAY8);
	CImage::StretchHalfX(s.m_spImg, x.m_spImg);
	EXPECT_EQ(*x.Px(1, 2), (2 + 20 + 3 + 20) >> 1);
	CGuardedImage s4(4, 4, IMAGE_FORMAT_RGBA32);
	for (int i = 0; i < 16; i++)
		s4.Set32(i % 4, i / 4, 0xFFFFFFFF);
	CGuardedImage y(4, 2, IMAGE_FORMAT_RGBA32);
	CImage::StretchHalfY(s4.m_spImg, y.m_spImg);
	EXPECT_EQ(y.Get32(3, 1), 0xFEFEFEFEu);
	CGuardedImage y565(1, 1, IMAGE_FORMAT_RGB565);
	CGuardedImage s565(1, 2, IMAGE_FORMAT_RGB565);
	s565.Set32(0, 0, 0xFFFF);
	s565.Set32(0, 1, 0xFFFF);
	CImage::StretchHalfY(s565.m_spImg, y565.m_spImg);
	EXPECT_EQ(y565.Get32(0, 0), 0xF79Eu);
	EXPECT_TRUE(x.GuardsIntact() && y.GuardsIntact() && y565.GuardsIntact());

	// Three-byte pixels in pairs, per channel (p >> 1) + (q >> 1), across and down.
	CGuardedImage s24(4, 2, IMAGE_FORMAT_RGB24);
	const uint8 Row0[12] = {10, 20, 255, 31, 41, 255, 200, 0, 7, 100, 0, 9};
	const uint8 Row1[12] = {50, 60, 1, 0, 0, 0, 1, 3, 5, 7, 9, 11};
	memcpy(s24.Px(0, 0), Row0, 12);
	memcpy(s24.Px(0, 1), Row1, 12);
	CGuardedImage x24(2, 2, IMAGE_FORMAT_RGB24);
	CImage::StretchHalfX(s24.m_spImg, x24.m_spImg);
	EXPECT_EQ(std::vector<uint8>(x24.Px(0, 0), x24.Px(0, 0) + 6), (std::vector<uint8>{20, 30, 254, 150, 0, 7}));
	EXPECT_EQ(std::vector<uint8>(x24.Px(0, 1), x24.Px(0, 1) + 6), (std::vector<uint8>{25, 30, 0, 3, 5, 7}));
	CGuardedImage y24(4, 1, IMAGE_FORMAT_RGB24);
	CImage::StretchHalfY(s24.m_spImg, y24.m_spImg);
	EXPECT_EQ(std::vector<uint8>(y24.Px(0, 0), y24.Px(0, 0) + 12),
		(std::vector<uint8>{30, 40, 127, 15, 20, 127, 100, 1, 5, 53, 4, 9}));
	EXPECT_TRUE(x24.GuardsIntact() && y24.GuardsIntact());

	// 8-Bit Palette pairs through the grey ramp's blend table, T[hi, lo] = hi / 2 + lo / 2,
	// the first pixel of the pair low: across (10, 20) and down (30 over 41).
	spCImagePalette spPal = new CImagePalette(256);
	CGuardedImage c8(2, 2, IMAGE_FORMAT_CLUT8, 0, spPal);
	*c8.Px(0, 0) = 10, *c8.Px(1, 0) = 20, *c8.Px(0, 1) = 41, *c8.Px(1, 1) = 100;
	CGuardedImage cx(1, 2, IMAGE_FORMAT_CLUT8, 0, spPal);
	CImage::StretchHalfX(c8.m_spImg, cx.m_spImg);
	EXPECT_EQ(*cx.Px(0, 0), 15);
	EXPECT_EQ(*cx.Px(0, 1), 70);
	CGuardedImage cy(2, 1, IMAGE_FORMAT_CLUT8, 0, spPal);
	CImage::StretchHalfY(c8.m_spImg, cy.m_spImg);
	EXPECT_EQ(*cy.Px(0, 0), 25);
	EXPECT_EQ(*cy.Px(1, 0), 60);
	EXPECT_TRUE(cx.GuardsIntact() && cy.GuardsIntact());

	// RGB-FLOAT has only the two-way reduction.
	CGuardedImage f(2, 1, IMAGE_FORMAT_RGB_FLOAT), f1(1, 1, IMAGE_FORMAT_RGB_FLOAT);
	EXPECT_EQ(MessageOf([&] { CImage::StretchHalfX(f.m_spImg, f1.m_spImg); }), "Unsupported format: RGB-FLOAT");
}

TEST(ImageBlit, StretchHalfRefusals)
{
	CGuardedImage s(4, 3, IMAGE_FORMAT_RGBA32);
	const std::string Id = s->IDString().Str();
	CGuardedImage w(3, 1, IMAGE_FORMAT_RGBA32);
	EXPECT_EQ(MessageOf([&] { CImage::StretchHalf(s.m_spImg, w.m_spImg); }), "Invalid target width. 3*2 != 4, " + Id);
	CGuardedImage h(2, 1, IMAGE_FORMAT_RGBA32);
	EXPECT_EQ(MessageOf([&] { CImage::StretchHalf(s.m_spImg, h.m_spImg); }), "Invalid target height. 1*2 != 3, " + Id);
	EXPECT_EQ(MessageOf([&] { CImage::StretchHalfY(s.m_spImg, h.m_spImg); }), "Invalid target width. 2 != 4, " + Id);
	CGuardedImage k(2, 2, IMAGE_FORMAT_RGBA32);
	EXPECT_EQ(MessageOf([&] { CImage::StretchHalfX(s.m_spImg, k.m_spImg); }), "Invalid target height. 2 != 3, " + Id);
	CGuardedImage o3(3, 3, IMAGE_FORMAT_RGBA32), o1(1, 1, IMAGE_FORMAT_RGBA32);
	EXPECT_EQ(MessageOf([&] { CImage::StretchHalf(o3.m_spImg, o1.m_spImg); }),
		"Invalid target width. 1*2 != 3, " + std::string(o3->IDString().Str()));
	CGuardedImage c(2, 2, IMAGE_FORMAT_RGB32), s4(4, 4, IMAGE_FORMAT_RGBA32);
	EXPECT_EQ(MessageOf([&] { CImage::StretchHalf(s4.m_spImg, c.m_spImg); }), "Does not support color convertions.");
	CGuardedImage u(4, 4, IMAGE_FORMAT_RGBA4444), u2(2, 2, IMAGE_FORMAT_RGBA4444);
	EXPECT_EQ(MessageOf([&] { CImage::StretchHalf(u.m_spImg, u2.m_spImg); }), "Unsupported format: RGBA-4444");
	// A palette image made on caller memory without a palette has no blend table.
	std::vector<uint8> lMem(16, 0), lHalf(4, 0);
	spCImage spBare = new CImage, spBareHalf = new CImage;
	spBare->CreateReference(4, 4, IMAGE_FORMAT_CLUT8, MEM_SYS, 4, lMem.data(), nullptr);
	spBareHalf->CreateReference(2, 2, IMAGE_FORMAT_CLUT8, MEM_SYS, 2, lHalf.data(), nullptr);
	ASSERT_FALSE(spBare->GetPalette());
	EXPECT_EQ(MessageOf([&] { CImage::StretchHalf(spBare, spBareHalf); }), "NULL palette.");
	// Unlockable images: nothing happens, not even the size checks.
	spCImage spV = new CImage;
	spV->CreateVirtual(4, 4, IMAGE_FORMAT_RGBA32, MEM_SYS);
	EXPECT_EQ(MessageOf([&] { CImage::StretchHalf(spV, w.m_spImg); }), "");
}

// ---------------------------------------------------------------------------------
// Doubling and fix-ups
// ---------------------------------------------------------------------------------
TEST(ImageBlit, DoubleAndAssureImageSize)
{
	spCImage spImg = new CImage;
	spImg->Create(2, 8, IMAGE_FORMAT_GRAY8, MEM_SYS);
	spImg->Fill(spImg->GetClipRect(), 0);
	spImg->SetRAWPixel(spImg->GetClipRect(), CPnt(1, 0), 9);
	spImg->AssureImageSize(8, 8);
	ASSERT_EQ(spImg->GetWidth(), 8);
	EXPECT_EQ(spImg->GetHeight(), 8);
	for (int x = 0; x < 8; x++)
		EXPECT_EQ(spImg->GetRAWPixel(spImg->GetClipRect(), CPnt(x, 0)), (x >= 4) ? 9u : 0u);

	spImg->DoubleHeight();
	ASSERT_EQ(spImg->GetHeight(), 16);
	EXPECT_EQ(spImg->GetRAWPixel(spImg->GetClipRect(), CPnt(7, 1)), 9u);
	EXPECT_EQ(spImg->GetRAWPixel(spImg->GetClipRect(), CPnt(7, 2)), 0u);

	// The palette entries stay with a palettised image.
	spCImage spP = new CImage;
	spP->Create(1, 1, IMAGE_FORMAT_CLUT8, MEM_SYS);
	std::vector<CPixel32> Entries(256, CPixel32(0u));
	Entries[3] = CPixel32(0xFF123456u);
	spP->GetPalette()->SetPalette(Entries.data(), 3, 1);
	spP->DoubleWidth();
	ASSERT_EQ(spP->GetWidth(), 2);
	ASSERT_TRUE(spP->GetPalette());
	EXPECT_EQ(uint32(spP->GetPalette()->GetPalettePtr()[3]), 0xFF123456u);

	// An image that cannot be locked keeps its size.
	spCImage spV = new CImage;
	spV->CreateVirtual(3, 2, IMAGE_FORMAT_RGB32, MEM_SYS);
	spV->DoubleWidth();
	spV->DoubleHeight();
	EXPECT_EQ(spV->GetWidth(), 3);
	EXPECT_EQ(spV->GetHeight(), 2);

	// Bad minimums are reported and an image that cannot grow ends the loop.
	static std::string s_Trace;
	s_Trace.clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink([](const char* _p) { s_Trace += _p; });
	spCImage spE = new CImage;
	spE->AssureImageSize(0, 4);
	MRTC_SetTraceSink(pOld);
	EXPECT_NE(s_Trace.find("bad input!"), std::string::npos);
	EXPECT_EQ(spE->GetWidth(), 0);
}

TEST(ImageBlit, ConvertAlphaToColor)
{
	CGuardedImage g(2, 1, IMAGE_FORMAT_RGBA32);
	g.Set32(0, 0, 0x80112233);
	g.Set32(1, 0, 0x00FFFFFF);
	g->ConvertAlphaToColor();
	EXPECT_EQ(g.Get32(0, 0), 0x80808080u);
	EXPECT_EQ(g.Get32(1, 0), 0x00000000u);
	CGuardedImage r(1, 1, IMAGE_FORMAT_RGB32);
	r.Set32(0, 0, 0x80112233);
	r->ConvertAlphaToColor();
	EXPECT_EQ(r.Get32(0, 0), 0x80112233u);
}
