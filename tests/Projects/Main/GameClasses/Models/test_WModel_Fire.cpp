// Fire and smoke: the flame count and heights of a patch, the growing patch, the
// torch's light and flames, the smoke's puff count and puff alphas.
#include "EffectModelTestSupport.h"
#include "WModel_Fire.h"

#include "XRLight.h"
#include "XRSkeleton.h"

#include <algorithm>
#include <cmath>

using namespace NEffectModelTest;

namespace
{
class FireSmoke : public CEffectFrame
{
protected:
	// A fire's state: ids, parameter words, colour words.
	static CXR_AnimStateRec FireState(fp32 _Time, uint16 _I0, uint16 _I1, fp32 _W0 = 0.0f, fp32 _W1 = 0.0f)
	{
		CXR_AnimStateRec State(_Time, int16(_I0), int16(_I1));
		State.m_AnimAttr0 = _W0;
		State.m_AnimAttr1 = _W1;
		return State;
	}
};
} // namespace

TEST_F(FireSmoke, FlameCountFromTheFirstWord)
{
	CXR_Model_Fire* pFire = Create<CXR_Model_Fire>("CTM:Fire");
	ASSERT_NE(pFire, nullptr);
	EXPECT_FLOAT_EQ(pFire->m_BoundRadius, 32.0f);
	EXPECT_FLOAT_EQ(pFire->m_FadeTime, 0.5f);
	const struct
	{
		fp32 m_W0;
		int m_nFlames;
		bool m_bDrawn;
	} lCases[] = {{0.0f, 15, true}, {85.0f, 85, true}, {86.0f, 0, false}, {7.9f, 7, true}, {-3.0f, 0, false},
		{std::nanf(""), 15, true}, {1.0e30f, 0, false}};
	for (const auto& C : lCases)
	{
		CXR_AnimStateRec State = FireState(1.0f, 0x1010, 0x080A, C.m_W0);
		Render(pFire, State);
		EXPECT_EQ(pFire->m_nFlames, C.m_nFlames) << C.m_W0;
		EXPECT_EQ(pFire->m_nPoints, 3 * C.m_nFlames) << C.m_W0;
		EXPECT_EQ(NumVB() > 0, C.m_bDrawn) << C.m_W0;
	}
	// A flame: transparent base and tip, the middle in the colour word with the fade.
	CXR_AnimStateRec State = FireState(0.25f, 0x1010, 0x080A);
	State.m_Data[1] = int32(0xC0112233u);
	Render(pFire, State);
	ASSERT_EQ(pFire->m_nPoints, 45);
	EXPECT_EQ(uint32(pFire->m_lPoints[0].m_Color), 0x00FFFFFFu);
	EXPECT_EQ(uint32(pFire->m_lPoints[1].m_Color), 0x60112233u); // fade 0.5 at 0.25 s
	EXPECT_EQ(uint32(pFire->m_lPoints[2].m_Color), 0x00FFFFFFu);
	EXPECT_FLOAT_EQ(pFire->m_lPoints[0].m_Width, 8.0f);
	EXPECT_NEAR(pFire->m_lPoints[1].m_Width, 8.0f * 0.69f, 1e-5f);
	EXPECT_GT(pFire->m_lPoints[2].m_Pos.z, pFire->m_lPoints[0].m_Pos.z);
	// Fade 0 (time 0) draws nothing.
	State.m_AnimTime0 = 0.0f;
	Render(pFire, State);
	EXPECT_EQ(NumVB(), 0);
}

TEST_F(FireSmoke, FlameHeightsFromTheLowByteOrTheFourthId)
{
	CXR_Model_Fire* pFire = Create<CXR_Model_Fire>("CTM:Fire");
	ASSERT_NE(pFire, nullptr);
	CXR_AnimStateRec State = FireState(1.0f, 0x1010, 0x080A, 40.0f, 3.0f);
	Render(pFire, State);
	ASSERT_EQ(pFire->m_nFlames, 40);
	for (int f = 0; f < pFire->m_nFlames; f++)
		EXPECT_FLOAT_EQ(pFire->m_lHeights[f], 10.0f) << f;

	// D3 0x1408: 20 at the patch centre falling to 8 at its rim (the patch's half axes
	// are 16 units along x and y here); flames outside the disc are left out.
	State.m_Data[3] = 0x00001408;
	Render(pFire, State);
	ASSERT_GT(pFire->m_nFlames, 20);
	EXPECT_LT(pFire->m_nFlames, 40);
	fp32 Highest = 0.0f;
	for (int f = 0; f < pFire->m_nFlames; f++)
	{
		const CVec3Dfp32 Base = pFire->m_lPoints[3 * f].m_Pos;
		const fp32 r = std::sqrt(4.0f * (Base.x / 16.0f) * (Base.x / 16.0f) + 4.0f * (Base.y / 16.0f) * (Base.y / 16.0f));
		EXPECT_LE(r, 1.0f + 1e-5f);
		EXPECT_NEAR(pFire->m_lHeights[f], 8.0f + 12.0f * (1.0f - r), 1e-3f) << f;
		EXPECT_GE(pFire->m_lHeights[f], 8.0f);
		Highest = std::max(Highest, pFire->m_lHeights[f]);
	}
	EXPECT_GT(Highest, 17.0f);
}

TEST_F(FireSmoke, ExtendedFireGrowsFromStartToEndSizes)
{
	CXR_Model_Fire_Ext* pFire = Create<CXR_Model_Fire_Ext>("CTM:Fire_Ext:GT=2,WI=4,EW=12,nf=10,SE=5,MC=0xFF204080");
	ASSERT_NE(pFire, nullptr);
	EXPECT_FLOAT_EQ(pFire->m_GrowTime, 2.0f);
	EXPECT_FLOAT_EQ(pFire->m_nFlameKey, 10.0f);
	EXPECT_EQ(pFire->m_Seed, 5);
	EXPECT_EQ(uint32(pFire->m_lColorKeys[1]), 0xFF204080u);
	EXPECT_FLOAT_EQ(pFire->m_StartHeight, 16.0f);
	const struct
	{
		fp32 m_Time, m_Width;
	} lCases[] = {{0.5f, 6.0f}, {1.0f, 8.0f}, {1.5f, 10.0f}, {2.0f, 12.0f}, {5.0f, 12.0f}};
	for (const auto& C : lCases)
	{
		CXR_AnimStateRec State(C.m_Time);
		Render(pFire, State);
		EXPECT_FLOAT_EQ(pFire->m_FlameWidth, C.m_Width) << C.m_Time;
	}
	CXR_AnimStateRec State(1.0f);
	Render(pFire, State);
	EXPECT_EQ(pFire->m_nFlames, 10);
	EXPECT_GT(NumVB(), 0);
	EXPECT_EQ(uint32(pFire->m_lPoints[1].m_Color), 0xFF204080u);
}

TEST_F(FireSmoke, TorchLightIsForcedAndFollowsItsFormula)
{
	CXR_Model_FireTorch* pTorch = Create<CXR_Model_FireTorch>("CTM:FireTorch:256,0,0.5,0xFF8040");
	ASSERT_NE(pTorch, nullptr);
	EXPECT_EQ(pTorch->m_iAttach, 0);
	EXPECT_FLOAT_EQ(pTorch->m_LightRange, 256.0f);
	EXPECT_FLOAT_EQ(pTorch->m_LightIntensity, 0.5f);
	m_Engine.SetVar(XR_ENGINE_DYNLIGHT, 0); // unforced lights would be dropped
	m_Engine.m_spWLS->m_nDynamic = 0;
	CXR_AnimStateRec State(0.1f); // t = 1.5: d = 1, frac 0.5, e = 4
	const CMat4Dfp32 W = Translation(5.0f, 6.0f, 7.0f);
	Render(pTorch, State, W, m_Unit);
	ASSERT_EQ(m_Engine.m_spWLS->GetNumDynamic(), 1);
	const CXR_Light& L = m_Engine.m_spWLS->m_lDynamic[0];
	EXPECT_NEAR((L.m_Pos - CVec3Dfp32(5.0f, 6.0f, 39.0f)).Length(), 0.0f, 1e-4f); // 32 up, no skeleton
	const fp32 Now = 48.0f + MFloat_GetRand(7) * 256.0f / 15.0f;
	const fp32 Before = 48.0f + MFloat_GetRand(3) * 256.0f / 15.0f;
	EXPECT_NEAR(L.m_Range, (Before + (Now - Before) * 0.5f) * 2.0f, 1e-3f);
	EXPECT_NEAR(L.m_Color.x, 0.5f * 255.0f / 256.0f, 1e-5f);
	EXPECT_NEAR(L.m_Color.y, 0.5f * 128.0f / 256.0f, 1e-5f);
	EXPECT_NEAR(L.m_Color.z, 0.5f * 64.0f / 256.0f, 1e-5f);
	// No skeleton: no flames. With one, the flames stand at the attach point, 3 wide,
	// with an opaque middle.
	EXPECT_EQ(NumVB(), 0);
	CXR_Skeleton Skel;
	CXR_SkeletonAttachPoint Point;
	Point.m_LocalPos = CVec3Dfp32(0.0f, 0.0f, 10.0f);
	Skel.m_lAttachPoints.Add(Point);
	State.m_AnimTime0 = 1.0f;
	State.m_pSkeleton = &Skel;
	m_Engine.m_spWLS->m_nDynamic = 0;
	Render(pTorch, State, W, m_Unit);
	EXPECT_GT(NumVB(), 0);
	ASSERT_EQ(pTorch->m_nFlames, 15);
	EXPECT_FLOAT_EQ(pTorch->m_lPoints[0].m_Width, 3.0f);
	EXPECT_FLOAT_EQ(pTorch->m_lHeights[0], 5.0f);
	EXPECT_EQ(uint32(pTorch->m_lPoints[1].m_Color), 0xFFFFB871u);
	EXPECT_EQ(uint32(pTorch->m_lPoints[0].m_Color), 0x00FF5300u);
	ASSERT_EQ(m_Engine.m_spWLS->GetNumDynamic(), 1);
	EXPECT_NEAR((m_Engine.m_spWLS->m_lDynamic[0].m_Pos - CVec3Dfp32(5.0f, 6.0f, 17.0f)).Length(), 0.0f, 1e-4f);
	// Without text: attach point 1, range 256.
	CXR_Model_FireTorch* pPlain = Create<CXR_Model_FireTorch>("CTM:FireTorch");
	ASSERT_NE(pPlain, nullptr);
	EXPECT_EQ(pPlain->m_iAttach, 1);
	EXPECT_FLOAT_EQ(pPlain->m_LightRange, 256.0f);
}

TEST(SmokePuffCount, LimitedAsARealNumber)
{
	const struct
	{
		fp32 m_Depth;
		int m_Min, m_Max, m_Count;
		fp32 m_LOD;
	} lCases[] = {
		{4096.0f, 10, 30, 10, 1.0f}, // 1 falls to the minimum, at full weight
		{40.0f, 10, 30, 30, 1.0f},   // 102.4 capped to the maximum
		{200.0f, 10, 30, 20, 0.48f}, // 20.48
		{4096.0f / 30.5f, 10, 30, 30, 0.5f},
		{4096.0f / 11.25f, 10, 30, 11, 0.25f},
		{0.0f, 10, 30, 30, 1.0f},    // depth 0: the maximum
		{-50.0f, 10, 30, 10, 1.0f},  // behind the camera
		{1.0f, 0, 255, 128, 1.0f},   // at most 128
		{std::nanf(""), 10, 30, 30, 1.0f},
	};
	for (const auto& C : lCases)
	{
		fp32 LOD = -1.0f;
		EXPECT_EQ(CXR_Model_Smoke::PuffCount(C.m_Depth, C.m_Min, C.m_Max, LOD), C.m_Count) << C.m_Depth;
		EXPECT_NEAR(LOD, C.m_LOD, 1e-3f) << C.m_Depth;
	}
}

TEST_F(FireSmoke, SmokePuffsRiseAndFadeByAge)
{
	CXR_Model_Smoke* pSmoke = Create<CXR_Model_Smoke>("CTM:Smoke");
	ASSERT_NE(pSmoke, nullptr);
	EXPECT_FLOAT_EQ(pSmoke->m_BoundRadius, 256.0f);
	CXR_AnimStateRec State(3.0f, 0, 0);
	State.m_Data[0] = int32(0xFF808080u);
	const fp32 lDepths[2] = {4096.0f, 40.0f};
	const int lCounts[2] = {10, 30};
	for (int d = 0; d < 2; d++)
	{
		Render(pSmoke, State, Translation(0.0f, 0.0f, lDepths[d]), m_Unit);
		ASSERT_EQ(pSmoke->m_nPuffs, lCounts[d]);
		ASSERT_EQ(NumVB(), 1);
		EXPECT_FLOAT_EQ(pSmoke->m_LOD, 1.0f);
		for (int i = 0; i < pSmoke->m_nPuffs; i++)
		{
			// The age f from the size (2f + 1) x 40; alpha 6.5 (1 - f)^2 f x 255 (0 at
			// f = 0 and 1, 0.963 x 255 at f = 1/3, the largest).
			const CXR_Particle2& P = pSmoke->m_lPuffs[i];
			const fp32 f = (P.m_Size / 40.0f - 1.0f) * 0.5f;
			ASSERT_GE(f, 0.0f);
			ASSERT_LT(f, 1.0f);
			const int Expected = std::min(255, int(6.5f * (1.0f - f) * (1.0f - f) * f * 255.0f));
			EXPECT_NEAR(int(uint32(P.m_Color) >> 24), Expected, 1) << i;
			EXPECT_LE(int(uint32(P.m_Color) >> 24), int(6.5f * 4.0f / 27.0f * 255.0f) + 1);
			EXPECT_EQ(uint32(P.m_Color) & 0xFFFFFFu, 0x808080u);
			EXPECT_NEAR(P.m_Pos.z, f * f * 64.0f, 1e-3f); // rise along the world's z
		}
	}
}
