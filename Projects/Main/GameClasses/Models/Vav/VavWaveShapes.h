// The periodic wave shapes of the particle-effect engine and their integer hash.
//
// Each shape maps an argument x to [0, 1]: every unit interval of x is one half
// period, rising on even intervals and falling on odd ones. Jitter moves the interval
// boundaries by a hashed amount of up to +-jitter/2, bias bends the curve towards 0
// (negative) or 1 (positive), and amplitude noise lifts each period's minimum and
// lowers its maximum by hashed amounts. For jitter, bias magnitude and amplitude noise
// in [0, 1] every result lies in [0, 1]. Any float is safe, NaN included (a NaN
// argument gives NaN).
#ifndef VAV_WAVESHAPES_H
#define VAV_WAVESHAPES_H

#include "MRTC_Types.h"

namespace vav
{

// ((m (m^2 15731 + 789221) - 771171059) & 0x7FFFFFFF) / 2^31 with m = n ^ (n << 13),
// in wrapping 32-bit arithmetic: a float in [0, 1].
fp32 hash(int32 _n);

// The three shapes; the periodic envelope's waveforms 0, 1 and 2.
fp32 smooth(fp32 _x, fp32 _Bias, fp32 _Jitter, fp32 _AmpNoise);
fp32 linear(fp32 _x, fp32 _Bias, fp32 _Jitter, fp32 _AmpNoise);
fp32 square(fp32 _x, fp32 _Bias, fp32 _Jitter, fp32 _AmpNoise);

} // namespace vav

#endif
