// CWorld_Server: the abstract world server as world objects, the game context and the
// game's code see it: clocks and registries, names and targets of objects, creating,
// destroying and finding them, messages and selections, players, scripts, positional
// sound and the game tick. CWorld_ServerCore (WServer_Core.h) implements it.
//
// The operations added beyond the first pure ones are virtual with the answers of a
// server that holds nothing (no object, no player, no registry), so a stand-in server
// overrides only what it serves. Main thread only.
#ifndef WSERVER_H
#define WSERVER_H

#include "WPhysState.h"
#include "MRTC_Str.h"

class CWObject;
class CRegistry;
class CNetMsg;
class CControlFrame;
class CPlayer;
class CWS_CompiledScript;
class NumStrValue;
class CWorld_BlockNav;
class CWorld_Navgraph_Pathfinder;
class CRenderContext;

class CWorld_Server : public CWorld_PhysState
{
	MRTC_DECLARE;

public:
	// A name read from an entity key (object name, target, parent) as the server files
	// it: upper-cased and preceded by the server's current name prefix.
	virtual CStr TranslateTargetName(const CStr& _Name) = 0;
	// Gives the object a name in the server's name tree (null removes it); "Too long
	// object name." above 15 characters.
	virtual void Object_SetName(int _iObj, const char* _pName) = 0;
	// "Too long target name." above what the object holds.
	virtual void Object_SetTarget(int _iObj, const char* _pName) = 0;
	// An object of the class or template at _Pos with that owner; its index, 0 or less
	// when nothing was made. The world server's own name of it is Object_Create_3.
	virtual int Object_Create(const char* _pClassName, const CMat4Dfp32& _Pos, int _iOwner = 0, int _Param0 = 0,
		int _Param1 = 0) = 0;
	// Destroys the object: marked, children first, detached, OnDestroy, removed. An
	// index without an object, or one already marked, is left alone.
	virtual void Object_Destroy(int _iObj) = 0;
	// The server object, or null.
	virtual CWObject* Object_Get(int _iObj) = 0;
	// One of the objects with that target name, at random; -1 when none has it. The
	// world server's own name of it is Object_FindTarget.
	virtual int Object_SelectByName(const char* _pName) = 0;
	// The answer of the object's OnMessage; 0 when no object has the index.
	virtual mint Message_SendToObject(const CWObject_Message& _Msg, int _iObj) = 0;
	// Plays sound _iSound (a map index) at a world position for the clients.
	virtual void Sound_At(const CVec3Dfp32& _Pos, int _iSound, int _Param0, int _Param1, fp32 _Volume, int _iObj,
		const CVec3Dfp32& _Velocity) = 0;
	// The game tick: every object whose next-refresh tick has come is refreshed, unless
	// its client flags hold NOREFRESH.
	virtual void Simulate() = 0;

	// ---- Time leap -----------------------------------------------------------------
	// Set by the game context while it runs the simulation flat out to fast-forward the
	// world: the server then sends no sound to its clients.
	uint8 m_bTimeLeap = 0;
	// True while the server sends no sound messages (a time leap runs); objects that
	// send sounds of their own through net messages ask it first.
	bool IsSilent() const { return m_bTimeLeap != 0; }

	// ---- Clock ---------------------------------------------------------------------
	// One tick of game time: 0.05 s.
	virtual fp32 GetGameTickTime() { return 0.05f; }
	virtual fp32 GetTimeScale() { return 1.0f; }
	// The real time of one tick: 0.05 s divided by the time scale.
	virtual fp32 GetGameTickRealTime() { return GetGameTickTime() / GetTimeScale(); }

	// ---- Registries ----------------------------------------------------------------
	// The game, server, world and template registries. A server without one throws
	// "No game-registry created.", "No server-registry created.", "No world-registry
	// created." (all three from "Registry_GetGame") and "No template-registry
	// created.".
	virtual CRegistry* Registry_GetGame();
	virtual CRegistry* Registry_GetServer();
	virtual CRegistry* Registry_GetWorld();
	virtual CRegistry* Registry_GetTemplates();
	// Re-reads the server's settings from its registries.
	virtual void Registry_Refresh() {}
	// Releases the pause a world change put on.
	virtual void World_EndLoadPause() {}
	// Binds the world model (a map index) and its scene graph.
	virtual void World_SetModel(int _iModel);

	// ---- Objects -------------------------------------------------------------------
	// By GUID (null / 0 when none); the GUID of an index (0 for an empty slot).
	virtual CWObject* Object_GetWithGUID(int _GUID) { (void)_GUID; return nullptr; }
	virtual int Object_GetIndexFromGUID(int _GUID) { (void)_GUID; return 0; }
	virtual int Object_GetGUID(int _iObj) { (void)_iObj; return 0; }
	// The object's name (at most 15 characters) and target text, or null.
	virtual const char* Object_GetName(int _iObj) { (void)_iObj; return nullptr; }
	virtual const char* Object_GetTargetName(int _iObj) { (void)_iObj; return nullptr; }
	// Model slot 0..2 / sound slot 0..1 of an existing object; anything else does
	// nothing.
	virtual void Object_SetModel(int _iObj, int _iModel, int _iSlot = 0);
	virtual void Object_SetSound(int _iObj, int _iSound, int _iSlot = 0);
	// Marks parts of the object's state as changed for every client.
	virtual void Object_SetDirty(int _iObj, int _Mask);
	// Evaluates one entity key (name upper-cased) on an existing object; "NULL Object."
	// for a missing one.
	virtual void Object_EvalKey(int _iObj, const char* _pKey, const char* _pValue);
	// Creation by class or template name (at a matrix or a point) and from entity
	// keys (at the keys' own position when _pPos is null). Each answers the index,
	// or -1 when nothing was made.
	virtual int Object_Create_3(const char* _pName, const CMat4Dfp32& _Pos, int _iOwner = 0, int _Param0 = 0,
		int _Param1 = 0);
	virtual int Object_Create_4(const char* _pName, fp32 _x, fp32 _y, fp32 _z, int _iOwner = 0, int _Param0 = 0,
		int _Param1 = 0);
	virtual int Object_Create_2(const CRegistry* _pKeys, const CMat4Dfp32* _pPos = nullptr, int _iOwner = 0,
		int _Param0 = 0, int _Param1 = 0);
	// Destruction that never waits for the end of a tick.
	virtual void Object_DestroyInstant(int _iObj) { Object_Destroy(_iObj); }
	// Creation by class or template name with creation arguments that the creator keeps
	// valid for the length of the call (a spawn record, for example): the new object,
	// and each object a template makes, receives them in OnInitInstance_Args in place
	// of the integer parameters; objects that those create in turn receive none. The
	// index, or -1 when nothing was made.
	virtual int Object_Create_Args(const char* _pName, const CMat4Dfp32& _Pos, int _iOwner, const mint* _pArgs,
		int _nArgs);
	// The creation arguments of the creation in progress: null (and 0) outside one.
	const mint* Object_GetCreateArgs(int& _nArgs) const
	{
		_nArgs = m_nCreateArgs;
		return m_pCreateArgs;
	}

	// ---- Messages and selections ---------------------------------------------------
	virtual mint Message_SendToGUID(const CWObject_Message& _Msg, int _GUID);
	// To every object the target names (upper-cased).
	virtual void Message_SendToTarget(const CWObject_Message& _Msg, const char* _pName);
	// To every object of selection _iSel; "Invalid selection index." outside the stack.
	virtual void Message_SendToSelection(const CWObject_Message& _Msg, int _iSel);
	// Queues the message for Message_FlushPosted; false when the queue is full.
	virtual bool Message_Post(const CWObject_Message& _Msg, int _iObj) { (void)_Msg; (void)_iObj; return false; }
	virtual void Message_FlushPosted() {}
	// Selection filters by target, by parameter word and by object name.
	virtual void Selection_AddTarget(int _iSel, const char* _pName) { (void)_iSel; (void)_pName; }
	virtual void Selection_AddOnParam(int _iSel, int _Value) { (void)_iSel; (void)_Value; }
	virtual void Selection_RemoveOnName(int _iSel, const char* _pName) { (void)_iSel; (void)_pName; }
	virtual void Selection_RemoveOnNotName(int _iSel, const char* _pName) { (void)_iSel; (void)_pName; }
	// One object of the target at random, -1 when none.
	virtual int Object_FindTarget(const char* _pName) { return Object_SelectByName(_pName); }
	// The object named "__GAMECONTROL__", or -1.
	virtual int Game_GetObjectIndex() { return Object_FindGameControl(); }

	// ---- Players -------------------------------------------------------------------
	// Player indices address the server's player table; an index outside it answers
	// null, -1 or false.
	virtual int Player_Alloc() { return -1; }
	virtual int Player_Create() { return -1; }
	virtual void Player_Destroy(int _iPlayer) { (void)_iPlayer; }
	virtual void Player_DestroyObject(int _iPlayer) { (void)_iPlayer; }
	virtual void Player_SetObject(int _iPlayer, int _iObj) { (void)_iPlayer; (void)_iObj; }
	// "Invalid player nr." for an index outside the table.
	virtual int Player_GetObjectIndex(int _iPlayer);
	virtual CWObject* Player_GetObject(int _iPlayer) { (void)_iPlayer; return nullptr; }
	virtual CControlFrame* Player_GetControlFrame(int _iPlayer) { (void)_iPlayer; return nullptr; }
	virtual CPlayer* Player_Get(int _iPlayer) { (void)_iPlayer; return nullptr; }
	virtual int Player_FindByObject(int _iObj) { (void)_iObj; return -1; }
	virtual int Player_GetNum() { return 0; }
	virtual bool Player_IsValid(int _iPlayer) { (void)_iPlayer; return false; }
	virtual int Player_GetClient(int _iPlayer) { (void)_iPlayer; return -1; }
	// Whether the player's client runs in the server's own process (the local player of
	// a listen server), as opposed to a peer over the network; false for a player
	// without a client.
	virtual bool Player_IsLocal(int _iPlayer) { (void)_iPlayer; return false; }
	virtual bool Player_SpawnObject(int _iPlayer, const char* _pName, const CMat4Dfp32& _Pos)
	{
		(void)_iPlayer; (void)_pName; (void)_Pos;
		return false;
	}
	virtual bool Player_PrintMessage(int _iPlayer, CStr _Text) { (void)_iPlayer; (void)_Text; return false; }
	// Prints the text on the console of client _iClient (-1: every client); a server
	// without clients drops it. The text can never run as a command there.
	virtual void Net_SendConsoleText(int _iClient, CStr _Text) { (void)_iClient; (void)_Text; }

	// ---- Clients ------------------------------------------------------------------
	// The client-variable registry of client _iClient, and child _iReg of its net
	// registry (grown to _iReg + 1 children); null for a server without clients or an
	// invalid client.
	virtual CRegistry* Registry_GetClientVar(int _iClient) { (void)_iClient; return nullptr; }
	virtual CRegistry* Registry_GetClientNetReg(int _iClient, int _iReg) { (void)_iClient; (void)_iReg; return nullptr; }
	// An object net message to the clients in game (frame gap at most the limit, any
	// for a negative limit); a server without clients drops it.
	virtual void NetMsg_SendToObject(const CNetMsg& _Msg, int _iObj, int _FrameGapLimit)
	{
		(void)_Msg; (void)_iObj; (void)_FrameGapLimit;
	}
	// A net message to client _iClient, or with -1 to every client; a server without
	// clients drops it.
	virtual void NetMsg_SendToClient(const CNetMsg& _Msg, int _iClient, int _Reserved = 0)
	{
		(void)_Msg; (void)_iClient; (void)_Reserved;
	}

	// ---- Navigation ----------------------------------------------------------------
	// The current world's block-navigation grid and navigation-graph path finder, each
	// null when the world has none.
	virtual CWorld_BlockNav* GetBlockNav() { return nullptr; }
	virtual CWorld_Navgraph_Pathfinder* GetPathFinder() { return nullptr; }

	// ---- Shared state of the game's subsystems -------------------------------------
	// An object that a subsystem keeps once per world server under a name of its own
	// (the AI's shared pools and statistics, for instance), so that two servers in one
	// process share none of it. The server holds a reference and releases it when it is
	// destroyed. Null when nothing was stored under the name; storing null removes the
	// entry. Not virtual: safe to call while a derived server is being destroyed.
	CReferenceCount* Server_GetSharedData(const char* _pName) const;
	void Server_SetSharedData(const char* _pName, CReferenceCount* _pData);

	// ---- Scripts -------------------------------------------------------------------
	// Compiles script source for an object; null when it does not compile.
	virtual TPtr<CWS_CompiledScript> Script_Compile(CStr _Source);
	// Runs "main" / a named function; true when the script finished (false while it
	// waits). Script_Refresh resumes a waiting script.
	virtual bool Script_Run(CWS_CompiledScript* _pScript, int _Context0, int _Context1);
	virtual bool Script_Execute(CWS_CompiledScript* _pScript, int _Context0, int _Context1, const char* _pFunction,
		const NumStrValue* _pParams, int _nParams);
	virtual bool Script_Refresh(CWS_CompiledScript* _pScript) { (void)_pScript; return false; }

protected:
	// The arguments of Object_Create_Args while it runs.
	const mint* m_pCreateArgs = nullptr;
	int m_nCreateArgs = 0;

	// Sets the creation arguments for a scope and puts the previous ones back on every
	// way out.
	class CCreateArgsScope
	{
		CWorld_Server& m_Server;
		const mint* m_pOld;
		int m_nOld;

	public:
		CCreateArgsScope(CWorld_Server& _Server, const mint* _pArgs, int _nArgs)
			: m_Server(_Server), m_pOld(_Server.m_pCreateArgs), m_nOld(_Server.m_nCreateArgs)
		{
			m_Server.m_pCreateArgs = _pArgs;
			m_Server.m_nCreateArgs = _pArgs ? _nArgs : 0;
		}
		~CCreateArgsScope()
		{
			m_Server.m_pCreateArgs = m_pOld;
			m_Server.m_nCreateArgs = m_nOld;
		}
		CCreateArgsScope(const CCreateArgsScope&) = delete;
		CCreateArgsScope& operator=(const CCreateArgsScope&) = delete;
	};

private:
	class CSharedData
	{
	public:
		CStr m_Name;
		TPtr<CReferenceCount> m_spData;
	};
	std::vector<CSharedData> m_lSharedData;

public:
	// ---- Debug ---------------------------------------------------------------------
	// The debug listing of the server into the log, and its debug drawing over a
	// client's view (camera matrix; a non-zero skip draws nothing). A server that
	// holds nothing lists and draws nothing.
	virtual void Dump(int _Flags) { (void)_Flags; }
	virtual void Debug_Render(CRenderContext* _pRC, const CMat4Dfp32& _Camera, int _Skip)
	{
		(void)_pRC; (void)_Camera; (void)_Skip;
	}
};

// An empty selection pushed for the length of a scope and popped when it ends, also
// by an exception, so a failed query leaves the selection stack as it found it.
class CWS_SelectionScope
{
	CWorld_PhysState* m_pState;

public:
	int m_iSel;
	explicit CWS_SelectionScope(CWorld_PhysState* _pState) : m_pState(_pState), m_iSel(_pState->Selection_PushEmpty()) {}
	~CWS_SelectionScope() { m_pState->Selection_Pop(); }
	CWS_SelectionScope(const CWS_SelectionScope&) = delete;
	CWS_SelectionScope& operator=(const CWS_SelectionScope&) = delete;
};

#endif
