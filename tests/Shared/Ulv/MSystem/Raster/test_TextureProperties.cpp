// Texture properties: the stored record (golden bytes, the old version, truncations),
// registry keys in and out, and the text forms of the fields.
#include "Raster/MTexture.h"

#include "MFile.h"
#include "Misc/MRegistry.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
// Sets a nonzero value in each field of the stored record, so a field that a read or write skips
// stands out against the zeroes of a new object.
CTC_TextureProperties MakeFull()
{
	CTC_TextureProperties Prop;
	// The four bytes all differ, so the golden bytes 85 56 34 12 also fix the byte order: lowest
	// byte first.
	Prop.m_Flags = 0x12345685;
	Prop.m_MagFilter = 2;
	Prop.m_MinFilter = 3;
	Prop.m_MIPFilter = 1;
	Prop.m_MIPMapLODBias = 0xfe;
	Prop.m_Anisotropy = 8;
	Prop.m_PicMip = 2;
	Prop.m_Spare0 = 0xa1;
	Prop.m_Spare1 = 0xb2;
	Prop.m_Spare2 = 0xc3d4e5f6;
	return Prop;
}

// The stored form of MakeFull().
const std::vector<uint8> g_Golden0102 = {
	0x02, 0x01,             // version 0x0102
	0x85, 0x56, 0x34, 0x12, // flags
	2, 3, 1, 0xfe, 8, 2,    // mag, min, mip filter, lod bias, anisotropy, picmip
	0xa1, 0xb2,             // spare bytes
	0xf6, 0xe5, 0xd4, 0xc3, // spare word
};

// A version 0x0101 record: flags byte 5, then mag, min, mip, lod, aniso, picmip, spare.
const std::vector<uint8> g_Golden0101 = {0x01, 0x01, 5, 1, 2, 2, 3, 4, 1, 0x77};

// Writes the record through a file opened on a memory list. The bytes are copied out after Close,
// so the result does not depend on the local list.
std::vector<uint8> WriteBytes(const CTC_TextureProperties& _Prop)
{
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	_Prop.Write(&File);
	File.Close();
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

// Reads _Bytes into _Prop; returns the exception message ("" when none).
std::string ReadBytes(CTC_TextureProperties& _Prop, std::vector<uint8> _Bytes)
{
	CCFile File;
	// An empty vector may return a null data pointer. Dummy gives the file a valid address to go
	// with the length 0.
	uint8 Dummy = 0;
	File.Open(_Bytes.empty() ? &Dummy : _Bytes.data(), int(_Bytes.size()), int(_Bytes.size()));
	return MessageOf([&] { _Prop.Read(&File); });
}

// The pair becomes the name and value of the node itself, not of a child, because Parse_XRG looks
// at one key at a time.
spCRegistry MakeKey(const char* _pName, const char* _pValue)
{
	spCRegistry spKey = new CRegistry_Dynamic;
	spKey->SetThisKey(_pName, _pValue);
	return spKey;
}
} // namespace

TEST(TextureProperties, ConstructorZeroesEveryField)
{
	// Two version bytes and 16 zero bytes: the version is written even when all fields hold their
	// defaults.
	EXPECT_EQ(WriteBytes(CTC_TextureProperties()), std::vector<uint8>({0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TextureProperties, WriteGivesGoldenBytesAndReadsThemBack)
{
	EXPECT_EQ(WriteBytes(MakeFull()), g_Golden0102);
	CTC_TextureProperties Prop;
	EXPECT_EQ(ReadBytes(Prop, g_Golden0102), "");
	EXPECT_TRUE(Prop == MakeFull());
}

TEST(TextureProperties, OldVersionReadsByteFlagsAndKeepsTheRest)
{
	// Starting from a filled record shows what the old version leaves alone: m_Spare1 and m_Spare2
	// must still hold 0xb2 and 0xc3d4e5f6 afterwards.
	CTC_TextureProperties Prop = MakeFull();
	EXPECT_EQ(ReadBytes(Prop, g_Golden0101), "");
	// The single flags byte replaces the whole 32-bit field. The upper bits of 0x12345685 are not
	// kept, so the result is 5 and not 0x12345605.
	EXPECT_EQ(Prop.m_Flags, 5u);
	EXPECT_EQ(Prop.m_MagFilter, 1);
	EXPECT_EQ(Prop.m_MinFilter, 2);
	EXPECT_EQ(Prop.m_MIPFilter, 2);
	EXPECT_EQ(Prop.m_MIPMapLODBias, 3);
	EXPECT_EQ(Prop.m_Anisotropy, 4);
	EXPECT_EQ(Prop.m_PicMip, 1);
	EXPECT_EQ(Prop.m_Spare0, 0x77);
	EXPECT_EQ(Prop.m_Spare1, 0xb2); // not in the old record
	EXPECT_EQ(Prop.m_Spare2, 0xc3d4e5f6u);
}

TEST(TextureProperties, UnknownVersionIsRefusedAndNothingChanges)
{
	CTC_TextureProperties Prop = MakeFull();
	std::vector<uint8> Bytes = g_Golden0102;
	// Byte 0 is the low byte of the version, so 0x0102 becomes 0x0103. The rest is still a
	// complete record, which leaves the version as the one reason to refuse it.
	Bytes[0] = 0x03;
	EXPECT_EQ(ReadBytes(Prop, Bytes), "Unsupported version 0103");
	EXPECT_TRUE(Prop == MakeFull());
}

TEST(TextureProperties, EveryTruncationThrowsAndLeavesTheRecord)
{
	// Len stops one short of the full size, giving lengths 0 to 17 for the new record and 0 to 9
	// for the old one. Lengths 0 and 1 cut the version itself.
	for (const std::vector<uint8>* pGolden : {&g_Golden0102, &g_Golden0101})
		for (size_t Len = 0; Len < pGolden->size(); Len++)
		{
			CTC_TextureProperties Prop = MakeFull();
			std::vector<uint8> Bytes(pGolden->begin(), pGolden->begin() + Len);
			EXPECT_NE(ReadBytes(Prop, Bytes), "") << "length " << Len;
			// A read that fails midway must not leave fields behind. The old record would show it
			// at once, as its flags are 5 where MakeFull has 0x12345685.
			EXPECT_TRUE(Prop == MakeFull()) << "length " << Len;
		}
}

TEST(TextureProperties, ParseXRGTranslatesEachKey)
{
	struct CCase
	{
		const char* m_pName;
		const char* m_pValue;
		uint32 CTC_TextureProperties::*m_pFlags; // flags field, or null for a byte field
		uint8 CTC_TextureProperties::*m_pByte;
		uint32 m_Expected;
	};
	// Flag words ignore case and may be joined by plus, comma or space, also with numbers: hq
	// 0x10, render 0x40, normalmap 0x200 and 1 give 0x251. An unknown filter word is stored as
	// 255, and a number too large for its byte keeps the low eight bits: 300 - 256 = 44.
	const CCase lCases[] = {
		{"FLAGS", "NoMipMap+clampv", &CTC_TextureProperties::m_Flags, nullptr, 0x9},
		{"FLAGS", "0x400", &CTC_TextureProperties::m_Flags, nullptr, 0x400},
		{"FLAGS", "hq, render normalmap+1", &CTC_TextureProperties::m_Flags, nullptr, 0x251},
		{"MAGFILTER", "linear", nullptr, &CTC_TextureProperties::m_MagFilter, 2},
		{"MAGFILTER", "bogus", nullptr, &CTC_TextureProperties::m_MagFilter, 255},
		{"MINFILTER", "3", nullptr, &CTC_TextureProperties::m_MinFilter, 3},
		{"MIPFILTER", "Nearest", nullptr, &CTC_TextureProperties::m_MIPFilter, 1},
		{"MIPMAPLODBIAS", "300", nullptr, &CTC_TextureProperties::m_MIPMapLODBias, 44},
		{"ANISOTROPY", "8", nullptr, &CTC_TextureProperties::m_Anisotropy, 8},
		{"PICMIP", "2", nullptr, &CTC_TextureProperties::m_PicMip, 2},
	};
	for (const CCase& Case : lCases)
	{
		CTC_TextureProperties Prop;
		// The temporary smart pointer from MakeKey lives until the end of the full expression, so
		// the reference passed to Parse_XRG stays valid during the call.
		EXPECT_TRUE(Prop.Parse_XRG(*MakeKey(Case.m_pName, Case.m_pValue))) << Case.m_pName;
		if (Case.m_pFlags)
			EXPECT_EQ(Prop.*Case.m_pFlags, Case.m_Expected) << Case.m_pName << "=" << Case.m_pValue;
		else
			EXPECT_EQ(uint32(Prop.*Case.m_pByte), Case.m_Expected) << Case.m_pName << "=" << Case.m_pValue;
	}
}

TEST(TextureProperties, ParseXRGRefusesOtherNamesUnchanged)
{
	// Names are compared exactly: the lower-case form is not a property key.
	for (const char* pName : {"GENLOD", "flags", "", "FLAGSX"})
	{
		// With a filled record, a value of 1 stored in the wrong place would make the comparison
		// below fail.
		CTC_TextureProperties Prop = MakeFull();
		EXPECT_FALSE(Prop.Parse_XRG(*MakeKey(pName, "1"))) << pName;
		EXPECT_TRUE(Prop == MakeFull()) << pName;
	}
}

TEST(TextureProperties, GetXRGAddsNonDefaultKeysInOrder)
{
	CTC_TextureProperties Prop;
	Prop.m_Flags = 0x3;
	Prop.m_MagFilter = 2;
	// The value 9 has no filter word, so it must come out as a plain number.
	Prop.m_MinFilter = 9;
	Prop.m_MIPFilter = 1;
	Prop.m_MIPMapLODBias = 200;
	Prop.m_Anisotropy = 4;
	Prop.m_PicMip = 1;
	spCRegistry spDest = new CRegistry_Dynamic;
	// The second argument is the picmip value that counts as default. With 0 here, a picmip of 1
	// differs and gets its key.
	Prop.Get_XRG(*spDest, 0);
	std::vector<std::string> Keys;
	for (int i = 0; i < spDest->GetNumChildren(); i++)
		Keys.push_back(std::string(spDest->GetChild(i)->GetThisName().Str()) + "=" + spDest->GetChild(i)->GetThisValue().Str());
	EXPECT_EQ(Keys, std::vector<std::string>({"flags=nomipmap+nopicmip", "magfilter=linear", "minfilter=9", "mipfilter=nearest",
						"mipmaplodbias=200", "anisotropy=4", "picmip=1"}));

	// What Get_XRG writes, Parse_XRG (on the upper-cased names of a script) reads back.
	CTC_TextureProperties Back;
	// The keys are written in lower case, but Parse_XRG accepts upper-case names, so each name is
	// converted first.
	for (int i = 0; i < spDest->GetNumChildren(); i++)
		EXPECT_TRUE(Back.Parse_XRG(*MakeKey(spDest->GetChild(i)->GetThisName().UpperCase().Str(), spDest->GetChild(i)->GetThisValue().Str())));
	EXPECT_TRUE(Back == Prop);
}

TEST(TextureProperties, GetXRGOfDefaultsAddsNothing)
{
	CTC_TextureProperties Prop;
	Prop.m_PicMip = 2;
	spCRegistry spDest = new CRegistry_Dynamic;
	// The default passed is 2 and so is m_PicMip, so even this nonzero field adds no key.
	Prop.Get_XRG(*spDest, 2);
	EXPECT_EQ(spDest->GetNumChildren(), 0);
}

TEST(TextureProperties, TextForms)
{
	struct CCase
	{
		uint32 m_Flags;
		const char* m_pText;
	};
	// Named bits come first, in rising order from nomipmap (0x1) to normalmap (0x200). Bits
	// without a word follow as one hexadecimal number: 0x401 gives nomipmap and then 0x400.
	const CCase lFlags[] = {
		{0, ""},
		{0x85, "nomipmap+clampu+cubemap"},
		{0x401, "nomipmap+0x400"},
		{0x400, "0x400"},
		{0x3ff, "nomipmap+nopicmip+clampu+clampv+hq+nocompress+render+cubemap+cubemapchain+normalmap"},
		{0x80000200, "normalmap+0x80000000"},
	};
	for (const CCase& Case : lFlags)
	{
		CTC_TextureProperties Prop;
		Prop.m_Flags = Case.m_Flags;
		EXPECT_STREQ(Prop.GetFlagsString().Str(), Case.m_pText) << std::hex << Case.m_Flags;
	}

	CTC_TextureProperties Prop;
	EXPECT_STREQ(Prop.GetMagFilterString().Str(), "default");
	Prop.m_MagFilter = 7;
	Prop.m_MinFilter = 3;
	// The filters do not share one word list: 3 is "anisotropic" for the min filter but has no
	// word for the mip filter and is printed as a number.
	Prop.m_MIPFilter = 3;
	EXPECT_STREQ(Prop.GetMagFilterString().Str(), "7");
	EXPECT_STREQ(Prop.GetMinFilterString().Str(), "anisotropic");
	EXPECT_STREQ(Prop.GetMIPFilterString().Str(), "3");
	Prop.m_MIPFilter = 2;
	EXPECT_STREQ(Prop.GetMIPFilterString().Str(), "linear");
}

TEST(TextureProperties, ConvertKeywords)
{
	const char* lExpected[] = {"none", "afromrgb", "bump", "bumpenv", "alpha"};
	for (int i = 0; i < 5; i++)
		EXPECT_STREQ(CTC_TextureProperties::ms_TxtConvertTranslate[i], lExpected[i]);
	// The null entry ends the list, which is how a search such as TranslateInt can stop without a
	// count. The position of a word is its value, so reordering the words changes results.
	EXPECT_EQ(CTC_TextureProperties::ms_TxtConvertTranslate[5], nullptr);
	EXPECT_EQ(CStr("BumpEnv").TranslateInt(CTC_TextureProperties::ms_TxtConvertTranslate), 3);
}
