// The game mode's players and their characters on a world server: spawning and
// respawning, start positions, bots, switching, the game commands of a client, chat,
// entering the game, the client windows, the world change, the AI's script-only
// switch and the client's status-bar relay.
#include "WObj_Game/WObj_GameMod.h"

#include "ServerTestSupport.h"
#include "WorldDoubles.h"

#include "WControlFrame.h"
#include "WObj_AI/AICore.h"
#include "WObj_AI/AI_ResourceHandler.h"
#include "WObj_Char.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGCore.h"
#include "WDamageMsg.h"
#include "WObj_CharClientData.h"

#include "Misc/MRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The stand-in of the modes, with the game type the test gives it.
class CWObject_TestQuorvelSpawn : public CWObject_Quorvel
{
	// Pairs with the implement macro below, which registers the class by name. SetUp needs that
	// registration to create the game object from the string "TestQuorvelSpawn".
	MRTC_DECLARE_WOBJECT;
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestQuorvelSpawn, CWObject_Quorvel);

namespace
{
// Adds three things to the shared test server: a tick the test can set by hand, a registry for
// each client, and a filter over the recorded console texts.
class CSpawnServer : public NServerTest::CTestServer
{
public:
	// Writes the tick directly, so a test can step time without running a simulation. Code that is
	// due on a tick still has to be called by the test afterwards.
	void SetTick(int _Tick) { m_GameTick = _Tick; }
	std::vector<spCRegistry> m_lspVar;
	// Registries are made on first use. Asking for client 2 first also fills slots 0 and 1, so the
	// vector index stays equal to the client index. Indices outside the connected clients give
	// null.
	CRegistry* Registry_GetClientVar(int _iClient) override
	{
		if (_iClient < 0 || _iClient >= Client_GetCount())
			return nullptr;
		while (int(m_lspVar.size()) <= _iClient)
			m_lspVar.push_back(new CRegistry_Dynamic);
		return m_lspVar[size_t(_iClient)];
	}
	// Recorded texts have the form "<client> <text>". The blank belongs to the prefix, so client 1
	// matches "1 hello" but not "12 hello". Index -1 works the same way and picks the texts sent
	// under "-1".
	std::vector<std::string> To(int _iClient)
	{
		std::vector<std::string> l;
		const std::string Prefix = std::to_string(_iClient) + " ";
		for (const std::string& s : m_lConsoleTexts)
			if (s.rfind(Prefix, 0) == 0)
				l.push_back(s.substr(Prefix.size()));
		return l;
	}
};

using NServerTest::Command;

// Fixture with a world server, the game object in it and helpers to connect clients. m_pGame is a
// plain pointer to an object of that world, so it must not be used once the server is gone.
class GameModSpawn : public NServerTest::ServerWorld
{
public:
	TPtr<CSpawnServer> m_spGame;
	CWObject_Quorvel* m_pGame = nullptr;

	void SetUp() override
	{
		ServerWorld::SetUp();
		// The fixture's own server goes first: its end would take the registries along.
		m_spServer = nullptr;
		m_spGame = new CSpawnServer;
		m_spGame->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, m_spReg, m_spWData);
		m_spGame->GetMapData()->SetWorld("Maps\\Level01.xmp");
		m_spGame->World_InitObjects(64);
		// Templates of the characters an entry may spawn as: probes that keep their
		// template name. The spectators' are shadowed by their classes.
		CRegistry* pTemplates = m_spReg->CreateDir("SERVER\\TEMPLATES");
		// "Orc" and "PLAYER_Knight" give the tests names that differ from the default
		// "player_quorvel0", so a spawn from the wrong template shows up. As they are all probes,
		// their messages can be read back.
		for (const char* pName : {"player_quorvel0", "Spectator", "SpectatorIntermission", "PLAYER_Knight", "Orc"})
		{
			pTemplates->AddKey(pName, "");
			pTemplates->FindChild(pName)->AddKey("CLASSNAME", "SrvProbe");
		}
		m_spGame->Registry_Refresh();
		// Both pointers name the same server from here on. m_spGame keeps the derived type, which
		// SetTick and To need.
		m_spServer = m_spGame.Get();
		const int iObj = S()->Object_Create_3("TestQuorvelSpawn", NServerTest::At(0, 0, 0));
		m_pGame = dynamic_cast<CWObject_Quorvel*>(S()->Object_Get(iObj));
		S()->Object_SetName(iObj, "__GAMECONTROL__");
	}
	void TearDown() override
	{
		// Cleared before the server is released, as the object it points to belongs to that
		// server's world.
		m_pGame = nullptr;
		m_spGame = nullptr;
		ServerWorld::TearDown();
	}
	// Calls the game object's handler directly and returns its answer, so a test sees the result
	// at once and no simulation step is needed.
	mint Send(int _Msg, int _p0 = 0, int _p1 = 0)
	{
		return m_pGame->OnMessage(CWObject_Message(_Msg, _p0, _p1));
	}
	// A client with a player record; its entry, whose appended placeholder template
	// "$$$" (no character) is cleared as settings would.
	CQuorvelChar* Connect()
	{
		// The player record is made first because the client is added with its index. The connect
		// message then makes the entry, which is looked up by client index. No character exists
		// until RespawnChar or the entering message.
		const int iClient = S()->AddClient(S()->Player_Create());
		Send(OBJMSG_QGAME_CLIENTCONNECTED, iClient);
		CQuorvelChar* pChar = m_pGame->GetCharByClient(iClient);
		pChar->m_Template = CStr();
		return pChar;
	}
	CWObject* CharOf(const CQuorvelChar* _pChar) { return S()->Player_GetObject(_pChar->m_iPlayer); }
	// The template the character was spawned from; a name that is also a class (the
	// spectators) is created from the class, which keeps no template name, so the
	// class's own name stands for it.
	std::string TemplateOf(const CQuorvelChar* _pChar)
	{
		CWObject* pObj = CharOf(_pChar);
		if (!pObj)
			return "(none)";
		// Str() is tested for null before its first character is read, since building a
		// std::string from a null pointer is undefined.
		if (pObj->m_TemplateName.Str() && *pObj->m_TemplateName.Str())
			return pObj->m_TemplateName.Str();
		std::string Class = pObj->MRTC_GetRuntimeClass()->m_ClassName;
		// The prefix "CWObject_" is 9 characters long, so "CWObject_Spectator" becomes
		// "Spectator", the same spelling the expected template names use.
		return Class.rfind("CWObject_", 0) == 0 ? Class.substr(9) : Class;
	}
};
} // namespace

TEST_F(GameModSpawn, FreedSlotSpawnsTheDefaultAtARaisedStart)
{
	CQuorvelChar* pFirst = Connect();
	Connect();
	// The first entry leaves while the second stays, which opens a gap at index 0. The third
	// client must fill that gap instead of being appended at index 2.
	Send(OBJMSG_QGAME_CLIENTLEFT, pFirst->m_iClient, 1);
	CQuorvelChar* pThird = Connect();
	ASSERT_EQ(pThird->m_iIndex, 0);

	// No start on the map: the identity, after the warning.
	m_pGame->RespawnChar(pThird, 0);
	// The literal is split after \xA7 because a hex escape takes in every hex digit that follows.
	// Unsplit, "cf80" would become part of the escape.
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80WARNING: No player start positions on map."));
	EXPECT_EQ(TemplateOf(pThird), "player_quorvel0");
	EXPECT_EQ(S()->Object_GetPosition(CharOf(pThird)->m_iObject), CVec3Dfp32(0, 0, 0));

	S()->Object_Create_3("Info_Player_Start", NServerTest::At(100, 20, 30));
	// The flag is set by hand to show that RespawnChar clears it.
	pThird->m_Flags |= CQuorvelChar::FLAGS_RESPAWN;
	m_pGame->RespawnChar(pThird, 0);
	EXPECT_EQ(pThird->m_Flags & CQuorvelChar::FLAGS_RESPAWN, 0u);
	// The start lies at z = 30 and the character at z = 31: a spawn is raised by one unit above
	// the start position.
	EXPECT_EQ(S()->Object_GetPosition(CharOf(pThird)->m_iObject), CVec3Dfp32(100, 20, 31));
	// One character per player: the old one went.
	int nProbes = 0;
	// Counts over the 64 object slots the world was set up with. The character from the first
	// respawn must be gone, and the second client has none because it was only connected.
	for (int i = 0; i < 64; i++)
		nProbes += dynamic_cast<CWObject_SrvProbe*>(S()->Object_Get(i)) ? 1 : 0;
	EXPECT_EQ(nProbes, 1);
}

// The rows show the precedence. An ended level gives "SpectatorIntermission" whatever the flags
// say. While the game is on, the spectator or hold flag gives "Spectator" even over a chosen
// template. Otherwise the entry's own template counts, and an empty one falls back to
// "player_quorvel0".
TEST_F(GameModSpawn, TemplateFollowsStateAndFlags)
{
	CQuorvelChar* pChar = Connect();
	const struct
	{
		int m_State;
		uint32 m_Flags;
		const char* m_pTemplate;
		const char* m_pExpected;
	} lCases[] = {
		{QGAME_STATE_GAMEON, 0, "", "player_quorvel0"},
		{QGAME_STATE_GAMEON, 0, "PLAYER_Knight", "PLAYER_Knight"},
		{QGAME_STATE_GAMEON, CQuorvelChar::FLAGS_SPECTATOR, "PLAYER_Knight", "Spectator"},
		{QGAME_STATE_GAMEON, CQuorvelChar::FLAGS_HOLD, "", "Spectator"},
		{QGAME_STATE_LEVELENDED, CQuorvelChar::FLAGS_SPECTATOR, "PLAYER_Knight", "SpectatorIntermission"},
		{QGAME_STATE_LEVELENDED, 0, "", "SpectatorIntermission"},
	};
	for (const auto& Case : lCases)
	{
		m_pGame->SetGameState(Case.m_State);
		// The flags are assigned as a whole, so nothing from the case before carries over,
		// although the same entry is respawned each time.
		pChar->m_Flags = Case.m_Flags;
		pChar->m_Template = Case.m_pTemplate;
		m_pGame->RespawnChar(pChar, 0);
		EXPECT_EQ(TemplateOf(pChar), Case.m_pExpected) << Case.m_State << " " << Case.m_Flags;
	}
	// A null entry is allowed and gives an empty template name.
	EXPECT_EQ(m_pGame->GetCharTemplate(nullptr).Len(), 0);
}

TEST_F(GameModSpawn, RespawnWithoutPlayerRecordWarns)
{
	// This entry is held by the test's own pointer and its player index 40 was not created, so the
	// lookup of the player record fails.
	TPtr<CQuorvelChar> spLost = m_pGame->CreateChar();
	spLost->m_iPlayer = 40;
	spLost->m_Flags = CQuorvelChar::FLAGS_RESPAWN;
	m_pGame->RespawnChar(spLost, 0);
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80WARNING: (RespawnChar) Client does not have a player-object."));
	// The respawn request is used up even though nothing was spawned.
	EXPECT_EQ(spLost->m_Flags, 0u);
}

TEST_F(GameModSpawn, EnteringSpawnsGreetsAndHandsTheMenu)
{
	CQuorvelChar* pChar = Connect();
	pChar->m_Name = "Ann";
	m_pGame->m_GameMenu = "MainMenu";
	EXPECT_EQ(Send(OBJMSG_QGAME_CLIENTENTERED, pChar->m_iClient), 1);
	EXPECT_EQ(TemplateOf(pChar), "player_quorvel0");
	// The greeting is sent under client index -1, not under Ann's own index.
	EXPECT_EQ(m_spGame->To(-1).back(), "Ann entered this realm.");
	EXPECT_STREQ(S()->Registry_GetClientNetReg(pChar->m_iClient, 0)->GetValue("GAMEMENU").Str(), "MainMenu");
	// An entry whose player record is gone.
	pChar->m_iPlayer = 40;
	EXPECT_EQ(Send(OBJMSG_QGAME_CLIENTENTERED, pChar->m_iClient), 1);
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80WARNING: (OnMessage) Client does not have a player-object."));
}

TEST_F(GameModSpawn, BotsAndTheCheatProtectedSpawn)
{
	CQuorvelChar* pChar = Connect();
	CQuorvelChar* pOther = Connect();
	EXPECT_FALSE(m_pGame->CheatsAllowed());
	// With cheats off the command still counts as handled, so the result is true. The refusal
	// shows in the unchanged number of entries and in the text, which goes to the sender and not
	// to the other client.
	EXPECT_TRUE(m_pGame->OnClientCommand(pChar, Command(7, "Orc")));
	EXPECT_EQ(m_pGame->GetNumChars(), 2);
	EXPECT_EQ(m_spGame->To(pChar->m_iClient), std::vector<std::string>{"Spawn is cheat protected."});
	EXPECT_TRUE(m_spGame->To(pOther->m_iClient).empty());

	S()->Registry_GetServer()->SetKeyi("CHEATS", 1);
	// The name is cut at the first comma and stripped of blanks: "  Orc ,ignored" becomes "Orc".
	EXPECT_TRUE(m_pGame->OnClientCommand(pChar, Command(7, "  Orc ,ignored")));
	ASSERT_EQ(m_pGame->GetNumChars(), 3);
	CQuorvelChar* pBot = m_pGame->GetChar(2);
	EXPECT_STREQ(pBot->m_Name.Str(), "Apan");
	EXPECT_STREQ(pBot->m_Template.Str(), "Orc");
	EXPECT_TRUE(pBot->m_bBot);
	EXPECT_EQ(pBot->m_iClient, -1);
	// The command makes the entry and its player record and marks it for respawn, but no character
	// yet. That is why the template reads "(none)" until RespawnChar runs below.
	EXPECT_NE(pBot->m_Flags & CQuorvelChar::FLAGS_RESPAWN, 0u);
	ASSERT_TRUE(S()->Player_IsValid(pBot->m_iPlayer));
	EXPECT_EQ(TemplateOf(pBot), "(none)");
	m_pGame->RespawnChar(pBot, 0);
	EXPECT_EQ(TemplateOf(pBot), "Orc");
	// Removing the bot frees its player record and its character.
	const int iBotPlayer = pBot->m_iPlayer;
	m_pGame->RemoveChar(pBot);
	EXPECT_EQ(S()->Player_GetObject(iBotPlayer), nullptr);
}

TEST_F(GameModSpawn, WorldStartMakesTheBotsAndLogsTheTemplates)
{
	CQuorvelChar* pChar = Connect();
	pChar->m_Template = "PLAYER_Knight";
	// Bots listed here become entries when the world starts: the connected client keeps index 0
	// and the bot gets index 1. The log then has a line with the template of each, so both names
	// are looked for.
	m_pGame->m_BotSpawns.push_back({CStr("Orc"), CStr("x")});
	EXPECT_EQ(Send(OBJMSG_QGAME_INITWORLD), 1);
	ASSERT_EQ(m_pGame->GetNumChars(), 2);
	EXPECT_TRUE(m_pGame->GetChar(1)->m_bBot);
	EXPECT_TRUE(m_Con.Has("CWObject_Quorvel::OnMessage_InitWorld() PLAYER_Knight"));
	EXPECT_TRUE(m_Con.Has("CWObject_Quorvel::OnMessage_InitWorld() Orc"));
}

TEST_F(GameModSpawn, GameCommandsOfAClient)
{
	CQuorvelChar* pChar = Connect();
	CRegistry* pReg0 = S()->Registry_GetClientNetReg(pChar->m_iClient, 0);
	pReg0->SetKey("WINDOW", "inventory");
	// Flag 0x4 marks a spectator. ";" followed by byte 1 turns 0 into 0xC, and followed by byte 0
	// it turns 0x4 into 0x8. "L" on 0x5 gives 0x9, so the unrelated bit 0x1 survives. The rows
	// with a zero byte pass the length 2 explicitly, as the plain constructor would stop at the
	// zero and yield just ";".
	const struct
	{
		int m_Kind;
		std::string m_Data;
		uint32 m_FlagsBefore, m_FlagsAfter;
		bool m_bHandled, m_bWindowClosed;
	} lCases[] = {
		{0, "9", 0, 0, true, false},
		{0, std::string(";\0", 2), 0, 0, true, false},  // not a spectator: nothing
		{0, ";", 0, 0, true, false},                    // no second byte
		{0, ";\x01", 0, 0xC, true, true},               // becomes a spectator
		{0, std::string(";\0", 2), 0x4, 0x8, true, true}, // a spectator back to play
		{0, "L", 0x5, 0x9, true, true},
		{0, "?", 0, 0, false, false},
		{0, "", 0, 0, false, false},
		{3, "abc", 0, 0, false, false},
	};
	for (const auto& Case : lCases)
	{
		pChar->m_Flags = Case.m_FlagsBefore;
		// Opened again for each case, since some of the commands close it and the next row must
		// start with an open window.
		pReg0->SetKey("WINDOW", "inventory");
		EXPECT_EQ(m_pGame->OnClientCommand(pChar, Command(Case.m_Kind, Case.m_Data)), Case.m_bHandled) << Case.m_Data;
		EXPECT_EQ(pChar->m_Flags, Case.m_FlagsAfter) << Case.m_Data;
		EXPECT_EQ(m_pGame->GetClientWindow(pChar).Len() == 0, Case.m_bWindowClosed) << Case.m_Data;
	}
	// The time is printed as a whole number, so 12.4 shows as 12.
	m_pGame->m_GameTime = 12.4;
	EXPECT_TRUE(m_pGame->OnClientCommand(pChar, Command(0, "=")));
	EXPECT_EQ(m_spGame->To(pChar->m_iClient), (std::vector<std::string>{"GAME STATE", "GameState: 0", "Time: 12"}));

	// A size past the data block is refused, and so is a message that is not one
	// whole command.
	CCmd Bad = Command(0, "9");
	Bad.m_Size = 33;
	EXPECT_FALSE(m_pGame->OnClientCommand(pChar, Bad));
	CCmd Good = Command(0, "9");
	// The buffer is 40 bytes, as large as the biggest size claimed below, so an oversized message
	// still points to memory that exists.
	uint8 Bytes[40] = {};
	Bytes[1] = 1;
	Bytes[4] = '9';
	std::vector<int> lSizes{37, 40};
	for (int Size = 0; Size < int(sizeof(CCmd)); Size++) // every truncation
		lSizes.push_back(Size);
	for (int Size : lSizes)
	{
		// Here m_Param0 is the index of the player, not of the client as in the connect and
		// entering messages.
		CWObject_Message Msg(OBJMSG_QGAME_CLIENTCOMMAND, pChar->m_iPlayer, 0);
		Msg.m_pData = Bytes;
		Msg.m_DataSize = Size;
		EXPECT_EQ(m_pGame->OnMessage(Msg), 0) << Size;
	}
	// The same bytes with the exact size are accepted, which shows that the refusals above came
	// from the size alone.
	CWObject_Message Msg(OBJMSG_QGAME_CLIENTCOMMAND, pChar->m_iPlayer, 0);
	Msg.m_pData = Bytes;
	Msg.m_DataSize = int32(sizeof(Good));
	EXPECT_EQ(m_pGame->OnMessage(Msg), 1);
	// No entry of that player.
	Msg.m_Param0 = 50;
	EXPECT_EQ(m_pGame->OnMessage(Msg), 0);
}

TEST_F(GameModSpawn, ChatAndWindowsAndRegistryHook)
{
	CQuorvelChar* pChar = Connect();
	pChar->m_Name = "Ann";
	// The quote and the semicolon must come out in the sent text unchanged. The text is passed
	// with its length, which does not count the terminating zero.
	const std::string Text = "hi\"; quit";
	CWObject_Message Say(OBJMSG_GAME_SAY, pChar->m_iClient, 0);
	Say.m_pData = const_cast<char*>(Text.c_str());
	Say.m_DataSize = int32(Text.size());
	m_pGame->OnMessage(Say);
	EXPECT_EQ(m_spGame->To(-1).back(), "Ann: \xA7" "cFF8hi\"; quit");
	// A client without an entry says nothing.
	const size_t nBefore = m_spGame->m_lConsoleTexts.size();
	Say.m_Param0 = 9;
	m_pGame->OnMessage(Say);
	EXPECT_EQ(m_spGame->m_lConsoleTexts.size(), nBefore);

	// The window of the sender's player.
	m_pGame->RespawnChar(pChar, 0);
	CWObject_Message Window(OBJMSG_QGAME_CLIENTWINDOW, 0, 0, int16(CharOf(pChar)->m_iObject));
	// Split at the first comma only: "gamestatus" is the window, and the rest, "page2,x", is kept
	// whole as its input.
	Window.m_pParam0 = const_cast<char*>("gamestatus,page2,x");
	EXPECT_EQ(m_pGame->OnMessage(Window), 1);
	CRegistry* pReg0 = S()->Registry_GetClientNetReg(pChar->m_iClient, 0);
	EXPECT_STREQ(pReg0->GetValue("WINDOW").Str(), "gamestatus");
	EXPECT_STREQ(pReg0->GetValue("WINDOW_INPUT").Str(), "page2,x");
	// Registry 1 of the client is missing here: the hook answers 0.
	EXPECT_EQ(Send(OBJMSG_QGAME_CLIENTREGISTRY, pChar->m_iPlayer, 4), 0);
	EXPECT_EQ(Send(OBJMSG_QGAME_CLIENTREGISTRY, 50, 4), 0);
}

TEST_F(GameModSpawn, WorldChangeAddsTheExtensionAndKeepsToTheWorlds)
{
	// Both messages are answered with 1 although neither world is loaded, so the console line is
	// what tells the outcomes apart.
	const struct
	{
		const char* m_pName;
		const char* m_pLine;
	} lCases[] = {
		{"..\\..\\etc\\passwd", "(CWorld_ServerCore::World_ChangeFromGame) Refusing world name: ..\\..\\etc\\passwd"},
		{"level02.", "doesn't exist."},
	};
	for (const auto& Case : lCases)
	{
		CWObject_Message Msg(OBJMSG_QGAME_CHANGEWORLD, 0, 0);
		Msg.m_pParam0 = const_cast<char*>(Case.m_pName);
		EXPECT_EQ(m_pGame->OnMessage(Msg), 1);
		bool bFound = false;
		for (const std::string& Line : m_Con.m_lLines)
			bFound |= Line.find(Case.m_pLine) != std::string::npos;
		EXPECT_TRUE(bFound) << Case.m_pName;
	}
	// "level02." must have become "level02.xw": the extension is added after the dot that is
	// already there, without a second one.
	bool bExtension = false;
	for (const std::string& Line : m_Con.m_lLines)
		bExtension |= Line.find("level02.xw doesn't exist.") != std::string::npos;
	EXPECT_TRUE(bExtension);
}

TEST_F(GameModSpawn, SwitchWarningsAndRefresh)
{
	// A null entry gives a null result and a warning, not a crash.
	EXPECT_EQ(m_pGame->SwitchChar(nullptr, 1), nullptr);
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80WARNING: (SwitchChar) Client does not have a player-object."));
	CQuorvelChar* pChar = Connect();
	const int iProbe = Probe();
	// The target is a plain probe, not a character, so the switch has to fail. Flag and target are
	// cleared all the same, so the failed request does not stay pending.
	pChar->m_iSwitchTo = iProbe;
	pChar->m_Flags |= CQuorvelChar::FLAGS_SWITCH;
	m_pGame->RefreshChar(pChar);
	EXPECT_EQ(pChar->m_Flags & CQuorvelChar::FLAGS_SWITCH, 0u);
	EXPECT_EQ(pChar->m_iSwitchTo, 0);
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80WARNING: (SwitchChar) Cannot switch to given character."));
	// The target was still told to leave its spawn wait.
	EXPECT_EQ(ProbeAt(iProbe)->m_lMessages, std::vector<int>{0x100B});
}

TEST_F(GameModSpawn, CountdownFadesThenStartsTheGame)
{
	CQuorvelChar* pChar = Connect();
	m_pGame->RespawnChar(pChar, 0);
	CWObject_SrvProbe* pProbe = dynamic_cast<CWObject_SrvProbe*>(CharOf(pChar));
	ASSERT_TRUE(pProbe);
	pChar->m_Flags = CQuorvelChar::FLAGS_HOLD;
	// The score and the hold flag are set so that the level start at the end of the test has
	// something to clear.
	pChar->m_Score = 4;
	m_spGame->SetTick(100);
	// With the end at tick 110 and a fade of 4 ticks, the fade must start at 110 - 4 = 106. Ticks
	// 101 to 105 leave the fade untouched, and the state changes at 110, not before.
	m_pGame->m_CountdownEndTick = 110;
	m_pGame->m_CountdownFadeTicks = 4;
	m_pGame->SetGameState(QGAME_STATE_CUTSCENE);
	const CWObject_Quorvel::CClientData* pCD = CWObject_Quorvel::GetClientData(m_pGame);
	for (int Tick = 101; Tick <= 110; Tick++)
	{
		m_spGame->SetTick(Tick);
		m_pGame->OnRefresh();
		if (Tick < 106)
		{
			EXPECT_EQ(pCD->m_FadeStartTick.Get(), 0) << Tick;
		}
		if (Tick < 110)
		{
			EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_CUTSCENE) << Tick;
		}
	}
	// The fade to black began 4 ticks before the end, over 4 ticks.
	EXPECT_EQ(pCD->m_FadeStartTick.Get(), 106);
	EXPECT_EQ(pCD->m_FadeDuration.Get(), 4);
	// Opaque black, with alpha in the top byte. The cast makes the comparison unsigned.
	EXPECT_EQ(uint32(pCD->m_FadeEndColor.Get()), 0xFF000000u);
	EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_GAMEON);
	// The characters left their time leap and their cutscene flag.
	EXPECT_EQ(pProbe->m_lMessages, (std::vector<int>{319, 0x1000}));
	// The level start, by contrast, clears the holds and the scores.
	m_pGame->SetGameState(QGAME_STATE_INITIAL);
	m_pGame->OnRefresh();
	EXPECT_EQ(pChar->m_Flags & CQuorvelChar::FLAGS_HOLD, 0u);
	EXPECT_EQ(pChar->m_Score, 0);
}

TEST_F(GameModSpawn, PlayerMessagesAnswerAndFallBack)
{
	// Without entries, registries or characters: what each id answers.
	const struct
	{
		int m_Msg, m_p0;
		mint m_Answer;
	} lCases[] = {
		{OBJMSG_QGAME_CLIENTENTERED, 5, 1},  {OBJMSG_QGAME_CLIENTREGISTRY, 5, 0}, {OBJMSG_QGAME_CLIENTCOMMAND, 5, 0},
		{OBJMSG_QGAME_CLIENTWINDOW, 0, 1},   {OBJMSG_QGAME_RESPAWNREQUEST, 5, 1}, {OBJMSG_QGAME_SCRIPTONLY, 1, 0},
		{OBJMSG_QGAME_CLIENTLEFT, 5, 1},     {OBJMSG_QGAME_CLIENTSETTINGS, 5, 1}, {OBJMSG_QGAME_CLIENTCONNECTED, 5, 1},
		{0x7777, 0, 0}, // the base classes
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(Send(Case.m_Msg, Case.m_p0), Case.m_Answer) << Case.m_Msg;
	// The respawn request marks the entry of that player.
	CQuorvelChar* pChar = Connect();
	EXPECT_EQ(Send(OBJMSG_QGAME_RESPAWNREQUEST, pChar->m_iPlayer), 1);
	// The request only sets the flag; the message itself is not expected to spawn anything.
	EXPECT_NE(pChar->m_Flags & CQuorvelChar::FLAGS_RESPAWN, 0u);
}

TEST_F(GameModSpawn, CharacterRPGOnlyOfTheCharacterKind)
{
	TPtr<CRPG_Object> spChar = m_pGame->CreateCharRPG("Char");
	ASSERT_TRUE(spChar);
	EXPECT_EQ(spChar->GetKind(), 1);
	// Another kind and an empty name both give a null pointer, so a caller has to check the
	// result.
	EXPECT_FALSE(m_pGame->CreateCharRPG("Inventory"));
	EXPECT_FALSE(m_pGame->CreateCharRPG(""));
}

TEST_F(GameModSpawn, AIKeyChildrenAreResourceDefinitions)
{
	spCRegistry spKey = new CRegistry_Dynamic;
	// Neither the value of the key itself nor the child "OTHER" counts. Of the two children only
	// "AI_ACTION" becomes a definition, hence the length of 1.
	spKey->SetThisKey("AI", "ignored");
	spKey->AddKey("OTHER", "x");
	spKey->AddKey("AI_ACTION", "First");
	m_pGame->OnEvalKey(spKey);
	EXPECT_EQ(m_pGame->m_AIResources.m_lspDefinitions.Len(), 1);
	// The answer is the address of the game object's own member, cast to an integer. The game
	// object keeps ownership, so the address is good only while that object lives.
	EXPECT_EQ(Send(OBJMSG_QGAME_GETAIRESOURCES), mint(&m_pGame->m_AIResources));
}

namespace
{
// A client with a local player object whose messages are recorded.
class CRelayClient : public NWorldTest::CTestWorldClient
{
public:
	int m_iLocal = 3;
	std::vector<std::pair<int, int>> m_lSent; // (message, object)
	std::vector<std::pair<void*, void*>> m_lAddresses; // (m_pParam0, m_pParam1) of each
	int Player_GetLocalObject() override { return m_iLocal; }
	// Records the message instead of delivering it. The answer 77 is arbitrary but distinct, so
	// the test can see that the relay passes on the answer of the receiver.
	mint ClientMessage_SendToObject(const CWObject_Message& _Msg, int _iObj) override
	{
		m_lSent.emplace_back(_Msg.m_Msg, _iObj);
		m_lAddresses.emplace_back(_Msg.m_pParam0, _Msg.m_pParam1);
		return 77;
	}
};
} // namespace

TEST(GameModRelay, StatusBarGoesToTheLocalCharacterByGameType)
{
	const struct
	{
		// m_Expected is the id of the message sent on, with 0 meaning that none may be sent.
		int m_Type, m_State, m_Expected;
	} lCases[] = {
		{0, QGAME_STATE_GAMEON, 131}, {1, QGAME_STATE_GAMEON, 131}, {2, QGAME_STATE_GAMEON, 132},
		{3, QGAME_STATE_LEVELENDED, 133}, {3, QGAME_STATE_INITIAL, 0}, {2, QGAME_STATE_CUTSCENE, 0},
	};
	for (const auto& Case : lCases)
	{
		// A new client for each case keeps the record down to the messages of that case.
		TPtr<CRelayClient> spClient = new CRelayClient;
		CWObject_Client* pGame = spClient->Object_Get(1);
		// The client's copy of the game object carries the game state in m_iAnim0 and the game
		// type in m_iAnim1.
		pGame->m_iAnim0 = int16(Case.m_State);
		pGame->m_iAnim1 = int16(Case.m_Type);
		// The render engine and the 2D utility travel as addresses.
		int Engine = 0, Util = 0;
		CWObject_Message Msg(131, 5, 6);
		Msg.m_pParam0 = &Engine;
		Msg.m_pParam1 = &Util;
		const mint Answer = CWObject_Quorvel::OnClientMessage(pGame, spClient, Msg);
		if (Case.m_Expected)
		{
			ASSERT_EQ(spClient->m_lSent.size(), 1u);
			EXPECT_EQ(spClient->m_lSent[0], std::make_pair(Case.m_Expected, 3));
			EXPECT_EQ(spClient->m_lAddresses[0], std::make_pair((void*)&Engine, (void*)&Util));
			EXPECT_EQ(Answer, 77);
		}
		else
		{
			EXPECT_TRUE(spClient->m_lSent.empty());
			EXPECT_EQ(Answer, 0);
		}
	}
	// Without a local player object nothing is drawn.
	TPtr<CRelayClient> spClient = new CRelayClient;
	// The state is one that does relay for a local object, so the 0 can only come from the missing
	// object.
	spClient->m_iLocal = -1;
	CWObject_Client* pGame = spClient->Object_Get(1);
	pGame->m_iAnim0 = QGAME_STATE_GAMEON;
	EXPECT_EQ(CWObject_Quorvel::OnClientMessage(pGame, spClient, CWObject_Message(131, 5, 6)), 0);
}
// ---------------------------------------------------------------------------------
// With the real characters
// ---------------------------------------------------------------------------------
namespace
{
class GameModChars : public GameModSpawn
{
public:
	// A connected entry with a character of the class.
	CQuorvelChar* PlayerWithChar()
	{
		CQuorvelChar* pChar = Connect();
		// SetUp made no template of this name, so the character comes from the class itself and is
		// a real one instead of a probe.
		pChar->m_Template = "Character";
		m_pGame->RespawnChar(pChar, 0);
		return pChar;
	}
	// Puts a character straight into the world without an entry in the game mode. The result is
	// null if the created object is not a character, so tests check it before use.
	CWObject_Character* Bot(fp32 _x)
	{
		return CWObject_Character::IsCharacter(S(), S()->Object_Create_3("Character", NServerTest::At(_x, 0, 0)));
	}
};
} // namespace

TEST_F(GameModChars, SwitchHandsTheOldCharacterToTheAI)
{
	CQuorvelChar* pChar = PlayerWithChar();
	CWObject_Character* pOld = CWObject_Character::IsCharacter(CharOf(pChar));
	ASSERT_TRUE(pOld);
	// Set by hand so that its removal by the switch can be seen.
	pOld->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	CWObject_Character* pBot = Bot(200.0f);
	ASSERT_TRUE(pBot && pBot->IsBot());
	// The indices are copied now because the switch removes the bot, after which pBot must not be
	// used.
	const int iOld = pOld->m_iObject, iBot = pBot->m_iObject;
	// A target alone is enough to start the switch: FLAGS_SWITCH is not set here.
	pChar->m_iSwitchTo = iBot;
	m_pGame->RefreshChar(pChar);
	EXPECT_EQ(pChar->m_iSwitchTo, 0);
	EXPECT_EQ(pChar->m_iAIObject, iOld);
	// The old character is the AI's now: no player flag, AI control, look locked.
	EXPECT_EQ(pOld->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER, 0u);
	EXPECT_EQ(pOld->m_bAIControl, 1);
	EXPECT_NE(CWObject_Character::GetClientData(pOld)->m_CharFlags.Get() & 0x20u, 0u);
	EXPECT_TRUE(m_Con.Has(CStr("WARNING: Activating AIControl for iObj %d (%X)", iOld, uint32(pOld->m_GUID)).Str()));
	// The player stands where the bot stood, in a new character; the bot went.
	CWObject* pNew = CharOf(pChar);
	ASSERT_TRUE(pNew);
	EXPECT_NE(pNew->m_iObject, iOld);
	EXPECT_EQ(S()->Object_GetPosition(pNew->m_iObject).x, 200.0f);
	EXPECT_EQ(S()->Object_GetPosition(pNew->m_iObject).y, 0.0f);
	// One simulation step lets the removal of the bot finish. Its slot may by then belong to the
	// new character, which the check below allows.
	S()->Simulate();
	EXPECT_TRUE(!S()->Object_Get(iBot) || iBot == pNew->m_iObject);
}

TEST_F(GameModChars, SlowMotionToggleLeavesThePlayersAlone)
{
	CQuorvelChar* pChar = PlayerWithChar();
	// The player flag puts this character on the list of those left out. The bot created next
	// lacks it and must not appear there.
	CharOf(pChar)->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	Bot(100.0f);
	Send(OBJMSG_QGAME_TIMESCALE, 100); // no transition before
	EXPECT_TRUE(m_pGame->OnClientCommand(pChar, Command(0, "M")));
	EXPECT_EQ(m_pGame->m_TimeScaleExcluded, std::vector<int16>{int16(CharOf(pChar)->m_iObject)});
	EXPECT_EQ(m_pGame->m_TimeScaleTarget, 0.2f);
	// The scale moves toward its target with the game tick, so each round advances the tick and
	// then refreshes. 39 rounds are enough to go from 1.0 down to 0.2.
	for (int i = 0; i < 39; i++)
	{
		m_spGame->SetTick(m_spGame->GetGameTick() + 1);
		m_pGame->RefreshTimeScale();
	}
	EXPECT_NEAR(m_pGame->m_CurrentTimeScale, 0.2f, 1e-5f);
	// Held: no return of its own.
	for (int i = 0; i < 20; i++)
	{
		m_spGame->SetTick(m_spGame->GetGameTick() + 1);
		m_pGame->RefreshTimeScale();
	}
	EXPECT_NEAR(m_pGame->m_CurrentTimeScale, 0.2f, 1e-5f);
	// The same command is a toggle: the second use sets the target back to 1.0, and the way back
	// takes no more than the same 39 rounds.
	EXPECT_TRUE(m_pGame->OnClientCommand(pChar, Command(0, "M")));
	EXPECT_EQ(m_pGame->m_TimeScaleTarget, 1.0f);
	for (int i = 0; i < 39; i++)
	{
		m_spGame->SetTick(m_spGame->GetGameTick() + 1);
		m_pGame->RefreshTimeScale();
	}
	EXPECT_NEAR(m_pGame->m_CurrentTimeScale, 1.0f, 1e-5f);
}

TEST_F(GameModChars, ScriptOnlyForEveryAI)
{
	CWObject_Character* pA = Bot(0.0f);
	CWObject_Character* pB = Bot(100.0f);
	ASSERT_TRUE(pA && pB && pA->m_spAI && pB->m_spAI);
	// Each AI joins the world's list of AIs.
	pA->m_spAI->RegisterAI();
	pB->m_spAI->RegisterAI();
	// The answer is 0 even though the message took effect, so the result has to be read from the
	// AIs.
	EXPECT_EQ(Send(OBJMSG_QGAME_SCRIPTONLY, 1), 0);
	EXPECT_EQ(pA->m_spAI->m_bScriptOnly, 1);
	EXPECT_EQ(pB->m_spAI->m_bScriptOnly, 1);
	EXPECT_EQ(Send(OBJMSG_QGAME_SCRIPTONLY, 0), 0);
	EXPECT_EQ(pA->m_spAI->m_bScriptOnly, 0);
	EXPECT_EQ(pB->m_spAI->m_bScriptOnly, 0);
	// World start turns it off as well, and the setting with it.
	Send(OBJMSG_QGAME_SCRIPTONLY, 1);
	S()->Registry_GetServer()->SetKeyi("AI_SCRIPTONLY", 1);
	Send(OBJMSG_QGAME_INITWORLD);
	EXPECT_EQ(pA->m_spAI->m_bScriptOnly, 0);
	// The default 9 tells a stored 0 from a missing key: the setting must be present and zero.
	EXPECT_EQ(S()->Registry_GetServer()->GetValuei("AI_SCRIPTONLY", 9), 0);
}

TEST_F(GameModChars, AHitDoesDamageWithTheGameModePresent)
{
	CQuorvelChar* pChar = PlayerWithChar();
	CWObject_Character* pVictim = CWObject_Character::IsCharacter(CharOf(pChar));
	ASSERT_TRUE(pVictim);
	CRPG_Object_Char* pRPG = pVictim->Char_GetRPGChar();
	ASSERT_TRUE(pRPG);
	// Health() returns a reference, so the assignment changes the character itself. Starting at
	// 100 of 100, the hit of 25 must leave exactly 75.
	pRPG->Health() = CRPG_Attrib(100.0f, 100.0f);
	CWO_DamageMsg Hit(25, 0);
	pVictim->Physics_Damage(Hit, 0);
	EXPECT_EQ(pRPG->Health().m_Value, 75.0f);
}


TEST_F(GameModSpawn, RespawnAllAndClientFlagsToOneOrEveryCharacter)
{
	CQuorvelChar* pA = Connect();
	CQuorvelChar* pB = Connect();
	CQuorvelChar* pNone = Connect(); // no character yet
	m_pGame->RespawnChar(pA, 0);
	m_pGame->RespawnChar(pB, 0);
	CWObject_SrvProbe* pProbeA = dynamic_cast<CWObject_SrvProbe*>(CharOf(pA));
	CWObject_SrvProbe* pProbeB = dynamic_cast<CWObject_SrvProbe*>(CharOf(pB));
	ASSERT_TRUE(pProbeA && pProbeB);
	EXPECT_EQ(m_pGame->GetCharObject(pNone), nullptr);
	EXPECT_EQ(m_pGame->GetCharObject(nullptr), nullptr);

	// Only marks the entries, including the one without a character. The probes stay in place,
	// which the checks below depend on.
	m_pGame->RespawnAllChars();
	for (const CQuorvelChar* p : {pA, pB, pNone})
		EXPECT_NE(p->m_Flags & CQuorvelChar::FLAGS_RESPAWN, 0u) << p->m_iIndex;

	// One entry: only its character; none: every character, entries without one
	// skipped.
	pProbeA->m_lMessages.clear();
	pProbeB->m_lMessages.clear();
	m_pGame->SendToChars(pB, 0x40, 0);
	EXPECT_TRUE(pProbeA->m_lMessages.empty());
	EXPECT_EQ(pProbeB->m_lMessages, std::vector<int>{0x1000});
	// An entry without a character sends nothing and must not be taken for "everyone". Probe A
	// therefore ends with one message, from the null call, and probe B with two.
	m_pGame->SendToChars(pNone, 0x40, 0);
	m_pGame->SendToChars(nullptr, 0x40, 0);
	EXPECT_EQ(pProbeA->m_lMessages, std::vector<int>{0x1000});
	EXPECT_EQ(pProbeB->m_lMessages, (std::vector<int>{0x1000, 0x1000}));

	// No entry: the identity.
	CMat4Dfp32 Unit;
	Unit.Unit();
	// A start is on the map by now, so a lookup that ignored the null entry would give its
	// position and not the identity.
	S()->Object_Create_3("Info_Player_Start", NServerTest::At(100, 20, 30));
	EXPECT_TRUE(m_pGame->GetSpawnPosition(nullptr, 0).AlmostEqual(Unit, 1e-6f));
}

TEST_F(GameModChars, ClientFlagsReachTheCharacterWithBothParameters)
{
	CQuorvelChar* pChar = PlayerWithChar();
	CWObject_Character* pObj = CWObject_Character::IsCharacter(CharOf(pChar));
	ASSERT_TRUE(pObj);
	// The first value is set and the second cleared: 0x3 without 0x1 leaves 0x2, and with
	// 0x4000000 added that makes 0x4000002. The untouched bit 0x2 shows that the old flags are not
	// simply replaced.
	pObj->m_ClientFlags = 0x3;
	m_pGame->SendToChars(pChar, 0x4000000, 0x1);
	EXPECT_EQ(pObj->m_ClientFlags, 0x4000002u);
}

TEST_F(GameModChars, LookAtNamesTheObjectAheadAtEyeHeight)
{
	CQuorvelChar* pChar = PlayerWithChar();
	ASSERT_TRUE(CharOf(pChar));
	// A leftover name makes sure that the update really writes an empty one and does not just
	// leave the field alone.
	pChar->m_LookAtName = "stale";
	// Nothing ahead: cleared.
	m_pGame->UpdateLookAt(pChar);
	EXPECT_EQ(pChar->m_LookAtName.Len(), 0);

	const struct
	{
		fp32 m_x, m_y;
		const char* m_pName; // expected, empty when missed
	} lCases[] = {
		{150.0f, 0.0f, "Guard"},  // straight ahead
		{-150.0f, 0.0f, ""},      // behind
		{150.0f, 300.0f, ""},     // off to the side
	};
	for (const auto& Case : lCases)
	{
		CWObject_Character* pBot = Bot(Case.m_x);
		ASSERT_TRUE(pBot);
		// Bot() sets only x, so the sideways offset is applied here. The player stands at the
		// origin looking along +x, as the map has no start position.
		S()->Object_SetPosition(pBot->m_iObject, CVec3Dfp32(Case.m_x, Case.m_y, 0.0f));
		CWObject_Character::GetClientData(pBot)->m_Name.Edit().Set("Guard");
		pChar->m_LookAtName = "stale";
		m_pGame->UpdateLookAt(pChar);
		// An empty string may come back as a null pointer, which std::string must not be given, so
		// it is replaced by "".
		EXPECT_EQ(std::string(pChar->m_LookAtName.Str() ? pChar->m_LookAtName.Str() : ""), Case.m_pName)
			<< Case.m_x << " " << Case.m_y;
		// The bot is destroyed and the world stepped before the next case, so that it cannot be
		// found in place of the next one.
		S()->Object_Destroy(pBot->m_iObject);
		S()->Simulate();
	}
	// An entry without a character, and none at all.
	CQuorvelChar* pOther = Connect();
	pOther->m_LookAtName = "stale";
	m_pGame->UpdateLookAt(pOther);
	EXPECT_EQ(pOther->m_LookAtName.Len(), 0);
	// There is nothing to check afterwards: the call just has to return.
	m_pGame->UpdateLookAt(nullptr);
}

TEST_F(GameModSpawn, EachRefreshRefreshesEveryEntryFromTheFirst)
{
	CQuorvelChar* pFirst = Connect();
	CQuorvelChar* pSecond = Connect();
	ASSERT_GE(m_pGame->m_Chars.size(), 2u);
	// Makes sure that the first entry sits at index 0, since a loop starting one too late would
	// miss exactly that one.
	ASSERT_EQ(m_pGame->m_Chars[0].Get(), pFirst);
	for (CQuorvelChar* pChar : {pFirst, pSecond})
		pChar->m_Flags |= CQuorvelChar::FLAGS_SWITCH;
	m_pGame->OnRefresh();
	for (CQuorvelChar* pChar : {pFirst, pSecond})
		EXPECT_EQ(pChar->m_Flags & CQuorvelChar::FLAGS_SWITCH, 0u);
}
