// Memory manager: the system-heap mode that the process's default manager runs in,
// and the own-heap mode of private managers (chunks, exact-size classes of free
// blocks in an AVL tree, split on allocation, merge on free, aligned blocks and
// in-place shrinking). The debug aids are in MDA_MemoryDebug.cpp, the compaction in
// MDA_Defrag.cpp.
#include "MDA_MemoryManager.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reading the available physical memory costs microseconds (it comes from
// /proc/meminfo); in system-heap mode the minimum is sampled on each thread's first and
// then every 65536th allocation instead of on every one. The count is the thread's
// own, so two threads allocating at once share no cache line.
static thread_local uint32 t_MinFreeSampleCounter __attribute__((tls_model("initial-exec")));
enum
{
	MINFREE_SAMPLE_INTERVAL = 65536
};

// Blocks the system heap handed out and took back on this thread. The counters are
// the thread's own, so counting costs no shared cache line; initial-exec TLS keeps
// them usable from the first allocation of the process, before any constructor.
static thread_local CDA_MemoryManager::SBlockCounts t_SystemBlocks __attribute__((tls_model("initial-exec")));

static inline void CountSystemBlock(void* _p)
{
	if (_p)
		t_SystemBlocks.m_nAllocs++;
}

CDA_MemoryManager::SBlockCounts CDA_MemoryManager::GetThreadSystemBlocks()
{
	return t_SystemBlocks;
}

static inline umint RoundUp(umint _Value, umint _Granularity)
{
	return (_Value + _Granularity - 1) & ~(_Granularity - 1);
}

static inline SDA_FreeNode* NodeOf(SDA_Defraggable* _pBlock)
{
	return (SDA_FreeNode*)((uint8*)_pBlock + MM_HEADER);
}

static inline SDA_Defraggable* BlockOfNode(SDA_FreeNode* _pNode)
{
	return (SDA_Defraggable*)((uint8*)_pNode - MM_HEADER);
}

// ---------------------------------------------------------------------------------
// Trees
// ---------------------------------------------------------------------------------
int CDefragTree_SizeClass::Compare(CDA_AVLTreeable* _pObject, void* _pKey)
{
	umint Obj = static_cast<CDA_MemoryManager_SizeClass*>(_pObject)->m_Size;
	umint Key = *(umint*)_pKey;
	return (Obj < Key) ? 1 : (Obj > Key) ? -1 : 0;
}

void* CDefragTree_SizeClass::GetKey(CDA_AVLTreeable* _pObject)
{
	return &static_cast<CDA_MemoryManager_SizeClass*>(_pObject)->m_Size;
}

int CDefragTree_HeapChunk::Compare(CDA_AVLTreeable* _pObject, void* _pKey)
{
	umint Obj = umint(static_cast<CDA_MemoryManager_HeapChunk*>(_pObject)->m_pMemory);
	umint Key = *(umint*)_pKey;
	return (Obj < Key) ? 1 : (Obj > Key) ? -1 : 0;
}

void* CDefragTree_HeapChunk::GetKey(CDA_AVLTreeable* _pObject)
{
	return &static_cast<CDA_MemoryManager_HeapChunk*>(_pObject)->m_pMemory;
}

CDA_MemoryManager_SizeClass::CDA_MemoryManager_SizeClass(CDA_MemoryManager* _pManager, umint _Size)
	: m_Size(_Size), m_pManager(_pManager), m_nBlocks(0)
{
	m_Anchor.m_pPrev = nullptr;
	m_Anchor.m_pNext = nullptr;
}

// ---------------------------------------------------------------------------------
// Heap chunks
// ---------------------------------------------------------------------------------
CDA_MemoryManager_HeapChunk::CDA_MemoryManager_HeapChunk(CDA_MemoryManager* _pManager, umint _Size)
	: m_pManager(_pManager), m_pMemory(nullptr), m_pEnd(nullptr), m_pFirstBlock(nullptr), m_pHeapMem(nullptr)
{
	CDA_MemoryManager& M = *_pManager;
	if (!M.m_CommitGranularity)
		M.m_CommitGranularity = uint32(M.HeapCommitGranularity());

	// A chunk from a derived AllocHeap may start anywhere: the blocks begin at the
	// first 16-byte boundary and the end is cut down to one.
	umint Request = RoundUp(_Size, MM_GRANULARITY);
	void* pHeap = M.AllocHeap(Request, true);
	if (!pHeap)
		return;
	uint8* pStart = (uint8*)RoundUp(umint(pHeap), MM_GRANULARITY);
	uint8* pEnd = (uint8*)(umint((uint8*)pHeap + Request) & ~(MM_GRANULARITY - 1));
	umint Size = umint(pEnd - pStart);

	m_pMemory = pStart;
	try
	{
		AVLTree_Insert(&M.m_ChunkTree);
	}
	catch (CCException&)
	{
		m_pMemory = nullptr;
		M.FreeHeap(pHeap);
		return;
	}
	if (M.m_bDebugMemory)
		memset(pStart, 0xdd, Size);

	SDA_Defraggable* pBlock = (SDA_Defraggable*)pStart;
	pBlock->m_pNext = nullptr;
	pBlock->m_PrevAndKind = MM_KIND_FREE;
	if (!M.GetFreeSizeClass(Size))
	{
		AVLTree_Remove(&M.m_ChunkTree);
		m_pMemory = nullptr;
		M.FreeHeap(pHeap);
		return;
	}
	m_pHeapMem = pHeap;
	m_pEnd = pEnd;
	m_pFirstBlock = pBlock;
	M.PushFree(pBlock, Size);
	M.m_TotalHeap += uint32(Size);
	M.m_FreeMem += uint32(Size);
	m_Link.Link(M.m_lChunks, this);
}

CDA_MemoryManager_HeapChunk::~CDA_MemoryManager_HeapChunk()
{
	if (m_pMemory && m_pManager->m_bLeakMessages && m_pFirstBlock && m_pFirstBlock->m_pNext)
		MRTC_Trace("Mem leak detected");
	AVLTree_RemoveFromAllTrees();
	m_Link.Unlink();
	if (m_pManager->m_pLastChunk == this)
		m_pManager->m_pLastChunk = nullptr;
	if (m_pHeapMem)
		m_pManager->FreeHeap(m_pHeapMem);
	m_pHeapMem = nullptr;
	m_pMemory = nullptr;
}

// ---------------------------------------------------------------------------------
// Construction and lifetime
// ---------------------------------------------------------------------------------
CDA_MemoryManager::CDA_MemoryManager()
{
	PrivateInit();
}

CDA_MemoryManager::CDA_MemoryManager(umint _Size, bool _bVirtualMemory)
{
	PrivateInit();
	InitStatic(_Size, _bVirtualMemory);
}

CDA_MemoryManager::~CDA_MemoryManager()
{
	if (!m_bDestroyed)
		MRTC_AssertBreakReport("You have to call destroy in the inherited destructor, or else!!!");
}

void CDA_MemoryManager::PrivateInit()
{
	m_bDestroyed = 0;
	m_GlobalAlignment = 0;
	m_TotalHeap = 0;
	m_AllocGranularity = MM_GRANULARITY;
	m_FreeMem = 0;
	m_MinFreeMem = 0xffffffff;
	m_ChunkSize = 0x100000;
	m_CommitGranularity = 0;
	m_SequenceMark = 1;
	memset(m_lpDirectClasses, 0, sizeof(m_lpDirectClasses));
	memset(m_DirectMask, 0, sizeof(m_DirectMask));
	m_nSpareSizeClasses = 0;
	m_pLastChunk = nullptr;
	m_bDebugFileHashInit = 0;
	m_ShowAllocsFilter[0] = 0;
	m_bTrackingActive = 0;
	m_TrackingBaseline = 0;
	m_bThreadCaches = 0;
	m_bInRefill = 0;
	m_pFirstThread = nullptr;
	m_pFirstCache = nullptr;
	// A heap's cache name is never reused, so a thread's cache of a destroyed heap can
	// never be taken for one of a new heap at the same address. The mark mixes the
	// name, the address and the clock, so no caller data matches it but by chance.
	static std::atomic<uint64> s_NextCacheId {1};
	m_CacheId = s_NextCacheId.fetch_add(1, std::memory_order_relaxed);
	m_CacheMark = umint((m_CacheId + umint(this)) * 0x9e3779b97f4a7c15ull ^ uint64(MRTC_SystemInfo::OS_Clock()) ^ 0x5a5a1e5cc0ffee11ull);

	m_SizeClassPool.Init(sizeof(CDA_MemoryManager_SizeClass), 0x10000);
	m_DebugFilePool.Init(sizeof(CDA_MemoryManager_DebugAllocFile), 0x10000);
	m_TrackClassPool.Init(sizeof(NMemMgr::CMemTrack_Class), 0x10000);
	m_TrackSubPool.Init(sizeof(NMemMgr::CMemTrack_SubTable), 0x10000);
	m_ChunkPool.Init(sizeof(CDA_MemoryManager_HeapChunk), 0x10000);

	m_bDebugMemory = 0;
	m_bShowAllocs = 0;
	m_bUseSystemHeap = 0;
	m_bVirtualMemory = 0;
	m_bDefragWhenFull = 0;
	m_bCanGrow = 1;
	m_bLeakMessages = 0;
	m_bValidate = 0;
	m_bLeakReport = 0;
	m_bSharedProcess = 0;
}

void CDA_MemoryManager::InitStatic(umint _Size, bool _bVirtualMemory)
{
	if (_bVirtualMemory)
		ThrowError_static("CDA_MemoryManager::InitStatic", "Virtual-memory heaps are not supported: pass false to get a committed heap");
	if (_Size > MM_MAXREQUEST)
		ThrowError_static("CDA_MemoryManager::InitStatic", "Heap size too large: at most 0x7fff0000 bytes per chunk");
	MRTC_ScopedLock Lock(m_Lock);
	m_bVirtualMemory = 0;
	CreateChunk(_Size < 128 ? 128 : _Size);
	m_bCanGrow = 0;
}

bool CDA_MemoryManager::CreateChunk(umint _Size)
{
	void* pMem = CDA_Poolable::PoolNew(sizeof(CDA_MemoryManager_HeapChunk), &m_ChunkPool);
	if (!pMem)
		return false;
	CDA_MemoryManager_HeapChunk* pChunk = ::new (pMem) CDA_MemoryManager_HeapChunk(this, _Size);
	if (!pChunk->m_pMemory)
	{
		pChunk->~CDA_MemoryManager_HeapChunk();
		CDA_Poolable::PoolDelete(pChunk, &m_ChunkPool);
		return false;
	}
	return true;
}

void CDA_MemoryManager::Destroy()
{
	// The thread caches go back first, so the chunks see their blocks as free.
	CacheDetachAll();
	MRTC_ScopedLock Lock(m_Lock);
	if (m_bValidate && !m_bUseSystemHeap)
	{
		CheckTree();
		if (!IsHeapOk())
			MRTC_AssertBreakReport("Invalid heap");
	}
	while (CDA_Link* pLink = m_lTrackClasses.GetFirst())
	{
		NMemMgr::CMemTrack_Class* pClass = (NMemMgr::CMemTrack_Class*)pLink->m_pElement;
		pClass->~CMemTrack_Class();
		m_TrackClassPool.Delete(pClass);
	}
	while (CDA_Link* pLink = m_lSizeClasses.GetFirst())
	{
		CDA_MemoryManager_SizeClass* pClass = (CDA_MemoryManager_SizeClass*)pLink->m_pElement;
		DeleteSizeClass(pClass);
	}
	while (m_nSpareSizeClasses > 0)
		CDA_Poolable::PoolDelete(m_lpSpareSizeClasses[--m_nSpareSizeClasses], &m_SizeClassPool);
	while (CDA_Link* pLink = m_lChunks.GetFirst())
	{
		CDA_MemoryManager_HeapChunk* pChunk = (CDA_MemoryManager_HeapChunk*)pLink->m_pElement;
		pChunk->~CDA_MemoryManager_HeapChunk();
		CDA_Poolable::PoolDelete(pChunk, &m_ChunkPool);
	}
	while (CDA_Link* pLink = m_lDebugFiles.GetFirst())
	{
		CDA_MemoryManager_DebugAllocFile* pFile = (CDA_MemoryManager_DebugAllocFile*)pLink->m_pElement;
		pFile->~CDA_MemoryManager_DebugAllocFile();
		CDA_Poolable::PoolDelete(pFile, &m_DebugFilePool);
	}
	m_bDestroyed = 1;
}

void* CDA_MemoryManager::AllocHeap(umint _Size, bool _bCommit)
{
	return MRTC_SystemInfo::OS_HeapAlloc(_Size, _bCommit);
}

void CDA_MemoryManager::FreeHeap(void* _pMem)
{
	MRTC_SystemInfo::OS_HeapFree(_pMem);
}

bool CDA_MemoryManager::HeapCommit(void* _pMem, umint _Size, bool _bCommit)
{
	return MRTC_SystemInfo::OS_HeapCommit(_pMem, _Size, _bCommit);
}

umint CDA_MemoryManager::HeapCommitGranularity()
{
	return 4096;
}

void CDA_MemoryManager::SetGlobalAlignment(int _Alignment)
{
	MRTC_ScopedLock Lock(m_Lock);
	m_GlobalAlignment = _Alignment;
}

void CDA_MemoryManager::UpdateMinFreeSystem()
{
	if ((t_MinFreeSampleCounter++ % MINFREE_SAMPLE_INTERVAL) != 0)
		return;
	uint64 Avail = MRTC_SystemInfo::OS_PhysMemAvail();
	// Kept within the positive range of the int statistics.
	uint32 Avail32 = (Avail > 0x7fffffffull) ? 0x7fffffff : uint32(Avail);
	MRTC_ScopedLock Lock(m_Lock);
	if (Avail32 < m_MinFreeMem)
		m_MinFreeMem = Avail32;
}

// ---------------------------------------------------------------------------------
// Size classes and blocks
// ---------------------------------------------------------------------------------
static inline bool IsDirectSize(umint _Size)
{
	return _Size < umint(MM_DIRECTCLASSES) * MM_GRANULARITY;
}

CDA_MemoryManager_SizeClass* CDA_MemoryManager::FindSizeClass(umint _Size)
{
	if (IsDirectSize(_Size))
		return m_lpDirectClasses[_Size / MM_GRANULARITY];
	return static_cast<CDA_MemoryManager_SizeClass*>(m_SizeClassTree.FindExact(&_Size));
}

CDA_MemoryManager_SizeClass* CDA_MemoryManager::FindSizeClassAtLeast(umint _Size)
{
	if (IsDirectSize(_Size))
	{
		// The first occupied table entry at or above the size, a mask word at a time.
		umint i = (_Size + MM_GRANULARITY - 1) / MM_GRANULARITY;
		umint iWord = i / 64;
		uint64 Bits = (i % 64) ? (m_DirectMask[iWord] & (~uint64(0) << (i % 64))) : m_DirectMask[iWord];
		for (;;)
		{
			if (Bits)
				return m_lpDirectClasses[iWord * 64 + umint(__builtin_ctzll(Bits))];
			if (++iWord == MM_DIRECTCLASSES / 64)
				break;
			Bits = m_DirectMask[iWord];
		}
		// Nothing in the table: the smallest class of the tree is the answer.
		return static_cast<CDA_MemoryManager_SizeClass*>(m_SizeClassTree.FindSmallest());
	}
	return static_cast<CDA_MemoryManager_SizeClass*>(m_SizeClassTree.FindSmallestLarger(&_Size));
}

void CDA_MemoryManager::DeleteSizeClass(CDA_MemoryManager_SizeClass* _pClass)
{
	umint Size = _pClass->m_Size;
	if (IsDirectSize(Size))
	{
		m_lpDirectClasses[Size / MM_GRANULARITY] = nullptr;
		m_DirectMask[Size / MM_GRANULARITY / 64] &= ~(uint64(1) << (Size / MM_GRANULARITY % 64));
	}
	_pClass->~CDA_MemoryManager_SizeClass();
	if (m_nSpareSizeClasses < int(sizeof(m_lpSpareSizeClasses) / sizeof(m_lpSpareSizeClasses[0])))
		m_lpSpareSizeClasses[m_nSpareSizeClasses++] = _pClass;
	else
		CDA_Poolable::PoolDelete(_pClass, &m_SizeClassPool);
}

CDA_MemoryManager_SizeClass* CDA_MemoryManager::GetFreeSizeClass(umint _Size)
{
	CDA_MemoryManager_SizeClass* pClass = FindSizeClass(_Size);
	if (pClass)
		return pClass;
	void* pMem = (m_nSpareSizeClasses > 0) ? m_lpSpareSizeClasses[--m_nSpareSizeClasses] : nullptr;
	if (!pMem)
		pMem = CDA_Poolable::PoolNew(sizeof(CDA_MemoryManager_SizeClass), &m_SizeClassPool);
	if (!pMem)
		return nullptr;
	pClass = ::new (pMem) CDA_MemoryManager_SizeClass(this, _Size);
	if (IsDirectSize(_Size))
	{
		m_lpDirectClasses[_Size / MM_GRANULARITY] = pClass;
		m_DirectMask[_Size / MM_GRANULARITY / 64] |= uint64(1) << (_Size / MM_GRANULARITY % 64);
	}
	else
	{
		try
		{
			pClass->AVLTree_Insert(&m_SizeClassTree);
		}
		catch (CCException&)
		{
			pClass->~CDA_MemoryManager_SizeClass();
			CDA_Poolable::PoolDelete(pClass, &m_SizeClassPool);
			return nullptr;
		}
	}
	pClass->m_Link.Link(m_lSizeClasses, pClass);
	// Only the tree: the caller is in the middle of relinking blocks, and it walks
	// the heap itself once the blocks are in place.
	if (m_bValidate)
		CheckTree();
	return pClass;
}

void CDA_MemoryManager::PushFree(SDA_Defraggable* _pBlock, umint _Size)
{
	_pBlock->SetKind(MM_KIND_FREE);
	SDA_FreeNode* pNode = NodeOf(_pBlock);
	CDA_MemoryManager_SizeClass* pClass = GetFreeSizeClass(_Size);
	if (!pClass)
	{
		// No record for the class: the block stays free outside every list and
		// rejoins one when a neighbour is freed next to it.
		pNode->m_pPrev = nullptr;
		pNode->m_pNext = nullptr;
		MRTC_Trace("Memory manager: no size-class record for a free block of %d bytes; it stays unused\n", int(_Size));
		return;
	}
	pNode->m_pPrev = &pClass->m_Anchor;
	pNode->m_pNext = pClass->m_Anchor.m_pNext;
	if (pNode->m_pNext)
		pNode->m_pNext->m_pPrev = pNode;
	pClass->m_Anchor.m_pNext = pNode;
}

void CDA_MemoryManager::SizeClass_Unlink(SDA_Defraggable* _pBlock)
{
	SDA_FreeNode* pNode = NodeOf(_pBlock);
	SDA_FreeNode* pPrev = pNode->m_pPrev;
	if (!pPrev)
		return; // a free block outside every list
	pPrev->m_pNext = pNode->m_pNext;
	if (pNode->m_pNext)
		pNode->m_pNext->m_pPrev = pPrev;
	pNode->m_pPrev = nullptr;
	pNode->m_pNext = nullptr;
	// Only an anchor has a null previous word: the class may now be empty.
	if (!pPrev->m_pPrev && !pPrev->m_pNext)
	{
		umint Size = GetBlockSize(_pBlock);
		CDA_MemoryManager_SizeClass* pClass = FindSizeClass(Size);
		if (pClass && &pClass->m_Anchor == pPrev)
			DeleteSizeClass(pClass);
		else
			MRTC_AssertBreakReport("Heap search error");
	}
}

CDA_MemoryManager_HeapChunk* CDA_MemoryManager::GetChunkFromMem(const void* _pMem)
{
	CDA_MemoryManager_HeapChunk* pChunk = m_pLastChunk;
	if (pChunk && (const uint8*)_pMem >= pChunk->m_pMemory && (const uint8*)_pMem < pChunk->m_pEnd)
		return pChunk;
	umint Key = umint(_pMem);
	pChunk = static_cast<CDA_MemoryManager_HeapChunk*>(m_ChunkTree.FindLargerSmallest(&Key));
	if (!pChunk || (const uint8*)_pMem >= pChunk->m_pEnd)
		return nullptr;
	m_pLastChunk = pChunk;
	return pChunk;
}

umint CDA_MemoryManager::GetBlockSize(const SDA_Defraggable* _pBlock)
{
	if (_pBlock->m_pNext)
		return umint((const uint8*)_pBlock->m_pNext - (const uint8*)_pBlock);
	MRTC_ScopedLock Lock(m_Lock);
	CDA_MemoryManager_HeapChunk* pChunk = GetChunkFromMem(_pBlock);
	if (!pChunk)
	{
		MRTC_AssertBreakReport("Memory manager error, Could not find chunk memory belong to");
		return 0;
	}
	return umint(pChunk->m_pEnd - (const uint8*)_pBlock);
}

uint8* CDA_MemoryManager::MemFromBlock(SDA_Defraggable* _pBlock)
{
	uint8* p = (uint8*)_pBlock;
	switch (_pBlock->GetKind())
	{
	case MM_KIND_PLAIN: return p + MM_HEADER;
	case MM_KIND_FREE: return p + MM_MINBLOCK;
	case MM_KIND_DEBUG: return p + MM_DEBUGFRONT;
	default: return (uint8*)(*(umint*)(p + MM_HEADER) & ~umint(15));
	}
}

umint CDA_MemoryManager::UserBlockSize(SDA_Defraggable* _pBlock)
{
	umint Size = GetBlockSize(_pBlock);
	switch (_pBlock->GetKind())
	{
	case MM_KIND_PLAIN: return Size - MM_HEADER;
	case MM_KIND_FREE: return Size - MM_MINBLOCK;
	case MM_KIND_DEBUG: return Size - MM_DEBUGOVERHEAD;
	default: return Size - umint(MemFromBlock(_pBlock) - (uint8*)_pBlock);
	}
}

// Checks that an address is the caller address of an allocated block of this heap
// before anything is written through it: the address must lie in a chunk, the word
// before it must name a block of the matching kind, and that block must be linked to
// its neighbours both ways. A second free of a block fails here (the block is free
// or merged into a neighbour), as does an address from another heap.
SDA_Defraggable* CDA_MemoryManager::FindLiveBlock(const void* _pMem)
{
	const uint8* p = (const uint8*)_pMem;
	const char* pFault = nullptr;
	SDA_Defraggable* pBlock = nullptr;
	CDA_MemoryManager_HeapChunk* pChunk = nullptr;
	do
	{
		if ((umint(p) & (MM_GRANULARITY - 1)) != 0)
		{
			pFault = "address not aligned like a block";
			break;
		}
		pChunk = GetChunkFromMem(p);
		if (!pChunk || p < pChunk->m_pMemory + MM_HEADER)
		{
			pFault = "address outside this heap";
			break;
		}
		umint Tag = *(const umint*)(p - 8);
		int Kind = int(Tag & 3);
		switch (Kind)
		{
		case MM_KIND_PLAIN: pBlock = (SDA_Defraggable*)(p - MM_HEADER); break;
		case MM_KIND_DEBUG: pBlock = (SDA_Defraggable*)(p - MM_DEBUGFRONT); break;
		case MM_KIND_ALIGNED: pBlock = (SDA_Defraggable*)(Tag & ~umint(3)); break;
		default: pFault = "block is already free"; break;
		}
		if (pFault)
			break;
		uint8* b = (uint8*)pBlock;
		if (b < pChunk->m_pMemory || b + MM_HEADER > p || (umint(b) & (MM_GRANULARITY - 1)) != 0)
		{
			pFault = "block header out of place";
			break;
		}
		if (pBlock->GetKind() != Kind)
		{
			pFault = (pBlock->GetKind() == MM_KIND_FREE) ? "block is already free" : "block kind does not match";
			break;
		}
		if (Kind == MM_KIND_ALIGNED && (*(const umint*)(b + MM_HEADER) & ~umint(15)) != umint(p))
		{
			pFault = "aligned block does not name this address";
			break;
		}
		uint8* pNext = (uint8*)pBlock->m_pNext;
		if (pNext && (pNext <= p || pNext >= pChunk->m_pEnd || (umint(pNext) & (MM_GRANULARITY - 1)) != 0 ||
						 ((SDA_Defraggable*)pNext)->GetPrev() != pBlock))
		{
			pFault = "block is not linked to its successor (freed twice?)";
			break;
		}
		uint8* pPrev = (uint8*)pBlock->GetPrev();
		if (!pPrev ? (b != pChunk->m_pMemory)
				   : (pPrev < pChunk->m_pMemory || pPrev >= b || (umint(pPrev) & (MM_GRANULARITY - 1)) != 0 ||
						 ((SDA_Defraggable*)pPrev)->m_pNext != pBlock))
		{
			pFault = "block is not linked to its predecessor (freed twice?)";
			break;
		}
		if (IsCachedBlock(pBlock))
		{
			pFault = "block is already free (in a thread cache)";
			break;
		}
	} while (false);
	if (!pFault)
		return pBlock;
	char Line[160];
	snprintf(Line, sizeof(Line), "Memory error at 0x%llx: %s; the request is refused\n", (unsigned long long)umint(_pMem), pFault);
	MRTC_Trace("%s", Line);
	MRTC_AssertBreakReport("Memory error");
	return nullptr;
}

void CDA_MemoryManager::ValidateIfOn()
{
	if (m_bValidate && !IsHeapOk())
		MRTC_AssertBreakReport("Invalid heap");
}

// ---------------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------------
SDA_Defraggable* CDA_MemoryManager::TakeBlock(umint _Need, bool _bDebug)
{
	CDA_MemoryManager_SizeClass* pClass = FindSizeClassAtLeast(_Need);
	if (!pClass)
	{
		if (m_bDefragWhenFull)
			Defrag();
		else if (m_bCanGrow)
		{
			umint ChunkSize = (_Need > m_ChunkSize || _Need > 32768) ? RoundUp(_Need, 4096) : m_ChunkSize;
			if (!CreateChunk(ChunkSize))
			{
				if (_bDebug)
					MRTC_AssertReport("?");
				return nullptr;
			}
		}
		pClass = FindSizeClassAtLeast(_Need);
		if (!pClass)
		{
			if (_bDebug)
				MRTC_Trace("OUT OF MEMORY: Free mem %0.1f, Largest free block %0.1f\n", double(GetFreeMem()) / 1048576.0,
					double(GetLargestFreeMem()) / 1048576.0);
			else if (m_TotalHeap > 0x1600000)
				MRTC_Trace("OUT OF MEMORY: Requested %d, Free mem %d, Largest free block %d\n", int(_Need), GetFreeMem(),
					GetLargestFreeMem());
			MemTracking_ReportMemUsage(0);
			MemTracking_ReportMemUsage(1);
			if (_bDebug)
				MRTC_AssertReport("?");
			return nullptr;
		}
	}
	SDA_FreeNode* pNode = pClass->m_Anchor.m_pNext;
	if (!pNode)
	{
		MRTC_AssertBreakReport("Heap search error");
		return nullptr;
	}
	umint Size = pClass->m_Size;
	SDA_Defraggable* pBlock = BlockOfNode(pNode);
	umint Remainder = Size - _Need;
	if (Remainder > MM_SPLITLIMIT && !pNode->m_pNext && !IsDirectSize(Remainder) && FindSizeClassAtLeast(Remainder) == pClass)
	{
		// The block is the only one of its class and no class lies between the
		// remainder's size and the class's: the record takes the remainder's size in
		// place, where the tree's order already has it, instead of leaving the tree
		// and entering it again.
		pClass->m_Anchor.m_pNext = nullptr;
		pNode->m_pPrev = nullptr;
		pClass->m_Size = Remainder;
	}
	else
		SizeClass_Unlink(pBlock);

	if (Remainder > MM_SPLITLIMIT)
	{
		SDA_Defraggable* pNew = (SDA_Defraggable*)((uint8*)pBlock + _Need);
		pNew->m_pNext = pBlock->m_pNext;
		pNew->m_PrevAndKind = umint(pBlock) | MM_KIND_FREE;
		if (pBlock->m_pNext)
			pBlock->m_pNext->SetPrev(pNew);
		pBlock->m_pNext = pNew;
		PushFree(pNew, Remainder);
		Size = _Need;
	}
	m_FreeMem -= uint32(Size);
	// With thread caches the free figure includes the cached blocks; a refill notes
	// its minimum once at its end.
	if (!m_bInRefill)
	{
		uint32 FreeNow = m_FreeMem;
		if (m_bThreadCaches)
			FreeNow += uint32(CachedBytes());
		if (FreeNow < m_MinFreeMem)
			m_MinFreeMem = FreeNow;
	}
	return pBlock;
}

void* CDA_MemoryManager::AllocImp(umint _Size)
{
	if (m_bUseSystemHeap)
	{
		MRTC_AssertReport("Cannot alloc with default heap");
		return nullptr;
	}
	if (_Size > MM_MAXREQUEST)
		return nullptr;
	umint Need = RoundUp(_Size + MM_HEADER, MM_GRANULARITY);
	if (Need < MM_MINBLOCK)
		Need = MM_MINBLOCK;
	if (Need <= MM_CACHEMAXBLOCK && CachesOn())
		if (SDA_ThreadCache* pCache = ThreadCache())
			return CacheAlloc(pCache, Need);

	MRTC_ScopedLock Lock(m_Lock);
	NoteThread();
	if (m_bThreadCaches)
		CacheFlushOwn(!m_bCanGrow && !FindSizeClassAtLeast(Need));
	ValidateIfOn();
	SDA_Defraggable* pBlock = TakeBlock(Need, false);
	if (!pBlock)
		return nullptr;
	pBlock->SetKind(MM_KIND_PLAIN);
	ValidateIfOn();
	uint8* pMem = (uint8*)pBlock + MM_HEADER;
	if (m_bDebugMemory)
		CheckPattern(pMem + 16, GetBlockSize(pBlock) - MM_MINBLOCK, 0xdd, "Freed memory was overwritten", true);
	return pMem;
}

void* CDA_MemoryManager::Alloc(umint _Size)
{
	if (m_bUseSystemHeap)
	{
		void* p = MRTC_SystemInfo::OS_Alloc(_Size);
		CountSystemBlock(p);
		UpdateMinFreeSystem();
		return p;
	}
	if (m_bDebugMemory)
		return AllocDebugImp(_Size, 1, nullptr, 0);
	if (m_GlobalAlignment)
		return AllocAlign(_Size, m_GlobalAlignment);
	return AllocImp(_Size);
}

void* CDA_MemoryManager::AllocDebug(umint _Size, int _BlockType, const char* _pFile, int _Line)
{
	if (m_bUseSystemHeap)
		return Alloc(_Size);
	if (m_GlobalAlignment)
		return AllocAlign(_Size, m_GlobalAlignment);
	return AllocDebugImp(_Size, _BlockType, _pFile, _Line);
}

void* CDA_MemoryManager::AllocAlign(umint _Size, umint _Alignment)
{
	bool bPow2 = _Alignment && (_Alignment & (_Alignment - 1)) == 0 && _Alignment <= 0x80000000u;
	if (!bPow2)
		MRTC_AssertBreakReport("AllocAlign can only align to power of two alignment");
	// Past 2^31 no block is served: one of a smaller alignment would be misaligned.
	if (_Alignment > 0x80000000u)
		return nullptr;
	if (m_bUseSystemHeap)
	{
		// The C heap serves aligned blocks that free() and the size query accept, so
		// aligned requests work on the process's manager too.
		umint Alignment = bPow2 ? _Alignment : 16;
		if (Alignment < sizeof(void*))
			Alignment = sizeof(void*);
		void* p = MRTC_SystemInfo::OS_AllocAlign(_Size, Alignment);
		CountSystemBlock(p);
		UpdateMinFreeSystem();
		return p;
	}
	// A value that is not a power of two is served with the next power of two, so
	// the address is still a multiple of every power of two it contains.
	umint Alignment = _Alignment;
	if (!bPow2)
	{
		Alignment = MM_GRANULARITY;
		while (Alignment < _Alignment && Alignment < 0x80000000u)
			Alignment <<= 1;
	}
	if (Alignment <= MM_GRANULARITY)
		return AllocImp(_Size);
	if (_Size > MM_MAXREQUEST || Alignment > MM_MAXREQUEST - _Size)
		return nullptr;

	MRTC_ScopedLock Lock(m_Lock);
	bool bDebug = m_bDebugMemory != 0;
	uint8* p = (uint8*)(bDebug ? AllocDebugImp(_Size + Alignment + 16, 1, nullptr, 0) : AllocImp(_Size + Alignment + 16));
	if (!p)
		return nullptr;
	SDA_Defraggable* pBlock = (SDA_Defraggable*)(p - (bDebug ? MM_DEBUGFRONT : MM_HEADER));
	pBlock->SetKind(MM_KIND_ALIGNED);
	uint8* q = (uint8*)((umint(p) + 16 + Alignment - 1) & ~(Alignment - 1));
	// Word 2 names the aligned address; bit 0 tells that a debug trailer follows.
	*(umint*)((uint8*)pBlock + MM_HEADER) = umint(q) | (bDebug ? 1 : 0);
	*(umint*)(q - 8) = umint(pBlock) | MM_KIND_ALIGNED;
	return q;
}

// ---------------------------------------------------------------------------------
// Free and realloc
// ---------------------------------------------------------------------------------
void CDA_MemoryManager::Free(void* _pMem)
{
	if (m_bUseSystemHeap)
	{
		if (_pMem)
			t_SystemBlocks.m_nFrees++;
		MRTC_SystemInfo::OS_Free(_pMem);
		return;
	}
	if (!_pMem)
		return;
	if (CachesOn())
		if (SDA_ThreadCache* pCache = ThreadCache())
		{
			CacheFree(pCache, _pMem);
			return;
		}
	MRTC_ScopedLock Lock(m_Lock);
	NoteThread();
	ValidateIfOn();
	SDA_Defraggable* pBlock = FindLiveBlock(_pMem);
	if (!pBlock)
		return;
	FreeBlock(pBlock);
	ValidateIfOn();
}

void CDA_MemoryManager::FreeBlock(SDA_Defraggable* pBlock)
{
	umint Size = GetBlockSize(pBlock);
	if (m_bDebugMemory)
	{
		FreeDebugChecks(pBlock, Size);
		memset((uint8*)pBlock + MM_HEADER, 0xdd, Size - MM_HEADER);
	}
	m_FreeMem += uint32(Size);

	SDA_Defraggable* pFirst = pBlock;
	SDA_Defraggable* pLast = pBlock;
	SDA_Defraggable* pPrev = pBlock->GetPrev();
	if (pPrev && pPrev->GetKind() == MM_KIND_FREE)
	{
		SizeClass_Unlink(pPrev);
		pFirst = pPrev;
	}
	SDA_Defraggable* pNext = pBlock->m_pNext;
	if (pNext && pNext->GetKind() == MM_KIND_FREE)
	{
		SizeClass_Unlink(pNext);
		pLast = pNext;
	}
	SDA_Defraggable* pAfter = pLast->m_pNext;
	pFirst->m_pNext = pAfter;
	if (pAfter)
		pAfter->SetPrev(pFirst);
	if (m_bDebugMemory)
	{
		if (pFirst != pBlock)
			memset(pBlock, 0xdd, MM_MINBLOCK);
		if (pLast != pBlock)
			memset(pLast, 0xdd, MM_MINBLOCK);
	}
	PushFree(pFirst, GetBlockSize(pFirst));
}

void* CDA_MemoryManager::Realloc(void* _pMem, umint _Size)
{
	if (m_bUseSystemHeap)
	{
		void* p = MRTC_SystemInfo::OS_Realloc(_pMem, _Size);
		// A null block allocates and a size of 0 frees; a resize is neither.
		if (!_pMem)
			CountSystemBlock(p);
		else if (!_Size)
			t_SystemBlocks.m_nFrees++;
		UpdateMinFreeSystem();
		return p;
	}
	if (_Size == 0)
	{
		Free(_pMem);
		return nullptr;
	}
	if (!_pMem)
		return Alloc(_Size);
	if (_Size > MM_MAXREQUEST)
		return nullptr;

	MRTC_ScopedLock Lock(m_Lock);
	ValidateIfOn();
	if (m_bThreadCaches)
		CacheFlushOwn();
	SDA_Defraggable* pBlock = FindLiveBlock(_pMem);
	if (!pBlock)
		return nullptr;
	uint8* p = (uint8*)_pMem;
	int Kind = pBlock->GetKind();
	umint BlockSize = GetBlockSize(pBlock);
	umint Available = (Kind == MM_KIND_DEBUG) ? BlockSize - MM_DEBUGOVERHEAD : umint((uint8*)pBlock + BlockSize - p);
	if (_Size > Available)
	{
		void* q = Alloc(_Size);
		if (q)
		{
			memcpy(q, p, Available);
			Free(p);
		}
		return q;
	}

	// Shrink in place: the tail becomes a free block, merged with a free successor.
	umint Keep = RoundUp(_Size, MM_GRANULARITY);
	umint Excess = Available - Keep;
	if (Excess <= MM_SPLITLIMIT)
		return p;
	if (Kind == MM_KIND_DEBUG)
		memmove(p + Keep, p + Available, MM_DEBUGTRAILER);
	SDA_Defraggable* pNew = (SDA_Defraggable*)(p + Keep + (Kind == MM_KIND_DEBUG ? umint(MM_DEBUGTRAILER) : umint(0)));
	SDA_Defraggable* pNext = pBlock->m_pNext;
	pNew->m_PrevAndKind = umint(pBlock) | MM_KIND_FREE;
	pBlock->m_pNext = pNew;
	umint FreeSize = Excess;
	if (pNext && pNext->GetKind() == MM_KIND_FREE)
	{
		FreeSize += GetBlockSize(pNext);
		SizeClass_Unlink(pNext);
		pNext = pNext->m_pNext;
	}
	pNew->m_pNext = pNext;
	if (pNext)
		pNext->SetPrev(pNew);
	if (m_bDebugMemory)
		memset((uint8*)pNew + MM_HEADER, 0xdd, FreeSize - MM_HEADER);
	PushFree(pNew, FreeSize);
	m_FreeMem += uint32(Excess);
	ValidateIfOn();
	return p;
}

void* CDA_MemoryManager::ReallocDebug(void* _pMem, umint _Size, int _BlockType, const char* _pFile, int _Line)
{
	if (m_bUseSystemHeap)
		return Realloc(_pMem, _Size);
	if (_Size == 0)
	{
		Free(_pMem);
		return nullptr;
	}
	if (!_pMem)
		return AllocDebug(_Size, _BlockType, _pFile, _Line);
	{
		// A growth takes a new debug block; a shrink is the same as Realloc's.
		MRTC_ScopedLock Lock(m_Lock);
		SDA_Defraggable* pBlock = FindLiveBlock(_pMem);
		if (!pBlock)
			return nullptr;
		umint BlockSize = GetBlockSize(pBlock);
		umint Available = (pBlock->GetKind() == MM_KIND_DEBUG) ? BlockSize - MM_DEBUGOVERHEAD
															   : umint((uint8*)pBlock + BlockSize - (uint8*)_pMem);
		if (_Size > Available)
		{
			if (_Size > MM_MAXREQUEST)
				return nullptr;
			void* q = AllocDebug(_Size, _BlockType, _pFile, _Line);
			if (q)
			{
				memcpy(q, _pMem, Available);
				Free(_pMem);
			}
			return q;
		}
	}
	return Realloc(_pMem, _Size);
}

umint CDA_MemoryManager::MemorySize(const void* _pMem)
{
	if (m_bUseSystemHeap)
		return _pMem ? MRTC_SystemInfo::OS_MemSize(_pMem) : 0;
	if (!_pMem)
		return 0;
	MRTC_ScopedLock Lock(m_Lock);
	if (m_bThreadCaches)
		CacheFlushOwn();
	SDA_Defraggable* pBlock = FindLiveBlock(_pMem);
	if (!pBlock)
		return 0;
	umint BlockSize = GetBlockSize(pBlock);
	if (pBlock->GetKind() == MM_KIND_DEBUG)
		return BlockSize - MM_DEBUGOVERHEAD;
	return umint((uint8*)pBlock + BlockSize - (const uint8*)_pMem);
}

// ---------------------------------------------------------------------------------
// Statistics and checks
// ---------------------------------------------------------------------------------
int CDA_MemoryManager::GetFreeMem()
{
	MRTC_ScopedLock Lock(m_Lock);
	if (m_bUseSystemHeap)
	{
		uint64 Avail = MRTC_SystemInfo::OS_PhysMemAvail();
		return (Avail > 0x7fffffffull) ? 0x7fffffff : int(Avail);
	}
	if (m_bThreadCaches)
	{
		CacheFlushOwn();
		return int(m_FreeMem + uint32(CachedBytes()));
	}
	return int(m_FreeMem);
}

int CDA_MemoryManager::GetMinFreeMem()
{
	MRTC_ScopedLock Lock(m_Lock);
	return int(m_MinFreeMem);
}

int CDA_MemoryManager::GetUsedMem()
{
	if (m_bUseSystemHeap)
		return 0;
	MRTC_ScopedLock Lock(m_Lock);
	if (m_bThreadCaches)
	{
		CacheFlushOwn();
		return int(m_TotalHeap - m_FreeMem - uint32(CachedBytes()));
	}
	return int(m_TotalHeap - m_FreeMem);
}

int CDA_MemoryManager::GetLargestFreeMem()
{
	if (m_bUseSystemHeap)
		return 0;
	MRTC_ScopedLock Lock(m_Lock);
	CDA_MemoryManager_SizeClass* pClass = static_cast<CDA_MemoryManager_SizeClass*>(m_SizeClassTree.FindLargest());
	if (pClass)
		return int(pClass->m_Size);
	for (int iWord = MM_DIRECTCLASSES / 64 - 1; iWord >= 0; --iWord)
		if (m_DirectMask[iWord])
			return int((umint(iWord) * 64 + umint(63 - __builtin_clzll(m_DirectMask[iWord]))) * MM_GRANULARITY);
	return 0;
}

int CDA_MemoryManager::GetNumSizeClasses()
{
	MRTC_ScopedLock Lock(m_Lock);
	int n = 0;
	for (CDA_Link* p = m_lSizeClasses.m_Head.m_pNext; p != &m_lSizeClasses.m_Tail; p = p->m_pNext)
		++n;
	return n;
}

SDA_Defraggable* CDA_MemoryManager::GetFirstBlock(int _iChunk)
{
	MRTC_ScopedLock Lock(m_Lock);
	int i = 0;
	for (CDA_Link* p = m_lChunks.m_Head.m_pNext; p != &m_lChunks.m_Tail; p = p->m_pNext, ++i)
		if (i == _iChunk)
			return ((CDA_MemoryManager_HeapChunk*)p->m_pElement)->m_pFirstBlock;
	return nullptr;
}

// Search order at every node and one node per size-class record.
bool CDA_MemoryManager::CheckTree()
{
	int nList = GetNumSizeClasses();
	int nTree = 0;
	bool bOk = true;
	CDA_AVLTreeableMember* lStack[CDA_AVLTree::AVL_MAXDEPTH + 2];
	int Depth = 0;
	if (m_SizeClassTree.m_pRoot)
		lStack[Depth++] = m_SizeClassTree.m_pRoot;
	while (Depth > 0 && bOk)
	{
		CDA_AVLTreeableMember* pNode = lStack[--Depth];
		++nTree;
		umint Size = static_cast<CDA_MemoryManager_SizeClass*>(pNode->m_pTreeable)->m_Size;
		for (CDA_AVLTreeableMember* pChild : {pNode->m_pLeft, pNode->m_pRight})
		{
			if (!pChild)
				continue;
			umint ChildSize = static_cast<CDA_MemoryManager_SizeClass*>(pChild->m_pTreeable)->m_Size;
			if ((pChild == pNode->m_pLeft) ? (ChildSize >= Size) : (ChildSize <= Size))
				bOk = false;
			if (Depth >= CDA_AVLTree::AVL_MAXDEPTH)
				bOk = false;
			else
				lStack[Depth++] = pChild;
		}
	}
	// Tree classes lie above the table; table entries sit at their size with their bit set.
	for (CDA_Link* p = m_lSizeClasses.m_Head.m_pNext; bOk && p != &m_lSizeClasses.m_Tail; p = p->m_pNext)
	{
		CDA_MemoryManager_SizeClass* pClass = (CDA_MemoryManager_SizeClass*)p->m_pElement;
		if (IsDirectSize(pClass->m_Size))
		{
			umint i = pClass->m_Size / MM_GRANULARITY;
			bOk = m_lpDirectClasses[i] == pClass && (m_DirectMask[i / 64] >> (i % 64) & 1) != 0;
			++nTree;
		}
	}
	for (int i = 0; bOk && i < int(MM_DIRECTCLASSES); ++i)
		bOk = (m_lpDirectClasses[i] != nullptr) == ((m_DirectMask[i / 64] >> (i % 64) & 1) != 0);
	if (CDA_MemoryManager_SizeClass* pSmallest = static_cast<CDA_MemoryManager_SizeClass*>(m_SizeClassTree.FindSmallest()))
		bOk = bOk && !IsDirectSize(pSmallest->m_Size);
	if (!bOk || nTree != nList)
	{
		MRTC_AssertBreakReport("Invalid tree");
		return false;
	}
	return true;
}

bool CDA_MemoryManager::IsHeapOk()
{
	MRTC_ScopedLock Lock(m_Lock);
	for (CDA_Link* pL = m_lChunks.m_Head.m_pNext; pL != &m_lChunks.m_Tail; pL = pL->m_pNext)
	{
		CDA_MemoryManager_HeapChunk* pChunk = (CDA_MemoryManager_HeapChunk*)pL->m_pElement;
		SDA_Defraggable* pPrev = nullptr;
		bool bPrevFree = false;
		for (SDA_Defraggable* pBlock = pChunk->m_pFirstBlock; pBlock; pBlock = pBlock->m_pNext)
		{
			if (GetChunkFromMem(pBlock) != pChunk)
				return false;
			if (pBlock->GetPrev() != pPrev)
				return false;
			if (pBlock->m_pNext && (uint8*)pBlock->m_pNext <= (uint8*)pBlock)
				return false;
			bool bFree = pBlock->GetKind() == MM_KIND_FREE;
			if (bFree && bPrevFree)
				return false;
			bPrevFree = bFree;
			pPrev = pBlock;
		}
	}
	return true;
}

void CDA_MemoryManager::ValidateHeap()
{
	MRTC_ScopedLock Lock(m_Lock);
	CheckTree();
	if (!IsHeapOk())
		MRTC_AssertBreakReport("Invalid heap");
}

CDA_DefaultMemoryManager::~CDA_DefaultMemoryManager()
{
	Destroy();
}

CDA_Alignment::CDA_Alignment(int _Alignment, CDA_MemoryManager* _pManager)
	: m_pManager(_pManager ? _pManager : MRTC_GetMemoryManager())
{
	m_pManager->SetGlobalAlignment(_Alignment);
}

CDA_Alignment::~CDA_Alignment()
{
	m_pManager->SetGlobalAlignment(0);
}
