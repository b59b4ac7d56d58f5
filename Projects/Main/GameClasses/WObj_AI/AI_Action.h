// AI actions: what an AI character can do in one tick.
//
// CAI_ActionEstimate is an action's own estimate of how good it would be now: a
// validity flag and seven values within -100..100 (value 0 offensive, value 1
// defensive, the rest further aspects the personality weighs). CAI_EstimatedAction
// pairs an action with its score of this tick for the handler's selection.
//
// CAI_Action is the base of every action class: its type number names the class, a
// priority groups it for the selection, an optional set of objectives restricts it to
// orders, a device mask names the AI devices it needs, and template keys reach it
// through StrToParam and the SetParameter overloads of their kind. Actions are
// reference counted and held through TPtr; the owning action handler is a plain
// pointer. Ticks are the world server's game ticks, read through handler, core and
// server; an action without them counts as expired and never valid.
//
// Action classes are made by type number: each class registers a factory for its
// type with a CAI_ActionRegistrar, and CreateAction builds it with the type's default
// priority. Main thread only.
#ifndef AI_ACTION_H
#define AI_ACTION_H

#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

class CAI_Core;
class CAI_ActionHandler;
class CWO_SimpleMessage;

// ---------------------------------------------------------------------------------
class CAI_ActionEstimate
{
public:
	enum
	{
		NUMVALUES = 7,
		VALUE_OFFENSIVE = 0,
		VALUE_DEFENSIVE = 1,
		MINVALUE = -100,
		MAXVALUE = 100,
	};

	int32 m_bValid;
	int32 m_lValues[NUMVALUES];

	CAI_ActionEstimate() { Clear(); }

	// Invalid, every value 0.
	void Clear();
	// The first min(_nValues, 7) values as given (not clamped), the rest 0; valid when
	// _nValues is at least 1.
	void Init(int _nValues, int _v0 = 0, int _v1 = 0, int _v2 = 0, int _v3 = 0, int _v4 = 0, int _v5 = 0, int _v6 = 0);
	// Value _i (0..6) clamped to -100..100; marks the estimate valid and answers the
	// stored value. Another index answers 0 and changes nothing.
	int Set(int _i, int _Value);
	// Value _i times _Factor, truncated toward zero and clamped; validity untouched.
	// Another index (or a factor that is not a number, which gives 0) answers the value.
	int Scale(int _i, fp32 _Factor);
	// Value _i, 0 outside 0..6.
	int Get(int _i) const;
	// The largest value, never below 0.
	int GetMax() const;
	bool IsValid() const { return m_bValid != 0; }
};

// ---------------------------------------------------------------------------------
class CAI_Action;
typedef TPtr<CAI_Action> spCAI_Action;

class CAI_EstimatedAction
{
public:
	spCAI_Action m_spAction;
	int32 m_Score = 0;
};

// ---------------------------------------------------------------------------------
class CAI_Action : public CReferenceCount
{
public:
	// Type numbers; the names of GetTypeName are the template words.
	enum
	{
		INVALID = 0,
		MAKEIDLENOISE,
		MAKEEVENTNOISE,
		TAKESTANCE,
		IDLE,
		FOLLOW,
		HOLD,
		PATROLPATH,
		ROAM,
		LEAD,
		SCAN,
		INVESTIGATE,
		FREEZE,
		HUNT,
		WATCH,
		THREATEN,
		WARN,
		AVOID,
		EVADE,
		PURSUE,
		KEEPDISTANCE,
		MELEEMANOEUVRE,
		GENTLEMANFIGHTING,
		MELEEBREAKOFF,
		GIVEORDER,
		WEAPONWIELD,
		WEAPONAIM,
		WEAPONATTACKRANGED,
		WEAPONATTACKCONE,
		WEAPONATTACKBOW,
		CUSTOMMELEEWAIT,
		CUSTOMMELEEADVANCE,
		CUSTOMATTACK,
		CUSTOMMELEEMOVE,
		BISHOP_SUMMONDEMON,
		BISHOP_LASSO,
		BISHOP_AVOID,
		NUMTYPES,
	};

	// Priority categories.
	enum
	{
		PRIO_AUXILIARY = 40,
		PRIO_IDLE = 80,
		PRIO_ALERT = 120,
		PRIO_DANGER = 160,
		PRIO_COMBAT = 200,
		PRIO_FORCED = 240,
		PRIO_MAX = 255,
	};

	// Objective bits.
	enum
	{
		OBJECTIVE_CHARGE = 1,
		OBJECTIVE_FLANK = 2,
		OBJECTIVE_PASSIVE = 4,
	};

	// Parameter ids of the base class (classes number theirs from PARAM_BASE_END) and
	// the kinds StrToParam reports.
	enum
	{
		PARAM_PRIO = 0,
		PARAM_PRIOADD = 1,
		PARAM_OBJECTIVES = 2,
		PARAM_BASE_END = 3,

		PARAMKIND_UNKNOWN = 0,
		PARAMKIND_INT = 1,
		PARAMKIND_FLOAT = 2,
		PARAMKIND_VECTOR = 3,
		PARAMKIND_PRIO = 4,
		PARAMKIND_WORDLIST = 5,
		PARAMKIND_STRING = 6,
	};

	// Flag bits.
	enum
	{
		FLAGS_TAKEN = 1,    // the handler ran the action in the current tick
		FLAGS_DISABLED = 2, // switched off by name
	};

	// Device bits of GetDeviceMask: entry i of the core's device array.
	enum
	{
		DEVICE_LOOK = 1 << 0,
		DEVICE_TURN = 1 << 1,
		DEVICE_MOVE = 1 << 2,
		DEVICE_JUMP = 1 << 3,
		DEVICE_SOUND = 1 << 4,
		DEVICE_WEAPON = 1 << 5,
		DEVICE_ITEM = 1 << 6,
		DEVICE_STANCE = 1 << 7,
		DEVICE_ANIMATION = 1 << 8,
		DEVICE_MELEE = 1 << 9,
		DEVICE_RANGED = 1 << 10,
		DEVICE_CONTROLMODE = 1 << 11,
		NUMDEVICES = 12,
	};

	uint8 m_Type;                 // set by each class's constructor
	CAI_ActionHandler* m_pHandler; // not owned; may be null for an action made to read names
	uint8 m_Priority;
	uint8 m_Objectives;           // 0: serves no particular objective
	int32 m_ExpiryTick;           // a locked action stays locked until then; -1 never expires
	int32 m_StartTick;
	int32 m_StopTick;
	uint8 m_Flags;

	CAI_Action(CAI_ActionHandler* _pHandler = nullptr, int _Priority = 0);

	// The type of a template word: a decimal or "0x" number as it stands, else the
	// table position of the name (any case); anything outside 0..36 is INVALID.
	static int TypeFromName(const CStr& _Name);
	// The priority of a category word (any case), 0 for another word.
	static int PriorityFromName(const CStr& _Name);
	// The template word of a type, "INVALID" outside the table.
	static const char* GetTypeName(int _Type);
	// The priority a type's class is created with (0 for INVALID and outside 1..36).
	static int GetDefaultPriority(int _Type);
	// A new action of the class registered for the type, bound to the handler (which
	// may be null) with the type's default priority; null for INVALID, a number outside
	// 1..36 or a type without a registered class.
	static spCAI_Action CreateAction(int _Type, CAI_ActionHandler* _pHandler);

	// ---- Virtual operations, in slot order --------------------------------------
	// Id 0: priority from the category word; id 1: the text read as an integer and
	// passed to the integer form; id 2: objectives from the flag list of CHARGE, FLANK
	// and PASSIVE; other ids nothing. Safe on any text.
	virtual void SetParameter(int _Param, const CStr& _Value);
	virtual void SetParameter(int _Param, const CVec3Dfp32& _Value);
	virtual void SetParameter(int _Param, fp32 _Value);
	// Id 0 sets the priority (low 8 bits), id 1 adds a non-negative value to it (at
	// most 255), id 2 sets the objectives (low 8 bits); other ids nothing.
	virtual void SetParameter(int _Param, int _Value);
	virtual void OnAdd(CAI_Core* _pCore);
	// The id of a template key (exact names "PRIO", "PRIOADD", "OBJECTIVES"; -1 for
	// another) and, when _pKind is given, its kind (0 for an unknown key).
	virtual int StrToParam(const CStr& _Key, int* _pKind);
	virtual int StrToValue(const CStr& _Word);
	virtual void OnAdded();
	virtual int GetDeviceMask() = 0;
	// A handler with a core, no flag set, every needed device available, and either no
	// current objective in the handler or one shared with the action's objectives.
	virtual bool IsValid();
	virtual void GetEstimate(CAI_ActionEstimate& _Estimate) = 0;
	// 0 without handler, core or server, and once the action has been stopped for two
	// ticks; otherwise the whole 400-tick periods since its start.
	virtual fp32 GetTimeFactor();
	virtual void OnTakeAction() = 0;
	// Records the start of a run and answers the tick it counts from (a run that
	// stopped at most one tick ago goes on from its old start).
	virtual int OnStart();
	virtual void OnStop();
	virtual void OnPrecache();
	// A locked action may replace the firing matrix of a weapon about to fire; true
	// when it did.
	virtual bool OnAim(CMat4Dfp32& _FiringMatrix);
	virtual int GetSubType();
	virtual bool OnSignal(int _Signal, int _Value);
	virtual CStr GetDebugText();
	// The scripted message a script hands to an action (object message 0x6612); the
	// base keeps none.
	virtual void SetParameter(int _Param, const CWO_SimpleMessage& _Msg);

	// ---- Plain helpers -----------------------------------------------------------
	int GetType() const { return m_Type; }
	int GetPriority() const { return m_Priority; }
	void SetHandler(CAI_ActionHandler* _pHandler) { m_pHandler = _pHandler; }
	CAI_ActionHandler* GetHandler() const { return m_pHandler; }
	// The handler's core, or null.
	CAI_Core* GetCore() const;
	bool IsSameAction(CAI_Action* _pOther);
	bool Matches(int _Type, int _SubType);
	void SetTaken() { m_Flags |= FLAGS_TAKEN; }
	void ClearTaken() { m_Flags &= ~FLAGS_TAKEN; }
	void Disable() { m_Flags |= FLAGS_DISABLED; }
	void Enable() { m_Flags &= ~FLAGS_DISABLED; }
	// Every device the mask names (bits 0 upwards) reports itself available; an empty
	// mask is true, a bit naming no device of the core is not available.
	bool AreDevicesAvailable();
	// True without handler, core or server; false with no expiry (-1); otherwise
	// whether the expiry tick lies before the current tick.
	bool IsExpired();
	// -1: no expiry (answers -1). 0 and 0: expired from the next tick on (answers -1).
	// Otherwise, while an expiry other than -1 has not passed, nothing changes and the
	// expiry is answered; else the expiry becomes the current tick + delay + a random
	// 0.._Spread, truncated, which is answered.
	int SetExpiry(int _Delay, int _Spread);

protected:
	// The current game tick; false without handler, core or server.
	bool GetCurrentTick(int32& _Tick) const;
};

// ---------------------------------------------------------------------------------
// Registration of an action class for its type number: the factory builds the class
// bound to the handler with the given priority. A registrar that goes out of scope
// gives the type back to the factory it replaced, so a test can enter a class for
// the length of a scope. Registering outside 1..36 throws.
// ---------------------------------------------------------------------------------
typedef spCAI_Action (*PFN_AI_CreateAction)(CAI_ActionHandler* _pHandler, int _Priority);

class CAI_ActionRegistrar
{
	int m_Type;
	PFN_AI_CreateAction m_pfnPrevious;

public:
	CAI_ActionRegistrar(int _Type, PFN_AI_CreateAction _pfnCreate);
	~CAI_ActionRegistrar();
	CAI_ActionRegistrar(const CAI_ActionRegistrar&) = delete;
	CAI_ActionRegistrar& operator=(const CAI_ActionRegistrar&) = delete;
};

#endif
