// Speed of the effect models' batch kernels and batch noise at n = 256, against the
// same arithmetic written as Eigen array expressions (libeigen3-dev), and of the byte
// noise table's batch lookup against stb_perlin's noise along one axis (libstb-dev).
//
// Each pair computes the same values from the same inputs:
// - MulAdd: dst = add + a b over float arrays.
// - Transform: (x, y, z, 1) times a 4x4 matrix for 256 four-float points, all four
//   results (the kernel's four-wide path writes w as well).
// - GetRandCentered: centre + (R[seed & 511] - 0.5) range from the 512-entry random
//   table, then every seed + 1 (Eigen: an indexed view of the table).
// - SinCosUnit: sine and cosine of angles in turns from the 256-entry byte sine table:
//   the angle x 65025 rounded to nearest, entry and fraction bytes, two table reads and
//   the 8-bit interpolation for each, scaled to [-1, 1].
// - Noise: 256 one-dimensional noise values in [0, 1] at consecutive times, the byte
//   table's batch lookup against stb_perlin_noise3 (x, 0, 0) (a gradient noise: the
//   peer a user would pick for smooth 1-D noise, not the same values).
// Before timing, each Eigen side is checked to give the kernel's results.
#include "BatchOps.h"
#include "BenchMain.h"
#include "MMisc.h"
#include "MRTC_System.h"
#include "SinRandTable.h"

#ifdef ZDK_HAVE_EIGEN
#include <Eigen/Core>
#endif
#ifdef ZDK_HAVE_STB
#define STB_PERLIN_IMPLEMENTATION
#include <stb_perlin.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int N = 256;

struct CInputs
{
	alignas(16) fp32 m_lA[N], m_lB[N], m_lAdd[N], m_lAngles[N], m_lTimes[N];
	alignas(16) CVec4Dfp32 m_lPoints[N];
	alignas(16) int32 m_lSeeds[N];
	CMat4Dfp32 m_Mat;

	CInputs()
	{
		for (int i = 0; i < N; i++)
		{
			m_lA[i] = std::sin(fp32(i) * 0.3f);
			m_lB[i] = 1.0f + fp32(i % 7) * 0.125f;
			m_lAdd[i] = fp32(i) * 0.01f;
			m_lAngles[i] = fp32(i) * 0.0037f - 0.2f;
			m_lTimes[i] = fp32(i) * (1.0f / 256.0f);
			m_lPoints[i] = CVec4Dfp32(fp32(i), fp32(i % 13) - 6.0f, 0.5f * fp32(i), 1.0f);
			m_lSeeds[i] = i * 5;
		}
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 4; c++)
				m_Mat.k[r][c] = (r == c) ? 1.0f : 0.01f * fp32(r * 4 + c);
	}
};

const CInputs& Inputs()
{
	static const CInputs s_In;
	return s_In;
}

alignas(16) fp32 g_lOut[N], g_lOut2[N];
alignas(16) CVec4Dfp32 g_lOutV[N];
alignas(16) int32 g_lSeeds[N];

[[noreturn]] void Disagree(const char* _pWhat)
{
	fprintf(stderr, "bench_EffectKernels: the peer's %s does not give the kernel's results\n", _pWhat);
	exit(1);
}

void BM_MulAdd_Kernel(benchmark::State& _State)
{
	const CInputs& In = Inputs();
	for (auto _ : _State)
	{
		BatchOp_MulAdd_svS_svS_svS_dvS(N, In.m_lAdd, In.m_lA, In.m_lB, g_lOut);
		benchmark::DoNotOptimize(g_lOut);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * N);
}
BENCHMARK(BM_MulAdd_Kernel);

void BM_Transform_Kernel(benchmark::State& _State)
{
	const CInputs& In = Inputs();
	for (auto _ : _State)
	{
		BatchOp_Transform_svV4_sM4_dvV4(N, In.m_lPoints, In.m_Mat, g_lOutV);
		benchmark::DoNotOptimize(g_lOutV);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * N);
}
BENCHMARK(BM_Transform_Kernel);

void BM_GetRandCentered_Kernel(benchmark::State& _State)
{
	std::memcpy(g_lSeeds, Inputs().m_lSeeds, sizeof(g_lSeeds));
	for (auto _ : _State)
	{
		BatchOp_GetRandCentered_svI32_sS_sS_dvS(N, 0.5f, 2.0f, g_lSeeds, g_lOut);
		benchmark::DoNotOptimize(g_lOut);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * N);
}
BENCHMARK(BM_GetRandCentered_Kernel);

void BM_SinCosUnit_Kernel(benchmark::State& _State)
{
	const CInputs& In = Inputs();
	for (auto _ : _State)
	{
		BatchOp_SinCosUnit_svS_dvS_dvS(In.m_lAngles, g_lOut, g_lOut2, N);
		benchmark::DoNotOptimize(g_lOut);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * N);
}
BENCHMARK(BM_SinCosUnit_Kernel);

void BM_Noise_SinRandTable2(benchmark::State& _State)
{
	const CInputs& In = Inputs();
	const CSinRandTable2& Table = CSinRandTable2::GetShared();
	for (auto _ : _State)
	{
		Table.BatchOp_GetRand(In.m_lTimes, g_lOut, N);
		benchmark::DoNotOptimize(g_lOut);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * N);
}
BENCHMARK(BM_Noise_SinRandTable2);

#ifdef ZDK_HAVE_EIGEN
typedef Eigen::Map<Eigen::ArrayXf, Eigen::Aligned16> MapF;
typedef Eigen::Map<const Eigen::ArrayXf, Eigen::Aligned16> CMapF;
typedef Eigen::Map<Eigen::ArrayXi, Eigen::Aligned16> MapI;
typedef Eigen::Map<const Eigen::Matrix<float, 4, Eigen::Dynamic>, Eigen::Aligned16> CMapPoints;
typedef Eigen::Map<Eigen::Matrix<float, 4, Eigen::Dynamic>, Eigen::Aligned16> MapPoints;

void EigenMulAdd()
{
	const CInputs& In = Inputs();
	MapF(g_lOut, N) = CMapF(In.m_lAdd, N) + CMapF(In.m_lA, N) * CMapF(In.m_lB, N);
}

// Row-vector points times the matrix: the transposed matrix times column points.
void EigenTransform(const Eigen::Matrix4f& _Mt)
{
	const CMapPoints P(&Inputs().m_lPoints[0].k[0], 4, N);
	MapPoints(&g_lOutV[0].k[0], 4, N).noalias() = (_Mt.leftCols<3>() * P.topRows<3>()).colwise() + _Mt.col(3);
}

void EigenGetRandCentered(Eigen::ArrayXi& _Index)
{
	const CMapF R(MFloat_GetRandTable(), 512);
	MapI Seeds(g_lSeeds, N);
	_Index = Seeds.unaryExpr([](int s) { return s & 511; });
	MapF(g_lOut, N) = 0.5f + (R(_Index) - 0.5f) * 2.0f;
	Seeds += 1;
}

struct CEigenSinCos
{
	Eigen::ArrayXi m_I = Eigen::ArrayXi(N), m_F = Eigen::ArrayXi(N), m_K = Eigen::ArrayXi(N), m_K1 = Eigen::ArrayXi(N);
	Eigen::ArrayXi m_T = Eigen::ArrayXi(256);

	CEigenSinCos()
	{
		const uint8* pT = MFloat_GetSinTable2();
		for (int i = 0; i < 256; i++)
			m_T[i] = pT[i];
	}
	void Run(const fp32* _pAngles, fp32* _pSin, fp32* _pCos)
	{
		m_I = (CMapF(_pAngles, N) * 65025.0f).rint().cast<int>();
		m_F = m_I.unaryExpr([](int i) { return i & 255; });
		m_K = m_I.unaryExpr([](int i) { return (i >> 8) & 255; });
		m_K1 = m_K.unaryExpr([](int k) { return (k + 1) & 255; });
		MapF(_pSin, N) = ((m_T(m_K) + ((m_T(m_K1) - m_T(m_K)) * m_F).shiftRight<8>()).cast<float>() * (1.0f / 255.0f) - 0.5f) * 2.0f;
		m_K = m_K.unaryExpr([](int k) { return (k + 64) & 255; });
		m_K1 = m_K.unaryExpr([](int k) { return (k + 1) & 255; });
		MapF(_pCos, N) = ((m_T(m_K) + ((m_T(m_K1) - m_T(m_K)) * m_F).shiftRight<8>()).cast<float>() * (1.0f / 255.0f) - 0.5f) * 2.0f;
	}
};

void Check(const fp32* _pA, const fp32* _pB, int _n, const char* _pWhat)
{
	if (std::memcmp(_pA, _pB, sizeof(fp32) * _n) != 0)
		Disagree(_pWhat);
}

Eigen::Matrix4f Transposed(const CMat4Dfp32& _M)
{
	Eigen::Matrix4f Mt;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			Mt(c, r) = _M.k[r][c];
	return Mt;
}

void BM_MulAdd_Eigen(benchmark::State& _State)
{
	alignas(16) fp32 lRef[N];
	BatchOp_MulAdd_svS_svS_svS_dvS(N, Inputs().m_lAdd, Inputs().m_lA, Inputs().m_lB, lRef);
	EigenMulAdd();
	Check(lRef, g_lOut, N, "MulAdd");
	for (auto _ : _State)
	{
		EigenMulAdd();
		benchmark::DoNotOptimize(g_lOut);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * N);
}
BENCHMARK(BM_MulAdd_Eigen);

void BM_Transform_Eigen(benchmark::State& _State)
{
	const Eigen::Matrix4f Mt = Transposed(Inputs().m_Mat);
	alignas(16) static CVec4Dfp32 lRef[N];
	BatchOp_Transform_svV4_sM4_dvV4(N, Inputs().m_lPoints, Inputs().m_Mat, lRef);
	EigenTransform(Mt);
	// Sums in another order (Eigen's product): compared to a relative 1e-6.
	for (int i = 0; i < N; i++)
		for (int c = 0; c < 3; c++)
			if (std::fabs(lRef[i].k[c] - g_lOutV[i].k[c]) > 1e-6f * (1.0f + std::fabs(lRef[i].k[c])))
				Disagree("Transform");
	for (auto _ : _State)
	{
		EigenTransform(Mt);
		benchmark::DoNotOptimize(g_lOutV);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * N);
}
BENCHMARK(BM_Transform_Eigen);

void BM_GetRandCentered_Eigen(benchmark::State& _State)
{
	Eigen::ArrayXi Index(N);
	alignas(16) fp32 lRef[N];
	alignas(16) int32 lSeeds[N];
	std::memcpy(lSeeds, Inputs().m_lSeeds, sizeof(lSeeds));
	{
		// The plain path's seed rule is the one the Eigen side follows.
		const uint32 Saved = MRTC_GetSystemInfo().m_CPUFeaturesEnabled;
		MRTC_GetSystemInfo().m_CPUFeaturesEnabled = 0;
		BatchOp_GetRandCentered_svI32_sS_sS_dvS(N, 0.5f, 2.0f, lSeeds, lRef);
		MRTC_GetSystemInfo().m_CPUFeaturesEnabled = Saved;
	}
	std::memcpy(g_lSeeds, Inputs().m_lSeeds, sizeof(g_lSeeds));
	EigenGetRandCentered(Index);
	Check(lRef, g_lOut, N, "GetRandCentered");
	if (std::memcmp(lSeeds, g_lSeeds, sizeof(lSeeds)) != 0)
		Disagree("GetRandCentered seeds");
	for (auto _ : _State)
	{
		EigenGetRandCentered(Index);
		benchmark::DoNotOptimize(g_lOut);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * N);
}
BENCHMARK(BM_GetRandCentered_Eigen);

void BM_SinCosUnit_Eigen(benchmark::State& _State)
{
	CEigenSinCos SinCos;
	alignas(16) fp32 lSin[N], lCos[N];
	BatchOp_SinCosUnit_svS_dvS_dvS(Inputs().m_lAngles, lSin, lCos, N);
	SinCos.Run(Inputs().m_lAngles, g_lOut, g_lOut2);
	Check(lSin, g_lOut, N, "SinCosUnit sine");
	Check(lCos, g_lOut2, N, "SinCosUnit cosine");
	for (auto _ : _State)
	{
		SinCos.Run(Inputs().m_lAngles, g_lOut, g_lOut2);
		benchmark::DoNotOptimize(g_lOut);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * N);
}
BENCHMARK(BM_SinCosUnit_Eigen);
#endif

#ifdef ZDK_HAVE_STB
void BM_Noise_StbPerlin(benchmark::State& _State)
{
	const CInputs& In = Inputs();
	for (auto _ : _State)
	{
		// One noise unit per second of the table's time, so both run over the same span.
		for (int i = 0; i < N; i++)
			g_lOut[i] = stb_perlin_noise3(In.m_lTimes[i] * 4.0f, 0.0f, 0.0f, 0, 0, 0) * 0.5f + 0.5f;
		benchmark::DoNotOptimize(g_lOut);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * N);
}
BENCHMARK(BM_Noise_StbPerlin);
#endif
} // namespace

ZDK_BENCH_MAIN();
