// What the tests of the registered game modes share: a world server that records the
// forced updates, saves and world changes the mode asks for and gives each client a
// variable registry, a console client that records the commands the mode runs, and a
// fixture with the mode created as "__GAMECONTROL__".
#ifndef GAMEMODETESTSUPPORT_H
#define GAMEMODETESTSUPPORT_H

#include "WObj_Game/WObj_GameMod.h"

#include "ServerTestSupport.h"

#include "Misc/MConsole.h"
#include "Misc/MRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace NGameModeTest
{
class CModeServer : public NServerTest::CTestServer
{
public:
	void SetTick(int _Tick) { m_GameTick = _Tick; }
	// The clients' variable registries, made on first use.
	std::vector<spCRegistry> m_lspVar;
	CRegistry* Registry_GetClientVar(int _iClient) override
	{
		if (_iClient < 0 || _iClient >= Client_GetCount())
			return nullptr;
		while (int(m_lspVar.size()) <= _iClient)
			m_lspVar.push_back(new CRegistry_Dynamic);
		return m_lspVar[size_t(_iClient)];
	}
	// A server that lost its game registry.
	bool m_bNoGameReg = false;
	CRegistry* Registry_GetGame() override
	{
		if (m_bNoGameReg)
			ThrowError("Registry_GetGame", "No game-registry created.");
		return CTestServer::Registry_GetGame();
	}
	// Forced updates: (object, mask).
	std::vector<std::pair<int, int>> m_lDirty;
	void Object_SetDirty(int _iObj, int _Mask) override
	{
		m_lDirty.emplace_back(_iObj, _Mask);
		CTestServer::Object_SetDirty(_iObj, _Mask);
	}
	std::vector<std::string> m_lSaves;
	void World_Save(CStr _SaveName) override { m_lSaves.push_back(_SaveName.Str() ? _SaveName.Str() : ""); }
	// Object net messages: (type, object), in the order sent.
	std::vector<std::pair<int, int>> m_lNetMsgs;
	void NetMsg_SendToObject(const CNetMsg& _Msg, int _iObj, int _FrameGapLimit) override
	{
		m_lNetMsgs.emplace_back(_Msg.m_MsgType, _iObj);
		CTestServer::NetMsg_SendToObject(_Msg, _iObj, _FrameGapLimit);
	}
	std::vector<std::pair<std::string, int>> m_lChanges;
	bool World_ChangeFromGame(CStr _WorldName, int _Flags) override
	{
		m_lChanges.emplace_back(_WorldName.Str() ? _WorldName.Str() : "", _Flags);
		return true;
	}
};

// The console commands the modes run: "picmip N,V", "menu TEXT" and "disconnect".
class CCommandRecorder : public CConsoleClient
{
public:
	std::vector<std::string> m_lRun;
	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("r_picmip<i_expr>,<i_expr>", &CCommandRecorder::PicMip, eCallType_Args, 0);
		_Parser.RegCommand("cg_menu<str_expr>", &CCommandRecorder::Menu, eCallType_Args, 0);
		_Parser.RegCommand("disconnect", &CCommandRecorder::Disconnect, eCallType_Args, 0);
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
	void Disconnect(const CScriptArgs&, NumStrValue&) { m_lRun.push_back("disconnect"); }
};

// The mode of class _pClass ("QuorvelSurvival", "QuorvelArena") on a server whose
// character templates are "Character" (the game's character) and "Probe" (a probe
// that records its messages).
class ModeWorld : public NServerTest::ServerWorld
{
public:
	TPtr<CModeServer> m_spGame;
	TPtr<CCommandRecorder> m_spRec;
	CWObject_Quorvel* m_pGame = nullptr;

	void SetUp() override
	{
		ServerWorld::SetUp();
		m_spServer = nullptr;
		m_spGame = new CModeServer;
		m_spGame->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, m_spReg, m_spWData);
		m_spGame->GetMapData()->SetWorld("Maps\\Level01.xmp");
		m_spGame->World_InitObjects(64);
		CRegistry* pTemplates = m_spReg->CreateDir("SERVER\\TEMPLATES");
		pTemplates->AddKey("Probe", "");
		pTemplates->FindChild("Probe")->AddKey("CLASSNAME", "SrvProbe");
		m_spGame->Registry_Refresh();
		m_spServer = m_spGame.Get();
		m_spRec = new CCommandRecorder;
		m_Con.m_spCon->AddSubSystem(m_spRec);
	}
	void TearDown() override
	{
		m_Con.m_spCon->RemoveSubSystem(m_spRec);
		m_spRec = nullptr;
		m_pGame = nullptr;
		m_spGame = nullptr;
		ServerWorld::TearDown();
	}
	template <class T = CWObject_Quorvel>
	T* Create(const char* _pClass)
	{
		const int iObj = S()->Object_Create_3(_pClass, NServerTest::At(0, 0, 0));
		m_pGame = dynamic_cast<CWObject_Quorvel*>(S()->Object_Get(iObj));
		if (m_pGame)
			S()->Object_SetName(iObj, "__GAMECONTROL__");
		return dynamic_cast<T*>(m_pGame);
	}
	mint Send(int _Msg, int _p0 = 0, int _p1 = 0, int _iSender = -1)
	{
		return m_pGame->OnMessage(CWObject_Message(_Msg, _p0, _p1, int16(_iSender)));
	}
	void Tick()
	{
		m_spGame->SetTick(m_spGame->GetGameTick() + 1);
		m_pGame->OnRefresh();
	}
	// A client with a player record and its entry (no template: the default).
	CQuorvelChar* Connect()
	{
		const int iClient = S()->AddClient(S()->Player_Create());
		Send(OBJMSG_QGAME_CLIENTCONNECTED, iClient);
		CQuorvelChar* pChar = m_pGame->GetCharByClient(iClient);
		pChar->m_Template = CStr();
		return pChar;
	}
	// The entry's character spawned from the template.
	CWObject* Spawn(CQuorvelChar* _pChar, const char* _pTemplate)
	{
		_pChar->m_Template = _pTemplate;
		m_pGame->RespawnChar(_pChar, 0);
		return S()->Player_GetObject(_pChar->m_iPlayer);
	}
	CRegistry* ClientVar(int _iClient) { return m_spGame->Registry_GetClientVar(_iClient); }
	// The client's window closes on entering states 0 and 3; other states leave it.
	void ExpectWindowClosedInStatesZeroAndThree()
	{
		CQuorvelChar* pChar = Connect();
		const struct
		{
			int m_State;
			const char* m_pWindow;
		} lCases[] = {{QGAME_STATE_GAMEON, ""}, {QGAME_STATE_LEVELENDED, "endarena"}, {QGAME_STATE_INITIAL, ""},
			{QGAME_STATE_SCOREBOARD, "endarena"}};
		for (const auto& Case : lCases)
		{
			m_pGame->SetClientWindow(pChar, "endarena");
			m_pGame->SetGameState(Case.m_State);
			const CStr Window = m_pGame->GetClientWindow(pChar);
			EXPECT_STREQ(Window.Str() ? Window.Str() : "", Case.m_pWindow) << Case.m_State;
		}
	}
	CRegistry* GameReg() { return m_spReg; }
};
} // namespace NGameModeTest

#endif
