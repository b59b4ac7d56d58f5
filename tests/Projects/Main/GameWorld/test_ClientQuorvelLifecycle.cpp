// The game client's creation, registry changes, refresh and adaptive music, on the
// fixture's client in game with the stand-in objects and a sound context that notes
// the dual-stream calls.
#include "ClientQuorvelSupport.h"

#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"

using namespace NQuorvelTest;

namespace
{
// Adds the recording sound context and the music helpers to the client fixture. SetUp makes the
// context but does not hand it to the client; a test that expects plays calls
// Sound_SetSoundContext itself, which lets one test show a request made with no context.
class QuorvelLifecycle : public QuorvelClientTest
{
public:
	TPtr<CMusicSC> m_spSC;

	void SetUp() override
	{
		QuorvelClientTest::SetUp();
		m_spSC = new CMusicSC;
	}
	void TearDown() override
	{
		// The client goes before the sound context it may have been given, and both go before the
		// base class takes down the surroundings the client was made in.
		m_spClient = nullptr;
		m_spSC = nullptr;
		QuorvelClientTest::TearDown();
	}
	// Writes all five names, creating the MUSIC directory on first use, then calls
	// OnRegistryChange. That call puts m_MusicMood back to 255, so the next refresh takes even an
	// unchanged mood as new and requests its pair.
	void SetMusic(const char* _pAmbient, const char* _pBattle)
	{
		CRegistry* pMusic = GameReg()->FindChild("MUSIC");
		if (!pMusic)
			pMusic = GameReg()->CreateDir("MUSIC");
		pMusic->SetKey("AMBIENT", CStr(_pAmbient));
		pMusic->SetKey("BATTLE", CStr(_pBattle));
		pMusic->SetKey("DEATH", CStr("die"));
		pMusic->SetKey("AMBIENT_LOWHEALTH", CStr("amblow"));
		pMusic->SetKey("BATTLE_LOWHEALTH", CStr("batlow"));
		m_spClient->OnRegistryChange();
	}
	// One refresh with the character answering _Mood; the mix afterwards.
	fp32 RefreshWithMood(uint8 _Mood)
	{
		CWObject_TestQuorvelStandIn::ms_Mood = _Mood;
		// The clock moves 0.05 s a call, and the tests expect the mix to move 0.025 with it, up or
		// down.
		m_spClient->m_Now += 0.05;
		m_spClient->Refresh();
		return m_spClient->m_MusicBattleMix;
	}
};
} // namespace

TEST_F(QuorvelLifecycle, WindowKeySetsOpenFlagAndInputBitAndTheWindowFollowsAtTheRefresh)
{
	SetGameKey("WINDOW", "Inventory");
	// The registry change sets the flag and the mode bit at once, while the window object is only
	// made or dropped by Refresh.
	EXPECT_EQ(m_spClient->m_bWindowOpen, 1);
	EXPECT_TRUE(m_spClient->GetMode() & 0x40);
	EXPECT_FALSE(m_spClient->m_spWindow);
	m_spClient->Refresh();
	ASSERT_TRUE(m_spClient->m_spWindow);
	EXPECT_TRUE(m_spClient->GetMode() & 0x40);

	SetGameKey("WINDOW", "");
	EXPECT_EQ(m_spClient->m_bWindowOpen, 0);
	EXPECT_FALSE(m_spClient->GetMode() & 0x40);
	EXPECT_TRUE(m_spClient->m_spWindow); // until the next refresh
	m_spClient->Refresh();
	EXPECT_FALSE(m_spClient->m_spWindow);
	EXPECT_FALSE(m_spClient->GetMode() & 0x40);
}

TEST_F(QuorvelLifecycle, EveryRegistryChangeResetsTheMoodAndReadsTheCameraTarget)
{
	m_spClient->m_MusicMood = 1;
	SetGameKey("FORCECAMERATARGET", "5");
	EXPECT_EQ(m_spClient->m_MusicMood, 255);
	EXPECT_EQ(m_spClient->m_ForceCameraTarget, 5);
	m_spClient->m_MusicMood = 2;
	m_spClient->OnRegistryChange(); // no MUSIC child either
	EXPECT_EQ(m_spClient->m_MusicMood, 255);
}

TEST_F(QuorvelLifecycle, AWindowOfAnotherClassIsReportedAtOpeningAndAtEveryRegistryChange)
{
	SetGameKey("WINDOW", "Plain");
	m_spClient->Refresh();
	ASSERT_TRUE(m_spClient->m_spWindow);
	EXPECT_TRUE(ConsoleSaid("(CWClient_Quorvel::SetInventoryWindow) Window was not an object of class CMWnd_ClientInfo"));
	m_spClient->OnRegistryChange();
	EXPECT_TRUE(ConsoleSaid("(CWClient_Quorvel::OnRegistryChange) Window was not an object of class CMWnd_ClientInfo"));
	EXPECT_TRUE(m_spClient->m_spWindow); // it stays in use
}

TEST_F(QuorvelLifecycle, TheGuiResolutionLaysOutTheWindowsAndAPartOfZeroKeepsItsDefault)
{
	EXPECT_EQ(m_spClient->m_GUIWidth, 800); // "800,600" of the fixture's GUI registry
	EXPECT_EQ(m_spClient->m_GUIHeight, 600);

	struct CCase
	{
		const char* m_pValue;
		int m_Width, m_Height;
	};
	// Both numbers take hexadecimal and octal, so 0x320 is 800 and 0200 is 128. A missing or
	// unreadable part counts as zero and falls back by itself: "800" keeps the height 480,
	// "abc,600" the width 640.
	const CCase lCases[] = {
		{"800,600", 800, 600}, {"800", 800, 480}, {"0x320,0200", 800, 128}, {"abc,600", 640, 600}, {"0,0", 640, 480},
	};
	for (const CCase& c : lCases)
	{
		// Each case needs a client of its own with m_spGui filled in before Create, after which
		// the size is read back.
		TPtr<CTestQuorvel> spClient = new CTestQuorvel;
		spClient->m_spGui = new CRegistry_Dynamic;
		spClient->m_spGui->CreateDir("GUI_SETTINGS")->AddKey("Resolution", CStr(c.m_pValue));
		spClient->Create(0, m_spReg, nullptr, m_spMapData, nullptr, 0);
		EXPECT_EQ(spClient->m_GUIWidth, c.m_Width) << c.m_pValue;
		EXPECT_EQ(spClient->m_GUIHeight, c.m_Height) << c.m_pValue;
	}
}

TEST_F(QuorvelLifecycle, AClientWithoutThePrimaryBitOpensNoWindowPlaysNoMusicAndSendsNo69)
{
	TPtr<CTestQuorvel> spMirror = NewClient(0);
	spMirror->Sound_SetSoundContext(m_spSC);
	spMirror->Registry_GetChild(0)->SetKey("WINDOW", CStr("Inventory"));
	spMirror->OnRegistryChange();
	EXPECT_TRUE(spMirror->GetMode() & 0x40);
	// With the clock moved 2 s on, the briefing lies 7 s back, far beyond the one second wait, so
	// the missing 69 comes from the missing primary bit.
	spMirror->m_BriefingTime = spMirror->m_Now - 5.0;
	spMirror->m_Now += 2.0;
	spMirror->Refresh();
	EXPECT_FALSE(spMirror->m_spWindow);
	EXPECT_FALSE(spMirror->GetMode() & 0x40); // no window is held
	EXPECT_TRUE(m_spSC->With("play").empty());
	EXPECT_EQ(CWObject_TestQuorvelStandIn::Count(0x106F), 0);
	const std::vector<CQueuedCmd> lCmds = spMirror->TakeCmds();
	int nLooks = 0, n69 = 0;
	for (const CQueuedCmd& c : lCmds)
	{
		nLooks += (c.m_Kind == 2) ? 1 : 0;
		n69 += (c.m_Kind == 0 && !c.m_Data.empty() && c.m_Data[0] == 69) ? 1 : 0;
	}
	EXPECT_EQ(nLooks, 1); // the look velocity is still stepped
	EXPECT_EQ(n69, 0);
}

TEST_F(QuorvelLifecycle, TheBriefingSends69OneSecondLater)
{
	// The refreshes fall 0.5 s and 1.1 s after the briefing, either side of the one second wait.
	// The queue is read after both, so a send at each would count as two.
	m_spClient->m_BriefingTime = m_spClient->m_Now;
	m_spClient->m_Now += 0.5;
	m_spClient->Refresh();
	m_spClient->m_Now += 0.6;
	m_spClient->Refresh();
	int n69 = 0;
	for (const CQueuedCmd& c : m_spClient->TakeCmds())
		n69 += (c.m_Kind == 0 && c.m_Data == std::vector<uint8> {69}) ? 1 : 0;
	EXPECT_EQ(n69, 1);
	EXPECT_EQ(m_spClient->m_BriefingTime, -1.0);
}

TEST_F(QuorvelLifecycle, AmbientAndBattleArePlayedOnceWhileTheMixRisesFallsAndRises)
{
	m_spClient->Sound_SetSoundContext(m_spSC);
	SetMusic("amb", "bat");
	EXPECT_FLOAT_EQ(RefreshWithMood(1), 0.025f);
	EXPECT_FLOAT_EQ(RefreshWithMood(1), 0.05f);
	EXPECT_FLOAT_EQ(RefreshWithMood(0), 0.025f);
	EXPECT_FLOAT_EQ(RefreshWithMood(1), 0.05f);
	// Moods 0 and 1 share the pair amb;bat, so going between them moves the mix without a new
	// play.
	EXPECT_EQ(m_spSC->With("play"), std::vector<std::string> {"play amb;bat"});
	EXPECT_FLOAT_EQ(m_spSC->m_LastMix, 0.05f);
	EXPECT_EQ(CWObject_TestQuorvelStandIn::Count(0x106F), 4);
}

TEST_F(QuorvelLifecycle, DeathPlaysTheDeathStreamTwiceOnceAndFreezesTheMix)
{
	m_spClient->Sound_SetSoundContext(m_spSC);
	SetMusic("amb", "bat");
	RefreshWithMood(1);
	RefreshWithMood(1);
	// The answer 4 becomes m_MusicMood 2. Both streams get the same name, and the mix stays at the
	// 0.05 that two battle refreshes built up.
	EXPECT_FLOAT_EQ(RefreshWithMood(4), 0.05f);
	EXPECT_FLOAT_EQ(RefreshWithMood(4), 0.05f);
	EXPECT_EQ(m_spSC->With("play"), (std::vector<std::string> {"play amb;bat", "play die;die"}));
	EXPECT_EQ(m_spClient->m_MusicMood, 2);
}

TEST_F(QuorvelLifecycle, LowHealthPlaysItsPairAndItsTwoMoodsMoveTheMix)
{
	m_spClient->Sound_SetSoundContext(m_spSC);
	SetMusic("amb", "bat");
	// The answers 3 and 2 both end as m_MusicMood 3, so the pair is played once and only the
	// direction of the mix differs.
	EXPECT_FLOAT_EQ(RefreshWithMood(3), 0.025f); // low-health battle: up
	EXPECT_FLOAT_EQ(RefreshWithMood(3), 0.05f);
	EXPECT_FLOAT_EQ(RefreshWithMood(2), 0.025f); // low-health ambient: down
	EXPECT_EQ(m_spClient->m_MusicMood, 3);
	EXPECT_EQ(m_spSC->With("play"), std::vector<std::string> {"play amblow;batlow"});
}

TEST_F(QuorvelLifecycle, AMusicChangeInBattlePlaysTheNewPairAtTheNextRefresh)
{
	m_spClient->Sound_SetSoundContext(m_spSC);
	SetMusic("amb", "bat");
	RefreshWithMood(1);
	SetMusic("amb2", "bat");
	// The answer is still 1, but SetMusic has reset the mood to 255, so this refresh requests the
	// new pair.
	RefreshWithMood(1);
	EXPECT_EQ(m_spSC->With("play"), (std::vector<std::string> {"play amb;bat", "play amb2;bat"}));
}

TEST_F(QuorvelLifecycle, ARequestWaitsForASoundContext)
{
	SetMusic("amb", "bat");
	RefreshWithMood(1);
	EXPECT_EQ(std::string(m_spClient->m_PendingMusic.Str()), "amb;bat");
	EXPECT_FLOAT_EQ(m_spClient->m_MusicBattleMix, 0.025f); // the mix is still computed
	// The name stays in m_PendingMusic until a refresh finds a sound context, and the play then
	// empties it.
	m_spClient->Sound_SetSoundContext(m_spSC);
	RefreshWithMood(1);
	EXPECT_EQ(m_spSC->With("play"), std::vector<std::string> {"play amb;bat"});
	EXPECT_EQ(m_spClient->m_PendingMusic.Len(), 0);
}

TEST_F(QuorvelLifecycle, WorldCloseAndInitDropTheMessageWindowButKeepTheGuiWindow)
{
	SetGameKey("WINDOW", "Inventory");
	m_spClient->Refresh();
	m_spClient->OpenMessageWindow("hello", 0, 0.0f);
	ASSERT_TRUE(m_spClient->m_spMessageWindow);
	m_spClient->World_Close();
	EXPECT_TRUE(ConsoleSaid("World Close"));
	EXPECT_FALSE(m_spClient->m_spMessageWindow);
	EXPECT_EQ(m_spClient->m_bWindowOpen, 0);
	EXPECT_TRUE(m_spClient->m_spWindow);
}

TEST_F(QuorvelLifecycle, TheMenuIsRefusedWhileAWindowIsOpenOrOnTheCampaign)
{
	m_spClient->m_Mode |= CWorld_Client::MODE_NOQUERYPAUSE;
	EXPECT_EQ(m_spClient->Game_QueryPause(), 0);
	m_spClient->m_Mode &= ~CWorld_Client::MODE_NOQUERYPAUSE;
	CWObject_TestQuorvelStandIn::ms_lAnswers[134] = 0;
	EXPECT_EQ(m_spClient->Game_QueryPause(), 1);
	m_spClient->m_bWindowOpen = 1;
	EXPECT_EQ(m_spClient->Game_QueryPause(), 0);
	m_spClient->m_bWindowOpen = 0;
	m_spClient->m_WorldName = "Campaign";
	// The pause check refuses this mixed-case name although Client_IsCampaignMap does not take it
	// for the campaign.
	EXPECT_EQ(m_spClient->Game_QueryPause(), 0);
	EXPECT_FALSE(m_spClient->Client_IsCampaignMap()); // that query is case-sensitive
	m_spClient->m_WorldName = "CAMPAIGN";
	EXPECT_TRUE(m_spClient->Client_IsCampaignMap());
}

TEST_F(QuorvelLifecycle, WithoutAPlayerObjectOnlyACameraTargetMakesTheClientReady)
{
	EXPECT_TRUE(m_spClient->Client_IsReady());
	m_spClient->m_iPlayerObj = 7; // no copy there
	EXPECT_FALSE(m_spClient->Client_IsReady());
	m_spClient->m_ForceCameraTarget = 2;
	EXPECT_TRUE(m_spClient->Client_IsReady());
}

TEST_F(QuorvelLifecycle, TheScreenEffectKeysGoWithTheClient)
{
	CRegistry* pOpt = m_spClient->GetUserRegistry();
	m_spClient->Glow_SetMode(2);
	m_spClient->Overlay_SetColor(1, 2, 3);
	m_spClient->Overlay_SetMode(1);
	m_spClient->Glow_SetLevel(0.5f);
	for (const char* pKey : {"GLOW_MODE", "GLOW_LEVEL", "OVERLAY_MODE", "OVERLAY_RED", "OVERLAY_GREEN", "OVERLAY_BLUE"})
		EXPECT_TRUE(pOpt->FindChild(pKey)) << pKey;
	// This reference keeps the registry alive past the client, so the keys can be looked up after
	// it is gone.
	spCRegistry spOpt = pOpt;
	m_spClient = nullptr;
	for (const char* pKey : {"GLOW_MODE", "GLOW_LEVEL", "OVERLAY_MODE", "OVERLAY_RED", "OVERLAY_GREEN", "OVERLAY_BLUE"})
		EXPECT_FALSE(spOpt->FindChild(pKey)) << pKey;
}

TEST_F(QuorvelLifecycle, TheClassIsMadeByName)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CWClient_Quorvel");
	(void)0;
	// The name lookup gives a plain reference-counted object, so the cast is what proves the
	// class, and it fails on null as well.
	EXPECT_TRUE(dynamic_cast<CWClient_Quorvel*>(spObj.Get()));
}
