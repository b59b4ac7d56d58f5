// The runtime's formatter: conversions, flags, padding, length modifiers, the cut at
// the buffer's end, the 16-bit formatter and MRTC_FloatToStr.
#include "MRTC_Str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// Formats as CStr does (4096-byte buffer, size limit 4095).
std::string Fmt(const char* _pFormat, ...)
{
	char Buffer[4096];
	memset(Buffer, 'Z', sizeof(Buffer));
	va_list Args;
	va_start(Args, _pFormat);
	MRTC_vsnprintf(Buffer, 4095, _pFormat, Args);
	va_end(Args);
	return Buffer;
}

std::u16string WFmt(int _Size, const wchar* _pFormat, ...)
{
	wchar Buffer[4096];
	for (wchar& c : Buffer)
		c = u'Z';
	va_list Args;
	va_start(Args, _pFormat);
	int n = MRTC_vsnwprintf(Buffer, _Size, _pFormat, Args);
	va_end(Args);
	return std::u16string(Buffer, size_t(n));
}

struct CFormatCase
{
	const char* m_pFormat;
	std::string m_Result;
	const char* m_pExpected;
};

#define FORMAT_CASE(Expected, Format, ...) {Format, Fmt(Format __VA_OPT__(, ) __VA_ARGS__), Expected}
} // namespace

TEST(Format, ConversionTable)
{
	const int64 Big = int64(1) << 40;
	const char NotTerminated[3] = {'x', 'y', 'z'};
	const CFormatCase lCases[] = {
		// Width, flags and precision of integers.
		FORMAT_CASE("   42", "%5d", 42),
		FORMAT_CASE("42   |", "%-5d|", 42),
		FORMAT_CASE("-0042", "%05d", -42),
		FORMAT_CASE("+7", "%+d", 7),
		FORMAT_CASE(" 7", "% d", 7),
		FORMAT_CASE("-7", "%+d", -7),
		FORMAT_CASE("005", "%.3d", 5),
		FORMAT_CASE("     005", "%8.3d", 5),
		FORMAT_CASE("00042|", "%-05d|", 42), // the zero flag takes the space padding
		FORMAT_CASE("0", "%.0d", 0),         // zero always prints one digit
		FORMAT_CASE("0", "%.d", 0),
		FORMAT_CASE("   42", "%*d", 5, 42),
		FORMAT_CASE("42", "%*d", -5, 42), // a negative width pads nothing
		FORMAT_CASE("0x00FF", "0x%0.4X", 255),
		// Bases.
		FORMAT_CASE("ff", "%x", 255),
		FORMAT_CASE("FF", "%X", 255),
		FORMAT_CASE("10", "%o", 8),
		FORMAT_CASE("4294967295", "%u", -1),
		FORMAT_CASE("-5", "%i", -5),
		// Length modifiers: h narrows to 16 bits, l takes 64 bits.
		FORMAT_CASE("2345", "%hx", 0x12345),
		FORMAT_CASE("-1", "%hd", 0xFFFF),
		FORMAT_CASE("65535", "%hu", 0xFFFF),
		FORMAT_CASE("1099511627776 7", "%ld %d", Big, 7),
		FORMAT_CASE("-9223372036854775808", "%ld", std::numeric_limits<int64>::min()),
		FORMAT_CASE("ffffffffffffffff", "%lx", ~uint64(0)),
		FORMAT_CASE("8446744073709551615", "%lu", ~uint64(0)), // at most 19 digits remain
		FORMAT_CASE("12", "%Ld", 12),
		FORMAT_CASE("d", "%lld", int64(5)), // only one length character: the second l converts nothing
		// Characters and strings.
		FORMAT_CASE("A", "%c", 'A'),
		FORMAT_CASE("x", "%5c", 'x'), // width is ignored for characters
		FORMAT_CASE("%", "%%"),
		FORMAT_CASE("<NULL>", "%s", static_cast<const char*>(nullptr)),
		FORMAT_CASE("ab", "%.2s", "abc"),
		FORMAT_CASE("   ab", "%5s", "ab"),
		FORMAT_CASE("ab   |", "%-5s|", "ab"),
		FORMAT_CASE("xyz", "%.3s", NotTerminated), // the precision bounds the read
		FORMAT_CASE("%d%s", "%s", "%d%s"),         // text arguments are never formats
		// Fixed point.
		FORMAT_CASE("1.500000", "%f", 1.5),
		FORMAT_CASE("3.00", "%.2f", 2.999),
		FORMAT_CASE("3", "%.0f", 2.5),
		FORMAT_CASE("0.333333333", "%.12f", 1.0 / 3.0),
		FORMAT_CASE("1.05", "%.2f", 1.05),
		FORMAT_CASE("    3", "%5.0f", 3.0),
		FORMAT_CASE("-0.500000", "%f", -0.5),
		FORMAT_CASE("-0003.50", "%08.2f", -3.5),
		FORMAT_CASE("+2.0", "%+.1f", 2.0),
		FORMAT_CASE("2.3   |", "%-6.1f|", 2.25),
		FORMAT_CASE("3.14", "%.*f", 2, 3.14159),
		FORMAT_CASE("1.000000", "%.f", 1.0), // a '.' without digits leaves the precision unset
		FORMAT_CASE("1.000000", "%Lf", 1.0),
		// Exponent forms take their double and print nothing.
		FORMAT_CASE("|5", "%e|%d", 1.0, 5),
		FORMAT_CASE("a5", "a%E%g%G%d", 1.0, 2.0, 3.0, 5),
		// w skips the next format character; unknown conversions print nothing.
		FORMAT_CASE("X", "%wdX"),
		FORMAT_CASE("ab", "a%qb"),
		FORMAT_CASE("7", "%k%d", 7),
		FORMAT_CASE("abc", "abc%"),
	};
	for (const CFormatCase& Case : lCases)
		EXPECT_EQ(Case.m_Result, Case.m_pExpected) << "format \"" << Case.m_pFormat << "\"";
}

TEST(Format, PointerPrintsItsFullValueInLowerCaseHex)
{
	int Object = 0;
	void* p = &Object;
	char Expected[32];
	snprintf(Expected, sizeof(Expected), "%llx", (unsigned long long)(umint)p);
	EXPECT_EQ(Fmt("%p", p), Expected);
	EXPECT_EQ(Fmt("%p", static_cast<void*>(nullptr)), "0");
	EXPECT_EQ(Fmt("%p|%d", reinterpret_cast<void*>(umint(0xABCDEF0123ull)), 9), "abcdef0123|9");
}

TEST(Format, CountStoresTheCharactersProducedSoFar)
{
	int n32 = -1;
	int16 n16 = -1;
	int64 n64 = -1;
	EXPECT_EQ(Fmt("abc%n%5d%hn!%ln", &n32, 1, &n16, &n64), "abc    1!");
	EXPECT_EQ(n32, 3);
	EXPECT_EQ(n16, 8);
	EXPECT_EQ(n64, 9);
	// A null target is skipped.
	EXPECT_EQ(Fmt("ab%nc", static_cast<int*>(nullptr)), "abc");
}

TEST(Format, OutputIsCutAtTheBufferSize)
{
	struct CCase
	{
		unsigned m_Size;
		const char* m_pFormat;
		const char* m_pExpected;
	};
	const CCase lCases[] = {
		{1, "abcdefg", ""},
		{5, "abcdefg", "abcd"},
		{8, "abcdefg", "abcdefg"},
		{7, "abcdefg", "abcdef"},
	};
	for (const CCase& Case : lCases)
	{
		char Buffer[16];
		memset(Buffer, 'Z', sizeof(Buffer));
		MRTC_snprintf(Buffer, int(Case.m_Size), Case.m_pFormat);
		EXPECT_STREQ(Buffer, Case.m_pExpected) << "size " << Case.m_Size;
		for (unsigned i = Case.m_Size; i < sizeof(Buffer); i++)
			EXPECT_EQ(Buffer[i], 'Z') << "written past the buffer at " << i;
	}

	// Conversions stop at the end too, however wide their padding.
	char Buffer[8];
	memset(Buffer, 'Z', sizeof(Buffer));
	EXPECT_EQ(MRTC_snprintf(Buffer, 4, "%999999999d", 5), 3);
	EXPECT_STREQ(Buffer, "   ");
	EXPECT_EQ(Buffer[4], 'Z');
	memset(Buffer, 'Z', sizeof(Buffer));
	EXPECT_EQ(MRTC_snprintf(Buffer, 4, "%-20s|", "abcdef"), 3);
	EXPECT_STREQ(Buffer, "abc");
	memset(Buffer, 'Z', sizeof(Buffer));
	EXPECT_EQ(MRTC_snprintf(Buffer, 4, "%.9f", 123.5), 3);
	EXPECT_STREQ(Buffer, "123");
}

TEST(Format, SnprintfHandlesDegenerateArguments)
{
	char Buffer[4] = {'Z', 'Z', 'Z', 'Z'};
	EXPECT_EQ(MRTC_snprintf(Buffer, 4, nullptr), 0);
	EXPECT_EQ(Buffer[0], 0);
	Buffer[0] = 'Z';
	EXPECT_EQ(MRTC_snprintf(Buffer, 0, "abc"), 0);
	EXPECT_EQ(Buffer[0], 'Z');
	EXPECT_EQ(MRTC_snprintf(nullptr, 10, "abc"), 0);
	EXPECT_EQ(MRTC_snprintf(Buffer, 4, "%d", 12), 2);
	EXPECT_STREQ(Buffer, "12");
}

TEST(Format, NonFiniteAndHugeDoublesStayInTheBuffer)
{
	const fp64 lValues[] = {std::numeric_limits<fp64>::infinity(), -std::numeric_limits<fp64>::infinity(),
		std::numeric_limits<fp64>::quiet_NaN(), 1e300, -1e300, 9.3e18};
	for (fp64 Value : lValues)
	{
		char Buffer[16];
		memset(Buffer, 'Z', sizeof(Buffer));
		MRTC_snprintf(Buffer, 12, "%f", Value);
		EXPECT_LT(strlen(Buffer), 12u);
		for (int i = 12; i < 16; i++)
			EXPECT_EQ(Buffer[i], 'Z');
	}
	EXPECT_EQ(Fmt("%.1f", 1e19), "10000000000000000000.0");
}

TEST(Format, FloatToStrDropsTrailingZeros)
{
	struct CCase
	{
		fp64 m_Value;
		unsigned m_nDecimals;
		const char* m_pExpected;
	};
	const CCase lCases[] = {
		{2.5, 3, "2.5"},
		{2.0, 2, "2"},
		{100.0, 0, "100"},
		{10.0, 1, "10"},
		{0.0, 3, "0"},
		{-1.5, 2, "-1.5"},
		{1.25, 7, "1.25"}, // any other count of decimals formats with "%f"
		{1.23456789, 9, "1.234568"},
		{0.125, 2, "0.13"},
	};
	for (const CCase& Case : lCases)
		EXPECT_STREQ(MRTC_FloatToStr(Case.m_Value, Case.m_nDecimals).Str(), Case.m_pExpected)
			<< Case.m_Value << " with " << Case.m_nDecimals;
}

TEST(Format, WideFormatterNarrowsEachConversion)
{
	EXPECT_EQ(WFmt(100, u"%d-%s|%5.2f", 12, u"ab", 3.14159), u"12-ab| 3.14");
	EXPECT_EQ(WFmt(100, u"%ld %lx %x", int64(1) << 40, ~uint64(0), 255u), u"1099511627776 ffffffffffffffff ff");
	EXPECT_EQ(WFmt(100, u"%S/%s", "narrow", static_cast<const wchar*>(nullptr)), u"narrow/<NULL>");
	EXPECT_EQ(WFmt(100, u"%c%C", 0x0130, 'x'), std::u16string(u"\u0130x"));
	EXPECT_EQ(WFmt(100, u"100%%"), u"100%");
	// A character after the directive that is no conversion is copied as text.
	EXPECT_EQ(WFmt(100, u"a%qb%hd", 5), u"aqbhd");
	int n = -1;
	EXPECT_EQ(WFmt(100, u"abc%n!", &n), u"abc!");
	EXPECT_EQ(n, 3);
	// A directive longer than 20 characters is not a conversion.
	EXPECT_EQ(WFmt(100, u"%000000000000000000005d", 1), u"d");
	// Characters above 255 in the format pass through.
	EXPECT_EQ(WFmt(100, u"\u3042%d", 7), std::u16string(u"\u30427"));
}

TEST(Format, WideFormatterStopsAtItsSize)
{
	wchar Buffer[8];
	for (wchar& c : Buffer)
		c = u'Z';
	// Output that reaches the size keeps the last character for the terminator, as
	// snprintf does: size 5 and abcdefg give abcd.
	struct
	{
		int m_Size;
		const wchar* m_pFormat;
		std::u16string m_Text;
	} lCases[] = {
		{5, u"abcdefg", u"abcd"},
		{4, u"abcdef", u"abc"},
		{6, u"%d", u"12345"},
		{1, u"abc", u""},
	};
	for (const auto& Case : lCases)
	{
		for (wchar& c : Buffer)
			c = u'Z';
		EXPECT_EQ(MRTC_snwprintf(Buffer, Case.m_Size, Case.m_pFormat, 123456789), int(Case.m_Text.size()));
		EXPECT_EQ(std::u16string(Buffer, Case.m_Text.size() + 1), Case.m_Text + u'\0') << Case.m_Size;
		EXPECT_EQ(Buffer[Case.m_Size], u'Z') << Case.m_Size;
	}
	EXPECT_EQ(MRTC_snwprintf(Buffer, 8, u"ab"), 2);
	EXPECT_EQ(Buffer[2], 0);
	EXPECT_EQ(MRTC_snwprintf(Buffer, 8, nullptr), 0);
	EXPECT_EQ(Buffer[0], 0);
	// A large size takes its scratch from the memory manager.
	std::u16string Long = WFmt(4000, u"%0300d", 1);
	EXPECT_EQ(Long.size(), 300u);
	EXPECT_EQ(Long.back(), u'1');
}
