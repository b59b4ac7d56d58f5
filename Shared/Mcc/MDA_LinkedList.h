// Intrusive doubly linked lists, stacks and rings. Nothing here allocates from the
// heap per element.
//
// - CDA_LinkedList holds CDA_Linkable objects. An object may be in any number of
//   lists at once; each membership is a CDA_LinkableMember record from one
//   process-wide static pool. Iterators register with their list, so removing the
//   member an iterator stands on moves the iterator on instead of leaving it dangling.
//   Destroying an object removes it from every list it is in.
// - CDA_LinkedList_Small holds CDA_Link records that the owner embeds in its own
//   objects (one link per list the object may join), between a head and a tail
//   sentinel. A link is linked exactly while its element pointer is not null.
// - CDA_Stack and CDA_CircularStack are thin wrappers over a CDA_LinkedList.
//
// Compare convention of both families: Compare(a, b) <= 0 means a may stay in front
// of b. Sort then yields ascending order for a compare returning a - b; the sorted
// insertions treat Compare(newcomer, e) <= 0 as "e stays in front", so with the same
// compare they keep a list in descending order.
//
// The lists take no locks: callers serialise. Only the membership pool is locked.
// Misuse is reported by assertion (MRTC_AssertBreakReport) and the operation goes on
// in the safest way described at each function.
#ifndef MDA_LINKEDLIST_H
#define MDA_LINKEDLIST_H

#include "MDA_Pool.h"
#include "Mrtc.h"

class CDA_Linkable;
class CDA_LinkedList;
class CDA_LinkedListIterator;

// ---------------------------------------------------------------------------------
// CDA_LinkableMember: one object's membership in one list. Exists exactly while the
// object is in the list; always allocated from m_Pool.
// ---------------------------------------------------------------------------------
class CDA_LinkableMember : public CDA_Poolable
{
public:
	CDA_Linkable* m_pLinkable;          // the object
	CDA_LinkableMember* m_pNext;        // next member of the list (toward the tail)
	CDA_LinkableMember* m_pPrev;        // previous member of the list (toward the head)
	CDA_LinkedList* m_pList;            // the list
	CDA_LinkableMember* m_pNextOfObject; // next membership of the same object
	CDA_LinkableMember* m_pPrevOfObject; // previous one; null for the object's first

	// The process-wide pool of membership records (pages of 0x10000 bytes).
	static CDA_Pool_Static m_Pool;

	CDA_LinkableMember()
		: m_pLinkable(nullptr), m_pNext(nullptr), m_pPrev(nullptr), m_pList(nullptr), m_pNextOfObject(nullptr),
		  m_pPrevOfObject(nullptr)
	{
	}
	CDA_LinkableMember(const CDA_LinkableMember&) = delete;
	CDA_LinkableMember& operator=(const CDA_LinkableMember&) = delete;
	// Leaves the object's membership chain and the list (count - 1); iterators that
	// stand on this record move to the next member.
	~CDA_LinkableMember();
	// Destroys the record and returns it to m_Pool.
	void Delete();

	CDA_Linkable* GetLinkable() const { return m_pLinkable; }
	CDA_LinkableMember* GetNext() const { return m_pNext; }
	CDA_LinkableMember* GetPrev() const { return m_pPrev; }
	CDA_LinkedList* GetList() const { return m_pList; }
};

// ---------------------------------------------------------------------------------
// CDA_Linkable: base of objects kept in CDA_LinkedLists. List pointers are never
// owned; a null list is reported and ignored. The insertions take a record from the
// membership pool and throw CCExceptionMemory when the pool gets no page.
// ---------------------------------------------------------------------------------
class CDA_Linkable
{
public:
	CDA_LinkableMember* m_pFirstMember; // the object's first membership, null when in no list

	CDA_Linkable() : m_pFirstMember(nullptr) {}
	// A copy is a new object: it starts in no list. Assignment keeps the memberships.
	CDA_Linkable(const CDA_Linkable&) : m_pFirstMember(nullptr) {}
	CDA_Linkable& operator=(const CDA_Linkable&) { return *this; }
	// Removes the object from every list.
	virtual ~CDA_Linkable();

	// Appends the object at the list's tail. Asserts "Make sure its not already in
	// list" when it is, and adds a second membership.
	void List_Insert(CDA_LinkedList* _pList);
	void List_Insert(CDA_LinkedList& _List) { List_Insert(&_List); }
	// Inserts right behind _pAfter's membership, or at the head when _pAfter is null.
	// An _pAfter not in the list asserts "Make sure its the same list" and the object
	// goes to the head.
	void List_InsertAfter(CDA_LinkedList* _pList, CDA_Linkable* _pAfter);
	// The same with a membership record; one of another list asserts "List missmatch."
	// and the object goes to the head.
	void List_InsertAfter(CDA_LinkedList* _pList, CDA_LinkableMember* _pAfter);
	// Sorted insertions (see the compare convention above): from the head, passing
	// every e with Compare(this, e) <= 0; from the tail, stopping at the first e with
	// Compare(this, e) <= 0. The object goes behind the last element passed / the
	// element stopped at, or to the head when there is none.
	void List_InsertSortedStartHead(CDA_LinkedList* _pList);
	void List_InsertSortedStartTail(CDA_LinkedList* _pList);

	// Removes the object's (first) membership in the list; nothing when not in it.
	void List_Remove(CDA_LinkedList* _pList);
	void List_Remove(CDA_LinkedList& _List) { List_Remove(&_List); }
	void List_RemoveFromAllLists();

	// The object's membership in the list, or null.
	CDA_LinkableMember* List_GetMember(const CDA_LinkedList* _pList) const;
	CDA_LinkableMember* List_GetMember(const CDA_LinkedList& _List) const { return List_GetMember(&_List); }
	bool List_IsInList(const CDA_LinkedList* _pList) const { return List_GetMember(_pList) != nullptr; }

	// Exchanges the places of this object and _pOther in the list. Both must be
	// members; otherwise "Make sure its the same list" is asserted and nothing moves.
	void List_Swap(CDA_LinkedList* _pList, CDA_Linkable* _pOther);
	// Exchanges the places of two records of one list ("List missmatch." otherwise,
	// and nothing moves). Adjacent records simply trade places.
	static void List_Swap(CDA_LinkableMember* _pA, CDA_LinkableMember* _pB);

	// Hands this object's memberships to _pOther: every record is re-aimed at _pOther,
	// which takes the chain (its own memberships, if any, are dropped first). Used
	// after an object's bytes were moved, normally with _pOther being the object at
	// its new address; when _pOther is another object, this one ends in no list.
	void MoveToLoc(CDA_Linkable* _pOther);
};

// ---------------------------------------------------------------------------------
// CDA_LinkedList: a reference-counted list of CDA_Linkable objects. Destroying the
// list never deletes its objects (except in the auto-delete variants); registered
// iterators are detached.
// ---------------------------------------------------------------------------------
class CDA_LinkedList : public CReferenceCount
{
public:
	CDA_LinkableMember* m_pHead;
	CDA_LinkableMember* m_pTail;
	int32 m_nMembers;
	CDA_LinkedListIterator* m_pFirstIterator;

	CDA_LinkedList() : m_pHead(nullptr), m_pTail(nullptr), m_nMembers(0), m_pFirstIterator(nullptr) {}
	CDA_LinkedList(const CDA_LinkedList&) = delete;
	CDA_LinkedList& operator=(const CDA_LinkedList&) = delete;
	~CDA_LinkedList();

	// Ordering of Sort and the sorted insertions. The default asserts "You have to
	// overide this function to enable sorting" and returns 0.
	virtual int Compare(CDA_Linkable* _pA, CDA_Linkable* _pB);

	// Removes every membership; the objects live on.
	void RemoveMembers();
	// Deletes every member object through its virtual destructor (which takes it out
	// of every list). The objects must have been made with new.
	void DeleteMembers();
	// Stable insertion sort by Compare, O(n^2), meant for short lists. Records,
	// count and iterators are kept (iterators keep their current member). When
	// Compare throws, the list keeps all its members, partly sorted.
	void Sort();

	int32 GetCount() const { return m_nMembers; }
	bool IsEmpty() const { return m_pHead == nullptr; }
	CDA_LinkableMember* GetHead() const { return m_pHead; }
	CDA_LinkableMember* GetTail() const { return m_pTail; }
	// The head / tail object, or null.
	CDA_Linkable* GetFirst() const { return m_pHead ? m_pHead->m_pLinkable : nullptr; }
	CDA_Linkable* GetLast() const { return m_pTail ? m_pTail->m_pLinkable : nullptr; }

	// Links a record behind _pAfter (at the head when null) / takes it out, without
	// touching the count, the object chain or the iterators. For the list's own
	// operations.
	void LinkMember(CDA_LinkableMember* _pMember, CDA_LinkableMember* _pAfter);
	void UnlinkMember(CDA_LinkableMember* _pMember);
};

// Deletes its member objects when it is destroyed.
class CDA_LinkedAutoDeleteList : public CDA_LinkedList
{
public:
	~CDA_LinkedAutoDeleteList() { DeleteMembers(); }
};

// The same as CDA_LinkedAutoDeleteList (a CDA_LinkedList, despite the name).
class CDA_LinkedAutoDeleteList_Small : public CDA_LinkedList
{
public:
	~CDA_LinkedAutoDeleteList_Small() { DeleteMembers(); }
};

// ---------------------------------------------------------------------------------
// CDA_LinkedListIterator: walks a CDA_LinkedList and survives removals. The current
// member becomes the next one when the current is removed, and null when the list
// is destroyed (the iterator is then detached).
// ---------------------------------------------------------------------------------
class CDA_LinkedListIterator
{
public:
	CDA_LinkableMember* m_pCurrent;
	CDA_LinkedList* m_pList;                 // null when detached
	CDA_LinkedListIterator* m_pNextIterator; // the list's iterator chain
	CDA_LinkedListIterator* m_pPrevIterator;

	CDA_LinkedListIterator() : m_pCurrent(nullptr), m_pList(nullptr), m_pNextIterator(nullptr), m_pPrevIterator(nullptr) {}
	explicit CDA_LinkedListIterator(CDA_LinkedList* _pList) : CDA_LinkedListIterator() { SetList(_pList); }
	explicit CDA_LinkedListIterator(CDA_LinkedList& _List) : CDA_LinkedListIterator() { SetList(&_List); }
	// A copy registers with the same list and stands on the same member.
	CDA_LinkedListIterator(const CDA_LinkedListIterator& _Other);
	CDA_LinkedListIterator& operator=(const CDA_LinkedListIterator& _Other);
	~CDA_LinkedListIterator() { Destructor(); }

	// Detaches, then (list not null) registers with the list and stands on its head.
	void SetList(CDA_LinkedList* _pList);
	// Leaves the list's iterator chain; current and list become null.
	void Destructor();

	CDA_LinkableMember* GetMember() const { return m_pCurrent; }
	CDA_Linkable* GetCurrent() const { return m_pCurrent ? m_pCurrent->m_pLinkable : nullptr; }
	bool IsValid() const { return m_pCurrent != nullptr; }
	explicit operator bool() const { return m_pCurrent != nullptr; }
	// Steps to the next / previous member (null past the end). Null stays null.
	void Next()
	{
		if (m_pCurrent)
			m_pCurrent = m_pCurrent->m_pNext;
	}
	void Prev()
	{
		if (m_pCurrent)
			m_pCurrent = m_pCurrent->m_pPrev;
	}
	CDA_LinkedListIterator& operator++()
	{
		Next();
		return *this;
	}
};

// Typed iterator over a list whose objects are all T (derived from CDA_Linkable).
template <class T>
class TCDA_LinkedListIterator : public CDA_LinkedListIterator
{
public:
	TCDA_LinkedListIterator() {}
	explicit TCDA_LinkedListIterator(CDA_LinkedList* _pList) : CDA_LinkedListIterator(_pList) {}
	explicit TCDA_LinkedListIterator(CDA_LinkedList& _List) : CDA_LinkedListIterator(_List) {}

	T* Get() const { return static_cast<T*>(GetCurrent()); }
	operator T*() const { return Get(); }
	T* operator->() const { return Get(); }
	TCDA_LinkedListIterator& operator++()
	{
		Next();
		return *this;
	}
};

// ---------------------------------------------------------------------------------
// CDA_Link / CDA_LinkedList_Small: links embedded in the owner's objects. A link
// carries the owner's element pointer, which must not be null (a null element is
// reported and the link is left unlinked). A link unlinks itself when destroyed.
// ---------------------------------------------------------------------------------
class CDA_LinkedList_Small;

class CDA_Link
{
public:
	void* m_pElement; // the owner's object; null when not linked
	CDA_Link* m_pNext;
	CDA_Link* m_pPrev;

	CDA_Link() : m_pElement(nullptr), m_pNext(nullptr), m_pPrev(nullptr) {}
	// A copy is a new, unlinked link. Assignment keeps the link where it is.
	CDA_Link(const CDA_Link&) : CDA_Link() {}
	CDA_Link& operator=(const CDA_Link&) { return *this; }
	~CDA_Link() { Unlink(); }

	// Unlinks when linked, then appends the link in front of the tail sentinel.
	void Link(CDA_LinkedList_Small* _pList, void* _pElement) { LinkLast(_pList, _pElement); }
	void Link(CDA_LinkedList_Small& _List, void* _pElement) { LinkLast(&_List, _pElement); }
	void LinkLast(CDA_LinkedList_Small* _pList, void* _pElement);
	void LinkLast(CDA_LinkedList_Small& _List, void* _pElement) { LinkLast(&_List, _pElement); }
	// Unlinks when linked, then inserts behind _pAfter, or first when _pAfter is null.
	// _pAfter being this link asserts "Bad karma" and changes nothing; an _pAfter that
	// is not linked is reported and the link goes first.
	void LinkAfter(CDA_LinkedList_Small* _pList, CDA_Link* _pAfter, void* _pElement);
	// Sorted insertions (see the compare convention above): from the first link,
	// passing every e with Compare(element, e) <= 0; from the last link toward the
	// head, passing every e with Compare(element, e) > 0.
	void LinkSortedStartHead(CDA_LinkedList_Small* _pList, void* _pElement);
	void LinkSortedStartTail(CDA_LinkedList_Small* _pList, void* _pElement);
	// When linked: leaves the list and clears the element. A link with a missing
	// neighbour asserts "Not happy" and is only marked unlinked. The link's own next
	// and previous words are left as they were.
	void Unlink();

	// Exchanges the places of two linked links (neighbours or not, of one list or
	// two). An unlinked link is reported and nothing moves.
	void Swap(CDA_Link* _pOther) { Swap(this, _pOther); }
	static void Swap(CDA_Link* _pA, CDA_Link* _pB);

	bool IsInList() const { return m_pElement != nullptr; }
	void* GetElement() const { return m_pElement; }

	// Reports a Link call with a null list or element (kept out of line).
	static void ReportBadLink();
	// Reports a linked link with a missing neighbour ("Not happy").
	static void ReportNotHappy();
};

class CDA_LinkedList_Small
{
public:
	CDA_Link m_Head; // sentinel: element 0, next = first link or &m_Tail, previous 0
	CDA_Link m_Tail; // sentinel: element 0, next 0, previous = last link or &m_Head

	CDA_LinkedList_Small()
	{
		m_Head.m_pNext = &m_Tail;
		m_Tail.m_pPrev = &m_Head;
	}
	CDA_LinkedList_Small(const CDA_LinkedList_Small&) = delete;
	CDA_LinkedList_Small& operator=(const CDA_LinkedList_Small&) = delete;

	// Ordering of Sort and the sorted links. The default asserts "You have to
	// overide this function to enable sorting" and returns 0.
	virtual int Compare(void* _pA, void* _pB);
	// Deletes one element; it must unlink the element's link from this list. The
	// default throws CCException "You have to overide this function to enable
	// deleting".
	virtual void DeleteElement(void* _pElement);
	// Unlinks every link (the elements live on).
	virtual ~CDA_LinkedList_Small();

	bool IsEmpty() const { return m_Head.m_pNext == &m_Tail; }
	// The first / last link, or null when the list is empty.
	CDA_Link* GetFirst() const { return IsEmpty() ? nullptr : m_Head.m_pNext; }
	CDA_Link* GetLast() const { return IsEmpty() ? nullptr : m_Tail.m_pPrev; }
	// The first / last element, or null.
	void* GetFirstElement() const { return m_Head.m_pNext->m_pElement; }
	void* GetLastElement() const { return m_Tail.m_pPrev->m_pElement; }
	// Number of links (walks the list).
	int32 GetCount() const;

	// Unlinks every link; a broken link asserts "Not happy" and ends the walk, the
	// list being emptied all the same.
	void RemoveMembers();
	// Calls DeleteElement on the first element until the list is empty. An exception
	// from DeleteElement passes through with the list unchanged from that element on.
	// A DeleteElement that leaves its link in the list is reported and the link is
	// taken out, so the loop always ends.
	void DeleteMembers();
	// Stable insertion sort by Compare(e, x) of the elements (ascending for a - b).
	// When Compare throws, the list keeps all its links, partly sorted.
	void Sort();
};

inline void CDA_Link::LinkLast(CDA_LinkedList_Small* _pList, void* _pElement)
{
	if (m_pElement)
		Unlink();
	if (!_pList || !_pElement)
	{
		ReportBadLink();
		return;
	}
	CDA_Link* pTail = &_pList->m_Tail;
	m_pElement = _pElement;
	m_pNext = pTail;
	m_pPrev = pTail->m_pPrev;
	m_pPrev->m_pNext = this;
	pTail->m_pPrev = this;
}

inline void CDA_Link::Unlink()
{
	if (!m_pElement)
		return;
	if (!m_pNext || !m_pPrev)
	{
		ReportNotHappy();
		m_pElement = nullptr;
		return;
	}
	m_pPrev->m_pNext = m_pNext;
	m_pNext->m_pPrev = m_pPrev;
	m_pElement = nullptr;
}

// ---------------------------------------------------------------------------------
// CDA_LinkedListIterator_Small: a position in a small list (null at the end). Small
// lists do not track their iterators: take the next link before unlinking the
// current one.
// ---------------------------------------------------------------------------------
class CDA_LinkedListIterator_Small
{
public:
	CDA_Link* m_pCurrent;

	CDA_LinkedListIterator_Small() : m_pCurrent(nullptr) {}
	explicit CDA_LinkedListIterator_Small(CDA_LinkedList_Small* _pList) { SetList(_pList); }
	explicit CDA_LinkedListIterator_Small(CDA_LinkedList_Small& _List) { SetList(&_List); }

	// Current = the first link, or null when the list is empty or null.
	void SetList(CDA_LinkedList_Small* _pList) { m_pCurrent = _pList ? _pList->GetFirst() : nullptr; }

	// The link after / before _pLink, or null at a sentinel. Null gives null.
	static CDA_Link* Next(CDA_Link* _pLink)
	{
		CDA_Link* pNext = _pLink ? _pLink->m_pNext : nullptr;
		return (pNext && pNext->m_pNext) ? pNext : nullptr;
	}
	static CDA_Link* Prev(CDA_Link* _pLink)
	{
		CDA_Link* pPrev = _pLink ? _pLink->m_pPrev : nullptr;
		return (pPrev && pPrev->m_pPrev) ? pPrev : nullptr;
	}
	// The link's element; null gives null.
	static void* Linkable(CDA_Link* _pLink) { return _pLink ? _pLink->m_pElement : nullptr; }

	CDA_Link* GetLink() const { return m_pCurrent; }
	void* GetElement() const { return Linkable(m_pCurrent); }
	explicit operator bool() const { return m_pCurrent != nullptr; }
	void Next() { m_pCurrent = Next(m_pCurrent); }
	void Prev() { m_pCurrent = Prev(m_pCurrent); }
	CDA_LinkedListIterator_Small& operator++()
	{
		Next();
		return *this;
	}
};

// Typed iterator over a small list whose elements are all T.
template <class T>
class TCDA_LinkedListIterator_Small : public CDA_LinkedListIterator_Small
{
public:
	TCDA_LinkedListIterator_Small() {}
	explicit TCDA_LinkedListIterator_Small(CDA_LinkedList_Small* _pList) : CDA_LinkedListIterator_Small(_pList) {}
	explicit TCDA_LinkedListIterator_Small(CDA_LinkedList_Small& _List) : CDA_LinkedListIterator_Small(_List) {}

	// The current element, null at the end.
	T* Get() const { return static_cast<T*>(GetElement()); }
	operator T*() const { return Get(); }
	T* operator->() const { return Get(); }
	TCDA_LinkedListIterator_Small& operator++()
	{
		Next();
		return *this;
	}
};

// ---------------------------------------------------------------------------------
// Stacks and rings over a CDA_LinkedList. Objects are never owned: destroying the
// stack or ring only drops the memberships.
// ---------------------------------------------------------------------------------
class CDA_Stack
{
public:
	CDA_LinkedList m_List;

	virtual ~CDA_Stack() {}

	// Puts the object on top (the list's head).
	void Push(CDA_Linkable* _pObj);
	// The top object, or null.
	CDA_Linkable* Get() const { return m_List.GetFirst(); }
	// Drops the top membership (the object survives). An empty stack does nothing.
	void Pop();
	int32 GetCount() const { return m_List.GetCount(); }
	bool IsEmpty() const { return m_List.IsEmpty(); }
};

class CDA_CircularStack
{
public:
	CDA_LinkedList m_List;

	virtual ~CDA_CircularStack() {}

	// Puts the object at the head of the ring.
	void Add(CDA_Linkable* _pObj);
	// Drops the object's membership; nothing when it is not in the ring.
	void Remove(CDA_Linkable* _pObj);
	// The head object, or null.
	CDA_Linkable* Get() const { return m_List.GetFirst(); }
	// Moves the head object to the tail / the tail object to the head. Nothing on an
	// empty ring.
	void Next();
	void Prev();
	int32 GetCount() const { return m_List.GetCount(); }
	bool IsEmpty() const { return m_List.IsEmpty(); }
};

// Typed forms for objects of type T (derived from CDA_Linkable).
template <class T>
class TCDA_Stack : public CDA_Stack
{
public:
	void Push(T* _pObj) { CDA_Stack::Push(_pObj); }
	T* Get() const { return static_cast<T*>(CDA_Stack::Get()); }
};

template <class T>
class TCDA_CircularStack : public CDA_CircularStack
{
public:
	void Add(T* _pObj) { CDA_CircularStack::Add(_pObj); }
	void Remove(T* _pObj) { CDA_CircularStack::Remove(_pObj); }
	T* Get() const { return static_cast<T*>(CDA_CircularStack::Get()); }
};

#endif
