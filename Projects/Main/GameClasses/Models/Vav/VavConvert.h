// Float-to-integer conversions of the particle-effect engine that are defined for
// every float: template values reach them through envelopes and may be huge, infinite
// or NaN, where a plain cast would be undefined.
#ifndef VAV_CONVERT_H
#define VAV_CONVERT_H

#include "MRTC_Types.h"
#include <cmath>

namespace vav
{

// _x truncated toward zero as a 64-bit integer; NaN gives 0 and values beyond
// +-2^62 are held there first.
inline int64 TruncInt64(fp64 _x)
{
	if (!(_x == _x))
		return 0;
	if (_x > 4.6116860184273879e18)
		return int64(4611686018427387904LL);
	if (_x < -4.6116860184273879e18)
		return -int64(4611686018427387904LL);
	return int64(_x);
}

// _x truncated toward zero, of which the low 32 bits are kept (two's complement).
inline int32 TruncWrap32(fp64 _x)
{
	return int32(uint32(uint64(TruncInt64(_x))));
}

// _x truncated toward zero, of which the low 16 bits are kept.
inline uint16 TruncWrap16(fp64 _x)
{
	return uint16(uint64(TruncInt64(_x)));
}

// _x truncated toward zero and held in [_Min, _Max]; NaN gives _Min.
inline int32 TruncClamp(fp64 _x, int32 _Min, int32 _Max)
{
	if (!(_x >= fp64(_Min)))
		return _Min;
	if (_x >= fp64(_Max))
		return _Max;
	return int32(_x);
}

inline bool IsFinite3(fp32 _x, fp32 _y, fp32 _z)
{
	return std::isfinite(_x) && std::isfinite(_y) && std::isfinite(_z);
}

} // namespace vav

#endif
