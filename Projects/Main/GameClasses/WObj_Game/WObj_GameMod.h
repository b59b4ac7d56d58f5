// The game-mode object CWObject_Quorvel: the one "__GAMECONTROL__" object of every
// world, base of the campaign, arena and survival modes (which are the classes that get
// registered; this one never is, so their class records name CWObject_Game as parent).
//
// It keeps the game state, the game time, the one-shot relays of music, glow, screen
// effects, overlays and a byte pair to the clients, the time scale of all characters,
// two AI limits, and its replicated client data: the animation-file table every
// character shares, the screen fade and the survival kill count.
//
// Main thread only, like every world object. Everything a remote peer sends (client
// updates of the client data) is checked before use: a corrupt update throws
// "Corrupt client data." and changes nothing.
#ifndef WOBJ_GAMEMOD_H
#define WOBJ_GAMEMOD_H

#include "WObjects/WObj_Game.h"
#include "WObjects/WObj_AutoVar.h"
#include "WObj_AI/AI_ResourceHandler.h"

#include <vector>

class CXR_Anim_SequenceData;
class CNetMsg;
class CWObject_RPG;
class CRPG_Object;
class CRPG_Object_Char;
class CWS_ClientObjInfo;
class CCmd;

// The objects messages the game-mode object answers beyond CWObject_Game's.
enum
{
	OBJMSG_QGAME_CLIENTCONNECTED = 16,
	OBJMSG_QGAME_CLIENTLEFT = 17,
	OBJMSG_QGAME_INITWORLD = 19,
	OBJMSG_QGAME_CLIENTSETTINGS = 20,
	OBJMSG_QGAME_RESETANIMTABLE = 22,
	OBJMSG_QGAME_GETGAMESTATE = 135,
	OBJMSG_QGAME_RESOLVEANIMHANDLE = 136,
	OBJMSG_QGAME_GETANIMSEQUENCE = 137,
	OBJMSG_QGAME_PRECACHE = 50,
	OBJMSG_QGAME_PLAYSOUND = 292,
	OBJMSG_QGAME_OPENENDMENU = 296,
	OBJMSG_QGAME_SCREENFADE = 298,
	OBJMSG_QGAME_PLAYVIDEO = 303,
	OBJMSG_QGAME_SETGLOW = 299,
	OBJMSG_QGAME_SETOVERLAY = 300,
	OBJMSG_QGAME_TIMESCALE = 301,
	OBJMSG_QGAME_SETPAIR = 304,
	OBJMSG_QGAME_SETEFFECT = 305,
	OBJMSG_QGAME_SCREENFADEDELAYED = 306,
	OBJMSG_QGAME_MASK7FFF = 307,
	OBJMSG_QGAME_TIMESCALEEXCLUDE = 309,
	OBJMSG_QGAME_ALWAYSONE = 310,
	OBJMSG_QGAME_GETFADECOLOR = 317,
	OBJMSG_QGAME_GETAILIMIT = 320,
	OBJMSG_QGAME_GETMINCLEARANCE = 321,
	OBJMSG_QGAME_GETAIRESOURCES = 322,
	OBJMSG_QGAME_RESPAWNREQUEST = 312,
	OBJMSG_QGAME_CLIENTENTERED = 18,
	OBJMSG_QGAME_CLIENTREGISTRY = 128,
	OBJMSG_QGAME_CLIENTCOMMAND = 129,
	OBJMSG_QGAME_CLIENTWINDOW = 130,
	OBJMSG_QGAME_SCRIPTONLY = 329,
	OBJMSG_QGAME_CHANGEWORLD = 138,
	// Client messages: the status-bar relay and the character's three status bars.
	OBJMSG_QGAME_RENDERSTATUSBAR = 131,
	OBJMSG_QGAME_RENDERSTATUSBAR2 = 132,
	OBJMSG_QGAME_RENDERSTATUSBARSURVIVAL = 133,
};

// Game net messages sent to single clients.
enum
{
	NETMSG_QGAME_MUSIC = 31,
	NETMSG_QGAME_NOTIFY = 34,
	NETMSG_QGAME_GLOW = 36,
	NETMSG_QGAME_EFFECT = 37,
	NETMSG_QGAME_OVERLAY = 38,
	NETMSG_QGAME_PAIR = 39,
};

// The game states (the low byte of the object's first animation word).
enum
{
	QGAME_STATE_INITIAL = 0,
	QGAME_STATE_MAINMENU = 1,
	QGAME_STATE_GAMEON = 3,
	QGAME_STATE_BRIEFING = 4,
	QGAME_STATE_CUTSCENE = 5,
	QGAME_STATE_LEVELENDED = 6,
	QGAME_STATE_SCOREBOARD = 7,
	QGAME_STATE_GAMEENDED = 8,
	QGAME_STATE_ERROR = 9,
};

// The animation-file table of the client data: the used slot count and the resource
// index of each slot. On the wire a count byte and that many 16-bit indices.
class CQuorvel_AnimFileTable
{
public:
	enum
	{
		MAXFILES = 64,
	};
	int32 m_Count;
	uint16 m_lFiles[MAXFILES];

	CQuorvel_AnimFileTable() : m_Count(0) { memset(m_lFiles, 0, sizeof(m_lFiles)); }
	bool operator==(const CQuorvel_AnimFileTable& _o) const
	{
		return m_Count == _o.m_Count && memcmp(m_lFiles, _o.m_lFiles, sizeof(uint16) * size_t(m_Count)) == 0;
	}
	void AutoVar_PackValue(CAutoVarCursor& _c, CMapData*) const;
	// A peer's count above 64, or indices past its bytes, throw "Corrupt client data."
	// and leave the table as it was.
	void AutoVar_UnpackValue(CAutoVarCursor& _c, CMapData*);
};

// One player or bot of the game mode.
// A bot to create at world start: its template, and a second text bot creation does
// not use.
class CQuorvelCharSpawn
{
public:
	CStr m_Template;
	CStr m_Second;
};

class CQuorvelChar : public CReferenceCount
{
public:
	enum
	{
		FLAGS_SWITCH = 0x1,
		FLAGS_HOLD = 0x2,
		FLAGS_SPECTATOR = 0x4,
		FLAGS_RESPAWN = 0x8,
	};
	CStr m_Name;
	CStr m_Template;  // empty: the default
	int32 m_iIndex = -1;
	int32 m_iPlayer = -1;
	int32 m_Score = 0;
	int32 m_iClient = -1; // -1: none (bots)
	CStr m_LookAtName;
	uint32 m_Flags = 0;
	int32 m_iSwitchTo = 0;
	int32 m_iAIObject = 0;
	bool m_bBot = false;
};

class CWObject_Quorvel : public CWObject_Game
{
public:
	// The replicated client data, in client-data slot 0 of the object's core data on
	// the server and on each client copy. Groups: 0x1 the animation-file table, 0x4
	// the fade and the survival kills (18 bytes). Full mask 0x5.
	class CClientData : public CReferenceCount, public CAutoVarContainer
	{
		AUTOVAR_SETCLASS(CClientData);

	public:
		enum
		{
			GROUP_ANIMFILES = 0x1,
			GROUP_FADE = 0x4,
			FULLMASK = 0x5,
		};
		AUTOVAR(CQuorvel_AnimFileTable, m_AnimFiles, 0);
		AUTOVAR(uint32, m_FadeStartColor, 2);
		AUTOVAR(uint32, m_FadeEndColor, 2);
		AUTOVAR(int32, m_FadeStartTick, 2); // 0: no fade, the end colour applies
		AUTOVAR(int16, m_FadeDuration, 2);  // ticks
		AUTOVAR(int32, m_SurvivalKills, 2);

		AUTOVAR_PACK_BEGIN
		AUTOVAR_PACK_VAR(m_AnimFiles)
		AUTOVAR_PACK_VAR(m_FadeStartColor)
		AUTOVAR_PACK_VAR(m_FadeEndColor)
		AUTOVAR_PACK_VAR(m_FadeStartTick)
		AUTOVAR_PACK_VAR(m_FadeDuration)
		AUTOVAR_PACK_VAR(m_SurvivalKills)
		AUTOVAR_PACK_END

		int AnimFileCount() const { return m_AnimFiles.Get().m_Count; }
		// The resource index of slot _iSlot (0 outside the used slots).
		int AnimFile(int _iSlot) const
		{
			return (_iSlot >= 0 && _iSlot < AnimFileCount()) ? m_AnimFiles.Get().m_lFiles[_iSlot] : 0;
		}
	};

	enum
	{
		MAXANIMFILENAME = 251,
	};

	CStr m_HurtSoundName;
	int32 m_iHurtSound;
	bool m_bEnterSpectator;
	CStr m_EnterWindow;
	bool m_bAllInvulnerable;
	CStr m_PlayerTemplate;
	fp64 m_GameTime;
	CStr m_PendingMusic;
	CStr m_CurrentMusic;
	CStr m_LastGlow;
	CStr m_PendingGlow;
	CStr m_PendingEffect;
	CStr m_PendingOverlay;
	uint8 m_PendingPairA; // 128 or more: nothing pending
	uint8 m_PendingPairB;
	int32 m_CountdownEndTick;
	int32 m_CountdownFadeTicks;
	int32 m_GameState;
	int32 m_AILimits[2]; // "AI_NUMPURSUITS" (3) and "AI_NUMMELEE" (10)
	int32 m_MinClearanceLevel;
	CAI_ResourceHandler m_AIResources; // the world's AI resources (message 322)
	std::vector<CStr> m_DefaultTeams;
	CStr m_EndMenu;
	CStr m_SaveMenu;
	CStr m_AnimFileNames[CQuorvel_AnimFileTable::MAXFILES]; // the file of each slot (server only)

	// The time scale of the characters: from start to target over the duration, a hold
	// (-1: until changed), a return to 1.0 (-1: never).
	fp32 m_TimeScaleTarget;
	fp32 m_TimeScaleStart;
	int32 m_TimeScaleHold;
	int32 m_TimeScaleDuration;
	int32 m_TimeScaleReturn;
	int32 m_TimeScaleStartTick;
	std::vector<int16> m_TimeScaleExcluded;
	fp32 m_CurrentTimeScale; // the scale last sent to the characters

	CWObject_Quorvel();

	// ---- Client data ----
	// The object's client data, made when missing ("Unable to create client objects.").
	static CClientData* GetClientData(CWObject_CoreData* _pObj);
	// ResetAnimTable: no used slot, group 0x1 dirty. Answers 1.
	int ResetAnimTable();
	// "FILE:SEQ" -> the animation handle: ANIMLIST (any case) gives SEQ itself, a known
	// file (slot + 1) x 256 + SEQ, a new file a new slot. -1 for an empty file name or a
	// file the map data does not know. Throws "Animation sequence indexes must be
	// lower than 256" (SEQ 256 or more, before any look-up) and "Too many
	// animation-files" (a 65th file).
	int ResolveAnimHandle(const char* _pText);
	// The same on a given client data, file-name table and map data (for worlds that
	// keep them elsewhere and for tools). _lNames has 64 entries.
	static int ResolveAnimHandle(CClientData* _pCD, CStr* _lNames, CMapData* _pMapData, const char* _pText);
	// The sequence a handle names, or null after a console warning. _lNames may be null
	// (a client copy): the warnings then print the slot number for the name.
	static TPtr<CXR_Anim_SequenceData> GetAnimSequence(CClientData* _pCD, const CStr* _lNames, CMapData* _pMapData,
		int _Handle);
	// The colour of the fade at _Time (game ticks).
	static CPixel32 GetFadeColor(const CClientData* _pCD, fp32 _Time);
	// A fade to _Color over _Seconds starting _Delay ticks after _Tick, from the colour
	// the screen shows at _Tick.
	static void StartFade(CClientData* _pCD, int _Tick, CPixel32 _Color, fp32 _Seconds, int _Delay);
	// The server's fade from the current tick; every client gets the object in full.
	// Answers 1.
	int SetScreenFade(CPixel32 _Color, fp32 _Seconds, int _Delay);
	// The client copy's fade from _Tick. Answers 1.
	static int SetScreenFadeClient(CWObject_CoreData* _pObj, int _Tick, CPixel32 _Color, fp32 _Seconds, int _Delay);

	// ---- Players ----
	std::vector<TPtr<CQuorvelChar>> m_Chars; // removed entries leave a null slot
	std::vector<int> m_Ranking;              // table indices, best score first

	// A new entry in the first null slot, else appended (then with template "$$$" and
	// name "Noname").
	virtual TPtr<CQuorvelChar> CreateChar();
	virtual void OnCharAdded(CQuorvelChar* _pChar);
	// Releases the entry's slot (a bot's player record is destroyed first). Answers the
	// table size.
	virtual int RemoveChar(CQuorvelChar* _pChar);
	// Moves the entries to the front in order; their m_iIndex is left as it was.
	void CompactChars();
	int GetNumChars() const { return int(m_Chars.size()); }
	CQuorvelChar* GetChar(int _i) const
	{
		return (_i >= 0 && _i < GetNumChars()) ? m_Chars[size_t(_i)].Get() : nullptr;
	}
	int GetCharIndex(const CQuorvelChar* _pChar) const;
	CQuorvelChar* GetCharByClient(int _iClient) const;
	CQuorvelChar* GetCharByPlayer(int _iPlayer) const;
	void UpdateRanking(CQuorvelChar* _pChar) { RankChar(_pChar); }
	void UpdateAllRankings();
	virtual void UpdateClientState(CQuorvelChar* _pChar) { UpdateRanking(_pChar); }
	virtual void RankChar(CQuorvelChar* _pChar);
	// Places the entry in _lList by score (a player without an object last); equal
	// scores keep the earlier items first.
	void InsertRanked(CQuorvelChar* _pChar, std::vector<int>& _lList);
	// Message 16, 17 and 20 of a client.
	int OnClientConnected(int _iClient);
	int OnClientLeft(int _iClient, int _Reason);
	int OnClientSettings(int _iClient);

	// ---- World start ----
	// Message 19: the player templates are included, the screen starts black and clears
	// over 1.5 s from the next tick. Answers 1.
	virtual int OnMessage_InitWorld();
	// The sound index of "SND_HURTPLAYER" (0 without a name).
	int PrecacheHurtSound();

	// ---- State, relays, time scale ----
	void SetGameState(int _State);
	int GetGameState() const { return m_GameState; }
	void OnLevelStart();
	// Runs "cg_menu" with m_EndMenu, quoted.
	virtual void OpenEndMenu();
	// Queues the music command "NAME;SECOND" (at most 251 characters) when it differs,
	// in any letter case, from the last one.
	void SetMusic(const char* _pName, const char* _pSecond);
	// "r_picmip %i,%i" for each value of the list (separated by ";", "," or " ").
	int SetPicMips(const char* _pList);
	// Net message _Type with one counted string to the entry's client when it has one. A
	// text longer than the message has room for is cut to fit, with a console warning.
	void SendString(const CQuorvelChar* _pChar, int _Type, const CStr& _Text);
	// Builds that message into _Msg.
	static void BuildStringMsg(CNetMsg& _Msg, int _Type, const CStr& _Text);
	// The relays to one entry's client: a music command ("name;second"), glow settings, a
	// screen-effect string and overlay settings. Each answers 1.
	int SendMusic(const CQuorvelChar* _pChar, const CStr& _Text);
	int SendGlow(const CQuorvelChar* _pChar, const CStr& _Text);
	int SendEffect(const CQuorvelChar* _pChar, const CStr& _Text);
	int SendOverlay(const CQuorvelChar* _pChar, const CStr& _Text);
	// The time-scale step of one refresh.
	void RefreshTimeScale();
	// Message 301 to every "character" object (except the excluded when _bExclude), and
	// the server's scale.
	void SendTimeScale(fp32 _Scale, bool _bExclude);

	// ---- Characters of the entries (WObj_GameSpawn.cpp) ----
	// Bots made by world start, in order.
	std::vector<CQuorvelCharSpawn> m_BotSpawns;
	// The entry whose player carries the object, or null.
	CQuorvelChar* GetCharByObject(int _iObj) const;
	// The entry's character object when it is an RPG world object, or null.
	CWObject_RPG* GetCharObject(const CQuorvelChar* _pChar) const;
	// That object's RPG character, or null.
	CRPG_Object_Char* GetCharRPG(const CQuorvelChar* _pChar) const;
	// Whether the entry's player record is valid and carries an object.
	bool PlayerHasObject(const CQuorvelChar* _pChar) const;
	// A new character of the entry: its old object goes, an object of GetCharTemplate
	// is made at GetSpawnPosition for its player (a missing player record writes a
	// warning and makes nothing). The respawn request flag is cleared.
	virtual void RespawnChar(CQuorvelChar* _pChar, int _PosMode);
	// The respawn request for every entry.
	void RespawnAllChars();
	// Where the entry spawns: its own position when held in place, else a random
	// "Info_Player_Start" raised by 1.0, else (with a console warning) the identity.
	virtual CMat4Dfp32 GetSpawnPosition(CQuorvelChar* _pChar, int _PosMode);
	// "SpectatorIntermission" once the level ended, "Spectator" for held entries and
	// spectators, the entry's own template, else "player_quorvel0"; empty for null.
	virtual CStr GetCharTemplate(const CQuorvelChar* _pChar);
	virtual void OnCharSpawned(CQuorvelChar*) {}
	virtual void AfterRespawn(CQuorvelChar*) {}
	// A bot entry named "Apan" with the template and a new player record (no character
	// until it is respawned). The second text is not used.
	virtual CQuorvelChar* AddBot(const CStr& _Template, const CStr& _Second);
	// The entry's player takes over the bot _iObj; its old character goes to the AI.
	// Null (after a console warning) for a null entry or a target that is no bot.
	CWS_ClientObjInfo* SwitchChar(CQuorvelChar* _pChar, int _iObj);
	// Clears the switch request and runs a pending switch.
	virtual void RefreshChar(CQuorvelChar* _pChar);
	// What the entry's character looks at (its mouse-over text), or nothing.
	void UpdateLookAt(CQuorvelChar* _pChar);
	// Message 0x1000 (client flags to set, to clear) to the entry's character, or with
	// null to every entry's character.
	void SendToChars(CQuorvelChar* _pChar, int _Set, int _Clear);
	// An RPG object of the template, kept only when it is a character (kind 1).
	TPtr<CRPG_Object> CreateCharRPG(const char* _pTemplate);

	// ---- Clients, commands and chat (WObj_GameCommands.cpp) ----
	// The server registry's "CHEATS" (0 when absent) is not 0.
	virtual bool CheatsAllowed();
	// A game command of the entry's client (a 36-byte control command; a remote
	// client's bytes, checked before use). True when it was handled.
	virtual bool OnClientCommand(CQuorvelChar* _pChar, const CCmd& _Cmd);
	// The same from a message's data block: anything but one whole command is refused.
	int OnClientCommandMsg(int _iPlayer, const void* _pData, int _Size);
	// The entry entered the game: a character when it has none, the greeting, its
	// client state, "cmd startgame" and its "GAMEMENU". 0 without a player record.
	virtual int OnPlayerEntered(CQuorvelChar* _pChar);
	int OnClientEntered(int _iClient);
	virtual void OnClientRegistry(CQuorvelChar*, CRegistry*, int) {}
	// "NAME: TEXT" on every client's console (echoed, never run there).
	void Say(const CQuorvelChar* _pChar, int _Param, const CStr& _Text);
	int OnPlayerText(int _Param0, int _Param1, const CStr& _Text) override;
	// A level asks for another world (message 138): ".xw" added when the name has
	// none; the server refuses names that leave its world folders. Answers 1.
	int OnChangeWorldMessage(const CStr& _World);
	// Runs a console line on "SYSTEM.CONSOLE"; false when there is none or the line
	// fails.
	static bool ConExecute(const CStr& _Line);
	// The server's game or server registry, or null when there is no server or it has
	// none (the server throws for a missing one; the modes then have nothing to read or
	// clear).
	static CRegistry* GameRegistryOf(CWorld_Server* _pWServer);
	static CRegistry* ServerRegistryOf(CWorld_Server* _pWServer);
	// "WINDOW" (before the first ",") and "WINDOW_INPUT" (the rest) in registry 0 of
	// the entry's client; 0 when it has none.
	int SetClientWindow(const CQuorvelChar* _pChar, const CStr& _Text);
	CStr GetClientWindow(const CQuorvelChar* _pChar);
	// Net message 34 to the entry's client; to every entry's.
	void SendClientNotify(const CQuorvelChar* _pChar);
	void NotifyAllClients();
	// Ends the cutscene countdown and starts the game.
	void StartGame();
	void CheckCountdown();
	void ResetGameState() { SetGameState(QGAME_STATE_INITIAL); }
	// The client's status-bar relay (client message 131): the local player's character
	// gets 132 in the arena, 133 in survival, 131 otherwise, in states 3 and 6.
	static mint RelayStatusBar(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);

	// ---- CWObject ----
	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	// Every child of the server registry through OnEvalKey, so they override the map.
	void OnFinishEvalKeys() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;
	int OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld, uint8* _pData,
		int _Capacity, int _Flags) override;

	// Class-include handler of the modes: the "SERVER\INCLUDECLASS" lists of the world
	// data's registry.
	static void IncludeStandardClasses(CMapData* _pMapData, CWorld_Server* _pWServer);

	// ---- Client handlers of the modes ----
	static int OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes);
	static void OnClientLoad(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile, CMapData* _pMapData,
		int _Flags);
	static void OnClientSave(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile, CMapData* _pMapData,
		int _Flags);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

#endif
