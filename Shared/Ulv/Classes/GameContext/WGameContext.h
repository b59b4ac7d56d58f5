// CGameContext: the host of one running game. It owns the game's resource manager,
// the game registry and the string tables, the world server, the world clients, the
// front end, the network object and the sound context, creating each by a class name
// of the game registry; it queues and runs game commands (the console's and the
// game's), drives the frame (fixed-rate server ticks, client refreshes, drawing with
// split screen and fade), routes keys, and starts, joins and changes games.
//
// An owner constructs it, calls Create with the world paths and the game name, starts
// a game (InitServer, ChangeWorld and InitLocalGame for a local one; Command_Connect
// for a remote one), calls Refresh and Render_Screen (or Render) once per frame, ends
// with Disconnect and releases it. The game derives its own context from this class.
//
// Files: WGameContext.cpp (creation, the game, registries, string tables, sound,
// teardown), WGameContext_Cmd.cpp (pending commands and console commands),
// WGameContext_Frame.cpp (refresh, simulation clock, drawing, keys) and
// WGameContext_Game.cpp (local and remote games, world changes).
//
// Main thread only; nothing here locks. Game and world names that come from a
// server or the console become file names: a name that could leave the game's
// folders is refused.
#ifndef WGAMECONTEXT_H
#define WGAMECONTEXT_H

#include "FrontEnd/WFrontEnd.h"

#include "MDA_Vector.h"
#include "MMath.h"
#include "MMath_Shapes.h"
#include "MRTC_Str.h"
#include "Misc/MConsole.h"
#include "Raster/MImage.h"

#include <deque>

class CImage;
class CNetwork;
class CRC_Util2D;
class CRC_Viewport;
class CRegistry;
class CRegistryCompiled;
class CRenderContext;
class CScanKey;
class CSoundContext;
class CSystem;
class CWorld_ClientCore;
class CWorld_ServerCore;
class CWorldData;
class CXR_VBManager;

class CGameContext : public CConsoleClient, public CWFrontEndOwner
{
public:
	// Pending command numbers.
	enum
	{
		CGC_COMMAND_DISCONNECT = 0,
		CGC_COMMAND_MAP = 1,
		CGC_COMMAND_CONNECT = 2,
		CGC_COMMAND_SETGAME = 3,
		CGC_COMMAND_LOADGAME = 4,
		CGC_COMMAND_LOADGAMEDATA = 5,
		CGC_COMMAND_FREERESOURCES = 6,
		CGC_COMMAND_DEFERREDSCRIPT = 7,
		CGC_COMMAND_CHANGEMAP = 8,
		CGC_COMMAND_TIMELEAP = 9,
	};

	// Bits of m_Flags.
	enum
	{
		CGC_FLAGS_DEMOPLAYBACK = 0x08,
		CGC_FLAGS_NOGAME = 0x10,
		CGC_FLAGS_GAMESET = 0x20,
		CGC_FLAGS_TIMEDEMO = 0x40,
		CGC_FLAGS_SERVER = 0x23, // what InitServer sets
	};

	// One pending command: its number, four text parameters and byte data. Copies of a
	// command share the data block.
	class CGC_Command
	{
	public:
		int32 m_Command;
		CStr m_Params[4];
		TList_Vector<uint8> m_lData;

		explicit CGC_Command(int _Command) : m_Command(_Command) {}
		CGC_Command(int _Command, const CStr& _Param0) : m_Command(_Command) { m_Params[0] = _Param0; }
		CGC_Command(int _Command, const CStr& _Param0, const CStr& _Param1) : m_Command(_Command)
		{
			m_Params[0] = _Param0;
			m_Params[1] = _Param1;
		}
		CGC_Command(int _Command, const CStr& _Param0, const TList_Vector<uint8>& _lData)
			: m_Command(_Command), m_lData(_lData)
		{
			m_Params[0] = _Param0;
		}
	};

	// ---- Data ----------------------------------------------------------------------
	CSystem* m_pSystem; // not owned
	CStr m_WorldPath;    // absolute world paths, each ending in "\", joined by ";"
	CStr m_WorldPathRel; // the paths as given, each ending in "\", joined by ";"
	TList_Vector<CStr> m_lWorldPaths;
	CStr m_GameName;
	CStr m_LevelName; // the level being played (the world's file title), empty before the first
	TPtr<CWorldData> m_spWData;
	TPtr<CRegistry> m_spGameReg;
	TList_Vector<TPtr<CRegistryCompiled>> m_lspStringTables;
	std::deque<CGC_Command> m_lPendingCommands;
	fp64 m_TimeDemoTime;
	fp64 m_LastSimulateTime;
	uint32 m_SimulateFractional; // low 4 bits: fractional simulation on
	uint64 m_ServerCycles;
	fp32 m_ServerTime;
	fp32 m_ServerTimeDelta;
	int32 m_nSplitScreen;
	int32 m_SplitAxis;
	int32 m_hQueryConnection;
	int32 m_Flags;
	bool m_bShowBootScreen;
	TPtr<CSoundContext> m_spSoundContext;
	fp32 m_Volumes[4];
	// Demos and captures.
	TList_Vector<CStr> m_lDemos;
	int32 m_iDemo;
	fp64 m_TimeDemoRate;
	CStr m_CaptureName;
	int32 m_DemoTick;
	int32 m_DemoTickLimit;
	fp64 m_TimeDemoCycles;
	TPtr<CReferenceCount> m_spCaptureFile;
	TPtr<CImage> m_spCaptureImage;
	TPtr<CImage> m_spCaptureImage32;
	CStr m_ServerClass;
	CStr m_ClientClass;
	CStr m_ClientGameClass;
	int32 m_NetDevice;
	CStr m_NetDeviceSettings;
	bool m_bShowFPS;
	bool m_bSimpleFPS;
	bool m_bShowStat;
	uint32 m_TimeLeap; // bit 0: a leap is pending or running
	// The fade.
	fp64 m_FadeStart; // seconds of the processor clock; 0 when there is no fade
	fp32 m_FadeDuration;
	CPixel32 m_FadeColor;
	bool m_bFadedDown;
	CStr m_LoadingTexture;
	bool m_bSkipSave;
	TPtr<CWorld_ServerCore> m_spServer;
	TList_Vector<TPtr<CWorld_ClientCore>> m_lspClients;
	TPtr<CWFrontEnd> m_spFrontEnd;
	TPtr<CNetwork> m_spNetwork;
	int32 m_nPause;
	// A pending "capture_map" request.
	bool m_bCaptureMap;
	int32 m_CaptureMapFrames;
	fp32 m_CaptureMapValue;
	bool m_bDemoMusicStarted; // the playback music of the current demo was started

	CGameContext();
	~CGameContext();

	// ---- Console (WGameContext_Cmd.cpp) ----------------------------------------------
	void Register(CParser& _Parser) override;

	// ---- Pending commands (WGameContext_Cmd.cpp) -------------------------------------
	// Runs one command; an engine exception of it is written to the log as a warning.
	virtual void ExecuteCommand(const CGC_Command& _Cmd);
	// Appends a copy to the pending list.
	virtual void AddPendingCommand(const CGC_Command& _Cmd);
	// Runs the pending commands from the first; commands queued meanwhile run too.
	void ExecutePendingCommands();
	void QueueLoadGameData(CStr _SaveName, const TList_Vector<uint8>& _lData);

	// ---- Creation and the game (WGameContext.cpp) ------------------------------------
	// Joins the console, reads the network settings, creates the network object,
	// sets the game and creates the front end. "Failed to initialize game '%s' at %s"
	// when the game cannot be set.
	virtual void Create(CStr _WorldPaths, CStr _GameName);
	virtual void CreateResourceManager();
	virtual void CreateGameRegistry(CStr _GameName);
	virtual void CreateStringTables(CStr _Tables);
	virtual void SetLoadingTexture(CStr _Texture) { (void)_Texture; }
	// True when the game is set (also when nothing changed); false, with the game's
	// registry directory removed, when it cannot be.
	bool SetGame(CStr _WorldPaths, CStr _GameName);
	// Disconnects and sets the game; when that fails, sets the old one again.
	bool SafeSetGame(const CStr& _WorldPaths, const CStr& _GameName);
	bool CreateFrontEnd();
	void SetSoundContext(TPtr<CSoundContext> _spSoundContext);
	void Sound_SetVolumes(fp32 _a, fp32 _b, fp32 _c, fp32 _d);
	CWorld_ClientCore* GetFirstClient();
	bool HasFirstClient();
	bool HasInputTarget();
	// The file in the newest world path that holds it; without one, the first path's
	// candidate; without world paths, empty.
	CStr ResolveWorldFile(CStr _FileName);
	CStr ResolveWorldPath(CStr _FileName);
	void SetGameType(int _GameType);
	void SetGameClass(CStr _GameClass);
	CWorldData* FrontEnd_GetWorldData() override { return m_spWData.Get(); }
	// True when a game name may name the game's files: no folder separator, no ".."
	// step, not empty.
	static bool IsSafeGameName(const CStr& _Name);
	// True when every ";"-separated piece of world paths is free of ".." steps (and,
	// with _bRelativeOnly, of absolute pieces).
	static bool IsSafeWorldPaths(const CStr& _Paths, bool _bRelativeOnly);

	// ---- Local and remote games (WGameContext_Game.cpp) ------------------------------
	void InitServer(int _NetDevice, CStr _NetSettings);
	virtual void InitLocalGame();
	void CreateLocalClient(bool _bSplitScreen);
	void DestroyClients();
	void Disconnect(bool _bDestroyNetwork);
	void Connect(int _NetDevice, CStr _Address);
	void ChangeWorld(CStr _WorldName, int _Flags);

	// ---- The frame (WGameContext_Frame.cpp) -----------------------------------------
	virtual void RenderClient(CRenderContext* _pRC, CRC_Viewport* _pViewVP, CWorld_ClientCore* _pClient, int _Flags);
	virtual void RenderAllClients(CRenderContext* _pRC, CRC_Viewport* _pScreenVP, CRC_Viewport* _pViewVP, int _Flags);
	virtual void Render_SplitScreenOverlay(CRenderContext* _pRC, bool _bWidthSplit, bool _bHeightSplit)
	{
		(void)_pRC; (void)_bWidthSplit; (void)_bHeightSplit;
	}
	virtual void Render_FPS(CRenderContext* _pRC, CRC_Util2D* _pUtil, const CClipRect& _Clip, fp32 _FPS,
		fp32 _AverageFPS, CStr _Text);
	virtual bool GetShowStat() { return m_bShowStat; }
	virtual void Render_Loading(CRenderContext* _pRC, CRC_Util2D* _pUtil) { (void)_pRC; (void)_pUtil; }
	virtual void Render_Corrupt(CRenderContext* _pRC, CRC_Viewport* _pScreenVP, CRC_Viewport* _pViewVP, int _Flags)
	{
		(void)_pRC; (void)_pScreenVP; (void)_pViewVP; (void)_Flags;
	}
	virtual void Render_Screen(CRenderContext* _pRC, int _Flags);
	virtual void Render(CRenderContext* _pRC, CRC_Viewport* _pScreenVP, CRC_Viewport* _pViewVP, int _Flags);
	virtual void Refresh();
	// The demo playback of a refresh without a server (flag 0x08): the ticks of this
	// frame, the next demo of the list, the menu after the last (WGameContext_Demo.cpp).
	virtual void Demo_Refresh();
	// The frame of a capture at the end of a drawn frame.
	virtual void Demo_Capture(CRenderContext* _pRC);

	// ---- Demos and captures (WGameContext_Demo.cpp) -----------------------------------
	void Demo_Register(CParser& _Parser);
	// Starts playing one demo file with a client of its own; a file that cannot be read
	// throws, with no client left and nothing playing.
	virtual void PlayDemo(CStr _FileName, bool _bTimeDemo);
	// "demo"/"play" and "timedemo": the ";"-separated list, the first played at once;
	// false when nothing plays.
	bool Con_Demo(const CStr& _List);
	bool Con_TimeDemo(const CStr& _List);
	// "record" and "stop" through the first client.
	void Demo_Record(const CStr& _Name);
	void Demo_StopRecording();
	// Turns the playing demo into a time demo at _FramesPerSecond into a video file; a
	// relative name lies below the working folder. False, with a console line, outside
	// playback, for a rate below 1 and when the video cannot be made.
	bool Capture(CStr _FileName, int _FramesPerSecond);
	// "Demos\" before a name without a root, ".XDM" after one without extension, then
	// resolved against the world paths.
	CStr Demo_PlaybackName(const CStr& _Name);
	// The same in the "Demos" folder of the newest world path that has one.
	CStr Demo_RecordingName(const CStr& _Name);
	void Con_CaptureMap(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_Record(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_Stop(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_DemoArgs(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_TimeDemoArgs(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_TimeDemoSnip(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_Capture(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_CaptureDemo(const CScriptArgs& _Args, NumStrValue& _Ret);

	// ---- Console-driven operations --------------------------------------------------
	virtual void Command_Map(CStr _WorldName);
	virtual void Command_Disconnect();
	virtual void Command_Connect(CStr _Address);
	virtual void Command_SetGame(CStr _WorldPaths, CStr _GameName);
	virtual void Command_LoadGame(CStr _SaveName);
	virtual void Command_LoadGameData(CStr _SaveName, TList_Vector<uint8> _lData);
	virtual void Command_FreeResources();
	virtual void Command_DeferredScript(CStr _Line);
	virtual void Command_ChangeMap(CStr _WorldName, CStr _Flags);

	// ---- The simulation clock and keys (WGameContext_Frame.cpp) ----------------------
	void Simulate();
	void Simulate_Pause();
	void Simulate_Resume();
	void ResetFrameTimers();
	static void ApplyViewBorder(CSystem* _pSystem, CRC_Viewport& _VP, int _Mode);
	void ApplyViewBorder(CRC_Viewport& _VP, int _Mode) { ApplyViewBorder(m_pSystem, _VP, _Mode); }
	bool OnScanKey(const CScanKey& _Key);
	// The events target _iTarget (-1 the front end, else a client's index) gets for
	// the key: at most two, written to _pOut; their number.
	static int TranslateScanKey(const CScanKey& _Key, int _iTarget, CScanKey* _pOut);
	// The critically damped step in 8.8 fixed point: position, target and velocity
	// with the damping _k (256 is the smoothing of the server cost: the position moves
	// a quarter of the way to the target). The float form is the same step unrounded.
	static void SmoothStep(int32& _Pos, int32 _Target, int32& _Velocity, int32 _k);
	static void SmoothStep(fp32& _Pos, fp32 _Target, fp32& _Velocity, fp32 _k);
	// The processor clock in cycles and its rate (the frozen test clock freezes it).
	static int64 Clock();
	static fp64 ClockSeconds();

	// ---- Console handlers (WGameContext_Cmd.cpp) -------------------------------------
	void Con_FadeDown(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_FadeUp(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_WEnable(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_WSwitch(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_SplitScreen(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_SplitAxis(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_AddLocalClient(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_Pause(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_WDump(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_Map(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_ChangeMap(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_Connect(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_Disconnect(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_List(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_Dir(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_SaveGame(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_LoadGame(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_SetGameClass(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_SetGameKey(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_SetGame(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_FreeResources(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_DeleteCache(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_ShowBootScreen(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_DeferredScript(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_SetWideScreen(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_SimulateFractional(const CScriptArgs& _Args, NumStrValue& _Ret);
	void Con_TimeLeap(const CScriptArgs& _Args, NumStrValue& _Ret);
	// Deletes what the cache folder holds; refuses a folder whose deletion could reach
	// beyond the cache (empty, the root, a ".." step, the home folder or above it, a
	// link). True when the folder was emptied.
	static bool DeleteCacheFolder(const CStr& _CachePath);

	// Runs a console line on "SYSTEM.CONSOLE" (nothing without one).
	static void ConExecute(const CStr& _Line);

protected:
	void Demo_FillList(const CStr& _List);
	bool Demo_StartList(bool _bTimeDemo);
	// The network object by the environment's class name, created when none exists;
	// false when it cannot be made.
	bool CreateNetwork();
	// The end of a running time leap: the server's leap flag, the resume and the sound.
	void EndTimeLeap();
	// The first client's world model, or null.
	class CXR_Model* GetFirstClientWorldModel();
	// The fade colour of this frame.
	void UpdateFade();
	// The GameClass of the game registry ("QuorvelGame" without one).
	CStr GetGameClass();
};

typedef TPtr<CGameContext> spCGameContext;

#endif
