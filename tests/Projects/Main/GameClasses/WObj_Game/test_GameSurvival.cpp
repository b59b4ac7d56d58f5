// The survival mode: the kill count and the one update that brings it to the clients,
// the client's kill query, the end window, the restart, the music key, world start
// and the short corpses of its characters.
#include "WObj_Game/WObj_GameSurvival.h"
#include "WObj_Game/WObj_GameArena.h"

#include "GameModeTestSupport.h"
#include "WorldDoubles.h"

#include "WClass.h"
#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "MRTC_ObjectManager.h"
#include "Mrtc.h"

#include <gtest/gtest.h>

using NGameModeTest::ModeWorld;
typedef CWObject_Quorvel::CClientData CGameCD;

namespace
{
class GameSurvival : public ModeWorld
{
public:
	CWObject_QuorvelSurvival* m_pSurvival = nullptr;
	void SetUp() override
	{
		ModeWorld::SetUp();
		m_pSurvival = Create<CWObject_QuorvelSurvival>("QuorvelSurvival");
		ASSERT_TRUE(m_pSurvival);
	}
	int DirtyCount()
	{
		int n = 0;
		for (const auto& Dirty : m_spGame->m_lDirty)
			n += (Dirty.first == m_pGame->m_iObject) ? 1 : 0;
		return n;
	}
};

MRTC_RuntimeClass_WObject* Record(const char* _pName)
{
	return MRTC_RuntimeClass_WObject::FromRuntimeClass(MRTC_GetObjectManager()->GetClassRegistry()->GetRuntimeClass(_pName));
}
} // namespace

TEST_F(GameSurvival, TwoKillsInOneTickReachTheClientsInOneUpdate)
{
	EXPECT_EQ(m_pGame->m_iAnim1, 3);
	m_spGame->m_lDirty.clear();
	// Two enemies and the player die within one tick; only the enemies count.
	EXPECT_EQ(Send(OBJMSG_QSURVIVAL_CHARDIED), 1);
	EXPECT_EQ(Send(OBJMSG_QSURVIVAL_PLAYERDIED), 1);
	EXPECT_EQ(Send(OBJMSG_QSURVIVAL_CHARDIED), 1);
	EXPECT_EQ(m_pSurvival->m_Kills, 2);
	EXPECT_EQ(DirtyCount(), 0);
	Tick();
	ASSERT_EQ(DirtyCount(), 1);
	// Every field and every client-data group go out.
	EXPECT_EQ(uint32(m_spGame->m_lDirty.back().second), 0xFFFFu | (uint32(CGameCD::FULLMASK) << 16));
	EXPECT_EQ(m_pSurvival->m_TicksSurvived, 1u);
	// The survival game is on from the first refresh, without the level start.
	EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_GAMEON);
	for (const std::string& s : m_spGame->m_lConsoleTexts)
		EXPECT_EQ(s.find("OnLevelStart"), std::string::npos) << s;

	// The client copy unpacks the fade group with the count and answers 330 through
	// the class record of the mode.
	CGameCD* pCD = CWObject_Quorvel::GetClientData(m_pGame);
	uint8 Buf[64];
	CAutoVarCursor Out(Buf, Buf + sizeof(Buf));
	pCD->AutoVar_Pack(CGameCD::GROUP_FADE, Out, nullptr);
	TPtr<NWorldTest::CTestWorldClient> spClient = new NWorldTest::CTestWorldClient;
	CWObject_Client* pCopy = spClient->Object_Get(1);
	CAutoVarCursor In(Buf, Out.m_pPos);
	CWObject_Quorvel::GetClientData(pCopy)->AutoVar_Unpack(In, nullptr);
	MRTC_RuntimeClass_WObject* pRec = Record("CWObject_QuorvelSurvival");
	ASSERT_TRUE(pRec);
	EXPECT_EQ(pRec->m_pfnOnClientMessage(pCopy, spClient, CWObject_Message(OBJMSG_QSURVIVAL_GETKILLS)), 2);
	// Other client messages are the base's: the game state.
	pCopy->m_iAnim0 = QGAME_STATE_GAMEON;
	EXPECT_EQ(pRec->m_pfnOnClientMessage(pCopy, spClient, CWObject_Message(OBJMSG_QGAME_GETGAMESTATE)), 3);

	// No new kill, no new update; the player's death changes nothing either.
	EXPECT_EQ(Send(OBJMSG_QSURVIVAL_PLAYERDIED), 1);
	Tick();
	EXPECT_EQ(DirtyCount(), 1);
	EXPECT_EQ(m_pSurvival->m_Kills, 2);
	EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_GAMEON);
}

TEST_F(GameSurvival, MessagesOfTheMode)
{
	const struct
	{
		int m_Msg;
		mint m_Answer;
	} lCases[] = {
		{OBJMSG_QSURVIVAL_NOTPASSEDON, 0},
		{OBJMSG_QSURVIVAL_SHORTCORPSES, 1},
		{OBJMSG_QSURVIVAL_PLAYERDIED, 1},
		{OBJMSG_QGAME_GETMINCLEARANCE, 0}, // the base's
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(Send(Case.m_Msg), Case.m_Answer) << Case.m_Msg;
	EXPECT_EQ(m_pSurvival->m_Kills, 0);
}

TEST_F(GameSurvival, EndWindowCarriesTheDecimalCount)
{
	// The level names the menu: a quote in it stays inside the one argument.
	spCRegistry spKey = new CRegistry_Dynamic;
	spKey->SetThisKey("ENDMENU", "SurvEnd\"x");
	m_pGame->OnEvalKey(spKey);
	const struct
	{
		int m_nKills;
		const char* m_pExpected;
	} lCases[] = {
		{0, "menu SurvEnd\"x,TEXTWINDOW:\xA7LSTD_SURVIVALKILLS\xA7p00\xA7pq"},
		{12, "menu SurvEnd\"x,TEXTWINDOW:\xA7LSTD_SURVIVALKILLS\xA7p012\xA7pq"},
	};
	for (const auto& Case : lCases)
	{
		m_spRec->m_lRun.clear();
		m_pSurvival->m_Kills = Case.m_nKills;
		EXPECT_EQ(Send(OBJMSG_QGAME_OPENENDMENU), 0);
		EXPECT_EQ(m_spRec->m_lRun, std::vector<std::string>{Case.m_pExpected}) << Case.m_nKills;
	}
}

TEST_F(GameSurvival, RestartResetsAndReloadsOnlyWhenAsked)
{
	S()->AddClient(S()->Player_Create());
	const struct
	{
		const char* m_pOverride; // null: no key
		const char* m_pFolder;
		std::vector<std::pair<std::string, int>> m_lChanges;
	} lCases[] = {
		{nullptr, "", {}},
		{"MAP_RESTARTED", "", {}},
		{"restart_current", "", {{"Arena01.xw", 6}}},
		{"RESTART_CURRENT", "Survival\\", {{"Survival\\Arena01.xw", 22}}},
	};
	for (const auto& Case : lCases)
	{
		CRegistry* pServer = S()->Registry_GetServer();
		pServer->DeleteKey("GAMESTART_MAP_OVERRIDE");
		if (Case.m_pOverride)
			pServer->SetKey("GAMESTART_MAP_OVERRIDE", Case.m_pOverride);
		m_spWData->SetWorldFolder(Case.m_pFolder);
		S()->m_WorldName = "Arena01";
		m_spGame->m_lChanges.clear();
		m_spRec->m_lRun.clear();
		S()->Registry_GetClientNetReg(0, 0)->SetKeyi("CHEATS", 1);
		m_pGame->SetGameState(QGAME_STATE_GAMEON);
		m_pGame->m_iAnim1 = 0;

		EXPECT_EQ(Send(OBJMSG_QSURVIVAL_RESTART), 1);
		const std::string Name = Case.m_pOverride ? Case.m_pOverride : "(none)";
		EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_INITIAL) << Name;
		EXPECT_EQ(m_pGame->m_iAnim1, 3) << Name;
		EXPECT_EQ(S()->Registry_GetClientNetReg(0, 0)->GetValuei("CHEATS", 9), 0) << Name;
		std::vector<std::string> PicMips;
		for (int i = 0; i < 8; i++)
			PicMips.push_back("picmip " + std::to_string(i) + ",1");
		EXPECT_EQ(m_spRec->m_lRun, PicMips) << Name;
		EXPECT_EQ(m_spGame->m_lChanges, Case.m_lChanges) << Name;
	}
}

TEST_F(GameSurvival, CreationClearsScoresAndProgress)
{
	GameReg()->SetKey("SurvivalScores", "5");
	GameReg()->SetKey("MAIN_GAME", "x");
	GameReg()->SetKey("OTHER", "kept");
	ASSERT_TRUE(Create<CWObject_QuorvelSurvival>("QuorvelSurvival"));
	EXPECT_FALSE(GameReg()->FindChild("SurvivalScores"));
	EXPECT_FALSE(GameReg()->FindChild("MAIN_GAME"));
	EXPECT_STREQ(GameReg()->GetValue("OTHER").Str(), "kept");
	// A server without a game registry still gets its mode.
	m_spGame->m_bNoGameReg = true;
	EXPECT_TRUE(Create<CWObject_QuorvelSurvival>("QuorvelSurvival"));
	m_spGame->m_bNoGameReg = false;
}

TEST_F(GameSurvival, WorldStartSetsMusicTeamsAndTheClientsModel)
{
	// Without client 0 there is no registry for the music.
	EXPECT_EQ(Send(OBJMSG_QGAME_INITWORLD), 1);
	EXPECT_TRUE(m_Con.Has("ERROR: (CWObject_QuorvelGame::SetMusicKey) No client reg found"));

	S()->AddClient(S()->Player_Create());
	CRegistry* pReg0 = S()->Registry_GetClientNetReg(0, 0);
	pReg0->SetKey("MUSIC", "old");
	pReg0->FindChild("MUSIC")->SetKey("STALE", "1");
	ClientVar(0)->SetKey("MODEL", "Probe");
	ClientVar(0)->SetKeyi("SURVIVALTYPE", 4);
	spCRegistry spTeams = new CRegistry_Dynamic;
	spTeams->SetThisKey("DEFAULTTEAMS", "SrvProbe;SrvProbe");
	m_pGame->OnEvalKey(spTeams);
	m_pSurvival->m_Kills = 5;
	m_pSurvival->m_TicksSurvived = 9;
	CWObject_SrvProbe::ms_lEvents.clear();

	EXPECT_EQ(Send(OBJMSG_QGAME_INITWORLD), 1);
	const CRegistry* pMusic = pReg0->FindChild("MUSIC");
	ASSERT_TRUE(pMusic);
	EXPECT_STREQ(pMusic->GetThisValue().Str(), "");
	const char* const lExpected[][2] = {{"AMBIENT", "Survival_bat1"}, {"BATTLE", "Survival_bat1"},
		{"AMBIENT_LOWHEALTH", "generic_battle_lh"}, {"BATTLE_LOWHEALTH", "generic_battle_lh"},
		{"DEATH", "generic_death_track"}};
	ASSERT_EQ(pMusic->GetNumChildren(), 5);
	for (int i = 0; i < 5; i++)
	{
		EXPECT_STREQ(pMusic->GetChild(i)->GetThisName().Str(), lExpected[i][0]);
		EXPECT_STREQ(pMusic->GetChild(i)->GetThisValue().Str(), lExpected[i][1]);
	}
	EXPECT_EQ(m_pSurvival->m_SurvivalType, 4);
	EXPECT_EQ(m_pSurvival->m_Kills, 0);
	EXPECT_EQ(m_pSurvival->m_TicksSurvived, 0u);
	EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_INITIAL);
	// Two team objects were made.
	int nCreated = 0;
	for (const std::string& Event : CWObject_SrvProbe::ms_lEvents)
		nCreated += (Event.find(" create") != std::string::npos) ? 1 : 0;
	EXPECT_EQ(nCreated, 2);
}

TEST_F(GameSurvival, CharactersOfASurvivalWorldHaveShortCorpses)
{
	const struct
	{
		const char* m_pMode;
		fp32 m_Duration;
	} lCases[] = {{"QuorvelSurvival", 3.0f}, {"QuorvelArena", 10.0f}};
	for (const auto& Case : lCases)
	{
		S()->Object_Destroy(m_pGame->m_iObject);
		ASSERT_TRUE(Create(Case.m_pMode)) << Case.m_pMode;
		CWObject_Character* pChar =
			CWObject_Character::IsCharacter(S(), S()->Object_Create_3("Character", NServerTest::At(10, 0, 0)));
		ASSERT_TRUE(pChar) << Case.m_pMode;
		EXPECT_EQ(CWObject_Character::GetClientData(pChar)->m_CountdownDuration.Get(), Case.m_Duration) << Case.m_pMode;
	}
}

TEST(GameModeClasses, RegisteredUnderTheGameWithTheirHandlers)
{
	const struct
	{
		const char* m_pName;
		PFN_WOBJECT_INCLUDECLASS m_pfnInclude;
		PFN_WOBJECT_CLIENTMESSAGE m_pfnMessage;
	} lCases[] = {
		{"CWObject_QuorvelSurvival", &CWObject_QuorvelSurvival::OnIncludeClass, &CWObject_QuorvelSurvival::OnClientMessage},
		{"CWObject_QuorvelArena", &CWObject_QuorvelArena::OnIncludeClass, &CWObject_Quorvel::OnClientMessage},
	};
	for (const auto& Case : lCases)
	{
		MRTC_RuntimeClass_WObject* pRec = Record(Case.m_pName);
		ASSERT_TRUE(pRec) << Case.m_pName;
		ASSERT_TRUE(pRec->m_pParent) << Case.m_pName;
		EXPECT_STREQ(pRec->m_pParent->m_ClassName, "CWObject_Game");
		EXPECT_EQ(pRec->m_pfnOnClientMessage, Case.m_pfnMessage) << Case.m_pName;
		EXPECT_EQ(pRec->m_pfnOnClientUpdate, &CWObject_Quorvel::OnClientUpdate) << Case.m_pName;
		EXPECT_EQ(pRec->m_pfnOnClientLoad, &CWObject_Quorvel::OnClientLoad) << Case.m_pName;
		EXPECT_EQ(pRec->m_pfnOnIncludeClass, Case.m_pfnInclude) << Case.m_pName;
	}
}

TEST_F(GameSurvival, StatesZeroAndThreeCloseTheClientsWindow) { ExpectWindowClosedInStatesZeroAndThree(); }

TEST_F(GameSurvival, CorpsesOfEnemiesCountAndThePlayersDoesNot)
{
	// Two enemies and the player become corpses in the same tick; each character tells
	// the game mode itself.
	CQuorvelChar* pEntry = Connect();
	CWObject_Character* pPlayer = CWObject_Character::IsCharacter(Spawn(pEntry, "Character"));
	ASSERT_TRUE(pPlayer);
	pPlayer->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	S()->Object_SetPosition(pPlayer->m_iObject, CVec3Dfp32(-200.0f, 0.0f, 0.0f));
	std::vector<CWObject_Character*> lpEnemies;
	for (fp32 x : {200.0f, 400.0f})
		lpEnemies.push_back(
			CWObject_Character::IsCharacter(S(), S()->Object_Create_3("Character", NServerTest::At(x, 0, 0))));
	ASSERT_TRUE(lpEnemies[0] && lpEnemies[1]);
	ASSERT_TRUE(pPlayer->IsPlayer());
	Tick();
	m_spGame->m_lDirty.clear();
	for (CWObject_Character* pChar : {lpEnemies[0], pPlayer, lpEnemies[1]})
		pChar->Char_BecomeCorpse();
	EXPECT_EQ(m_pSurvival->m_Kills, 2);
	Tick();
	EXPECT_EQ(DirtyCount(), 1);
	EXPECT_EQ(CWObject_Quorvel::GetClientData(m_pGame)->m_SurvivalKills.Get(), 2);
	EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_GAMEON);
}

// A new copy gets every client-data group after the core update and unpacks them; a
// later update whose entry asks for no group carries none, and the copy's data stays.
TEST_F(GameSurvival, ClientUpdatesCarryTheClientDataOnlyWithItsGroups)
{
	CGameCD* pCD = CWObject_Quorvel::GetClientData(m_pGame);
	pCD->m_SurvivalKills = 9;
	pCD->m_FadeEndColor = 0xFF000000u;
	pCD->m_FadeStartTick = 44;
	TPtr<NWorldTest::CTestWorldClient> spClient = new NWorldTest::CTestWorldClient;
	CWObject_Client* pCopy = spClient->Object_Get(1);
	CWObject_CoreData Fresh; // a copy of no class yet
	uint8 Buf[1024];
	const int n = m_pGame->OnCreateClientUpdate(0, nullptr, &Fresh, Buf, sizeof(Buf), 0);
	ASSERT_GT(n, 0);
	EXPECT_EQ(CWObject_Quorvel::OnClientUpdate(pCopy, spClient, Buf, n), n);
	const CGameCD* pCopyCD = CWObject_Quorvel::GetClientData(pCopy);
	EXPECT_EQ(pCopyCD->m_SurvivalKills.Get(), 9);
	EXPECT_EQ(pCopyCD->m_FadeEndColor.Get(), 0xFF000000u);
	EXPECT_EQ(pCopyCD->m_FadeStartTick.Get(), 44);
	EXPECT_EQ(pCopy->m_DirtyMask & CWO_DIRTYMASK_CLIENTDATA, 0u);

	// The copy exists and the entry asks for no group: only the core update goes.
	pCD->m_SurvivalKills = 10;
	const uint32 Entry[2] = {0xFFFFu, 0u};
	const int nCore = m_pGame->OnCreateClientUpdate(0, Entry, m_pGame, Buf, sizeof(Buf), 0);
	ASSERT_GT(nCore, 0);
	EXPECT_EQ(CWObject_Quorvel::OnClientUpdate(pCopy, spClient, Buf, nCore), nCore);
	EXPECT_EQ(pCopyCD->m_SurvivalKills.Get(), 9);
	// With the fade group asked for, the new count arrives.
	const uint32 FadeEntry[2] = {0xFFFFu, uint32(CGameCD::GROUP_FADE) << 16};
	const int nFade = m_pGame->OnCreateClientUpdate(0, FadeEntry, m_pGame, Buf, sizeof(Buf), 0);
	ASSERT_GT(nFade, nCore);
	EXPECT_EQ(CWObject_Quorvel::OnClientUpdate(pCopy, spClient, Buf, nFade), nFade);
	EXPECT_EQ(pCopyCD->m_SurvivalKills.Get(), 10);
}
