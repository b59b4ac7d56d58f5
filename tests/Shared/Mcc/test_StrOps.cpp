// String operations on 8-bit and 16-bit text: comparison, search, substrings, case
// and trimming, paths, splitting, numbers, flag names, Shift-JIS and the text
// functions on plain arrays.
#include "MRTC_Exception.h"
#include "MRTC_Str.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using NTestSupport::RaisedOf;
// Turns 16-bit text into a value that EXPECT_EQ can compare and print. StrDataW can be null for a
// string without 16-bit data, and a std::u16string must not be built from a null pointer, so that
// case becomes an empty string.
std::u16string W(const CStr& _s)
{
	return _s.StrDataW() ? std::u16string(_s.StrDataW()) : std::u16string();
}

// Table texts are captured as text: some hold '%' characters.
CStr Text(const char* _pText)
{
	CStr s;
	s.Capture(_pText);
	return s;
}

CStr Wide(const char* _pText)
{
	return Text(_pText).Unicode();
}

// The size check has to come first: the sizes are unsigned, so with a longer _End the subtraction
// would wrap and compare would throw std::out_of_range.
bool EndsWith(const std::string& _s, const std::string& _End)
{
	return _s.size() >= _End.size() && _s.compare(_s.size() - _End.size(), _End.size(), _End) == 0;
}

// Both tables end with a null pointer, which is how the functions under test find their length.
// TranslateInt and IntToName use the index as the value (HIGH is 2); TranslateFlags and FlagsToStr
// use it as a bit number (C is bit 2, value 4).
const char* g_lLevels[] = {"NONE", "LOW", "HIGH", nullptr};
const char* g_lABC[] = {"A", "B", "C", nullptr};
} // namespace

// ---------------------------------------------------------------------------------
// Comparison
// ---------------------------------------------------------------------------------
TEST(StrOps, Compare)
{
	// Expected values are matched exactly, so Compare has to return -1, 0 or 1 and not just a
	// number of the right sign. Null and "" both count as equal to an empty string.
	struct CCase
	{
		CStr m_a;
		const char* m_pB;
		int m_Expected;
	};
	const CCase lCases[] = {
		{CStr(), "", 0},
		{CStr(), nullptr, 0},
		{CStr(), "a", -1},
		{CStr("a"), "", 1},
		{CStr("b"), "a", 1},
		{CStr("a"), "b", -1},
		{CStr("ab"), "abc", -1},
		{CStr("abc"), "ab", 1},
		{CStr("abc"), "ABC", 1},
		{CStr("\xE9"), "e", 1}, // bytes compare unsigned
		{Wide("abc"), "abc", 0},
		{Wide("abd"), "abc", 1},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(Case.m_a.Compare(Case.m_pB), Case.m_Expected) << Case.m_a.Ansi().Str() << " vs " << (Case.m_pB ? Case.m_pB : "null");

	// The two widths are equal only if the byte 0xE9 is widened as unsigned. Sign extension would
	// give 0xFFE9 and a result other than 0.
	CStr Latin("\xE9t\xE9");
	EXPECT_EQ(CStrBase::Compare(Latin, Latin.Unicode()), 0);
	EXPECT_EQ(Latin.Compare(u"\u00e9t\u00e9"), 0);
	// 0x61 is below 0x100. If the 16-bit side were cut to a byte it would become 0, the end of the
	// text, and the result would turn into 1.
	EXPECT_EQ(CStr("a").Compare(u"\u0100"), -1); // 8-bit characters against 16-bit values
	EXPECT_EQ(CStrBase::Compare(TFStr<32>("abc"), CStr("abd")), -1);
}

TEST(StrOps, CompareNoCase)
{
	struct CCase
	{
		CStr m_a;
		const char* m_pB;
		int m_Expected;
	};
	// Folding covers the accented letters up to 255: 0xE9 equals 0xC9. 0xFF and 0xDF also lie 0x20
	// apart, as case pairs do, but they are not a pair and must stay different.
	const CCase lCases[] = {
		{CStr("ABC"), "abc", 0},
		{CStr("\xE9"), "\xC9", 0},
		{CStr("\xFF"), "\xDF", 1}, // 0xFF has no upper-case form
		{CStr(), "", 0},
		{CStr(), nullptr, 0},
		{CStr("abc"), "abd", -1},
		{CStr("abc"), "AB", 1},
		{Wide("HeLLo"), "hello", 0},
		{Wide("\xE9"), "\xC9", 0},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(Case.m_a.CompareNoCase(Case.m_pB), Case.m_Expected) << Case.m_a.Ansi().Str();
	EXPECT_EQ(CStr(u"\u0101").CompareNoCase(u"\u0100"), 1); // no case above 255
	EXPECT_EQ(CStrBase::CompareNoCase(CStr("ABC"), Wide("abc")), 0);
}

// Only a comparison of an 8-bit with a 16-bit text has the limit. The two lengths sit on either
// side of it: 1023 still compares, 1024 raises an exception.
TEST(StrOps, CompareNoCaseOfMixedWidthsIsLimitedTo1023)
{
	std::string Text1023(1023, 'a'), Text1024(1024, 'a');
	CStr Wide1023 = Text(Text1023.c_str()).Unicode();
	EXPECT_EQ(Wide1023.CompareNoCase(Text1023.c_str()), 0);
	// RaisedOf gives a pair: first is the message, second is text that ends with the name of the
	// raising function. Only the 8-bit argument is too long here, so one side over the limit is
	// enough.
	auto Result = RaisedOf([&] { (void)Wide1023.CompareNoCase(Text1024.c_str()); });
	EXPECT_EQ(Result.first, "Max compare length is 1023.");
	EXPECT_TRUE(EndsWith(Result.second, "CStrBase::CompareNoCase")) << Result.second;
	// Same widths have no limit.
	EXPECT_EQ(Text(Text1024.c_str()).CompareNoCase(Text1024.c_str()), 0);
}

// ---------------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------------
TEST(StrOps, Find)
{
	// Find and FindReverse give the index of the first and last occurrence, or -1. The count
	// separates two kinds of miss: 0 when a usable pattern does not occur, -1 when the pattern is
	// null or the text is empty.
	struct CCase
	{
		CStr m_Text;
		const char* m_pPattern;
		int m_Find;
		int m_FindReverse;
		int m_Matches;
	};
	// For "aaaa" and "aa" the matches start at 0, 1 and 2, hence 0, 2 and 3 in the columns. An
	// empty pattern matches before each character but not at the end, so "abc" gives 0, 2 and 3 as
	// well.
	const CCase lCases[] = {
		{CStr("Hello"), "lo", 3, 3, 1},
		{CStr("HELLO"), "lo", -1, -1, 0},  // 8-bit: case-sensitive
		{Wide("HELLO"), "lo", 3, 3, 1},    // 16-bit: case-insensitive
		{Wide("aab"), "ab", 1, 1, 1},
		{Wide("hello"), "lo", 3, 3, 1},    // a match ending at the last character
		{CStr("banana"), "a", 1, 5, 3},
		{CStr("aaaa"), "aa", 0, 2, 3},     // overlapping occurrences count
		{CStr("aa"), "a", 0, 1, 2},
		{CStr("a"), "a", 0, 0, 1},
		{CStr("abc"), nullptr, -1, -1, -1},
		{CStr(), "a", -1, -1, -1},
		{CStr("abc"), "abcd", -1, -1, 0},
		{CStr("abc"), "", 0, 2, 3},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(std::string(Case.m_Text.Ansi().Str()) + " / " + (Case.m_pPattern ? Case.m_pPattern : "null"));
		EXPECT_EQ(Case.m_Text.Find(Case.m_pPattern), Case.m_Find);
		EXPECT_EQ(Case.m_Text.FindReverse(Case.m_pPattern), Case.m_FindReverse);
		EXPECT_EQ(Case.m_Text.GetNumMatches(Case.m_pPattern), Case.m_Matches);
	}
	EXPECT_EQ(TFStr<32>("abcabc").FindReverse("bc"), 4);
}

TEST(StrOps, WidePatternsAreLimitedTo1023)
{
	// One character over the limit. The 1023-character pattern further down is accepted and simply
	// not found.
	std::string Pattern(1024, 'x');
	// This local hides the helper function Text for the rest of the test, so wide strings here
	// have to come from Wide.
	CStr Text = Wide("xyz");
	// The unary plus turns each captureless lambda into a plain function pointer. Without it the
	// three would have different types and could not share one braced list.
	for (auto pFunc : {+[](const CStr& s, const char* p) { return s.Find(p); },
			 +[](const CStr& s, const char* p) { return s.FindReverse(p); },
			 +[](const CStr& s, const char* p) { return s.GetNumMatches(p); }})
		EXPECT_EQ(RaisedOf([&] { pFunc(Text, Pattern.c_str()); }).first, "Max sub string length is 1023.");
	EXPECT_TRUE(EndsWith(RaisedOf([&] { (void)Text.FindReverse(Pattern.c_str()); }).second, "FindReverse"));
	EXPECT_EQ(Text.Find(std::string(1023, 'x').c_str()), -1);
	EXPECT_EQ(CStr("xyz").Find(Pattern.c_str()), -1); // 8-bit text has no limit
}

TEST(StrOps, FindOneOfAndCountChar)
{
	EXPECT_EQ(CStr("a,b;c").FindOneOf(";,"), 1);
	EXPECT_EQ(CStr("abc").FindOneOf("xyz"), -1);
	EXPECT_EQ(CStr("abc").FindOneOf(nullptr), -1);
	EXPECT_EQ(CStr(u"\u0141A").FindOneOf("A"), 1); // 0x141 does not match 'A' (0x41)
	// The byte 0xE9 may be a negative char. It has to be read as unsigned to match the 16-bit
	// value 0x00E9.
	EXPECT_EQ(CStr("\xE9x").Unicode().FindOneOf("\xE9"), 0);
	EXPECT_EQ(CStr("banana").CountChar('a'), 3);
	// The last character, 0x1E9, has the low byte 0xE9. It is not counted, so the whole 16-bit
	// value is compared and the answer is 2, not 3.
	EXPECT_EQ(CStr(u"\u00e9\u00e9\u01e9").CountChar('\xE9'), 2);
	EXPECT_EQ(CStr().CountChar('a'), 0);
}

// ---------------------------------------------------------------------------------
// Substrings
// ---------------------------------------------------------------------------------
TEST(StrOps, Substrings)
{
	// The results are computed while the table is built, all from the same s. That works only
	// because these methods return new strings; the check after the loop confirms that s still
	// holds "abcdef".
	struct CCase
	{
		const char* m_pName;
		CStr m_Result;
		const char* m_pExpected;
	};
	CStr s("abcdef");
	// A negative start is not moved to 0 with the count kept; the range is cut instead.
	// SubStr(-2,3) covers -2, -1 and 0, so only "a" remains, and Del(-1,2) removes only "a".
	// LeftTo(2) and DelTo(1) include the given index. With INT_MAX as count, adding start and
	// count would overflow an int, so the count has to be limited by the remaining length. Insert
	// clamps its position to the two ends.
	const CCase lCases[] = {
		{"SubStr(-2,3)", s.SubStr(-2, 3), "a"},
		{"SubStr(-5,2)", s.SubStr(-5, 2), ""},
		{"SubStr(4,10)", s.SubStr(4, 10), "ef"},
		{"SubStr(1,-1)", s.SubStr(1, -1), ""},
		{"SubStr(9,2)", s.SubStr(9, 2), ""},
		{"SubStr(2,INT_MAX)", s.SubStr(2, INT_MAX), "cdef"},
		{"Del(2,INT_MAX)", s.Del(2, INT_MAX), "ab"},
		{"Mid(1,2)", s.Mid(1, 2), "bc"},
		{"SubStrFrom(2)", s.SubStrFrom(2), "cdef"},
		{"Left(2)", s.Left(2), "ab"},
		{"Left(-1)", s.Left(-1), ""},
		{"Left(99)", s.Left(99), "abcdef"},
		{"LeftTo(2)", s.LeftTo(2), "abc"},
		{"Right(2)", s.Right(2), "ef"},
		{"Right(99)", s.Right(99), "abcdef"},
		{"Right(-1)", s.Right(-1), ""},
		{"DelLeft(2)", s.DelLeft(2), "cdef"},
		{"DelLeft(9)", s.DelLeft(9), ""},
		{"Del(1,2)", s.Del(1, 2), "adef"},
		{"Del(-1,2)", s.Del(-1, 2), "bcdef"},
		{"Del(4,10)", s.Del(4, 10), "abcd"},
		{"Del(0,6)", s.Del(0, 6), ""},
		{"Del(2,0)", s.Del(2, 0), "abcdef"},
		{"DelTo(1)", s.DelTo(1), "cdef"},
		{"DelFrom(4)", s.DelFrom(4), "abcd"},
		{"DelRight(2)", s.DelRight(2), "abcd"},
		{"DelRight(9)", s.DelRight(9), ""},
		{"DelRight(0)", s.DelRight(0), "abcdef"},
		{"DelRight(-3)", s.DelRight(-3), "abcdef"},
		{"Insert(2,XY)", s.Insert(2, CStr("XY")), "abXYcdef"},
		{"Insert(-3,XY)", s.Insert(-3, CStr("XY")), "XYabcdef"},
		{"Insert(99,XY)", s.Insert(99, CStr("XY")), "abcdefXY"},
	};
	// EXPECT_STREQ treats null and "" as different, so these rows also prove that Str() gives a
	// real empty text for a result of length 0, although GetStrData() gives null for it.
	for (const CCase& Case : lCases)
		EXPECT_STREQ(Case.m_Result.Str(), Case.m_pExpected) << Case.m_pName;
	EXPECT_EQ(s.Del(0, 6).GetStrData(), nullptr); // a result of length 0 is the empty string
	EXPECT_STREQ(s.Str(), "abcdef");

	// Results keep the string's width.
	CStr w = Wide("abcdef");
	EXPECT_EQ(W(w.SubStr(1, 2)), u"bc");
	EXPECT_EQ(W(w.Del(1, 4)), u"af");
	EXPECT_TRUE(w.Right(1).IsUnicode());
	// Inserting 16-bit text into an 8-bit string widens the result, so neither part loses
	// characters.
	EXPECT_EQ(W(CStr("ab").Insert(1, Wide("\xE9"))), u"a\u00e9b");
	// Fixed strings give CStr results through the interface.
	EXPECT_STREQ(TFStr<32>("hello").SubStr(1, 3).Str(), "ell");
}

// ---------------------------------------------------------------------------------
// Case and white space
// ---------------------------------------------------------------------------------
TEST(StrOps, CaseChanges)
{
	// Copy is made before the change, to show that changing s in place does not reach strings
	// copied from it.
	CStr s("abc\xE9z\xFF");
	CStr Copy(s);
	s.MakeUpperCase();
	EXPECT_STREQ(s.Str(), "ABC\xE9Z\xFF"); // 8-bit upper-casing changes a-z only
	EXPECT_STREQ(Copy.Str(), "abc\xE9z\xFF");
	s.MakeLowerCase();
	EXPECT_STREQ(s.Str(), "abc\xE9z\xFF");
	// Lower-casing 8-bit text does fold accented letters (0xC9 to 0xE9, 0xDE to 0xFE), while
	// upper-casing leaves them alone. Lowering and then raising "\xC9" therefore does not bring it
	// back.
	CStr Upper("ABC\xC9\xDE\xDF");
	EXPECT_STREQ(Upper.LowerCase().Str(), "abc\xE9\xFE\xDF");
	EXPECT_STREQ(CStr("aBc").UpperCase().Str(), "ABC");

	// 0xFF and 0x101 stay as they are in both directions: the first has no upper-case form within
	// 255, and the second lies above the folding range.
	CStr w(u"ab\u00e9\u00ff\u0101");
	w.MakeUpperCase();
	EXPECT_EQ(W(w), u"AB\u00c9\u00ff\u0101"); // 16-bit uses the folding table
	w.MakeLowerCase();
	EXPECT_EQ(W(w), u"ab\u00e9\u00ff\u0101");

	TFStr<32> f("mixed Case");
	f.MakeUpperCase();
	EXPECT_STREQ(f.Str(), "MIXED CASE");
}

TEST(StrOps, Trimming)
{
	EXPECT_STREQ(CStr("x ").RTrim().Str(), "x");
	// Text made only of blanks ends up without any data, the same state as a default CStr, and not
	// as a buffer holding "".
	EXPECT_EQ(CStr("   ").RTrim().GetStrData(), nullptr);
	EXPECT_STREQ(CStr("\t a").LTrim().Str(), "a");
	// The literals are split because 'a' is a hex digit: written as one, "\x0Ba" would be a single
	// escape.
	EXPECT_STREQ(CStr("\x0B" "a").LTrim().Str(), "\x0B" "a"); // 11 is no white space here
	// Codes 8, 9, 10, 13 and 32 are trimmed, the same set that MRTC_IsWhiteSpace accepts.
	EXPECT_STREQ(CStr("\x08\r\na\n").RTrim().LTrim().Str(), "a");

	CStr s(" a b ");
	CStr Copy(s);
	s.Trim();
	EXPECT_STREQ(s.Str(), "a b");
	EXPECT_STREQ(Copy.Str(), " a b ");
	// Blanks at one end only, or none at all: each end has to be handled without relying on the
	// other having been cut.
	for (const char* pText : {" a", "a ", "a"})
	{
		CStr OneSide(pText);
		OneSide.Trim();
		EXPECT_STREQ(OneSide.Str(), "a") << "[" << pText << "]";
	}
	CStr Blank(" \t ");
	Blank.Trim();
	EXPECT_EQ(Blank.Len(), 0);
	EXPECT_EQ(Blank.GetStrData(), nullptr);

	CStr w(u" \u3042 ");
	w.Trim();
	EXPECT_EQ(W(w), u"\u3042");
	TFStr<32> f("  fixed  ");
	f.Trim();
	EXPECT_STREQ(f.Str(), "fixed");
}

// ---------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------
TEST(StrOps, PathParts)
{
	// One row holds a path and the expected answer of each path method, in the order the checks
	// below use them.
	struct CCase
	{
		const char* m_pPath;
		const char* m_pExtension;
		const char* m_pFilename;
		const char* m_pNoExt;
		const char* m_pPath2;
		const char* m_pDevice;
	};
	// The extension is whatever follows the last dot of the whole path, so "dir.d\file" gives
	// "d\file". The file name starts after the last slash, backslash or colon, and the name
	// without extension loses only its last dot part: "name.tar.gz" becomes "name.tar". A device
	// with a colon takes up to three characters: "C:\" from "C:\x\y", "C:n" from "C:name". A
	// server name gets a closing backslash even when the path has none.
	const CCase lCases[] = {
		{"dir\\name.tar.gz", "gz", "name.tar.gz", "name.tar", "dir\\", ""},
		{"C:name", "", "name", "name", "", "C:n"},
		{"a/b\\c.txt", "txt", "c.txt", "c", "a/b\\", ""},
		{"C:\\x\\y", "", "y", "y", "C:\\x\\", "C:\\"},
		{"plain", "", "plain", "plain", "", ""},
		{"dir.d\\file", "d\\file", "file", "file", "dir.d\\", ""},
		{"\\\\server\\share\\f.x", "x", "f.x", "f", "\\\\server\\share\\", "\\\\server\\"},
		{"\\\\server", "", "server", "server", "\\\\", "\\\\server\\"},
		{"", "", "", "", "", ""},
		{"C:", "", "", "", "", "C:"},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pPath);
		CStr Path = Text(Case.m_pPath);
		EXPECT_STREQ(Path.GetFilenameExtension().Str(), Case.m_pExtension);
		EXPECT_STREQ(Path.GetFilename().Str(), Case.m_pFilename);
		EXPECT_STREQ(Path.GetFilenameNoExt().Str(), Case.m_pNoExt);
		EXPECT_STREQ(Path.GetPath().Str(), Case.m_pPath2);
		EXPECT_STREQ(Path.GetDevice().Str(), Case.m_pDevice);
		// The same answers on 16-bit text.
		CStr WidePath = Path.Unicode();
		// Converted back to 8 bits so that the same expected columns can be used.
		EXPECT_STREQ(WidePath.GetFilename().Ansi().Str(), Case.m_pFilename);
		EXPECT_STREQ(WidePath.GetDevice().Ansi().Str(), Case.m_pDevice);
	}
}

TEST(StrOps, CollapsePath)
{
	struct CCase
	{
		const char* m_pPath;
		const char* m_pExpected;
	};
	// Each ".." removes the nearest component still standing before it. In "a\b\c\..\..\d" the
	// first takes c and the second takes b, leaving "a\d". When only the front is left, the ".."
	// itself disappears, as in "a\..\..\b". The empty component between two backslashes counts as
	// one, so "a\\..\b" loses that and keeps a.
	const CCase lCases[] = {
		{"a\\b\\..\\c", "a\\c"},
		{"a\\b\\c\\..\\..\\d", "a\\d"},
		{"a\\..\\..\\b", "a\\b"}, // the text before the first separator always stays
		{"a/b/../c", "a/c"},
		{"a\\b\\..", "a"},
		{"x\\y/../z", "x\\y/z"}, // backslash components first; "x\y" is then the fixed front
		{"no separators", "no separators"},
		{"a\\%s\\..\\%d", "a\\%d"}, // components are copied as text
		{"a\\\\..\\b", "a\\b"},
		{"", ""},
	};
	for (const CCase& Case : lCases)
		EXPECT_STREQ(Text(Case.m_pPath).CollapsePath().Str(), Case.m_pExpected) << Case.m_pPath;
	EXPECT_EQ(W(Wide("p\\q\\..\\r").CollapsePath()), u"p\\r");

	// Many components take the marks from the memory manager.
	CStr Long("root");
	// 300 components followed by 299 ".." leave exactly one, so a single lost or doubled mark
	// would change the result.
	for (int i = 0; i < 300; i++)
		Long += "\\d";
	for (int i = 0; i < 299; i++)
		Long += "\\..";
	EXPECT_STREQ(Long.CollapsePath().Str(), "root\\d");
}

// ---------------------------------------------------------------------------------
// Splitting
// ---------------------------------------------------------------------------------
TEST(StrOps, StringSplitting)
{
	// GetStrSep returns the text before the separator and removes both from the string. When the
	// separator no longer occurs it returns the rest and leaves the string empty, so callers can
	// loop until Len() is 0.
	CStr s("one, two, three");
	EXPECT_STREQ(s.GetStrSep(", ").Str(), "one");
	EXPECT_STREQ(s.Str(), "two, three");
	EXPECT_STREQ(s.GetStrSep(CStr(", ")).Str(), "two");
	EXPECT_STREQ(s.GetStrSep(", ").Str(), "three");
	EXPECT_EQ(s.Len(), 0);

	// A null or empty separator is not found: everything is taken.
	CStr t("abc");
	EXPECT_STREQ(t.GetStrSep(nullptr).Str(), "abc");
	EXPECT_EQ(t.Len(), 0);
	t = "abc";
	EXPECT_STREQ(t.GetStrSep("").Str(), "abc");
	EXPECT_EQ(t.Len(), 0);

	// A separator at the end leaves nothing; one at the front gives an empty part.
	CStr End("a,");
	// The string is now as empty as after an ordinary last part. A loop that stops at Len() 0
	// therefore never sees the empty part behind a closing separator.
	EXPECT_STREQ(End.GetStrSep(",").Str(), "a");
	EXPECT_EQ(End.Len(), 0);
	CStr Front(",a");
	EXPECT_EQ(Front.GetStrMSep(",").Len(), 0);
	EXPECT_STREQ(Front.Str(), "a");

	// SplitFirst is GetStrSep under another name.
	CStr Pair("k=v=w");
	// Only the first '=' splits, so a value may itself contain the separator: "k=v=w" gives "k"
	// and leaves "v=w".
	EXPECT_STREQ(Pair.SplitFirst("=").Str(), "k");
	EXPECT_STREQ(Pair.Str(), "v=w");
	EXPECT_STREQ(Pair.SplitFirst(CStr("=")).Str(), "v");
	EXPECT_STREQ(Pair.Str(), "w");

	// Each character of the argument is a separator of its own here, whereas GetStrSep looks for
	// its whole argument, as with ", " above.
	CStr m("a;b,c");
	EXPECT_STREQ(m.GetStrMSep(",;").Str(), "a");
	EXPECT_STREQ(m.GetStrMSep(",;").Str(), "b");
	EXPECT_STREQ(m.Str(), "c");
	EXPECT_STREQ(m.GetStrMSep(",;").Str(), "c");
	EXPECT_EQ(m.Len(), 0);

	// 16-bit strings split in their own width.
	CStr w = Wide("x,y");
	EXPECT_EQ(W(w.GetStrMSep(",")), u"x");
	EXPECT_EQ(W(w), u"y");
	CStr w2 = Wide("k=V");
	EXPECT_EQ(W(w2.GetStrSep("=")), u"k");
	EXPECT_EQ(W(w2), u"V");

	// Fixed strings split through the interface, in place.
	TFStr<32> f("left|right");
	// The call goes through the base class, yet the shortened text ends up in f itself.
	EXPECT_STREQ(static_cast<CStrBase&>(f).GetStrSep("|").Str(), "left");
	EXPECT_STREQ(f.Str(), "right");
}

TEST(StrOps, Bounded)
{
	// GetBounded returns the text between the first two occurrences of the mark and removes
	// everything up to the end of the second. The leading "say " is dropped without being
	// returned.
	CStr s("say \"hi\" now");
	EXPECT_STREQ(s.GetBounded("\"").Str(), "hi");
	EXPECT_STREQ(s.Str(), " now");
	// With an opening mark but no closing one the result is empty and the string stays whole. This
	// differs from GetStrSep, which takes everything when its separator is missing.
	CStr t("say \"hi now");
	EXPECT_EQ(t.GetBounded("\"").Len(), 0);
	EXPECT_STREQ(t.Str(), "say \"hi now");
	// The mark may be longer than one character, and the same text serves as opening and closing
	// mark.
	CStr u("<<a<<b");
	EXPECT_STREQ(u.GetBounded("<<").Str(), "a");
	EXPECT_STREQ(u.Str(), "b");
	EXPECT_EQ(u.GetBounded(nullptr).Len(), 0);
	EXPECT_STREQ(u.Str(), "b");
	// No occurrence at all: empty, and the string is unchanged.
	EXPECT_EQ(u.GetBounded("\"").Len(), 0);
	EXPECT_STREQ(u.Str(), "b");
}

TEST(StrOps, NumberSplitting)
{
	CStr s("12,34");
	EXPECT_EQ(s.GetIntSep(","), 12);
	EXPECT_STREQ(s.Str(), "34");
	EXPECT_EQ(s.GetIntSep(","), 34); // no separator: the whole text, then empty
	EXPECT_EQ(s.Len(), 0);

	// Without a number at the front the result is 0 and the whole string is emptied, "34"
	// included. Compare "12x,34" below, where a number was read and the part after the separator
	// survives.
	CStr x("x,34");
	EXPECT_EQ(x.GetIntSep(","), 0);
	EXPECT_EQ(x.Len(), 0);

	// The number is parsed from the first character, also when the separator stands
	// there, and the text after that separator is kept.
	CStr Spaced(" 5 6");
	// White space before the number is skipped, so 5 is read, but the separator found is the blank
	// at index 0 and only that is removed. The 5 is still at the front for the next call.
	EXPECT_EQ(Spaced.GetIntSep(" "), 5);
	EXPECT_STREQ(Spaced.Str(), "5 6");
	CStr Dashed("-3-4");
	// The leading '-' is both the sign and the first separator: the value is -3, and cutting after
	// index 0 leaves "3-4".
	EXPECT_EQ(Dashed.GetIntMSep("-"), -3);
	EXPECT_STREQ(Dashed.Str(), "3-4");
	// A null or empty separator is not found: the whole text, then empty.
	CStr NoSep("2.5,1");
	EXPECT_DOUBLE_EQ(NoSep.GetFloatSep(""), 2.5);
	EXPECT_EQ(NoSep.Len(), 0);
	NoSep = "7,1";
	EXPECT_EQ(NoSep.GetIntSep(nullptr), 7);
	EXPECT_EQ(NoSep.Len(), 0);

	CStr Early("12x,34"); // the parse stops where the number ends
	EXPECT_EQ(Early.GetIntSep(","), 12);
	EXPECT_STREQ(Early.Str(), "34");

	// Either ';' or a blank ends a number. The hexadecimal prefix is understood, so 0x10 is 16,
	// and the last number is ended by the end of the text.
	CStr m("0x10;-3 5");
	EXPECT_EQ(m.GetIntMSep("; "), 16);
	EXPECT_EQ(m.GetIntMSep("; "), -3);
	EXPECT_EQ(m.GetIntMSep("; "), 5);
	EXPECT_EQ(m.Len(), 0);

	CStr f("1.5, 2.25");
	EXPECT_DOUBLE_EQ(f.GetFloatSep(", "), 1.5);
	EXPECT_STREQ(f.Str(), "2.25");
	EXPECT_DOUBLE_EQ(f.GetFloatSep(", "), 2.25);
	EXPECT_EQ(f.Len(), 0);
	CStr fm("-0.5|x");
	EXPECT_DOUBLE_EQ(fm.GetFloatMSep("|"), -0.5);
	EXPECT_STREQ(fm.Str(), "x");
	// What remains is "x", which holds no number, so the result is 0.0.
	EXPECT_DOUBLE_EQ(fm.GetFloatMSep("|"), 0.0);

	CStr w = Wide("42,7");
	EXPECT_EQ(w.GetIntSep(","), 42);
	EXPECT_EQ(W(w), u"7");
	CStr wf = Wide("2.5;1");
	EXPECT_DOUBLE_EQ(wf.GetFloatMSep(";"), 2.5);
	EXPECT_EQ(W(wf), u"1");

	TFStr<32> Fixed("7/8");
	EXPECT_EQ(Fixed.GetIntSep("/"), 7);
	EXPECT_STREQ(Fixed.Str(), "8");
}

// ---------------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------------
TEST(StrOps, IntegerValues)
{
	// m_Consumed counts characters from the start of the text, including skipped white space and
	// the sign: "  -17x" uses 2 + 3 = 5. A count of 0 means that no number was found, which tells
	// it apart from a real 0.
	struct CCase
	{
		const char* m_pText;
		int m_Value;
		int m_Consumed;
	};
	// The prefix picks the base: 0x is 16, a leading 0 is 8, otherwise 10, so "010" is 8 and "09"
	// ends after its 0. 4294967295 is 2^32 - 1 and reads as -1 in an int. One more is out of range
	// and gives 0, but its digits still count as consumed. Code 8 stops the parse although
	// MRTC_IsWhiteSpace accepts it.
	const CCase lCases[] = {
		{"42", 42, 2},
		{"  -17x", -17, 5},
		{"\t\r5", 5, 3},
		{"\x08" "5", 0, 0}, // the C library's white space is 9-13 and 32 only
		{"\x0E" "5", 0, 0},
		{"+8", 8, 2},
		{"0x1F", 31, 4},
		{"0X1f", 31, 4},
		{"010", 8, 3},
		{"09", 0, 1},     // octal stops at 9
		{"0x", 0, 1},     // no hex digit: the 0 alone
		{"0xg", 0, 1},
		{"12AB", 12, 2},
		{"4294967295", -1, 10},
		{"4294967296", 0, 10}, // out of the 32-bit range
		{"-1", -1, 2},
		{"abc", 0, 0},
		{"", 0, 0},
		{"-", 0, 0},
		{"99999999999999999999999", 0, 23},
	};
	for (const CCase& Case : lCases)
	{
		// No row expects 12345, so the check on Value also proves that the output is written when
		// nothing could be parsed.
		int Value = 12345;
		EXPECT_EQ(MRTC_StrToInt(Case.m_pText, &Value), Case.m_Consumed) << Case.m_pText;
		EXPECT_EQ(Value, Case.m_Value) << Case.m_pText;
		EXPECT_EQ(Text(Case.m_pText).Val_int(), Case.m_Value) << Case.m_pText;
	}
	// 16-bit text: decimal digits from the first character only, modulo 2^32.
	int Value = 0;
	EXPECT_EQ(MRTC_StrToInt(u"123x", &Value), 3);
	EXPECT_EQ(Value, 123);
	EXPECT_EQ(MRTC_StrToInt(u" 12", &Value), 0);
	EXPECT_EQ(Value, 0);
	// 2^32 + 1 wraps to 1 here, while the 8-bit version above gives 0 once the value leaves the
	// 32-bit range.
	EXPECT_EQ(MRTC_StrToInt(u"4294967297", &Value), 10);
	EXPECT_EQ(Value, 1);
	EXPECT_EQ(Wide("-5").Val_int(), 0);
	EXPECT_EQ(Wide("77").Val_int(), 77);
	// The middle argument selects the character width. The width calls in this file use 0 for
	// 8-bit and 1 for 16-bit text; 3 is neither, and nothing is consumed.
	EXPECT_EQ(MRTC_StrToInt(static_cast<const void*>("5"), 3, &Value), 0);
	EXPECT_EQ(MRTC_StrToInt(static_cast<const char*>(nullptr), &Value), 0);
	// Starting from 9 shows that a null text still sets the output to 0.
	Value = 9;
	EXPECT_EQ(MRTC_StrToInt(static_cast<const wchar*>(nullptr), &Value), 0);
	EXPECT_EQ(Value, 0);
	EXPECT_EQ(CStr().Val_int(), 0);
}

TEST(StrOps, FloatValues)
{
	EXPECT_DOUBLE_EQ(CStr("2.5").Val_fp8(), 2.5);
	// Leading blanks are skipped and the exponent belongs to the number; the parse ends at "xyz".
	EXPECT_DOUBLE_EQ(CStr(" -1e3xyz").Val_fp8(), -1000.0);
	EXPECT_DOUBLE_EQ(CStr("1e999").Val_fp8(), 0.0); // range error
	EXPECT_DOUBLE_EQ(CStr().Val_fp8(), 0.0);
	EXPECT_DOUBLE_EQ(Wide("0.25").Val_fp8(), 0.25);
	EXPECT_DOUBLE_EQ(CStr(u"3.5\u3042").Val_fp8(), 3.5);

	fp64 Value = -1;
	// The return value is the number of characters used, and the number itself goes to the second
	// argument. 0 means there was no number.
	EXPECT_EQ(CStrBase::Val_fp8("1.5abc", &Value), 3);
	EXPECT_DOUBLE_EQ(Value, 1.5);
	EXPECT_EQ(CStrBase::Val_fp8("abc", &Value), 0);
	EXPECT_EQ(CStrBase::Val_fp8(static_cast<const char*>(nullptr), &Value), 0);
	Value = -1;
	EXPECT_EQ(CStrBase::Val_fp8(static_cast<const wchar*>(nullptr), &Value), 0);
	EXPECT_DOUBLE_EQ(Value, 0.0);
	// A closing point without digits still belongs to the number, so all three characters are
	// used.
	EXPECT_EQ(CStrBase::Val_fp8(u"-2.", &Value), 3);
	EXPECT_DOUBLE_EQ(Value, -2.0);
	EXPECT_EQ(CStrBase::Val_fp8(static_cast<const void*>(u"7"), 1, &Value), 1);
	EXPECT_EQ(CStrBase::Val_fp8(static_cast<const void*>("7"), 2, &Value), 0);
	// A long 16-bit number is converted whole.
	std::u16string Long = u"1." + std::u16string(600, u'0') + u"1";
	// The text is 603 characters long. Its value rounds to 1.0 with or without the last digit, so
	// only the returned length shows that nothing was cut off on the way.
	EXPECT_EQ(CStrBase::Val_fp8(Long.c_str(), &Value), int(Long.size()));
	EXPECT_DOUBLE_EQ(Value, 1.0);
}

// ---------------------------------------------------------------------------------
// Flag and enumeration names
// ---------------------------------------------------------------------------------
TEST(StrOps, TranslateInt)
{
	struct CCase
	{
		const char* m_pText;
		int m_Expected;
	};
	// Only the first token counts, and names match without regard to case: "low , high" is 1 and
	// "NONE+LOW" is 0. Numbers are taken as they are, not checked against the table, so "7" is 7.
	// -1 stands for an empty or unknown name, and "-2" gives it too.
	const CCase lCases[] = {
		{"high", 2}, {"0x10", 16}, {"7", 7}, {"-1", -1}, {"medium", -1}, {"low , high", 1}, {" low", -1}, // a leading separator makes an empty first token
		{"010", 8}, {"12AB", 12}, {"NONE+LOW", 0}, {"", -1}, {"%s%n", -1}, {"-2", -1},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(Text(Case.m_pText).TranslateInt(g_lLevels), Case.m_Expected) << Case.m_pText;
	EXPECT_EQ(CStr("HIGH").TranslateInt(nullptr), -1);
	// Only a leading "0X" makes a number: AX is a name.
	const char* lAxes[] = {"X", "AX", nullptr};
	EXPECT_EQ(CStr("ax").TranslateInt(lAxes), 1);
	// The same names as flags: X is bit 0 and AX is bit 1, together 3.
	EXPECT_EQ(CStr("x+ax").TranslateFlags(lAxes), 3);
	EXPECT_EQ(TFStr<32>("low").TranslateInt(g_lLevels), 1);
	// Text longer than a fixed string is cut, not overrun.
	std::string Long = "high" + std::string(400, ' ');
	// The name stands at the front, so the cut removes only blanks and the value is still found.
	EXPECT_EQ(Text(Long.c_str()).TranslateInt(g_lLevels), 2);
}

TEST(StrOps, TranslateFlags)
{
	struct CCase
	{
		const char* m_pText;
		int m_Expected;
	};
	// Names add 1 shifted by their index, and numbers are OR-ed in: "b, 0x100" is 2 | 0x100. Plus,
	// comma and blank separate tokens, and empty tokens are skipped. '|' does not separate, so
	// "A|B" is one unknown name and adds nothing. An unknown name gives 0 here, not -1 as in
	// TranslateInt.
	const CCase lCases[] = {
		{"a+c", 5},
		{"b, 0x100", 0x102},
		{"-1", -1},
		{"", 0},
		{"A+B", 3},
		{"a, b", 3},
		{"A B", 3},
		{"A|B", 0},
		{"a,,c", 5},
		{"4+a", 5},
		{"unknown", 0},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(Text(Case.m_pText).TranslateFlags(g_lABC), Case.m_Expected) << Case.m_pText;
	// Every equal name adds its bit; indexes wrap at 32.
	const char* lRepeat[] = {"X", "Y", "X", nullptr};
	// X stands at indexes 0 and 2, so the result is 1 | 4 = 5.
	EXPECT_EQ(CStr("x").TranslateFlags(lRepeat), 5);
	const char* lWrap[34];
	for (int i = 0; i < 33; i++)
		lWrap[i] = "N";
	// Index 32 wraps to bit 0, which makes the result 1.
	lWrap[32] = "WRAP";
	lWrap[33] = nullptr;
	EXPECT_EQ(CStr("wrap").TranslateFlags(lWrap), 1);
	// The text is cut to 251 characters before it is split: AB loses its B.
	std::string Long = std::string(250, ' ') + "AB";
	// A is character 251 and B is character 252. After the cut the token is "A", bit 0; uncut,
	// "AB" would be unknown and give 0.
	EXPECT_EQ(Text(Long.c_str()).TranslateFlags(g_lABC), 1);
}

TEST(StrOps, FlagNamesRejectSixteenBitText)
{
	CStr w(u"A");
	EXPECT_EQ(RaisedOf([&] { (void)w.TranslateInt(g_lABC); }).first, "Unicode is not supported.");
	EXPECT_EQ(RaisedOf([&] { (void)w.TranslateFlags(g_lABC); }).first, "Unicode is not supported.");
	EXPECT_TRUE(EndsWith(RaisedOf([&] { (void)w.TranslateFlags(g_lABC); }).second, "TranslateFlags"));
}

// FlagsToStr joins the names of the set bits with '+' in table order and adds the bits without a
// name as one hexadecimal number. TranslateFlags accepts both forms, so the text reads back as the
// same value.
TEST(StrOps, FlagsToStrRoundTrips)
{
	struct CCase
	{
		int m_Flags;
		const char* m_pExpected;
	};
	const char* lAB[] = {"A", "B", nullptr};
	// 9 | 0x30 is 0x39: bit 0 is A, and the unnamed rest is 0x38. Bit 31 must come out as unsigned
	// hexadecimal.
	const CCase lCases[] = {
		{5, "A+C"},
		{0, ""},
		{2, "B"},
		{8, "0x8"},
		{9 | 0x30, "A+0x38"},
		{int(0x80000001), "A+0x80000000"},
	};
	for (const CCase& Case : lCases)
	{
		// The old text shows that the result replaces the string, also when no flag is set and the
		// result is empty.
		CStr s("old");
		s.FlagsToStr(Case.m_Flags, g_lABC);
		EXPECT_STREQ(s.Str(), Case.m_pExpected) << Case.m_Flags;
		EXPECT_EQ(s.TranslateFlags(g_lABC), Case.m_Flags) << Case.m_pExpected;
	}
	CStr s;
	s.FlagsToStr(9, lAB);
	EXPECT_STREQ(s.Str(), "A+0x8");
	s.FlagsToStr(-1, lAB);
	// All 32 bits are set; A and B take the lowest two, and 0xfffffffc is what remains.
	EXPECT_STREQ(s.Str(), "A+B+0xfffffffc");
	EXPECT_EQ(s.TranslateFlags(lAB), -1);
	s.FlagsToStr(3, nullptr);
	EXPECT_STREQ(s.Str(), "0x3");
	// A table of 32 names covers every bit.
	const char* lAll[33];
	for (int i = 0; i < 32; i++)
		lAll[i] = "F";
	lAll[32] = nullptr;
	// Only bit 31 is set, so only the name at index 31 is written. No number may follow, because
	// the table leaves no bit unnamed.
	s.FlagsToStr(int(0x80000000), lAll);
	EXPECT_STREQ(s.Str(), "F");
}

TEST(StrOps, IntToName)
{
	CStr s;
	s.IntToName(1, g_lLevels);
	EXPECT_STREQ(s.Str(), "LOW");
	// Index 3 holds the closing null, so there is no name and the number is written in decimal. 99
	// lies far behind the end of the array, which is why the names have to be counted up to the
	// null before the index is used.
	s.IntToName(3, g_lLevels);
	EXPECT_STREQ(s.Str(), "3");
	s.IntToName(-4, g_lLevels);
	EXPECT_STREQ(s.Str(), "-4");
	s.IntToName(99, g_lLevels);
	EXPECT_STREQ(s.Str(), "99");
	s.IntToName(0, nullptr);
	EXPECT_STREQ(s.Str(), "0");
	TFStr<32> f;
	f.IntToName(2, g_lLevels);
	EXPECT_STREQ(f.Str(), "HIGH");
}

// ---------------------------------------------------------------------------------
// Shift-JIS
// ---------------------------------------------------------------------------------
TEST(StrOps, ShiftJisFullWidth)
{
	struct CCase
	{
		char m_c;
		int m_Code;
	};
	// Digits and letters form unbroken runs, so their ends are enough: 0x824F + 9 is 0x8258, and
	// 0x8260 + 25 is 0x8279. Punctuation follows no such order and is listed one by one. 0 means
	// that the character has no full-width form.
	const CCase lCases[] = {
		{'0', 0x824F}, {'9', 0x8258}, {'A', 0x8260}, {'Z', 0x8279}, {'a', 0x8281}, {'z', 0x829A},
		{' ', 0x8140}, {'!', 0x8149}, {'"', 0x8168}, {'#', 0x8194}, {'$', 0x8190}, {'%', 0x8193},
		{'&', 0x8195}, {'\'', 0x8166}, {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B},
		{',', 0x8143}, {'-', 0x817C}, {'.', 0x8144}, {'/', 0x815E}, {':', 0x8146}, {';', 0x8147},
		{'<', 0x8171}, {'=', 0x8181}, {'>', 0x8172}, {'?', 0x8148}, {'@', 0x8197}, {'[', 0x816D},
		{'\\', 0x818F}, {']', 0x816E}, {'^', 0x814F}, {'_', 0x8151}, {'`', 0x8165}, {'{', 0x816F},
		{'|', 0x8162}, {'}', 0x8170}, {'~', 0x8150}, {'\t', 0}, {'\x7F', 0}, {'\xE9', 0},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(MRTC_AsciiToSJIS(Case.m_c), Case.m_Code) << int(uint8(Case.m_c));

	// Codes are stored high byte first in memory; at most count - 1 characters.
	wchar Out[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
	MRTC_StrToSJIS("A1b!", Out, 4);
	// Compared as bytes because the order in memory is what matters; read as a 16-bit number on a
	// little-endian machine, the first element would be 0x6082. With room for 4, three characters
	// and the closing zero fit, so '!' is dropped.
	const uint8* pBytes = reinterpret_cast<const uint8*>(Out);
	const uint8 Expected[8] = {0x82, 0x60, 0x82, 0x50, 0x82, 0x82, 0, 0};
	EXPECT_EQ(memcmp(pBytes, Expected, 8), 0);
	MRTC_StrToSJIS("", Out, 4);
	EXPECT_EQ(Out[0], 0);
	Out[0] = 0xAAAA;
	// Room for one element is used up by the closing zero, so the A is not stored.
	MRTC_StrToSJIS("A", Out, 1);
	EXPECT_EQ(Out[0], 0);
	Out[0] = 0xAAAA;
	MRTC_StrToSJIS("A", Out, 0); // no room at all: nothing written
	EXPECT_EQ(Out[0], 0xAAAA);
}

// ---------------------------------------------------------------------------------
// Text functions on plain arrays
// ---------------------------------------------------------------------------------
TEST(StrOps, WidthConversion)
{
	char Narrow[8];
	// The number after each pointer is its width: 0 for 8-bit, 1 for 16-bit. A character above 255
	// becomes '?'; cutting 0x130 to a byte would have produced '0' instead.
	MRTC_ConvertCopy(Narrow, 0, u"a\u00e9\u0130", 1);
	EXPECT_STREQ(Narrow, "a\xE9?");
	wchar Wide16[8];
	MRTC_ConvertCopy(Wide16, 1, "\xFF" "b", 0);
	EXPECT_EQ(std::u16string(Wide16), u"\u00ffb");
	// Overlap with the destination before the source.
	char Buffer[8] = "xxabc";
	// Copying from front to back reads each source character before it is overwritten: index 2
	// receives 'c' only after its 'a' has moved to index 0.
	MRTC_ConvertCopy(Buffer, 0, Buffer + 2, 0);
	EXPECT_STREQ(Buffer, "abc");
	wchar Out[4] = {u'Z', u'Z', u'Z', u'Z'};
	// The N version copies exactly the given count and adds no closing zero, which the remaining Z
	// characters show. The result is therefore read with an explicit length.
	MRTC_ConvertCopyN(Out, 1, "abc", 0, 2);
	EXPECT_EQ(std::u16string(Out, 4), u"abZZ");
	char OutN[4] = {'Z', 'Z', 'Z', 'Z'};
	MRTC_ConvertCopyN(OutN, 0, u"\u1234b", 1, 2);
	EXPECT_EQ(std::string(OutN, 4), "?bZZ");
	// 255 is the last character that fits in 8 bits.
	MRTC_ConvertCopy(Narrow, 0, u"\u00ff\u0100", 1);
	EXPECT_STREQ(Narrow, "\xFF?");
}

TEST(StrOps, PlainTextFunctions)
{
	EXPECT_EQ(MRTC_StrLen(nullptr), 0);
	EXPECT_EQ(MRTC_WStrLen(nullptr), 0);
	EXPECT_EQ(MRTC_WStrLen(u"abc"), 3);
	const wchar lEmptyThenText[] = {0, u'x', 0};
	EXPECT_EQ(MRTC_WStrLen(lEmptyThenText), 0);

	EXPECT_EQ(MRTC_StrCompareNoCase("abc", "ABD"), -1);
	EXPECT_EQ(MRTC_StrCompareNoCase("abc", "AB"), 1);
	EXPECT_EQ(MRTC_StrCompareNoCase("\xE9", "\xC9"), 0);
	EXPECT_EQ(MRTC_WStrCompareNoCase(u"\u00e9x", u"\u00c9X"), 0);
	EXPECT_EQ(MRTC_WStrCompareNoCase(u"abc", u"ABD"), -1);
	EXPECT_EQ(MRTC_WStrCompareNoCase(u"b", u"A"), 1);
	EXPECT_EQ(MRTC_WStrCompareNoCase(u"ab", u"A"), 1);
	// The Null versions order a null pointer before every text, even the empty one, while two
	// nulls are equal.
	EXPECT_EQ(MRTC_StrCompareNoCaseNull(nullptr, nullptr), 0);
	EXPECT_EQ(MRTC_StrCompareNoCaseNull(nullptr, ""), -1);
	EXPECT_EQ(MRTC_StrCompareNoCaseNull("", nullptr), 1);
	EXPECT_EQ(MRTC_WStrCompareNoCaseNull(nullptr, u""), -1);
	EXPECT_EQ(MRTC_WStrCompareNoCaseNull(u"A", u"a"), 0);
	EXPECT_EQ(MRTC_WStrCompare(u"a", u"b"), -1);
	EXPECT_EQ(MRTC_WStrCompare(u"ab", u"a"), 1);
	EXPECT_EQ(MRTC_WStrCompare(u"\u1000", u"\u1000"), 0);
	// At most the given number of characters is compared, and a common end stops the comparison
	// earlier.
	EXPECT_EQ(MRTC_WStrNCmp(u"abcX", u"abcY", 3), 0);
	EXPECT_EQ(MRTC_WStrNCmp(u"abcX", u"abcY", 4), -1);
	EXPECT_EQ(MRTC_WStrNCmp(u"abd", u"abc", 3), 1);
	EXPECT_EQ(MRTC_WStrNCmp(u"ab", u"ab", 5), 0); // equal texts shorter than the bound
	EXPECT_EQ(MRTC_WStrNCmp(u"ab", u"abc", 5), -1);

	const wchar* pText = u"xHeLLo";
	// The search ignores case and returns a pointer into the searched text, so the addresses are
	// compared: "LLo" starts at index 3.
	EXPECT_EQ(MRTC_WStrStr(pText, u"llo"), pText + 3);
	EXPECT_EQ(MRTC_WStrStr(pText, u""), pText);
	// An empty pattern is found at the start of a text that has characters, but not in an empty
	// one.
	EXPECT_EQ(MRTC_WStrStr(u"", u""), nullptr);
	EXPECT_EQ(MRTC_WStrStr(pText, u"lox"), nullptr);
	EXPECT_EQ(MRTC_WStrStr(pText, u"q"), nullptr);
	EXPECT_EQ(MRTC_WStrStr(pText, u"O"), pText + 5); // a match that ends at the last character
	EXPECT_EQ(MRTC_WStrStr(nullptr, u"a"), nullptr);

	wchar Copy[8];
	EXPECT_EQ(std::u16string(MRTC_WStrCpy(Copy, u"abc")), u"abc");
	char Upper[] = "ab\xE9z";
	// As with MakeUpperCase, the 8-bit version changes only a to z, while MRTC_StrLwr below does
	// fold 0xC9.
	EXPECT_STREQ(MRTC_StrUpr(Upper), "AB\xE9Z");
	char Lower[] = "AB\xC9Z";
	EXPECT_STREQ(MRTC_StrLwr(Lower), "ab\xE9z");
	wchar WUpper[] = u"a\u00e9\u00ff";
	EXPECT_EQ(std::u16string(MRTC_WStrUpr(WUpper)), u"A\u00c9\u00ff");
	wchar WLower[] = u"A\u00de\u00df";
	EXPECT_EQ(std::u16string(MRTC_WStrLwr(WLower)), u"a\u00fe\u00df");
	EXPECT_EQ(MRTC_StrUpr(nullptr), nullptr);

	// The single-character function does use the accented range, unlike MRTC_StrUpr: 0xFE becomes
	// 0xDE, and 0xFF has no partner to go to.
	EXPECT_EQ(MRTC_CharToUpper(0xFE), 0xDE);
	EXPECT_EQ(MRTC_CharToUpper(0xFF), 0xFF);
	EXPECT_EQ(MRTC_CharToLower(0xDE), 0xFE);
	EXPECT_EQ(MRTC_CharToLower(0xDF), 0xDF);
	EXPECT_EQ(MRTC_WCharToUpper(u'\u0101'), u'\u0101');
	EXPECT_EQ(MRTC_WCharToLower(u'Q'), u'q');
	for (int c : {8, 9, 10, 13, 32})
		EXPECT_TRUE(MRTC_IsWhiteSpace(c)) << c;
	for (int c : {0, 11, 12, int('a'), 0xA0})
		EXPECT_FALSE(MRTC_IsWhiteSpace(c)) << c;
	EXPECT_TRUE(MRTC_IsWhiteSpaceW(u' '));
	EXPECT_FALSE(MRTC_IsWhiteSpaceW(u'\u3000'));
}

TEST(StrOps, NumberScanning)
{
	// MRTC_FindNumberStart gives the index where the next number begins, MRTC_SkipNumber the index
	// just behind it, both counted from the start of the text even when m_Pos is not 0.
	struct CCase
	{
		const char* m_pText;
		int m_Pos;
		int m_Skip;
		int m_Start;
	};
	// In "ab12.5cd" the number fills indexes 2 to 5, so the answers are 2 and 6. Without a number
	// both give the length, as for "abc". A sign or a point already belongs to a number, which is
	// why "..5," runs from 0 to 3.
	const CCase lCases[] = {
		{"ab12.5cd", 0, 6, 2},
		{"12", 0, 2, 0},
		{"x-3", 0, 3, 1},
		{"abc", 0, 3, 3},
		{"1 2", 1, 3, 2},
		{"..5,", 0, 3, 0},
	};
	for (const CCase& Case : lCases)
	{
		int Len = int(strlen(Case.m_pText));
		EXPECT_EQ(MRTC_SkipNumber(Case.m_pText, Case.m_Pos, Len), Case.m_Skip) << Case.m_pText;
		EXPECT_EQ(MRTC_FindNumberStart(Case.m_pText, Case.m_Pos, Len), Case.m_Start) << Case.m_pText;
		// Widening keeps one character per byte, so positions, length and expected indexes hold
		// for the 16-bit text as well.
		CStr Wide16 = Wide(Case.m_pText);
		EXPECT_EQ(MRTC_SkipNumber(Wide16.StrW(), Case.m_Pos, Len), Case.m_Skip) << Case.m_pText;
		EXPECT_EQ(MRTC_FindNumberStart(Wide16.StrW(), Case.m_Pos, Len), Case.m_Start) << Case.m_pText;
	}
}
