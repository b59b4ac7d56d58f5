// The ocean simulation: the FFT wrapper against a direct DFT, the spectrum and its
// split into fields, the choppy displacement, the normal map's bytes and the sampling.
#include "Fft2D.h"
#include "RuravevaWater.h"
#include "MMisc.h"
#include "MRTC_System.h"
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <vector>

using namespace vav;

namespace
{
typedef std::complex<double> cd;

// Backward, unnormalised: out[a][b] = sum in[r][c] e^(+2 pi i (a r + b c) / N).
std::vector<cd> DirectInverseDft(const std::vector<cd>& _In, int _N)
{
	std::vector<cd> Out(_In.size());
	for (int a = 0; a < _N; a++)
		for (int b = 0; b < _N; b++)
		{
			cd Sum = 0;
			for (int r = 0; r < _N; r++)
				for (int c = 0; c < _N; c++)
					Sum += _In[r * _N + c] * std::polar(1.0, 2.0 * M_PI * double(a * r + b * c) / _N);
			Out[a * _N + b] = Sum;
		}
	return Out;
}

// The polar method of the water's deviates, written again over the same generator.
void PolarPair(double& _x1s, double& _x2s)
{
	double x1, x2, w;
	do
	{
		x1 = 2.0 * MRTC_Rand() / 32767.0 - 1.0;
		x2 = 2.0 * MRTC_Rand() / 32767.0 - 1.0;
		w = x1 * x1 + x2 * x2;
	} while (w >= 1.0 || w == 0.0);
	const double s = std::sqrt(-2.0 * std::log(w) / w);
	_x1s = x1 * s;
	_x2s = x2 * s;
}

// The spectrum as the formula reads: A exp(-1 / (k^2 L^2)) / k^4 (k.w)^2 / (k^2 V^2).
double Spectrum(double _A, double _kx, double _ky, double _wx, double _wy, double _wz)
{
	const double k2 = _kx * _kx + _ky * _ky;
	if (k2 == 0)
		return 0;
	const double V2 = _wx * _wx + _wy * _wy + _wz * _wz;
	const double L = V2 / 9.81;
	const double d = _kx * _wx + _ky * _wy;
	return _A * std::exp(-1.0 / (k2 * L * L)) / (k2 * k2) * d * d / (k2 * V2);
}

struct FeatureOverride
{
	uint32 m_Saved;
	explicit FeatureOverride(bool _bMMX) : m_Saved(MRTC_GetSystemInfo().m_CPUFeatures)
	{
		uint32& F = MRTC_GetSystemInfo().m_CPUFeatures;
		F = _bMMX ? (F | MRTC_SystemInfo::CPU_FEATURE_MMX) : (F & ~uint32(MRTC_SystemInfo::CPU_FEATURE_MMX));
	}
	~FeatureOverride() { MRTC_GetSystemInfo().m_CPUFeatures = m_Saved; }
};

const CVec3Dfp32 kWind(12.0f, 5.0f, 0.0f);
} // namespace

TEST(Fft2D, OnePlanServesFourArraysAsTheDirectBackwardDft)
{
	for (int N : {8, 16})
	{
		Fft2D Fft{uint32(N)};
		Complex* lpGrid[4];
		std::vector<std::vector<cd>> lExpected;
		MRTC_SRand(uint32(N));
		for (auto& pGrid : lpGrid)
		{
			pGrid = AllocGrid(uint32(N));
			std::vector<cd> In(size_t(N) * N);
			for (int e = 0; e < N * N; e++)
			{
				pGrid[e][0] = fp32(MRTC_Rand() % 200 - 100) / 50.0f;
				pGrid[e][1] = fp32(MRTC_Rand() % 200 - 100) / 50.0f;
				In[e] = cd(pGrid[e][0], pGrid[e][1]);
			}
			lExpected.push_back(DirectInverseDft(In, N));
		}
		for (auto& pGrid : lpGrid)
			Fft.calculate(pGrid);
		for (int g = 0; g < 4; g++)
		{
			for (int e = 0; e < N * N; e++)
			{
				EXPECT_NEAR(lpGrid[g][e][0], lExpected[g][e].real(), 1e-3) << "N " << N << " grid " << g << " at " << e;
				EXPECT_NEAR(lpGrid[g][e][1], lExpected[g][e].imag(), 1e-3) << "N " << N << " grid " << g << " at " << e;
			}
			FreeGrid(lpGrid[g]);
		}
	}
}

TEST(RuravevaWater, DeviatesComeInPairsFromThePolarMethod)
{
	CRuravevaWater Water(3, 1.0f, kWind, 100.0f);
	MRTC_SRand(77);
	const fp32 a = Water.gaussian(), b = Water.gaussian(), c = Water.gaussian();
	MRTC_SRand(77);
	double x1, x2, y1, y2;
	PolarPair(x1, x2);
	PolarPair(y1, y2);
	EXPECT_NEAR(a, x1, 1e-5);
	EXPECT_NEAR(b, x2, 1e-5);
	EXPECT_NEAR(c, y1, 1e-5);
}

TEST(RuravevaWater, InitialSpectrumFollowsTheFormulaAndIsZeroAtTheCentre)
{
	const int N = 8;
	MRTC_SRand(5);
	CRuravevaWater Water(3, 2.0f, kWind, 50.0f);
	MRTC_SRand(5);
	const double dk = 2.0 * M_PI / 50.0;
	for (int i = 0; i < N; i++)
		for (int j = 0; j < N; j++)
		{
			double g1, g2;
			PolarPair(g1, g2);
			const double Amp = 0.70710677 * std::sqrt(Spectrum(2.0, (j - N / 2) * dk, (i - N / 2) * dk, 12, 5, 0));
			const double Tol = 1e-4 * (1.0 + std::abs(Amp * 4));
			EXPECT_NEAR(Water.m_pH0[i * N + j][0], g2 * Amp, Tol) << i << "," << j;
			EXPECT_NEAR(Water.m_pH0[i * N + j][1], g1 * Amp, Tol) << i << "," << j;
		}
	EXPECT_EQ(Water.m_pH0[(N / 2) * N + N / 2][0], 0.0f);
	EXPECT_EQ(Water.m_pH0[(N / 2) * N + N / 2][1], 0.0f);
	EXPECT_EQ(Water.compute(CVec3Dfp32(0, 0, 0)), 0.0f);
}

TEST(RuravevaWater, AgainstTheWindIsDroppedWithoutAllDirections)
{
	const int N = 16;
	CRuravevaWater Water(4, 1.0f, kWind, 40.0f);
	Water.m_bAllDirections = 0;
	Water.computeInitialSpectrum();
	int Kept = 0;
	for (int i = 0; i < N; i++)
		for (int j = 0; j < N; j++)
		{
			const fp32 d = fp32(j - N / 2) * 12.0f + fp32(i - N / 2) * 5.0f;
			const Complex& h = Water.m_pH0[i * N + j];
			if (d <= 0)
			{
				EXPECT_EQ(h[0], 0.0f) << i << "," << j;
				EXPECT_EQ(h[1], 0.0f) << i << "," << j;
			}
			else
				Kept += (h[0] != 0.0f || h[1] != 0.0f);
		}
	EXPECT_GT(Kept, N * N / 4);
}

TEST(RuravevaWater, NoWindGivesAFlatFiniteSea)
{
	CChoppy Water(1.0f, 3, 1.0f, CVec3Dfp32(0, 0, 0), 40.0f);
	Water.m_PatchSize = 40.0f;
	Water.m_HeightScale = 1.0f;
	Water.update(1.5f);
	for (int e = 0; e < 64; e++)
	{
		EXPECT_EQ(Water.m_pH0[e][0], 0.0f);
		EXPECT_EQ(Water.m_pLowFreq[e][0], 0.0f);
	}
	const CVec3Dfp32 n = Water.normal(0.3f, 0.6f);
	EXPECT_FLOAT_EQ(n.k[2], 1.0f);
	const uint8* pTexel = static_cast<const uint8*>(Water.GetNormalMap()->Lock());
	EXPECT_EQ(pTexel[0], 127);
	Water.GetNormalMap()->Unlock();
}

TEST(RuravevaWater, CutsSplitComponentsBetweenTheFields)
{
	CRuravevaWater Water(3, 1.0f, kWind, 40.0f);
	Water.m_LowCut = 0.75f;
	Water.m_HighCut = 0.0f;
	struct Case
	{
		fp32 m_KLen;
		bool m_bLow;
	} lCases[] = {{0.0f, true}, {0.5f, true}, {0.75f, true}, {0.76f, false}, {3.0f, false}};
	const fp32 h[2] = {1.5f, -2.5f};
	for (const Case& C : lCases)
	{
		Water.store(9, CVec3Dfp32(C.m_KLen, 0, 0), C.m_KLen, h);
		EXPECT_EQ(Water.m_pHighFreq[9][0], 1.5f) << C.m_KLen;
		EXPECT_EQ(Water.m_pHighFreq[9][1], -2.5f) << C.m_KLen;
		EXPECT_EQ(Water.m_pLowFreq[9][0], C.m_bLow ? 1.5f : 0.0f) << C.m_KLen;
		EXPECT_EQ(Water.m_pLowFreq[9][1], C.m_bLow ? -2.5f : 0.0f) << C.m_KLen;
	}
	// Equal cuts: a component exactly at the cut goes to both.
	Water.m_LowCut = Water.m_HighCut = 0.5f;
	Water.store(3, CVec3Dfp32(0.5f, 0, 0), 0.5f, h);
	EXPECT_EQ(Water.m_pLowFreq[3][0], 1.5f);
	EXPECT_EQ(Water.m_pHighFreq[3][0], 1.5f);
}

TEST(RuravevaWater, OneComponentTravelsByTheDispersionRelation)
{
	const int N = 8;
	CRuravevaWater Water(3, 1.0f, kWind, 40.0f);
	Water.m_PatchSize = 40.0f;
	Water.m_LowCut = 100.0f;
	Water.m_HighCut = 0.0f;
	for (int e = 0; e < N * N; e++)
		Water.m_pH0[e][0] = Water.m_pH0[e][1] = 0.0f;
	// k = (2 dk, 1 dk): row N/2 + 1, column N/2 + 2.
	const int Row = N / 2 + 1, Col = N / 2 + 2;
	const cd a(0.7, -0.3);
	Water.m_pH0[Row * N + Col][0] = fp32(a.real());
	Water.m_pH0[Row * N + Col][1] = fp32(a.imag());
	const double dk = 2.0 * M_PI / 40.0, t = 2.25;
	const double w = std::sqrt(9.81 * dk * std::sqrt(5.0)) * t;
	Water.update(fp32(t));
	EXPECT_FLOAT_EQ(Water.m_GridSpacing, 5.0f);
	for (int r = 0; r < N; r++)
		for (int c = 0; c < N; c++)
		{
			const cd Wave = a * std::polar(1.0, w) * std::polar(1.0, 2.0 * M_PI * (1.0 * r + 2.0 * c) / N);
			EXPECT_NEAR(Water.m_pLowFreq[r * N + c][0], 2.0 * Wave.real(), 1e-4) << r << "," << c;
			EXPECT_NEAR(Water.m_pLowFreq[r * N + c][1], 0.0, 1e-4) << r << "," << c;
			EXPECT_NEAR(Water.m_pHighFreq[r * N + c][0], 2.0 * Wave.real(), 1e-4) << r << "," << c;
		}
}

TEST(RuravevaWater, PhasesHoldAtLongTimes)
{
	// The phase w t of one component at times whose products take each range of the
	// sine and cosine: below 65536 radians, up to 1e15, beyond, and not a number. The
	// phase is the single-precision product, as the frame step takes it.
	const int N = 8;
	const int Row = N / 2 + 1, Col = N / 2 + 2;
	const cd a(0.7, -0.3);
	for (const double t : {2.25, 30000.0, 4.0e9, 1.0e16})
	{
		CRuravevaWater Water(3, 1.0f, kWind, 40.0f);
		Water.m_PatchSize = 40.0f;
		Water.m_LowCut = 100.0f;
		Water.m_HighCut = 0.0f;
		for (int e = 0; e < N * N; e++)
			Water.m_pH0[e][0] = Water.m_pH0[e][1] = 0.0f;
		Water.m_pH0[Row * N + Col][0] = fp32(a.real());
		Water.m_pH0[Row * N + Col][1] = fp32(a.imag());
		// The component's frequency as the water holds it (rows N/2 + 1 and up are the
		// mirrors of rows below N/2: the same |k|).
		const fp32 Omega = Water.m_lOmega[(N - Row) * N + (N - Col)];
		EXPECT_NEAR(Omega, std::sqrt(9.81 * std::sqrt(5.0) * 2.0 * M_PI / 40.0), 1e-5);
		const double w = double(Omega * fp32(t));
		Water.update(fp32(t));
		for (int r = 0; r < N; r++)
			for (int c = 0; c < N; c++)
			{
				const cd Wave = a * std::polar(1.0, w) * std::polar(1.0, 2.0 * M_PI * (1.0 * r + 2.0 * c) / N);
				ASSERT_NEAR(Water.m_pLowFreq[r * N + c][0], 2.0 * Wave.real(), 2e-4) << t << ": " << r << "," << c;
			}
	}
	CRuravevaWater Water(3, 1.0f, kWind, 40.0f);
	Water.update(std::nanf(""));
	EXPECT_TRUE(std::isnan(Water.m_pLowFreq[0][0]) || Water.m_pLowFreq[0][0] == 0.0f);
}

TEST(Choppy, LambdaZeroAndNegativeSkipTheDisplacement)
{
	const int N = 8;
	MRTC_SRand(9);
	CChoppy Zero(0.0f, 3, 1.0f, kWind, 40.0f);
	MRTC_SRand(9);
	CChoppy Negative(-1.0f, 3, 1.0f, kWind, 40.0f);
	for (CChoppy* p : {&Zero, &Negative})
	{
		p->m_PatchSize = 40.0f;
		p->m_HeightScale = 30.0f;
		for (int e = 0; e < N * N; e++)
			p->m_pDx[e][0] = p->m_pDx[e][1] = p->m_pDz[e][0] = p->m_pDz[e][1] = 7.0f;
		p->update(0.5f);
	}
	for (int e = 0; e < N * N; e++)
		ASSERT_EQ(Zero.m_pDx[e][0], 7.0f);
	// Negative: the spectrum is stored but never transformed. Row N/2 holds no mirror
	// writes, so its elements are -i (kx / |k|) h of their own component.
	const int Row = N / 2, Col = N / 2 + 1;
	const Complex& h0 = Negative.m_pH0[Row * N + Col];
	const Complex& hm = Negative.m_pH0[(N - Row) % N * N + (N - Col) % N];
	const double w = std::sqrt(9.81 * (2.0 * M_PI / 40.0)) * 0.5;
	const cd h = cd(h0[0], h0[1]) * std::polar(1.0, w) + std::conj(cd(hm[0], hm[1])) * std::polar(1.0, -w);
	const cd Dx = cd(0, -1) * h;
	EXPECT_NEAR(Negative.m_pDx[Row * N + Col][0], Dx.real(), 1e-5);
	EXPECT_NEAR(Negative.m_pDx[Row * N + Col][1], Dx.imag(), 1e-5);
	EXPECT_NEAR(Negative.m_pDz[Row * N + Col][0], 0.0, 1e-6);
	// The centre component has |k| = 0.
	EXPECT_EQ(Negative.m_pDx[(N / 2) * N + N / 2][0], 0.0f);
	EXPECT_EQ(Negative.m_pDz[(N / 2) * N + N / 2][1], 0.0f);
	for (fp32 u : {0.0f, 0.3f, 0.71f})
	{
		const CVec3Dfp32 a = Zero.position(u, 0.4f), b = Negative.position(u, 0.4f);
		EXPECT_FLOAT_EQ(a.k[0], b.k[0]);
		EXPECT_FLOAT_EQ(a.k[0], (fp32(N) * u - N / 2) * 5.0f);
		EXPECT_FLOAT_EQ(a.k[2], b.k[2]);
	}
}

TEST(Choppy, PositiveLambdaDisplacesXByBothFieldsAndDzIsZeroAtTheCentre)
{
	const int N = 16;
	CChoppy Water(1.5f, 4, 1.0f, kWind, 64.0f);
	Water.m_PatchSize = 64.0f;
	Water.m_HeightScale = 10.0f;
	Water.update(1.0f);
	const fp32 u = 0.3f, v = 0.55f;
	const fp32 a = N * u, b = N * v;
	const CVec3Dfp32 p = Water.position(u, v);
	const fp32 x = (a - N / 2 + Water.blend(Water.m_pDx, a, b) - Water.blend(Water.m_pDz, a, b)) * 4.0f;
	EXPECT_NEAR(p.k[0], x, 1e-4);
	EXPECT_NEAR(p.k[1], (b - N / 2) * 4.0f, 1e-4);
	EXPECT_NEAR(p.k[2], 10.0f * Water.blend(Water.m_pLowFreq, a, b) / 60.0f * 4.0f, 1e-5);
	bool bDisplaced = false;
	for (int e = 0; e < N * N; e++)
		bDisplaced |= Water.m_pDx[e][0] != 0.0f;
	EXPECT_TRUE(bDisplaced);
}

TEST(Choppy, HeightScaleZeroGivesFlatPositionsAndAnUpNormal)
{
	CChoppy Water(1.0f, 3, 1.0f, kWind, 40.0f);
	Water.m_PatchSize = 40.0f;
	Water.m_HeightScale = 0.0f;
	Water.update(3.0f);
	for (fp32 u : {0.0f, 0.37f, 0.9f})
	{
		EXPECT_EQ(Water.position(u, 0.25f).k[2], 0.0f);
		const CVec3Dfp32 n = Water.normal(u, 0.25f);
		EXPECT_EQ(n.k[0], 0.0f);
		EXPECT_EQ(n.k[1], 0.0f);
		EXPECT_EQ(n.k[2], 1.0f);
	}
}

TEST(Choppy, SamplingBlendsSumWeightsAndWrapsAtTheRightEdge)
{
	const int N = 8;
	CChoppy Water(1.0f, 3, 1.0f, kWind, 40.0f);
	for (int e = 0; e < N * N; e++)
		Water.m_pLowFreq[e][0] = fp32(e);
	// a = N - 0.5 takes its right neighbours from column 0; b = 2.25 rows 2 and 3.
	const fp32 a = N - 0.5f, b = 2.25f;
	const fp32 fa = 0.5f, fb = 0.25f;
	const fp32 r00 = 2 * N + 7, r01 = 2 * N + 0, r10 = 3 * N + 7, r11 = 3 * N + 0;
	const fp32 Expected = (r00 * (2 - fa - fb) + r01 * (1 + fa - fb) + r10 * (1 - fa + fb) + r11 * (fa + fb)) / 4;
	EXPECT_FLOAT_EQ(Water.blend(Water.m_pLowFreq, a, b), Expected);
	// A node does not return its own value: (2 r00 + r01 + r10) / 4.
	EXPECT_FLOAT_EQ(Water.blend(Water.m_pLowFreq, 1.0f, 1.0f), (2.0f * 9 + 10 + 17) / 4);
	Water.m_HeightScale = 6.0f;
	EXPECT_FLOAT_EQ(Water.height(a, b), 6.0f * Expected / 60.0f);
	// Negative and over-range coordinates wrap too.
	EXPECT_FLOAT_EQ(Water.blend(Water.m_pLowFreq, a - N, b + N), Expected);
}

TEST(RuravevaWater, NormalMapTexelBytes)
{
	const int N = 8;
	for (bool bMMX : {true, false})
	{
		FeatureOverride Features(bMMX);
		CRuravevaWater Water(3, 1.0f, kWind, 40.0f);
		for (int e = 0; e < N * N; e++)
			Water.m_pHighFreq[e][0] = Water.m_pHighFreq[e][1] = 0.0f;
		// Texel (2, 3): right neighbour 16 x 0.4 higher, lower neighbour 16 x 1.0 lower.
		Water.m_pHighFreq[2 * N + 4][0] = 6.4f;
		Water.m_pHighFreq[3 * N + 3][0] = -16.0f;
		// Texel (5, 7) wraps to column 0, whose value clamps the byte at 255.
		Water.m_pHighFreq[5 * N + 0][0] = 160.0f;
		// Row 6: a spike far beyond any integer at column 2 and a NaN at column 5.
		Water.m_pHighFreq[6 * N + 2][0] = 1.0e30f;
		Water.m_pHighFreq[6 * N + 5][0] = std::nanf("");
		Water.calculateHighFreqNormalMap();
		CImage& Image = *Water.GetNormalMap();
		const uint8* pBase = static_cast<const uint8*>(Image.Lock());
		const int Pitch = Image.GetModulo();
		const uint8* p = pBase + 2 * Pitch + 3 * 4;
		// nx = 0.4 x 0.5 + 1 = 1.2 (152.4), ny = -1 x 0.5 + 1 = 0.5 (63.5).
		EXPECT_EQ(p[0], 152) << bMMX;
		EXPECT_EQ(p[1], bMMX ? 64 : 63) << bMMX;
		EXPECT_EQ(p[2], bMMX ? 254 : 255) << bMMX;
		EXPECT_EQ(p[3], 0) << bMMX;
		const uint8* q = pBase + 5 * Pitch + 7 * 4;
		EXPECT_EQ(q[0], 255) << bMMX;
		EXPECT_EQ(q[1], 127) << bMMX;
		// Column 0 of row 5 itself: right neighbour 0 gives nx = -5 + 1, clamped to 0.
		EXPECT_EQ(pBase[5 * Pitch + 0], 0) << bMMX;
		// The spike gives the end bytes on both sides of it, and in the row above.
		EXPECT_EQ(pBase[6 * Pitch + 1 * 4 + 0], 255) << bMMX;
		EXPECT_EQ(pBase[6 * Pitch + 2 * 4 + 0], 0) << bMMX;
		EXPECT_EQ(pBase[5 * Pitch + 2 * 4 + 1], 255) << bMMX;
		// A NaN neighbour gives byte 0; the texel's own fixed bytes stay.
		EXPECT_EQ(pBase[6 * Pitch + 4 * 4 + 0], 0) << bMMX;
		EXPECT_EQ(pBase[6 * Pitch + 4 * 4 + 2], bMMX ? 254 : 255) << bMMX;
		Image.Unlock();
	}
}

TEST(Choppy, FrameStepMatchesThePlainLoopOverEveryComponent)
{
	// The frame step (advanced rows stored at the moved origin, mirrors written from
	// their partners, the displacement scaled before its transform) against the plain
	// loop: every component advanced on its own and handed to store, then the
	// transforms with their sign pass. The Nyquist row and column, whose mirrors fall
	// on themselves, are left empty.
	struct Case
	{
		uint32 m_Log2N;
		fp32 m_Lambda, m_LowCut, m_HighCut;
	};
	for (const Case& C : {Case{3, 0.75f, 1.0f, 0.3f}, Case{4, 0.0f, 0.3f, 0.8f}, Case{6, 1.5f, 0.6f, 0.6f},
			 Case{6, 0.75f, 100.0f, 0.0f}})
	{
		const int N = 1 << C.m_Log2N, Half = N / 2;
		MRTC_SRand(31);
		CChoppy Fast(C.m_Lambda, C.m_Log2N, 40.0f, kWind, 60.0f);
		CChoppy Plain(C.m_Lambda, C.m_Log2N, 40.0f, kWind, 60.0f);
		for (int i = 0; i < N; i++)
			for (int j = 0; j < N; j++)
			{
				Complex& h = Fast.m_pH0[i * N + j];
				if (i == 0 || j == 0)
					h[0] = h[1] = 0.0f;
				Plain.m_pH0[i * N + j][0] = h[0];
				Plain.m_pH0[i * N + j][1] = h[1];
			}
		for (CChoppy* p : {&Fast, &Plain})
		{
			p->m_PatchSize = 60.0f;
			p->m_LowCut = C.m_LowCut;
			p->m_HighCut = C.m_HighCut;
		}
		const fp32 t = 3.5f;
		Fast.update(t);
		const fp32 dK = fp32(2.0 * M_PI / 60.0);
		for (int i = 0; i < N; i++)
			for (int j = 0; j < N; j++)
			{
				const CVec3Dfp32 K(fp32(j - Half) * dK, fp32(i - Half) * dK, 0.0f);
				const fp32 KLen = sqrtf(K.k[0] * K.k[0] + K.k[1] * K.k[1]);
				const double w = std::sqrt(9.81 * double(KLen)) * t;
				const Complex& a = Plain.m_pH0[i * N + j];
				const Complex& b = Plain.m_pH0[((N - i) % N) * N + (N - j) % N];
				const cd h = cd(a[0], a[1]) * std::polar(1.0, w) + std::conj(cd(b[0], b[1])) * std::polar(1.0, -w);
				const fp32 H[2] = {fp32(h.real()), fp32(h.imag())};
				Plain.store(uint32(i * N + j), K, KLen, H);
			}
		Plain.transformToTime();
		std::vector<const Complex*> lFast = {Fast.m_pLowFreq, Fast.m_pHighFreq};
		std::vector<const Complex*> lPlain = {Plain.m_pLowFreq, Plain.m_pHighFreq};
		if (C.m_Lambda > 0.0f)
		{
			lFast.insert(lFast.end(), {Fast.m_pDx, Fast.m_pDz});
			lPlain.insert(lPlain.end(), {Plain.m_pDx, Plain.m_pDz});
		}
		for (size_t g = 0; g < lFast.size(); g++)
		{
			double Top = 0.0;
			for (int e = 0; e < N * N; e++)
				Top = std::max(Top, double(std::abs(lPlain[g][e][0])));
			ASSERT_GT(Top, 0.0) << N << " field " << g;
			for (int e = 0; e < N * N; e++)
				for (int p = 0; p < 2; p++)
					ASSERT_NEAR(lFast[g][e][p], lPlain[g][e][p], 1e-4 * Top)
						<< "N " << N << " field " << g << " at " << e << " part " << p;
		}
	}
}
