// CWClient_Quorvel: the game's world client, the engine's client core with the game's
// additions:
//
// - lifecycle, registry changes and the per-frame refresh with the adaptive music
//   (ambient, battle, low-health and death streams)          WClient_Quorvel.cpp
// - console commands, key-bind constants and the control commands they send
//                                                             WClient_Quorvel_Cmd.cpp
// - the server-chosen GUI window, the message window and the screen layers drawn
//   around the world (HUD, letterbox, cursor, fade)           WClient_Quorvel_Wnd.cpp
// - the cheat sequences and cheat commands                    WClient_Quorvel_Cheat.cpp
// - the game net messages 31 to 40 and the glow and overlay settings
//                                                             WClient_Quorvel_Net.cpp
// - the camera hand-over to a world object and the environment-box snapshots
//                                                             WClient_Quorvel_Camera.cpp
//
// What the server sends (net messages, registry values) is outside data: a short or
// malformed net message raises CCException before anything is changed, and names
// from the server reach the sound context only as sound-effect names. The cheat
// sequences are a convenience of the client; the server decides every cheat command.
// Main thread only; nothing here locks.
#ifndef WCLIENT_QUORVEL_H
#define WCLIENT_QUORVEL_H

#include "Client/WClientClass.h"
#include "Gui/MWnd_ClientInfo.h"
#include "WClient_MessageWindow.h"

#include "MDA_Vector.h"
#include "MRTC_Str.h"

class CMWnd;
class CMWnd_Menu;
class CRC_Font;
class CXR_WorldLightState;

// The console entry points of the client, by the command each one serves.
#define WCLIENT_QUORVEL_CONSOLE(X) \
	X(FreeLook) X(FreeLookUp) X(FreeLookDown) X(FreeLookLeft) X(FreeLookRight) X(LockCamera) \
	X(ToggleTargetDir) X(ToggleTargetStep) X(MoveForward) X(MoveBackward) X(MoveLeft) X(MoveRight) \
	X(MoveUp) X(MoveDown) X(StrafeLeft) X(StrafeRight) X(Look) X(LookVelocity0) X(LookVelocity1) \
	X(LookVelocity2) X(LookVelocity3) X(LookVelocityX) X(LookVelocityY) X(Press) X(Release) \
	X(PressPad) X(ReleasePad) X(ReleaseAll) X(StringCmd) X(Summon) X(Spawn) X(GiveSkill) X(GuiNext) \
	X(GuiPrev) X(Challenge) X(ChallengeQuick) X(SetPosition) X(EndChallenge) X(DeactivateCheats) \
	X(GodMode) X(CheatSword) X(AllStuff) X(ExitLevel) X(OpenStatusWnd) X(CloseWnd) X(OpenControlInfo) \
	X(OpenInventory) X(ClntScrMsg) X(ClntScrPopup) X(SetCharControlType) X(ToggleCharControlType) \
	X(SetControlMode) X(TogglePolyView) X(PrintRootReg) X(FadeScreen) X(ToggleDevControl) \
	X(NextBSPModelFlags) X(DisplayCharPos) X(ChangeGlow) X(SetEventID) X(OpenMessageWnd) \
	X(CloseMessageWnd) X(ShowBriefing) X(SaveGame) X(CheatMode) X(SetFOV) X(NextCameraMode) \
	X(PrevCameraMode) X(CycleCameraMode) X(DebugImpulse) X(EnvBoxSnapshot) X(DumpWnd) X(HideGUI) \
	X(SetSurvivalStart) X(ScreenFXRegChanged) X(ScreenFXSetDefault) X(ScreenFXEnable) \
	X(GlowShowSettings) X(OverlayShowSettings) X(OverlaySetMode) X(OverlaySetColor) \
	X(OverlaySetColorRed) X(OverlaySetColorGreen) X(OverlaySetColorBlue) X(GlowSetMode) \
	X(GlowToggleMode) X(GlowSetLevel) X(GlowIncrease) X(GlowDecrease) X(SecretGuidance)

class CWClient_Quorvel : public CWorld_ClientCore, public IWClient_MessageWindow
{
	MRTC_DECLARE;

public:
	// One secret button sequence (the codes are static data, ended by 0).
	class Cheat
	{
	public:
		const uint32* m_pSequence = nullptr;
		int32 m_Pos = 0;  // codes matched so far
		CStr m_Command;   // console line run on completion; may be empty
		CStr m_Message;   // text shown on completion; may be empty
	};

	// One glow and overlay state; fades are recorded, nothing advances them.
	class CScreenFX
	{
	public:
		int32 m_GlowMode = 0;           // 0 off, 1 simple, 2 full
		fp32 m_GlowLevel = 0.0f;
		fp32 m_GlowTargetLevel = 0.0f;
		fp32 m_GlowSourceLevel = 0.0f;
		fp32 m_GlowFadeTime = 0.0f;     // 0: no fade
		fp32 m_GlowFadeEnd = 0.0f;      // game seconds
		int32 m_OverlayMode = 0;        // 0 off, 1 black and white, 2 colour
		uint32 m_OverlayColor = 0;      // 0x00RRGGBB
		uint32 m_OverlayTargetColor = 0;
		uint32 m_OverlaySourceColor = 0;
		fp32 m_OverlayFadeTime = 0.0f;
		fp32 m_OverlayFadeEnd = 0.0f;
	};

	enum
	{
		// Music moods and streams.
		MUSIC_AMBIENT = 0,
		MUSIC_BATTLE = 1,
		MUSIC_DEATH = 2,
		MUSIC_AMBIENT_LOWHEALTH = 3,
		MUSIC_BATTLE_LOWHEALTH = 4,
		NUM_MUSICSTREAMS = 5,
		MOOD_NONE = 255,

		// Game net messages.
		NETMSG_MUSIC = 31,
		NETMSG_BRIEFING_SHOW = 32,
		NETMSG_BRIEFING_HIDE = 33,
		NETMSG_RELEASEALL = 34,
		NETMSG_WINDOWVALUE = 35,
		NETMSG_GLOW = 36,
		NETMSG_GLOWOVERLAY = 37,
		NETMSG_OVERLAY = 38,
		NETMSG_SCREENFXSLOT = 39,
		NETMSG_MUSICSTREAM = 40,

		// World-object messages.
		OBJMSG_GAME_GETSTATE = 135,
		OBJMSG_GAME_REFUSEMENU = 134,
		OBJMSG_GAME_RENDERSTATUS = 131,
		OBJMSG_GAME_TOGGLEFADE = 298,
		OBJMSG_GAME_GETFADECOLOR = 317,
		OBJMSG_CAMERATARGET_GETCAMERA = 32,
		OBJMSG_CHAR_GETMUSICMOOD = 0x106F,
		CLIENTFLAGS_LETTERBOX = 0x4000000,
		GAMESTATE_GAMEON = 3,

		// Window messages sent.
		WNDMSG_INIT = 7,
		WNDMSG_WINDOWINPUT = 11,
		WNDMSG_SETTEXT = 16,
		WNDMSG_OPENSUBMENU = 20,
		WNDMSG_SETPICTURE = 21,
		WNDMSG_REGCHANGED = 26,
		WNDMSG_SERVERVALUE = 36,

		// Control-command kinds.
		CMD_CODED = 0,
		CMD_BUTTONS = 1,
		CMD_LOOK = 2,
		CMD_STRAFE = 3,
		CMD_MOVE = 4,
		CMD_SUMMON = 6,
		CMD_SPAWN = 7,
		CMD_GIVESKILL = 8,
		CMD_SETPOSITION = 9,
		CMD_GUIPREV = 10,
		CMD_GUINEXT = 11,
		CMD_CHALLENGE = 12,
		CMD_CHALLENGEQUICK = 13,
		CMD_ENDCHALLENGE = 14,
		CMD_DEBUGIMPULSE = 21,
		CMD_SAVEGAME = 22,
		CMD_CONTROL23 = 23,
		CMD_CHEATMODE = 24,

		PAD_BITS = 0x3C000,
		MAX_STRINGCMD = 240,
		MAX_DEBUGIMPULSE = 236,
	};

	// --- Screen effects (WClient_Quorvel_Net.cpp) ---
	TPtr<CXR_WorldLightState> m_spHUDLightState;
	bool m_bScreenFXEnabled;
	CScreenFX m_ScreenFX[2];
	int32 m_iScreenFXSlot;
	int32 m_DefaultOverlayMode;
	uint32 m_DefaultOverlayColor;
	int32 m_DefaultGlowMode;
	fp32 m_DefaultGlowLevel;

	// --- Input (WClient_Quorvel_Cmd.cpp) ---
	int32 m_bWindowOpen;
	fp32 m_StrafeLeft, m_StrafeRight;
	fp32 m_MoveForward, m_MoveBackward, m_MoveLeft, m_MoveRight, m_MoveUp, m_MoveDown;
	uint32 m_Buttons;
	fp32 m_LookVelocity[4][2];
	fp64 m_LastLookTime;
	fp32 m_FreeLookYaw, m_FreeLookPitch;
	fp64 m_BriefingTime; // -1.0: none pending
	CStr m_PendingMusic; // "first;second"
	bool m_bShowEnemyCount;
	bool m_bHideGUI;
	int32 m_SurvivalStart;
	TList_Vector<Cheat> m_lCheats;
	// Toggles of single commands; kept per client so two local players do not flip
	// each other's.
	bool m_bCharControlType;
	bool m_bFadeToggle;
	bool m_bDevControl;
	int32 m_BSPFlagCounter;

	// --- Music ---
	uint8 m_MusicMood;
	CStr m_MusicStream[NUM_MUSICSTREAMS];
	uint8 m_bMusicStreamSilent[NUM_MUSICSTREAMS];
	fp32 m_MusicFadeTime;
	fp32 m_MusicBattleMix;
	bool m_bPolyView;
	int32 m_ForceCameraTarget;
	bool m_bBriefingVisible;

	// --- Windows (WClient_Quorvel_Wnd.cpp) ---
	int32 m_GUIWidth, m_GUIHeight;
	TPtr<CMWnd> m_spWindow;
	CStr m_WindowName;
	CStr m_WindowInputKey;
	CStr m_WindowKey;
	TPtr<CMWnd_Menu> m_spMessageWindow;
	CStr m_MessageText;
	fp32 m_MessageTimeout;   // game seconds; 0: none
	fp64 m_MessageFadeStart; // system seconds; 0: none
	uint8 m_MessageState;    // 1 open or opening, 0 closing
	uint8 m_bMessageExamine;
	uint8 m_bMessageDrawn;
	uint8 m_bMessageUse;
	CRegistry* m_pClientGUI; // the map data's; not owned

	// --- Environment-box snapshots (WClient_Quorvel_Camera.cpp) ---
	int32 m_EnvBoxFace; // -1: none
	int32 m_EnvBoxSize;
	CVec3Dfp32 m_EnvBoxPos;

	CWClient_Quorvel();
	~CWClient_Quorvel();

	// --- Lifecycle (WClient_Quorvel.cpp) ---
	void Create(int _Mode, CRegistry* _pGameReg, spCWorldData _spWData, spCMapData _spMapData,
		CWorld_Client* _pClientRef, int _PlayerNr) override;
	void Precache_Init() override;
	// The menu-permission query: the base's, no window open and not the "campaign"
	// world (without regard to case).
	int Game_QueryPause() override;
	void OnRegistryChange() override;
	void World_Init(int _nObjects, int _nResources, const CStr& _WorldName) override;
	void World_Close() override;
	// The base handler, then message 26 to the windows.
	void Net_OnMessage_DeltaRegistry(const CNetMsg& _Msg) override;
	void Refresh() override;
	// The render-ready query: with no local player object only a forced camera target
	// makes the client ready.
	bool Client_IsReady() override;
	virtual bool Client_IsWindowOpen() { return m_bWindowOpen == 1; }
	virtual bool Client_IsCampaignMap() { return m_WorldName == "CAMPAIGN"; }
	virtual bool Client_HideGUI() { return m_bHideGUI; }
	virtual void Music_Refresh();
	// The pending music request played on the sound context (when there is one).
	void Music_PlayPending();

	// --- Commands (WClient_Quorvel_Cmd.cpp) ---
	void Register(CParser& _Parser) override;
	// Integrates the look velocities when more than _MinStep seconds have passed.
	virtual void LookVelocity_Step(fp32 _MinStep);
	virtual void Control_SendStrafe();
	virtual void Control_SendMove();
	// The idle-control hook: the movement inputs once more.
	void Net_SendNullCmd() override;
	// Opens the game menu only while the game is on.
	void Con_OpenGameMenu() override;
	// The game state answered by the game object (message 135); -1 without one.
	int Client_GetGameState();
	bool Client_GameIsOn() { return Client_GetGameState() == GAMESTATE_GAMEON; }
	// Runs a console line through "SYSTEM.CONSOLE" with a log line; false when there
	// is no console or the line raised CCException.
	bool Client_ExecuteConsoleLine(const CStr& _Line);
	// The commands' operations.
	void Cmd_Look(fp32 _Yaw, fp32 _Pitch);
	void Cmd_SendButtons();
	void Cmd_Press(uint32 _Bits);
	void Cmd_Release(uint32 _Bits);
	void Cmd_PressPad(fp32 _x, fp32 _y);
	void Cmd_ReleasePad();
	void Cmd_ReleaseAll();
	// A command of the kind with the characters of _Text (no terminator); "Invalid
	// string length." (function "Con_StringCmd") over 240 characters.
	void Con_StringCmd(int _Kind, const CStr& _Text);
	// Kind 21: the value, then the text; "Invalid string length." (function
	// "Con_DebugImpulse") for an empty text or one over 236 characters.
	void Con_DebugImpulse(const CStr& _Text, int _Value);
	void Cmd_TextKind(int _Kind, const CStr& _Text); // nothing for an empty text
	void Cmd_Bytes(int _Kind, const uint8* _pData, int _Size, bool _bForced = false);
	void Cmd_SetPosition(fp32 _x, fp32 _y, fp32 _z);
	void Cmd_CameraMode(int _Value);
	int Cmd_GetCameraMode();
	void Cmd_FreeLook(fp32 _Yaw, fp32 _Pitch);
	void Cmd_PrintRootReg();
	void Cmd_FadeScreen();
	void Cmd_ToggleDevControl();
	void Cmd_SetControlMode(int _Mode);
	void Cmd_NextBSPModelFlags();
	void Cmd_SetCharControlType(int _Type);
	void Cmd_TogglePolyView();
	void Cmd_ShowBriefing(int _Show);
	void Cmd_DumpWnd();
	// The control commands no console name reaches.
	void Cmd_CodeJ(int _a, int _b);
	void Cmd_CodeK(int _a);
	void Cmd_CodeV(int _a, int _b);
	void Cmd_Kind23();

	// --- Windows and drawing (WClient_Quorvel_Wnd.cpp) ---
	// The cached client GUI registry "GUI\ClientGui" of the map data, or null.
	virtual CRegistry* GetClientGUI();
	// A font resource of the map data by name, or null.
	virtual CRC_Font* Client_GetFont(const char* _pName);
	virtual void SetInventoryWindow(const CStr& _Name);
	// The message window the game objects reach through IWClient_MessageWindow.
	void OpenMessageWindow(const CStr& _Text, int _Flags, fp32 _Seconds) override;
	// The message window's timeout and fade of one refresh.
	void MessageWindow_Refresh();
	// Links a new window to the client when it is a CMWnd_ClientInfo; false (with a
	// console line) for any other window.
	bool Window_Link(CMWnd* _pWnd, const char* _pWhere);
	bool Client_OnScanKey(const CScanKey& _Key) override;
	void Render_PreWorld(const CRC_Viewport& _VP) override;
	void Render_PostWorld(const CRC_Viewport& _VP) override;
	virtual void Render_WindowAndCursor();
	virtual void Render_MessageLayer(const CRC_Viewport& _VP);
	virtual void Render_HUD(const CRC_Viewport& _VP);
	virtual void Render_Letterbox(const CRC_Viewport& _VP);
	virtual void Render_Fade(const CRC_Viewport& _VP);
	// The cursor position of the system's input context; (0, 0) without one.
	virtual CPnt Render_GetCursorPos();
	// The display's pixel aspect; 1.0 without a display.
	virtual fp32 Render_GetPixelAspect();
	// Whether the client is connected to a server (a network connection or the
	// queues of a server in the same process) that has not been lost.
	virtual bool Net_HasServerConnection();

	// --- Cheats (WClient_Quorvel_Cheat.cpp) ---
	// The button code of a key press (2 to 11), 0 for any other key or a release.
	static int Cheat_GetButtonCode(const CScanKey& _Key);
	void Cheat_Scan(int _Code);
	void Cmd_CheatMode();
	void Cmd_DeactivateCheats();
	void Cmd_GodMode(int _v);
	void Cmd_CheatSword(int _v);
	void Cmd_AllStuff();
	void Cmd_ExitLevel();
	void Cmd_SecretGuidance(int _v);

	// --- Net messages and screen effects (WClient_Quorvel_Net.cpp) ---
	bool Net_ProcessMessage(const CNetMsg& _Msg) override;
	void ScreenFX_OnGlow(const CStr& _Values);
	void ScreenFX_OnGlowOverlay(const CStr& _Values);
	void ScreenFX_OnOverlay(const CStr& _Values);
	void ScreenFX_OnSlot(int _Slot, int _Time);
	void ScreenFX_OnMusicStream(int _Index, const CStr& _Name, int _Silent, fp32 _FadeTime);
	void ScreenFX_RegChanged();
	void ScreenFX_SetDefault();
	void ScreenFX_Enable(int _v);
	void Overlay_SetMode(int _Mode);
	void Overlay_SetColor(int _r, int _g, int _b);
	void Overlay_SetComponent(int _iComponent, int _v); // 0 red, 1 green, 2 blue
	void Glow_SetMode(int _Mode);
	void Glow_ToggleMode();
	void Glow_SetLevel(fp32 _Level);
	void Glow_Step(fp32 _Delta);
	void Cmd_ChangeGlow(int _x, int _y);
	// (min(r, 255) << 16) | (min(g, 255) << 8) | min(b, 255); negative parts as 0.
	static uint32 ScreenFX_Color(int _r, int _g, int _b);

	// --- Camera and snapshots (WClient_Quorvel_Camera.cpp) ---
	void Render_GetCamera(CMat4Dfp32& _Camera) override;
	void Render_SetViewport() override;
	virtual void EnvBox_Begin();
	virtual void EnvBox_GetCamera(CMat4Dfp32& _Camera);
	virtual void EnvBox_SetViewport();
	virtual void EnvBox_Capture();
	// The snapshot file name of a set and face, under the base folder.
	static CStr EnvBox_FileName(int _iSet, int _iFace);
	// The folder the snapshots are written under, ending in a separator.
	virtual CStr EnvBox_GetBaseFolder();

	// Console entry points (their arguments to the operations above), one per command.
#define WCLIENT_QUORVEL_DECLARE_CON(Name) void Con_##Name##Args(const CScriptArgs& _A, NumStrValue& _R);
	WCLIENT_QUORVEL_CONSOLE(WCLIENT_QUORVEL_DECLARE_CON)
#undef WCLIENT_QUORVEL_DECLARE_CON
};

typedef TPtr<CWClient_Quorvel> spCWClient_Quorvel;

#endif
