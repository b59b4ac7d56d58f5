// CWorld_ClientCore: the engine's world client. It keeps client copies of the server's
// objects and 512 client-execute objects of its own, receives the world protocol from
// a server (over a network connection or the local queues of a server in the same
// process), assembles game frames in a ring of four and unpacks them in step with
// their arrival, runs one client tick per server tick a frame covers, and sends the
// player's control commands and client variables back.
//
// Everything a server sends is outside data: every read is bounded by the bytes
// received, a bad message throws CCException, and Refresh ends that connection with a
// logged reason instead of letting the exception escape.
#ifndef WCLIENTCLASS_H
#define WCLIENTCLASS_H

#include "WClient.h"
#include "WClient_DemoStream.h"
#include "WClient_Player.h"
#include "WClient_Transfer.h"
#include "WNetMsg.h"
#include "WObjCore.h"

#include "MDA_Queue.h"
#include "MDataFile.h"
#include "MDA_ThinArray.h"
#include "Raster/MPerfGraph.h"
#include "Raster/MRC_Viewport.h"
#include "XRWallmark.h"
#include "XREngine.h"

#include <string>
#include <vector>

class CConsole;
class CDataFile;
class CWireContainer;
class CRenderContextCapture;
class CXR_Model;
class CXR_Engine;
class CXR_EngineClient;
class CXR_WallmarkInterface;
class CXR_WallmarkDesc;
class CRC_Util2D;
class CRC_Font;
class CSoundContext;
class CSC_SFXDesc;
class CScanKey;

// ---------------------------------------------------------------------------------
// CWO_IndexPool: a set of 16-bit object indices 0..n-1 with a member list (newest
// first). Inserting a member moves it to the head.
// ---------------------------------------------------------------------------------
class CWO_IndexPool : public CReferenceCount
{
	enum
	{
		STATE_FREE = 0,
		STATE_MEMBER = 2,
	};
	struct CEntry
	{
		uint16 m_State = STATE_FREE;
		int32 m_iPrev = -1;
		int32 m_iNext = -1;
	};
	std::vector<CEntry> m_lEntries;
	int32 m_iHead = -1;
	int32 m_nMembers = 0;
	bool m_bCreated = false;

	CEntry& Entry(int _Index, const char* _pFunc);

public:
	// Sizes the pool for indices 0.._n-1, all free.
	void Create(int _n);
	// "ID out of range. (%d/%d)" outside 0..n-1, "Not initialized." before Create.
	void Insert(int _Index);
	void Remove(int _Index);
	bool IsMember(int _Index) const;
	int GetNumMembers() const { return m_nMembers; }
	// The members from the head into _piRet; "Out of enumeration-space. (1) (%d/%d)"
	// when they do not fit _MaxRet.
	int EnumAll(uint16* _piRet, int _MaxRet) const;
};
typedef TPtr<CWO_IndexPool> spCWO_IndexPool;

// ---------------------------------------------------------------------------------
// CWC_ObjectPerfGraph: the per-object timing graphs of a primary client.
// ---------------------------------------------------------------------------------
class CWC_ObjectPerfGraph
{
public:
	TPtr<CPerfGraph> m_spGraph[2];
	int32 m_LastFrame = 0;
	fp64 m_LastTime = 0.0;
	int32 m_Reserved[2] = {0, 0};

	// Two graphs of 32 samples from 0 to 0.001, 16 x 16 pixels, 2 series each;
	// "Could not create perf-graphs." when one cannot be made.
	void Create();
};

// ---------------------------------------------------------------------------------
// CWorld_ClientCore
// ---------------------------------------------------------------------------------
class CWorld_ClientCore : public CWorld_Client, public CXR_EngineClient
{
	MRTC_DECLARE;

public:
	enum
	{
		NUM_CLIENTEXECUTE = 512,
		NUM_PERFGRAPHS = 8,
		NUM_FRAMES = 4,
		MAX_SIMULATE_OBJECTS = 4096,

		NETFLAGS_CLIENTVARS = 1,   // client variables must be sent
		NETFLAGS_FRAMECONSUMED = 2, // a frame was unpacked in this refresh

		CLIENTFLAGS_VIEWCLIP = 0x1000,
		CLIENTFLAGS_SHOWWORLD = 0x4000000, // the player's object is drawn with the world even when hidden

		// The debug flags of the frame.
		CLIENT_DEBUG_NO2D = 0x2,
		CLIENT_DEBUG_OBJECTCOUNT = 0x10,
		CLIENT_DEBUG_ENUMTIME = 0x20,
		CLIENT_DEBUG_FRAMETIMING = 0x40,

		MAX_RENDER_OBJECTS = 4096,
		OBJSYSMSG_GETCAMERA = 0x20,
		OBJSYSMSG_GETVIEWPORT = 0x24,
		OBJMSG_GETREVERB = 0x29A,
		SYSMSG_PICMIPCHANGED = 5,

		PRECACHE_LAST_PHASE = 8,
	};

	// Message types of the world protocol.
	enum
	{
		WNET_VOID = 0,
		WNET_CONTROLS = 1,
		WNET_PLAYERINFO = 2,
		WNET_DELTAFRAME = 3,
		WNET_STATUSBARINFO = 4,
		WNET_SOUND = 5,
		WNET_OBJECTSOUND = 6,
		WNET_LARGESIZE = 8,
		WNET_WORLD = 16,
		WNET_FILEREQUEST = 17,
		WNET_FILEFRAGMENT = 18,
		WNET_COMMAND = 19,
		WNET_RESOURCEID = 20,
		WNET_ENTERGAME = 21,
		WNET_DELTAREGISTRY = 22,
		WNET_CLIENTVAR = 23,
		WNET_OBJECTNETMSG = 24,
		WNET_CLASSNETMSG = 25,
		WNET_SAY = 26,
		WNET_PRECACHEDONE = 27,
		WNET_PRECACHE = 28,
		WNET_PAUSE = 29,
		WNET_SERVERFRAMEFRACTION = 30,

		WORLDNAME_MAXLEN = 32,
	};

	// --- Identity ---
	int32 m_Mode;
	int32 m_State;
	int32 m_iOwnerClient;   // "CWS" of the description, kept by the owner
	int32 m_iLastResource;
	int32 m_PlayerNr;
	CWorld_Client* m_pClientRef; // not owned
	CStr m_CmdPrefix;
	CStr m_CtrlPrefix;

	// --- Registries ---
	spCRegistry m_spGameReg;
	spCRegistry m_spUserReg;
	spCRegistry m_spNetReg;
	CRegistry* m_pEnv; // the system's; not owned

	// --- World ---
	spCWorldData m_spWData;
	spCMapData m_spClientMapData; // the client's own look-ups
	int32 m_iWorldModel;
	CXR_Model* m_pWorldModel; // the map data's
	CXR_SceneGraphInterface* m_pSceneGraph; // the world model's
	CXR_Model* m_pPhysPrimModel;
	CStr m_WorldName;
	int32 m_MaxRecurse;

	// --- Objects ---
	std::vector<spCWObject_Client> m_lspObjects;
	std::vector<TPtr<CWObject_ClientExecute>> m_lspClientExecute;
	TPtr<CIDHeap> m_spClientObjectHeap;
	int32 m_nClientCopies;
	spCWO_IndexPool m_spViewClipPool;
	spCWO_IndexPool m_spSoundPool;

	// --- Player ---
	spCWC_Player m_spPlayer;
	int32 m_iPlayerObj;
	int32 m_iGameObj;

	// --- Network ---
	TPtr<CNetwork> m_spNetwork;
	int32 m_hConnection; // -1: a local client served by queues
	bool m_bConnectionLost;
	CStr m_ConnectionLostReason;
	CNetMsgPack m_OutPack;
	CNetMsgPack m_InPack;
	CNetMsgPack m_LocalOutPack; // the pack Local_GetOutMsg handed out last
	TPtr<TQueue<CNetMsgPack>> m_spLocalInQueue;
	TPtr<TQueue<CNetMsgPack>> m_spLocalOutQueue;
	std::vector<spCWObjectUpdateBuffer> m_lspFrames;
	std::vector<fp64> m_lFrameTimes;
	int32 m_iFrameWrite;
	int32 m_iFrameRead;
	CWObjectUpdateBuffer m_RegFrame;
	fp64 m_FrameClock;
	fp64 m_LastUnpackTime;
	fp32 m_TickLength;
	fp32 m_FrameFrac;
	fp32 m_ServerFrameFrac;
	int32 m_NetFlags;
	int32 m_GameTick;
	fp32 m_TimeScale;
	fp64 m_LastCmdTime;
	int32 m_LastCmdID;
	CStr m_RConPassword;
	int32 m_nBytesTick;
	int32 m_nBytesSecond;
	int32 m_nBytesLastSecond;
	fp32 m_nBytesLastSecondPerTick;
	fp64 m_SecondStart;
	// Console commands a server may run on this client ("echo" and those a game
	// client adds); every other "Command" line is refused.
	std::vector<std::string> m_lServerCommands;

	// --- Demo (WClient_Demo.cpp) ---
	int32 m_DemoState;              // 0 none, 1 recording, 2 playback
	TPtr<CDataFile> m_spDemoFile;   // the recording being written; null otherwise
	CStr m_DemoFileName;
	int32 m_nDemoMessages;          // messages recorded so far
	spCDemoMsgStream m_spDemoStream; // the messages of the demo being played

	// --- Rendering, debugging and statistics ---
	CMat4Dfp32 m_LastCamera;
	CRC_Viewport m_LastViewport;
	TPtr<CRenderContextCapture> m_spCapture;
	TPtr<CWireContainer> m_spWireContainer;
	std::vector<TPtr<CPerfGraph>> m_lspPerfGraphs;
	std::vector<CWC_ObjectPerfGraph> m_lObjectPerfGraphs;
	int32 m_PerfGraphFrame;
	int32 m_bShowMsg;
	int32 m_bNetLoad;
	int32 m_bPerfGraph;
	int32 m_PhysRenderMask;
	fp32 m_RenderTime;
	fp32 m_MouseSpeedX;
	fp32 m_MouseSpeedY;
	int32 m_nStatTicks;
	fp64 m_StatExecuteTime;
	int32 m_nStatRenders;          // frames drawn past the loading screens
	fp64 m_StatRenderTotal;        // seconds those frames took
	int32 m_ShowObjPhys;           // the "showobjphys" value
	int32 m_ShowGraphs;            // the "showgraphs" value
	bool m_bCmdTimeSet;            // a control command was timed already
	bool m_bInConsole; // added itself to the console at creation

	// --- Frame rendering (WClient_Render.cpp) ---
	CRenderContext* m_pRender;     // the render context of the frame being drawn, null outside Render
	TPtr<CXR_Engine> m_spEngine;   // made on first use
	TPtr<CRC_Util2D> m_spUtil2D;
	CRC_Viewport m_3DViewport;     // the render context's viewport at the start of the frame
	fp64 m_FrameRenderTime;        // game time + 0.05 x frame fraction
	fp64 m_EngineRenderTime;       // the copy the engine's time hook reads and moves
	fp64 m_LastRenderCall;         // when Render last ran (graph 1)
	int32 m_DebugFlags;            // CLIENT_DEBUG_*
	std::vector<uint16> m_liRenderObj; // the objects of one view pass
	int32 m_nRenderObj;
	fp64 m_StatRenderTime;         // seconds spent in view enumeration
	CXR_WallmarkInterface* m_pWallmarkInterface; // the world model's, or null
	int32 m_iWallmarkContext;      // -1 when none

	// --- Precache (WClient_Precache.cpp) ---
	int32 m_PrecachePhase;         // 0 none, 1 .. 7 running, 8 finishing
	int32 m_PrecacheItem;
	int32 m_PrecacheDone;
	int32 m_PrecacheToDo;
	int32 m_PrecacheResource;
	bool m_bPrecachePause2Lifted;  // the world data's pause reason 2 was set and has been lifted

	// --- Sound (WClient_Sound.cpp) ---
	// One ambient voice of a sound-volume object.
	class CDirectionalSound
	{
	public:
		uint8 m_Flags = 0;   // bit 0: not refreshed in this update
		uint8 m_iSlot = 0;   // ambient slot 0 .. 3
		int32 m_iObject = 0;
		int32 m_hVoice = -1;
	};
	// What plays for one object's two sound slots.
	class CObjectSound
	{
	public:
		int16 m_iPlaying[2] = {0, 0};
		int32 m_hVoice[2] = {-1, -1};
	};
	TPtr<CSoundContext> m_spSoundContext;
	int32 m_liChannels[4];
	fp32 m_lChannelVolume[3];      // a, b, c
	fp32 m_MasterVolume;
	bool m_bListenerPlaced;
	std::vector<CDirectionalSound> m_lDirectionalSounds;
	std::vector<CObjectSound> m_lObjectSounds; // by object index
	std::vector<uint16> m_liSoundObj;

	CWorld_ClientCore();
	~CWorld_ClientCore();

	// --- CWorld_PhysState ---
	int GetGameTick() override { return m_GameTick; }
	fp32 GetGameTime() override { return fp32(m_GameTick) * 0.05f; }
	bool IsServer() override { return false; }
	bool IsClient() override { return true; }
	mint Phys_Message_SendToObject(const CWObject_Message& _Msg, int _iObj) override;
	bool Phys_Message_PostToObject(const CWObject_Message&, int) override { return false; }
	void Phys_Message_DeliverPosted() override {}
	int Object_GetNumObjects() override { return int(m_lspObjects.size()) + int(m_lspClientExecute.size()); }
	CWObject_CoreData* Object_GetCD(int _iObj) override { return ClientObject_Get(_iObj); }
	int Object_FindGameControl() override { return m_iGameObj; }
	// The physics operations over the client's own tables (WClient_Phys.cpp): objects
	// are looked up with Object_GetCD, so prediction copies collide with what the
	// client shows; candidates come from the selection or the space enumeration (a
	// light client has none, so it finds no objects). Matrices given to the placing and
	// moving operations are local to the object's parent; a missing object throws
	// "NULL Object.".
	bool Phys_IntersectWorld_NoPCS(int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
		const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo) override;
	bool Phys_IntersectWorld_PCS(CPotColSet* _pPCS, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
		const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo, int _NotifyFlags, int _iNotifySel1,
		int _iNotifySel2) override;
	void Selection_GetArray(CPotColSet* _pPCS, int _iSel, const CWO_PhysicsState& _State, int _iObj,
		const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest) override;
	void GetMovementBounds(fp32* _pBox6, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest) override;
	bool Phys_SetPosition(int _iSel, int _iObj, const CMat4Dfp32& _Pos, CCollisionInfo* _pInfo) override;
	bool Phys_MovePosition_NoPCS(int _iSel, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest,
		CCollisionInfo* _pInfo) override;
	bool Phys_MovePosition_PCS(CPotColSet* _pPCS, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest,
		CCollisionInfo* _pInfo) override;
	CRenderContext* World_GetModelContext() override;
	CWireContainer* World_GetWireContainer() override { return m_spWireContainer.Get(); }
	bool Debug_IsEnabled(int32 _Flags) override { return (m_PhysRenderMask & _Flags) != 0; }

	// --- Creation and identity ---
	void Create(int _Mode, CRegistry* _pGameReg, spCWorldData _spWData, spCMapData _spMapData,
		CWorld_Client* _pClientRef, int _PlayerNr) override;
	int GetMode() override { return m_Mode; }
	int GetState() override { return m_State; }
	virtual int Demo_GetState() { return m_DemoState; }
	// The number of views the client draws: 1, one full-size view.
	virtual int GetViewMode() { return 1; }
	CStr GetDesc() override;
	// Whether the client takes the player's input now: always.
	virtual bool Client_IsInputTarget() { return true; }
	virtual fp64 GetLastUnpackTime() { return m_LastUnpackTime; }
	virtual fp64 GetLastCmdTime() { return m_LastCmdTime; }
	virtual int Game_QueryPause();
	virtual CPerfGraph* PerfGraph_Get(int _iGraph);
	virtual void PerfGraph_Plot(int _iGraph, fp32 _Value, CPixel32 _Color);
	// Seconds of the system clock; the frame scheduler's clock.
	virtual fp64 GetTime();
	virtual fp32 GetTimeScale() { return m_TimeScale; }
	virtual fp32 GetTickRealTime() { return 0.05f / m_TimeScale; }
	virtual fp32 GetFrameFraction();
	fp32 GetRenderTime() override { return m_RenderTime; }
	virtual fp32 GetTickLength() { return m_TickLength; }
	virtual CWC_Player* Player_GetLocal() { return m_spPlayer.Get(); }
	int Player_GetLocalObject() override { return m_iPlayerObj; }
	virtual int Game_GetObject() { return m_iGameObj; }
	void OnRegistryChange() override;
	int OnMessage(const CSS_Msg& _Msg) override;

	// --- Registries ---
	virtual int Registry_GetNumChildren();
	virtual CRegistry* Registry_GetChild(int _iChild);
	CRegistry* Registry_GetRoot() override;
	CRegistry* GetUserRegistry() override { return m_spUserReg.Get(); }
	virtual CRegistry* GetGameRegistry() { return m_spGameReg.Get(); }
	virtual CRegistry* GetEnvironment() { return m_pEnv; }

	// --- Client objects ---
	virtual bool Object_IsClientExecute(int _iObj) { return _iObj >= m_nClientCopies; }
	virtual int Object_GetNumCopies() { return m_nClientCopies; }
	CWObject_Client* Object_Get(int _iObj) override { return ClientObject_Get(_iObj); }
	CWObject_Client* ClientObject_Get(int _iObj) override;
	virtual CWObject_Client* ClientObject_GetExecute(int _iObj);
	virtual int ClientObject_CreateAt(const char* _pClassName, const CVec3Dfp32& _Pos);
	int ClientObject_Create(const char* _pClassName, const CMat4Dfp32& _Pos) override;
	void ClientObject_Destroy(int _iObj) override;
	virtual bool ClientObject_SetPosition(int _iObj, const CVec3Dfp32& _Pos);
	virtual bool ClientObject_SetMatrix(int _iObj, const CMat4Dfp32& _Pos);
	virtual bool ClientObject_SetWorldMatrix(int _iObj, const CMat4Dfp32& _Pos);
	// Not supported by the client: "Not implemented.".
	virtual void Object_SetBox(int _iObj, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max);
	virtual bool ClientObject_ApplyVelocity(int _iObj);
	mint ClientMessage_SendToObject(const CWObject_Message& _Msg, int _iObj) override;
	virtual void Object_SetActiveClientCopy(int _iObj, int _iCopy);
	virtual void ClientObject_Link(int _iObj);
	virtual void ClientObject_Unlink(int _iObj);

	// --- Frame rendering (WClient_Render.cpp) ---
	// Draws one frame into _pRC (nothing when it is null): the loading screens while the
	// client is not ready, a precache runs or _bLoading is set (then up to 0.1 s of
	// precaching when _bLoading is clear), otherwise the 2-D hooks around the world view.
	// _DemoFrac is the frame fraction used while a demo plays back.
	virtual void Render(CRenderContext* _pRC, int _Unused, const CRC_Viewport& _2DViewport, fp32 _DemoFrac,
		bool _bLoading);
	// The world view through the engine; any exception becomes "Exception during
	// world-rendering.".
	virtual void Render_World(CRenderContext* _pRC, const CMat4Dfp32& _Camera, fp32 _Frac);
	virtual void Render_GetCamera(CMat4Dfp32& _Camera);
	virtual void Render_SetViewport();
	virtual int Render_GetViewport(CRC_Viewport& _VP);
	virtual const CMat4Dfp32& Render_GetLastCamera() { return m_LastCamera; }
	virtual const CRC_Viewport& Render_GetLastViewport() { return m_LastViewport; }
	// The engine, created on first use; "Invalid operation on client mirror." on a mirror.
	virtual CXR_Engine* Render_GetEngine();
	// _Out between _From and _To at fraction _x: the from matrix when the two are more
	// than 256 units apart or equal; positions follow up to 2.5, rotations up to 1.5.
	static void Interpolate2(const CMat4Dfp32& _From, const CMat4Dfp32& _To, CMat4Dfp32& _Out, fp32 _x);
	// The same without the distance test, both clamped to 0 .. 1.5.
	static void Interpolate(const CMat4Dfp32& _From, const CMat4Dfp32& _To, CMat4Dfp32& _Out, fp32 _x);
	virtual void Render_ObjectPerfGraphs(CRenderContext* _pRC, const CMat4Dfp32& _Camera);
	virtual void Render_Precache();
	virtual void Render_ChangeLevel();
	// One line of a loading screen at (_x, _y) of the 640 x 480 screen, in the font
	// "MINIFONT2" (nothing without it).
	virtual void Render_LoadingText(int _x, int _y, const CStr& _Text);
	// Game hooks; the engine's do nothing.
	virtual void Render_PreWorld(const CRC_Viewport& _VP) { (void)_VP; }
	virtual void Render_PostWorld(const CRC_Viewport& _VP) { (void)_VP; }
	virtual void Render_Overlay(const CRC_Viewport& _VP) { (void)_VP; }
	virtual bool Render_IsWorldHidden() { return false; }
	virtual int Render_GetWorldGlobalVar5() { return 0; }
	// CXR_EngineClient: the objects of one view pass; any exception of a handler
	// becomes "Exception during view-enumeration.".
	void EngineClient_EnumerateView(CXR_Engine* _pEngine, int _iView, int _Pass) override;
	// The time hook: a render time less than 5 ms old is moved up to now.
	void EngineClient_RefreshView(CXR_Engine* _pEngine, int _iView) override;
	fp64 Render_GetEngineTime() const { return m_EngineRenderTime; }
	int Render_GetDebugFlags() const { return m_DebugFlags; }
	void Render_SetDebugFlags(int _Flags) { m_DebugFlags = _Flags; }
	// Wall marks through the world model's interface; nothing without one.
	virtual void Wallmark_Create(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Pos, fp32 _Tolerance, int _Flags,
		int _Reserved);
	virtual void Wallmark_CreateTemp(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Pos, fp32 _Tolerance,
		int _Flags, int _Reserved);
	// A mark of the named surface of "SYSTEM.SURFACECONTEXT" and edge _Size, when the
	// engine's wall marks are on.
	virtual void Wallmark_CreateFromSurface(const CMat4Dfp32& _Pos, fp32 _Size, fp32 _Tolerance,
		const char* _pSurface, int _Flags);

	// --- Precache (WClient_Precache.cpp) ---
	// Starts a precache at phase 1; errors abandon it (phase 0) and count as corrupt
	// data.
	virtual void Precache_Init();
	// Runs steps until the phase is 0 or _Budget seconds are used.
	virtual void Precache_Perform(fp64 _Budget);
	virtual int Precache_GetPhase() { return m_PrecachePhase; }
	virtual fp32 Precache_GetProgress();
	virtual CStr Precache_GetPhaseName();
	int Precache_GetItem() const { return m_PrecacheItem; }
	// The texture memory report of the marked textures into _FileName, and one line of
	// the picmip summary appended to "_Textures_Log.txt" in its folder.
	virtual void Precache_WriteTextureReport(const CStr& _FileName, bool _bAppend);

	// --- Sound (WClient_Sound.cpp) ---
	virtual void Sound_SetSoundContext(CSoundContext* _pSC);
	// The sound description of a map-data resource, or null.
	virtual CSC_SFXDesc* Sound_GetDesc(int _iSound);
	CSoundContext* Sound_GetSoundContext() { return m_spSoundContext.Get(); }
	virtual void Sound_SetVolumes(fp32 _a, fp32 _b, fp32 _c);
	virtual void Sound_SetMasterVolume(fp32 _m);
	virtual void Sound_ApplyVolumes();
	virtual void Sound_PauseChannels(bool _bPause);
	virtual bool Sound_IsReady();
	virtual void Sound_Play2D(int _iChannel, int _iSound, fp32 _Volume, int _Param);
	// Kind 1 plays without position, kind 2 along the segment _Pos .. _Pos + _Dir at the
	// point nearest the listener, any other at _Pos. Answers the start's result (-1
	// when nothing was played).
	virtual int Sound_PlayAt(int _iChannel, const CVec3Dfp32& _Pos, int _iSound, int _Kind, int _Material,
		fp32 _Volume, const CVec3Dfp32& _Dir);
	// A game hook; the engine does nothing.
	virtual void Sound_Hook(int, int, int, fp32, const CVec3Dfp32&) {}
	virtual int Sound_UpdateObject(int _iObj);
	virtual void Sound_StopObject(int _iObj);
	virtual void Sound_StopAllObjects();
	virtual void Sound_UpdateVolumes();
	int Sound_GetChannel(int _i) const { return m_liChannels[_i]; }
	int Sound_GetNumDirectional() const { return int(m_lDirectionalSounds.size()); }

	// --- Console commands and statistics (WClient_Cmd.cpp) ---
	// The client's part of a class resource's statistics record, after the server's
	// 16 bytes: seconds and calls of its objects' client refreshes and renders.
	struct CWC_ClassStatistics
	{
		fp32 m_ExecuteTime = 0.0f;
		int32 m_nExecutes = 0;
		fp32 m_RenderTime = 0.0f;
		int32 m_nRenders = 0;
	};
	enum
	{
		CLASSSTATS_OFFSET = 16,
	};
	// Registers the prefixed commands, then "cl_clearstats" and "cl_dumpstats".
	void Register(CParser& _Parser) override;
	// Milliseconds since the previous control command, time-scaled: 0 at the first,
	// at most 250; fractions carry over to the next command.
	virtual int Cmd_GetDuration();
	// Refused (false) while paused, else AddCmd.
	virtual bool Cmd_Add(const CCmd& _Cmd);
	// Queues the command; a size of 33 or more throws "Invalid CCmd size. ...". A full
	// queue is emptied and the command dropped (false).
	virtual bool AddCmd(const CCmd& _Cmd);
	virtual bool Cmd_1(int _Code);
	virtual bool Cmd_2(int _Code, int _p1);
	virtual bool Cmd_3(int _Code, int _p1, int _p2);
	virtual bool Cmd_4(int _Code, int _p1, int _p2, int _p3);
	virtual bool Cmd_Forced1(int _Code);
	virtual bool Cmd_Forced2(int _Code, int _p1);
	virtual bool Cmd_Forced3(int _Code, int _p1, int _p2);
	virtual bool Cmd_Forced4(int _Code, int _p1, int _p2, int _p3);
	virtual void Con_NetLoad(int _v);
	virtual void Con_NetShowMsg(int _v);
	// "Client is not using the network." without a connection, "Invalid rate." outside
	// 500 .. 999999.
	virtual void Con_NetRate(int _Rate);
	virtual void Con_NoDraw(int _v);
	virtual void Con_Say(const CStr& _Text);
	virtual void Con_SayTeam(const CStr& _Text);
	virtual void Con_ShowObjPhys(int _v);
	virtual void Con_ShowGraphs(int _v);
	virtual void Con_PerfGraph(int _v);
	virtual void Con_PhysRender(int _v);
	// Only during demo playback; a scale not above 0 is refused.
	virtual void Con_TimeScale(fp32 _Scale);
	virtual void Con_RconPassword(const CStr& _Password);
	virtual void Con_Rcon(const CStr& _Command);
	virtual void Con_AddVBSkip(int _n);
	virtual void Con_Set(const CStr& _Name, const CStr& _Value);
	// Opens the server's game menu; a name with a quote or a control character is
	// refused with a console line.
	virtual void Con_OpenGameMenu();
	virtual void Con_Name(const CStr& _Name);
	virtual void Con_Team(const CStr& _Team);
	virtual void Con_ClearStats();
	// The CLIENT STATISTICS lines to the log (none before a tick or render), then
	// clears the statistics.
	virtual void Con_DumpStats();
	// The lines Con_DumpStats writes.
	void Statistics_WriteDump(TList_Vector<CStr>& _lLines);
	// Adds one call of _Seconds to the class resource's client statistics.
	void Statistics_AddClass(int _iClass, fp64 _Seconds, bool _bRender);
	CWC_ClassStatistics* Statistics_GetClass(int _iClass);
	void Dump(int _Flags) override;
	int Statistics_GetRenders() const { return m_nStatRenders; }

	// Console entry points (their arguments to the operations above).
	void Con_Cmd1(const CScriptArgs& _A, NumStrValue& _R);
	void Con_Cmd2(const CScriptArgs& _A, NumStrValue& _R);
	void Con_Cmd3(const CScriptArgs& _A, NumStrValue& _R);
	void Con_Cmd4(const CScriptArgs& _A, NumStrValue& _R);
	void Con_CmdForced1(const CScriptArgs& _A, NumStrValue& _R);
	void Con_CmdForced2(const CScriptArgs& _A, NumStrValue& _R);
	void Con_CmdForced3(const CScriptArgs& _A, NumStrValue& _R);
	void Con_CmdForced4(const CScriptArgs& _A, NumStrValue& _R);
	void Con_SayArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_SayTeamArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_NameArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_TeamArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_NetLoadArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_NetShowMsgArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_NetRateArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_NoDrawArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_ShowObjPhysArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_ShowGraphsArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_PerfGraphArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_PhysRenderArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_TimeScaleArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_OpenGameMenuArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_RconPasswordArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_RconArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_AddVBSkipArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_SetArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_ClearStatsArgs(const CScriptArgs& _A, NumStrValue& _R);
	void Con_DumpStatsArgs(const CScriptArgs& _A, NumStrValue& _R);

	// --- Demos (WClient_Demo.cpp) ---
	// Starts recording into _FileName: the client's state now, then every message it
	// receives. "No game is running." before a world was received; a folder that cannot
	// be made only writes "Unable to create path " and the path. A failed start leaves
	// no file and rethrows.
	virtual void Demo_Start(const CStr& _FileName);
	// Ends the recording: "Recording not started." when none runs.
	virtual void Demo_Stop();
	// Opens the demo _FileName for playback and rebuilds the recorded state. The file is
	// outside data: every entry, count and index is checked, and a bad file throws a
	// CCException naming it, with the client left without a world and not playing.
	virtual void Demo_Get(const CStr& _FileName);
	// During playback: feeds recorded messages until one game frame was applied; sets
	// the tick length to 0.05 and answers whether a message was read.
	virtual bool Demo_Refresh();
	virtual void Demo_WriteInitialState(CDataFile* _pDFile);
	virtual void Demo_ReadInitialState(CDataFile* _pDFile);
	virtual void Demo_ReadMsgStream(CDataFile* _pDFile);
	// Appends one message record (time, type, size, data) to the recording; the new
	// message count.
	virtual int Demo_WriteMsg(const CNetMsg& _Msg, fp32 _Time);
	const CStr& Demo_GetFileName() const { return m_DemoFileName; }

	// --- World ---
	void World_Close() override;
	// Every client-copy index 0..n-1 in order without a scene graph; "Not enough
	// enumeration space." (function "World_EnumeratePVS") when they do not fit.
	virtual int World_EnumerateVisible(const CVec3Dfp32& _Pos, uint16* _piRet, int _MaxRet);
	int World_EnumeratePVS(const uint8* _pPVS, uint16* _piRet, int _MaxRet) override;
	virtual void World_SetModel(int _iModel);
	virtual CXR_Model* World_GetModel();
	// nObjects -1 keeps the copies and rebuilds the derived tables.
	virtual void World_Init(int _nObjects, int _nResources, const CStr& _WorldName);
	virtual void World_InitClientExecuteObjects();

	// --- Frame ---
	void Refresh() override;
	void Simulate() override;
	virtual bool ExecuteString(const CStr& _Line);
	virtual bool Client_IsReady();
	void Client_SetPaused(bool _bPaused) override;

	// --- Network ---
	bool Local_OutQueueEmpty() override;
	CNetMsgPack* Local_GetOutMsg() override;
	bool Local_PutInMsg(const CNetMsgPack& _Pack) override;
	virtual void Local_InitQueues();
	void Net_UnpackClientUpdate(CWObjectUpdateBuffer* _pFrame, int _Flags) override;
	void Net_OnRegistryFrame(CWObjectUpdateBuffer* _pFrame) override;
	bool Net_PutMsg(const CNetMsg& _Msg) override;
	bool Net_FlushMessages() override;
	void Net_OnMessage(const CNetMsg& _Msg) override;
	bool Net_SendClientVar(const CStr& _Name, const CStr& _Value) override;
	void Net_SetConnection(CNetwork* _pNetwork, int _hConnection) override;
	int Net_GetConnection() override { return m_hConnection; }
	int Net_GetConnectionStatus() override;
	virtual void Net_InitUpdateBuffers();
	virtual void Net_UnpackFrame();
	virtual void Net_UnpackGameFrames();
	// The next received message, or null; a malformed pack throws.
	virtual const CNetMsg* Net_GetMsg();
	virtual void Net_OnMessage_Sound(const CNetMsg& _Msg);
	virtual void Net_OnMessage_ObjectSound(const CNetMsg& _Msg);
	virtual void Net_OnMessage_World(const CNetMsg& _Msg);
	virtual void Net_OnMessage_ResourceID(const CNetMsg& _Msg);
	virtual void Net_OnMessage_Precache(const CNetMsg& _Msg);
	virtual void Net_OnMessage_EnterGame(const CNetMsg& _Msg);
	virtual void Net_OnMessage_DeltaFrame(const CNetMsg& _Msg);
	virtual void Net_OnMessage_DeltaRegistry(const CNetMsg& _Msg);
	virtual void Net_OnMessage_Command(const CNetMsg& _Msg);
	virtual void Net_OnMessage_ObjectNetMsg(const CNetMsg& _Msg);
	virtual void Net_OnMessage_ClassNetMsg(const CNetMsg& _Msg);
	virtual void Net_OnMessage_Pause(const CNetMsg& _Msg);
	virtual void Net_OnMessage_ServerFrameFraction(const CNetMsg& _Msg);
	// True when the type was handled; a game client adds its own types.
	virtual bool Net_ProcessMessage(const CNetMsg& _Msg);
	// The key hook of the game's client: true when the key was used. The engine's
	// client takes no key.
	virtual bool Client_OnScanKey(const CScanKey& _Key) { (void)_Key; return false; }
	virtual void Net_SendNullCmd();
	virtual void Net_SendClientVars();
	virtual void Net_SendControls();
	// Lets a server run the console command _Name on this client.
	virtual void Net_AddServerCommand(const CStr& _Name);
	// Whether a console line from a server is one allowed call with literal arguments.
	bool Net_IsServerCommandAllowed(const CStr& _Line) const;
	// The same during demo playback, where "echo" is the only command allowed.
	bool Net_IsDemoCommandAllowed(const CStr& _Line) const;
	// Whether _Line is one call of a command of _lAllowed with literal arguments.
	static bool IsCommandAllowed(const CStr& _Line, const std::vector<std::string>& _lAllowed);
	// Ends the connection after a server sent something that cannot be taken: logs the
	// reason, drops what is still queued and reports the connection as gone.
	virtual void Net_DropConnection(const CStr& _Reason);

	// "Void" ... [ServerFrameFraction] by type; "Unknown" for unnamed types.
	static const char* Net_GetMsgTypeName(int _Type);
	// Whether a world or resource name a server sent may steer the client's files: no
	// ".." step, no leading separator, no drive.
	static bool Net_IsSafeName(const char* _pName);

protected:
	// The voice of a description on a channel: pitch and volume with their random
	// parts; -1 without a wave.
	int Sound_CreateVoice3D(CSC_SFXDesc* _pDesc, int _iWave, int _iChannel, const CVec3Dfp32& _Pos, fp32 _Volume);
	CObjectSound* Sound_GetObjectState(int _iObj);
	// One precache step of the current phase; true when the phase is finished.
	bool Precache_Step();
	void Precache_Abandon(const CCException& _Ex, const char* _pWhere);
	// The loading branch of Render.
	void Render_Loading(CRenderContext* _pRC, const CRC_Viewport& _2DViewport, bool _bLoading);
	// The font "MINIFONT2" of the client's own map data, or null.
	virtual CRC_Font* Render_GetMiniFont();
	void Render_2DPass(CRenderContext* _pRC, const CRC_Viewport& _2DViewport, bool _bOverlay);
	void Render_PlaceListener();

	void CheckEnumSpace(int _n, int _MaxRet);
	void SendSay(const CStr& _Text, int _Team);
	// Writes a line to the console and the system log.
	void LogLine(const CStr& _Line);
	void LinkAllObjects();
};

typedef TPtr<CWorld_ClientCore> spCWorld_ClientCore;

#endif
