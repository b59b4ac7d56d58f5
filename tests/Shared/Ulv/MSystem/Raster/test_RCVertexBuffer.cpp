// Geometry descriptions and primitive streams: clearing, walking plain and nested
// streams, the checks of every entry, and every truncation of a valid stream.
#include "Raster/MRC_VertexBuffer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
// Header word of an entry: type in bits 0-3, length in words in bits 8-15.
constexpr uint16 Hdr(int _Type, int _Len)
{
	return uint16((_Len << 8) | _Type);
}

// One visited entry: its type and its count word.
struct CEntry
{
	int m_Type;
	int m_Count;
	bool operator==(const CEntry& _o) const { return m_Type == _o.m_Type && m_Count == _o.m_Count; }
};

std::vector<CEntry> Walk(CRCPrimStreamIterator& _It)
{
	std::vector<CEntry> l;
	if (_It.IsValid())
		do
			l.push_back({_It.GetCurrentType(), *_It.GetCurrentPointer()});
		while (_It.Next());
	EXPECT_FALSE(_It.IsValid());
	EXPECT_FALSE(_It.Next()) << "the walk stays at its end";
	return l;
}

std::vector<CEntry> Walk(const std::vector<uint16>& _l, const CRC_PrimSubStream* _pSub = nullptr, int _nSub = 0)
{
	CRCPrimStreamIterator It(_l.data(), int(_l.size()), _pSub, _nSub);
	return Walk(It);
}

// A triangle list of one triangle, a strip of four indices, a quad, the end word.
const std::vector<uint16> g_lPlain = {
	Hdr(1, 5), 1, 0, 1, 2,       // triangle list
	Hdr(3, 6), 4, 0, 1, 2, 3,    // strip
	Hdr(2, 6), 1, 4, 5, 6, 7,    // quad list
	Hdr(4, 5), 3, 0, 1, 2,       // fan
	0x0100,                      // end
};
} // namespace

TEST(RCVertexBuffer, ClearedDescription)
{
	CRC_VertexBuffer VB;
	fp32 lTV[2];
	VB.m_pTV[2] = lTV;
	VB.m_PrimType = CRC_PRIMTYPE_PRIMSTREAM;
	VB.m_Color = CPixel32(0x12345678);
	VB.Clear();
	EXPECT_EQ(VB.m_Color.m_Pixel, 0xFFFFFFFFu);
	EXPECT_EQ(VB.m_PrimType, 0);
	EXPECT_EQ(VB.m_nV, 0);
	EXPECT_EQ(VB.m_pV, nullptr);
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(VB.m_pTV[i], nullptr);
		EXPECT_EQ(VB.m_nTVComp[i], 0);
	}
	EXPECT_EQ(VB.m_pN, nullptr);
	EXPECT_EQ(VB.m_pCol, nullptr);
	EXPECT_EQ(VB.m_pSpec, nullptr);
	EXPECT_EQ(VB.m_pFog, nullptr);
	EXPECT_EQ(VB.m_pMI, nullptr);
	EXPECT_EQ(VB.m_pMW, nullptr);
	EXPECT_EQ(VB.m_piPrim, nullptr);
	EXPECT_EQ(VB.m_nPrim, 0);
	EXPECT_EQ(VB.m_pPrimSubStreams, nullptr);
}

TEST(RCVertexBuffer, PlainStreamIsWalkedEntryByEntry)
{
	const std::vector<CEntry> Want = {{1, 1}, {3, 4}, {2, 1}, {4, 3}};
	EXPECT_EQ(Walk(g_lPlain), Want);
	CRCPrimStreamIterator It(g_lPlain.data(), int(g_lPlain.size()));
	ASSERT_TRUE(It.IsValid());
	EXPECT_EQ(It.GetCurrentPointer(), g_lPlain.data() + 1) << "the count word of the first entry";
	ASSERT_TRUE(It.Next());
	EXPECT_EQ(It.GetCurrentPointer(), g_lPlain.data() + 6);

	// Bits 4-7 of the header are not part of the type; entries longer than their
	// indices are stepped over by their length.
	const std::vector<uint16> lFlags = {uint16(Hdr(3, 5) | 0xF0), 3, 0, 1, 2, Hdr(1, 8), 1, 0, 1, 2, 77, 77, 77};
	EXPECT_EQ(Walk(lFlags), (std::vector<CEntry>{{3, 3}, {1, 1}}));

	// The end word ends the stream even with entries after it.
	const std::vector<uint16> lEnded = {Hdr(1, 5), 1, 0, 1, 2, 0x0100, Hdr(1, 5), 1, 0, 1, 2};
	EXPECT_EQ(Walk(lEnded), (std::vector<CEntry>{{1, 1}}));

	// A stream of types 5 and 6 and counts of zero.
	const std::vector<uint16> lRuns = {Hdr(5, 3), 1, 9, Hdr(6, 2), 0, Hdr(1, 2), 0};
	EXPECT_EQ(Walk(lRuns), (std::vector<CEntry>{{5, 1}, {6, 0}, {1, 0}}));
}

TEST(RCVertexBuffer, EmptyStreamsAndZeroLengths)
{
	EXPECT_TRUE(Walk({}).empty()) << "length 0";
	CRCPrimStreamIterator Null(nullptr, 0);
	EXPECT_FALSE(Null.IsValid());
	EXPECT_EQ(Null.GetCurrentType(), 0);
	EXPECT_EQ(Null.GetCurrentPointer(), nullptr);
	EXPECT_TRUE(Walk({0x0100}).empty()) << "only the end word";
	EXPECT_TRUE(Walk({0x0000, Hdr(1, 5), 1, 0, 1, 2}).empty()) << "an end entry of length 0";

	// An entry whose length byte is 0 ends the walk.
	const std::vector<uint16> lZero = {Hdr(1, 5), 1, 0, 1, 2, Hdr(3, 0), 3, 0, 1, 2, Hdr(1, 5), 1, 0, 1, 2};
	EXPECT_EQ(Walk(lZero), (std::vector<CEntry>{{1, 1}}));
	EXPECT_TRUE(Walk({Hdr(1, 0), 1, 0, 1, 2}).empty()) << "also as the first entry";
}

TEST(RCVertexBuffer, NestedStreamsAreWalkedInPlace)
{
	// Sub-stream 0: two triangle lists. The top stream nests it first, then has a strip.
	const std::vector<uint16> lSub = {Hdr(1, 5), 1, 0, 1, 2, Hdr(1, 8), 2, 3, 4, 5, 6, 7, 8};
	const CRC_PrimSubStream lTable[] = {{lSub.data(), uint32(lSub.size())}};
	const std::vector<uint16> lTop = {Hdr(7, 4), 0, 0, uint16(lSub.size()), Hdr(3, 5), 3, 0, 1, 2, 0x0100};
	EXPECT_EQ(Walk(lTop, lTable, 1), (std::vector<CEntry>{{1, 1}, {1, 2}, {3, 3}}));

	// Through a vertex buffer and its table.
	CRC_VertexBuffer VB;
	VB.m_piPrim = const_cast<uint16*>(lTop.data());
	VB.m_nPrim = uint16(lTop.size());
	VB.m_PrimType = CRC_PRIMTYPE_PRIMSTREAM;
	VB.m_pPrimSubStreams = lTable;
	VB.m_nPrimSubStreams = 1;
	CRCPrimStreamIterator It(VB);
	EXPECT_EQ(Walk(It), (std::vector<CEntry>{{1, 1}, {1, 2}, {3, 3}}));

	// A nesting entry may walk fewer words than the sub-stream has; an end word or an
	// empty sub-stream ends only that level.
	const std::vector<uint16> lShort = {Hdr(7, 4), 0, 0, 5, Hdr(7, 4), 1, 0, 0, Hdr(7, 4), 2, 0, 2, Hdr(4, 5), 3, 0, 1, 2};
	const std::vector<uint16> lEndFirst = {0x0100, Hdr(1, 5), 1, 0, 1, 2};
	const CRC_PrimSubStream lTable3[] = {
		{lSub.data(), uint32(lSub.size())}, {nullptr, 0}, {lEndFirst.data(), uint32(lEndFirst.size())}};
	EXPECT_EQ(Walk(lShort, lTable3, 3), (std::vector<CEntry>{{1, 1}, {4, 3}}));

	// Two nested levels below the top are allowed; a third is refused.
	const std::vector<uint16> lLevel2 = {Hdr(1, 5), 1, 7, 8, 9};
	const std::vector<uint16> lLevel1 = {Hdr(7, 4), 1, 0, uint16(lLevel2.size()), Hdr(1, 5), 1, 4, 5, 6};
	const std::vector<uint16> lTop2 = {Hdr(7, 4), 0, 0, uint16(lLevel1.size()), Hdr(1, 5), 1, 0, 1, 2};
	const CRC_PrimSubStream lDeep[] = {
		{lLevel1.data(), uint32(lLevel1.size())}, {lLevel2.data(), uint32(lLevel2.size())}};
	EXPECT_EQ(Walk(lTop2, lDeep, 2), (std::vector<CEntry>{{1, 1}, {1, 1}, {1, 1}}));

	const std::vector<uint16> lLevel2Nests = {Hdr(7, 4), 0, 0, 1, 0};
	const CRC_PrimSubStream lTooDeep[] = {
		{lLevel1.data(), uint32(lLevel1.size())}, {lLevel2Nests.data(), uint32(lLevel2Nests.size())}};
	EXPECT_EQ(MessageOf([&] { Walk(lTop2, lTooDeep, 2); }), "Nesting too deep.");
}

// Every entry is checked before use; a stream that fails is refused as a whole.
TEST(RCVertexBuffer, MalformedEntriesAreRefused)
{
	const std::vector<uint16> lSub = {Hdr(1, 5), 1, 0, 1, 2};
	const CRC_PrimSubStream lTable[] = {{lSub.data(), uint32(lSub.size())}};
	struct
	{
		const char* m_pWhat;
		std::vector<uint16> m_lStream;
	} Cases[] = {
		{"count needs more indices than the length holds", {Hdr(1, 5), 2, 0, 1, 2}},
		{"quads need four indices each", {Hdr(2, 5), 1, 0, 1, 2}},
		{"strip count beyond the entry", {Hdr(3, 4), 3, 0, 1}},
		{"length beyond the stream", {Hdr(1, 9), 1, 0, 1, 2}},
		{"no room for the count", {Hdr(1, 1)}},
		{"a bad second entry", {Hdr(1, 5), 1, 0, 1, 2, Hdr(4, 3), 5, 0}},
		{"type 8", {Hdr(8, 2), 0}},
		{"type 15", {Hdr(15, 2), 0}},
		{"nesting entry too short", {Hdr(7, 3), 0, 0}},
		{"nesting entry beyond the stream", {Hdr(7, 4), 0, 0}},
		{"sub-stream index beyond the table", {Hdr(7, 4), 1, 0, 5}},
		{"sub-stream index in the high word", {Hdr(7, 4), 0, 1, 5}},
		{"more words than the sub-stream has", {Hdr(7, 4), 0, 0, 6}},
	};
	for (auto& c : Cases)
		EXPECT_EQ(MessageOf([&] { Walk(c.m_lStream, lTable, 1); }), "Invalid primitive stream.") << c.m_pWhat;

	// Without a table (a stream read from a file) every nesting entry is refused.
	const std::vector<uint16> lNests = {Hdr(1, 5), 1, 0, 1, 2, Hdr(7, 4), 0, 0, 5};
	EXPECT_EQ(MessageOf([&] { Walk(lNests); }), "Invalid primitive stream.");
	EXPECT_EQ(MessageOf([&] { CRCPrimStreamIterator::CheckStoredStream(lNests.data(), int(lNests.size())); }),
		"Invalid primitive stream.");
	EXPECT_EQ(MessageOf([&] { CRCPrimStreamIterator::CheckStoredStream(g_lPlain.data(), int(g_lPlain.size())); }),
		"");
}

// Each truncation of a valid stream ends cleanly or with a clear exception, and never
// reads outside the words it was given (each copy is allocated to its exact size).
TEST(RCVertexBuffer, EveryTruncationOfAValidStream)
{
	const std::vector<CEntry> Full = Walk(g_lPlain);
	// Word counts at which an entry ends: there the walk is a clean prefix.
	const size_t lEnds[] = {0, 5, 11, 17, 22, 23};
	for (size_t n = 0; n <= g_lPlain.size(); n++)
	{
		std::vector<uint16> lCut(g_lPlain.begin(), g_lPlain.begin() + n);
		lCut.shrink_to_fit();
		std::vector<CEntry> Got;
		const std::string Msg = MessageOf([&] {
			CRCPrimStreamIterator It(lCut.data(), int(lCut.size()));
			if (It.IsValid())
				do
				{
					const uint16* p = It.GetCurrentPointer();
					ASSERT_GE(p, lCut.data());
					ASSERT_LT(p, lCut.data() + lCut.size());
					Got.push_back({It.GetCurrentType(), *p});
				} while (It.Next());
		});
		EXPECT_TRUE(Msg.empty() || Msg == "Invalid primitive stream.") << n << ": " << Msg;
		ASSERT_LE(Got.size(), Full.size()) << n;
		for (size_t i = 0; i < Got.size(); i++)
			EXPECT_EQ(Got[i], Full[i]) << "truncation " << n << " entry " << i;
		if (std::find(std::begin(lEnds), std::end(lEnds), n) != std::end(lEnds))
			EXPECT_TRUE(Msg.empty()) << "a cut between entries is a shorter stream, " << n;
		else
			EXPECT_EQ(Msg, "Invalid primitive stream.") << "a cut entry is refused, " << n;
	}
}
