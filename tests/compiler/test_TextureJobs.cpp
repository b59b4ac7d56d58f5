// The texture jobs through the zdk command line on scripts and images made here: a
// texture script built into an XTC container (with thumbnails, a WAD archive, the
// platform's compression and cube-map treatment), a dropped XTC converted in place,
// and a build script whose XTC_ commands write an image list into a data file.
#include "ZDK_CommandLine.h"
#include "ZDK_Win32.h"

#include "MDataFile.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "Raster/MTextureContainer_VirtualXTC2.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "XTCReadBack.h"
#include "ZdkRunSupport.h"

using namespace NZdkTest;
using NTestSupport::ReadFile;
using NTestSupport::WriteFile;

namespace
{
// Drives the texture jobs of zdk from end to end: small images, scripts and containers are written
// into a temporary folder, the command line runs on them, and the results are read back. Input is
// laid out with WriteImage and WriteScript, or written directly. The fixture's Run then hands the
// arguments to RunZdk and collects the log in a CZdkBatch. Checks follow in three layers: the exit
// code first, then log lines by order or count, then the files written, opened again through a
// container reader or CDataFile. Files must exist before Run, and a batch holds a log only after
// it.
const char* const g_pQuietEnv = "ZDK_BEEP=0\n";

// An image file of _Format whose pixels vary with x and y.
void WriteImage(const std::string& _Path, int _w, int _h, int _Format, int _Seed = 0)
{
	// The masks keep each component within a byte, so the first repeats every 32 columns and the
	// second every 64 rows. With seed 0, the pixel at x=3, y=5 gets 24, 20 and (3^5)*16 = 96. The
	// seed shifts the first and third components, so images of equal size still differ.
	spCImage spImage = NTextureTest::MakeImage(_w, _h, IMAGE_FORMAT_RGB24,
		[_Seed](int x, int y) { return CPixel32((x * 8 + _Seed) & 255, (y * 4) & 255, ((x ^ y) * 16 + _Seed * 3) & 255, 255); });
	// The pixels are computed as RGB-24 whatever is asked for; a palette format gets its palette
	// from this conversion.
	if (_Format != IMAGE_FORMAT_RGB24)
		spImage = spImage->Convert(_Format, IMAGE_CONVERT_RGB);
	// Callers pass paths such as "job/art/stone.tga" without making the folders first. For a
	// folder that already exists the call does nothing.
	std::filesystem::create_directories(std::filesystem::path(_Path).parent_path());
	// Only the path tells Write which kind of file to produce, so its extension decides between
	// TGA, PCX, GIF and JPEG.
	spImage->Write(CRct(0, 0, 0, 0), _Path.c_str());
}

// A texture key script: the root keys, then one texture node per (name, path, flags).
struct CTex
{
	// The path is written into the script unchanged and is resolved from the script's folder.
	// Empty flags mean that the node gets no "FLAGS" key.
	std::string m_Name, m_Path, m_Flags;
};
void WriteScript(const std::string& _Path, const std::vector<std::pair<std::string, std::string>>& _lRootKeys, const std::vector<CTex>& _lTextures)
{
	// The root stays open until the last line of the function, because the texture nodes are
	// nested inside it. Keys and values are not escaped: a quote in a name would end the value
	// early, while a backslash, as in "art\sand.jpg", goes through as it is.
	std::string s = "{\n\t\"CLASSNAME\" \"XTC\"\n";
	for (auto& Key : _lRootKeys)
		s += "\t\"" + Key.first + "\" \"" + Key.second + "\"\n";
	for (const CTex& T : _lTextures)
	{
		s += "\t{\n\t\t\"NAME\" \"" + T.m_Name + "\"\n\t\t\"PATH\" \"" + T.m_Path + "\"\n";
		if (T.m_Flags.size())
			s += "\t\t\"FLAGS\" \"" + T.m_Flags + "\"\n";
		s += "\t}\n";
	}
	WriteFile(_Path, s + "}\n");
}

// Returns an owning pointer to a new container. In a chained call such as
// ReadXTC(p)->GetTexture(0, 0)->GetMemModel() the container lives only until the end of that
// statement, so take the value out there and do not keep the texture pointer.
spCTextureContainer_Plain ReadXTC(const std::string& _Path)
{
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddFromXTC(_Path.c_str());
	return spTC;
}

// The index of the first log line equal to _Line at or after _From, or -1.
int FindLine(const CZdkBatch& _Batch, const std::string& _Line, int _From = 0)
{
	// The search includes _From itself. Passing the previous result back in therefore checks
	// order, but two equal lines in a row would both match the same entry. A _From of -1 becomes
	// the largest size_t, the loop does not run, and the result is -1 again.
	for (size_t i = size_t(_From); i < _Batch.m_lLog.size(); i++)
		if (_Batch.m_lLog[i] == _Line)
			return int(i);
	return -1;
}

// Googletest builds a new fixture for each test, so tests share no folder and may reuse file
// names.
class TextureJobs : public ::testing::Test
{
protected:
	// Declared before m_Temp, so it is constructed first and destroyed last. Images and containers
	// held by a test body are released while it still exists.
	NTextureTest::CContextScope m_Scope;
	NTestSupport::CTempFolder m_Temp;
	// Returns a string by value: a c_str() taken from it directly is valid only within the same
	// statement.
	std::string Path(const char* _pName) { return m_Temp / _pName; }
	// The result is zdk's exit code. Tests pass a new batch for each run, so that Count and
	// FindLine see the lines of that run alone.
	int Run(const std::vector<std::string>& _lArgs, CZdkBatch& _Batch) { return RunZdk(m_Temp, _lArgs, _Batch, g_pQuietEnv, nullptr); }
};
} // namespace

TEST_F(TextureJobs, ScriptOfFourImageKindsBecomesOneXTCBesideIt)
{
	WriteImage(Path("job/art/stone.tga"), 64, 64, IMAGE_FORMAT_RGB24);
	WriteImage(Path("job/art/moss.pcx"), 32, 32, IMAGE_FORMAT_CLUT8, 1);
	WriteImage(Path("job/art/leaf.gif"), 32, 16, IMAGE_FORMAT_CLUT8, 2);
	WriteImage(Path("job/art/sand.jpg"), 16, 32, IMAGE_FORMAT_RGB24, 3);
	// The last path uses a backslash, so the job must accept both separators. The node order
	// matters too: it is the index order expected of the container below.
	WriteScript(Path("job/walls.txt"), {},
		{{"stone", "art/stone.tga", ""}, {"moss", "art/moss.pcx", ""}, {"leaf", "art/leaf.gif", ""}, {"sand", "art\\sand.jpg", ""}});
	CZdkBatch Batch;
	ASSERT_EQ(Run({Path("job/walls.txt")}, Batch), 0);

	// The steps in order.
	int At = 0;
	for (const std::string& Line : {"Reading: " + Path("job/walls.txt"), std::string("Smoothing cubemaps..."), std::string("Compressing..."),
			 "Writing: " + Path("job/WALLS.XTC"), std::string("Done.")})
	{
		// Each search starts where the last one matched, so the lines must appear in this order,
		// with other lines allowed between them.
		At = FindLine(Batch, Line, At);
		ASSERT_GE(At, 0) << Line;
	}
	EXPECT_EQ(Count(Batch, "Converting all cubemaps into dual-paraboloid maps..."), 0);
	// Nothing but the container is written.
	std::vector<std::string> lFiles;
	// The iterator does not descend, and "art" is a folder, so the source images stay out of the
	// list.
	for (auto& Entry : std::filesystem::directory_iterator(Path("job")))
		if (Entry.is_regular_file())
			lFiles.push_back(Entry.path().filename().string());
	// Directory order is unspecified, so the names are sorted before comparing. Capitals sort
	// before small letters, which puts "WALLS.XTC" ahead of "walls.txt".
	std::sort(lFiles.begin(), lFiles.end());
	EXPECT_EQ(lFiles, (std::vector<std::string>{"WALLS.XTC", "walls.txt"}));

	spCTextureContainer_VirtualXTC spV = new CTextureContainer_VirtualXTC;
	spV->Create(CStr(Path("job/WALLS.XTC").c_str()), 4);
	ASSERT_EQ(spV->GetNumLocal(), 4);
	const char* lNames[4] = {"stone", "moss", "leaf", "sand"};
	const int lWidths[4] = {64, 32, 32, 16};
	for (int i = 0; i < 4; i++)
	{
		// Both sides are put in capitals, so the check does not depend on the case in which the
		// container stores names.
		EXPECT_EQ(std::string(spV->GetName(i).UpperCase().Str()), std::string(CStr(lNames[i]).UpperCase().Str()));
		CImage Desc;
		int nMipmaps = 0;
		spV->GetTextureDesc(i, &Desc, nMipmaps);
		EXPECT_EQ(Desc.GetWidth(), lWidths[i]) << lNames[i];
	}
}

TEST_F(TextureJobs, ThumbnailsWADAndOutputName)
{
	WriteImage(Path("big.tga"), 256, 128, IMAGE_FORMAT_RGB24);
	WriteImage(Path("small.tga"), 32, 32, IMAGE_FORMAT_RGB24, 5);
	std::filesystem::create_directories(Path("out"));
	// All three root keys take paths relative to the script's folder. "XTC" replaces the default
	// name made from the script's own, which is why no SET.XTC may appear.
	WriteScript(Path("set.txt"), {{"THUMBNAIL", "thumbs.xtc"}, {"WAD", "out/set.wad"}, {"XTC", "out/custom.xtc"}},
		{{"big", "big.tga", ""}, {"small", "small.tga", ""}});
	CZdkBatch Batch;
	ASSERT_EQ(Run({Path("set.txt")}, Batch), 0);
	EXPECT_EQ(Count(Batch, "Writing thumbs: " + Path("thumbs.xtc")), 1);
	EXPECT_EQ(Count(Batch, "Writing: " + Path("out/set.wad")), 1);
	EXPECT_EQ(Count(Batch, "Writing: " + Path("out/custom.xtc")), 1);
	EXPECT_FALSE(std::filesystem::exists(Path("SET.XTC")));

	// Thumbnails: "#" and the name, from the first level of at most 64 pixels, flags 3.
	spCTextureContainer_Plain spMain = ReadXTC(Path("out/custom.xtc"));
	spCTextureContainer_Plain spThumbs = ReadXTC(Path("thumbs.xtc"));
	ASSERT_EQ(spThumbs->GetNumTextures(), 2);
	// 256x128 halves to 128x64 and then to 64x32, the first level with both sides within 64. The
	// 32x32 image already fits and keeps its size.
	const int lSizes[2][2] = {{64, 32}, {32, 32}};
	for (int i = 0; i < 2; i++)
	{
		EXPECT_EQ(std::string(spThumbs->GetName(i).Str()), std::string("#") + spMain->GetName(i).Str());
		CImage* pLevel0 = spThumbs->GetTexture(i, 0);
		EXPECT_EQ(pLevel0->GetWidth(), lSizes[i][0]);
		EXPECT_EQ(pLevel0->GetHeight(), lSizes[i][1]);
		CTC_TextureProperties Properties;
		spThumbs->GetTextureProperties(i, Properties);
		EXPECT_EQ(Properties.m_Flags, 3u);
		// The chain is counted from the thumbnail's own size, not the source's: 64x32 takes 7
		// levels down to 1x1, and 32x32 takes 6.
		EXPECT_EQ(spThumbs->GetTexture(i, true)->m_nMipmaps, CTexture::GetMipMapLevels(lSizes[i][0], lSizes[i][1], 1));
	}

	// The WAD holds both textures quantised to one palette.
	spCTextureContainer_Plain spWAD = new CTextureContainer_Plain;
	spWAD->AddFromWAD(Path("out/set.wad").c_str());
	EXPECT_EQ(spWAD->GetNumPalettes(), 1);
	ASSERT_EQ(spWAD->GetNumTextures(), 2);
	EXPECT_EQ(spWAD->GetTexture(0, 0)->GetWidth(), 256);
	EXPECT_EQ(spWAD->GetTexture(1, 0)->GetFormat(), IMAGE_FORMAT_CLUT8);
}

TEST_F(TextureJobs, CompressionFollowsThePlatformAndTheVQKey)
{
	WriteImage(Path("wall.tga"), 64, 64, IMAGE_FORMAT_RGB24);
	// Without a key the platform decides. The two "0" rows give the same result as no key, so "0"
	// does not switch VQ off on the PlayStation 2; "1" selects VQ on the Xbox.
	const struct
	{
		const char* m_pPlatform;
		const char* m_pVQ; // null: no key
		int m_Compression;
	} lCases[] = {
		{"pc", nullptr, IMAGE_MEM_COMPRESSTYPE_S3TC},
		{"ps2", nullptr, IMAGE_MEM_COMPRESSTYPE_VQ},
		{"ps2", "0", IMAGE_MEM_COMPRESSTYPE_VQ},
		{"pc", "0", IMAGE_MEM_COMPRESSTYPE_S3TC},
		{"xbox", "1", IMAGE_MEM_COMPRESSTYPE_VQ},
	};
	for (const auto& Case : lCases)
	{
		std::vector<std::pair<std::string, std::string>> lKeys;
		if (Case.m_pVQ)
			lKeys.push_back({"VQ", Case.m_pVQ});
		WriteScript(Path("wall.txt"), lKeys, {{"wall", "wall.tga", ""}});
		CZdkBatch Batch;
		// Each case overwrites the same script and WALL.XTC. The assertion stops the test when a
		// run fails, since the container of the case before would otherwise be read as this one's.
		ASSERT_EQ(Run({"--platform", Case.m_pPlatform, Path("wall.txt")}, Batch), 0) << Case.m_pPlatform;
		const int MemModel = ReadXTC(Path("WALL.XTC"))->GetTexture(0, 0)->GetMemModel();
		EXPECT_TRUE(MemModel & IMAGE_MEM_COMPRESSED) << Case.m_pPlatform << " " << (Case.m_pVQ ? Case.m_pVQ : "-");
		// Masking with both type bits and comparing for equality also proves that the other type's
		// bit is clear.
		EXPECT_EQ(MemModel & (IMAGE_MEM_COMPRESSTYPE_S3TC | IMAGE_MEM_COMPRESSTYPE_VQ), Case.m_Compression)
			<< Case.m_pPlatform << " " << (Case.m_pVQ ? Case.m_pVQ : "-");
	}
}

// PlayStation 2: RGB-24 levels above the VQ coder's 65536 pixels become 8-bit palette
// images, levels of 1024 to 65536 pixels with sides of multiples of 16 are VQ-coded,
// smaller ones 8-bit palette images; every level of the container reads back.
TEST_F(TextureJobs, PlayStation2BuildOfLargeRGB24TexturesReadsBack)
{
	WriteImage(Path("big/wall.tga"), 512, 512, IMAGE_FORMAT_RGB24);
	WriteImage(Path("big/floor.tga"), 1024, 1024, IMAGE_FORMAT_RGB24, 7);
	WriteScript(Path("big/set.txt"), {}, {{"wall", "wall.tga", ""}, {"floor", "floor.tga", ""}});
	CZdkBatch Batch;
	ASSERT_EQ(Run({"--platform", "ps2", Path("big/set.txt")}, Batch), 0);

	// Levels by side: {largest side, smallest side, format, compression}.
	const struct
	{
		// The bounds follow from the pixel counts. 512x512 is 262144 pixels, above the limit;
		// 256x256 is exactly 65536 and still VQ-coded; 32x32 is exactly 1024, the smallest coded
		// level; 16x16 has only 256.
		int m_From, m_To, m_Format, m_Compression;
	} lKinds[] = {
		{1024, 512, IMAGE_FORMAT_CLUT8, 0},
		{256, 32, IMAGE_FORMAT_RGB24, IMAGE_MEM_COMPRESSTYPE_VQ},
		{16, 1, IMAGE_FORMAT_CLUT8, 0},
	};
	const std::vector<NXTCReadBack::CTextureLevels> lRead = NXTCReadBack::ReadBackXTC(Path("big/SET.XTC"));
	ASSERT_EQ(lRead.size(), 2u);
	const int lSides[2] = {512, 1024};
	for (int i = 0; i < 2; i++)
	{
		// A full chain is 10 levels for 512 and 11 for 1024. Without this check an empty level
		// list would pass the loop below unnoticed.
		ASSERT_EQ(int(lRead[i].m_lLevels.size()), CTexture::GetMipMapLevels(lSides[i], lSides[i], 1)) << lRead[i].m_Name;
		// The ranges do not overlap and together hold every power of two from 1024 to 1, so each
		// level of these square textures meets exactly one row.
		for (const NXTCReadBack::CLevel& Level : lRead[i].m_lLevels)
			for (const auto& Kind : lKinds)
				if (Level.m_Width <= Kind.m_From && Level.m_Width >= Kind.m_To)
				{
					EXPECT_EQ(Level.m_Format, Kind.m_Format) << lRead[i].m_Name << " " << Level.m_Width;
					EXPECT_EQ(Level.m_Compression, Kind.m_Compression) << lRead[i].m_Name << " " << Level.m_Width;
				}
	}
}

// The container stores names of at most 23 characters (with a level-of-detail copy's
// "Ln"): a longer one fails the job before the first image is read, naming the image
// and the script.
TEST_F(TextureJobs, NameLimitFailsTheScriptBeforeAnyImageIsRead)
{
	WriteImage(Path("lim/a.tga"), 16, 16, IMAGE_FORMAT_RGB24);
	const struct
	{
		std::string m_Name;
		const char* m_pGenLOD;
		bool m_bOK;
	} lCases[] = {
		{std::string(23, 'N'), nullptr, true},
		{std::string(24, 'N'), nullptr, false},
		{std::string(21, 'L'), "3", true},  // the last copy is named ...L2: 23 characters
		{std::string(22, 'L'), "2", false}, // ...L1: 24 characters
	};
	for (const auto& Case : lCases)
	{
		// The first node is valid and comes before the one under test. A job that checked names
		// only while adding textures would already have read its image.
		std::string Script = R"({
	"CLASSNAME" "XTC"
	{
		"NAME" "first"
		"PATH" "a.tga"
	}
	{
		"NAME" ")" + Case.m_Name +
			"\"\n\t\t\"PATH\" \"a.tga\"\n";
		if (Case.m_pGenLOD)
			Script += std::string("\t\t\"GENLOD\" \"") + Case.m_pGenLOD + "\"\n";
		WriteFile(Path("lim/set.txt"), Script + "\t}\n}\n");
		// An accepted case leaves its container behind, which would make the existence check of
		// the next refused case fail.
		std::filesystem::remove(Path("lim/SET.XTC"));
		CZdkBatch Batch;
		EXPECT_EQ(Run({Path("lim/set.txt")}, Batch), Case.m_bOK ? 0 : ZDK_EXIT_JOBFAILED) << Case.m_Name;
		EXPECT_EQ(std::filesystem::exists(Path("lim/SET.XTC")), Case.m_bOK) << Case.m_Name;
		if (Case.m_bOK)
			continue;
		EXPECT_FALSE(HasPrefix(Batch, "Adding texture")) << Case.m_Name;
		// For a level-of-detail case the message names the copy that is too long, not the name in
		// the script. The "L1" suits the one refused "GENLOD" row; a row where another copy is
		// reported needs its own suffix.
		const std::string Message = "ERROR: Texture names can't have more than 23 characters. (" + Case.m_Name + (Case.m_pGenLOD ? "L1" : "") +
			") Image: " + Path("lim/") + "a.tga, script: " + Path("lim/set.txt");
		EXPECT_TRUE(HasPrefix(Batch, Message)) << Message;
	}
}

// The folder job shortens a name the container cannot store to 23 characters, with a
// warning, in both scripts; the texture script then builds and reads back.
TEST_F(TextureJobs, FolderJobShortensNamesTooLongForAContainer)
{
	const std::string Long27 = "weathered_stone_wall_mossy1";
	const std::string Long24 = "abcdefghijklmnopqrstuvwx";
	WriteImage(m_Temp / ("Walls/" + Long27 + ".tga").c_str(), 16, 16, IMAGE_FORMAT_RGB24);
	// The texture name ends at the first dot, so ".old" is dropped along with the extension. That
	// leaves 24 letters, one more than the limit.
	WriteImage(m_Temp / ("Walls/" + Long24 + ".old.tga").c_str(), 16, 16, IMAGE_FORMAT_RGB24, 1);
	// Exactly 23 characters: this name must pass unchanged and without a warning.
	WriteImage(m_Temp / ("Walls/" + std::string(23, 'k') + ".tga").c_str(), 16, 16, IMAGE_FORMAT_RGB24, 2);
	CZdkBatch Batch;
	// Given a folder, the job writes its two scripts beside it, named after the folder in
	// capitals.
	ASSERT_EQ(Run({Path("Walls")}, Batch), 0);
	const struct
	{
		std::string m_Long, m_File, m_Short;
	} lShortened[] = {
		{Long27, Long27 + ".tga", "weathered_stone_wall_mo"},
		{Long24, Long24 + ".old.tga", "abcdefghijklmnopqrstuvw"},
	};
	const std::string Texture = ReadFile(Path("WALLS.TXT"));
	const std::string Surface = ReadFile(Path("WALLSSURF.TXT"));
	for (const auto& Case : lShortened)
	{
		EXPECT_EQ(Count(Batch, "WARNING: Texture name " + Case.m_Long + " of " + Case.m_File + " shortened to " + Case.m_Short +
			" (texture names hold at most 23 characters)."), 1) << Case.m_Long;
		EXPECT_NE(Texture.find("\"NAME\" \"" + Case.m_Short + "\""), std::string::npos) << Case.m_Long;
		EXPECT_NE(Surface.find("\"NAME\" \"" + Case.m_Short + "\""), std::string::npos) << Case.m_Long;
		EXPECT_NE(Surface.find("\"TEXTURE\" \"" + Case.m_Short + "\""), std::string::npos) << Case.m_Long;
		// Both searches return the first match, and the text "PATH" "  with its quotes and space
		// is 8 characters long. Equality therefore means that the long name first occurs inside
		// the path, and that no earlier "NAME" still holds it.
		EXPECT_EQ(Texture.find(Case.m_Long), Texture.find("\"PATH\" \"" + Case.m_File) + 8) << "the path keeps the file's name";
	}
	EXPECT_FALSE(HasPrefix(Batch, "WARNING: Texture name kkk"));

	CZdkBatch Build;
	ASSERT_EQ(Run({Path("WALLS.TXT")}, Build), 0);
	std::vector<std::string> lNames;
	for (const NXTCReadBack::CTextureLevels& T : NXTCReadBack::ReadBackXTC(Path("WALLS.XTC")))
		lNames.push_back(T.m_Name);
	std::sort(lNames.begin(), lNames.end());
	// The container gives the names back in capitals, although the scripts hold them in small
	// letters.
	EXPECT_EQ(lNames, (std::vector<std::string>{"ABCDEFGHIJKLMNOPQRSTUVW", std::string(23, 'K'), "WEATHERED_STONE_WALL_MO"}));
}

TEST_F(TextureJobs, GameCubeTurnsCubemapChainsIntoDualParaboloidMaps)
{
	std::vector<CTex> lFaces;
	for (int f = 0; f < 6; f++)
	{
		const std::string Name = CStr("sky%d", f).Str();
		WriteImage(Path((Name + ".tga").c_str()), 32, 32, IMAGE_FORMAT_RGB24, f * 40);
		// Only the first face carries the flag; the five textures after it complete the cube map.
		// The order of the nodes in the script is therefore part of the input.
		lFaces.push_back({Name, Name + ".tga", f ? "" : "cubemapchain"});
	}
	WriteScript(Path("sky.txt"), {}, lFaces);
	for (const char* pPlatform : {"pc", "gamecube"})
	{
		CZdkBatch Batch;
		ASSERT_EQ(Run({"--platform", pPlatform, Path("sky.txt")}, Batch), 0);
		// The "pc" run is the control: the same script must log no conversion there, and exactly
		// one for the single cube map on the GameCube.
		const int nConverted = std::string(pPlatform) == "gamecube" ? 1 : 0;
		EXPECT_EQ(Count(Batch, "Converting all cubemaps into dual-paraboloid maps..."), nConverted) << pPlatform;
		EXPECT_EQ(Count(Batch, "[paraboloiding back (32x32)]"), nConverted) << pPlatform;
		EXPECT_LT(FindLine(Batch, "Smoothing cubemaps..."), FindLine(Batch, "Compressing..."));
	}
}

TEST_F(TextureJobs, DroppedXTCIsConvertedInPlaceOrKept)
{
	const std::string P = Path("old.xtc");
	{
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		spTC->AddTexture(NTextureTest::MakeImage(64, 64, IMAGE_FORMAT_RGB24, [](int x, int y) { return CPixel32(x * 4, y * 4, 9, 255); }),
			CTC_TextureProperties(), -1, "plate");
		spTC->WriteXTC(P.c_str());
	}
	// The source has to start uncompressed, or finding S3TC at the end would not show that the job
	// converted anything.
	ASSERT_FALSE(ReadXTC(P)->GetTexture(0, 0)->IsCompressed());
	const std::string Before = ReadFile(P);

	// The write cannot create its temporary file: the job fails and the file stays.
	std::filesystem::create_directories(P + ".tmp");
	{
		CZdkBatch Batch;
		EXPECT_EQ(Run({P}, Batch), ZDK_EXIT_JOBFAILED);
		EXPECT_EQ(Count(Batch, "Converting " + P), 1);
		EXPECT_EQ(Count(Batch, "Failed to convert: " + P), 1);
		EXPECT_EQ(ReadFile(P), Before);
	}
	// The folder that blocked the temporary file has to go before the same command can succeed.
	std::filesystem::remove(P + ".tmp");
	{
		CZdkBatch Batch;
		EXPECT_EQ(Run({P}, Batch), 0);
		spCTextureContainer_Plain spTC = ReadXTC(P);
		ASSERT_EQ(spTC->GetNumTextures(), 1);
		EXPECT_TRUE(spTC->GetTexture(0, 0)->GetMemModel() & IMAGE_MEM_COMPRESSTYPE_S3TC);
	}
}

TEST_F(TextureJobs, BuildScriptWritesAnImageListIntoADataFile)
{
	WriteImage(Path("img/a.tga"), 16, 16, IMAGE_FORMAT_RGB24, 1);
	WriteImage(Path("img/b.tga"), 8, 8, IMAGE_FORMAT_RGB24, 2);
	// The sub-directory is opened right after the "IMAGELIST" entry ends, so that the list becomes
	// that entry's content. The reading code below mirrors this with GetNext and then GetSubDir.
	WriteFile(Path("tex.mpp"), R"(void main()
{
XTC_Begin();
Log("count " + XTC_GetNumTextures());
XTC_AddTexture("a", "img/a.tga");
XTC_AddTexture("b", "img/b.tga", 0);
Log("count " + XTC_GetNumTextures());
XTC_Quantize(-1);
int f = DFile_Create("tex.xdf");
DFile_BeginEntry(f, "IMAGELIST");
DFile_EndEntry(f, 0);
DFile_BeginSubDir(f);
XTC_WriteImageList(f, 0);
DFile_EndSubDir(f);
DFile_Close(f);
XTC_WriteWAD("tex.wad");
XTC_End();
}
)");
	CZdkBatch Batch;
	ASSERT_EQ(Run({Path("tex.mpp")}, Batch), 0);
	// The script logs the count on both sides of the two XTC_AddTexture calls, showing that
	// XTC_Begin starts with an empty set and that both images were added.
	EXPECT_EQ(Count(Batch, "count 0"), 1);
	EXPECT_EQ(Count(Batch, "count 2"), 1);

	TPtr<CDataFile> spFile = new CDataFile;
	spFile->Open(Path("tex.xdf").c_str());
	ASSERT_TRUE(spFile->GetNext("IMAGELIST"));
	ASSERT_TRUE(spFile->GetSubDir());
	ASSERT_TRUE(spFile->GetNext("PALETTES"));
	EXPECT_EQ(spFile->GetUserData(), 1);
	int nImages = 0;
	// Each call moves on to the next "IMAGE" entry, so the loop ends when none is left. "PALETTES"
	// is looked up first because it is expected ahead of the images.
	while (spFile->GetNext("IMAGE"))
		nImages++;
	EXPECT_EQ(nImages, 2);
	spFile->Close();

	spCTextureContainer_Plain spWAD = new CTextureContainer_Plain;
	spWAD->AddFromWAD(Path("tex.wad").c_str());
	EXPECT_EQ(spWAD->GetNumTextures(), 2);
}

// The texture compile steps as a user runs them: one compile script through zdk whose
// XTC step builds a texture script into its container beside it and whose ScanTextures
// step merges the containers of the folder for the GameCube.
TEST_F(TextureJobs, CompileScriptRunsTheTextureSteps)
{
	WriteImage(Path("src/wall.tga"), 32, 32, IMAGE_FORMAT_RGB24);
	WriteScript(Path("src/walls.txs"), {}, {{"wall", "wall.tga", ""}});
	WriteFile(Path("tex.xrg"), R"(*compile SetDestPath
{
	*Path "out/"
}
*compile XTC
{
	*source "src/*.txs"
	*THUMBS "0"
}
*compile ScanTextures
{
	*source "src/*.xtc"
	*dest "gc.xtc"
	*swizzleGC "1"
}
)");
	CZdkBatch Batch;
	ASSERT_EQ(Run({Path("tex.xrg")}, Batch), 0);
	EXPECT_EQ(Count(Batch, "0 errors."), 1);
	EXPECT_EQ(Count(Batch, "Swizzling output for Nintendo GameCube..."), 1);
	spCTextureContainer_Plain spTC = ReadXTC(Path("src/WALLS.XTC"));
	ASSERT_EQ(spTC->GetNumLocal(), 1);
	EXPECT_TRUE(std::filesystem::exists(Path("out/gc.xtc")));
}

// A container merged by ScanTextures for the GameCube is read back level by level by
// the streamed reader: every level has the size and texel format the GameCube
// preparation gives it (8-bit levels grown to 16 on each side, others to 4; RGBA-32
// below 30000 bytes kept, other formats made RGB-565 or RGBA-4444).
TEST_F(TextureJobs, GameCubeContainerReadsBackEveryLevel)
{
	struct CLevel
	{
		int m_w, m_h, m_Format;
	};
	struct CCase
	{
		const char* m_pName;
		int m_w, m_h, m_Format;
		std::vector<CLevel> m_lLevels;
	};
	const int C8 = IMAGE_FORMAT_CLUT8, R565 = IMAGE_FORMAT_RGB565, R32 = IMAGE_FORMAT_RGBA32, R4444 = IMAGE_FORMAT_RGBA4444;
	// In "palwide" the 32x8 level grows to 32x16, and 16x4 to 16x16. In "rgba" the 128x128 level
	// takes 128*128*4 = 65536 bytes and is reduced to RGBA-4444, while 64x64 takes 16384 and stays
	// RGBA-32. The 2x2 and 1x1 levels of "rgb" grow to 4x4.
	const std::vector<CCase> lCases = {
		{"pal", 32, 32, C8, {{32, 32, C8}, {16, 16, C8}, {16, 16, C8}, {16, 16, C8}, {16, 16, C8}, {16, 16, C8}}},
		{"palwide", 32, 8, C8, {{32, 16, C8}, {16, 16, C8}, {16, 16, C8}, {16, 16, C8}, {16, 16, C8}, {16, 16, C8}}},
		{"rgb", 64, 64, IMAGE_FORMAT_RGB24, {{64, 64, R565}, {32, 32, R565}, {16, 16, R565}, {8, 8, R565}, {4, 4, R565}, {4, 4, R565}, {4, 4, R565}}},
		{"rgba", 128, 128, R32, {{128, 128, R4444}, {64, 64, R32}, {32, 32, R32}, {16, 16, R32}, {8, 8, R32}, {4, 4, R32}, {4, 4, R32}, {4, 4, R32}}},
	};
	spCTextureContainer_Plain spSource = new CTextureContainer_Plain;
	spCImagePalette spPal = NTextureTest::Palette(0x123456);
	for (const CCase& Case : lCases)
	{
		// The generated pixels alternate between alpha 128 and 255 by column, so the RGBA case has
		// an alpha channel that is not constant.
		spCImage spImage = Case.m_Format == C8 ? NTextureTest::Clut8(Case.m_w, Case.m_h, spPal, 7)
											   : NTextureTest::MakeImage(Case.m_w, Case.m_h, Case.m_Format,
													 [](int x, int y) { return CPixel32(x * 2, y * 2, x ^ y, 128 + (x & 1) * 127); });
		spSource->AddTexture(spImage, CTC_TextureProperties(), 0, Case.m_pName);
	}
	std::filesystem::create_directories(Path("src"));
	// The source container is written directly, not by a zdk job, so ScanTextures is the only step
	// the job runs on it.
	spSource->WriteXTC(Path("src/art.xtc").c_str());
	WriteFile(Path("gc.xrg"), R"(*compile SetDestPath
{
	*Path "out/"
}
*compile ScanTextures
{
	*source "src/*.xtc"
	*dest "gc.xtc"
	*swizzleGC "1"
}
)");
	CZdkBatch Batch;
	ASSERT_EQ(Run({Path("gc.xrg")}, Batch), 0);

	spCTextureContainer_VirtualXTC2 spV = new CTextureContainer_VirtualXTC2;
	spV->Create(CStr(Path("out/gc.xtc").c_str()), 0);
	ASSERT_EQ(spV->GetNumLocal(), int(lCases.size()));
	for (int i = 0; i < int(lCases.size()); i++)
	{
		const CCase& Case = lCases[i];
		EXPECT_STREQ(spV->GetName(i).Str(), Case.m_pName);
		CImage Desc;
		int nLevels = 0;
		spV->GetTextureDesc(i, &Desc, nLevels);
		// The level count has to match before the loop, which uses it to index the expected
		// levels.
		ASSERT_EQ(nLevels, int(Case.m_lLevels.size())) << Case.m_pName;
		for (int l = 0; l < nLevels; l++)
		{
			const std::string What = std::string(Case.m_pName) + " level " + std::to_string(l);
			// An assertion inside the lambda leaves only the lambda, so the loop goes on with the
			// next level. RaisedOf reports what was thrown, and an empty first part means nothing
			// was.
			const auto Raised = NTestSupport::RaisedOf([&] {
				CImage* pLevel = spV->GetTexture(i, l);
				ASSERT_NE(pLevel, nullptr) << What;
				EXPECT_EQ(pLevel->GetWidth(), Case.m_lLevels[l].m_w) << What;
				EXPECT_EQ(pLevel->GetHeight(), Case.m_lLevels[l].m_h) << What;
				EXPECT_EQ(pLevel->GetFormat(), Case.m_lLevels[l].m_Format) << What;
				if (Case.m_Format == C8)
				{
					ASSERT_TRUE(pLevel->GetPalette()) << What;
					EXPECT_EQ(uint32(pLevel->GetPalette()->GetPalettePtr()[7]), uint32(spPal->GetPalettePtr()[7])) << What;
				}
				// Gives the streamed level back once its checks are done; pLevel is not used after
				// this.
				spV->ReleaseTexture(i, l);
			});
			EXPECT_EQ(Raised.first, "") << What;
		}
	}
}

// A surface script naming texture containers becomes a WAD archive of one image per
// surface: the first layer's texture, from the first container that has it.
TEST_F(TextureJobs, SurfaceScriptBecomesAWADOfOneImagePerSurface)
{
	// Textures are square and told apart by size alone, so the width read from the WAD shows which
	// container an image came from.
	auto WriteContainer = [&](const char* _pName, const std::vector<std::pair<const char*, int>>& _lTextures) {
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		for (auto& Tex : _lTextures)
			spTC->AddTexture(NTextureTest::MakeImage(Tex.second, Tex.second, IMAGE_FORMAT_RGB24,
								 [](int x, int y) { return CPixel32(x * 8, y * 8, 40, 255); }),
				CTC_TextureProperties(), -1, Tex.first);
		spTC->WriteXTC(Path(_pName).c_str());
	};
	WriteContainer("a.xtc", {{"stone", 64}, {"moss", 16}});
	WriteContainer("b.xtc", {{"stone", 32}, {"leaf", 8}});
	// Two layers on one surface: "leaf" exists only in the second container and must not become an
	// image of its own, since the first layer alone supplies the surface's picture.
	const std::string Layers = "{ \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"stone\" } { \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"leaf\" }";
	// The container list stands on the root node and is split at semicolons, with one at the end.
	// Both surfaces below draw on it.
	WriteFile(Path("walls.txt"), "{ \"CLASSNAME\" \"NODE\" \"XTC\" \"a.xtc;b.xtc;\"\n"
								 "  { \"CLASSNAME\" \"SURFACE\" \"NAME\" \"wall\" " + Layers + " }\n" R"(  { "CLASSNAME" "SURFACE" "NAME" "floor" { "CLASSNAME" "TLAYER" "TEXTURE" "moss" } } }
)");
	CZdkBatch Batch;
	ASSERT_EQ(Run({Path("walls.txt")}, Batch), 0);
	int At = 0;
	for (const std::string& Line : {"Reading: " + Path("walls.txt"), "Reading: " + Path("a.xtc"), "Reading: " + Path("b.xtc"),
			 std::string("Building WAD..."), std::string("Quantizing..."), "Writing " + Path("walls.WAD") + "...", std::string("Done.")})
	{
		At = FindLine(Batch, Line, At);
		ASSERT_GE(At, 0) << Line;
	}

	spCTextureContainer_Plain spWAD = new CTextureContainer_Plain;
	spWAD->AddFromWAD(Path("walls.WAD").c_str());
	// One image for "wall" and one for "floor"; a third would mean that the second layer had been
	// added as well.
	ASSERT_EQ(spWAD->GetNumTextures(), 2);
	EXPECT_EQ(std::string(spWAD->GetName(0).UpperCase().Str()), "WALL");
	EXPECT_EQ(spWAD->GetTexture(0, 0)->GetWidth(), 64); // the first container's stone
	EXPECT_EQ(std::string(spWAD->GetName(1).UpperCase().Str()), "FLOOR");
	EXPECT_EQ(spWAD->GetTexture(1, 0)->GetWidth(), 16);
}

TEST_F(TextureJobs, WADScriptErrors)
{
	{
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		spTC->AddTexture(NTextureTest::MakeImage(8, 8, IMAGE_FORMAT_RGB24, [](int, int) { return CPixel32(1, 2, 3, 255); }),
			CTC_TextureProperties(), -1, "stone");
		spTC->WriteXTC(Path("a.xtc").c_str());
	}
	// Stands in the place of the archive that the second case names, so a job that fails after
	// opening its output would be noticed by the changed content.
	WriteFile(Path("out.wad"), "kept");
	// The cases fail at different points: no container list at all, a texture missing from a layer
	// after the first, and a list that names the script itself, which is no container.
	struct
	{
		const char* m_pScript;
		std::vector<std::string> m_lLines;
	} lCases[] = {
		{"{ \"CLASSNAME\" \"SURFACE\" \"NAME\" \"s\" { \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"stone\" } }",
			{"ERROR: No XTC's specified."}},
		{"{ \"CLASSNAME\" \"SURFACE\" \"NAME\" \"s\" \"XTC\" \"a.xtc\" \"WAD\" \"out.wad\" { \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"stone\" } "
		 "{ \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"gravel\" } }",
			{"Missing texture: 'GRAVEL'", "ERROR: Missing textures."}},
		{"{ \"CLASSNAME\" \"SURFACE\" \"NAME\" \"s\" \"XTC\" \"walls.txt\" { \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"stone\" } }",
			{"Reading: " + Path("walls.txt")}},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pScript);
		WriteFile(Path("walls.txt"), Case.m_pScript);
		CZdkBatch Batch;
		EXPECT_EQ(Run({Path("walls.txt")}, Batch), ZDK_EXIT_JOBFAILED);
		for (const std::string& Line : Case.m_lLines)
			EXPECT_TRUE(HasPrefix(Batch, Line)) << Line;
		EXPECT_EQ(Count(Batch, "Failed to convert: " + Path("walls.txt")), 1);
		// In each case the job must stop before it starts on the archive.
		EXPECT_EQ(Count(Batch, "Building WAD..."), 0);
		EXPECT_EQ(ReadFile(Path("out.wad")), "kept");
	}
}
