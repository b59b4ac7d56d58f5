// CGameContextQuorvel: the game's host on top of the engine's game context.
//
// It adds the game's console commands (campaign starts from the game flow or a map,
// survival and arena games, level restarts, profile save games), a single slot of
// one deferred start that the next refresh carries out, the handshake between the
// loading screen, the briefing menu and the paused simulation, and its own screens:
// the loading screen, the split-screen bars, the safe-area frame and the notice shown
// when the game's data or the application were found damaged.
//
// Files: WGameContextMain.cpp (commands, starts, game flow, refresh and handshake,
// save games and profiles) and WGameContextMain_Render.cpp (the screens).
//
// GameFlow.xrg and the save files are outside data: a bad one is reported with the
// engine's exception or a console line and starts nothing. Profile and save names
// from the console must be plain names; nothing outside the save folder is touched.
// Main thread only.
#ifndef WGAMECONTEXTMAIN_H
#define WGAMECONTEXTMAIN_H

#include "WGameContext.h"

#include "MMath_Shapes.h"
#include "Raster/MImage.h"

class CRC_Font;
class CRC_Util2D;
class CRegistry;
class CTextureContainer_VirtualXTC;

class CGameContextQuorvel : public CGameContext
{
public:
	// Queued starts (m_PendingStart).
	enum
	{
		PENDING_NONE = 0,
		PENDING_CHANGEMAP = 1,
		PENDING_LOADGAME = 2,
		PENDING_CAMPAIGN = 3,
		PENDING_SURVIVAL = 4,
	};
	// Game types of the game registry's GAMETYPE.
	enum
	{
		GAMETYPE_CAMPAIGN = 1,
		GAMETYPE_ARENA = 2,
		GAMETYPE_SURVIVAL = 3,
	};
	// Messages to the game-control object.
	enum
	{
		MSG_CLIENTVARSCHANGED = 20,
		MSG_SKIPSAVE = 308,
		MSG_INITGAME = 323,
		MSG_PAUSEAI = 329,
	};
	// m_BootFlags: the boot-menu request in the low two bits; bits 3 to 9 set.
	enum
	{
		BOOT_REQUEST_MASK = 0x3,
		BOOT_REQUEST_INTRO = 1,
		BOOT_REQUEST_MENU = 2,
		BOOT_INITIAL = 0x3F8,
	};

	uint32 m_BootFlags;
	uint8 m_bSafeArea;
	uint8 m_bArena;
	CStr m_LoadingTexture;
	uint8 m_bUniquePads;
	uint8 m_bBriefingPending;
	uint8 m_bLoadingHold;
	int32 m_PendingStart;
	int32 m_LoadingKind;
	CStr m_PlayerModel;
	CStr m_MapName;
	CStr m_ChangeMapParam;
	CStr m_LevelDescription;
	TPtr<CTextureContainer_VirtualXTC> m_spSurvivalTextures;
	// Set while the base's level start is being prepared; the handshake waits on it.
	uint8 m_bLevelStartPending;

	CGameContextQuorvel();
	~CGameContextQuorvel();

	// ---- Console ------------------------------------------------------------------
	// The base's commands, then the twelve of the game.
	void Register(CParser& _Parser) override;

	// ---- Overridden operations ----------------------------------------------------
	// Stores the name here and in the base's field; "DEFAULT" here when the texture
	// context knows no texture of that name.
	void SetLoadingTexture(CStr _Texture) override;
	// The base's map command starts a campaign on the map.
	void Command_Map(CStr _WorldName) override { StartGame(_WorldName); }
	// Queues a save-game load (only with a console).
	void Command_LoadGame(CStr _SaveName) override;
	// Queues a map change carried out by the next refresh.
	void Command_ChangeMap(CStr _WorldName, CStr _Param) override;
	// The queued start, the base's refresh, the boot menu and the loading handshake.
	void Refresh() override;
	// GameClass "QuorvelGame", then a campaign start on the map.
	virtual void StartGame(CStr _Map);

	// ---- Drawing (WGameContextMain_Render.cpp) -------------------------------------
	void Render(CRenderContext* _pRC, CRC_Viewport* _pScreenVP, CRC_Viewport* _pViewVP, int _Flags) override;
	void Render_Loading(CRenderContext* _pRC, CRC_Util2D* _pUtil) override;
	// The split-screen bars: _bWidthSplit draws the vertical bar, _bHeightSplit the
	// horizontal one.
	void Render_SplitScreenOverlay(CRenderContext* _pRC, bool _bWidthSplit, bool _bHeightSplit) override;
	// The bad-data notice over the view viewport.
	void Render_Corrupt(CRenderContext* _pRC, CRC_Viewport* _pScreenVP, CRC_Viewport* _pViewVP, int _Flags) override;
	// A hook for what a further game draws over the screen; nothing here.
	virtual void Render_Overlay(CRenderContext* _pRC, CRC_Viewport* _pVP);
	// The grey level of the pulsing "loading" line at _Seconds: round(sin(4 t) * 100
	// + 130), within 30..230.
	static int LoadingPulse(fp64 _Seconds);

	// ---- Console lines ------------------------------------------------------------
	// Runs one line on "SYSTEM.CONSOLE": false without a console, or (guarded) when
	// the line raised an engine exception, which is swallowed. Unguarded lines pass
	// the exception on.
	virtual bool RunConsoleLine(const CStr& _Line, bool _bGuarded);
	bool ExecuteConsoleLine(const CStr& _Line) { return RunConsoleLine(_Line, true); }

	// ---- Starts -------------------------------------------------------------------
	// Queues a campaign: empty = the game flow's first level, else "map" or
	// "map;player". Nothing is queued when the map or the game flow is bad.
	void Con_QueueNewgame_Do(CStr _Arg);
	// Carries out a queued campaign start (_Loading: the save name of a load).
	void Con_InitNewgame(CStr _Loading);
	void Con_QueueSurvival_Do(CStr _Map);
	void Con_InitSurvival();
	void Con_InitArena_Do(CStr _Map);
	void Con_RestartLevel_Do(int _bCheckpoint);
	void ExecuteChangeMap();
	// Reads the queued save's level and starts the campaign loading it; a missing or
	// damaged save is logged, the game disconnected, and the load not tried again.
	void ExecuteLoadGame();
	void Con_DeleteGame_Do(CStr _Name);
	void Con_DeleteProfile_Do(CStr _Name);

	// ---- Console handlers ---------------------------------------------------------
	void Con_SetLoadingTexture(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_DeleteGame(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_DeleteProfile(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_QueueNewgame(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_RestartLevel(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_InitArena(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_QueueSurvival(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_UniquePads(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_SafeArea(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_PauseAI(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_EndBriefing(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_SkipSave(const CScriptArgs& _Args, NumStrValue& _Ret);

protected:
	// Message _Msg (parameter 0 _Param0, sender -1) to the game-control object; its
	// answer, 0 without a server or object.
	mint SendToGameControl(int _Msg, int _Param0);
	// Message 323 with "ERROR: Couldn't initialize game" on an answer of 0.
	void InitGameObject();
	// The game-flow map and player of the first level; false (with the error on the
	// console) when the game flow is bad.
	bool ReadGameFlow(CStr& _Map, CStr& _Player);
	// The release of the loading screen.
	void ReleaseLoading();
	// Sets a system-options key (nothing without them).
	void SetOption(const char* _pKey, int _Value);
	// Turns an exception of a start into the data-state marks and disconnects.
	void OnStartFailed(const CCException& _Ex, bool _bFileError, const char* _pWhere);

	// Drawing primitives, so a derived class (or a test) sees every call.
	virtual void Draw_Rect(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Color);
	virtual void Draw_Frame(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Light,
		CPixel32 _Dark);
	// Selects a texture by name (null or empty: none); false when it is unknown.
	virtual bool Draw_SetTexture(CRC_Util2D* _pUtil, const char* _pName);
	virtual void Draw_Text(CRC_Util2D* _pUtil, const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, int _x,
		int _y, int _Style, CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3, int _Width, int _Height);
	// The font "XFC:QUENDAL", or null when it is not loaded.
	virtual CRC_Font* GetFont();
};

#endif
