// Reacting to what the AI perceives before a fight: turning toward a disturbance
// (SCAN), walking over to look at it and roaming about it (INVESTIGATE), freezing
// facing a target (FREEZE), hunting a target whose position is only suspected
// (HUNT), keeping an eye on the most certain hostile known (WATCH), and threatening
// (THREATEN) or warning (WARN) it. Each class registers itself for its type number.
// Main thread only.
#ifndef AI_ACTION_SCAN_H
#define AI_ACTION_SCAN_H

#include "AI_Action.h"

class CAI_Action_Roam;
class CAI_AgentInfo;
class CAI_Phenomenon;

class CAI_Action_Scan : public CAI_Action
{
public:
	enum
	{
		PARAM_THRESHOLD = PARAM_BASE_END, // 3
		PARAM_ALERTNESS,                  // 4
		LOOK_TICKS = 30,
	};

	uint8 m_Threshold;        // the least phenomenon kind reacted to
	int8 m_Alertness;         // the least alertness, -1 any
	CVec3Dfp32 m_PhenomenonPos; // FLT_MAX: unset
	int32 m_LookUntilTick;

	CAI_Action_Scan(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	void SetParameter(int _Param, int _Value) override;
	// THRESHOLD over the phenomenon kinds, ALERTNESS over the alertness levels (a
	// number as it stands); only while the action has a core.
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int GetDeviceMask() override { return DEVICE_LOOK; }
	// The base rule, alert enough, and a phenomenon of at least the threshold's kind.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	void OnStop() override;

protected:
	// The most important phenomenon the AI knows, null without one.
	CAI_Phenomenon* GetPhenomenon();
	// Stores a phenomenon position that differs from the stored one; true when it did.
	bool NotePosition(const CVec3Dfp32& _Pos);
	// The debug line to the position and the look at it at AI_REACTION x 5.
	void LookAt(const CVec3Dfp32& _Pos);
};

class CAI_Action_Investigate : public CAI_Action_Scan
{
public:
	uint8 m_bRoaming;
	TPtr<CAI_Action_Roam> m_spRoam; // owned; driven by this action

	CAI_Action_Investigate(CAI_ActionHandler* _pHandler, int _Priority);
	~CAI_Action_Investigate();
	int GetDeviceMask() override { return DEVICE_LOOK | DEVICE_MOVE; }
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	void OnStop() override;
};

class CAI_Action_Freeze : public CAI_Action
{
public:
	CAI_Action_Freeze(CAI_ActionHandler* _pHandler, int _Priority);
	int GetDeviceMask() override { return DEVICE_MOVE; }
	// The base rule and a target.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
};

class CAI_Action_Hunt : public CAI_Action_Freeze
{
public:
	enum
	{
		SEARCH_PERIOD = 20,
	};

	CVec3Dfp32 m_HuntPos;  // FLT_MAX: unset
	fp32 m_LastUncertainty;
	int32 m_NextSearchTick;

	CAI_Action_Hunt(CAI_ActionHandler* _pHandler, int _Priority);
	int GetDeviceMask() override { return DEVICE_LOOK | DEVICE_MOVE; }
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	void OnStop() override;
};

class CAI_Action_Watch : public CAI_Action
{
public:
	enum
	{
		PARAM_RANGE = PARAM_BASE_END, // 3
		CHOICE_PERIOD = 10,
	};

	fp32 m_RangeSqr; // FLT_MAX: none

	CAI_Action_Watch(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	void SetParameter(int _Param, fp32 _Value) override;
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int GetDeviceMask() override { return DEVICE_LOOK; }
	// The base rule and a watched agent nearer than the range.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;

	// The watched agent (kept in the handler, chosen again at most every 10 ticks): a
	// living spotted hostile, the least uncertain, then the nearest; null for none.
	CAI_AgentInfo* GetWatched();
	bool IsWatchable(CAI_AgentInfo* _pInfo);

protected:
	// The expiry of a tick that does not watch: -1, 0 or AI_REACTION ticks.
	void SetReactionExpiry();
};

class CAI_Action_Threaten : public CAI_Action_Watch
{
public:
	CAI_Action_Threaten(CAI_ActionHandler* _pHandler, int _Priority);
	int GetDeviceMask() override { return DEVICE_LOOK | DEVICE_MOVE | DEVICE_WEAPON; }
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
};

class CAI_Action_Warn : public CAI_Action_Watch
{
public:
	CAI_Action_Warn(CAI_ActionHandler* _pHandler, int _Priority);
	int GetDeviceMask() override { return DEVICE_LOOK | DEVICE_MOVE; }
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
};

#endif
