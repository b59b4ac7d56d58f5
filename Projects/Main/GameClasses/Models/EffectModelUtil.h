// Small helpers the key-driven particle models share: the clamp of their fade terms,
// safe vector operations, the shape radius, the readers of creation-key values that
// refuse what is not a finite number, and the growth of a bounding box over a range of
// distances.
#ifndef EFFECTMODELUTIL_H
#define EFFECTMODELUTIL_H

#include "MMath.h"
#include "MRTC_Str.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace NEffectModelUtil
{
// (|x| - |x - 1| + 1) / 2: x limited to 0..1.
inline fp32 Clamp01(fp32 _x)
{
	return (std::fabs(_x) - std::fabs(_x - 1.0f) + 1.0f) * 0.5f;
}

inline bool IsFinite(const CVec3Dfp32& _v)
{
	return std::isfinite(_v.x) && std::isfinite(_v.y) && std::isfinite(_v.z);
}

// Unit length, or the zero vector as it is.
inline CVec3Dfp32 SafeNormal(const CVec3Dfp32& _v)
{
	const fp32 Len = _v.Length();
	return (Len > 0.0f) ? _v * (1.0f / Len) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

inline CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	CVec3Dfp32 r;
	_a.CrossProduct(_b, r);
	return r;
}

// sqrt(1 - (1 - d)^2) / 2: the radius of a disc or ball point from a draw.
inline fp32 Rho(fp32 _d)
{
	const fp32 e = 1.0f - _d;
	const fp32 q = 1.0f - e * e;
	return ((q > 0.0f) ? std::sqrt(q) : 0.0f) * 0.5f;
}

// Creation text as a warning shows it: control characters escaped, at most 64
// characters.
inline std::string ShownText(const CStr& _Text)
{
	std::string Out;
	const char* p = _Text.Str();
	for (int i = 0; p && p[i] && i < 64; i++)
	{
		const unsigned char c = (unsigned char)p[i];
		if (c < 32 || c == 127)
		{
			char Hex[8];
			snprintf(Hex, sizeof(Hex), "\\x%02X", c);
			Out += Hex;
		}
		else
			Out += char(c);
	}
	if (p && strlen(p) > 64)
		Out += "...";
	return Out;
}

// A key's float; false (the field kept) for a value that is not a finite float.
inline bool ReadFloatKey(const CStr& _Value, fp32& _Field)
{
	const fp64 v = _Value.Val_fp8();
	if (!std::isfinite(v) || std::fabs(v) > 3.0e38)
		return false;
	_Field = fp32(v);
	return true;
}

inline bool ReadVectorKey(const CStr& _Value, CVec3Dfp32& _Field)
{
	CVec3Dfp32 v;
	v.ParseString(_Value);
	if (!IsFinite(v))
		return false;
	_Field = v;
	return true;
}

// A colour of four channels on 0..255 (red, green, blue, alpha).
inline bool ReadColorKey(const CStr& _Value, fp32* _pField)
{
	CVec4Dfp32 c(_pField[0], _pField[1], _pField[2], _pField[3]);
	c.ParseColor(_Value, false);
	if (!(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(c.w)))
		return false;
	_pField[0] = c.x;
	_pField[1] = c.y;
	_pField[2] = c.z;
	_pField[3] = c.w;
	return true;
}

// Grows _Box for particles whose signed distance along their direction lies anywhere in
// _Lo.._Hi, where _Grow(box, d) grows a box for the one distance d. Every distance
// between the two lies on the segment between their points, so the box that holds both
// growths holds it.
template <class TGrow>
void GrowBoxForDistances(CBox3Dfp32& _Box, fp32 _Lo, fp32 _Hi, TGrow&& _Grow)
{
	CBox3Dfp32 BoxLo = _Box;
	_Grow(_Box, _Hi);
	if (_Lo != _Hi)
	{
		_Grow(BoxLo, _Lo);
		_Box.Expand(BoxLo.m_Min);
		_Box.Expand(BoxLo.m_Max);
	}
}
} // namespace NEffectModelUtil

#endif
