// Shared strings: construction, sharing and MakeUnique, capture and block reuse,
// appending and width conversion, foreign blocks and the stored form.
#include "MRTC_Exception.h"
#include "MRTC_Str.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using NTestSupport::RaisedOf;
using NTestSupport::CTestFile;

std::u16string W(const CStr& _s)
{
	return _s.StrDataW() ? std::u16string(_s.StrDataW()) : std::u16string();
}

bool EndsWith(const std::string& _s, const std::string& _End)
{
	return _s.size() >= _End.size() && _s.compare(_s.size() - _End.size(), _End.size(), _End) == 0;
}
} // namespace

TEST(Str, EmptyStringAnswers)
{
	CStr s;
	EXPECT_STREQ(s.Str(), "");
	EXPECT_EQ(s.GetStr(), nullptr);
	EXPECT_EQ(s.StrData(), nullptr);
	ASSERT_NE(s.StrW(), nullptr);
	EXPECT_EQ(s.StrW()[0], 0);
	EXPECT_EQ(s.GetStrW(), nullptr);
	EXPECT_EQ(s.StrAt(0), nullptr);
	EXPECT_TRUE(s.IsAnsi());
	EXPECT_TRUE(s.IsUnicode());
	EXPECT_TRUE(s.IsPureAnsi());
	EXPECT_EQ(s.GetFormat(), 1);
	EXPECT_EQ(s.Len(), 0);
	EXPECT_EQ(s.GetChar(0), 0);
	EXPECT_EQ(s.GetStrData(), nullptr);
	// The shared empty texts are one per process.
	CStr t;
	EXPECT_EQ(s.Str(), t.Str());
	EXPECT_EQ(s.StrW(), t.StrW());
}

TEST(Str, Constructors)
{
	EXPECT_STREQ(CStr("%d-%s", 5, "x").Str(), "5-x");
	EXPECT_EQ(CStr(static_cast<const char*>(nullptr)).GetStrData(), nullptr);
	EXPECT_EQ(CStr(static_cast<const wchar*>(nullptr)).GetStrData(), nullptr);
	EXPECT_STREQ(CStr('x', 3).Str(), "xxx");
	EXPECT_EQ(CStr('x', 0).GetStrData(), nullptr);
	EXPECT_EQ(CStr('x', -3).GetStrData(), nullptr);
	EXPECT_EQ(CStr(u'x', -3).GetStrData(), nullptr);
	EXPECT_EQ(W(CStr(u'\u0130', 2)), u"\u0130\u0130");
	EXPECT_STREQ(CStr('q').Str(), "q");
	CStr Wide(u'\u3042');
	EXPECT_TRUE(Wide.IsUnicode());
	EXPECT_FALSE(Wide.IsAnsi());
	EXPECT_FALSE(Wide.IsPureAnsi());
	EXPECT_EQ(Wide.GetFormat(), 1);
	EXPECT_EQ(Wide.Len(), 1);

	CStr Formatted(u"%d %s", 12, u"ab");
	EXPECT_TRUE(Formatted.IsUnicode());
	EXPECT_EQ(W(Formatted), u"12 ab");
	// A 16-bit string answers the 8-bit accessors with nothing.
	EXPECT_EQ(Formatted.GetStr(), nullptr);
	EXPECT_STREQ(Formatted.Str(), "");
	EXPECT_EQ(Formatted.GetChar(0), '1');

	// From any string: copies text, never shares.
	TFStr<32> Fixed("abc");
	CStr FromFixed(Fixed);
	EXPECT_STREQ(FromFixed.Str(), "abc");
	CStr FromBase(static_cast<const CStrBase&>(Formatted));
	EXPECT_NE(FromBase.GetStrData(), Formatted.GetStrData());
	EXPECT_EQ(W(FromBase), u"12 ab");
}

TEST(Str, FormattedTextIsCutAtTheBuffer)
{
	std::string Long(5000, 'a');
	EXPECT_EQ(CStr("%s", Long.c_str()).Len(), 4094);
	CStr s;
	s.CaptureFormatted("%s", Long.c_str());
	EXPECT_EQ(s.Len(), 4094);
	s.CaptureFormatted(nullptr);
	EXPECT_EQ(s.GetStrData(), nullptr);

	std::u16string LongW(5000, u'b');
	EXPECT_EQ(CStr(u"%s", LongW.c_str()).Len(), 4095);
	s.CaptureFormattedW(u"%s", LongW.c_str());
	EXPECT_EQ(s.Len(), 4095);
	EXPECT_TRUE(s.IsUnicode());
}

TEST(Str, CopiesShareUntilChanged)
{
	CStr a("hello");
	CStr b(a);
	ASSERT_NE(a.GetStrData(), nullptr);
	EXPECT_EQ(a.GetStrData(), b.GetStrData());
	EXPECT_EQ(a.GetStrData()->MRTC_ReferenceCount(), 2);

	b.SetChar(0, 'j');
	EXPECT_STREQ(a.Str(), "hello");
	EXPECT_STREQ(b.Str(), "jello");
	EXPECT_NE(a.GetStrData(), b.GetStrData());
	EXPECT_EQ(a.GetStrData()->MRTC_ReferenceCount(), 1);
	EXPECT_EQ(b.GetStrData()->MRTC_ReferenceCount(), 1);

	// Out-of-range positions change nothing and do not unshare.
	CStr c(a);
	c.SetChar(5, 'x');
	c.SetChar(-1, 'x');
	EXPECT_EQ(c.GetStrData(), a.GetStrData());

	// Assignment shares too, and self-assignment keeps the text.
	CStr d;
	d = a;
	EXPECT_EQ(d.GetStrData(), a.GetStrData());
	CStr& dAlias = d;
	d = dAlias;
	EXPECT_STREQ(d.Str(), "hello");
	EXPECT_EQ(a.GetStrData()->MRTC_ReferenceCount(), 3);

	// A move hands the block over.
	CStr e(std::move(d));
	EXPECT_EQ(d.GetStrData(), nullptr);
	EXPECT_EQ(e.GetStrData(), a.GetStrData());
	EXPECT_EQ(a.GetStrData()->MRTC_ReferenceCount(), 3);
}

TEST(Str, MakeUniqueKeepsCapacityAndText)
{
	CStr a(u"wide text");
	CStr b(a);
	int Capacity = a.GetStrData()->GetCapacity();
	b.MakeUnique();
	EXPECT_NE(a.GetStrData(), b.GetStrData());
	EXPECT_GE(b.GetStrData()->GetCapacity(), Capacity);
	EXPECT_EQ(W(b), u"wide text");
	EXPECT_TRUE(b.IsUnicode());
	// Alone or empty: nothing happens.
	CStrData* pBlock = b.GetStrData();
	b.MakeUnique();
	EXPECT_EQ(b.GetStrData(), pBlock);
	CStr Empty;
	Empty.MakeUnique();
	EXPECT_EQ(Empty.GetStrData(), nullptr);

	// 16-bit SetChar stores 16 bits.
	b.SetChar(0, 0x1234);
	EXPECT_EQ(b.StrDataW()[0], 0x1234);
	EXPECT_EQ(W(a), u"wide text");
}

TEST(Str, CaptureOfOwnText)
{
	CStr s("abcdef");
	s.Capture(s.Str() + 1, s.Len() - 1);
	EXPECT_STREQ(s.Str(), "bcdef");

	// The same when the block is shared: the source stays intact for the other holder.
	CStr Other(s);
	s.Capture(s.Str() + 2, 2);
	EXPECT_STREQ(s.Str(), "de");
	EXPECT_STREQ(Other.Str(), "bcdef");

	CStr w(u"uvwxyz");
	w.Capture(w.StrW() + 1);
	EXPECT_EQ(W(w), u"vwxyz");
}

TEST(Str, CaptureVariants)
{
	CStr s("x");
	s.Capture("abc", 0);
	EXPECT_EQ(s.GetStrData(), nullptr);
	s.Capture("abc", -4);
	EXPECT_EQ(s.GetStrData(), nullptr);
	s.Capture("abcdef", 3);
	EXPECT_STREQ(s.Str(), "abc");
	s.Capture(static_cast<const char*>(nullptr));
	EXPECT_EQ(s.GetStrData(), nullptr);
	s.Capture(u"\u00e9t\u00e9", 2);
	EXPECT_EQ(W(s), u"\u00e9t");
	EXPECT_TRUE(s.IsPureAnsi());
	s.Capture(static_cast<const void*>("xy"), 2, 0);
	EXPECT_STREQ(s.Str(), "xy");
	s.Capture(static_cast<const void*>(u"pq"), 2, 1);
	EXPECT_EQ(W(s), u"pq");
	s.Capture(static_cast<const void*>("zz"), 2, 7); // an unknown format does nothing
	EXPECT_EQ(W(s), u"pq");
	s = "text";
	EXPECT_STREQ(s.Str(), "text");
	s = u"wide";
	EXPECT_EQ(W(s), u"wide");
	s = static_cast<const char*>("%d%s"); // assigned text is copied, never formatted
	EXPECT_STREQ(s.Str(), "%d%s");
}

TEST(Str, CaptureOfNullWithLengthRaisesAndKeepsTheText)
{
	CStr s("keep");
	auto Result = RaisedOf([&] { s.Capture(static_cast<const char*>(nullptr), 3); });
	EXPECT_EQ(Result.first, "NULL pointer but non-zero length");
	EXPECT_TRUE(EndsWith(Result.second, "Capture")) << Result.second;
	Result = RaisedOf([&] { s.Capture(static_cast<const wchar*>(nullptr), 3); });
	EXPECT_EQ(Result.first, "NULL pointer but non-zero length");
	EXPECT_STREQ(s.Str(), "keep");
}

TEST(Str, ReuseRule)
{
	struct CCase
	{
		int m_Capacity;
		int m_n; // characters needed, terminator included
		int m_Format;
		bool m_bReuse;
	};
	const CCase lCases[] = {
		{12, 11, 0, true},  // text of 10 into a block of 12
		{12, 6, 0, false},  // text of 5: too much slack
		{12, 12, 0, true},
		{12, 9, 0, true},
		{12, 8, 0, false},
		{12, 13, 0, false}, // does not fit
		{12, 11, 1, true},
		{12, 10, 1, false},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(CStrData::CanReuse(Case.m_Capacity, Case.m_n, Case.m_Format), Case.m_bReuse)
			<< Case.m_Capacity << " " << Case.m_n << " " << Case.m_Format;
}

TEST(Str, RewritingReusesTheBlockWithinTheSlack)
{
	CStr s("abcdefghij");
	CStrData* pBlock = s.GetStrData();
	int Capacity = pBlock->GetCapacity();
	ASSERT_GE(Capacity, 11);

	// A text filling the block exactly reuses it.
	std::string Fill(size_t(Capacity - 1), 'x');
	s.Capture(Fill.c_str());
	EXPECT_EQ(s.GetStrData(), pBlock);
	EXPECT_EQ(s.Str(), Fill);

	// Leaving 4 or more characters unused takes a new block.
	std::string Short(size_t(Capacity - 5), 'y');
	s.Capture(Short.c_str());
	EXPECT_NE(s.GetStrData(), pBlock);
	EXPECT_EQ(s.Str(), Short);

	// A shared block is never rewritten.
	CStr t("abcdefghij");
	CStr Copy(t);
	CStrData* pShared = t.GetStrData();
	std::string Fill2(size_t(pShared->GetCapacity() - 1), 'z');
	t.Capture(Fill2.c_str());
	EXPECT_NE(t.GetStrData(), pShared);
	EXPECT_STREQ(Copy.Str(), "abcdefghij");

	// Another width is never rewritten either.
	CStr u("abcdefghij");
	CStrData* p8 = u.GetStrData();
	u.Capture(u"abcdefghij");
	EXPECT_NE(u.GetStrData(), p8);
}

TEST(Str, AppendingAndWidths)
{
	CStr x(u"x");
	x += CStr("ab");
	EXPECT_TRUE(x.IsUnicode());
	EXPECT_EQ(W(x), u"xab");

	CStr Narrow("ab");
	CStr WithI(u"\u0130");
	Narrow += WithI;
	EXPECT_TRUE(Narrow.IsUnicode());
	EXPECT_EQ(W(Narrow), u"ab\u0130");
	CStr Back = Narrow.Ansi();
	EXPECT_TRUE(Back.IsAnsi());
	EXPECT_STREQ(Back.Str(), "ab?");

	// Appending an empty string changes nothing; otherwise the block is always new.
	CStr s("abc");
	CStrData* pBlock = s.GetStrData();
	s += CStr();
	s += static_cast<const char*>(nullptr);
	EXPECT_EQ(s.GetStrData(), pBlock);
	s += "d";
	EXPECT_NE(s.GetStrData(), pBlock);
	EXPECT_STREQ(s.Str(), "abcd");
	s += s;
	EXPECT_STREQ(s.Str(), "abcdabcd");
	s += "%d"; // appended text is copied, never formatted
	EXPECT_STREQ(s.Str(), "abcdabcd%d");

	CStr Empty;
	Empty += CStr("q");
	EXPECT_STREQ(Empty.Str(), "q");
	EXPECT_TRUE(Empty.IsAnsi());
}

TEST(Str, Concatenation)
{
	EXPECT_EQ((CStr() + CStr()).GetStrData(), nullptr);
	EXPECT_STREQ((CStr("ab") + CStr("cd")).Str(), "abcd");
	EXPECT_STREQ((CStr() + CStr("cd")).Str(), "cd");
	EXPECT_STREQ((CStr("ab") + "cd").Str(), "abcd");
	EXPECT_STREQ(("ab" + CStr("cd")).Str(), "abcd");
	EXPECT_STREQ((CStr("ab") + TFStr<32>("cd")).Str(), "abcd");
	CStr Mixed = CStr("a") + CStr(u"\u3042");
	EXPECT_EQ(W(Mixed), u"a\u3042");
	// An empty 16-bit side does not make the result 16-bit.
	EXPECT_TRUE((CStr("a") + CStr()).IsAnsi());
}

TEST(Str, AnsiAndUnicode)
{
	CStr Latin("\xE9t\xE9");
	CStr Wide = Latin.Unicode();
	EXPECT_TRUE(Wide.IsUnicode());
	EXPECT_EQ(W(Wide), u"\u00e9t\u00e9");
	EXPECT_EQ(Wide.Compare(Latin), 0);
	EXPECT_TRUE(Wide.IsPureAnsi());
	EXPECT_STREQ(Wide.Ansi().Str(), "\xE9t\xE9");
	// Already in the asked width: a copy sharing the block.
	EXPECT_EQ(Latin.Ansi().GetStrData(), Latin.GetStrData());
	EXPECT_EQ(Wide.Unicode().GetStrData(), Wide.GetStrData());
	EXPECT_EQ(CStr().Ansi().GetStrData(), nullptr);
	EXPECT_EQ(CStr().Unicode().GetStrData(), nullptr);
}

TEST(Str, CharacterAccess)
{
	CStr s("abc");
	EXPECT_EQ(s.GetChar(0), 'a');
	EXPECT_EQ(s.GetChar(2), 'c');
	EXPECT_EQ(s.GetChar(3), 0);
	EXPECT_EQ(s.GetChar(-1), 0);
	EXPECT_EQ(static_cast<const char*>(s.StrAt(1)), s.Str() + 1);
	CStr w(u"\u0141z");
	EXPECT_EQ(w.GetChar(0), char(0x41)); // low 8 bits of the 16-bit character
	EXPECT_EQ(static_cast<const wchar*>(w.StrAt(1)), w.StrW() + 1);
}

TEST(Str, ForeignBlocksAreCopiedNeverSharedOrFreed)
{
	// A block in memory the memory manager does not own, header from its stored form.
	alignas(8) uint8 Memory[16] = {};
	CStrData* pForeign = reinterpret_cast<CStrData*>(Memory);
	pForeign->m_Header = CStrData::HeaderFromStored(0x0000);
	memcpy(pForeign->Data(), "abc", 4);
	EXPECT_FALSE(pForeign->IsShareable());
	EXPECT_EQ(pForeign->GetCapacity(), 4);
	{
		CStr Adopted(pForeign);
		EXPECT_EQ(pForeign->MRTC_ReferenceCount(), 1);
		EXPECT_STREQ(Adopted.Str(), "abc");
		CStr Copy(Adopted);
		EXPECT_NE(Copy.GetStrData(), pForeign);
		EXPECT_STREQ(Copy.Str(), "abc");
		EXPECT_TRUE(Copy.GetStrData()->IsShareable());
		CStr Assigned;
		Assigned = Adopted;
		EXPECT_NE(Assigned.GetStrData(), pForeign);
		EXPECT_STREQ(Assigned.Str(), "abc");
		CStr& AdoptedAlias = Adopted;
		Adopted = AdoptedAlias;
		EXPECT_STREQ(Adopted.Str(), "abc");
	}
	// The last holder let go without freeing the memory (the sanitizer would object).
	EXPECT_EQ(pForeign->MRTC_ReferenceCount(), 0);

	// Stored bits 13-15 become bits 29-31; a stored shareable bit is not trusted.
	EXPECT_EQ(CStrData::HeaderFromStored(0xE005),
		uint32(CStrData::FLAG_UNICODE | CStrData::FLAG_NOTEXT | 5));
	EXPECT_EQ(CStrData::HeaderFromStored(0x1fff), 0x1fffu);

	// A block without text reads as empty.
	pForeign->m_Header = CStrData::HeaderFromStored(0x2000);
	CStr NoText(pForeign);
	EXPECT_EQ(NoText.Len(), 0);
	EXPECT_EQ(NoText.StrData(), nullptr);
	EXPECT_STREQ(NoText.Str(), "");
	EXPECT_EQ(NoText.StrAt(0), nullptr);
}

TEST(Str, CountingLeavesTheFlagsAlone)
{
	CStrData Header;
	Header.m_Header = CStrData::FLAG_UNICODE | CStrData::FLAG_SHAREABLE | CStrData::COUNT_MASK;
	EXPECT_EQ(Header.MRTC_AddRef(), 0); // the count wraps inside its 29 bits
	EXPECT_EQ(Header.m_Header, uint32(CStrData::FLAG_UNICODE | CStrData::FLAG_SHAREABLE));
	EXPECT_EQ(Header.MRTC_DelRef(), int(CStrData::COUNT_MASK));
	EXPECT_EQ(Header.m_Header & ~uint32(CStrData::COUNT_MASK), uint32(CStrData::FLAG_UNICODE | CStrData::FLAG_SHAREABLE));
	EXPECT_EQ(CStrData::Create(0, 0), nullptr);
}

TEST(Str, OrderedAsMapKeys)
{
	std::map<CStr, int> Map;
	Map[CStr("beta")] = 2;
	Map[CStr("alpha")] = 1;
	Map[CStr("")] = 0;
	Map[CStr(u"gamma")] = 3;
	std::vector<std::string> Order;
	for (auto& Entry : Map)
		Order.push_back(Entry.first.Ansi().Str());
	EXPECT_EQ(Order, (std::vector<std::string>{"", "alpha", "beta", "gamma"}));
	EXPECT_EQ(Map.count(CStr("gamma").Unicode()), 1u);
	EXPECT_EQ(Map.count(CStr("gamma")), 1u); // 8-bit and 16-bit texts with the same characters are equal
}

TEST(Str, Comparisons)
{
	CStr a("abc"), b("abd");
	EXPECT_TRUE(a == "abc");
	EXPECT_TRUE("abc" == a);
	EXPECT_TRUE(a != "abd");
	EXPECT_TRUE(a != b);
	EXPECT_TRUE(a == CStr(a));
	EXPECT_FALSE(a != CStr(a)); // a copy shares the block
	EXPECT_FALSE(a != CStr("abc"));
	EXPECT_TRUE(a == TFStr<32>("abc"));
	EXPECT_TRUE(TFStr<32>("abc") == a);
	EXPECT_TRUE(a < b);
	EXPECT_TRUE(b > a);
	EXPECT_TRUE(a <= a);
	EXPECT_TRUE(a >= "abc");
	EXPECT_TRUE(CStr() == "");
	EXPECT_TRUE(CStr() == static_cast<const char*>(nullptr));
	EXPECT_TRUE(CStr() < "a");

	// The same comparisons through the interface, between any two string classes and
	// with a 16-bit text holding the same characters.
	const CStr Wide = CStr("abc").Unicode();
	const TFStr<32> Fixed("abc"), Other("abd");
	const CStrBase& ba = a;
	const CStrBase& bf = Fixed;
	const CStrBase& bo = Other;
	EXPECT_TRUE(bf == "abc");
	EXPECT_FALSE(bf != "abc");
	EXPECT_TRUE(bf != "ABC");
	EXPECT_FALSE(bf == "abd");
	EXPECT_TRUE(bf == ba);
	EXPECT_FALSE(bf != ba);
	EXPECT_TRUE(bf != bo);
	EXPECT_FALSE(bf == bo);
	EXPECT_TRUE(a == bf);
	EXPECT_FALSE(a != bf);
	EXPECT_TRUE(b != bf);
	EXPECT_TRUE(bf == a);
	EXPECT_FALSE(bf != a);
	EXPECT_TRUE(bf != b);
	EXPECT_TRUE(Wide == bf);
	EXPECT_FALSE(bo == Wide);
	const TFStr<32> Empty;
	const CStrBase& be = Empty;
	EXPECT_TRUE(be == static_cast<const char*>(nullptr));
	EXPECT_TRUE(bf != static_cast<const char*>(nullptr));
}

// ---------------------------------------------------------------------------------
// Stored form
// ---------------------------------------------------------------------------------
TEST(StrStored, GoldenBytes)
{
	struct CCase
	{
		CStr m_Str;
		std::vector<uint8> m_Bytes;
	};
	const CCase lCases[] = {
		{CStr("abcde"), {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0x20, 0x20, 0x20}},
		// 16-bit text: the padding is 2 bytes of 0x20 per missing character.
		{CStr(u"abcde"), {5, 0, 0, 0x80, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
		{CStr("abcd"), {4, 0, 0, 0, 'a', 'b', 'c', 'd'}},
		{CStr(u"\u1234"), {1, 0, 0, 0x80, 0x34, 0x12, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
		{CStr(), {0, 0, 0, 0}},
	};
	for (const CCase& Case : lCases)
	{
		CTestFile File;
		Case.m_Str.Write(&File);
		EXPECT_EQ(File.m_Data, Case.m_Bytes) << Case.m_Str.Len();

		// Reading back gives the same string and stops at the 4-character boundary.
		File.Write("\x01\x00\x00\x00Z   ", 8);
		CStr Back("old contents");
		Back.Read(&File);
		EXPECT_EQ(File.m_Pos, mint(Case.m_Bytes.size()));
		EXPECT_EQ(Back.Len(), Case.m_Str.Len());
		EXPECT_EQ(Back.IsUnicode(), Case.m_Str.IsUnicode());
		EXPECT_EQ(CStrBase::Compare(Back, Case.m_Str), 0);
		CStr Next;
		Next.Read(&File);
		EXPECT_STREQ(Next.Str(), "Z");
		EXPECT_EQ(File.m_Pos, mint(File.m_Data.size()));
	}
}

TEST(StrStored, LengthZeroReadsAsEmptyWhateverTheWidthBit)
{
	CTestFile File;
	File.m_Data = {0, 0, 0, 0x80};
	CStr s("x");
	s.Read(&File);
	EXPECT_EQ(s.GetStrData(), nullptr);
	EXPECT_EQ(File.m_Pos, 4);
}

TEST(StrStored, ReadReusesABlockThatFits)
{
	CStr s("abcdefg");
	CStrData* pBlock = s.GetStrData();
	int Capacity = pBlock->GetCapacity();
	// A length whose (L + 4) & ~3 characters fit the block within the slack.
	uint32 Len = uint32(Capacity & ~3) - 4 + 3;
	ASSERT_TRUE(CStrData::CanReuse(Capacity, int((Len + 4) & ~3u), 0));
	CTestFile File;
	CStr Source(std::string(Len, 'r').c_str());
	Source.Write(&File);
	s.Read(&File);
	EXPECT_EQ(s.GetStrData(), pBlock);
	EXPECT_EQ(s.Str(), std::string(Len, 'r'));
}

TEST(StrStored, HugeLengthsRaiseOutOfMemoryWithoutAllocating)
{
	const uint32 lHeaders[] = {0x7fffffff, 0xffffffff, 0x7ffffffd, 0xfffffffc};
	for (uint32 Header : lHeaders)
	{
		CTestFile File;
		File.m_Data = {uint8(Header), uint8(Header >> 8), uint8(Header >> 16), uint8(Header >> 24)};
		CStr s("unchanged");
		auto Result = RaisedOf([&] { s.Read(&File); });
		EXPECT_EQ(Result.first, "Out of memory.") << std::hex << Header;
		EXPECT_TRUE(EndsWith(Result.second, "CStrData::Create")) << Result.second;
		EXPECT_STREQ(s.Str(), "unchanged");
	}
}

TEST(StrStored, EveryTruncationRaisesTheFilesError)
{
	const CStr lSources[] = {CStr("abcdefghijklm"), CStr(u"abcdefghij\u1234")};
	for (const CStr& Source : lSources)
	{
		CTestFile Full;
		Source.Write(&Full);
		for (size_t Cut = 0; Cut < Full.m_Data.size(); Cut++)
		{
			CTestFile File;
			File.m_Data.assign(Full.m_Data.begin(), Full.m_Data.begin() + mint(Cut));
			CStr s("previous text of some length");
			auto Result = RaisedOf([&] { s.Read(&File); });
			EXPECT_EQ(Result.first, "End of file.") << "cut at " << Cut;
			// Either the old text or nothing: never a partly read or unterminated text.
			if (s.GetStrData())
				EXPECT_STREQ(s.Str(), "previous text of some length");
			else
				EXPECT_EQ(s.Len(), 0);
		}
	}

	// A truncated read into a block that was being reused leaves the string empty.
	CStr s("abcdefg");
	int Capacity = s.GetStrData()->GetCapacity();
	uint32 Len = uint32(Capacity & ~3) - 4 + 3;
	CTestFile File;
	CStr(std::string(Len, 'r').c_str()).Write(&File);
	File.m_Data.resize(File.m_Data.size() - 2);
	EXPECT_EQ(RaisedOf([&] { s.Read(&File); }).first, "End of file.");
	EXPECT_EQ(s.GetStrData(), nullptr);
}
