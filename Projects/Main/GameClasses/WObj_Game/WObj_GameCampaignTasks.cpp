// The campaign's task chain: parsing task keys, finding their nodes in "GAMEFLOW",
// starting a new game, and running a task (a level's settings and world, a briefing
// or video window in the world "Campaign", a console script).
#include "WObj_GameCampaign.h"

#include "WObj_Char.h"

#include "Server/WServer.h"
#include "Server/WServer_Core.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cstring>
#include <string>

namespace
{
// A text of a parsed task: at most 31 characters.
CStr Fixed31(const CStr& _Text) { return (_Text.Len() > 31) ? _Text.Left(31) : _Text; }

// Kinds match in any letter case, and -1 means unknown. "SCRIPT" counts only as a child's name,
// since ParseTaskKey handles the value form itself before it asks here.
int KindOf(const CStr& _Kind, bool _bChild)
{
	if (_Kind.CompareNoCase("LEVEL") == 0)
		return CWObject_QuorvelGame::TASK_LEVEL;
	if (_Kind.CompareNoCase("BRIEFING") == 0)
		return CWObject_QuorvelGame::TASK_BRIEFING;
	if (_Kind.CompareNoCase("CUTSCENE") == 0)
		return CWObject_QuorvelGame::TASK_CUTSCENE;
	if (_Kind.CompareNoCase("FMV") == 0)
		return CWObject_QuorvelGame::TASK_VIDEO;
	if (_bChild && _Kind.CompareNoCase("SCRIPT") == 0)
		return CWObject_QuorvelGame::TASK_SCRIPT;
	return -1;
}
} // namespace

// ---------------------------------------------------------------------------------
// Task keys
// ---------------------------------------------------------------------------------
CWObject_QuorvelGame::CParsedTask CWObject_QuorvelGame::ParseTaskKey(const CRegistry* _pKey, bool _bRunScripts)
{
	CParsedTask Task;
	if (!_pKey)
		return Task;
	const CStr Value = _pKey->GetThisValue();
	const char* pValue = Value.Str() ? Value.Str() : "";
	// Only the first blank splits: "level prison yard" gives the kind "level" and the name "prison
	// yard". Without a blank the whole value is the kind and the name stays empty.
	const char* pBlank = strchr(pValue, ' ');
	const CStr Kind = pBlank ? CStr(std::string(pValue, size_t(pBlank - pValue)).c_str()) : CStr(pValue);
	const CStr Rest = pBlank ? CStr(pBlank + 1) : CStr();

	if (Kind.CompareNoCase("SCRIPT") == 0)
	{
		// A script written as a value runs right here if allowed. m_Type is not set, so the kind
		// is the only mark the caller gets.
		Task.m_Kind = Fixed31(Kind);
		if (_bRunScripts)
			ConExecute(Rest);
		return Task;
	}
	const int Type = KindOf(Kind, false);
	// An unknown kind (-1) is no error yet; it falls through to the child form below.
	if (Type > 0)
	{
		Task.m_Type = Type;
		Task.m_Kind = Fixed31(Kind);
		// FindTaskNode compares this shortened text with whole node names, so a node in "GAMEFLOW"
		// needs a name of at most 31 characters to be found.
		Task.m_Name = Fixed31(Rest);
		if (Type == TASK_LEVEL)
			Task.m_Start = Fixed31(_pKey->GetValue("START", CStr()));
		return Task;
	}

	// The kind is the first child's name, the name its value.
	if (_pKey->GetNumChildren() == 0)
	{
		ConsoleWrite("ERROR: Error in exit key");
		return Task;
	}
	// Only the first child is read; further children are ignored.
	const CRegistry* pChild = _pKey->GetChild(0);
	const CStr ChildKind = pChild->GetThisName();
	const int ChildType = KindOf(ChildKind, true);
	if (ChildType < 0)
	{
		ConsoleWrite("ERROR: Unknown Gametask type");
		return Task;
	}
	Task.m_Type = ChildType;
	Task.m_Kind = Fixed31(ChildKind);
	Task.m_Name = Fixed31(pChild->GetThisValue());
	// The start position is a key below the child here, while in the value form it sits below the
	// task key itself.
	if (ChildType == TASK_LEVEL)
		Task.m_Start = Fixed31(pChild->GetValue("START", CStr()));
	return Task;
}

CWObject_QuorvelGame::CParsedTask CWObject_QuorvelGame::CTask::Parse(const CRegistry* _pKey)
{
	return m_pOwner ? m_pOwner->ParseTaskKey(_pKey) : CParsedTask();
}

CRegistry* CWObject_QuorvelGame::GetTaskList(int _Type) const
{
	switch (_Type)
	{
	case TASK_LEVEL: return m_Levels;
	case TASK_BRIEFING: return m_Briefings;
	case TASK_CUTSCENE: return m_Cutscenes;
	case TASK_VIDEO: return m_Videos;
	// Scripts have no list in "GAMEFLOW"; FindTaskNode deals with them before it calls this.
	default: return nullptr;
	}
}

CRegistry* CWObject_QuorvelGame::FindTaskNode(const CParsedTask& _Task, CRegistry* _pKey) const
{
	// A script task is its own node: RunScript later reads the "SCRIPT" child from this very key.
	if (_Task.m_Type == TASK_SCRIPT)
		return _pKey;
	CRegistry* pList = GetTaskList(_Task.m_Type);
	if (!pList)
		return nullptr;
	const char* pName = _Task.m_Name.Str() ? _Task.m_Name.Str() : "";
	for (int i = 0; i < pList->GetNumChildren(); i++)
	{
		CRegistry* pChild = pList->GetChild(i);
		const CStr ChildName = pChild->GetThisName();
		// Node names must match in letter case too, although the kinds need not. The first match
		// wins.
		if (strcmp(ChildName.Str() ? ChildName.Str() : "", pName) == 0)
			return pChild;
	}
	return nullptr;
}

CRegistry* CWObject_QuorvelGame::FindLevelByMap(const CStr& _Map)
{
	// A world without a name (none loaded yet) is no level.
	if (!m_Levels || _Map.Len() == 0)
		return nullptr;
	for (int i = 0; i < m_Levels->GetNumChildren(); i++)
	{
		CRegistry* pLevel = m_Levels->GetChild(i);
		const CStr Map = pLevel->GetValue("MAP", CStr());
		// Compares the node's "MAP" value, not its name, and ignores letter case. If two levels
		// share a map, the first in the list is returned.
		if (Map.Len() == _Map.Len() && Map.CompareNoCase(_Map) == 0)
			return pLevel;
	}
	return nullptr;
}

bool CWObject_QuorvelGame::SetMusicKey(const CStr& _Ambient, const CStr& _Battle, const CStr& _AmbientLow,
	const CStr& _BattleLow, const CStr& _Death)
{
	CRegistry* pReg = ClientReg0();
	if (!pReg)
	{
		ConsoleWrite("ERROR: (CWObject_QuorvelGame::SetMusicKey) No client reg found");
		return false;
	}
	// The five tracks are put together first and set as one key. An empty name is written as well,
	// so a level without battle music says so explicitly.
	spCRegistry spMusic = new CRegistry_Dynamic;
	spMusic->SetThisKey("MUSIC", "");
	spMusic->AddKey("AMBIENT", _Ambient);
	spMusic->AddKey("BATTLE", _Battle);
	spMusic->AddKey("AMBIENT_LOWHEALTH", _AmbientLow);
	spMusic->AddKey("BATTLE_LOWHEALTH", _BattleLow);
	spMusic->AddKey("DEATH", _Death);
	pReg->SetKey(spMusic);
	return true;
}

void CWObject_QuorvelGame::QuitToMenu() { ConExecute(CStr("disconnect; cg_menu \"menu\"")); }

// ---------------------------------------------------------------------------------
// A new game
// ---------------------------------------------------------------------------------
int CWObject_QuorvelGame::InitNewGame()
{
	// Returns 0 only if the server registry or "GAMEFLOW" is missing. A broken start key or a task
	// that is not found still returns 1, with no task started.
	CRegistry* pServer = ServerReg();
	if (!pServer)
	{
		ConsoleWrite("FATAL ERROR: (CWObject_QuorvelGame::InitNewGame) No server registry");
		return 0;
	}
	// The key itself is kept, not just its value, because a restart rewrites it below.
	CRegistry* pMapOverride = pServer->FindChild("GAMESTART_MAP_OVERRIDE");
	const CStr MapOverride = pMapOverride ? pMapOverride->GetThisValue() : CStr();
	const CStr PlayerOverride = pServer->GetValue("GAMESTART_PLAYER_OVERRIDE", CStr());
	CRegistry* pFlow = pServer->FindChild("GAMEFLOW");
	if (!pFlow)
	{
		ConsoleWrite(CStr("ERROR: No \"%s\" specified", "GAMEFLOW"));
		return 0;
	}
	// Must come before the searches below: FindTaskNode and FindLevelByMap look only in the lists
	// taken here.
	TakeGameFlow();

	if (MapOverride.Len() == 0)
	{
		m_iAnim1 = 1;
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
		CRegistry* pStart = pFlow->FindChild("GAME_START");
		if (!pStart)
		{
			ConsoleWrite(CStr("ERROR: No \"%s\" specified in %s", "GAME_START", "GAMEFLOW"));
			return 1;
		}
		if (pStart->GetNumChildren() != 1)
		{
			ConsoleWrite(CStr("ERROR: Error in \"%s\" key, must have 1 child", "GAME_START"));
			return 1;
		}
		const CParsedTask Task = ParseTaskKey(pStart);
		// The range test relies on TASK_LEVEL being the lowest and TASK_SCRIPT the highest task
		// type; a new type has to fit between them.
		if (Task.m_Type < TASK_LEVEL || Task.m_Type > TASK_SCRIPT)
		{
			ConsoleWrite("ERROR: Unknown Task type");
			return 1;
		}
		if (CRegistry* pNode = FindTaskNode(Task, pStart))
		{
			m_Task.m_Type = Task.m_Type;
			m_Task.m_spNode = pNode;
			// World kept, no restart: a level's settings are applied to the world that is already
			// there. Briefings, videos and scripts ignore both flags.
			m_Task.Execute(true, false, m_bPlayAsOmbrel);
		}
		return 1;
	}
	if (MapOverride.CompareNoCase("RESTART_CURRENT") == 0)
	{
		// The request is used up at once, so a later InitNewGame does not take this branch again
		// on the same value.
		pMapOverride->SetThisKey("GAMESTART_MAP_OVERRIDE", "MAP_RESTARTED");
		if (CRegistry* pMain = GetMainGame())
		{
			const CRegistry* pStart = pMain->FindChild("LEVEL_START");
			if (pStart)
			{
				// Two copies are needed: one becomes the new "MAIN_GAME", the other goes inside it
				// as the next "LEVEL_START", so the level can be restarted again. A snapshot
				// {STARTPOS=a, ITEMS} becomes MAIN_GAME {ITEMS, LEVEL_START {STARTPOS=a, ITEMS}}.
				spCRegistry spSnapshot = pStart->Duplicate();
				spCRegistry spRestored = pStart->Duplicate();
				spRestored->SetThisKey("MAIN_GAME", "");
				spRestored->DeleteKey("STARTPOS");
				spSnapshot->SetThisKey("LEVEL_START", spSnapshot->GetThisValue());
				// Deleted before the fresh snapshot is added; the other way round there would be
				// two keys of that name to choose from.
				spRestored->DeleteKey("LEVEL_START");
				spRestored->AddReg(spSnapshot);
				m_GameReg->SetKey(spRestored);
			}
			else
				ConsoleWrite("Couldn't find the level start key");
		}
		else
			ConsoleWrite("Couldn't find the current game key");
		// Runs the current task again even when no snapshot could be restored; the players' record
		// then stays as it is.
		m_Task.Execute(false, true, m_bPlayAsOmbrel);
		return 1;
	}
	// "NEW_MAP" starts no task and leaves the record, the task and m_iAnim1 untouched.
	if (MapOverride.CompareNoCase("NEW_MAP") == 0)
		return 1;

	if (CRegistry* pLevel = FindLevelByMap(MapOverride))
	{
		m_iAnim1 = 1;
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
		m_Task.m_Type = TASK_LEVEL;
		m_Task.m_spNode = pLevel;
		m_Task.Execute(true, false, m_bPlayAsOmbrel);
		return 1;
	}
	// Briefings and videos run in "Campaign", which needs no level node, so a map without one is
	// no reason for a warning here.
	if (m_Task.m_Type == TASK_BRIEFING || m_Task.m_Type == TASK_VIDEO)
	{
		m_iAnim1 = 1;
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
		return 1;
	}
	ConsoleWrite(CStr("WARNING: No level key with map \"%s\" was found in %s", MapOverride.Str(), "GAMEFLOW"));
	m_iAnim1 = 0;
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	// A map outside "GAMEFLOW" has no node to name the player's model, so it is chosen here:
	// m_bPlayAsOmbrel comes first, then the override, then the default.
	if (CRegistry* pVar = m_pWServer ? m_pWServer->Registry_GetClientVar(0) : nullptr)
		pVar->SetKey("MODEL", m_bPlayAsOmbrel ? CStr("player_Ombrel")
											  : (PlayerOverride.Len() ? PlayerOverride : CStr("player_quorvel0")));
	return 1;
}

// ---------------------------------------------------------------------------------
// Running a task
// ---------------------------------------------------------------------------------
void CWObject_QuorvelGame::CTask::Execute(bool _bKeepWorld, bool _bRestart, bool _bPlayAsOmbrel)
{
	if (!m_pOwner)
		return;
	// Cleared before the type is looked at, so it happens for an unknown type too.
	m_pOwner->m_bExiting = false;
	switch (m_Type)
	{
	case TASK_LEVEL: ExecuteLevel(_bKeepWorld, _bRestart, _bPlayAsOmbrel); break;
	case TASK_BRIEFING: ExecuteBriefing(); break;
	// A cutscene runs as a level but never as a restart, whatever the caller passed.
	case TASK_CUTSCENE: ExecuteLevel(_bKeepWorld, false, _bPlayAsOmbrel); break;
	case TASK_VIDEO: ExecuteVideo(); break;
	case TASK_SCRIPT: RunScript(); break;
	default: break;
	}
}

void CWObject_QuorvelGame::CTask::ExecuteLevel(bool _bKeepWorld, bool _bRestart, bool _bPlayAsOmbrel)
{
	CWObject_QuorvelGame* pGame = m_pOwner;
	const CRegistry* pNode = m_spNode;
	if (!pGame || !pNode)
		return;
	CWorld_Server* pWServer = pGame->m_pWServer;

	// 1-2. The level's settings.
	const CStr Player = _bPlayAsOmbrel ? CStr("player_Ombrel") : pNode->GetValue("PLAYER", CStr("player_quorvel0"));
	CStr Map = pNode->GetValue("MAP", CStr("default"));
	// Each setting is passed on with a default, so a level that leaves one out does not inherit it
	// from the level before.
	pGame->SetPicMips(pNode->GetValue("PICMIPS", CStr("0,0,0,0,0,0,0,0,0,0")).Str());
	pGame->SetPendingGlow(pNode->GetValue("GLOW", CStr("0,0")));
	pGame->SetPendingOverlay(pNode->GetValue("OVERLAY", CStr("0,0")));
	pGame->SetMusicKey(pNode->GetValue("MUSIC", CStr()), pNode->GetValue("BATTLEMUSIC", CStr()),
		pNode->GetValue("MUSIC_LH", CStr()), pNode->GetValue("BATTLEMUSIC_LH", CStr()),
		pNode->GetValue("DEATHMUSIC", CStr()));

	// 3. Normal speed at once.
	{
		CWObject_Message Msg(OBJMSG_QGAME_TIMESCALEEXCLUDE);
		Msg.m_VecParam0 = CVec3Dfp32(1.0f, 0.0f, 0.0f);
		pGame->OnMessage(Msg);
	}

	// 4-5. The player's character.
	if (CRegistry* pVar = pWServer ? pWServer->Registry_GetClientVar(0) : nullptr)
	{
		pVar->SetKey("MODEL", Player);
		if (pWServer)
			pWServer->Message_SendToTarget(CWObject_Message(OBJMSG_QGAME_CLIENTSETTINGS, 0, 0), "__GAMECONTROL__");
	}
	// The choice is kept in three places: the client variable "MODEL", this template, and the
	// template of client 0's character if there is one already.
	pGame->m_PlayerTemplate = Player;
	if (CQuorvelChar* pChar = pGame->GetCharByClient(0))
		pChar->m_Template = Player;

	// 6. The level's world.
	if (_bKeepWorld)
		return;
	// Reached only when the world is to change; callers that keep it have returned above with the
	// game state untouched.
	pGame->SetGameState(QGAME_STATE_INITIAL);
	// "prison" becomes "prison.xw"; a name that has an extension is used as it is.
	if (Map.GetFilenameExtension().Len() == 0)
		Map = Map + ".xw";
	CWorld_ServerCore* pCore = pGame->ServerCore();
	// A missing server core counts as a failed change and leads to the error screen below.
	const bool bChanged = pCore && pCore->World_ChangeFromGame(Map, _bRestart ? 6 : 2);
	if (bChanged)
		return;
	CRegistry* pReg = pGame->ClientReg0();
	if (!pReg)
	{
		ConsoleWrite("ERROR: (CWObject_QuorvelGame::CTask::ExecuteLevel) Can't get clientreg");
		return;
	}
	// The default text is built from the file name: for "prison.xw" it reads "prison should be
	// here...".
	pReg->SetKey("ERROR_MSG",
		pNode->GetValue("ALT_MESSAGE", CStr("%s should be here...", Map.GetFilenameNoExt().Str())));
	pReg->SetKey("ERROR_TEX", pNode->GetValue("ALT_TEXTURE", CStr("Default_Load")));
	pReg->SetKeyi("ERROR_TYPE", 1);
	// The state changes last, once the message, texture and type are in the client registry.
	pGame->SetGameState(QGAME_STATE_ERROR);
}

namespace
{
// The briefing and video tasks run in the world "Campaign": there, the screen fades in.
void EnterCampaignWorld(CWObject_QuorvelGame* _pGame)
{
	// The comparison is exact, letter case included. Elsewhere the world change is requested and
	// the callers still set their window and state afterwards.
	if (strcmp(_pGame->m_MapName.Str() ? _pGame->m_MapName.Str() : "", "Campaign") != 0)
	{
		if (CWorld_ServerCore* pCore = _pGame->ServerCore())
			pCore->World_ChangeFromGame(CStr("Campaign.xw"), 6);
	}
	else
	{
		_pGame->SetScreenFade(CPixel32(0x00000000u), 3.0f, 5);
		// Set after SetScreenFade so that this start colour is the one that holds: the fade runs
		// from opaque black to a clear picture.
		CWObject_Quorvel::GetClientData(_pGame)->m_FadeStartColor = 0xFF000000u;
	}
}
} // namespace

void CWObject_QuorvelGame::CTask::ExecuteBriefing()
{
	if (!m_pOwner || !m_spNode)
		return;
	EnterCampaignWorld(m_pOwner);
	m_pOwner->m_NextGui = m_spNode->GetValue("GUI", CStr("endlevel_fmv"));
	// Window and content travel as one text joined by a colon; a node with neither key gives
	// "briefing_default:briefing_default_text".
	m_pOwner->m_TaskWindowInput = m_spNode->GetValue("WINDOW", CStr("briefing_default")) + ":" +
		m_spNode->GetValue("TEXT", CStr("briefing_default_text"));
	m_pOwner->SetGameState(QGAME_STATE_BRIEFING);
}

void CWObject_QuorvelGame::CTask::ExecuteVideo()
{
	if (!m_pOwner || !m_spNode)
		return;
	EnterCampaignWorld(m_pOwner);
	m_pOwner->m_NextGui = m_spNode->GetValue("GUI", CStr("endlevel_fmv"));
	m_pOwner->m_TaskWindowInput = m_spNode->GetValue("WINDOW", CStr("fmv_default_window")) + ":" +
		m_spNode->GetValue("VIDEO", CStr("fmv_default_video"));
	// Videos share the briefing state; only the window and the content in m_TaskWindowInput
	// differ.
	m_pOwner->SetGameState(QGAME_STATE_BRIEFING);
}

void CWObject_QuorvelGame::CTask::RunScript()
{
	// m_spNode is the task key itself here, as FindTaskNode returns it for scripts.
	if (m_spNode)
		CWObject_Quorvel::ConExecute(m_spNode->GetValue("SCRIPT", CStr()));
}
