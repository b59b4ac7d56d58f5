// What the campaign tests share: a server that records world changes and saves (and
// can refuse a change), a console client that records the commands the campaign runs,
// a small "GAMEFLOW" of three levels, a briefing and a video, and a fixture that makes
// the campaign's game-mode object on that server.
#ifndef CAMPAIGNSUPPORT_H
#define CAMPAIGNSUPPORT_H

#include "WObj_Game/WObj_GameCampaign.h"

#include "ServerTestSupport.h"

#include "Misc/MConsole.h"
#include "Misc/MRegistry.h"

#include <string>
#include <vector>

namespace NCampaignTest
{
class CCampaignServer : public NServerTest::CTestServer
{
public:
	std::vector<std::string> m_lChanges; // "NAME FLAGS"
	std::vector<std::string> m_lSaves;
	std::vector<std::string> m_lLoads;
	bool m_bAcceptChange = true;
	// A server that has lost its game or its server registry answers null.
	bool m_bNoGameReg = false;
	bool m_bNoServerReg = false;
	std::vector<spCRegistry> m_lspVar;

	CRegistry* Registry_GetGame() override { return m_bNoGameReg ? nullptr : CTestServer::Registry_GetGame(); }
	CRegistry* Registry_GetServer() override { return m_bNoServerReg ? nullptr : CTestServer::Registry_GetServer(); }

	bool World_ChangeFromGame(CStr _WorldName, int _Flags) override
	{
		m_lChanges.push_back(std::string(_WorldName.Str() ? _WorldName.Str() : "") + " " + std::to_string(_Flags));
		return m_bAcceptChange;
	}
	void World_Save(CStr _SaveName) override { m_lSaves.push_back(_SaveName.Str() ? _SaveName.Str() : ""); }
	void World_Load(CStr _SaveName, CStr, bool, const TList_Vector<CStr>*) override
	{
		m_lLoads.push_back(_SaveName.Str() ? _SaveName.Str() : "");
	}
	CRegistry* Registry_GetClientVar(int _iClient) override
	{
		if (_iClient < 0 || _iClient >= Client_GetCount())
			return nullptr;
		while (int(m_lspVar.size()) <= _iClient)
			m_lspVar.push_back(new CRegistry_Dynamic);
		return m_lspVar[size_t(_iClient)];
	}
	void SetTick(int _Tick) { m_GameTick = _Tick; }
};

// The console commands the campaign runs, each recorded as "NAME ARG,ARG".
class CCommandRecorder : public CConsoleClient
{
public:
	std::vector<std::string> m_lRun;
	void Register(CParser& _Parser) override;
	void Note0(const CScriptArgs&, NumStrValue&);
	void NoteReleaseAll(const CScriptArgs&, NumStrValue&) { m_lRun.push_back("releaseall"); }
	void NoteDisconnect(const CScriptArgs&, NumStrValue&) { m_lRun.push_back("disconnect"); }
	void NoteMenu(const CScriptArgs& _Args, NumStrValue&) { Note("cg_menu", _Args.GetStr(0)); }
	void NoteDialog(const CScriptArgs& _Args, NumStrValue&) { Note("cg_dialog", _Args.GetStr(0)); }
	void NoteLoadingTexture(const CScriptArgs& _Args, NumStrValue&) { Note("setloadingtexture", _Args.GetStr(0)); }
	void NoteScript(const CScriptArgs& _Args, NumStrValue&) { Note("note", _Args.GetStr(0)); }
	void NotePauseAI(const CScriptArgs& _Args, NumStrValue&) { m_lRun.push_back("pauseai " + std::to_string(_Args.GetInt(0))); }
	void NoteRestart(const CScriptArgs& _Args, NumStrValue&) { m_lRun.push_back("restartlevel " + std::to_string(_Args.GetInt(0))); }
	void NoteMessageWnd(const CScriptArgs& _Args, NumStrValue&);
	void Note(const char* _pName, const CStr& _Arg)
	{
		m_lRun.push_back(std::string(_pName) + " " + (_Arg.Str() ? _Arg.Str() : ""));
	}
	// The recorded commands named _pName, in order.
	std::vector<std::string> Named(const char* _pName) const;
};

// "GAMEFLOW": levels "level01" (map "Level01", exit to the briefing "brief01"),
// "level02" (map "Level02", save name "\xA7LSAVE_LEVEL02") and "level03" (map "Dungeon"); the briefing "brief01"
// and the video "intro"; "GAME_START" with the child "LEVEL" = "level01".
spCRegistry SampleGameFlow();

class Campaign : public NServerTest::ServerWorld
{
public:
	TPtr<CCampaignServer> m_spGame;
	TPtr<CCommandRecorder> m_spRec;
	CWObject_QuorvelGame* m_pGame = nullptr;

	void SetUp() override;
	void TearDown() override;
	// The object on the server (the flow in place), in the world m_spGame->m_WorldName.
	CWObject_QuorvelGame* Create();
	CRegistry* Game() { return S()->Registry_GetGame(); }
	CRegistry* Server() { return S()->Registry_GetServer(); }
	CRegistry* MainGame() { return Game()->FindChild("MAIN_GAME"); }
	CRegistry* Level(const char* _pName) { return Server()->Find((std::string("GAMEFLOW\\LEVELS\\") + _pName).c_str()); }
	// The current task as "TYPE NODE-NAME".
	std::string Task() const;
	// The options registry of the test system, made on first use.
	CRegistry* Options();
	// One server tick.
	void Tick();
	// Adds the string "KEY" = "TEXT" to a string table of the system.
	void AddString(const char* _pKey, const char* _pText);
	// A player entry of client 0 (no character).
	CQuorvelChar* AddClientEntry();
	std::string ClientValue(const char* _pKey) const;
};

std::string Text(const CStr& _s);
// A new key _pName = _pValue.
spCRegistry Key(const char* _pName, const char* _pValue);
} // namespace NCampaignTest

#endif
