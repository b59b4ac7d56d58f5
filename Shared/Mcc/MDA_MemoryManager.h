// The memory manager behind every allocation of the process. The process's default
// manager runs in system-heap mode: each request goes to the C library's heap and the
// manager only remembers the lowest available physical memory it has seen.
#ifndef MDA_MEMORYMANAGER_H
#define MDA_MEMORYMANAGER_H

#include "Mrtc.h"
#include "MRTC_Thread.h"

class CDA_MemoryManager
{
protected:
	MRTC_CriticalSection m_Lock;
	int32 m_bDestroyed;
	int32 m_GlobalAlignment;

	uint32 m_TotalHeap;
	uint32 m_AllocGranularity;
	uint32 m_FreeMem;
	uint32 m_MinFreeMem;
	uint32 m_ChunkSize;
	uint32 m_CommitGranularity;
	int32 m_SequenceMark;

	void PrivateInit();
	void UpdateMinFreeSystem();

public:
	// Public switches, all off after construction.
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

	CDA_MemoryManager();
	virtual ~CDA_MemoryManager() = 0;

	// Chunk services of the own heap (operating-system pages by default).
	virtual void* AllocHeap(umint _Size, bool _bCommit);
	virtual void FreeHeap(void* _pMem);
	virtual bool HeapCommit(void* _pMem, umint _Size, bool _bCommit);
	virtual umint HeapCommitGranularity();

	void Destroy();
	MRTC_CriticalSection& GetLock() { return m_Lock; }
	void SetGlobalAlignment(int _Alignment);
	int GetGlobalAlignment() const { return m_GlobalAlignment; }

	// Allocation. Every form returns the caller address or null; none throws.
	void* Alloc(umint _Size);
	void* AllocDebug(umint _Size, int _BlockType, const char* _pFile, int _Line);
	void* AllocAlign(umint _Size, umint _Alignment);
	void* Realloc(void* _pMem, umint _Size);
	void* ReallocDebug(void* _pMem, umint _Size, int _BlockType, const char* _pFile, int _Line);
	void Free(void* _pMem);
	umint MemorySize(const void* _pMem);

	// Statistics.
	int GetFreeMem();
	int GetMinFreeMem();
	int GetUsedMem();
	int GetLargestFreeMem();
	int GetSequenceMark() const { return m_SequenceMark; }

	// Heap checks: true when the heap is sound.
	bool CheckMemory();
	bool IsHeapOk();
	void ValidateHeap();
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

// C-library forms that allocate from the process memory manager (the runtime
// library's own malloc stays in place: under the default manager both end in the
// same C heap).
void* MRTC_Malloc(umint _Size);
void* MRTC_Calloc(umint _Count, umint _Size);
void* MRTC_Realloc(void* _pMem, umint _Size);
void MRTC_Free(void* _pMem);
umint MRTC_MemSize(const void* _pMem);

#endif
