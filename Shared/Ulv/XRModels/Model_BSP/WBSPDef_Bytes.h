// Floats and boxes of the world records taken from and put into little-endian bytes.
// Internal to the record code of this folder.
#ifndef WBSPDEF_BYTES_H
#define WBSPDEF_BYTES_H

#include "MMath.h"
#include "MRTC_ByteOrder.h"

#include <cstring>

namespace NBSPBytes
{
inline fp32 LoadFloat(const uint8* _p)
{
	const uint32 Bits = MRTC_LoadLE32(_p);
	fp32 Value;
	memcpy(&Value, &Bits, sizeof(Value));
	return Value;
}

inline void StoreFloat(uint8* _p, fp32 _Value)
{
	uint32 Bits;
	memcpy(&Bits, &_Value, sizeof(Bits));
	MRTC_StoreLE32(_p, Bits);
}

// Three floats x, y, z (12 bytes).
inline void LoadVec(const uint8* _p, CVec3Dfp32& _v)
{
	_v = CVec3Dfp32(LoadFloat(_p), LoadFloat(_p + 4), LoadFloat(_p + 8));
}

inline void StoreVec(uint8* _p, const CVec3Dfp32& _v)
{
	StoreFloat(_p, _v.x);
	StoreFloat(_p + 4, _v.y);
	StoreFloat(_p + 8, _v.z);
}

// Minimum x, y, z, then maximum x, y, z (24 bytes).
inline void LoadBox(const uint8* _p, CBox3Dfp32& _Box)
{
	LoadVec(_p, _Box.m_Min);
	LoadVec(_p + 12, _Box.m_Max);
}

inline void StoreBox(uint8* _p, const CBox3Dfp32& _Box)
{
	StoreVec(_p, _Box.m_Min);
	StoreVec(_p + 12, _Box.m_Max);
}
} // namespace NBSPBytes

#endif
