// The leaf dripper: the area word, the leaf phases, the slot probability, the 64-leaf
// limit and the leaf quads.
#include "EffectModelTestSupport.h"
#include "WModel_LeafDripper.h"

using namespace NEffectModelTest;

namespace
{
const char* const g_lLeafSurfaces[] = {"Leaf01", "Maple02"};

int32 AreaWord(uint32 _X, uint32 _Y, uint32 _H) { return int32((_X << 21) | (_Y << 10) | _H); }

class LeafDripper : public CEffectFrame
{
protected:
	void SetUp() override
	{
		CEffectFrame::SetUp();
		NFuzzEffectModels::AddPlainSurfaces(m_SC.m_spSC, g_lLeafSurfaces, 2);
	}
	CXR_Model_LeafDripper* Make(const char* _pText)
	{
		std::string Res = std::string("CTM:LeafDripper") + ((_pText && *_pText) ? ":" : "") + (_pText ? _pText : "");
		return Create<CXR_Model_LeafDripper>(Res.c_str());
	}
	void Frame(CXR_Model_LeafDripper* _p, fp32 _Time, int32 _Area, fp32 _Probability, int16 _Seed = 0)
	{
		CXR_AnimStateRec A(_Time, _Seed, 0);
		A.m_Data[3] = _Area;
		A.m_AnimAttr0 = _Probability;
		Render(_p, A);
	}
};
} // namespace

TEST_F(LeafDripper, AreaWordAndLeafPhases)
{
	CXR_Model_LeafDripper* p = Make("");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_iSurface, m_SC.m_spSC->GetSurfaceID("Leaf01"));
	Frame(p, 3.0f, AreaWord(256, 256, 350), 0.0f);
	EXPECT_EQ(p->m_AreaX, 256.0f);
	EXPECT_EQ(p->m_AreaY, 256.0f);
	EXPECT_EQ(p->m_Height, 350.0f);
	EXPECT_EQ(p->m_nDripPoints, 16);
	EXPECT_NEAR(p->m_Life, 17.0f, 1e-4f);
	EXPECT_EQ(p->m_nLeavesPerPoint, 35);
	EXPECT_EQ(p->m_iRelease, 6);
	EXPECT_EQ(p->m_BoundRadius, 256.0f + 350.0f);

	// (age, progress, alpha): hanging to 2 s, falling to 12 s, resting to 17 s.
	const fp32 lCases[][3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.5f}, {2.0f, 0.0f, 1.0f}, {7.0f, 0.5f, 1.0f},
		{12.0f, 1.0f, 1.0f}, {14.5f, 1.0f, 0.5f}, {17.0f, 1.0f, 0.0f}, {20.0f, 1.0f, 0.0f}};
	for (const auto& C : lCases)
	{
		fp32 Progress = -1.0f, Alpha = -1.0f;
		p->LeafPhase(C[0], Progress, Alpha);
		EXPECT_NEAR(Progress, C[1], 1e-4f) << C[0];
		EXPECT_NEAR(Alpha, C[2], 1e-4f) << C[0];
	}
}

TEST_F(LeafDripper, ProbabilityFillsOrEmptiesTheSlots)
{
	CXR_Model_LeafDripper* p = Make("");
	ASSERT_NE(p, nullptr);
	// One drip point (64 x 64 / 4096), life 7 s: 15 slots.
	Frame(p, 5.0f, AreaWord(64, 64, 0), 255.0f);
	EXPECT_EQ(p->m_nDripPoints, 1);
	EXPECT_EQ(p->m_nLeaves, 15);
	ASSERT_EQ(NumVB(), 1);
	EXPECT_EQ(p->m_nVertices, 60);
	EXPECT_EQ(p->m_nIndices, 90);
	Frame(p, 5.0f, AreaWord(64, 64, 0), 0.0f);
	EXPECT_EQ(p->m_nLeaves, 0);
	EXPECT_EQ(NumVB(), 0);
	// An area of 0 has no drip points.
	Frame(p, 5.0f, 0, 255.0f);
	EXPECT_EQ(p->m_nDripPoints, 0);
	EXPECT_EQ(NumVB(), 0);
}

TEST_F(LeafDripper, OnlyTheFirst64LeavesAreDrawn)
{
	CXR_Model_LeafDripper* p = Make("");
	ASSERT_NE(p, nullptr);
	Frame(p, 30.0f, AreaWord(640, 640, 350), 255.0f);
	EXPECT_EQ(p->m_nDripPoints, 100);
	EXPECT_EQ(p->m_nLeaves, 100 * 35);
	ASSERT_EQ(NumVB(), 1);
	EXPECT_EQ(p->m_nVertices, 256);
	EXPECT_EQ(p->m_nIndices, 384);
	EXPECT_TRUE(AllFinite());
}

TEST_F(LeafDripper, AHangingLeafSitsAtItsStartPoint)
{
	CXR_Model_LeafDripper* p = Make("Maple02");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_iSurface, m_SC.m_spSC->GetSurfaceID("Maple02"));
	// Time 1 s: release 2; slot j = 2 was released at 0 s, age 1 s: hanging at alpha 0.5.
	Frame(p, 1.0f, AreaWord(64, 64, 0), 255.0f, 0);
	ASSERT_EQ(NumVB(), 1);
	// The model's arrays, as the buffer it submitted took them.
	ASSERT_GE(p->m_nVertices, 12);
	const CVec3Dfp32* pV = p->m_pV;
	const CPixel32* pCol = p->m_pCol;
	// Drip point from draws 0 and 1; the leaf's draws start at 2 + 2 - 2 = 2: landing
	// (draws 2, 3), start (draws 4, 5).
	const CVec3Dfp32 d((MFloat_GetRand(0) - 0.5f) * 64.0f, (MFloat_GetRand(1) - 0.5f) * 64.0f, 0.0f);
	const CVec3Dfp32 Start(d.x + (MFloat_GetRand(4) - 0.5f) * 50.0f, d.y + (MFloat_GetRand(5) - 0.5f) * 50.0f, 0.0f);
	const CVec3Dfp32 Mid = (pV[8] + pV[11]) * 0.5f;
	EXPECT_NEAR(Mid.x, Start.x, 1e-3f);
	EXPECT_NEAR(Mid.y, Start.y, 1e-3f);
	EXPECT_NEAR(Mid.z, Start.z, 1e-3f);
	for (int v = 8; v < 12; v++)
		EXPECT_EQ(uint32(pCol[v]), 0x80FFFFFFu) << v;
	// The leaf is 10 long along its midrib, its side tips 2.5 off it.
	EXPECT_NEAR((pV[11] - pV[8]).Length(), 10.0f, 1e-3f);
	EXPECT_NEAR((pV[9] - pV[10]).Length(), 10.0f, 1e-3f);
}

TEST_F(LeafDripper, WindStaysInRangeAtAnyTime)
{
	CXR_Model_LeafDripper* p = Make("");
	ASSERT_NE(p, nullptr);
	for (fp32 t : {0.0f, 1.5f, 1.0e6f, 3.0e9f, -7.0e12f, 3.0e38f})
	{
		p->m_Time = t;
		p->m_iRand = 17;
		const fp32 w = p->Wind(0.1f);
		EXPECT_GE(w, 0.0f) << t;
		EXPECT_LE(w, 1.0f) << t;
	}
	// A time far past the release numbers' range draws nothing rather than wrapping.
	Frame(p, 3.0e38f, AreaWord(64, 64, 0), 255.0f);
	EXPECT_EQ(NumVB(), 0);
}
