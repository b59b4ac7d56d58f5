// The texture-container builder's script commands: the open/closed states, counting,
// both quantisations, End writing nothing, and the refusals.
#include "MBuildrs_XTC.h"

#include "../../MSystem/Raster/TextureSupport.h"
#include "BuilderSupport.h"
#include "TestSupport.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
using NTestSupport::MessageOf;

// A system, a texture context, a folder with a true-colour and a palettised image,
// and a parser with the language's statements, the data-file builder and the
// texture-container builder.
class XTCBuilder : public ::testing::Test
{
protected:
	NTestSupport::CSystemScope m_System;
	NTextureTest::CContextScope m_Scope;
	NTestSupport::CTempFolder m_Temp;
	NBuilderTest::CBuilderParser m_Parser{m_Temp.m_Path + "/"};
	TPtr<CBuilder_XTC> m_spXTC = new CBuilder_XTC(m_Parser.m_spFiles, false);
	spCImagePalette m_spPalette = NTextureTest::Palette(0x3355AA);

	void SetUp() override
	{
		NTextureTest::MakeImage(16, 16, IMAGE_FORMAT_RGB24, [](int x, int y) { return CPixel32(x * 16, y * 16, 77, 255); })
			->Write(CRct(0, 0, 0, 0), m_Temp.File("rgb.tga").c_str());
		spCImage spIndexed = NTextureTest::Clut8(8, 8, m_spPalette, 0);
		uint8* p = (uint8*)spIndexed->Lock();
		for (int y = 0; y < 8; y++)
			for (int x = 0; x < 8; x++)
				p[mint(y) * spIndexed->GetModulo() + x] = uint8(x * 8 + y);
		spIndexed->Unlock();
		spIndexed->Write(CRct(0, 0, 0, 0), m_Temp.File("indexed.pcx").c_str());

		ASSERT_TRUE(m_Parser.m_spParser);
		m_Parser.Add(m_spXTC);
	}
	void Run(const std::string& _Body) { m_Parser.Run(_Body); }
	int Files() const
	{
		int n = 0;
		for (auto& Entry : std::filesystem::directory_iterator(m_Temp.m_Path))
			n += Entry.is_regular_file() ? 1 : 0;
		return n;
	}
};
} // namespace

TEST_F(XTCBuilder, OpenAndClosedStates)
{
	Run("XTC_Begin(); int n = XTC_GetNumTextures(); Log(\"n \" + n);");
	EXPECT_EQ(m_spXTC->m_spContainer->GetNumTextures(), 0);
	EXPECT_EQ(MessageOf([&] { Run("XTC_Begin();"); }), "Begin already performed.");
	Run(R"(XTC_AddTexture("rgb", "rgb.tga"); XTC_AddTexture("idx", "indexed.pcx", 0); XTC_Finalize(12);)");
	EXPECT_EQ(m_spXTC->m_spContainer->GetNumTextures(), 2);
	NumStrValue Count;
	m_spXTC->XTC_GetNumTextures(CScriptArgs(), Count);
	EXPECT_EQ(Count.GetInteger(), 2);

	// End writes nothing; a new Begin starts empty.
	const int nFiles = Files();
	Run("XTC_End();");
	EXPECT_FALSE(m_spXTC->m_spContainer);
	EXPECT_EQ(Files(), nFiles);
	Run("XTC_Begin();");
	EXPECT_EQ(m_spXTC->m_spContainer->GetNumTextures(), 0);
	Run("XTC_End();");

	for (const char* pBody : {"XTC_End();", "XTC_Finalize(0);", R"(XTC_AddTexture("a", "rgb.tga");)", R"(XTC_AddTexture("a", "rgb.tga", 1);)",
			 "XTC_WriteImageList(0, 0);", R"(XTC_WriteWAD("x.wad");)", "XTC_Quantize(-1);", "int n = XTC_GetNumTextures();"})
		EXPECT_EQ(MessageOf([&] { Run(pBody); }), "No XTC created.") << pBody;
	EXPECT_EQ(Files(), nFiles);
}

TEST_F(XTCBuilder, QuantizeToACommonOrTheFirstTexturesPalette)
{
	// -1: one palette built over every image.
	Run(R"(XTC_Begin(); XTC_AddTexture("rgb", "rgb.tga"); XTC_AddTexture("idx", "indexed.pcx"); XTC_Quantize(-1);)");
	CTextureContainer_Plain* pTC = m_spXTC->m_spContainer;
	EXPECT_EQ(pTC->GetNumPalettes(), 1);
	EXPECT_EQ(pTC->GetTexture(0, 0)->GetFormat(), IMAGE_FORMAT_CLUT8);
	Run("XTC_End();");

	// 0: the palette of the first texture (read from the palettised file).
	Run(R"(XTC_Begin(); XTC_AddTexture("idx", "indexed.pcx"); XTC_AddTexture("rgb", "rgb.tga"); XTC_Quantize(0);)");
	pTC = m_spXTC->m_spContainer;
	ASSERT_EQ(pTC->GetNumPalettes(), 1);
	const CPixel32* pGot = pTC->GetPalette(0)->GetPalettePtr();
	const CPixel32* pWant = m_spPalette->GetPalettePtr();
	for (int i = 0; i < 256; i += 17)
		EXPECT_EQ(uint32(pGot[i]) & 0xFFFFFF, uint32(pWant[i]) & 0xFFFFFF) << i;
	EXPECT_EQ(pTC->GetTexture(1, 0)->GetFormat(), IMAGE_FORMAT_CLUT8);

	// The container can then be written as a WAD; a closed data-file handle is refused.
	Run(R"(XTC_WriteWAD("q.wad");)");
	EXPECT_TRUE(std::filesystem::exists(m_Temp.File("q.wad")));
	EXPECT_EQ(MessageOf([&] { Run(R"(int f = DFile_Create("t.xdf"); DFile_Close(f); XTC_WriteImageList(f, 0);)"); }), "File not created.");
	EXPECT_NE(MessageOf([&] { Run(R"(XTC_AddTexture("gone", "missing.tga");)"); }), "");
	EXPECT_EQ(pTC->GetNumTextures(), 2);
}
