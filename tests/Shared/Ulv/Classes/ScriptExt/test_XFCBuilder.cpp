// The font builder's script commands: reading a font script and a system-font
// definition, writing the font into a data file, and the refusals.
#include "MBuildrs_XFC.h"

#include "../../MSystem/Raster/TextureSupport.h"
#include "BuilderSupport.h"
#include "MDataFile.h"
#include "TestSupport.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using NTestSupport::MessageOf;

// Scripts name bare files because the parser's base path is the temporary folder plus a slash.
// Members are built in declaration order, so the system and texture context exist before the
// parser, and the parser before the builder that takes its m_spFiles.
class XFCBuilder : public ::testing::Test
{
protected:
	NTestSupport::CSystemScope m_System;
	NTextureTest::CContextScope m_Scope;
	NTestSupport::CTempFolder m_Temp;
	NBuilderTest::CBuilderParser m_Parser{m_Temp.m_Path + "/"};
	TPtr<CBuilder_XFC> m_spXFC = new CBuilder_XFC(m_Parser.m_spFiles, false);

	void SetUp() override
	{
		// Alpha is x * 4, from 0 in column 0 to 252 in column 63, so it varies across the sheet
		// without overflowing a byte.
		NTextureTest::MakeImage(64, 16, IMAGE_FORMAT_RGBA32, [](int x, int) { return CPixel32(255, 255, 255, x * 4); })
			->Write(CRct(0, 0, 0, 0), m_Temp.File("sheet.tga").c_str());
		NTestSupport::WriteFile(m_Temp.File("font.txt"),
			R"($, "SHEET", "sheet.tga"
WIDTH, 8
HEIGHT, 8
SPACING, 8
ROW, 0, 0, 8, 65, 8
)");
		NTestSupport::WriteFile(m_Temp.File("system.def"), "FontName=Synthetic\nHeight=12\nChars=AB\n");
		ASSERT_TRUE(m_Parser.m_spParser);
		m_Parser.Add(m_spXFC);
	}
	void Run(const std::string& _Body) { m_Parser.Run(_Body); }
};
} // namespace

TEST_F(XFCBuilder, ReadsScriptsAndWritesTheLastFont)
{
	// This must run before any read in the test, because the builder keeps its font from one Run
	// to the next.
	EXPECT_EQ(MessageOf([&] { Run("int f = DFile_Create(\"none.xfc\"); XFC_WriteFont(f, 0);"); }), "No font read.");

	Run(R"(XFC_ReadFontScript("font.txt"); int f = DFile_Create("a.xfc"); XFC_WriteFont(f, 99); DFile_Close(f);)");
	spCRC_Font spA = new CRC_Font;
	spA->ReadFromXFC(CStr(m_Temp.File("a.xfc").c_str()));
	EXPECT_EQ(spA->m_lChars.Len(), 256);
	EXPECT_EQ(spA->GetCharDesc('C').m_Advance, 8);

	// Two reads: only the second is written.
	Run(R"(XFC_ReadFontScript("font.txt"); XFC_ReadFontScriptWin32("system.def");
		int f = DFile_Create("b.xfc"); XFC_WriteFont(f, 0); DFile_Close(f);)");
	spCRC_Font spB = new CRC_Font;
	spB->ReadFromXFC(CStr(m_Temp.File("b.xfc").c_str()));
	// 34 against the 256 of the script font shows which of the two reads was written.
	EXPECT_EQ(spB->m_lChars.Len(), 34);

	// A failed read leaves the new, partly read font.
	NTestSupport::WriteFile(m_Temp.File("bad.txt"), "WIDTH, 8\nBOGUS, 1\n");
	// WIDTH is accepted before BOGUS throws. A length of 256 afterwards, not the 34 left by the
	// earlier read, shows that m_spFont was replaced before the script was parsed.
	EXPECT_EQ(MessageOf([&] { Run(R"(XFC_ReadFontScript("bad.txt");)"); }), "Invalid command: 'BOGUS'");
	ASSERT_TRUE(m_spXFC->m_spFont);
	EXPECT_EQ(m_spXFC->m_spFont->m_lChars.Len(), 256);
}
