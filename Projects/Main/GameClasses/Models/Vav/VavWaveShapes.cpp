#include "VavWaveShapes.h"
#include "VavConvert.h"
#include <cmath>

namespace vav
{

fp32 hash(int32 _n)
{
	const uint32 n = uint32(_n);
	const uint32 m = n ^ (n << 13);
	const uint32 r = (m * (m * m * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
	return fp32(r) * (1.0f / 2147483648.0f);
}

namespace
{
// The interval of x: f = trunc(x) for x >= 0, trunc(x - 1) below 0, so a negative
// whole number falls into the interval below it (e = 1 there). f is kept as a float
// for e and as a wrapping integer for parity and the hash.
struct CInterval
{
	int32 m_f;
	fp32 m_e;
};

inline CInterval Interval(fp32 _x)
{
	const fp32 f = (_x >= 0.0f) ? std::trunc(_x) : std::trunc(_x - 1.0f);
	return CInterval{TruncWrap32(f), _x - f};
}

inline int32 Mul(int32 _a, int32 _b)
{
	return int32(uint32(_a) * uint32(_b));
}

inline int32 Add(int32 _a, int32 _b)
{
	return int32(uint32(_a) + uint32(_b));
}

inline fp32 Bias(fp32 _s, fp32 _b)
{
	if (_b < 0.0f)
		return _s * (_b + 1.0f) / (_s * _b + 1.0f);
	if (_b > 0.0f)
		return _s / (1.0f - _b + _s * _b);
	return _s;
}

inline fp32 AmpNoise(fp32 _Result, int32 _f, fp32 _a)
{
	if (_a == 0.0f)
		return _Result;
	const fp32 p = _a * 0.5f * hash(Mul(97, Add(_f, _f & 1)));
	const fp32 q = _a * 0.5f * hash(Mul(97, Add(_f, (~_f) & 1)));
	return p + _Result * (1.0f - p - q);
}

// Steps 1-3 of the linear and smooth shapes: the jittered position in the interval,
// turned for odd intervals and bent by the bias.
inline fp32 LinearRamp(fp32 _x, fp32 _b, fp32 _j, int32& _f)
{
	CInterval I = Interval(_x);
	fp32 e = I.m_e;
	int32 f = I.m_f;
	if (_j != 0.0f)
	{
		fp32 lo = _j * (hash(Mul(17, f)) - 0.5f);
		fp32 hi;
		if (e < lo)
		{
			hi = lo + 1.0f;
			lo = _j * (hash(Mul(17, Add(f, -1))) - 0.5f);
			f = Add(f, -1);
			e = e + 1.0f;
		}
		else
		{
			hi = _j * (hash(Mul(17, Add(f, 1))) - 0.5f) + 1.0f;
			if (e > hi)
			{
				lo = hi - 1.0f;
				hi = _j * (hash(Mul(17, Add(f, 2))) - 0.5f) + 1.0f;
				f = Add(f, 1);
				e = e - 1.0f;
			}
		}
		e = (e - lo) / (hi - lo);
	}
	fp32 s = (f & 1) ? 1.0f - e : e;
	_f = f;
	return Bias(s, _b);
}
} // namespace

fp32 square(fp32 _x, fp32 _Bias, fp32 _Jitter, fp32 _AmpNoise)
{
	CInterval I = Interval(_x);
	fp32 e = I.m_e;
	if (_Jitter != 0.0f)
	{
		const fp32 l = _Jitter * (hash(Mul(17, I.m_f)) - 0.5f);
		const fp32 r = _Jitter * (hash(Mul(17, Add(I.m_f, 1))) - 0.5f);
		e = (e - l) / (r + 1.0f - l);
	}
	fp32 s = (I.m_f & 1) ? 1.0f - e : e;
	s = Bias(s, _Bias);
	const fp32 Result = (s < 0.5f) ? 0.0f : 1.0f;
	return AmpNoise(Result, I.m_f, _AmpNoise);
}

fp32 linear(fp32 _x, fp32 _Bias, fp32 _Jitter, fp32 _AmpNoise)
{
	int32 f;
	const fp32 s = LinearRamp(_x, _Bias, _Jitter, f);
	return AmpNoise(s, f, _AmpNoise);
}

fp32 smooth(fp32 _x, fp32 _Bias, fp32 _Jitter, fp32 _AmpNoise)
{
	int32 f;
	fp32 s = LinearRamp(_x, _Bias, _Jitter, f);
	s = s * s * (3.0f - 2.0f * s);
	return AmpNoise(s, f, _AmpNoise);
}

} // namespace vav
