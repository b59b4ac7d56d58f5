// The AI controller's points of fighting (where to look at, aim at and hit an object
// or agent, melee reach) and its skill and hit rolls.
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "MMisc.h"

#include <cmath>

namespace
{
// FLT_MAX on all three axes stands for "no position". IsNoPos compares exactly, so callers should
// test for it before they calculate with a returned point.
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

bool IsNoPos(const CVec3Dfp32& _Pos)
{
	return _Pos.x == FLT_MAX && _Pos.y == FLT_MAX && _Pos.z == FLT_MAX;
}

// The centre of the object's box, or its position when the box has no extent.
CVec3Dfp32 BoxCenterOrPosition(const CWObject_CoreData* _pObj)
{
	const CBox3Dfp32& Box = _pObj->m_PhysAbsBoundBox;
	// Only a box with no extent on all three axes falls back; one that is flat on a single axis
	// still yields its centre.
	if (Box.m_Min.x == Box.m_Max.x && Box.m_Min.y == Box.m_Max.y && Box.m_Min.z == Box.m_Max.z)
		return _pObj->m_LinkedPos.GetRow(3);
	return (Box.m_Min + Box.m_Max) * 0.5f;
}

CWObject_Interface_AI* InterfaceOf(CWObject* _pObj)
{
	return _pObj ? dynamic_cast<CWObject_Interface_AI*>(_pObj->GetInterfaceAI()) : nullptr;
}

fp32 RandomFraction()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}
} // namespace

// The box centre is filled in first, so it remains the answer when the object reports no aim
// position or has no AI interface. GetAimPoint skips that query and asks the interface directly.
CVec3Dfp32 CAI_Core::GetFocusPoint(CWObject* _pObj)
{
	if (!_pObj)
		return g_NoPos;
	CVec3Dfp32 Point = BoxCenterOrPosition(_pObj);
	if (HasAimPosition(_pObj->m_iObject))
		if (CWObject_Interface_AI* pAI = InterfaceOf(_pObj))
			pAI->AI_GetAimPosition(Point);
	return Point;
}

CVec3Dfp32 CAI_Core::GetAimPoint(CWObject* _pObj)
{
	if (!_pObj)
		return g_NoPos;
	CVec3Dfp32 Point = BoxCenterOrPosition(_pObj);
	if (CWObject_Interface_AI* pAI = InterfaceOf(_pObj))
		pAI->AI_GetAimPosition(Point);
	return Point;
}

CVec3Dfp32 CAI_Core::GetAimPosition()
{
	return GetAimPoint(m_pCharacter);
}

CVec3Dfp32 CAI_Core::GetBoxCenter(const CWObject_CoreData* _pObj)
{
	if (!_pObj)
		return g_NoPos;
	return (_pObj->m_PhysAbsBoundBox.m_Min + _pObj->m_PhysAbsBoundBox.m_Max) * 0.5f;
}

CVec3Dfp32 CAI_Core::GetBoxSize(const CWObject_CoreData* _pObj)
{
	if (!_pObj)
		return CVec3Dfp32(0.0f, 0.0f, 0.0f);
	return _pObj->m_PhysAbsBoundBox.m_Max - _pObj->m_PhysAbsBoundBox.m_Min;
}

CVec3Dfp32 CAI_Core::GetChestPoint(const CWObject_CoreData* _pObj)
{
	if (!_pObj)
		return g_NoPos;
	const CVec3Dfp32 Pos = _pObj->m_LinkedPos.GetRow(3);
	const CBox3Dfp32& Box = _pObj->m_PhysAbsBoundBox;
	// x and y come from the object's position, not the box centre. With a box from z 0 to 80 the
	// point lies at z 48.
	return CVec3Dfp32(Pos.x, Pos.y, Box.m_Min.z + (Box.m_Max.z - Box.m_Min.z) * 0.6f);
}

CVec3Dfp32 CAI_Core::GetAgentChestPoint(const CWObject_CoreData* _pAgent, const CVec3Dfp32& _SuspectedPos)
{
	if (!_pAgent || IsNoPos(_SuspectedPos))
		return g_NoPos;
	// The box is where the agent really is, so the point is shifted by the error in the suspicion:
	// agent at x 100, suspected at x 300, chest point moved by 200.
	return GetChestPoint(_pAgent) + (_SuspectedPos - _pAgent->m_LinkedPos.GetRow(3));
}

CVec3Dfp32 CAI_Core::GetAgentFocusPoint(CWObject* _pAgent, const CVec3Dfp32& _SuspectedPos)
{
	if (!_pAgent || IsNoPos(_SuspectedPos))
		return g_NoPos;
	return GetFocusPoint(_pAgent) + (_SuspectedPos - _pAgent->m_LinkedPos.GetRow(3));
}

CVec3Dfp32 CAI_Core::GetVulnerablePoint(CWObject* _pObj)
{
	if (!_pObj)
		return g_NoPos;
	CVec3Dfp32 Point = _pObj->m_LinkedPos.GetRow(3);
	if (CWObject_Interface_AI* pAI = InterfaceOf(_pObj))
		pAI->AI_GetVulnerablePos(Point);
	return Point;
}

bool CAI_Core::IsPointInBox(const CWObject_CoreData* _pObj, const CVec3Dfp32& _Point)
{
	if (!_pObj)
		return false;
	const CBox3Dfp32& Box = _pObj->m_PhysAbsBoundBox;
	for (int k = 0; k < 3; k++)
		if (_Point.k[k] < Box.m_Min.k[k] || _Point.k[k] > Box.m_Max.k[k])
			return false;
	return true;
}

fp32 CAI_Core::GetMeleeRange(const CWObject_CoreData* _pObj)
{
	if (!m_pCharacter || !_pObj)
		return 200.0f;
	// Only the x extents count: two boxes 32 wide give 4 * 64 = 256.
	return 4.0f * (GetBoxSize(m_pCharacter).x + GetBoxSize(_pObj).x);
}

int CAI_Core::SkillRoll(fp32 _Value, fp32 _Factor)
{
	const fp64 Roll = std::trunc(fp64(_Value) * fp64(_Factor) - 100.0 * fp64(RandomFraction()));
	// Converting NaN or an out-of-range value to int is undefined, so NaN becomes 0 and the rest
	// is clamped.
	return (Roll != Roll) ? 0 : (Roll >= 2147483647.0) ? 2147483647 : (Roll <= -2147483648.0) ? -2147483647 - 1 : int(Roll);
}

fp32 CAI_Core::GetSkillCurve()
{
	const fp32 s = fp32(m_iSkill);
	// Skill 50 gives 75 and 100 gives the peak of 100; higher skills fall again.
	return 2.0f * s - 0.01f * s * s;
}

bool CAI_Core::HitRoll(fp32 _Distance)
{
	if (!(_Distance > 0.0f))
		return true;
	const fp32 r = fp32(m_iReasoning);
	// Reasoning 100 at distance 2 gives 0.5, a hit about half the time.
	return r * r / _Distance * 0.0001f > RandomFraction();
}

bool CAI_Core::IsHealthBelow(fp32 _Fraction)
{
	if (!IsValid(false))
		return false;
	const int MaxHealth = m_pCharacter->AI_GetRPGAttribute(1);
	if (MaxHealth <= 0)
		return false;
	// With the cap at 1, full health never counts as below, whatever fraction is passed.
	return fp32(m_pCharacter->AI_GetRPGAttribute(0)) / fp32(MaxHealth) < std::min(_Fraction, 1.0f);
}
