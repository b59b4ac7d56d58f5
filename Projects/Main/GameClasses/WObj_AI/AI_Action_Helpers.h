// Small steps the combat, perception and movement actions share: unset positions,
// random fractions, seconds as ticks, and the AI core's look, stand, straight move,
// threat escape and range values as these actions use them. Everything here works on
// a core the caller has checked; nothing keeps state. Main thread only.
#ifndef AI_ACTION_HELPERS_H
#define AI_ACTION_HELPERS_H

#include "AICore.h"
#include "WObj_Interface_AI.h"

#include "MMisc.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace AI_ActionHelpers
{
inline const CVec3Dfp32 NOPOS(FLT_MAX, FLT_MAX, FLT_MAX);

// A position is unset when all three components are FLT_MAX; a position with any
// other component counts as set.
inline bool HasPos(const CVec3Dfp32& _v)
{
	return !(_v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX);
}

inline fp32 SqrDistance(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const fp32 dx = _a.x - _b.x, dy = _a.y - _b.y, dz = _a.z - _b.z;
	return dx * dx + dy * dy + dz * dz;
}

// The runtime's rand divided by its maximum: 0..1.
inline fp32 RandomFraction()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

// A real number kept within an integer range (0 for a value that is not a number),
// so template values of any size convert without overflow.
inline int ClampToInt(fp64 _v, int _Min, int _Max)
{
	if (!(_v == _v))
		return 0;
	return int(std::clamp(std::trunc(_v), fp64(_Min), fp64(_Max)));
}

// Seconds of a template as ticks (x 20, truncated) within the given range.
inline int SecondsToTicks(fp32 _Seconds, int _Min, int _Max)
{
	return ClampToInt(fp64(_Seconds) * 20.0, _Min, _Max);
}

inline fp32 Clamp01(fp32 _v)
{
	return (_v == _v) ? std::clamp(_v, 0.0f, 1.0f) : 0.0f;
}

// Template text as 8-bit text for the word tables.
inline CStr AnsiText(const CStr& _Text)
{
	return _Text.IsAnsi() ? _Text : _Text.Ansi();
}

// The own character's position (unset without one).
inline CVec3Dfp32 OwnPos(CAI_Core* _pCore)
{
	return (_pCore && _pCore->m_pCharacter) ? _pCore->m_pCharacter->m_LinkedPos.GetRow(3) : NOPOS;
}

// The position of an agent record's object (unset when it is gone).
inline CVec3Dfp32 AgentPos(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = _pAgent ? _pAgent->GetAgent() : nullptr;
	return pAgent ? pAgent->m_LinkedPos.GetRow(3) : NOPOS;
}

// The move device asked for no movement: the character stands this tick.
inline void Stand(CAI_Core* _pCore)
{
	_pCore->m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
}

// The distances the movement actions measure arrival with: the core's short and
// medium ranges (32 and 64 units for a character).
inline fp32 ShortRange(CAI_Core* _pCore) { return _pCore->GetShortRange(); }
inline fp32 MediumRange(CAI_Core* _pCore) { return _pCore->GetMediumRange(); }

// Turns the look toward the angles through the look device: the change of this tick
// is the remaining turn divided by the speed (the ticks the turn may take, at least
// 1). A pitch of FLT_MAX is left as it is.
inline void LookAtAngles(CAI_Core* _pCore, fp32 _Heading, fp32 _Pitch, fp32 _Speed)
{
	if (!_pCore->m_pCharacter)
		return;
	const fp32 Steps = (_Speed == _Speed && _Speed > 1.0f) ? _Speed : 1.0f;
	const CVec3Dfp32 Angles = CAI_Core::GetObjectAngles(_pCore->m_pCharacter);
	const fp32 dHeading = CAI_Core::AngleDifference(_Heading, Angles.z) / Steps;
	const fp32 dPitch = (_Pitch == FLT_MAX) ? 0.0f : CAI_Core::AngleDifference(_Pitch, Angles.y) / Steps;
	_pCore->m_DeviceLook.Use(0.0f, dPitch, dHeading);
}

// The core looks toward a position at a speed (see LookAtAngles); with _bHeadingOnly
// the pitch is levelled, else it follows the elevation from the aim position.
inline void LookAtPosition(CAI_Core* _pCore, const CVec3Dfp32& _Pos, fp32 _Speed, bool _bHeadingOnly)
{
	if (!HasPos(_Pos) || !_pCore->m_pCharacter)
		return;
	const CVec3Dfp32 From = OwnPos(_pCore);
	const fp32 Heading = CAI_Core::HeadingToPosition(From, _Pos, 1.0f);
	const fp32 Pitch = _bHeadingOnly ? 0.0f : CAI_Core::ElevationToPosition(From, _Pos, 0.5f);
	LookAtAngles(_pCore, Heading, Pitch, _Speed);
}

// The point to look at on an object (unset without one).
inline CVec3Dfp32 GetLookPosition(CAI_Core* _pCore, CWObject* _pObj)
{
	return _pObj ? _pCore->GetFocusPoint(_pObj) : NOPOS;
}

// A straight move toward a position this tick; speed -1 is the forward speed.
inline void MoveToPosition(CAI_Core* _pCore, const CVec3Dfp32& _Pos, fp32 _Speed, int _Mode)
{
	if (HasPos(_Pos))
		_pCore->MoveTo(_Pos, _Speed, _Mode);
}

// The core's threat escape: away from the threats while in melee (looking at _pLook
// when given), else toward the destination when one is given. True while it moves;
// *_pbStuck (when given) is set when no escape point was found.
inline bool EscapeThreats(CAI_Core* _pCore, const CVec3Dfp32* _pLook, const CVec3Dfp32* _pDest, bool* _pbStuck)
{
	const CVec3Dfp32* pLook = (_pLook && HasPos(*_pLook)) ? _pLook : nullptr;
	const CVec3Dfp32* pDest = (_pDest && HasPos(*_pDest)) ? _pDest : nullptr;
	bool bFailed = false;
	const bool bMoved = _pCore->OnEvade(pLook, pDest, &bFailed);
	if (_pbStuck)
		*_pbStuck = bFailed;
	return bMoved;
}

// The core's move has stopped (move state 0 or 4).
inline bool MoveStopped(CAI_Core* _pCore)
{
	return _pCore->m_iPathState == 0 || _pCore->m_iPathState == 4;
}

// The current destination dropped and the path search reset with the stuck test.
inline void StopMoving(CAI_Core* _pCore)
{
	_pCore->m_Destination = NOPOS;
	_pCore->ResetPathSearch(true);
}

// The AI_REACTION value of the core (ticks).
inline int Reaction(CAI_Core* _pCore)
{
	return _pCore->m_iReaction;
}
} // namespace AI_ActionHelpers

#endif
