// The AI devices but the sound device (AI_Device_Sound.cpp).
#include "AI_Device.h"

#include "AICore.h"
#include "WObj_Interface_AI.h"

#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WObjCore.h"

#include <cfloat>

namespace
{
// The mark for "no look request". A zero vector could not serve, since zeros are a real request
// that holds the look still.
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);
const CVec3Dfp32 g_Zero(0.0f, 0.0f, 0.0f);

// Writes x alone, so the caller's y and z keep what they held.
void SetFloatOut(CVec3Dfp32* _pOut, fp32 _Value)
{
	if (_pOut)
		_pOut->x = _Value;
}
} // namespace

// ---------------------------------------------------------------------------------
// CAI_Device
// ---------------------------------------------------------------------------------
bool CAI_Device::IsAvailable()
{
	return m_bAvailable != 0;
}

// A request does not lift an existing lock: once Use(false) has run, m_bLocked stays set through
// later Use(true) calls until Free or OnRefresh.
bool CAI_Device::Use(bool _bRequest)
{
	m_bAvailable = 0;
	if (!_bRequest)
		m_bLocked = 1;
	return _bRequest;
}

void CAI_Device::Free()
{
	m_bAvailable = 1;
	m_bLocked = 0;
}

// The derived versions call this first and then clear their values. Devices whose requests outlive
// a tick (item, stance, animation) take themselves again afterwards, so the order matters.
void CAI_Device::OnRefresh()
{
	m_bAvailable = 1;
	m_bLocked = 0;
}

// Available 1 means unused, available 0 with locked 0 is a request, and available 0 with locked 1
// is taken without one. Only the middle state answers true.
bool CAI_Device::GetControl(int*, CVec3Dfp32*)
{
	return !m_bAvailable && !m_bLocked;
}

// ---------------------------------------------------------------------------------
// Look
// ---------------------------------------------------------------------------------
CAI_Device_Look::CAI_Device_Look() : m_Change(g_NoPos), m_Target(g_NoPos) {}

void CAI_Device_Look::Use(fp32 _x, fp32 _y, fp32 _z)
{
	if (!IsAvailable())
		return;
	m_Change = CVec3Dfp32(_x, _y, _z);
	CAI_Device::Use(true);
	// Without an owner or character the change still counts as a request, but m_Target stays as it
	// was, which after a refresh is FLT_MAX.
	if (m_pAI && m_pAI->m_pCharacter)
	{
		const CVec3Dfp32 Angles = CAI_Core::GetObjectAngles(m_pAI->m_pCharacter);
		// Roll replaces, while pitch and heading are added to the current angles. The sum is not
		// wrapped: a heading of 0.9 plus 0.2 gives 1.1.
		m_Target = CVec3Dfp32(_x, Angles.y + _y, Angles.z + _z);
	}
}

void CAI_Device_Look::OnRefresh()
{
	CAI_Device::OnRefresh();
	m_Change = g_NoPos;
	m_Target = g_NoPos;
}

bool CAI_Device_Look::GetControl(int*, CVec3Dfp32* _pOut)
{
	// Written whatever the state, so after a lock it can still hold a change requested earlier in
	// the tick. The return value decides whether it counts.
	if (_pOut)
		*_pOut = m_Change;
	return CAI_Device::GetControl(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------
// Turn
// ---------------------------------------------------------------------------------
void CAI_Device_Turn::Use(int _Value, bool _bDelay)
{
	if (!IsAvailable() || !m_pAI || !m_pAI->m_pServer)
		return;
	const int Tick = m_pAI->m_pServer->GetGameTick();
	// A turn refused here leaves the device free. After a delayed turn at tick 100, ticks 101 to
	// 104 are refused and 105 is accepted.
	if (Tick < m_NextTick)
		return;
	m_Value = _Value;
	CAI_Device::Use(true);
	if (_bDelay)
		m_NextTick = Tick + TURN_DELAY;
}

// m_NextTick is kept on purpose, because the delay has to span several refreshes.
void CAI_Device_Turn::OnRefresh()
{
	CAI_Device::OnRefresh();
	m_Value = 0;
}

bool CAI_Device_Turn::GetControl(int*, CVec3Dfp32* _pOut)
{
	if (_pOut)
		*_pOut = CVec3Dfp32(0.0f, 0.0f, fp32(m_Value));
	return CAI_Device::GetControl(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------
// Move
// ---------------------------------------------------------------------------------
CAI_Device_Move::CAI_Device_Move() : m_Move(g_Zero), m_Flags(0) {}

void CAI_Device_Move::Use(fp32 _x, fp32 _y, fp32 _z, int _Flags)
{
	if (!IsAvailable())
		return;
	m_Move = CVec3Dfp32(_x, _y, _z);
	m_Flags = int8(_Flags);
	CAI_Device::Use(true);
}

// As the device is not taken, GetControl still reports 0 for these flags while nobody uses it, and
// a later Use in the tick replaces them.
void CAI_Device_Move::SetMoveFlags(int _Flags)
{
	if (IsAvailable())
		m_Flags = int8(_Flags);
}

void CAI_Device_Move::OnRefresh()
{
	CAI_Device::OnRefresh();
	m_Move = g_Zero;
	m_Flags = 0;
}

bool CAI_Device_Move::GetControl(int* _pValue, CVec3Dfp32* _pOut)
{
	// The stored move cannot be handed out unchecked: a melee action may lock the device after a
	// move was requested, and the character must then stand still.
	const bool bRequest = CAI_Device::GetControl(nullptr, nullptr);
	if (_pValue)
		*_pValue = bRequest ? m_Flags : 0;
	if (_pOut)
		*_pOut = bRequest ? m_Move : g_Zero;
	return true;
}

// ---------------------------------------------------------------------------------
// Jump
// ---------------------------------------------------------------------------------
void CAI_Device_Jump::Use()
{
	// There is no availability check, but a lock still wins: the flag is set and GetControl
	// answers false.
	m_bJump = 1;
	CAI_Device::Use(true);
}

void CAI_Device_Jump::OnRefresh()
{
	CAI_Device::OnRefresh();
	m_bJump = 0;
}

bool CAI_Device_Jump::GetControl(int*, CVec3Dfp32*)
{
	return CAI_Device::GetControl(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------
// Item (weapon and item use)
// ---------------------------------------------------------------------------------
CAI_Device_Item::CAI_Device_Item()
	: m_Mode(0), m_Param(-1), m_DelayedMode(0), m_DelayedParam(-1), m_DelayTicks(-1), m_HoldTicks(-1)
{
}

void CAI_Device_Item::Use(int _Mode, int _Param)
{
	if (!IsAvailable() || _Mode == 0)
		return;
	if (_Mode == 4 && _Param < 0)
		m_Mode = 2;
	else
	{
		m_Mode = _Mode;
		// Other modes leave an older parameter in place, which GetControl does not report for
		// them.
		if (_Mode == 4)
			m_Param = _Param;
	}
	CAI_Device::Use(true);
}

void CAI_Device_Item::UseDelayed(int _Delay, int _Mode, int _Param)
{
	if (_Delay <= 0)
	{
		Use(_Mode, _Param);
		return;
	}
	// Takes the device without checking it and replaces any delayed request still waiting. With a
	// delay of 3 the request is made at the third refresh, if no hold intervenes.
	CAI_Device::Use(true);
	m_DelayedMode = _Mode;
	m_DelayedParam = _Param;
	m_DelayTicks = _Delay;
}

void CAI_Device_Item::Hold(int _Ticks)
{
	if (IsAvailable())
	{
		m_Mode = 1;
		CAI_Device::Use(true);
	}
	// The count runs down in OnRefresh, so the current tick is not part of it. If the device was
	// already taken, mode 1 starts at the next refresh.
	m_HoldTicks = _Ticks;
}

void CAI_Device_Item::OnRefresh()
{
	CAI_Device::OnRefresh();
	m_Mode = 0;
	// A hold goes first, and a waiting delayed request does not count down until the hold has
	// ended.
	if (m_HoldTicks > 0)
	{
		if (IsAvailable())
		{
			m_Mode = 1;
			CAI_Device::Use(true);
		}
		m_HoldTicks--;
	}
	else if (m_DelayTicks > 0)
	{
		if (m_DelayTicks == 1)
		{
			// Cleared before the call so that the request is made once. Use succeeds because the
			// base refresh has just freed the device.
			m_DelayTicks = -1;
			Use(m_DelayedMode, m_DelayedParam);
		}
		else
		{
			// Keeps others off the device while waiting; GetControl answers true with mode 0 in
			// these ticks.
			CAI_Device::Use(true);
			m_DelayTicks--;
		}
	}
}

bool CAI_Device_Item::GetControl(int* _pValue, CVec3Dfp32* _pOut)
{
	if (_pValue)
		*_pValue = m_Mode;
	// For other modes the output vector is left untouched, so a caller must look at the mode
	// before reading x.
	if (m_Mode == 4)
		SetFloatOut(_pOut, fp32(m_Param));
	return CAI_Device::GetControl(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------
// Stance
// ---------------------------------------------------------------------------------
void CAI_Device_Stance::Use(int _Stance, bool _bHold)
{
	// OnRefresh takes the device again for a held stance, so without the m_bHold exception a held
	// stance could never be changed or released.
	if (!IsAvailable() && !m_bHold)
		return;
	m_Stance = _Stance;
	m_bHold = _bHold ? 1 : 0;
	CAI_Device::Use(true);
}

void CAI_Device_Stance::SetStance(int) {}

int CAI_Device_Stance::StrToStance(const CStr& _Name)
{
	const CStr Name = _Name.UpperCase();
	if (Name == "DEFAULT")
		return STANCE_DEFAULT;
	if (Name == "WARY")
		return STANCE_WARY;
	if (Name == "HOSTILE")
		return STANCE_HOSTILE;
	if (Name == "CROUCH")
		return STANCE_CROUCH;
	return STANCE_DEFAULT;
}

void CAI_Device_Stance::OnRefresh()
{
	CAI_Device::OnRefresh();
	// A stance that is not held lasts until this refresh, then falls back to the default with the
	// device free.
	if (m_bHold)
		Use(m_Stance, true);
	else
		m_Stance = STANCE_DEFAULT;
}

bool CAI_Device_Stance::GetControl(int* _pValue, CVec3Dfp32*)
{
	if (_pValue)
		*_pValue = m_Stance;
	return CAI_Device::GetControl(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------
// Animation
// ---------------------------------------------------------------------------------
void CAI_Device_Animation::Use(int _iAnim, int _ExtraTicks, bool _bFlag, bool _bForce)
{
	if (_iAnim < 1)
	{
		Free();
		return;
	}
	if (!_bForce && !IsAvailable())
		return;
	m_bFlag = _bFlag ? 1 : 0;
	m_iAnim = _iAnim;
	mint Answer = 0;
	if (m_pAI && m_pAI->m_pServer && m_pAI->m_pCharacter)
		Answer = m_pAI->m_pServer->Message_SendToObject(
			CWObject_Message(OBJMSG_PLAYANIMATION, _iAnim, _bFlag ? 1 : 0, -1, 0, g_Zero, g_Zero),
			m_pAI->m_pCharacter->m_iObject);
	// The answer is the character's tick count; kept within what busy ticks hold.
	const int64 Busy = int64(Answer) + _ExtraTicks;
	// Summed in 64 bits so that a large answer plus extra ticks cannot overflow. An answer of 5
	// with -20 extra ticks gives 0.
	m_BusyTicks = int32((Busy > 0x7fffffff) ? 0x7fffffff : (Busy < 0) ? 0 : Busy);
	CAI_Device::Use(true);
}

void CAI_Device_Animation::PlayIdle(int _Type, int _ExtraTicks, bool _bForce)
{
	if (_Type == 0 || _Type == 1 || _Type == 3)
		Use(IDLE_ANIMATION, _ExtraTicks, false, _bForce);
}

void CAI_Device_Animation::OnRefresh()
{
	CAI_Device::OnRefresh();
	// With 2 busy ticks the device is taken at two refreshes and free at the third. The initial -1
	// enters neither branch.
	if (m_BusyTicks > 0)
	{
		CAI_Device::Use(true);
		m_BusyTicks--;
	}
	else if (m_BusyTicks == 0)
		Free();
}

bool CAI_Device_Animation::GetControl(int*, CVec3Dfp32*)
{
	return false;
}

// ---------------------------------------------------------------------------------
// Melee
// ---------------------------------------------------------------------------------
void CAI_Device_Melee::Use(int _Action, int _Param)
{
	if (!IsAvailable())
		return;
	m_Action = _Action;
	m_Param = _Param;
	CAI_Device::Use(true);
	if (m_pAI)
	{
		// The base version is named to lock without storing a value. This also cancels a look or
		// move requested earlier in the same tick.
		m_pAI->m_DeviceLook.CAI_Device::Use(false);
		m_pAI->m_DeviceMove.CAI_Device::Use(false);
	}
}

void CAI_Device_Melee::OnRefresh()
{
	CAI_Device::OnRefresh();
	m_Action = 0;
	m_Param = 0;
}

bool CAI_Device_Melee::GetControl(int* _pValue, CVec3Dfp32* _pOut)
{
	if (_pValue)
		*_pValue = m_Action;
	SetFloatOut(_pOut, fp32(m_Param));
	return CAI_Device::GetControl(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------
// Ranged
// ---------------------------------------------------------------------------------
void CAI_Device_Ranged::Use(int _Value)
{
	if (!IsAvailable())
		return;
	m_Value = _Value;
	CAI_Device::Use(true);
}

void CAI_Device_Ranged::OnRefresh()
{
	CAI_Device::OnRefresh();
	m_Value = 0;
}

bool CAI_Device_Ranged::GetControl(int* _pValue, CVec3Dfp32*)
{
	if (_pValue)
		*_pValue = m_Value;
	return CAI_Device::GetControl(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------
// Control mode
// ---------------------------------------------------------------------------------
void CAI_Device_ControlMode::Use(int _Mode, int _Param)
{
	if (!IsAvailable())
		return;
	// Checked before the narrowing casts, since a mode of 200 would turn into -56. A refused
	// request leaves the device free for another user.
	if (_Mode < -128 || _Mode > 127 || _Param < -32768 || _Param > 32767)
	{
		ConsoleWriteL(CStr("\xA7"
						   "cf80WARNING: (CAI_Device_ControlMode::Use) Mode %d or parameter %d does not fit the "
						   "request (-128..127, -32768..32767); nothing requested.",
			_Mode, _Param));
		return;
	}
	m_Mode = int8(_Mode);
	m_Param = int16(_Param);
	CAI_Device::Use(true);
}

void CAI_Device_ControlMode::OnRefresh()
{
	CAI_Device::OnRefresh();
	m_Mode = 0;
	m_Param = 0;
}

bool CAI_Device_ControlMode::GetControl(int* _pValue, CVec3Dfp32* _pOut)
{
	const bool bRequest = CAI_Device::GetControl(nullptr, nullptr);
	if (_pValue)
		*_pValue = bRequest ? m_Mode : 0;
	// Unlike the item device, x is written in every case, so no stale parameter reaches the
	// caller.
	SetFloatOut(_pOut, bRequest ? fp32(m_Param) : 0.0f);
	return true;
}
