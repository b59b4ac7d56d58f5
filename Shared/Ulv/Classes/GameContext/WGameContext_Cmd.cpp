// The game context's pending commands, their execution and the console commands it
// registers.
#include "WGameContext.h"

#include "Client/WClientClass.h"
#include "Server/WServer_Core.h"
#include "WData.h"
#include "WMapData.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Network/MNetwork_Core.h"
#include "Raster/MTextureContext.h"
#include "Sound/MWaveContext.h"
#include "XRModel.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{
// Console handlers either act on the context at once or append a numbered command with text
// parameters to the pending list. ExecutePendingCommands takes that list from the front, and
// ExecuteCommand logs each command, passes it to its Command_ method and stops any CCException
// there, so one failing command does not hold up the next. A time leap is a command that runs the
// server in a loop and drains the same list from inside that loop, with bit 0 of m_TimeLeap
// deciding when it ends. Deleting the cache folder stands apart from the list and checks the path
// in several ways before it removes anything.
const char* const g_pDashes67 = "-------------------------------------------------------------------";

// The text of a command's number and parameters, as the log lines show it.
CStr CommandText(const CGameContext::CGC_Command& _Cmd)
{
	// Prints the number and the four text parameters. The bytes in m_lData are left out, so a load
	// command logs its save name without its data.
	return CStr("%d, %s, %s, %s, %s", _Cmd.m_Command, _Cmd.m_Params[0].Str(), _Cmd.m_Params[1].Str(),
		_Cmd.m_Params[2].Str(), _Cmd.m_Params[3].Str());
}
} // namespace

// ---------------------------------------------------------------------------------
// Console commands
// ---------------------------------------------------------------------------------
void CGameContext::Register(CParser& _Parser)
{
	// Each string gives the command's name and its argument types in the order the handler reads
	// them by index. For example, "changemap<str_expr>,<i_expr>" is read with GetStr(0) and
	// GetInt(1), so a changed signature needs a matching change in its handler.
	_Parser.RegCommand("fadedown<f_expr>", &CGameContext::Con_FadeDown, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("fadeup<f_expr>", &CGameContext::Con_FadeUp, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("wenable<i_expr>", &CGameContext::Con_WEnable, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("wswitch<i_expr>", &CGameContext::Con_WSwitch, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("splitscreen<i_expr>", &CGameContext::Con_SplitScreen, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("splitaxis<i_expr>", &CGameContext::Con_SplitAxis, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("addlocalclient<i_expr>", &CGameContext::Con_AddLocalClient, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("pause<i_expr>", &CGameContext::Con_Pause, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("wdump<i_expr>", &CGameContext::Con_WDump, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("map<str_expr>", &CGameContext::Con_Map, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("changemap<str_expr>,<i_expr>", &CGameContext::Con_ChangeMap, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("connect<str_expr>", &CGameContext::Con_Connect, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("disconnect", &CGameContext::Con_Disconnect, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("list", &CGameContext::Con_List, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("dir<str_expr>", &CGameContext::Con_Dir, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("savegame<str_expr>", &CGameContext::Con_SaveGame, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("loadgame<str_expr>", &CGameContext::Con_LoadGame, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("setgameclass<str_expr>", &CGameContext::Con_SetGameClass, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("setgamekey<str_expr>,<str_expr>", &CGameContext::Con_SetGameKey, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("setgame<str_expr>,<str_expr>", &CGameContext::Con_SetGame, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("freeresources", &CGameContext::Con_FreeResources, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("deletecache", &CGameContext::Con_DeleteCache, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("showbootscreen<i_expr>", &CGameContext::Con_ShowBootScreen, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("deferredscript<str_expr>", &CGameContext::Con_DeferredScript, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("setwidescreen<i_expr>", &CGameContext::Con_SetWideScreen, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("simulatefractional<i_expr>", &CGameContext::Con_SimulateFractional, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("timeleap<i_expr>", &CGameContext::Con_TimeLeap, eCallType_Args, SCRIPT_TYPE_VOID);
	// The demo and capture commands join the same parser here, so one call to Register covers both
	// groups.
	Demo_Register(_Parser);
}

void CGameContext::Con_FadeDown(const CScriptArgs& _Args, NumStrValue&)
{
	// A second fadedown while already down is ignored. Otherwise it would restart the clock of a
	// fade in progress.
	if (m_bFadedDown)
		return;
	// The handler just records the length, the start time and the direction. The state of the fade
	// at a later moment has to be worked out from these three.
	m_FadeDuration = _Args.GetFloat(0);
	m_FadeStart = ClockSeconds();
	m_bFadedDown = true;
}

void CGameContext::Con_FadeUp(const CScriptArgs& _Args, NumStrValue&)
{
	// The mirror of Con_FadeDown: without an earlier fadedown there is nothing to bring back up.
	if (!m_bFadedDown)
		return;
	m_FadeDuration = _Args.GetFloat(0);
	m_FadeStart = ClockSeconds();
	m_bFadedDown = false;
}

CXR_Model* CGameContext::GetFirstClientWorldModel()
{
	// A missing client and missing map data both end in a null return, so callers test the result
	// before they use the model.
	CWorld_ClientCore* pClient = GetFirstClient();
	CMapData* pMapData = pClient ? pClient->GetMapData() : nullptr;
	if (!pMapData)
		return nullptr;
	return pMapData->GetResource_Model(pMapData->GetResourceIndex_BSPModel("$WORLD:0"));
}

void CGameContext::Con_WEnable(const CScriptArgs& _Args, NumStrValue&)
{
	// Replaces the whole value of parameter 512, whereas wswitch flips single bits of it.
	if (CXR_Model* pModel = GetFirstClientWorldModel())
		pModel->SetParam(512, _Args.GetInt(0));
}

void CGameContext::Con_WSwitch(const CScriptArgs& _Args, NumStrValue&)
{
	CXR_Model* pModel = GetFirstClientWorldModel();
	if (!pModel)
		return;
	// The exclusive or flips just the bits given. With flags 0x5, "wswitch 4" gives 0x1, and the
	// same command again brings back 0x5.
	const int Flags = pModel->GetParam(512) ^ _Args.GetInt(0);
	pModel->SetParam(512, Flags);
	ConsoleWrite(CStr("BSP-Model flags 0x%.8x", Flags));
}

void CGameContext::Con_SplitScreen(const CScriptArgs& _Args, NumStrValue&)
{
	const int n = _Args.GetInt(0);
	// A count outside 1 to 4 leaves the previous setting in place.
	if (n >= 1 && n <= 4)
		m_nSplitScreen = n;
	else
		ConsoleWrite("Invalid number of split screen players.");
}

void CGameContext::Con_SplitAxis(const CScriptArgs& _Args, NumStrValue&) { m_SplitAxis = _Args.GetInt(0); }

void CGameContext::Con_AddLocalClient(const CScriptArgs& _Args, NumStrValue&) { CreateLocalClient(_Args.GetInt(0) != 0); }

void CGameContext::Con_Pause(const CScriptArgs& _Args, NumStrValue&)
{
	if (_Args.GetInt(0))
		Simulate_Pause();
	else
		Simulate_Resume();
}

void CGameContext::Con_WDump(const CScriptArgs& _Args, NumStrValue&)
{
	// Bit 4 selects the server and bit 2 the clients, so "wdump 6" dumps both. The full value is
	// handed on to each Dump call.
	const int Flags = _Args.GetInt(0);
	if ((Flags & 4) && m_spServer)
		m_spServer->Dump(Flags);
	if (Flags & 2)
		for (int i = 0; i < m_lspClients.Len(); i++)
		{
			LogToSystemLog(g_pDashes67);
			LogToSystemLog(CStr("CLIENT %d", i));
			LogToSystemLog(g_pDashes67);
			// An empty slot still gets its heading, which keeps the printed numbers equal to the
			// list indices.
			if (m_lspClients[i])
				m_lspClients[i]->Dump(Flags);
			LogToSystemLog(g_pDashes67);
			LogToSystemLog("");
		}
}

void CGameContext::Con_Map(const CScriptArgs& _Args, NumStrValue&)
{
	// Queued, so the console call returns before the world is replaced. The change happens when
	// ExecutePendingCommands reaches it.
	AddPendingCommand(CGC_Command(CGC_COMMAND_MAP, _Args.GetStr(0)));
}

void CGameContext::Con_ChangeMap(const CScriptArgs& _Args, NumStrValue&)
{
	// Command parameters are text, so the integer is formatted here: 3 travels as "3".
	AddPendingCommand(CGC_Command(CGC_COMMAND_CHANGEMAP, _Args.GetStr(0), CStr("%d", _Args.GetInt(1))));
}

void CGameContext::Con_Connect(const CScriptArgs& _Args, NumStrValue&)
{
	AddPendingCommand(CGC_Command(CGC_COMMAND_CONNECT, _Args.GetStr(0)));
}

void CGameContext::Con_Disconnect(const CScriptArgs&, NumStrValue&) { AddPendingCommand(CGC_Command(CGC_COMMAND_DISCONNECT)); }

void CGameContext::Con_List(const CScriptArgs&, NumStrValue&)
{
	// The query connection is opened on first use and kept in m_hQueryConnection, so later "list"
	// commands skip straight to the query.
	if (m_hQueryConnection < 0)
	{
		if (!CreateNetwork())
		{
			ConsoleWrite("Unable to create network object.");
			return;
		}
		m_hQueryConnection = m_spNetwork->Client_Create(m_NetDevice, 1);
		if (m_hQueryConnection < 0)
		{
			// Any negative handle is stored as -1. The test above then tries to open the
			// connection again on the next "list".
			m_hQueryConnection = -1;
			ConsoleWrite("Could not open connection.");
			return;
		}
	}
	if (!m_spNetwork->Client_QueryConnection(m_hQueryConnection, m_NetDeviceSettings.Val_int()))
		ConsoleWrite("Query connection failed.");
}

void CGameContext::Con_Dir(const CScriptArgs& _Args, NumStrValue&)
{
	if (!m_spWData)
		return;
	// A CCException during the listing ends it quietly, with the names printed so far left on the
	// console.
	try
	{
		const CStr Folder = _Args.GetStr(0);
		ConsoleWrite(CStr("Directory of ") + Folder);
		// Folders are printed before files, in two separate listings. The "." and ".." entries are
		// filtered from this one.
		TList_SortableVector<CStr> lFolders = m_spWData->ListFiles(Folder + "\\*", true);
		for (int i = 0; i < lFolders.Len(); i++)
			if (lFolders[i].Compare(".") != 0 && lFolders[i].Compare("..") != 0)
				ConsoleWrite(lFolders[i]);
		TList_SortableVector<CStr> lFiles = m_spWData->ListFiles(Folder + "\\*.*", false);
		for (int i = 0; i < lFiles.Len(); i++)
			ConsoleWrite(lFiles[i]);
	}
	catch (CCException&)
	{
	}
}

void CGameContext::Con_SaveGame(const CScriptArgs& _Args, NumStrValue&)
{
	if (!m_spServer)
	{
		ConsoleWrite("Not running server.");
		return;
	}
	// Saving runs at once, while "loadgame" goes through the pending list because it replaces the
	// running world.
	m_spServer->World_Save(_Args.GetStr(0));
}

void CGameContext::Con_LoadGame(const CScriptArgs& _Args, NumStrValue&)
{
	AddPendingCommand(CGC_Command(CGC_COMMAND_LOADGAME, _Args.GetStr(0)));
}

void CGameContext::Con_SetGameClass(const CScriptArgs& _Args, NumStrValue&) { SetGameClass(_Args.GetStr(0)); }

void CGameContext::Con_SetGameKey(const CScriptArgs& _Args, NumStrValue&)
{
	if (m_spGameReg)
		m_spGameReg->SetKey(_Args.GetStr(0).Str(), _Args.GetStr(1));
}

void CGameContext::Con_SetGame(const CScriptArgs& _Args, NumStrValue&)
{
	AddPendingCommand(CGC_Command(CGC_COMMAND_SETGAME, _Args.GetStr(0), _Args.GetStr(1)));
}

void CGameContext::Con_FreeResources(const CScriptArgs&, NumStrValue&)
{
	AddPendingCommand(CGC_Command(CGC_COMMAND_FREERESOURCES));
}

void CGameContext::Con_DeleteCache(const CScriptArgs&, NumStrValue&)
{
	if (!m_spGameReg)
		return;
	// A missing CACHEPATH key yields the empty default, and the command then ends without touching
	// the disk.
	const CStr CachePath = m_spGameReg->GetValue("CACHEPATH", CStr());
	if (CachePath.Len() == 0)
		return;
	// A relative cache folder lies below the program's folder, as the resource
	// manager takes it.
	const bool bAbsolute = CachePath.GetDevice().Len() > 0 || CDiskUtil::IsAbsolutePath(CachePath);
	// The two parts are joined as plain text, so a program path "C:\Game\" and a cache path
	// "Cache" give "C:\Game\Cache". Without a system object the relative path is used as it
	// stands.
	DeleteCacheFolder((bAbsolute || !m_pSystem) ? CachePath : m_pSystem->GetExePath() + CachePath);
}

void CGameContext::Con_ShowBootScreen(const CScriptArgs& _Args, NumStrValue&) { m_bShowBootScreen = _Args.GetInt(0) != 0; }

void CGameContext::Con_DeferredScript(const CScriptArgs& _Args, NumStrValue&)
{
	AddPendingCommand(CGC_Command(CGC_COMMAND_DEFERREDSCRIPT, _Args.GetStr(0)));
}

void CGameContext::Con_SetWideScreen(const CScriptArgs&, NumStrValue&) {}

void CGameContext::Con_SimulateFractional(const CScriptArgs& _Args, NumStrValue&)
{
	// Replaces the low four bits and keeps the rest. With 0x35 stored, an argument of 0x1A
	// contributes 0xA and the result is 0x3A.
	m_SimulateFractional = (m_SimulateFractional & ~0xFu) | (uint32(_Args.GetInt(0)) & 0xFu);
}

void CGameContext::Con_TimeLeap(const CScriptArgs& _Args, NumStrValue&)
{
	if (!m_spServer)
		return;
	// Zero merely clears bit 0. A running leap sees that in its loop condition, and a leap still
	// waiting in the list is dropped when its turn comes.
	if (_Args.GetInt(0))
	{
		// The bit is set together with queueing the command, so repeating "timeleap 1" while a
		// leap is pending or running adds no second one.
		if (!(m_TimeLeap & 1))
		{
			m_TimeLeap |= 1;
			AddPendingCommand(CGC_Command(CGC_COMMAND_TIMELEAP));
		}
	}
	else
		m_TimeLeap &= ~1u;
}

// ---------------------------------------------------------------------------------
// The cache folder
// ---------------------------------------------------------------------------------
bool CGameContext::DeleteCacheFolder(const CStr& _CachePath)
{
	namespace fs = std::filesystem;
	// Logs the reason and returns false, which lets each check below be a single return statement.
	auto Refuse = [&](const char* _pReason) {
		ConsoleWriteL(CStr("(CGameContext::deletecache) Not deleting the cache folder '%s': %s", _CachePath.Str(), _pReason));
		return false;
	};
	if (_CachePath.Len() == 0)
		return Refuse("no folder is given.");

	// Every step of the path, whichever separator it uses: a ".." could lead anywhere.
	std::string Path = _CachePath.Str();
	// std::filesystem treats a backslash as an ordinary character on POSIX systems, so the
	// separators are unified before the path is given to it.
	for (char& c : Path)
		if (c == '\\')
			c = '/';
	{
		// GetStrMSep cuts the first step off Rest, up to either separator, until nothing remains.
		// Whole steps are compared: "Cache/../Save" is refused, while a folder named "a..b"
		// passes.
		CStr Rest = _CachePath;
		while (Rest.Len())
			if (Rest.GetStrMSep("\\/").Compare("..") == 0)
				return Refuse("the path holds a \"..\" step.");
	}
	std::error_code Err;
	// The folder itself may not be a link: its listing would be another folder's.
	std::string Trimmed = Path;
	// On POSIX systems a trailing slash makes the lookup follow a link, which would hide it from
	// the next test. "/tmp/cache//" becomes "/tmp/cache", and the size test keeps a lone "/"
	// intact.
	while (Trimmed.size() > 1 && Trimmed.back() == '/')
		Trimmed.pop_back();
	if (fs::is_symlink(fs::symlink_status(Trimmed, Err)))
		return Refuse("the folder is a link.");
	// A missing folder, or a plain file at this path, returns false without a message, unlike the
	// refusals.
	if (!fs::is_directory(fs::symlink_status(Trimmed, Err)))
		return false; // nothing cached
	// Resolves links in the parent folders too, so the root and home checks compare the real
	// location. canonical needs an existing path, hence its place after the folder test.
	const fs::path Folder = fs::canonical(Trimmed, Err);
	if (Err)
		return Refuse("the folder cannot be resolved.");
	if (Folder == Folder.root_path())
		return Refuse("the folder is the root.");
	if (const char* pHome = std::getenv("HOME"))
	{
		// The weak form also accepts a HOME whose last steps do not exist.
		const fs::path Home = fs::weakly_canonical(fs::path(pHome), Err);
		if (!Err)
		{
			// The home folder, or a folder holding it.
			auto h = Home.begin();
			auto f = Folder.begin();
			// Walks both paths step by step while they agree. With home "/home/user", the folder
			// "/home" is used up first and is refused, while "/home/user/cache" still has a step
			// left and is accepted.
			for (; f != Folder.end() && h != Home.end() && *f == *h; ++f, ++h)
				;
			if (f == Folder.end())
				return Refuse("the folder is the home folder or holds it.");
		}
	}

	bool bAll = true;
	// increment sets Err afresh after each entry, so a failed removal does not stop the walk. The
	// failure is remembered in bAll instead.
	for (fs::directory_iterator It(Folder, Err), End; !Err && It != End; It.increment(Err))
	{
		const fs::path Entry = It->path();
		const std::string Name = Entry.filename().string();
		// symlink_status describes the link itself. A link to a folder is therefore not mistaken
		// for a folder and its target is not entered.
		const fs::file_status Status = It->symlink_status(Err);
		if (Err)
		{
			// An entry whose status cannot be read counts as a failure, but the error is cleared
			// so that the remaining entries are still handled.
			bAll = false;
			Err.clear();
			continue;
		}
		if (fs::is_symlink(Status))
			bAll &= fs::remove(Entry, Err); // the link, never what it points at
		else if (fs::is_directory(Status))
		{
			// Folders whose names start with a dot are kept, and keeping them does not count as a
			// failure. Plain files with such names are deleted like the others.
			if (!Name.empty() && Name[0] != '.')
				bAll &= CDiskUtil::DelTree(CStr(Entry.string().c_str()));
		}
		else
			bAll &= CDiskUtil::DelFile(CStr(Entry.string().c_str()));
	}
	// True needs both: every attempted removal worked, and the listing ended without an error.
	return bAll && !Err;
}

// ---------------------------------------------------------------------------------
// Pending commands
// ---------------------------------------------------------------------------------
void CGameContext::AddPendingCommand(const CGC_Command& _Cmd)
{
	MSCOPE(CGameContext::AddPendingCommand, GAMECONTEXT);
	// The list holds its own copy, added at the end, so commands run in the order they were
	// queued.
	m_lPendingCommands.push_back(_Cmd);
}

void CGameContext::ExecutePendingCommands()
{
	// The list is tested again after each command, so commands queued by a running one are
	// executed in this same call.
	while (!m_lPendingCommands.empty())
	{
		// Copied and removed before it runs. A time leap calls this method again from inside
		// ExecuteCommand, and a command still at the front would then be started a second time.
		const CGC_Command Cmd = m_lPendingCommands.front();
		m_lPendingCommands.pop_front();
		ExecuteCommand(Cmd);
	}
}

void CGameContext::QueueLoadGameData(CStr _SaveName, const TList_Vector<uint8>& _lData)
{
	AddPendingCommand(CGC_Command(CGC_COMMAND_LOADGAMEDATA, _SaveName, _lData));
}

void CGameContext::EndTimeLeap()
{
	// Undoes the start of a leap: the server's flag, the pause and the detached sound. A map
	// change during a leap calls this once itself and the leap's loop calls it again on leaving,
	// so it must bear being repeated.
	if (m_spServer)
		m_spServer->m_bTimeLeap = 0;
	Simulate_Resume();
	if (CWorld_ClientCore* pClient = GetFirstClient())
		pClient->Sound_SetSoundContext(m_spSoundContext);
}

void CGameContext::ExecuteCommand(const CGC_Command& _Cmd)
{
	MSCOPE(CGameContext::ExecuteCommand, GAMECONTEXT);
	// Built outside the try block because the handler at the end needs it for the warning.
	const CStr Text = CommandText(_Cmd);
	LogToSystemLog(CStr("(CGameContext::ExecuteCommand) COMMAND ") + Text);
	try
	{
		switch (_Cmd.m_Command)
		{
		case CGC_COMMAND_DISCONNECT: Command_Disconnect(); break;
		case CGC_COMMAND_MAP: Command_Map(_Cmd.m_Params[0]); break;
		case CGC_COMMAND_CONNECT: Command_Connect(_Cmd.m_Params[0]); break;
		case CGC_COMMAND_SETGAME: Command_SetGame(_Cmd.m_Params[0], _Cmd.m_Params[1]); break;
		case CGC_COMMAND_LOADGAME: Command_LoadGame(_Cmd.m_Params[0]); break;
		case CGC_COMMAND_LOADGAMEDATA: Command_LoadGameData(_Cmd.m_Params[0], _Cmd.m_lData); break;
		case CGC_COMMAND_FREERESOURCES: Command_FreeResources(); break;
		case CGC_COMMAND_DEFERREDSCRIPT: Command_DeferredScript(_Cmd.m_Params[0]); break;
		case CGC_COMMAND_CHANGEMAP:
			// A map change ends a time leap before it runs.
			if (m_TimeLeap & 1)
			{
				// The leap is undone while the old world still exists. Clearing the bit afterwards
				// also makes the loop of the TIMELEAP case stop once this command returns.
				EndTimeLeap();
				m_TimeLeap &= ~1u;
			}
			Command_ChangeMap(_Cmd.m_Params[0], _Cmd.m_Params[1]);
			break;
		case CGC_COMMAND_TIMELEAP:
		{
			MRTC_Trace("(CGameContextQuorvel::ExecuteCommand) TimeLeap begin.\n");
			// A "timeleap 0" given between queueing and execution has cleared the bit, so the leap
			// is dropped before anything is paused or muted.
			if (!(m_TimeLeap & 1))
				break;
			// The first client loses its sound context for the length of the leap; EndTimeLeap
			// hands it back.
			if (CWorld_ClientCore* pClient = GetFirstClient())
				pClient->Sound_SetSoundContext(nullptr);
			Simulate_Pause();
			if (m_spServer)
				m_spServer->m_bTimeLeap = 1;
			// The server as fast as it goes, until the map change queued by the game
			// (or "timeleap 0") clears the pending bit.
			while ((m_TimeLeap & 1) && m_spServer)
			{
				// The loop's condition also tests the server, since a command run by the nested
				// drain may release it.
				m_spServer->Simulate(nullptr);
				// Draining the list here is what lets a queued map change run during the leap and
				// end it.
				ExecutePendingCommands();
			}
			EndTimeLeap();
			MRTC_Trace("(CGameContextQuorvel::ExecuteCommand) TimeLeap end.\n");
			break;
		}
		default:
			// Thrown rather than logged, so an unknown number takes the same path as a failed
			// command and ends as the warning below.
			ThrowError("ExecuteCommand", (CStr("Invalid command ") + Text).Str());
		}
	}
	catch (CCException&)
	{
		// The literal is split after \xA7 because a hex escape takes in every hex digit that
		// follows, and "cf80" would otherwise become part of it.
		LogToSystemLog(CStr("\xA7" "cf80WARNING: Exception during execution of command ") + Text);
	}
}

// ---------------------------------------------------------------------------------
// Command operations
// ---------------------------------------------------------------------------------
void CGameContext::Command_Map(CStr _WorldName) { Command_ChangeMap(_WorldName, CStr()); }

void CGameContext::Command_Disconnect() { Disconnect(true); }

void CGameContext::Command_SetGame(CStr _WorldPaths, CStr _GameName) { SafeSetGame(_WorldPaths, _GameName); }

void CGameContext::Command_LoadGame(CStr _SaveName)
{
	MSCOPE(CGameContext::Command_LoadGame, GAMECONTEXT);
	TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
	if (!spCon)
		return;
	// Set before the script line runs, so code reached from "initnewgame" already sees it.
	m_bSkipSave = true;
	try
	{
		spCon->ExecuteString("initnewgame \"campaign\"");
		// The script line is expected to have brought up a server. If it has not, the throw leads
		// to the same message and disconnect as a failed load.
		if (!m_spServer)
			ThrowError("Command_LoadGame", "Not running server.");
		m_spServer->World_Load(_SaveName, CStr(), true, nullptr);
		spCon->ExecuteString("cg_menu \"\"");
	}
	catch (CCException&)
	{
		ConsoleWriteL(CStr("Failed to load game ") + _SaveName);
		// A load that fails partway is followed by a disconnect, so the game does not go on in a
		// half-loaded world.
		Command_Disconnect();
	}
}

void CGameContext::Command_LoadGameData(CStr _SaveName, TList_Vector<uint8> _lData)
{
	MSCOPE(CGameContext::Command_LoadGameData, GAMECONTEXT);
	// The save's bytes travel with the command for the game's server; the engine's
	// server loads from the save folder.
	(void)_lData;
	// Creates the server itself when none runs, where Command_LoadGame relies on a script for
	// that. A server that already exists is reused, and InitLocalGame is skipped.
	if (!m_spServer)
	{
		InitServer(0, CStr());
		if (!m_spServer)
			return;
		InitLocalGame();
	}
	try
	{
		m_spServer->World_Load(_SaveName, CStr(), true, nullptr);
		ConExecute("cg_menu \"\"");
	}
	catch (CCException&)
	{
		ConsoleWriteL("Failed to load game!");
		Command_Disconnect();
	}
}

void CGameContext::Command_FreeResources()
{
	MSCOPE(CGameContext::Command_FreeResources, GAMECONTEXT);
	if (!m_spWData || !m_pSystem)
		return;
	// Resources are chosen by an exact match of their prefix. Those with a prefix not listed here
	// stay loaded.
	static const char* const s_lpPrefixes[] = {"BSP", "XW2", "XWD", "XWI", "XWG", "XMD", "CTM", "CMF", "ANM", "SND",
		"TPL", "DLG", "ANL"};
	// The last index is inclusive, and the range may have holes, which the validity test skips.
	const int nLast = m_spWData->GetLastResourceIndex();
	for (int iRc = 0; iRc <= nLast; iRc++)
	{
		if (!m_spWData->IsValidResource(iRc))
			continue;
		const char* pPrefix = m_spWData->GetResourcePrefix(iRc);
		if (!pPrefix)
			continue;
		for (const char* pFree : s_lpPrefixes)
			if (strcmp(pPrefix, pFree) == 0)
			{
				// The name is fetched and logged before the deletion, while the index still refers
				// to the resource. A null name is printed as empty text.
				const char* pName = m_spWData->GetResourceName(iRc);
				LogToSystemLog(CStr("(CGameContext::FreeResources) Deleting %s", pName ? pName : ""));
				m_spWData->Resource_Delete(iRc);
				break;
			}
	}
	// The texture and wave contexts are looked up by name, and each step is skipped when its
	// context is not registered.
	if (TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT"))
		for (int ID = 0; ID < spTC->GetIDCapacity(); ID++)
		{
			const int Flags = spTC->GetTextureFlags(ID);
			// Takes the precache mark off textures that are not resident. Resident ones keep their
			// flags unchanged.
			if ((Flags & CTC_TXTIDFLAGS_PRECACHE) && !(Flags & CTC_TXTIDFLAGS_RESIDENT))
				spTC->SetTextureParam(ID, CTC_TEXTUREPARAM_CLEARFLAGS, CTC_TXTIDFLAGS_PRECACHE);
		}
	if (TPtr<CWaveContext> spWC = MRTC_GetRegisteredObject<CWaveContext>("SYSTEM.WAVECONTEXT"))
		spWC->ClearWaveIDFlags(1);
}

void CGameContext::Command_DeferredScript(CStr _Line)
{
	// A failing script line ends here, so ExecuteCommand prints no warning for it.
	try
	{
		ConExecute(_Line);
	}
	catch (CCException&)
	{
	}
}
