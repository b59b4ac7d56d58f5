// Array kernels of the effect and particle models: each applies one operation to n
// elements of its operand arrays, so per-particle work runs as tight loops over
// structure-of-arrays data.
//
// Names: BatchOp_ + operation + operand kinds in parameter order: s a single value, sv
// a source array, dv a destination array; S float, I32 int32, U8 byte, I8 a byte used
// as a component index, V3 / V4 three / four floats, M4 a 4x4 matrix (rows are
// vectors, a point is (x, y, z, 1) times the matrix).
//
// Two families:
// - the profiled kernels: the count last; each opens a profiling scope named exactly
//   as the kernel for the length of the call (one scope per call, not per element);
// - the vectorised kernels: the count first; no scope; each takes the four-wide path
//   when the processor has SSE and it is enabled (MRTC_GetSystemInfo's
//   m_CPUFeatures & m_CPUFeaturesEnabled), otherwise the plain path.
//
// Contracts common to all: every array holds at least n elements (four V3 per element
// for the quad corners, three for the triangle corners); a destination may be a source
// of the same type (element i is read before it is written); exactly n elements are
// written and, for the random kernels, exactly n seeds advance. Nothing allocates. The
// random table R is MFloat_GetRandTable (512 entries, seeds masked to 0..511), the sine
// table T is MFloat_GetSinTable2 (256 bytes).
//
// Seeds of the four-wide path advance in their low byte only (bits 8-31 stay), so a
// seed used only by that path cycles through 256 table entries; the plain path adds
// to the whole 32-bit seed. The four-wide transforms also write the w result
// (x m03 + y m13 + z m23 + m33); the plain path leaves w as it was. Every other result
// is the same bits on both paths.
#ifndef BATCHOPS_H
#define BATCHOPS_H

#include "MMath.h"

// The engine's two float-to-integer conversions of effect code.
// Effect_RoundToInt: round to nearest, ties to even (the processor's conversion);
// NaN and values outside the int32 range give INT32_MIN, as the processor does.
int32 Effect_RoundToInt(fp32 _x);
// Effect_FastFloatToInt: x - 0.5 rounded to nearest with ties to even (x + 0.5 when x's
// sign bit is set): truncation toward zero, except that an exact odd whole number
// gives one less in magnitude. Out of range as Effect_RoundToInt.
int32 Effect_FastFloatToInt(fp32 _x);

// ----- Profiled kernels -----
void BatchOp_GetRand_svI32_dvV4(int32* _pSeeds, CVec4Dfp32* _pDst, uint32 _n);
void BatchOp_GetRand_svI32_dvS(int32* _pSeeds, fp32* _pDst, uint32 _n);
// CSinRandTable2::GetRandS of the process-wide byte noise table at each time.
void BatchOp_GetSinRandS_svS_dvS(const fp32* _pTimes, fp32* _pDst, uint32 _n);
void BatchOp_Add_svS_sS_dvS(const fp32* _pSrc, fp32 _s, fp32* _pDst, uint32 _n);
void BatchOp_Add_svS_svS_dvS(const fp32* _pA, const fp32* _pB, fp32* _pDst, uint32 _n);
void BatchOp_Add_svI32_svU8_dvI32(const int32* _pA, const uint8* _pB, int32* _pDst, uint32 _n);
void BatchOp_Add_svI32_sI32_dvI32(const int32* _pSrc, int32 _s, int32* _pDst, uint32 _n);
// Only component _iComp (0..2; other values do nothing) of each destination is written.
void BatchOp_AddComponent_svV3_sI8_svS_dvV3(uint8 _iComp, const CVec3Dfp32* _pSrc, const fp32* _pValues,
	CVec3Dfp32* _pDst, uint32 _n);
void BatchOp_AddIndex_sI32_dvI32(int32 _Base, int32* _pDst, uint32 _n);
void BatchOp_Sub_svS_sS_dvS(const fp32* _pSrc, fp32 _s, fp32* _pDst, uint32 _n);
void BatchOp_Sub_sS_svS_dvS(fp32 _s, const fp32* _pSrc, fp32* _pDst, uint32 _n);
void BatchOp_Sub_svV3_sV3_dvV3(const CVec3Dfp32* _pSrc, const CVec3Dfp32& _v, CVec3Dfp32* _pDst, uint32 _n);
void BatchOp_Sub_svV3_svV3_dvV3(const CVec3Dfp32* _pA, const CVec3Dfp32* _pB, CVec3Dfp32* _pDst, uint32 _n);
void BatchOp_Sub_svI32_svU8_dvI32(const int32* _pA, const uint8* _pB, int32* _pDst, uint32 _n);
void BatchOp_Mul_svS_sS_dvS(const fp32* _pSrc, fp32 _s, fp32* _pDst, uint32 _n);
void BatchOp_Mul_svS_svS_dvS(const fp32* _pA, const fp32* _pB, fp32* _pDst, uint32 _n);
void BatchOp_Mul_svV3_svS_dvV3(const CVec3Dfp32* _pSrc, const fp32* _pFactors, CVec3Dfp32* _pDst, uint32 _n);
// Products wrap modulo 2^32.
void BatchOp_Mul_svI32_svU8_dvI32(const int32* _pA, const uint8* _pB, int32* _pDst, uint32 _n);
// src x (1 / divisor).
void BatchOp_Div_svV3_svS_dvV3(const CVec3Dfp32* _pSrc, const fp32* _pDivisors, CVec3Dfp32* _pDst, uint32 _n);
void BatchOp_And_svI32_sI32_dvU8(const int32* _pSrc, int32 _Mask, uint8* _pDst, uint32 _n);
void BatchOp_And_svI32_sI32_dvI32(const int32* _pSrc, int32 _Mask, int32* _pDst, uint32 _n);
// Arithmetic shift right by (shift & 31).
void BatchOp_ShiftDown_svI32_sI32_dvI32(const int32* _pSrc, int32 _Shift, int32* _pDst, uint32 _n);
// The float product converted by Effect_RoundToInt (ties to even, not truncated).
void BatchOp_MulAndTrunc_svS_sS_dvI32(const fp32* _pSrc, fp32 _s, int32* _pDst, uint32 _n);
void BatchOp_IntToFloat_svI32_dvS(const int32* _pSrc, fp32* _pDst, uint32 _n);
// abs(x + y + z), not the sum of the absolute values.
void BatchOp_AbsSum_svV3_dvS(const CVec3Dfp32* _pSrc, fp32* _pDst, uint32 _n);
void BatchOp_AbsDot_svV3_sV3_dvS(const CVec3Dfp32* _pSrc, const CVec3Dfp32& _v, fp32* _pDst, uint32 _n);
void BatchOp_LenSqr_svV3_dvS(const CVec3Dfp32* _pSrc, fp32* _pDst, uint32 _n);
void BatchOp_Lerp_sS_sS_svS_dvS(fp32 _a, fp32 _b, const fp32* _pT, fp32* _pDst, uint32 _n);
void BatchOp_Lerp_sS_svS_sS_dvS(fp32 _a, const fp32* _pValues, fp32 _t, fp32* _pDst, uint32 _n);
// x + t (x^2 - x).
void BatchOp_LerpSqr_svS_sS_dvS(const fp32* _pSrc, fp32 _t, fp32* _pDst, uint32 _n);
void BatchOp_Lerp_sV3_svV3_svS_dvV3(const CVec3Dfp32& _a, const CVec3Dfp32* _pB, const fp32* _pT, CVec3Dfp32* _pDst,
	uint32 _n);
void BatchOp_Lerp_svV3_svV3_svS_dvV3(const CVec3Dfp32* _pA, const CVec3Dfp32* _pB, const fp32* _pT, CVec3Dfp32* _pDst,
	uint32 _n);
// (abs(x) - abs(x - 1) + 1) x 0.5: x clamped to [0, 1].
void BatchOp_Clamp01_svS_dvS(const fp32* _pSrc, fp32* _pDst, uint32 _n);
// (R, G, B, A) in 0..1 to 0xAARRGGBB: each channel x 255 truncated, its low 8 bits
// kept (values outside 0..1 wrap in their byte; non-finite or huge values give 0).
void BatchOp_ConvertRGBA_svV4_dvI32(const CVec4Dfp32* _pSrc, uint32* _pDst, uint32 _n);
// table[index]; the caller keeps every index inside its table.
void BatchOp_GetArrayElement_svU8_svI32_dvU8(const uint8* _pTable, const int32* _piIndex, uint8* _pDst, uint32 _n);
void BatchOp_GetArrayElement_svU8_svI32_dvI32(const uint8* _pTable, const int32* _piIndex, int32* _pDst, uint32 _n);
// The 8-bit interpolation of a byte table from entry k to entry k + 1 (mask _Mask) by
// the fractions, times 1/255 as floats into _pDst, composed of the kernels above:
// entry k into _pD, k advanced to k + 1 in _piK, the interpolated integers into
// _piValue, which may be _piK (k is then given up).
void BatchOps_LerpByteTable(const uint8* _pTable, int32 _Mask, int32* _piK, const uint8* _pF, uint8* _pD,
	int32* _piValue, fp32* _pDst, uint32 _n);
// Sine and cosine of angles in turns from the byte sine table, composed of the
// kernels above (their scopes nest under this one). At most 512 elements are
// written; a larger n is cut to 512. One unit of angle spans 65025 / 256 table steps,
// so the period is 65536 / 65025 units.
void BatchOp_SinCosUnit_svS_dvS_dvS(const fp32* _pAngles, fp32* _pSin, fp32* _pCos, uint32 _n);

// ----- Vectorised kernels -----
void BatchOp_MulAdd_svS_svS_svS_dvS(uint32 _n, const fp32* _pAdd, const fp32* _pA, const fp32* _pB, fp32* _pDst);
void BatchOp_Transform_svV4_sM4_dvV4(uint32 _n, const CVec4Dfp32* _pSrc, const CMat4Dfp32& _Mat, CVec4Dfp32* _pDst);
void BatchOp_TransformAdd_svV4_svV4_sM4_dvV4(uint32 _n, const CVec4Dfp32* _pAdd, const CVec4Dfp32* _pSrc,
	const CMat4Dfp32& _Mat, CVec4Dfp32* _pDst);
void BatchOp_Mul_svV4_svS_dvV4(uint32 _n, const CVec4Dfp32* _pSrc, const fp32* _pFactors, CVec4Dfp32* _pDst);
void BatchOp_Mul_svV4_sS_dvV4(uint32 _n, const CVec4Dfp32* _pSrc, const fp32* _pFactor, CVec4Dfp32* _pDst);
void BatchOp_MulAdd_svV4_svV4_svS_dvV4(uint32 _n, const CVec4Dfp32* _pAdd, const CVec4Dfp32* _pA,
	const fp32* _pFactors, CVec4Dfp32* _pDst);
// Plain path only.
void BatchOp_Add_svV4_sV4_dvV4(uint32 _n, const CVec4Dfp32* _pSrc, const CVec4Dfp32& _v, CVec4Dfp32* _pDst);
void BatchOp_Copy_svV4_dvV4(uint32 _n, const CVec4Dfp32* _pSrc, CVec4Dfp32* _pDst);
void BatchOp_Set_sV4_dvV4(uint32 _n, const CVec4Dfp32* _pValue, CVec4Dfp32* _pDst);
// centre + (R[seed & 511] - 0.5) x range; the seed advances by 1.
void BatchOp_GetRandCentered_svI32_sS_sS_dvS(uint32 _n, fp32 _Centre, fp32 _Range, int32* _pSeeds, fp32* _pDst);
// Component c: centre.c + (R[(seed & 511) + c] - 0.5) x range.c; the seed advances by 4.
void BatchOp_GetRandCentered_svI32_sV4_sV4_dvV4(uint32 _n, const CVec4Dfp32* _pCentre, const CVec4Dfp32* _pRange,
	int32* _pSeeds, CVec4Dfp32* _pDst);
// centre + (R[seed & 511] - 0.5) x range, one random value for all four components;
// the seed advances by 1.
void BatchOp_GetRandLerp_svI32_sV4_sV4_dvV4(uint32 _n, const CVec4Dfp32* _pCentre, const CVec4Dfp32* _pRange,
	int32* _pSeeds, CVec4Dfp32* _pDst);
// Four corners per particle (r = size x right, u = size x up): p - r - u, p + r - u,
// p + r + u, p - r + u.
void BatchOp_QuadCorners_svV4_svS_sV3_sV3_dvV3(uint32 _n, const CVec4Dfp32* _pCentres, const fp32* _pSizes,
	const CVec3Dfp32& _Right, const CVec3Dfp32& _Up, CVec3Dfp32* _pDst);
// Three corners per particle: p - r - u, p + 3r - u, p - r + 3u, the triangle whose
// inscribed square is the particle's quad.
void BatchOp_TriangleCorners_svV4_svS_sV3_sV3_dvV3(uint32 _n, const CVec4Dfp32* _pCentres, const fp32* _pSizes,
	const CVec3Dfp32& _Right, const CVec3Dfp32& _Up, CVec3Dfp32* _pDst);

// Whether the vectorised kernels take their four-wide path now.
bool BatchOp_UseFourWide();

#endif
