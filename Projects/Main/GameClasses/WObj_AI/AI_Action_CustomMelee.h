// Melee fighting composed from simple pieces in a template, instead of the full melee
// manoeuvre: wait facing the target (CUSTOMMELEEWAIT), walk up to it
// (CUSTOMMELEEADVANCE), one chosen melee move or attack with an optional push of the
// victim (CUSTOMATTACK), and an estimate-only move against hostiles
// (CUSTOMMELEEMOVE). Ranges are given in units and kept squared, angles in degrees
// and kept as cosines, durations in seconds and kept in ticks. Each class registers
// itself for its type number. Main thread only.
#ifndef AI_ACTION_CUSTOMMELEE_H
#define AI_ACTION_CUSTOMMELEE_H

#include "AI_Action.h"

class CAI_AgentInfo;

class CAI_Action_CustomMeleeWait : public CAI_Action
{
public:
	enum
	{
		PARAM_MAXRANGE = PARAM_BASE_END, // 3
		PARAM_MINRANGE,                  // 4
		PARAM_ANGLE,                     // 5
		PARAM_WAIT_END,
	};

	fp32 m_MaxRangeSqr; // FLT_MAX: none
	fp32 m_MinRangeSqr; // 0: none
	fp32 m_AngleCos;    // -1: no angle limit

	CAI_Action_CustomMeleeWait(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	// An integer for a range or angle id is taken as a real number.
	void SetParameter(int _Param, int _Value) override;
	// Ranges squared; ANGLE in degrees as its cosine, above 180 no limit (-1), below 0
	// as 0 degrees.
	void SetParameter(int _Param, fp32 _Value) override;
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int GetDeviceMask() override { return DEVICE_LOOK | DEVICE_MOVE; }
	// The base rule, a target, and the target within the ranges and the angle.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;

	// The squared distance to the target's character (FLT_MAX without one) and the
	// cosine between the character's facing and the direction to it.
	fp32 SqrDistanceTo(CAI_AgentInfo* _pTarget);
	fp32 FacingCosTo(CAI_AgentInfo* _pTarget);
	bool HasAngleLimit() const { return m_AngleCos > -1.0f; }
};

class CAI_Action_CustomMeleeAdvance : public CAI_Action_CustomMeleeWait
{
public:
	CVec3Dfp32 m_AdvancePos; // FLT_MAX: none

	CAI_Action_CustomMeleeAdvance(CAI_ActionHandler* _pHandler, int _Priority);
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	void OnStop() override;
};

class CAI_Action_CustomAttack : public CAI_Action_CustomMeleeWait
{
public:
	enum
	{
		PARAM_DEVICE = PARAM_WAIT_END, // 6
		PARAM_ATTACKID,                // 7
		PARAM_INTERVAL,                // 8
		PARAM_OFFENSIVE,               // 9
		PARAM_DEFENSIVE,               // 10
		PARAM_AUTOAIM,                 // 11
		PARAM_FLAGS,                   // 12
		PARAM_PUSHFORCE,               // 13
		PARAM_PUSHDELAY,               // 14

		FLAGS_LOS = 1,
		FLAGS_REAR = 2,
		FLAGS_CLOSEEST = 4,
		FLAGS_RANDOMEST = 8,
		FLAGS_STATIONARY = 16,

		DEVICE_MOVE_FWD = 0,
		DEVICE_ATTACK_CUSTOM = 8,
		REQUEST_ATTACK_CUSTOM = 0x8000,
		// The character's move-token message, sent to a pushed target.
		OBJMSG_CHAR_MOVETOKEN = 0x1026,
	};

	uint8 m_DeviceChoice;
	fp32 m_AutoAim;      // 0..1
	uint8 m_AttackID;
	uint16 m_Interval;   // ticks
	int8 m_Offensive;
	int8 m_Defensive;
	fp32 m_PushForce;
	uint16 m_PushDelay;  // ticks
	uint8 m_AttackFlags;

	CAI_Action_CustomAttack(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	// DEVICE, ATTACKID (OR-ed in), OFFENSIVE, DEFENSIVE (clamped to -128..127) and FLAGS;
	// any other id goes on as a real number.
	void SetParameter(int _Param, int _Value) override;
	// INTERVAL and PUSHDELAY in seconds, AUTOAIM clamped to 0..1, PUSHFORCE as given;
	// the integer ids go on as integers, the rest to the wait's ranges.
	void SetParameter(int _Param, fp32 _Value) override;
	// DEVICE through the device words (a number as it stands), FLAGS through the flag
	// words; safe on any text.
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int StrToValue(const CStr& _Word) override;
	// Melee for a device choice of 0..8, and the second item device when stationary.
	int GetDeviceMask() override;
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;

	// The device words; -1 for a word that is not one of them.
	static int DeviceFromName(const CStr& _Word);
};

class CAI_Action_CustomMeleeMove : public CAI_Action
{
public:
	enum
	{
		PARAM_FLANKPROB = PARAM_BASE_END, // 3
		PARAM_FLANKTURN,                  // 4
		PARAM_MOVETURN,                   // 5
		PARAM_BEGINOPTRANGE,              // 6
		PARAM_ENDOPTRANGE,                // 7
		PARAM_MAXRANGE,                   // 8
		PARAM_ANGLE,                      // 9
	};

	// Read and kept; nothing in the fighting reads the two turns back.
	fp32 m_FlankTurn;
	fp32 m_MoveTurn;
	fp32 m_FlankProb;
	fp32 m_BeginOptRangeSqr;
	fp32 m_EndOptRangeSqr;
	fp32 m_MaxRangeSqr;
	fp32 m_AngleCos;

	CAI_Action_CustomMeleeMove(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	void SetParameter(int _Param, int _Value) override;
	void SetParameter(int _Param, fp32 _Value) override;
	// Ids 3..9 as reals, only while the action has a core.
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int GetDeviceMask() override { return DEVICE_MOVE; }
	// The base rule and the nearest hostile within the maximum range and reachable.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	// Nothing: the action takes part in the selection with its estimate and devices.
	void OnTakeAction() override {}

	// The move factor of the estimate (0, 0.5 or 1).
	fp32 GetMoveFactor();
};

#endif
