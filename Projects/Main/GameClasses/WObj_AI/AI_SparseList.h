// TAI_SparseList: a list whose elements keep their slot for life. A removed element
// leaves its slot holding the list's empty element, and the next Add takes the lowest
// free slot, so a slot number can be held across ticks as a handle to its element.
// Elements compare with operator== (an agent record compares its object, a phenomenon
// its object or position); the empty element is never stored by Add.
//
// Each element lives in storage of its own that is never moved while the list lives
// (Init and destruction free it), so a pointer to an element stays valid while other
// elements are added: an agent record's refresh may raise events that add records.
//
// CAI_IDList is such a list of object indices. Copies own their elements. Main thread
// only.
#ifndef AI_SPARSELIST_H
#define AI_SPARSELIST_H

#include <memory>
#include <vector>

template <class T>
class TAI_SparseList
{
public:
	TAI_SparseList() : m_Empty() {}
	explicit TAI_SparseList(const T& _Empty) : m_Empty(_Empty) {}
	TAI_SparseList(const TAI_SparseList& _Other) : m_iFirstFree(_Other.m_iFirstFree), m_Empty(_Other.m_Empty)
	{
		CopyElements(_Other);
	}
	TAI_SparseList& operator=(const TAI_SparseList& _Other)
	{
		if (this != &_Other)
		{
			m_lpElements.clear();
			CopyElements(_Other);
			m_iFirstFree = _Other.m_iFirstFree;
			m_Empty = _Other.m_Empty;
		}
		return *this;
	}

	// Empties the list and makes _Empty its empty element.
	void Init(const T& _Empty)
	{
		m_lpElements.clear();
		m_iFirstFree = 0;
		m_Empty = _Empty;
	}

	// The slot the element went into; -1 for the empty element.
	int Add(const T& _Element)
	{
		if (_Element == m_Empty)
			return -1;
		int iSlot = m_iFirstFree;
		if (iSlot < Len())
			*m_lpElements[size_t(iSlot)] = _Element;
		else
		{
			m_lpElements.push_back(std::make_unique<T>(_Element));
			iSlot = Len() - 1;
		}
		m_iFirstFree = Len();
		for (int i = iSlot + 1; i < Len(); i++)
			if (*m_lpElements[size_t(i)] == m_Empty)
			{
				m_iFirstFree = i;
				break;
			}
		return iSlot;
	}

	// Empties slot _i (nothing outside the list).
	void Remove(int _i)
	{
		if (_i < 0 || _i >= Len())
			return;
		*m_lpElements[size_t(_i)] = m_Empty;
		if (_i < m_iFirstFree)
			m_iFirstFree = _i;
	}

	bool IsValid(int _i) const { return _i >= 0 && _i < Len() && !(*m_lpElements[size_t(_i)] == m_Empty); }
	// The element of slot _i, the empty element outside the list.
	const T& Get(int _i) const { return (_i >= 0 && _i < Len()) ? *m_lpElements[size_t(_i)] : m_Empty; }
	// The element of a slot inside the list, empty or not (_i must be in 0..Len()-1).
	T& At(int _i) { return *m_lpElements[size_t(_i)]; }
	// The element of a live slot, null for an empty slot or one outside the list.
	T* GetLive(int _i) { return IsValid(_i) ? m_lpElements[size_t(_i)].get() : nullptr; }
	// The first slot whose element equals _Key, -1 when none does.
	int Find(const T& _Key) const
	{
		for (int i = 0; i < Len(); i++)
			if (*m_lpElements[size_t(i)] == _Key)
				return i;
		return -1;
	}
	// The number of slots, empty ones included.
	int Len() const { return int(m_lpElements.size()); }
	int GetFirstFree() const { return m_iFirstFree; }
	const T& GetEmpty() const { return m_Empty; }
	T& GetEmptyRef() { return m_Empty; }

private:
	std::vector<std::unique_ptr<T>> m_lpElements;
	int m_iFirstFree = 0;
	T m_Empty;

	void CopyElements(const TAI_SparseList& _Other)
	{
		m_lpElements.reserve(_Other.m_lpElements.size());
		for (const auto& pElement : _Other.m_lpElements)
			m_lpElements.push_back(std::make_unique<T>(*pElement));
	}
};

// A list of object indices (or of slots of another list).
class CAI_IDList : public TAI_SparseList<int>
{
public:
	explicit CAI_IDList(int _Empty = 0) : TAI_SparseList<int>(_Empty) {}
};

#endif
