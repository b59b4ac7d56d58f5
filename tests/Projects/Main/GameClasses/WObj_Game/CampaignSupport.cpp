/*
 * Builds the world that the campaign tests run in and turns its state into strings that are easy
 * to compare. SetUp makes the server, files the sample flow in its registry and attaches the
 * command recorder to the console; only then may a test call Create, which makes the game object.
 * Tick and AddClientEntry use that object without checking it, so they need a successful Create
 * first. Commands run on the console end up in the recorder's m_lRun, from which Named picks those
 * of one name.
 */
#include "CampaignSupport.h"

#include "WMapData.h"

#include <cstdio>

namespace NCampaignTest
{
// A CStr may hold a null pointer, from which a std::string must not be built; it becomes the empty
// string here.
std::string Text(const CStr& _s) { return _s.Str() ? _s.Str() : ""; }

spCRegistry Key(const char* _pName, const char* _pValue)
{
	spCRegistry spKey = new CRegistry_Dynamic;
	spKey->SetThisKey(_pName, _pValue);
	return spKey;
}

// The types in angle brackets declare the arguments, and each handler must read them by the same
// position and type: openmessagewnd takes a string at 0, an integer at 1 and a float at 2.
void CCommandRecorder::Register(CParser& _Parser)
{
	_Parser.RegCommand("releaseall", &CCommandRecorder::NoteReleaseAll, eCallType_Args, 0);
	_Parser.RegCommand("disconnect", &CCommandRecorder::NoteDisconnect, eCallType_Args, 0);
	_Parser.RegCommand("cg_menu<str_expr>", &CCommandRecorder::NoteMenu, eCallType_Args, 0);
	_Parser.RegCommand("cg_dialog<str_expr>", &CCommandRecorder::NoteDialog, eCallType_Args, 0);
	_Parser.RegCommand("setloadingtexture<str_expr>", &CCommandRecorder::NoteLoadingTexture, eCallType_Args, 0);
	_Parser.RegCommand("note<str_expr>", &CCommandRecorder::NoteScript, eCallType_Args, 0);
	_Parser.RegCommand("pauseai<i_expr>", &CCommandRecorder::NotePauseAI, eCallType_Args, 0);
	_Parser.RegCommand("restartlevel<i_expr>", &CCommandRecorder::NoteRestart, eCallType_Args, 0);
	_Parser.RegCommand("openmessagewnd<str_expr>,<i_expr>,<f_expr>", &CCommandRecorder::NoteMessageWnd, eCallType_Args, 0);
}

void CCommandRecorder::NoteMessageWnd(const CScriptArgs& _Args, NumStrValue&)
{
	char Buf[32];
	// One decimal keeps the record short and predictable: 2 is written "2.0", where std::to_string
	// would give "2.000000".
	snprintf(Buf, sizeof(Buf), "%.1f", double(_Args.GetFloat(2)));
	m_lRun.push_back("openmessagewnd " + Text(_Args.GetStr(0)) + "," + std::to_string(_Args.GetInt(1)) + "," + Buf);
}

std::vector<std::string> CCommandRecorder::Named(const char* _pName) const
{
	std::vector<std::string> l;
	// The space keeps longer names out: "note" finds "note x" but not "notes x". Commands recorded
	// without arguments have no space and are found by the equality test.
	const std::string Prefix = std::string(_pName) + " ";
	for (const std::string& s : m_lRun)
		if (s == _pName || s.rfind(Prefix, 0) == 0)
			l.push_back(s);
	return l;
}

// The exits form a chain: level01 leads to brief01, which leads to level02, where it ends because
// level02 and level03 have no EXIT. Level03 also lacks a savename, so both cases can be tested.
spCRegistry SampleGameFlow()
{
	spCRegistry spFlow = new CRegistry_Dynamic;
	spFlow->SetThisKey("GAMEFLOW", "");
	CRegistry* pLevels = spFlow->CreateDir("LEVELS");
	CRegistry* pLevel1 = pLevels->CreateDir("level01");
	pLevel1->AddKey("MAP", "Level01");
	pLevel1->AddKey("PLAYER", "player_test");
	pLevel1->AddKey("MUSIC", "amb01");
	// The hex escape ends before the L, which is no hex digit, so the text is the byte 0xA7
	// followed by "LSAVE_LEVEL01".
	pLevel1->AddKey("savename", "\xA7LSAVE_LEVEL01");
	CRegistry* pExit1 = pLevel1->CreateDir("EXIT");
	pExit1->AddKey("TASK", "BRIEFING brief01");
	CRegistry* pLevel2 = pLevels->CreateDir("level02");
	pLevel2->AddKey("MAP", "Level02");
	pLevel2->AddKey("savename", "\xA7LSAVE_LEVEL02");
	CRegistry* pLevel3 = pLevels->CreateDir("level03");
	pLevel3->AddKey("MAP", "Dungeon");
	CRegistry* pBrief = spFlow->CreateDir("BRIEFINGS")->CreateDir("brief01");
	pBrief->AddKey("WINDOW", "briefing_one");
	CRegistry* pExitB = pBrief->CreateDir("EXIT");
	pExitB->AddKey("TASK", "LEVEL level02");
	spFlow->CreateDir("CUTSCENES")->CreateDir("cut01")->AddKey("MAP", "CutMap");
	spFlow->CreateDir("FMV")->CreateDir("intro")->AddKey("VIDEO", "intro.bik");
	spFlow->CreateDir("GAME_START")->AddKey("LEVEL", "level01");
	return spFlow;
}

void Campaign::SetUp()
{
	ServerWorld::SetUp();
	m_spGame = new CCampaignServer;
	m_spGame->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, m_spReg, m_spWData);
	m_spGame->GetMapData()->SetWorld("Maps\\Level01.xmp");
	m_spGame->World_InitObjects(64);
	m_spGame->m_WorldName = "Level01";
	// The fixture's server pointer is switched before Server() is used, so that the flow lands in
	// the registry of the campaign server.
	m_spServer = m_spGame.Get();
	Server()->SetKey(SampleGameFlow());
	m_spRec = new CCommandRecorder;
	m_Con.m_spCon->AddSubSystem(m_spRec);
	CWObject_QuorvelGame::SetWallClock(nullptr);
}

void Campaign::TearDown()
{
	// The wall clock is set on the class, not on an object, so a clock left by one test would
	// carry over into the next.
	CWObject_QuorvelGame::SetWallClock(nullptr);
	m_Con.m_spCon->RemoveSubSystem(m_spRec);
	m_spRec = nullptr;
	m_pGame = nullptr;
	m_spGame = nullptr;
	ServerWorld::TearDown();
}

CWObject_QuorvelGame* Campaign::Create()
{
	const int iObj = S()->Object_Create_3("QuorvelGame", NServerTest::At(0, 0, 0));
	// The cast gives null when no object was made or it has another class; the caller then gets
	// null and must check for it.
	m_pGame = dynamic_cast<CWObject_QuorvelGame*>(S()->Object_Get(iObj));
	if (m_pGame)
		m_pGame->OnFinishEvalKeys();
	return m_pGame;
}

std::string Campaign::Task() const
{
	if (!m_pGame)
		return "";
	// A task without a node is written as its type and "-", which keeps it distinct from the empty
	// string for no game object.
	return std::to_string(m_pGame->m_Task.m_Type) + " " +
		(m_pGame->m_Task.m_spNode ? Text(m_pGame->m_Task.m_spNode->GetThisName()) : std::string("-"));
}

CRegistry* Campaign::Options()
{
	if (!m_System.m_pSystem->m_spOptions)
		m_System.m_pSystem->m_spOptions = new CRegistry_Dynamic;
	return m_System.m_pSystem->m_spOptions;
}

void Campaign::Tick()
{
	// The tick moves first so that OnRefresh sees the new time. Only the game object is refreshed,
	// not the rest of the world.
	m_spGame->SetTick(m_spGame->GetGameTick() + 1);
	m_pGame->OnRefresh();
}

void Campaign::AddString(const char* _pKey, const char* _pText)
{
	CRegistry* pTables = m_System.m_pSystem->GetRegistry()->CreateDir("STRINGTABLES");
	spCRegistry spTable = new CRegistry_Dynamic;
	spTable->RenameThisKey("TEST");
	spTable->AddKey(_pKey, _pText);
	pTables->AddReg(spTable);
}

CQuorvelChar* Campaign::AddClientEntry()
{
	// Client 0 is added only once, however many entries a test makes; without it
	// Registry_GetClientVar would answer null.
	if (S()->Client_GetCount() == 0)
		S()->AddClient(0);
	TPtr<CQuorvelChar> spChar = m_pGame->CreateChar();
	spChar->m_iClient = 0;
	spChar->m_iPlayer = 0;
	return spChar;
}

std::string Campaign::ClientValue(const char* _pKey) const
{
	CRegistry* pReg = m_spGame->Registry_GetClientNetReg(0, 0);
	// A missing registry and a missing key both read as the empty string.
	return pReg ? Text(pReg->GetValue(_pKey, CStr())) : std::string();
}
} // namespace NCampaignTest
