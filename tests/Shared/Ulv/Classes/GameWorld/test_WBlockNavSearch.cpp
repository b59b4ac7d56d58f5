// The grid path search: pool and warnings, start and destination rules, budgets,
// step-ups and falls, the open list, tolerance, partial results, the 16-bit limits
// of cost and estimate, debug drawing, and that a search allocates nothing.
#include "BlockNavTestWorld.h"
#include "ConsoleScope.h"
#include "MDA_MemoryManager.h"
#include "TestRenderContext.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

using namespace NBlockNavWorld;

namespace
{
TVector3Int16 C(int _x, int _y, int _z)
{
	return TVector3Int16(int16(_x), int16(_y), int16(_z));
}

// The taken node of a cell, or null.
CWBN_SearchNode* NodeAt(CWBN_SearchInstance* _pS, const TVector3Int16& _c)
{
	for (int i = 0; i < _pS->m_nNodes; i++)
		if (_pS->m_lNodes[i].m_Cell == _c)
			return &_pS->m_lNodes[i];
	return nullptr;
}

// A search of its own over the world's grid and service.
TPtr<CWBN_SearchInstance> NewSearch(CNavWorld& _W, int _MaxNodes = 4096)
{
	TPtr<CWBN_SearchInstance> spS = new CWBN_SearchInstance;
	spS->Create(_W.m_spGrid, _W.m_spNav, 64, _MaxNodes);
	return spS;
}
} // namespace

TEST(WBlockNavSearch, PoolSizeStartAndDestinationRules)
{
	NTestSupport::CConsoleScope Con;
	CNavWorld W(Floor(10));
	TPtr<CWBN_SearchInstance> spS = NewSearch(W, 40000);
	EXPECT_EQ(spS->m_MaxNodes, 32767);
	EXPECT_EQ(spS->m_lNodes.Len(), 32767);
	EXPECT_EQ(Con.m_lLines, (std::vector<std::string> {"(CWBN_SearchInstance::Create) WARNING: Maxnodes cannot be greater than 32767."}));

	struct CCase
	{
		TVector3Int16 m_From, m_To;
		int m_Status;
	};
	for (const CCase& t : {CCase {C(10, 10, 10), C(40, 10, 10), WBN_SEARCH_NOPATH}, CCase {C(0, 10, 10), C(40, 10, 10), WBN_SEARCH_STARTOUTSIDE},
			 CCase {C(10, 10, 10), C(63, 10, 10), WBN_SEARCH_DESTOUTSIDE}, CCase {C(10, 10, 10), C(40, 10, 8), WBN_SEARCH_DESTBLOCKED},
			 CCase {C(10, 10, 8), C(40, 10, 10), WBN_SEARCH_STARTBLOCKED}})
	{
		Con.m_lLines.clear();
		CWBN_SearchParams P = W.Params(t.m_From, t.m_To);
		spS->Search_Create(&P);
		EXPECT_EQ(spS->m_Status, t.m_Status) << t.m_From.x << " " << t.m_To.x;
		EXPECT_EQ(spS->m_Params.m_CellRadius, 1);
		EXPECT_EQ(spS->m_Params.m_CellHeight, 4);
		EXPECT_EQ(spS->m_Params.m_CellStandHeight, 4);
		EXPECT_EQ(Con.m_lLines.size(), t.m_Status == WBN_SEARCH_DESTBLOCKED ? 1u : 0u);
		if (t.m_Status != WBN_SEARCH_NOPATH && t.m_Status != WBN_SEARCH_STARTBLOCKED)
		{
			// A final status: the first slice answers it.
			EXPECT_EQ(spS->m_nNodes, 0);
			int Budget = 8;
			EXPECT_EQ(spS->Search_Execute(&Budget, 0, 0), t.m_Status);
		}
	}
	// After a search that expanded nodes, one that stops at its start keeps nothing of it.
	CWBN_SearchParams P = W.Params(C(10, 10, 10), C(40, 10, 10));
	spS->Search_Create(&P);
	int Budget = 20;
	spS->Search_Execute(&Budget, 0, 0);
	ASSERT_GT(spS->m_nExpanded, 0);
	P = W.Params(C(10, 10, 10), C(40, 10, 8));
	Con.m_lLines.clear();
	spS->Search_Create(&P);
	EXPECT_EQ(Con.m_lLines, (std::vector<std::string> {"Search_Create cannot reach destination"}));
	EXPECT_EQ(spS->m_nExpanded, 0);
	EXPECT_EQ(spS->m_nNodes, 0);

	// The start node: the estimate in three dimensions, airborne when off the ground.
	P = W.Params(C(10, 10, 14), C(13, 14, 10));
	spS->Search_Create(&P);
	ASSERT_EQ(spS->m_nNodes, 1);
	EXPECT_EQ(spS->m_lNodes[0].m_Estimate, 102); // trunc(16 sqrt(9 + 16 + 16))
	EXPECT_EQ(spS->m_lNodes[0].GetMoveFlags(), WBN_MOVE_AIRBORNE);
	EXPECT_EQ(spS->m_pLastNode, &spS->m_lNodes[0]);
}

TEST(WBlockNavSearch, AStartThatCannotHoldTheBody)
{
	// Boxed in: every neighbour is solid, so the start's expansion yields nothing.
	CNavWorld Boxed([](int _x, int _y, int _z) { return (_x == 10 && _y == 10 && _z >= 10 && _z < 14) ? 1 : 0; });
	TPtr<CWBN_SearchInstance> spS = NewSearch(Boxed);
	CWBN_SearchParams P = Boxed.Params(C(10, 10, 10), C(10, 10, 10));
	P.m_bSearchNearDst = 1;
	spS->Search_Create(&P);
	EXPECT_EQ(spS->m_Status, WBN_SEARCH_STARTBLOCKED);
	int Budget = 8;
	EXPECT_EQ(spS->Search_Execute(&Budget, 0, -1), WBN_SEARCH_STARTBLOCKED);

	// A post at the start block's corner: the block is not free, a diagonal step away
	// is (it does not read the corner). Once a second node is taken the status is 6,
	// and a closed room ends with it.
	CNavWorld Room([](int _x, int _y, int _z) {
		const bool bRing = (_x == 5 || _x == 15) ? (_y >= 5 && _y <= 15) : (_y == 5 || _y == 15) && _x >= 5 && _x <= 15;
		if (_z < 10 || bRing)
			return 0;
		return (_x == 11 && _y == 11) ? 0 : 1;
	});
	spS = NewSearch(Room);
	P = Room.Params(C(10, 10, 10), C(40, 40, 10));
	P.m_bSearchNearDst = 0;
	spS->Search_Create(&P);
	EXPECT_EQ(spS->m_Status, WBN_SEARCH_STARTBLOCKED);
	Budget = 2;
	EXPECT_EQ(spS->Search_Execute(&Budget, 0, 0), WBN_SEARCH_INPROGRESS);
	EXPECT_EQ(spS->m_Status, WBN_SEARCH_NOPATH);
	EXPECT_EQ(Room.Run(spS), WBN_SEARCH_NOPATH);
}

TEST(WBlockNavSearch, NearDestinationCandidates)
{
	// The destination (30, 30) blocked by pillars: distance-1 candidates in their order
	// (1, 0), (-1, 0), (0, 1), ... before any at distance 2.
	struct CCase
	{
		std::vector<std::pair<int, int>> m_lPillars;
		TVector3Int16 m_Expected;
	};
	for (const CCase& t : {CCase {{{31, 30}}, C(29, 30, 10)}, CCase {{{30, 30}}, C(32, 30, 10)},
			 CCase {{{29, 30}, {31, 30}}, C(30, 32, 10)}, CCase {{{30, 29}, {30, 31}}, C(32, 30, 10)}})
	{
		CNavWorld W([&](int _x, int _y, int _z) {
			for (auto& p : t.m_lPillars)
				if (_x == p.first && _y == p.second)
					return 0;
			return _z < 10 ? 0 : 1;
		});
		TPtr<CWBN_SearchInstance> spS = NewSearch(W);
		CWBN_SearchParams P = W.Params(C(10, 10, 10), C(30, 30, 10), true);
		spS->Search_Create(&P);
		EXPECT_EQ(spS->m_Status, WBN_SEARCH_NOPATH);
		EXPECT_EQ(spS->m_Params.m_Dst, t.m_Expected) << t.m_Expected.x << "," << t.m_Expected.y;
	}
	// A body 3 cells wider than one cell (R = 2) looks 6 rings out. A wall from x = 20
	// to 30 + k leaves the first free candidate at (30 + k + 3, 30): ring 6 for k = 3;
	// for k = 4 none is found and the destination stays.
	for (const auto& [k, Expected] : {std::pair {3, C(36, 30, 10)}, std::pair {4, C(30, 30, 10)}})
	{
		const int Right = 30 + k;
		CNavWorld W([Right](int _x, int, int _z) { return (_z < 10 || (_x >= 20 && _x <= Right)) ? 0 : 1; });
		TPtr<CWBN_SearchInstance> spS = NewSearch(W);
		CWBN_SearchParams P = W.Params(C(5, 5, 10), C(30, 30, 10), true);
		P.m_WidthX = P.m_WidthY = 32;
		spS->Search_Create(&P);
		EXPECT_EQ(spS->m_Params.m_CellRadius, 2);
		EXPECT_EQ(spS->m_Params.m_Dst, Expected) << "k " << k;
	}
}

TEST(WBlockNavSearch, BudgetsToleranceAndThePool)
{
	CNavWorld W(Floor(10));
	TPtr<CWBN_SearchInstance> spS = NewSearch(W);
	CWBN_SearchParams P = W.Params(C(10, 10, 10), C(30, 10, 10));
	spS->Search_Create(&P);
	int Budget = 1;
	EXPECT_EQ(spS->Search_Execute(&Budget, 0, 0), WBN_SEARCH_INPROGRESS);
	EXPECT_EQ(Budget, 0);
	EXPECT_EQ(spS->m_nExpanded, 2);
	// Within tolerance per axis: found before the destination cell itself.
	EXPECT_EQ(W.Run(spS, 2), WBN_SEARCH_FOUND);
	ASSERT_NE(spS->m_pFound, nullptr);
	EXPECT_EQ(spS->m_pFound->m_Cell, C(28, 10, 10));
	Budget = 8;
	EXPECT_EQ(spS->Search_Execute(&Budget, 0, 2), WBN_SEARCH_FOUND); // remembered
	// Straight along x: 7 per step, no edge penalty on flat ground.
	EXPECT_EQ(spS->m_pFound->m_Cost, 18 * 7);

	// The expansion limit.
	spS->Search_Create(&P);
	Budget = 100;
	EXPECT_EQ(spS->Search_Execute(&Budget, 3, 0), WBN_SEARCH_NOPATH);
	EXPECT_EQ(spS->m_nExpanded, 4);

	// A pool of 10 runs out: further moves are refused and the search ends with 7.
	TPtr<CWBN_SearchInstance> spSmall = NewSearch(W, 10);
	spSmall->Search_Create(&P);
	EXPECT_EQ(W.Run(spSmall), WBN_SEARCH_OUTOFNODES);
	EXPECT_EQ(spSmall->m_nNodes, 10);
}

TEST(WBlockNavSearch, StepUpsAndLedges)
{
	// Platforms raised by 1, 2 and 3 cells beyond x = 12, in three rows of y.
	CNavWorld W([](int _x, int _y, int _z) {
		const int Rise = _y < 20 ? 1 : _y < 40 ? 2 : 3;
		return _z < (_x >= 12 ? 10 + Rise : 10) ? 0 : 1;
	});
	TPtr<CWBN_SearchInstance> spS = NewSearch(W);
	for (const auto& [y, Cost, z] : {std::tuple {10, 4 + 7, 11}, std::tuple {30, 64 + 7 + 4 * 3, 12}, std::tuple {50, -1, 0}})
	{
		CWBN_SearchParams P = W.Params(C(11, y, 10), C(40, y, 13));
		spS->Search_Create(&P);
		spS->PushChildren(&spS->m_lNodes[0]);
		CWBN_SearchNode* pUp = nullptr;
		for (int i = 1; i < spS->m_nNodes; i++)
			if (spS->m_lNodes[i].m_Cell.x == 12 && spS->m_lNodes[i].m_Cell.y == y)
				pUp = &spS->m_lNodes[i];
		if (Cost < 0)
		{
			EXPECT_EQ(pUp, nullptr); // three cells is out of reach in one move
			continue;
		}
		ASSERT_NE(pUp, nullptr) << y;
		EXPECT_EQ(pUp->m_Cell.z, z);
		EXPECT_EQ(pUp->m_Cost, Cost);
		EXPECT_EQ(pUp->GetMoveFlags(), 0);
		EXPECT_EQ(pUp->m_Estimate, 28 * 16);
	}
}

TEST(WBlockNavSearch, WalkingOffALedgeFalls)
{
	// Ground z < 10 for x <= 20, a drop to z < 2 beyond.
	CNavWorld W([](int _x, int, int _z) { return _z < (_x <= 20 ? 10 : 2) ? 0 : 1; });
	TPtr<CWBN_SearchInstance> spS = NewSearch(W);
	CWBN_SearchParams P = W.Params(C(21, 10, 10), C(50, 10, 2));
	spS->Search_Create(&P);
	ASSERT_EQ(spS->m_lNodes[0].GetMoveFlags(), 0); // the ledge's column still holds it
	spS->PushChildren(&spS->m_lNodes[0]);
	CWBN_SearchNode* p = NodeAt(spS, C(22, 10, 10));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->GetMoveFlags(), WBN_MOVE_AIRBORNE);
	EXPECT_EQ(p->GetSpeed(), 0);
	EXPECT_EQ(p->m_Cost, 7);
	// Speeds 0, -4, -8 straight down, one cell each.
	for (const auto& [z, v] : {std::pair {9, -4}, std::pair {8, -8}})
	{
		spS->PushChildren(p);
		p = NodeAt(spS, C(22, 10, z));
		ASSERT_NE(p, nullptr) << z;
		EXPECT_EQ(p->GetSpeed(), v);
		EXPECT_EQ(p->GetMoveFlags(), WBN_MOVE_AIRBORNE);
	}
	// From -8 the directional rule: down by the speed in quarter cells, speed - 1.
	spS->PushChildren(p);
	p = NodeAt(spS, C(22, 10, 6));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->GetSpeed(), -9);
	EXPECT_EQ(p->GetSubHeight(), 0);
	EXPECT_EQ(p->m_Cost, 7 + 1 + 8); // one extra per try, 8 per quarter cell below -8
	spS->PushChildren(p);
	p = NodeAt(spS, C(22, 10, 3));
	ASSERT_NE(p, nullptr); // 4 - 9 - 4 = -9 quarter cells: three cells down, sub-height 3
	EXPECT_EQ(p->GetSubHeight(), 3);
	EXPECT_EQ(p->GetSpeed(), -10);
	EXPECT_EQ(p->m_Cost, 16 + 1 + 16);

	// The fall onto the lower ground: blocked tries go one cell higher.
	spS->PushChildren(p);
	CWBN_SearchNode* pLand = NodeAt(spS, C(22, 10, 2));
	ASSERT_NE(pLand, nullptr);
	EXPECT_EQ(pLand->GetMoveFlags(), 0);

	// Speed -24: the next fall is refused and its node stays a placeholder.
	CWBN_SearchNode* pHigh = spS->AllocNode();
	pHigh->m_Cell = C(40, 40, 40);
	pHigh->SetMoveFlags(WBN_MOVE_AIRBORNE);
	pHigh->SetSpeed(-24);
	const int nBefore = spS->m_nNodes, nOpen = spS->m_Open.m_nNodes;
	spS->PushChildren(pHigh);
	ASSERT_EQ(spS->m_nNodes, nBefore + 1);
	EXPECT_EQ(spS->m_lNodes[nBefore].m_Cell, C(-12345, -12345, -12345));
	EXPECT_EQ(spS->m_lNodes[nBefore].GetSpeed(), -25);
	EXPECT_FALSE(spS->IsVisited(C(40, 40, 34)));
	EXPECT_EQ(spS->m_Open.m_nNodes, nOpen);
}

TEST(WBlockNavSearch, TheOpenListKeepsPushOrderForEqualKeys)
{
	CWBN_SearchHeap Heap;
	Heap.Init(8);
	CWBN_SearchNode lNodes[9] = {};
	const int lKeys[9] = {5, 3, 5, 3, 7, 5, 3, 1, 5};
	for (int i = 0; i < 9; i++)
	{
		lNodes[i].m_Cost = uint16(lKeys[i]);
		lNodes[i].m_iNode = int16(i);
	}
	for (int i = 0; i < 8; i++)
		EXPECT_TRUE(Heap.Push(&lNodes[i]));
	EXPECT_FALSE(Heap.Push(&lNodes[8])); // full
	std::vector<int> lOrder;
	while (CWBN_SearchNode* p = Heap.Pop())
		lOrder.push_back(p->m_iNode);
	// The order the sift rules give (worked by hand): sifting moves only past strictly
	// smaller keys, so two equal nodes leave in push order.
	EXPECT_EQ(lOrder, (std::vector<int> {7, 1, 3, 6, 2, 0, 5, 4}));
	EXPECT_EQ(Heap.Pop(), nullptr);
	Heap.Push(&lNodes[0]);
	Heap.Push(&lNodes[2]);
	EXPECT_EQ(Heap.Pop(), &lNodes[0]);
	EXPECT_EQ(Heap.Pop(), &lNodes[2]);
	// The key is 32 bits: two saturated halves still order above a smaller sum.
	CWBN_SearchNode a {}, b {};
	a.m_Cost = 65535;
	a.m_Estimate = 65535;
	b.m_Cost = 65535;
	b.m_Estimate = 1;
	Heap.Init(2);
	Heap.Push(&a);
	Heap.Push(&b);
	EXPECT_EQ(Heap.Pop(), &b);
}

// The open list against the plain rules, on many equal keys: a push rises past
// strictly larger parents; a pop moves the last entry to the top and sinks it toward
// the smaller child (the first of two equal) while that child is strictly smaller.
TEST(WBlockNavSearch, TheOpenListPopsAsThePlainSiftRulesDo)
{
	class CPlainHeap
	{
	public:
		std::vector<std::pair<uint32, CWBN_SearchNode*>> m_l {{0, nullptr}};
		void Push(CWBN_SearchNode* _p)
		{
			m_l.push_back({_p->GetKey(), _p});
			for (size_t i = m_l.size() - 1; i > 1 && m_l[i].first < m_l[i / 2].first; i /= 2)
				std::swap(m_l[i], m_l[i / 2]);
		}
		CWBN_SearchNode* Pop()
		{
			if (m_l.size() == 1)
				return nullptr;
			CWBN_SearchNode* pTop = m_l[1].second;
			m_l[1] = m_l.back();
			m_l.pop_back();
			const size_t n = m_l.size() - 1;
			for (size_t i = 1;;)
			{
				size_t c = 2 * i;
				if (c > n)
					break;
				if (c + 1 <= n && m_l[c + 1].first < m_l[c].first)
					c++;
				if (!(m_l[c].first < m_l[i].first))
					break;
				std::swap(m_l[i], m_l[c]);
				i = c;
			}
			return pTop;
		}
	};
	std::mt19937 Rand(5);
	std::vector<CWBN_SearchNode> lNodes(3000);
	for (int Round = 0; Round < 3; Round++)
	{
		// Few distinct keys (many ties), then a wide spread.
		const uint32 nKeys = Round == 0 ? 3 : Round == 1 ? 40 : 60000;
		CWBN_SearchHeap Heap;
		Heap.Init(int(lNodes.size()));
		CPlainHeap Plain;
		size_t iNext = 0;
		int nPopped = 0;
		while (iNext < lNodes.size() || Heap.Peek())
		{
			if (iNext < lNodes.size() && Rand() % 3 != 0)
			{
				CWBN_SearchNode& N = lNodes[iNext++];
				N.m_Cost = uint16(Rand() % nKeys);
				N.m_Estimate = 0;
				ASSERT_TRUE(Heap.Push(&N));
				Plain.Push(&N);
			}
			else
			{
				CWBN_SearchNode* p = Plain.Pop();
				ASSERT_EQ(Heap.Pop(), p) << "round " << Round << ", pop " << nPopped;
				nPopped += p != nullptr;
			}
		}
		EXPECT_EQ(Plain.Pop(), nullptr);
		EXPECT_EQ(nPopped, int(lNodes.size()));
	}
}

TEST(WBlockNavSearch, CostAndEstimateSaturateInsteadOfWrapping)
{
	CNavWorld W(Floor(10));
	TPtr<CWBN_SearchInstance> spS = NewSearch(W);
	CWBN_SearchParams P = W.Params(C(10, 10, 10), C(40, 10, 10));
	spS->Search_Create(&P);
	// A destination 5000 cells away (a far grid), a start cost near the limit.
	spS->m_Params.m_Dst = C(5010, 10, 10);
	spS->m_lNodes[0].m_Cost = 65530;
	spS->PushChildren(&spS->m_lNodes[0]);
	CWBN_SearchNode* p = NodeAt(spS, C(11, 10, 10));
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_Estimate, 65535); // 16 x 4999 would wrap to 14448
	EXPECT_EQ(p->m_Cost, 65535);     // 65530 + 7 would wrap to 1
	// And the open list still takes the cheap nodes first.
	CWBN_SearchNode* pNear = spS->AllocNode();
	pNear->m_Cell = C(12, 12, 10);
	pNear->m_Cost = 100;
	pNear->m_Estimate = 100;
	spS->m_Open.Push(pNear);
	EXPECT_EQ(spS->m_Open.Pop(), pNear);
}

TEST(WBlockNavSearch, PartialResults)
{
	CNavWorld W(Floor(10));
	TPtr<CWBN_SearchInstance> spS = NewSearch(W);
	CWBN_SearchParams P = W.Params(C(5, 5, 10), C(58, 5, 10));
	spS->Search_Create(&P);
	int Budget = 3;
	ASSERT_EQ(spS->Search_Execute(&Budget, 0, 0), WBN_SEARCH_INPROGRESS);

	// Without allow-partial: false, and the result is left as it was.
	TPtr<CWBN_SearchResult> spResult = new CWBN_SearchResult;
	spResult->m_lNodes.SetLen(2);
	spResult->m_Cost = 77;
	EXPECT_FALSE(spS->GetResult(spResult, false));
	EXPECT_EQ(spResult->GetNumNodes(), 2);
	EXPECT_EQ(spResult->GetCost(), 77);

	// Close to the start: the scanned node nearest to the destination.
	EXPECT_FALSE(spS->GetResult(spResult, true));
	ASSERT_GT(spResult->GetNumNodes(), 1);
	EXPECT_EQ(spResult->GetNode(spResult->GetNumNodes() - 1).m_Cell, C(8, 5, 10));
	EXPECT_EQ(spResult->GetNode(0).m_Pos, P.m_SrcPos);
	// More than 32 cells out: the best open node.
	Budget = 40;
	ASSERT_EQ(spS->Search_Execute(&Budget, 0, 0), WBN_SEARCH_INPROGRESS);
	CWBN_SearchNode* pBest = spS->m_Open.Peek();
	ASSERT_NE(pBest, nullptr);
	ASSERT_GT((pBest->m_Cell.x - 5) * (pBest->m_Cell.x - 5), 1024);
	const int nOpen = spS->m_Open.m_nNodes;
	EXPECT_FALSE(spS->GetResult(spResult, true));
	EXPECT_EQ(spResult->GetNode(spResult->GetNumNodes() - 1).m_Cell, pBest->m_Cell);
	EXPECT_EQ(spS->m_Open.m_nNodes, nOpen); // put back
	// The search goes on to the end and gives the whole path.
	EXPECT_EQ(W.Run(spS), WBN_SEARCH_FOUND);
	EXPECT_TRUE(spS->GetResult(spResult, false));
	EXPECT_EQ(spResult->GetNumNodes(), 54);
	EXPECT_EQ(spResult->GetNode(53).m_Pos, P.m_DstPos);
}

TEST(WBlockNavSearch, ASearchAllocatesNothing)
{
	CNavWorld W([](int _x, int _y, int _z) {
		if (_z < 10 || (_x == 30 && _y < 50))
			return 0;
		return 1;
	});
	CWBN_SearchParams P = W.Params(C(10, 10, 10), C(50, 10, 10));
	const CDA_MemoryManager::SBlockCounts Start = CDA_MemoryManager::GetThreadSystemBlocks();
	const int i = W->Search_Create(&P, 1);
	int Code = WBN_SEARCH_INPROGRESS;
	while (Code == WBN_SEARCH_INPROGRESS)
	{
		int Budget = 8;
		Code = W->Search_Execute(i, &Budget, 0, 2);
	}
	const CDA_MemoryManager::SBlockCounts End = CDA_MemoryManager::GetThreadSystemBlocks();
	EXPECT_EQ(Code, WBN_SEARCH_FOUND);
	EXPECT_EQ(End.m_nAllocs - Start.m_nAllocs, 0);
	EXPECT_EQ(End.m_nFrees - Start.m_nFrees, 0);
	TPtr<CWBN_SearchResult> spResult = new CWBN_SearchResult;
	EXPECT_TRUE(W->Search_GetResult(i, spResult, false));
	W->Search_Release(i, 1);
	// Around the wall's end at y = 50.
	bool bPassed = false;
	for (int j = 0; j < spResult->GetNumNodes(); j++)
		bPassed |= spResult->GetNode(j).m_Cell.x == 30 && spResult->GetNode(j).m_Cell.y >= 51;
	EXPECT_TRUE(bPassed);
}

TEST(WBlockNavSearch, RenderNodesDrawsLinksInTheirColours)
{
	CNavWorld W([](int _x, int, int _z) { return _z < (_x <= 20 ? 10 : 2) ? 0 : 1; });
	TPtr<CWBN_SearchInstance> spS = NewSearch(W);
	CWBN_SearchParams P = W.Params(C(21, 10, 10), C(50, 10, 2));
	spS->Search_Create(&P);
	spS->PushChildren(&spS->m_lNodes[0]);
	CWBN_SearchNode* pAir = NodeAt(spS, C(22, 10, 10));
	CWBN_SearchNode* pGround = NodeAt(spS, C(20, 10, 10));
	ASSERT_TRUE(pAir && pGround);
	pGround->SetMoveFlags(0);
	CWBN_SearchNode* pJump = NodeAt(spS, C(20, 11, 10));
	ASSERT_NE(pJump, nullptr);
	pJump->SetMoveFlags(WBN_MOVE_JUMP | WBN_MOVE_AIRBORNE);
	NTestSupport::CRecordingRC RC;
	spS->RenderNodes(&RC);
	const std::vector<NTestSupport::CRCCall> lWires = RC.Calls("Render_Wire");
	ASSERT_EQ(int(lWires.size()), spS->m_nNodes - 1); // every taken node but the start
	std::map<std::pair<int, int>, uint32> lColours;
	for (auto& c : lWires)
		lColours[{int(c.m_lV[1].k[0]), int(c.m_lV[1].k[1])}] = c.m_Color;
	EXPECT_EQ(lColours[std::make_pair(22 * 8 + 4, 10 * 8 + 4)], 0xFF7F7F00u);
	EXPECT_EQ(lColours[std::make_pair(20 * 8 + 4, 10 * 8 + 4)], 0xFF7F0000u);
	EXPECT_EQ(lColours[std::make_pair(20 * 8 + 4, 11 * 8 + 4)], 0xFF007F00u);
	EXPECT_EQ(lWires[0].m_lV[0], W.At(21, 10, 10));
	// A found search draws only its path.
	spS->m_pFound = pAir;
	RC.m_lCalls.clear();
	spS->RenderNodes(&RC);
	EXPECT_EQ(RC.Calls("Render_Wire").size(), 1u);
}
