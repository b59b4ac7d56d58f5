// The streamed XTC reader: directory reading of both directory forms, the level cache
// and its eviction order, single-level builds, the local copy of the file, and damaged
// files.
#include "Raster/MTextureContainer_VirtualXTC.h"

#include "MDataFile.h"
#include "MFile.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "TextureSupport.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;
using NTextureTest::CContextScope;
using NTextureTest::Clut8;
using NTextureTest::Palette;
using NTextureTest::MakeImage;
using NTextureTest::ExpectSameImage;

namespace
{
namespace fs = std::filesystem;

// Textures "a" .. "e" of one level each (different colours), "chain" of 8 levels
// (128 x 128), "own" with its own palette and "shared" with shared palette 0.
spCTextureContainer_Plain Source()
{
	// The order of the AddTexture calls fixes the local indices, and the enum below the function
	// repeats that order by hand, so a texture added or moved here needs the same change there.
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->SetSource("src");
	spTC->AddPalette(Palette(0x123456));
	const char* lpNames[] = {"a", "b", "c", "d", "e"};
	// The blue channel is i * 50, so "a" has 0 and "e" has 200. Pixels taken from the wrong
	// texture would therefore fail an image comparison.
	for (int i = 0; i < 5; i++)
		spTC->AddTexture(MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [i](int x, int y) { return CPixel32(x * 40, y * 40, i * 50, 255); }),
			CTC_TextureProperties(), 1, lpNames[i]);
	// A flag that differs from the defaults is set, so that comparing properties after reading
	// back proves they were stored.
	CTC_TextureProperties Prop;
	Prop.m_Flags = CTC_TEXTUREFLAGS_CLAMP_U;
	// A level count of 0 asks for the full chain: 128, 64, 32, 16, 8, 4, 2, 1 makes 8 levels,
	// numbered 0 to 7.
	spTC->AddTexture(MakeImage(128, 128, IMAGE_FORMAT_RGBA32, [](int x, int y) { return CPixel32(x * 2, y * 2, (x ^ y) & 255, 200); }),
		Prop, 0, "chain");
	spTC->AddTexture(Clut8(8, 8, Palette(0x654321), 7), CTC_TextureProperties(), 2, "own");
	const int iShared = spTC->AddTexture(Clut8(4, 4, spTC->GetPalette(0), 9), CTC_TextureProperties(), 1, "shared");
	// Sharing the palette object is not enough; this call also records index 0 on the texture.
	// "own" gets no such call and is expected to come back with index -1.
	spTC->GetTexture(iShared, false)->SetPalette(spTC->GetPalette(0), 0);
	return spTC;
}
// Local indices in the order Source() adds the textures; NTEXTURES comes last and so equals their
// number, 8.
enum { A, B, C, D, E, CHAIN, OWN, SHARED, NTEXTURES };

// The plain layout without "IMAGEDIRECTORY4": "SOURCE", then "IMAGELIST" holding
// "PALETTES" and the "IMAGE" records.
void WriteWithoutDirectory(CTextureContainer_Plain* _pTC, const std::string& _Path)
{
	CDataFile DF;
	DF.Create(_Path.c_str(), 2);
	DF.BeginEntry("SOURCE");
	CStr("src").Write(DF.GetFile().Get());
	DF.EndEntry(0, 0);
	DF.BeginEntry("IMAGELIST");
	// The entry is closed without data of its own before the subdirectory is begun, and the
	// records then go below it. A file that stops after this step is the one
	// RefusesFilesWithoutAnImageList builds.
	DF.EndEntry(0, 0);
	DF.BeginSubDir();
	_pTC->WriteImageList(&DF);
	DF.EndSubDir();
	DF.Close();
}

// Opens the file at its top level and reads it into a streamed container.
spCTextureContainer_VirtualXTC Open(const std::string& _Path, int _CacheSize)
{
	// Create throws on a bad file or cache size, and the exception passes through here, which is
	// why tests can wrap a call of Open in MessageOf.
	spCTextureContainer_VirtualXTC spV = new CTextureContainer_VirtualXTC;
	spV->Create(CStr(_Path.c_str()), _CacheSize);
	return spV;
}

// Exposes the protected cache operations.
class CTestVirtualXTC : public CTextureContainer_VirtualXTC
{
public:
	using CTextureContainer_VirtualXTC::Unload;
};

bool Loaded(CTextureContainer_VirtualXTC* _pV, int _iLocal, int _iLevel)
{
	// The bool argument selects the overload that returns the texture's record and reads no
	// pixels. An int there, even 0, would select the one that loads a level, and the check would
	// change what it checks.
	return _pV->GetTexture(_iLocal, false)->Virtual_IsLoaded(_iLevel) != 0;
}

// Lists the cache as (local index, level) pairs from the front, where the level loaded last
// stands. An unused entry shows as {-1, -1}.
std::vector<std::pair<int, int>> CacheOf(CTextureContainer_VirtualXTC* _pV)
{
	std::vector<std::pair<int, int>> l;
	for (int i = 0; i < _pV->GetCacheSize(); i++)
		l.push_back({_pV->GetCacheEntry(i).m_iLocal, _pV->GetCacheEntry(i).m_iLevel});
	return l;
}
} // namespace

TEST(TextureContainerVirtualXTC, ReadsBackWhatBothDirectoryFormsHold)
{
	// Declared before the containers, so it is destroyed after them; they register their texture
	// IDs in this context.
	CContextScope Scope;
	CTempFolder Temp;
	spCTextureContainer_Plain spTC = Source();
	const std::string WithDir = Temp.File("dir.xtc"), WithoutDir = Temp.File("images.xtc");
	spTC->WriteXTC(WithDir.c_str());
	WriteWithoutDirectory(spTC, WithoutDir);

	for (const std::string& Path : {WithDir, WithoutDir})
	{
		// The cache has fewer entries than the file has textures, but each level is released right
		// after its comparison, so no eviction is needed here.
		spCTextureContainer_VirtualXTC spV = Open(Path, 4);
		EXPECT_STREQ(spV->GetSource().Str(), "src") << Path;
		ASSERT_EQ(spV->GetNumTextures(), NTEXTURES) << Path;
		ASSERT_EQ(spV->GetNumPalettes(), 1) << Path;
		std::set<int> IDs;
		EXPECT_EQ(spV->GetPalette(0)->GetPalettePtr()[9], spTC->GetPalette(0)->GetPalettePtr()[9]);
		for (int i = 0; i < NTEXTURES; i++)
		{
			CTexture* pOrig = spTC->GetTexture(i, false);
			const std::string What = Path + " " + pOrig->m_Name;
			EXPECT_STREQ(spV->GetName(i).Str(), pOrig->m_Name) << What;
			EXPECT_EQ(spV->GetLocal(pOrig->m_Name), i) << What;
			const int ID = spV->GetTextureID(i);
			EXPECT_GT(ID, 0) << What;
			// The source container is still alive and has a texture of the same name, yet the
			// streamed one must get an ID of its own.
			EXPECT_NE(ID, pOrig->m_TextureID) << What;
			// insert reports false for a value already in the set, so this fails as soon as two
			// textures share an ID.
			EXPECT_TRUE(IDs.insert(ID).second) << What;
			CTC_TextureProperties Prop;
			spV->GetTextureProperties(i, Prop);
			EXPECT_EQ(Prop, pOrig->m_Properties) << What;
			// The description needs no pixels.
			CImage Desc;
			int nMipmaps = 0;
			spV->GetTextureDesc(i, &Desc, nMipmaps);
			EXPECT_EQ(nMipmaps, pOrig->m_nMipmaps) << What;
			EXPECT_EQ(Desc.GetWidth(), pOrig->m_Image.GetWidth()) << What;
			// This must come before the level loop below, which loads pixels. A mask of 0 shows
			// that names, properties and the description came from the directory alone.
			EXPECT_EQ(spV->GetTexture(i, false)->m_LoadedMask, 0) << What;
			for (int l = 0; l < pOrig->m_nMipmaps; l++)
			{
				CImage* pLevel = spV->GetTexture(i, l);
				ExpectSameImage(pLevel, pOrig->GetMipMap(l), What + " level " + std::to_string(l));
				spV->ReleaseTexture(i, l);
			}
		}
		// The shared palette is the container's, the own palette the texture's.
		EXPECT_EQ(spV->GetTexture(SHARED, false)->m_iPalette, 0);
		// Compares the addresses, not the colours: a texture with a shared palette must point to
		// the container's object instead of holding an equal copy.
		EXPECT_EQ(spV->GetTexture(SHARED, 0)->GetPalette().Get(), spV->GetPalette(0).Get());
		EXPECT_EQ(spV->GetTexture(OWN, false)->m_iPalette, -1);
	}
}

TEST(TextureContainerVirtualXTC, LevelsAreReadOnceUntilReleased)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp.File("t.xtc"), Away = Temp.File("away.xtc");
	Source()->WriteXTC(Path.c_str());
	spCTextureContainer_VirtualXTC spV = Open(Path, 4);

	ASSERT_NE(spV->GetTexture(CHAIN, 0), nullptr);
	// Without the file a second request can only succeed if it does not read.
	fs::rename(Path, Away);
	EXPECT_NE(spV->GetTexture(CHAIN, 0), nullptr);
	spV->ReleaseTexture(CHAIN, 0);
	// Releasing drops the pixels at once, so the next request has to go to the file, which is
	// still renamed at that point.
	EXPECT_FALSE(Loaded(spV, CHAIN, 0));
	EXPECT_NE(MessageOf([&] { spV->GetTexture(CHAIN, 0); }), "");
	fs::rename(Away, Path);
	// The failed read just before must not leave the level marked as loaded, or this request would
	// return an image without its pixels.
	EXPECT_NE(spV->GetTexture(CHAIN, 0), nullptr);
	EXPECT_TRUE(Loaded(spV, CHAIN, 0));

	// The message gives the requested level, then the level count: 9 of 8, where valid levels are
	// 0 to 7.
	EXPECT_EQ(MessageOf([&] { spV->GetTexture(CHAIN, 9); }), "Invalid MIP-map number. (9/8, " +
		std::string(spV->GetTexture(CHAIN, false)->m_Image.IDString().Str()) + ")");
	EXPECT_NE(MessageOf([&] { spV->GetTexture(CHAIN, -1); }), "");
}

TEST(TextureContainerVirtualXTC, CacheEvictsTheLevelLoadedLongestAgo)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp.File("t.xtc");
	Source()->WriteXTC(Path.c_str());

	spCTextureContainer_VirtualXTC spV = Open(Path, 4);
	// A new container starts with all of its entries unused.
	EXPECT_EQ(CacheOf(spV), (std::vector<std::pair<int, int>>(4, {-1, -1})));
	for (int t : {A, B, C, D})
		spV->GetTexture(t, 0);
	// Asking again for a loaded level keeps the order.
	spV->GetTexture(A, 0);
	// The cache holds D, C, B, A from newest to oldest load. "a" was asked for last but loaded
	// first, so it is the one that goes; an order by last use would have dropped "b".
	spV->GetTexture(E, 0);
	EXPECT_FALSE(Loaded(spV, A, 0));
	for (int t : {B, C, D, E})
		EXPECT_TRUE(Loaded(spV, t, 0)) << t;
	EXPECT_EQ(CacheOf(spV), (std::vector<std::pair<int, int>>{{E, 0}, {D, 0}, {C, 0}, {B, 0}}));

	// One entry: alternating requests read every time and keep only the last level.
	spCTextureContainer_VirtualXTC spOne = Open(Path, 1);
	// The requests run a, b, a, b. With a single entry each load pushes out the other texture. The
	// four-entry container supplies the expected image: it reloads "a" on the first round and "b"
	// on the second, then has both in memory.
	for (int i = 0; i < 4; i++)
	{
		const int t = (i & 1) ? B : A, Other = (i & 1) ? A : B;
		ExpectSameImage(spOne->GetTexture(t, 0), spV->GetTexture(t, 0), "alternating");
		EXPECT_TRUE(Loaded(spOne, t, 0));
		EXPECT_FALSE(Loaded(spOne, Other, 0));
		EXPECT_EQ(CacheOf(spOne), (std::vector<std::pair<int, int>>{{t, 0}}));
	}
	// A cache without entries could not hold even the level being returned, so Create has to
	// refuse the size.
	EXPECT_NE(MessageOf([&] { Open(Path, 0); }), "");
}

TEST(TextureContainerVirtualXTC, UnloadingATextureFreesEveryCacheEntryOfIt)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp.File("t.xtc");
	spCTextureContainer_Plain spTC = Source();
	spTC->WriteXTC(Path.c_str());
	// Before Unload the cache reads A 0, CHAIN 2, CHAIN 0, unused. Both entries of the chain must
	// go, not just the first one found, and the rest must stay packed at the front.
	TPtr<CTestVirtualXTC> spV = new CTestVirtualXTC;
	spV->Create(CStr(Path.c_str()), 4);
	spV->GetTexture(CHAIN, 0);
	spV->GetTexture(CHAIN, 2);
	spV->GetTexture(A, 0);
	spV->Unload(CHAIN);
	EXPECT_EQ(CacheOf(spV), (std::vector<std::pair<int, int>>{{A, 0}, {-1, -1}, {-1, -1}, {-1, -1}}));
	// A later request reads the level again instead of serving an empty image.
	ExpectSameImage(spV->GetTexture(CHAIN, 2), spTC->GetTexture(CHAIN, false)->GetMipMap(2), "reloaded");
	EXPECT_EQ(CacheOf(spV), (std::vector<std::pair<int, int>>{{CHAIN, 2}, {A, 0}, {-1, -1}, {-1, -1}}));
}

TEST(TextureContainerVirtualXTC, BuildsOneLevelAndDropsItAgain)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp.File("t.xtc");
	spCTextureContainer_Plain spTC = Source();
	spTC->WriteXTC(Path.c_str());
	spCTextureContainer_VirtualXTC spV = Open(Path, 4);

	CImage Target;
	// Level 3 of a 128 x 128 texture is 128 >> 3 = 16 pixels wide, so the target has exactly the
	// size of the level built into it.
	Target.Create(16, 16, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	// Both slots point to a real image, so the later call with a count of 2 can only be refused
	// for its count.
	CImage* lpTargets[2] = {&Target, &Target};
	spV->BuildInto(CHAIN, lpTargets, 1, IMAGE_CONVERT_RGBA, 3);
	ExpectSameImage(&Target, spTC->GetTexture(CHAIN, false)->GetMipMap(3), "built level 3");
	// The build loads the level for its own use and releases it afterwards, so the cache gains
	// nothing from it.
	EXPECT_FALSE(Loaded(spV, CHAIN, 3));
	EXPECT_EQ(MessageOf([&] { spV->BuildInto(CHAIN, lpTargets, 2, IMAGE_CONVERT_RGBA, 3); }), "Supports only a single mip-map per build.");
}

TEST(TextureContainerVirtualXTC, ReadsPixelsFromALocalCopy)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp.File("t.xtc");
	spCTextureContainer_Plain spTC = Source();
	spTC->WriteXTC(Path.c_str());

	// An existing copy is used as it is, even when it differs from the file.
	const std::string Existing = Temp.File("existing.xtc");
	fs::copy_file(Path, Existing);
	{
		spCTextureContainer_VirtualXTC spV = Open(Path, 4);
		// The directory was already read from Path by Open; the cache file set here serves the
		// level reads that follow.
		spV->SetCacheFile(CStr(Existing.c_str()));
		const auto Size = fs::file_size(Existing);
		// With the original gone, the pixels can only come from the copy. The size taken before
		// shows that the copy was not written again.
		fs::remove(Path);
		ExpectSameImage(spV->GetTexture(A, 0), spTC->GetTexture(A, false)->GetMipMap(0), "from the existing copy");
		EXPECT_EQ(fs::file_size(Existing), Size);
		// The original is put back because the second half of the test opens it again.
		fs::copy_file(Existing, Path);
	}
	// A missing copy is made once, folder included, on the first level read.
	const std::string Copy = Temp.File("cache/sub/copy.xtc");
	spCTextureContainer_VirtualXTC spV = Open(Path, 4);
	spV->SetCacheFile(CStr(Copy.c_str()));
	// Setting the name alone copies nothing; the work waits until a level is read.
	EXPECT_FALSE(fs::exists(Copy));
	NTestSupport::CLogCapture Log;
	spV->GetTexture(B, 0);
	ASSERT_TRUE(fs::exists(Copy));
	EXPECT_EQ(fs::file_size(Copy), fs::file_size(Path));
	// A second level read finds the copy in place, so the log must still hold one line afterwards.
	spV->GetTexture(C, 0);
	// One line for the one copy, in the system log (the console echoes it there once).
	EXPECT_EQ(Log.Lines("(CTextureContainer_VirtualXTC) Caching"),
		std::vector<std::string>{"(CTextureContainer_VirtualXTC) Caching " + Path + " to " + Copy});
	fs::remove(Path);
	ExpectSameImage(spV->GetTexture(CHAIN, 1), spTC->GetTexture(CHAIN, false)->GetMipMap(1), "from the copy");
}

TEST(TextureContainerVirtualXTC, RefusesFilesWithoutAnImageList)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp.File("empty.xtc");
	{
		CDataFile DF;
		DF.Create(Path.c_str(), 2);
		// An "IMAGELIST" entry with nothing below it: the name is found, but there is no
		// subdirectory to read images from.
		DF.BeginEntry("IMAGELIST");
		DF.EndEntry(0, 0);
		DF.Close();
	}
	EXPECT_EQ(MessageOf([&] { Open(Path, 4); }), "Invalid XTC.");
}

TEST(TextureContainerVirtualXTC, EveryTruncationEndsInAnException)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp.File("t.xtc"), Cut = Temp.File("cut.xtc");
	// The source is kept tiny because the loop below writes and reads one file per byte of it. It
	// still covers a chain of three levels (4, 2, 1) and a texture with a shared palette.
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddPalette(Palette(1));
	spTC->AddTexture(MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int x, int y) { return CPixel32(x, y, 0, 255); }), CTC_TextureProperties(), 0, "t");
	const int iShared = spTC->AddTexture(Clut8(2, 2, spTC->GetPalette(0), 3), CTC_TextureProperties(), 1, "p");
	spTC->GetTexture(iShared, false)->SetPalette(spTC->GetPalette(0), 0);
	spTC->WriteXTC(Path.c_str());
	const std::string Whole = NTestSupport::ReadFile(Path);

	// Reads each level without releasing any. The cache of two entries evicts as it goes, so
	// levels of both textures pass through.
	auto ReadAll = [&](const std::string& _Path) {
		spCTextureContainer_VirtualXTC spV = Open(_Path, 2);
		for (int i = 0; i < spV->GetNumTextures(); i++)
			for (int l = 0; l < spV->GetTexture(i, false)->m_nMipmaps; l++)
				spV->GetTexture(i, l);
		return spV->GetNumTextures();
	};
	// The whole file must read without error first; otherwise the exceptions below would not prove
	// anything about the cut.
	ASSERT_EQ(ReadAll(Path), 2);
	for (size_t n = 0; n < Whole.size(); n++)
	{
		{
			// The inner block closes the stream, so its bytes are on disk before ReadAll opens the
			// file. The lengths run from 0, an empty file, to one byte short of the whole.
			std::ofstream Out(Cut, std::ios::binary | std::ios::trunc);
			Out.write(Whole.data(), std::streamsize(n));
		}
		EXPECT_NE(MessageOf([&] { ReadAll(Cut); }), "") << "truncated to " << n;
	}
}

TEST(TextureContainerVirtualXTC, UsedTextureLogMarksItsTexturesAndNeverStopsLoading)
{
	CContextScope Scope;
	CTempFolder Temp;
	NTextureTest::CLogDirScope Dir;
	NTestSupport::CSystemScope System;
	// The setting and the log folder must be in place before a container is opened, since the
	// textures are marked while Create runs.
	System.m_pSystem->m_spEnv->AddKeyi("RESOURCES_LOG", 1);
	const std::string Path = Temp.File("t.xtc");
	Source()->WriteXTC(Path.c_str());
	const std::string Log = Dir.m_Folder.File("Textures.tul");
	// The mark is a flag kept by the texture context under the texture's ID, so it is asked for
	// there and not in the container.
	auto Used = [&](CTextureContainer_VirtualXTC* _pV, int _iLocal) {
		return (Scope.m_pTC->GetTextureFlags(_pV->GetTextureID(_iLocal)) & CTC_TXTIDFLAGS_USED) != 0;
	};

	// No log yet: loading goes on, nothing is marked.
	spCTextureContainer_VirtualXTC spFirst = Open(Path, 4);
	EXPECT_FALSE(Used(spFirst, B));
	{
		CCFile File;
		File.Open(Log.c_str(), FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		// The log is a 32-bit count followed by that many names, each written by CStr::Write.
		uint32 nNames = 2;
		File.WriteLE(nNames);
		CStr("b").Write(&File);
		CStr("chain").Write(&File);
		File.Close();
	}
	spCTextureContainer_VirtualXTC spV = Open(Path, 4);
	for (int i = 0; i < NTEXTURES; i++)
		EXPECT_EQ(Used(spV, i), i == B || i == CHAIN) << i;
	// A count far past the file's length is refused as damage; loading goes on.
	{
		CCFile File;
		File.Open(Log.c_str(), FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		// 0xFFFFFFF0 announces 4294967280 names in a file of four bytes. A reader that believed it
		// would try to allocate or read far too much.
		uint32 nNames = 0xFFFFFFF0u;
		File.WriteLE(nNames);
		File.Close();
	}
	spCTextureContainer_VirtualXTC spDamaged = Open(Path, 4);
	EXPECT_EQ(spDamaged->GetNumTextures(), NTEXTURES);
	// The container opened before is still alive with its "b" marked, so this also shows that the
	// mark belongs to one ID and not to the name.
	EXPECT_FALSE(Used(spDamaged, B));
}
