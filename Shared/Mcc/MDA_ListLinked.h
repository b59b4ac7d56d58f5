// TList_Linked<T>: a doubly linked list of elements held by value, addressed by
// position. List order is append order.
//
// Each element lives in a node of its own, so an element stays at the same address
// for as long as it is listed: callers may keep a reference to a listed record while
// they append or delete others. Access by position walks from the nearest of the
// head, the tail and the position of the previous access, so a walk from 0 to
// Len() - 1 costs one step per element.
//
// Plain data: one thread at a time.
#ifndef MDA_LISTLINKED_H
#define MDA_LISTLINKED_H

#include "MDA_Companion.h"

template <class T>
class TList_Linked
{
	class CNode : public CDA_CompanionNode
	{
	public:
		T m_Element;
		CNode* m_pPrev;
		CNode* m_pNext;

		explicit CNode(const T& _Element) : m_Element(_Element), m_pPrev(nullptr), m_pNext(nullptr) {}
	};

	CNode* m_pHead;
	CNode* m_pTail;
	int m_nElements;
	// The node of the most recent positional access (null when unknown) and its position.
	mutable CNode* m_pCursor;
	mutable int m_iCursor;

	// The node at _Pos; a position outside 0 .. Len() - 1 throws "Invalid position: %d/%d".
	CNode* GetNode(int _Pos, const char* _pFunction) const
	{
		if (_Pos < 0 || _Pos >= m_nElements)
			MDA_CompanionThrowPosition(_pFunction, _Pos, m_nElements, __LINE__, MRTC_SOURCE_FILE);

		// Start from whichever known node is nearest.
		CNode* pNode = m_pHead;
		int i = 0;
		if (m_nElements - 1 - _Pos < _Pos)
		{
			pNode = m_pTail;
			i = m_nElements - 1;
		}
		if (m_pCursor)
		{
			int CursorDist = (_Pos > m_iCursor) ? _Pos - m_iCursor : m_iCursor - _Pos;
			int BestDist = (_Pos > i) ? _Pos - i : i - _Pos;
			if (CursorDist < BestDist)
			{
				pNode = m_pCursor;
				i = m_iCursor;
			}
		}
		while (i < _Pos)
		{
			pNode = pNode->m_pNext;
			i++;
		}
		while (i > _Pos)
		{
			pNode = pNode->m_pPrev;
			i--;
		}
		m_pCursor = pNode;
		m_iCursor = _Pos;
		return pNode;
	}

public:
	TList_Linked() : m_pHead(nullptr), m_pTail(nullptr), m_nElements(0), m_pCursor(nullptr), m_iCursor(0) {}
	// Element-wise copy; throws CCExceptionMemory (the new list is then freed).
	TList_Linked(const TList_Linked& _Other) : TList_Linked()
	{
		try
		{
			for (CNode* p = _Other.m_pHead; p; p = p->m_pNext)
				Add(p->m_Element);
		}
		catch (...)
		{
			Clear();
			throw;
		}
	}
	// Element-wise copy; on failure this list is left unchanged.
	TList_Linked& operator=(const TList_Linked& _Other)
	{
		if (this != &_Other)
		{
			TList_Linked Copy(_Other);
			Swap(Copy);
		}
		return *this;
	}
	~TList_Linked() { Clear(); }

	// Exchanges the contents of two lists (no element is copied).
	void Swap(TList_Linked& _Other)
	{
		CNode* pHead = m_pHead;
		CNode* pTail = m_pTail;
		int n = m_nElements;
		m_pHead = _Other.m_pHead;
		m_pTail = _Other.m_pTail;
		m_nElements = _Other.m_nElements;
		_Other.m_pHead = pHead;
		_Other.m_pTail = pTail;
		_Other.m_nElements = n;
		m_pCursor = nullptr;
		_Other.m_pCursor = nullptr;
	}

	// Number of elements.
	int Len() const { return m_nElements; }

	// Appends a copy of _Element (which may be an element of this list) and returns its
	// position. Throws CCExceptionMemory under "TList_Linked::Add"; the list is then
	// unchanged.
	int Add(const T& _Element)
	{
		CNode* pNode = new CNode(_Element);
		if (!pNode)
			MDA_COMPANION_THROWMEM(nullptr, "TList_Linked::Add");
		pNode->m_pPrev = m_pTail;
		if (m_pTail)
			m_pTail->m_pNext = pNode;
		else
			m_pHead = pNode;
		m_pTail = pNode;
		return m_nElements++;
	}

	// Element at _Pos (0 .. Len() - 1), else CCException "Invalid position: %d/%d".
	// The reference stays valid until that element is deleted.
	T& operator[](int _Pos) { return GetNode(_Pos, "TList_Linked::operator[]")->m_Element; }
	const T& operator[](int _Pos) const { return GetNode(_Pos, "TList_Linked::operator[]")->m_Element; }
	T& Get(int _Pos) { return GetNode(_Pos, "TList_Linked::Get")->m_Element; }
	const T& Get(int _Pos) const { return GetNode(_Pos, "TList_Linked::Get")->m_Element; }

	// Deletes the element at _Pos; later elements move down one position. A bad
	// position throws "Invalid position: %d/%d" and changes nothing.
	void Del(int _Pos)
	{
		CNode* pNode = GetNode(_Pos, "TList_Linked::Del");
		if (pNode->m_pPrev)
			pNode->m_pPrev->m_pNext = pNode->m_pNext;
		else
			m_pHead = pNode->m_pNext;
		if (pNode->m_pNext)
			pNode->m_pNext->m_pPrev = pNode->m_pPrev;
		else
			m_pTail = pNode->m_pPrev;
		m_nElements--;
		// The cursor stood on the deleted node: keep it on the node that took its position.
		m_pCursor = pNode->m_pNext;
		if (!m_pCursor)
			m_iCursor = 0;
		delete pNode;
	}

	// Deletes every element.
	void Clear()
	{
		CNode* pNode = m_pHead;
		m_pHead = nullptr;
		m_pTail = nullptr;
		m_nElements = 0;
		m_pCursor = nullptr;
		m_iCursor = 0;
		while (pNode)
		{
			CNode* pNext = pNode->m_pNext;
			delete pNode;
			pNode = pNext;
		}
	}
};

#endif
