// The vertex-fog pass of the BSP model: clearing the fog done bytes.
#include "WBSPModel.h"

#include "TestRenderContext.h"

#include <gtest/gtest.h>

TEST(BSPNHF, UntagFogVerticesClearsOnlyTheListedVertices)
{
	NTestSupport::CRenderEnv Env;
	TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
	CXR_Model_BSP& M = *spModel;
	M.m_lFogVertexTags.SetLen(6);
	for (int i = 0; i < 6; i++)
		M.m_lFogVertexTags[i] = 1;
	M.m_lFogVertexData.SetLen(4);
	const uint32 liListed[4] = {4, 1, 3, 0};
	for (int i = 0; i < 4; i++)
		M.m_lFogVertexData[i] = liListed[i];
	M.m_nFogTags = 3; // the fourth entry is left over from an earlier pass

	M.UntagFogVertices();
	const int lExpected[6] = {1, 0, 1, 0, 0, 1};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(int(M.m_lFogVertexTags[i]), lExpected[i]) << i;
	EXPECT_EQ(M.m_nFogTags, 0);
	M.UntagFogVertices();
	EXPECT_EQ(int(M.m_lFogVertexTags[0]), 1) << "an empty list clears nothing";
}
