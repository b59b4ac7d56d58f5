// Three small companions of the vector:
// - TThinArray<T>: a fixed-length array held by one pointer (one word when empty),
//   copied by value;
// - CObjectLink: a reference-counted node with a tree of child links that can
//   invalidate a whole subtree at once;
// - CIDHeap: an allocator of small integer IDs (lowest free first) over a bit set,
//   with a little-endian file form.
// None of them locks: one thread at a time.
#ifndef MDA_THINARRAY_H
#define MDA_THINARRAY_H

#include "MDA_Vector.h"
#include "MRTC_Str.h"
#include "MRTC_ByteOrder.h"

#include <new>
#include <type_traits>

// ---------------------------------------------------------------------------------
// Block of a thin array: the element count, then exactly that many elements. The
// elements start at ElementOffset<T>() (4 bytes, or T's alignment when larger).
// Blocks come from the process memory manager.
// ---------------------------------------------------------------------------------
class CThinArrayData
{
public:
	int32 m_Len;

	// Raw memory from the process memory manager; null on failure.
	static void* AllocMem(mint _Size);
	static void FreeMem(void* _p);
	// CCException (no source) with the message "Out of memory.".
	[[noreturn]] static void ThrowOutOfMemory(const char* _pFunction);
	// CCException (no source) "Index out of range. %d/%d".
	[[noreturn]] static void ThrowIndex(const char* _pFunction, int _Index, int _Len);
	// CCException (no source) "Invalid length %d".
	[[noreturn]] static void ThrowLength(const char* _pFunction, int _Len);

	template <class T>
	static constexpr mint ElementOffset()
	{
		return (alignof(T) > sizeof(int32)) ? mint(alignof(T)) : mint(sizeof(int32));
	}
	template <class T>
	T* Elements()
	{
		return (T*)((uint8*)this + ElementOffset<T>());
	}

	// A block of _n default-constructed elements (plain ones left uninitialised), or
	// null for _n <= 0. Throws "Out of memory." from "CThinArrayData::Create" when
	// the memory cannot be had; a failing constructor destroys what was made, frees
	// the block and propagates.
	template <class T>
	static CThinArrayData* Create(int _n)
	{
		static_assert(alignof(T) <= alignof(std::max_align_t), "TThinArray elements must not be over-aligned");
		if (_n <= 0)
			return nullptr;
		const uint64 Bytes = uint64(ElementOffset<T>()) + uint64(_n) * sizeof(T);
		void* p = (Bytes <= uint64(INTPTR_MAX)) ? AllocMem(mint(Bytes)) : nullptr;
		if (!p)
			ThrowOutOfMemory("CThinArrayData::Create");
		CThinArrayData* pData = new (p) CThinArrayData;
		pData->m_Len = 0;
		if constexpr (std::is_trivially_default_constructible_v<T>)
			pData->m_Len = _n;
		else
		{
			try
			{
				T* pElements = pData->Elements<T>();
				while (pData->m_Len < _n)
				{
					new (&pElements[pData->m_Len]) T;
					pData->m_Len++;
				}
			}
			catch (...)
			{
				Free<T>(pData);
				throw;
			}
		}
		return pData;
	}
	// Destroys the block's elements, last to first, and frees it. Null is ignored.
	template <class T>
	static void Free(CThinArrayData* _pData)
	{
		if (!_pData)
			return;
		if constexpr (!std::is_trivially_destructible_v<T>)
		{
			T* pElements = _pData->Elements<T>();
			for (int i = _pData->m_Len - 1; i >= 0; i--)
				pElements[i].~T();
		}
		FreeMem(_pData);
	}
};

// ---------------------------------------------------------------------------------
// TThinArray<T>: one pointer; null means empty. Copies never share blocks.
// ---------------------------------------------------------------------------------
template <class T>
class TThinArray
{
	CThinArrayData* m_pData;

public:
	TThinArray() : m_pData(nullptr) {}
	TThinArray(const TThinArray& _Other) : m_pData(nullptr) { *this = _Other; }
	TThinArray(TThinArray&& _Other) noexcept : m_pData(_Other.m_pData) { _Other.m_pData = nullptr; }
	~TThinArray() { Destroy(); }

	// Takes _Other's length (a new block when the lengths differ) and assigns every
	// element in ascending order.
	TThinArray& operator=(const TThinArray& _Other)
	{
		if (this == &_Other)
			return *this;
		const int n = _Other.Len();
		if (n != Len())
		{
			Destroy();
			SetLen(n);
		}
		T* pDst = GetBasePtr();
		const T* pSrc = _Other.GetBasePtr();
		for (int i = 0; i < n; i++)
			pDst[i] = pSrc[i];
		return *this;
	}
	TThinArray& operator=(TThinArray&& _Other) noexcept
	{
		if (this != &_Other)
		{
			CThinArrayData* p = m_pData;
			m_pData = _Other.m_pData;
			_Other.m_pData = p;
		}
		return *this;
	}

	// Element count, 0 when empty.
	int Len() const { return m_pData ? m_pData->m_Len : 0; }

	// Resizes to exactly _n elements, keeping the first min(old, _n); _n = 0 clears.
	// Throws "Invalid length %d" from "SetLen" for _n < 0. On any failure the array
	// keeps its old block.
	void SetLen(int _n)
	{
		const int Old = Len();
		if (_n == Old)
			return;
		if (_n < 0)
			CThinArrayData::ThrowLength("SetLen", _n);
		if (_n == 0)
		{
			Destroy();
			return;
		}
		CThinArrayData* pNew = CThinArrayData::Create<T>(_n);
		if (!pNew)
			CThinArrayData::ThrowOutOfMemory("SetLen");
		try
		{
			const int nKeep = (Old < _n) ? Old : _n;
			T* pDst = pNew->Elements<T>();
			const T* pSrc = GetBasePtr();
			for (int i = 0; i < nKeep; i++)
				pDst[i] = pSrc[i];
		}
		catch (...)
		{
			CThinArrayData::Free<T>(pNew);
			throw;
		}
		CThinArrayData* pOld = m_pData;
		m_pData = pNew;
		CThinArrayData::Free<T>(pOld);
	}

	// Destroys the elements, frees the block; the array becomes empty.
	void Destroy()
	{
		CThinArrayData* p = m_pData;
		m_pData = nullptr;
		CThinArrayData::Free<T>(p);
	}

	// The Len() elements, null when empty.
	T* GetBasePtr() { return m_pData ? m_pData->Elements<T>() : nullptr; }
	const T* GetBasePtr() const { return m_pData ? m_pData->Elements<T>() : nullptr; }

	// Element _i; outside 0 ... Len() - 1 throws "Index out of range. %d/%d".
	T& operator[](int _i)
	{
		// One unsigned compare: a negative index is a large one.
		if (m_pData && uint32(_i) < uint32(m_pData->m_Len))
			return m_pData->Elements<T>()[_i];
		CThinArrayData::ThrowIndex("TThinArray::operator[]", _i, Len());
	}
	const T& operator[](int _i) const
	{
		if (m_pData && uint32(_i) < uint32(m_pData->m_Len))
			return m_pData->Elements<T>()[_i];
		CThinArrayData::ThrowIndex("TThinArray::operator[] const", _i, Len());
	}
};

// ---------------------------------------------------------------------------------
// CObjectLink: a counted node holding its children by counted references. Valid from
// construction until Invalidate; an invalid link refuses children and has none.
// Concrete links supply OnInvalidate. Links are not copyable.
// ---------------------------------------------------------------------------------
class CObjectLink : public CReferenceCount
{
protected:
	TList_Vector<TPtr<CObjectLink>> m_lspChildren;
	bool m_bValid;
	int32 m_Depth; // parent's depth + 1 once added as a child

public:
	CObjectLink() : m_bValid(true), m_Depth(0) {}
	CObjectLink(const CObjectLink&) = delete;
	CObjectLink& operator=(const CObjectLink&) = delete;
	~CObjectLink() {}

	// Called last by Invalidate.
	virtual void OnInvalidate() = 0;

	// The valid flag, the depth below the root and the number of children.
	bool IsValid() const { return m_bValid; }
	int GetDepth() const { return m_Depth; }
	int GetNumChildren() const { return m_lspChildren.Len(); }

	// Hooks for pointer checking; they do nothing.
	void CheckPtr(const void*) {}
	void ValidatePtr(const void*) {}
	void InvalidatePtr(const void*) {}

	// Adds _spChild (not null, not this link) to the children after dropping the
	// children that only this list still holds; the argument's reference is released
	// on return. Throws "Object is destroyed." on an invalid link.
	void AddChild(TPtr<CObjectLink> _spChild);
	// True when this link and every link below it are referenced at most once.
	bool OneOwner() const;
	// Invalidates every link below, empties the child list, clears the valid flag and
	// calls OnInvalidate. An invalid link does nothing.
	void Invalidate();
	// Invalidate for a link pointer that may be null: null throws "this == NULL".
	static void Invalidate(CObjectLink* _pLink);

	// A counted reference to this link.
	operator TPtr<CReferenceCount>() { return TPtr<CReferenceCount>(this); }
};

// ---------------------------------------------------------------------------------
// CIDHeap: IDs 0 ... capacity - 1, lowest free first. The word list has
// capacity / 32 + 1 words; the last is a sentinel that stays 0 and ends every scan.
// A growable heap starts at 256 IDs at most and doubles up to the requested
// capacity. Not copyable.
// ---------------------------------------------------------------------------------
class CIDHeap : public CReferenceCount
{
	TList_Vector<uint32> m_lBits;
	uint32* m_pBits;       // cached word buffer
	int32 m_iLastWord;     // index of the sentinel word
	int32 m_bGrowable;
	int32 m_iSearchStart;  // first word that may hold a clear bit
	int32 m_RequestedCapacity;
	int32 m_Capacity;      // IDs available now, a multiple of 32
	int32 m_nAllocated;

	void RefreshCache();
	// Validates a read form (N words in _lWords, the five trailing fields) and takes
	// it over; throws a CCException naming the fault and changes nothing otherwise.
	void ReadCommit(TList_Vector<uint32>& _lWords, const uint32* _pFields);
	[[noreturn]] void ReadRefuse(const char* _pMessage) const;

public:
	// No capacity: every field 0; AllocID returns -1 until Create.
	CIDHeap();
	CIDHeap(int _Capacity, bool _bGrowable);
	CIDHeap(const CIDHeap&) = delete;
	CIDHeap& operator=(const CIDHeap&) = delete;

	// Resets the heap to _Capacity IDs (a non-negative multiple of 32, else
	// "Capacity must be 32X."), all free.
	void Create(int _Capacity, bool _bGrowable);
	// The lowest free ID, or -1 when a heap that may not grow is full. A growable heap
	// that is full at its requested capacity throws "Not allowed to expand ID heap!".
	int AllocID();
	// Frees an allocated ID; throws "ID out of range." or "ID %d is not allocated!
	// (Capacity %d, Allocated %d)".
	void FreeID(int _ID);
	// The ID's bit (non-zero when allocated, not necessarily 1); throws
	// "ID out of range." outside 0 ... capacity - 1.
	uint32 IsAllocated(int _ID) const;
	// IDs still free at the current capacity.
	int MaxAvail() const { return m_Capacity - m_nAllocated; }

	// The current and requested capacities, IDs in use, the first word a search looks
	// at, and whether the heap may grow.

	int GetCapacity() const { return m_Capacity; }
	int GetRequestedCapacity() const { return m_RequestedCapacity; }
	int GetNumAllocated() const { return m_nAllocated; }
	int GetSearchStart() const { return m_iSearchStart; }
	bool IsGrowable() const { return m_bGrowable != 0; }

	// File form, all 32-bit little-endian: N (words), N words, growable flag, search
	// start, requested capacity, capacity, allocated count. TFile needs
	// Write(const void*, mint) and Read(void*, mint), which raise on failure.
	template <class TFile>
	void Write(TFile* _pFile) const
	{
		uint8 Buffer[1024];
		const int nWords = m_lBits.Len();
		MRTC_StoreLE32(Buffer, uint32(nWords));
		_pFile->Write(Buffer, 4);
		const uint32* pWords = m_lBits.GetBasePtr();
		for (int i = 0; i < nWords;)
		{
			int n = (nWords - i < 256) ? nWords - i : 256;
			for (int j = 0; j < n; j++)
				MRTC_StoreLE32(Buffer + j * 4, pWords[i + j]);
			_pFile->Write(Buffer, mint(n) * 4);
			i += n;
		}
		MRTC_StoreLE32(Buffer + 0, m_bGrowable ? 1u : 0u);
		MRTC_StoreLE32(Buffer + 4, uint32(m_iSearchStart));
		MRTC_StoreLE32(Buffer + 8, uint32(m_RequestedCapacity));
		MRTC_StoreLE32(Buffer + 12, uint32(m_Capacity));
		MRTC_StoreLE32(Buffer + 16, uint32(m_nAllocated));
		_pFile->Write(Buffer, 20);
	}

	// Reads the file form. Every field is checked against the others (word count and
	// capacity, sentinel, search start, flag, allocation count) and a fault raises a
	// CCException from "Read" with the heap unchanged. Memory taken grows only with
	// the data actually read; a file with RemainingBytes() is checked up front.
	template <class TFile>
	void Read(TFile* _pFile)
	{
		uint8 Buffer[1024];
		_pFile->Read(Buffer, 4);
		const uint32 nWords = MRTC_LoadLE32(Buffer);
		// Capacity (nWords - 1) * 32 must fit a signed 32-bit value.
		if (nWords < 1 || nWords > uint32(INT32_MAX / 32) + 1)
			ReadRefuse("Corrupt ID heap: the word count is out of range.");
		if constexpr (requires { _pFile->RemainingBytes(); })
		{
			if (uint64(nWords) * 4 + 20 > uint64(_pFile->RemainingBytes()))
				ReadRefuse("Corrupt ID heap: the word count exceeds the data that holds it.");
		}
		TList_Vector<uint32> lWords;
		int nHave = 0;
		while (uint32(nHave) < nWords)
		{
			// Grow by what is already read (at least 256 words), so the memory taken
			// stays within twice the data read.
			int nChunk = int(nWords) - nHave;
			int nStep = (nHave < 256) ? 256 : nHave;
			if (nChunk > nStep)
				nChunk = nStep;
			lWords.SetLen(nHave + nChunk);
			uint32* pWords = lWords.GetBasePtr();
			for (int i = 0; i < nChunk;)
			{
				int n = (nChunk - i < 256) ? nChunk - i : 256;
				_pFile->Read(Buffer, mint(n) * 4);
				for (int j = 0; j < n; j++)
					pWords[nHave + i + j] = MRTC_LoadLE32(Buffer + j * 4);
				i += n;
			}
			nHave += nChunk;
		}
		_pFile->Read(Buffer, 20);
		uint32 Fields[5];
		for (int i = 0; i < 5; i++)
			Fields[i] = MRTC_LoadLE32(Buffer + i * 4);
		ReadCommit(lWords, Fields);
	}

	// Allocation forwards to CReferenceCount's (null on failure); the placement forms
	// return the given address and do nothing.
	static void* operator new(size_t _Size) noexcept { return CReferenceCount::operator new(_Size); }
	static void* operator new(size_t _Size, const char* _pFile, int _Line) noexcept
	{
		(void)_pFile;
		(void)_Line;
		return CReferenceCount::operator new(_Size);
	}
	static void* operator new(size_t, void* _p) noexcept { return _p; }
	static void operator delete(void* _p) noexcept { CReferenceCount::operator delete(_p); }
	static void operator delete(void* _p, const char*, int) noexcept { CReferenceCount::operator delete(_p); }
	static void operator delete(void*, void*) noexcept {}
};

#endif
