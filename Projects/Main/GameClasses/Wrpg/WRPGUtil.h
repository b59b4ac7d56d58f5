// Small helpers the role-playing classes share: numbers from key texts turned into
// integers without overflow, and the animation-state question asked of a holder.
#ifndef WRPGUTIL_H
#define WRPGUTIL_H

#include "MRTC_Types.h"

#include <cmath>

class CWorld_Server;
class CXR_AnimStateRec;

// Truncated toward zero and limited to the int32 range; not-a-number gives 0.
inline int32 RPG_FloatToInt(fp64 _v)
{
	if (std::isnan(_v))
		return 0;
	if (_v >= 2147483647.0)
		return 2147483647;
	if (_v <= -2147483648.0)
		return -2147483647 - 1;
	return int32(_v);
}

// Seconds from a key as server ticks (x 20, truncated).
inline int32 RPG_SecondsToTicks(fp64 _Seconds) { return RPG_FloatToInt(_Seconds * 20.0); }

// Asks object _iObj for its animation state (message 0x21 with the record as data);
// true when it answered. _State is cleared first.
bool RPG_GetAnimState(CWorld_Server* _pWServer, int _iObj, CXR_AnimStateRec& _State);

#endif
