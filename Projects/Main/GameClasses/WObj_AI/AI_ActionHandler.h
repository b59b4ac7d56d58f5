// The AI core's keeper of actions.
//
// CAI_LockedActionList holds the actions chosen in earlier ticks that keep running
// without being chosen again, ordered so that priorities never rise from one entry to
// the next; locking an action releases every locked action of lower priority, and an
// action is released (its OnStop runs) when its expiry tick has passed, when it fails
// IsValid before running, or when an event or script releases the priorities below a
// bound.
//
// CAI_ActionHandler is a member of CAI_Core and lives as long as it: it reads the
// action keys of the character's template, keeps the actions with their device
// bookkeeping, the locked actions, the reported events and the current objective,
// and lets the locked actions adjust a weapon's aim. Main thread only.
#ifndef AI_ACTIONHANDLER_H
#define AI_ACTIONHANDLER_H

#include "AI_Action.h"

#include "MDA_Vector.h"
#include "Misc/MRegistry.h"

class CAI_ActionDefinition;
class CAI_AgentInfo;
class CWObject_Interface_AI;
class CWorld_Server;

// ---------------------------------------------------------------------------------
class CAI_LockedActionList
{
public:
	TList_Vector<spCAI_Action> m_lspEntries; // entries at and beyond the count are null
	int32 m_nCount;
	int32 m_iCursor;                         // the next entry RunLocked looks at this tick

	CAI_LockedActionList() : m_nCount(0), m_iCursor(0) {}

	// Empty, with _nEntries null entries.
	void Create(int _nEntries);
	// Stops and releases every entry from _iFirst up to the count; the count becomes
	// _iFirst (nothing for an index outside 0..count).
	void ReleaseFrom(int _iFirst);
	// Keeps every entry of at least _Priority together with the entries before it:
	// releases from the first entry that is null or of lower priority.
	void ReleaseBelow(int _Priority);
	// Locks the action after releasing the lower priorities, doubling a full list, and
	// starts it (OnStart); its index, -1 for null.
	int Add(CAI_Action* _pAction);
	// Add, then runs the action once and marks it taken; the cursor moves past it.
	int AddAndRun(CAI_Action* _pAction);
	// The start of a tick: cursor 0, taken flags cleared, and from the first expired
	// entry (or one without handler, core or server) on everything released.
	void BeginTick();
	// Runs the locked actions from the cursor on, down to _Priority (-1: all); an
	// expired or invalid entry is released with everything after it and ends the run.
	void RunLocked(int _Priority);
	// The first entry's priority, 0 when there is none.
	int GetTopPriority();

	int GetCount() const { return m_nCount; }
	int GetLength() const { return m_lspEntries.Len(); }
	// Entry _i (null outside 0..length).
	CAI_Action* Get(int _i) { return m_lspEntries.ValidPos(_i) ? m_lspEntries[_i].Get() : nullptr; }
};

// ---------------------------------------------------------------------------------
// An order: one objective bit (0 none) and the tick it expires at (-1 none).
class CAI_Objective
{
public:
	uint8 m_Objective = 0;
	int32 m_ExpiryTick = -1;

	CAI_Objective() = default;
	// The objective, expiring _Duration ticks from now when the duration is 0 or more
	// and a server is given; else never.
	CAI_Objective(uint8 _Objective, int _Duration, CWorld_Server* _pServer);
	// Whether the order is over: false without server or objective; true once expired;
	// CHARGE without an enemy; FLANK without an enemy or while no attacker other than
	// _iOwn holds the initiative over it (false when the enemy has no AI). Other
	// objectives never end by themselves.
	bool IsDone(int _iOwn, CWorld_Server* _pServer, CAI_AgentInfo* _pEnemy) const;
};

// The selection's heap of scored actions: one-based, largest score at the root, a
// child moving up only past a strictly lower parent.
class CAI_ActionHeap
{
public:
	TList_Vector<CAI_EstimatedAction*> m_lpElements; // [0] unused
	int m_nElements = 0;

	void Create(int _Capacity);
	void Clear() { m_nElements = 0; }
	// False (nothing stored) when the heap is full or the pair is null.
	bool Push(CAI_EstimatedAction* _pPair);
	// The best pair, null when empty.
	CAI_EstimatedAction* Pop();
	int GetCapacity() const { return m_lpElements.Len() - 1; }
};

// ---------------------------------------------------------------------------------
// An action type the scripts force on the AI until a tick (-1: without end); type 0
// forces nothing.
class CAI_ForcedAction
{
public:
	uint8 m_Type = 0;
	int32 m_EndTick = -1;
};

// ---------------------------------------------------------------------------------
class CAI_ActionHandler
{
public:
	enum
	{
		NUMLOCKEDACTIONS = 8,
		// Reported events release the locks below this priority.
		EVENT_RELEASE_PRIORITY = 40,
		// Events of the core's event handler the queries listen to.
		EVENT_ENEMY_SPOTTED = 0,
		EVENT_SPOT_HOSTILE = 8,
	};

	CAI_Core* m_pCore;                       // not owned
	TList_Vector<CAI_Action*> m_lpActions;   // by priority, highest first; not counted
	TList_Vector<spCAI_Action> m_lspOwnedActions; // in the order they were added
	CAI_LockedActionList m_LockedActions;
	uint32 m_SingleDeviceMask;               // union of the one-device masks
	TList_Vector<int32> m_lDeviceMaskGroups; // masks of several devices
	bool m_bWeaponHandling;
	TList_Vector<int32> m_lExcludedTypes;
	TList_Vector<spCRegistry> m_lspActionSets; // the template's action entries until spawning

	uint32 m_EventMask;                      // bit e: event e reported since the last tick
	CAI_Objective m_Objective;
	CAI_Objective m_PendingObjective;
	int32 m_PendingObjectiveTick;            // -1 none
	uint8 m_ActionState;
	int32 m_LastOrderTick;
	CAI_ForcedAction m_ForcedAction;         // message 0x660F's record

	// Memories of the queries, searched again only when their tick has passed.
	int16 m_iLeader;                         // the follow action's found leader
	int32 m_NextLeaderSearchTick;
	int16 m_iWatched;                        // the watch actions' agent
	int32 m_NextWatchTick;
	int16 m_iTarget;                         // the current target, 0 none
	int32 m_NextTargetSearchTick;
	int16 m_iHostile;                        // the last hostile found, 0 none
	int32 m_NextHostileSearchTick;
	// The movement probe: how far the ground is free in each direction relative to the
	// target, for these two positions.
	CVec3Dfp32 m_ProbeOwnPos;
	CVec3Dfp32 m_ProbeTargetPos;
	fp32 m_lProbeFree[4];
	bool m_lbProbeBlocked[4];
	int32 m_nProbeQueries;                   // pathfinder questions the probe asked
	// Reachability of the last target checked.
	int16 m_iReachTarget;
	uint8 m_bReachResult;
	int32 m_NextReachTick;

	explicit CAI_ActionHandler(CAI_Core* _pCore = nullptr);
	// Copies every field (the lists share their data, as copies of TList_Vector do).
	// The copy is the handler that holds the actions from then on: every action it
	// owns or has locked reports to it afterwards, so none is left pointing at a
	// handler that may be gone.
	CAI_ActionHandler& operator=(const CAI_ActionHandler& _Other);
	CAI_ActionHandler(const CAI_ActionHandler&) = delete;

	void SetCore(CAI_Core* _pCore) { m_pCore = _pCore; }
	CAI_Core* GetCore() const { return m_pCore; }

	// The character's template keys, while the core is valid: "AI_ACTIONSETS..." reads
	// weapon handling and the excluded types of its "WEAPONHANDLING" children,
	// "AI_ACTIONS..." keeps copies of its entries; other keys are ignored. Safe on any
	// key; null does nothing.
	void OnEvalKey(const CRegistry* _pKey);
	// ---- Creating and filing --------------------------------------------------------
	// An action of the definition's type with every stored parameter delivered in
	// increasing id order; null for null or a type without a class.
	spCAI_Action CreateAction(CAI_ActionDefinition* _pDefinition);
	// A definition of the game's AI resources of that name, else an action type name.
	spCAI_Action CreateActionByName(const CStr& _Name);
	// Files an action by priority (the latest added first among equals) and keeps the
	// device bookkeeping; nothing for null.
	void AddAction(CAI_Action* _pAction);
	// Enables the same action when the handler has it, else adds the new one.
	void AddActionByName(const CStr& _Name);
	// Disables the same action when the handler has it.
	void DisableActionByName(const CStr& _Name);
	// While weapon handling is on: every action the resources list for the kind.
	void AddWeaponHandlerActions(int _Kind);
	CAI_Action* FindAction(int _Type, int _SubType);
	CAI_Action* FindSameAction(CAI_Action* _pAction);
	// The spawn: every template action entry made into an action (its definition's
	// values, then the entry's own keys) and filed; the entries are dropped.
	void OnSpawn();
	void OnPrecache();

	// ---- Selection ---------------------------------------------------------------
	// The tick's choice: objectives, locks, then either the locked actions alone or a
	// full selection by priority groups.
	void OnTakeAction();
	// Any device of the single-device mask or of a group is available.
	bool AnyDeviceAvailable();
	// Now with a delay of 0 or less, else pending until after now + delay.
	void SetObjective(const CAI_Objective& _Objective, int _Delay);
	int GetSkill();

	// ---- Target queries ----------------------------------------------------------
	CAI_AgentInfo* GetSpottedEnemy(int _iObject);
	CAI_AgentInfo* GetSpottedHostile(int _iObject);
	CWObject_Interface_AI* GetSuperiorFriend(int _iObject);
	CAI_AgentInfo* GetTarget(bool _bForce = false);
	// A new target; null when none, when the best is the remembered one, or (unless
	// forced) when searched within the last 10 ticks.
	CAI_AgentInfo* FindTarget(bool _bForce = false);
	CAI_AgentInfo* FindHostile(bool _bForce = false);
	bool IsInMeleeRange(CAI_AgentInfo* _pAgent);
	// Whether a step of _Distance in direction _Dir (0 toward, 1 away, 2 and 3
	// sideways; -1 only whether the target has a character) is on free ground.
	bool CheckMoveRoom(CAI_AgentInfo* _pTarget, int _Dir, fp32 _Distance);
	bool CanReachTarget(CAI_AgentInfo* _pTarget);
	// A standable position about _Distance away in about _Heading (revolutions); three
	// FLT_MAX when there is none.
	CVec3Dfp32 FindFreePosition(fp32 _Distance, fp32 _Heading);

	// Locks and runs the action at once; nothing for null.
	void LockAction(CAI_Action* _pAction);
	// Releases the locked actions below the priority.
	void ReleaseActionLocks(int _Priority);
	// Records event _Event (modulo 32) in the event mask and releases the locks below
	// 40. Answers 0.
	int ReportEvent(int _Event);
	// Offers the firing matrix to each locked action in order; the first answer true
	// ends the walk and is answered.
	bool OnAim(CMat4Dfp32& _FiringMatrix);
	// "Actions: " and, for each locked action, its type name, a blank, its debug text
	// and "; ".
	CStr GetDebugText();
	// The current objective's bit, 0 for none.
	int GetObjective() const { return m_Objective.m_Objective; }
	uint8 GetActionState() const { return m_ActionState; }
	int32 GetLastOrderTick() const { return m_LastOrderTick; }
	void SetLastOrderTick(int32 _Tick) { m_LastOrderTick = _Tick; }
	void SetActionState(uint8 _State) { m_ActionState = _State; }

private:
	bool GetTick(int32& _Tick) const;
	// Step 4 of OnTakeAction: the groups from the highest priority down.
	void RunSelection();
	// The candidate of least uncertainty, then nearest suspected position, then the
	// earlier one, among the known agents passing the relation and awareness bounds.
	CAI_AgentInfo* FindBestAgent(int _MinRelation);
};

#endif
