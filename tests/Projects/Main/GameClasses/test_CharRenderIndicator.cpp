// Drawing a character's target ring with the player's target indicator, and its shadow
// decal on the recording engine with a shadow-decal container: the decal and
// drop-shadow weights as drawn, and the corpse-fade console line.
#include "CharClientTestSupport.h"

#include "TestEngine.h"
#include "XREngine_RenderTargets.h"
#include "XRLight.h"
#include "MRTC_ObjectManager.h"
#include "Raster/MTextureContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
typedef CWObject_Character C;

// A shadow-decal container that opens every decal and answers texture 77.
class CTestShadowDecals : public CTextureContainer_ShadowDecals
{
public:
	int m_nBegun = 0, m_nCasters = 0;
	int Shadow_Begin(const CMat4Dfp32&, fp32, int, int) override
	{
		m_nBegun++;
		return 1;
	}
	void Shadow_AddModel(CXR_Model*, const CMat4Dfp32&, const CXR_AnimStateRec*) override { m_nCasters++; }
	void Shadow_End(int) override {}
	int Shadow_GetTextureID(int) override { return 77; }
};

class CTestDecalEngine : public NTestSupport::CTestEngine
{
public:
	CTextureContainer_ShadowDecals* m_pDecals = nullptr;
	void* GetInterface(int _i) override { return (_i == XR_ENGINE_INTERFACE_SHADOWDECALS) ? m_pDecals : nullptr; }
};

class CharRenderIndicator : public NCharClientTest::CharClient
{
public:
	CTestDecalEngine m_Engine;
	NTestSupport::CTestViewContext m_VC;
	TPtr<CTestShadowDecals> m_spDecals;
	// The texture context the container registers with, for the test's length.
	TPtr<CReferenceCount> m_spPrevTC;
	TPtr<CTextureContext> m_spTC;
	enum
	{
		LOCAL = 9,
	};
	TPtr<CWObject_Client> m_spLocal;
	CWO_Character_ClientData* m_pLocalCD = nullptr;
	void SetUp() override
	{
		CharClient::SetUp();
		GiveSkeleton();
		m_spCopy->m_LinkedPos.Unit();
		m_spCopy->m_LastPos.Unit();
		m_spCopy->m_PhysAbsBoundBox = CBox3Dfp32(CVec3Dfp32(-16.0f, -16.0f, 0.0f), CVec3Dfp32(16.0f, 16.0f, 64.0f));
		m_pCD->m_SpawnTick = 0;
		m_pCD->m_GameTick = 100;
		m_pCD->m_iPlayer = int16(-1);
		// Another character is the local player.
		m_spLocal = NewCopy(LOCAL, "Character");
		m_spClient->m_iPlayerObj = LOCAL;
		m_pLocalCD = C::GetClientData(m_spLocal.Get());
		ASSERT_TRUE(m_pLocalCD);
		m_pLocalCD->m_iPlayer = int16(0);
		m_Engine.m_pVC = &m_VC;
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		m_spPrevTC = pObjMgr->GetRegisteredObject("SYSTEM.TEXTURECONTEXT");
		if (m_spPrevTC)
			pObjMgr->UnregisterObject(nullptr, "SYSTEM.TEXTURECONTEXT");
		m_spTC = new CTextureContext;
		m_spTC->Create(32, 0);
		pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spTC.Get()), "SYSTEM.TEXTURECONTEXT");
		m_spDecals = new CTestShadowDecals;
	}
	void TearDown() override
	{
		m_Engine.m_pDecals = nullptr;
		m_spDecals = nullptr;
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		if (pObjMgr->GetRegisteredObject("SYSTEM.TEXTURECONTEXT"))
			pObjMgr->UnregisterObject(nullptr, "SYSTEM.TEXTURECONTEXT");
		if (m_spPrevTC)
			pObjMgr->RegisterObject(m_spPrevTC, "SYSTEM.TEXTURECONTEXT");
		m_spTC = nullptr;
		m_spLocal = nullptr;
		CharClient::TearDown();
	}
	void Render()
	{
		m_Engine.m_lModels.clear();
		m_spClient->m_lMarks.clear();
		m_spCopy->m_pRTC->m_pfnOnClientRender(m_spCopy, m_spClient, &m_Engine);
	}
	void ViewAt(fp32 _d) { m_VC.m_Camera.k[3][0] = _d; }
	std::vector<NCharClientTest::CTestClient::CMark> Marks(fp32 _Size)
	{
		std::vector<NCharClientTest::CTestClient::CMark> l;
		for (const auto& m : m_spClient->m_lMarks)
			if (m.m_Desc.m_Size == _Size)
				l.push_back(m);
		return l;
	}
	void UseDecals()
	{
		m_Engine.m_pDecals = m_spDecals;
		// One light above the character.
		m_Engine.m_spWLS->AddDynamic(CXR_Light(CVec3Dfp32(0.0f, 0.0f, 200.0f), CVec3Dfp32(1.0f, 1.0f, 1.0f), 1000.0f, 0, 0));
	}
};
} // namespace

TEST_F(CharRenderIndicator, TheRingShowsTheLocalPlayersIndicatorAtItsFrame)
{
	m_pCD->m_PhysWidth = uint8(12);
	m_pCD->m_CharFlags = m_pCD->m_CharFlags.Get() | uint32(C::CHARFLAGS_TARGETRING);
	// The player's indicator went from level 200 to 194 and from phase 0.1 to 0.2
	// turns since the previous refresh; the frame is halfway.
	m_pLocalCD->m_IndicatorLevelPrev = uint8(200);
	m_pLocalCD->m_IndicatorLevel = uint8(194);
	m_pLocalCD->m_IndicatorPhasePrev = 0.1f;
	m_pLocalCD->m_IndicatorPhase = 0.2f;
	m_pLocalCD->m_FrameTime = 0.5f;
	const struct
	{
		int m_iTarget;  // the local player's target
		uint32 m_Color; // level 197 (0xC5) while it targets this one, else its own 0
		fp32 m_Turns;
	} lCases[] = {{COPY, 0xC5FF8040u, 0.15f}, {0, 0x00FF8040u, 0.0f}};
	for (const auto& c : lCases)
	{
		m_pLocalCD->m_iTarget = c.m_iTarget;
		m_pLocalCD->m_iCurTarget = c.m_iTarget;
		Render();
		const auto lRing = Marks(30.0f);
		ASSERT_EQ(lRing.size(), 1u) << c.m_iTarget;
		EXPECT_EQ(uint32(lRing[0].m_Desc.m_Color), c.m_Color) << c.m_iTarget;
		// Level and turned about the up axis by the phase.
		const CVec3Dfp32 X = lRing[0].m_Pos.GetRow(0);
		EXPECT_NEAR(X.k[0], std::cos(2.0f * 3.14159265f * c.m_Turns), 1e-5f) << c.m_iTarget;
		EXPECT_NEAR(std::fabs(X.k[1]), std::sin(2.0f * 3.14159265f * c.m_Turns), 1e-5f) << c.m_iTarget;
		EXPECT_NEAR(lRing[0].m_Pos.k[2][2], 1.0f, 1e-6f);
	}
	// At the refresh itself (frame 1) the current values.
	m_pLocalCD->m_iTarget = COPY;
	m_pLocalCD->m_FrameTime = 1.0f;
	Render();
	ASSERT_EQ(Marks(30.0f).size(), 1u);
	EXPECT_EQ(uint32(Marks(30.0f)[0].m_Desc.m_Color), 0xC2FF8040u);
}

TEST_F(CharRenderIndicator, TheIndicatorAfterTheTargetingRefreshes)
{
	// Two refreshes of the player's indicator on one target: 200 at the switch, then
	// 197; the phase grew by sin(0.025) x 200 / 255 and then by sin(0.025) x 197 / 255.
	m_pLocalCD->m_iCurTarget = COPY;
	m_pLocalCD->ClientRefresh_TargetIndicator(nullptr);
	m_pLocalCD->ClientRefresh_TargetIndicator(nullptr);
	fp32 Phase = -1.0f, Level = -1.0f;
	m_pLocalCD->m_FrameTime = 0.0f;
	C::Render_TargetIndicator(m_pLocalCD, Phase, Level);
	EXPECT_FLOAT_EQ(Level, 200.0f);
	EXPECT_NEAR(Phase, std::sin(0.025) * 200.0 / 255.0, 1e-6);
	m_pLocalCD->m_FrameTime = 1.0f;
	C::Render_TargetIndicator(m_pLocalCD, Phase, Level);
	EXPECT_FLOAT_EQ(Level, 197.0f);
	EXPECT_NEAR(Phase, std::sin(0.025) * (200.0 + 197.0) / 255.0, 1e-6);
	// A frame time that is not a number shows the current values; no client data none.
	m_pLocalCD->m_FrameTime = std::nanf("");
	C::Render_TargetIndicator(m_pLocalCD, Phase, Level);
	EXPECT_FLOAT_EQ(Level, 197.0f);
	C::Render_TargetIndicator(nullptr, Phase, Level);
	EXPECT_EQ(Level, 0.0f);
	EXPECT_EQ(Phase, 0.0f);
}

TEST_F(CharRenderIndicator, APlayerAlwaysGetsTheDecalAndNoDropShadow)
{
	UseDecals();
	m_pCD->m_iPlayer = int16(1);
	for (fp32 d : {200.0f, 650.0f, 2000.0f})
	{
		ViewAt(d);
		Render();
		const auto lDecal = Marks(72.0f);
		ASSERT_EQ(lDecal.size(), 1u) << d;
		EXPECT_EQ(lDecal[0].m_Desc.m_SurfaceParam[0], 77) << d;
		EXPECT_EQ(lDecal[0].m_Desc.m_Flags, 2) << d;
		EXPECT_FLOAT_EQ(lDecal[0].m_Tolerance, 72.0f);
		EXPECT_FLOAT_EQ(lDecal[0].m_Desc.m_SpawnTime, 0.0f) << d; // D = 1, full strength
		EXPECT_TRUE(Marks(40.0f).empty()) << d;
	}
	// Every entry of the render list casts.
	EXPECT_EQ(m_spDecals->m_nBegun, 3);
	EXPECT_EQ(m_spDecals->m_nCasters, 3);
}

TEST_F(CharRenderIndicator, ANonPlayerWhileTheLocalPlayerIsInACutscene)
{
	UseDecals();
	m_spLocal->m_ClientFlags |= C::CLIENTFLAGS_CUTSCENE;
	const struct
	{
		fp32 m_d, m_D, m_S;
	} lCases[] = {{200.0f, 1.0f, 0.0f}, {225.0f, 0.5f, 0.5f}, {300.0f, 0.0f, 1.0f}};
	for (const auto& c : lCases)
	{
		ViewAt(c.m_d);
		Render();
		const auto lDecal = Marks(72.0f), lDrop = Marks(40.0f);
		ASSERT_EQ(lDecal.size(), c.m_D > 0.0f ? 1u : 0u) << c.m_d;
		ASSERT_EQ(lDrop.size(), c.m_S > 0.0f ? 1u : 0u) << c.m_d;
		if (!lDecal.empty())
		{
			EXPECT_NEAR(lDecal[0].m_Desc.m_SpawnTime, 1.0f - c.m_D, 1e-5f) << c.m_d;
		}
		if (!lDrop.empty())
		{
			EXPECT_NEAR(lDrop[0].m_Desc.m_SpawnTime, 1.0f - c.m_S, 1e-5f) << c.m_d;
		}
	}
	// Without the cutscene a non-player has no decal at 200.
	m_spLocal->m_ClientFlags &= ~uint32(C::CLIENTFLAGS_CUTSCENE);
	ViewAt(200.0f);
	Render();
	EXPECT_TRUE(Marks(72.0f).empty());
	ASSERT_EQ(Marks(40.0f).size(), 1u);
	EXPECT_NEAR(Marks(40.0f)[0].m_Desc.m_SpawnTime, 0.0f, 1e-6f);
}

TEST_F(CharRenderIndicator, AFadingCorpseWritesItsFadeWhileItsDecalIsDrawn)
{
	UseDecals();
	m_pCD->m_iPlayer = int16(1);
	m_spCopy->m_ClientFlags |= C::CLIENTFLAGS_DEAD;
	m_pCD->m_GameTick = 114;
	m_pCD->m_CountdownEnd = 120;
	m_pCD->m_CountdownDuration = 1.0f; // 70 % through: cf = 0.00390625
	const auto lLines = ConsoleOf([&] { Render(); });
	const auto lDecal = Marks(72.0f);
	ASSERT_EQ(lDecal.size(), 1u);
	EXPECT_NEAR(lDecal[0].m_Desc.m_SpawnTime, 0.00390625f, 1e-7f); // 1 - (1 - cf) x 1
	ASSERT_EQ(lLines.size(), 1u);
	EXPECT_EQ(lLines[0], "CorpseFade = 0.003906");
	// Before 60 % of the countdown there is no fade and no line.
	m_pCD->m_GameTick = 105;
	EXPECT_TRUE(ConsoleOf([&] { Render(); }).empty());
	EXPECT_EQ(Marks(72.0f).size(), 1u);
	// Without a light there is no decal and no line.
	m_Engine.m_spWLS = new CXR_WorldLightState;
	m_pCD->m_GameTick = 114;
	EXPECT_TRUE(ConsoleOf([&] { Render(); }).empty());
	EXPECT_TRUE(Marks(72.0f).empty());
}
