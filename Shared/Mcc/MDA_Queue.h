// TQueue<T>: a reference-counted ring of fixed capacity N over a TList_Vector of N
// slots, with a put index (the next slot written) and a get index (the oldest slot
// kept). Equal indices mean empty, so one slot always stays unused and the queue holds
// at most N - 1 elements: a queue of 64 slots holds 63.
//
// Derived queues (command queues, message queues) reach the slots and both indices
// through the protected members and the slot accessors; a slot index is stable for as
// long as its element is queued, so it may serve as the element's id.
//
// Plain data: one thread at a time. Hold queues through TPtr; copies are refused
// because the slot vector would be shared.
#ifndef MDA_QUEUE_H
#define MDA_QUEUE_H

#include "MDA_Companion.h"
#include "MDA_Vector.h"

template <class T>
class TQueue : public CReferenceCount
{
protected:
	TList_Vector<T> m_lQueue; // N slots, every one a constructed element
	int m_Len;                // N, the capacity in slots (0 before Create)
	int m_iPut;               // next slot to write
	int m_iGet;               // oldest queued slot (== m_iPut when empty)

	// Slot index of a pointer into the slots, or -1 when it points elsewhere.
	int SlotOf(const T* _pElement) const
	{
		const T* pBase = m_lQueue.GetBasePtr();
		if (!pBase || !_pElement)
			return -1;
		umint Addr = umint(_pElement);
		umint Base = umint(pBase);
		if (Addr < Base || (Addr - Base) % sizeof(T) != 0)
			return -1;
		umint i = (Addr - Base) / sizeof(T);
		return (i < umint(m_Len)) ? int(i) : -1;
	}

public:
	// A queue without slots: it holds nothing until Create.
	TQueue() : m_Len(0), m_iPut(0), m_iGet(0) {}
	// An empty ring of _Len slots (see Create).
	explicit TQueue(int _Len) : m_Len(0), m_iPut(0), m_iGet(0) { Create(_Len); }
	TQueue(const TQueue&) = delete;
	TQueue& operator=(const TQueue&) = delete;

	// Makes the queue an empty ring of _Len slots (_Len >= 1; _Len - 1 elements fit),
	// dropping everything held before; every slot is a default-constructed element.
	// _Len < 1 throws CCException "Invalid queue length. (%d)"; a failed allocation
	// throws CCExceptionMemory and leaves a queue without slots.
	void Create(int _Len)
	{
		if (_Len < 1)
			MDA_CompanionThrowValue(this, "TQueue::Create", "Invalid queue length. (%d)", _Len, __LINE__, MRTC_SOURCE_FILE);
		m_Len = 0;
		m_iPut = 0;
		m_iGet = 0;
		m_lQueue.Clear();
		m_lQueue.SetLen(_Len);
		m_Len = _Len;
	}

	// Empties the queue, keeping its capacity; the slots are reset to default
	// elements, so references held by queued elements are released.
	void Clear()
	{
		for (int i = 0; i < m_Len; i++)
			m_lQueue[i] = T();
		m_iPut = 0;
		m_iGet = 0;
	}

	// Capacity in slots (N); at most N - 1 elements fit.
	int GetLen() const { return m_Len; }
	int GetPutIndex() const { return m_iPut; }
	int GetGetIndex() const { return m_iGet; }
	// Queued elements.
	int GetNumElements() const { return m_Len ? (m_iPut - m_iGet + m_Len) % m_Len : 0; }
	// Free room: N - 1 when empty, else (2N - put + get - 1) mod N; 0 before Create.
	int GetFree() const
	{
		if (m_Len == 0)
			return 0;
		if (m_iPut == m_iGet)
			return m_Len - 1;
		return (2 * m_Len - m_iPut + m_iGet - 1) % m_Len;
	}
	bool IsEmpty() const { return m_iPut == m_iGet; }
	bool IsFull() const { return GetFree() < 1; }

	// Copies _Element (which may be a queued element) into the put slot and advances
	// the put index; false (nothing changed) when the queue is full.
	bool Put(const T& _Element)
	{
		if (GetFree() < 1)
			return false;
		m_lQueue[m_iPut] = _Element;
		m_iPut = (m_iPut + 1) % m_Len;
		return true;
	}

	// Removes and returns the oldest element; its slot is reset to a default element.
	// An empty queue throws CCException "Queue is empty.".
	T Get()
	{
		if (m_iPut == m_iGet)
			MDA_COMPANION_THROW(this, "TQueue::Get", "Queue is empty.");
		T Element = m_lQueue[m_iGet];
		m_lQueue[m_iGet] = T();
		m_iGet = (m_iGet + 1) % m_Len;
		return Element;
	}

	// Takes back the most recent Put: put index = (put + N - 1) mod N. The element stays
	// in its slot (the caller may still read it there). False, and nothing changed,
	// when the queue is empty.
	bool UndoPut()
	{
		if (m_iPut == m_iGet)
			return false;
		m_iPut = (m_iPut + m_Len - 1) % m_Len;
		return true;
	}

	// The oldest element without removing it; null when empty. Valid until it is taken.
	T* GetOldest() { return (m_iPut == m_iGet) ? nullptr : &m_lQueue[m_iGet]; }
	const T* GetOldest() const { return (m_iPut == m_iGet) ? nullptr : &m_lQueue[m_iGet]; }

	// The element after _pElement towards the newest; null after the newest. _pElement
	// must be a queued element of this queue (as GetOldest and GetNext hand out), else
	// CCException "Element is not in the queue.".
	T* GetNext(const T* _pElement)
	{
		int i = SlotOf(_pElement);
		if (i < 0 || !IsQueuedSlot(i))
			MDA_COMPANION_THROW(this, "TQueue::GetNext", "Element is not in the queue.");
		i = (i + 1) % m_Len;
		return (i == m_iPut) ? nullptr : &m_lQueue[i];
	}
	const T* GetNext(const T* _pElement) const { return const_cast<TQueue*>(this)->GetNext(_pElement); }

	// True when slot _iSlot currently holds a queued element.
	bool IsQueuedSlot(int _iSlot) const
	{
		if (_iSlot < 0 || _iSlot >= m_Len || m_iPut == m_iGet)
			return false;
		if (m_iGet < m_iPut)
			return _iSlot >= m_iGet && _iSlot < m_iPut;
		return _iSlot >= m_iGet || _iSlot < m_iPut;
	}

	// Slot _iSlot (0 .. N - 1) whether queued or not; outside the ring the vector's
	// range error ("Index out of range. (%d, %d)") is thrown.
	T& GetSlot(int _iSlot) { return m_lQueue[_iSlot]; }
	const T& GetSlot(int _iSlot) const { return m_lQueue[_iSlot]; }
};

#endif
