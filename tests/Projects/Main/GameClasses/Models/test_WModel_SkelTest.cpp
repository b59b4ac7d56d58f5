// The skeleton test model: keys, linger time, the joint-group table it prepares and
// that it never draws.
#include "EffectModelTestSupport.h"
#include "WModel_SkelTest.h"

using namespace NEffectModelTest;

namespace
{
class SkelTest : public CEffectFrame
{
protected:
	// A function that returns a value cannot use the fatal ASSERT macros, so a failed creation is
	// only recorded here. Callers must check the pointer themselves before using it.
	CXR_Model_SkelTest* Make(const char* _pResource)
	{
		CXR_Model_SkelTest* p = Create<CXR_Model_SkelTest>(_pResource);
		EXPECT_NE(p, nullptr) << _pResource;
		return p;
	}
};
} // namespace

TEST_F(SkelTest, KeysAreKeptAndNothingIsDrawn)
{
	CXR_Model_SkelTest* p = Make("CTM:SkelTest:FL=ioc cc,TO=1,TS=2,DU=10,FI=0.5,FO=0.5,SU=OtherSurface,XX=4");
	ASSERT_NE(p, nullptr);
	const CSkelTestParams& P = p->m_Test;
	EXPECT_EQ(P.m_UserFlags, 0x5u);
	EXPECT_EQ(P.m_TimeOffset, 1.0f);
	EXPECT_EQ(P.m_TimeScale, 2.0f);
	EXPECT_EQ(P.m_Duration, 10.0f);
	EXPECT_EQ(P.m_FadeIn, 0.5f);
	EXPECT_EQ(P.m_Flags, 0x1u | 0x2u | 0x8u);
	EXPECT_EQ(P.m_iSurface, m_SC->GetSurfaceID("OtherSurface"));
	EXPECT_EQ(p->GetParam(12), 32767);
	EXPECT_EQ(p->GetParam(11), 0);

	CXR_AnimStateRec State(1.0f);
	Render(p, State);
	EXPECT_EQ(NumVB(), 0);
	// The keys survive a render.
	EXPECT_EQ(p->GetParam(12), 32767);
	EXPECT_EQ(p->m_Test.m_Duration, 10.0f);
	const CSkelTestContext& C = CSkelTestContext::Get();
	// The state time 1 plus offset 1, times scale 2, gives 4, and 4 / duration 10 gives age 0.4.
	// Time 4 lies clear of the 0.5 fades at both ends, so the fade is full.
	EXPECT_FLOAT_EQ(C.m_Time, 4.0f);
	EXPECT_FLOAT_EQ(C.m_Age, 0.4f);
	EXPECT_FLOAT_EQ(C.m_Fade, 1.0f);
	EXPECT_EQ(C.m_VBBuilder.m_nVertices, 0);

	CXR_Model_SkelTest* d = Make("CTM:SkelTest");
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(d->m_Test.m_Flags, 0x2u | 0x8u);
	EXPECT_EQ(d->m_Test.m_iSurface, m_SC->GetSurfaceID("FireSwordTrail"));
	EXPECT_EQ(d->GetParam(12), 0);
	CXR_Model_SkelTest* h = Make("CTM:SkelTest:FO=1e30");
	ASSERT_NE(h, nullptr);
	// 1e30 does not fit an integer and a plain conversion would be undefined, so only a positive
	// result is asked for.
	EXPECT_GT(h->GetParam(12), 0);
}

TEST_F(SkelTest, TheFixedJointTextGivesFourGroups)
{
	CXR_Model_SkelTest* p = Make("CTM:SkelTest");
	ASSERT_NE(p, nullptr);
	CXR_AnimStateRec State(0.5f);
	Render(p, State);
	const CSkelTestContext& C = CSkelTestContext::Get();
	ASSERT_EQ(C.m_nGroups, 4);
	const CSkelJointGroup lExpected[4] = {{3, 255, 0x1}, {3, 255, 0x2}, {6, 255, 0x1000}, {6, 255, 0x4000}};
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(C.m_lGroups[i].m_LoDepth, lExpected[i].m_LoDepth) << i;
		EXPECT_EQ(C.m_lGroups[i].m_HiDepth, lExpected[i].m_HiDepth) << i;
		EXPECT_EQ(C.m_lGroups[i].m_Mask, lExpected[i].m_Mask) << i;
	}

	// An end time before the effect time stops at the clock: no table, no buffer.
	CXR_AnimStateRec Late(3.0f);
	Late.m_AnimTime1 = 2.0f;
	Render(p, Late);
	// C refers to the shared context, so it now shows this second render: the 4 groups left by the
	// first must be cleared even when the render stops early.
	EXPECT_EQ(C.m_nGroups, 0);
	EXPECT_EQ(NumVB(), 0);
}

TEST(SkelJointToken, FormsAndEmptyParts)
{
	const struct
	{
		const char* m_pToken;
		int m_Lo, m_Hi;
		uint32 m_Mask;
	} lCases[] = {
		{"2#1", 2, 255, 0x1},
		{"1-5#0x0004", 1, 5, 0x4},
		{" 3 - 4 # 010 ", 3, 4, 8},
		{"7", 7, 255, 0xffffffffu},
		{"2-", 2, 255, 0xffffffffu},
		{"", 0, 255, 0xffffffffu},
		{"2#tail", 2, 255, 0},
		{"5#0x0000brow", 5, 255, 0xB},
	};
	// A missing upper depth gives 255 and a missing mask gives all bits, but "#" followed by text
	// that is no number gives mask 0. Masks follow C prefixes: "010" is octal 8, and "0x0000brow"
	// stops at the "r" and gives 0xB.
	for (const auto& C : lCases)
	{
		// None of these start values is an expected result for its output, so a parser that leaves
		// one unwritten fails.
		int Lo = -1, Hi = -1;
		uint32 Mask = 7;
		SkelJoint_ParseToken(C.m_pToken, Lo, Hi, Mask);
		EXPECT_EQ(Lo, C.m_Lo) << C.m_pToken;
		EXPECT_EQ(Hi, C.m_Hi) << C.m_pToken;
		EXPECT_EQ(Mask, C.m_Mask) << C.m_pToken;
	}
	// More tokens than the table holds stop at its end.
	CSkelTestContext C;
	std::string Long;
	for (int i = 0; i < 40; i++)
		Long += "1#2 ";
	C.BuildGroups(Long.c_str());
	EXPECT_EQ(C.m_nGroups, int(CSkelTestContext::MAXGROUPS));
	C.BuildGroups("1  2");
	// The count starts afresh after the full table. The double space makes an empty middle token
	// that still takes a slot; its low depth is 1 here, whereas parsing "" alone gives 0.
	ASSERT_EQ(C.m_nGroups, 3);
	EXPECT_EQ(C.m_lGroups[1].m_LoDepth, 1);
	EXPECT_EQ(C.m_lGroups[1].m_Mask, 0xffffffffu);
}
