// The memory manager behind every allocation of the process.
//
// A manager works in one of two modes:
// - system-heap mode (the process's default manager): each request goes to the C
//   library's heap and the manager only remembers the lowest available physical
//   memory it has seen;
// - own-heap mode (private managers): blocks are carved out of large chunks that
//   the manager obtains through AllocHeap. Free blocks are grouped in exact-size
//   classes kept in an AVL tree, so a request takes the smallest free size that
//   fits; frees merge neighbours at once, so no two free blocks are ever adjacent.
//
// Block format of the own heap (64-bit):
// - every block begins with a 16-byte header SDA_Defraggable: the next block of the
//   chunk (null for the last) and the previous block with the block kind in its low
//   two bits (blocks are 16-byte aligned, so the bits are free);
// - block sizes are multiples of 16 (MM_GRANULARITY) and at least 32
//   (MM_MINBLOCK: a header and the free-list node); caller data is 16-byte aligned;
// - kind 0, plain block: caller data at block + 16 (MM_HEADER);
// - kind 1, free block: free-list node {previous, next} at block + 16; in debug mode
//   every byte from block + 32 to the block end holds 0xDD;
// - kind 2, debug block: 8 guard bytes 0xFD at block + 16, then the tag word at
//   block + 24 (low byte 0xBE, whose low bits read as kind 2, then seven 0xFD), caller
//   data at block + 32; the last 48 bytes of the block are the trailer: 16 guard bytes
//   0xFD, the source file address (8), the line (2), the block type (2), the sequence
//   number (4), the tracking pair (16). Debug overhead: MM_DEBUGOVERHEAD = 80 bytes;
// - kind 3, aligned block: word 2 (block + 16) holds the aligned caller address; the
//   word just before that address holds the block address + 3.
// The word just before any caller address therefore tells the kind in its low bits.
// A split leaves no fragment of 16 bytes or less: such a remainder is handed out
// with the block.
//
// Every own-heap operation on the heap's structure runs under the manager's recursive
// lock. Once a second thread uses an own heap, each thread keeps a small cache of
// blocks of up to MM_CACHEMAXBLOCK bytes (see MDA_MemoryCache.cpp): frees are checked
// and returned in batches under one lock, and allocations are served from the cache.
// A cached block stays a plain block of the heap, marked by a per-heap word in its
// data; it counts as free memory, it is refused like a free block, and it goes back
// to the heap when its thread ends or the heap is destroyed. Nothing here
// throws; failed requests return null. A pointer that is not a live block of this
// heap (a double free, a foreign pointer) is reported as "Memory error" and refused.
#ifndef MDA_MEMORYMANAGER_H
#define MDA_MEMORYMANAGER_H

#include "Mrtc.h"
#include "MRTC_Thread.h"
#include "MDA_AVLTree.h"
#include "MDA_Hash.h"
#include "MDA_LinkedList.h"
#include "MDA_Pool.h"

template <class T>
class TList_Vector;
class CDA_MemoryManager;
struct SDA_ThreadCache;

enum : umint
{
	MM_HEADER = 16,          // block header bytes
	MM_GRANULARITY = 16,     // block sizes and caller data alignment
	MM_MINBLOCK = 32,        // smallest block: header + free-list node
	MM_SPLITLIMIT = 16,      // a remainder must exceed this to be split off
	MM_DEBUGFRONT = 32,      // header, guard bytes and tag word of a debug block
	MM_DEBUGTRAILER = 48,    // guard bytes, file, line, type, sequence, tracking pair
	MM_DEBUGOVERHEAD = MM_DEBUGFRONT + MM_DEBUGTRAILER,
	MM_MAXREQUEST = 0x7fff0000, // larger requests are refused (null)
	MM_DIRECTCLASSES = 512,     // size classes below 512 * 16 bytes sit in a table
	MM_CACHEMAXBLOCK = 1024,    // largest block a thread cache keeps
	MM_CACHEBINS = MM_CACHEMAXBLOCK / 16 - 1, // one list per block size from 32 bytes
	MM_CACHEPENDING = 64,       // frees checked together under one lock
};

enum
{
	MM_KIND_PLAIN = 0,
	MM_KIND_FREE = 1,
	MM_KIND_DEBUG = 2,
	MM_KIND_ALIGNED = 3,
};

// Result of CDA_MemoryManager::Defrag.
enum EDA_MemoryManager_DefragErrors
{
	EDA_MemoryManager_DefragErrors_Done = 0,
	EDA_MemoryManager_DefragErrors_VirtualMemory = 2,
};

// Header of every own-heap block.
struct SDA_Defraggable
{
	SDA_Defraggable* m_pNext; // next block of the chunk, null for the last
	umint m_PrevAndKind;      // previous block (null for the first) | kind

	SDA_Defraggable* GetPrev() const { return (SDA_Defraggable*)(m_PrevAndKind & ~umint(3)); }
	int GetKind() const { return int(m_PrevAndKind & 3); }
	void SetPrev(SDA_Defraggable* _pPrev) { m_PrevAndKind = umint(_pPrev) | (m_PrevAndKind & 3); }
	void SetKind(int _Kind) { m_PrevAndKind = (m_PrevAndKind & ~umint(3)) | umint(_Kind & 3); }
};

// Free-list node of a free block (at block + 16), and the anchor of a size class
// (whose previous word is always null).
struct SDA_FreeNode
{
	SDA_FreeNode* m_pPrev;
	SDA_FreeNode* m_pNext;
};

namespace NMemMgr
{
	class CMemTrack_Class;
	// The tracking records an allocation was counted in (both null when untracked).
	struct CMemTrack_UniquePair
	{
		CMemTrack_Class* m_pClass;
		CMemTrack_Class* m_pSub;
	};

	// Tracking records keyed by name (case-sensitive, CRC-32 of the name).
	class CMemTrackHash : public TCDA_HashType<CMemTrack_Class>
	{
	public:
		CMemTrackHash();
		bool IsSame(const void* _pObjKey, const void* _pKey) override;
		uint32 GetHash(const void* _pKey) override;
	};

	class CMemTrack_SubTable;

	// A tracking class (or a scope path under one): counts of allocations, deletions
	// and bytes in use, and the snapshot taken at the last report.
	class CMemTrack_Class
	{
	public:
		CDA_Pool_Static* m_pPool; // the pool the record came from
		char m_Name[252];         // hash key, zero-terminated
		CDA_Link m_Link;
		CDA_HashLink m_HashLink;
		CMemTrack_SubTable* m_pSubTable; // null until the first sub record
		int32 m_nAlloc;
		int32 m_nDelete;
		int32 m_Bytes;
		int32 m_SnapAlloc;
		int32 m_SnapDelete;
		int32 m_SnapBytes;

		CMemTrack_Class(CDA_Pool_Static* _pPool, const char* _pName);
		~CMemTrack_Class();
	};

	class CMemTrack_SubTable
	{
	public:
		CDA_Pool_Static* m_pPool;
		CMemTrackHash m_Hash;
		CDA_LinkedList_Small m_List;

		explicit CMemTrack_SubTable(CDA_Pool_Static* _pPool) : m_pPool(_pPool) {}
		~CMemTrack_SubTable();
	};
}

// One exact-size class of free blocks: a node of the size-class tree.
class CDA_MemoryManager_SizeClass : public CDA_AVLTreeable, public CDA_Poolable
{
public:
	umint m_Size; // block size, the tree key
	CDA_Link m_Link;
	CDA_MemoryManager* m_pManager;
	int32 m_nBlocks; // stays 0
	SDA_FreeNode m_Anchor; // previous always null, next the first free block's node

	CDA_MemoryManager_SizeClass(CDA_MemoryManager* _pManager, umint _Size);
	~CDA_MemoryManager_SizeClass() { AVLTree_RemoveFromAllTrees(); }
};

// One heap chunk of an own heap.
class CDA_MemoryManager_HeapChunk : public CDA_AVLTreeable, public CDA_Poolable
{
public:
	CDA_MemoryManager* m_pManager;
	uint8* m_pMemory;                 // the tree key: first block, null when no memory was had
	uint8* m_pEnd;                    // end of the usable memory
	SDA_Defraggable* m_pFirstBlock;
	void* m_pHeapMem;                 // what AllocHeap returned (given back to FreeHeap)
	CDA_Link m_Link;

	// Obtains the memory (at least _Size bytes usable when it succeeds) and makes it one
	// free block. m_pMemory stays null when AllocHeap or the size-class record failed.
	CDA_MemoryManager_HeapChunk(CDA_MemoryManager* _pManager, umint _Size);
	// Reports "Mem leak detected" (leak messages on) when the chunk still holds
	// allocated blocks, then gives the memory back.
	virtual ~CDA_MemoryManager_HeapChunk();
};

class CDefragTree_SizeClass : public CDA_AVLTree
{
public:
	int Compare(CDA_AVLTreeable* _pObject, void* _pKey) override;
	void* GetKey(CDA_AVLTreeable* _pObject) override;
};

class CDefragTree_HeapChunk : public CDA_AVLTree
{
public:
	int Compare(CDA_AVLTreeable* _pObject, void* _pKey) override;
	void* GetKey(CDA_AVLTreeable* _pObject) override;
};

// One distinct source-file address of debug allocations, with a copy of the name.
class CDA_MemoryManager_DebugAllocFile : public CDA_Hashable, public CDA_Poolable
{
public:
	CDA_Link m_Link;
	const char* m_pFileAddr; // the ID hash key
	char m_FileName[260];

	CDA_MemoryManager_DebugAllocFile(const char* _pFile);
};

class CDA_MemoryManager
{
	friend class CDA_MemoryManager_HeapChunk;
	friend struct SDA_ThreadCacheSet;

public:
	// One line of MemTracking_GetMemUsageInfo.
	struct SMemInfo
	{
		char m_Name[252];
		int32 m_Bytes;
		int32 m_nLive;
	};

protected:
	MRTC_CriticalSection m_Lock;
	int32 m_bDestroyed;
	int32 m_GlobalAlignment;

	CDA_Pool m_SizeClassPool;
	// Size classes of fewer than MM_DIRECTCLASSES * 16 bytes are found through a
	// table indexed by size / 16 with a bit per occupied entry; larger ones through
	// the tree. Every class is on the list.
	CDefragTree_SizeClass m_SizeClassTree;
	CDA_MemoryManager_SizeClass* m_lpDirectClasses[MM_DIRECTCLASSES];
	uint64 m_DirectMask[MM_DIRECTCLASSES / 64];
	CDA_LinkedList_Small m_lSizeClasses;
	// A few class records kept back when classes empty, since the next split or merge
	// usually needs one at once.
	void* m_lpSpareSizeClasses[8];
	int32 m_nSpareSizeClasses;

	CDA_Pool m_DebugFilePool;
	TCDA_IDHashType<CDA_MemoryManager_DebugAllocFile> m_DebugFileHash;
	CDA_LinkedList_Small m_lDebugFiles;
	int32 m_bDebugFileHashInit;

	char m_ShowAllocsFilter[252];
	int32 m_bTrackingActive;
	int32 m_TrackingBaseline;
	CDA_Pool m_TrackClassPool;
	CDA_Pool m_TrackSubPool;
	NMemMgr::CMemTrackHash m_TrackHash;
	CDA_LinkedList_Small m_lTrackClasses;

	CDA_Pool m_ChunkPool;
	CDA_LinkedList_Small m_lChunks;
	CDefragTree_HeapChunk m_ChunkTree;
	CDA_MemoryManager_HeapChunk* m_pLastChunk; // the chunk of the last address looked up

	uint32 m_TotalHeap;
	uint32 m_AllocGranularity;
	uint32 m_FreeMem;
	uint32 m_MinFreeMem;
	uint32 m_ChunkSize;
	uint32 m_CommitGranularity;
	int32 m_SequenceMark;

	// Thread caches (MDA_MemoryCache.cpp). m_bThreadCaches is set, under the lock and
	// for good, when a second thread uses the heap; m_pFirstThread is the first one.
	int32 m_bThreadCaches;
	int32 m_bInRefill;
	const void* m_pFirstThread;
	uint64 m_CacheId;   // names the heap in the threads' cache sets (never reused)
	umint m_CacheMark;  // the mark word of a cached block, mixed with its address
	SDA_ThreadCache* m_pFirstCache; // every attached cache, under the lock

	void PrivateInit();
	void UpdateMinFreeSystem();

	bool CachesOn() const
	{
		return __atomic_load_n(&m_bThreadCaches, __ATOMIC_RELAXED) && !m_bDebugMemory && !m_bValidate;
	}
	// Under the lock: notes the calling thread and turns the caches on for a second one.
	void NoteThread();
	// The calling thread's cache of this heap (attached on first use), or null when
	// the thread has no room for another one.
	SDA_ThreadCache* ThreadCache();
	SDA_ThreadCache* CacheAttach();
	void* CacheAlloc(SDA_ThreadCache* _pCache, umint _Need);
	void CacheFree(SDA_ThreadCache* _pCache, void* _pMem);
	// Under the lock: checks and returns the pending frees of a cache; the whole cache
	// too when _bAll.
	void CacheFlush(SDA_ThreadCache* _pCache, bool _bAll);
	// Under the lock: the calling thread's pending frees (its whole cache when _bAll),
	// before an operation that reads the heap's figures or structure.
	void CacheFlushOwn(bool _bAll = false);
	void CacheDetachAll();
	int64 CachedBytes();
	bool IsCachedBlock(const SDA_Defraggable* _pBlock) const
	{
		return m_bThreadCaches && _pBlock->GetKind() == MM_KIND_PLAIN &&
			   *(const umint*)((const uint8*)_pBlock + MM_HEADER + 8) == (m_CacheMark ^ umint(_pBlock));
	}
	// Under the lock: gives a live block back to the free lists, merging neighbours.
	void FreeBlock(SDA_Defraggable* _pBlock);

	// Own-heap internals; all run under the lock.
	void* AllocImp(umint _Size);
	void* AllocDebugImp(umint _Size, int _BlockType, const char* _pFile, int _Line);
	// Best-fit search, growth, split and accounting: a block of at least _Need bytes
	// taken out of the free lists (kind still 1), or null.
	SDA_Defraggable* TakeBlock(umint _Need, bool _bDebug);
	CDA_MemoryManager_SizeClass* GetFreeSizeClass(umint _Size);
	// The class of exactly _Size bytes, or of the smallest size of at least _Size.
	CDA_MemoryManager_SizeClass* FindSizeClass(umint _Size);
	CDA_MemoryManager_SizeClass* FindSizeClassAtLeast(umint _Size);
	void DeleteSizeClass(CDA_MemoryManager_SizeClass* _pClass);
	// Puts a free block (kind set to 1) at the head of the class of _Size; a block
	// whose class record cannot be had stays out of every list until a merge.
	void PushFree(SDA_Defraggable* _pBlock, umint _Size);
	// Takes a free block out of its class (destroying a class left empty).
	void SizeClass_Unlink(SDA_Defraggable* _pBlock);
	umint GetBlockSize(const SDA_Defraggable* _pBlock);
	umint UserBlockSize(SDA_Defraggable* _pBlock);
	static uint8* MemFromBlock(SDA_Defraggable* _pBlock);
	CDA_MemoryManager_HeapChunk* GetChunkFromMem(const void* _pMem);
	// The block of a caller address after checking that it is a live block of this
	// heap; null (reported as "Memory error") otherwise.
	SDA_Defraggable* FindLiveBlock(const void* _pMem);
	bool CreateChunk(umint _Size);
	bool CheckTree();
	bool CheckPattern(uint8* _pMem, umint _Size, uint8 _Value, const char* _pMsg, bool _bAssert);
	void ValidateIfOn();
	void FreeDebugChecks(SDA_Defraggable* _pBlock, umint _Size);
	void MemTracking_TrackAlloc(NMemMgr::CMemTrack_UniquePair& _Pair, int _Size);
	void MemTracking_TrackDelete(NMemMgr::CMemTrack_UniquePair& _Pair, int _Size);
	NMemMgr::CMemTrack_Class* TrackFind(NMemMgr::CMemTrackHash& _Hash, CDA_LinkedList_Small& _List, CDA_Pool& _Pool,
		const char* _pName);
	void RegisterDebugFile(const char* _pFile);
	CDA_MemoryManager_DebugAllocFile* FindDebugFile(const char* _pFile);

public:
	// Public switches, all off after construction (can-grow on).
	int32 m_bDebugMemory;
	int32 m_bShowAllocs;
	int32 m_bUseSystemHeap;
	int32 m_bVirtualMemory;
	int32 m_bDefragWhenFull;
	int32 m_bCanGrow;
	int32 m_bLeakMessages;
	int32 m_bValidate;
	int32 m_bLeakReport;
	int32 m_bSharedProcess; // read by the leak report; set on the process's manager

	// A growing own heap without chunks; the first allocation adds one.
	CDA_MemoryManager();
	// A fixed-size own heap of max(_Size, 128) bytes (see InitStatic).
	CDA_MemoryManager(umint _Size, bool _bVirtualMemory);
	// Concrete managers must call Destroy in their own destructor.
	virtual ~CDA_MemoryManager() = 0;

	// Chunk services of the own heap (operating-system pages by default). AllocHeap
	// returns null on failure; FreeHeap takes what AllocHeap returned.
	virtual void* AllocHeap(umint _Size, bool _bCommit);
	virtual void FreeHeap(void* _pMem);
	virtual bool HeapCommit(void* _pMem, umint _Size, bool _bCommit);
	virtual umint HeapCommitGranularity();

	// Adds one chunk of max(_Size, 128) bytes and makes the heap fixed-size. Virtual
	// memory (reserved pages committed on demand) is not supported: _bVirtualMemory
	// true throws CCException and changes nothing. A chunk that cannot be had leaves
	// the heap without it (allocations then return null).
	void InitStatic(umint _Size, bool _bVirtualMemory);
	// Gives every chunk, size class, tracking and file record back. Not used after.
	void Destroy();
	MRTC_CriticalSection& GetLock() { return m_Lock; }
	void SetGlobalAlignment(int _Alignment);
	int GetGlobalAlignment() const { return m_GlobalAlignment; }

	// Allocation. Every form returns the caller address or null; none throws.
	void* Alloc(umint _Size);
	// Own heap: a debug block recording file (may be null; the text is copied), line
	// and block type (1 normal; 2 and 5 never reported as leaks; 5 not tracked).
	void* AllocDebug(umint _Size, int _BlockType, const char* _pFile, int _Line);
	// An address that is a multiple of _Alignment (a power of two).
	void* AllocAlign(umint _Size, umint _Alignment);
	// Null _pMem allocates; size 0 frees and returns null. A failed growth returns
	// null and leaves the old block intact; a shrink keeps the address.
	void* Realloc(void* _pMem, umint _Size);
	void* ReallocDebug(void* _pMem, umint _Size, int _BlockType, const char* _pFile, int _Line);
	// Null does nothing. An address that is not a live block is reported and refused.
	void Free(void* _pMem);
	// Usable bytes from _pMem on; 0 for null or an address that is not a live block.
	umint MemorySize(const void* _pMem);

	// Statistics.
	// Blocks handed out (non-null results of every allocating form, realloc of null
	// included) and taken back (non-null frees, realloc to size 0) by managers in
	// system-heap mode on the calling thread since it started. A resize counts as
	// neither.
	struct SBlockCounts
	{
		int64 m_nAllocs;
		int64 m_nFrees;
	};
	static SBlockCounts GetThreadSystemBlocks();
	int GetFreeMem();
	int GetMinFreeMem();
	int GetUsedMem();
	int GetLargestFreeMem();
	int GetSequenceMark() const { return m_SequenceMark; }

	// Heap checks: true when the heap is sound. CheckMemory (debug switch on) also
	// checks and repairs the guard and fill patterns; with it off it answers true.
	bool CheckMemory();
	bool IsHeapOk();
	void ValidateHeap();

	// Diagnostics (leak report, allocation trace, tracking); output goes to MRTC_Trace.
	void DisplayLeaks();
	void ShowAllocs(const char* _pName);
	void HideAllocs();
	void MemTracking_Start();
	void MemTracking_Stop();
	void MemTracking_Report(bool _bDetailed);
	void MemTracking_ReportMemUsage(int _Level);
	// Null class: one entry per class; else one per scope path of that class.
	void MemTracking_GetMemUsageInfo(TList_Vector<SMemInfo>& _Out, const char* _pClassName);

	// Slides every movable block down over the free space of its chunk (see
	// MDA_Defrag.h). 2 for a virtual-memory heap, else 0.
	EDA_MemoryManager_DefragErrors Defrag();

	// The first block of every chunk, for walks in tests and tools (chunk list order).
	SDA_Defraggable* GetFirstBlock(int _iChunk);
	umint GetBlockSizeOf(const SDA_Defraggable* _pBlock) { return GetBlockSize(_pBlock); }
	int GetNumSizeClasses();
};

class CDA_DefaultMemoryManager : public CDA_MemoryManager
{
public:
	CDA_DefaultMemoryManager() {}
	~CDA_DefaultMemoryManager();
};

// Scoped global alignment of a manager (null = the process's manager).
class CDA_Alignment
{
	CDA_MemoryManager* m_pManager;

public:
	CDA_Alignment(int _Alignment, CDA_MemoryManager* _pManager = nullptr);
	~CDA_Alignment();
};

// Debug allocation forms (size, block type, source file, line); a failed request
// throws std::bad_alloc like the plain forms.
void* operator new(size_t _Size, int _BlockType, const char* _pFile, int _Line);
void* operator new[](size_t _Size, int _BlockType, const char* _pFile, int _Line);
void operator delete(void* _p, int _BlockType, const char* _pFile, int _Line) noexcept;
void operator delete[](void* _p, int _BlockType, const char* _pFile, int _Line) noexcept;

// The process memory manager; creates the object manager on first use.
CDA_MemoryManager* MRTC_GetMemoryManager();
int MRTC_GetUsedMem();

// C-library forms that allocate from the process memory manager under engine names;
// the C library's own names are served by the manager too (see MRTC_Alloc.h).
void* MRTC_Malloc(umint _Size);
void* MRTC_Calloc(umint _Count, umint _Size);
void* MRTC_Realloc(void* _pMem, umint _Size);
void MRTC_Free(void* _pMem);
umint MRTC_MemSize(const void* _pMem);

#endif
