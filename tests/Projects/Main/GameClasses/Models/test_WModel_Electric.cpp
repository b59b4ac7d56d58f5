// The electric bolt and the test bolt: their beam points.
#include "EffectModelTestSupport.h"
#include "WModel_Electric.h"
#include "WModel_MalvoTest.h"

using namespace NEffectModelTest;

namespace
{
// Renders the electric bolt and the multi-strand test bolt and checks the beam points the models
// keep, m_lPoints and m_lBeams, rather than the finished vertices. Bolt and Strands each create a
// model from its resource string, fill an anim state with time, second time and seed, render one
// frame and return the model for reading. The seed is what makes the random shapes repeatable, so
// both models are also compared between separate renders.
class Bolts : public CEffectFrame
{
protected:
	CXR_Model_Electric* Bolt(const char* _pResource, fp32 _Time, fp32 _Time1 = 0.0f, uint32 _Color = 0xFFFFFFFFu,
		int16 _Seed = 3)
	{
		CXR_Model_Electric* pBolt = Create<CXR_Model_Electric>(_pResource);
		EXPECT_NE(pBolt, nullptr);
		if (!pBolt)
			return nullptr;
		CXR_AnimStateRec State(_Time, _Seed, 1000);
		State.m_AnimTime1 = _Time1;
		State.m_Data[0] = int32(_Color);
		Render(pBolt, State);
		return pBolt;
	}
	CXR_Model_MalvoTest* Strands(const char* _pResource, fp32 _Time, fp32 _Time1, int16 _Seed)
	{
		CXR_Model_MalvoTest* pTest = Create<CXR_Model_MalvoTest>(_pResource);
		EXPECT_NE(pTest, nullptr);
		if (!pTest)
			return nullptr;
		CXR_AnimStateRec State(_Time, _Seed);
		State.m_AnimTime1 = _Time1;
		// The placement is raised to z = 50 so that the source, expected 10 above it, can be told
		// apart from the origin.
		Render(pTest, State, Translation(0, 0, 50), m_Unit);
		return pTest;
	}
};
} // namespace

TEST_F(Bolts, TheBoltIs33PointsAlongMinusXWithTransparentEnds)
{
	CXR_Model_Electric* pBolt = Bolt("CTM:Electric", 0.5f);
	ASSERT_NE(pBolt, nullptr);
	EXPECT_EQ(pBolt->m_iSurface, m_SC->GetSurfaceID("Electric1"));
	EXPECT_FLOAT_EQ(pBolt->m_Length, 100.0f);
	EXPECT_FLOAT_EQ(pBolt->m_Width, 45.0f);
	EXPECT_FLOAT_EQ(pBolt->m_BoundRadius, 100.0f);
	// 33 points make 32 segments, which is five rounds of halving. That is why point 16 is the
	// exact middle.
	ASSERT_EQ(pBolt->m_nPoints, 33);
	EXPECT_GT(NumVB(), 0);
	const CXR_BeamStrip* p = pBolt->m_lPoints;
	EXPECT_EQ(p[0].m_Pos, CVec3Dfp32(0, 0, 0));
	EXPECT_NEAR(p[32].m_Pos.x, -100.0f, 1e-4f);
	// Only the alpha goes to 0 at the two ends; the colour bits stay white, so the bolt fades out
	// without darkening.
	EXPECT_EQ(uint32(p[0].m_Color), 0x00FFFFFFu);
	EXPECT_EQ(uint32(p[32].m_Color), 0x00FFFFFFu);
	// The even spacing is 100 / 32, about 3.1 along -x. Jitter may push a point back a little, so
	// the order check allows a step back of less than 10.
	for (int i = 1; i < 32; i++)
	{
		EXPECT_EQ(uint32(p[i].m_Color), 0xFFFFFFFFu) << i;
		// In order from start to end: the midpoint of level 1 is point 16.
		EXPECT_LT(p[i].m_Pos.x, p[i - 1].m_Pos.x + 10.0f) << i;
		EXPECT_EQ(p[i].m_Flags, 0u);
	}
	EXPECT_NEAR(p[16].m_Pos.x, -50.0f, 1e-3f);
	// The starting width is a fixed share of the full width: 0.4 x 0.6 x 45 = 10.8.
	EXPECT_NEAR(p[0].m_Width, 0.4f * 0.6f * 45.0f, 1e-4f);
	EXPECT_TRUE(AllFinite());
}

TEST_F(Bolts, ColourAndFades)
{
	// A colour of 0 counts as not set and gives opaque white.
	EXPECT_EQ(uint32(Bolt("CTM:Electric", 0.5f, 0.0f, 0)->m_lPoints[5].m_Color), 0xFFFFFFFFu);
	EXPECT_EQ(uint32(Bolt("CTM:Electric", 0.5f, 0.0f, 0x80112233u)->m_lPoints[5].m_Color), 0x80112233u);
	// The bolt fades in over the first 0.25 seconds and out over the last 0.25 before the second
	// time. At 0.125, and at 0.875 of 1, half is left and 127.5 is cut to 127. With a second time
	// of 0 there is no fade-out.
	const struct
	{
		fp32 m_Time, m_Time1;
		int m_Alpha;
	} lCases[] = {{0.125f, 0.0f, 127}, {0.0f, 0.0f, 0}, {0.3f, 0.0f, 255}, {0.5f, 1.0f, 255}, {0.75f, 1.0f, 255},
		{0.875f, 1.0f, 127}, {1.0f, 1.0f, 0}};
	for (const auto& C : lCases)
		EXPECT_EQ(int(Bolt("CTM:Electric", C.m_Time, C.m_Time1)->m_lPoints[7].m_Color >> 24), C.m_Alpha) << C.m_Time;
}

TEST_F(Bolts, CreationTextNamesTheSurfaceAndTheFrequency)
{
	// A 0 in either number keeps the default, 100 for the amplitude and 1 for the frequency
	// factor, just as leaving the numbers out does.
	const struct
	{
		const char* m_pResource;
		const char* m_pSurface;
		fp32 m_a, m_d;
	} lCases[] = {
		{"CTM:Electric", "Electric1", 100, 1},
		{"CTM:Electric:OtherSurface,0,0", "OtherSurface", 100, 1},
		{"CTM:Electric:OtherSurface", "OtherSurface", 100, 1},
		{"CTM:Electric:OtherSurface,5,2", "OtherSurface", 5, 2},
	};
	for (const auto& C : lCases)
	{
		CXR_Model_Electric* p = Create<CXR_Model_Electric>(C.m_pResource);
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(p->m_iSurface, m_SC->GetSurfaceID(C.m_pSurface)) << C.m_pResource;
		EXPECT_EQ(p->m_Amplitude, C.m_a) << C.m_pResource;
		EXPECT_EQ(p->m_FreqFactor, C.m_d) << C.m_pResource;
	}
	EXPECT_EQ(Create<CXR_Model_Electric>("CTM:Electric:s,0,0")->m_FreqFactor, 1.0f);
	// Equal seeds, equal bolts; another seed, another bolt.
	std::vector<CVec3Dfp32> lA, lB, lC;
	// Each point comes from a newly created and rendered bolt, so 33 separate renders have to
	// agree with the single one in pB.
	for (int i = 0; i < 33; i++)
		lA.push_back(Bolt("CTM:Electric", 0.4f, 0, 0xFFFFFFFFu, 9)->m_lPoints[i].m_Pos);
	// Both models are read after both renders, so creating the second must leave the first intact.
	CXR_Model_Electric* pB = Bolt("CTM:Electric", 0.4f, 0, 0xFFFFFFFFu, 9);
	CXR_Model_Electric* pC = Bolt("CTM:Electric", 0.4f, 0, 0xFFFFFFFFu, 10);
	for (int i = 0; i < 33; i++)
	{
		lB.push_back(pB->m_lPoints[i].m_Pos);
		lC.push_back(pC->m_lPoints[i].m_Pos);
	}
	EXPECT_EQ(lA, lB);
	EXPECT_NE(lA, lC);
}

TEST_F(Bolts, TestBoltStrandsEndInvisibleAndFollowTheSeed)
{
	CXR_Model_MalvoTest* pTest = Strands("CTM:MalvoTest", 0.5f, 2.0f, 5);
	ASSERT_NE(pTest, nullptr);
	EXPECT_EQ(pTest->m_iSurface, m_SC->GetSurfaceID("Electric1"));
	ASSERT_EQ(pTest->m_nBeams, 200);
	EXPECT_GT(NumVB(), 0);
	// The 200 beams are 20 strands of 10 points. Strand s starts at 10 x s, where the flag begins
	// a new chain so that it is not joined to the strand before, and ends at 10 x s + 9.
	for (int s = 0; s < 20; s++)
	{
		const CXR_BeamStrip& Last = pTest->m_lBeams[10 * s + 9];
		EXPECT_EQ(Last.m_Width, 0.0f) << s;
		EXPECT_EQ(int(Last.m_Color >> 24), 0) << s;
		EXPECT_EQ(pTest->m_lBeams[10 * s].m_Flags, uint32(CXR_BEAMFLAGS_BEGINCHAIN)) << s;
		for (int k = 0; k < 10; k++)
		{
			const CXR_BeamStrip& P = pTest->m_lBeams[10 * s + k];
			// A point whose u is 0 or 1 sits at the start or at the source and is invisible.
			if (P.m_Width == 0.0f && k < 9)
			{
				EXPECT_EQ(int(P.m_Color >> 24), 0);
			}
		}
	}
	// The strands end at the source: the placement 10 above.
	const CXR_Model_MalvoTest* pLate = Strands("CTM:MalvoTest", 1.9f, 2.0f, 5);
	EXPECT_EQ(pLate->m_Source, CVec3Dfp32(0, 0, 60));
	bool bAtSource = false;
	for (int i = 0; i < 200; i++)
		bAtSource = bAtSource || (pLate->m_lBeams[i].m_Pos - CVec3Dfp32(0, 0, 60)).Length() < 1e-3f;
	EXPECT_TRUE(bAtSource);

	std::vector<CVec3Dfp32> lA, lB;
	pTest = Strands("CTM:MalvoTest", 0.5f, 2.0f, 5);
	for (int i = 0; i < 200; i++)
		lA.push_back(pTest->m_lBeams[i].m_Pos);
	pTest = Strands("CTM:MalvoTest", 0.5f, 2.0f, 5);
	for (int i = 0; i < 200; i++)
		lB.push_back(pTest->m_lBeams[i].m_Pos);
	EXPECT_EQ(lA, lB);
	// No second time: nothing drawn.
	pTest = Strands("CTM:MalvoTest:OtherSurface", 0.5f, 0.0f, 5);
	// The surface is resolved when the model is created, so it can be checked even though this
	// frame draws nothing.
	EXPECT_EQ(pTest->m_iSurface, m_SC->GetSurfaceID("OtherSurface"));
	EXPECT_EQ(NumVB(), 0);
	// A negative second time is treated like 0.
	Strands("CTM:MalvoTest", 0.5f, -1.0f, 5);
	EXPECT_EQ(NumVB(), 0);
}
