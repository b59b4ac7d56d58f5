// The trail, leaf, spell, sprite, streamer, wire-path, sphere and debug-shape models on
// the effect fuzz target's bench: their seeds at every truncation, and odd times and
// anim words, run clean.
#include "fuzz_EffectModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Runs eighteen effect model classes through the fuzz target's Run function as ordinary tests. One
// test finds each class in the target's list and combines odd times, anim words and malformed key
// texts; the other replays the stored seeds cut at every length. Run's results are not compared
// with anything, so these inputs only have to get through without a crash or a sanitizer report.
const char* const g_lClasses[] = {"CXR_Model_InstantTrail", "CXR_Model_SpeedTrail", "CXR_Model_LeafDripper",
	"CXR_Model_Blizzard", "CXR_Model_Rail", "CXR_Model_FlameTounge", "CXR_Model_IceTounge", "CXR_Model_FireSphere",
	"CXR_Model_LightningSphere", "CXR_Model_Sprite2", "CXR_Model_VolumeFire", "CXR_Model_TeleportSuck",
	"CXR_Model_WirePath", "CXR_Model_ExpandSphere", "CXR_Model_Sphere", "CXR_Model_PhysicsPrim", "CXR_Model_Line",
	"CXR_Model_ShockWave"};

int ClassIndex(const char* _pName)
{
	for (int i = 0; i < NFuzzEffectModel::g_nFxModelClasses; i++)
		if (std::string(NFuzzEffectModel::g_lFxModelClasses[i]) == _pName)
			return i;
	return -1;
}
} // namespace

TEST(TrailSpellSphereFuzz, EveryClassIsOnTheBenchAndRunsOddInputs)
{
	const char* const lTexts[] = {"", "SEG=0,SID=0,DU=0,RA0=1e38,RA1=-1e38,SCL=0 0 0,FLG=0xFFFFFFFF",
		"SEGMENTS=2147483647,SEGLEN=-5,WIDTH=nan,TEXREPLEN=0,FLAGS=fadeedges", "=,=,=0,=-1,COLOR=0x",
		"x,-1,100000,100000,0,0", "SU=#", "SEG=100000,SID=3,FLG=flatshade"};
	for (const char* pClass : g_lClasses)
	{
		const int iClass = ClassIndex(pClass);
		// Stops before the -1 of an unknown name can go into a head as a class index.
		ASSERT_GE(iClass, 0) << pClass << " is not on the effect fuzz target's list";
		for (float t : {0.5f, 3.0f, -2.0f, std::nanf(""), -INFINITY, 3.0e38f})
			for (int32_t Word : {-1, int32_t(0x80000000u), (300 << 21) | (200 << 10) | 140})
				for (const char* pText : lTexts)
				{
					// One word fills three head values: its low 16 bits, the whole word and its
					// low two bits. The last word gives 8332, itself and 0.
					const std::string In = NFuzzEffectModel::MakeHead(iClass, t, t * 0.5f, int16_t(Word & 0xFFFF), Word,
											   uint8_t(Word & 3)) +
						pText;
					NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(In.data()), In.size());
				}
	}
}

TEST(TrailSpellSphereFuzz, EveryTruncationOfTheSeedsRuns)
{
	const std::filesystem::path Folder = std::filesystem::path(ZDK_FUZZ_CORPUS_DIR) / "fuzz_EffectModel";
	int nSeeds = 0;
	for (const auto& Entry : std::filesystem::directory_iterator(Folder))
	{
		if (Entry.path().filename().string().find("_seed") == std::string::npos)
			continue;
		std::ifstream In(Entry.path(), std::ios::binary);
		const std::vector<uint8_t> lBytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
		ASSERT_GE(lBytes.size(), size_t(NFuzzEffectModel::FUZZ_EFFECT_HEAD)) << Entry.path();
		// Starts at 0, so prefixes shorter than the head are run as well.
		for (size_t n = 0; n <= lBytes.size(); n++)
			NFuzzEffectModel::Run(lBytes.data(), n);
		nSeeds++;
	}
	// Without this floor, a folder with no matching file names would pass having run nothing.
	EXPECT_GE(nSeeds, 18);
}
