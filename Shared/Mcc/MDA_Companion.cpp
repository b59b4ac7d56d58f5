// Node allocation and error reporting of the small node-based containers.
#include "MDA_Companion.h"

#include "MDA_MemoryManager.h"
#include "MRTC_Exception.h"

// Gives the node-based containers their memory, taken from the process memory manager, and one
// place to throw from: the position and value reports format a message on the stack and pass it to
// MDA_CompanionThrow, which adds the source location.
void* MDA_NodeAlloc(size_t _Size) noexcept
{
	// A zero-byte request still gets a block of its own, like the C library's.
	return MRTC_GetMemoryManager()->Alloc(umint(_Size ? _Size : 1));
}

void MDA_NodeFree(void* _pBlock) noexcept
{
	if (_pBlock)
		MRTC_GetMemoryManager()->Free(_pBlock);
}

void MDA_CompanionThrow(const CObj* _pSource, const char* _pFunction, const char* _pMessage, int _Line,
	const char* _pFile)
{
	throw CCException(_pSource, _pFunction, MRTC_Location(_Line, _pFile).Str(), _pMessage, 0);
}

void MDA_CompanionThrowMemory(const CObj* _pSource, const char* _pFunction, int _Line, const char* _pFile)
{
	throw CCExceptionMemory(_pSource, _pFunction, MRTC_Location(_Line, _pFile).Str());
}

void MDA_CompanionThrowPosition(const char* _pFunction, int _Pos, int _Len, int _Line, const char* _pFile)
{
	char Message[64];
	// The longest text, with two numbers of eleven characters each, has 41 characters and fits.
	MRTC_snprintf(Message, sizeof(Message), "Invalid position: %d/%d", _Pos, _Len);
	MDA_CompanionThrow(nullptr, _pFunction, Message, _Line, _pFile);
}

void MDA_CompanionThrowValue(const CObj* _pSource, const char* _pFunction, const char* _pFormat, int _Value, int _Line,
	const char* _pFile)
{
	char Message[256];
	// One int is all that is passed, so the format must not ask for more.
	MRTC_snprintf(Message, sizeof(Message), _pFormat, _Value);
	MDA_CompanionThrow(_pSource, _pFunction, Message, _Line, _pFile);
}
