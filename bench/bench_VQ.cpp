// Vector quantisation of 64 x 64 to 256 x 256 pictures: the engine's codebook (split
// tree, and at quality 0.8 the Lloyd refinement) against a plain k-means over the same
// vectors, written here (no Debian package offers a 256-entry codebook of 16-float
// vectors). What each side does:
//   - both sides get the vectors of the picture gathered once, outside the timed loop,
//     by the engine's gathering table;
//   - k-means starts from 256 vectors spread evenly over the picture and runs ten full
//     passes (nearest entry by full search, then the means; an empty entry keeps its
//     place);
//   - both codebooks are stored as truncated bytes, as the block holds them, and scored
//     by one rule: the mean squared error (and PSNR) over blue, green and red of every
//     vector against its entry.
// The goal: the engine's coder no slower than the ten k-means passes, at no lower PSNR.
#include "Raster/MImageCompressVQ.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int F = NImageVQ::VQ_VECTOR_FLOATS;
constexpr int K = NImageVQ::VQ_ENTRIES;
constexpr int KMEANS_PASSES = 10;

// Gradients, discs and fine noise, as blue, green, red, alpha bytes, gathered.
std::vector<fp32> Vectors(int _Size)
{
	std::vector<uint8> Pixels(size_t(_Size) * _Size * 4);
	uint32 Seed = 12345;
	for (int y = 0; y < _Size; y++)
		for (int x = 0; x < _Size; x++)
		{
			Seed = Seed * 1664525u + 1013904223u;
			const int n = int(Seed >> 28) - 8;
			double r = 128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.03) + n;
			double g = 128 + 110 * std::cos((x + y) * 0.04) + n;
			double b = 64 + y * 0.6 + n;
			const double dx = x - _Size * 0.3, dy = y - _Size * 0.6;
			if (dx * dx + dy * dy < _Size * _Size * 0.02)
			{
				r = 240;
				g = 40;
				b = 30;
			}
			uint8* p = &Pixels[(size_t(y) * _Size + x) * 4];
			p[0] = uint8(std::fmin(255, std::fmax(0, b)));
			p[1] = uint8(std::fmin(255, std::fmax(0, g)));
			p[2] = uint8(std::fmin(255, std::fmax(0, r)));
			p[3] = 255;
		}
	std::vector<fp32> lVectors;
	NImageVQ::GatherVectors(Pixels.data(), _Size * 4, _Size, _Size, 4, false, lVectors);
	return lVectors;
}

fp32 Dist(const fp32* _pA, const fp32* _pB)
{
	fp32 d = 0;
	for (int c = 0; c < F; c++)
		d += (_pA[c] - _pB[c]) * (_pA[c] - _pB[c]);
	return d;
}

// The nearest entry by full search, the lowest number winning ties.
int Nearest(const fp32* _pV, const std::vector<fp32>& _Entries)
{
	int iBest = 0;
	fp32 Best = Dist(_pV, &_Entries[0]);
	for (int k = 1; k < K; k++)
	{
		const fp32 d = Dist(_pV, &_Entries[size_t(k) * F]);
		if (d < Best)
		{
			Best = d;
			iBest = k;
		}
	}
	return iBest;
}

// Mean squared error per channel over blue, green and red.
double MSE(const std::vector<fp32>& _Vectors, const uint8* _pCodebook, const uint8* _pIndices)
{
	const int n = int(_Vectors.size() / F);
	double Sum = 0;
	for (int v = 0; v < n; v++)
		for (int p = 0; p < 4; p++)
			for (int c = 0; c < 3; c++)
			{
				const double d = _Vectors[size_t(v) * F + p * 4 + c] - _pCodebook[_pIndices[v] * F + p * 4 + c];
				Sum += d * d;
			}
	return Sum / (double(n) * 12);
}

double PSNR(double _MSE)
{
	return _MSE > 0 ? 10 * std::log10(255.0 * 255.0 / _MSE) : 99;
}

void KMeans(const std::vector<fp32>& _Vectors, uint8* _pCodebook, uint8* _pIndices)
{
	const int n = int(_Vectors.size() / F);
	std::vector<fp32> Entries(size_t(K) * F);
	for (int k = 0; k < K; k++)
		memcpy(&Entries[size_t(k) * F], &_Vectors[size_t(mint(k) * n / K) * F], sizeof(fp32) * F);
	std::vector<double> Sums(size_t(K) * F);
	std::vector<int> Counts(K);
	for (int Pass = 0; Pass < KMEANS_PASSES; Pass++)
	{
		std::fill(Sums.begin(), Sums.end(), 0.0);
		std::fill(Counts.begin(), Counts.end(), 0);
		for (int v = 0; v < n; v++)
		{
			const fp32* pV = &_Vectors[size_t(v) * F];
			const int iBest = Nearest(pV, Entries);
			_pIndices[v] = uint8(iBest);
			Counts[size_t(iBest)]++;
			for (int c = 0; c < F; c++)
				Sums[size_t(iBest) * F + c] += pV[c];
		}
		for (int k = 0; k < K; k++)
			if (Counts[size_t(k)])
				for (int c = 0; c < F; c++)
					Entries[size_t(k) * F + c] = fp32(Sums[size_t(k) * F + c] / Counts[size_t(k)]);
	}
	for (int i = 0; i < K * F; i++)
		_pCodebook[i] = uint8(Entries[size_t(i)]);
	// The indices of the last pass point at the entries it started from; the final
	// entries are scored against a fresh nearest search.
	for (int v = 0; v < n; v++)
		_pIndices[v] = uint8(Nearest(&_Vectors[size_t(v) * F], Entries));
}

void BM_VQ(benchmark::State& _State)
{
	const int Size = int(_State.range(0));
	const bool bRefine = _State.range(1) != 0;
	const std::vector<fp32> lVectors = Vectors(Size);
	const int n = int(lVectors.size() / F);
	std::vector<uint8> Codebook(NImageVQ::VQ_CODEBOOK_BYTES), Indices(static_cast<size_t>(n));
	int nPasses = 0;
	for (auto _ : _State)
	{
		NImageVQ::BuildCodebook(lVectors.data(), n, Codebook.data(), Indices.data());
		if (bRefine)
			nPasses = NImageVQ::RefineCodebook(lVectors.data(), n, Codebook.data(), Indices.data());
		benchmark::DoNotOptimize(Indices.data());
	}
	const double Error = MSE(lVectors, Codebook.data(), Indices.data());
	_State.counters["mse"] = Error;
	_State.counters["PSNR"] = PSNR(Error);
	_State.counters["passes"] = nPasses;
	_State.SetLabel(bRefine ? "quality 0.8" : "quality 0.1");
}

void BM_KMeans10(benchmark::State& _State)
{
	const int Size = int(_State.range(0));
	const std::vector<fp32> lVectors = Vectors(Size);
	const int n = int(lVectors.size() / F);
	std::vector<uint8> Codebook(NImageVQ::VQ_CODEBOOK_BYTES), Indices(static_cast<size_t>(n));
	for (auto _ : _State)
	{
		KMeans(lVectors, Codebook.data(), Indices.data());
		benchmark::DoNotOptimize(Indices.data());
	}
	const double Error = MSE(lVectors, Codebook.data(), Indices.data());
	_State.counters["mse"] = Error;
	_State.counters["PSNR"] = PSNR(Error);
	_State.SetLabel("k-means, 10 passes");
}
} // namespace

BENCHMARK(BM_VQ)->ArgsProduct({{64, 128, 256}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KMeans10)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
