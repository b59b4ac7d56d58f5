/*
 * Runs batch float maths, colour packing and maximum searches over caller-supplied arrays, and
 * keeps a small global stack of reciprocals. The float and colour entry points return at once on a
 * count of 0 or less, then check their pointers, then take an SSE loop or a plain loop as UseSSE
 * decides. The root and reciprocal helpers prepare through CheckSrcDest and PadSource, while the
 * two colour conversions share ConvertSSE and ConvertPlain. The reciprocal stack lives in
 * g_lAsyncRecp and g_iAsyncRecp, and a push must come before a read or a pop.
 */
#include "MSIMD.h"

#include "MMisc.h"
#include "MRTC_Exception.h"
#include "MRTC_System.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define MSIMD_HAVE_SSE 1
#else
#define MSIMD_HAVE_SSE 0
#endif

namespace
{

// The SSE paths run when the processor reports SSE and this build can issue it.
bool UseSSE()
{
#if MSIMD_HAVE_SSE
	return (MRTC_GetSystemInfo().m_CPUFeatures & MRTC_SystemInfo::CPU_FEATURE_SSE) != 0;
#else
	return false;
#endif
}

bool IsAligned16(const void* _p)
{
	return (reinterpret_cast<uintptr_t>(_p) & 15) == 0;
}

// Checks the arrays of the three float helpers; returns the destination to write.
fp32* CheckSrcDest(const char* _pFunc, fp32* _pSrc, fp32* _pDest)
{
	// A null source is reported with the same text as a misaligned one.
	if (!_pSrc || !IsAligned16(_pSrc))
		ThrowError_static(_pFunc, "Source pointer was not properly aligned.");
	// Null means in place. The source has passed the alignment check by now, so it can serve as
	// the destination too.
	if (!_pDest)
		return _pSrc;
	if (!IsAligned16(_pDest))
		ThrowError_static(_pFunc, "Destination pointer was not properly aligned.");
	return _pDest;
}

// Fills the source from _nCount up to a multiple of _Group with 1.0; returns the
// padded count.
int PadSource(fp32* _pSrc, int _nCount, int _Group)
{
	// Rounds up by integer division: a count of 5 in groups of 4 gives 8 / 4 * 4 = 8, so entries
	// 5, 6 and 7 are filled. The 1.0 keeps the spare lanes from taking a root or reciprocal of
	// leftover data.
	int nPadded = (_nCount + _Group - 1) / _Group * _Group;
	for (int i = _nCount; i < nPadded; i++)
		_pSrc[i] = 1.0f;
	return nPadded;
}

// A colour channel limited to 0..255 and truncated (NaN gives 0).
uint32 ChannelTrunc(fp32 _v)
{
	// Written as a negated test so that NaN, which fails every comparison, leaves here and never
	// reaches the integer cast.
	if (!(_v > 0.0f))
		return 0;
	if (_v >= 255.0f)
		return 255;
	return uint32(_v);
}

uint32 PackColour(uint32 _a, uint32 _r, uint32 _g, uint32 _b)
{
	// The shift pushes alpha bits above the low eight out of the word, so 0x1FF acts as 0xFF. The
	// other three must already be within 0..255 or they would spill into their neighbours.
	return (_a << 24) | (_r << 16) | (_g << 8) | _b;
}

#if MSIMD_HAVE_SSE
// The four channels of a colour limited to 0..255 (NaN gives 0) and rounded to
// nearest by the current rounding mode; returns x, y, z, w as 32-bit integers.
__m128i ChannelsRound(const CVec4Dfp32& _c)
{
	__m128 v = _mm_load_ps(_c.k);
	// max with the constant second: NaN lanes take 0.
	v = _mm_max_ps(v, _mm_setzero_ps());
	// The upper limit must come before the conversion, because a float too large for int32
	// converts to 0x80000000.
	v = _mm_min_ps(v, _mm_set1_ps(255.0f));
	return _mm_cvtps_epi32(v);
}

void ConvertSSE(const CVec4Dfp32* _pSrc, uint32* _pDest, int _nCount, bool _bAlphaFromW, uint32 _Alpha)
{
	for (int i = 0; i < _nCount; i++)
	{
		// _mm_store_si128 needs a 16-byte aligned target.
		alignas(16) int32 lC[4];
		_mm_store_si128(reinterpret_cast<__m128i*>(lC), ChannelsRound(_pSrc[i]));
		uint32 a = _bAlphaFromW ? uint32(lC[3]) : _Alpha;
		_pDest[i] = PackColour(a, uint32(lC[0]), uint32(lC[1]), uint32(lC[2]));
	}
}
#endif

void ConvertPlain(const CVec4Dfp32* _pSrc, uint32* _pDest, int _nCount, bool _bAlphaFromW, uint32 _Alpha)
{
	for (int i = 0; i < _nCount; i++)
	{
		const CVec4Dfp32& c = _pSrc[i];
		uint32 a = _bAlphaFromW ? ChannelTrunc(c.w) : _Alpha;
		// Truncation can differ by one from the SSE path: 127.6 gives 127 here and 128 there.
		_pDest[i] = PackColour(a, ChannelTrunc(c.x), ChannelTrunc(c.y), ChannelTrunc(c.z));
	}
}

template <class T>
T ArrayMax(const T* _pArray, int _nCount, T _Start)
{
	// Starting from _Start means an empty array returns it without reading _pArray.
	T Max = _Start;
	for (int i = 0; i < _nCount; i++)
		if (_pArray[i] > Max)
			Max = _pArray[i];
	return Max;
}

// The deferred-reciprocal stack.
fp32 g_lAsyncRecp[ASYNCRECP_SLOTS];
// Index of the top value, -1 when the stack is empty and ASYNCRECP_SLOTS - 1 when it is full.
int g_iAsyncRecp = -1;

} // namespace

void SIMD_Sqrt8(fp32* _pSrc, fp32* _pDest, int _nCount)
{
	if (_nCount <= 0)
		return;
	// Checked after the count, so null or misaligned pointers are accepted when there is nothing
	// to do.
	fp32* pDest = CheckSrcDest("SIMD_Sqrt8", _pSrc, _pDest);
#if MSIMD_HAVE_SSE
	if (UseSSE())
	{
		const int n = PadSource(_pSrc, _nCount, 4);
		// Each group is loaded before it is stored, which is what lets pDest equal _pSrc.
		for (int i = 0; i < n; i += 4)
			_mm_store_ps(pDest + i, _mm_sqrt_ps(_mm_load_ps(_pSrc + i)));
		return;
	}
#endif
	const CMathAccel* pAccel = GetMathAccel();
	for (int i = 0; i < _nCount; i++)
		pDest[i] = pAccel->fsqrt(_pSrc[i]);
}

void SIMD_RecpSqrt8(fp32* _pSrc, fp32* _pDest, int _nCount)
{
	if (_nCount <= 0)
		return;
	fp32* pDest = CheckSrcDest("SIMD_RecpSqrt8", _pSrc, _pDest);
#if MSIMD_HAVE_SSE
	if (UseSSE())
	{
		const int n = PadSource(_pSrc, _nCount, 4);
		for (int i = 0; i < n; i += 4)
			_mm_store_ps(pDest + i, _mm_rsqrt_ps(_mm_load_ps(_pSrc + i)));
		return;
	}
#endif
	const CMathAccel* pAccel = GetMathAccel();
	for (int i = 0; i < _nCount; i++)
		pDest[i] = 1.0f / pAccel->fsqrt(_pSrc[i]);
}

void SIMD_Recp8(fp32* _pSrc, fp32* _pDest, int _nCount)
{
	if (_nCount <= 0)
		return;
	fp32* pDest = CheckSrcDest("SIMD_Recp8", _pSrc, _pDest);
#if MSIMD_HAVE_SSE
	if (UseSSE())
	{
		// The loop takes 16 floats per step, so the padding is wider than in the root helpers: a
		// count of 17 touches 32 entries of both arrays.
		const int n = PadSource(_pSrc, _nCount, 16);
		for (int i = 0; i < n; i += 16)
		{
			__m128 a = _mm_rcp_ps(_mm_load_ps(_pSrc + i));
			__m128 b = _mm_rcp_ps(_mm_load_ps(_pSrc + i + 4));
			__m128 c = _mm_rcp_ps(_mm_load_ps(_pSrc + i + 8));
			__m128 d = _mm_rcp_ps(_mm_load_ps(_pSrc + i + 12));
			_mm_store_ps(pDest + i, a);
			_mm_store_ps(pDest + i + 4, b);
			_mm_store_ps(pDest + i + 8, c);
			_mm_store_ps(pDest + i + 12, d);
		}
		return;
	}
#endif
	int i = 0;
	for (; i + 4 <= _nCount; i += 4)
	{
		pDest[i] = 1.0f / _pSrc[i];
		pDest[i + 1] = 1.0f / _pSrc[i + 1];
		pDest[i + 2] = 1.0f / _pSrc[i + 2];
		pDest[i + 3] = 1.0f / _pSrc[i + 3];
	}
	// Finishes the 0 to 3 entries left over by the groups of four; this path touches no padding.
	for (; i < _nCount; i++)
		pDest[i] = 1.0f / _pSrc[i];
}

void SIMD_ConvertRGB(const CVec4Dfp32* _pSrc, uint32* _pDest, int _nCount, uint32 _Alpha)
{
	if (_nCount <= 0)
		return;
	if (!_pSrc || !IsAligned16(_pSrc))
		ThrowError_static("SIMD_ConvertRGB", "Source pointer was not properly aligned.");
	// Alignment is not asked of the destination, since both paths write it one uint32 at a time.
	if (!_pDest)
		ThrowError_static("SIMD_ConvertRGB", "Destination pointer was null.");
#if MSIMD_HAVE_SSE
	if (UseSSE())
	{
		ConvertSSE(_pSrc, _pDest, _nCount, false, _Alpha);
		return;
	}
#endif
	ConvertPlain(_pSrc, _pDest, _nCount, false, _Alpha);
}

void SIMD_ConvertRGBA(const CVec4Dfp32* _pSrc, uint32* _pDest, int _nCount)
{
	if (_nCount <= 0)
		return;
	if (!_pSrc || !IsAligned16(_pSrc))
		ThrowError_static("SIMD_ConvertRGBA", "Source pointer was not properly aligned.");
	if (!_pDest)
		ThrowError_static("SIMD_ConvertRGBA", "Destination pointer was null.");
#if MSIMD_HAVE_SSE
	if (UseSSE())
	{
		ConvertSSE(_pSrc, _pDest, _nCount, true, 0);
		return;
	}
#endif
	ConvertPlain(_pSrc, _pDest, _nCount, true, 0);
}

void SIMD_Mul(const fp32* _pSrc1, const fp32* _pSrc2, fp32* _pDest, int _nCount)
{
	if (_nCount <= 0)
		return;
	if (!_pSrc1 || !IsAligned16(_pSrc1))
		ThrowError_static("SIMD_Mul", "Source1 pointer was not properly aligned.");
	if (!_pSrc2 || !IsAligned16(_pSrc2))
		ThrowError_static("SIMD_Mul", "Source2 pointer was not properly aligned.");
	if (!_pDest || !IsAligned16(_pDest))
		ThrowError_static("SIMD_Mul", "Destination pointer was not properly aligned.");
#if MSIMD_HAVE_SSE
	if (UseSSE())
	{
		// Single groups for the remainder, then four groups per step.
		int i = 0;
		// Six groups give (6 & 3) * 4 = 8 floats done singly, leaving 16 of the 24 for one wide
		// step. Taking the remainder first makes the rest a multiple of 16, so no padding is
		// needed.
		const int nSingle = (_nCount & 3) * 4;
		for (; i < nSingle; i += 4)
			_mm_store_ps(_pDest + i, _mm_mul_ps(_mm_load_ps(_pSrc1 + i), _mm_load_ps(_pSrc2 + i)));
		const int n = _nCount * 4;
		for (; i < n; i += 16)
		{
			// The four products are computed before the first store, so the destination may be the
			// same array as a source.
			__m128 a = _mm_mul_ps(_mm_load_ps(_pSrc1 + i), _mm_load_ps(_pSrc2 + i));
			__m128 b = _mm_mul_ps(_mm_load_ps(_pSrc1 + i + 4), _mm_load_ps(_pSrc2 + i + 4));
			__m128 c = _mm_mul_ps(_mm_load_ps(_pSrc1 + i + 8), _mm_load_ps(_pSrc2 + i + 8));
			__m128 d = _mm_mul_ps(_mm_load_ps(_pSrc1 + i + 12), _mm_load_ps(_pSrc2 + i + 12));
			_mm_store_ps(_pDest + i, a);
			_mm_store_ps(_pDest + i + 4, b);
			_mm_store_ps(_pDest + i + 8, c);
			_mm_store_ps(_pDest + i + 12, d);
		}
		return;
	}
#endif
	const int n = _nCount * 4;
	for (int i = 0; i < n; i++)
		_pDest[i] = _pSrc1[i] * _pSrc2[i];
}

int16 SIMD_Max(const int16* _pArray, int _nCount, int16 _Start)
{
	return ArrayMax(_pArray, _nCount, _Start);
}

uint16 SIMD_Max(const uint16* _pArray, int _nCount, uint16 _Start)
{
	return ArrayMax(_pArray, _nCount, _Start);
}

uint8 SIMD_Max(const uint8* _pArray, int _nCount, uint8 _Start)
{
	return ArrayMax(_pArray, _nCount, _Start);
}

void AsyncRecp(fp32 _x)
{
	// Tested before the index moves, so a refused push leaves the stack as it was. With eight
	// slots, an index of 7 is full.
	if (g_iAsyncRecp + 1 >= ASYNCRECP_SLOTS)
		ThrowError_static("AsyncRecp", "Too many deferred reciprocals.");
	g_iAsyncRecp++;
	g_lAsyncRecp[g_iAsyncRecp] = 1.0f / _x;
}

fp32 AsyncRecpGet()
{
	if (g_iAsyncRecp < 0)
		ThrowError_static("AsyncRecpGet", "No deferred reciprocal.");
	// Reading does not pop; the value stays on top until AsyncRecpFree.
	return g_lAsyncRecp[g_iAsyncRecp];
}

void AsyncRecpFree()
{
	if (g_iAsyncRecp < 0)
		ThrowError_static("AsyncRecpFree", "No deferred reciprocal.");
	g_iAsyncRecp--;
}
