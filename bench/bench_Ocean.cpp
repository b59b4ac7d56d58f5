// Speed of the ocean simulation's frame step against the FFTs it is built on, at
// N = 64, 128 and 256 in one run:
// - Update: one full water update (spectrum advance for every component, the four
//   inverse transforms of a choppy water, the checkerboard scaling and the normal map).
// - Fft2D: the four transforms through the wrapper on the water's own arrays.
// - Fftw: the four bare fftwf_execute_dft calls of a plan made here on the same arrays.
// Goals: Update at most 2.0x Fftw; Fft2D within 1.05x of Fftw.
#include "BenchMain.h"
#include "RuravevaWater.h"

namespace
{
vav::CChoppy* MakeWater(int _Log2N)
{
	vav::CChoppy* pWater = new vav::CChoppy(0.4f, uint32(_Log2N), 0.0008f, CVec3Dfp32(96.0f, 0.0f, 32.0f), 100.0f);
	pWater->m_LowCut = 0.75f;
	pWater->m_HighCut = 0.0f;
	pWater->m_HeightScale = 15.0f;
	pWater->m_PatchSize = 64.0f;
	pWater->update(0.5f);
	return pWater;
}

void BM_Update(benchmark::State& _State)
{
	vav::CChoppy* pWater = MakeWater(int(_State.range(0)));
	fp32 t = 0.0f;
	for (auto _ : _State)
	{
		pWater->update(t);
		t += 0.02f;
		benchmark::DoNotOptimize(pWater->m_pLowFreq[0][0]);
	}
	delete pWater;
}

void BM_Fft2D(benchmark::State& _State)
{
	vav::CChoppy* pWater = MakeWater(int(_State.range(0)));
	vav::Complex* lpGrid[4] = {pWater->m_pLowFreq, pWater->m_pHighFreq, pWater->m_pDx, pWater->m_pDz};
	for (auto _ : _State)
	{
		for (vav::Complex* pGrid : lpGrid)
			pWater->m_Fft.calculate(pGrid);
		benchmark::DoNotOptimize(lpGrid[0][0][0]);
	}
	delete pWater;
}

void BM_Fftw(benchmark::State& _State)
{
	vav::CChoppy* pWater = MakeWater(int(_State.range(0)));
	const int N = int(pWater->m_N);
	vav::Complex* lpGrid[4] = {pWater->m_pLowFreq, pWater->m_pHighFreq, pWater->m_pDx, pWater->m_pDz};
	vav::Complex* pProbe = vav::AllocGrid(uint32(N));
	fftwf_plan Plan = fftwf_plan_dft_2d(N, N, pProbe, pProbe, FFTW_BACKWARD, FFTW_ESTIMATE);
	for (auto _ : _State)
	{
		for (vav::Complex* pGrid : lpGrid)
			fftwf_execute_dft(Plan, pGrid, pGrid);
		benchmark::DoNotOptimize(lpGrid[0][0][0]);
	}
	fftwf_destroy_plan(Plan);
	vav::FreeGrid(pProbe);
	delete pWater;
}

// Interleaved per size, so each ratio is taken within one stretch of the machine's load.
void Sizes(benchmark::internal::Benchmark* _pB)
{
	_pB->Arg(6)->Arg(7)->Arg(8)->Unit(benchmark::kMicrosecond);
}
} // namespace

BENCHMARK(BM_Fftw)->Apply(Sizes);
BENCHMARK(BM_Fft2D)->Apply(Sizes);
BENCHMARK(BM_Update)->Apply(Sizes);

ZDK_BENCH_MAIN();
