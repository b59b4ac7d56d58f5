// The growable vector: an untyped core (CListVectorCore) that owns all growth,
// insertion, deletion and range-error logic once for every element type, the list-data
// record (CListVectorData) that holds the elements and may be shared by several
// vectors, and the thin typed front TList_Vector<T>.
//
// Copying or assigning a vector SHARES its record: the copies are aliases, and an
// insertion, deletion, length change or element write through one is seen by all of
// them (there is no copy-on-write). Add(otherVector) is the way to get an element-wise
// copy that does not share.
//
// Every allocated slot holds a constructed element, also the slots beyond the length;
// shortening does not destroy them. Growth is by a fixed step (16 unless SetGrow
// says otherwise), not by doubling.
//
// Vectors, their records and share counts are plain data: one thread at a time.
#ifndef MDA_VECTOR_H
#define MDA_VECTOR_H

#include "Mrtc.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

class CListVectorData;

// ---------------------------------------------------------------------------------
// List-data record: the element buffer and its bookkeeping, shared by every vector
// that refers to it. The typed record of each element type (TList_Vector<T>::CListData)
// supplies allocation, release, element copy and the element type name.
// Records are allocated through the process memory manager; the class operator new
// returns null on failure (never throws).
// ---------------------------------------------------------------------------------
class CListVectorData
{
public:
	int32 m_Len;          // live elements
	int32 m_AllocLen;     // element slots in the buffer, every one constructed
	int32 m_Grow;         // allocation step in elements
	int32 m_ElementSize;  // bytes per element
	int32 m_nShareCount;  // vectors that refer to this record
	void* m_pList;        // element slots, null when nothing is allocated

	CListVectorData() : m_Len(0), m_AllocLen(0), m_Grow(16), m_ElementSize(0), m_nShareCount(0), m_pList(nullptr) {}
	virtual ~CListVectorData() {}

	// Deletes the record itself, not its buffer.
	virtual void Delete();
	// Returns a new buffer of _n constructed elements, or null when memory is
	// exhausted. A failing element constructor leaves nothing behind and propagates.
	virtual void* AllocObjects(int _n);
	// Destroys the _n elements of a buffer made by AllocObjects and frees it; null is
	// ignored.
	virtual void FreeScalar(void* _pBuffer, int _n);
	// Assigns one element to another with the element type's own assignment.
	virtual void CopyElement(const void* _pSource, void* _pDest);
	// Run-time type name of the element ("unsigned char", "class CStr"); static text.
	virtual const char* ElementTypeName() const;
	// Assigns _n elements one by one with CopyElement's assignment, element i of the
	// source to element i of the destination: ascending, or from the last down with
	// _bLastFirst (for moves up within one buffer). The typed record does this in one
	// typed loop instead of one virtual call per element.
	virtual void CopyElementRange(const void* _pSource, void* _pDest, int _n, bool _bLastFirst);
	// As CopyElementRange, but the source elements are left in a valid, unspecified
	// state (their buffer is about to be freed, or they are overwritten next). The
	// typed record moves trivially copyable elements as one block, moves others when
	// their move assignment cannot throw, and copies them otherwise.
	virtual void MoveElementRange(void* _pSource, void* _pDest, int _n, bool _bLastFirst);

	static void* operator new(size_t _Size) noexcept;
	static void operator delete(void* _p) noexcept;
};

// ---------------------------------------------------------------------------------
// Untyped vector core. Sizes and positions are in elements. Positions are checked
// (CCException "Invalid position: %d/%d"); negative counts are refused the same way.
// ---------------------------------------------------------------------------------
class CListVectorCore : public CObj
{
protected:
	CListVectorData* m_pListData; // null until the vector first needs storage

	// Plain block of _Size bytes from the process memory manager (null on failure;
	// a request of 0 bytes still returns a block). Suitably aligned for any type
	// up to alignof(std::max_align_t).
	static void* AllocBlock(mint _Size);
	static void FreeBlock(void* _pBlock);
	// Demangled name of a type, "class " in front for class types; written into
	// _pBuffer (_BufferSize bytes) and returned.
	static const char* TypeName(const std::type_info& _Type, bool _bClass, char* _pBuffer, int _BufferSize);

	// Attaches a freshly created typed record (null: throws CCExceptionMemory from
	// "Init"): share count 1, element size _ElementSize. The old record must already
	// have been released.
	void Core_Attach(CListVectorData* _pData, int _ElementSize);
	// Shares _Other's record (creating it with _Other's Init when it has none), then
	// releases this vector's old record. Safe for self-assignment.
	void Core_Share(const CListVectorCore& _Other);
	// Creates the record with Init when the vector has none.
	void Core_Need()
	{
		if (!m_pListData)
			Init();
	}

public:
	static int32 m_GlobalFlags; // bit 2 (value 4): break into a debugger on range errors

	CListVectorCore() : m_pListData(nullptr) {}
	CListVectorCore(const CListVectorCore&) = delete;
	CListVectorCore& operator=(const CListVectorCore&) = delete;
	// Frees the buffer and deletes the record only when its share count is 0 (a record
	// that Destroy left in place).
	~CListVectorCore();

	// Drops the current record and creates a new, empty typed one (grow 16).
	virtual void Init() = 0;
	// Releases this vector's share of its record: the last sharer frees the buffer and
	// the record. The vector is left without list data. A record whose share count is
	// already 0 is left untouched.
	virtual void Destroy();

	// Bytes of the vector object, plus its record and allocated slots when it has one.
	int MRTC_ObjSize() const override;

	// Size queries; all 0 without list data. Len: live elements; ListSize and
	// ListAllocatedSize: bytes of the live and of the allocated slots; ElementSize:
	// bytes per element; ValidPos: 0 <= _Pos < Len with list data.
	int Len() const { return m_pListData ? m_pListData->m_Len : 0; }
	mint ListSize() const { return m_pListData ? mint(m_pListData->m_Len) * m_pListData->m_ElementSize : 0; }
	int ElementSize() const { return m_pListData ? m_pListData->m_ElementSize : 0; }
	mint ListAllocatedSize() const { return m_pListData ? mint(m_pListData->m_AllocLen) * m_pListData->m_ElementSize : 0; }
	bool ValidPos(int _Pos) const { return m_pListData && _Pos >= 0 && _Pos < m_pListData->m_Len; }
	// The current grow step (16 without list data, the step a new record gets).
	int GetGrow() const { return m_pListData ? m_pListData->m_Grow : 16; }

	// _pBase + _i elements. Requires list data.
	void* GetElement(void* _pBase, int _i) const { return (uint8*)_pBase + mint(_i) * m_pListData->m_ElementSize; }
	// Copies _n elements one by one, ascending, with the element's assignment.
	void CopyElements(const void* _pSource, void* _pDest, int _n);

	// Inserts _n elements copied from _pSource (which may point into this vector) at
	// _Pos. _bGrowStep lets an empty vector grow by the grow step instead of exactly
	// _n. Throws CCException on a bad position, CCExceptionMemory when the buffer
	// cannot grow (the vector is then unchanged).
	void InsertxElements(int _Pos, const void* _pSource, int _n, bool _bGrowStep);
	// Opens _n slots at _Pos without assigning them.
	void InsertxBlank(int _Pos, int _n);
	// Deletes _n elements at _Pos. Deleting everything frees the buffer; with
	// _bKeepRecord the record stays, otherwise as Clear.
	void Delx(int _Pos, int _n, bool _bKeepRecord);
	void Del(int _Pos) { Delx(_Pos, 1, false); }

	// Sets the length; the allocation becomes exactly _n when it has to change.
	void Core_SetLen(int _n);
	// Sets the length without freeing or reallocating unless _n exceeds the allocation.
	// _n < 0 throws "Invalid length %d".
	void Core_QuickSetLen(int _n);
	// Reallocates to exactly the length.
	void OptimizeMemory();
	// Empties the list. An unshared record is deleted (the vector returns to having no
	// list data); a shared one stays, emptied for every sharer.
	void Clear();
	// Sets the allocation step (elements) of the record, creating it when needed.
	void Core_SetGrow(int _n);
	// Gives the vector the record _pData, which the caller made and filled for the
	// vector's element type in storage of its own (the record's Delete and FreeScalar
	// give that storage back); the record the vector had is released first, as
	// Destroy does. The share count becomes 1. Null throws CCExceptionMemory ("Init").
	void AdoptRecord(CListVectorData* _pData, int _ElementSize)
	{
		Destroy();
		Core_Attach(_pData, _ElementSize);
	}
	// Throws the range error of operator[] for _Index (see the .cpp); never returns.
	[[noreturn]] void RangeCheckError(int _Index) const;

	// The class-wide flags (the console's "mcc_gaf" command sets them).
	static void SetGlobalFlags(int _Flags) { m_GlobalFlags = _Flags; }
	static int GetGlobalFlags() { return m_GlobalFlags; }
};

// ---------------------------------------------------------------------------------
// TList_Vector<T>: the typed front. Every typed operation creates the list data when
// the vector has none (SetLen(0)/QuickSetLen(0) excepted). Copies share the record.
// T must be default-constructible and assignable.
// ---------------------------------------------------------------------------------
template <class T>
class TList_Vector : public CListVectorCore
{
	static_assert(alignof(T) <= alignof(std::max_align_t), "TList_Vector elements must not be over-aligned");

public:
	// Typed record: plain blocks for element types without destructor (constructed
	// in ascending order when they have a constructor), constructed arrays otherwise.
	class CListData final : public CListVectorData
	{
	public:
		void* AllocObjects(int _n) override
		{
			T* pBuffer = (T*)AllocBlock(mint(_n) * mint(sizeof(T)));
			if (!pBuffer)
				return nullptr;
			if constexpr (!std::is_trivially_default_constructible_v<T>)
			{
				int i = 0;
				try
				{
					for (; i < _n; i++)
						new (&pBuffer[i]) T;
				}
				catch (...)
				{
					while (i > 0)
						pBuffer[--i].~T();
					FreeBlock(pBuffer);
					throw;
				}
			}
			return pBuffer;
		}
		void FreeScalar(void* _pBuffer, int _n) override
		{
			if (!_pBuffer)
				return;
			if constexpr (!std::is_trivially_destructible_v<T>)
			{
				T* pBuffer = (T*)_pBuffer;
				for (int i = _n - 1; i >= 0; i--)
					pBuffer[i].~T();
			}
			FreeBlock(_pBuffer);
		}
		void CopyElement(const void* _pSource, void* _pDest) override { *(T*)_pDest = *(const T*)_pSource; }
		void CopyElementRange(const void* _pSource, void* _pDest, int _n, bool _bLastFirst) override
		{
			const T* pSource = (const T*)_pSource;
			T* pDest = (T*)_pDest;
			if constexpr (std::is_trivially_copyable_v<T>)
			{
				// One block; memmove keeps the element order right for overlapping moves.
				if (_n > 0 && pSource != pDest)
					memmove((void*)pDest, (const void*)pSource, size_t(_n) * sizeof(T));
			}
			else if (_bLastFirst)
				for (int i = _n - 1; i >= 0; i--)
					pDest[i] = pSource[i];
			else
				for (int i = 0; i < _n; i++)
					pDest[i] = pSource[i];
		}
		void MoveElementRange(void* _pSource, void* _pDest, int _n, bool _bLastFirst) override
		{
			if constexpr (std::is_trivially_copyable_v<T> || !std::is_nothrow_move_assignable_v<T>)
				CopyElementRange(_pSource, _pDest, _n, _bLastFirst);
			else
			{
				T* pSource = (T*)_pSource;
				T* pDest = (T*)_pDest;
				if (_bLastFirst)
					for (int i = _n - 1; i >= 0; i--)
						pDest[i] = std::move(pSource[i]);
				else
					for (int i = 0; i < _n; i++)
						pDest[i] = std::move(pSource[i]);
			}
		}
		const char* ElementTypeName() const override
		{
			static char s_Name[128];
			static const char* s_pName = TypeName(typeid(T), std::is_class_v<T>, s_Name, sizeof(s_Name));
			return s_pName;
		}
	};

	TList_Vector() {}
	// Shares _Other's record (giving _Other an empty one first when it has none).
	TList_Vector(const TList_Vector& _Other) : CListVectorCore() { Core_Share(_Other); }
	TList_Vector& operator=(const TList_Vector& _Other)
	{
		Core_Share(_Other);
		return *this;
	}
	~TList_Vector() { Destroy(); }

	// Drops the current record and creates an empty typed one; CCExceptionMemory from
	// "Init" when it cannot be allocated.
	void Init() override
	{
		Destroy();
		Core_Attach(new CListData, int(sizeof(T)));
	}

	// Appends a copy of _Element (which may be an element of this vector); returns its
	// index.
	int Add(const T& _Element)
	{
		Core_Need();
		InsertxElements(m_pListData->m_Len, &_Element, 1, true);
		return m_pListData->m_Len - 1;
	}
	// Add for a list built one element at a time to any length: from 64 elements on
	// the allocation step is half the length, so the list is not copied every few
	// elements as a fixed step would.
	int AddGrowing(const T& _Element)
	{
		if (Len() >= 64)
			SetGrow(Len() / 2);
		return Add(_Element);
	}
	// Appends copies of all of _Other's elements (an element-wise copy, no sharing).
	void Add(const TList_Vector& _Other)
	{
		Core_Need();
		InsertxElements(m_pListData->m_Len, _Other.GetBasePtr(), _Other.Len(), false);
	}
	void Insert(int _Pos, const T& _Element)
	{
		Core_Need();
		InsertxElements(_Pos, &_Element, 1, true);
	}
	// Inserts _n elements copied from _pSource (may be null when _n is 0).
	void Insertx(int _Pos, const T* _pSource, int _n)
	{
		Core_Need();
		InsertxElements(_Pos, _pSource, _n, false);
	}

	// Length changes (see Core_SetLen and Core_QuickSetLen); 0 on a vector without list
	// data creates nothing.
	void SetLen(int _n)
	{
		if (!m_pListData && _n == 0)
			return;
		Core_Need();
		Core_SetLen(_n);
	}
	void QuickSetLen(int _n)
	{
		if (m_pListData && _n >= 0 && _n <= m_pListData->m_AllocLen)
		{
			m_pListData->m_Len = _n; // within the allocation: only the length changes
			return;
		}
		if (!m_pListData && _n == 0)
			return;
		Core_Need();
		Core_QuickSetLen(_n);
	}
	// Allocation step in elements for later growth (16 in a new record).
	void SetGrow(int _n)
	{
		Core_Need();
		Core_SetGrow(_n);
	}

	// The element buffer (Len() elements, ListAllocatedSize() bytes), null without
	// list data. Invalidated by any operation that changes the allocation.
	T* GetBasePtr() { return m_pListData ? (T*)m_pListData->m_pList : nullptr; }
	const T* GetBasePtr() const { return m_pListData ? (const T*)m_pListData->m_pList : nullptr; }

	// Element _i; out of range throws "Index out of range. (%d, %d)" or, without
	// list data, "Index NULL array. (%d)".
	T& operator[](int _i)
	{
		if (m_pListData && _i >= 0 && _i < m_pListData->m_Len)
			return ((T*)m_pListData->m_pList)[_i];
		RangeCheckError(_i);
	}
	const T& operator[](int _i) const
	{
		if (m_pListData && _i >= 0 && _i < m_pListData->m_Len)
			return ((const T*)m_pListData->m_pList)[_i];
		RangeCheckError(_i);
	}
};

// ---------------------------------------------------------------------------------
// A byte vector on one block of _Size bytes from the memory manager's aligned
// allocation: length = allocation = _Size, grow step 0. Throws CCException
// "Out of mem!" from "CAlignedByteArray" when the block cannot be had.
// ---------------------------------------------------------------------------------
class CAlignedByteArray : public TList_Vector<uint8>
{
public:
	CAlignedByteArray(int _Size, int _Alignment);
};

// ---------------------------------------------------------------------------------
// A vector that can sort its elements in place by their < ordering (used with CStr).
// The sort is not stable.
// ---------------------------------------------------------------------------------
template <class T>
class TList_SimpleSortableVector : public TList_Vector<T>
{
	static void SwapElements(T& _a, T& _b)
	{
		T Tmp(_a);
		_a = _b;
		_b = Tmp;
	}
	// 1 when _a sorts after _b, -1 when before, 0 otherwise.
	static int CompareElements(const T& _a, const T& _b, bool _bDescending)
	{
		int Result = (_a > _b) ? 1 : ((_a < _b) ? -1 : 0);
		return _bDescending ? -Result : Result;
	}
	static void QuickSort(T* _pList, int _Lo, int _Hi, bool _bDescending)
	{
		while (_Hi - _Lo > 0)
		{
			SwapElements(_pList[(_Lo + _Hi) / 2], _pList[_Hi]);
			int iStore = _Lo;
			for (int i = _Lo; i < _Hi; i++)
				if (CompareElements(_pList[i], _pList[_Hi], _bDescending) < 0)
				{
					if (i != iStore)
						SwapElements(_pList[i], _pList[iStore]);
					iStore++;
				}
			if (iStore != _Hi)
				SwapElements(_pList[iStore], _pList[_Hi]);
			// Recurse into the smaller side so the depth stays logarithmic.
			if (iStore - _Lo < _Hi - iStore)
			{
				QuickSort(_pList, _Lo, iStore - 1, _bDescending);
				_Lo = iStore + 1;
			}
			else
			{
				QuickSort(_pList, iStore + 1, _Hi, _bDescending);
				_Hi = iStore - 1;
			}
		}
	}

public:
	// Sorts ascending (descending with _bDescending); empty vectors are left alone.
	void Sort(bool _bDescending = false)
	{
		int n = this->Len();
		if (n > 0)
			QuickSort(this->GetBasePtr(), 0, n - 1, _bDescending);
	}
};

// ---------------------------------------------------------------------------------
// A vector with a second, shared-along list of tree-node records (three indices of
// type I each). Nothing in the library fills the node list; users sort the elements
// themselves over GetBasePtr().
// ---------------------------------------------------------------------------------
template <class T, class I = uint16>
class TList_SortableVector : public TList_Vector<T>
{
public:
	struct CTreeNode
	{
		I m_iLeft;
		I m_iRight;
		I m_iParent;
	};
	TList_Vector<CTreeNode> m_lTreeNodes;
};

#endif
