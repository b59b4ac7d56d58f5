// The campaign's game-mode object: creation, the server registry's "GAMEFLOW", the
// class-include handler, its messages and client commands, the refresh that moves to
// the next task once a level has ended, and where players spawn.
#include "WObj_GameCampaign.h"

#include "WObj_Char.h"
#include "Wrpg/WRPGCore.h"

#include "Server/WServer.h"
#include "Server/WServer_Core.h"
#include "WMapData.h"
#include "WNetMsg.h"

#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MLocalizer.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"
#include "Raster/MTextureContext.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Runs the campaign's world object from creation to the hand-over between levels. Creation
// prepares "MAIN_GAME", the end of key evaluation fetches the task lists and loads a waiting save,
// and the world start matches the map to a level and executes it as the current task. An exit only
// puts the object into the level-ended state; OnRefresh then saves or merges unlocks and executes
// the next task once the screen is black. m_Task, m_StartPos and the "MAIN_GAME" registry node
// carry the state between these steps, so the lists must be taken before the world start looks for
// its level.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_QuorvelGame, CWObject_Game);

CWObject_QuorvelGame::CWObject_QuorvelGame()
	: m_Levels(nullptr), m_Briefings(nullptr), m_Cutscenes(nullptr), m_Videos(nullptr), m_GameReg(nullptr),
	  m_bExiting(false), m_bSaveRequested(false), m_bMayContinue(true), m_bPlayAsOmbrel(false),
	  m_OmbrelRestartTicks(0), m_LoadedDifficulty(-1)
{
	// The task works through its owner, so the pointer is set here and again in OnCreate, before
	// anything can execute it.
	m_Task.m_pOwner = this;
	// Game type 0 until a task runs.
	m_iAnim1 = 0;
}

// ---------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------
CWorld_ServerCore* CWObject_QuorvelGame::ServerCore() const { return dynamic_cast<CWorld_ServerCore*>(m_pWServer); }

CRegistry* CWObject_QuorvelGame::ServerReg() const { return ServerRegistryOf(m_pWServer); }

CRegistry* CWObject_QuorvelGame::ClientReg0() const
{
	return m_pWServer ? m_pWServer->Registry_GetClientNetReg(0, 0) : nullptr;
}

CRegistry* CWObject_QuorvelGame::SystemOptions()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	ISystemServices* pSystem = dynamic_cast<ISystemServices*>(spObj.Get());
	return pSystem ? pSystem->GetOptions(false) : nullptr;
}

CStr CWObject_QuorvelGame::LocalizedText(const CStr& _Text)
{
	// An empty text skips the localizer and comes back empty, which lets a level without a
	// "savename" reach SaveGame as an empty name.
	return _Text.Len() ? Localize_Str(_Text).Ansi() : _Text;
}

CRegistry* CWObject_QuorvelGame::GetMainGame() const { return m_GameReg ? m_GameReg->FindChild("MAIN_GAME") : nullptr; }

int CWObject_QuorvelGame::GetDifficulty() const
{
	const CRegistry* pMain = GetMainGame();
	return pMain ? pMain->GetValuei("GAME_DIFFICULTY", 1) : 1;
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
void CWObject_QuorvelGame::OnCreate()
{
	m_StartPos = CStr();
	m_MapName = CStr();
	m_bSaveRequested = false;
	m_bMayContinue = true;
	m_bExiting = false;
	// GetMainGame looks below this pointer, so it must be set before any progress or difficulty is
	// read.
	m_GameReg = GameRegistryOf(m_pWServer);
	m_bPlayAsOmbrel = false;
	m_OmbrelRestartTicks = 0;
	m_LoadedDifficulty = -1;
	m_Task.m_pOwner = this;
	if (m_GameReg)
	{
		m_GameReg->SetKey("MAIN_GAME", "");
		CRegistry* pMain = m_GameReg->FindChild("MAIN_GAME");
		pMain->SetKey("LEVEL_START", "");
		// The difficulty chosen outside the campaign is copied into "MAIN_GAME", where
		// GetDifficulty reads it; 1 stands in when none was chosen.
		pMain->AddKeyi("GAME_DIFFICULTY", m_GameReg->GetValuei("GAME_DIFFICULTY", 1));
	}
	else
		ConsoleWrite("FATAL ERROR: (CWObject_QuorvelGame::OnMessage_CloseWorld) No gamereg");
	CWObject_Quorvel::OnCreate();
}

// The four pointers are borrowed from the server registry. A missing list leaves its pointer null
// and the answer is still true; only a missing registry or "GAMEFLOW" gives false.
bool CWObject_QuorvelGame::TakeGameFlow()
{
	CRegistry* pServer = ServerReg();
	if (!pServer)
	{
		ConsoleWrite("FATAL ERROR: (CWObject_QuorvelGame::InitNewGame) No server registry");
		return false;
	}
	CRegistry* pFlow = pServer->FindChild("GAMEFLOW");
	if (!pFlow)
	{
		ConsoleWrite(CStr("ERROR: No \"%s\" specified", "GAMEFLOW"));
		return false;
	}
	m_Levels = pFlow->FindChild("LEVELS");
	m_Briefings = pFlow->FindChild("BRIEFINGS");
	m_Cutscenes = pFlow->FindChild("CUTSCENES");
	m_Videos = pFlow->FindChild("FMV");
	return true;
}

void CWObject_QuorvelGame::OnFinishEvalKeys()
{
	if (!TakeGameFlow())
		return;
	m_GameReg = GameRegistryOf(m_pWServer);
	const CStr Loading = m_GameReg ? m_GameReg->GetValue("LOADING", CStr()) : CStr();
	// A text here also proves that m_GameReg is set, since a null registry yields an empty one.
	// The code below relies on that when it clears the key.
	if (Loading.Len())
	{
		if (CWorld_ServerCore* pCore = ServerCore())
			pCore->World_Load(Loading, CStr(), true, nullptr);
		// The loaded progress may hold items that the map itself does not use, so their templates
		// are included now, after World_Load and before the base continues.
		if (const CRegistry* pItems = GetMainGame() ? GetMainGame()->FindChild("ITEMS") : nullptr)
			for (int i = 0; i < pItems->GetNumChildren(); i++)
				CRPG_Object::IncludeRPGTemplate(pItems->GetChild(i)->GetThisName().Str(), GetMapData(), m_pWServer, false);
		// Clearing the name makes the load happen once; otherwise the next world would load the
		// same save again.
		m_GameReg->SetKey("LOADING", "");
	}
	CWObject_Quorvel::OnFinishEvalKeys();
}

// Does for the class-include pass what OnFinishEvalKeys does after a load. It is static, so it
// finds the progress through the server's game registry instead of the object's members. Having no
// "ITEMS" is normal and stays silent.
void CWObject_QuorvelGame::IncludeCampaignItems(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CRegistry* pGame = GameRegistryOf(_pWServer);
	if (!pGame)
	{
		ConsoleWrite("The game registry is strange");
		return;
	}
	const CRegistry* pItems = pGame->Find("MAIN_GAME\\ITEMS");
	if (!pItems)
		return;
	for (int i = 0; i < pItems->GetNumChildren(); i++)
		CRPG_Object::IncludeRPGTemplate(pItems->GetChild(i)->GetThisName().Str(), _pMapData, _pWServer, false);
}

// ---------------------------------------------------------------------------------
// World start
// ---------------------------------------------------------------------------------
namespace
{
void NotifyBusy()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	if (ISystemServices* pSystem = dynamic_cast<ISystemServices*>(spObj.Get()))
		pSystem->DoBusy(0);
}
} // namespace

// The order matters: the teams are created first, then the level task is executed, and the base's
// world start comes last. A map that matches no level skips the task part but still gets the teams
// and the base's start.
int CWObject_QuorvelGame::OnMessage_InitWorld()
{
	if (m_pWServer)
	{
		CMat4Dfp32 Origin;
		Origin.Unit();
		for (const CStr& Team : m_DefaultTeams)
			m_pWServer->Object_Create_3(Team.Str(), Origin);
	}
	m_GameReg = GameRegistryOf(m_pWServer);
	NotifyBusy();

	CWorld_ServerCore* pCore = ServerCore();
	m_MapName = pCore ? pCore->m_WorldName : CStr();
	if (CRegistry* pLevel = FindLevelByMap(m_MapName))
	{
		// -1 means that no loaded difficulty is waiting. A waiting value is applied once, before
		// the task executes, and then reset so that later worlds keep their own setting.
		if (m_LoadedDifficulty >= 0 && m_GameReg)
		{
			m_GameReg->SetKeyi("GAME_DIFFICULTY", m_LoadedDifficulty);
			m_LoadedDifficulty = -1;
		}
		const CRegistry* pMain = GetMainGame();
		m_StartPos = pMain ? pMain->GetValue("STARTPOS", CStr()) : CStr();
		// An empty start or "start" counts as a fresh level start, so the snapshot is taken. With
		// "STARTPOS" missing, the first read gives an empty text and the second gives "start";
		// with "door2" stored, neither happens and the older snapshot stays.
		if (m_StartPos.Len() == 0 || m_StartPos.CompareNoCase("start") == 0)
		{
			m_StartPos = pMain ? pMain->GetValue("STARTPOS", CStr("start")) : CStr("start");
			TakeLevelStartSnapshot();
		}
		m_Task.m_Type = TASK_LEVEL;
		m_Task.m_spNode = pLevel;
		m_bExiting = false;
		// The type and node must be in place before this call. The first argument is true because
		// the level's world is already running; OnRefresh passes false to move on to another task.
		m_Task.Execute(true, false, m_bPlayAsOmbrel);
	}
	NotifyBusy();
	const int Result = CWObject_Quorvel::OnMessage_InitWorld();
	NotifyBusy();
	return Result;
}

// ---------------------------------------------------------------------------------
// Messages and commands
// ---------------------------------------------------------------------------------
mint CWObject_QuorvelGame::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_QGAME_CLIENTENTERED:
		if (CQuorvelChar* pChar = GetCharByClient(_Msg.m_Param0))
		{
			// A client that enters during a briefing gets the same window text as
			// UpdateClientState gives, the window and its input joined by a comma: "A" and "B"
			// become "A,B". Otherwise its window is closed. The base handles the message in either
			// case.
			if (m_GameState == QGAME_STATE_BRIEFING)
				SetClientWindow(pChar, m_NextGui + "," + m_TaskWindowInput);
			else
				SetClientWindow(pChar, CStr());
		}
		return CWObject_Quorvel::OnMessage(_Msg);
	case OBJMSG_QGAME_LEVELEXIT:
		return OnLevelExit();
	case OBJMSG_QGAME_CHECKPOINT:
	{
		// The name: the message's text (within its data block), else the address it
		// carries in m_pParam0.
		CStr Name;
		if (_Msg.m_pData && _Msg.m_DataSize > 0)
		{
			// The text need not end in a zero byte, so the length is capped by the data size: a
			// block of 4 bytes without a terminator gives a name of 4 characters.
			const char* p = static_cast<const char*>(_Msg.m_pData);
			Name = CStr(std::string(p, strnlen(p, size_t(_Msg.m_DataSize))).c_str());
		}
		else if (_Msg.m_pParam0)
			Name = CStr(static_cast<const char*>(_Msg.m_pParam0));
		SaveCheckpoint(Name, _Msg.m_Param1);
		return 1;
	}
	case OBJMSG_QGAME_GETDIFFICULTY:
		return GetDifficulty();
	case OBJMSG_QGAME_NOEFFECT302:
	case OBJMSG_QGAME_PLAYERDIED:
		return 1;
	case OBJMSG_QGAME_MAYCONTINUE:
		m_bMayContinue = true;
		return 1;
	case OBJMSG_QGAME_INITNEWGAME:
		return InitNewGame();
	case OBJMSG_QGAME_CORPSEDURATION:
		return 0;
	case OBJMSG_QGAME_LOADINGTEXTURE:
	{
		TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
		if (!spTC)
			return 0;
		// Texture ID 0 means not found, so a map without a texture of its own name falls back to
		// "DEFAULT".
		const int ID = m_MapName.Len() ? spTC->GetTextureID(m_MapName.Str()) : 0;
		return ID ? ID : spTC->GetTextureID("DEFAULT");
	}
	default:
		return CWObject_Quorvel::OnMessage(_Msg);
	}
}

bool CWObject_QuorvelGame::OnClientCommand(CQuorvelChar* _pChar, const CCmd& _Cmd)
{
	// Commands without a character or with more data than a command can hold are refused before
	// any case or the base sees them.
	if (!_pChar || _Cmd.m_Size > CCmd::MAX_DATA)
		return false;
	switch (_Cmd.m_Cmd)
	{
	case QGAME_CMD_SAVE:
	{
		// On a map that is no campaign level the name stays empty and SaveGame does nothing, yet
		// the command still counts as handled.
		const CRegistry* pLevel = FindLevelByMap(m_MapName);
		SaveGame(LocalizedText(pLevel ? pLevel->GetValue("savename", CStr()) : CStr()));
		return true;
	}
	case QGAME_CMD_LEVELEXIT:
		OnLevelExit();
		return true;
	case QGAME_CMD_TOGGLEOMBREL:
		m_bPlayAsOmbrel = !m_bPlayAsOmbrel;
		// Only the countdown starts here; OnRefresh restarts the level when it runs out. Toggling
		// again within that time sets it back to 60.
		m_OmbrelRestartTicks = OMBREL_RESTART_TICKS;
		// The window command's flags: the value every other caller passes.
		ConExecute(CStr("openmessagewnd \"\xA7L%s\",%d,5.0", m_bPlayAsOmbrel ? "PLAY_AS_OMBREL" : "BACK_TO_NORMAL",
			int(MESSAGEWND_FLAGS)));
		return true;
	default:
		return CWObject_Quorvel::OnClientCommand(_pChar, _Cmd);
	}
}

void CWObject_QuorvelGame::UpdateClientState(CQuorvelChar* _pChar)
{
	if (!_pChar)
		return;
	// The states not listed leave the client's window as it is; the ranking is updated in every
	// state.
	switch (m_GameState)
	{
	case QGAME_STATE_INITIAL: SetClientWindow(_pChar, CStr()); break;
	case QGAME_STATE_BRIEFING: SetClientWindow(_pChar, m_NextGui + "," + m_TaskWindowInput); break;
	case QGAME_STATE_ERROR: SetClientWindow(_pChar, CStr("ERROR")); break;
	default: break;
	}
	UpdateRanking(_pChar);
}

// ---------------------------------------------------------------------------------
// Refresh
// ---------------------------------------------------------------------------------
void CWObject_QuorvelGame::OnRefresh()
{
	if (m_GameState == QGAME_STATE_LEVELENDED)
	{
		// A save needs a level as the next task, because OnLevelExit has already replaced m_Task
		// and the "savename" is therefore that of the level to come. The request is cleared so
		// that one exit saves once.
		if (GetDifficulty() != 4 && m_bSaveRequested && m_Task.m_Type == TASK_LEVEL && m_Task.m_spNode)
		{
			m_bMayContinue = SaveGame(LocalizedText(m_Task.m_spNode->GetValue("savename", CStr()))) != 0;
			m_bSaveRequested = false;
		}
		else
			MergeUnlocks();

		// OnLevelExit starts a fade to this same opaque black. Waiting for the exact colour keeps
		// the change of task out of the player's sight.
		const uint32 Fade = uint32(OnMessage(CWObject_Message(OBJMSG_QGAME_GETFADECOLOR)));
		if (m_bMayContinue && Fade == 0xFF000000u)
		{
			m_Task.Execute(false, false, m_bPlayAsOmbrel);
			// A task that leaves the state as it was (a script) runs once; the level
			// logic lets the chain go on with message 308.
			if (m_GameState == QGAME_STATE_LEVELENDED)
				m_bMayContinue = false;
		}
	}
	if (m_OmbrelRestartTicks != 0)
	{
		// Set to 60, the counter reaches 0 on the sixtieth refresh and the restart runs once; at 0
		// the outer test keeps it idle.
		m_OmbrelRestartTicks--;
		if (m_OmbrelRestartTicks == 0)
			ConExecute(CStr("restartlevel 0"));
	}
	CWObject_Quorvel::OnRefresh();
}

// ---------------------------------------------------------------------------------
// Spawning
// ---------------------------------------------------------------------------------
CMat4Dfp32 CWObject_QuorvelGame::GetSpawnPosition(CQuorvelChar* _pChar, int _PosMode)
{
	(void)_PosMode;
	CMat4Dfp32 Mat;
	Mat.Unit();
	if (!m_pWServer)
		return Mat;
	// A held character stays where its object stands, so neither the named start nor the random
	// choice applies.
	if (_pChar && (_pChar->m_Flags & CQuorvelChar::FLAGS_HOLD))
		if (CWObject_RPG* pObj = GetCharObject(_pChar))
			return m_pWServer->Object_GetPositionMatrix(pObj->m_iObject);

	std::vector<int> liStarts;
	{
		// The object numbers are copied out so that the searches below do not depend on the
		// selection, which lasts only for this block.
		CWS_SelectionScope Sel(m_pWServer);
		m_pWServer->Selection_AddClass(Sel.m_iSel, "Info_Player_Start");
		const uint16* piObj = nullptr;
		const int n = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);
		for (int i = 0; i < n; i++)
			liStarts.push_back(piObj[i]);
	}
	auto Raised = [&](int _iObj) {
		CMat4Dfp32 Pos = m_pWServer->Object_GetPositionMatrix(_iObj);
		// Row 3 of the matrix is the position, so this lifts the spawn point one unit above the
		// start object.
		Pos.k[3][2] += 1.0f;
		return Pos;
	};
	// A named start is used even when a character stands on it. If no start has the name, a
	// warning is written and the random choice below takes over.
	if (m_StartPos.Len())
	{
		for (int iObj : liStarts)
		{
			const char* pName = m_pWServer->Object_GetName(iObj);
			if (pName && m_StartPos.CompareNoCase(pName) == 0)
				return Raised(iObj);
		}
		ConsoleWrite(CStr("WARNING: No \"Info_Player_Start\" named \"%s\" was found.", m_StartPos.Str()));
	}
	if (liStarts.empty())
	{
		ConsoleWrite("\xA7" "cf80WARNING: No player start positions on map.");
		return Mat;
	}
	// Each start once, in random order; the first one no character stands on.
	for (size_t i = liStarts.size(); i > 1; i--)
		std::swap(liStarts[i - 1], liStarts[size_t(MRTC_Rand()) % i]);
	// After the shuffle the last entry is itself a random one, and it is used when every start is
	// occupied.
	int iChosen = liStarts.back();
	for (int iObj : liStarts)
	{
		// The box is 26 units wide and deep and 64 high, with its bottom at the raised point. A
		// start at height 100 is raised to 101, the centre lies at 133 and the box reaches from
		// 101 to 165.
		const CVec3Dfp32 Centre = Raised(iObj).GetRow(3) + CVec3Dfp32(0.0f, 0.0f, 32.0f);
		CWS_SelectionScope Sel(m_pWServer);
		m_pWServer->Selection_AddBoundBox(Sel.m_iSel, OBJECT_FLAGS_CHARACTER, Centre - CVec3Dfp32(13.0f, 13.0f, 32.0f),
			Centre + CVec3Dfp32(13.0f, 13.0f, 32.0f));
		const uint16* piObj = nullptr;
		if (m_pWServer->Selection_Get(Sel.m_iSel, &piObj) == 0)
		{
			iChosen = iObj;
			break;
		}
	}
	return Raised(iChosen);
}

void CWObject_QuorvelGame::OnCharSpawned(CQuorvelChar*)
{
	// The name goes back into "MAIN_GAME", where the next world start reads it. An empty name
	// leaves the stored one untouched.
	if (m_StartPos.Len())
		if (CRegistry* pMain = GetMainGame())
			pMain->SetKey("STARTPOS", m_StartPos);
}
