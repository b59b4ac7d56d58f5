// The SSE array helpers on both paths (the processor's SSE flag switched off for the
// plain path) and the deferred-reciprocal stack.
#include "MSIMD.h"
#include "MMisc.h"
#include "MRTC_Exception.h"
#include "MRTC_System.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
using NTestSupport::FunctionOf;

// Runs the helpers with or without SSE for its lifetime; restores the flags after.
class CSSEMode
{
	// Holds the whole feature word, not just the SSE bit, so the destructor puts back exactly what
	// was there whichever way the constructor changed it.
	uint32 m_SavedFeatures;

public:
	explicit CSSEMode(bool _bSSE)
	{
		// A reference is needed here: the change must land in the shared system info that the
		// helpers consult, not in a copy.
		MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
		m_SavedFeatures = Info.m_CPUFeatures;
		if (_bSSE)
			Info.m_CPUFeatures |= MRTC_SystemInfo::CPU_FEATURE_SSE;
		else
			Info.m_CPUFeatures &= ~uint32(MRTC_SystemInfo::CPU_FEATURE_SSE);
	}
	~CSSEMode() { MRTC_GetSystemInfo().m_CPUFeatures = m_SavedFeatures; }
};

// Answers from the compiler's target setting, not by asking the processor. Where it is false, the
// tests below expect plain-path results even with the SSE flag switched on.
bool ProcessorHasSSE()
{
#if defined(__SSE2__)
	return true;
#else
	return false;
#endif
}

const fp32 NaN = std::numeric_limits<fp32>::quiet_NaN();

} // namespace

// =================================================================================
// Colour conversion
// =================================================================================

TEST(SIMD, ConvertRGBRoundsWithSSEAndTruncatesWithout)
{
	if (!ProcessorHasSSE())
		GTEST_SKIP() << "no SSE in this build";
	// Expected words are laid out as alpha, x, y, z from the top byte down. In the first case 300
	// clamps to FF, -5 clamps to 00, and 127.6 becomes 80 when rounded but 7F when truncated. NaN
	// is expected to give 0 on both paths.
	struct
	{
		fp32 m_x, m_y, m_z;
		uint32 m_SSE, m_Plain;
	} Cases[] = {
		{300, -5, 127.6f, 0xFFFF0080, 0xFFFF007F},
		{0.5f, 1.5f, 254.5f, 0xFF0002FE, 0xFF0001FE}, // ties to even on the SSE path
		{254.6f, 0.49f, 255.0f, 0xFFFF00FF, 0xFFFE00FF},
		{NaN, 1e10f, -1e10f, 0xFF00FF00, 0xFF00FF00},
		{-0.0f, 0.999f, 64.0f, 0xFF000140, 0xFF000040},
	};
	alignas(16) CVec4Dfp32 lSrc[std::size(Cases)];
	// W is set to 1000 in every source vector; the expected alpha of FF has to come from the 255
	// passed to the call.
	for (size_t i = 0; i < std::size(Cases); i++)
		lSrc[i] = CVec4Dfp32(Cases[i].m_x, Cases[i].m_y, Cases[i].m_z, 1000.0f);
	for (bool bSSE : {true, false})
	{
		SCOPED_TRACE(bSSE ? "SSE" : "plain");
		CSSEMode Mode(bSSE);
		uint32 lOut[std::size(Cases)] = {};
		SIMD_ConvertRGB(lSrc, lOut, int(std::size(Cases)), 255);
		for (size_t i = 0; i < std::size(Cases); i++)
			EXPECT_EQ(lOut[i], bSSE ? Cases[i].m_SSE : Cases[i].m_Plain) << std::hex << "case " << i << ": 0x" << lOut[i];
	}
}

TEST(SIMD, ConvertRGBATakesAlphaFromW)
{
	// Alpha is the interesting part: 128.7 rounds to 0x81 with SSE and truncates to 0x80 without,
	// 400 clamps to FF and -3 clamps to 00.
	alignas(16) CVec4Dfp32 lSrc[3] = {{10, 20, 30, 128.7f}, {0, 0, 0, 400}, {0, 0, 0, -3}};
	for (bool bSSE : {true, false})
	{
		SCOPED_TRACE(bSSE ? "SSE" : "plain");
		CSSEMode Mode(bSSE);
		uint32 lOut[3] = {};
		SIMD_ConvertRGBA(lSrc, lOut, 3);
		EXPECT_EQ(lOut[0], ((bSSE && ProcessorHasSSE()) ? 0x810A141Eu : 0x800A141Eu));
		EXPECT_EQ(lOut[1], 0xFF000000u);
		EXPECT_EQ(lOut[2], 0x00000000u);
	}
}

TEST(SIMD, ConvertRefusesMisalignedSource)
{
	alignas(16) fp32 lRaw[12] = {};
	// One fp32 past a 16-byte boundary, so the address is 4 modulo 16.
	const CVec4Dfp32* pOff = reinterpret_cast<const CVec4Dfp32*>(lRaw + 1);
	uint32 Out = 0x12345678;
	for (bool bSSE : {true, false})
	{
		CSSEMode Mode(bSSE);
		std::string Message;
		EXPECT_EQ(FunctionOf([&] { SIMD_ConvertRGB(pOff, &Out, 1, 0); }, &Message), "::SIMD_ConvertRGB");
		EXPECT_EQ(Message, "Source pointer was not properly aligned.");
		EXPECT_EQ(FunctionOf([&] { SIMD_ConvertRGBA(pOff, &Out, 1); }), "::SIMD_ConvertRGBA");
		// The marker value survives both calls, which shows the source is checked before anything
		// is written.
		EXPECT_EQ(Out, 0x12345678u);
	}
}

// =================================================================================
// Square roots and reciprocals
// =================================================================================

TEST(SIMD, SquareRootsOnBothPaths)
{
	const CMathAccel* pAccel = GetMathAccel();
	for (bool bSSE : {true, false})
	{
		SCOPED_TRACE(bSSE ? "SSE" : "plain");
		CSSEMode Mode(bSSE);
		const bool bSSEPath = bSSE && ProcessorHasSSE();
		// Five elements are processed; the -7 entries lie beyond the count and reveal whether the
		// source tail was overwritten. Both arrays need room for 8, because the SSE path works up
		// to the next multiple of 4.
		alignas(16) fp32 lSrc[8] = {4, 2, 0, 100, 0.25f, -7, -7, -7};
		alignas(16) fp32 lDest[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
		SIMD_Sqrt8(lSrc, lDest, 5);
		for (int i = 0; i < 5; i++)
		{
			// The plain path is compared with the same fsqrt from the math accelerator, so exact
			// equality holds even if that function is approximate.
			fp32 Want = bSSEPath ? std::sqrt(lSrc[i]) : pAccel->fsqrt(lSrc[i]);
			EXPECT_EQ(lDest[i], Want) << i;
		}
		if (bSSEPath)
		{
			// The SSE path pads the source with 1.0 up to a group of 4 and writes the
			// padding's results too.
			EXPECT_EQ(lSrc[5], 1.0f);
			EXPECT_EQ(lSrc[7], 1.0f);
			EXPECT_EQ(lDest[7], 1.0f);
		}
		else
		{
			// Without SSE nothing past the count is touched, so element 5 keeps its initial value
			// in both arrays.
			EXPECT_EQ(lSrc[5], -7.0f);
			EXPECT_EQ(lDest[5], -1.0f);
		}

		// In place, with reciprocal square roots (SSE: about 12 bits).
		alignas(16) fp32 lInPlace[4] = {4, 16, 0.25f, 9};
		// A null destination means the results replace the source. Four elements fill a group
		// exactly, so no padding comes into play.
		SIMD_RecpSqrt8(lInPlace, nullptr, 4);
		const fp32 lWant[4] = {0.5f, 0.25f, 2.0f, 1.0f / 3.0f};
		for (int i = 0; i < 4; i++)
		{
			if (bSSEPath)
				EXPECT_NEAR(lInPlace[i], lWant[i], lWant[i] * 1.0f / 2048);
			else
				EXPECT_NEAR(lInPlace[i], lWant[i], lWant[i] * 0.01f);
		}
	}
}

TEST(SIMD, ReciprocalsPadToSixteenOnSSE)
{
	for (bool bSSE : {true, false})
	{
		SCOPED_TRACE(bSSE ? "SSE" : "plain");
		CSSEMode Mode(bSSE);
		const bool bSSEPath = bSSE && ProcessorHasSSE();
		// Both arrays hold 32 elements because a count of 17 is padded to the next multiple of 16
		// on the SSE path; smaller buffers would be overrun.
		alignas(16) fp32 lSrc[32];
		alignas(16) fp32 lDest[32];
		for (int i = 0; i < 32; i++)
		{
			lSrc[i] = fp32(i + 1);
			lDest[i] = -1.0f;
		}
		SIMD_Recp8(lSrc, lDest, 17);
		for (int i = 0; i < 17; i++)
		{
			if (bSSEPath)
				EXPECT_NEAR(lDest[i], 1.0f / (i + 1), 1.0f / (i + 1) / 2048) << i;
			else
				EXPECT_EQ(lDest[i], 1.0f / (i + 1)) << i;
		}
		// Element 31 started as 32.0 and becomes the 1.0 padding with SSE. Element 16, the last
		// one inside the count, must keep its 17.0.
		EXPECT_EQ(lSrc[31], bSSEPath ? 1.0f : 32.0f);
		EXPECT_EQ(lSrc[16], 17.0f);
		if (bSSEPath)
			EXPECT_NEAR(lDest[31], 1.0f, 1.0f / 2048);
		else
			EXPECT_EQ(lDest[17], -1.0f);
	}
}

TEST(SIMD, FloatHelpersCheckAlignment)
{
	alignas(16) fp32 lA[24] = {};
	struct
	{
		const char* m_pFunc;
		void (*m_pfn)(fp32*, fp32*, int);
	} Funcs[] = {{"::SIMD_Sqrt8", SIMD_Sqrt8}, {"::SIMD_RecpSqrt8", SIMD_RecpSqrt8}, {"::SIMD_Recp8", SIMD_Recp8}};
	for (bool bSSE : {true, false})
	{
		CSSEMode Mode(bSSE);
		for (const auto& f : Funcs)
		{
			SCOPED_TRACE(f.m_pFunc);
			std::string Message;
			EXPECT_EQ(FunctionOf([&] { f.m_pfn(lA + 2, nullptr, 1); }, &Message), f.m_pFunc); // 8 modulo 16
			EXPECT_EQ(Message, "Source pointer was not properly aligned.");
			// The source is aligned this time, so the call gets as far as the destination check.
			EXPECT_EQ(FunctionOf([&] { f.m_pfn(lA, lA + 1, 1); }, &Message), f.m_pFunc);
			EXPECT_EQ(Message, "Destination pointer was not properly aligned.");
			// A count of 0 does nothing at all.
			lA[0] = 5.0f;
			// Were the tail padded or the source processed in place despite the zero count,
			// element 0 would lose its 5.0 or element 1 would become 1.0.
			f.m_pfn(lA, nullptr, 0);
			EXPECT_EQ(lA[0], 5.0f);
			EXPECT_EQ(lA[1], 0.0f);
		}
	}
}

// =================================================================================
// Products and maxima
// =================================================================================

TEST(SIMD, MulGivesExactProductsForEveryGroupCount)
{
	// The output extends past the largest run: 9 groups write 36 floats, and the remaining 8 must
	// still hold the 12345 marker.
	alignas(16) fp32 lA[40], lB[40], lOut[44];
	for (int i = 0; i < 40; i++)
	{
		lA[i] = fp32(i) * 0.37f - 3.0f;
		lB[i] = fp32(40 - i) * 1.11f;
	}
	for (bool bSSE : {true, false})
	{
		CSSEMode Mode(bSSE);
		for (int nGroups = 0; nGroups <= 9; nGroups++)
		{
			SCOPED_TRACE(nGroups);
			for (fp32& f : lOut)
				f = 12345.0f;
			// The last argument counts groups of four floats, not single elements.
			SIMD_Mul(lA, lB, lOut, nGroups);
			for (int i = 0; i < 44; i++)
				EXPECT_EQ(lOut[i], i < nGroups * 4 ? lA[i] * lB[i] : 12345.0f) << i;
		}
	}
	// Each row misaligns exactly one pointer, so the message must name that one.
	struct
	{
		const fp32 *m_p1, *m_p2;
		fp32* m_pD;
		const char* m_pMessage;
	} Cases[] = {
		{lA + 1, lB, lOut, "Source1 pointer was not properly aligned."},
		{lA, lB + 2, lOut, "Source2 pointer was not properly aligned."},
		{lA, lB, lOut + 3, "Destination pointer was not properly aligned."},
	};
	for (const auto& c : Cases)
	{
		std::string Message;
		EXPECT_EQ(FunctionOf([&] { SIMD_Mul(c.m_p1, c.m_p2, c.m_pD, 1); }, &Message), "::SIMD_Mul");
		EXPECT_EQ(Message, c.m_pMessage);
	}
}

TEST(SIMD, MaxOfStartAndElements)
{
	const int16 lS[] = {-5, 300, -32768, 299};
	const uint16 lU[] = {1, 65535, 7};
	const uint8 lB[] = {3, 250, 9};
	EXPECT_EQ(SIMD_Max(lS, 4, int16(-32768)), 300);
	// The start value competes with the elements: 301 beats the largest element, 300.
	EXPECT_EQ(SIMD_Max(lS, 4, int16(301)), 301);
	// With a count of 1 the 300 in the next element must not be seen.
	EXPECT_EQ(SIMD_Max(lS, 1, int16(-32768)), -5);
	EXPECT_EQ(SIMD_Max(static_cast<const int16*>(nullptr), 0, int16(-9)), -9);
	// The comparison has to be unsigned; read as a signed 16-bit value, 65535 would be -1 and lose
	// to 7.
	EXPECT_EQ(SIMD_Max(lU, 3, uint16(0)), 65535);
	EXPECT_EQ(SIMD_Max(lU, 0, uint16(4)), 4);
	EXPECT_EQ(SIMD_Max(lB, 3, uint8(0)), 250);
	EXPECT_EQ(SIMD_Max(lB, 0, uint8(17)), 17);
}

// =================================================================================
// Deferred reciprocals
// =================================================================================

TEST(SIMD, DeferredReciprocalsNestAndRefuseOverflow)
{
	// The reciprocals form a stack. Reading returns the newest, 1/8, without removing it; freeing
	// it uncovers 1/4.
	AsyncRecp(4.0f);
	AsyncRecp(8.0f);
	EXPECT_EQ(AsyncRecpGet(), 0.125f);
	AsyncRecpFree();
	EXPECT_EQ(AsyncRecpGet(), 0.25f);
	AsyncRecpFree();

	// Filling every slot works only because the pushes above were freed again; a leftover entry
	// would make this loop overflow early.
	for (int i = 0; i < ASYNCRECP_SLOTS; i++)
		AsyncRecp(fp32(i + 1));
	std::string Message;
	EXPECT_EQ(FunctionOf([] { AsyncRecp(99.0f); }, &Message), "::AsyncRecp");
	EXPECT_EQ(Message, "Too many deferred reciprocals.");
	// The refused push left the stack as it was: the top is still the last accepted value.
	EXPECT_EQ(AsyncRecpGet(), 1.0f / fp32(ASYNCRECP_SLOTS));
	for (int i = 0; i < ASYNCRECP_SLOTS; i++)
		AsyncRecpFree();
	// With every slot freed, both reading and freeing must raise an error instead of going below
	// the bottom of the stack.
	EXPECT_EQ(FunctionOf([] { AsyncRecpGet(); }), "::AsyncRecpGet");
	EXPECT_EQ(FunctionOf([] { AsyncRecpFree(); }), "::AsyncRecpFree");
}
