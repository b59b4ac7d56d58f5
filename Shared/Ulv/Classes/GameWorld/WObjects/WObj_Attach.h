// Scripted movers and message sequencers.
//
// CWObject_Attach is the server half of every scripted mover (doors, lifts, platforms,
// machinery, objects carried along paths): a timeline measured in ticks that runs,
// stops, reverses, loops and waits for impulses; timed messages that go out as the
// timeline passes their times; and the move, through the physics state, to the
// position due at the current time, pushing, reversing, damaging or giving up its
// collision when something blocks the way. The position at a time is the derived
// classes' to answer (Attach_GetMatrix); the bare class answers its linked position.
//
// What a client needs to follow the mover on its own (position, jump hand-over, time
// rate, lighting mode, the hooks' and paths' parameters) lives in the attach client
// data, CWObject_Attach::CAttachClientData, in client-data slot 0 of the core data on
// the server and on every client copy. A copy recomputes its position at its own
// render time from the replicated timeline, so movers run smoothly between updates.
//
// CWObject_Message_Queue is the same list of timed messages without a model, motion or
// client data: an invisible sequencer started, stopped and reset by impulses.
//
// Entity keys come from maps and client data from a server: a value that cannot be
// used takes a fallback, a bad client-data block the checks of the auto variables
// ("Corrupt client data."). A wait-for-impulse message whose number lies outside
// -127..127 throws "WaitingForImpulse is outof range (%i)" when it is reached.
//
// Main thread only, like every world object.
#ifndef WOBJ_ATTACH_H
#define WOBJ_ATTACH_H

#include "WObj_AutoVar.h"
#include "WObj_SimpleMessage.h"
#include "WObj_System.h"

// Object messages of the attach family and the message queue.
enum
{
	OBJMSG_ATTACH_GETMATRIX = 0x204,      // m_pParam0: const fp32* time; m_pParam1: CMat4Dfp32* to fill
	OBJMSG_ATTACH_GETCLIENTPOS = 0x205,   // m_pParam0: CMat4Dfp32* to fill with the client data's position
	OBJMSG_ATTACH_RELEASE = 0x207,
	OBJMSG_ATTACH_GETTIME = 0x210,        // data: fp32 to fill (data size at least 4)
	OBJMSG_ATTACH_GETDURATION = 0x211,    // param 0 the sequence; m_pParam1: fp32* to fill
	OBJMSG_ACTIVATE = 0x37,               // param 0 non-zero activates, zero deactivates
	OBJMSG_ATTACH_GETTIME100 = 0x1100,    // answers the time in hundredths of a second
	OBJMSG_SCRIPT_SETVALUE = 0x1101,
	OBJMSG_SCRIPT_GETVALUE = 0x1102,
	OBJMSG_SCRIPT_ADDVALUE = 0x1103,
	OBJMSG_ATTACH_SETTIME100 = 0x1104,    // param 0: the time in hundredths of a second
	OBJMSG_ATTACH_HINTGLOW = 0x1105,      // param 0 non-zero sets the hint glow
	OBJMSG_ATTACH_SPAWNPICKUP = 0x1106,   // data: the item's template name
	OBJMSG_ITEM_SETRPGOBJECT = 0x2002,    // to a pickup: param 1 = 1, data the RPG item
	OBJMSG_TIMEDMESSAGE_WAIT = 1,         // a timed message of id 1 waits for impulse param 0
};

// Attach flags (key FLAGS; RUNNING and GAMEPHYSICS set single bits).
enum
{
	CWO_ATTACH_GAMEPHYSICS = 0x1,
	CWO_ATTACH_AUTOSTART = 0x2,
	CWO_ATTACH_AUTORESET = 0x4,
	CWO_ATTACH_LOOP = 0x8,
	CWO_ATTACH_AUTOREVERSE = 0x10,
	CWO_ATTACH_PUSHING = 0x20,
	CWO_ATTACH_UNRELIABLE = 0x40,
	CWO_ATTACH_HANDDRIVEN = 0x80,
	CWO_ATTACH_NEVERINTERRUPT = 0x100,
	CWO_ATTACH_INVISWHENSTOPPED = 0x200,
	CWO_ATTACH_BLOCKNAV = 0x400,
	CWO_ATTACH_WAITSPAWN = 0x800,
	CWO_ATTACH_CONTINUOUS = 0x1000,
	CWO_ATTACH_HINTGLOW = 0x2000,
	CWO_ATTACH_STOPDEFERRED = 0x10000, // internal: a stop waits for a looping timeline to wrap

	CWO_ATTACH_HANDDRIVEN_CONTINUEATLIMIT = 0x1,
};

// Client-flag bits of the attach family (replicated with the core state).
enum
{
	CWO_CLIENTFLAGS_ATTACH_RUNNING = 0x10000,
	CWO_CLIENTFLAGS_ATTACH_PHYSICS = 0x20000,
	CWO_CLIENTFLAGS_ATTACH_HOOKVALID = 0x40000,
	CWO_CLIENTFLAGS_ATTACH_LOOP = 0x80000,
	CWO_CLIENTFLAGS_ATTACH_REVERSED = 0x100000,
	CWO_CLIENTFLAGS_ATTACH_SUSPENDED = 0x200000,
	CWO_CLIENTFLAGS_ATTACH_UNRELIABLE = 0x400000,
	CWO_CLIENTFLAGS_ATTACH_INVISWHENSTOPPED = 0x800000,
	CWO_CLIENTFLAGS_ATTACH_DEACTIVATED = 0x2000000,
	CWO_CLIENTFLAGS_ATTACH_PATH = 0x4000000,
	CWO_CLIENTFLAGS_ATTACH_CONTINUOUS = 0x10000000,
	CWO_CLIENTFLAGS_ATTACH_HINTGLOW = 0x20000000,
	CWO_CLIENTFLAGS_ATTACH_HIDDEN = 0x40000000,
	// Running or following a path.
	CWO_CLIENTFLAGS_ATTACH_ACTIVE = CWO_CLIENTFLAGS_ATTACH_RUNNING | CWO_CLIENTFLAGS_ATTACH_PATH,
};

// What the engine's movers and breakables need of the game's own classes, which the
// engine's libraries do not link: the damage record that a blocked or pushing mover
// deals, the RPG items that message 0x1106 hands to a pickup, and the force of the
// damage that breaks a destructible. The game's library registers an implementation
// under the class name "CWO_AttachGameServices_Impl"; a program without it deals no
// damage, spawns no items and breaks destructibles as by an impulse.
class CWO_AttachGameServices : public CReferenceCount
{
public:
	// A damage record of _Damage (no type) from _iSender to one object.
	virtual void Damage_Send(int _Damage, int _iTarget, int _iSender, CWorld_Server* _pWServer) = 0;
	// The same to every object of selection _iSel.
	virtual void Damage_SendToSelection(int _Damage, int _iSel, int _iSender, CWorld_Server* _pWServer) = 0;
	// Creates the RPG item of template _pItem and hands it to pickup object _iPickup
	// (message 0x2002 from _iSender); nothing when the item cannot be made.
	virtual void Item_GiveToPickup(const char* _pItem, int _iPickup, int _iSender, CWorld_Server* _pWServer) = 0;
	// Creates the RPG item of template _pItem with the RPG code's forced include on,
	// so that what it needs is precached, and releases it.
	virtual void Item_Precache(const char* _pItem, CWorld_Server* _pWServer) = 0;
	// The force vector of the damage record message _Msg carries (a record only when
	// the data has the record's own size): false without a record or when the record
	// gives no force. Safe on any message.
	virtual bool Damage_GetForce(const CWObject_Message& _Msg, CVec3Dfp32& _Force) = 0;

	// The game's implementation, or null when the program has none.
	static TPtr<CWO_AttachGameServices> Get();
};

// ---------------------------------------------------------------------------------
// CWObject_Attach
// ---------------------------------------------------------------------------------
class CWObject_Attach : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		NUMATTACHPOINTS = 4,
	};

	// A simple message that goes out when the timeline passes its time.
	class CTimedMessage : public CWO_SimpleMessage
	{
	public:
		fp32 m_Time; // seconds

		CTimedMessage() : m_Time(0.0f) {}

		// The timed message of a TIMEDMESSAGE key ("time;simple message") or a
		// TIMEDSOUND key ("time" and a sound name, separated by ";", "," or " ": message
		// 0x31 to the owner itself). False for a key of neither name, and for the
		// messages that are dropped: a timed sound without a name, and an impulse
		// (0x110) at time 0 whose target is empty or "<NULL>". Safe on any text.
		bool ParseKey(const CRegistry* _pKey, CWorld_Server* _pWServer);
		// Inserts _Msg before the first message of a greater time (equal times keep
		// their key order).
		static void Insert(TList_Vector<CTimedMessage>& _lMsgs, const CTimedMessage& _Msg);
	};

	// The client data: see the file's head. The auto variables travel with their
	// dirty bits (full mask 0x15F, 90 bytes); the cache is local.
	class CAttachClientData : public CReferenceCount, public CAutoVarContainer
	{
		AUTOVAR_SETCLASS(CAttachClientData);

	public:
		fp32 m_CachedTime;      // seconds of m_CachedMatrix; -1: no cache
		CMat4Dfp32 m_CachedMatrix;
		AUTOVAR(CMat4Dfp32, m_Pos, 0);         // the server object's linked position as last published
		AUTOVAR(int16, m_iJumpTarget, 1);      // takes over after the jump tick (key JUMP)
		AUTOVAR(int32, m_JumpTick, 1);         // 0: none
		AUTOVAR(CVec3Dfp32, m_HookVector, 2);  // motion parameters of hooks and engines
		AUTOVAR(int16, m_iWorldData, 3);       // the world data that holds the engine paths
		AUTOVAR(CMat4Dfp32, m_Origin, 4);      // placement matrix (OnTransform)
		AUTOVAR(int32, m_Word0, 6);            // for classes built on the family
		AUTOVAR(int32, m_Word1, 6);
		AUTOVAR(uint8, m_LightingMode, 8);     // 0: the time, 1: 0, 2: 1.0 as lighting value
		AUTOVAR(uint8, m_Fade, 8);             // fade of engine paths
		AUTOVAR(fp32, m_TimeRate, 8);          // timeline ticks per game tick

		CAttachClientData();

		AUTOVAR_PACK_BEGIN
		AUTOVAR_PACK_VAR(m_Pos)
		AUTOVAR_PACK_VAR(m_iJumpTarget)
		AUTOVAR_PACK_VAR(m_JumpTick)
		AUTOVAR_PACK_VAR(m_HookVector)
		AUTOVAR_PACK_VAR(m_iWorldData)
		AUTOVAR_PACK_VAR(m_Origin)
		AUTOVAR_PACK_VAR(m_Word0)
		AUTOVAR_PACK_VAR(m_Word1)
		AUTOVAR_PACK_VAR(m_LightingMode)
		AUTOVAR_PACK_VAR(m_Fade)
		AUTOVAR_PACK_VAR(m_TimeRate)
		AUTOVAR_PACK_END
	};

	CStr m_lAttachNames[NUMATTACHPOINTS];   // filled by hooks
	CStr m_JumpText;                        // JUMP until it is resolved at world spawn
	uint8 m_lbAttachPoint[NUMATTACHPOINTS]; // non-zero: the point was given
	CVec3Dfp32 m_lAttachPoints[NUMATTACHPOINTS];
	int32 m_iActivator;       // low 16 bits: the sender of the timed messages and the jump impulse
	uint32 m_AttachFlags;     // CWO_ATTACH_*
	fp32 m_DestroyTime;       // seconds; -1 never
	fp32 m_DestroyPhysTime;   // seconds; -1 never
	fp32 m_Damage;            // dealt to what blocks or is pushed; 0 none
	int32 m_ScriptValue;      // messages 0x1101 to 0x1103
	fp32 m_HandDrivenMin;     // seconds
	fp32 m_HandDrivenMax;
	uint32 m_HandDrivenFlags; // CWO_ATTACH_HANDDRIVEN_*
	TList_Vector<CTimedMessage> m_lTimedMessages; // sorted by time
	int32 m_iNextTimedMessage; // the first not yet sent
	int32 m_WaitingForImpulse; // -1: not waiting

	CWObject_Attach();

	// ---- Virtual operations of the family, in slot order ----
	// The position at _Time seconds. The derived classes compute it; the bare class
	// answers its linked position.
	virtual void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat);
	// Stops the timeline (deferred by neverinterrupt while a loop runs); clears reversed.
	virtual void Attach_Stop();
	// Starts the timeline; the bare class ignores the sequence number.
	virtual void Run(int _iSequence);
	// Next timed message 0, stopped, timeline position 0.
	virtual void Attach_Reset();
	// Toggles the direction.
	virtual void Attach_Reverse();
	virtual void Attach_GotoEnd();
	// Shows and refreshes the object, with model physics of model 0 when gamephysics
	// is set; _iActivator is not used here.
	virtual void Attach_Spawn(int _iActivator);
	// The impulse rules: waits, hand-driven steps, 0 stop, -1 reset, -2 reverse, -3 the
	// end, any other number a run started by _iSender.
	virtual void Attach_OnImpulse(int _Impulse, int _iSender);
	virtual void Attach_Release();
	virtual void Attach_UpdateAttachPoints();
	// The linked position into the client data, then the client data published.
	virtual void Attach_UpdateClientData();
	// Sends the timed messages that are due and wraps a loop; answers the time.
	virtual fp32 GetUpdatedTime();
	// True for timelines that never wrap (rotating engines, wheels).
	virtual bool Attach_NoWrap();
	// Whether the object still needs its refresh.
	virtual bool Attach_IsBusy();
	// Called on start, stop, spawn and at the beginning of every active refresh.
	virtual void Attach_OnStep();
	// The length of the motion in seconds; -1: none.
	virtual fp32 Attach_GetDuration();
	// Puts the timeline at the end of the current sequence for the classes that have
	// sequences; nothing here.
	virtual void RefreshSequence() {}

	// ---- Timeline ----
	// (time rate x f + position) x 0.05 seconds, f the frame fraction while running
	// forwards, minus it while reversed above 0, else 0. Server and client copies.
	static fp32 GetTime(CWObject_CoreData* _pObj, fp32 _FrameFrac);
	// The position advanced by the time rate (backwards while reversed, not below 0).
	void UpdateTime();
	// Sends the timed messages due before _Time + 0.001 s.
	void UpdateTimedMessages(fp32 _Time);
	// With _bPush a physical move that pushes what is in the way, else a placement that
	// only succeeds where the object fits.
	bool Attach_SetPosition(const CMat4Dfp32& _Mat, bool _bPush);
	// The position at _Time through message 0x204 to the object in _pWorld (so a
	// server object and a client copy answer alike), cached in the client data; the
	// linked position when the object does not answer.
	static CMat4Dfp32 Attach_QueryMatrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time);
	// The client data of slot 0, made on first use ("Out of memory.").
	static CAttachClientData* GetAttachClientData(CWObject_CoreData* _pObj);
	// Marks the object for every client with _Mask.
	void SetWorldDirty(int _Mask);
	bool IsActive() const { return (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_ACTIVE) != 0; }
	bool IsRunning() const { return (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_RUNNING) != 0; }
	// The timeline position in ticks (the core data's animation base tick).
	fp32 GetPosition() const { return m_CreationGameTick; }

	// ---- CWObject ----
	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	void OnSpawnWorld() override;
	void OnTransform(const CMat4Dfp32& _Mat) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;
	// The core record, then the client-data groups this client lacks (all of them for
	// a copy that does not exist yet). "Unable to pack client update." without client
	// data.
	int OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld, uint8* _pData,
		int _Capacity, int _Flags) override;

	// ---- Client handlers of the family (WObj_AttachClient.cpp) ----
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	// The core record, then the client data it announces (safe on a server's bytes).
	static int OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes);
	static void OnClientLoad(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile, CMapData* _pMapData,
		int _Flags);
	static void OnClientSave(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile, CMapData* _pMapData,
		int _Flags);
	// Event 6 (a push) of an attach object with damage damages the other object.
	static int OnPhysicsEvent(CWObject_CoreData* _pObj, CWObject_CoreData* _pObjOther, CWorld_PhysState* _pPhysState,
		int _Event, fp32 _Time, fp32 _dTime, void* _pData, CCollisionInfo* _pCollisionInfo);

	// A client copy's position at a time, as a class of the family computes it.
	typedef void (*PFN_CLIENTMATRIX)(CWObject_Client* _pObj, CWorld_Client* _pWClient, fp32 _Time, CMat4Dfp32& _Mat);
	// The client messages of the family (0x204, 0x205, 0x20) with the class's position
	// function; every class of the family registers an OnClientMessage that calls it.
	static mint ClientMessage_Attach(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg,
		PFN_CLIENTMATRIX _pfnMatrix);
	// The bare class's position of a copy: its linked position.
	static void GetClientMatrix(CWObject_Client* _pObj, CWorld_Client* _pWClient, fp32 _Time, CMat4Dfp32& _Mat);

protected:
	// The time at the server (fraction 0).
	fp32 CurrentTime() { return GetTime(this, 0.0f); }
	// The client flag _Flag set or cleared as the attach flag _AttachFlag is.
	void MirrorFlag(uint32 _AttachFlag, uint32 _ClientFlag);
	// Whole velocity zero.
	void StopVelocity();
	// The client data's dirty groups into the upper half of the dirty mask.
	void TakeClientDataDirty();
	// The physics state emptied (or, with _bRestore, one model primitive of model 0).
	bool SetModelPhysics(bool _bRestore);

private:
	int32 m_SendDepth; // nesting of UpdateTimedMessages through messages to the object itself
};

// ---------------------------------------------------------------------------------
// CWObject_Message_Queue
// ---------------------------------------------------------------------------------
enum
{
	CWO_QUEUE_AUTOSTART = 0x1,
	CWO_QUEUE_AUTORESET = 0x2,
	CWO_QUEUE_LOOP = 0x4,
	CWO_QUEUE_WAITSPAWN = 0x8,
	CWO_QUEUE_RUNNING = 0x10, // internal
};

class CWObject_Message_Queue : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	typedef CWObject_Attach::CTimedMessage CTimedMessage;
	enum
	{
		IMPULSE_NONE = -128,
	};

	TList_Vector<CTimedMessage> m_lTimedMessages; // sorted by time
	int32 m_iNextMessage;
	int32 m_WaitingForImpulse; // -1: not waiting
	int32 m_iActivator;
	uint8 m_QueueFlags;        // CWO_QUEUE_*
	fp32 m_Time;               // seconds since the start
	fp32 m_Duration;           // the largest message time
	int8 m_ScriptValue;

	CWObject_Message_Queue();

	virtual void Queue_OnImpulse(int _Impulse, int _iSender);
	// Sends what is due before the time + 0.001 s; _PendingImpulse (or IMPULSE_NONE) is
	// an impulse that already satisfies a wait met on the way.
	void SendDue(int _PendingImpulse);
	bool IsRunning() const { return (m_QueueFlags & CWO_QUEUE_RUNNING) != 0; }

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

private:
	int32 m_SendDepth;
};

#endif
