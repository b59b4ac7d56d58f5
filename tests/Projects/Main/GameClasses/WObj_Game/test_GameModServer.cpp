// The game-mode object on a world server: keys and the server registry, world start,
// the game states, the message table, the one-shot relays and the time scale.
#include "WObj_Game/WObj_GameMod.h"

#include "ServerTestSupport.h"
#include "WMapData.h"
#include "WNetMsg.h"

#include "Misc/MConsole.h"
#include "Misc/MRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using NTestSupport::MessageOf;

// The stand-in of the game modes until they register themselves.
class CWObject_TestQuorvel : public CWObject_Quorvel
{
	MRTC_DECLARE_WOBJECT;
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestQuorvel, CWObject_Quorvel);

namespace
{
// A server whose clients' net messages are recorded ("CLIENT TYPE b0 b1 ...").
class CGameServer : public NServerTest::CTestServer
{
public:
	std::vector<std::string> m_lNetMsgs;
	bool Net_PutMsg(int _iClient, const CNetMsg& _Msg) override
	{
		std::string Line = std::to_string(_iClient) + " " + std::to_string(_Msg.m_MsgType);
		for (int i = 0; i < _Msg.m_MsgSize; i++)
			Line += " " + std::to_string(_Msg.m_Data[i]);
		m_lNetMsgs.push_back(Line);
		return true;
	}
	void SetTick(int _Tick) { m_GameTick = _Tick; }
	// Sounds played to every client: (sound index, volume, client).
	struct CGlobalSound
	{
		int m_iSound;
		fp32 m_Volume;
		int m_iClient;
	};
	std::vector<CGlobalSound> m_lGlobalSounds;
	void Sound_Global(int _iSound, fp32 _Volume, int, int _iClient) override
	{
		m_lGlobalSounds.push_back({_iSound, _Volume, _iClient});
	}
	// The clients' variable registries ("NAME", "MODEL"), made on first use.
	std::vector<spCRegistry> m_lspVar;
	CRegistry* Registry_GetClientVar(int _iClient) override
	{
		if (_iClient < 0 || _iClient >= Client_GetCount())
			return nullptr;
		while (int(m_lspVar.size()) <= _iClient)
			m_lspVar.push_back(new CRegistry_Dynamic);
		return m_lspVar[size_t(_iClient)];
	}
	// With m_bNetRegs set, each client net registry asked for is made on first use.
	bool m_bNetRegs = false;
	std::map<std::pair<int, int>, spCRegistry> m_lspNetRegs;
	CRegistry* Registry_GetClientNetReg(int _iClient, int _iReg) override
	{
		if (!m_bNetRegs || _iClient < 0)
			return NServerTest::CTestServer::Registry_GetClientNetReg(_iClient, _iReg);
		spCRegistry& spReg = m_lspNetRegs[{_iClient, _iReg}];
		if (!spReg)
			spReg = new CRegistry_Dynamic;
		return spReg;
	}
	// Console texts sent to every client.
	std::vector<std::string> Broadcasts()
	{
		std::vector<std::string> l;
		for (const std::string& s : m_lConsoleTexts)
			if (s.rfind("-1 ", 0) == 0)
				l.push_back(s.substr(3));
		return l;
	}
};

std::string Counted(int _iClient, int _Type, const std::string& _Text)
{
	std::string Line = std::to_string(_iClient) + " " + std::to_string(_Type) + " " + std::to_string(_Text.size());
	for (char c : _Text)
		Line += " " + std::to_string(uint8(c));
	return Line;
}

class GameModServer : public NServerTest::ServerWorld
{
public:
	TPtr<CGameServer> m_spGame;
	CWObject_Quorvel* m_pGame = nullptr;

	void SetUp() override
	{
		ServerWorld::SetUp();
		m_spGame = new CGameServer;
		m_spGame->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, m_spReg, m_spWData);
		m_spGame->GetMapData()->SetWorld("Maps\\Level01.xmp");
		m_spGame->World_InitObjects(64);
		m_spServer = m_spGame.Get();
	}
	void TearDown() override
	{
		m_pGame = nullptr;
		m_spGame = nullptr;
		ServerWorld::TearDown();
	}
	CWObject_Quorvel* Create()
	{
		const int iObj = S()->Object_Create_3("TestQuorvel", NServerTest::At(0, 0, 0));
		m_pGame = dynamic_cast<CWObject_Quorvel*>(S()->Object_Get(iObj));
		return m_pGame;
	}
	mint Send(int _Msg, int _p0 = 0, int _p1 = 0, const std::string& _Text = std::string())
	{
		CWObject_Message Msg(_Msg, _p0, _p1);
		if (!_Text.empty())
		{
			Msg.m_pData = const_cast<char*>(_Text.c_str());
			Msg.m_DataSize = int32(_Text.size() + 1);
		}
		return m_pGame->OnMessage(Msg);
	}
	// One server tick: the tick count moves on and the object refreshes.
	void Tick()
	{
		m_spGame->SetTick(m_spGame->GetGameTick() + 1);
		m_pGame->OnRefresh();
	}
	void AddKey(const char* _pName, const char* _pValue)
	{
		spCRegistry spKey = new CRegistry_Dynamic;
		spKey->SetThisKey(_pName, _pValue);
		m_pGame->OnEvalKey(spKey);
	}
};
} // namespace

TEST_F(GameModServer, KeysAndTheServerRegistryOverride)
{
	S()->Registry_GetServer()->SetKeyi("AI_NUMMELEE", 4);
	ASSERT_TRUE(Create());
	AddKey("AI_NUMMELEE", "7");
	AddKey("AI_NUMPURSUITS", "5");
	AddKey("DEFAULTTEAMS", "Red;Blue;;Green");
	EXPECT_EQ(Send(OBJMSG_QGAME_GETAILIMIT, 1), 7);
	m_pGame->OnFinishEvalKeys();
	const struct
	{
		int m_p0;
		mint m_Answer;
	} lCases[] = {{0, 5}, {1, 4}, {2, 0}, {-1, 0}};
	for (const auto& Case : lCases)
		EXPECT_EQ(Send(OBJMSG_QGAME_GETAILIMIT, Case.m_p0), Case.m_Answer) << Case.m_p0;
	ASSERT_EQ(m_pGame->m_DefaultTeams.size(), 2u);
	EXPECT_STREQ(m_pGame->m_DefaultTeams[0].Str(), "Red");
	EXPECT_STREQ(m_pGame->m_DefaultTeams[1].Str(), "Blue");
}

TEST_F(GameModServer, MessageTableAnswers)
{
	ASSERT_TRUE(Create());
	AddKey("MINIMUMCLEARANCELEVEL", "6");
	const struct
	{
		int m_Msg, m_p0, m_p1;
		mint m_Answer;
	} lCases[] = {
		{OBJMSG_QGAME_GETGAMESTATE, 0, 0, 0},
		{OBJMSG_QGAME_RESETANIMTABLE, 0, 0, 1},
		{OBJMSG_QGAME_MASK7FFF, 0, 0x18001, 0x0001},
		{OBJMSG_QGAME_ALWAYSONE, 0, 0, 1},
		{OBJMSG_QGAME_GETMINCLEARANCE, 0, 0, 6},
		{OBJMSG_QGAME_GETAILIMIT, 2, 0, 0},
		{OBJMSG_QGAME_SETPAIR, 200, 1, 1},
		{OBJMSG_QGAME_SCREENFADE, 1000, 0, 1},
		{OBJMSG_QGAME_GETANIMSEQUENCE, 100, 0, 0},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(Send(Case.m_Msg, Case.m_p0, Case.m_p1), Case.m_Answer) << Case.m_Msg;
	EXPECT_EQ(Send(OBJMSG_QGAME_RESOLVEANIMHANDLE, 0, 0, "ANIMLIST:12"), 12);
}

TEST_F(GameModServer, FirstRefreshStartsTheLevel)
{
	ASSERT_TRUE(Create());
	Tick();
	EXPECT_EQ(Send(OBJMSG_QGAME_GETGAMESTATE), QGAME_STATE_GAMEON);
	EXPECT_TRUE(m_Con.Has("Gamestate = Gameon"));
	m_Con.m_lLines.clear();
	for (int State = 0; State <= 9; State++)
		m_pGame->SetGameState(State);
	const std::vector<std::string> lExpected{"Gamestate = Initial", "Gamestate = MainMenu", "Gamestate = Gameon",
		"Gamestate = Cutscene", "Gamestate = Levelended", "Gamestate = Scoreboard", "Gamestate = Gameended"};
	std::vector<std::string> lStates;
	for (const std::string& Line : m_Con.m_lLines)
		if (Line.rfind("Gamestate = ", 0) == 0)
			lStates.push_back(Line);
	EXPECT_EQ(lStates, lExpected);
	EXPECT_EQ(S()->Object_Get(m_pGame->m_iObject)->m_iAnim0 & 0xFF, 9);
}

// The relays go to the clients of the player entries only: not to a client that has no
// entry, nor for a bot's entry, which has no client.
TEST_F(GameModServer, RelaysGoOutOnceNextRefreshMusicFirst)
{
	ASSERT_TRUE(Create());
	for (int i = 0; i < 3; i++)
		S()->AddClient(S()->Player_Create());
	ASSERT_EQ(Send(OBJMSG_QGAME_CLIENTCONNECTED, 0), 1);
	m_pGame->CreateChar();
	ASSERT_EQ(Send(OBJMSG_QGAME_CLIENTCONNECTED, 1), 1);
	ASSERT_EQ(m_pGame->GetNumChars(), 3);
	Tick();
	m_spGame->m_lNetMsgs.clear();
	m_pGame->SetMusic("Theme", "Battle");
	m_pGame->SetMusic("THEME", "battle");
	Send(OBJMSG_QGAME_SETGLOW, 0, 0, "1,2,3");
	Send(OBJMSG_QGAME_SETPAIR, 200, 5);
	EXPECT_TRUE(m_spGame->m_lNetMsgs.empty());
	Tick();
	const std::vector<std::string> lExpected{Counted(0, 31, "Theme;Battle"), Counted(1, 31, "Theme;Battle"),
		Counted(0, 36, "1,2,3"), Counted(1, 36, "1,2,3")};
	EXPECT_EQ(m_spGame->m_lNetMsgs, lExpected);
	EXPECT_STREQ(m_pGame->m_LastGlow.Str(), "1,2,3");
	m_spGame->m_lNetMsgs.clear();
	Send(OBJMSG_QGAME_SETPAIR, 3, 4);
	Send(OBJMSG_QGAME_SETEFFECT, 0, 0, "fx");
	Send(OBJMSG_QGAME_SETOVERLAY, 0, 0, "ov");
	Tick();
	Tick();
	EXPECT_EQ(m_spGame->m_lNetMsgs, (std::vector<std::string>{Counted(0, 37, "fx"), Counted(1, 37, "fx"), "0 39 3 4",
										"1 39 3 4", Counted(0, 38, "ov"), Counted(1, 38, "ov")}));
}

// Each relay sends its net message to the entry's client and answers 1, also for an
// entry without a client, which gets nothing.
TEST_F(GameModServer, EachRelayGoesToItsEntrysClient)
{
	ASSERT_TRUE(Create());
	S()->AddClient(S()->Player_Create());
	S()->AddClient(S()->Player_Create());
	ASSERT_EQ(Send(OBJMSG_QGAME_CLIENTCONNECTED, 1), 1);
	TPtr<CQuorvelChar> spBot = m_pGame->CreateChar();
	CQuorvelChar* pPlayer = m_pGame->GetChar(0);
	ASSERT_TRUE(pPlayer && pPlayer->m_iClient == 1);
	for (int Type : {31, 36, 37, 38})
	{
		const auto Relay = [&](const CQuorvelChar* _pChar) {
			switch (Type)
			{
			case 31: return m_pGame->SendMusic(_pChar, "a;b");
			case 36: return m_pGame->SendGlow(_pChar, "a;b");
			case 37: return m_pGame->SendEffect(_pChar, "a;b");
			default: return m_pGame->SendOverlay(_pChar, "a;b");
			}
		};
		m_spGame->m_lNetMsgs.clear();
		EXPECT_EQ(Relay(pPlayer), 1);
		EXPECT_EQ(Relay(spBot), 1);
		EXPECT_EQ(m_spGame->m_lNetMsgs, std::vector<std::string>{Counted(1, Type, "a;b")}) << Type;
	}
}

TEST_F(GameModServer, ALongRelayTextIsCutToTheMessage)
{
	for (size_t Len : {size_t(247), size_t(248), size_t(400)})
	{
		CNetMsg Msg;
		CWObject_Quorvel::BuildStringMsg(Msg, NETMSG_QGAME_EFFECT, CStr(std::string(Len, 'x').c_str()));
		const size_t Kept = (Len < 247) ? Len : 247;
		EXPECT_EQ(Msg.m_MsgType, NETMSG_QGAME_EFFECT);
		EXPECT_EQ(Msg.m_MsgSize, Kept + 1) << Len;
		EXPECT_EQ(Msg.m_Data[0], Kept);
		EXPECT_EQ(Msg.m_Data[Kept], 'x');
	}
}

TEST_F(GameModServer, TimeScaleRampsHoldsAndReturns)
{
	ASSERT_TRUE(Create());
	Tick();
	Send(OBJMSG_QGAME_TIMESCALE, 20, 40);
	std::vector<fp32> lScales;
	for (int i = 0; i < 50; i++)
	{
		Tick();
		lScales.push_back(m_pGame->m_CurrentTimeScale);
	}
	std::vector<fp32> lExpected{0.8f, 0.6f, 0.4f, 0.2f};
	lExpected.insert(lExpected.end(), 40, 0.2f);
	for (fp32 f : {0.4f, 0.6f, 0.8f, 1.0f, 1.0f, 1.0f})
		lExpected.push_back(f);
	ASSERT_EQ(lScales.size(), lExpected.size());
	for (size_t i = 0; i < lScales.size(); i++)
		EXPECT_NEAR(lScales[i], lExpected[i], 1e-5f) << i;
	EXPECT_EQ(lScales.back(), 1.0f);

	// 309 with a target of 0.5 in 0 s applies at once and stays; the excluded list
	// reads no more indices than the data holds.
	uint8 lIndices[4] = {5, 0, 9, 0};
	CWObject_Message Msg(OBJMSG_QGAME_TIMESCALEEXCLUDE, 100, 0);
	Msg.m_VecParam0 = CVec3Dfp32(0.5f, 0.0f, 0.0f);
	Msg.m_pData = lIndices;
	Msg.m_DataSize = 4;
	EXPECT_EQ(m_pGame->OnMessage(Msg), 1);
	EXPECT_EQ(m_pGame->m_TimeScaleExcluded, (std::vector<int16>{5, 9}));
	EXPECT_EQ(m_pGame->m_CurrentTimeScale, 0.5f);
	for (int i = 0; i < 10; i++)
		Tick();
	EXPECT_EQ(m_pGame->m_CurrentTimeScale, 0.5f);
}

// A change to the scale already in force skips the transition: the hold starts with the
// next refresh and the return follows it.
TEST_F(GameModServer, TimeScaleToTheCurrentScaleHoldsAtOnce)
{
	ASSERT_TRUE(Create());
	Tick();
	Send(OBJMSG_QGAME_TIMESCALE, 50, 0);
	ASSERT_EQ(m_pGame->m_CurrentTimeScale, 0.5f);
	Send(OBJMSG_QGAME_TIMESCALE, 50, 40);
	std::vector<fp32> lScales;
	for (int i = 0; i < 50; i++)
	{
		Tick();
		lScales.push_back(m_pGame->m_CurrentTimeScale);
	}
	std::vector<fp32> lExpected(40, 0.5f);
	for (fp32 f : {0.625f, 0.75f, 0.875f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f})
		lExpected.push_back(f);
	ASSERT_EQ(lScales.size(), lExpected.size());
	for (size_t i = 0; i < lScales.size(); i++)
		EXPECT_NEAR(lScales[i], lExpected[i], 1e-5f) << i;
}

TEST_F(GameModServer, WorldStartFadesInFromBlack)
{
	ASSERT_TRUE(Create());
	m_spGame->SetTick(40);
	EXPECT_EQ(Send(OBJMSG_QGAME_INITWORLD), 1);
	const CWObject_Quorvel::CClientData* pCD = CWObject_Quorvel::GetClientData(m_pGame);
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(pCD, 40.0f)), 0xFF000000u);
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(pCD, 41.0f)), 0xFF000000u);
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(pCD, 56.0f)), 0x80000000u);
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(pCD, 72.0f)), 0x00000000u);
	EXPECT_EQ(Send(OBJMSG_QGAME_GETFADECOLOR), mint(0xFF000000u));
}

TEST_F(GameModServer, UpdateWithoutClientDataIsRefused)
{
	ASSERT_TRUE(Create());
	// Slot 0 holds an object of someone else's: it is not replaced.
	m_pGame->m_lspClientObj[0] = new CRegistry_Dynamic;
	uint8 Buf[256];
	EXPECT_EQ(MessageOf([&] { m_pGame->OnCreateClientUpdate(0, nullptr, nullptr, Buf, sizeof(Buf), 0); }),
		"Unable to pack client update.");
}

TEST(GameModInclude, StandardClassListsAreIncludedByChildName)
{
	class CIncludeMapData : public CMapData
	{
	public:
		spCRegistry m_spReg = new CRegistry_Dynamic;
		std::vector<std::string> m_lAsked;
		CRegistry* GetRegistry() override { return m_spReg; }
		int GetResourceIndex_Class(const char* _p) override { return Note("Class", _p); }
		int GetResourceIndex_Model(const char* _p) override { return Note("Model", _p); }
		int GetResourceIndex_Anim(const char* _p) override { return Note("Anim", _p); }
		int GetResourceIndex_Sound(const char* _p) override { return Note("Sound", _p); }
		int GetResourceIndex_XFC(const char* _p) override { return Note("Font", _p); }
		int Note(const char* _pKind, const char* _pName)
		{
			m_lAsked.push_back(std::string(_pKind) + " " + _pName);
			return 0;
		}
	};
	CIncludeMapData MapData;
	// Nothing without the key.
	CWObject_Quorvel::IncludeStandardClasses(&MapData, nullptr);
	EXPECT_TRUE(MapData.m_lAsked.empty());
	MapData.m_spReg->AddKey("SERVER\\INCLUDECLASS\\FONTS\\Quendal", "ignored");
	MapData.m_spReg->AddKey("SERVER\\INCLUDECLASS\\CLASSES\\Door", "");
	MapData.m_spReg->AddKey("SERVER\\INCLUDECLASS\\CLASSES\\Lamp", "");
	MapData.m_spReg->AddKey("SERVER\\INCLUDECLASS\\MODELS\\Crate", "");
	MapData.m_spReg->AddKey("SERVER\\INCLUDECLASS\\CUSTOMMODELS\\Flag", "");
	MapData.m_spReg->AddKey("SERVER\\INCLUDECLASS\\SOUNDS\\Bell", "");
	MapData.m_spReg->AddKey("SERVER\\INCLUDECLASS\\ANIMS\\Walk", "");
	CWObject_Quorvel::IncludeStandardClasses(&MapData, nullptr);
	EXPECT_EQ(MapData.m_lAsked, (std::vector<std::string>{"Class Door", "Class Lamp", "Model Flag", "Model Crate",
									"Anim Walk", "Sound Bell", "Font Quendal"}));
}

TEST_F(GameModServer, PlayersComeAndGoAndReuseSlots)
{
	ASSERT_TRUE(Create());
	std::vector<int> liPlayer;
	for (int i = 0; i < 3; i++)
	{
		liPlayer.push_back(S()->Player_Create());
		S()->AddClient(liPlayer.back());
	}
	EXPECT_EQ(Send(OBJMSG_QGAME_CLIENTCONNECTED, 0), 1);
	EXPECT_EQ(Send(OBJMSG_QGAME_CLIENTCONNECTED, 1), 1);
	ASSERT_EQ(m_pGame->GetNumChars(), 2);
	// Appended entries get the placeholder name and template.
	EXPECT_STREQ(m_pGame->GetChar(1)->m_Name.Str(), "Noname");
	EXPECT_STREQ(m_pGame->GetChar(1)->m_Template.Str(), "$$$");

	m_spGame->Registry_GetClientVar(0)->SetKey("NAME", "Ann");
	m_spGame->Registry_GetClientVar(0)->SetKey("MODEL", "PLAYER_Knight");
	m_pGame->GetChar(0)->m_Name = CStr();
	Send(OBJMSG_QGAME_CLIENTSETTINGS, 0);
	Send(OBJMSG_QGAME_CLIENTSETTINGS, 0);
	EXPECT_STREQ(m_pGame->GetChar(0)->m_Template.Str(), "PLAYER_Knight");
	// A model that is no player character is not taken.
	m_spGame->Registry_GetClientVar(0)->SetKey("MODEL", "Boss_Dragon");
	Send(OBJMSG_QGAME_CLIENTSETTINGS, 0);
	EXPECT_STREQ(m_pGame->GetChar(0)->m_Template.Str(), "PLAYER_Knight");
	m_pGame->GetChar(0)->m_Score = 3;
	Send(OBJMSG_QGAME_CLIENTLEFT, 0, 1);
	EXPECT_EQ(m_pGame->GetChar(0), nullptr);
	EXPECT_EQ(m_spGame->Broadcasts(), (std::vector<std::string>{"Ann connected.", "Ann disconnected with 3 frags."}));

	// The third client takes the free slot, with empty name and template.
	Send(OBJMSG_QGAME_CLIENTCONNECTED, 2);
	ASSERT_EQ(m_pGame->GetNumChars(), 2);
	CQuorvelChar* pThird = m_pGame->GetChar(0);
	ASSERT_TRUE(pThird);
	EXPECT_EQ(pThird->m_iClient, 2);
	EXPECT_EQ(pThird->m_iPlayer, liPlayer[2]);
	EXPECT_EQ(pThird->m_Name.Len(), 0);
	EXPECT_EQ(pThird->m_Template.Len(), 0);
	EXPECT_EQ(m_pGame->GetCharByClient(1), m_pGame->GetChar(1));
	pThird->m_Name = "Bo";
	Send(OBJMSG_QGAME_CLIENTLEFT, 2, 2);
	EXPECT_EQ(m_spGame->Broadcasts().back(), "Bo dropped with 0 frags.");
}

TEST_F(GameModServer, RankingByScoreTiesKeepOrderNoCharacterLast)
{
	ASSERT_TRUE(Create());
	// Entries 0..3: scores 5, 9, 5 with characters, 50 without one.
	const int lScores[] = {5, 9, 5, 50};
	for (int i = 0; i < 4; i++)
	{
		TPtr<CQuorvelChar> spChar = m_pGame->CreateChar();
		spChar->m_iPlayer = S()->Player_Create();
		spChar->m_Score = lScores[i];
		if (i < 3)
			S()->Player_SetObject(spChar->m_iPlayer, Probe());
	}
	m_pGame->UpdateAllRankings();
	EXPECT_EQ(m_pGame->m_Ranking, (std::vector<int>{1, 0, 2, 3}));
	// A released slot drops out when the next entry is ranked.
	m_pGame->RemoveChar(m_pGame->GetChar(1));
	m_pGame->GetChar(2)->m_Score = 6;
	m_pGame->UpdateRanking(m_pGame->GetChar(2));
	EXPECT_EQ(m_pGame->m_Ranking, (std::vector<int>{2, 0, 3}));
}

namespace
{
// The console commands the game mode runs, recorded as "picmip N,V" and "menu TEXT".
class CGameCommandRecorder : public CConsoleClient
{
public:
	std::vector<std::string> m_lRun;
	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("r_picmip<i_expr>,<i_expr>", &CGameCommandRecorder::PicMip, eCallType_Args, 0);
		_Parser.RegCommand("cg_menu<str_expr>", &CGameCommandRecorder::Menu, eCallType_Args, 0);
	}
	void PicMip(const CScriptArgs& _Args, NumStrValue&)
	{
		m_lRun.push_back("picmip " + std::to_string(_Args.GetInt(0)) + "," + std::to_string(_Args.GetInt(1)));
	}
	void Menu(const CScriptArgs& _Args, NumStrValue&)
	{
		const CStr Text = _Args.GetStr(0);
		m_lRun.push_back(std::string("menu ") + (Text.Str() ? Text.Str() : ""));
	}
};
} // namespace

TEST_F(GameModServer, ConsoleCommandsTakeTextsAsArguments)
{
	TPtr<CGameCommandRecorder> spRec = new CGameCommandRecorder;
	m_Con.m_spCon->AddSubSystem(spRec);
	ASSERT_TRUE(Create());
	spRec->m_lRun.clear();
	EXPECT_EQ(m_pGame->SetPicMips("1;2, 3"), 0);
	EXPECT_EQ(spRec->m_lRun, (std::vector<std::string>{"picmip 0,1", "picmip 1,2", "picmip 2,3"}));
	spRec->m_lRun.clear();
	// A level's text with a quote and a second command stays one argument.
	AddKey("ENDMENU", "End\"; r_picmip 9,9; \"");
	EXPECT_EQ(Send(OBJMSG_QGAME_OPENENDMENU), 0);
	EXPECT_EQ(Send(OBJMSG_QGAME_PLAYVIDEO, 0, 0, "intro"), 1);
	EXPECT_EQ(spRec->m_lRun,
		(std::vector<std::string>{"menu End\"; r_picmip 9,9; \"", "menu Ingame_FMV,Video_Window:intro"}));
	m_Con.m_spCon->RemoveSubSystem(spRec);
}

TEST_F(GameModServer, SettingKeysAndTheHurtSound)
{
	ASSERT_TRUE(Create());
	EXPECT_FALSE(m_pGame->m_bEnterSpectator);
	EXPECT_FALSE(m_pGame->m_bAllInvulnerable);
	EXPECT_EQ(m_pGame->m_iHurtSound, 0);
	// No hurt-sound name: index 0.
	EXPECT_EQ(m_pGame->PrecacheHurtSound(), 0);
	AddKey("ENTERSPECTATOR", "2");
	AddKey("ENTERWINDOW", "Join");
	AddKey("ALLINVURNABLE", "1");
	AddKey("SAVEMENU", "SaveIt");
	AddKey("SND_HURTPLAYER", "Ouch");
	EXPECT_TRUE(m_pGame->m_bEnterSpectator);
	EXPECT_STREQ(m_pGame->m_EnterWindow.Str(), "Join");
	EXPECT_TRUE(m_pGame->m_bAllInvulnerable);
	EXPECT_STREQ(m_pGame->m_SaveMenu.Str(), "SaveIt");
	EXPECT_STREQ(m_pGame->m_HurtSoundName.Str(), "Ouch");
	const int iOuch = m_spGame->GetMapData()->GetResourceIndex_Sound("Ouch");
	ASSERT_GT(iOuch, 0);
	EXPECT_EQ(m_pGame->PrecacheHurtSound(), iOuch);
	EXPECT_EQ(m_pGame->m_iHurtSound, iOuch);
	AddKey("ENTERSPECTATOR", "0");
	AddKey("ALLINVURNABLE", "none");
	EXPECT_FALSE(m_pGame->m_bEnterSpectator);
	EXPECT_FALSE(m_pGame->m_bAllInvulnerable);
}

TEST_F(GameModServer, SoundMessagesPlayAndPrecacheTheNamedSound)
{
	ASSERT_TRUE(Create());
	const int iBell = m_spGame->GetMapData()->GetResourceIndex_Sound("Bell");
	ASSERT_GT(iBell, 0);
	EXPECT_EQ(Send(OBJMSG_QGAME_PLAYSOUND, 0, 0, "Bell"), 1);
	ASSERT_EQ(m_spGame->m_lGlobalSounds.size(), 1u);
	EXPECT_EQ(m_spGame->m_lGlobalSounds[0].m_iSound, iBell);
	EXPECT_EQ(m_spGame->m_lGlobalSounds[0].m_Volume, 1.0f);
	EXPECT_EQ(m_spGame->m_lGlobalSounds[0].m_iClient, -1);
	// Without data: nothing is played.
	EXPECT_EQ(Send(OBJMSG_QGAME_PLAYSOUND), 0);
	EXPECT_EQ(m_spGame->m_lGlobalSounds.size(), 1u);

	// A precache request carrying a sound-play message resolves its sound.
	const std::string Name = "Bell";
	CWObject_Message Inner(OBJMSG_QGAME_PLAYSOUND, 0, 0);
	Inner.m_pData = const_cast<char*>(Name.c_str());
	Inner.m_DataSize = int32(Name.size() + 1);
	CWObject_Message Precache(OBJMSG_QGAME_PRECACHE, 0, 0);
	Precache.m_pData = &Inner;
	Precache.m_DataSize = int32(sizeof(CWObject_Message));
	EXPECT_EQ(m_pGame->OnMessage(Precache), 1);
	CWObject_Message Empty(OBJMSG_QGAME_PLAYSOUND, 0, 0);
	Precache.m_pData = &Empty;
	EXPECT_EQ(m_pGame->OnMessage(Precache), 0);
	EXPECT_EQ(m_spGame->m_lGlobalSounds.size(), 1u);
}

TEST_F(GameModServer, DelayedScreenFadeWaitsItsTicks)
{
	ASSERT_TRUE(Create());
	m_spGame->SetTick(100);
	// To opaque white over 1000 ms (20 ticks) after 10 ticks.
	EXPECT_EQ(Send(OBJMSG_QGAME_SCREENFADEDELAYED, 1000, 10), 1);
	const CWObject_Quorvel::CClientData* pCD = CWObject_Quorvel::GetClientData(m_pGame);
	const uint32 Before = uint32(CWObject_Quorvel::GetFadeColor(pCD, 100.0f));
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(pCD, 109.0f)), Before);
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(pCD, 131.0f)), 0xFFFFFFFFu);
	// A negative time fades to clear over its magnitude, here from white.
	m_spGame->SetTick(200);
	EXPECT_EQ(Send(OBJMSG_QGAME_SCREENFADEDELAYED, -500, 4), 1);
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(pCD, 203.0f)), 0xFFFFFFFFu);
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(pCD, 215.0f)), 0x00000000u);
}

// With "PRECACHE_ALL" set in the system's environment the world start includes every
// server template named "PLAYER_..." and then every "AI_...", and no other; without it,
// the player template.
TEST_F(GameModServer, WorldStartPrecachesThePlayerTemplates)
{
	CRegistry* pTemplates = S()->Registry_GetServer()->CreateDir("TEMPLATES");
	for (const char* pName : {"AI_Guard", "Crate", "PLAYER_Hero", "Player_Quorvel0"})
		pTemplates->CreateDir(pName)->AddKey("CLASSNAME", "TestThing");
	ASSERT_TRUE(Create());
	CMapData* pMapData = m_spGame->GetMapData();
	auto NewNames = [&](int _nBefore) {
		std::vector<std::string> l;
		for (int i = _nBefore; i < pMapData->GetNumResources(); i++)
			l.push_back(pMapData->GetResourceName(i).Str());
		return l;
	};
	m_System.m_pSystem->m_spEnv->SetKeyi("PRECACHE_ALL", 1);
	int n = pMapData->GetNumResources();
	EXPECT_EQ(Send(OBJMSG_QGAME_INITWORLD), 1);
	EXPECT_EQ(NewNames(n), (std::vector<std::string>{"TPL:PLAYER_Hero", "TPL:AI_Guard"}));
	EXPECT_EQ(m_pGame->m_PlayerTemplate.Len(), 0);
	// Without it: the player template, "Player_Quorvel0" while none is set.
	m_System.m_pSystem->m_spEnv->SetKeyi("PRECACHE_ALL", 0);
	n = pMapData->GetNumResources();
	EXPECT_EQ(Send(OBJMSG_QGAME_INITWORLD), 1);
	EXPECT_EQ(NewNames(n), (std::vector<std::string>{"TPL:Player_Quorvel0"}));
	EXPECT_STREQ(m_pGame->m_PlayerTemplate.Str(), "Player_Quorvel0");
}

// The client-registry hook answers 1 for a player whose entry and client registry
// exist, 0 otherwise.
TEST_F(GameModServer, ClientRegistryHookNeedsTheEntryAndItsRegistry)
{
	ASSERT_TRUE(Create());
	const int iPlayer = S()->Player_Create();
	S()->AddClient(iPlayer);
	ASSERT_EQ(Send(OBJMSG_QGAME_CLIENTCONNECTED, 0), 1);
	EXPECT_EQ(Send(OBJMSG_QGAME_CLIENTREGISTRY, iPlayer, 4), 0);
	m_spGame->m_bNetRegs = true;
	EXPECT_EQ(Send(OBJMSG_QGAME_CLIENTREGISTRY, iPlayer, 4), 1);
	EXPECT_EQ(Send(OBJMSG_QGAME_CLIENTREGISTRY, iPlayer + 5, 4), 0);
}

// A console line that is empty or fails is refused without an exception; without a
// world server there are no registries.
TEST_F(GameModServer, ConsoleLinesThatFailAreRefusedQuietly)
{
	EXPECT_FALSE(CWObject_Quorvel::ConExecute(CStr()));
	bool bRun = true;
	EXPECT_NO_THROW(bRun = CWObject_Quorvel::ConExecute("no_such_command_anywhere 1,2"));
	EXPECT_FALSE(bRun);
	EXPECT_NO_THROW(bRun = CWObject_Quorvel::ConExecute("picmip (((\""));
	EXPECT_FALSE(bRun);
	EXPECT_EQ(CWObject_Quorvel::GameRegistryOf(nullptr), nullptr);
	EXPECT_EQ(CWObject_Quorvel::ServerRegistryOf(nullptr), nullptr);
	EXPECT_EQ(CWObject_Quorvel::ServerRegistryOf(S()), S()->Registry_GetServer());
	EXPECT_NO_THROW(CWObject_Quorvel::IncludeStandardClasses(nullptr, S()));
}

TEST_F(GameModServer, AScreenFadeOfNoTimeIsToOpaqueBlack)
{
	ASSERT_TRUE(Create());
	m_spGame->SetTick(100);
	const CWObject_Quorvel::CClientData* pCD = CWObject_Quorvel::GetClientData(m_pGame);
	// 0 ms is not below 0: the screen goes opaque black, as after a delayed fade of 0 ms
	// it goes opaque white.
	EXPECT_EQ(Send(OBJMSG_QGAME_SCREENFADE, 0), 1);
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(pCD, 101.0f)), 0xFF000000u);
	m_spGame->SetTick(200);
	EXPECT_EQ(Send(OBJMSG_QGAME_SCREENFADEDELAYED, 0, 2), 1);
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(pCD, 203.0f)), 0xFFFFFFFFu);
}

TEST_F(GameModServer, OnlyATimeScaleWithoutHoldChangesAtOnce)
{
	ASSERT_TRUE(Create());
	Tick();
	// Without a hold the scale changes at once.
	EXPECT_EQ(Send(OBJMSG_QGAME_TIMESCALE, 50, 0), 1);
	EXPECT_EQ(m_pGame->m_CurrentTimeScale, 0.5f);
	// A hold of 5 ticks gives no ramp (5 x 0.1 is 0 ticks) but is a hold all the same:
	// the scale does not jump to its target.
	EXPECT_EQ(Send(OBJMSG_QGAME_TIMESCALE, 20, 5), 1);
	EXPECT_EQ(m_pGame->m_CurrentTimeScale, 0.5f);
	EXPECT_EQ(m_pGame->m_TimeScaleHold, 5);
}

TEST_F(GameModServer, TheRefreshMovesTheClientDataGroupsIntoTheUpperHalf)
{
	ASSERT_TRUE(Create());
	Tick();
	// A fade dirties group 0x4 of the client data; the refresh hands it on as bit
	// 0x4 << 16 of the object's pending-update flags and clears it there.
	EXPECT_EQ(Send(OBJMSG_QGAME_SCREENFADE, 1000), 1);
	m_pGame->m_DirtyMask = 0;
	m_pGame->OnRefresh();
	EXPECT_EQ(m_pGame->m_DirtyMask & 0xFFFF0000u, 0x4u << 16);
	m_pGame->m_DirtyMask = 0;
	m_pGame->OnRefresh();
	EXPECT_EQ(m_pGame->m_DirtyMask & 0xFFFF0000u, 0u);
}
