#include "NoiseHash.h"
#include "MRTC_CallGraph.h"

#include <array>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vav
{

namespace
{
constexpr uint32 kMul = 1812433253u;
constexpr uint32 kAdd = 12345u;

// The gradient table: the twelve first entries and the last are the noise field's
// published values; the 254 between them are fixed by one rule, the same linear
// congruential step as the permutation's from the seed 0x5EED: s = s x 1812433253 +
// 12345 (mod 2^32), entry = ((s >> 16) & 0x7FFF) x 2 / 32767 - 1, a value in [-1, 1].
constexpr std::array<fp32, CNoiseHash::GRADIENT_SIZE> MakeGradients()
{
	std::array<fp32, CNoiseHash::GRADIENT_SIZE> G{};
	const fp32 lFirst[12] = {-1.0f, 0.604974f, -0.937102f, 0.414115f, 0.576226f, -0.0161593f, 0.432334f, 0.103685f,
		0.590539f, 0.0286412f, 0.46981f, -0.84622f};
	for (int i = 0; i < 12; i++)
		G[i] = lFirst[i];
	uint32 s = 0x5EEDu;
	for (int i = 12; i < CNoiseHash::GRADIENT_SIZE - 1; i++)
	{
		s = s * kMul + kAdd;
		G[i] = fp32((s >> 16) & 0x7FFF) * (2.0f / 32767.0f) - 1.0f;
	}
	G[CNoiseHash::GRADIENT_SIZE - 1] = 0.566186f;
	return G;
}

constexpr std::array<fp32, CNoiseHash::GRADIENT_SIZE> kGradients = MakeGradients();

// Step 1 of the lattice: the coordinate moved by 10000, its integer part (truncated
// toward zero) and the rest. Beyond the 32-bit range every float is whole: the integer
// part then wraps modulo 4096, which is all the hash reads, and the rest is 0.
struct CAxis
{
	int32 m_i;
	fp32 m_f; // fraction
	fp32 m_s; // f^2 (3 - 2f)
};

inline CAxis Axis(fp32 _v)
{
	_v += 10000.0f;
	CAxis A;
	if (_v > -2147483648.0f && _v < 2147483648.0f)
	{
		A.m_i = int32(_v);
		A.m_f = _v - fp32(A.m_i);
	}
	else
	{
		A.m_i = std::isfinite(_v) ? int32(std::fmod(_v, 4096.0f)) : 0;
		A.m_f = std::isfinite(_v) ? 0.0f : _v - _v; // NaN stays NaN
	}
	A.m_s = A.m_f * A.m_f * (3.0f - 2.0f * A.m_f);
	return A;
}

// One lattice cell: for each of the eight corners the start of its gradient window
// and its weight times (0.5, x - cx, y - cy, z - cz), so a corner's term of a sum is
// the four-wide product of its window with that vector (added up at the end).
struct CCell
{
	const fp32* m_lpG[8];
	alignas(16) fp32 m_lWQ[8][4];
};

inline void Cell(const int16* _pHash, const fp32* _pGradients, fp32 _x, fp32 _y, fp32 _z, CCell& _C)
{
	const CAxis X = Axis(_x), Y = Axis(_y), Z = Axis(_z);
	const int hx[2] = {_pHash[X.m_i & 4095], _pHash[(X.m_i + 1) & 4095]};
	const int by[2] = {Y.m_i & 4095, (Y.m_i + 1) & 4095};
	const int bz[2] = {Z.m_i & 4095, (Z.m_i + 1) & 4095};
	const fp32 wx[2] = {1.0f - X.m_s, X.m_s};
	const fp32 wy[2] = {1.0f - Y.m_s, Y.m_s};
	const fp32 wz[2] = {1.0f - Z.m_s, Z.m_s};
	const fp32 dx[2] = {X.m_f, X.m_f - 1.0f};
	const fp32 dy[2] = {Y.m_f, Y.m_f - 1.0f};
	const fp32 dz[2] = {Z.m_f, Z.m_f - 1.0f};
	for (int c = 0; c < 8; c++)
	{
		const int cx = c & 1, cy = (c >> 1) & 1, cz = c >> 2;
		int h = _pHash[by[cy] ^ hx[cx]];
		h = _pHash[bz[cz] ^ h];
		_C.m_lpG[c] = _pGradients + (h & 255);
		const fp32 w = wx[cx] * wy[cy] * wz[cz];
		_C.m_lWQ[c][0] = 0.5f * w;
		_C.m_lWQ[c][1] = dx[cx] * w;
		_C.m_lWQ[c][2] = dy[cy] * w;
		_C.m_lWQ[c][3] = dz[cz] * w;
	}
}

#ifdef __SSE2__
inline fp32 Sum4(__m128 _v)
{
	_v = _mm_add_ps(_v, _mm_movehl_ps(_v, _v));
	_v = _mm_add_ss(_v, _mm_shuffle_ps(_v, _v, 1));
	return _mm_cvtss_f32(_v);
}

// The weighted sums over the eight corners of the first NCOMP windows of four (at
// offsets 0, 4 and 8 of each corner's gradient window).
template <int NCOMP>
inline void CellSums(const CCell& _C, fp32 _lOut[NCOMP])
{
	__m128 lAcc[NCOMP];
	for (int k = 0; k < NCOMP; k++)
		lAcc[k] = _mm_setzero_ps();
	for (int c = 0; c < 8; c++)
	{
		const __m128 wq = _mm_load_ps(_C.m_lWQ[c]);
		for (int k = 0; k < NCOMP; k++)
			lAcc[k] = _mm_add_ps(lAcc[k], _mm_mul_ps(_mm_loadu_ps(_C.m_lpG[c] + 4 * k), wq));
	}
	for (int k = 0; k < NCOMP; k++)
		_lOut[k] = Sum4(lAcc[k]);
}
#else
template <int NCOMP>
inline void CellSums(const CCell& _C, fp32 _lOut[NCOMP])
{
	for (int k = 0; k < NCOMP; k++)
	{
		fp32 Sum = 0.0f;
		for (int c = 0; c < 8; c++)
		{
			const fp32* pG = _C.m_lpG[c] + 4 * k;
			Sum += pG[0] * _C.m_lWQ[c][0] + pG[1] * _C.m_lWQ[c][1] + pG[2] * _C.m_lWQ[c][2] + pG[3] * _C.m_lWQ[c][3];
		}
		_lOut[k] = Sum;
	}
}
#endif

// The noise functions without their profiling scopes, for the octave sums (whose own
// scope holds every octave).
inline fp32 NoiseKernel(const int16* _pHash, fp32 _x, fp32 _y, fp32 _z)
{
	CCell C;
	Cell(_pHash, CNoiseHash::ms_lGradients, _x, _y, _z, C);
	fp32 Sum;
	CellSums<1>(C, &Sum);
	Sum += 0.5f;
	return (Sum < 0.0f) ? 0.0f : ((Sum > 1.0f) ? 1.0f : Sum);
}

inline void DNoiseKernel(const int16* _pHash, fp32 _x, fp32 _y, fp32 _z, CVec3Dfp32& _Out)
{
	CCell C;
	Cell(_pHash, CNoiseHash::ms_lGradients, _x, _y, _z, C);
	CellSums<3>(C, _Out.k);
}

inline int ClampOctaves(int _n)
{
	return (_n > CNoiseHash::MAX_OCTAVES) ? int(CNoiseHash::MAX_OCTAVES) : _n;
}

// The octave sum of the vector noise (one octave is DNoise itself). One copy of the
// code serves both calls: inlined into each, the one-octave form came out a quarter
// slower than the sum's first octave. Kept from being cloned as well: g++ otherwise
// makes DNoise's constant count a copy of its own (constant propagation across
// calls), scheduled differently and about a tenth slower than the shared body.
#if defined(__GNUC__) && !defined(__clang__)
#define VAV_NOINLINE_SHARED __attribute__((noinline, noclone))
#else
#define VAV_NOINLINE_SHARED __attribute__((noinline))
#endif
VAV_NOINLINE_SHARED void DTurbulenceSum(const int16* _pHash, fp32 _x, fp32 _y, fp32 _z, int _n,
	CVec3Dfp32& _Out)
{
	DNoiseKernel(_pHash, _x, _y, _z, _Out);
	fp32 Amp = 1.0f, Freq = 1.0f;
	for (int k = 1; k < _n; k++)
	{
		Amp *= 0.5f;
		Freq *= 2.0f;
		CVec3Dfp32 v;
		DNoiseKernel(_pHash, Freq * _x, Freq * _y, Freq * _z, v);
		_Out += v * Amp;
	}
}
} // namespace

const fp32 CNoiseHash::ms_lGradients[CNoiseHash::GRADIENT_SIZE] = {
#define G(i) kGradients[i]
#define G8(i) G(i), G(i + 1), G(i + 2), G(i + 3), G(i + 4), G(i + 5), G(i + 6), G(i + 7)
#define G64(i) G8(i), G8(i + 8), G8(i + 16), G8(i + 24), G8(i + 32), G8(i + 40), G8(i + 48), G8(i + 56)
	G64(0), G64(64), G64(128), G64(192), G8(256), G(264), G(265), G(266)
#undef G64
#undef G8
#undef G
};

CNoiseHash::CNoiseHash()
	: m_pHash(nullptr), m_pWaveFreq(nullptr), m_nWaves(10), m_pWaveDir(nullptr), m_pSine(nullptr), m_Seed(0)
{
	m_pHash = new int16[HASH_SIZE];
	m_pWaveFreq = new fp32[m_nWaves];
	m_pWaveDir = new CVec3Dfp32[m_nWaves];
	m_pSine = new fp32[SINE_SIZE];

	for (int i = 0; i < HASH_SIZE; i++)
		m_pHash[i] = int16(i);
	for (int i = HASH_SIZE - 1; i >= 0; i--)
	{
		m_Seed = m_Seed * kMul + kAdd;
		const int j = int((m_Seed >> 16) & 0x7FFF) % HASH_SIZE;
		const int16 t = m_pHash[i];
		m_pHash[i] = m_pHash[j];
		m_pHash[j] = t;
	}
	for (int i = 0; i < SINE_SIZE; i++)
		m_pSine[i] = fp32(std::sin(fp64(i) * 0.001 * 2.0 * M_PI));
	for (int j = 0; j < m_nWaves; j++)
	{
		CVec3Dfp32 d;
		DNoise(d, 1.0f, 0.0f, 0.0f);
		m_pWaveDir[j] = d.Normalize();
		m_Seed = m_Seed * kMul + kAdd;
		m_pWaveFreq[j] = fp32((m_Seed >> 16) & 0x7FFF) * (1.0f / 32767.0f) + 0.01f;
	}
}

CNoiseHash::~CNoiseHash()
{
	delete[] m_pHash;
	delete[] m_pWaveFreq;
	delete[] m_pWaveDir;
	delete[] m_pSine;
}

fp32 CNoiseHash::Noise(fp32 _x, fp32 _y, fp32 _z) const
{
	MSCOPE(CNoiseHash::Noise, VAV);
	return NoiseKernel(m_pHash, _x, _y, _z);
}

fp32 CNoiseHash::turbulence(fp32 _x, fp32 _y, fp32 _z, int _nOctaves) const
{
	MSCOPE(CNoiseHash::turbulence, VAV);
	const int n = ClampOctaves(_nOctaves);
	fp32 Sum = NoiseKernel(m_pHash, _x, _y, _z);
	fp32 Amp = 1.0f, Freq = 1.0f;
	for (int k = 1; k < n; k++)
	{
		Amp *= 0.5f;
		Freq *= 2.0f;
		Sum += Amp * NoiseKernel(m_pHash, Freq * _x, Freq * _y, Freq * _z);
	}
	return Sum;
}

void CNoiseHash::DNoise(CVec3Dfp32& _Out, fp32 _x, fp32 _y, fp32 _z) const
{
	MSCOPE(CNoiseHash::DNoise, VAV);
	DTurbulenceSum(m_pHash, _x, _y, _z, 1, _Out);
}

void CNoiseHash::DTurbulence(CVec3Dfp32& _Out, fp32 _x, fp32 _y, fp32 _z, int _nOctaves) const
{
	MSCOPE(CNoiseHash::DTurbulence, VAV);
	DTurbulenceSum(m_pHash, _x, _y, _z, ClampOctaves(_nOctaves), _Out);
}

} // namespace vav
