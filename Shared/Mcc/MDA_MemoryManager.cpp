// Memory manager: interface, statistics and the system-heap mode that the process's
// default manager runs in.
#include "MDA_MemoryManager.h"

#include "MRTC_Misc.h"
#include "MRTC_System.h"

#include <atomic>
#include <cstdlib>

// Reading the available physical memory is a system call; in system-heap mode the
// minimum is sampled on every 256th allocation instead of on every one.
static std::atomic<uint32> g_MinFreeSampleCounter {0};
enum
{
	MINFREE_SAMPLE_INTERVAL = 256
};

CDA_MemoryManager::CDA_MemoryManager()
{
	PrivateInit();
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
	m_AllocGranularity = 4;
	m_FreeMem = 0;
	m_MinFreeMem = 0xffffffff;
	m_ChunkSize = 0x100000;
	m_CommitGranularity = 0;
	m_SequenceMark = 1;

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

void CDA_MemoryManager::Destroy()
{
	MRTC_ScopedLock Lock(m_Lock);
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
	if ((g_MinFreeSampleCounter.fetch_add(1, std::memory_order_relaxed) % MINFREE_SAMPLE_INTERVAL) != 0)
		return;
	uint64 Avail = MRTC_SystemInfo::OS_PhysMemAvail();
	// Kept within the positive range of the int statistics.
	uint32 Avail32 = (Avail > 0x7fffffffull) ? 0x7fffffff : uint32(Avail);
	if (Avail32 < m_MinFreeMem)
		m_MinFreeMem = Avail32;
}

void* CDA_MemoryManager::Alloc(umint _Size)
{
	if (m_bUseSystemHeap)
	{
		void* p = MRTC_SystemInfo::OS_Alloc(_Size);
		UpdateMinFreeSystem();
		return p;
	}
	if (m_GlobalAlignment)
		return AllocAlign(_Size, m_GlobalAlignment);
	// Own heaps are not part of this build yet.
	MRTC_AssertReport("Cannot alloc with default heap");
	return nullptr;
}

void* CDA_MemoryManager::AllocDebug(umint _Size, int _BlockType, const char* _pFile, int _Line)
{
	(void)_BlockType;
	(void)_pFile;
	(void)_Line;
	if (m_bUseSystemHeap)
		return Alloc(_Size);
	if (m_GlobalAlignment)
		return AllocAlign(_Size, m_GlobalAlignment);
	return Alloc(_Size);
}

void* CDA_MemoryManager::AllocAlign(umint _Size, umint _Alignment)
{
	bool bPow2 = _Alignment && (_Alignment & (_Alignment - 1)) == 0;
	if (!bPow2)
		MRTC_AssertBreakReport("AllocAlign can only align to power of two alignment");
	if (m_bUseSystemHeap)
	{
		// The C heap serves aligned blocks that free() and the size query accept, so
		// aligned requests work on the process's manager too.
		umint Alignment = bPow2 ? _Alignment : 16;
		if (Alignment < sizeof(void*))
			Alignment = sizeof(void*);
		void* p = nullptr;
		if (posix_memalign(&p, Alignment, _Size ? _Size : 1) != 0)
			p = nullptr;
		UpdateMinFreeSystem();
		return p;
	}
	MRTC_AssertReport("Cannot alloc aligned with default heap");
	return nullptr;
}

void* CDA_MemoryManager::Realloc(void* _pMem, umint _Size)
{
	if (m_bUseSystemHeap)
	{
		void* p = MRTC_SystemInfo::OS_Realloc(_pMem, _Size);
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
	return nullptr;
}

void* CDA_MemoryManager::ReallocDebug(void* _pMem, umint _Size, int _BlockType, const char* _pFile, int _Line)
{
	(void)_BlockType;
	(void)_pFile;
	(void)_Line;
	return Realloc(_pMem, _Size);
}

void CDA_MemoryManager::Free(void* _pMem)
{
	if (m_bUseSystemHeap)
	{
		MRTC_SystemInfo::OS_Free(_pMem);
		return;
	}
	if (!_pMem)
		return;
}

umint CDA_MemoryManager::MemorySize(const void* _pMem)
{
	if (m_bUseSystemHeap)
		return _pMem ? MRTC_SystemInfo::OS_MemSize(_pMem) : 0;
	return 0;
}

int CDA_MemoryManager::GetFreeMem()
{
	MRTC_ScopedLock Lock(m_Lock);
	if (m_bUseSystemHeap)
	{
		uint64 Avail = MRTC_SystemInfo::OS_PhysMemAvail();
		return (Avail > 0x7fffffffull) ? 0x7fffffff : int(Avail);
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
	return int(m_TotalHeap - m_FreeMem);
}

int CDA_MemoryManager::GetLargestFreeMem()
{
	if (m_bUseSystemHeap)
		return 0;
	MRTC_ScopedLock Lock(m_Lock);
	return 0;
}

bool CDA_MemoryManager::IsHeapOk()
{
	MRTC_ScopedLock Lock(m_Lock);
	return true;
}

bool CDA_MemoryManager::CheckMemory()
{
	return IsHeapOk();
}

void CDA_MemoryManager::ValidateHeap()
{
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
