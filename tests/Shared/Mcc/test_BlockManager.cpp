// Offset-range block manager: best fit, merge on release, compaction.
#include "MDA_BlockManager.h"
#include "MRTC_Exception.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
	// Records the owner's moves instead of touching memory.
	class CRecordingBlockManager : public CBlockManager
	{
	public:
		// Each entry is destination, source and size, kept in call order, so a test can check
		// which block moved first as well as how far.
		std::vector<std::tuple<umint, umint, umint>> m_lMoves;
		umint MoveData(umint _Dest, umint _Source, umint _Size) override
		{
			m_lMoves.emplace_back(_Dest, _Source, _Size);
			return _Size;
		}
		int NumBlocks() const
		{
			// Free and used blocks both count, so a merge shows up as one block fewer.
			int n = 0;
			for (const CBlock* p = GetFirstBlock(); p; p = p->m_pNext)
				++n;
			return n;
		}
	};
}

TEST(BlockManager, FirstAllocationSplitsTheRange)
{
	CRecordingBlockManager BM;
	BM.Init(0, 1000, 16);
	CBlockManager::CBlock* p = BM.Alloc(10);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(BM.GetOffset(p), 0u);
	EXPECT_EQ(BM.GetSize(p), 16u);
	const CBlockManager::CBlock* pRest = BM.GetFirstBlock()->m_pNext;
	ASSERT_NE(pRest, nullptr);
	EXPECT_TRUE(BM.IsFree(pRest));
	EXPECT_EQ(BM.GetOffset(pRest), 16u);
	EXPECT_EQ(BM.GetSize(pRest), 984u);
	// The first request of 10 took a full 16-byte unit and left 984, so 985 cannot fit.
	EXPECT_EQ(BM.Alloc(985), nullptr);
	EXPECT_EQ(BM.Alloc(0), nullptr);
	// 984 is no multiple of 16 (61 units make 976, 62 make 992), yet the whole tail must still be
	// handed out at its exact size.
	CBlockManager::CBlock* pAll = BM.Alloc(984);
	ASSERT_NE(pAll, nullptr);
	EXPECT_EQ(BM.GetSize(pAll), 984u);
	EXPECT_EQ(BM.GetLargestFree(), 0u);
}

TEST(BlockManager, BestFitTakesTheSmallestFreeRangeThatFits)
{
	CRecordingBlockManager BM;
	BM.Init(1000, 1000, 16);
	CBlockManager::CBlock* a = BM.Alloc(100); // 112 at 1000
	CBlockManager::CBlock* b = BM.Alloc(16);  // 16 at 1112
	CBlockManager::CBlock* c = BM.Alloc(48);  // 48 at 1128
	CBlockManager::CBlock* d = BM.Alloc(16);  // 16 at 1176
	// b and d stay allocated as separators; without them the ranges freed below would merge and
	// there would be no choice between sizes.
	ASSERT_TRUE(a && b && c && d);
	BM.Free(a);
	// Free takes the pointer by reference and clears the caller's variable.
	EXPECT_EQ(a, nullptr);
	BM.Free(c);
	// Free: 112 at 1000, 48 at 1128, the rest at 1192. 40 fits best in the 48.
	CBlockManager::CBlock* e = BM.Alloc(40);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(BM.GetOffset(e), 1128u);
}

TEST(BlockManager, ReleaseMergesNeighbours)
{
	CRecordingBlockManager BM;
	BM.Init(0, 1000, 16);
	std::vector<CBlockManager::CBlock*> l;
	for (int i = 0; i < 5; ++i)
		l.push_back(BM.Alloc(32));
	// Five used blocks of 32 and the free tail of 1000 - 160 = 840.
	EXPECT_EQ(BM.NumBlocks(), 6);
	BM.Free(l[1]);
	BM.Free(l[2]); // merges with l[1]
	EXPECT_EQ(BM.NumBlocks(), 5);
	const CBlockManager::CBlock* p = BM.GetFirstBlock()->m_pNext;
	EXPECT_TRUE(BM.IsFree(p));
	EXPECT_EQ(BM.GetSize(p), 64u);
	BM.Free(l[0]);
	BM.Free(l[4]); // merges with the tail
	// l[3] lies at 96, between the free 0..96 and the free tail from 128, so three blocks become
	// one.
	BM.Free(l[3]); // merges both ways
	EXPECT_EQ(BM.NumBlocks(), 1);
	EXPECT_EQ(BM.GetLargestFree(), 1000u);
	EXPECT_TRUE(BM.m_lMoves.empty());
}

TEST(BlockManager, CompactionMovesDataThroughTheOwner)
{
	CRecordingBlockManager BM;
	BM.Init(0, 1000, 16);
	CBlockManager::CBlock* a = BM.Alloc(32);
	CBlockManager::CBlock* b = BM.Alloc(48);
	CBlockManager::CBlock* c = BM.Alloc(16);
	CBlockManager::CBlock* d = BM.Alloc(64);
	BM.Free(a);
	BM.Free(c);
	// free 32 @0, b 48 @32, free 16 @80, d 64 @96, free tail @160.
	BM.Compact();
	// Only used blocks move, lowest first. Source and destination may overlap: b goes from 32..80
	// to 0..48, so an owner's move has to cope with that.
	ASSERT_EQ(BM.m_lMoves.size(), 2u);
	EXPECT_EQ(BM.m_lMoves[0], std::make_tuple(umint(0), umint(32), umint(48)));
	EXPECT_EQ(BM.m_lMoves[1], std::make_tuple(umint(48), umint(96), umint(64)));
	// The two used blocks and a single free tail: 32 + 16 + 840 = 888.
	EXPECT_EQ(BM.NumBlocks(), 3);
	const CBlockManager::CBlock* p = BM.GetFirstBlock();
	EXPECT_FALSE(BM.IsFree(p));
	EXPECT_EQ(BM.GetSize(p), 48u);
	p = p->m_pNext;
	EXPECT_FALSE(BM.IsFree(p));
	EXPECT_EQ(BM.GetOffset(p), 48u);
	EXPECT_EQ(BM.GetSize(p), 64u);
	p = p->m_pNext;
	EXPECT_TRUE(BM.IsFree(p));
	EXPECT_EQ(BM.GetOffset(p), 112u);
	EXPECT_EQ(BM.GetSize(p), 888u);
	EXPECT_EQ(BM.GetLargestFree(), 888u);
	(void)b;
	(void)d;
}

TEST(BlockManager, CompactOnReleaseAndDefaultMoveOnMemory)
{
	uint8 Buffer[256];
	for (int i = 0; i < 256; ++i)
		Buffer[i] = uint8(i);
	CBlockManager BM;
	// The base class moves real memory, so the range starts at the buffer's address; the last
	// argument turns on compaction at each release.
	BM.Init(umint(Buffer), sizeof(Buffer), 16, true);
	CBlockManager::CBlock* a = BM.Alloc(16);
	CBlockManager::CBlock* b = BM.Alloc(16);
	BM.Free(a);
	// b's bytes (16..31) were moved down to the start.
	EXPECT_EQ(Buffer[0], 16);
	EXPECT_EQ(Buffer[15], 31);
	EXPECT_EQ(BM.GetLargestFree(), 240u);
	(void)b;
}

TEST(BlockManager, BadSetupAndBadReleaseAreRefused)
{
	CBlockManager BM;
	EXPECT_THROW(BM.Init(0, 1000, 12), CCException);
	EXPECT_THROW(BM.Init(0, 0, 16), CCException);
	// The start plus 100 would wrap past the largest umint.
	EXPECT_THROW(BM.Init(~umint(0) - 10, 100, 16), CCException);
	BM.Init(0, 100, 4);
	CBlockManager::CBlock* pNull = nullptr;
	BM.Free(pNull);
	CBlockManager::CBlock* p = BM.Alloc(8);
	// Free clears only the variable it is given, so this copy keeps the old address for the second
	// release.
	CBlockManager::CBlock* pCopy = p;
	BM.Free(p);
	BM.Free(pCopy); // already free: reported, nothing changes
	EXPECT_EQ(BM.GetLargestFree(), 100u);
}
