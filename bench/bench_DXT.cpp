// DXT1 / DXT3 encoding and decoding of one 512 x 512 RGBA image: the engine's block
// coder against libsquish (cluster fit and iterative cluster fit) and stb_dxt (high
// quality), each only when its header is present. What each side does:
//   - every side runs on one thread: libsquish through its per-block entry points
//     (squish::CompressMasked, squish::Decompress; its whole-image functions spread
//     over OpenMP threads), stb_dxt block by block, the engine's coder as it is; the
//     4 x 4 tiles are gathered inside the timed loop for both peers;
//   - every encoder gets the same luminance weights (0.3086, 0.6094, 0.0820);
//   - the blocks of every encoder are decoded by one reference decoder written here
//     from the block format (neither side's own decoder), and scored by the same
//     rule: RMS error against the source in 8-bit units over red, green and blue
//     (plain and weighted) and, for DXT3, alpha.
#include "Raster/MDXTCoder.h"

#include "BenchMain.h"

#include <cmath>
#include <cstring>
#include <vector>

#ifdef ZDK_HAVE_SQUISH
#include <squish.h>
#define BENCH_DXT_SQUISH 1
#endif

#ifdef ZDK_HAVE_STB
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#define BENCH_DXT_STB 1
#endif

namespace
{
const uint32 SIZE = 512;
const fp32 WR = 0.3086f, WG = 0.6094f, WB = 0.0820f;

// The test image as 0xAARRGGBB words: smooth colour gradients, a few hard-edged discs,
// fine noise and an alpha ramp with a hard step, made with a fixed generator.
const std::vector<uint32>& Image()
{
	static std::vector<uint32> s_lPixels;
	if (s_lPixels.empty())
	{
		s_lPixels.resize(size_t(SIZE) * SIZE);
		uint32 Seed = 12345;
		auto Noise = [&]() {
			Seed = Seed * 1664525u + 1013904223u;
			return int(Seed >> 28) - 8;
		};
		for (uint32 y = 0; y < SIZE; y++)
			for (uint32 x = 0; x < SIZE; x++)
			{
				double r = 128 + 100 * std::sin(x * 0.013) * std::cos(y * 0.007);
				double g = 128 + 110 * std::cos((x + y) * 0.009);
				double b = 64 + y * 0.35;
				for (int d = 0; d < 6; d++)
				{
					const double cx = 60 + 80 * d, cy = 90 + 60 * (d % 4), dx = x - cx, dy = y - cy;
					if (dx * dx + dy * dy < 900)
					{
						r = 40 * d;
						g = 255 - 40 * d;
						b = 200;
					}
				}
				auto Clamp = [](double _v) { return uint32(_v < 0 ? 0 : _v > 255 ? 255 : _v); };
				const uint32 a = (x < SIZE / 2) ? Clamp(x * 255.0 / (SIZE / 2)) : ((y / 32) & 1) ? 255 : 0;
				s_lPixels[size_t(y) * SIZE + x] =
					(a << 24) | (Clamp(r + Noise()) << 16) | (Clamp(g + Noise()) << 8) | Clamp(b + Noise());
			}
	}
	return s_lPixels;
}

CDXT_SurfaceDesc SourceDesc()
{
	CDXT_SurfaceDesc d;
	d.m_Flags = DXT_DDSD_UNCOMPRESSED;
	d.m_Width = SIZE;
	d.m_Height = SIZE;
	d.m_Pitch = SIZE * 4;
	d.m_pSurface = const_cast<uint32*>(Image().data());
	d.m_PixelFormat.m_Flags = DXT_DDPF_RGB | DXT_DDPF_ALPHAPIXELS;
	d.m_PixelFormat.m_BitCount = 32;
	d.m_PixelFormat.m_RedMask = 0xFF0000;
	d.m_PixelFormat.m_GreenMask = 0xFF00;
	d.m_PixelFormat.m_BlueMask = 0xFF;
	d.m_PixelFormat.m_AlphaMask = 0xFF000000;
	return d;
}

CDXT_SurfaceDesc BlockDesc(const std::vector<uint8>& _Blocks, uint32 _Options)
{
	CDXT_SurfaceDesc d;
	d.m_Flags = DXT_DDSD_COMPRESSED;
	d.m_Width = SIZE;
	d.m_Height = SIZE;
	d.m_pSurface = const_cast<uint8*>(_Blocks.data());
	d.m_PixelFormat.m_Flags = DXT_DDPF_FOURCC;
	d.m_PixelFormat.m_FourCC = _Options ? DXT_FOURCC_DXT3 : DXT_FOURCC_DXT1;
	d.m_PixelFormat.m_BitCount = _Options;
	return d;
}

// The reference decoder of the scores: DXT1 (8-byte colour blocks, three-colour mode
// with transparent black when the first colour is not above the second) and DXT3 (8
// bytes of 4-bit explicit alpha, then a four-colour block), into 0xAARRGGBB words.
uint32 Expand565(uint32 _c)
{
	const uint32 r = (_c >> 11) & 31, g = (_c >> 5) & 63, b = _c & 31;
	return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

uint32 Mix(uint32 _a, uint32 _b, uint32 _wa, uint32 _wb, uint32 _div)
{
	uint32 Out = 0;
	for (int Shift = 0; Shift < 24; Shift += 8)
		Out |= ((((_a >> Shift) & 255) * _wa + ((_b >> Shift) & 255) * _wb) / _div) << Shift;
	return Out;
}

std::vector<uint32> DecodeReference(const std::vector<uint8>& _Blocks, uint32 _Options)
{
	std::vector<uint32> Out(size_t(SIZE) * SIZE);
	const bool bAlpha = _Options != 0;
	const uint8* p = _Blocks.data();
	for (uint32 by = 0; by < SIZE; by += 4)
		for (uint32 bx = 0; bx < SIZE; bx += 4)
		{
			uint64 Alpha = 0;
			if (bAlpha)
			{
				for (int i = 7; i >= 0; i--)
					Alpha = (Alpha << 8) | p[i];
				p += 8;
			}
			const uint32 c0 = uint32(p[0] | p[1] << 8), c1 = uint32(p[2] | p[3] << 8);
			const uint32 Bits = uint32(p[4] | p[5] << 8 | p[6] << 16 | uint32(p[7]) << 24);
			p += 8;
			uint32 lColour[4] = {Expand565(c0) | 0xFF000000u, Expand565(c1) | 0xFF000000u, 0, 0};
			if (c0 > c1 || bAlpha)
			{
				lColour[2] = Mix(lColour[0], lColour[1], 2, 1, 3) | 0xFF000000u;
				lColour[3] = Mix(lColour[0], lColour[1], 1, 2, 3) | 0xFF000000u;
			}
			else
			{
				lColour[2] = Mix(lColour[0], lColour[1], 1, 1, 2) | 0xFF000000u;
				lColour[3] = 0; // transparent black
			}
			for (uint32 k = 0; k < 16; k++)
			{
				uint32 c = lColour[(Bits >> (2 * k)) & 3];
				if (bAlpha)
					c = (c & 0x00FFFFFFu) | (uint32((Alpha >> (4 * k)) & 15) * 17) << 24;
				Out[size_t(by + k / 4) * SIZE + bx + k % 4] = c;
			}
		}
	return Out;
}

// Reports the RMS error of the blocks against the source.
void ReportError(benchmark::State& _State, const std::vector<uint8>& _Blocks, uint32 _Options)
{
	const std::vector<uint32>& Src = Image();
	const std::vector<uint32> Out = DecodeReference(_Blocks, _Options);
	const double lWeights[3] = {WB, WG, WR}; // blue, green, red by shift
	double SumRGB = 0.0, SumWeighted = 0.0, SumA = 0.0;
	for (size_t i = 0; i < Src.size(); i++)
	{
		for (int Ch = 0; Ch < 3; Ch++)
		{
			const double d = int((Src[i] >> (8 * Ch)) & 255) - int((Out[i] >> (8 * Ch)) & 255);
			SumRGB += d * d;
			SumWeighted += lWeights[Ch] * lWeights[Ch] * d * d;
		}
		const double d = int(Src[i] >> 24) - int(Out[i] >> 24);
		SumA += d * d;
	}
	_State.counters["rms_rgb"] = std::sqrt(SumRGB / (3.0 * Src.size()));
	// The error the engine's encoder minimises: channels scaled by the luminance weights.
	_State.counters["rms_weighted"] = std::sqrt(SumWeighted / Src.size());
	if (_Options)
		_State.counters["rms_alpha"] = std::sqrt(SumA / Src.size());
}

uint32 OptionsOf(benchmark::State& _State)
{
	return _State.range(0) == 3 ? uint32(DXT_OPTION_EXPLICITALPHA) : uint32(DXT_OPTION_NOALPHA);
}

std::vector<uint8> EncodeZdk(uint32 _Options)
{
	const CDXT_SurfaceDesc Src = SourceDesc();
	std::vector<uint8> Blocks(DXT_GetCompressedSize(Src, _Options));
	CDXT_SurfaceDesc Dst;
	DXT_Encode(Src, Image().size() * 4, Dst, Blocks.data(), Blocks.size(), _Options, WR, WG, WB);
	return Blocks;
}

void BM_DXT_Encode_Zdk(benchmark::State& _State)
{
	const uint32 Options = OptionsOf(_State);
	std::vector<uint8> Blocks;
	for (auto _ : _State)
	{
		Blocks = EncodeZdk(Options);
		benchmark::DoNotOptimize(Blocks.data());
	}
	ReportError(_State, Blocks, Options);
	_State.SetItemsProcessed(int64_t(_State.iterations()) * SIZE * SIZE);
}
BENCHMARK(BM_DXT_Encode_Zdk)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_DXT_Decode_Zdk(benchmark::State& _State)
{
	const uint32 Options = OptionsOf(_State);
	static std::vector<uint8> s_lBlocks[2];
	std::vector<uint8>& Blocks = s_lBlocks[Options ? 1 : 0];
	if (Blocks.empty())
		Blocks = EncodeZdk(Options);
	std::vector<uint32> Out(size_t(SIZE) * SIZE);
	for (auto _ : _State)
	{
		CDXT_SurfaceDesc Dst;
		DXT_Decode(BlockDesc(Blocks, Options), Blocks.size(), Dst, Out.data(), Out.size() * 4);
		benchmark::DoNotOptimize(Out.data());
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * SIZE * SIZE);
}
BENCHMARK(BM_DXT_Decode_Zdk)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

#ifdef BENCH_DXT_SQUISH
// libsquish takes bytes R, G, B, A. For DXT1 the alpha is made opaque: libsquish
// would otherwise code pixels with alpha below 128 as transparent texels.
const std::vector<uint8>& ImageRGBA(bool _bOpaque)
{
	static std::vector<uint8> s_lBytes[2];
	std::vector<uint8>& Bytes = s_lBytes[_bOpaque ? 1 : 0];
	if (Bytes.empty())
		for (uint32 p : Image())
			Bytes.insert(Bytes.end(), {uint8(p >> 16), uint8(p >> 8), uint8(p), _bOpaque ? uint8(255) : uint8(p >> 24)});
	return Bytes;
}

int SquishFlags(benchmark::State& _State, int _Fit)
{
	return (_State.range(0) == 3 ? squish::kDxt3 : squish::kDxt1) | _Fit;
}

// The image block by block through libsquish's single-block coder, on this thread.
void SquishCompressImage(const uint8* _pRGBA, uint8* _pBlocks, int _Flags, float* _pMetric)
{
	const int BlockBytes = (_Flags & squish::kDxt1) ? 8 : 16;
	for (uint32 by = 0; by < SIZE; by += 4)
		for (uint32 bx = 0; bx < SIZE; bx += 4)
		{
			uint8 lTile[64];
			for (uint32 y = 0; y < 4; y++)
				memcpy(lTile + 16 * y, _pRGBA + (size_t(by + y) * SIZE + bx) * 4, 16);
			squish::CompressMasked(lTile, 0xFFFF, _pBlocks, _Flags, _pMetric);
			_pBlocks += BlockBytes;
		}
}

void SquishDecompressImage(uint8* _pRGBA, const uint8* _pBlocks, int _Flags)
{
	const int BlockBytes = (_Flags & squish::kDxt1) ? 8 : 16;
	for (uint32 by = 0; by < SIZE; by += 4)
		for (uint32 bx = 0; bx < SIZE; bx += 4)
		{
			uint8 lTile[64];
			squish::Decompress(lTile, _pBlocks, _Flags);
			for (uint32 y = 0; y < 4; y++)
				memcpy(_pRGBA + (size_t(by + y) * SIZE + bx) * 4, lTile + 16 * y, 16);
			_pBlocks += BlockBytes;
		}
}

void SquishEncode(benchmark::State& _State, int _Fit)
{
	const uint32 Options = OptionsOf(_State);
	const int Flags = SquishFlags(_State, _Fit);
	std::vector<uint8> Blocks(squish::GetStorageRequirements(SIZE, SIZE, Flags));
	float lMetric[3] = {WR, WG, WB};
	for (auto _ : _State)
	{
		SquishCompressImage(ImageRGBA(!Options).data(), Blocks.data(), Flags, lMetric);
		benchmark::DoNotOptimize(Blocks.data());
	}
	ReportError(_State, Blocks, Options);
	_State.SetItemsProcessed(int64_t(_State.iterations()) * SIZE * SIZE);
}

void BM_DXT_Encode_SquishCluster(benchmark::State& _State)
{
	SquishEncode(_State, squish::kColourClusterFit);
}
BENCHMARK(BM_DXT_Encode_SquishCluster)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_DXT_Encode_SquishIterative(benchmark::State& _State)
{
	SquishEncode(_State, squish::kColourIterativeClusterFit);
}
BENCHMARK(BM_DXT_Encode_SquishIterative)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_DXT_Decode_Squish(benchmark::State& _State)
{
	const int Flags = SquishFlags(_State, squish::kColourClusterFit);
	std::vector<uint8> Blocks(squish::GetStorageRequirements(SIZE, SIZE, Flags));
	float lMetric[3] = {WR, WG, WB};
	SquishCompressImage(ImageRGBA(_State.range(0) != 3).data(), Blocks.data(), Flags, lMetric);
	std::vector<uint8> Out(size_t(SIZE) * SIZE * 4);
	for (auto _ : _State)
	{
		SquishDecompressImage(Out.data(), Blocks.data(), Flags);
		benchmark::DoNotOptimize(Out.data());
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * SIZE * SIZE);
}
BENCHMARK(BM_DXT_Decode_Squish)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
#endif

#ifdef BENCH_DXT_STB
// stb_dxt codes colour blocks (its alpha mode is DXT5, not DXT3): DXT1 only.
void BM_DXT_Encode_Stb(benchmark::State& _State)
{
	const std::vector<uint32>& Src = Image();
	std::vector<uint8> Blocks(size_t(SIZE / 4) * (SIZE / 4) * 8);
	for (auto _ : _State)
	{
		uint8* pOut = Blocks.data();
		for (uint32 ty = 0; ty < SIZE; ty += 4)
			for (uint32 tx = 0; tx < SIZE; tx += 4)
			{
				uint8 lTile[64];
				for (uint32 k = 0; k < 16; k++)
				{
					const uint32 p = Src[size_t(ty + k / 4) * SIZE + tx + k % 4];
					lTile[4 * k + 0] = uint8(p >> 16);
					lTile[4 * k + 1] = uint8(p >> 8);
					lTile[4 * k + 2] = uint8(p);
					lTile[4 * k + 3] = 255;
				}
				stb_compress_dxt_block(pOut, lTile, 0, STB_DXT_HIGHQUAL);
				pOut += 8;
			}
		benchmark::DoNotOptimize(Blocks.data());
	}
	ReportError(_State, Blocks, 0);
	_State.SetItemsProcessed(int64_t(_State.iterations()) * SIZE * SIZE);
}
BENCHMARK(BM_DXT_Encode_Stb)->Arg(1)->Unit(benchmark::kMillisecond);
#endif
} // namespace

ZDK_BENCH_MAIN();
