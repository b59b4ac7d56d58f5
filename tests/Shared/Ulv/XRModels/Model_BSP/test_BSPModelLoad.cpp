// CXR_Model_BSP::Create on fixture worlds: what it reads, the failure table, the
// sharing with a master, and the post-read steps on loaded worlds.
#include "BSPModelTestSupport.h"

#include <gtest/gtest.h>

using namespace NWorldFixture;
using NTestSupport::CBSPModelEnv;

TEST(BSPModelLoad, StandardWorldLoads)
{
	CBSPModelEnv Env;
	CWorldFixture World(CWorldDesc::Standard());
	TPtr<CXR_Model_BSP> spModel = Env.Load(World);
	const CBuiltModel& B = World.m_lModels[0];
	EXPECT_EQ(spModel->m_lPlanes.Len(), int(B.m_lPlanes.size()));
	EXPECT_EQ(spModel->m_lVertices.Len(), int(B.m_lVertices.size()));
	EXPECT_EQ(spModel->m_lFaces.Len(), int(B.m_lFaces.size()));
	EXPECT_EQ(spModel->m_lNodes.Len(), int(B.m_lNodes.size()));
	EXPECT_EQ(spModel->m_lPortalLeaves.Len(), int(B.m_lPortalLeaves.size()));
	EXPECT_EQ(spModel->m_lPortals.Len(), int(B.m_lPortals.size()));
	EXPECT_EQ(spModel->m_lPVS.Len(), int(B.m_lPVS.size()));
	EXPECT_EQ(spModel->m_lspSplineBrushes.Len(), int(B.m_lspSplineBrushes.size()));
	EXPECT_EQ(spModel->m_lLightMapInfo.Len(), int(B.m_lLightMapInfo.size()));
	EXPECT_EQ(spModel->m_lspLMClusters.Len(), int(B.m_lspLMClusters.size()));
	EXPECT_EQ(spModel->m_lLightVolumeInfo.Len(), int(B.m_lLightVolumeInfo.size()));
	EXPECT_NE(spModel->m_spLightOcttree.Get(), nullptr);
	EXPECT_EQ(spModel->m_nStructureLeaves, 3);
}
