// The batch array kernels: plain profiled loops, and the vectorised kernels with their
// four-wide (SSE) and plain paths.
#include "BatchOps.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_System.h"
#include "SinRandTable.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
// SSE2 rather than plain SSE is the compile condition because the random kernels advance their
// seeds with 128-bit integer operations.
#define BATCHOP_HAS_SSE 1
#else
#define BATCHOP_HAS_SSE 0
#endif

int32 Effect_RoundToInt(fp32 _x)
{
	// Checked as a float first, so nothing outside the int32 range reaches the
	// conversion; the answer is then the processor's "integer indefinite".
	if (!(_x >= -2147483648.0f && _x < 2147483648.0f))
		return int32(0x80000000u);
	// lrintf follows the current rounding mode, by default nearest with ties to even: 2.5 gives 2
	// and 3.5 gives 4. The range test above also turns away NaN, since every comparison with NaN
	// is false and the negation catches it. The upper bound is strict because 2^31 itself does not
	// fit an int32.
	return int32(std::lrintf(_x));
}

int32 Effect_FastFloatToInt(fp32 _x)
{
	// Moving half a unit toward zero before rounding makes a truncation: 2.7 becomes 2.2 and gives
	// 2, -2.7 becomes -2.2 and gives -2. Whole numbers land on a tie that goes to the even side,
	// so 4.0 becomes 3.5 and gives 4, while 3.0 becomes 2.5 and gives 2.
	return Effect_RoundToInt(std::signbit(_x) ? _x + 0.5f : _x - 0.5f);
}

bool BatchOp_UseFourWide()
{
	const MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	// BATCHOP_HAS_SSE has to be part of the answer: where it is 0 the SSE blocks are not compiled
	// at all, so the result must be false whatever the processor reports. The kernels ask again on
	// every call and hold the answer for that call.
	return BATCHOP_HAS_SSE && (Info.m_CPUFeatures & Info.m_CPUFeaturesEnabled & MRTC_SystemInfo::CPU_FEATURE_SSE) != 0;
}

namespace
{
const fp32* RandTable()
{
	return MFloat_GetRandTable();
}

// The seed advances of the two paths: the whole word, or its low byte only.
inline int32 SeedAddPlain(int32 _Seed, uint32 _Step)
{
	// The sum is formed unsigned because signed overflow is undefined; a seed at the top of the
	// int32 range wraps to the negative end.
	return int32(uint32(_Seed) + _Step);
}
// The carry out of bit 7 is dropped and the upper 24 bits are put back. Seed 0x1FE with step 4
// becomes 0x102, where SeedAddPlain gives 0x202; masked to 511 these select entries 258 and 2, so
// the two paths part company at that point.
inline int32 SeedAddLowByte(int32 _Seed, uint32 _Step)
{
	return int32((uint32(_Seed) & ~0xFFu) | ((uint32(_Seed) + _Step) & 0xFFu));
}
} // namespace

// ---------------------------------------------------------------------------------
// Profiled kernels
// ---------------------------------------------------------------------------------

// Opens the kernel's scope under its own name.
#define BATCHOP_SCOPE(Name) MRTC_ProfileScope Scope(#Name)

void BatchOp_GetRand_svI32_dvV4(int32* _pSeeds, CVec4Dfp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_GetRand_svI32_dvV4);
	const fp32* pR = RandTable();
	for (uint32 i = 0; i < _n; i++)
	{
		const int32 s = _pSeeds[i] & 511;
		// Each index is masked separately, so a seed near the end wraps to the start: 510 reads
		// entries 510, 511, 0 and 1. The seed then moves on by 4, past the entries just used.
		_pDst[i] = CVec4Dfp32(pR[s], pR[(s + 1) & 511], pR[(s + 2) & 511], pR[(s + 3) & 511]);
		_pSeeds[i] = SeedAddPlain(_pSeeds[i], 4);
	}
}

void BatchOp_GetRand_svI32_dvS(int32* _pSeeds, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_GetRand_svI32_dvS);
	const fp32* pR = RandTable();
	for (uint32 i = 0; i < _n; i++)
	{
		_pDst[i] = pR[_pSeeds[i] & 511];
		_pSeeds[i] = SeedAddPlain(_pSeeds[i], 1);
	}
}

void BatchOp_GetSinRandS_svS_dvS(const fp32* _pTimes, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_GetSinRandS_svS_dvS);
	// The shared table is fetched once, ahead of the loop, and the 0.5 taken from each value moves
	// a result of 0.5 to zero.
	CSinRandTable2& Table = CSinRandTable2::GetShared();
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = Table.GetRand(_pTimes[i]) - 0.5f;
}

void BatchOp_Add_svS_sS_dvS(const fp32* _pSrc, fp32 _s, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Add_svS_sS_dvS);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pSrc[i] + _s;
}

void BatchOp_Add_svS_svS_dvS(const fp32* _pA, const fp32* _pB, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Add_svS_svS_dvS);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pA[i] + _pB[i];
}

void BatchOp_Add_svI32_svU8_dvI32(const int32* _pA, const uint8* _pB, int32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Add_svI32_svU8_dvI32);
	// The byte is zero-extended and the sum is taken modulo 2^32, which avoids signed overflow.
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = int32(uint32(_pA[i]) + _pB[i]);
}

void BatchOp_Add_svI32_sI32_dvI32(const int32* _pSrc, int32 _s, int32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Add_svI32_sI32_dvI32);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = int32(uint32(_pSrc[i]) + uint32(_s));
}

void BatchOp_AddComponent_svV3_sI8_svS_dvV3(uint8 _iComp, const CVec3Dfp32* _pSrc, const fp32* _pValues,
	CVec3Dfp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_AddComponent_svV3_sI8_svS_dvV3);
	// A larger component would index past the three floats of the vector. The test comes after the
	// scope is opened, so a rejected call still shows in the profile. For a valid component the
	// other two floats of each destination are left alone, so a separate destination must already
	// hold them.
	if (_iComp > 2)
		return;
	for (uint32 i = 0; i < _n; i++)
		_pDst[i].k[_iComp] = _pSrc[i].k[_iComp] + _pValues[i];
}

void BatchOp_AddIndex_sI32_dvI32(int32 _Base, int32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_AddIndex_sI32_dvI32);
	// Writes the ramp base, base + 1, base + 2 and so on, wrapping modulo 2^32.
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = int32(uint32(_Base) + i);
}

void BatchOp_Sub_svS_sS_dvS(const fp32* _pSrc, fp32 _s, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Sub_svS_sS_dvS);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pSrc[i] - _s;
}

void BatchOp_Sub_sS_svS_dvS(fp32 _s, const fp32* _pSrc, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Sub_sS_svS_dvS);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _s - _pSrc[i];
}

void BatchOp_Sub_svV3_sV3_dvV3(const CVec3Dfp32* _pSrc, const CVec3Dfp32& _v, CVec3Dfp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Sub_svV3_sV3_dvV3);
	const CVec3Dfp32 v = _v; // the vector may be an element of the destination
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pSrc[i] - v;
}

void BatchOp_Sub_svV3_svV3_dvV3(const CVec3Dfp32* _pA, const CVec3Dfp32* _pB, CVec3Dfp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Sub_svV3_svV3_dvV3);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pA[i] - _pB[i];
}

void BatchOp_Sub_svI32_svU8_dvI32(const int32* _pA, const uint8* _pB, int32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Sub_svI32_svU8_dvI32);
	// The unsigned difference converts back to the signed one: 10 minus 20 gives -10.
	// BatchOps_LerpByteTable depends on this where a table falls from one entry to the next.
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = int32(uint32(_pA[i]) - _pB[i]);
}

void BatchOp_Mul_svS_sS_dvS(const fp32* _pSrc, fp32 _s, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Mul_svS_sS_dvS);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pSrc[i] * _s;
}

void BatchOp_Mul_svS_svS_dvS(const fp32* _pA, const fp32* _pB, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Mul_svS_svS_dvS);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pA[i] * _pB[i];
}

void BatchOp_Mul_svV3_svS_dvV3(const CVec3Dfp32* _pSrc, const fp32* _pFactors, CVec3Dfp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Mul_svV3_svS_dvV3);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pSrc[i] * _pFactors[i];
}

void BatchOp_Mul_svI32_svU8_dvI32(const int32* _pA, const uint8* _pB, int32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Mul_svI32_svU8_dvI32);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = int32(uint32(_pA[i]) * _pB[i]);
}

void BatchOp_Div_svV3_svS_dvV3(const CVec3Dfp32* _pSrc, const fp32* _pDivisors, CVec3Dfp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Div_svV3_svS_dvV3);
	// One reciprocal serves all three components, so the last bit can differ from three true
	// divisions. A zero divisor gives an infinite reciprocal, which turns nonzero components into
	// infinities and zero components into NaN.
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pSrc[i] * (1.0f / _pDivisors[i]);
}

void BatchOp_And_svI32_sI32_dvU8(const int32* _pSrc, int32 _Mask, uint8* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_And_svI32_sI32_dvU8);
	// The mask is applied to the whole word before the cut to a byte, so mask 255 keeps the low 8
	// bits for negative values too: -1 gives 255.
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = uint8(_pSrc[i] & _Mask);
}

void BatchOp_And_svI32_sI32_dvI32(const int32* _pSrc, int32 _Mask, int32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_And_svI32_sI32_dvI32);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pSrc[i] & _Mask;
}

void BatchOp_ShiftDown_svI32_sI32_dvI32(const int32* _pSrc, int32 _Shift, int32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_ShiftDown_svI32_sI32_dvI32);
	// Shifting an int32 by 32 or more is undefined, so the count is brought into 0..31; a count of
	// 32 therefore leaves the values unchanged. Negative values round down, not toward zero: -300
	// shifted by 8 gives -2.
	const int Shift = _Shift & 31;
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pSrc[i] >> Shift;
}

void BatchOp_MulAndTrunc_svS_sS_dvI32(const fp32* _pSrc, fp32 _s, int32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_MulAndTrunc_svS_sS_dvI32);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = Effect_RoundToInt(_pSrc[i] * _s);
}

void BatchOp_IntToFloat_svI32_dvS(const int32* _pSrc, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_IntToFloat_svI32_dvS);
	// A float holds whole numbers exactly up to 2^24; beyond that the conversion rounds, so
	// 16777217 becomes 16777216.
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = fp32(_pSrc[i]);
}

void BatchOp_AbsSum_svV3_dvS(const CVec3Dfp32* _pSrc, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_AbsSum_svV3_dvS);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = std::fabs(_pSrc[i].x + _pSrc[i].y + _pSrc[i].z);
}

void BatchOp_AbsDot_svV3_sV3_dvS(const CVec3Dfp32* _pSrc, const CVec3Dfp32& _v, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_AbsDot_svV3_sV3_dvS);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = std::fabs(_pSrc[i].x * _v.x + _pSrc[i].y * _v.y + _pSrc[i].z * _v.z);
}

void BatchOp_LenSqr_svV3_dvS(const CVec3Dfp32* _pSrc, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_LenSqr_svV3_dvS);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pSrc[i].x * _pSrc[i].x + _pSrc[i].y * _pSrc[i].y + _pSrc[i].z * _pSrc[i].z;
}

void BatchOp_Lerp_sS_sS_svS_dvS(fp32 _a, fp32 _b, const fp32* _pT, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Lerp_sS_sS_svS_dvS);
	// The factor is not clamped, so values outside 0..1 extrapolate beyond the two ends.
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _a + (_b - _a) * _pT[i];
}

void BatchOp_Lerp_sS_svS_sS_dvS(fp32 _a, const fp32* _pValues, fp32 _t, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Lerp_sS_svS_sS_dvS);
	// Here the values are the far end and the factor is shared: 0 gives _a for every element, and
	// 1 gives the element itself up to rounding.
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _a + (_pValues[i] - _a) * _t;
}

void BatchOp_LerpSqr_svS_sS_dvS(const fp32* _pSrc, fp32 _t, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_LerpSqr_svS_sS_dvS);
	for (uint32 i = 0; i < _n; i++)
	{
		const fp32 x = _pSrc[i];
		// Blends x toward its square: _t 0 leaves x, _t 1 gives x squared, so 0.5 goes to 0.25.
		// The inputs 0 and 1 stay put for any finite _t.
		_pDst[i] = x + _t * (x * x - x);
	}
}

void BatchOp_Lerp_sV3_svV3_svS_dvV3(const CVec3Dfp32& _a, const CVec3Dfp32* _pB, const fp32* _pT, CVec3Dfp32* _pDst,
	uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Lerp_sV3_svV3_svS_dvV3);
	// Copied first because _a may refer to an element of the destination, which the loop would
	// overwrite while later elements still need it.
	const CVec3Dfp32 a = _a;
	for (uint32 i = 0; i < _n; i++)
		a.Lerp(_pB[i], _pT[i], _pDst[i]);
}

void BatchOp_Lerp_svV3_svV3_svS_dvV3(const CVec3Dfp32* _pA, const CVec3Dfp32* _pB, const fp32* _pT, CVec3Dfp32* _pDst,
	uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Lerp_svV3_svV3_svS_dvV3);
	for (uint32 i = 0; i < _n; i++)
		_pA[i].Lerp(_pB[i], _pT[i], _pDst[i]);
}

void BatchOp_Clamp01_svS_dvS(const fp32* _pSrc, fp32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_Clamp01_svS_dvS);
	for (uint32 i = 0; i < _n; i++)
	{
		const fp32 x = _pSrc[i];
		// The two absolute values cancel or add up according to which side of 0 and 1 the input
		// lies, so no branch is needed: -2 gives (2 - 3 + 1) x 0.5 = 0, 0.25 gives (0.25 - 0.75 +
		// 1) x 0.5 = 0.25, and 3 gives (3 - 2 + 1) x 0.5 = 1.
		_pDst[i] = (std::fabs(x) - std::fabs(x - 1.0f) + 1.0f) * 0.5f;
	}
}

namespace
{
// A channel x 255 truncated toward zero, low 8 bits; huge or non-finite values 0.
inline uint32 ColorByte(fp32 _c)
{
	const fp32 v = _c * 255.0f;
	// Converting a float outside the int32 range is undefined, so such values leave here, and NaN
	// with them because it fails both comparisons. Excluding exactly -2^31 changes nothing, as its
	// low byte is 0 anyway.
	if (!(v > -2147483648.0f && v < 2147483648.0f))
		return 0;
	// 0.5 becomes 127.5 and gives 127. Values outside 0..1 wrap instead of saturating: 1.5 becomes
	// 382 and gives 126, and -0.1 becomes -25 and gives 231.
	return uint32(int32(v)) & 255u;
}
} // namespace

void BatchOp_ConvertRGBA_svV4_dvI32(const CVec4Dfp32* _pSrc, uint32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_ConvertRGBA_svV4_dvI32);
	for (uint32 i = 0; i < _n; i++)
	{
		const CVec4Dfp32& c = _pSrc[i];
		// Alpha comes from w and goes to the top byte, then x, y and z follow downward: (1, 0.5,
		// 0, 1) gives 0xFFFF7F00.
		_pDst[i] = (ColorByte(c.w) << 24) | (ColorByte(c.x) << 16) | (ColorByte(c.y) << 8) | ColorByte(c.z);
	}
}

void BatchOp_GetArrayElement_svU8_svI32_dvU8(const uint8* _pTable, const int32* _piIndex, uint8* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_GetArrayElement_svU8_svI32_dvU8);
	// The index is used as it stands, without a range check or mask, so a negative one would read
	// in front of the table.
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pTable[_piIndex[i]];
}

void BatchOp_GetArrayElement_svU8_svI32_dvI32(const uint8* _pTable, const int32* _piIndex, int32* _pDst, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_GetArrayElement_svU8_svI32_dvI32);
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pTable[_piIndex[i]];
}

void BatchOps_LerpByteTable(const uint8* _pTable, int32 _Mask, int32* _piK, const uint8* _pF, uint8* _pD,
	int32* _piValue, fp32* _pDst, uint32 _n)
{
	// Entry k must be saved before _piK is advanced, and _piK must arrive already inside the
	// table, because this first lookup is not masked.
	BatchOp_GetArrayElement_svU8_svI32_dvU8(_pTable, _piK, _pD, _n);
	BatchOp_Add_svI32_sI32_dvI32(_piK, 1, _piK, _n);
	// Masking after the increment wraps the last entry to the first: with mask 255, 255 + 1
	// becomes 0. This works as a wrap when the mask is one less than a power of two.
	BatchOp_And_svI32_sI32_dvI32(_piK, _Mask, _piK, _n);
	// Each index is read before its slot is written, which is what lets _piValue share storage
	// with _piK. From here on the indices are no longer needed.
	BatchOp_GetArrayElement_svU8_svI32_dvI32(_pTable, _piK, _piValue, _n);
	BatchOp_Sub_svI32_svU8_dvI32(_piValue, _pD, _piValue, _n);
	BatchOp_Mul_svI32_svU8_dvI32(_piValue, _pF, _piValue, _n);
	// The fraction counts 256ths. From entry 100 to 110 with fraction 128, 10 x 128 = 1280 shifts
	// down to 5 and the value is 105. A falling pair gives a negative product, so the arithmetic
	// shift is essential. The largest fraction, 255, stops at 109 on that rise, and the result
	// stays between the two entries.
	BatchOp_ShiftDown_svI32_sI32_dvI32(_piValue, 8, _piValue, _n);
	BatchOp_Add_svI32_svU8_dvI32(_piValue, _pD, _piValue, _n);
	BatchOp_IntToFloat_svI32_dvS(_piValue, _pDst, _n);
	BatchOp_Mul_svS_sS_dvS(_pDst, 1.0f / 255.0f, _pDst, _n);
}

void BatchOp_SinCosUnit_svS_dvS_dvS(const fp32* _pAngles, fp32* _pSin, fp32* _pCos, uint32 _n)
{
	BATCHOP_SCOPE(BatchOp_SinCosUnit_svS_dvS_dvS);
	// The work arrays live on the stack and hold 512 elements, hence the cut. Outputs beyond it
	// keep their old contents, so a caller with more elements has to split them into several
	// calls.
	const uint32 n = (_n < 512) ? _n : 512;
	alignas(16) int32 lI[512];  // table indices, then the interpolated values
	alignas(16) uint8 lF[512];  // fractions
	alignas(16) uint8 lD[512];  // table entries
	alignas(16) int32 lK[512];  // table indices kept for the cosine
	const uint8* pT = MFloat_GetSinTable2();

	// 65025 = 255 x 255 fixed-point steps per turn.
	BatchOp_MulAndTrunc_svS_sS_dvI32(_pAngles, 65025.0f, lI, n);
	// The fraction is the low byte of the fixed-point angle and the table index the byte above it.
	// Angle 0.25 gives 16256, which is index 63 with fraction 128. Negative angles work as well:
	// -16256 splits into index 192 after masking, again with fraction 128. Both parts must be
	// taken before lI is reused for the interpolated values.
	BatchOp_And_svI32_sI32_dvU8(lI, 255, lF, n);
	BatchOp_ShiftDown_svI32_sI32_dvI32(lI, 8, lK, n);
	BatchOp_And_svI32_sI32_dvI32(lK, 255, lK, n);

	// One interpolation from entry k to entry k + 1 by the fraction, scaled to [-1, 1];
	// k is left at k + 1.
	auto Interpolate = [&](fp32* _pDst) {
		// lI serves as the value buffer, so lK survives the call, advanced by one, and can be
		// turned into the cosine index afterwards.
		BatchOps_LerpByteTable(pT, 255, lK, lF, lD, lI, _pDst, n);
		BatchOp_Sub_svS_sS_dvS(_pDst, 0.5f, _pDst, n);
		BatchOp_Mul_svS_sS_dvS(_pDst, 2.0f, _pDst, n);
	};
	// The angles have been converted by now, so _pSin may be the same array as _pAngles. The two
	// outputs must be separate, since the cosine pass would overwrite the sines.
	Interpolate(_pSin);
	// A quarter period (64 entries) after the first entry.
	BatchOp_Add_svI32_sI32_dvI32(lK, 63, lK, n);
	// lK already stands at k + 1, so 63 more makes k + 64. The mask is needed before the next pass
	// because its first lookup uses the index directly: k = 200 becomes 264 and wraps to 8.
	BatchOp_And_svI32_sI32_dvI32(lK, 255, lK, n);
	Interpolate(_pCos);
}

// ---------------------------------------------------------------------------------
// Vectorised kernels. Each four-wide path handles whole groups of four with SSE and
// the remaining elements one by one under the same rules, so exactly n are written.
// ---------------------------------------------------------------------------------

namespace
{
inline void TransformPlain(const CVec4Dfp32& _Src, const CMat4Dfp32& _M, fp32* _pOut3)
{
	// The source's w is ignored; the translation row is added once in full, as for a point.
	const fp32 x = _Src.x, y = _Src.y, z = _Src.z;
	for (int c = 0; c < 3; c++)
		_pOut3[c] = x * _M.k[0][c] + y * _M.k[1][c] + z * _M.k[2][c] + _M.k[3][c];
}

inline void CornersPlain(const CVec4Dfp32& _p, fp32 _Size, const CVec3Dfp32& _Right, const CVec3Dfp32& _Up,
	CVec3Dfp32* _pDst, bool _bTriangle)
{
	const CVec3Dfp32 p(_p.x, _p.y, _p.z);
	const CVec3Dfp32 r = _Right * _Size;
	const CVec3Dfp32 u = _Up * _Size;
	if (_bTriangle)
	{
		// In units of r and u, the triangle's corners are (-1, -1), (3, -1) and (-1, 3). Its long
		// side runs along a + b = 2 and so passes through (1, 1), which is how the three corners
		// enclose the whole quad. The order of operations matches the SSE code in Corners, because
		// regrouping float additions could change the last bits.
		const CVec3Dfp32 r3 = r * 3.0f, u3 = u * 3.0f;
		_pDst[0] = p - r - u;
		_pDst[1] = p + r3 - u;
		_pDst[2] = p - r + u3;
		return;
	}
	_pDst[0] = p - r - u;
	_pDst[1] = p + r - u;
	_pDst[2] = p + r + u;
	_pDst[3] = p - r + u;
}

#if BATCHOP_HAS_SSE
inline __m128 Load4(const void* _p)
{
	// Unaligned loads and stores are used throughout because the kernels ask no 16-byte alignment
	// of their callers.
	return _mm_loadu_ps(static_cast<const fp32*>(_p));
}
inline void Store4(void* _p, __m128 _v)
{
	_mm_storeu_ps(static_cast<fp32*>(_p), _v);
}
// x, y and z of a register into three floats.
inline void Store3(CVec3Dfp32& _Dst, __m128 _v)
{
	// Storing a whole register would spill a fourth float into the next vector, or past the end of
	// the array for the last one. So x and y go out as a pair, and z is moved down to the lowest
	// lane and stored alone.
	_mm_storel_pi(reinterpret_cast<__m64*>(&_Dst.x), _v);
	_mm_store_ss(&_Dst.z, _mm_movehl_ps(_v, _v));
}
inline __m128 TransformSSE(__m128 _Src, const __m128* _pRows)
{
	// Each coordinate is spread over a whole register and multiplied by its matrix row, so the
	// four lanes hold the four result columns at once. The sums run in the same order as in
	// TransformPlain to give the same rounding.
	const __m128 x = _mm_shuffle_ps(_Src, _Src, _MM_SHUFFLE(0, 0, 0, 0));
	const __m128 y = _mm_shuffle_ps(_Src, _Src, _MM_SHUFFLE(1, 1, 1, 1));
	const __m128 z = _mm_shuffle_ps(_Src, _Src, _MM_SHUFFLE(2, 2, 2, 2));
	__m128 r = _mm_mul_ps(x, _pRows[0]);
	r = _mm_add_ps(r, _mm_mul_ps(y, _pRows[1]));
	r = _mm_add_ps(r, _mm_mul_ps(z, _pRows[2]));
	return _mm_add_ps(r, _pRows[3]);
}
#endif
} // namespace

void BatchOp_MulAdd_svS_svS_svS_dvS(uint32 _n, const fp32* _pAdd, const fp32* _pA, const fp32* _pB, fp32* _pDst)
{
	// One index runs through all the loops, each taking over where the last stopped. With 23
	// elements the four-wide path does one block of 16, one of 4 and three single elements; the
	// plain path does five groups of 4 and the same three.
	uint32 i = 0;
#if BATCHOP_HAS_SSE
	if (BatchOp_UseFourWide())
	{
		// Blocks of 16, then of 4; the rest below, one by one.
		for (; i + 16 <= _n; i += 16)
		{
			// All sixteen inputs are read before the first store, so a destination that is also
			// one of the sources is not changed under the block being computed.
			const __m128 r0 = _mm_add_ps(Load4(_pAdd + i), _mm_mul_ps(Load4(_pA + i), Load4(_pB + i)));
			const __m128 r1 = _mm_add_ps(Load4(_pAdd + i + 4), _mm_mul_ps(Load4(_pA + i + 4), Load4(_pB + i + 4)));
			const __m128 r2 = _mm_add_ps(Load4(_pAdd + i + 8), _mm_mul_ps(Load4(_pA + i + 8), Load4(_pB + i + 8)));
			const __m128 r3 = _mm_add_ps(Load4(_pAdd + i + 12), _mm_mul_ps(Load4(_pA + i + 12), Load4(_pB + i + 12)));
			Store4(_pDst + i, r0);
			Store4(_pDst + i + 4, r1);
			Store4(_pDst + i + 8, r2);
			Store4(_pDst + i + 12, r3);
		}
		for (; i + 4 <= _n; i += 4)
			Store4(_pDst + i, _mm_add_ps(Load4(_pAdd + i), _mm_mul_ps(Load4(_pA + i), Load4(_pB + i))));
	}
#endif
	// After the four-wide path fewer than four elements remain, so this loop does nothing there
	// and the single-element loop finishes the work.
	for (; i + 4 <= _n; i += 4)
		for (uint32 j = i; j < i + 4; j++)
			_pDst[j] = _pAdd[j] + _pA[j] * _pB[j];
	for (; i < _n; i++)
		_pDst[i] = _pAdd[i] + _pA[i] * _pB[i];
}

void BatchOp_Transform_svV4_sM4_dvV4(uint32 _n, const CVec4Dfp32* _pSrc, const CMat4Dfp32& _Mat, CVec4Dfp32* _pDst)
{
#if BATCHOP_HAS_SSE
	if (BatchOp_UseFourWide())
	{
		// The rows are loaded before the loop, so a matrix that shares memory with the destination
		// is not altered halfway through. The plain path copies the matrix for the same reason.
		const __m128 lRows[4] = {Load4(_Mat.k[0]), Load4(_Mat.k[1]), Load4(_Mat.k[2]), Load4(_Mat.k[3])};
		for (uint32 i = 0; i < _n; i++)
			Store4(&_pDst[i], TransformSSE(Load4(&_pSrc[i]), lRows));
		return;
	}
#endif
	const CMat4Dfp32 M = _Mat;
	for (uint32 i = 0; i < _n; i++)
	{
		// The result goes to a temporary first, and then just x, y and z are copied, which leaves
		// the destination's w untouched.
		fp32 Out[3];
		TransformPlain(_pSrc[i], M, Out);
		_pDst[i].x = Out[0];
		_pDst[i].y = Out[1];
		_pDst[i].z = Out[2];
	}
}

void BatchOp_TransformAdd_svV4_svV4_sM4_dvV4(uint32 _n, const CVec4Dfp32* _pAdd, const CVec4Dfp32* _pSrc,
	const CMat4Dfp32& _Mat, CVec4Dfp32* _pDst)
{
#if BATCHOP_HAS_SSE
	if (BatchOp_UseFourWide())
	{
		const __m128 lRows[4] = {Load4(_Mat.k[0]), Load4(_Mat.k[1]), Load4(_Mat.k[2]), Load4(_Mat.k[3])};
		for (uint32 i = 0; i < _n; i++)
			Store4(&_pDst[i], _mm_add_ps(TransformSSE(Load4(&_pSrc[i]), lRows), Load4(&_pAdd[i])));
		return;
	}
#endif
	const CMat4Dfp32 M = _Mat;
	for (uint32 i = 0; i < _n; i++)
	{
		fp32 Out[3];
		TransformPlain(_pSrc[i], M, Out);
		const CVec4Dfp32 Add = _pAdd[i];
		_pDst[i].x = Out[0] + Add.x;
		_pDst[i].y = Out[1] + Add.y;
		_pDst[i].z = Out[2] + Add.z;
	}
}

void BatchOp_Mul_svV4_svS_dvV4(uint32 _n, const CVec4Dfp32* _pSrc, const fp32* _pFactors, CVec4Dfp32* _pDst)
{
	uint32 i = 0;
#if BATCHOP_HAS_SSE
	// One vector fills one register, so this loop covers every element without a remainder. It
	// leaves i at _n, and the plain loop below then has nothing to do.
	if (BatchOp_UseFourWide())
		for (; i < _n; i++)
			Store4(&_pDst[i], _mm_mul_ps(Load4(&_pSrc[i]), _mm_set1_ps(_pFactors[i])));
#endif
	for (; i < _n; i++)
		_pDst[i] = _pSrc[i] * _pFactors[i];
}

void BatchOp_Mul_svV4_sS_dvV4(uint32 _n, const CVec4Dfp32* _pSrc, const fp32* _pFactor, CVec4Dfp32* _pDst)
{
	// Read once up front, because the factor may lie inside the destination. It is read even for a
	// count of 0, so the pointer must be valid in that case too.
	const fp32 f = *_pFactor;
	uint32 i = 0;
#if BATCHOP_HAS_SSE
	if (BatchOp_UseFourWide())
	{
		const __m128 F = _mm_set1_ps(f);
		for (; i < _n; i++)
			Store4(&_pDst[i], _mm_mul_ps(Load4(&_pSrc[i]), F));
	}
#endif
	for (; i < _n; i++)
		_pDst[i] = _pSrc[i] * f;
}

void BatchOp_MulAdd_svV4_svV4_svS_dvV4(uint32 _n, const CVec4Dfp32* _pAdd, const CVec4Dfp32* _pA,
	const fp32* _pFactors, CVec4Dfp32* _pDst)
{
	uint32 i = 0;
#if BATCHOP_HAS_SSE
	if (BatchOp_UseFourWide())
		for (; i < _n; i++)
			Store4(&_pDst[i], _mm_add_ps(Load4(&_pAdd[i]), _mm_mul_ps(Load4(&_pA[i]), _mm_set1_ps(_pFactors[i]))));
#endif
	for (; i < _n; i++)
		_pDst[i] = _pAdd[i] + _pA[i] * _pFactors[i];
}

void BatchOp_Add_svV4_sV4_dvV4(uint32 _n, const CVec4Dfp32* _pSrc, const CVec4Dfp32& _v, CVec4Dfp32* _pDst)
{
	const CVec4Dfp32 v = _v;
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pSrc[i] + v;
}

void BatchOp_Copy_svV4_dvV4(uint32 _n, const CVec4Dfp32* _pSrc, CVec4Dfp32* _pDst)
{
	// Copies run from the front, so an overlapping destination may start below the source but not
	// above it, where elements would be overwritten before they were read.
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = _pSrc[i];
}

void BatchOp_Set_sV4_dvV4(uint32 _n, const CVec4Dfp32* _pValue, CVec4Dfp32* _pDst)
{
	// Taken by value first, so the pointer may name an element of the destination; it is read even
	// when the count is 0.
	const CVec4Dfp32 v = *_pValue;
	for (uint32 i = 0; i < _n; i++)
		_pDst[i] = v;
}

void BatchOp_GetRandCentered_svI32_sS_sS_dvS(uint32 _n, fp32 _Centre, fp32 _Range, int32* _pSeeds, fp32* _pDst)
{
	const fp32* pR = RandTable();
	uint32 i = 0;
#if BATCHOP_HAS_SSE
	if (BatchOp_UseFourWide())
	{
		const __m128 Centre = _mm_set1_ps(_Centre), Range = _mm_set1_ps(_Range), Half = _mm_set1_ps(0.5f);
		const __m128i High = _mm_set1_epi32(int32(0xFFFFFF00u)), Low = _mm_set1_epi32(0xFF), One = _mm_set1_epi32(1);
		for (; i + 4 <= _n; i += 4)
		{
			const __m128i Seeds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_pSeeds + i));
			// The table lookups are done one at a time, since SSE has no indexed load. They use
			// the seeds as they were before the advance.
			const __m128 r = _mm_setr_ps(pR[_pSeeds[i] & 511], pR[_pSeeds[i + 1] & 511], pR[_pSeeds[i + 2] & 511],
				pR[_pSeeds[i + 3] & 511]);
			_mm_storeu_ps(_pDst + i, _mm_add_ps(Centre, _mm_mul_ps(_mm_sub_ps(r, Half), Range)));
			// The four-lane form of SeedAddLowByte: the upper 24 bits come from the old seed and
			// the low byte from the sum, so 0x1FF becomes 0x100.
			const __m128i Next = _mm_or_si128(_mm_and_si128(Seeds, High), _mm_and_si128(_mm_add_epi32(Seeds, One), Low));
			_mm_storeu_si128(reinterpret_cast<__m128i*>(_pSeeds + i), Next);
		}
		for (; i < _n; i++)
		{
			_pDst[i] = _Centre + (pR[_pSeeds[i] & 511] - 0.5f) * _Range;
			// The remainder uses the low-byte advance as well; otherwise a particle's random
			// sequence would depend on whether it fell in a full group of four.
			_pSeeds[i] = SeedAddLowByte(_pSeeds[i], 1);
		}
		return;
	}
#endif
	for (; i < _n; i++)
	{
		_pDst[i] = _Centre + (pR[_pSeeds[i] & 511] - 0.5f) * _Range;
		_pSeeds[i] = SeedAddPlain(_pSeeds[i], 1);
	}
}

void BatchOp_GetRandCentered_svI32_sV4_sV4_dvV4(uint32 _n, const CVec4Dfp32* _pCentre, const CVec4Dfp32* _pRange,
	int32* _pSeeds, CVec4Dfp32* _pDst)
{
	const fp32* pR = RandTable();
	const CVec4Dfp32 Centre = *_pCentre, Range = *_pRange;
#if BATCHOP_HAS_SSE
	if (BatchOp_UseFourWide())
	{
		const __m128 C = Load4(&Centre), Rg = Load4(&Range), Half = _mm_set1_ps(0.5f);
		for (uint32 i = 0; i < _n; i++)
		{
			// The table repeats its first four entries after its end.
			const __m128 r = Load4(pR + (_pSeeds[i] & 511));
			Store4(&_pDst[i], _mm_add_ps(C, _mm_mul_ps(_mm_sub_ps(r, Half), Rg)));
			// With a step of 4 the low byte returns to its start after 64 advances, so a seed used
			// just on this path visits 64 starting entries.
			_pSeeds[i] = SeedAddLowByte(_pSeeds[i], 4);
		}
		return;
	}
#endif
	for (uint32 i = 0; i < _n; i++)
	{
		// The mask covers the starting entry alone: seed 511 reads on through index 514, which
		// relies on the entries repeated after the table's end.
		const fp32* r = pR + (_pSeeds[i] & 511);
		for (int c = 0; c < 4; c++)
			_pDst[i].k[c] = Centre.k[c] + (r[c] - 0.5f) * Range.k[c];
		_pSeeds[i] = SeedAddPlain(_pSeeds[i], 4);
	}
}

void BatchOp_GetRandLerp_svI32_sV4_sV4_dvV4(uint32 _n, const CVec4Dfp32* _pCentre, const CVec4Dfp32* _pRange,
	int32* _pSeeds, CVec4Dfp32* _pDst)
{
	const fp32* pR = RandTable();
	const CVec4Dfp32 Centre = *_pCentre, Range = *_pRange;
#if BATCHOP_HAS_SSE
	if (BatchOp_UseFourWide())
	{
		const __m128 C = Load4(&Centre), Rg = Load4(&Range);
		for (uint32 i = 0; i < _n; i++)
		{
			// One value in all four lanes places the result on the straight line through the
			// centre along the range vector, instead of spreading each component independently.
			const __m128 r = _mm_set1_ps(pR[_pSeeds[i] & 511] - 0.5f);
			Store4(&_pDst[i], _mm_add_ps(C, _mm_mul_ps(r, Rg)));
			_pSeeds[i] = SeedAddLowByte(_pSeeds[i], 1);
		}
		return;
	}
#endif
	for (uint32 i = 0; i < _n; i++)
	{
		const fp32 r = pR[_pSeeds[i] & 511] - 0.5f;
		for (int c = 0; c < 4; c++)
			_pDst[i].k[c] = Centre.k[c] + r * Range.k[c];
		_pSeeds[i] = SeedAddPlain(_pSeeds[i], 1);
	}
}

namespace
{
void Corners(uint32 _n, const CVec4Dfp32* _pCentres, const fp32* _pSizes, const CVec3Dfp32& _Right,
	const CVec3Dfp32& _Up, CVec3Dfp32* _pDst, bool _bTriangle)
{
	const int nCorners = _bTriangle ? 3 : 4;
	// The axes are copied because they could refer to vectors inside the output, which the loop
	// overwrites.
	const CVec3Dfp32 Right = _Right, Up = _Up;
#if BATCHOP_HAS_SSE
	if (BatchOp_UseFourWide())
	{
		// The fourth lane carries no result: Store3 drops it, along with the w of the centre.
		const __m128 R = _mm_setr_ps(Right.x, Right.y, Right.z, 0.0f), U = _mm_setr_ps(Up.x, Up.y, Up.z, 0.0f);
		const __m128 Three = _mm_set1_ps(3.0f);
		for (uint32 i = 0; i < _n; i++)
		{
			const __m128 p = Load4(&_pCentres[i]);
			const __m128 s = _mm_set1_ps(_pSizes[i]);
			const __m128 r = _mm_mul_ps(R, s), u = _mm_mul_ps(U, s);
			// Output is packed without gaps: particle 2 starts at vector 8 for quads and at vector
			// 6 for triangles.
			CVec3Dfp32* pOut = _pDst + mint(i) * nCorners;
			Store3(pOut[0], _mm_sub_ps(_mm_sub_ps(p, r), u));
			if (_bTriangle)
			{
				Store3(pOut[1], _mm_sub_ps(_mm_add_ps(p, _mm_mul_ps(r, Three)), u));
				Store3(pOut[2], _mm_add_ps(_mm_sub_ps(p, r), _mm_mul_ps(u, Three)));
				// Ends the particle after three corners; going on would overwrite them with quad
				// corners and write a fourth into the next particle's space.
				continue;
			}
			Store3(pOut[1], _mm_sub_ps(_mm_add_ps(p, r), u));
			Store3(pOut[2], _mm_add_ps(_mm_add_ps(p, r), u));
			Store3(pOut[3], _mm_add_ps(_mm_sub_ps(p, r), u));
		}
		return;
	}
#endif
	for (uint32 i = 0; i < _n; i++)
		CornersPlain(_pCentres[i], _pSizes[i], Right, Up, _pDst + mint(i) * nCorners, _bTriangle);
}
} // namespace

void BatchOp_QuadCorners_svV4_svS_sV3_sV3_dvV3(uint32 _n, const CVec4Dfp32* _pCentres, const fp32* _pSizes,
	const CVec3Dfp32& _Right, const CVec3Dfp32& _Up, CVec3Dfp32* _pDst)
{
	Corners(_n, _pCentres, _pSizes, _Right, _Up, _pDst, false);
}

void BatchOp_TriangleCorners_svV4_svS_sV3_sV3_dvV3(uint32 _n, const CVec4Dfp32* _pCentres, const fp32* _pSizes,
	const CVec3Dfp32& _Right, const CVec3Dfp32& _Up, CVec3Dfp32* _pDst)
{
	Corners(_n, _pCentres, _pSizes, _Right, _Up, _pDst, true);
}
