// Intrusive doubly linked lists, stacks and rings.
#include "MDA_LinkedList.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

// The membership records of every CDA_LinkedList. Constant-initialised, so objects can
// join lists while static constructors run; never destroyed.
constinit CDA_Pool_Static CDA_LinkableMember::m_Pool(sizeof(CDA_LinkableMember), 0x10000);

// "Måste" ("must"), in the system's 8-bit (Latin-1) text.
static const char g_MasteText[] = "M\xE5"
								  "ste";

// ---------------------------------------------------------------------------------
// CDA_LinkableMember
// ---------------------------------------------------------------------------------

CDA_LinkableMember::~CDA_LinkableMember()
{
	// Leave the object's chain of memberships.
	if (!m_pLinkable)
		MRTC_AssertBreakReport(g_MasteText);
	else
	{
		if (m_pPrevOfObject)
			m_pPrevOfObject->m_pNextOfObject = m_pNextOfObject;
		else if (m_pLinkable->m_pFirstMember == this)
			m_pLinkable->m_pFirstMember = m_pNextOfObject;
		if (m_pNextOfObject)
			m_pNextOfObject->m_pPrevOfObject = m_pPrevOfObject;
	}

	// Leave the list, moving every iterator that stands here to the next member.
	if (!m_pList)
		MRTC_AssertBreakReport(g_MasteText);
	else
	{
		// This must run before UnlinkMember, which clears m_pNext. In A B C with an iterator on B,
		// deleting B leaves the iterator on C; deleting the tail leaves it on null.
		for (CDA_LinkedListIterator* pIter = m_pList->m_pFirstIterator; pIter; pIter = pIter->m_pNextIterator)
		{
			if (pIter->m_pCurrent == this)
				pIter->m_pCurrent = m_pNext;
		}
		m_pList->UnlinkMember(this);
		m_pList->m_nMembers--;
	}

	m_pLinkable = nullptr;
	m_pList = nullptr;
	m_pNextOfObject = nullptr;
	m_pPrevOfObject = nullptr;
}

// The record lives in pool memory, so the destructor is called by hand, and it does the unlinking.
// Only then does the memory go back to m_Pool, and the pointer must not be used after that.
void CDA_LinkableMember::Delete()
{
	this->~CDA_LinkableMember();
	CDA_Poolable::PoolDelete(this, m_Pool);
}

// ---------------------------------------------------------------------------------
// CDA_Linkable
// ---------------------------------------------------------------------------------

CDA_Linkable::~CDA_Linkable()
{
	List_RemoveFromAllLists();
}

// Walks the object's own chain of memberships, not the list, so the cost grows with the number of
// lists the object is in and not with the length of _pList.
CDA_LinkableMember* CDA_Linkable::List_GetMember(const CDA_LinkedList* _pList) const
{
	for (CDA_LinkableMember* pMember = m_pFirstMember; pMember; pMember = pMember->m_pNextOfObject)
	{
		if (pMember->m_pList == _pList)
			return pMember;
	}
	return nullptr;
}

// Takes a fresh record for this object in the list, links it behind _pAfter (the head
// when null) and counts it. The caller has checked the list.
static void MDA_Linkable_Insert(CDA_Linkable* _pObj, CDA_LinkedList* _pList, CDA_LinkableMember* _pAfter)
{
	if (_pObj->List_GetMember(_pList))
		MRTC_AssertBreakReport("Make sure its not already in list");

	CDA_LinkableMember* pMember = new (CDA_LinkableMember::m_Pool) CDA_LinkableMember;
	// Nothing has been linked yet at this point, so a failed allocation leaves both the object and
	// the list as they were.
	if (!pMember)
		ThrowMemError_static("CDA_Linkable::List_Insert");

	pMember->m_pLinkable = _pObj;
	pMember->m_pList = _pList;
	// The new record goes to the front of the object's chain. If the object is in one list twice,
	// List_GetMember therefore finds the newest membership first, and List_Remove drops that one.
	pMember->m_pNextOfObject = _pObj->m_pFirstMember;
	if (_pObj->m_pFirstMember)
		_pObj->m_pFirstMember->m_pPrevOfObject = pMember;
	_pObj->m_pFirstMember = pMember;

	_pList->LinkMember(pMember, _pAfter);
	_pList->m_nMembers++;
}

static bool MDA_Linkable_CheckList(const CDA_LinkedList* _pList)
{
	if (_pList)
		return true;
	MRTC_AssertBreakReport("The list must not be null");
	return false;
}

void CDA_Linkable::List_Insert(CDA_LinkedList* _pList)
{
	// On an empty list the tail is null, which the insertion reads as "at the head", so the first
	// member needs no special case.
	if (MDA_Linkable_CheckList(_pList))
		MDA_Linkable_Insert(this, _pList, _pList->m_pTail);
}

void CDA_Linkable::List_InsertAfter(CDA_LinkedList* _pList, CDA_Linkable* _pAfter)
{
	if (!MDA_Linkable_CheckList(_pList))
		return;
	CDA_LinkableMember* pAfter = nullptr;
	if (_pAfter)
	{
		pAfter = _pAfter->List_GetMember(_pList);
		if (!pAfter)
			MRTC_AssertBreakReport("Make sure its the same list");
	}
	MDA_Linkable_Insert(this, _pList, pAfter);
}

void CDA_Linkable::List_InsertAfter(CDA_LinkedList* _pList, CDA_LinkableMember* _pAfter)
{
	if (!MDA_Linkable_CheckList(_pList))
		return;
	if (_pAfter && _pAfter->m_pList != _pList)
	{
		MRTC_AssertBreakReport("List missmatch.");
		_pAfter = nullptr;
	}
	MDA_Linkable_Insert(this, _pList, _pAfter);
}

void CDA_Linkable::List_InsertSortedStartHead(CDA_LinkedList* _pList)
{
	if (!MDA_Linkable_CheckList(_pList))
		return;
	CDA_LinkableMember* pAfter = nullptr;
	for (CDA_LinkableMember* pMember = _pList->m_pHead; pMember; pMember = pMember->m_pNext)
	{
		// With a compare returning a - b and the list 9 5 2, a new 5 passes 9 (-4) and the old 5
		// (0) and stops at 2 (3). It lands behind the old 5, so equal members stay in order of
		// arrival.
		if (_pList->Compare(this, pMember->m_pLinkable) > 0)
			break;
		pAfter = pMember;
	}
	MDA_Linkable_Insert(this, _pList, pAfter);
}

void CDA_Linkable::List_InsertSortedStartTail(CDA_LinkedList* _pList)
{
	if (!MDA_Linkable_CheckList(_pList))
		return;
	// On a list already in descending order this finds the same place as the walk from the head. A
	// new 5 for 9 5 2 steps over 2 (3) and stops at the old 5 (0). It is the shorter walk when
	// newcomers belong near the tail.
	CDA_LinkableMember* pAfter = _pList->m_pTail;
	while (pAfter && _pList->Compare(this, pAfter->m_pLinkable) > 0)
		pAfter = pAfter->m_pPrev;
	MDA_Linkable_Insert(this, _pList, pAfter);
}

void CDA_Linkable::List_Remove(CDA_LinkedList* _pList)
{
	CDA_LinkableMember* pMember = List_GetMember(_pList);
	if (pMember)
		pMember->Delete();
}

void CDA_Linkable::List_RemoveFromAllLists()
{
	// Each Delete makes m_pFirstMember point to the next membership through the record's
	// destructor, which is what ends this loop.
	while (m_pFirstMember)
		m_pFirstMember->Delete();
}

void CDA_Linkable::List_Swap(CDA_LinkedList* _pList, CDA_Linkable* _pOther)
{
	CDA_LinkableMember* pA = List_GetMember(_pList);
	CDA_LinkableMember* pB = _pOther ? _pOther->List_GetMember(_pList) : nullptr;
	if (!pA || !pB)
	{
		MRTC_AssertBreakReport("Make sure its the same list");
		return;
	}
	List_Swap(pA, pB);
}

// Only the list links change. The count and the object chains stay valid, and an iterator follows
// the record it stands on to its new place.
void CDA_Linkable::List_Swap(CDA_LinkableMember* _pA, CDA_LinkableMember* _pB)
{
	if (!_pA || !_pB || _pA == _pB)
		return;
	CDA_LinkedList* pList = _pA->m_pList;
	if (!pList || pList != _pB->m_pList)
	{
		MRTC_AssertBreakReport("List missmatch.");
		return;
	}

	// Exchanges the two names when B stands directly in front of A, so that the neighbour case
	// below has to handle only the order A B.
	if (_pB->m_pNext == _pA)
	{
		CDA_LinkableMember* pTmp = _pA;
		_pA = _pB;
		_pB = pTmp;
	}
	if (_pA->m_pNext == _pB)
	{
		// Neighbours: B moves in front of A.
		CDA_LinkableMember* pBefore = _pA->m_pPrev;
		// P A B N becomes P A N and then P B A N. When A was the head, pBefore is null and B
		// becomes the new head.
		pList->UnlinkMember(_pB);
		pList->LinkMember(_pB, pBefore);
		return;
	}

	// Apart: each takes the other's place behind the other's previous member (neither
	// previous member is A or B, so both stay in the list while the two move).
	CDA_LinkableMember* pBeforeA = _pA->m_pPrev;
	// Both previous members must be read before the unlinking, which clears those pointers. P A X
	// B N shrinks to P X N, then B goes behind P and A behind X, giving P B X A N.
	CDA_LinkableMember* pBeforeB = _pB->m_pPrev;
	pList->UnlinkMember(_pA);
	pList->UnlinkMember(_pB);
	pList->LinkMember(_pB, pBeforeA);
	pList->LinkMember(_pA, pBeforeB);
}

void CDA_Linkable::MoveToLoc(CDA_Linkable* _pOther)
{
	if (!_pOther)
		return;
	if (_pOther != this)
	{
		// After a byte copy both hold the same chain: it must not be dropped.
		if (_pOther->m_pFirstMember != m_pFirstMember)
			_pOther->List_RemoveFromAllLists();
		_pOther->m_pFirstMember = m_pFirstMember;
		// The records now belong to _pOther. If this object kept the pointer, its destructor would
		// delete them.
		m_pFirstMember = nullptr;
	}
	// This also runs when _pOther is this object. An object copied to a new address can so call
	// the method on itself to make the records point to it instead of the old address.
	for (CDA_LinkableMember* pMember = _pOther->m_pFirstMember; pMember; pMember = pMember->m_pNextOfObject)
		pMember->m_pLinkable = _pOther;
}

// ---------------------------------------------------------------------------------
// CDA_LinkedList
// ---------------------------------------------------------------------------------

CDA_LinkedList::~CDA_LinkedList()
{
	// Iterators may outlive the list. Removing the members first leaves each iterator's current
	// member null, then Destructor takes the iterators out of the chain one by one until
	// m_pFirstIterator is null.
	RemoveMembers();
	while (m_pFirstIterator)
		m_pFirstIterator->Destructor();
}

// Returning 0 makes all members equal: Sort keeps the present order, and both sorted insertions
// put the object at the tail.
int CDA_LinkedList::Compare(CDA_Linkable* _pA, CDA_Linkable* _pB)
{
	(void)_pA;
	(void)_pB;
	MRTC_AssertBreakReport("You have to overide this function to enable sorting");
	return 0;
}

void CDA_LinkedList::RemoveMembers()
{
	while (m_pHead)
		m_pHead->Delete();
}

void CDA_LinkedList::DeleteMembers()
{
	// Each object's destructor removes it from every list, this one included.
	while (m_pHead)
		delete m_pHead->m_pLinkable;
}

// Links a record behind _pAfter (first when null) into the chain of _pHead/_pTail.
static void MDA_LinkInto(CDA_LinkableMember*& _pHead, CDA_LinkableMember*& _pTail, CDA_LinkableMember* _pMember,
	CDA_LinkableMember* _pAfter)
{
	// Both pointers of the new record are set before any neighbour changes, because
	// _pAfter->m_pNext is overwritten further down. In an empty chain both become null, and the
	// record ends as head and tail at once.
	_pMember->m_pPrev = _pAfter;
	_pMember->m_pNext = _pAfter ? _pAfter->m_pNext : _pHead;
	if (_pMember->m_pNext)
		_pMember->m_pNext->m_pPrev = _pMember;
	else
		_pTail = _pMember;
	if (_pAfter)
		_pAfter->m_pNext = _pMember;
	else
		_pHead = _pMember;
}

void CDA_LinkedList::LinkMember(CDA_LinkableMember* _pMember, CDA_LinkableMember* _pAfter)
{
	MDA_LinkInto(m_pHead, m_pTail, _pMember, _pAfter);
}

void CDA_LinkedList::UnlinkMember(CDA_LinkableMember* _pMember)
{
	// A missing neighbour means the record is at that end of the list, so the head or tail pointer
	// moves instead. Taking out the sole member leaves both null.
	if (_pMember->m_pPrev)
		_pMember->m_pPrev->m_pNext = _pMember->m_pNext;
	else
		m_pHead = _pMember->m_pNext;
	if (_pMember->m_pNext)
		_pMember->m_pNext->m_pPrev = _pMember->m_pPrev;
	else
		m_pTail = _pMember->m_pPrev;
	// Callers that need the old neighbours must read them before this call.
	_pMember->m_pNext = nullptr;
	_pMember->m_pPrev = nullptr;
}

// Moves members one at a time from the head into a separate sorted chain. While Compare runs, the
// list itself holds only the unsorted rest, so Compare must not depend on the list's contents.
void CDA_LinkedList::Sort()
{
	CDA_LinkableMember* pSortedHead = nullptr;
	CDA_LinkableMember* pSortedTail = nullptr;
	CDA_LinkableMember* pTaken = nullptr;
	try
	{
		while (m_pHead)
		{
			pTaken = m_pHead;
			UnlinkMember(pTaken);

			// Behind the last sorted member that may stay in front of it: equal
			// members keep their order.
			CDA_LinkableMember* pAfter = pSortedTail;
			// With a - b and 3 1 2: 1 passes 3 and goes first, then 2 passes 3 (1) and stops at 1
			// (-1), giving 1 2 3. Searching from the tail costs one Compare per member when the
			// input is already in order.
			while (pAfter && Compare(pAfter->m_pLinkable, pTaken->m_pLinkable) > 0)
				pAfter = pAfter->m_pPrev;
			MDA_LinkInto(pSortedHead, pSortedTail, pTaken, pAfter);
			pTaken = nullptr;
		}
	}
	catch (...)
	{
		// Keep every member: the sorted part, the member in hand, then the rest.
		if (pTaken)
			MDA_LinkInto(pSortedHead, pSortedTail, pTaken, pSortedTail);
		// If Compare throws with 1 3 sorted, 2 in hand and 5 4 left, the list becomes 1 3 2 5 4.
		// The count needs no repair, since the sort never changes it.
		if (m_pHead)
		{
			if (pSortedTail)
			{
				pSortedTail->m_pNext = m_pHead;
				m_pHead->m_pPrev = pSortedTail;
			}
			else
				pSortedHead = m_pHead;
			pSortedTail = m_pTail;
		}
		m_pHead = pSortedHead;
		m_pTail = pSortedTail;
		throw;
	}
	m_pHead = pSortedHead;
	m_pTail = pSortedTail;
}

// ---------------------------------------------------------------------------------
// CDA_LinkedListIterator
// ---------------------------------------------------------------------------------

CDA_LinkedListIterator::CDA_LinkedListIterator(const CDA_LinkedListIterator& _Other) : CDA_LinkedListIterator()
{
	SetList(_Other.m_pList);
	// SetList puts the iterator on the head, so the position has to be copied after it.
	m_pCurrent = _Other.m_pCurrent;
}

CDA_LinkedListIterator& CDA_LinkedListIterator::operator=(const CDA_LinkedListIterator& _Other)
{
	// Without this test, assigning an iterator to itself would register it again and send it back
	// to the head of the list.
	if (this != &_Other)
	{
		SetList(_Other.m_pList);
		m_pCurrent = _Other.m_pCurrent;
	}
	return *this;
}

void CDA_LinkedListIterator::SetList(CDA_LinkedList* _pList)
{
	// An iterator can be in only one list's chain, because it has a single pair of chain pointers.
	// It must leave the old one first.
	Destructor();
	if (!_pList)
		return;
	m_pList = _pList;
	m_pPrevIterator = nullptr;
	m_pNextIterator = _pList->m_pFirstIterator;
	if (m_pNextIterator)
		m_pNextIterator->m_pPrevIterator = this;
	_pList->m_pFirstIterator = this;
	m_pCurrent = _pList->m_pHead;
}

void CDA_LinkedListIterator::Destructor()
{
	// A second call finds m_pList null and changes nothing, so an iterator already detached by its
	// list's destructor can still be destroyed normally.
	if (m_pList)
	{
		if (m_pPrevIterator)
			m_pPrevIterator->m_pNextIterator = m_pNextIterator;
		else if (m_pList->m_pFirstIterator == this)
			m_pList->m_pFirstIterator = m_pNextIterator;
		if (m_pNextIterator)
			m_pNextIterator->m_pPrevIterator = m_pPrevIterator;
	}
	m_pList = nullptr;
	m_pCurrent = nullptr;
	m_pNextIterator = nullptr;
	m_pPrevIterator = nullptr;
}

// ---------------------------------------------------------------------------------
// CDA_Link
// ---------------------------------------------------------------------------------

void CDA_Link::ReportBadLink()
{
	MRTC_AssertBreakReport("A link needs a list and a non-null element");
}

void CDA_Link::ReportNotHappy()
{
	MRTC_AssertBreakReport("Not happy");
}

void CDA_Link::LinkAfter(CDA_LinkedList_Small* _pList, CDA_Link* _pAfter, void* _pElement)
{
	if (_pAfter == this)
	{
		MRTC_AssertBreakReport("Bad karma");
		return;
	}
	// Must come before _pAfter->m_pNext is read. If this link already stood right behind _pAfter,
	// it would otherwise become its own next link.
	if (m_pElement)
		Unlink();
	if (!_pList || !_pElement)
	{
		ReportBadLink();
		return;
	}
	// The head sentinel has a null element too, yet it is a valid place to insert behind, and the
	// sorted insertions pass it for "first".
	if (_pAfter && !_pAfter->m_pElement && _pAfter != &_pList->m_Head)
	{
		MRTC_AssertBreakReport("The link to insert after is not in the list");
		_pAfter = nullptr;
	}
	if (!_pAfter)
		_pAfter = &_pList->m_Head;

	m_pElement = _pElement;
	m_pPrev = _pAfter;
	// The sentinels guarantee a link on both sides, so no null checks are needed. m_pNext must be
	// taken before _pAfter->m_pNext is overwritten in the last step.
	m_pNext = _pAfter->m_pNext;
	m_pNext->m_pPrev = this;
	_pAfter->m_pNext = this;
}

void CDA_Link::LinkSortedStartHead(CDA_LinkedList_Small* _pList, void* _pElement)
{
	// Unlinking before the walk keeps the link from being compared with itself and from being
	// chosen as pAfter, which LinkAfter would refuse.
	if (m_pElement)
		Unlink();
	if (!_pList || !_pElement)
	{
		ReportBadLink();
		return;
	}
	CDA_Link* pAfter = &_pList->m_Head;
	for (CDA_Link* pLink = _pList->m_Head.m_pNext; pLink != &_pList->m_Tail; pLink = pLink->m_pNext)
	{
		if (_pList->Compare(_pElement, pLink->m_pElement) > 0)
			break;
		pAfter = pLink;
	}
	LinkAfter(_pList, pAfter, _pElement);
}

void CDA_Link::LinkSortedStartTail(CDA_LinkedList_Small* _pList, void* _pElement)
{
	if (m_pElement)
		Unlink();
	if (!_pList || !_pElement)
	{
		ReportBadLink();
		return;
	}
	// With a - b and 9 5 2, a new 7 passes 2 (5) and 5 (2) and stops at 9 (-2), giving 9 7 5 2. An
	// element larger than all others ends at the head sentinel and goes first.
	CDA_Link* pAfter = _pList->m_Tail.m_pPrev;
	while (pAfter != &_pList->m_Head && _pList->Compare(_pElement, pAfter->m_pElement) > 0)
		pAfter = pAfter->m_pPrev;
	LinkAfter(_pList, pAfter, _pElement);
}

void CDA_Link::Swap(CDA_Link* _pA, CDA_Link* _pB)
{
	if (!_pA || !_pB || _pA == _pB)
		return;
	if (!_pA->m_pElement || !_pB->m_pElement)
	{
		MRTC_AssertBreakReport("Only linked links can be swapped");
		return;
	}
	if (_pB->m_pNext == _pA)
	{
		CDA_Link* pTmp = _pA;
		_pA = _pB;
		_pB = pTmp;
	}
	if (_pA->m_pNext == _pB)
	{
		// P A B N -> P B A N
		CDA_Link* pBefore = _pA->m_pPrev;
		CDA_Link* pAfter = _pB->m_pNext;
		pBefore->m_pNext = _pB;
		_pB->m_pPrev = pBefore;
		_pB->m_pNext = _pA;
		_pA->m_pPrev = _pB;
		_pA->m_pNext = pAfter;
		pAfter->m_pPrev = _pA;
		return;
	}
	// All four neighbours are read before anything is written. In A X B, X is both pNextA and
	// pPrevB, but the writes reach different fields: its previous becomes B and its next becomes
	// A. Only neighbours are touched, so the links may be in two different lists.
	CDA_Link* pPrevA = _pA->m_pPrev;
	CDA_Link* pNextA = _pA->m_pNext;
	CDA_Link* pPrevB = _pB->m_pPrev;
	CDA_Link* pNextB = _pB->m_pNext;
	pPrevA->m_pNext = _pB;
	pNextA->m_pPrev = _pB;
	pPrevB->m_pNext = _pA;
	pNextB->m_pPrev = _pA;
	_pA->m_pPrev = pPrevB;
	_pA->m_pNext = pNextB;
	_pB->m_pPrev = pPrevA;
	_pB->m_pNext = pNextA;
}

// ---------------------------------------------------------------------------------
// CDA_LinkedList_Small
// ---------------------------------------------------------------------------------

CDA_LinkedList_Small::~CDA_LinkedList_Small()
{
	// Links are embedded in objects that may outlive the list. Clearing their elements makes their
	// own destructors do nothing instead of writing to sentinels that are gone.
	RemoveMembers();
}

int CDA_LinkedList_Small::Compare(void* _pA, void* _pB)
{
	(void)_pA;
	(void)_pB;
	MRTC_AssertBreakReport("You have to overide this function to enable sorting");
	return 0;
}

void CDA_LinkedList_Small::DeleteElement(void* _pElement)
{
	(void)_pElement;
	ThrowError_static("CDA_LinkedList_Small::DeleteElement", "You have to overide this function to enable deleting");
}

int32 CDA_LinkedList_Small::GetCount() const
{
	int32 nLinks = 0;
	for (const CDA_Link* pLink = m_Head.m_pNext; pLink && pLink != &m_Tail; pLink = pLink->m_pNext)
		nLinks++;
	return nLinks;
}

void CDA_LinkedList_Small::RemoveMembers()
{
	CDA_Link* pLink = m_Head.m_pNext;
	while (pLink && pLink != &m_Tail)
	{
		// Read before the element is cleared, since the loop steps on through it. The link's own
		// pointers are left stale; the null element alone marks it as unlinked.
		CDA_Link* pNext = pLink->m_pNext;
		if (!pNext || !pLink->m_pPrev)
		{
			CDA_Link::ReportNotHappy();
			pLink->m_pElement = nullptr;
			break;
		}
		pLink->m_pElement = nullptr;
		pLink = pNext;
	}
	m_Head.m_pNext = &m_Tail;
	m_Tail.m_pPrev = &m_Head;
}

void CDA_LinkedList_Small::DeleteMembers()
{
	// The tail sentinel's element is null, so an empty list ends the loop without a separate test.
	while (void* pElement = m_Head.m_pNext->m_pElement)
	{
		CDA_Link* pLink = m_Head.m_pNext;
		// Both pointers are saved because DeleteElement may free the object that contains the
		// link. Afterwards pLink is only compared as an address and never followed.
		CDA_Link* pNext = pLink->m_pNext;
		DeleteElement(pElement);
		if (m_Head.m_pNext == pLink)
		{
			// The element is gone but its link was left in the list: take it out
			// without touching the link's (freed) memory.
			MRTC_AssertBreakReport("DeleteElement must unlink the element it deletes");
			m_Head.m_pNext = pNext;
			pNext->m_pPrev = &m_Head;
		}
	}
}

void CDA_LinkedList_Small::Sort()
{
	// Local sentinels for the sorted chain. Their elements stay null, so their destructors do not
	// try to unlink them at the end of the function.
	CDA_Link SortedHead;
	CDA_Link SortedTail;
	SortedHead.m_pNext = &SortedTail;
	SortedTail.m_pPrev = &SortedHead;

	CDA_Link* pTaken = nullptr;
	try
	{
		while (m_Head.m_pNext != &m_Tail)
		{
			pTaken = m_Head.m_pNext;
			// Takes the first link out of the list. Its element stays set, so it still counts as
			// linked while it is in hand.
			m_Head.m_pNext = pTaken->m_pNext;
			pTaken->m_pNext->m_pPrev = &m_Head;

			CDA_Link* pAfter = SortedTail.m_pPrev;
			while (pAfter != &SortedHead && Compare(pAfter->m_pElement, pTaken->m_pElement) > 0)
				pAfter = pAfter->m_pPrev;

			pTaken->m_pPrev = pAfter;
			pTaken->m_pNext = pAfter->m_pNext;
			pAfter->m_pNext->m_pPrev = pTaken;
			pAfter->m_pNext = pTaken;
			pTaken = nullptr;
		}
	}
	catch (...)
	{
		// Put the link in hand back in front of the unsorted rest, then the sorted
		// part in front of both.
		if (pTaken)
		{
			// With 1 3 sorted, 2 in hand and 5 4 left, this step gives 2 5 4 and the next one 1 3
			// 2 5 4. The local sentinels must be out of the chain before the exception leaves.
			pTaken->m_pPrev = &m_Head;
			pTaken->m_pNext = m_Head.m_pNext;
			m_Head.m_pNext->m_pPrev = pTaken;
			m_Head.m_pNext = pTaken;
		}
		if (SortedHead.m_pNext != &SortedTail)
		{
			CDA_Link* pFirst = SortedHead.m_pNext;
			CDA_Link* pLast = SortedTail.m_pPrev;
			pLast->m_pNext = m_Head.m_pNext;
			m_Head.m_pNext->m_pPrev = pLast;
			m_Head.m_pNext = pFirst;
			pFirst->m_pPrev = &m_Head;
		}
		throw;
	}

	// For an empty list SortedHead points to the local SortedTail, which must not be linked into
	// the list. Otherwise both ends are moved from the local sentinels to the list's own.
	if (SortedHead.m_pNext != &SortedTail)
	{
		m_Head.m_pNext = SortedHead.m_pNext;
		m_Head.m_pNext->m_pPrev = &m_Head;
		m_Tail.m_pPrev = SortedTail.m_pPrev;
		m_Tail.m_pPrev->m_pNext = &m_Tail;
	}
}

// ---------------------------------------------------------------------------------
// Stacks and rings
// ---------------------------------------------------------------------------------

void CDA_Stack::Push(CDA_Linkable* _pObj)
{
	// A null position means the head, which is the top of the stack. The cast picks one of the two
	// List_InsertAfter overloads, since a bare nullptr would fit both.
	if (_pObj)
		_pObj->List_InsertAfter(&m_List, static_cast<CDA_Linkable*>(nullptr));
}

void CDA_Stack::Pop()
{
	if (m_List.m_pHead)
		m_List.m_pHead->Delete();
}

void CDA_CircularStack::Add(CDA_Linkable* _pObj)
{
	if (_pObj)
		_pObj->List_InsertAfter(&m_List, static_cast<CDA_Linkable*>(nullptr));
}

void CDA_CircularStack::Remove(CDA_Linkable* _pObj)
{
	if (_pObj)
		_pObj->List_Remove(&m_List);
}

void CDA_CircularStack::Next()
{
	CDA_LinkableMember* pHead = m_List.m_pHead;
	// With no member or just one there is nothing to rotate, and past this test the tail is a
	// different record from the head.
	if (!pHead || pHead == m_List.m_pTail)
		return;
	// A B C becomes B C A. Relinking the same record, rather than removing and inserting the
	// object, keeps the count and leaves iterators on their members.
	m_List.UnlinkMember(pHead);
	m_List.LinkMember(pHead, m_List.m_pTail);
}

void CDA_CircularStack::Prev()
{
	CDA_LinkableMember* pTail = m_List.m_pTail;
	if (!pTail || pTail == m_List.m_pHead)
		return;
	// The reverse of Next: A B C becomes C A B, with the null position placing the old tail at the
	// head.
	m_List.UnlinkMember(pTail);
	m_List.LinkMember(pTail, nullptr);
}
