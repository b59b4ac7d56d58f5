// Mip reduction and scaled blending of a 1024 x 1024 32-bit image: the image class's
// StretchHalf and BltStretch against a plain C++ box filter and nearest-sample
// multiply-add written here, and against stb_image_resize when it is installed. Both
// sides of the mip pair do the same job: a 2 x 2 box filter to 512 x 512 over four
// 8-bit channels, alpha as a plain channel; stb_image_resize runs with its box filter
// (STBIR_FILTER_BOX), clamped edges, linear colour space and no alpha weighting, so it
// averages the same four pixels (in float, rounded) instead of its default wider
// filter. Pixel-format conversion against pixman and colour quantisation against
// libimagequant (see below).
#include "BenchMain.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "Raster/MImage.h"

#ifdef ZDK_HAVE_STB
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
		stbir_resize_uint8_generic(reinterpret_cast<const unsigned char*>(Src.data()), N, N, 0,
			reinterpret_cast<unsigned char*>(Dst.data()), N / 2, N / 2, 0, 4, STBIR_ALPHA_CHANNEL_NONE, 0,
			STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
		benchmark::DoNotOptimize(Dst.data());
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * N * N * 4);
}
BENCHMARK(BM_MipHalf_StbResize);
#endif

// ---------------------------------------------------------------------------------
// Pixel-format conversion of a 1024 x 1024 image: CImage::Convert against pixman's
// SRC composite between the same layouts. Goal: at least 0.8 of pixman's speed.
// Quantisation of a 512 x 512 RGB-24 picture to 256 colours, with and without
// dither: the octree quantiser against libimagequant at its fastest setting (speed
// 10); each run reports the PSNR of its result. Goal: no slower than libimagequant.
// Both families are registered from the tables below (see main).
// ---------------------------------------------------------------------------------
#ifdef ZDK_HAVE_PIXMAN
#include <pixman-1/pixman.h>
#define ZDK_BENCH_PIXMAN 1
#endif
#ifdef ZDK_HAVE_IMAGEQUANT
#include <libimagequant.h>
#define ZDK_BENCH_IMAGEQUANT 1
#endif
#include <cmath>
#include <string>
#include "Raster/MImage_Quantize.h"

namespace
{
	const int NC = 1024;

	// A source image in _Format whose bytes are noise (palette entries too).
	spCImage MakeSource(int _Format, int _w, int _h)
	{
		spCImage sp = new CImage;
		sp->Create(_w, _h, _Format, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		uint32_t s = 777;
		uint8_t* p = (uint8_t*)sp->Lock();
		for (int y = 0; y < _h; y++)
			for (int i = 0; i < _w * sp->GetPixelSize(); i++)
			{
				s = s * 1103515245u + 12345u;
				p[size_t(y) * sp->GetModulo() + i] = uint8_t(s >> 16);
			}
		sp->Unlock();
		if (_Format == IMAGE_FORMAT_CLUT8)
		{
			CPixel32 lPal[256];
			for (int i = 0; i < 256; i++)
			{
				s = s * 1103515245u + 12345u;
				lPal[i] = CPixel32(s | 0xFF000000u);
			}
			sp->GetPalette()->SetPalette(lPal, 0, 256);
		}
		return sp;
	}

	void RunConvert(benchmark::State& _State, int _SrcFormat, int _DestFormat, int _Kind)
	{
		spCImage spSrc = MakeSource(_SrcFormat, NC, NC);
		spCImage spDest = new CImage;
		spDest->Create(NC, NC, _DestFormat, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		for (auto _ : _State)
		{
			CImage::Convert(spSrc, spDest, _Kind);
			benchmark::ClobberMemory();
		}
		_State.SetItemsProcessed(int64_t(_State.iterations()) * NC * NC);
	}

	// The measured conversions: BM_Convert_<name>, and BM_Convert_<name>_Pixman
	// between pixman's formats of the same layout.
	struct CConvertCase
	{
		const char* m_pName;
		int m_Src, m_Dest, m_Kind;
	};
	const CConvertCase g_lConversions[] = {
		{"RGB24_RGBA32", IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGBA32, IMAGE_CONVERT_RGBA},
		{"RGBA32_RGB565", IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGB565, IMAGE_CONVERT_RGB},
		{"RGB32_RGB565", IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB565, IMAGE_CONVERT_RGB},
		{"RGBA32_RGBA4444", IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGBA4444, IMAGE_CONVERT_RGBA},
		{"Palette8_RGBA32", IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGBA32, IMAGE_CONVERT_RGBA},
	};

#ifdef ZDK_BENCH_PIXMAN
	// pixman's source and destination format of each conversion above, in order.
	const pixman_format_code_t g_lPixmanFormats[][2] = {
		{PIXMAN_r8g8b8, PIXMAN_a8r8g8b8},
		{PIXMAN_a8r8g8b8, PIXMAN_r5g6b5},
		{PIXMAN_x8r8g8b8, PIXMAN_r5g6b5},
		{PIXMAN_a8r8g8b8, PIXMAN_a4r4g4b4},
		{PIXMAN_c8, PIXMAN_a8r8g8b8},
	};
	static_assert(sizeof(g_lPixmanFormats) / sizeof(g_lPixmanFormats[0]) ==
		sizeof(g_lConversions) / sizeof(g_lConversions[0]));

	void RunPixman(benchmark::State& _State, int _SrcFormat, int _DestFormat, pixman_format_code_t _PixSrc,
		pixman_format_code_t _PixDest)
	{
		spCImage spSrc = MakeSource(_SrcFormat, NC, NC);
		const int DestBytes = CImage::Format2PixelSize(_DestFormat);
		pixman_indexed_t Indexed;
		memset(&Indexed, 0, sizeof(Indexed));
		pixman_image_t* pSrc = pixman_image_create_bits(_PixSrc, NC, NC, (uint32_t*)spSrc->Lock(), spSrc->GetModulo());
		if (_SrcFormat == IMAGE_FORMAT_CLUT8)
		{
			CPixel32 lPal[256];
			spSrc->GetPalette()->GetPalette(lPal, 0, 256);
			for (int i = 0; i < 256; i++)
				Indexed.rgba[i] = uint32_t(lPal[i]);
			pixman_image_set_indexed(pSrc, &Indexed);
		}
		std::vector<uint32_t> lDest(size_t(NC) * NC * DestBytes / 4 + 1);
		pixman_image_t* pDest = pixman_image_create_bits(_PixDest, NC, NC, lDest.data(), NC * DestBytes);
		for (auto _ : _State)
		{
			pixman_image_composite32(PIXMAN_OP_SRC, pSrc, nullptr, pDest, 0, 0, 0, 0, 0, 0, NC, NC);
			benchmark::ClobberMemory();
		}
		_State.SetItemsProcessed(int64_t(_State.iterations()) * NC * NC);
		pixman_image_unref(pDest);
		pixman_image_unref(pSrc);
		spSrc->Unlock();
	}
#endif

	const int NQ = 512;

	// A photograph-like picture as 0xRRGGBB words: smooth colour fields, edges and
	// some grain.
	const std::vector<uint32_t>& PictureColours()
	{
		static std::vector<uint32_t> s_lColours;
		if (!s_lColours.empty())
			return s_lColours;
		s_lColours.reserve(size_t(NQ) * NQ);
		uint32_t s = 4242;
		auto Clamp = [](double v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
		for (int y = 0; y < NQ; y++)
			for (int x = 0; x < NQ; x++)
			{
				s = s * 1103515245u + 12345u;
				const int Grain = int((s >> 16) & 15) - 8;
				const double fx = x / double(NQ), fy = y / double(NQ);
				const bool bDisc = (x - 300) * (x - 300) + (y - 200) * (y - 200) < 120 * 120;
				double r = 255 * fx, g = 255 * (0.5 + 0.5 * std::sin(fy * 9.0)), b = 255 * (1.0 - fx * fy);
				if (bDisc)
					r = 230, g = 180 - 60 * fy, b = 40;
				s_lColours.push_back(Clamp(r + Grain) << 16 | Clamp(g + Grain) << 8 | Clamp(b + Grain));
			}
		return s_lColours;
	}

	// The picture as an RGB-24 image (bytes blue, green, red).
	spCImage MakePicture()
	{
		spCImage sp = new CImage;
		sp->Create(NQ, NQ, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		const std::vector<uint32_t>& lColours = PictureColours();
		for (int y = 0; y < NQ; y++)
		{
			uint8_t lRow[NQ * 3];
			for (int x = 0; x < NQ; x++)
				memcpy(lRow + 3 * x, &lColours[size_t(y) * NQ + x], 3); // little-endian: b, g, r
			sp->SetRAWData(CPnt(0, y), NQ * 3, lRow);
		}
		return sp;
	}

	// PSNR over the three colour channels of the picture and its mapped colours
	// (palette entries as 0xRRGGBB words).
	void ReportPSNR(benchmark::State& _State, const uint8_t* _pIndices, const uint32_t* _pPalette)
	{
		const std::vector<uint32_t>& lColours = PictureColours();
		double Sum = 0;
		for (size_t i = 0; i < lColours.size(); i++)
			for (int Shift = 0; Shift < 24; Shift += 8)
			{
				const double d = double((lColours[i] >> Shift) & 0xFF) - double((_pPalette[_pIndices[i]] >> Shift) & 0xFF);
				Sum += d * d;
			}
		const double Mse = Sum / (double(lColours.size()) * 3);
		_State.counters["PSNR"] = Mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / Mse) : 99.0;
	}

	void RunOctree(benchmark::State& _State, int _eDither)
	{
		spCImage spPicture = MakePicture();
		spCImage spResult;
		TPtr<COctreeQuantize> spQuant = new COctreeQuantize;
		for (auto _ : _State)
		{
			spQuant->Begin();
			spQuant->Include(spPicture);
			spQuant->End();
			spResult = spQuant->Quantize(spPicture, _eDither);
			benchmark::DoNotOptimize(spResult.Get());
		}
		std::vector<uint8_t> lIndices(size_t(NQ) * NQ);
		for (int y = 0; y < NQ; y++)
			spResult->GetRAWData(CPnt(0, y), NQ, lIndices.data() + size_t(y) * NQ);
		CPixel32 lPal[256];
		spResult->GetPalette()->GetPalette(lPal, 0, 256);
		uint32_t lPalette[256];
		for (int i = 0; i < 256; i++)
			lPalette[i] = uint32_t(lPal[i]) & 0xFFFFFF;
		ReportPSNR(_State, lIndices.data(), lPalette);
	}

#ifdef ZDK_BENCH_IMAGEQUANT
	void RunImageQuant(benchmark::State& _State, float _Dither)
	{
		// libimagequant reads RGBA bytes in memory order r, g, b, a.
		std::vector<uint8_t> lRGBA;
		lRGBA.reserve(size_t(NQ) * NQ * 4);
		for (uint32_t c : PictureColours())
			lRGBA.insert(lRGBA.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255});
		std::vector<uint8_t> lIndices(size_t(NQ) * NQ);
		uint32_t lPalette[256] = {};
		liq_attr* pAttr = liq_attr_create();
		liq_set_speed(pAttr, 10);
		liq_set_max_colors(pAttr, 256);
		for (auto _ : _State)
		{
			liq_image* pImage = liq_image_create_rgba(pAttr, lRGBA.data(), NQ, NQ, 0);
			liq_result* pResult = nullptr;
			if (liq_image_quantize(pImage, pAttr, &pResult) == LIQ_OK)
			{
				liq_set_dithering_level(pResult, _Dither);
				liq_write_remapped_image(pResult, pImage, lIndices.data(), lIndices.size());
				const liq_palette* pPal = liq_get_palette(pResult);
				for (unsigned i = 0; i < pPal->count && i < 256; i++)
					lPalette[i] = uint32_t(pPal->entries[i].b) | uint32_t(pPal->entries[i].g) << 8 |
						uint32_t(pPal->entries[i].r) << 16;
				liq_result_destroy(pResult);
			}
			liq_image_destroy(pImage);
			benchmark::DoNotOptimize(lIndices.data());
		}
		liq_attr_destroy(pAttr);
		ReportPSNR(_State, lIndices.data(), lPalette);
	}
#endif

	// Each quantiser without dither and with it (the octree quantiser's dither
	// argument 0 is Floyd-Steinberg, 1 none).
	void RegisterConversionsAndQuantisers()
	{
		for (size_t i = 0; i < sizeof(g_lConversions) / sizeof(g_lConversions[0]); i++)
		{
			const CConvertCase& c = g_lConversions[i];
			const std::string Name = std::string("BM_Convert_") + c.m_pName;
			benchmark::RegisterBenchmark(Name.c_str(), RunConvert, c.m_Src, c.m_Dest, c.m_Kind);
#ifdef ZDK_BENCH_PIXMAN
			benchmark::RegisterBenchmark((Name + "_Pixman").c_str(), RunPixman, c.m_Src, c.m_Dest, g_lPixmanFormats[i][0],
				g_lPixmanFormats[i][1]);
#endif
		}
		benchmark::RegisterBenchmark("BM_Quantize_Octree", RunOctree, 1)->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark("BM_Quantize_Octree_Dither", RunOctree, 0)->Unit(benchmark::kMillisecond);
#ifdef ZDK_BENCH_IMAGEQUANT
		benchmark::RegisterBenchmark("BM_Quantize_LibImageQuant", RunImageQuant, 0.0f)->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark("BM_Quantize_LibImageQuant_Dither", RunImageQuant, 1.0f)
			->Unit(benchmark::kMillisecond);
#endif
	}
}

// Registered before main runs, as the BENCHMARK macros do.
const bool g_bRegistered = (RegisterConversionsAndQuantisers(), true);

ZDK_BENCH_MAIN();
