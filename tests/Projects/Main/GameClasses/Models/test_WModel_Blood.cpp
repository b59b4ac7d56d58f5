// The blood spurt and the butterfly.
#include "EffectModelTestSupport.h"
#include "WModel_Blood.h"
#include "WModel_Butterfly.h"

using namespace NEffectModelTest;

namespace
{
// Each helper renders one frame and hands back the model, so a test reads the points or vertices
// left in the model and counts the queued buffers with NumVB().
class SmallModels : public CEffectFrame
{
protected:
	// The age goes in as the first anim time, the duration as the second. Without a matrix the
	// spurt is placed at m_Unit.
	CXR_Model_BloodSpurt* Spurt(fp32 _Time, fp32 _Duration, int16 _Size = 5, const CMat4Dfp32* _pWMat = nullptr)
	{
		CXR_Model_BloodSpurt* pSpurt = Create<CXR_Model_BloodSpurt>("CTM:BloodSpurt:ignored=1");
		// An ASSERT macro returns void and cannot be used in a helper that returns a pointer,
		// hence EXPECT followed by an early nullptr that the caller may assert on.
		EXPECT_NE(pSpurt, nullptr);
		if (!pSpurt)
			return nullptr;
		CXR_AnimStateRec State(_Time, _Size);
		State.m_AnimTime1 = _Duration;
		// Alpha 0xC0 and full red. Under white light (255 x 192) >> 8 = 191 and (255 x 255) >> 8 =
		// 254, which makes the 0xBFFE0000 checked at time 0.
		State.m_Data[0] = int32(0xC0FF0000u);
		Render(pSpurt, State, _pWMat ? *_pWMat : m_Unit, m_Unit);
		return pSpurt;
	}
	CXR_Model_Butterfly* Butterfly(const char* _pResource, fp32 _Time, int16 _Size)
	{
		CXR_Model_Butterfly* p = Create<CXR_Model_Butterfly>(_pResource);
		EXPECT_NE(p, nullptr);
		if (!p)
			return nullptr;
		CXR_AnimStateRec State(_Time, _Size);
		Render(p, State);
		return p;
	}
};
} // namespace

TEST_F(SmallModels, SpurtStartsAtThePlacementAndFades)
{
	const CMat4Dfp32 W = Translation(5, 6, 7);
	CXR_Model_BloodSpurt* pSpurt = Spurt(0.0f, 1.0f, 5, &W);
	ASSERT_NE(pSpurt, nullptr);
	EXPECT_EQ(pSpurt->m_iSurface, m_SC->GetSurfaceID("BloodSpurt01"));
	EXPECT_FLOAT_EQ(pSpurt->m_BoundRadius, 100.0f);
	for (int i = 0; i < 200; i++)
	{
		const CXR_BeamStrip& P = pSpurt->m_lPoints[i];
		EXPECT_EQ(P.m_Pos, CVec3Dfp32(5, 6, 7)) << i;
		// White light modulated by the colour ((a x b) >> 8 per channel), full alpha.
		EXPECT_EQ(uint32(P.m_Color), 0xBFFE0000u) << i;
		// The 200 points form 40 chains of five. Each chain starts with the begin flag, and its
		// texture runs from 0 to 1 in quarters.
		EXPECT_EQ(P.m_Flags, (i % 5 == 0) ? uint32(CXR_BEAMFLAGS_BEGINCHAIN) : 0u) << i;
		EXPECT_FLOAT_EQ(P.m_TextureYOfs, 0.25f * fp32(i % 5));
	}
	EXPECT_FLOAT_EQ(pSpurt->m_lPoints[2].m_Width, 1.0f);
	EXPECT_NEAR(pSpurt->m_lPoints[4].m_Width, 0.0f, 1e-6f);

	// Age 1.2 is past the duration of 1, so nothing may be queued.
	Spurt(1.2f, 1.0f);
	EXPECT_EQ(NumVB(), 0);
	pSpurt = Spurt(0.5f, 1.0f);
	EXPECT_GT(NumVB(), 0);
	bool bMoved = false;
	for (int i = 0; i < 200; i++)
	{
		// Halfway through its life a point has at most three quarters of the starting alpha 191,
		// that is 143.
		EXPECT_LE(int(pSpurt->m_lPoints[i].m_Color >> 24), int(0.75f * 191.0f)) << i;
		bMoved = bMoved || pSpurt->m_lPoints[i].m_Pos.x > 0.5f;
		// Falling: never above the spread cone's top.
		EXPECT_LE(pSpurt->m_lPoints[i].m_Pos.z, 100.0f * std::sin(0.05f * 2.0f * 3.14159265f) + 1e-3f);
	}
	EXPECT_TRUE(bMoved);
}

TEST_F(SmallModels, SpurtWithoutDurationOrSizeDrawsNothing)
{
	for (fp32 Duration : {0.0f, -1.0f})
	{
		Spurt(0.0f, Duration);
		EXPECT_EQ(NumVB(), 0) << Duration;
	}
	Spurt(0.5f, 1.0f, 0);
	EXPECT_EQ(NumVB(), 0);
	// A spurt that ran before keeps nothing: an instance without duration after one with.
	Spurt(0.5f, 1.0f);
	Spurt(0.5f, 0.0f);
	EXPECT_EQ(NumVB(), 0);
}

TEST_F(SmallModels, ButterflyWingsFlap)
{
	// Size 0 collapses all six vertices into the origin, yet the frame still queues a buffer.
	CXR_Model_Butterfly* p = Butterfly("CTM:Butterfly", 0.0f, 0);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_BoundRadius, 0.0f);
	ASSERT_GT(NumVB(), 0);
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(p->m_pV[i], CVec3Dfp32(0, 0, 0)) << i;

	p = Butterfly("CTM:Butterfly", 0.0f, 40);
	EXPECT_NEAR(p->m_BoundRadius, std::sqrt(20.0f * 20.0f * 2.0f + 1600.0f) * 0.5f, 1e-4f);
	// Vertices 0 and 3 lie on the body line y = 0 and are shared by both wings; 1 and 2 end one
	// wing, 4 and 5 the other.
	const CVec3Dfp32 lFlat[6] = {{10, 0, 0}, {10, 20, 0}, {-10, 20, 0}, {-10, 0, 0}, {-10, -20, 0}, {10, -20, 0}};
	for (int i = 0; i < 6; i++)
	{
		EXPECT_NEAR((p->m_pV[i] - lFlat[i]).Length(), 0.0f, 1e-4f) << i;
		EXPECT_EQ(uint32(p->m_pCol[i]), 0xFFFFFFFFu);
	}
	const uint16 lPrim[12] = {0, 1, 2, 2, 3, 0, 0, 3, 4, 4, 5, 0};
	EXPECT_EQ(std::memcmp(p->m_piPrim, lPrim, sizeof(lPrim)), 0);
	// At 1.508 radians per second a quarter turn takes about 1.04 s. Both wing tips then stand at
	// y = 0 and z = 20, half the size of 40.
	const fp32 Up = 3.14159265f / (2.0f * 1.507964440017468f);
	p = Butterfly("CTM:Butterfly", Up, 40);
	EXPECT_NEAR(p->m_pV[1].y, 0.0f, 1e-3f);
	EXPECT_NEAR(p->m_pV[1].z, 20.0f, 1e-3f);
	EXPECT_NEAR(p->m_pV[4].z, 20.0f, 1e-3f);

	const int iSurface = m_SC->GetSurfaceID("Butterfly05");
	EXPECT_EQ(Create<CXR_Model_Butterfly>("CTM:Butterfly")->m_iSurface, iSurface);
	EXPECT_EQ(Create<CXR_Model_Butterfly>("CTM:Butterfly:Butterfly05")->m_iSurface, iSurface);
	EXPECT_EQ(Create<CXR_Model_Butterfly>("CTM:Butterfly:OtherSurface")->m_iSurface, m_SC->GetSurfaceID("OtherSurface"));
}
