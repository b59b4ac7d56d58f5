// Mip reduction and scaled blending of a 1024 x 1024 32-bit image: the image class's
// StretchHalf and BltStretch against a plain C++ box filter and nearest-sample
// multiply-add written here, and against stb_image_resize when it is installed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Raster/MImage.h"

#if __has_include(<stb/stb_image_resize.h>)
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#define ZDK_BENCH_HAVE_STB 1
#endif

namespace
{
	const int N = 1024;

	std::vector<uint32_t> MakePixels()
	{
		std::vector<uint32_t> v(size_t(N) * N);
		uint32_t s = 12345;
		for (uint32_t& p : v)
		{
			s = s * 1103515245u + 12345u;
			p = s;
		}
		return v;
	}

	// The straightforward box filter: each channel the rounded-down mean of four.
	void PlainBoxHalf(const uint8_t* _pSrc, uint8_t* _pDst, int _w, int _h)
	{
		const int dw = _w / 2, dh = _h / 2;
		for (int y = 0; y < dh; y++)
			for (int x = 0; x < dw; x++)
				for (int c = 0; c < 4; c++)
				{
					const uint8_t* a = _pSrc + (size_t(2 * y) * _w + 2 * x) * 4 + c;
					const uint8_t* b = a + size_t(_w) * 4;
					_pDst[(size_t(y) * dw + x) * 4 + c] = uint8_t((a[0] + a[4] + b[0] + b[4]) >> 2);
				}
	}

	// Nearest-sample scaled multiply-add: d = min(255, d + s x m >> 8) per colour channel.
	void PlainStretchMulAdd(const uint8_t* _pSrc, int _w, int _h, uint8_t* _pDst, int _dw, int _dh, float _Scale,
		uint32_t _Color)
	{
		const float Step = 1.0f / _Scale;
		const uint32_t m[3] = {_Color & 255, (_Color >> 8) & 255, (_Color >> 16) & 255};
		for (int y = 0; y < _dh; y++)
		{
			const int sy = int(y * Step);
			if (sy >= _h)
				break;
			for (int x = 0; x < _dw; x++)
			{
				const int sx = int(x * Step);
				if (sx >= _w)
					break;
				const uint8_t* s = _pSrc + (size_t(sy) * _w + sx) * 4;
				uint8_t* d = _pDst + (size_t(y) * _dw + x) * 4;
				for (int c = 0; c < 3; c++)
				{
					const uint32_t v = d[c] + ((s[c] * m[c]) >> 8);
					d[c] = uint8_t(v > 255 ? 255 : v);
				}
				d[3] = 0;
			}
		}
	}
}

static void BM_MipHalf_PlainBox(benchmark::State& _State)
{
	std::vector<uint32_t> Src = MakePixels();
	std::vector<uint32_t> Dst(size_t(N / 2) * (N / 2));
	for (auto _ : _State)
	{
		PlainBoxHalf(reinterpret_cast<const uint8_t*>(Src.data()), reinterpret_cast<uint8_t*>(Dst.data()), N, N);
		benchmark::DoNotOptimize(Dst.data());
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * N * N * 4);
}
BENCHMARK(BM_MipHalf_PlainBox);

static void BM_Stretch_PlainMulAdd(benchmark::State& _State)
{
	std::vector<uint32_t> Src = MakePixels();
	std::vector<uint32_t> Dst(size_t(N / 2) * (N / 2));
	for (auto _ : _State)
	{
		PlainStretchMulAdd(reinterpret_cast<const uint8_t*>(Src.data()), N, N, reinterpret_cast<uint8_t*>(Dst.data()),
			N / 2, N / 2, 0.5f, 0xFF808080u);
		benchmark::DoNotOptimize(Dst.data());
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * (N / 2) * (N / 2));
}
BENCHMARK(BM_Stretch_PlainMulAdd);

static void BM_MipHalf_StretchHalf(benchmark::State& _State)
{
	std::vector<uint32_t> Pixels = MakePixels();
	spCImage spSrc = new CImage, spDst = new CImage;
	spSrc->CreateReference(N, N, IMAGE_FORMAT_RGBA32, IMAGE_MEM_OFFSCREEN | IMAGE_MEM_SYSTEM, N * 4, Pixels.data());
	spDst->Create(N / 2, N / 2, IMAGE_FORMAT_RGBA32, IMAGE_MEM_OFFSCREEN | IMAGE_MEM_SYSTEM);
	for (auto _ : _State)
	{
		CImage::StretchHalf(spSrc, spDst);
		benchmark::ClobberMemory();
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * N * N * 4);
}
BENCHMARK(BM_MipHalf_StretchHalf);

static void BM_Stretch_BltStretch(benchmark::State& _State)
{
	std::vector<uint32_t> Pixels = MakePixels();
	spCImage spSrc = new CImage, spDst = new CImage;
	spSrc->CreateReference(N, N, IMAGE_FORMAT_RGBA32, IMAGE_MEM_OFFSCREEN | IMAGE_MEM_SYSTEM, N * 4, Pixels.data());
	spDst->Create(N / 2, N / 2, IMAGE_FORMAT_RGBA32, IMAGE_MEM_OFFSCREEN | IMAGE_MEM_SYSTEM);
	spDst->Fill(spDst->GetClipRect(), 0);
	for (auto _ : _State)
	{
		spDst->BltStretch(spDst->GetClipRect(), *spSrc, IMAGE_OPER_MULADDSATURATE, CVec2Dfp32(0, 0),
			CVec2Dfp32(0.5f, 0.5f), int32(0xFF808080u));
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * (N / 2) * (N / 2));
}
BENCHMARK(BM_Stretch_BltStretch);

#ifdef ZDK_BENCH_HAVE_STB
static void BM_MipHalf_StbResize(benchmark::State& _State)
{
	std::vector<uint32_t> Src = MakePixels();
	std::vector<uint32_t> Dst(size_t(N / 2) * (N / 2));
	for (auto _ : _State)
	{
		stbir_resize_uint8(reinterpret_cast<const unsigned char*>(Src.data()), N, N, 0,
			reinterpret_cast<unsigned char*>(Dst.data()), N / 2, N / 2, 0, 4);
		benchmark::DoNotOptimize(Dst.data());
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * N * N * 4);
}
BENCHMARK(BM_MipHalf_StbResize);
#endif

BENCHMARK_MAIN();
