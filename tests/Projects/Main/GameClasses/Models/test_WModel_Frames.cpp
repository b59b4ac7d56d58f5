// What every effect model shares: it is created from its model resource, one
// animation state draws the same bytes every time, and a frame allocates nothing
// outside the vertex-buffer manager.
#include "EffectModelTestSupport.h"
#include "MDA_MemoryManager.h"
#include "ModelHistory.h"
#include "Mrtc.h"
#include "LogCapture.h"
#include "WModel_Debris.h"

using namespace NEffectModelTest;

namespace
{
// Each model's resource and an animation state that draws something.
struct CModelCase
{
	const char* m_pResource;
	const char* m_pClass;
	fp32 m_Time, m_Time1;
	int16 m_Anim0, m_Anim1;
};
const CModelCase g_lModels[] = {
	{"CTM:Cone:SI=16,SE=8,RA2=5,RA3=2,RA4=3,RA5=1,RA7=2,RA8=3,T3=0.1,T4=1", "CXR_Model_Cone", 0.4f, 0, 0, 0},
	{"CTM:ExpandRing:FL=nohistory,VE=20,MV0=1,MV1=5,MV4=3", "CXR_Model_ExpandRing", 1.3f, 0, 5, 0},
	{"CTM:Debris", "CXR_Model_Debris", 1.0f, 0, 0, 0},
	{"CTM:DebrisTest", "CXR_Model_DebrisTest", 1.0f, 0, 0, 0},
	{"CTM:RocketDebris", "CXR_Model_RocketDebris", 0.7f, 0, 0, 0},
	{"CTM:SurfaceDebris", "CXR_Model_SurfaceDebris", 0.1f, 0, 4, 0},
	{"CTM:Disc2:GT=ring,RIS=20,SID=12,R=0.3", "CXR_Model_Disc2", 0.6f, 0, 0, 0},
	{"CTM:DustCloud", "CXR_Model_DustCloud", 0.5f, 2.0f, 0, 200},
	{"CTM:DynLight:R0=100,R1=200,RFS=5", "CXR_Model_DynLight", 0.5f, 0, 0, 0},
	{"CTM:Electric", "CXR_Model_Electric", 0.5f, 0, 3, 1000},
	{"CTM:BloodSpurt", "CXR_Model_BloodSpurt", 0.5f, 1.0f, 5, 0},
	{"CTM:Butterfly", "CXR_Model_Butterfly", 0.5f, 0, 30, 0},
	{"CTM:MalvoTest", "CXR_Model_MalvoTest", 0.5f, 2.0f, 3, 0},
	{"CTM:ClothTest", "CXR_Model_ClothTest", 0.5f, 0, 0, 0},
};

class EffectFrames : public CEffectFrame
{
protected:
	TPtr<CReferenceCount> m_spSlot;

	void Frame(CXR_Model* _pModel, const CModelCase& _Case)
	{
		CXR_AnimStateRec State(_Case.m_Time, _Case.m_Anim0, _Case.m_Anim1, &m_spSlot);
		State.m_AnimTime1 = _Case.m_Time1;
		Render(_pModel, State, Translation(10, 20, 30), Translation(0, 0, 100));
	}
	void SetUpSlot(CXR_Model* _pModel)
	{
		m_spSlot = nullptr;
		if (CXR_Model_Debris* pDebris = dynamic_cast<CXR_Model_Debris*>(_pModel))
			m_spSlot = TPtr<CReferenceCount>(pDebris->CreateTrails(3, Translation(10, 20, 30), nullptr).Get());
	}
};
} // namespace

TEST_F(EffectFrames, EveryModelIsCreatedFromItsResource)
{
	for (const CModelCase& C : g_lModels)
	{
		CXR_Model* pModel = Create(C.m_pResource);
		ASSERT_NE(pModel, nullptr) << C.m_pResource;
		EXPECT_STREQ(pModel->MRTC_ClassName(), C.m_pClass);
	}
	EXPECT_EQ(Create("CTM:NoSuchEffect"), nullptr);
}

TEST_F(EffectFrames, OneAnimationStateDrawsTheSameBytes)
{
	for (const CModelCase& C : g_lModels)
	{
		if (std::string(C.m_pClass) == "CXR_Model_ClothTest")
			continue; // the cloth keeps state and runs on the processor clock
		CXR_Model* pModel = Create(C.m_pResource);
		ASSERT_NE(pModel, nullptr);
		SetUpSlot(pModel);
		m_Engine.SetVar(XR_ENGINE_DYNLIGHT, 1);
		m_Engine.m_spWLS->Clear();
		Frame(pModel, C);
		const std::vector<uint8> lFirst = FrameBytes();
		const int nLights = m_Engine.m_spWLS->GetNumDynamic();
		m_Engine.m_spWLS->Clear();
		Frame(pModel, C);
		EXPECT_EQ(FrameBytes(), lFirst) << C.m_pResource;
		EXPECT_EQ(m_Engine.m_spWLS->GetNumDynamic(), nLights) << C.m_pResource;
		EXPECT_TRUE(AllFinite()) << C.m_pResource;
		const bool bDrawsNothing = std::string(C.m_pClass) == "CXR_Model_Debris" || std::string(C.m_pClass) == "CXR_Model_DynLight";
		EXPECT_EQ(lFirst.empty(), bDrawsNothing) << C.m_pResource;
		EXPECT_EQ(nLights, (std::string(C.m_pClass) == "CXR_Model_DynLight") ? 1 : 0) << C.m_pResource;
	}
}

TEST_F(EffectFrames, AFrameAllocatesNothingOutsideTheManager)
{
	for (const CModelCase& C : g_lModels)
	{
		CXR_Model* pModel = Create(C.m_pResource);
		ASSERT_NE(pModel, nullptr);
		SetUpSlot(pModel);
		// The first frame may build shared tables, the cloth its context. The lines the
		// dust cloud and the cloth print every frame are the console's cost: without a
		// console they are not even formatted.
		Frame(pModel, C);
		NTestSupport::CPutAside NoConsole("SYSTEM.CONSOLE");
		const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
		for (int i = 0; i < 3; i++)
			Frame(pModel, C);
		EXPECT_EQ(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore, 0) << C.m_pResource;
	}
}
