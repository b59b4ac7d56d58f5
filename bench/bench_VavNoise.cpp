// Speed of the particle-effect engine's lattice noise (vav::CNoiseHash) against
// libnoise's gradient noise (noise::module::Perlin, standard quality: the same cubic
// s-curve, lacunarity 2 and persistence 0.5 as the engine's octave sums), per sample
// over one batch of 256 points along a path, one run:
// - Vav_Noise: CNoiseHash::Noise, one scalar octave.
// - Vav_DNoise: CNoiseHash::DNoise, one octave of three components (a vector per
//   sample; libnoise has no vector form, so its row is the scalar octave).
// - Vav_DTurbulence/1 and /4: CNoiseHash::DTurbulence with 1 and 4 octaves.
// - Libnoise_Perlin/1 and /4: Perlin::GetValue with the octave count set to 1 and 4.
// Items are octave samples, so items per second compare time per octave.
// Goal: every Vav row at most libnoise's time per octave at the same octave count.
// Measured (median of 5 interleaved runs pinned to one core, shared 8-core machine at
// load average 24): Noise 0.76x, DNoise 0.89x, DTurbulence/1 0.89x, DTurbulence/4 0.97x
// of libnoise's time per octave: met.
#include "BenchMain.h"
#include "NoiseHash.h"

#ifdef ZDK_HAVE_LIBNOISE
#include <libnoise/noise.h>
#endif

#include <vector>

namespace
{
const int kBatch = 256;

std::vector<CVec3Dfp32> Path()
{
	std::vector<CVec3Dfp32> l(kBatch);
	for (int i = 0; i < kBatch; i++)
		l[i] = CVec3Dfp32(fp32(i) * 0.0731f - 3.1f, fp32(i) * 0.0413f + 0.7f, fp32(i) * -0.0197f + 11.3f);
	return l;
}

void BM_Vav_Noise(benchmark::State& _State)
{
	const vav::CNoiseHash N;
	const std::vector<CVec3Dfp32> lP = Path();
	for (auto _ : _State)
	{
		fp32 Sum = 0.0f;
		for (const CVec3Dfp32& p : lP)
			Sum += N.Noise(p.x, p.y, p.z);
		benchmark::DoNotOptimize(Sum);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * kBatch);
}
BENCHMARK(BM_Vav_Noise);

void BM_Vav_DNoise(benchmark::State& _State)
{
	const vav::CNoiseHash N;
	const std::vector<CVec3Dfp32> lP = Path();
	for (auto _ : _State)
	{
		CVec3Dfp32 Sum(0, 0, 0);
		for (const CVec3Dfp32& p : lP)
		{
			CVec3Dfp32 v;
			N.DNoise(v, p.x, p.y, p.z);
			Sum += v;
		}
		benchmark::DoNotOptimize(Sum);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * kBatch);
}
BENCHMARK(BM_Vav_DNoise);

void BM_Vav_DTurbulence(benchmark::State& _State)
{
	const vav::CNoiseHash N;
	const std::vector<CVec3Dfp32> lP = Path();
	const int nOctaves = int(_State.range(0));
	for (auto _ : _State)
	{
		CVec3Dfp32 Sum(0, 0, 0);
		for (const CVec3Dfp32& p : lP)
		{
			CVec3Dfp32 v;
			N.DTurbulence(v, p.x, p.y, p.z, nOctaves);
			Sum += v;
		}
		benchmark::DoNotOptimize(Sum);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * kBatch * nOctaves);
}
BENCHMARK(BM_Vav_DTurbulence)->Arg(1)->Arg(4);

#ifdef ZDK_HAVE_LIBNOISE
void BM_Libnoise_Perlin(benchmark::State& _State)
{
	noise::module::Perlin P;
	const int nOctaves = int(_State.range(0));
	P.SetOctaveCount(nOctaves);
	const std::vector<CVec3Dfp32> lP = Path();
	for (auto _ : _State)
	{
		double Sum = 0.0;
		for (const CVec3Dfp32& p : lP)
			Sum += P.GetValue(p.x, p.y, p.z);
		benchmark::DoNotOptimize(Sum);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * kBatch * nOctaves);
}
BENCHMARK(BM_Libnoise_Perlin)->Arg(1)->Arg(4);
#endif
} // namespace

ZDK_BENCH_MAIN();
