// The batch array kernels: every profiled kernel against a plain reference written
// from its definition (also in place), its profiling scope, the edge cases of the
// conversions, and the two paths of the vectorised kernels.
#include "BatchOps.h"

#include "KernelTestSupport.h"
#include "MMisc.h"
#include "SinRandTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace NKernelTest;

namespace
{
// The arrays have 16 elements more than the largest run, which is where a write past n lands. N is
// also the number of values that j takes as an index into u.
const uint32 N = 256;

// Every operand and destination array of the kernels, filled with varied values. A
// kernel and its reference each run on a copy; the whole copies must agree, so a write
// past n shows as well as a wrong value.
struct CArrays
{
	// Swings between -3 and 3, so the clamp sees values below 0, inside the range and above 1.
	alignas(16) fp32 a[N + 16];
	alignas(16) fp32 b[N + 16];
	alignas(16) fp32 t[N + 16];
	alignas(16) int32 i[N + 16];
	alignas(16) int32 j[N + 16];
	alignas(16) int32 Seeds[N + 16];
	alignas(16) uint8 u[N + 16];
	alignas(16) CVec3Dfp32 v[N + 16];
	alignas(16) CVec3Dfp32 w[N + 16];
	alignas(16) CVec4Dfp32 q[N + 16];
	alignas(16) fp32 dS[N + 16];
	alignas(16) int32 dI[N + 16];
	alignas(16) uint8 dU[N + 16];
	alignas(16) CVec3Dfp32 dV[N + 16];
	alignas(16) uint32 dC[N + 16];

	CArrays()
	{
		// Clears the object first, so that bytes the loop does not set cannot differ between two
		// copies when the whole object is compared. The cast to void* tells the compiler that
		// overwriting a class type this way is intended.
		std::memset(static_cast<void*>(this), 0, sizeof(*this));
		for (uint32 k = 0; k < N + 16; k++)
		{
			const fp32 x = fp32(k);
			a[k] = std::sin(x * 0.37f) * 3.0f;
			b[k] = 0.5f + std::cos(x * 0.11f);
			// Steps of 1/16 from 0 to 1 with both ends included, so the lerps are tried exactly at
			// their end points.
			t[k] = fp32(k % 17) / 16.0f;
			// The unsigned product wraps to spread the bits, and the shift acts on the signed
			// value, so both signs occur. It also keeps the size within 2 to the 28th, which
			// leaves room to add or subtract a byte or 77 without overflow.
			i[k] = int32(k * 2654435761u) >> 3;
			// Stays within 0 to 255, so it is a valid index into u, and its product with a byte is
			// at most 65025.
			j[k] = int32(k % 256);
			// Starts negative, so the masking of seeds is tried below zero too: -1000 & 511 is 24.
			Seeds[k] = int32(k * 37) - 1000;
			u[k] = uint8(k * 7 + 3);
			v[k] = CVec3Dfp32(a[k], b[k], x - 100.0f);
			w[k] = CVec3Dfp32(b[k], -a[k], 0.25f * x);
			q[k] = CVec4Dfp32(t[k], b[k] * 0.5f, 1.0f - t[k], fp32(k % 5) * 0.25f);
			// The destinations start with marker values: an element that a kernel should have left
			// alone still has to hold them afterwards.
			dS[k] = -7.0f;
			dI[k] = -7;
			dU[k] = 0xEE;
			dV[k] = CVec3Dfp32(-7.0f, -8.0f, -9.0f);
			dC[k] = 0xDEADBEEF;
		}
	}
};

// Takes the arrays, the element count and whether to write over a source. Entries that have no
// in-place form ignore the last one.
typedef std::function<void(CArrays&, uint32, bool)> FRun;

struct CKernel
{
	// Also the name of the profiling scope that the test looks up in the call graph, so it must
	// match the kernel's scope to the letter.
	const char* m_pName;
	FRun m_Kernel;
	FRun m_Reference; // the definition, element by element
	bool m_bInPlace;  // whether the destination can be a source
};

// The random table shared by the references; indices are masked with 511, so it is read as a ring
// of 512 entries.
const fp32* R()
{
	return MFloat_GetRandTable();
}

// Results are compared bit for bit, so a reference must do its arithmetic in the same order as its
// kernel, not just reach the same value on paper. With ip set, the destination is one of the
// source arrays.
std::vector<CKernel> Kernels()
{
	// The lambdas capture this by value, since they are called after this function has returned.
	const CVec3Dfp32 V(0.5f, -2.0f, 3.0f);
	return {
		{"BatchOp_GetRand_svI32_dvV4",
			[](CArrays& c, uint32 n, bool) { BatchOp_GetRand_svI32_dvV4(c.Seeds, c.q, n); },
			[](CArrays& c, uint32 n, bool) {
				for (uint32 k = 0; k < n; k++)
				{
					// Each of the four reads wraps on its own: a seed of 510 takes entries 510,
					// 511, 0 and 1. The seed itself then moves on by 4 without being masked.
					const int32 s = c.Seeds[k] & 511;
					c.q[k] = CVec4Dfp32(R()[s], R()[(s + 1) & 511], R()[(s + 2) & 511], R()[(s + 3) & 511]);
					c.Seeds[k] += 4;
				}
			},
			false},
		{"BatchOp_GetRand_svI32_dvS", [](CArrays& c, uint32 n, bool) { BatchOp_GetRand_svI32_dvS(c.Seeds, c.dS, n); },
			[](CArrays& c, uint32 n, bool) {
				for (uint32 k = 0; k < n; k++)
					c.dS[k] = R()[c.Seeds[k]++ & 511];
			},
			false},
		{"BatchOp_GetSinRandS_svS_dvS",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_GetSinRandS_svS_dvS(c.a, ip ? c.a : c.dS, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.a : c.dS)[k] = CSinRandTable2::GetShared().GetRand(c.a[k]) - 0.5f;
			},
			true},
		{"BatchOp_Add_svS_sS_dvS", [](CArrays& c, uint32 n, bool ip) { BatchOp_Add_svS_sS_dvS(c.a, 1.25f, ip ? c.a : c.dS, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.a : c.dS)[k] = c.a[k] + 1.25f;
			},
			true},
		{"BatchOp_Add_svS_svS_dvS", [](CArrays& c, uint32 n, bool ip) { BatchOp_Add_svS_svS_dvS(c.a, c.b, ip ? c.b : c.dS, n); },
			[](CArrays& c, uint32 n, bool ip) {
				// In place, the result goes over the second operand here, not the first.
				for (uint32 k = 0; k < n; k++)
					(ip ? c.b : c.dS)[k] = c.a[k] + c.b[k];
			},
			true},
		{"BatchOp_Add_svI32_svU8_dvI32",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_Add_svI32_svU8_dvI32(c.i, c.u, ip ? c.i : c.dI, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.i : c.dI)[k] = c.i[k] + c.u[k];
			},
			true},
		{"BatchOp_Add_svI32_sI32_dvI32",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_Add_svI32_sI32_dvI32(c.i, -77, ip ? c.i : c.dI, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.i : c.dI)[k] = c.i[k] - 77;
			},
			true},
		{"BatchOp_AddComponent_svV3_sI8_svS_dvV3",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_AddComponent_svV3_sI8_svS_dvV3(1, c.v, c.a, ip ? c.v : c.dV, n); },
			[](CArrays& c, uint32 n, bool ip) {
				// Component 1 is y. The other two of the destination are not written, so in dV
				// they must keep their markers -7 and -9.
				for (uint32 k = 0; k < n; k++)
					(ip ? c.v : c.dV)[k].y = c.v[k].y + c.a[k];
			},
			true},
		{"BatchOp_AddIndex_sI32_dvI32", [](CArrays& c, uint32 n, bool) { BatchOp_AddIndex_sI32_dvI32(40, c.dI, n); },
			[](CArrays& c, uint32 n, bool) {
				for (uint32 k = 0; k < n; k++)
					c.dI[k] = 40 + int32(k);
			},
			false},
		{"BatchOp_Sub_svS_sS_dvS", [](CArrays& c, uint32 n, bool ip) { BatchOp_Sub_svS_sS_dvS(c.a, 0.75f, ip ? c.a : c.dS, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.a : c.dS)[k] = c.a[k] - 0.75f;
			},
			true},
		{"BatchOp_Sub_sS_svS_dvS", [](CArrays& c, uint32 n, bool ip) { BatchOp_Sub_sS_svS_dvS(0.75f, c.a, ip ? c.a : c.dS, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.a : c.dS)[k] = 0.75f - c.a[k];
			},
			true},
		{"BatchOp_Sub_svV3_sV3_dvV3",
			[V](CArrays& c, uint32 n, bool ip) { BatchOp_Sub_svV3_sV3_dvV3(c.v, V, ip ? c.v : c.dV, n); },
			[V](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.v : c.dV)[k] = CVec3Dfp32(c.v[k].x - V.x, c.v[k].y - V.y, c.v[k].z - V.z);
			},
			true},
		{"BatchOp_Sub_svV3_svV3_dvV3",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_Sub_svV3_svV3_dvV3(c.v, c.w, ip ? c.w : c.dV, n); },
			[](CArrays& c, uint32 n, bool ip) {
				// The new vector is complete before it is assigned, so writing over w cannot
				// disturb a component that is still to be read.
				for (uint32 k = 0; k < n; k++)
					(ip ? c.w : c.dV)[k] = CVec3Dfp32(c.v[k].x - c.w[k].x, c.v[k].y - c.w[k].y, c.v[k].z - c.w[k].z);
			},
			true},
		{"BatchOp_Sub_svI32_svU8_dvI32",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_Sub_svI32_svU8_dvI32(c.i, c.u, ip ? c.i : c.dI, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.i : c.dI)[k] = c.i[k] - c.u[k];
			},
			true},
		{"BatchOp_Mul_svS_sS_dvS", [](CArrays& c, uint32 n, bool ip) { BatchOp_Mul_svS_sS_dvS(c.a, -3.5f, ip ? c.a : c.dS, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.a : c.dS)[k] = c.a[k] * -3.5f;
			},
			true},
		{"BatchOp_Mul_svS_svS_dvS", [](CArrays& c, uint32 n, bool ip) { BatchOp_Mul_svS_svS_dvS(c.a, c.b, ip ? c.a : c.dS, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.a : c.dS)[k] = c.a[k] * c.b[k];
			},
			true},
		{"BatchOp_Mul_svV3_svS_dvV3",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_Mul_svV3_svS_dvV3(c.v, c.b, ip ? c.v : c.dV, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.v : c.dV)[k] = CVec3Dfp32(c.v[k].x * c.b[k], c.v[k].y * c.b[k], c.v[k].z * c.b[k]);
			},
			true},
		{"BatchOp_Mul_svI32_svU8_dvI32",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_Mul_svI32_svU8_dvI32(c.j, c.u, ip ? c.j : c.dI, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.j : c.dI)[k] = c.j[k] * c.u[k];
			},
			true},
		{"BatchOp_Div_svV3_svS_dvV3",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_Div_svV3_svS_dvV3(c.v, c.b, ip ? c.v : c.dV, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
				{
					// One reciprocal and three products, not three divisions: x * (1 / b) can
					// differ from x / b in the last bit, and the comparison would notice.
					const fp32 r = 1.0f / c.b[k];
					(ip ? c.v : c.dV)[k] = CVec3Dfp32(c.v[k].x * r, c.v[k].y * r, c.v[k].z * r);
				}
			},
			true},
		{"BatchOp_And_svI32_sI32_dvU8", [](CArrays& c, uint32 n, bool) { BatchOp_And_svI32_sI32_dvU8(c.i, 0x1F3, c.dU, n); },
			[](CArrays& c, uint32 n, bool) {
				// The kernel is given 0x1F3 but the result is one byte, so bit 8 of the mask can
				// have no effect and 0xF3 is what remains.
				for (uint32 k = 0; k < n; k++)
					c.dU[k] = uint8(c.i[k] & 0xF3);
			},
			false},
		{"BatchOp_And_svI32_sI32_dvI32",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_And_svI32_sI32_dvI32(c.i, 0x70F0F, ip ? c.i : c.dI, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.i : c.dI)[k] = c.i[k] & 0x70F0F;
			},
			true},
		{"BatchOp_ShiftDown_svI32_sI32_dvI32",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_ShiftDown_svI32_sI32_dvI32(c.i, 35, ip ? c.i : c.dI, n); },
			[](CArrays& c, uint32 n, bool ip) {
				// 35 & 31 = 3, arithmetic: negative values stay negative.
				for (uint32 k = 0; k < n; k++)
					(ip ? c.i : c.dI)[k] = int32(std::floor(fp64(c.i[k]) / 8.0));
			},
			true},
		{"BatchOp_MulAndTrunc_svS_sS_dvI32",
			[](CArrays& c, uint32 n, bool) { BatchOp_MulAndTrunc_svS_sS_dvI32(c.a, 100.0f, c.dI, n); },
			[](CArrays& c, uint32 n, bool) {
				// Despite the name this rounds to the nearest whole number, with ties to even in
				// the default rounding mode. The product is formed in fp32 first, as its rounding
				// is part of the result; widening it afterwards loses nothing.
				for (uint32 k = 0; k < n; k++)
					c.dI[k] = int32(std::nearbyint(fp64(c.a[k] * 100.0f)));
			},
			false},
		{"BatchOp_IntToFloat_svI32_dvS", [](CArrays& c, uint32 n, bool) { BatchOp_IntToFloat_svI32_dvS(c.i, c.dS, n); },
			[](CArrays& c, uint32 n, bool) {
				for (uint32 k = 0; k < n; k++)
					c.dS[k] = fp32(c.i[k]);
			},
			false},
		{"BatchOp_AbsSum_svV3_dvS", [](CArrays& c, uint32 n, bool) { BatchOp_AbsSum_svV3_dvS(c.v, c.dS, n); },
			[](CArrays& c, uint32 n, bool) {
				// The absolute value of the sum, not the sum of absolute values: (1, -2, 0) gives
				// 1, not 3.
				for (uint32 k = 0; k < n; k++)
					c.dS[k] = std::fabs(c.v[k].x + c.v[k].y + c.v[k].z);
			},
			false},
		{"BatchOp_AbsDot_svV3_sV3_dvS", [V](CArrays& c, uint32 n, bool) { BatchOp_AbsDot_svV3_sV3_dvS(c.v, V, c.dS, n); },
			[V](CArrays& c, uint32 n, bool) {
				for (uint32 k = 0; k < n; k++)
					c.dS[k] = std::fabs(c.v[k].x * V.x + c.v[k].y * V.y + c.v[k].z * V.z);
			},
			false},
		{"BatchOp_LenSqr_svV3_dvS", [](CArrays& c, uint32 n, bool) { BatchOp_LenSqr_svV3_dvS(c.v, c.dS, n); },
			[](CArrays& c, uint32 n, bool) {
				for (uint32 k = 0; k < n; k++)
				{
					// Summed in steps in the order x, y, z, because another order could round
					// differently.
					fp32 s = c.v[k].x * c.v[k].x;
					s += c.v[k].y * c.v[k].y;
					s += c.v[k].z * c.v[k].z;
					c.dS[k] = s;
				}
			},
			false},
		{"BatchOp_Lerp_sS_sS_svS_dvS",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_Lerp_sS_sS_svS_dvS(2.0f, -6.0f, c.t, ip ? c.t : c.dS, n); },
			[](CArrays& c, uint32 n, bool ip) {
				// Runs from 2 at t = 0 to -6 at t = 1; t = 0.5 gives -2.
				for (uint32 k = 0; k < n; k++)
					(ip ? c.t : c.dS)[k] = 2.0f + (-6.0f - 2.0f) * c.t[k];
			},
			true},
		{"BatchOp_Lerp_sS_svS_sS_dvS",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_Lerp_sS_svS_sS_dvS(2.0f, c.a, 0.3f, ip ? c.a : c.dS, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
					(ip ? c.a : c.dS)[k] = 2.0f + (c.a[k] - 2.0f) * 0.3f;
			},
			true},
		{"BatchOp_LerpSqr_svS_sS_dvS",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_LerpSqr_svS_sS_dvS(c.t, 0.6f, ip ? c.t : c.dS, n); },
			[](CArrays& c, uint32 n, bool ip) {
				// Blends t towards its square by the factor 0.6: t = 0.5 gives 0.5 + 0.6 * (0.25 -
				// 0.5) = 0.35, while 0 and 1 stay where they are.
				for (uint32 k = 0; k < n; k++)
					(ip ? c.t : c.dS)[k] = c.t[k] + 0.6f * (c.t[k] * c.t[k] - c.t[k]);
			},
			true},
		{"BatchOp_Lerp_sV3_svV3_svS_dvV3",
			[V](CArrays& c, uint32 n, bool ip) { BatchOp_Lerp_sV3_svV3_svS_dvV3(V, c.v, c.t, ip ? c.v : c.dV, n); },
			[V](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
				{
					const CVec3Dfp32 b = c.v[k];
					(ip ? c.v : c.dV)[k] = CVec3Dfp32(V.x + (b.x - V.x) * c.t[k], V.y + (b.y - V.y) * c.t[k], V.z + (b.z - V.z) * c.t[k]);
				}
			},
			true},
		{"BatchOp_Lerp_svV3_svV3_svS_dvV3",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_Lerp_svV3_svV3_svS_dvV3(c.v, c.w, c.t, ip ? c.w : c.dV, n); },
			[](CArrays& c, uint32 n, bool ip) {
				for (uint32 k = 0; k < n; k++)
				{
					// Copies of both ends are taken first, as w is overwritten in place. At t = 0
					// the result is a, at t = 1 it is b up to rounding.
					const CVec3Dfp32 a = c.v[k], b = c.w[k];
					(ip ? c.w : c.dV)[k] = CVec3Dfp32(a.x + (b.x - a.x) * c.t[k], a.y + (b.y - a.y) * c.t[k], a.z + (b.z - a.z) * c.t[k]);
				}
			},
			true},
		{"BatchOp_Clamp01_svS_dvS", [](CArrays& c, uint32 n, bool ip) { BatchOp_Clamp01_svS_dvS(c.a, ip ? c.a : c.dS, n); },
			[](CArrays& c, uint32 n, bool ip) {
				// Clamps without a branch: -3 gives (3 - 4 + 1) / 2 = 0, 7 gives (7 - 6 + 1) / 2 =
				// 1 and 0.25 gives (0.25 - 0.75 + 1) / 2 = 0.25. A min and max would give the same
				// range but perhaps not the same last bit.
				for (uint32 k = 0; k < n; k++)
					(ip ? c.a : c.dS)[k] = (std::fabs(c.a[k]) - std::fabs(c.a[k] - 1.0f) + 1.0f) * 0.5f;
			},
			true},
		{"BatchOp_ConvertRGBA_svV4_dvI32", [](CArrays& c, uint32 n, bool) { BatchOp_ConvertRGBA_svV4_dvI32(c.q, c.dC, n); },
			[](CArrays& c, uint32 n, bool) {
				for (uint32 k = 0; k < n; k++)
				{
					const CVec4Dfp32& p = c.q[k];
					// Truncates towards zero and keeps the low byte; nothing is clamped, so a
					// value outside 0 to 1 wraps. The y of q can be negative: -0.25 becomes -63,
					// which is 0xC1 as a byte.
					auto B = [](fp32 x) { return uint32(int32(x * 255.0f)) & 255u; };
					c.dC[k] = B(p.w) << 24 | B(p.x) << 16 | B(p.y) << 8 | B(p.z);
				}
			},
			false},
		{"BatchOp_GetArrayElement_svU8_svI32_dvU8",
			[](CArrays& c, uint32 n, bool) { BatchOp_GetArrayElement_svU8_svI32_dvU8(c.u, c.j, c.dU, n); },
			[](CArrays& c, uint32 n, bool) {
				for (uint32 k = 0; k < n; k++)
					c.dU[k] = c.u[c.j[k]];
			},
			false},
		{"BatchOp_GetArrayElement_svU8_svI32_dvI32",
			[](CArrays& c, uint32 n, bool ip) { BatchOp_GetArrayElement_svU8_svI32_dvI32(c.u, c.j, ip ? c.j : c.dI, n); },
			[](CArrays& c, uint32 n, bool ip) {
				// In place, the index array is its own destination. This works because slot k is
				// needed only for element k and is read before it is written.
				for (uint32 k = 0; k < n; k++)
					(ip ? c.j : c.dI)[k] = c.u[c.j[k]];
			},
			true},
	};
}
} // namespace

TEST(BatchOps, EveryProfiledKernelMatchesItsDefinitionUnderItsOwnScope)
{
	const std::vector<CKernel> lKernels = Kernels();
	// Pins the size of the table, so a new or removed entry needs this number changed as well.
	EXPECT_EQ(lKernels.size(), 36u);
	for (const CKernel& K : lKernels)
		for (uint32 n : {0u, 1u, 5u, 256u})
			for (bool bInPlace : {false, true})
			{
				// The runs cover n = 0, where nothing may change, short runs, and the full 256;
				// only kernels marked for it run a second time over their source.
				if (bInPlace && !K.m_bInPlace)
					continue;
				// Two equal starting states; the reference runs before the recording opens, so
				// only the kernel under test is profiled.
				CArrays Ref, Got;
				K.m_Reference(Ref, n, bInPlace);
				{
					CRecording Recording;
					K.m_Kernel(Got, n, bInPlace);
					const MRTC_CallGraphEntry* pEntry = Graph()->GetRoot()->FindChild(K.m_pName);
					ASSERT_NE(pEntry, nullptr) << K.m_pName;
					// One call per run whatever n is: an empty run still has to enter its scope.
					EXPECT_EQ(pEntry->m_Calls, 1) << K.m_pName;
				}
				// Covers the sources and seeds as well as the destination, so a kernel that
				// damages an input or moves a seed past n fails too.
				EXPECT_EQ(std::memcmp(&Ref, &Got, sizeof(CArrays)), 0) << K.m_pName << " n " << n << " in place " << bInPlace;
			}
}

TEST(BatchOps, ConversionsRoundTiesToEvenAndClampAndPackAsDefined)
{
	const fp32 lSrc[4] = {2.5f, 3.5f, -2.5f, 1e20f};
	int32 lDst[4];
	// With a factor of 1 the products are the sources themselves. Truncation would turn 3.5 into
	// 3; the expected 4 shows rounding to even, as does 2.5 becoming 2.
	BatchOp_MulAndTrunc_svS_sS_dvI32(lSrc, 1.0f, lDst, 4);
	EXPECT_EQ(lDst[0], 2);
	EXPECT_EQ(lDst[1], 4);
	EXPECT_EQ(lDst[2], -2);
	// Out of range: the processor's integer indefinite, never undefined behaviour.
	EXPECT_EQ(lDst[3], int32(0x80000000u));

	const fp32 lClamp[4] = {-3.0f, 7.0f, 0.25f, 1.0f};
	fp32 lOut[4];
	BatchOp_Clamp01_svS_dvS(lClamp, lOut, 4);
	EXPECT_EQ(lOut[0], 0.0f);
	EXPECT_EQ(lOut[1], 1.0f);
	EXPECT_EQ(lOut[2], 0.25f);
	EXPECT_EQ(lOut[3], 1.0f);

	// The first colour, traced: w = 1 gives FF, x = 1 gives FF, y = 0.5 gives 127.5 and so 7F, z =
	// 0 gives 00, packed in that order from the top byte down.
	const CVec4Dfp32 lColor[2] = {CVec4Dfp32(1.0f, 0.5f, 0.0f, 1.0f), CVec4Dfp32(-0.5f, 1e30f, 2.0f, 0.0f)};
	uint32 lRGBA[2];
	BatchOp_ConvertRGBA_svV4_dvI32(lColor, lRGBA, 2);
	EXPECT_EQ(lRGBA[0], 0xFFFF7F00u);
	// -127.5 truncates to -127 (0x81 in its byte), 510 wraps to 0xFE, a huge value is 0.
	EXPECT_EQ(lRGBA[1], 0x008100FEu);

	// The fast conversion: truncation, except that an exact odd whole number gives one
	// less in magnitude.
	struct
	{
		// Because 3.0 gives 2, this conversion cannot be exchanged for a plain cast, nor a cast
		// for it, without changing results.
		fp32 x;
		int32 i;
	} lFast[] = {{2.7f, 2}, {3.0f, 2}, {4.0f, 4}, {2.5f, 2}, {-2.7f, -2}, {-3.0f, -2}, {0.0f, 0}, {-0.0f, 0}, {0.5f, 0}};
	for (const auto& c : lFast)
		EXPECT_EQ(Effect_FastFloatToInt(c.x), c.i) << c.x;
}

TEST(BatchOps, AddComponentWritesOnlyItsComponentAndSeedsWrapAtTheTable)
{
	CVec3Dfp32 lSrc[3], lDst[3];
	const fp32 lAdd[3] = {1.0f, 2.0f, 3.0f};
	for (int k = 0; k < 3; k++)
	{
		lSrc[k] = CVec3Dfp32(10.0f, 20.0f, 30.0f);
		// Differs from the source in x and y, so that copying the source across would be noticed:
		// x has to stay -1 and not become 10.
		lDst[k] = CVec3Dfp32(-1.0f, -2.0f, -3.0f);
	}
	BatchOp_AddComponent_svV3_sI8_svS_dvV3(2, lSrc, lAdd, lDst, 3);
	for (int k = 0; k < 3; k++)
	{
		EXPECT_EQ(lDst[k].x, -1.0f);
		EXPECT_EQ(lDst[k].y, -2.0f);
		EXPECT_EQ(lDst[k].z, 30.0f + lAdd[k]);
	}

	// 1023 & 511 is 511, so both seeds read the last entry. The wrap happens in the lookup only:
	// the stored seeds go on to 512 and 1024.
	int32 lSeeds[2] = {511, 1023};
	fp32 lR[2];
	BatchOp_GetRand_svI32_dvS(lSeeds, lR, 2);
	EXPECT_EQ(lR[0], lR[1]);
	EXPECT_EQ(lR[0], MFloat_GetRandTable()[511]);
	EXPECT_EQ(lSeeds[0], 512);
	EXPECT_EQ(lSeeds[1], 1024);
}

TEST(BatchOps, SinCosUnitFromTheByteTable)
{
	// 600 elements, more than the 512 the kernel writes, and outputs filled with 99, a value no
	// sine or cosine can have, so an untouched element is easy to tell.
	std::vector<fp32> lX(600, 0.0f), lSin(600, 99.0f), lCos(600, 99.0f);
	lX[1] = 1.0f;
	lX[2] = 0.25f;
	{
		CRecording Recording;
		BatchOp_SinCosUnit_svS_dvS_dvS(lX.data(), lSin.data(), lCos.data(), 600);
		const MRTC_CallGraphEntry* pOuter = Graph()->GetRoot()->FindChild("BatchOp_SinCosUnit_svS_dvS_dvS");
		ASSERT_NE(pOuter, nullptr);
		// The steps are kernels of their own, nested under the outer scope.
		for (const char* pInner : {"BatchOp_MulAndTrunc_svS_sS_dvI32", "BatchOp_GetArrayElement_svU8_svI32_dvU8",
				 "BatchOp_Mul_svI32_svU8_dvI32", "BatchOp_IntToFloat_svI32_dvS"})
			EXPECT_NE(pOuter->FindChild(pInner), nullptr) << pInner;
		// The step must not appear directly under the root, which shows that it was nested and not
		// recorded beside the outer scope.
		EXPECT_EQ(Graph()->GetRoot()->FindChild("BatchOp_MulAndTrunc_svS_sS_dvI32"), nullptr);
	}
	// Only 512 outputs are written.
	EXPECT_NE(lSin[511], 99.0f);
	EXPECT_EQ(lSin[512], 99.0f);
	EXPECT_EQ(lCos[599], 99.0f);

	// T[0] = 127, T[64] = 255.
	EXPECT_EQ(lSin[0], (127.0f * (1.0f / 255.0f) - 0.5f) * 2.0f);
	// The cosine is read 64 entries further on, a quarter of the 256. A byte b becomes (b / 255 -
	// 0.5) * 2, so 255 gives 1, while the 127 at entry 0 makes the sine of 0 slightly negative,
	// about -0.004.
	EXPECT_EQ(lCos[0], 1.0f);
	// One unit is 65025 / 256 table steps: x = 1 lands at entry 254, fraction 1.
	EXPECT_NE(lSin[1], lSin[0]);
	const uint8* T = MFloat_GetSinTable2();
	// 65025 is 254 * 256 + 1, hence entry 254 with weight 1 out of 256. The shift rounds down, so
	// a positive step between the entries adds nothing and a negative one takes off 1.
	const int32 Expect1 = T[254] + (((T[255] - T[254]) * 1) >> 8);
	EXPECT_EQ(lSin[1], (fp32(Expect1) * (1.0f / 255.0f) - 0.5f) * 2.0f);
	// A quarter turn is close to the top of the sine.
	EXPECT_NEAR(lSin[2], 1.0f, 0.02f);
	// 0.25 * 65025 rounds to 16256, which is 63 * 256 + 128, halfway between entries 63 and 64 and
	// so just short of the quarter. The cosine is steep there, hence the wider tolerance.
	EXPECT_NEAR(lCos[2], 0.0f, 0.03f);
}

namespace
{
// One run of every vectorised kernel on fixed inputs; the outputs and the seeds.
struct CVectorRun
{
	// 23 elements where the test asks for at most 17, so there is always a tail that has to stay
	// untouched.
	alignas(16) fp32 m_lS[23];
	alignas(16) fp32 m_lCentered[23];
	alignas(16) CVec4Dfp32 m_lV[5][23];
	alignas(16) CVec3Dfp32 m_lQuads[4 * 23];
	alignas(16) CVec3Dfp32 m_lTris[3 * 23];
	int32 m_lSeeds[3][23];

	// The kernels run inside the constructor, so the path is settled by whether a CPlainPath is
	// alive while the object is being built.
	explicit CVectorRun(uint32 _n)
	{
		std::memset(static_cast<void*>(this), 0x7F, sizeof(*this));
		alignas(16) fp32 lA[23], lB[23], lC[23];
		alignas(16) CVec4Dfp32 lP[23], lQ[23];
		for (int k = 0; k < 23; k++)
		{
			lA[k] = fp32(k) * 0.5f - 3.0f;
			lB[k] = 1.0f / fp32(k + 1);
			lC[k] = fp32(k % 3);
			lP[k] = CVec4Dfp32(fp32(k), -fp32(k) * 0.25f, 2.0f, 9.0f);
			lQ[k] = CVec4Dfp32(0.5f, 0.25f, fp32(k), 1.0f);
			for (int s = 0; s < 3; s++)
				m_lSeeds[s][k] = 250 + k * 3 + 0x12300;
		}
		CMat4Dfp32 M;
		// All entries are multiples of 1/8 and so exact in fp32: m23 is 11 * 0.125 - 0.5 = 0.875
		// and m33 is 15 * 0.125 - 0.5 = 1.375, the numbers used in the check of w.
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 4; c++)
				M.k[r][c] = fp32(r * 4 + c) * 0.125f - 0.5f;
		const fp32 f = 1.5f;
		// Replaces the 0x7F bytes by -1 in the vector outputs, so that a w left alone by a
		// transform can be compared as an ordinary number.
		for (int s = 0; s < 5; s++)
			for (int k = 0; k < 23; k++)
				m_lV[s][k] = CVec4Dfp32(-1.0f, -1.0f, -1.0f, -1.0f);
		BatchOp_MulAdd_svS_svS_svS_dvS(_n, lA, lB, lC, m_lS);
		BatchOp_Transform_svV4_sM4_dvV4(_n, lP, M, m_lV[0]);
		BatchOp_TransformAdd_svV4_svV4_sM4_dvV4(_n, lQ, lP, M, m_lV[1]);
		BatchOp_MulAdd_svV4_svV4_svS_dvV4(_n, lQ, lP, lB, m_lV[2]);
		BatchOp_Mul_svV4_sS_dvV4(_n, lP, &f, m_lV[3]);
		BatchOp_Mul_svV4_svS_dvV4(_n, lQ, lA, m_lV[4]);
		BatchOp_GetRandCentered_svI32_sS_sS_dvS(_n, 0.5f, 2.0f, m_lSeeds[0], m_lCentered);
		BatchOp_QuadCorners_svV4_svS_sV3_sV3_dvV3(_n, lP, lB, CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0.5f), m_lQuads);
		BatchOp_TriangleCorners_svV4_svS_sV3_sV3_dvV3(_n, lP, lB, CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0.5f), m_lTris);
	}
};
} // namespace

TEST(BatchOps, FourWideAndPlainPathsAgreeExceptWhereTheyAreDefinedToDiffer)
{
	// Without the four-wide path both runs would take the plain one and the comparison would prove
	// nothing.
	if (!BatchOp_UseFourWide())
		GTEST_SKIP() << "no SSE on this processor";
	// 5 and 17 are whole groups of four with one element left over, while 0 and 1 do not fill a
	// group.
	for (uint32 n : {0u, 1u, 5u, 17u})
	{
		CVectorRun Wide(n);
		std::unique_ptr<CVectorRun> pPlain;
		{
			// Must be alive during the construction below and gone before the next pass builds its
			// Wide object. That is why pPlain is declared outside these braces and made inside
			// them.
			CPlainPath Plain;
			EXPECT_FALSE(BatchOp_UseFourWide());
			pPlain = std::make_unique<CVectorRun>(n);
		}
		const CVectorRun& P = *pPlain;
		// Exactly n elements are written on both paths (0x7F bytes stay beyond).
		EXPECT_EQ(std::memcmp(Wide.m_lS, P.m_lS, sizeof(P.m_lS)), 0) << n;
		EXPECT_EQ(std::memcmp(Wide.m_lCentered, P.m_lCentered, sizeof(P.m_lCentered)), 0) << n;
		EXPECT_EQ(std::memcmp(Wide.m_lQuads, P.m_lQuads, sizeof(P.m_lQuads)), 0) << n;
		EXPECT_EQ(std::memcmp(Wide.m_lTris, P.m_lTris, sizeof(P.m_lTris)), 0) << n;
		// Slots 2 to 4 must agree in all four components; the transforms in slots 0 and 1 are left
		// to the loop below because their w differs by path.
		for (int s = 2; s < 5; s++)
			EXPECT_EQ(std::memcmp(Wide.m_lV[s], P.m_lV[s], sizeof(P.m_lV[s])), 0) << n;
		// The transforms: x, y, z agree; the plain path leaves w alone, the four-wide
		// path writes x m03 + y m13 + z m23 + m33.
		for (int s = 0; s < 2; s++)
			for (uint32 k = 0; k < 23; k++)
			{
				for (int c = 0; c < 3; c++)
					EXPECT_EQ(Wide.m_lV[s][k].k[c], P.m_lV[s][k].k[c]);
				EXPECT_EQ(P.m_lV[s][k].w, -1.0f);
				if (k >= n)
				{
					EXPECT_EQ(Wide.m_lV[s][k].w, -1.0f);
				}
			}
		if (n > 0)
		{
			// Point (0, 0, 2): w = 2 m23 + m33 = 2 x 0.875 + 1.375.
			EXPECT_EQ(Wide.m_lV[0][0].w, 2.0f * 0.875f + 1.375f);
		}
		// Seeds: the plain path adds to the whole word, the four-wide path to the low
		// byte only; no seed past n moves.
		for (uint32 k = 0; k < 23; k++)
		{
			const int32 Start = 250 + int32(k) * 3 + 0x12300;
			if (k >= n)
			{
				EXPECT_EQ(Wide.m_lSeeds[0][k], Start);
				EXPECT_EQ(P.m_lSeeds[0][k], Start);
				continue;
			}
			EXPECT_EQ(P.m_lSeeds[0][k], Start + 1);
			// Keeps the upper 24 bits and adds within the low byte: 0x123FA becomes 0x123FB, the
			// same as on the plain path, but a low byte of FF would go to 00 with no carry.
			EXPECT_EQ(Wide.m_lSeeds[0][k], (Start & ~0xFF) | ((Start + 1) & 0xFF));
		}
	}
}

TEST(BatchOps, RandomVectorKernelsReadFourEntriesOrOne)
{
	const fp32* pR = MFloat_GetRandTable();
	const CVec4Dfp32 Centre(1.0f, 2.0f, 3.0f, 4.0f), Range(0.5f, 1.0f, 2.0f, 4.0f);
	for (bool bPlain : {false, true})
	{
		// Held by pointer so that the plain path can be switched on for the second pass only; it
		// ends with the pass.
		std::unique_ptr<CPlainPath> pPlain(bPlain ? new CPlainPath : nullptr);
		int32 lSeeds[3] = {510, 0x1FF, 7};
		CVec4Dfp32 lOut[3];
		BatchOp_GetRandCentered_svI32_sV4_sV4_dvV4(3, &Centre, &Range, lSeeds, lOut);
		for (int c = 0; c < 4; c++)
		{
			// 510 reads entries 510, 511 and then the repeated first ones.
			EXPECT_EQ(lOut[0].k[c], Centre.k[c] + (pR[(510 + c) & 511] - 0.5f) * Range.k[c]) << c;
			EXPECT_EQ(lOut[2].k[c], Centre.k[c] + (pR[7 + c] - 0.5f) * Range.k[c]) << c;
		}
		// 510 is 0x1FE. Adding 4 to the whole word gives 0x202, which is 514; adding it to the low
		// byte alone drops the carry and gives 0x102.
		EXPECT_EQ(lSeeds[0], bPlain ? 514 : 0x102);
		EXPECT_EQ(lSeeds[1], bPlain ? 0x203 : 0x103);

		int32 lLerpSeeds[2] = {3, 300};
		// Reads a single entry for all four components and moves the seed by 1, where the centred
		// kernel above reads four and moves it by 4. Seed 300 lies above 255, so the index must
		// use more than the low byte.
		BatchOp_GetRandLerp_svI32_sV4_sV4_dvV4(2, &Centre, &Range, lLerpSeeds, lOut);
		for (int c = 0; c < 4; c++)
			EXPECT_EQ(lOut[1].k[c], Centre.k[c] + (pR[300] - 0.5f) * Range.k[c]);
		EXPECT_EQ(lLerpSeeds[0], 4);
	}
}
