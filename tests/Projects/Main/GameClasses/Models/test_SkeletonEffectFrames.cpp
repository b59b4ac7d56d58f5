// A frame of the sword trail and of the skeleton test model allocates nothing besides
// the vertex-buffer manager's heap, with the owner refreshing the trail between frames.
#include "FxFrame.h"
#include "ModelHistory.h"
#include "WModel_SkelTest.h"
#include "WModel_SwordTrail.h"

#include <gtest/gtest.h>

#include "MDA_MemoryManager.h"

using namespace NFxFrame;

TEST(SkeletonEffectFrames, AFrameAllocatesNothingBesidesTheVertexBufferHeap)
{
	for (const char* pClass : {"CXR_Model_SwordTrail", "CXR_Model_SkelTest"})
	{
		CFxFrame Frame;
		ASSERT_TRUE(Frame.IsReady());
		Frame.RegisterWireContainer();
		TPtr<CXR_Model> spModel = CFxFrame::CreateModel(pClass, "FL=aa,LS=1.5,LSN=0.5,AV=3,OV=1 1 1,DV=0 0 2,C0=255 0 0,FI=20,FO=20");
		ASSERT_TRUE(spModel) << pClass;
		Frame.m_OwnerVelocity = CVec3Dfp32(2, 0, 1);
		CFxAnimState S;
		S.m_Time = 0.5f;
		CXR_AnimStateRec State = Frame.AnimState(S);
		Frame.RenderOnly(spModel, State); // the first frame makes the history and the shared records
		const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
		for (int i = 1; i <= 20; i++)
		{
			Frame.Tick();
			State.m_AnimTime0 = 0.5f + 0.05f * fp32(i);
			Frame.RenderOnly(spModel, State);
		}
		EXPECT_EQ(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore, 0) << pClass;
		if (std::string(pClass) == "CXR_Model_SwordTrail")
		{
			EXPECT_GT(Frame.m_spVBM->GetVBCount(), 0);
			const CModelHistory3* pH = dynamic_cast<const CModelHistory3*>(Frame.Holder().Get());
			ASSERT_NE(pH, nullptr);
			EXPECT_EQ(pH->m_nEntries, 32);
		}
		else
		{
			EXPECT_EQ(Frame.m_spVBM->GetVBCount(), 0);
		}
	}
}
