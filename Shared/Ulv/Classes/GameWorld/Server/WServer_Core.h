// CWorld_ServerCore: the engine's world server, the authoritative simulation of one
// world. This header holds the server's records and the class itself:
//
// - CWS_GUIDHash: object index by GUID, 256 buckets on the GUID's low 8 bits.
// - CTargetNameElement and CWS_TargetSearchTree: the name tree that target look-ups
//   descend instead of scanning the object heap.
// - CMsgQueueElement: one posted message and its receiver.
// - CWS_CompiledScript: a compiled script with its instance, for one object.
// - CPlayer: the server's record of one participant (WServer_Player.cpp).
// - CWorld_ServerCore: creation, registries and clocks (WServer_Core.cpp), the object
//   heap, names, messages and selections (WServer_Obj.cpp), players
//   (WServer_Player.cpp), scripts (WServer_Script.cpp) and the physics queries over
//   the object heap (WServer_Phys.cpp).
//
// Main thread only: the game context creates and drives the server and nothing else
// enters it.
#ifndef WSERVER_CORE_H
#define WSERVER_CORE_H

#include "WServer.h"
#include "WServer_Client.h"
#include "Client/WClient_Player.h"

#include "MDA_Hash.h"
#include "MDA_Queue.h"
#include "MDA_ThinArray.h"
#include "MDA_Tree.h"
#include "MDA_Vector.h"
#include "Misc/MScript.h"
#include "Network/MNetwork_Core.h"
#include "Raster/MPerfGraph.h"
#include "Raster/MRC_Capture.h"
#include "WClass.h"
#include "WBlockNav.h"
#include "WMapData.h"
#include "WNavGraph/WNavGraph_PathFinder.h"
#include "XRNavGraph.h"
#include "XRBlockNav.h"

#include <cstring>

class CCmdQueue;
class CConsole;
class CBasicCommands;
class CMathCommands;
class CWorldData;
class CWireContainer;
class CXR_SceneGraphInterface;
class CCFile;

// ---------------------------------------------------------------------------------
// CWS_GUIDHash
// ---------------------------------------------------------------------------------
class CWS_GUIDElement
{
public:
	int32 m_GUID = 0;
};

class CWS_GUIDHash : public THash<int16, CWS_GUIDElement>
{
public:
	enum { NUMBUCKETS = 256 };

	// One entry per object index, all empty.
	void Create(int _nObjects) { THash<int16, CWS_GUIDElement>::Create(_nObjects, NUMBUCKETS, false); }
	// Files index _iObj under _GUID at the head of its bucket (leaving any old entry).
	void Insert(int _iObj, int32 _GUID)
	{
		m_lIDInfo[_iObj].m_Element.m_GUID = _GUID;
		THash<int16, CWS_GUIDElement>::Insert(_iObj, int(uint32(_GUID) & 0xff));
	}
	using THash<int16, CWS_GUIDElement>::Remove;
	// The index filed under _GUID, or 0 when none is.
	int GetIndex(int32 _GUID) const
	{
		if (!m_pHash)
			return 0;
		for (int i = GetBucketHead(int(uint32(_GUID) & 0xff)); i != -1; i = m_pIDInfo[i].m_iNext)
			if (m_pIDInfo[i].m_Element.m_GUID == _GUID)
				return i;
		return 0;
	}
};

// ---------------------------------------------------------------------------------
// The name tree
// ---------------------------------------------------------------------------------
// A copy of an object's name record: at most 15 characters and the object index in
// the low 15 bits of the second word (0x7FFF unset; the top bit is kept).
class CTargetNameElement
{
public:
	enum { MAXNAME = 15, INDEXMASK = 0x7FFF };
	char m_Name[MAXNAME + 1];
	uint16 m_iObject;

	CTargetNameElement() : m_iObject(INDEXMASK) { m_Name[0] = 0; }
	int GetIndex() const { return m_iObject & INDEXMASK; }
};

// Plain byte order of the names, between two records or a record and a key.
class CTargetNameCompare
{
	static int Sign(int _c) { return (_c > 0) - (_c < 0); }

public:
	static int Compare(const CTargetNameElement& _a, const CTargetNameElement& _b)
	{
		return Sign(strcmp(_a.m_Name, _b.m_Name));
	}
	static int Compare(const CTargetNameElement& _a, const char* _pKey) { return Sign(strcmp(_a.m_Name, _pKey)); }
};

// Equal names go right, so a search from the root finds the one filed first and the
// right subtree of a match holds the others.
class CWS_TargetSearchTree : public TSearchTree<CTargetNameElement, CTargetNameCompare>
{
public:
	// Takes the node out and deletes it: a node with one child is replaced by it; with
	// two, by the left child when that has no right child, by the right child when
	// that has no left child, else by the leftmost node of the right subtree.
	void RemoveName(CNode* _pNode);
	// The first node whose name is _pKey byte for byte, and the next one after a match
	// (in filing order); null when there is none.
	CNode* FindFirst(const char* _pKey) const { return FindFrom(m_pRoot, _pKey); }
	static CNode* FindNext(CNode* _pMatch, const char* _pKey) { return FindFrom(_pMatch->m_lpChildren[1], _pKey); }
	// Nodes in the tree (a walk of it).
	int Count() const;
};

// ---------------------------------------------------------------------------------
// CMsgQueueElement: a copy of the message (its data pointer, not the data) and the
// receiver.
// ---------------------------------------------------------------------------------
class CMsgQueueElement
{
public:
	CWObject_Message m_Msg;
	int32 m_iObject = 0;
};

// ---------------------------------------------------------------------------------
// CWS_CompiledScript: a script compiled for an object by Script_Compile. Belongs to
// the object that compiled it; valid only in the world whose parser built it.
// ---------------------------------------------------------------------------------
class CWS_CompiledScript : public CReferenceCount
{
public:
	TPtr<CScript> m_spScript;
	int32 m_iInstance = 0;
	uint8 m_bRunning = 0;     // started and not finished
	int32 m_Context[2] = {};  // the caller's values given to Script_Execute
};

// ---------------------------------------------------------------------------------
// CPlayer: the server's record of one participant. A slot whose flags lack 0x01 is
// free and is handed out again before the player table grows.
// ---------------------------------------------------------------------------------
class CPlayer : public CWC_Player
{
	MRTC_DECLARE;

public:
	int32 m_iObject = -1;    // the player's world object, -1 for none
	int32 m_bControlsFed = 1; // the tick fed controls to the player
};

// ---------------------------------------------------------------------------------
// CWorld_ServerCore
// ---------------------------------------------------------------------------------
class CWorld_ServerCore : public CWorld_Server
{
	MRTC_DECLARE;

public:
	enum
	{
		// Flags word.
		SERVER_FLAGS_NOCONSOLE = 0x04,
		SERVER_FLAGS_CONSOLE = 0x08,
		SERVER_FLAGS_NONET = 0x10,
		SERVER_FLAGS_INSIMULATE = 0x20,
		SERVER_FLAGS_COMMITDESTROY = 0x40,
		SERVER_FLAGS_PAUSED = 0x80,

		DEFAULT_MAXOBJECTS = 2048,
		MSGQUEUE_LENGTH = 128, // at most 127 messages wait
		MSG_INTERSECTION = 3,  // the intersection notice of placements and moves
		PLAYER_HASOBJECT = 0x02,
		PLAYER_INUSE = 0x01,
	};

	// ---- Data (the order of the class) ---------------------------------------------
	CStr m_WorldName;
	CStr m_SavePath;
	CStr m_ClientClassName;
	CStr m_GameName;
	// (the time-leap flag is the interface's, CWorld_Server::m_bTimeLeap)

	uint32 m_ServerFlags = 0;
	uint8 m_bShowMsg = 0;
	int32 m_iRemoteControlClient = -1;
	TList_Vector<TPtr<CPlayer>> m_lspPlayers;
	TList_Vector<spCWObject> m_lspObjects;
	CIDHeap m_ObjectHeap;
	CWS_GUIDHash m_GUIDHash;
	TPtr<CParser> m_spScriptParser;
	TPtr<CBasicCommands> m_spBasicCommands;
	TPtr<CMathCommands> m_spMathCommands;
	CWS_TargetSearchTree m_NameTree;
	fp32 m_TimeScale = 1.0f;
	int32 m_GameTick = 0;
	fp64 m_GameTime = 0.0;
	int32 m_iWorldModel = -1;
	TPtr<TQueue<CMsgQueueElement>> m_spMessageQueue;
	TPtr<CRegistry> m_spGameReg;
	TPtr<CRegistry> m_spServerReg;
	TPtr<CRegistry> m_spWorldReg;
	int32 m_NextGUID = 1;
	uint8 m_bPausedByWorldChange = 0;
	TPtr<CRegistry> m_spTemplateReg;
	TPtr<CWireContainer> m_spWireContainer;
	TList_Vector<uint16> m_liDeferredDestroy;
	TPtr<CWorldData> m_spWData;
	CXR_SceneGraphInterface* m_pSceneGraph = nullptr; // the world model's; not owned
	CWS_CompiledScript* m_pCurrentScript = nullptr;    // the script being run; not owned
	CStr m_NamePrefix;       // put before every name read from entity keys (the top of the stack)
	TList_Vector<CStr> m_lNamePrefixStack; // each entry the one below followed by its own prefix

	// Clients (WServer_Client.cpp, WServer_Net.cpp).
	enum
	{
		MAXCLIENTS = 16,          // slots a server serves ("MaxCl")
		MAXFRAMEOBJECTS = 4096,   // heap indices a frame can address
		UPDATE_SCRATCHSIZE = 1024, // bytes of one object's update record
		UPDATE_RECORDHEAD = 2,     // the object index in front of it in a frame
		MAXCLIENTVARS = 64,       // client variables one client may set
		MAXCLIENTVARLEN = 255,    // characters of a client variable's name or value
		NETRATE_MIN = 500,
		NETRATE_MAX = 999999,
	};
	TPtr<CNetwork> m_spNetwork;
	TList_Vector<spCWorld_Client> m_lspClients;             // the mirrors
	TList_Vector<spCWServer_ClientInfo> m_lspClientInfo;    // the records
	std::vector<uint16> m_liUpdateScratch;   // the mirror's visible copies while a frame is built
	std::vector<uint16> m_liUpdateCandidates;
	TPtr<CWObject> m_spUpdateScratchObj;     // stands for an empty index
	TPtr<CWObject_CoreData> m_spUpdateScratchCopy; // stands for a copy the mirror lacks
	std::vector<uint8> m_lUpdateRecord;      // one object's record

	// The tick (WServer_Simulate.cpp).
	int32 m_iSimulateSlice = 0;   // next object slot of an unfinished tick; 0 between ticks
	CStr m_PendingWorld;          // a world change asked for during the tick
	int32 m_PendingWorldFlags = 0;
	uint8 m_bPendingWorld = 0;
	fp64 m_TickTime = 0.0;        // cycles spent in the tick so far
	fp64 m_SimulateTime = 0.0;    // cycles of every finished tick
	fp64 m_ExecuteTime = 0.0;     // cycles of the object phases
	fp64 m_ClientsTime = 0.0;     // cycles of the client marking
	int32 m_nTicks = 0;           // full ticks finished
	// Running totals of the physics state's per-tick timers (cycles).
	fp64 m_TotalMovePhysical = 0.0;
	fp64 m_TotalIntersectLine = 0.0;
	fp64 m_TotalGetMedium = 0.0;
	fp64 m_TotalSelection = 0.0;
	fp64 m_TotalIntersectWorld = 0.0;
	fp64 m_TotalIntersectPrim = 0.0;
	int32 m_PhysRenderMode = 0;   // physics render capture, 0 = off
	uint8 m_bPhysRenderFreeze = 0;
	TPtr<CRenderContextCapture> m_spCapture;
	TPtr<CRenderContextCapture> m_spShownCapture;
	uint8 m_bPerfGraph = 0;       // per-object performance graphs
	int32 m_PerfGraphStamp = 0;
	struct CWS_ObjectPerfGraph
	{
		int32 m_Stamp = 0;
		fp64 m_LastTime = 0.0;
		TPtr<CPerfGraph> m_spGraph;
	};
	TList_Vector<CWS_ObjectPerfGraph> m_lObjectPerfGraphs;
	// The server's part of a class resource's statistics record: the cycles its
	// objects' refreshes took and the refreshes counted.
	struct CWS_ClassStatistics
	{
		fp32 m_Time = 0.0f;
		int32 m_nCalls = 0;
	};

	// The world (WServer_World.cpp).
	int32 m_SpawnMask = 1;         // SERVERFLAGS bits an entity must share to be spawned
	int32 m_iBlockNavRc = 0;       // the world's navigation grid resource, 0 for none
	int32 m_iNavGraphRc = 0;       // the world's navigation graph resource, 0 for none
	TPtr<CXR_BlockNav_Grid> m_spBlockNavGrid; // the world's navigation grid, prepared for run time
	TPtr<CWorld_BlockNav> m_spBlockNav;       // its navigation service, null without a grid
	TPtr<CXR_NavGraph> m_spNavGraph;          // the world's navigation graph, kept alive for the path finder
	TPtr<CWorld_Navgraph_Pathfinder> m_spPathFinder; // its path finder, null without a graph

	// Statistics of the target look-ups: time in clock ticks and calls.
	fp64 m_TimeTargetSearch = 0.0;
	int32 m_nTargetSearch = 0;

	CWorld_ServerCore();
	~CWorld_ServerCore();

	// ---- Creation, registries, clocks (WServer_Core.cpp) ---------------------------
	// Stores the flags (SERVER_FLAGS_NOCONSOLE: stay off the console), the game
	// registry and the world data (both referenced), makes the map data, joins the
	// console, reads the settings and empties the world registry.
	virtual void Create(int _Flags, CRegistry* _pGameReg, CWorldData* _pWData);
	// Sizes the object heap, the free-index heap, the GUID hash, the name tree, the
	// message queue, the selection stack and the space enumeration for _MaxObjects
	// objects; every object there was is released. What a world change does first.
	virtual void World_InitObjects(int _MaxObjects = DEFAULT_MAXOBJECTS);
	// Releases every object (they forget the server first), the name tree and the
	// deferred destructions.
	void World_ReleaseObjects();
	// The registered console "SYSTEM.CONSOLE", or null.
	static CConsole* FindConsole();

	int GetGameTick() override { return m_GameTick; }
	fp32 GetGameTime() override { return fp32(m_GameTime); }
	bool IsServer() override { return true; }
	bool IsClient() override { return false; }
	fp32 GetGameTickTime() override { return 0.05f; }
	fp32 GetTimeScale() override { return m_TimeScale; }
	fp32 GetGameTickRealTime() override { return 0.05f / m_TimeScale; }

	CRegistry* Registry_GetGame() override;
	CRegistry* Registry_GetServer() override;
	CRegistry* Registry_GetWorld() override;
	CRegistry* Registry_GetTemplates() override;
	// The show-messages flag, the server and template registries and the time scale
	// ("TIMESCALE", kept within 0.01 ... 100), which every client's net registry gets.
	void Registry_Refresh() override;
	// A new empty world registry; the next GUID becomes 1.
	virtual void Registry_ClearWorld();
	// Next GUID and world name from / to the world registry.
	virtual void World_ReadRegistry();
	virtual void World_WriteRegistry();
	void World_SetModel(int _iModel) override;
	void World_EndLoadPause() override;

	// ---- Client slots (WServer_Client.cpp) ------------------------------------------
	// The number of slots (occupied or free); a slot's index is its place in both
	// lists.
	virtual int Client_GetCount() { return m_lspClientInfo.Len(); }
	// The client's player, -1 for a free or invalid slot.
	virtual int Client_GetPlayer(int _iClient);
	virtual int Client_GetPing(int _iClient);
	// The mirror and the record of a slot; null outside the list or for a free slot.
	virtual CWorld_Client* Client_GetMirror(int _iClient);
	virtual CWServer_ClientInfo* Client_GetInfo(int _iClient);
	// Child _iReg of the client's net registry, growing it to _iReg + 1 children when
	// it has fewer; null for a negative _iReg or an invalid client.
	CRegistry* Registry_GetClientNetReg(int _iClient, int _iReg) override;
	// The client's net registry; "NULL registry." for a slot without one.
	virtual CRegistry* Registry_GetClientRoot(int _iClient);
	// Makes sure the net registry exists and has _nRegs children named "NETREG%d".
	virtual void Client_InitNetReg(int _iClient, int _nRegs);
	// ORs the mask into an occupied slot's update mask.
	virtual void Client_SetUpdateFlags(int _iClient, int _Flags);
	// A mirror and a record for a network connection (-1: none); the slot. Refused
	// with -1 (and the connection closed by the caller) when every one of the
	// MAXCLIENTS slots is taken.
	virtual int Client_Connect(int _hConnection);
	// A slot for a client in the same process, served through its local queues; the
	// server keeps a reference to the client. -1 when every slot is taken.
	virtual int Client_ConnectLocal(CWorld_Client* _pClient);
	// The client-variable registry and the player of a new slot; update mask 0x01.
	virtual void Client_CreatePlayer(int _iClient);
	// Frees the slot: "__GAMECONTROL__" is told (0x11 with the reason) and the player
	// destroyed; a connection is closed. Reasons: 0 server destroyed, 1 connection not
	// open, 2 connection failed or closed.
	virtual void Client_Disconnect(int _iClient, int _Reason);
	// The client's two words of the object, or null for an invalid client or index.
	virtual CWS_ClientObjInfo* Client_GetObjInfo(int _iObj, int _iClient);
	// Builds one game frame into _pFrame (a full one compares every heap index); true
	// when every due object fitted. Throws for a null frame, a heap over 4096 objects
	// and an object marked destroyed.
	virtual bool CreateClientUpdate(int _iClient, CWObjectUpdateBuffer* _pFrame, bool _bFull);
	// Builds one registry update into _pFrame; true when there was nothing to send.
	virtual bool CreateClientRegUpdate(int _iClient, CWObjectUpdateBuffer* _pFrame);
	// Sets the key in the client's variable registry.
	virtual void Client_SetVar(int _iClient, const CStr& _Name, const CStr& _Value);
	// The object-info lists of every slot sized to the object heap, all words 0.
	void Client_ResetObjInfo();
	// Both words of one index 0 for every client (an object was placed there).
	void Client_ClearObjInfo(int _iObj);

	// ---- Network and messages (WServer_Net.cpp) ------------------------------------
	// The network the server accepts connections from (null: none). Not owned by the
	// caller afterwards: the server keeps a reference.
	virtual void Net_SetNetwork(CNetwork* _pNetwork);
	CNetwork* Net_GetNetwork() { return m_spNetwork.Get(); }
	// Accepts every waiting connection (none with flag 0x10 or without a network).
	virtual void Net_CheckPendingConnections();
	// Queues a message for one client (a negative index: true, nothing sent).
	virtual bool Net_PutMsg(int _iClient, const CNetMsg& _Msg);
	// Net_PutMsg only when the client qualifies: state (-1 any), frame gap at most
	// _FrameGapLimit (-1 any), visible-set bit _Bit set (-1 any).
	virtual bool Net_PutMsgEx(int _iClient, const CNetMsg& _Msg, int _Bit, int _State, int _FrameGapLimit);
	virtual void Net_PutMsgAll(const CNetMsg& _Msg, int _Bit, int _State, int _FrameGapLimit);
	// The next message a client sent, or null. A malformed pack throws CCException.
	virtual const CNetMsg* Net_GetMsg(int _iClient);
	virtual bool Net_FlushMessages(int _iClient);
	virtual void Net_FlushAllMessages();
	// Once per frame: connections, received messages, the connection sequence, pause
	// state, frames and registry updates. A client whose messages or transport throw
	// is disconnected with the reason logged; the others are served.
	virtual void Net_Refresh();
	// One message from client _iClient (a peer's bytes: every read is bounded; a bad
	// message throws CCException).
	virtual void Net_OnMessage(int _iClient, const CNetMsg& _Msg);
	// A "Command" line for one client / every client.
	virtual bool Net_SendCommand(int _iClient, const CStr& _Text);
	virtual bool Net_SendCommandAll(const CStr& _Text);
	// Prints the text on the console of client _iClient (-1: every client). The text
	// travels as the argument of "echo" and can never run as a command there.
	void Net_SendConsoleText(int _iClient, CStr _Text) override;
	// Object and class net messages to the clients in game (frame gap at most the
	// limit, any for a negative limit); too large ones are dropped with a console line.
	void NetMsg_SendToObject(const CNetMsg& _Msg, int _iObj, int _FrameGapLimit) override;
	virtual void NetMsg_SendToObject(int, const CNetMsg& _Msg, int _iObj, int _FrameGapLimit)
	{
		NetMsg_SendToObject(_Msg, _iObj, _FrameGapLimit);
	}
	virtual void NetMsg_SendToClass(const CNetMsg& _Msg, int _iClass, int _FrameGapLimit);
	// To one client, or with -1 to every occupied slot.
	void NetMsg_SendToClient(const CNetMsg& _Msg, int _iClient, int = 0) override;
	virtual void NetMsg_SendToClient(int, const CNetMsg& _Msg, int _iClient, int _Ignored)
	{
		NetMsg_SendToClient(_Msg, _iClient, _Ignored);
	}
	// A sound for every occupied slot (-1) or one client.
	virtual void Sound_Global(int _iSound, fp32 _Volume, int, int _iClient);
	// Wrong remote-console passwords that end a connection.
	enum { RCON_MAXBADPASSWORDS = 3 };

protected:
	// One slot's part of Net_Refresh (steps a to i); true when the slot asks for a
	// download, which does not exist.
	bool Net_RefreshClient(int _iClient);
	// Ends a slot whose bytes or transport failed: the reason logged, reason 2.
	void Net_DropClient(int _iClient, const char* _pReason);
	// The connection sequence of a slot in state 1.
	void Net_ConnectSequence(int _iClient);
	// Sends the pending fragments of a frame or registry update; true when all went.
	bool Net_SendBuffer(int _iClient, CWObjectUpdateBuffer& _Buffer, int _MsgType, uint8& _bPending);
	// Whether a slot other than 0 may enter the game: slot 0 is free or at step 4.
	bool Net_Slot0AllowsEnter();
	// A client variable a client sent: a name of 1 to 255 printable characters without
	// path separators (else CCException), at most MAXCLIENTVARS keys per client.
	void Net_SetClientVarFromPeer(int _iClient, const CStr& _Name, const CStr& _Value);
	void Net_OnRemoteCommand(int _iClient, const CNetMsg& _Msg);

public:

	// ---- Objects (WServer_Obj.cpp) -------------------------------------------------
	// The world's block-navigation service, null when the world has no navigation grid.
	CWorld_BlockNav* GetBlockNav() override { return m_spBlockNav; }
	// The path finder over the world's navigation graph, null when the world has none.
	CWorld_Navgraph_Pathfinder* GetPathFinder() override { return m_spPathFinder; }
	int Object_GetNumObjects() override { return m_lspObjects.Len(); }
	int Object_GetHeapSize() { return m_lspObjects.Len(); }
	CWObject_CoreData* Object_GetCD(int _iObj) override { return Object_Get(_iObj); }
	CWObject* Object_Get(int _iObj) override
	{
		return (_iObj >= 0 && _iObj < m_lspObjects.Len()) ? m_lspObjects[_iObj].Get() : nullptr;
	}
	CWObject* Object_GetWithGUID(int _GUID) override;
	int Object_GetIndexFromGUID(int _GUID) override { return m_GUIDHash.GetIndex(_GUID); }
	int Object_GetGUID(int _iObj) override;
	const char* Object_GetName(int _iObj) override;
	const char* Object_GetTargetName(int _iObj) override;
	CStr TranslateTargetName(const CStr& _Name) override;
	void Object_SetName(int _iObj, const char* _pName) override;
	void Object_SetTarget(int _iObj, const char* _pName) override;
	bool Object_AddChild(int _iParent, int _iChild) override;
	int Object_Create(const char* _pClassName, const CMat4Dfp32& _Pos, int _iOwner = 0, int _Param0 = 0,
		int _Param1 = 0) override;
	int Object_Create_3(const char* _pName, const CMat4Dfp32& _Pos, int _iOwner = 0, int _Param0 = 0,
		int _Param1 = 0) override;
	int Object_Create_2(const CRegistry* _pKeys, const CMat4Dfp32* _pPos = nullptr, int _iOwner = 0, int _Param0 = 0,
		int _Param1 = 0) override;
	// Files a new object (taking a reference) in a free slot with a new GUID, places
	// it at _Pos and runs OnCreate, OnEvalKey of every key but CLASSNAME,
	// OnInitInstance, the linkage and OnFinishEvalKeys. The index, or -1 (heap full, an
	// exception in OnCreate or OnEvalKey, or the object destroyed itself).
	virtual int Object_Create(CWObject* _pObj, const CMat4Dfp32& _Pos, const CRegistry* _pKeys, int _iOwner,
		int _Param0, int _Param1);
	// Files an object made and filled elsewhere (a loaded one) with its own GUID,
	// position and name. The index, or -1 when the heap is full.
	virtual int Object_Insert(CWObject* _pObj);
	void Object_Destroy(int _iObj) override;
	void Object_DestroyInstant(int _iObj) override;
	// The end of a deferred destruction: "NULL object." for an empty slot.
	virtual void Object_DestroyDeferred_r(int _iObj);
	virtual void Object_CommitDeferredDestruction();
	// ORs the mask into the object's dirty word of every client (and its own pending
	// mask); nothing for an empty index.
	void Object_SetDirty(int _iObj, int _Mask) override;
	// Object_SetDirty of the object and every object below it.
	virtual void Object_SetDirtyTree(int _iObj, int _Mask);
	// Marks the start and end of a simulation tick (deferred destruction inside).
	void Simulate_BeginTick() { m_ServerFlags |= SERVER_FLAGS_INSIMULATE; }
	void Simulate_EndTick() { m_ServerFlags &= ~uint32(SERVER_FLAGS_INSIMULATE); }

	// ---- Messages and selections (WServer_Obj.cpp) ---------------------------------
	mint Message_SendToObject(const CWObject_Message& _Msg, int _iObj) override;
	mint Phys_Message_SendToObject(const CWObject_Message& _Msg, int _iObj) override
	{
		return Message_SendToObject(_Msg, _iObj);
	}
	bool Message_Post(const CWObject_Message& _Msg, int _iObj) override;
	bool Phys_Message_PostToObject(const CWObject_Message& _Msg, int _iObj) override { return Message_Post(_Msg, _iObj); }
	void Message_FlushPosted() override;
	void Phys_Message_DeliverPosted() override { Message_FlushPosted(); }
	void Selection_AddTarget(int _iSel, const char* _pName) override;
	void Selection_AddOnParam(int _iSel, int _Value) override;
	void Selection_RemoveOnName(int _iSel, const char* _pName) override;
	void Selection_RemoveOnNotName(int _iSel, const char* _pName) override;
	int Object_FindTarget(const char* _pName) override;
	int Object_SelectByName(const char* _pName) override { return Object_FindTarget(_pName); }
	int Game_GetObjectIndex() override { return Object_FindTarget("__GAMECONTROL__"); }
	int Object_FindGameControl() override { return Game_GetObjectIndex(); }

	// ---- Players (WServer_Player.cpp) ----------------------------------------------
	int Player_Alloc() override;
	int Player_Create() override;
	void Player_Destroy(int _iPlayer) override;
	void Player_DestroyObject(int _iPlayer) override;
	void Player_SetObject(int _iPlayer, int _iObj) override;
	int Player_GetObjectIndex(int _iPlayer) override;
	CWObject* Player_GetObject(int _iPlayer) override;
	CControlFrame* Player_GetControlFrame(int _iPlayer) override;
	CPlayer* Player_Get(int _iPlayer) override;
	int Player_FindByObject(int _iObj) override;
	int Player_GetNum() override { return m_lspPlayers.Len(); }
	bool Player_IsValid(int _iPlayer) override;
	int Player_GetClient(int _iPlayer) override;
	// A player whose client slot serves a client of this process.
	bool Player_IsLocal(int _iPlayer) override;
	bool Player_SpawnObject(int _iPlayer, const char* _pName, const CMat4Dfp32& _Pos) override;
	bool Player_PrintMessage(int _iPlayer, CStr _Text) override;
	// Hooks of a game's server; nothing here.
	virtual void Player_OnHook2(int _iPlayer, int _Param) { (void)_iPlayer; (void)_Param; }
	virtual void Player_OnHook1(int _iPlayer) { (void)_iPlayer; }

	// ---- Scripts (WServer_Script.cpp) ----------------------------------------------
	// A new parser with the two standard command sets and the server's commands.
	virtual void Script_Init();
	// Registers the server's script commands ("net_conout<str_expr>,<i_expr>").
	virtual void Script_RegisterCommands(CParser& _Parser);
	TPtr<CWS_CompiledScript> Script_Compile(CStr _Source) override;
	bool Script_Execute(CWS_CompiledScript* _pScript, int _Context0, int _Context1, const char* _pFunction,
		const NumStrValue* _pParams, int _nParams) override;
	bool Script_Refresh(CWS_CompiledScript* _pScript) override;
	// The script being run or resumed, null outside a run.
	CWS_CompiledScript* Script_GetCurrent() const { return m_pCurrentScript; }
	void Script_NetConOut(const CScriptArgs& _Args, NumStrValue& _Result);

	// ---- Physics (WServer_Phys.cpp) ------------------------------------------------
	bool Phys_IntersectWorld_PCS(CPotColSet* _pPCS, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
		const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo, int _NotifyFlags, int _iNotifySel1,
		int _iNotifySel2) override;
	// The object test of a moving state against the objects of a selection (-1: of
	// the space enumeration); the notify selections (-1: none) gather the objects to
	// be told. True when something collided.
	virtual bool Phys_IntersectWorld_NoPCS(int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
		const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo, int _NotifyFlags, int _iNotifySel1,
		int _iNotifySel2);
	bool Phys_IntersectWorld_NoPCS(int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
		const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo) override
	{
		return Phys_IntersectWorld_NoPCS(_iSel, _State, _Pos0, _Pos1, _iObj, _pInfo, 0, -1, -1);
	}
	bool Phys_SetPosition(int _iSel, int _iObj, const CMat4Dfp32& _Pos, CCollisionInfo* _pInfo) override;
	bool Phys_MovePosition_PCS(CPotColSet* _pPCS, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest,
		CCollisionInfo* _pInfo) override;
	bool Phys_MovePosition_NoPCS(int _iSel, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest,
		CCollisionInfo* _pInfo) override;
	void GetMovementBounds(fp32* _pBox6, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest) override;
	void Selection_GetArray(CPotColSet* _pPCS, int _iSel, const CWO_PhysicsState& _State, int _iObj,
		const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest) override;

	// ---- Debug and what the tick Parts fill in -------------------------------------
	CRenderContext* World_GetModelContext() override { return nullptr; }
	CWireContainer* World_GetWireContainer() override { return m_spWireContainer.Get(); }
	// Debug drawing of the given categories is on while the physics-render mode has
	// any of their bits.
	bool Debug_IsEnabled(int32 _Flags) override { return (m_PhysRenderMode & _Flags) != 0; }
	// A sound at a position: play type 2 is an object sound carrying the second
	// vector; for client -1 every client in game hears it.
	void Sound_At(const CVec3Dfp32& _Pos, int _iSound, int _PlayType, int _Variant, fp32 _Volume, int _iClient,
		const CVec3Dfp32& _Vector) override;
	// ---- The tick (WServer_Simulate.cpp) -------------------------------------------
	// One full tick: players fed, due objects refreshed once each, deferred
	// destructions committed, posted messages delivered, clients marked, and a world
	// change asked for during the tick issued as "changemap" (then true).
	virtual bool Simulate(CPerfGraph* _pTickGraph);
	void Simulate() override { Simulate(nullptr); }
	// Refreshes objects of the current tick ahead of time for at most _Budget seconds;
	// false when the tick's object slots are all done.
	virtual bool Simulate(CPerfGraph* _pTickGraph, fp64 _Budget);
	// The start of a new tick: statistics, then game tick + 1 and game time + 0.05.
	virtual void SimulateOnTickUp(CPerfGraph* _pTickGraph);
	virtual void Statistics_OnTickUp();
	virtual void Statistics_ClearTick();
	virtual void Statistics_Clear();
	// The SERVER STATISTICS lines to the system log (none before a tick or without map
	// data), then Statistics_Clear.
	virtual void Statistics_Dump();
	// The lines Statistics_Dump writes.
	void Statistics_WriteDump(TList_Vector<CStr>& _lLines);

	// ---- Console commands and debug views (WServer_Console.cpp) ----------------------
	// Registers the thirteen "sv_" commands.
	void Register(CParser& _Parser) override;
	// Page 0 objects, 1 clients, 2 players, any other the help lines; to the console.
	virtual void Con_svinfo(int _Page);
	void Con_svinfo(const CScriptArgs& _A, NumStrValue& _R) { (void)_R; Con_svinfo(_A.GetInt(0)); }
	void Con_svsay(const CScriptArgs& _A, NumStrValue& _R);
	void Con_svvars(const CScriptArgs& _A, NumStrValue& _R);
	void Con_svclvars(const CScriptArgs& _A, NumStrValue& _R);
	void Con_svgame(const CScriptArgs& _A, NumStrValue& _R);
	void Con_svrestart(const CScriptArgs& _A, NumStrValue& _R);
	void Con_svclientvar(const CScriptArgs& _A, NumStrValue& _R);
	void Con_svset(const CScriptArgs& _A, NumStrValue& _R);
	void Con_svphysrender(const CScriptArgs& _A, NumStrValue& _R);
	void Con_svphysrenderfreeze(const CScriptArgs& _A, NumStrValue& _R);
	void Con_svperfgraph(const CScriptArgs& _A, NumStrValue& _R);
	void Con_svclearstats(const CScriptArgs& _A, NumStrValue& _R);
	void Con_svdumpstats(const CScriptArgs& _A, NumStrValue& _R);
	// Flags 4 players and objects, 8 the map data, 2 the client mirrors; to the log.
	void Dump(int _Flags) override;
	virtual void Simulate_SetPaused(bool _bPaused);
	// The processor clock the tick measures with; the frozen test clock freezes it.
	static int64 Simulate_Clock();

	// What the tick and the world change ask of the client records.
	virtual bool Client_Exists(int _iClient) { return Client_GetInfo(_iClient) != nullptr; }
	virtual int Client_GetState(int _iClient);
	// The connect step.
	virtual int Client_GetSubState(int _iClient);
	virtual int Client_GetFrameGap(int _iClient);
	virtual void Client_SetFrameGap(int _iClient, int _Gap);
	virtual int Client_GetUpdateFlags(int _iClient);
	// The client-variable registry ("CLIENTMIRROR%d"), created when missing; null for
	// a free or invalid slot.
	CRegistry* Registry_GetClientVar(int _iClient) override;
	// The client's server-side registry: its client variables.
	virtual CRegistry* Registry_GetClientReg(int _iClient) { return Registry_GetClientVar(_iClient); }
	// The camera position of the client's player object (the origin without one).
	virtual CVec3Dfp32 Client_GetViewPosition(int _iClient);
	// The potentially visible set locked for the client during a tick (null for none).
	virtual void Client_SetPVS(int _iClient, const uint8* _pPVS);
	virtual const uint8* Client_GetPVS(int _iClient);
	void Client_SetUpdateFlagsAll(int _Flags)
	{
		for (int i = 0; i < Client_GetCount(); i++)
			if (Client_Exists(i))
				Client_SetUpdateFlags(i, _Flags);
	}
	// Hands the map data to the client mirror and closes the mirror's world.
	virtual void Client_SetMapData(int _iClient, CMapData* _pMapData);
	virtual void Client_CloseWorld(int _iClient);
	// The network's connection description (a server without a network has none).
	virtual bool Net_HasNetwork() { return m_spNetwork.Get() != nullptr; }
	virtual void Net_SetConnectionInfo(const CStr& _Description, const uint8* _pData, int _Size);

	// ---- The world (WServer_World.cpp) ---------------------------------------------
	// An empty world for the map: new map data, the heap of 2048 objects, the message
	// queue, selections, space enumeration, navigation resources, the scripts. Flag
	// 0x10: the name is a path whose folder becomes the world folder.
	virtual void World_Init(CStr _WorldName, int _Flags);
	// The path finder over the world's loaded graph (World_Init, after the grid).
	void World_InitPathFinder(CXR_NavGraph* _pGraph);
	// Player objects destroyed, every object released, map data and heaps gone.
	virtual void World_Close();
	// Replaces the world: 0x01 keep state through the save "Current", 0x02 keep the
	// game object, 0x04 / 0x08 keep (some) unreferenced resources, 0x10 name is a
	// path. Throws on failure (after "SOMETHING WENT WRONG!!!!!" in the log).
	virtual void World_Change(CStr _WorldName, int _Flags);
	// Records a change for the end of the tick when "WORLDS\" + name exists; false
	// (with a console line) for a missing world or a name that could leave the world
	// folders or end the "changemap" line's quoted argument.
	virtual bool World_ChangeFromGame(CStr _WorldName, int _Flags);
	// The game type and its server registry (SERVERREG + game + ".XCR", or the text
	// files SERVERREG + ".XRG" and SERVERREG + game + ".XRG").
	virtual void World_SetGame(CStr _GameName);
	// An object of the game registry's GameClass named "__GAMECONTROL__".
	virtual void World_InitGameObject();
	// OnSpawnWorld and then OnFinishSpawnWorld of every object there is now.
	virtual void World_DoOnSpawnWorld();
	// The memory report and a line in "_Resources_Log.txt" beside it; none for the
	// world "Campaign".
	virtual void World_WriteMemoryReport(CStr _FileName);

	// ---- Spawning (WServer_World.cpp) ----------------------------------------------
	virtual void World_SpawnObjectsFromKeys(TList_Vector<spCRegistry>& _lspKeys, const CMat4Dfp32* _pTransform,
		bool _bSkipFirst);
	virtual int World_SpawnObject(CRegistry* _pKeys, const CMat4Dfp32* _pTransform);
	virtual TList_Vector<spCRegistry> World_LoadObjects(CStr _WorldName, int _Flags);
	virtual void World_SpawnObjectsFromWorld(CStr _WorldName, int _Flags, const CMat4Dfp32* _pTransform,
		bool _bSkipFirst);
	virtual void World_SpawnObjectsFromFile(CCFile* _pFile, int _nObjects, const CMat4Dfp32* _pTransform);
	virtual void World_SpawnObjectsFromXSV(CStr _FileName, const CMat4Dfp32* _pTransform);
	virtual void World_SpawnTransitZone(CStr _ZoneName, const CMat4Dfp32* _pTransform);
	virtual void World_PushNamePrefix(CStr _Prefix);
	virtual void World_PopNamePrefix();
	virtual CStr World_GetNamePrefix();
	virtual CStr World_ApplyNamePrefix(CStr _Name);

	// ---- Saves (WServer_World.cpp) -------------------------------------------------
	// The world's XSV (PLAYERS, OBJECTS), one XTZ per named transit zone and
	// SaveInfo.XSI into the save folder, each written beside its name and renamed.
	virtual void World_Save(CStr _SaveName);
	// The selection's objects as an object list (count, then per record its position
	// check, class name and state); positions are stored times _pTransform. The
	// position checks are _pFile->Pos(): give a file counting from the list's start.
	virtual int World_SaveObjects(CCFile* _pFile, int _iSel, const CMat4Dfp32* _pTransform);
	// Restores a world from a save (without a world name, the one its SaveInfo.XSI
	// names); a save that is missing or lacks what it needs is refused before the
	// running world is closed. Players are re-attached to the objects "PLAYER%d".
	virtual void World_Load(CStr _SaveName, CStr _WorldName, bool _bLoadPlayers, const TList_Vector<CStr>* _plArgs);
	// Reads past the player records of an XSV; the running game's players stay.
	virtual void World_LoadPlayers(CStr _FileName);
	// "Out of order.".
	virtual void World_Migrate();
	// Deletes the plain files of a save folder (never sub-folders or links).
	virtual void World_ClearSave(CStr _SaveName);
	// Replaces the target save by the plain files of the source; nothing for equal
	// names (any case).
	virtual void World_CopySave(CStr _Source, CStr _Target);
	// The folder of a save ("...\Save\NAME\"); "Invalid save name" for a name that
	// could leave the save path.
	CStr World_GetSaveFolder(const CStr& _SaveName);

protected:
	// Takes the object's node out of the name tree (its name record stays).
	void Object_RemoveNameNode(CWObject* _pObj);
	// Keeps the indices of the selection whose object is named _pName (ignoring case)
	// when _bKeepNamed, the others otherwise.
	void Selection_KeepOnName(int _iSel, const char* _pName, bool _bKeepNamed);
	// The candidates of a physics test: the selection's indices, or with _iSel -1 what
	// the space enumeration finds in the state's box from _Pos0 to _Pos1 with the three
	// masks (object flags, intersection flags, notify flags of the candidates).
	int Phys_GetCandidates(int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0, const CMat4Dfp32& _Pos1,
		int _ObjectFlags, int _IntersectFlags, int _NotifyFlags, const uint16*& _piObj);
	// The candidate's object, or null when it is the mover, the state's exclusion, no
	// object, or an object that excludes the mover.
	CWObject* Phys_GetCandidate(int _iCand, int _iObj, const CWO_PhysicsState& _State);
	// Empties slot _iObj and gives its index back (the space enumeration and the GUID
	// hash forget it).
	void Object_FreeSlot(int _iObj);
	// The first steps of Object_Create and Object_Insert: a free slot, the object
	// filed in it and told its server and index; -1 (with the warning) when the heap
	// is full.
	int Object_Place(CWObject* _pObj);
	void Object_Destroy_r(int _iObj, bool _bInstant);
	// The world matrices of a local one for an object under a parent.
	bool Phys_ToWorld(const CWObject* _pObj, const CMat4Dfp32& _Local, CMat4Dfp32& _World);
	void Phys_ToParent(const CWObject* _pObj, CCollisionInfo* _pInfo);
	void Phys_PostNotices(int _iObj, int _iSel1, int _iSel2);
	bool Phys_Move(CPotColSet* _pPCS, int _iSel, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest,
		CCollisionInfo* _pInfo);
	void Phys_SetHitVelocity(int _iHit, CCollisionInfo* _pInfo);
};

#endif
