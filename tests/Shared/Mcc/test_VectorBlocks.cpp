// Lists carved from shared blocks behave as ordinary lists, and their blocks live as
// long as any list carved from them (the address sanitizer sees a block freed early).
#include "MDA_VectorBlocks.h"
#include "MRTC_Str.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// A carved list of _n strings "<_Tag>0", "<_Tag>1", ...
void CarveStrings(CListBlockArena& _Arena, TList_Vector<CStr>& _List, int _n, const std::string& _Tag)
{
	ASSERT_TRUE(CarveList(_Arena, _List, _n));
	for (int i = 0; i < _n; i++)
		_List[i] = CStr((_Tag + std::to_string(i)).c_str());
}

void ExpectStrings(const TList_Vector<CStr>& _List, int _n, const std::string& _Tag)
{
	ASSERT_EQ(_List.Len(), _n);
	for (int i = 0; i < _n; i++)
		EXPECT_STREQ(_List[i].Str(), (_Tag + std::to_string(i)).c_str()) << i;
}
} // namespace

// A carved list has exactly its elements, the default grow step, and every list
// operation: growth past the carved elements, deletion, sharing, element-wise copies,
// clearing and a new record.
TEST(VectorBlocks, CarvedListIsAnOrdinaryList)
{
	CListBlockArena Arena;
	TList_Vector<int32> lInts;
	int32* pInts = CarveList(Arena, lInts, 3);
	ASSERT_NE(pInts, nullptr);
	EXPECT_EQ(lInts.GetBasePtr(), pInts);
	EXPECT_EQ(lInts.Len(), 3);
	EXPECT_EQ(lInts.ListAllocatedSize(), mint(3 * sizeof(int32)));
	EXPECT_EQ(lInts.GetGrow(), 16);
	for (int i = 0; i < 3; i++)
		pInts[i] = 10 + i;

	TList_Vector<int32> lAlias = lInts; // shares the carved record
	for (int i = 3; i < 40; i++)
		lInts.Add(10 + i);
	lInts.Del(0);
	ASSERT_EQ(lAlias.Len(), 39);
	for (int i = 0; i < 39; i++)
		EXPECT_EQ(lAlias[i], 11 + i);
	TList_Vector<int32> lCopy;
	lCopy.Add(lInts);
	lInts.Clear();
	EXPECT_EQ(lInts.Len(), 0);
	EXPECT_EQ(lCopy.Len(), 39);
	EXPECT_EQ(lCopy[38], 49);

	// A carved record replaces the one a list had.
	TList_Vector<CStr> lStr;
	lStr.Add(CStr("old"));
	CarveStrings(Arena, lStr, 2, "new");
	ExpectStrings(lStr, 2, "new");
	lStr.SetLen(20);
	EXPECT_STREQ(lStr[1].Str(), "new1");
	lStr.Init();
	EXPECT_EQ(lStr.Len(), 0);
}

// Lists carved over many blocks, kept from an arena that is gone, released in any
// order: each keeps its elements until its record goes; a list grown into a buffer of
// its own and a list of more elements than a shared block holds alike.
TEST(VectorBlocks, BlocksLiveAsLongAsTheirLists)
{
	std::vector<std::unique_ptr<TList_Vector<CStr>>> llKept;
	{
		CListBlockArena Arena;
		for (int l = 0; l < 3000; l++)
		{
			auto spList = std::make_unique<TList_Vector<CStr>>();
			CarveStrings(Arena, *spList, 1 + l % 7, "L" + std::to_string(l) + ".");
			llKept.push_back(std::move(spList));
		}
		auto spLarge = std::make_unique<TList_Vector<CStr>>();
		CarveStrings(Arena, *spLarge, int(CListBlockArena::BLOCKBYTES / sizeof(CStr)) + 5, "Big");
		llKept.push_back(std::move(spLarge));
	}
	ExpectStrings(*llKept.back(), int(CListBlockArena::BLOCKBYTES / sizeof(CStr)) + 5, "Big");
	for (int l = 1; l < 3000; l += 3)
		llKept[size_t(l)]->Add(CStr("grown"));
	for (size_t l = 0; l < llKept.size(); l += 2)
		llKept[l].reset();
	for (int l = 1; l < 3000; l += 2)
	{
		const TList_Vector<CStr>& List = *llKept[size_t(l)];
		const int n = 1 + l % 7;
		ASSERT_EQ(List.Len(), n + (l % 3 == 1));
		EXPECT_STREQ(List[n - 1].Str(), ("L" + std::to_string(l) + "." + std::to_string(n - 1)).c_str());
	}
	llKept.clear();
}
