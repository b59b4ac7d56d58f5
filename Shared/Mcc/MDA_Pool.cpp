// Fixed-size pools and pool-allocated objects.
#include "MDA_Pool.h"

#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "MRTC_Thread.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <pthread.h>

static_assert(sizeof(MRTC_CriticalSection) <= CDA_Pool_Static::POOL_LOCKSTORAGE,
	"CDA_Pool_Static::POOL_LOCKSTORAGE is too small for the lock");
static_assert(alignof(MRTC_CriticalSection) <= 16, "CDA_Pool_Static's lock storage is under-aligned");

// Largest page a pool asks for: the biggest multiple of 4096 that a uint32 holds.
static constexpr uint64 g_MaxPoolPage = 0xFFFFF000ull;

// Serialises the creation of pool locks across the process. Constant-initialised, and
// never destroyed, so pools work during static initialisation and at exit.
static pthread_mutex_t g_PoolCreateLockMutex = PTHREAD_MUTEX_INITIALIZER;

// Test seam: page requests still to be refused.
static std::atomic<int32> g_nFailPageRequests{0};

// Free-list and page-list links live in the first word of free elements and pages.
// Elements need not be pointer-aligned (their size is any number of bytes from 8 up),
// so the links are copied as bytes.
static inline void* MDA_Pool_LoadLink(const void* _pAt)
{
	void* p;
	memcpy(&p, _pAt, sizeof(p));
	return p;
}

static inline void MDA_Pool_StoreLink(void* _pAt, void* _pLink)
{
	memcpy(_pAt, &_pLink, sizeof(_pLink));
}

static inline uint64 MDA_Pool_RoundPage(uint64 _Size)
{
	uint64 Rounded = (_Size + CDA_Pool_Static::POOL_PAGEGRANULARITY - 1) & ~uint64(CDA_Pool_Static::POOL_PAGEGRANULARITY - 1);
	return Rounded > g_MaxPoolPage ? g_MaxPoolPage : Rounded;
}

// ---------------------------------------------------------------------------------
// CDA_Pool_Static
// ---------------------------------------------------------------------------------

void CDA_Pool_Static::CreateLock()
{
	pthread_mutex_lock(&g_PoolCreateLockMutex);
	if (!m_pLock.load(std::memory_order_relaxed))
	{
		MRTC_CriticalSection* pLock = ::new (static_cast<void*>(m_LockStorage)) MRTC_CriticalSection("CDA_Pool::m_pLock", 0);
		m_pLock.store(pLock, std::memory_order_release);
	}
	pthread_mutex_unlock(&g_PoolCreateLockMutex);
}

void CDA_Pool_Static::InitLock()
{
	if (!m_pLock.load(std::memory_order_acquire))
		CreateLock();
}

MRTC_CriticalSection* CDA_Pool_Static::GetLock()
{
	MRTC_CriticalSection* pLock = m_pLock.load(std::memory_order_acquire);
	if (!pLock)
	{
		CreateLock();
		pLock = m_pLock.load(std::memory_order_acquire);
	}
	return pLock;
}

void CDA_Pool_Static::Init(umint _ElementSize, umint _PageSize)
{
	MRTC_ScopedLock Lock(GetLock());
	if (m_nPages != 0)
	{
		MRTC_AssertBreakReport("The pool already holds pages: Init must come before the first New");
		return;
	}
	if (_ElementSize < sizeof(void*))
	{
		// A free element holds the free-list link in its first word.
		MRTC_AssertBreakReport("The element must be at least 8 bytes in size");
		_ElementSize = sizeof(void*);
	}
	if (_ElementSize > g_MaxPoolPage - sizeof(void*))
	{
		MRTC_AssertBreakReport("The element is too large for a pool page");
		_ElementSize = uint32(g_MaxPoolPage - sizeof(void*));
	}
	m_ElementSize = uint32(_ElementSize);
	m_PageSize = uint32(MDA_Pool_RoundPage(_PageSize));
	m_nPages = 0;
}

uint32 CDA_Pool_Static::GetElementsPerPage() const
{
	if (m_ElementSize < sizeof(void*))
		return 0;
	uint64 Page = MDA_Pool_RoundPage(m_PageSize);
	if (Page < m_ElementSize + sizeof(void*))
		Page = MDA_Pool_RoundPage(uint64(m_ElementSize) + sizeof(void*));
	return uint32((Page - sizeof(void*)) / m_ElementSize);
}

void CDA_Pool_Static::FailNextPageRequests(int32 _nRequests)
{
	g_nFailPageRequests.store(_nRequests > 0 ? _nRequests : 0);
}

// Takes one page from the system and threads all its slots onto the free list, the
// slot at the highest address ending up first. Caller holds the lock.
bool CDA_Pool_Static::AddPage()
{
	if (m_ElementSize < sizeof(void*))
	{
		MRTC_AssertBreakReport("The pool has no element size: call Init before New");
		return false;
	}

	// A page always holds at least one element, whatever page size was asked for.
	uint64 Page = MDA_Pool_RoundPage(m_PageSize);
	if (Page < m_ElementSize + sizeof(void*))
		Page = MDA_Pool_RoundPage(uint64(m_ElementSize) + sizeof(void*));
	m_PageSize = uint32(Page);
	// The largest page holds no element of a size that only a constant-initialised
	// pool can have been given (Init limits it): refuse rather than hand out an empty
	// free list.
	const umint nElements = umint((Page - sizeof(void*)) / m_ElementSize);
	if (nElements == 0)
	{
		MRTC_AssertBreakReport("The element is too large for a pool page");
		return false;
	}

	int32 nFail = g_nFailPageRequests.load();
	while (nFail > 0)
	{
		if (g_nFailPageRequests.compare_exchange_weak(nFail, nFail - 1))
			return false;
	}

	uint8* pPage = static_cast<uint8*>(MRTC_SystemInfo::OS_HeapAlloc(umint(Page), true));
	if (!pPage)
		return false;

	MDA_Pool_StoreLink(pPage, m_pFirstPage);
	m_pFirstPage = pPage;
	m_nPages++;

	uint8* pSlot = pPage + sizeof(void*);
	for (umint i = 0; i < nElements; i++, pSlot += m_ElementSize)
	{
		MDA_Pool_StoreLink(pSlot, m_pFirstFree);
		m_pFirstFree = pSlot;
	}
	return true;
}

void* CDA_Pool_Static::NewLocked()
{
	if (!m_pFirstFree && !AddPage())
		return nullptr;
	void* pElement = m_pFirstFree;
	m_pFirstFree = MDA_Pool_LoadLink(pElement);
	m_nLive++;
	return pElement;
}

void CDA_Pool_Static::DeleteLocked(void* _pElement)
{
	if (!_pElement)
		return;
	MDA_Pool_StoreLink(_pElement, m_pFirstFree);
	m_pFirstFree = _pElement;
	m_nLive--;
}

void* CDA_Pool_Static::New()
{
	MRTC_ScopedLock Lock(GetLock());
	return NewLocked();
}

void CDA_Pool_Static::Delete(void* _pElement)
{
	if (!_pElement)
		return;
	MRTC_ScopedLock Lock(GetLock());
	DeleteLocked(_pElement);
}

// ---------------------------------------------------------------------------------
// CDA_Pool
// ---------------------------------------------------------------------------------

CDA_Pool::~CDA_Pool()
{
	MRTC_CriticalSection* pLock = m_pLock.load(std::memory_order_acquire);
	if (pLock)
		pLock->Lock();

	if (m_nLive != 0)
		MRTC_AssertBreakReport("You must delete all elements before deleting the pool");

	void* pPage = m_pFirstPage;
	while (pPage)
	{
		void* pPrev = MDA_Pool_LoadLink(pPage);
		MRTC_SystemInfo::OS_HeapFree(pPage);
		pPage = pPrev;
	}
	m_pFirstPage = nullptr;
	m_pFirstFree = nullptr;
	m_nPages = 0;
	m_nLive = 0;

	if (pLock)
	{
		pLock->Unlock();
		pLock->~MRTC_CriticalSection();
		m_pLock.store(nullptr, std::memory_order_release);
	}
}

// ---------------------------------------------------------------------------------
// CDA_Poolable
// ---------------------------------------------------------------------------------

void* CDA_Poolable::PoolNew(size_t _Size, CDA_Pool_Static* _pPool)
{
	if (!_pPool)
		return nullptr;
	MRTC_ScopedLock Lock(_pPool->GetLock());
	if (_Size != _pPool->m_ElementSize)
	{
		MRTC_AssertBreakReport("Size missmatch.");
		// An object larger than the element would write past it into its neighbour.
		if (_Size > _pPool->m_ElementSize)
			return nullptr;
	}
	return _pPool->NewLocked();
}

void CDA_Poolable::PoolDelete(void* _pObj, CDA_Pool_Static* _pPool)
{
	if (!_pObj || !_pPool)
		return;
	_pPool->Delete(_pObj);
}

// ---------------------------------------------------------------------------------
// Pool-compatible objects
//
// operator new records each element it hands out, with its pool, on a small stack
// of this thread; the base constructor takes the record whose element holds `this`
// and stores the pool in m_pPool. A stack (rather than one slot) keeps the hand-over
// right when constructor arguments make pool objects of their own.
// ---------------------------------------------------------------------------------

namespace
{
struct CPoolNewPending
{
	uint8* m_pElement;
	uint32 m_Size;
	CDA_Pool_Static* m_pPool;
};

enum
{
	POOLNEW_PENDING_MAX = 8
};

struct CPoolNewPendingStack
{
	CPoolNewPending m_lEntries[POOLNEW_PENDING_MAX];
	int m_nEntries;
};

thread_local CPoolNewPendingStack t_PoolNewPending;
} // namespace

// Compiler barrier: the pool word is written and read outside the object's
// lifetime (before the constructor, after the destructor), so the optimiser must not
// treat those accesses as dead.
static inline void MDA_Pool_Barrier(void* _p)
{
	__asm__ __volatile__("" : : "r"(_p) : "memory");
}

static void MDA_Pool_PushPending(void* _pElement, CDA_Pool_Static* _pPool)
{
	CPoolNewPendingStack& Stack = t_PoolNewPending;
	if (Stack.m_nEntries == POOLNEW_PENDING_MAX)
	{
		// Deeper than any real nesting: the oldest record is stale.
		memmove(&Stack.m_lEntries[0], &Stack.m_lEntries[1], sizeof(CPoolNewPending) * (POOLNEW_PENDING_MAX - 1));
		Stack.m_nEntries--;
	}
	CPoolNewPending& Entry = Stack.m_lEntries[Stack.m_nEntries++];
	Entry.m_pElement = static_cast<uint8*>(_pElement);
	Entry.m_Size = _pPool->m_ElementSize;
	Entry.m_pPool = _pPool;
}

// The pool of the pending element that holds _pThis (taken off the stack), or null
// when _pThis is not inside a pending element.
static CDA_Pool_Static* MDA_Pool_TakePending(const void* _pThis)
{
	CPoolNewPendingStack& Stack = t_PoolNewPending;
	const uint8* pThis = static_cast<const uint8*>(_pThis);
	for (int i = Stack.m_nEntries - 1; i >= 0; i--)
	{
		CPoolNewPending& Entry = Stack.m_lEntries[i];
		if (pThis >= Entry.m_pElement && pThis < Entry.m_pElement + Entry.m_Size)
		{
			if (pThis != Entry.m_pElement)
				MRTC_AssertBreakReport("you have inherited in the wrong order");
			CDA_Pool_Static* pPool = Entry.m_pPool;
			for (int j = i + 1; j < Stack.m_nEntries; j++)
				Stack.m_lEntries[j - 1] = Stack.m_lEntries[j];
			Stack.m_nEntries--;
			return pPool;
		}
	}
	return nullptr;
}

// Drops the pending record of an element whose construction failed.
static void MDA_Pool_DropPending(const void* _pElement)
{
	CPoolNewPendingStack& Stack = t_PoolNewPending;
	for (int i = Stack.m_nEntries - 1; i >= 0; i--)
	{
		if (Stack.m_lEntries[i].m_pElement == _pElement)
		{
			for (int j = i + 1; j < Stack.m_nEntries; j++)
				Stack.m_lEntries[j - 1] = Stack.m_lEntries[j];
			Stack.m_nEntries--;
			return;
		}
	}
}

// Takes an element and writes the pool into the word at _WordOffset.
static void* MDA_Pool_CompatibleNew(size_t _Size, CDA_Pool_Static* _pPool, umint _WordOffset)
{
	if (_Size < _WordOffset + sizeof(void*))
		return nullptr;
	void* pMem = CDA_Poolable::PoolNew(_Size, _pPool);
	if (!pMem)
		return nullptr;
	MDA_Pool_StoreLink(static_cast<uint8*>(pMem) + _WordOffset, _pPool);
	MDA_Pool_Barrier(pMem);
	MDA_Pool_PushPending(pMem, _pPool);
	return pMem;
}

// Returns an object's storage to the pool held in the word at _WordOffset.
static void MDA_Pool_CompatibleDelete(void* _pObj, umint _WordOffset)
{
	if (!_pObj)
		return;
	MDA_Pool_DropPending(_pObj);
	MDA_Pool_Barrier(_pObj);
	CDA_Pool_Static* pPool =
		static_cast<CDA_Pool_Static*>(MDA_Pool_LoadLink(static_cast<uint8*>(_pObj) + _WordOffset));
	if (!pPool)
	{
		MRTC_AssertBreakReport("The object was not allocated from a pool and cannot be deleted");
		return;
	}
	pPool->Delete(_pObj);
}

void MDA_PoolCompatible_Undo(void* _pObj, CDA_Pool_Static* _pPool) noexcept
{
	if (!_pObj)
		return;
	MDA_Pool_DropPending(_pObj);
	CDA_Poolable::PoolDelete(_pObj, _pPool);
}

// Offsets of the pool word of each kind. offsetof is not formally defined for classes
// with virtual operations, but g++ and clang lay these out as documented; the checks
// make a different layout a build error.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static constexpr umint g_PoolWord_CompatibleDelete = 0;
static constexpr umint g_PoolWord_Virtual = sizeof(void*);
static constexpr umint g_PoolWord_CRef = offsetof(CDA_PoolableCompatibleDeleteCompatibleCRef, m_pPool);
static_assert(offsetof(CDA_PoolableCompatibleDelete, m_pPool) == g_PoolWord_CompatibleDelete);
static_assert(offsetof(CDA_PoolableCompatibleDeleteVirtual, m_pPool) == g_PoolWord_Virtual);
static_assert(g_PoolWord_CRef == 2 * sizeof(void*));
#pragma GCC diagnostic pop

CDA_PoolableCompatibleDelete::CDA_PoolableCompatibleDelete()
{
	m_pPool = MDA_Pool_TakePending(this);
	MDA_Pool_Barrier(this);
}

void* CDA_PoolableCompatibleDelete::operator new(size_t _Size, CDA_Pool_Static* _pPool) noexcept
{
	return MDA_Pool_CompatibleNew(_Size, _pPool, g_PoolWord_CompatibleDelete);
}

void CDA_PoolableCompatibleDelete::operator delete(void* _pObj) noexcept
{
	MDA_Pool_CompatibleDelete(_pObj, g_PoolWord_CompatibleDelete);
}

CDA_PoolableCompatibleDeleteVirtual::CDA_PoolableCompatibleDeleteVirtual()
{
	m_pPool = MDA_Pool_TakePending(this);
	MDA_Pool_Barrier(this);
}

void* CDA_PoolableCompatibleDeleteVirtual::operator new(size_t _Size, CDA_Pool_Static* _pPool) noexcept
{
	return MDA_Pool_CompatibleNew(_Size, _pPool, g_PoolWord_Virtual);
}

void CDA_PoolableCompatibleDeleteVirtual::operator delete(void* _pObj) noexcept
{
	MDA_Pool_CompatibleDelete(_pObj, g_PoolWord_Virtual);
}

CDA_PoolableCompatibleDeleteCompatibleCRef::CDA_PoolableCompatibleDeleteCompatibleCRef()
{
	m_pPool = MDA_Pool_TakePending(this);
	MDA_Pool_Barrier(this);
}

void* CDA_PoolableCompatibleDeleteCompatibleCRef::operator new(size_t _Size, CDA_Pool_Static* _pPool) noexcept
{
	return MDA_Pool_CompatibleNew(_Size, _pPool, g_PoolWord_CRef);
}

void CDA_PoolableCompatibleDeleteCompatibleCRef::operator delete(void* _pObj) noexcept
{
	MDA_Pool_CompatibleDelete(_pObj, g_PoolWord_CRef);
}

void CDA_PoolableCompatibleDeleteCompatibleCRef::MRTC_Delete()
{
	if (MRTC_IsDynamic())
		MRTC_GetRuntimeClass()->RemoveDynamicInstance();
	delete this;
}
