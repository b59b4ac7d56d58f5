// The C library's allocation functions, served by the process memory manager
// (MRTC_GetMemoryManager), and the figures of the runtime library's heap.
//
// Which C heap a build has:
// - without the sanitizers (MRTC_CHEAP_REPLACED is 1) the program defines malloc,
//   free, calloc, realloc, reallocarray, memalign, posix_memalign, aligned_alloc,
//   valloc, pvalloc and malloc_usable_size itself, so the C library and every library
//   linked into the program (libstdc++'s exception objects, zlib's streams, ...)
//   allocate from the one manager. The manager's system-heap mode then reaches the C
//   library's own allocator through its __libc_ entry points, never through malloc.
// - with AddressSanitizer or ThreadSanitizer (MRTC_CHEAP_REPLACED is 0) the C heap
//   stays the sanitizer's: it must see every C block to find overflows, leaks and
//   races. Only the C++ operators
//   reach the manager (whose system-heap mode lands in the sanitizer's malloc); the
//   functions declared below still forward to the manager.
//
// Every entry point returns null for a refused request and sets errno to ENOMEM (the
// C forms) or EINVAL (an alignment that is not a power of two); none throws. Freeing
// null does nothing.
#ifndef MRTC_ALLOC_H
#define MRTC_ALLOC_H

#include <stddef.h>

// g++ says __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang says __has_feature(...).
// ThreadSanitizer, like AddressSanitizer, serves the C heap itself (it tracks every
// block from the first allocation of the start-up on).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MRTC_CHEAP_REPLACED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MRTC_CHEAP_REPLACED 0
#endif
#endif
#ifndef MRTC_CHEAP_REPLACED
#define MRTC_CHEAP_REPLACED 1
#endif

extern "C"
{
	// A program that defines this with a nonzero value
	//     extern "C" const int MRTC_OwnProcessHeap = 1;
	// runs its process memory manager on an own heap (chunks from the operating
	// system) with the debug aids on: every block records its source position and the
	// profiling group it was made under, so the usage and leak reports cover every
	// allocation of the process. Without it the manager runs on the C library's heap.
	extern const int MRTC_OwnProcessHeap __attribute__((weak));

	// Debug forms: the block type (1 normal; 2 and 5 never reported as leaks, 5 not
	// tracked), the source file (may be null; the manager copies the text) and line
	// are recorded by an own heap and ignored by the system heap.
	void* _malloc_dbg(size_t _Size, int _BlockType, const char* _pFile, int _Line);
	void* _calloc_dbg(size_t _Count, size_t _Size, int _BlockType, const char* _pFile, int _Line);
	void* _realloc_dbg(void* _pMem, size_t _Size, int _BlockType, const char* _pFile, int _Line);
	void _free_dbg(void* _pMem, int _BlockType);
	// A debug block of a type, without a source position.
	void* _malloc_dbg_type(size_t _Size, int _BlockType);
	// The debug form with a flag argument that is not used.
	void* _nh_malloc_dbg(size_t _Size, int _Flag, int _BlockType, const char* _pFile, int _Line);

	// Usable bytes of a block of the manager (0 for null or a pointer the manager does
	// not know).
	size_t _msize(void* _pMem);
	size_t _msize_dbg(void* _pMem, int _BlockType);
	// Resizes a block without moving it: the same address, or null (the block left as
	// it was) when it cannot grow in place.
	void* _expand(void* _pMem, size_t _Size);

	// A block whose address is a multiple of _Alignment (a power of two); freed with
	// _aligned_free or free.
	void* _aligned_malloc(size_t _Size, size_t _Alignment);
	void _aligned_free(void* _pMem);

	// The manager's heap check: 1 when the heap is sound, 0 when a guard or fill
	// pattern was damaged (the damage is reported and repaired) or its structure is
	// broken. Only an own heap with the debug aids checks anything; otherwise 1.
	int _CrtCheckMemory(void);
}

// Figures of the heap: the bytes in use, their negation, and the constant figure that
// is always 0. The system heap reports 0 bytes in use.
int MRTC_GetUsedMemNegated();
int MRTC_GetConstantMem();

#endif
