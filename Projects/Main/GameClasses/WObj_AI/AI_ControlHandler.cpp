#include "AI_ControlHandler.h"

#include "AICore.h"
#include "WObj_Interface_AI.h"

#include "MRTC_CallGraph.h"
#include "Server/WServer.h"
#include "WObjCore.h"

#include <algorithm>
#include <cmath>

namespace
{
// A float truncated towards zero, kept within the int range (NaN gives 0).
int TruncInt(fp32 _v)
{
	if (!(_v == _v))
		return 0;
	if (_v >= 2147483520.0f)
		return 0x7fffffff;
	if (_v <= -2147483648.0f)
		return int(-0x7fffffff - 1);
	return int(_v);
}

// A move request scaled for its 16-bit command fields. The components are held within
// the field's range, so a long vector stays a move in its own direction instead of
// wrapping round to the opposite one.
CVec3Dfp32 MoveField(const CVec3Dfp32& _v)
{
	CVec3Dfp32 r;
	for (int i = 0; i < 3; i++)
	{
		const fp32 c = _v[i] * 256.0f;
		r[i] = (c == c) ? std::clamp(c, -32768.0f, 32767.0f) : 0.0f;
	}
	return r;
}
} // namespace

bool CAI_ControlHandler::Append(const CCmd& _Cmd, CControlFrame& _Frame)
{
	if (m_bFull)
		return false;
	if (!_Frame.AddCmd(_Cmd))
	{
		m_bFull = 1;
		return false;
	}
	return true;
}

bool CAI_ControlHandler::IsCharacterBusy()
{
	return m_pAI && m_pAI->m_pCharacter && m_pAI->m_pCharacter->AI_IsStateBusy();
}

void CAI_ControlHandler::SendToOwnCharacter(int _Msg, int _Param0)
{
	if (m_pAI && m_pAI->m_pServer && m_pAI->m_pCharacter)
		m_pAI->m_pServer->Message_SendToObject(CWObject_Message(_Msg, _Param0), m_pAI->m_pCharacter->m_iObject);
}

CControlFrame* CAI_ControlHandler::BuildControlFrame()
{
	MSCOPE(CAI_ControlHandler::BuildControlFrame, AI);
	if (!m_pAI || !m_pAI->IsValid(true))
		return nullptr;

	m_Frame.Clear();
	m_bFull = 0;
	m_ControlMode = uint8(m_pAI->m_pCharacter->AI_GetControlMode());
	int HighestMoveMode = 0;
	uint32 StateBits = 0;

	for (int iChannel = 0; iChannel < CAI_Core::NUMDEVICES; iChannel++)
	{
		int Flags = 0;
		CVec3Dfp32 Vec(0.0f, 0.0f, 0.0f);
		if (!m_pAI->m_lpDevices[iChannel]->GetControl(&Flags, &Vec))
			continue;
		StateBits |= uint32(GetStateBits(iChannel, Flags, TruncInt(Vec.x)));
		int MoveMode = 0;
		AddCommand(iChannel, Flags, Vec, m_Frame, MoveMode);
		HighestMoveMode = std::max(HighestMoveMode, MoveMode);
	}

	CCmd Cmd;
	Cmd.Create_StateBits(StateBits, CMD_DURATION);
	Append(Cmd, m_Frame);

	m_HighestMoveMode = uint8(std::clamp(HighestMoveMode, 0, 255));
	m_pAI->m_pCharacter->AI_SetControlHint(m_HighestMoveMode);
	return &m_Frame;
}

bool CAI_ControlHandler::AddCommand(int _Channel, int _Flags, const CVec3Dfp32& _Vec, CControlFrame& _Frame,
	int& _MoveMode)
{
	if (m_bFull)
		return false;
	CCmd Cmd;
	switch (_Channel)
	{
	case CAI_Core::DEVICE_LOOK:
		// The change in revolutions as 16-bit fractions of a turn.
		Cmd.Create_Look(_Vec * 65536.0f, CMD_DURATION);
		return Append(Cmd, _Frame);

	case CAI_Core::DEVICE_MOVE:
		Cmd.Create_Move(MoveField(_Vec), CMD_DURATION);
		_MoveMode = _Flags;
		return Append(Cmd, _Frame);

	case CAI_Core::DEVICE_WEAPON:
	{
		if (_Flags == 2)
			Cmd.Create_Cmd0(CMD_WEAPON_USE, CMD_DURATION);
		else if (_Flags == 3)
			Cmd.Create_Cmd0(CMD_WEAPON_ALT, CMD_DURATION);
		else if (_Flags == 4)
		{
			// The item identifier, low byte first.
			const int Value = TruncInt(_Vec.x);
			Cmd.Create_Cmd2(CMD_WEAPON_SELECT, Value & 0xFF, (Value >> 8) & 0xFF, CMD_DURATION);
		}
		else
			return true;
		// The weapons in hand may change: the weapon handler looks again.
		m_pAI->m_Weapons.SetNeedsUpdate();
		return Append(Cmd, _Frame);
	}

	case CAI_Core::DEVICE_ITEM:
		if (_Flags == 2)
			Cmd.Create_Cmd0(CMD_ITEM_USE, CMD_DURATION);
		else if (_Flags == 3)
			Cmd.Create_Cmd0(CMD_ITEM_ALT, CMD_DURATION);
		else
			return true;
		m_pAI->m_Items.SetNeedsUpdate();
		return Append(Cmd, _Frame);

	case CAI_Core::DEVICE_MELEE:
	{
		if (_Flags == 0)
			return true;
		CVec3Dfp32 Dir(0.0f, 0.0f, 0.0f);
		if (_Flags & 0x8)
			Dir = CVec3Dfp32(1.0f, 0.0f, 0.0f);
		else if (_Flags & 0x10)
			Dir = CVec3Dfp32(-1.0f, 0.0f, 0.0f);
		else if (_Flags & 0x20)
			Dir = CVec3Dfp32(0.0f, 1.0f, 0.0f);
		else if (_Flags & 0x40)
			Dir = CVec3Dfp32(0.0f, -1.0f, 0.0f);
		Cmd.Create_Move(MoveField(Dir), CMD_DURATION);
		if (_Flags & 0x10000)
			_MoveMode = TruncInt(_Vec.x);
		return Append(Cmd, _Frame);
	}

	case CAI_Core::DEVICE_CONTROLMODE:
	{
		if (m_ControlMode == CONTROLMODE_ANIMATION)
			return true;
		// A change of the control mode may change the weapon in hand.
		if (_Flags == 1)
		{
			if (m_ControlMode != 1)
				m_pAI->m_Weapons.SetNeedsUpdate();
			SendToOwnCharacter(OBJMSG_CHAR_SETTARGET, TruncInt(_Vec.x));
		}
		else if (_Flags == 2)
		{
			if (m_ControlMode != 2)
				m_pAI->m_Weapons.SetNeedsUpdate();
		}
		else if (_Flags == 0 && m_ControlMode == 1)
			SendToOwnCharacter(OBJMSG_CHAR_SETTARGET, 0);
		return true;
	}

	default:
		return true;
	}
}

int32 CAI_ControlHandler::GetStateBits(int _Channel, int _Flags, int _Value)
{
	switch (_Channel)
	{
	case CAI_Core::DEVICE_MELEE:
	{
		if (_Flags == 0)
			return 0;
		const int h = _Flags >> 8;
		int32 Bits = 0;
		if (h & (0x1 | 0x4))
			Bits |= 2;
		Bits |= _Flags & 0x4;
		if (h & 0x8)
			Bits |= 65;
		else if (_Flags & (0x200 | 0x80))
			Bits |= 1;
		if (h & 0x10)
			Bits |= 0x42;
		if (h & 0x20)
			Bits |= 0x44;
		if (h & 0x40)
			Bits |= 0x48;
		if (_Flags & 0x8000)
			Bits |= _Value;
		return Bits;
	}
	case CAI_Core::DEVICE_RANGED:
		return (_Flags & 0x4) ? 0x80 : 0;
	case CAI_Core::DEVICE_CONTROLMODE:
	{
		const bool bBusy = IsCharacterBusy();
		return ((!bBusy && _Flags == 2) || (bBusy && _Flags != 2)) ? 0x800 : 0;
	}
	default:
		return 0;
	}
}
