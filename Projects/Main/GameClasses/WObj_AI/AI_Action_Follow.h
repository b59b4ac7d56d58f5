// The idle-priority movement actions: FOLLOW keeps the AI near a leader (a friend of
// higher rank, or one that is not a bot), HOLD keeps it at a position. Each registers
// itself for its type number. Main thread only.
#ifndef AI_ACTION_FOLLOW_H
#define AI_ACTION_FOLLOW_H

#include "AI_Action.h"

class CWObject_Interface_AI;

class CAI_Action_Follow : public CAI_Action
{
public:
	enum
	{
		PARAM_LEADER = PARAM_BASE_END,
		PARAM_RANGE,
	};

	int32 m_iLeader;        // object index, 0 none
	fp32 m_Range;           // units within which a leader is looked for
	CVec3Dfp32 m_FollowPos; // FLT_MAX: none

	CAI_Action_Follow(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	void SetParameter(int _Param, int _Value) override;
	void SetParameter(int _Param, fp32 _Value) override;
	// "LEADER" names the leader (resolved through the core's targets), "RANGE" a
	// number; nothing without a core.
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int GetDeviceMask() override { return DEVICE_MOVE; }
	// The base rule and a leader: the own, the handler's found one, or (at most every
	// 20 ticks) the nearest eligible known agent within the range.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	void OnStop() override;

	// The leader the action follows now (own, else the handler's), 0 none.
	int GetLeader();
};

class CAI_Action_Hold : public CAI_Action
{
public:
	enum
	{
		PARAM_POS = PARAM_BASE_END,
		PARAM_LOOK,
		PARAM_POSOBJECT,
		PARAM_FLAGS,

		FLAGS_NOPOS = 1,
	};

	CVec3Dfp32 m_HoldPos;   // FLT_MAX: none
	CVec3Dfp32 m_Look;      // its third component a heading; FLT_MAX: none
	bool m_bResolved;       // the hold position was moved onto walkable ground
	int32 m_NextRefreshTick;
	int32 m_HoldFlags;

	CAI_Action_Hold(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	// POSOBJECT as an object index: its position and (0, 0, its heading) as the look;
	// FLAGS as flags.
	void SetParameter(int _Param, int _Value) override;
	void SetParameter(int _Param, const CVec3Dfp32& _Value) override;
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	// The flag list over "NoPos".
	int StrToValue(const CStr& _Word) override;
	int GetDeviceMask() override { return DEVICE_MOVE; }
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	void OnStop() override;
};

#endif
