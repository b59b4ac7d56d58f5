// The particle-effect engine's value types and containers: the quantised space that
// packs particle positions and velocities into unsigned 16-bit numbers, the ring
// buffer that holds the particles by value, and the intrusive list of the modifiers.
#ifndef VAV_CONTAINERS_H
#define VAV_CONTAINERS_H

#include "MMath.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"

namespace vav
{

// A box whose points are stored as three unsigned integers of a chosen bit width (16
// in the particle engine). With the origin at the minimum the packed value 0 is the
// minimum and 2^bits - 1 the maximum of each axis. An axis with min = max unpacks every
// value to the origin and packs its bound to 0.
class CFixedSpace
{
public:
	fp32 m_Scale;       // 2^bits
	fp32 m_InvScale;
	uint8 m_Bits;
	fp32 m_Origin[3];   // the value that packs to 0
	fp32 m_Unpack[3];   // (max - min) x scale / (scale - 1)
	fp32 m_Pack[3];     // scale / unpack factor
	fp32 m_Min[3];
	fp32 m_Max[3];

	// All bounds 0, 16 bits.
	CFixedSpace();

	// Scale, inverse scale and both factor sets from min and max for _Bits (taken
	// modulo 32); the origin is not changed.
	void setBits(uint8 _Bits);
	// Origin = min; bounds stored; setBits with the current bits.
	void setBounds(const fp32 _Min[3], const fp32 _Max[3]);
	// Origin = min; bounds and bits stored; setBits.
	void set(const fp32 _Min[3], const fp32 _Max[3], uint8 _Bits);
	// Origin = min; setBits with the current bits.
	void resetOrigin();
	// Origin = min; bounds stored; setBits with the bits held so far, then bits = 16
	// (which the factors follow from the next setBits on).
	void init(const fp32 _Min[3], const fp32 _Max[3]);

	// Per axis (value - origin) x pack factor + 0.5 truncated, the low 16 bits kept
	// (a NaN product packs to 0).
	void pack(const fp32 _Value[3], uint16 _Out[3]) const;
	// Per axis unpack factor x inverse scale x packed + origin.
	void unpack(const uint16 _Packed[3], fp32 _Out[3]) const;
	// True when a component lies below its min or above its max.
	bool isOutside(const fp32 _Value[3]) const;
	// Grows the bounds to hold _Value moved _Margin further out along its own
	// direction: per axis a negative result lowers min, any other raises max. Correct
	// while min <= 0 <= max. The caller recomputes origin and factors.
	void expand(const fp32 _Value[3], uint32 _Margin);
	// _Value held in [min, max] per axis.
	void clampInside(fp32 _Value[3]) const;
};

// A fixed ring of elements stored by value. Made for N elements it has N + 1 slots,
// all default-constructed, and holds at most N live elements (tail = head: empty).
// Adding to a full ring drops the oldest element.
template <class TYPE>
class CRingBuffer
{
public:
	TYPE* m_pBegin; // the storage; null for a ring without storage
	TYPE* m_pEnd;   // one past the last slot
	TYPE* m_pTail;  // the oldest live element
	TYPE* m_pHead;  // the slot the next element goes into

	// A ring without storage: Add and GetPred report it and return null.
	CRingBuffer() : m_pBegin(nullptr), m_pEnd(nullptr), m_pTail(nullptr), m_pHead(nullptr) {}
	// A ring for _n elements (_n below 0 counts as 0).
	explicit CRingBuffer(int _n) : CRingBuffer()
	{
		const size_t nSlots = size_t((_n < 0) ? 0 : _n) + 1;
		m_pBegin = new TYPE[nSlots];
		m_pEnd = m_pBegin + nSlots;
		m_pTail = m_pHead = m_pBegin;
	}
	~CRingBuffer() { delete[] m_pBegin; }
	CRingBuffer(const CRingBuffer&) = delete;
	CRingBuffer& operator=(const CRingBuffer&) = delete;

	TYPE* Next(TYPE* _p) const { return (_p + 1 == m_pEnd) ? m_pBegin : _p + 1; }

	// The slot for a new element (its old contents stay for the caller to overwrite);
	// null for a ring without storage.
	TYPE* Add()
	{
		if (!m_pBegin)
		{
			MRTC_AssertReport("Unable to add element to ringbuffer.");
			return nullptr;
		}
		TYPE* pSlot = m_pHead;
		m_pHead = Next(m_pHead);
		if (m_pHead == m_pTail)
			m_pTail = Next(m_pTail);
		return pSlot;
	}

	// The oldest live element, or null when the ring is empty or has no storage.
	TYPE* GetTail() const
	{
		MSCOPE(CRingBuffer::GetTail, VAV);
		return (m_pTail == m_pHead) ? nullptr : m_pTail;
	}

	// The element after _p (towards the newest), or null when that is the write
	// position.
	TYPE* GetPred(TYPE* _p) const
	{
		MSCOPE(CRingBuffer::GetPred, VAV);
		if (!m_pBegin)
		{
			MRTC_AssertReport("Unable to get predecessive(?) element in ringbuffer.");
			return nullptr;
		}
		TYPE* pNext = Next(_p);
		return (pNext == m_pHead) ? nullptr : pNext;
	}

	// The number of live elements.
	int Count() const
	{
		if (!m_pBegin)
			return 0;
		const ptrdiff_t d = m_pHead - m_pTail;
		return int(d >= 0 ? d : d + (m_pEnd - m_pBegin));
	}
};

// An intrusive doubly linked list: each element carries its own m_pNext and m_pPrev.
// The list owns its elements and deletes them in clear.
template <class TYPE>
class CList
{
public:
	TYPE* m_pFirst;

	CList() : m_pFirst(nullptr) {}
	~CList() { clear(); }
	CList(const CList&) = delete;
	CList& operator=(const CList&) = delete;

	TYPE* first() const { return m_pFirst; }

	// Appends the element at the end (a walk of the list).
	void insert(TYPE* _pElement)
	{
		MSCOPE(CList::insert, VAV);
		_pElement->m_pNext = nullptr;
		_pElement->m_pPrev = nullptr;
		if (!m_pFirst)
		{
			m_pFirst = _pElement;
			return;
		}
		TYPE* pLast = m_pFirst;
		while (pLast->m_pNext)
			pLast = pLast->m_pNext;
		pLast->m_pNext = _pElement;
		_pElement->m_pPrev = pLast;
	}

	// Deletes every element from first to last and empties the list.
	void clear()
	{
		TYPE* p = m_pFirst;
		m_pFirst = nullptr;
		while (p)
		{
			TYPE* pNext = p->m_pNext;
			delete p;
			p = pNext;
		}
	}
};

} // namespace vav

#endif
