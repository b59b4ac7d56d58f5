// Fixed-size pools and pool-allocated objects.
//
// A pool hands out equally sized elements carved from large pages that it takes
// straight from the operating system's page allocator. Free elements form a list
// threaded through their own first word, so allocation and release are O(1) and an
// element carries no header. Pages go back to the system only when a CDA_Pool is
// destroyed; static pools are never destroyed.
//
// Page layout: the first pointer-sized word links to the previous page of the pool,
// the elements follow back to back: (page size - sizeof(void*)) / element size of them.
// Elements therefore sit at page + 8 + i * element size; an element type needing more
// than 8-byte alignment cannot live in a pool.
//
// Every pool operation is safe from any thread: each pool has its own (recursive)
// lock, created on first use. When a memory-manager lock and a pool lock are both
// held, the manager lock must be taken first; a pool never calls the memory manager.
#ifndef MDA_POOL_H
#define MDA_POOL_H

#include "Mrtc.h"

#include <atomic>

class MRTC_CriticalSection;

// ---------------------------------------------------------------------------------
// CDA_Pool_Static: a pool that can live in constant-initialised static storage.
// Nothing has to run before its first use: the lock is built in the pool's own
// storage on demand, and the object has no destructor (static pools live until the
// process ends).
// ---------------------------------------------------------------------------------
class CDA_Pool_Static
{
public:
	enum : uint32
	{
		POOL_PAGEGRANULARITY = 4096,
		POOL_LOCKSTORAGE = 128, // bytes reserved for the lock object (checked at build time)
	};

	uint32 m_ElementSize;                        // bytes per element, at least sizeof(void*)
	uint32 m_PageSize;                           // bytes per page, a multiple of 4096
	int32 m_nLive;                               // elements handed out and not returned
	void* m_pFirstFree;                          // free list, linked through each element's first word
	void* m_pFirstPage;                          // page list, linked through each page's first word
	uint32 m_nPages;                             // pages taken from the system
	std::atomic<MRTC_CriticalSection*> m_pLock;  // null until the first operation
	alignas(16) uint8 m_LockStorage[POOL_LOCKSTORAGE]; // the lock is constructed here

	// Pre-initialised form: element size and page size given, everything else zero.
	// Usable at once (Init is not needed); page size is rounded up at the first page.
	constexpr CDA_Pool_Static(uint32 _ElementSize, uint32 _PageSize)
		: m_ElementSize(_ElementSize), m_PageSize(_PageSize), m_nLive(0), m_pFirstFree(nullptr),
		  m_pFirstPage(nullptr), m_nPages(0), m_pLock(nullptr), m_LockStorage{}
	{
	}
	CDA_Pool_Static(const CDA_Pool_Static&) = delete;
	CDA_Pool_Static& operator=(const CDA_Pool_Static&) = delete;

	// Sets the element size (raised to sizeof(void*) with the assertion "The element
	// must be at least 8 bytes in size" when smaller) and the page size (rounded up to a
	// multiple of 4096). A pool that already holds pages keeps its sizes: changing them
	// would corrupt its free list, so that call asserts and changes nothing.
	void Init(umint _ElementSize, umint _PageSize);

	// An uninitialised element of m_ElementSize bytes, or null when the pool has no
	// element size yet or the system refused a new page.
	void* New();
	// Gives an element back. Null does nothing; the element is not checked against
	// the pool, so it must have come from this pool's New.
	void Delete(void* _pElement);

	// Creates the lock when there is none; every operation does this itself.
	void InitLock();
	// Builds the lock in m_LockStorage unless another thread got there first; lock
	// creation is serialised by one process-local mutex.
	void CreateLock();
	// The pool's lock, created when needed. Never null.
	MRTC_CriticalSection* GetLock();

	// New and Delete for callers that already hold GetLock().
	void* NewLocked();
	void DeleteLocked(void* _pElement);

	uint32 GetElementSize() const { return m_ElementSize; }
	uint32 GetPageSize() const { return m_PageSize; }
	int32 GetNumLive() const { return m_nLive; }
	uint32 GetNumPages() const { return m_nPages; }
	// Elements one page holds at the current sizes (0 before Init).
	uint32 GetElementsPerPage() const;

	// Test seam: the next _nRequests page requests of any pool in the process are
	// refused as if the system had no memory. 0 restores normal behaviour.
	static void FailNextPageRequests(int32 _nRequests);

protected:
	bool AddPage();
};

// ---------------------------------------------------------------------------------
// CDA_Pool: a pool for ordinary (non-static) storage. The constructor zeroes every
// field, so Init must follow before the first New. The destructor gives all pages
// back; elements still live at that point are reported and become invalid.
// ---------------------------------------------------------------------------------
class CDA_Pool : public CDA_Pool_Static
{
public:
	constexpr CDA_Pool() : CDA_Pool_Static(0, 0) {}
	~CDA_Pool();
};

// ---------------------------------------------------------------------------------
// TCDA_Pool<T>: a pool of T records. New constructs a T in a fresh element (null when
// the pool is out of pages); Delete destroys it and returns the element. A constructor
// that throws gives its element back before the exception goes on.
// ---------------------------------------------------------------------------------
template <class T>
class TCDA_Pool : public CDA_Pool
{
	static_assert(alignof(T) <= alignof(void*), "Pool elements are only pointer-aligned");

public:
	explicit TCDA_Pool(uint32 _PageSize = 0x10000) { Init(sizeof(T), _PageSize); }

	template <class... TArgs>
	T* New(TArgs&&... _Args)
	{
		void* pMem = CDA_Pool::New();
		if (!pMem)
			return nullptr;
		try
		{
			return ::new (pMem) T(static_cast<TArgs&&>(_Args)...);
		}
		catch (...)
		{
			CDA_Pool::Delete(pMem);
			throw;
		}
	}

	// Null does nothing.
	void Delete(T* _pElement)
	{
		if (!_pElement)
			return;
		_pElement->~T();
		CDA_Pool::Delete(_pElement);
	}
};

// ---------------------------------------------------------------------------------
// CDA_Poolable: base for objects placed in a pool that the caller names again when
// the object is released:
//     CFoo* p = new (Pool) CFoo;        // null when the pool has no element
//     p->~CFoo(); CDA_Poolable::PoolDelete(p, Pool);
// A plain delete runs the destructor but gives no storage back.
// ---------------------------------------------------------------------------------
class CDA_Poolable
{
public:
	// An element of the pool. Asserts "Size missmatch." when _Size differs from the
	// pool's element size; a smaller object still gets an element, a larger one gets
	// null (it would overrun the element). Null pool: null.
	static void* PoolNew(size_t _Size, CDA_Pool_Static* _pPool);
	static void* PoolNew(size_t _Size, CDA_Pool_Static& _Pool) { return PoolNew(_Size, &_Pool); }
	// Returns the storage to the pool without running a destructor. Null does nothing.
	static void PoolDelete(void* _pObj, CDA_Pool_Static* _pPool);
	static void PoolDelete(void* _pObj, CDA_Pool_Static& _Pool) { PoolDelete(_pObj, &_Pool); }

	static void* operator new(size_t _Size, CDA_Pool_Static* _pPool) noexcept { return PoolNew(_Size, _pPool); }
	static void* operator new(size_t _Size, CDA_Pool_Static& _Pool) noexcept { return PoolNew(_Size, &_Pool); }
	static void operator delete(void*) noexcept {}
	// Called only when a constructor throws: the element goes back to its pool.
	static void operator delete(void* _pObj, CDA_Pool_Static* _pPool) noexcept { PoolDelete(_pObj, _pPool); }
	static void operator delete(void* _pObj, CDA_Pool_Static& _Pool) noexcept { PoolDelete(_pObj, &_Pool); }
};

// ---------------------------------------------------------------------------------
// Pool-compatible objects remember the pool they came from, so a plain delete returns
// them. operator new writes the pool's address into a fixed word of the element and
// hands it to the base's constructor, which stores it in m_pPool at that same word;
// the base must therefore start at the start of the object (list it first). A base
// that does not start there is reported at construction as "you have inherited in
// the wrong order". An object not made by the pool operator new (a local, a member)
// has a null m_pPool; deleting one is reported and frees nothing.
// Copies and assignments never change m_pPool: it belongs to the storage, not to the
// value.
// ---------------------------------------------------------------------------------

// Gives back the element of a pool-compatible object whose construction failed.
void MDA_PoolCompatible_Undo(void* _pObj, CDA_Pool_Static* _pPool) noexcept;

// For classes without virtual operations: the pool is the object's first word.
class CDA_PoolableCompatibleDelete
{
public:
	CDA_Pool_Static* m_pPool; // the pool the storage came from, or null

	CDA_PoolableCompatibleDelete();
	CDA_PoolableCompatibleDelete(const CDA_PoolableCompatibleDelete&) : CDA_PoolableCompatibleDelete() {}
	CDA_PoolableCompatibleDelete& operator=(const CDA_PoolableCompatibleDelete&) { return *this; }

	// As CDA_Poolable::PoolNew, then the pool's address into the first word.
	static void* operator new(size_t _Size, CDA_Pool_Static* _pPool) noexcept;
	static void* operator new(size_t _Size, CDA_Pool_Static& _Pool) noexcept { return operator new(_Size, &_Pool); }
	// Returns the object's storage to the pool named in its first word. Null does nothing.
	static void operator delete(void* _pObj) noexcept;
	// Called only when a constructor throws: the element goes back to the pool given.
	static void operator delete(void* _pObj, CDA_Pool_Static* _pPool) noexcept { MDA_PoolCompatible_Undo(_pObj, _pPool); }
	static void operator delete(void* _pObj, CDA_Pool_Static& _Pool) noexcept { MDA_PoolCompatible_Undo(_pObj, &_Pool); }
};

// For classes with virtual operations: a polymorphic base whose pool word follows the
// virtual-table pointer (the object's second word). Derive from it first, or at least
// before any other polymorphic base.
class CDA_PoolableCompatibleDeleteVirtual
{
public:
	CDA_Pool_Static* m_pPool; // the pool the storage came from, or null

	CDA_PoolableCompatibleDeleteVirtual();
	CDA_PoolableCompatibleDeleteVirtual(const CDA_PoolableCompatibleDeleteVirtual&)
		: CDA_PoolableCompatibleDeleteVirtual()
	{
	}
	CDA_PoolableCompatibleDeleteVirtual& operator=(const CDA_PoolableCompatibleDeleteVirtual&) { return *this; }
	virtual ~CDA_PoolableCompatibleDeleteVirtual() {}

	static void* operator new(size_t _Size, CDA_Pool_Static* _pPool) noexcept;
	static void* operator new(size_t _Size, CDA_Pool_Static& _Pool) noexcept { return operator new(_Size, &_Pool); }
	static void operator delete(void* _pObj) noexcept;
	// Called only when a constructor throws: the element goes back to the pool given.
	static void operator delete(void* _pObj, CDA_Pool_Static* _pPool) noexcept { MDA_PoolCompatible_Undo(_pObj, _pPool); }
	static void operator delete(void* _pObj, CDA_Pool_Static& _Pool) noexcept { MDA_PoolCompatible_Undo(_pObj, &_Pool); }
};

// For reference-counted classes: a CReferenceCount followed by the pool word. Objects
// released through MRTC_Delete (the last TPtr) go back to their pool.
class CDA_PoolableCompatibleDeleteCompatibleCRef : public CReferenceCount
{
public:
	CDA_Pool_Static* m_pPool; // the pool the storage came from, or null

	CDA_PoolableCompatibleDeleteCompatibleCRef();
	CDA_PoolableCompatibleDeleteCompatibleCRef(const CDA_PoolableCompatibleDeleteCompatibleCRef& _Other)
		: CDA_PoolableCompatibleDeleteCompatibleCRef()
	{
		(void)_Other;
	}
	CDA_PoolableCompatibleDeleteCompatibleCRef& operator=(const CDA_PoolableCompatibleDeleteCompatibleCRef&)
	{
		return *this;
	}

	// Lowers the live-instance count of factory-made objects, then deletes the object
	// (its storage returns to its pool).
	void MRTC_Delete() override;

	static void* operator new(size_t _Size, CDA_Pool_Static* _pPool) noexcept;
	static void* operator new(size_t _Size, CDA_Pool_Static& _Pool) noexcept { return operator new(_Size, &_Pool); }
	static void operator delete(void* _pObj) noexcept;
	// Called only when a constructor throws: the element goes back to the pool given.
	static void operator delete(void* _pObj, CDA_Pool_Static* _pPool) noexcept { MDA_PoolCompatible_Undo(_pObj, _pPool); }
	static void operator delete(void* _pObj, CDA_Pool_Static& _Pool) noexcept { MDA_PoolCompatible_Undo(_pObj, &_Pool); }
};

#endif
