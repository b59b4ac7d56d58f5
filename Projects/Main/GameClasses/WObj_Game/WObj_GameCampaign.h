// CWObject_QuorvelGame: the game-mode object of the single-player campaign
// (registered as "QuorvelGame", the game registry's default "GameClass").
//
// The campaign is a chain of tasks (levels, briefings, cutscenes, videos and console
// scripts) under the server registry's "GAMEFLOW"; each level names what follows in
// its "EXIT" key. The object starts the chain, applies each level's settings, moves
// on when a level is left, keeps the player's progress in "MAIN_GAME" of the game
// registry, saves and loads it with save games and checkpoints, and records unlocked
// content ("UNLOCKED", "PROGRESS") in the system's options.
//
// Files: WObj_GameCampaign.cpp (creation, messages, commands, refresh, spawning),
// WObj_GameCampaignTasks.cpp (the task chain and the level settings),
// WObj_GameCampaignExits.cpp (exits, unlocks and skills), WObj_GameCampaignSaves.cpp
// (progress, saves, checkpoints and load).
//
// Main thread only. Content texts that reach console lines (a level's "MAP", save
// names, the end window's text) are quoted, never run. A save stream is outside data:
// a malformed one throws the registry reader's CCException and changes nothing.
#ifndef WOBJ_GAMECAMPAIGN_H
#define WOBJ_GAMECAMPAIGN_H

#include "WObj_GameMod.h"

class CRegistry;
class CWorld_ServerCore;

enum
{
	OBJMSG_QGAME_LEVELEXIT = 139,
	OBJMSG_QGAME_CHECKPOINT = 140,
	OBJMSG_QGAME_GETDIFFICULTY = 293,
	OBJMSG_QGAME_NOEFFECT302 = 302,
	OBJMSG_QGAME_MAYCONTINUE = 308,
	OBJMSG_QGAME_INITNEWGAME = 323,
	OBJMSG_QGAME_PLAYERDIED = 325,
	OBJMSG_QGAME_CORPSEDURATION = 327,
	OBJMSG_QGAME_LOADINGTEXTURE = 328,
};

// Client command kinds of the campaign.
enum
{
	QGAME_CMD_SAVE = 22,
	QGAME_CMD_LEVELEXIT = 23,
	QGAME_CMD_TOGGLEOMBREL = 24,
};

class CWObject_QuorvelGame : public CWObject_Quorvel
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		TASK_NONE = 0,
		TASK_LEVEL = 1,
		TASK_BRIEFING = 2,
		TASK_CUTSCENE = 3,
		TASK_VIDEO = 4,
		TASK_SCRIPT = 5,

		OMBREL_RESTART_TICKS = 60,
		// The integer the message window command takes after its text.
		MESSAGEWND_FLAGS = 256,
	};

	// A task key as parsed: the type and the name, and for a level its start. Each
	// text holds at most 31 characters (longer ones are cut).
	class CParsedTask
	{
	public:
		int m_Type = TASK_NONE;
		CStr m_Kind;
		CStr m_Name;
		CStr m_Start;
	};

	// The current task: its owner, type and registry node (a child of one of the four
	// lists; for a script the key that named it). The node is shared with the registry.
	class CTask
	{
	public:
		CWObject_QuorvelGame* m_pOwner = nullptr;
		int m_Type = TASK_NONE;
		spCRegistry m_spNode;

		// Parses a task key (see CWObject_QuorvelGame::ParseTaskKey); a "SCRIPT" kind
		// given in the value runs at once. Answers the parsed record.
		CParsedTask Parse(const CRegistry* _pKey);
		void Execute(bool _bKeepWorld, bool _bRestart, bool _bPlayAsOmbrel);
		void ExecuteLevel(bool _bKeepWorld, bool _bRestart, bool _bPlayAsOmbrel);
		void ExecuteBriefing();
		void ExecuteVideo();
		void RunScript();
	};

	// The four lists of "GAMEFLOW" (not owned; refreshed whenever "GAMEFLOW" is read).
	CRegistry* m_Levels;
	CRegistry* m_Briefings;
	CRegistry* m_Cutscenes;
	CRegistry* m_Videos;
	CRegistry* m_GameReg;
	CTask m_Task;
	CStr m_StartPos;
	CStr m_NextGui;
	CStr m_TaskWindowInput;
	bool m_bExiting;
	CStr m_MapName;
	bool m_bSaveRequested;
	bool m_bMayContinue;
	CStr m_PendingUnlocks;
	bool m_bPlayAsOmbrel;
	int32 m_OmbrelRestartTicks;
	int32 m_LoadedDifficulty;

	// The wall clock OnSave stamps "Time" and "Date" with. The default reads the local
	// time; tests set their own and put back the default with null.
	struct CWallTime
	{
		int m_Year, m_Month, m_Day, m_Hour, m_Minute, m_Second;
	};
	typedef CWallTime (*PFN_WALLCLOCK)();
	static void SetWallClock(PFN_WALLCLOCK _pfnClock);
	static CWallTime GetWallTime();

	CWObject_QuorvelGame();

	// ---- Task keys and lists (WObj_GameCampaignTasks.cpp) ----
	// A task key: the value "KIND NAME" (kind any letter case: LEVEL with the key's
	// child "START", BRIEFING, CUTSCENE, FMV, SCRIPT), or when the value's kind is none
	// of these, the key's first child (its name the kind, its value the name).
	// "SCRIPT" in the value runs the rest as a console command and gives type 0; as a
	// child it gives type 5. Errors are console lines and give type 0.
	// _bRunScripts false (a key from a save game, which is outside data): a "SCRIPT"
	// kind is parsed (type 0, or 5 as a child) but never run.
	CParsedTask ParseTaskKey(const CRegistry* _pKey, bool _bRunScripts = true);
	// The list of a task type (the cutscene list for 3), or null.
	CRegistry* GetTaskList(int _Type) const;
	// The node of a parsed task: the child of its type's list whose name equals the
	// task's name; for a script the key itself. Null when missing.
	CRegistry* FindTaskNode(const CParsedTask& _Task, CRegistry* _pKey) const;
	// The four lists from the server registry's "GAMEFLOW"; false (with the console
	// line) when there is none.
	bool TakeGameFlow();
	// The first child of "LEVELS" whose "MAP" equals the name in any letter case.
	virtual CRegistry* FindLevelByMap(const CStr& _Map);
	// "MUSIC" with its five children in registry 0 of client 0.
	virtual bool SetMusicKey(const CStr& _Ambient, const CStr& _Battle, const CStr& _AmbientLow, const CStr& _BattleLow,
		const CStr& _Death);
	virtual void SetPendingGlow(const CStr& _Text) { m_PendingGlow = _Text; }
	virtual void SetPendingOverlay(const CStr& _Text) { m_PendingOverlay = _Text; }
	virtual void QuitToMenu();
	// Message 323: starts the chain, restarts the level or picks a level by map. 1 on
	// success, 0 on an error.
	virtual int InitNewGame();

	// ---- Exits, unlocks and skills (WObj_GameCampaignExits.cpp) ----
	// Message 139 and command 23: the level's "EXIT" is applied and the next task
	// chosen. 1 when it was found.
	virtual int OnLevelExit();
	// Appends each pending name to "UNLOCKED" unless already listed, then writes the
	// options file. Nothing without the system's options.
	void MergeUnlocks();
	// "NAME,LEVEL": every player character's skill NAME becomes LEVEL (at least 1).
	void ApplySkill(const CStr& _Text);
	// "GAME_DIFFICULTY" of "MAIN_GAME" (1 when missing).
	int GetDifficulty() const;
	CRegistry* GetMainGame() const;

	// ---- Progress and saves (WObj_GameCampaignSaves.cpp) ----
	// Rebuilds "MAIN_GAME" from the players, keeping the level-start snapshot and the
	// difficulty. _pExit: the exit key whose "TASK" is stored, or null.
	void StoreLevelState(bool _bKeepStats, bool _bKeepInventory, const CRegistry* _pExit);
	void SavePlayers(CRegistry* _pNode, bool _bKeepStats, bool _bKeepInventory, const CRegistry* _pExit);
	// Answers 1. Nothing for an empty name, "DISABLESAVE" 1 or difficulty 4.
	int SaveGame(const CStr& _Name);
	void SaveCheckpoint(const CStr& _Name, int _Number);
	// The level-start snapshot: "MAIN_GAME" without inner "MAIN_GAME" and
	// "LEVEL_START", with "STARTPOS".
	void TakeLevelStartSnapshot();

	// ---- CWObject_Quorvel ----
	int OnMessage_InitWorld() override;
	bool OnClientCommand(CQuorvelChar* _pChar, const CCmd& _Cmd) override;
	void UpdateClientState(CQuorvelChar* _pChar) override;
	CMat4Dfp32 GetSpawnPosition(CQuorvelChar* _pChar, int _PosMode) override;
	void OnCharSpawned(CQuorvelChar* _pChar) override;

	// ---- CWObject ----
	void OnCreate() override;
	void OnFinishEvalKeys() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;
	// The campaign's part of a save: a copy of "MAIN_GAME" stamped with "Time",
	// "Date" and "Level", as a registry.
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags) override;
	// Reads that registry; a stream that does not hold a whole registry throws the
	// reader's CCException before anything changes. A saved task is only resumed when
	// it names a level, briefing, cutscene or video of "GAMEFLOW": console scripts are
	// never taken from a save.
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags) override;

	// Class-include handler: the RPG templates of the saved inventory.
	static void IncludeCampaignItems(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
	{
		IncludeCampaignItems(_pMapData, _pWServer);
	}
	static mint OnClientMessageGame(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
	{
		return CWObject_Quorvel::OnClientMessage(_pObj, _pWClient, _Msg);
	}
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
	{
		return OnClientMessageGame(_pObj, _pWClient, _Msg);
	}

	// Helpers shared by the campaign's files.
	CWorld_ServerCore* ServerCore() const;
	CRegistry* ServerReg() const;
	CRegistry* ClientReg0() const;
	static CRegistry* SystemOptions();
	static CStr LocalizedText(const CStr& _Text);
};

#endif
