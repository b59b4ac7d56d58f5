// The streamed XTC2 reader: reading back what WriteXTC2 wrote (picture-mip included),
// the one-texture holder and its access pattern, builds, the local copy, the
// used-texture log and damaged directories and files.
#include "Raster/MTextureContainer_VirtualXTC2.h"
#include "Raster/MTextureContainer_Plain.h"

#include "LogCapture.h"
#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;
using NTextureTest::CContextScope;
using NTextureTest::Clut8;
using NTextureTest::ExpectSameImage;
using NTextureTest::MakeImage;
using NTextureTest::Palette;
using NTextureTest::PixelOf;

namespace
{
namespace fs = std::filesystem;

// Local indices in the order Source() adds the textures. WriteXTC2 stores them in that order, and
// the tests use these values for the source and the streamed container alike.
enum { CHAIN, WIDE, FULL, NOPIC, OWN, SHARED, A, B, NTEXTURES };

// "chain" 256 x 256 (9 levels) and "wide" 512 x 128 (10 levels) in picture-mip group
// 1, which the table below trims by two levels; "full" 64 x 64 (7 levels) and "nopic"
// (group 1 but "nopicmip") keep every level; "own" has its own palette, "shared" uses
// shared palette 1; "a" and "b" are one-level textures.
spCTextureContainer_Plain Source()
{
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddPalette(Palette(0x111111));
	spTC->AddPalette(Palette(0x123456));
	// Builds a pixel function per texture. The seed is captured by value because the returned
	// function outlives this call. It shifts red and lowers alpha: with seed 1, pixel (1, 0) is
	// (4, 0, 1, 254).
	auto Gradient = [](int _Seed) {
		return [_Seed](int x, int y) { return CPixel32((x * 3 + _Seed) & 255, (y * 5) & 255, (x ^ y) & 255, 255 - _Seed); };
	};
	CTC_TextureProperties Group1;
	Group1.m_PicMip = 1;
	Group1.m_Flags = CTC_TEXTUREFLAGS_CLAMP_V;
	spTC->AddTexture(MakeImage(256, 256, IMAGE_FORMAT_RGBA32, Gradient(1)), Group1, 0, "chain");
	spTC->AddTexture(MakeImage(512, 128, IMAGE_FORMAT_RGBA32, Gradient(2)), Group1, 0, "wide");
	spTC->AddTexture(MakeImage(64, 64, IMAGE_FORMAT_RGBA32, Gradient(3)), CTC_TextureProperties(), 0, "full");
	// Copied from Group1, so the group number stays 1 and the added flag alone decides that no
	// level is dropped.
	CTC_TextureProperties NoPicmip = Group1;
	NoPicmip.m_Flags |= CTC_TEXTUREFLAGS_NOPICMIP;
	spTC->AddTexture(MakeImage(16, 16, IMAGE_FORMAT_RGBA32, Gradient(4)), NoPicmip, 0, "nopic");
	spTC->AddTexture(Clut8(8, 8, Palette(0x654321), 7), CTC_TextureProperties(), 2, "own");
	const int iShared = spTC->AddTexture(Clut8(4, 4, spTC->GetPalette(1), 9), CTC_TextureProperties(), 1, "shared");
	// The index is 1 and not 0, so a reader that always took the first shared palette would be
	// noticed.
	spTC->GetTexture(iShared, false)->SetPalette(spTC->GetPalette(1), 1);
	spTC->AddTexture(MakeImage(8, 8, IMAGE_FORMAT_RGBA32, Gradient(5)), CTC_TextureProperties(), 1, "a");
	spTC->AddTexture(MakeImage(8, 8, IMAGE_FORMAT_RGBA32, Gradient(6)), CTC_TextureProperties(), 1, "b");
	return spTC;
}

// Group 1 drops its two largest levels.
std::vector<int32> PicmipTable()
{
	// One entry per picture-mip group, holding the number of levels to leave out. Entry 0 stays 0,
	// so textures with default properties keep all levels.
	std::vector<int32> l(256, 0);
	l[1] = 2;
	return l;
}

spCTextureContainer_VirtualXTC2 Open(const std::string& _Path)
{
	spCTextureContainer_VirtualXTC2 spV = new CTextureContainer_VirtualXTC2;
	spV->Create(CStr(_Path.c_str()), 0);
	return spV;
}

// A written source container and its file, read back.
struct CFixture
{
	// Members are built in this order and destroyed in reverse. The context must exist before the
	// containers, m_Temp before the path made from it, and the streamed container goes before the
	// folder that holds its file.
	CContextScope m_Scope;
	CTempFolder m_Temp;
	spCTextureContainer_Plain m_spSource = Source();
	std::string m_Path = m_Temp.File("t.xtc");
	spCTextureContainer_VirtualXTC2 m_spV;
	CFixture()
	{
		std::vector<int32> lPicmip = PicmipTable();
		m_spSource->WriteXTC2(m_Path.c_str(), lPicmip.data());
		m_spV = Open(m_Path);
	}
	// Takes the level number of the full chain. The source keeps the levels that the picture-mip
	// table left out of the file, so the numbers match those of the streamed container.
	CImage* Original(int _iLocal, int _iLevel) { return m_spSource->GetTexture(_iLocal, false)->GetMipMap(_iLevel); }
};

// One "IMAGEDIRECTORY5" record written field by field.
struct CRecord
{
	// The defaults describe a record the directory reader accepts: 4 x 4 pixels, one level, no
	// shared palette. A test case then changes just the field it is about.
	int32 m_iPalette = -1;
	uint32 m_PaletteOffset = 0;
	const char* m_pName = "t";
	int32 m_iFirst = 0;
	int32 m_nLevels = 1;
	int32 m_Width = 4;
	int32 m_Height = 4;
	// No level table is written by WriteDirectory, so the default of 0 points at the start of the
	// file. That does no harm as long as only the directory is read.
	uint32 m_TableOffset = 0;
};

void WriteDirectory(const std::string& _Path, const std::vector<CRecord>& _lRecords)
{
	CDataFile DF;
	DF.Create(_Path.c_str(), 2);
	DF.BeginEntry("IMAGEDIRECTORY5");
	CCFile* pFile = DF.GetFile().Get();
	for (const CRecord& R : _lRecords)
	{
		// The order and width of these writes are the record format itself. A field moved or
		// resized here would shift all that follow, and cases would then fail for the wrong
		// reason.
		pFile->WriteLE(R.m_iPalette);
		pFile->WriteLE(R.m_PaletteOffset);
		CStr(R.m_pName).Write(pFile);
		pFile->WriteLE(R.m_iFirst);
		pFile->WriteLE(R.m_nLevels);
		CImage_FileHeader Header;
		Header.m_Width = R.m_Width;
		Header.m_Height = R.m_Height;
		Header.m_Format = IMAGE_FORMAT_RGBA32;
		// Four bytes per RGBA32 pixel: the default 4 x 4 record gives 64.
		Header.m_DataSize = R.m_Width * R.m_Height * 4;
		Header.Write(pFile);
		pFile->WriteLE(R.m_TableOffset);
		CTC_TextureProperties().Write(pFile);
	}
	// The number of records is passed to the entry and does not appear among the record data.
	DF.EndEntry(int32(_lRecords.size()), 0);
	DF.Close();
}
} // namespace

TEST(TextureContainerVirtualXTC2, ReadsBackWhatWriteXTC2Stored)
{
	CFixture F;
	CTextureContainer_VirtualXTC2* pV = F.m_spV;
	ASSERT_EQ(pV->GetNumLocal(), NTEXTURES);
	// The shared palettes are read, so textures using them load.
	ASSERT_EQ(pV->GetNumPalettes(), 2);
	EXPECT_EQ(pV->GetPalette(1)->GetPalettePtr()[9], F.m_spSource->GetPalette(1)->GetPalettePtr()[9]);
	std::set<int> IDs;
	for (int i = 0; i < NTEXTURES; i++)
	{
		CTexture* pOrig = F.m_spSource->GetTexture(i, false);
		const std::string What = pOrig->m_Name;
		EXPECT_STREQ(pV->GetName(i).Str(), pOrig->m_Name) << What;
		const int ID = pV->GetTextureID(i);
		EXPECT_GT(ID, 0) << What;
		EXPECT_TRUE(IDs.insert(ID).second) << What;
		// The name is looked up through the texture context here. The container's own GetLocal,
		// tested next, answers -1 even for a name it holds, unlike the XTC reader.
		EXPECT_EQ(F.m_Scope.m_pTC->GetTextureID(pOrig->m_Name), ID) << What;
		EXPECT_EQ(pV->GetLocal(pOrig->m_Name), -1) << What;
		CTC_TextureProperties Prop;
		pV->GetTextureProperties(i, Prop);
		EXPECT_EQ(Prop, pOrig->m_Properties) << What;

		// The table drops two levels of "chain" and "wide", so their first readable level is 2;
		// "nopic" is in the same group but starts at 0.
		const int iFirst = (i == CHAIN || i == WIDE) ? 2 : 0;
		for (int l = iFirst; l < pOrig->m_nMipmaps; l++)
		{
			CImage* pLevel = pV->GetTexture(i, l);
			ExpectSameImage(pLevel, F.Original(i, l), What + " level " + std::to_string(l));
			if (pOrig->IsPalettized())
			{
				EXPECT_EQ(uint32(pLevel->GetPalette()->GetPalettePtr()[7]), uint32(pOrig->m_Image.GetPalette()->GetPalettePtr()[7])) << What;
			}
			pV->ReleaseTexture(i, l);
		}
		// The first request loaded all levels from iFirst down to the smallest, and the loop
		// released each of them, so the holder must be empty before the next texture.
		EXPECT_EQ(pV->GetHeldLocal(), -1) << What;
	}
}

// The small levels of a texture are read in one piece; a level that does not fit it
// (the last of three levels of a 256 x 256 texture takes 16 KB) is read from the file.
// Both give the stored pixels and mark nothing corrupt.
TEST(TextureContainerVirtualXTC2, LevelsReadInOnePieceOrSingly)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp.File("p.xtc");
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	const auto Noise = [](int x, int y) { return CPixel32((x * 7) ^ y, (y * 13) & 255, (x + y) & 255, (x * y) & 255); };
	spTC->AddTexture(MakeImage(256, 256, IMAGE_FORMAT_RGBA32, Noise), CTC_TextureProperties(), 0, "chain");
	// Levels of 256, 128 and 64 pixels; the last takes 64 * 64 * 4 = 16384 bytes.
	spTC->AddTexture(MakeImage(256, 256, IMAGE_FORMAT_RGBA32, Noise), CTC_TextureProperties(), 3, "three");
	spTC->AddTexture(MakeImage(64, 64, IMAGE_FORMAT_RGBA32, Noise), CTC_TextureProperties(), 0, "small");
	// Without a picture-mip table every level is stored, so the loops below can start at level 0.
	spTC->WriteXTC2(Path.c_str(), nullptr);
	spCTextureContainer_VirtualXTC2 spV = Open(Path);
	// The corrupt bits are global and stay set until removed. Clearing them first makes the check
	// at the end speak for this test alone.
	CDiskUtil::RemoveCorrupt(3);
	for (int i = 0; i < 3; i++)
	{
		CTexture* pOrig = spTC->GetTexture(i, false);
		// Starting at level 1 leaves level 0 unread, so the small levels must be found correctly
		// whichever level the request begins with.
		for (int First : {0, 1})
		{
			for (int l = First; l < pOrig->m_nMipmaps; l++)
				ExpectSameImage(spV->GetTexture(i, l), pOrig->GetMipMap(l),
					std::string(pOrig->m_Name) + " from level " + std::to_string(First) + ", level " + std::to_string(l));
			// All levels of this texture are still handed out here, and the next pass or texture
			// needs them given back first.
			spV->ReleaseTextureAllMipmaps(i);
		}
	}
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 0);
}

TEST(TextureContainerVirtualXTC2, PictureMipLevelsAreNotStoredButStillDescribed)
{
	CFixture F;
	CTextureContainer_VirtualXTC2* pV = F.m_spV;
	// The first request loads levels 2 to 8; releasing one leaves the smaller ones in memory for
	// the next round. The widths run from 256 >> 2 = 64 down to 256 >> 8 = 1.
	for (int l = 2; l < 9; l++)
	{
		EXPECT_EQ(pV->GetTexture(CHAIN, l)->GetWidth(), 256 >> l);
		pV->ReleaseTexture(CHAIN, l);
	}
	// The three numbers are the requested level, the first stored level and the full level count,
	// so the valid range here is 2 to 8.
	EXPECT_EQ(MessageOf([&] { pV->GetTexture(CHAIN, 0); }), "Invalid mipmap requested: 0/2/9, texture chain");
	EXPECT_EQ(MessageOf([&] { pV->GetTexture(CHAIN, 1); }), "Invalid mipmap requested: 1/2/9, texture chain");
	EXPECT_EQ(MessageOf([&] { pV->GetTexture(CHAIN, 9); }), "Invalid mipmap requested: 9/2/9, texture chain");
	EXPECT_NE(MessageOf([&] { pV->GetTexture(NTEXTURES, 0); }), "");

	// The description is of the full level 0, stored or not.
	CImage Desc;
	int nMipmaps = 0;
	// The return value is the first stored level, while the count stays that of the full chain:
	// 512 down to 1 makes 10 levels.
	EXPECT_EQ(pV->GetTextureDesc(WIDE, &Desc, nMipmaps), 2);
	EXPECT_EQ(Desc.GetWidth(), 512);
	EXPECT_EQ(Desc.GetHeight(), 128);
	EXPECT_EQ(Desc.GetFormat(), IMAGE_FORMAT_RGBA32);
	EXPECT_TRUE(Desc.GetMemModel() & IMAGE_MEM_VIRTUAL);
	EXPECT_EQ(nMipmaps, 10);
	// The image may be null when a caller wants just the first stored level and the count.
	EXPECT_EQ(pV->GetTextureDesc(WIDE, nullptr, nMipmaps), 2);
	// "nopicmip" keeps every level whatever its group.
	ExpectSameImage(pV->GetTexture(NOPIC, 0), F.Original(NOPIC, 0), "nopic level 0");
}

TEST(TextureContainerVirtualXTC2, HoldsOneTextureAtATime)
{
	CFixture F;
	CTextureContainer_VirtualXTC2* pV = F.m_spV;
	pV->GetTexture(A, 0);
	// "a" is still handed out, and loading "b" would free the image its caller is using. The
	// request is refused and the holder keeps "a".
	EXPECT_EQ(MessageOf([&] { pV->GetTexture(B, 0); }), "Access mask not cleared.");
	EXPECT_EQ(pV->GetHeldLocal(), A);
	pV->ReleaseTexture(A, 0);
	EXPECT_EQ(pV->GetHeldLocal(), -1);
	ExpectSameImage(pV->GetTexture(B, 0), F.Original(B, 0), "b after a");

	// Asking for a level reads it and every smaller one; released levels go one by one
	// and the holder with the last.
	pV->ReleaseTexture(B, 0);
	pV->GetTexture(CHAIN, 3);
	// Bits 3 to 8, one per loaded level: 0x1F8. Releasing level 3 clears its bit and leaves 0x1F0.
	EXPECT_EQ(pV->GetHolder()->m_LoadedMask, 0x1F8);
	pV->ReleaseTexture(CHAIN, 3);
	EXPECT_EQ(pV->GetHeldLocal(), CHAIN);
	EXPECT_EQ(pV->GetHolder()->m_LoadedMask, 0x1F0);
	// Only level 3 was handed out, so its release clears this mask although five levels are still
	// loaded.
	EXPECT_EQ(pV->GetHolder()->m_AccessedMask, 0);
	for (int l = 4; l < 9; l++)
		pV->ReleaseTexture(CHAIN, l);
	EXPECT_EQ(pV->GetHeldLocal(), -1);

	// Loaded levels never handed out do not block a switch; ReleaseTextureAllMipmaps
	// drops the holder of its texture only.
	pV->GetTexture(FULL, 2);
	// Levels 3 to 6 stay loaded after this, but none is handed out, so the switch to "a" may drop
	// them.
	pV->ReleaseTexture(FULL, 2);
	pV->GetTexture(A, 0);
	EXPECT_EQ(pV->GetHeldLocal(), A);
	pV->ReleaseTextureAllMipmaps(B);
	EXPECT_EQ(pV->GetHeldLocal(), A);
	pV->ReleaseTextureAllMipmaps(A);
	EXPECT_EQ(pV->GetHeldLocal(), -1);
}

TEST(TextureContainerVirtualXTC2, ALargerLevelAfterASmallerOneIsReadInASecondPass)
{
	CFixture F;
	CTextureContainer_VirtualXTC2* pV = F.m_spV;
	NTestSupport::CLogCapture Log;
	CImage* pLevel3 = pV->GetTexture(FULL, 3);
	// A 64 x 64 texture has levels 0 to 6, so a request for level 3 loads bits 3 to 6, which is
	// 0x78.
	EXPECT_EQ(pV->GetHolder()->m_LoadedMask, 0x78);
	// The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
	// and "cf80" would become part of it.
	EXPECT_EQ(Log.Count("\xA7" "cf80WARNING"), 0);
	// Marks level 3: a second read of it would put the stored pixel back.
	pLevel3->SetPixel(pLevel3->GetClipRect(), CPnt(0, 0), CPixel32(1, 2, 3, 4));

	CImage* pLevel1 = pV->GetTexture(FULL, 1);
	EXPECT_TRUE(Log.Has("\xA7" "cf80WARNING: (CTextureContainer_VirtualXTC2::GetMipMap) Unexpected texture access pattern."));
	// The second pass adds levels 1 and 2 to 0x78, giving 0x7E. The accessed mask is 0x0A, bits 1
	// and 3, since level 2 was read but not yet asked for.
	EXPECT_EQ(pV->GetHolder()->m_LoadedMask, 0x7E);
	EXPECT_EQ(pV->GetHolder()->m_AccessedMask, 0x0A);
	ExpectSameImage(pLevel1, F.Original(FULL, 1), "level 1");
	ExpectSameImage(pV->GetTexture(FULL, 2), F.Original(FULL, 2), "level 2");
	// The changed pixel is still there, so the second pass skipped level 3. Its image must not be
	// read over or replaced while a caller holds the pointer.
	EXPECT_EQ(uint32(PixelOf(pLevel3, 0, 0)), uint32(CPixel32(1, 2, 3, 4)));
	EXPECT_EQ(pV->GetTexture(FULL, 3), pLevel3);
}

TEST(TextureContainerVirtualXTC2, BuildsLevelsAndHandsThemBack)
{
	CFixture F;
	CTextureContainer_VirtualXTC2* pV = F.m_spV;
	CImage lTargets[3];
	CImage* lpTargets[3];
	for (int i = 0; i < 3; i++)
	{
		// Target i takes level i + 2 of a 64 x 64 texture: 16, 8 and 4 pixels.
		lTargets[i].Create(64 >> (i + 2), 64 >> (i + 2), IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		lpTargets[i] = &lTargets[i];
	}
	pV->BuildInto(FULL, lpTargets, 3, IMAGE_CONVERT_RGBA, 2);
	for (int i = 0; i < 3; i++)
		ExpectSameImage(&lTargets[i], F.Original(FULL, i + 2), "built level " + std::to_string(i + 2));
	EXPECT_EQ(pV->GetHolder()->m_AccessedMask, 0);
	// The build loads levels 2 to 6 (0x7C) and hands back 2, 3 and 4, which leaves bits 5 and 6.
	EXPECT_EQ(pV->GetHolder()->m_LoadedMask, 0x60);
	// Nothing is left handed out: another texture can be built next.
	pV->BuildInto(A, lpTargets, 1, IMAGE_CONVERT_RGBA, 0);
	// The one level of "a" was released by the build, and with its last level the holder goes too.
	EXPECT_EQ(pV->GetHeldLocal(), -1);
	// Level 0 of "chain" was dropped by the picture-mip table, so a build from it must fail like a
	// direct request does.
	EXPECT_NE(MessageOf([&] { pV->BuildInto(CHAIN, lpTargets, 1, IMAGE_CONVERT_RGBA, 0); }), "");
	// A build of zero levels is allowed and must not throw.
	pV->BuildInto(FULL, lpTargets, 0, IMAGE_CONVERT_RGBA, 0);
}

TEST(TextureContainerVirtualXTC2, ReadsPixelsFromALocalCopy)
{
	CFixture F;
	const std::string Copy = F.m_Temp.File("cache/copy.xtc");
	F.m_spV->SetCacheFile(CStr(Copy.c_str()));
	NTestSupport::CLogCapture Log;
	F.m_spV->GetTexture(A, 0);
	// "a" has to be given back, or the request for "full" below would be refused by the access
	// mask and not test the copy.
	F.m_spV->ReleaseTexture(A, 0);
	ASSERT_TRUE(fs::exists(Copy));
	fs::remove(F.m_Path);
	ExpectSameImage(F.m_spV->GetTexture(FULL, 0), F.Original(FULL, 0), "from the copy");
	// Two textures were read but the copy was made once, so one line is expected.
	EXPECT_EQ(Log.Lines("(CTextureContainer_VirtualXTC2) Caching"),
		std::vector<std::string>{"(CTextureContainer_VirtualXTC2) Caching " + F.m_Path + " to " + Copy});

	// An existing copy is used as it is.
	spCTextureContainer_VirtualXTC2 spOther = new CTextureContainer_VirtualXTC2;
	// The original is deleted by now, so the copy serves as both the file and its own cache file.
	// No caching line may appear, as the copy already exists.
	spOther->Create(CStr(Copy.c_str()), 0);
	spOther->SetCacheFile(CStr(Copy.c_str()));
	Log.Clear();
	spOther->GetTexture(A, 0);
	EXPECT_EQ(Log.Count("(CTextureContainer_VirtualXTC2) Caching"), 0);
}

TEST(TextureContainerVirtualXTC2, UsedTextureLogMarksItsTextures)
{
	CContextScope Scope;
	CTempFolder Temp;
	NTextureTest::CLogDirScope Dir;
	NTestSupport::CSystemScope System;
	System.m_pSystem->m_spEnv->AddKeyi("RESOURCES_LOG", 1);
	const std::string Path = Temp.File("t.xtc");
	// No picture-mip table is given, as the marks depend on names and not on which levels are
	// stored.
	Source()->WriteXTC2(Path.c_str(), nullptr);
	{
		CCFile File;
		File.Open(Dir.m_Folder.File("Textures.tul").c_str(), FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		uint32 nNames = 2;
		File.WriteLE(nNames);
		CStr("own").Write(&File);
		CStr("wide").Write(&File);
		File.Close();
	}
	spCTextureContainer_VirtualXTC2 spV = Open(Path);
	// Checks all eight textures, so a mark on one that the log does not name fails too.
	for (int i = 0; i < NTEXTURES; i++)
		EXPECT_EQ((Scope.m_pTC->GetTextureFlags(spV->GetTextureID(i)) & CTC_TXTIDFLAGS_USED) != 0, i == OWN || i == WIDE) << i;
}

TEST(TextureContainerVirtualXTC2, RefusesDamagedDirectories)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp.File("d.xtc");
	struct
	{
		// Each case changes the fields it names and keeps the CRecord defaults. The designated
		// initialisers must follow the order in which the fields are declared. The cases lie on
		// the edges: level counts 0 and 13 around 1 to 12, first level 3 of 3, and a name of 32
		// characters.
		CRecord m_Record;
		std::string m_Message;
	} lCases[] = {
		{{.m_pName = "odd", .m_Width = 12, .m_Height = 8}, "Invalid texture dimensions, odd, 12x8 "},
		{{.m_pName = "flat", .m_Width = 16, .m_Height = 0}, "Invalid texture dimensions, flat, 16x0 "},
		{{.m_pName = "none", .m_nLevels = 0}, "Invalid mipmap count 0 (1 to 12), texture none"},
		{{.m_pName = "many", .m_nLevels = 13}, "Invalid mipmap count 13 (1 to 12), texture many"},
		{{.m_pName = "past", .m_iFirst = 3, .m_nLevels = 3}, "Invalid first stored mipmap 3 of 3, texture past"},
		{{.m_pName = "neg", .m_iFirst = -1, .m_nLevels = 3}, "Invalid first stored mipmap -1 of 3, texture neg"},
		{{.m_iPalette = 200}, "Invalid palette index 200."},
		{{.m_pName = "a_name_of_thirty_two_characters!"}, "Too long texture-name."},
	};
	for (const auto& Case : lCases)
	{
		// A good record first: it stays, without an ID.
		WriteDirectory(Path, {CRecord{}, Case.m_Record});
		// Made here and not through Open, because the container has to survive the exception to be
		// looked at afterwards.
		spCTextureContainer_VirtualXTC2 spV = new CTextureContainer_VirtualXTC2;
		CDiskUtil::RemoveCorrupt(3);
		const std::string Message = MessageOf([&] { spV->Create(CStr(Path.c_str()), 0); });
		// Compares just the beginning, so a message may go on after the expected text.
		EXPECT_EQ(Message.substr(0, Case.m_Message.size()), Case.m_Message);
		// A damaged directory sets the lower of the two bits and leaves the other clear.
		EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1) << Case.m_Message;
		ASSERT_EQ(spV->GetNumLocal(), 1) << Case.m_Message;
		EXPECT_STREQ(spV->GetName(0).Str(), "t");
		// IDs in use are above 0, so 0 means none was given. They are handed out only once the
		// whole directory has been accepted.
		EXPECT_EQ(spV->GetTextureID(0), 0);
	}
	CDiskUtil::RemoveCorrupt(3);

	// A file of the plain layout has no "IMAGEDIRECTORY5".
	Source()->WriteXTC(Path.c_str());
	EXPECT_NE(MessageOf([&] { Open(Path); }), "");
}

TEST(TextureContainerVirtualXTC2, RefusesOffsetsOutsideTheFile)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp.File("o.xtc");
	const struct
	{
		// The large table offset is 2147483632 in decimal and the palette offset is 65536; both
		// lie far beyond the small file that WriteDirectory makes.
		CRecord m_Record;
		std::string m_Message;
	} lCases[] = {
		{{.m_TableOffset = 0x7FFFFFF0u}, "Level table at 2147483632 lies outside the file"},
		{{.m_PaletteOffset = 0x10000}, "Palette at 65536 lies outside the file"},
		// The level table itself (at offset 0, the data file's header) holds offsets
		// that lie outside the file.
		{{.m_TableOffset = 0}, "Level at "},
	};
	for (const auto& Case : lCases)
	{
		WriteDirectory(Path, {Case.m_Record});
		// Opening succeeds, since the offsets are not checked until a level is asked for. A bad
		// offset therefore shows up in GetTexture and not in Create.
		spCTextureContainer_VirtualXTC2 spV = Open(Path);
		CDiskUtil::RemoveCorrupt(3);
		const std::string Message = MessageOf([&] { spV->GetTexture(0, 0); });
		EXPECT_EQ(Message.substr(0, Case.m_Message.size()), Case.m_Message);
		EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1) << Case.m_Message;
		// A failed load must leave no half-filled holder behind.
		EXPECT_EQ(spV->GetHeldLocal(), -1);
	}
	CDiskUtil::RemoveCorrupt(3);
}

TEST(TextureContainerVirtualXTC2, EveryTruncationEndsInAnException)
{
	CContextScope Scope;
	const char* pWhole = "RAM:xtc2_whole.xtc";
	const char* pCut = "RAM:xtc2_cut.xtc";
	// A small file keeps the loop over all lengths short. It holds a chain of three levels, a
	// texture with a shared palette and one with its own, so cuts fall into each kind of data.
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddPalette(Palette(1));
	spTC->AddTexture(MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int x, int y) { return CPixel32(x, y, 0, 255); }), CTC_TextureProperties(), 0, "t");
	const int iShared = spTC->AddTexture(Clut8(2, 2, spTC->GetPalette(0), 3), CTC_TextureProperties(), 1, "p");
	spTC->GetTexture(iShared, false)->SetPalette(spTC->GetPalette(0), 0);
	spTC->AddTexture(Clut8(2, 2, Palette(2), 5), CTC_TextureProperties(), 1, "own");
	spTC->WriteXTC2(pWhole, nullptr);
	std::vector<uint8> Whole;
	{
		CCFile File;
		File.Open(pWhole, FILEMODE_READ | FILEMODE_BINARY);
		Whole.resize(size_t(File.Length()));
		File.Read(Whole.data(), mint(Whole.size()));
		File.Close();
	}

	// Smallest level first reads one level per pass; largest first reads them all in
	// one pass, the small ones in one piece.
	auto ReadAll = [&](const char* _pPath, bool _bLargestFirst) {
		spCTextureContainer_VirtualXTC2 spV = new CTextureContainer_VirtualXTC2;
		spV->Create(CStr(_pPath), 0);
		for (int i = 0; i < spV->GetNumLocal(); i++)
		{
			int nMipmaps = 0;
			spV->GetTextureDesc(i, nullptr, nMipmaps);
			// For the three levels of "t" this asks for 0, 1, 2 or for 2, 1, 0. The levels stay
			// handed out meanwhile, so the second order also adds larger levels to a holder in
			// use.
			for (int k = 0; k < nMipmaps; k++)
				spV->GetTexture(i, _bLargestFirst ? k : nMipmaps - 1 - k);
			// Every level must be given back before the next texture is asked for, or that request
			// would be refused.
			for (int l = 0; l < nMipmaps; l++)
				spV->ReleaseTexture(i, l);
		}
		return spV->GetNumLocal();
	};
	// Both orders must read the whole file without error, so that a later exception can be put
	// down to the cut.
	ASSERT_EQ(ReadAll(pWhole, false), 3);
	ASSERT_EQ(ReadAll(pWhole, true), 3);
	for (size_t n = 0; n < Whole.size(); n++)
	{
		{
			CCFile File;
			File.Open(pCut, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
			// For length 0 nothing is written, and opening with truncation alone leaves an empty
			// file.
			if (n)
				File.Write(Whole.data(), mint(n));
			File.Close();
		}
		for (bool bLargestFirst : {false, true})
		{
			// Cleared before each read, so a bit left by an earlier length cannot satisfy the
			// check below. Each cut must both throw and set a corrupt bit.
			CDiskUtil::RemoveCorrupt(3);
			EXPECT_NE(MessageOf([&] { ReadAll(pCut, bLargestFirst); }), "") << "truncated to " << n;
			EXPECT_NE(CDiskUtil::GetCorrupt() & 3, 0) << "truncated to " << n;
		}
	}
	CDiskUtil::RemoveCorrupt(3);
	// These two files are not in a CTempFolder, so they are deleted by hand.
	CDiskUtil::DelFile(pWhole);
	CDiskUtil::DelFile(pCut);
}
