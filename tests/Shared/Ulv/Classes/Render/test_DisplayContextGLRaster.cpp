// The headless render context's rasteriser: golden 16 x 16 frames of a quad in front of
// another (depth), a textured quad, a quad modulated by a light map on the second unit,
// and the "MULTIPLY" pass of a mask drawn with the 2-D utility over a frame; additive
// quads that draw their shared diagonal once; the front-plane cut; the same bytes on
// every run.
//
// The view: 16 x 16 pixels, 90 degrees, aspect 1, so a view-space point (x, y, z) lands
// on pixel (8 + 8 x / z, 8 + 8 y / z); at z = 8 a unit is a pixel.
#include "MDisplayContextGL.h"
#include "MRC_Util2D.h"
#include "Raster/MTexture.h"
#include "Raster/MTextureContainer_Plain.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{
const uint32 kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

class CRasterTest : public ::testing::Test
{
protected:
	NTestSupport::CRenderEnv m_Env;
	TPtr<CRenderContextGL> m_spRC;
	TPtr<CImage> m_spFrame;
	CRC_Viewport m_VP;
	spCTextureContainer_Plain m_spTextures;

	void SetUp() override
	{
		m_spRC = new CRenderContextGL;
		m_spRC->Create(nullptr, "");
		m_spFrame = new CImage;
		m_spFrame->Create(16, 16, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		Clear(kBlack);
		m_spRC->SetTarget(m_spFrame);
		m_VP.SetView(CClipRect(CRct(0, 0, 16, 16), CPnt(0, 0)), CRct(0, 0, 16, 16));
		m_VP.SetFOV(90.0f);
		m_VP.SetFOVAspect(1.0f);
		m_VP.SetAspectRatio(1.0f);
		m_spTextures = new CTextureContainer_Plain;
	}
	void Clear(uint32 _Color)
	{
		m_spFrame->Fill(m_spFrame->GetClipRect(), int32(_Color));
		if (m_spRC)
			std::fill(m_spRC->GetDepthPlane().begin(), m_spRC->GetDepthPlane().end(), 1.0f);
	}
	// The frame made anew in _Format (16 x 16), cleared to 0.
	void UseFrame(int _Format)
	{
		m_spFrame = new CImage;
		m_spFrame->Create(16, 16, _Format, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		Clear(0);
		m_spRC->SetTarget(m_spFrame);
	}
	// A texture of _w x _h texels (0x00RRGGBB, row by row, opaque; 0xAARRGGBB as given
	// when not _bOpaque).
	int Texture(int _w, int _h, const std::vector<uint32>& _lTexels, const char* _pName, bool _bOpaque = true)
	{
		spCImage spImage = new CImage;
		spImage->Create(_w, _h, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		for (int i = 0; i < _w * _h; i++)
			spImage->SetPixel(spImage->GetClipRect(), CPnt(i % _w, i / _w), CPixel32((_bOpaque ? 0xFF000000u : 0u) | _lTexels[size_t(i)]));
		CTC_TextureProperties Props;
		return m_spTextures->GetTextureID(m_spTextures->AddTexture(spImage, Props, 1, _pName));
	}
	// The square [x0, x1] x [y0, y1] at depth z, coordinates (0, 0) at (x0, y0) to (1, 1)
	// at (x1, y1) in sets 0 and 1.
	void Quad(fp32 _x0, fp32 _y0, fp32 _x1, fp32 _y1, fp32 _z, uint32 _Color, uint32 _Alpha = 0xFF)
	{
		const CVec3Dfp32 lV[4] = {CVec3Dfp32(_x0, _y0, _z), CVec3Dfp32(_x1, _y0, _z), CVec3Dfp32(_x1, _y1, _z), CVec3Dfp32(_x0, _y1, _z)};
		const CVec2Dfp32 lTV[4] = {CVec2Dfp32(0, 0), CVec2Dfp32(1, 0), CVec2Dfp32(1, 1), CVec2Dfp32(0, 1)};
		uint16 lIndices[6] = {0, 1, 2, 0, 2, 3};
		m_spRC->Geometry_VertexArray(lV, 4, 1);
		m_spRC->Geometry_TVertexArray(lTV, 0);
		m_spRC->Geometry_TVertexArray(lTV, 1);
		m_spRC->Geometry_Color(CPixel32((_Alpha << 24) | _Color));
		m_spRC->Render_IndexedTriangles(lIndices, 2);
		m_spRC->Geometry_Clear();
	}
	// The frame as 0x00RRGGBB words.
	std::vector<uint32> Frame()
	{
		std::vector<uint32> l;
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++)
				l.push_back(uint32(m_spFrame->GetPixel(m_spFrame->GetClipRect(), CPnt(x, y))) & 0xFFFFFF);
		return l;
	}
	// A golden frame from a rule per pixel.
	template <class F>
	static std::vector<uint32> Golden(F _f)
	{
		std::vector<uint32> l;
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++)
				l.push_back(_f(x, y));
		return l;
	}
};

bool In(int _v, int _a, int _b)
{
	return _v >= _a && _v <= _b;
}

uint32 Rgb(int _r, int _g, int _b)
{
	return (uint32(_r) << 16) | (uint32(_g) << 8) | uint32(_b);
}
} // namespace

TEST_F(CRasterTest, TheNearerQuadHidesTheFartherOneWhateverTheOrder)
{
	// Red at z 8 over pixels 4-11; blue at z 16 over [-16, 0]: pixels 0-7.
	const std::vector<uint32> lGolden = Golden([](int x, int y) {
		if (In(x, 4, 11) && In(y, 4, 11))
			return kRed;
		return (x < 8 && y < 8) ? kBlue : kBlack;
	});
	for (bool bNearFirst : {true, false})
	{
		Clear(kBlack);
		m_spRC->BeginScene(&m_VP);
		if (bNearFirst)
		{
			Quad(-4, -4, 4, 4, 8, kRed);
			Quad(-16, -16, 0, 0, 16, kBlue);
		}
		else
		{
			Quad(-16, -16, 0, 0, 16, kBlue);
			Quad(-4, -4, 4, 4, 8, kRed);
		}
		m_spRC->EndScene();
		EXPECT_EQ(Frame(), lGolden) << bNearFirst;
	}
	// The depth plane holds the red quad's depth, (B / (B - F)) (1 - F / z), where it lies.
	const fp32 Expected = (2048.0f / 2044.0f) * (1.0f - 4.0f / 8.0f);
	EXPECT_NEAR(m_spRC->GetDepthPlane()[5 * 16 + 5], Expected, 1e-5f);
	EXPECT_EQ(m_spRC->GetDepthPlane()[15 * 16 + 15], 1.0f);
}

TEST_F(CRasterTest, ATexturedQuadShowsItsTexelsPointSampled)
{
	const int ID = Texture(2, 2, {kRed, kGreen, kBlue, kWhite}, "RASTER_CHECKER");
	m_spRC->BeginScene(&m_VP);
	m_spRC->Attrib_TextureID(0, ID);
	Quad(-4, -4, 4, 4, 8, kWhite);
	m_spRC->EndScene();
	EXPECT_EQ(Frame(), Golden([](int x, int y) {
		if (!In(x, 4, 11) || !In(y, 4, 11))
			return kBlack;
		return (y < 8) ? ((x < 8) ? kRed : kGreen) : ((x < 8) ? kBlue : kWhite);
	}));
	// The vertex colour modulates the texel.
	Clear(kBlack);
	m_spRC->BeginScene(&m_VP);
	m_spRC->Attrib_TextureID(0, ID);
	Quad(-4, -4, 4, 4, 8, Rgb(0x80, 0x80, 0x80));
	m_spRC->EndScene();
	EXPECT_EQ(Frame()[4 * 16 + 4], Rgb(0x80, 0, 0));
	EXPECT_EQ(Frame()[11 * 16 + 11], Rgb(0x80, 0x80, 0x80));
}

TEST_F(CRasterTest, ALightMapOnTheSecondUnitModulatesTheBaseTexture)
{
	const int Base = Texture(2, 2, {kRed, kGreen, kBlue, kWhite}, "RASTER_BASE");
	const int LightMap = Texture(1, 2, {kWhite, Rgb(0x80, 0x80, 0x80)}, "RASTER_LM");
	m_spRC->BeginScene(&m_VP);
	m_spRC->Attrib_TextureID(0, Base);
	m_spRC->Attrib_TextureID(1, LightMap);
	CRC_Attributes A;
	m_spRC->Attrib_Get(A);
	A.Attrib_TexCoordSet(1, 1);
	m_spRC->Attrib_Set(A);
	Quad(-4, -4, 4, 4, 8, kWhite);
	m_spRC->EndScene();
	EXPECT_EQ(Frame(), Golden([](int x, int y) {
		if (!In(x, 4, 11) || !In(y, 4, 11))
			return kBlack;
		// Top half: lit fully; bottom half: times 128 / 255.
		if (y < 8)
			return (x < 8) ? kRed : kGreen;
		return (x < 8) ? Rgb(0, 0, 0x80) : Rgb(0x80, 0x80, 0x80);
	}));
}

TEST_F(CRasterTest, TheMultiplyPassOfAMaskScalesTheFrame)
{
	NTestSupport::CSurfaceContextScope SC;
	const int Mask = Texture(2, 2, {kWhite, Rgb(0x80, 0x80, 0x80), Rgb(0, 0, 0), Rgb(0x40, 0x40, 0x40)}, "RASTER_MASK");
	Clear(Rgb(0xC0, 0x80, 0x40));
	TPtr<CRC_Util2D> spUtil = new CRC_Util2D;
	m_spRC->BeginScene(&m_VP);
	m_spRC->Attrib_Push();
	spUtil->Begin(m_spRC, &m_VP);
	spUtil->SetTexture(Mask);
	m_spRC->Attrib_RasterMode(CRC_RASTERMODE_MULTIPLY);
	const CClipRect Clip(CRct(0, 0, 16, 16), CPnt(0, 0));
	spUtil->DrawTextureStretched(Clip, CPnt(0, 0), 16, 16, CPixel32(0xFFFFFFFFu));
	spUtil->End();
	m_spRC->Attrib_Pop();
	m_spRC->EndScene();
	// (0xC0, 0x80, 0x40) times the mask, rounded: 192 m / 255, 128 m / 255, 64 m / 255.
	EXPECT_EQ(Frame(), Golden([](int x, int y) {
		if (y < 8)
			return (x < 8) ? Rgb(0xC0, 0x80, 0x40) : Rgb(96, 64, 32);
		return (x < 8) ? Rgb(0, 0, 0) : Rgb(48, 32, 16);
	}));
}

TEST_F(CRasterTest, AdditiveQuadsDrawTheirSharedDiagonalOnce)
{
	m_spRC->BeginScene(&m_VP);
	m_spRC->Attrib_RasterMode(CRC_RASTERMODE_ADD);
	m_spRC->Attrib_Disable(CRC_FLAGS_ZCOMPARE);
	// A quad over the whole view: every pixel once, none twice on the diagonal.
	Quad(-8, -8, 8, 8, 8, Rgb(0x40, 0x20, 0x10));
	m_spRC->EndScene();
	EXPECT_EQ(Frame(), Golden([](int, int) { return Rgb(0x40, 0x20, 0x10); }));
}

TEST_F(CRasterTest, WhatLiesBeforeTheFrontPlaneIsCutAway)
{
	uint16 lIndices[6] = {0, 1, 2, 0, 2, 3};
	auto Rows = [&](const CVec3Dfp32* _pV) {
		Clear(kBlack);
		m_spRC->BeginScene(&m_VP);
		m_spRC->Geometry_VertexArray(_pV, 4, 1);
		m_spRC->Geometry_Color(CPixel32(0xFFFFFFFFu));
		m_spRC->Render_IndexedTriangles(lIndices, 2);
		m_spRC->EndScene();
		std::vector<int> l;
		const std::vector<uint32> lFrame = Frame();
		for (int y = 0; y < 16; y++)
			if (lFrame[size_t(y) * 16] == kWhite)
				l.push_back(y);
		return l;
	};
	// A floor at y = 4 from z = 1 (before the front plane 4) to z = 16: from z = 4 on it
	// covers rows 8 + 8 x 4 / z, 10 (z = 16) down to the bottom (z = 4: row 16).
	const CVec3Dfp32 lFloor[4] = {CVec3Dfp32(-100, 4, 1), CVec3Dfp32(100, 4, 1), CVec3Dfp32(100, 4, 16), CVec3Dfp32(-100, 4, 16)};
	EXPECT_EQ(Rows(lFloor), (std::vector<int>{10, 11, 12, 13, 14, 15}));
	// A slope y = 4 - 8 (z - 1) / 15: cut at z = 4 where y = 2.4, row 8 + 8 x 2.4 / 4 =
	// 12.8; at z = 16 y = -4, row 6. Rows 6 to 12 have their centres between.
	const CVec3Dfp32 lSlope[4] = {CVec3Dfp32(-100, 4, 1), CVec3Dfp32(100, 4, 1), CVec3Dfp32(100, -4, 16), CVec3Dfp32(-100, -4, 16)};
	EXPECT_EQ(Rows(lSlope), (std::vector<int>{6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(CRasterTest, TheSameCallsGiveTheSameBytes)
{
	const int ID = Texture(2, 2, {kRed, kGreen, kBlue, kWhite}, "RASTER_AGAIN");
	std::vector<std::vector<uint32>> lRuns;
	for (int i = 0; i < 2; i++)
	{
		Clear(kBlack);
		m_spRC->BeginScene(&m_VP);
		m_spRC->Attrib_TextureID(0, ID);
		// Tilted: perspective-correct texturing across depths.
		const CVec3Dfp32 lV[4] = {CVec3Dfp32(-6, -6, 6), CVec3Dfp32(6, -6, 6), CVec3Dfp32(20, 20, 40), CVec3Dfp32(-20, 20, 40)};
		const CVec2Dfp32 lTV[4] = {CVec2Dfp32(0, 0), CVec2Dfp32(1, 0), CVec2Dfp32(1, 1), CVec2Dfp32(0, 1)};
		uint16 lIndices[6] = {0, 1, 2, 0, 2, 3};
		m_spRC->Geometry_VertexArray(lV, 4, 1);
		m_spRC->Geometry_TVertexArray(lTV, 0);
		m_spRC->Geometry_Color(CPixel32(0xFFFFFFFFu));
		m_spRC->Render_IndexedTriangles(lIndices, 2);
		m_spRC->EndScene();
		lRuns.push_back(Frame());
	}
	EXPECT_EQ(lRuns[0], lRuns[1]);
	// v = (y + 6) / 26 over the quad's plane z - 6 = (34 / 26) (y + 6): v = 0.5 at
	// (y, z) = (7, 23), row 8 + 8 x 7 / 23 = 10.43. Row 9 (centre 9.5) shows the top
	// texels, row 10 (centre 10.5) the bottom ones; affine texturing would split at row 6.
	EXPECT_EQ(lRuns[0][size_t(9) * 16 + 4], kRed);
	EXPECT_EQ(lRuns[0][size_t(10) * 16 + 4], kBlue);
	EXPECT_EQ(lRuns[0][size_t(7) * 16 + 4], kRed);
}

TEST_F(CRasterTest, DepthAndAlphaTestsFollowTheirCompareFunctions)
{
	// Per function: passes when the new value is below, equal to, above the one it meets.
	struct CCase
	{
		int m_Function;
		const char* m_pName;
		bool m_bPass[3];
	};
	const CCase lCases[] = {
		{CRC_COMPARE_NEVER, "never", {false, false, false}},
		{CRC_COMPARE_LESS, "less", {true, false, false}},
		{CRC_COMPARE_EQUAL, "equal", {false, true, false}},
		{CRC_COMPARE_LESSEQUAL, "lessequal", {true, true, false}},
		{CRC_COMPARE_GREATER, "greater", {false, false, true}},
		{CRC_COMPARE_NOTEQUAL, "notequal", {true, false, true}},
		{CRC_COMPARE_GREATEREQUAL, "greaterequal", {false, true, true}},
		{CRC_COMPARE_ALWAYS, "always", {true, true, true}},
	};
	const fp32 lDepthZ[3] = {6, 10, 14};    // nearer than, as far as, farther than 10
	const uint32 lAlpha[3] = {64, 128, 192}; // against the reference 128
	for (const CCase& C : lCases)
		for (int i = 0; i < 3; i++)
		{
			// Depth: a red quad at z 10, then a blue one under the function.
			Clear(kBlack);
			m_spRC->BeginScene(&m_VP);
			Quad(-40, -40, 40, 40, 10, kRed);
			m_spRC->Attrib_ZCompare(C.m_Function);
			Quad(-40, -40, 40, 40, lDepthZ[i], kBlue);
			m_spRC->Attrib_ZCompare(CRC_COMPARE_LESSEQUAL);
			m_spRC->EndScene();
			EXPECT_EQ(Frame()[8 * 16 + 8], C.m_bPass[i] ? kBlue : kRed) << "depth " << C.m_pName << " " << i;

			// Alpha: a green quad of alpha 64, 128 or 192 against the reference 128.
			Clear(kBlack);
			m_spRC->BeginScene(&m_VP);
			m_spRC->Attrib_Disable(CRC_FLAGS_ZCOMPARE);
			m_spRC->Attrib_AlphaCompare(C.m_Function, 128);
			Quad(-8, -8, 8, 8, 8, kGreen, lAlpha[i]);
			m_spRC->Attrib_AlphaCompare(CRC_COMPARE_ALWAYS, 128);
			m_spRC->Attrib_Enable(CRC_FLAGS_ZCOMPARE);
			m_spRC->EndScene();
			EXPECT_EQ(Frame()[8 * 16 + 8], C.m_bPass[i] ? kGreen : kBlack) << "alpha " << C.m_pName << " " << i;
		}
}

TEST_F(CRasterTest, BlendFactorsWeighSourceAndDestination)
{
	// Source (1.0, 0.0, 0.4, 0.2) over destination (0.0, 1.0, 0.8, 0.6) in an RGBA frame:
	// out = source x source factor + destination x destination factor, per channel, cut
	// to 0..1. Factors by number: 1 zero, 2 one, 3 source colour, 4 one minus source
	// colour, 5 source alpha, 6 one minus source alpha, 7 destination alpha, 8 one minus
	// destination alpha, 9 destination colour, 10 one minus destination colour, 11 the
	// saturated source alpha (min(source alpha, 1 - destination alpha), alpha 1).
	struct CCase
	{
		int m_Src, m_Dst;
		uint32 m_ARGB;
	};
	const CCase lCases[] = {
		{2, 1, 0x33FF0066},  // source only
		{1, 2, 0x9900FFCC},  // destination only
		{3, 1, 0x0AFF0029},  // source x source: 0.16 -> 41, 0.04 -> 10
		{4, 2, 0xC200FFFF},  // blue 0.24 + 0.8 cut to 1; alpha 0.16 + 0.6 -> 194
		{5, 6, 0x8533CCB8},  // 0.2 s + 0.8 d: 51, 204, 184, 133
		{7, 8, 0x5C99668F},  // 0.6 s + 0.4 d: 153, 102, 143, 92
		{9, 1, 0x1F000052},  // s x d: blue 0.32 -> 82, alpha 0.12 -> 31
		{1, 10, 0x3D000029}, // d x (1 - d): blue 0.16 -> 41, alpha 0.24 -> 61
		{11, 2, 0xCC33FFE0}, // min(0.2, 0.4) s + d; alpha s + d
	};
	UseFrame(IMAGE_FORMAT_RGBA32);
	for (const CCase& C : lCases)
	{
		Clear(0x9900FFCC);
		m_spRC->BeginScene(&m_VP);
		m_spRC->Attrib_RasterMode(CRC_RASTERMODE_NONE);
		m_spRC->Attrib_Enable(CRC_FLAGS_BLEND);
		m_spRC->Attrib_SourceBlend(C.m_Src);
		m_spRC->Attrib_DestBlend(C.m_Dst);
		Quad(-8, -8, 8, 8, 8, 0xFF0066, 0x33);
		m_spRC->EndScene();
		EXPECT_EQ(uint32(m_spFrame->GetPixel(m_spFrame->GetClipRect(), CPnt(8, 8))), C.m_ARGB) << C.m_Src << ", " << C.m_Dst;
	}
}

TEST_F(CRasterTest, TextureEnvironmentsCombineTexelAndColour)
{
	// Texel (0.4, 1.0, 0.0, alpha 0.6), vertex colour (1.0, 0.2, 0.8, alpha 0.8), unit
	// colour (0.0, 0.2, 1.0) for "blend".
	struct CCase
	{
		int m_Mode;
		const char* m_pName;
		uint32 m_ARGB;
	};
	const CCase lCases[] = {
		{0, "mul", 0x7A663300},   // colour x texel; alpha 0.48
		{1, "blend", 0x7A9933CC}, // colour (1 - texel) + unit colour x texel
		{2, "decal", 0xCCA3AD52}, // colour (1 - texel alpha) + texel x texel alpha; alpha the colour's
		{3, "add", 0x7AFFFFCC},   // colour + texel, cut to 1
		{4, "sub", 0x7A9900CC},   // colour - texel, cut to 0
	};
	UseFrame(IMAGE_FORMAT_RGBA32);
	const int ID = Texture(1, 1, {0x9966FF00}, "RASTER_TEXENV", false);
	for (const CCase& C : lCases)
	{
		Clear(0);
		m_spRC->BeginScene(&m_VP);
		m_spRC->Attrib_TextureID(0, ID);
		m_spRC->Attrib_TexEnvMode(0, C.m_Mode);
		m_spRC->Attrib_TexEnvColor(0, CPixel32(0xFF0033FFu));
		Quad(-8, -8, 8, 8, 8, 0xFF33CC, 0xCC);
		m_spRC->EndScene();
		EXPECT_EQ(uint32(m_spFrame->GetPixel(m_spFrame->GetClipRect(), CPnt(8, 8))), C.m_ARGB) << C.m_pName;
	}
}

TEST_F(CRasterTest, WriteMasksAndFrameFormats)
{
	// Colour write off keeps the colour and writes alpha; alpha write off the reverse.
	UseFrame(IMAGE_FORMAT_RGBA32);
	const std::pair<int, uint32> lMasks[] = {
		{CRC_FLAGS_COLORWRITE, 0x80102030}, // alpha only
		{CRC_FLAGS_ALPHAWRITE, 0x40FF0000}, // colour only
	};
	for (const auto& M : lMasks)
	{
		Clear(0x40102030);
		m_spRC->BeginScene(&m_VP);
		m_spRC->Attrib_Disable(M.first);
		Quad(-8, -8, 8, 8, 8, kRed, 0x80);
		m_spRC->Attrib_Enable(M.first);
		m_spRC->EndScene();
		EXPECT_EQ(uint32(m_spFrame->GetPixel(m_spFrame->GetClipRect(), CPnt(3, 3))), M.second) << M.first;
	}
	// 3-byte frames and frames of other formats take the same pixels, blended alike.
	for (int Format : {IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB565})
	{
		UseFrame(Format);
		Clear(0xFF0000FF);
		m_spRC->BeginScene(&m_VP);
		m_spRC->Attrib_RasterMode(CRC_RASTERMODE_ADD);
		Quad(-4, -4, 4, 4, 8, kRed);
		m_spRC->EndScene();
		EXPECT_EQ(Frame(), Golden([](int x, int y) { return (In(x, 4, 11) && In(y, 4, 11)) ? (kRed | kBlue) : kBlue; }))
			<< CImage::GetFormatName(Format);
	}
}

TEST_F(CRasterTest, BeyondTheBackPlaneAndUnsampledTexturesDrawAsTheyShould)
{
	// The back plane lies at 2048: a quad past it has depths above 1 and is not drawn.
	m_spRC->BeginScene(&m_VP);
	Quad(-4000, -4000, 4000, 4000, 3000, kRed);
	m_spRC->EndScene();
	EXPECT_EQ(Frame(), Golden([](int, int) { return kBlack; }));

	// A texture ID past the context's capacity has nothing to sample: the quad takes
	// its colour alone. Coordinates that are not numbers skip the texel likewise.
	const int ID = Texture(2, 2, {kRed, kGreen, kBlue, kWhite}, "RASTER_NAN");
	Clear(kBlack);
	m_spRC->BeginScene(&m_VP);
	m_spRC->Attrib_TextureID(0, m_Env.m_spTC->GetIDCapacity() + 5);
	Quad(-4, -4, 4, 4, 8, Rgb(0x20, 0x40, 0x60));
	m_spRC->EndScene();
	EXPECT_EQ(Frame()[8 * 16 + 8], Rgb(0x20, 0x40, 0x60));

	Clear(kBlack);
	m_spRC->BeginScene(&m_VP);
	m_spRC->Attrib_TextureID(0, ID);
	const fp32 NaN = std::numeric_limits<fp32>::quiet_NaN();
	const CVec3Dfp32 lV[4] = {CVec3Dfp32(-4, -4, 8), CVec3Dfp32(4, -4, 8), CVec3Dfp32(4, 4, 8), CVec3Dfp32(-4, 4, 8)};
	const CVec2Dfp32 lTV[4] = {CVec2Dfp32(NaN, 0), CVec2Dfp32(NaN, 0), CVec2Dfp32(NaN, 1), CVec2Dfp32(NaN, 1)};
	uint16 lIndices[6] = {0, 1, 2, 0, 2, 3};
	m_spRC->Geometry_VertexArray(lV, 4, 1);
	m_spRC->Geometry_TVertexArray(lTV, 0);
	m_spRC->Geometry_Color(CPixel32(0xFF204060u));
	m_spRC->Render_IndexedTriangles(lIndices, 2);
	m_spRC->EndScene();
	EXPECT_EQ(Frame()[8 * 16 + 8], Rgb(0x20, 0x40, 0x60));
}

TEST_F(CRasterTest, WithoutAFrameOrWithOneResizedSinceNothingIsDrawn)
{
	// No frame: the draw is only recorded.
	m_spRC->SetTarget(nullptr);
	EXPECT_TRUE(m_spRC->GetDepthPlane().empty());
	m_spRC->BeginScene(&m_VP);
	Quad(-4, -4, 4, 4, 8, kRed);
	m_spRC->EndScene();
	EXPECT_EQ(Frame(), Golden([](int, int) { return kBlack; }));

	// A frame made anew at another size after it was set has no depth plane of its
	// size: nothing is drawn into it until it is set again.
	m_spRC->SetTarget(m_spFrame);
	m_spFrame->Destroy();
	m_spFrame->Create(32, 32, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	m_spFrame->Fill(m_spFrame->GetClipRect(), 0);
	m_spRC->BeginScene(&m_VP);
	Quad(-4, -4, 4, 4, 8, kRed);
	m_spRC->EndScene();
	EXPECT_EQ(Frame(), Golden([](int, int) { return kBlack; }));
	m_spRC->SetTarget(m_spFrame);
	EXPECT_EQ(m_spRC->GetDepthPlane().size(), size_t(32 * 32));
	m_spRC->BeginScene(&m_VP);
	Quad(-4, -4, 4, 4, 8, kRed);
	m_spRC->EndScene();
	EXPECT_EQ(Frame()[8 * 16 + 8], kRed);
}

TEST(DisplayContextGLRaster, WindowsRasteriseIntoTheirFramesAndCountPresentedFrames)
{
	NTestSupport::CRenderEnv Env;
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CDisplayContextGL");
	TPtr<CDisplayContextGL> spDC = dynamic_cast<CDisplayContextGL*>(spObj.Get());
	ASSERT_TRUE(spDC);
	spDC->Create();
	const int iWnd = spDC->SpawnWindow(0);
	CRenderContextGL* pRC = dynamic_cast<CRenderContextGL*>(spDC->GetRenderContext(iWnd));
	ASSERT_TRUE(pRC);
	CClipRect Clip;
	EXPECT_EQ(pRC->GetTarget(), spDC->GetFrameBuffer(Clip));
	CRC_Viewport VP;
	VP.SetView(CClipRect(CRct(0, 0, 64, 64), CPnt(0, 0)), CRct(0, 0, 64, 64));
	pRC->BeginScene(&VP);
	const CVec3Dfp32 lV[3] = {CVec3Dfp32(-100, -100, 50), CVec3Dfp32(100, -100, 50), CVec3Dfp32(0, 100, 50)};
	uint16 lIndices[3] = {0, 1, 2};
	pRC->Geometry_VertexArray(lV, 3, 1);
	pRC->Geometry_Color(CPixel32(0xFF00FF00u));
	pRC->Render_IndexedTriangles(lIndices, 1);
	pRC->EndScene();
	CImage* pFrame = spDC->GetFrameBuffer(Clip);
	EXPECT_EQ(uint32(pFrame->GetPixel(Clip, CPnt(32, 32))) & 0xFFFFFF, 0x00FF00u);
	EXPECT_EQ(uint32(pFrame->GetPixel(Clip, CPnt(100, 100))) & 0xFFFFFF, 0u) << "outside the view area";
	EXPECT_LT(spDC->GetDepthBuffer(iWnd)[32 * 640 + 32], 1.0f);
	spDC->ClearFrameBuffer(3, CPixel32(0));
	EXPECT_EQ(spDC->GetDepthBuffer(iWnd)[32 * 640 + 32], 1.0f);
	EXPECT_EQ(spDC->GetNumPageFlips(), 0);
	spDC->PageFlip();
	EXPECT_EQ(spDC->GetNumPageFlips(), 1);
}

TEST(DisplayContextGLRaster, PlacedWindowsTakeTheRectanglesSizeAndFramesTellWhetherAnythingWasDrawn)
{
	NTestSupport::CRenderEnv Env;
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CDisplayContextGL");
	TPtr<CDisplayContextGL> spDC = dynamic_cast<CDisplayContextGL*>(spObj.Get());
	ASSERT_TRUE(spDC);
	spDC->Create();
	EXPECT_FALSE(spDC->Frame_IsDrawn()) << "no window";
	const int iWnd = spDC->SpawnWindow(0x16CF0000);
	spDC->SetWindowPosition(iWnd, CRct(20, 20, 340, 260));
	CClipRect Clip;
	CImage* pFrame = spDC->GetFrameBuffer(Clip);
	ASSERT_TRUE(pFrame);
	EXPECT_EQ(std::make_pair(pFrame->GetWidth(), pFrame->GetHeight()), std::make_pair(320, 240));
	EXPECT_EQ(spDC->GetWindowPosition(iWnd).x0, 20);
	CRenderContextGL* pRC = dynamic_cast<CRenderContextGL*>(spDC->GetRenderContext(iWnd));
	ASSERT_TRUE(pRC);
	EXPECT_EQ(pRC->GetTarget(), pFrame);
	EXPECT_EQ(pRC->GetDepthPlane().size(), size_t(320 * 240));
	// A mode change keeps the placed size.
	spDC->SetMode(1);
	EXPECT_EQ(spDC->GetFrameBuffer(Clip)->GetWidth(), 320);
	EXPECT_NE(NTestSupport::RaisedOf([&] { spDC->SetWindowPosition(iWnd, CRct(10, 10, 10, 50)); }).first, "");
	EXPECT_NE(NTestSupport::RaisedOf([&] { spDC->SetWindowPosition(7, CRct(0, 0, 10, 10)); }).first, "");

	spDC->BeginFrame();
	EXPECT_FALSE(spDC->Frame_IsDrawn());
	CRC_Viewport VP;
	VP.SetView(spDC->GetFrameBuffer(Clip));
	pRC->BeginScene(&VP);
	// Behind the eye: nothing is drawn.
	const CVec3Dfp32 lBehind[3] = {CVec3Dfp32(-1, -1, -5), CVec3Dfp32(1, -1, -5), CVec3Dfp32(0, 1, -5)};
	uint16 lIndices[3] = {0, 1, 2};
	pRC->Geometry_VertexArray(lBehind, 3, 1);
	pRC->Render_IndexedTriangles(lIndices, 1);
	EXPECT_FALSE(spDC->Frame_IsDrawn());
	const CVec3Dfp32 lFront[3] = {CVec3Dfp32(-1, -1, 5), CVec3Dfp32(1, -1, 5), CVec3Dfp32(0, 1, 5)};
	pRC->Geometry_VertexArray(lFront, 3, 1);
	pRC->Render_IndexedTriangles(lIndices, 1);
	pRC->EndScene();
	EXPECT_TRUE(spDC->Frame_IsDrawn());
	spDC->BeginFrame();
	EXPECT_FALSE(spDC->Frame_IsDrawn());
}
