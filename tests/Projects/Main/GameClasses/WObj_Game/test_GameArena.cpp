// The arena: the winner and both players' statistics under "MAIN_ARENA" when a
// character dies, its dump on the console, the weapons of the players, the save
// command, the restart and the way back to the menu.
#include "WObj_Game/WObj_GameArena.h"
#include "RPGIncludeProbe.h"

#include "GameModeTestSupport.h"

#include "WControlFrame.h"
#include "WObj_Char.h"
#include "Wrpg/WRPGChar_Player.h"

#include "MRTC_ObjectManager.h"
#include "Mrtc.h"

#include <gtest/gtest.h>

#include <cstring>

using NGameModeTest::ModeWorld;

namespace
{
// The base SetUp must run first because Create needs its server. m_pArena points to the same
// object as m_pGame until a test calls Create again, which moves m_pGame only.
class GameArena : public ModeWorld
{
public:
	CWObject_QuorvelArena* m_pArena = nullptr;
	void SetUp() override
	{
		ModeWorld::SetUp();
		m_pArena = Create<CWObject_QuorvelArena>("QuorvelArena");
		// A fatal failure in SetUp keeps the test body from running, so the tests use m_pArena and
		// m_pGame without checking them.
		ASSERT_TRUE(m_pArena);
	}
	// The entry's character with a player's RPG character whose four counters start
	// at _First, placed at x = 10 _First.
	CWObject_Character* Fighter(CQuorvelChar* _pChar, int _First)
	{
		CWObject* pSpawned = Spawn(_pChar, "Character");
		// EXPECT is used because ASSERT cannot return from a function that has a return value;
		// callers get null and assert on it themselves.
		EXPECT_TRUE(pSpawned);
		CWObject_Character* pObj = CWObject_Character::IsCharacter(pSpawned);
		if (!pObj)
			return nullptr;
		spCRPG_Object spRPG = CRPG_Object::CreateObject("Char_Player", S());
		CRPG_Object_Char_Player* pPlayer = dynamic_cast<CRPG_Object_Char_Player*>(spRPG.Get());
		EXPECT_TRUE(pPlayer);
		if (!pPlayer)
			return nullptr;
		// Every counter gets its own number: a fighter made with 10 holds 10 to 13 and one made
		// with 20 holds 20 to 23, so a mixed-up key or player shows in the registry.
		for (int i = 0; i < CRPG_Object_Char_Player::NUM_STATS; i++)
			pPlayer->m_Stats.Set(i, _First + i);
		pObj->m_spRPGObject = spRPG;
		// Out of the way of the next character, which spawns at the origin too.
		S()->Object_SetPosition(pObj->m_iObject, CVec3Dfp32(fp32(_First) * 10.0f, 0.0f, 0.0f));
		return pObj;
	}
	std::string Value(const char* _pPath)
	{
		// A missing key gives the text "(none)", so a test can tell it from a key that is there
		// with another value.
		const CRegistry* pKey = GameReg()->Find(_pPath);
		return pKey ? pKey->GetThisValue().Str() : "(none)";
	}
	// The console lines written since _iFrom.
	std::vector<std::string> LinesFrom(size_t _iFrom)
	{
		// _iFrom is the line count taken earlier and must not exceed the present one; when nothing
		// was written since, the result is empty.
		return std::vector<std::string>(m_Con.m_lLines.begin() + std::ptrdiff_t(_iFrom), m_Con.m_lLines.end());
	}
};

using NServerTest::Command;
} // namespace

TEST_F(GameArena, CreationMarksTheBattleAndTheGameType)
{
	EXPECT_EQ(Value("MAIN_ARENA"), "Current battle");
	EXPECT_EQ(m_pGame->m_iAnim1, 2);
	// From here the server throws on Registry_GetGame. The mode must catch that, report it and
	// still be created. Value() is not affected because the fixture reads m_spReg directly.
	m_spGame->m_bNoGameReg = true;
	EXPECT_TRUE(Create<CWObject_QuorvelArena>("QuorvelArena"));
	EXPECT_TRUE(m_Con.Has("FATAL ERROR: (CWObject_QuorvelArena::OnMessage_CloseWorld) No gamereg"));
}

TEST_F(GameArena, TheSurvivorWinsAndBothStatisticsAreKept)
{
	CQuorvelChar* pFirst = Connect();
	CQuorvelChar* pSecond = Connect();
	// The expected numbers depend on this: the first entry is client 0, stored as "P1" and named
	// as winner "1"; the second is "P2" and "2".
	ASSERT_EQ(pFirst->m_iClient, 0);
	CWObject_Character* pObj0 = Fighter(pFirst, 10);
	ASSERT_TRUE(pObj0);
	CWObject_Character* pObj1 = Fighter(pSecond, 20);
	ASSERT_TRUE(pObj1);
	// The bot belongs to neither player. Its death shows what happens when the dying character is
	// not one of the two.
	CQuorvelChar* pBot = m_pGame->AddBot("Character", "");
	ASSERT_TRUE(pBot);
	CWObject* pBotObj = Spawn(pBot, "Character");
	ASSERT_TRUE(pBotObj);

	// The window opens for the player who died and the other is named winner: when the second
	// dies, WINNER is 1 and only the second gets "endarena". The bot's death names player 1 and
	// opens no window. Neighbouring cases expect different winners, so a value left from the case
	// before would fail.
	const struct
	{
		CQuorvelChar* m_pDying;
		int m_iObj;
		const char* m_pWinner;
		const char* m_pWindow0;
		const char* m_pWindow1;
	} lCases[] = {
		{pSecond, pObj1->m_iObject, "1", "", "endarena"},
		{pFirst, pObj0->m_iObject, "2", "endarena", ""},
		{pBot, pBotObj->m_iObject, "1", "", ""},
	};
	for (const auto& Case : lCases)
	{
		GameReg()->SetKey("MAIN_ARENA", "Current battle");
		// Windows stay open between cases, so both are closed here; otherwise an "endarena" from
		// the previous death would break the cases that expect none.
		for (CQuorvelChar* pChar : {pFirst, pSecond})
			m_pGame->SetClientWindow(pChar, CStr());
		// The dying character is told by the sender of the message; both parameters stay 0.
		EXPECT_EQ(Send(OBJMSG_QARENA_PLAYERDIED, 0, 0, Case.m_iObj), 1);
		EXPECT_EQ(Value("MAIN_ARENA\\WINNER"), Case.m_pWinner) << Case.m_iObj;
		const struct
		{
			const char* m_pKey;
			int m_First;
		} lStats[] = {{"P1", 10}, {"P2", 20}};
		// Both players' counters are checked after each death, whoever died: the winner's
		// statistics are stored as well as the loser's.
		for (const auto& Stat : lStats)
		{
			const std::string Key = std::string("MAIN_ARENA\\") + Stat.m_pKey + "\\";
			EXPECT_EQ(Value((Key + "NUM_ATCK").c_str()), std::to_string(Stat.m_First));
			EXPECT_EQ(Value((Key + "NUM_BLCK").c_str()), std::to_string(Stat.m_First + 1));
			EXPECT_EQ(Value((Key + "NUM_HITTAKE").c_str()), std::to_string(Stat.m_First + 2));
			EXPECT_EQ(Value((Key + "NUM_HITGIVE").c_str()), std::to_string(Stat.m_First + 3));
		}
		// Str() can be null for an empty window name, and a std::string must not be built from
		// null, hence the fallback to "".
		EXPECT_EQ(std::string(m_pGame->GetClientWindow(pFirst).Str() ? m_pGame->GetClientWindow(pFirst).Str() : ""),
			Case.m_pWindow0);
		EXPECT_EQ(std::string(m_pGame->GetClientWindow(pSecond).Str() ? m_pGame->GetClientWindow(pSecond).Str() : ""),
			Case.m_pWindow1);
	}
	// The result went to the console as a tree.
	EXPECT_TRUE(m_Con.Has("-   MAIN_ARENA    Current battle"));
	EXPECT_TRUE(m_Con.Has("        WINNER    1"));
	// 23 is the fourth counter of the second player, 20 + 3, printed two levels below MAIN_ARENA.
	EXPECT_TRUE(m_Con.Has("            NUM_HITGIVE    23"));
}

TEST_F(GameArena, MissingRegistryOrKeyStillOpensTheEndWindow)
{
	CQuorvelChar* pFirst = Connect();
	CWObject* pObj = Spawn(pFirst, "Character");
	ASSERT_TRUE(pObj);
	// The mode made this key on creation. Without it there is nowhere to store the result, yet the
	// message is still handled and the loser's window opens.
	GameReg()->DeleteKey("MAIN_ARENA");
	EXPECT_EQ(Send(OBJMSG_QARENA_PLAYERDIED, 0, 0, pObj->m_iObject), 1);
	EXPECT_TRUE(m_Con.Has("FATAL ERROR: (CWObject_QuorvelArena::OnPlayerDied) No Arena key"));
	// The failed death does not make the key again.
	EXPECT_EQ(Value("MAIN_ARENA"), "(none)");
	EXPECT_STREQ(m_pGame->GetClientWindow(pFirst).Str(), "endarena");

	// The window is closed again so that the second check proves that this death opened it, not
	// the first.
	m_pGame->SetClientWindow(pFirst, CStr());
	m_spGame->m_bNoGameReg = true;
	EXPECT_EQ(Send(OBJMSG_QARENA_PLAYERDIED, 0, 0, pObj->m_iObject), 1);
	// The registry is back before the last case, so that its silence can only come from the sender
	// being no character.
	m_spGame->m_bNoGameReg = false;
	EXPECT_TRUE(m_Con.Has("FATAL ERROR: (CWObject_QuorvelArena::OnPlayerDied) No gamereg"));
	EXPECT_STREQ(m_pGame->GetClientWindow(pFirst).Str(), "endarena");

	// An object that is nobody's character changes nothing.
	const size_t nLines = m_Con.m_lLines.size();
	// The key is restored for the same reason: WINNER must be missing because of the sender, not
	// because the arena key is.
	GameReg()->SetKey("MAIN_ARENA", "Current battle");
	EXPECT_EQ(Send(OBJMSG_QARENA_PLAYERDIED, 0, 0, m_pGame->m_iObject), 1);
	EXPECT_EQ(Value("MAIN_ARENA\\WINNER"), "(none)");
	EXPECT_EQ(LinesFrom(nLines), std::vector<std::string>{});
}

// The golden text fixes the layout: the root is prefixed with "-   ", its children with 8 spaces
// and theirs with 12. Each key is followed by its own pair of braces, even when it has no
// children, and an empty value still leaves the four separating spaces after the name.
TEST_F(GameArena, DumpIsTheTreeWithItsPrefixes)
{
	spCRegistry spArena = new CRegistry_Dynamic;
	spArena->SetThisKey("MAIN_ARENA", "Current battle");
	spArena->SetKeyi("WINNER", 1);
	spArena->SetKey("P1", "");
	spArena->FindChild("P1")->SetKeyi("NUM_ATCK", 3);
	spArena->SetKey("P2", "");
	const size_t nLines = m_Con.m_lLines.size();
	CWObject_QuorvelArena::DumpRegistry(spArena, 0);
	const std::vector<std::string> Golden{
		"-   MAIN_ARENA    Current battle",
		"-   {",
		"        WINNER    1",
		"        {",
		"        }",
		"        P1    ",
		"        {",
		"            NUM_ATCK    3",
		"            {",
		"            }",
		"        }",
		"        P2    ",
		"        {",
		"        }",
		"-   }",
	};
	EXPECT_EQ(LinesFrom(nLines), Golden);
	// A null registry prints nothing, so the line count stays at the end of the first dump.
	CWObject_QuorvelArena::DumpRegistry(nullptr, 0);
	EXPECT_EQ(m_Con.m_lLines.size(), nLines + Golden.size());
}

// The weapon name comes from the client's MP_WEAPON. A missing key and the word NONE in upper or
// lower case mean no weapon; another name makes the mode send the new character a message.
TEST_F(GameArena, RespawnHandsTheClientsWeapon)
{
	CQuorvelChar* pChar = Connect();
	const struct
	{
		const char* m_pWeapon; // null: no key
		bool m_bGiven;
	} lCases[] = {{nullptr, false}, {"NONE", false}, {"none", false}, {"Sword_Short", true}};
	for (const auto& Case : lCases)
	{
		// The key of the previous case goes first, so that the null case really runs without one.
		ClientVar(0)->DeleteKey("MP_WEAPON");
		if (Case.m_pWeapon)
			ClientVar(0)->SetKey("MP_WEAPON", Case.m_pWeapon);
		// The event list is static and shared by the probes, so events of earlier spawns are
		// dropped before this one.
		CWObject_SrvProbe::ms_lEvents.clear();
		CWObject* pObj = Spawn(pChar, "Probe");
		ASSERT_TRUE(pObj);
		CWObject_SrvProbe* pProbe = dynamic_cast<CWObject_SrvProbe*>(pObj);
		ASSERT_TRUE(pProbe);
		// The text starts with the number of the new probe and ends with that of the mode, so
		// messages between other objects do not match.
		const std::string Pickup = std::to_string(pObj->m_iObject) + " msg 4152 1 " + std::to_string(m_pGame->m_iObject);
		const bool bGiven =
			std::find(CWObject_SrvProbe::ms_lEvents.begin(), CWObject_SrvProbe::ms_lEvents.end(), Pickup) !=
			CWObject_SrvProbe::ms_lEvents.end();
		EXPECT_EQ(bGiven, Case.m_bGiven) << (Case.m_pWeapon ? Case.m_pWeapon : "(none)");
	}
}

// The command counts as handled whether or not a save is made; only the recorded saves tell the
// cases apart.
TEST_F(GameArena, SaveCommandSavesOnlyUnderAName)
{
	CQuorvelChar* pChar = Connect();
	const struct
	{
		const char* m_pName;
		std::vector<std::string> m_lSaves;
	} lCases[] = {{"", {}}, {"ArenaSave1", {"ArenaSave1"}}};
	for (const auto& Case : lCases)
	{
		GameReg()->SetKey("CURRENT_ARENASAVEGAME", Case.m_pName);
		m_spGame->m_lSaves.clear();
		EXPECT_TRUE(m_pGame->OnClientCommand(pChar, Command(QARENA_CMD_SAVE))) << Case.m_pName;
		EXPECT_EQ(m_spGame->m_lSaves, Case.m_lSaves) << Case.m_pName;
	}
	// A missing key is treated like an empty name.
	GameReg()->DeleteKey("CURRENT_ARENASAVEGAME");
	m_spGame->m_lSaves.clear();
	EXPECT_TRUE(m_pGame->OnClientCommand(pChar, Command(QARENA_CMD_SAVE)));
	EXPECT_TRUE(m_spGame->m_lSaves.empty());
	// Other kinds are the base's: an unknown one is not handled.
	EXPECT_FALSE(m_pGame->OnClientCommand(pChar, Command(99)));
}

TEST_F(GameArena, RestartAndTheWayBackToTheMenu)
{
	m_pGame->SetGameState(QGAME_STATE_GAMEON);
	// Zeroed first, so that the 2 expected after the restart must have been set by it.
	m_pGame->m_iAnim1 = 0;
	EXPECT_EQ(Send(OBJMSG_QARENA_RESTART), 1);
	EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_INITIAL);
	EXPECT_EQ(m_pGame->m_iAnim1, 2);
	// The base refresh starts the level again.
	Tick();
	EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_GAMEON);

	// The order matters in the comparison below: the game disconnects before the menu opens.
	m_spRec->m_lRun.clear();
	m_pArena->QuitToMenu();
	EXPECT_EQ(m_spRec->m_lRun, (std::vector<std::string>{"disconnect", "menu menu"}));
}

TEST_F(GameArena, WorldStartMakesTheTeamsAndRunsTheBase)
{
	// The clients are added to the server alone, without the message that Connect() sends, so the
	// world start has to work from their variables.
	S()->AddClient(S()->Player_Create());
	S()->AddClient(S()->Player_Create());
	ClientVar(0)->SetKey("MODEL", "Probe");
	ClientVar(1)->SetKey("MODEL", "Character");
	spCRegistry spTeams = new CRegistry_Dynamic;
	// The default team class is the probe, so creations show up in its event list.
	spTeams->SetThisKey("DEFAULTTEAMS", "SrvProbe");
	m_pGame->OnEvalKey(spTeams);
	CWObject_SrvProbe::ms_lEvents.clear();
	// Starting from a running game makes the INITIAL state expected below a real change.
	m_pGame->SetGameState(QGAME_STATE_GAMEON);
	EXPECT_EQ(Send(OBJMSG_QGAME_INITWORLD), 1);
	EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_INITIAL);
	int nCreated = 0;
	for (const std::string& Event : CWObject_SrvProbe::ms_lEvents)
		nCreated += (Event.find(" create") != std::string::npos) ? 1 : 0;
	// Only client 0 asks for the probe template; client 1's "Character" is not a probe and leaves
	// no event.
	EXPECT_EQ(nCreated, 1);
	// The base's world start ran: the screen starts black.
	EXPECT_EQ(CWObject_Quorvel::GetClientData(m_pGame)->m_FadeStartColor.Get(), 0xFF000000u);
}

TEST_F(GameArena, ClassIncludeTakesTheWeaponsOfBothClientsOnly)
{
	CRegistry* pTemplates = m_spReg->CreateDir("SERVER\\RPGTEMPLATES");
	// Each template carries its own name as TAG, so the recorded list reads as the names of the
	// included weapons in order.
	for (const char* pName : {"ArenaBlade", "ArenaAxe", "ArenaSpear"})
	{
		pTemplates->AddKey(pName, "");
		pTemplates->FindChild(pName)->AddKey("RPGCLASS", "IncludeProbe");
		pTemplates->FindChild(pName)->AddKey("TAG", pName);
	}
	m_spGame->Registry_Refresh();
	// The include function hangs on the runtime class, not on an object, so it is fetched from the
	// class registry by name.
	MRTC_RuntimeClass_WObject* pRec = MRTC_RuntimeClass_WObject::FromRuntimeClass(
		MRTC_GetObjectManager()->GetClassRegistry()->GetRuntimeClass("CWObject_QuorvelArena"));
	ASSERT_TRUE(pRec);
	// Clients are only added from case to case, so the cases must be ordered by rising client
	// count.
	const struct
	{
		int m_nClients;
		const char* m_pWeapon0;
		const char* m_pWeapon1;
		std::vector<std::string> m_lIncluded;
	} lCases[] = {
		{0, "", "", {}},                                // no client: no variable registry
		{2, "ArenaBlade", "NONE", {"ArenaBlade"}},
		{2, "none", "ArenaAxe", {"ArenaAxe"}},
		{3, "ArenaAxe", "ArenaBlade", {"ArenaAxe", "ArenaBlade"}}, // client 2 is not asked
	};
	for (const auto& Case : lCases)
	{
		while (S()->Client_GetCount() < Case.m_nClients)
			S()->AddClient(S()->Player_Create());
		// ClientVar returns null for a client that does not exist, so the keys are set only once
		// both are there.
		if (Case.m_nClients >= 2)
		{
			ClientVar(0)->SetKey("MP_WEAPON", Case.m_pWeapon0);
			ClientVar(1)->SetKey("MP_WEAPON", Case.m_pWeapon1);
		}
		if (Case.m_nClients >= 3)
			ClientVar(2)->SetKey("MP_WEAPON", "ArenaSpear");
		// The value of a template key marks it as included. ArenaBlade is expected in two cases
		// and ArenaAxe in two, so the marks are reset before each.
		for (int i = 0; i < pTemplates->GetNumChildren(); i++)
			pTemplates->GetChild(i)->SetThisKeyi(0); // not included yet
		CRPG_Object_IncludeProbe::ms_lIncluded.clear();
		pRec->m_pfnOnIncludeClass(S()->GetMapData(), S());
		EXPECT_EQ(CRPG_Object_IncludeProbe::ms_lIncluded, Case.m_lIncluded) << Case.m_pWeapon0 << Case.m_pWeapon1;
	}
}

TEST_F(GameArena, StatesZeroAndThreeCloseTheClientsWindow) { ExpectWindowClosedInStatesZeroAndThree(); }
