#include "RuravevaWater.h"
#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_System.h"
#include <algorithm>
#include <cmath>

namespace vav
{

namespace
{
constexpr fp32 kGravity = 9.81f;
constexpr fp32 kInvGravity = 0.10193679f;
constexpr fp32 kInvSqrt2 = 0.70710677f;
// Heights handed out are divided by this fixed reference.
constexpr fp32 kHeightReference = 60.0f;

inline bool HasMMX()
{
	const MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	return (Info.m_CPUFeatures & Info.m_CPUFeaturesEnabled & MRTC_SystemInfo::CPU_FEATURE_MMX) != 0;
}

inline uint8 ClampByte(int _v)
{
	return uint8(_v < 0 ? 0 : (_v > 255 ? 255 : _v));
}

// +1 where row + column is even, -1 where odd: moves the zero frequency from the grid
// centre to the origin after the transform. Each row is scaled by a repeating pattern
// of its two signs over the real and imaginary floats, which vectorises.
void ScaleCheckerboard(Complex* _pGrid, uint32 _N, fp32 _Scale)
{
	for (uint32 i = 0; i < _N; i++)
	{
		fp32* pRow = &_pGrid[size_t(i) * _N][0];
		const fp32 s = (i & 1) ? -_Scale : _Scale;
		const fp32 lPattern[4] = {s, s, -s, -s};
		const uint32 nFloats = 2 * _N;
		for (uint32 f = 0; f < nFloats; f++)
			pRow[f] *= lPattern[f & 3];
	}
}

// The index offset that moves the zero frequency from the grid centre to the origin,
// row and column each by N / 2 (N a power of two): the inverse transform of the moved
// spectrum is the transform of the centred one times (-1)^(row + column), so update
// needs no sign pass after its transforms.
inline uint32 HalfShift(uint32 _N)
{
	return (_N / 2) * _N + _N / 2;
}

// Round to nearest, ties to even (what lrintf gives in the default rounding mode), of a
// value already limited to [-1, 256]: adding and taking away 1.5 x 2^23 leaves the
// integer part, without a library call.
inline int RoundSmall(fp32 _x)
{
	const fp32 m = 12582912.0f;
	return int((_x + m) - m);
}

inline fp32 ClampTexelRange(fp32 _x)
{
	return !(_x >= -1.0f) ? -1.0f : (_x > 256.0f ? 256.0f : _x);
}

typedef fp32 V4f __attribute__((vector_size(16)));
typedef int32 V4i __attribute__((vector_size(16)));
typedef fp64 V2d __attribute__((vector_size(16)));

// Sine and cosine of four values from the quadrant q (x = q pi / 2 + r) and the
// remainder r in [-pi/4, pi/4], through the minimax polynomials of single-precision
// sine and cosine (within about one unit in the last place of sinf and cosf there).
inline void SinCosOfRemainder(V4f _r, V4i _q, V4f& _Cos, V4f& _Sin)
{
	const V4f z = _r * _r;
	const V4f S = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * _r + _r;
	const V4f C = ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z -
				  0.5f * z + 1.0f;
	const V4i Swap = (_q & 1) != 0;
	const V4f s = Swap ? C : S, c = Swap ? S : C;
	_Sin = (_q & 2) != 0 ? -s : s;
	_Cos = ((_q + 1) & 2) != 0 ? -c : c;
}

// |x| below 65536: n = round(x 2 / pi) by adding and taking away 1.5 x 2^23, then
// r = x - n pi / 2 with Cody and Waite's three-part constant, whose first part times n
// is exact for these n (error about 1e-6 radian at the top of the range).
inline void SinCos4Small(V4f _x, V4f& _Cos, V4f& _Sin)
{
	const V4f Magic = {12582912.0f, 12582912.0f, 12582912.0f, 12582912.0f};
	const V4f n = (_x * 0.63661977f + Magic) - Magic;
	const V4f r = ((_x - n * 1.5703125f) - n * 4.837512969970703125e-4f) - n * 7.549789948768648e-8f;
	SinCosOfRemainder(r, __builtin_convertvector(n, V4i) & 3, _Cos, _Sin);
}

// |x| below 1e15: the same reduction in double precision.
inline void SinCos4Large(V4f _x, V4f& _Cos, V4f& _Sin)
{
	const V2d Lo = {fp64(_x[0]), fp64(_x[1])}, Hi = {fp64(_x[2]), fp64(_x[3])};
	const V2d TwoOverPi = {0.63661977236758134, 0.63661977236758134};
	const V2d PiOver2 = {1.5707963267948966, 1.5707963267948966};
	const V2d Magic = {6755399441055744.0, 6755399441055744.0};
	const V2d nLo = (Lo * TwoOverPi + Magic) - Magic, nHi = (Hi * TwoOverPi + Magic) - Magic;
	const V2d rLo = Lo - nLo * PiOver2, rHi = Hi - nHi * PiOver2;
	const V4f r = {fp32(rLo[0]), fp32(rLo[1]), fp32(rHi[0]), fp32(rHi[1])};
	const V4i q = {int32(int64(nLo[0]) & 3), int32(int64(nLo[1]) & 3), int32(int64(nHi[0]) & 3),
		int32(int64(nHi[1]) & 3)};
	SinCosOfRemainder(r, q, _Cos, _Sin);
}

// Cosines and sines of _pW[j] x _T for _n values, four at a time; the product is taken
// in single precision, as the scalar form would. Beyond 1e15 radians, or for a value
// that is not a number, the library's own reduction is used.
void SinCosOfProducts(const fp32* _pW, fp32 _T, int _n, fp32* _pCos, fp32* _pSin, fp32 _WMax)
{
	int j = 0;
	// Every product below 65536 in magnitude (rounding is monotonic, so |w t| is at most
	// the rounded |w|max |t|): one test for the whole row.
	if (_WMax * std::fabs(_T) < 65536.0f)
		for (; j + 4 <= _n; j += 4)
		{
			V4f w;
			__builtin_memcpy(&w, _pW + j, sizeof(w));
			V4f c, s;
			SinCos4Small(w * _T, c, s);
			__builtin_memcpy(_pCos + j, &c, sizeof(c));
			__builtin_memcpy(_pSin + j, &s, sizeof(s));
		}
	for (; j + 4 <= _n; j += 4)
	{
		V4f w;
		__builtin_memcpy(&w, _pW + j, sizeof(w));
		const V4f x = w * _T;
		const V4f ax = x < 0.0f ? -x : x;
		const fp32 Top = std::max(std::max(ax[0], ax[1]), std::max(ax[2], ax[3]));
		V4f c, s;
		if (Top < 65536.0f && ax[0] == ax[0] && ax[1] == ax[1] && ax[2] == ax[2] && ax[3] == ax[3])
			SinCos4Small(x, c, s);
		else if (Top < 1e15f && ax[0] == ax[0] && ax[1] == ax[1] && ax[2] == ax[2] && ax[3] == ax[3])
			SinCos4Large(x, c, s);
		else
		{
			for (int k = 0; k < 4; k++)
			{
				_pCos[j + k] = cosf(x[k]);
				_pSin[j + k] = sinf(x[k]);
			}
			continue;
		}
		__builtin_memcpy(_pCos + j, &c, sizeof(c));
		__builtin_memcpy(_pSin + j, &s, sizeof(s));
	}
	for (; j < _n; j++)
	{
		const fp32 w = _pW[j] * _T;
		_pCos[j] = cosf(w);
		_pSin[j] = sinf(w);
	}
}

// Each component of spectrum row _Row advanced to the time of the cosines and sines,
// a e^(iwt) + conj(b) e^(-iwt) with a at (row, column) and b at the mirrored index,
// handed to _Store with its wave vector; rows below N/2 also give the conjugate at the
// mirrored index (the heights are real).
template <class TStore>
inline void ForEachComponentOfRow(const CRuravevaWater& _W, int _Row, const fp32* _pCos, const fp32* _pSin,
	TStore&& _Store)
{
	const int N = int(_W.m_N), Half = N / 2;
	const int i = _Row, mi = i ? N - i : 0;
	const fp32* pKLen = &_W.m_lKLen[size_t(i) * N];
	const fp32* pDirX = &_W.m_lKDirX[size_t(i) * N];
	const fp32* pDirY = &_W.m_lKDirY[size_t(i) * N];
	const Complex* pA = _W.m_pH0 + size_t(i) * N;
	const Complex* pB = _W.m_pH0 + size_t(mi) * N;
	for (int j = 0; j < N; j++)
	{
		const int mj = j ? N - j : 0;
		const fp32 c = _pCos[j], s = _pSin[j];
		const Complex& a = pA[j];
		const Complex& b = pB[mj];
		fp32 h[2];
		h[0] = (a[0] * c - a[1] * s) + (b[0] * c - b[1] * s);
		h[1] = (a[0] * s + a[1] * c) - (b[0] * s + b[1] * c);
		const size_t e = size_t(i) * N + j;
		_Store(uint32(e), pDirX[j], pDirY[j], pKLen[j], h);
		if (i != Half)
		{
			const fp32 hc[2] = {h[0], -h[1]};
			_Store(uint32(mi * N + mj), -pDirX[j], -pDirY[j], pKLen[j], hc);
		}
	}
}

// Where the frame step writes, read once per row: the fields and the cuts, held in
// locals so the stores need not reload them.
struct CFieldsOut
{
	Complex* __restrict m_pLow;
	Complex* __restrict m_pHigh;
	Complex* __restrict m_pDx;
	Complex* __restrict m_pDz;
	fp32 m_LowCut, m_HighCut;
};

inline CFieldsOut FieldsOf(CRuravevaWater& _W, Complex* _pDx = nullptr, Complex* _pDz = nullptr)
{
	return CFieldsOut{_W.m_pLowFreq, _W.m_pHighFreq, _pDx, _pDz, _W.m_LowCut, _W.m_HighCut};
}

// A component into the low field when |k| is within the low cut and into the high
// field from the high cut on (both when the cuts overlap), zero elsewhere.
inline void StoreLowHigh(const CFieldsOut& _F, uint32 _Index, fp32 _KLen, const fp32 _H[2])
{
	Complex& Low = _F.m_pLow[_Index];
	Complex& High = _F.m_pHigh[_Index];
	const bool bLow = _KLen <= _F.m_LowCut, bHigh = _KLen >= _F.m_HighCut;
	Low[0] = bLow ? _H[0] : 0.0f;
	Low[1] = bLow ? _H[1] : 0.0f;
	High[0] = bHigh ? _H[0] : 0.0f;
	High[1] = bHigh ? _H[1] : 0.0f;
}

// The horizontal displacement spectra -i (k / |k|) h, from the wave direction
// (sx, sz) = k / |k|; 0 at k = 0.
inline void StoreDisplacement(const CFieldsOut& _F, uint32 _Index, fp32 _sx, fp32 _sz, fp32 _KLen, const fp32 _H[2])
{
	Complex& Dx = _F.m_pDx[_Index];
	Complex& Dz = _F.m_pDz[_Index];
	if (_KLen == 0.0f)
	{
		Dx[0] = Dx[1] = Dz[0] = Dz[1] = 0.0f;
		return;
	}
	Dx[0] = _H[1] * _sx;
	Dx[1] = -_H[0] * _sx;
	Dz[0] = _H[1] * _sz;
	Dz[1] = -_H[0] * _sz;
}

inline V4f Load4(const fp32* _p)
{
	V4f v;
	__builtin_memcpy(&v, _p, sizeof(v));
	return v;
}

inline void Store4(fp32* _p, V4f _v)
{
	__builtin_memcpy(_p, &_v, sizeof(_v));
}

inline V4f Reverse4(V4f _v)
{
	return __builtin_shufflevector(_v, _v, 3, 2, 1, 0);
}

// Four complex values from their real and imaginary parts, interleaved into _p.
inline void StoreComplex4(Complex* _p, V4f _Re, V4f _Im)
{
	Store4(&_p[0][0], __builtin_shufflevector(_Re, _Im, 0, 4, 1, 5));
	Store4(&_p[2][0], __builtin_shufflevector(_Re, _Im, 2, 6, 3, 7));
}

// Four values of one shifted output row from the advanced components in (re, im):
// the low and high fields by the cuts and, with bDisplace, the displacement spectra
// with the direction already scaled, as StoreLowHigh and StoreDisplacement do for one.
template <bool bDisplace>
inline void StoreOut4(const CRuravevaWater& _W, const CFieldsOut& _F, size_t _Out, V4f _Re, V4f _Im, fp32 _Scale)
{
	const V4f KLen = Load4(&_W.m_lOutKLen[_Out]);
	const V4f Zero = {0.0f, 0.0f, 0.0f, 0.0f};
	const V4i bLow = KLen <= _F.m_LowCut, bHigh = KLen >= _F.m_HighCut;
	StoreComplex4(_F.m_pLow + _Out, bLow ? _Re : Zero, bLow ? _Im : Zero);
	StoreComplex4(_F.m_pHigh + _Out, bHigh ? _Re : Zero, bHigh ? _Im : Zero);
	if constexpr (bDisplace)
	{
		const V4i bZero = KLen == 0.0f;
		const V4f sx = Load4(&_W.m_lOutDirX[_Out]) * _Scale, sz = Load4(&_W.m_lOutDirY[_Out]) * _Scale;
		const V4f NegRe = -_Re;
		StoreComplex4(_F.m_pDx + _Out, bZero ? Zero : _Im * sx, bZero ? Zero : NegRe * sx);
		StoreComplex4(_F.m_pDz + _Out, bZero ? Zero : _Im * sz, bZero ? Zero : NegRe * sz);
	}
}

// Spectrum row _Row (1..N/2, N at least 8) advanced and stored four components at a
// time, with the same arithmetic and the same places as ForEachComponentOfRow with
// the shifted stores: the advanced row is formed in its output column order
// (column j lands at j ^ N/2), then written to its output row and, below N/2,
// conjugated and reversed into the mirrored row.
template <bool bDisplace>
void StoreRowWide(CRuravevaWater& _W, int _Row, const fp32* _pCos, const fp32* _pSin, const CFieldsOut& _F,
	fp32 _Scale)
{
	const int N = int(_W.m_N), Half = N / 2, Mask = N - 1;
	const int i = _Row, mi = N - i;
	const Complex* pA = _W.m_pH0 + size_t(i) * N;
	const Complex* pB = _W.m_pH0 + size_t(mi & Mask) * N;
	// The mirrored columns of the first block, 0, N - 1, N - 2, N - 3, in the order of
	// the later blocks' loads (N - j - 3 ... N - j).
	const Complex lFirstB[4] = {{pB[N - 3][0], pB[N - 3][1]}, {pB[N - 2][0], pB[N - 2][1]},
		{pB[N - 1][0], pB[N - 1][1]}, {pB[0][0], pB[0][1]}};
	fp32* pHRe = _W.m_lRowHRe.data();
	fp32* pHIm = _W.m_lRowHIm.data();
	for (int j = 0; j < N; j += 4)
	{
		const V4f a01 = Load4(&pA[j][0]), a23 = Load4(&pA[j + 2][0]);
		const V4f a0 = __builtin_shufflevector(a01, a23, 0, 2, 4, 6);
		const V4f a1 = __builtin_shufflevector(a01, a23, 1, 3, 5, 7);
		// b at the mirrored columns N - j ... N - j - 3 (0 for column 0), reversed.
		const Complex* pBlock = j ? pB + (N - j - 3) : lFirstB;
		const V4f b01 = Load4(&pBlock[0][0]), b23 = Load4(&pBlock[2][0]);
		const V4f b0 = __builtin_shufflevector(b01, b23, 6, 4, 2, 0);
		const V4f b1 = __builtin_shufflevector(b01, b23, 7, 5, 3, 1);
		const V4f c = Load4(_pCos + j), s = Load4(_pSin + j);
		const V4f hRe = (a0 * c - a1 * s) + (b0 * c - b1 * s);
		const V4f hIm = (a0 * s + a1 * c) - (b0 * s + b1 * c);
		Store4(pHRe + (j ^ Half), hRe);
		Store4(pHIm + (j ^ Half), hIm);
	}
	pHRe[N] = pHRe[0];
	pHIm[N] = pHIm[0];
	const size_t Out = size_t(i ^ Half) * N;
	for (int c = 0; c < N; c += 4)
		StoreOut4<bDisplace>(_W, _F, Out + c, Load4(pHRe + c), Load4(pHIm + c), _Scale);
	if (i == Half)
		return;
	// The mirror of output column c is output column N - c of this row (0 for 0).
	const size_t OutMirror = size_t(mi ^ Half) * N;
	for (int c = 0; c < N; c += 4)
		StoreOut4<bDisplace>(_W, _F, OutMirror + c, Reverse4(Load4(pHRe + N - c - 3)),
			-Reverse4(Load4(pHIm + N - c - 3)), _Scale);
}
} // namespace

CRuravevaWater::CRuravevaWater(uint32 _Log2N, fp32 _A, const CVec3Dfp32& _Wind, fp32 _PatchLength)
	: m_pH0(nullptr), m_bAllDirections(1), m_bNewDeviatePair(1), m_pLowFreq(nullptr), m_pHighFreq(nullptr),
	  m_LowCut(0.5f), m_HighCut(0.5f), m_Wind(_Wind), m_PatchSize(0.0f), m_GridSpacing(0.0f),
	  m_dK(fp32(2.0 * M_PI) / _PatchLength), m_Log2N(_Log2N), m_N(1u << _Log2N), m_Fft(1u << _Log2N), m_A(_A),
	  m_SpareDeviate(0.0f)
{
	try
	{
		m_pH0 = AllocGrid(m_N);
		m_pLowFreq = AllocGrid(m_N);
		m_pHighFreq = AllocGrid(m_N);
		m_spNormalMap = new CImage;
		m_spNormalMap->Create(int(m_N), int(m_N), IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_LOCKABLE);
	}
	catch (...)
	{
		FreeGrid(m_pH0);
		FreeGrid(m_pLowFreq);
		FreeGrid(m_pHighFreq);
		throw;
	}
	const int N = int(m_N), Half = N / 2;
	m_lKLen.resize(size_t(Half + 1) * N);
	m_lOmega.resize(m_lKLen.size());
	m_lKDirX.resize(m_lKLen.size());
	m_lKDirY.resize(m_lKLen.size());
	m_lRowCos.resize(N);
	m_lRowSin.resize(N);
	for (int i = 0; i <= Half; i++)
		for (int j = 0; j < N; j++)
		{
			const fp32 kx = fp32(j - Half) * m_dK, ky = fp32(i - Half) * m_dK;
			const fp32 KLen = sqrtf(kx * kx + ky * ky);
			m_lKLen[size_t(i) * N + j] = KLen;
			m_lOmega[size_t(i) * N + j] = sqrtf(kGravity * KLen);
			m_lKDirX[size_t(i) * N + j] = (KLen != 0.0f) ? kx / KLen : 0.0f;
			m_lKDirY[size_t(i) * N + j] = (KLen != 0.0f) ? ky / KLen : 0.0f;
		}
	m_lOutKLen.resize(size_t(N) * N);
	m_lOutDirX.resize(m_lOutKLen.size());
	m_lOutDirY.resize(m_lOutKLen.size());
	const uint32 Shift = HalfShift(m_N);
	for (int i = 0; i <= Half; i++)
		for (int j = 0; j < N; j++)
		{
			const size_t e = size_t(i) * N + j;
			const uint32 Out = uint32(e) ^ Shift;
			m_lOutKLen[Out] = m_lKLen[e];
			m_lOutDirX[Out] = m_lKDirX[e];
			m_lOutDirY[Out] = m_lKDirY[e];
			if (i != Half)
			{
				const uint32 OutMirror = (uint32(i ? N - i : 0) * N + uint32(j ? N - j : 0)) ^ Shift;
				m_lOutKLen[OutMirror] = m_lKLen[e];
				m_lOutDirX[OutMirror] = -m_lKDirX[e];
				m_lOutDirY[OutMirror] = -m_lKDirY[e];
			}
		}
	m_lRowOmegaMax.assign(size_t(Half + 1), 0.0f);
	for (int i = 0; i <= Half; i++)
		for (int j = 0; j < N; j++)
			m_lRowOmegaMax[i] = std::max(m_lRowOmegaMax[i], m_lOmega[size_t(i) * N + j]);
	m_lRowHRe.resize(N + 1);
	m_lRowHIm.resize(N + 1);
	computeInitialSpectrum();
}

CRuravevaWater::~CRuravevaWater()
{
	FreeGrid(m_pH0);
	FreeGrid(m_pLowFreq);
	FreeGrid(m_pHighFreq);
}

fp32 CRuravevaWater::gaussian()
{
	if (!m_bNewDeviatePair)
	{
		m_bNewDeviatePair = 1;
		return m_SpareDeviate;
	}
	m_bNewDeviatePair = 0;
	fp32 x1, x2, w;
	do
	{
		x1 = 2.0f * fp32(MRTC_Rand()) / 32767.0f - 1.0f;
		x2 = 2.0f * fp32(MRTC_Rand()) / 32767.0f - 1.0f;
		w = x1 * x1 + x2 * x2;
	} while (w >= 1.0f || w == 0.0f);
	// w = 0 (both at the centre) would give 0 x infinity; it is drawn again.
	const fp32 s = sqrtf(-2.0f * logf(w) / w);
	m_SpareDeviate = x2 * s;
	return x1 * s;
}

fp32 CRuravevaWater::compute(const CVec3Dfp32& _K) const
{
	const fp32 K2 = _K.k[0] * _K.k[0] + _K.k[1] * _K.k[1] + _K.k[2] * _K.k[2];
	if (K2 == 0.0f)
		return 0.0f;
	const fp32 V2 = m_Wind.LengthSqr();
	// Without wind there are no waves (the formula would be 0 x 0 / 0).
	if (V2 == 0.0f)
		return 0.0f;
	const fp32 L = V2 * kInvGravity;
	const fp32 d = _K.k[0] * m_Wind.k[0] + _K.k[1] * m_Wind.k[1];
	if (!m_bAllDirections && d <= 0.0f)
		return 0.0f;
	return m_A * expf(-1.0f / (K2 * L * L)) / (K2 * K2) * (d * d) / (K2 * V2);
}

void CRuravevaWater::computeInitialSpectrum()
{
	const int N = int(m_N), Half = N / 2;
	for (int i = 0; i < N; i++)
		for (int j = 0; j < N; j++)
		{
			const fp32 g1 = gaussian();
			const fp32 g2 = gaussian();
			const CVec3Dfp32 K(fp32(j - Half) * m_dK, fp32(i - Half) * m_dK, 0.0f);
			const fp32 Amp = kInvSqrt2 * sqrtf(compute(K));
			Complex& h = m_pH0[i * N + j];
			h[0] = g2 * Amp;
			h[1] = g1 * Amp;
		}
}

void CRuravevaWater::update(fp32 _Time)
{
	MSCOPESHORT(CRuravevaWater::update);
	const int N = int(m_N), Half = N / 2;
	m_GridSpacing = m_PatchSize / fp32(N);
	for (int i = 0; i <= Half; i++)
	{
		SinCosOfProducts(&m_lOmega[size_t(i) * N], _Time, N, m_lRowCos.data(), m_lRowSin.data(), m_lRowOmegaMax[i]);
		storeRow(i, m_lRowCos.data(), m_lRowSin.data());
	}
	transformStoredRows();
	calculateHighFreqNormalMap();
}

void CRuravevaWater::storeRow(int _Row, const fp32* _pCos, const fp32* _pSin)
{
	const uint32 Shift = HalfShift(m_N);
	const CFieldsOut F = FieldsOf(*this);
	// Row 0 is its own mirror, so its stores overwrite each other in order: it keeps
	// the plain loop, as do grids too small for blocks of four within a half row.
	if (_Row > 0 && m_N >= 8)
	{
		StoreRowWide<false>(*this, _Row, _pCos, _pSin, F, 0.0f);
		return;
	}
	ForEachComponentOfRow(*this, _Row, _pCos, _pSin,
		[&F, Shift](uint32 _Index, fp32, fp32, fp32 _KLen, const fp32 _H[2]) { StoreLowHigh(F, _Index ^ Shift, _KLen, _H); });
}

void CRuravevaWater::transformStoredRows()
{
	m_Fft.calculate(m_pLowFreq);
	m_Fft.calculate(m_pHighFreq);
}

void CRuravevaWater::store(uint32 _Index, const CVec3Dfp32&, fp32 _KLen, const fp32 _H[2])
{
	StoreLowHigh(FieldsOf(*this), _Index, _KLen, _H);
}

void CRuravevaWater::transformToTime()
{
	m_Fft.calculate(m_pLowFreq);
	m_Fft.calculate(m_pHighFreq);
	ScaleCheckerboard(m_pLowFreq, m_N, 1.0f);
	ScaleCheckerboard(m_pHighFreq, m_N, 1.0f);
}

void CRuravevaWater::calculateHighFreqNormalMap()
{
	MSCOPESHORT(CRuravevaWater::calculateHighFreqNormalMap);
	CImage& Image = *m_spNormalMap;
	uint8* pRow = static_cast<uint8*>(Image.Lock());
	if (!pRow)
		return;
	const int Pitch = Image.GetModulo();
	const uint32 N = m_N, Mask = N - 1;
	const bool bMMX = HasMMX();
	const uint8 z = bMMX ? 254 : 255;
	constexpr fp32 Scale = 0.0625f;
	for (uint32 r = 0; r < N; r++, pRow += Pitch)
	{
		const Complex* pHigh = m_pHighFreq + size_t(r) * N;
		const Complex* pNext = m_pHighFreq + size_t((r + 1) & Mask) * N;
		uint32 c = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
		// Four texels at a time while the right neighbours stay in the row; the real
		// parts are picked out of the interleaved values, and the bytes B, G, R, A of a
		// texel are one little-endian word x | y << 8 | z << 16.
		// The scale and the half are powers of two, so (H1 Scale - H Scale) 0.5 is
		// (H1 - H) Scale 0.5 exactly, and limiting to [0, 255] before the conversion
		// gives the bytes that limiting to [-1, 256] before it and to [0, 255] after
		// it gives (NaN ends at 0 both ways).
		const auto Reals = [](const Complex* _p) {
			V4f a, b;
			__builtin_memcpy(&a, &_p[0][0], sizeof(a));
			__builtin_memcpy(&b, &_p[2][0], sizeof(b));
			return __builtin_shufflevector(a, b, 0, 2, 4, 6);
		};
		constexpr fp32 HalfScale = Scale * 0.5f;
		for (; c + 4 < N; c += 4)
		{
			const V4f H = Reals(pHigh + c), H1 = Reals(pHigh + c + 1), Hn = Reals(pNext + c);
			V4f bx = ((H1 - H) * HalfScale + 1.0f) * 127.0f, by = ((Hn - H) * HalfScale + 1.0f) * 127.0f;
			bx = bx >= 0.0f ? bx : 0.0f;
			by = by >= 0.0f ? by : 0.0f;
			bx = bx > 255.0f ? 255.0f : bx;
			by = by > 255.0f ? 255.0f : by;
			if (bMMX)
			{
				const fp32 m = 12582912.0f;
				bx = (bx + m) - m;
				by = (by + m) - m;
			}
			const V4i ix = __builtin_convertvector(bx, V4i), iy = __builtin_convertvector(by, V4i);
			const V4i Texels = ix | (iy << 8) | int32(uint32(z) << 16);
			__builtin_memcpy(pRow + c * 4, &Texels, sizeof(Texels));
		}
#endif
		for (; c < N; c++)
		{
			const fp32 H = pHigh[c][0] * Scale;
			const fp32 nx = (pHigh[(c + 1) & Mask][0] * Scale - H) * 0.5f + 1.0f;
			const fp32 ny = (pNext[c][0] * Scale - H) * 0.5f + 1.0f;
			uint8* pTexel = pRow + c * 4;
			// Limited before the conversion: a spike in the field gives the end byte,
			// never an out-of-range conversion. NaN ends at -1 and so at byte 0.
			const fp32 bx = ClampTexelRange(nx * 127.0f), by = ClampTexelRange(ny * 127.0f);
			pTexel[0] = ClampByte(bMMX ? RoundSmall(bx) : int(bx));
			pTexel[1] = ClampByte(bMMX ? RoundSmall(by) : int(by));
			pTexel[2] = z;
			pTexel[3] = 0;
		}
	}
	Image.Unlock();
}

fp32 CRuravevaWater::blend(const Complex* _pGrid, fp32 _A, fp32 _B) const
{
	const int N = int(m_N);
	const fp32 fa0 = floorf(_A), fb0 = floorf(_B);
	const fp32 fa = _A - fa0, fb = _B - fb0;
	int ia = int(fa0) % N, ib = int(fb0) % N;
	if (ia < 0)
		ia += N;
	if (ib < 0)
		ib += N;
	const int ia1 = (ia + 1) % N, ib1 = (ib + 1) % N;
	const fp32 r00 = _pGrid[ib * N + ia][0], r01 = _pGrid[ib * N + ia1][0];
	const fp32 r10 = _pGrid[ib1 * N + ia][0], r11 = _pGrid[ib1 * N + ia1][0];
	return (r00 * (2.0f - fa - fb) + r01 * (1.0f + fa - fb) + r10 * (1.0f - fa + fb) + r11 * (fa + fb)) * 0.25f;
}

CChoppy::CChoppy(fp32 _Lambda, uint32 _Log2N, fp32 _A, const CVec3Dfp32& _Wind, fp32 _PatchLength)
	: CRuravevaWater(_Log2N, _A, _Wind, _PatchLength), m_pDx(nullptr), m_pDz(nullptr), m_Lambda(_Lambda),
	  m_HeightScale(0.0f)
{
	m_pDx = AllocGrid(m_N);
	try
	{
		m_pDz = AllocGrid(m_N);
	}
	catch (...)
	{
		FreeGrid(m_pDx);
		throw;
	}
}

CChoppy::~CChoppy()
{
	FreeGrid(m_pDx);
	FreeGrid(m_pDz);
}

void CChoppy::store(uint32 _Index, const CVec3Dfp32& _K, fp32 _KLen, const fp32 _H[2])
{
	const CFieldsOut F = FieldsOf(*this, m_pDx, m_pDz);
	StoreLowHigh(F, _Index, _KLen, _H);
	if (m_Lambda != 0.0f && _KLen != 0.0f)
		StoreDisplacement(F, _Index, _K.k[0] / _KLen, _K.k[1] / _KLen, _KLen, _H);
	else if (m_Lambda != 0.0f)
		StoreDisplacement(F, _Index, 0.0f, 0.0f, _KLen, _H);
}

void CChoppy::storeRow(int _Row, const fp32* _pCos, const fp32* _pSin)
{
	if (m_Lambda == 0.0f)
	{
		CRuravevaWater::storeRow(_Row, _pCos, _pSin);
		return;
	}
	const uint32 Shift = HalfShift(m_N);
	const CFieldsOut F = FieldsOf(*this, m_pDx, m_pDz);
	if (m_Lambda < 0.0f)
	{
		// The displacement is stored where store puts it and never transformed.
		ForEachComponentOfRow(*this, _Row, _pCos, _pSin,
			[&F, Shift](uint32 _Index, fp32 _sx, fp32 _sz, fp32 _KLen, const fp32 _H[2]) {
				StoreLowHigh(F, _Index ^ Shift, _KLen, _H);
				StoreDisplacement(F, _Index, _sx, _sz, _KLen, _H);
			});
		return;
	}
	// The -lambda scale of the transformed displacement, applied before the (linear)
	// transform.
	const fp32 Scale = -m_Lambda;
	if (_Row > 0 && m_N >= 8)
	{
		StoreRowWide<true>(*this, _Row, _pCos, _pSin, F, Scale);
		return;
	}
	ForEachComponentOfRow(*this, _Row, _pCos, _pSin,
		[&F, Shift, Scale](uint32 _Index, fp32 _sx, fp32 _sz, fp32 _KLen, const fp32 _H[2]) {
			StoreLowHigh(F, _Index ^ Shift, _KLen, _H);
			StoreDisplacement(F, _Index ^ Shift, _sx * Scale, _sz * Scale, _KLen, _H);
		});
}

void CChoppy::transformStoredRows()
{
	CRuravevaWater::transformStoredRows();
	if (m_Lambda > 0.0f)
	{
		m_Fft.calculate(m_pDx);
		m_Fft.calculate(m_pDz);
	}
}

void CChoppy::transformToTime()
{
	CRuravevaWater::transformToTime();
	if (m_Lambda > 0.0f)
	{
		m_Fft.calculate(m_pDx);
		m_Fft.calculate(m_pDz);
		ScaleCheckerboard(m_pDx, m_N, -m_Lambda);
		ScaleCheckerboard(m_pDz, m_N, -m_Lambda);
	}
}

fp32 CChoppy::height(fp32 _A, fp32 _B) const
{
	if (m_HeightScale == 0.0f)
		return 0.0f;
	return m_HeightScale * blend(m_pLowFreq, _A, _B) / kHeightReference;
}

CVec3Dfp32 CChoppy::position(fp32 _U, fp32 _V) const
{
	const fp32 N = fp32(m_N);
	const fp32 a = N * _U, b = N * _V;
	fp32 x = a - N * 0.5f;
	const fp32 y = b - N * 0.5f;
	const fp32 z = height(a, b);
	if (m_Lambda > 0.0f)
		x += blend(m_pDx, a, b) - blend(m_pDz, a, b);
	return CVec3Dfp32(x, y, z) * m_GridSpacing;
}

CVec3Dfp32 CChoppy::normal(fp32 _U, fp32 _V) const
{
	const fp32 N = fp32(m_N);
	const fp32 a = N * _U, b = N * _V;
	const fp32 h00 = height(a, b), h10 = height(a + 1.0f, b);
	const fp32 h01 = height(a, b + 1.0f), h11 = height(a + 1.0f, b + 1.0f);
	const fp32 sx = ((h11 - h01) + (h10 - h00)) * 0.5f;
	const fp32 sy = ((h11 - h10) + (h01 - h00)) * 0.5f;
	CVec3Dfp32 n(-sx, -sy, 1.0f);
	return n * (1.0f / n.Length());
}

} // namespace vav
