// The water ring of a wading character: its stored records, the surface search, the
// ripples and splashes of the client refresh, and the one draw of the disc model.
#include "CharClientTestSupport.h"

#include "TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
typedef CWObject_Character C;
typedef CWaterEffectManager W;

class WaterEffects : public NCharClientTest::CharClient
{
public:
	void SetUp() override
	{
		CharClient::SetUp();
		m_pCD->m_PhysHeight = uint8(32);
		m_spCopy->m_LinkedPos.Unit();
		m_spClient->m_WaterZ = 20.0f; // knee-deep for a body 2 x 32 tall
	}
	void Refresh(int _n)
	{
		for (int i = 0; i < _n; i++)
			C::OnClientRefresh_WaterEffect(m_spCopy, m_spClient);
	}
	W& Ring() { return m_pCD->m_WaterEffects; }
	const W::CRecord& Newest(int _i = 0) { return Ring().m_lRecords[Ring().GetSlot(_i)]; }
};
} // namespace

TEST(WaterRing, TheTwentyFirstRecordOverwritesTheOldest)
{
	W Ring;
	EXPECT_EQ(Ring.m_iHead, 255);
	for (int i = 0; i < 21; i++)
		Ring.Add(CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(1.0f, 0.0f, 0.0f), 0.5f, W::KIND_RIPPLE, fp32(i));
	EXPECT_EQ(Ring.m_nCount, 20);
	EXPECT_EQ(Ring.GetNumInstances(), 20);
	EXPECT_EQ(Ring.m_iHead, 0); // the first went to slot 0, the 21st over it
	EXPECT_EQ(Ring.m_lRecords[0].m_Time, 20.0f);
	EXPECT_EQ(Ring.m_lRecords[Ring.GetSlot(19)].m_Time, 1.0f);
	EXPECT_EQ(Ring.GetSlot(20), -1);
	CMultiModelInstanceParams Params;
	EXPECT_FALSE(Ring.GetInstanceParams(20, 0.0f, Params));
}

TEST(WaterRing, PositionsAreStoredAtTheLimitsAndClampedBeyond)
{
	// x at +60000: 1.0 x 2^32 stored as the largest 32-bit value; y at -60000: 0; z at
	// +2000: 65535; heading 0 half turns: 0.5 x 255 = 127; ripple with strength 1:
	// 0x40 | 63; time 2.5 = 0x40200000.
	const uint8 Golden[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x7F, 0x7F,
		0x00, 0x00, 0x20, 0x40};
	const CVec3Dfp32 lPos[2] = {CVec3Dfp32(60000.0f, -60000.0f, 2000.0f), CVec3Dfp32(70000.0f, -1e7f, 5000.0f)};
	for (const CVec3Dfp32& Pos : lPos)
	{
		W Ring;
		Ring.Add(Pos, CVec3Dfp32(1.0f, 0.0f, 0.0f), 1.0f, W::KIND_RIPPLE, 2.5f);
		uint8 Bytes[16];
		Ring.GetRecordBytes(0, Bytes);
		EXPECT_EQ(0, memcmp(Bytes, Golden, 16)) << Pos.k[0];
		const CVec3Dfp32 Back = W::DecodePosition(Ring.m_lRecords[0]);
		EXPECT_NEAR(Back.k[0], 60000.0f, 0.01f);
		EXPECT_NEAR(Back.k[1], -60000.0f, 0.01f);
		EXPECT_NEAR(Back.k[2], 2000.0f, 0.01f);
	}
	// The origin: 0.5 x 2^32 and 0.5 x 65535 truncated; a position that is not finite
	// is stored there too.
	const uint8 Origin[10] = {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x7F};
	for (fp32 v : {0.0f, NAN})
	{
		W Ring;
		Ring.Add(CVec3Dfp32(v, v, v), CVec3Dfp32(1.0f, 0.0f, 0.0f), 1.0f, W::KIND_RIPPLE, 0.0f);
		uint8 Bytes[16];
		Ring.GetRecordBytes(0, Bytes);
		EXPECT_EQ(0, memcmp(Bytes, Origin, 10));
	}
}

TEST(WaterRing, AnInstanceGivesItsAlphaAgeAndHeading)
{
	W Ring;
	Ring.Add(CVec3Dfp32(100.0f, 200.0f, 30.0f), CVec3Dfp32(0.0f, 3.0f, 0.0f), 0.3f, W::KIND_RIPPLE, 1.0f);
	CMultiModelInstanceParams Params;
	CMat4Dfp32 Mat;
	ASSERT_TRUE(Ring.GetInstance(0, 1.75f, Params, Mat));
	// Strength 0.3: round(0.65 x 63) = 41, decoded 2 x (41 / 63 - 0.5) = 0.3016, alpha 76.
	EXPECT_EQ(Params.m_Color, 0x4CFFFFFFu);
	EXPECT_FLOAT_EQ(Params.m_Age, 0.75f);
	ASSERT_TRUE(Ring.GetInstanceParams(0, 1.75f, Params));
	EXPECT_EQ(Params.m_Color, 0x4C000000u);
	EXPECT_NEAR(Mat.k[0][0], 0.0f, 0.01f);
	EXPECT_NEAR(Mat.k[0][1], 1.0f, 0.01f);
	EXPECT_NEAR(Mat.k[2][2], 1.0f, 1e-5f);
	EXPECT_NEAR(Mat.k[3][0], 100.0f, 0.01f);
	EXPECT_NEAR(Mat.k[3][1], 200.0f, 0.01f);
	EXPECT_NEAR(Mat.k[3][2], 30.0f, 0.1f);
}

TEST_F(WaterEffects, TheSurfaceIsFoundWithinEightUnits)
{
	CVec3Dfp32 Out;
	EXPECT_EQ(C::FindWaterLevel(CVec3Dfp32(0.0f, 0.0f, 100.0f), CVec3Dfp32(0.0f, 0.0f, -100.0f), m_spClient, Out), 0);
	EXPECT_LE(Out.k[2], 20.0f);
	EXPECT_GE(Out.k[2], 12.0f);
	// Dry: the start's flags; starting in the water: 0x20.
	EXPECT_EQ(C::FindWaterLevel(CVec3Dfp32(0.0f, 0.0f, 100.0f), CVec3Dfp32(0.0f, 0.0f, 50.0f), m_spClient, Out), 0x100);
	EXPECT_EQ(C::FindWaterLevel(CVec3Dfp32(0.0f, 0.0f, 10.0f), CVec3Dfp32(0.0f, 0.0f, 50.0f), m_spClient, Out), 0x20);
}

TEST_F(WaterEffects, AnEndPointThatIsNotFiniteStopsAfterSixteenHalvings)
{
	CVec3Dfp32 Out;
	m_spClient->m_nMediumCalls = 0;
	EXPECT_EQ(C::FindWaterLevel(CVec3Dfp32(0.0f, 0.0f, 100.0f), CVec3Dfp32(0.0f, 0.0f, -INFINITY), m_spClient, Out), 0);
	EXPECT_EQ(m_spClient->m_nMediumCalls, 1 + C::WATER_MAXREFINE);
	EXPECT_TRUE(Out.k[2] < 20.0f);
}

TEST_F(WaterEffects, StandingKneeDeepLeavesARippleEverySecondRefresh)
{
	Refresh(1);
	EXPECT_EQ(Ring().m_nCount, 0);
	Refresh(1);
	ASSERT_EQ(Ring().m_nCount, 1);
	EXPECT_EQ(W::DecodeKind(Newest()), W::KIND_RIPPLE);
	EXPECT_NEAR(W::DecodeStrength(Newest()), 0.3f, 0.01f);
	EXPECT_NEAR(W::DecodePosition(Newest()).k[2], 16.0f, 4.01f);
	Refresh(2);
	EXPECT_EQ(Ring().m_nCount, 2);
	// A dead character leaves nothing.
	m_spCopy->m_ClientFlags |= C::CLIENTFLAGS_DEAD;
	Refresh(4);
	EXPECT_EQ(Ring().m_nCount, 2);
}

TEST_F(WaterEffects, FallingInSplashesOnceThenStandingRipples)
{
	m_spClient->m_WaterZ = -1000.0f; // dry first: the timer goes below 0
	Refresh(1);
	m_spClient->m_WaterZ = 20.0f;
	m_spCopy->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, -0.6f);
	Refresh(1);
	ASSERT_EQ(Ring().m_nCount, 1);
	EXPECT_EQ(W::DecodeKind(Newest()), W::KIND_SPLASH);
	EXPECT_NEAR(W::DecodeStrength(Newest()), 1.0f, 1e-6f);
	m_spCopy->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	Refresh(4);
	ASSERT_EQ(Ring().m_nCount, 3);
	EXPECT_EQ(W::DecodeKind(Newest(0)), W::KIND_RIPPLE);
	EXPECT_EQ(W::DecodeKind(Newest(1)), W::KIND_RIPPLE);
	// Wading at speed 1 along y: strength 0.5 + 0.3, heading along the motion.
	m_spCopy->m_PhysVelocity = CVec3Dfp32(0.0f, 1.0f, 0.0f);
	Refresh(2);
	EXPECT_NEAR(W::DecodeStrength(Newest()), 0.8f, 0.02f);
	EXPECT_NEAR(W::DecodeDirection(Newest()).k[1], 1.0f, 0.01f);
}

TEST_F(WaterEffects, TheDiscIsDrawnOnceWithTheRingAsItsSource)
{
	NTestSupport::CTestEngine Engine;
	C::RenderWaterEffects(m_spCopy, m_spClient, 1.0f, &Engine);
	EXPECT_TRUE(Engine.m_lModels.empty()); // nothing without records
	for (int i = 0; i < 3; i++)
		Ring().Add(CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(1.0f, 0.0f, 0.0f), 0.5f, W::KIND_RIPPLE, 0.5f);
	C::RenderWaterEffects(m_spCopy, m_spClient, 1.0f, &Engine);
	const int iDisc = m_liModels["Disc2"];
	ASSERT_GT(iDisc, 0);
	ASSERT_EQ(Engine.m_lModels.size(), 1u);
	EXPECT_EQ(Engine.m_lModels[0].m_pModel, m_spMapData->GetResource_Model(iDisc));
	EXPECT_EQ(Engine.m_lModels[0].m_AnimState.m_pContext, static_cast<CMultiModelInstance*>(&Ring()));
	EXPECT_FLOAT_EQ(Engine.m_lModels[0].m_AnimState.m_AnimTime0, 1.0f);
}

// Each splash record draws the two splash particle models at its place with its age;
// ripples draw none of them.
TEST_F(WaterEffects, ASplashDrawsBothSplashModelsAtItsPlaceWithItsAge)
{
	const char* const lpSplash[2] = {
		"Particles:MP=300,SU=dp1a,CO=0x40D0E0F0,TS=6,DU=2,DUN=2,FI=0.1,VE=12,VEN=4,LO=0 0 -7,AX=0 0 -3,OF=10,OFN=2,"
		"SZ0=2,SZ1=5,SZ2=2,SZ3=4,RT0=-2,RT1=2,RT2=-2,RT3=2,SPB=0.05,OFB=0.15,PP=4,ES=0.5,LS=99,FL=nh+asq",
		"Particles:MP=300,SU=dp1a,CO=0x40D0E0F0,TS=6,TO=-0.15,DU=2,DUN=2,FI=0.1,VE=10,VEN=4,LO=0 0 -11,AX=0 0 -2,"
		"OF=15,OFN=10,SZ0=2,SZ1=5,SZ2=2,SZ3=4,RT0=-2,RT1=2,RT2=-2,RT3=2,SPB=0.1,OFB=0.22,PP=4,ES=0.5,LS=99,FL=nh+asq"};
	CXR_Model* lpModels[2];
	for (int m = 0; m < 2; m++)
	{
		const int iModel = m_spMapData->GetResourceIndex_Model(lpSplash[m]);
		ASSERT_GT(iModel, 0);
		lpModels[m] = m_spMapData->GetResource_Model(iModel);
		ASSERT_TRUE(lpModels[m]);
	}
	Ring().Add(CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(1.0f, 0.0f, 0.0f), 0.5f, W::KIND_RIPPLE, 0.5f);
	Ring().Add(CVec3Dfp32(100.0f, 200.0f, 30.0f), CVec3Dfp32(0.0f, 1.0f, 0.0f), 1.0f, W::KIND_SPLASH, 0.5f);
	NTestSupport::CTestEngine Engine;
	C::RenderWaterEffects(m_spCopy, m_spClient, 1.75f, &Engine);
	CMultiModelInstanceParams Params;
	CMat4Dfp32 Mat;
	ASSERT_TRUE(Ring().GetInstance(0, 1.75f, Params, Mat)); // the newest: the splash
	// The two splash models, then the disc.
	ASSERT_EQ(Engine.m_lModels.size(), 3u);
	for (int m = 0; m < 2; m++)
	{
		SCOPED_TRACE(m);
		EXPECT_EQ(Engine.m_lModels[size_t(m)].m_pModel, lpModels[m]);
		EXPECT_FLOAT_EQ(Engine.m_lModels[size_t(m)].m_AnimState.m_AnimTime0, Params.m_Age);
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 4; c++)
				EXPECT_FLOAT_EQ(Engine.m_lModels[size_t(m)].m_Pos.k[r][c], Mat.k[r][c]);
	}
	EXPECT_NEAR(Engine.m_lModels[0].m_Pos.k[3][0], 100.0f, 0.01f);
	EXPECT_GT(Params.m_Age, 0.0f);
}

TEST_F(WaterEffects, APlayersCharacterUpdatesTheClientsSoundVolumesAfterTheWater)
{
	// Once per client refresh of a player's character; other characters leave them.
	TPtr<CWObject_Client> spOther = NewCopy(5, "Character");
	const struct
	{
		CWObject_Client* m_pCopy;
		int m_nUpdates;
	} lCases[] = {{m_spCopy, 1}, {spOther, 0}};
	for (const auto& Case : lCases)
	{
		m_spClient->m_nVolumeUpdates = 0;
		C::Char_TrueClientRefresh(Case.m_pCopy, m_spClient, C::GetClientData(Case.m_pCopy));
		EXPECT_EQ(m_spClient->m_nVolumeUpdates, Case.m_nUpdates) << Case.m_pCopy->m_iObject;
	}
}
