// The allocation entry points of the process: the global new and delete operators,
// their debug forms, and the C library's allocation functions with the debug, aligned
// and size-query forms. Each forwards to the process memory manager and keeps no state
// of its own.
#include "MRTC_Alloc.h"

#include "MDA_MemoryManager.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <unistd.h>

// ---------------------------------------------------------------------------------
// C++ operators. A global operator new that cannot get memory throws std::bad_alloc as
// C++ requires; the nothrow forms return null.
// ---------------------------------------------------------------------------------
void* operator new(size_t _Size)
{
	void* p = MRTC_GetMemoryManager()->Alloc(_Size ? _Size : 1);
	if (!p)
		throw std::bad_alloc();
	return p;
}

void* operator new[](size_t _Size)
{
	void* p = MRTC_GetMemoryManager()->Alloc(_Size ? _Size : 1);
	if (!p)
		throw std::bad_alloc();
	return p;
}

void* operator new(size_t _Size, const std::nothrow_t&) noexcept
{
	return MRTC_GetMemoryManager()->Alloc(_Size ? _Size : 1);
}

void* operator new[](size_t _Size, const std::nothrow_t&) noexcept
{
	return MRTC_GetMemoryManager()->Alloc(_Size ? _Size : 1);
}

void operator delete(void* _p) noexcept
{
	MRTC_GetMemoryManager()->Free(_p);
}

void operator delete[](void* _p) noexcept
{
	MRTC_GetMemoryManager()->Free(_p);
}

void operator delete(void* _p, size_t) noexcept
{
	MRTC_GetMemoryManager()->Free(_p);
}

void operator delete[](void* _p, size_t) noexcept
{
	MRTC_GetMemoryManager()->Free(_p);
}

void operator delete(void* _p, const std::nothrow_t&) noexcept
{
	MRTC_GetMemoryManager()->Free(_p);
}

void operator delete[](void* _p, const std::nothrow_t&) noexcept
{
	MRTC_GetMemoryManager()->Free(_p);
}

// Debug forms that carry the block type and the source position of the request.
void* operator new(size_t _Size, int _BlockType, const char* _pFile, int _Line)
{
	void* p = MRTC_GetMemoryManager()->AllocDebug(_Size ? _Size : 1, _BlockType, _pFile, _Line);
	if (!p)
		throw std::bad_alloc();
	return p;
}

void* operator new[](size_t _Size, int _BlockType, const char* _pFile, int _Line)
{
	void* p = MRTC_GetMemoryManager()->AllocDebug(_Size ? _Size : 1, _BlockType, _pFile, _Line);
	if (!p)
		throw std::bad_alloc();
	return p;
}

void operator delete(void* _p, int, const char*, int) noexcept
{
	MRTC_GetMemoryManager()->Free(_p);
}

void operator delete[](void* _p, int, const char*, int) noexcept
{
	MRTC_GetMemoryManager()->Free(_p);
}

// ---------------------------------------------------------------------------------
// Engine-named C forms
// ---------------------------------------------------------------------------------
void* MRTC_Malloc(umint _Size)
{
	return MRTC_GetMemoryManager()->Alloc(_Size);
}

void* MRTC_Calloc(umint _Count, umint _Size)
{
	// The product must fit the manager's 32-bit sizes.
	uint64 Total = uint64(_Count) * uint64(_Size);
	if ((_Size && Total / _Size != _Count) || Total > 0xffffffffull)
		return nullptr;
	void* p = MRTC_GetMemoryManager()->Alloc(umint(Total));
	if (p)
		memset(p, 0, umint(Total));
	return p;
}

void* MRTC_Realloc(void* _pMem, umint _Size)
{
	return MRTC_GetMemoryManager()->Realloc(_pMem, _Size);
}

void MRTC_Free(void* _pMem)
{
	MRTC_GetMemoryManager()->Free(_pMem);
}

umint MRTC_MemSize(const void* _pMem)
{
	return MRTC_GetMemoryManager()->MemorySize(_pMem);
}

int MRTC_GetUsedMem()
{
	return MRTC_GetMemoryManager()->GetUsedMem();
}

int MRTC_GetUsedMemNegated()
{
	return -MRTC_GetMemoryManager()->GetUsedMem();
}

int MRTC_GetConstantMem()
{
	return 0;
}

// ---------------------------------------------------------------------------------
// C library forms. A refused request gives null with errno set, as C requires.
// ---------------------------------------------------------------------------------
static inline void* MRTC_Refused(void* _p)
{
	if (!_p)
		errno = ENOMEM;
	return _p;
}

static inline bool MRTC_IsPow2(size_t _Value)
{
	return _Value && (_Value & (_Value - 1)) == 0;
}

// The largest alignment the manager serves (2^31): a larger one cannot be honoured,
// and is refused as invalid rather than served misaligned.
static inline bool MRTC_IsServedAlignment(size_t _Alignment)
{
	return MRTC_IsPow2(_Alignment) && _Alignment <= 0x80000000u;
}

static void* MRTC_AlignedAlloc(size_t _Alignment, size_t _Size)
{
	if (!MRTC_IsServedAlignment(_Alignment))
	{
		errno = EINVAL;
		return nullptr;
	}
	return MRTC_Refused(MRTC_GetMemoryManager()->AllocAlign(_Size, _Alignment));
}

static void* MRTC_CallocDebug(size_t _Count, size_t _Size, int _BlockType, const char* _pFile, int _Line)
{
	uint64 Total = uint64(_Count) * uint64(_Size);
	if ((_Size && Total / _Size != _Count) || Total > 0xffffffffull)
	{
		errno = ENOMEM;
		return nullptr;
	}
	void* p = MRTC_GetMemoryManager()->AllocDebug(umint(Total), _BlockType, _pFile, _Line);
	if (p)
		memset(p, 0, umint(Total));
	return MRTC_Refused(p);
}

extern "C"
{
	void* _malloc_dbg(size_t _Size, int _BlockType, const char* _pFile, int _Line)
	{
		return MRTC_Refused(MRTC_GetMemoryManager()->AllocDebug(_Size, _BlockType, _pFile, _Line));
	}

	void* _calloc_dbg(size_t _Count, size_t _Size, int _BlockType, const char* _pFile, int _Line)
	{
		return MRTC_CallocDebug(_Count, _Size, _BlockType, _pFile, _Line);
	}

	void* _realloc_dbg(void* _pMem, size_t _Size, int _BlockType, const char* _pFile, int _Line)
	{
		void* p = MRTC_GetMemoryManager()->ReallocDebug(_pMem, _Size, _BlockType, _pFile, _Line);
		return _Size ? MRTC_Refused(p) : p;
	}

	void _free_dbg(void* _pMem, int)
	{
		if (_pMem)
			MRTC_GetMemoryManager()->Free(_pMem);
	}

	void* _malloc_dbg_type(size_t _Size, int _BlockType)
	{
		return MRTC_Refused(MRTC_GetMemoryManager()->AllocDebug(_Size, _BlockType, nullptr, 0));
	}

	void* _nh_malloc_dbg(size_t _Size, int, int _BlockType, const char* _pFile, int _Line)
	{
		return MRTC_Refused(MRTC_GetMemoryManager()->AllocDebug(_Size, _BlockType, _pFile, _Line));
	}

	size_t _msize(void* _pMem)
	{
		return _pMem ? MRTC_GetMemoryManager()->MemorySize(_pMem) : 0;
	}

	size_t _msize_dbg(void* _pMem, int)
	{
		return _msize(_pMem);
	}

	void* _expand(void* _pMem, size_t _Size)
	{
		// Only what the block already holds can be kept in place: a shrink (which keeps
		// the address) or a size within the usable bytes.
		if (!_pMem)
			return nullptr;
		CDA_MemoryManager* pMM = MRTC_GetMemoryManager();
		if (!_Size || _Size > pMM->MemorySize(_pMem))
		{
			errno = ENOMEM;
			return nullptr;
		}
		// An own heap shrinks in place and hands the tail back; the C heap may move even a
		// shrinking block, so there the block stays as it is.
		if (!pMM->m_bUseSystemHeap)
			pMM->Realloc(_pMem, _Size);
		return _pMem;
	}

	void* _aligned_malloc(size_t _Size, size_t _Alignment)
	{
		return MRTC_AlignedAlloc(_Alignment, _Size);
	}

	void _aligned_free(void* _pMem)
	{
		if (_pMem)
			MRTC_GetMemoryManager()->Free(_pMem);
	}

	int _CrtCheckMemory(void)
	{
		return uint8(MRTC_GetMemoryManager()->CheckMemory() ? 1 : 0);
	}
}

#if MRTC_CHEAP_REPLACED
// The C library's own names. The C library and the libraries linked into the program
// call these through their symbol tables, so this definition serves all of them.
extern "C"
{
	void* malloc(size_t _Size) noexcept
	{
		return MRTC_Refused(MRTC_GetMemoryManager()->Alloc(_Size));
	}

	void free(void* _pMem) noexcept
	{
		// Freeing keeps errno, and freeing null does not even look the manager up.
		if (!_pMem)
			return;
		int Errno = errno;
		MRTC_GetMemoryManager()->Free(_pMem);
		errno = Errno;
	}

	void* calloc(size_t _Count, size_t _Size) noexcept
	{
		return MRTC_Refused(MRTC_Calloc(_Count, _Size));
	}

	void* realloc(void* _pMem, size_t _Size) noexcept
	{
		void* p = MRTC_GetMemoryManager()->Realloc(_pMem, _Size);
		// A size of 0 frees the block; null is then the answer, not a refusal.
		return _Size ? MRTC_Refused(p) : p;
	}

	void* reallocarray(void* _pMem, size_t _Count, size_t _Size) noexcept
	{
		size_t Total;
		if (__builtin_mul_overflow(_Count, _Size, &Total))
		{
			errno = ENOMEM;
			return nullptr;
		}
		return realloc(_pMem, Total);
	}

	void* memalign(size_t _Alignment, size_t _Size) noexcept
	{
		return MRTC_AlignedAlloc(_Alignment, _Size);
	}

	void* aligned_alloc(size_t _Alignment, size_t _Size) noexcept
	{
		return MRTC_AlignedAlloc(_Alignment, _Size);
	}

	int posix_memalign(void** _ppMem, size_t _Alignment, size_t _Size) noexcept
	{
		if (!MRTC_IsServedAlignment(_Alignment) || _Alignment % sizeof(void*) != 0)
			return EINVAL;
		void* p = MRTC_GetMemoryManager()->AllocAlign(_Size, _Alignment);
		if (!p)
			return ENOMEM;
		*_ppMem = p;
		return 0;
	}

	void* valloc(size_t _Size) noexcept
	{
		return MRTC_AlignedAlloc(size_t(sysconf(_SC_PAGESIZE)), _Size);
	}

	void* pvalloc(size_t _Size) noexcept
	{
		size_t Page = size_t(sysconf(_SC_PAGESIZE));
		if (_Size > ~size_t(0) - Page)
		{
			errno = ENOMEM;
			return nullptr;
		}
		return MRTC_AlignedAlloc(Page, (_Size + Page - 1) & ~(Page - 1));
	}

	size_t malloc_usable_size(void* _pMem) noexcept
	{
		return _msize(_pMem);
	}
}
#endif
