// A leader's orders and the AI's weapon handling as actions.
//
// GIVEORDER lets a leader in melee order its grunts (the lower-ranked attackers of its
// target) to charge, flank or hold back: it waits for enough grunts, optionally for
// them to stand spread round the target or bunched together, plays the order gesture
// and writes the order into each grunt's action handler, once per run.
//
// The weapon actions take part in the selection with the AI's current weapon and the
// handler's current target: WEAPONWIELD, WEAPONAIM, WEAPONATTACKRANGED and
// WEAPONATTACKCONE mostly claim their devices; WEAPONATTACKBOW shoots a bow. Each class
// registers itself for its type number. Main thread only.
#ifndef AI_ACTION_GIVEORDER_H
#define AI_ACTION_GIVEORDER_H

#include "AI_Action.h"

#include "MDA_Vector.h"

class CAI_AgentInfo;
class CAI_Weapon;

class CAI_Action_GiveOrder : public CAI_Action
{
public:
	enum
	{
		PARAM_OBJECTIVE = PARAM_BASE_END, // 3
		PARAM_INTERVAL,                   // 4
		PARAM_FREQUENCY,                  // 5
		PARAM_DURATION,                   // 6
		PARAM_PATIENCETIME,               // 7
		PARAM_MINGRUNTS,                  // 8
		PARAM_GROUPTHRESHOLD,             // 9
		PARAM_FLAGS,                      // 10
		PARAM_MINRANGE,                   // 11

		FLAGS_SURROUNDED = 1,        // the grunts must stand spread round the target
		FLAGS_EXCLUDEINITIATIVE = 2, // the grunt holding the initiative gets no order

		// The character's animation-state flag of the order gesture.
		ANIMSTATE_ORDERGESTURE = 0x40000000,
		// Melee request of the gesture and its parameters.
		REQUEST_GESTURE = 65536,
		GESTURE_CHARGE = 16,
		GESTURE_FLANK = 15,
		ORDER_DELAY = 10,
		STAY_TICKS = 30,
	};

	uint8 m_OrderFlags;
	uint8 m_Objective;
	int16 m_Interval;        // ticks
	fp32 m_Frequency;        // half the template value
	int16 m_Duration;        // ticks
	uint8 m_MinGrunts;
	fp32 m_MinRangeSqr;
	fp32 m_GroupThreshold;   // revolutions
	int16 m_Patience;        // ticks, -1 none
	int32 m_ValidSinceTick;  // -1 while not valid
	uint8 m_bOrderGiven;
	TList_Vector<int32> m_liGrunts;

	CAI_Action_GiveOrder(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	// Integers: OBJECTIVE, MINGRUNTS (clamped to 0..255) and FLAGS; an integer for a
	// real-valued id goes through the real form.
	void SetParameter(int _Param, int _Value) override;
	// Reals: INTERVAL, DURATION and PATIENCETIME in seconds (ticks x 20, truncated,
	// kept within 16 bits), FREQUENCY halved, GROUPTHRESHOLD as given, MINRANGE squared.
	void SetParameter(int _Param, fp32 _Value) override;
	// Text: OBJECTIVE through the objective words, MINGRUNTS as an integer, FLAGS
	// through StrToValue, the rest as reals. Safe on any text.
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	// The flag list over "SURROUNDED" and "EXCLUDEINITIATIVE".
	int StrToValue(const CStr& _Word) override;
	int GetDeviceMask() override { return DEVICE_MOVE | DEVICE_MELEE; }
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	void OnStop() override;

	// The target's opponents other than this AI whose rank is below its own, refilled
	// when the list is empty or _bRefresh is set; the number of grunts.
	int RefreshGrunts(CAI_AgentInfo* _pTarget, bool _bRefresh);
	// Whether the grunts stand spread round the target: no two of them (as the target
	// knows their bearings) closer than the group threshold divided by their number.
	// The first pair closer writes "Grouping: %f" (degrees) to the console.
	bool SpreadTest(CAI_AgentInfo* _pTarget);
};

// ---------------------------------------------------------------------------------
class CAI_Action_WeaponWield : public CAI_Action
{
public:
	CAI_Action_WeaponWield(CAI_ActionHandler* _pHandler, int _Priority);
	int GetDeviceMask() override { return DEVICE_WEAPON; }
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	// Nothing: being chosen claims the first item device for the tick.
	void OnTakeAction() override {}
};

// Aims the current weapon at the target; the estimate falls as the aim improves.
class CAI_Action_WeaponAim : public CAI_Action
{
public:
	enum
	{
		PARAM_MAXAIM = PARAM_BASE_END,
		MAXAIM_LIMIT = 100,
	};

	int32 m_MaxAim; // at most 100

	CAI_Action_WeaponAim(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	void SetParameter(int _Param, int _Value) override;
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int GetDeviceMask() override { return DEVICE_LOOK | DEVICE_RANGED | DEVICE_CONTROLMODE; }
	// The base rule, a target and a current weapon.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;

protected:
	// The core's current weapon, null without a core.
	CAI_Weapon* GetWeapon();
};

class CAI_Action_WeaponAttackRanged : public CAI_Action_WeaponAim
{
public:
	CAI_Action_WeaponAttackRanged(CAI_ActionHandler* _pHandler, int _Priority);
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	// Nothing: being chosen claims the devices for the tick.
	void OnTakeAction() override {}
};

class CAI_Action_WeaponAttackCone : public CAI_Action_WeaponAttackRanged
{
public:
	CAI_Action_WeaponAttackCone(CAI_ActionHandler* _pHandler, int _Priority);
};

// Shoots the current weapon when it is a bow, locked 40 ticks.
class CAI_Action_WeaponAttackBow : public CAI_Action_WeaponAttackRanged
{
public:
	enum
	{
		REQUEST_SHOOT = 128,
		LOCK_TICKS = 40,
	};

	CAI_Action_WeaponAttackBow(CAI_ActionHandler* _pHandler, int _Priority);
	// WeaponAim's rule, and the current weapon is a bow.
	bool IsValid() override;
	// The weapon's own estimate for the target.
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
};

#endif
