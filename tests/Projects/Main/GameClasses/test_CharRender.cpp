// Drawing a character copy on the recording engine: the spawn hold, the corpse fade
// and body alpha, the shadow weights by distance, which copy of the local player is
// drawn, the extra models and the target ring.
#include "CharClientTestSupport.h"

#include "TestEngine.h"
#include "XRAnimState.h"

#include <gtest/gtest.h>

namespace
{
typedef CWObject_Character C;

class CharRender : public NCharClientTest::CharClient
{
public:
	NTestSupport::CTestEngine m_Engine;
	NTestSupport::CTestViewContext m_VC;
	void SetUp() override
	{
		CharClient::SetUp();
		GiveSkeleton();
		m_spCopy->m_LinkedPos.Unit();
		m_spCopy->m_LastPos.Unit();
		m_pCD->m_SpawnTick = 0;
		m_pCD->m_GameTick = 100;
		m_pCD->m_iPlayer = int16(-1);
		m_spClient->m_iPlayerObj = 9; // another object is the local player
		m_Engine.m_pVC = &m_VC;
	}
	void Render()
	{
		m_Engine.m_lModels.clear();
		m_spClient->m_lMarks.clear();
		m_spCopy->m_pRTC->m_pfnOnClientRender(m_spCopy, m_spClient, &m_Engine);
	}
	// The view at distance _d along x from the character.
	void ViewAt(fp32 _d) { m_VC.m_Camera.k[3][0] = _d; }
	// The marks of one edge size.
	std::vector<NCharClientTest::CTestClient::CMark> Marks(fp32 _Size)
	{
		std::vector<NCharClientTest::CTestClient::CMark> l;
		for (const auto& m : m_spClient->m_lMarks)
			if (m.m_Desc.m_Size == _Size)
				l.push_back(m);
		return l;
	}
};
} // namespace

TEST_F(CharRender, ACharacterSpawnedAtTick100IsFirstDrawnAt105)
{
	m_pCD->m_SpawnTick = 100;
	for (int Tick : {100, 104})
	{
		m_pCD->m_GameTick = Tick;
		Render();
		EXPECT_TRUE(m_Engine.m_lModels.empty()) << Tick;
	}
	m_pCD->m_GameTick = 105;
	Render();
	ASSERT_EQ(m_Engine.m_lModels.size(), 1u);
	EXPECT_EQ(m_Engine.m_lModels[0].m_pModel, m_spMapData->GetResource_Model(m_spCopy->m_iModel[0]));
	// A spawn tick of 0 draws at once; -1 (not placed) never.
	m_pCD->m_SpawnTick = 0;
	m_pCD->m_GameTick = 1;
	Render();
	EXPECT_EQ(m_Engine.m_lModels.size(), 1u);
	m_pCD->m_SpawnTick = -1;
	Render();
	EXPECT_TRUE(m_Engine.m_lModels.empty());
}

TEST(CharRenderWeights, TheCorpseFadeRisesOverTheLastFortyPercent)
{
	// A countdown of 1 s (20 ticks) ending at tick 120: u = 1 - (120 - tick) / 20.
	const struct
	{
		bool m_bDead;
		int m_Tick, m_End;
		fp32 m_cf;
	} lCases[] = {
		{true, 114, 120, 0.00390625f}, // u 0.7: (0.1 x 2.5)^4
		{true, 112, 120, 0.0f},        // u 0.6
		{true, 116, 120, 0.0625f},     // u 0.8: (0.2 x 2.5)^4
		{true, 120, 120, 1.0f},
		{true, 130, 120, 1.0f},        // stays faded until removed
		{false, 114, 120, 0.0f},
		{true, 114, 0, 0.0f},
	};
	for (const auto& c : lCases)
		EXPECT_NEAR(C::Render_CorpseFade(c.m_bDead, c.m_Tick, c.m_End, 1.0f), c.m_cf, 1e-7f) << c.m_Tick;
}

TEST(CharRenderWeights, DecalAndDropShadowByDistance)
{
	const struct
	{
		bool m_bPlayer, m_bCutscene, m_bDecals;
		fp32 m_d, m_D, m_S;
	} lCases[] = {
		{true, false, true, 200.0f, 1.0f, 0.0f},
		{true, false, true, 2000.0f, 1.0f, 0.0f},
		{false, false, true, 200.0f, 0.0f, 1.0f},
		{false, false, true, 650.0f, 0.0f, 0.5f},
		{false, false, true, 700.0f, 0.0f, 0.0f},
		{false, false, true, 900.0f, 0.0f, 0.0f},
		{false, true, true, 200.0f, 1.0f, 0.0f},
		{false, true, true, 225.0f, 0.5f, 0.5f},
		{false, true, true, 300.0f, 0.0f, 1.0f},
		{true, false, false, 200.0f, 0.0f, 1.0f}, // no decal container: the drop shadow
	};
	for (const auto& c : lCases)
	{
		fp32 D = -1.0f, S = -1.0f;
		C::Render_ShadowWeights(c.m_bPlayer, c.m_bCutscene, c.m_bDecals, c.m_d, D, S);
		EXPECT_NEAR(D, c.m_D, 1e-5f) << c.m_d;
		EXPECT_NEAR(S, c.m_S, 1e-5f) << c.m_d;
	}
}

TEST_F(CharRender, ACorpseIsDrawnFadedWithItsDropShadow)
{
	m_spCopy->m_ClientFlags |= C::CLIENTFLAGS_DEAD;
	m_pCD->m_GameTick = 114;
	m_pCD->m_CountdownEnd = 120;
	m_pCD->m_CountdownDuration = 1.0f;
	m_pCD->m_Fade = uint8(51); // fade alpha 0.8
	ViewAt(650.0f);
	Render();
	ASSERT_GE(m_Engine.m_lModels.size(), 1u);
	// Alpha (1 - 0.00390625) x 0.8 = 0.796875, 203 of 255.
	EXPECT_EQ(uint32(m_Engine.m_lModels[0].m_AnimState.m_Data[0]), 0xCBFFFFFFu);
	const auto lDrop = Marks(40.0f);
	ASSERT_EQ(lDrop.size(), 1u);
	// S 0.5: fade 1 - (1 - cf) x 0.5.
	EXPECT_NEAR(lDrop[0].m_Desc.m_SpawnTime, 1.0f - (1.0f - 0.00390625f) * 0.5f, 1e-6f);
	EXPECT_FLOAT_EQ(lDrop[0].m_Tolerance, 40.0f);
	EXPECT_EQ(lDrop[0].m_Pos.GetRow(0), CVec3Dfp32(1.0f, 0.0f, 0.0f)); // a level matrix
	// From 700 units on there is none.
	ViewAt(700.0f);
	Render();
	EXPECT_TRUE(Marks(40.0f).empty());
}

TEST_F(CharRender, TheLocalPlayerIsDrawnAtItsSecondPredictionWithoutInterpolation)
{
	m_spClient->m_iPlayerObj = COPY;
	m_pCD->m_iPlayer = int16(0);
	m_spCopy->m_LastPos.k[3][0] = -50.0f; // an interpolation would move it
	for (fp32 x : {10.0f, 20.0f})
	{
		CWObject_Client* pPred = m_pCD->CreateClientObject(m_spCopy, m_spClient);
		ASSERT_TRUE(pPred);
		pPred->m_LinkedPos = m_spCopy->m_LinkedPos;
		pPred->m_LinkedPos.k[3][0] = x;
		pPred->m_LastPos = m_spCopy->m_LastPos;
		CWO_Character_ClientData* pPCD = C::GetClientData(pPred);
		pPCD->m_PredictFlags |= 1;
		pPCD->m_FrameTime = 0.25f;
		pPCD->m_SpawnTick = 0;
		pPCD->m_GameTick = 101;
		pPCD->m_iPlayer = int16(0);
		GiveSkeleton(pPred);
	}
	m_spClient->m_RenderTime = 0.025f; // the client's fraction 0.5 would interpolate
	Render();
	ASSERT_GE(m_Engine.m_lModels.size(), 1u);
	EXPECT_FLOAT_EQ(m_Engine.m_lModels[0].m_Pos.k[3][0], 20.0f);
	// The drawn copy's clock is set for its own fraction.
	CWObject_Client* pDrawn = CWObject_Player::Player_GetLastValidPrediction(m_spCopy);
	ASSERT_TRUE(pDrawn);
	EXPECT_FLOAT_EQ(pDrawn->m_LinkedPos.k[3][0], 20.0f);
	CWO_Character_ClientData* pSecond = C::GetClientData(pDrawn);
	ASSERT_TRUE(pSecond);
	EXPECT_EQ(pSecond->m_GameTime, CFixedTime((fp32(pSecond->m_GameTick) + 0.25f) * 0.05f));
}

TEST_F(CharRender, AnotherCharacterIsInterpolatedByTheRenderFraction)
{
	m_spCopy->m_LastPos.k[3][0] = 0.0f;
	m_spCopy->m_LinkedPos.k[3][0] = 10.0f;
	m_spClient->m_RenderTime = 0.025f; // fraction 0.5
	m_spClient->m_TickLength = 0.05f;
	Render();
	ASSERT_GE(m_Engine.m_lModels.size(), 1u);
	EXPECT_NEAR(m_Engine.m_lModels[0].m_Pos.k[3][0], 5.0f, 1e-4f);
}

TEST_F(CharRender, TheFirstOnlyFlagDrawsTheBodyAlone)
{
	m_spCopy->m_iModel[1] = int16(m_liModels["ExtraPlain"]);
	ASSERT_GT(m_spCopy->m_iModel[1], 0);
	Render();
	ASSERT_EQ(m_Engine.m_lModels.size(), 2u);
	EXPECT_EQ(m_Engine.m_lModels[1].m_pModel, m_spMapData->GetResource_Model(m_spCopy->m_iModel[1]));
	m_pCD->m_RenderFirstOnly = uint8(1);
	Render();
	EXPECT_EQ(m_Engine.m_lModels.size(), 1u);
}

TEST_F(CharRender, AWidthOfTwelveGivesARingOfRadiusThirty)
{
	EXPECT_FLOAT_EQ(C::Render_TargetRingRadius(12), 30.0f);
	m_pCD->m_PhysWidth = uint8(12);
	m_pCD->m_CharFlags = m_pCD->m_CharFlags.Get() | uint32(C::CHARFLAGS_TARGETRING);
	m_pCD->m_TargetIndicatorOffset = CVec3Dfp32(0.0f, 0.0f, 2.0f);
	// No local player targets it: the ring shows the character's own indicator.
	m_pCD->m_IndicatorLevel = m_pCD->m_IndicatorLevelPrev = uint8(255);
	Render();
	const auto lRing = Marks(30.0f);
	ASSERT_EQ(lRing.size(), 1u);
	EXPECT_FLOAT_EQ(lRing[0].m_Tolerance, 16.0f);
	EXPECT_EQ(uint32(lRing[0].m_Desc.m_Color), 0xFFFF8040u);
	EXPECT_FLOAT_EQ(lRing[0].m_Pos.k[3][2], 2.0f);
	// Not in a nested view.
	m_Engine.m_VCDepth = 1;
	Render();
	EXPECT_TRUE(Marks(30.0f).empty());
}

TEST_F(CharRender, NothingIsDrawnInNoclipOrWhenHidden)
{
	m_spCopy->m_ClientFlags |= C::CLIENTFLAGS_NOCLIP;
	Render();
	EXPECT_TRUE(m_Engine.m_lModels.empty());
	m_spCopy->m_ClientFlags &= ~uint32(C::CLIENTFLAGS_NOCLIP);
	m_pCD->m_CharFlags = m_pCD->m_CharFlags.Get() | uint32(C::CHARFLAGS_NOTDRAWN);
	Render();
	EXPECT_TRUE(m_Engine.m_lModels.empty());
}
