// The glimmers: the cloud's size, fade and turn; the layered glimmer's layers by
// distance, sprite count, box and creation text.
#include "EffectModelTestSupport.h"
#include "WModel_Glimmer.h"
#include "WModel_Glimmer2.h"

#include <cmath>

using namespace NEffectModelTest;

namespace
{
class Glimmers : public CEffectFrame
{
protected:
	void SetUp() override
	{
		CEffectFrame::SetUp();
		static const char* const s_lNames[] = {"Glimmer1", "Glimmer2"};
		NFuzzEffectModels::AddPlainSurfaces(m_SC.m_spSC, s_lNames, 2);
		m_Engine.SetFOVFactor(1.0f);
	}
	// A model made by class name from the text as it stands (no resource name, whose
	// case the resource layer may change).
	template <class T>
	TPtr<T> Make(const char* _pClass, const char* _pText)
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(_pClass);
		TPtr<T> sp(dynamic_cast<T*>(spObj.Get()));
		if (sp)
			sp->Create(_pText);
		return sp;
	}
	// A box packed into the first three id words: (min, max) on every axis.
	static void SetBox(CXR_AnimStateRec& _State, int16 _Min, int16 _Max)
	{
		for (int k = 0; k < 3; k++)
			_State.m_Data[k] = int32((uint32(uint16(_Max)) << 16) | uint16(_Min));
	}
};
} // namespace

TEST_F(Glimmers, TheCloudIsEightyUnitsAroundAPointTwentyUp)
{
	CXR_Model_Glimmer* p = Create<CXR_Model_Glimmer>("CTM:Glimmer");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_SurfaceID, m_SC->GetSurfaceID("Glimmer1"));
	CXR_AnimStateRec State(2.0f, 5, 0);
	Render(p, State);
	EXPECT_FLOAT_EQ(p->m_Size, 80.0f);
	EXPECT_FLOAT_EQ(p->m_BoundRadius, 40.0f);
	ASSERT_GT(p->m_nSprites, 10);
	for (int i = 0; i < p->m_nSprites; i++)
	{
		const CXR_Particle2& S = p->m_lSprites[i];
		EXPECT_LE(std::fabs(S.m_Pos.x), 40.0f) << i;
		EXPECT_LE(std::fabs(S.m_Pos.y), 40.0f) << i;
		EXPECT_LE(std::fabs(S.m_Pos.z - 20.0f), 40.0f) << i;
		EXPECT_FLOAT_EQ(S.m_Angle, 0.5f) << i;
		EXPECT_EQ(uint32(S.m_Color) & 0xFFFFFFu, 0xFFFFFFu);
	}
	EXPECT_GT(NumVB(), 0);
	// A size of 200 scales the cloud.
	State.m_Anim1 = 200;
	Render(p, State);
	EXPECT_FLOAT_EQ(p->m_BoundRadius, 100.0f);
}

TEST_F(Glimmers, TheCloudFadesInOverItsFirstSecond)
{
	CXR_Model_Glimmer* p = Create<CXR_Model_Glimmer>("CTM:Glimmer");
	ASSERT_NE(p, nullptr);
	CXR_AnimStateRec State(0.0f, 3, 0);
	Render(p, State);
	EXPECT_EQ(p->m_nSprites, 0);
	EXPECT_EQ(NumVB(), 0);
	State.m_AnimTime0 = 0.5f;
	Render(p, State);
	ASSERT_GT(p->m_nSprites, 0);
	std::vector<int> lHalf;
	for (int i = 0; i < p->m_nSprites; i++)
		lHalf.push_back(int(uint32(p->m_lSprites[i].m_Color) >> 24));
	// The same time without the fade: every alpha twice as large.
	p->m_FadeTime = 0.0f;
	Render(p, State);
	ASSERT_EQ(p->m_nSprites, int(lHalf.size()));
	for (int i = 0; i < p->m_nSprites; i++)
		EXPECT_NEAR(2.0f * fp32(lHalf[i]), fp32(uint32(p->m_lSprites[i].m_Color) >> 24), 2.0f) << i;
	// A creation text names the surface.
	TPtr<CXR_Model_Glimmer> spOther = Make<CXR_Model_Glimmer>("CXR_Model_Glimmer", "OtherSurface");
	EXPECT_EQ(spOther->m_SurfaceID, m_SC->GetSurfaceID("OtherSurface"));
}

TEST_F(Glimmers, LayersFallWithDistance)
{
	TPtr<CXR_Model_Glimmer2> sp = Make<CXR_Model_Glimmer2>("CXR_Model_Glimmer2", nullptr);
	ASSERT_TRUE(sp);
	const struct
	{
		fp32 m_Dist;
		int m_nLayers;
		fp32 m_lWeights[3];
		int m_Flags;
	} lCases[] = {{0.0f, 3, {1.0f, 1.0f, 0.99f}, 10}, {150.0f, 2, {1.0f, 0.49f, 0}, 10},
		{250.0f, 1, {0.9275f, 0, 0}, 9}, {995.0f, 0, {0, 0, 0}, 9}, {1200.0f, 0, {0, 0, 0}, 0}};
	for (const auto& C : lCases)
	{
		CXR_AnimStateRec State(1.0f);
		State.m_AnimTime1 = 0.7f;
		SetBox(State, -8, 8);
		Render(sp, State, Translation(0.0f, 0.0f, C.m_Dist), m_Unit);
		ASSERT_EQ(sp->m_nLayers, C.m_nLayers) << C.m_Dist;
		for (int l = 0; l < C.m_nLayers; l++)
			EXPECT_NEAR(sp->m_lLayerWeights[l], C.m_lWeights[l], 1e-4f) << C.m_Dist;
		EXPECT_EQ(sp->m_nSprites, 30 * C.m_nLayers);
		if (C.m_nLayers)
		{
			EXPECT_EQ(sp->m_ParticleFlags, C.m_Flags) << C.m_Dist;
			EXPECT_FLOAT_EQ(sp->m_BaseSize, 1.75f); // min(sqrt(8 x 8) / 4, 1.75)
			EXPECT_GT(NumVB(), 0);
		}
		else
			EXPECT_EQ(NumVB(), 0);
	}
}

TEST_F(Glimmers, SpriteCountBoxAndText)
{
	const struct
	{
		const char* m_pText;
		int m_nKey;
		const char* m_pSurface;
	} lCases[] = {{"MP=100", 90, "Glimmer2"}, {"MP=10", 10, "Glimmer2"}, {"MP=0x1e", 30, "Glimmer2"},
		{"MP=012", 10, "Glimmer2"}, {"MP=-4", -1, "Glimmer2"}, {"SU=OtherSurface:MP=30", 30, "OtherSurface"},
		{"su=OtherSurface:mp=30", 90, "Glimmer2"}, {"MP", 0, "Glimmer2"}, {"", 90, "Glimmer2"}};
	for (const auto& C : lCases)
	{
		TPtr<CXR_Model_Glimmer2> sp = Make<CXR_Model_Glimmer2>("CXR_Model_Glimmer2", C.m_pText);
		ASSERT_TRUE(sp);
		EXPECT_EQ(sp->m_nSpriteKey, C.m_nKey) << C.m_pText;
		EXPECT_EQ(sp->m_SurfaceID, m_SC->GetSurfaceID(C.m_pSurface)) << C.m_pText;
		CXR_AnimStateRec State(1.0f);
		SetBox(State, 0, 2);
		Render(sp, State);
		const int nPerLayer = (C.m_nKey > 0) ? C.m_nKey / 3 : 0;
		EXPECT_EQ(sp->m_nSprites, 3 * nPerLayer) << C.m_pText;
		EXPECT_EQ(NumVB() > 0, nPerLayer > 0) << C.m_pText;
		if (nPerLayer > 0)
		{
			// Second time 0: every phase 0, so the first sprite sits at the box's centre
			// (1, 1, 1), its half extents raised to 2, size 10 x s0 = 10 x 0.5.
			EXPECT_EQ(sp->m_lSprites[0].m_Pos, CVec3Dfp32(1.0f, 1.0f, 1.0f));
			EXPECT_FLOAT_EQ(sp->m_BaseSize, 0.5f);
			EXPECT_FLOAT_EQ(sp->m_lSprites[0].m_Size, 5.0f);
			EXPECT_FLOAT_EQ(sp->m_lSprites[0].m_Angle, 0.125f);
		}
	}
	// Bounds from the id words, or +-16 without an anim state.
	TPtr<CXR_Model_Glimmer2> sp = Make<CXR_Model_Glimmer2>("CXR_Model_Glimmer2", nullptr);
	CXR_AnimStateRec State(1.0f);
	State.m_Data[0] = int32(0x0005FFF6u); // x: -10 .. 5
	State.m_Data[1] = int32(0x00140000u); // y: 0 .. 20
	State.m_Data[2] = int32(0xFFFFFFFEu); // z: -2 .. -1
	CBox3Dfp32 Box;
	sp->GetBound_Box(Box, &State);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(-10.0f, 0.0f, -2.0f));
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(5.0f, 20.0f, -1.0f));
	EXPECT_FLOAT_EQ(sp->GetBound_Sphere(&State), 20.0f);
	sp->GetBound_Box(Box, nullptr);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(-16.0f, -16.0f, -16.0f));
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(16.0f, 16.0f, 16.0f));
	EXPECT_FLOAT_EQ(sp->GetBound_Sphere(nullptr), 27.712812f);
	m_spVBM->Begin(&m_RC);
	sp->OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, nullptr, nullptr, m_Unit, m_Unit, 0);
	EXPECT_EQ(NumVB(), 0);
}
