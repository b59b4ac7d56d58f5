// Filling the editable texture container: texture key scripts and their keys,
// auto-crop, level-of-detail copies, one-line descriptions and XTC image lists.
#include "Raster/MTextureContainer_Plain.h"

#include "MDA_KeyContainer.h"
#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"

#include "ImageFileSupport.h"
#include "LogCapture.h"
#include "TestSupport.h"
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
// Creates the parent folders first, so tests can name nested paths directly. The empty rectangle
// writes the whole picture, and the position is mixed into the colour so that the pixels are not
// all alike.
void WriteImage(const std::string& _Path, int _w, int _h, int _Format, uint32 _Color = 0xFF406080)
{
	std::filesystem::create_directories(std::filesystem::path(_Path).parent_path());
	MakeImage(_w, _h, _Format, [=](int x, int y) { return CPixel32(_Color ^ uint32(x * 5 + y * 3)); })->Write(CRct(0, 0, 0, 0), _Path.c_str());
}

// Values are std::string so that a test can pass paths built at run time. The pairs are added in
// the order given.
spCKeyContainer Keys(std::initializer_list<std::pair<const char*, std::string>> _lKeys)
{
	spCKeyContainer spKeys = new CKeyContainer;
	for (auto& Key : _lKeys)
		spKeys->AddKey(Key.first, Key.second.c_str());
	return spKeys;
}

// Members are destroyed in reverse order, so the container goes first, while the texture context,
// the folder and the log capture still exist. Keep m_spTC last and m_Scope first.
class CTextureSources : public ::testing::Test
{
protected:
	CContextScope m_Scope;
	CTempFolder m_Folder;
	CLogCapture m_Log;
	spCTextureContainer_Plain m_spTC = new CTextureContainer_Plain;

	std::string Path(const std::string& _Name) { return m_Folder.File(_Name.c_str()); }
	// Ends in a slash because relative paths are appended to it: t.tga becomes a file directly in
	// the temporary folder.
	CStr Base() { return CStr((m_Folder.m_Path + "/").c_str()); }
};
} // namespace

TEST_F(CTextureSources, ScriptBaseFoldersAndIgnoredNodes)
{
	WriteImage(Path("Scripts/Tex/wall.tga"), 8, 8, IMAGE_FORMAT_RGB24);
	WriteImage(Path("Art/floor.tga"), 4, 4, IMAGE_FORMAT_RGB24);
	// Takes index 0, so the value returned by AddFromScript below can be told apart: 1 is the
	// index of the first texture added, not the number added, which is 2.
	m_spTC->AddTexture(MakeImage(2, 2, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0); }), CTC_TextureProperties(), 1, "OLD");
	// The relative BASEDIR is joined to the script's own folder, while the absolute path of
	// floor.tga is used as it stands. Key names work in either case. The node without a path comes
	// before the floor node, so the test also shows that an ignored node does not end the script.
	NTestSupport::WriteFile(Path("Scripts/a.txt"),
		R"({
	"CLASSNAME" "XTC"
	"BASEDIR" "Tex\"
	{ "NAME" "wall" "PATH" "wall.tga" }
	{ "NAME" "nopath" }
	{ "name" "floor" "path" ")" + Path("Art/floor.tga") + "\" }\n" R"(	{ "NAME" "gone" "PATH" "missing.tga" }
}
)");
	EXPECT_EQ(m_spTC->AddFromScript(Path("Scripts/a.txt").c_str()), 1);
	// OLD, WALL and FLOOR: the two nodes that only log a warning take up no index.
	ASSERT_EQ(m_spTC->GetNumLocal(), 3);
	EXPECT_STREQ(m_spTC->GetName(1).Str(), "WALL");
	EXPECT_STREQ(m_spTC->GetName(2).Str(), "FLOOR");
	// The backslash from BASEDIR stays in the logged path, although the file was written under
	// forward slashes and is still found.
	EXPECT_TRUE(m_Log.Has("Adding texture WALL (" + Path("Scripts/") + "Tex\\wall.tga)"));
	EXPECT_TRUE(m_Log.Has("WARNING: Ignoring texture: NAME 'NOPATH', PATH: ''"));
	EXPECT_TRUE(m_Log.Has("WARNING: Texture not found: NAME 'GONE', PATH: '" + Path("Scripts/") + "Tex\\missing.tga'"));

	// An absolute BASEDIR replaces the script's folder.
	NTestSupport::WriteFile(Path("Scripts/b.txt"), "{ \"BASEDIR\" \"" + Path("Art/") + "\" { \"NAME\" \"f2\" \"PATH\" \"floor.tga\" } }");
	m_spTC->AddFromScript(Path("Scripts/b.txt").c_str());
	EXPECT_EQ(m_spTC->GetLocal("F2"), 3);
	// Keys without a PATH give -1 instead of an exception, so callers must check the index before
	// using it.
	EXPECT_EQ(m_spTC->AddFromKeys(Keys({{"NAME", "x"}}), Base()), -1);
}

TEST_F(CTextureSources, KeysGiveProperties)
{
	WriteImage(Path("t.tga"), 8, 8, IMAGE_FORMAT_RGB24);
	// PICMIP is held to the range 0 to 16: 20 becomes 16, -3 becomes 0 and 5 passes unchanged. Of
	// the CONVERT words, bump and bumpenv set the bump map flag while alpha sets no flag.
	struct
	{
		const char* m_pKey;
		const char* m_pValue;
		int m_PicMip;
		uint32 m_Flags;
	} lCases[] = {
		{"PICMIP", "20", 16, 0},
		{"PICMIP", "-3", 0, 0},
		{"PICMIP", "5", 5, 0},
		{"CONVERT", "bump", 0, CTC_TEXTUREFLAGS_BUMPMAP},
		{"CONVERT", "bumpenv", 0, CTC_TEXTUREFLAGS_BUMPMAP},
		{"CONVERT", "alpha", 0, 0},
		{"FLAGS", "nomipmap+clampu", 0, CTC_TEXTUREFLAGS_NOMIPMAP | CTC_TEXTUREFLAGS_CLAMP_U},
	};
	for (auto& Case : lCases)
	{
		// All cases reuse the name t, so the properties are fetched through the returned index and
		// not by looking up the name.
		const int i = m_spTC->AddFromKeys(Keys({{"NAME", "t"}, {"PATH", "t.tga"}, {Case.m_pKey, Case.m_pValue}}), Base());
		ASSERT_GE(i, 0) << Case.m_pKey << " " << Case.m_pValue;
		CTC_TextureProperties Properties;
		m_spTC->GetTextureProperties(i, Properties);
		EXPECT_EQ(Properties.m_PicMip, Case.m_PicMip) << Case.m_pValue;
		EXPECT_EQ(Properties.m_Flags, Case.m_Flags) << Case.m_pValue;
	}
	const int i = m_spTC->AddFromKeys(Keys({{"NAME", "f"}, {"PATH", "t.tga"}, {"MINFILTER", "linear"}, {"ANISOTROPY", "4"}}), Base());
	CTC_TextureProperties Properties;
	m_spTC->GetTextureProperties(i, Properties);
	EXPECT_EQ(Properties.m_MinFilter, CTC_MAGFILTER_LINEAR);
	EXPECT_EQ(Properties.m_Anisotropy, 4);
}

TEST_F(CTextureSources, AutoCropBeforeTheMipChain)
{
	// The visible box is 56 x 16 pixels, with both limits included: 155 - 100 + 1 and 135 - 120 +
	// 1.
	auto Visible = [](int x, int y) { return x >= 100 && x <= 155 && y >= 120 && y <= 135; };
	MakeImage(256, 256, IMAGE_FORMAT_RGBA32, [&](int x, int y) { return CPixel32(Visible(x, y) ? 0xFF00FF00u : 0u); })
		->Write(CRct(0, 0, 0, 0), Path("sprite.tga").c_str());
	const int i = m_spTC->AddFromKeys(Keys({{"NAME", "s"}, {"PATH", "sprite.tga"}, {"AUTOCROP", "TRUE"}}), Base());
	ASSERT_GE(i, 0);
	CImage* pLevel0 = m_spTC->GetTexture(i, 0);
	// The width 56 is rounded up to the power of two 64; the height 16 already is one. The 8 spare
	// columns are split evenly, so the crop starts at x 96.
	EXPECT_EQ(pLevel0->GetWidth(), 64);
	EXPECT_EQ(pLevel0->GetHeight(), 16);
	// The crop keeps every visible pixel: x 100 is at 4, y 120 at 0.
	EXPECT_EQ(uint32(NTextureTest::PixelOf(pLevel0, 4, 0)), 0xFF00FF00u);
	// Both edges of the box are checked: x 3 is the last padding column, and the far corner (155,
	// 135) lands at (59, 15).
	EXPECT_EQ(uint32(NTextureTest::PixelOf(pLevel0, 3, 0)) >> 24, 0u);
	EXPECT_EQ(uint32(NTextureTest::PixelOf(pLevel0, 59, 15)), 0xFF00FF00u);
	// The mip chain is made from the cropped picture.
	EXPECT_EQ(m_spTC->GetTexture(i, false)->m_nMipmaps, CTexture::GetMipMapLevels(64, 16, 1));
	// Level 1 is half of 64 x 16. Had the chain been built before the crop, it would be half of
	// 256 x 256.
	EXPECT_EQ(m_spTC->GetTexture(i, 1)->GetWidth(), 32);
	EXPECT_EQ(m_spTC->GetTexture(i, 1)->GetHeight(), 8);
	EXPECT_TRUE(m_Log.Has("  Auto-cropping from size (256 x 256) to (64 x 16)"));

	// White with alpha 0: visibility is decided by alpha, not by colour. With nothing visible the
	// picture keeps its size and a warning is logged.
	MakeImage(32, 32, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0x00FFFFFFu); })->Write(CRct(0, 0, 0, 0), Path("clear.tga").c_str());
	const int j = m_spTC->AddFromKeys(Keys({{"NAME", "c"}, {"PATH", "clear.tga"}, {"AUTOCROP", "true"}}), Base());
	EXPECT_EQ(m_spTC->GetTexture(j, 0)->GetWidth(), 32);
	EXPECT_TRUE(m_Log.Has("WARNING: No visible pixels in image!"));

	// A side that is not a power of two is never cropped past the picture.
	spCImage spOdd = MakeImage(48, 40, IMAGE_FORMAT_RGBA32, [](int x, int y) { return CPixel32((x == 0 && y == 20) || (x == 30 && y == 30) ? 0xFF000000u : 0u); });
	// AutoCrop changes the image it is given. The visible pixels span 31 x 11, and rounding those
	// sides up to 32 and 16 still fits in 48 x 40.
	CTextureContainer_Plain::AutoCrop(spOdd);
	EXPECT_LE(spOdd->GetWidth(), 48);
	EXPECT_LE(spOdd->GetHeight(), 40);
}

TEST_F(CTextureSources, GeneratedLevelsOfDetail)
{
	// 64 x 64 has seven levels (64, 32, 16, 8, 4, 2, 1), which is the limit for the two GENLOD
	// values tried below.
	WriteImage(Path("lod.tga"), 64, 64, IMAGE_FORMAT_RGB24);
	m_spTC->AddTexture(MakeImage(2, 2, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0); }), CTC_TextureProperties(), 1, "FIRST");
	EXPECT_EQ(m_spTC->AddFromKeys(Keys({{"NAME", "rock"}, {"PATH", "lod.tga"}, {"GENLOD", "3"}}), Base()), 1);
	const char* lNames[3] = {"ROCKL0", "ROCKL1", "ROCKL2"};
	for (int i = 0; i < 3; i++)
	{
		// The copies are named by appending L and a number, and they take consecutive indexes
		// after FIRST.
		const int iLocal = m_spTC->GetLocal(lNames[i]);
		ASSERT_EQ(iLocal, 1 + i);
		// Copy i starts at level i of the picture and has i fewer levels: widths 64, 32, 16 with
		// 7, 6, 5 levels.
		EXPECT_EQ(m_spTC->GetTexture(iLocal, 0)->GetWidth(), 64 >> i);
		EXPECT_EQ(m_spTC->GetTexture(iLocal, false)->m_nMipmaps, 7 - i);
	}
	// More levels of detail than the picture has levels: L0 stays, the node reports.
	EXPECT_EQ(m_spTC->AddFromKeys(Keys({{"NAME", "big"}, {"PATH", "lod.tga"}, {"GENLOD", "8"}}), Base()), 4);
	// FIRST and the three rock copies make four, so a count of 5 means that one BIG copy was kept.
	// The call still returned its index, 4, although the node was reported as failed.
	EXPECT_EQ(m_spTC->GetNumLocal(), 5);
	EXPECT_TRUE(m_Log.Has("WARNING: Failed to add texture: NAME 'BIG', PATH: '" + Path("lod.tga") + "'"));
}

TEST_F(CTextureSources, ScriptLines)
{
	WriteImage(Path("wall.tga"), 16, 8, IMAGE_FORMAT_RGB24);
	// The third field asks for a 32-bit picture: the file is RGB24, but the texture comes out as
	// RGBA32. The next line leaves the field out and keeps RGB24.
	EXPECT_EQ(m_spTC->AddFromScriptLine("\"wall01\", \"wall.tga\", 1", Base()), 0);
	EXPECT_STREQ(m_spTC->GetName(0).Str(), "WALL01");
	EXPECT_EQ(m_spTC->GetTexture(0, 0)->GetFormat(), IMAGE_FORMAT_RGBA32);
	EXPECT_TRUE(m_Log.Has("WALL01, " + Path("wall.tga") + "  (16x8)"));
	EXPECT_EQ(m_spTC->AddFromScriptLine("\"plain\", \"wall.tga\"", Base()), 1);
	EXPECT_EQ(m_spTC->GetTexture(1, 0)->GetFormat(), IMAGE_FORMAT_RGB24);
	// Without quotes the name and the path are empty: the read fails.
	EXPECT_THROW(m_spTC->AddFromScriptLine("wall01, wall.tga, 1", Base()), CCException);
	// The failed line took no index; the two textures added before it are still the only ones.
	EXPECT_EQ(m_spTC->GetNumLocal(), 2);
}

// ---------------------------------------------------------------------------------
// XTC image lists
// ---------------------------------------------------------------------------------
namespace
{
// The largest colour offset is 7 * 30 + 3 * 7 + 2 = 233, so it stays within the lowest byte.
// Adding i makes the same pixel differ between the three textures, which exposes a mixed-up order.
spCTextureContainer_Plain ThreeTextures()
{
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	const char* lNames[3] = {"ONE", "TWO", "THREE"};
	for (int i = 0; i < 3; i++)
		spTC->AddTexture(MakeImage(8, 4, IMAGE_FORMAT_RGBA32, [=](int x, int y) { return CPixel32(0xFF000000u | uint32(x * 30 + y * 7 + i)); }),
			CTC_TextureProperties(), 0, lNames[i]);
	spTC->SetSource("made by the test");
	return spTC;
}
} // namespace

TEST_F(CTextureSources, ImageListsAppendWithTheirIDs)
{
	// The writing container is a temporary that is released at the end of this statement, so the
	// names looked up in the context later are those of m_spTC.
	ThreeTextures()->WriteXTC(Path("three.xtc").c_str());
	m_spTC->AddTexture(MakeImage(2, 2, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0); }), CTC_TextureProperties(), 1, "A");
	m_spTC->AddTexture(MakeImage(2, 2, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0); }), CTC_TextureProperties(), 1, "B");
	m_spTC->AddFromXTC(Path("three.xtc").c_str());
	ASSERT_EQ(m_spTC->GetNumLocal(), 5);
	EXPECT_STREQ(m_spTC->GetSource().Str(), "made by the test");
	const char* lNames[3] = {"ONE", "TWO", "THREE"};
	for (int i = 0; i < 3; i++)
	{
		EXPECT_STREQ(m_spTC->GetName(2 + i).Str(), lNames[i]);
		// Checks the round trip through the shared context: the name leads to the ID, and the ID
		// leads back to the local index. The two textures already present shift the indexes by 2.
		const int ID = m_spTC->GetTextureID(2 + i);
		EXPECT_EQ(m_Scope.m_pTC->GetTextureID(lNames[i]), ID);
		EXPECT_EQ(m_Scope.m_pTC->GetLocal(ID), 2 + i);
		// 8 x 4 gives four levels: 8, 4, 2 and 1 pixels wide.
		EXPECT_EQ(m_spTC->GetTexture(2 + i, false)->m_nMipmaps, 4);
		EXPECT_EQ(uint32(NTextureTest::PixelOf(m_spTC->GetTexture(2 + i, 0), 1, 1)), 0xFF000000u | uint32(30 + 7 + i));
	}
}

TEST_F(CTextureSources, WrittenReadAndWrittenAgainKeepsItsBytes)
{
	// Quantised textures refer to the list's palette: it is read before them.
	spCTextureContainer_Plain spSrc = ThreeTextures();
	spSrc->Quantize(nullptr);
	spSrc->WriteXTC(Path("a.xtc").c_str());
	// Releases the source before the file is read, so that two containers with the same texture
	// names are not alive together.
	spSrc = nullptr;
	m_spTC->AddFromXTC(Path("a.xtc").c_str());
	ASSERT_EQ(m_spTC->GetNumPalettes(), 1);
	EXPECT_EQ(m_spTC->GetTexture(1, false)->m_iPalette, 0);
	m_spTC->WriteXTC(Path("b.xtc").c_str());
	// Equal bytes need more than equal pictures: names, properties, palette and the order of the
	// entries must all survive the reading.
	EXPECT_EQ(NTestSupport::ReadBytes(Path("a.xtc")), NTestSupport::ReadBytes(Path("b.xtc")));
}

TEST_F(CTextureSources, DamagedXTCFilesAreRefused)
{
	// Closes the file before returning its path, so the reader sees a finished data file holding
	// just the entries that the body wrote.
	auto Write = [&](const char* _pName, auto _Body) {
		CDataFile DFile;
		DFile.Create(Path(_pName).c_str());
		_Body(DFile);
		DFile.Close();
		return Path(_pName);
	};
	const std::string NoList = Write("nolist.xtc", [](CDataFile& _DFile) {
		_DFile.BeginEntry("SOURCE");
		CStr("x").Write(_DFile.GetFile().Get());
		_DFile.EndEntry(0, 0);
	});
	EXPECT_EQ(MessageOf([&] { m_spTC->AddFromXTC(NoList.c_str()); }), "Invalid XTC. (No IMAGELIST)");
	// Here the entry exists, but no BeginSubDir follows it, so it is a plain entry without
	// children.
	const std::string NotDir = Write("notdir.xtc", [](CDataFile& _DFile) {
		_DFile.BeginEntry("IMAGELIST");
		_DFile.EndEntry(0, 0);
	});
	EXPECT_EQ(MessageOf([&] { m_spTC->AddFromXTC(NotDir.c_str()); }), "Invalid XTC. (IMAGELIST was not a directory.)");
	// A subdirectory belongs to the entry ended just before it, and the two EndSubDir calls close
	// them from the inside out. The palette has its full 1024 bytes, 256 colours of 4 bytes, but
	// its entry carries the value 16, so the count is what gets refused.
	const std::string Pal16 = Write("pal16.xtc", [](CDataFile& _DFile) {
		_DFile.BeginEntry("IMAGELIST");
		_DFile.EndEntry(0, 0);
		_DFile.BeginSubDir();
		_DFile.BeginEntry("PALETTES");
		_DFile.EndEntry(1, 0);
		_DFile.BeginSubDir();
		_DFile.BeginEntry("PALETTE");
		uint8 lBytes[1024] = {};
		_DFile.GetFile()->Write(lBytes, 1024);
		_DFile.EndEntry(16, 0);
		_DFile.EndSubDir();
		_DFile.EndSubDir();
	});
	EXPECT_EQ(MessageOf([&] { m_spTC->AddFromXTC(Pal16.c_str()); }), "Supports only 256 color palettes.");
	EXPECT_EQ(m_spTC->GetNumLocal(), 0);

	// Every truncation of a written container is refused and adds nothing.
	spCTextureContainer_Plain spSrc = new CTextureContainer_Plain;
	// Tiny pictures keep the file short, because the loop below reads it once for every possible
	// shorter length.
	spSrc->AddTexture(MakeImage(2, 2, IMAGE_FORMAT_RGBA32, [](int x, int) { return CPixel32(x ? 0xFF00FF00u : 0xFF0000FFu); }), CTC_TextureProperties(), 0, "P");
	spSrc->AddTexture(MakeImage(1, 1, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFF0000u); }), CTC_TextureProperties(), 0, "Q");
	spSrc->SetSource("s");
	spSrc->Quantize(nullptr);
	spSrc->WriteXTC(Path("whole.xtc").c_str());
	const std::vector<uint8> lWhole = NTestSupport::ReadBytes(Path("whole.xtc"));
	for (size_t n = 0; n < lWhole.size(); n++)
	{
		NImageFileTest::PutFile("RAM:cut.xtc", std::vector<uint8>(lWhole.begin(), lWhole.begin() + long(n)));
		EXPECT_THROW(m_spTC->AddFromXTC("RAM:cut.xtc"), CCException) << n << " of " << lWhole.size();
		// The same container is used for all lengths, so anything a failed read left behind would
		// show here. Palettes are checked as well, since they are read before the textures and a
		// late cut could leave one.
		ASSERT_EQ(m_spTC->GetNumLocal(), 0) << n;
		ASSERT_EQ(m_spTC->GetNumPalettes(), 0) << n;
	}
	// The RAM: file does not lie in the temporary folder, so it has to be deleted explicitly.
	CDiskUtil::DelFile("RAM:cut.xtc");
}
