// The explosion: its start and end, the sparks' windows, determinism, and the frames
// that draw nothing.
#include "EffectModelTestSupport.h"
#include "WModel_Explosion.h"

#include "MMisc.h"

#include <cmath>

using namespace NEffectModelTest;

namespace
{
class Explosions : public CEffectFrame
{
protected:
	void SetUp() override
	{
		CEffectFrame::SetUp();
		static const char* const s_lNames[] = {"ExplosionFire", "ExplosionSmoke", "ExplosionFlash"};
		NFuzzEffectModels::AddPlainSurfaces(m_SC.m_spSC, s_lNames, 3);
	}
	// Size 100 (second id 200), seed 11, duration 1 s unless given.
	CXR_Model_Explosion* Boom(fp32 _Time, fp32 _Duration = 1.0f, int16 _Seed = 11)
	{
		CXR_Model_Explosion* p = Create<CXR_Model_Explosion>("CTM:Explosion");
		EXPECT_NE(p, nullptr);
		if (!p)
			return nullptr;
		CXR_AnimStateRec State(_Time, _Seed, 200);
		State.m_AnimTime1 = _Duration;
		Render(p, State, Translation(10.0f, 20.0f, 30.0f), m_Unit);
		return p;
	}
	// A quad of a builder: its centre, its side (the corners are h (+-A +-B), |A| = |B|
	// = h) and its alpha.
	struct CQuad
	{
		CVec3Dfp32 m_Centre;
		fp32 m_Size;
		int m_Alpha;
	};
	static std::vector<CQuad> Quads(const CModelVBBuilder& _B)
	{
		std::vector<CQuad> l;
		for (int v = 0; v + 3 < _B.m_nVertices; v += 4)
		{
			CQuad Q;
			Q.m_Centre = (_B.m_pV[v] + _B.m_pV[v + 1] + _B.m_pV[v + 2] + _B.m_pV[v + 3]) * 0.25f;
			Q.m_Size = (_B.m_pV[v + 2] - _B.m_pV[v]).Length() / std::sqrt(2.0f);
			Q.m_Alpha = int(uint32(_B.m_pCol[v]) >> 24);
			l.push_back(Q);
		}
		return l;
	}
	// The time whose warped time is _Warped (duration 1): (3 phi - phi^2) / 2 = w.
	static fp32 TimeOfWarped(fp32 _Warped) { return fp32((3.0 - std::sqrt(9.0 - 8.0 * _Warped)) / 2.0); }
};
} // namespace

TEST_F(Explosions, AtTimeZeroTheFireballsAreSmallAndNearAndTheSparksStartOut)
{
	CXR_Model_Explosion* p = Boom(0.0f);
	ASSERT_NE(p, nullptr);
	EXPECT_FLOAT_EQ(p->m_Size, 100.0f);
	EXPECT_FLOAT_EQ(p->m_BoundRadius, 90.90909f);
	EXPECT_EQ(p->m_Centre, CVec3Dfp32(10.0f, 20.0f, 45.0f)); // raised by 0.15 x size
	EXPECT_FLOAT_EQ(p->m_lE[7], 0.0f);                       // the flash has size 0
	const int nTrails = int((MFloat_GetRand(11) * 0.2f + 0.8f) * 10.0f);
	ASSERT_EQ(p->m_nSparks, nTrails); // only the first pass, at each trail's start
	// Fire quads: the fireballs whose phase is below 0.4, then the sparks (phase 0).
	const std::vector<CQuad> lFire = Quads(p->m_FireBuilder);
	ASSERT_GE(int(lFire.size()), nTrails);
	const int nBalls = int(lFire.size()) - nTrails;
	EXPECT_GT(nBalls, 20);
	for (int i = 0; i < nBalls; i++)
	{
		EXPECT_LE((lFire[i].m_Centre - p->m_Centre).Length(), 10.0f + 1e-3f) << i;
		EXPECT_LE(lFire[i].m_Size, 18.0f + 1e-3f) << i;
		EXPECT_LE(lFire[i].m_Alpha, 204) << i; // opacity 0.56 .. 0.8, less once past phase 0.2
	}
	for (int j = nBalls; j < int(lFire.size()); j++)
	{
		EXPECT_NEAR((lFire[j].m_Centre - p->m_Centre).Length(), 40.0f, 1e-3f) << j;
		EXPECT_EQ(lFire[j].m_Alpha, 204) << j; // 0.8
	}
	// The fireballs drawn only as fire (phase up to 0.2) have opacity 0.56 .. 0.8.
	int nEarly = 0;
	for (int i = 0; i < nBalls; i++)
		if (lFire[i].m_Alpha >= 142)
			nEarly++;
	EXPECT_GT(nEarly, 0);
	EXPECT_GT(NumVB(), 0);
}

TEST_F(Explosions, AtTheEndTheFireballsAreTransparentSmoke)
{
	CXR_Model_Explosion* p = Boom(1.0f);
	ASSERT_NE(p, nullptr);
	EXPECT_FLOAT_EQ(p->m_WarpedPhase, 1.0f);
	EXPECT_FLOAT_EQ(p->m_lE[4], 0.0f);
	EXPECT_EQ(p->m_FireBuilder.m_nVertices, 0);
	const std::vector<CQuad> lSmoke = Quads(p->m_SmokeBuilder);
	ASSERT_EQ(lSmoke.size(), 40u);
	for (const CQuad& Q : lSmoke)
		EXPECT_EQ(Q.m_Alpha, 0);
	EXPECT_EQ(p->m_nSparks, 0);
}

TEST_F(Explosions, SparksOfAPassShowWhileTheirTimeIsOnTheTrail)
{
	const int nTrails = int((MFloat_GetRand(11) * 0.2f + 0.8f) * 10.0f);
	// Pass i shows while warped - 0.02 i lies in 0 .. 0.27 (duration 1).
	const struct
	{
		fp32 m_Warped;
		int m_nPasses;
	} lCases[] = {{0.05f, 3}, {0.11f, 6}, {0.2f, 10}, {0.32f, 7}, {0.42f, 2}, {0.5f, 0}};
	for (const auto& C : lCases)
	{
		CXR_Model_Explosion* p = Boom(TimeOfWarped(C.m_Warped));
		ASSERT_NE(p, nullptr);
		EXPECT_NEAR(p->m_WarpedTime, C.m_Warped, 1e-5f);
		EXPECT_EQ(p->m_nSparks, C.m_nPasses * nTrails) << C.m_Warped;
	}
}

TEST_F(Explosions, TheSameStateDrawsTheSameFrame)
{
	ASSERT_NE(Boom(0.3f), nullptr);
	const std::vector<uint8> lFirst = FrameBytes();
	ASSERT_FALSE(lFirst.empty());
	ASSERT_NE(Boom(0.3f), nullptr);
	EXPECT_EQ(FrameBytes(), lFirst);
	ASSERT_NE(Boom(0.3f, 1.0f, 12), nullptr);
	EXPECT_NE(FrameBytes(), lFirst);
	EXPECT_TRUE(AllFinite());
}

TEST_F(Explosions, NoDurationOrPastTheEndDrawsNothing)
{
	const struct
	{
		fp32 m_Time, m_Duration;
	} lCases[] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, -1.0f}, {1.5f, 1.0f}, {std::nanf(""), 1.0f},
		{0.5f, std::nanf("")}};
	for (const auto& C : lCases)
	{
		CXR_Model_Explosion* p = Boom(C.m_Time, C.m_Duration);
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(NumVB(), 0) << C.m_Time << " " << C.m_Duration;
		EXPECT_EQ(p->m_FireBuilder.m_nVertices + p->m_SmokeBuilder.m_nVertices, 0);
	}
}
