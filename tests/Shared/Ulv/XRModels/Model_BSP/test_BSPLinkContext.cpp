// The link context over a small hand-built tree of three structure leaves along x:
// leaf 0 (x < 0), leaf 1 (0 < x < 10), leaf 2 (x > 10). Inserts by box, by leaf and
// into the infinite leaf, the enumerations and their limits, the pool-full message and
// random inserts and removes checked against the chains' own invariants.
#include "FrozenClock.h"
#include "MDA_MemoryManager.h"
#include "TestSupport.h"
#include "TraceBuffer.h"
#include "WBSPLinkContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

using NTestSupport::MessageOf;
using NTestSupport::RaisedOf;

namespace
{
class CThreeLeafTree
{
public:
	std::vector<CPlane3Dfp32> m_lPlanes;
	std::vector<CBSP_Node> m_lNodes;

	CThreeLeafTree()
	{
		m_lPlanes.push_back(CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0));   // 0: placeholder
		m_lPlanes.push_back(CPlane3Dfp32(CVec3Dfp32(1, 0, 0), 0));   // 1: x = 0
		m_lPlanes.push_back(CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -10)); // 2: x = 10
		m_lNodes.resize(6);
		Split(1, 1, 2, 3);
		Split(2, 2, 4, 5);
		Leaf(3, 0);
		Leaf(4, 2);
		Leaf(5, 1);
	}
	void Split(int _i, int _iPlane, int _iFront, int _iBack)
	{
		m_lNodes[_i].m_iPlane = uint16(_iPlane);
		m_lNodes[_i].m_iNodeFront = uint16(_iFront);
		m_lNodes[_i].m_iNodeBack = uint16(_iBack);
	}
	void Leaf(int _i, int _iPL)
	{
		m_lNodes[_i].m_Flags = XW_NODE_LEAF | XW_NODE_STRUCTURE;
		m_lNodes[_i].m_iPortalLeaf = uint16(_iPL);
	}
	CBSP_LinkTree Tree() const
	{
		CBSP_LinkTree T;
		T.m_pNodes = m_lNodes.data();
		T.m_nNodes = int(m_lNodes.size());
		T.m_pPlanes = m_lPlanes.data();
		T.m_nPlanes = int(m_lPlanes.size());
		T.m_nStructureLeaves = 3;
		return T;
	}
};

CBox3Dfp32 BoxX(fp32 _x0, fp32 _x1)
{
	return CBox3Dfp32(CVec3Dfp32(_x0, -1, -1), CVec3Dfp32(_x1, 1, 1));
}

std::vector<int> Sorted(const uint16* _p, int _n)
{
	std::vector<int> v(_p, _p + _n);
	std::sort(v.begin(), v.end());
	return v;
}

std::vector<int> Leaves(CBSP_LinkContext& _Ctx, int _ID)
{
	uint16 a[16];
	return Sorted(a, _Ctx.EnumPortalLeaves(_ID, a, 16));
}

// Every chain is consistent: each id's chain names only links of that id, each leaf's
// chain is doubly linked and names only links filed there, every used link is in
// exactly one id chain and one leaf chain, and no id is tagged.
void ExpectConsistent(const CBSP_LinkContext& _Ctx)
{
	const int nPool = _Ctx.m_lLinks.Len();
	std::vector<int> SeenID(nPool, 0), SeenPL(nPool, 0);
	for (int id = 0; id < _Ctx.GetNumIDs(); id++)
	{
		EXPECT_FALSE(_Ctx.IsTagged(id));
		int Prev = 0;
		for (int l = _Ctx.m_piIDLinks[id]; l; l = _Ctx.m_pLinks[l].m_iIDNext)
		{
			ASSERT_LT(l, nPool);
			ASSERT_EQ(SeenID[l]++, 0);
			EXPECT_EQ(_Ctx.m_pLinks[l].m_ID, id);
			EXPECT_EQ(_Ctx.m_pLinks[l].m_iIDPrev, Prev);
			EXPECT_TRUE(_Ctx.m_LinkHeap.IsAllocated(l));
			Prev = l;
		}
	}
	for (int pl = 0; pl <= _Ctx.m_iPLInfinite; pl++)
	{
		int Prev = 0;
		for (int l = _Ctx.m_piPLLinks[pl]; l; l = _Ctx.m_pLinks[l].m_iPLNext)
		{
			ASSERT_LT(l, nPool);
			ASSERT_EQ(SeenPL[l]++, 0);
			EXPECT_EQ(_Ctx.m_pLinks[l].m_iPortalLeaf, pl);
			EXPECT_EQ(_Ctx.m_pLinks[l].m_iPLPrev, Prev);
			Prev = l;
		}
	}
	int nUsed = 0;
	for (int l = 1; l < nPool; l++)
	{
		EXPECT_EQ(SeenID[l], SeenPL[l]) << l;
		nUsed += SeenID[l];
	}
	EXPECT_EQ(_Ctx.m_LinkHeap.GetNumAllocated(), nUsed + 1);
}
} // namespace

TEST(BSPLinkContext, CreateLimits)
{
	CThreeLeafTree T;
	TPtr<CBSP_LinkContext> spCtx = new CBSP_LinkContext;
	EXPECT_EQ(MessageOf([&] { spCtx->Create(T.Tree(), 65535, 64); }), "");
	std::pair<std::string, std::string> R = RaisedOf([&] { spCtx->Create(T.Tree(), 65536, 64); });
	EXPECT_EQ(R.first, "Can only handle 64k IDs.");
	EXPECT_NE(R.second.find("Create"), std::string::npos);
	EXPECT_EQ(MessageOf([&] { spCtx->Create(T.Tree(), 16, 65537); }), "Can only handle 64k links.");

	// 500 links: a pool of 512, of which 511 serve (link 0 is reserved).
	spCtx->Create(T.Tree(), 600, 500);
	EXPECT_EQ(spCtx->m_lLinks.Len(), 512);
	for (int id = 0; id < 511; id++)
		spCtx->Insert(id, 1);
	EXPECT_EQ(spCtx->GetFirstPortalLeaf(510), 1);
	NTestSupport::CTraceBuffer Trace;
	spCtx->Insert(511, 1);
	EXPECT_EQ(spCtx->GetFirstPortalLeaf(511), -1);
	EXPECT_NE(std::string(Trace.Text()).find("(CBSP_LinkContext::AddPortalLeaf) Unable to allocate link.\n"),
			  std::string::npos);
	ExpectConsistent(*spCtx);
}

TEST(BSPLinkContext, PoolFullWarnsOnceASecond)
{
	CThreeLeafTree T;
	TPtr<CBSP_LinkContext> spCtx = new CBSP_LinkContext;
	spCtx->Create(T.Tree(), 64, 1); // 32 links, 31 usable
	for (int id = 0; id < 31; id++)
		spCtx->Insert(id, 0);
	NTestSupport::CFrozenClock Clock(5000.0);
	NTestSupport::CTraceBuffer Trace;
	auto Count = [&] {
		std::string s = Trace.Text();
		int n = 0;
		for (size_t p = s.find("Unable to allocate link."); p != std::string::npos;
			 p = s.find("Unable to allocate link.", p + 1))
			n++;
		return n;
	};
	spCtx->Insert(40, BoxX(-5, 5), 0); // two leaves, then the infinite leaf: all fail
	EXPECT_EQ(Count(), 1);
	Clock.Advance(0.5);
	spCtx->Insert(41, 2);
	EXPECT_EQ(Count(), 1);
	Clock.Advance(0.6);
	spCtx->Insert(41, 2);
	EXPECT_EQ(Count(), 2);
	EXPECT_EQ(spCtx->GetFirstPortalLeaf(40), -1);
	ExpectConsistent(*spCtx);
}

TEST(BSPLinkContext, InsertsAndEnumerations)
{
	CThreeLeafTree T;
	TPtr<CBSP_LinkContext> spCtx = new CBSP_LinkContext;
	spCtx->Create(T.Tree(), 100, 256);
	CBSP_LinkContext& C = *spCtx;

	C.Insert(1, BoxX(-5, 15), 0); // all three leaves
	C.Insert(2, BoxX(2, 3), 0);   // leaf 1
	C.Insert(3, BoxX(-0.0005f, 0.0005f), 0); // within 0.001 of x = 0: infinite leaf
	C.Insert(4, 2);               // leaf 2 by index
	C.Insert(5, 0);               // leaf 0 by index
	C.InsertInfinite(6, 7);
	EXPECT_EQ(Leaves(C, 1), (std::vector<int>{0, 1, 2}));
	EXPECT_EQ(Leaves(C, 2), (std::vector<int>{1}));
	EXPECT_EQ(Leaves(C, 3), (std::vector<int>{3}));
	EXPECT_EQ(C.GetFirstPortalLeaf(4), 2);
	EXPECT_EQ(C.GetFirstPortalLeaf(7), -1);
	EXPECT_EQ(C.m_lIDFlags[6], 7);

	uint16 IDs[32];
	// A box over all three leaves lists id 1 once, plus the infinite ids; a second
	// enumeration lists the same (the tags were cleared).
	for (int Pass = 0; Pass < 2; Pass++)
	{
		int n = C.EnumBox(BoxX(-1, 11), IDs, 32, nullptr, 0);
		EXPECT_EQ(Sorted(IDs, n), (std::vector<int>{1, 2, 3, 4, 5, 6}));
	}
	int n = C.EnumBox(BoxX(1, 2), IDs, 32, nullptr, 0);
	EXPECT_EQ(Sorted(IDs, n), (std::vector<int>{1, 2, 3, 6}));
	const uint16 Extra[] = {2, 9, 9, 4};
	n = C.EnumBox(BoxX(1, 2), IDs, 32, Extra, 4);
	EXPECT_EQ(Sorted(IDs, n), (std::vector<int>{1, 2, 3, 4, 6, 9}));

	// PVS of leaves 0 and 2: (3 >> 3) + 2 bytes.
	const uint8 PVS[2] = {0x05, 0};
	n = C.EnumPVS(PVS, IDs, 32, nullptr, 0);
	EXPECT_EQ(Sorted(IDs, n), (std::vector<int>{1, 3, 4, 5, 6}));

	// Leaf chains hold the newest link first.
	n = C.EnumIDs(0, IDs, 32, nullptr, 0);
	EXPECT_EQ(std::vector<int>(IDs, IDs + n), (std::vector<int>{5, 1}));

	// Re-inserting moves the id out of its old leaves.
	C.Insert(1, BoxX(11, 12), 0);
	EXPECT_EQ(Leaves(C, 1), (std::vector<int>{2}));
	n = C.EnumIDs(0, IDs, 32, nullptr, 0);
	EXPECT_EQ(std::vector<int>(IDs, IDs + n), (std::vector<int>{5}));
	ExpectConsistent(C);

	// Capacity 2 on a leaf of three links fails at the third even though its id was
	// already tagged through another leaf.
	C.Insert(10, 1);
	C.Insert(11, 1);
	C.Insert(12, BoxX(-1, 1), 0); // leaves 0 and 1, newest in leaf 1
	EXPECT_EQ(C.EnumPortalLeaf(0, IDs, 32), 2); // ids 12 and 5 tagged
	// The walk below passes the rest of the capacity on: the message names what was left.
	EXPECT_EQ(MessageOf([&] { C.EnumPortalLeaf(1, IDs, 2); }), "Out of enumeration space. (2)");
	EXPECT_EQ(MessageOf([&] { C.EnumBox(BoxX(-100, 100), IDs, 3, nullptr, 0); }), "Out of enumeration space. (1)");
	std::pair<std::string, std::string> R = RaisedOf([&] { C.EnumBox(BoxX(1, 2), IDs, 6, Extra, 4); });
	EXPECT_EQ(R.first, "Out of enumeration space.");
	EXPECT_NE(R.second.find("EnumVisible"), std::string::npos);
	R = RaisedOf([&] { C.EnumPortalLeaves(12, IDs, 1); });
	EXPECT_EQ(R.first, "Out of enumeration space. (1)");
	EXPECT_NE(R.second.find("EnumPortalLeaves"), std::string::npos);
	ExpectConsistent(C); // failed enumerations leave no tag

	EXPECT_NE(MessageOf([&] { C.Insert(100, 0); }), "");
	EXPECT_NE(MessageOf([&] { C.Insert(1, 4); }), "");
}

TEST(BSPLinkContext, RandomInsertsAndRemovesKeepTheChains)
{
	CThreeLeafTree T;
	TPtr<CBSP_LinkContext> spCtx = new CBSP_LinkContext;
	spCtx->Create(T.Tree(), 200, 300);
	CBSP_LinkContext& C = *spCtx;
	std::mt19937 Rng(68);
	std::uniform_real_distribution<fp32> X(-20, 30);
	std::vector<std::set<int>> Expected(200);
	for (int Step = 0; Step < 3000; Step++)
	{
		const int id = int(Rng() % 200);
		const int Op = int(Rng() % 4);
		if (Op == 0)
		{
			C.Remove(id);
			Expected[id].clear();
		}
		else if (Op == 1)
		{
			const int pl = int(Rng() % 4);
			C.Insert(id, pl);
			Expected[id] = {pl};
		}
		else
		{
			fp32 a = X(Rng), b = X(Rng);
			if (a > b)
				std::swap(a, b);
			C.Insert(id, BoxX(a, b), 0);
			std::set<int> S;
			if (a < -0.001f)
				S.insert(0);
			if (b > 0.001f && a < 10 - 0.001f)
				S.insert(1);
			if (b > 10.001f)
				S.insert(2);
			Expected[id] = S.empty() ? std::set<int>{3} : S;
		}
		if (Step % 500 == 0)
			ExpectConsistent(C);
	}
	ExpectConsistent(C);
	for (int id = 0; id < 200; id++)
	{
		std::vector<int> L = Leaves(C, id);
		EXPECT_EQ(std::set<int>(L.begin(), L.end()), Expected[id]) << id;
	}
}

namespace
{
// What EnumBox lists for BoxX(_a, _b) on the three-leaf tree, read from the leaf chains
// themselves: the infinite leaf, then the leaves in the tree's front-first order, each
// id the first time it is met.
std::vector<int> BoxListing(CBSP_LinkContext& _Ctx, fp32 _a, fp32 _b)
{
	std::vector<int> lLeaves = {3};
	if (_b > 0.001f)
	{
		if (_b - 10 > 0.001f)
			lLeaves.push_back(2);
		if (_a - 10 < -0.001f)
			lLeaves.push_back(1);
	}
	if (_a < -0.001f)
		lLeaves.push_back(0);
	std::vector<int> lOut;
	std::set<int> Seen;
	uint16 IDs[512];
	for (int pl : lLeaves)
	{
		const int n = _Ctx.EnumIDs(pl, IDs, 512, nullptr, 0);
		for (int i = 0; i < n; i++)
			if (Seen.insert(IDs[i]).second)
				lOut.push_back(IDs[i]);
	}
	return lOut;
}

TPtr<CBSP_LinkContext> NewContext(const CThreeLeafTree& _T, int _nIDs, int _nLinks)
{
	TPtr<CBSP_LinkContext> spCtx = new CBSP_LinkContext;
	spCtx->Create(_T.Tree(), _nIDs, _nLinks);
	return spCtx;
}
} // namespace

// EnumBox reads packed copies of the leaf chains: every insert and remove between two
// queries must show in the next one, in chain order.
TEST(BSPLinkContext, EnumBoxFollowsEveryChange)
{
	CThreeLeafTree T;
	TPtr<CBSP_LinkContext> spCtx = NewContext(T, 200, 300);
	CBSP_LinkContext& C = *spCtx;
	uint16 IDs[512];
	std::mt19937 Rng(6801);
	std::uniform_real_distribution<fp32> X(-20, 30);
	for (int Step = 0; Step < 4000; Step++)
	{
		const int id = int(Rng() % 200);
		const int Op = int(Rng() % 5);
		if (Op == 0)
			C.Remove(id);
		else if (Op == 1)
			C.Insert(id, int(Rng() % 4));
		else if (Op == 2)
		{
			fp32 a = X(Rng), b = X(Rng);
			C.Insert(id, BoxX(std::min(a, b), std::max(a, b)), 0);
		}
		// Each box twice: the first query may pack a leaf, the second reads the copy.
		fp32 a = X(Rng), b = X(Rng);
		if (a > b)
			std::swap(a, b);
		const std::vector<int> Expected = BoxListing(C, a, b);
		for (int Pass = 0; Pass < 2; Pass++)
		{
			const int n = C.EnumBox(BoxX(a, b), IDs, 512, nullptr, 0);
			ASSERT_EQ(std::vector<int>(IDs, IDs + n), Expected) << Step;
		}
	}
	ExpectConsistent(C);

	// A new context of the same size starts with no copies of the old one's leaves.
	C.Create(T.Tree(), 200, 300);
	EXPECT_EQ(C.EnumBox(BoxX(-100, 100), IDs, 512, nullptr, 0), 0);
}

// A leaf chain holding a link past the pool is walked link by link: every EnumBox lists
// the ids before it and reports the link.
TEST(BSPLinkContext, EnumBoxReportsADamagedChainEachTime)
{
	CThreeLeafTree T;
	TPtr<CBSP_LinkContext> spCtx = NewContext(T, 100, 256);
	CBSP_LinkContext& C = *spCtx;
	for (int id = 1; id <= 3; id++)
		C.Insert(id, 1);
	uint16 IDs[32];
	int n = C.EnumBox(BoxX(1, 2), IDs, 32, nullptr, 0);
	EXPECT_EQ(std::vector<int>(IDs, IDs + n), (std::vector<int>{3, 2, 1}));

	C.m_pLinks[C.m_piIDLinks[2]].m_iPLNext = 60000;
	C.Insert(4, 1); // a change to the leaf: its copy is made again
	for (int Pass = 0; Pass < 2; Pass++)
	{
		NTestSupport::CTraceBuffer Trace;
		n = C.EnumBox(BoxX(1, 2), IDs, 32, nullptr, 0);
		EXPECT_EQ(std::vector<int>(IDs, IDs + n), (std::vector<int>{4, 3, 2}));
		EXPECT_EQ(std::string(Trace.Text()), "MRTC Assert: Link out of range. 60000/256\n");
	}
	for (int id = 0; id < 100; id++)
		EXPECT_FALSE(C.IsTagged(id));
}

// Storage is sized at Create: inserts, removes and box queries (which pack the leaves
// they reach) allocate nothing after it, however the chains change.
TEST(BSPLinkContext, NothingIsAllocatedAfterCreate)
{
	CThreeLeafTree T;
	TPtr<CBSP_LinkContext> spCtx = NewContext(T, 200, 1024);
	CBSP_LinkContext& C = *spCtx;
	uint16 IDs[512];
	std::mt19937 Rng(1655);
	std::uniform_real_distribution<fp32> X(-20, 30);
	const int64 nAllocs = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
	int64 nListed = 0;
	for (int Step = 0; Step < 4000; Step++)
	{
		const int id = int(Rng() % 200);
		const int Op = int(Rng() % 3);
		fp32 a = X(Rng), b = X(Rng);
		if (a > b)
			std::swap(a, b);
		if (Op == 0)
			C.Remove(id);
		else if (Op == 1)
			C.Insert(id, BoxX(a, b), 0);
		nListed += C.EnumBox(BoxX(a, b), IDs, 512, nullptr, 0);
	}
	EXPECT_EQ(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nAllocs, 0);
	EXPECT_GT(nListed, 4000);
	ExpectConsistent(C);
}
