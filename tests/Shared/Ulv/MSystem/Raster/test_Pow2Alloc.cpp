// The power-of-two block allocator: heap set-up, the splits of a first block, reuse of
// blocks unused for a frame, size checks, the node reserve and list integrity.
#include "Raster/MRC_Pow2Alloc.h"

#include "LogCapture.h"
#include "MRTC_Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace NTestSupport;

namespace
{
// Sizes per ID from a table; records every assignment and loss.
class CTestAlloc : public CPow2Alloc
{
public:
	std::map<int, CPnt> m_Sizes;
	std::map<int, int> m_Owner; // ID -> node, as told by OnAssign / OnFree
	std::vector<int> m_lFreed;

	void OnAssign(int _ID, int _iNode) override { m_Owner[_ID] = _iNode; }
	void OnFree(int _ID) override
	{
		m_Owner.erase(_ID);
		m_lFreed.push_back(_ID);
	}
	void GetBlockSize(CPnt& _Size, int _ID) override
	{
		auto It = m_Sizes.find(_ID);
		_Size = (It == m_Sizes.end()) ? CPnt(1, 1) : It->second;
	}

	struct CBlock
	{
		int m_iHeap = -2;
		CRct m_Rect;
		fp32 m_Size[2] = {-1, -1};
		fp32 m_Offset[2] = {-1, -1};
	};
	CBlock Get(int _ID)
	{
		CBlock B;
		B.m_iHeap = GetBlock(_ID, B.m_Rect, B.m_Size[0], B.m_Size[1], B.m_Offset[0], B.m_Offset[1]);
		return B;
	}

	// Breaks a list link on purpose, for the integrity check.
	void CorruptPrev(int _iNode, int _iPrev) { m_lNodes[_iNode].m_iPrev = int16(_iPrev); }
	void SetTime(int _iNode, int _Time) { m_lNodes[_iNode].m_Time = _Time; }
	void SetNow(int _Now) { m_Now = _Now; }
};
} // namespace

TEST(Pow2Alloc, CreateRefusesWhatItCannotHold)
{
	struct
	{
		int m_HeapSize;
		int m_nNodes;
		const char* m_pMessage;
	} lCases[] = {
		{96, 64, "Heap squares must be 2^x."},
		{0, 64, "Heap squares must be 2^x."},
		{256, 64, "Heap squares must be at most 128 units (positions are 8-bit)."},
		{128, 32768, "Node capacity must be 0 to 32767 (links are 16-bit)."},
		{128, 100, "Capacity must be 32X."},
	};
	for (const auto& Case : lCases)
	{
		CTestAlloc A;
		EXPECT_EQ(MessageOf([&] { A.Create(16, 1, Case.m_HeapSize, Case.m_nNodes, 0); }), Case.m_pMessage)
			<< Case.m_HeapSize << " " << Case.m_nNodes;
	}
	CTestAlloc A;
	EXPECT_EQ(FunctionOf([&] { A.Create(16, 1, 96, 64, 0); }), "::CPow2Alloc::Create");
	EXPECT_EQ(MessageOf([&] { A.Create(-1, 1, 64, 64, 0); }), "ID and heap counts must not be negative.");
	EXPECT_EQ(MessageOf([&] { A.Create(16, -1, 64, 64, 0); }), "ID and heap counts must not be negative.");
}

TEST(Pow2Alloc, TheFrameCounterRestartsAfterItsLimit)
{
	CTestAlloc A;
	A.Create(4, 1, 64, 64, 0);
	EXPECT_EQ(A.GetNow(), 1234);
	A.SetNow(0x7F000000 - 1);
	A.NextFrame();
	EXPECT_EQ(A.GetNow(), 0x7F000000);
	A.NextFrame();
	EXPECT_EQ(A.GetNow(), 123);
}

TEST(Pow2Alloc, RunningOutOfNodesInASplitGivesNoBlock)
{
	// Five 128 heaps in 32 nodes: 27 free pass the reserve of 20, but a 1x1 block needs
	// 14 splits of two nodes each. The 14th pair cannot be made and is given back.
	CLogCapture Log;
	CTestAlloc A;
	A.Create(4, 5, 128, 32, 0);
	EXPECT_EQ(A.GetNumFreeNodes(), 27);
	EXPECT_EQ(A.Get(0).m_iHeap, -1);
	EXPECT_TRUE(Log.HasPart("(CPow2Alloc::CreateNode) Out of nodes!"));
	EXPECT_FALSE(Log.HasPart("INTERNAL ERROR!"));
	EXPECT_EQ(A.GetNumFreeNodes(), 1);
	EXPECT_TRUE(A.m_Owner.empty());
	EXPECT_EQ(MessageOf([&] { A.CheckIntegrity(); }), "");
	// Two frames later the abandoned splits are taken back for the reserve, and a
	// whole-heap block is found.
	A.m_Sizes[1] = CPnt(128, 128);
	A.NextFrame();
	A.NextFrame();
	EXPECT_GE(A.Get(1).m_iHeap, 0);
	EXPECT_GE(A.GetNumFreeNodes(), 20);
}

TEST(Pow2Alloc, HeapsStartAsRootsOfTheLargestClass)
{
	CTestAlloc A;
	A.Create(16, 2, 128, 64, 7);
	for (int i = 0; i < 2; i++)
	{
		EXPECT_EQ(A.GetHeapRoot(i), i);
		const CPow2Node& Root = A.GetNode(i);
		EXPECT_EQ(Root.m_iSizeClass, 63); // 7 + 8 x 7
		EXPECT_EQ(Root.m_w, 128);
		EXPECT_EQ(Root.m_h, 128);
		EXPECT_EQ(Root.m_iParent, -1);
		EXPECT_EQ(Root.m_iHeap, i);
		EXPECT_EQ(Root.m_User, -1);
		EXPECT_EQ(A.GetHeapUsage(i), 0);
	}
	EXPECT_EQ(A.GetNumFreeNodes(), 62);
	EXPECT_EQ(A.GetNow(), 1234);
	EXPECT_EQ(A.GetUserValue(), 7);
}

TEST(Pow2Alloc, FirstBlockIsSplitFromTheTopLeft)
{
	CTestAlloc A;
	A.Create(16, 2, 128, 64, 0);
	A.m_Sizes[5] = CPnt(32, 16);
	const CTestAlloc::CBlock B = A.Get(5);
	EXPECT_EQ(B.m_iHeap, 0);
	EXPECT_EQ(B.m_Rect, CRct(0, 0, 32, 16));
	EXPECT_FLOAT_EQ(B.m_Size[0], 0.25f);
	EXPECT_FLOAT_EQ(B.m_Size[1], 0.125f);
	EXPECT_FLOAT_EQ(B.m_Offset[0], 0.0f);
	EXPECT_FLOAT_EQ(B.m_Offset[1], 0.0f);

	// 128x128 -> 64x128 -> 32x128 -> 32x64 -> 32x32 -> 32x16, leaf first.
	const int lChain[][2] = {{32, 16}, {32, 32}, {32, 64}, {32, 128}, {64, 128}, {128, 128}};
	int iNode = A.GetNodeOf(5);
	ASSERT_EQ(A.m_Owner[5], iNode);
	for (const auto& Size : lChain)
	{
		ASSERT_GE(iNode, 0);
		const CPow2Node& Node = A.GetNode(iNode);
		EXPECT_EQ(Node.m_w, Size[0]);
		EXPECT_EQ(Node.m_h, Size[1]);
		EXPECT_EQ(Node.m_x, 0);
		EXPECT_EQ(Node.m_y, 0);
		iNode = Node.m_iParent;
	}
	EXPECT_EQ(iNode, -1);
	EXPECT_EQ(A.GetHeapUsage(0), 32 * 16);

	// Asked again in the same frame: the same block, no search.
	EXPECT_EQ(A.GetNumSearches(), 1);
	const CTestAlloc::CBlock Again = A.Get(5);
	EXPECT_EQ(Again.m_Rect, B.m_Rect);
	EXPECT_EQ(A.GetNumSearches(), 1);

	// The next 32x16 takes the other half of the 32x32 node.
	A.m_Sizes[6] = CPnt(32, 16);
	EXPECT_EQ(A.Get(6).m_Rect, CRct(0, 16, 32, 32));
}

TEST(Pow2Alloc, BlocksUnusedForAFrameGoToOthers)
{
	CTestAlloc A;
	A.Create(4, 1, 8, 64, 0);
	A.m_Sizes[0] = CPnt(8, 8);
	A.m_Sizes[1] = CPnt(8, 8);

	EXPECT_EQ(A.Get(0).m_iHeap, 0);
	// The only block was used this frame: nobody else gets it, the outputs stay.
	const CTestAlloc::CBlock None = A.Get(1);
	EXPECT_EQ(None.m_iHeap, -1);
	EXPECT_EQ(None.m_Size[0], -1.0f);

	A.NextFrame();
	EXPECT_EQ(A.Get(1).m_iHeap, 0);
	EXPECT_EQ(A.m_lFreed, std::vector<int>{0});
	EXPECT_EQ(A.GetNodeOf(0), -1);
	// The loser searches anew; the block was used this frame, so it waits.
	const int nSearches = A.GetNumSearches();
	EXPECT_EQ(A.Get(0).m_iHeap, -1);
	EXPECT_EQ(A.GetNumSearches(), nSearches + 1);

	A.NextFrame();
	EXPECT_EQ(A.Get(0).m_iHeap, 0);
	EXPECT_EQ(A.m_lFreed, (std::vector<int>{0, 1}));
	EXPECT_EQ(A.GetHeapUsage(0), 64);
}

TEST(Pow2Alloc, BlockSizesAreChecked)
{
	struct
	{
		CPnt m_Size;
		int m_HeapSize;
		const char* m_pMessage; // null: no exception
		int m_Heap;
		CRct m_Rect;
	} lCases[] = {
		{CPnt(256, 1), 128, "Invalid block width.", -1, CRct()},
		{CPnt(1, 256), 128, "Invalid block height.", -1, CRct()},
		{CPnt(0, 0), 128, nullptr, 0, CRct(0, 0, 1, 1)},   // 0 counts as 1
		{CPnt(3, 5), 128, nullptr, 0, CRct(0, 0, 2, 4)},   // rounded down
		{CPnt(128, 1), 64, nullptr, -1, CRct()},           // wider than the heap
		{CPnt(1, 128), 64, nullptr, -1, CRct()},           // taller than the heap
		{CPnt(64, 64), 64, nullptr, 0, CRct(0, 0, 64, 64)},
	};
	for (const auto& Case : lCases)
	{
		CTestAlloc A;
		A.Create(4, 1, Case.m_HeapSize, 64, 0);
		A.m_Sizes[2] = Case.m_Size;
		if (Case.m_pMessage)
		{
			EXPECT_EQ(MessageOf([&] { A.Get(2); }), Case.m_pMessage);
			EXPECT_EQ(FunctionOf([&] { A.Get(2); }), "::CPow2Alloc::Lock");
			continue;
		}
		const CTestAlloc::CBlock B = A.Get(2);
		EXPECT_EQ(B.m_iHeap, Case.m_Heap) << Case.m_Size.x << "x" << Case.m_Size.y;
		if (B.m_iHeap >= 0)
		{
			EXPECT_EQ(B.m_Rect, Case.m_Rect);
		}
	}
}

TEST(Pow2Alloc, IDsOutsideTheMapAreRefused)
{
	CTestAlloc A;
	A.Create(4, 1, 64, 64, 0);
	for (int ID : {-1, 4, 100000})
		EXPECT_EQ(MessageOf([&] { A.Get(ID); }).rfind("ID out of range.", 0), 0u) << ID;
}

TEST(Pow2Alloc, NodeReserveIsKeptBeforeSearching)
{
	CLogCapture Log;
	CTestAlloc A;
	// A 1x1 block in a 128 heap splits 14 times: 29 of 32 nodes are in use.
	A.Create(4, 1, 128, 32, 0);
	EXPECT_EQ(A.Get(0).m_iHeap, 0);
	EXPECT_EQ(A.GetNumFreeNodes(), 3);

	// Every split node was used this frame: no reserve can be made.
	EXPECT_EQ(A.Get(1).m_iHeap, -1);
	A.NextFrame();
	EXPECT_EQ(A.Get(1).m_iHeap, -1); // one frame old is not old enough
	EXPECT_TRUE(A.m_lFreed.empty());

	// Two frames unused: the tree is taken down and the new ID gets the block.
	A.NextFrame();
	EXPECT_EQ(A.Get(1).m_iHeap, 0);
	EXPECT_EQ(A.m_lFreed, std::vector<int>{0});
	EXPECT_EQ(A.GetNumFreeNodes(), 3);
	EXPECT_FALSE(Log.HasPart("Out of nodes!"));
}

// Random sizes and requests over many frames: blocks used in one frame never overlap,
// the heap usage is the owned area, the owners agree with the callbacks and the lists
// stay sound.
TEST(Pow2Alloc, ChurnKeepsBlocksAndListsSound)
{
	CLogCapture Log;
	CTestAlloc A;
	const int nIDs = 300, nHeaps = 3, HeapSize = 64;
	A.Create(nIDs, nHeaps, HeapSize, 1024, 0);
	uint32 Seed = 12345;
	auto Next = [&Seed]() {
		Seed = Seed * 1103515245u + 12345u;
		return int((Seed >> 16) & 0x7FFF);
	};
	for (int ID = 0; ID < nIDs; ID++)
		A.m_Sizes[ID] = CPnt(1 << (Next() % 6), 1 << (Next() % 6));

	int nGranted = 0, nRefused = 0;
	for (int Frame = 0; Frame < 60; Frame++)
	{
		A.NextFrame();
		std::vector<std::pair<int, CRct>> lUsed;
		const int nAsk = 20 + Next() % 60;
		for (int k = 0; k < nAsk; k++)
		{
			const int ID = Next() % nIDs;
			const CTestAlloc::CBlock B = A.Get(ID);
			if (B.m_iHeap < 0)
			{
				nRefused++;
				continue;
			}
			nGranted++;
			const CPnt& Want = A.m_Sizes[ID];
			EXPECT_EQ(B.m_Rect.GetWidth(), Want.x);
			EXPECT_EQ(B.m_Rect.GetHeight(), Want.y);
			EXPECT_EQ(A.m_Owner[ID], A.GetNodeOf(ID));
			lUsed.push_back({B.m_iHeap, B.m_Rect});
		}
		// Blocks handed out this frame: inside their heap, and no two overlap.
		for (size_t i = 0; i < lUsed.size(); i++)
		{
			const CRct& R = lUsed[i].second;
			EXPECT_TRUE(R.x0 >= 0 && R.y0 >= 0 && R.x1 <= HeapSize && R.y1 <= HeapSize);
			for (size_t j = i + 1; j < lUsed.size(); j++)
			{
				if (lUsed[i].first != lUsed[j].first || R == lUsed[j].second)
					continue; // another heap, or the same ID asked twice
				const CRct& S = lUsed[j].second;
				const bool bOverlap = R.x0 < S.x1 && S.x0 < R.x1 && R.y0 < S.y1 && S.y0 < R.y1;
				EXPECT_FALSE(bOverlap) << "frame " << Frame;
			}
		}
		// The usage of each heap is the area its owners hold.
		std::vector<int> lArea(nHeaps, 0);
		for (const auto& Owner : A.m_Owner)
		{
			const CPow2Node& Node = A.GetNode(Owner.second);
			EXPECT_EQ(Node.m_User, Owner.first);
			lArea[Node.m_iHeap] += Node.m_w * Node.m_h;
		}
		for (int h = 0; h < nHeaps; h++)
			EXPECT_EQ(A.GetHeapUsage(h), lArea[h]);
		ASSERT_NO_THROW(A.CheckIntegrity());
	}
	EXPECT_GT(nGranted, 1000);
	EXPECT_GT(nRefused, 0); // the heaps were full at times: reuse was exercised
	EXPECT_GT(A.m_lFreed.size(), 0u);
	EXPECT_FALSE(Log.HasPart("(CheckIntegrity)"));
	EXPECT_TRUE(Log.HasPart("Node 0, Prev -1, Next"));
}

TEST(Pow2Alloc, CheckIntegrityFindsBrokenLists)
{
	CLogCapture Log;
	CTestAlloc A;
	A.Create(4, 3, 64, 64, 0); // roots 2, 1, 0 from head to tail
	ASSERT_NO_THROW(A.CheckIntegrity());

	A.CorruptPrev(0, 2);
	EXPECT_EQ(MessageOf([&] { A.CheckIntegrity(); }), "Invalid prev-link.");
	A.CorruptPrev(0, 1);

	A.SetTime(0, 5000);
	EXPECT_EQ(MessageOf([&] { A.CheckIntegrity(); }), "Node 1, Next 0, Time 0, NextTime 5000");
}
