// Companion containers: TList_Linked, TQueue, TIntHashMap, the search tree and its
// priority queue, and the variable-child tree.
#include "MDA_IntHashMap.h"
#include "MDA_ListLinked.h"
#include "MDA_Queue.h"
#include "MDA_Tree.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

// Runs _Fn, which must throw a CCException whose message is _pMessage; returns the
// exception's function text ("" when nothing or something else was thrown).
template <class TFn>
std::string ExpectThrowMessage(TFn&& _Fn, const char* _pMessage)
{
	try
	{
		_Fn();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), _pMessage);
		return e.GetFunction();
	}
	ADD_FAILURE() << "expected CCException \"" << _pMessage << "\"";
	return std::string();
}

bool EndsWith(const std::string& _s, const char* _pTail)
{
	size_t n = strlen(_pTail);
	return _s.size() >= n && _s.compare(_s.size() - n, n, _pTail) == 0;
}

// An element that counts its live copies, to see that containers destroy what they hold.
class CCounted
{
public:
	static int ms_nLive;
	int m_Value;

	CCounted(int _Value = 0) : m_Value(_Value) { ms_nLive++; }
	CCounted(const CCounted& _Other) : m_Value(_Other.m_Value) { ms_nLive++; }
	CCounted& operator=(const CCounted& _Other)
	{
		m_Value = _Other.m_Value;
		return *this;
	}
	~CCounted() { ms_nLive--; }
};
int CCounted::ms_nLive = 0;

// A reference-counted object that records its deletion.
class CTracked : public CReferenceCount
{
public:
	static int ms_nDeleted;
	int m_Id;
	explicit CTracked(int _Id) : m_Id(_Id) {}
	~CTracked() { ms_nDeleted++; }
};
int CTracked::ms_nDeleted = 0;

} // namespace

// =================================================================================
// TList_Linked
// =================================================================================

namespace
{
// A record in the shape of a script instance entry: strings and a shared vector.
struct CInstanceRecord
{
	int m_Id = 0;
	CStr m_Name;
	TList_Vector<int32> m_lInts;
};
} // namespace

TEST(ListLinked, AppendsInOrderAndReturnsPositions)
{
	TList_Linked<CInstanceRecord> List;
	for (int i = 0; i < 5; i++)
	{
		CInstanceRecord r;
		r.m_Id = 100 + i;
		r.m_Name = CStr("inst%d", i);
		EXPECT_EQ(List.Add(r), i);
	}
	ASSERT_EQ(List.Len(), 5);
	for (int i = 0; i < List.Len(); i++)
	{
		EXPECT_EQ(List[i].m_Id, 100 + i);
		EXPECT_STREQ(List[i].m_Name.Str(), CStr("inst%d", i).Str());
	}
	// Walking backwards gives the same elements.
	for (int i = List.Len() - 1; i >= 0; i--)
		EXPECT_EQ(List.Get(i).m_Id, 100 + i);
}

TEST(ListLinked, PositionOutsideTheListThrows)
{
	struct
	{
		int m_nElements;
		int m_Pos;
		const char* m_pMessage;
	} Cases[] = {
		{0, 0, "Invalid position: 0/0"},
		{3, -1, "Invalid position: -1/3"},
		{3, 3, "Invalid position: 3/3"},
		{3, INT_MAX, "Invalid position: 2147483647/3"},
	};
	for (auto& c : Cases)
	{
		TList_Linked<int> List;
		for (int i = 0; i < c.m_nElements; i++)
			List.Add(i);
		ExpectThrowMessage([&] { (void)List[c.m_Pos]; }, c.m_pMessage);
		ExpectThrowMessage([&] { List.Del(c.m_Pos); }, c.m_pMessage);
		EXPECT_EQ(List.Len(), c.m_nElements) << "a refused delete must change nothing";
	}
}

TEST(ListLinked, ListedRecordsKeepTheirAddress)
{
	// The interpreter keeps a pointer into the running instance while others come and go.
	TList_Linked<CInstanceRecord> List;
	for (int i = 0; i < 4; i++)
	{
		CInstanceRecord r;
		r.m_Id = i;
		List.Add(r);
	}
	CInstanceRecord* pThird = &List[2];
	pThird->m_lInts.Add(7);
	for (int i = 0; i < 100; i++)
		List.Add(CInstanceRecord());
	List.Del(0);
	List.Del(0);
	EXPECT_EQ(&List[0], pThird);
	EXPECT_EQ(List[0].m_Id, 2);
	EXPECT_EQ(List[0].m_lInts[0], 7);
	EXPECT_EQ(List[1].m_Id, 3);
}

TEST(ListLinked, MatchesAVectorUnderMixedOperations)
{
	// The walk cache must never hand out the wrong element, whatever the access pattern.
	TList_Linked<int> List;
	std::vector<int> Model;
	std::mt19937 Rand(1234);
	int NextValue = 0;
	for (int Step = 0; Step < 20000; Step++)
	{
		int Op = int(Rand() % 10);
		if (Op < 4 || Model.empty())
		{
			EXPECT_EQ(List.Add(NextValue), int(Model.size()));
			Model.push_back(NextValue++);
		}
		else if (Op < 6)
		{
			int Pos = int(Rand() % Model.size());
			List.Del(Pos);
			Model.erase(Model.begin() + Pos);
		}
		else
		{
			int Pos = int(Rand() % Model.size());
			ASSERT_EQ(List[Pos], Model[Pos]) << "step " << Step;
		}
		ASSERT_EQ(List.Len(), int(Model.size()));
	}
	for (int i = 0; i < List.Len(); i++)
		ASSERT_EQ(List[i], Model[i]);
}

TEST(ListLinked, ClearCopyAndDestructionFreeEveryElement)
{
	CCounted::ms_nLive = 0;
	{
		TList_Linked<CCounted> List;
		for (int i = 0; i < 10; i++)
			List.Add(CCounted(i));
		EXPECT_EQ(CCounted::ms_nLive, 10);

		TList_Linked<CCounted> Copy(List);
		EXPECT_EQ(CCounted::ms_nLive, 20);
		Copy[0].m_Value = 99;
		EXPECT_EQ(List[0].m_Value, 0) << "copies are element-wise, not shared";

		List.Clear();
		EXPECT_EQ(List.Len(), 0);
		EXPECT_EQ(CCounted::ms_nLive, 10);
		EXPECT_EQ(List.Add(CCounted(5)), 0) << "a cleared list starts over at position 0";

		List = Copy;
		EXPECT_EQ(List.Len(), 10);
		EXPECT_EQ(List[0].m_Value, 99);
	}
	EXPECT_EQ(CCounted::ms_nLive, 0);
}

TEST(ListLinked, HoldsPointersWithoutOwningThem)
{
	int Values[3] = {1, 2, 3};
	TList_Linked<int*> List;
	for (int& v : Values)
		List.Add(&v);
	List.Del(1);
	ASSERT_EQ(List.Len(), 2);
	EXPECT_EQ(List[0], &Values[0]);
	EXPECT_EQ(List[1], &Values[2]);
	List.Clear();
	EXPECT_EQ(Values[1], 2);
}

// =================================================================================
// TQueue
// =================================================================================

TEST(Queue, HoldsOneElementLessThanItsSlots)
{
	for (int nSlots : {1, 2, 16, 64, 128})
	{
		TQueue<int> Queue(nSlots);
		EXPECT_EQ(Queue.GetLen(), nSlots);
		EXPECT_EQ(Queue.GetFree(), nSlots - 1);
		EXPECT_TRUE(Queue.IsEmpty());
		for (int i = 0; i < nSlots - 1; i++)
			EXPECT_TRUE(Queue.Put(i)) << nSlots << " slots, put " << i;
		EXPECT_FALSE(Queue.Put(-1)) << nSlots << " slots must refuse element " << nSlots;
		EXPECT_EQ(Queue.GetFree(), 0);
		EXPECT_EQ(Queue.GetNumElements(), nSlots - 1);
		for (int i = 0; i < nSlots - 1; i++)
			EXPECT_EQ(Queue.Get(), i);
		EXPECT_TRUE(Queue.IsEmpty());
	}
}

TEST(Queue, FreeCountFollowsTheRingFormulaWhileWrapping)
{
	const int N = 7;
	TQueue<int> Queue(N);
	std::vector<int> Model;
	std::mt19937 Rand(99);
	for (int Step = 0; Step < 2000; Step++)
	{
		if (Rand() % 2)
		{
			bool bPut = Queue.Put(Step);
			EXPECT_EQ(bPut, int(Model.size()) < N - 1);
			if (bPut)
				Model.push_back(Step);
		}
		else if (!Model.empty())
		{
			ASSERT_EQ(Queue.Get(), Model.front());
			Model.erase(Model.begin());
		}
		int Put = Queue.GetPutIndex(), Get = Queue.GetGetIndex();
		int Expected = (Put == Get) ? N - 1 : (2 * N - Put + Get - 1) % N;
		ASSERT_EQ(Queue.GetFree(), Expected);
		ASSERT_EQ(Queue.GetFree(), N - 1 - int(Model.size()));
	}
}

TEST(Queue, TakingFromAnEmptyQueueThrows)
{
	TQueue<int> Queue(4);
	std::string Function = ExpectThrowMessage([&] { Queue.Get(); }, "Queue is empty.");
	EXPECT_TRUE(EndsWith(Function, "TQueue<int>::Get")) << Function;

	// A queue that was never created holds nothing and refuses everything.
	TQueue<int> Unmade;
	EXPECT_EQ(Unmade.GetFree(), 0);
	EXPECT_FALSE(Unmade.Put(1));
	EXPECT_EQ(Unmade.GetOldest(), nullptr);
	ExpectThrowMessage([&] { Unmade.Get(); }, "Queue is empty.");

	ExpectThrowMessage([&] { Queue.Create(0); }, "Invalid queue length. (0)");
}

TEST(Queue, ScansFromTheOldestToTheNewestAcrossTheWrap)
{
	// A vertex cache of 16 slots: 15 entries, scanned oldest first.
	TQueue<uint16> Cache(16);
	for (int i = 0; i < 10; i++)
		Cache.Put(uint16(i));
	for (int i = 0; i < 8; i++)
		Cache.Get();
	for (int i = 10; i < 23; i++)
		ASSERT_TRUE(Cache.Put(uint16(i))); // now wraps past the end of the slots
	EXPECT_LT(Cache.GetPutIndex(), Cache.GetGetIndex());

	std::vector<int> Seen;
	for (uint16* p = Cache.GetOldest(); p; p = Cache.GetNext(p))
		Seen.push_back(*p);
	std::vector<int> Expected;
	for (int i = 8; i < 23; i++)
		Expected.push_back(i);
	EXPECT_EQ(Seen, Expected);

	// A pointer that is not a queued element is refused.
	uint16 Outside = 0;
	ExpectThrowMessage([&] { Cache.GetNext(&Outside); }, "Element is not in the queue.");
	Cache.Get();
	ExpectThrowMessage([&] { Cache.GetNext(&Cache.GetSlot(Cache.GetPutIndex())); }, "Element is not in the queue.");
}

TEST(Queue, UndoPutTakesBackTheLastElement)
{
	TQueue<int> Queue(4);
	EXPECT_FALSE(Queue.UndoPut()) << "nothing to take back in an empty queue";
	EXPECT_EQ(Queue.GetFree(), 3);

	Queue.Put(1);
	Queue.Put(2);
	int iLast = (Queue.GetPutIndex() + Queue.GetLen() - 1) % Queue.GetLen();
	EXPECT_TRUE(Queue.UndoPut());
	EXPECT_EQ(Queue.GetNumElements(), 1);
	EXPECT_EQ(Queue.GetSlot(iLast), 2) << "the taken-back element stays readable in its slot";
	EXPECT_EQ(Queue.Get(), 1);
	EXPECT_TRUE(Queue.IsEmpty());
}

TEST(Queue, TakenAndClearedElementsReleaseTheirReferences)
{
	CTracked::ms_nDeleted = 0;
	TPtr<TQueue<TPtr<CTracked>>> spQueue = new TQueue<TPtr<CTracked>>(8);
	ASSERT_TRUE(spQueue);
	for (int i = 0; i < 3; i++)
		spQueue->Put(TPtr<CTracked>(new CTracked(i)));
	{
		TPtr<CTracked> spFirst = spQueue->Get();
		EXPECT_EQ(spFirst->m_Id, 0);
		EXPECT_EQ(spFirst->MRTC_ReferenceCount(), 1) << "the emptied slot must not keep a reference";
	}
	EXPECT_EQ(CTracked::ms_nDeleted, 1);
	spQueue->Clear();
	EXPECT_EQ(CTracked::ms_nDeleted, 3);
	EXPECT_TRUE(spQueue->IsEmpty());

	spQueue->Put(TPtr<CTracked>(new CTracked(9)));
	spQueue->Create(4);
	EXPECT_EQ(CTracked::ms_nDeleted, 4) << "Create empties the queue";
	spQueue = nullptr;
}

namespace
{
// A derived queue in the manner of the command queue: it reads the slots between its
// own index and the put index.
class CStampQueue : public TQueue<int>
{
public:
	explicit CStampQueue(int _Len) : TQueue<int>(_Len) {}
	int SumFromGet() const
	{
		int Sum = 0;
		for (int i = m_iGet; i != m_iPut; i = (i + 1) % m_Len)
			Sum += m_lQueue[i];
		return Sum;
	}
};
} // namespace

TEST(Queue, DerivedQueuesReachSlotsAndIndices)
{
	CStampQueue Queue(5);
	for (int v : {1, 2, 3, 4})
		Queue.Put(v);
	Queue.Get();
	Queue.Put(10); // wraps
	EXPECT_EQ(Queue.SumFromGet(), 2 + 3 + 4 + 10);
}

// =================================================================================
// TIntHashMap
// =================================================================================

TEST(IntHashMap, AbsentKeysAnswerTheEmptyValue)
{
	TIntHashMap<int> Map;
	EXPECT_EQ(*Map.Get(5), 0) << "before Init the default value stands for every key";
	Map.Init(-1, 10);
	EXPECT_EQ(*Map.Get(5), -1);
	EXPECT_EQ(Map.Find(5), nullptr);
	EXPECT_EQ(Map.Get(5), Map.Get(123)) << "all absent keys share the one empty value";

	EXPECT_TRUE(Map.Set(5, 50));
	EXPECT_EQ(*Map.Get(5), 50);
	EXPECT_FALSE(Map.Set(5, 51)) << "a key already present keeps its value";
	EXPECT_EQ(*Map.Get(5), 50);
	*Map.Find(5) = 52;
	EXPECT_EQ(*Map.Get(5), 52);

	Map.Remove(5);
	EXPECT_EQ(*Map.Get(5), -1);
	EXPECT_EQ(Map.Find(5), nullptr);
	Map.Remove(5); // absent: nothing
	EXPECT_EQ(*Map.Get(6), -1);
}

TEST(IntHashMap, BucketIsTheKeysMagnitudeModuloTheCount)
{
	// Keys of the same bucket share its pairs: after a removal the next new key of that
	// bucket reuses the freed pair, which shows which keys land together.
	struct
	{
		int32 m_Removed;
		int32 m_Added;
		bool m_bSameBucket;
	} Cases[] = {
		{3, -3, true},
		{3, 13, true},
		{-13, 23, true},
		{0, 10, true},
		{3, 4, false},
		{INT_MIN, 8, true},  // 2^31 mod 10 = 8
		{INT_MAX, -7, true}, // (2^31 - 1) mod 10 = 7
	};
	for (auto& c : Cases)
	{
		TIntHashMap<int> Map;
		Map.Init(-1, 10);
		ASSERT_TRUE(Map.Set(c.m_Removed, 1));
		const int* pOld = Map.Get(c.m_Removed);
		Map.Remove(c.m_Removed);
		ASSERT_TRUE(Map.Set(c.m_Added, 2));
		EXPECT_EQ(Map.Get(c.m_Added) == pOld, c.m_bSameBucket) << c.m_Removed << " then " << c.m_Added;
		EXPECT_EQ(*Map.Get(c.m_Added), 2);
		EXPECT_EQ(*Map.Get(c.m_Removed), -1);
	}
}

TEST(IntHashMap, ValuesStayInPlaceWhileOthersComeAndGo)
{
	TIntHashMap<int> Map;
	Map.Init(-1, 5);
	Map.Set(42, 4200);
	const int* p42 = Map.Get(42);
	for (int k = -2000; k < 2000; k++)
		if (k != 42)
			Map.Set(k, k * 100);
	for (int k = -2000; k < 2000; k += 3)
		if (k != 42)
			Map.Remove(k);
	EXPECT_EQ(Map.Get(42), p42);
	EXPECT_EQ(*p42, 4200);
	for (int k = -2000; k < 2000; k++)
	{
		int Expected = (k == 42) ? 4200 : ((k + 2000) % 3 == 0 ? -1 : k * 100);
		ASSERT_EQ(*Map.Get(k), Expected) << k;
	}
}

TEST(IntHashMap, MisuseIsRefused)
{
	TIntHashMap<int> Map;
	std::string Function = ExpectThrowMessage([&] { Map.Set(1, 1); }, "Not initialized.");
	EXPECT_TRUE(EndsWith(Function, "TIntHashMap::Set")) << Function;
	ExpectThrowMessage([&] { Map.Init(-1, 0); }, "Invalid bucket count. (0)");
	ExpectThrowMessage([&] { Map.Init(-1, -4); }, "Invalid bucket count. (-4)");

	Map.Init(-1, 3);
	Map.Set(1, 10);
	ExpectThrowMessage([&] { Map.Init(7, -1); }, "Invalid bucket count. (-1)");
	EXPECT_EQ(*Map.Get(1), 10) << "a refused Init leaves the map as it was";

	Map.Init(7, 4);
	EXPECT_EQ(Map.GetNumBuckets(), 4);
	EXPECT_EQ(*Map.Get(1), 7) << "Init drops every pair";
}

TEST(IntHashMap, HoldsListsAndCopiesDeeply)
{
	typedef TList_Vector<CStr> CNameList;
	TIntHashMap<CNameList> Lists;
	Lists.Init(CNameList(), 10);
	EXPECT_EQ(Lists.Get(3)->Len(), 0) << "a missing kind yields an empty list";

	CNameList Names;
	Names.Add(CStr("attack"));
	Names.Add(CStr("flee"));
	ASSERT_TRUE(Lists.Set(3, Names));
	EXPECT_EQ(Lists.Get(3)->Len(), 2);
	EXPECT_EQ(Lists.Get(13)->Len(), 0);

	CCounted::ms_nLive = 0;
	{
		TIntHashMap<CCounted> A;
		A.Init(CCounted(-1), 4);
		for (int k = 0; k < 10; k++)
			A.Set(k, CCounted(k));
		A.Remove(4);
		TIntHashMap<CCounted> B(A);
		B.Find(1)->m_Value = 100;
		EXPECT_EQ(A.Get(1)->m_Value, 1);
		EXPECT_EQ(B.Get(4)->m_Value, -1);
		EXPECT_EQ(B.Get(9)->m_Value, 9);
		A = B;
		EXPECT_EQ(A.Get(1)->m_Value, 100);
	}
	EXPECT_EQ(CCounted::ms_nLive, 0);
}

// =================================================================================
// TSearchTree
// =================================================================================

namespace
{
// A record ordered by its name, in the manner of the script command table.
struct CNamed
{
	CStr m_Name;
	int m_Id;
};

class CNamedCompare
{
public:
	static int Compare(const CNamed& _a, const CNamed& _b) { return CStrBase::Compare(_a.m_Name, _b.m_Name); }
	static int Compare(const CNamed& _a, const char* _pKey) { return CStrBase::Compare(_a.m_Name, _pKey); }
};

typedef TSearchTree<CNamed, CNamedCompare> CNamedTree;
typedef CNamedTree::CNode CNamedNode;

CNamedNode* Insert(CNamedTree& _Tree, const char* _pName, int _Id)
{
	CNamed r;
	r.m_Name = _pName;
	r.m_Id = _Id;
	return _Tree.Insert(r);
}

// Checks parent links and the order (left smaller, right equal or greater) of every
// node; returns the in-order sequence of ids.
std::vector<int> CheckTree(const CNamedTree& _Tree)
{
	std::vector<int> Ids;
	CNamedNode* pRoot = _Tree.GetRoot();
	if (pRoot)
	{
		EXPECT_EQ(pRoot->GetParent(), nullptr);
	}
	std::vector<CNamedNode*> Stack;
	for (CNamedNode* p = pRoot; p || !Stack.empty();)
	{
		while (p)
		{
			for (int i = 0; i < 2; i++)
			{
				if (p->GetChild(i))
				{
					EXPECT_EQ(p->GetChild(i)->GetParent(), p);
				}
			}
			if (p->GetChild(0))
			{
				EXPECT_LT(CStrBase::Compare(p->GetChild(0)->m_Element.m_Name, p->m_Element.m_Name), 0);
			}
			if (p->GetChild(1))
			{
				EXPECT_GE(CStrBase::Compare(p->GetChild(1)->m_Element.m_Name, p->m_Element.m_Name), 0);
			}
			Stack.push_back(p);
			p = p->GetChild(0);
		}
		p = Stack.back();
		Stack.pop_back();
		Ids.push_back(p->m_Element.m_Id);
		p = p->GetChild(1);
	}
	return Ids;
}
} // namespace

TEST(SearchTree, EqualNamesKeepTheirRegistrationOrder)
{
	CNamedTree Tree;
	Insert(Tree, "print", 1);
	Insert(Tree, "abs", 2);
	Insert(Tree, "print", 3);
	Insert(Tree, "sqrt", 4);
	Insert(Tree, "print", 5);
	Insert(Tree, "Print", 6); // case matters: 'P' sorts before 'a'
	EXPECT_EQ(CheckTree(Tree), (std::vector<int>{6, 2, 1, 3, 5, 4}));

	// A search from the root finds the first registered; a continued search in the right
	// subtree of each match finds the next overload.
	std::vector<int> Overloads;
	for (CNamedNode* p = Tree.Find("print"); p; p = CNamedTree::FindFrom(p->GetChild(1), "print"))
		Overloads.push_back(p->m_Element.m_Id);
	EXPECT_EQ(Overloads, (std::vector<int>{1, 3, 5}));

	EXPECT_EQ(Tree.Find("Print")->m_Element.m_Id, 6);
	EXPECT_EQ(Tree.Find("cos"), nullptr);
	EXPECT_EQ(CNamedTree::FindFrom(nullptr, "print"), nullptr);
}

TEST(SearchTree, FindInSubtreeLooksRightFirstThenLeft)
{
	// Equal names off the search path (as removals and hand-built trees leave them) are
	// still found by the subtree search; the right subtree is searched before the left.
	CNamedNode* pRoot = CNamedNode::Create(CNamed{CStr("m"), 0});
	pRoot->AddChild(0, CNamed{CStr("x"), 1});          // left, out of order
	pRoot->AddChild(1, CNamed{CStr("n"), 2});
	pRoot->GetChild(1)->AddChild(1, CNamed{CStr("x"), 3});
	CNamedTree Tree;
	Tree.SetRoot(pRoot);
	EXPECT_EQ(CNamedTree::FindInSubtree(pRoot, "x")->m_Element.m_Id, 3);
	EXPECT_EQ(CNamedTree::FindInSubtree(pRoot->GetChild(0), "x")->m_Element.m_Id, 1);
	EXPECT_EQ(CNamedTree::FindInSubtree(pRoot->GetChild(1), "m"), nullptr) << "the search stays in the subtree";
	EXPECT_EQ(CNamedTree::FindInSubtree(pRoot, "m")->m_Element.m_Id, 0);
	EXPECT_EQ(Tree.Find("x"), pRoot->GetChild(1)->GetChild(1)) << "the ordered search follows its path only";
}

TEST(SearchTree, RemovalKeepsTheSubtreeInOrder)
{
	// Names inserted in this order build:        d
	//                                          b     h
	//                                         a c  f   i
	//                                             e g
	const char* pNames = "dbhacfieg";
	struct
	{
		char m_Removed;
		const char* m_pRootAfter; // name at the root afterwards
		const char* m_pShape;     // pre-order names afterwards
	} Cases[] = {
		{'a', "d", "dbchfegi"}, // leaf
		{'i', "d", "dbachfeg"}, // leaf on the right
		{'b', "d", "dcahfegi"}, // two children, successor is the right child
		{'h', "d", "dbacifeg"}, // two children, successor is the right child (i)
		{'d', "e", "ebachfgi"}, // the root: leftmost of the right subtree (e) moves up
		{'f', "d", "dbachgei"}, // two children, successor g is the right child, e hangs left
	};
	for (auto& c : Cases)
	{
		CNamedTree Tree;
		for (int i = 0; pNames[i]; i++)
		{
			char Name[2] = {pNames[i], 0};
			Insert(Tree, Name, pNames[i]);
		}
		char Key[2] = {c.m_Removed, 0};
		Tree.Remove(Tree.Find(Key));
		std::string Shape;
		CNamedTree::WalkPreOrder(Tree.GetRoot(), [&](CNamedNode* p) { Shape += p->m_Element.m_Name.Str(); });
		EXPECT_EQ(Shape, c.m_pShape) << "removing " << c.m_Removed;
		EXPECT_STREQ(Tree.GetRoot()->m_Element.m_Name.Str(), c.m_pRootAfter);
		std::vector<int> Ids = CheckTree(Tree);
		EXPECT_TRUE(std::is_sorted(Ids.begin(), Ids.end()));
		EXPECT_EQ(Ids.size(), strlen(pNames) - 1);
	}
}

TEST(SearchTree, RemovalMovesTheSuccessorsRightChildUp)
{
	// d with right subtree h whose leftmost node f has a right child g: removing d puts f
	// at the root and g where f was.
	CNamedTree Tree;
	for (const char* p : {"d", "b", "h", "f", "i", "g"})
		Insert(Tree, p, p[0]);
	Tree.Remove(Tree.GetRoot());
	std::string Shape;
	CNamedTree::WalkPreOrder(Tree.GetRoot(), [&](CNamedNode* p) { Shape += p->m_Element.m_Name.Str(); });
	EXPECT_EQ(Shape, "fbhgi");
	CheckTree(Tree);
}

TEST(SearchTree, RemovingAForeignNodeIsRefused)
{
	CNamedTree A, B;
	Insert(A, "a", 1);
	CNamedNode* pB = Insert(B, "b", 2);
	ExpectThrowMessage([&] { A.Remove(pB); }, "Node is not in this tree.");
	ExpectThrowMessage([&] { A.Remove(nullptr); }, "Node is not in this tree.");
	EXPECT_EQ(A.GetNumNodes(), 1);
	EXPECT_EQ(B.GetNumNodes(), 1);
}

TEST(SearchTree, PostOrderWalkMayRemoveTheCurrentNode)
{
	// Unregistering a client: walk children before nodes and drop every entry of the client.
	CNamedTree Tree;
	std::mt19937 Rand(7);
	std::vector<int> Kept;
	for (int i = 0; i < 300; i++)
	{
		Insert(Tree, CStr("cmd%d", int(Rand() % 50)).Str(), i);
		if (i % 3 != 0)
			Kept.push_back(i);
	}
	std::vector<int> Visited;
	Tree.WalkPostOrder([&](CNamedNode* p) {
		Visited.push_back(p->m_Element.m_Id);
		if (p->m_Element.m_Id % 3 == 0)
			Tree.Remove(p);
	});
	EXPECT_EQ(Visited.size(), 300u) << "every node is visited exactly once";
	std::sort(Visited.begin(), Visited.end());
	EXPECT_EQ(std::unique(Visited.begin(), Visited.end()), Visited.end());

	std::vector<int> Ids = CheckTree(Tree);
	std::sort(Ids.begin(), Ids.end());
	EXPECT_EQ(Ids, Kept);
}

TEST(SearchTree, PreAndPostOrderVisitChildrenLeftFirst)
{
	CNamedTree Tree;
	for (const char* p : {"d", "b", "f", "a", "c", "e", "g"})
		Insert(Tree, p, p[0]);
	std::string Pre, Post;
	Tree.WalkPreOrder([&](CNamedNode* p) { Pre += p->m_Element.m_Name.Str(); });
	Tree.WalkPostOrder([&](CNamedNode* p) { Post += p->m_Element.m_Name.Str(); });
	EXPECT_EQ(Pre, "dbacfeg");
	EXPECT_EQ(Post, "acbegfd");
	// A walk from the root's children leaves the root out.
	std::string Children;
	CNamedTree::WalkPreOrder(Tree.GetRoot()->GetChild(0), [&](CNamedNode* p) { Children += p->m_Element.m_Name.Str(); });
	EXPECT_EQ(Children, "bac");
}

TEST(SearchTree, CopiesAreDeepAndKeepTheShape)
{
	CNamedTree Tree;
	for (const char* p : {"m", "c", "x", "c", "a"})
		Insert(Tree, p, int(Tree.GetNumNodes()));
	CNamedTree Copy(Tree);
	std::string A, B;
	Tree.WalkPreOrder([&](CNamedNode* p) { A += CStr("%s%d ", p->m_Element.m_Name.Str(), p->m_Element.m_Id).Str(); });
	Copy.WalkPreOrder([&](CNamedNode* p) { B += CStr("%s%d ", p->m_Element.m_Name.Str(), p->m_Element.m_Id).Str(); });
	EXPECT_EQ(A, B);
	CheckTree(Copy);
	EXPECT_NE(Copy.Find("x"), Tree.Find("x"));

	Copy.Remove(Copy.Find("c"));
	EXPECT_EQ(Tree.GetNumNodes(), 5);
	Copy = Tree;
	EXPECT_EQ(Copy.GetNumNodes(), 5);
	CNamedTree& Self = Copy;
	Copy = Self;
	EXPECT_EQ(Copy.GetNumNodes(), 5);
}

TEST(SearchTree, DegenerateChainsOfAnyDepthAreSafe)
{
	// A chain of 200000 nodes (what sorted input builds): searching, walking, copying and
	// deleting must not recurse.
	const int n = 200000;
	typedef TSearchTree<int> CIntTree;
	CIntTree::CNode* pRoot = CIntTree::CNode::Create(0);
	CIntTree::CNode* pLast = pRoot;
	for (int i = 1; i < n; i++)
		pLast = pLast->AddChild(1, i);
	CIntTree Tree;
	Tree.SetRoot(pRoot);
	EXPECT_EQ(Tree.Find(n - 1), pLast);
	EXPECT_EQ(Tree.GetNumNodes(), n);
	CIntTree Copy(Tree);
	EXPECT_EQ(Copy.GetNumNodes(), n);
	long long Sum = 0;
	Copy.WalkPostOrder([&](CIntTree::CNode* p) { Sum += p->m_Element; });
	EXPECT_EQ(Sum, (long long)(n - 1) * n / 2);
	Tree.Insert(n);
	EXPECT_EQ(Tree.Find(n)->GetParent(), pLast);
}

TEST(SearchTree, NodeChildLinksAreChecked)
{
	typedef TTNode<int> CNode;
	CNode* pRoot = CNode::Create(1);
	pRoot->AddChild(0, 2);
	std::string Function = ExpectThrowMessage([&] { pRoot->AddChild(0, 3); }, "Child already exists.");
	EXPECT_TRUE(EndsWith(Function, "TTNode::AddChild")) << Function;
	ExpectThrowMessage([&] { pRoot->AddChild(2, 3); }, "Invalid child index. (2)");
	ExpectThrowMessage([&] { pRoot->GetChild(0)->AddChild(0, pRoot); }, "Invalid child.");

	// Re-hanging a node takes it from its old parent, so nothing is owned twice.
	CNode* pChild = pRoot->GetChild(0);
	pRoot->AddChild(1, pChild);
	EXPECT_EQ(pRoot->GetChild(0), nullptr);
	EXPECT_EQ(pRoot->GetChild(1), pChild);
	EXPECT_EQ(pChild->GetIndexInParent(), 1);

	// Deleting a node unlinks it from its parent.
	delete pChild;
	EXPECT_EQ(pRoot->GetChild(1), nullptr);
	delete pRoot;
}

// =================================================================================
// TPriorityQueue
// =================================================================================

TEST(PriorityQueue, HighestPriorityFirstAndEqualOnesInInsertionOrder)
{
	// Huffman's build: weights 2, 2, 1 for a, b, c queued with the complement of the
	// weight. c and a come out first (c lighter, a queued before b), then b before the
	// merged node of weight 3.
	TPriorityQueue<char> Queue;
	Queue.Insert('a', ~uint32(2));
	Queue.Insert('b', ~uint32(2));
	Queue.Insert('c', ~uint32(1));
	EXPECT_EQ(Queue.Get(), 'c');
	EXPECT_EQ(Queue.Get(), 'a');
	Queue.Insert('n', ~uint32(3));
	EXPECT_EQ(Queue.Get(), 'b');
	EXPECT_EQ(Queue.Get(), 'n');
	EXPECT_TRUE(Queue.IsEmpty());
}

TEST(PriorityQueue, MatchesAStableModelUnderMixedUse)
{
	TPriorityQueue<int> Queue;
	std::vector<std::pair<uint32, int>> Model; // in insertion order
	std::mt19937 Rand(4711);
	int NextId = 0;
	for (int Step = 0; Step < 5000; Step++)
	{
		if (Rand() % 3 != 0 || Model.empty())
		{
			uint32 Priority = Rand() % 8; // many ties
			Queue.Insert(NextId, Priority);
			Model.push_back({Priority, NextId++});
		}
		else
		{
			// Expected: the highest priority, the earliest inserted among equals.
			size_t Best = 0;
			for (size_t i = 1; i < Model.size(); i++)
				if (Model[i].first > Model[Best].first)
					Best = i;
			ASSERT_EQ(Queue.Get(), Model[Best].second) << "step " << Step;
			Model.erase(Model.begin() + Best);
		}
		ASSERT_EQ(Queue.GetNumElements(), int(Model.size()));
	}
}

TEST(PriorityQueue, TakingFromAnEmptyQueueThrows)
{
	TPriorityQueue<int> Queue;
	std::string Function = ExpectThrowMessage([&] { Queue.Get(); }, "Queue is empty.");
	EXPECT_EQ(Function, "::Get");
	Queue.Insert(1, 5);
	Queue.Insert(2, 5);
	Queue.Clear();
	EXPECT_TRUE(Queue.IsEmpty());
	ExpectThrowMessage([&] { Queue.Get(); }, "Queue is empty.");
}

// =================================================================================
// TTNode_Var / TTree_Var
// =================================================================================

namespace
{
typedef TTree_Var<CCounted> CVarTree;
typedef CVarTree::CNode CVarNode;

// The children's values in order ("-" for a null child).
std::string Children(const CVarNode* _pNode)
{
	std::string s;
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
	{
		const CVarNode* p = _pNode->GetChild(i);
		s += p ? std::to_string(p->m_Element.m_Value) : std::string("-");
		s += " ";
	}
	return s;
}
} // namespace

TEST(TreeVar, BuildsOrderedChildrenWithNullParts)
{
	CCounted::ms_nLive = 0;
	{
		CVarTree Tree;
		CVarNode* pRoot = Tree.CreateRoot(CCounted(0));
		CVarNode* pA = pRoot->AddChild(CCounted(1));
		pRoot->AddChildNode(nullptr); // an absent optional part
		CVarNode* pB = pRoot->AddChild(CCounted(2));
		CVarNode* pC = pA->AddChild(CCounted(3));
		EXPECT_EQ(Children(pRoot), "1 - 2 ");
		EXPECT_EQ(pRoot->GetNumChildren(), 3);
		EXPECT_EQ(pA->GetParent(), pRoot);
		EXPECT_EQ(pC->GetParent(), pA);
		EXPECT_EQ(pRoot->GetChildIndex(pB), 2);
		EXPECT_EQ(pRoot->GetChildIndex(pC), -1);
		EXPECT_EQ(CCounted::ms_nLive, 4);
		ExpectThrowMessage([&] { pRoot->GetChild(3); }, "Index out of range. (3, 3)");

		Tree.CreateRoot(CCounted(9)); // replaces the whole tree
		EXPECT_EQ(CCounted::ms_nLive, 1);
	}
	EXPECT_EQ(CCounted::ms_nLive, 0);
}

TEST(TreeVar, OperatorInsertionPutsANodeInAnothersPlace)
{
	// Parsing "a + b" after "a": the new operator node takes a's place among its parent's
	// children and a becomes the operator's first child.
	CCounted::ms_nLive = 0;
	{
		CVarTree Tree;
		CVarNode* pRoot = Tree.CreateRoot(CCounted(0));
		pRoot->AddChild(CCounted(1));
		CVarNode* pOperand = pRoot->AddChild(CCounted(2));
		pRoot->AddChild(CCounted(3));

		CVarNode* pOp = CVarNode::Create(CCounted(10));
		EXPECT_EQ(pRoot->ReplaceChild(pRoot->GetChildIndex(pOperand), pOp), pOperand);
		EXPECT_EQ(pOperand->GetParent(), nullptr);
		pOp->AttachSubTree(pOperand);
		pOp->AddChild(CCounted(4));

		EXPECT_EQ(Children(pRoot), "1 10 3 ");
		EXPECT_EQ(Children(pOp), "2 4 ");
		EXPECT_EQ(pOperand->GetParent(), pOp);
		EXPECT_EQ(pOp->GetParent(), pRoot);
	}
	EXPECT_EQ(CCounted::ms_nLive, 0) << "every node is owned exactly once";
}

TEST(TreeVar, AttachingTakesTheNodeFromItsOldParent)
{
	CCounted::ms_nLive = 0;
	{
		CVarTree Tree;
		CVarNode* pRoot = Tree.CreateRoot(CCounted(0));
		CVarNode* pA = pRoot->AddChild(CCounted(1));
		CVarNode* pB = pRoot->AddChild(CCounted(2));
		CVarNode* pC = pA->AddChild(CCounted(3));

		pB->AttachSubTree(pC); // from another parent
		EXPECT_EQ(Children(pA), "");
		EXPECT_EQ(Children(pB), "3 ");

		pRoot->AttachSubTree(pB); // a move within the same list
		EXPECT_EQ(Children(pRoot), "2 1 ");
		pRoot->AddChildNode(pB);
		EXPECT_EQ(Children(pRoot), "1 2 ");
		pRoot->InsertChildNode(1, pA);
		EXPECT_EQ(Children(pRoot), "1 2 ") << "inserting before the node's own successor keeps it in place";

		// Cycles are refused and change nothing.
		ExpectThrowMessage([&] { pC->AttachSubTree(pRoot); }, "Invalid child.");
		ExpectThrowMessage([&] { pC->AddChildNode(pC); }, "Invalid child.");
		ExpectThrowMessage([&] { pB->ReplaceChild(0, pRoot); }, "Invalid child.");
		ExpectThrowMessage([&] { pB->AttachSubTree(nullptr); }, "Invalid child.");
		ExpectThrowMessage([&] { pB->InsertChildNode(5, nullptr); }, "Invalid position: 5/1");
		EXPECT_EQ(Children(pRoot), "1 2 ");
		EXPECT_EQ(Children(pB), "3 ");
		EXPECT_EQ(CCounted::ms_nLive, 4);
	}
	EXPECT_EQ(CCounted::ms_nLive, 0);
}

TEST(TreeVar, DeletingANodeDeletesItsSubtreeAndLeavesTheParent)
{
	CCounted::ms_nLive = 0;
	CVarTree Tree;
	CVarNode* pRoot = Tree.CreateRoot(CCounted(0));
	CVarNode* pA = pRoot->AddChild(CCounted(1));
	pRoot->AddChild(CCounted(2));
	for (int i = 0; i < 5; i++)
		pA->AddChild(CCounted(10 + i))->AddChildNode(nullptr);
	EXPECT_EQ(CCounted::ms_nLive, 8);

	pRoot->DeleteChild(0);
	EXPECT_EQ(CCounted::ms_nLive, 2);
	EXPECT_EQ(Children(pRoot), "2 ");

	CVarNode* pB = pRoot->GetChild(0);
	delete pB; // a node deleted directly leaves its parent's list
	EXPECT_EQ(pRoot->GetNumChildren(), 0);
	Tree.Clear();
	EXPECT_EQ(CCounted::ms_nLive, 0);
	EXPECT_TRUE(Tree.IsEmpty());
}

TEST(TreeVar, DeepTreesAreDeletedWithoutRecursion)
{
	// Right-nested assignments chain deeply; deleting 100000 levels must not recurse.
	TTree_Var<int> Tree;
	TTNode_Var<int>* pNode = Tree.CreateRoot(0);
	for (int i = 1; i < 100000; i++)
	{
		pNode->AddChildNode(nullptr);
		pNode = pNode->AddChild(i);
	}
	EXPECT_EQ(pNode->m_Element, 99999);
	Tree.Clear();
	EXPECT_TRUE(Tree.IsEmpty());
}
