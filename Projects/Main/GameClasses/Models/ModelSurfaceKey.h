// The "SU" creation key of the sprite and sphere models: a surface name, optionally
// followed by a blank or "#" and a number (a priority offset in hundredths).
#ifndef MODELSURFACEKEY_H
#define MODELSURFACEKEY_H

#include "MRTC_Str.h"

#include <cmath>

// Splits the value at its first blank or "#": the name before it, and the number
// after it (0 without one, or when it is not a finite number).
inline void ModelSurfaceKey_Split(const CStr& _Value, CStr& _Name, fp32& _Number)
{
	const char* p = _Value.Str();
	int iSep = -1;
	for (int i = 0; p && p[i]; i++)
		if (p[i] == ' ' || p[i] == '#')
		{
			iSep = i;
			break;
		}
	_Name = (iSep < 0) ? _Value : _Value.SubStr(0, iSep);
	_Number = 0.0f;
	if (iSep >= 0)
	{
		const fp64 v = _Value.SubStrFrom(iSep + 1).Val_fp8();
		if (std::isfinite(v) && std::fabs(v) < 1.0e30)
			_Number = fp32(v);
	}
}

#endif
