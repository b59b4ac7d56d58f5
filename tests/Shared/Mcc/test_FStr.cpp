// Fixed-capacity strings: the cut at the capacity, array access, splitting and the
// stored form they share with CStr.
#include "MRTC_Exception.h"
#include "MRTC_Str.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using NTestSupport::MessageOf;
using NTestSupport::CTestFile;

// A fixed string that supplies only what the base class leaves abstract, so the
// base's own accessors answer.
class CBareFStr : public CFStrBase
{
	// The eight bytes start zeroed, so the object begins as an empty string. The size has to agree
	// with what GetCapacity returns, because the base class sees the array only through these
	// overrides.
	char m_Str[8] = {};

public:
	const char* StrData() const override { return m_Str; }
	char* StrData() override { return m_Str; }
	const wchar* StrDataW() const override { return nullptr; }
	wchar* StrDataW() override { return nullptr; }
	const void* StrAt(int _i) const override { return m_Str + _i; }
	void* StrAt(int _i) override { return m_Str + _i; }
	int GetCapacity() const override { return 8; }
};

// Forty characters exceed the 31 that a TFStr<32> can hold, so every capture of this text has to
// cut.
const std::string g_Forty(40, 'k');
} // namespace

// The capacity counts the terminator, so TFStr<32> keeps at most 31 characters, whichever way the
// text gets in.
TEST(FStr, TextIsCutAtTheCapacity)
{
	const std::string Expected(31, 'k');
	TFStr<32> Captured;
	Captured.Capture(g_Forty.c_str());
	EXPECT_EQ(Captured.Str(), Expected);
	Captured.Capture(g_Forty.c_str(), 40);
	EXPECT_EQ(Captured.Str(), Expected);
	EXPECT_EQ(Captured.Len(), 31);

	EXPECT_EQ(TFStr<32>("%s", g_Forty.c_str()).Str(), Expected);
	EXPECT_EQ(TFStr<32>(CStr(g_Forty.c_str())).Str(), Expected);
	TFStr<32> Formatted;
	Formatted.CaptureFormatted("%s%d", g_Forty.c_str(), 5);
	EXPECT_EQ(Formatted.Str(), Expected);

	TFStr<32> Appended("abc");
	Appended += g_Forty.c_str();
	// The three characters already there leave room for 28 more (3 + 28 = 31). Appending to the
	// full string then changes nothing.
	EXPECT_EQ(Appended.Str(), "abc" + std::string(28, 'k'));
	Appended += "more";
	EXPECT_EQ(Appended.Len(), 31);

	// The fill constructor cuts at the capacity too: 300 dashes become 251. A zero or negative
	// count gives the empty string.
	EXPECT_EQ(TFStr<252>('-', 300).Len(), 251);
	EXPECT_EQ(TFStr<252>('-', 0).Len(), 0);
	EXPECT_EQ(TFStr<252>('-', -2).Len(), 0);
	EXPECT_STREQ(TFStr<252>('-', 3).Str(), "---");
}

TEST(FStr, CaptureEdgeCases)
{
	TFStr<16> s("start");
	// A negative count means no text, not "up to the terminator".
	s.Capture("abc", -1);
	EXPECT_STREQ(s.Str(), "");
	s.Capture(nullptr, 5);
	EXPECT_STREQ(s.Str(), "");
	s.Capture("abcdef");
	// The source points into the string's own array, so the copy must cope with overlap: three
	// characters from offset 2 of "abcdef" are "cde".
	s.Capture(s.Str() + 2, 3); // overlapping source
	EXPECT_STREQ(s.Str(), "cde");
	s.Capture(static_cast<const char*>(nullptr));
	EXPECT_STREQ(s.Str(), "");
	s.CaptureFormatted(nullptr);
	EXPECT_STREQ(s.Str(), "");
	EXPECT_STREQ(TFStr<16>(static_cast<const char*>(nullptr)).Str(), "");
	// Text from outside is copied as text.
	s.Capture("%s%n");
	EXPECT_STREQ(s.Str(), "%s%n");
	s = TFStr<16>("x");
	// Appending a string to itself overwrites the terminator of the source with the first copied
	// character, so the end of the source can't be looked for while copying.
	s += s.Str();
	EXPECT_STREQ(s.Str(), "xx");
	// Appending null keeps the text, whereas capturing null empties it.
	s += nullptr;
	EXPECT_STREQ(s.Str(), "xx");
}

TEST(FStr, InterfaceAnswers)
{
	TFStr<252> s("abc");
	EXPECT_EQ(s.StrW(), nullptr);
	EXPECT_EQ(s.StrDataW(), nullptr);
	EXPECT_EQ(s.GetStrW(), nullptr);
	// CStr differs here: even an empty one returns a non-null 16-bit pointer.
	EXPECT_NE(CStr().StrW(), nullptr);
	EXPECT_EQ(s.GetStr(), s.StrData());
	EXPECT_EQ(s.GetFormat(), 0);
	EXPECT_TRUE(s.IsAnsi());
	EXPECT_FALSE(s.IsUnicode());
	EXPECT_TRUE(s.IsPureAnsi());
	EXPECT_EQ(s.GetCapacity(), 252);
	EXPECT_EQ(static_cast<const char*>(s.StrAt(2)), s.Str() + 2);
	CStrBase& Base = s;
	Base.Clear();
	EXPECT_EQ(s.Len(), 0);
	Base.MakeUnique();
	EXPECT_EQ(s.Len(), 0);
}

TEST(FStr, GetCharReadsTheWholeArray)
{
	TFStr<252> s;
	s.Capture(std::string(50, 'x').c_str());
	// The shorter capture overwrites only the first four bytes, terminator included, so the older
	// 'x' characters remain from index 4 on.
	s.Capture("abc");
	EXPECT_EQ(s.GetChar(0), 'a');
	EXPECT_EQ(s.GetChar(3), 0);
	EXPECT_EQ(s.GetChar(40), 'x'); // past the text, inside the array
	EXPECT_EQ(s.GetChar(251), s.StrData()[251]);
	// 251 is the last index of the array. Indexes outside it, on either side, read as 0.
	EXPECT_EQ(s.GetChar(252), 0);
	EXPECT_EQ(s.GetChar(-1), 0);

	// Assignment copies the whole array, also what follows the terminator.
	TFStr<252> Copy;
	Copy = s;
	EXPECT_EQ(Copy.GetChar(40), 'x');
	TFStr<252> Constructed(s);
	EXPECT_EQ(Constructed.GetChar(40), 'x');
}

TEST(FStr, SixteenBitOrEmptySourcesGiveTheEmptyString)
{
	// 16-bit text is not narrowed; it is dropped and the result is empty.
	EXPECT_STREQ(TFStr<32>(CStr(u"wide")).Str(), "");
	EXPECT_STREQ(TFStr<32>(CStr()).Str(), "");
	EXPECT_STREQ(TFStr<32>(TFStr<60>("from 60")).Str(), "from 60");
}

TEST(FStr, BaseAccessorsRaiseInvalidCall)
{
	CBareFStr s;
	EXPECT_EQ(MessageOf([&] { (void)s.Str(); }), "Invalid call.");
	EXPECT_EQ(MessageOf([&] { (void)s.GetStr(); }), "Invalid call.");
	EXPECT_EQ(MessageOf([&] { (void)s.StrW(); }), "Invalid call.");
	EXPECT_EQ(MessageOf([&] { (void)s.GetStrW(); }), "Invalid call.");
	// Through a const reference only const members can be called, so this covers the const side of
	// both accessors.
	const CBareFStr& c = s;
	EXPECT_EQ(MessageOf([&] { (void)c.GetStr(); }), "Invalid call.");
	EXPECT_EQ(MessageOf([&] { (void)c.GetStrW(); }), "Invalid call.");
	try
	{
		(void)s.GetStrW();
	}
	catch (CCException& e)
	{
		std::string Function = e.GetFunction();
		EXPECT_NE(Function.find("GetStrW"), std::string::npos) << Function;
	}
	// The shared operations still work through the abstract accessors.
	s.Capture("0x1F");
	// The "0x" prefix is read as hexadecimal: 1 * 16 + 15 = 31.
	EXPECT_EQ(s.Val_int(), 31);
	EXPECT_EQ(s.Len(), 4);
}

TEST(FStr, LeftAndConcatenation)
{
	TFStr<252> s("abcdef");
	EXPECT_STREQ(s.Left(2).Str(), "ab");
	EXPECT_STREQ(s.Left(-1).Str(), "");
	EXPECT_STREQ(s.Left(99).Str(), "abcdef");

	TFStr<252> a(std::string(200, 'a').c_str());
	TFStr<252> b(std::string(100, 'b').c_str());
	TFStr<252> Sum = a + b;
	EXPECT_EQ(Sum.Len(), 251);
	// 200 + 100 characters exceed the limit of 251, so only 51 of the second text survive.
	EXPECT_EQ(std::string(Sum.Str()), std::string(200, 'a') + std::string(51, 'b'));
	EXPECT_STREQ((TFStr<252>("x") + TFStr<252>("y")).Str(), "xy");
}

TEST(FStr, CopySubStrClamps)
{
	struct CCase
	{
		int m_Pos;
		int m_Count;
		const char* m_pExpected; // null: nothing written
	};
	// The requested range is intersected with the text, and a negative start uses up part of the
	// count. {-2, 3} covers indexes -2 to 0, so only 'a' is copied; {4, 10} stops after index 5
	// and gives "ef".
	const CCase lCases[] = {
		{1, 3, "bcd"},
		{-2, 3, "a"},
		{-5, 2, nullptr},
		{4, 10, "ef"},
		{6, 1, nullptr},
		{0, -1, nullptr},
		{10, 2, nullptr},
		{0, 6, "abcdef"},
	};
	TFStr<32> s("abcdef");
	for (const CCase& Case : lCases)
	{
		char Buffer[16];
		// The 'Z' filling shows whether the call wrote anything: with an empty intersection not
		// even a terminator is stored. The last byte is zeroed so that comparing the buffer always
		// ends.
		memset(Buffer, 'Z', sizeof(Buffer));
		Buffer[15] = 0;
		s.CopySubStr(Case.m_Pos, Case.m_Count, Buffer);
		if (Case.m_pExpected)
			EXPECT_STREQ(Buffer, Case.m_pExpected) << Case.m_Pos << "," << Case.m_Count;
		else
			EXPECT_EQ(Buffer[0], 'Z') << Case.m_Pos << "," << Case.m_Count;
	}
}

// The argument is a set of characters, and their order doesn't matter. The call returns the text
// before the first one found and removes that text and the separator from the string; with no
// separator the whole text is taken.
TEST(FStr, GetStrMSepSplitsAtTheFirstSeparator)
{
	TFStr<252> s("AB,CD");
	EXPECT_STREQ(s.GetStrMSep(" ,").Str(), "AB");
	EXPECT_STREQ(s.Str(), "CD");
	TFStr<252> t("ABCD");
	EXPECT_STREQ(t.GetStrMSep(" ,").Str(), "ABCD");
	EXPECT_STREQ(t.Str(), "");
	TFStr<252> u("A B,C");
	EXPECT_STREQ(u.GetStrMSep(", ").Str(), "A");
	EXPECT_STREQ(u.GetStrMSep(", ").Str(), "B");
	EXPECT_STREQ(u.GetStrMSep(", ").Str(), "C");
	EXPECT_STREQ(u.Str(), "");
	// A leading separator is not skipped; it yields an empty piece.
	TFStr<252> v(",x");
	EXPECT_STREQ(v.GetStrMSep(",").Str(), "");
	EXPECT_STREQ(v.Str(), "x");
	TFStr<252> w("keep");
	EXPECT_STREQ(w.GetStrMSep(nullptr).Str(), "keep");
	EXPECT_STREQ(w.Str(), "");
}

TEST(FStr, ComparesWithText)
{
	TFStr<32> s("abc");
	EXPECT_TRUE(s == "abc");
	EXPECT_FALSE(s != "abc");
	EXPECT_TRUE(s != "ABC");
	EXPECT_TRUE(TFStr<32>() == "");
	EXPECT_TRUE(TFStr<32>() == static_cast<const char*>(nullptr));
}

TEST(FStrStored, SameFormAsCStr)
{
	const char* lTexts[] = {"", "a", "abcd", "abcde", "exactly-eight..."};
	for (const char* pText : lTexts)
	{
		CTestFile FromCStr, FromFixed;
		CStr Source;
		Source.Capture(pText);
		Source.Write(&FromCStr);
		TFStr<60>(pText).Write(&FromFixed);
		EXPECT_EQ(FromFixed.m_Data, FromCStr.m_Data) << pText;

		// A second record is appended by hand: a little-endian four-byte length of 2, the two
		// characters, and two filler bytes.
		FromCStr.Write("\x02\x00\x00\x00zz  ", 8);
		TFStr<60> Back("old");
		Back.Read(&FromCStr);
		EXPECT_STREQ(Back.Str(), pText);
		TFStr<60> Next;
		Next.Read(&FromCStr);
		EXPECT_STREQ(Next.Str(), "zz");
		// The position reaches the end only if the filler was consumed as well; otherwise a
		// following record would be read from the wrong place.
		EXPECT_EQ(FromCStr.m_Pos, mint(FromCStr.m_Data.size()));
	}
}

TEST(FStrStored, RefusesSixteenBitAndOverlongText)
{
	CTestFile Wide;
	CStr(u"abc").Write(&Wide);
	TFStr<252> s("old");
	EXPECT_EQ(MessageOf([&] { s.Read(&Wide); }), "CFStr cannot be Unicode!");
	EXPECT_STREQ(s.Str(), "");

	CTestFile Long;
	// Reading refuses text that does not fit instead of cutting it as Capture does. 252 characters
	// leave no room for the terminator in 252 bytes, while 251 just fit.
	CStr(std::string(252, 'q').c_str()).Write(&Long);
	EXPECT_EQ(MessageOf([&] { s.Read(&Long); }), "String to long for static string (252/252)");

	CTestFile Fits;
	CStr(std::string(251, 'q').c_str()).Write(&Fits);
	s.Read(&Fits);
	EXPECT_EQ(s.Len(), 251);

	CTestFile Huge;
	// These bytes are the length 0x7fffffff with no text behind it. The length must be checked
	// before the text is read, or the error would be the end of the file.
	Huge.m_Data = {0xff, 0xff, 0xff, 0x7f};
	TFStr<32> Small;
	EXPECT_EQ(MessageOf([&] { Small.Read(&Huge); }), "String to long for static string (2147483647/32)");

	CTestFile WideEmpty;
	// The top bit of the length marks 16-bit text. The remaining bits are 0 here, so even an empty
	// 16-bit string is refused.
	WideEmpty.m_Data = {0, 0, 0, 0x80};
	EXPECT_EQ(MessageOf([&] { Small.Read(&WideEmpty); }), "CFStr cannot be Unicode!");
}

TEST(FStrStored, EveryTruncationRaisesAndLeavesTheStringEmpty)
{
	CTestFile Full;
	CStr("abcdefghijklm").Write(&Full);
	// Cuts 0 to 3 leave the length itself incomplete; the later ones end somewhere in what follows
	// it.
	for (size_t Cut = 0; Cut < Full.m_Data.size(); Cut++)
	{
		CTestFile File;
		File.m_Data.assign(Full.m_Data.begin(), Full.m_Data.begin() + mint(Cut));
		TFStr<32> s("previous");
		EXPECT_EQ(MessageOf([&] { s.Read(&File); }), "End of file.") << "cut at " << Cut;
		// The old text is gone and no partly read text takes its place.
		EXPECT_STREQ(s.Str(), "") << "cut at " << Cut;
	}
}
