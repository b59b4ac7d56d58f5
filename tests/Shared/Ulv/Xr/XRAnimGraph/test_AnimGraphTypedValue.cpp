// The typed state-constant value: the promotion rules of mixed operations, unsigned
// integer comparisons, shifts modulo 32, and the conversions with their defined forms
// for floats an integer cannot hold.
#include "XRAnimGraph_TypedValue.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
typedef CXRAG_TypedValue TV;

TV F(fp32 _f)
{
	return TV(_f);
}
TV U(uint32 _u)
{
	return TV(_u);
}

struct COpCase
{
	const char* m_pWhat;
	std::function<TV()> m_Op;
	uint8 m_Type;
	uint32 m_Bits; // the float's bits for type 1
};

TEST(AnimGraphTypedValue, OperationsFollowThePromotionRules)
{
	const auto FB = [](fp32 _f) { return std::bit_cast<uint32>(_f); };
	const COpCase lCases[] = {
		{"3 + 0.5", [] { return U(3) + F(0.5f); }, 1, FB(3.5f)},
		{"3 + 4", [] { return U(3) + U(4); }, 2, 7},
		{"0xFFFFFFFF + 1 wraps", [] { return U(0xFFFFFFFF) + U(1); }, 2, 0},
		{"0 - 1 wraps", [] { return U(0) - U(1); }, 2, 0xFFFFFFFF},
		{"3 * 0.5", [] { return U(3) * F(0.5f); }, 1, FB(1.5f)},
		{"7 / 2 is a float", [] { return U(7) / U(2); }, 1, FB(3.5f)},
		{"-5 is a float", [] { return -U(5); }, 1, FB(-5.0f)},
		{"-0xFFFFFFFF converts unsigned", [] { return -U(0xFFFFFFFF); }, 1, FB(-4294967296.0f)},
		{"3.0 == 3", [] { return F(3.0f) == U(3); }, 2, 1},
		{"3.0 != 3", [] { return F(3.0f) != U(3); }, 2, 0},
		{"0xFFFFFFFF > 1 unsigned", [] { return U(0xFFFFFFFF) > U(1); }, 2, 1},
		{"0xFFFFFFFF < 1 unsigned", [] { return U(0xFFFFFFFF) < U(1); }, 2, 0},
		{"1.5 <= 2", [] { return F(1.5f) <= U(2); }, 2, 1},
		{"2 >= 2.5", [] { return U(2) >= F(2.5f); }, 2, 0},
		{"2.9 & 3", [] { return F(2.9f) & U(3); }, 2, 2},
		{"4.7 | 1", [] { return F(4.7f) | U(1); }, 2, 5},
		{"-1.5 << 1", [] { return F(-1.5f) << U(1); }, 2, 0xFFFFFFFE},
		{"1 << 33", [] { return U(1) << U(33); }, 2, 2},
		{"0x80000000 >> 31 fills zeros", [] { return U(0x80000000) >> U(31); }, 2, 1},
		{"type 3 counts as an integer", [] { return TV(5, 3) + U(1); }, 2, 6},
	};
	for (const COpCase& Case : lCases)
	{
		const TV v = Case.m_Op();
		EXPECT_EQ(v.m_Type, Case.m_Type) << Case.m_pWhat;
		EXPECT_EQ(v.m_Value, Case.m_Bits) << Case.m_pWhat;
	}
}

TEST(AnimGraphTypedValue, ConversionsAndTheirBounds)
{
	const TV Default;
	EXPECT_EQ(Default.m_Type, XRAG_TYPEDVALUE_FP4);
	EXPECT_EQ(Default.ToFloat(), 0.0f);

	// Any type byte but 1 and 2 reads as -1.
	EXPECT_EQ(TV(1234, 0).ToFloat(), -1.0f);
	EXPECT_EQ(TV(1234, 0).ToInt(), 0xFFFFFFFF);

	EXPECT_EQ(U(0xFFFFFFFF).ToFloat(), 4294967296.0f);
	EXPECT_EQ(F(-2.9f).ToInt(), 0xFFFFFFFE); // toward zero: -2
	EXPECT_EQ(F(5e9f).ToInt(), uint32(uint64(5000000000ll)));

	// Floats no integer holds get defined results instead of undefined conversions.
	const fp32 Inf = std::numeric_limits<fp32>::infinity();
	EXPECT_EQ(F(std::nanf("")).ToInt(), 0u);
	EXPECT_EQ(F(Inf).ToInt(), 0xFFFFFFFFu);  // low bits of INT64_MAX
	EXPECT_EQ(F(1e30f).ToInt(), 0xFFFFFFFFu);
	EXPECT_EQ(F(-Inf).ToInt(), 0u);          // low bits of INT64_MIN
	EXPECT_EQ(F(-1e30f).ToInt(), 0u);
	EXPECT_EQ((F(Inf) & U(0xFF)).m_Value, 0xFFu);

	TV v;
	v = uint32(9);
	EXPECT_EQ(v.m_Type, XRAG_TYPEDVALUE_UINT32);
	v = 2.5f;
	EXPECT_EQ(v.m_Type, XRAG_TYPEDVALUE_FP4);
	EXPECT_EQ(v.ToInt(), 2u);
}
} // namespace
