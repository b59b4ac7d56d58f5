// The effect-model fuzz target's seeds, each fed whole and at every truncation: every
// model's frames run clean and draw finite vertices.
#include "fuzz_EffectModels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

TEST(EffectModelsFuzz, EveryTruncationOfTheSeedsRendersClean)
{
	const std::filesystem::path Folder = std::filesystem::path(ZDK_FUZZ_CORPUS_DIR) / "fuzz_EffectModels";
	int nSeeds = 0, nDrawn = 0;
	for (const auto& Entry : std::filesystem::directory_iterator(Folder))
	{
		std::ifstream In(Entry.path(), std::ios::binary);
		const std::vector<uint8_t> lBytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
		ASSERT_FALSE(lBytes.empty()) << Entry.path();
		for (size_t n = 0; n <= lBytes.size(); n++)
		{
			int nVertices = -1;
			try
			{
				nVertices = NFuzzEffectModels::RunOne(lBytes.data(), n);
			}
			catch (CCException& _Ex)
			{
				ADD_FAILURE() << Entry.path() << " " << n << ": " << _Ex.GetExceptionText().Str();
			}
			EXPECT_GE(nVertices, 0) << Entry.path() << " " << n;
			if (n == lBytes.size() && nVertices > 0)
				nDrawn++;
		}
		nSeeds++;
	}
	EXPECT_GE(nSeeds, 12);
	// Every whole seed but the base debris (which draws nothing) and the light draws.
	EXPECT_GE(nDrawn, 10);
}
