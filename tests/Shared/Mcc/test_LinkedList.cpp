// Intrusive lists, stacks and rings.
#include "MDA_LinkedList.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Exercises two kinds of intrusive list. In CDA_LinkedList an object joins through a membership
// record taken from a pool, so it can be in several lists; in CDA_LinkedList_Small the link is a
// field of the element and sits in one list at a time. Ids and NodeIds turn a list into ids while
// checking its pointers and count, so comparing an order also checks the structure. Failed list
// assertions report and let the call go on, so tests read the report from this string, which
// CListTraceCapture clears and fills. CMemberBalance compares the pool's live records before and
// after.
std::string g_ListTrace;

// The sink is a plain function pointer with no context argument, so the text has to go through the
// global string.
void ListTraceSink(const char* _pText)
{
	g_ListTrace += _pText;
}

// Collects assertion reports while alive.
class CListTraceCapture
{
	// The sink that was active before, put back by the destructor. Captures must therefore end in
	// the reverse order of their creation.
	PFN_MRTC_TraceSink m_pfnOld;

public:
	// The buffer is shared by all captures: starting one discards what an earlier, still living
	// capture has collected.
	CListTraceCapture()
	{
		g_ListTrace.clear();
		m_pfnOld = MRTC_SetTraceSink(ListTraceSink);
	}
	~CListTraceCapture() { MRTC_SetTraceSink(m_pfnOld); }
	bool Has(const char* _pText) const { return g_ListTrace.find(_pText) != std::string::npos; }
	int Count(const char* _pText) const
	{
		int n = 0;
		// The search resumes one character after the last hit, so overlapping matches count too:
		// "aa" is found twice in "aaa".
		for (size_t i = g_ListTrace.find(_pText); i != std::string::npos; i = g_ListTrace.find(_pText, i + 1))
			n++;
		return n;
	}
};

// Runs on across tests. A test that reads it sets it to zero just before the step it measures.
int g_nItemsDestroyed = 0;

// A list object with a sort key and an identity.
class CItem : public CDA_Linkable
{
public:
	int m_Key;
	int m_Id;
	CItem(int _Key = 0, int _Id = 0) : m_Key(_Key), m_Id(_Id) {}
	// Counting here also shows that a list deleting through its base pointer reaches the derived
	// destructor.
	~CItem() { g_nItemsDestroyed++; }
};

// Compare returns a - b: Sort gives ascending keys, the sorted insertions descending.
class CItemList : public CDA_LinkedList
{
public:
	// The casts are unchecked, so such a list may hold nothing but CItem objects. The difference
	// of two keys must fit in an int; the keys used here are small.
	int Compare(CDA_Linkable* _pA, CDA_Linkable* _pB) override
	{
		return static_cast<CItem*>(_pA)->m_Key - static_cast<CItem*>(_pB)->m_Key;
	}
};

// Fails once, in the middle of a sort: the third call throws an int, while the first two and those
// after it compare as usual.
class CThrowingCompareList : public CItemList
{
public:
	int m_nCalls = 0;
	int Compare(CDA_Linkable* _pA, CDA_Linkable* _pB) override
	{
		if (++m_nCalls == 3)
			throw 42;
		return CItemList::Compare(_pA, _pB);
	}
};

// Walks the list both ways, checks links and count, and gives the ids head to tail.
std::vector<int> Ids(const CDA_LinkedList& _List)
{
	std::vector<int> lIds;
	// Starts as null because the head must have no predecessor. After the loop it is the last
	// member visited, which must equal the tail; for an empty list both are null.
	const CDA_LinkableMember* pPrev = nullptr;
	for (const CDA_LinkableMember* p = _List.GetHead(); p; p = p->GetNext())
	{
		EXPECT_EQ(p->GetPrev(), pPrev);
		EXPECT_EQ(p->GetList(), &_List);
		// The list need not be a CItemList, but its objects must be CItem, since the cast is
		// unchecked.
		lIds.push_back(static_cast<CItem*>(p->GetLinkable())->m_Id);
		pPrev = p;
	}
	EXPECT_EQ(_List.GetTail(), pPrev);
	EXPECT_EQ(_List.GetCount(), int32(lIds.size()));
	return lIds;
}

// Reads the order only; the link checks are left to Ids.
std::vector<int> Keys(const CDA_LinkedList& _List)
{
	std::vector<int> lKeys;
	for (const CDA_LinkableMember* p = _List.GetHead(); p; p = p->GetNext())
		lKeys.push_back(static_cast<CItem*>(p->GetLinkable())->m_Key);
	return lKeys;
}

// Items with ids 0..n-1 and the given keys.
std::vector<std::unique_ptr<CItem>> MakeItems(const std::vector<int>& _lKeys)
{
	// The list knows an object by its address. Holding the items through unique_ptr keeps those
	// addresses fixed while the vector grows.
	std::vector<std::unique_ptr<CItem>> lItems;
	for (size_t i = 0; i < _lKeys.size(); i++)
		lItems.push_back(std::make_unique<CItem>(_lKeys[i], int(i)));
	return lItems;
}

// Membership records must all go back to the pool: each test checks the balance.
class CMemberBalance
{
	// The baseline at construction. Only the difference counts, so records still alive from
	// elsewhere do not disturb a test.
	int32 m_nLive;

public:
	CMemberBalance() : m_nLive(CDA_LinkableMember::m_Pool.GetNumLive()) {}
	int32 Delta() const { return CDA_LinkableMember::m_Pool.GetNumLive() - m_nLive; }
};

} // namespace

// ---------------------------------------------------------------------------------
// CDA_LinkedList
// ---------------------------------------------------------------------------------

TEST(LinkedList, InsertRemoveAndMembership)
{
	// Created outside the inner scope, so the last check runs after the items and the list are
	// destroyed.
	CMemberBalance Balance;
	{
		CItemList List;
		CItem A(0, 1), B(0, 2), C(0, 3);
		EXPECT_TRUE(List.IsEmpty());
		A.List_Insert(&List);
		B.List_Insert(List);
		C.List_Insert(&List);
		EXPECT_EQ(Ids(List), (std::vector<int>{1, 2, 3}));
		EXPECT_EQ(List.GetFirst(), &A);
		EXPECT_EQ(List.GetLast(), &C);
		// One pool record for each membership: three objects in one list make three.
		EXPECT_EQ(Balance.Delta(), 3);

		ASSERT_NE(B.List_GetMember(&List), nullptr);
		EXPECT_EQ(B.List_GetMember(List)->GetLinkable(), &B);
		B.List_Remove(&List);
		EXPECT_EQ(B.List_GetMember(&List), nullptr);
		EXPECT_EQ(Ids(List), (std::vector<int>{1, 3}));
		B.List_Remove(List); // not in it: nothing
		EXPECT_EQ(Ids(List), (std::vector<int>{1, 3}));

		A.List_Remove(&List);
		C.List_Remove(&List);
		EXPECT_TRUE(List.IsEmpty());
		EXPECT_EQ(List.GetFirst(), nullptr);
		EXPECT_EQ(Balance.Delta(), 0);

		// A is left in the list on purpose. Locals die in reverse order, so A goes before List and
		// its destructor has to give the record back.
		A.List_Insert(&List);
	}
	EXPECT_EQ(Balance.Delta(), 0);
}

TEST(LinkedList, InsertAfterPlacesTheObject)
{
	CMemberBalance Balance;
	CItemList List;
	CItemList Other;
	CItem A(0, 1), B(0, 2), C(0, 3), D(0, 4), E(0, 5), F(0, 6);
	A.List_Insert(&List);
	// The cast selects the overload that takes an object; a bare nullptr would fit the one that
	// takes a record as well. The order grows as {1}, {2, 1}, {2, 1, 3}, then {2, 4, 1, 3}.
	B.List_InsertAfter(&List, static_cast<CDA_Linkable*>(nullptr)); // head
	C.List_InsertAfter(&List, &A);                                   // behind the tail
	D.List_InsertAfter(&List, B.List_GetMember(&List));              // behind the head
	EXPECT_EQ(Ids(List), (std::vector<int>{2, 4, 1, 3}));

	{
		CListTraceCapture Trace;
		// The failed assertion does not stop the insertion: an unusable anchor falls back to the
		// head, so E ends up first.
		E.List_InsertAfter(&List, &F); // F is in no list: head
		EXPECT_TRUE(Trace.Has("MRTC Assert: Make sure its the same list"));
	}
	EXPECT_EQ(Ids(List), (std::vector<int>{5, 2, 4, 1, 3}));
	{
		CListTraceCapture Trace;
		// A is now in List and Other at once, with a separate record for each. The next line
		// passes the one that belongs to Other.
		A.List_Insert(&Other);
		F.List_InsertAfter(&List, A.List_GetMember(&Other)); // a record of another list: head
		EXPECT_TRUE(Trace.Has("MRTC Assert: List missmatch."));
	}
	EXPECT_EQ(Ids(List), (std::vector<int>{6, 5, 2, 4, 1, 3}));
	{
		CListTraceCapture Trace;
		A.List_Insert(static_cast<CDA_LinkedList*>(nullptr));
		EXPECT_TRUE(Trace.Has("The list must not be null"));
	}
	List.RemoveMembers();
	Other.RemoveMembers();
	EXPECT_EQ(Balance.Delta(), 0);
}

// The assertion only reports, so A really gets two records in the same list. A lives in an inner
// scope, which lets the test look at the list after its destruction while B and List are still
// there.
TEST(LinkedList, DoubleInsertAssertsAndAddsSecondMembership)
{
	CMemberBalance Balance;
	CItemList List;
	CItem B(0, 2);
	{
		CItem A(0, 1);
		A.List_Insert(&List);
		B.List_Insert(&List);
		CListTraceCapture Trace;
		A.List_Insert(&List);
		EXPECT_TRUE(Trace.Has("MRTC Assert: Make sure its not already in list"));
		EXPECT_EQ(Ids(List), (std::vector<int>{1, 2, 1}));
		// Two records for A and one for B.
		EXPECT_EQ(Balance.Delta(), 3);
	}
	// Destroying the object removes both memberships.
	EXPECT_EQ(Ids(List), (std::vector<int>{2}));
	List.RemoveMembers();
	EXPECT_EQ(Balance.Delta(), 0);
}

// Iterators register with their list, and the list moves those standing on a member that is being
// removed. Three iterators on B, one of them made by copying, must all land on C.
TEST(LinkedList, IteratorMovesOnWhenItsMemberIsRemoved)
{
	CItemList List;
	CItem A(0, 1), B(0, 2), C(0, 3);
	A.List_Insert(&List);
	B.List_Insert(&List);
	C.List_Insert(&List);

	CDA_LinkedListIterator It(&List);
	TCDA_LinkedListIterator<CItem> Second(List);
	EXPECT_EQ(It.GetCurrent(), &A);
	It.Next();
	++Second;
	EXPECT_EQ(It.GetCurrent(), &B);
	EXPECT_EQ(Second->m_Id, 2);
	CDA_LinkedListIterator Copy(It); // registers too
	EXPECT_EQ(Copy.GetCurrent(), &B);

	B.List_Remove(&List);
	EXPECT_EQ(It.GetCurrent(), &C);
	EXPECT_EQ(Second.Get(), &C);
	EXPECT_EQ(Copy.GetCurrent(), &C);

	// On the last member: the iterator becomes null.
	C.List_Remove(&List);
	EXPECT_FALSE(It);
	EXPECT_EQ(Second.Get(), nullptr);
	// Only the position is lost at the end; the iterator stays attached to its list.
	EXPECT_EQ(It.m_pList, &List);

	// An iterator that is not on the removed member stays where it is.
	CDA_LinkedListIterator OnA(List);
	B.List_Insert(&List);
	// Setting the list again restarts at the head, which brings the null iterator back to A.
	It.SetList(&List);
	It.Next();
	EXPECT_EQ(It.GetCurrent(), &B);
	B.List_Remove(&List);
	EXPECT_EQ(OnA.GetCurrent(), &A);
	EXPECT_FALSE(It);
}

TEST(LinkedList, RemovingWhileIteratingVisitsEveryMember)
{
	CItemList List;
	auto lItems = MakeItems({0, 1, 2, 3, 4, 5, 6});
	for (auto& spItem : lItems)
		spItem->List_Insert(&List);

	std::vector<int> lSeen;
	// The header has no increment because removal already advances the iterator. Removing id 0
	// puts it on 1; a further step would skip 1. Removing id 6, the last one, makes it null and
	// ends the loop.
	for (TCDA_LinkedListIterator<CItem> It(List); It;)
	{
		// Fetched before the removal, since afterwards the iterator stands on another object.
		CItem* pItem = It;
		lSeen.push_back(pItem->m_Id);
		if (pItem->m_Id % 2 == 0)
			pItem->List_Remove(&List); // moves the iterator on
		else
			++It;
	}
	EXPECT_EQ(lSeen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
	EXPECT_EQ(Ids(List), (std::vector<int>{1, 3, 5}));
	List.RemoveMembers();
}

TEST(LinkedList, DestroyedListDetachesIteratorsAndKeepsObjects)
{
	CMemberBalance Balance;
	CItem A(0, 1), B(0, 2);
	// Declared outside the scope so that it outlives the list it is attached to.
	CDA_LinkedListIterator It;
	{
		CItemList List;
		A.List_Insert(&List);
		B.List_Insert(&List);
		It.SetList(&List);
		{
			// The list resets its registered iterators when it dies, so an iterator that goes
			// first must have taken itself off the list's register.
			CDA_LinkedListIterator Gone(&List); // destroyed before the list
		}
	}
	EXPECT_EQ(It.m_pList, nullptr);
	EXPECT_EQ(It.GetCurrent(), nullptr);
	EXPECT_EQ(A.m_pFirstMember, nullptr);
	EXPECT_EQ(B.m_pFirstMember, nullptr);
	EXPECT_EQ(Balance.Delta(), 0);
	It.SetList(nullptr);
	EXPECT_FALSE(It);
}

TEST(LinkedList, ObjectInSeveralListsRemovesItselfFromAll)
{
	CMemberBalance Balance;
	CItemList L1, L2, L3;
	CItem B(0, 2);
	B.List_Insert(&L1);
	{
		// On the heap, so that the test can destroy it while the three lists are still alive.
		CItem* pA = new CItem(0, 1);
		pA->List_Insert(&L1);
		pA->List_InsertAfter(&L2, static_cast<CDA_Linkable*>(nullptr));
		B.List_Insert(&L2);
		pA->List_Insert(&L3);
		EXPECT_EQ(Ids(L1), (std::vector<int>{2, 1}));
		EXPECT_EQ(Ids(L2), (std::vector<int>{1, 2}));
		EXPECT_EQ(Ids(L3), (std::vector<int>{1}));
		// L2 is {1, 2}, so the iterator stands on the object about to be deleted and must move on
		// to B.
		CDA_LinkedListIterator It(L2);
		delete pA;
		EXPECT_EQ(It.GetCurrent(), &B);
	}
	EXPECT_EQ(Ids(L1), (std::vector<int>{2}));
	EXPECT_EQ(Ids(L2), (std::vector<int>{2}));
	EXPECT_TRUE(L3.IsEmpty());
	// The two left are the memberships of B in L1 and L2.
	EXPECT_EQ(Balance.Delta(), 2);
	B.List_RemoveFromAllLists();
	EXPECT_EQ(Balance.Delta(), 0);
}

TEST(LinkedList, DeleteMembersAndAutoDeleteLists)
{
	CMemberBalance Balance;
	CItemList Keep;
	{
		CItemList List;
		CItem* pA = new CItem(0, 1);
		CItem* pB = new CItem(0, 2);
		pA->List_Insert(&List);
		pB->List_Insert(&List);
		pB->List_Insert(&Keep);
		// Zeroed right before the call so that only deletions made by DeleteMembers are counted.
		g_nItemsDestroyed = 0;
		List.DeleteMembers();
		// B is in two lists but must be destroyed once.
		EXPECT_EQ(g_nItemsDestroyed, 2);
		EXPECT_TRUE(List.IsEmpty());
		EXPECT_TRUE(Keep.IsEmpty()); // the deleted object left every list
	}
	g_nItemsDestroyed = 0;
	{
		// This list deletes its remaining objects when it is destroyed, so they have to come from
		// new and nobody else may own them.
		CDA_LinkedAutoDeleteList List;
		(new CItem(0, 1))->List_Insert(&List);
		(new CItem(0, 2))->List_Insert(&List);
	}
	EXPECT_EQ(g_nItemsDestroyed, 2);
	g_nItemsDestroyed = 0;
	{
		CDA_LinkedAutoDeleteList_Small List;
		(new CItem(0, 1))->List_Insert(&List);
	}
	EXPECT_EQ(g_nItemsDestroyed, 1);
	EXPECT_EQ(Balance.Delta(), 0);
}

TEST(LinkedList, SortIsStableAndAscending)
{
	struct CCase
	{
		std::vector<int> m_lKeys;
		std::vector<int> m_lExpectIds;
	};
	// Ids are positions in the input. For keys {2, 1, 2, 1, 2} the ones are ids 1 and 3 and the
	// twos are 0, 2 and 4, so a stable sort gives {1, 3, 0, 2, 4}.
	const CCase lCases[] = {
		{{}, {}},
		{{7}, {0}},
		{{3, 1, 2}, {1, 2, 0}},
		{{1, 2, 3, 4}, {0, 1, 2, 3}},
		{{4, 3, 2, 1}, {3, 2, 1, 0}},
		{{2, 1, 2, 1, 2}, {1, 3, 0, 2, 4}}, // equal keys keep their order
		{{5, 5, 5}, {0, 1, 2}},
	};
	for (const CCase& Case : lCases)
	{
		CItemList List;
		auto lItems = MakeItems(Case.m_lKeys);
		for (auto& spItem : lItems)
			spItem->List_Insert(&List);
		// Placed on the head before sorting, which is item 0, or null for the empty case.
		CDA_LinkedListIterator It(List);
		List.Sort();
		EXPECT_EQ(Ids(List), Case.m_lExpectIds);
		// Iterators keep their member.
		if (!lItems.empty())
		{
			// The iterator follows the object and not the position: with keys {3, 1, 2} item 0
			// becomes the last member and the iterator is still on it.
			EXPECT_EQ(It.GetCurrent(), lItems[0].get());
		}
		List.RemoveMembers();
	}
}

TEST(LinkedList, DefaultCompareAssertsAndSortKeepsOrder)
{
	CListTraceCapture Trace;
	// The base class itself, without a Compare override. Its answer counts as "equal" after the
	// report, and a stable sort then leaves the order alone.
	CDA_LinkedList List;
	auto lItems = MakeItems({3, 1, 2});
	for (auto& spItem : lItems)
		spItem->List_Insert(&List);
	List.Sort();
	EXPECT_TRUE(Trace.Has("MRTC Assert: You have to overide this function to enable sorting"));
	EXPECT_EQ(Ids(List), (std::vector<int>{0, 1, 2}));
	List.RemoveMembers();
}

TEST(LinkedList, SortKeepsEveryMemberWhenCompareThrows)
{
	CThrowingCompareList List;
	auto lItems = MakeItems({5, 4, 3, 2, 1});
	for (auto& spItem : lItems)
		spItem->List_Insert(&List);
	EXPECT_THROW(List.Sort(), int);
	// Ids also checks links, tail and count, so this shows a well-formed list after the exception.
	// The ids are sorted first because the order left by an interrupted sort is not part of the
	// check.
	std::vector<int> lIds = Ids(List);
	std::sort(lIds.begin(), lIds.end());
	EXPECT_EQ(lIds, (std::vector<int>{0, 1, 2, 3, 4}));
	List.RemoveMembers();
}

// Both search directions must give the same list, even among equal keys. The two fives are ids 4
// and 8 and stay in that order: a search from the head has to pass its equals, one from the tail
// has to stop at them.
TEST(LinkedList, SortedInsertionsKeepDescendingOrder)
{
	const std::vector<int> lKeys = {3, 1, 4, 1, 5, 9, 2, 6, 5};
	for (bool bFromTail : {false, true})
	{
		SCOPED_TRACE(bFromTail ? "from the tail" : "from the head");
		CItemList List;
		auto lItems = MakeItems(lKeys);
		for (auto& spItem : lItems)
		{
			if (bFromTail)
				spItem->List_InsertSortedStartTail(&List);
			else
				spItem->List_InsertSortedStartHead(&List);
		}
		EXPECT_EQ(Keys(List), (std::vector<int>{9, 6, 5, 5, 4, 3, 2, 1, 1}));
		// A newcomer goes behind the elements equal to it.
		EXPECT_EQ(Ids(List), (std::vector<int>{5, 7, 4, 8, 2, 0, 6, 1, 3}));
		List.RemoveMembers();
	}
}

TEST(LinkedList, SwapExchangesPositions)
{
	struct CCase
	{
		int m_A;
		int m_B;
		std::vector<int> m_lExpect;
	};
	// Neighbours and ends have their own rows because there the pointers to exchange refer to the
	// other member, or to the head or tail of the list.
	const CCase lCases[] = {
		{1, 3, {0, 3, 2, 1, 4}},
		{1, 2, {0, 2, 1, 3, 4}}, // neighbours
		{2, 1, {0, 2, 1, 3, 4}}, // neighbours, given in reverse
		{0, 1, {1, 0, 2, 3, 4}}, // at the head
		{3, 4, {0, 1, 2, 4, 3}}, // at the tail
		{0, 4, {4, 1, 2, 3, 0}}, // the two ends
		{4, 0, {4, 1, 2, 3, 0}},
		{2, 2, {0, 1, 2, 3, 4}}, // itself
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_A << " <-> " << Case.m_B);
		CItemList List;
		auto lItems = MakeItems({0, 0, 0, 0, 0});
		for (auto& spItem : lItems)
			spItem->List_Insert(&List);
		lItems[Case.m_A]->List_Swap(&List, lItems[Case.m_B].get());
		EXPECT_EQ(Ids(List), Case.m_lExpect);
		// The static form on records swaps back.
		CDA_Linkable::List_Swap(lItems[Case.m_A]->List_GetMember(&List), lItems[Case.m_B]->List_GetMember(&List));
		EXPECT_EQ(Ids(List), (std::vector<int>{0, 1, 2, 3, 4}));
		List.RemoveMembers();
	}

	CItemList List, Other;
	CItem A(0, 1), B(0, 2), C(0, 3);
	A.List_Insert(&List);
	B.List_Insert(&List);
	C.List_Insert(&Other);
	CListTraceCapture Trace;
	// C has no membership in List, so there is nothing to exchange with and the call only reports.
	A.List_Swap(&List, &C);
	EXPECT_TRUE(Trace.Has("MRTC Assert: Make sure its the same list"));
	// Here both records exist but belong to different lists. This gives another message, so one
	// capture can serve both checks.
	CDA_Linkable::List_Swap(A.List_GetMember(&List), C.List_GetMember(&Other));
	EXPECT_TRUE(Trace.Has("MRTC Assert: List missmatch."));
	EXPECT_EQ(Ids(List), (std::vector<int>{1, 2}));
	List.RemoveMembers();
	Other.RemoveMembers();
}

TEST(LinkedList, MoveToLocReaimsMemberships)
{
	CMemberBalance Balance;
	CItemList L1, L2;
	CItem X(0, 10);
	CItem A(0, 1);
	X.List_Insert(&L1);
	A.List_Insert(&L1);
	A.List_Insert(&L2);

	// The object's bytes moved: the copy at the new address holds the same chain.
	CItem Moved(0, 2);
	// Set by hand because copying a CItem does not copy its memberships. For the moment A and
	// Moved both hold the same chain of records.
	Moved.m_pFirstMember = A.m_pFirstMember;
	// With its own address as target, the call makes the records point to Moved. The lists then
	// show id 2 where id 1 was.
	Moved.MoveToLoc(&Moved);
	// Without this, the destructor of A would take out records that now belong to Moved.
	A.m_pFirstMember = nullptr; // the old location is abandoned
	EXPECT_EQ(Ids(L1), (std::vector<int>{10, 2}));
	EXPECT_EQ(Ids(L2), (std::vector<int>{2}));
	EXPECT_NE(Moved.List_GetMember(&L2), nullptr);

	// Handing the memberships to another object: this one ends in no list.
	CItem Target(0, 3);
	// Puts Target behind Moved in L2, giving {2, 3}. After the hand-over only the membership taken
	// from Moved remains, so L2 is {3}.
	Target.List_Insert(&L2); // its own membership is dropped
	Moved.MoveToLoc(&Target);
	EXPECT_EQ(Moved.m_pFirstMember, nullptr);
	EXPECT_EQ(Ids(L1), (std::vector<int>{10, 3}));
	EXPECT_EQ(Ids(L2), (std::vector<int>{3}));
	// X in L1, and Target in L1 and L2.
	EXPECT_EQ(Balance.Delta(), 3);

	L1.RemoveMembers();
	L2.RemoveMembers();
	EXPECT_EQ(Balance.Delta(), 0);
}

// A membership record refers to one object. If a copy took over the chain, two destructors would
// release the same records, so copying and assigning must both leave it behind.
TEST(LinkedList, CopiedObjectStartsInNoList)
{
	CItemList List;
	CItem A(0, 1);
	A.List_Insert(&List);
	CItem Copy(A);
	EXPECT_EQ(Copy.m_pFirstMember, nullptr);
	CItem Assigned(0, 2);
	Assigned = A;
	EXPECT_EQ(Assigned.m_pFirstMember, nullptr);
	EXPECT_EQ(Ids(List), (std::vector<int>{1}));
}

TEST(LinkedList, InsertThrowsWhenNoMembershipRecordCanBeMade)
{
	// Use up the membership pool's free records, then refuse its next page.
	CDA_Pool_Static& Pool = CDA_LinkableMember::m_Pool;
	// Records that exist but are unused. With 2 pages of 100 and 30 live records, for example,
	// this gives 170.
	uint32 nFree = Pool.GetNumPages() * Pool.GetElementsPerPage() - uint32(Pool.GetNumLive());
	CItemList Filler;
	// Built at its full size, so the items do not change address once they are in the list.
	std::vector<CItem> lFill(nFree);
	for (CItem& Item : lFill)
		Item.List_Insert(&Filler);
	// No free record is left, so the next insertion has to ask for a new page.
	EXPECT_EQ(Pool.m_pFirstFree, nullptr);

	CItemList List;
	CItem A(0, 1);
	// Makes the next page request fail, which the insertion turns into a memory exception. List
	// and object must both look untouched afterwards.
	CDA_Pool_Static::FailNextPageRequests(1);
	EXPECT_THROW(A.List_Insert(&List), CCExceptionMemory);
	// Clears any failure still pending, so that the insertion below can get its page.
	CDA_Pool_Static::FailNextPageRequests(0);
	EXPECT_TRUE(List.IsEmpty());
	EXPECT_EQ(A.m_pFirstMember, nullptr);

	A.List_Insert(&List); // a fresh page serves it
	EXPECT_EQ(Ids(List), (std::vector<int>{1}));
	Filler.RemoveMembers();
	List.RemoveMembers();
}

TEST(LinkedList, RecordWithoutObjectOrListAsserts)
{
	CListTraceCapture Trace;
	// Built in the pool with neither an object nor a list, hence released through Delete and not
	// with a plain delete.
	CDA_LinkableMember* pMember = new (CDA_LinkableMember::m_Pool) CDA_LinkableMember;
	ASSERT_NE(pMember, nullptr);
	pMember->Delete();
	// The system's 8-bit text: "M", 0xE5, "ste".
	EXPECT_EQ(Trace.Count("MRTC Assert: M\xE5" "ste\n"), 2);
}

// ---------------------------------------------------------------------------------
// Stacks and rings
// ---------------------------------------------------------------------------------

TEST(LinkedListStack, PushGetPop)
{
	CMemberBalance Balance;
	// Declared before the stack, so the items outlive it and can be checked after it is gone.
	CItem A(0, 1), B(0, 2), C(0, 3);
	{
		TCDA_Stack<CItem> Stack;
		EXPECT_EQ(Stack.Get(), nullptr);
		Stack.Pop(); // empty: nothing
		Stack.Push(&A);
		Stack.Push(&B);
		Stack.Push(&C);
		EXPECT_EQ(Stack.GetCount(), 3);
		EXPECT_EQ(Stack.Get(), &C);
		Stack.Pop();
		EXPECT_EQ(Stack.Get(), &B);
		EXPECT_EQ(C.m_pFirstMember, nullptr); // the object survives, outside the stack
		Stack.Pop();
		Stack.Pop();
		EXPECT_TRUE(Stack.IsEmpty());
		// Left on the stack at the end of the scope: destroying the stack must release the
		// membership but not the object.
		Stack.Push(&A);
	}
	EXPECT_EQ(A.m_pFirstMember, nullptr);
	EXPECT_EQ(Balance.Delta(), 0);
}

// Add puts an element at the front, Next moves the front element to the back and Prev does the
// reverse. The order is read through Ids on the ring's own list, so each rotation also has its
// links checked.
TEST(LinkedListStack, CircularStackRotates)
{
	CItem A(0, 1), B(0, 2), C(0, 3);
	TCDA_CircularStack<CItem> Ring;
	Ring.Next(); // empty: nothing
	Ring.Prev();
	EXPECT_EQ(Ring.Get(), nullptr);

	Ring.Add(&A);
	Ring.Next(); // one element: unchanged
	EXPECT_EQ(Ring.Get(), &A);
	Ring.Prev();
	EXPECT_EQ(Ring.Get(), &A);

	Ring.Add(&C);
	Ring.Add(&B);
	Ring.Add(&A); // second membership of A would assert: remove the first one
	Ring.Remove(&A);
	// The first Remove takes out one membership of A, this one the other. The ring is then {2, 3},
	// and adding A once more gives {1, 2, 3}.
	Ring.Remove(&A);
	Ring.Add(&A);
	EXPECT_EQ(Ids(Ring.m_List), (std::vector<int>{1, 2, 3}));

	Ring.Next();
	EXPECT_EQ(Ids(Ring.m_List), (std::vector<int>{2, 3, 1}));
	EXPECT_EQ(Ring.Get(), &B);
	Ring.Next();
	EXPECT_EQ(Ids(Ring.m_List), (std::vector<int>{3, 1, 2}));
	// Two steps back undo the two steps forward.
	Ring.Prev();
	Ring.Prev();
	EXPECT_EQ(Ids(Ring.m_List), (std::vector<int>{1, 2, 3}));
	EXPECT_EQ(Ring.GetCount(), 3);

	Ring.Remove(&B);
	EXPECT_EQ(Ids(Ring.m_List), (std::vector<int>{1, 3}));
	Ring.Remove(&B); // not in the ring: nothing
	EXPECT_EQ(Ring.GetCount(), 2);
}

// ---------------------------------------------------------------------------------
// CDA_LinkedList_Small
// ---------------------------------------------------------------------------------

namespace
{
// Raised by CNodeList::DeleteElement only, so nodes that die in another way are not counted.
int g_nNodesDeleted = 0;

struct CNode
{
	int m_Key;
	int m_Id;
	// The link is part of the element, so linking needs no pool record, and an element with one
	// link can be in one list at a time.
	CDA_Link m_Link;
	CNode(int _Key = 0, int _Id = 0) : m_Key(_Key), m_Id(_Id) {}
};

class CNodeList : public CDA_LinkedList_Small
{
public:
	// The pointers are the ones given when linking. They come as void*, so that argument must have
	// been a CNode pointer for the cast to hold.
	int Compare(void* _pA, void* _pB) override
	{
		return static_cast<CNode*>(_pA)->m_Key - static_cast<CNode*>(_pB)->m_Key;
	}
	// Deletes with delete, so DeleteMembers may be called on this list only when its nodes came
	// from new.
	void DeleteElement(void* _pElement) override
	{
		g_nNodesDeleted++;
		delete static_cast<CNode*>(_pElement); // its link unlinks itself
	}
};

// A DeleteElement that forgets to unlink.
class CForgetfulList : public CDA_LinkedList_Small
{
public:
	int m_nCalls = 0;
	void DeleteElement(void*) override { m_nCalls++; }
};

// Walks the list both ways through the typed iterator and gives the ids.
std::vector<int> NodeIds(CDA_LinkedList_Small& _List)
{
	std::vector<int> lIds;
	CDA_Link* pPrev = nullptr;
	for (TCDA_LinkedListIterator_Small<CNode> It(_List); It; ++It)
	{
		// For the first element this must be null: the list's inner head link is not shown to
		// callers.
		EXPECT_EQ(CDA_LinkedListIterator_Small::Prev(It.GetLink()), pPrev);
		// Checks that the link and the element stored in it belong together.
		EXPECT_EQ(&It->m_Link, It.GetLink());
		lIds.push_back(It->m_Id);
		pPrev = It.GetLink();
	}
	EXPECT_EQ(_List.GetLast(), pPrev);
	EXPECT_EQ(_List.GetCount(), int32(lIds.size()));
	return lIds;
}

// Gives the order by key, without the checks made by NodeIds.
std::vector<int> NodeKeys(CDA_LinkedList_Small& _List)
{
	std::vector<int> lKeys;
	for (TCDA_LinkedListIterator_Small<CNode> It(_List); It; ++It)
		lKeys.push_back(It->m_Key);
	return lKeys;
}

// Neighbouring links point into the nodes, so the nodes must not move. Holding them through
// unique_ptr keeps them in place while the vector grows.
std::vector<std::unique_ptr<CNode>> MakeNodes(const std::vector<int>& _lKeys)
{
	std::vector<std::unique_ptr<CNode>> lNodes;
	for (size_t i = 0; i < _lKeys.size(); i++)
		lNodes.push_back(std::make_unique<CNode>(_lKeys[i], int(i)));
	return lNodes;
}
} // namespace

TEST(LinkedListSmall, IsEmptyLinkAndUnlink)
{
	CNodeList List;
	EXPECT_TRUE(List.IsEmpty());
	EXPECT_EQ(List.GetFirst(), nullptr);
	EXPECT_EQ(List.GetFirstElement(), nullptr);

	CNode A(0, 1);
	A.m_Link.Link(&List, &A);
	EXPECT_FALSE(List.IsEmpty());
	EXPECT_TRUE(A.m_Link.IsInList());
	EXPECT_EQ(List.GetFirstElement(), &A);
	A.m_Link.Unlink();
	EXPECT_TRUE(List.IsEmpty());
	EXPECT_FALSE(A.m_Link.IsInList());
	A.m_Link.Unlink(); // not linked: nothing

	// Linking into another list moves the link.
	CNodeList Other;
	CNode B(0, 2);
	A.m_Link.LinkLast(List, &A);
	B.m_Link.Link(List, &B);
	A.m_Link.Link(&Other, &A);
	EXPECT_EQ(NodeIds(List), (std::vector<int>{2}));
	EXPECT_EQ(NodeIds(Other), (std::vector<int>{1}));

	// A destroyed link leaves its list.
	{
		CNode C(0, 3);
		C.m_Link.Link(&List, &C);
		EXPECT_EQ(NodeIds(List), (std::vector<int>{2, 3}));
	}
	EXPECT_EQ(NodeIds(List), (std::vector<int>{2}));

	// A null element is refused: the link stays out.
	CListTraceCapture Trace;
	CNode D(0, 4);
	D.m_Link.Link(&List, nullptr);
	EXPECT_TRUE(Trace.Has("non-null element"));
	EXPECT_FALSE(D.m_Link.IsInList());
	EXPECT_EQ(NodeIds(List), (std::vector<int>{2}));
}

TEST(LinkedListSmall, DestroyedListUnlinksItsLinks)
{
	// The nodes outlive the list. If its destructor left them linked, their own destructors would
	// later reach into a list that is gone.
	CNode A(0, 1), B(0, 2);
	{
		CNodeList List;
		A.m_Link.Link(&List, &A);
		B.m_Link.Link(&List, &B);
	}
	EXPECT_FALSE(A.m_Link.IsInList());
	EXPECT_FALSE(B.m_Link.IsInList());

	CNodeList List;
	A.m_Link.Link(&List, &A);
	B.m_Link.Link(&List, &B);
	List.RemoveMembers();
	EXPECT_TRUE(List.IsEmpty());
	EXPECT_FALSE(A.m_Link.IsInList());
}

TEST(LinkedListSmall, LinkAfter)
{
	CNodeList List;
	CNode A(0, 1), B(0, 2), C(0, 3), D(0, 4);
	A.m_Link.Link(&List, &A);
	// A null anchor means the front and is not an error. The order goes {2, 1}, {2, 3, 1}, {2, 3,
	// 1, 4}.
	B.m_Link.LinkAfter(&List, nullptr, &B);      // first
	C.m_Link.LinkAfter(&List, &B.m_Link, &C);    // behind B
	D.m_Link.LinkAfter(&List, &A.m_Link, &D);    // behind the last
	EXPECT_EQ(NodeIds(List), (std::vector<int>{2, 3, 1, 4}));
	C.m_Link.LinkAfter(&List, &A.m_Link, &C);    // moves
	EXPECT_EQ(NodeIds(List), (std::vector<int>{2, 1, 3, 4}));

	CListTraceCapture Trace;
	// A link cannot be its own anchor. The call must notice this before unlinking, or C would lose
	// its place.
	C.m_Link.LinkAfter(&List, &C.m_Link, &C);
	EXPECT_TRUE(Trace.Has("MRTC Assert: Bad karma"));
	EXPECT_EQ(NodeIds(List), (std::vector<int>{2, 1, 3, 4}));
}

// Same keys and expected ids as in the CDA_LinkedList test, so both kinds of list agree on where
// equal keys go.
TEST(LinkedListSmall, SortedLinksKeepDescendingOrder)
{
	const std::vector<int> lKeys = {3, 1, 4, 1, 5, 9, 2, 6, 5};
	for (bool bFromTail : {false, true})
	{
		SCOPED_TRACE(bFromTail ? "from the tail" : "from the head");
		CNodeList List;
		auto lNodes = MakeNodes(lKeys);
		for (auto& spNode : lNodes)
		{
			if (bFromTail)
				spNode->m_Link.LinkSortedStartTail(&List, spNode.get());
			else
				spNode->m_Link.LinkSortedStartHead(&List, spNode.get());
		}
		EXPECT_EQ(NodeKeys(List), (std::vector<int>{9, 6, 5, 5, 4, 3, 2, 1, 1}));
		EXPECT_EQ(NodeIds(List), (std::vector<int>{5, 7, 4, 8, 2, 0, 6, 1, 3}));
		List.RemoveMembers();
	}
}

TEST(LinkedListSmall, SortIsStableAndAscending)
{
	struct CCase
	{
		std::vector<int> m_lKeys;
		std::vector<int> m_lExpectIds;
	};
	const CCase lCases[] = {
		{{}, {}},
		{{7}, {0}},
		{{3, 1, 2}, {1, 2, 0}},
		{{4, 3, 2, 1}, {3, 2, 1, 0}},
		{{2, 1, 2, 1, 2}, {1, 3, 0, 2, 4}},
	};
	for (const CCase& Case : lCases)
	{
		CNodeList List;
		auto lNodes = MakeNodes(Case.m_lKeys);
		for (auto& spNode : lNodes)
			spNode->m_Link.Link(&List, spNode.get());
		List.Sort();
		EXPECT_EQ(NodeIds(List), Case.m_lExpectIds);
		List.RemoveMembers();
	}

	// The default compare asserts and answers "equal": the order stays.
	CListTraceCapture Trace;
	// Has no Compare of its own, unlike CNodeList.
	CDA_LinkedList_Small Plain;
	auto lNodes = MakeNodes({3, 1, 2});
	for (auto& spNode : lNodes)
		spNode->m_Link.Link(&Plain, spNode.get());
	Plain.Sort();
	EXPECT_TRUE(Trace.Has("MRTC Assert: You have to overide this function to enable sorting"));
	EXPECT_EQ(NodeIds(Plain), (std::vector<int>{0, 1, 2}));
	Plain.RemoveMembers();
}

TEST(LinkedListSmall, SwapLinks)
{
	struct CCase
	{
		int m_A;
		int m_B;
		std::vector<int> m_lExpect;
	};
	// In neighbouring pairs each link points at the other, so a plain exchange of pointers would
	// make a link point at itself. Pairs at the ends also involve the list's own head and tail
	// links.
	const CCase lCases[] = {
		{1, 2, {0, 2, 1, 3}}, // neighbours
		{2, 1, {0, 2, 1, 3}},
		{0, 1, {1, 0, 2, 3}},
		{2, 3, {0, 1, 3, 2}},
		{0, 3, {3, 1, 2, 0}}, // apart
		{0, 2, {2, 1, 0, 3}},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_A << " <-> " << Case.m_B);
		CNodeList List;
		auto lNodes = MakeNodes({0, 0, 0, 0});
		for (auto& spNode : lNodes)
			spNode->m_Link.Link(&List, spNode.get());
		lNodes[Case.m_A]->m_Link.Swap(&lNodes[Case.m_B]->m_Link);
		EXPECT_EQ(NodeIds(List), Case.m_lExpect);
		// The static form on the same pair undoes the swap made by the member form.
		CDA_Link::Swap(&lNodes[Case.m_A]->m_Link, &lNodes[Case.m_B]->m_Link);
		EXPECT_EQ(NodeIds(List), (std::vector<int>{0, 1, 2, 3}));
		List.RemoveMembers();
	}

	CListTraceCapture Trace;
	CNodeList List;
	CNode A(0, 1), Loose(0, 2);
	A.m_Link.Link(&List, &A);
	A.m_Link.Swap(&Loose.m_Link);
	EXPECT_TRUE(Trace.Has("Only linked links can be swapped"));
	EXPECT_EQ(NodeIds(List), (std::vector<int>{1}));
}

// A list keeps its own links at both ends, m_Head and m_Tail. Iterators must turn these into null,
// since they carry no element.
TEST(LinkedListSmall, IteratorStopsAtTheSentinels)
{
	CNodeList List;
	CDA_LinkedListIterator_Small It(&List);
	EXPECT_FALSE(It);
	It.SetList(nullptr);
	EXPECT_EQ(It.GetLink(), nullptr);

	CNode A(0, 1), B(0, 2);
	A.m_Link.Link(&List, &A);
	B.m_Link.Link(&List, &B);
	It.SetList(&List);
	EXPECT_EQ(It.GetElement(), &A);
	EXPECT_EQ(CDA_LinkedListIterator_Small::Prev(&A.m_Link), nullptr);
	EXPECT_EQ(CDA_LinkedListIterator_Small::Next(&A.m_Link), &B.m_Link);
	EXPECT_EQ(CDA_LinkedListIterator_Small::Next(&B.m_Link), nullptr);
	EXPECT_EQ(CDA_LinkedListIterator_Small::Linkable(&B.m_Link), &B);
	EXPECT_EQ(CDA_LinkedListIterator_Small::Next(nullptr), nullptr);
	It.Next();
	// From A the first step reaches B and the second leaves the list.
	It.Next();
	EXPECT_EQ(It.GetElement(), nullptr);

	TCDA_LinkedListIterator_Small<CNode> Typed(List);
	EXPECT_EQ(Typed.Get(), &A);
	++Typed;
	++Typed;
	EXPECT_EQ(Typed.Get(), nullptr);
}

TEST(LinkedListSmall, DeleteMembersWithoutOverrideThrowsAtFirstElement)
{
	CDA_LinkedList_Small List;
	CNode A(0, 1), B(0, 2);
	A.m_Link.Link(&List, &A);
	B.m_Link.Link(&List, &B);
	// Caught by hand and not with EXPECT_THROW, because the message and the function name are
	// checked too.
	try
	{
		List.DeleteMembers();
		// Without this the test would pass if nothing was thrown.
		FAIL() << "DeleteMembers did not throw";
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "You have to overide this function to enable deleting");
		EXPECT_NE(strstr(e.GetFunction(), "CDA_LinkedList_Small::DeleteElement"), nullptr);
	}
	// The exception comes before anything is unlinked, so both nodes are still in the list in
	// their old order.
	EXPECT_EQ(NodeIds(List), (std::vector<int>{1, 2}));
	List.RemoveMembers();
}

TEST(LinkedListSmall, DeleteMembersDeletesEveryElement)
{
	g_nNodesDeleted = 0;
	CNodeList List;
	for (int i = 0; i < 4; i++)
	{
		// Must come from new, because DeleteElement of this list ends in delete.
		CNode* pNode = new CNode(0, i);
		pNode->m_Link.Link(&List, pNode);
	}
	List.DeleteMembers();
	EXPECT_EQ(g_nNodesDeleted, 4);
	EXPECT_TRUE(List.IsEmpty());

	// A DeleteElement that leaves the link in place cannot make the loop spin.
	CListTraceCapture Trace;
	CNode A(0, 1), B(0, 2);
	{
		CForgetfulList Forgetful;
		A.m_Link.Link(&Forgetful, &A);
		B.m_Link.Link(&Forgetful, &B);
		Forgetful.DeleteMembers();
		// One call for each element: the loop unlinks an element that DeleteElement left behind,
		// where it would otherwise meet the same one again.
		EXPECT_EQ(Forgetful.m_nCalls, 2);
		EXPECT_TRUE(Forgetful.IsEmpty());
		EXPECT_EQ(Trace.Count("DeleteElement must unlink"), 2);
	}
	// The links still believe they are linked (their owner "deleted" them).
	A.m_Link.m_pElement = nullptr;
	B.m_Link.m_pElement = nullptr;
}

TEST(LinkedList, NullListIsReportedByEveryInsertion)
{
	CMemberBalance Balance;
	CItem Item(1, 1), Other(2, 2);
	CItemList List;
	Other.List_Insert(List);
	// The insertions are kept as callables so that one loop can apply the same checks to all of
	// them.
	const std::vector<std::function<void()>> lCalls = {
		[&] { Item.List_Insert(static_cast<CDA_LinkedList*>(nullptr)); },
		[&] { Item.List_InsertAfter(nullptr, &Other); },
		[&] { Item.List_InsertAfter(nullptr, Other.List_GetMember(List)); },
		[&] { Item.List_InsertSortedStartHead(nullptr); },
		[&] { Item.List_InsertSortedStartTail(nullptr); },
	};
	for (size_t i = 0; i < lCalls.size(); i++)
	{
		// A new capture for each call starts with empty text, so the report of an earlier call
		// cannot satisfy this check.
		CListTraceCapture Trace;
		lCalls[i]();
		EXPECT_TRUE(Trace.Has("The list must not be null")) << i;
		EXPECT_EQ(Item.m_pFirstMember, nullptr) << i;
	}
	EXPECT_FALSE(Item.List_IsInList(&List));
	EXPECT_TRUE(Other.List_IsInList(&List));
	EXPECT_EQ(Ids(List), std::vector<int>{2});
	List.RemoveMembers();
	EXPECT_EQ(Balance.Delta(), 0);
}

TEST(LinkedList, AssignedIteratorJoinsTheListAndWalksBothWays)
{
	auto lItems = MakeItems({0, 0, 0});
	CItemList List, Other;
	for (auto& spItem : lItems)
		spItem->List_Insert(List);
	CDA_LinkedListIterator It(List);
	++It;
	// Starts on a different list, so the assignment has to change the registration as well as the
	// position.
	CDA_LinkedListIterator Copy(Other);
	Copy = It;
	CDA_LinkedListIterator& Alias = Copy;
	Copy = Alias; // assigning itself changes nothing
	EXPECT_EQ(Copy.m_pList, &List);
	ASSERT_TRUE(Copy.IsValid());
	EXPECT_EQ(Copy.GetMember(), lItems[1]->List_GetMember(List));
	Copy.Prev();
	EXPECT_EQ(Copy.GetCurrent(), lItems[0].get());
	// Stepping back from the first member leaves the list and gives null.
	Copy.Prev();
	EXPECT_FALSE(Copy.IsValid());
	Copy.Prev(); // null stays null
	EXPECT_FALSE(Copy.IsValid());
	// The assigned iterator is registered: removing its member moves it on.
	Copy = It;
	// Both iterators stand on item 1, and both must be moved to item 2.
	lItems[1]->List_Remove(List);
	EXPECT_EQ(Copy.GetCurrent(), lItems[2].get());
	EXPECT_EQ(It.GetCurrent(), lItems[2].get());
	List.RemoveMembers();
}

namespace
{
// Compare throws at its third call.
class CThrowingNodeList : public CNodeList
{
public:
	int m_nCalls = 0;
	int Compare(void* _pA, void* _pB) override
	{
		if (++m_nCalls == 3)
			throw 42;
		return CNodeList::Compare(_pA, _pB);
	}
};
} // namespace

TEST(LinkedListSmall, SortKeepsEveryLinkWhenCompareThrows)
{
	CThrowingNodeList List;
	auto lNodes = MakeNodes({5, 4, 3, 2, 1});
	for (auto& spNode : lNodes)
		spNode->m_Link.Link(List, spNode.get());
	EXPECT_THROW(List.Sort(), int);
	// NodeIds checks the links while reading. Only the set of ids is compared, since the order
	// after an interrupted sort is left open.
	std::vector<int> lIds = NodeIds(List);
	std::sort(lIds.begin(), lIds.end());
	EXPECT_EQ(lIds, (std::vector<int>{0, 1, 2, 3, 4}));
	List.RemoveMembers();
}

TEST(LinkedListSmall, BadArgumentsAreReportedAndLeaveTheListAsItWas)
{
	CNodeList List;
	auto lNodes = MakeNodes({1, 2, 3});
	lNodes[0]->m_Link.Link(List, lNodes[0].get());
	// Is in no list, and must still be in none after every refused call.
	CNode Loose(9, 9);
	const std::vector<std::function<void()>> lCalls = {
		[&] { Loose.m_Link.LinkLast(nullptr, &Loose); },
		[&] { Loose.m_Link.LinkLast(&List, nullptr); },
		[&] { Loose.m_Link.LinkAfter(nullptr, nullptr, &Loose); },
		[&] { Loose.m_Link.LinkSortedStartHead(nullptr, &Loose); },
		[&] { Loose.m_Link.LinkSortedStartTail(&List, nullptr); },
	};
	for (size_t i = 0; i < lCalls.size(); i++)
	{
		CListTraceCapture Trace;
		lCalls[i]();
		EXPECT_TRUE(Trace.Has("A link needs a list and a non-null element")) << i;
		EXPECT_FALSE(Loose.m_Link.IsInList()) << i;
		// A refused call must not leave the element stored either, because a link with an element
		// counts as linked.
		EXPECT_EQ(Loose.m_Link.GetElement(), nullptr) << i;
	}
	EXPECT_EQ(NodeIds(List), std::vector<int>{0});

	// A link that is in a list is taken out by a failed relink too.
	lNodes[1]->m_Link.Link(List, lNodes[1].get());
	{
		CListTraceCapture Trace;
		// Node 1 is unlinked before the arguments are refused, so it does not return to its old
		// place and the list shrinks from {0, 1} to {0}.
		lNodes[1]->m_Link.LinkSortedStartHead(&List, nullptr);
		EXPECT_TRUE(Trace.Has("A link needs a list and a non-null element"));
	}
	EXPECT_EQ(NodeIds(List), std::vector<int>{0});

	// Inserting behind a link that is in no list puts the link first.
	{
		CListTraceCapture Trace;
		// Loose cannot serve as an anchor. The call reports this and still inserts, at the front,
		// which gives {2, 0}.
		lNodes[2]->m_Link.LinkAfter(&List, &Loose.m_Link, lNodes[2].get());
		EXPECT_TRUE(Trace.Has("The link to insert after is not in the list"));
	}
	EXPECT_EQ(NodeIds(List), (std::vector<int>{2, 0}));
	EXPECT_EQ(List.GetLastElement(), lNodes[0].get());

	// Swapping with nothing or with itself moves nothing.
	CDA_Link::Swap(&lNodes[0]->m_Link, nullptr);
	CDA_Link::Swap(nullptr, &lNodes[0]->m_Link);
	lNodes[0]->m_Link.Swap(&lNodes[0]->m_Link);
	EXPECT_EQ(NodeIds(List), (std::vector<int>{2, 0}));
	List.RemoveMembers();
}

TEST(LinkedListSmall, RelinkingAMemberMovesIt)
{
	CNodeList List;
	auto lNodes = MakeNodes({3, 2, 1});
	for (auto& spNode : lNodes)
		spNode->m_Link.Link(List, spNode.get());
	// Sorted links are descending for Compare a - b; a linked link leaves its place first.
	lNodes[2]->m_Link.LinkSortedStartHead(&List, lNodes[2].get());
	EXPECT_EQ(NodeKeys(List), (std::vector<int>{3, 2, 1}));
	// Changing the key does not move the node; the list stays out of order until the node is
	// linked again. The search then runs over the other nodes, still sorted as {3, 2}, and puts 5
	// first.
	lNodes[2]->m_Key = 5;
	lNodes[2]->m_Link.LinkSortedStartTail(&List, lNodes[2].get());
	EXPECT_EQ(NodeKeys(List), (std::vector<int>{5, 3, 2}));
	lNodes[2]->m_Key = 0;
	lNodes[2]->m_Link.LinkSortedStartHead(&List, lNodes[2].get());
	EXPECT_EQ(NodeKeys(List), (std::vector<int>{3, 2, 0}));
	List.RemoveMembers();
}

TEST(LinkedListSmall, BrokenLinksAreReportedAsNotHappy)
{
	CNodeList List;
	auto lNodes = MakeNodes({1, 2, 3});
	for (auto& spNode : lNodes)
		spNode->m_Link.Link(List, spNode.get());
	// A linked link whose next word was lost: unlinking only marks it.
	CDA_Link* pSavedNext = lNodes[1]->m_Link.m_pNext;
	lNodes[1]->m_Link.m_pNext = nullptr;
	{
		CListTraceCapture Trace;
		// The walk unlinks node 0, reports node 1 and cannot get past it. The list itself must
		// still end up empty.
		List.RemoveMembers();
		EXPECT_TRUE(Trace.Has("Not happy"));
	}
	EXPECT_TRUE(List.IsEmpty());
	EXPECT_FALSE(lNodes[0]->m_Link.IsInList());
	EXPECT_FALSE(lNodes[1]->m_Link.IsInList());
	// The walk ended at the broken link: the one behind it is left to itself.
	EXPECT_TRUE(lNodes[2]->m_Link.IsInList());
	// Marks node 2 as unlinked by hand, so that its destructor does not work on its outdated
	// neighbours.
	lNodes[2]->m_Link.m_pElement = nullptr;

	lNodes[1]->m_Link.m_pNext = pSavedNext;
	lNodes[0]->m_Link.Link(List, lNodes[0].get());
	// The same damage in the other direction: this time the pointer to the previous link is lost.
	lNodes[0]->m_Link.m_pPrev = nullptr;
	{
		CListTraceCapture Trace;
		lNodes[0]->m_Link.Unlink();
		EXPECT_TRUE(Trace.Has("Not happy"));
	}
	EXPECT_FALSE(lNodes[0]->m_Link.IsInList());
	// The reported unlink did not repair the neighbours, so the list's end links still refer to
	// node 0. Pointing them at each other restores an empty list; otherwise the list's destructor,
	// which runs after the nodes are gone, would walk into a dead node.
	List.m_Head.m_pNext = &List.m_Tail;
	List.m_Tail.m_pPrev = &List.m_Head;
}

TEST(LinkedListSmall, CopiedLinkStartsUnlinkedAndIteratorsWalkBack)
{
	CNodeList List;
	auto lNodes = MakeNodes({1, 2});
	for (auto& spNode : lNodes)
		spNode->m_Link.Link(List, spNode.get());
	// A copy with the same neighbours would not be known to them, and unlinking it would damage
	// the list. It must start unlinked.
	CDA_Link Copy(lNodes[0]->m_Link);
	EXPECT_FALSE(Copy.IsInList());
	lNodes[1]->m_Link = Copy; // assignment keeps the link where it is
	EXPECT_EQ(lNodes[1]->m_Link.GetElement(), lNodes[1].get());
	EXPECT_EQ(NodeIds(List), (std::vector<int>{0, 1}));

	// Has no list yet, so it is null and stepping back has to leave it null.
	CDA_LinkedListIterator_Small It;
	EXPECT_FALSE(It);
	It.Prev();
	EXPECT_EQ(It.GetElement(), nullptr);
	It.SetList(&List);
	++It;
	EXPECT_EQ(It.GetElement(), lNodes[1].get());
	It.Prev();
	EXPECT_EQ(It.GetElement(), lNodes[0].get());
	It.Prev();
	EXPECT_FALSE(It);
	List.RemoveMembers();
}

TEST(LinkedListStack, CircularStackStartsAndEndsEmpty)
{
	// The untyped ring, used directly. Rotating must do nothing while it is empty and change
	// nothing while it holds one element.
	CDA_CircularStack Ring;
	EXPECT_TRUE(Ring.IsEmpty());
	Ring.Next();
	Ring.Prev();
	CItem Item(1, 1);
	Ring.Add(&Item);
	EXPECT_FALSE(Ring.IsEmpty());
	Ring.Next();
	EXPECT_EQ(Ring.Get(), &Item);
	Ring.Remove(&Item);
	EXPECT_TRUE(Ring.IsEmpty());
}
