// Thread caches of own heaps.
//
// One lock in front of a whole heap makes two threads that allocate at once wait for
// each other on every call. Once a second thread has used a heap, each thread gets a
// cache of that heap in its own cache set:
// - a free of a small plain block of a chunk the thread knows is put in a batch
//   without any lock; a full batch (MM_CACHEPENDING frees) is checked block by block
//   under one lock exactly as a single free would be (a double free, a foreign or a
//   damaged address is reported as "Memory error" and refused), and each good block
//   goes into the cache's list of its size, or back to the heap when that list or the
//   cache is full;
// - an allocation of up to MM_CACHEMAXBLOCK bytes takes the first block of its size's
//   list without any lock; an empty list takes the batch, then the block and a few
//   more of its size from the heap under one lock.
// A cached block keeps its place and its kind (plain) in the heap, so the heap's
// layout, best fit and merging are those of a single thread. What tells it from a
// live block is the word at block + 24, which holds the heap's mark mixed with the
// block's address while the block is cached and is cleared when it leaves; every
// check of a caller address refuses such a block, and the leak report and the
// compaction pass over it. Cached bytes count as free in the heap's figures (each
// cache keeps its own count, summed when read).
// A cache goes back to its heap when its thread ends (a thread-key destructor) and
// when the heap is destroyed; one process-wide lock orders these two, so a thread
// that ends never touches a heap that is being destroyed.
#include "MDA_MemoryManager.h"

#include "MRTC_System.h"

#include <pthread.h>

#include <cstring>

enum
{
	CACHE_BINLIMIT = 128,         // blocks a list of one size keeps
	CACHE_REFILL = 32,            // blocks an empty list takes from the heap at once
	CACHE_MAXBYTES = 512 * 1024,  // bytes one cache keeps
	CACHE_SLOTS = 8,              // heaps a thread can cache at once
	CACHE_CHUNKS = 4,             // chunks whose frees a thread batches
};

struct SDA_ThreadCache
{
	CDA_MemoryManager* m_pManager; // the heap (atomic access); null when the slot is free
	uint64 m_ManagerId;            // the heap's cache name (atomic access); 0 when free
	SDA_ThreadCache* m_pNextOfHeap; // the heap's list of caches, under its lock
	int64 m_CachedBytes;           // written by the owner, read by the heap's figures
	const uint8* m_lpChunkBegin[CACHE_CHUNKS]; // chunks a free may be batched in
	const uint8* m_lpChunkEnd[CACHE_CHUNKS];
	int32 m_iNextChunk;
	int32 m_nPending;
	void* m_lpPending[MM_CACHEPENDING];
	SDA_Defraggable* m_lpBins[MM_CACHEBINS]; // linked through the word at block + 16
	uint8 m_lnBins[MM_CACHEBINS];
};

struct SDA_ThreadCacheSet
{
	SDA_ThreadCache m_lCaches[CACHE_SLOTS];
	int32 m_iLast;

	static void OnThreadExit(void* _pSet);
};

// Initial-exec TLS: usable from the first allocation of the process and never
// allocating itself. Its address also tells threads apart.
static thread_local SDA_ThreadCacheSet* t_pCacheSet __attribute__((tls_model("initial-exec")));

static pthread_mutex_t g_CacheLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t g_CacheKeyOnce = PTHREAD_ONCE_INIT;
static pthread_key_t g_CacheKey;
static bool g_bCacheKey = false;

static void CreateCacheKey()
{
	g_bCacheKey = pthread_key_create(&g_CacheKey, SDA_ThreadCacheSet::OnThreadExit) == 0;
}

static inline int64 LoadCachedBytes(const SDA_ThreadCache* _pCache)
{
	return __atomic_load_n(&_pCache->m_CachedBytes, __ATOMIC_RELAXED);
}

static inline void AddCachedBytes(SDA_ThreadCache* _pCache, int64 _Delta)
{
	// One writer at a time (the owner, or a heap flushing a cache whose thread is
	// done with it), so a load and a store suffice.
	__atomic_store_n(&_pCache->m_CachedBytes, LoadCachedBytes(_pCache) + _Delta, __ATOMIC_RELAXED);
}

static inline umint* MarkWord(SDA_Defraggable* _pBlock)
{
	return (umint*)((uint8*)_pBlock + MM_HEADER + 8);
}

static inline SDA_Defraggable** LinkWord(SDA_Defraggable* _pBlock)
{
	return (SDA_Defraggable**)((uint8*)_pBlock + MM_HEADER);
}

void CDA_MemoryManager::NoteThread()
{
	if (m_bThreadCaches)
		return;
	const void* pThread = &t_pCacheSet;
	if (!m_pFirstThread)
		m_pFirstThread = pThread;
	else if (m_pFirstThread != pThread)
		__atomic_store_n(&m_bThreadCaches, 1, __ATOMIC_RELAXED);
}

SDA_ThreadCache* CDA_MemoryManager::ThreadCache()
{
	if (SDA_ThreadCacheSet* pSet = t_pCacheSet)
	{
		SDA_ThreadCache* pCache = &pSet->m_lCaches[pSet->m_iLast];
		if (__atomic_load_n(&pCache->m_ManagerId, __ATOMIC_RELAXED) == m_CacheId)
			return pCache;
		for (int i = 0; i < CACHE_SLOTS; ++i)
			if (__atomic_load_n(&pSet->m_lCaches[i].m_ManagerId, __ATOMIC_RELAXED) == m_CacheId)
			{
				pSet->m_iLast = i;
				return &pSet->m_lCaches[i];
			}
	}
	return CacheAttach();
}

SDA_ThreadCache* CDA_MemoryManager::CacheAttach()
{
	MRTC_ScopedLock Lock(m_Lock);
	SDA_ThreadCacheSet* pSet = t_pCacheSet;
	if (!pSet)
	{
		pthread_once(&g_CacheKeyOnce, CreateCacheKey);
		if (!g_bCacheKey)
			return nullptr;
		pSet = (SDA_ThreadCacheSet*)MRTC_SystemInfo::OS_HeapAlloc(sizeof(SDA_ThreadCacheSet), true);
		if (!pSet)
			return nullptr;
		memset((void*)pSet, 0, sizeof(SDA_ThreadCacheSet));
		if (pthread_setspecific(g_CacheKey, pSet) != 0)
		{
			MRTC_SystemInfo::OS_HeapFree(pSet);
			return nullptr;
		}
		t_pCacheSet = pSet;
	}
	for (int i = 0; i < CACHE_SLOTS; ++i)
	{
		SDA_ThreadCache* pCache = &pSet->m_lCaches[i];
		// A slot freed by a heap's destruction on another thread is seen here with
		// everything written before it was freed.
		if (__atomic_load_n(&pCache->m_ManagerId, __ATOMIC_ACQUIRE) != 0)
			continue;
		memset((void*)pCache, 0, sizeof(SDA_ThreadCache));
		pCache->m_pNextOfHeap = m_pFirstCache;
		m_pFirstCache = pCache;
		__atomic_store_n(&pCache->m_pManager, this, __ATOMIC_RELEASE);
		__atomic_store_n(&pCache->m_ManagerId, m_CacheId, __ATOMIC_RELEASE);
		pSet->m_iLast = i;
		return pCache;
	}
	return nullptr;
}

// Under the lock: a block into its size's list; false when it is not a small plain
// block or the list or the cache is full.
static bool CachePush(SDA_ThreadCache* _pCache, SDA_Defraggable* _pBlock, umint _Size, umint _Mark)
{
	if (_pBlock->GetKind() != MM_KIND_PLAIN || _Size > MM_CACHEMAXBLOCK || _Size < MM_MINBLOCK)
		return false;
	int iBin = int(_Size / MM_GRANULARITY) - 2;
	if (_pCache->m_lnBins[iBin] >= CACHE_BINLIMIT || LoadCachedBytes(_pCache) + int64(_Size) > CACHE_MAXBYTES)
		return false;
	*LinkWord(_pBlock) = _pCache->m_lpBins[iBin];
	*MarkWord(_pBlock) = _Mark ^ umint(_pBlock);
	_pCache->m_lpBins[iBin] = _pBlock;
	_pCache->m_lnBins[iBin]++;
	AddCachedBytes(_pCache, int64(_Size));
	return true;
}

void* CDA_MemoryManager::CacheAlloc(SDA_ThreadCache* _pCache, umint _Need)
{
	int iBin = int(_Need / MM_GRANULARITY) - 2;
	SDA_Defraggable* pBlock = _pCache->m_lpBins[iBin];
	if (!pBlock)
	{
		MRTC_ScopedLock Lock(m_Lock);
		CacheFlush(_pCache, false);
		pBlock = _pCache->m_lpBins[iBin];
		if (!pBlock)
		{
			// The block asked for and, while blocks of the size are to be had without
			// growing the heap, a few more for the list.
			// A heap that cannot grow gets this thread's cached blocks back before it
			// would fail the request.
			if (!m_bCanGrow && !FindSizeClassAtLeast(_Need))
				CacheFlush(_pCache, true);
			m_bInRefill = 1;
			SDA_Defraggable* pFirst = TakeBlock(_Need, false);
			if (pFirst)
			{
				pFirst->SetKind(MM_KIND_PLAIN);
				for (int i = 1; i < CACHE_REFILL && FindSizeClassAtLeast(_Need); ++i)
				{
					SDA_Defraggable* pMore = TakeBlock(_Need, false);
					if (!pMore)
						break;
					pMore->SetKind(MM_KIND_PLAIN);
					if (!CachePush(_pCache, pMore, GetBlockSize(pMore), m_CacheMark))
					{
						FreeBlock(pMore);
						break;
					}
				}
			}
			m_bInRefill = 0;
			uint32 FreeNow = m_FreeMem + uint32(CachedBytes());
			if (FreeNow < m_MinFreeMem)
				m_MinFreeMem = FreeNow;
			return pFirst ? (uint8*)pFirst + MM_HEADER : nullptr;
		}
	}
	_pCache->m_lpBins[iBin] = *LinkWord(pBlock);
	_pCache->m_lnBins[iBin]--;
	AddCachedBytes(_pCache, -int64(_Need));
	*MarkWord(pBlock) = 0;
	return (uint8*)pBlock + MM_HEADER;
}

void CDA_MemoryManager::CacheFree(SDA_ThreadCache* _pCache, void* _pMem)
{
	// Only a small block of a chunk this thread has seen waits in the batch: its header
	// can be read there whatever the address is, and its size bounds what a batch holds
	// back from other threads. Only the next-block word is read here, without the lock:
	// no other thread writes it while the block is live (a neighbour's merge rewrites
	// the previous-and-kind word, never this one). The block's kind and whether it is
	// live at all are checked under the lock when the batch is flushed.
	const uint8* p = (const uint8*)_pMem;
	if ((umint(p) & (MM_GRANULARITY - 1)) == 0)
		for (int i = 0; i < CACHE_CHUNKS; ++i)
		{
			if (p < _pCache->m_lpChunkBegin[i] + MM_HEADER || p >= _pCache->m_lpChunkEnd[i])
				continue;
			const SDA_Defraggable* pBlock = (const SDA_Defraggable*)(p - MM_HEADER);
			const uint8* pNext = (const uint8*)pBlock->m_pNext;
			if (pNext > p && umint(pNext - (const uint8*)pBlock) <= MM_CACHEMAXBLOCK)
			{
				_pCache->m_lpPending[_pCache->m_nPending++] = _pMem;
				if (_pCache->m_nPending == MM_CACHEPENDING)
				{
					MRTC_ScopedLock Lock(m_Lock);
					CacheFlush(_pCache, false);
				}
				return;
			}
			break;
		}
	MRTC_ScopedLock Lock(m_Lock);
	CacheFlush(_pCache, false);
	if (SDA_Defraggable* pBlock = FindLiveBlock(_pMem))
		if (!CachePush(_pCache, pBlock, GetBlockSize(pBlock), m_CacheMark))
			FreeBlock(pBlock);
	CacheFlush(_pCache, false); // notes the chunk of this address
}

void CDA_MemoryManager::CacheFlush(SDA_ThreadCache* _pCache, bool _bAll)
{
	for (int i = 0; i < _pCache->m_nPending; ++i)
		if (SDA_Defraggable* pBlock = FindLiveBlock(_pCache->m_lpPending[i]))
			if (!CachePush(_pCache, pBlock, GetBlockSize(pBlock), m_CacheMark))
				FreeBlock(pBlock);
	_pCache->m_nPending = 0;
	if (CDA_MemoryManager_HeapChunk* pChunk = m_pLastChunk)
	{
		bool bKnown = false;
		for (int i = 0; i < CACHE_CHUNKS; ++i)
			bKnown |= _pCache->m_lpChunkBegin[i] == pChunk->m_pMemory;
		if (!bKnown)
		{
			int iChunk = _pCache->m_iNextChunk;
			_pCache->m_lpChunkBegin[iChunk] = pChunk->m_pMemory;
			_pCache->m_lpChunkEnd[iChunk] = pChunk->m_pEnd;
			_pCache->m_iNextChunk = (iChunk + 1) % CACHE_CHUNKS;
		}
	}
	if (!_bAll)
		return;
	for (int iBin = 0; iBin < int(MM_CACHEBINS); ++iBin)
	{
		while (SDA_Defraggable* pBlock = _pCache->m_lpBins[iBin])
		{
			_pCache->m_lpBins[iBin] = *LinkWord(pBlock);
			*MarkWord(pBlock) = 0;
			FreeBlock(pBlock);
		}
		_pCache->m_lnBins[iBin] = 0;
	}
	__atomic_store_n(&_pCache->m_CachedBytes, int64(0), __ATOMIC_RELAXED);
}

void CDA_MemoryManager::CacheFlushOwn(bool _bAll)
{
	SDA_ThreadCacheSet* pSet = t_pCacheSet;
	if (!pSet)
		return;
	for (SDA_ThreadCache& Cache : pSet->m_lCaches)
		if (__atomic_load_n(&Cache.m_ManagerId, __ATOMIC_RELAXED) == m_CacheId)
			CacheFlush(&Cache, _bAll);
}

int64 CDA_MemoryManager::CachedBytes()
{
	int64 Bytes = 0;
	for (SDA_ThreadCache* pCache = m_pFirstCache; pCache; pCache = pCache->m_pNextOfHeap)
		Bytes += LoadCachedBytes(pCache);
	return Bytes;
}

void CDA_MemoryManager::CacheDetachAll()
{
	pthread_mutex_lock(&g_CacheLock);
	{
		MRTC_ScopedLock Lock(m_Lock);
		SDA_ThreadCache* pCache = m_pFirstCache;
		m_pFirstCache = nullptr;
		while (pCache)
		{
			SDA_ThreadCache* pNext = pCache->m_pNextOfHeap;
			CacheFlush(pCache, true);
			pCache->m_pNextOfHeap = nullptr;
			__atomic_store_n(&pCache->m_pManager, (CDA_MemoryManager*)nullptr, __ATOMIC_RELAXED);
			__atomic_store_n(&pCache->m_ManagerId, uint64(0), __ATOMIC_RELEASE);
			pCache = pNext;
		}
	}
	pthread_mutex_unlock(&g_CacheLock);
}

void SDA_ThreadCacheSet::OnThreadExit(void* _pSet)
{
	SDA_ThreadCacheSet* pSet = (SDA_ThreadCacheSet*)_pSet;
	pthread_mutex_lock(&g_CacheLock);
	for (SDA_ThreadCache& Cache : pSet->m_lCaches)
	{
		CDA_MemoryManager* pManager = __atomic_load_n(&Cache.m_pManager, __ATOMIC_ACQUIRE);
		if (!pManager)
			continue;
		MRTC_ScopedLock Lock(pManager->m_Lock);
		pManager->CacheFlush(&Cache, true);
		for (SDA_ThreadCache** pp = &pManager->m_pFirstCache; *pp; pp = &(*pp)->m_pNextOfHeap)
			if (*pp == &Cache)
			{
				*pp = Cache.m_pNextOfHeap;
				break;
			}
		__atomic_store_n(&Cache.m_pManager, (CDA_MemoryManager*)nullptr, __ATOMIC_RELAXED);
		__atomic_store_n(&Cache.m_ManagerId, uint64(0), __ATOMIC_RELAXED);
	}
	pthread_mutex_unlock(&g_CacheLock);
	if (t_pCacheSet == pSet)
		t_pCacheSet = nullptr;
	MRTC_SystemInfo::OS_HeapFree(pSet);
}
