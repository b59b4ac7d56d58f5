// Array helpers that use SSE when the processor reports it (the CPU_FEATURE_SSE bit of
// MRTC_GetSystemInfo().m_CPUFeatures, the "found" mask, not the "enabled" one), and a
// small process-wide stack of deferred reciprocals.
//
// The SSE paths work on groups of 4 (reciprocals: 16) floats with aligned loads and
// stores, so the arrays must be 16-byte aligned and, for the first three helpers,
// padded: the SSE path overwrites the source entries from count up to the next whole
// group with 1.0 and writes results into the same padding of the destination. The
// plain paths give the same values except where a helper says otherwise (the table
// square root, exact reciprocals, truncation in the colour conversions).
#ifndef MSIMD_H
#define MSIMD_H

#include "MMath.h"

// Square roots of _pSrc[0.._nCount - 1] into _pDest (null: in place). Both must be
// 16-byte aligned (CCException "Source pointer was not properly aligned." /
// "Destination pointer was not properly aligned." under "SIMD_Sqrt8"); both need room
// for _nCount rounded up to 4 entries. SSE: exact square roots; otherwise the table
// square root of CMathAccel (about 7 bits). A count of 0 or less does nothing.
void SIMD_Sqrt8(fp32* _pSrc, fp32* _pDest, int _nCount);

// Reciprocal square roots, as SIMD_Sqrt8 (texts under "SIMD_RecpSqrt8"). SSE: the
// approximate reciprocal square root (about 12 bits); otherwise 1 / table root.
void SIMD_RecpSqrt8(fp32* _pSrc, fp32* _pDest, int _nCount);

// Reciprocals, as SIMD_Sqrt8 (texts under "SIMD_Recp8") but both arrays need room for
// _nCount rounded up to 16 entries. SSE: the approximate reciprocal (about 12 bits);
// otherwise exact 1 / x.
void SIMD_Recp8(fp32* _pSrc, fp32* _pDest, int _nCount);

// _pDest[i] = _Alpha << 24 | X << 16 | Y << 8 | Z for each colour (x, y, z, w) of
// _pSrc, X, Y, Z being x, y, z limited to 0..255 (NaN gives 0); w is ignored. SSE:
// rounded to nearest; otherwise truncated toward zero. _pSrc must be 16-byte aligned
// (CCException "Source pointer was not properly aligned." under "SIMD_ConvertRGB").
// Both arrays hold _nCount entries; a count of 0 or less does nothing.
void SIMD_ConvertRGB(const CVec4Dfp32* _pSrc, uint32* _pDest, int _nCount, uint32 _Alpha);

// As SIMD_ConvertRGB with the alpha byte taken from w, limited to 0..255 in the same
// way (texts under "SIMD_ConvertRGBA").
void SIMD_ConvertRGBA(const CVec4Dfp32* _pSrc, uint32* _pDest, int _nCount);

// _pDest[i] = _pSrc1[i] x _pSrc2[i] for i < 4 _nCount (_nCount groups of 4 floats).
// All three must be 16-byte aligned ("Source1 pointer was not properly aligned.",
// "Source2 pointer was not properly aligned.", "Destination pointer was not properly
// aligned." under "SIMD_Mul"). _pDest may be a source.
void SIMD_Mul(const fp32* _pSrc1, const fp32* _pSrc2, fp32* _pDest, int _nCount);

// The largest of _Start and the _nCount elements of _pArray (null allowed when
// _nCount <= 0).
int16 SIMD_Max(const int16* _pArray, int _nCount, int16 _Start);
uint16 SIMD_Max(const uint16* _pArray, int _nCount, uint16 _Start);
uint8 SIMD_Max(const uint8* _pArray, int _nCount, uint8 _Start);

// Deferred reciprocals: a process-wide stack of ASYNCRECP_SLOTS values, not
// thread-safe. AsyncRecp pushes 1 / x, AsyncRecpGet reads the top, AsyncRecpFree pops.
// Pushing a ninth value raises CCException "Too many deferred reciprocals." under
// "AsyncRecp"; reading or popping an empty stack raises "No deferred reciprocal." under
// "AsyncRecpGet" / "AsyncRecpFree".
enum
{
	ASYNCRECP_SLOTS = 8,
};
void AsyncRecp(fp32 _x);
fp32 AsyncRecpGet();
void AsyncRecpFree();

#endif
