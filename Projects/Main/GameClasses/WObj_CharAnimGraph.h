// CWO_Clientdata_Character_AnimGraph: the character's side of its anim-graph
// instance. The graph asks every question and fires every effect through the four
// callback tables this layer registers; the layer keeps what those callbacks need
// between calls (the state instance being read, movement values, press values, the
// divine powers, hit responses, targeting values, the input queue, HUD events). It is
// a base of the character's client data, so every client copy and prediction copy
// carries its own.
//
// Also here: the records of its lists (CGuiEvent, CResponse) and the input queue, a
// fixed ring of buttons pressed shortly before the graph asks for them.
//
// Main thread only.
#ifndef WOBJ_CHARANIMGRAPH_H
#define WOBJ_CHARANIMGRAPH_H

#include "WAGI_Interface.h"
#include "WObj_CharDivinePowers.h"

#include "MDA_Vector.h"
#include "MMath.h"

class CAutoVar_AttachModel;
class CRPG_Object;
class CRPG_Object_Char;
class CWO_DamageMsg;
class CWAGI;
class CWO_Character_ClientData;
class CXRAG_AnimList;

// A HUD event for the status bar: its code and when it happened (seconds of the
// performance counter).
class CGuiEvent
{
public:
	int32 m_Event;
	fp64 m_Time;
	CGuiEvent(int32 _Event = 0, fp64 _Time = 0.0) : m_Event(_Event), m_Time(_Time) {}
	bool operator==(const CGuiEvent& _o) const { return m_Event == _o.m_Event && m_Time == _o.m_Time; }
};

// One hit response the graph offers: which response id it answers, in which state
// bits, and the angle window it covers.
class CResponse
{
public:
	int32 m_ResponseID;         // -1
	int32 m_RequiredStateBits;  // -1
	int32 m_ExcludedStateBits;  // 0
	int32 m_ResponseType;       // 0x120000
	fp32 m_AngleOffset;         // degrees
	fp32 m_Elevation;           // degrees
	fp32 m_Level;
	fp32 m_AngleLimit;          // degrees, 180
	int32 m_Flags;

	CResponse()
		: m_ResponseID(-1), m_RequiredStateBits(-1), m_ExcludedStateBits(0), m_ResponseType(0x120000),
		  m_AngleOffset(0.0f), m_Elevation(0.0f), m_Level(0.0f), m_AngleLimit(180.0f), m_Flags(0)
	{
	}
};

// A time curve of an animation: maps the anim time (seconds) to the time the
// animation is sampled at. Keys are (in, out) pairs in ascending order of in; between
// keys the map is linear, before the first and after the last it runs on at slope 1.
// No keys: the identity. Shared by reference between copies of the layer.
class CWO_AnimTimeCurve : public CReferenceCount
{
public:
	TList_Vector<CVec2Dfp32> m_lKeys;
	fp32 Eval(fp32 _Time) const;
};

// The input queue: 32 entries in a ring, oldest at the head. An entry holds the game
// time it was pushed at, how long it lives, and its input bits; bit 31 of the value
// marks an entry that has expired but is kept because a live entry is older.
class CWO_Character_InputQueue
{
public:
	enum
	{
		NUMENTRIES = 32,
		EXPIRED = int32(0x80000000u),
	};
	struct CEntry
	{
		fp32 m_Time;
		fp32 m_Timeout;
		int32 m_Value;
		bool operator==(const CEntry& _o) const
		{
			return m_Time == _o.m_Time && m_Timeout == _o.m_Timeout && m_Value == _o.m_Value;
		}
	};

	int32 m_iHead;  // oldest entry
	int32 m_iTail;  // where the next entry goes
	int32 m_nCount;
	CEntry m_lEntries[NUMENTRIES];

	// Counters and entries 0.
	CWO_Character_InputQueue();
	bool operator==(const CWO_Character_InputQueue& _o) const;

	// A full queue drops its oldest entry first; no push fails.
	void Push(fp32 _Time, fp32 _Timeout, int32 _Value);
	// The index after _i (31 wraps to 0); -1 when the queue is empty or that index is
	// the tail.
	int NextIndex(int _i) const;
	// Ages the queue at time _Time (seconds): an entry has expired when time + timeout
	// <= _Time. Expired entries at the head are removed; once a live entry has been
	// met, later expired ones stay with bit 31 of their value set.
	void Refresh(fp32 _Time);
	// Removes entries from the head up to and including the first live one, then the
	// expired entries behind it up to the next live entry.
	void PopFirstLive();
	// 1 when the queue holds at least _nValues entries and entry i from the oldest
	// (held expired entries included) shares a bit with _pValues[i] for every i.
	bool MatchSequence(const fp32* _pValues, int _nValues) const;
	// Consumes _n presses (effect 30): nothing for an empty queue or _n <= 0.
	void Consume(int _n);
};

class CWO_Clientdata_Character_AnimGraph : public CWO_ClientData_AnimGraphInterface
{
public:
	enum
	{
		NUMCONDITIONS = 80,
		NUMPROPERTIES = 80,
		NUMOPERATORS = 16,
		NUMEFFECTS = 64,
		HUDPANEL_DEFAULT = 512,
		HUDPANEL_NONE = 256,
		HUDPANEL_DIVINE = 1024,
		HUDPANEL_SPECIAL = 1280,
		MAX_GUIEVENTS = 32,

		// State constants of the current state of token 0.
		STATECONST_FLAGS = 10,
		STATECONST_VIEWMODE = 12,
		STATECONST_TARGETLOCK = 14,
		STATECONST_HITIGNORE_START = 18,
		STATECONST_HITIGNORE_END = 19,
		STATECONST_ATTACK_BASE = 50, // + 10 k for attack k = 0, 1, 2
		NUM_ATTACKS = 3,
		STATECONST_PICKUP_START = 108,
		STATECONST_PICKUP_END = 109,

		// Bits of state constant 10.
		STATEFLAGS_INPUT = 0x10,
		STATEFLAGS_ATTACK = 0x14, // both bits
		STATEFLAGS_SETCHARFLAG = 0x20,
		STATEFLAGS_SPECIALCHANGE = 0x100,
		STATEFLAGS_WEAPONCHANGE = 0x200,
		STATEFLAGS_BOW0 = 0x400,
		STATEFLAGS_BOW1 = 0x800,
		STATEFLAGS_DEATHOK = 0x40000,
		STATEFLAGS_NOMEMO = 0x100000,
		STATEGROUP_A = 0x182000,
		STATEGROUP_A2 = 0x181000,

		// Response types.
		RESPONSE_HIT = 0x120000,
		RESPONSE_DEATH = 0x140000,
		RESPONSE_DEATH_2000 = 0x142000,
		RESPONSE_DEATH_1000 = 0x141000,
		RESPONSE_STAGGER = 0x100020,
		RESPONSE_DEFAULTDEATH_ID = 30,

		CHARFLAGS_STATE20 = 0x200000,
		OBJMSG_CHAR_USE = 0x1040,
		OBJMSG_CHAR_USERELEASE = 0x1041,
		OBJMSG_CHAR_JOINTMATRIX = 0x1062,
		OBJMSG_GAME_SETTIMESCALE = 0x12D,
		POI_HIT = -253,
	};

	// State-instance values.
	int16 m_StateSeed;
	fp32 m_StateRandom;
	CFixedTime m_StateEnterTime;
	int16 m_StateInstanceID;      // -1
	fp32 m_AnimLoopLength;        // seconds
	CFixedTime m_StateTimes[4];
	uint8 m_StateByte;            // 255
	fp32 m_AnimTimeOffset;
	fp32 m_AnimLayerOffset;
	fp32 m_AnimSpeed;             // 1.0
	TPtr<CWO_AnimTimeCurve> m_spAnimTimeCurve; // the time curve of the state's animation, shared

	// Movement values (turns, world units per tick).
	fp32 m_MoveInputX, m_MoveInputY;
	fp32 m_MoveInputLength;
	fp32 m_MoveInputAngle;
	fp32 m_MoveInputAngleSigned;
	fp32 m_MoveInputAngleDelta;
	uint8 m_MoveInputStrength;
	fp32 m_MoveHeading;
	fp32 m_HeadingFollow;         // 1.0
	fp32 m_HeadingFollowTime;
	fp32 m_MoveRelAngle;
	fp32 m_MoveRelAngleSigned;
	uint8 m_MoveDirBits;
	CVec3Dfp32 m_MoveWorldDir;
	CMat4Dfp32 m_CameraMatrix;    // identity
	fp32 m_MoveVelX, m_MoveVelY;
	fp32 m_MoveSpeed;
	fp32 m_MoveVelAngle, m_MoveVelAngleSigned;

	uint8 m_ControlHint;

	// Press values.
	uint8 m_LastWeapon;
	uint8 m_RestoreWeapon;
	uint8 m_PressLock;
	uint8 m_PressedButton;
	uint8 m_Button4Held;
	uint8 m_SpecialModifier;
	uint8 m_DivineModifier;
	uint16 m_QueuedInput;         // 0xFFFF

	CDivinePowers m_DivinePowers;
	TList_Vector<CResponse> m_Responses;

	// Hit values.
	int32 m_HitResponseID;        // -1
	int32 m_StateTypeMemo;
	uint8 m_HitBytes[4];
	uint8 m_HitConsumed;          // 1

	// Targeting values.
	int32 m_iClosestEnemy;
	fp32 m_ClosestEnemyAngle;
	fp32 m_TargetDistance;        // FLT_MAX without a target
	fp32 m_TargetAngle;           // turns, -0.5..0.5
	uint8 m_TargetZone;
	fp32 m_RotationImpulse;       // turns

	fp32 m_GraphValue;
	CWO_Character_InputQueue m_InputQueue;
	TList_Vector<int32> m_OpponentList;
	int32 m_HudPanelMode;         // 512
	fp64 m_HudPanelTime;
	uint8 m_WeaponChangePending;
	TList_Vector<CGuiEvent> m_GuiEvents;

	// Look values.
	fp32 m_LookBlend[2];          // 1.0, 1.0
	fp32 m_LookValue;
	int32 m_LookInt;

	// Empty tables, then AG_Clear.
	CWO_Clientdata_Character_AnimGraph();
	~CWO_Clientdata_Character_AnimGraph() override;

	// The four tables: 80 conditions, 80 properties, 16 operators, 64 effects. Entries
	// the character does not fill answer 0 or do nothing.
	void RegisterCallbacks() override;
	// Every value above to its reset value, the divine powers reset, the time curve
	// released, responses and GUI events emptied. The input queue and the opponent
	// list keep their elements.
	void AG_Clear();
	// Value by value; lists element by element; the time curve by reference.
	void AG_CopyLayer(const CWO_Clientdata_Character_AnimGraph& _Other);
	// Appends a HUD event at the current performance-counter time (or _Time when not
	// negative). The list keeps its newest MAX_GUIEVENTS events: only a status bar
	// drains it, and a server never draws one.
	void AddGuiEvent(int32 _Event, fp64 _Time = -1.0);
	// The press handling's form: kind 0x2000 (a choice; codes 13-16 become 16 x power
	// type + level of the divine powers), 0x10000 (no arrows; the code is ignored) or
	// 0x20000 (a panel; 1024 needs a divine special, 1280 a special, 768 bow and
	// arrows, else nothing is appended). Without an RPG object the panel conditions
	// fail.
	void AddGuiEvent(int32 _Kind, int32 _Code);

	// ---- Run-time hooks of the anim-graph instance (WObj_CharAnimState.cpp) ----
	// Once per instance refresh: the input queue ages. A client data that refreshes
	// more here (movement values) calls this too.
	void RefreshGlobalProperties(const CWAGI_Context* _pContext) override { RefreshInputQueue(_pContext); }
	// Takes the state instance's timing into the state-instance values, draws
	// m_StateRandom from seed + instance id and completes a pending weapon change.
	void RefreshStateInstanceProperties(const CWAGI_Context* _pContext, const CWAGI_StateInstance* _pSI) override;
	// Token 0 entering an attack state (bits 0x14 of constant 10): GetClosestEnemyForState.
	void OnEnterState(const CWAGI_Context* _pContext, int _iToken, int _iState, int _iAction) override;
	// AG_StateChangesViewMode: the state instance's view mode (constant 12) differs from
	// the current state's.
	bool DisableStateInstanceAnims(const CWAGI_Context* _pContext, const CWAGI_StateInstance* _pSI) override;
	bool AG_StateChangesViewMode(const CWAGI_Context* _pContext, const CWAGI_StateInstance* _pSI)
	{
		return DisableStateInstanceAnims(_pContext, _pSI);
	}

	// ---- State queries (current state of token 0; 0 / defaults without an instance) ----
	int32 GetStateFlags(const CWAGI_Context* _pContext);
	int32 GetStateConstantInt(const CWAGI_Context* _pContext, int _ID, int32 _Default);
	fp32 GetStateConstantFloat(const CWAGI_Context* _pContext, int _ID, fp32 _Default);
	// Seconds since m_StateEnterTime.
	fp32 GetStateTime(const CWAGI_Context* _pContext) const;
	// (state time) x m_AnimSpeed + m_AnimLayerOffset + m_AnimTimeOffset, through the
	// time curve when there is one.
	CFixedTime GetAnimTime(const CWAGI_Context* _pContext) const;
	// False in a bow state (0x400 / 0x800); true when constant 108 or 109 is -1; else
	// while the anim time lies in [108, 109). A state without them never accepts.
	bool IsPickupWindowOpen(const CWAGI_Context* _pContext);
	// Group A: constant 10 is 0x182000. Group B: it is 0x141000, 0x142000, 0x181000
	// or 0x182000.
	bool IsInStateGroupA(const CWAGI_Context* _pContext);
	bool IsInStateGroupB(const CWAGI_Context* _pContext);
	// Group A': constant 10 is 0x181000 (WObj_CharTarget.cpp).
	bool IsInStateGroupA2(const CWAGI_Context* _pContext);
	// The anim time lies inside the window of constants 18 and 19 (-1: none).
	bool IsInHitIgnoreWindow(const CWAGI_Context* _pContext);

	// ---- Attack windows (constants 50 + 10 k), only in an attack state ----
	// The first attack k of slot _Slot whose window [start, end) holds the anim time;
	// -1 when none.
	int GetActiveAttackIndex(const CWAGI_Context* _pContext, int _Slot);
	int32 GetActiveAttackID(const CWAGI_Context* _pContext, int _Slot);                        // 0 when none
	int32 GetActiveAttackResponseID(const CWAGI_Context* _pContext, int _Slot, int _HitKind); // -1 when none
	fp32 GetActiveAttackDamageMultiplier(const CWAGI_Context* _pContext, int _Slot);           // 1.0 when none
	CVec4Dfp32 GetActiveAttackColor(const CWAGI_Context* _pContext, int _Slot);                // all 0 when none

	// ---- Hits (WObj_CharAnimHit.cpp) ----
	// Picks the response the graph plays for damage _Damage from _iSender: sets
	// m_HitResponseID, the client data's point of interest and m_RotationImpulse.
	void OnHit(const CWO_DamageMsg& _Damage, const CWAGI_Context* _pContext, int _iSender);

	// ---- Presses (WObj_CharPress.cpp) ----
	// Turns the button words (_Current, _Previous) into weapon, bow, special and divine
	// choices, use messages, HUD events and input-queue entries.
	void RefreshPress(const CWAGI_Context* _pContext, uint32 _Current, uint32 _Previous);
	// Ages m_InputQueue at the context's game time.
	void RefreshInputQueue(const CWAGI_Context* _pContext);

	// ---- The callback tables (WObj_CharAnimCallbacks.cpp) ----
	// Condition, property, operator and effect entries by id; ids are a data contract
	// with compiled graphs. An id the character does not answer is null.
	static const PFN_ANIMGRAPH_CONDITION* GetConditionTable();
	static const PFN_ANIMGRAPH_PROPERTY* GetPropertyTable();
	static const PFN_ANIMGRAPH_OPERATOR* GetOperatorTable();
	static const PFN_ANIMGRAPH_EFFECT* GetEffectTable();

	// The callbacks. Parameters beyond the count read 0.
	static fp32 Param(const CXRAG_ICallbackParams* _pParams, int _i);
	// The special conditions' common step: t is the time (seconds) until the measured
	// value meets the constant, judged by how the operator treats equality, greater and
	// less.
	bool ConditionHelper(const CWAGI_Context* _pContext, uint8 _iOperator, fp32 _t, fp32& _Fraction);
	bool Condition_StateTime(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams, uint8 _iOperator,
		fp32 _Constant, fp32& _Fraction);
	bool Condition_AnimLoopedTime(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams,
		uint8 _iOperator, fp32 _Constant, fp32& _Fraction);
	bool Condition_AnimLoopCount(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams,
		uint8 _iOperator, fp32 _Constant, fp32& _Fraction);
	bool Condition_AnimLoopCountAnim(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams,
		uint8 _iOperator, fp32 _Constant, fp32& _Fraction);
	bool Condition_AnimEvent(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams, uint8 _iOperator,
		fp32 _Constant, fp32& _Fraction);
	fp32 Property_Action(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	fp32 Property_RandMod(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	fp32 Property_HealthFrac(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	fp32 Property_IsDead(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	fp32 Property_TargetStateGroup(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	// Operator 6: a is a whole multiple of b; false for b <= 0 (fmod, not repeated
	// subtraction, so no constant makes it run long).
	static bool IsWholeMultiple(fp32 _a, fp32 _b);
	void Effect_SetTimeScale(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void Effect_GetClosestEnemy(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void Effect_SendDamgeToTarget(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void Effect_SendDamgeToSelf(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void Effect_SetWeaponAttachPoint(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void Effect_SelectItem(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void Effect_ActivateItem(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void Effect_SelectWeapon(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void Effect_RegisterResponse(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void Effect_ConsumeHit(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void Effect_KneeRecovery(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void Effect_UseSpecial(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);

	// The answers of the property and effect ids; an id not listed answers 0 or does
	// nothing.
	fp32 GetCharProperty(int _ID, const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	void InvokeCharEffect(int _ID, const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	static bool CompareCharOperator(int _ID, fp32 _a, fp32 _b);
	template <int ID>
	fp32 Property_Entry(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
	{
		return GetCharProperty(ID, _pContext, _pParams);
	}
	template <int ID>
	void Effect_Entry(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
	{
		InvokeCharEffect(ID, _pContext, _pParams);
	}
	template <int ID>
	bool Operator_Entry(const CWAGI_Context*, fp32 _a, fp32 _b)
	{
		return CompareCharOperator(ID, _a, _b);
	}

	// ---- What the callbacks ask of the client data (slot order) ----
	virtual CRPG_Object* GetRPGObject() = 0;
	virtual CWO_Character_ClientData* GetClientData() = 0;
	virtual CWO_Clientdata_Character_AnimGraph* GetAnimGraphLayer() = 0;
	virtual int GetInputStealer() { return -1; }
	virtual uint32 GetCharFlags() { return 0; }
	virtual void SetCharFlags(uint32 _Flags) { (void)_Flags; }
	virtual CAutoVar_AttachModel* GetItem0Model() { return nullptr; }
	virtual CAutoVar_AttachModel* GetItem1Model() { return nullptr; }
	virtual bool IsPlayerFlag3() = 0;
	virtual fp32 GetInputTimeout() { return 0.1f; }
	virtual CWAGI* GetAGI() = 0;
	// Property forms.
	virtual fp32 IsNotPlayer(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	fp32 GetPressedButtonByte(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	fp32 GetOne(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	virtual fp32 CanBlock(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams);
	// The time-scale ramp of the character's clock (target, ramp seconds, at game time).
	// The layer alone keeps no clock: nothing.
	virtual void SetTimeScale(fp32 _Target, fp32 _Ramp, const CFixedTime& _Time)
	{
		(void)_Target;
		(void)_Ramp;
		(void)_Time;
	}
	// Launches the head cap; the layer alone has nothing to launch: false.
	virtual bool LaunchHeadcap(const CWAGI_Context* _pContext)
	{
		(void)_pContext;
		return false;
	}
	// The closest enemy for an attack state (effect 10 on a copy of the context).
	virtual void GetClosestEnemyForState(const CWAGI_Context* _pContext);
	// The target under the stick (x, y); targeting answers it.
	virtual void SelectTarget(const CWAGI_Context* _pContext, fp32 _StickX, fp32 _StickY)
	{
		(void)_pContext;
		(void)_StickX;
		(void)_StickY;
	}
	// The RPG object as a character's, or null.
	CRPG_Object_Char* GetRPGChar();
};

#endif
