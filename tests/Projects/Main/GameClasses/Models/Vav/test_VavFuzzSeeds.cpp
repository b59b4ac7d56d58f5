// The particle-effect system's fuzz seeds, and every truncation of them, run clean:
// no particle and no space ends non-finite, and the same text runs the same way twice.
#include "fuzz_VavSystem.h"
#include "fuzz_VavTemplate.h"

#include "MMisc.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <vector>

TEST(VavFuzzSeeds, EveryTruncationRunsClean)
{
	const std::filesystem::path Folder = std::filesystem::path(ZDK_FUZZ_CORPUS_DIR) / "fuzz_VavSystem";
	int nSeeds = 0, nDrawn = 0;
	for (const auto& Entry : std::filesystem::directory_iterator(Folder))
	{
		std::ifstream In(Entry.path(), std::ios::binary);
		const std::vector<uint8_t> lBytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
		ASSERT_FALSE(lBytes.empty()) << Entry.path();
		for (size_t n = 0; n <= lBytes.size(); n++)
		{
			MRTC_SRand(1);
			const int a = NFuzzVavSystem::Run(lBytes.data(), n);
			MRTC_SRand(1);
			EXPECT_EQ(a, NFuzzVavSystem::Run(lBytes.data(), n)) << Entry.path() << " " << n;
			ASSERT_GE(a, 0) << Entry.path() << " " << n;
		}
		MRTC_SRand(1);
		nDrawn += NFuzzVavSystem::Run(lBytes.data(), lBytes.size());
		nSeeds++;
	}
	EXPECT_GE(nSeeds, 4);
	// The whole seeds do draw particles.
	EXPECT_GT(nDrawn, 100);
}

// The template seeds through the particle-template model, and every truncation of
// full.vav, which holds every section: no fault, and the whole seeds draw.
TEST(VavFuzzSeeds, EveryTemplateTruncationLoadsWithoutFault)
{
	const std::filesystem::path Folder = std::filesystem::path(ZDK_FUZZ_CORPUS_DIR) / "fuzz_VavTemplate";
	NFxFrame::CFxFrame Frame(1 << 20);
	int nSeeds = 0;
	for (const auto& Entry : std::filesystem::directory_iterator(Folder))
	{
		std::ifstream In(Entry.path(), std::ios::binary);
		const std::vector<uint8_t> lBytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
		ASSERT_FALSE(lBytes.empty()) << Entry.path();
		for (size_t n = 0; Entry.path().filename() == "full.vav" && n < lBytes.size(); n++)
		{
			MRTC_SRand(1);
			ASSERT_GE(NFuzzVavTemplate::Run(lBytes.data(), n, &Frame), 0) << Entry.path() << " " << n;
		}
		MRTC_SRand(1);
		EXPECT_GT(NFuzzVavTemplate::Run(lBytes.data(), lBytes.size(), &Frame), 0) << Entry.path();
		nSeeds++;
	}
	EXPECT_GE(nSeeds, 4);
}
