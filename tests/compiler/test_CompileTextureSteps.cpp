// The texture steps run through the compile driver: XTC builds key scripts,
// ScanTextures merges and swizzles containers, RewriteTextures re-saves them,
// ScanXWTextures converts the images and engine paths of worlds, and FindTexture lists
// the matching names of containers of both layouts.
#include "ZDK_Compiler.h"

#include "LogCapture.h"
#include "CompileStepSupport.h"
#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "Raster/MTextureContainer_VirtualXTC2.h"
#include "SurfaceContextScope.h"
#include "TestSystem.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "TestSupport.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using NTestSupport::CLogCapture;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;
using NTestSupport::RunStep;

// A container of one-level textures with the given names.
void WriteContainer(const std::string& _Path, const std::vector<const char*>& _lNames, bool _bXTC2)
{
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	for (const char* pName : _lNames)
		spTC->AddTexture(NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(1, 2, 3, 4); }),
			CTC_TextureProperties(), 1, pName);
	std::filesystem::create_directories(std::filesystem::path(_Path).parent_path());
	if (_bXTC2)
		spTC->WriteXTC2(_Path.c_str(), nullptr);
	else
		spTC->WriteXTC(_Path.c_str());
}
} // namespace

TEST(CompileFindTexture, ListsMatchingNamesOfBothLayoutsWithoutRegardToCase)
{
	NTextureTest::CContextScope Scope;
	CTempFolder Temp;
	const std::string Plain = Temp / "src/a_plain.xtc", XTC2 = Temp / "src/b_xtc2.xtc", None = Temp / "src/c_none.xtc";
	WriteContainer(Plain, {"Stone", "WallBrick", "floor", "brickwall"}, false);
	WriteContainer(XTC2, {"BRICK01", "sky"}, true);
	WriteContainer(None, {"sky"}, false);

	CLogCapture Log;
	EXPECT_EQ(RunStep(Temp, "FindTexture", {{"source", "*.xtc"}, {"TextureName", "brick"}}), 0);
	std::vector<std::string> lHits;
	for (const std::string& Line : Log.Lines())
		if (Line.rfind("Container: ", 0) == 0 || Line.rfind("- found: ", 0) == 0)
			lHits.push_back(Line);
	EXPECT_EQ(lHits, (std::vector<std::string>{"Container: " + Plain, "- found: 'WallBrick', index: 1",
						 "- found: 'brickwall', index: 3", "Container: " + XTC2, "- found: 'BRICK01', index: 0"}));

	// A file that is not a texture container is one error; the other files go on.
	NTestSupport::WriteFile(Temp / "src/d_bad.xtc", "not a data file");
	Log.Clear();
	EXPECT_EQ(RunStep(Temp, "FindTexture", {{"source", "*.xtc"}, {"TextureName", "SKY"}}), 1);
	EXPECT_TRUE(Log.Has("- found: 'sky', index: 1"));
	EXPECT_TRUE(Log.Has("Container: " + None));
}

namespace
{
namespace fs = std::filesystem;

// The compile steps see a system (registry and environment) and a texture context.
struct CStepScope
{
	NTestSupport::CSystemScope m_System;
	NTextureTest::CContextScope m_TC;
	CLogCapture m_Log;
	void SetPlatform(int _Platform)
	{
		m_System.m_pSystem->GetRegistry()->CreateDir("ZDK");
		m_System.m_pSystem->GetRegistry()->SetKeyi("ZDK\\PLATFORM", _Platform);
	}
};

// A Targa image whose pixels vary with x and y.
void WriteTarga(const std::string& _Path, int _Size)
{
	spCImage spImage = NTextureTest::MakeImage(_Size, _Size, IMAGE_FORMAT_RGB24,
		[](int x, int y) { return CPixel32((x * 8) & 255, (y * 4) & 255, ((x ^ y) * 16) & 255, 255); });
	fs::create_directories(fs::path(_Path).parent_path());
	spImage->Write(CRct(0, 0, 0, 0), _Path.c_str());
}

// A key script of one texture "wall" from wall.tga, with the given root keys.
void WriteKeyScript(const std::string& _Path, const std::string& _RootKeys)
{
	NTestSupport::WriteFile(_Path, "{\n" + _RootKeys + "\t{\n" R"(		"NAME" "wall"
		"PATH" "wall.tga"
	}
}
)");
}

std::vector<std::string> FilesUnder(const std::string& _Folder)
{
	std::vector<std::string> l;
	for (auto& e : fs::recursive_directory_iterator(_Folder))
		if (e.is_regular_file())
			l.push_back(fs::relative(e.path(), _Folder).string());
	std::sort(l.begin(), l.end());
	return l;
}
} // namespace

TEST(CompileXTC, DefaultsOutputRulesAndForcePalette)
{
	CStepScope Scope;
	CTempFolder Temp;
	WriteTarga(Temp / "src/wall.tga", 32);
	WriteKeyScript(Temp / "src/walls.txs", "\t\"THUMBNAIL\" \"thumbs.xtc\"\n");
	EXPECT_EQ(RunStep(Temp, "XTC", {{"source", "*.txs"}, {"THUMBS", "0"}, {"ForcePalette", "1"}}), 0);
	// One upper-cased container beside the script, no thumbnails; S3TC by default, and
	// ForcePalette does nothing without VQ.
	EXPECT_EQ(FilesUnder(Temp / "src"), (std::vector<std::string>{"WALLS.XTC", "wall.tga", "walls.txs"}));
	EXPECT_FALSE(Scope.m_Log.Has("Forcing uncompressed 24bpp textures to 8bpp..."));
	EXPECT_TRUE(Scope.m_Log.Has("Done."));
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddFromXTC((Temp / "src/WALLS.XTC").c_str());
	EXPECT_TRUE(spTC->GetTexture(0, 0)->GetMemModel() & IMAGE_MEM_COMPRESSTYPE_S3TC);

	// "XTC" naming the game folder lands under the destination path; with VQ the
	// ForcePalette reduction runs and thumbnails are written.
	Scope.m_System.m_pSystem->GetEnvironment()->SetKey("ZDK_GAMEPATH", "Game/");
	// A path outside the game folder, written the way content writes it (backslashes),
	// is used as it stands.
	std::string Escaped; // each separator a backslash, escaped in the script's string
	for (char c : std::string(Temp / "abs/tex/w.xtc"))
		Escaped += (c == '/') ? std::string("\\\\") : std::string(1, c);
	WriteKeyScript(Temp / "src/walls.txs", "\t\"THUMBNAIL\" \"thumbs.xtc\"\n\t\"XTC\" \"" + Escaped + "\"\n");
	WriteKeyScript(Temp / "src/other.txs", "\t\"XTC\" \"stuff/GAME/o.xtc\"\n");
	Scope.m_Log.Clear();
	EXPECT_EQ(RunStep(Temp, "XTC", {{"source", "*.txs"}, {"VQ", "1"}, {"ForcePalette", "1"}}), 0);
	EXPECT_TRUE(Scope.m_Log.Has("Forcing uncompressed 24bpp textures to 8bpp..."));
	EXPECT_TRUE(fs::exists(Temp / "src/thumbs.xtc"));
	EXPECT_TRUE(fs::exists(Temp / "dst/GAME/o.xtc"));
	EXPECT_TRUE(fs::exists(Temp / "abs/tex/w.xtc"));
	EXPECT_TRUE(Scope.m_Log.HasPart("w.xtc"));
}

// A "WAD" key writes the container, quantised to palettes, as a WAD archive beside the
// script; with VQ, ForcePalette gives a texture the compressor left alone (flag
// "nocompress") a palette of its own on every level.
TEST(CompileXTC, WadArchiveAndForcedPalettesOfUncompressedTextures)
{
	CStepScope Scope;
	CTempFolder Temp;
	WriteTarga(Temp / "src/wall.tga", 32);
	WriteKeyScript(Temp / "src/walls.txs", "\t\"WAD\" \"walls.wad\"\n");
	EXPECT_EQ(RunStep(Temp, "XTC", {{"source", "*.txs"}, {"THUMBS", "0"}}), 0);
	ASSERT_TRUE(fs::exists(Temp / "src/walls.wad"));
	EXPECT_TRUE(Scope.m_Log.Has("Writing: " + (Temp / "src/walls.wad")));
	spCTextureContainer_Plain spWad = new CTextureContainer_Plain;
	ASSERT_EQ(MessageOf([&] { spWad->AddFromWAD((Temp / "src/walls.wad").c_str()); }), "");
	ASSERT_EQ(spWad->GetNumLocal(), 1);
	EXPECT_STREQ(spWad->GetName(0).Str(), "WALL");
	EXPECT_EQ(spWad->GetTexture(0, 0)->GetFormat(), IMAGE_FORMAT_CLUT8);
	EXPECT_EQ(spWad->GetTexture(0, 0)->GetWidth(), 32);

	fs::remove(Temp / "src/walls.txs");
	NTestSupport::WriteFile(Temp / "src/flat.txs", R"({
	{
		"NAME" "wall"
		"PATH" "wall.tga"
		"FLAGS" "nocompress"
	}
}
)");
	Scope.m_Log.Clear();
	EXPECT_EQ(RunStep(Temp, "XTC", {{"source", "*.txs"}, {"THUMBS", "0"}, {"VQ", "1"}, {"ForcePalette", "1"}}), 0);
	EXPECT_TRUE(Scope.m_Log.Has("Forcing uncompressed 24bpp textures to 8bpp..."));
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddFromXTC((Temp / "src/FLAT.XTC").c_str());
	ASSERT_EQ(spTC->GetNumLocal(), 1);
	CImage Desc;
	int nMips = 0;
	spTC->GetTextureDesc(0, &Desc, nMips);
	ASSERT_GT(nMips, 1);
	for (int m = 0; m < nMips; m++)
	{
		SCOPED_TRACE(m);
		CImage* pLevel = spTC->GetTexture(0, m);
		ASSERT_TRUE(pLevel);
		EXPECT_EQ(pLevel->GetFormat(), IMAGE_FORMAT_CLUT8);
		EXPECT_FALSE(pLevel->IsCompressed());
		EXPECT_EQ(pLevel->GetWidth(), 32 >> m);
	}
	EXPECT_TRUE(spTC->GetTexture(0, 0)->GetPalette());
}

TEST(CompileScanTextures, MergesWithPicmipTableAndSwizzles)
{
	CStepScope Scope;
	CTempFolder Temp;
	auto Write = [&](const std::string& _Name, const char* _pTexture, int _PicMip) {
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		CTC_TextureProperties Props;
		Props.m_PicMip = uint8(_PicMip);
		spTC->AddTexture(NTextureTest::MakeImage(32, 32, IMAGE_FORMAT_RGB24, [](int x, int y) { return CPixel32(x * 8, y * 8, 0, 255); }),
			Props, 0, _pTexture);
		fs::create_directories(Temp / "src");
		spTC->WriteXTC((Temp / ("src/" + _Name).c_str()).c_str());
	};
	Write("a.xtc", "three", 3);
	Write("b.xtc", "zero", 0);
	Write("T_work.xtc", "work", 0);
	EXPECT_EQ(RunStep(Temp, "ScanTextures", {{"source", "*.xtc"}, {"dest", "all.xtc"}, {"picmip3", "2"}}), 0);
	EXPECT_EQ(Scope.m_Log.Lines("    Processing ").size(), 2u);

	CDataFile DFile;
	DFile.Open((Temp / "dst/all.xtc").c_str());
	// The directory records hold each texture's first stored level.
	struct CPeek : public CTextureContainer_VirtualXTC2
	{
		int FirstLevel(int _i) { return Entry(_i).GetFirstLevel(); }
	};
	TPtr<CPeek> spXTC2 = new CPeek;
	spXTC2->Create(&DFile, 0);
	ASSERT_EQ(spXTC2->GetNumLocal(), 2);
	// Containers in list order; picture-mip 3 stores from level 2 on.
	EXPECT_STREQ(spXTC2->GetName(0).Str(), "three");
	EXPECT_STREQ(spXTC2->GetName(1).Str(), "zero");
	EXPECT_EQ(spXTC2->FirstLevel(0), 2);
	EXPECT_EQ(spXTC2->FirstLevel(1), 0);
	DFile.Close();

	// The GameCube form between dash lines; the PS2 form is one error.
	Scope.m_Log.Clear();
	EXPECT_EQ(RunStep(Temp, "ScanTextures", {{"source", "*.xtc"}, {"dest", "gc.xtc"}, {"swizzleGC", "1"}}), 0);
	const int iGC = Scope.m_Log.m_spLog->Find("Swizzling output for Nintendo GameCube...");
	ASSERT_GT(iGC, 0);
	EXPECT_EQ(Scope.m_Log.Lines()[iGC - 1], g_pZdkCompileDashes);
	// and the dashes again after the swizzle.
	const std::vector<std::string>& lGC = Scope.m_Log.Lines();
	EXPECT_NE(std::find(lGC.begin() + iGC + 1, lGC.end(), std::string(g_pZdkCompileDashes)), lGC.end());
	EXPECT_EQ(Scope.m_Log.Lines("-------- ").size(), 2u);
	EXPECT_EQ(RunStep(Temp, "ScanTextures", {{"source", "*.xtc"}, {"dest", "ps2.xtc"}, {"swizzlePS2", "1"}}), 1);

	// ForcePalette reduces the merged textures for PlayStation 2 only.
	for (int Platform : {0, 2})
	{
		SCOPED_TRACE(Platform);
		Scope.SetPlatform(Platform);
		Scope.m_Log.Clear();
		EXPECT_EQ(RunStep(Temp, "ScanTextures", {{"source", "*.xtc"}, {"dest", "pal.xtc"}, {"ForcePalette", "1"}}), 0);
		EXPECT_EQ(Scope.m_Log.Has("Forcing uncompressed 24bpp textures to 8bpp..."), Platform == 2);
		CDataFile Pal;
		Pal.Open((Temp / "dst/pal.xtc").c_str());
		TPtr<CTextureContainer_VirtualXTC2> spPal = new CTextureContainer_VirtualXTC2;
		spPal->Create(&Pal, 0);
		ASSERT_EQ(spPal->GetNumLocal(), 2);
		CImage Desc;
		int nMips = 0;
		spPal->GetTextureDesc(0, &Desc, nMips);
		EXPECT_EQ(Desc.GetFormat(), (Platform == 2) ? IMAGE_FORMAT_CLUT8 : IMAGE_FORMAT_RGB24);
		Pal.Close();
	}
	Scope.SetPlatform(0);
}

TEST(CompileRewriteTextures, SkipsOlderSourcesAndRecompressesForPS2)
{
	CStepScope Scope;
	CTempFolder Temp;
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spCImage spImage = NTextureTest::MakeImage(64, 64, IMAGE_FORMAT_RGB24, [](int x, int y) { return CPixel32(x * 4, y * 4, (x ^ y) * 4, 255); });
	spTC->AddTexture(spImage, CTC_TextureProperties(), 1, "wall");
	spTC->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f);
	fs::create_directories(Temp / "src");
	spTC->WriteXTC((Temp / "src/a.xtc").c_str());

	Scope.SetPlatform(2);
	EXPECT_EQ(RunStep(Temp, "RewriteTextures", {{"source", "*.xtc"}}), 0);
	spCTextureContainer_Plain spOut = new CTextureContainer_Plain;
	spOut->AddFromXTC((Temp / "dst/a.xtc").c_str());
	EXPECT_TRUE(spOut->GetTexture(0, 0)->GetMemModel() & IMAGE_MEM_COMPRESSTYPE_VQ);

	// The copy is now newer than its source.
	fs::last_write_time(Temp / "src/a.xtc", fs::last_write_time(Temp / "dst/a.xtc") - std::chrono::hours(1));
	Scope.m_Log.Clear();
	EXPECT_EQ(RunStep(Temp, "RewriteTextures", {{"source", "*.xtc"}}), 0);
	EXPECT_TRUE(Scope.m_Log.Has("    Skipping " + std::string(Temp / "src/a.xtc") + ". Dest is newer"));
}

// A world's texture records keep their name entries, whose names may equal the entry
// names the copy converts ("MIPMAP", "SURFACES"): the converted world reads back.
TEST(CompileScanXWTextures, TexturesNamedLikeConvertedEntriesReadBack)
{
	CStepScope Scope;
	NTextureTest::CContextScope Textures;
	CTempFolder Temp;
	fs::create_directories(Temp / "src");
	const char* const lNames[] = {"MIPMAP", "SURFACES", "RESOURCE"};
	ASSERT_EQ(MessageOf([&] {
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		for (const char* pName : lNames)
			spTC->AddTexture(NTextureTest::MakeImage(8, 8, IMAGE_FORMAT_RGB24, [](int x, int y) { return CPixel32(x * 30, y * 30, 9, 255); }),
				CTC_TextureProperties(), 0, pName);
		CDataFile DFile;
		DFile.Create((Temp / "src/w.xw").c_str(), 2);
		spTC->WriteXTC(&DFile);
		DFile.Close();
	}), "");
	EXPECT_EQ(RunStep(Temp, "ScanXWTextures", {{"source", "*.xw"}, {"Make16BPP", "1"}, {"LodEnginePaths", "1"}}), 0);

	CDataFile Out;
	Out.Open((Temp / "dst/w.xw").c_str());
	ASSERT_TRUE(Out.GetNext("IMAGELIST"));
	ASSERT_TRUE(Out.GetSubDir());
	spCTextureContainer_Plain spBack = new CTextureContainer_Plain;
	ASSERT_EQ(MessageOf([&] { spBack->AddFromImageList(&Out); }), "");
	Out.Close();
	ASSERT_EQ(spBack->GetNumTextures(), 3);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_STREQ(spBack->GetName(i).Str(), lNames[i]);
		CTexture* pTex = spBack->GetTexture(i, false);
		ASSERT_EQ(pTex->m_nMipmaps, 4) << lNames[i];
		for (int l = 0; l < pTex->m_nMipmaps; l++)
			EXPECT_EQ(pTex->GetMipMap(l)->GetFormat(), IMAGE_FORMAT_RGB565) << lNames[i] << " level " << l;
	}
}

// A GameCube copy of a world's textures describes its converted levels: a virtual
// container over it gives RGB-565 (not the RGB-24 of the source) and reads the swizzled
// pixels, since the stale index of the source is left out.
TEST(CompileScanXWTextures, GameCubeCopyDescribesItsConvertedTextures)
{
	CStepScope Scope;
	NTextureTest::CContextScope Textures;
	CTempFolder Temp;
	fs::create_directories(Temp / "src");
	auto Pattern = [](int x, int y) { return CPixel32(x * 16, y * 16, 40, 255); };
	ASSERT_EQ(MessageOf([&] {
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		spTC->AddTexture(NTextureTest::MakeImage(16, 16, IMAGE_FORMAT_RGB24, Pattern), CTC_TextureProperties(), 1, "Wall");
		CDataFile DFile;
		DFile.Create((Temp / "src/w.xw").c_str(), 2);
		spTC->WriteXTC(&DFile);
		DFile.Close();
	}), "");
	EXPECT_EQ(RunStep(Temp, "ScanXWTextures", {{"source", "*.xw"}, {"swizzleGC", "1"}}), 0);

	spCImage spExpected = NTextureTest::MakeImage(16, 16, IMAGE_FORMAT_RGB24, Pattern);
	spExpected->SwizzleGC(false, false);
	ASSERT_EQ(MessageOf([&] {
		TPtr<CTextureContainer_VirtualXTC> spBack = new CTextureContainer_VirtualXTC;
		spBack->Create(CStr((Temp / "dst/w.xw").c_str()), 2);
		ASSERT_EQ(spBack->GetNumLocal(), 1);
		CImage Desc;
		int nMips = 0;
		spBack->GetTextureDesc(0, &Desc, nMips);
		EXPECT_EQ(Desc.GetFormat(), IMAGE_FORMAT_RGB565);
		EXPECT_EQ(Desc.GetWidth(), 16);
		EXPECT_EQ(Desc.GetHeight(), 16);
		CImage* pLevel = spBack->GetTexture(0, 0);
		ASSERT_NE(pLevel, nullptr);
		ASSERT_EQ(pLevel->GetFormat(), IMAGE_FORMAT_RGB565);
		const uint8* pGot = (const uint8*)pLevel->Lock();
		const uint8* pWant = (const uint8*)spExpected->Lock();
		EXPECT_EQ(memcmp(pGot, pWant, 16 * 16 * 2), 0);
		spExpected->Unlock();
		pLevel->Unlock();
		spBack->ReleaseTexture(0, 0);
	}), "");
}

TEST(CompileScanXWTextures, ConvertsImagesAndCopiesTheRest)
{
	CStepScope Scope;
	CTempFolder Temp;
	fs::create_directories(Temp / "src");
	{
		CDataFile DFile;
		DFile.Create((Temp / "src/w.xw").c_str());
		DFile.BeginEntry("WORLDINFO");
		DFile.GetFile()->Write("abcd", 4);
		DFile.EndEntry(7, 9);
		DFile.BeginSubDir();
		DFile.BeginEntry("MIPMAP");
		NTextureTest::MakeImage(16, 16, IMAGE_FORMAT_RGB24, [](int x, int y) { return CPixel32(x * 16, y * 16, 0, 255); })->Write(DFile.GetFile());
		DFile.EndEntry(1, 2);
		DFile.EndSubDir();
		DFile.BeginEntry("RESOURCE");
		DFile.GetFile()->Write("junkjunk", 8);
		DFile.EndEntry(0, 0);
		DFile.Close();
	}
	EXPECT_EQ(RunStep(Temp, "ScanXWTextures",
				  {{"source", "*.xw"}, {"MakePalette", "1"}, {"Make24BPP", "1"}, {"swizzleGC", "1"}, {"LodEnginePaths", "1"}}),
		0);
	EXPECT_TRUE(Scope.m_Log.Has("    (Converting to 8 BPP)"));
	EXPECT_FALSE(Scope.m_Log.Has("    (Converting to 24 BPP)"));
	EXPECT_TRUE(Scope.m_Log.Has("    (Optimizing engine paths. (lod value: 0.1)"));
	// Only the world's resource goes to the engine-path optimiser.
	EXPECT_EQ(Scope.m_Log.Count("WARNING: Unrecognised resource data format!"), 1);
	EXPECT_EQ(Scope.m_System.m_pSystem->GetRegistry()->GetValuei("ZDK\\PLATFORM", 0), 3);

	CDataFile Out;
	Out.Open((Temp / "dst/w.xw").c_str());
	ASSERT_STREQ(Out.GetNext(), "ULV DATAFILE2.0"); // the new file's own header entry
	ASSERT_STREQ(Out.GetNext(), "WORLDINFO");
	EXPECT_EQ(Out.GetUserData(), 7);
	EXPECT_EQ(Out.GetUserData2(), 9);
	ASSERT_TRUE(Out.GetSubDir());
	ASSERT_STREQ(Out.GetNext(), "PALETTE");
	EXPECT_EQ(Out.GetEntrySize(), 1024);
	EXPECT_EQ(Out.GetUserData(), 256);
	EXPECT_EQ(Out.GetUserData2(), 0);
	ASSERT_STREQ(Out.GetNext(), "MIPMAP");
	CImage Image;
	Image.Read(Out.GetFile(), IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	EXPECT_EQ(Image.GetFormat(), IMAGE_FORMAT_CLUT8);
	EXPECT_EQ(Image.GetWidth(), 16);
	Out.GetParent();
	ASSERT_STREQ(Out.GetNext(), "RESOURCE");
	EXPECT_EQ(Out.GetEntrySize(), 8);
	Out.Close();

	// Unchanged worlds are skipped with IgnoreOlder; 16 bits give RGB-565.
	Scope.SetPlatform(0);
	Scope.m_Log.Clear();
	EXPECT_EQ(RunStep(Temp, "ScanXWTextures", {{"source", "*.xw"}, {"Make16BPP", "1"}, {"IgnoreOlder", "1"}}), 0);
	EXPECT_TRUE(Scope.m_Log.Lines("    Processing ").empty());
	EXPECT_EQ(RunStep(Temp, "ScanXWTextures", {{"source", "*.xw"}, {"Make16BPP", "1"}}), 0);
	EXPECT_EQ(Scope.m_Log.Count("WARNING: Unrecognised resource data format!"), 0);
	Out.Open((Temp / "dst/w.xw").c_str());
	Out.GetNext("WORLDINFO");
	Out.GetSubDir();
	ASSERT_STREQ(Out.GetNext(), "MIPMAP");
	Image.Read(Out.GetFile(), IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	EXPECT_EQ(Image.GetFormat(), IMAGE_FORMAT_RGB565);
	Out.Close();

	// 24 bits, alone, give RGB-24 from any format.
	{
		CDataFile DFile;
		DFile.Create((Temp / "src/w.xw").c_str());
		DFile.BeginEntry("WORLDINFO");
		DFile.EndEntry(0, 0);
		DFile.BeginEntry("MIPMAP");
		NTextureTest::MakeImage(8, 8, IMAGE_FORMAT_RGBA32, [](int x, int y) { return CPixel32(x * 30, y * 30, 5, 128); })->Write(DFile.GetFile());
		DFile.EndEntry(0, 0);
		DFile.Close();
	}
	Scope.m_Log.Clear();
	EXPECT_EQ(RunStep(Temp, "ScanXWTextures", {{"source", "*.xw"}, {"Make24BPP", "1"}}), 0);
	EXPECT_TRUE(Scope.m_Log.Has("    (Converting to 24 BPP)"));
	Out.Open((Temp / "dst/w.xw").c_str());
	ASSERT_TRUE(Out.GetNext("MIPMAP"));
	Image.Read(Out.GetFile(), IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	EXPECT_EQ(Image.GetFormat(), IMAGE_FORMAT_RGB24);
	EXPECT_EQ(Image.GetWidth(), 8);
	Out.Close();

	// A world whose surface list cannot be read fails its file and keeps the earlier copy.
	{
		CDataFile DFile;
		DFile.Create((Temp / "src/w.xw").c_str());
		DFile.BeginEntry("SURFACES");
		DFile.EndEntry(1, 0);
		DFile.Close();
	}
	Scope.m_Log.Clear();
	EXPECT_EQ(RunStep(Temp, "ScanXWTextures", {{"source", "*.xw"}}), 1);
	EXPECT_FALSE(fs::exists(Temp / "dst/w.xw.tmp"));
	Out.Open((Temp / "dst/w.xw").c_str());
	EXPECT_TRUE(Out.GetNext("WORLDINFO"));
	Out.Close();
}

// The surfaces of a world are read and written back; for PlayStation 2 a surface with a
// version that requires "ps2" is replaced by that version.
TEST(CompileScanXWTextures, CopiesSurfacesAndChoosesTheirPS2Versions)
{
	CStepScope Scope;
	NTestSupport::CSurfaceContextScope Surfaces;
	CTempFolder Temp;
	fs::create_directories(Temp / "src");
	{
		spCXW_Surface spSurf = new CXW_Surface;
		spSurf->m_Name = "ROCK";
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
		spSurf->m_lspSequences[0]->m_lspKeys[0]->m_lTextures.SetLen(1);
		spSurf->m_spNextSurf = spSurf->Duplicate();
		spSurf->m_spNextSurf->m_Name = "ROCK";
		spSurf->m_spNextSurf->m_Requirements = XW_SURFREQ_PS2;
		TList_Vector<spCXW_Surface> lspSurfaces;
		lspSurfaces.Add(spSurf);
		CDataFile DFile;
		DFile.Create((Temp / "src/w.xw").c_str());
		DFile.BeginEntry("SURFACES");
		CXW_Surface::Write(DFile.GetFile(), lspSurfaces);
		DFile.EndEntry(1, 0);
		DFile.Close();
	}
	// The requirements of each version of the copy's surface.
	auto Requirements = [&]() {
		CDataFile Out;
		Out.Open((Temp / "dst/w.xw").c_str());
		EXPECT_TRUE(Out.GetNext("SURFACES"));
		EXPECT_EQ(Out.GetUserData(), 1);
		EXPECT_EQ(Out.GetUserData2(), 0);
		TList_Vector<spCXW_Surface> lspBack;
		CXW_Surface::Read(Out.GetFile(), lspBack, Out.GetUserData());
		Out.Close();
		std::vector<int> lReq;
		for (CXW_Surface* p = lspBack[0]; p; p = p->m_spNextSurf)
			lReq.push_back(p->m_Requirements);
		return lReq;
	};
	Scope.SetPlatform(0);
	EXPECT_EQ(RunStep(Temp, "ScanXWTextures", {{"source", "*.xw"}}), 0);
	EXPECT_EQ(Requirements(), (std::vector<int>{0, XW_SURFREQ_PS2}));
	Scope.SetPlatform(2);
	EXPECT_EQ(RunStep(Temp, "ScanXWTextures", {{"source", "*.xw"}}), 0);
	EXPECT_EQ(Requirements(), (std::vector<int>{XW_SURFREQ_PS2}));
}

TEST(CompileTestPalette, WritesTheReducedLightMapsToTheCurrentFolder)
{
	CStepScope Scope;
	CTempFolder Temp;
	fs::create_directories(Temp / "src");
	{
		spCTextureContainer_Plain spMaps = new CTextureContainer_Plain;
		spMaps->AddTexture(NTextureTest::MakeImage(16, 16, IMAGE_FORMAT_RGB24, [](int x, int y) { return CPixel32(x * 16, y * 16, 40, 255); }),
			CTC_TextureProperties(), 1, "lm0");
		CDataFile DFile;
		DFile.Create((Temp / "src/w.xw").c_str());
		for (const char* pDir : {"BSPMODELS", "BSPMODEL", "LIGHTMAPS3", "IMAGELIST"})
		{
			DFile.BeginEntry(pDir);
			DFile.EndEntry(0);
			DFile.BeginSubDir();
		}
		spMaps->WriteImageList(&DFile);
		for (int i = 0; i < 4; i++)
			DFile.EndSubDir();
		DFile.Close();
	}
	fs::create_directories(Temp / "dst");
	const fs::path Before = fs::current_path();
	fs::current_path(Temp / "dst");
	const int nErrors = RunStep(Temp, "TestPalette", {{"source", "*.xw"}});
	fs::current_path(Before);
	EXPECT_EQ(nErrors, 0);
	spCTextureContainer_Plain spOut = new CTextureContainer_Plain;
	spOut->AddFromXTC((Temp / "dst/bla.xtc").c_str());
	ASSERT_EQ(spOut->GetNumTextures(), 1);
	EXPECT_EQ(spOut->GetTexture(0, 0)->GetFormat(), IMAGE_FORMAT_CLUT8);
}
