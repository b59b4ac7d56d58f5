// Hash tables: index hashes (THash, name hashes, CHash2D) and intrusive hashes.
#include "MDA_Hash.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
using NTestSupport::MessageOf;

std::string g_HashTrace;
void HashTraceSink(const char* _pText)
{
	g_HashTrace += _pText;
}

class CHashTraceCapture
{
	PFN_MRTC_TraceSink m_pfnOld;

public:
	CHashTraceCapture()
	{
		g_HashTrace.clear();
		m_pfnOld = MRTC_SetTraceSink(HashTraceSink);
	}
	~CHashTraceCapture() { MRTC_SetTraceSink(m_pfnOld); }
	int Count(const char* _pText) const
	{
		int n = 0;
		for (size_t i = g_HashTrace.find(_pText); i != std::string::npos; i = g_HashTrace.find(_pText, i + 1))
			n++;
		return n;
	}
};

// The IDs of a chain from its head.
template <class THashType>
std::vector<int> ChainOf(const THashType& _Hash, int _Head)
{
	std::vector<int> IDs;
	for (int ID = _Head; ID != -1; ID = _Hash.GetIDInfo(ID).m_iNext)
		IDs.push_back(ID);
	return IDs;
}

typedef THash<int16, CHash2DNull> CPlainHash;

CVec3Dfp32 V(fp32 _x, fp32 _y)
{
	return CVec3Dfp32(_x, _y, 0.0f);
}

} // namespace

// ---------------------------------------------------------------------------------
// THash
// ---------------------------------------------------------------------------------

TEST(Hash, ChainsStayLinkedWhenAnyPositionIsRemoved)
{
	// Remove the head, a middle and the tail ID of one chain, and one of the large list.
	for (int iRemove : {4, 3, 1})
	{
		TPtr<CPlainHash> spHash = new CPlainHash;
		spHash->Create(8, 2, true);
		for (int ID = 1; ID <= 4; ID++)
			spHash->Insert(ID, 1); // chain 4 3 2 1
		spHash->InsertLarge(5);
		spHash->InsertLarge(6);
		EXPECT_EQ(ChainOf(*spHash, spHash->GetBucketHead(1)), (std::vector<int>{4, 3, 2, 1}));

		spHash->Remove(iRemove);
		std::vector<int> Expected = {4, 3, 2, 1};
		Expected.erase(std::find(Expected.begin(), Expected.end(), iRemove));
		EXPECT_EQ(ChainOf(*spHash, spHash->GetBucketHead(1)), Expected);
		EXPECT_EQ(spHash->GetIDInfo(iRemove).m_Flags, 0);
		// Walking backwards gives the same chain.
		std::vector<int> Back;
		for (int ID = Expected.back(); ID != -1; ID = spHash->GetIDInfo(ID).m_iPrev)
			Back.push_back(ID);
		std::reverse(Back.begin(), Back.end());
		EXPECT_EQ(Back, Expected);

		spHash->Remove(6);
		EXPECT_EQ(ChainOf(*spHash, spHash->GetLargeHead()), (std::vector<int>{5}));
		// Linking a linked ID again moves it rather than corrupting two chains.
		spHash->Insert(5, 0);
		EXPECT_EQ(spHash->GetLargeHead(), -1);
		EXPECT_EQ(ChainOf(*spHash, spHash->GetBucketHead(0)), (std::vector<int>{5}));
	}
}

TEST(Hash, RemoveErrors)
{
	TPtr<CStringHash> spHash = new CStringHash;
	EXPECT_EQ(MessageOf([&] { spHash->Remove(0); }), "Not initialized.");
	EXPECT_EQ(MessageOf([&] { spHash->GetIndex("a"); }), "Not initialized.");

	spHash->Create(10, true, 4);
	// A never-inserted ID is simply left free.
	EXPECT_EQ(MessageOf([&] { spHash->Remove(3); }), "");
	EXPECT_EQ(spHash->GetIDInfo(3).m_Flags, 0);
	EXPECT_EQ(MessageOf([&] { spHash->Remove(10); }), "ID out of range. (10/10)");
	EXPECT_EQ(MessageOf([&] { spHash->Remove(-1); }), "ID out of range. (-1/10)");
	EXPECT_EQ(MessageOf([&] { spHash->Insert(10, "x"); }), "ID out of range. (10/10)");
	// Element access past the range fails with the vector's range error.
	EXPECT_NE(MessageOf([&] { spHash->GetName(10); }), "");

	try
	{
		spHash->Remove(11);
		ADD_FAILURE();
	}
	catch (CCException& e)
	{
		EXPECT_NE(strstr(e.GetFunction(), "Remove"), nullptr) << e.GetFunction();
	}
}

TEST(Hash, CreateRefusesSizesTheIndexCannotHold)
{
	TPtr<CStringHash> spHash = new CStringHash;
	EXPECT_NE(MessageOf([&] { spHash->Create(40000, true, 4); }), "");
	EXPECT_NE(MessageOf([&] { spHash->Create(-1, true, 4); }), "");
	EXPECT_NE(MessageOf([&] { spHash->Create(10, true, 16); }), "");
	EXPECT_NE(MessageOf([&] { spHash->Create(10, true, -1); }), "");
	EXPECT_FALSE(spHash->IsCreated());
	TPtr<CStringHashConst> spConst = new CStringHashConst;
	EXPECT_NE(MessageOf([&] { spConst->Create(10, true, 16); }), "");
	EXPECT_NE(MessageOf([&] { spConst->Create(10, true, -1); }), "");
	EXPECT_FALSE(spConst->IsCreated());
	spHash->Create(32768, true, 15);
	spHash->Insert(32767, "last");
	EXPECT_EQ(spHash->GetIndex("last"), 32767);

	TPtr<CHash2D> sp2D = new CHash2D;
	EXPECT_NE(MessageOf([&] { sp2D->Create(12, 6, 10, false); }), ""); // not a power of two
	EXPECT_NE(MessageOf([&] { sp2D->Create(0, 6, 10, false); }), "");
	EXPECT_NE(MessageOf([&] { sp2D->Create(1 << 16, 6, 10, false); }), ""); // too many cells
	EXPECT_NE(MessageOf([&] { sp2D->Create(16, 28, 10, false); }), "");     // world too large
	EXPECT_NE(MessageOf([&] { sp2D->Create(1, 31, 10, false); }), "");      // a cell too large
	EXPECT_FALSE(sp2D->IsCreated());
}

// ---------------------------------------------------------------------------------
// Name hashes
// ---------------------------------------------------------------------------------

TEST(Hash, StringHashBucketIsTheSignedCharacterSum)
{
	TPtr<CStringHash> spHash = new CStringHash;
	spHash->Create(4, true, 8);
	TPtr<CStringHashConst> spConst = new CStringHashConst;
	spConst->Create(4, true, 8);
	struct SCase
	{
		const char* m_pName;
		int m_Bucket;
	};
	const SCase Cases[] = {
		{"", 0},
		{"AB", 131},          // 65 + 66
		{"\xFF", 255},        // -1
		{"\x80\x80", 0},      // -256
		{"a\xE9", 97 - 23},   // 0xE9 is -23
	};
	for (const SCase& Case : Cases)
	{
		EXPECT_EQ(spHash->GetBucket(Case.m_pName), Case.m_Bucket) << Case.m_pName;
		EXPECT_EQ(spHash->GetBucket(CStr(Case.m_pName)), Case.m_Bucket) << Case.m_pName;
		EXPECT_EQ(spConst->GetBucket(Case.m_pName), Case.m_Bucket) << Case.m_pName;
	}
	// 16-bit text is taken character by character as signed bytes.
	const wchar Wide[] = {u'A', u'B', 0x1FF, 0};
	EXPECT_EQ(spHash->GetBucket(CStr(Wide)), (131 - 1) & 255);
}

TEST(Hash, StringHashCaseRules)
{
	struct SCase
	{
		bool m_bCaseSensitive;
		const char* m_pStored;
		const char* m_pQuery;
		bool m_bFound;
	};
	const SCase Cases[] = {
		{false, "HELLO", "hello", true},
		{false, "hello", "HeLLo", true},
		{true, "HELLO", "hello", false},
		{true, "HELLO", "HELLO", true},
		{false, "\xC9T\xC9", "\xE9t\xE9", true}, // Latin-1 letters fold like the comparison
		{true, "\xC9T\xC9", "\xE9t\xE9", false},
	};
	for (const SCase& Case : Cases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_pStored << " / " << Case.m_pQuery << " case "
										<< Case.m_bCaseSensitive);
		TPtr<CStringHash> spHash = new CStringHash;
		spHash->Create(16, Case.m_bCaseSensitive, 8); // 8 bits: the case of a letter changes its bucket
		spHash->Insert(5, Case.m_pStored);
		EXPECT_EQ(spHash->GetIndex(Case.m_pQuery), Case.m_bFound ? 5 : -1);
		EXPECT_EQ(spHash->GetIndex(CStr(Case.m_pQuery)), Case.m_bFound ? 5 : -1);

		TPtr<CStringHashConst> spConst = new CStringHashConst;
		spConst->Create(16, Case.m_bCaseSensitive, 8);
		spConst->Insert(5, Case.m_pStored);
		EXPECT_EQ(spConst->GetIndex(Case.m_pQuery), Case.m_bFound ? 5 : -1);
	}
}

TEST(Hash, StringHashSharedBucketAndRenaming)
{
	TPtr<CStringHash> spHash = new CStringHash;
	spHash->Create(16, true, 4);
	EXPECT_EQ(spHash->GetNumBuckets(), 16);

	// The same characters in another order share a bucket; both are found.
	spHash->Insert(1, "stop");
	spHash->Insert(2, "pots");
	spHash->Insert(4, "tops");
	EXPECT_EQ(spHash->GetHashIndex(1), spHash->GetHashIndex(2));
	EXPECT_EQ(spHash->GetIndex("stop"), 1);
	EXPECT_EQ(spHash->GetIndex("pots"), 2);
	EXPECT_EQ(spHash->GetIndex("tops"), 4);
	EXPECT_EQ(spHash->GetIndex("spot"), -1);
	// One-character names of one bucket ('q' is 'a' + 16) are told apart too.
	spHash->Insert(5, "a");
	EXPECT_EQ(spHash->GetIndex("q"), -1);
	EXPECT_EQ(spHash->GetIndex("a"), 5);

	// Inserting an ID again moves it to its new name.
	spHash->Insert(3, "first");
	spHash->Insert(3, "second");
	EXPECT_EQ(spHash->GetIndex("first"), -1);
	EXPECT_EQ(spHash->GetIndex("second"), 3);
	EXPECT_STREQ(spHash->GetName(3).Str(), "second");

	// Removing one of a shared bucket leaves the others.
	spHash->Remove(2);
	EXPECT_EQ(spHash->GetIndex("pots"), -1);
	EXPECT_EQ(spHash->GetIndex("stop"), 1);
	EXPECT_EQ(spHash->GetIndex("tops"), 4);

	// Create again forgets every link.
	spHash->Create(16, true, 4);
	EXPECT_EQ(spHash->GetIndex("stop"), -1);
	EXPECT_EQ(spHash->GetIndex("second"), -1);
}

TEST(Hash, StringHashConstKeepsThePointer)
{
	static const char s_Name[] = "Constant";
	TPtr<CStringHashConst> spHash = new CStringHashConst;
	spHash->Create(8, false, 4);
	spHash->Insert(7, s_Name);
	spHash->Insert(6, nullptr);
	EXPECT_EQ(spHash->GetName(7), s_Name);
	EXPECT_EQ(spHash->GetIndex("CONSTANT"), 7);
	EXPECT_EQ(spHash->GetIndex(""), 6);
	EXPECT_EQ(spHash->GetIndex(nullptr), 6);
	spHash->Insert(7, "Other");
	EXPECT_EQ(spHash->GetIndex("constant"), -1);
}

// Lookups need a created hash; the empty name is a name like any other.
TEST(Hash, StringHashesBeforeCreateAndTheEmptyName)
{
	TPtr<CStringHash> spHash = new CStringHash;
	EXPECT_EQ(MessageOf([&] { spHash->GetIndex("a"); }), "Not initialized.");
	EXPECT_EQ(MessageOf([&] { spHash->GetIndex(CStr("a")); }), "Not initialized.");
	TPtr<CStringHashConst> spConst = new CStringHashConst;
	EXPECT_EQ(MessageOf([&] { spConst->GetIndex("a"); }), "Not initialized.");

	for (bool bCase : {false, true})
	{
		spHash->Create(8, bCase, 0);
		spHash->Insert(1, "x");
		spHash->Insert(2, "");
		EXPECT_EQ(spHash->GetIndex(""), 2) << bCase;
		EXPECT_EQ(spHash->GetIndex(CStr()), 2) << bCase;
		EXPECT_EQ(spHash->GetIndex((const char*)nullptr), 2) << bCase;
		EXPECT_EQ(spHash->GetIndex("x"), 1) << bCase;
	}
}

// ---------------------------------------------------------------------------------
// CHash2D
// ---------------------------------------------------------------------------------

TEST(Hash, Hash2DCellOfTheCentreWraps)
{
	TPtr<CHash2D> spHash = new CHash2D;
	spHash->Create(16, 6, 10, false);
	EXPECT_EQ(spHash->GetNumBuckets(), 256);

	struct SCase
	{
		fp32 m_MinX, m_MinY, m_MaxX, m_MaxY;
		int m_Cell;
	};
	const SCase Cases[] = {
		{0, 0, 10, 10, 0},              // cell (0, 0)
		{1025, 0, 1035, 10, 0},         // centre x = 1030 wraps to column 0
		{64, 128, 127, 191, 2 * 16 + 1}, // centre (95.5, 159.5): cell (1, 2)
		{-40, -40, -20, -20, 15 * 16 + 15}, // negative centre (-30, -30) wraps to the last cell
		{1000, 2000, 1010, 2010, ((2005 & 1023) >> 6) * 16 + ((1005 & 1023) >> 6)},
	};
	for (int i = 0; i < int(std::size(Cases)); i++)
	{
		const SCase& c = Cases[i];
		spHash->Insert(i, V(c.m_MinX, c.m_MinY), V(c.m_MaxX, c.m_MaxY));
		EXPECT_EQ(spHash->GetHashIndex(i), c.m_Cell) << "case " << i;
	}
}

// Cells of one unit (cell bits 0): every unit of the 4 x 4 world is its own cell, and
// a cell-sized element is already large. Then the largest cells.
TEST(Hash, Hash2DUnitCells)
{
	TPtr<CHash2D> spHash = new CHash2D;
	spHash->Create(4, 0, 4, false);
	spHash->Insert(0, V(1, 2), V(1, 2));
	spHash->Insert(1, V(2.5f, 3.5f), V(2.5f, 3.5f)); // truncated to (2, 3)
	spHash->Insert(2, V(5, -1), V(5, -1));           // wraps to (1, 3)
	EXPECT_EQ(spHash->GetHashIndex(0), 2 * 4 + 1);
	EXPECT_EQ(spHash->GetHashIndex(1), 3 * 4 + 2);
	EXPECT_EQ(spHash->GetHashIndex(2), 3 * 4 + 1);

	TPtr<CHash2D> spLarge = new CHash2D;
	spLarge->Create(4, 0, 4, true);
	spLarge->Insert(0, V(0, 0), V(0, 0));  // size 1: as wide as a cell
	spLarge->Insert(1, V(3, 3), V(1, 1));  // reversed box: size 0, centre (2, 2)
	EXPECT_EQ(ChainOf(*spLarge, spLarge->GetLargeHead()), (std::vector<int>{0}));
	EXPECT_EQ(spLarge->GetHashIndex(1), 2 * 4 + 2);

	// A query from 0.5 to 11.4 over 16 unit columns: not wider than the grid less two
	// cells and 3 units, so columns (trunc(-0.5) >> 0) - 1 = -1 (15) to 12 + 1 = 13.
	TPtr<CHash2D> spRow = new CHash2D;
	spRow->Create(16, 0, 16, false);
	for (int Col = 0; Col < 16; Col++)
		spRow->Insert(Col, V(Col + 0.5f, 0.5f), V(Col + 0.5f, 0.5f));
	int32 IDs[16];
	const int n = spRow->EnumerateBox(V(0.5f, 0), V(11.4f, 0), IDs, 16);
	EXPECT_EQ(std::vector<int>(IDs, IDs + n), (std::vector<int>{15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
	// From 0.4 to 11.9 it is wider than 16 - 2 - 3: every column, from column 0.
	const int nWide = spRow->EnumerateBox(V(0.4f, 0), V(11.9f, 0), IDs, 16);
	EXPECT_EQ(std::vector<int>(IDs, IDs + nWide), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

	// One cell per side: everything shares it.
	TPtr<CHash2D> spOne = new CHash2D;
	spOne->Create(1, 6, 2, false);
	spOne->Insert(0, V(-100, 5), V(-90, 6));
	spOne->Insert(1, V(1000, 1000), V(1001, 1001));
	EXPECT_EQ(spOne->GetHashIndex(0), 0);
	EXPECT_EQ(spOne->GetHashIndex(1), 0);

	// The largest cells: 2^30 units, two per side.
	TPtr<CHash2D> spHuge = new CHash2D;
	spHuge->Create(2, 30, 1, false);
	spHuge->Insert(0, V(1610612736.0f, 0), V(1610612736.0f, 0)); // 1.5 * 2^30
	EXPECT_EQ(spHuge->GetHashIndex(0), 1);
}

TEST(Hash, Hash2DQueryReturnsTheGrownCellRange)
{
	// One element at the centre of each column of row 0, ID = column.
	TPtr<CHash2D> spHash = new CHash2D;
	spHash->Create(16, 6, 16, false);
	for (int Col = 0; Col < 16; Col++)
		spHash->Insert(Col, V(Col * 64.0f + 30, 30), V(Col * 64.0f + 34, 34));

	std::vector<int> All(16);
	for (int i = 0; i < 16; i++)
		All[i] = i;
	struct SCase
	{
		fp32 m_MinX, m_MaxX;
		std::vector<int> m_Columns; // in visiting order
	};
	const SCase Cases[] = {
		// Columns ((300 - 64) >> 6) - 1 = 2 to ((300 + 64) >> 6) + 1 = 6.
		{300, 300, {2, 3, 4, 5, 6}},
		// From ((100 - 64) >> 6) - 1 = -1, wrapped to 15, to ((500 + 64) >> 6) + 1 = 9.
		{100, 500, {15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
		// Exactly 16 columns, from -2 (14) to 13, in wrapped order.
		{0, 720, {14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
		// Start and end column both wrap to 14: every column.
		{0, 800, All},
		// Wider than the grid less two cells and 3 units: every column.
		{0, 894, All},
		// 18 columns (-2 to 15) but not wide enough for the rule above: the ends wrap
		// past each other, and every column is visited, not just 14 and 15.
		{0, 892, All},
		{63, 832, All},
	};
	for (const SCase& c : Cases)
	{
		int32 IDs[64];
		int n = spHash->EnumerateBox(V(c.m_MinX, 0), V(c.m_MaxX, 10), IDs, 64);
		EXPECT_EQ(std::vector<int>(IDs, IDs + n), c.m_Columns) << "query " << c.m_MinX << " - " << c.m_MaxX;
	}

	// Rows: a query far from row 0 in y finds nothing.
	int32 IDs[16];
	EXPECT_EQ(spHash->EnumerateBox(V(0, 500), V(10, 510), IDs, 16), 0);
	// Rows 14, 15, 0, 1, 2 include row 0.
	EXPECT_EQ(spHash->EnumerateBox(V(300, 0), V(300, 0), IDs, 16), 5);
}

TEST(Hash, Hash2DLargeListAndEnumerationSpace)
{
	TPtr<CHash2D> spHash = new CHash2D;
	spHash->Create(16, 6, 8, true);
	spHash->Insert(0, V(0, 0), V(63, 10));  // 64 units wide: as wide as a cell
	spHash->Insert(1, V(0, 0), V(62, 62));  // 63 units: in a cell
	spHash->Insert(2, V(500, 500), V(505, 700)); // tall
	EXPECT_EQ(ChainOf(*spHash, spHash->GetLargeHead()), (std::vector<int>{2, 0}));
	EXPECT_EQ(spHash->GetHashIndex(1), 0);

	// Every query returns the large list first, wherever it is.
	int32 IDs[8];
	int n = spHash->EnumerateBox(V(300, 300), V(301, 301), IDs, 8);
	ASSERT_EQ(n, 2);
	EXPECT_EQ(IDs[0], 2);
	EXPECT_EQ(IDs[1], 0);
	n = spHash->EnumerateBox(V(0, 0), V(1, 1), IDs, 8);
	EXPECT_EQ(std::vector<int>(IDs, IDs + n), (std::vector<int>{2, 0, 1}));

	// Moving an ID out of the large list by inserting it again with a small box.
	spHash->Insert(2, V(500, 500), V(505, 505));
	EXPECT_EQ(ChainOf(*spHash, spHash->GetLargeHead()), (std::vector<int>{0}));

	EXPECT_EQ(MessageOf([&] { spHash->EnumerateBox(V(0, 0), V(1, 1), IDs, 0); }),
		"Out of enumeration-space. (1) (0/0)");
	EXPECT_EQ(MessageOf([&] { spHash->EnumerateBox(V(0, 0), V(1, 1), IDs, 1); }),
		"Out of enumeration-space. (2) (1/1)");
	EXPECT_EQ(MessageOf([&] { spHash->EnumerateBox(V(0, 0), V(1, 1), nullptr, 5); }),
		"Out of enumeration-space. (1) (0/0)");
}

TEST(Hash, Hash2DStatisticsAndEnumerationUpToTheRoom)
{
	TPtr<CHash2D> spHash = new CHash2D;
	spHash->Create(16, 6, 8, true);
	EXPECT_EQ(std::string(spHash->GetString().Str()), "nHashed 0, nLarge 0, MaxIDs 8");
	spHash->Insert(0, V(0, 0), V(63, 10)); // large
	spHash->Insert(1, V(0, 0), V(10, 10));
	spHash->Insert(2, V(5, 5), V(10, 10));
	EXPECT_EQ(spHash->GetNumHashed(), 2);
	EXPECT_EQ(spHash->GetNumLarge(), 1);
	EXPECT_EQ(std::string(spHash->GetString().Str()), "nHashed 2, nLarge 1, MaxIDs 8");
	spHash->Remove(1);
	EXPECT_EQ(std::string(spHash->GetString().Str()), "nHashed 1, nLarge 1, MaxIDs 8");

	// Stops at the room instead of throwing; the full room gives what EnumerateBox does.
	int32 IDs[8];
	spHash->Insert(1, V(0, 0), V(10, 10));
	EXPECT_EQ(spHash->EnumerateBoxUpTo(V(0, 0), V(1, 1), IDs, 0), 0);
	EXPECT_EQ(spHash->EnumerateBoxUpTo(V(0, 0), V(1, 1), nullptr, 4), 0);
	ASSERT_EQ(spHash->EnumerateBoxUpTo(V(0, 0), V(1, 1), IDs, 2), 2);
	EXPECT_EQ(IDs[0], 0);
	const int n = spHash->EnumerateBoxUpTo(V(0, 0), V(1, 1), IDs, 8);
	int32 All[8];
	ASSERT_EQ(spHash->EnumerateBox(V(0, 0), V(1, 1), All, 8), n);
	EXPECT_EQ(std::vector<int32>(IDs, IDs + n), std::vector<int32>(All, All + n));
	EXPECT_EQ(MessageOf([&] { TPtr<CHash2D>(new CHash2D)->EnumerateBoxUpTo(V(0, 0), V(1, 1), IDs, 8); }),
		"Not initialized.");
}

TEST(Hash, Hash2DErrorsAndOddCoordinates)
{
	TPtr<CHash2D> spHash = new CHash2D;
	int32 IDs[4];
	EXPECT_EQ(MessageOf([&] { spHash->Insert(0, V(0, 0), V(1, 1)); }), "Not initialized.");
	EXPECT_EQ(MessageOf([&] { spHash->EnumerateBox(V(0, 0), V(1, 1), IDs, 4); }), "Not initialized.");
	spHash->Create(4, 4, 4, true);
	EXPECT_EQ(MessageOf([&] { spHash->Insert(4, V(0, 0), V(1, 1)); }), "ID out of range. (4/4)");

	// NaN and huge coordinates land somewhere; a query covering everything finds them.
	const fp32 NaN = std::nanf("");
	spHash->Insert(0, V(NaN, NaN), V(NaN, NaN));
	spHash->Insert(1, V(-3e38f, 3e38f), V(3e38f, 3e38f));
	spHash->Insert(2, V(1e30f, -1e30f), V(1e30f, -1e30f));
	int n = spHash->EnumerateBox(V(-1e9f, -1e9f), V(1e9f, 1e9f), IDs, 4);
	EXPECT_EQ(std::set<int>(IDs, IDs + n), (std::set<int>{0, 1, 2}));
	// NaN and reversed queries stay within the grid.
	n = spHash->EnumerateBox(V(NaN, NaN), V(NaN, NaN), IDs, 4);
	EXPECT_LE(n, 3);
	n = spHash->EnumerateBox(V(50, 50), V(-50, -50), IDs, 4);
	EXPECT_LE(n, 3);
}

// ---------------------------------------------------------------------------------
// Intrusive hashes
// ---------------------------------------------------------------------------------

namespace
{

class CHashed : public CDA_Hashable
{
public:
	int32 m_ID;
	int32 m_ID2;
	explicit CHashed(int32 _ID = 0, int32 _ID2 = 0) : m_ID(_ID), m_ID2(_ID2) {}
};

// Byte offsets of the keys from the CDA_Hashable part.
int OffsetOfID()
{
	CHashed Sample;
	return int((uint8*)&Sample.m_ID - (uint8*)static_cast<CDA_Hashable*>(&Sample));
}

int OffsetOfID2()
{
	CHashed Sample;
	return int((uint8*)&Sample.m_ID2 - (uint8*)static_cast<CDA_Hashable*>(&Sample));
}

// A CDA_Hash with its own IsSame and GetHash on 32-bit keys.
class CIntHash : public CDA_Hash
{
public:
	CIntHash(int _Bits, int _KeyOffset, int _Mode) : CDA_Hash(_Bits, _KeyOffset, _Mode) {}
	bool IsSame(const void* _pObjKey, const void* _pKey) override
	{
		return memcmp(_pObjKey, _pKey, 4) == 0;
	}
	uint32 GetHash(const void* _pKey) override
	{
		uint32 v;
		memcpy(&v, _pKey, 4);
		return v * 2654435761u;
	}
};

CHashed* GetByID(CDA_Hash& _Hash, int32 _ID)
{
	return static_cast<CHashed*>(_Hash.Get(&_ID));
}

} // namespace

TEST(Hash, IntrusiveResizeFollowsTheMode)
{
	struct SCase
	{
		int m_Mode;
		int m_nInsert;       // members inserted before the check
		uint32 m_BucketsAt;  // buckets after those insertions
		uint32 m_BucketsNext; // buckets after one more
		int m_Bits = 3;      // bucket bits of the new hash
	};
	const SCase Cases[] = {
		{1, 1, 4, 2},    // a new hash of 8 buckets shrinks to 4 at its first insertion
		{1, 16, 8, 16},  // 8 buckets holding 16 members grow at the next insertion
		{2, 8, 8, 16},   // mode 2: 8 buckets holding 8 members grow at the next insertion
		{0, 100, 8, 8},  // mode 0 never resizes
		{1, 1, 1, 1, 1}, // 2 buckets holding 1 member shrink to one bucket
		{1, 2, 1, 2, 1}, // 3 members in one bucket are more than twice the bucket count
		{1, 2, 2, 2, 2}, // 2 members in 2 buckets are not fewer than the buckets
		{2, 1, 4, 4},    // mode 2: 1 member is fewer than half of 8 buckets, 2 not of 4
	};
	for (const SCase& c : Cases)
	{
		SCOPED_TRACE(testing::Message() << "mode " << c.m_Mode << ", " << c.m_nInsert << " members, bits "
										<< c.m_Bits);
		std::vector<std::unique_ptr<CHashed>> Objs;
		CDA_IDHash Hash(c.m_Bits, OffsetOfID(), 4, c.m_Mode);
		EXPECT_EQ(Hash.GetNumBuckets(), 1u << c.m_Bits);
		for (int i = 0; i < c.m_nInsert; i++)
		{
			Objs.push_back(std::make_unique<CHashed>(i * 7));
			Objs.back()->Hash_Insert(Hash);
		}
		EXPECT_EQ(Hash.GetNumBuckets(), c.m_BucketsAt);
		Objs.push_back(std::make_unique<CHashed>(-1));
		Objs.back()->Hash_Insert(Hash);
		EXPECT_EQ(Hash.GetNumBuckets(), c.m_BucketsNext);
		EXPECT_EQ(Hash.GetNumMembers(), c.m_nInsert + 1);
		// Every member is still found after the resizes; removal never resizes.
		for (auto& pObj : Objs)
			EXPECT_EQ(GetByID(Hash, pObj->m_ID), pObj.get());
		uint32 nBuckets = Hash.GetNumBuckets();
		for (auto& pObj : Objs)
			pObj->Hash_Remove(Hash);
		EXPECT_EQ(Hash.GetNumBuckets(), nBuckets);
		EXPECT_EQ(Hash.GetNumMembers(), 0);
	}
}

TEST(Hash, IDHashKeyHashBySizeAndBits)
{
	const uint8 Bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
	const uint8 Ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	struct SCase
	{
		const uint8* m_pKey;
		int m_Size;
		int m_Bits;
		uint32 m_Hash;
	};
	const SCase Cases[] = {
		{Bytes, 1, 20, 0x01},
		{Bytes, 2, 8, 0x03},               // (1 + 2) AND 255
		{Bytes, 2, 9, 0x0201},             // the 16-bit value
		{Ones, 2, 8, 0xFE},                // 510 AND 255
		{Bytes, 4, 17, 0x04030201},        // the 32-bit value
		{Bytes, 4, 16, 0x0604},            // 0x0201 + 0x0403
		{Bytes, 4, 9, 0x0604},
		{Bytes, 4, 8, 10},                 // 1 + 2 + 3 + 4
		{Ones, 4, 16, 0xFFFE},
		{Bytes, 5, 17, 0x04030201 + 0x05}, // one byte remains
		{Bytes, 6, 17, 0x04030201 + 0x0605},
		{Bytes, 7, 17, 0x04030201 + 0x0605 + 0x07},
		{Bytes, 7, 9, 0x0201 + 0x0403 + 0x0605 + 0x07},
		{Bytes, 5, 16, 0x0201 + 0x0403 + 0x05},  // 16 bits still sums 16-bit words
		{Bytes, 6, 12, 0x0201 + 0x0403 + 0x0605}, // no odd byte
		{Bytes, 7, 8, 28},
		{Ones, 8, 17, 0xFFFFFFFE},         // the 32-bit sum wraps
		{Ones, 3, 12, 0x0000FFFF + 0xFF - 0x10000}, // 16-bit sum of 0xFFFF and 0xFF
	};
	for (const SCase& c : Cases)
		EXPECT_EQ(CDA_IDHash::HashKey(c.m_pKey, c.m_Size, c.m_Bits), c.m_Hash)
			<< "size " << c.m_Size << ", bits " << c.m_Bits;
}

TEST(Hash, IDHashWithOddKeySizeFindsItsObjects)
{
	// 6-byte keys compared byte for byte.
	struct SKeyed : public CDA_Hashable
	{
		uint8 m_Key[6];
	};
	SKeyed Sample;
	int Offset = int((uint8*)Sample.m_Key - (uint8*)static_cast<CDA_Hashable*>(&Sample));
	CDA_IDHash Hash(4, Offset, 6, 1);
	std::vector<std::unique_ptr<SKeyed>> Objs;
	for (int i = 0; i < 50; i++)
	{
		Objs.push_back(std::make_unique<SKeyed>());
		for (int b = 0; b < 6; b++)
			Objs.back()->m_Key[b] = uint8(i * 31 + b * (i & 3));
		Objs.back()->Hash_Insert(Hash);
	}
	for (auto& pObj : Objs)
		EXPECT_EQ(Hash.Get(pObj->m_Key), pObj.get());
	uint8 Absent[6] = {0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03};
	EXPECT_EQ(Hash.Get(Absent), nullptr);
	EXPECT_EQ(MessageOf([] { CDA_IDHash Bad(4, 0, 0, 1); }), "Invalid key size 0.");
}

TEST(Hash, DuplicateKeyIsReportedAndKept)
{
	CHashTraceCapture Capture;
	CDA_IDHash Hash(4, OffsetOfID(), 4, 1);
	CHashed a(42), b(42);
	a.Hash_Insert(Hash);
	EXPECT_EQ(Capture.Count("Object ID already in m_ppHash"), 0);
	b.Hash_Insert(Hash);
	EXPECT_EQ(Capture.Count("Object ID already in m_ppHash"), 1);
	EXPECT_EQ(Hash.GetNumMembers(), 2);
	CHashed* pFirst = GetByID(Hash, 42);
	ASSERT_TRUE(pFirst == &a || pFirst == &b);
	pFirst->Hash_Remove(Hash);
	CHashed* pSecond = GetByID(Hash, 42);
	EXPECT_NE(pSecond, nullptr);
	EXPECT_NE(pSecond, pFirst);

	// The same for the small hash.
	class CSmall : public CDA_HashSmall
	{
	public:
		bool IsSame(const void* _pA, const void* _pB) override { return memcmp(_pA, _pB, 4) == 0; }
		uint32 GetHash(const void* _pKey) override { return *(const uint32*)_pKey; }
	};
	CSmall Small;
	int32 Keys[2] = {9, 9};
	CDA_HashLink Links[2];
	Links[0].Hash_Insert(Small, &Keys[0]);
	Links[1].Hash_Insert(Small, &Keys[1]);
	EXPECT_EQ(Capture.Count("Object ID already in m_ppHash"), 2);
	EXPECT_EQ(Small.GetNumMembers(), 2);
}

TEST(Hash, ObjectInTwoHashesLeavesBothWhenDestroyed)
{
	int32 nLive = CDA_HashableMember::m_Pool.GetNumLive();
	CDA_IDHash ByID(4, OffsetOfID(), 4, 1);
	CIntHash ByID2(4, OffsetOfID2(), 1);
	std::vector<std::unique_ptr<CHashed>> Objs;
	for (int i = 0; i < 30; i++)
	{
		Objs.push_back(std::make_unique<CHashed>(i, 1000 + i));
		Objs.back()->Hash_Insert(ByID);
		Objs.back()->Hash_Insert(ByID2);
	}
	EXPECT_EQ(CDA_HashableMember::m_Pool.GetNumLive(), nLive + 60);
	EXPECT_NE(Objs[3]->Hash_GetMember(&ByID), nullptr);
	EXPECT_NE(Objs[3]->Hash_GetMember(&ByID2), nullptr);

	for (int i : {3, 0, 29, 15})
		Objs[i].reset();
	EXPECT_EQ(ByID.GetNumMembers(), 26);
	EXPECT_EQ(ByID2.GetNumMembers(), 26);
	for (int i = 0; i < 30; i++)
	{
		CHashed* pExpected = Objs[i].get();
		EXPECT_EQ(GetByID(ByID, i), pExpected) << i;
		EXPECT_EQ(GetByID(ByID2, 1000 + i), pExpected) << i;
	}
	EXPECT_EQ(CDA_HashableMember::m_Pool.GetNumLive(), nLive + 52);
	Objs.clear();
	EXPECT_EQ(CDA_HashableMember::m_Pool.GetNumLive(), nLive);
}

// An object in two hashes leaves either one first, by removal or by the hash's end,
// whichever of its records comes first in its own list.
TEST(Hash, ObjectLeavesOneOfTwoHashesAndKeepsTheOther)
{
	int32 nLive = CDA_HashableMember::m_Pool.GetNumLive();
	CHashed a(1, 1001), b(2, 1002);
	CIntHash Kept(2, OffsetOfID2(), 0);
	{
		CDA_IDHash First(2, OffsetOfID(), 4, 0);
		a.Hash_Insert(First);
		a.Hash_Insert(Kept); // a's list: Kept, First
		b.Hash_Insert(First);
		b.Hash_Insert(Kept);
		a.Hash_Remove(First); // the record behind another one
		EXPECT_EQ(GetByID(First, 1), nullptr);
		EXPECT_EQ(a.Hash_GetMember(&First), nullptr);
		EXPECT_EQ(GetByID(Kept, 1001), &a);
		a.Hash_Insert(First); // a's list: First, Kept
		EXPECT_EQ(GetByID(First, 1), &a);
		EXPECT_EQ(First.GetNumMembers(), 2);
	} // First ends with records in front of others
	for (CHashed* pObj : {&a, &b})
	{
		ASSERT_NE(pObj->m_pFirstMember, nullptr);
		EXPECT_EQ(pObj->m_pFirstMember->m_pHash, &Kept);
		EXPECT_EQ(pObj->m_pFirstMember->m_pPrevOfObj, nullptr);
		EXPECT_EQ(pObj->m_pFirstMember->m_pNextOfObj, nullptr);
		EXPECT_EQ(GetByID(Kept, pObj->m_ID2), pObj);
	}
	EXPECT_EQ(Kept.GetMember(&b.m_ID2), b.m_pFirstMember);
	EXPECT_EQ(CDA_HashableMember::m_Pool.GetNumLive(), nLive + 2);
}

// The ID hash compares 8-, 16- and 32-bit keys as values; a key that is not there is
// not found, whatever its bucket holds.
TEST(Hash, IDHashSmallKeysAndMisses)
{
	struct SKeyed : public CDA_Hashable
	{
		uint8 m_Key[4] = {};
	};
	SKeyed Sample;
	const int Offset = int((uint8*)Sample.m_Key - (uint8*)static_cast<CDA_Hashable*>(&Sample));
	for (int Size : {1, 2, 4})
	{
		SCOPED_TRACE(testing::Message() << "key size " << Size);
		CDA_IDHash Hash(0, Offset, Size, 0); // one bucket: every lookup walks every key
		std::vector<std::unique_ptr<SKeyed>> Objs;
		for (int i = 0; i < 20; i++)
		{
			Objs.push_back(std::make_unique<SKeyed>());
			for (int b = 0; b < 4; b++)
				Objs.back()->m_Key[b] = uint8(i * 37 + b * 11 + 1);
			Objs.back()->Hash_Insert(Hash);
		}
		for (auto& pObj : Objs)
		{
			EXPECT_EQ(Hash.Get(pObj->m_Key), pObj.get());
			EXPECT_EQ(Hash.GetMember(pObj->m_Key), pObj->Hash_GetMember(&Hash));
		}
		uint8 Absent[4] = {0, 0, 0, 0};
		EXPECT_EQ(Hash.Get(Absent), nullptr);
		EXPECT_EQ(Hash.GetMember(Absent), nullptr);
		// Its own IsSame answers false: the lookups compare the bytes themselves.
		EXPECT_FALSE(Hash.IsSame(Objs[0]->m_Key, Objs[0]->m_Key));
	}
	const uint8 A[8] = {1, 2, 3, 4, 5}, B[8] = {1, 2, 3, 5, 5};
	struct
	{
		int m_Size;
		bool m_bSame;
	} s_Same[] = {{1, true}, {2, true}, {3, true}, {4, false}, {8, false}};
	for (const auto& Case : s_Same)
		EXPECT_EQ(CDA_IDHash::SameKey(A, B, Case.m_Size), Case.m_bSame) << Case.m_Size;
}

// A null hash is refused with an assertion and changes nothing; removal from a hash the
// object is not in, or from none, does nothing.
TEST(Hash, IntrusiveInsertAndRemoveWithoutAHash)
{
	CHashTraceCapture Capture;
	CHashed a(7);
	a.Hash_Insert(nullptr);
	EXPECT_EQ(Capture.Count("The hash must not be null"), 1);
	EXPECT_EQ(a.m_pFirstMember, nullptr);
	CDA_IDHash Hash(2, OffsetOfID(), 4, 0);
	a.Hash_Remove(nullptr);
	a.Hash_Remove(&Hash);
	EXPECT_EQ(Hash.GetNumMembers(), 0);
	a.Hash_Insert(Hash);
	a.Hash_Remove(nullptr);
	EXPECT_EQ(GetByID(Hash, 7), &a);

	// A hash made without buckets finds nothing.
	class CUnbuilt : public CDA_Hash
	{
	public:
		bool IsSame(const void*, const void*) override { return true; }
		uint32 GetHash(const void*) override { return 0; }
	};
	CUnbuilt Unbuilt;
	EXPECT_EQ(Unbuilt.Get(&a.m_ID), nullptr);
	EXPECT_EQ(Unbuilt.GetMember(&a.m_ID), nullptr);

	// A link in no hash has none.
	CDA_HashLink Link;
	EXPECT_EQ(Link.GetHash(), nullptr);
}

TEST(Hash, HashDestroyedBeforeItsObjects)
{
	int32 nLive = CDA_HashableMember::m_Pool.GetNumLive();
	CHashed a(1), b(2);
	CDA_IDHash Other(2, OffsetOfID(), 4, 0);
	{
		CDA_IDHash Hash(2, OffsetOfID(), 4, 0);
		a.Hash_Insert(Hash);
		b.Hash_Insert(Hash);
		a.Hash_Insert(Other);
	}
	EXPECT_EQ(b.m_pFirstMember, nullptr);
	ASSERT_NE(a.m_pFirstMember, nullptr);
	EXPECT_EQ(a.m_pFirstMember->m_pHash, &Other);
	EXPECT_EQ(a.m_pFirstMember->m_pNextOfObj, nullptr);
	EXPECT_EQ(GetByID(Other, 1), &a);
	EXPECT_EQ(CDA_HashableMember::m_Pool.GetNumLive(), nLive + 1);
}

TEST(Hash, IntrusiveLookupsBeforeInit)
{
	CDA_IDHash IDHash;
	int32 Key = 5;
	EXPECT_EQ(MessageOf([&] { IDHash.Get(&Key); }), "Not initialized.");
	CHashed a(5);
	EXPECT_EQ(MessageOf([&] { a.Hash_Insert(IDHash); }), "Not initialized.");
	EXPECT_EQ(a.m_pFirstMember, nullptr);
	EXPECT_NE(MessageOf([&] { IDHash.InitHash(31, 0, 4); }), "");
	CIntHash Plain(2, OffsetOfID(), 1);
	EXPECT_NE(MessageOf([&] { Plain.InitHash(-1, OffsetOfID(), 1); }), "");
	EXPECT_EQ(Plain.GetNumBuckets(), 4u);

	class CSmall : public CDA_HashSmall
	{
	public:
		bool IsSame(const void* _pA, const void* _pB) override { return memcmp(_pA, _pB, 4) == 0; }
		uint32 GetHash(const void* _pKey) override { return *(const uint32*)_pKey; }
	};
	CSmall Small;
	EXPECT_EQ(Small.Get(&Key), nullptr);
	// The first insertion makes the buckets.
	CDA_HashLink Link;
	Link.Hash_Insert(Small, &Key);
	EXPECT_NE(Small.m_ppHash, nullptr);
	EXPECT_EQ(Small.Get(&Key), &Key);
	EXPECT_EQ(Link.GetHash(), &Small);
}

namespace
{

struct SSmallObj
{
	int32 m_Key;
	CDA_HashLink m_Link;
};

class CSmallIntHash : public TCDA_HashType<SSmallObj>
{
public:
	CSmallIntHash(int _Bits, int _Mode) : TCDA_HashType<SSmallObj>(_Bits, int(offsetof(SSmallObj, m_Key)), _Mode) {}
	bool IsSame(const void* _pObjKey, const void* _pKey) override { return memcmp(_pObjKey, _pKey, 4) == 0; }
	uint32 GetHash(const void* _pKey) override
	{
		uint32 v;
		memcpy(&v, _pKey, 4);
		return v;
	}
	SSmallObj* Find(int32 _Key) { return Get(&_Key); }
};

} // namespace

// The key lies at the hash's offset inside the object; the first insertion into a hash
// without buckets makes them with its bits + 1.
TEST(Hash, SmallHashKeyOffsetAndFirstBuckets)
{
	struct SOffsetObj
	{
		int32 m_Other;
		int32 m_Key;
		CDA_HashLink m_Link;
	};
	class COffsetHash : public CDA_HashSmall
	{
	public:
		bool IsSame(const void* _pObjKey, const void* _pKey) override { return memcmp(_pObjKey, _pKey, 4) == 0; }
		uint32 GetHash(const void* _pKey) override
		{
			uint32 v;
			memcpy(&v, _pKey, 4);
			return v;
		}
	};
	COffsetHash Hash;
	Hash.m_KeyOffset = int(offsetof(SOffsetObj, m_Key));
	Hash.m_ResizeMode = 0;
	EXPECT_NE(MessageOf([&] { Hash.InitHash(-1, Hash.m_KeyOffset, 0); }), "");
	SOffsetObj Objs[3] = {{100, 1, {}}, {101, 2, {}}, {102, 3, {}}};
	for (SOffsetObj& Obj : Objs)
		Obj.m_Link.Hash_Insert(&Hash, &Obj);
	EXPECT_EQ(Hash.GetNumBuckets(), 2u); // bits 0 + 1, kept by mode 0
	for (SOffsetObj& Obj : Objs)
		EXPECT_EQ(Hash.Get(&Obj.m_Key), &Obj) << Obj.m_Key;
	int32 Absent = 100;
	EXPECT_EQ(Hash.Get(&Absent), nullptr);
}

TEST(Hash, SmallHashLinksLeaveFromAnyPosition)
{
	// One bucket and no resizing: every link is in the same chain.
	for (int iLeave = 0; iLeave < 4; iLeave++)
	{
		CSmallIntHash Hash(0, 0);
		SSmallObj Objs[4];
		for (int i = 0; i < 4; i++)
		{
			Objs[i].m_Key = i * 10;
			Objs[i].m_Link.Hash_Insert(Hash, &Objs[i]);
		}
		EXPECT_EQ(Hash.GetNumMembers(), 4);
		Objs[iLeave].m_Link.RemoveFromHash();
		EXPECT_FALSE(Objs[iLeave].m_Link.IsInHash());
		EXPECT_EQ(Hash.GetNumMembers(), 3);
		for (int i = 0; i < 4; i++)
		{
			EXPECT_EQ(Hash.Find(i * 10), (i == iLeave) ? nullptr : &Objs[i]) << "leaving " << iLeave;
			if (i != iLeave)
			{
				EXPECT_EQ(Objs[i].m_Link.GetHash(), &Hash);
			}
		}
	}
}

TEST(Hash, SmallHashLinkMovesAndOutlivesItsHash)
{
	SSmallObj a{1, {}}, b{2, {}};
	CSmallIntHash First(2, 1);
	{
		CSmallIntHash Second(2, 1);
		a.m_Link.Hash_Insert(First, &a);
		b.m_Link.Hash_Insert(First, &b);
		EXPECT_EQ(First.GetNumMembers(), 2);

		// Inserting into another hash leaves the first.
		a.m_Link.Hash_Insert(Second, &a);
		EXPECT_EQ(First.GetNumMembers(), 1);
		EXPECT_EQ(Second.GetNumMembers(), 1);
		EXPECT_EQ(First.Find(1), nullptr);
		EXPECT_EQ(Second.Find(1), &a);
		EXPECT_EQ(a.m_Link.GetHash(), &Second);

		// A null hash only leaves.
		b.m_Link.Hash_Insert(nullptr, &b);
		EXPECT_FALSE(b.m_Link.IsInHash());
		EXPECT_EQ(First.GetNumMembers(), 0);
		b.m_Link.Hash_Insert(First, &b);
	}
	// The second hash died with a in it: a's link is unlinked and harmless.
	EXPECT_FALSE(a.m_Link.IsInHash());
	a.m_Link.RemoveFromHash();
	EXPECT_EQ(First.Find(2), &b);
}

// Random insertions, removals and lookups against std::unordered_map, in every
// resize mode, for both intrusive families.
TEST(Hash, IntrusiveHashesMatchAReferenceMap)
{
	for (int Mode : {0, 1, 2})
	{
		SCOPED_TRACE(testing::Message() << "mode " << Mode);
		const int nObjs = 400;
		std::vector<std::unique_ptr<CHashed>> Objs;
		std::vector<std::unique_ptr<SSmallObj>> Smalls;
		for (int i = 0; i < nObjs; i++)
		{
			Objs.push_back(std::make_unique<CHashed>(i * 37 - 5000));
			Smalls.push_back(std::make_unique<SSmallObj>());
			Smalls.back()->m_Key = i * 37 - 5000;
		}
		CDA_IDHash Hash(5, OffsetOfID(), 4, Mode);
		CSmallIntHash Small(5, Mode);
		std::unordered_map<int32, int> Model;
		std::mt19937 Rng(777 + Mode);
		for (int Step = 0; Step < 5000; Step++)
		{
			int i = int(Rng() % nObjs);
			int32 Key = Objs[i]->m_ID;
			bool bIn = Model.count(Key) != 0;
			if (Rng() % 3 != 0)
			{
				if (!bIn)
				{
					Objs[i]->Hash_Insert(Hash);
					Smalls[i]->m_Link.Hash_Insert(Small, Smalls[i].get());
					Model[Key] = i;
				}
			}
			else if (bIn)
			{
				Objs[i]->Hash_Remove(Hash);
				Smalls[i]->m_Link.RemoveFromHash();
				Model.erase(Key);
			}
			ASSERT_EQ(Hash.GetNumMembers(), int32(Model.size()));
			ASSERT_EQ(Small.GetNumMembers(), int32(Model.size()));

			int32 Query = int32(Rng() % (nObjs * 37)) - 5000;
			auto it = Model.find(Query);
			ASSERT_EQ(GetByID(Hash, Query), it == Model.end() ? nullptr : Objs[it->second].get());
			ASSERT_EQ(Small.Find(Query), it == Model.end() ? nullptr : Smalls[it->second].get());
		}
		for (auto& Pair : Model)
		{
			EXPECT_EQ(GetByID(Hash, Pair.first), Objs[Pair.second].get());
			EXPECT_EQ(Small.Find(Pair.first), Smalls[Pair.second].get());
		}
	}
}

TEST(Hash, TypedIDHash)
{
	TCDA_IDHashType<CHashed> Hash(3, OffsetOfID(), 4);
	CHashed a(11);
	a.Hash_Insert(Hash);
	int32 Key = 11;
	CHashed* p = Hash.Get(&Key);
	EXPECT_EQ(p, &a);
}
