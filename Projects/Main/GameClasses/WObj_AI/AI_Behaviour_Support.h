// Small helpers the behaviour classes share (not for use outside them).
#ifndef AI_BEHAVIOUR_SUPPORT_H
#define AI_BEHAVIOUR_SUPPORT_H

#include "AICore.h"
#include "AI_Behaviour_Classes.h"
#include "WObj_Interface_AI.h"

#include "MMisc.h"
#include "Server/WServer.h"

#include <cmath>

namespace NAIBehaviour
{
const CVec3Dfp32 NOPOS(FLT_MAX, FLT_MAX, FLT_MAX);

inline bool HasPos(const CVec3Dfp32& _v)
{
	return !(_v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX);
}

inline fp32 SqrDist(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const fp32 dx = _a.x - _b.x, dy = _a.y - _b.y, dz = _a.z - _b.z;
	return dx * dx + dy * dy + dz * dz;
}

inline fp32 SqrDist2D(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const fp32 dx = _a.x - _b.x, dy = _a.y - _b.y;
	return dx * dx + dy * dy;
}

// A random number in [0, 1] from the engine's generator.
inline fp32 Random()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

// A random index 0..n-1 (the draw of 1.0 stays inside the list); 0 for n <= 0.
inline int RandomIndex(int _n)
{
	if (_n <= 0)
		return 0;
	const int i = int(Random() * fp32(_n));
	return (i >= _n) ? _n - 1 : i;
}

inline CVec3Dfp32 OwnPos(CAI_Core* _pAI)
{
	return _pAI->m_pCharacter ? _pAI->m_pCharacter->m_LinkedPos.GetRow(3) : NOPOS;
}

inline CWObject* Object(CAI_Core* _pAI, int _iObject)
{
	return (_pAI->m_pServer && _iObject > 0) ? _pAI->m_pServer->Object_Get(_iObject) : nullptr;
}

inline CVec3Dfp32 ObjectPos(CAI_Core* _pAI, int _iObject)
{
	CWObject* pObj = Object(_pAI, _iObject);
	return pObj ? pObj->m_LinkedPos.GetRow(3) : NOPOS;
}

// The walkable position near an object, searched again with the vertical option when
// the first search finds none.
inline CVec3Dfp32 PathPosOf(CAI_Core* _pAI, CWObject_CoreData* _pObj)
{
	CVec3Dfp32 p = _pAI->m_Pathfinder.GetPathPosition_2(_pObj, false);
	if (!HasPos(p))
		p = _pAI->m_Pathfinder.GetPathPosition_2(_pObj, true);
	return p;
}

// The core's aim position dropped and the path search restarted.
inline void StopAiming(CAI_Core* _pAI)
{
	_pAI->m_Destination = NOPOS;
	_pAI->ResetPathSearch(true);
}

// The idle chatter of a roaming tick.
inline void PlayIdleSound(CAI_Core* _pAI)
{
	_pAI->m_DeviceSound.UseRandom(0, _pAI->m_iMinIdleSoundInterval, _pAI->m_iMaxIdleSoundInterval);
}

// The personality's combat behaviour when the knowledge base spots enemies; null
// otherwise.
inline spCAI_Behaviour CombatBehaviour(CAI_Core* _pAI)
{
	if (!_pAI->m_spPersonality || !_pAI->m_KB.OnSpotEnemies())
		return nullptr;
	return _pAI->m_spPersonality->CreateThreatBehaviour();
}

// The character's heading (revolutions) toward a position, 0..1.
inline fp32 HeadingTo(CAI_Core* _pAI, const CVec3Dfp32& _Pos)
{
	return CAI_Core::HeadingToPosition(OwnPos(_pAI), _Pos, 1.0f);
}

// A point _Distance along the heading (revolutions) from _From.
inline CVec3Dfp32 AlongHeading(const CVec3Dfp32& _From, fp32 _Heading, fp32 _Distance)
{
	const fp32 a = _Heading * 6.28318531f;
	return CVec3Dfp32(_From.x + _Distance * std::cos(a), _From.y + _Distance * std::sin(-a), _From.z);
}

// Whether the AI tick is a multiple of _Period.
inline bool EveryNth(CAI_Core* _pAI, int _Period)
{
	return _Period > 0 && _pAI->m_iAITick % _Period == 0;
}

// Hands the tick to a new sub-behaviour, bound to the owner's core.
inline void RunSub(CAI_Behaviour* _pOwner, const spCAI_Behaviour& _spSub)
{
	_pOwner->m_spSubBehaviour = _spSub;
	if (_spSub)
	{
		_spSub->SetAI(_pOwner->m_pAI);
		_spSub->OnTakeAction();
	}
}

// The common start of a tick: false when the AI may not act (no core, no server, or
// the core not valid); true after a valid
// sub-behaviour took the tick (*_pbDone set); otherwise the sub-behaviour is reset and
// released and the owner's own logic runs.
inline bool BeginTick(CAI_Behaviour* _pOwner, bool* _pbDone)
{
	*_pbDone = false;
	CAI_Core* pAI = _pOwner->m_pAI;
	if (!pAI || !pAI->m_pServer || !pAI->IsValid(false))
		return false;
	if (_pOwner->m_spSubBehaviour)
	{
		if (_pOwner->m_spSubBehaviour->IsValid())
		{
			_pOwner->m_spSubBehaviour->OnTakeAction();
			*_pbDone = true;
			return true;
		}
		spCAI_Behaviour spOld = _pOwner->m_spSubBehaviour;
		spOld->Reset();
		_pOwner->m_spSubBehaviour = nullptr;
	}
	return true;
}

// The object's debug name ("class (name, index):").
inline CStr Describe(CAI_Core* _pAI, int _iObject)
{
	return _pAI->GetDebugName(_iObject);
}

// A whole number of a float, limited to the int range.
inline int ToInt(fp32 _v)
{
	if (_v != _v)
		return 0;
	if (_v >= 2.0e9f)
		return 2000000000;
	if (_v <= -2.0e9f)
		return -2000000000;
	return int(_v);
}
} // namespace NAIBehaviour

#endif
