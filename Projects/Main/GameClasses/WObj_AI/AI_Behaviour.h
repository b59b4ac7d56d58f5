// AI behaviours: the standing order of one AI character (survive, patrol, guard,
// follow, explore, hold, escape, ambush, engage, avoid, lead, search and destroy).
//
// CAI_Behaviour is the base of every behaviour class. The core holds one current
// behaviour and asks it to act once per tick; a behaviour may delegate to a nested
// sub-behaviour that it owns. A behaviour whose AI is null does nothing and answers
// false, zero or an empty text.
//
// Behaviour classes are made by their type code: each class registers a factory for
// its code with a CAI_BehaviourRegistrar, and CreateBehaviour builds it from one
// argument record and binds it to the record's core. Main thread only.
#ifndef AI_BEHAVIOUR_H
#define AI_BEHAVIOUR_H

#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

#include <cfloat>

class CAI_Core;
class CAI_Behaviour;
typedef TPtr<CAI_Behaviour> spCAI_Behaviour;

// What the constructors of the behaviour classes take, in one record: the core, a
// target object index with a flag (found, fixed), two numbers (a radius or chance, a
// distance, a duration), a position with a direction, a priority, and a list of
// points (the escape points).
class CAI_BehaviourArgs
{
public:
	CAI_Core* m_pAI = nullptr;
	int32 m_iTarget = 0;
	int32 m_Flag = 0;
	fp32 m_Value = -1.0f;
	fp32 m_Value2 = -1.0f;
	CVec3Dfp32 m_Pos = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	CVec3Dfp32 m_Dir = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	int32 m_Priority = -1;
	TList_Vector<CVec3Dfp32> m_lPositions;

	CAI_BehaviourArgs() = default;
	explicit CAI_BehaviourArgs(CAI_Core* _pAI) : m_pAI(_pAI) {}
};

class CAI_Behaviour : public CReferenceCount
{
public:
	// Type codes: the values of AI_BEHAVIOUR, the impulses that select a behaviour,
	// and the first argument of the core's behaviour choice.
	enum
	{
		SURVIVE = 64,
		PATROL = 65,
		GUARD = 66,
		FOLLOW = 67,
		EXPLORE = 68,
		HOLD = 69,
		ESCAPE = 70,
		AMBUSH = 71,
		ENGAGE = 72,
		AVOID = 73,
		LEAD = 74,
		SEARCHNDESTROY = 75,
		FIRSTTYPE = SURVIVE,
		LASTTYPE = SEARCHNDESTROY,
	};

	CAI_Core* m_pAI;                 // not owned
	spCAI_Behaviour m_spSubBehaviour; // owned; released by Reset
	int32 m_Type;
	int32 m_Priority = -1;            // a sub-behaviour's claim on its parent; -1 none

	// AI, sub-behaviour and type zero.
	CAI_Behaviour();
	CAI_Behaviour(CAI_Core* _pAI, int _Type);

	// ---- Virtual operations, in slot order --------------------------------------
	// One tick of the behaviour.
	virtual void OnTakeAction() = 0;
	// Releases the sub-behaviour; classes also clear their per-run state.
	virtual void Reset();
	// Whether the behaviour still applies this tick; the base answers true with an AI.
	virtual bool IsValid();
	// Forwards the mode to a valid sub-behaviour, and for mode 0 restarts the core's
	// path search; nothing without an AI or while the core is not valid.
	virtual void SetMode(int _Mode);
	// Binds the behaviour, and its sub-behaviour with it, to another core (a core
	// copied into a core subclass), so neither is left with the old one.
	virtual void SetAI(CAI_Core* _pAI);
	// Two integers and two vectors for the class to take what it needs; every class
	// resets first, the base only resets.
	virtual void SetParameters(int _p1, int _p2, const CVec3Dfp32& _a, const CVec3Dfp32& _b);
	virtual bool Query(int _Query);
	// The behaviour's share of the path-finding priority for a player-nearness of 0..1:
	// a valid sub-behaviour's, else the integer part of the closeness times 128.
	virtual int GetPathPrio(fp32 _Closeness);
	// "Behaviour: " + the type's debug name + "(SubBehaviour: " ... ")" for a valid
	// sub-behaviour.
	virtual CStr GetDebugString();

	int GetType() const { return m_Type; }
	// The priority a sub-behaviour holds against what its parent would do otherwise.
	void SetPriority(int _Priority) { m_Priority = _Priority; }
	int GetPriority() const { return m_Priority; }
	CAI_Behaviour* GetSubBehaviour() const { return m_spSubBehaviour; }
	CAI_Core* GetAI() const { return m_pAI; }
	// The sub-behaviour when it exists and still applies, else null.
	CAI_Behaviour* GetValidSubBehaviour();

	// The debug name of a type code ("Survive " .. "SearchAndDestroy "), empty outside
	// 64..75.
	static const char* GetDebugName(int _Type);
	// A new behaviour of the class registered for the code, bound to the record's core
	// (SetAI); null for a code without a registered class.
	static spCAI_Behaviour CreateBehaviour(int _Type, const CAI_BehaviourArgs& _Args);
};

// ---------------------------------------------------------------------------------
// Registration of a behaviour class for its code. A registrar that goes out of scope
// gives the code back to the factory it replaced. Registering outside 64..75 throws.
// ---------------------------------------------------------------------------------
typedef spCAI_Behaviour (*PFN_AI_CreateBehaviour)(const CAI_BehaviourArgs& _Args);

class CAI_BehaviourRegistrar
{
	int m_Type;
	PFN_AI_CreateBehaviour m_pfnPrevious;

public:
	CAI_BehaviourRegistrar(int _Type, PFN_AI_CreateBehaviour _pfnCreate);
	~CAI_BehaviourRegistrar();
	CAI_BehaviourRegistrar(const CAI_BehaviourRegistrar&) = delete;
	CAI_BehaviourRegistrar& operator=(const CAI_BehaviourRegistrar&) = delete;
};

#endif
