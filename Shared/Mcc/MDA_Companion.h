// Shared pieces of the small node-based containers (TList_Linked, TIntHashMap, the
// trees of MDA_Tree.h) and of TQueue: node allocation through the process memory
// manager and the out-of-line error reporting, so the template headers stay lean.
//
// Every node record derives from CDA_CompanionNode. Its class operator new returns
// null when memory is exhausted (a new-expression then yields null and runs no
// constructor); the containers turn that into CCExceptionMemory themselves.
#ifndef MDA_COMPANION_H
#define MDA_COMPANION_H

#include "Mrtc.h"

// Block of _Size bytes from the process memory manager, aligned for any type up to
// alignof(std::max_align_t); null when memory is exhausted. Never throws.
void* MDA_NodeAlloc(size_t _Size) noexcept;
// Returns a block of MDA_NodeAlloc; null is ignored.
void MDA_NodeFree(void* _pBlock) noexcept;

// Throws CCException (source _pSource, may be null) with the function label, the
// message text (taken as text, never as a format) and the location "Line %d, %s".
[[noreturn]] void MDA_CompanionThrow(const CObj* _pSource, const char* _pFunction, const char* _pMessage, int _Line,
	const char* _pFile);
// Throws CCExceptionMemory ("Out of memory.") under the function label.
[[noreturn]] void MDA_CompanionThrowMemory(const CObj* _pSource, const char* _pFunction, int _Line, const char* _pFile);
// Throws CCException "Invalid position: %d/%d" (position, element count).
[[noreturn]] void MDA_CompanionThrowPosition(const char* _pFunction, int _Pos, int _Len, int _Line, const char* _pFile);
// Throws CCException with a message made from a format holding one %d and _Value.
[[noreturn]] void MDA_CompanionThrowValue(const CObj* _pSource, const char* _pFunction, const char* _pFormat, int _Value,
	int _Line, const char* _pFile);

#define MDA_COMPANION_THROW(Source, Func, Msg) MDA_CompanionThrow(Source, Func, Msg, __LINE__, MRTC_SOURCE_FILE)
#define MDA_COMPANION_THROWMEM(Source, Func) MDA_CompanionThrowMemory(Source, Func, __LINE__, MRTC_SOURCE_FILE)

// Base of the node records: class allocation through the process memory manager.
class CDA_CompanionNode
{
public:
	static void* operator new(size_t _Size) noexcept { return MDA_NodeAlloc(_Size); }
	static void operator delete(void* _p) noexcept { MDA_NodeFree(_p); }
	static void* operator new(size_t, void* _p) noexcept { return _p; }
	static void operator delete(void*, void*) noexcept {}
};

#endif
