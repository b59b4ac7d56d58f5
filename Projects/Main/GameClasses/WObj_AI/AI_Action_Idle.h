// The small actions of an AI's idle life: idle chatter at random intervals
// (MAKEIDLENOISE), the spot or detect shout after such an event (MAKEEVENTNOISE), a
// stance (TAKESTANCE) and plain idling (IDLE). Each registers itself for its type
// number; the action handler makes them from templates. Main thread only.
#ifndef AI_ACTION_IDLE_H
#define AI_ACTION_IDLE_H

#include "AI_Action.h"

// Plays the idle sound (AI sound 0) when the sound device's countdown has run out,
// valid only while nothing above idle priority is locked.
class CAI_Action_MakeIdleNoise : public CAI_Action
{
public:
	enum
	{
		PARAM_MININTERVAL = PARAM_BASE_END,
		PARAM_MAXINTERVAL,
	};

	int16 m_MinInterval; // ticks
	int16 m_MaxInterval;

	CAI_Action_MakeIdleNoise(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	// Seconds in the template, kept as ticks within the 16-bit range.
	void SetParameter(int _Param, fp32 _Value) override;
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int GetDeviceMask() override { return DEVICE_SOUND; }
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
};

// Shouts SPOT after ON_ENEMY_SPOTTED, else DETECT after ON_DETECT_DISTURBANCE, and
// nothing once the AI was surprised; valid while the handler recorded one of its
// events.
class CAI_Action_MakeEventNoise : public CAI_Action
{
public:
	enum
	{
		EVENT_ENEMY_SPOTTED = 0,
		EVENT_DETECT_DISTURBANCE = 4,
		EVENT_SURPRISED = 6,
		DEFAULT_EVENTMASK = 209, // events 0, 4, 6 and 7
		SOUND_DETECT = 1,
		SOUND_SPOT = 2,
	};

	uint32 m_EventMask;

	CAI_Action_MakeEventNoise(CAI_ActionHandler* _pHandler, int _Priority);
	int GetDeviceMask() override { return DEVICE_SOUND; }
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
};

// Takes a stance; never valid, so it is never chosen by the selection.
class CAI_Action_TakeStance : public CAI_Action
{
public:
	enum
	{
		PARAM_STANCE = PARAM_BASE_END,
		PARAM_RANGE,
	};

	int8 m_Stance;
	fp32 m_SqrRange;

	CAI_Action_TakeStance(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	void SetParameter(int _Param, int _Value) override;
	void SetParameter(int _Param, fp32 _Value) override;
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int GetDeviceMask() override { return DEVICE_STANCE; }
	bool IsValid() override { return false; }
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
};

// Idles, locked 20 to 100 ticks at a time.
class CAI_Action_Idle : public CAI_Action
{
public:
	CAI_Action_Idle(CAI_ActionHandler* _pHandler, int _Priority);
	int GetDeviceMask() override { return DEVICE_LOOK; }
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
};

#endif
