// The spell models: the blizzard's critter ring, streaks and funnel, the rail's
// ribbons, the tongues' visible segments and the balls of rays.
#include "EffectModelTestSupport.h"
#include "WModel_Spells.h"

using namespace NEffectModelTest;

namespace
{
class Spells : public CEffectFrame
{
protected:
	template <class T>
	T* Make(const char* _pSuffix)
	{
		T* p = Create<T>((std::string("CTM:") + _pSuffix).c_str());
		EXPECT_NE(p, nullptr) << _pSuffix;
		return p;
	}
	// Alpha is the top byte of the packed colour.
	static uint32 Alpha(CPixel32 _c) { return uint32(_c) >> 24; }
};
} // namespace

TEST_F(Spells, RegistrationsAsTheClassTableHasThem)
{
	const struct
	{
		const char* m_pName;
		uint32 m_Flags;
	} lCases[] = {{"CXR_Model_Blizzard", 0x100}, {"CXR_Model_Rail", 0x100}, {"CXR_Model_FlameTounge", 0},
		{"CXR_Model_IceTounge", 0}, {"CXR_Model_FireSphere", 0}, {"CXR_Model_LightningSphere", 0}};
	// Objects are created by bare class name here, without a resource string, so this covers the
	// registration and not the key parsing.
	for (const auto& C : lCases)
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(C.m_pName);
		ASSERT_TRUE(spObj) << C.m_pName;
		EXPECT_EQ(spObj->MRTC_GetRuntimeClass()->m_Flags, C.m_Flags) << C.m_pName;
		EXPECT_STREQ(spObj->MRTC_GetRuntimeClass()->m_pParent->m_ClassName, "CReferenceCount") << C.m_pName;
	}
	// The ball itself has no texture and is not found by name.
	EXPECT_FALSE(MRTC_GetObjectManager()->CreateObject("CXR_Model_Ball"));
}

TEST_F(Spells, CritterRing)
{
	CXR_Model_Blizzard* p = Make<CXR_Model_Blizzard>("Blizzard");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_nCritters, 50);
	EXPECT_FLOAT_EQ(p->m_Lifetime, 0.3f);
	ASSERT_TRUE(p->Update(0.0f));
	EXPECT_EQ(p->m_iNewest, 1);
	// One critter is 1 / 50 = 0.02 of a lifetime. Slot i has life 1 - 0.02 - 0.02 i, so slot 0
	// gives 0.98 and slot 49 gives 0.
	EXPECT_FLOAT_EQ(p->m_Fraction, -0.02f);
	EXPECT_FLOAT_EQ(p->GetLife(0), 0.98f);
	EXPECT_NEAR(p->GetLife(49), 0.0f, 1e-6f);
	// After one spacing (0.3 / 50 s) every serial has moved one slot down.
	ASSERT_TRUE(p->Update(0.006f));
	EXPECT_EQ(p->m_iNewest, 2);
	// At a spacing of 0.006 s this time would need a serial far beyond the integer range, so the
	// update must refuse it.
	EXPECT_FALSE(p->Update(1.0e30f));
	CCritters Defaults;
	EXPECT_EQ(Defaults.m_nCritters, 10);
	EXPECT_EQ(Defaults.m_Spacing, 0.1f);
}

TEST_F(Spells, BlizzardFadeStreaksAndFunnel)
{
	CXR_Model_Blizzard* p = Make<CXR_Model_Blizzard>("Blizzard");
	ASSERT_NE(p, nullptr);
	// Fade 0 at time 0: neither part.
	CXR_AnimStateRec A0(0.0f);
	Render(p, A0);
	EXPECT_EQ(NumVB(), 0);
	// Fade 0.02 (below 0.05): streaks only.
	CXR_AnimStateRec A1(0.01f);
	Render(p, A1);
	EXPECT_EQ(NumVB(), 1);
	// Full fade: streaks and funnel.
	CXR_AnimStateRec A2(2.0f);
	Render(p, A2);
	EXPECT_EQ(NumVB(), 2);

	// The expected ends fit a radius that shrinks 2 units a point, from 160 to 2, and an alpha of
	// 55 + 200 i / 80, which at point 79 is 252.5, cut to 252.
	const CXR_BeamStrip& First = p->m_lFunnel[0];
	const CXR_BeamStrip& Last = p->m_lFunnel[79];
	EXPECT_EQ(Alpha(First.m_Color), 55u);
	EXPECT_EQ(Alpha(Last.m_Color), 252u);
	EXPECT_NEAR(std::sqrt(Last.m_Pos.x * Last.m_Pos.x + Last.m_Pos.y * Last.m_Pos.y), 2.0f, 0.02f);
	EXPECT_NEAR(std::sqrt(First.m_Pos.x * First.m_Pos.x + First.m_Pos.y * First.m_Pos.y), 160.0f, 1.0f);
	EXPECT_NEAR(Last.m_Width, 42.075f, 1e-3f);
	EXPECT_NEAR(Last.m_TextureYOfs, 15.8f, 1e-4f);
	// The random value depends only on the index passed in, so the test can work out each height
	// again. Changing which index a point uses breaks this check.
	for (int i = 0; i < 80; i++)
		EXPECT_NEAR(p->m_lFunnel[i].m_Pos.z, (MFloat_GetRand(i) - 0.5f) * 56.0f + 120.0f, 1e-4f);
	// The streaks at full fade: alpha (l - l^2) x 1020, falling 16 from 140 - 140 l.
	for (int i = 0; i < 50; i++)
	{
		const CXR_Beam& B = p->m_lStreaks[i];
		const fp32 l = p->GetLife(i);
		// The curve is 0 at life 0 and 1 and peaks at life 0.5, where 0.25 x 1020 = 255, so it
		// cannot overflow the alpha byte. The tolerance of 1 covers the cut to an integer.
		EXPECT_NEAR(fp32(Alpha(B.m_Color0)), (l - l * l) * 1020.0f, 1.0f) << i;
		EXPECT_NEAR(B.m_Pos.z, 140.0f - 140.0f * l, 1e-3f);
		EXPECT_EQ(B.m_Dir, CVec3Dfp32(0, 0, -16.0f));
		EXPECT_EQ(B.m_Width, 2.0f);
		EXPECT_EQ(uint32(B.m_Color0) & 0xFFFFFF, 0xC0C0FFu);
	}
}

TEST_F(Spells, RailRibbons)
{
	CXR_Model_Rail* p = Make<CXR_Model_Rail>("Rail");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_BoundRadius, 512.0f);
	// (first id, colour word, ribbons drawn, points)
	const struct
	{
		int16 m_Id;
		uint32 m_Color;
		int m_nVB;
		int m_nPoints;
	} lCases[] = {{80, 0xFFFFFFFF, 3, 10}, {8, 0xFFFFFFFF, 0, 1}, {15, 0xFFFFFFFF, 0, 1}, {7, 0xFFFFFFFF, 0, 0},
		{2040, 0xFFFFFFFF, 3, 255}, {2039, 0xFFFFFFFF, 3, 254}, {32000, 0xFFFFFFFF, 3, 255}, {80, 0, 0, 0}};
	// The point count is the first id / 8, rounded down and capped at 255: 80 gives 10, 2039 gives
	// 254, 32000 gives 255. One point makes no ribbon, so ids 8 and 15 draw nothing. A colour word
	// of 0 stops before any point is made.
	for (const auto& C : lCases)
	{
		CXR_AnimStateRec A(0.2f, C.m_Id, 0);
		A.m_Data[0] = int32(C.m_Color);
		Render(p, A);
		EXPECT_EQ(NumVB(), C.m_nVB) << C.m_Id;
		EXPECT_EQ(p->m_nPoints, C.m_nPoints) << C.m_Id;
	}
	CXR_AnimStateRec A(0.2f, 80, 0);
	A.m_Data[0] = -1;
	Render(p, A);
	// The last ribbon (k = 2) at time 0.2: radius (0.2 + 1) x 3 + 2, points 8 apart,
	// alpha from u = 3 (t - 0.002 i), the ends 0.
	const CXR_BeamStrip* pP = p->m_lPoints;
	for (int i = 0; i < 10; i++)
	{
		EXPECT_NEAR(pP[i].m_Pos.x, 8.0f * fp32(i), 1e-4f);
		EXPECT_NEAR(std::sqrt(pP[i].m_Pos.y * pP[i].m_Pos.y + pP[i].m_Pos.z * pP[i].m_Pos.z), 5.6f, 0.05f);
		// Point 1 has u = 3 x 0.198 = 0.594, so its alpha is (0.594 - 0.352836) x 1020 = 245.99,
		// cut to 245. The comparison is exact, so the model's rounding matters. Without the forced
		// zero ends, point 0 would have 244.
		const fp32 u = 3.0f * (0.2f - 0.002f * fp32(i)), v = std::min(std::max(u, 0.0f), 1.0f);
		EXPECT_EQ(Alpha(pP[i].m_Color), (i == 0 || i == 9) ? 0u : uint32((v - v * v) * 1020.0f)) << i;
	}
}

TEST_F(Spells, TonguesGrowAndWithdraw)
{
	CXR_Model_FlameTounge* p = Make<CXR_Model_FlameTounge>("FlameTounge");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_TextureID, m_Env.m_spTC->GetTextureID("INFERNO0"));
	CXR_Model_IceTounge* q = Make<CXR_Model_IceTounge>("IceTounge");
	ASSERT_NE(q, nullptr);
	EXPECT_EQ(q->m_BoundRadius, 128.0f);
	EXPECT_EQ(q->m_TextureID, m_Env.m_spTC->GetTextureID("BLIZZARD"));
	EXPECT_STREQ(q->m_pRenderScope, "CXR_Model_IceTounge::RenderVB");
	// (L, time, end time, grow time, tail, head, drawn); n = 1 + L / 16.
	const struct
	{
		int16 m_L;
		fp32 m_t, m_te, m_tg;
		int m_Tail, m_Head;
		bool m_bDrawn;
	} lCases[] = {{240, 0.7f, 0, 0, 0, 16, true}, {240, 0.5f, 2.0f, 1.0f, 4, 8, true}, {240, 1.5f, 2.0f, 1.0f, 12, 16, true},
		{240, 2.0f, 2.0f, 1.0f, 0, 0, false}, {16, 0.5f, 0, 0, 0, 0, false}, {48, 0.5f, 0, 0, 0, 4, true},
		{16000, 0.5f, 0, 0, 0, 0, false}};
	// The tail is n x time / end time and the head n x time / grow time, at most n. For L 240, n
	// is 16: at 0.5 with end 2 and grow 1 they are 4 and 8, at 1.5 they are 12 and 16. An end time
	// of 0 keeps the tail at 0, and a grow time of 0 gives the full length at once.
	for (const auto& C : lCases)
	{
		CXR_AnimStateRec A(C.m_t, C.m_L, 3);
		A.m_AnimTime1 = C.m_te;
		A.m_AnimAttr0 = C.m_tg;
		Render(p, A);
		EXPECT_EQ(NumVB(), C.m_bDrawn ? 1 : 0) << C.m_L << " " << C.m_t;
		// The tail and head columns of an undrawn case are only fillers and must not be compared.
		if (!C.m_bDrawn)
			continue;
		EXPECT_EQ(p->m_iTail, C.m_Tail);
		EXPECT_EQ(p->m_iHead, C.m_Head);
		const int n = C.m_Head - C.m_Tail;
		// The three strands lie one after another, n visible points each, so strand k starts at k
		// x n.
		ASSERT_EQ(p->m_nPoints, 3 * n);
		for (int k = 0; k < 3; k++)
		{
			EXPECT_EQ(Alpha(p->m_lPoints[k * n].m_Color), 0u);
			EXPECT_EQ(Alpha(p->m_lPoints[k * n + n - 1].m_Color), 0u);
			// The tolerance of 9 leaves room for a sideways shift of the strand's first point from
			// its place on the 16-unit grid.
			EXPECT_NEAR(p->m_lPoints[k * n].m_Pos.x, 16.0f * fp32(C.m_Tail), 9.0f);
		}
	}
}

TEST_F(Spells, BallRaysByDepth)
{
	CXR_Model_FireSphere* p = Make<CXR_Model_FireSphere>("FireSphere");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_TextureID, m_Env.m_spTC->GetTextureID("FLAME1"));
	CXR_Model_LightningSphere* q = Make<CXR_Model_LightningSphere>("LightningSphere");
	ASSERT_NE(q, nullptr);
	EXPECT_EQ(q->m_TextureID, m_Env.m_spTC->GetTextureID("FLASH1"));
	// (view depth, rays per bundle, alpha of each bundle's last ray)
	const struct
	{
		fp32 m_z;
		int m_nRays;
		uint32 m_LastAlpha;
	} lCases[] = {{100, 24, 255}, {4096.0f / 24.5f, 24, 127}, {4096.0f / 25.0f, 24, 255}, {200, 20, 122}, {4096, 1, 0}, {5000, 0, 0}, {0, 0, 0}, {-100, 0, 0}};
	// The ray count is 4096 / depth, rounded down and capped at 24, and the last ray's alpha is
	// the remaining fraction x 255. Depth 200 gives 20.48, so 20 rays with the last at 0.48 x 255
	// = 122. From 25 up the last ray is opaque. Depths of 0 or below give no rays.
	for (const auto& C : lCases)
	{
		CXR_AnimStateRec A(0.0f);
		Render(p, A, Translation(0, 0, C.m_z), m_Unit);
		EXPECT_EQ(p->m_nRays, C.m_nRays) << C.m_z;
		EXPECT_EQ(NumVB(), C.m_nRays ? 1 : 0) << C.m_z;
		// The four bundles are packed by the current ray count, so the stride is m_nRays and not
		// 24.
		for (int b = 0; b < 4 && C.m_nRays; b++)
			for (int i = 0; i < C.m_nRays; i++)
				EXPECT_EQ(Alpha(p->m_lRays[b * C.m_nRays + i].m_Color0), (i == C.m_nRays - 1) ? C.m_LastAlpha : 255u);
	}
	// Ids 0: rays of length 40, half-width 20; at time 0 the bundles are unturned.
	CXR_AnimStateRec A(0.0f);
	Render(p, A, Translation(0, 0, 100), m_Unit);
	for (int b = 0; b < 4; b++)
		for (int i = 0; i < 24; i++)
		{
			// Each ray takes three successive random numbers. 24 rays use 72 of them, well inside
			// the 203 between bundles, so no two bundles share a number.
			const int h = 203 * b + 3 + 3 * i;
			CVec3Dfp32 d(MFloat_GetRand(h) - 0.5f, MFloat_GetRand(h + 1) - 0.5f, MFloat_GetRand(h + 2) - 0.5f);
			d = d * (40.0f / d.Length());
			const CXR_Beam& R = p->m_lRays[b * 24 + i];
			EXPECT_NEAR((R.m_Dir - d).Length(), 0.0f, 1e-4f);
			EXPECT_EQ(R.m_Width, 20.0f);
			EXPECT_EQ(R.m_Pos, CVec3Dfp32(0, 0, 0));
		}
	// Later the bundles turn, the rays keep their length.
	CXR_AnimStateRec B(3.0f, 60, 5);
	Render(p, B, Translation(0, 0, 100), m_Unit);
	// The turn changes the direction, so only the length can be compared with the id 60; the
	// second id, 5, is the half-width.
	EXPECT_NEAR(p->m_lRays[7].m_Dir.Length(), 60.0f, 1e-3f);
	EXPECT_EQ(p->m_lRays[7].m_Width, 5.0f);
}
