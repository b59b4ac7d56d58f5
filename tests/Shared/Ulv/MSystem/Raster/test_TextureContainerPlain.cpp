// The editable texture container: names and lookup, the texture-class interface,
// building into images, compression, deletion, sub-containers and the converting
// file form.
#include "Raster/MTextureContainer_Plain.h"

#include "TestSupport.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

#include <string>

using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;
using NTextureTest::CContextScope;
using NTextureTest::CTestRC;
using NTextureTest::MakeImage;
using NTextureTest::PixelOf;

namespace
{
spCImage Flat(int _w, int _h, uint32 _Color = 0xFF406080)
{
	return MakeImage(_w, _h, IMAGE_FORMAT_RGBA32, [=](int, int) { return CPixel32(_Color); });
}

// A palettised 4 x 4 texture using shared palette _iPalette of _Container.
int AddPalettised(CTextureContainer_Plain& _Container, int _iPalette, const char* _pName)
{
	// The palette index is not a parameter of AddTexture, so it is set in a second step.
	// SetPalette stores it in m_iPalette, which CreateSubContainer needs to tell which shared
	// palette a texture uses.
	spCImage spImage = new CImage;
	spImage->Create(4, 4, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN, _Container.GetPalette(_iPalette));
	spImage->Fill(spImage->GetClipRect(), 1);
	int iLocal = _Container.AddTexture(spImage, CTC_TextureProperties(), 1, _pName);
	_Container.GetTexture(iLocal, false)->SetPalette(_Container.GetPalette(_iPalette), _iPalette);
	return iLocal;
}
} // namespace

TEST(TextureContainerPlain, NamesUpTo31CharactersAndEachTextureGetsAnID)
{
	// Declared before the container and therefore destroyed after it. The order matters in all
	// these tests, since a container hands its IDs back to the context when it is destroyed.
	CContextScope Scope;
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	EXPECT_EQ(spTC->GetNumLocal(), 0);
	EXPECT_EQ(spTC->GetLocal("x"), -1);

	// 31 characters is the longest name accepted and must come back uncut; one more raises an
	// error.
	const std::string Name31(31, 'n');
	const int iLocal = spTC->AddTexture(Flat(4, 4), CTC_TextureProperties(), 0, Name31.c_str());
	EXPECT_EQ(iLocal, 0);
	EXPECT_EQ(std::string(spTC->GetName(0).Str()), Name31);
	const int ID = spTC->GetTextureID(0);
	EXPECT_GT(ID, 0);
	EXPECT_EQ(Scope.m_pTC->GetTextureID(Name31.c_str()), ID);
	EXPECT_EQ(Scope.m_pTC->GetLocal(ID), 0);
	EXPECT_EQ(Scope.m_pTC->GetTextureContainer(ID), spTC.Get());
	// Mip count 0: the full chain.
	EXPECT_EQ(spTC->GetTexture(0, false)->m_nMipmaps, 3);

	const std::string Name32(32, 'n');
	EXPECT_EQ(MessageOf([&] { spTC->AddTexture(Flat(4, 4), CTC_TextureProperties(), 0, Name32.c_str()); }), "Too long texture-name.");
	// The refused name leaves the count at 1, so no half-added texture stays in the list.
	EXPECT_EQ(spTC->GetNumTextures(), 1);

	// An empty name is allowed, and a mip count of 1 keeps only level 0, where 0 would have given
	// three levels for 4 x 4.
	spTC->AddTexture(Flat(4, 4), CTC_TextureProperties(), 1, "");
	EXPECT_STREQ(spTC->GetName(1).Str(), "");
	EXPECT_EQ(spTC->GetTexture(1, false)->m_nMipmaps, 1);

	// The container frees its IDs when it goes.
	spTC = nullptr;
	// The ID was saved while the container existed, so both directions can be checked: the name no
	// longer leads to an ID, and the old ID has no flags left.
	EXPECT_EQ(Scope.m_pTC->GetTextureID(Name31.c_str()), 0);
	EXPECT_EQ(Scope.m_pTC->GetTextureFlags(ID), 0);
}

TEST(TextureContainerPlain, GetLocalFoldsLettersButNot0xFF)
{
	CContextScope Scope;
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddTexture(Flat(2, 2), CTC_TextureProperties(), 1, "wall");
	spTC->AddTexture(Flat(2, 2), CTC_TextureProperties(), 1, "\xe9t\xe9");
	spTC->AddTexture(Flat(2, 2), CTC_TextureProperties(), 1, "a\xff");
	// Differs from the first name only in case and is still accepted. Lookups return the first
	// match, so GetLocal finds index 0 for either spelling and cannot reach this one.
	spTC->AddTexture(Flat(2, 2), CTC_TextureProperties(), 1, "WALL");
	struct CCase
	{
		const char* m_pName;
		int m_iLocal;
	};
	// Upper and lower case lie 0x20 apart, also for the accented pair 0xC9 and 0xE9. 0xDF and 0xFF
	// have the same distance but are different characters, so they must not match, while the "A"
	// before 0xFF still folds. "wal" shows that a prefix is not enough.
	const CCase lCases[] = {
		{"WALL", 0}, {"Wall", 0}, {"\xc9T\xc9", 1}, {"\xe9t\xe9", 1}, {"A\xff", 2}, {"a\xdf", -1}, {"A\xdf", -1}, {"wal", -1},
	};
	for (const CCase& c : lCases)
		EXPECT_EQ(spTC->GetLocal(c.m_pName), c.m_iLocal) << c.m_pName;
}

TEST(TextureContainerPlain, LevelsAndBuildMessages)
{
	CContextScope Scope;
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddTexture(Flat(8, 8), CTC_TextureProperties(), 0, "t");
	// The type of the second argument picks the overload: an int is a level number and gives an
	// image, a bool gives the whole CTexture. Writing 0 for false would silently call the other
	// one.
	EXPECT_EQ(spTC->GetTexture(0, 0), &spTC->GetTexture(0, false)->m_Image);
	EXPECT_EQ(spTC->GetTexture(0, 3)->GetWidth(), 1);
	const std::string Desc = spTC->GetTexture(0, 0)->IDString().Str();
	// The message shows the requested level and the level count. An 8 x 8 texture has levels 0 to
	// 3, so 4 is the first one refused.
	EXPECT_EQ(MessageOf([&] { spTC->GetTexture(0, 4); }), "Invalid MIP-map number. (4/4, " + Desc + ")");
	EXPECT_EQ(MessageOf([&] { spTC->GetTexture(0, -1); }), "Invalid MIP-map number. (-1/4, " + Desc + ")");
	EXPECT_NE(MessageOf([&] { spTC->GetTexture(1, 0); }), ""); // the list's range error

	// Levels 1 to 3 into RGB-32 images through the texture context.
	spCImage lspImages[4];
	// The build takes plain pointers; the smart pointer array beside it owns the images and must
	// outlive the calls.
	CImage* lpImages[4];
	for (int i = 0; i < 4; i++)
	{
		lspImages[i] = new CImage;
		lspImages[i]->Create(8 >> i, 8 >> i, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		lpImages[i] = lspImages[i];
	}
	// The target list starts at index 0 whatever the first level is: level 1 goes to lpImages[0],
	// level 2 to lpImages[1] and level 3 to lpImages[2].
	Scope.m_pTC->BuildInto(spTC->GetTextureID(0), lpImages, 3, IMAGE_CONVERT_RGB, 1);
	// The top byte is masked out because the target format is RGB-32 and carries no alpha to
	// compare. Level 1 is 4 x 4 and this target 8 x 8, so the check uses pixel (0, 0), which both
	// have.
	EXPECT_EQ(uint32(PixelOf(lpImages[0], 0, 0)) & 0xFFFFFF, uint32(PixelOf(spTC->GetTexture(0, 1), 0, 0)) & 0xFFFFFF);
	// The first level plus the count must stay within the chain: 1 + 4 = 5 exceeds the four
	// levels. A negative first level gets the same message.
	EXPECT_EQ(MessageOf([&] { spTC->BuildInto(0, lpImages, 4, IMAGE_CONVERT_RGB, 1); }), "Invalid number of mipmaps.");
	EXPECT_EQ(MessageOf([&] { spTC->BuildInto(0, lpImages, 1, IMAGE_CONVERT_RGB, -1); }), "Invalid number of mipmaps.");
	// The level count stays 4 when an image is dropped, so the range check passes and the build
	// fails at the empty entry instead.
	spTC->GetTexture(0, false)->m_lspMipMaps[2] = nullptr;
	EXPECT_EQ(MessageOf([&] { spTC->BuildInto(0, lpImages, 3, IMAGE_CONVERT_RGB, 1); }), "Image not loaded.");
	// There is no result to compare: the release calls must simply not raise, even though one
	// level is gone.
	spTC->ReleaseTexture(0, 1);
	spTC->ReleaseTextureAllMipmaps(0);
}

TEST(TextureContainerPlain, DescAnswersZeroForS3TCAndRecompressGoesByMask)
{
	CContextScope Scope;
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddTexture(MakeImage(32, 32, IMAGE_FORMAT_RGB32, [](int x, int y) { return CPixel32(x * 8, y * 8, 3, 255); }), CTC_TextureProperties(), 0, "a");
	spTC->AddTexture(MakeImage(32, 32, IMAGE_FORMAT_RGB32, [](int x, int y) { return CPixel32(y * 8, x * 8, 3, 255); }), CTC_TextureProperties(), 0, "b");
	CImage Desc;
	int nMips = 0;
	// The return value is 2 for this uncompressed texture and 0 once it is S3TC compressed. The
	// chain 32, 16, 8, 4, 2, 1 gives six levels.
	EXPECT_EQ(spTC->GetTextureDesc(0, &Desc, nMips), 2);
	EXPECT_EQ(nMips, 6);
	EXPECT_EQ(Desc.GetWidth(), 32);
	// The description carries size and format but is a virtual image, so its pixels must not be
	// read.
	EXPECT_TRUE(Desc.GetMemModel() & IMAGE_MEM_VIRTUAL);

	// Only the first texture is compressed, directly and not through the container, so the two
	// differ when the recompression mask is applied.
	spTC->GetTexture(0, false)->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 1.0f);
	EXPECT_EQ(Scope.m_pTC->GetTextureDesc(spTC->GetTextureID(0), &Desc, nMips), 0);
	// The description image is optional: with a null pointer the level count and the return value
	// can still be asked for.
	EXPECT_EQ(spTC->GetTextureDesc(1, nullptr, nMips), 2);

	// Only the S3TC texture is recompressed; the other stays as it was.
	spTC->Recompress(IMAGE_MEM_COMPRESSTYPE_S3TC, IMAGE_MEM_COMPRESSTYPE_S3TC, 1.0f);
	EXPECT_TRUE(spTC->GetTexture(0, false)->IsCompressed());
	EXPECT_FALSE(spTC->GetTexture(1, false)->IsCompressed());

	// Building a compressed level decompresses it first.
	spCImage spOut = new CImage;
	spOut->Create(32, 32, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	CImage* pOut = spOut;
	// No pixels are compared, since S3TC loses detail. The call passes if the compressed level can
	// be written to an RGB-32 target without an error.
	spTC->BuildInto(0, &pOut, 1, IMAGE_CONVERT_RGB, 0);

	// The container's Compress takes no mask and reaches the second texture too, unlike the
	// recompression above.
	spTC->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 1.0f);
	EXPECT_TRUE(spTC->GetTexture(1, false)->IsCompressed());
	spTC->Decompress();
	EXPECT_FALSE(spTC->GetTexture(0, false)->IsCompressed());
	EXPECT_FALSE(spTC->GetTexture(1, false)->IsCompressed());
}

TEST(TextureContainerPlain, OnlyAChangedPicmipMakesRenderContextsRebuild)
{
	CContextScope Scope;
	CTestRC RC(12288);
	Scope.m_pTC->AddRenderContext(&RC);
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	CTC_TextureProperties Prop;
	Prop.m_PicMip = 2;
	spTC->AddTexture(Flat(4, 4), Prop, 1, "t");
	const int ID = spTC->GetTextureID(0);
	// All bits are set after the texture was added, so whatever adding did to the table is wiped
	// out and a bit cleared later stands out.
	RC.m_Table.assign(RC.m_Table.size(), 0xff);

	// Setting the picmip to the 2 it already has must leave the entry at 0xff. The change to 3
	// clears bit 0 and nothing else, giving 0xfe.
	Scope.m_pTC->SetTextureParam(ID, 0, 2);
	EXPECT_EQ(RC.Entry(ID, 2), 0xff);
	Scope.m_pTC->SetTextureParam(ID, 0, 3);
	EXPECT_EQ(RC.Entry(ID, 2), 0xfe);
	EXPECT_EQ(Scope.m_pTC->GetTextureParam(ID, 0), 3);
	CTC_TextureProperties Back;
	Scope.m_pTC->GetTextureProperties(ID, Back);
	EXPECT_EQ(Back.m_PicMip, 3);
	// Other parameters go to the base, which ignores them.
	spTC->SetTextureParam(0, 5, 9);
	// The 9 was not stored anywhere: the unknown parameter reads back as 0.
	EXPECT_EQ(spTC->GetTextureParam(0, 5), 0);
}

TEST(TextureContainerPlain, DeleteRegistersMovedTexturesUnderTheirNewLocals)
{
	CContextScope Scope;
	CTextureContext* pTC = Scope.m_pTC;
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	for (const char* pName : {"A", "B", "C"})
		spTC->AddTexture(Flat(2, 2), CTC_TextureProperties(), 1, pName);
	spTC->DeleteTexture(7); // ignored
	// Removing the first entry means that others change their local index. The loop below takes
	// the names from the container, so it does not depend on which texture fills the gap.
	spTC->DeleteTexture(0);
	ASSERT_EQ(spTC->GetNumLocal(), 2);
	for (int i = 0; i < 2; i++)
	{
		const int ID = spTC->GetTextureID(i);
		// The context keeps its own note of each texture's local index. If a moved texture kept
		// its old registration, this lookup would lead to the wrong entry or past the end of the
		// list.
		EXPECT_EQ(pTC->GetLocal(ID), i);
		EXPECT_TRUE(pTC->IsValidID(ID));
		EXPECT_EQ(pTC->GetName(ID), spTC->GetName(i));
		EXPECT_EQ(pTC->GetTextureID(spTC->GetName(i).Str()), ID);
	}
	EXPECT_EQ(pTC->GetTextureID("A"), 0);

	// Clear must free the IDs at once, while the container itself lives on.
	spTC->Clear();
	EXPECT_EQ(spTC->GetNumLocal(), 0);
	EXPECT_EQ(pTC->GetTextureID("B"), 0);
	EXPECT_EQ(pTC->GetTextureID("C"), 0);
}

TEST(TextureContainerPlain, SubContainerKeepsPalettesInTheOrderFirstMet)
{
	CContextScope Scope;
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	for (int i = 0; i < 4; i++)
	{
		spCImagePalette spPal = new CImagePalette(256);
		// SetPalette takes its colours by entry number, so the colour for entry 1 stands in slot 1
		// and slot 0 is filler. Palette 3 gets 3 x 0x111111 = 0x333333, the value looked for in
		// the copy.
		const CPixel32 lColors[2] = {CPixel32(0u), CPixel32(0xFF000000u | uint32(i * 0x111111))};
		spPal->SetPalette(lColors, 1, 1); // entry 1 tells the palettes apart
		spTC->AddPalette(spPal);
	}
	AddPalettised(*spTC, 3, "p3a");
	AddPalettised(*spTC, 2, "p2");
	AddPalettised(*spTC, 3, "p3b");
	AddPalettised(*spTC, 1, "p1");
	spTC->AddTexture(Flat(2, 2), CTC_TextureProperties(), 1, "rgb");

	// Leaves out "p2", the only user of palette 2. The selected textures use palettes 3, 3, 1 and
	// none, so palette 3 becomes 0, palette 1 becomes 1, and palettes 0 and 2 are not carried
	// over.
	uint8 lSelect[5] = {1, 0, 1, 1, 1};
	spCTextureContainer_Plain spSub = spTC->CreateSubContainer(lSelect, 5);
	ASSERT_EQ(spSub->GetNumTextures(), 4);
	ASSERT_EQ(spSub->GetNumPalettes(), 2);
	const int lExpectPalette[4] = {0, 0, 1, -1};
	const char* lpNames[4] = {"p3a", "p3b", "p1", "rgb"};
	for (int i = 0; i < 4; i++)
	{
		EXPECT_STREQ(spSub->GetName(i).Str(), lpNames[i]);
		EXPECT_EQ(spSub->GetTexture(i, false)->m_iPalette, lExpectPalette[i]) << i;
		// The copies have the same names as the originals but are registered separately, with IDs
		// of their own.
		EXPECT_NE(spSub->GetTextureID(i), spTC->GetTextureID(i));
	}
	EXPECT_EQ(uint32(spSub->GetPalette(0)->GetPalettePtr()[1]), 0xFF333333u);
	EXPECT_EQ(uint32(spSub->GetPalette(1)->GetPalettePtr()[1]), 0xFF111111u);
	// The palette is a copy with equal colours, not the shared object. The texture's image must
	// point to that copy, or a change to the source's palette would reach the sub-container.
	EXPECT_NE(spSub->GetPalette(0).Get(), spTC->GetPalette(3).Get());
	EXPECT_EQ(spSub->GetTexture(0, false)->m_Image.GetPalette().Get(), spSub->GetPalette(0).Get());

	// A short selection stops early; the 32-bit form builds nothing.
	EXPECT_EQ(spTC->CreateSubContainer(lSelect, 1)->GetNumTextures(), 1);
	uint32 lSelect32[1] = {1};
	EXPECT_EQ(spTC->CreateSubContainer(lSelect32, 1).Get(), nullptr);
}

TEST(TextureContainerPlain, FileFormConvertsBumpAlphaAndNone)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string File = Temp / "grey.tga";
	// The empty rectangle stands for the whole image, as the 4 x 4 result read back below shows.
	// Grey 90 is 0x5A, the value expected in the unconverted case.
	MakeImage(4, 4, IMAGE_FORMAT_RGB24, [](int, int) { return CPixel32(90, 90, 90, 255); })->Write(CRct(0, 0, 0, 0), File.c_str());

	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	struct CCase
	{
		int m_Convert;
		int m_Format;
		uint32 m_Pixel;
	};
	// A uniform height field is flat: the normal (0, 0, 1) is red 254, green and blue
	// 127; the environment step stretches (127 - 128) by 255 / 126 to 126 and sets z 255.
	const CCase lCases[] = {
		{CTC_TEXTURECONVERT_NONE, IMAGE_FORMAT_RGB24, 0xFF5A5A5A},
		{CTC_TEXTURECONVERT_BUMP, IMAGE_FORMAT_RGB24, 0xFFFE7F7F},
		{CTC_TEXTURECONVERT_BUMPENV, IMAGE_FORMAT_RGB24, 0xFFFF7E7E},
		{CTC_TEXTURECONVERT_AFROMRGB, IMAGE_FORMAT_RGBA32, 0},
		{CTC_TEXTURECONVERT_ALPHA, IMAGE_FORMAT_ALPHA8, 0},
	};
	for (const CCase& c : lCases)
	{
		const int iLocal = spTC->AddTexture(File.c_str(), CTC_TextureProperties(), "g", c.m_Convert, 1.0f);
		CTexture* pTex = spTC->GetTexture(iLocal, false);
		EXPECT_EQ(pTex->m_nMipmaps, 3) << c.m_Convert;
		EXPECT_EQ(pTex->m_Image.GetFormat(), c.m_Format) << c.m_Convert;
		// An expected pixel of 0 means that the case checks only the format and the level count.
		if (!c.m_Pixel)
			continue;
		for (int y = 0; y < 4; y++)
			for (int x = 0; x < 4; x++)
				EXPECT_EQ(uint32(PixelOf(&pTex->m_Image, x, y)), c.m_Pixel) << c.m_Convert << " at " << x << "," << y;
	}
	EXPECT_EQ(MessageOf([&] { spTC->AddTexture(File.c_str(), CTC_TextureProperties(), std::string(32, 'x').c_str(), 0, 1.0f); }),
		"Too long texture-name.");
	EXPECT_NE(MessageOf([&] { spTC->AddTexture((Temp / "missing.tga").c_str(), CTC_TextureProperties(), "m", 0, 1.0f); }), "");
	// One texture for each of the five cases: neither the long name nor the file that does not
	// exist has left an entry behind.
	EXPECT_EQ(spTC->GetNumTextures(), 5);

	// The rectangle form reads a part as one level.
	const int iPart = spTC->AddTexture(File.c_str(), CTC_TextureProperties(), CRct(0, 0, 2, 2), "part");
	// A 2 x 2 image would have two levels in a full chain, so the count of 1 shows that this form
	// builds no smaller ones.
	EXPECT_EQ(spTC->GetTexture(iPart, false)->m_Image.GetWidth(), 2);
	EXPECT_EQ(spTC->GetTexture(iPart, false)->m_nMipmaps, 1);
}

TEST(TextureContainerPlain, NormalMapOfASlope)
{
	// Heights rise by 16 per texel in x; the wrap from x = 3 to 0 drops by 48. With
	// bump scale 255, s = 1: X = (16 + 16) / 2 = 16 inside, -48 at the wrap; Y = 0.
	spCImage spGrey = new CImage;
	// With a single row the neighbour in y is the row itself, so the slope in y is 0 and only x
	// matters.
	spGrey->Create(4, 1, IMAGE_FORMAT_GRAY8, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	for (int x = 0; x < 4; x++)
		spGrey->SetPixel(spGrey->GetClipRect(), CPnt(x, 0), CPixel32(x * 16, x * 16, x * 16, 255));
	// Each texel is compared with its right neighbour: texel 0 sees 16 - 0 = 16 and texel 3 wraps
	// to 0 - 48 = -48. A centred difference would give (16 - 48) / 2 = -16 at texel 0 and turn its
	// normal the other way.
	spCImage spNormal = CTextureContainer_Plain::BuildNormalMap(spGrey, 255.0f, false);
	// Components are stored as (n + 1) x 127, rounded to nearest, with x in blue, y in green and z
	// in red. A y of 0 therefore gives the 0x7F in the middle of both expected values.
	ASSERT_EQ(spNormal->GetFormat(), IMAGE_FORMAT_RGB24);
	// (-16, 0, 1) / sqrt(257): x = -0.99805 -> 0.2475 -> 0; z = 0.06238 -> 134.92 -> 135.
	EXPECT_EQ(uint32(PixelOf(spNormal, 0, 0)), 0xFF877F00u);
	// (48, 0, 1) / sqrt(2305): x = 0.99978 -> 253.97 -> 254; z = 0.02083 -> 129.65 -> 130.
	EXPECT_EQ(uint32(PixelOf(spNormal, 3, 0)), 0xFF827FFEu);
}
