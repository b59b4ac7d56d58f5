// The skeleton-particle model on the effect bench: created by name, the quads it
// draws on a posed character, stretch, fades, owner alpha, end time, its call graph,
// the debug graph and a frame without allocations.
#include "FxBiped.h"
#include "FxFrame.h"
#include "KernelTestSupport.h"
#include "MDA_MemoryManager.h"
#include "SinRandTable.h"
#include "fuzz_EffectModel.h"
#include "WModel_SkelPart.h"
#include "WModel_SkelPartInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace NFxFrame;

namespace
{
class SkelPartRender : public ::testing::Test
{
protected:
	CFxFrame m_Frame;
	TPtr<CXR_Skeleton> m_spSkel = NFxBiped::MakeSkeleton();
	TPtr<CXR_SkeletonInstance> m_spPose;
	TPtr<CXR_Model> m_spModel;
	CFxAnimState m_S;

	void SetUp() override
	{
		ASSERT_TRUE(m_Frame.IsReady());
		m_spPose = NFxBiped::MakePose(m_spSkel, m_Frame.OwnerPos());
		m_S.m_pSkeletonInst = m_spPose;
	}
	CXR_Model_SkelPart* Make(const char* _pKeys)
	{
		m_spModel = CFxFrame::CreateModel("CXR_Model_SkelPart", _pKeys);
		return dynamic_cast<CXR_Model_SkelPart*>(m_spModel.Get());
	}
	CSkeletonParticlesInstance* Instance() { return dynamic_cast<CSkeletonParticlesInstance*>(m_Frame.Holder().Get()); }
	// Frames 1/20 s apart up to _To; the last frame's buffers.
	std::vector<CFxQueued> RenderTo(fp32 _To, uint32 _Color = 0xFFFFFFFFu)
	{
		std::vector<CFxQueued> l;
		for (fp32 t = m_S.m_Time; t <= _To + 1e-4f; t += 0.05f)
		{
			m_S.m_Time = t;
			CXR_AnimStateRec A = m_Frame.AnimState(m_S);
			A.m_Data[0] = int32(_Color);
			m_Frame.RenderOnly(m_spModel, A);
		}
		return m_Frame.Queued();
	}
	static CVec3Dfp32 Centre(const CXR_VertexBuffer* _pVB, int _q)
	{
		CVec3Dfp32 c(0, 0, 0);
		for (int v = 0; v < 4; v++)
			c += _pVB->m_pV[4 * _q + v];
		return c * 0.25f;
	}
	// The first entry of the name at any depth below _pEntry.
	static const MRTC_CallGraphEntry* FindDeep(const MRTC_CallGraphEntry* _pEntry, const char* _pName)
	{
		for (const MRTC_CallGraphEntry* p = _pEntry->m_pFirstChild; p; p = p->m_pNextSibling)
		{
			if (std::strcmp(p->m_Name, _pName) == 0)
				return p;
			if (const MRTC_CallGraphEntry* pDeep = FindDeep(p, _pName))
				return pDeep;
		}
		return nullptr;
	}
	static int Alpha(const CXR_VertexBuffer* _pVB, int _q) { return int(uint32(_pVB->m_pCol[4 * _q]) >> 24); }
};
} // namespace

TEST_F(SkelPartRender, CreatedByNameWithItsLingerTime)
{
	ASSERT_NE(Make("FO=0.1"), nullptr);
	EXPECT_EQ(m_spModel->GetParam(12), 6553);
	EXPECT_EQ(m_spModel->GetParam(11), 0);
	TPtr<CXR_ModelInstance> spInst = m_spModel->CreateModelInstance();
	EXPECT_NE(dynamic_cast<CSkeletonParticlesInstance*>(spInst.Get()), nullptr);
	EXPECT_TRUE(spInst->IsShareable());
	EXPECT_FALSE(spInst->NeedRefresh(nullptr, nullptr, nullptr));

	// "RPB" 25 raises the buffer's priority by 0.25 over "RPB" 0.
	fp32 lPriority[2];
	const char* const lKeys[2] = {"RPB=0", "RPB=25"};
	for (int i = 0; i < 2; i++)
	{
		ASSERT_NE(Make(lKeys[i]), nullptr);
		m_Frame.Holder() = nullptr;
		m_S.m_Time = 0.0f;
		const std::vector<CFxQueued> l = RenderTo(0.1f);
		ASSERT_EQ(l.size(), 1u);
		lPriority[i] = l[0].m_Priority;
	}
	EXPECT_NEAR(lPriority[1] - lPriority[0], 0.25f, 1e-5f);
}

TEST_F(SkelPartRender, DefaultsDrawCameraFacingQuadsOnTheLimbs)
{
	ASSERT_NE(Make(""), nullptr);
	const std::vector<CFxQueued> l = RenderTo(1.0f);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Surface, "dp1");
	EXPECT_EQ(l[0].m_nVertices, 1000);
	EXPECT_EQ(l[0].m_nTriangles, 500);
	const CXR_VertexBuffer* pVB = l[0].m_pVB;
	CSkeletonParticlesInstance* pInst = Instance();
	ASSERT_NE(pInst, nullptr);
	// Nearly all records live (lives are kept in whole 1/256 s, so frame by frame the
	// oldest die a little before one second).
	EXPECT_GT(pInst->m_nAttached + pInst->m_nDetached, 230);
	// Size 2 facing the camera (the view is the identity: right x, up y); the byte
	// sine table's cosine of 0 is 254/255.
	for (int q = 0; q < 250; q++)
	{
		const CVec3Dfp32* pV = pVB->m_pV + 4 * q;
		EXPECT_NEAR((pV[1] - pV[0]).Distance(CVec3Dfp32(2, 0, 0)), 0.0f, 0.01f) << q;
		EXPECT_NEAR((pV[3] - pV[0]).Distance(CVec3Dfp32(0, 2, 0)), 0.0f, 0.01f) << q;
	}
	// Attached particles sit on the legs below depth 2, the arms below depth 5 and
	// the spine from depth 1 to 5.
	const int lAllowed[] = {5, 6, 7, 8, 26, 27, 28, 30, 32, 33, 34, 36, 4, 9, 10, 13};
	for (int i = 0; i < pInst->m_nAttached; i++)
	{
		const int j = pInst->m_lParticles[pInst->ListEntry(SKELPART_LIST_ATTACHED, i)].GetJoint();
		EXPECT_NE(std::find(std::begin(lAllowed), std::end(lAllowed), j), std::end(lAllowed)) << j;
	}
	// Fading in and out over 0.1 s from the base alpha 128.
	std::vector<bool> lLive(250, false);
	for (int i = 0; i < pInst->m_nAttached; i++)
		lLive[pInst->ListEntry(SKELPART_LIST_ATTACHED, i)] = true;
	for (int i = 0; i < pInst->m_nDetached; i++)
		lLive[pInst->ListEntry(SKELPART_LIST_DETACHED, i)] = true;
	int nFadingIn = 0, nFadingOut = 0;
	for (int q = 0; q < 250; q++)
	{
		const fp32 Age = 1.0f - pInst->m_lParticles[q].GetLife();
		const fp32 Fade = lLive[q] ? std::min(std::min(Age * 10.0f, 1.0f), std::min((1.0f - Age) * 10.0f, 1.0f)) : 0.0f;
		EXPECT_NEAR(Alpha(pVB, q), 128.0f * Fade, 1.01f) << q << " age " << Age;
		nFadingIn += (lLive[q] && Age < 0.1f) ? 1 : 0;
		nFadingOut += (lLive[q] && Age > 0.9f) ? 1 : 0;
	}
	EXPECT_GT(nFadingIn, 0);
	EXPECT_GT(nFadingOut, 0);
}

TEST_F(SkelPartRender, FreeRecordsDrawTransparentAtTheReferencePoint)
{
	ASSERT_NE(Make(""), nullptr);
	const std::vector<CFxQueued> l = RenderTo(0.0f);
	ASSERT_EQ(l.size(), 1u);
	ASSERT_EQ(l[0].m_nVertices, 1000);
	EXPECT_EQ(Instance()->m_nAttached, 1);
	// The reference point is 32 units along the model's z axis.
	for (int q = 1; q < 250; q++)
	{
		EXPECT_EQ(Alpha(l[0].m_pVB, q), 0) << q;
		EXPECT_NEAR(Centre(l[0].m_pVB, q).Distance(CVec3Dfp32(0, 0, 32)), 0.0f, 1e-4f) << q;
	}
	// No particle fade: free records still draw nothing.
	ASSERT_NE(Make("FI=0,FO=0"), nullptr);
	m_Frame.Holder() = nullptr;
	m_S.m_Time = 0.0f;
	const std::vector<CFxQueued> l2 = RenderTo(0.0f);
	ASSERT_EQ(l2.size(), 1u);
	EXPECT_EQ(Alpha(l2[0].m_pVB, 0), 128);
	EXPECT_EQ(Alpha(l2[0].m_pVB, 1), 0);
}

TEST_F(SkelPartRender, StretchAlongTheVelocity)
{
	const struct
	{
		const char* m_pKeys;
		fp32 m_Speed;
		fp32 m_HalfAxis; // the long half axis over the half size
	} lCases[] = {
		{"AD=0,AX=0 0 0,AS=2", 3.0f, 6.0f},
		{"AD=0,AX=0 0 0,AS=2", 8.0f, 10.0f},  // 16 limited to AS1
		{"AD=0,AX=0 0 0,AS=0.2", 3.0f, 1.0f}, // 0.6 limited to AS0
		{"AD=0,AX=0 0 0,AS=2,AS0=3,AS1=3", 3.0f, 3.0f},
	};
	for (const auto& C : lCases)
	{
		CXR_Model_SkelPart* pModel = Make(C.m_pKeys);
		ASSERT_NE(pModel, nullptr);
		pModel->m_Skel.m_Velocity = CVec3Dfp32(C.m_Speed, 0, 0);
		m_Frame.Holder() = nullptr;
		m_S.m_Time = 0.0f;
		const std::vector<CFxQueued> l = RenderTo(0.1f);
		ASSERT_EQ(l.size(), 1u);
		const CVec3Dfp32* pV = l[0].m_pVB->m_pV;
		// Quad 0: v3 - v0 is twice the long axis, along x; v1 - v0 twice the short one.
		EXPECT_NEAR((pV[3] - pV[0]).Length(), 2.0f * C.m_HalfAxis, 0.01f * C.m_HalfAxis) << C.m_pKeys << " " << C.m_Speed;
		EXPECT_NEAR(std::fabs((pV[3] - pV[0]).k[0]), 2.0f * C.m_HalfAxis, 0.01f * C.m_HalfAxis) << C.m_pKeys;
		EXPECT_NEAR((pV[1] - pV[0]).Length(), 2.0f, 0.01f) << C.m_pKeys;
	}
	// The stretch offset moves the quad back along its velocity by
	// min(max(AO l, AOM - l), l - AOM) half sizes: 3 for l = 6, AO 0.5, AOM 1.
	CVec3Dfp32 lCentre[2];
	for (int k = 0; k < 2; k++)
	{
		CXR_Model_SkelPart* pM = Make(k ? "AD=0,AX=0 0 0,AS=2,AO=0.5,AOM=1" : "AD=0,AX=0 0 0,AS=2");
		ASSERT_NE(pM, nullptr);
		pM->m_Skel.m_Velocity = CVec3Dfp32(3, 0, 0);
		m_Frame.Holder() = nullptr;
		m_S.m_Time = 0.0f;
		const std::vector<CFxQueued> l = RenderTo(0.0f);
		ASSERT_EQ(l.size(), 1u);
		lCentre[k] = Centre(l[0].m_pVB, 0);
	}
	EXPECT_NEAR(lCentre[1].Distance(lCentre[0] - CVec3Dfp32(3, 0, 0)), 0.0f, 1e-3f);

	// The camera-safe step turns a particle moving at the camera across the view.
	CXR_Model_SkelPart* pModel = Make("AD=0,AX=0 0 0,AS=2,FL=sca");
	ASSERT_NE(pModel, nullptr);
	pModel->m_Skel.m_Velocity = CVec3Dfp32(0, 0, 3);
	m_Frame.Holder() = nullptr;
	m_S.m_Time = 0.0f;
	const std::vector<CFxQueued> l = RenderTo(0.1f);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_TRUE(std::isfinite(l[0].m_BoxMin.k[0]) && std::isfinite(l[0].m_BoxMax.k[0]));
}

TEST_F(SkelPartRender, SizeAndRotationFollowTheKeys)
{
	// Size 4 at birth to 2 at death; a quarter turn: the quad's axes become right and
	// minus up (the byte sine table's values, within 1/255).
	ASSERT_NE(Make("SS=4,SE=2,RO=0.25,AD=2"), nullptr);
	const std::vector<CFxQueued> l = RenderTo(0.5f);
	ASSERT_EQ(l.size(), 1u);
	const CSkeletonParticlesInstance* pInst = Instance();
	for (int q = 0; q < pInst->m_nAttached; q++)
	{
		const int s = pInst->ListEntry(SKELPART_LIST_ATTACHED, q);
		const fp32 t = 1.0f - pInst->m_lParticles[s].GetLife();
		const fp32 Half = (4.0f + (2.0f - 4.0f) * t) * 0.5f;
		const CVec3Dfp32* pV = l[0].m_pVB->m_pV + 4 * s;
		EXPECT_NEAR((pV[1] - pV[0]).Distance(CVec3Dfp32(0, -2.0f * Half, 0)), 0.0f, 0.02f * Half) << s;
		EXPECT_NEAR((pV[3] - pV[0]).Distance(CVec3Dfp32(2.0f * Half, 0, 0)), 0.0f, 0.02f * Half) << s;
	}
}

TEST_F(SkelPartRender, EndTimeModelFadeAndOwnerAlpha)
{
	ASSERT_NE(Make("MFO=1"), nullptr);
	m_S.m_EndTime = 4.0f;
	m_S.m_Time = 2.0f;
	std::vector<CFxQueued> l = RenderTo(3.0f);
	ASSERT_EQ(l.size(), 1u);
	const CSkeletonParticlesInstance* pInst = Instance();
	auto MaxAlpha = [&](const std::vector<CFxQueued>& _l) {
		int a = 0;
		for (int q = 0; q < 250; q++)
			a = std::max(a, Alpha(_l[0].m_pVB, q));
		return a;
	};
	EXPECT_NEAR(MaxAlpha(l), 128, 1);
	l = RenderTo(3.5f);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_NEAR(MaxAlpha(l), 64, 1);
	(void)pInst;
	m_S.m_Time = 4.05f;
	l = RenderTo(4.05f);
	EXPECT_EQ(l.size(), 0u);

	// An owner alpha of 128 scales the base alpha by (128/255)^2, the colour not.
	ASSERT_NE(Make("CO=255 255 255 255"), nullptr);
	m_Frame.Holder() = nullptr;
	m_S = CFxAnimState();
	m_S.m_pSkeletonInst = m_spPose;
	l = RenderTo(0.5f, 0x80FFFFFFu);
	ASSERT_EQ(l.size(), 1u);
	const int Expected = int(255.0f * (128.0f / 255.0f) * (128.0f / 255.0f));
	bool bFound = false;
	for (int q = 0; q < 250; q++)
		if (Alpha(l[0].m_pVB, q) == Expected || Alpha(l[0].m_pVB, q) == Expected + 1)
		{
			bFound = true;
			EXPECT_EQ(uint32(l[0].m_pVB->m_pCol[4 * q]) & 0xFFFFFF, 0xFFFFFFu);
		}
	EXPECT_TRUE(bFound);
	EXPECT_LE(MaxAlpha(l), Expected + 1);
}

TEST_F(SkelPartRender, NothingIsDrawnWithoutAUsableSkeleton)
{
	ASSERT_NE(Make(""), nullptr);
	// No pose.
	m_S.m_pSkeletonInst = nullptr;
	EXPECT_EQ(RenderTo(0.2f).size(), 0u);
	// A pose with another bone count.
	TPtr<CXR_SkeletonInstance> spShort = new CXR_SkeletonInstance;
	spShort->Create(36);
	spShort->m_pSkeleton = m_spSkel;
	m_S.m_pSkeletonInst = spShort;
	m_S.m_Time = 0.0f;
	EXPECT_EQ(RenderTo(0.2f).size(), 0u);
	// A slot holding another class.
	m_S.m_pSkeletonInst = m_spPose;
	m_Frame.Holder() = TPtr<CReferenceCount>(new CXR_SkeletonInstance);
	m_S.m_Time = 0.0f;
	EXPECT_EQ(RenderTo(0.2f).size(), 0u);
	// No slot.
	m_S.m_bHolder = false;
	EXPECT_EQ(RenderTo(0.3f).size(), 0u);
	// A particle duration of 0: no pool, nothing drawn.
	ASSERT_NE(Make("DU=0"), nullptr);
	m_S.m_bHolder = true;
	m_Frame.Holder() = nullptr;
	m_S.m_Time = 0.0f;
	EXPECT_EQ(RenderTo(0.2f).size(), 0u);
}

TEST_F(SkelPartRender, TheCallGraphNamesTheStages)
{
	ASSERT_NE(Make("PSN=1,SSN=1,SEN=1,ST=2,AS=2,FL=sca,DD=0.5,AD=0.1"), nullptr);
	RenderTo(0.5f);
	NKernelTest::CRecording Recording;
	m_S.m_Time += 0.05f;
	RenderTo(m_S.m_Time);
	const MRTC_CallGraphEntry* pRender = FindDeep(NKernelTest::Graph()->GetRoot(), "CXR_Model_SkelPart::Render");
	ASSERT_NE(pRender, nullptr);
	const MRTC_CallGraphEntry* pInit = pRender->FindChild("CXR_Model_SkelPart::Init");
	ASSERT_NE(pInit, nullptr);
	for (const char* pName : {"CXR_Model_SkelPart::Init.Instance", "CXR_Model_SkelPart::Init.Time", "CXR_Model_SkelPart::Init.Color"})
		EXPECT_NE(pInit->FindChild(pName), nullptr) << pName;
	EXPECT_NE(pRender->FindChild("CXR_Model_SkelPart::RenderBuffers"), nullptr);
	const MRTC_CallGraphEntry* pGen = pRender->FindChild("CXR_Model_SkelPart::Generate");
	ASSERT_NE(pGen, nullptr);
	const MRTC_CallGraphEntry* pUpdate = pGen->FindChild("CXR_Model_SkelPart::Instance.Update");
	ASSERT_NE(pUpdate, nullptr);
	for (const char* pName : {"CXR_Model_SkelPart::Instance.SpawnParticle", "CXR_Model_SkelPart::Instance.UpdateAttached",
			 "CXR_Model_SkelPart::Instance.UpdateDetached"})
		EXPECT_NE(pUpdate->FindChild(pName), nullptr) << pName;
	const MRTC_CallGraphEntry* pDet = pUpdate->FindChild("CXR_Model_SkelPart::Instance.UpdateDetached");
	ASSERT_NE(pDet, nullptr);
	for (const char* pName : {"UpdateDetached.DecreaseLifeTimeAndDeactivate", "UpdateDetached.CacheParticle",
			 "UpdateDetached.DetachDrag", "UpdateDetached.ApplyVelo", "UpdateDetached.ApplyAcceleration"})
		EXPECT_NE(pDet->FindChild(pName), nullptr) << pName;
	const MRTC_CallGraphEntry* pBatch = pGen->FindChild("CXR_Model_SkelPart::Instance.RenderBatch");
	ASSERT_NE(pBatch, nullptr);
	for (const char* pName : {"RenderBatch.iRandseed", "RenderBatch.Time", "RenderBatch.Position", "RenderBatch.Position.Noise",
			 "RenderBatch.Size", "RenderBatch.Alignment", "RenderBatch.SizeVectors", "RenderBatch.Rotation",
			 "RenderBatch.RotateVectors", "RenderBatch.FillVertexPosBuffer", "RenderBatch.Color",
			 "RenderBatch.FillVertexColorBuffer", "RenderBatch.FinalizeVertices"})
		EXPECT_NE(pBatch->FindChild(pName), nullptr) << pName;
	const MRTC_CallGraphEntry* pSize = pBatch->FindChild("RenderBatch.Size");
	ASSERT_NE(pSize, nullptr);
	EXPECT_NE(pSize->FindChild("RenderBatch.Size.Turbulent"), nullptr);
	const MRTC_CallGraphEntry* pAlign = pBatch->FindChild("RenderBatch.Alignment");
	ASSERT_NE(pAlign, nullptr);
	const MRTC_CallGraphEntry* pSafe = pAlign->FindChild("RenderBatch.Alignment.CameraSafe");
	ASSERT_NE(pSafe, nullptr);
	EXPECT_NE(pSafe->FindChild("RenderBatch.Align.CameraSafe.Lerp"), nullptr);
	const MRTC_CallGraphEntry* pColor = pBatch->FindChild("RenderBatch.Color");
	ASSERT_NE(pColor, nullptr);
	EXPECT_NE(pColor->FindChild("RenderBatch.Color.GetFade"), nullptr);
}

TEST_F(SkelPartRender, TheDebugGraphLeavesTheSharedNoiseAlone)
{
	ASSERT_NE(Make(""), nullptr);
	CWireContainer* pWires = m_Frame.RegisterWireContainer();
	uint8 lBefore[1024];
	std::memcpy(lBefore, CSinRandTable2::GetShared().m_pTable, 1024);
	RenderTo(0.3f);
	EXPECT_EQ(std::memcmp(lBefore, CSinRandTable2::GetShared().m_pTable, 1024), 0);
	// The second render on drew the graph: its cosine curve is among the wires.
	bool bCosine = false;
	for (int i = 0; i < pWires->GetNumSlots(); i++)
		bCosine |= uint32(pWires->GetColor(2 * i)) == 0xF0u;
	EXPECT_TRUE(bCosine);
}

TEST_F(SkelPartRender, AFrameAllocatesNothingBesidesTheVertexBufferHeap)
{
	ASSERT_NE(Make("PSN=1,PEN=2,PT=1,SSN=1,SEN=1,ST=2,AS=2,FL=sca,DD=0.5,DF=0.9,AO=0.5,AOM=1,RN=1,RT=2,CN=20 20 20 20"),
		nullptr);
	m_Frame.m_OwnerVelocity = CVec3Dfp32(2, 0, 1);
	RenderTo(0.5f); // the first frame makes the instance and its pool
	const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
	CXR_AnimStateRec A = m_Frame.AnimState(m_S);
	for (int i = 1; i <= 20; i++)
	{
		m_Frame.Tick();
		A.m_AnimTime0 = m_S.m_Time + 0.05f * fp32(i);
		m_Frame.RenderOnly(m_spModel, A);
	}
	EXPECT_EQ(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore, 0);
	EXPECT_EQ(m_Frame.m_spVBM->GetVBCount(), 1);
}

TEST(SkelPartFuzz, EveryTruncationOfASampleAndHostileValuesRun)
{
	int iClass = -1;
	for (int i = 0; i < NFuzzEffectModel::g_nFxModelClasses; i++)
		if (std::string(NFuzzEffectModel::g_lFxModelClasses[i]) == "CXR_Model_SkelPart")
			iClass = i;
	ASSERT_GE(iClass, 0);
	const std::string Sample = NFuzzEffectModel::MakeHead(iClass, 0.5f, 3.0f, 3, 1, 2) +
		"FL=sca,SR=300,DU=0.8,FI=0.05,FO=0.2,MFO=0.5,ES=0.3,ED=0.2,CH=0-255  2#rleg,PSN=1,SSN=1,SEN=2,ST=4,AS=1.5,"
		"AO=0.5,AOM=1,AD=0.2,DD=0.4,DF=0.9,BR=1.5,AX=0 3 -20";
	for (size_t n = 0; n < Sample.size(); n++)
		NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(Sample.data()), n);
	EXPECT_GT(NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(Sample.data()), Sample.size()), 0);
	const fp32 lTimes[] = {0.0f, 1e9f, -1e9f, 1e30f, NAN, INFINITY};
	const char* const lKeys[] = {"SR=1e30,DU=1e30", "SR=nan,DU=nan,FI=nan", "ES=1e-30,ED=1e-30", "AS=nan,AS0=nan",
		"TS=1e30,TO=-1e30,MFI=-1", "DU=-1,AD=-5,DD=-3", "CH=63#0xFFFFFFFF 0-0 -", "BR=1e30,SS=1e30", "SR=1e7,DU=100,ES=0.1,ED=1000", "SR=1e7,DU=100,ES=1e-6,ED=1e-6"};
	for (fp32 t : lTimes)
		for (const char* pKeys : lKeys)
		{
			const std::string In = NFuzzEffectModel::MakeHead(iClass, t, 0.0f, 0, 0, 2) + pKeys;
			NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(In.data()), In.size());
		}
}
