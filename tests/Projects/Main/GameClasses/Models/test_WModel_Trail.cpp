// Trails and beams: the ten-tick ring, the trail and magic trail strips, the double
// trail's segments and level colours, the bolt's box and the tracer's brightness.
#include "EffectModelTestSupport.h"
#include "WModel_Trail.h"

#include "WObjCore.h"
#include "WorldDoubles.h"
#include "XRSkeleton.h"

#include <cmath>

using namespace NEffectModelTest;

namespace
{
// A world client that answers the trail's question and keeps what it was asked.
class CAskedClient : public NWorldTest::CTestWorldClient
{
public:
	std::vector<std::pair<int32, int>> m_lAsked; // message, object index
	mint m_Answer = 1;
	mint ClientMessage_SendToObject(const CWObject_Message& _Msg, int _iObj) override
	{
		m_lAsked.push_back({_Msg.m_Msg, _iObj});
		return m_Answer;
	}
};

class Trails : public CEffectFrame
{
protected:
	TPtr<CWObject_CoreData> m_spOwner = new CWObject_CoreData;
	TPtr<CReferenceCount> m_spHolder;
	CXR_Skeleton m_Skel;

	void SetUp() override
	{
		CEffectFrame::SetUp();
		m_spOwner->m_Pos.Unit();
		// Attach points 0 .. 3; 2 and 3 (the double trail's defaults) 10 apart in y.
		for (int i = 0; i < 4; i++)
		{
			CXR_SkeletonAttachPoint Point;
			Point.m_LocalPos = CVec3Dfp32(0.0f, (i == 3) ? 10.0f : 0.0f, 0.0f);
			m_Skel.m_lAttachPoints.Add(Point);
		}
	}
	void Refresh(CClientData_Trail* _pTrail, int _Tick, const CVec3Dfp32& _Pos, int _Level = 0)
	{
		CMat4Dfp32 M = Translation(_Pos.x, _Pos.y, _Pos.z);
		_pTrail->OnRefresh(static_cast<CReferenceCount*>(m_spOwner.Get()), nullptr, _Tick, &M, 1, _Level);
	}
	// A ring of _n ticks 0 .. _n - 1 at x = 10 k (k the tick), in the owner's holder.
	TPtr<CClientData_Trail> Ring(int _n)
	{
		TPtr<CClientData_Trail> spTrail = new CClientData_Trail;
		for (int t = 0; t < _n; t++)
			Refresh(spTrail, t, CVec3Dfp32(10.0f * t, 0.0f, 0.0f));
		m_spHolder = spTrail.Get();
		return spTrail;
	}
	CXR_AnimStateRec Holding(fp32 _Time)
	{
		CXR_AnimStateRec State(_Time, 0, 0, &m_spHolder);
		return State;
	}
};
} // namespace

TEST_F(Trails, TheRingKeepsTenTicksAndClearsAfterAGap)
{
	TPtr<CClientData_Trail> spTrail = new CClientData_Trail;
	EXPECT_EQ(spTrail->m_LastTick, -1);
	EXPECT_EQ(spTrail->m_iNewest, -1);
	for (int t = 0; t < 12; t++)
		Refresh(spTrail, t, CVec3Dfp32(fp32(t), 0.0f, 0.0f), t & 3);
	EXPECT_EQ(spTrail->m_Count, 10);
	EXPECT_EQ(spTrail->Entry(0).k[3][0], 11.0f);
	EXPECT_EQ(spTrail->Entry(9).k[3][0], 2.0f);
	EXPECT_EQ(spTrail->EntryLevel(0), 3);
	EXPECT_EQ(spTrail->m_BoxMin.x, 0.0f); // the box keeps every position since the clear
	EXPECT_EQ(spTrail->m_BoxMax.x, 11.0f);
	// Three ticks later: kept. Four ticks after that: cleared first.
	Refresh(spTrail, 14, CVec3Dfp32(50.0f, 0.0f, 0.0f));
	EXPECT_EQ(spTrail->m_Count, 10);
	Refresh(spTrail, 18, CVec3Dfp32(60.0f, 0.0f, 0.0f));
	EXPECT_EQ(spTrail->m_Count, 1);
	EXPECT_EQ(spTrail->m_BoxMin.x, 60.0f);
	EXPECT_EQ(spTrail->m_LastTick, 18);
	// Without the refresh flag, or for an owner that is not a world object: nothing.
	CMat4Dfp32 M = Translation(1, 2, 3);
	spTrail->OnRefresh(static_cast<CReferenceCount*>(m_spOwner.Get()), nullptr, 19, &M, 0, 0);
	TPtr<CReferenceCount> spOther = new CClientData_Trail;
	spTrail->OnRefresh(spOther.Get(), nullptr, 19, &M, 1, 0);
	EXPECT_EQ(spTrail->m_Count, 1);
	// A duplicate holds the same state.
	TPtr<CXR_ModelInstance> spCopy = spTrail->Duplicate();
	CClientData_Trail* pCopy = dynamic_cast<CClientData_Trail*>(spCopy.Get());
	ASSERT_NE(pCopy, nullptr);
	EXPECT_EQ(pCopy->m_Count, 1);
	EXPECT_EQ(pCopy->Entry(0).k[3][0], 60.0f);
}

TEST_F(Trails, TheOwnerIsAskedThroughTheWorldClient)
{
	TPtr<CClientData_Trail> spTrail = new CClientData_Trail;
	TPtr<CAskedClient> spClient = new CAskedClient;
	m_spOwner->m_iObject = 7;
	EXPECT_TRUE(spTrail->NeedRefresh(nullptr, static_cast<CReferenceCount*>(m_spOwner.Get()),
		static_cast<CReferenceCount*>(spClient.Get())));
	ASSERT_EQ(spClient->m_lAsked.size(), 1u);
	EXPECT_EQ(spClient->m_lAsked[0].first, 0x106C);
	EXPECT_EQ(spClient->m_lAsked[0].second, 7);
	spClient->m_Answer = 0;
	EXPECT_FALSE(spTrail->NeedRefresh(nullptr, static_cast<CReferenceCount*>(m_spOwner.Get()),
		static_cast<CReferenceCount*>(spClient.Get())));
	// Not a world client, not a world object: false, nothing asked.
	EXPECT_FALSE(spTrail->NeedRefresh(nullptr, static_cast<CReferenceCount*>(m_spOwner.Get()), spTrail.Get()));
	EXPECT_FALSE(spTrail->NeedRefresh(nullptr, spTrail.Get(), static_cast<CReferenceCount*>(spClient.Get())));
	EXPECT_EQ(spClient->m_lAsked.size(), 2u);
}

TEST_F(Trails, TrailFadesByAgeAndSkipsRepeatedPositions)
{
	CXR_Model_Trail* pTrail = Create<CXR_Model_Trail>("CTM:Trail");
	ASSERT_NE(pTrail, nullptr);
	TPtr<CClientData_Trail> spRing = Ring(10);
	CXR_AnimStateRec State = Holding(0.5f); // tick 10 exactly
	Render(pTrail, State, Translation(100.0f, 0.0f, 0.0f), m_Unit);
	ASSERT_EQ(pTrail->m_nPoints, 11);
	EXPECT_EQ(uint32(pTrail->m_lPoints[0].m_Color), 0xFF80A0FFu);
	EXPECT_EQ(pTrail->m_lPoints[0].m_Pos.x, 100.0f);
	const int lAlphas[10] = {255, 229, 204, 178, 153, 127, 102, 76, 51, 25}; // 255 (10 - k) / 10
	for (int k = 0; k < 10; k++)
	{
		EXPECT_EQ(int(uint32(pTrail->m_lPoints[k + 1].m_Color) >> 24), lAlphas[k]) << k;
		EXPECT_EQ(uint32(pTrail->m_lPoints[k + 1].m_Color) & 0xFFFFFFu, 0x80A0FFu);
		EXPECT_EQ(pTrail->m_lPoints[k + 1].m_Pos.x, 10.0f * fp32(9 - k));
		EXPECT_FLOAT_EQ(pTrail->m_lPoints[k + 1].m_Width, 6.0f);
	}
	EXPECT_EQ(NumVB(), 1);
	// The owner standing still for two ticks, and the newest entry where the object is.
	Refresh(spRing, 10, CVec3Dfp32(90.0f, 0.0f, 0.0f));
	Render(pTrail, State, Translation(90.0f, 0.0f, 0.0f), m_Unit);
	EXPECT_EQ(pTrail->m_nPoints, 9); // 90 (the object), 80 .. 10
	// The bound: the ring's world box in model space.
	CBox3Dfp32 Box;
	pTrail->GetBound_Box(Box, &State);
	EXPECT_EQ(Box.m_Min.x, 0.0f); // every position since the ring was cleared
	EXPECT_EQ(Box.m_Max.x, 90.0f);
	EXPECT_FLOAT_EQ(pTrail->GetBound_Sphere(&State), 90.0f);
	// Without a ring in the holder: a zero box and nothing drawn.
	m_spHolder = nullptr;
	pTrail->GetBound_Box(Box, &State);
	EXPECT_EQ(Box.m_Max.x, 0.0f);
	Render(pTrail, State);
	EXPECT_EQ(NumVB(), 0);
}

TEST_F(Trails, MagicTrailClimbsAndEndsTransparent)
{
	CXR_Model_MagicTrail* pTrail = Create<CXR_Model_MagicTrail>("CTM:MagicTrail");
	ASSERT_NE(pTrail, nullptr);
	Ring(10);
	CXR_AnimStateRec State = Holding(0.5f);
	Render(pTrail, State, Translation(100.0f, 0.0f, 0.0f), m_Unit);
	ASSERT_EQ(pTrail->m_nPoints, 6); // the object and five entries
	EXPECT_EQ(uint32(pTrail->m_lPoints[0].m_Color), 0xFFFFA080u);
	EXPECT_EQ(int(uint32(pTrail->m_lPoints[1].m_Color) >> 24), 255);
	EXPECT_EQ(uint32(pTrail->m_lPoints[5].m_Color), 0x00FFA080u);
	for (int k = 0; k < 5; k++)
	{
		EXPECT_FLOAT_EQ(pTrail->m_lPoints[k + 1].m_Pos.z, 4.0f * fp32(k)) << k;
		EXPECT_NEAR(pTrail->m_lPoints[k + 1].m_TextureYOfs + fp32(k + 1), 0.2f * fp32(k), 1e-5f);
	}
	EXPECT_EQ(NumVB(), 1);
	// Between ticks the entries are older: a quarter tick adds a unit of climb.
	CXR_AnimStateRec Later = Holding(0.5125f);
	Render(pTrail, Later, Translation(100.0f, 0.0f, 0.0f), m_Unit);
	EXPECT_NEAR(pTrail->m_lPoints[1].m_Pos.z, 1.0f, 1e-3f);
	EXPECT_LT(int(uint32(pTrail->m_lPoints[1].m_Color) >> 24), 255);
}

TEST_F(Trails, DoubleTrailSegmentsAndLevelColours)
{
	CXR_Model_DoubleTrail* pTrail = Create<CXR_Model_DoubleTrail>("CTM:DoubleTrail");
	ASSERT_NE(pTrail, nullptr);
	EXPECT_EQ(pTrail->m_iAttachA, 2);
	EXPECT_EQ(pTrail->m_iAttachB, 3);
	EXPECT_FLOAT_EQ(pTrail->m_BoundRadius, 96.0f);
	const struct
	{
		int m_nCount, m_nSegments;
	} lCases[] = {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {8, 4}, {10, 5}};
	for (const auto& C : lCases)
	{
		TPtr<CXR_ModelInstance> spInst = pTrail->CreateModelInstance();
		CClientData_Trail* pRing = dynamic_cast<CClientData_Trail*>(spInst.Get());
		ASSERT_NE(pRing, nullptr);
		// Levels of the newest entries 1, 2, 3, 0, 1, ...
		for (int t = 0; t < C.m_nCount; t++)
			Refresh(pRing, t, CVec3Dfp32(10.0f * t, 0.0f, 0.0f), (C.m_nCount - t) % 4);
		CXR_AnimStateRec State(fp32(C.m_nCount) * 0.05f); // H = 0
		State.m_spModelInstance = spInst;
		State.m_pSkeleton = &m_Skel;
		Render(pTrail, State);
		EXPECT_EQ(pTrail->m_nSegments, C.m_nSegments) << C.m_nCount;
		EXPECT_EQ(pTrail->m_nRows, 4 * C.m_nSegments) << C.m_nCount;
		EXPECT_EQ(NumVB() > 0, C.m_nSegments > 0) << C.m_nCount;
		static const uint32 s_lColors[4] = {0x60FFFFFFu, 0xA0FFFFFFu, 0xFFFFFFFFu, 0x00FFFFFFu};
		for (int r = 0; r < pTrail->m_nRows; r++)
		{
			EXPECT_EQ(uint32(pTrail->m_lRows[r].m_Color0), s_lColors[(r / 4) % 4]) << C.m_nCount << " " << r;
			EXPECT_EQ(uint32(pTrail->m_lRows[r].m_Color1), s_lColors[(r / 4) % 4]);
			EXPECT_NEAR((pTrail->m_lRows[r].m_Pos1 - pTrail->m_lRows[r].m_Pos0).Length(), 10.0f, 1e-3f);
		}
	}
	EXPECT_EQ(CXR_Model_DoubleTrail::LevelColor(0), 0x00FFFFFFu);
	EXPECT_EQ(CXR_Model_DoubleTrail::LevelColor(7), 0x00FFFFFFu);
}

TEST_F(Trails, DoubleTrailNeedsBothAttachPointsAndItsTime)
{
	CXR_Model_DoubleTrail* pTrail = Create<CXR_Model_DoubleTrail>("CTM:DoubleTrail:DotParticle,1,7");
	ASSERT_NE(pTrail, nullptr);
	EXPECT_EQ(pTrail->m_SurfaceID, m_SC->GetSurfaceID("DotParticle"));
	EXPECT_EQ(pTrail->m_iAttachA, 1);
	EXPECT_EQ(pTrail->m_iAttachB, 7);
	TPtr<CXR_ModelInstance> spInst = pTrail->CreateModelInstance();
	for (int t = 0; t < 6; t++)
		Refresh(dynamic_cast<CClientData_Trail*>(spInst.Get()), t, CVec3Dfp32(10.0f * t, 0.0f, 0.0f), 3);
	CXR_AnimStateRec State(0.3f);
	State.m_spModelInstance = spInst;
	State.m_pSkeleton = &m_Skel;
	// Attach point 7 does not exist: nothing is drawn from unset rail points.
	Render(pTrail, State);
	EXPECT_EQ(pTrail->m_nRows, 0);
	EXPECT_EQ(NumVB(), 0);
	pTrail->m_iAttachB = 3;
	Render(pTrail, State);
	EXPECT_GT(pTrail->m_nRows, 0);
	// A time more than one tick before the last refresh, or past the ring's age: none.
	for (fp32 t : {0.15f, 0.65f})
	{
		State.m_AnimTime0 = t;
		Render(pTrail, State);
		EXPECT_EQ(pTrail->m_nRows, 0) << t;
	}
	// No skeleton: nothing.
	State.m_AnimTime0 = 0.3f;
	State.m_pSkeleton = nullptr;
	Render(pTrail, State);
	EXPECT_EQ(pTrail->m_nRows, 0);
}

TEST_F(Trails, BoltTrailBoxAndLength)
{
	static const char* const s_lBolt[] = {"BoltTrail04"};
	NFuzzEffectModels::AddPlainSurfaces(m_SC.m_spSC, s_lBolt, 1);
	CXR_Model_BoltTrail* pBolt = Create<CXR_Model_BoltTrail>("CTM:BoltTrail");
	ASSERT_NE(pBolt, nullptr);
	CXR_AnimStateRec State(0.1f, 100);
	State.m_AnimTime1 = 1.0f;
	CBox3Dfp32 Box;
	pBolt->GetBound_Box(Box, &State);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(-101.0f, -1.0f, -1.0f));
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(1.0f, 1.0f, 1.0f));
	EXPECT_FLOAT_EQ(pBolt->GetBound_Sphere(&State), CVec3Dfp32(101.0f, 1.0f, 1.0f).Length());
	pBolt->GetBound_Box(Box, nullptr);
	EXPECT_EQ(Box.m_Min.x, -1.0f);
	// Length 1: nothing. Length 100 at 0.1 s: points at 0, 32, 64, 96 and the end.
	State.m_Anim0 = 1;
	Render(pBolt, State);
	EXPECT_EQ(pBolt->m_nPoints, 0);
	State.m_Anim0 = 100;
	Render(pBolt, State);
	ASSERT_EQ(pBolt->m_nPoints, 5);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(pBolt->m_lPoints[i].m_Pos.x, -32.0f * fp32(i));
	EXPECT_EQ(pBolt->m_lPoints[4].m_Pos.x, -100.0f);
	EXPECT_EQ(uint32(pBolt->m_lPoints[4].m_Color) >> 24, 0u);
	// t = 0.1 - 3 x 0.04 at the first point: full brightness x the fade (0.1 / 0.15).
	EXPECT_NEAR(int(uint32(pBolt->m_lPoints[0].m_Color) >> 24), 128, 1);
	EXPECT_GT(NumVB(), 0);
	// The longest bolt stays inside the strip builder's 255 points.
	State.m_Anim0 = 32767;
	State.m_AnimTime0 = 0.9f;
	State.m_AnimTime1 = 100.0f;
	Render(pBolt, State);
	EXPECT_LE(pBolt->m_nPoints, 255);
}

TEST_F(Trails, TraceLightIsBrightestAtASixthOfASecond)
{
	CXR_Model_TraceLight2* pTracer = Create<CXR_Model_TraceLight2>("CTM:TraceLight2");
	ASSERT_NE(pTracer, nullptr);
	CXR_AnimStateRec State(0.0f, 50);
	Render(pTracer, State); // fade 0 at time 0
	EXPECT_EQ(NumVB(), 0);
	State.m_AnimTime0 = 1.0f / 6.0f;
	Render(pTracer, State);
	EXPECT_EQ(int(uint32(pTracer->m_lPoints[0].m_Color) >> 24), 192);
	EXPECT_EQ(uint32(pTracer->m_lPoints[0].m_Color) & 0xFFFFFFu, 0x7F3F3Fu);
	EXPECT_EQ(pTracer->m_lPoints[1].m_Pos.x, 50.0f);
	EXPECT_FLOAT_EQ(pTracer->m_lPoints[0].m_Width, 0.5f);
	EXPECT_EQ(NumVB(), 1);
	for (fp32 t : {1.0f / 3.0f + 0.01f, 0.5f, 2.0f})
	{
		State.m_AnimTime0 = t;
		Render(pTracer, State);
		EXPECT_EQ(uint32(pTracer->m_lPoints[0].m_Color) >> 24, 0u) << t;
		EXPECT_EQ(uint32(pTracer->m_lPoints[1].m_Color) >> 24, 0u) << t;
		EXPECT_EQ(NumVB(), 0) << t;
	}
	// A colour word of 0: nothing.
	State.m_AnimTime0 = 1.0f / 6.0f;
	State.m_Data[0] = 0;
	Render(pTracer, State);
	EXPECT_EQ(NumVB(), 0);
}
