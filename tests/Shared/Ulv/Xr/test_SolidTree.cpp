// The solid tree's housekeeping and the size-bucketed spatial index of solids.
#include "SolidCSGTestSupport.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace NSolidTest;

namespace
{
// Hands EnumerateBox a buffer of _Max ids and trims it to the returned count, so the size of the
// result is exactly the number of ids reported. A test of the cap passes a small _Max.
std::vector<int32> Enumerate(CSolid_SpaceEnum& _Enum, const CSolid& _Solid, int _Max = 64)
{
	std::vector<int32> l(size_t(_Max), -1);
	const int n = _Enum.EnumerateBox(_Solid, l.data(), _Max);
	l.resize(size_t(n));
	return l;
}

bool Has(const std::vector<int32>& _l, int32 _ID)
{
	return std::find(_l.begin(), _l.end(), _ID) != _l.end();
}
} // namespace

TEST(SolidTree, NodeCountsPurgesAndClears)
{
	TPtr<CSolidNode> spRoot = Node(Box(0, 0, 0, 8, 8, 8), {Node(nullptr), Node(Box(0, 0, 0, 4, 4, 4))});
	EXPECT_EQ(spRoot->GetNumSolids(), 2);
	EXPECT_EQ(spRoot->m_Operation, 0);
	EXPECT_EQ(TPtr<CSolidNode>(new CSolidNode)->GetNumSolids(), 0);

	// root -> A (no solid) -> B: root -> B, one "Purge." line.
	TPtr<CSolidNode> spB = Node(Box(0, 0, 0, 4, 4, 4));
	TPtr<CSolidNode> spTree = Node(nullptr, {Node(nullptr, {spB})});
	{
		NTestSupport::CLogCapture Log;
		spTree->Purge();
		// One node is dropped, so one line is expected. The block ends the capture here, which
		// keeps the larger purge below out of this log.
		EXPECT_EQ(Log.Lines(), std::vector<std::string>{"Purge."});
	}
	ASSERT_EQ(spTree->m_lspChildren.Len(), 1);
	EXPECT_EQ(spTree->m_lspChildren[0].Get(), spB.Get());

	// Children of removed nodes move to the end, after the kept ones; deeper empty
	// nodes go too.
	TPtr<CSolidNode> spC = Node(Box(0, 0, 0, 1, 1, 1)), spD = Node(Box(0, 0, 0, 2, 2, 2)), spE = Node(Box(0, 0, 0, 3, 3, 3));
	// As list steps: the root starts with {empty, E}. Dropping the empty node appends its children
	// and gives {E, C, empty}, and dropping that one appends D, giving {E, C, D}.
	TPtr<CSolidNode> spWide = Node(nullptr, {Node(nullptr, {spC, Node(nullptr, {spD})}), spE});
	spWide->Purge();
	ASSERT_EQ(spWide->m_lspChildren.Len(), 3);
	EXPECT_EQ(spWide->m_lspChildren[0].Get(), spE.Get());
	EXPECT_EQ(spWide->m_lspChildren[1].Get(), spC.Get());
	EXPECT_EQ(spWide->m_lspChildren[2].Get(), spD.Get());
	EXPECT_EQ(spWide->GetNumSolids(), 3);

	spRoot->m_spResult = Box(0, 0, 0, 1, 1, 1);
	spRoot->m_lspChildren[1]->m_spResult = Box(0, 0, 0, 1, 1, 1);
	// Results were planted on the root and on one child, so the two null checks show that the call
	// reaches below the node it is made on.
	spRoot->ClearResults();
	EXPECT_EQ(spRoot->m_spResult, nullptr);
	EXPECT_EQ(spRoot->m_lspChildren[1]->m_spResult, nullptr);
}

TEST(SolidTree, SolidChainCopiesTheSubtreeInOrder)
{
	TPtr<CSolid> spA = Box(0, 0, 0, 1, 1, 1), spB = Box(0, 0, 0, 2, 2, 2), spC = Box(0, 0, 0, 3, 3, 3);
	// B hangs under a node without a solid. The walk must pass through that node and still place B
	// before C, which comes from the next child of the root.
	TPtr<CSolidNode> spRoot = Node(spA, {Node(nullptr, {Node(spB)}, 2), Node(spC, {}, 1)});
	TPtr<CSolid> spChain = spRoot->GetSolidChain();
	std::vector<fp32> lSizes;
	for (CSolid* p = spChain; p; p = p->m_spNext)
	{
		// The chain must hold copies, so pointers cannot identify its members. The boxes start at
		// 0 and have sides 1, 2 and 3, which makes the upper x of the bound a usable label.
		EXPECT_TRUE(p != spA.Get() && p != spB.Get() && p != spC.Get());
		lSizes.push_back(p->m_BoundBox.m_Max.x);
	}
	EXPECT_EQ(lSizes, (std::vector<fp32>{1, 2, 3}));
	EXPECT_EQ(TPtr<CSolidNode>(new CSolidNode)->GetSolidChain(), nullptr);
}

TEST(SolidTree, SpaceEnumPicksTheGridByTheLargerFlatExtent)
{
	// The limits belong to the higher grid: 63.9 stays in grid 0 while 64 goes to grid 1, and
	// 127.5 stays in grid 1 while 128 goes to grid 2. Either x or y can decide, and a height of
	// 5000 does not count.
	TPtr<CSolid_SpaceEnum> spEnum = new CSolid_SpaceEnum;
	spEnum->Create(16);
	struct
	{
		TPtr<CSolid> m_spSolid;
		int m_Level;
	} lCases[] = {
		{Box(0, 0, 0, 63.9, 10, 10), 0},
		{Box(0, 0, 0, 64, 10, 10), 1},
		{Box(0, 0, 0, 10, 127.5, 10), 1},
		{Box(0, 0, 0, 128, 10, 10), 2},
		{Box(0, 0, 0, 300, 10, 10), 3},
		{Box(0, 0, 0, 10, 10, 5000), 0},
	};
	int ID = 0;
	for (auto& Case : lCases)
	{
		spEnum->Insert(ID, *Case.m_spSolid);
		EXPECT_EQ(spEnum->GetLevelOf(ID), Case.m_Level) << ID;
		ID++;
	}
	// A NaN in x must not hide the huge extent in y. The next check has the maximum below the
	// minimum, so its extents are -5, and it falls into grid 0.
	EXPECT_EQ(CSolid_SpaceEnum::GetLevel(CVec3Dfp32(0, 0, 0), CVec3Dfp32(std::nanf(""), 1e30f, 0)), 3);
	EXPECT_EQ(CSolid_SpaceEnum::GetLevel(CVec3Dfp32(5, 5, 0), CVec3Dfp32(0, 0, 0)), 0);

	// Stats: ids in cells and in the large list of each grid.
	spEnum->Insert(10, *Box(0, 0, 0, 4000, 10, 10)); // wider than a cell of grid 3
	// The cases left ids 0 and 5 in grid 0, 1 and 2 in grid 1, 3 in grid 2 and 4 in grid 3.
	// GetString covers the first three grids, so the large id 10 shows up in LogStats alone.
	EXPECT_EQ(spEnum->GetString(),
		"nHashed 2, nLarge 0, MaxIDs 16, nHashed 2, nLarge 0, MaxIDs 16, nHashed 1, nLarge 0, MaxIDs 16");
	NTestSupport::CLogCapture Log;
	spEnum->LogStats();
	EXPECT_EQ(Log.Lines(), (std::vector<std::string>{"Hash0: nHashed 2, nLarge 0, MaxIDs 16",
							   "Hash1: nHashed 2, nLarge 0, MaxIDs 16", "Hash2: nHashed 1, nLarge 0, MaxIDs 16",
							   "Hash3: nHashed 1, nLarge 1, MaxIDs 16"}));
	spEnum->Remove(10);
	spEnum->Remove(0);
	EXPECT_EQ(spEnum->GetLevelOf(0), -1);
	EXPECT_EQ(spEnum->GetLevelOf(10), -1);
}

TEST(SolidTree, SpaceEnumMovesIdsAndFillsFromTheLowerGrids)
{
	TPtr<CSolid_SpaceEnum> spEnum = new CSolid_SpaceEnum;
	spEnum->Create(8);
	TPtr<CSolid> spFirst = Box(0, 0, 0, 10, 10, 10), spSecond = Box(5000, 5000, 0, 5010, 5010, 10);
	spEnum->Insert(5, *spFirst);
	EXPECT_TRUE(Has(Enumerate(*spEnum, *spFirst), 5));
	// Inserting an id that is already present moves it. The old place must stop reporting it, or a
	// query there would return a solid that has left.
	spEnum->Insert(5, *spSecond);
	EXPECT_FALSE(Has(Enumerate(*spEnum, *spFirst), 5));
	EXPECT_TRUE(Has(Enumerate(*spEnum, *spSecond), 5));
	spEnum->Insert(5, *Box(0, 0, 0, 20, 20, 20)); // back where both overlap it
	EXPECT_TRUE(Has(Enumerate(*spEnum, *spFirst), 5));
	spEnum->Remove(5);
	EXPECT_FALSE(Has(Enumerate(*spEnum, *spFirst), 5));

	// Six overlapping solids, three small (grid 0) and three large (grid 3): room for
	// four gives the small ones and one large one.
	TPtr<CSolid_SpaceEnum> spSix = new CSolid_SpaceEnum;
	spSix->Create(6);
	for (int i = 0; i < 3; i++)
		spSix->Insert(i, *Box(i, 0, 0, 10 + i, 10, 10));
	for (int i = 3; i < 6; i++)
		spSix->Insert(i, *Box(0, 0, 0, 300 + i, 300, 10));
	std::vector<int32> l = Enumerate(*spSix, *Box(0, 0, 0, 10, 10, 10), 4);
	ASSERT_EQ(l.size(), 4u);
	EXPECT_EQ(std::count_if(l.begin(), l.end(), [](int32 _ID) { return _ID < 3; }), 3);
	// With the default room of 64 all six are reported, so the earlier four came from the cap and
	// not from the overlap test.
	EXPECT_EQ(Enumerate(*spSix, *Box(0, 0, 0, 10, 10, 10)).size(), 6u);
	// A null output buffer yields 0 even though the count claims room for four.
	EXPECT_EQ(spSix->EnumerateBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), nullptr, 4), 0);
	// Create(6) admits ids 0 to 5, so 6 is the first one out of range and Insert must raise.
	EXPECT_NE(NTestSupport::MessageOf([&] { spSix->Insert(6, *spFirst); }), "");
}

TEST(SolidTree, MergeChainJoinsNeighboursAndReversesTheOrder)
{
	EXPECT_EQ(CSolid::CSG_MergeChain(nullptr, false, false, nullptr), nullptr);
	TPtr<CSolid> spOne = Box(0, 0, 0, 8, 8, 8);
	EXPECT_EQ(CSolid::CSG_MergeChain(spOne, false, false, nullptr).Get(), spOne.Get());

	// Three boxes in a row merge in one pass (the second merge absorbs the third).
	TPtr<CSolid> spA = Box(0, 0, 0, 32, 64, 64), spB = Box(32, 0, 0, 64, 64, 64), spC = Box(64, 0, 0, 96, 64, 64);
	// The chain is linked from its tail, so A is put in front of a finished B, C pair and becomes
	// the head that is passed on.
	spB->LinkAfter(spC);
	spA->LinkAfter(spB);
	NTestSupport::CLogCapture Log;
	TPtr<CSolid> spM = CSolid::CSG_MergeChain(spA, false, true, nullptr);
	ASSERT_TRUE(spM);
	EXPECT_EQ(spM->m_spNext, nullptr);
	EXPECT_EQ(CheckSolid(*spM), "");
	EXPECT_EQ(spM->m_BoundBox.m_Max.x, 96.0f);
	// The joining is done in pass 1. The second line belongs to the pass that finds a single solid
	// with nothing left to join.
	EXPECT_EQ(Log.Lines(), (std::vector<std::string>{"    CSG Merge pass 1", "    CSG Merge pass 2"}));
	// The input solids are out of their chain.
	EXPECT_EQ(spA->m_spNext, nullptr);
	EXPECT_EQ(spB->m_pPrev, nullptr);

	// Boxes that do not merge come back in reverse order.
	TPtr<CSolid> sp0 = Box(0, 0, 0, 8, 8, 8), sp1 = Box(20, 0, 0, 28, 8, 8), sp2 = Box(40, 0, 0, 48, 8, 8);
	sp1->LinkAfter(sp2);
	sp0->LinkAfter(sp1);
	TPtr<CSolid> spR = CSolid::CSG_MergeChain(sp0, false, false, nullptr);
	// The solids that come back are the input objects themselves, relinked. The back pointer has
	// to be turned round along with m_spNext, which the last check covers.
	EXPECT_EQ(spR.Get(), sp2.Get());
	EXPECT_EQ(spR->m_spNext.Get(), sp1.Get());
	EXPECT_EQ(spR->m_spNext->m_spNext.Get(), sp0.Get());
	EXPECT_EQ(sp0->m_spNext, nullptr);
	EXPECT_EQ(sp0->m_pPrev, sp1.Get());
}
