// Fixed-point game time (its words, order, products and quotients, the float range)
// and the anim-graph call context (splitting, extending, its debug text).
#include "WAGI_Context.h"

#include "WObjCore.h"
#include "WorldDoubles.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace
{
CFixedTime Raw(int64 _Raw) { return CFixedTime::FromRaw(_Raw); }
} // namespace

TEST(AGIFixedTime, WordsAndOrder)
{
	EXPECT_EQ(CFixedTime(-1.0f).GetRaw(), int64(0xFFFFFFFF00000000ull));
	EXPECT_EQ(CFixedTime(-1.0f), AGI_TimeUnset());
	EXPECT_EQ(AGI_TimeNever().GetRaw(), int64(0xFFFFFFFE00000000ull));
	for (fp32 s : {0.0f, 0.001f, 0.5f, 1.0f, 100000.0f})
		EXPECT_LT(CFixedTime(-1.0f), CFixedTime(s)) << s;
	EXPECT_LT(CFixedTime(-1.0f), Raw(int64(1)));
	EXPECT_EQ(CFixedTime(0.5f).GetRaw(), int64(0x80000000));
	EXPECT_EQ(CFixedTime(0.5f).GetTime(), 0.5f);
	EXPECT_EQ(CFixedTime(1.0f).GetSeconds(), 1);
	EXPECT_EQ(CFixedTime(1.0f).GetFraction(), 0u);
	EXPECT_EQ(CFixedTime(3, 0x40000000u).GetTime(), 3.25f);

	// Across the word boundary: the fraction word compares unsigned, the seconds signed.
	EXPECT_LT(CFixedTime(0.999f), CFixedTime(1.0f));
	EXPECT_LT(CFixedTime(1.0f), CFixedTime(1.001f));
	EXPECT_GT(CFixedTime(1.001f), CFixedTime(0.999f));
	EXPECT_EQ(CFixedTime(-0.5f).GetRaw(), int64(0xFFFFFFFF80000000ull));
	EXPECT_EQ(CFixedTime(-0.5f).GetSeconds(), -1);
	EXPECT_EQ(CFixedTime(-0.5f).GetFraction(), 0x80000000u);
	EXPECT_LT(CFixedTime(-0.5f), CFixedTime());
	EXPECT_LE(CFixedTime(-0.5f), CFixedTime(-0.5f));
	EXPECT_GE(CFixedTime(), CFixedTime(-0.5f));
	EXPECT_NE(CFixedTime(-0.5f), CFixedTime(0.5f));

	// Sums in every form; the in-place forms keep the sum.
	CFixedTime Out;
	EXPECT_EQ(Add(CFixedTime(0.75f), CFixedTime(0.5f), Out), CFixedTime(1.25f));
	EXPECT_EQ(Out, CFixedTime(1.25f));
	EXPECT_EQ(Subtract(CFixedTime(0.25f), CFixedTime(0.5f), Out), CFixedTime(-0.25f));
	CFixedTime T(10.0f);
	T += CFixedTime(0.5f);
	T -= CFixedTime(2.0f);
	EXPECT_EQ(T, CFixedTime(8.5f));
	EXPECT_EQ(CFixedTime(0.25f) - CFixedTime(1.0f), CFixedTime(-0.75f));
}

TEST(AGIFixedTime, FloatSecondsTruncateAndSaturate)
{
	const int64 Max = std::numeric_limits<int64>::max(), Min = std::numeric_limits<int64>::min();
	struct SCase
	{
		fp32 m_Seconds;
		int64 m_Raw;
	} lCases[] = {
		{0.1f, 429496736},                  // 13421773 x 2^-27 s: exact
		{3.0e-10f, 1},                      // 1.29 units, truncated
		{-3.0e-10f, -1},                    // toward zero
		{1.0e-10f, 0},
		{-1.0e-10f, 0},
		{2147483520.0f, int64(0x7FFFFF8000000000ull)}, // the largest float below 2^31
		{2147483648.0f, Max},               // 2^31 and beyond saturate
		{3.0e9f, Max},
		{std::numeric_limits<fp32>::infinity(), Max},
		{-2147483648.0f, Min},              // -2^31 is the smallest time itself
		{-3.0e9f, Min},
		{-std::numeric_limits<fp32>::infinity(), Min},
		{std::numeric_limits<fp32>::quiet_NaN(), 0},
	};
	for (const SCase& C : lCases)
		EXPECT_EQ(CFixedTime(C.m_Seconds).GetRaw(), C.m_Raw) << C.m_Seconds;
}

TEST(AGIFixedTime, ProductsAndQuotients)
{
	CFixedTime Out;
	// The low-word product 0xC0000000 x 0xC0000000 has its top bit set.
	EXPECT_EQ(Multiply(CFixedTime(0.75f), CFixedTime(0.75f), Out).GetRaw(), int64(0x90000000));
	EXPECT_EQ(CFixedTime(0.75f).Multiply(CFixedTime(0.75f)).GetTime(), 0.5625f);
	EXPECT_EQ(Multiply(CFixedTime(-1.5f), CFixedTime(2.0f), Out), CFixedTime(-3.0f));
	EXPECT_EQ(Multiply(CFixedTime(1000000.0f), CFixedTime(0.25f), Out), CFixedTime(250000.0f));

	struct SCase
	{
		CFixedTime m_A, m_B;
		int64 m_Quotient;
	} lCases[] = {
		{CFixedTime(1.5f), CFixedTime(0.5f), int64(3) << 32},
		{CFixedTime(1.0f), CFixedTime(3.0f), 0x55555555},    // 2^32 / 3 = 1431655765.33
		{CFixedTime(2.0f), CFixedTime(3.0f), 0xAAAAAAAA},    // 2^33 / 3 = 2863311530.67
		{CFixedTime(6.0f), CFixedTime(2.0f), int64(3) << 32},
		{CFixedTime(7.0f), CFixedTime(1.0f), int64(7) << 32},
		{CFixedTime(-1.0f), CFixedTime(3.0f), -0x55555555},  // truncated toward zero
		{CFixedTime(1.0f), CFixedTime(-3.0f), -0x55555555},
		{CFixedTime(-1.5f), CFixedTime(-0.5f), int64(3) << 32},
		{CFixedTime(1.0f), CFixedTime(0.25f), int64(4) << 32},
		{CFixedTime(0.5f), CFixedTime(0.125f), int64(4) << 32},
		{CFixedTime(1.0f), Raw(int64(3)), 0x5555555555555555}, // 2^64 / 3 = 6148914691236517205.3
	};
	for (const SCase& C : lCases)
		EXPECT_EQ(Divide(C.m_A, C.m_B, Out).GetRaw(), C.m_Quotient) << C.m_A.GetTime() << " / " << C.m_B.GetTime();

	// A zero divisor raises and leaves the output as it was.
	Out = CFixedTime(2.5f);
	EXPECT_EQ(NTestSupport::MessageOf([&] { Divide(CFixedTime(1.0f), CFixedTime(), Out); }), "Division by zero.");
	EXPECT_EQ(Out, CFixedTime(2.5f));
}

TEST(AGIContext, SplitAndExtend)
{
	const CWAGI_Context Defaults;
	EXPECT_EQ(Defaults.m_pObj, nullptr);
	EXPECT_EQ(Defaults.m_pWPhysState, nullptr);
	EXPECT_EQ(Defaults.m_pMapData, nullptr);
	EXPECT_EQ(Defaults.m_GameTime, CFixedTime());
	EXPECT_EQ(Defaults.m_TimeSpan, 0.0f);
	EXPECT_EQ(Defaults.m_bFlag, 1);

	CWAGI_Context C(nullptr, nullptr, CFixedTime(10.0f), 0.05f, 0);
	C.m_pMapData = reinterpret_cast<CMapData*>(&C); // only copied, never used
	EXPECT_EQ(C.GetEndTime(), CFixedTime(10.0f) + CFixedTime(0.05f));

	// Fraction 0 with flag 0 consumes 1 ms; with flag 1 nothing.
	CWAGI_Context S = C.StartAtFraction(0.0f, 0);
	EXPECT_EQ(S.m_GameTime, CFixedTime(10.0f) + CFixedTime(0.001f));
	EXPECT_EQ(S.m_TimeSpan, 0.05f - CFixedTime(0.001f).GetTime());
	EXPECT_EQ(S.m_bFlag, 0);
	EXPECT_EQ(S.m_pMapData, C.m_pMapData);
	S = C.StartAtFraction(0.0f, 1);
	EXPECT_EQ(S.m_GameTime, CFixedTime(10.0f));
	EXPECT_EQ(S.m_TimeSpan, 0.05f);
	EXPECT_EQ(S.m_bFlag, 1);
	S = C.StartAtFraction(0.5f, 0);
	EXPECT_EQ(S.m_GameTime, CFixedTime(10.0f) + CFixedTime(0.025f));
	// A span shorter than 1 ms is consumed whole.
	S = CWAGI_Context(nullptr, nullptr, CFixedTime(10.0f), 0.0005f).StartAtFraction(0.0f, 0);
	EXPECT_EQ(S.m_GameTime, CFixedTime(10.0f) + CFixedTime(0.0005f));
	EXPECT_NEAR(S.m_TimeSpan, 0.0f, 1e-9f);
	// The caller may derive into the source itself.
	S = C;
	S = S.StartAtFraction(1.0f, 1);
	EXPECT_EQ(S.m_GameTime, CFixedTime(10.0f) + CFixedTime(0.05f));
	// The same splits in place: start, span and flag move, the rest stays.
	struct SSplit
	{
		fp32 m_Span, m_Fraction;
		uint8 m_bFlag;
		fp32 m_Consumed; // seconds the split moves the start by
	};
	const SSplit lSplits[] = {{0.05f, 0.0f, 0, 0.001f}, {0.05f, 0.0f, 1, 0.0f}, {0.05f, 0.5f, 0, 0.025f},
		{0.05f, 0.5f, 1, 0.025f}, {0.0005f, 0.0f, 0, 0.0005f}, {0.05f, 1.0f, 1, 0.05f}, {0.05f, 0.01f, 0, 0.001f}};
	for (const SSplit& Split : lSplits)
	{
		const int iSplit = int(&Split - lSplits);
		CWAGI_Context A(nullptr, nullptr, CFixedTime(10.0f), Split.m_Span, 1);
		A.m_pMapData = C.m_pMapData;
		A.AdvanceToFraction(Split.m_Fraction, Split.m_bFlag);
		EXPECT_EQ(A.m_GameTime, CFixedTime(10.0f) + CFixedTime(Split.m_Consumed)) << iSplit;
		EXPECT_EQ(A.m_TimeSpan, Split.m_Span - CFixedTime(Split.m_Consumed).GetTime()) << iSplit;
		EXPECT_EQ(A.m_bFlag, Split.m_bFlag) << iSplit;
		EXPECT_EQ(A.m_pMapData, C.m_pMapData) << iSplit;
		EXPECT_EQ(A.m_pObj, nullptr) << iSplit;
	}

	// StartAt: strictly inside moves the start; at the start or end only the flag changes.
	for (const CFixedTime& At : {CFixedTime(10.0f), C.GetEndTime(), CFixedTime(11.0f), CFixedTime(9.0f)})
	{
		S = C.StartAt(At, 1);
		EXPECT_EQ(S.m_GameTime, C.m_GameTime) << At.GetTime();
		EXPECT_EQ(S.m_TimeSpan, C.m_TimeSpan) << At.GetTime();
		EXPECT_EQ(S.m_bFlag, 1) << At.GetTime();
	}
	S = C.StartAt(CFixedTime(10.0f) + CFixedTime(0.02f), 0);
	EXPECT_EQ(S.m_GameTime, CFixedTime(10.0f) + CFixedTime(0.02f));
	EXPECT_EQ(S.m_TimeSpan, 0.05f - CFixedTime(0.02f).GetTime());
	EXPECT_EQ(S.m_bFlag, 0);

	// ExtendTo: back to 0 keeps the end, sets the flag; inside is a copy; forward grows.
	S = C.ExtendTo(CFixedTime());
	EXPECT_EQ(S.m_GameTime, CFixedTime());
	EXPECT_EQ(S.m_TimeSpan, 10.05f);
	EXPECT_EQ(S.m_bFlag, 1);
	S = C.ExtendTo(CFixedTime(10.0f) + CFixedTime(0.03f));
	EXPECT_EQ(S.m_GameTime, C.m_GameTime);
	EXPECT_EQ(S.m_TimeSpan, C.m_TimeSpan);
	EXPECT_EQ(S.m_bFlag, 0);
	S = C.ExtendTo(CFixedTime(11.0f));
	EXPECT_EQ(S.m_GameTime, C.m_GameTime);
	EXPECT_EQ(S.m_TimeSpan, 1.0f);
	EXPECT_EQ(S.m_bFlag, 0);

	// StartFrom: at or after the start as StartAt with flag 1, before it as ExtendTo.
	S = C.StartFrom(CFixedTime(10.0f) + CFixedTime(0.02f));
	EXPECT_EQ(S.m_GameTime, CFixedTime(10.0f) + CFixedTime(0.02f));
	EXPECT_EQ(S.m_bFlag, 1);
	S = C.StartFrom(CFixedTime(10.0f));
	EXPECT_EQ(S.m_GameTime, CFixedTime(10.0f));
	EXPECT_EQ(S.m_bFlag, 1);
	S = C.StartFrom(CFixedTime(9.5f));
	EXPECT_EQ(S.m_GameTime, CFixedTime(9.5f));
	EXPECT_EQ(S.m_TimeSpan, 0.55f);
	EXPECT_EQ(S.m_bFlag, 1);
}

TEST(AGIContext, DebugTextPrintsTheWholeAddress)
{
	NWorldTest::CTestWorldServer Server;
	NWorldTest::CTestWorldClient Client;
	TPtr<CWObject_CoreData> spObj = new CWObject_CoreData;
	spObj->m_iObject = 7;
	struct SCase
	{
		CWorld_PhysState* m_pWorld;
		const char* m_pHead;
	} lCases[] = {{&Server, "(SERVER, iObj 7 ("}, {&Client, "(CLIENT, iObj 7 ("}, {nullptr, "(CLIENT, iObj 7 ("}};
	for (const SCase& Case : lCases)
	{
		const std::string Text = CWAGI_Context(spObj, Case.m_pWorld, CFixedTime(12.5f), 0.05f).DebugText().Str();
		const std::string Tail = "), GameTime 12.5000)";
		ASSERT_EQ(Text.rfind(Case.m_pHead, 0), 0u) << Text;
		ASSERT_GT(Text.size(), Tail.size());
		EXPECT_EQ(Text.substr(Text.size() - Tail.size()), Tail) << Text;
		const std::string Address = Text.substr(strlen(Case.m_pHead), Text.size() - Tail.size() - strlen(Case.m_pHead));
		EXPECT_EQ(Address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << Address;
		EXPECT_EQ(std::strtoull(Address.c_str(), nullptr, 16), uint64(mint(spObj.Get()))) << Text;
	}
}
