// The bitmap font: lookup and measuring, the XFC file, font scripts and system fonts
// (synthetic glyph boxes and a FreeType face).
#include "Raster/MFontRasterizer.h"
#include "Raster/MRC_Font.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MXR_VBManager.h"

#include "MDataFile.h"
#include "MFile.h"
#include "FuzzSeeds.h"
#include "LogCapture.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
struct CCharSpec
{
	uint16 m_Char;
	int16 m_Advance;
	int16 m_iTexture;
};

// A font of the given characters, original size 10.
spCRC_Font MakeFont(const std::vector<CCharSpec>& _lChars)
{
	spCRC_Font spFont = new CRC_Font;
	spFont->m_lChars.SetLen(int(_lChars.size()));
	for (size_t i = 0; i < _lChars.size(); i++)
	{
		CRC_FontChar& c = spFont->m_lChars[int(i)];
		c.m_Char = _lChars[i].m_Char;
		c.m_Advance = _lChars[i].m_Advance;
		c.m_iTexture = _lChars[i].m_iTexture;
		c.m_Width = fp32(_lChars[i].m_Advance);
		c.m_Height = 10.0f;
	}
	spFont->m_OriginalSize = 10.0f;
	spFont->UpdateCharHash();
	return spFont;
}

std::string Code(const char* _pRest) { return std::string("\xA7") + _pRest; }

std::vector<uint8> EntryBytes(CDataFile& _DFile)
{
	TList_Vector<uint8> l = _DFile.ReadEntry();
	return std::vector<uint8>(l.GetBasePtr(), l.GetBasePtr() + l.Len());
}
} // namespace

// ---------------------------------------------------------------------------------
// Lookup, codes and measuring
// ---------------------------------------------------------------------------------
TEST(Font, MissingCharactersFallBackInOrderAndAnEmptyFontRefuses)
{
	struct
	{
		std::vector<CCharSpec> m_lChars;
		uint16 m_Expected;
	} lCases[] = {
		{{{'x', 1, 0}, {'*', 2, 0}, {'?', 3, 0}, {'@', 4, 0}}, '@'},
		{{{'x', 1, 0}, {'*', 2, 0}, {'?', 3, 0}}, '?'},
		{{{'x', 1, 0}, {'*', 2, 0}}, '*'},
		{{{'x', 1, 0}, {'y', 2, 0}}, 'x'},
	};
	for (const auto& c : lCases)
	{
		spCRC_Font spFont = MakeFont(c.m_lChars);
		EXPECT_EQ(spFont->GetCharDesc('Q').m_Char, c.m_Expected);
		EXPECT_EQ(spFont->GetCharDesc('x').m_Char, 'x');
	}
	// A byte above 127 is its unsigned code.
	spCRC_Font spFont = MakeFont({{'a', 1, 0}, {0xE9, 7, 0}});
	EXPECT_FLOAT_EQ(spFont->GetWidth(10.0f, "\xE9"), 7.0f);

	spCRC_Font spEmpty = new CRC_Font;
	EXPECT_EQ(MessageOf([&] { spEmpty->GetCharDesc('a'); }), "Font have no characters.");
}

TEST(Font, CodeLengthsAndCopies)
{
	const struct
	{
		const char* m_pText;
		int m_Length;
	} lCases[] = {{"a", 0}, {"\xA7" "A5", 3}, {"\xA7" "aF", 3}, {"\xA7" "C123", 5}, {"\xA7" "c123", 5},
		{"\xA7" "Dx", 3}, {"\xA7" "X010", 5}, {"\xA7" "y005", 5}, {"\xA7" "Z24", 4}, {"\xA7" "z15", 4},
		{"\xA7" "Q", 1}, {"\xA7" "C1", 3} /* the text ends inside the code */};
	for (const auto& c : lCases)
		EXPECT_EQ(GetFormatCodeLength(c.m_pText), c.m_Length) << c.m_pText;
	// 16-bit: the low byte decides the length.
	const wchar lWide[] = {0xA7, 0x0141, '1', 0};
	EXPECT_EQ(GetFormatCodeLength(lWide), 3);

	const std::string Text = "ab" + Code("C123") + "cd" + Code("z15") + "e";
	char lOut[32];
	EXPECT_EQ(CopyFormatCodes(Text.c_str(), lOut, 32), 9);
	EXPECT_EQ(std::string(lOut), Code("C123") + Code("z15"));
	// A code that would leave no room for the terminator ends the copy.
	EXPECT_EQ(CopyFormatCodes(Text.c_str(), lOut, 9), 5);
	EXPECT_EQ(std::string(lOut), Code("C123"));
	lOut[0] = 'q';
	EXPECT_EQ(CopyFormatCodes(Text.c_str(), lOut, 0), 0);
	EXPECT_EQ(lOut[0], 'q');
}

TEST(Font, WidthsHeightsAndFits)
{
	spCRC_Font spFont = MakeFont({{'A', 10, 0}, {' ', 5, 0}, {'-', 5, 0}, {'n', 6, -1}});
	EXPECT_FLOAT_EQ(spFont->GetWidth(10.0f, "AA"), 20.0f);
	EXPECT_FLOAT_EQ(spFont->GetWidth(10.0f, (Code("Z24") + "A").c_str()), 24.0f);
	EXPECT_FLOAT_EQ(spFont->GetWidth(10.0f, (Code("z15") + "A").c_str()), 15.0f);
	// Characters without a glyph still count their advance in widths.
	EXPECT_FLOAT_EQ(spFont->GetWidth(10.0f, "n"), 6.0f);
	EXPECT_FLOAT_EQ(spFont->GetWidthOfFirst(2, "AA"), 0.0f);
	EXPECT_FLOAT_EQ(spFont->GetWidthOfFirst(5, (Code("Z20") + "AA").c_str()), 20.0f);

	EXPECT_FLOAT_EQ(spFont->GetHeight(12.0f, "AA"), 12.0f);
	EXPECT_FLOAT_EQ(spFont->GetHeight(12.0f, (Code("Z05") + "A" + Code("Z03")).c_str()), 5.0f);
	EXPECT_FLOAT_EQ(spFont->GetHeight(10.0f, (Code("Z05") + Code("z20")).c_str()), 20.0f);

	// "AA AA-AA": 10 + 10 + 5 + 10 + 10 + 5 + 10 + 10 at size 10.
	const char* pText = "AA AA-AA";
	const struct
	{
		int m_Max;
		bool m_bWord;
		int m_Fit;
	} lFits[] = {{100, true, 8}, {65, true, 6}, {65, false, 7}, {30, true, 3}, {15, true, 0}, {15, false, 1},
		{0, false, 0}};
	for (const auto& f : lFits)
		EXPECT_EQ(spFont->GetFit(10.0f, pText, f.m_Max, f.m_bWord), f.m_Fit) << f.m_Max << " " << f.m_bWord;
	// A character without a glyph takes no width when fitting.
	EXPECT_EQ(spFont->GetFit(10.0f, "nnnA", 10, false), 4);
	// 16-bit text breaks after "|".
	const wchar lWide[] = {'A', '|', 'A', 'A', 0};
	EXPECT_EQ(spFont->GetFit(10.0f, lWide, 100, false), 2);
	EXPECT_EQ(spFont->GetFit(10.0f, "A|AA", 100, false), 4);
}

// ---------------------------------------------------------------------------------
// XFC
// ---------------------------------------------------------------------------------
namespace
{
class FontFile : public ::testing::Test
{
protected:
	NTextureTest::CContextScope m_Scope;
	NTestSupport::CTempFolder m_Temp;

	// Two characters over a 4 x 4 texture.
	spCRC_Font TwoCharFont(const char* _pTextureName)
	{
		spCRC_Font spFont = MakeFont({{'A', 9, 0}, {0x263A, -3, 0}});
		CRC_FontChar& c = spFont->m_lChars[1];
		c.m_OffsetX = -2;
		c.m_OffsetY = 3;
		c.m_LeftU = 0.25f;
		c.m_TopV = 0.5f;
		c.m_RightU = 0.75f;
		c.m_BottomV = 1.0f;
		c.m_Width = 2.0f;
		c.m_Height = 4.0f;
		spFont->m_OriginalSize = 12.5f;
		spFont->m_TextureName = _pTextureName;
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		spTC->AddTexture(NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int x, int y) {
			return CPixel32(x * 60, y * 60, 0, 255);
		}),
			CTC_TextureProperties(), 1, "GLYPHS");
		spFont->m_spTC = spTC.Get();
		return spFont;
	}
	std::string Write(CRC_Font* _pFont, const char* _pName = "font.xfc")
	{
		const std::string Path = m_Temp.File(_pName);
		CDataFile DFile;
		DFile.Create(Path.c_str());
		_pFont->Write(&DFile);
		DFile.Close();
		return Path;
	}
};
} // namespace

TEST_F(FontFile, TwoCharactersWriteTheEntriesAndReadBackEqual)
{
	spCRC_Font spFont = TwoCharFont("GLYPHS");
	const std::string Path = Write(spFont);

	CDataFile DFile;
	DFile.Open(Path.c_str());
	std::vector<std::string> lNames;
	for (const char* p = DFile.GetNext(); *p; p = DFile.GetNext())
		if (std::string(p).rfind("ULV DATAFILE", 0) != 0) // the data file's own header
			lNames.push_back(p);
	EXPECT_EQ(lNames, (std::vector<std::string>{"IMAGELIST", "CHARDESC", "ORIGINALSIZE", "TEXTURENAME"}));
	DFile.Close();

	DFile.Open(Path.c_str());
	ASSERT_TRUE(DFile.GetNext("IMAGELIST"));
	EXPECT_EQ(DFile.GetEntrySize(), 0);
	EXPECT_TRUE(DFile.HasSubDir());
	ASSERT_TRUE(DFile.GetNext("CHARDESC"));
	EXPECT_EQ(DFile.GetUserData(), 2);
	EXPECT_EQ(DFile.GetUserData2(), 0x0200);
	const std::vector<uint8> lBytes = EntryBytes(DFile);
	ASSERT_EQ(lBytes.size(), 68u);
	// Record 1 at offset 34: offsets -2, 3; u/v 0.25, 0.5, 0.75, 1.0; 2 x 4; texture 0;
	// advance -3; code 0x263A.
	const uint8 lRecord1[34] = {0xFE, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00,
		0x40, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0xFD, 0xFF,
		0x3A, 0x26};
	EXPECT_EQ(std::vector<uint8>(lBytes.begin() + 34, lBytes.end()), std::vector<uint8>(lRecord1, lRecord1 + 34));
	// Record 0: advance 9 at offset 30, code "A" at 32.
	EXPECT_EQ(lBytes[30], 9);
	EXPECT_EQ(lBytes[32], 'A');
	ASSERT_TRUE(DFile.GetNext("ORIGINALSIZE"));
	EXPECT_EQ(EntryBytes(DFile), (std::vector<uint8>{0x00, 0x00, 0x48, 0x41}));
	ASSERT_TRUE(DFile.GetNext("TEXTURENAME"));
	EXPECT_EQ(EntryBytes(DFile), (std::vector<uint8>{6, 0, 0, 0, 'G', 'L', 'Y', 'P', 'H', 'S', ' ', ' '}));
	DFile.Close();

	spCRC_Font spRead = new CRC_Font;
	spRead->ReadFromXFC(CStr(Path.c_str()));
	ASSERT_EQ(spRead->m_lChars.Len(), 2);
	EXPECT_EQ(0, std::memcmp(&spRead->m_lChars[1], &spFont->m_lChars[1], sizeof(CRC_FontChar)));
	EXPECT_FLOAT_EQ(spRead->GetOriginalSize(), 12.5f);
	EXPECT_EQ(spRead->GetCharDesc(0x263A).m_OffsetX, -2);
	ASSERT_TRUE(spRead->m_spTC);
	EXPECT_EQ(dynamic_cast<CTextureContainer_Plain*>(spRead->m_spTC.Get())->GetNumTextures(), 1);
	CTC_TextureProperties Props;
	spRead->m_spTC->GetTextureProperties(0, Props);
	EXPECT_EQ(Props.m_Flags & (CTC_TEXTUREFLAGS_CLAMP_U | CTC_TEXTUREFLAGS_CLAMP_V),
		uint32(CTC_TEXTUREFLAGS_CLAMP_U | CTC_TEXTUREFLAGS_CLAMP_V));
	// The name is not read; drawing uses the container's first texture.
	EXPECT_EQ(spRead->m_TextureName.Len(), 0);
	EXPECT_EQ(spRead->GetDrawTextureID(), spRead->m_spTC->GetTextureID(0));

	// Without a name there is no "TEXTURENAME".
	const std::string Unnamed = Write(TwoCharFont(""), "unnamed.xfc");
	DFile.Open(Unnamed.c_str());
	EXPECT_FALSE(DFile.GetNext("TEXTURENAME"));
	DFile.Close();
}

TEST_F(FontFile, OldRecordsAndDamagedFiles)
{
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddTexture(NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xffffffff); }),
		CTC_TextureProperties(), 1, "G");
	// A font file by hand: the image list, then "CHARDESC" as _Records with the user
	// words given, and "ORIGINALSIZE" when _bSize.
	auto Make = [&](const char* _pName, const std::vector<uint8>& _Records, int _nChars, int _Version, bool _bSize,
					bool _bCharDesc = true, fp32 _Size = 8.0f) {
		const std::string Path = m_Temp.File(_pName);
		CDataFile DFile;
		DFile.Create(Path.c_str());
		DFile.BeginEntry("IMAGELIST");
		DFile.EndEntry(0, 0);
		DFile.BeginSubDir();
		spTC->WriteImageList(&DFile);
		DFile.EndSubDir();
		if (_bCharDesc)
		{
			DFile.BeginEntry("CHARDESC");
			DFile.GetFile()->Write(_Records.data(), mint(_Records.size()));
			DFile.EndEntry(_nChars, _Version);
		}
		if (_bSize)
		{
			DFile.BeginEntry("ORIGINALSIZE");
			DFile.GetFile()->WriteLE(_Size);
			DFile.EndEntry(0, 0);
		}
		DFile.Close();
		return CStr(Path.c_str());
	};
	// Three version-0 records of 32 bytes: advances 1, 2, 3.
	std::vector<uint8> lOld(96, 0);
	for (int i = 0; i < 3; i++)
		lOld[size_t(i) * 32 + 30] = uint8(i + 1);
	spCRC_Font spFont = new CRC_Font;
	spFont->ReadFromXFC(Make("v0.xfc", lOld, 3, 0, false));
	ASSERT_EQ(spFont->m_lChars.Len(), 3);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(spFont->m_lChars[i].m_Char, i);
		EXPECT_EQ(spFont->m_lChars[i].m_Advance, i + 1);
	}
	EXPECT_FLOAT_EQ(spFont->GetOriginalSize(), 1.0f);
	spFont->ReadFromXFC(Make("v0size.xfc", lOld, 3, 0, true));
	EXPECT_FLOAT_EQ(spFont->GetOriginalSize(), 8.0f);

	EXPECT_EQ(MessageOf([&] { spFont->ReadFromXFC(Make("none.xfc", lOld, 3, 0, true, false)); }), "Currupt font-file.");
	EXPECT_EQ(MessageOf([&] { spFont->ReadFromXFC(Make("v3.xfc", lOld, 3, 0x0300, true)); }), "Invalid version 0300");
	// A count the entry cannot hold, and a negative one.
	EXPECT_EQ(MessageOf([&] { spFont->ReadFromXFC(Make("big.xfc", lOld, 4, 0, true)); }), "Currupt font-file.");
	EXPECT_EQ(MessageOf([&] { spFont->ReadFromXFC(Make("neg.xfc", lOld, -1, 0, true)); }), "Currupt font-file.");
	// Every width divides by the original size: one of 0, below 0 or not a number is
	// refused as "Size" is for system fonts.
	// Each file is a seed of the font-file fuzz target.
	const char* const lSeeds[4] = {"orgsize_zero.xfc", "orgsize_negative.xfc", "orgsize_nan.xfc", "orgsize_infinite.xfc"};
	int iSeed = 0;
	for (fp32 Size : {0.0f, -1.0f, NAN, INFINITY})
	{
		const auto Path = Make("size.xfc", lOld, 3, 0, true, true, Size);
		EXPECT_EQ(MessageOf([&] { spFont->ReadFromXFC(Path); }).rfind("Currupt font-file: invalid original size ", 0), 0u) << Size;
		NTestSupport::KeepFuzzSeed("fuzz_XFC", lSeeds[iSeed++], NTestSupport::ReadBytes(std::string(Path.Str())));
	}
	// The characters read before stay.
	EXPECT_EQ(spFont->m_lChars.Len(), 3);
	EXPECT_FLOAT_EQ(spFont->GetOriginalSize(), 8.0f);

	spCRC_Font spNoTC = MakeFont({{'a', 1, 0}});
	CDataFile DFile;
	DFile.Create(m_Temp.File("notc.xfc").c_str());
	EXPECT_EQ(MessageOf([&] { spNoTC->Write(&DFile); }), "No texture container.");
	DFile.Close();
}

TEST_F(FontFile, EveryTruncationIsAClearErrorAndTheSourceStays)
{
	const std::string Path = Write(TwoCharFont("GLYPHS"));
	const std::vector<uint8> lBytes = NTestSupport::ReadBytes(Path);
	ASSERT_GT(lBytes.size(), 100u);
	int nRefused = 0;
	for (size_t n = 0; n < lBytes.size(); n++)
	{
		const std::string Cut = m_Temp.File("cut.xfc");
		NTestSupport::WriteBytes(Cut, std::vector<uint8>(lBytes.begin(), lBytes.begin() + std::ptrdiff_t(n)));
		spCRC_Font spFont = new CRC_Font;
		nRefused += MessageOf([&] { spFont->ReadFromXFC(CStr(Cut.c_str())); }) != "";
	}
	// The tree is at the end of the file: no truncation reads as a font.
	EXPECT_EQ(nRefused, int(lBytes.size()));
	EXPECT_EQ(NTestSupport::ReadBytes(Path), lBytes);
}

// ---------------------------------------------------------------------------------
// Font scripts
// ---------------------------------------------------------------------------------
namespace
{
class FontScript : public ::testing::Test
{
protected:
	NTextureTest::CContextScope m_Scope;
	NTestSupport::CTempFolder m_Temp;

	void SetUp() override
	{
		for (const char* pName : {"sheet.tga", "other.tga"})
			NTextureTest::MakeImage(128, 64, IMAGE_FORMAT_RGBA32, [](int x, int) { return CPixel32(x, 0, 0, 255); })
				->Write(CRct(0, 0, 0, 0), m_Temp.File(pName).c_str());
	}
	CStr Script(const std::string& _Text)
	{
		const std::string Path = m_Temp.File("font.txt");
		NTestSupport::WriteFile(Path, _Text);
		return CStr(Path.c_str());
	}
};
} // namespace

TEST_F(FontScript, RowsTablesAndTheCoordinatePass)
{
	spCRC_Font spFont = new CRC_Font;
	spFont->ReadFromScript(Script(R"(; a comment line
$, "SHEET", "sheet.tga"
  width, 16 \\ the cell
HEIGHT, 8
SPACING, 0x10
ROW, 4, 8, 16.5, 65, 3
CHARPOS, 66, -1, 40
CHARSIZE, 67, 8, 4, 9
CHARTAB_WIDTH, 65, 2, 10, 11
TEXTURENAME, Glyphs, one
ORGSIZE, 12.5
)"));
	ASSERT_EQ(spFont->m_lChars.Len(), 256);
	EXPECT_STREQ(spFont->m_TextureName.Str(), " Glyphs, one");
	EXPECT_FLOAT_EQ(spFont->GetOriginalSize(), 12.5f);
	const CRC_FontChar& A = spFont->GetCharDesc('A');
	const CRC_FontChar& B = spFont->GetCharDesc('B');
	const CRC_FontChar& C = spFont->GetCharDesc('C');
	EXPECT_EQ(A.m_Char, 'A');
	EXPECT_EQ(A.m_iTexture, 0);
	EXPECT_EQ(A.m_Advance, 16);
	EXPECT_FLOAT_EQ(A.m_LeftU, 4.0f / 128.0f);
	EXPECT_FLOAT_EQ(A.m_TopV, 8.0f / 64.0f);
	EXPECT_FLOAT_EQ(A.m_Width, 10.0f);
	EXPECT_FLOAT_EQ(A.m_RightU, (4.0f + 10.0f) / 128.0f);
	EXPECT_FLOAT_EQ(A.m_BottomV, (8.0f + 8.0f) / 64.0f);
	EXPECT_FLOAT_EQ(B.m_LeftU, 20.5f / 128.0f);
	EXPECT_FLOAT_EQ(B.m_TopV, 40.0f / 64.0f);
	EXPECT_FLOAT_EQ(C.m_LeftU, 37.0f / 128.0f);
	EXPECT_FLOAT_EQ(C.m_Width, 8.0f);
	EXPECT_EQ(C.m_Advance, 9);
	// A character never mentioned has no glyph and no width.
	EXPECT_EQ(spFont->GetCharDesc('z').m_iTexture, -1);
	EXPECT_EQ(spFont->GetCharDesc('z').m_Advance, 0);
	EXPECT_FLOAT_EQ(spFont->GetWidth(12.5f, "z"), 0.0f);
}

TEST_F(FontScript, EveryTruncationReadsOrIsAClearError)
{
	const std::string Text = R"($, "SHEET", "sheet.tga"
WIDTH, 16
HEIGHT, 8
SPACING, 9
ROW, 4, 8, 16.5, 65, 3
CHARTAB_X, 97, 3, 1, 2, 3
TEXTURE, NAME=B; PATH=other.tga;
ORGSIZE, 12.5
)";
	for (size_t n = 0; n <= Text.size(); n++)
	{
		spCRC_Font spFont = new CRC_Font;
		const std::string Message = MessageOf([&] { spFont->ReadFromScript(Script(Text.substr(0, n))); });
		if (Message.empty())
		{
			EXPECT_EQ(spFont->m_lChars.Len(), 256) << n;
		}
	}
	EXPECT_TRUE(NTestSupport::ReadBytes(m_Temp.File("sheet.tga")).size() > 0);
}

TEST_F(FontScript, Refusals)
{
	const struct
	{
		const char* m_pScript;
		const char* m_pMessage;
	} lCases[] = {
		{"TEXTURENR, 0\n", "Invalid texture nr. (0)"},
		{"$, \"A\", \"sheet.tga\"\nTEXTURENR, 1\n", "Invalid texture nr. (1)"},
		{"$, \"A\", \"sheet.tga\"\n$, \"B\", \"other.tga\"\n", "Sorry, but fonts can only have a sole texture nowdays."},
		{"$, \"A\", \"sheet.tga\"\nTEXTURE, NAME=B; PATH=other.tga;\n", "Sorry, but fonts can only have a sole texture nowdays."},
		{"width, 3\nKERNING, 1\n", "Invalid command: 'KERNING'"},
		{"ORGSIZE, 0\n", "Invalid ORGSIZE 0.000000"},
		{"ORGSIZE, -2.5\n", "Invalid ORGSIZE -2.500000"},
	};
	for (const auto& c : lCases)
	{
		spCRC_Font spFont = new CRC_Font;
		EXPECT_EQ(MessageOf([&] { spFont->ReadFromScript(Script(c.m_pScript)); }), c.m_pMessage) << c.m_pScript;
	}
	// A character outside 0-255 is refused by the list.
	spCRC_Font spFont = new CRC_Font;
	EXPECT_NE(MessageOf([&] { spFont->ReadFromScript(Script("CHARSIZE, 256, 1, 1, 1\n")); }), "");
}

// ---------------------------------------------------------------------------------
// System fonts
// ---------------------------------------------------------------------------------
namespace
{
// The synthetic rasteriser, remembering what the font was made from.
class CRecordingRasterizer : public CFontRasterizer_Synthetic
{
public:
	CParams m_Last;
	bool CreateFont(const CParams& _Params) override
	{
		m_Last = _Params;
		return CFontRasterizer_Synthetic::CreateFont(_Params);
	}
};

class SystemFont : public ::testing::Test
{
protected:
	NTextureTest::CContextScope m_Scope;
	NTestSupport::CTempFolder m_Temp;
	CRecordingRasterizer m_Rasterizer;

	void TearDown() override { CRC_Font::SetRasterizerOverride(nullptr); }
	CStr Definition(const std::string& _Keys)
	{
		const std::string Path = m_Temp.File("font.def");
		NTestSupport::WriteFile(Path, _Keys);
		return CStr(Path.c_str());
	}
	// 168 characters after the fixed 32: 200 in all.
	static std::string Chars168()
	{
		std::string s;
		for (int i = 0; i < 168; i++)
			s += char(0x41 + i % 26);
		return s;
	}
};
} // namespace

TEST_F(SystemFont, FixedCellsFillRowsOfTwentyOne)
{
	spCRC_Font spFont = new CRC_Font;
	spFont->ReadFromScriptWin32(Definition("FontName=Synthetic\nHeight=20\nWidth=10\nPitch=Fixed\nChars=" +
										   Chars168() + "\nOutputTextureName=GLYPHS\nSize=2\n"));
	ASSERT_EQ(spFont->m_lChars.Len(), 200);
	CImage Desc;
	int nMipmaps = 0;
	spFont->m_spTC->GetTextureDesc(0, &Desc, nMipmaps);
	EXPECT_EQ(Desc.GetWidth(), 256);
	EXPECT_EQ(Desc.GetHeight(), 256);
	EXPECT_STREQ(spFont->m_TextureName.Str(), "GLYPHS");
	EXPECT_EQ(spFont->m_TextureID, spFont->m_spTC->GetTextureID(0));
	EXPECT_FLOAT_EQ(spFont->GetOriginalSize(), 10.0f);
	for (int i = 0; i < 21; i++)
	{
		const CRC_FontChar& c = spFont->m_lChars[i];
		EXPECT_FLOAT_EQ(c.m_LeftU * 256.0f, fp32(1 + 12 * i)) << i;
		EXPECT_FLOAT_EQ(c.m_TopV * 256.0f, 1.0f);
		EXPECT_FLOAT_EQ(c.m_Width, 10.0f);
		EXPECT_FLOAT_EQ(c.m_Height, 20.0f);
		EXPECT_EQ(c.m_Advance, 10);
	}
	EXPECT_EQ(spFont->m_lChars[0].m_Char, ' ');
	EXPECT_EQ(spFont->m_lChars[32].m_Char, 'A');
	// Row 10 (the last) starts at y = 1 + 9 x 22.
	EXPECT_FLOAT_EQ(spFont->m_lChars[189].m_TopV * 256.0f, 199.0f);
	EXPECT_FLOAT_EQ(spFont->m_lChars[189].m_LeftU * 256.0f, 1.0f);
	// A synthetic "A" has ink inside its cell; the space has none.
	CImage* pImage = spFont->m_spTC->GetTexture(0, 0);
	ASSERT_TRUE(pImage);
	const CRC_FontChar& A = spFont->m_lChars[32];
	const int ax = int(A.m_LeftU * 256.0f), ay = int(A.m_TopV * 256.0f);
	EXPECT_EQ(NTextureTest::PixelOf(pImage, ax + 5, ay + 10).GetA(), 255);
	EXPECT_EQ(NTextureTest::PixelOf(pImage, 5, 10).GetA(), 0);
}

TEST_F(SystemFont, OutlinesCharacterSetsAndLimits)
{
	spCRC_Font spFont = new CRC_Font;
	spFont->ReadFromScriptWin32(
		Definition("FontName=Synthetic\nHeight=20\nPitch=Fixed\nOutline=1\nCharSet=hEwBrEw\n"));
	ASSERT_EQ(spFont->m_lChars.Len(), 32);
	// The widest synthetic extent of 32-63 is 10 + 2; every cell is 2 larger.
	EXPECT_FLOAT_EQ(spFont->m_lChars[0].m_Width, 14.0f);
	EXPECT_FLOAT_EQ(spFont->m_lChars[0].m_Height, 22.0f);
	CImage* pImage = spFont->m_spTC->GetTexture(0, 0);
	ASSERT_TRUE(pImage);
	for (int y = 0; y < pImage->GetHeight(); y++)
		for (int x = 0; x < pImage->GetWidth(); x++)
			ASSERT_EQ(NTextureTest::PixelOf(pImage, x, y).GetA(), 0) << x << "," << y;

	CRC_Font::SetRasterizerOverride(&m_Rasterizer);
	const struct
	{
		const char* m_pSet;
		int m_Value;
	} lSets[] = {{"Hewbrew", 0}, {"HEWBREW", 0}, {"Greek", 161}, {"eastern europe", 238}, {"Klingon", 0}, {"Dos", 255}};
	for (const auto& s : lSets)
	{
		spFont->ReadFromScriptWin32(Definition(std::string("Height=12\nCharSet=") + s.m_pSet + "\n"));
		EXPECT_EQ(m_Rasterizer.m_Last.m_CharSet, s.m_Value) << s.m_pSet;
	}
	EXPECT_EQ(m_Rasterizer.m_Last.m_Pitch, 0);
	spFont->ReadFromScriptWin32(Definition("Height=12\nPitch=14\nWeight=700\nItalic=1\n"));
	EXPECT_EQ(m_Rasterizer.m_Last.m_Pitch, 1);
	EXPECT_EQ(m_Rasterizer.m_Last.m_Weight, 700);
	EXPECT_TRUE(m_Rasterizer.m_Last.m_bItalic);
	EXPECT_FLOAT_EQ(spFont->m_lChars[5].m_Width, 14.0f); // a number is a fixed cell width

	// A cell wider than the largest texture: given, or made by spacing factors far past
	// any width (fixed and measured cells), or by the largest whole number.
	for (const char* pScript : {"Height=12\nPitch=Fixed\nWidth=5000\n", "Height=12\nPitch=Fixed\nCharSpace=1999999999999.1\n",
			 "FontName=Synthetic\nHeight=12\nPitch=Variable\nCharSpace=1e38\nCharSpaceAdd=1e38\n",
			 "Height=12\nPitch=Variable\nCharSpaceAdd=inf\n", "Height=-2147483648\n"})
		EXPECT_EQ(MessageOf([&] { spFont->ReadFromScriptWin32(Definition(pScript)); }),
			"Font does not fit on a 4096x4096 texture.")
			<< pScript;
	// An offset far past any cell only moves the glyphs.
	spFont->ReadFromScriptWin32(Definition("FontName=Synthetic\nHeight=12\nOffsetY=1e30\nSize=1e-30\n"));
	EXPECT_EQ(spFont->m_lChars.Len(), 32);
}

TEST_F(SystemFont, VariableCellsMeasureInkAndRepeatedCharactersStay)
{
	spCRC_Font spFont = new CRC_Font;
	// "Chars" repeats "A" (65 is not among 32-63) and "0" (48 is).
	spFont->ReadFromScriptWin32(Definition("FontName=Synthetic\nHeight=20\nPitch=Variable\nChars=A0A\nCharSpaceAdd=2\n"));
	ASSERT_EQ(spFont->m_lChars.Len(), 35);
	int nZero = 0;
	for (int i = 0; i < spFont->m_lChars.Len(); i++)
		nZero += spFont->m_lChars[i].m_Char == '0';
	EXPECT_EQ(nZero, 2);
	// Ink rows 4 to 17 of 20: the glyph cell is 14 high. "A" (65 mod 3 = 2) is 12 wide
	// with ink to column 10: 11 + 2 = 13 exceeds 12.
	const CRC_FontChar& A = spFont->GetCharDesc('A');
	EXPECT_FLOAT_EQ(A.m_Height, 14.0f);
	EXPECT_FLOAT_EQ(A.m_Width, 13.0f);
	// The space has no ink: w = 1, 1 + 2 = 3 does not exceed its 10 + 2 % 3 = 12.
	EXPECT_FLOAT_EQ(spFont->GetCharDesc(' ').m_Width, 12.0f);
}

TEST_F(SystemFont, DejaVuSansGivesInkInEveryGlyphCell)
{
	const CStr Folder = CFontRasterizer_FreeType::DefaultFolder();
	if (!CFontRasterizer_FreeType::FindFace(Folder, "DejaVu Sans", 400, false).Len())
		GTEST_SKIP() << "no DejaVu Sans in " << Folder.Str();
	EXPECT_TRUE(CFontRasterizer_FreeType::FindFace(Folder, "dejavusans", 700, false).Find("Bold") >= 0);
	spCRC_Font spFont = new CRC_Font;
	spFont->ReadFromScriptWin32(Definition("FontName=DejaVu Sans\nHeight=16\nAntialias=1\nChars=ABCxyz\n"));
	ASSERT_EQ(spFont->m_lChars.Len(), 38);
	CImage* pImage = spFont->m_spTC->GetTexture(0, 0);
	ASSERT_TRUE(pImage);
	const int W = pImage->GetWidth(), H = pImage->GetHeight();
	for (int i = 1; i < spFont->m_lChars.Len(); i++) // all but the space
	{
		const CRC_FontChar& c = spFont->m_lChars[i];
		const int x0 = int(c.m_LeftU * fp32(W) + 0.5f), y0 = int(c.m_TopV * fp32(H) + 0.5f);
		int Ink = 0;
		for (int y = y0; y < y0 + int(c.m_Height); y++)
			for (int x = x0; x < x0 + int(c.m_Width); x++)
				Ink += NTextureTest::PixelOf(pImage, x, y).GetA() > 0;
		EXPECT_GT(Ink, 0) << "character " << int(c.m_Char);
	}
}

namespace
{
// The coverage drawn for one character at (4, 4) on a 64 x 64 canvas.
std::vector<uint8> DrawOne(CFontRasterizer& _R, wchar _Char)
{
	_R.FillBlack(64, 64);
	_R.DrawChar(4, 4, _Char);
	std::vector<uint8> l(64 * 64);
	for (int y = 0; y < 64; y++)
		for (int x = 0; x < 64; x++)
			l[size_t(y * 64 + x)] = uint8(_R.GetPixel(x, y));
	return l;
}

// The mean column of the ink in rows [_y0, _y1) of a 64 x 64 coverage.
fp64 InkColumn(const std::vector<uint8>& _l, int _y0, int _y1)
{
	fp64 Sum = 0.0, n = 0.0;
	for (int y = _y0; y < _y1; y++)
		for (int x = 0; x < 64; x++)
			if (_l[size_t(y * 64 + x)])
				Sum += x, n += 1.0;
	return n > 0.0 ? Sum / n : -1.0;
}
} // namespace

TEST(FontFreeType, FacesAreChosenByNameWeightAndSlant)
{
	const CStr Folder = CFontRasterizer_FreeType::DefaultFolder();
	if (!CFontRasterizer_FreeType::FindFace(Folder, "DejaVu Sans", 400, false).Len())
		GTEST_SKIP() << "no DejaVu Sans in " << Folder.Str();
	auto Leaf = [&](const char* _pFace, int _Weight, bool _bItalic) {
		return std::filesystem::path(CFontRasterizer_FreeType::FindFace(Folder, _pFace, _Weight, _bItalic).Str())
			.filename()
			.string();
	};
	EXPECT_EQ(Leaf("DejaVu Sans", 400, false), "DejaVuSans.ttf");
	EXPECT_EQ(Leaf("DejaVu Sans", 700, true), "DejaVuSans-BoldOblique.ttf");
	EXPECT_EQ(Leaf("dejavu sans", 400, true), "DejaVuSans-Oblique.ttf");
	EXPECT_EQ(Leaf("DejaVu Serif", 800, true), "DejaVuSerif-BoldItalic.ttf");
	EXPECT_EQ(Leaf("DejaVu Serif", 400, true), "DejaVuSerif-Italic.ttf");
	EXPECT_EQ(Leaf("DejaVu Sans Mono", 599, false), "DejaVuSansMono.ttf");

	// Neither a slanted nor a bold file: the plain face is taken.
	NTestSupport::CTempFolder Temp;
	std::filesystem::copy_file(std::string(Folder.Str()) + "/DejaVuSans.ttf", Temp / "DejaVuSans.ttf");
	const CStr TempFolder(Temp.m_Path.c_str());
	EXPECT_EQ(std::string(CFontRasterizer_FreeType::FindFace(TempFolder, "DejaVu Sans", 700, true).Str()),
		Temp / "DejaVuSans.ttf");
	// No such face, no such folder.
	EXPECT_EQ(CFontRasterizer_FreeType::FindFace(TempFolder, "Nothing Like It", 400, false).Len(), 0);
	EXPECT_EQ(CFontRasterizer_FreeType::FindFace(CStr((Temp / "absent").c_str()), "DejaVu Sans", 400, false).Len(), 0);
}

TEST(FontFreeType, MonochromeItalicShearAndTheFallbacks)
{
	const CStr Folder = CFontRasterizer_FreeType::DefaultFolder();
	if (!CFontRasterizer_FreeType::FindFace(Folder, "DejaVu Sans", 400, false).Len())
		GTEST_SKIP() << "no DejaVu Sans in " << Folder.Str();
	NTestSupport::CTempFolder Temp;
	std::filesystem::copy_file(std::string(Folder.Str()) + "/DejaVuSans.ttf", Temp / "DejaVuSans.ttf");
	NTestSupport::CLogCapture Log;

	// Before a font is made nothing is measured or drawn, by either rasteriser.
	CFontRasterizer_FreeType R(CStr(Temp.m_Path.c_str()));
	int w = -1, h = -1;
	EXPECT_FALSE(R.MeasureChar('l', w, h));
	EXPECT_EQ(DrawOne(R, 'l'), std::vector<uint8>(64 * 64, 0));
	CFontRasterizer_Synthetic Synthetic;
	EXPECT_FALSE(Synthetic.MeasureChar('l', w, h));
	EXPECT_EQ(DrawOne(Synthetic, 'l'), std::vector<uint8>(64 * 64, 0));

	// Without antialiasing every pixel is fully covered or not at all.
	CFontRasterizer::CParams P;
	P.m_Height = 32;
	P.m_FaceName = "DejaVu Sans";
	ASSERT_TRUE(R.CreateFont(P));
	ASSERT_TRUE(R.MeasureChar('l', w, h));
	const std::vector<uint8> Upright = DrawOne(R, 'l');
	int nInk = 0;
	for (uint8 v : Upright)
	{
		EXPECT_TRUE(v == 0 || v == 255) << int(v);
		nInk += v != 0;
	}
	EXPECT_GT(nInk, 20);
	// The upright stroke of "l" stands straight.
	EXPECT_NEAR(InkColumn(Upright, 0, 20), InkColumn(Upright, 20, 64), 1.0);
	// Drawn up and left of the canvas, only the part on it is kept; outside, the canvas
	// reads 0.
	R.FillBlack(64, 64);
	R.DrawChar(-6, -6, 'l');
	for (int y = 0; y < 54; y++)
		for (int x = 0; x < 54; x++)
			ASSERT_EQ(uint8(R.GetPixel(x, y)), Upright[size_t((y + 10) * 64 + x + 10)]) << x << "," << y;
	EXPECT_EQ(R.GetPixel(-1, 5), 0u);
	EXPECT_EQ(R.GetPixel(5, -1), 0u);
	EXPECT_EQ(R.GetPixel(64, 5), 0u);
	EXPECT_EQ(R.GetPixel(5, 64), 0u);

	// An italic font from a folder without a slanted file is the plain face sheared:
	// the top of the stroke leans right of its foot.
	P.m_bItalic = true;
	ASSERT_TRUE(R.CreateFont(P));
	const std::vector<uint8> Slanted = DrawOne(R, 'l');
	EXPECT_GT(InkColumn(Slanted, 0, 20), InkColumn(Slanted, 20, 64) + 2.0);

	// An unknown face falls back to DejaVu Sans, with a line in the log.
	P.m_bItalic = false;
	P.m_FaceName = "No Such Face";
	Log.Clear();
	ASSERT_TRUE(R.CreateFont(P));
	EXPECT_TRUE(Log.HasPart("No face 'No Such Face' in " + Temp.m_Path + ", using '" + (Temp / "DejaVuSans.ttf") + "'."));
	EXPECT_EQ(DrawOne(R, 'l'), Upright);

	// A folder with nothing to fall back on, and a file FreeType cannot read, make no font.
	NTestSupport::CTempFolder Empty;
	CFontRasterizer_FreeType E(CStr(Empty.m_Path.c_str()));
	Log.Clear();
	EXPECT_FALSE(E.CreateFont(P));
	EXPECT_TRUE(Log.HasPart("No face 'No Such Face' in " + Empty.m_Path + ", using 'nothing'."));
	EXPECT_FALSE(E.MeasureChar('l', w, h));
	NTestSupport::WriteFile(Empty / "Broken.ttf", "not a font");
	P.m_FaceName = "Broken";
	Log.Clear();
	EXPECT_FALSE(E.CreateFont(P));
	EXPECT_TRUE(Log.HasPart("Unable to read " + (Empty / "Broken.ttf")));
	EXPECT_FALSE(E.MeasureChar('l', w, h));
}

// ---------------------------------------------------------------------------------
// Text geometry
// ---------------------------------------------------------------------------------
namespace
{
// Glyph "A": 10 x 10 at offset (0, 0), u 0.0-0.5, v 0.0-1.0, advance 10; "n" has none.
spCRC_Font GeometryFont()
{
	spCRC_Font spFont = MakeFont({{'A', 10, 0}, {'n', 10, -1}});
	CRC_FontChar& A = spFont->m_lChars[0];
	A.m_RightU = 0.5f;
	A.m_BottomV = 1.0f;
	return spFont;
}

struct CGeometry
{
	std::vector<CVec3Dfp32> m_lV = std::vector<CVec3Dfp32>(2048);
	std::vector<CVec2Dfp32> m_lTV = std::vector<CVec2Dfp32>(2048);
	std::vector<CPixel32> m_lCol = std::vector<CPixel32>(2048);
	std::vector<uint16> m_lI = std::vector<uint16>(3072);
	int m_nTriangles = 0;

	// The text on the plane x right, y down from the origin (0, 0, 5), size 10.
	CGeometry(CRC_Font* _pFont, const std::string& _Text, CPixel32 _Color = 0xffffffff,
		CVec2Dfp32 _ClipMin = CVec2Dfp32(-1000, -1000), CVec2Dfp32 _ClipMax = CVec2Dfp32(1000, 1000))
	{
		m_nTriangles = _pFont->BuildGeometry(2048, m_lV.data(), m_lTV.data(), m_lCol.data(), m_lI.data(), _Color,
			CVec3Dfp32(0, 0, 5), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), _Text.c_str(), CVec2Dfp32(10, 10), _ClipMin,
			_ClipMax);
	}
	fp32 X(int _iQuad, int _iCorner) const { return m_lV[size_t(4 * _iQuad + _iCorner)].k[0]; }
	fp32 Y(int _iQuad, int _iCorner) const { return m_lV[size_t(4 * _iQuad + _iCorner)].k[1]; }
};
} // namespace

TEST(FontGeometry, QuadsIndicesClippingAndCodes)
{
	spCRC_Font spFont = GeometryFont();
	{
		const CGeometry G(spFont, "AnA");
		ASSERT_EQ(G.m_nTriangles, 4); // "n" neither draws nor advances
		EXPECT_FLOAT_EQ(G.X(1, 0), 10.0f);
		// Corners top-left, top-right, bottom-right, bottom-left; z from the origin.
		EXPECT_FLOAT_EQ(G.X(0, 1), 10.0f);
		EXPECT_FLOAT_EQ(G.Y(0, 2), 10.0f);
		EXPECT_FLOAT_EQ(G.X(0, 3), 0.0f);
		EXPECT_FLOAT_EQ(G.m_lV[0].k[2], 5.0f);
		EXPECT_FLOAT_EQ(G.m_lTV[1].k[0], 0.5f);
		EXPECT_FLOAT_EQ(G.m_lTV[2].k[1], 1.0f);
		EXPECT_EQ(std::vector<uint16>(G.m_lI.begin(), G.m_lI.begin() + 12),
			(std::vector<uint16>{0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6}));
	}
	{
		// Cut at the left clip edge: x 4-10, u from 0.2.
		const CGeometry G(spFont, "A", 0xffffffff, CVec2Dfp32(4, -1000), CVec2Dfp32(1000, 1000));
		ASSERT_EQ(G.m_nTriangles, 2);
		EXPECT_FLOAT_EQ(G.X(0, 0), 4.0f);
		EXPECT_FLOAT_EQ(G.X(0, 1), 10.0f);
		EXPECT_FLOAT_EQ(G.m_lTV[0].k[0], 0.2f);
		EXPECT_FLOAT_EQ(G.m_lTV[1].k[0], 0.5f);
	}
	{
		// The glyph whose advance passes the clip maximum is the last laid out; one
		// wholly beyond the minimum is dropped but advances.
		const CGeometry G(spFont, "AAAAA", 0xffffffff, CVec2Dfp32(11, -1000), CVec2Dfp32(25, 1000));
		ASSERT_EQ(G.m_nTriangles, 4);
		EXPECT_FLOAT_EQ(G.X(0, 0), 11.0f);
		EXPECT_FLOAT_EQ(G.X(1, 1), 25.0f);
	}
	{
		const CGeometry G(spFont, Code("cfff") + "A" + Code("C0f0") + Code("A8") + "A" + Code("D0") + "A", 0xffffffff);
		ASSERT_EQ(G.m_nTriangles, 6);
		EXPECT_EQ(uint32(G.m_lCol[0]), 0xfefefefeu);
		EXPECT_EQ(uint32(G.m_lCol[4]), 0x8800ff00u);
		EXPECT_EQ(uint32(G.m_lCol[8]), 0xffffffffu);
	}
	{
		const CGeometry G(spFont, Code("Y005") + "A" + Code("Y007") + Code("X100") + "A");
		ASSERT_EQ(G.m_nTriangles, 4);
		EXPECT_FLOAT_EQ(G.Y(0, 0), 5.0f);
		EXPECT_FLOAT_EQ(G.Y(1, 0), 12.0f);
		EXPECT_FLOAT_EQ(G.X(1, 0), 100.0f);
	}
	{
		// Size codes scale the quads.
		const CGeometry G(spFont, Code("Z20") + "A" + Code("z05") + "A");
		EXPECT_FLOAT_EQ(G.X(0, 1), 20.0f);
		EXPECT_FLOAT_EQ(G.X(1, 1) - G.X(1, 0), 5.0f);
	}
	// Too little room, and an empty text, write nothing.
	std::vector<CVec3Dfp32> lV(4);
	std::vector<CVec2Dfp32> lTV(4);
	std::vector<CPixel32> lCol(4);
	std::vector<uint16> lI(6);
	EXPECT_EQ(spFont->BuildGeometry(7, lV.data(), lTV.data(), lCol.data(), lI.data(), 0xffffffff, CVec3Dfp32(0, 0, 0),
				  CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), "AA", CVec2Dfp32(10, 10), CVec2Dfp32(0, 0),
				  CVec2Dfp32(100, 100)),
		0);
	EXPECT_EQ(spFont->BuildGeometry(8, lV.data(), lTV.data(), lCol.data(), lI.data(), 0xffffffff, CVec3Dfp32(0, 0, 0),
				  CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), "", CVec2Dfp32(10, 10), CVec2Dfp32(0, 0), CVec2Dfp32(100, 100)),
		0);
}

TEST(FontGeometry, DrawingAtOnceTakesAtMost512Characters)
{
	NTestSupport::CRenderEnv Env;
	TPtr<NTestSupport::CRecordingRC> spRC = new NTestSupport::CRecordingRC;
	spRC->Create(nullptr, nullptr);
	CRC_Viewport VP;
	spRC->BeginScene(&VP);
	spCRC_Font spFont = GeometryFont();
	spFont->m_TextureID = 77;
	auto Draws = [&](const std::string& _Text) {
		spRC->ClearCalls();
		spFont->Render(spRC, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), _Text.c_str(),
			CVec2Dfp32(10, 10), 0xffffffff, CVec2Dfp32(-1e9f, -1e9f), CVec2Dfp32(1e9f, 1e9f));
		return spRC->Calls("Render_IndexedTriangles");
	};
	// An 8-bit text is cut to 511 characters; 16-bit texts over 512 draw nothing.
	std::vector<NTestSupport::CRCCall> l = Draws(std::string(600, 'A'));
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_lIndices.size(), 511u * 6u);
	EXPECT_EQ(l[0].m_Attrib.m_TextureID[0], 77);
	std::vector<wchar> lWide(514, 'A');
	lWide[513] = 0;
	spRC->ClearCalls();
	spFont->Render(spRC, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), lWide.data(),
		CVec2Dfp32(10, 10), 0xffffffff, CVec2Dfp32(-1e9f, -1e9f), CVec2Dfp32(1e9f, 1e9f));
	EXPECT_TRUE(spRC->Calls("Render_IndexedTriangles").empty());
	lWide[512] = 0;
	spFont->Render(spRC, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), lWide.data(),
		CVec2Dfp32(10, 10), 0xffffffff, CVec2Dfp32(-1e9f, -1e9f), CVec2Dfp32(1e9f, 1e9f));
	l = spRC->Calls("Render_IndexedTriangles");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_lIndices.size(), 512u * 6u);
	// The attribute state is given back.
	EXPECT_EQ(spRC->GetAttrib().m_TextureID[0], 0);
}

TEST(FontGeometry, RenderToVBFillsARecordFromTheFrameHeap)
{
	spCRC_Font spFont = GeometryFont();
	spFont->m_TextureID = 12;
	TPtr<CXR_VBManager> spVBM = new CXR_VBManager;
	spVBM->Create(64 * 1024, 64);
	spVBM->Begin(nullptr);
	CXR_VertexBuffer* pVB = spVBM->Alloc_VB();
	ASSERT_TRUE(pVB);
	pVB->m_pAttrib = spVBM->Alloc_Attrib();
	ASSERT_TRUE(pVB->m_pAttrib);
	const int Avail = spVBM->GetAvail();
	ASSERT_TRUE(spFont->RenderToVB(spVBM, pVB, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), "AnA",
		CVec2Dfp32(10, 10), 0xffffffff, CVec2Dfp32(-100, -100), CVec2Dfp32(100, 100)));
	EXPECT_EQ(pVB->m_PrimType, CRC_PRIMTYPE_TRIANGLELIST);
	EXPECT_EQ(pVB->m_nPrim, 4);
	EXPECT_EQ(pVB->m_nV, 8);
	EXPECT_EQ(pVB->m_nTVComp[0], 2);
	ASSERT_TRUE(pVB->m_pV && pVB->m_pTV[0] && pVB->m_pCol);
	EXPECT_FLOAT_EQ(pVB->m_pV[4].k[0], 10.0f);
	EXPECT_EQ(pVB->m_pAttrib->m_TextureID[0], 12);
	// Room for three characters was taken from the heap: 4 vertices, coordinates and
	// colours and 6 indices a character.
	EXPECT_LE(spVBM->GetAvail(), Avail - 3 * (4 * 12 + 4 * 8 + 4 * 4 + 6 * 2));

	// Empty, too long, and a heap without room: false.
	EXPECT_FALSE(spFont->RenderToVB(spVBM, pVB, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), "",
		CVec2Dfp32(10, 10), 0xffffffff, CVec2Dfp32(-100, -100), CVec2Dfp32(100, 100)));
	std::vector<wchar> lLong(514, 'A');
	lLong[513] = 0;
	EXPECT_FALSE(spFont->RenderToVB(spVBM, pVB, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0),
		lLong.data(), CVec2Dfp32(10, 10), 0xffffffff, CVec2Dfp32(-100, -100), CVec2Dfp32(100, 100)));
	TPtr<CXR_VBManager> spSmall = new CXR_VBManager;
	spSmall->Create(256, 8);
	spSmall->Begin(nullptr);
	EXPECT_FALSE(spFont->RenderToVB(spSmall, pVB, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0),
		"AAAAAAAA", CVec2Dfp32(10, 10), 0xffffffff, CVec2Dfp32(-100, -100), CVec2Dfp32(100, 100)));
}
