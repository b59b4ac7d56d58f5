// The AI controller's weapon use: the preferred weapon, blocking, how well it can aim
// at a moving object, and the use and aim of the current weapon.
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "Server/WServer.h"

#include <algorithm>
#include <cmath>

int CAI_Core::GetBestWeaponItem()
{
	return m_Weapons.GetBestWeaponItem();
}

bool CAI_Core::CanBlock(CAI_AgentInfo*)
{
	return m_pCharacter && m_pCharacter->AI_CanBlock();
}

// The result is a product that starts at 1 and is lowered by each chosen part: flag 1 for the
// target's movement, 2 for the own movement, 4 for how visible the target is. A missing character
// or object gives 0.
fp32 CAI_Core::GetFacingFactor(CWObject_CoreData* _pObj, int _Flags)
{
	if (!m_pCharacter || !_pObj)
		return 0.0f;
	// Only the low three bits count, so flags of 0 or 8 both select all parts.
	if ((_Flags & 7) == 0)
		_Flags = 7;
	fp32 Result = 1.0f;
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	const fp32 Speed = GetMaxSpeedForward();
	const fp32 SqrSpeed = Speed * Speed;
	// The share of full speed a movement of squared length _SqrMove makes.
	auto SpeedShare = [SqrSpeed](fp32 _SqrMove) { return (SqrSpeed > 0.0f) ? std::min(1.0f, _SqrMove / SqrSpeed) : 1.0f; };

	if (_Flags & 3)
	{
		const fp32 h = HeadingToPosition(Own, _pObj->m_LinkedPos.GetRow(3));
		if (_Flags & 2)
		{
			// Moving sideways to the line of sight spoils the own aim.
			const fp32 m = GetMovedDistance();
			if (m * m > 1.0f)
			{
				const fp32 Moving = HeadingToPosition(m_pCharacter->m_LastPos.GetRow(3), Own);
				const fp32 a = AngleDistance(h, Moving) * fp32(MMATH_2PI);
				// The angle is in revolutions until scaled. At full speed, a quarter turn off the
				// line of sight gives a sine of 1 and leaves 0.25; moving straight along the line
				// costs nothing.
				Result = 1.0f - 0.75f * SpeedShare(m * m) * std::sin(a);
			}
		}
		if (_Flags & 1)
		{
			// So does a target that moves across it.
			const CVec3Dfp32 Move = _pObj->m_LinkedPos.GetRow(3) - _pObj->m_LastPos.GetRow(3);
			const fp32 M2 = Move.LengthSqr();
			if (M2 > 1.0f)
			{
				const fp32 Moving = HeadingToPosition(_pObj->m_LastPos.GetRow(3), _pObj->m_LinkedPos.GetRow(3));
				const fp32 b = AngleDistance(h, Moving) * fp32(MMATH_2PI);
				// The target's movement is measured against the own top speed, and crossing at
				// that speed or faster brings the factor to 0.
				Result *= 1.0f - SpeedShare(M2) * std::sin(b);
			}
		}
	}
	if (_Flags & 4)
	{
		CWObject_Interface_AI* pAgent = GetInterfaceAI(_pObj->m_iObject);
		// An object without an AI interface counts as unseen, which makes the whole result 0.
		Result *= std::min(1.0f, pAgent ? m_KB.GetAgentVisibility(pAgent) : 0.0f);
	}
	return Result;
}

void CAI_Core::GetAimInfo(CMat4Dfp32* _pMat)
{
	if (!_pMat || !m_pCharacter)
		return;
	*_pMat = m_pCharacter->m_LinkedPos;
	// The body's axes with the aim point as origin stand unless a valid weapon then adjusts the
	// matrix.
	_pMat->SetRow(3, GetAimPoint(m_pCharacter));
	CAI_Weapon* pWeapon = m_Weapons.GetWeapon();
	if (pWeapon->IsValid())
		pWeapon->GetFireMatrix(_pMat);
}

void CAI_Core::OnUseWeapon(CAI_AgentInfo* _pAgent)
{
	if (m_DeviceWeapon.IsAvailable())
		m_Weapons.GetWeapon()->OnUse(_pAgent, 0);
}

void CAI_Core::OnAimWeapon(CAI_AgentInfo* _pAgent)
{
	if (m_DeviceLook.IsAvailable())
		m_Weapons.GetWeapon()->OnAim(_pAgent);
}

void CAI_Core::TurnTowards(const CVec3Dfp32& _Pos, fp32 _Fraction)
{
	if (!m_pCharacter || !m_pServer || !m_DeviceTurn.IsAvailable())
		return;
	// The device is used before the checks below, even if no rotation follows.
	m_DeviceTurn.Use(false);
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	CVec3Dfp32 d(_Pos.x - Own.x, _Pos.y - Own.y, 0.0f);
	// A point straight above or below has no heading to normalize.
	if (d.x == 0.0f && d.y == 0.0f)
		return;
	d.Normalize();
	const CVec3Dfp32 Fwd = m_pCharacter->m_LinkedPos.GetRow(0);
	const fp32 dx = d.x - Fwd.x, dy = d.y - Fwd.y;
	// With a level forward axis this skips turns under about 0.6 degrees.
	if (dx * dx + dy * dy <= 0.0001f)
		return;
	CMat4Dfp32 Mat;
	Mat.Unit();
	// Forward (1, 0), wanted (0, 1) and a fraction of 0.5 give (0.5, 0.5), a turn of 45 degrees.
	Mat.SetRow(0, CVec3Dfp32(Fwd.x + dx * _Fraction, Fwd.y + dy * _Fraction, 0.0f));
	Mat.SetRow(2, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	Mat.RecreateMatrix(0, 2);
	Mat.SetRow(3, Own);
	m_pServer->Object_SetRotation(m_pCharacter->m_iObject, Mat);
}
