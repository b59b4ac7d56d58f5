/*
 * Gives an AI its low-key behaviour: random chatter, shouts after events, stances and idling. The
 * registrars bind each class to its type number while static objects are built, and actions are
 * then made through Create. Template text goes through StrToParam and the text form of
 * SetParameter, which converts it and hands it to the typed overload. GetEstimate clears the
 * estimate first and fills it only for a valid action; OnTakeAction then acts through the core
 * and, for stances and idling, sets how long the action stays locked.
 */
#include "AI_Action_Idle.h"

#include "AICore.h"
#include "AI_ActionHandler.h"

#include <algorithm>

namespace
{
// One instantiation per action class gives the registrars below factories of the same signature.
template <class T>
spCAI_Action Create(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new T(_pHandler, _Priority);
}

const CAI_ActionRegistrar g_RegisterMakeIdleNoise(CAI_Action::MAKEIDLENOISE, Create<CAI_Action_MakeIdleNoise>);
const CAI_ActionRegistrar g_RegisterMakeEventNoise(CAI_Action::MAKEEVENTNOISE, Create<CAI_Action_MakeEventNoise>);
const CAI_ActionRegistrar g_RegisterTakeStance(CAI_Action::TAKESTANCE, Create<CAI_Action_TakeStance>);
const CAI_ActionRegistrar g_RegisterIdle(CAI_Action::IDLE, Create<CAI_Action_Idle>);

// Seconds of a template as ticks, kept within 16 bits (a value that is not a number
// gives 0).
int16 SecondsToTicks16(fp32 _Seconds)
{
	// Worked in double precision and clamped before the cast, since casting a real outside the
	// int16 range is undefined: 5 s gives 100 ticks, while 2000 s gives 40000 and is cut to 32767.
	// NaN is caught first because clamp would let it through.
	const fp64 Ticks = fp64(_Seconds) * 20.0;
	if (!(Ticks == Ticks))
		return 0;
	return int16(std::clamp(Ticks, -32768.0, 32767.0));
}
} // namespace

// ---------------------------------------------------------------------------------
// CAI_Action_MakeIdleNoise
// ---------------------------------------------------------------------------------
CAI_Action_MakeIdleNoise::CAI_Action_MakeIdleNoise(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_MinInterval(100), m_MaxInterval(1000)
{
	m_Type = MAKEIDLENOISE;
}

void CAI_Action_MakeIdleNoise::SetParameter(int _Param, fp32 _Value)
{
	if (_Param == PARAM_MININTERVAL)
		m_MinInterval = SecondsToTicks16(_Value);
	else if (_Param == PARAM_MAXINTERVAL)
		m_MaxInterval = SecondsToTicks16(_Value);
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_MakeIdleNoise::SetParameter(int _Param, const CStr& _Value)
{
	// Without a core the text is dropped and the old interval stays.
	if (!GetCore())
		return;
	if (_Param == PARAM_MININTERVAL || _Param == PARAM_MAXINTERVAL)
		SetParameter(_Param, fp32(_Value.Val_fp8()));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CAI_Action_MakeIdleNoise::StrToParam(const CStr& _Key, int* _pKind)
{
	int Param = -1;
	if (_Key == "MININTERVAL")
		Param = PARAM_MININTERVAL;
	else if (_Key == "MAXINTERVAL")
		Param = PARAM_MAXINTERVAL;
	else
		return CAI_Action::StrToParam(_Key, _pKind);
	if (_pKind)
		*_pKind = PARAMKIND_FLOAT;
	return Param;
}

bool CAI_Action_MakeIdleNoise::IsValid()
{
	// The comparison includes PRIO_IDLE, so a locked action of idle priority itself does not
	// silence the chatter.
	return CAI_Action::IsValid() && m_pHandler->m_LockedActions.GetTopPriority() <= PRIO_IDLE;
}

void CAI_Action_MakeIdleNoise::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Set(5, -10);
	_Estimate.Set(6, 25);
}

void CAI_Action_MakeIdleNoise::OnTakeAction()
{
	// No lock is set here; the sound device spaces the sounds by its countdown. The default limits
	// of 100 and 1000 ticks are 5 and 50 seconds.
	if (CAI_Core* pCore = GetCore())
		pCore->m_DeviceSound.UseRandom(0, m_MinInterval, m_MaxInterval);
}

// ---------------------------------------------------------------------------------
// CAI_Action_MakeEventNoise
// ---------------------------------------------------------------------------------
CAI_Action_MakeEventNoise::CAI_Action_MakeEventNoise(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_EventMask(DEFAULT_EVENTMASK)
{
	m_Type = MAKEEVENTNOISE;
}

bool CAI_Action_MakeEventNoise::IsValid()
{
	// The masks must share a bit: the default 209 is 1 + 16 + 64 + 128, so a recorded event 0
	// matches and event 1 alone (value 2) does not.
	return CAI_Action::IsValid() && (m_pHandler->m_EventMask & m_EventMask) != 0;
}

void CAI_Action_MakeEventNoise::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Set(3, 10);
	_Estimate.Set(5, -10);
	_Estimate.Set(6, 100);
}

void CAI_Action_MakeEventNoise::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	// Surprise is tested first and silences the rest, then the sighting outranks the disturbance.
	// A mask of 17 (events 0 and 4) plays SOUND_SPOT alone; 81 (event 6 as well) plays nothing.
	const uint32 Events = m_pHandler->m_EventMask;
	if (Events & (1u << EVENT_SURPRISED))
		return;
	if (Events & (1u << EVENT_ENEMY_SPOTTED))
		pCore->m_DeviceSound.PlayOnce(SOUND_SPOT);
	else if (Events & (1u << EVENT_DETECT_DISTURBANCE))
		pCore->m_DeviceSound.PlayOnce(SOUND_DETECT);
}

// ---------------------------------------------------------------------------------
// CAI_Action_TakeStance
// ---------------------------------------------------------------------------------
CAI_Action_TakeStance::CAI_Action_TakeStance(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_Stance(0), m_SqrRange(FLT_MAX)
{
	m_Type = TAKESTANCE;
}

void CAI_Action_TakeStance::SetParameter(int _Param, int _Value)
{
	if (_Param == PARAM_STANCE)
		m_Stance = int8(_Value);
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_TakeStance::SetParameter(int _Param, fp32 _Value)
{
	// Stored squared, so a range of 10 is kept as 100.
	if (_Param == PARAM_RANGE)
		m_SqrRange = _Value * _Value;
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_TakeStance::SetParameter(int _Param, const CStr& _Value)
{
	if (!GetCore())
		return;
	if (_Param == PARAM_STANCE)
		SetParameter(_Param, CAI_Device_Stance::StrToStance(_Value));
	else if (_Param == PARAM_RANGE)
		SetParameter(_Param, fp32(_Value.Val_fp8()));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CAI_Action_TakeStance::StrToParam(const CStr& _Key, int* _pKind)
{
	int Param = -1, Kind = PARAMKIND_UNKNOWN;
	if (_Key == "STANCE")
		Param = PARAM_STANCE, Kind = PARAMKIND_STRING;
	else if (_Key == "RANGE")
		Param = PARAM_RANGE, Kind = PARAMKIND_FLOAT;
	else
		return CAI_Action::StrToParam(_Key, _pKind);
	if (_pKind)
		*_pKind = Kind;
	return Param;
}

void CAI_Action_TakeStance::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	if (m_Stance == CAI_Device_Stance::STANCE_WARY || m_Stance == CAI_Device_Stance::STANCE_HOSTILE)
	{
		_Estimate.Set(0, 5);
		_Estimate.Set(1, -5);
	}
	_Estimate.Set(6, 50);
}

void CAI_Action_TakeStance::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	// The first three stances are set and the lock ends at once; a crouch is locked for 40 ticks
	// plus a random part of up to 160. Any other value does nothing.
	switch (m_Stance)
	{
	case CAI_Device_Stance::STANCE_DEFAULT:
	case CAI_Device_Stance::STANCE_WARY:
	case CAI_Device_Stance::STANCE_HOSTILE:
		pCore->m_DeviceStance.SetStance(m_Stance);
		SetExpiry(0, 0);
		break;
	case CAI_Device_Stance::STANCE_CROUCH:
		pCore->m_DeviceStance.Use(CAI_Device_Stance::STANCE_CROUCH, false);
		SetExpiry(40, 160);
		break;
	default:
		break;
	}
}

// ---------------------------------------------------------------------------------
// CAI_Action_Idle
// ---------------------------------------------------------------------------------
CAI_Action_Idle::CAI_Action_Idle(CAI_ActionHandler* _pHandler, int _Priority) : CAI_Action(_pHandler, _Priority)
{
	m_Type = IDLE;
}

void CAI_Action_Idle::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Set(4, 20);
	_Estimate.Set(6, -10);
}

void CAI_Action_Idle::OnTakeAction()
{
	if (CAI_Core* pCore = GetCore())
	{
		pCore->OnIdle();
		// A fixed part and a random part: 20 to 100 ticks, that is 1 to 5 seconds, before another
		// choice.
		SetExpiry(20, 80);
	}
}
