#include "RuravevaWater.h"
#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_System.h"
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
// centre to the origin after the transform.
void ScaleCheckerboard(Complex* _pGrid, uint32 _N, fp32 _Scale)
{
	for (uint32 i = 0; i < _N; i++)
	{
		Complex* pRow = _pGrid + size_t(i) * _N;
		for (uint32 j = 0; j < _N; j++)
		{
			const fp32 s = ((i + j) & 1) ? -_Scale : _Scale;
			pRow[j][0] *= s;
			pRow[j][1] *= s;
		}
	}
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
		const int mi = (N - i) % N;
		for (int j = 0; j < N; j++)
		{
			const int mj = (N - j) % N;
			const CVec3Dfp32 K(fp32(j - Half) * m_dK, fp32(i - Half) * m_dK, 0.0f);
			const fp32 KLen = sqrtf(K.k[0] * K.k[0] + K.k[1] * K.k[1]);
			const fp32 w = sqrtf(kGravity * KLen) * _Time;
			const fp32 c = cosf(w), s = sinf(w);
			const Complex& a = m_pH0[i * N + j];
			const Complex& b = m_pH0[mi * N + mj];
			// a e^(iw) + conj(b) e^(-iw)
			fp32 h[2];
			h[0] = (a[0] * c - a[1] * s) + (b[0] * c - b[1] * s);
			h[1] = (a[0] * s + a[1] * c) - (b[0] * s + b[1] * c);
			store(uint32(i * N + j), K, KLen, h);
			if (i != Half)
			{
				const fp32 hc[2] = {h[0], -h[1]};
				store(uint32(mi * N + mj), -K, KLen, hc);
			}
		}
	}
	transformToTime();
	calculateHighFreqNormalMap();
}

void CRuravevaWater::store(uint32 _Index, const CVec3Dfp32&, fp32 _KLen, const fp32 _H[2])
{
	Complex& Low = m_pLowFreq[_Index];
	Complex& High = m_pHighFreq[_Index];
	const bool bLow = _KLen <= m_LowCut, bHigh = _KLen >= m_HighCut;
	Low[0] = bLow ? _H[0] : 0.0f;
	Low[1] = bLow ? _H[1] : 0.0f;
	High[0] = bHigh ? _H[0] : 0.0f;
	High[1] = bHigh ? _H[1] : 0.0f;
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
	constexpr fp32 Scale = 0.0625f;
	for (uint32 r = 0; r < N; r++, pRow += Pitch)
	{
		const Complex* pHigh = m_pHighFreq + size_t(r) * N;
		const Complex* pNext = m_pHighFreq + size_t((r + 1) & Mask) * N;
		for (uint32 c = 0; c < N; c++)
		{
			const fp32 H = pHigh[c][0] * Scale;
			const fp32 nx = (pHigh[(c + 1) & Mask][0] * Scale - H) * 0.5f + 1.0f;
			const fp32 ny = (pNext[c][0] * Scale - H) * 0.5f + 1.0f;
			uint8* pTexel = pRow + c * 4;
			if (bMMX)
			{
				pTexel[0] = ClampByte(int(lrintf(nx * 127.0f)));
				pTexel[1] = ClampByte(int(lrintf(ny * 127.0f)));
				pTexel[2] = 254;
			}
			else
			{
				pTexel[0] = ClampByte(int(nx * 127.0f));
				pTexel[1] = ClampByte(int(ny * 127.0f));
				pTexel[2] = 255;
			}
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
	CRuravevaWater::store(_Index, _K, _KLen, _H);
	if (m_Lambda == 0.0f)
		return;
	Complex& Dx = m_pDx[_Index];
	Complex& Dz = m_pDz[_Index];
	if (_KLen == 0.0f)
	{
		Dx[0] = Dx[1] = Dz[0] = Dz[1] = 0.0f;
		return;
	}
	// -i (k / |k|) h
	const fp32 sx = _K.k[0] / _KLen, sz = _K.k[1] / _KLen;
	Dx[0] = _H[1] * sx;
	Dx[1] = -_H[0] * sx;
	Dz[0] = _H[1] * sz;
	Dz[1] = -_H[0] * sz;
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
