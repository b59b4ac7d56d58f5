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
	void SetActionState(uint8 _State) { m_ActionState = _State; }
};

#endif
