// Intrusive AVL trees.
#include "MDA_AVLTree.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

typedef CDA_AVLTreeableMember CMember;

// An object with two integer keys; it leaves its trees in its own destructor, while
// its keys are still those of a CAVLNode.
class CAVLNode : public CDA_AVLTreeable
{
public:
	int m_Key;
	int m_Key2;
	explicit CAVLNode(int _Key = 0, int _Key2 = 0) : m_Key(_Key), m_Key2(_Key2) {}
	~CAVLNode() { AVLTree_RemoveFromAllTrees(); }
};

int CompareInts(int _ObjKey, int _Key)
{
	return (_Key > _ObjKey) ? 1 : ((_Key < _ObjKey) ? -1 : 0);
}

// Orders CAVLNodes by m_Key.
class CIntTree : public CDA_AVLTree
{
public:
	int m_nCompares = 0;
	int Compare(CDA_AVLTreeable* _pObject, void* _pKey) override
	{
		m_nCompares++;
		return CompareInts(static_cast<CAVLNode*>(_pObject)->m_Key, *(int*)_pKey);
	}
	void* GetKey(CDA_AVLTreeable* _pObject) override { return &static_cast<CAVLNode*>(_pObject)->m_Key; }
	CAVLNode* Exact(int _Key) { return static_cast<CAVLNode*>(FindExact(&_Key)); }
	CAVLNode* SmallestLarger(int _Key) { return static_cast<CAVLNode*>(FindSmallestLarger(&_Key)); }
	CAVLNode* LargerSmallest(int _Key) { return static_cast<CAVLNode*>(FindLargerSmallest(&_Key)); }
};

// Orders CAVLNodes by m_Key2.
class CIntTree2 : public CDA_AVLTree
{
public:
	int Compare(CDA_AVLTreeable* _pObject, void* _pKey) override
	{
		return CompareInts(static_cast<CAVLNode*>(_pObject)->m_Key2, *(int*)_pKey);
	}
	void* GetKey(CDA_AVLTreeable* _pObject) override { return &static_cast<CAVLNode*>(_pObject)->m_Key2; }
};

int KeyOf(const CMember* _pMember)
{
	return static_cast<CAVLNode*>(_pMember->m_pTreeable)->m_Key;
}

// Checks the whole tree: strictly ascending keys in order, every stored balance equal
// to the real height difference, no difference above one, every record naming the
// tree and found in its object's membership chain. Appends the keys in order and
// returns the height.
int ValidateSubtree(const CMember* _pNode, const CDA_AVLTree* _pTree, int (*_pfnKey)(const CMember*),
	std::vector<int>& _Keys, bool& _bOk)
{
	if (!_pNode)
		return 0;
	int hLeft = ValidateSubtree(_pNode->m_pLeft, _pTree, _pfnKey, _Keys, _bOk);
	int Key = _pfnKey(_pNode);
	if (!_Keys.empty() && _Keys.back() >= Key)
	{
		ADD_FAILURE() << "keys out of order at " << Key;
		_bOk = false;
	}
	_Keys.push_back(Key);
	int hRight = ValidateSubtree(_pNode->m_pRight, _pTree, _pfnKey, _Keys, _bOk);

	int Expected = (hLeft == hRight) ? CMember::AVL_BALANCED
					   : (hLeft > hRight ? CMember::AVL_LEFTHEAVY : CMember::AVL_RIGHTHEAVY);
	if (std::abs(hLeft - hRight) > 1 || _pNode->GetBalance() != Expected)
	{
		ADD_FAILURE() << "unbalanced or wrong balance at " << Key << ": heights " << hLeft << "/" << hRight
					  << ", stored " << _pNode->GetBalance();
		_bOk = false;
	}
	if (_pNode->m_pTree != _pTree)
	{
		ADD_FAILURE() << "record of " << Key << " names another tree";
		_bOk = false;
	}
	// The record must be in its object's chain, with consistent back links.
	bool bInChain = false;
	const CMember* pPrev = nullptr;
	for (const CMember* p = _pNode->m_pTreeable ? _pNode->m_pTreeable->m_pFirstMember : nullptr; p;
		 p = p->m_pNextTreeable)
	{
		if (p->GetPrevTreaable() != pPrev || p->m_pTreeable != _pNode->m_pTreeable)
		{
			ADD_FAILURE() << "broken membership chain of " << Key;
			_bOk = false;
			break;
		}
		bInChain |= (p == _pNode);
		pPrev = p;
	}
	if (!bInChain)
	{
		ADD_FAILURE() << "record of " << Key << " is not in its object's chain";
		_bOk = false;
	}
	return 1 + std::max(hLeft, hRight);
}

// The keys of a valid tree in order (fails the test when the tree is invalid).
std::vector<int> ValidatedKeys(const CDA_AVLTree& _Tree, int (*_pfnKey)(const CMember*) = KeyOf)
{
	std::vector<int> Keys;
	bool bOk = true;
	ValidateSubtree(_Tree.GetRoot(), &_Tree, _pfnKey, Keys, bOk);
	EXPECT_TRUE(bOk);
	return Keys;
}

std::string g_AVLTrace;
void AVLTraceSink(const char* _pText)
{
	g_AVLTrace += _pText;
}

class CAVLTraceCapture
{
	PFN_MRTC_TraceSink m_pfnOld;

public:
	CAVLTraceCapture()
	{
		g_AVLTrace.clear();
		m_pfnOld = MRTC_SetTraceSink(AVLTraceSink);
	}
	~CAVLTraceCapture() { MRTC_SetTraceSink(m_pfnOld); }
};

} // namespace

TEST(AVLTree, ThreeAscendingKeysGiveRootTwo)
{
	int32 nLive = CMember::m_Pool.GetNumLive();
	{
		CIntTree Tree;
		CAVLNode a(1), b(2), c(3);
		EXPECT_TRUE(a.AVLTree_Insert(Tree));
		EXPECT_TRUE(b.AVLTree_Insert(Tree));
		EXPECT_TRUE(c.AVLTree_Insert(Tree));

		ASSERT_NE(Tree.GetRoot(), nullptr);
		EXPECT_EQ(KeyOf(Tree.GetRoot()), 2);
		EXPECT_EQ(Tree.GetRoot()->GetBalance(), CMember::AVL_BALANCED);
		ASSERT_NE(Tree.GetRoot()->m_pLeft, nullptr);
		ASSERT_NE(Tree.GetRoot()->m_pRight, nullptr);
		EXPECT_EQ(KeyOf(Tree.GetRoot()->m_pLeft), 1);
		EXPECT_EQ(KeyOf(Tree.GetRoot()->m_pRight), 3);
		EXPECT_EQ(CMember::m_Pool.GetNumLive(), nLive + 3);

		// Removing the root leaves a valid tree of 1 and 3; b is in no tree.
		b.AVLTree_Remove(Tree);
		EXPECT_EQ(ValidatedKeys(Tree), (std::vector<int>{1, 3}));
		EXPECT_FALSE(b.AVLTree_IsInTree(&Tree));
		EXPECT_EQ(b.m_pFirstMember, nullptr);
		EXPECT_TRUE(a.AVLTree_IsInTree(&Tree));
		EXPECT_TRUE(c.AVLTree_IsInTree(&Tree));
		EXPECT_EQ(Tree.Exact(2), nullptr);
		EXPECT_EQ(Tree.Exact(1), &a);
		EXPECT_EQ(Tree.Exact(3), &c);
		EXPECT_EQ(CMember::m_Pool.GetNumLive(), nLive + 2);
	}
	EXPECT_EQ(CMember::m_Pool.GetNumLive(), nLive);
}

TEST(AVLTree, BestFitQueries)
{
	CIntTree Tree;
	std::vector<std::unique_ptr<CAVLNode>> Nodes;
	for (int Key : {10, 20, 30, 40, 50})
	{
		Nodes.push_back(std::make_unique<CAVLNode>(Key));
		ASSERT_TRUE(Nodes.back()->AVLTree_Insert(Tree));
	}

	struct SCase
	{
		int m_Query;
		int m_SmallestLarger; // -1: null
		int m_LargerSmallest; // -1: null
	};
	const SCase Cases[] = {
		{5, 10, -1},   // below every key
		{10, 10, 10},  // the smallest key itself
		{15, 20, 10},  // between two keys
		{30, 30, 30},  // an exact hit in the middle
		{49, 50, 40},
		{50, 50, 50},  // the largest key itself
		{51, -1, 50},  // above every key
		{-1000, 10, -1},
		{1000, -1, 50},
	};
	for (const SCase& Case : Cases)
	{
		CAVLNode* pSL = Tree.SmallestLarger(Case.m_Query);
		CAVLNode* pLS = Tree.LargerSmallest(Case.m_Query);
		EXPECT_EQ(pSL ? pSL->m_Key : -1, Case.m_SmallestLarger) << "query " << Case.m_Query;
		EXPECT_EQ(pLS ? pLS->m_Key : -1, Case.m_LargerSmallest) << "query " << Case.m_Query;
	}
	EXPECT_EQ(static_cast<CAVLNode*>(Tree.FindLargest())->m_Key, 50);
	EXPECT_EQ(static_cast<CAVLNode*>(Tree.FindSmallest())->m_Key, 10);

	CIntTree Empty;
	int Key = 7;
	EXPECT_EQ(Empty.FindSmallestLarger(&Key), nullptr);
	EXPECT_EQ(Empty.FindLargerSmallest(&Key), nullptr);
	EXPECT_EQ(Empty.FindExact(&Key), nullptr);
	EXPECT_EQ(Empty.FindLargest(), nullptr);
}

TEST(AVLTree, SearchKeepsABetterCandidateGivenByTheCaller)
{
	CIntTree Tree;
	CAVLNode a(10), b(20), c(30);
	a.AVLTree_Insert(Tree);
	b.AVLTree_Insert(Tree);
	c.AVLTree_Insert(Tree);

	// A candidate from elsewhere (key 22) beats the tree's 30 for the query 21...
	CIntTree Other;
	CAVLNode x(22), y(12);
	x.AVLTree_Insert(Other);
	y.AVLTree_Insert(Other);
	int Query = 21;
	CMember* pBest = x.AVLTree_GetMember(&Other);
	Tree.SearchSmallestLarger(Tree.GetRoot(), &Query, pBest);
	EXPECT_EQ(pBest, x.AVLTree_GetMember(&Other));
	// ... but not the tree's 20 for the query 19.
	Query = 19;
	Tree.SearchSmallestLarger(Tree.GetRoot(), &Query, pBest);
	EXPECT_EQ(pBest, b.AVLTree_GetMember(&Tree));

	// The mirror: 12 beats 10 for the query 15, and loses to 20 for the query 25.
	Query = 15;
	pBest = y.AVLTree_GetMember(&Other);
	Tree.SearchLargerSmallest(Tree.GetRoot(), &Query, pBest);
	EXPECT_EQ(pBest, y.AVLTree_GetMember(&Other));
	Query = 25;
	Tree.SearchLargerSmallest(Tree.GetRoot(), &Query, pBest);
	EXPECT_EQ(pBest, b.AVLTree_GetMember(&Tree));

	// A given candidate whose key equals the tree's best is kept, both ways.
	CAVLNode z(20);
	z.AVLTree_Insert(Other);
	CMember* pGiven = z.AVLTree_GetMember(&Other);
	for (int iQuery : {19, 21})
	{
		Query = iQuery;
		pBest = pGiven;
		if (iQuery < 20)
			Tree.SearchSmallestLarger(Tree.GetRoot(), &Query, pBest);
		else
			Tree.SearchLargerSmallest(Tree.GetRoot(), &Query, pBest);
		EXPECT_EQ(pBest, pGiven) << "query " << iQuery;
	}
}

TEST(AVLTree, DuplicateKeyIsRefused)
{
	int32 nLive = CMember::m_Pool.GetNumLive();
	CIntTree Tree;
	CAVLNode a(5), b(5), c(6);
	ASSERT_TRUE(a.AVLTree_Insert(Tree));
	ASSERT_TRUE(c.AVLTree_Insert(Tree));
	CMember* pFirst = a.AVLTree_GetMember(&Tree);

	EXPECT_FALSE(b.AVLTree_Insert(Tree));
	EXPECT_EQ(b.m_pFirstMember, nullptr);
	EXPECT_EQ(a.AVLTree_GetMember(&Tree), pFirst);
	EXPECT_EQ(Tree.Exact(5), &a);
	// Inserting an object into a tree it is already in is the same case.
	EXPECT_FALSE(a.AVLTree_Insert(Tree));
	EXPECT_EQ(a.m_pFirstMember, pFirst);
	EXPECT_EQ(pFirst->m_pNextTreeable, nullptr);
	EXPECT_EQ(ValidatedKeys(Tree), (std::vector<int>{5, 6}));
	EXPECT_EQ(CMember::m_Pool.GetNumLive(), nLive + 2);

	// Removing an absent key does nothing.
	int Absent = 99;
	EXPECT_EQ(Tree.Remove(&Tree.m_pRoot, &Absent), AVLRES_NONE);
	b.AVLTree_Remove(Tree);
	EXPECT_EQ(ValidatedKeys(Tree), (std::vector<int>{5, 6}));
}

// Removal by key reports whether it removed and whether the subtree became lower.
TEST(AVLTree, RemoveByKeyReportsWhatItDid)
{
	struct SCase
	{
		int m_nKeys; // keys 1 to n inserted in order
		int m_Key;
		AVLRES m_Res;
	};
	const SCase Cases[] = {
		{1, 1, AVLRES_CHANGED}, // the only node: the tree becomes empty
		{2, 2, AVLRES_CHANGED}, // the right leaf under a right-heavy root
		{7, 4, AVLRES_DONE},    // the root of a full tree takes over 3, the height stays
		{7, 8, AVLRES_NONE},    // absent
	};
	for (const SCase& c : Cases)
	{
		SCOPED_TRACE(testing::Message() << c.m_nKeys << " keys, removing " << c.m_Key);
		int32 nLive = CMember::m_Pool.GetNumLive();
		CIntTree Tree;
		std::vector<std::unique_ptr<CAVLNode>> Nodes;
		std::vector<int> Expected;
		for (int Key = 1; Key <= c.m_nKeys; Key++)
		{
			Nodes.push_back(std::make_unique<CAVLNode>(Key));
			ASSERT_TRUE(Nodes.back()->AVLTree_Insert(Tree));
			if (Key != c.m_Key)
				Expected.push_back(Key);
		}
		int Key = c.m_Key;
		EXPECT_EQ(Tree.Remove(&Tree.m_pRoot, &Key), c.m_Res);
		EXPECT_EQ(ValidatedKeys(Tree), Expected);
		EXPECT_EQ(Tree.Exact(c.m_Key), nullptr);
		if (c.m_Key <= c.m_nKeys)
		{
			EXPECT_FALSE(Nodes[size_t(c.m_Key - 1)]->AVLTree_IsInTree(&Tree));
		}
		EXPECT_EQ(CMember::m_Pool.GetNumLive(), nLive + int32(Expected.size()));
	}
}

// RemoveMember answers whether the record was this tree's, and finds it after its
// object's key changed; RemoveAll leaves an empty tree that takes objects again.
TEST(AVLTree, RemoveMemberAndRemoveAll)
{
	CIntTree Tree, Other;
	CAVLNode a(1), b(2), x(1);
	ASSERT_TRUE(a.AVLTree_Insert(Tree));
	ASSERT_TRUE(b.AVLTree_Insert(Tree)); // root 1, right child 2
	ASSERT_TRUE(x.AVLTree_Insert(Other));

	EXPECT_FALSE(Tree.RemoveMember(nullptr));
	EXPECT_FALSE(Tree.RemoveMember(x.AVLTree_GetMember(&Other)));
	EXPECT_TRUE(x.AVLTree_IsInTree(&Other));
	EXPECT_EQ(ValidatedKeys(Tree), (std::vector<int>{1, 2}));

	EXPECT_TRUE(Tree.RemoveMember(b.AVLTree_GetMember(&Tree)));
	EXPECT_TRUE(Tree.RemoveMember(a.AVLTree_GetMember(&Tree)));
	EXPECT_TRUE(Tree.IsEmpty());

	// The largest key changed to 0 leads the search down the left side: the record
	// is found by the whole-tree search (after a leaf, from a bare root) and the
	// balances on its way are repaired.
	for (int nKeys : {2, 3})
	{
		SCOPED_TRACE(testing::Message() << nKeys << " keys");
		CIntTree Changed;
		std::vector<std::unique_ptr<CAVLNode>> Nodes;
		for (int Key = 1; Key <= nKeys; Key++)
		{
			Nodes.push_back(std::make_unique<CAVLNode>(Key));
			ASSERT_TRUE(Nodes.back()->AVLTree_Insert(Changed));
		}
		CAVLNode& Last = *Nodes.back();
		Last.m_Key = 0;
		EXPECT_TRUE(Changed.RemoveMember(Last.AVLTree_GetMember(&Changed)));
		EXPECT_EQ(Last.m_pFirstMember, nullptr);
		std::vector<int> Expected(size_t(nKeys - 1));
		std::iota(Expected.begin(), Expected.end(), 1);
		EXPECT_EQ(ValidatedKeys(Changed), Expected);
	}

	ASSERT_TRUE(a.AVLTree_Insert(Tree));
	ASSERT_TRUE(b.AVLTree_Insert(Tree));
	Tree.RemoveAll();
	EXPECT_TRUE(Tree.IsEmpty());
	EXPECT_EQ(a.m_pFirstMember, nullptr);
	EXPECT_EQ(b.m_pFirstMember, nullptr);
	EXPECT_TRUE(b.AVLTree_Insert(Tree));
	EXPECT_EQ(ValidatedKeys(Tree), (std::vector<int>{2}));
}

// Insertion and removal in many orders, each step checked against std::map and by a
// full validation of balances, order and membership chains.
TEST(AVLTree, RandomOperationsKeepInvariants)
{
	int32 nLive = CMember::m_Pool.GetNumLive();
	{
		const int nKeys = 300;
		std::vector<std::unique_ptr<CAVLNode>> Nodes;
		for (int i = 0; i < nKeys; i++)
			Nodes.push_back(std::make_unique<CAVLNode>(i * 3));

		CIntTree Tree;
		std::map<int, CAVLNode*> Model;
		std::mt19937 Rng(12345);
		for (int Step = 0; Step < 6000; Step++)
		{
			CAVLNode* pNode = Nodes[Rng() % nKeys].get();
			if (Rng() % 2)
			{
				bool bInserted = pNode->AVLTree_Insert(Tree);
				EXPECT_EQ(bInserted, Model.emplace(pNode->m_Key, pNode).second);
			}
			else
			{
				pNode->AVLTree_Remove(Tree);
				Model.erase(pNode->m_Key);
			}
			ASSERT_EQ(pNode->AVLTree_IsInTree(&Tree), Model.count(pNode->m_Key) == 1);

			if (Step % 7 == 0)
			{
				std::vector<int> Keys = ValidatedKeys(Tree);
				std::vector<int> Expected;
				for (auto& Pair : Model)
					Expected.push_back(Pair.first);
				ASSERT_EQ(Keys, Expected) << "step " << Step;
				ASSERT_EQ(CMember::m_Pool.GetNumLive(), nLive + int32(Model.size()));
			}

			// Queries against the map's bounds (keys are multiples of 3, queries not).
			int Query = int(Rng() % (nKeys * 3 + 10)) - 5;
			auto itLower = Model.lower_bound(Query);
			CAVLNode* pSL = Tree.SmallestLarger(Query);
			ASSERT_EQ(pSL, itLower == Model.end() ? nullptr : itLower->second) << "query " << Query;
			auto itUpper = Model.upper_bound(Query);
			CAVLNode* pLS = Tree.LargerSmallest(Query);
			ASSERT_EQ(pLS, itUpper == Model.begin() ? nullptr : std::prev(itUpper)->second) << "query " << Query;
			auto itExact = Model.find(Query);
			ASSERT_EQ(Tree.Exact(Query), itExact == Model.end() ? nullptr : itExact->second);
		}
	}
	EXPECT_EQ(CMember::m_Pool.GetNumLive(), nLive);
}

// Fixed insertion and removal orders that drive every rotation case.
TEST(AVLTree, OrderedInsertAndRemoveSequences)
{
	const int n = 257;
	auto Ascending = [](std::vector<int>& _v) { std::iota(_v.begin(), _v.end(), 0); };
	auto Descending = [](std::vector<int>& _v) { std::iota(_v.rbegin(), _v.rend(), 0); };
	auto ZigZag = [](std::vector<int>& _v) {
		for (int i = 0; i < int(_v.size()); i++)
			_v[i] = (i % 2) ? int(_v.size()) - 1 - i / 2 : i / 2;
	};
	auto Shuffled = [](std::vector<int>& _v) {
		std::iota(_v.begin(), _v.end(), 0);
		std::shuffle(_v.begin(), _v.end(), std::mt19937(99));
	};
	auto MiddleOut = [](std::vector<int>& _v) {
		int m = int(_v.size()) / 2;
		for (int i = 0; i < int(_v.size()); i++)
			_v[i] = (i % 2) ? m + (i + 1) / 2 : m - i / 2;
	};
	void (*Orders[])(std::vector<int>&) = {+Ascending, +Descending, +ZigZag, +Shuffled, +MiddleOut};

	for (int iIns = 0; iIns < 5; iIns++)
	{
		for (int iRem = 0; iRem < 5; iRem++)
		{
			SCOPED_TRACE(testing::Message() << "insert order " << iIns << ", remove order " << iRem);
			std::vector<int> InsOrder(n), RemOrder(n);
			Orders[iIns](InsOrder);
			Orders[iRem](RemOrder);
			ASSERT_EQ(std::set<int>(InsOrder.begin(), InsOrder.end()).size(), size_t(n));

			std::vector<std::unique_ptr<CAVLNode>> Nodes(n);
			CIntTree Tree;
			for (int Key : InsOrder)
			{
				Nodes[Key] = std::make_unique<CAVLNode>(Key);
				ASSERT_TRUE(Nodes[Key]->AVLTree_Insert(Tree));
			}
			std::vector<int> All(n);
			std::iota(All.begin(), All.end(), 0);
			ASSERT_EQ(ValidatedKeys(Tree), All);

			std::set<int> Left(All.begin(), All.end());
			for (int Key : RemOrder)
			{
				Nodes[Key]->AVLTree_Remove(Tree);
				Left.erase(Key);
				ASSERT_FALSE(Nodes[Key]->AVLTree_IsInTree(&Tree));
				ASSERT_EQ(ValidatedKeys(Tree), std::vector<int>(Left.begin(), Left.end()));
			}
			EXPECT_TRUE(Tree.IsEmpty());
		}
	}
}

TEST(AVLTree, ObjectInTwoTreesLeavesBothWhenDestroyed)
{
	int32 nLive = CMember::m_Pool.GetNumLive();
	CIntTree TreeA;
	CIntTree2 TreeB;
	std::vector<std::unique_ptr<CAVLNode>> Nodes;
	for (int i = 0; i < 20; i++)
	{
		Nodes.push_back(std::make_unique<CAVLNode>(i, 100 - i));
		ASSERT_TRUE(Nodes.back()->AVLTree_Insert(TreeA));
		ASSERT_TRUE(Nodes.back()->AVLTree_Insert(TreeB));
	}
	auto Key2Of = [](const CMember* _p) { return static_cast<CAVLNode*>(_p->m_pTreeable)->m_Key2; };
	EXPECT_EQ(CMember::m_Pool.GetNumLive(), nLive + 40);

	// Removing interior nodes moves records between objects; every object keeps
	// exactly one membership per tree.
	for (int i : {10, 3, 15, 0, 7})
		Nodes[i].reset();
	std::vector<int> KeysA = ValidatedKeys(TreeA);
	std::vector<int> KeysB = ValidatedKeys(TreeB, +Key2Of);
	EXPECT_EQ(KeysA.size(), 15u);
	EXPECT_EQ(KeysB.size(), 15u);
	for (auto& pNode : Nodes)
	{
		if (!pNode)
			continue;
		int nMemberships = 0;
		for (CMember* p = pNode->m_pFirstMember; p; p = p->m_pNextTreeable)
			nMemberships++;
		EXPECT_EQ(nMemberships, 2);
		EXPECT_NE(pNode->AVLTree_GetMember(&TreeA), nullptr);
		EXPECT_NE(pNode->AVLTree_GetMember(&TreeB), nullptr);
		EXPECT_EQ(TreeA.Exact(pNode->m_Key), pNode.get());
	}
	EXPECT_EQ(CMember::m_Pool.GetNumLive(), nLive + 30);
	Nodes.clear();
	EXPECT_TRUE(TreeA.IsEmpty());
	EXPECT_TRUE(TreeB.IsEmpty());
	EXPECT_EQ(CMember::m_Pool.GetNumLive(), nLive);
}

// A tree that finds keys at a fixed byte offset, so it works while the base
// destructor runs (the object is then only a CDA_AVLTreeable).
namespace
{
class CPlainNode : public CDA_AVLTreeable
{
public:
	int m_Key;
	explicit CPlainNode(int _Key) : m_Key(_Key) {}
};

class COffsetTree : public CDA_AVLTree
{
public:
	mint m_Offset;
	COffsetTree()
	{
		CPlainNode Sample(0);
		m_Offset = (uint8*)&Sample.m_Key - (uint8*)static_cast<CDA_AVLTreeable*>(&Sample);
	}
	int Compare(CDA_AVLTreeable* _pObject, void* _pKey) override
	{
		int ObjKey, Key;
		memcpy(&ObjKey, GetKey(_pObject), sizeof(int));
		memcpy(&Key, _pKey, sizeof(int));
		return CompareInts(ObjKey, Key);
	}
	void* GetKey(CDA_AVLTreeable* _pObject) override { return (uint8*)_pObject + m_Offset; }
};

int PlainKeyOf(const CMember* _p)
{
	return static_cast<CPlainNode*>(_p->m_pTreeable)->m_Key;
}
} // namespace

TEST(AVLTree, BaseDestructorRemovesTheObject)
{
	COffsetTree Tree;
	std::vector<std::unique_ptr<CPlainNode>> Nodes;
	for (int i = 0; i < 15; i++)
	{
		Nodes.push_back(std::make_unique<CPlainNode>(i * 10));
		ASSERT_TRUE(Nodes.back()->AVLTree_Insert(Tree));
	}
	Nodes[7].reset(); // the root of a 15-node tree built in order
	Nodes[0].reset();
	Nodes[14].reset();
	std::vector<int> Keys = ValidatedKeys(Tree, PlainKeyOf);
	EXPECT_EQ(Keys, (std::vector<int>{10, 20, 30, 40, 50, 60, 80, 90, 100, 110, 120, 130}));
}

TEST(AVLTree, KeyChangedInTreeStillLeavesOnDestruction)
{
	COffsetTree Tree;
	std::vector<std::unique_ptr<CPlainNode>> Nodes;
	for (int i = 0; i < 31; i++)
	{
		Nodes.push_back(std::make_unique<CPlainNode>(i));
		ASSERT_TRUE(Nodes.back()->AVLTree_Insert(Tree));
	}
	// A key changed behind the tree's back: to another object's key, and to a key
	// that leads the search astray.
	Nodes[5]->m_Key = 20;
	Nodes[25]->m_Key = -1;
	Nodes[5].reset();
	Nodes[25].reset();
	EXPECT_FALSE(Tree.IsEmpty());
	std::vector<int> Keys = ValidatedKeys(Tree, PlainKeyOf);
	EXPECT_EQ(Keys.size(), 29u);
	EXPECT_EQ(std::count(Keys.begin(), Keys.end(), 20), 1);
	EXPECT_EQ(std::count(Keys.begin(), Keys.end(), 5), 0);
	EXPECT_EQ(std::count(Keys.begin(), Keys.end(), 25), 0);
}

TEST(AVLTree, TreeDestroyedBeforeItsObjects)
{
	int32 nLive = CMember::m_Pool.GetNumLive();
	CAVLNode a(1), b(2), c(3);
	{
		CIntTree Tree;
		a.AVLTree_Insert(Tree);
		b.AVLTree_Insert(Tree);
		c.AVLTree_Insert(Tree);
	}
	EXPECT_EQ(a.m_pFirstMember, nullptr);
	EXPECT_EQ(b.m_pFirstMember, nullptr);
	EXPECT_EQ(c.m_pFirstMember, nullptr);
	EXPECT_EQ(CMember::m_Pool.GetNumLive(), nLive);
}

TEST(AVLTree, BaseKeyOperationsThrow)
{
	CDA_AVLTree Tree;
	CAVLNode a(1);
	struct SCase
	{
		bool m_bCompare;
		const char* m_pFunction;
		const char* m_pLine;
	};
	const SCase Cases[] = {{true, "CDA_AVLTree::Compare", "Line 830"}, {false, "CDA_AVLTree::GetKey", "Line 835"}};
	for (const SCase& Case : Cases)
	{
		try
		{
			int Key = 0;
			if (Case.m_bCompare)
				Tree.Compare(&a, &Key);
			else
				Tree.GetKey(&a);
			ADD_FAILURE() << "no exception from " << Case.m_pFunction;
		}
		catch (CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), "Need to overide");
			EXPECT_NE(strstr(e.GetFunction(), Case.m_pFunction), nullptr) << e.GetFunction();
			EXPECT_NE(strstr(e.GetLocation(), Case.m_pLine), nullptr) << e.GetLocation();
		}
	}

	// An insertion that fails this way leaves no membership and no record behind.
	int32 nLive = CMember::m_Pool.GetNumLive();
	EXPECT_THROW(a.AVLTree_Insert(Tree), CCException);
	EXPECT_EQ(a.m_pFirstMember, nullptr);
	EXPECT_TRUE(Tree.IsEmpty());
	EXPECT_EQ(CMember::m_Pool.GetNumLive(), nLive);
}

TEST(AVLTree, InsertWithFailingCompareLeavesTreeIntact)
{
	// A tree whose compare throws for one key value.
	class CPickyTree : public CIntTree
	{
	public:
		int Compare(CDA_AVLTreeable* _pObject, void* _pKey) override
		{
			if (*(int*)_pKey == 13)
				ThrowError_static("CPickyTree::Compare", "Unlucky key");
			return CIntTree::Compare(_pObject, _pKey);
		}
	};
	CPickyTree Tree;
	std::vector<std::unique_ptr<CAVLNode>> Nodes;
	for (int i = 0; i < 10; i++)
	{
		Nodes.push_back(std::make_unique<CAVLNode>(i));
		Nodes.back()->AVLTree_Insert(Tree);
	}
	int32 nLive = CMember::m_Pool.GetNumLive();
	CAVLNode Unlucky(13);
	EXPECT_THROW(Unlucky.AVLTree_Insert(Tree), CCException);
	EXPECT_EQ(Unlucky.m_pFirstMember, nullptr);
	EXPECT_EQ(CMember::m_Pool.GetNumLive(), nLive);
	EXPECT_EQ(ValidatedKeys(Tree).size(), 10u);
}

TEST(AVLTree, PackedWordKeepsBalanceAndPrevious)
{
	// The records come from the process-wide pool in pages of 0x10000 bytes.
	EXPECT_EQ(CMember::m_Pool.m_PageSize, 0x10000u);
	EXPECT_EQ(CMember::m_Pool.m_ElementSize, uint32(sizeof(CMember)));

	CMember a(nullptr, nullptr), b(nullptr, nullptr);
	a.SetBalance(CMember::AVL_RIGHTHEAVY);
	a.SetPrevTreaable(&b);
	EXPECT_EQ(a.GetBalance(), CMember::AVL_RIGHTHEAVY);
	EXPECT_EQ(a.GetPrevTreaable(), &b);
	a.SetBalance(CMember::AVL_LEFTHEAVY);
	EXPECT_EQ(a.GetPrevTreaable(), &b);
	a.SetPrevTreaable(nullptr);
	EXPECT_EQ(a.GetBalance(), CMember::AVL_LEFTHEAVY);
	EXPECT_EQ(a.GetPrevTreaable(), nullptr);
}

TEST(AVLTree, NullTreeIsReported)
{
	CAVLTraceCapture Capture;
	CAVLNode a(1);
	EXPECT_FALSE(a.AVLTree_Insert(nullptr));
	EXPECT_EQ(a.m_pFirstMember, nullptr);
	EXPECT_NE(g_AVLTrace.find("The tree must not be null"), std::string::npos);
	a.AVLTree_Remove(nullptr);

	// Sound insertions report nothing.
	g_AVLTrace.clear();
	CIntTree Tree;
	CAVLNode b(2), c(3);
	EXPECT_TRUE(a.AVLTree_Insert(Tree));
	EXPECT_TRUE(b.AVLTree_Insert(Tree));
	EXPECT_TRUE(c.AVLTree_Insert(Tree));
	EXPECT_EQ(g_AVLTrace, "");
}
