// Moving relative to danger and to the target, all through the move device: AVOID
// walks to a safe spot while a target is near (toward a friend, or where a danger map
// of the threats round the AI is clearest), EVADE steps away from threatening
// enemies, PURSUE follows the target along a path until it is caught, and
// KEEPDISTANCE claims the move device with a fixed estimate. Each class registers
// itself for its type number. Main thread only.
#ifndef AI_ACTION_AVOID_H
#define AI_ACTION_AVOID_H

#include "AI_Action.h"

#include "MDA_Vector.h"

class CAI_AgentInfo;
class CWObject_Interface_AI;

class CAI_Action_Avoid : public CAI_Action
{
public:
	enum
	{
		PARAM_MAXUNCERTAINTY = PARAM_BASE_END, // 3
		PARAM_RANGE,                           // 4
		PARAM_DELAY,                           // 5
		PARAM_FLAGS,                           // 6

		FLAGS_LOS = 1,
		NUMSECTORS = 16,
		SEARCH_PERIOD = 20,
	};

	fp32 m_MaxUncertainty; // FLT_MAX: none
	fp32 m_RangeSqr;       // FLT_MAX: none
	int32 m_Delay;         // ticks
	uint8 m_AvoidFlags;
	int32 m_ValidUntilTick;
	CVec3Dfp32 m_AvoidPos; // FLT_MAX: none

	CAI_Action_Avoid(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	void SetParameter(int _Param, int _Value) override;
	// MAXUNCERTAINTY as given, RANGE squared, DELAY in seconds as ticks.
	void SetParameter(int _Param, fp32 _Value) override;
	// Nothing while the action has no core.
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int StrToValue(const CStr& _Word) override;
	int GetDeviceMask() override { return DEVICE_MOVE; }
	// Valid while a near, certain (and with LOS seen) target is there, and once more
	// for DELAY after it left.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	void OnStop() override;

	// Where to go: the nearest friend's standable position without threats, else the
	// clearest sector of the danger map (its friend, or a free spot 200 units toward
	// it); unset when there is none.
	CVec3Dfp32 FindAvoidPosition();
	// The danger map of the threats (each entry the sector's score); false when no
	// sector holds danger, in which case the scores are all 0.
	bool BuildDangerMap(const TList_Vector<CWObject_Interface_AI*>& _lpThreats, int (&_lScores)[NUMSECTORS]);
	// The weight of a threat at a squared distance: 16 up to 48 units, one less for
	// every halving beyond; 0 from 16 halvings on (the threat is left out).
	static int ThreatWeight(fp32 _SqrDistance);
	// The sector (0..15) of the heading from the AI to a position.
	int SectorOf(const CVec3Dfp32& _Pos);
};

class CAI_Action_Evade : public CAI_Action
{
public:
	enum
	{
		PARAM_MINRANGE = PARAM_BASE_END, // 3
		PARAM_MAXUNCERTAINTY,            // 4
		PARAM_EVADE_END,
	};

	fp32 m_MinRangeSqr;    // 0: none
	fp32 m_MaxUncertainty; // FLT_MAX: none

	CAI_Action_Evade(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	void SetParameter(int _Param, fp32 _Value) override;
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int GetDeviceMask() override { return DEVICE_MOVE; }
	// The base rule, a target at least MINRANGE away and certain enough, and a threat
	// (the target, the last attacker or any enemy is threatening).
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	void OnStop() override;
};

class CAI_Action_Pursue : public CAI_Action_Evade
{
public:
	enum
	{
		PARAM_FLAGS = PARAM_EVADE_END, // 5

		FLAGS_EVADE = 1,
		FLAGS_CHECKATTACK = 2,
		FLAGS_FASTEXP = 4,
		// The move-device mode while the target is in its attack state.
		MOVEMODE_ATTACKED = 18,
	};

	uint8 m_PursueFlags;
	uint8 m_bReachableAtStart;

	CAI_Action_Pursue(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	void SetParameter(int _Param, int _Value) override;
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int StrToValue(const CStr& _Word) override;
	// The base rule, a target, and with CHECKATTACK a target not attacking the AI.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	int OnStart() override;
};

class CAI_Action_KeepDistance : public CAI_Action
{
public:
	enum
	{
		PARAM_POS = PARAM_BASE_END, // 3
		PARAM_DISTANCE,             // 4
	};

	// Read and kept; no behaviour reads them back.
	CVec3Dfp32 m_Pos;
	fp32 m_DistanceSqr;

	CAI_Action_KeepDistance(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	void SetParameter(int _Param, const CVec3Dfp32& _Value) override;
	void SetParameter(int _Param, fp32 _Value) override;
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int GetDeviceMask() override { return DEVICE_MOVE; }
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override {}
};

#endif
