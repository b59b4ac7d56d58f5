// The textures of samples/RealTextures, made to resemble real content, through the
// folder job and the texture-script job for every platform, as `make run` builds them:
// each job succeeds, and every level of every container it writes reads back.
#include "TestSupport.h"
#include "XTCReadBack.h"
#include "ZdkRunSupport.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

using namespace NZdkTest;
namespace fs = std::filesystem;

namespace
{
typedef std::tuple<std::string, int, int> CNameSize;

// The names and sizes of a container's textures, sorted by name.
std::vector<CNameSize> NamesAndSizes(const std::vector<NXTCReadBack::CTextureLevels>& _lTextures)
{
	std::vector<CNameSize> lResult;
	for (const NXTCReadBack::CTextureLevels& T : _lTextures)
		if (!T.m_lLevels.empty())
			lResult.push_back({T.m_Name, T.m_lLevels[0].m_Width, T.m_lLevels[0].m_Height});
	std::sort(lResult.begin(), lResult.end());
	return lResult;
}
} // namespace

TEST(SampleTextures, EveryPlatformBuildsTheRealTexturesAndEveryLevelReadsBack)
{
	NTextureTest::CContextScope Scope;
	NTestSupport::CTempFolder Temp;
	fs::copy(fs::path(ZDK_SAMPLES) / "RealTextures", fs::path(Temp / "RealTextures"));
	fs::copy_file(fs::path(ZDK_SAMPLES) / "realjpeg.txt", fs::path(Temp / "realjpeg.txt"));

	// The folder job: one texture per Targa file, the 27-character name shortened.
	CZdkBatch Folder;
	ASSERT_EQ(RunZdk(Temp, {Temp / "RealTextures"}, Folder, "ZDK_BEEP=0\n", nullptr), 0);
	EXPECT_EQ(Count(Folder, "WARNING: Texture name weathered_stone_wall_mossy1 of weathered_stone_wall_mossy1.tga shortened to "
							"weathered_stone_wall_mo (texture names hold at most 23 characters)."), 1);

	// What the files hold: names (upper-cased by the texture script) and sizes.
	const std::vector<CNameSize> lTargas = {
		{"BRICKS_RLE", 64, 64}, {"CASTLE_WALL_512", 512, 512}, {"GLASS_RLE32", 16, 16}, {"LEAF_BOTTOMUP", 32, 32},
		{"MIPMAP", 16, 16}, {"NAME", 16, 16}, {"PALETTE", 16, 16}, {"PALETTEINDEX", 16, 16}, {"PROPERTIES", 16, 16},
		{"TXTPROP_FILTER", 16, 16}, {"TXTPROP_FLAGS", 16, 16}, {"WALL_TOPDOWN", 64, 32}, {"WEATHERED_STONE_WALL_MO", 32, 16},
	};
	const std::vector<CNameSize> lJpegs = {{"DUST_GREY", 32, 32}, {"WOOD_PROGRESSIVE", 64, 32}};

	for (const char* pPlatform : {"pc", "xbox", "ps2", "gamecube"})
	{
		const std::string P = pPlatform;
		fs::copy_file(fs::path(Temp / "REALTEXTURES.TXT"), fs::path(Temp.File(("realtex-" + P + ".txt").c_str())));
		fs::copy_file(fs::path(Temp / "realjpeg.txt"), fs::path(Temp.File(("realjpeg-" + P + ".txt").c_str())));
		CZdkBatch Batch;
		ASSERT_EQ(RunZdk(Temp, {"--platform", P, Temp.File(("realtex-" + P + ".txt").c_str()), Temp.File(("realjpeg-" + P + ".txt").c_str())}, Batch, "ZDK_BEEP=0\n", nullptr), 0)
			<< P;
		EXPECT_FALSE(HasPrefix(Batch, "WARNING: Failed to add texture")) << P;
		std::string Upper = P;
		std::transform(Upper.begin(), Upper.end(), Upper.begin(), ::toupper);
		EXPECT_EQ(NamesAndSizes(NXTCReadBack::ReadBackXTC(Temp.File(("REALTEX-" + Upper + ".XTC").c_str()))), lTargas) << P;
		EXPECT_EQ(NamesAndSizes(NXTCReadBack::ReadBackXTC(Temp.File(("REALJPEG-" + Upper + ".XTC").c_str()))), lJpegs) << P;
	}
}
