// The compile steps of the editable texture container: XTX compile with thumbnails,
// levels of detail and the platform's compression, conversion, filtering and
// quantisation.
#include "Raster/MTextureContainer_Plain.h"

#include "Misc/MRegistry.h"
#include "MRTC_Exception.h"

#include "LogCapture.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using NTestSupport::CLogCapture;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;
using NTextureTest::CContextScope;
using NTextureTest::MakeImage;

namespace
{
// The channels wrap at 256 and alpha is fixed at 255, so the picture is opaque and repeatable:
// pixel (3, 2) is (27, 10, 1, 255), and at x = 29 the first channel has wrapped to 5.
spCImage Picture(int _w, int _h, int _Format)
{
	return MakeImage(_w, _h, _Format, [](int x, int y) { return CPixel32((x * 9) & 255, (y * 5) & 255, (x ^ y) & 255, 255); });
}

// The member order matters. The system scope is built first and destroyed last, so the container
// and the registry, declared at the end, are released while the system and the texture context
// still exist.
class CTextureXTX : public ::testing::Test
{
protected:
	NTestSupport::CSystemScope m_System;
	CContextScope m_Scope;
	CTempFolder m_Folder;
	CLogCapture m_Log;
	spCTextureContainer_Plain m_spTC = new CTextureContainer_Plain;
	spCRegistry m_spNode = new CRegistry_Dynamic;

	CTextureXTX() { m_spNode->SetThisKey("TEXTURES", ""); }

	std::string Path(const std::string& _Name) { return m_Folder.File(_Name.c_str()); }
	void Image(const std::string& _Name, int _w, int _h, int _Format = IMAGE_FORMAT_RGB24)
	{
		// Names such as "Art/Wall.Stone.tga" carry a folder that does not exist yet in the fresh
		// temporary folder, so it is made before the picture is written.
		std::filesystem::create_directories(std::filesystem::path(Path(_Name)).parent_path());
		Picture(_w, _h, _Format)->Write(CRct(0, 0, 0, 0), Path(_Name).c_str());
	}
	// A TEXTURE child with the keys given.
	void Texture(std::initializer_list<std::pair<const char*, const char*>> _lKeys)
	{
		spCRegistry spChild = new CRegistry_Dynamic;
		spChild->SetThisKey("texture", "");
		for (auto& Key : _lKeys)
			spChild->AddKey(Key.first, Key.second);
		m_spNode->AddReg(spChild);
	}
	// The compiled textures land in m_spTC, while the returned container holds the thumbnails and
	// is null when THUMBNAILS is 0. The base folder is what the PATH keys are resolved against.
	TPtr<CTextureContainer_Plain> Compile(const char* _pBase = "Art")
	{
		return m_spTC->XTXCompile(*m_spNode, Path(_pBase).c_str());
	}
	// The compile reads the platform from the environment, so a test has to call this before
	// Compile for the value to count.
	void SetPlatform(int _Platform) { m_System.m_pSystem->m_spEnv->SetKeyi("ZDK\\PLATFORM", _Platform); }
};
} // namespace

TEST_F(CTextureXTX, NamesLevelsOfDetailAndThumbnails)
{
	Image("Art/Wall.Stone.tga", 512, 256);
	Image("Sub/wall.tga", 32, 32);
	Image("Sub/ball.tga", 64, 64);
	// Keys on the parent node are defaults for its TEXTURE children. GENLOD 2 therefore reaches
	// only BALL here, since the other two named textures override it with 0, while PICMIP 3 is
	// inherited.
	m_spNode->AddKeyi("THUMBNAILS", 1);
	m_spNode->AddKeyi("GENLOD", 2);
	m_spNode->AddKeyi("PICMIP", 3);
	Texture({{"PATH", "..\\Art\\Wall.Stone.tga"}, {"GENLOD", "0"}, {"FLAGS", "clampu+nocompress"}});
	// The key is in capitals and the file on disk is not. The file is still found, and the texture
	// takes its name from the key's spelling.
	Texture({{"PATH", "WALL.tga"}, {"GENLOD", "0"}});
	Texture({{"PATH", "BALL.tga"}});
	// A node with an empty path adds no texture and does not stop the compile.
	Texture({{"PATH", ""}});
	TPtr<CTextureContainer_Plain> spThumbs = Compile("Sub");
	// One texture each for Wall.Stone and WALL plus two levels for BALL make four.
	ASSERT_EQ(m_spTC->GetNumLocal(), 4);
	// Only the last extension is cut off, so the inner dot stays in the name.
	EXPECT_STREQ(m_spTC->GetName(0).Str(), "Wall.Stone");
	EXPECT_STREQ(m_spTC->GetName(1).Str(), "WALL");
	// With levels of detail the suffix L0, L1 and so on is put after the name, which gives BALL a
	// third L.
	EXPECT_STREQ(m_spTC->GetName(2).Str(), "BALLL0");
	EXPECT_STREQ(m_spTC->GetName(3).Str(), "BALLL1");
	CTC_TextureProperties Properties;
	m_spTC->GetTextureProperties(0, Properties);
	EXPECT_EQ(Properties.m_PicMip, 3);
	EXPECT_EQ(Properties.m_Flags, uint32(CTC_TEXTUREFLAGS_CLAMP_U | CTC_TEXTUREFLAGS_NOCOMPRESS));
	EXPECT_TRUE(m_Log.Has("Adding texture Wall.Stone (..\\Art\\Wall.Stone.tga)"));

	ASSERT_TRUE(spThumbs);
	// There is one thumbnail for each source picture, not one for each level of detail: four
	// textures, three thumbnails.
	ASSERT_EQ(spThumbs->GetNumLocal(), 3);
	struct
	{
		// A thumbnail's name is the texture's name with its first character replaced by '#'. The
		// sizes keep the proportions: 512 x 256 shrinks to 64 x 32, while pictures of 64 x 64 or
		// less stay as they are. Because names can repeat, the loop looks thumbnails up by index.
		const char* m_pName;
		int m_w, m_h;
	} lThumbs[] = {{"#all.Stone", 64, 32}, {"#ALL", 32, 32}, {"#ALL", 64, 64}}; // WALL and BALL share a name
	for (int i = 0; i < 3; i++)
	{
		EXPECT_STREQ(spThumbs->GetName(i).Str(), lThumbs[i].m_pName);
		CImage Desc;
		int nMipmaps = 0;
		spThumbs->GetTextureDesc(i, &Desc, nMipmaps);
		EXPECT_EQ(Desc.GetWidth(), lThumbs[i].m_w) << i;
		EXPECT_EQ(Desc.GetHeight(), lThumbs[i].m_h) << i;
		EXPECT_EQ(nMipmaps, CTexture::GetMipMapLevels(lThumbs[i].m_w, lThumbs[i].m_h, 1));
		spThumbs->GetTextureProperties(i, Properties);
		EXPECT_EQ(Properties.m_Flags, 3u);
		// The parent's PICMIP of 3 is not passed on to the thumbnails.
		EXPECT_EQ(Properties.m_PicMip, 0);
	}
	// Without THUMBNAILS nothing is returned.
	m_spNode->AddKeyi("THUMBNAILS", 0);
	EXPECT_FALSE(Compile("Sub"));
}

TEST_F(CTextureXTX, TooManyLevelsOfDetailStopTheCompile)
{
	Image("Art/a.tga", 16, 16);
	Texture({{"PATH", "a.tga"}});
	Texture({{"PATH", "a.tga"}, {"GENLOD", "6"}});
	Texture({{"PATH", "a.tga"}});
	// The failing node has already added its first level when the count is refused, so the compile
	// leaves a partial container behind. The third node is not reached.
	EXPECT_EQ(MessageOf([&] { Compile(); }), "Invalid GENLOD count.");
	EXPECT_EQ(m_spTC->GetNumLocal(), 2); // a, and aL0 of the failing node
	EXPECT_EQ(m_spTC->GetLocal("aL0"), 1);
}

TEST_F(CTextureXTX, PlatformChoosesTheCompression)
{
	Image("Art/t.tga", 64, 64);
	Texture({{"PATH", "t.tga"}});
	struct
	{
		int m_Platform;
		int m_VQKey;
		int m_Compression;
		int m_Method;
		bool m_bGLA;
	} lCases[] = {
		{0, 0, 80, IMAGE_MEM_COMPRESSTYPE_S3TC, false},
		{1, 0, 80, IMAGE_MEM_COMPRESSTYPE_S3TC, false},
		{3, 0, 0, IMAGE_MEM_COMPRESSTYPE_S3TC, false},
		{2, 0, 80, IMAGE_MEM_COMPRESSTYPE_VQ, true},   // the explicit pass at 0.8 refines
		{2, 0, 0, IMAGE_MEM_COMPRESSTYPE_VQ, false},   // only the conversion's 0.1
		{0, 1, 0, IMAGE_MEM_COMPRESSTYPE_VQ, false},
	};
	// The rows run through one container and one log. Both are cleared each time: otherwise index
	// 0 would still be the first row's texture, and the GLA line of the fourth row would be found
	// again in the fifth.
	for (auto& Case : lCases)
	{
		SetPlatform(Case.m_Platform);
		m_spNode->AddKeyi("VQ", Case.m_VQKey);
		m_spNode->AddKeyi("COMPRESSION", Case.m_Compression);
		m_spTC->Clear();
		m_Log.Clear();
		Compile();
		ASSERT_EQ(m_spTC->GetNumLocal(), 1);
		const int MemModel = m_spTC->GetTexture(0, 0)->GetMemModel();
		EXPECT_TRUE(MemModel & IMAGE_MEM_COMPRESSED) << Case.m_Platform << " " << Case.m_Compression;
		// The memory model is a set of bits, so the method is tested with a mask and not for
		// equality.
		EXPECT_TRUE(MemModel & Case.m_Method) << Case.m_Platform << " " << Case.m_Compression;
		EXPECT_EQ(m_Log.Has("VQ Compress t ( 64 x 64 ) GLA"), Case.m_bGLA) << Case.m_Platform << " " << Case.m_Compression;
	}
}

TEST_F(CTextureXTX, UncompressedTrueColourBecomes32Bit)
{
	Image("Art/keep.tga", 64, 64);
	Image("Art/squeeze.tga", 64, 64);
	Texture({{"PATH", "keep.tga"}, {"FLAGS", "nocompress"}});
	Texture({{"PATH", "squeeze.tga"}});
	Compile();
	EXPECT_EQ(m_spTC->GetTexture(0, 0)->GetFormat(), IMAGE_FORMAT_RGB32);
	EXPECT_FALSE(m_spTC->GetTexture(0, 0)->IsCompressed());
	// The type of the second argument picks the overload: false returns the texture record with
	// its mip count, an integer returns the image of that mip level. Writing 0 for false would
	// fetch an image instead.
	for (int i = 1; i < m_spTC->GetTexture(0, false)->m_nMipmaps; i++)
		EXPECT_EQ(m_spTC->GetTexture(0, i)->GetFormat(), IMAGE_FORMAT_RGB32) << i;
	EXPECT_TRUE(m_Log.Has("Converting keep from 24 bit texture to 32 bit "));
	EXPECT_TRUE(m_spTC->GetTexture(1, 0)->GetMemModel() & IMAGE_MEM_COMPRESSTYPE_S3TC);
	// A texture that gets compressed skips the 32-bit step, so no conversion line may mention it.
	EXPECT_FALSE(m_Log.HasPart("Converting squeeze"));

	// A format kept by the caller stays 24-bit.
	spCTextureContainer_Plain spOther = new CTextureContainer_Plain;
	CTC_TextureProperties NoCompress;
	NoCompress.m_Flags = CTC_TEXTUREFLAGS_NOCOMPRESS;
	spOther->AddTexture(Picture(16, 16, IMAGE_FORMAT_RGB24), NoCompress, 0, "x");
	// The first argument names the format to leave alone. Without it the uncompressed RGB24
	// texture would be widened as in the compile above.
	spOther->ConvertTextures(IMAGE_FORMAT_RGB24, IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f);
	EXPECT_EQ(spOther->GetTexture(0, 0)->GetFormat(), IMAGE_FORMAT_RGB24);
}

TEST_F(CTextureXTX, ConvertCompletesMipChains)
{
	m_spTC->AddTexture(Picture(32, 32, IMAGE_FORMAT_RGBA32), CTC_TextureProperties(), 0, "holes");
	CTexture* pTex = m_spTC->GetTexture(0, false);
	// The hole is in the middle of the chain, with levels present on both sides, so looking at the
	// last level alone would not find it.
	pTex->m_lspMipMaps[2] = nullptr;
	m_spTC->ConvertTextures(0, IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f);
	EXPECT_TRUE(m_Log.Has("Adding mipmaps to texture holes"));
	ASSERT_TRUE(pTex->GetMipMap(2));
	// Level 2 of a 32-pixel picture is 32 / 4 = 8 pixels wide.
	EXPECT_EQ(pTex->GetMipMap(2)->GetWidth(), 8);
}

TEST_F(CTextureXTX, FilterKeepsNamedTexturesWithFreshIDs)
{
	const char* lNames[4] = {"Alpha", "Beta", "Gamma", "Delta"};
	for (const char* pName : lNames)
		m_spTC->AddTexture(Picture(4, 4, IMAGE_FORMAT_RGBA32), CTC_TextureProperties(), 1, pName);
	TList_Vector<CStr> lKeep;
	lKeep.Add("alpha"); // another letter case: not kept
	lKeep.Add("Gamma");
	lKeep.Add("Delta");
	// A null list means no filter, unlike a list that names nothing.
	m_spTC->FilterTextures(nullptr);
	EXPECT_EQ(m_spTC->GetNumLocal(), 4);
	m_spTC->FilterTextures(&lKeep);
	// The kept textures close up in their old order: Gamma moves from local index 2 to 0 and Delta
	// from 3 to 1. IDs tied to the old indices would now point at the wrong places.
	ASSERT_EQ(m_spTC->GetNumLocal(), 2);
	EXPECT_STREQ(m_spTC->GetName(0).Str(), "Gamma");
	EXPECT_STREQ(m_spTC->GetName(1).Str(), "Delta");
	for (int i = 0; i < 2; i++)
	{
		const int ID = m_spTC->GetTextureID(i);
		// The mapping is checked in both directions through the context, from ID to local index
		// and from name to ID.
		EXPECT_EQ(m_Scope.m_pTC->GetLocal(ID), i);
		EXPECT_EQ(m_Scope.m_pTC->GetTextureID(m_spTC->GetName(i).Str()), ID);
	}
	// ID 0 is the answer for an unknown name, so the dropped textures are gone from the context
	// too.
	EXPECT_EQ(m_Scope.m_pTC->GetTextureID("Alpha"), 0);
	EXPECT_EQ(m_Scope.m_pTC->GetTextureID("Beta"), 0);
}

TEST_F(CTextureXTX, QuantizeLeavesOnePalette)
{
	// A palette is already present so that the test can tell replacing from appending: the count
	// must still be one afterwards.
	m_spTC->AddPalette(NTextureTest::Palette(7));
	m_spTC->AddTexture(Picture(16, 16, IMAGE_FORMAT_RGBA32), CTC_TextureProperties(), 0, "a");
	m_spTC->AddTexture(Picture(8, 4, IMAGE_FORMAT_RGB24), CTC_TextureProperties(), 0, "b");
	spCImagePalette spPalette = NTextureTest::Palette(0x203040);
	m_spTC->Quantize(spPalette);
	ASSERT_EQ(m_spTC->GetNumPalettes(), 1);
	EXPECT_EQ(m_spTC->GetPalette(0).Get(), spPalette.Get());
	for (int i = 0; i < 2; i++)
	{
		CTexture* pTex = m_spTC->GetTexture(i, false);
		EXPECT_EQ(pTex->m_iPalette, 0);
		for (int iLevel = 0; iLevel < pTex->m_nMipmaps; iLevel++)
		{
			EXPECT_EQ(pTex->GetMipMap(iLevel)->GetFormat(), IMAGE_FORMAT_CLUT8);
			// Pointers are compared, not colours: the mip levels share the one palette object and
			// hold no copies of it.
			EXPECT_EQ(pTex->GetMipMap(iLevel)->GetPalette().Get(), spPalette.Get()) << i << " " << iLevel;
		}
	}
	// Without a palette one is built from every texture.
	spCTextureContainer_Plain spOther = new CTextureContainer_Plain;
	spOther->Quantize(nullptr); // empty: nothing
	EXPECT_EQ(spOther->GetNumPalettes(), 0);
	spOther->AddTexture(Picture(16, 16, IMAGE_FORMAT_RGB24), CTC_TextureProperties(), 0, "c");
	spOther->Quantize(nullptr);
	ASSERT_EQ(spOther->GetNumPalettes(), 1);
	EXPECT_EQ(spOther->GetTexture(0, 0)->GetPalette().Get(), spOther->GetPalette(0).Get());
}
