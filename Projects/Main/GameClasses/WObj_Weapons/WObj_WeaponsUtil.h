// Small helpers the harm-dealing world objects share: vector products, the position
// of a matrix, the spawn record among creation arguments and name-table look-ups.
#ifndef WOBJ_WEAPONSUTIL_H
#define WOBJ_WEAPONSUTIL_H

#include "MMath.h"
#include "MRTC_Str.h"

class CSpawnParams;

// a x b (right-handed).
inline CVec3Dfp32 Weapons_Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	CVec3Dfp32 c;
	_a.CrossProduct(_b, c);
	return c;
}

// The spawn record a creator handed as first creation argument, or null.
inline const CSpawnParams* Weapons_SpawnParams(const mint* _pArgs, int _nArgs)
{
	return (_pArgs && _nArgs > 0 && _pArgs[0]) ? reinterpret_cast<const CSpawnParams*>(_pArgs[0]) : nullptr;
}

// Character _i of a text, 0 past its end.
inline char Weapons_Char(const CStr& _s, int _i) { return (_i >= 0 && _i < _s.Len()) ? _s.Str()[_i] : 0; }

// The index of _Name in a null-terminated table (case-sensitive), -1 when absent.
inline int Weapons_FindName(const char* const* _ppNames, const char* _pName)
{
	for (int i = 0; _ppNames[i]; i++)
		if (CStr(_ppNames[i]) == _pName)
			return i;
	return -1;
}

#endif
