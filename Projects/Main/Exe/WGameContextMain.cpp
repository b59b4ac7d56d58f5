/*
 * Turns console commands and engine calls into game starts and steers the loading screen until
 * play begins. Campaign, survival, load and map-change requests leave their parameters in members
 * such as m_MapName and m_PendingStart, and Refresh later empties that slot and runs the matching
 * start; arena games and restarts act inside the command itself. A new game brings up the local
 * server, fills registry keys, changes the world and messages the game-control object last. The
 * starts preset m_bBriefingPending, m_bLoadingHold and m_bLevelStartPending, and the end of
 * Refresh advances them.
 */
#include "WGameContextMain.h"

#include "WServerMod.h"

#include "Client/WClientClass.h"
#include "FrontEnd/WFrontEnd.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "MSystem.h"
#include "Input/MInput.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "Raster/MTextureContext.h"
#include "WDataCore.h"
#include "WObjCore.h"
#include "WServer_Core.h"

#include <sys/stat.h>

namespace
{
const char* const DEFAULT_PLAYER = "player_quorvel0";
const char* const DEFAULT_CHARACTER = "player_ul_jorvurank6";

TPtr<CSystem> GetSystem() { return MRTC_GetRegisteredObject<CSystem>("SYSTEM"); }

// The application's busy notice, when the system has an application.
void AppBusy()
{
	TPtr<CSystem> spSystem = GetSystem();
	if (CApplication* pApp = spSystem ? spSystem->GetApp() : nullptr)
		pApp->OnBusy(0);
}

// The child of _pDir whose name equals _Name ignoring case (key names of registry
// text files are upper-cased, values are not), or null.
CRegistry* FindChildNoCase(CRegistry* _pDir, const CStr& _Name)
{
	// An empty name finds nothing, so a blank LEVEL value in the game flow ends as an unknown
	// level instead of matching an unnamed key.
	if (!_pDir || _Name.Len() == 0)
		return nullptr;
	// With duplicate names the first child in registry order wins.
	for (int i = 0; i < _pDir->GetNumChildren(); i++)
	{
		CRegistry* pChild = _pDir->GetChild(i);
		if (pChild && pChild->GetThisName().CompareNoCase(_Name) == 0)
			return pChild;
	}
	return nullptr;
}

// Works on its own by-value copy, so the caller's string keeps its separators; "maps/a/b.xw" gives
// "maps\a\b.xw".
CStr Slashes(CStr _Path)
{
	for (int i = 0; i < _Path.Len(); i++)
		if (_Path.Str()[i] == '/')
			_Path.SetChar(i, '\\');
	return _Path;
}
} // namespace

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CGameContextQuorvel::CGameContextQuorvel()
	: m_BootFlags(BOOT_INITIAL), m_bSafeArea(0), m_bArena(0), m_bUniquePads(0), m_bBriefingPending(0),
	  m_bLoadingHold(0), m_PendingStart(PENDING_NONE), m_LoadingKind(0), m_bLevelStartPending(0)
{
}

CGameContextQuorvel::~CGameContextQuorvel() { m_spSurvivalTextures = nullptr; }

void CGameContextQuorvel::Register(CParser& _Parser)
{
	CGameContext::Register(_Parser);
	_Parser.RegCommand("setloadingtexture<str_expr>", &CGameContextQuorvel::Con_SetLoadingTexture, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("deletegame<str_expr>", &CGameContextQuorvel::Con_DeleteGame, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("deleteprofile<str_expr>", &CGameContextQuorvel::Con_DeleteProfile, eCallType_Args, SCRIPT_TYPE_VOID);
	// This command and initsurvival only queue their start for Refresh, while initarena and
	// restartlevel do their work before the command returns.
	_Parser.RegCommand("initnewgame<str_expr>", &CGameContextQuorvel::Con_QueueNewgame, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("restartlevel<i_expr>", &CGameContextQuorvel::Con_RestartLevel, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("initarena<str_expr>", &CGameContextQuorvel::Con_InitArena, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("initsurvival<str_expr>", &CGameContextQuorvel::Con_QueueSurvival, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("uniquepads<i_expr>", &CGameContextQuorvel::Con_UniquePads, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("safearea", &CGameContextQuorvel::Con_SafeArea, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("pauseai<i_expr>", &CGameContextQuorvel::Con_PauseAI, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("endbriefing", &CGameContextQuorvel::Con_EndBriefing, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("skipsave", &CGameContextQuorvel::Con_SkipSave, eCallType_Args, SCRIPT_TYPE_VOID);
}

// ---------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------
bool CGameContextQuorvel::RunConsoleLine(const CStr& _Line, bool _bGuarded)
{
	TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
	// Start code can run before the console is registered, so a missing console is an ordinary
	// false and not an exception.
	if (!spCon)
		return false;
	if (!_bGuarded)
	{
		spCon->ExecuteString(_Line);
		return true;
	}
	// Guarded lines keep one failing command from aborting a start halfway: ExecuteConsoleLine
	// takes this path, and the starts ignore its result.
	try
	{
		spCon->ExecuteString(_Line);
	}
	catch (CCException&)
	{
		return false;
	}
	return true;
}

// An answer of 0 is ambiguous by design of the return value: it can come from the object itself,
// from a missing server or from an index of 0 or below.
mint CGameContextQuorvel::SendToGameControl(int _Msg, int _Param0)
{
	if (!m_spServer)
		return 0;
	const int iObj = m_spServer->Game_GetObjectIndex();
	if (iObj <= 0)
		return 0;
	return m_spServer->Message_SendToObject(CWObject_Message(_Msg, _Param0, 0, -1), iObj);
}

void CGameContextQuorvel::InitGameObject()
{
	// Also reports when there is no server or no game-control object, since both yield 0 as well.
	if (!SendToGameControl(MSG_INITGAME, 0))
		ConsoleWriteL("ERROR: Couldn't initialize game");
}

void CGameContextQuorvel::SetOption(const char* _pKey, int _Value)
{
	TPtr<CSystem> spSystem = GetSystem();
	if (CRegistry* pOptions = spSystem ? spSystem->GetOptions(false) : nullptr)
		pOptions->SetKeyi(_pKey, _Value);
}

void CGameContextQuorvel::OnStartFailed(const CCException& _Ex, bool _bFileError, const char* _pWhere)
{
	// What failed goes to the system log for the record.
	LogToSystemLog(CStr("(CGameContextQuorvel::") + _pWhere + ") " + CStr(_Ex.GetFunction()) + ": " + CStr(_Ex.GetMessage()));
	// The mark picks the notice: Render_Corrupt shows the disc text when bit 2 is set and the
	// application text otherwise. Either mark also stops Render from drawing this class's own
	// screens.
	if (_bFileError)
		CDiskUtil::AddCorrupt(2);
	else
	{
		ConsoleWriteL(CStr("Corrupted app in CGameContextQuorvel::") + _pWhere);
		CDiskUtil::AddCorrupt(1);
	}
	// Comes after the logging and marking, so the half-started game is dropped with its cause
	// already recorded.
	Disconnect(false);
}

void CGameContextQuorvel::SetLoadingTexture(CStr _Texture)
{
	// The derived class has a field of the same name that hides the base's, so both must be
	// written. The base keeps the requested name even when the local one becomes "DEFAULT".
	CGameContext::m_LoadingTexture = _Texture;
	m_LoadingTexture = _Texture;
	// An empty name means no loading screen; looking it up would turn it into "DEFAULT" and bring
	// a screen up.
	if (_Texture.Len() == 0)
		return;
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	// Without a texture context the name is kept unchecked. "DEFAULT" matters later: Refresh
	// releases the loading screen for it at once, without a briefing.
	if (spTC && spTC->GetTextureID(_Texture.Str()) <= 0)
		m_LoadingTexture = "DEFAULT";
}

void CGameContextQuorvel::StartGame(CStr _Map)
{
	SetGameClass("QuorvelGame");
	Con_QueueNewgame_Do(_Map);
}

// ---------------------------------------------------------------------------------
// Campaign
// ---------------------------------------------------------------------------------
bool CGameContextQuorvel::ReadGameFlow(CStr& _Map, CStr& _Player)
{
	const CStr Path = ResolveWorldFile("Registry\\GameFlow.xrg");
	spCRegistry spFlow = new CRegistry_Dynamic;
	try
	{
		spFlow->XRG_Read(Path);
	}
	catch (CCException&)
	{
		ConsoleWriteL(CStr("Can't find (or read) (%s)", Path.Str()));
		// A failed read may have filled part of the registry, so an empty one replaces it. The
		// code below then stops at the missing GAME_START and returns false.
		spFlow = new CRegistry_Dynamic;
	}
	// The keys may sit at the root or under GAMEFLOW.
	CRegistry* pFlow = spFlow;
	// GAMEFLOW is entered only if it holds one of the two expected keys; otherwise the root stays
	// the place to search.
	if (CRegistry* pDir = FindChildNoCase(spFlow, "GAMEFLOW"))
		if (FindChildNoCase(pDir, "GAME_START") || FindChildNoCase(pDir, "LEVELS"))
			pFlow = pDir;

	CRegistry* pStart = FindChildNoCase(pFlow, "GAME_START");
	if (!pStart)
	{
		ConsoleWriteL(CStr("ERROR: No \"%s\" specified in %s", "GAME_START", "GAMEFLOW"));
		return false;
	}
	// Exactly one child is accepted, so the first level is never ambiguous.
	if (pStart->GetNumChildren() != 1)
	{
		ConsoleWriteL(CStr("ERROR: Error in \"%s\" key, must have 1 child", "GAME_START"));
		return false;
	}
	CRegistry* pFirst = FindChildNoCase(pStart, "LEVEL");
	if (!pFirst)
	{
		ConsoleWriteL("ERROR: Must start with a level");
		return false;
	}
	CRegistry* pLevels = FindChildNoCase(pFlow, "LEVELS");
	if (!pLevels)
	{
		ConsoleWriteL(CStr("ERROR: No \"%s\" key specified in %s", "LEVELS", "GAMEFLOW"));
		return false;
	}
	// The value of LEVEL names a child of LEVELS. With GAME_START { LEVEL "a01" } and LEVELS { a01
	// { MAP "a01_docks" PLAYER "hero" } } the result is map "a01_docks" and player "hero". The
	// match ignores case because key names are upper-cased and this value is not.
	const CStr LevelName = pFirst->GetThisValue();
	CRegistry* pLevel = FindChildNoCase(pLevels, LevelName);
	if (!pLevel)
	{
		ConsoleWriteL("ERROR: Can't find level");
		return false;
	}
	CRegistry* pMap = FindChildNoCase(pLevel, "MAP");
	if (!pMap)
	{
		ConsoleWriteL(CStr("ERROR: No \"%s\" specified in \"%s\"", "MAP", LevelName.Str()));
		return false;
	}
	_Map = pMap->GetThisValue();
	// A missing player is reported but does not stop the start, unlike a missing map.
	if (CRegistry* pPlayer = FindChildNoCase(pLevel, "PLAYER"))
		_Player = pPlayer->GetThisValue();
	else
	{
		ConsoleWriteL(CStr("ERROR: No \"%s\" specified in \"%s\"", "PLAYER", LevelName.Str()));
		_Player = DEFAULT_PLAYER;
	}
	return true;
}

void CGameContextQuorvel::Con_QueueNewgame_Do(CStr _Arg)
{
	// These members are set before the argument is checked, so they and the game type have changed
	// even when the method returns without queueing.
	m_LoadingKind = 0;
	SetGameType(GAMETYPE_CAMPAIGN);
	SetGameClass("QuorvelGame");
	m_bBriefingPending = 1;
	m_bLoadingHold = 0;
	m_bArena = 0;
	ExecuteConsoleLine("splitscreen 1");

	CStr Map, Player;
	if (_Arg.Len())
	{
		// GetStrSep takes the text up to the separator and leaves the remainder in Rest:
		// "a01;hero" gives Map "a01" and Player "hero", while "a01" alone leaves Player empty.
		CStr Rest = _Arg;
		Map = Rest.GetStrSep(";");
		Player = Rest;
		// The extension is added only for the file check: "a01" is looked up as Worlds\a01.xw and
		// "a01.xw" as it stands. Map itself stays as typed for World_Change.
		const CStr File = ResolveWorldFile(CStr("Worlds\\") +
			(Map.GetFilenameExtension().Len() ? Map : CStr("%s.xw", Map.Str())));
		if (!CDiskUtil::FileExists(File))
		{
			ConsoleWriteL(CStr("%s dosn't exist.", File.Str()));
			return;
		}
		// Names of fewer than two characters, the empty one included, fall back to the default
		// player.
		if (Player.Len() < 2)
			Player = DEFAULT_PLAYER;
	}
	else if (!ReadGameFlow(Map, Player))
		return;

	SetLoadingTexture(Map.GetFilenameNoExt());
	// From here on the start waits in m_PendingStart, m_PlayerModel and m_MapName; a later request
	// before the next Refresh overwrites it.
	m_PendingStart = PENDING_CAMPAIGN;
	m_PlayerModel = Player;
	m_MapName = Map;
}

// Serves both a fresh campaign, with an empty _Loading, and a loaded save, where ExecuteLoadGame
// has put the saved level into m_MapName and passes the save's name.
void CGameContextQuorvel::Con_InitNewgame(CStr _Loading)
{
	try
	{
		// Lets the handshake in Refresh proceed once the client is in the game; Command_LoadGame
		// had set it to hold the handshake back.
		m_bLevelStartPending = 0;
		ConsoleBusyMode(true);
		// The old game must be gone before InitLocalGame brings up the server that the rest of the
		// method fills in.
		Disconnect(false);
		InitLocalGame();
		if (!m_spServer)
		{
			ConsoleWriteL("ERROR: No Server started");
			return;
		}
		if (CRegistry* pGame = m_spServer->m_spGameReg)
		{
			// Clears what an earlier game left under MAIN_GAME. LOADING is written even when
			// empty, so the name from a previous load does not survive into a new game.
			pGame->DeleteKey("MAIN_GAME");
			pGame->SetKey("LOADING", _Loading);
		}
		if (CRegistry* pVar = m_spServer->Registry_GetClientVar(0))
		{
			pVar->SetKey("MODEL", m_PlayerModel);
			// Every object bearing the name hears that the client's variables changed.
			TList_Vector<int> liGame;
			{
				// The targets are copied into liGame before the selection is popped, so the
				// message loop neither reads piObj after the pop nor depends on what the receivers
				// do with selections.
				const int iSel = m_spServer->Selection_PushEmpty();
				m_spServer->Selection_AddTarget(iSel, "__GAMECONTROL__");
				const uint16* piObj = nullptr;
				const int n = m_spServer->Selection_Get(iSel, &piObj);
				for (int i = 0; i < n; i++)
					liGame.Add(piObj[i]);
				m_spServer->Selection_Pop();
			}
			for (int i = 0; i < liGame.Len(); i++)
				m_spServer->Message_SendToObject(CWObject_Message(MSG_CLIENTVARSCHANGED, 0, 0, -1), liGame[i]);
		}
		else
			ConsoleWriteL("ERROR: CGameContextQuorvel::Con_InitNewgame() No client reg");
		ExecuteConsoleLine("cg_menu \"\"");
		ExecuteConsoleLine("stream_stop 1");
		m_spServer->World_Change(m_MapName, 0);
		SetOption("CONTROLLER_TYPE", 0);
		ExecuteConsoleLine("deferredscript \"option_update\"");
		// The overrides go in ahead of InitGameObject, so the game-control object finds them in
		// the server registry when its start message arrives.
		if (m_MapName.Len())
		{
			if (CRegistry* pServerReg = m_spServer->m_spServerReg)
			{
				pServerReg->SetKey("GAMESTART_MAP_OVERRIDE", m_MapName);
				pServerReg->SetKey("GAMESTART_PLAYER_OVERRIDE", m_PlayerModel);
			}
		}
		InitGameObject();
	}
	catch (CCExceptionFile& _Ex)
	{
		// The file exception has its own handler ahead of the general one, so that it leads to
		// mark 2 instead of mark 1.
		OnStartFailed(_Ex, true, "Con_InitNewgame");
	}
	catch (CCException& _Ex)
	{
		OnStartFailed(_Ex, false, "Con_InitNewgame");
	}
}

// ---------------------------------------------------------------------------------
// Survival and arena
// ---------------------------------------------------------------------------------
void CGameContextQuorvel::Con_QueueSurvival_Do(CStr _Map)
{
	if (!GetSystem())
		return;
	// Pending 0 with hold 1 is the state after a finished briefing: once the client is in the
	// game, Refresh goes straight to resuming and releasing, and no briefing menu opens.
	m_bBriefingPending = 0;
	m_bLoadingHold = 1;
	// The map's own textures, when it has a texture file beside it: a map without one
	// is not damaged data, so the file is only read when it is there.
	m_spSurvivalTextures = nullptr;
	try
	{
		// For "maps/ring.xw" this is "maps\ring.xtc".
		const CStr XTC = Slashes(_Map.GetPath() + _Map.GetFilenameNoExt() + ".xtc");
		if (CDiskUtil::FileExists(XTC))
		{
			// The member is assigned only after Create has succeeded, so an exception leaves it
			// null and the game starts without the extra textures.
			TPtr<CTextureContainer_VirtualXTC> spTextures = new CTextureContainer_VirtualXTC;
			spTextures->Create(XTC, 4);
			m_spSurvivalTextures = spTextures;
		}
	}
	catch (CCException&)
	{
	}
	SetGameType(GAMETYPE_SURVIVAL);
	SetGameClass("QuorvelSurvival");
	ConsoleBusyMode(true);
	// Unlike a queued campaign, the running game ends here already, and Con_InitSurvival therefore
	// does not disconnect again before it starts.
	Disconnect(false);
	// Survival pictures carry a prefix: map "ring.xw" asks for texture "cd_ring", and an unknown
	// one becomes "DEFAULT".
	SetLoadingTexture(CStr("cd_") + _Map.GetFilenameNoExt());
	m_PendingStart = PENDING_SURVIVAL;
	m_MapName = _Map;
	AppBusy();
}

void CGameContextQuorvel::Con_InitSurvival()
{
	try
	{
		if (!GetSystem())
			return;
		InitLocalGame();
		if (!m_spServer)
		{
			ConsoleWriteL("ERROR: No Server started");
			return;
		}
		// The game registry may name the character; without a registry or key the default applies.
		const CStr Character = m_spGameReg ? m_spGameReg->GetValue("SURVIVALCHAR", CStr(DEFAULT_CHARACTER)) : CStr(DEFAULT_CHARACTER);
		ExecuteConsoleLine("sv_game \"QuorvelSurvival\"");
		if (CRegistry* pVar = m_spServer->Registry_GetClientVar(0))
		{
			pVar->SetKey("MODEL", Character);
			pVar->SetKeyi("SURVIVALTYPE", 1);
		}
		else
			ConsoleWriteL("ERROR: No ClientVar for client 0");
		ExecuteConsoleLine("cg_menu \"\"");
		ExecuteConsoleLine("stream_stop 1");

		// A map given as a full path (one the file layer takes as absolute, written
		// with either separator) is started from that file.
		int Flags = 0;
		if (CDiskUtil::IsAbsolutePath(m_MapName))
		{
			// The separators are normalised in the member itself, since World_Change gets the same
			// string that was checked here.
			m_MapName = Slashes(m_MapName);
			if (!CDiskUtil::FileExists(m_MapName))
			{
				ConsoleWriteL(CStr("Couldn't initialize a survival game with map: %s (it doesn't exist)", m_MapName.Str()));
				CDiskUtil::AddCorrupt(2);
				Disconnect(false);
				return;
			}
			// This flag goes with a full path only; a plain map name is passed with 0.
			Flags = 0x10;
		}
		m_spServer->World_Change(m_MapName, Flags);
		SetOption("CONTROLLER_TYPE", 0);
		ExecuteConsoleLine("deferredscript option_update");
		InitGameObject();
	}
	catch (CCExceptionFile& _Ex)
	{
		OnStartFailed(_Ex, true, "Con_InitSurvival");
	}
	catch (CCException& _Ex)
	{
		OnStartFailed(_Ex, false, "Con_InitSurvival");
	}
}

// Runs the whole start inside the command and leaves m_PendingStart alone, so the busy notice is
// repeated between the long steps.
void CGameContextQuorvel::Con_InitArena_Do(CStr _Map)
{
	try
	{
		// Same preset as survival: the loading screen is released without a briefing.
		m_bBriefingPending = 0;
		m_bLoadingHold = 1;
		TPtr<CSystem> spSystem = GetSystem();
		if (!spSystem)
			return;
		m_MapName = _Map;
		SetLoadingTexture(_Map);
		AppBusy();
		if (CInputContext* pInput = dynamic_cast<CInputContext*>(spSystem->m_spInput.Get()))
		{
			// All four pads are unmapped before the first two are assigned, so no older mapping
			// leaves pad 2 or 3 driving a player.
			for (int i = 0; i < 4; i++)
				pInput->SetGamepadMapping(i, -1);
			pInput->SetGamepadMapping(0, 0);
			pInput->SetGamepadMapping(1, 1);
		}
		SetGameType(GAMETYPE_ARENA);
		SetGameClass("QuorvelArena");
		ConsoleBusyMode(true);
		Disconnect(false);
		// Two players share the screen, which is why client 1 gets a model below as well as client
		// 0. A campaign start sets the value back to 1.
		ExecuteConsoleLine("splitscreen 2");
		AppBusy();
		m_bArena = 1;

		InitLocalGame();
		if (!m_spServer)
		{
			ConsoleWriteL("ERROR: No Server started");
			return;
		}
		const CStr First = m_spGameReg ? m_spGameReg->GetValue("ARENACHAR1", CStr(DEFAULT_CHARACTER)) : CStr(DEFAULT_CHARACTER);
		const CStr Second = m_spGameReg ? m_spGameReg->GetValue("ARENACHAR2", CStr(DEFAULT_CHARACTER)) : CStr(DEFAULT_CHARACTER);
		ExecuteConsoleLine("sv_game \"QuorvelArena\"");
		// A missing client registry is reported but the start goes on, without a model set for
		// that client.
		if (CRegistry* pVar = m_spServer->Registry_GetClientVar(0))
			pVar->SetKey("MODEL", First);
		else
			ConsoleWriteL("ERROR: No ClientVar for client 0");
		if (CRegistry* pVar = m_spServer->Registry_GetClientVar(1))
			pVar->SetKey("MODEL", Second);
		else
			ConsoleWriteL("ERROR: No ClientVar for client 1");
		ExecuteConsoleLine("cg_menu \"\"");
		ExecuteConsoleLine("stream_stop 1");
		AppBusy();
		m_spServer->World_Change(m_MapName, 0);
		SetOption("CONTROLLER_TYPE", 2);
		ExecuteConsoleLine("deferredscript option_update");
		InitGameObject();
	}
	catch (CCExceptionFile& _Ex)
	{
		OnStartFailed(_Ex, true, "Con_InitArena");
	}
	catch (CCException& _Ex)
	{
		OnStartFailed(_Ex, false, "Con_InitArena");
	}
}

// ---------------------------------------------------------------------------------
// Restart, map change and save-game load
// ---------------------------------------------------------------------------------
void CGameContextQuorvel::Con_RestartLevel_Do(int _bCheckpoint)
{
	// Holds the handshake until a following start or map change clears the flag, so the level
	// being left is not taken for the restarted one.
	m_bLevelStartPending = 1;
	m_bBriefingPending = 1;
	m_bLoadingHold = 0;
	m_LoadingKind = 0;
	SetGameType(GAMETYPE_CAMPAIGN);
	// The key carries a restart word in place of a map name: 1 gives RESTART_CHECKPOINT and 0
	// RESTART_CURRENT. It must be there before InitGameObject sends the message.
	if (CRegistry* pServerReg = m_spServer ? m_spServer->m_spServerReg.Get() : nullptr)
		pServerReg->SetKey("GAMESTART_MAP_OVERRIDE", _bCheckpoint ? "RESTART_CHECKPOINT" : "RESTART_CURRENT");
	else
		ConsoleWriteL("Error: CGameContextQuorvel::Con_RestartLevel() No server reg");
	InitGameObject();
}

void CGameContextQuorvel::Command_ChangeMap(CStr _WorldName, CStr _Param)
{
	SetLoadingTexture(_WorldName.GetFilenameNoExt());
	m_ChangeMapParam = _Param;
	m_MapName = _WorldName;
	m_PendingStart = PENDING_CHANGEMAP;
	// A map change can be requested during the base's Refresh, while the client is still in the
	// old world. Without this flag the handshake later in that same Refresh would open the
	// briefing over the old level.
	m_bLevelStartPending = 1;
}

void CGameContextQuorvel::ExecuteChangeMap()
{
	m_bLevelStartPending = 0;
	m_bBriefingPending = 1;
	m_bLoadingHold = 0;
	// Names the base explicitly: the override would only queue the change again.
	CGameContext::Command_ChangeMap(m_MapName, m_ChangeMapParam);
	CRegistry* pServerReg = m_spServer ? m_spServer->m_spServerReg.Get() : nullptr;
	if (!pServerReg)
	{
		ConsoleWriteL("FATAL ERROR: (CGameContextQuorvel::Command_ChangeMap) No server registry");
		return;
	}
	// The key takes the bare name, so "Worlds\a01.xw" is stored as "a01".
	pServerReg->SetKey("GAMESTART_MAP_OVERRIDE", m_MapName.GetFilenameNoExt());
	InitGameObject();
}

void CGameContextQuorvel::Command_LoadGame(CStr _SaveName)
{
	if (!MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE"))
		return;
	m_bLevelStartPending = 1;
	m_LoadingKind = 2;
	m_bBriefingPending = 1;
	m_bLoadingHold = 0;
	m_bArena = 0;
	// Unguarded, so an engine exception from this line leaves before the load is queued.
	RunConsoleLine("cg_menu \"\"", false);
	SetGameType(GAMETYPE_CAMPAIGN);
	SetGameClass("QuorvelGame");
	m_PendingStart = PENDING_LOADGAME;
	// Until ExecuteLoadGame runs, m_MapName holds the save's name and not a map.
	m_MapName = _SaveName;
}

void CGameContextQuorvel::ExecuteLoadGame()
{
	// The save name is copied first because m_MapName is about to be reused for the level.
	const CStr SaveName = m_MapName;
	m_MapName = "Campaign";
	try
	{
		const CStr SaveFolder = m_spWData ? m_spWData->ResolvePath("Save\\") : CStr();
		// The payload stays in this list while spFile reads from it, so the list must outlive the
		// file object.
		TList_Vector<uint8> lPayload =
			NQuorvelSave::ReadSave(SaveFolder, NQuorvelSave::CurrentProfile(), SaveName, "LoadGame");
		spCRegistry spState = new CRegistry_Dynamic;
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lPayload, FILEMODE_READ | FILEMODE_BINARY, NQuorvelSave::PAYLOAD_GROWSIZE);
		spState->Read(spFile);
		spFile->Close();
		m_MapName = spState->GetValue("LEVEL");
	}
	catch (CCException&)
	{
		// As the engine's own load: the failure is reported, the game ends, and the
		// queued load is gone.
		ConsoleWriteL(CStr("Failed to load game ") + SaveName);
		// Without this the handshake would stay blocked for a load that is no longer coming.
		m_bLevelStartPending = 0;
		m_LoadingKind = 0;
		Disconnect(false);
		return;
	}
	// Stands outside the try block: Con_InitNewgame reports its own failures through
	// OnStartFailed.
	Con_InitNewgame(SaveName);
}

// ---------------------------------------------------------------------------------
// Save games and profiles
// ---------------------------------------------------------------------------------
void CGameContextQuorvel::Con_DeleteGame_Do(CStr _Name)
{
	try
	{
		const CStr Profile = NQuorvelSave::CurrentProfile();
		// Both names become path parts, so the profile is checked as strictly as the name typed by
		// the user.
		if (!NQuorvelSave::IsPlainName(Profile) || !NQuorvelSave::IsPlainName(_Name) || !m_spWData)
			return;
		const CStr File = m_spWData->ResolvePath(CStr("SAVE\\") + Profile + "\\" + _Name + ".xrg", true);
		if (File.Len())
			CDiskUtil::DelFile(File);
	}
	catch (CCException&)
	{
	}
}

void CGameContextQuorvel::Con_DeleteProfile_Do(CStr _Name)
{
	try
	{
		if (!NQuorvelSave::IsPlainName(_Name) || !m_spWData)
			return;
		const CStr SaveFolder = m_spWData->ResolvePath("Save\\");
		// With an empty folder the path below would be the bare profile name, relative to wherever
		// the process runs.
		if (SaveFolder.Len() == 0)
			return;
		const CStr Folder = SaveFolder + _Name + "\\";
		// Only a real folder directly below the save folder; a link is never
		// followed (the tree deletion removes links as links).
		CStr Resolved;
		// The path is resolved without a trailing separator, because lstat on "name/" would follow
		// a link and report the folder behind it.
		MRTC_SystemInfo::OS_ResolvePath((SaveFolder + _Name).Str(), Resolved);
		struct stat Info;
		if (lstat(Resolved.Str(), &Info) != 0 || !S_ISDIR(Info.st_mode))
			return;
		// The contents go first, then the emptied folder itself.
		CDiskUtil::DelTree(Folder);
		CDiskUtil::RemoveDir(Folder);
	}
	catch (CCException&)
	{
	}
}

// ---------------------------------------------------------------------------------
// Refresh and the loading handshake
// ---------------------------------------------------------------------------------
void CGameContextQuorvel::ReleaseLoading()
{
	// Both fields of that name are cleared, as SetLoadingTexture sets both. The flags return to
	// pending 1 and hold 0, the state from which a briefing can open again.
	m_LoadingTexture = "";
	CGameContext::m_LoadingTexture = "";
	m_bBriefingPending = 1;
	m_bLoadingHold = 0;
	ExecuteConsoleLine("cg_menu \"\"");
	m_spSurvivalTextures = nullptr;
}

void CGameContextQuorvel::Refresh()
{
	// 1. The queued start; the slot is empty afterwards whatever happens.
	const int Pending = m_PendingStart;
	// Emptied before the start runs, so a start that throws is not repeated each frame.
	// ExecuteChangeMap has no handler of its own and relies on the one below.
	m_PendingStart = PENDING_NONE;
	try
	{
		switch (Pending)
		{
		case PENDING_CHANGEMAP: ExecuteChangeMap(); break;
		case PENDING_LOADGAME: ExecuteLoadGame(); break;
		case PENDING_CAMPAIGN: Con_InitNewgame(CStr()); break;
		case PENDING_SURVIVAL: Con_InitSurvival(); break;
		default: break;
		}
	}
	catch (CCException&)
	{
		LogToSystemLog(CStr("\xA7" "cf80WARNING: Exception during the queued start %d", Pending));
		m_bLevelStartPending = 0;
	}
	// Drops anything the start itself queued, whereas a request made during the base's Refresh
	// below survives until the next call.
	m_PendingStart = PENDING_NONE;

	// 2. The engine's frame.
	CGameContext::Refresh();

	CWorld_ClientCore* pClient = GetFirstClient();
	const bool bInGame = pClient && pClient->GetState() == 3;

	// 3. The boot menu.
	const uint32 Request = m_BootFlags & BOOT_REQUEST_MASK;
	// The request waits until the client is in the game. BOOT_INITIAL leaves the low two bits at
	// 0, so nothing is requested at construction; a request of 3 hides the boot screen but opens
	// no menu.
	if (Request && bInGame)
	{
		ExecuteConsoleLine("showbootscreen 0");
		if (Request == BOOT_REQUEST_INTRO)
			ExecuteConsoleLine("deferredscript \"cg_menu \\\"intro\\\"\"");
		else if (Request == BOOT_REQUEST_MENU)
			ExecuteConsoleLine("deferredscript \"cg_menu \\\"menu\\\"\"");
		m_BootFlags &= ~uint32(BOOT_REQUEST_MASK);
	}

	// 4. The loading handshake.
	if (m_LoadingTexture.Len() == 0 || m_bLevelStartPending || !bInGame)
		return;
	// No picture exists for this start, so there is nothing to hold the player on and the briefing
	// is skipped.
	if (m_LoadingTexture == "DEFAULT")
	{
		ReleaseLoading();
		return;
	}
	// First half: pause, then raise the hold so that this branch runs once. Nothing more happens
	// until endbriefing clears m_bBriefingPending and the second half runs.
	if (m_bBriefingPending && !m_bLoadingHold)
	{
		m_LoadingKind = 0;
		Simulate_Pause();
		m_bLoadingHold = 1;
		ExecuteConsoleLine("cg_menu \"Briefing\"");
	}
	else if (!m_bBriefingPending && m_bLoadingHold)
	{
		// Resumes at least once and goes on until m_nPause is no longer above zero, so pauses
		// added on top of the one from the briefing do not leave the game frozen.
		do
			Simulate_Resume();
		while (m_nPause > 0);
		ReleaseLoading();
	}
}

// ---------------------------------------------------------------------------------
// Console handlers
// ---------------------------------------------------------------------------------
void CGameContextQuorvel::Con_SetLoadingTexture(const CScriptArgs& _Args, NumStrValue&) { SetLoadingTexture(_Args.GetStr(0)); }
void CGameContextQuorvel::Con_DeleteGame(const CScriptArgs& _Args, NumStrValue&) { Con_DeleteGame_Do(_Args.GetStr(0)); }
void CGameContextQuorvel::Con_DeleteProfile(const CScriptArgs& _Args, NumStrValue&) { Con_DeleteProfile_Do(_Args.GetStr(0)); }
void CGameContextQuorvel::Con_QueueNewgame(const CScriptArgs& _Args, NumStrValue&) { Con_QueueNewgame_Do(_Args.GetStr(0)); }
void CGameContextQuorvel::Con_RestartLevel(const CScriptArgs& _Args, NumStrValue&) { Con_RestartLevel_Do(_Args.GetInt(0)); }
void CGameContextQuorvel::Con_InitArena(const CScriptArgs& _Args, NumStrValue&) { Con_InitArena_Do(_Args.GetStr(0)); }
void CGameContextQuorvel::Con_QueueSurvival(const CScriptArgs& _Args, NumStrValue&) { Con_QueueSurvival_Do(_Args.GetStr(0)); }
void CGameContextQuorvel::Con_UniquePads(const CScriptArgs& _Args, NumStrValue&) { m_bUniquePads = _Args.GetInt(0) != 0; }
void CGameContextQuorvel::Con_SafeArea(const CScriptArgs&, NumStrValue&) { m_bSafeArea = !m_bSafeArea; }
void CGameContextQuorvel::Con_PauseAI(const CScriptArgs& _Args, NumStrValue&)
{
	if (m_spServer)
		SendToGameControl(MSG_PAUSEAI, _Args.GetInt(0));
}
// Only lowers the flag; the next Refresh with the client in the game resumes the simulation and
// removes the loading screen.
void CGameContextQuorvel::Con_EndBriefing(const CScriptArgs&, NumStrValue&) { m_bBriefingPending = 0; }
void CGameContextQuorvel::Con_SkipSave(const CScriptArgs&, NumStrValue&)
{
	if (m_spServer)
		SendToGameControl(MSG_SKIPSAVE, 0);
}
