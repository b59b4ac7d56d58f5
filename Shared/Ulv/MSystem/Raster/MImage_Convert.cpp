// Pixel-format conversion: the run converter every change of format goes through
// (ConvertPixelArray), image-level conversion with quantisation into palette formats,
// single-colour conversion, the 16-bit pack and unpack helpers, and the blending of
// one run into another (ProcessPixelArray and the packed 32-bit colour operations).
//
// Each supported (source, destination, kind) triple is one instantiation of a tight
// loop: the source pixel is decoded into 8-bit channels, the kind's alpha rule
// applied and the destination pixel encoded, all inlined.
#include "Raster/MImage.h"
#include "Raster/MImage_Quantize.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "MRTC_System.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
// The name is defined as 0 or 1 on both branches because the code below tests its value with #if,
// not whether it exists.
#define ZDK_CONVERT_SSE2 1
#else
#define ZDK_CONVERT_SSE2 0
#endif

namespace
{
	// The alpha rules as template arguments of ConvertRun, so the choice is made at compile time
	// and costs nothing per pixel. They are separate from the IMAGE_CONVERT_ values that callers
	// pass; g_lConvertKinds is where the two are tied together, through the FindRun functions.
	enum
	{
		MODE_RGB,
		MODE_RGBA,
		MODE_AFROMRGB,
		MODE_INVALPHA,
	};

	// One pixel between Decode and Encode, with 0 to 255 in each channel. The channels are ints so
	// that weighted sums such as r + 2 * g + b, at most 1020, fit before they are shifted down.
	struct CChannels
	{
		int r, g, b, a;
	};

	// Goes through memcpy because the address comes from a byte pointer and may not be aligned for
	// a float.
	inline fp32 LoadF(const uint8* _p)
	{
		fp32 f;
		memcpy(&f, _p, 4);
		return f;
	}
	inline void StoreF(uint8* _p, fp32 _f)
	{
		memcpy(_p, &_f, 4);
	}

	// A float channel on the 0-255 scale as a byte: capped at 255, rounded to the
	// nearest integer with ties to even; negative values and NaN give 0.
	inline int FloatToByte(fp32 _f)
	{
		// Written as a negated comparison on purpose: every comparison with NaN is false, so NaN
		// takes this branch. With _f <= 0.0f it would pass both tests and reach the int
		// conversion, which is undefined for NaN.
		if (!(_f > 0.0f))
			return 0;
		if (_f >= 255.0f)
			return 255;
		// Ties to even is the default rounding mode, which nearbyint follows: 2.5 gives 2 and 3.5
		// gives 4. The two tests above keep the result within 0 to 255.
		return int(std::nearbyint(_f));
	}

	// Green counts twice and the sum is divided by four, rounding down: (10, 20, 30) gives (10 +
	// 40 + 30) >> 2 = 20. A grey pixel keeps its exact value, since 4 * g >> 2 is g.
	inline int Brightness(const CChannels& _c)
	{
		return (_c.r + 2 * _c.g + _c.b) >> 2;
	}

	// Reads pixel _i of a run into 8-bit channels. _pPal is used by CLUT8 alone and must then
	// cover every index that occurs in the run. Formats without alpha report 255, except the float
	// format, which reports 0. A source format with no branch here stops the build at the
	// static_assert.
	template <int32 SRC>
	inline CChannels Decode(const uint8* _p, int _i, const CPixel32* _pPal)
	{
		if constexpr (SRC == IMAGE_FORMAT_CLUT8)
		{
			CPixel32 c = _pPal[_p[_i]];
			// The palette entry's own alpha is dropped, so a palette pixel is opaque whatever its
			// entry holds.
			return {c.GetR(), c.GetG(), c.GetB(), 255};
		}
		else if constexpr (SRC == IMAGE_FORMAT_RGB565)
		{
			uint32 v = MRTC_LoadLE16(_p + 2 * _i);
			// The low bits are left at zero, so full red or blue, 31, becomes 248 and full green,
			// 63, becomes 252. ConvFromRGB565 fills those bits from the top ones and gives 255 for
			// the same values.
			return {int((v >> 11) << 3), int(((v >> 5) & 63) << 2), int((v & 31) << 3), 255};
		}
		else if constexpr (SRC == IMAGE_FORMAT_RGB24)
		{
			const uint8* p = _p + 3 * _i;
			// RGB24 is stored blue first in memory, which matches the byte order of a
			// little-endian 0xAARRGGBB word.
			return {p[2], p[1], p[0], 255};
		}
		else if constexpr (SRC == IMAGE_FORMAT_RGB32 || SRC == IMAGE_FORMAT_RGBA32)
		{
			uint32 v = MRTC_LoadLE32(_p + 4 * _i);
			int a = (SRC == IMAGE_FORMAT_RGBA32) ? int(v >> 24) : 255;
			return {int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255), a};
		}
		else if constexpr (SRC == IMAGE_FORMAT_GRAY8)
		{
			int g = _p[_i];
			return {g, g, g, 255};
		}
		else if constexpr (SRC == IMAGE_FORMAT_ALPHA8)
		{
			return {255, 255, 255, _p[_i]};
		}
		else
		{
			static_assert(SRC == IMAGE_FORMAT_RGB_FLOAT, "no decoder for this format");
			const uint8* p = _p + 12 * _i;
			return {FloatToByte(LoadF(p)), FloatToByte(LoadF(p + 4)), FloatToByte(LoadF(p + 8)), 0};
		}
	}

	// Writes pixel _i, the counterpart of Decode. Narrow channels are cut off, not rounded: 15 >>
	// 3 is 1. The caller settles alpha beforehand; formats without an alpha field ignore it, while
	// RGB32 stores it in its top byte and RGB555 always sets its top bit.
	template <int32 DST>
	inline void Encode(uint8* _p, int _i, const CChannels& _c)
	{
		if constexpr (DST == IMAGE_FORMAT_RGB555)
			MRTC_StoreLE16(_p + 2 * _i, 0x8000 | ((_c.r >> 3) << 10) | ((_c.g >> 3) << 5) | (_c.b >> 3));
		else if constexpr (DST == IMAGE_FORMAT_RGBA5551)
			MRTC_StoreLE16(_p + 2 * _i, ((_c.a >> 7) << 15) | ((_c.r >> 3) << 10) | ((_c.g >> 3) << 5) | (_c.b >> 3));
		else if constexpr (DST == IMAGE_FORMAT_RGB565)
			MRTC_StoreLE16(_p + 2 * _i, ((_c.r >> 3) << 11) | ((_c.g >> 2) << 5) | (_c.b >> 3));
		else if constexpr (DST == IMAGE_FORMAT_RGBA4444)
			MRTC_StoreLE16(_p + 2 * _i, ((_c.a >> 4) << 12) | ((_c.r >> 4) << 8) | ((_c.g >> 4) << 4) | (_c.b >> 4));
		else if constexpr (DST == IMAGE_FORMAT_RGB24)
		{
			uint8* p = _p + 3 * _i;
			p[0] = uint8(_c.b);
			p[1] = uint8(_c.g);
			p[2] = uint8(_c.r);
		}
		else if constexpr (DST == IMAGE_FORMAT_BGR24)
		{
			uint8* p = _p + 3 * _i;
			p[0] = uint8(_c.r);
			p[1] = uint8(_c.g);
			p[2] = uint8(_c.b);
		}
		else if constexpr (DST == IMAGE_FORMAT_RGB32 || DST == IMAGE_FORMAT_RGBA32)
			MRTC_StoreLE32(_p + 4 * _i, (uint32(_c.a) << 24) | (uint32(_c.r) << 16) | (uint32(_c.g) << 8) | uint32(_c.b));
		else if constexpr (DST == IMAGE_FORMAT_ABGR32)
			MRTC_StoreLE32(_p + 4 * _i, (uint32(_c.a) << 24) | (uint32(_c.b) << 16) | (uint32(_c.g) << 8) | uint32(_c.r));
		else if constexpr (DST == IMAGE_FORMAT_GRAY8)
			_p[_i] = uint8(Brightness(_c));
		else if constexpr (DST == IMAGE_FORMAT_ALPHA8)
			_p[_i] = uint8(_c.a);
		else
		{
			static_assert(DST == IMAGE_FORMAT_RGB_FLOAT, "no encoder for this format");
			uint8* p = _p + 12 * _i;
			StoreF(p, fp32(_c.r));
			StoreF(p + 4, fp32(_c.g));
			StoreF(p + 8, fp32(_c.b));
		}
	}

	// 32-bit pixels (0xAARRGGBB words) to RGB-565 by truncation, which needs no
	// channel split: three masks of the shifted word. Pixels are little-endian words,
	// as the host's are.
	void Pack565Plain(const uint8* _pSrc, uint8* _pDest, int _n)
	{
		// Each shift moves the top bits of one channel onto its field and the mask removes the
		// neighbours. For 0x00FF8040 red gives 0xF800, green 0x0400 and blue 0x0008, so the pixel
		// becomes 0xFC08.
		for (int i = 0; i < _n; i++)
		{
			uint32 s;
			memcpy(&s, _pSrc + 4 * i, 4);
			const uint16 d = uint16(((s >> 8) & 0xF800) | ((s >> 5) & 0x07E0) | ((s >> 3) & 0x001F));
			memcpy(_pDest + 2 * i, &d, 2);
		}
	}

#if ZDK_CONVERT_SSE2
	// Four words to RGB-565 in the low halves of four lanes, sign-extended so that a
	// signed pack keeps them. One multiply-add of the 16-bit halves moves red (top
	// five bits of the high half, x 0x2000) and blue (of the low half, x 4) five bits
	// above their places; green's six bits already stand there, and one shift of the
	// three brings them down.
	inline __m128i Pack565x4(__m128i _s)
	{
		// For 0x00FF8040 the products are 0xF8 * 0x2000 = 0x1F0000 and 0x40 * 4 = 0x100. With
		// green's 0x8000 the word is 0x1F8100, and five bits down that is 0xFC08, as in
		// Pack565Plain.
		const __m128i rb =
			_mm_madd_epi16(_mm_and_si128(_s, _mm_set1_epi32(0x00F800F8)), _mm_set1_epi32(0x20000004));
		const __m128i v = _mm_or_si128(rb, _mm_and_si128(_s, _mm_set1_epi32(0x0000FC00)));
		// Left by 11 and arithmetically right by 16 is a net shift right by five that also copies
		// bit 15 upwards. Without the sign copy, _mm_packs_epi32 would see 0xF800 as 63488 and
		// clamp it to 32767.
		return _mm_srai_epi32(_mm_slli_epi32(v, 11), 16);
	}

	// The same bytes as Pack565Plain, eight pixels a step.
	void Pack565SSE2(const uint8* _pSrc, uint8* _pDest, int _n)
	{
		int i = 0;
		// Each turn reads 64 bytes and writes 32. The unaligned loads and stores put no alignment
		// demand on either pointer, which matters because rows may start at any address.
		for (; i + 16 <= _n; i += 16)
		{
			const __m128i a = _mm_loadu_si128((const __m128i*)(_pSrc + 4 * i));
			const __m128i b = _mm_loadu_si128((const __m128i*)(_pSrc + 4 * i + 16));
			const __m128i c = _mm_loadu_si128((const __m128i*)(_pSrc + 4 * i + 32));
			const __m128i d = _mm_loadu_si128((const __m128i*)(_pSrc + 4 * i + 48));
			_mm_storeu_si128((__m128i*)(_pDest + 2 * i), _mm_packs_epi32(Pack565x4(a), Pack565x4(b)));
			_mm_storeu_si128((__m128i*)(_pDest + 2 * i + 16), _mm_packs_epi32(Pack565x4(c), Pack565x4(d)));
		}
		// Runs at most once, as fewer than 16 pixels are left here.
		for (; i + 8 <= _n; i += 8)
		{
			const __m128i a = _mm_loadu_si128((const __m128i*)(_pSrc + 4 * i));
			const __m128i b = _mm_loadu_si128((const __m128i*)(_pSrc + 4 * i + 16));
			_mm_storeu_si128((__m128i*)(_pDest + 2 * i), _mm_packs_epi32(Pack565x4(a), Pack565x4(b)));
		}
		// The last zero to seven pixels go one by one, so that nothing is read or written beyond
		// the run.
		Pack565Plain(_pSrc + 4 * i, _pDest + 2 * i, _n - i);
	}

	// The vector paths run when this build can issue SSE2 and the processor's SSE
	// switch is on (found and not turned off with MRTC_SystemInfo::CPU_Disable). Every
	// x86-64 processor has SSE2; the engine keeps one switch for its SSE code.
	bool UseSSE2()
	{
		const MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
		return (Info.m_CPUFeatures & Info.m_CPUFeaturesEnabled & MRTC_SystemInfo::CPU_FEATURE_SSE) != 0;
	}
#endif

	// Converts _n pixels of one run. Three groups of format pairs have a faster body that returns
	// early; the others go through Decode, the alpha rule and Encode. A fast body has to give the
	// same bytes as the general loop would, so a change to an alpha rule or to the packing in
	// Encode must be made there as well.
	template <int32 SRC, int32 DST, int MODE>
	void ConvertRun(const uint8* _pSrc, uint8* _pDest, int _n, const CPixel32* _pPal)
	{
		// This shortcut does not look at MODE. That holds for the pair's one use, in FindRunRGB,
		// because RGB565 has no alpha. A kind that changes the colours, as MODE_INVALPHA does,
		// would need the general loop.
		if constexpr ((SRC == IMAGE_FORMAT_RGB32 || SRC == IMAGE_FORMAT_RGBA32) && DST == IMAGE_FORMAT_RGB565)
		{
#if ZDK_CONVERT_SSE2
			if (UseSSE2())
			{
				Pack565SSE2(_pSrc, _pDest, _n);
				return;
			}
#endif
			Pack565Plain(_pSrc, _pDest, _n);
			return;
		}
		// Both kinds give alpha 255 here, because Decode reports palette colours as opaque. The
		// other two kinds derive alpha from the colour and therefore stay with the general loop.
		if constexpr (SRC == IMAGE_FORMAT_CLUT8 && (DST == IMAGE_FORMAT_RGB32 || DST == IMAGE_FORMAT_RGBA32) &&
			(MODE == MODE_RGB || MODE == MODE_RGBA))
		{
			// The palette colour as it stands (0xAARRGGBB) with alpha 255.
			for (int i = 0; i < _n; i++)
			{
				const uint32 d = uint32(_pPal[_pSrc[i]]) | 0xFF000000u;
				memcpy(_pDest + 4 * i, &d, 4);
			}
			return;
		}
		if constexpr (SRC == IMAGE_FORMAT_RGB24 && (DST == IMAGE_FORMAT_RGB32 || DST == IMAGE_FORMAT_RGBA32) &&
			(MODE == MODE_RGB || MODE == MODE_RGBA))
		{
			// Four pixels (12 bytes, blue, green, red each) are three little-endian words;
			// shifting them apart gives the four 0xAARRGGBB words, alpha 255.
			int i = 0;
			for (; i + 4 <= _n; i += 4)
			{
				uint32 w[3];
				memcpy(w, _pSrc + 3 * i, 12);
				// The first word holds B0 G0 R0 B1 from the low byte up. Its top byte is
				// overwritten by the alpha, and the shift by 24 fetches B1 again for the second
				// pixel, where G1 and R1 come from the low half of the next word. The other two
				// pixels are joined in the same way.
				const uint32 d[4] = {w[0] | 0xFF000000u, (w[0] >> 24) | (w[1] << 8) | 0xFF000000u,
					(w[1] >> 16) | (w[2] << 16) | 0xFF000000u, (w[2] >> 8) | 0xFF000000u};
				memcpy(_pDest + 4 * i, d, 16);
			}
			// The remaining zero to three pixels are built from single bytes; a whole 12-byte step
			// would read past the end of the source.
			for (; i < _n; i++)
			{
				const uint8* p = _pSrc + 3 * i;
				const uint32 d = uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | 0xFF000000u;
				memcpy(_pDest + 4 * i, &d, 4);
			}
			return;
		}
		for (int i = 0; i < _n; i++)
		{
			CChannels c = Decode<SRC>(_pSrc, i, _pPal);
			if constexpr (MODE == MODE_RGB)
			{
				// Colour only: the destination's alpha is opaque. Alpha-only sources carry
				// their alpha over, float sources give 0.
				if constexpr (SRC != IMAGE_FORMAT_ALPHA8 && SRC != IMAGE_FORMAT_RGB_FLOAT)
					c.a = 255;
			}
			else if constexpr (MODE == MODE_AFROMRGB)
				c.a = (c.r + c.g + 2 * c.b) >> 2;
			else if constexpr (MODE == MODE_INVALPHA)
			{
				// Alpha has to be computed before the colour is cleared, as it depends on it. The
				// result is black with a varying alpha: a white source pixel gives alpha 0, a
				// black one 255.
				c.a = 255 - Brightness(c);
				c.r = c.g = c.b = 0;
			}
			Encode<DST>(_pDest, i, c);
		}
	}

	typedef void (*PFN_ConvertRun)(const uint8*, uint8*, int, const CPixel32*);

// Expands to a test on the enclosing function's parameters, so it works only where they are called
// _Src and _Dest. Naming a pair also instantiates its ConvertRun, and a format without a decoder
// or encoder then fails to compile.
#define CONVERT_PAIR(S, D, M)                  \
	if (_Src == (S) && _Dest == (D))           \
		return &ConvertRun<(S), (D), (M)>;

	// The pairs of the colour-only kind. Equal formats are absent because the callers copy those
	// without a run converter. Null means that the pair is not supported, which FindRun turns into
	// an error.
	PFN_ConvertRun FindRunRGB(int _Src, int _Dest)
	{
		constexpr int M = MODE_RGB;
		// 8-Bit Palette, through the palette colour.
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB555, M)
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGBA5551, M)
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB565, M)
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB24, M)
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_BGR24, M)
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGB32, M)
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGBA4444, M)
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_ABGR32, M)
		// RGB-565, by shift expansion.
		CONVERT_PAIR(IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGB555, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGBA5551, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGB24, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGB32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGBA32, M)
		// RGB-24.
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB555, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGBA5551, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB565, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_ABGR32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_BGR24, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_GRAY8, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGB_FLOAT, M)
		// RGB-32 and RGBA-32.
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB555, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA5551, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB565, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB24, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA4444, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_GRAY8, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_ABGR32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_BGR24, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB_FLOAT, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGB555, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGBA5551, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGB565, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGB24, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGB32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGBA4444, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_GRAY8, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_ABGR32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_BGR24, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGB_FLOAT, M)
		// GRAY8.
		CONVERT_PAIR(IMAGE_FORMAT_GRAY8, IMAGE_FORMAT_RGB565, M)
		CONVERT_PAIR(IMAGE_FORMAT_GRAY8, IMAGE_FORMAT_RGB24, M)
		CONVERT_PAIR(IMAGE_FORMAT_GRAY8, IMAGE_FORMAT_RGB32, M)
		CONVERT_PAIR(IMAGE_FORMAT_GRAY8, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_GRAY8, IMAGE_FORMAT_ABGR32, M)
		// ALPHA8: white with the alpha.
		CONVERT_PAIR(IMAGE_FORMAT_ALPHA8, IMAGE_FORMAT_RGBA32, M)
		// RGB-FLOAT.
		CONVERT_PAIR(IMAGE_FORMAT_RGB_FLOAT, IMAGE_FORMAT_RGB24, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB_FLOAT, IMAGE_FORMAT_RGB32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB_FLOAT, IMAGE_FORMAT_RGBA32, M)
		return nullptr;
	}

	// The pairs that carry alpha over. MODE_RGBA applies no rule of its own, so alpha is what
	// Decode reports: the stored value for RGBA32 and ALPHA8, and 255 for the other sources listed
	// here.
	PFN_ConvertRun FindRunRGBA(int _Src, int _Dest)
	{
		constexpr int M = MODE_RGBA;
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGBA4444, M)
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGBA5551, M)
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_ABGR32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGBA5551, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB565, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGBA5551, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_ABGR32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA4444, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA5551, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_ABGR32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGBA4444, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGBA5551, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_ABGR32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_ALPHA8, M)
		CONVERT_PAIR(IMAGE_FORMAT_GRAY8, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_GRAY8, IMAGE_FORMAT_ABGR32, M)
		CONVERT_PAIR(IMAGE_FORMAT_ALPHA8, IMAGE_FORMAT_RGBA32, M)
		return nullptr;
	}

	// RGBA32 to itself is a real conversion in this kind, since the alpha is replaced.
	// ConvertPixelArray and Convert therefore keep this kind out of their same-format copies.
	PFN_ConvertRun FindRunAFromRGB(int _Src, int _Dest)
	{
		constexpr int M = MODE_AFROMRGB;
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB24, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_RGBA32, M)
		return nullptr;
	}

	// Every destination here has an alpha field, because alpha is all that this kind's result
	// carries.
	PFN_ConvertRun FindRunInvAlpha(int _Src, int _Dest)
	{
		constexpr int M = MODE_INVALPHA;
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_CLUT8, IMAGE_FORMAT_ABGR32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_ABGR32, M)
		CONVERT_PAIR(IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGBA4444, M)
		return nullptr;
	}

#undef CONVERT_PAIR

	// The conversion kinds: where the scanline converter's errors come from and
	// where the run converter of a (source, destination) pair is found.
	struct CConvertKind
	{
		int m_Kind;
		const char* m_pErrName;
		PFN_ConvertRun (*m_pfnFind)(int _Src, int _Dest);
	};
	// A new kind needs a row here, a FindRun function and a MODE value. FindKind searches by
	// value, so the order of the rows does not matter.
	const CConvertKind g_lConvertKinds[] = {
		{IMAGE_CONVERT_RGB, "ConvertScanline (RGB)", FindRunRGB},
		{IMAGE_CONVERT_RGBA, "ConvertScanline (RGBA)", FindRunRGBA},
		{IMAGE_CONVERT_AFROMRGB, "ConvertScanline (AFromRGB)", FindRunAFromRGB},
		{IMAGE_CONVERT_INVALPHA, "ConvertScanline (InvAlpha)", FindRunInvAlpha},
	};

	// The kind's record; raises "Convertion type not supported." for any other.
	const CConvertKind& FindKind(int _ConvertType)
	{
		for (const CConvertKind& Kind : g_lConvertKinds)
			if (Kind.m_Kind == _ConvertType)
				return Kind;
		ThrowError_static("ConvertScanline", CStr("Convertion type not supported. (%d)", _ConvertType).Str());
	}

	// The run converter of a (source, destination, kind) triple; raises the
	// scanline converter's errors for a kind or a pair it does not have.
	PFN_ConvertRun FindRun(int _SrcFormat, int _DestFormat, int _ConvertType)
	{
		const CConvertKind& Kind = FindKind(_ConvertType);
		PFN_ConvertRun pfnRun = Kind.m_pfnFind(_SrcFormat, _DestFormat);
		if (!pfnRun)
			ThrowError_static(Kind.m_pErrName, CStr("Convertion not supported. (%s -> %s)",
				CImage::GetFormatName(_SrcFormat), CImage::GetFormatName(_DestFormat)).Str());
		return pfnRun;
	}

	// Copies the common top-left rectangle of two images of one format row by row.
	void CopyRows(CImage* _pSrc, CImage* _pDest)
	{
		// Working on the common rectangle keeps both images in bounds when their sizes differ. The
		// rows are copied singly because the two modulos may differ as well.
		int w = std::min(_pSrc->GetWidth(), _pDest->GetWidth());
		int h = std::min(_pSrc->GetHeight(), _pDest->GetHeight());
		int RowBytes = w * _pSrc->GetPixelSize();
		if (w <= 0 || h <= 0 || RowBytes <= 0 || _pSrc == _pDest)
			return;
		uint8* pDest = (uint8*)_pDest->Lock();
		// The source is locked only once the destination's lock has given memory, and the unlocks
		// below follow the same condition, so each Lock call is matched by one Unlock even when it
		// returned null.
		const uint8* pSrc = pDest ? (const uint8*)_pSrc->Lock() : nullptr;
		if (pDest && pSrc)
			for (int y = 0; y < h; y++)
				memmove(pDest + int64(y) * _pDest->GetModulo(), pSrc + int64(y) * _pSrc->GetModulo(), RowBytes);
		if (pDest)
			_pSrc->Unlock();
		_pDest->Unlock();
	}
}

// ---------------------------------------------------------------------------------
// Run conversion
// ---------------------------------------------------------------------------------
void CImage::ConvertPixelArray(const void* _pSrc, void* _pDest, int _SrcFormat, int _DestFormat, int _nPixels,
	const CPixel32* _pPalette, int _ConvertType)
{
	// Equal formats are a plain copy, and this path checks neither the kind nor the palette. The
	// two excluded kinds change the pixels even when the format stays the same.
	if (_SrcFormat == _DestFormat && _ConvertType != IMAGE_CONVERT_AFROMRGB && _ConvertType != IMAGE_CONVERT_INVALPHA)
	{
		// The product is taken in 64 bits, since a large count times the pixel size could overflow
		// an int. A zero or negative count returns before the pointers are examined, so null
		// pointers are accepted for an empty run.
		int64 nBytes = int64(_nPixels) * Format2PixelSize(_SrcFormat);
		if (nBytes < 1)
			return;
		if (!_pSrc)
			ThrowError_static("Move", "Source NULL pointer.");
		if (!_pDest)
			ThrowError_static("Move", "Destination NULL pointer.");
		memmove(_pDest, _pSrc, size_t(nBytes));
		return;
	}

	// A palette source without a palette is a silent no-op. It comes before the search for a
	// converter, so even an unsupported pair raises nothing in that case.
	if ((_SrcFormat & IMAGE_FORMAT_PALETTE) && !_pPalette)
		return;

	// The converter is looked up before the count is tested: an unsupported pair or kind raises
	// its error for an empty run too.
	const PFN_ConvertRun pfnRun = FindRun(_SrcFormat, _DestFormat, _ConvertType);
	const char* pErrName = FindKind(_ConvertType).m_pErrName;
	if (_nPixels <= 0)
		return;
	if (!_pSrc)
		ThrowError_static(pErrName, "Source NULL pointer.");
	if (!_pDest)
		ThrowError_static(pErrName, "Destination NULL pointer.");
	pfnRun((const uint8*)_pSrc, (uint8*)_pDest, _nPixels, _pPalette);
}

// Returns a mask of destination formats for a source and a kind, or 0 when it has none to offer.
// The mask is narrower than the FindRun tables: BGR24, for example, is never listed although
// several sources convert to it. A missing bit therefore does not prove that ConvertPixelArray
// will refuse the pair. Keep the lists within the tables when either changes.
int CImage::ConvertDestinationFormats(int _SrcFormat, int _ConvertType)
{
	switch (_ConvertType)
	{
	case IMAGE_CONVERT_RGB:
		switch (_SrcFormat)
		{
		case IMAGE_FORMAT_CLUT8:
			return IMAGE_FORMAT_RGB555 | IMAGE_FORMAT_RGB565 | IMAGE_FORMAT_RGB24 | IMAGE_FORMAT_RGB32 |
				   IMAGE_FORMAT_RGBA4444 | IMAGE_FORMAT_RGBA5551 | IMAGE_FORMAT_RGBA32 | IMAGE_FORMAT_ABGR32;
		case IMAGE_FORMAT_RGB565:
			return IMAGE_FORMAT_RGB555 | IMAGE_FORMAT_RGB24 | IMAGE_FORMAT_RGB32 | IMAGE_FORMAT_RGBA5551 |
				   IMAGE_FORMAT_RGBA32;
		case IMAGE_FORMAT_RGB24:
			return IMAGE_FORMAT_RGB555 | IMAGE_FORMAT_RGB565 | IMAGE_FORMAT_RGB32 | IMAGE_FORMAT_RGBA5551 |
				   IMAGE_FORMAT_RGBA32 | IMAGE_FORMAT_GRAY8 | IMAGE_FORMAT_ABGR32 | IMAGE_FORMAT_RGB_FLOAT;
		case IMAGE_FORMAT_RGB32:
		case IMAGE_FORMAT_RGBA32:
			// Shared by both 32-bit sources. For an RGBA32 source the RGBA32 bit is served by the
			// same-format copy, as FindRunRGB has no such pair.
			return IMAGE_FORMAT_RGB555 | IMAGE_FORMAT_RGB565 | IMAGE_FORMAT_RGB24 | IMAGE_FORMAT_RGBA4444 |
				   IMAGE_FORMAT_RGBA5551 | IMAGE_FORMAT_RGBA32 | IMAGE_FORMAT_GRAY8 | IMAGE_FORMAT_ABGR32;
		case IMAGE_FORMAT_GRAY8:
			return IMAGE_FORMAT_RGB565 | IMAGE_FORMAT_RGB32 | IMAGE_FORMAT_RGBA32 | IMAGE_FORMAT_ABGR32;
		case IMAGE_FORMAT_ALPHA8:
			return IMAGE_FORMAT_RGBA32;
		case IMAGE_FORMAT_RGB_FLOAT:
			return IMAGE_FORMAT_RGB24 | IMAGE_FORMAT_RGB32 | IMAGE_FORMAT_RGBA32;
		default:
			return 0;
		}
	case IMAGE_CONVERT_RGBA:
		switch (_SrcFormat)
		{
		case IMAGE_FORMAT_CLUT8:
		case IMAGE_FORMAT_RGB32:
			return IMAGE_FORMAT_RGBA4444 | IMAGE_FORMAT_RGBA5551 | IMAGE_FORMAT_RGBA32 | IMAGE_FORMAT_ABGR32;
		case IMAGE_FORMAT_RGB565:
			return IMAGE_FORMAT_RGBA5551 | IMAGE_FORMAT_RGBA32;
		case IMAGE_FORMAT_RGB24:
			return IMAGE_FORMAT_RGBA5551 | IMAGE_FORMAT_RGBA32 | IMAGE_FORMAT_ABGR32;
		case IMAGE_FORMAT_RGBA32:
			return IMAGE_FORMAT_RGBA4444 | IMAGE_FORMAT_RGBA5551 | IMAGE_FORMAT_ABGR32 | IMAGE_FORMAT_ALPHA8;
		case IMAGE_FORMAT_GRAY8:
			return IMAGE_FORMAT_RGBA32 | IMAGE_FORMAT_ABGR32;
		case IMAGE_FORMAT_ALPHA8:
			return IMAGE_FORMAT_RGBA32;
		default:
			return 0;
		}
	case IMAGE_CONVERT_AFROMRGB:
		switch (_SrcFormat)
		{
		case IMAGE_FORMAT_RGB24:
		case IMAGE_FORMAT_RGB32:
		case IMAGE_FORMAT_RGBA32:
			return IMAGE_FORMAT_RGBA32;
		default:
			return 0;
		}
	case IMAGE_CONVERT_INVALPHA:
		if (_SrcFormat == IMAGE_FORMAT_RGB32)
			return IMAGE_FORMAT_RGBA4444 | IMAGE_FORMAT_RGBA32 | IMAGE_FORMAT_ABGR32;
		return 0;
	default:
		return 0;
	}
}

// ---------------------------------------------------------------------------------
// Image conversion
// ---------------------------------------------------------------------------------
void CImage::Convert(CImage* _pSrc, CImage* _pDest, int _ConvertType)
{
	if (!_pSrc)
		ThrowError_static("CImage::Convert", "Source is NULL.");
	if (!_pDest)
		ThrowError_static("CImage::Convert", "Destination is NULL.");

	int SrcFormat = _pSrc->GetFormat();
	int DestFormat = _pDest->GetFormat();
	// Equal formats are copied as raw pixels, so palette indices move over unchanged and the two
	// palettes are not compared.
	if (SrcFormat == DestFormat && (_ConvertType == IMAGE_CONVERT_RGB || _ConvertType == IMAGE_CONVERT_RGBA))
	{
		CopyRows(_pSrc, _pDest);
		return;
	}

	// Images without lockable memory are skipped without an error, and the destination stays as it
	// was.
	if (!(_pSrc->GetMemModel() & IMAGE_MEM_LOCKABLE) || !(_pDest->GetMemModel() & IMAGE_MEM_LOCKABLE))
		return;

	int w = std::min(_pSrc->GetWidth(), _pDest->GetWidth());
	int h = std::min(_pSrc->GetHeight(), _pDest->GetHeight());

	// Palette destinations need a nearest-colour search over an image, which the run converters
	// cannot do. The destination's palette supplies the quantizer, and the result is then copied
	// in as indices. If Quantize returns null, the destination is left unchanged.
	if (DestFormat == IMAGE_FORMAT_CLUT8)
	{
		if (_ConvertType != IMAGE_CONVERT_RGB)
			ThrowError_static("CImage::Convert", "Only RGB convertion supported on palettized images.");
		spCImagePalette spDestPal = _pDest->GetPalette();
		if (!spDestPal)
			ThrowError_static("CImage::Convert", "No destination palette for palette-convertion.");
		spCImage spQuantized = spDestPal->GetQuantizer()->Quantize(_pSrc, 1);
		if (spQuantized)
			CopyRows(spQuantized, _pDest);
		return;
	}

	if (w <= 0 || h <= 0)
		return;

	CPixel32 lPalette[256];
	const CPixel32* pPalette = nullptr;
	spCImagePalette spSrcPal = _pSrc->GetPalette();
	if ((SrcFormat & IMAGE_FORMAT_PALETTE) && spSrcPal)
	{
		// A CLUT8 index can be anything up to 255, so the table always has 256 entries. Those that
		// GetPalette leaves unwritten stay zero and read as black.
		memset(lPalette, 0, sizeof(lPalette));
		spSrcPal->GetPalette(lPalette, 0, 256);
		pPalette = lPalette;
	}

	uint8* pDest = (uint8*)_pDest->Lock();
	if (!pDest)
	{
		// Unlock is called after a failed Lock as well, as in CopyRows, so every exit from here on
		// pairs the two calls.
		_pDest->Unlock();
		return;
	}
	const uint8* pSrc = (const uint8*)_pSrc->Lock();
	if (!pSrc)
	{
		_pSrc->Unlock();
		_pDest->Unlock();
		return;
	}
	try
	{
		// The run converter is found once for all rows. A palette format without a
		// palette converts nothing, as in ConvertPixelArray.
		if (!(SrcFormat & IMAGE_FORMAT_PALETTE) || pPalette)
		{
			// This can throw for an unsupported pair or kind, with both images locked by now; the
			// handler below exists to unlock them before the error moves on.
			const PFN_ConvertRun pfnRun = FindRun(SrcFormat, DestFormat, _ConvertType);
			const int SrcModulo = _pSrc->GetModulo();
			const int DestModulo = _pDest->GetModulo();
			// The row offset is computed in 64 bits, because y times the modulo can exceed an int
			// in a large image. The width is the common one, so padding at the end of a row is not
			// touched.
			for (int y = 0; y < h; y++)
				pfnRun(pSrc + int64(y) * SrcModulo, pDest + int64(y) * DestModulo, w, pPalette);
		}
	}
	catch (...)
	{
		_pSrc->Unlock();
		_pDest->Unlock();
		throw;
	}
	_pSrc->Unlock();
	_pDest->Unlock();
}

void CImage::Convert(CImage* _pTarget, int _Format, int _ConvertType)
{
	if (!_pTarget)
		ThrowError("Convert", "_pTarget == NULL");
	if (_pTarget == this)
		ThrowError("Convert", "Cannot convert an image into itself.");
	// Only pixels convert: a description (or a compressed block) would leave the new
	// target's memory as it was allocated, and a forged description may claim gigabytes.
	if (!(m_Memmodel & IMAGE_MEM_LOCKABLE) || (m_Memmodel & IMAGE_MEM_COMPRESSED))
		ThrowError("Convert", CStr("Image has no pixels to convert (%s).", IDString().Str()).Str());
	// A target that already has the right size and format keeps its memory and its own palette;
	// any other is created anew with this image's palette. Converting to CLUT8 thus needs a
	// palette on the reused target or, for a new one, on this image.
	if (_pTarget->GetWidth() != m_Width || _pTarget->GetHeight() != m_Height || _pTarget->GetFormat() != _Format)
		_pTarget->Create(m_Width, m_Height, _Format, IMAGE_MEM_OFFSCREEN | IMAGE_MEM_SYSTEM, m_spPalette);
	Convert(this, _pTarget, _ConvertType);
}

spCImage CImage::Convert(int _Format, int _ConvertType)
{
	// The smart pointer owns the new image, so it is released if the conversion throws.
	spCImage spTarget = new CImage;
	if (!spTarget)
		ThrowMemError("Convert");
	Convert(spTarget.Get(), _Format, _ConvertType);
	return spTarget;
}

// ---------------------------------------------------------------------------------
// Single colours
// ---------------------------------------------------------------------------------
static inline uint32 SwapRedBlue(uint32 _c)
{
	// Exchanges the lowest byte with the third and leaves alpha and green in place: 0x80102030
	// becomes 0x80302010. Applying it twice restores the word, which is why ConvertColor and
	// ConvertRAWColor can share it.
	return (_c & 0xFF00FF00) | ((_c >> 16) & 0xFF) | ((_c & 0xFF) << 16);
}

uint32 CImage::ConvertColor(CPixel32 _Color, int _Format, CImagePalette* _pPalette)
{
	switch (_Format)
	{
	case IMAGE_FORMAT_CLUT8:
		// Without a palette the answer is index 0, not an error.
		return _pPalette ? uint32(_pPalette->GetIndex(_Color)) : 0;
	case IMAGE_FORMAT_RGB555:
	case IMAGE_FORMAT_RGBA5551:
		// RGB555 takes its top bit from the colour's alpha here, whereas Encode always sets that
		// bit in a run.
		return ConvToRGBA5551(_Color);
	case IMAGE_FORMAT_RGB565:
		return ConvToRGB565(_Color);
	case IMAGE_FORMAT_RGBA4444:
		return ConvToRGBA4444(_Color);
	case IMAGE_FORMAT_RGB24:
	case IMAGE_FORMAT_RGB32:
	case IMAGE_FORMAT_RGBA32:
	case IMAGE_FORMAT_Z8:
	case IMAGE_FORMAT_Z16:
	case IMAGE_FORMAT_Z24:
	case IMAGE_FORMAT_Z32:
		// The word is returned whole. For RGB24 and RGB32 the colour's alpha is still in the top
		// byte, so mask it before comparing such values.
		return _Color.m_Pixel;
	case IMAGE_FORMAT_GRAY8:
		return uint32((_Color.GetR() + 2 * _Color.GetG() + _Color.GetB()) >> 2);
	case IMAGE_FORMAT_ABGR32:
		return SwapRedBlue(_Color.m_Pixel);
	case IMAGE_FORMAT_ALPHA8:
		return uint32(_Color.GetA());
	default:
		return 0xFFFFFF;
	}
}

CPixel32 CImage::ConvertRAWColor(uint32 _Raw, int _Format, CImagePalette* _pPalette)
{
	switch (_Format)
	{
	case IMAGE_FORMAT_CLUT8:
		// An index past the palette gives zero, which is transparent black. The max with 0 keeps a
		// negative colour count from turning into a huge unsigned limit that would let any index
		// through.
		if (!_pPalette || _Raw >= uint32(std::max(_pPalette->GetNumColors(), 0)))
			return CPixel32(0u);
		return _pPalette->GetPalettePtr()[_Raw];
	case IMAGE_FORMAT_RGB555:
	case IMAGE_FORMAT_RGBA5551:
		return ConvFromRGBA5551(uint16(_Raw));
	case IMAGE_FORMAT_RGB565:
		return ConvFromRGB565(uint16(_Raw));
	case IMAGE_FORMAT_RGBA4444:
		return ConvFromRGBA4444(uint16(_Raw));
	case IMAGE_FORMAT_RGB24:
	case IMAGE_FORMAT_RGB32:
		// Whatever the top byte held is replaced by opaque alpha, as these formats have none of
		// their own.
		return CPixel32((_Raw & 0xFFFFFF) | 0xFF000000);
	case IMAGE_FORMAT_RGBA32:
	case IMAGE_FORMAT_Z8:
	case IMAGE_FORMAT_Z16:
	case IMAGE_FORMAT_Z24:
	case IMAGE_FORMAT_Z32:
		return CPixel32(_Raw);
	case IMAGE_FORMAT_GRAY8:
	{
		// Values too large for a byte are capped, not masked: 300 gives 255, where a mask would
		// give 44.
		int g = int(std::min(_Raw, uint32(255)));
		return CPixel32(g, g, g, 255);
	}
	case IMAGE_FORMAT_ABGR32:
		return CPixel32(SwapRedBlue(_Raw));
	case IMAGE_FORMAT_ALPHA8:
		return CPixel32(255, 255, 255, int(std::min(_Raw, uint32(255))));
	default:
		return CPixel32(0xFFFFFFFFu);
	}
}

uint16 CImage::ConvToRGB565(CPixel32 _Color)
{
	uint32 c = _Color.m_Pixel;
	// The same masks as in Pack565Plain, so a single colour and a run of 32-bit pixels agree bit
	// for bit.
	return uint16(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
}

uint16 CImage::ConvToRGBA4444(CPixel32 _Color)
{
	uint32 c = _Color.m_Pixel;
	// The top four bits of each channel move together: 0xFF8040C0 becomes 0xF84C.
	return uint16(((c >> 16) & 0xF000) | ((c >> 12) & 0x0F00) | ((c >> 8) & 0x00F0) | ((c >> 4) & 0x000F));
}

uint16 CImage::ConvToRGBA5551(CPixel32 _Color)
{
	uint32 c = _Color.m_Pixel;
	// Only the top bit of alpha survives, so 128 and above count as opaque and 127 and below as
	// transparent.
	return uint16(((c >> 16) & 0x8000) | ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F));
}

CPixel32 CImage::ConvFromRGB565(uint16 _Value)
{
	uint32 r = (_Value >> 11) & 31, g = (_Value >> 5) & 63, b = _Value & 31;
	// The top bits are repeated in the empty low ones, so that the range ends exactly at 0 and
	// 255: 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132. The original bits stay on top, so
	// ConvToRGB565 returns the same value.
	r = (r << 3) | (r >> 2);
	g = (g << 2) | (g >> 4);
	b = (b << 3) | (b >> 2);
	return CPixel32(0xFF000000 | (r << 16) | (g << 8) | b);
}

CPixel32 CImage::ConvFromRGBA4444(uint16 _Value)
{
	uint32 a = (_Value >> 12) & 15, r = (_Value >> 8) & 15, g = (_Value >> 4) & 15, b = _Value & 15;
	// Multiplying by 17 repeats the four bits in both halves of the byte: 8 gives 136, or 0x88,
	// and 15 gives 255.
	return CPixel32(((a * 17) << 24) | ((r * 17) << 16) | ((g * 17) << 8) | (b * 17));
}

CPixel32 CImage::ConvFromRGBA5551(uint16 _Value)
{
	uint32 r = (_Value >> 10) & 31, g = (_Value >> 5) & 31, b = _Value & 31;
	r = (r << 3) | (r >> 2);
	g = (g << 3) | (g >> 2);
	b = (b << 3) | (b >> 2);
	// One bit of alpha expands to either 0 or 255.
	uint32 a = (_Value & 0x8000) ? 0xFF000000 : 0;
	return CPixel32(a | (r << 16) | (g << 8) | b);
}

// ---------------------------------------------------------------------------------
// Blending runs
// ---------------------------------------------------------------------------------
void CImage::ProcessPixelArray(int _Operation, int32 _Color, int32 _Unused, const void* _pSrc, void* _pDest,
	int _SrcFormat, int _DestFormat, int _nPixels, const CPixel32* _pPalette)
{
	(void)_Unused;
	(void)_pPalette;
	// Other operations are ignored without an error, and this happens before the formats are
	// compared, so a mismatch goes unreported for them.
	if (_Operation != IMAGE_OPER_ADDSATURATE && _Operation != IMAGE_OPER_MULADDSATURATE)
		return;
	if (_SrcFormat != _DestFormat)
		ThrowError_static("ProcessPixelArray", "Does not support color convertion.");

	bool bRGB32 = _SrcFormat == IMAGE_FORMAT_RGB32 || _SrcFormat == IMAGE_FORMAT_RGBA32;
	if (_Operation == IMAGE_OPER_ADDSATURATE && !bRGB32 && _SrcFormat != IMAGE_FORMAT_RGB24)
		ThrowError_static("ProcessPixelArray (ADDSATURATE)",
			(CStr("Unsupported format: ") + CStr(GetFormatName(_SrcFormat))).Str());
	if (_Operation == IMAGE_OPER_MULADDSATURATE && !bRGB32)
		ThrowError_static("ProcessPixelArray (MULADDSATURATE)",
			(CStr("Unsupported format: ") + CStr(GetFormatName(_SrcFormat))).Str());

	if (_nPixels <= 0)
		return;
	if (!_pSrc)
		ThrowError_static("ProcessPixelArray", "Source NULL pointer.");
	if (!_pDest)
		ThrowError_static("ProcessPixelArray", "Destination NULL pointer.");

	const uint8* pS = (const uint8*)_pSrc;
	uint8* pD = (uint8*)_pDest;
	if (_Operation == IMAGE_OPER_ADDSATURATE)
	{
		if (_SrcFormat == IMAGE_FORMAT_RGB24)
		{
			// Three bytes per pixel are added at full precision, unlike the 32-bit path below. The
			// 64-bit counter is needed because three times the count can overflow an int.
			for (int64 i = 0; i < int64(_nPixels) * 3; i++)
				pD[i] = uint8(std::min(int(pD[i]) + int(pS[i]), 255));
		}
		else
		{
			// Seven-bit precision on whole words: halve both, add, saturate at 127 per
			// byte, double.
			for (int i = 0; i < _nPixels; i++)
			{
				// The mask removes the bit that the shift brings in from the byte above. The lost
				// low bits make results even and at most 254: 10 and 21 become 5 + 10 = 15 and
				// give 30, while 200 and 100 become 100 + 50 = 150, saturate at 127 and give 254.
				// The alpha byte is added like the others.
				uint32 s = (MRTC_LoadLE32(pS + 4 * i) >> 1) & 0x7F7F7F7F;
				uint32 d = (MRTC_LoadLE32(pD + 4 * i) >> 1) & 0x7F7F7F7F;
				uint32 Sum = s + d;                 // each byte at most 254, no carry across
				uint32 Over = Sum & 0x80808080;     // bytes above 127
				uint32 Mask = (Over >> 7) * 0x7F;   // 0x7F in each saturated byte
				Sum = (Sum & ~Over) | Mask;
				// After saturation no byte exceeds 127, so doubling the whole word cannot carry
				// into the next byte.
				MRTC_StoreLE32(pD + 4 * i, Sum << 1);
			}
		}
		return;
	}
	// The helper leaves 255 in the fourth byte of each pixel, so the loop that sets it to 0 has to
	// come afterwards.
	PPA_MulAddSaturate_RGB32(_Color, _pSrc, _pDest, _nPixels);
	for (int i = 0; i < _nPixels; i++)
		pD[4 * i + 3] = 0;
}

void PPA_Mul_RGB32(int32 _Color, const void* _pSrc, void* _pDest, int _nPixels)
{
	const uint8* pS = (const uint8*)_pSrc;
	uint8* pD = (uint8*)_pDest;
	uint32 m = uint32(_Color);
	// _Color is a 0xAARRGGBB word whose alpha is ignored. The products are divided by 256, not
	// 255, so a factor of 255 is not quite neutral: 255 gives 254 and 100 gives 99.
	uint32 mb = m & 255, mg = (m >> 8) & 255, mr = (m >> 16) & 255;
	for (int i = 0; i < _nPixels; i++)
	{
		const uint8* s = pS + 4 * i;
		uint8* d = pD + 4 * i;
		d[0] = uint8((s[0] * mb) >> 8);
		d[1] = uint8((s[1] * mg) >> 8);
		d[2] = uint8((s[2] * mr) >> 8);
		d[3] = 255;
	}
}

void PPA_Mul_RGBA32(int32 _Color, const void* _pSrc, void* _pDest, int _nPixels)
{
	const uint8* pS = (const uint8*)_pSrc;
	uint8* pD = (uint8*)_pDest;
	uint32 m = uint32(_Color);
	uint32 lM[4] = {m & 255, (m >> 8) & 255, (m >> 16) & 255, m >> 24};
	for (int i = 0; i < _nPixels; i++)
		for (int c = 0; c < 4; c++)
		{
			// Divides by 255 with rounding, using shifts only. For 255 * 255, x is 65153, and
			// (65153 + 254) >> 8 is 255, so a factor of 255 leaves a channel unchanged, unlike in
			// PPA_Mul_RGB32. Alpha is multiplied by the top byte of _Color in the same way.
			uint32 x = uint32(pS[4 * i + c]) * lM[c] + 128;
			pD[4 * i + c] = uint8((x + (x >> 8)) >> 8);
		}
}

void PPA_MulAddSaturate_RGB32(int32 _Color, const void* _pSrc, void* _pDest, int _nPixels)
{
	const uint8* pS = (const uint8*)_pSrc;
	uint8* pD = (uint8*)_pDest;
	uint32 m = uint32(_Color);
	uint32 lM[3] = {m & 255, (m >> 8) & 255, (m >> 16) & 255};
	for (int i = 0; i < _nPixels; i++)
	{
		for (int c = 0; c < 3; c++)
		{
			// The destination is an input here, so it must hold valid pixels beforehand. The
			// scaled source is cut off at the division by 256, and the sum is capped: 200 plus
			// (128 * 255) >> 8 = 127 makes 327, stored as 255.
			uint32 v = uint32(pD[4 * i + c]) + ((uint32(pS[4 * i + c]) * lM[c]) >> 8);
			pD[4 * i + c] = uint8(std::min(v, uint32(255)));
		}
		pD[4 * i + 3] = 255;
	}
}
